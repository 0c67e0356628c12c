/*
 * Shows a Qt item model's top-level rows in the inspector's data grid. The transform adds the
 * "Model Grid" tool only to repository components whose inspected object is a QAbstractItemModel.
 * The tool instance builds a TZKCVDataGrid, wraps the model in a TZKSModelCellSource and hands
 * that source to the grid. The source answers the grid's header, cell and fetch queries straight
 * from the model, and turns the model's signals into grid resets, appends or row updates. The tool
 * owns both the source and the grid, and its destructor detaches them before freeing them.
 */
#include "inspector/tools/modelinspector.h"

#include "inspector/core/logger.h"
#include "inspector/repository/qtobjects.h"
#include "inspector/tools/datagrid.h"

#include <QAbstractItemModel>

REGISTER_CLASS(TZKVAMOTxTItemModel, "FMX.ZK.ModelInspector");
KESTRIN_REGISTER_TRANSFORM(7, TZKVAMOTxTItemModel);

// ---------------------------------------------------------------- cells

TZKSModelCellSource::TZKSModelCellSource(QAbstractItemModel* AModel, TTMSFNCGrid* AGrid) : FModel(AModel), FGrid(AGrid)
{
    // With no model the source makes no connections, and every query answers empty through the
    // FModel checks.
    if (!AModel)
        return;
    // A structural change other than a top-level append cannot be patched row by row, so each of
    // these signals resets the whole grid. The model's destruction also resets it, so the grid
    // rereads a source that answers empty once FModel is cleared.
    connect(AModel, &QAbstractItemModel::modelReset, this, &TZKSModelCellSource::Reset);
    connect(AModel, &QAbstractItemModel::layoutChanged, this, &TZKSModelCellSource::Reset);
    connect(AModel, &QAbstractItemModel::headerDataChanged, this, &TZKSModelCellSource::Reset);
    connect(AModel, &QAbstractItemModel::columnsInserted, this, &TZKSModelCellSource::Reset);
    connect(AModel, &QAbstractItemModel::columnsRemoved, this, &TZKSModelCellSource::Reset);
    connect(AModel, &QAbstractItemModel::rowsRemoved, this, &TZKSModelCellSource::Reset);
    connect(AModel, &QAbstractItemModel::rowsMoved, this, &TZKSModelCellSource::Reset);
    connect(AModel, &QObject::destroyed, this, &TZKSModelCellSource::Reset);
    // Inserts under a child index are ignored because only top-level rows are shown. rowsInserted
    // arrives after the insert, so rowCount already counts the new rows. Example: a model of 100
    // rows that fetches 50 more reports ALast = 149 with rowCount() = 150, so the grid only
    // appends; an insert at row 10 resets it.
    connect(AModel, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& AParent, int, int ALast) {
        if (AParent.isValid() || !FGrid)
            return;
        // Rows fetched or added at the end keep the view's place; others move every row after.
        if (FModel && ALast == FModel->rowCount() - 1)
            FGrid->SourceRowsAppended(SourceRowCount());
        else
            FGrid->SourceReset();
    });
    // Only a change whose top-left cell is top-level reaches the grid, and only as a row range;
    // the range's columns are not passed on.
    connect(AModel, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& ATopLeft, const QModelIndex& ABottomRight) {
        if (FGrid && !ATopLeft.parent().isValid())
            FGrid->SourceRowsChanged(ATopLeft.row(), ABottomRight.row());
    });
}

// A grid that is already destroyed is skipped through the QPointer.
void TZKSModelCellSource::Reset()
{
    if (FGrid)
        FGrid->SourceReset();
}

int TZKSModelCellSource::SourceColumnCount() const
{
    return FModel ? FModel->columnCount() : 0;
}

int TZKSModelCellSource::SourceRowCount() const
{
    return FModel ? FModel->rowCount() : 0;
}

QString TZKSModelCellSource::SourceHeader(int ACol) const
{
    if (!FModel)
        return QString();
    // When the model gives no header, the column is labelled with its 1-based number, so column 0
    // shows as 1.
    const QVariant header = FModel->headerData(ACol, Qt::Horizontal, Qt::DisplayRole);
    return header.isValid() ? header.toString() : QString::number(ACol + 1);
}

QString TZKSModelCellSource::SourceCell(int ACol, int ARow) const
{
    // A gone model or negative or out-of-range coordinates give an empty string without asking the
    // model for an index.
    if (!FModel || ARow < 0 || ACol < 0 || ARow >= FModel->rowCount() || ACol >= FModel->columnCount())
        return QString();
    return FModel->data(FModel->index(ARow, ACol), Qt::DisplayRole).toString();
}

bool TZKSModelCellSource::SourceCellIsNull(int ACol, int ARow) const
{
    // Tells a missing value apart from an empty string: an invalid or null DisplayRole counts as
    // NULL, while an out-of-range cell does not.
    if (!FModel || ARow < 0 || ACol < 0 || ARow >= FModel->rowCount() || ACol >= FModel->columnCount())
        return false;
    const QVariant v = FModel->data(FModel->index(ARow, ACol), Qt::DisplayRole);
    return !v.isValid() || v.isNull();
}

bool TZKSModelCellSource::SourceCanFetchMore() const
{
    return FModel && FModel->canFetchMore(QModelIndex());
}

void TZKSModelCellSource::SourceFetchMore()
{
    // More rows are loaded only when the grid asks, and only while the model reports more
    // top-level rows to fetch.
    if (FModel && FModel->canFetchMore(QModelIndex()))
        FModel->fetchMore(QModelIndex());
}

// ---------------------------------------------------------------- transform

TZKVAMOTxTItemModel::TZKVAMOTxTItemModel() : TZKVAMOPluginTransform(&QAbstractItemModel::staticMetaObject) {}

void TZKVAMOTxTItemModel::DoTransform()
{
    // The tool is added only when the object behind the component is an item model, so other
    // objects get no Model Grid.
    if (FRepoComponent && qobject_cast<QAbstractItemModel*>(InspectedObject(FRepoComponent->AppComponent())))
        FRepoComponent->ToolAdd(new TZKVAMOInspItemModel(FRepoComponent));
}

TZKVAMOPluginToolInstance* TZKVAMOInspItemModel::InitToolUI(TZKVAMOInspectorCVInfo* AInspectorCVInfo)
{
    return TZKCVToolInstance::Create<TZKVAMOToolInstItemModel>(this, AInspectorCVInfo);
}

// ---------------------------------------------------------------- tool

TZKVAMOToolInstItemModel::~TZKVAMOToolInstItemModel()
{
    // The grid drops its export callback and its source before the source is freed, so it never
    // calls into a destroyed source; the grid itself is deleted last.
    if (FDG) {
        FDG->SetOnExported(nullptr);
        FDG->AssignSource(nullptr);
    }
    FSource.reset();
    delete FDG;
    FDG = nullptr;
}

void TZKVAMOToolInstItemModel::InitToolInstance()
{
    const TZKCVToolPageStatusMessage status = StatusMessageProc();
    // The button checks FDG at click time because the grid is created after the button.
    ToolBar()->NewButton(QStringLiteral("Export..."), [this] {
        if (FDG)
            FDG->ExportChoosingFormat();
    });
    FDG = new TZKCVDataGrid(ToolArea(), status);
    FDG->RecordExportsThrough(this);
    // A missing tool info or component gives a null model; the source is still made and answers
    // empty.
    auto* model = qobject_cast<QAbstractItemModel*>(InspectedObject(ToolInfo() ? ToolInfo()->AppComponent() : nullptr));
    // The source is made only when the grid has a grid widget; otherwise FSource stays empty.
    if (FDG->Grid()) {
        FDG->Grid()->Widget()->setAccessibleName(DisplayName());
        FSource = std::make_unique<TZKSModelCellSource>(model, FDG->Grid());
        FDG->AssignSource(FSource.get());
    }
    if (!model)
        StatusMessageSet(QStringLiteral(" Component is no longer available"));
}
