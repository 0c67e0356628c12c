/*
 * Tests the per-component repository references, the two-pass root tree and the registry that
 * hands transforms to classes, using the fixtures from repo_fixtures.h. The reference tests build
 * small chains of owners and visual parents, then check the path, level, display and restore
 * strings, hashes and log lines derived from them. The root tests check that every owned component
 * gets a hash entry while only top-level ones become root items, and what a reference keeps once
 * its component is freed. The registry tests fill a TKestrinPlugins holder, build
 * TZKVAMOTransformClasses lookups from it and check ordering, caching and how failures are
 * wrapped.
 */
#include "repo_fixtures.h"

#include "common/kestrin_test.h"
#include "common/log_capture.h"

namespace {

// The separator markup expected between the segments of a display path.
const QString kRed = R"( <FONT color="#FF0000">\</FONT> )";
// The opening markup expected around a component that is shown by its class name because it has no
// name.
const QString kDark = R"(<FONT color="#800000">)";

TEST(RepoItems, UnnamedButtonInAPanelOnAForm)
{
    TFxContainer form(nullptr);
    form.SetName("frmMain");
    auto* panel = new TFxControl(&form, &form);
    panel->SetName("Panel1");
    // The button is owned by the form but visually parented to the panel, and it is left unnamed.
    auto* button = new TFxButton(&form, panel);

    LogCapture log;
    TZKSupportRepoItem ref(button);
    // The path follows visual parents rather than owners, so Panel1 sits between the form and the
    // button. The unnamed button appears as its class name in braces, and the three segments give
    // level 3.
    EXPECT_EQ(ref.AppCompPath(), "frmMain|Panel1|}TFxButton{");
    EXPECT_EQ(ref.AppCompLevel(), 3);
    EXPECT_EQ(ref.AppCompDisplayName(), kDark + "TFxButton</FONT>");
    // Each segment is joined by kRed, and only the unnamed segment is wrapped in kDark.
    EXPECT_EQ(ref.AppCompDisplayPath(), "frmMain" + kRed + "Panel1" + kRed + kDark + "TFxButton</FONT>");
    // The restore path uses backslashes and the bare class name, without braces or markup.
    EXPECT_EQ(ref.AppCompRestorePath(), "frmMain\\Panel1\\TFxButton");
    // The log shows the path being built outward: first the component's own segment, then each
    // visual parent prepended in turn.
    EXPECT_EQ(log.Lines(), (QStringList{" path set to }TFxButton{", "append path set to Panel1|}TFxButton{",
                                        "append path set to frmMain|Panel1|}TFxButton{"}));
    EXPECT_EQ(ref.AppCompHash(), button->HashCode());
    // The parent hash and the parent name come from the visual parent, the panel, and not from the
    // owning form.
    EXPECT_EQ(ref.AppCompParentHash(), panel->HashCode());
    EXPECT_EQ(ref.AppCompParentName(), "Panel1");
    EXPECT_EQ(ref.Text1(), "}TFxButton{");
    EXPECT_EQ(ref.Text2(), "TFxButton");
}

// Covers components with no visual parent, the application reference and a component with no name.
TEST(RepoItems, LevelsOfNonVisualComponentsTheApplicationAndBlankNames)
{
    TFxContainer app(nullptr);
    auto* dm = new TFxContainer(&app);
    dm->SetName("dm1");
    auto* conn = new TFxContainer(dm);
    conn->SetName("Conn1");
    TZKSupportRepoItem connRef(conn);
    EXPECT_EQ(connRef.AppCompPath(), "dm1|Conn1");
    // Level 1 although the path has two segments, so for owner-only chains the level is not the
    // segment count, as it was for the button.
    EXPECT_EQ(connRef.AppCompLevel(), 1);
    // The parent hash still comes from the owner, but TFxContainer reports no parent component, so
    // asking for the parent name throws.
    EXPECT_EQ(connRef.AppCompParentHash(), dm->HashCode());
    EXPECT_THROW(connRef.AppCompParentName(), Exception) << "no parent: Parent Not accessible";

    // The application reference sits above every root: level -1, a class-name path and no parent
    // hash.
    TZKSAppReference appRef(&app);
    EXPECT_EQ(appRef.AppCompLevel(), -1);
    EXPECT_EQ(appRef.AppCompPath(), "}TFxContainer{");
    EXPECT_EQ(appRef.AppCompParentHash(), -1);

    auto* blank = new TFxContainer(dm);
    // A name made of blanks cannot be set through Name; the path function still treats it as empty.
    TZKSupportRepoItem blankRef(blank);
    // An unnamed owner-chain segment is shown and restored just like the unnamed button above.
    EXPECT_EQ(blankRef.AppCompPath(), "dm1|}TFxContainer{");
    EXPECT_EQ(blankRef.AppCompRestorePath(), "dm1\\TFxContainer");
}

// Labels are keyed by their exact, case-sensitive text.
TEST(RepoItems, LabelsAreFoundByExactText)
{
    TFxContainer c(nullptr);
    TZKSupportRepoItem ref(&c);
    LogCapture log;
    TZKSRepoLabel* a = ref.AddLabel("Fields(3)");
    // Adding the same text again returns the existing label and logs nothing new.
    EXPECT_EQ(ref.AddLabel("Fields(3)"), a);
    TZKSRepoLabel* b = ref.AddLabel("fields(3)");
    EXPECT_NE(a, b);
    // There are exactly two "Label Added" lines, one for each distinct text.
    EXPECT_EQ(log.Matching("Label Added: "), (QStringList{"Label Added: Fields(3)", "Label Added: fields(3)"}));
    // A label's Text2 here is the fixed value RepoText2, whatever its own text is.
    EXPECT_EQ(a->Text2(), "RepoText2");
    EXPECT_EQ(ref.Labels().size(), 2);
}

TEST(RepoRoot, TwoPassTreeFolderChildrenAndDetachedReferences)
{
    TFxContainer form(nullptr);
    form.SetName("frmMain");
    auto* panel = new TFxControl(&form, &form);
    panel->SetName("Panel1");
    auto* button = new TFxButton(&form, panel);
    button->SetName("Button1");
    auto* timer = new TFxContainer(&form);
    timer->SetName("Timer1");
    TFxContainer elsewhere(nullptr);
    // This button is owned by the form, but its visual parent is a container outside the root.
    auto* orphan = new TFxButton(&form, &elsewhere);  // parent outside the root
    orphan->SetName("Orphan");

    LogCapture log;
    // ListAll hashes every component the form owns, recursing through owners, and
    // TreeChildObjects(1) then places each one under its visual parent.
    TFxRoot root(&form, 1);
    // There are four entries: panel, button, timer and orphan. The form itself is not listed,
    // because ListAll starts with its children.
    ASSERT_EQ(root.Hashes().Count(), 4);
    QStringList top;
    for (auto* r : root.Items())
        top.append(r->AppCompPath());
    // Only the panel and the timer are top-level items. The button nests under the panel, and the
    // orphan finds no parent inside the root, so it stays out of the tree but keeps its hash
    // entry.
    EXPECT_EQ(top, (QStringList{"frmMain|Panel1", "frmMain|Timer1"}));
    // The panel owns nothing, so the button's place under it comes only from the visual-parent
    // pass.
    ASSERT_EQ(panel->ComponentCount(), 0);
    auto* panelRef = root.Hashes().Value(panel->HashCode());
    ASSERT_EQ(panelRef->ItemCount(), 1);
    EXPECT_EQ(panelRef->Items().first()->AppComponent(), button);
    // This is the orphan's failed lookup.
    EXPECT_TRUE(log.Lines().contains("RepoRoot::AddChildDiscovery: Parent not found for child "));
    EXPECT_TRUE(log.Lines().contains("RepoRoot::Create: starting to Tree the components"));

    // A known hash is refused; a new reference is taken over by the root.
    EXPECT_FALSE(root.AddFolderChild(root.Hashes().Value(button->HashCode())));
    // A component outside the root gives a new hash, so its reference is accepted and the count
    // rises from 4 to 5.
    TFxContainer extra(nullptr);
    auto* extraRef = new TZKSupportRepoItem(&extra);
    EXPECT_TRUE(root.AddFolderChild(extraRef));
    EXPECT_EQ(root.Hashes().Count(), 5);
    // A second reference to the same component has the same hash and is refused. The root does not
    // take it, so the test frees it.
    auto* dup = new TZKSupportRepoItem(&extra);
    EXPECT_FALSE(root.AddFolderChild(dup));
    dup->Free();
}

TEST(RepoRoot, DestroyedComponentsLeaveStaleReferencesThatAreNeverDereferenced)
{
    // The form is allocated on the heap so that it can be freed partway through the test.
    auto* form = new TFxContainer(nullptr);
    form->SetName("frmMain");
    auto* panel = new TFxControl(form, form);
    panel->SetName("Panel1");
    auto* button = new TFxButton(form, panel);
    button->SetName("Button1");
    TFxRoot root(form, 1);
    TZKSupportRepoCompRef* buttonRef = root.Hashes().Value(button->HashCode());
    // The path is captured before the button is destroyed, so that it can be compared afterwards.
    const QString path = buttonRef->AppCompPath();

    // Once the component is gone, its live values reset: a null component, hashes of -1 and no
    // parent access. Path, class name and display name keep what was captured, and Text1 becomes
    // empty.
    button->Free();
    EXPECT_EQ(buttonRef->AppComponent(), nullptr);
    EXPECT_EQ(buttonRef->AppCompHash(), -1);
    EXPECT_EQ(buttonRef->AppCompParentHash(), -1);
    EXPECT_FALSE(buttonRef->ParentAccessible());
    EXPECT_EQ(buttonRef->AppCompPath(), path);
    EXPECT_EQ(buttonRef->AppCompClassName(), "TFxButton");
    // The display name is now the plain captured name, without markup.
    EXPECT_EQ(buttonRef->AppCompDisplayName(), "Button1");
    EXPECT_EQ(buttonRef->Text1(), "");

    // A reference made while the parent is being destroyed breaks its chain (level -1).
    auto* inner = new TFxButton(form, panel);
    // BeforeDestruction marks the panel as going away while it still exists. A reference made now
    // stops at the unnamed button itself, giving level -1 and a path of only its class segment.
    panel->BeforeDestruction();
    TZKSupportRepoItem broken(inner);
    EXPECT_EQ(broken.AppCompLevel(), -1);
    EXPECT_EQ(broken.AppCompPath(), "}TFxButton{");
    // Freeing the form also frees the inner button, so the unharmed reference reports hash -1.
    form->Free();
    EXPECT_EQ(broken.AppCompHash(), -1);
}

// ---------------------------------------------------------------- transforms

class RegistryTest : public ::testing::Test {
protected:
    // Each test gets a fresh, empty holder.
    TKestrinPlugins holder;
    // The list the fixture transforms append to when they run.
    QStringList seen;
};

TEST_F(RegistryTest, DiscoveryTakesEveryTransformOutOfTheHolderWithItsLogLines)
{
    // One transform for each of six classes, taken from both the fixture and the platform
    // hierarchies.
    const TClass classes[] = {&TFxContainer::staticMetaObject, &TObject::staticMetaObject,
                              &TFxControl::staticMetaObject,   &TComponent::staticMetaObject,
                              &TFxButton::staticMetaObject,    &TPersistent::staticMetaObject};
    for (TClass c : classes)
        holder.AddTransform(new TFxTransform(c, &seen));
    LogCapture log;
    // Constructing the lookup moves the holder's transforms into its registry and logs each step.
    TZKVAMOTransformClasses lookup(&holder);
    // Expected log: the registry starts at 0 and the holder at 6. Each move then lowers the plugin
    // count and raises the registry count, for example 5 and 1 after the first move and 0 and 6
    // after the last.
    QStringList expected{"Repo Registry transform count = 0", "Plugin Registry transform count = 6"};
    for (int i = 1; i <= 6; ++i) {
        expected.append("Plugin transform count = " + QString::number(6 - i));
        expected.append("Registry transform count = " + QString::number(i));
    }
    expected.append("Repo Registry transform count = 6");
    EXPECT_EQ(log.Lines(), expected);
    // The holder is left empty, so any lookup built after this one gets nothing.
    EXPECT_EQ(holder.Transforms().Count(), 0);
    TZKVAMOTransformClasses second(&holder);
    EXPECT_EQ(second.Registry()->TransformCount(), 0) << "a later lookup finds the holder empty";
}

TEST_F(RegistryTest, LookupRunsFromTObjectDownAndCachesIncludingMisses)
{
    // Two transforms share TFxControl so that ordering within one class can be checked.
    auto* a = new TFxTransform(&TFxControl::staticMetaObject, &seen, "control-1");
    auto* b = new TFxTransform(&TFxControl::staticMetaObject, &seen, "control-2");
    holder.AddTransform(new TFxTransform(&TFxButton::staticMetaObject, &seen, "button"));
    holder.AddTransform(a);
    holder.AddTransform(b);
    holder.AddTransform(new TFxTransform(&TObject::staticMetaObject, &seen, "object"));
    TZKVAMOTransformClasses lookup(&holder);
    // The registry counts classes, not transforms: four transforms over three classes give 3.
    EXPECT_EQ(lookup.Registry()->TransformCount(), 3) << "two transforms for one class count once";

    TFxContainer owner(nullptr);
    TFxButton button(&owner);
    const TZKVAMOClassTransforms* list = nullptr;
    // For a TFxButton the list collects transforms from TObject downward, through TFxControl to
    // TFxButton. TComponent has none here and adds nothing.
    EXPECT_TRUE(lookup.GetTransforms(&button, list));
    ASSERT_NE(list, nullptr);
    QStringList order;
    for (auto* t : *list)
        order.append(static_cast<TFxTransform*>(t)->TransClassName());
    EXPECT_EQ(order, (QStringList{"TObject", "TFxControl", "TFxControl", "TFxButton"}));
    EXPECT_EQ(list->at(1), a) << "registration order within a class";
    EXPECT_EQ(list->at(2), b);

    // No transform on any ancestor of a foreign class: true, no list, and cached.
    TPersistent plain;
    // An empty holder means no class has any transform.
    TKestrinPlugins empty;
    TZKVAMOTransformClasses none(&empty);
    EXPECT_TRUE(none.GetTransforms(&plain, list));
    EXPECT_EQ(list, nullptr);
    // A miss is cached too: one cache entry after the first call, and still one after the second.
    EXPECT_EQ(none.CacheSize(), 1);
    EXPECT_TRUE(none.GetTransforms(&plain, list));
    EXPECT_EQ(none.CacheSize(), 1);
}

TEST_F(RegistryTest, TransformActsOnlyOnItsClassAndWrapsFailures)
{
    TFxContainer owner(nullptr);
    TFxButton button(&owner);
    TFxContainer other(&owner);
    TZKSupportRepoItem buttonRef(&button);
    TZKSupportRepoItem otherRef(&other);
    TFxTransform t(&TFxButton::staticMetaObject, &seen);
    // The reference is to a TFxContainer, not a TFxButton, so DoTransform is never reached.
    t.Transform(&otherRef, nullptr);
    EXPECT_TRUE(seen.isEmpty()) << "a foreign class is left alone";
    EXPECT_TRUE(otherRef.Tools().isEmpty());
    // A matching class runs DoTransform, which appends to seen and adds exactly one tool.
    t.Transform(&buttonRef, nullptr);
    EXPECT_EQ(buttonRef.Tools().size(), 1);
    // With Fail set, DoTransform throws a plain Exception. Transform rethrows it as
    // ETransformIndividualFailed with a message naming the class.
    t.Fail = true;
    try {
        t.Transform(&buttonRef, nullptr);
        // This line is reached only if no exception was thrown.
        ADD_FAILURE();
    } catch (const ETransformIndividualFailed& e) {
        EXPECT_EQ(e.Message(), "Could not execute transform for TFxButton");
    }
}

}  // namespace
