// Keyboard focus in the inspector window: Tab from the navigation tree goes through what the
// user sees, in reading order, and never into a page that is not shown.

#include "common/kestrin_test.h"
#include "sample_window_fixture.h"

#include "platform/widgets/inspectorgrid.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QTabBar>
#include <QTreeView>

namespace {

QString Describe(QWidget* AWidget)
{
    return AWidget ? AWidget->accessibleName() + u'/' + QString::fromLatin1(AWidget->metaObject()->className())
                   : QStringLiteral("none");
}

// The focus widgets met by pressing AKey (with AMods) from the widget that has the focus until
// the focus is back on it (or after 40 presses).
QList<QWidget*> Walk(int AKey, Qt::KeyboardModifiers AMods)
{
    QWidget* start = QApplication::focusWidget();
    QList<QWidget*> met;
    for (int i = 0; i < 40; ++i) {
        QKeyEvent press(QEvent::KeyPress, AKey, AMods);
        QApplication::sendEvent(QApplication::focusWidget(), &press);
        Pump(10);
        met << QApplication::focusWidget();
        if (met.last() == start || !met.last())
            break;
    }
    return met;
}

bool Within(QWidget* AWidget, TControl* AControl)
{
    return AWidget && AControl && AControl->Widget() && AControl->Widget()->isAncestorOf(AWidget);
}

// The inspector 606 px wide (a component tab row of 300 px) with more component tabs than the
// row shows, Edit1's in front with "Object Plus".
TEST(KeyboardFocus, TabGoesTreeTabRowToolTabsToolBarPageContentAndSkipsWhatIsHidden)
{
    TSampleWithInspector sample(false, 606);
    TfrmVAMOFMX* f = sample.Form;
    for (TComponent* c : std::initializer_list<TComponent*>{f->Label1, f->EditPassword, f->btnKestrin, f->Panel1,
                                                            f->cbLeakObjects, f->memoRTCompFooter, f->tvKit})
        sample.OpenTab(c);
    TZKCVDetailTab* tab = sample.OpenTab(f->Edit1);
    ASSERT_NE(tab, nullptr);
    auto* oi = sample.ShowPage<TZKVAMOToolInstTObjectInspector>(tab, QStringLiteral("Object Plus"));
    ASSERT_NE(oi, nullptr);
    TZKCVKestrin* cv = sample.CV;
    TTMSFNCPageControl* row = cv->PageDisp()->PC();
    ASSERT_EQ(row->Width(), 300);
    QList<QWidget*> rowButtons{row->TabListButton()};
    for (QToolButton* b : row->TabBar()->findChildren<QToolButton*>())
        rowButtons << b;
    int shownScrollButtons = 0;
    for (QWidget* b : rowButtons)
        shownScrollButtons += b != row->TabListButton() && b->isVisible();
    ASSERT_EQ(shownScrollButtons, 2) << "the row overflows";

    QWidget* window = sample.Window->Widget();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    QWidget* tree = cv->TreeDisp()->TV()->View();
    tree->setFocus(Qt::TabFocusReason);
    Pump(30);
    ASSERT_EQ(QApplication::focusWidget(), tree);

    // Which part of the window a focus widget belongs to.
    TZKCVToolInstance* tool = oi;
    auto part = [&](QWidget* W) -> QString {
        if (W == tree || Within(W, cv->TreeDisp()->TV()))
            return QStringLiteral("tree");
        if (W == row->TabBar())
            return QStringLiteral("tab row");
        if (W == tab->TabControl()->TabBar())
            return QStringLiteral("tool tabs");
        if (Within(W, tool->ToolBar()))
            return QStringLiteral("tool bar");
        if (Within(W, tool->ToolArea()))
            return QStringLiteral("page content");
        if (Within(W, cv->ToolBar()))
            return QStringLiteral("main tool bar");
        return QStringLiteral("elsewhere: ") + Describe(W);
    };

    const QList<QWidget*> forward = Walk(Qt::Key_Tab, Qt::NoModifier);
    QStringList parts, names;
    for (QWidget* w : forward) {
        names << Describe(w);
        const QString p = part(w);
        if (parts.isEmpty() || parts.last() != p)
            parts << p;
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible() && !w->size().isEmpty()) << Describe(w) << " is not shown";
        EXPECT_TRUE(window->rect().contains(QRect(w->mapTo(window, QPoint()), w->size()).center())) << Describe(w);
        EXPECT_FALSE(rowButtons.contains(w)) << Describe(w) << " is a Tab stop";
    }
    EXPECT_EQ(parts, (QStringList{"tree", "tab row", "tool tabs", "tool bar", "page content", "main tool bar", "tree"}))
        << names.join(u',');
    // Object Plus: its page row and the properties in front, not the pages behind them.
    QStringList content;
    for (QWidget* w : forward)
        if (part(w) == QLatin1String("page content"))
            content << w->accessibleName();
    EXPECT_EQ(content, (QStringList{"Object Plus pages", "Object Plus properties"}));

    // Shift+Tab goes back the same way.
    QStringList back, expected;
    for (QWidget* w : Walk(Qt::Key_Backtab, Qt::ShiftModifier))
        back << Describe(w);
    for (qsizetype i = forward.size() - 2; i >= 0; --i)
        expected << Describe(forward.at(i));
    expected << Describe(tree);
    EXPECT_EQ(back, expected);

    // Screen readers are not told about the pages behind, nor their rows, as visible boxes; in
    // front, the current row is focused only while its tree has the focus.
    auto firstItem = [](QAccessibleInterface* AView) -> QAccessibleInterface* {
        for (int i = 0; AView && i < AView->childCount(); ++i)
            if (QAccessibleInterface* c = AView->child(i); c && (c->role() == QAccessible::TreeItem || c->role() == QAccessible::Cell))
                return c;
        return nullptr;
    };
    for (QWidget* hidden : {oi->OIEvents()->View(), oi->TVPlus()->View(), oi->TVTypInfo()->View()}) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(hidden);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(hidden->isVisible()) << a->text(QAccessible::Name);
        EXPECT_TRUE(a->state().invisible) << a->text(QAccessible::Name);
        QAccessibleInterface* item = firstItem(a);
        ASSERT_NE(item, nullptr) << a->text(QAccessible::Name);
        EXPECT_TRUE(item->state().invisible) << a->text(QAccessible::Name) << ": " << item->text(QAccessible::Name);
        EXPECT_FALSE(item->state().focused) << a->text(QAccessible::Name);
    }
    QTreeView* properties = oi->OIProperties()->View();
    QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(properties);
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(shown->state().invisible);
    properties->setCurrentIndex(properties->model()->index(0, 0));
    QAccessibleInterface* current = firstItem(shown);
    ASSERT_NE(current, nullptr);
    EXPECT_FALSE(current->state().invisible);
    tree->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(current->state().focused) << "the focus is in the navigation tree";
    properties->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(current->state().focused);
    // The component tabs: the one in front is focused only while the row has the focus.
    QAccessibleInterface* tabs = QAccessible::queryAccessibleInterface(cv->PageDisp()->PC()->TabBar());
    ASSERT_NE(tabs, nullptr);
    QAccessibleInterface* edit1Tab = tabs->child(cv->PageDisp()->PC()->ActivePageIndex());
    ASSERT_NE(edit1Tab, nullptr);
    EXPECT_TRUE(edit1Tab->state().selected);
    EXPECT_FALSE(edit1Tab->state().focused);
    cv->PageDisp()->PC()->TabBar()->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(edit1Tab->state().focused);
}

}  // namespace
