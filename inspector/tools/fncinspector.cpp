/*
 * Inspects a custom control of the component library: a transform gives each such component a
 * tool, and the tool instance fills a two-column property/value tree with the control's data
 * properties, persistence options, undo manager state and product info. A save option and a load
 * option hang on checkable rows; ticking a row's value checkbox opens a file dialog, writes or
 * reads the control's settings as JSON and records a session step with the outcome. For a load,
 * the step also lists which settings changed. "Export" writes the tree's own settings into the
 * session as a JSON info stream.
 */
#include "inspector/tools/fncinspector.h"

#include "inspector/core/logger.h"
#include "inspector/session/session.h"
#include "inspector/session/sessionsteps.h"
#include "inspector/tools/tooltrees.h"
#include "platform/widgets/fnccustomcontrol.h"
#include "platform/widgets/fncutils.h"
#include "platform/rtl/persistence.h"

#include <QBuffer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QTreeView>

#include <memory>

REGISTER_CLASS(TZKVAMOTxTTMSFNCCustomControl, "FMX.ZK.FNCInspector");
KESTRIN_REGISTER_TRANSFORM(6, TZKVAMOTxTTMSFNCCustomControl);

namespace {
// Filter shared by the save and load dialogs.
const QString kJSONFilter = QStringLiteral("JSON files (*.json)|*.JSON");
// Status text for a control that has gone; its leading space is trimmed when it becomes a step
// outcome.
const QString kGone = QStringLiteral(" Component is no longer available");
}  // namespace

// ---------------------------------------------------------------- transform and tool

TZKVAMOTxTTMSFNCCustomControl::TZKVAMOTxTTMSFNCCustomControl()
    : TZKVAMOPluginTransform(&TTMSFNCCustomControl::staticMetaObject)
{
}

// The only check here is for a repository component; whether the component really is a custom
// control is checked when the tool instance starts.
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

// Default save target is the temp directory plus the control's class name, e.g. a control of class
// TFoo gives <temp>/TFoo.json; once the control is gone the base class name is used instead.
QString TZKVAMOFncPersistOption::ExportPath() const
{
    const QString cls = FControl ? FControl->ClassName() : QStringLiteral("TTMSFNCCustomControl");
    return QDir(TTMSFNCUtils::GetTempPath()).filePath(cls + QStringLiteral(".json"));
}

// True only when the option's "Appearance Only" child row exists and its column 0 is checked;
// before AddOptionRow has run the node is unset and the result is false.
bool TZKVAMOFncPersistOption::AppearanceOnly() const
{
    return AppearanceNode && AppearanceNode->Checked(0);
}

// AResult carries the dialog's success flag, and false returns false without touching the control.
// Any failure, including a control that has gone or is being destroyed, is logged, copied to
// AError when one is given, and returned as false rather than thrown.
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

// Same flow as ExportComponent, but reads the settings from the file; the appearance-only choice
// plays no part in a load.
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
    // The check handler is detached first so no tree event reaches this instance while it is being
    // destroyed.
    if (FTV)
        FTV->SetOnAfterCheckNode({});
    // Each member is cleared before its object is deleted, so the member never holds a deleted
    // option.
    TZKVAMOFncPersistOption* save = FPersistSave;
    FPersistSave = nullptr;
    delete save;
    TZKVAMOFncPersistOption* load = FPersistLoad;
    FPersistLoad = nullptr;
    delete load;
}

// Buttons first, then the tree with a 250-wide property column. A missing component or one that is
// not a custom control only sets "Failed Check", leaving the tree empty and no options created.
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

// Both option objects are recreated so they point at the new control, and LoadSettingsTree then
// clears the nodes that held the previous ones and builds new rows around the new options.
void TZKVAMOToolInstTMSFNCCustomControl::AssignControl(TTMSFNCCustomControl* AControl)
{
    FControl = AControl;
    delete FPersistSave;
    FPersistSave = new TZKVAMOFncPersistOption(AControl, optVamoFNCPersistSave);
    delete FPersistLoad;
    FPersistLoad = new TZKVAMOFncPersistOption(AControl, optVamoFNCPersistLoad);
    LoadSettingsTree();
}

// Null both when the guarded pointer was cleared and while the control is being destroyed; the
// Add* methods rely on LoadSettingsTree having made this check before calling them.
TTMSFNCCustomControl* TZKVAMOToolInstTMSFNCCustomControl::LiveControl() const
{
    TTMSFNCCustomControl* c = FControl.data();
    return c && !c->IsDestroying() ? c : nullptr;
}

// The handler is detached while rows are cleared and created so setting checkboxes does not fire
// DoAfterCheckNode, and reattached only after a complete build; when the control is unavailable it
// stays detached.
void TZKVAMOToolInstTMSFNCCustomControl::LoadSettingsTree()
{
    if (!FTV)
        return;
    FTV->SetOnAfterCheckNode({});
    FTV->ClearNodes();
    if (!LiveControl()) {
        // "Failed Check" when no control was ever assigned (so no save option exists); the "no
        // longer available" text when one was assigned and has since gone.
        StatusMessageSet(FControl.isNull() && !FPersistSave ? QStringLiteral("Failed Check") : kGone);
        return;
    }
    {
        // Scoped guard held over the four sections only, released before the handler is
        // reattached.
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
    // A getter that throws stops the remaining rows but keeps the header, which is still expanded
    // below.
    try {
        ToolTreeRow(FTV, h, QStringLiteral("DataString"), c->DataString());
        ToolTreeRow(FTV, h, QStringLiteral("DataInteger"), QString::number(c->DataInteger()));
        ToolTreeRow(FTV, h, QStringLiteral("DataBoolean"), BoolToStr(c->DataBoolean()));
        // Only whether a pointer is assigned is shown, never its value.
        ToolTreeRow(FTV, h, QStringLiteral("DataPointer"), BoolToStr(c->DataPointer() != nullptr));
        TObject* o = c->DataObject();
        ToolTreeRow(FTV, h, QStringLiteral("DataObject"), o ? o->ClassName() : QStringLiteral("Not Assigned"));
    } catch (const std::exception&) {
        StatusMessageSet(QStringLiteral("Data Property error"));
    }
    FTV->ExpandNode(h);
}

// Column 1 gets the checkbox that starts the save or load, and the option rides along as the row's
// data object so DoAfterCheckNode can find it. The child row's checkbox is in column 0, and the
// option keeps that node to answer AppearanceOnly.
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
    // Without persistence support the header text says so and no option rows are made, so no
    // checkbox can start a save or load.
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
    // A next-action row appears only when the matching undo or redo is possible.
    if (um->CanUndo())
        ToolTreeRow(FTV, h, QStringLiteral("Next Undo Action"), um->NextUndoAction());
    ToolTreeRow(FTV, h, QStringLiteral("Can Redo"), BoolToStr(um->CanRedo()));
    if (um->CanRedo())
        ToolTreeRow(FTV, h, QStringLiteral("Next Redo Action"), um->NextRedoAction());
    const int n = um->StateCount();
    // The count is part of the row's text, with no value; its children are index/name pairs, e.g.
    // a count of 2 gives rows "0" and "1" with their action names.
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

namespace {
// A settings text as "path = value" pairs (objects by member, arrays by index).
void Flatten(const QJsonValue& AValue, const QString& APath, QMap<QString, QString>& AOut)
{
    // Object members extend the path with a dot except at the root, array items with a bracketed
    // index, e.g. {"Font":{"Size":12},"Items":["a"]} gives Font.Size = 12 and Items[0] = a.
    if (AValue.isObject()) {
        const QJsonObject o = AValue.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            Flatten(it.value(), APath.isEmpty() ? it.key() : APath + u'.' + it.key(), AOut);
    } else if (AValue.isArray()) {
        const QJsonArray a = AValue.toArray();
        for (qsizetype i = 0; i < a.size(); ++i)
            Flatten(a.at(i), APath + u'[' + QString::number(i) + u']', AOut);
    } else {
        // Leaves become text: strings as they are, booleans as True/False, numbers with up to 15
        // significant digits (12 stays "12"), and anything else as "null".
        QString text;
        if (AValue.isString())
            text = AValue.toString();
        else if (AValue.isBool())
            text = AValue.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        else if (AValue.isDouble())
            text = QString::number(AValue.toDouble(), 'g', 15);
        else
            text = QStringLiteral("null");
        // Empty objects and arrays add no entry, so they leave no trace in the map.
        AOut.insert(APath, text);
    }
}

// A thrown exception yields an empty map rather than a partial one; text that does not parse as a
// JSON object also ends up as an empty object and so an empty map.
QMap<QString, QString> SettingsOf(const TObject* AControl)
{
    QMap<QString, QString> out;
    try {
        Flatten(QJsonDocument::fromJson(SettingsPersistence::SaveSettingsToText(AControl).toUtf8()).object(), QString(), out);
    } catch (const std::exception&) {
        out.clear();
    }
    return out;
}

// "Name: old -> new" for every setting that differs.
QStringList SettingsChanged(const QMap<QString, QString>& ABefore, const QMap<QString, QString>& AAfter)
{
    QStringList lines;
    // Union of both key sets, sorted case-insensitively; a key missing on one side reads "(none)",
    // e.g. Font.Size 10 before and 12 after gives "Font.Size: 10 -> 12".
    QStringList keys = ABefore.keys() + AAfter.keys();
    keys.removeDuplicates();
    keys.sort(Qt::CaseInsensitive);
    for (const QString& k : std::as_const(keys)) {
        const auto a = ABefore.constFind(k), b = AAfter.constFind(k);
        const QString av = a == ABefore.cend() ? QStringLiteral("(none)") : a.value();
        const QString bv = b == AAfter.cend() ? QStringLiteral("(none)") : b.value();
        if (av != bv)
            lines << k + QStringLiteral(": ") + av + QStringLiteral(" -> ") + bv;
    }
    return lines;
}
}  // namespace

// Acts only on column 1 of a row carrying a persistence option; the Appearance Only checkbox in
// column 0 and header rows fall through.
void TZKVAMOToolInstTMSFNCCustomControl::DoAfterCheckNode(TObject*, TTMSFNCTreeViewNode* ANode, int AColumn)
{
    if (AColumn != 1 || !ANode)
        return;
    auto* option = qobject_cast<TZKVAMOFncPersistOption*>(ANode->DataObject());
    if (!option)
        return;
    // Guarded pointers because the modal dialog runs the event loop, during which this instance or
    // the node may be destroyed.
    QPointer<TTMSFNCTreeViewNode> node = ANode;
    QPointer<TZKVAMOToolInstTMSFNCCustomControl> self(this);
    QString value;
    QString error;
    const bool save = option->Operation() == optVamoFNCPersistSave;
    // The step exists before the dialog opens; its start time is reset inside the callback once a
    // file is chosen, and for a load SetChangesData below records whether any setting actually
    // changed.
    std::unique_ptr<TZKSSessionStepAction> step =
        NewAction(save ? QStringLiteral("Save Settings") : QStringLiteral("Load Settings"), QString(), false, !save);
    QString outcome;
    // A control that went away before the check skips the dialog; the row shows the failure and
    // the step records the trimmed "no longer available" text.
    if (!LiveControl()) {
        value = QStringLiteral("export Failed");
        StatusMessageSet(kGone);
        outcome = kGone.trimmed();
    } else if (save) {
        StatusMessageSet(QStringLiteral("Export component"));
        QString file;
        const bool appearance = option->AppearanceOnly();
        // The callback fills file and, on failure, value; after it returns, an empty value with a
        // confirmed dialog means success.
        const bool confirmed = TTMSFNCUtils::SaveFile(
            QString(), option->ExportPath(), kJSONFilter, [&](const QString& AFile, bool AOk) {
                file = AFile;
                step->SetStartDTS(Now());
                if (AOk && !option->ExportComponent(AFile, AOk, &error))
                    value = QStringLiteral("Save failed: ") + error;
            });
        // If this instance was destroyed while the dialog was open, nothing more is touched, not
        // even the step.
        if (!self)
            return;
        step->SetDetails(file + (appearance ? QStringLiteral(" (appearance only)") : QString()));
        if (!confirmed) {
            value = QStringLiteral("export Failed");
            outcome = QStringLiteral("Cancelled by the user");
            StatusMessageSet(QStringLiteral("Settings not saved: cancelled"));
        } else if (value.isEmpty()) {
            value = QStringLiteral("@ ") + file;
            outcome = QStringLiteral("Saved");
            StatusMessageSet(QStringLiteral("Settings saved to ") + file);
        } else {
            outcome = value;
        }
    } else {
        StatusMessageSet(QStringLiteral("Load component"));
        QString file;
        QStringList changed;
        const bool confirmed =
            TTMSFNCUtils::SelectFile(TTMSFNCUtils::GetTempPath(), kJSONFilter, [&](const QString& AFile, bool AOk) {
                file = AFile;
                if (!AOk)
                    return;
                step->SetStartDTS(Now());
                TTMSFNCCustomControl* c = LiveControl();
                // Settings are taken before loading and compared after, also when the load failed,
                // so the step lists what really changed; a control gone before gives an empty
                // before map, one gone after skips the comparison.
                const QMap<QString, QString> before = c ? SettingsOf(c) : QMap<QString, QString>();
                const bool loaded = option->LoadComponent(AFile, AOk, &error);
                if (!loaded)
                    value = QStringLiteral("Load failed: ") + error;
                // Also after a failure: a load can stop half way.
                if ((c = LiveControl()))
                    changed = SettingsChanged(before, SettingsOf(c));
            });
        if (!self)
            return;
        // Only a load that changed at least one setting is marked as changing data, and the
        // details list each change under the file name.
        step->SetChangesData(!changed.isEmpty());
        step->SetDetails(file + (changed.isEmpty() ? QStringLiteral("\nNo setting changed")
                                                   : QStringLiteral("\nChanged:\n") + changed.join(u'\n')));
        if (!confirmed) {
            value = QStringLiteral("export Failed");
            outcome = QStringLiteral("Cancelled by the user");
            StatusMessageSet(QStringLiteral("Settings not loaded: cancelled"));
        } else if (value.isEmpty()) {
            value = QStringLiteral("@ ") + file;
            outcome = QStringLiteral("Loaded: %1 settings changed").arg(changed.size());
            StatusMessageSet(QStringLiteral("Settings loaded from %1: %2 settings changed").arg(file).arg(changed.size()));
        } else {
            outcome = value;
        }
    }
    // After any save or load error the status shows the failure text held in value, replacing the
    // progress message.
    if (!error.isEmpty())
        StatusMessageSet(value);
    // Recorded for every outcome, including cancellation, so the session shows each attempt.
    RecordAction(std::move(step), outcome);
    // The tree may have been rebuilt meanwhile (a modal dialog runs the event loop).
    if (node) {
        node->SetText(1, value);
        node->SetChecked(1, false);
    }
}

// Serializes the tree view's own settings, not the control's, into an in-memory buffer and adds it
// to the session as a JSON info stream with a matching step; without a session nothing is written.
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
        // Rewinds so the session reads the stream from its start rather than from the end of what
        // was just written.
        buf.seek(0);
        auto step = std::make_unique<TZKSSessionStepInfoTree>(QStringLiteral("Export FNC Comp Info"), QStringLiteral("json"));
        Session()->AddInfoStream(buf, step->InfoStreamHeader());
        // Ownership passes to the session only after AddInfoStream returned; if it throws, the
        // unique_ptr still owns and deletes the step.
        Session()->StepAdd(step.release());
        StatusMessageSet(QStringLiteral("Exported to the session"));
    } catch (const std::exception& E) {
        GlobalLogger().Debug(QStringLiteral("Export FNC Comp Info failed: ") + ExceptionMessage(E));
        StatusMessageSet(QStringLiteral("Export failed: ") + ExceptionMessage(E));
    }
}
