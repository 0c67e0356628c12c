#include "repo_fixtures.h"

#include "inspector/repository/repository.h"
#include "inspector/session/session.h"
#include "platform/ui/stdctrls.h"

#include "common/kestrin_test.h"
#include "common/log_capture.h"

#include <QTemporaryDir>

namespace {

// Sessions go to a temporary folder of the test's own.
class RepositoryTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QByteArray oldTmp = qgetenv("TMPDIR");
    TKestrinPlugins holder;
    QStringList seen;
    TForm* form = nullptr;
    TPanel* panel = nullptr;
    TButton* button = nullptr;
    TDataModule* dm = nullptr;
    TForm* inspector = nullptr;

    void SetUp() override
    {
        qputenv("TMPDIR", tmp.path().toUtf8());
        form = new TForm(Application());
        form->SetName("frmMain");
        form->SetBounds(0, 0, 200, 120);
        panel = new TPanel(form);
        panel->SetName("Panel1");
        panel->SetParent(form);
        button = new TButton(form);
        button->SetName("Button1");
        button->SetParent(panel);
        dm = new TDataModule(Application());
        dm->SetName("dmMain");
        new TComponent(dm);
        inspector = new TForm(Application());
        inspector->SetName("ZKKestrinToolForm");
    }
    void TearDown() override
    {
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
    holder.AddTransform(new TFxTransform(&TComponent::staticMetaObject, &seen));
    LogCapture log;
    TZKSRepository repo(&holder);
    QStringList keys;
    for (auto* r : repo.Roots())
        keys.append(r->DisplayName());
    EXPECT_EQ(keys, (QStringList{"frmMain", "dmMain"}));
    EXPECT_EQ(repo.RootByName("ZKKestrinToolForm"), nullptr);
    EXPECT_EQ(log.Matching("Repo::ReloadModel, Form list count = "), QStringList{"Repo::ReloadModel, Form list count = 1"});
    EXPECT_TRUE(log.Lines().contains("Model loaded successfully"));
    // The session's own first step, then the two of the load.
    EXPECT_EQ(StepTexts(repo.Session()),
              (QStringList{"Session started", "Repository Loaded and Transformed", "Session Started @frmMain"}));
    auto* shot = qobject_cast<TZKSSessionScreenShot*>(repo.Session()->Step(repo.Session()->StepCount() - 1));
    ASSERT_NE(shot, nullptr);
    EXPECT_FALSE(repo.Session()->BitmapByGuid(shot->BitmapGuid())->isNull()) << "the screenshot is in the session";

    // Every reference of both roots and the application went through the transform.
    EXPECT_EQ(repo.AppRef()->Tools().size(), 1);
    EXPECT_EQ(repo.RootByName("frmMain")->Hashes().Value(button->HashCode())->Tools().size(), 1);
    EXPECT_EQ(repo.AppRef()->AppName(), repo.Session()->ApplicationName());

    // A full reload adds the two steps again.
    repo.ReloadRepository();
    EXPECT_EQ(repo.Session()->StepCount(), 5);
}

TEST_F(RepositoryTest, ATransformThatRaisesOnOneComponentStillReachesItsChildren)
{
    auto* failing = new TFxTransform(&TPanel::staticMetaObject, &seen, "panel");
    failing->Fail = true;
    holder.AddTransform(failing);
    holder.AddTransform(new TFxTransform(&TButton::staticMetaObject, &seen, "button"));
    LogCapture log;
    TZKSRepository repo(&holder);
    EXPECT_TRUE(log.Lines().contains("Transform for TPanelFailed"));
    EXPECT_TRUE(seen.contains("button")) << "the panel's child was still transformed";
}

TEST_F(RepositoryTest, ReloadingOneDataModuleRootReplacesIt)
{
    TZKSRepository repo(&holder);
    TZKSRepoRoot* old = repo.RootByName("dmMain");
    QPointer<TZKSRepoRoot> oldRef(old);
    TZKSRepoRoot* fresh = repo.ReloadRepoRoot(old);
    EXPECT_TRUE(oldRef.isNull()) << "the old root is freed";
    EXPECT_NE(fresh, nullptr);
    EXPECT_TRUE(qobject_cast<TZKSRepoDataModule*>(fresh));
    EXPECT_EQ(repo.RootByName("dmMain"), fresh);
    EXPECT_EQ(fresh->AppComponent(), dm);
    EXPECT_EQ(repo.RootCount(), 2);
    EXPECT_EQ(repo.Session()->StepCount(), 3) << "a single-root reload records no step";
}

TEST_F(RepositoryTest, ScreenListScreenShotAndUnnamedForms)
{
    auto* unnamed = new TForm(Application());
    {
        TZKSRepository repo(&holder);
        const QStringList screens = repo.ScreenList();
        EXPECT_EQ(screens, (QStringList{"frmMain", "<FONT color=\"#800000\">TForm</FONT>"}));
        const TGUID g = repo.ScreenShot("frmMain");
        EXPECT_FALSE(repo.Session()->BitmapByGuid(g)->isNull());
        const int steps = repo.Session()->StepCount();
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

TEST_F(RepositoryTest, DuplicateRootNamesFailTheConstruction)
{
    // A form with the data module's name, under another owner.
    auto* clash = new TForm(nullptr);
    clash->SetName("dmMain");
    LogCapture log;
    try {
        TZKSRepository repo(&holder);
        ADD_FAILURE() << "constructed";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Could not create repository");
    }
    EXPECT_EQ(log.Matching("Repository failed: "), QStringList{"Repository failed: Duplicates not allowed"});
    clash->Free();
}

TEST_F(RepositoryTest, NoRootAtAllStillGivesTheApplicationItsTools)
{
    // Only the inspector window is left, and it is filtered out.
    form->Free();
    form = nullptr;
    dm->Free();
    dm = nullptr;
    holder.AddTransform(new TFxTransform(&TObject::staticMetaObject, &seen));
    TZKSRepository repo(&holder);
    EXPECT_EQ(repo.RootCount(), 0);
    EXPECT_EQ(repo.AppRef()->Tools().size(), 1);
    EXPECT_TRUE(repo.ScreenList().isEmpty());
}

}  // namespace
