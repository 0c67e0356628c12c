#pragma once
// "FNC Control": a kit control's data properties, its settings persistence (save to / load
// from a JSON file, optionally the appearance only), its undo manager and its product
// information in a two-column tree; "Export" stores the tree in the session.

#include "inspector/views/detailpane.h"
#include "platform/widgets/fnctreeview.h"

#include <QPointer>


class TZKVAMOTxTTMSFNCCustomControl : public TZKVAMOPluginTransform {
    Q_OBJECT
public:
    TZKVAMOTxTTMSFNCCustomControl();

protected:
    void DoTransform() override;
};

class TZKVAMOInspTMSFNCCustomControl : public TZKVAMOPluginInspectTool {
    Q_OBJECT
public:
    using TZKVAMOPluginInspectTool::TZKVAMOPluginInspectTool;
    TZKVAMOPluginToolInstance* InitToolUI(TZKVAMOInspectorCVInfo* AInspectorCVInfo) override;
};

enum TZKVAMOFncPersistOperation { optVamoFNCPersistSave = 0, optVamoFNCPersistLoad = 1 };

// One persistence action offered in the tree: save the control's settings to a file, or load
// them from one.
class TZKVAMOFncPersistOption : public TObject {
    Q_OBJECT
public:
    TZKVAMOFncPersistOption(TTMSFNCCustomControl* AControl, TZKVAMOFncPersistOperation AOperation);

    TZKVAMOFncPersistOperation Operation() const { return FOperation; }
    TTMSFNCCustomControl* Control() const { return FControl.data(); }
    // The temporary folder joined with the control's class name + ".json".
    QString ExportPath() const;
    // True when the check box of AppearanceNode (column 0) is checked.
    bool AppearanceOnly() const;

    // Save / load when AResult is true. False when the file could not be written or read; the
    // reason goes to the log (the message alone) and to AError.
    bool ExportComponent(const QString& AFile, bool AResult, QString* AError = nullptr);
    bool LoadComponent(const QString& AFile, bool AResult, QString* AError = nullptr);

    QString FilePath;
    QPointer<TTMSFNCTreeViewNode> AppearanceNode;

private:
    QPointer<TTMSFNCCustomControl> FControl;
    TZKVAMOFncPersistOperation FOperation;
};

class TZKVAMOToolInstTMSFNCCustomControl : public TZKVAMOPluginToolInstance {
    Q_OBJECT
public:
    using TZKVAMOPluginToolInstance::TZKVAMOPluginToolInstance;
    ~TZKVAMOToolInstTMSFNCCustomControl() override;

    void InitToolInstance() override;
    QString DisplayName() const override { return QStringLiteral("FNC Control"); }

    void AssignControl(TTMSFNCCustomControl* AControl);
    // Rebuilds the four sections from the control's current state ("Reload").
    void LoadSettingsTree();
    // "Export": the tree as JSON into the session, as one info-tree step.
    void ExportCompInfo();

    TTMSFNCTreeView* TV() const { return FTV.data(); }
    TZKVAMOFncPersistOption* PersistSave() const { return FPersistSave; }
    TZKVAMOFncPersistOption* PersistLoad() const { return FPersistLoad; }

    Q_INVOKABLE void DoAfterCheckNode(TObject* Sender, TTMSFNCTreeViewNode* ANode, int AColumn);

private:
    void AddDataProperties();
    void AddPersistenceOptions();
    void AddUndoManager();
    void AddProductInfo();
    TTMSFNCTreeViewNode* AddOptionRow(TTMSFNCTreeViewNode* AHeader, const QString& AText, const QString& AValue,
                                      TZKVAMOFncPersistOption* AOption);
    // The inspected control while it lives; nullptr once it is gone.
    TTMSFNCCustomControl* LiveControl() const;

    TZKVAMOFncPersistOption* FPersistSave = nullptr;
    TZKVAMOFncPersistOption* FPersistLoad = nullptr;
    QPointer<TTMSFNCCustomControl> FControl;
    QPointer<TTMSFNCTreeView> FTV;
};
