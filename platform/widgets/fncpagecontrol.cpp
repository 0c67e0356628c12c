#include "platform/widgets/fncpagecontrol.h"

#include "platform/ui/accessibility.h"
#include "platform/widgets/fnchtml.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

REGISTER_CLASS(TTMSFNCPageControlPage, "platform.widgets.pagecontrol");
REGISTER_CLASS(TTMSFNCPageControl, "platform.widgets.pagecontrol");
REGISTER_EVENT_TYPE(TTMSFNCPageControlBeforeCloseEvent);
REGISTER_EVENT_TYPE(TTMSFNCPageControlPageEvent);
REGISTER_EVENT_TYPE(TTMSFNCPageControlChangeEvent);

// Tabs whose captions are the kit's HTML; the tab text holds the plain form for screen readers.
// A click on a tab that is partly scrolled out of view selects it where it stands: the row does
// not slide under a still pointer (a second click would land on another tab or on a close
// button). The tab comes fully into view once the pointer leaves the row.
class TPageTabBar : public QTabBar {
public:
    QStringList Html;
    // Opens the list of open tabs (Alt+Down on the row); none without one.
    std::function<void()> OpenTabList;

    QToolButton* ScrollButton(bool ALeft) const
    {
        return findChild<QToolButton*>(ALeft ? QStringLiteral("ScrollLeftButton") : QStringLiteral("ScrollRightButton"),
                                       Qt::FindDirectChildrenOnly);
    }

protected:
    // The part of the row that tabs are seen in: left of the scroll buttons when they show.
    QRect TabArea() const
    {
        QRect area = rect();
        for (const bool left : {true, false})
            if (QToolButton* b = ScrollButton(left); b && b->isVisible())
                area.setRight(qMin(area.right(), b->geometry().left() - 1));
        return area;
    }

    void mousePressEvent(QMouseEvent* AEvent) override
    {
        const int index = AEvent->button() == Qt::LeftButton ? tabAt(AEvent->position().toPoint()) : -1;
        QToolButton* left = ScrollButton(true);
        const bool cut = index >= 0 && left && left->isVisible() && !TabArea().contains(tabRect(index));
        if (!cut) {
            QTabBar::mousePressEvent(AEvent);
            return;
        }
        // The row scrolls a new current tab into view only while it shows its scroll buttons.
        left->setVisible(false);
        QTabBar::mousePressEvent(AEvent);
        left->setVisible(true);
        FRevealCurrent = true;
    }

    void leaveEvent(QEvent* AEvent) override
    {
        QTabBar::leaveEvent(AEvent);
        if (!FRevealCurrent)
            return;
        FRevealCurrent = false;
        // A new layout of the row brings the current tab into view.
        QResizeEvent same(size(), size());
        QTabBar::resizeEvent(&same);
        update();
    }

    void keyPressEvent(QKeyEvent* AEvent) override
    {
        if (OpenTabList && AEvent->key() == Qt::Key_Down && (AEvent->modifiers() & Qt::AltModifier)) {
            OpenTabList();
            return;
        }
        QTabBar::keyPressEvent(AEvent);
    }

    QSize tabSizeHint(int AIndex) const override
    {
        QSize s = QTabBar::tabSizeHint(AIndex);
        if (AIndex < 0 || AIndex >= Html.size() || !TMSFNCHTML::IsHTML(Html.at(AIndex)))
            return s;
        const QSizeF html = TMSFNCHTML::Measure(Html.at(AIndex), font());
        const int plain = fontMetrics().horizontalAdvance(tabText(AIndex));
        s.setWidth(s.width() - plain + qCeil(html.width()));
        return s;
    }

    void paintEvent(QPaintEvent*) override
    {
        QStylePainter p(this);
        for (int i = 0; i < count(); ++i) {
            if (!isTabVisible(i))
                continue;
            QStyleOptionTab opt;
            initStyleOption(&opt, i);
            const QString html = i < Html.size() ? Html.at(i) : opt.text;
            opt.text.clear();
            p.drawControl(QStyle::CE_TabBarTabShape, opt);
            QRect r = opt.rect.adjusted(6, 0, -6, 0);
            if (QWidget* b = tabButton(i, QTabBar::RightSide); b && b->isVisible())
                r.setRight(b->geometry().left() - 2);
            const QColor color = opt.palette.color(QPalette::WindowText);
            TMSFNCHTML::Draw(&p, r, html, font(), color, Qt::AlignCenter);
            if (opt.state & QStyle::State_HasFocus) {
                QStyleOptionFocusRect fr;
                fr.initFrom(this);
                fr.rect = r;
                p.drawPrimitive(QStyle::PE_FrameFocusRect, fr);
            }
        }
    }

private:
    bool FRevealCurrent = false;
};

// ---------------------------------------------------------------- page

TTMSFNCPageControlPage::TTMSFNCPageControlPage(TComponent* AOwner) : TTMSFNCCustomControl(AOwner, new QWidget)
{
    Widget()->setAutoFillBackground(true);
}

TTMSFNCPageControl* TTMSFNCPageControlPage::PageControl() const
{
    return qobject_cast<TTMSFNCPageControl*>(Parent());
}

int TTMSFNCPageControlPage::PageIndex() const
{
    TTMSFNCPageControl* pc = PageControl();
    return pc ? pc->IndexOfPage(this) : -1;
}

void TTMSFNCPageControlPage::SetText(const QString& A)
{
    FText = A;
    if (Widget())
        Widget()->setAccessibleName(TMSFNCHTML::ToPlainText(A));
    if (TTMSFNCPageControl* pc = PageControl())
        pc->PageChanged(this);
}

void TTMSFNCPageControlPage::SetTabVisible(bool A)
{
    if (FTabVisible == A)
        return;
    FTabVisible = A;
    if (TTMSFNCPageControl* pc = PageControl())
        pc->PageChanged(this);
}

void TTMSFNCPageControlPage::SetCloseButton(bool A)
{
    FCloseButton = A;
    if (TTMSFNCPageControl* pc = PageControl())
        pc->PageChanged(this);
}

// ---------------------------------------------------------------- page control

TTMSFNCPageControl::TTMSFNCPageControl(TComponent* AOwner) : TTMSFNCCustomControl(AOwner, new QWidget)
{
    auto* lay = new QVBoxLayout(Widget());
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    FTabBar = new TPageTabBar;
    FTabBar->setDocumentMode(true);
    FTabBar->setExpanding(false);
    FTabBar->setUsesScrollButtons(true);
    FTabBar->setTabsClosable(true);
    // Before anything makes Qt describe the bar (a name change does, with accessibility on).
    Accessibility::TrackHiddenTabs(FTabBar);
    FTabBar->setAccessibleName(QStringLiteral("Tabs"));
    // Scroll buttons are for the mouse: the keyboard moves along the row with the arrow keys.
    for (const bool left : {true, false})
        if (QToolButton* b = FTabBar->ScrollButton(left))
            b->setFocusPolicy(Qt::NoFocus);
    FStack = new QStackedWidget;
    FTabRow = new QHBoxLayout;
    FTabRow->setContentsMargins(0, 0, 0, 0);
    FTabRow->setSpacing(0);
    FTabRow->addWidget(FTabBar, 1);
    lay->addLayout(FTabRow);
    lay->addWidget(FStack, 1);
    SetSize(300, 250);
    connect(FTabBar, &QTabBar::currentChanged, this, [this](int AIndex) {
        if (IsDestroying())
            return;
        if (AIndex >= 0 && AIndex < FPages.size() && FPages.at(AIndex)->Widget())
            FStack->setCurrentWidget(FPages.at(AIndex)->Widget());
        CheckChange();
    });
    connect(FTabBar, &QTabBar::tabCloseRequested, this, [this](int AIndex) {
        if (!IsDestroying())
            RunHandler([&] { ClosePage(AIndex); });
    });
}

TTMSFNCPageControl::~TTMSFNCPageControl()
{
    QObject::disconnect(FTabBar, nullptr, this, nullptr);
}

QTabBar* TTMSFNCPageControl::TabBar() const
{
    return FTabBar;
}

QStringList TTMSFNCPageControl::AppearanceProperties() const
{
    return TTMSFNCCustomControl::AppearanceProperties() << QStringLiteral("ShowCloseButtons")
                                                        << QStringLiteral("CloseAction");
}

TTMSFNCPageControlPage* TTMSFNCPageControl::Pages(int AIndex) const
{
    if (AIndex < 0 || AIndex >= FPages.size())
        throw EListError(QStringLiteral("Page index out of bounds (%1)").arg(AIndex));
    return FPages.at(AIndex);
}

TTMSFNCPageControlPage* TTMSFNCPageControl::AddPage(const QString& ACaption)
{
    auto* page = new TTMSFNCPageControlPage(Owner());
    page->SetText(ACaption);
    page->SetParent(this);
    return page;
}

void TTMSFNCPageControl::DoAddObject(TFmxObject* AChild)
{
    auto* page = qobject_cast<TTMSFNCPageControlPage*>(AChild);
    if (!page || !page->Widget()) {
        TTMSFNCCustomControl::DoAddObject(AChild);
        return;
    }
    FPages.append(page);
    FTabBar->Html.append(page->Text());
    // The stack shows the current page only: a page behind it takes no focus and is not on screen
    // for screen readers.
    FStack->addWidget(page->Widget());
    {
        const QSignalBlocker block(FTabBar);
        const int i = FTabBar->addTab(TMSFNCHTML::ToPlainText(page->Text()));
        FTabBar->setTabVisible(i, page->TabVisible());
        UpdateCloseButton(i);
    }
    if (FTabBar->currentIndex() < 0 || FPages.size() == 1) {
        FTabBar->setCurrentIndex(FPages.size() - 1);
        FStack->setCurrentWidget(page->Widget());
    }
    CheckChange();
}

void TTMSFNCPageControl::DoRemoveObject(TFmxObject* AChild)
{
    // A page that is being destroyed is no longer of its own class: find it by address.
    int i = -1;
    for (int k = 0; k < FPages.size(); ++k)
        if (static_cast<TFmxObject*>(FPages.at(k)) == AChild)
            i = k;
    TTMSFNCPageControlPage* page = i >= 0 ? FPages.at(i) : nullptr;
    if (i < 0) {
        TTMSFNCCustomControl::DoRemoveObject(AChild);
        return;
    }
    FPages.removeAt(i);
    FTabBar->Html.removeAt(i);
    if (page->Widget())
        FStack->removeWidget(page->Widget());
    if (!IsDestroying()) {
        {
            const QSignalBlocker block(FTabBar);
            FTabBar->removeTab(i);
        }
        TabRowChanged();
        const int cur = FTabBar->currentIndex();
        if (cur >= 0 && cur < FPages.size() && FPages.at(cur)->Widget())
            FStack->setCurrentWidget(FPages.at(cur)->Widget());
        // Indexes after the removed page moved down by one.
        if (FLastIndex > i)
            --FLastIndex;
        else if (FLastIndex == i)
            FLastIndex = -2;  // the current page went: report whatever is current now
        CheckChange();
    }
    TTMSFNCCustomControl::DoRemoveObject(AChild);
}

void TTMSFNCPageControl::PageChanged(TTMSFNCPageControlPage* APage)
{
    const int i = FPages.indexOf(APage);
    if (i < 0)
        return;
    FTabBar->Html[i] = APage->Text();
    FTabBar->setTabText(i, TMSFNCHTML::ToPlainText(APage->Text()));
    if (FTabBar->isTabVisible(i) != APage->TabVisible()) {
        const bool wasCurrent = FTabBar->currentIndex() == i;
        {
            const QSignalBlocker block(FTabBar);
            FTabBar->setTabVisible(i, APage->TabVisible());
        }
        if (!APage->TabVisible() && wasCurrent) {
            // The nearest visible page comes to the front: the next one, else the one before.
            int next = -1;
            for (int k = i + 1; k < FPages.size() && next < 0; ++k)
                if (FPages.at(k)->TabVisible())
                    next = k;
            for (int k = i - 1; k >= 0 && next < 0; --k)
                if (FPages.at(k)->TabVisible())
                    next = k;
            if (next >= 0) {
                const QSignalBlocker block(FTabBar);
                FTabBar->setCurrentIndex(next);
            }
        } else if (APage->TabVisible() && ActivePageIndex() < 0) {
            const QSignalBlocker block(FTabBar);
            FTabBar->setCurrentIndex(i);
        }
    }
    UpdateCloseButton(i);
    FTabBar->update();
    CheckChange();
}

void TTMSFNCPageControl::UpdateCloseButton(int AIndex)
{
    QWidget* b = FTabBar->tabButton(AIndex, QTabBar::RightSide);
    if (!b)
        b = FTabBar->tabButton(AIndex, QTabBar::LeftSide);
    if (b) {
        const bool show = FShowCloseButtons && FPages.at(AIndex)->CloseButton();
        b->setVisible(show);
        b->setAccessibleName(QStringLiteral("Close ") + FTabBar->tabText(AIndex));
        // A hidden button keeps its room unless it is resized away.
        b->resize(show ? b->sizeHint() : QSize(0, 0));
    }
    TabRowChanged();
}

void TTMSFNCPageControl::TabRowChanged()
{
    // A tab bar that is not on screen does not tell its layout that its size hint changed: the
    // layout would keep the height it had with no tabs (0) once the control is shown.
    FTabBar->updateGeometry();
}

void TTMSFNCPageControl::SetShowCloseButtons(bool A)
{
    FShowCloseButtons = A;
    for (int i = 0; i < FPages.size(); ++i)
        UpdateCloseButton(i);
}

void TTMSFNCPageControl::SetShowTabList(bool A)
{
    FShowTabList = A;
    // Made when first asked for: rows without a list have no hidden button to describe.
    if (A && !FTabListButton) {
        FTabListMenu = new QMenu(Widget());
        FTabListMenu->setAccessibleName(QStringLiteral("Open Tabs"));
        // A plain button that opens the list when pressed: a button with a menu of its own opens
        // it on the mouse press only, and screen readers cannot open it at all.
        FTabListButton = new QToolButton;
        FTabListButton->setAccessibleName(QStringLiteral("Open Tabs"));
        FTabListButton->setAccessibleDescription(QStringLiteral("Lists the open tabs; choosing one brings it to the front"));
        FTabListButton->setToolTip(QStringLiteral("Open Tabs"));
        FTabListButton->setArrowType(Qt::DownArrow);
        FTabListButton->setAutoRaise(true);
        // Not a Tab stop: Alt+Down on the tab row opens the same list.
        FTabListButton->setFocusPolicy(Qt::NoFocus);
        FTabListButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        FTabListButton->setMinimumWidth(24);
        connect(FTabListButton, &QToolButton::clicked, this, [this] { PopupTabList(); });
        FTabBar->OpenTabList = [this] { PopupTabList(); };
        FTabRow->addWidget(FTabListButton);
    }
    if (FTabListButton)
        FTabListButton->setVisible(A);
}

void TTMSFNCPageControl::PopupTabList()
{
    if (!FShowTabList || !FTabListButton || !FTabListButton->isVisible())
        return;
    FillTabList();
    // Under the button, its right edge on the row's end.
    const QPoint below(FTabListButton->width() - FTabListMenu->sizeHint().width(), FTabListButton->height());
    FTabListMenu->popup(FTabListButton->mapToGlobal(below));
}

void TTMSFNCPageControl::FillTabList()
{
    FTabListMenu->clear();
    const int current = ActivePageIndex();
    for (int i = 0; i < FPages.size(); ++i) {
        if (!FPages.at(i)->TabVisible())
            continue;
        // The caption without its markup; an ampersand is shown, not taken for a shortcut key.
        QString caption = TMSFNCHTML::ToPlainText(FPages.at(i)->Text());
        QAction* a = FTabListMenu->addAction(caption.replace(u'&', QStringLiteral("&&")));
        a->setCheckable(true);
        a->setChecked(i == current);
        QPointer<TTMSFNCPageControlPage> page(FPages.at(i));
        connect(a, &QAction::triggered, this, [this, page] {
            if (page && !IsDestroying())
                RunHandler([&] { SetActivePage(page.data()); });
        });
    }
}

void TTMSFNCPageControl::RemovePage(int AIndex)
{
    Pages(AIndex)->Free();
}

void TTMSFNCPageControl::HidePage(int AIndex)
{
    Pages(AIndex)->SetTabVisible(false);
}

void TTMSFNCPageControl::ShowPage(int AIndex)
{
    Pages(AIndex)->SetTabVisible(true);
}

bool TTMSFNCPageControl::ClosePage(int AIndex)
{
    if (AIndex < 0 || AIndex >= FPages.size() || FCloseAction == pcaNone)
        return false;
    bool canClose = true;
    if (FOnBeforeClosePage.Assigned())
        CallMethod(FOnBeforeClosePage, Q_ARG(TObject*, this), Q_ARG(int, AIndex), Q_ARG(bool*, &canClose));
    if (!canClose || AIndex >= FPages.size())
        return false;
    if (FCloseAction == pcaHide)
        HidePage(AIndex);
    if (FOnClosePage.Assigned())
        CallMethod(FOnClosePage, Q_ARG(TObject*, this), Q_ARG(int, AIndex));
    if (FCloseAction == pcaRemove && AIndex < FPages.size())
        RemovePage(AIndex);
    return true;
}

int TTMSFNCPageControl::ActivePageIndex() const
{
    const int i = FTabBar->currentIndex();
    if (i < 0 || i >= FPages.size() || !FPages.at(i)->TabVisible())
        return -1;
    return i;
}

void TTMSFNCPageControl::SetActivePageIndex(int A)
{
    if (A < 0 || A >= FPages.size())
        return;
    if (!FPages.at(A)->TabVisible())
        return;
    FTabBar->setCurrentIndex(A);
    if (FPages.at(A)->Widget())
        FStack->setCurrentWidget(FPages.at(A)->Widget());
    CheckChange();
}

TTMSFNCPageControlPage* TTMSFNCPageControl::ActivePage() const
{
    const int i = ActivePageIndex();
    return i >= 0 ? FPages.at(i) : nullptr;
}

void TTMSFNCPageControl::SetActivePage(TTMSFNCPageControlPage* APage)
{
    SetActivePageIndex(FPages.indexOf(APage));
}

void TTMSFNCPageControl::EndUpdate()
{
    if (FUpdateCount > 0 && --FUpdateCount == 0)
        CheckChange();
}

void TTMSFNCPageControl::CheckChange()
{
    if (FUpdateCount > 0 || IsDestroying())
        return;
    const int now = ActivePageIndex();
    if (now < 0) {
        FStack->setCurrentIndex(-1);
        for (TTMSFNCPageControlPage* p : FPages)
            if (p->Widget())
                p->Widget()->setVisible(false);
    } else if (FPages.at(now)->Widget()) {
        FPages.at(now)->Widget()->setVisible(true);
        FStack->setCurrentWidget(FPages.at(now)->Widget());
    }
    if (now == FLastIndex)
        return;
    const int previous = FLastIndex < 0 ? -1 : FLastIndex;
    FLastIndex = now;
    if (FOnChangePage.Assigned())
        RunHandler([&] { CallMethod(FOnChangePage, Q_ARG(TObject*, this), Q_ARG(int, previous), Q_ARG(int, now)); });
}
