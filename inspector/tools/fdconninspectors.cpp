/*
 * Two tools for a live TFDConnection of the host application. The query tool runs the SQL of its
 * memo asynchronously and shows the rows in a data grid. The browser shows the connection's tables
 * and views, with their columns and indexes, in a tree. Before a run, the query tool checks the
 * connection and asks SQLite's verdicts whether the SQL changes data; if it does, the user is
 * asked first. The query's open, execute and error events then drive the buttons and finish the
 * session step held in FStatement, and a 200 ms timer follows fetches that raise no event. The
 * browser's "Query this table" finds the query tool of its own tab and hands it a generated
 * select.
 */
#include "inspector/tools/fdconninspectors.h"

#include "inspector/core/logger.h"
#include "inspector/tools/datagrid.h"
#include "inspector/tools/dbmetainfo.h"
#include "inspector/tools/toolconfirm.h"
#include "inspector/session/sessionsteps.h"
#include "inspector/tools/tooltrees.h"
#include "inspector/views/kestrincv.h"
#include "platform/data/sqlclient.h"
#include "platform/ui/stdctrls.h"
#include "platform/widgets/fncbars.h"
#include "platform/widgets/fncpagecontrol.h"
#include "platform/widgets/fnctreeview.h"

#include <QFontDatabase>
#include <QTimer>

REGISTER_CLASS(TZKVAMOInspTFDConnQuery, "FMX.ZK.FDInspectors");
REGISTER_CLASS(TZKVAMOInspTFDConnBrowse, "FMX.ZK.FDInspectors");
REGISTER_CLASS(TZKVAMOToolInstTFDConnQuery, "FMX.ZK.FDInspectors");
REGISTER_CLASS(TZKVAMOToolInstTFDConnBrowse, "FMX.ZK.FDInspectors");

namespace {
// Used as the name both when each button is made and when it is looked up with ButtonByName.
const QString kExecute = QStringLiteral("Execute");
const QString kStop = QStringLiteral("Stop");
}  // namespace

TZKVAMOPluginToolInstance* TZKVAMOInspTFDConnQuery::InitToolUI(TZKVAMOInspectorCVInfo* AInspectorCVInfo)
{
    return TZKCVToolInstance::Create<TZKVAMOToolInstTFDConnQuery>(this, AInspectorCVInfo);
}

TZKVAMOPluginToolInstance* TZKVAMOInspTFDConnBrowse::InitToolUI(TZKVAMOInspectorCVInfo* AInspectorCVInfo)
{
    return TZKCVToolInstance::Create<TZKVAMOToolInstTFDConnBrowse>(this, AInspectorCVInfo);
}

// ---------------------------------------------------------------- query tool

TZKVAMOToolInstTFDConnQuery::~TZKVAMOToolInstTFDConnQuery()
{
    // A statement still running is stopped (the query waits for its thread, which the stop
    // ends at once); no event of it reaches this half-destroyed tool.
    if (FQuery) {
        FQuery->SetBeforeOpen({});
        FQuery->SetAfterOpen({});
        FQuery->SetBeforeExecute({});
        FQuery->SetAfterExecute({});
        FQuery->SetOnError({});
    }
    // The grid goes first, while the query it may be showing still exists.
    delete FDG;
    FDG = nullptr;
    if (FQuery) {
        TFDQuery* q = FQuery;
        // FQuery is cleared before Free, so anything reaching this tool during the free finds no
        // query.
        FQuery = nullptr;
        q->Free();
    }
}

void TZKVAMOToolInstTFDConnQuery::InitToolInstance()
{
    const TZKCVToolPageStatusMessage status = StatusMessageProc();
    // Stays null when the inspected component is not a TFDConnection; ReadyConnection then refuses
    // every run.
    FConnection = qobject_cast<TFDConnection*>(ToolInfo() ? ToolInfo()->AppComponent() : nullptr);

    // The layout runs top to bottom: a 250-pixel memo area, a 6-pixel splitter, and the grid
    // filling the rest.
    auto* upper = new TZKLayout(FOwner);
    upper->SetParent(ToolArea());
    upper->SetAlign(TAlignLayout::Top);
    upper->SetHeight(250);
    FUpper = upper;
    auto* splitter = new TSplitter(FOwner);
    splitter->SetParent(ToolArea());
    splitter->SetAlign(TAlignLayout::Top);
    splitter->SetHeight(6);
    FSplitter = splitter;
    auto* lower = new TZKLayout(FOwner);
    lower->SetParent(ToolArea());
    lower->SetAlign(TAlignLayout::Client);
    FLower = lower;

    ToolBar()->NewButton(kExecute, [this] { ExecuteClick(); });
    // Stop is enabled only while a statement runs; ButtonsSet and FollowFetch keep it in step.
    ToolBar()->NewButton(kStop, [this] { StopClick(); })->SetEnabled(false);
    ToolBar()->NewButton(QStringLiteral("Export..."), [this] {
        if (FDG)
            FDG->ExportChoosingFormat();
    });
    ToolBar()->HelpLinkSet(KestrinHelpLink(QStringLiteral("/kestrin/inspectors/query-sql.html")));

    auto* memo = new TMemo(FOwner);
    memo->SetParent(upper);
    memo->SetAlign(TAlignLayout::Client);
    memo->Lines()->SetText(QStringLiteral("select 1, 2, 3"));
    memo->TextSettings()->Font()->SetFamily(QStringLiteral("Consolas"));
    memo->TextSettings()->Font()->SetSize(12);
    if (QWidget* w = memo->Widget()) {
        // Where "Consolas" is not installed the editor still gets a fixed-pitch face.
        QFont f = w->font();
        f.setFamilies({QStringLiteral("Consolas"), QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
        f.setStyleHint(QFont::Monospace);
        w->setFont(f);
        w->setAccessibleName(QStringLiteral("SQL"));
    }
    memoQuery = memo;

    FDG = new TZKCVDataGrid(lower, status);
    FDG->RecordExportsThrough(this);
    if (FDG->Grid())
        FDG->Grid()->Widget()->setAccessibleName(DisplayName());
    // The query is made after the grid, which receives it only once a result set opens.
    PrepareQuery();
    // Rows fetched as the grid scrolls come without events: "Stop" follows the query itself.
    auto* watch = new QTimer(this);
    // The timer is owned by this tool and so stops with it.
    watch->setInterval(200);
    connect(watch, &QTimer::timeout, this, [this] { FollowFetch(); });
    watch->start();
}

void TZKVAMOToolInstTFDConnQuery::FollowFetch()
{
    if (FRunning && FStatement) {
        // Until the first rows or the end arrive, the status line says how long it has run.
        const double seconds = (Now() - FStatement->StartDTS()) * 86400.0;
        if (seconds >= 0.2)
            StatusMessageSet(QStringLiteral("Running... %1 s").arg(seconds, 0, 'f', 1));
        return;
    }
    // When idle, Stop is enabled exactly while the query is still executing, such as during a
    // fetch of more rows as the grid scrolls.
    if (FRunning || !FQuery)
        return;
    if (TTMSFNCToolBarButton* b = ToolBar()->ButtonByName(kStop))
        if (b->Enabled() != FQuery->Executing())
            b->SetEnabled(FQuery->Executing());
}

void TZKVAMOToolInstTFDConnQuery::PrepareQuery()
{
    // The query has no owner; the destructor frees it.
    auto* q = new TFDQuery(nullptr);
    q->SetConnection(FConnection.data());
    // Commands run on another thread, so results and failures arrive through the event handlers
    // below.
    q->ResourceOptions()->SetCmdExecMode(TFDResourceOptions::amAsync);
    // The handlers are bound by name, so these strings must match the handler methods.
    q->SetBeforeOpen(MakeMethod(this, "QueryBeforeOpen"));
    q->SetAfterOpen(MakeMethod(this, "QueryAfterOpen"));
    q->SetBeforeExecute(MakeMethod(this, "QueryBeforeExecute"));
    q->SetAfterExecute(MakeMethod(this, "QueryAfterExecute"));
    q->SetOnError(MakeMethod(this, "QueryError"));
    FQuery = q;
}

TFDConnection* TZKVAMOToolInstTFDConnQuery::ReadyConnection(QString* AWhy) const
{
    TFDConnection* conn = FConnection.data();
    // The query must still be bound to this very connection.
    if (!conn || conn->IsDestroying() || !FQuery || FQuery->Connection() != conn) {
        *AWhy = QStringLiteral("The connection is no longer available; nothing was run");
        return nullptr;
    }
    // The host opens and closes its connection; a statement never reopens it.
    if (!conn->Connected()) {
        *AWhy = QStringLiteral("The connection is closed; nothing was run");
        return nullptr;
    }
    // A statement of the host's stepping on another thread holds the connection: checking or
    // running one now would freeze the window until it ends.
    if (conn->CommandsRunning() && !(FQuery && FQuery->Executing())) {
        *AWhy = QStringLiteral("A statement of the application is running on the connection; nothing was run");
        return nullptr;
    }
    return conn;
}

void TZKVAMOToolInstTFDConnQuery::ButtonsSet(bool ARunning, const QString& ACaption)
{
    // FRunning follows the buttons; FollowFetch reads it to choose between the timer display and
    // syncing Stop.
    FRunning = ARunning;
    if (TTMSFNCToolBarButton* b = ToolBar()->ButtonByName(kExecute)) {
        b->SetEnabled(!ARunning);
        b->SetText(ACaption);
    }
    if (TTMSFNCToolBarButton* b = ToolBar()->ButtonByName(kStop))
        b->SetEnabled(ARunning);
}

QString TZKVAMOToolInstTFDConnQuery::ChangeSummary(const QList<TSQLStatementVerdict>& AVerdicts)
{
    QStringList lines;
    for (const TSQLStatementVerdict& v : AVerdicts) {
        // Statements that only read are left out of the question.
        if (!v.ChangesData)
            continue;
        if (!v.Error.isEmpty()) {
            // Only the first 120 characters of an unchecked statement are shown.
            lines << QStringLiteral("A statement that could not be checked before it runs (%1): %2")
                         .arg(v.Error, v.Text.left(120));
            continue;
        }
        // For example, a verdict of kind "Delete" on tables T and U gives "Delete on T, U".
        // Repeated lines are merged by removeDuplicates below.
        QString line = v.Kind.isEmpty() ? QStringLiteral("A statement") : v.Kind;
        if (!v.Tables.isEmpty())
            line += QStringLiteral(" on ") + v.Tables.join(QStringLiteral(", "));
        lines << line;
    }
    lines.removeDuplicates();
    return lines.join(u'\n');
}

void TZKVAMOToolInstTFDConnQuery::FinishStatement(const QString& AOutcome)
{
    // FStatement is moved out, so each statement is recorded once; later events find it empty and
    // record nothing.
    if (FStatement)
        RecordAction(std::move(FStatement), AOutcome);
}

void TZKVAMOToolInstTFDConnQuery::ExecuteClick()
{
    if (!FQuery || !memoQuery || FRunning)
        return;
    // A selection runs alone; otherwise the whole memo text is run.
    const QString sql = memoQuery->SelLength() > 0 ? memoQuery->SelText() : memoQuery->Text();
    QString why;
    TFDConnection* conn = ReadyConnection(&why);
    if (!conn) {
        StatusMessageSet(why);
        // A run that was refused is still recorded as a step, with the reason as its outcome.
        RecordAction(NewAction(QStringLiteral("Statement"), sql), why);
        return;
    }
    // SQLite's own verdict on each prepared statement; nothing runs yet.
    QList<TSQLStatementVerdict> verdicts;
    try {
        verdicts = conn->JudgeSQL(sql);
    } catch (const std::exception& E) {
        // A failed check becomes one verdict with the error and the whole text, so the run is
        // still judged and recorded.
        TSQLStatementVerdict v;
        v.Text = sql;
        v.Error = ExceptionMessage(E);
        verdicts << v;
    }
    const bool changes = TFDConnection::ChangesData(verdicts);
    std::unique_ptr<TZKSSessionStepAction> step = NewAction(QStringLiteral("Statement"), sql, changes);
    if (changes && !FDontAsk) {
        // The dialog runs the event loop, so the tool may be destroyed before it returns; self
        // then reads null.
        QPointer<TZKVAMOToolInstTFDConnQuery> self(this);
        TZKChangeQuestion q;
        q.Title = DisplayName();
        q.Instruction = QStringLiteral("This changes data on the application's live connection");
        q.Content = ChangeSummary(verdicts) + QStringLiteral("\n\nConnection: ")
                    + (step->CompPath().isEmpty() ? conn->Name() : step->CompPath());
        q.OkCaption = QStringLiteral("Run");
        bool dontAsk = false;
        q.DontAskAgain = &dontAsk;
        const bool agreed = ZKAskBeforeChange(FOwner, q);
        if (!self)
            return;
        // Only a confirmed run with the box ticked stops later questions; a cancel never does.
        FDontAsk = agreed && dontAsk;
        if (!agreed) {
            StatusMessageSet(QStringLiteral("Not run: cancelled; nothing was changed"));
            RecordAction(std::move(step), QStringLiteral("Cancelled by the user; not run"));
            return;
        }
        // The dialog ran the event loop: the host may have closed the connection meanwhile.
        if (!ReadyConnection(&why)) {
            StatusMessageSet(why);
            RecordAction(std::move(step), why);
            return;
        }
        // The start time is reset after the dialog, so the elapsed time shown excludes the time
        // the question was open.
        step->SetStartDTS(Now());
    }
    // Cleared for each run, so an earlier Stop cannot make this statement's failure look like a
    // stop.
    FStopRequested = false;
    // The step waits here until an event of the query, or the exception below, finishes it.
    FStatement = std::move(step);
    try {
        // Closing first drops the previous result set before the new SQL is set.
        FQuery->Close();
        FQuery->SQL()->SetText(sql);
        if (FQuery->OpenOrExecute())
            StatusMessageSet(QStringLiteral("See results in Grid"));
        else
            StatusMessageSet(QStringLiteral("Cmd executed"));
    } catch (const std::exception& E) {
        StatusMessageSet(QStringLiteral("Exception in SQL: ") + ExceptionMessage(E));
        // Whether or not OnError also fired, FinishStatement records the step only once.
        FinishStatement(QStringLiteral("Exception in SQL: ") + ExceptionMessage(E));
    }
}

void TZKVAMOToolInstTFDConnQuery::StopClick()
{
    if (!FQuery || !FQuery->Executing())
        return;
    // QueryError uses this flag to tell a stop the user asked for from a failure.
    FStopRequested = true;
    GlobalLogger().Debug(QStringLiteral("Query Tool: statement stopped"));
    // The interruption is this statement's alone; the end event then enables "Execute".
    if (FQuery->State() == TDataSet::dsOpening)
        FQuery->Close();
    else
        FQuery->AbortJob();  // a fetch of further rows: the rows shown stay
    // Updates Stop at once instead of waiting for the timer.
    FollowFetch();
}

bool TZKVAMOToolInstTFDConnQuery::RunStatement(const QString& ASQL)
{
    if (!memoQuery)
        return false;
    if (FRunning || (FQuery && FQuery->Executing())) {
        StatusMessageSet(QStringLiteral("A statement is running; stop it first"));
        return false;
    }
    memoQuery->Lines()->SetText(ASQL);
    // Clearing the selection makes ExecuteClick run the whole new text, not a selection left from
    // before.
    memoQuery->SetSelection(0, 0);
    ExecuteClick();
    // True means the statement was handed to ExecuteClick, which reports its own refusals.
    return true;
}

void TZKVAMOToolInstTFDConnQuery::QueryBeforeOpen(TDataSet*)
{
    // The grid lets go of the query while it reopens and takes it back in QueryAfterOpen.
    if (FDG)
        FDG->AssignGrid(nullptr);
    ButtonsSet(true, QStringLiteral("Executing..."));
    StatusMessageSet(QStringLiteral("DataSet Opening"));
}

void TZKVAMOToolInstTFDConnQuery::QueryAfterOpen(TDataSet*)
{
    if (FDG)
        FDG->AssignGrid(FQuery);
    ButtonsSet(false, kExecute);
    StatusMessageSet(QStringLiteral("DataSet opened by query"));
    if (FQuery)
        FinishStatement(QStringLiteral("Rows fetched = ") + QString::number(FQuery->RecordCount())
                        + (FQuery->CanFetchMore() ? QStringLiteral(" (more on demand)") : QString()));
}

void TZKVAMOToolInstTFDConnQuery::QueryBeforeExecute(TDataSet*)
{
    if (FDG)
        FDG->AssignGrid(nullptr);
    ButtonsSet(true, QStringLiteral("Querying"));
    StatusMessageSet(QStringLiteral("Execute Starting"));
}

void TZKVAMOToolInstTFDConnQuery::QueryAfterExecute(TDataSet*)
{
    ButtonsSet(false, kExecute);
    // The count reads 0 once the query is gone.
    const QString affected = QStringLiteral("Records affected = ") + QString::number(FQuery ? FQuery->RowsAffected() : 0);
    StatusMessageSet(affected);
    FinishStatement(affected);
}

void TZKVAMOToolInstTFDConnQuery::QueryError(TObject*, TObject*, Exception* AException)
{
    ButtonsSet(false, kExecute);
    // Null for an exception that is not the database engine's; such errors get the "not db error"
    // text below.
    auto* db = dynamic_cast<EFDDBEngineException*>(AException);
    // ButtonsSet has just cleared FRunning, so this syncs Stop with whatever is still executing.
    FollowFetch();
    // The run counts as stopped only when Stop was pressed and the engine reports an interruption;
    // anything else is an error.
    if (FStopRequested && db && db->Interrupted()) {
        FStopRequested = false;
        StatusMessageSet(QStringLiteral("Statement stopped; the connection is ready"));
        FinishStatement(QStringLiteral("Stopped"));
        return;
    }
    const QString message = AException ? AException->Message() : QString();
    const QString text = db ? QStringLiteral("Exception = ") + message : QStringLiteral("Exception not db error : ") + message;
    StatusMessageSet(text);
    FinishStatement(text);
}

// ---------------------------------------------------------------- browser

TZKVAMOToolInstTFDConnBrowse::~TZKVAMOToolInstTFDConnBrowse()
{
    if (FTV) {
        // The tree is emptied before the session is freed, because its nodes hold the session's
        // table objects as data.
        FTV->SetOnBeforePopup({});
        FTV->ClearNodes();
    }
    if (FMenu)
        for (TMenuItem* item : FMenu->Items())
            item->OnClickFunc = nullptr;
    TZKDBMetaInfoSession* mi = FDbMi;
    // FDbMi is cleared before the delete, so nothing reached during it finds the session.
    FDbMi = nullptr;
    delete mi;
}

void TZKVAMOToolInstTFDConnBrowse::InitToolInstance()
{
    ToolBar()->NewButton(QStringLiteral("Reload"), [this] { ReloadClick(); });
    FTV = NewToolTree(FOwner, ToolArea(), DisplayName());
    ToolTreeColumn(FTV, QStringLiteral("DB Object"));
    auto* menu = new TZKPopupMenu(FOwner);
    menu->SetParent(ToolArea());
    menu->AddMenuItem(QStringLiteral("Query this table"), [this] {
        if (FTV)
            QueryTable(TableOfNode(FTV->SelectedNode()));
    });
    FMenu = menu;
    FTV->SetPopupMenu(menu);
    FTV->SetOnBeforePopup(MakeMethod(this, "TreeBeforePopup"));
    // The metadata is collected as soon as the tool is built.
    AssignSession();
}

TPopupMenu* TZKVAMOToolInstTFDConnBrowse::TableMenu() const
{
    return FMenu.data();
}

namespace {
QString MetaOutcome(const TZKDBMetaInfoSession* AMi, const QString& AError)
{
    // An error takes precedence over the counts.
    if (!AError.isEmpty())
        return AError;
    return AMi ? QStringLiteral("Tables: %1, views: %2").arg(AMi->Tables().size()).arg(AMi->Views().size())
               : QStringLiteral("No metadata session");
}
}  // namespace

void TZKVAMOToolInstTFDConnBrowse::AssignSession()
{
    std::unique_ptr<TZKSSessionStepAction> step = NewAction(QStringLiteral("Load metadata"));
    QString error;
    try {
        auto* conn = qobject_cast<TFDConnection*>(ToolInfo() ? ToolInfo()->AppComponent() : nullptr);
        // If the constructor throws, FDbMi stays null, and Reload then does nothing.
        FDbMi = new TZKDBMetaInfoSession(conn, FOwner);
        FDbMi->MetaInfoCollect();
    } catch (const std::exception& E) {
        error = QStringLiteral("Failed Loading Meta info : ") + ExceptionMessage(E);
        StatusMessageSet(error);
    }
    // The tree is built even after a failure, from whatever the session had read.
    LoadTree();
    RecordAction(std::move(step), MetaOutcome(FDbMi, error));
}

void TZKVAMOToolInstTFDConnBrowse::ReloadClick()
{
    if (!FDbMi)
        return;
    std::unique_ptr<TZKSSessionStepAction> step = NewAction(QStringLiteral("Reload metadata"));
    QString error;
    try {
        FDbMi->MetaInfoCollect();
    } catch (const std::exception& E) {
        error = QStringLiteral("Failed Re-Loading Meta info : ") + ExceptionMessage(E);
    }
    LoadTree();
    // A reload that worked takes an earlier failure off the status line.
    StatusMessageSet(error.isEmpty() ? QStringLiteral("Reloaded: ") + MetaOutcome(FDbMi, error) : error);
    RecordAction(std::move(step), MetaOutcome(FDbMi, error));
}

void TZKVAMOToolInstTFDConnBrowse::LoadTree()
{
    if (!FTV)
        return;
    // The update guard is held for the whole rebuild, early return included.
    const TToolTreeUpdate update(FTV);
    FTV->ClearNodes();
    if (!FDbMi)
        return;
    // An empty group gets no top node at all.
    if (!FDbMi->Tables().isEmpty()) {
        TTMSFNCTreeViewNode* top = ToolTreeRow(FTV, nullptr, QStringLiteral("Tables"));
        for (TZKDBTableMetaInfo* t : FDbMi->Tables())
            AddTableNode(top, t);
        FTV->ExpandNode(top);
    }
    if (!FDbMi->Views().isEmpty()) {
        TTMSFNCTreeViewNode* top = ToolTreeRow(FTV, nullptr, QStringLiteral("Views"));
        for (TZKDBTableMetaInfo* t : FDbMi->Views())
            AddTableNode(top, t);
        FTV->ExpandNode(top);
    }
}

void TZKVAMOToolInstTFDConnBrowse::AddTableNode(TTMSFNCTreeViewNode* AParent, TZKDBTableMetaInfo* ATable)
{
    TTMSFNCTreeViewNode* node = ToolTreeRow(FTV, AParent, ATable->DisplayName());
    // TableOfNode reads this back for the popup menu.
    node->SetDataObject(ATable);
    TTMSFNCTreeViewNode* cols = ToolTreeHeader(
        FTV, node, QStringLiteral("Columns") + u' ' + u'(' + QString::number(ATable->TableColumns().size()) + u')');
    for (TZKDBTableColumn* c : ATable->TableColumns())
        ToolTreeRow(FTV, cols, c->ColumnDisplayHtml());
    TTMSFNCTreeViewNode* idx = ToolTreeHeader(
        FTV, node, QStringLiteral("Indexes") + u' ' + u'(' + QString::number(ATable->Indexes().size()) + u')');
    for (TZKDBTableIndex* i : ATable->Indexes()) {
        TTMSFNCTreeViewNode* in = ToolTreeRow(FTV, idx, i->IndexName());
        // An index without columns gets no "Columns" child.
        if (i->IndexColumns().isEmpty())
            continue;
        TTMSFNCTreeViewNode* ic =
            ToolTreeRow(FTV, in, QStringLiteral("Columns ") + u'(' + QString::number(i->IndexColumns().size()) + u')');
        for (TZKDBIndexColumn* c : i->IndexColumns())
            ToolTreeRow(FTV, ic, c->ColumnName);
    }
}

TZKDBTableMetaInfo* TZKVAMOToolInstTFDConnBrowse::TableOfNode(TTMSFNCTreeViewNode* ANode) const
{
    // Group, column and index nodes carry no table object, so they give null.
    return ANode ? qobject_cast<TZKDBTableMetaInfo*>(ANode->DataObject()) : nullptr;
}

void TZKVAMOToolInstTFDConnBrowse::TreeBeforePopup(TObject*, bool* AAllow)
{
    if (AAllow)
        *AAllow = FTV && TableOfNode(FTV->SelectedNode()) != nullptr;
}

TZKVAMOToolInstTFDConnQuery* TZKVAMOToolInstTFDConnBrowse::QueryToolOfTab() const
{
    TZKVAMOInspectorCVInfo* info = InspectorCVInfo();
    TZKKestrinCVProxy* proxy = info ? info->CVKestrinProxy() : nullptr;
    TZKCVKestrin* cv = proxy ? proxy->KestrinCV() : nullptr;
    if (!cv)
        return nullptr;
    for (TZKCVDetailTab* tab : cv->ComponentTabs()) {
        const QList<TZKCVToolInstance*> tools = tab->ToolInstances();
        // contains needs a non-const pointer to compare, hence the cast.
        if (!tools.contains(const_cast<TZKVAMOToolInstTFDConnBrowse*>(this)))
            continue;
        // The first query tool of the tab that holds this browser is used; making its page active
        // is a side effect of the lookup.
        for (TZKCVToolInstance* t : tools)
            if (auto* q = qobject_cast<TZKVAMOToolInstTFDConnQuery*>(t)) {
                if (tab->TabControl() && q->InspectorCVInfo())
                    tab->TabControl()->SetActivePage(q->InspectorCVInfo()->ToolPage);
                return q;
            }
    }
    return nullptr;
}

void TZKVAMOToolInstTFDConnBrowse::QueryTable(TZKDBTableMetaInfo* ATable)
{
    if (!ATable)
        return;
    TZKVAMOToolInstTFDConnQuery* query = QueryToolOfTab();
    if (!query) {
        StatusMessageSet(QStringLiteral("There is no Query Tool for this connection"));
        return;
    }
    const QString sql = ATable->GenerateSelectStatement();
    GlobalLogger().Debug(QStringLiteral("Query this table: ") + sql);
    // RunStatement may refuse a busy run, and it reports that in the query tool's own status line.
    query->RunStatement(sql);
}
