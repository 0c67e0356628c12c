/*
 * Tests the bookmark panel and the log panel against a repository built over two extra forms,
 * frmAlpha and frmBeta. Each bookmark test fills the memo, ticks screens and saves, then reads
 * back only the session steps added since a recorded step count. The log panel tests add a Show
 * Session button and check, in turn, the panel's visibility, which page has its timer running, and
 * which list Clear empties.
 */
#include "views_fixtures.h"

#include "inspector/repository/plugintypes.h"
#include "inspector/repository/repository.h"
#include "inspector/views/bookmarkpanel.h"
#include "inspector/views/logpanel.h"
#include "platform/widgets/fncbars.h"

namespace {

// A host of two forms besides the window that holds the views.
class PanelsTest : public ViewsTest {
protected:
    TKestrinPlugins Holder;
    TForm* Alpha = nullptr;
    TForm* Beta = nullptr;
    std::unique_ptr<TZKSRepository> Repo;

    // The forms are created before the repository, and the bookmark tests expect both form names
    // in the repository's screen list.
    void SetUp() override
    {
        ViewsTest::SetUp();
        Alpha = new TForm(Application());
        Alpha->SetName("frmAlpha");
        Alpha->SetBounds(0, 0, 120, 80);
        Beta = new TForm(Application());
        Beta->SetName("frmBeta");
        Beta->SetBounds(0, 0, 100, 60);
        Repo = std::make_unique<TZKSRepository>(&Holder);
    }
    // The repository is released before the forms. A form pointer may already be null because a
    // test can free a form itself, as the two-screens test does with Beta.
    void TearDown() override
    {
        Repo.reset();
        for (TForm* f : {Alpha, Beta})
            if (f)
                f->Free();
        ViewsTest::TearDown();
    }
    TZKSSession* Session() const { return Repo->Session(); }
    // Builds one "ClassName: message" string for each step from AFirst to the end. For example, a
    // bookmark saved with memo "two screens" gives "TZKSSessionBookmark: two screens\r\n". The
    // qobject_cast result is used unchecked, so every step in the range must be a
    // TZKSSessionStepLog.
    QStringList StepsFrom(int AFirst) const
    {
        QStringList texts;
        for (int i = AFirst; i < Session()->StepCount(); ++i)
            texts.append(QString::fromLatin1(Session()->Step(i)->metaObject()->className()) + ": " +
                         qobject_cast<TZKSSessionStepLog*>(Session()->Step(i))->StepMessage());
        return texts;
    }
};

// Matches items by DataString rather than by visible text, and ticks every item that matches. If
// no item matches, nothing changes.
void Check(TTMSFNCCheckedListBox* AList, const QString& AName)
{
    for (int i = 0; i < AList->ItemCount(); ++i)
        if (AList->Item(i)->DataString() == AName)
            AList->Item(i)->SetChecked(true);
}

TEST_F(PanelsTest, BookmarkWithTwoLinesAndNoScreenIsOneStep)
{
    TZKCVBookmarkPanel panel(Window);
    panel.SetSR(Repo.get());
    panel.ResetBookmark();
    // The count is taken after ResetBookmark, so any steps the reset adds are not counted as part
    // of the save.
    const int before = Session()->StepCount();
    panel.Memo()->Lines()->SetText(QStringLiteral("line one\nline two"));
    panel.SaveBookmark();
    ASSERT_EQ(Session()->StepCount(), before + 1);
    auto* bookmark = qobject_cast<TZKSSessionBookmark*>(Session()->Step(before));
    ASSERT_NE(bookmark, nullptr);
    // Memo lines are joined with CRLF, and the last line is followed by CRLF as well.
    EXPECT_EQ(bookmark->StepMessage(), "line one\r\nline two\r\n");
    EXPECT_TRUE(bookmark->DisplayString().contains("Info : line one"));
}

TEST_F(PanelsTest, BookmarkWithTwoScreensAddsTheirScreenshotsInListOrder)
{
    TZKCVBookmarkPanel panel(Window);
    panel.SetSR(Repo.get());
    panel.ResetBookmark();
    TTMSFNCCheckedListBox* list = panel.ScreenList();
    EXPECT_EQ(list->HeaderText(), "Screens to Capture");
    QStringList names;
    for (int i = 0; i < list->ItemCount(); ++i) {
        names.append(list->Item(i)->Text());
        EXPECT_EQ(list->Item(i)->DataString(), list->Item(i)->Text());
        EXPECT_FALSE(list->Item(i)->Checked());
    }
    EXPECT_EQ(names, Repo->ScreenList());
    ASSERT_TRUE(names.contains("frmAlpha") && names.contains("frmBeta"));

    Check(list, "frmBeta");
    Check(list, "frmAlpha");
    panel.Memo()->Lines()->SetText(QStringLiteral("two screens"));
    const int before = Session()->StepCount();
    panel.SaveBookmark();
    // The expected order comes from the list, not from the order of ticking. Beta was ticked
    // first, but the screenshots follow the item order.
    const QString first = names.indexOf("frmAlpha") < names.indexOf("frmBeta") ? "frmAlpha" : "frmBeta";
    const QString second = first == "frmAlpha" ? "frmBeta" : "frmAlpha";
    EXPECT_EQ(StepsFrom(before), (QStringList{"TZKSSessionBookmark: two screens\r\n",
                                              "TZKSSessionScreenShot: Img Capture of " + first,
                                              "TZKSSessionScreenShot: Img Capture of " + second}));
    for (int i = before + 1; i < Session()->StepCount(); ++i) {
        auto* shot = qobject_cast<TZKSSessionScreenShot*>(Session()->Step(i));
        // Each screenshot is marked as system generated, and its bitmap is looked up in the
        // session by its GUID.
        EXPECT_TRUE(shot->SysGenerated());
        EXPECT_FALSE(Session()->BitmapByGuid(shot->BitmapGuid())->isNull()) << shot->FormName();
    }

    // The next showing starts afresh and sees the forms of now.
    Beta->Free();
    Beta = nullptr;
    Repo->ReloadRepository();
    panel.ResetBookmark();
    EXPECT_TRUE(panel.Memo()->Lines()->List().isEmpty());
    QStringList now;
    for (int i = 0; i < list->ItemCount(); ++i) {
        now.append(list->Item(i)->Text());
        EXPECT_FALSE(list->Item(i)->Checked());
    }
    EXPECT_EQ(now, Repo->ScreenList());
    EXPECT_FALSE(now.contains("frmBeta"));
}

TEST_F(PanelsTest, ScreenGoneBeforeSavingKeepsWhatWasSaved)
{
    TZKCVBookmarkPanel panel(Window);
    panel.SetSR(Repo.get());
    panel.ResetBookmark();
    // This item names a form that does not exist, so saving throws. The bookmark step added before
    // the failure stays in the session, and with an empty memo its message is empty.
    panel.ScreenList()->AddItem(QStringLiteral("frmGone"))->SetDataString(QStringLiteral("frmGone"));
    Check(panel.ScreenList(), "frmGone");
    const int before = Session()->StepCount();
    EXPECT_THROW(panel.SaveBookmark(), Exception);
    EXPECT_EQ(StepsFrom(before), QStringList{"TZKSSessionBookmark: "}) << "an empty description is accepted";
}

// ---------------------------------------------------------------- log panel

class LogPanelTest : public PanelsTest {
protected:
    std::unique_ptr<TZKCVLogPanel> Panel;
    TTMSFNCToolBarButton* ShowButton = nullptr;

    // The log is forgotten before the panel is built, so no earlier lines appear. The button's
    // text is what LogPanelShow toggles.
    void SetUp() override
    {
        PanelsTest::SetUp();
        ForgetLog();
        ShowButton = new TTMSFNCToolBarButton(Window);
        ShowButton->SetText(QStringLiteral("Show Session"));
        Panel = std::make_unique<TZKCVLogPanel>(Area, Window);
        Panel->SetSR(Repo.get());
    }
    // The panel is destroyed before the base teardown, while the repository it was given still
    // exists.
    void TearDown() override
    {
        Panel.reset();
        PanelsTest::TearDown();
    }
};

TEST_F(LogPanelTest, StartsHiddenWithTheSessionPageAndItsSteps)
{
    EXPECT_FALSE(Panel->Visible());
    TTMSFNCPageControl* pages = Panel->PageControl();
    ASSERT_EQ(pages->PageCount(), 3);
    EXPECT_EQ(pages->Pages(0)->Text(), "Session");
    EXPECT_EQ(pages->Pages(1)->Text(), "Kestrin Debug Log");
    EXPECT_EQ(pages->Pages(2)->Text(), "Changes");
    EXPECT_EQ(Panel->PageTool(2), Panel->ChangesLog());
    EXPECT_EQ(pages->ActivePageIndex(), 0);
    EXPECT_EQ(Panel->PageTool(0), Panel->InspectLog());
    EXPECT_EQ(Panel->PageTool(1), Panel->DebugLog());
    EXPECT_EQ(Panel->ClearButton()->Text(), "Clear");
    EXPECT_EQ(Panel->InspectLog()->Session(), Session());
    EXPECT_EQ(Panel->Session(), Session());
    EXPECT_EQ(Panel->InspectLog()->TableView()->ItemCount(), Session()->StepCount());
    // While the panel is hidden, the session view's timer stays off.
    EXPECT_FALSE(Panel->InspectLog()->Timer()->Enabled());
}

TEST_F(LogPanelTest, ShowSessionTogglesThePanelTheButtonAndTheActivation)
{
    Panel->LogPanelShow(ShowButton);
    EXPECT_TRUE(Panel->Visible());
    EXPECT_EQ(ShowButton->Text(), "Hide Session");
    EXPECT_TRUE(Panel->InspectLog()->Timer()->Enabled());

    // The timer follows the active page only while the panel is visible.
    Panel->PageControl()->SetActivePageIndex(1);
    EXPECT_FALSE(Panel->InspectLog()->Timer()->Enabled()) << "activation moves with the page";
    Panel->PageControl()->SetActivePageIndex(0);
    EXPECT_TRUE(Panel->InspectLog()->Timer()->Enabled());

    Panel->LogPanelShow(ShowButton);
    EXPECT_FALSE(Panel->Visible());
    EXPECT_EQ(ShowButton->Text(), "Show Session");
    EXPECT_FALSE(Panel->InspectLog()->Timer()->Enabled());

    // A page changed while hidden does not start the session view behind the user's back.
    Panel->PageControl()->SetActivePageIndex(1);
    Panel->PageControl()->SetActivePageIndex(0);
    EXPECT_FALSE(Panel->InspectLog()->Timer()->Enabled());
}

TEST_F(LogPanelTest, ClearActsOnThePageInFrontAndPageChangesAreLogged)
{
    TZKCVDebugLog* debug = Panel->DebugLog();
    GlobalLogger().Debug("a line");
    GlobalLoggerImpl()->Deliver();
    ASSERT_FALSE(debug->ListBox()->Items()->List().isEmpty());
    ASSERT_GT(Panel->InspectLog()->TableView()->ItemCount(), 0);

    // Showing the panel and then changing page logs "log page changed". That line reaches the
    // debug list only at the next Deliver, where it becomes the top row.
    Panel->LogPanelShow(ShowButton);
    Panel->PageControl()->SetActivePageIndex(1);
    GlobalLoggerImpl()->Deliver();
    EXPECT_TRUE(debug->ListBox()->Items()->Strings(0).startsWith("log page changed @ "));

    // On the debug page, Clear empties only the debug list.
    Panel->ClearButton()->Click();
    EXPECT_EQ(debug->ListBox()->Items()->Count(), 0);
    EXPECT_GT(Panel->InspectLog()->TableView()->ItemCount(), 0) << "the session list stays";

    Panel->PageControl()->SetActivePageIndex(0);
    GlobalLoggerImpl()->Deliver();
    // Back on page 0, Clear empties the session table. The one line left in the debug list is the
    // page change logged at 339 and delivered at 340.
    Panel->ClearButton()->Click();
    EXPECT_EQ(Panel->InspectLog()->TableView()->ItemCount(), 0);
    EXPECT_EQ(debug->ListBox()->Items()->Count(), 1) << "the debug list stays";
}

}  // namespace
