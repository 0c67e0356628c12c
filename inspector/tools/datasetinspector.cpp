#include "inspector/tools/datasetinspector.h"

#include "inspector/core/logger.h"
#include "inspector/tools/datagrid.h"
#include "inspector/tools/objectinspector.h"
#include "platform/data/bind.h"
#include "platform/data/db.h"
#include "platform/widgets/fncgrid.h"

#include <QVarLengthArray>

REGISTER_CLASS(TZKVAMOTxTDataSet, "FMX.ZK.DataSetInspector");
KESTRIN_REGISTER_TRANSFORM(5, TZKVAMOTxTDataSet);

// ---------------------------------------------------------------- transform

TZKVAMOTxTDataSet::TZKVAMOTxTDataSet() : TZKVAMOPluginTransform(&TDataSet::staticMetaObject) {}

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
    TZKSRepoLabel* label = AddRepoLabel(QStringLiteral("Fields(") + QString::number(n) + u')');
    QVarLengthArray<TZKSupportRepoCompRef*, 32> byIndex(n);
    std::fill(byIndex.begin(), byIndex.end(), nullptr);
    int count = 0;
    QList<TZKSupportRepoCompRef*>& children = FRepoComponent->ItemList();
    for (qsizetype i = children.size() - 1; i >= 0; --i) {
        TZKSupportRepoCompRef* child = children.at(i);
        auto* field = qobject_cast<TField*>(child ? child->AppComponent() : nullptr);
        if (!field || field->DataSet() != ds)
            continue;
        const int index = field->Index();
        if (index < 0 || index >= n || byIndex[index])
            continue;  // not one of the data set's fields now: it stays where it is
        children.removeAt(i);
        child->ToolAdd(new TZKVAMOInspTObject(child));
        byIndex[index] = child;
        ++count;
    }
    if (count != n) {
        for (int i = 0; i < n; ++i) {
            if (byIndex[i]) {
                GlobalLogger().Debug(QStringLiteral("Assigned"));
                continue;
            }
            GlobalLogger().Debug(QStringLiteral("Not Assigned"));
            auto* ref = new TZKSupportRepoItem(ds->Fields()->Fields(i));
            ref->ToolAdd(new TZKVAMOInspTObject(ref));
            // The root's dictionary owns the reference; one it refuses is not kept.
            if (FRepoRoot && FRepoRoot->AddFolderChild(ref))
                byIndex[i] = ref;
            else
                ref->Free();
        }
    }
    QList<TZKSupportRepoCompRef*>& items = label->ItemList();
    int at = 0;
    for (TZKSupportRepoCompRef* ref : byIndex)
        if (ref)
            items.insert(at++, ref);
    GlobalLogger().Debug(QStringLiteral("Field count = ") + QString::number(label->ItemCount()));
}

TZKVAMOPluginToolInstance* TZKVAMOInspTDataSetGrid::InitToolUI(TZKVAMOInspectorCVInfo* AInspectorCVInfo)
{
    return TZKCVToolInstance::Create<TZKVAMOToolInstTDataSetGrid>(this, AInspectorCVInfo);
}

// ---------------------------------------------------------------- tool

TZKVAMOToolInstTDataSetGrid::~TZKVAMOToolInstTDataSetGrid()
{
    if (FDG && FDG->DataSource())
        FDG->DataSource()->SetOnStateChange(TNotifyEvent());
    if (FNavigator)
        FNavigator->SetDataSource(nullptr);
    if (FBindSource)
        FBindSource->SetDataSet(nullptr);
    delete FDG;
    FDG = nullptr;
}

QString TZKVAMOToolInstTDataSetGrid::StateName(int AState)
{
    static const char* const names[] = {"Not active", "Browsing",   "Editing",     "Inserting",     "Set Key",
                                        "Calc Fields", "Filter",    "New Value",   "Old Value",     "Curr Value",
                                        "Block Read",  "Internal Calc", "Opening"};
    if (AState < 0 || AState >= int(std::size(names)))
        return QString();
    return QString::fromLatin1(names[AState]);
}

void TZKVAMOToolInstTDataSetGrid::InitToolInstance()
{
    const TZKCVToolPageStatusMessage status = StatusMessageProc();
    ToolBar()->NewButton(QStringLiteral("Open DS"), [this] { OpenDSClick(); });
    ToolBar()->HelpLinkSet(KestrinHelpLink(QStringLiteral("/kestrin/inspectors/dataset-grid.html")));
    auto* navigator = new TBindNavigator(FOwner);
    FNavigator = navigator;
    navigator->Widget()->setAccessibleName(QStringLiteral("Navigator"));
    ToolBar()->AddCustomControl(navigator, 1);
    FDG = new TZKCVDataGrid(ToolArea(), status);
    if (FDG->Grid())
        FDG->Grid()->Widget()->setAccessibleName(DisplayName());
    FBindSource = new TBindSourceDB(FOwner);
    AssignDataSet(qobject_cast<TDataSet*>(ToolInfo() ? ToolInfo()->AppComponent() : nullptr));
}

void TZKVAMOToolInstTDataSetGrid::AssignDataSet(TDataSet* ADataSet)
{
    FDG->AssignGrid(ADataSet);
    if (FBindSource)
        FBindSource->SetDataSet(ADataSet);
    if (FNavigator)
        FNavigator->SetDataSource(FBindSource);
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
    StatusMessageSet(StateName(source ? source->State() : TDataSet::dsInactive));
}

void TZKVAMOToolInstTDataSetGrid::OpenDSClick()
{
    auto* ds = qobject_cast<TDataSet*>(ToolInfo() ? ToolInfo()->AppComponent() : nullptr);
    if (!ds || ds->IsDestroying()) {
        StatusMessageSet(QStringLiteral(" Component is no longer available"));
        return;
    }
    try {
        ds->SetActive(true);
    } catch (const std::exception& E) {
        GlobalLogger().Debug(QStringLiteral("Open DS failed: ") + ExceptionMessage(E));
        StatusMessageSet(QStringLiteral("Could not open the data set: ") + ExceptionMessage(E));
    }
}
