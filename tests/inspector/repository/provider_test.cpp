/*
 * Tests the support provider and its roots against a small host built with the platform's form,
 * frame and data-module classes. SmallHost builds a form with a panel, a nested pair of frames and
 * a data module. The tests then check which components each root lists and under which parent.
 * They also show that building a root in slices gives the same result as building it at once, and
 * they cover filtering the inspector's window, sorting forms by display, screenshot size bounds
 * and the active and focused answers. LogCapture records log lines, so some tests also assert on
 * what was logged and in what order.
 */
#include "inspector/repository/supportprovider.h"
#include "inspector/session/sessionlimits.h"
#include "platform/ui/stdctrls.h"

#include "common/kestrin_test.h"
#include "common/log_capture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>

#include <functional>

namespace {

// A form with a panel and a button, a frame holding a second frame, and a data module.
struct SmallHost {
    TForm* Form;
    TPanel* Panel;
    TButton* Button;
    TFrame* Outer;
    TFrame* Inner;
    TButton* InnerButton;
    TDataModule* DM;
    TComponent* Conn;

    // The form owns Panel1, an unnamed button parented to the panel, and Outer1. Outer1 owns
    // Inner1, which owns Button1. The data module dm1 owns Conn1.
    SmallHost()
    {
        Form = new TForm(Application());
        Form->SetName("frmMain");
        Form->SetBounds(0, 0, 320, 240);
        Panel = new TPanel(Form);
        Panel->SetName("Panel1");
        Panel->SetParent(Form);
        Button = new TButton(Form);
        Button->SetParent(Panel);
        Outer = new TFrame(Form);
        Outer->SetName("Outer1");
        Outer->SetParent(Form);
        Inner = new TFrame(Outer);
        Inner->SetName("Inner1");
        Inner->SetParent(Outer);
        InnerButton = new TButton(Inner);
        InnerButton->SetName("Button1");
        InnerButton->SetParent(Inner);
        DM = new TDataModule(Application());
        DM->SetName("dm1");
        Conn = new TComponent(DM);
        Conn->SetName("Conn1");
    }
    // Frees the two top-level owners the host made.
    ~SmallHost()
    {
        Form->Free();
        DM->Free();
    }
};

TEST(Provider, FormRootHoldsFramesAtAnyDepthOuterFirst)
{
    SmallHost host;
    LogCapture log;
    TZKSRepoForm root(host.Form);
    EXPECT_EQ(root.DisplayName(), "frmMain");
    // Five references in all: Panel1, the unnamed button, Outer1, Inner1 and Button1.
    EXPECT_TRUE(root.Hashes().ContainsKey(host.InnerButton->HashCode())) << "a frame's frame is expanded";
    EXPECT_TRUE(root.Hashes().ContainsKey(host.Inner->HashCode()));
    // The outer frame is expanded first. Each frame owns exactly one component: Outer1 owns
    // Inner1, and Inner1 owns Button1.
    EXPECT_EQ(log.Matching("Expanding Frame: "),
              (QStringList{"Expanding Frame: Outer1 comp count = 1", "Expanding Frame: Inner1 comp count = 1"}));
    EXPECT_EQ(log.Matching("RepoForm::TreeComps: Hashes loaded with count= "),
              QStringList{"RepoForm::TreeComps: Hashes loaded with count= 5"});
    // The button inside the inner frame hangs under the inner frame.
    TZKSupportRepoCompRef* inner = root.Hashes().Value(host.Inner->HashCode());
    ASSERT_EQ(inner->ItemCount(), 1);
    EXPECT_EQ(inner->Items().first()->AppCompPath(), "frmMain|Outer1|Inner1|Button1");
}

// Everything a pass over a root reads: each reference's path, level and built parent, and the
// tree under the root.
QStringList RootShape(TZKSRepoRoot& ARoot)
{
    // Lists each reference's path, level and built parent hash, then the tree below the root, with
    // one dash per level of depth. Two roots compare equal only if all of these match.
    QStringList shape;
    for (TZKSupportRepoCompRef* r : ARoot.Hashes().Values())
        shape << r->AppCompPath() + " " + QString::number(r->AppCompLevel()) + " " + QString::number(r->BuiltParentHash());
    std::function<void(TZKSRepoBase*, int)> tree = [&](TZKSRepoBase* ANode, int ADepth) {
        for (TZKSupportRepoCompRef* c : ANode->Items()) {
            shape << QString(ADepth, u'-') + c->AppCompPath();
            tree(c, ADepth + 1);
        }
    };
    tree(&ARoot, 0);
    return shape;
}

// Builds a root a slice at a time, each slice given an expired deadline (the fewest components a
// slice lists); ABetween runs after the first slice. Returns the number of slices.
int BuildInSlices(TZKSRepoRoot& ARoot, const std::function<void()>& ABetween = {})
{
    // Counts BuildSome calls. ABetween runs once, after the first call that returns false; if the
    // first call finishes the build, the result is 1 and ABetween never runs.
    int slices = 1;
    while (!ARoot.BuildSome(QDeadlineTimer(0))) {
        if (slices++ == 1 && ABetween)
            ABetween();
    }
    return slices;
}

TEST(Provider, AFormRootBuiltInSlicesIsTheRootBuiltAtOnce)
{
    SmallHost host;
    // Enough components for many slices, some after the frames.
    for (int i = 0; i < 150; ++i) {
        // Odd i is owned by the form and parented to Panel1; even i is owned by Outer1 and
        // parented to it. That gives 75 extra components in each place.
        auto* b = new TButton(i % 2 ? static_cast<TComponent*>(host.Form) : host.Outer);
        b->SetName(QStringLiteral("Extra%1").arg(i));
        b->SetParent(i % 2 ? static_cast<TFmxObject*>(host.Panel) : host.Outer);
    }
    LogCapture log;
    TZKSRepoForm atOnce(host.Form);
    // The build done in one go logs the lines that the sliced build must repeat exactly.
    const QStringList expectedLines = log.Lines();
    log.Clear();

    TZKSRepoForm sliced(host.Form, TZKSBuildInSlices{});
    EXPECT_EQ(sliced.Hashes().Count(), 0) << "the constructor lists nothing";
    EXPECT_GT(BuildInSlices(sliced), 3);
    EXPECT_EQ(log.Lines(), expectedLines) << "the same log lines in the same order";
    EXPECT_EQ(RootShape(sliced), RootShape(atOnce));
    // Another call on a finished root does no work and reports that the root is built.
    EXPECT_TRUE(sliced.BuildSome(QDeadlineTimer(0))) << "a built root stays built";
}

// Components freed by the host between two slices: one already listed stays as a stale
// reference (as after any build), one not yet listed is left out, a frame freed with its
// components takes them out; nothing freed is ever read.
TEST(Provider, AFormRootBuiltInSlicesLeavesOutWhatTheHostFreesMeanwhile)
{
    SmallHost host;
    QList<TButton*> buttons;
    for (int i = 0; i < 120; ++i) {
        auto* b = new TButton(host.Form);
        b->SetName(QStringLiteral("B%1").arg(i));
        b->SetParent(host.Panel);
        buttons << b;
    }
    auto* late = new TFrame(host.Form);
    late->SetName("Late");
    late->SetParent(host.Form);
    new TButton(late);
    TZKSRepoForm root(host.Form, TZKSBuildInSlices{});
    // Read before anything is freed, so the hash can still be looked up after B0 is gone.
    const int listedFirst = buttons.first()->HashCode();
    const int slices = BuildInSlices(root, [&] {
        ASSERT_TRUE(root.Hashes().ContainsKey(listedFirst));
        buttons.first()->Free();
        for (int i = 60; i < 120; ++i)
            buttons.at(i)->Free();
        late->Free();  // not listed yet: it comes after the buttons
    });
    // More than two slices means the host freed components while the build was still under way.
    EXPECT_GT(slices, 2);
    // Panel1, the unnamed button, the two frames and the inner one's button, B0..B59 (B0 stale).
    EXPECT_EQ(root.Hashes().Count(), 65);
    TZKSupportRepoCompRef* stale = root.Hashes().Value(listedFirst);
    ASSERT_NE(stale, nullptr);
    EXPECT_EQ(stale->AppComponent(), nullptr);
    EXPECT_EQ(stale->AppCompPath(), "frmMain|Panel1|B0");
    TZKSupportRepoCompRef* panel = root.Hashes().Value(host.Panel->HashCode());
    ASSERT_NE(panel, nullptr);
    // The 61 are the unnamed button plus B0..B59; B0's reference stays under the panel even though
    // B0 is stale.
    EXPECT_EQ(panel->ItemCount(), 61) << "the tree holds every reference made, under its parent";
}

TEST(Provider, DataModuleRootAndComponentsBeingDestroyed)
{
    SmallHost host;
    auto* dying = new TComponent(host.DM);
    // A component already inside BeforeDestruction is skipped, so only Conn1 is listed.
    dying->BeforeDestruction();
    TZKSRepoDataModule root(host.DM);
    EXPECT_EQ(root.Hashes().Count(), 1) << "a component in the middle of destruction is not listed";
    ASSERT_EQ(root.ItemCount(), 1);
    EXPECT_EQ(root.Items().first()->AppCompPath(), "dm1|Conn1");
    // Deleted by hand at the end, because it was left part-way through destruction.
    delete dying;
}

TEST(Provider, InspectorWindowIsFilteredByItsExactName)
{
    SmallHost host;
    auto* inspector = new TForm(Application());
    inspector->SetName("ZKKestrinToolForm");
    // Names are unique without regard to case among one owner's components: another owner.
    auto* lookalike = new TForm(nullptr);
    lookalike->SetName("zkKestrinToolForm");
    TZKSProvider provider;
    LogCapture log;

    // The caller owns the returned roots and deletes them below.
    const QList<TZKSRepoForm*> forms = provider.ListForms();
    QStringList names;
    for (auto* f : forms)
        names.append(f->DisplayName());
    EXPECT_TRUE(names.contains("frmMain"));
    EXPECT_TRUE(names.contains("zkKestrinToolForm"));
    EXPECT_FALSE(names.contains("ZKKestrinToolForm"));
    qDeleteAll(forms);
    // Listing the forms logs the filtered inspector window exactly once.
    EXPECT_EQ(log.Matching("Form filtered =").size(), 1);

    log.Clear();
    const QList<TComponent*> roots = provider.ListRootComps();
    // Data modules come first among the root components, and the inspector's window is left out.
    EXPECT_EQ(roots.first(), host.DM) << "data modules first";
    EXPECT_FALSE(roots.contains(inspector));
    EXPECT_EQ(log.Matching("Form filtered ="), QStringList{"Form filtered =ZKKestrinToolForm"});

    log.Clear();
    TZKSScreenInfo info;
    // Building screen info also runs the filter, and it logs the same line.
    EXPECT_EQ(log.Matching("Form filtered ="), QStringList{"Form filtered =ZKKestrinToolForm"});
    const QList<TZKSRepoDataModule*> dms = provider.ListDataModules();
    ASSERT_EQ(dms.size(), 1);
    EXPECT_EQ(dms.first()->DisplayName(), "dm1");
    qDeleteAll(dms);
    inspector->Free();
    lookalike->Free();
}

TEST(Provider, FormsByDisplayWithTwoDisplays)
{
    // Two displays. The second starts at logical x 1000 and has scale 2, so its physical rectangle
    // is twice the logical one.
    Screen()->SetDisplayProvider([] {
        TDisplay a;
        a.Index = 0;
        a.Primary = true;
        a.Bounds = a.PhysicalBounds = a.PhysicalWorkArea = a.WorkArea = QRect(0, 0, 1000, 800);
        TDisplay b = a;
        b.Index = 1;
        b.Primary = false;
        b.Bounds = b.WorkArea = QRect(1000, 0, 1000, 800);
        b.PhysicalBounds = b.PhysicalWorkArea = QRect(2000, 0, 2000, 1600);
        b.Scale = 2;
        return QList<TDisplay>{a, b};
    });
    QList<TForm*> forms;
    // The left edges 1100 and 1500 fall on display 1 (x 1000..2000) and 10 falls on display 0.
    // Each form is named after its list index.
    const int lefts[] = {1100, 10, 1500};
    const char* names[] = {"fA", "fB", "fC"};
    for (int i = 0; i < 3; ++i) {
        auto* f = new TForm(Application());
        f->SetName(names[i]);
        f->SetBounds(lefts[i], 10, 200, 100);
        forms.append(f);
    }
    {
        TZKSScreenInfo info;
        ASSERT_EQ(info.DisplayInfo().size(), 2);
        QList<TZKSFormInfo*> on1;
        QList<TZKSFormInfo*> on0;
        // FormsByDisplay returns the count and fills the list in form creation order, which puts
        // fA before fC.
        EXPECT_EQ(info.FormsByDisplay(info.DisplayInfo().value(1), on1), 2);
        EXPECT_EQ(info.FormsByDisplay(info.DisplayInfo().value(0), on0), 1);
        EXPECT_EQ(on1.at(0)->FormName(), "fA:TForm");
        EXPECT_EQ(on1.at(1)->FormName(), "fC:TForm");
        EXPECT_EQ(on0.at(0)->FormName(), "fB:TForm");
        // Width reports the logical 1000, not the physical 2000.
        EXPECT_EQ(info.DisplayInfo().value(1)->Width(), 1000);
        EXPECT_FALSE(info.DisplayInfo().value(1)->Primary());
        EXPECT_EQ(info.ToJSON(), R"({"$type":"TZKSScreenInfo"})");
    }
    for (auto* f : forms)
        f->Free();
    // Restores the default display source for later tests.
    Screen()->SetDisplayProvider(nullptr);
}

// A form given absurd sizes through a property is pictured within the session reader's bounds,
// keeping its proportions, instead of taking gigabytes of the host's memory.
TEST(Provider, ScreenshotOfAHugeFormStaysWithinTheReadersPictureBounds)
{
    const TZKSReadLimits limits;
    struct Case { int W, H; float Scale; };
    for (const Case c : {Case{1024, 780, 1}, Case{1024, 780, 2}, Case{30000, 480, 1}, Case{30000, 30000, 1},
                         Case{16000, 16000, 2}, Case{1, 30000, 1}}) {
        const double s = ScreenShotScale(c.W, c.H, c.Scale);
        const qint64 w = qMax(1, qRound(c.W * s));
        const qint64 h = qMax(1, qRound(c.H * s));
        EXPECT_LE(w * h, limits.MaxPicturePixels) << c.W << "x" << c.H;
        EXPECT_LE(qMax(w, h), limits.MaxPictureSide) << c.W << "x" << c.H;
        // A picture that fits the limits at the screen's scale keeps that scale. One that does not
        // fit must be scaled down only as far as needed: its pixel count stays above half the
        // limit, or its longest side comes within two pixels of the side limit.
        if (qint64(c.W) * c.H * c.Scale * c.Scale <= limits.MaxPicturePixels && c.W * c.Scale < limits.MaxPictureSide
            && c.H * c.Scale < limits.MaxPictureSide)
            EXPECT_EQ(s, c.Scale) << "a picture within the bounds keeps the screen's scale";
        else
            EXPECT_TRUE(w * h > limits.MaxPicturePixels / 2 || qMax(w, h) >= limits.MaxPictureSide - 2)
                << c.W << "x" << c.H << " scaled down further than needed";
    }

    SmallHost host;
    // A 30000 by 20000 client area is beyond the limits; the picture must shrink while keeping the
    // 1.5 ratio.
    host.Form->SetClientWidth(30000);
    host.Form->SetClientHeight(20000);
    TZKSRepoForm root(host.Form);
    const QImage shot = root.ScreenShot();
    ASSERT_FALSE(shot.isNull());
    EXPECT_LE(qint64(shot.width()) * shot.height(), limits.MaxPicturePixels);
    EXPECT_NEAR(double(shot.width()) / shot.height(), 1.5, 0.01);
}

TEST(Provider, ScreenshotIsTheFormAtTheScreensScaleAndEncodesAsPNG)
{
    SmallHost host;
    host.Form->Show();
    TZKSRepoForm root(host.Form);
    const QImage shot = root.ScreenShot();
    const double scale = Screen()->Scale();
    // Each side is the client size times the screen scale, rounded.
    EXPECT_EQ(shot.width(), qRound(host.Form->ClientWidth() * scale));
    EXPECT_EQ(shot.height(), qRound(host.Form->ClientHeight() * scale));
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    EXPECT_TRUE(shot.save(&buf, "PNG"));
    // Checks that the saved bytes start with the PNG file signature.
    EXPECT_TRUE(png.startsWith("\x89PNG"));
    host.Form->Hide();

    TZKSProvider provider;
    EXPECT_FALSE(provider.ExecutablePath().isEmpty());
    EXPECT_EQ(provider.ApplicationName(), QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    // The working directory comes back without a trailing separator.
    EXPECT_FALSE(provider.WorkingDirectory().endsWith('/'));
    EXPECT_EQ(provider.AppComp(), Application());
}

TEST(Provider, ActiveAndFocusedAnswers)
{
    SmallHost host;
    TZKSRepoForm root(host.Form);
    // Whether the form already has an active control depends on the environment, so the throw is
    // checked only when it has none.
    if (!root.HasActive()) {
        EXPECT_THROW(root.ActiveHash(), Exception);
    }
    host.Form->SetActiveControl(host.Button);
    ASSERT_TRUE(root.HasActive());
    // After SetActiveControl, the active hash is the button's.
    EXPECT_EQ(root.ActiveHash(), host.Button->HashCode());
    if (!root.HasFocused()) {
        try {
            // With nothing in focus, FocusedHash throws rather than returning a value; reaching
            // the next line is a failure.
            root.FocusedHash();
            ADD_FAILURE();
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "NO object in focus");
        }
    }
}

}  // namespace
