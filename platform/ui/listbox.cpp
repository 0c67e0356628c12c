/*
 * Implements a list box whose items are child controls stacked top to bottom in a content widget
 * inside a QScrollArea. Items() is rebuilt from the children on each call, so indexes follow child
 * order. The selection is kept as a guarded pointer and turned into an index when asked. Selecting
 * repaints the old and new item through ApplySelected and fires OnChange. Group headers and
 * footers are stacked like items, but their ApplySelected does nothing and clicks do not select
 * them.
 */
#include "platform/ui/listbox.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

REGISTER_CLASS(TListBoxItem, "platform.ui.listbox");
REGISTER_CLASS(TListBoxGroupHeader, "platform.ui.listbox");
REGISTER_CLASS(TListBoxGroupFooter, "platform.ui.listbox");
REGISTER_CLASS(TListBox, "platform.ui.listbox");

// ---------------------------------------------------------------- items

TListBoxItem::TListBoxItem(TComponent* AOwner) : TTextControl(AOwner, new QLabel)
{
    // The label paints its own background, so the palette roles switched by ApplySelected show.
    auto* label = W_<QLabel>();
    label->setAutoFillBackground(true);
    label->setIndent(4);
    label->setBackgroundRole(QPalette::Base);
    SetSize(100, 19);
    ApplyTextSettings();
}

TListBox* TListBoxItem::ListBox() const
{
    return qobject_cast<TListBox*>(Parent());
}

int TListBoxItem::Index() const
{
    TListBox* lb = ListBox();
    // -1 when the item is not directly inside a list box.
    return lb ? lb->Items().indexOf(const_cast<TListBoxItem*>(this)) : -1;
}

bool TListBoxItem::IsSelected() const
{
    TListBox* lb = ListBox();
    return lb && lb->Selected() == this;
}

void TListBoxItem::SetIsSelected(bool A)
{
    TListBox* lb = ListBox();
    if (!lb)
        return;
    // Deselecting clears the list's selection only when this item is the selected one; otherwise
    // nothing changes.
    if (A)
        lb->SetItemIndex(Index());
    else if (IsSelected())
        lb->SetItemIndex(-1);
}

void TListBoxItem::Click()
{
    // Headers and footers never take the selection on click, even if made selectable. The base
    // Click still runs.
    if (FSelectable && !qobject_cast<TListBoxGroupHeader*>(this) && !qobject_cast<TListBoxGroupFooter*>(this))
        SetIsSelected(true);
    TTextControl::Click();
}

void TListBoxItem::ApplySelected(bool ASelected)
{
    if (QWidget* w = Widget()) {
        // Selection is shown by swapping palette roles.
        w->setBackgroundRole(ASelected ? QPalette::Highlight : QPalette::Base);
        w->setForegroundRole(ASelected ? QPalette::HighlightedText : QPalette::WindowText);
    }
}

void TListBoxItem::ApplyText()
{
    if (auto* l = W_<QLabel>())
        l->setText(FText);
}

void TListBoxItem::ApplyTextSettings()
{
    TTextControl::ApplyTextSettings();
    if (auto* l = W_<QLabel>()) {
        l->setAlignment(TextSettings()->QtAlignment());
        l->setWordWrap(TextSettings()->WordWrap());
    }
}

TListBoxGroupHeader::TListBoxGroupHeader(TComponent* AOwner) : TListBoxItem(AOwner)
{
    SetSelectable(false);
    TextSettings()->Font()->SetStyle(Fmx::fsBold);
    if (QWidget* w = Widget()) {
        w->setBackgroundRole(QPalette::Button);
        w->setStyleSheet(QStringLiteral("QLabel { background: #d9dde3; border-bottom: 1px solid #b0b6bf; }"));
    }
}

TListBoxGroupFooter::TListBoxGroupFooter(TComponent* AOwner) : TListBoxItem(AOwner)
{
    SetSelectable(false);
    TextSettings()->Font()->SetSize(11);
    TextSettings()->SetWordWrap(true);
    if (QWidget* w = Widget())
        w->setStyleSheet(QStringLiteral("QLabel { background: #eef0f3; color: #50545a; }"));
}

// ---------------------------------------------------------------- list box

TListBox::TListBox(TComponent* AOwner) : TControl(AOwner, new QScrollArea), FContent(new QWidget)
{
    QScrollArea* area = Area();
    // DoRealign sizes the content widget instead of the scroll area. There is no horizontal
    // scrolling because items take the viewport width.
    area->setWidgetResizable(false);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setBackgroundRole(QPalette::Base);
    FContent->setBackgroundRole(QPalette::Base);
    FContent->setAutoFillBackground(true);
    area->setWidget(FContent);
    Watch(area->viewport());
    SetSize(200, 200);
}

QScrollArea* TListBox::Area() const
{
    return W_<QScrollArea>();
}

QWidget* TListBox::ContentWidget() const
{
    return FContent.data();
}

QList<TListBoxItem*> TListBox::Items() const
{
    QList<TListBoxItem*> items;
    for (TFmxObject* c : ChildList())
        if (auto* item = qobject_cast<TListBoxItem*>(c))
            items.append(item);
    return items;
}

TListBoxItem* TListBox::ListItems(int AIndex) const
{
    const QList<TListBoxItem*> items = Items();
    // A bad index throws rather than returning null.
    if (AIndex < 0 || AIndex >= items.size())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(AIndex));
    return items.at(AIndex);
}

TListBoxItem* TListBox::Selected() const
{
    TListBoxItem* item = FSelected.data();
    // A stored item that has moved to another parent or is being destroyed reads as no selection.
    return item && item->Parent() == this && !item->IsDestroying() ? item : nullptr;
}

int TListBox::ItemIndex() const
{
    TListBoxItem* item = Selected();
    return item ? Items().indexOf(item) : -1;
}

void TListBox::SetItemIndex(int A)
{
    const QList<TListBoxItem*> items = Items();
    // Any index outside -1..Count-1 is treated as -1, so a bad index clears the selection instead
    // of throwing.
    if (A < -1 || A >= items.size())
        A = -1;
    TListBoxItem* now = A >= 0 ? items.at(A) : nullptr;
    // Choosing the item that is already selected does nothing and fires no OnChange.
    if (now == Selected())
        return;
    if (TListBoxItem* old = Selected())
        old->ApplySelected(false);
    FSelected = now;
    // Headers and footers override ApplySelected with an empty body, so selecting one by index
    // changes its painting not at all.
    if (now)
        now->ApplySelected(true);
    if (!IsLoading())
        CallNotify(FOnChange, this);
}

void TListBox::SetItemHeight(float A)
{
    FItemHeight = qMax(0.f, A);
    Realign();
}

void TListBox::DoAddObject(TFmxObject* AChild)
{
    TControl::DoAddObject(AChild);
}

void TListBox::DoRemoveObject(TFmxObject* AChild)
{
    // The selection is dropped when its item leaves, besides the parent check in Selected.
    if (AChild == FSelected.data())
        FSelected = nullptr;
    TControl::DoRemoveObject(AChild);
}

void TListBox::DoRealign()
{
    QScrollArea* area = Area();
    if (!area || !FContent)
        return;
    const int width = area->viewport()->width();
    qreal y = 0;
    QList<TControl*> others;
    for (TControl* c : Controls()) {
        auto* item = qobject_cast<TListBoxItem*>(c);
        if (!item) {
            others.append(c);
            continue;
        }
        if (!item->Visible())
            continue;
        // ItemHeight 0 keeps each item's own height.
        const qreal h = FItemHeight > 0 ? FItemHeight : item->Height();
        const TBounds* m = item->Margins();
        item->PlaceBounds(QRectF(m->Left(), y + m->Top(), qMax<qreal>(0, width - m->Left() - m->Right()), h));
        // Each item advances y by its height plus its vertical margins. Items 19 high with top
        // margin 2 and bottom margin 1 start at 2, 24, 46 and so on.
        y += h + m->Top() + m->Bottom();
    }
    // The content is at least as tall as the viewport so its background fills it; taller content
    // scrolls.
    FContent->resize(width, qMax(qRound(y), area->viewport()->height()));
    // Children that are not items are aligned over the whole content area after the items are
    // placed.
    AlignControls(others, QRectF(0, 0, width, FContent->height()));
}
