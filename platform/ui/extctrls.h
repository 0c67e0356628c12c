#pragma once
// Non-visual components: timers, action lists and actions, pop-up menus.

#include "platform/ui/controls.h"

#include <QPointer>

class QTimer;
#include <QMenu>

// A timer on the user-interface thread. Runs while Enabled, with an interval above 0 and a
// handler, once loading is over.
class TTimer : public TFmxObject {
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(unsigned int Interval READ Interval WRITE SetInterval)
    Q_PROPERTY(TNotifyEvent OnTimer READ OnTimer WRITE SetOnTimer)
public:
    explicit TTimer(TComponent* AOwner);
    ~TTimer() override;

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool A);
    unsigned int Interval() const { return FInterval; }
    void SetInterval(unsigned int A);
    TNotifyEvent OnTimer() const { return FOnTimer; }
    void SetOnTimer(const TNotifyEvent& A);
    // A handler in code instead of a bound method (used by components that own a timer).
    void SetOnTimerFunc(std::function<void()> AFunc);
    bool IsRunning() const;

    void Loaded() override;

private:
    void UpdateTimer();
    void Tick();

    QTimer* FTimer;
    bool FEnabled = true;
    unsigned int FInterval = 1000;
    TNotifyEvent FOnTimer;
    std::function<void()> FOnTimerFunc;
};

class TActionList;

class TAction : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(TNotifyEvent OnExecute READ OnExecute WRITE SetOnExecute)
public:
    explicit TAction(TComponent* AOwner) : TComponent(AOwner) {}
    ~TAction() override { SetActionList(nullptr); }
    QString Text() const { return FText; }
    void SetText(const QString& A) { FText = A; }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool A) { FEnabled = A; }
    TNotifyEvent OnExecute() const { return FOnExecute; }
    void SetOnExecute(const TNotifyEvent& A) { FOnExecute = A; }
    TActionList* ActionList() const { return FActionList.data(); }
    void SetActionList(TActionList* A);
    // Runs OnExecute when enabled; true when a handler ran.
    bool Execute();
    bool HasParent() const override { return !FActionList.isNull(); }
    TComponent* GetParentComponent() const override;

private:
    QString FText;
    bool FEnabled = true;
    TNotifyEvent FOnExecute;
    QPointer<TActionList> FActionList;
};

class TActionList : public TComponent {
    Q_OBJECT
public:
    explicit TActionList(TComponent* AOwner) : TComponent(AOwner) {}
    int ActionCount() const { return FActions.size(); }
    TAction* Actions(int AIndex) const { return FActions.at(AIndex); }

private:
    friend class TAction;
    QList<TAction*> FActions;
};

// An item of a pop-up menu; items are the menu's children.
class TMenuItem : public TFmxObject {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool IsChecked READ IsChecked WRITE SetIsChecked)
    Q_PROPERTY(TNotifyEvent OnClick READ OnClick WRITE SetOnClick)
public:
    explicit TMenuItem(TComponent* AOwner) : TFmxObject(AOwner) {}
    QString Text() const { return FText; }
    void SetText(const QString& A) { FText = A; }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool A) { FEnabled = A; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool A) { FVisible = A; }
    bool IsChecked() const { return FIsChecked; }
    void SetIsChecked(bool A) { FIsChecked = A; }
    TNotifyEvent OnClick() const { return FOnClick; }
    void SetOnClick(const TNotifyEvent& A) { FOnClick = A; }
    // A handler in code instead of a bound method.
    std::function<void()> OnClickFunc;
    void Click();

private:
    QString FText;
    bool FEnabled = true;
    bool FVisible = true;
    bool FIsChecked = false;
    TNotifyEvent FOnClick;
};

class TPopupMenu : public TFmxObject {
    Q_OBJECT
    Q_PROPERTY(TComponent* PopupComponent READ PopupComponent WRITE SetPopupComponent)
public:
    explicit TPopupMenu(TComponent* AOwner) : TFmxObject(AOwner) {}
    ~TPopupMenu() override;
    // The component the menu was last shown for.
    TComponent* PopupComponent() const { return FPopupComponent.data(); }
    void SetPopupComponent(TComponent* A) { FPopupComponent = A; }
    QList<TMenuItem*> Items() const;
    TMenuItem* AddItem(const QString& AText, std::function<void()> AOnClick = {});
    // Shows the menu at a global position without blocking; items run their click on choice.
    void Popup(int AX, int AY);
    QMenu* Menu() const { return FMenu.data(); }
    // Runs when the menu is about to show, after PopupComponent is set.
    std::function<void()> OnPopup;

private:
    QPointer<TComponent> FPopupComponent;
    QPointer<QMenu> FMenu;
};
