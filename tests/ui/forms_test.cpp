/*
 * Checks the platform's form layer against live Qt widgets: a frame built in code inside a form,
 * the screen's form list and OnDestroy, window state and Close, scaled screenshots saved as PNG,
 * faked displays, a timer gated by its handler, and popup menus and actions. Each test creates its
 * forms on Application() and frees them itself with Free(). TTestHostForm supplies the handlers
 * that MakeMethod binds by name: ControlClick counts clicks and FormDestroy bumps a static
 * counter.
 */
#include "common/kestrin_test.h"
#include "tests/ui/ui_fixtures.h"

#include "platform/ui/extctrls.h"
#include "platform/ui/stdctrls.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>

namespace {

// A frame built in code: it owns its controls, which sit inside it.
class TTestFrame : public TFrame {
public:
    explicit TTestFrame(TComponent* AOwner) : TFrame(AOwner)
    {
        // The edit gets the frame as both owner and parent, while the timer gets it only as owner,
        // which is why the test expects HasParent to be false for the timer alone.
        Edit = new TEdit(this);
        Edit->SetName(QStringLiteral("Edit1"));
        Edit->SetParent(this);
        Timer = new TTimer(this);
        Timer->SetName(QStringLiteral("Timer1"));
        // FinishCreate is called once both components exist and are named, so it runs with the
        // frame's full contents in place.
        FinishCreate();
    }
    // Kept as fields so the test can reach the created children directly instead of looking them
    // up by name.
    TEdit* Edit;
    TTimer* Timer;
};

}  // namespace

TEST(Forms, FrameOwnsItsControlsWhileTheFormHoldsTheFrame)
{
    auto* form = new TForm(Application());
    auto* frame = new TTestFrame(form);
    frame->SetName(QStringLiteral("Frame1"));
    frame->SetParent(form);
    // csInline is checked after the frame is set into the form. The form counts one component (the
    // frame), while the frame counts two (edit and timer), because each component is counted only
    // by its own owner.
    EXPECT_TRUE(frame->ComponentState().testFlag(TComponent::csInline));
    EXPECT_EQ(form->ComponentCount(), 1);
    EXPECT_EQ(frame->ComponentCount(), 2);
    EXPECT_EQ(frame->Edit->Owner(), frame);
    EXPECT_EQ(frame->Edit->GetParentComponent(), frame);
    EXPECT_FALSE(frame->Timer->HasParent());
    EXPECT_EQ(frame->GetParentComponent(), form);
    // Loaded ran once for everything.
    EXPECT_FALSE(frame->Edit->IsLoading());
    // Only the form is freed: the frame is owned by it, and the edit and timer by the frame.
    form->Free();
}

TEST(Forms, ScreenListsFormsInCreationOrderAndDestroyRunsOnDestroy)
{
    // Counting from the earlier total keeps the test independent of any forms still open, and the
    // two new forms must land at before and before + 1 in creation order.
    const int before = Screen()->FormCount();
    auto* a = new TTestHostForm(Application());
    auto* b = new TForm(Application());
    ASSERT_EQ(Screen()->FormCount(), before + 2);
    EXPECT_EQ(Screen()->Forms(before), a);
    EXPECT_EQ(Screen()->Forms(before + 1), b);
    // The handler is bound by name to TTestHostForm::FormDestroy, which increments a static
    // counter, so the value taken just before Free must rise by exactly one.
    a->SetOnDestroy(MakeMethod(a, "FormDestroy"));
    const int calls = TTestHostForm::DestroyCalls;
    a->Free();
    EXPECT_EQ(TTestHostForm::DestroyCalls, calls + 1);
    // Freeing a also removes it from the screen's list, leaving only b's addition.
    EXPECT_EQ(Screen()->FormCount(), before + 1);
    b->Free();
}

TEST(Forms, WindowStateShowHideAndClose)
{
    auto* form = new TForm(Application());
    form->SetCaption(QStringLiteral("Tool"));
    form->SetWidth(480);
    form->SetHeight(320);
    form->Show();
    EXPECT_TRUE(form->Visible());
    EXPECT_EQ(form->Width(), 480);
    // Minimized and then normal are each expected to read back as set.
    form->SetWindowState(Fmx::wsMinimized);
    EXPECT_EQ(form->WindowState(), Fmx::wsMinimized);
    form->SetWindowState(Fmx::wsNormal);
    EXPECT_EQ(form->WindowState(), Fmx::wsNormal);
    form->Close();  // not the main form: only hidden
    EXPECT_FALSE(form->Visible());
    // The caption set through SetCaption is what the underlying QWidget shows as its title, even
    // after Close has hidden the form.
    EXPECT_EQ(form->Widget()->windowTitle(), QStringLiteral("Tool"));
    form->Free();
}

TEST(Forms, ScreenshotUsesTheScaleAndRoundTripsAsPNG)
{
    auto* form = new TForm(Application());
    form->SetClientWidth(100);
    form->SetClientHeight(50);
    auto* panel = new TPanel(form);
    panel->SetParent(form);
    panel->SetAlign(TAlignLayout::Client);
    // A factor of 2 scales the 100x50 client area to a 200x100 bitmap. The panel is aligned to
    // Client, so it fills that whole area.
    std::unique_ptr<TBitmap> shot(form->MakeScreenshot(2));
    EXPECT_EQ(shot->Width(), 200);
    EXPECT_EQ(shot->Height(), 100);
    TBitmap copy;
    // The PNG bytes from one bitmap are loaded into a fresh one, which must keep the scaled width.
    // Bytes that are not PNG raise EInvalidGraphic.
    copy.LoadFromPNG(shot->SaveToPNG());
    EXPECT_EQ(copy.Width(), 200);
    EXPECT_THROW(copy.LoadFromPNG(QByteArray("not a png")), EInvalidGraphic);
    form->Free();
}

TEST(Forms, FakedDisplaysAnswerWhichDisplayShowsAForm)
{
    TDisplay one;
    one.Index = 0;
    one.Primary = true;
    // Display one is the primary, at the default scale, with its bounds equal to its work area.
    one.Bounds = one.WorkArea = QRect(0, 0, 1600, 1000);
    one.PhysicalBounds = one.PhysicalWorkArea = one.Bounds;
    TDisplay two;
    two.Index = 1;
    // Display two starts at x 1600 to the right of display one. Its work area is 40 pixels shorter
    // than its bounds, and its physical rectangles are doubled to match Scale 2.
    two.Bounds = QRect(1600, 0, 1280, 1024);
    two.WorkArea = QRect(1600, 0, 1280, 984);
    two.PhysicalBounds = QRect(3200, 0, 2560, 2048);
    two.PhysicalWorkArea = QRect(3200, 0, 2560, 1968);
    two.Scale = 2;
    // The lambda captures both displays by value, so the screen answers from these copies until
    // the provider is cleared at the end.
    Screen()->SetDisplayProvider([=] { return QList<TDisplay>{one, two}; });
    auto* form = new TForm(Application());
    // x 1700 lies within display two's bounds (1600 to 2880), so DisplayFromForm gives index 1.
    // Screen()->Scale still reports 1, yet MakeScreenshot with no factor is expected to use the
    // form's display and double the client width.
    form->SetBounds(1700, 100, 300, 200);
    EXPECT_EQ(Screen()->DisplayCount(), 2);
    EXPECT_EQ(Screen()->DisplayFromForm(form).Index, 1);
    EXPECT_EQ(Screen()->Scale(), 1);
    std::unique_ptr<TBitmap> shot(form->MakeScreenshot());
    EXPECT_EQ(shot->Width(), form->ClientWidth() * 2);
    // Moved to x 10, the form falls on display one.
    form->SetBounds(10, 10, 300, 200);
    EXPECT_EQ(Screen()->DisplayFromForm(form).Index, 0);
    // An empty provider hands the screen back its real displays, of which at least one is
    // expected.
    Screen()->SetDisplayProvider({});
    EXPECT_GE(Screen()->DisplayCount(), 1);
    form->Free();
}

TEST(Forms, TimerRunsOnlyWithAHandlerAndStopsWhenDisabled)
{
    auto* form = new TTestHostForm(Application());
    auto* timer = new TTimer(form);
    timer->SetInterval(10);
    // The interval alone does not start the timer; it starts only once a handler is assigned.
    EXPECT_FALSE(timer->IsRunning());  // no handler
    int ticks = 0;
    // The handler disables the timer from inside its second tick, so exactly two ticks are
    // expected, and IsRunning must be false afterwards.
    timer->SetOnTimerFunc([&] {
        if (++ticks == 2)
            timer->SetEnabled(false);
    });
    EXPECT_TRUE(timer->IsRunning());
    QElapsedTimer clock;
    clock.start();
    // Events are pumped for at most two seconds, so a timer that never fires ends the loop with
    // ticks below two instead of hanging.
    while (ticks < 2 && clock.elapsed() < 2000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(ticks, 2);
    EXPECT_FALSE(timer->IsRunning());
    form->Free();
}

TEST(Forms, PopupMenuRunsTheChosenItemAndActionsExecuteWhenEnabled)
{
    auto* form = new TTestHostForm(Application());
    auto* menu = new TPopupMenu(form);
    int chosen = 0;
    menu->AddItem(QStringLiteral("ShowPath"), [&] { chosen = 1; });
    TMenuItem* refresh = menu->AddItem(QStringLiteral("Refresh"), [&] { chosen = 2; });
    // The hidden item is left out of the QMenu that is shown, which is why three items give only
    // two actions.
    menu->AddItem(QStringLiteral("Hidden"))->SetVisible(false);
    menu->SetPopupComponent(form);
    menu->Popup(10, 10);
    ASSERT_NE(menu->Menu(), nullptr);
    ASSERT_EQ(menu->Menu()->actions().size(), 2);
    // The second visible action belongs to Refresh, so triggering it sets chosen to 2.
    menu->Menu()->actions().at(1)->trigger();
    EXPECT_EQ(chosen, 2);
    // An item freed while the menu is open is not run.
    refresh->Free();
    menu->Menu()->actions().at(1)->trigger();
    EXPECT_EQ(chosen, 2);
    // Items() no longer holds the freed item, leaving ShowPath and Hidden.
    EXPECT_EQ(menu->Items().size(), 2);
    menu->Menu()->hide();

    // With the action attached to a list, Execute runs OnExecute and returns true. Once the action
    // is disabled, Execute returns false without running it, so ControlClick counts one click in
    // total.
    auto* list = new TActionList(form);
    auto* action = new TAction(form);
    action->SetActionList(list);
    action->SetOnExecute(MakeMethod(form, "ControlClick"));
    EXPECT_TRUE(action->Execute());
    action->SetEnabled(false);
    EXPECT_FALSE(action->Execute());
    EXPECT_EQ(form->Clicks, 1);
    // The action's parent component is the list it was attached to, not the form that owns it.
    EXPECT_EQ(action->GetParentComponent(), list);
    form->Free();
}
