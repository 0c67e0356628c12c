#include "platform/ui/tabcontrol.h"

#include "platform/ui/accessibility.h"

#include <QCursor>
#include <QMouseEvent>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>
#include <QTabWidget>

REGISTER_CLASS(TTabItem, "platform.ui.tabcontrol");
REGISTER_CLASS(TTabControl, "platform.ui.tabcontrol");

namespace {

// A tab row that wraps: tabs that do not fit on a line go on the next one, so every tab is seen
// whole without scroll arrows. A row of several lines stretches each line to the full width.
// The row places, paints and hit-tests its tabs itself; Qt's own one-line places are not used.
class TWrapTabBar : public QTabBar, public Accessibility::ITabPlacement {
public:
    TWrapTabBar()
    {
        setUsesScrollButtons(false);
        setElideMode(Qt::ElideNone);
        setExpanding(false);
        setAttribute(Qt::WA_Hover);
    }

    QRect PlacedTabRect(int AIndex) const override
    {
        const QList<QRect> rects = Place(width());
        return AIndex >= 0 && AIndex < rects.size() ? rects.at(AIndex) : QRect();
    }

    int PlacedTabAt(const QPoint& AAt) const
    {
        const QList<QRect> rects = Place(width());
        for (int i = 0; i < rects.size(); ++i)
            if (rects.at(i).contains(AAt))
                return i;
        return -1;
    }

    QSize sizeHint() const override
    {
        // The tab widget asks before it sizes the row: the row gets the widget's width.
        const int w = parentWidget() ? parentWidget()->width() : width();
        return QSize(QTabBar::sizeHint().width(), Lines(w) * LineHeight());
    }

    QSize minimumSizeHint() const override
    {
        int widest = 0;
        for (int i = 0; i < count(); ++i)
            if (isTabVisible(i))
                widest = qMax(widest, tabSizeHint(i).width());
        return QSize(widest, sizeHint().height());
    }

protected:
    int LineHeight() const
    {
        int h = 0;
        for (int i = 0; i < count(); ++i)
            if (isTabVisible(i))
                h = qMax(h, tabSizeHint(i).height());
        return h;
    }

    // The tabs' places at a width: in order, line by line.
    QList<QRect> Place(int AWidth, int* ALines = nullptr) const
    {
        QList<QRect> rects(count());
        QList<QList<int>> lines;
        int x = 0;
        for (int i = 0; i < count(); ++i) {
            if (!isTabVisible(i))
                continue;
            const int w = qMin(tabSizeHint(i).width(), qMax(AWidth, 1));
            if (lines.isEmpty() || (x + w > AWidth && !lines.last().isEmpty())) {
                lines.append(QList<int>());
                x = 0;
            }
            lines.last().append(i);
            rects[i] = QRect(x, 0, w, 0);
            x += w;
        }
        const int h = LineHeight();
        for (int l = 0; l < lines.size(); ++l) {
            const QList<int>& line = lines.at(l);
            int used = 0;
            for (int i : line)
                used += rects.at(i).width();
            const int extra = lines.size() > 1 ? qMax(0, AWidth - used) : 0;
            x = 0;
            for (int k = 0; k < line.size(); ++k) {
                const int i = line.at(k);
                const int w = rects.at(i).width() + extra * (k + 1) / line.size() - extra * k / line.size();
                rects[i] = QRect(x, l * h, w, h);
                x += w;
            }
        }
        if (ALines)
            *ALines = int(lines.size());
        return rects;
    }

    int Lines(int AWidth) const
    {
        int lines = 0;
        Place(AWidth, &lines);
        return qMax(lines, 1);
    }

    void paintEvent(QPaintEvent*) override
    {
        QStylePainter p(this);
        int lines = 0;
        const QList<QRect> rects = Place(width(), &lines);
        const QPoint mouse = mapFromGlobal(QCursor::pos());
        // The current tab last: its raised shape overlaps its neighbours.
        QList<int> order;
        for (int i = 0; i < count(); ++i)
            if (isTabVisible(i) && i != currentIndex())
                order << i;
        if (currentIndex() >= 0 && isTabVisible(currentIndex()))
            order << currentIndex();
        for (int i : order) {
            QStyleOptionTab opt;
            initStyleOption(&opt, i);
            opt.rect = rects.at(i);
            const bool first = opt.rect.left() == 0;
            const bool last = i + 1 >= count() || rects.at(i + 1).top() != opt.rect.top() || rects.at(i + 1).isEmpty();
            opt.position = first && last ? QStyleOptionTab::OnlyOneTab
                           : first       ? QStyleOptionTab::Beginning
                           : last        ? QStyleOptionTab::End
                                         : QStyleOptionTab::Middle;
            opt.state.setFlag(QStyle::State_MouseOver, underMouse() && opt.rect.contains(mouse));
            // A style may paint a selected tab down to the row's bottom, over the line below.
            p.save();
            p.setClipRect(opt.rect);
            p.drawControl(QStyle::CE_TabBarTab, opt);
            p.restore();
        }
    }

    void mousePressEvent(QMouseEvent* AEvent) override
    {
        if (AEvent->button() != Qt::LeftButton) {
            QTabBar::mousePressEvent(AEvent);
            return;
        }
        const int i = PlacedTabAt(AEvent->position().toPoint());
        if (i >= 0 && isTabEnabled(i))
            setCurrentIndex(i);
        AEvent->accept();
    }

    void mouseMoveEvent(QMouseEvent* AEvent) override
    {
        QTabBar::mouseMoveEvent(AEvent);
        update();
    }

    void leaveEvent(QEvent* AEvent) override
    {
        QTabBar::leaveEvent(AEvent);
        update();
    }

    void resizeEvent(QResizeEvent* AEvent) override
    {
        QTabBar::resizeEvent(AEvent);
        // A new width may need another number of lines: the tab widget then sizes the row anew.
        const int h = LineHeight();
        if (h > 0 && Lines(width()) * h != height())
            updateGeometry();
        update();
    }

    void tabLayoutChange() override
    {
        QTabBar::tabLayoutChange();
        updateGeometry();
    }
};

// Tells its control once the pages have their new geometry.
class TTabWidget : public QTabWidget {
public:
    QPointer<TTabControl> Control;

    TTabWidget()
    {
        // Before anything makes Qt describe the row (with accessibility on, a name change does).
        setTabBar(new TWrapTabBar);
    }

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
    // Tabs that do not fit on one line wrap onto the next (TWrapTabBar): captions keep the
    // control's font and are never cut or hidden behind scroll arrows.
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
