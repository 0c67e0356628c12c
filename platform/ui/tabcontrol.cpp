#include "platform/ui/tabcontrol.h"

#include <QTabBar>
#include <QTabWidget>

REGISTER_CLASS(TTabItem, "platform.ui.tabcontrol");
REGISTER_CLASS(TTabControl, "platform.ui.tabcontrol");

namespace {

// Tells its control once the pages have their new geometry.
class TTabWidget : public QTabWidget {
public:
    QPointer<TTabControl> Control;

protected:
    void resizeEvent(QResizeEvent* AEvent) override
    {
        QTabWidget::resizeEvent(AEvent);
        Sync();
    }
    void showEvent(QShowEvent* AEvent) override
    {
        QTabWidget::showEvent(AEvent);
        Sync();
    }

private:
    void Sync()
    {
        if (Control && !Control->IsDestroying())
            Control->SyncPages();
    }
};

}  // namespace

// ---------------------------------------------------------------- TTabItem

TTabItem::TTabItem(TComponent* AOwner) : TTextControl(AOwner, new QWidget)
{
    Widget()->setAutoFillBackground(true);
}

TTabControl* TTabItem::TabControl() const
{
    return qobject_cast<TTabControl*>(Parent());
}

int TTabItem::Index() const
{
    TTabControl* tc = TabControl();
    return tc ? tc->Items().indexOf(const_cast<TTabItem*>(this)) : -1;
}

bool TTabItem::IsSelected() const
{
    TTabControl* tc = TabControl();
    return tc && tc->ActiveTab() == this;
}

void TTabItem::SetIsSelected(bool A)
{
    if (TTabControl* tc = TabControl(); tc && A)
        tc->SetActiveTab(this);
}

void TTabItem::ApplyText()
{
    TTabControl* tc = TabControl();
    QTabWidget* tw = tc ? tc->TabWidget() : nullptr;
    if (tw && Widget()) {
        const int i = tw->indexOf(Widget());
        if (i >= 0)
            tw->setTabText(i, QString(FText).replace(QLatin1Char('&'), QLatin1String("&&")));
    }
}

void TTabItem::UpdateAccessibleName()
{
    TTextControl::UpdateAccessibleName();
    // A page is a plain widget: it carries its caption as its name.
    if (QWidget* w = Widget())
        w->setAccessibleName(FText.isEmpty() ? Name() : FText);
}

// ---------------------------------------------------------------- TTabControl

TTabControl::TTabControl(TComponent* AOwner) : TControl(AOwner, new TTabWidget)
{
    auto* tw = static_cast<TTabWidget*>(Widget());
    tw->Control = this;
    tw->setDocumentMode(false);
    tw->tabBar()->setExpanding(false);
    tw->tabBar()->setUsesScrollButtons(true);
    tw->tabBar()->setElideMode(Qt::ElideNone);
    // Compact tabs, so that a phone-sized form shows all of its tabs.
    tw->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 4px 2px; min-width: 0px; font-size: 11px; }"));
    SetSize(200, 200);
    connect(tw, &QTabWidget::currentChanged, this, [this](int) {
        if (IsDestroying() || IsLoading())
            return;
        SyncPages();
        if (FOnChange.Assigned())
            RunHandler([this] { CallNotify(FOnChange, this); });
    });
}

TTabControl::~TTabControl()
{
    if (auto* tw = dynamic_cast<TTabWidget*>(Widget()))
        tw->Control = nullptr;
}

QTabWidget* TTabControl::TabWidget() const
{
    return W_<QTabWidget>();
}

QList<TTabItem*> TTabControl::Items() const
{
    QList<TTabItem*> items;
    for (TFmxObject* c : ChildList())
        if (auto* item = qobject_cast<TTabItem*>(c))
            items.append(item);
    return items;
}

int TTabControl::TabCount() const
{
    return Items().size();
}

TTabItem* TTabControl::Tabs(int AIndex) const
{
    const QList<TTabItem*> items = Items();
    if (AIndex < 0 || AIndex >= items.size())
        throw EListError(QStringLiteral("Tab index out of bounds (%1)").arg(AIndex));
    return items.at(AIndex);
}

int TTabControl::TabIndex() const
{
    if (IsLoading() && FStoredTabIndex >= 0)
        return FStoredTabIndex;
    QTabWidget* tw = TabWidget();
    return tw ? tw->currentIndex() : -1;
}

void TTabControl::SetTabIndex(int A)
{
    if (IsLoading()) {
        // Tabs may not all exist yet while the form is built.
        FStoredTabIndex = A;
        return;
    }
    QTabWidget* tw = TabWidget();
    if (!tw || A < -1 || A >= tw->count())
        return;
    tw->setCurrentIndex(A);
}

void TTabControl::Loaded()
{
    TControl::Loaded();
    if (FStoredTabIndex >= 0) {
        const int stored = FStoredTabIndex;
        FStoredTabIndex = -1;
        SetTabIndex(stored);
    }
}

TTabItem* TTabControl::ActiveTab() const
{
    const int i = TabIndex();
    const QList<TTabItem*> items = Items();
    return i >= 0 && i < items.size() ? items.at(i) : nullptr;
}

void TTabControl::SetActiveTab(TTabItem* AItem)
{
    const int i = Items().indexOf(AItem);
    if (i >= 0) {
        FStoredTabIndex = -1;
        if (QTabWidget* tw = TabWidget())
            tw->setCurrentIndex(i);
    }
}

void TTabControl::SyncPages()
{
    for (TTabItem* item : Items())
        item->WidgetResized();
}

void TTabControl::DoAddObject(TFmxObject* AChild)
{
    auto* item = qobject_cast<TTabItem*>(AChild);
    QTabWidget* tw = TabWidget();
    if (!item || !tw) {
        TControl::DoAddObject(AChild);
        return;
    }
    if (item->Widget()) {
        const QSignalBlocker block(tw);
        tw->addTab(item->Widget(), QString(item->Text()).replace(QLatin1Char('&'), QLatin1String("&&")));
    }
    SyncPages();
}

void TTabControl::DoRemoveObject(TFmxObject* AChild)
{
    auto* item = qobject_cast<TTabItem*>(AChild);
    QTabWidget* tw = TabWidget();
    if (item && tw && item->Widget()) {
        const int i = tw->indexOf(item->Widget());
        if (i >= 0)
            tw->removeTab(i);
    }
    TControl::DoRemoveObject(AChild);
}
