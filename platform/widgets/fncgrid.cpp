/*
 * Shows a table of text cells in a QTableView through TGridModel, which reads either the grid's
 * own cell store or an attached cell source, and implements TTMSFNCGridDatabaseAdapter, a cell
 * source that shows a data set's records as rows and its fields as columns. The adapter's Sync
 * compares the data set with what it last showed and calls the grid's SourceReset,
 * SourceRowsAppended, SourceRowsChanged and SourceFocusRow; inside BeginUpdate these are deferred
 * and applied at the outermost EndUpdate. FSyncing flags on both sides stop view signals caused by
 * these calls from echoing back as user actions. Column widths are fitted to content unless the
 * source or the user set them, and cells export to CSV, HTML and XML through a temporary file.
 */
#include "platform/widgets/fncgrid.h"

#include "platform/widgets/fncutils.h"

#include <QAbstractTableModel>
#include <QFileInfo>
#include <QHeaderView>
#include "platform/rtl/outputfile.h"
#include <QScopedValueRollback>
#include <QTableView>
#include <QXmlStreamWriter>

REGISTER_CLASS(TTMSFNCGridMouseOptions, "platform.widgets.grid");
REGISTER_CLASS(TTMSFNCGridColumnSizeOptions, "platform.widgets.grid");
REGISTER_CLASS(TTMSFNCGridOptions, "platform.widgets.grid");
REGISTER_CLASS(TTMSFNCGridCellLayout, "platform.widgets.grid");
REGISTER_CLASS(TTMSFNCGrid, "platform.widgets.grid");
REGISTER_CLASS(TTMSFNCGridDatabaseAdapterColumn, "platform.widgets.griddatabaseadapter");
REGISTER_CLASS(TTMSFNCGridDatabaseAdapter, "platform.widgets.griddatabaseadapter");
REGISTER_EVENT_TYPE(TTMSFNCGridCellLayoutEvent);

// ---------------------------------------------------------------- options

void TTMSFNCGridMouseOptions::SetColumnSizing(bool A)
{
    // The grid sets OnChange to reapply the header's resize mode.
    FColumnSizing = A;
    if (OnChange)
        OnChange();
}

TTMSFNCGridOptions::TTMSFNCGridOptions()
    : FMouse(new TTMSFNCGridMouseOptions), FColumnSize(new TTMSFNCGridColumnSizeOptions)
{
}

TTMSFNCGridOptions::~TTMSFNCGridOptions()
{
    FMouse->Free();
    FColumnSize->Free();
}

TTMSFNCGridCellLayout::TTMSFNCGridCellLayout() : FFont(new TTMSFNCGraphicsFont) {}

TTMSFNCGridCellLayout::~TTMSFNCGridCellLayout()
{
    FFont->Free();
}

// Called before each layout handler call, so one cell's font settings do not carry over to the
// next.
void TTMSFNCGridCellLayout::Reset()
{
    FFont->SetName(QString());
    FFont->SetSize(0);
}

// ---------------------------------------------------------------- model

// The grid's cells as an item model. Row and column counts are the ones last announced (a reset
// or the grid's own size change), so that the view never hears of rows it was not told about.
class TGridModel : public QAbstractTableModel {
public:
    // The model is a QObject child of the grid and is deleted with it.
    explicit TGridModel(TTMSFNCGrid* AGrid) : QAbstractTableModel(AGrid), FGrid(AGrid) {}

    // A flat table: items have no children.
    int rowCount(const QModelIndex& AParent) const override { return AParent.isValid() ? 0 : FRows; }
    int columnCount(const QModelIndex& AParent) const override { return AParent.isValid() ? 0 : FColumns; }
    // Display and accessible text both come from Cells, which takes the column first. The font is
    // asked for only when a layout handler is set, so grids without one never call CellFont per
    // cell.
    QVariant data(const QModelIndex& AIndex, int ARole) const override
    {
        if (!FGrid || !AIndex.isValid())
            return {};
        switch (ARole) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return FGrid->Cells(AIndex.column(), AIndex.row());
        case Qt::FontRole:
            if (FGrid->FOnGetCellLayout.Assigned())
                return FGrid->CellFont(AIndex.column(), AIndex.row());
            return {};
        default:
            return {};
        }
    }
    // Only column headers have text; the grid hides the row header.
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override
    {
        if (!FGrid || AOrientation != Qt::Horizontal)
            return {};
        if (ARole == Qt::DisplayRole || ARole == Qt::AccessibleTextRole)
            return FGrid->ColumnHeader(ASection);
        return {};
    }
    // Cells are enabled and selectable but never editable.
    Qt::ItemFlags flags(const QModelIndex& AIndex) const override
    {
        return AIndex.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    // Counts are read inside the reset, so the view sees only the new ones; negative counts become
    // zero.
    void Reset()
    {
        beginResetModel();
        FRows = FGrid ? qMax(0, FGrid->RowCount()) : 0;
        FColumns = FGrid ? qMax(0, FGrid->ColumnCount()) : 0;
        endResetModel();
    }
    // Clipped to the announced rows: with 10 rows, Changed(8, 12) reports rows 8 to 9 and
    // Changed(12, 12) nothing. Without columns nothing is reported.
    void Changed(int AFirst, int ALast)
    {
        AFirst = qMax(0, AFirst);
        ALast = qMin(ALast, FRows - 1);
        if (AFirst <= ALast && FColumns > 0)
            Q_EMIT dataChanged(index(AFirst, 0), index(ALast, FColumns - 1));
    }
    // Growth is announced as an insert at the end, so the view keeps its scroll place and
    // selection: from 10 to 15 rows it announces rows 10 to 14. The same or fewer rows fall back
    // to a full reset.
    void Appended(int ARowCount)
    {
        if (ARowCount <= FRows) {
            Reset();
            return;
        }
        beginInsertRows(QModelIndex(), FRows, ARowCount - 1);
        FRows = ARowCount;
        endInsertRows();
    }
    // The view asks this when it nears the end; the source decides whether more rows can be
    // fetched.
    bool canFetchMore(const QModelIndex& AParent) const override
    {
        return !AParent.isValid() && FGrid && FGrid->FSource && FGrid->FSource->SourceCanFetchMore();
    }
    void fetchMore(const QModelIndex& AParent) override
    {
        if (!AParent.isValid() && FGrid && FGrid->FSource)
            FGrid->FSource->SourceFetchMore();
    }
    int Rows() const { return FRows; }
    // Called by the grid's destructor; afterwards data and header calls return empty values and
    // fetches do nothing.
    void Detach() { FGrid = nullptr; }

private:
    TTMSFNCGrid* FGrid;
    int FRows = 0;
    int FColumns = 0;
};

// ---------------------------------------------------------------- grid

TTMSFNCGrid::TTMSFNCGrid(TComponent* AOwner)
    : TTMSFNCCustomControl(AOwner, new QTableView), FOptions(new TTMSFNCGridOptions),
      FModel(new TGridModel(this)), FCellLayout(new TTMSFNCGridCellLayout)
{
    QTableView* v = View();
    v->setModel(FModel);
    // One row is selected at a time, and nothing is edited in place.
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setWordWrap(false);
    v->setTextElideMode(Qt::ElideRight);
    // Every row has the same height: the view never measures rows it does not show.
    v->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A column the user sizes keeps that width; a double click on its edge fits it.
    QObject::connect(v->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int ACol, int, int) {
        if (!FSizing)
            FUserSized.insert(ACol);
    });
    // Removes the view's own answer to a double click on a column edge, so only
    // FitColumnToContents answers it, with its own limits.
    QObject::disconnect(v->horizontalHeader(), SIGNAL(sectionHandleDoubleClicked(int)), v, nullptr);
    QObject::connect(v->horizontalHeader(), &QHeaderView::sectionHandleDoubleClicked, this,
                     [this](int ACol) { FitColumnToContents(ACol); });
    v->verticalHeader()->hide();
    v->horizontalHeader()->setHighlightSections(false);
    v->horizontalHeader()->setSectionsClickable(false);
    // Mouse events arrive at the viewport, not the view, so the viewport is watched for
    // context-menu requests.
    WatchContextMenu(v->viewport());
    FOptions->Mouse()->OnChange = [this] { ApplyOptions(); };
    // A width the user gives a column is passed to the source when the column-size options ask for
    // it; widths set while syncing are not passed back.
    connect(v->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int ACol, int, int ANewSize) {
        if (!FSyncing && FSource && !IsDestroying() && FOptions->ColumnSize()->SyncWithGrid())
            FSource->SourceColumnSized(ACol, ANewSize);
    });
    // A current-row change by the user is reported to the source; those made by SourceFocusRow run
    // with FSyncing set and are not echoed back.
    connect(v->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& ACurrent) {
        if (!FSyncing && !IsDestroying() && ACurrent.isValid())
            RunHandler([&] { ReportFocus(ACurrent.row()); });
    });
    ApplyOptions();
    v->setAccessibleName(QStringLiteral("Grid"));
    SetCanFocus(true);
    SetSize(400, 250);
}

TTMSFNCGrid::~TTMSFNCGrid()
{
    // The options callback captures the grid, so it is cleared before the options go. The model
    // lives until the base destructor deletes children, and detaching it keeps it from reading the
    // grid meanwhile. The source is only forgotten, never deleted.
    FOptions->Mouse()->OnChange = nullptr;
    FModel->Detach();
    FSource = nullptr;
    FOptions->Free();
    FCellLayout->Free();
}

QTableView* TTMSFNCGrid::View() const
{
    return W_<QTableView>();
}

void TTMSFNCGrid::UpdateAccessibleName()
{
    TTMSFNCCustomControl::UpdateAccessibleName();
    // An unnamed grid keeps "Grid" as its accessible name.
    if (Widget() && Name().isEmpty())
        Widget()->setAccessibleName(QStringLiteral("Grid"));
}

void TTMSFNCGrid::ApplyOptions()
{
    if (QTableView* v = View())
        v->horizontalHeader()->setSectionResizeMode(FOptions->Mouse()->ColumnSizing() ? QHeaderView::Interactive
                                                                                     : QHeaderView::Fixed);
}

// An attached source replaces the own store for counts, headers and cells; the own values stay
// stored and come back when the source is removed.
int TTMSFNCGrid::ColumnCount() const
{
    return FSource ? FSource->SourceColumnCount() : FOwnColumns;
}

int TTMSFNCGrid::RowCount() const
{
    return FSource ? FSource->SourceRowCount() : FOwnRows;
}

QString TTMSFNCGrid::ColumnHeader(int ACol) const
{
    if (FSource)
        return FSource->SourceHeader(ACol);
    return FOwnHeaders.value(ACol);
}

QString TTMSFNCGrid::Cells(int ACol, int ARow) const
{
    if (FSource)
        return FSource->SourceCell(ACol, ARow);
    // Row and column share one 64-bit key, the row in the upper half: row 2, column 5 gives
    // 0x0000000200000005. Unset cells read as empty text.
    return FOwnCells.value((quint64(quint32(ARow)) << 32) | quint32(ACol));
}

bool TTMSFNCGrid::CellIsNull(int ACol, int ARow) const
{
    // Cells of the own store are never NULL.
    return FSource && FSource->SourceCellIsNull(ACol, ARow);
}

void TTMSFNCGrid::SetColumnCount(int A)
{
    // Cells beyond the new count stay stored and show again when the count grows; the view resets
    // only when no source is attached.
    FOwnColumns = qMax(0, A);
    if (!FSource)
        SourceReset();
}

void TTMSFNCGrid::SetRowCount(int A)
{
    FOwnRows = qMax(0, A);
    if (!FSource)
        SourceReset();
}

void TTMSFNCGrid::SetColumnHeader(int ACol, const QString& AText)
{
    FOwnHeaders.insert(ACol, AText);
    // Header changes are announced at once, but not while updating.
    if (!FSource && FModel && !Updating())
        Q_EMIT FModel->headerDataChanged(Qt::Horizontal, ACol, ACol);
}

void TTMSFNCGrid::SetCells(int ACol, int ARow, const QString& AText)
{
    FOwnCells.insert((quint64(quint32(ARow)) << 32) | quint32(ACol), AText);
    // While updating this becomes a pending full reset.
    if (!FSource)
        SourceRowsChanged(ARow, ARow);
}

int TTMSFNCGrid::ColumnWidths(int ACol) const
{
    return View() ? View()->columnWidth(ACol) : 0;
}

void TTMSFNCGrid::SetColumnWidths(int ACol, int AWidth)
{
    // Marked as program sizing so the new width is not taken as the user's; the rollback restores
    // the flag on return.
    const QScopedValueRollback sizing(FSizing, true);
    if (View())
        View()->setColumnWidth(ACol, AWidth);
}

int TTMSFNCGrid::FocusedRow() const
{
    const QModelIndex i = View() ? View()->currentIndex() : QModelIndex();
    // -1 when no row is current.
    return i.isValid() ? i.row() : -1;
}

void TTMSFNCGrid::BeginUpdate()
{
    // Nested calls only count; painting stops at the first.
    if (FUpdateCount++ == 0 && View())
        View()->setUpdatesEnabled(false);
}

void TTMSFNCGrid::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate is ignored, and only the outermost one applies
    // what was deferred: the reset first, so the focused row is checked against the new row count,
    // then the focus, where -2 means none pending.
    if (FUpdateCount == 0 || --FUpdateCount > 0)
        return;
    if (FResetPending)
        SourceReset();
    if (FPendingFocus > -2)
        SourceFocusRow(FPendingFocus);
    if (View())
        View()->setUpdatesEnabled(true);
}

QFont TTMSFNCGrid::CellFont(int ACol, int ARow) const
{
    const QFont base = View() ? View()->font() : QFont();
    if (!FOnGetCellLayout.Assigned())
        return base;
    // One layout object serves all cells and is reset before each call; the handler gets the grid,
    // column, row and layout.
    FCellLayout->Reset();
    try {
        CallMethod(FOnGetCellLayout, Q_ARG(TObject*, const_cast<TTMSFNCGrid*>(this)), Q_ARG(int, ACol),
                   Q_ARG(int, ARow), Q_ARG(TTMSFNCGridCellLayout*, FCellLayout));
    } catch (const std::exception&) {
        return base;  // a failing handler leaves the cell as it is
    }
    // The handler's font settings are applied over the view's font.
    return FCellLayout->Font()->ToQFont(base);
}

void TTMSFNCGrid::SetCellSource(TTMSFNCGridCellSource* ASource)
{
    // Setting the same source again does nothing.
    if (FSource == ASource)
        return;
    FSource = ASource;
    SourceReset();
}

void TTMSFNCGrid::SourceReset()
{
    // While updating only a flag is set, so EndUpdate resets once for any number of calls.
    if (Updating()) {
        FResetPending = true;
        return;
    }
    FResetPending = false;
    if (!FModel || IsDestroying())
        return;
    // FSyncing keeps the view's signals during the reset, such as current-row and section-resize
    // changes, from reaching the source.
    const QScopedValueRollback guard(FSyncing, true);
    FModel->Reset();
    // Every reset refits all columns, which also forgets which columns the user sized.
    FitColumns();
}

void TTMSFNCGrid::SourceRowsChanged(int AFirst, int ALast)
{
    // Deferred single-row changes become a full reset, since the ranges are not kept.
    if (Updating()) {
        FResetPending = true;
        return;
    }
    if (FModel && !IsDestroying())
        FModel->Changed(AFirst, ALast);
}

void TTMSFNCGrid::SourceRowsAppended(int ARowCount)
{
    if (Updating()) {
        FResetPending = true;
        return;
    }
    if (!FModel || IsDestroying())
        return;
    const QScopedValueRollback guard(FSyncing, true);
    // Only the new rows are measured: growing from 200 to 400 rows measures rows 200 to 399, and
    // columns only widen.
    const int before = FModel->Rows();
    FModel->Appended(ARowCount);
    if (ARowCount > before)
        GrowColumns(before);
}

void TTMSFNCGrid::SourceFocusRow(int ARow)
{
    if (Updating()) {
        // Only the latest requested row is kept while updating.
        FPendingFocus = ARow;
        return;
    }
    // -2 marks that no focus is pending.
    FPendingFocus = -2;
    QTableView* v = View();
    if (!v || !FModel || IsDestroying())
        return;
    const QScopedValueRollback guard(FSyncing, true);
    // A row outside the announced rows, -1 included, or a grid without columns clears both the
    // selection and the current index.
    if (ARow < 0 || ARow >= FModel->Rows() || FModel->columnCount(QModelIndex()) == 0) {
        v->selectionModel()->clearSelection();
        v->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        return;
    }
    // The current column is kept so the cursor stays in its column when the row changes; with none
    // current, column 0.
    const int col = qMax(0, v->currentIndex().column());
    const QModelIndex target = FModel->index(ARow, col);
    if (v->currentIndex() != target)
        v->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Scrolls even when the row was current already, so it stays visible after a reset.
    v->scrollTo(target);
}

void TTMSFNCGrid::ReportFocus(int ARow)
{
    // Only a source hears of the user's row; the own store keeps no current row.
    if (FSource)
        FSource->SourceRowSelected(ARow);
}

namespace {
// Fitted columns stay between these widths; rows measured per batch of fetched rows.
constexpr int kMinFitWidth = 48;
constexpr int kMaxFitWidth = 320;
constexpr int kGrowRows = 200;
// A double click fits to at most this many rows read, and this width.
constexpr int kFitRows = 5000;
constexpr int kMaxDoubleClickWidth = 1200;
}  // namespace

// Width for the header and the rows from AFirst up to but excluding ALast: header text plus 16
// pixels, each cell's first 200 characters plus 12. All cells use the font of cell (0, 0), so a
// layout handler runs once, not per cell.
int TTMSFNCGrid::NeededWidth(int ACol, int AFirst, int ALast) const
{
    QTableView* v = View();
    if (!v)
        return 0;
    const QFontMetrics fm(CellFont(0, 0));
    const QFontMetrics hm(v->horizontalHeader()->font());
    int w = hm.horizontalAdvance(ColumnHeader(ACol)) + 16;
    for (int r = AFirst; r < ALast; ++r)
        w = qMax(w, fm.horizontalAdvance(Cells(ACol, r).left(200)) + 12);
    return w;
}

void TTMSFNCGrid::FitColumns()
{
    QTableView* v = View();
    if (!v)
        return;
    // Rows are as high as the first cell's font needs; columns as wide as the header and the
    // first rows need (not every row: a grid of many rows measures what it shows). Rows fetched
    // later widen them (GrowColumns).
    const QFontMetrics fm(CellFont(0, 0));
    // Row height is the font height plus 6 pixels.
    v->verticalHeader()->setDefaultSectionSize(fm.height() + 6);
    const QScopedValueRollback sizing(FSizing, true);
    // After a reset no column counts as user sized any more.
    FUserSized.clear();
    const int cols = ColumnCount();
    const int rows = qMin(RowCount(), 50);
    for (int c = 0; c < cols; ++c) {
        // A width the source gives wins over measuring.
        const int asked = FSource ? FSource->SourceColumnWidth(c) : 0;
        if (asked > 0) {
            v->setColumnWidth(c, asked);
            continue;
        }
        // Measured widths are clamped: a need of 20 gives 48, one of 500 gives 320.
        v->setColumnWidth(c, qBound(kMinFitWidth, NeededWidth(c, 0, rows), kMaxFitWidth));
    }
}

// Only widens. Columns the user or the source sized, and columns already 320 or wider, are left
// alone; a batch measures at most 200 rows, so appending from row 200 in a 1000-row grid measures
// rows 200 to 399.
void TTMSFNCGrid::GrowColumns(int AFirst)
{
    QTableView* v = View();
    if (!v)
        return;
    const QScopedValueRollback sizing(FSizing, true);
    const int last = qMin(RowCount(), AFirst + kGrowRows);
    for (int c = 0; c < ColumnCount(); ++c) {
        if (FUserSized.contains(c) || (FSource && FSource->SourceColumnWidth(c) > 0))
            continue;
        const int now = v->columnWidth(c);
        if (now >= kMaxFitWidth)
            continue;
        // Capped at 320 but not raised to 48, since a need below the current width changes
        // nothing.
        const int need = qMin(NeededWidth(c, AFirst, last), kMaxFitWidth);
        if (need > now)
            v->setColumnWidth(c, need);
    }
}

void TTMSFNCGrid::FitColumnToContents(int ACol)
{
    QTableView* v = View();
    if (!v || ACol < 0 || ACol >= ColumnCount())
        return;
    {
        const QScopedValueRollback sizing(FSizing, true);
        // Measures up to 5000 rows and allows up to 1200 pixels, wider than automatic fitting.
        v->setColumnWidth(ACol, qBound(kMinFitWidth, NeededWidth(ACol, 0, qMin(RowCount(), kFitRows)), kMaxDoubleClickWidth));
    }
    FUserSized.insert(ACol);  // the user's choice: rows fetched later leave it
}

QPoint TTMSFNCGrid::PopupKeyPosition() const
{
    QTableView* v = View();
    const QModelIndex current = v ? v->currentIndex() : QModelIndex();
    if (!current.isValid())
        return TTMSFNCCustomControl::PopupKeyPosition();
    // Opens under the current cell, 8 pixels in from its left edge; the rectangle is in viewport
    // coordinates, so the viewport maps it.
    const QRect r = v->visualRect(current);
    return v->viewport()->mapToGlobal(QPoint(r.left() + 8, r.bottom()));
}

// ---------------------------------------------------------------- exports

namespace {

// Writes a file through a temporary file beside it, renamed over the target when complete.
template <class F>
void WriteAtomically(const QString& AFileName, F&& AWrite)
{
    // An empty name fails before any file is opened.
    if (AFileName.isEmpty())
        throw ETMSFNCGridExportError(QStringLiteral("Could not write the export: no file name"));
    TOutputFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly))
        throw ETMSFNCGridExportError(QStringLiteral("Could not write %1: %2").arg(AFileName, file.errorString()));
    // An exception thrown by AWrite leaves before commit is reached.
    AWrite(file);
    // Both an error recorded on the file and a failing commit count as failure.
    if (file.error() != QFileDevice::NoError || !file.commit())
        throw ETMSFNCGridExportError(QStringLiteral("Could not write %1: %2").arg(AFileName, file.errorString()));
}

// Collects text and hands it to the file as UTF-8 in large pieces.
class TChunkWriter {
public:
    // The extra 4096 leaves room for the text that crosses the chunk size, so the buffer is not
    // regrown before each flush.
    explicit TChunkWriter(TOutputFile& AFile) : FFile(AFile) { FText.reserve(ChunkSize + 4096); }
    void Add(const QString& AText)
    {
        FText += AText;
        // Flushed at 32768 UTF-16 units or more; since only whole added texts are collected, a
        // surrogate pair is never split between two UTF-8 conversions.
        if (FText.size() >= ChunkSize)
            Flush();
    }
    void Flush()
    {
        if (FText.isEmpty())
            return;
        const QByteArray bytes = FText.toUtf8();
        FText.clear();
        // A short write raises the export error with the file's error text.
        if (FFile.write(bytes) != bytes.size())
            throw ETMSFNCGridExportError(
                QStringLiteral("Could not write %1: %2").arg(FFile.fileName(), FFile.errorString()));
    }

private:
    static constexpr qsizetype ChunkSize = 1 << 15;
    TOutputFile& FFile;
    QString FText;
};

// Quotes a field only when it holds a comma, quote, CR or LF, doubling inner quotes: a"b gives
// "a""b", a,b gives "a,b", and plain text stays as it is.
void AppendCSVField(QString& ALine, const QString& AText)
{
    bool quote = false;
    for (QChar ch : AText)
        if (ch == u',' || ch == u'"' || ch == u'\n' || ch == u'\r') {
            quote = true;
            break;
        }
    if (!quote) {
        ALine += AText;
        return;
    }
    ALine += u'"';
    for (QChar ch : AText) {
        if (ch == u'"')
            ALine += u'"';
        ALine += ch;
    }
    ALine += u'"';
}

void AppendHTMLText(QString& AOut, const QString& AText)
{
    // Characters XML does not allow are replaced first, then the five markup characters become
    // entities: <b> gives &lt;b&gt;.
    for (QChar ch : TTMSFNCGrid::XMLSafeText(AText)) {
        switch (ch.unicode()) {
        case '&':
            AOut += QLatin1String("&amp;");
            break;
        case '<':
            AOut += QLatin1String("&lt;");
            break;
        case '>':
            AOut += QLatin1String("&gt;");
            break;
        case '"':
            AOut += QLatin1String("&quot;");
            break;
        case '\'':
            AOut += QLatin1String("&#39;");
            break;
        default:
            AOut += ch;
        }
    }
}

// The XML 1.0 NameStartChar ranges without the colon, which names here never keep.
bool IsNameStartChar(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c <= 0xD6)
           || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D)
           || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F)
           || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF)
           || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(char32_t c)
{
    // XML 1.0 NameChar: start characters plus hyphen, period, digits, U+00B7 and the combining
    // ranges.
    return IsNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7
           || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

bool IsXMLChar(char32_t c)
{
    // The XML 1.0 Char production: tab, line feed, carriage return and the allowed ranges above
    // them.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
           || (c >= 0x10000 && c <= 0x10FFFF);
}

// The code point in upper-case hex, padded to 4 digits or to 8 above U+FFFF, between "_x" and "_":
// a colon gives "_x003A_", U+1F600 gives "_x0001F600_".
QString Escape(char32_t c)
{
    return QLatin1String("_x") + QString::number(uint(c), 16).toUpper().rightJustified(c > 0xFFFF ? 8 : 4, u'0')
           + u'_';
}

bool IsHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Whether AText has an escape "_xHHHH_" or "_xHHHHHHHH_" at APos.
bool EscapeAt(const QList<uint>& AText, qsizetype APos)
{
    // True when ACount hex digits start at AFrom and an underscore follows; values above 0x7F are
    // rejected before the QChar cast.
    auto hexRun = [&](qsizetype AFrom, int ACount) {
        if (AFrom + ACount >= AText.size())
            return false;
        for (int i = 0; i < ACount; ++i)
            if (AText.at(AFrom + i) > 0x7F || !IsHex(QChar(char16_t(AText.at(AFrom + i)))))
                return false;
        return AText.at(AFrom + ACount) == '_';
    };
    // "_x0041_" at position 0 matches, "_x41_" does not.
    if (APos + 1 >= AText.size() || AText.at(APos) != '_' || AText.at(APos + 1) != 'x')
        return false;
    return hexRun(APos + 2, 4) || hexRun(APos + 2, 8);
}

}  // namespace

QString TTMSFNCGrid::XMLSafeName(const QString& AName)
{
    // An empty name becomes "_".
    if (AName.isEmpty())
        return QStringLiteral("_");
    const QList<uint> chars = AName.toUcs4();
    QString out;
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const char32_t c = chars.at(i);
        const bool valid = i == 0 ? IsNameStartChar(c) : IsNameChar(c);
        // Escaped are a character not valid at its place, a colon, an underscore that starts text
        // shaped like an escape, and the first character of a name beginning with "xml" in any
        // case. So "1st" gives "_x0031_st", "a b" gives "a_x0020_b", "xmlData" gives
        // "_x0078_mlData", and a literal "_x0041_" becomes "_x005F_x0041_", so it is not read as
        // an escape.
        if (!valid || c == ':' || EscapeAt(chars, i)
            || (i == 0 && AName.startsWith(QLatin1String("xml"), Qt::CaseInsensitive)))
            out += Escape(c);
        else
            out += QString::fromUcs4(&c, 1);
    }
    return out;
}

QString TTMSFNCGrid::XMLSafeText(const QString& AText)
{
    // The text comes back unchanged when no code unit can be a problem. Any surrogate, even a
    // valid pair, U+FFFE, U+FFFF or a control character other than tab, LF and CR takes the slow
    // path, where each code point XML does not allow becomes U+FFFD and valid pairs pass as their
    // code points: "a", U+0001, "b" gives "a", U+FFFD, "b".
    bool clean = true;
    for (QChar ch : AText)
        if (ch.unicode() < 0x20 ? (ch != u'\t' && ch != u'\n' && ch != u'\r') : (ch.isSurrogate() || ch.unicode() >= 0xFFFE)) {
            clean = false;
            break;
        }
    if (clean)
        return AText;
    QString out;
    const QList<uint> chars = AText.toUcs4();  // unpaired surrogates read as U+FFFD here
    for (uint u : chars) {
        char32_t c = u;
        if (!IsXMLChar(c))
            c = 0xFFFD;
        out += QString::fromUcs4(&c, 1);
    }
    return out;
}

void TTMSFNCGrid::SaveToCSV(const QString& AFileName, bool AUnicode) const
{
    Q_UNUSED(AUnicode)
    const int cols = ColumnCount();
    const int rows = RowCount();
    WriteAtomically(AFileName, [&](TOutputFile& AFile) {
        TChunkWriter out(AFile);
        QString line;
        for (int c = 0; c < cols; ++c) {
            if (c)
                line += u',';
            AppendCSVField(line, ColumnHeader(c));
        }
        line += QLatin1String("\r\n");
        out.Add(line);
        for (int r = 0; r < rows; ++r) {
            line.clear();
            for (int c = 0; c < cols; ++c) {
                if (c)
                    line += u',';
                // NULL is an empty field, an empty text a quoted one: readers tell them apart.
                const QString text = Cells(c, r);
                // With a source, cells A, NULL and an empty text give the line A,,"". Own cells
                // are never NULL, so their empty cells are always written as "".
                if (text.isEmpty())
                    line += CellIsNull(c, r) ? QString() : QStringLiteral("\"\"");
                else
                    AppendCSVField(line, text);
            }
            line += QLatin1String("\r\n");
            out.Add(line);
        }
        out.Flush();
    });
}

void TTMSFNCGrid::SaveToHTML(const QString& AFileName, bool AShowHTML, bool AUnicode) const
{
    Q_UNUSED(AUnicode)
    const int cols = ColumnCount();
    const int rows = RowCount();
    WriteAtomically(AFileName, [&](TOutputFile& AFile) {
        TChunkWriter out(AFile);
        // Well-formed as XML too, so that strict readers take it.
        QString title;
        // The title is the file name without its last suffix: "sales.q1.html" gives "sales.q1".
        AppendHTMLText(title, QFileInfo(AFileName).completeBaseName());
        // pre-wrap keeps the line breaks and spaces inside cells visible.
        out.Add(QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\" />\n<title>") + title
                + QStringLiteral("</title>\n<style>table { border-collapse: collapse; } th, td { border: 1px solid "
                                 "#a0a0a0; padding: 2px 6px; white-space: pre-wrap; }</style>\n</head>\n<body>\n"
                                 "<table>\n<thead>\n<tr>"));
        QString line;
        for (int c = 0; c < cols; ++c) {
            line += QLatin1String("<th>");
            AppendHTMLText(line, ColumnHeader(c));
            line += QLatin1String("</th>");
        }
        line += QLatin1String("</tr>\n</thead>\n<tbody>\n");
        out.Add(line);
        for (int r = 0; r < rows; ++r) {
            line = QStringLiteral("<tr>");
            for (int c = 0; c < cols; ++c) {
                line += QLatin1String("<td>");
                AppendHTMLText(line, Cells(c, r));
                line += QLatin1String("</td>");
            }
            line += QLatin1String("</tr>\n");
            out.Add(line);
        }
        out.Add(QStringLiteral("</tbody>\n</table>\n</body>\n</html>\n"));
        out.Flush();
    });
    // Reached only after the write succeeded, since a failure throws before it.
    if (AShowHTML)
        TTMSFNCUtils::OpenFile(AFileName);
}

void TTMSFNCGrid::SaveToXML(const QString& AFileName, const QString& AListDescr, const QString& ARecordDescr,
                            const QStringList& AFieldDescr, bool AExportEmptyCells, QStringList* ANotes) const
{
    const int cols = ColumnCount();
    const int rows = RowCount();
    // Each name that had to change is noted once in ANotes, with its old and new form.
    auto safe = [ANotes](const QString& AName) {
        const QString s = XMLSafeName(AName);
        if (s != AName && ANotes) {
            const QString note = QStringLiteral("XML name \"%1\" written as \"%2\"").arg(AName, s);
            if (!ANotes->contains(note))
                ANotes->append(note);
        }
        return s;
    };
    const QString list = safe(AListDescr);
    const QString record = safe(ARecordDescr);
    QStringList names;
    // Element names come from AFieldDescr where given and not empty, else from the column header;
    // all are computed before writing, so the notes are complete even when writing fails.
    for (int c = 0; c < cols; ++c)
        names << safe(c < AFieldDescr.size() && !AFieldDescr.at(c).isEmpty() ? AFieldDescr.at(c) : ColumnHeader(c));
    WriteAtomically(AFileName, [&](TOutputFile& AFile) {
        QXmlStreamWriter xml(&AFile);
        // Indented one space per level.
        xml.setAutoFormatting(true);
        xml.setAutoFormattingIndent(1);
        xml.writeStartDocument();
        xml.writeStartElement(list);
        // Every column, also one that is empty in every row; a record leaves out a NULL cell.
        xml.writeStartElement(QStringLiteral("columns"));
        for (int c = 0; c < cols; ++c) {
            xml.writeStartElement(QStringLiteral("column"));
            xml.writeAttribute(QStringLiteral("name"), names.at(c));
            xml.writeEndElement();
        }
        xml.writeEndElement();
        for (int r = 0; r < rows; ++r) {
            xml.writeStartElement(record);
            for (int c = 0; c < cols; ++c) {
                const QString text = Cells(c, r);
                // Empty cells are left out unless AExportEmptyCells is set; with a source only
                // NULL ones are, so an empty text still gets its element.
                if (text.isEmpty() && !AExportEmptyCells && (!FSource || CellIsNull(c, r)))
                    continue;
                xml.writeStartElement(names.at(c));
                // A carriage return is written as a reference: readers would turn a literal one
                // into a line feed.
                const QStringList parts = XMLSafeText(text).split(u'\r');
                // "a\r\nb" splits into "a" and "\nb", written as a, the reference &#13;, a line
                // feed and b.
                for (qsizetype i = 0; i < parts.size(); ++i) {
                    if (i)
                        xml.writeEntityReference(QStringLiteral("#13"));
                    if (!parts.at(i).isEmpty())
                        xml.writeCharacters(parts.at(i));
                }
                xml.writeEndElement();
            }
            xml.writeEndElement();
            // Stops at the first writer error; the error is raised after the document is closed.
            if (xml.hasError())
                break;
        }
        xml.writeEndElement();
        xml.writeEndDocument();
        // Uses the file's error text, or "write error" when it has none.
        if (xml.hasError())
            throw ETMSFNCGridExportError(
                QStringLiteral("Could not write %1: %2").arg(AFileName, AFile.errorString().isEmpty()
                                                                           ? QStringLiteral("write error")
                                                                           : AFile.errorString()));
    });
}

// ---------------------------------------------------------------- database adapter

TTMSFNCGridDatabaseAdapter::TTMSFNCGridDatabaseAdapter(TComponent* AOwner)
    : TTMSFNCCustomControl(AOwner, new QWidget),
      FColumns(new TCollection(&TTMSFNCGridDatabaseAdapterColumn::staticMetaObject, this))
{
    // The adapter has no view of its own: hidden and of zero size.
    SetVisible(false);
    SetSize(0, 0);
}

TTMSFNCGridDatabaseAdapter::~TTMSFNCGridDatabaseAdapter()
{
    // Marked destroying first, so Sync and notifications raised while unbinding do nothing; the
    // listeners go before the grid is released.
    SetComponentStateFlag(csDestroying, true);
    Unlisten();
    Unbind();
    FColumns->Free();
}

void TTMSFNCGridDatabaseAdapter::SetGrid(TTMSFNCGrid* AGrid)
{
    // The old grid loses this source first, and the free notification moves to the new grid so its
    // deletion reaches Notification.
    if (AGrid == FGrid.data())
        return;
    Unbind();
    if (FGrid)
        RemoveFreeNotification(FGrid);
    FGrid = AGrid;
    if (AGrid)
        FreeNotification(AGrid);
    if (FActive)
        Bind();
}

void TTMSFNCGridDatabaseAdapter::SetDataSource(TDataSource* ASource)
{
    if (ASource == FDataSource.data())
        return;
    // Listeners move with the data source; when active the grid is brought up to date at once.
    Unlisten();
    if (FDataSource)
        RemoveFreeNotification(FDataSource);
    FDataSource = ASource;
    if (ASource)
        FreeNotification(ASource);
    if (FActive) {
        Listen();
        Sync();
    }
}

void TTMSFNCGridDatabaseAdapter::SetActive(bool A)
{
    if (A == FActive)
        return;
    FActive = A;
    // Activating listens and binds; deactivating removes the listeners and releases the grid.
    if (A) {
        Listen();
        Bind();
    } else {
        Unlisten();
        Unbind();
    }
}

void TTMSFNCGridDatabaseAdapter::SetAutoCreateColumns(bool A)
{
    FAutoCreateColumns = A;
    // Clearing the remembered fields makes the next Sync rebuild the columns.
    FShownFields.clear();
    if (FActive)
        Sync();
}

void TTMSFNCGridDatabaseAdapter::LoadAllCells()
{
    FShownFields.clear();
    // The cleared fields and version -1 force a rebuild and a full reset when a data set is shown.
    FShownVersion = -1;
    Sync();
}

void TTMSFNCGridDatabaseAdapter::Notification(TComponent* AComponent, TOperation AOperation)
{
    TTMSFNCCustomControl::Notification(AComponent, AOperation);
    if (AOperation != TOperation::opRemove)
        return;
    if (AComponent == FGrid.data()) {
        // A removed grid is only forgotten, never called again.
        FGrid = nullptr;
    } else if (AComponent == FDataSource.data()) {
        // A removed data source is no longer listened to, and Sync then clears the grid.
        Unlisten();
        FDataSource = nullptr;
        Sync();
    }
}

void TTMSFNCGridDatabaseAdapter::Listen()
{
    // Listeners are never registered twice.
    Unlisten();
    if (!FDataSource)
        return;
    // The data source the ids belong to is kept apart, so Unlisten removes them from that one even
    // after FDataSource changed.
    FListened = FDataSource;
    // State changes and data changes both resync.
    FListenerIds << FListened->AddStateListener([this] { Sync(); });
    FListenerIds << FListened->AddDataListener([this] { Sync(); });
}

void TTMSFNCGridDatabaseAdapter::Unlisten()
{
    if (FListened)
        for (int id : std::as_const(FListenerIds))
            FListened->RemoveListener(id);
    FListenerIds.clear();
    FListened = nullptr;
}

void TTMSFNCGridDatabaseAdapter::Bind()
{
    if (!FGrid)
        return;
    FShownFields.clear();
    FShownVersion = -1;
    // SetCellSource and Sync run inside one update, so their resets and focus requests collapse
    // into one reset and one focus at EndUpdate.
    FGrid->BeginUpdate();
    FGrid->SetCellSource(this);
    Sync();
    FGrid->EndUpdate();
}

void TTMSFNCGridDatabaseAdapter::Unbind()
{
    FShown.clear();
    FShownFields.clear();
    FShownDataSet = nullptr;
    FShownRows = 0;
    // The grid is released only if it still shows this adapter.
    if (FGrid && FGrid->CellSource() == this)
        FGrid->SetCellSource(nullptr);
}

TDataSet* TTMSFNCGridDatabaseAdapter::ShownDataSet() const
{
    // A disabled data source shows no data set, as does one whose data set is being destroyed.
    if (!FDataSource || !FDataSource->Enabled())
        return nullptr;
    TDataSet* ds = FDataSource->DataSet();
    return ds && !ds->IsDestroying() ? ds : nullptr;
}

void TTMSFNCGridDatabaseAdapter::BuildColumns(TDataSet* ADataSet)
{
    FShown.clear();
    // The field list is remembered so Sync can detect structure changes.
    FShownFields = ADataSet ? ADataSet->Fields()->List() : QList<TField*>();
    if (!ADataSet)
        return;
    // Auto-created columns are rebuilt from the visible fields, each with the width last given to
    // that field, keyed by its lower-cased name, or 0 when none was.
    if (FAutoCreateColumns) {
        FColumns->BeginUpdate();
        FColumns->Clear();
        for (TField* f : std::as_const(FShownFields)) {
            if (!f->Visible())
                continue;
            auto* col = FColumns->AddAs<TTMSFNCGridDatabaseAdapterColumn>();
            col->SetFieldName(f->FieldName());
            col->SetWidth(FSizedWidths.value(f->FieldName().toLower()));
        }
        FColumns->EndUpdate();
    }
    // Each column is mapped by field name; a column whose field is missing stays empty with its
    // field name as header. A header comes from the column, else the field's display label, else
    // the field name.
    for (int i = 0; i < FColumns->Count(); ++i) {
        TTMSFNCGridDatabaseAdapterColumn* col = Column(i);
        TField* f = ADataSet->FindField(col->FieldName());
        // Bound records that a field was found, so Sync notices when it is freed later and its
        // guarded pointer turns null.
        FShown.append({f, col->Header().isEmpty() ? (f ? f->DisplayLabel() : col->FieldName()) : col->Header(), f != nullptr});
    }
}

int TTMSFNCGridDatabaseAdapter::CursorRow(TDataSet* ADataSet) const
{
    if (!ADataSet || !ADataSet->Active())
        return -1;
    // RecNo counts from 1, rows from 0.
    return ADataSet->RecNo() - 1;
}

void TTMSFNCGridDatabaseAdapter::Sync()
{
    // FSyncing keeps calls from the grid during a sync, such as a row change or a fetch, from
    // starting another one.
    if (!FActive || !FGrid || FSyncing || IsDestroying())
        return;
    const QScopedValueRollback guard(FSyncing, true);
    TDataSet* ds = ShownDataSet();
    const TDataSet::TDataSetState state = ds ? ds->State() : TDataSet::dsInactive;
    const bool active = ds && ds->Active();
    // The row being inserted counts as one more: 10 records in insert state give 11 rows.
    const int rows = active ? ds->RecordCount() + (state == TDataSet::dsInsert ? 1 : 0) : 0;
    const int version = ds ? ds->DataVersion() : -1;
    // A field freed and another made in its place (unseen while controls were disabled) changes
    // the structure too, even at the same address.
    bool structure = ds != FShownDataSet.data() || (ds ? ds->Fields()->List() : QList<TField*>()) != FShownFields;
    for (const TShownColumn& c : std::as_const(FShown))
        structure = structure || (c.Bound && c.Field.isNull());
    if (structure)
        BuildColumns(ds);
    // Rows fetched on demand arrive at the end of the same records: the view keeps its place
    // and its current row.
    const bool appended = !structure && ds == FShownDataSet.data() && version == FShownVersion && state == FShownState
                          && state == TDataSet::dsBrowse && rows > FShownRows;
    // Anything else that changes the row mapping resets the view, entering or leaving insert
    // included, since that adds or removes a row in the middle.
    const bool reset = structure || rows != FShownRows || version != FShownVersion || ds != FShownDataSet.data()
                       || (FShownState == TDataSet::dsInsert) != (state == TDataSet::dsInsert);
    // Stored before the grid is told, so callbacks from the grid read the new state.
    FShownDataSet = ds;
    FShownRows = rows;
    FShownVersion = version;
    FShownState = state;
    if (appended) {
        FGrid->SourceRowsAppended(rows);
        return;
    }
    const int cursor = CursorRow(ds);
    if (reset)
        FGrid->SourceReset();
    else if (cursor >= 0)
        FGrid->SourceRowsChanged(cursor, cursor);  // an edit of the current record, a refresh
    // Focus follows the cursor; -1 clears it.
    FGrid->SourceFocusRow(cursor);
}

int TTMSFNCGridDatabaseAdapter::SourceColumnCount() const
{
    return FShown.size();
}

int TTMSFNCGridDatabaseAdapter::SourceRowCount() const
{
    // The count from the last Sync, not the data set's live count, so view and source agree.
    return FShownRows;
}

QString TTMSFNCGridDatabaseAdapter::SourceHeader(int ACol) const
{
    return ACol >= 0 && ACol < FShown.size() ? FShown.at(ACol).Header : QString();
}

QVariant TTMSFNCGridDatabaseAdapter::SourceValue(int ACol, int ARow) const
{
    // A column or row out of range, or a field or data set no longer usable, reads as empty text.
    if (ACol < 0 || ACol >= FShown.size() || ARow < 0)
        return QString();
    TField* f = FShown.at(ACol).Field.data();
    TDataSet* ds = FShownDataSet.data();
    // Everything is checked at the time of reading: with its controls disabled a data set
    // changes without telling the grid.
    if (!f || !ds || ds->IsDestroying() || !ds->Active() || f->DataSet() != ds)
        return QString();
    const int no = f->FieldNo();
    // A field without a position in the record values has no value here.
    if (no < 0)
        return QString();
    const TDataSet::TDataSetState state = ds->State();
    const int cursor = ds->RecNo() - 1;
    // While inserting, the row at the cursor shows the field's current value and later rows shift
    // down one record: with the cursor at 3, row 3 shows the inserted values and row 5 record 4.
    // While editing, the cursor row shows the edited values.
    int record = ARow;
    if (state == TDataSet::dsInsert) {
        if (ARow == cursor)
            return f->Value();
        if (ARow > cursor)
            --record;
    } else if (state == TDataSet::dsEdit && ARow == cursor) {
        return f->Value();
    }
    // A row past the records reads as empty text.
    if (record >= ds->RecordCount())
        return QString();
    // A missing slot gives an invalid QVariant.
    return ds->RecordValues(record).value(no);
}

QString TTMSFNCGridDatabaseAdapter::SourceCell(int ACol, int ARow) const
{
    const QVariant v = SourceValue(ACol, ARow);
    // NULL reads as empty text; other values are formatted by TField::TextOf.
    return v.isNull() ? QString() : TField::TextOf(v);
}

bool TTMSFNCGridDatabaseAdapter::SourceCellIsNull(int ACol, int ARow) const
{
    return SourceValue(ACol, ARow).isNull();
}

int TTMSFNCGridDatabaseAdapter::SourceColumnWidth(int ACol) const
{
    // Collection and shown columns share indices, since BuildColumns makes one shown column per
    // collection entry, in order.
    return ACol >= 0 && ACol < FColumns->Count() ? Column(ACol)->Width() : 0;
}

bool TTMSFNCGridDatabaseAdapter::SourceCanFetchMore() const
{
    TDataSet* ds = FShownDataSet.data();
    // Fetching happens only in browse state, never during an edit or insert.
    return FActive && ds && !ds->IsDestroying() && ds->State() == TDataSet::dsBrowse && ds->CanFetchMore();
}

void TTMSFNCGridDatabaseAdapter::SourceFetchMore()
{
    if (SourceCanFetchMore())
        FShownDataSet->FetchMore();
}

void TTMSFNCGridDatabaseAdapter::SourceRowSelected(int ARow)
{
    // Row changes caused by a sync are not fed back.
    if (FSyncing)
        return;
    TDataSet* ds = FShownDataSet.data();
    // Moving to the row that is already current is skipped.
    if (!ds || !ds->Active() || ds->IsDestroying() || ARow == CursorRow(ds))
        return;
    // Leaving an inserted row posts it first: it then is a record and the grid's rows are the
    // records again.
    ds->SetRecNo(ARow + 1);
}

void TTMSFNCGridDatabaseAdapter::SourceColumnSized(int ACol, int AWidth)
{
    if (ACol < 0 || ACol >= FColumns->Count())
        return;
    Column(ACol)->SetWidth(AWidth);
    // Remembered by lower-cased field name, so a rebuild of auto-created columns gets the width
    // back.
    FSizedWidths.insert(Column(ACol)->FieldName().toLower(), AWidth);
}
