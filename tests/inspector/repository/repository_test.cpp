/*
 * Tests TZKSRepository against real platform forms, panels, buttons and data modules: loading
 * roots, running transforms, recording session steps and screenshots, reloading single roots and
 * building the model in time slices. The fixture points TMPDIR at a temporary folder of its own,
 * so session files land there. It then builds frmMain holding Panel1 and Button1, the data module
 * dmMain with one unnamed component, and a window named ZKKestrinToolForm, all owned by the
 * application. TearDown frees whatever a test has not freed itself, which is why tests that free
 * the form or the data module set the pointer to null.
 */
#include "repo_fixtures.h"

#include "inspector/repository/repository.h"
#include "inspector/session/sessionprivacy.h"
#include "inspector/session/session.h"
#include "inspector/session/sessionstore.h"
#include "inspector/session/zkzip.h"
#include "platform/ui/stdctrls.h"

#include "common/kestrin_test.h"
#include "common/log_capture.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

namespace {

// Sessions go to a temporary folder of the test's own.
class RepositoryTest : public ::testing::Test {
protected:
    // The temporary folder lives for the whole test and is removed when the fixture is destroyed.
    QTemporaryDir tmp;
    // Read when the fixture is constructed, before SetUp changes it, so that TearDown can restore
    // it.
    QByteArray oldTmp = qgetenv("TMPDIR");
    TKestrinPlugins holder;
    QStringList seen;
    TForm* form = nullptr;
    TPanel* panel = nullptr;
    TButton* button = nullptr;
    TDataModule* dm = nullptr;
    // The window named ZKKestrinToolForm is expected to be left out of every root list.
    TForm* inspector = nullptr;

    void SetUp() override
    {
        // This must come before any repository is constructed, so that its session is written
        // under the temporary folder.
        qputenv("TMPDIR", tmp.path().toUtf8());
        form = new TForm(Application());
        form->SetName("frmMain");
        form->SetBounds(0, 0, 200, 120);
        panel = new TPanel(form);
        panel->SetName("Panel1");
        // SetParent sets the visual parent only; the owner stays the form.
        panel->SetParent(form);
        button = new TButton(form);
        button->SetName("Button1");
        button->SetParent(panel);
        dm = new TDataModule(Application());
        dm->SetName("dmMain");
        // An unnamed component, so that the data module's root has a child to list.
        new TComponent(dm);
        inspector = new TForm(Application());
        inspector->SetName("ZKKestrinToolForm");
    }
    void TearDown() override
    {
        // The inspector window is always freed; the form and data module only while their pointers
        // are still set.
        inspector->Free();
        if (form)
            form->Free();
        if (dm)
            dm->Free();
        qputenv("TMPDIR", oldTmp);
    }
    QStringList StepTexts(TZKSSession* ASession)
    {
        QStringList texts;
        for (int i = 0; i < ASession->StepCount(); ++i) {
            // Steps that are not log steps become empty strings, so the list keeps the same length
            // as StepCount.
            auto* s = qobject_cast<TZKSSessionStepLog*>(ASession->Step(i));
            QString t = s ? s->StepMessage() : QString();
            if (auto* shot = qobject_cast<TZKSSessionScreenShot*>(s))
                t += " @" + shot->FormName();
            texts.append(t);
        }
        return texts;
    }
};

TEST_F(RepositoryTest, LoadsFormsThenDataModulesWithoutTheInspectorWindow)
{
    // A transform on TComponent reaches every component of every root.
    holder.AddTransform(new TFxTransform(&TComponent::staticMetaObject, &seen));
    LogCapture log;
    // Constructed this way, the repository loads the model at once.
    TZKSRepository repo(&holder);
    QStringList keys;
    for (auto* r : repo.Roots())
        keys.append(r->DisplayName());
    // Forms come before data modules, and the inspector window is filtered out.
    EXPECT_EQ(keys, (QStringList{"frmMain", "dmMain"}));
    EXPECT_EQ(repo.RootByName("ZKKestrinToolForm"), nullptr);
    // Only one form is counted, because the inspector window is excluded.
    EXPECT_EQ(log.Matching("Repo::ReloadModel, Form list count = "), QStringList{"Repo::ReloadModel, Form list count = 1"});
    EXPECT_TRUE(log.Lines().contains("Model loaded successfully"));
    // The session's own first step, then the two of the load.
    EXPECT_EQ(StepTexts(repo.Session()),
              (QStringList{"Session started", "Repository Loaded and Transformed", "Session Started @frmMain"}));
    // The last step is the screenshot taken of frmMain during the load.
    auto* shot = qobject_cast<TZKSSessionScreenShot*>(repo.Session()->Step(repo.Session()->StepCount() - 1));
    ASSERT_NE(shot, nullptr);
    EXPECT_FALSE(repo.Session()->BitmapByGuid(shot->BitmapGuid())->isNull()) << "the screenshot is in the session";

    // Every reference of both roots and the application went through the transform.
    EXPECT_EQ(repo.AppRef()->Tools().size(), 1);
    EXPECT_EQ(repo.RootByName("frmMain")->Hashes().Value(button->HashCode())->Tools().size(), 1);
    EXPECT_EQ(repo.AppRef()->AppName(), repo.Session()->ApplicationName());

    // A full reload adds the two steps again.
    repo.ReloadRepository();
    // The count goes from 3 to 5: a reload repeats the two load steps but not the session's
    // opening step.
    EXPECT_EQ(repo.Session()->StepCount(), 5);
}

TEST_F(RepositoryTest, ATransformThatRaisesOnOneComponentStillReachesItsChildren)
{
    // The panel's transform throws while the button's transform targets the panel's child.
    auto* failing = new TFxTransform(&TPanel::staticMetaObject, &seen, "panel");
    failing->Fail = true;
    holder.AddTransform(failing);
    holder.AddTransform(new TFxTransform(&TButton::staticMetaObject, &seen, "button"));
    LogCapture log;
    TZKSRepository repo(&holder);
    // The failure is only logged, and the load carries on to the children.
    EXPECT_TRUE(log.Lines().contains("Transform for TPanelFailed"));
    EXPECT_TRUE(seen.contains("button")) << "the panel's child was still transformed";
}

TEST_F(RepositoryTest, ReloadingOneDataModuleRootReplacesIt)
{
    TZKSRepository repo(&holder);
    TZKSRepoRoot* old = repo.RootByName("dmMain");
    QPointer<TZKSRepoRoot> oldRef(old);
    // The old root is freed and replaced by a new data-module root for the same component.
    TZKSRepoRoot* fresh = repo.ReloadRepoRoot(old);
    EXPECT_TRUE(oldRef.isNull()) << "the old root is freed";
    EXPECT_NE(fresh, nullptr);
    EXPECT_TRUE(qobject_cast<TZKSRepoDataModule*>(fresh));
    EXPECT_EQ(repo.RootByName("dmMain"), fresh);
    EXPECT_EQ(fresh->AppComponent(), dm);
    EXPECT_EQ(repo.RootCount(), 2);
    // The step count is still the 3 recorded by the initial load.
    EXPECT_EQ(repo.Session()->StepCount(), 3) << "a single-root reload records no step";
}

TEST_F(RepositoryTest, ScreenListScreenShotAndUnnamedForms)
{
    // The unnamed form is created before the repository and freed only after the repository's
    // scope has ended.
    auto* unnamed = new TForm(Application());
    {
        TZKSRepository repo(&holder);
        const QStringList screens = repo.ScreenList();
        // The unnamed form is listed under its class name inside the markup.
        EXPECT_EQ(screens, (QStringList{"frmMain", "<FONT color=\"#800000\">TForm</FONT>"}));
        const TGUID g = repo.ScreenShot("frmMain");
        EXPECT_FALSE(repo.Session()->BitmapByGuid(g)->isNull());
        const int steps = repo.Session()->StepCount();
        // The unnamed form's display string, a data-module name and an unknown name are all
        // refused with the same message.
        for (const QString& bad : {screens.at(1), QString("dmMain"), QString("nope")}) {
            try {
                repo.ScreenShot(bad);
                ADD_FAILURE() << bad;
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), "Form not found");
            }
        }
        EXPECT_EQ(repo.Session()->StepCount(), steps) << "ScreenShot adds no step";
    }
    unnamed->Free();
}

TEST_F(RepositoryTest, AFormScreenshotIsStoredAgainOnlyWhileItsPixelsStayTheSame)
{
    // Each screenshot as the file holds it (the cache bypassed), against the form as it is.
    button->SetText("Button1");
    TZKSRepository repo(&holder);
    // Flushes the bitmaps, then reads the PNG entry straight out of the session file, so that what
    // is compared is what was written.
    auto stored = [&](const TGUID& AGuid) {
        repo.Session()->SessionStore()->FlushBitmaps();
        QFile file(repo.Session()->SessionPath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        TZKZipReader zip(&file);
        return zip.Read(TZKSupSessionStore::BitmapEntryName(AGuid));
    };
    auto* root = qobject_cast<TZKSRepoForm*>(repo.RootByName("frmMain"));
    ASSERT_NE(root, nullptr);
    const QByteArray first = stored(repo.ScreenShot("frmMain"));
    // Two screenshots with nothing changed in between store the same bytes.
    EXPECT_EQ(stored(repo.ScreenShot("frmMain")), first);
    // Changes of a single pixel's worth, then back to the first picture.
    const struct {
        const char* Change;
        std::function<void()> Apply;
    } cases[] = {
        {"button moved by one pixel", [&] { button->SetPosition(button->Position()->X() + 1, button->Position()->Y()); }},
        {"button caption", [&] { button->SetText("Button1."); }},
        {"back as it was", [&] { button->SetText("Button1"); button->SetPosition(button->Position()->X() - 1, button->Position()->Y()); }},
    };
    // Each case must store bytes different from the previous picture, and those bytes must decode
    // to exactly what a fresh ScreenShot of the root gives now.
    QByteArray previous = first;
    for (const auto& c : cases) {
        c.Apply();
        const QImage now = root->ScreenShot();
        const QByteArray png = stored(repo.ScreenShot("frmMain"));
        EXPECT_NE(png, previous) << c.Change;
        EXPECT_TRUE(QImage::fromData(png, "PNG").convertToFormat(now.format()) == now) << c.Change;
        previous = png;
    }
    // Once every change is undone, the stored bytes match the first picture again.
    EXPECT_EQ(previous, first);
}

// A shown form is painted again only when it may have changed since its last picture; whatever
// the change, the stored picture is the form as it is.
TEST_F(RepositoryTest, AShownFormIsPaintedAgainOnlyWhenItMayHaveChanged)
{
    button->SetText("Button1");
    form->Show();
    // Processing events after Show lets the window be exposed before the repository is built.
    QCoreApplication::processEvents();
    TZKSRepository repo(&holder);
    // Paint events reaching the form's window while a screenshot is taken: none when the last
    // picture is stored again.
    struct TPaintCount : QObject {
        // The number of paint events seen since the last reset.
        int Count = 0;
        bool eventFilter(QObject*, QEvent* AEvent) override
        {
            // Adds 1 for each paint event and returns false, so the widget still receives the
            // event.
            Count += AEvent->type() == QEvent::Paint;
            return false;
        }
    } paints;
    form->Widget()->installEventFilter(&paints);
    // Resets the count, takes a screenshot, reports how many paints it caused and returns the
    // stored image.
    auto shot = [&](int& APaints) {
        paints.Count = 0;
        const TGUID guid = repo.ScreenShot("frmMain");
        APaints = paints.Count;
        return *repo.Session()->BitmapByGuid(guid);
    };
    auto* root = qobject_cast<TZKSRepoForm*>(repo.RootByName("frmMain"));
    ASSERT_NE(root, nullptr);
    int painted = 0;
    QImage previous = shot(painted);
    EXPECT_EQ(shot(painted), previous);
    // Repeating the shot of an unchanged, exposed form causes no paint at all.
    EXPECT_EQ(painted, 0) << "an untouched form is not painted again";
    // Marks changed since the last picture: painted again under the new marks.
    ZKPrivacy::MarkPrivate(button);
    // Marking the button private after the last picture changes what is captured.
    EXPECT_NE(shot(painted), previous) << "a control marked private since is filled";
    // Unmarking it brings back the earlier picture.
    ZKPrivacy::MarkPrivate(button, false);
    EXPECT_EQ(shot(painted), previous) << "and shows again once unmarked";

    // Each change must give a new picture equal to a direct ScreenShot of the root, even when
    // repaints are held back.
    const struct {
        const char* Change;
        std::function<void()> Apply;
    } cases[] = {
        {"caption", [&] { button->SetText("Button1."); }},
        {"font size", [&] { button->TextSettings()->Font()->SetSize(button->TextSettings()->Font()->Size() + 3); }},
        {"moved", [&] { button->SetPosition(button->Position()->X() + 1, button->Position()->Y()); }},
        {"changed with updates off in the panel",
         [&] {
             // With updates disabled in the panel, the change still has to appear in the picture.
             panel->Widget()->setUpdatesEnabled(false);
             button->SetText("Quiet");
         }},
        {"changed while hidden",
         [&] {
             // Updates are turned back on, then the form is hidden, and a change made while it is
             // hidden must still be captured.
             panel->Widget()->setUpdatesEnabled(true);
             form->Hide();
             button->SetText("Hidden");
         }},
    };
    for (const auto& c : cases) {
        c.Apply();
        const QImage now = shot(painted);
        EXPECT_NE(now, previous) << c.Change;
        EXPECT_EQ(now, root->ScreenShot()) << c.Change;
        previous = now;
    }
    // The filter is removed before the paints object goes out of scope.
    form->Widget()->removeEventFilter(&paints);
}

// A window shown but not exposed yet holds its widgets' repaint requests back: every picture of
// it is painted, and shows the form as it is.
TEST_F(RepositoryTest, AFormShownButNotExposedIsAlwaysPaintedAgain)
{
    button->SetText("Button1");
    form->Show();  // no event processed: not exposed
    TZKSRepository repo(&holder);
    auto* root = qobject_cast<TZKSRepoForm*>(repo.RootByName("frmMain"));
    ASSERT_NE(root, nullptr);
    // The first picture is taken while the window is still unexposed.
    QImage previous = *repo.Session()->BitmapByGuid(repo.ScreenShot("frmMain"));
    const std::function<void()> changes[] = {
        [&] { button->SetText("Button1."); },
        [&] { button->TextSettings()->Font()->SetSize(button->TextSettings()->Font()->Size() + 3); },
    };
    // After each change, the stored picture differs from the last one and matches the form as it
    // is now.
    for (const auto& change : changes) {
        change();
        const QImage now = *repo.Session()->BitmapByGuid(repo.ScreenShot("frmMain"));
        EXPECT_NE(now, previous);
        EXPECT_EQ(now, root->ScreenShot());
        previous = now;
    }
}

TEST_F(RepositoryTest, DuplicateAndBlankRootNamesEachGetARootOfTheirOwn)
{
    // A form with the data module's name (under another owner), and two unnamed forms.
    auto* clash = new TForm(nullptr);
    // This form has no owner but carries the data module's name.
    clash->SetName("dmMain");
    auto* blank1 = new TForm(nullptr);
    auto* blank2 = new TForm(nullptr);
    {
        LogCapture log;
        TZKSRepository repo(&holder);
        QList<TComponent*> components;
        for (TZKSRepoRoot* r : repo.Roots())
            components.append(r->AppComponent());
        // Expected order: the owned form, then the three ownerless forms in creation order, then
        // the data module.
        EXPECT_EQ(components, (QList<TComponent*>{form, clash, blank1, blank2, dm})) << "every form and the data module";
        // Forms are loaded first, so the form takes the plain key and the data module is pushed to
        // the "~2" suffix.
        EXPECT_EQ(repo.RootByName("dmMain")->AppComponent(), clash) << "forms come first";
        EXPECT_EQ(repo.RootByName("dmMain~2")->AppComponent(), dm);
        // The second unnamed form gets the same suffix treatment as a duplicate name.
        EXPECT_EQ(repo.RootByName("~2")->AppComponent(), blank2);
        EXPECT_TRUE(log.Lines().contains("Duplicate root name \"dmMain\" kept under the key \"dmMain~2\""));
        EXPECT_TRUE(log.Matching("Repository failed: ").isEmpty());
        EXPECT_TRUE(StepTexts(repo.Session()).contains("Repository Loaded and Transformed"));

        // Reloading a root held under a second key replaces that root only, in its place.
        QPointer<TZKSRepoRoot> old(repo.RootByName("dmMain~2"));
        QPointer<TZKSRepoRoot> first(repo.RootByName("dmMain"));
        // Only the root under the suffixed key is replaced; the root under the plain key survives.
        TZKSRepoRoot* fresh = repo.ReloadRepoRoot(old);
        EXPECT_TRUE(old.isNull());
        EXPECT_FALSE(first.isNull());
        EXPECT_EQ(repo.RootByName("dmMain~2"), fresh);
        // The new root takes the old one's place, which was last in the list because the data
        // module loads last.
        EXPECT_EQ(repo.Roots().last(), fresh);
        EXPECT_EQ(repo.RootCount(), 5);
    }
    blank2->Free();
    blank1->Free();
    clash->Free();
}

TEST_F(RepositoryTest, ReloadingARootWhoseFormIsGoneChangesNothing)
{
    TZKSRepository repo(&holder);
    TZKSRepoRoot* root = repo.RootByName("frmMain");
    // The root now points at a freed form. The pointer is cleared so that TearDown skips it.
    form->Free();
    form = nullptr;
    try {
        // The reload throws and leaves the existing root held, not freed.
        repo.ReloadRepoRoot(root);
        ADD_FAILURE() << "reloaded";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Unknown repo root on reload");
    }
    EXPECT_EQ(repo.RootByName("frmMain"), root) << "the root is still held, not freed";
    EXPECT_EQ(repo.RootCount(), 2);
}

TEST_F(RepositoryTest, NoRootAtAllStillGivesTheApplicationItsTools)
{
    // Only the inspector window is left, and it is filtered out.
    form->Free();
    form = nullptr;
    dm->Free();
    dm = nullptr;
    // The TObject transform still reaches the application reference when no root exists.
    holder.AddTransform(new TFxTransform(&TObject::staticMetaObject, &seen));
    TZKSRepository repo(&holder);
    EXPECT_EQ(repo.RootCount(), 0);
    EXPECT_EQ(repo.AppRef()->Tools().size(), 1);
    EXPECT_TRUE(repo.ScreenList().isEmpty());
}

// The model built a slice at a time (an expired deadline each time: the fewest components per
// slice) is the model built at once: roots, references, transforms, steps and log lines.
TEST_F(RepositoryTest, AModelBuiltInSlicesIsTheModelBuiltAtOnce)
{
    // Enough extra components that building the roots takes many slices.
    for (int i = 0; i < 100; ++i) {
        auto* b = new TButton(form);
        b->SetName(QStringLiteral("B%1").arg(i));
        b->SetParent(panel);
    }
    for (int i = 0; i < 40; ++i)
        new TComponent(dm);
    // Takes the log from "Dictionary ready" through "Model loaded successfully", inclusive. If
    // either line is missing it returns a marker, so the comparison fails visibly.
    auto modelLines = [](const QStringList& ALines) {
        const qsizetype from = ALines.indexOf("Repo::ReloadModel, Dictionary ready ");
        const qsizetype to = ALines.indexOf("Model loaded successfully");
        return from >= 0 && to > from ? ALines.mid(from, to - from + 1) : QStringList{"<model lines missing>"};
    };
    // One line per reference for each root, giving its path, tool count and child count.
    auto shape = [](TZKSRepository& ARepo) {
        QStringList s;
        for (TZKSRepoRoot* r : ARepo.Roots())
            for (TZKSupportRepoCompRef* ref : r->Hashes().Values())
                s << ref->AppCompPath() + " tools " + QString::number(ref->Tools().size()) + " children "
                         + QString::number(ref->ItemCount());
        return s;
    };
    LogCapture log;
    QStringList expectedLines, expectedShape, expectedSteps;
    {
        holder.AddTransform(new TFxTransform(&TComponent::staticMetaObject, &seen));  // a repository takes it
        TZKSRepository atOnce(&holder);
        expectedLines = modelLines(log.Lines());
        expectedShape = shape(atOnce);
        expectedSteps = StepTexts(atOnce.Session());
    }
    log.Clear();
    // Each repository takes the holder's transforms, so the sliced build needs a transform of its
    // own.
    holder.AddTransform(new TFxTransform(&TComponent::staticMetaObject, &seen));
    TZKSRepository sliced(&holder, false, true);
    // Built with these arguments, the repository has no roots yet until LoadModelSome is called.
    EXPECT_EQ(sliced.RootCount(), 0);
    int slices = 1;
    // LoadModelSome returns true once the load has finished. Giving it an already expired deadline
    // each time makes every slice as small as possible.
    while (!sliced.LoadModelSome(QDeadlineTimer(0)))
        ++slices;
    // The load has to be spread over more than five slices to count as sliced.
    EXPECT_GT(slices, 5);
    EXPECT_EQ(modelLines(log.Lines()), expectedLines);
    EXPECT_EQ(shape(sliced), expectedShape);
    EXPECT_EQ(StepTexts(sliced.Session()), expectedSteps);
    // Calling again after the load has finished reports done and records no further step.
    EXPECT_TRUE(sliced.LoadModelSome(QDeadlineTimer(0)));
    EXPECT_EQ(sliced.Session()->StepCount(), expectedSteps.size()) << "a finished load does nothing more";
}

// A form the host frees while its root is being built is no root of the model; a reload during a
// load builds the whole model at once and ends the load.
TEST_F(RepositoryTest, AFormFreedWhileTheModelIsBuiltInSlicesIsLeftOut)
{
    // Unnamed buttons so that the form's root cannot be finished in a single slice.
    for (int i = 0; i < 100; ++i)
        new TButton(form);
    {
        TZKSRepository repo(&holder, false, true);
        // The first slice leaves the load unfinished.
        ASSERT_FALSE(repo.LoadModelSome(QDeadlineTimer(0)));
        // The form is freed partway through the load, and the pointer is cleared so TearDown skips
        // it.
        form->Free();
        form = nullptr;
        while (!repo.LoadModelSome(QDeadlineTimer(0))) {
        }
        QStringList keys;
        for (auto* r : repo.Roots())
            keys.append(r->DisplayName());
        // Only the data module's root remains, and no form is left to list as a screen.
        EXPECT_EQ(keys, QStringList{"dmMain"});
        EXPECT_TRUE(repo.ScreenList().isEmpty());
    }
    TZKSRepository repo(&holder, false, true);
    ASSERT_FALSE(repo.LoadModelSome(QDeadlineTimer(0)));
    // A full reload during a sliced load builds the rest at once. Only dmMain is found, because
    // the form is gone.
    repo.ReloadRepository();
    EXPECT_EQ(repo.RootCount(), 1);
    // Afterwards, LoadModelSome reports the load as finished and adds no root.
    EXPECT_TRUE(repo.LoadModelSome(QDeadlineTimer(0)));
    EXPECT_EQ(repo.RootCount(), 1);
}

}  // namespace
