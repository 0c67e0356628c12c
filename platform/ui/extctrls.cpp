/*
 * Implements timers, actions, menu items and pop-up menus. TTimer wraps a QTimer and recomputes
 * whether it runs after every setter and after loading; each tick goes through RunHandler, so
 * handler errors reach the application's error display. An action joins or leaves its action list
 * by editing that list's array directly. TPopupMenu builds a new QMenu from its TMenuItem children
 * on each Popup, and every menu action calls its item's Click through a QPointer guard.
 */
#include "platform/ui/extctrls.h"

#include <QMenu>
#include <QTimer>

REGISTER_CLASS(TTimer, "platform.ui.types");
REGISTER_CLASS(TAction, "platform.ui.actnlist");
REGISTER_CLASS(TActionList, "platform.ui.actnlist");
REGISTER_CLASS(TMenuItem, "platform.ui.menus");
REGISTER_CLASS(TPopupMenu, "platform.ui.menus");

TTimer::TTimer(TComponent* AOwner) : TFmxObject(AOwner), FTimer(new QTimer(this))
{
    FTimer->setTimerType(Qt::PreciseTimer);
    connect(FTimer, &QTimer::timeout, this, [this] { Tick(); });
}

TTimer::~TTimer()
{
    FTimer->stop();
}

void TTimer::SetEnabled(bool A)
{
    FEnabled = A;
    UpdateTimer();
}

void TTimer::SetInterval(unsigned int A)
{
    FInterval = A;
    UpdateTimer();
}

void TTimer::SetOnTimer(const TNotifyEvent& A)
{
    FOnTimer = A;
    UpdateTimer();
}

void TTimer::SetOnTimerFunc(std::function<void()> AFunc)
{
    FOnTimerFunc = std::move(AFunc);
    UpdateTimer();
}

bool TTimer::IsRunning() const
{
    return FTimer->isActive();
}

void TTimer::Loaded()
{
    TFmxObject::Loaded();
    UpdateTimer();
}

void TTimer::UpdateTimer()
{
    // Every condition must hold. An Interval of 0 or a missing handler stops the timer, and a
    // change made while loading takes effect only when Loaded calls this again.
    const bool run = FEnabled && FInterval > 0 && (FOnTimer.Assigned() || FOnTimerFunc) && !IsLoading() &&
                     !ComponentState().testFlag(csDesigning) && !IsDestroying();
    if (!run) {
        FTimer->stop();
        return;
    }
    // QTimer::start takes an int, so the interval is clamped to INT_MAX. Starting an active timer
    // restarts its countdown, so each setter call begins a full new interval.
    FTimer->start(int(qMin<unsigned int>(FInterval, INT_MAX)));
}

void TTimer::Tick()
{
    if (IsDestroying())
        return;
    RunHandler([this] {
        // The code handler takes precedence: when both handlers are set, OnTimer never runs.
        if (FOnTimerFunc)
            FOnTimerFunc();
        else
            CallNotify(FOnTimer, this);
    });
}

void TAction::SetActionList(TActionList* A)
{
    // The action is removed from its previous list first, so it sits in at most one list.
    // Assigning the same list again moves it to the end.
    if (FActionList)
        FActionList->FActions.removeOne(this);
    FActionList = A;
    if (A)
        A->FActions.append(this);
}

TComponent* TAction::GetParentComponent() const
{
    return FActionList.data();
}

bool TAction::Execute()
{
    // Returns false without running anything when the action is disabled or has no handler.
    // Handler errors reach the caller.
    if (!FEnabled || !FOnExecute.Assigned())
        return false;
    CallNotify(FOnExecute, this);
    return true;
}

void TMenuItem::Click()
{
    if (!FEnabled)
        return;
    // Both handlers run when both are set, the code handler first.
    if (OnClickFunc)
        OnClickFunc();
    CallNotify(FOnClick, this);
}

TPopupMenu::~TPopupMenu()
{
    delete FMenu.data();
}

QList<TMenuItem*> TPopupMenu::Items() const
{
    QList<TMenuItem*> items;
    for (TFmxObject* c : ChildList())
        if (auto* item = qobject_cast<TMenuItem*>(c))
            items.append(item);
    return items;
}

TMenuItem* TPopupMenu::AddItem(const QString& AText, std::function<void()> AOnClick)
{
    auto* item = new TMenuItem(Owner());
    item->SetText(AText);
    item->OnClickFunc = std::move(AOnClick);
    item->SetParent(this);
    return item;
}

void TPopupMenu::Popup(int AX, int AY)
{
    if (OnPopup) {
        // OnPopup may free the menu; the guard detects that before any member is touched.
        QPointer<TPopupMenu> self(this);
        OnPopup();
        if (!self || IsDestroying())
            return;
    }
    // A new QMenu each time, so it reflects the items' current text, state and visibility. The
    // previous one is deleted here.
    delete FMenu.data();
    FMenu = new QMenu;
    // The menu survives being closed, so Menu() returns it until the next Popup.
    FMenu->setAttribute(Qt::WA_DeleteOnClose, false);
    FMenu->setAccessibleName(Name().isEmpty() ? QStringLiteral("Menu") : Name());
    for (TMenuItem* item : Items()) {
        if (!item->Visible())
            continue;
        QAction* action = FMenu->addAction(item->Text());
        action->setEnabled(item->Enabled());
        // An item shows a check mark only while it is checked; unchecked items are not checkable
        // at all.
        action->setCheckable(item->IsChecked());
        action->setChecked(item->IsChecked());
        // An item freed between showing the menu and the user's choice is skipped instead of
        // called.
        QPointer<TMenuItem> guarded(item);
        connect(action, &QAction::triggered, this, [guarded] {
            if (guarded && !guarded->IsDestroying())
                RunHandler([&] { guarded->Click(); });
        });
    }
    FMenu->popup(QPoint(AX, AY));
}
