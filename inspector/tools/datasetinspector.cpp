/*
 * Builds the "DataSet Grid" tool and the field layout of a data set's node in the navigation tree.
 * The transform runs on a repo component whose application component is a TDataSet: it adds the
 * grid tool, then moves the data set's field entries under one "Fields(n)" label in field-index
 * order, creating entries for fields it finds none for. The tool instance puts "Open DS",
 * "Export..." and a bind navigator on its toolbar, builds a TZKCVDataGrid and a TBindSourceDB, and
 * binds both through AssignDataSet, which also hooks the data source's state change to the status
 * line. Each navigator action goes through BeforeNavigate, which captures state, key and old
 * values into FNavStep and may ask before a delete, then AfterNavigate, which adds details and
 * records the step.
 */
#include "inspector/tools/datasetinspector.h"

#include "inspector/core/logger.h"
#include "inspector/tools/datagrid.h"
#include "inspector/tools/objectinspector.h"
#include "inspector/tools/toolconfirm.h"
#include "inspector/session/sessionsteps.h"
#include "platform/data/sqlclient.h"
#include "platform/data/bind.h"
#include "platform/data/db.h"
#include "platform/widgets/fncgrid.h"

#include <QVarLengthArray>

REGISTER_CLASS(TZKVAMOTxTDataSet, "FMX.ZK.DataSetInspector");
KESTRIN_REGISTER_TRANSFORM(5, TZKVAMOTxTDataSet);

// ---------------------------------------------------------------- transform

TZKVAMOTxTDataSet::TZKVAMOTxTDataSet() : TZKVAMOPluginTransform(&TDataSet::staticMetaObject) {}

// The grid tool is added before the fields are transformed, so a failure while moving fields is
// only logged and the grid stays. FDS keeps the data set for TransformFields.
void TZKVAMOTxTDataSet::DoTransform()
{
    auto* ds = qobject_cast<TDataSet*>(FRepoComponent ? FRepoComponent->AppComponent() : nullptr);
    if (!ds)
        return;
    FDS = ds;
    GlobalLogger().Debug(QStringLiteral("TDataset found, adding grid to inspector"));
    FRepoComponent->ToolAdd(new TZKVAMOInspTDataSetGrid(FRepoComponent));
    try {
        TransformFields();
        GlobalLogger().Debug(QStringLiteral("Fields Transformed"));
    } catch (const std::exception&) {
        GlobalLogger().Debug(QStringLiteral("failed in transform TDataSet"));
    }
}

void TZKVAMOTxTDataSet::TransformFields()
{
    TDataSet* ds = FDS.data();
    if (!ds)
        return;
    const int n = ds->FieldCount();
    if (n == 0)
        return;
    // The label's caption carries the field count, e.g. "Fields(4)", even when fewer entries end
    // up under it.
    TZKSRepoLabel* label = AddRepoLabel(QStringLiteral("Fields(") + QString::number(n) + u')');
    // One slot per field index, all null at first; a slot is filled either by an existing child
    // entry or by a new item below.
    QVarLengthArray<TZKSupportRepoCompRef*, 32> byIndex(n);
    std::fill(byIndex.begin(), byIndex.end(), nullptr);
    int count = 0;
    QList<TZKSupportRepoCompRef*>& children = FRepoComponent->ItemList();
    // Walking backwards lets removeAt(i) drop a child without shifting the entries not yet
    // visited.
    for (qsizetype i = children.size() - 1; i >= 0; --i) {
        TZKSupportRepoCompRef* child = children.at(i);
        auto* field = qobject_cast<TField*>(child ? child->AppComponent() : nullptr);
        if (!field || field->DataSet() != ds)
            continue;
        const int index = field->Index();
        // A second child for an index already taken is also left in place, so each index gets at
        // most one entry.
        if (index < 0 || index >= n || byIndex[index])
            continue;  // not one of the data set's fields now: it stays where it is
        children.removeAt(i);
        child->ToolAdd(new TZKVAMOInspTObject(child));
        byIndex[index] = child;
        ++count;
    }
    // Example: n = 3 and the children hold fields with indexes 2 and 0, so count is 2 and only
    // index 1 gets a new item.
    if (count != n) {
        for (int i = 0; i < n; ++i) {
            if (byIndex[i]) {
                GlobalLogger().Debug(QStringLiteral("Assigned"));
                continue;
            }
            GlobalLogger().Debug(QStringLiteral("Not Assigned"));
            // A new item is made for each field no child was found for, with its own "Object Plus"
            // tool.
            auto* ref = new TZKSupportRepoItem(ds->Fields()->Fields(i));
            ref->ToolAdd(new TZKVAMOInspTObject(ref));
            // The root's dictionary owns the reference; one it refuses is not kept.
            if (FRepoRoot && FRepoRoot->AddFolderChild(ref))
                byIndex[i] = ref;
            else
                ref->Free();
        }
    }
    // The filled slots go to the front of the label's items in index order, ahead of anything
    // already there; slots left null because the root refused the item are skipped.
    QList<TZKSupportRepoCompRef*>& items = label->ItemList();
    int at = 0;
    for (TZKSupportRepoCompRef* ref : byIndex)
        if (ref)
            items.insert(at++, ref);
    GlobalLogger().Debug(QStringLiteral("Field count = ") + QString::number(label->ItemCount()));
}

// Called when the tool's UI is needed; the instance is created through TZKCVToolInstance::Create
// for this inspect tool.
TZKVAMOPluginToolInstance* TZKVAMOInspTDataSetGrid::InitToolUI(TZKVAMOInspectorCVInfo* AInspectorCVInfo)
{
    return TZKCVToolInstance::Create<TZKVAMOToolInstTDataSetGrid>(this, AInspectorCVInfo);
}

// ---------------------------------------------------------------- tool

TZKVAMOToolInstTDataSetGrid::~TZKVAMOToolInstTDataSetGrid()
{
    // The navigator's callbacks, the export event and the state-change event all reach this
    // instance, so each is unhooked before anything is torn down; otherwise an event raised during
    // teardown could run on a destroyed object.
    if (FNavigator) {
        FNavigator->BeforeAction = nullptr;
        FNavigator->AfterAction = nullptr;
    }
    if (FDG)
        FDG->SetOnExported(nullptr);
    if (FDG && FDG->DataSource())
        FDG->DataSource()->SetOnStateChange(TNotifyEvent());
    if (FNavigator)
        FNavigator->SetDataSource(nullptr);
    if (FBindSource)
        FBindSource->SetDataSet(nullptr);
    // FDG is a plain pointer owned by this instance; it is deleted last because the unhooking
    // above goes through it.
    delete FDG;
    FDG = nullptr;
}

QString TZKVAMOToolInstTDataSetGrid::StateName(int AState)
{
    // Indexed by the data-set state value, so the order of the names follows the order of the
    // states; e.g. 1 gives "Browsing".
    static const char* const names[] = {"Not active", "Browsing",   "Editing",     "Inserting",     "Set Key",
                                        "Calc Fields", "Filter",    "New Value",   "Old Value",     "Curr Value",
                                        "Block Read",  "Internal Calc", "Opening"};
    // A state outside the table gives an empty status text.
    if (AState < 0 || AState >= int(std::size(names)))
        return QString();
    return QString::fromLatin1(names[AState]);
}

void TZKVAMOToolInstTDataSetGrid::InitToolInstance()
{
    // The status callback is taken once and handed to the grid, which uses it for its own
    // messages.
    const TZKCVToolPageStatusMessage status = StatusMessageProc();
    // Both lambdas capture this; the "Export..." one checks FDG because the grid is built after
    // the buttons.
    ToolBar()->NewButton(QStringLiteral("Open DS"), [this] { OpenDSClick(); });
    ToolBar()->NewButton(QStringLiteral("Export..."), [this] {
        if (FDG)
            FDG->ExportChoosingFormat();
    });
    ToolBar()->HelpLinkSet(KestrinHelpLink(QStringLiteral("/kestrin/inspectors/dataset-grid.html")));
    // The navigator is owned by FOwner; FNavigator is a QPointer, so it becomes null if the owner
    // frees it first.
    auto* navigator = new TBindNavigator(FOwner);
    FNavigator = navigator;
    navigator->Widget()->setAccessibleName(QStringLiteral("Navigator"));
    ToolBar()->AddCustomControl(navigator, 1);
    // Every navigator action passes through BeforeNavigate and AfterNavigate, which pair up
    // through FNavStep.
    navigator->BeforeAction = [this](TBindNavigator::TNavigateButton AButton) { return BeforeNavigate(AButton); };
    navigator->AfterAction = [this](TBindNavigator::TNavigateButton AButton, const QString& AError) {
        AfterNavigate(AButton, AError);
    };
    // RecordExportsThrough makes each confirmed export a step of this tool.
    FDG = new TZKCVDataGrid(ToolArea(), status);
    FDG->RecordExportsThrough(this);
    // Grid() is null when building the grid failed, so the name is set only when one exists.
    if (FDG->Grid())
        FDG->Grid()->Widget()->setAccessibleName(DisplayName());
    FBindSource = new TBindSourceDB(FOwner);
    // A component that is not a data set binds everything to none.
    AssignDataSet(qobject_cast<TDataSet*>(ToolInfo() ? ToolInfo()->AppComponent() : nullptr));
}

void TZKVAMOToolInstTDataSetGrid::AssignDataSet(TDataSet* ADataSet)
{
    // FDG is dereferenced without a check, so this needs InitToolInstance to have built it. The
    // grid is bound first because its data source is what the state-change hook below attaches to.
    FDG->AssignGrid(ADataSet);
    if (FBindSource)
        FBindSource->SetDataSet(ADataSet);
    if (FNavigator)
        FNavigator->SetDataSource(FBindSource);
    // The handler is found by name, which is why DataSourceStateChange is Q_INVOKABLE.
    if (TDataSource* source = FDG->DataSource())
        source->SetOnStateChange(MakeMethod(this, "DataSourceStateChange"));
    ShowState();
}

void TZKVAMOToolInstTDataSetGrid::DataSourceStateChange(TObject*)
{
    ShowState();
}

void TZKVAMOToolInstTDataSetGrid::ShowState()
{
    TDataSource* source = FDG ? FDG->DataSource() : nullptr;
    // With no data source the state is taken as dsInactive, so the line reads "Not active" and
    // "Open DS" stays enabled.
    const TDataSet::TDataSetState state = source ? source->State() : TDataSet::dsInactive;
    StatusMessageSet(StateName(state));
    // "Open DS" is offered while there is something to open.
    if (TTMSFNCToolBarButton* open = ToolBar()->ButtonByName(QStringLiteral("Open DS")))
        open->SetEnabled(state == TDataSet::dsInactive);
}

TDataSet* TZKVAMOToolInstTDataSetGrid::LiveDataSet() const
{
    auto* ds = qobject_cast<TDataSet*>(ToolInfo() ? ToolInfo()->AppComponent() : nullptr);
    // Null both when the component is not a data set and while it is being destroyed, so actions
    // never reach a dying data set.
    return ds && !ds->IsDestroying() ? ds : nullptr;
}

void TZKVAMOToolInstTDataSetGrid::OpenDSClick()
{
    TDataSet* ds = LiveDataSet();
    if (!ds) {
        StatusMessageSet(QStringLiteral(" Component is no longer available"));
        return;
    }
    // An already open data set is left as is and no step is recorded.
    if (ds->Active())
        return;
    // The step is created before any question so it also records a refusal.
    std::unique_ptr<TZKSSessionStepAction> step = NewAction(QStringLiteral("Open DS"));
    QString reconnected;
    // Only data sets with a connection object are checked; any other one is opened directly.
    auto* fd = qobject_cast<TFDDataSet*>(ds);
    TFDConnection* conn = fd ? fd->ConnectionObject() : nullptr;
    if (conn && !conn->Connected()) {
        // Opening would connect what the application closed: never without the user.
        QPointer<TZKVAMOToolInstTDataSetGrid> self(this);
        QPointer<TDataSet> guard(ds);
        const QString connName = conn->Name();
        TZKChangeQuestion q;
        q.Title = DisplayName();
        q.Instruction = QStringLiteral("The application has closed this data set's connection");
        q.Content = QStringLiteral("Opening %1 connects %2 again, on the application's behalf.").arg(ds->Name(), connName);
        q.OkCaption = QStringLiteral("Connect and Open");
        const bool agreed = ZKAskBeforeChange(FOwner, q);
        // If this instance went away the step is dropped unrecorded, since recording needs this
        // instance.
        if (!self)
            return;
        step->SetChangesData(true);
        step->SetDetails(QStringLiteral("The connection %1 was closed").arg(connName));
        // A refusal and a data set that vanished during the dialog are both recorded, with
        // different outcomes.
        if (!agreed || !guard) {
            const QString why = guard ? QStringLiteral("Not opened: the connection is closed and was left closed")
                                      : QStringLiteral(" Component is no longer available");
            StatusMessageSet(why);
            RecordAction(std::move(step), agreed ? why : QStringLiteral("Cancelled by the user; not opened"));
            return;
        }
        // The start time is reset after the dialog so the step's time leaves out the wait for the
        // user.
        step->SetStartDTS(Now());
        reconnected = QStringLiteral(" after connecting ") + connName + QStringLiteral(" again");
    }
    try {
        // Opening raises a state change, so ShowState has already updated the status line when
        // this returns.
        ds->SetActive(true);
    } catch (const std::exception& E) {
        GlobalLogger().Debug(QStringLiteral("Open DS failed: ") + ExceptionMessage(E));
        StatusMessageSet(QStringLiteral("Could not open the data set: ") + ExceptionMessage(E));
        RecordAction(std::move(step), QStringLiteral("Could not open the data set: ") + ExceptionMessage(E));
        return;
    }
    // Example: 12 records after reconnecting Conn1 gives "Opened: 12 records after connecting
    // Conn1 again". Only that case overwrites the state shown by ShowState.
    const QString outcome = QStringLiteral("Opened: %1 records").arg(ds->RecordCount()) + reconnected;
    if (!reconnected.isEmpty())
        StatusMessageSet(outcome);
    RecordAction(std::move(step), outcome);
}

namespace {
// Null shows as "NULL", so it is told apart from an empty string.
QString ValueText(const QVariant& AValue)
{
    return AValue.isNull() ? QStringLiteral("NULL") : AValue.toString();
}

// An empty name means the action is not recorded: BeforeNavigate lets it run without a step.
QString NavActionName(TBindNavigator::TNavigateButton AButton)
{
    switch (AButton) {
    case TBindNavigator::nbInsert: return QStringLiteral("Insert");
    case TBindNavigator::nbDelete: return QStringLiteral("Delete");
    case TBindNavigator::nbEdit: return QStringLiteral("Edit");
    case TBindNavigator::nbPost: return QStringLiteral("Post");
    case TBindNavigator::nbCancel: return QStringLiteral("Cancel");
    default: return QString();  // moving the cursor and refreshing change nothing
    }
}

// Values are stored by FieldNo; fields with a negative FieldNo are skipped. The list grows to the
// largest FieldNo + 1, e.g. FieldNos 1 and 3 give four slots with 0 and 2 left empty.
TRecordValues CurrentValues(const TDataSet* ADataSet)
{
    TRecordValues values;
    for (const TField* f : ADataSet->Fields()->List()) {
        if (f->FieldNo() < 0)
            continue;
        if (values.size() <= f->FieldNo())
            values.resize(f->FieldNo() + 1);
        values[f->FieldNo()] = f->Value();
    }
    return values;
}
}  // namespace

// Values are looked up by FieldNo, matching CurrentValues and RecordValues; e.g. "ID=7, Name=Ann,
// Note=NULL".
QString TZKVAMOToolInstTDataSetGrid::RecordText(const TDataSet* ADataSet, const TRecordValues& AValues)
{
    QStringList parts;
    for (const TField* f : ADataSet->Fields()->List())
        if (f->FieldNo() >= 0)
            parts << f->FieldName() + u'=' + ValueText(AValues.value(f->FieldNo()));
    return parts.join(QStringLiteral(", "));
}

QString TZKVAMOToolInstTDataSetGrid::ChangedFields(const TDataSet* ADataSet, const TRecordValues& AOld, const TRecordValues& ANew)
{
    QStringList lines;
    for (const TField* f : ADataSet->Fields()->List()) {
        const int no = f->FieldNo();
        if (no < 0)
            continue;
        const QVariant a = AOld.value(no), b = ANew.value(no);
        // Nullness is compared first, so a change between null and a value is listed even where
        // the two values compare equal.
        if (a.isNull() != b.isNull() || a != b)
            lines << f->FieldName() + QStringLiteral(": ") + ValueText(a) + QStringLiteral(" -> ") + ValueText(b);
    }
    // Example: one changed field gives "Name: Ann -> Anna"; identical records give "No field
    // changed".
    return lines.isEmpty() ? QStringLiteral("No field changed") : lines.join(u'\n');
}

// Example: key fields ID and Line give "ID=7, Line=2"; with no key field the record number gives
// "#7".
QString TZKVAMOToolInstTDataSetGrid::RecordKey(const TDataSet* ADataSet) const
{
    QStringList parts;
    for (const TField* f : ADataSet->Fields()->List())
        if (f->ProviderFlags().testFlag(TField::pfInKey))
            parts << f->FieldName() + u'=' + ValueText(f->Value());
    if (!parts.isEmpty())
        return parts.join(QStringLiteral(", "));
    return QStringLiteral("#%1").arg(ADataSet->RecNo());
}

bool TZKVAMOToolInstTDataSetGrid::BeforeNavigate(TBindNavigator::TNavigateButton AButton)
{
    // A step left over from an action that never reached AfterNavigate is dropped here.
    FNavStep.reset();
    const QString name = NavActionName(AButton);
    TDataSet* ds = LiveDataSet();
    if (name.isEmpty() || !ds)
        return true;
    // State, key and old values are taken before the action changes them; AfterNavigate reads them
    // back.
    FNavState = ds->State();
    FNavKey = RecordKey(ds);
    FNavOld.clear();
    // RecNo counts from 1 and RecordValues from 0; old values are kept only for a delete or while
    // editing.
    const int row = ds->RecNo() - 1;
    if (row >= 0 && row < ds->RecordCount() && (AButton == TBindNavigator::nbDelete || FNavState == TDataSet::dsEdit))
        FNavOld = ds->RecordValues(row);
    // Only Post and Delete are marked as changing data.
    const bool changes = AButton == TBindNavigator::nbPost || AButton == TBindNavigator::nbDelete;
    std::unique_ptr<TZKSSessionStepAction> step = NewAction(name, QString(), changes, true);
    if (AButton == TBindNavigator::nbDelete) {
        // Returning before FNavStep is set means this delete records no step.
        if (ds->State() != TDataSet::dsBrowse || ds->IsEmpty())
            return true;  // nothing to delete: the data set says so itself
        QPointer<TZKVAMOToolInstTDataSetGrid> self(this);
        // The dialog runs the event loop: what the step says is taken before it.
        const QString record = RecordText(ds, FNavOld);
        step->SetDetails(QStringLiteral("Record ") + FNavKey + QStringLiteral(": ") + record);
        TZKChangeQuestion q;
        q.Title = DisplayName();
        q.Instruction = QStringLiteral("Delete this record from the application's data?");
        q.Content = QStringLiteral("%1, %2\n%3").arg(ds->Name(), FNavKey, record);
        if (qobject_cast<TFDDataSet*>(ds))
            q.Content += QStringLiteral("\n\nThe row is also deleted from its database table.");
        q.OkCaption = QStringLiteral("Delete");
        const bool agreed = ZKAskBeforeChange(FOwner, q);
        // If this instance went away, false keeps the delete from going on and the step is
        // dropped.
        if (!self)
            return false;
        // A refusal is recorded as its own step and false keeps the record.
        if (!agreed) {
            StatusMessageSet(QStringLiteral("Not deleted: cancelled"));
            RecordAction(std::move(step), QStringLiteral("Cancelled by the user; not deleted"));
            return false;
        }
        step->SetStartDTS(Now());
    }
    // Kept for AfterNavigate, which records it whether the action succeeded or failed.
    FNavStep = std::move(step);
    return true;
}

void TZKVAMOToolInstTDataSetGrid::AfterNavigate(TBindNavigator::TNavigateButton AButton, const QString& AError)
{
    // Only actions BeforeNavigate stored a step for are recorded; moving it out leaves FNavStep
    // empty for the next action.
    if (!FNavStep)
        return;
    std::unique_ptr<TZKSSessionStepAction> step = std::move(FNavStep);
    TDataSet* ds = LiveDataSet();
    // If the data set is gone the step is still recorded, without details.
    if (ds) {
        switch (AButton) {
        case TBindNavigator::nbPost:
            // After a failed post the old values are compared with themselves, so the details read
            // "No field changed".
            if (FNavState == TDataSet::dsEdit)
                step->SetDetails(QStringLiteral("Record ") + FNavKey + u'\n'
                                 + ChangedFields(ds, FNavOld, AError.isEmpty() ? CurrentValues(ds) : FNavOld));
            else if (FNavState == TDataSet::dsInsert)
                step->SetDetails(QStringLiteral("New record: ") + RecordText(ds, CurrentValues(ds)));
            break;
        case TBindNavigator::nbEdit:
            // The key is read after Edit, from the record now being edited.
            step->SetDetails(QStringLiteral("Record ") + RecordKey(ds));
            break;
        case TBindNavigator::nbCancel:
            if (FNavState == TDataSet::dsEdit || FNavState == TDataSet::dsInsert)
                step->SetDetails(QStringLiteral("Unposted changes dropped (") + FNavKey + u')');
            break;
        default:
            break;
        }
    }
    // The outcome is "Done", or "Failed: " followed by the navigator's error.
    RecordAction(std::move(step), AError.isEmpty() ? QStringLiteral("Done") : QStringLiteral("Failed: ") + AError);
}
