/*
 * Tests of the object model the inspector runs on. They cover ownership and the parent link of
 * components, name rules checked among an owner's components, destruction order and its
 * notifications, loading state, the identity hash table behind ObjectByHash and weak references,
 * the class registry, events bound by name, and the row notices and text handling of TStrings.
 * Every case builds objects from the classes in rtl_fixtures, which are registered under the unit
 * "tests.rtl", so class names and the unit name checked here come from there.
 */
#include "rtl_fixtures.h"

#include "common/kestrin_test.h"

#include <QSet>

namespace {

// Ownership and parentage are separate links. The form owns both controls in creation order, but
// SetParentComponent only records button's parent, so panel owns nothing. The form has no owner,
// so its own ComponentIndex is -1.
TEST(Component, OwnerListsComponentsInCreationOrderAndParentIsSeparate)
{
    auto* form = new TTestForm(nullptr);
    auto* panel = new TTestControl(form);
    panel->SetName("Panel1");
    auto* button = new TTestControl(form);
    button->SetParentComponent(panel);

    ASSERT_EQ(form->ComponentCount(), 2);
    EXPECT_EQ(form->Components(0), panel);
    EXPECT_EQ(form->Components(1), button);
    EXPECT_EQ(button->ComponentIndex(), 1);
    EXPECT_EQ(button->Owner(), form);
    EXPECT_TRUE(button->HasParent());
    EXPECT_EQ(button->GetParentComponent(), panel);
    EXPECT_FALSE(panel->HasParent());
    EXPECT_EQ(panel->ComponentCount(), 0) << "a visual parent does not own";
    EXPECT_EQ(form->ComponentIndex(), -1);
    // The form was made with new and no owner, so it must be freed here; freeing it also frees
    // both controls it owns.
    form->Free();
}

// Owners with few components walk the list; owners with many keep a name index: both answer alike.
TEST(Component, NamesAreCheckedAmongTheOwnersComponents)
{
    // Runs once with no fillers and once with 100, so both lookup paths meet the same checks. Odd
    // fillers get names and even ones stay unnamed (i = 1 gives "Filler1", i = 2 gives ""), so
    // unnamed components also sit among the named ones.
    for (int fillers : {0, 100}) {
        SCOPED_TRACE(fillers);
        TTestForm form(nullptr);
        for (int i = 0; i < fillers; ++i)
            (new TTestControl(&form))->SetName(i % 2 ? QStringLiteral("Filler%1").arg(i) : QString());
        auto* a = new TTestControl(&form);
        a->SetName("Edit1");
        auto* b = new TTestControl(&form);
        // "edit1" differs from a's "Edit1" only in case, so it clashes. The next two names are
        // rejected by the name rules, not by a clash.
        EXPECT_THROW(b->SetName("edit1"), EComponentError) << "unique without regard to case";
        EXPECT_THROW(b->SetName("1abc"), EComponentError);
        EXPECT_THROW(b->SetName("a b"), EComponentError);
        EXPECT_NO_THROW(b->SetName("Edit2"));
        // A component can take a case variant of its own name, so the clash check must skip the
        // component being renamed.
        EXPECT_NO_THROW(a->SetName("EDIT1")) << "renaming to a case variant of itself";
        EXPECT_NO_THROW(b->SetName(""));
        EXPECT_EQ(form.FindComponent("Edit2"), nullptr) << "a name given up is free";
        auto* c = new TTestControl(&form);
        EXPECT_NO_THROW(c->SetName("")) << "several unnamed components are fine";
        EXPECT_EQ(form.FindComponent("edit1"), a);
        EXPECT_EQ(form.FindComponent(""), nullptr);

        // A component whose name clashes cannot move into another owner.
        TTestForm other(nullptr);
        auto* d = new TTestControl(&other);
        d->SetName("Edit1");
        // A rejected InsertComponent throws and leaves d with its old owner, so a failed move
        // changes neither list.
        EXPECT_THROW(form.InsertComponent(d), EComponentError);
        EXPECT_EQ(d->Owner(), &other);

        // A freed component's name is free again; one that moved in is found.
        a->Free();
        // a was freed just above, so "Edit1" is free again. d, also named "Edit1", can now move
        // in: it is then found under any case and is gone from its old owner.
        EXPECT_EQ(form.FindComponent("Edit1"), nullptr);
        EXPECT_NO_THROW(form.InsertComponent(d));
        EXPECT_EQ(form.FindComponent("EDIT1"), d);
        EXPECT_EQ(other.FindComponent("Edit1"), nullptr);
    }
}

// Records two facts when it is told that Watched is being removed. Clearing Watched afterwards
// means a later opRemove for the same component adds nothing, so the list holds exactly two
// entries.
class TDestroyWatcher : public TComponent {
public:
    using TComponent::TComponent;
    QList<bool> SawDestroying;
    TComponent* Watched = nullptr;

protected:
    void Notification(TComponent* AComponent, TOperation AOperation) override
    {
        // The base handler runs first, so the watcher keeps whatever TComponent does on a
        // notification.
        TComponent::Notification(AComponent, AOperation);
        if (AOperation == TOperation::opRemove && AComponent == Watched) {
            SawDestroying.append(AComponent->IsDestroying());
            // The owned children are still there while the notification runs.
            SawDestroying.append(AComponent->ComponentCount() == 1);
            Watched = nullptr;
        }
    }
};

TEST(Component, DestructionMarksDestroyingBeforeFreeingWhatItOwns)
{
    TDestroyWatcher watcher(nullptr);
    auto* form = new TTestForm(nullptr);
    auto* child = new TTestControl(form);
    QPointer<TTestControl> childRef(child);
    watcher.Watched = form;
    // FreeNotification is what makes the form notify the watcher on destruction, and it sets
    // csFreeNotification in the form's state.
    form->FreeNotification(&watcher);
    EXPECT_TRUE(form->ComponentState().testFlag(TComponent::csFreeNotification));
    form->Free();
    // {true, true} means the form was already marked destroying, and still owned its one child,
    // when the watcher was told.
    EXPECT_EQ(watcher.SawDestroying, (QList<bool>{true, true}));
    EXPECT_TRUE(childRef.isNull()) << "owned components are freed with their owner";
}

TEST(Component, FreeingAChildRemovesItFromItsOwner)
{
    TTestForm form(nullptr);
    auto* a = new TTestControl(&form);
    auto* b = new TTestControl(&form);
    // Freeing a takes it out of form's list, so b moves from index 1 to index 0.
    a->Free();
    ASSERT_EQ(form.ComponentCount(), 1);
    EXPECT_EQ(form.Components(0), b);
    EXPECT_EQ(b->ComponentIndex(), 0);
}

TEST(Component, LoadingRunsLoadedOnEverythingOwned)
{
    TTestForm form(nullptr);
    auto* a = new TTestControl(&form);
    // inner is owned by a, not by the form, so BeginLoading must reach components owned at any
    // depth. EndLoading must clear the flag on all three.
    auto* inner = new TTestControl(a);
    form.BeginLoading();
    EXPECT_TRUE(inner->IsLoading());
    form.EndLoading();
    EXPECT_FALSE(inner->IsLoading());
    EXPECT_FALSE(a->IsLoading());
    EXPECT_FALSE(form.IsLoading());
}

TEST(IdentityHash, UniqueAmongLiveObjectsAndStaleCodesFindNothing)
{
    QList<TObject*> objects;
    QSet<int> codes;
    // 20000 live objects at once. Each code avoids -1 and -2, and the set's size equal to the
    // list's size proves no two codes are the same.
    for (int i = 0; i < 20000; ++i) {
        auto* o = new TPersistent;
        EXPECT_NE(o->HashCode(), -1);
        EXPECT_NE(o->HashCode(), -2);
        codes.insert(o->HashCode());
        objects.append(o);
    }
    EXPECT_EQ(codes.size(), objects.size());
    TObject* first = objects.first();
    const int code = first->HashCode();
    EXPECT_EQ(ObjectByHash(code), first);
    // Freeing first makes its code stale: a lookup by that code must now return nullptr rather
    // than a freed pointer.
    first->Free();
    objects.removeFirst();
    EXPECT_EQ(ObjectByHash(code), nullptr);
    EXPECT_EQ(ObjectByHash(-1), nullptr);
    // The remaining objects are deleted directly rather than through Free.
    qDeleteAll(objects);
}

TEST(IdentityHash, LookupSurvivesInterleavedLifetimesAcrossManyChunks)
{
    // Long-lived objects scattered among short-lived ones: emptied chunks are released while
    // the survivors stay findable, and codes of freed objects never find anything.
    const int before = LiveObjectCount();
    QList<TObject*> kept;
    QList<int> freedCodes;
    for (int round = 0; round < 40; ++round) {
        QList<TObject*> batch;
        for (int i = 0; i < 1000; ++i)
            batch.append(new TPersistent);
        for (int i = 0; i < batch.size(); ++i) {
            // Keeps indices with i % 333 == round % 3. Round 0 keeps 0, 333, 666 and 999 (4
            // objects), rounds 1 and 2 keep 3 each. Over 40 rounds, 14 rounds keep 4 and 26 keep
            // 3, so 134 survive and 39866 are freed, scattered among the survivors.
            if (i % 333 == round % 3) {
                kept.append(batch[i]);
            } else {
                freedCodes.append(batch[i]->HashCode());
                batch[i]->Free();
            }
        }
    }
    // The count is compared with the count before the test, so objects left alive elsewhere do not
    // matter.
    EXPECT_EQ(LiveObjectCount(), before + kept.size());
    for (TObject* o : std::as_const(kept))
        EXPECT_EQ(ObjectByHash(o->HashCode()), o);
    int found = 0;
    for (int code : std::as_const(freedCodes))
        found += ObjectByHash(code) != nullptr;
    EXPECT_EQ(found, 0);

    TWeakRef<TObject> weak(kept.first());
    EXPECT_EQ(weak.data(), kept.first());
    kept.takeFirst()->Free();
    EXPECT_EQ(weak.data(), nullptr);  // answered from the table; the freed object is not read
    qDeleteAll(kept);
    EXPECT_EQ(LiveObjectCount(), before);
}

TEST(IdentityHash, ComponentsBeingDestroyedAreNotReturned)
{
    auto* c = new TTestControl(nullptr);
    const int code = c->HashCode();
    TWeakRef<TComponent> weak(c);
    EXPECT_TRUE(ObjectAlive(c, code));
    // BeforeDestruction alone, with the object not yet deleted, already hides it from
    // ObjectByHash, ObjectAlive and weak references. delete then finishes the job, since c has no
    // owner.
    c->BeforeDestruction();
    EXPECT_EQ(ObjectByHash(code), nullptr);
    EXPECT_FALSE(ObjectAlive(c, code));  // known from the table, without reading the component
    EXPECT_EQ(weak.data(), nullptr);
    delete c;
}

TEST(ClassRegistry, ClassNameAncestryUnitAndCreationByName)
{
    TTestControl c(nullptr);
    EXPECT_EQ(c.ClassName(), "TTestControl");
    QStringList names;
    // ClassAncestry runs from the class itself up to TObject. The unit name is the one given when
    // TTestControl was registered.
    for (TClass k : ClassAncestry(c.ClassType()))
        names.append(ClassNameOf(k));
    EXPECT_EQ(names, (QStringList{"TTestControl", "TComponent", "TPersistent", "TObject"}));
    EXPECT_EQ(c.UnitName(), "tests.rtl");
    EXPECT_EQ(c.InstanceSize(), int(sizeof(TTestControl)));

    TTestForm owner(nullptr);
    // Creation by name passes the owner on, so made is owned by owner and is freed with it when
    // the scope ends.
    TObject* made = CreateObjectByClassName("TTestControl", &owner);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->ClassName(), "TTestControl");
    EXPECT_EQ(qobject_cast<TComponent*>(made)->Owner(), &owner);
    // An unregistered name throws EClassNotFound rather than returning nullptr.
    EXPECT_THROW(CreateObjectByClassName("TNoSuchClass"), EClassNotFound);
}

TEST(Events, BoundHandlerIsInvokedAndNamed)
{
    TTestForm form(nullptr);
    auto* b = new TTestControl(&form);
    EXPECT_FALSE(b->OnClick().Assigned());
    // MakeMethod binds the form's invokable ButtonClick by name. The handler name is the class
    // name and method name joined by a dot.
    b->SetOnClick(MakeMethod(&form, "ButtonClick"));
    EXPECT_EQ(b->OnClick().HandlerName(), "TTestForm.ButtonClick");
    b->Click();
    EXPECT_EQ(form.Clicks, 1);
    EXPECT_EQ(form.LastSender, b);
    // An unknown method name fails when binding, not later when the event fires.
    EXPECT_THROW(MakeMethod(&form, "NoSuchHandler"), EPropertyError);
}

// Every change of the lines is told to a view as the rows it touches: a copy kept up to date
// from the notices alone always equals the list.
TEST(Strings, RowNoticesDescribeEveryChangeExactly)
{
    TStrings s;
    QStringList shadow;
    // pending rises on each before-notice and falls on each after-notice, so zero means every
    // before-notice was paired with an after-notice.
    int pending = 0;
    QStringList kinds;
    s.OnRowsChange = [&](TStrings::TRowsChange AKind, int AFirst, int ALast, bool ABefore) {
        pending += ABefore ? 1 : -1;
        // The shadow is updated only on the after-notice, when s.List() already holds the new rows
        // the insert and data cases copy from.
        if (ABefore)
            return;
        switch (AKind) {
        case TStrings::TRowsChange::Insert:
            for (int i = AFirst; i <= ALast; ++i)
                shadow.insert(i, s.List().at(i));
            kinds << "insert";
            break;
        case TStrings::TRowsChange::Remove:
            shadow.remove(AFirst, ALast - AFirst + 1);
            kinds << "remove";
            break;
        case TStrings::TRowsChange::Data:
            for (int i = AFirst; i <= ALast; ++i)
                shadow[i] = s.List().at(i);
            kinds << "data";
            break;
        case TStrings::TRowsChange::Reset:
            shadow = s.List();
            kinds << "reset";
            break;
        }
    };
    auto check = [&](const char* AStep) {
        EXPECT_EQ(shadow, s.List()) << AStep;
        EXPECT_EQ(pending, 0) << AStep;
    };
    // Add, Insert and InsertStrings each give one insert notice; InsertStrings gives one notice
    // even though it adds two rows.
    s.Add("b");
    s.Insert(0, "a");
    s.InsertStrings(1, {"x", "y"});
    check("inserts");
    s.SetStrings(1, "X");
    s.Delete(2);
    s.DeleteRange(0, 2);
    check("changes and removals");
    // Changes inside BeginUpdate and EndUpdate are still reported one by one: the expected kinds
    // end with two inserts, not one reset.
    s.BeginUpdate();
    s.InsertStrings(0, {"n1", "n2", "n3"});
    s.Add("tail");
    s.EndUpdate();
    check("inside an update");
    EXPECT_EQ(kinds, (QStringList{"insert", "insert", "insert", "data", "remove", "remove", "insert", "insert"}));
    s.SetText("c\nb\na");
    check("replaced");
    // Sorting reorders the rows, and the check confirms the shadow followed from the notices
    // alone.
    s.SetSorted(true);
    EXPECT_EQ(s.List(), (QStringList{"a", "b", "c"}));
    check("sorted");
    kinds.clear();
    s.Add("bb");
    s.SetStrings(0, "zz");
    check("sorted changes");
    EXPECT_EQ(kinds, (QStringList{"insert", "data", "reset"})) << "a change that moves a line resets";
    // Clear must leave the shadow empty as well.
    s.Clear();
    check("cleared");
}

TEST(Strings, SortedCaseInsensitiveWithoutDuplicatesAndLineBreaks)
{
    TStrings s;
    s.SetSorted(true);
    s.SetDuplicates(TStrings::dupIgnore);
    s.Add("beta");
    s.Add("Alpha");
    // With dupIgnore, "ALPHA" is dropped as a case-insensitive duplicate and the first spelling,
    // "Alpha", stays.
    s.Add("ALPHA");
    s.Add("gamma");
    EXPECT_EQ(s.List(), (QStringList{"Alpha", "beta", "gamma"}));
    EXPECT_EQ(s.IndexOf("BETA"), 1);
    // Text ends every line, the last one included, with CR LF.
    EXPECT_EQ(s.Text(), "Alpha\r\nbeta\r\ngamma\r\n");

    TStrings t;
    // SetText accepts CR LF, LF and a lone CR as line breaks.
    t.SetText("a\r\nb\nc\rd");
    EXPECT_EQ(t.List(), (QStringList{"a", "b", "c", "d"}));
    t.SetText("Database=:memory:\r\nDriverID=SQLite\r\n");
    EXPECT_EQ(t.Values("database"), ":memory:");
    // Values finds the name "database" regardless of case, and the trailing CR LF adds no empty
    // third line.
    EXPECT_EQ(t.Count(), 2);
}

}  // namespace
