/*
 * Tests the inspect log view, a table of a session's steps kept up to date by a 500 ms timer while
 * the view is active, whose rows open a detail control chosen by the step's class, and the
 * inspector step detail, which shows before and after screen images with outlined differences.
 * Each fixture builds a session and a log view on the area and window that ViewsTest provides. The
 * step-detail fixture records a session, appends a screen-diff analysis entry to its finished zip
 * store and reopens the session from that file. TearDown frees the view before the session it was
 * given.
 */
#include "views_fixtures.h"

#include "common/log_capture.h"
#include "inspector/session/zkzip.h"
#include "inspector/views/inspectlog.h"
#include "platform/widgets/fncutils.h"

#include <QClipboard>

namespace {

class InspectLogTest : public ViewsTest {
protected:
    std::unique_ptr<TZKSSession> Session;
    std::unique_ptr<TZKCVInspectLog> Log;

    void SetUp() override
    {
        ViewsTest::SetUp();
        Session = std::make_unique<TZKSSession>(QStringLiteral("LogViewsTest"));
        Log = std::make_unique<TZKCVInspectLog>(Area, Window);
    }
    // The view is reset first, so it is freed while the session assigned to it still exists.
    void TearDown() override
    {
        Log.reset();
        Session.reset();
        ViewsTest::TearDown();
    }
    TTMSFNCTableView* Table() const { return Log->TableView(); }
    QStringList ItemTexts() const
    {
        QStringList texts;
        for (int i = 0; i < Table()->ItemCount(); ++i)
            texts.append(Table()->Item(i)->Text());
        return texts;
    }
    // Rows carry their step as DataObject; the result is the row of AStep or -1, which callers
    // assert against before indexing.
    int IndexOfStep(TObject* AStep) const
    {
        for (int i = 0; i < Table()->ItemCount(); ++i)
            if (Table()->Item(i)->DataObject() == AStep)
                return i;
        return -1;
    }
};

TEST_F(InspectLogTest, AssignmentListsEveryStepAndSelectsTheLast)
{
    Session->AddStep(QStringLiteral("Repository Loaded and Transformed"), true);
    Session->AddStep(QStringLiteral("user note"), false);
    Log->AssignSession(Session.get());
    ASSERT_EQ(Table()->ItemCount(), Session->StepCount());
    ASSERT_GE(Session->StepCount(), 3) << "the session opens with its own step";
    for (int i = 0; i < Session->StepCount(); ++i)
        EXPECT_EQ(Table()->Item(i)->Text(), Session->Step(i)->DisplayString());
    // The selection is a row index, so the last row is count - 1, while LastStep equals the number
    // of steps listed, one past that index.
    EXPECT_EQ(Table()->SelectedItemIndex(), Table()->ItemCount() - 1);
    EXPECT_EQ(Log->LastStep(), Session->StepCount());
}

TEST_F(InspectLogTest, ListGrowsEvery500MsOnlyWhileActive)
{
    // Activating without a session leaves the timer off.
    Log->Activate();
    EXPECT_FALSE(Log->Timer()->Enabled()) << "no session, no refresh";
    Log->AssignSession(Session.get());
    // The row count after assignment, including the session's own steps, is the base for the
    // counts below.
    const int start = Table()->ItemCount();

    Log->Activate();
    EXPECT_EQ(Log->Timer()->Interval(), 500u);
    Session->AddStep(QStringLiteral("while in front"), false);
    // Adding a step does not list it at once; only a timer tick does, which is why each wait of
    // 700 ms is longer than one 500 ms interval.
    EXPECT_EQ(Table()->ItemCount(), start);
    WaitMs(700);
    EXPECT_EQ(Table()->ItemCount(), start + 1);
    // The new row, at index start, is selected as the last one.
    EXPECT_EQ(Table()->SelectedItemIndex(), start);

    // Deactivated, the view lists nothing more, even after a wait longer than the interval.
    Log->DeActivate();
    Session->AddStep(QStringLiteral("while behind"), false);
    WaitMs(700);
    EXPECT_EQ(Table()->ItemCount(), start + 1);

    Log->Activate();
    WaitMs(700);
    EXPECT_EQ(Table()->ItemCount(), start + 2) << "listed at the next activation's first tick";
}

TEST_F(InspectLogTest, DetailByStepClass)
{
    const QString shortText = QString(20, QLatin1Char('s'));
    Log->AssignSession(Session.get());
    auto* shortLog = new TZKSSessionStepLog(shortText, false);
    Session->StepAdd(shortLog);
    // The display text (time stamp + message) is the one measured: 99 and 100 characters.
    const int stampLen = shortLog->DisplayString().size() - shortText.size();
    auto* log99 = new TZKSSessionStepLog(QString(99 - stampLen, QLatin1Char('a')), false);
    auto* log100 = new TZKSSessionStepLog(QString(100 - stampLen, QLatin1Char('b')), false);
    Session->StepAdd(log99);
    Session->StepAdd(log100);
    auto* bookmark = new TZKSSessionBookmark(QString(150, QLatin1Char('m')));
    Session->StepAdd(bookmark);
    auto* exp = new TZKSSessionCompExport(QStringLiteral("Export of Button1"), false);
    exp->SetTxtExport(QStringLiteral("object Button1: TButton\nend"));
    Session->StepAdd(exp);
    const TGUID bmGuid = NewGUID();
    Session->AddBitmap(SolidImage(64, 48, qRgb(0, 0, 255)), bmGuid);
    auto* shot = new TZKSSessionScreenShot(QStringLiteral("frmMain"), QStringLiteral("Img Capture of frmMain"), true);
    shot->SetBitmapGuid(bmGuid);
    Session->StepAdd(shot);
    Log->RefreshSteps();

    ASSERT_EQ(log99->DisplayString().size(), 99);
    // Opens is whether ShowDetail succeeds for the row; Detail is the control the row reports. Log
    // texts of 99 characters or fewer do not open, 100 does, the 150-character bookmark does not,
    // the export opens the memo and the screen shot the image.
    struct Case {
        TZKSSessionStepBase* Step;
        bool Opens;
        TControl* Detail;
    } cases[] = {
        {shortLog, false, Log->TextDetail()}, {log99, false, Log->TextDetail()},
        {log100, true, Log->TextDetail()},    {bookmark, false, Log->TextDetail()},
        {exp, true, Log->DetailMemo()},       {shot, true, Log->DetailImage()},
    };
    for (const Case& c : cases) {
        const int index = IndexOfStep(c.Step);
        ASSERT_GE(index, 0);
        EXPECT_EQ(Table()->Item(index)->DetailControl(), c.Detail) << c.Step->DisplayString();
        EXPECT_EQ(Table()->ShowDetail(index), c.Opens) << c.Step->DisplayString();
        // Each opened detail is closed again, so the next case starts with none showing.
        if (c.Opens)
            Table()->HideDetail();
    }

    ASSERT_TRUE(Table()->ShowDetail(IndexOfStep(log100)));
    EXPECT_EQ(Log->TextDetail()->Text(), log100->DisplayString());
    Table()->HideDetail();

    ASSERT_TRUE(Table()->ShowDetail(IndexOfStep(exp)));
    // The memo holds the export text split at its line break.
    EXPECT_EQ(Log->DetailMemo()->Lines()->List(), (QStringList{"object Button1: TButton", "end"}));
    Table()->HideDetail();

    // The image is the session bitmap found by the shot's GUID: 64 wide and blue. Hiding the
    // detail clears the footer and hides the image.
    ASSERT_TRUE(Table()->ShowDetail(IndexOfStep(shot)));
    EXPECT_EQ(Table()->FooterText(), shot->DisplayString());
    EXPECT_EQ(Log->DetailImage()->Bitmap()->Width(), 64);
    EXPECT_EQ(Log->DetailImage()->Bitmap()->Image().pixel(5, 5), qRgb(0, 0, 255));
    EXPECT_TRUE(Log->DetailImage()->Visible());
    Table()->HideDetail();
    EXPECT_EQ(Table()->FooterText(), QString());
    EXPECT_FALSE(Log->DetailImage()->Visible());
}

TEST_F(InspectLogTest, TreeStepThatCannotBeReadShowsNoDetail)
{
    Log->AssignSession(Session.get());
    auto* tree = new TZKSSessionStepInfoTree(QStringLiteral("Component tree"), QStringLiteral("json"));
    Session->StepAdd(tree);  // its stream was never stored
    Log->RefreshSteps();
    // The capture starts after the refresh, so it holds only what ShowDetail logs.
    LogCapture capture;
    EXPECT_FALSE(Table()->ShowDetail(IndexOfStep(tree)));
    EXPECT_EQ(Table()->FooterText(), "Failed to load tree");
    // The log message runs straight into the stream's file name, with no separator.
    EXPECT_EQ(capture.Matching("Failed to load info tree from store"),
              QStringList{"Failed to load info tree from store" + tree->InfoStreamHeader()->InfoStreamFileName()});
}

TEST_F(InspectLogTest, ClearEmptiesAndOnlyLaterStepsComeBack)
{
    Log->AssignSession(Session.get());
    auto* longStep = new TZKSSessionStepLog(QString(150, QLatin1Char('x')), false);
    Session->StepAdd(longStep);
    Log->RefreshSteps();
    ASSERT_TRUE(Table()->ShowDetail(IndexOfStep(longStep)));
    // ClearLog is called with a null sender.
    Log->ClearLog(nullptr);
    EXPECT_EQ(Table()->ItemCount(), 0);
    // Clearing also closes the detail that was open for the long step.
    EXPECT_FALSE(Table()->DetailShowing()) << "the open detail closes with its item";
    // A refresh after clearing lists none of the cleared steps; only steps added later appear, and
    // their item IDs count from 0 again.
    Log->RefreshSteps();
    EXPECT_EQ(Table()->ItemCount(), 0);
    Session->AddStep(QStringLiteral("afterwards"), false);
    Log->RefreshSteps();
    ASSERT_EQ(Table()->ItemCount(), 1);
    EXPECT_EQ(Table()->Item(0)->DataObject(), Session->Step(Session->StepCount() - 1));
    EXPECT_EQ(Table()->Item(0)->ID(), 0) << "identifiers start again";
}

TEST_F(InspectLogTest, GoToItemFindsUserStepsByTrimmedMessage)
{
    // The padded user message still matches, because both sides are compared after trimming.
    Session->AddStep(QStringLiteral("  look here \r\n"), false);
    Session->AddStep(QStringLiteral("look here"), true);  // system-generated: never a match
    Session->AddStep(QStringLiteral("last"), false);
    Log->AssignSession(Session.get());
    const int last = Table()->ItemCount() - 1;
    Log->GoToItem(QStringLiteral("look here"));
    // last - 2 is the padded user step; the system step at last - 1 is passed over although its
    // text is the same.
    EXPECT_EQ(Table()->SelectedItemIndex(), last - 2);
    Table()->SelectItem(last);
    Log->GoToItem(QStringLiteral("nothing like it"));
    EXPECT_EQ(Table()->SelectedItemIndex(), last) << "no match selects nothing";
}

TEST_F(InspectLogTest, ViewDestroyedWhileItsTimerRunsIsNotCalled)
{
    Log->AssignSession(Session.get());
    Log->Activate();
    // The QPointer shows whether the timer still exists once the view is gone; here it survives,
    // disabled.
    QPointer<TTimer> timer = Log->Timer();
    Log.reset();
    Session->AddStep(QStringLiteral("later"), false);
    WaitMs(600);
    ASSERT_TRUE(timer);
    EXPECT_FALSE(timer->Enabled());

    // And the other way round: the window (owner of the controls) goes first.
    Log = std::make_unique<TZKCVInspectLog>(Area, Window);
    Log->AssignSession(Session.get());
    Log->Activate();
    // The window, which owns the controls, is freed first; the refresh, clear and reset that
    // follow run on a view whose controls are gone.
    Window->Free();
    Window = nullptr;
    Session->AddStep(QStringLiteral("after the window"), false);
    WaitMs(600);
    Log->RefreshSteps();
    Log->ClearLog(nullptr);
    Log.reset();
}

// ---------------------------------------------------------------- step detail

// A finished store with one property change captured on three screens, before and after images
// of 60 x 40, and an analysis: "frmSecond" differs in three rectangles, "frmThird" is the same.
class StepDetailTest : public ViewsTest {
protected:
    std::unique_ptr<TZKSSession> Session;
    std::unique_ptr<TZKCVInspectLog> Log;
    TZKSSessionStepInspector* Step = nullptr;
    // These rectangles are the Diffs of frmSecond in the analysis entry. Only an area strictly
    // above the noise level is outlined: 6 and 8 are not drawn at level 8, 16 is.
    const QRectF Small{2, 2, 3, 2};      // 6 square pixels
    const QRectF Large{20, 5, 4, 4};     // 16
    const QRectF Exactly8{40, 20, 4, 2}; // 8

    void SetUp() override
    {
        ViewsTest::SetUp();
        QString finished;
        TGUID stepId;
        {
            TZKSSession recording(QStringLiteral("LogViewsTest"));
            auto* step = new TZKSSessionStepInspector(QStringLiteral("Caption changed"), false);
            step->SetPropertyName(QStringLiteral("Text"));
            step->SetPreviousValue(QStringLiteral("Old"));
            step->SetPropertyValue(QStringLiteral("New"));
            step->SetCompPath(QStringLiteral("frmSecond|Panel1|Button1"));
            for (const QString& name : {QStringLiteral("frmFirst"), QStringLiteral("frmSecond"), QStringLiteral("frmThird")}) {
                auto* diff = new TZKSSessionScreenDiff(name);
                diff->SetBeforeGuid(NewGUID());
                diff->SetAfterGuid(NewGUID());
                // Before images are white and after images grey. The images carry no rectangles of
                // their own; the analysis entry supplies them.
                recording.AddBitmap(SolidImage(60, 40, qRgb(255, 255, 255)), diff->BeforeGuid());
                recording.AddBitmap(SolidImage(60, 40, qRgb(250, 250, 250)), diff->AfterGuid());
                step->ScreenDiffs()->Add(diff);
            }
            // The GUID is read before StepAdd takes the step, and it names the analysis entry.
            stepId = step->IDGUID();
            recording.StepAdd(step);
            finished = TZKSupSessionStore::FinishedPath(recording.SessionPath());
        }
        QFile f(finished);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Append mode adds the analysis entry to the existing store. frmSecond has a score of 0.98
        // and three diffs, frmThird a score of 1 and no diffs, and frmFirst has no entry.
        TZKZipWriter zip(&f, TZKZipWriter::zmAppend);
        zip.AddEntry(TZKSupSessionStore::ScreenDiffEntryName(stepId),
                     "[{\"ScreenName\":\"frmSecond\",\"Score\":0.98,\"Diffs\":["
                     "{\"x\":2,\"y\":2,\"w\":3,\"h\":2},{\"x\":20,\"y\":5,\"w\":4,\"h\":4},{\"x\":40,\"y\":20,\"w\":4,\"h\":2}]},"
                     "{\"ScreenName\":\"frmThird\",\"Score\":1}]");
        zip.Close();
        f.close();
        Session = std::make_unique<TZKSSession>(finished, true);
        Log = std::make_unique<TZKCVInspectLog>(Area, Window);
        Log->AssignSession(Session.get());
        // The step is looked up again among the steps loaded from the file; if there were several
        // inspector steps, the last would win.
        for (int i = 0; i < Session->StepCount(); ++i)
            if (auto* s = qobject_cast<TZKSSessionStepInspector*>(Session->Step(i)))
                Step = s;
        ASSERT_NE(Step, nullptr);
    }
    void TearDown() override
    {
        Log.reset();
        Session.reset();
        ViewsTest::TearDown();
    }
    TZKCVInspectStepDetail* Detail() const { return Log->InspectDetail(); }
    // Opens the detail of Step's row; false if Step is not listed.
    bool Open()
    {
        for (int i = 0; i < Log->TableView()->ItemCount(); ++i)
            if (Log->TableView()->Item(i)->DataObject() == Step)
                return Log->TableView()->ShowDetail(i);
        return false;
    }
    // Red pixels around a rectangle of the image.
    static int RedAround(TTMSFNCImage* AImage, const QRectF& ARect)
    {
        const QImage& img = AImage->Bitmap()->Image();
        int n = 0;
        // The scan covers the rectangle grown by one pixel on each side; for Large, x runs from 19
        // to 25 and y from 4 to 10. valid() drops pixels outside the image.
        for (int y = int(ARect.top()) - 1; y <= int(ARect.bottom()) + 1; ++y)
            for (int x = int(ARect.left()) - 1; x <= int(ARect.right()) + 1; ++x)
                if (img.valid(x, y) && img.pixel(x, y) == qRgb(255, 0, 0))
                    ++n;
        return n;
    }
};

TEST_F(StepDetailTest, ScreenChosenByPathAndOutlinesAboveTheNoiseLevel)
{
    ASSERT_TRUE(Open());
    EXPECT_EQ(Detail()->ScreensList()->Items()->List(), (QStringList{"frmFirst", "frmSecond", "frmThird"}));
    // The component path frmSecond|Panel1|Button1 begins with the screen at index 1.
    EXPECT_EQ(Detail()->ScreensList()->ItemIndex(), 1) << "the screen the component's path begins with";
    EXPECT_TRUE(Detail()->DetailText()->Text().contains(" --> "));
    EXPECT_TRUE(Log->TableView()->FooterText().startsWith(Step->DTSString() + " Path="));
    EXPECT_TRUE(Detail()->DiffAnalyzed());

    for (TTMSFNCImage* image : {Detail()->ImageBefore(), Detail()->ImageAfter()}) {
        EXPECT_EQ(RedAround(image, Small), 0) << "3 x 2 is below the noise level 8";
        EXPECT_GT(RedAround(image, Large), 0) << "4 x 4 is outlined";
        EXPECT_EQ(RedAround(image, Exactly8), 0) << "exactly 8 is not drawn";
        EXPECT_EQ(image->FillColor(), 0xFFFFDAB9u);
    }
    EXPECT_TRUE(Detail()->BeforeDrawDiffs()->Checked());
    EXPECT_TRUE(Detail()->AfterNoiseLevel()->Visible());
    // The session's own after bitmap is still grey at the corner of Large, so the outlines are
    // drawn on copies.
    EXPECT_EQ(Session->BitmapByGuid(Step->ScreenDiff(1)->AfterGuid())->pixel(20, 5), qRgb(250, 250, 250))
        << "the session's bitmaps stay clean";

    // Unchecking the after side removes its outlines only; checking again uses its own level.
    Detail()->AfterDrawDiffs()->SetChecked(false);
    EXPECT_EQ(RedAround(Detail()->ImageAfter(), Large), 0);
    EXPECT_GT(RedAround(Detail()->ImageBefore(), Large), 0);
    // The after side's new level of 5 takes effect when its box is checked again; the before side
    // keeps 8.
    Detail()->AfterNoiseLevel()->SetText(QStringLiteral("5"));
    Detail()->AfterDrawDiffs()->SetChecked(true);
    EXPECT_GT(RedAround(Detail()->ImageAfter(), Small), 0) << "6 is above the after side's level 5";
    EXPECT_GT(RedAround(Detail()->ImageAfter(), Exactly8), 0);
    EXPECT_EQ(RedAround(Detail()->ImageBefore(), Small), 0);
}

TEST_F(StepDetailTest, ImageMenuCopiesTheImageItWasOpenedFor)
{
    ASSERT_TRUE(Open());
    TPopupMenu* menu = Detail()->ImageAfter()->PopupMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu, Detail()->ImagePopMenu()) << "each side has its own menu";
    // Popping up the menu for the after image makes it ActiveImage, which the copy uses.
    menu->SetPopupComponent(Detail()->ImageAfter());
    menu->Popup(0, 0);
    EXPECT_EQ(Detail()->ActiveImage(), Detail()->ImageAfter());
    ASSERT_EQ(menu->Items().size(), 1);
    EXPECT_EQ(menu->Items().first()->Text(), "Copy to Clipboard");
    // The clipboard is emptied first, so the grey pixel read below can only come from the copy.
    TTMSFNCUtils::SetClipboardText(QString());
    menu->Items().first()->Click();
    EXPECT_EQ(QApplication::clipboard()->image().pixel(0, 0), qRgb(250, 250, 250));
    // The menu widget is closed only if one was created.
    if (menu->Menu())
        menu->Menu()->close();
}

TEST_F(StepDetailTest, SameScreensTurnGreenAndHideTheDiffControls)
{
    ASSERT_TRUE(Open());
    // Index 2 is frmThird, whose score of 1 marks it as the same.
    Detail()->ScreensList()->SelectByUser(2);
    EXPECT_EQ(Detail()->ImageBefore()->FillColor(), 0xFF90EE90u);
    EXPECT_EQ(Detail()->ImageAfter()->FillColor(), 0xFF90EE90u);
    EXPECT_EQ(Detail()->LeftDetail()->Width(), 125);
    EXPECT_FALSE(Detail()->BeforeDrawDiffs()->Visible());
    EXPECT_FALSE(Detail()->AfterNoiseLevel()->Visible());

    // A screen without analysis entry changes nothing but the images.
    Detail()->ScreensList()->SelectByUser(0);
    EXPECT_EQ(Detail()->ImageAfter()->FillColor(), 0xFF90EE90u);
    // The after image is still loaded: frmFirst's grey bitmap.
    EXPECT_EQ(Detail()->ImageAfter()->Bitmap()->Image().pixel(0, 0), qRgb(250, 250, 250));
}

TEST_F(StepDetailTest, ChangeWithoutScreensShowsEmptyImages)
{
    // The step is never added to the session and is deleted by the test itself.
    auto* bare = new TZKSSessionStepInspector(QStringLiteral("no screens"), false);
    Detail()->AssignSession(Session.get());
    Detail()->LoadDetail(bare);
    EXPECT_TRUE(Detail()->ImageBefore()->Bitmap()->IsEmpty());
    EXPECT_EQ(Detail()->ScreensList()->Items()->Count(), 0);
    delete bare;
    Detail()->ShowScreen(0);  // the step is gone: still nothing to show, no crash
}

}  // namespace
