#pragma once
// Tab control with tab items (pages) over QTabWidget.

#include "platform/ui/stdctrls.h"

class QTabWidget;
class TTabControl;

// One page of a tab control; its text is the tab's caption.
class TTabItem : public TTextControl {
    Q_OBJECT
    Q_PROPERTY(bool IsSelected READ IsSelected WRITE SetIsSelected)
public:
    explicit TTabItem(TComponent* AOwner);
    TTabControl* TabControl() const;
    int Index() const;
    bool IsSelected() const;
    void SetIsSelected(bool A);

protected:
    void ApplyText() override;
    void ApplyTextSettings() override {}
    void UpdateAccessibleName() override;
};

class TTabControl : public TControl {
    Q_OBJECT
    Q_PROPERTY(int TabIndex READ TabIndex WRITE SetTabIndex)
    Q_PROPERTY(TNotifyEvent OnChange READ OnChange WRITE SetOnChange)
public:
    explicit TTabControl(TComponent* AOwner);
    ~TTabControl() override;

    int TabCount() const;
    TTabItem* Tabs(int AIndex) const;
    int TabIndex() const;
    void SetTabIndex(int A);
    TTabItem* ActiveTab() const;
    void SetActiveTab(TTabItem* AItem);
    TNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(const TNotifyEvent& A) { FOnChange = A; }

    // Takes the page sizes the tab widget gave its pages.
    void SyncPages();
    QTabWidget* TabWidget() const;

protected:
    void DoAddObject(TFmxObject* AChild) override;
    void DoRemoveObject(TFmxObject* AChild) override;
    void Loaded() override;

private:
    friend class TTabItem;
    QList<TTabItem*> Items() const;
    int FStoredTabIndex = -1;
    TNotifyEvent FOnChange;
};
