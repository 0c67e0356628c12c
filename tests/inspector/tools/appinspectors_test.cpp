/*
 * Tests the application tab of the inspector window: the "App Info", "Screen Info" and "App Comps"
 * tools, run over a form holding a panel and a button, plus a data module. The fixture builds
 * those components and points TMPDIR at a temporary folder. It registers the application and
 * object transforms before it creates the window. It then finds each tool instance on the
 * application detail tab by its type. Screen tests install a two-display provider before Open,
 * because the tools read the screen when they are built. Component-list tests click "Reload" and
 * pump the event loop until the slice-by-slice fill ends. A final test builds "App Info" over
 * sessions re-created from stores, with no repository.
 */
#include "appinspectors_fixtures.h"
#include "tree_texts.h"

#include "inspector/repository/repository.h"
#include "inspector/session/session.h"
#include "inspector/session/sessionsteps.h"
#include "inspector/session/sessionstore.h"
#include "inspector/tools/applicationinspectors.h"
#include "inspector/tools/objectinspector.h"
#include "inspector/views/inspectlog.h"
#include "inspector/views/kestrincv.h"
#include "inspector/views/logpanel.h"
#include "platform/widgets/fncutils.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/stdctrls.h"
#include "platform/widgets/fncbars.h"
#include "platform/widgets/fncpagecontrol.h"
#include "platform/widgets/fnctableview.h"
#include "platform/widgets/fnctreeview.h"

#include "common/kestrin_test.h"
#include "platform/widgets/fncutils.h"
#include "common/pictures.h"

#include <QLineEdit>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

// Makes the faulty component known by class. The App Comps test creates one directly, and its
// raising GetParentComponent must then show as a row carrying the message.
REGISTER_CLASS(TAppFaultyComp, "tests.appinspectors");

namespace {

// The three tools on the application's tab of the inspector window, with a form holding a panel
// and a data module.
class AppToolsWindow : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    // Read when the fixture object is constructed, which is before SetUp changes TMPDIR, so
    // TearDown can put back the caller's value.
    QByteArray oldTmp = qgetenv("TMPDIR");
    TForm* alpha = nullptr;
    TPanel* panel = nullptr;
    TDataModule* dm = nullptr;
    // These stay null until Open or NewAppInfo creates them; TearDown frees only those that were
    // made.
    TZKVAMOKestrinForm* window = nullptr;
    TZKCVKestrin* cv = nullptr;
    TTMSFNCPageControl* extra = nullptr;

    void SetUp() override
    {
        qputenv("TMPDIR", tmp.path().toUtf8());
        // Cleared so that the "Main Form" row reads "not assigned" unless a test sets a main form
        // itself.
        Application()->SetMainForm(nullptr);
        alpha = new TForm(Application());
        alpha->SetName("alpha");
        // Left edge 1100 lies on the second display of TwoDisplays, which starts at x=1000. The
        // form's right edge is 1300 and its bottom is 110.
        alpha->SetBounds(1100, 10, 200, 100);
        panel = new TPanel(alpha);
        panel->SetName("Panel1");
        panel->SetParent(alpha);
        auto* button = new TButton(alpha);
        button->SetName("Button1");
        // Owned by the form but parented to the panel, so ownership and parentage differ; the App
        // Comps test relies on this.
        button->SetParent(panel);
        dm = new TDataModule(Application());
        dm->SetName("dmApp");
    }
    void TearDown() override
    {
        // Frees what Open and NewAppInfo made, then undoes the transforms and display provider
        // that Open and TwoDisplays installed, then frees the form and data module, and finally
        // restores TMPDIR.
        if (extra)
            extra->Free();
        if (window)
            window->Free();
        KestrinPlugins().Transforms().Clear();
        Screen()->SetDisplayProvider(nullptr);
        Application()->SetMainForm(nullptr);
        alpha->Free();
        dm->Free();
        qputenv("TMPDIR", oldTmp);
    }
    // Opens the window with the application and object transforms, in their registration order.
    void Open(TZKVAMOKestrinOptions* AOptions = nullptr)
    {
        // Cleared first so the registry holds exactly these two transforms in this order. The
        // tab's pages follow it: the three application pages, then "Object Plus".
        KestrinPlugins().Transforms().Clear();
        KestrinPlugins().AddTransform(new TZKVAMOTxTApplication());
        KestrinPlugins().AddTransform(new TZKVAMOTxTObject());
        // With options, the window takes its size from them; the Screens test uses this.
        window = AOptions ? new TZKVAMOKestrinForm(Application(), AOptions) : new TZKVAMOKestrinForm(Application());
        cv = qobject_cast<TZKCVKestrin*>(window->UITools());
    }
    TZKSSession* Session() const { return cv->Repository()->Session(); }
    // Returns the first tool instance of type T on the application detail tab. It returns nullptr
    // when the tab is missing or holds none; with no tab it loops over an empty list instead of
    // dereferencing null.
    template <class T> T* AppTool() const
    {
        TZKCVDetailTab* tab = cv->PageDisp()->AppDetailTab();
        for (TZKCVToolInstance* t : tab ? tab->ToolInstances() : QList<TZKCVToolInstance*>())
            if (auto* inst = qobject_cast<T*>(t))
                return inst;
        return nullptr;
    }
    // A further "App Info" on the application reference, built now (it shows what it finds when
    // it is built).
    TZKVAMOToolInstAppInfoList* NewAppInfo()
    {
        // One page control is shared by every extra App Info page of a test, and TearDown frees
        // it.
        if (!extra)
            extra = new TTMSFNCPageControl(Application());
        // Carries the page and repository that InitToolUI builds the tool UI on. It is needed only
        // for that call and is freed right after it.
        auto* info = new TZKVAMOInspectorCVInfo(nullptr);
        info->ToolPage = extra->AddPage("App Info");
        info->Repository = cv->Repository();
        TZKSAppReference* app = cv->Repository()->AppRef();
        auto* tool = new TZKVAMOInspInfoList(app);
        // The tool is added to the application reference before its UI is built.
        app->ToolAdd(tool);
        // Null when the built instance is of another type; callers assert on this.
        auto* inst = qobject_cast<TZKVAMOToolInstAppInfoList*>(tool->InitToolUI(info));
        delete info;
        return inst;
    }
    // Two displays; the second is to the right at twice the scale.
    static void TwoDisplays()
    {
        // Display 0 covers logical 0..1000 x 0..800 at scale 1, and its physical bounds are the
        // same. Display 1 covers logical 1000..2000, and at Scale 2 its physical bounds double to
        // 2000..4000 x 0..1600. The work areas are 40 logical pixels shorter: 760 physical on
        // display 0 and 1520 physical on display 1.
        Screen()->SetDisplayProvider([] {
            TDisplay a;
            a.Index = 0;
            a.Primary = true;
            a.Bounds = a.WorkArea = a.PhysicalBounds = QRect(0, 0, 1000, 800);
            a.PhysicalWorkArea = QRect(0, 0, 1000, 760);
            TDisplay b;
            b.Index = 1;
            b.Bounds = b.WorkArea = QRect(1000, 0, 1000, 800);
            b.PhysicalBounds = QRect(2000, 0, 2000, 1600);
            b.PhysicalWorkArea = QRect(2000, 0, 2000, 1520);
            b.Scale = 2;
            return QList<TDisplay>{a, b};
        });
    }
};

TEST_F(AppToolsWindow, ApplicationTabIsTheDefaultPageWithTheThreeToolsFirst)
{
    Open();
    TZKCVDetailTab* tab = cv->PageDisp()->AppDetailTab();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(cv->PageDisp()->DefaultPage(), 0);
    EXPECT_EQ(cv->PageDisp()->TabOfPage(0), tab);
    QStringList captions;
    for (int i = 0; i < tab->TabControl()->PageCount(); ++i)
        captions << tab->TabControl()->Pages(i)->Text();
    // The three application tools come first, then the object transform's own page.
    EXPECT_EQ(captions, (QStringList{"App Info", "Screen Info", "App Comps", "Object Plus"}));

    auto* info = AppTool<TZKVAMOToolInstAppInfoList>();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(TopTexts(info->TV()), (QStringList{"Process Image Info", "Build Information",
                                                 "Path Information - using TPath", "OS Information",
                                                 "Time Information"}));
    TTMSFNCTreeViewNode* process = Top(info->TV(), "Process Image Info");
    EXPECT_EQ(ChildTexts(process),
              (QStringList{"Application Name", "Main Form", "Working Directory", "Executable name"}));
    // SetUp cleared the main form, so this row has nothing to name.
    EXPECT_EQ(Child(process, "Main Form")->Text(1), "not assigned");
    EXPECT_EQ(Child(process, "Application Name")->Text(1), Session()->ApplicationName());
    // Every top-level section is both expanded and extended when built.
    for (int i = 0; i < info->TV()->Nodes()->Count(); ++i) {
        EXPECT_TRUE(info->TV()->Nodes()->Items(i)->Expanded()) << i;
        EXPECT_TRUE(info->TV()->Nodes()->Items(i)->Extended()) << i;
    }
    TTMSFNCTreeViewNode* defines = Child(Top(info->TV(), "Build Information"), "Compile Defines");
    ASSERT_NE(defines, nullptr);
    EXPECT_EQ(ChildTexts(defines), Session()->BuildInfo()->CompileDefined()->List());
    EXPECT_TRUE(defines->Expanded());
    // Unlike "Compile Defines", the time-type enum node starts collapsed.
    TTMSFNCTreeViewNode* local = Child(Top(info->TV(), "Time Information"), "TLocalTimeType - enum");
    ASSERT_NE(local, nullptr);
    EXPECT_FALSE(local->Expanded());
    EXPECT_EQ(ChildTexts(local), (QStringList{"TimeZone IsStandard", "TimeZone IsDaylight", "TimeZone IsAmbiguous",
                                              "TimeZone IsInvalid"}));
    ASSERT_NE(info->ToolBar()->HelpButton(), nullptr);
    EXPECT_TRUE(info->ToolBar()->HelpButton()->DataString().endsWith("/kestrin/inspectors/application-info.html"));
    EXPECT_EQ(AppTool<TZKVAMOToolInstAppScreenList>()->ToolBar()->HelpButton(), nullptr);
    // No buttons: no empty bar, only "Help". A link that cannot be opened is told in the status line.
    EXPECT_FALSE(info->ToolBar()->ToolBar()->Visible());
    EXPECT_TRUE(AppTool<TZKVAMOToolInstAppScreenList>()->ToolBar()->ToolBar()->Visible());
    // Opening the link reports failure, so the tool falls back to a task dialog. The answer hook
    // captures the text selected in that dialog's read-only edit and then answers OK.
    TTMSFNCUtils::SetOpenURLHook([](const QString&) { return false; });
    QString shown;
    TTMSFNCTaskDialog::SetAnswerHook([&shown](TTMSFNCTaskDialog* D) {
        // The address stands selected in a field to copy from.
        if (auto* field = qobject_cast<TEdit*>(D->CustomInputControl()); field && field->ReadOnly())
            if (auto* line = qobject_cast<QLineEdit*>(field->Widget()))
                shown = line->selectedText();
        return int(TTMSFNCTaskDialog::mrOk);
    });
    info->ToolBar()->HelpButton()->Click();
    // The hooks are reset before the expectations run, so a failing check does not leave them
    // installed for later tests.
    TTMSFNCTaskDialog::SetAnswerHook({});
    TTMSFNCUtils::SetOpenURLHook({});
    EXPECT_EQ(shown, info->ToolBar()->HelpButton()->DataString());
    EXPECT_THAT(info->StatusMessage().toStdString(), ::testing::StartsWith("Help could not be opened"));
    EXPECT_THAT(info->StatusMessage().toStdString(), ::testing::EndsWith("/kestrin/inspectors/application-info.html"));

    // The App Info already built keeps what it read at build time, so a new one is built to see
    // the form now set as main form.
    Application()->SetMainForm(alpha);
    TZKVAMOToolInstAppInfoList* again = NewAppInfo();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Child(Top(again->TV(), "Process Image Info"), "Main Form")->Text(1), "alpha : TForm");
}

TEST_F(AppToolsWindow, OperatingSystemRowsFromTheSessionsFacts)
{
    Open();
    TZKSSessionAppOSInfo* os = Session()->OSInfo();
    // The session's OS facts are written directly, before a new App Info reads them. Major, minor
    // and build become "10.0.19045", and the service pack becomes "0.0".
    os->FArchitecture = "X64";
    os->FPlatform = "Windows";
    os->FName = "Windows 10";
    os->FMajor = 10;
    os->FMinor = 0;
    os->FBuild = 19045;
    os->FServicePackMajor = 0;
    os->FServicePackMinor = 0;
    TZKVAMOToolInstAppInfoList* inst = NewAppInfo();
    ASSERT_NE(inst, nullptr);
    TTMSFNCTreeViewNode* section = Top(inst->TV(), "OS Information");
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(ChildTexts(section), (QStringList{"Architecture", "Platform", "Name", "Build Info", "Service Pack"}));
    EXPECT_EQ(ChildTexts(section, 1), (QStringList{"X64", "Windows", "Windows 10", "10.0.19045", "0.0"}));
}

TEST_F(AppToolsWindow, ScreenInfoListsFormsAndDisplaysAndReloads)
{
    // Installed before Open so the Screen Info built with the window already sees both displays.
    TwoDisplays();
    Open();
    auto* inst = AppTool<TZKVAMOToolInstAppScreenList>();
    ASSERT_NE(inst, nullptr);
    EXPECT_NE(inst->ToolBar()->ButtonByName("Reload"), nullptr);
    EXPECT_NE(inst->ToolBar()->ButtonByName("Export"), nullptr);
    EXPECT_EQ(TopTexts(inst->TV()), (QStringList{"Forms", "Displays"}));

    TTMSFNCTreeViewNode* form = Child(Top(inst->TV(), "Forms"), "Form = alpha:TForm");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Text(1), "w=200 / h=100");
    EXPECT_EQ(ChildTexts(form), (QStringList{"DPI Scale", "High DPI Scale", "Bounds", "Display Info"}));
    // The form at x=1100 lies on display 1, so it reports that display's DPI scale 2 and High DPI
    // "True".
    EXPECT_EQ(ChildTexts(form, 1).mid(0, 2), (QStringList{"2", "True"}));
    // The Bounds rows are left 1100, right 1100+200=1300, top 10 and bottom 10+100=110.
    EXPECT_EQ(ChildTexts(Child(form, "Bounds"), 1), (QStringList{"1100", "1300", "10", "110"}));
    TTMSFNCTreeViewNode* formDisplay = Child(form, "Display Info");
    ASSERT_EQ(formDisplay->GetChildCount(), 1);
    EXPECT_EQ(formDisplay->Child(0)->Text(0), "Display Num = 1");

    TTMSFNCTreeViewNode* displays = Top(inst->TV(), "Displays");
    EXPECT_TRUE(displays->Expanded());
    EXPECT_TRUE(Top(inst->TV(), "Forms")->Expanded());
    EXPECT_EQ(ChildTexts(displays), (QStringList{"Display Num = 0", "Display Num = 1"}));
    TTMSFNCTreeViewNode* first = Child(displays, "Display Num = 0");
    TTMSFNCTreeViewNode* second = Child(displays, "Display Num = 1");
    EXPECT_EQ(ChildTexts(second),
              (QStringList{"Primary", "Scale", "Physical Bounds", "Physical Workarea", "Forms on display(1)"}));
    EXPECT_EQ(second->Text(1), "w=2000 / h=1600");
    EXPECT_EQ(ChildTexts(second, 1).mid(0, 2), (QStringList{"False", "2"}));
    // The physical work area gives left 2000, right 2000+2000=4000, top 0 and bottom 1520.
    EXPECT_EQ(ChildTexts(Child(second, "Physical Workarea"), 1), (QStringList{"2000", "4000", "0", "1520"}));
    EXPECT_EQ(ChildTexts(Child(second, "Forms on display(1)")), QStringList{"alpha:TForm"});
    // The number in "Forms on display(n)" counts the forms on that display. Display 0 holds none,
    // so its node reads "(0)" and has no children.
    TTMSFNCTreeViewNode* none = Child(first, "Forms on display(0)");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GetChildCount(), 0);
    EXPECT_EQ(Child(first, "Primary")->Text(1), "True");

    // Moved to the first display: "Reload" reads the screen again.
    alpha->SetBounds(10, 10, 200, 100);
    inst->ToolBar()->ButtonByName("Reload")->Click();
    displays = Top(inst->TV(), "Displays");
    EXPECT_EQ(ChildTexts(Child(Child(displays, "Display Num = 0"), "Forms on display(1)")), QStringList{"alpha:TForm"});
    EXPECT_NE(Child(Child(displays, "Display Num = 1"), "Forms on display(0)"), nullptr);
    EXPECT_EQ(ChildTexts(Child(Top(inst->TV(), "Forms"), "Form = alpha:TForm"), 1).mid(0, 2),
              (QStringList{"1", "False"}));
}

TEST_F(AppToolsWindow, ExportAddsOneJSONStepThatTheSessionViewLoads)
{
    TwoDisplays();
    Open();
    auto* inst = AppTool<TZKVAMOToolInstAppScreenList>();
    ASSERT_NE(inst, nullptr);
    // The step count is taken before Export, so the new step must sit at index steps and be the
    // only addition.
    const int steps = Session()->StepCount();
    inst->ToolBar()->ButtonByName("Export")->Click();
    ASSERT_EQ(Session()->StepCount(), steps + 1);
    EXPECT_EQ(inst->StatusMessage(), "Screen information exported to the session");
    auto* step = qobject_cast<TZKSSessionStepInfoTree*>(Session()->Step(steps));
    ASSERT_NE(step, nullptr);
    // The trailing space is part of the expected message.
    EXPECT_EQ(step->StepMessage(), "Export Display / Screen Info ");
    EXPECT_EQ(step->InfoStreamHeader()->InfoStreamExtension(), "json");

    TZKCVInspectLog* log = cv->LogPanel()->InspectLog();
    ASSERT_NE(log, nullptr);
    // The log is bound to the session, and then the row whose data object is the exported step is
    // looked up. Its detail tree, rebuilt from the JSON stream, must match the live tool's top
    // sections and display rows.
    log->AssignSession(Session());
    int index = -1;
    for (int i = 0; i < log->TableView()->ItemCount(); ++i)
        if (log->TableView()->Item(i)->DataObject() == step)
            index = i;
    ASSERT_GE(index, 0);
    ASSERT_TRUE(log->TableView()->ShowDetail(index));
    TTMSFNCTreeView* tree = log->DetailTree();
    EXPECT_EQ(TopTexts(tree), (QStringList{"Forms", "Displays"}));
    TTMSFNCTreeViewNode* displays = Top(tree, "Displays");
    EXPECT_EQ(ChildTexts(displays), (QStringList{"Display Num = 0", "Display Num = 1"}));
    EXPECT_NE(Child(displays->Child(0), "Forms on display(0)"), nullptr);
    EXPECT_EQ(ChildTexts(Child(displays->Child(1), "Forms on display(1)")), QStringList{"alpha:TForm"});
    log->TableView()->HideDetail();
}

TEST_F(AppToolsWindow, AppCompsFollowsOwnershipAndShowsAFailingComponentsMessage)
{
    Open();
    auto* inst = AppTool<TZKVAMOToolInstAppCompList>();
    ASSERT_NE(inst, nullptr);
    TTMSFNCTreeView* tv = inst->TV();
    QStringList columns;
    for (int i = 0; i < tv->Columns()->Count(); ++i)
        columns << tv->Columns()->Items(i)->Text();
    EXPECT_EQ(columns, (QStringList{"Component name", "Class Name", "Hash Code", "Parent Hash Code"}));
    const QStringList tops = TopTexts(tv);
    // The inspector's own form is left out of the top rows.
    EXPECT_FALSE(tops.contains("ZKKestrinToolForm"));
    ASSERT_TRUE(tops.contains("dmApp") && tops.contains("alpha"));
    EXPECT_LT(tops.indexOf("dmApp"), tops.indexOf("alpha")) << "data modules come first";
    TTMSFNCTreeViewNode* root = Top(tv, "alpha");
    EXPECT_EQ(root->Texts().mid(0, 3), (QStringList{"alpha", "TForm", QString::number(alpha->HashCode())}));
    // A top row has no parent, so its parent-hash column stays empty.
    EXPECT_TRUE(root->Text(3).isEmpty());
    EXPECT_TRUE(root->Expanded());
    // The button sits in the panel but is owned by the form: a sibling row, with the panel as
    // its parent hash.
    EXPECT_EQ(ChildTexts(root), (QStringList{"Panel1", "Button1"}));
    // Button1's parent hash is the panel's, while Panel1's parent hash is the form's.
    EXPECT_EQ(Child(root, "Button1")->Text(3), QString::number(panel->HashCode()));
    EXPECT_EQ(Child(root, "Panel1")->Text(3), QString::number(alpha->HashCode()));

    // Added behind the window's back; shown after "Reload".
    auto* faulty = new TAppFaultyComp(alpha);
    faulty->SetName("Faulty");
    auto* owned = new TButton(alpha);
    owned->SetName("Button2");
    inst->ToolBar()->ButtonByName("Reload")->Click();
    root = Top(inst->TV(), "alpha");
    // The rows are Panel1, Button1, Faulty and Button2. The Faulty row at index 2 holds the raised
    // message in its first column and nothing in the other three.
    ASSERT_EQ(root->GetChildCount(), 4);
    EXPECT_EQ(root->Child(2)->Texts().value(0), "parent lookup failed");
    for (int c = 1; c < 4; ++c)
        EXPECT_TRUE(root->Child(2)->Text(c).isEmpty()) << c;
    EXPECT_EQ(root->Child(3)->Text(0), "Button2");
    EXPECT_EQ(root->Child(3)->Text(3), QString::number(alpha->HashCode())) << "no parent: the owner";
}

TEST_F(AppToolsWindow, AppCompsFillsALargeListInSlicesAndAReloadMeanwhileStartsOver)
{
    Open();
    auto* inst = AppTool<TZKVAMOToolInstAppCompList>();
    ASSERT_NE(inst, nullptr);
    // More rows than one slice, so a Reload cannot finish within the click and Loading is still
    // true afterwards.
    const int extra = TZKVAMOToolInstAppCompList::SliceRows + 700;
    QList<TButton*> buttons;
    for (int i = 0; i < extra; ++i) {
        buttons.append(new TButton(alpha));
        buttons.last()->SetName(QStringLiteral("Many%1").arg(i));
    }
    // Pumps events at most 1000 times, about 5 ms each, and returns whether loading ended.
    auto waitLoaded = [&] {
        for (int i = 0; i < 1000 && inst->Loading(); ++i)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        return !inst->Loading();
    };
    inst->ToolBar()->ButtonByName("Reload")->Click();
    EXPECT_TRUE(inst->Loading()) << "more rows than a slice";
    // Reloaded again before the end, with one listed component freed: one complete list.
    QApplication::processEvents();
    buttons.takeFirst()->Free();
    inst->ToolBar()->ButtonByName("Reload")->Click();
    buttons.takeFirst()->Free();  // freed after it was read: its row stays as read
    ASSERT_TRUE(waitLoaded());
    TTMSFNCTreeViewNode* root = Top(inst->TV(), "alpha");
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->Expanded());
    const QStringList children = ChildTexts(root);
    // Panel1 and Button1, plus the extra Many buttons less Many0.
    EXPECT_EQ(children.size(), 2 + extra - 1);
    EXPECT_EQ(children.mid(0, 4), (QStringList{"Panel1", "Button1", "Many1", "Many2"}));
    EXPECT_EQ(children.last(), QStringLiteral("Many%1").arg(extra - 1));
    EXPECT_EQ(root->Child(root->GetChildCount() - 1)->Text(3), QString::number(alpha->HashCode()));
    // A single "alpha" top row shows that the restarted reload replaced the first reload's rows
    // instead of adding to them.
    EXPECT_EQ(TopTexts(inst->TV()).count("alpha"), 1);
}

// Components are read a slice per turn too: one freed before its turn has no row, nor has what it
// owned, and the rest of its owner's list stays complete.
TEST_F(AppToolsWindow, AppCompsLeavesOutWhatIsFreedBeforeItIsRead)
{
    Open();
    auto* inst = AppTool<TZKVAMOToolInstAppCompList>();
    ASSERT_NE(inst, nullptr);
    // ReadSlice buttons come before Holder, so Holder and Tail1 are not yet read when they are
    // freed below.
    const int many = TZKVAMOToolInstAppCompList::ReadSlice;
    for (int i = 0; i < many; ++i)
        (new TButton(alpha))->SetName(QStringLiteral("Many%1").arg(i));
    auto* holder = new TComponent(alpha);
    holder->SetName("Holder");
    for (int i = 0; i < 3; ++i)
        (new TButton(holder))->SetName(QStringLiteral("Inner%1").arg(i));
    auto* tail1 = new TButton(alpha);
    tail1->SetName("Tail1");
    (new TButton(alpha))->SetName("Tail2");

    inst->ToolBar()->ButtonByName("Reload")->Click();
    // Loading is still true after the click, so the reading has not reached Holder or Tail1 when
    // they are freed.
    ASSERT_TRUE(inst->Loading());
    holder->Free();
    tail1->Free();
    QElapsedTimer clock;
    clock.start();
    // Pumps events for at most 30 seconds until the fill ends.
    while (inst->Loading() && clock.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_FALSE(inst->Loading());
    TTMSFNCTreeViewNode* root = Top(inst->TV(), "alpha");
    ASSERT_NE(root, nullptr);
    const QStringList children = ChildTexts(root);
    // Panel1 and Button1, then ReadSlice Many buttons, then Tail2. Holder, its three Inner buttons
    // and Tail1 have no rows.
    ASSERT_EQ(children.size(), 2 + many + 1);
    EXPECT_EQ(children.mid(0, 3), (QStringList{"Panel1", "Button1", "Many0"}));
    EXPECT_EQ(children.at(children.size() - 2), QStringLiteral("Many%1").arg(many - 1));
    EXPECT_EQ(children.last(), "Tail2");
    for (TTMSFNCTreeViewNode* n : inst->TV()->AllNodes())
        EXPECT_FALSE(n->Text(0).startsWith("Inner")) << n->Text(0).toStdString();
}

// The three pages as the user sees them: checked pictures, saved when KESTRIN_VIEW_SHOTS names a
// folder (scripts/shots).
TEST_F(AppToolsWindow, Screens)
{
    // The form is moved and made the main form before the window opens, so the pictures show it in
    // the App Info and component rows.
    alpha->SetBounds(40, 40, 400, 300);
    Application()->SetMainForm(alpha);
    TZKVAMOKestrinOptions options;
    options.SetFormWidth(1024);
    options.SetFormHeight(780);
    Open(&options);
    window->Show();
    TZKCVDetailTab* tab = cv->PageDisp()->AppDetailTab();
    ASSERT_NE(tab, nullptr);
    const char* files[] = {"app_info", "screen_info", "app_comps"};
    const char* pages[] = {"App Info", "Screen Info", "App Comps"};
    for (int i = 0; i < 3; ++i) {
        tab->TabControl()->SetActivePageIndex(i);
        EXPECT_EQ(tab->TabControl()->ActivePage()->Text(), pages[i]);
        // Each page is activated and the window widget is compared as a picture at 1024x700.
        CheckPicture(window->Widget(), QString::fromLatin1(files[i]), QSize(1024, 700));
    }
    // "Screen Info" once the user has opened every row.
    tab->TabControl()->SetActivePageIndex(1);
    // Every row of Screen Info is expanded before the second Screen Info picture is taken.
    AppTool<TZKVAMOToolInstAppScreenList>()->TV()->ExpandAll();
    CheckPicture(window->Widget(), "screen_info_expanded", QSize(1024, 700));
}

// A session re-created from a finished store, shown without a repository: items that were not
// stored have the "- not in session" header and no rows.
TEST(AppInfoStored, SectionsOfARecreatedSession)
{
    // This test has no fixture, so it sets TMPDIR and restores it itself.
    QTemporaryDir tmp;
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", tmp.path().toUtf8());
    QString finished;
    {
        // The application information is written by the repository only; this session has none.
        TZKSSession session(QStringLiteral("AppInfoStored"));
        // The session is destroyed at the closing brace; only the path of its finished store is
        // kept for reading back.
        finished = TZKSupSessionStore::FinishedPath(session.SessionPath());
    }
    // The host owns the page control, and both are freed at the end.
    auto* host = new TComponent(nullptr);
    auto* pc = new TTMSFNCPageControl(host);
    // The finished store lacks only the process image section. The missing file lacks all five
    // sections.
    struct Case {
        QString Path;
        QStringList Headers;
    } cases[] = {
        {finished,
         {"Process Image Info - not in session", "Build Information", "Path Information - using TPath",
          "OS Information", "Time Information"}},
        {tmp.path() + "/missing.vamosess",
         {"Process Image Info - not in session", "Build Information - not in session",
          "Path Information - not in session", "OS Information - not in session", "Time Information - not in session"}},
    };
    for (const Case& c : cases) {
        TZKSSession session(c.Path, true);
        // inst is declared after session, so each iteration destroys it before the session it was
        // built on.
        std::unique_ptr<TZKVAMOToolInstAppInfoList> inst(
            TZKCVToolInstance::CreateOnPage<TZKVAMOToolInstAppInfoList>(pc->AddPage("App Info"), &session));
        EXPECT_FALSE(inst->RepositoryAssigned());
        EXPECT_EQ(TopTexts(inst->TV()), c.Headers) << c.Path;
        for (int i = 0; i < inst->TV()->Nodes()->Count(); ++i) {
            TTMSFNCTreeViewNode* h = inst->TV()->Nodes()->Items(i);
            // A header has rows exactly when it lacks the " - not in session" suffix.
            EXPECT_EQ(h->GetChildCount() > 0, !h->Text(0).endsWith(" - not in session")) << h->Text(0);
        }
        // Entered only when a header with exactly this text is found. The missing-file case has
        // only the suffixed header.
        if (TTMSFNCTreeViewNode* os = Top(inst->TV(), "OS Information")) {
            EXPECT_EQ(Child(os, "Platform")->Text(1), session.OSInfo()->FPlatform);
        }
    }
    host->Free();
    // Restores the caller's TMPDIR.
    qputenv("TMPDIR", oldTmp);
}

}  // namespace
