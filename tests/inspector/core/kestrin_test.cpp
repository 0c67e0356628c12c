/*
 * Tests the entry points that open the inspector window. It covers finding the window by exact
 * class, showing and restoring it, hiding it on close, placing it beside a host window and
 * building and freeing its controller. It also covers the button that opens the window and the
 * start-up component that opens it after a delay. The KestrinTest fixture frees every such window
 * before and after each test and resets the controller factory and FailOnFree, since the window,
 * owned by the application, and these statics outlive one test. Tests install factories that build
 * TTestController, whose Live count shows when a controller is made or freed.
 */
#include "common/kestrin_test.h"
#include "tests/inspector/core/core_fixtures.h"

#include "inspector/core/kestrincomponents.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

namespace {

void FreeKestrinWindows()
{
    // FindKestrinForm is asked again after each Free, so the loop stops only when none is found.
    while (TZKVAMOKestrinForm* form = TZKVAMOKestrinAPI::FindKestrinForm())
        form->Free();
}

int KestrinWindowCount()
{
    int n = 0;
    for (TCustomForm* f : Screen()->FormList())
        n += f->metaObject() == &TZKVAMOKestrinForm::staticMetaObject;
    return n;
}

void Wait(int AMSecs)
{
    QElapsedTimer clock;
    clock.start();
    // Events are processed while waiting so timers fire; a plain sleep would block them.
    while (clock.elapsed() < AMSecs)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

struct KestrinTest : ::testing::Test {
    void SetUp() override
    {
        // With error dialogs off, errors raised during a test do not open dialogs.
        Application()->SetShowErrorDialogs(false);
        FreeKestrinWindows();
    }
    void TearDown() override
    {
        FreeKestrinWindows();
        TZKVAMOKestrinForm::ControllerFactory() = nullptr;
        TTestController::FailOnFree = false;
    }
};

// A host form with the start-up component, built like a stored form.
class THostForm : public TForm {
public:
    THostForm(TComponent* AOwner, bool AShowOnStartup, int ADelay) : TForm(AOwner)
    {
        Starter = new TZKVAMOAppInspectorFMX(this);
        Starter->SetName(QStringLiteral("ZKVAMOAppInspector1"));
        Starter->SetFormWidth(1024);
        Starter->SetFormHeight(780);
        Starter->SetStartupDelay(ADelay);
        Starter->SetShowOnStartup(AShowOnStartup);
        // Runs after all start-up properties are set, so the component finishes construction with
        // the final delay and ShowOnStartup values.
        FinishCreate();
    }
    TZKVAMOAppInspectorFMX* Starter;
};

}  // namespace

TEST_F(KestrinTest, OneWindowFoundByExactClassAndRestoredWhenMinimised)
{
    TZKVAMOKestrinForm* first = TZKVAMOKestrinAPI::ShowKestrin();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Name(), QStringLiteral("ZKKestrinToolForm"));
    EXPECT_EQ(first->Caption(), QStringLiteral("Kestrin by Brisnoll - FMX - 2022.11.15"));
    EXPECT_EQ(first->Owner(), Application());
    EXPECT_EQ(first->Width(), 480);
    EXPECT_EQ(first->Height(), 480);
    EXPECT_EQ(first->pnlInspect()->Align(), TAlignLayout::Client);
    EXPECT_EQ(first->pnlInspect()->Owner(), first);
    EXPECT_EQ(first->pnlInspect()->Width(), 480);
    EXPECT_TRUE(first->Visible());

    // Minimised and then closed, the window is only hidden. Showing it again must return the same
    // window, back in normal state and still 480 wide.
    first->SetWindowState(Fmx::wsMinimized);
    first->Close();  // closing hides
    EXPECT_FALSE(first->Visible());
    TZKVAMOKestrinOptions bigger(true);
    bigger.SetFormWidth(1024);
    EXPECT_EQ(TZKVAMOKestrinAPI::ShowKestrin(&bigger), first);  // options ignored for an existing window
    EXPECT_EQ(KestrinWindowCount(), 1);
    EXPECT_TRUE(first->Visible());
    EXPECT_EQ(first->WindowState(), Fmx::wsNormal);
    EXPECT_EQ(first->Width(), 480);
}

TEST_F(KestrinTest, StartKestrinMakesTheWindowHiddenAndItIsPlacedBesideAPlainQtHostWhenFirstShown)
{
    // A host with no platform forms: its main window is a plain widget.
    TCustomForm* mainForm = Application()->MainForm();
    // With no main form the host is a plain QWidget; the main form is put back at the end.
    Application()->SetMainForm(nullptr);
    QWidget host;
    host.setGeometry(10, 20, 200, 150);
    host.show();
    host.activateWindow();
    // Activation happens asynchronously, so events are processed for up to 30 seconds until the
    // host is the active window.
    for (QDeadlineTimer deadline(30000); QApplication::activeWindow() != &host && !deadline.hasExpired();)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_EQ(QApplication::activeWindow(), &host);

    TZKVAMOKestrinForm::ControllerFactory() = [](TZKLayout*, TZKVAMOKestrinForm*, TZKVAMOKestrinOptions*) {
        return new TTestController;
    };
    const int controllers = TTestController::Live;
    TZKVAMOKestrinForm* form = TZKVAMOKestrinAPI::StartKestrin();
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->Visible());
    // StartKestrin builds the controller while the window stays hidden; calling it again returns
    // the same window, and ShowKestrin then shows it.
    EXPECT_EQ(TTestController::Live, controllers + 1) << "the controller (repository, session) starts with the hidden window";
    EXPECT_EQ(TZKVAMOKestrinAPI::StartKestrin(), form);
    EXPECT_EQ(TZKVAMOKestrinAPI::ShowKestrin(), form);
    EXPECT_EQ(KestrinWindowCount(), 1);
    EXPECT_TRUE(form->Visible());
    const QRect beside = host.frameGeometry();
    // On first show the window sits 8 pixels right of the host frame's right edge, level with its
    // top.
    EXPECT_EQ(QPoint(form->Left(), form->Top()), QPoint(beside.right() + 8, beside.top()));
    EXPECT_FALSE(form->Widget()->testAttribute(Qt::WA_QuitOnClose)) << "the host's own last window ends it";
    Application()->SetMainForm(mainForm);
}

TEST_F(KestrinTest, ASubclassIsNotTheWindowAndItsNameMakesCreationFail)
{
    // FindKestrinForm ignores the subclass, yet while it exists ShowKestrin fails and adds no
    // form; once it is freed, creation succeeds.
    auto* other = new TDerivedKestrinForm(Application());
    EXPECT_EQ(TZKVAMOKestrinAPI::FindKestrinForm(), nullptr);
    const int forms = Screen()->FormCount();
    try {
        TZKVAMOKestrinAPI::ShowKestrin();
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Failed to create Support form"));
    }
    EXPECT_EQ(Screen()->FormCount(), forms);
    other->Free();
    EXPECT_NE(TZKVAMOKestrinAPI::ShowKestrin(), nullptr);
}

TEST_F(KestrinTest, ControllerIsBuiltInThePanelAndFreedWithTheWindow)
{
    TZKLayout* seenLayout = nullptr;
    // Starts as a non-null value so the check below proves the factory received null options
    // rather than never being called.
    TZKVAMOKestrinOptions* seenOptions = reinterpret_cast<TZKVAMOKestrinOptions*>(1);
    TZKVAMOKestrinForm::ControllerFactory() = [&](TZKLayout* ALayout, TZKVAMOKestrinForm*, TZKVAMOKestrinOptions* AOptions) {
        seenLayout = ALayout;
        seenOptions = AOptions;
        return new TTestController;
    };
    TZKVAMOKestrinForm* form = TZKVAMOKestrinAPI::ShowKestrin();
    EXPECT_EQ(seenLayout, form->pnlInspect());
    EXPECT_EQ(seenOptions, nullptr);
    EXPECT_EQ(TTestController::Live, 1);
    form->Free();
    EXPECT_EQ(TTestController::Live, 0);
}

TEST_F(KestrinTest, ControllerFailuresAreShownInTheCaption)
{
    // A factory that throws still leaves a visible window, with " Error in Creation" appended to
    // its caption.
    TZKVAMOKestrinForm::ControllerFactory() = [](TZKLayout*, TZKVAMOKestrinForm*, TZKVAMOKestrinOptions*) -> TObject* {
        throw Exception(QStringLiteral("broken"));
    };
    TZKVAMOKestrinForm* form = TZKVAMOKestrinAPI::ShowKestrin();
    EXPECT_TRUE(form->Visible());
    EXPECT_EQ(form->Caption(), QStringLiteral("Kestrin by Brisnoll - FMX - 2022.11.15 Error in Creation"));
    form->Free();

    TZKVAMOKestrinForm::ControllerFactory() = [](TZKLayout*, TZKVAMOKestrinForm*, TZKVAMOKestrinOptions*) {
        return new TTestController;
    };
    form = TZKVAMOKestrinAPI::ShowKestrin();
    // FailOnFree makes the controller throw while being destroyed; FormDestroy must show this in
    // the caption instead of letting it escape. The flag is cleared before TearDown frees the
    // window.
    TTestController::FailOnFree = true;
    form->FormDestroy(form);
    EXPECT_TRUE(form->Caption().endsWith(QStringLiteral(" Error in Destruction")));
    TTestController::FailOnFree = false;
}

TEST_F(KestrinTest, ButtonOpensA480Window)
{
    auto* host = new TForm(Application());
    auto* button = new TZKVAMOKestrin(host);
    button->SetParent(host);
    EXPECT_EQ(button->Text(), QStringLiteral("Kestrin"));
    EXPECT_EQ(button->Version(), QStringLiteral("2.1.0.0"));
    EXPECT_EQ(button->OnClick().HandlerName(), QStringLiteral("TZKVAMOKestrin.KestrinClick"));
    // Clicking the Qt button opens a window with the default 480 width and no options.
    qobject_cast<QAbstractButton*>(button->Widget())->click();
    TZKVAMOKestrinForm* form = TZKVAMOKestrinAPI::FindKestrinForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Width(), 480);
    EXPECT_EQ(form->KestrinOptions(), nullptr);
    host->Free();
}

TEST_F(KestrinTest, StartupComponentWithShowOnStartupFalseOpensOnlyWhenAsked)
{
    auto* host = new THostForm(Application(), false, 20);
    // The start timer exists and belongs to the component, but stays disabled when ShowOnStartup
    // is false, so no window appears after 100 ms.
    ASSERT_NE(host->Starter->StartTimer(), nullptr);
    EXPECT_EQ(host->Starter->StartTimer()->Owner(), host->Starter);
    EXPECT_FALSE(host->Starter->StartTimer()->Enabled());
    Wait(100);
    EXPECT_EQ(TZKVAMOKestrinAPI::FindKestrinForm(), nullptr);

    host->Starter->SetReOpenInspectors(false);
    TZKVAMOKestrinForm* form = host->Starter->ShowKestrin();
    EXPECT_EQ(form->Width(), 1024);
    EXPECT_EQ(form->Height(), 780);
    ASSERT_EQ(form->KestrinOptions(), host->Starter->KestrinOptions());
    EXPECT_FALSE(form->KestrinOptions()->ReOpenInspectors());
    // The window only refers to the options: it outlives their owner safely.
    host->Free();
    EXPECT_EQ(form->KestrinOptions(), nullptr);
}

TEST_F(KestrinTest, StartupComponentOpensTheWindowOnceAfterItsDelay)
{
    auto* host = new THostForm(Application(), true, 250);
    // The interval is the 250 ms delay: nothing has opened at 100 ms, and by 500 ms a window
    // exists with the component's size, ReOpenInspectors left at true, and the timer disabled.
    EXPECT_TRUE(host->Starter->StartTimer()->Enabled());
    EXPECT_EQ(host->Starter->StartTimer()->Interval(), 250u);
    Wait(100);
    EXPECT_EQ(TZKVAMOKestrinAPI::FindKestrinForm(), nullptr);
    Wait(400);
    TZKVAMOKestrinForm* form = TZKVAMOKestrinAPI::FindKestrinForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Width(), 1024);
    EXPECT_EQ(form->Height(), 780);
    EXPECT_TRUE(form->KestrinOptions()->ReOpenInspectors());
    EXPECT_FALSE(host->Starter->StartTimer()->Enabled());
    form->Close();
    // A further 400 ms after closing shows the disabled timer does not reopen the window.
    Wait(400);
    EXPECT_FALSE(form->Visible());  // fired once only
    host->Free();
}

TEST(ZKLayout, SetAlignmentMapsEveryValue)
{
    const std::pair<TZKControlAlignment, TAlignLayout> table[] = {
        {caNone, TAlignLayout::None}, {caTop, TAlignLayout::Top},       {caBottom, TAlignLayout::Bottom},
        {caLeft, TAlignLayout::Left}, {caRight, TAlignLayout::Right}, {caClient, TAlignLayout::Client},
    };
    auto* form = new TForm(Application());
    auto* layout = new TZKLayout(form);
    layout->SetParent(form);
    // Each of the six values is set in turn and must map to the platform alignment of the same
    // name; the int in the message names a failing value.
    for (auto [zk, platform] : table) {
        layout->SetAlignment(zk);
        EXPECT_EQ(layout->Align(), platform) << int(zk);
    }
    form->Free();
}
