#pragma once
// List box with items, group headers and group footers stacked in a scroll area.

#include "platform/ui/stdctrls.h"

class QScrollArea;
class TListBox;

// An item of a list box: a text and room for controls of its own.
class TListBoxItem : public TTextControl {
    Q_OBJECT
    Q_PROPERTY(bool IsSelected READ IsSelected WRITE SetIsSelected)
    Q_PROPERTY(bool Selectable READ Selectable WRITE SetSelectable)
public:
    explicit TListBoxItem(TComponent* AOwner);
    TListBox* ListBox() const;
    int Index() const;
    bool IsSelected() const;
    void SetIsSelected(bool A);
    bool Selectable() const { return FSelectable; }
    void SetSelectable(bool A) { FSelectable = A; }
    void Click() override;
    // Paints the item as selected or not.
    virtual void ApplySelected(bool ASelected);

protected:
    void ApplyText() override;
    void ApplyTextSettings() override;

private:
    bool FSelectable = true;
};

// A caption above a group of items.
class TListBoxGroupHeader : public TListBoxItem {
    Q_OBJECT
public:
    explicit TListBoxGroupHeader(TComponent* AOwner);
    void ApplySelected(bool) override {}
};

// A note below a group of items.
class TListBoxGroupFooter : public TListBoxItem {
    Q_OBJECT
public:
    explicit TListBoxGroupFooter(TComponent* AOwner);
    void ApplySelected(bool) override {}
};

class TListBox : public TControl {
    Q_OBJECT
    Q_PROPERTY(int ItemIndex READ ItemIndex WRITE SetItemIndex)
    Q_PROPERTY(float ItemHeight READ ItemHeight WRITE SetItemHeight)
    Q_PROPERTY(bool DisableFocusEffect READ DisableFocusEffect WRITE SetDisableFocusEffect)
    Q_PROPERTY(TNotifyEvent OnChange READ OnChange WRITE SetOnChange)
public:
    explicit TListBox(TComponent* AOwner);

    QWidget* ContentWidget() const override;
    int Count() const { return Items().size(); }
    TListBoxItem* ListItems(int AIndex) const;
    QList<TListBoxItem*> Items() const;
    int ItemIndex() const;
    void SetItemIndex(int A);
    TListBoxItem* Selected() const;
    // Height of items that keep the default (0: each item's own height).
    float ItemHeight() const { return FItemHeight; }
    void SetItemHeight(float A);
    bool DisableFocusEffect() const { return FDisableFocusEffect; }
    void SetDisableFocusEffect(bool A) { FDisableFocusEffect = A; }
    TNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(const TNotifyEvent& A) { FOnChange = A; }

protected:
    void DoAddObject(TFmxObject* AChild) override;
    void DoRemoveObject(TFmxObject* AChild) override;
    void DoRealign() override;

private:
    QScrollArea* Area() const;
    QPointer<QWidget> FContent;
    QPointer<TListBoxItem> FSelected;
    float FItemHeight = 0;
    bool FDisableFocusEffect = false;
    TNotifyEvent FOnChange;
};
