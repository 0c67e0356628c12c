#include "inspector/tools/fncinspector.h"

#include "inspector/core/logger.h"
#include "inspector/session/session.h"
#include "inspector/session/sessionsteps.h"
#include "inspector/tools/tooltrees.h"
#include "platform/widgets/fnccustomcontrol.h"
#include "platform/widgets/fncutils.h"

#include <QBuffer>
#include <QDir>
#include <QTreeView>

#include <memory>

REGISTER_CLASS(TZKVAMOTxTTMSFNCCustomControl, "FMX.ZK.FNCInspector");
KESTRIN_REGISTER_TRANSFORM(6, TZKVAMOTxTTMSFNCCustomControl);

namespace {
const QString kJSONFilter = QStringLiteral("JSON files (*.json)|*.JSON");
const QString kGone = QStringLiteral(" Component is no longer available");
}  // namespace

// ---------------------------------------------------------------- transform and tool

TZKVAMOTxTTMSFNCCustomControl::TZKVAMOTxTTMSFNCCustomControl()
    : TZKVAMOPluginTransform(&TTMSFNCCustomControl::staticMetaObject)
{
}

void TZKVAMOTxTTMSFNCCustomControl::DoTransform()
{
    if (FRepoComponent)
        FRepoComponent->ToolAdd(new TZKVAMOInspTMSFNCCustomControl(FRepoComponent));
}

TZKVAMOPluginToolInstance* TZKVAMOInspTMSFNCCustomControl::InitToolUI(TZKVAMOInspectorCVInfo* AInspectorCVInfo)
{
    return TZKCVToolInstance::Create<TZKVAMOToolInstTMSFNCCustomControl>(this, AInspectorCVInfo);
}

// ---------------------------------------------------------------- persistence option

TZKVAMOFncPersistOption::TZKVAMOFncPersistOption(TTMSFNCCustomControl* AControl, TZKVAMOFncPersistOperation AOperation)
    : FControl(AControl), FOperation(AOperation)
{
}

QString TZKVAMOFncPersistOption::ExportPath() const
{
    const QString cls = FControl ? FControl->ClassName() : QStringLiteral("TTMSFNCCustomControl");
    return QDir(TTMSFNCUtils::GetTempPath()).filePath(cls + QStringLiteral(".json"));
}

bool TZKVAMOFncPersistOption::AppearanceOnly() const
{
    return AppearanceNode && AppearanceNode->Checked(0);
}

bool TZKVAMOFncPersistOption::ExportComponent(const QString& AFile, bool AResult, QString* AError)
{
    if (!AResult)
        return false;
    try {
        if (!FControl || FControl->IsDestroying())
            throw Exception(QStringLiteral("Component is no longer available"));
        FControl->SaveSettingsToFile(AFile, AppearanceOnly());
        return true;
    } catch (const std::exception& E) {
        GlobalLogger().Debug(ExceptionMessage(E));
        if (AError)
            *AError = ExceptionMessage(E);
        return false;
    }
}

bool TZKVAMOFncPersistOption::LoadComponent(const QString& AFile, bool AResult, QString* AError)
{
    if (!AResult)
        return false;
    try {
        if (!FControl || FControl->IsDestroying())
            throw Exception(QStringLiteral("Component is no longer available"));
        FControl->LoadSettingsFromFile(AFile);
        return true;
    } catch (const std::exception& E) {
        GlobalLogger().Debug(ExceptionMessage(E));
        if (AError)
            *AError = ExceptionMessage(E);
        return false;
    }
}

// ---------------------------------------------------------------- tool instance

TZKVAMOToolInstTMSFNCCustomControl::~TZKVAMOToolInstTMSFNCCustomControl()
{
    if (FTV)
        FTV->SetOnAfterCheckNode({});
    TZKVAMOFncPersistOption* save = FPersistSave;
    FPersistSave = nullptr;
    delete save;
    TZKVAMOFncPersistOption* load = FPersistLoad;
    FPersistLoad = nullptr;
    delete load;
}

void TZKVAMOToolInstTMSFNCCustomControl::InitToolInstance()
{
    ToolBar()->NewButton(QStringLiteral("Reload"), [this] { LoadSettingsTree(); });
    ToolBar()->NewButton(QStringLiteral("Export"), [this] { ExportCompInfo(); });
    FTV = NewToolTree(FOwner, ToolArea(), DisplayName());
    FTV->SetClipboardMode(TTMSFNCTreeView::tcmTextOnly);
    FTV->SetSelectionArea(TTMSFNCTreeView::tsaFromText);
    ToolTreeColumn(FTV, QStringLiteral("Property"), 250);
    ToolTreeColumn(FTV, QStringLiteral("Value"));
    FTV->SetColumnSizing(true);
    auto* control = qobject_cast<TTMSFNCCustomControl*>(ToolInfo() ? ToolInfo()->AppComponent() : nullptr);
    if (control)
        AssignControl(control);
    else
        StatusMessageSet(QStringLiteral("Failed Check"));
}

void TZKVAMOToolInstTMSFNCCustomControl::AssignControl(TTMSFNCCustomControl* AControl)
{
    FControl = AControl;
    delete FPersistSave;
    FPersistSave = new TZKVAMOFncPersistOption(AControl, optVamoFNCPersistSave);
    delete FPersistLoad;
    FPersistLoad = new TZKVAMOFncPersistOption(AControl, optVamoFNCPersistLoad);
    LoadSettingsTree();
}

TTMSFNCCustomControl* TZKVAMOToolInstTMSFNCCustomControl::LiveControl() const
{
    TTMSFNCCustomControl* c = FControl.data();
    return c && !c->IsDestroying() ? c : nullptr;
}

void TZKVAMOToolInstTMSFNCCustomControl::LoadSettingsTree()
{
    if (!FTV)
        return;
    FTV->SetOnAfterCheckNode({});
    FTV->ClearNodes();
    if (!LiveControl()) {
        StatusMessageSet(FControl.isNull() && !FPersistSave ? QStringLiteral("Failed Check") : kGone);
        return;
    }
    {
        const TToolTreeUpdate update(FTV);
        AddDataProperties();
        AddPersistenceOptions();
        AddUndoManager();
        AddProductInfo();
    }
    FTV->SetOnAfterCheckNode(MakeMethod(this, "DoAfterCheckNode"));
}

void TZKVAMOToolInstTMSFNCCustomControl::AddDataProperties()
{
    TTMSFNCCustomControl* c = LiveControl();
    TTMSFNCTreeViewNode* h = ToolTreeHeader(FTV, nullptr, QStringLiteral("Data Properties"));
    try {
        ToolTreeRow(FTV, h, QStringLiteral("DataString"), c->DataString());
        ToolTreeRow(FTV, h, QStringLiteral("DataInteger"), QString::number(c->DataInteger()));
        ToolTreeRow(FTV, h, QStringLiteral("DataBoolean"), BoolToStr(c->DataBoolean()));
        ToolTreeRow(FTV, h, QStringLiteral("DataPointer"), BoolToStr(c->DataPointer() != nullptr));
        TObject* o = c->DataObject();
        ToolTreeRow(FTV, h, QStringLiteral("DataObject"), o ? o->ClassName() : QStringLiteral("Not Assigned"));
    } catch (const std::exception&) {
        StatusMessageSet(QStringLiteral("Data Property error"));
    }
    FTV->ExpandNode(h);
}

TTMSFNCTreeViewNode* TZKVAMOToolInstTMSFNCCustomControl::AddOptionRow(TTMSFNCTreeViewNode* AHeader, const QString& AText,
                                                                     const QString& AValue, TZKVAMOFncPersistOption* AOption)
{
    TTMSFNCTreeViewNode* row = ToolTreeRow(FTV, AHeader, AText, AValue);
    row->SetCheckBox(1, true);
    row->SetChecked(1, false);
    row->SetDataObject(AOption);
    TTMSFNCTreeViewNode* appearance = ToolTreeRow(FTV, row, QStringLiteral("Appearance Only"), QString());
    appearance->SetCheckBox(0, true);
    appearance->SetChecked(0, false);
    AOption->AppearanceNode = appearance;
    return row;
}

void TZKVAMOToolInstTMSFNCCustomControl::AddPersistenceOptions()
{
    TTMSFNCCustomControl* c = LiveControl();
    TTMSFNCTreeViewNode* h = ToolTreeHeader(FTV, nullptr, QStringLiteral("Persistence Options"));
    if (!c->SupportsPersistence()) {
        h->SetText(0, QStringLiteral("Does not support Persistence Info Interface"));
        return;
    }
    AddOptionRow(h, QStringLiteral("Save Settings to file"), QStringLiteral("<-- Check to Export"), FPersistSave);
    AddOptionRow(h, QStringLiteral("Load Settings from file"), QStringLiteral("<-- Check to Import"), FPersistLoad);
    FTV->ExpandNode(h, true);
}

void TZKVAMOToolInstTMSFNCCustomControl::AddUndoManager()
{
    TTMSFNCCustomControl* c = LiveControl();
    TTMSFNCTreeViewNode* h = ToolTreeHeader(FTV, nullptr, QStringLiteral("Undo Manager"));
    TTMSFNCUndoManager* um = c->UndoManager();
    if (!um) {
        h->SetText(0, QStringLiteral("Undo Manager - NIL"));
        return;
    }
    h->SetText(0, QStringLiteral("Undo Manager - Assigned"));
    ToolTreeRow(FTV, h, QStringLiteral("Capacity"), QString::number(um->Capacity()));
    ToolTreeRow(FTV, h, QStringLiteral("Can Undo"), BoolToStr(um->CanUndo()));
    if (um->CanUndo())
        ToolTreeRow(FTV, h, QStringLiteral("Next Undo Action"), um->NextUndoAction());
    ToolTreeRow(FTV, h, QStringLiteral("Can Redo"), BoolToStr(um->CanRedo()));
    if (um->CanRedo())
        ToolTreeRow(FTV, h, QStringLiteral("Next Redo Action"), um->NextRedoAction());
    const int n = um->StateCount();
    TTMSFNCTreeViewNode* states = ToolTreeRow(FTV, h, QStringLiteral("State Count =") + QString::number(n));
    for (int i = 0; i < n; ++i)
        ToolTreeRow(FTV, states, QString::number(i), um->StateActionName(i));
    if (n > 0)
        FTV->ExpandNode(states);
    FTV->ExpandNode(h);
}

void TZKVAMOToolInstTMSFNCCustomControl::AddProductInfo()
{
    TTMSFNCCustomControl* c = LiveControl();
    TTMSFNCTreeViewNode* h = ToolTreeHeader(FTV, nullptr, QStringLiteral("Product Info"));
    if (!c->SupportsProductInfo()) {
        h->SetText(0, QStringLiteral("Does not support Product Info Interface"));
        return;
    }
    ToolTreeRow(FTV, h, QStringLiteral("Version"), c->GetVersion());
    ToolTreeRow(FTV, h, QStringLiteral("Doc URL"), c->GetDocURL());
    ToolTreeRow(FTV, h, QStringLiteral("Tips URL"), c->GetTipsURL());
    FTV->ExpandNode(h);
}

void TZKVAMOToolInstTMSFNCCustomControl::DoAfterCheckNode(TObject*, TTMSFNCTreeViewNode* ANode, int AColumn)
{
    if (AColumn != 1 || !ANode)
        return;
    auto* option = qobject_cast<TZKVAMOFncPersistOption*>(ANode->DataObject());
    if (!option)
        return;
    QPointer<TTMSFNCTreeViewNode> node = ANode;
    QString value;
    QString error;
    if (!LiveControl()) {
        value = QStringLiteral("export Failed");
        StatusMessageSet(kGone);
    } else if (option->Operation() == optVamoFNCPersistSave) {
        StatusMessageSet(QStringLiteral("Export component"));
        QString file;
        const bool confirmed = TTMSFNCUtils::SaveFile(
            QString(), option->ExportPath(), kJSONFilter, [&](const QString& AFile, bool AOk) {
                file = AFile;
                if (AOk && !option->ExportComponent(AFile, AOk, &error))
                    value = QStringLiteral("Save failed: ") + error;
            });
        if (!confirmed)
            value = QStringLiteral("export Failed");
        else if (value.isEmpty())
            value = QStringLiteral("@ ") + file;
    } else {
        StatusMessageSet(QStringLiteral("Load component"));
        QString file;
        const bool confirmed =
            TTMSFNCUtils::SelectFile(TTMSFNCUtils::GetTempPath(), kJSONFilter, [&](const QString& AFile, bool AOk) {
                file = AFile;
                if (AOk && !option->LoadComponent(AFile, AOk, &error))
                    value = QStringLiteral("Load failed: ") + error;
            });
        if (!confirmed)
            value = QStringLiteral("export Failed");
        else if (value.isEmpty())
            value = QStringLiteral("@ ") + file;
    }
    if (!error.isEmpty())
        StatusMessageSet(value);
    // The tree may have been rebuilt meanwhile (a modal dialog runs the event loop).
    if (node) {
        node->SetText(1, value);
        node->SetChecked(1, false);
    }
}

void TZKVAMOToolInstTMSFNCCustomControl::ExportCompInfo()
{
    if (!Session()) {
        StatusMessageSet(QStringLiteral("No session to export to"));
        return;
    }
    try {
        QBuffer buf;
        buf.open(QIODevice::ReadWrite);
        TTMSFNCPersistence::SaveSettingsToStream(FTV, &buf);
        buf.seek(0);
        auto step = std::make_unique<TZKSSessionStepInfoTree>(QStringLiteral("Export FNC Comp Info"), QStringLiteral("json"));
        Session()->AddInfoStream(buf, step->InfoStreamHeader());
        Session()->StepAdd(step.release());
    } catch (const std::exception& E) {
        GlobalLogger().Debug(QStringLiteral("Export FNC Comp Info failed: ") + ExceptionMessage(E));
        StatusMessageSet(QStringLiteral("Export failed: ") + ExceptionMessage(E));
    }
}
