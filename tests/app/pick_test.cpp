// Pick on screen over the sample: the pointer moved over a control of the host frames it, a
// click selects its node, opens its tab and is a "Picked" step; Escape and a right click cancel;
// none of the clicks and keys reach the host; a control freed under the pointer is let go.
// Input goes to the host's window as the platform delivers it (the window finds the widget).

#include "common/kestrin_test.h"
#include "sample_window_fixture.h"

#include "inspector/repository/qtobjects.h"
#include "inspector/repository/repository.h"
#include "inspector/session/session.h"
#include "inspector/session/sessionsteps.h"
#include "inspector/views/screenpicker.h"
#include "platform/widgets/fncbars.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>
#include <QWindow>

#include <functional>
#include <memory>

namespace {

// Counts the input events that reach a widget (the host's view of the pointer and keys).
struct InputSpy : QObject {
    int Count = 0;
    // The filter is installed for as long as the spy lives; destroying the spy removes it, so each
    // case's spy counts only that case.
    explicit InputSpy(QWidget* AWidget) { AWidget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* AEvent) override
    {
        switch (AEvent->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::ContextMenu:
        case QEvent::KeyPress:
            ++Count;
            break;
        default:
            break;
        }
        // Returning false passes every event on, so the spy only observes. A non-zero Count means
        // input reached the host widget instead of stopping at the picker.
        return false;
    }
};

// A mouse event at the middle of AWidget, sent to its top-level window.
void Mouse(QWidget* AWidget, QEvent::Type AType, Qt::MouseButton AButton = Qt::NoButton,
           Qt::KeyboardModifiers AMods = Qt::NoModifier)
{
    // The point is the widget's centre in global coordinates, mapped into the top-level widget's
    // coordinates and sent to its QWindow, so Qt's own dispatch finds the widget under the point
    // as with real input, and the picker can intercept it on the way. For a 100 x 30 widget whose
    // rect centre is (49, 14), the event lands 49 and 14 pixels into it.
    QWidget* top = AWidget->window();
    const QPoint global = AWidget->mapToGlobal(AWidget->rect().center());
    const QPointF local = top->mapFromGlobal(global);
    // Only a press carries its button in the held buttons; a move or a release reports none held,
    // as real input does.
    const Qt::MouseButtons buttons = AType == QEvent::MouseButtonPress ? Qt::MouseButtons(AButton) : Qt::NoButton;
    QMouseEvent e(AType, local, local, QPointF(global), AButton, buttons, AMods);
    QApplication::sendEvent(top->windowHandle(), &e);
}

void Click(QWidget* AWidget, Qt::MouseButton AButton = Qt::LeftButton)
{
    // The move comes first so the widget is framed before the press, as when a user points and
    // then clicks; the pump lets queued handling run.
    Mouse(AWidget, QEvent::MouseMove);
    Mouse(AWidget, QEvent::MouseButtonPress, AButton);
    Mouse(AWidget, QEvent::MouseButtonRelease, AButton);
    Pump(10);
}

// Unlike Mouse, keys go straight to the given widget, which stands in for the focused one.
void Key(QWidget* AWidget, int AKey, Qt::KeyboardModifiers AMods = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, AKey, AMods);
    QApplication::sendEvent(AWidget, &press);
    QKeyEvent release(QEvent::KeyRelease, AKey, AMods);
    QApplication::sendEvent(AWidget, &release);
    Pump(10);
}

// Each test gets a fresh sample host with the inspector, its screen picker and the Pick tool
// button.
struct PickTest : ::testing::Test {
    TSampleWithInspector S;
    TZKCVScreenPicker* Picker = nullptr;
    QToolButton* Button = nullptr;

    void SetUp() override
    {
        // A failed assertion here skips the test body, so the tests can use Picker and Button
        // without null checks.
        ASSERT_NE(S.CV, nullptr);
        Picker = S.CV->Picker();
        ASSERT_NE(Picker, nullptr);
        ASSERT_NE(S.CV->PickButton(), nullptr);
        Button = S.CV->PickButton()->Button();
        ASSERT_NE(Button, nullptr);
        Pump(30);
    }

    // The control must be on the active tab to be visible and under the pointer; the pump lets the
    // switch be laid out.
    void ShowTab(TTabItem* ATab)
    {
        S.Form->tcWorkSpace->SetActiveTab(ATab);
        Pump(30);
    }

    // The "Picked" steps recorded from step AFrom on.
    QList<TZKSSessionStepAction*> PickedSteps(int AFrom) const
    {
        QList<TZKSSessionStepAction*> steps;
        TZKSSession* session = S.CV->Session();
        // Without a session the list is empty rather than failing.
        for (int i = AFrom; session && i < session->StepCount(); ++i)
            if (auto* s = qobject_cast<TZKSSessionStepAction*>(session->Step(i)); s && s->Action() == QLatin1String("Picked"))
                steps << s;
        return steps;
    }

    // Zero without a session, so counts taken before and after an action still compare.
    int StepCount() const { return S.CV->Session() ? S.CV->Session()->StepCount() : 0; }
    QString SelectedKey() const
    {
        TTMSFNCTreeViewNode* n = S.CV->TreeDisp()->TV()->SelectedNode();
        // An empty key when nothing is selected, which never equals a component's key.
        return n ? n->DBKey() : QString();
    }
};

}  // namespace

TEST_F(PickTest, PickingEachKindOfControlSelectsItsNodeOpensItsTabAndRecordsAStep)
{
    TfrmVAMOFMX* form = S.Form;
    struct Case {
        const char* What;
        TTabItem* Tab;
        std::function<TControl*()> Control;
        QString Label;
    };
    const QList<Case> cases = {
        {"a button", form->tiRunTimeComp, [form] { return form->btnAddMemo; }, "btnAddMemo: TCornerButton 80 x 33"},
        {"an edit inside a list box item", form->tiLabel, [form] { return form->Edit1; }, "Edit1: TEdit"},
        {"a frame's content", form->tiFramed, [form] { return form->FramedFMX1->Button1; }, "Button1: TButton"},
        {"a frame's frame's content", form->tiFramed, [form] { return form->FramedFMX1->FrameSubFramedFXM1->Edit1; },
         "Edit1: TEdit"},
        // Made after the tree was read: its form is read again so that it has a node.
        {"a memo made at run time", form->tiRunTimeComp,
         [form] {
             // Created inside the lambda, so the memo appears only after its tab is shown and
             // after the earlier cases; the button's click handler is called directly, not through
             // input.
             form->btnAddMemoClick(nullptr);
             return form->RuntimeMemo();
         },
         "(unnamed): TMemo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ShowTab(c.Tab);
        // Called after ShowTab, so a control made here is placed on a visible page.
        TControl* control = c.Control();
        ASSERT_NE(control, nullptr);
        QWidget* w = control->Widget();
        const QString key = QString::number(control->HashCode());
        const int before = StepCount();
        // A new spy for each case counts only the input that reaches this control.
        InputSpy spy(w);

        // The button is checkable; its checked state follows picking on and off.
        Button->click();
        ASSERT_TRUE(Picker->Picking());
        EXPECT_TRUE(Button->isChecked());
        Mouse(w, QEvent::MouseMove);
        TZKCVPickOverlay* overlay = Picker->Overlay();
        ASSERT_TRUE(overlay->Framing());
        EXPECT_EQ(overlay->FramedWidget(), w);
        // The first label line names the component and its class, and for the button its size;
        // value(0) gives an empty string, not a crash, when there are no lines.
        EXPECT_TRUE(overlay->LabelLines().value(0).startsWith(c.Label)) << overlay->LabelLines().value(0);
        // The part of it its parents leave visible.
        const QRect bounds(w->mapToGlobal(QPoint(0, 0)), w->size());
        EXPECT_TRUE(bounds.contains(overlay->FrameRect())) << c.What;
        EXPECT_TRUE(overlay->FrameRect().contains(bounds.center()));
        EXPECT_FALSE(overlay->FramedWidget()->isAncestorOf(overlay)) << "the frame is not placed in the host";

        Click(w);
        // A click that reached the host would have run the button's handler and created the memo.
        if (control == form->btnAddMemo)
            EXPECT_EQ(form->RuntimeMemo(), nullptr) << "the button's click reached the host";
        EXPECT_FALSE(Picker->Picking());
        EXPECT_FALSE(Button->isChecked());
        EXPECT_EQ(spy.Count, 0) << "the host saw the click";
        EXPECT_EQ(SelectedKey(), key);
        TZKCVDetailTab* tab = S.CV->ComponentTabs().value(key);
        ASSERT_NE(tab, nullptr) << "the picked component's tab opened";
        EXPECT_EQ(S.CV->PageDisp()->PC()->ActivePage(), tab->TabItem.data());
        const QList<TZKSSessionStepAction*> steps = PickedSteps(before);
        ASSERT_EQ(steps.size(), 1);
        // The selected node carries the component's repository reference, whose path the Picked
        // step must record.
        auto* ref = qobject_cast<TZKSupportRepoCompRef*>(S.CV->TreeDisp()->TV()->SelectedNode()->DataObject());
        ASSERT_NE(ref, nullptr);
        EXPECT_EQ(steps.first()->CompPath(), ref->AppCompPath());
        EXPECT_EQ(steps.first()->StepMessage(), QStringLiteral("Picked ") + ref->AppCompPath());
        EXPECT_EQ(steps.first()->Outcome(), QStringLiteral("Selected"));
        EXPECT_TRUE(steps.first()->Details().startsWith(c.Label)) << steps.first()->Details();
    }
}

TEST_F(PickTest, EscapeAndRightClickCancelWithoutReachingTheHost)
{
    ShowTab(S.Form->tiLabel);
    QWidget* edit = S.Form->Edit1->Widget();
    // Baselines: cancelling must leave the selection, the open tabs and the steps as they were.
    const QString selected = SelectedKey();
    const int before = StepCount();
    const int tabs = S.CV->ComponentTabs().size();
    InputSpy spy(edit);
    struct Case {
        const char* What;
        std::function<void()> Cancel;
    };
    const QList<Case> cases = {
        {"Escape in the host's window", [edit] { Key(edit, Qt::Key_Escape); }},
        {"Escape in the inspector", [this] { Key(S.CV->TreeDisp()->TV()->View(), Qt::Key_Escape); }},
        {"a right click on the host", [edit] { Click(edit, Qt::RightButton); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // Each cancel ends picking, so every case starts it again.
        Button->click();
        Mouse(edit, QEvent::MouseMove);
        ASSERT_TRUE(Picker->Overlay()->Framing());
        // A key typed meanwhile goes to the picker too.
        Key(edit, Qt::Key_A);
        EXPECT_TRUE(Picker->Picking());
        c.Cancel();
        EXPECT_FALSE(Picker->Picking());
        EXPECT_FALSE(Button->isChecked());
        EXPECT_FALSE(Picker->Overlay()->isVisible());
        // Lets the cancel's queued work finish before the next case starts picking.
        Pump(10);
    }
    EXPECT_EQ(spy.Count, 0) << "the host saw a key or a click";
    EXPECT_EQ(S.Form->Edit1->Text(), QStringLiteral("The Quick Brown Fox Jumped over the lazy moon"));
    EXPECT_EQ(SelectedKey(), selected);
    EXPECT_EQ(S.CV->ComponentTabs().size(), tabs);
    EXPECT_TRUE(PickedSteps(before).isEmpty());

    // Once ended, the host has its input back.
    Click(edit);
    // The same click that was swallowed while picking now reaches the edit.
    EXPECT_GT(spy.Count, 0);
}

TEST_F(PickTest, ControlFreedWhileFramedIsLetGoAndTheClickPicksWhatIsThereNow)
{
    ShowTab(S.Form->tiRunTimeComp);
    S.Form->btnAddMemoClick(nullptr);
    Pump(20);
    // The guarded pointer becomes null when the widget is destroyed, which the check after the
    // delete relies on.
    QPointer<QWidget> memo = S.Form->RuntimeMemo()->Widget();
    // Taken while the memo exists, since the same screen point is needed after it is freed.
    const QPoint at = memo->mapToGlobal(memo->rect().center());
    QWidget* window = memo->window();
    Button->click();
    Mouse(memo, QEvent::MouseMove);
    ASSERT_EQ(Picker->Overlay()->FramedWidget(), memo.data());

    S.Form->btnDeleteMemoClick(nullptr);
    Pump(20);
    ASSERT_TRUE(memo.isNull());
    EXPECT_FALSE(Picker->Overlay()->isVisible()) << "the frame stayed over a control that is gone";
    EXPECT_EQ(Picker->Overlay()->FramedObject(), nullptr);
    EXPECT_EQ(Picker->Hovered().Object, nullptr);

    // The same place now shows the tab page behind: that is what a click there picks.
    const QPointF local = window->mapFromGlobal(at);
    // Only a release is sent at the saved point, with no move first, so the picker must resolve
    // what is under the point now, the tab page, instead of the freed memo.
    QMouseEvent release(QEvent::MouseButtonRelease, local, local, QPointF(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window->windowHandle(), &release);
    Pump(10);
    EXPECT_FALSE(Picker->Picking());
    EXPECT_EQ(SelectedKey(), QString::number(S.Form->tiRunTimeComp->HashCode()));
}

TEST_F(PickTest, ShiftShowsTheLayoutAndTheInspectorWindowIsNotPicked)
{
    ShowTab(S.Form->tiLabel);
    QWidget* edit = S.Form->Edit1->Widget();
    Button->click();
    // Holding Shift during the move adds two layout lines to the label: alignment with margins and
    // padding, and the parent's client area.
    Mouse(edit, QEvent::MouseMove, Qt::NoButton, Qt::ShiftModifier);
    TZKCVPickOverlay* overlay = Picker->Overlay();
    ASSERT_TRUE(overlay->Framing());
    EXPECT_TRUE(overlay->LayoutShown());
    const QStringList lines = overlay->LabelLines();
    ASSERT_EQ(lines.size(), 3) << lines.join(u'|');
    EXPECT_EQ(lines.at(1), QStringLiteral("Align Center  Margins 0,0,0,0  Padding 0,0,0,0"));
    QWidget* item = S.Form->ListBoxItem2->ContentWidget();
    // The edit sits in ListBoxItem2, so its parent's client area is that item's content widget
    // size.
    EXPECT_EQ(lines.at(2), QStringLiteral("Parent client area %1 x %2").arg(item->width()).arg(item->height()));
    // A move without Shift drops the layout lines again.
    Mouse(edit, QEvent::MouseMove);
    EXPECT_FALSE(overlay->LayoutShown()) << "Shift released";

    // The inspector's own window is used as usual while picking: nothing there is framed or
    // picked, and its Pick button ends picking.
    const int before = StepCount();
    // Mouse input of a tree view goes to its viewport, so the viewport is the target a user's
    // pointer hits.
    QWidget* tree = S.CV->TreeDisp()->TV()->View()->viewport();
    Mouse(tree, QEvent::MouseMove);
    EXPECT_FALSE(overlay->Framing());
    Click(tree);
    // Clicks in the inspector's own window neither end picking nor record a Picked step.
    EXPECT_TRUE(Picker->Picking());
    EXPECT_TRUE(PickedSteps(before).isEmpty());
    Button->click();
    EXPECT_FALSE(Picker->Picking());

    // Closing the inspector's window ends picking: the host is never left without its input.
    Button->click();
    ASSERT_TRUE(Picker->Picking());
    // Hiding the inspector window ends picking even though nothing was clicked.
    S.Window->Hide();
    EXPECT_FALSE(Picker->Picking());
}

TEST_F(PickTest, ShortcutTogglesPickingInTheInspector)
{
    // The window is made active and the tree focused so the shortcut sent to the tree is delivered
    // as a key press in the active window.
    QWidget* window = S.Window->Widget();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    QWidget* view = S.CV->TreeDisp()->TV()->View();
    view->setFocus(Qt::OtherFocusReason);
    Pump(30);
    // Screen readers hear the button's name and whether picking is on.
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(Button);
    ASSERT_NE(a11y, nullptr);
    EXPECT_EQ(a11y->text(QAccessible::Name), QStringLiteral("Pick"));
    EXPECT_TRUE(a11y->state().checkable);
    // Ctrl+Shift+C turns picking on, and the same keys again turn it off; the accessible checked
    // state follows each time.
    Key(view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(Picker->Picking());
    EXPECT_TRUE(a11y->state().checked);
    Key(view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(Picker->Picking());
    EXPECT_FALSE(a11y->state().checked);
}

TEST_F(PickTest, SelectingANodeFramesItsComponentWhenShownAndShowOnScreenRaisesItsForm)
{
    ShowTab(S.Form->tiLabel);
    TZKCVNavTree* tree = S.CV->TreeDisp();
    TZKCVPickOverlay* overlay = Picker->Overlay();
    // A click on a node (the fixture's), or the keyboard moving the selection.
    auto select = [this, tree](TComponent* AComponent) {
        S.OpenTab(AComponent);
        TTMSFNCTreeViewNode* node = nullptr;
        EXPECT_TRUE(tree->NodeByDBKey(QString::number(AComponent->HashCode()), node));
        return node;
    };
    select(S.Form->Edit1);
    EXPECT_TRUE(overlay->Framing());
    EXPECT_EQ(overlay->FramedWidget(), S.Form->Edit1->Widget());
    overlay->Clear();
    QTreeView* view = tree->TV()->View();
    // Moves the current row one down, as the arrow key would; the selection change alone must
    // frame the next component.
    view->selectionModel()->setCurrentIndex(view->currentIndex().siblingAtRow(view->currentIndex().row() + 1),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Pump(10);
    EXPECT_TRUE(overlay->Framing()) << "the next node down: EditPassword";
    EXPECT_EQ(overlay->FramedObject(), S.Form->EditPassword);

    // On a tab page behind another: nothing to frame.
    overlay->Clear();
    // Button1 is on the framed tab while the label tab is shown, so it has nothing on screen to
    // frame and Show on Screen reports why.
    select(S.Form->FramedFMX1->Button1);
    EXPECT_FALSE(overlay->Framing());
    EXPECT_FALSE(S.CV->ShowOnScreen(S.Form->FramedFMX1->Button1));
    EXPECT_THAT(S.CV->StatusMessage().toStdString(), ::testing::HasSubstr("Not shown on its form"));

    // The pop-up menu offers "Show on Screen" for what has a place on the screen only.
    TTMSFNCTreeViewNode* timer = select(S.Form->Timer1);
    // Makes this node the one the pop-up menu acts on; Timer1 has no place on screen, so the
    // option is hidden.
    tree->TVNodeMouseEnter(nullptr, timer);
    EXPECT_FALSE(tree->PopOption(QStringLiteral("Show on Screen"))->Visible());
    TTMSFNCTreeViewNode* label = select(S.Form->Label1);
    tree->TVNodeMouseEnter(nullptr, label);
    TMenuItem* show = tree->PopOption(QStringLiteral("Show on Screen"));
    ASSERT_TRUE(show->Visible());
    overlay->Clear();
    // The menu is run by the item's Tag, as a click on the item would.
    tree->PopMenuClick(show->Tag());
    EXPECT_TRUE(overlay->Framing());
    EXPECT_EQ(overlay->FramedObject(), S.Form->Label1);
}

// A plain Qt window the program opens later: "Refresh" on the application's node adds it, and
// its widgets are picked as the platform's controls are.
TEST_F(PickTest, APlainQtWindowOpenedLaterIsAddedByRefreshAndItsWidgetsArePicked)
{
    // The unique pointer owns the window; the button, its child, is freed with it.
    auto plain = std::make_unique<QWidget>();
    plain->setObjectName("PlainTool");
    auto* button = new QPushButton("Plain", plain.get());
    button->setObjectName("btnPlain");
    button->setGeometry(10, 10, 100, 30);
    plain->resize(200, 80);
    plain->show();
    Pump(30);
    // Refresh finds exactly one new top-level window, the plain one.
    EXPECT_EQ(S.CV->TreeDisp()->AddNewRoots(), 1);
    // The plain button is known to the tree through its mirror, whose HashCode is the node's key.
    TZKSQtMirror* mirror = TZKSQtMirrors::MirrorOf(button);
    ASSERT_NE(mirror, nullptr);
    TTMSFNCTreeViewNode* node = nullptr;
    ASSERT_TRUE(S.CV->TreeDisp()->NodeByDBKey(QString::number(mirror->HashCode()), node));

    int clicks = 0;
    // Counts real clicks, so a click that passes the picker shows up as a non-zero count.
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    Button->click();
    ASSERT_TRUE(Picker->Picking());
    Mouse(button, QEvent::MouseMove);
    ASSERT_TRUE(Picker->Overlay()->Framing());
    EXPECT_EQ(Picker->Overlay()->FramedWidget(), button);
    // The label uses the object name, the Qt class and the size given by setGeometry.
    EXPECT_TRUE(Picker->Overlay()->LabelLines().value(0).startsWith("btnPlain: QPushButton 100 x 30"))
        << Picker->Overlay()->LabelLines().value(0);
    Click(button);
    EXPECT_EQ(clicks, 0) << "the click reached the program";
    EXPECT_EQ(SelectedKey(), QString::number(mirror->HashCode()));
    EXPECT_NE(S.CV->ComponentTabs().value(QString::number(mirror->HashCode())), nullptr);
}
