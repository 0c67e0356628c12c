// A program's own Qt widgets and objects in the repository, beside the platform's forms.
#include "repo_fixtures.h"

#include "inspector/repository/qtobjects.h"
#include "inspector/repository/repository.h"
#include "inspector/session/session.h"
#include "inspector/session/sessionprivacy.h"
#include "platform/data/sqlclient.h"
#include "platform/ui/stdctrls.h"

#include "common/kestrin_test.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>

namespace {

// Builds two windows for each test: a platform form "frmMain" and a plain QMainWindow "PlainMain".
// PlainMain's central widget holds a named button, two unnamed edits and two labels whose names
// contain a space and a dot. A model has the window as its parent. TMPDIR points at a temporary
// directory for the test and is put back in TearDown.
class PlainObjectsTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    // Read when the fixture is constructed, before SetUp changes TMPDIR, so TearDown can restore
    // the value the process started with.
    QByteArray oldTmp = qgetenv("TMPDIR");
    TKestrinPlugins holder;
    QStringList seen;
    TForm* form = nullptr;
    std::unique_ptr<QMainWindow> main;
    QWidget* central = nullptr;
    QPushButton* ok = nullptr;
    QLineEdit* edit1 = nullptr;
    QLineEdit* edit2 = nullptr;
    QStandardItemModel* model = nullptr;

    void SetUp() override
    {
        qputenv("TMPDIR", tmp.path().toUtf8());
        form = new TForm(Application());
        form->SetName("frmMain");
        form->SetBounds(0, 0, 200, 120);
        main = std::make_unique<QMainWindow>();
        main->setObjectName("PlainMain");
        main->resize(240, 160);
        central = new QWidget(main.get());
        central->setObjectName("central");
        main->setCentralWidget(central);
        auto* layout = new QVBoxLayout(central);
        ok = new QPushButton("OK", central);
        ok->setObjectName("okButton");
        edit1 = new QLineEdit(central);
        edit2 = new QLineEdit(central);
        auto* label1 = new QLabel("one", central);
        label1->setObjectName("my label");
        auto* label2 = new QLabel("two", central);
        label2->setObjectName("my.label");
        for (QWidget* w : {static_cast<QWidget*>(ok), static_cast<QWidget*>(edit1), static_cast<QWidget*>(edit2),
                           static_cast<QWidget*>(label1), static_cast<QWidget*>(label2)})
            layout->addWidget(w);
        model = new QStandardItemModel(2, 2, main.get());
        model->setObjectName("people");
    }
    void TearDown() override
    {
        // Destroys the plain window and everything parented to it, then frees the form.
        main.reset();
        form->Free();
        qputenv("TMPDIR", oldTmp);
    }
    // Finds an object's reference through its mirror's hash. It returns null when the object has
    // no mirror or no root is given, so a test can assert on the result instead of crashing.
    static TZKSupportRepoCompRef* RefOf(TZKSRepoRoot* ARoot, const QObject* AObject)
    {
        TZKSQtMirror* m = TZKSQtMirrors::MirrorOf(AObject);
        return m && ARoot ? ARoot->Hashes().Value(m->HashCode()) : nullptr;
    }
};

TEST_F(PlainObjectsTest, PlainWindowsAreScreensAfterTheFormsWithTheirObjectsAsComponents)
{
    holder.AddTransform(new TFxTransform(&QWidget::staticMetaObject, &seen, "widget"));
    // A widget marked as the inspector's own is never a root either, so only the two windows
    // appear below.
    QMenu popup;  // a pop-up window: never a screen
    auto own = std::make_unique<QWidget>();
    TZKSQtMirrors::MarkOwn(own.get());
    TZKSRepository repo(&holder);
    QStringList keys;
    for (auto* r : repo.Roots())
        keys.append(r->DisplayName());
    // Platform forms come before plain windows, both in the roots and in the screen list.
    EXPECT_EQ(keys, (QStringList{"frmMain", "PlainMain"}));
    EXPECT_EQ(repo.ScreenList(), (QStringList{"frmMain", "PlainMain"}));

    auto* root = qobject_cast<TZKSRepoForm*>(repo.RootByName("PlainMain"));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Form(), nullptr);
    EXPECT_EQ(root->Window(), main.get());
    EXPECT_EQ(root->AppCompClassName(), "QMainWindow");
    EXPECT_EQ(root->AppCompPath(), "QApplication|PlainMain");

    // Names: the object's name, made a component name; unnamed ones by class and number.
    const struct {
        const QObject* Object;
        const char* Path;
        const char* Class;
    } cases[] = {
        {central, "PlainMain|central", "QWidget"},
        {ok, "PlainMain|central|okButton", "QPushButton"},
        {edit1, "PlainMain|central|QLineEdit1", "QLineEdit"},
        {edit2, "PlainMain|central|QLineEdit2", "QLineEdit"},
        {central->findChild<QLabel*>("my label"), "PlainMain|central|my_label", "QLabel"},
        {central->findChild<QLabel*>("my.label"), "PlainMain|central|my_label_2", "QLabel"},
        {central->layout(), "PlainMain|central|QVBoxLayout1", "QVBoxLayout"},
        {model, "PlainMain|people", "QStandardItemModel"},
    };
    for (const auto& c : cases) {
        TZKSupportRepoCompRef* ref = RefOf(root, c.Object);
        ASSERT_NE(ref, nullptr) << c.Path;
        EXPECT_EQ(ref->AppCompPath(), c.Path);
        EXPECT_EQ(ref->AppCompClassName(), c.Class) << c.Path;
        EXPECT_EQ(InspectedObject(ref->AppComponent()), c.Object) << c.Path;
    }
    // The tree follows the objects' parents, in their order.
    TZKSupportRepoCompRef* centralRef = RefOf(root, central);
    ASSERT_TRUE(root->Items().contains(centralRef));
    QStringList children;
    for (auto* r : centralRef->Items())
        children.append(r->AppCompDisplayName());
    // The layout is listed first because it was created in central before any of the widgets.
    EXPECT_EQ(children, (QStringList{"QVBoxLayout1", "okButton", "QLineEdit1", "QLineEdit2", "my_label", "my_label_2"}));
    // Transforms see the objects' own classes: every widget, not the model.
    EXPECT_EQ(RefOf(root, ok)->Tools().size(), 1);
    EXPECT_EQ(RefOf(root, model)->Tools().size(), 0);
    EXPECT_EQ(seen.size(), 7);  // the window, central, the button, the edits and the labels

    // The screenshot is the window as it paints.
    const TGUID g = repo.ScreenShot("PlainMain");
    const QImage* shot = repo.Session()->BitmapByGuid(g);
    ASSERT_NE(shot, nullptr);
    // The picture is taken at the window's own size and must match, pixel for pixel, what the
    // window paints when grabbed.
    EXPECT_EQ(shot->size(), main->size());
    EXPECT_EQ(shot->convertToFormat(QImage::Format_RGB32), main->grab().toImage().convertToFormat(QImage::Format_RGB32));
}

TEST_F(PlainObjectsTest, ObjectsMadeAndDestroyedBehindTheInspectorsBack)
{
    TZKSRepository repo(&holder);
    auto* root = repo.RootByName("PlainMain");
    TZKSupportRepoCompRef* okRef = RefOf(root, ok);
    ASSERT_NE(okRef, nullptr);
    // Kept so the later check can show that a new button with the same name gets a different hash.
    const int okHash = okRef->AppCompHash();
    TZKSupportRepoCompRef* centralRef = RefOf(root, central);

    // Destroyed: its reference answers as having no component, its parent's still works.
    delete ok;
    ok = nullptr;
    // After the object is deleted, the reference reports no component and a hash of -1, but it
    // still reports its class name.
    EXPECT_EQ(okRef->AppComponent(), nullptr);
    EXPECT_EQ(okRef->AppCompHash(), -1);
    EXPECT_EQ(okRef->AppCompClassName(), "QPushButton");
    EXPECT_NE(centralRef->AppComponent(), nullptr);

    // A window destroyed with all it holds.
    auto second = std::make_unique<QWidget>();
    second->setObjectName("Second");
    new QLineEdit(second.get());
    // A reload is needed before the later window becomes a root. The edit is the root's first
    // item.
    repo.ReloadRepository();
    ASSERT_NE(repo.RootByName("Second"), nullptr);
    TZKSupportRepoCompRef* secondEdit = repo.RootByName("Second")->Items().value(0);
    ASSERT_NE(secondEdit, nullptr);
    second.reset();
    EXPECT_EQ(secondEdit->AppComponent(), nullptr);
    // Destroying the window empties both its own reference and the references of everything in it,
    // with no reload.
    EXPECT_EQ(repo.RootByName("Second")->AppComponent(), nullptr);

    repo.ReloadRepository();
    // Only the next reload removes the root of a window that no longer exists.
    EXPECT_EQ(repo.RootByName("Second"), nullptr);

    // Reloaded: the gone ones are gone, new ones are in, the others keep their identity.
    auto* fresh = new QPushButton("New", central);
    fresh->setObjectName("okButton");
    auto* root2 = repo.ReloadRepoRoot(repo.RootByName("PlainMain"));
    ASSERT_NE(RefOf(root2, fresh), nullptr);
    // Reusing the name "okButton" gives the same path but a new identity. central keeps the hash
    // its mirror already had.
    EXPECT_NE(RefOf(root2, fresh)->AppCompHash(), okHash);
    EXPECT_EQ(RefOf(root2, fresh)->AppCompPath(), "PlainMain|central|okButton");
    EXPECT_EQ(RefOf(root2, central)->AppCompHash(), TZKSQtMirrors::MirrorOf(central)->HashCode());
    EXPECT_EQ(RefOf(root2, edit1)->AppCompPath(), "PlainMain|central|QLineEdit1");

    // Moved to another parent: its path follows; moved out of every window: it leaves.
    edit2->setParent(main.get());
    QObject stray;
    ASSERT_NE(TZKSQtMirrors::MirrorOf(model), nullptr);
    model->setParent(&stray);
    root2 = repo.ReloadRepoRoot(root2);
    EXPECT_EQ(TZKSQtMirrors::MirrorOf(model), nullptr);
    ASSERT_NE(RefOf(root2, edit2), nullptr);
    EXPECT_EQ(RefOf(root2, edit2)->AppCompPath().section('|', 0, 0), "PlainMain");
    EXPECT_EQ(RefOf(root2, edit2)->AppCompPath().count('|'), 1);
}

TEST_F(PlainObjectsTest, WindowsAndFormsMadeLaterAreAddedAsRootsOnRequest)
{
    TZKSRepository repo(&holder);
    const int roots = repo.RootCount();
    // Right after construction the repository has no roots to add.
    EXPECT_TRUE(repo.AddNewRoots().isEmpty()) << "nothing new";
    auto later = std::make_unique<QWidget>();
    later->setObjectName("Later");
    new QPushButton("Go", later.get());
    auto* laterForm = new TForm(Application());
    laterForm->SetName("frmLater");
    QStringList added;
    for (TZKSRepoRoot* r : repo.AddNewRoots())
        added.append(r->DisplayName());
    // New roots come back in the same order as at construction: forms first, then plain windows.
    EXPECT_EQ(added, (QStringList{"frmLater", "Later"}));
    EXPECT_EQ(repo.RootCount(), roots + 2);
    ASSERT_NE(repo.RootByName("Later"), nullptr);
    EXPECT_EQ(repo.RootByName("Later")->Items().size(), 1);
    // Roots that were already added are not returned again.
    EXPECT_TRUE(repo.AddNewRoots().isEmpty());
    laterForm->Free();
}

TEST_F(PlainObjectsTest, TheActiveWidgetAndTheMirrorsLifetime)
{
    // Counted before the repository exists, to show at the end that its mirrors and other objects
    // are all released.
    const int before = LiveObjectCount();
    {
        TZKSRepository repo(&holder);
        auto* root = qobject_cast<TZKSRepoForm*>(repo.RootByName("PlainMain"));
        ASSERT_NE(root, nullptr);
        EXPECT_NE(TZKSQtMirrors::MirrorOf(ok), nullptr);

        // The active widget is the one that has or last had the focus in the window.
        main->show();
        QApplication::setActiveWindow(main.get());
        edit2->setFocus();
        // Events are processed so the focus change reaches the window before the active widget is
        // read.
        QCoreApplication::processEvents();
        ASSERT_TRUE(root->HasActive());
        EXPECT_EQ(root->ActiveHash(), TZKSQtMirrors::MirrorOf(edit2)->HashCode());
    }
    // The mirrors go with the last repository.
    EXPECT_EQ(TZKSQtMirrors::MirrorOf(ok), nullptr);
    EXPECT_EQ(LiveObjectCount(), before);
}

TEST_F(PlainObjectsTest, APlainObjectsTextIsPrivateWhereItsObjectIs)
{
    // A password echo mode is what makes edit1 private. edit2 is left as a normal edit to compare
    // against.
    edit1->setEchoMode(QLineEdit::Password);
    edit1->setText("secret");
    TZKSRepository repo(&holder);
    // The mirror answers for its object: a password edit, a class marked private.
    EXPECT_TRUE(ZKPrivacy::IsPrivate(TZKSQtMirrors::MirrorOf(edit1)));
    EXPECT_FALSE(ZKPrivacy::IsPrivate(TZKSQtMirrors::MirrorOf(edit2)));
    QLabel* label = central->findChild<QLabel*>("my label");
    EXPECT_FALSE(ZKPrivacy::IsPrivate(TZKSQtMirrors::MirrorOf(label)));
    ZKPrivacy::MarkClassPrivate("QLabel");
    EXPECT_TRUE(ZKPrivacy::IsPrivate(TZKSQtMirrors::MirrorOf(label)));
    // Unmarking the class restores the global privacy state for later tests.
    ZKPrivacy::MarkClassPrivate("QLabel", false);

    // The window's picture hides the password edit.
    main->show();
    QCoreApplication::processEvents();
    const QImage* shot = repo.Session()->BitmapByGuid(repo.ScreenShot("PlainMain"));
    ASSERT_NE(shot, nullptr);
    const QPoint at = edit1->mapTo(main.get(), edit1->rect().center());
    // The centre of the password edit is filled with the mask colour in the picture; the normal
    // edit's centre is not.
    EXPECT_EQ(shot->pixel(at), ZKPrivacy::MaskFill);
    const QPoint other = edit2->mapTo(main.get(), edit2->rect().center());
    EXPECT_NE(shot->pixel(other), ZKPrivacy::MaskFill);
}

// A program's QSqlDatabase connections: a root of their own, each connection's driver under it;
// an SQLite file gets the inspector's own connection to it, for the database tools.
TEST_F(PlainObjectsTest, SqlConnectionsAreARootWithAnOwnConnectionToEachSqliteFile)
{
    // Fails with a message naming the needed Qt driver package when the SQLite plugin is absent.
    ASSERT_TRUE(QSqlDatabase::isDriverAvailable("QSQLITE")) << "Qt's SQLite driver (libqt6sql6-sqlite, scripts/setup)";
    const QString file = tmp.filePath("people.db");
    {
        // The connection name "people db" contains a space, which the repository shows as
        // "people_db".
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "people db");
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("create table person(name text)"));
        ASSERT_TRUE(q.exec("insert into person values('Ana')"));
        QSqlDatabase memory = QSqlDatabase::addDatabase("QSQLITE", "scratch");
        memory.setDatabaseName(":memory:");
        // The handles go out of scope when this block ends, but Qt keeps both connections open
        // under their names. No handle is left in use when they are removed later.
        ASSERT_TRUE(memory.open());
    }
    {
        TZKSRepository repo(&holder);
        TZKSRepoRoot* root = repo.RootByName("SqlConnections");
        ASSERT_NE(root, nullptr);
        EXPECT_TRUE(qobject_cast<TZKSRepoDataModule*>(root));
        QStringList names;
        for (auto* r : root->Items())
            names.append(r->AppCompDisplayName() + ":" + r->AppCompClassName());
        // Each connection is listed by its name and its driver's class, in the order the
        // connections were added.
        EXPECT_EQ(names, (QStringList{"people_db:QSQLiteDriver", "scratch:QSQLiteDriver"}));

        // The file's connection: the inspector's own, open on the same file, seeing its rows.
        TZKSupportRepoCompRef* people = root->Items().at(0);
        ASSERT_EQ(people->Items().size(), 1);
        auto* conn = qobject_cast<TFDConnection*>(people->Items().at(0)->AppComponent());
        ASSERT_NE(conn, nullptr);
        EXPECT_EQ(people->AppCompPath(), "SqlConnections|people_db");
        EXPECT_TRUE(conn->Connected());
        // The inspector's own connection reads the row inserted through the program's connection,
        // so both are open on the same file.
        EXPECT_EQ(conn->ExecSQLScalar("select name from person").toString(), "Ana");
        // An in-memory database is the program's alone: no connection of the inspector's.
        EXPECT_TRUE(root->Items().at(1)->Items().isEmpty());

        // A connection the program removes leaves, with the inspector's connection to it.
        QPointer<TFDConnection> guard(conn);
        // Once the program removes its connections, the inspector's connection to the file is
        // destroyed at once, before any reload.
        QSqlDatabase::removeDatabase("scratch");
        QSqlDatabase::removeDatabase("people db");
        EXPECT_TRUE(guard.isNull());
        repo.ReloadRepository();
        // The reload drops the root, because no connections are left.
        EXPECT_EQ(repo.RootByName("SqlConnections"), nullptr);
    }
}

}  // namespace
