#pragma once
// The tools of a database connection: "Query Tool", an SQL editor that runs statements on the
// application's own connection and shows results in a grid, and "DB Browser", a tree of the
// connection's tables and views with their columns and indexes.

#include "inspector/views/detailpane.h"
#include "platform/data/sqlclient.h"
#include "platform/ui/stdctrls.h"
#include "platform/widgets/fnctreeview.h"

#include <QPointer>

class TZKCVDataGrid;
class TZKDBMetaInfoSession;
class TZKSSessionStepAction;
class TZKDBTableMetaInfo;

class TZKVAMOInspTFDConnQuery : public TZKVAMOPluginInspectTool {
    Q_OBJECT
public:
    using TZKVAMOPluginInspectTool::TZKVAMOPluginInspectTool;
    TZKVAMOPluginToolInstance* InitToolUI(TZKVAMOInspectorCVInfo* AInspectorCVInfo) override;
};

class TZKVAMOInspTFDConnBrowse : public TZKVAMOPluginInspectTool {
    Q_OBJECT
public:
    using TZKVAMOPluginInspectTool::TZKVAMOPluginInspectTool;
    TZKVAMOPluginToolInstance* InitToolUI(TZKVAMOInspectorCVInfo* AInspectorCVInfo) override;
};

class TZKVAMOToolInstTFDConnQuery : public TZKVAMOPluginToolInstance {
    Q_OBJECT
public:
    using TZKVAMOPluginToolInstance::TZKVAMOPluginToolInstance;
    ~TZKVAMOToolInstTFDConnQuery() override;

    void InitToolInstance() override;
    QString DisplayName() const override { return QStringLiteral("Query Tool"); }

    // "Execute": the editor's selection, or its whole text, through OpenOrExecute.
    void ExecuteClick();
    // "Stop": interrupts the running statement; the connection stays usable.
    void StopClick();
    // Puts a statement into the editor and runs it; false (with a status text) while another
    // statement runs.
    bool RunStatement(const QString& ASQL);
    // True from the start of a statement to its end event.
    bool Running() const { return FRunning; }
    // "Don't ask again for this tab" was ticked: statements that change data run without asking.
    bool AskBeforeChanges() const { return !FDontAsk; }
    void SetAskBeforeChanges(bool A) { FDontAsk = !A; }
    // The question shown before a text that changes data runs: the statements' kinds and tables.
    static QString ChangeSummary(const QList<TSQLStatementVerdict>& AVerdicts);

    TFDQuery* Query() const { return FQuery; }
    TZKCVDataGrid* DG() const { return FDG; }
    TMemo* MemoQuery() const { return memoQuery.data(); }
    TSplitter* Splitter() const { return FSplitter.data(); }
    TZKLayout* UpperLayout() const { return FUpper.data(); }

    Q_INVOKABLE void QueryBeforeOpen(TDataSet* DataSet);
    Q_INVOKABLE void QueryAfterOpen(TDataSet* DataSet);
    Q_INVOKABLE void QueryBeforeExecute(TDataSet* DataSet);
    Q_INVOKABLE void QueryAfterExecute(TDataSet* DataSet);
    Q_INVOKABLE void QueryError(TObject* ASender, TObject* AInitiator, Exception* AException);

private:
    void PrepareQuery();
    void ButtonsSet(bool ARunning, const QString& ACaption);
    // "Stop" enabled while the query fetches further rows.
    void FollowFetch();
    // The inspected connection when a statement may run on it; else nullptr and the reason.
    TFDConnection* ReadyConnection(QString* AWhy) const;
    // Ends the statement's step with its outcome (once per statement).
    void FinishStatement(const QString& AOutcome);

    TFDQuery* FQuery = nullptr;
    TZKCVDataGrid* FDG = nullptr;
    QPointer<TMemo> memoQuery;
    QPointer<TZKLayout> FUpper;
    QPointer<TZKLayout> FLower;
    QPointer<TSplitter> FSplitter;
    QPointer<TFDConnection> FConnection;
    bool FRunning = false;
    bool FStopRequested = false;
    bool FDontAsk = false;
    std::unique_ptr<TZKSSessionStepAction> FStatement;  // the running statement's step
};

class TZKVAMOToolInstTFDConnBrowse : public TZKVAMOPluginToolInstance {
    Q_OBJECT
public:
    using TZKVAMOPluginToolInstance::TZKVAMOPluginToolInstance;
    ~TZKVAMOToolInstTFDConnBrowse() override;

    void InitToolInstance() override;
    QString DisplayName() const override { return QStringLiteral("DB Browser"); }

    // Creates the metadata session, collects and loads the tree.
    void AssignSession();
    void LoadTree();
    // "Reload": collects again and reloads the tree.
    void ReloadClick();
    // "Query this table": the table's select statement run in this connection's Query Tool.
    void QueryTable(TZKDBTableMetaInfo* ATable);
    // The table or view a node of the tree stands for, if it is a table node.
    TZKDBTableMetaInfo* TableOfNode(TTMSFNCTreeViewNode* ANode) const;

    TZKDBMetaInfoSession* DbMi() const { return FDbMi; }
    TTMSFNCTreeView* TV() const { return FTV.data(); }
    TPopupMenu* TableMenu() const;

    Q_INVOKABLE void TreeBeforePopup(TObject* Sender, bool* AAllow);

private:
    void AddTableNode(TTMSFNCTreeViewNode* AParent, TZKDBTableMetaInfo* ATable);
    TZKVAMOToolInstTFDConnQuery* QueryToolOfTab() const;

    TZKDBMetaInfoSession* FDbMi = nullptr;
    QPointer<TTMSFNCTreeView> FTV;
    QPointer<TPopupMenu> FMenu;
};
