/*
 * Keeps the grid's cells, headers and column widths in FCells, FHeaders and FColumnWidths, and
 * mirrors them into a QTableWidget. Setters that change the shape adjust this model, padding or
 * trimming each row to the header count, then call Rebuild, which recreates every table item from
 * the model. Small setters such as SetCells, SetRow and SetCol change the table directly. Changes
 * that can alter item text or the current cell run with FFilling set, so the two handlers in the
 * constructor react only to the user's moves and edits. Those flow back into the model and out
 * through OnCellEdited, OnRowChanged and OnSelChanged.
 */
#include "platform/ui/grid.h"

#include <QHeaderView>
#include <QTableWidget>

REGISTER_CLASS(TStringGrid, "platform.ui.grid");

TStringGrid::TStringGrid(TComponent* AOwner) : TControl(AOwner, new QTableWidget)
{
    QTableWidget* t = Table();
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->verticalHeader()->setDefaultSectionSize(qRound(FRowHeight));
    t->horizontalHeader()->setStretchLastSection(false);
    SetSize(320, 200);
    SetCanFocus(true);
    // The previous row and column are ignored, since the model's FRow already holds the old value.
    connect(t, &QTableWidget::currentCellChanged, this, [this](int ARow, int ACol, int, int) {
        if (!IsDestroying() && !FFilling)
            SelectionMoved(ARow, ACol);
    });
    connect(t, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* AItem) {
        if (IsDestroying() || FFilling || !AItem)
            return;
        const int r = AItem->row(), c = AItem->column();
        // The edited item must map onto FCells and FHeaders. Anything else is dropped, so the
        // write below stays in range.
        if (r < 0 || r >= FCells.size() || c < 0 || c >= FHeaders.size())
            return;
        // The model is updated before the handler runs, so Cells(c, r) inside OnCellEdited already
        // returns the new text.
        FCells[r][c] = AItem->text();
        if (OnCellEdited)
            RunHandler([&] { OnCellEdited(c, r, AItem->text()); });
    });
}

QTableWidget* TStringGrid::Table() const
{
    return W_<QTableWidget>();
}

void TStringGrid::SetColumnCount(int A)
{
    // Example: three headers and A = 5 gives five headers, the last two empty. A = 1 keeps only
    // the first. Existing header texts survive either way.
    QStringList headers = FHeaders;
    A = qMax(0, A);
    while (headers.size() < A)
        headers.append(QString());
    headers = headers.mid(0, A);
    SetColumns(headers);
}

void TStringGrid::SetColumns(const QStringList& AHeaders)
{
    FHeaders = AHeaders;
    // Widths follow the header count: new columns get 64 and dropped columns lose their width.
    // Every row is also padded or cut to match, so no row is ragged.
    while (FColumnWidths.size() < FHeaders.size())
        FColumnWidths.append(64);
    FColumnWidths = FColumnWidths.mid(0, FHeaders.size());
    for (QStringList& row : FCells) {
        while (row.size() < FHeaders.size())
            row.append(QString());
        row = row.mid(0, FHeaders.size());
    }
    // FCol is clamped into the new column range. With no columns the bound is 0.
    FCol = qBound(0, FCol, qMax(0, int(FHeaders.size()) - 1));
    Rebuild();
}

void TStringGrid::SetRowCount(int A)
{
    A = qMax(0, A);
    // New rows start empty and are padded to the column count. Shrinking drops rows from the end.
    // A current row past the end moves to the last row, or to -1 when A is 0.
    FCells.resize(A);
    for (QStringList& row : FCells)
        while (row.size() < FHeaders.size())
            row.append(QString());
    if (FRow >= A)
        FRow = A - 1;
    Rebuild();
}

QString TStringGrid::ColumnHeader(int ACol) const
{
    return FHeaders.value(ACol);
}

void TStringGrid::SetColumnHeader(int ACol, const QString& AText)
{
    if (ACol < 0 || ACol >= FHeaders.size())
        throw EListError(QStringLiteral("Column index out of bounds (%1)").arg(ACol));
    // Only the header labels are refreshed; the items are untouched, so no Rebuild is needed.
    FHeaders[ACol] = AText;
    if (QTableWidget* t = Table())
        t->setHorizontalHeaderLabels(FHeaders);
}

float TStringGrid::ColumnWidth(int ACol) const
{
    // Unknown columns read as the 64 default width.
    return FColumnWidths.value(ACol, 64);
}

void TStringGrid::SetColumnWidth(int ACol, float AWidth)
{
    if (ACol < 0 || ACol >= FColumnWidths.size())
        throw EListError(QStringLiteral("Column index out of bounds (%1)").arg(ACol));
    // Negative widths clamp to 0.
    FColumnWidths[ACol] = qMax(0.f, AWidth);
    if (QTableWidget* t = Table())
        t->setColumnWidth(ACol, qRound(FColumnWidths[ACol]));
}

QString TStringGrid::Cells(int ACol, int ARow) const
{
    if (ARow < 0 || ARow >= FCells.size())
        return QString();
    return FCells.at(ARow).value(ACol);
}

void TStringGrid::SetCells(int ACol, int ARow, const QString& AText)
{
    if (ARow < 0 || ARow >= FCells.size() || ACol < 0 || ACol >= FHeaders.size())
        throw EListError(QStringLiteral("Cell (%1, %2) out of bounds").arg(ACol).arg(ARow));
    FCells[ARow][ACol] = AText;
    if (QTableWidget* t = Table()) {
        // FFilling keeps the itemChanged handler from treating this write as a user edit and
        // firing OnCellEdited.
        FFilling = true;
        if (QTableWidgetItem* item = t->item(ARow, ACol))
            item->setText(AText);
        FFilling = false;
    }
}

void TStringGrid::SetRows(const QVector<QStringList>& ARows)
{
    // Incoming rows are normalised to the column count. With two columns, {"a","b","c"} becomes
    // {"a","b"} and {"a"} becomes {"a",""}.
    FCells = ARows;
    for (QStringList& row : FCells) {
        while (row.size() < FHeaders.size())
            row.append(QString());
        row = row.mid(0, FHeaders.size());
    }
    if (FRow >= FCells.size())
        FRow = FCells.size() - 1;
    Rebuild();
}

void TStringGrid::Clear()
{
    FCells.clear();
    FRow = -1;
    Rebuild();
}

void TStringGrid::Rebuild()
{
    QTableWidget* t = Table();
    if (!t)
        return;
    FFilling = true;
    // clear() drops every item, so all of them are recreated below from the model.
    t->clear();
    t->setColumnCount(FHeaders.size());
    t->setRowCount(FCells.size());
    t->setHorizontalHeaderLabels(FHeaders);
    for (int c = 0; c < FHeaders.size(); ++c)
        t->setColumnWidth(c, qRound(FColumnWidths.value(c, 64)));
    // ReadOnly only removes ItemIsEditable; cells stay selectable.
    const Qt::ItemFlags flags = FReadOnly ? Qt::ItemIsSelectable | Qt::ItemIsEnabled
                                          : Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
    for (int r = 0; r < FCells.size(); ++r) {
        for (int c = 0; c < FHeaders.size(); ++c) {
            auto* item = new QTableWidgetItem(FCells.at(r).value(c));
            item->setFlags(flags);
            t->setItem(r, c, item);
        }
    }
    // The stored current cell is restored once the items exist. Because FFilling is set, this does
    // not reach SelectionMoved.
    if (FRow >= 0 && FRow < FCells.size())
        t->setCurrentCell(FRow, FCol);
    FFilling = false;
}

void TStringGrid::SetRow(int A)
{
    // Out-of-range and unchanged values are ignored. -1 clears the selection.
    if (A < -1 || A >= FCells.size() || A == FRow)
        return;
    FRow = A;
    if (QTableWidget* t = Table()) {
        FFilling = true;
        if (A >= 0)
            t->setCurrentCell(A, FCol);
        else
            t->clearSelection();
        FFilling = false;
    }
    // OnSelChanged fires for moves made in code too, except while loading. OnRowChanged does not
    // fire here.
    if (!IsLoading())
        CallNotify(FOnSelChanged, this);
}

void TStringGrid::SetCol(int A)
{
    if (A < 0 || A >= FHeaders.size())
        return;
    FCol = A;
    // With no current row there is no cell to move to, so only FCol changes.
    if (QTableWidget* t = Table(); t && FRow >= 0) {
        FFilling = true;
        t->setCurrentCell(FRow, FCol);
        FFilling = false;
    }
}

void TStringGrid::SetReadOnly(bool A)
{
    FReadOnly = A;
    Rebuild();
}

void TStringGrid::SetRowHeight(float A)
{
    // Heights below 1 are raised to 1.
    FRowHeight = qMax(1.f, A);
    if (QTableWidget* t = Table())
        t->verticalHeader()->setDefaultSectionSize(qRound(FRowHeight));
}

void TStringGrid::SelectionMoved(int ARow, int ACol)
{
    // A column of -1 (no current cell) leaves FCol as it was.
    if (ACol >= 0)
        FCol = ACol;
    // Moves within the same row stop here; the handlers fire only when the row differs.
    if (ARow == FRow)
        return;
    FRow = ARow;
    RunHandler([&] {
        if (OnRowChanged)
            OnRowChanged(ARow);
        CallNotify(FOnSelChanged, this);
    });
}
