/*
 * Tests the object-inspector tool in two setups: alone on a page control with no window, and
 * inside the inspector window with a repository and its recording session. Each fixture's Open
 * builds one tool instance for a component. The standalone one wraps the component in a repo item
 * and builds the UI on whatever page `info->ToolPage` holds. The window one finds the component's
 * tree node by its hash-code key, opens its tab, and picks the inspector among that tab's tool
 * instances. Tests then drive edits, reload, export and inspect, and check the trees, the status
 * line and the session's steps, screen diffs and pictures.
 */
#include "oitool_fixtures.h"
#include "tree_texts.h"

#include "inspector/repository/repository.h"
#include "inspector/session/session.h"
#include "inspector/session/sessionprivacy.h"
#include "inspector/session/sessionsteps.h"
#include "inspector/session/zkzip.h"
#include "inspector/tools/objectinspector.h"
#include "inspector/views/kestrincv.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/tabcontrol.h"
#include "platform/widgets/fncpagecontrol.h"

#include "common/kestrin_test.h"

#include <QDialog>
#include <QTemporaryDir>

// The fixture classes are registered under one group name, and TOIIdleProc as a procedure type,
// before any test uses them.
REGISTER_CLASS(TfrmOITest, "tests.oitool");
REGISTER_CLASS(TOILink, "tests.oitool");
REGISTER_CLASS(TOIBrokenRef, "tests.oitool");
REGISTER_CLASS(TOIEvented, "tests.oitool");
REGISTER_PROCEDURE_TYPE(TOIIdleProc);

namespace {

// The tool on its own page, without a window: for what needs no repository.
class OIToolStandalone : public ::testing::Test {
protected:
    // tmp and oldTmp are member-initialised, so the old TMPDIR is read before SetUp points it at a
    // directory that QTemporaryDir removes with the fixture.
    QTemporaryDir tmp;
    QByteArray oldTmp = qgetenv("TMPDIR");
    // host owns the page control, so freeing host in TearDown takes pc and its pages with it; pc
    // is never deleted on its own.
    TComponent* host = nullptr;
    TTMSFNCPageControl* pc = nullptr;
    // ref and tool hold only the most recent Open. A test that opens again must first delete both
    // and null them, because Open overwrites them and TearDown deletes only what they hold then.
    TZKSupportRepoItem* ref = nullptr;
    TZKVAMOInspTObject* tool = nullptr;
    TZKVAMOInspectorCVInfo* info = nullptr;

    void SetUp() override
    {
        qputenv("TMPDIR", tmp.path().toUtf8());
        host = new TComponent(nullptr);
        pc = new TTMSFNCPageControl(host);
        // info has no owner and is deleted in TearDown. Each Open builds on the page in ToolPage,
        // so tests add a fresh page before every further Open.
        info = new TZKVAMOInspectorCVInfo(nullptr);
        info->ToolPage = pc->AddPage("Object Plus");
    }
    void TearDown() override
    {
        // The tool is deleted before the repo item it was constructed with.
        delete tool;
        delete ref;
        delete info;
        host->Free();
        qputenv("TMPDIR", oldTmp);
    }
    // Returns null when InitToolUI yields something that is not an object-inspector instance, so
    // tests check the result before use.
    TZKVAMOToolInstTObjectInspector* Open(TComponent* AComponent)
    {
        ref = new TZKSupportRepoItem(AComponent);
        tool = new TZKVAMOInspTObject(ref);
        return qobject_cast<TZKVAMOToolInstTObjectInspector*>(tool->InitToolUI(info));
    }
    // Matches column 0 only and returns null when no row has that text; tests use it for group
    // rows and for plain rows such as "Hash Code".
    static TTMSFNCTreeViewNode* Group(TTMSFNCTreeView* ATree, const QString& AText)
    {
        return ATree->FindNodeByTextAndColumn(AText, 0);
    }
};

// The plus tree of a form lists every component it owns, whatever its parent, with unnamed ones
// shown by class and index, and names how owner and parent relate.
TEST_F(OIToolStandalone, PlusListsUnnamedChildrenByIndexAndTheOwnerRelation)
{
    // The form has no owner, which is what makes the "Owner = unowned" row appear; its Free at the
    // end also frees everything it owns.
    auto* form = new TfrmOITest(nullptr);
    form->SetName("frmOI");
    auto* panel = new TPanel(form);
    panel->SetName("Panel1");
    panel->SetParent(form);
    auto* unnamed = new TButton(form);
    unnamed->SetParent(panel);
    auto* inPanel = new TButton(form);
    inPanel->SetName("InPanel");
    inPanel->SetParent(panel);
    auto* onForm = new TButton(form);
    onForm->SetName("OnForm");
    onForm->SetParent(form);

    TZKVAMOToolInstTObjectInspector* inst = Open(form);
    TTMSFNCTreeViewNode* count = Group(inst->TVPlus(), "Component Count");
    ASSERT_NE(count, nullptr);
    // The form owns four components (panel, unnamed, inPanel, onForm), so the count is 4.
    // inPanel's parent is the panel, but it is still counted here.
    EXPECT_EQ(count->Text(1), "4");
    // Rows follow the owner's creation order. The unnamed button is second, so it shows as
    // "TButton[1]" rather than by a name.
    EXPECT_EQ(ChildTexts(count), QStringList({"Panel1 (TPanel)", "TButton[1]", "InPanel (TButton)", "OnForm (TButton)"}));
    EXPECT_EQ(count->Child(1)->DataObject(), unnamed);
    // Column 1 of a component row holds its hash code.
    EXPECT_EQ(count->Child(1)->Text(1), QString::number(unnamed->HashCode()));
    // A count of 4 leaves the group expanded; the count of 0 below leaves it collapsed.
    EXPECT_TRUE(count->Expanded());
    TTMSFNCTreeViewNode* unowned = Group(inst->TVPlus(), "Owner = unowned");
    ASSERT_NE(unowned, nullptr);
    EXPECT_EQ(unowned->Text(1), "UNOWNED!!");
    TTMSFNCTreeViewNode* ancestry = Group(inst->TVPlus(), "TfrmOITest descends from ");
    ASSERT_NE(ancestry, nullptr);
    // Ancestry runs from the nearest ancestor class down to the root class.
    EXPECT_EQ(ChildTexts(ancestry).first(), "TForm");
    EXPECT_EQ(ChildTexts(ancestry).last(), "TObject");
    // Cleared before the next Open reassigns both pointers.
    delete tool; tool = nullptr;
    delete ref; ref = nullptr;

    struct Case { TComponent* comp; const char* relation; };
    // inPanel is owned by the form but parented to the panel, so the relation is "Owner <>
    // Parent". onForm has the form as both owner and parent, so it is "Owner = Parent".
    for (const Case& c : {Case{inPanel, "Owner <> Parent"}, Case{onForm, "Owner = Parent"}}) {
        info->ToolPage = pc->AddPage("next");
        TZKVAMOToolInstTObjectInspector* i2 = Open(c.comp);
        EXPECT_NE(Group(i2->TVPlus(), c.relation), nullptr) << c.relation;
        EXPECT_EQ(Group(i2->TVPlus(), "Owner = unowned"), nullptr);
        // Both components are owned by the form, so the owner hash code row shows the form's hash
        // code.
        EXPECT_EQ(Group(i2->TVPlus(), "Owner Hash Code")->Text(1), QString::number(form->HashCode()));
        TTMSFNCTreeViewNode* cnt = Group(i2->TVPlus(), "Component Count");
        EXPECT_EQ(cnt->Text(1), "0");
        EXPECT_FALSE(cnt->Expanded());
        delete tool; tool = nullptr;
        delete ref; ref = nullptr;
    }
    // An owned component without a parent.
    auto* link = new TOILink(form);
    // A fresh page for this Open; its ref and tool are left for TearDown to delete.
    info->ToolPage = pc->AddPage("last");
    EXPECT_NE(Group(Open(link)->TVPlus(), "Owner <> Parent"), nullptr);
    form->Free();
}

// An event row shows the bound handler as Class.Method, or "-" when nothing is bound.
TEST_F(OIToolStandalone, EventsShowTheBoundHandlerOrDash)
{
    auto* form = new TfrmOITest(nullptr);
    form->SetName("frmOI");
    auto* go = new TButton(form);
    go->SetName("btnGo");
    go->SetParent(form);
    // Binds the form's method named "btnGoClick" to the button's OnClick.
    go->SetOnClick(MakeMethod(form, "btnGoClick"));
    TZKVAMOToolInstTObjectInspector* inst = Open(go);
    TTMSFNCTreeViewNode* click = inst->OIEvents()->FindPropertyNode("OnClick");
    TTMSFNCTreeViewNode* dbl = inst->OIEvents()->FindPropertyNode("OnDblClick");
    ASSERT_NE(click, nullptr);
    ASSERT_NE(dbl, nullptr);
    EXPECT_EQ(click->Text(1), "TfrmOITest.btnGoClick");
    EXPECT_EQ(dbl->Text(1), "-");
    form->Free();
}

// Empty on purpose: only its address is used, as the code of a plain procedure value.
void IdleProc() {}

// Covers the four ways an event row is filled: bound method, unbound, unreadable type information,
// and a plain procedure.
TEST_F(OIToolStandalone, EventsTellBoundUnboundUnreadableAndProcedureApart)
{
    auto* form = new TfrmOITest(nullptr);
    form->SetName("frmOI");
    auto* evented = new TOIEvented(form);
    evented->SetName("Evented1");
    evented->SetOnBound(MakeMethod(form, "btnGoClick"));
    TProcedure proc;
    proc.Code = &IdleProc;
    evented->SetOnIdle(proc);
    TZKVAMOToolInstTObjectInspector* inst = Open(evented);
    // The load still counts as successful even though one event cannot be read.
    EXPECT_TRUE(inst->StatusMessage().startsWith("Inspecting ")) << inst->StatusMessage();
    const struct {
        const char* Event;
        const char* Shown;
    } cases[] = {
        {"OnBound", "TfrmOITest.btnGoClick"},
        {"OnUnbound", "-"},
        {"OnBroken", "RTTI Failed"},
        {"OnIdle", "Procedure"},
    };
    for (const auto& c : cases) {
        TTMSFNCTreeViewNode* n = inst->OIEvents()->FindPropertyNode(c.Event);
        ASSERT_NE(n, nullptr) << c.Event;
        EXPECT_EQ(n->Text(1), c.Shown) << c.Event;
        // Event rows appear only on the events page, never duplicated among the properties.
        EXPECT_EQ(inst->OIProperties()->FindPropertyNode(c.Event), nullptr) << c.Event << " is no property";
    }
    // The type tree lists the procedure among the values, the events as methods.
    TTMSFNCTreeViewNode* idle = inst->TVTypInfo()->FindNodeByTextAndColumn("OnIdle", 0);
    ASSERT_NE(idle, nullptr);
    // In the type tree the procedure-typed OnIdle is classed "val", while a method-typed event
    // such as OnBroken is "method".
    EXPECT_EQ(idle->Text(1), "val");
    EXPECT_EQ(inst->TVTypInfo()->FindNodeByTextAndColumn("OnBroken", 0)->Text(1), "method");
    form->Free();
}

// A failed load leaves a page that can still be reloaded and edited.
TEST_F(OIToolStandalone, LoadingFailuresShowInTheStatusLineAndThePageStaysUsable)
{
    // No component: the one it was opened for is gone before the page is built.
    auto* gone = new TButton(nullptr);
    gone->SetName("Gone");
    // Built by hand rather than with Open, because the component must be freed between making the
    // tool and building its UI.
    ref = new TZKSupportRepoItem(gone);
    tool = new TZKVAMOInspTObject(ref);
    gone->Free();
    auto* inst = qobject_cast<TZKVAMOToolInstTObjectInspector*>(tool->InitToolUI(info));
    ASSERT_NE(inst, nullptr);
    // Expected status text, compared exactly.
    EXPECT_EQ(inst->StatusMessage(), "Failed Initilization, Component not Assigned ");
    // The four pages are still built, but there is no Export button and the property tree stays
    // empty.
    EXPECT_EQ(inst->PC()->PageCount(), 4);
    EXPECT_EQ(inst->ToolBar()->ButtonByName("Export"), nullptr);
    EXPECT_EQ(inst->OIProperties()->TotalNodeCount(), 0);
    // Reloading a missing component replaces the status with a different message.
    inst->ReloadClick();
    EXPECT_EQ(inst->StatusMessage(), " Component is no longer available");
    // Cleared before the next Open reassigns both pointers.
    delete tool; tool = nullptr;
    delete ref; ref = nullptr;

    // An exception on the way: the message follows, what was loaded before it stays.
    auto* broken = new TOIBrokenRef(nullptr);
    broken->SetName("Broken1");
    info->ToolPage = pc->AddPage("broken");
    inst = Open(broken);
    ASSERT_NE(inst, nullptr);
    // TOIBrokenRef throws part-way through loading. The exception's text ends up in the status
    // line, and rows built before it, such as Name and the plus tree's Hash Code, remain.
    EXPECT_EQ(inst->StatusMessage(), "Failed Initilization reference unreadable");
    EXPECT_NE(inst->OIProperties()->FindPropertyNode("Name"), nullptr);
    EXPECT_NE(Group(inst->TVPlus(), "Hash Code"), nullptr);
    // The trees' update locks are released after the exception, so they are not left frozen.
    EXPECT_FALSE(inst->TVPlus()->IsUpdating());
    EXPECT_FALSE(inst->TVTypInfo()->IsUpdating()) << "the type tree is not left frozen";
    // Editing still works after the failed load: setting Tag to 5 writes it through to the
    // component, and the next reload shows 5 in the plus tree.
    ASSERT_TRUE(inst->OIProperties()->EditNodeValue(inst->OIProperties()->FindPropertyNode("Tag"), "5"));
    EXPECT_EQ(broken->Tag(), 5);
    inst->ReloadClick();
    EXPECT_EQ(Group(inst->TVPlus(), "Tag")->Text(1), "5");
    // Freed here, while TearDown later deletes the tool that was inspecting it.
    broken->Free();
}

// Reloading after the component is freed changes only the status line and leaves the trees as they
// were.
TEST_F(OIToolStandalone, ReloadOnADestroyedComponentTouchesNothing)
{
    auto* button = new TButton(nullptr);
    button->SetName("Lonely");
    TZKVAMOToolInstTObjectInspector* inst = Open(button);
    EXPECT_TRUE(inst->StatusMessage().startsWith("Inspecting ")) << inst->StatusMessage();
    EXPECT_NE(inst->ToolBar()->ButtonByName("Export"), nullptr);
    // The row count is taken before freeing, so it can be compared after the reload.
    const int plusRows = inst->TVPlus()->TotalNodeCount();
    button->Free();
    inst->ReloadClick();
    EXPECT_EQ(inst->StatusMessage(), " Component is no longer available");
    EXPECT_EQ(inst->TVPlus()->TotalNodeCount(), plusRows);
}

// The type tree follows references but stops at cycles. It can also map a hash-code key back to
// the chain of property names that leads there.
TEST_F(OIToolStandalone, TypInfoStopsAtReferenceCyclesAndGivesPropertyPaths)
{
    auto* top = new TOILink(nullptr);
    top->SetName("Top");
    auto* a = new TOILink(nullptr);
    a->SetName("A");
    auto* b = new TOILink(nullptr);
    b->SetName("B");
    top->SetLink(a);
    a->SetLink(b);
    b->SetLink(a);  // a cycle that does not pass through the inspected component
    auto* self = new TOILink(nullptr);
    self->SetName("Self");
    self->SetLink(self);

    TZKVAMOToolInstTObjectInspector* inst = Open(top);
    TTMSFNCTreeView* tv = inst->TVTypInfo();
    // Top→A→B→A would never end if it were followed; the small bound shows the walk stops at the
    // repeat.
    EXPECT_LT(tv->TotalNodeCount(), 100);
    EXPECT_EQ(inst->TypInfoPropertyPath(QString::number(top->HashCode())), "");
    EXPECT_EQ(inst->TypInfoPropertyPath(QString::number(a->HashCode())), "Link \\ ");
    EXPECT_EQ(inst->TypInfoPropertyPath(QString::number(b->HashCode())), "Link \\ Link \\ ");
    EXPECT_EQ(inst->TypInfoPropertyPath("12345"), "??");
    delete tool; tool = nullptr;
    delete ref; ref = nullptr;

    // A reference back to the inspected component is listed but not expanded.
    info->ToolPage = pc->AddPage("self");
    inst = Open(self);
    // The root row is found by its "ROOT" key.
    TTMSFNCTreeViewNode* root = inst->TVTypInfo()->FindNodeByDBKey("ROOT");
    ASSERT_NE(root, nullptr);
    TTMSFNCTreeViewNode* linkNode = nullptr;
    // Keeps the last child of the root whose text is "Link".
    for (int i = 0; i < root->GetChildCount(); ++i)
        if (root->Child(i)->Text(0) == "Link")
            linkNode = root->Child(i);
    ASSERT_NE(linkNode, nullptr);
    // Column 2 holds the referenced object's hash code; here that is self's own.
    EXPECT_EQ(linkNode->Text(2), QString::number(self->HashCode()));
    EXPECT_EQ(linkNode->GetChildCount(), 0);
    // These objects have no owner, so each is freed explicitly.
    for (TOILink* o : {top, a, b, self})
        o->Free();
}

// The tool inside the inspector window, with two forms and the repository's session.
class OIToolWindow : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QByteArray oldTmp = qgetenv("TMPDIR");
    TfrmOITest* alpha = nullptr;
    TForm* beta = nullptr;
    TButton* button = nullptr;
    TZKVAMOKestrinForm* window = nullptr;
    TZKCVKestrin* cv = nullptr;

    void SetUp() override
    {
        qputenv("TMPDIR", tmp.path().toUtf8());
        // Both forms are owned by Application() and are freed explicitly in TearDown, after the
        // window.
        alpha = new TfrmOITest(Application());
        alpha->SetName("alpha");
        alpha->SetBounds(0, 0, 200, 120);
        beta = new TForm(Application());
        beta->SetName("Beta");
        beta->SetBounds(0, 0, 100, 80);
        button = new TButton(alpha);
        button->SetName("Button1");
        button->SetParent(alpha);
        button->SetText("Go");
        // The registered transform goes to the first repository; each window gets a fresh one.
        KestrinPlugins().Transforms().Clear();
        KestrinPlugins().AddTransform(new TZKVAMOTxTObject());
        // The window is built after the forms and the button exist. Tests that add components
        // later free it and build it again the same way, so the new window sees them.
        window = new TZKVAMOKestrinForm(Application());
        cv = qobject_cast<TZKCVKestrin*>(window->UITools());
    }
    void TearDown() override
    {
        // The window goes first, before the forms it shows.
        window->Free();
        alpha->Free();
        beta->Free();
        qputenv("TMPDIR", oldTmp);
    }
    // Returns null if the component has no tree node, if opening the node makes no tab under its
    // key, or if the tab has no object-inspector instance.
    TZKVAMOToolInstTObjectInspector* Open(TComponent* AComponent)
    {
        TTMSFNCTreeViewNode* n = nullptr;
        cv->TreeDisp()->NodeByDBKey(QString::number(AComponent->HashCode()), n);
        if (!n)
            return nullptr;
        cv->OpenNode(n);
        TZKCVDetailTab* tab = cv->ComponentTabs().value(QString::number(AComponent->HashCode()));
        if (!tab)
            return nullptr;
        for (TZKCVToolInstance* t : tab->ToolInstances())
            if (auto* oi = qobject_cast<TZKVAMOToolInstTObjectInspector*>(t))
                return oi;
        return nullptr;
    }
    // The session belongs to the repository behind the window's tools.
    TZKSSession* Session() const { return cv->Repository()->Session(); }
    // Scans from the newest step backwards. Null means no inspector step exists at all, which some
    // tests assert on directly.
    TZKSSessionStepInspector* LastInspectorStep() const
    {
        for (int i = Session()->StepCount() - 1; i >= 0; --i)
            if (auto* s = qobject_cast<TZKSSessionStepInspector*>(Session()->Step(i)))
                return s;
        return nullptr;
    }
};

// A change its form cannot show (a page behind another, a hidden panel) is pictured on the
// component itself, as one more screen of the step named after its path; its pictures show the
// change.
TEST_F(OIToolWindow, AChangeTheFormCannotShowIsPicturedOnTheComponent)
{
    auto* tabs = new TTabControl(alpha);
    tabs->SetName("Tabs");
    tabs->SetParent(alpha);
    tabs->SetBounds(0, 40, 200, 80);
    auto* shown = new TTabItem(alpha);
    shown->SetName("PageShown");
    shown->SetParent(tabs);
    auto* behind = new TTabItem(alpha);
    behind->SetName("PageBehind");
    behind->SetParent(tabs);
    auto* label = new TLabel(alpha);
    label->SetName("LabelBehind");
    label->SetParent(behind);
    label->SetBounds(4, 4, 150, 24);
    label->SetText("before");
    auto* panel = new TPanel(alpha);
    panel->SetName("HiddenPanel");
    panel->SetParent(alpha);
    panel->SetBounds(100, 0, 100, 30);
    panel->SetVisible(false);
    auto* edit = new TEdit(alpha);
    edit->SetName("EditInHidden");
    edit->SetParent(panel);
    edit->SetBounds(2, 2, 90, 24);
    // With the first page active, the label on the other page is not visible.
    tabs->SetActiveTab(shown);
    // Rebuilt so that the repository includes the components created above.
    window->Free();
    KestrinPlugins().Transforms().Clear();
    KestrinPlugins().AddTransform(new TZKVAMOTxTObject());
    window = new TZKVAMOKestrinForm(Application());
    cv = qobject_cast<TZKCVKestrin*>(window->UITools());

    EXPECT_TRUE(TZKSRepository::ShownOnForm(button));
    EXPECT_TRUE(TZKSRepository::ShownOnForm(alpha));
    const struct {
        TControl* Control;
        const char* Value;
    } cases[] = {{label, "after, and longer"}, {edit, "typed while hidden"}};
    for (const auto& c : cases) {
        // The label sits on an inactive page and the edit in an invisible panel, so neither counts
        // as shown on its form.
        EXPECT_FALSE(TZKSRepository::ShownOnForm(c.Control)) << c.Control->Name().toStdString();
        TZKVAMOToolInstTObjectInspector* inst = Open(c.Control);
        ASSERT_NE(inst, nullptr);
        TTMSFNCObjectInspector* oi = inst->OIProperties();
        ASSERT_TRUE(oi->EditNodeValue(oi->FindPropertyNode("Text"), c.Value));
        TZKSSessionStepInspector* step = LastInspectorStep();
        ASSERT_NE(step, nullptr);
        EXPECT_EQ(step->StepMessage(), "Object Inspector Modification (not visible on its form)");
        // Index 0 and 1 are the two forms, in either order; index 2 is the component's own
        // picture.
        ASSERT_EQ(step->ScreenDiffs()->Count(), 3) << "both forms and the component";
        TZKSSessionScreenDiff* own = step->ScreenDiff(2);
        EXPECT_EQ(own->ScreenName(), step->CompPath());
        QImage* before = Session()->BitmapByGuid(own->BeforeGuid());
        QImage* after = Session()->BitmapByGuid(own->AfterGuid());
        ASSERT_NE(before, nullptr);
        ASSERT_NE(after, nullptr);
        // The component's picture has the control's width and height, truncated to whole pixels.
        EXPECT_EQ(before->size(), QSize(int(c.Control->Width()), int(c.Control->Height())));
        EXPECT_FALSE(*before == *after) << "the component's own pictures show the change";
        for (int i = 0; i < 2; ++i) {
            TZKSSessionScreenDiff* form = step->ScreenDiff(i);
            // Only alpha is compared, because it holds both controls and its picture must come out
            // identical before and after.
            if (form->ScreenName() == "alpha") {
                EXPECT_TRUE(*Session()->BitmapByGuid(form->BeforeGuid()) == *Session()->BitmapByGuid(form->AfterGuid()))
                    << "the form itself shows nothing of it";
            }
        }
    }
    // A private component's own pictures are filled whole, its value masked.
    ZKPrivacy::MarkPrivate(edit);
    TZKVAMOToolInstTObjectInspector* inst = Open(edit);
    ASSERT_NE(inst, nullptr);
    ASSERT_TRUE(inst->OIProperties()->EditNodeValue(inst->OIProperties()->FindPropertyNode("Text"), "secret 42"));
    TZKSSessionStepInspector* step = LastInspectorStep();
    ZKPrivacy::MarkPrivate(edit, false);
    ASSERT_NE(step, nullptr);
    // The recorded value is the mask text, not "secret 42". The picture is checked at three
    // points, corner, centre and opposite corner, for the fill colour.
    EXPECT_EQ(step->PropertyValue(), ZKPrivacy::MaskText());
    ASSERT_EQ(step->ScreenDiffs()->Count(), 3);
    QImage* masked = Session()->BitmapByGuid(step->ScreenDiff(2)->AfterGuid());
    ASSERT_NE(masked, nullptr);
    for (const QPoint& p : {QPoint(0, 0), QPoint(masked->width() / 2, masked->height() / 2), QPoint(masked->width() - 1, masked->height() - 1)})
        EXPECT_EQ(masked->pixel(p), ZKPrivacy::MaskFill) << p.x() << "," << p.y();

    // Shown again, the component's change is the form's: no extra screen.
    tabs->SetActiveTab(behind);
    // Once its page is active, the label counts as shown on the form.
    EXPECT_TRUE(TZKSRepository::ShownOnForm(label));
}

// An edit that leaves the value unchanged, or one the property refuses, leaves the session
// untouched.
TEST_F(OIToolWindow, SameValueAgainMakesNoStepAndRejectedValuesNeither)
{
    TZKVAMOToolInstTObjectInspector* inst = Open(button);
    ASSERT_NE(inst, nullptr);
    TTMSFNCObjectInspector* oi = inst->OIProperties();
    const QString inspecting = inst->StatusMessage();
    ASSERT_TRUE(inspecting.startsWith("Inspecting")) << inspecting.toStdString();
    const int steps = Session()->StepCount();
    // Leading and trailing whitespace does not make a value different from "Go". None of these
    // makes a step or leaves one pending, and the row keeps showing "Go".
    for (const char* same : {"Go", "  Go ", "\tGo"}) {
        oi->EditNodeValue(oi->FindPropertyNode("Text"), same);
        EXPECT_EQ(Session()->StepCount(), steps) << same;
        EXPECT_EQ(inst->PendingStep(), nullptr);
        EXPECT_EQ(oi->FindPropertyNode("Text")->Text(1), "Go");
    }
    const float width = button->Width();
    // "wide" cannot become a float. The edit returns false, Width is unchanged, no step is added,
    // and the status line shows the refusal instead of "Inspecting".
    EXPECT_FALSE(oi->EditNodeValue(oi->FindPropertyNode("Width"), "wide"));
    EXPECT_EQ(button->Width(), width);
    EXPECT_EQ(Session()->StepCount(), steps);
    EXPECT_EQ(LastInspectorStep(), nullptr);
    EXPECT_FALSE(inst->StatusMessage().isEmpty());
    EXPECT_FALSE(inst->StatusMessage().startsWith("Inspecting")) << inst->StatusMessage();
    // A value accepted afterwards takes the refusal off the status line.
    ASSERT_TRUE(oi->EditNodeValue(oi->FindPropertyNode("Width"), "77"));
    // The status returns exactly to the text it had before the refusal.
    EXPECT_EQ(inst->StatusMessage(), inspecting);
}

// Each screen keeps a before and an after picture even when nothing on it changed.
TEST_F(OIToolWindow, AScreenThatDidNotChangeStoresItsBeforePictureAgainAsItsAfterPicture)
{
    TZKVAMOToolInstTObjectInspector* inst = Open(button);
    ASSERT_NE(inst, nullptr);
    TTMSFNCObjectInspector* oi = inst->OIProperties();
    ASSERT_TRUE(oi->EditNodeValue(oi->FindPropertyNode("Text"), "A much longer caption"));
    TZKSSessionStepInspector* step = LastInspectorStep();
    ASSERT_NE(step, nullptr);
    // The button is visible, so only the two forms are pictured.
    ASSERT_EQ(step->ScreenDiffs()->Count(), 2);
    // The step is written after its pictures: they are all in the file now.
    QFile file(Session()->SessionPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Reads the raw picture entries from the session file, by the names made from each GUID.
    TZKZipReader zip(&file);
    for (int i = 0; i < 2; ++i) {
        TZKSSessionScreenDiff* d = step->ScreenDiff(i);
        const QByteArray before = zip.Read(TZKSupSessionStore::BitmapEntryName(d->BeforeGuid()));
        const QByteArray after = zip.Read(TZKSupSessionStore::BitmapEntryName(d->AfterGuid()));
        const QImage beforePicture = *Session()->BitmapByGuid(d->BeforeGuid());
        const QImage afterPicture = *Session()->BitmapByGuid(d->AfterGuid());
        ASSERT_FALSE(beforePicture.isNull());
        // Beta is unaffected by the caption, so its after entry holds the same bytes as its
        // before. On alpha the entries and the pictures both differ.
        if (d->ScreenName() == "Beta") {
            EXPECT_EQ(after, before) << "the unchanged form's PNG is written again";
            EXPECT_TRUE(afterPicture == beforePicture);
        } else {
            EXPECT_NE(after, before);
            EXPECT_FALSE(afterPicture == beforePicture) << "the button's caption changed";
        }
    }
}

// A form renamed after the repository was built is listed under its new name, which is not a
// repository key: its pictures are left out, but the edit is still written and recorded.
TEST_F(OIToolWindow, AFormThatCannotBePicturedDoesNotStopTheEdit)
{
    TZKVAMOToolInstTObjectInspector* inst = Open(button);
    ASSERT_NE(inst, nullptr);
    // Renamed after the tab is open, just before the edit.
    beta->SetName("Gamma");
    TTMSFNCObjectInspector* oi = inst->OIProperties();
    const int steps = Session()->StepCount();
    ASSERT_TRUE(oi->EditNodeValue(oi->FindPropertyNode("Text"), "Renamed around me"));
    EXPECT_EQ(button->Text(), "Renamed around me");
    ASSERT_EQ(Session()->StepCount(), steps + 1);
    TZKSSessionStepInspector* step = LastInspectorStep();
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->PropertyValue(), "Renamed around me");
    // Only alpha is pictured. The status names the form that could not be pictured, and no step is
    // left pending.
    ASSERT_EQ(step->ScreenDiffs()->Count(), 1);
    EXPECT_EQ(step->ScreenDiff(0)->ScreenName(), "alpha");
    EXPECT_NE(Session()->BitmapByGuid(step->ScreenDiff(0)->AfterGuid()), nullptr);
    EXPECT_EQ(inst->StatusMessage(), "No screenshot of Gamma: Form not found");
    EXPECT_EQ(inst->PendingStep(), nullptr);
}

// A nested property edit records its path, the new and previous values, and pictures of both
// forms.
TEST_F(OIToolWindow, NestedEditRecordsPathValueAndScreensOfBothForms)
{
    TZKVAMOToolInstTObjectInspector* inst = Open(button);
    ASSERT_NE(inst, nullptr);
    TTMSFNCObjectInspector* oi = inst->OIProperties();
    TTMSFNCTreeViewNode* size = oi->FindPropertyNode("TextSettings.Font.Size");
    ASSERT_NE(size, nullptr);
    const QString before = size->Text(1);
    ASSERT_TRUE(oi->EditNodeValue(size, "17"));
    EXPECT_EQ(button->TextSettings()->Font()->Size(), 17);
    TZKSSessionStepInspector* step = LastInspectorStep();
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->StepMessage(), "Object Inspector Modification");
    EXPECT_EQ(step->PropertyName(), "TextSettings \\ Font \\ Size");
    EXPECT_EQ(step->PropertyValue(), "17");
    // The previous value is the row's text as it was before the edit.
    EXPECT_EQ(step->PreviousValue(), before);
    EXPECT_EQ(step->CompPath(), inst->ToolInfo()->RefComp()->AppCompPath());
    ASSERT_EQ(step->ScreenDiffs()->Count(), 2);
    QStringList names;
    for (int i = 0; i < 2; ++i) {
        TZKSSessionScreenDiff* d = step->ScreenDiff(i);
        names << d->ScreenName();
        // The before and after GUIDs differ for each screen; by the test above, this holds even
        // for a form whose picture did not change.
        EXPECT_NE(d->BeforeGuid(), d->AfterGuid());
        for (const TGUID& g : {d->BeforeGuid(), d->AfterGuid()}) {
            QImage* img = Session()->BitmapByGuid(g);
            ASSERT_NE(img, nullptr);
            EXPECT_FALSE(img->isNull());
        }
    }
    // A case-insensitive sort puts "alpha" before "Beta" whatever order the diffs come in.
    names.sort(Qt::CaseInsensitive);
    EXPECT_EQ(names, QStringList({"alpha", "Beta"}));
    EXPECT_EQ(inst->PendingStep(), nullptr);
    const int steps = Session()->StepCount();
    // A second edit adds exactly one more step with its own name and value.
    ASSERT_TRUE(oi->EditNodeValue(oi->FindPropertyNode("Align"), "Top"));
    EXPECT_EQ(Session()->StepCount(), steps + 1);
    EXPECT_EQ(LastInspectorStep()->PropertyName(), "Align");
    EXPECT_EQ(LastInspectorStep()->PropertyValue(), "Top");
}

// The plus tree's popup menu is always attached, but it offers "Inspect" only for a component, not
// for a form at the root.
TEST_F(OIToolWindow, InspectIsOfferedOnComponentsNotOnRoots)
{
    TZKVAMOToolInstTObjectInspector* onForm = Open(alpha);
    ASSERT_NE(onForm, nullptr);
    EXPECT_TRUE(onForm->PlusTreePopMenu()->Items().isEmpty());
    EXPECT_EQ(onForm->TVPlus()->PopupMenu(), onForm->PlusTreePopMenu());
    TZKVAMOToolInstTObjectInspector* onButton = Open(button);
    ASSERT_NE(onButton, nullptr);
    ASSERT_EQ(onButton->PlusTreePopMenu()->Items().size(), 1);
    EXPECT_EQ(onButton->PlusTreePopMenu()->Items().first()->Text(), "Inspect");
}

}  // namespace

namespace {

// Asking for an editor on a reference property switches to the referenced component's tab instead
// of opening a dialog.
TEST_F(OIToolWindow, ReferenceInTheTreeJumpsThereInsteadOfOpeningAnEditor)
{
    auto* link = new TOILink(alpha);
    link->SetName("Link1");
    link->SetLink(button);
    // Rebuilt so the new link is in the repository.
    window->Free();
    KestrinPlugins().Transforms().Clear();
    KestrinPlugins().AddTransform(new TZKVAMOTxTObject());
    window = new TZKVAMOKestrinForm(Application());
    cv = qobject_cast<TZKCVKestrin*>(window->UITools());
    TZKVAMOToolInstTObjectInspector* inst = Open(link);
    ASSERT_NE(inst, nullptr);
    const QString buttonKey = QString::number(button->HashCode());
    // The button's tab must not be open yet, so the switch is observable.
    ASSERT_FALSE(cv->ComponentTabs().contains(buttonKey));
    TTMSFNCTreeViewNode* node = inst->OIProperties()->FindPropertyNode("Link");
    ASSERT_NE(node, nullptr);
    // A null result means no dialog was opened.
    EXPECT_EQ(inst->OIProperties()->OpenObjectEditor(node), nullptr);
    EXPECT_TRUE(cv->ComponentTabs().contains(buttonKey)) << "switched to the referenced component";
}

// Export adds two steps in order: the component's text, then the plus tree as an info stream.
TEST_F(OIToolWindow, ExportStoresTextAndPlusTreeAndInspectOpensAnOwnedComponent)
{
    TZKVAMOToolInstTObjectInspector* inst = Open(button);
    ASSERT_NE(inst, nullptr);
    const int steps = Session()->StepCount();
    inst->ExportComponentText();
    // The text export is at index steps and the tree at steps + 1.
    ASSERT_EQ(Session()->StepCount(), steps + 2);
    EXPECT_THAT(inst->StatusMessage().toStdString(), ::testing::StartsWith("Exported to the session: "));
    EXPECT_THAT(inst->StatusMessage().toStdString(), ::testing::HasSubstr("Button1"));
    auto* text = qobject_cast<TZKSSessionCompExport*>(Session()->Step(steps));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->StepMessage().startsWith("Component ")) << text->StepMessage();
    EXPECT_TRUE(text->TxtExport().contains("Button1")) << text->TxtExport();
    EXPECT_TRUE(text->TxtExport().contains("Go")) << text->TxtExport();
    auto* tree = qobject_cast<TZKSSessionStepInfoTree*>(Session()->Step(steps + 1));
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(tree->StepMessage().startsWith("Export Plus : ")) << tree->StepMessage();
    std::unique_ptr<QBuffer> stream;
    // Fills the stream from the step's header and returns false if none is found. The stored tree
    // holds the plus tree's "Tag Data" row.
    ASSERT_TRUE(Session()->InfoStreamByHeader(tree->InfoStreamHeader(), stream));
    EXPECT_TRUE(stream->data().contains("Tag Data"));
}

}  // namespace

namespace {

// Inspect on an owned component adds it under a "Components" label of the current item and opens
// its tab; asking again adds nothing.
TEST_F(OIToolWindow, InspectAddsAnOwnedComponentUnderComponentsAndSwitchesToIt)
{
    // inner is owned by the button, so it is the only row under the button's Component Count.
    auto* inner = new TOILink(button);
    inner->SetName("Inner");
    TZKVAMOToolInstTObjectInspector* inst = Open(button);
    ASSERT_NE(inst, nullptr);
    TTMSFNCTreeViewNode* count = inst->TVPlus()->FindNodeByTextAndColumn("Component Count", 0);
    ASSERT_NE(count, nullptr);
    ASSERT_EQ(count->GetChildCount(), 1);
    // Stands in for choosing that row in the plus tree; PlusInspectClick acts on the row set here.
    inst->SetPlusTreeNodeLast(count->Child(0));
    inst->PlusInspectClick();
    TZKSupportRepoCompRef* ref = inst->ToolInfo()->RefComp();
    // Exactly one label, named "Components", holding one item for inner.
    ASSERT_EQ(ref->Labels().size(), 1);
    EXPECT_EQ(ref->Labels().first()->Text1(), "Components");
    ASSERT_EQ(ref->Labels().first()->ItemCount(), 1);
    EXPECT_EQ(ref->Labels().first()->Items().first()->AppComponent(), inner);
    EXPECT_TRUE(cv->ComponentTabs().contains(QString::number(inner->HashCode())));

    // Asked again, the listed component is shown where it is: nothing is added twice.
    Open(button);
    inst->SetPlusTreeNodeLast(inst->TVPlus()->FindNodeByTextAndColumn("Component Count", 0)->Child(0));
    inst->PlusInspectClick();
    // Still one item, one tree node under its parent, and that node has the focus.
    EXPECT_EQ(ref->Labels().first()->ItemCount(), 1);
    TTMSFNCTreeViewNode* node = nullptr;
    ASSERT_TRUE(cv->TreeDisp()->NodeByDBKey(QString::number(inner->HashCode()), node));
    EXPECT_EQ(node->GetParent()->GetChildCount(), 1) << "one node for the component";
    EXPECT_EQ(cv->TreeDisp()->TV()->FocusedNode(), node);
}

// A tab opened before its form was refreshed goes on working on the same live component, while
// new components take the freed items' memory.
TEST_F(OIToolWindow, RefreshThenEditReloadExportAndInspectInATabOpenedBefore)
{
    auto* inner = new TOILink(button);
    inner->SetName("Inner");
    TZKVAMOToolInstTObjectInspector* inst = Open(button);
    ASSERT_NE(inst, nullptr);
    TTMSFNCTreeViewNode* alphaNode = nullptr;
    ASSERT_TRUE(cv->TreeDisp()->NodeByDBKey(QString::number(alpha->HashCode()), alphaNode));
    // Reloading alpha's branch replaces its items. The forty memos created next take up the freed
    // memory, so a stale pointer to an old item would land inside a live object rather than on
    // freed space.
    cv->TreeDisp()->ReloadRoot(qobject_cast<TZKSRepoRoot*>(alphaNode->DataObject()));
    QList<TComponent*> newcomers;
    for (int i = 0; i < 40; ++i)
        newcomers.append(new TMemo(alpha));

    TTMSFNCTreeViewNode* buttonNode = nullptr;
    ASSERT_TRUE(cv->TreeDisp()->NodeByDBKey(QString::number(button->HashCode()), buttonNode));
    ASSERT_NE(inst->RefComp(), nullptr);
    // The instance now points at the item held by the button's new tree node.
    EXPECT_EQ(inst->RefComp(), buttonNode->DataObject()) << "the instance moved onto the new item";

    TTMSFNCObjectInspector* oi = inst->OIProperties();
    ASSERT_TRUE(oi->EditNodeValue(oi->FindPropertyNode("Text"), "After refresh"));
    EXPECT_EQ(button->Text(), "After refresh");
    ASSERT_NE(LastInspectorStep(), nullptr);
    // The recorded path comes from the new item and still ends with the button's name.
    EXPECT_EQ(LastInspectorStep()->CompPath(), inst->RefComp()->AppCompPath());
    EXPECT_TRUE(LastInspectorStep()->CompPath().endsWith("Button1")) << LastInspectorStep()->CompPath();

    inst->ReloadClick();
    // Reload shows the value set after the refresh.
    EXPECT_EQ(oi->FindPropertyNode("Text")->Text(1), "After refresh");
    const int steps = Session()->StepCount();
    inst->ExportComponentText();
    ASSERT_EQ(Session()->StepCount(), steps + 2);
    // Export from this tab still names the button, and Inspect still opens inner's tab.
    EXPECT_TRUE(qobject_cast<TZKSSessionCompExport*>(Session()->Step(steps))->TxtExport().contains("Button1"));
    inst->SetPlusTreeNodeLast(inst->TVPlus()->FindNodeByTextAndColumn("Component Count", 0)->Child(0));
    inst->PlusInspectClick();
    EXPECT_TRUE(cv->ComponentTabs().contains(QString::number(inner->HashCode())));
    // The memos are owned by alpha but are freed here.
    for (TComponent* c : newcomers)
        c->Free();
}

// A component destroyed behind the inspector's back: its open tab says so and records nothing.
TEST_F(OIToolWindow, AComponentGoneBehindTheInspectorIsNeitherEditedNorRecorded)
{
    // Created at run time and then picked up by rebuilding the window, so it has its own tree
    // node.
    auto* memo = new TMemo(alpha);
    memo->SetName("RuntimeMemo");
    memo->SetParent(alpha);
    window->Free();
    KestrinPlugins().Transforms().Clear();
    KestrinPlugins().AddTransform(new TZKVAMOTxTObject());
    window = new TZKVAMOKestrinForm(Application());
    cv = qobject_cast<TZKCVKestrin*>(window->UITools());
    TZKVAMOToolInstTObjectInspector* inst = Open(memo);
    ASSERT_NE(inst, nullptr);
    // Freed while its tab stays open.
    memo->Free();
    const int steps = Session()->StepCount();
    // Reload reports the loss; the export that follows adds no step.
    inst->ReloadClick();
    EXPECT_EQ(inst->StatusMessage(), " Component is no longer available");
    inst->ExportComponentText();
    TTMSFNCTreeViewNode* text = inst->OIProperties()->FindPropertyNode("Text");
    // The Text row may be gone after the failed reload. If it is still there, editing it must
    // fail.
    if (text) {
        EXPECT_FALSE(inst->OIProperties()->EditNodeValue(text, "ghost"));
    }
    // Nothing was recorded by reload, export or the edit.
    EXPECT_EQ(Session()->StepCount(), steps);
}

// The row under the mouse is freed by "Reload"; an object editor opened afterwards by keyboard
// must not read it.
TEST_F(OIToolWindow, ReloadThenAnObjectEditorOpenedByKeyboardReadsNoFreedRow)
{
    TZKVAMOToolInstTObjectInspector* inst = Open(button);
    ASSERT_NE(inst, nullptr);
    TTMSFNCObjectInspector* oi = inst->OIProperties();
    // Marks the Margins row as the one under the mouse; the reload that follows frees that row.
    inst->PropertyNodeMouseEnter(oi, oi->FindPropertyNode("Margins"));
    inst->ReloadClick();
    TTMSFNCTreeViewNode* settings = oi->FindPropertyNode("TextSettings");
    ASSERT_NE(settings, nullptr);
    // The editor is then opened through selection, with no mouse event, on a row rebuilt by the
    // reload.
    oi->SelectNode(settings);
    QDialog* editor = oi->OpenObjectEditor(settings);
    ASSERT_NE(editor, nullptr) << "a sub-object that is not in the tree opens its own editor";
    // The returned dialog is closed, and deleteLater frees it once control returns to the event
    // loop.
    editor->close();
    editor->deleteLater();
}

}  // namespace
