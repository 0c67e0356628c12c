// The inspector driven by key events alone, as a user without a mouse does: from the navigation
// tree find Edit1 with the column filter, open its tab with Enter, Tab over to the "Object Plus"
// properties, change Text in the in-place editor, switch and close tabs with Ctrl+Tab and
// Ctrl+W. Every key goes to the widget that has the focus.

#include "common/kestrin_test.h"
#include "common/pictures.h"
#include "sample_window_fixture.h"

#include "inspector/repository/repository.h"
#include "inspector/session/session.h"
#include "inspector/session/sessionsteps.h"
#include "platform/widgets/fncpagecontrol.h"
#include "platform/widgets/inspectorgrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTreeView>

namespace {

void Pump(int AMs = 20)
{
    QElapsedTimer t;
    t.start();
    do
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    while (t.elapsed() < AMs);
}

QWidget* Focus()
{
    return QApplication::focusWidget();
}

// One key pressed and released on the widget that has the focus.
void Press(int AKey, Qt::KeyboardModifiers AMods = Qt::NoModifier, const QString& AText = QString())
{
    QWidget* target = Focus();
    ASSERT_NE(target, nullptr) << "no widget has the focus";
    QPointer<QWidget> guard(target);
    QKeyEvent press(QEvent::KeyPress, AKey, AMods, AText);
    QApplication::sendEvent(target, &press);
    if (guard) {
        QKeyEvent release(QEvent::KeyRelease, AKey, AMods, AText);
        QApplication::sendEvent(guard, &release);
    }
    Pump();
}

void Type(const QString& AText)
{
    for (const QChar c : AText)
        Press(c.isLetter() ? c.toUpper().unicode() : c.unicode(), Qt::NoModifier, QString(c));
}

TTMSFNCTreeViewNode* CurrentNode(TTMSFNCTreeView* ATree)
{
    return ATree->SelectedNode();
}

TEST(KeyboardOnlyWalkThrough, OpenEdit1FromTheTreeEditItsTextAndCloseTheTab)
{
    TSampleWithInspector sample;
    TZKCVKestrin* cv = sample.CV;
    ASSERT_NE(cv, nullptr);
    TfrmVAMOFMX* form = sample.Form;
    TZKSSession* session = cv->Repository()->Session();
    const int stepsBefore = session->StepCount();
    QWidget* window = sample.Window->Widget();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    TTMSFNCTreeView* nav = cv->TreeDisp()->TV();
    nav->View()->setFocus(Qt::OtherFocusReason);
    Pump(50);
    ASSERT_EQ(Focus(), nav->View());

    // F4 opens the column filter; the pattern takes the name, Enter applies it.
    Press(Qt::Key_F4);
    auto* pattern = qobject_cast<QLineEdit*>(Focus());
    ASSERT_NE(pattern, nullptr) << "the filter's pattern line has the focus";
    EXPECT_EQ(pattern->accessibleName(), QStringLiteral("Filter pattern"));
    Type(QStringLiteral("Edit1"));
    Press(Qt::Key_Return);
    ASSERT_EQ(Focus(), nav->View()) << "back in the tree once the filter is chosen";
    // Only Edit1 and its ancestors are shown: the last row is Edit1.
    Press(Qt::Key_End);
    TTMSFNCTreeViewNode* node = CurrentNode(nav);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->PlainText(0), QStringLiteral("Edit1"));
    EXPECT_THAT(node->PlainText(1).toStdString(), ::testing::HasSubstr("tiLabel"));

    // Enter opens the node's tab, as a click does.
    Press(Qt::Key_Return);
    const QString key = QString::number(form->Edit1->HashCode());
    TZKCVDetailTab* tab = cv->ComponentTabs().value(key);
    ASSERT_NE(tab, nullptr) << "Enter opened Edit1's tab";
    TTMSFNCPageControl* tabs = cv->PageDisp()->PC();
    EXPECT_EQ(tabs->ActivePage(), tab->TabItem.data());

    // Ctrl+Shift+Tab and Ctrl+Tab go round the component tabs; Ctrl+W leaves the default one.
    Press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(tabs->ActivePageIndex(), cv->PageDisp()->DefaultPage());
    Press(Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(tabs->Pages(cv->PageDisp()->DefaultPage())->TabVisible());
    Press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs->ActivePage(), tab->TabItem.data());

    // Tab moves on from the tree until the Object Plus properties have the focus.
    TTMSFNCObjectInspector* oi = nullptr;
    for (TZKCVToolInstance* t : tab->ToolInstances())
        if (auto* tool = qobject_cast<TZKVAMOToolInstTObjectInspector*>(t))
            oi = tool->OIProperties();
    ASSERT_NE(oi, nullptr);
    QStringList visited;
    for (int i = 0; i < 40 && Focus() != oi->View(); ++i) {
        Press(Qt::Key_Tab);
        visited << (Focus() ? Focus()->accessibleName() + u'/' + QString::fromLatin1(Focus()->metaObject()->className())
                            : QStringLiteral("none"));
        // Pictures of where the focus stands (the focus is drawn on each).
        if (visited.size() == 1)
            CheckPicture(window, QStringLiteral("keyboard_focus_filter"), QSize(1000, 700));
        else if (visited.last().startsWith(QLatin1String("Component tabs/")))
            CheckPicture(window, QStringLiteral("keyboard_focus_tabs"), QSize(1000, 700));
        else if (visited.last().startsWith(QLatin1String("Reload/")))
            CheckPicture(window, QStringLiteral("keyboard_focus_tool_bar"), QSize(1000, 700));
    }
    ASSERT_EQ(Focus(), oi->View()) << visited.join(QStringLiteral(", ")).toStdString();
    // On the way: the filter, the component tabs, the tool pages and the tool bar's buttons.
    const QString path = visited.join(u',');
    EXPECT_THAT(path.toStdString(), ::testing::StartsWith("Column filter/"));
    EXPECT_THAT(path.toStdString(), ::testing::HasSubstr("Component tabs"));
    EXPECT_THAT(path.toStdString(), ::testing::HasSubstr("Edit1 tools"));
    EXPECT_THAT(path.toStdString(), ::testing::HasSubstr("Reload/QToolButton"));
    // Shift+Tab goes back the same way.
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_NE(Focus(), nullptr);
    EXPECT_EQ(Focus()->accessibleName(), QStringLiteral("Object Plus pages"));
    Press(Qt::Key_Tab);
    ASSERT_EQ(Focus(), oi->View());

    // Down to "Text", Enter opens its editor, the new text and Enter write it.
    Press(Qt::Key_Home);
    for (int i = 0; i < 80 && CurrentNode(oi) && CurrentNode(oi)->PlainText(0) != QLatin1String("Text"); ++i)
        Press(Qt::Key_Down);
    ASSERT_NE(CurrentNode(oi), nullptr);
    ASSERT_EQ(CurrentNode(oi)->PlainText(0), QStringLiteral("Text"));
    Press(Qt::Key_Return);
    auto* editor = qobject_cast<QLineEdit*>(Focus());
    ASSERT_NE(editor, nullptr) << "Enter opened the value's editor";
    Press(Qt::Key_A, Qt::ControlModifier);
    Press(Qt::Key_Delete);
    const QString typed = QStringLiteral("Typed by keyboard");
    Type(typed);
    Press(Qt::Key_Return);
    EXPECT_EQ(form->Edit1->Text(), typed);

    // Ctrl+W closes the tab; the session holds the edit.
    Press(Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(tab->TabItem->TabVisible());
    EXPECT_NE(tabs->ActivePage(), tab->TabItem.data());
    TZKSSessionStepInspector* step = nullptr;
    for (int i = stepsBefore; i < session->StepCount(); ++i)
        if (auto* s = qobject_cast<TZKSSessionStepInspector*>(session->Step(i)); s && s->PropertyName() == QLatin1String("Text"))
            step = s;
    ASSERT_NE(step, nullptr) << "the session recorded the edit";
    EXPECT_EQ(step->PropertyValue(), typed);
}

TEST(KeyboardOnlyWalkThrough, MenuKeyAndShiftF10OpenTheTreeMenuOnTheCurrentNode)
{
    TSampleWithInspector sample;
    TZKCVKestrin* cv = sample.CV;
    ASSERT_NE(cv, nullptr);
    QWidget* window = sample.Window->Widget();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    TZKCVNavTree* tree = cv->TreeDisp();
    TTMSFNCTreeViewNode* formNode = nullptr;
    ASSERT_TRUE(tree->NodeByDBKey(QString::number(sample.Form->HashCode()), formNode));
    tree->ExpandToNode(formNode, true, true);
    tree->TV()->View()->setFocus(Qt::OtherFocusReason);
    Pump(50);
    for (const auto& [key, mods] : {std::pair{Qt::Key_Menu, Qt::KeyboardModifiers(Qt::NoModifier)},
                                    std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
        Press(key, mods);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr) << "key " << key;
        EXPECT_EQ(tree->MouseOverNode(), formNode) << "the menu acts on the current node";
        QStringList items;
        for (QAction* a : menu->actions())
            items << a->text();
        EXPECT_EQ(items, (QStringList{"ShowPath", "Go To Active", "Refresh", "Mask in Session", "Show on Screen"}));
        menu->close();
        Pump();
    }
}

}  // namespace
