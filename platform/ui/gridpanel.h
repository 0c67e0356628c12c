#pragma once
// A layout that places its controls in the cells of a grid of columns and rows.

#include "platform/ui/controls.h"

class TGridPanelLayout;

// A column or row: an absolute size, a percentage of the room left, or automatic.
class TCellItem : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(Fmx::TSizeStyle SizeStyle READ SizeStyle WRITE SetSizeStyle)
    Q_PROPERTY(double Value READ Value WRITE SetValue)
public:
    TSizeStyle SizeStyle() const { return FSizeStyle; }
    void SetSizeStyle(TSizeStyle A)
    {
        FSizeStyle = A;
        Changed();
    }
    double Value() const { return FValue; }
    void SetValue(double A)
    {
        FValue = A;
        Changed();
    }

private:
    TSizeStyle FSizeStyle = TSizeStyle::Percent;
    double FValue = 50;
};

class TColumnItem : public TCellItem {
    Q_OBJECT
};

class TRowItem : public TCellItem {
    Q_OBJECT
};

// Where one control sits: its column and row and how many it spans.
class TControlItem : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(TControl* Control READ Control WRITE SetControl)
    Q_PROPERTY(int Column READ Column WRITE SetColumn)
    Q_PROPERTY(int Row READ Row WRITE SetRow)
    Q_PROPERTY(int ColumnSpan READ ColumnSpan WRITE SetColumnSpan)
    Q_PROPERTY(int RowSpan READ RowSpan WRITE SetRowSpan)
public:
    TControl* Control() const { return FControl.data(); }
    void SetControl(TControl* A)
    {
        FControl = A;
        Changed();
    }
    int Column() const { return FColumn; }
    void SetColumn(int A)
    {
        FColumn = qMax(0, A);
        Changed();
    }
    int Row() const { return FRow; }
    void SetRow(int A)
    {
        FRow = qMax(0, A);
        Changed();
    }
    int ColumnSpan() const { return FColumnSpan; }
    void SetColumnSpan(int A)
    {
        FColumnSpan = qMax(1, A);
        Changed();
    }
    int RowSpan() const { return FRowSpan; }
    void SetRowSpan(int A)
    {
        FRowSpan = qMax(1, A);
        Changed();
    }

private:
    QPointer<TControl> FControl;
    int FColumn = 0, FRow = 0, FColumnSpan = 1, FRowSpan = 1;
};

class TGridPanelLayout : public TControl {
    Q_OBJECT
    Q_PROPERTY(TCollection* ColumnCollection READ ColumnCollection)
    Q_PROPERTY(TCollection* RowCollection READ RowCollection)
    Q_PROPERTY(TCollection* ControlCollection READ ControlCollection)
public:
    explicit TGridPanelLayout(TComponent* AOwner);
    ~TGridPanelLayout() override;

    TCollection* ColumnCollection() const { return FColumns; }
    TCollection* RowCollection() const { return FRows; }
    TCollection* ControlCollection() const { return FControls; }
    // Sets column and row count, each with equal percentages.
    void SetGrid(int AColumns, int ARows);
    // Places a control (already a child, or made one) in a cell.
    TControlItem* AddControl(TControl* AControl, int AColumn, int ARow, int AColumnSpan = 1, int ARowSpan = 1);
    TControlItem* ItemOf(const TControl* AControl) const;
    // The rectangle of a cell range in the layout.
    QRectF CellRect(int AColumn, int ARow, int AColumnSpan = 1, int ARowSpan = 1) const;

protected:
    void DoAddObject(TFmxObject* AChild) override;
    void DoRemoveObject(TFmxObject* AChild) override;
    void DoRealign() override;

private:
    QList<qreal> Sizes(const TCollection* ACells, qreal ATotal) const;
    TCollection* FColumns;
    TCollection* FRows;
    TCollection* FControls;
};
