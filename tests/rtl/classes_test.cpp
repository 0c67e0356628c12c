#include "rtl_fixtures.h"

#include "common/kestrin_test.h"

#include <QSet>

namespace {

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
    form->Free();
}

TEST(Component, NamesAreCheckedAmongTheOwnersComponents)
{
    TTestForm form(nullptr);
    auto* a = new TTestControl(&form);
    a->SetName("Edit1");
    auto* b = new TTestControl(&form);
    EXPECT_THROW(b->SetName("edit1"), EComponentError) << "unique without regard to case";
    EXPECT_THROW(b->SetName("1abc"), EComponentError);
    EXPECT_THROW(b->SetName("a b"), EComponentError);
    EXPECT_NO_THROW(b->SetName("Edit2"));
    EXPECT_NO_THROW(a->SetName("EDIT1")) << "renaming to a case variant of itself";
    EXPECT_NO_THROW(b->SetName(""));
    auto* c = new TTestControl(&form);
    EXPECT_NO_THROW(c->SetName("")) << "several unnamed components are fine";
    EXPECT_EQ(form.FindComponent("edit1"), a);

    // A component whose name clashes cannot move into another owner.
    TTestForm other(nullptr);
    auto* d = new TTestControl(&other);
    d->SetName("Edit1");
    EXPECT_THROW(form.InsertComponent(d), EComponentError);
    EXPECT_EQ(d->Owner(), &other);
}

class TDestroyWatcher : public TComponent {
public:
    using TComponent::TComponent;
    QList<bool> SawDestroying;
    TComponent* Watched = nullptr;

protected:
    void Notification(TComponent* AComponent, TOperation AOperation) override
    {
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
    form->FreeNotification(&watcher);
    EXPECT_TRUE(form->ComponentState().testFlag(TComponent::csFreeNotification));
    form->Free();
    EXPECT_EQ(watcher.SawDestroying, (QList<bool>{true, true}));
    EXPECT_TRUE(childRef.isNull()) << "owned components are freed with their owner";
}

TEST(Component, FreeingAChildRemovesItFromItsOwner)
{
    TTestForm form(nullptr);
    auto* a = new TTestControl(&form);
    auto* b = new TTestControl(&form);
    a->Free();
    ASSERT_EQ(form.ComponentCount(), 1);
    EXPECT_EQ(form.Components(0), b);
    EXPECT_EQ(b->ComponentIndex(), 0);
}

TEST(Component, LoadingRunsLoadedOnEverythingOwned)
{
    TTestForm form(nullptr);
    auto* a = new TTestControl(&form);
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
    first->Free();
    objects.removeFirst();
    EXPECT_EQ(ObjectByHash(code), nullptr);
    EXPECT_EQ(ObjectByHash(-1), nullptr);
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
            if (i % 333 == round % 3) {
                kept.append(batch[i]);
            } else {
                freedCodes.append(batch[i]->HashCode());
                batch[i]->Free();
            }
        }
    }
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
    for (TClass k : ClassAncestry(c.ClassType()))
        names.append(ClassNameOf(k));
    EXPECT_EQ(names, (QStringList{"TTestControl", "TComponent", "TPersistent", "TObject"}));
    EXPECT_EQ(c.UnitName(), "tests.rtl");
    EXPECT_EQ(c.InstanceSize(), int(sizeof(TTestControl)));

    TTestForm owner(nullptr);
    TObject* made = CreateObjectByClassName("TTestControl", &owner);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->ClassName(), "TTestControl");
    EXPECT_EQ(qobject_cast<TComponent*>(made)->Owner(), &owner);
    EXPECT_THROW(CreateObjectByClassName("TNoSuchClass"), EClassNotFound);
}

TEST(Events, BoundHandlerIsInvokedAndNamed)
{
    TTestForm form(nullptr);
    auto* b = new TTestControl(&form);
    EXPECT_FALSE(b->OnClick().Assigned());
    b->SetOnClick(MakeMethod(&form, "ButtonClick"));
    EXPECT_EQ(b->OnClick().HandlerName(), "TTestForm.ButtonClick");
    b->Click();
    EXPECT_EQ(form.Clicks, 1);
    EXPECT_EQ(form.LastSender, b);
    EXPECT_THROW(MakeMethod(&form, "NoSuchHandler"), EPropertyError);
}

TEST(Strings, SortedCaseInsensitiveWithoutDuplicatesAndLineBreaks)
{
    TStrings s;
    s.SetSorted(true);
    s.SetDuplicates(TStrings::dupIgnore);
    s.Add("beta");
    s.Add("Alpha");
    s.Add("ALPHA");
    s.Add("gamma");
    EXPECT_EQ(s.List(), (QStringList{"Alpha", "beta", "gamma"}));
    EXPECT_EQ(s.IndexOf("BETA"), 1);
    EXPECT_EQ(s.Text(), "Alpha\r\nbeta\r\ngamma\r\n");

    TStrings t;
    t.SetText("a\r\nb\nc\rd");
    EXPECT_EQ(t.List(), (QStringList{"a", "b", "c", "d"}));
    t.SetText("Database=:memory:\r\nDriverID=SQLite\r\n");
    EXPECT_EQ(t.Values("database"), ":memory:");
    EXPECT_EQ(t.Count(), 2);
}

}  // namespace
