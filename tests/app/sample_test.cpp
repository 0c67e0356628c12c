/*
 * Checks the sample form TfrmVAMOFMX: its component order and starting values, the frame button's
 * report, runtime memo add and delete, the help label's three-click trigger, the shutdown stall
 * and leak switches, the tab row's layout and painting, and that every published property survives
 * a round trip through text, settings and streaming. The SampleTest fixture hides error dialogs
 * and frees any inspector window before and after each test, so FindKestrinForm starts from none.
 * Its Clock field is handed to the form, and Advance moves it by seconds, so timing rules are
 * tested without waiting.
 */
#include "common/kestrin_test.h"
#include "common/pictures.h"

#include "app/frmVamoFMXU.h"
#include "app/samplehooks.h"
#include "platform/rtl/persistence.h"
#include "platform/rtl/streaming.h"
#include "platform/rtl/typinfo.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

namespace {

void FreeKestrinWindows()
{
    // Loops until FindKestrinForm returns null, so any number of open windows is freed; with none
    // open it does nothing.
    while (TZKVAMOKestrinForm* form = TZKVAMOKestrinAPI::FindKestrinForm())
        form->Free();
}

struct SampleTest : ::testing::Test {
    TfrmVAMOFMX* Form = nullptr;
    // A fixed starting time for the form's clock; the tests rely only on differences from it.
    TDateTime Clock = EncodeDateTime(2026, 1, 2, 10, 0, 0, 0);

    void SetUp() override
    {
        // With dialogs off, a failing handler is counted in ErrorCount and LastErrorMessage
        // instead of blocking the run.
        Application()->SetShowErrorDialogs(false);
        FreeKestrinWindows();
        Form = new TfrmVAMOFMX(Application());
        // The lambda captures the fixture, so each Advance changes what the form reads on its next
        // call.
        Form->Clock = [this] { return Clock; };
    }
    void TearDown() override
    {
        FreeAndNil(Form);
        FreeKestrinWindows();
    }
    // TDateTime counts in days, so seconds are divided by 86400; Advance(6) adds 6/86400 of a day.
    void Advance(double ASeconds) { Clock += ASeconds / 86400.0; }
    QStringList Lines(TMemo* AMemo) const { return AMemo->Lines()->List(); }
};

}  // namespace

TEST_F(SampleTest, FormIsBuiltInOrderAndFormCreateRan)
{
    QStringList names;
    for (TComponent* c : Form->ComponentList())
        names.append(c->Name());
    const QStringList expected = {
        "lytTools", "ZKVAMOKestrin1", "tcWorkSpace", "tiLabel", "ListBox1", "ListBoxGroupHeader1", "ListBoxItem1",
        "Label1", "ListBoxGroupFooter1", "ListBoxGroupHeader2", "ListBoxItem2", "Edit1", "EditPassword",
        "ListBoxGroupFooter2",
        "tiIfDef", "CalloutRectangle1", "lblAppHelp", "btnKestrin", "Panel1", "cbLeakObjects", "cbStallShutdown",
        "edtShutdownStall", "tiRunTimeComp", "pnlRTCompButtons", "btnAddMemo", "btnDeleteMemo", "memoRTCompFooter",
        "tiFramed", "FramedFMX1", "memoFramedMessage", "tiSalesData", "StringGrid1", "ZKVAMOAppInspector1",
        "Timer1", "ActionList1"};
    // Only the first expected.size() names are compared, so components added after these do not
    // fail the test.
    EXPECT_EQ(names.mid(0, expected.size()), expected);
    EXPECT_EQ(Form->ClientWidth(), 318);
    EXPECT_EQ(Form->ClientHeight(), 480);
    EXPECT_EQ(Form->Caption(), QStringLiteral("VAMO FMX Sample"));
    EXPECT_EQ(Form->tcWorkSpace->ActiveTab(), Form->tiLabel);
    EXPECT_FALSE(Form->btnDeleteMemo->Enabled());
    EXPECT_EQ(Form->Edit1->Tag(), 43);
    EXPECT_EQ(Form->Edit1->TagFloat(), 3.1497f);
    EXPECT_EQ(Form->Edit1->TagString(), QStringLiteral("Tag your it"));
    ASSERT_EQ(Form->Edit1->TagObject(), Form->DemoObject());
    EXPECT_EQ(Form->DemoObject()->Demostring, QStringLiteral("Object of tag string"));
    EXPECT_EQ(Form->ZKVAMOAppInspector1->StartTimer()->Interval(), 250u);
    EXPECT_EQ(Form->FramedFMX1->Button1->OnClick().HandlerName(), QStringLiteral("TfrmVAMOFMX.FramedFMX1Button1Click"));
    EXPECT_EQ(Form->memoRTCompFooter->Lines()->Count(), 4);
}

TEST_F(SampleTest, FrameButtonDescribesWhatTheFrameOwns)
{
    // The click goes through the Qt widget, so the handler runs as it would for a user.
    qobject_cast<QAbstractButton*>(Form->FramedFMX1->Button1->Widget())->click();
    TFramedFMX* f = Form->FramedFMX1;
    const QString grid = QString::number(f->GridPanelLayout1->HashCode());
    const QString frame = QString::number(f->HashCode());
    // A count, then the frame's hash, then each child with the hash of its parent or owner; the
    // edit's parent is the grid layout, not the frame.
    const QStringList expected = {
        "count = 6",
        "hash " + frame,
        "TGridPanelLayout parent = " + frame,
        "TEdit parent = " + grid,
        "TButton parent = " + grid,
        "TFrameSubFramedFXM parent = " + grid,
        "TTimer owner = " + frame,
        "TActionList owner = " + frame,
    };
    EXPECT_EQ(Lines(Form->memoFramedMessage), expected);
    // The inner frame's controls belong to the inner frame, not to either outer owner.
    EXPECT_EQ(f->FrameSubFramedFXM1->CheckBox1->Owner(), f->FrameSubFramedFXM1);
    EXPECT_EQ(f->FrameSubFramedFXM1->ComponentCount(), 7);
}

TEST_F(SampleTest, AddTwiceDeleteOnceLeavesOneRuntimeMemo)
{
    const int before = Form->ComponentCount();
    Form->btnAddMemo->Click();
    // RuntimeMemo gives the newest memo, so after two adds it is the second one, whose first line
    // copies the footer's with a "Copy of : " prefix.
    TMemo* first = Form->RuntimeMemo();
    Form->btnAddMemo->Click();
    TMemo* second = Form->RuntimeMemo();
    ASSERT_NE(first, second);
    EXPECT_EQ(Lines(second).first(), QStringLiteral("Copy of : Clcik on Add Memo to create a memo in the client area at runtime"));
    EXPECT_EQ(second->Lines()->Count(), 4);
    EXPECT_TRUE(Form->btnDeleteMemo->Enabled());
    EXPECT_EQ(Form->ComponentCount(), before + 2);

    // A delete frees only the newest memo; the first stays at index before, parented to the RT
    // Comps tab and aligned to client, RuntimeMemo becomes null and Delete is disabled.
    Form->btnDeleteMemo->Click();
    EXPECT_EQ(Form->RuntimeMemo(), nullptr);
    EXPECT_FALSE(Form->btnDeleteMemo->Enabled());
    EXPECT_EQ(Form->ComponentCount(), before + 1);
    EXPECT_EQ(Form->Components(before), first);
    EXPECT_EQ(first->GetParentComponent(), Form->tiRunTimeComp);
    EXPECT_EQ(first->Align(), TAlignLayout::Client);
    // A further delete has nothing to free.
    Form->btnDeleteMemo->Click();
    EXPECT_EQ(Form->ComponentCount(), before + 1);
}

TEST_F(SampleTest, HelpLabelOpensTheInspectorOnThreeQuickClicksOnly)
{
    // Tag counts quick clicks and TagString holds the time of the first one, as the checks below
    // show.
    TLabel* help = Form->lblAppHelp;
    help->Click();
    Advance(1);
    help->Click();
    EXPECT_EQ(help->Tag(), 2);
    Advance(6);  // too late: only resets
    help->Click();
    // A click after the 6 s gap resets the count to 0 and clears the stored time instead of
    // counting, and no window opens.
    EXPECT_EQ(help->Tag(), 0);
    EXPECT_EQ(help->TagString(), QString());
    EXPECT_EQ(TZKVAMOKestrinAPI::FindKestrinForm(), nullptr);

    help->Click();
    EXPECT_EQ(help->TagString(), DateTimeToStr(Clock));
    // The third click lands 8.4 s after the first, later than the 7 s that reset above, yet opens
    // the window: each 4.2 s gap is short enough, whatever the total.
    Advance(4.2);
    help->Click();
    Advance(4.2);
    help->Click();
    TZKVAMOKestrinForm* window = TZKVAMOKestrinAPI::FindKestrinForm();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(help->Tag(), 0);

    // Three more quick clicks bring the same window back.
    window->SetWindowState(Fmx::wsMinimized);
    window->Close();
    for (int i = 0; i < 3; ++i) {
        Advance(1);
        help->Click();
    }
    EXPECT_EQ(TZKVAMOKestrinAPI::FindKestrinForm(), window);
    EXPECT_TRUE(window->Visible());
    EXPECT_EQ(window->WindowState(), Fmx::wsNormal);

    // A click reaches the handler from the widget too (the label is hit-testable).
    QWidget* w = help->Widget();
    // A release alone, without a press, is enough to reach the handler, taking the count from 0 to
    // 1.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
    EXPECT_EQ(help->Tag(), 1);
}

TEST_F(SampleTest, StallOfZeroDoesNotStallTheShutdown)
{
    Form->edtShutdownStall->SetText(QStringLiteral("0"));
    // One change only: an older thread is never stopped, and one of 0 would spin until the
    // test process ends.
    qobject_cast<QCheckBox*>(Form->cbStallShutdown->Widget())->click();
    EXPECT_EQ(Lines(Form->memoRTCompFooter).count(QStringLiteral("Shutdown Stalled")), 1);
    // StallTime of 0 means the thread goes round without sleeping, counting Rounds as it goes.
    TStallThread* thread = Form->StallThread();
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->StallTime(), 0);
    QElapsedTimer clock;
    clock.start();
    // Waits up to 30 s for two rounds, yielding rather than sleeping.
    while (thread->Rounds() < 2 && clock.elapsed() < 30000)
        QThread::yieldCurrentThread();
    // It goes round without sleeping, so it sees the end asked by the form's free at its next
    // round (an endless sleep would hang the free).
    EXPECT_GE(thread->Rounds(), 2);
    // Freeing the form must end the thread; with no sleep it sees the request at its next round.
    FreeAndNil(Form);
}

TEST_F(SampleTest, InvalidStallTextShowsTheConversionErrorAndStartsNoThread)
{
    Form->edtShutdownStall->SetText(QStringLiteral("25x0"));
    // The count is taken before the click, so exactly one new error is measured.
    const int errors = Application()->ErrorCount();
    qobject_cast<QCheckBox*>(Form->cbStallShutdown->Widget())->click();
    EXPECT_EQ(Application()->ErrorCount(), errors + 1);
    // The message quotes the text as given; the memo line is still written and the box stays
    // checked, but no thread starts.
    EXPECT_EQ(Application()->LastErrorMessage(), QStringLiteral("'25x0' is not a valid integer value"));
    EXPECT_EQ(Lines(Form->memoRTCompFooter).last(), QStringLiteral("Shutdown Stalled"));
    EXPECT_EQ(Form->StallThread(), nullptr);
    EXPECT_TRUE(Form->cbStallShutdown->IsChecked());
}

TEST_F(SampleTest, LeakSwitchLeaksOneGraphPerChange)
{
    auto* box = qobject_cast<QCheckBox*>(Form->cbLeakObjects->Widget());
    // Each change of the box, checking or unchecking, builds a new graph.
    box->click();
    TLeakParent* first = Form->LeakRoot();
    box->click();  // unchecking leaks again
    TLeakParent* second = Form->LeakRoot();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(Lines(Form->memoRTCompFooter).count(QStringLiteral("leaking objects")), 2);
    // Two graphs of 1002 children each make the 2004 in the report.
    EXPECT_TRUE(LeakReportText().contains(QStringLiteral("TLeakChild x 2004")));
    // The form never frees them; the test does, to stay small.
    FreeAndNil(Form);
    // The second graph outlives the form and is still found by its hash, so the form never freed
    // it; the test frees both graphs itself.
    EXPECT_NE(ObjectByHash(second->HashCode()), nullptr);
    first->Free();
    second->Free();
}

TEST(LeakGraph, OneParentHoldsAThousandAndTwoChildrenOf5001PairsAndIsReported)
{
    auto* root = new TLeakParent;
    EXPECT_EQ(root->LeakList()->Count(), 1001);
    const auto& dict = root->LeakChild()->LeakDict();
    EXPECT_EQ(dict.size(), 5001);
    EXPECT_EQ(dict.value(QStringLiteral("Key5000")), QStringLiteral("Val5000"));
    EXPECT_TRUE(LeakReportText().contains(QStringLiteral("TLeakChild x 1002")));
    EXPECT_TRUE(LeakReportText().contains(QStringLiteral("TLeakParent x 1")));
    root->Free();
    // After Free no TLeakChild is left in the report, so freeing the parent frees all 1002
    // children.
    EXPECT_FALSE(LeakReportText().contains(QStringLiteral("TLeakChild")));
}

// At the form's own size (318 x 480) the workspace's tab row wraps instead of hiding tabs behind
// scroll arrows: every tab lies whole inside the row and the form, as wide as its caption needs,
// where screen readers are told it is; a click there selects it, and the pages start below the row.
TEST_F(SampleTest, EveryWorkspaceTabIsWhollyShownAtTheFormsSize)
{
    Form->Show();
    QApplication::processEvents();
    ASSERT_EQ(Form->ClientWidth(), 318);
    ASSERT_EQ(Form->ClientHeight(), 480);
    QTabWidget* tw = Form->tcWorkSpace->TabWidget();
    QTabBar* bar = tw->tabBar();
    // Tool buttons on the bar are its scroll arrows; none may be visible, because the row wraps
    // instead.
    for (QToolButton* b : bar->findChildren<QToolButton*>())
        EXPECT_FALSE(b->isVisible()) << b->accessibleName();
    // Tab places are read where screen readers are told they are, then checked against the bar's
    // own tabRect.
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(bar);
    ASSERT_NE(row, nullptr);
    const QRect rowRect = row->rect();
    const QRect formRect(Form->Widget()->mapToGlobal(QPoint()), Form->Widget()->size());
    ASSERT_EQ(Form->tcWorkSpace->TabCount(), 6);
    // Every tab is painted with its caption, also below the one in front ("Label & Edit").
    ASSERT_EQ(Form->tcWorkSpace->ActiveTab(), Form->tiLabel);
    const QImage painted = bar->grab().toImage();
    for (int i = 0; i < Form->tcWorkSpace->TabCount(); ++i) {
        // Each tab's rect is moved into bar coordinates and shrunk by 6 px a side to leave out
        // borders; at least 3 distinct colours inside means a caption is drawn over the
        // background.
        const QRect r = row->child(i)->rect().translated(-rowRect.topLeft()).adjusted(6, 6, -6, -6);
        QSet<QRgb> colours;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                colours.insert(painted.pixel(x, y));
        EXPECT_GE(colours.size(), 3) << row->child(i)->text(QAccessible::Name) << ": no caption painted";
    }
    QStringList names;
    for (int i = 0; i < Form->tcWorkSpace->TabCount(); ++i) {
        QAccessibleInterface* tab = row->child(i);
        ASSERT_NE(tab, nullptr);
        const QString name = tab->text(QAccessible::Name);
        names << name;
        const QRect r = tab->rect();
        EXPECT_TRUE(rowRect.contains(r)) << name;
        EXPECT_TRUE(formRect.contains(r)) << name;
        EXPECT_FALSE(tab->state().offscreen) << name;
        EXPECT_GE(r.width(), bar->tabRect(i).width()) << name << ": the caption is cut";
        // A click on the middle of the place shown selects that tab.
        const QPoint at = bar->mapFromGlobal(r.center());
        // Press and release at the centre of the accessible rect, given in both bar-local and
        // global coordinates.
        QMouseEvent press(QEvent::MouseButtonPress, at, r.center(), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, r.center(), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &release);
        QApplication::processEvents();
        EXPECT_EQ(Form->tcWorkSpace->TabIndex(), i) << name;
        EXPECT_TRUE(tab->state().selected) << name;
        // The page's top must lie at or below the row's bottom, so no page content hides under the
        // tabs.
        EXPECT_GE(tw->currentWidget()->mapToGlobal(QPoint()).y(), rowRect.bottom()) << name << ": the page is under the row";
    }
    EXPECT_EQ(names, (QStringList{"Label & Edit", "If Defined", "RT Comps", "tiFramed", "SalesData", "Kit"}));
    // A row taller than a single tab proves it wrapped.
    EXPECT_GT(rowRect.height(), row->child(0)->rect().height()) << "the row wraps at this width";
    CheckPicture(Form->Widget(), QStringLiteral("sample_tab_row"), QSize(318, 480));
    // Wider, the tabs take one line and the pages the room it leaves; narrower again, two.
    for (const int width : {700, 318}) {
        Form->SetClientWidth(width);
        QApplication::processEvents();
        QApplication::processEvents();
        // Lines are the bar's height divided by one tab's height: a 56 px bar of 28 px tabs gives
        // 2.
        const int lines = bar->height() / row->child(0)->rect().height();
        EXPECT_EQ(lines, width == 700 ? 1 : 2) << width;
        // The sixth tab ends at the row's right edge, so the last line stretches to fill the row.
        EXPECT_EQ(row->child(5)->rect().right(), row->rect().right()) << width << ": the last tab ends the row";
        EXPECT_LE(tw->currentWidget()->mapTo(tw, QPoint()).y() - bar->geometry().bottom(), 4) << width;
    }
}

// Every tab paints; with KESTRIN_SHOT_DIR set the pictures are kept for a look.
TEST_F(SampleTest, EveryTabPaints)
{
    Form->Show();
    const QString dir = qEnvironmentVariable("KESTRIN_SHOT_DIR");
    for (int i = 0; i < Form->tcWorkSpace->TabCount(); ++i) {
        Form->tcWorkSpace->SetTabIndex(i);
        QApplication::processEvents();
        // At scale 1 the shot is the client width of 318; it is saved as tab0.png, tab1.png and so
        // on only when the directory is set.
        std::unique_ptr<TBitmap> shot(Form->MakeScreenshot(1));
        EXPECT_EQ(shot->Width(), 318);
        if (!dir.isEmpty())
            shot->SaveToFile(QDir(dir).filePath(QStringLiteral("tab%1.png").arg(i)));
    }
}

// The report comes when the process ends, on standard error.
TEST(LeakReport, ObjectsNeverFreedAreListedAtProcessEnd)
{
    // The threadsafe style re-runs the test binary for the child instead of forking a process that
    // already has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child turns the shutdown report on, leaks one parent and exits with 0; the test passes
    // only if standard error also contains "TLeakChild x 1002".
    EXPECT_EXIT(
        {
            ReportMemoryLeaksOnShutdown(true);
            new TLeakParent;
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "TLeakChild x 1002");
}

// What the object inspector and the session do with every component: read every published
// property as text, write it back unchanged, and stream the whole form.
TEST_F(SampleTest, EveryPublishedPropertyReadsWritesBackAndStreams)
{
    QList<TComponent*> all;
    // Recurses through owned components, so the form and every component at any depth are
    // collected, each owner before what it owns.
    std::function<void(TComponent*)> collect = [&](TComponent* AComponent) {
        all.append(AComponent);
        for (TComponent* c : AComponent->ComponentList())
            collect(c);
    };
    collect(Form);
    for (TComponent* c : all) {
        for (const TPropInfo& p : GetPropInfos(c)) {
            const QString text = GetPropText(c, p);
            // Every property's text is read first; read-only, object and event properties are then
            // skipped rather than written back.
            if (!p.IsWritable() || p.Kind() == TTypeKind::tkClass || p.Kind() == TTypeKind::tkMethod)
                continue;
            EXPECT_NO_THROW(SetPropText(c, p, text)) << c->Name().toStdString() << "." << p.Name().toStdString();
            EXPECT_EQ(GetPropText(c, p), text) << c->Name().toStdString() << "." << p.Name().toStdString();
        }
    }
    for (TComponent* c : all) {
        QString json;
        // Save, load and save again must give the same text, so loading a saved state changes
        // nothing.
        EXPECT_NO_THROW(json = SettingsPersistence::SaveSettingsToText(c)) << c->Name().toStdString();
        EXPECT_NO_THROW(SettingsPersistence::LoadSettingsFromText(c, json)) << c->Name().toStdString();
        EXPECT_EQ(SettingsPersistence::SaveSettingsToText(c), json) << c->Name().toStdString();
    }
    // Streaming the whole form must name the form, the inline frame and the help label's handler.
    const QString text = ComponentStreaming::ComponentToText(Form);
    EXPECT_TRUE(text.startsWith(QStringLiteral("object frmVAMOFMX: TfrmVAMOFMX")));
    EXPECT_TRUE(text.contains(QStringLiteral("inline FramedFMX1: TFramedFMX")));
    EXPECT_TRUE(text.contains(QStringLiteral("OnClick = lblAppHelpClick")));
}
