#include "kestrincv_fixtures.h"

#include "inspector/repository/repository.h"
#include "inspector/session/session.h"
#include "inspector/views/kestrincv.h"
#include "platform/ui/stdctrls.h"
#include "platform/widgets/fncbars.h"
#include "platform/widgets/fnchtml.h"
#include "platform/widgets/fncpagecontrol.h"

#include "common/kestrin_test.h"
#include "common/log_capture.h"
#include "common/pictures.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolButton>

#include <unistd.h>

namespace {

// A host with two forms (one holding a frame) and a data module; sessions and the open-inspector
// list live in a temporary folder of the test's own.
class KestrinCVTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QByteArray oldTmp = qgetenv("TMPDIR");
    TForm* alpha = nullptr;
    TForm* beta = nullptr;
    TButton* button = nullptr;
    TButton* button2 = nullptr;
    TButton* frameButton = nullptr;
    TDataModule* dm = nullptr;
    TZKVAMOKestrinOptions options{true};
    TZKVAMOKestrinForm* window = nullptr;

    void SetUp() override
    {
        KestrinPlugins().Transforms().Clear();
        qputenv("TMPDIR", tmp.path().toUtf8());
        beta = new TForm(Application());
        beta->SetName("Beta");
        alpha = new TForm(Application());
        alpha->SetName("alpha");
        alpha->SetBounds(0, 0, 200, 120);
        auto* panel = new TPanel(alpha);
        panel->SetName("Panel1");
        panel->SetParent(alpha);
        button = new TButton(alpha);
        button->SetName("Button1");
        button->SetParent(panel);
        button2 = new TButton(alpha);
        button2->SetName("button2");
        button2->SetParent(alpha);
        auto* frame = new TFrame(alpha);
        frame->SetName("Frame1");
        frame->SetParent(alpha);
        frameButton = new TButton(frame);
        frameButton->SetName("FrameButton");
        frameButton->SetParent(frame);
        dm = new TDataModule(Application());
        dm->SetName("dmMain");
    }
    void TearDown() override
    {
        CloseWindow();
        alpha->Free();
        beta->Free();
        dm->Free();
        qputenv("TMPDIR", oldTmp);
    }
    // Tools for buttons (and, when asked, the application) for the next window.
    void Tools(const QStringList& ANames, bool AApplication = false)
    {
        // Only the test's own tools: the inspectors registered by their modules are taken out.
        KestrinPlugins().Transforms().Clear();
        KestrinPlugins().AddTransform(new TVwTransform(&TButton::staticMetaObject, ANames));
        if (AApplication)
            KestrinPlugins().AddTransform(new TVwTransform(&TApplication::staticMetaObject, {"app"}));
    }
    TZKCVKestrin* Open(bool AWithOptions = true, LogCapture* ACapture = nullptr)
    {
        window = AWithOptions ? new TZKVAMOKestrinForm(Application(), &options) : new TZKVAMOKestrinForm(Application());
        // The window's debug log view took the log; a capture of the test takes it back.
        if (ACapture)
            ACapture->Reattach();
        return qobject_cast<TZKCVKestrin*>(window->UITools());
    }
    void CloseWindow()
    {
        if (window)
            window->Free();
        window = nullptr;
        KestrinPlugins().Transforms().Clear();
    }
    QString ListFile() const
    {
        return QDir(tmp.path()).filePath("VAMO/" + TZKSProvider().ApplicationName() + "/open_inspectors.txt");
    }
    QByteArray ReadList() const
    {
        QFile f(ListFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    }
    void WriteList(const QByteArray& AData)
    {
        QDir().mkpath(QFileInfo(ListFile()).path());
        QFile f(ListFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AData);
    }
    static QString Key(TComponent* C) { return QString::number(C->HashCode()); }
    static TTMSFNCTreeViewNode* Node(TZKCVKestrin* cv, TComponent* C)
    {
        TTMSFNCTreeViewNode* n = nullptr;
        cv->TreeDisp()->NodeByDBKey(Key(C), n);
        return n;
    }
    QStringList RootOrder(TZKCVKestrin* cv)
    {
        QStringList names;
        TTMSFNCTreeViewNode* app = cv->TreeDisp()->AppNode();
        for (int i = 0; i < app->GetChildCount(); ++i)
            names.append(app->Child(i)->Text(0));
        return names;
    }
};

TEST_F(KestrinCVTest, WindowWithoutOptionsNeverTouchesTheList)
{
    Tools({"one"});
    WriteList("alpha\\Panel1\\Button1\r\n");
    TZKCVKestrin* cv = Open(false);
    ASSERT_NE(cv, nullptr);
    EXPECT_EQ(cv->StatusMessage(), "Inspectors Closed");
    EXPECT_TRUE(cv->ComponentTabs().isEmpty());
    cv->OpenNode(Node(cv, button2));
    EXPECT_EQ(cv->ComponentTabs().size(), 1);
    EXPECT_EQ(ReadList(), QByteArray("alpha\\Panel1\\Button1\r\n"));
}

TEST_F(KestrinCVTest, OpenedComponentsAreWrittenSortedAndClosingRewrites)
{
    Tools({"one"});
    TZKCVKestrin* cv = Open();
    EXPECT_EQ(cv->StatusMessage(), "Reopening inspectors");
    EXPECT_FALSE(QFile::exists(ListFile()));
    cv->OpenNode(Node(cv, button2));
    cv->OpenNode(Node(cv, button));
    EXPECT_EQ(ReadList(), QByteArray("alpha\\button2\r\nalpha\\Panel1\\Button1\r\n"));
    TZKCVDetailTab* tab = cv->ComponentTabs().value(Key(button));
    ASSERT_TRUE(cv->PageDisp()->PC()->ClosePage(cv->PageDisp()->PC()->IndexOfPage(tab->TabItem)));
    EXPECT_EQ(ReadList(), QByteArray("alpha\\button2\r\n"));
    // Shown again: the same tab, no add event, so the file stays as it is.
    cv->OpenNode(Node(cv, button));
    EXPECT_EQ(cv->ComponentTabs().value(Key(button)), tab);
    EXPECT_TRUE(tab->TabItem->TabVisible());
    EXPECT_EQ(ReadList(), QByteArray("alpha\\button2\r\n"));
}

TEST_F(KestrinCVTest, ReopensCaseDifferentLinesAndKeepsMissingOnes)
{
    Tools({"one"});
    WriteList("ALPHA\\panel1\\BUTTON1\nalpha\\Gone\r\n");
    LogCapture log;
    TZKCVKestrin* cv = Open(true, &log);
    EXPECT_TRUE(cv->ComponentTabs().contains(Key(button)));
    EXPECT_EQ(log.Matching("Restore failed "), QStringList{"Restore failed alpha\\Gone Inspector"});
    EXPECT_EQ(log.Matching("Restoring ").size(), 1);
    // Reopening did not rewrite; the next change keeps the missing line.
    EXPECT_EQ(ReadList(), QByteArray("ALPHA\\panel1\\BUTTON1\nalpha\\Gone\r\n"));
    cv->OpenNode(Node(cv, button2));
    EXPECT_EQ(ReadList(), QByteArray("alpha\\button2\r\nalpha\\Gone\r\nALPHA\\panel1\\BUTTON1\r\n"));
}

// Every page control of the window shows its tab row, however the window came up: first start,
// tabs reopened from the list, a window closed and opened again.
TEST_F(KestrinCVTest, TabRowsAreVisibleOnFirstStartReopenedTabsAndAReopenedWindow)
{
    auto tabRows = [](TZKVAMOKestrinForm* AWindow) {
        QStringList faults;
        int seen = 0;
        for (QTabBar* bar : AWindow->Widget()->findChildren<QTabBar*>()) {
            QWidget* pc = bar->parentWidget();
            if (!pc || !pc->isVisible() || bar->count() == 0)
                continue;
            ++seen;
            if (!bar->isVisible() || bar->height() < bar->sizeHint().height() || bar->height() <= 0)
                faults << QStringLiteral("%1: %2 of %3 px").arg(bar->tabText(0)).arg(bar->height()).arg(bar->sizeHint().height());
        }
        return std::make_pair(seen, faults);
    };
    Tools({"one", "two"}, true);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        if (round == 1)
            WriteList("alpha\\Panel1\\Button1\r\n");
        TZKCVKestrin* cv = Open();
        if (round == 2)
            cv->OpenNode(Node(cv, button2));
        window->Show();
        QApplication::processEvents();
        const auto [seen, faults] = tabRows(window);
        EXPECT_GE(seen, 2) << "the pane and the current tab's tool pages";
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n');
        window->Hide();
        CloseWindow();
        Tools({"one", "two"}, true);
    }
}

// A window that fills in steps (as ShowKestrin's does) runs the same steps, one per turn of the
// event loop, and ends up as one filled at once: tree, application tab with every tool, reopened
// tabs, the list untouched by the reopening, the handlers wired.
TEST_F(KestrinCVTest, AWindowFilledInStepsEndsUpAsOneFilledAtOnce)
{
    WriteList("alpha\\Panel1\\Button1\r\n");
    auto shape = [this](TZKCVKestrin* ACV) {
        QStringList s;
        s << ACV->StatusMessage();
        for (TZKCVDetailTab* tab : ACV->ComponentTabs()) {
            QStringList tools;
            for (TZKCVToolInstance* t : tab->ToolInstances())
                tools << t->DisplayName();
            s << tab->RestorePath() + ": " + tools.join(u',');
        }
        s << QString::number(ACV->PageDisp()->DefaultPage()) << QString::fromLatin1(ReadList());
        return s;
    };
    Tools({"one", "two"}, true);
    TZKCVKestrin* atOnce = Open();
    ASSERT_TRUE(atOnce->Loaded());
    const QStringList expected = shape(atOnce);
    CloseWindow();

    Tools({"one", "two"}, true);
    window = new TZKVAMOKestrinForm(Application(), &options, TZKVAMOKestrinForm::klInSteps);
    auto* cv = qobject_cast<TZKCVKestrin*>(window->UITools());
    ASSERT_NE(cv, nullptr);
    EXPECT_FALSE(cv->Loaded());
    EXPECT_EQ(cv->Repository(), nullptr) << "nothing but the shell yet";
    EXPECT_EQ(cv->StatusMessage(), "Loading the inspector...");
    int finished = 0;
    QObject::connect(cv, &TZKCVKestrin::LoadFinished, [&] { ++finished; });
    QElapsedTimer deadline;
    deadline.start();
    int turns = 0;
    while (!cv->Loaded() && deadline.elapsed() < 30000) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        ++turns;
    }
    ASSERT_TRUE(cv->Loaded());
    EXPECT_EQ(finished, 1);
    EXPECT_GT(turns, 5) << "the steps ran in turns of the event loop";
    EXPECT_EQ(shape(cv), expected);
    // Wired like the other: a click opens a tab, and the list is rewritten.
    cv->TreeDisp()->TV()->DoNodeClick(Node(cv, button2));
    EXPECT_TRUE(cv->ComponentTabs().contains(Key(button2)));
}

// While a window loads in steps the model and the tree are built in slices: the tree ends up as
// one loaded at once, a component the host frees before it is listed never reaches the tree, a
// refresh while the tree loads completes it first, and a window closed halfway frees the
// half-built model.
TEST_F(KestrinCVTest, ModelAndTreeLoadedInSlices)
{
    const int oldSlice = std::exchange(TZKCVKestrin::LoadSliceMs, 0);  // the fewest items a slice
    QList<TButton*> extra;
    for (int i = 0; i < 200; ++i) {
        auto* b = new TButton(alpha);
        b->SetName(QStringLiteral("B%1").arg(i));
        b->SetParent(i % 2 ? alpha : static_cast<TFmxObject*>(button2));
        extra << b;
    }
    auto pumpUntil = [](const std::function<bool()>& ADone) {
        QElapsedTimer clock;
        clock.start();
        while (!ADone() && clock.elapsed() < 30000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        return ADone();
    };
    auto treeDump = [](TZKCVKestrin* ACV) {
        QStringList dump;
        for (TTMSFNCTreeViewNode* n : ACV->TreeDisp()->TV()->AllNodes())
            dump << QString::number(n->Level()) + (n->Expanded() ? "+ " : "  ") + n->Text(0) + " | " + n->Text(1);
        return dump;
    };
    Tools({"one"});
    TZKCVKestrin* atOnce = Open();
    const QStringList expected = treeDump(atOnce);
    ASSERT_GT(expected.size(), 200);
    CloseWindow();

    enum { Untouched, Freed, Closed };
    for (int mode : {Untouched, Freed, Closed}) {
        SCOPED_TRACE(mode);
        Tools({"one"});
        LogCapture log;
        window = new TZKVAMOKestrinForm(Application(), &options, TZKVAMOKestrinForm::klInSteps);
        log.Reattach();
        auto* cv = qobject_cast<TZKCVKestrin*>(window->UITools());
        ASSERT_TRUE(pumpUntil([&] { return log.Lines().contains(" path set to B5"); }));
        EXPECT_EQ(cv->Repository(), nullptr) << "no repository until its model is complete";
        EXPECT_FALSE(log.Lines().contains("Model loaded successfully"));
        if (mode == Closed) {
            CloseWindow();
            QApplication::processEvents();
            continue;
        }
        QString goneKey;
        if (mode == Freed) {
            TButton* freed = extra.takeLast();
            goneKey = Key(freed);
            freed->Free();
        }
        ASSERT_TRUE(pumpUntil([&] { return cv->Loaded(); }));
        ASSERT_NE(cv->Repository(), nullptr);
        if (mode == Untouched) {
            EXPECT_EQ(treeDump(cv), expected);
            // Loaded again in slices and refreshed after the first slice: the refresh completes it.
            TZKCVNavTree* tree = cv->TreeDisp();
            tree->TV()->ClearNodes();
            tree->BeginLoadTree();
            ASSERT_FALSE(tree->LoadTreeSome(QDeadlineTimer(0)));
            tree->ReloadRoot(cv->Repository()->RootByName("Beta"));
            EXPECT_TRUE(tree->LoadTreeSome(QDeadlineTimer(0)));
            EXPECT_EQ(treeDump(cv), expected);
        } else {
            TTMSFNCTreeViewNode* n = nullptr;
            EXPECT_FALSE(cv->TreeDisp()->NodeByDBKey(goneKey, n));
            EXPECT_NE(Node(cv, extra.at(6)), nullptr);
        }
        CloseWindow();
    }
    TZKCVKestrin::LoadSliceMs = oldSlice;
}

// A session folder the inspector must refuse (a symbolic link to elsewhere): nothing is recorded,
// everything else works, and the status line says why.
TEST_F(KestrinCVTest, AnUnrecordableSessionLeavesTheInspectorWorkingAndSaysWhy)
{
    QDir(tmp.path()).mkdir("elsewhere");
    ASSERT_EQ(::symlink(QFile::encodeName(tmp.path() + "/elsewhere").constData(),
                        QFile::encodeName(tmp.path() + "/VAMO").constData()),
              0);
    Tools({"one"});
    TZKCVKestrin* cv = Open();
    ASSERT_NE(cv->Repository(), nullptr);
    TZKSSession* session = cv->Repository()->Session();
    EXPECT_FALSE(session->Recording());
    EXPECT_TRUE(cv->StatusMessage().startsWith("Session not recorded: ")) << cv->StatusMessage();
    EXPECT_TRUE(cv->StatusMessage().contains(tmp.path() + "/VAMO")) << cv->StatusMessage();
    EXPECT_TRUE(cv->StatusMessage().contains("symbolic link")) << cv->StatusMessage();
    ASSERT_NE(Node(cv, button), nullptr);
    cv->OpenNode(Node(cv, button));
    EXPECT_TRUE(cv->ComponentTabs().contains(Key(button)));
    const int steps = session->StepCount();
    session->AddStep("kept in memory", false);
    EXPECT_EQ(session->StepCount(), steps + 1);
    EXPECT_TRUE(QDir(tmp.path() + "/elsewhere").isEmpty()) << "nothing written through the link";
}

TEST_F(KestrinCVTest, ProxyLookups)
{
    Tools({"one"});
    TZKCVKestrin* cv = Open();
    TZKKestrinCVProxy* proxy = cv->KestrinProxy();
    LogCapture log;
    EXPECT_FALSE(proxy->HashInTree(-12345));
    proxy->SwitchToHash(-12345);
    EXPECT_TRUE(cv->ComponentTabs().isEmpty());
    EXPECT_TRUE(proxy->HashInTree(frameButton->HashCode()));

    TZKSRepoRoot* root = nullptr;
    ASSERT_TRUE(proxy->RepoRootByHash(frameButton->HashCode(), root));
    EXPECT_EQ(root->AppComponent(), alpha);
    EXPECT_FALSE(proxy->RepoRootByHash(-12345, root));
    EXPECT_EQ(root, nullptr);

    proxy->SwitchToHash(frameButton->HashCode());
    EXPECT_EQ(cv->TreeDisp()->TV()->SelectedNode(), Node(cv, frameButton));
    EXPECT_TRUE(cv->ComponentTabs().contains(Key(frameButton)));
    proxy->ReloadNodeByHash(-12345);
    EXPECT_TRUE(log.Lines().contains("node not found"));
}

TEST_F(KestrinCVTest, RootsSortIgnoringCaseAndRefreshKeepsARootInItsPlace)
{
    Tools({"one"});
    TZKCVKestrin* cv = Open();
    EXPECT_EQ(RootOrder(cv), (QStringList{"alpha", "Beta", "dmMain"}));
    // An open tab of the reloaded form moves onto the new item at once.
    cv->OpenNode(Node(cv, button));
    TZKCVDetailTab* tab = cv->ComponentTabs().value(Key(button));
    TZKCVNavTree* tree = cv->TreeDisp();
    tree->ExpandToNode(Node(cv, button), true, true);
    tree->TVNodeMouseEnter(tree->TV(), tree->AppNode()->Child(0));
    tree->PopMenuClick(2);
    // The reloaded root keeps its sorted place, what was open below it and the selection.
    EXPECT_EQ(RootOrder(cv), (QStringList{"alpha", "Beta", "dmMain"}));
    EXPECT_EQ(tree->MouseOverNode(), nullptr);
    TTMSFNCTreeViewNode* fresh = Node(cv, button);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(tree->TV()->SelectedNode(), fresh);
    for (TTMSFNCTreeViewNode* n = fresh->GetParent(); n; n = n->GetParent())
        EXPECT_TRUE(n->Expanded()) << n->PlainText(0).toStdString();
    EXPECT_EQ(tab->RepoComp(), fresh->DataObject());
    EXPECT_EQ(tab->TreeNode.data(), fresh);
    // Its tool instances work on the new item's tools: the old ones are freed.
    ASSERT_EQ(tab->ToolInstances().size(), 1);
    TZKSInspectToolBase* tool = tab->ToolInstances().first()->ToolInfo();
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->RefComp(), fresh->DataObject());
    EXPECT_EQ(tool->AppComponent(), button);
}

TEST_F(KestrinCVTest, StartUpOptionsFreedWhileTheWindowStaysOpen)
{
    Tools({"one"});
    auto* startUp = new TZKVAMOKestrinOptions(true);
    window = new TZKVAMOKestrinForm(Application(), startUp);
    auto* cv = qobject_cast<TZKCVKestrin*>(window->UITools());
    ASSERT_NE(cv, nullptr);
    startUp->Free();  // the host frees its start-up component; the window stays
    cv->OpenNode(Node(cv, button));
    EXPECT_EQ(ReadList(), QByteArray("alpha\\Panel1\\Button1\r\n"));
    TZKCVDetailPane* pane = cv->PageDisp();
    ASSERT_TRUE(pane->PC()->ClosePage(pane->PC()->IndexOfPage(cv->ComponentTabs().value(Key(button))->TabItem.data())));
    EXPECT_EQ(ReadList(), QByteArray());
}

TEST_F(KestrinCVTest, FormsOfOneNameAndUnnamedFormsEachGiveAWorkingTree)
{
    Tools({"one"});
    auto* twin = new TForm(nullptr);  // another owner, so the name may repeat
    twin->SetName("alpha");
    auto* twinButton = new TButton(twin);
    twinButton->SetName("Button1");
    twinButton->SetParent(twin);
    auto* blank1 = new TForm(nullptr);
    auto* blank2 = new TForm(nullptr);
    auto* blankButton = new TButton(blank2);
    blankButton->SetParent(blank2);
    TZKCVKestrin* cv = Open();
    ASSERT_NE(cv->Repository(), nullptr);
    EXPECT_NE(cv->StatusMessage(), "Failed in Repository");
    for (TComponent* c : QList<TComponent*>{alpha, twin, blank1, blank2, button, twinButton, blankButton}) {
        SCOPED_TRACE(c->ClassName().toStdString() + " " + c->Name().toStdString());
        TTMSFNCTreeViewNode* n = Node(cv, c);
        ASSERT_NE(n, nullptr);
        if (qobject_cast<TButton*>(c)) {
            cv->OpenNode(n);
            TZKCVDetailTab* tab = cv->ComponentTabs().value(Key(c));
            ASSERT_NE(tab, nullptr);
            EXPECT_EQ(tab->ToolInstances().first()->ToolInfo()->AppComponent(), c);
        }
    }
    CloseWindow();
    blank2->Free();
    blank1->Free();
    twin->Free();
}

TEST_F(KestrinCVTest, ReloadDropsTheTabOfAVanishedComponent)
{
    Tools({"one"});
    TZKCVKestrin* cv = Open();
    cv->OpenNode(Node(cv, button2));
    cv->OpenNode(Node(cv, button));
    button2->Free();
    button2 = nullptr;
    LogCapture log;
    TZKCVNavTree* tree = cv->TreeDisp();
    tree->ReloadRoot(qobject_cast<TZKSRepoRoot*>(Node(cv, alpha)->DataObject()));
    EXPECT_TRUE(log.Lines().contains("Node not found for component"));
    EXPECT_EQ(cv->ComponentTabs().size(), 1);
    EXPECT_EQ(ReadList(), QByteArray("alpha\\Panel1\\Button1\r\n"));
}

TEST_F(KestrinCVTest, DefaultTabCannotBeClosed)
{
    Tools({"one"}, true);
    TZKCVKestrin* cv = Open();
    TZKCVDetailPane* pane = cv->PageDisp();
    ASSERT_NE(pane->AppDetailTab(), nullptr);
    EXPECT_EQ(pane->DefaultPage(), 0);
    EXPECT_FALSE(pane->AppDetailTab()->TabItem->CloseButton());
    EXPECT_FALSE(pane->PC()->ClosePage(0));
    EXPECT_TRUE(pane->PC()->Pages(0)->TabVisible());
    // The application tab is never listed.
    EXPECT_FALSE(QFile::exists(ListFile()));
}

// The drop-down at the end of the component tab row lists the open tabs in the row's order by
// their plain captions (a closed tab is not open), the front one checked; choosing one brings its
// tab to the front and the tree to its component. Alt+Down on the row opens the same list.
TEST_F(KestrinCVTest, OpenTabsListsEveryOpenTabInOrderAndSelectsTheChosenOne)
{
    Tools({"one"}, true);
    TZKCVKestrin* cv = Open();
    for (TComponent* c : {static_cast<TComponent*>(button), static_cast<TComponent*>(button2), static_cast<TComponent*>(frameButton)})
        cv->OpenNode(Node(cv, c));
    TTMSFNCPageControl* pc = cv->PageDisp()->PC();
    ASSERT_TRUE(pc->ClosePage(pc->IndexOfPage(cv->ComponentTabs().value(Key(button2))->TabItem.data())));
    window->Show();
    QApplication::processEvents();
    QToolButton* drop = pc->TabListButton();
    ASSERT_NE(drop, nullptr);
    EXPECT_TRUE(drop->isVisible());
    EXPECT_EQ(drop->accessibleName(), "Open Tabs");
    EXPECT_EQ(drop->focusPolicy(), Qt::NoFocus) << "not a Tab stop";
    EXPECT_EQ(drop->geometry().right(), pc->Widget()->width() - 1) << "at the end of the row";
    EXPECT_EQ(drop->geometry().top(), pc->TabBar()->geometry().top());

    // Opens the list as AOpen does, reads it and chooses the entry AChoose.
    auto choose = [&](const std::function<void()>& AOpen, const QString& AChoose) {
        QStringList entries;
        QString checked;
        AOpen();
        QApplication::processEvents();
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        EXPECT_EQ(menu, pc->TabListMenu());
        if (!menu)
            return std::make_pair(entries, checked);
        for (QAction* a : menu->actions()) {
            entries << a->text();
            if (a->isChecked())
                checked = a->text();
        }
        for (QAction* a : menu->actions())
            if (a->text() == AChoose)
                a->trigger();
        menu->hide();
        QApplication::processEvents();
        return std::make_pair(entries, checked);
    };
    const QString app = TMSFNCHTML::ToPlainText(cv->PageDisp()->AppDetailTab()->TabDisplayName());
    const auto [entries, checked] = choose([&] { drop->click(); }, "Button1");
    EXPECT_EQ(entries, (QStringList{app, "Button1", "FrameButton"}));
    EXPECT_EQ(checked, "FrameButton");
    EXPECT_EQ(pc->ActivePage(), cv->ComponentTabs().value(Key(button))->TabItem.data());
    EXPECT_EQ(cv->TreeDisp()->TV()->SelectedNode(), Node(cv, button));

    const auto [again, front] = choose(
        [&] {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Down, Qt::AltModifier);
            QApplication::sendEvent(pc->TabBar(), &key);
        },
        app);
    EXPECT_EQ(again, (QStringList{app, "Button1", "FrameButton"}));
    EXPECT_EQ(front, "Button1");
    EXPECT_EQ(pc->ActivePageIndex(), cv->PageDisp()->DefaultPage());
}

TEST_F(KestrinCVTest, ToolPagesInOrderAndAFailingToolLeavesAnUncaptionedPage)
{
    Tools({"first", "fail", "last"});
    TZKCVKestrin* cv = Open();
    LogCapture log;
    cv->OpenNode(Node(cv, button));
    TZKCVDetailTab* tab = cv->ComponentTabs().value(Key(button));
    ASSERT_NE(tab, nullptr);
    TTMSFNCPageControl* inner = tab->TabControl();
    ASSERT_EQ(inner->PageCount(), 3);
    EXPECT_EQ(inner->Pages(0)->Text(), "Tool first");
    EXPECT_EQ(inner->Pages(1)->Text(), "");
    EXPECT_EQ(inner->Pages(2)->Text(), "Tool last");
    EXPECT_EQ(tab->ToolInstances().size(), 2);
    EXPECT_EQ(log.Matching("Error Creating Tool instance : "),
              QStringList{"Error Creating Tool instance : Error in Tool Initilization = Tool fail"});
    EXPECT_EQ(tab->ToolInstances().at(0)->StatusMessage(), "Ready");
}

TEST_F(KestrinCVTest, TabKeepsToItsComponent)
{
    Tools({"one"});
    TZKCVKestrin* cv = Open();
    cv->OpenNode(Node(cv, button));
    TZKCVDetailTab* tab = cv->ComponentTabs().value(Key(button));
    auto* other = qobject_cast<TZKSupportRepoCompRef*>(Node(cv, button2)->DataObject());
    TZKSupportRepoCompRef* before = tab->RepoComp();
    try {
        tab->SetRepoComp(other);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Hash code mis match, can not update repo reference");
    }
    EXPECT_EQ(tab->RepoComp(), before);
}

}  // namespace

namespace {

// The window as the user sees it: checked pictures, saved when KESTRIN_VIEW_SHOTS names a folder.
TEST_F(KestrinCVTest, Screens)
{
    Tools({"first", "second"});
    options.SetFormWidth(1024);
    options.SetFormHeight(780);
    TZKCVKestrin* cv = Open();
    window->Show();
    QApplication::processEvents();
    CheckPicture(window->Widget(), "window", QSize(1024, 700));
    cv->TreeDisp()->TVNodeMouseEnter(cv->TreeDisp()->TV(), Node(cv, button));
    cv->TreeDisp()->PopMenuClick(0);
    cv->KestrinProxy()->SwitchToHash(button->HashCode());
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    CheckPicture(window->Widget(), "component_tab", QSize(1024, 700));
    // The tool area keeps its strip height at the top of the page.
    EXPECT_EQ(cv->ComponentTabs().value(Key(button))->ToolInstances().at(0)->ToolBar()->Height(), 32);
    // More tabs than a row of 300 px shows, and the list of them at the row's end.
    for (TComponent* c : {static_cast<TComponent*>(button2), static_cast<TComponent*>(frameButton)})
        cv->OpenNode(Node(cv, c));
    TTMSFNCPageControl* pc = cv->PageDisp()->PC();
    const int wide = window->Widget()->width();
    window->Widget()->resize(wide - pc->Widget()->width() + 300, window->Widget()->height());
    QApplication::processEvents();
    EXPECT_EQ(pc->Widget()->width(), 300);
    CheckPicture(pc->Widget(), "component_tab_row_300px", QSize(300, 200));
    pc->PopupTabList();
    CheckPicture(pc->TabListMenu(), "component_tab_list", QSize(60, 40));
    pc->TabListMenu()->hide();
    window->Widget()->resize(wide, window->Widget()->height());
    cv->KestrinProxy()->SwitchToHash(button->HashCode());
    QApplication::processEvents();
    cv->ToolBar()->ButtonByName("Show Session")->Click();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_TRUE(cv->LogPanel()->Visible());
    CheckPicture(window->Widget(), "window_session", QSize(1024, 700));
    cv->ToolBar()->ButtonByName("Show Session")->Click();
    EXPECT_FALSE(cv->LogPanel()->Visible());
    // The bookmark dialog as the user sees it, with its panel; answered Cancel.
    TTMSFNCTaskDialog::SetAnswerHook([&](TTMSFNCTaskDialog* D) {
        D->Dialog()->show();
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        CheckPicture(D->Dialog(), "bookmark_dialog", QSize(300, 200));
        D->Dialog()->hide();
        return int(TTMSFNCTaskDialog::mrCancel);
    });
    cv->BookmarkDialog();
    TTMSFNCTaskDialog::SetAnswerHook(nullptr);
}

}  // namespace

namespace {

// "Bookmark" asks in a dialog with the bookmark panel; OK records, Cancel does not.
TEST_F(KestrinCVTest, BookmarkDialogRecordsOnOkOnly)
{
    TZKCVKestrin* cv = Open();
    TZKSSession* session = cv->Repository()->Session();
    QString title, instruction;
    int answer = TTMSFNCTaskDialog::mrCancel;
    TTMSFNCTaskDialog::SetAnswerHook([&](TTMSFNCTaskDialog* D) {
        title = D->Title();
        instruction = D->Instruction();
        EXPECT_EQ(D->CustomInputControl(), cv->BookmarkPanel());
        cv->BookmarkPanel()->Memo()->Lines()->Add("first line");
        cv->BookmarkPanel()->Memo()->Lines()->Add("second line");
        return answer;
    });
    const int before = session->StepCount();
    cv->BookmarkDialog();
    EXPECT_EQ(session->StepCount(), before);
    answer = TTMSFNCTaskDialog::mrOk;
    cv->BookmarkDialog();
    TTMSFNCTaskDialog::SetAnswerHook({});
    EXPECT_EQ(title, "Add Session Bookmark");
    EXPECT_EQ(instruction, "Enter bookmark description here");
    ASSERT_EQ(session->StepCount(), before + 1);
    EXPECT_NE(qobject_cast<TZKSSessionBookmark*>(session->Step(before)), nullptr);
}

}  // namespace

namespace {

// An unnamed component is shown as its class name in dark red; its hidden path has no braces.
TEST_F(KestrinCVTest, UnnamedComponentHighlightedWithPlainPath)
{
    auto* unnamed = new TPanel(beta);
    unnamed->SetParent(beta);
    TZKCVKestrin* cv = Open();
    TTMSFNCTreeViewNode* n = Node(cv, unnamed);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->Text(0), "<FONT color=\"#800000\">TPanel</FONT>");
    EXPECT_EQ(n->Text(1), "Beta\\TPanel");
    TTMSFNCTreeViewNode* found = nullptr;
    EXPECT_TRUE(cv->TreeDisp()->NodeByPath("beta\\tpanel", found));
    EXPECT_EQ(found, n);
}

}  // namespace
