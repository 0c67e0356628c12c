#pragma once
// A grid of text cells with column headers and a current row, over QTableWidget.

#include "platform/ui/controls.h"

#include <QStringList>
#include <QVector>

class QTableWidget;

class TStringGrid : public TControl {
    Q_OBJECT
    Q_PROPERTY(int ColumnCount READ ColumnCount WRITE SetColumnCount)
    Q_PROPERTY(int RowCount READ RowCount WRITE SetRowCount)
    Q_PROPERTY(int Row READ Row WRITE SetRow)
    Q_PROPERTY(int Col READ Col WRITE SetCol)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(float RowHeight READ RowHeight WRITE SetRowHeight)
    Q_PROPERTY(TNotifyEvent OnSelChanged READ OnSelChanged WRITE SetOnSelChanged)
public:
    explicit TStringGrid(TComponent* AOwner);

    int ColumnCount() const { return FHeaders.size(); }
    void SetColumnCount(int A);
    int RowCount() const { return FCells.size(); }
    void SetRowCount(int A);
    // Replaces the columns by the given headers (rows keep their cells where columns remain).
    void SetColumns(const QStringList& AHeaders);
    QString ColumnHeader(int ACol) const;
    void SetColumnHeader(int ACol, const QString& AText);
    const QStringList& ColumnHeaders() const { return FHeaders; }
    float ColumnWidth(int ACol) const;
    void SetColumnWidth(int ACol, float AWidth);

    // Cell text; out-of-range cells read empty and raise on writing.
    QString Cells(int ACol, int ARow) const;
    void SetCells(int ACol, int ARow, const QString& AText);
    // Replaces all rows at once (each row one string per column).
    void SetRows(const QVector<QStringList>& ARows);
    void Clear();

    // The current row (-1 for none) and column; setting them moves the selection.
    int Row() const { return FRow; }
    void SetRow(int A);
    int Col() const { return FCol; }
    void SetCol(int A);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool A);
    float RowHeight() const { return FRowHeight; }
    void SetRowHeight(float A);

    TNotifyEvent OnSelChanged() const { return FOnSelChanged; }
    void SetOnSelChanged(const TNotifyEvent& A) { FOnSelChanged = A; }
    // For a binding in code: told when the user moves to another row, and when a cell is edited.
    std::function<void(int ARow)> OnRowChanged;
    std::function<void(int ACol, int ARow, const QString& AText)> OnCellEdited;

    QTableWidget* Table() const;

private:
    void Rebuild();
    void SelectionMoved(int ARow, int ACol);
    QStringList FHeaders;
    QVector<QStringList> FCells;
    QList<float> FColumnWidths;
    int FRow = -1;
    int FCol = 0;
    bool FReadOnly = false;
    float FRowHeight = 21;
    bool FFilling = false;
    TNotifyEvent FOnSelChanged;
};
