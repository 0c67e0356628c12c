// The session viewer: a session written by the sample opens as the live session view showed
// it; files open from the command line, "Open...", drops and the recent list, side by side;
// steps are searched, filtered and walked with the keyboard; damaged and hostile files give a
// clear message; the program recovers files and installs its desktop integration.
#include "viewer/sessionviewer.h"

#include "app/dmvamofmx.h"
#include "app/frmVamoFMXU.h"
#include "app/sampledemo.h"
#include "inspector/core/kestrin.h"
#include "inspector/repository/repository.h"
#include "inspector/session/sessionrecovery.h"
#include "inspector/session/sessionreport.h"
#include "inspector/session/session_test_util.h"
#include "inspector/tools/objectinspector.h"
#include "inspector/tools/tree_texts.h"
#include "inspector/views/bookmarkpanel.h"
#include "inspector/views/kestrincv.h"
#include "inspector/views/detailpane.h"
#include "common/pictures.h"
#include "platform/widgets/fncbars.h"
#include "platform/widgets/fnctableview.h"
#include "platform/widgets/fncutils.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QUrl>

#include <random>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// Processes events for at least AMs milliseconds, in passes of up to 10 ms each. The do-while
// guarantees at least one pass even when AMs is 0, so posted events that are already due get
// handled.
void Pump(int AMs = 20)
{
    QElapsedTimer t;
    t.start();
    do
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    while (t.elapsed() < AMs);
}

// The press and its release go straight to the target, without going through focus. Pumping
// afterwards lets any work the key posted finish before the caller reads state.
void Press(QWidget* ATarget, int AKey, Qt::KeyboardModifiers AMods = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, AKey, AMods);
    QApplication::sendEvent(ATarget, &press);
    QKeyEvent release(QEvent::KeyRelease, AKey, AMods);
    QApplication::sendEvent(ATarget, &release);
    Pump();
}

// Converted to ARGB32, so pictures from the live view and from the opened file compare equal
// whatever format each was stored in.
QImage Shown(TTMSFNCImage* AImage)
{
    return AImage->Bitmap()->Image().convertToFormat(QImage::Format_ARGB32);
}

// Each node becomes "column 0|column 1", in the order AllNodes gives them, so two trees compare as
// a single list.
QStringList NodeTexts(TTMSFNCTreeView* ATree)
{
    QStringList texts;
    for (TTMSFNCTreeViewNode* n : ATree->AllNodes())
        texts.append(n->Text(0) + u'|' + n->Text(1));
    return texts;
}

// Returns the first row at or after AFrom whose data object inherits AKind, or -1 if there is
// none. Rows without a data object are skipped.
int IndexOfKind(TTMSFNCTableView* ATable, const QMetaObject& AKind, int AFrom = 0)
{
    for (int i = AFrom; i < ATable->ItemCount(); ++i)
        if (ATable->Item(i)->DataObject() && ATable->Item(i)->DataObject()->metaObject()->inherits(&AKind))
            return i;
    return -1;
}

class ViewerTest : public SessionTempTest {
protected:
    std::unique_ptr<TZKViewerForm> Viewer;

    void SetUp() override
    {
        SessionTempTest::SetUp();
        // Error dialogs are turned off, so failed opens and jobs report only through LastError and
        // Message, and no dialog waits for a click.
        Application()->SetShowErrorDialogs(false);
    }
    void TearDown() override
    {
        // The viewer, and with it the sessions of its tabs, is destroyed before SessionTempTest's
        // own teardown.
        Viewer.reset();
        SessionTempTest::TearDown();
    }
    TZKViewerForm* NewViewer()
    {
        // Any earlier viewer is replaced. The recent list lives under TempPath, so a second viewer
        // in the same test reads the list the first one left.
        Viewer = std::make_unique<TZKViewerForm>(nullptr, TempPath() + "/recent.txt");
        Viewer->Show();
        return Viewer.get();
    }
    // A finished session of every kind of step, written through the session as the inspector does.
    QString WriteSession(const QString& AApp, int ALogSteps = 3)
    {
        // The default ALogSteps of 3, plus a screenshot, a warning bookmark, a property change on
        // frmMain.pnlTop.Edit1 and an export, makes seven steps. That is the count the search test
        // expects, and four log steps make eight.
        QString path;
        {
            // The session lives in an inner scope, so it has ended before the finished path is
            // returned.
            TZKSSession session(AApp);
            for (int i = 0; i < ALogSteps; ++i)
                session.AddStep(QStringLiteral("log step %1").arg(i), false);
            auto picture = std::make_unique<QImage>(80, 60, QImage::Format_ARGB32);
            picture->fill(qRgb(30, 90, 200));
            session.AddScreenShot(QStringLiteral("frmMain"), std::move(picture), false, QStringLiteral("of the main form"));
            auto* mark = new TZKSSessionBookmark(QStringLiteral("Customer: the total is wrong\r\nafter saving twice"));
            // sblWarn is the level the bookmark note is later expected to show as its "Warn:"
            // prefix.
            mark->SetLevel(TZKSSessionBookmark::sblWarn);
            session.AddBookmark(mark);
            auto* change = new TZKSSessionStepInspector(QStringLiteral("Property changed"), false);
            change->SetPropertyName(QStringLiteral("Text"));
            change->SetPreviousValue(QStringLiteral("old"));
            change->SetPropertyValue(QStringLiteral("new"));
            change->SetCompPath(QStringLiteral("frmMain.pnlTop.Edit1"));
            session.StepAdd(change);
            auto* exp = new TZKSSessionCompExport(QStringLiteral("Exported Edit1"), false);
            exp->SetTxtExport(QStringLiteral("object Edit1: TEdit\nend"));
            session.StepAdd(exp);
            path = TZKSupSessionStore::FinishedPath(session.SessionPath());
        }
        return path;
    }
};

// ---------------------------------------------------------------- the sample's session

// The sample with its inspector; the session file outlives it.
struct TSampleHost {
    TdmVAMO* DM = nullptr;
    TfrmVAMOFMX* Form = nullptr;
    TZKVAMOKestrinForm* Window = nullptr;
    TZKCVKestrin* CV = nullptr;

    TSampleHost()
    {
        // The sample's data module and main form are created first, and the main form is shown
        // before the inspector is built.
        DM = new TdmVAMO(Application());
        Form = new TfrmVAMOFMX(Application());
        Application()->SetMainForm(Form);
        Form->Show();
        // The transform list is cleared and then given only the sample's two transforms, so the
        // inspector built next sees exactly these. The destructor clears the list again.
        KestrinPlugins().Transforms().Clear();
        KestrinPlugins().AddTransform(new TZKVAMOTxTApplication());
        KestrinPlugins().AddTransform(new TZKVAMOTxTObject());
        TZKVAMOKestrinOptions options;
        options.SetFormWidth(1024);
        options.SetFormHeight(780);
        Window = new TZKVAMOKestrinForm(Application(), &options);
        Window->Show();
        // CV is the inspector's views object, reached through UITools; qobject_cast leaves it null
        // if the object is of another type.
        CV = qobject_cast<TZKCVKestrin*>(Window->UITools());
    }
    // Clears both pointers after freeing the window, so the second call made by the destructor
    // does nothing.
    void CloseInspector()
    {
        if (Window)
            Window->Free();
        Window = nullptr;
        CV = nullptr;
    }
    // Teardown runs in reverse order: the inspector first, then the transforms, the main-form
    // setting, the form and finally the data module.
    ~TSampleHost()
    {
        CloseInspector();
        KestrinPlugins().Transforms().Clear();
        Application()->SetMainForm(nullptr);
        Form->Free();
        DM->Free();
    }
};

// What one row of an inspect log shows: its text, plus whichever detail its kind has. The other
// fields stay null or empty, so rows compare field by field.
struct TShownStep {
    QString Text;
    QImage Before, After, Shot;
    QStringList Tree;
    QString Export;
};

// What an inspect log shows of every step: its line, and the detail's pictures, tree and text.
QList<TShownStep> ShowEveryStep(TZKCVInspectLog* ALog)
{
    QList<TShownStep> shown;
    // Every row is walked, including the first "Session started" row that RecordSampleSession's
    // caller drops.
    TTMSFNCTableView* t = ALog->TableView();
    for (int i = 0; i < t->ItemCount(); ++i) {
        TShownStep s;
        s.Text = t->Item(i)->Text();
        TObject* step = t->Item(i)->DataObject();
        // Bookmarks, and rows whose detail does not open, are kept by their text alone.
        if (qobject_cast<TZKSSessionBookmark*>(step) || !t->ShowDetail(i)) {
            shown.append(s);
            continue;
        }
        // Each kind of step fills only its own field, from the part of the detail that kind shows.
        if (qobject_cast<TZKSSessionStepInspector*>(step)) {
            s.Before = Shown(ALog->InspectDetail()->ImageBefore());
            s.After = Shown(ALog->InspectDetail()->ImageAfter());
        } else if (qobject_cast<TZKSSessionScreenShot*>(step)) {
            s.Shot = Shown(ALog->DetailImage());
        } else if (qobject_cast<TZKSSessionStepInfoTree*>(step)) {
            s.Tree = NodeTexts(ALog->DetailTree());
        } else if (qobject_cast<TZKSSessionCompExport*>(step)) {
            s.Export = ALog->DetailMemo()->Text();
        }
        // The detail is hidden before moving on, so the next ShowDetail starts from the plain
        // list.
        t->HideDetail();
        shown.append(s);
    }
    return shown;
}

// The sample with its inspector records an edit through "Object Plus" (with its before and
// after pictures), a bookmark with a note and a screen, and the screen information as a tree;
// AWhileOpen runs before the inspector closes. The finished session's path.
QString RecordSampleSession(const std::function<void(TSampleHost&, TZKSSession*)>& AWhileOpen)
{
    QString finished;
    TSampleHost host;
    // The live session belongs to the inspector's repository. Without one, the function returns an
    // empty path, and the caller's QFile::exists check then fails.
    TZKSSession* session = host.CV->Repository()->Session();
    EXPECT_NE(session, nullptr);
    if (!session)
        return finished;
    const int before = session->StepCount();
    // The edit is recorded through the event loop once the inspector opens. Events are pumped up
    // to 200 times for 10 ms each, about two seconds, until the step count moves.
    SampleDemo::RecordEditWhenInspectorOpens(host.Form, QStringLiteral("Edited for the viewer"));
    for (int i = 0; i < 200 && session->StepCount() == before; ++i)
        Pump(10);
    EXPECT_GT(session->StepCount(), before) << "the edit was not recorded";
    {
        // The bookmark panel is scoped to this block. It saves a bookmark with a two-line note and
        // the first offered screen checked, which gives the bookmark its screenshot.
        TZKCVBookmarkPanel panel(host.Window);
        panel.SetSR(host.CV->Repository());
        panel.ResetBookmark();
        panel.Memo()->Lines()->SetText(QStringLiteral("The customer's note\nsecond line"));
        EXPECT_GT(panel.ScreenList()->ItemCount(), 0);
        if (panel.ScreenList()->ItemCount() > 0)
            panel.ScreenList()->Item(0)->SetChecked(true);
        panel.SaveBookmark();
    }
    TZKVAMOToolInstAppScreenList* screens = nullptr;
    TZKCVDetailTab* tab = host.CV->PageDisp()->AppDetailTab();
    // The loop keeps the last screen-list tool instance on the App detail tab, and its ExportTree
    // records the screen information as the tree step.
    for (TZKCVToolInstance* inst : tab ? tab->ToolInstances() : QList<TZKCVToolInstance*>())
        if (auto* s = qobject_cast<TZKVAMOToolInstAppScreenList*>(inst))
            screens = s;
    EXPECT_NE(screens, nullptr);
    if (screens)
        screens->ExportTree();
    if (AWhileOpen)
        AWhileOpen(host, session);
    // The path is taken while the session still exists. CloseInspector then frees the window,
    // ending the live session and leaving the finished file.
    finished = TZKSupSessionStore::FinishedPath(session->SessionPath());
    host.CloseInspector();
    return finished;
}

TEST_F(ViewerTest, ASessionOfTheSampleOpensAsTheLiveSessionViewShowedIt)
{
    QList<TShownStep> live;
    const QString finished = RecordSampleSession([&](TSampleHost& AHost, TZKSSession* ASession) {
        // The live session as the inspector's session view shows it.
        auto* owner = new TComponent(nullptr);
        // owner owns the page control, so freeing it removes the page control from the inspector
        // window again.
        auto* pc = new TTMSFNCPageControl(owner);
        pc->SetParent(AHost.Window);
        pc->SetAlign(TAlignLayout::Client);
        TTMSFNCPageControlPage* page = pc->AddPage("Session");
        {
            // The view is scoped so it is destroyed before owner is freed.
            TZKCVInspectLog view(page->Container(), owner);
            view.AssignSession(ASession);
            Pump();
            live = ShowEveryStep(&view);
        }
        owner->Free();
    });
    ASSERT_TRUE(QFile::exists(finished)) << finished.toStdString();
    // The first line of the live view, "Session started", is listed by the views only.
    ASSERT_GT(live.size(), 1);
    // The live view's first row is checked, then dropped, so row i of the live list lines up with
    // row i of the opened file.
    EXPECT_TRUE(live.first().Text.contains("Session started"));
    live.removeFirst();

    TZKViewerForm* viewer = NewViewer();
    ASSERT_TRUE(viewer->OpenFile(finished)) << viewer->LastError().toStdString();
    TZKViewerSessionPage* page = viewer->CurrentPage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->Notices().isEmpty()) << page->Notices().join('\n').toStdString();
    Pump();
    const QList<TShownStep> opened = ShowEveryStep(page->InspectLog());
    // Row by row, the text, both edit pictures, the screenshot, the tree and the export must all
    // be equal. The counters show that each kind was actually present.
    ASSERT_EQ(opened.size(), live.size());
    int pictures = 0, trees = 0, edits = 0;
    for (int i = 0; i < live.size(); ++i) {
        SCOPED_TRACE(live[i].Text.toStdString());
        EXPECT_EQ(opened[i].Text, live[i].Text);
        EXPECT_EQ(opened[i].Before, live[i].Before);
        EXPECT_EQ(opened[i].After, live[i].After);
        EXPECT_EQ(opened[i].Shot, live[i].Shot);
        EXPECT_EQ(opened[i].Tree, live[i].Tree);
        EXPECT_EQ(opened[i].Export, live[i].Export);
        pictures += !live[i].Shot.isNull() ? 1 : 0;
        edits += !live[i].Before.isNull() && !live[i].After.isNull() ? 1 : 0;
        trees += !live[i].Tree.isEmpty() ? 1 : 0;
    }
    EXPECT_GE(edits, 1) << "an edit with both pictures";
    EXPECT_GE(pictures, 1) << "the bookmark's screenshot";
    // Exactly one tree, the one the screen list exported.
    EXPECT_EQ(trees, 1);
    // The bookmark with its note, and the five information items as App Info shows them.
    ASSERT_EQ(page->Bookmarks()->Items()->Count(), 1);
    // The bookmark's entry ends with its level and the first line of the note.
    EXPECT_TRUE(page->Bookmarks()->Items()->Strings(0).endsWith("Info : The customer's note"));
    // Going to the bookmark shows its full note and selects its row in the log.
    page->GoToBookmark(0);
    EXPECT_TRUE(page->BookmarkNote()->Text().contains("second line"));
    EXPECT_TRUE(qobject_cast<TZKSSessionBookmark*>(page->InspectLog()->TableView()->SelectedItem()->DataObject()));
    EXPECT_EQ(TopTexts(page->AppInfo()->TV()), (QStringList{"Process Image Info", "Build Information", "Path Information - using TPath",
                                                            "OS Information", "Time Information"}));
    // The application name shown in App Info must be the one the opened session carries.
    EXPECT_EQ(Child(Top(page->AppInfo()->TV(), "Process Image Info"), "Application Name")->Text(1), page->Session()->ApplicationName());
}

// Pictures of a user's way through the viewer: a session of the sample opened, a search, a
// step's detail with its two pictures, App Info, and the session a crash left behind.
TEST_F(ViewerTest, ScreensOfOpeningSearchingAndRecovering)
{
    // An unfinished, .vamoinsp name in a crash folder under TempPath.
    const QString crashed = TempPath() + "/crash/PLV.vamo_fmx_sample.2026-12-13_10-00-00.vamoinsp";
    QDir().mkpath(QFileInfo(crashed).absolutePath());
    const QString finished = RecordSampleSession([&](TSampleHost&, TZKSSession* ASession) {
        // The file as it stands while the host runs: what a crash leaves.
        ASession->SessionStore()->FlushBitmaps();
        // FlushBitmaps runs first, so the copied bytes hold the pictures as the store stands in
        // the middle of the session.
        WriteFileBytes(crashed, ReadFileBytes(ASession->SessionPath()));
    });
    TZKViewerForm* viewer = NewViewer();
    // The window is given a fixed size, so the pictures taken below show the same layout on each
    // run.
    viewer->SetBounds(0, 0, 1280, 800);
    ASSERT_TRUE(viewer->OpenFile(finished)) << viewer->LastError().toStdString();
    TZKViewerSessionPage* page = viewer->CurrentPage();
    CheckPicture(viewer->Widget(), "viewer_opened", QSize(1000, 600));

    page->SearchEdit()->Line()->setText("Edited for the viewer");
    // Searching for the edit's own message leaves exactly one step shown, the recorded property
    // change.
    ASSERT_EQ(page->ShownCount(), 1);
    TTMSFNCTableView* t = page->InspectLog()->TableView();
    const int edit = IndexOfKind(t, TZKSSessionStepInspector::staticMetaObject);
    ASSERT_TRUE(t->ItemShown(edit));
    t->SelectItem(edit);
    CheckPicture(viewer->Widget(), "viewer_search", QSize(1000, 600));
    // The detail of the property change must hold both its before and its after picture.
    ASSERT_TRUE(t->ShowDetail(edit));
    EXPECT_FALSE(page->InspectLog()->InspectDetail()->ImageBefore()->Bitmap()->Image().isNull());
    EXPECT_FALSE(page->InspectLog()->InspectDetail()->ImageAfter()->Bitmap()->Image().isNull());
    CheckPicture(viewer->Widget(), "viewer_step_detail", QSize(1000, 600));
    // Side page 1 is App Info; page 0 is Bookmarks.
    page->SidePages()->SetActivePageIndex(1);
    CheckPicture(viewer->Widget(), "viewer_app_info", QSize(1000, 600));

    // The unfinished copy opens as a second tab titled "(recovered)", with the notice shown and at
    // least three steps read back.
    ASSERT_TRUE(viewer->OpenFile(crashed)) << viewer->LastError().toStdString();
    EXPECT_EQ(viewer->TabCount(), 2);
    EXPECT_TRUE(viewer->Tabs()->ActivePage()->Text().endsWith("(recovered)"));
    EXPECT_TRUE(viewer->CurrentPage()->NoticeText()->Visible());
    EXPECT_GE(viewer->CurrentPage()->StepCount(), 3);
    CheckPicture(viewer->Widget(), "viewer_recovered", QSize(1000, 600));
}

// ---------------------------------------------------------------- finding steps

// The file's changes are listed beside its steps; a read file offers nothing to revert.
TEST_F(ViewerTest, TheChangesOfTheFileAreListedAndNothingIsOfferedToRevert)
{
    TZKViewerForm* viewer = NewViewer();
    ASSERT_TRUE(viewer->OpenFile(WriteSession("changesapp")));
    TZKViewerSessionPage* page = viewer->CurrentPage();
    // Three side pages, the third of which is Changes.
    ASSERT_EQ(page->SidePages()->PageCount(), 3);
    EXPECT_EQ(page->SidePages()->Pages(2)->Text(), "Changes");
    ASSERT_NE(page->ChangesLog(), nullptr);
    // The single property change is listed with its first and last values, old and new.
    const QList<TZKSPropertyChange> rows = page->ChangesLog()->Changes();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].PropertyName, "Text");
    EXPECT_EQ(rows[0].FirstValue, "old");
    EXPECT_EQ(rows[0].LastValue, "new");
    EXPECT_EQ(page->ChangesLog()->Tree()->Nodes()->Count(), 1);
    EXPECT_EQ(page->InspectLog()->StepPopMenu(), nullptr);
}

TEST_F(ViewerTest, StepsAreSearchedFilteredAndWalkedWithTheKeyboard)
{
    const QString path = WriteSession("searchapp");
    TZKViewerForm* viewer = NewViewer();
    ASSERT_TRUE(viewer->OpenFile(path)) << viewer->LastError().toStdString();
    TZKViewerSessionPage* page = viewer->CurrentPage();
    TTMSFNCTableView* t = page->InspectLog()->TableView();
    // WriteSession's default produces seven steps.
    ASSERT_EQ(page->StepCount(), 7);
    // Collects the text of the rows the filter leaves shown, in list order.
    auto shownTexts = [&] {
        QStringList texts;
        for (int i = 0; i < t->ItemCount(); ++i)
            if (t->ItemShown(i))
                texts.append(t->Item(i)->PlainText());
        return texts;
    };
    // Each case sets the search text, the kind index and the path filter together. Shown is the
    // expected count, and Each is a substring every shown row must contain, ignoring case.
    struct Case {
        QString Text;
        int Kind;
        QString Path;
        int Shown;
        QString Each;  // every step shown contains it
    } cases[] = {
        {"log step", 0, "", 3, "log step"},
        {"LOG STEP 1", 0, "", 1, "log step 1"},
        {"", TZKViewerSessionPage::skScreenShot, "", 1, "Screen Shot"},
        {"", TZKViewerSessionPage::skBookmark, "", 1, "the total is wrong"},
        {"", TZKViewerSessionPage::skPropertyChange, "", 1, "Edit1"},
        {"", TZKViewerSessionPage::skExport, "", 1, "Exported Edit1"},
        {"", 0, "pnlTop", 1, "Edit1"},
        {"", 0, "frmMain", 2, ""},
        {"old", TZKViewerSessionPage::skLog, "", 0, ""},
        {"", 0, "", 7, ""},
    };
    // For example, "LOG STEP 1" matches only "log step 1", because the search ignores case. "old"
    // with kind skLog shows nothing, because "old" occurs only in the property change. The last
    // case clears every filter and shows all seven steps.
    for (const Case& c : cases) {
        SCOPED_TRACE((c.Text + " / " + QString::number(c.Kind) + " / " + c.Path).toStdString());
        // As the user sets them: typed into the fields, chosen in the list.
        page->SearchEdit()->Line()->setText(c.Text);
        // Kind 0 is the all-kinds entry, so only cases that name a kind narrow the list by kind.
        page->KindBox()->Combo()->setCurrentIndex(c.Kind);
        page->PathEdit()->Line()->setText(c.Path);
        const QStringList shown = shownTexts();
        EXPECT_EQ(page->ShownCount(), c.Shown);
        EXPECT_EQ(shown.size(), c.Shown);
        for (const QString& s : shown)
            EXPECT_TRUE(s.contains(c.Each, Qt::CaseInsensitive)) << s.toStdString();
        // The count reads "N steps" when nothing is hidden, and "n of N steps" otherwise, for
        // example "3 of 7 steps" for the first case.
        EXPECT_EQ(page->CountText()->PlainText(),
                  c.Shown == 7 ? QStringLiteral("7 steps") : QStringLiteral("%1 of 7 steps").arg(c.Shown));
    }

    // Ctrl+F, type, Enter: the first match is selected in the list; Down, Enter opens its
    // detail; Escape goes back to the list with the step still selected.
    viewer->Widget()->activateWindow();
    // The window is activated and events pumped, so that focus lands on the list before keys are
    // sent to the focused widget.
    QApplication::setActiveWindow(viewer->Widget());
    t->List()->setFocus(Qt::OtherFocusReason);
    Pump(50);
    ASSERT_EQ(QApplication::focusWidget(), t->List());
    // Ctrl+F moves focus to the search line. Return there sends focus back to the list with the
    // first match selected, and Down moves to the next step.
    Press(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_EQ(QApplication::focusWidget(), page->SearchEdit()->Line());
    page->SearchEdit()->Line()->setText("step");
    Press(page->SearchEdit()->Line(), Qt::Key_Return);
    ASSERT_EQ(QApplication::focusWidget(), t->List());
    EXPECT_TRUE(t->SelectedItem()->PlainText().contains("log step 0"));
    Press(t->List(), Qt::Key_Down);
    EXPECT_TRUE(t->SelectedItem()->PlainText().contains("log step 1"));
    // Clearing the search shows every step again, so the export row can be selected by its index.
    page->SearchEdit()->Line()->clear();
    const int exportAt = IndexOfKind(t, TZKSSessionCompExport::staticMetaObject);
    t->SelectItem(exportAt);
    // Return opens the detail, and the export's text appears split into its two lines.
    Press(t->List(), Qt::Key_Return);
    ASSERT_TRUE(t->DetailShowing());
    EXPECT_EQ(page->InspectLog()->DetailMemo()->Lines()->List(), (QStringList{"object Edit1: TEdit", "end"}));
    // Escape goes to whatever widget has focus, falling back to the list when none does. The
    // export row stays selected.
    Press(QApplication::focusWidget() ? QApplication::focusWidget() : t->List(), Qt::Key_Escape);
    EXPECT_FALSE(t->DetailShowing());
    EXPECT_EQ(t->SelectedItemIndex(), exportAt);

    // A bookmark filtered out is shown again when chosen in the bookmark list.
    page->KindBox()->Combo()->setCurrentIndex(TZKViewerSessionPage::skExport);
    // Choosing bookmark 0 while only exports are shown brings all seven rows back. The bookmark is
    // selected, and its note is shown with its level prefixed.
    page->Bookmarks()->List()->setCurrentIndex(page->Bookmarks()->List()->model()->index(0, 0));
    EXPECT_EQ(page->ShownCount(), 7);
    EXPECT_TRUE(qobject_cast<TZKSSessionBookmark*>(t->SelectedItem()->DataObject()));
    EXPECT_TRUE(page->BookmarkNote()->Text().startsWith("Warn: Customer: the total is wrong")) << page->BookmarkNote()->Text().toStdString();
    EXPECT_TRUE(page->BookmarkNote()->Text().contains("after saving twice"));
}

// ---------------------------------------------------------------- screen readers

struct TAccessibleFound {
    // Shown maps each element's name to its roles, Unnamed lists controls that need a name but
    // have none, and NoRole counts elements without a role.
    QMultiMap<QString, QAccessible::Role> Shown;
    QStringList Unnamed;
    int NoRole = 0;
};

// Every shown element of the window; controls that must say what they are without a name.
void WalkAccessible(QAccessibleInterface* AIface, TAccessibleFound& AFound, int ADepth = 0)
{
    // Invisible elements are skipped along with everything below them, and the walk stops at depth
    // 40.
    if (!AIface || !AIface->isValid() || ADepth > 40 || AIface->state().invisible)
        return;
    const QAccessible::Role role = AIface->role();
    // Rows, cells and headers end the walk, so neither they nor anything below them is recorded.
    if (role == QAccessible::TreeItem || role == QAccessible::Cell || role == QAccessible::ListItem
        || role == QAccessible::ColumnHeader || role == QAccessible::RowHeader)
        return;
    const QString name = AIface->text(QAccessible::Name);
    AFound.NoRole += role == QAccessible::NoRole ? 1 : 0;
    AFound.Shown.insert(name, role);
    // Only these roles must carry a non-empty name. A failure reports the role number and the
    // class name, which identify the control.
    const QList<QAccessible::Role> named = {QAccessible::Tree,     QAccessible::List,        QAccessible::PageTabList,
                                            QAccessible::PageTab,  QAccessible::PushButton,  QAccessible::ToolBar,
                                            QAccessible::StatusBar, QAccessible::ComboBox,   QAccessible::EditableText};
    if (named.contains(role) && name.trimmed().isEmpty())
        AFound.Unnamed << QStringLiteral("%1 (%2)").arg(int(role)).arg(
                              AIface->object() ? QString::fromLatin1(AIface->object()->metaObject()->className()) : QString());
    for (int i = 0; i < AIface->childCount(); ++i)
        WalkAccessible(AIface->child(i), AFound, ADepth + 1);
}

TEST_F(ViewerTest, EveryShownControlHasARoleAndAName)
{
    // Accessibility is switched on only for this test and switched off again at its end.
    QAccessible::setActive(true);
    TZKViewerForm* viewer = NewViewer();
    ASSERT_TRUE(viewer->OpenFile(WriteSession("a11yapp")));
    Pump(50);
    // Both side pages are walked in turn: page 0 shows the Bookmarks list, and page 1 shows the
    // App Info tree.
    for (int side = 0; side < 2; ++side) {
        viewer->CurrentPage()->SidePages()->SetActivePageIndex(side);
        Pump();
        TAccessibleFound found;
        WalkAccessible(QAccessible::queryAccessibleInterface(viewer->Widget()), found);
        EXPECT_EQ(found.NoRole, 0);
        EXPECT_TRUE(found.Unnamed.isEmpty()) << found.Unnamed.join('\n').toStdString();
        const std::pair<const char*, QAccessible::Role> expected[] = {
            {"Viewer tools", QAccessible::ToolBar},     {"Open files", QAccessible::PageTabList},
            // Qt on Linux names a combo box by its current text.
            {"Search steps", QAccessible::EditableText}, {"All kinds", QAccessible::ComboBox},
            {"Component path", QAccessible::EditableText}, {"Session steps", QAccessible::List},
            {"Session details", QAccessible::PageTabList}, {"Status", QAccessible::StatusBar},
            {side == 0 ? "Bookmarks" : "App Info", side == 0 ? QAccessible::List : QAccessible::Tree},
        };
        // A name may carry several roles, and each expected role must be among them.
        for (const auto& [name, role] : expected)
            EXPECT_TRUE(found.Shown.values(QString::fromLatin1(name)).contains(role)) << name;
    }
    QAccessible::setActive(false);
}

// ---------------------------------------------------------------- opening files

TEST_F(ViewerTest, FilesOpenSideBySideFromTheDialogDropsAndTheRecentList)
{
    // One, two and four log steps tell the files apart; the third has 4 + 4 = 8 steps.
    const QString first = WriteSession("firstapp", 1);
    const QString second = WriteSession("secondapp", 2);
    const QString third = WriteSession("thirdapp", 4);
    TZKViewerForm* viewer = NewViewer();
    EXPECT_EQ(viewer->TabCount(), 0);

    // The hook answers the file dialog in place of a user. It checks that the dialog asks to open
    // with both extensions in its filter, and picks first.
    TTMSFNCUtils::SetFileDialogHook([&](TTMSFNCFileDialogRequest& ARequest) {
        EXPECT_EQ(ARequest.Kind, TTMSFNCFileDialogRequest::fdkOpen);
        EXPECT_TRUE(ARequest.Filter.contains("*.vamosess;*.vamoinsp"));
        ARequest.FileName = first;
        return true;
    });
    viewer->OpenWithDialog();
    // The hook is removed straight away, so later dialogs are not answered by it.
    TTMSFNCUtils::SetFileDialogHook(nullptr);
    ASSERT_EQ(viewer->TabCount(), 1);

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(second), QUrl::fromLocalFile(third)});
    // As a drag from a file manager arrives: entering the window, then the drop.
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // The enter event must be accepted before the drop is sent.
    QApplication::sendEvent(viewer->Widget(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewer->Widget(), &drop);
    Pump();
    // Both dropped files open as new tabs, in the order of their URLs, and the last one becomes
    // active.
    ASSERT_EQ(viewer->TabCount(), 3) << viewer->LastError().toStdString() << " accepted " << drop.isAccepted();
    EXPECT_EQ(viewer->SessionPage(0)->Session()->ApplicationName(), "firstapp");
    EXPECT_EQ(viewer->SessionPage(1)->Session()->ApplicationName(), "secondapp");
    EXPECT_EQ(viewer->SessionPage(2)->StepCount(), 8);
    EXPECT_EQ(viewer->Tabs()->ActivePageIndex(), 2);
    // A file open already comes to the front, not twice.
    EXPECT_TRUE(viewer->OpenFile(first));
    // Opening first again adds no tab and makes tab 0 active.
    EXPECT_EQ(viewer->TabCount(), 3);
    EXPECT_EQ(viewer->Tabs()->ActivePageIndex(), 0);

    // The recent list is newest first. Reopening first, which was already open, leaves it third,
    // so the order stays third, second, first.
    EXPECT_EQ(viewer->RecentFiles(), (QStringList{third, second, first}));
    // The QPointer observes the session, so its deletion with the tab can be checked.
    QPointer<TZKSSession> closed = viewer->SessionPage(1)->Session();
    viewer->CloseTab(1);
    EXPECT_EQ(viewer->TabCount(), 2);
    EXPECT_TRUE(closed.isNull()) << "the session goes with its tab";

    // The list outlives the window; its menu opens the file.
    Viewer.reset();
    // The new viewer reads the recent list from the same file under TempPath.
    TZKViewerForm* again = NewViewer();
    EXPECT_EQ(again->RecentFiles(), (QStringList{third, second, first}));
    // Entry 1 of the recent menu is second, and its tooltip is the full path.
    QAction* action = again->RecentMenu()->actions().at(1);
    EXPECT_EQ(action->toolTip(), second);
    action->trigger();
    ASSERT_EQ(again->TabCount(), 1);
    EXPECT_EQ(again->SessionPage(0)->Session()->ApplicationName(), "secondapp");
}

// ---------------------------------------------------------------- damaged and hostile files

// A valid deflate stream of ASize zero bytes made a megabyte at a time, with its CRC.
TZKZipData ZerosEntry(qint64 ASize)
{
    // Negative window bits give a raw deflate stream without the zlib header and trailer, which is
    // the form zip entries store.
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // One zeroed megabyte is fed again and again, so memory stays at one chunk whatever ASize is.
    // For example, 250 MB takes 250 passes.
    const QByteArray chunk(1 << 20, '\0');
    QByteArray out;
    QByteArray buf(1 << 16, Qt::Uninitialized);
    uLong crc = crc32(0, nullptr, 0);
    // For ASize 0 the loop never runs, and the stream ends up empty.
    for (qint64 done = 0; done < ASize;) {
        const qint64 n = qMin<qint64>(chunk.size(), ASize - done);
        done += n;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.constData()), static_cast<uInt>(n));
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.constData()));
        z.avail_in = static_cast<uInt>(n);
        // Z_FINISH is passed only with the last chunk.
        const int flush = done == ASize ? Z_FINISH : Z_NO_FLUSH;
        // Output is drained 64 KB at a time until deflate leaves space in the buffer, which means
        // it has nothing more to emit for this input.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf.data());
            z.avail_out = static_cast<uInt>(buf.size());
            deflate(&z, flush);
            out.append(buf.constData(), buf.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    // Returns the compressed bytes, the running CRC of the ASize zero bytes, and ASize itself.
    return {out, static_cast<quint32>(crc), static_cast<quint32>(ASize)};
}

TEST_F(ViewerTest, DamagedAndHostileFilesGiveAClearMessageAndNoCrash)
{
    const QString dir = TempPath() + "/files";
    QDir().mkpath(dir);
    const QString good = WriteSession("goodapp");
    const QByteArray goodBytes = ReadFileBytes(good);
    // One log step and a manifest listing it are the pieces from which the small crafted zips are
    // built.
    TZKSSessionStepLog step(QStringLiteral("a step"));
    TZKSupSessionManifest manifest(QStringLiteral("app"));
    manifest.AddStep(step.IDGUID(), step.ClassName());
    const QString stepName = TZKSupSessionStore::StepEntryName(step.IDGUID());
    // store writes through the program's own zip writer and returns the bytes, so the crafted
    // contents still sit in a sound zip structure.
    auto store = [&](const QString& AName, const std::function<void(TZKZipStoreFile&)>& AFill) {
        const QString path = dir + "/" + AName;
        {
            TZKZipStoreFile file(path, TZKZipStoreFile::zfCreate);
            AFill(file);
            file.Finish();
        }
        return ReadFileBytes(path);
    };

    // The three crafted files: a 250 MB step of zeros listed twenty times, twenty 5600x5600
    // pictures, a manifest of 400,000 records.
    const QByteArray zeros = store("zeros.vamosess", [&](TZKZipStoreFile& AFile) {
        // Twenty manifest records point at the same single entry.
        TZKSupSessionManifest m(QStringLiteral("app"));
        for (int i = 0; i < 20; ++i)
            m.AddStep(step.IDGUID(), step.ClassName());
        AFile.AddEntry(stepName, ZerosEntry(250LL * 1024 * 1024));
        AFile.AddEntry("manifest.json", m.ToJSON().toUtf8());
    });
    const QByteArray pictures = store("pictures.vamosess", [&](TZKZipStoreFile& AFile) {
        // A one-bit-per-pixel picture of 5600x5600, saved once and reused for all twenty
        // screenshots.
        QImage huge(5600, 5600, QImage::Format_Mono);
        huge.fill(0);
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        huge.save(&png, "PNG");
        TZKSupSessionManifest m(QStringLiteral("app"));
        for (int i = 0; i < 20; ++i) {
            TZKSSessionScreenShot shot(QStringLiteral("frmMain"), QStringLiteral("huge %1").arg(i), false);
            AFile.AddEntry(TZKSupSessionStore::StepEntryName(shot.IDGUID()), shot.ToJSON().toUtf8());
            AFile.AddEntry(TZKSupSessionStore::BitmapEntryName(shot.BitmapGuid()), png.data());
            m.AddStep(shot.IDGUID(), shot.ClassName());
            m.AddBitmap(shot.BitmapGuid());
        }
        AFile.AddEntry("manifest.json", m.ToJSON().toUtf8());
    });
    // The manifest is written by hand, as 400,000 empty step records in one JSON array.
    QByteArray records = "{\"$type\":\"TZKSupSessionManifest\",\"StepInfos\":[";
    for (int i = 0; i < 400000; ++i)
        records += "{\"$type\":\"TZKSupSessionStepInfo\"},";
    records.chop(1);
    records += "]}";
    const QByteArray manyRecords = MakeZip({{"manifest.json", records}});

    // Seeded with 7, so the noise is identical on every run.
    std::mt19937 random(7);
    QByteArray noise(64 * 1024, Qt::Uninitialized);
    for (char& c : noise)
        c = static_cast<char>(random());
    // The step's JSON stops right after a key.
    const QByteArray badJson = MakeZip({{stepName, "{\"$type\":\"TZKSSessionStepLog\",\"StepMessage\":"}, {"manifest.json", manifest.ToJSON().toUtf8()}});
    // An entry named ../x points outside the folder. After all cases, nothing named x may appear
    // in dir or in the folder above it.
    const QByteArray escaping = MakeZip({{stepName, step.ToJSON().toUtf8()}, {"../x", "outside"}, {"manifest.json", manifest.ToJSON().toUtf8()}});
    // Four bytes at offset 24 of the step's central directory record are set to 0xFFFFFFFE, and
    // the case list expects that size reported as 4294967294 bytes.
    const QByteArray claims4GB = PatchCentralRecord(MakeZip({{stepName, step.ToJSON().toUtf8()}, {"manifest.json", manifest.ToJSON().toUtf8()}}),
                                                    stepName, 24, 0xFFFFFFFEu);

    // Refused must leave the tab count unchanged and show an error. OpenedWithNotice must open
    // with Text in the page's notices. Opened must open with no notices at all.
    enum TExpect { Refused, OpenedWithNotice, Opened };
    struct Case {
        const char* What;
        QByteArray Bytes;
        TExpect Expect;
        QString Text;  // part of the message
    } cases[] = {
        {"zero bytes", QByteArray(), Refused, "not a readable zip archive (no entries found)"},
        {"random bytes", noise, Refused, "not a readable zip archive"},
        {"cut end record", goodBytes.left(goodBytes.size() - 30), OpenedWithNotice, "damaged or not finished"},
        {"bad JSON in a step", badJson, OpenedWithNotice, "cannot be read: its JSON does not read"},
        {"an entry claiming 4 GB", claims4GB, OpenedWithNotice, "is larger than a session entry may be (4294967294 bytes"},
        {"an entry named ../x", escaping, Opened, ""},
        {"a 250 MB step listed twenty times", zeros, OpenedWithNotice, "is larger than a session entry may be (262144000 bytes"},
        {"twenty 5600x5600 pictures", pictures, OpenedWithNotice, "it is 5600x5600 pixels, larger than a session picture may be"},
        // The manifest is refused before it is parsed; the file is read from its entries instead.
        {"a manifest of 400,000 records", manyRecords, OpenedWithNotice, "manifest lists more records (400000) than a session may (262144)"},
    };
    TZKViewerForm* viewer = NewViewer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // Every case reuses one path, which is removed first so no bytes from an earlier case
        // remain.
        const QString path = dir + "/case.vamosess";
        QFile::remove(path);
        WriteFileBytes(path, c.Bytes);
        const int tabs = viewer->TabCount();
        const bool opened = viewer->OpenFile(path);
        EXPECT_EQ(opened, c.Expect != Refused) << viewer->LastError().toStdString();
        if (!opened) {
            // The error names the file by its short name.
            EXPECT_TRUE(viewer->LastError().startsWith("Cannot open \"case.vamosess\": ")) << viewer->LastError().toStdString();
            EXPECT_TRUE(viewer->LastError().contains(c.Text)) << viewer->LastError().toStdString();
            EXPECT_TRUE(viewer->Message()->Visible());
            EXPECT_EQ(viewer->TabCount(), tabs);
            continue;
        }
        TZKViewerSessionPage* page = viewer->CurrentPage();
        // Every step shown, as a user opening each one would.
        TTMSFNCTableView* t = page->InspectLog()->TableView();
        // Each step's detail is opened and closed, so any problem found while showing a step is
        // recorded before RefreshNotice collects the notices.
        for (int i = 0; i < t->ItemCount(); ++i)
            if (t->ShowDetail(i))
                t->HideDetail();
        page->RefreshNotice();
        const QString notices = page->Notices().join('\n');
        if (c.Expect == Opened) {
            EXPECT_TRUE(notices.isEmpty()) << notices.toStdString();
        } else {
            EXPECT_TRUE(notices.contains(c.Text)) << notices.toStdString();
            EXPECT_TRUE(page->NoticeText()->Visible());
        }
        // Whatever a file claims, the store must have inflated less than 64 MB, so the 250 MB step
        // and the 4 GB claim are both cut off early.
        EXPECT_LT(page->Session()->SessionStore()->InflatedBytes(), 64LL * 1024 * 1024);
        // Closing the tab returns the tab count to where it was for the next case.
        viewer->CloseTab(viewer->Tabs()->ActivePageIndex());
    }
    // The ../x entry must not have been written, neither beside the files nor above them.
    EXPECT_FALSE(QFile::exists(TempPath() + "/x"));
    EXPECT_FALSE(QFile::exists(dir + "/x"));
    // The damaged name is not carried into a recovered copy either.
    WriteFileBytes(dir + "/escaping.vamoinsp", escaping);
    // Recovering the same bytes drops that entry and gives the reason.
    const ZKRecovery::TRecovered r = ZKRecovery::RecoverStore(dir + "/escaping.vamoinsp");
    EXPECT_FALSE(EntryNames(r.Path).contains("../x"));
    EXPECT_TRUE(r.Dropped.join(' ').contains("entry \"../x\" has a name no session writes")) << r.Dropped.join(' ').toStdString();

    struct rusage usage {};
    // ru_maxrss is reported in kilobytes on Linux, so the bound is about 900 MB of peak resident
    // memory for the whole test.
    getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(usage.ru_maxrss, 900L * 1024) << "kilobytes at the most";
}

// ---------------------------------------------------------------- the program

QString ViewerBinary()
{
    // Empty when unset, which every test that runs the program asserts against.
    return qEnvironmentVariable("KESTRIN_VIEWER_BINARY");
}

struct TRun {
    // Stays -1 when the program did not end in time or exited abnormally.
    int Code = -1;
    QString Out, Err;
};

TRun RunProgram(const QStringList& AArgs, const QString& AProgram = ViewerBinary())
{
    TRun r;
    QProcess p;
    // The recent-files list of the program under test stays in the test's folder.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The folder is QDir::tempPath()/config, shared by every program run in the tests.
    env.insert("XDG_CONFIG_HOME", QDir::tempPath() + "/config");
    p.setProcessEnvironment(env);
    p.start(AProgram, AArgs);
    // There is a two-minute limit. On a time-out the process is killed and reaped, and Err says
    // so.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.Err = "did not end";
        return r;
    }
    r.Code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.Err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

TEST_F(ViewerTest, TheProgramRecoversFilesOpensThemAndInstallsItsDesktopIntegration)
{
    ASSERT_FALSE(ViewerBinary().isEmpty());
    // An unfinished store as a crash leaves it: the file while its session still runs.
    QByteArray unfinished;
    {
        // The session is still open when its bytes are read, so the copy lacks whatever ending the
        // session adds.
        TZKSSession session(QStringLiteral("crashed"));
        session.AddStep(QStringLiteral("before the crash"), false);
        unfinished = ReadFileBytes(session.SessionPath());
    }
    const QString crashed = TempPath() + "/PLV.crashed.2026-12-13_10-00-00.vamoinsp";
    WriteFileBytes(crashed, unfinished);

    // One real file and one missing one: the exit code is 1 because one recovery failed, yet the
    // other is still recovered.
    const TRun recover = RunProgram({"--recover", crashed, TempPath() + "/missing.vamoinsp"});
    EXPECT_EQ(recover.Code, 1) << "one file could not be recovered";
    // The recovered copy keeps the name with .vamosess in place of .vamoinsp, beside the input.
    const QString finished = TempPath() + "/PLV.crashed.2026-12-13_10-00-00.vamosess";
    EXPECT_EQ(recover.Out.trimmed(), "Recovered \"" + crashed + "\" to \"" + finished + "\": 1 step(s) kept; nothing left out");
    EXPECT_EQ(recover.Err.trimmed(), "Cannot recover \"" + TempPath() + "/missing.vamoinsp\": there is no such file");
    // The input itself must be left byte for byte as it was.
    EXPECT_EQ(ReadFileBytes(crashed), unfinished);
    {
        TZKSSession copy(finished, true);
        // Two steps are expected, the first being the logged message.
        ASSERT_EQ(copy.StepCount(), 2);
        EXPECT_EQ(qobject_cast<TZKSSessionStepLog*>(copy.Step(0))->StepMessage(), "before the crash");
    }

    // The offscreen window, given both files and --quit-after 500, must exit with code 0.
    const TRun window = RunProgram({"-platform", "offscreen", "--quit-after", "500", crashed, finished});
    EXPECT_EQ(window.Code, 0) << window.Err.toStdString();
    // An unknown option gives exit code 2, as the usage errors of --redact and --report do.
    EXPECT_EQ(RunProgram({"--no-such-option"}).Code, 2);

    // cmake --install puts the program, its libraries, the desktop entry and the file types in place.
    const QString prefix = TempPath() + "/prefix";
    // RunProgram runs cmake here, installing the build named by KESTRIN_BUILD_DIR into a prefix
    // under TempPath.
    const TRun install = RunProgram({"--install", qEnvironmentVariable("KESTRIN_BUILD_DIR"), "--prefix", prefix}, "cmake");
    ASSERT_EQ(install.Code, 0) << install.Out.toStdString() << install.Err.toStdString();
    const QString desktop = QString::fromUtf8(ReadFileBytes(prefix + "/share/applications/kestrin-viewer.desktop"));
    // Exec names the installed binary with %F, so several files can be passed at once.
    EXPECT_TRUE(desktop.contains("\nExec=" + prefix + "/bin/kestrin_viewer %F\n")) << desktop.toStdString();
    // Both the finished and the unfinished session types are claimed.
    EXPECT_TRUE(desktop.contains("\nMimeType=application/x-vamo-session;application/x-vamo-session-unfinished;\n"));
    const QString mime = QString::fromUtf8(ReadFileBytes(prefix + "/share/mime/packages/kestrin-viewer-mime.xml"));
    EXPECT_TRUE(mime.contains("<mime-type type=\"application/x-vamo-session\">"));
    EXPECT_TRUE(mime.contains("<glob pattern=\"*.vamosess\"/>"));
    EXPECT_TRUE(mime.contains("<glob pattern=\"*.vamoinsp\"/>"));
    // The installed program runs from its own libraries.
    const TRun installed = RunProgram({"--help"}, prefix + "/bin/kestrin_viewer");
    // The installed copy must start from the prefix and list --recover in its help text.
    EXPECT_EQ(installed.Code, 0) << installed.Err.toStdString();
    EXPECT_TRUE(installed.Out.contains("--recover FILE"));
}

// A finished session with one property change whose after picture has a 6 x 4 area changed.
QString WriteChangeSession(const QString& AApp)
{
    QString path;
    TZKSSession session(AApp);
    auto* change = new TZKSSessionStepInspector(QStringLiteral("Property changed"), false);
    change->SetPropertyName(QStringLiteral("Text"));
    change->SetPreviousValue(QStringLiteral("old"));
    // The new value is markup, so the HTML report can be checked for escaping.
    change->SetPropertyValue(QStringLiteral("<script>alert(1)</script>"));
    change->SetCompPath(QStringLiteral("frmMain|Edit1"));
    auto* diff = new TZKSSessionScreenDiff(QStringLiteral("frmMain"));
    // The diff refers to its two pictures by fresh GUIDs, and the bitmaps are stored under those
    // same GUIDs.
    diff->SetBeforeGuid(NewGUID());
    diff->SetAfterGuid(NewGUID());
    QImage before(120, 90, QImage::Format_RGB32);
    before.fill(Qt::white);
    QImage after = before;
    // The changed area is x 40 to 45 and y 30 to 33, 6 wide and 4 tall, drawn black on white.
    for (int y = 30; y < 34; ++y)
        for (int x = 40; x < 46; ++x)
            after.setPixel(x, y, qRgb(0, 0, 0));
    session.AddBitmap(std::make_unique<QImage>(before), diff->BeforeGuid());
    session.AddBitmap(std::make_unique<QImage>(after), diff->AfterGuid());
    change->ScreenDiffs()->Add(diff);
    session.StepAdd(change);
    return TZKSupSessionStore::FinishedPath(session.SessionPath());
}

TEST_F(ViewerTest, ScreensAreAnalysedAndReportsWrittenFromTheProgramAndTheWindow)
{
    ASSERT_FALSE(ViewerBinary().isEmpty());
    const QString file = WriteChangeSession(QStringLiteral("cli"));
    const TRun first = RunProgram({"--analyze", file});
    EXPECT_EQ(first.Code, 0) << first.Err.toStdString();
    // The first run analyses the one step. A second run finds it already analysed and skips it,
    // because the result was stored in the file.
    EXPECT_EQ(first.Out.trimmed(), "\"" + file + "\": analysed 1 step(s), skipped 0 already analysed, 0 without pictures to compare");
    const TRun second = RunProgram({"--analyze", file});
    EXPECT_TRUE(second.Out.contains("analysed 0 step(s), skipped 1 already analysed")) << second.Out.toStdString();
    const TRun missing = RunProgram({"--analyze", TempPath() + "/missing.vamosess"});
    EXPECT_EQ(missing.Code, 1);
    // A missing file gives exit code 1 and a message on stderr.
    EXPECT_EQ(missing.Err.trimmed(), "Cannot analyse \"" + TempPath() + "/missing.vamosess\": there is no such file");

    const QString html = TempPath() + "/out.html";
    const TRun report = RunProgram({"--report", file, "-o", html});
    EXPECT_EQ(report.Code, 0) << report.Err.toStdString();
    EXPECT_EQ(report.Out.trimmed(), "Report of \"" + file + "\" written to \"" + html + "\": 1 step(s)");
    const QByteArray page = ReadFileBytes(html);
    EXPECT_TRUE(page.startsWith("<!DOCTYPE html>"));
    // The script appears only in escaped form, and the diff is drawn in an element with class
    // diff.
    EXPECT_TRUE(page.contains("&lt;script&gt;alert(1)&lt;/script&gt;"));
    EXPECT_TRUE(page.contains("class=\"diff\""));
    // Two files, or --report together with --analyze, are usage errors with exit code 2.
    EXPECT_EQ(RunProgram({"--report", file, file}).Code, 2);
    EXPECT_EQ(RunProgram({"--report", file, "--analyze"}).Code, 2);
    // A link at the default place is replaced by the report; the file it points to stays as it was.
    const QString defaultHtml = QFileInfo(file).absolutePath() + "/" + QFileInfo(file).completeBaseName() + ".html";
    // The default report path is the session's complete base name plus .html, beside the session.
    const QString victim = TempPath() + "/victim.txt";
    WriteFileBytes(victim, "keep me");
    ASSERT_TRUE(QFile::link(victim, defaultHtml));
    const TRun defaultPlace = RunProgram({"--report", file});
    EXPECT_EQ(defaultPlace.Code, 0) << defaultPlace.Err.toStdString();
    EXPECT_FALSE(QFileInfo(defaultHtml).isSymLink());
    EXPECT_TRUE(ReadFileBytes(defaultHtml).startsWith("<!DOCTYPE html>"));
    EXPECT_EQ(ReadFileBytes(victim), "keep me");

    // In the window: nothing open says so; then the file in front is analysed while the window
    // keeps answering, and its step detail draws the area that differs.
    TZKViewerForm* viewer = NewViewer();
    // With nothing open, both actions return false.
    EXPECT_FALSE(viewer->AnalyzeCurrent());
    EXPECT_FALSE(viewer->ReportCurrent());
    const QString shown = WriteChangeSession(QStringLiteral("window"));
    ASSERT_TRUE(viewer->OpenFile(shown));
    // The step's detail is open while the analysis runs: it shows the result when it ends.
    TZKCVInspectLog* log = viewer->CurrentPage()->InspectLog();
    // The detail is opened before the analysis starts, and it must show the result once the
    // analysis ends.
    const int change = IndexOfKind(log->TableView(), TZKSSessionStepInspector::staticMetaObject);
    ASSERT_GE(change, 0);
    ASSERT_TRUE(log->TableView()->ShowDetail(change));
    ASSERT_TRUE(viewer->AnalyzeCurrent());
    // AnalyzeCurrent returns while the job is still running, and a report is refused while Busy.
    EXPECT_TRUE(viewer->Busy());
    EXPECT_FALSE(viewer->ReportCurrent()) << "one job at a time";
    // Up to 500 passes of 10 ms each, five seconds, for the job to end.
    for (int i = 0; i < 500 && viewer->Busy(); ++i)
        Pump(10);
    ASSERT_FALSE(viewer->Busy());
    EXPECT_TRUE(viewer->Message()->Text().contains("analysed 1 step(s)")) << viewer->Message()->Text().toStdString();
    ASSERT_TRUE(log->TableView()->DetailShowing());
    EXPECT_EQ(log->TableView()->DetailItem()->Index(), change);
    const QImage after = Shown(log->InspectDetail()->ImageAfter());
    // A red pixel counts as inside when it falls within QRect(38, 28, 10, 8), the changed 6x4 area
    // at (40, 30) grown by 2 on each side. More than 10 must be inside, and none outside.
    int red = 0, redOutside = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (after.pixel(x, y) == qRgb(255, 0, 0))
                ++(QRect(38, 28, 10, 8).contains(x, y) ? red : redOutside);
    EXPECT_GT(red, 10);
    EXPECT_EQ(redOutside, 0);
    CheckPicture(viewer->Widget(), "viewer_analysed_detail", QSize(1000, 600));
    log->TableView()->HideDetail();

    const QString out = TempPath() + "/window.html";
    // Given a path, the report is written there.
    ASSERT_TRUE(viewer->ReportCurrent(out));
    for (int i = 0; i < 500 && viewer->Busy(); ++i)
        Pump(10);
    EXPECT_TRUE(viewer->Message()->Text().contains("Report written: " + out)) << viewer->Message()->Text().toStdString();
    EXPECT_TRUE(ReadFileBytes(out).contains("class=\"diff\""));
    // scripts/shots opens the report in a browser.
    if (const QString dir = qEnvironmentVariable("KESTRIN_VIEW_SHOTS"); !dir.isEmpty()) {
        // The report is copied under a fixed name, replacing any earlier copy.
        QDir().mkpath(dir);
        QFile::remove(dir + "/viewer_report.html");
        EXPECT_TRUE(QFile::copy(out, dir + "/viewer_report.html"));
    }
    // A file that cannot be appended to says why.
    QFile::setPermissions(shown, QFileDevice::ReadOwner);
    // Permission bits do not stop root from writing, so this check runs only for other users.
    if (::geteuid() != 0) {
        EXPECT_FALSE(viewer->AnalyzeCurrent());
        EXPECT_TRUE(viewer->LastError().startsWith("Cannot analyse")) << viewer->LastError().toStdString();
    }
}

// "HTML Report" asks where, beside the file by default; cancelled, nothing is written. "Open
// Report" is offered once a report exists and opens it in the browser, or shows its address to
// copy when no browser opens it.
TEST_F(ViewerTest, TheReportGoesWhereTheUserSaysAndOpensFromTheWindow)
{
    TZKViewerForm* viewer = NewViewer();
    const QString shown = WriteChangeSession(QStringLiteral("asked"));
    ASSERT_TRUE(viewer->OpenFile(shown));
    TTMSFNCToolBarButton* report = nullptr;
    TTMSFNCToolBarButton* open = nullptr;
    // The buttons are found by their captions.
    for (TTMSFNCToolBarButton* b : viewer->ToolBar()->Buttons()) {
        if (b->Text() == "HTML Report")
            report = b;
        else if (b->Text() == "Open Report")
            open = b;
    }
    ASSERT_NE(report, nullptr);
    ASSERT_NE(open, nullptr);
    EXPECT_FALSE(open->Enabled()) << "nothing to open yet";

    QList<TTMSFNCFileDialogRequest> asked;
    QString answer;
    // The dialog hook records each request and answers with answer. While answer is empty, it
    // cancels.
    TTMSFNCUtils::SetFileDialogHook([&](TTMSFNCFileDialogRequest& ARequest) {
        asked << ARequest;
        ARequest.FileName = answer;
        return !answer.isEmpty();
    });
    QStringList opened;
    bool browser = true;
    // The URL hook stands in for opening a browser, and returns browser to say whether that
    // worked.
    TTMSFNCUtils::SetOpenURLHook([&](const QString& AURL) {
        opened << AURL;
        return browser;
    });
    QStringList questions;
    // The task dialog hook records the instruction and the text of its input field, then answers
    // OK.
    TTMSFNCTaskDialog::SetAnswerHook([&](TTMSFNCTaskDialog* D) {
        auto* field = qobject_cast<TEdit*>(D->CustomInputControl());
        questions << D->Instruction() + " | " + (field ? field->Text() : QString());
        return int(TTMSFNCTaskDialog::mrOk);
    });

    // The first click proposes DefaultReportPath, and the hook cancels it.
    report->Click();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().FileName, ZKSessionReport::DefaultReportPath(shown));
    EXPECT_FALSE(QFile::exists(ZKSessionReport::DefaultReportPath(shown))) << "cancelled: nothing written";
    EXPECT_FALSE(viewer->Busy());

    // The answer has no extension, so the report is expected at that name with .html added.
    answer = TempPath() + "/chosen";
    report->Click();
    for (int i = 0; i < 500 && viewer->Busy(); ++i)
        Pump(10);
    const QString written = TempPath() + "/chosen.html";
    EXPECT_TRUE(ReadFileBytes(written).startsWith("<!DOCTYPE html>"));
    EXPECT_EQ(viewer->LastReport(), written);
    EXPECT_TRUE(open->Enabled());

    // Open Report passes the file URL of the last report to the URL hook.
    open->Click();
    EXPECT_EQ(opened, QStringList{QUrl::fromLocalFile(written).toString()});
    EXPECT_TRUE(questions.isEmpty());
    browser = false;
    // When opening fails, a task dialog shows the URL in an edit field for copying.
    open->Click();
    EXPECT_EQ(questions, QStringList{"The report could not be opened (no browser?) | " + QUrl::fromLocalFile(written).toString()});

    // The hooks are reset, so later code meets the real dialogs.
    TTMSFNCTaskDialog::SetAnswerHook({});
    TTMSFNCUtils::SetOpenURLHook(nullptr);
    TTMSFNCUtils::SetFileDialogHook(nullptr);
}

// A session re-packed by other tools with zip64 records (zip -fz; Python's zipfile with zip64 in
// the local headers only, and throughout) opens with its steps and pictures, is analysed (the
// analysis appended after entries of zip64 records), reported, redacted, and recovered when cut
// before its directory.
TEST_F(ViewerTest, Zip64FilesOfOtherToolsAreShownAnalysedReportedRedactedAndRecovered)
{
    ASSERT_FALSE(ViewerBinary().isEmpty());
    const QString fixture = SessionTestData("change-zipfz.vamosess");
    QStringList files{TempPath() + "/zipfz.vamosess"};
    ASSERT_TRUE(QFile::copy(fixture, files.first())) << fixture.toStdString();
    // force_zip64 gives every local header zip64 fields. In mode "all", setting zipfile's limits
    // to 0 also makes the central records zip64. The archive comment is copied as well.
    const QString repack = "import sys, zipfile\n"
                           "src, dst, mode = sys.argv[1:4]\n"
                           "if mode == 'all':\n"
                           "    zipfile.ZIP64_LIMIT = 0\n"
                           "    zipfile.ZIP_FILECOUNT_LIMIT = 0\n"
                           "with zipfile.ZipFile(src) as a, zipfile.ZipFile(dst, 'w', zipfile.ZIP_DEFLATED) as b:\n"
                           "    for i in a.infolist():\n"
                           "        with b.open(i.filename, 'w', force_zip64=True) as f:\n"
                           "            f.write(a.read(i))\n"
                           "    b.comment = a.comment\n";
    for (const QString mode : {"local", "all"}) {
        const QString out = TempPath() + "/python-" + mode + ".vamosess";
        const TToolRun python = RunTool("python3", {"-c", repack, fixture, out, mode});
        // Without python3, only the copy of the fixture is checked.
        if (!python.Found)
            break;
        ASSERT_EQ(python.Code, 0) << python.Err.constData();
        files.append(out);
    }
    TZKViewerForm* viewer = NewViewer();
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        // The bytes are read before the analysis appends to the file, and are used for the cut
        // file below.
        const QByteArray bytes = ReadFileBytes(file);
        ASSERT_TRUE(viewer->OpenFile(file)) << viewer->LastError().toStdString();
        TZKViewerSessionPage* page = viewer->CurrentPage();
        TTMSFNCTableView* t = page->InspectLog()->TableView();
        const int change = IndexOfKind(t, TZKSSessionStepInspector::staticMetaObject);
        ASSERT_GE(change, 0);
        ASSERT_TRUE(t->ShowDetail(change));
        // The change's after picture must decode at its full 120x90.
        EXPECT_EQ(Shown(page->InspectLog()->InspectDetail()->ImageAfter()).size(), QSize(120, 90));
        t->HideDetail();
        page->RefreshNotice();
        EXPECT_EQ(page->Notices(), QStringList());
        EXPECT_EQ(page->Session()->SessionStore()->ReadProblems(), QStringList());

        const TRun analyse = RunProgram({"--analyze", file});
        EXPECT_EQ(analyse.Code, 0) << analyse.Err.toStdString();
        EXPECT_TRUE(analyse.Out.contains("analysed 1 step(s)")) << analyse.Out.toStdString();
        const QString html = file + ".html";
        const TRun report = RunProgram({"--report", file, "-o", html});
        EXPECT_EQ(report.Code, 0) << report.Err.toStdString();
        EXPECT_TRUE(ReadFileBytes(html).contains("class=\"diff\""));
        // Python's zipfile must read the analysed file: 11 entries, and testzip returns None,
        // meaning no entry failed its check.
        const TToolRun check = RunTool("python3", {"-c", "import sys, zipfile\n"
                                                         "z = zipfile.ZipFile(sys.argv[1])\n"
                                                         "print(len(z.namelist()), z.testzip())",
                                                   file});
        if (check.Found) {
            EXPECT_EQ(check.Out.trimmed(), "11 None") << check.Err.constData();
        }
        const QString redacted = file + ".redacted.vamosess";
        // Redacting into an explicit -o path must produce a non-empty copy that has a manifest.
        const TRun redact = RunProgram({"--redact", file, "--text", "new text", "-o", redacted});
        EXPECT_EQ(redact.Code, 0) << redact.Err.toStdString();
        EXPECT_FALSE(ReadFileBytes(redacted).isEmpty());
        EXPECT_FALSE(ZipEntry(redacted, "manifest.json").isEmpty());

        // Cut before its directory, as it stood before the analysis.
        const QString cut = TempPath() + "/PLV.zip64app.2026-12-14_02-00-00.vamoinsp";
        // Cutting the pre-analysis bytes at the central directory offset leaves every entry but no
        // directory, as a crash leaves it.
        const TCentralDirectory cd = ReadCentralDirectory(bytes);
        ASSERT_TRUE(cd.Valid);
        WriteFileBytes(cut, bytes.left(cd.DirOffset));
        const TRun recover = RunProgram({"--recover", cut});
        EXPECT_EQ(recover.Code, 0) << recover.Err.toStdString();
        EXPECT_TRUE(recover.Out.contains("2 step(s) kept; nothing left out")) << recover.Out.toStdString();
        // The recovered file is expected at the finished name of the cut path.
        const QString recovered = TZKSupSessionStore::FinishedPath(cut);
        ASSERT_TRUE(viewer->OpenFile(recovered)) << viewer->LastError().toStdString();
        EXPECT_GE(IndexOfKind(viewer->CurrentPage()->InspectLog()->TableView(), TZKSSessionStepInspector::staticMetaObject), 0);
        // Both files are removed, so the next file's cut and recovery start fresh under the same
        // names.
        QFile::remove(cut);
        QFile::remove(recovered);
    }
}

}  // namespace
