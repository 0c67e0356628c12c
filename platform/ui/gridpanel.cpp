/*
 * Lays out child controls in a grid whose columns and rows are collection items, each sized as
 * absolute, percent or automatic. Each placed control has a TControlItem in FControls that gives
 * its origin cell and its spans. DoAddObject gives new children an item in the first free cell,
 * and DoRemoveObject drops their items. Any update of the three collections triggers Realign.
 * DoRealign turns each item into a rectangle through CellRect, which splits the client area using
 * Sizes.
 */
#include "platform/ui/gridpanel.h"

REGISTER_CLASS(TCellItem, "platform.ui.layouts");
REGISTER_CLASS(TColumnItem, "platform.ui.layouts");
REGISTER_CLASS(TRowItem, "platform.ui.layouts");
REGISTER_CLASS(TControlItem, "platform.ui.layouts");
REGISTER_CLASS(TGridPanelLayout, "platform.ui.layouts");

TGridPanelLayout::TGridPanelLayout(TComponent* AOwner)
    : TControl(AOwner),
      FColumns(new TCollection(&TColumnItem::staticMetaObject, this)),
      FRows(new TCollection(&TRowItem::staticMetaObject, this)),
      FControls(new TCollection(&TControlItem::staticMetaObject, this))
{
    // Every collection update realigns, except while the layout is being destroyed.
    auto realign = [this](TCollectionItem*) {
        if (!IsDestroying())
            Realign();
    };
    FColumns->OnUpdate = realign;
    FRows->OnUpdate = realign;
    FControls->OnUpdate = realign;
    // A new layout starts as 2 by 2, each column and row at 50 percent.
    SetGrid(2, 2);
}

TGridPanelLayout::~TGridPanelLayout()
{
    // The handlers are cleared first, so removing children and freeing collections below no longer
    // calls Realign.
    FColumns->OnUpdate = nullptr;
    FRows->OnUpdate = nullptr;
    FControls->OnUpdate = nullptr;
    DeleteChildren();
    // The collections are freed only after the children, so FControls still exists for any
    // DoRemoveObject call made while the children go.
    FControls->Free();
    FColumns->Free();
    FRows->Free();
}

void TGridPanelLayout::SetGrid(int AColumns, int ARows)
{
    // Each collection is cleared and refilled inside one update batch. Every cell gets an equal
    // share, e.g. 3 columns get 33.33 percent each.
    auto fill = [](TCollection* ACells, int ACount) {
        ACells->BeginUpdate();
        ACells->Clear();
        for (int i = 0; i < ACount; ++i) {
            auto* cell = qobject_cast<TCellItem*>(ACells->Add());
            cell->SetSizeStyle(TSizeStyle::Percent);
            cell->SetValue(100.0 / ACount);
        }
        ACells->EndUpdate();
    };
    // Counts below 1 become 1, so there is at least one column and one row and the division by
    // ACount never divides by zero.
    fill(FColumns, qMax(1, AColumns));
    fill(FRows, qMax(1, ARows));
    Realign();
}

TControlItem* TGridPanelLayout::ItemOf(const TControl* AControl) const
{
    // Linear search by control. It returns the first matching item, or null.
    for (int i = 0; i < FControls->Count(); ++i)
        if (auto* item = FControls->ItemAs<TControlItem>(i); item->Control() == AControl)
            return item;
    return nullptr;
}

TControlItem* TGridPanelLayout::AddControl(TControl* AControl, int AColumn, int ARow, int AColumnSpan, int ARowSpan)
{
    if (!AControl)
        return nullptr;
    if (AControl->Parent() != this)
        AControl->SetParent(this);
    // If the control already has an item, for example one created while it was reparented, that
    // item is moved rather than a second one added.
    TControlItem* item = ItemOf(AControl);
    FControls->BeginUpdate();
    if (!item) {
        item = qobject_cast<TControlItem*>(FControls->Add());
        item->SetControl(AControl);
    }
    item->SetColumn(AColumn);
    item->SetRow(ARow);
    item->SetColumnSpan(AColumnSpan);
    item->SetRowSpan(ARowSpan);
    FControls->EndUpdate();
    // The batch above groups the four setters; Realign is then called explicitly.
    Realign();
    return item;
}

void TGridPanelLayout::DoAddObject(TFmxObject* AChild)
{
    // Base handling runs first. Controls that already have an item keep it.
    TControl::DoAddObject(AChild);
    auto* control = qobject_cast<TControl*>(AChild);
    if (!control || ItemOf(control))
        return;
    // A new control takes the first cell no other control holds.
    const int cols = qMax(1, FColumns->Count());
    // Cells are numbered row by row as row * cols + column. With 2 columns and items at (0,0) and
    // (1,0), cells 0 and 1 are taken, so the new control goes to column 0, row 1. Only each item's
    // origin cell is compared, and items whose control is gone do not count.
    int cell = 0;
    for (;; ++cell) {
        bool taken = false;
        for (int i = 0; i < FControls->Count() && !taken; ++i) {
            auto* it = FControls->ItemAs<TControlItem>(i);
            taken = it->Control() && it->Row() * cols + it->Column() == cell;
        }
        if (!taken)
            break;
    }
    FControls->BeginUpdate();
    auto* item = qobject_cast<TControlItem*>(FControls->Add());
    item->SetControl(control);
    item->SetColumn(cell % cols);
    item->SetRow(cell / cols);
    FControls->EndUpdate();
}

void TGridPanelLayout::DoRemoveObject(TFmxObject* AChild)
{
    if (auto* control = qobject_cast<TControl*>(AChild)) {
        // The loop runs backwards so deleting does not shift items still to visit. Items whose
        // guarded control pointer has become null are removed as well.
        for (int i = FControls->Count() - 1; i >= 0; --i) {
            auto* it = FControls->ItemAs<TControlItem>(i);
            if (it->Control() == control || !it->Control()) {
                FControls->BeginUpdate();
                FControls->Delete(i);
                FControls->EndUpdate();
            }
        }
    }
    TControl::DoRemoveObject(AChild);
}

QList<qreal> TGridPanelLayout::Sizes(const TCollection* ACells, qreal ATotal) const
{
    QList<qreal> sizes;
    qreal fixed = 0, percent = 0;
    int autos = 0;
    for (int i = 0; i < ACells->Count(); ++i) {
        auto* c = ACells->ItemAs<TCellItem>(i);
        if (c->SizeStyle() == TSizeStyle::Absolute)
            fixed += c->Value();
        else if (c->SizeStyle() == TSizeStyle::Percent)
            percent += c->Value();
        else
            ++autos;
    }
    // Absolute sizes are taken off first and percentages share what is left. Total 300 with an
    // absolute 100 and percents 50 and 50 gives room 200 and sizes 100 and 100. Percents summing
    // over 100 are scaled down: 75 and 75 each get 200 * 75 / 150 = 100. Under 100, the rest is
    // split among automatic cells: percent 60 with two autos gives each 200 * 40 / 100 / 2 = 40.
    const qreal room = qMax<qreal>(0, ATotal - fixed);
    const qreal autoShare = autos ? room * qMax<qreal>(0, 100 - percent) / 100 / autos : 0;
    for (int i = 0; i < ACells->Count(); ++i) {
        auto* c = ACells->ItemAs<TCellItem>(i);
        if (c->SizeStyle() == TSizeStyle::Absolute)
            sizes.append(c->Value());
        else if (c->SizeStyle() == TSizeStyle::Percent)
            sizes.append(percent > 0 ? room * c->Value() / qMax<qreal>(100, percent) : 0);
        else
            sizes.append(autoShare);
    }
    return sizes;
}

QRectF TGridPanelLayout::CellRect(int AColumn, int ARow, int AColumnSpan, int ARowSpan) const
{
    const QRectF area = ClientArea();
    const QList<qreal> cols = Sizes(FColumns, area.width());
    const QList<qreal> rows = Sizes(FRows, area.height());
    // Sizes before AFrom add up to the start and sizes within the span add up to the length. A
    // span past the last column stops there. Sizes 100, 100, 100 with AFrom 1 and ACount 2 give
    // start 100 and length 200.
    auto span = [](const QList<qreal>& ASizes, int AFrom, int ACount, qreal& AStart, qreal& ALength) {
        AStart = 0;
        ALength = 0;
        for (int i = 0; i < ASizes.size(); ++i) {
            if (i < AFrom)
                AStart += ASizes.at(i);
            else if (i < AFrom + ACount)
                ALength += ASizes.at(i);
        }
    };
    qreal x, w, y, h;
    span(cols, AColumn, AColumnSpan, x, w);
    span(rows, ARow, ARowSpan, y, h);
    return QRectF(area.left() + x, area.top() + y, w, h);
}

void TGridPanelLayout::DoRealign()
{
    if (IsDestroying())
        return;
    for (int i = 0; i < FControls->Count(); ++i) {
        auto* it = FControls->ItemAs<TControlItem>(i);
        TControl* c = it->Control();
        // Hidden controls, controls now parented elsewhere, and items whose control is gone are
        // skipped.
        if (!c || c->Parent() != this || !c->Visible())
            continue;
        const TBounds* m = c->Margins();
        // Margins shrink the cell rectangle on each side before the control is placed.
        const QRectF cell = CellRect(it->Column(), it->Row(), it->ColumnSpan(), it->RowSpan())
                                .adjusted(m->Left(), m->Top(), -m->Right(), -m->Bottom());
        if (c->Align() == TAlignLayout::Client || c->Align() == TAlignLayout::Contents) {
            c->PlaceBounds(cell);
        } else {
            // Other controls keep their size and sit in the cell's centre.
            const qreal w = c->Width(), h = c->Height();
            // Example: a 40 by 20 control in a 100 by 50 cell at (0,0) is placed at (30, 15).
            c->PlaceBounds(QRectF(cell.left() + (cell.width() - w) / 2, cell.top() + (cell.height() - h) / 2, w, h));
        }
    }
}
