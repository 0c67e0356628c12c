#include "inspector/session/session.h"

#include "session_test_util.h"

#include "platform/rtl/json.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

class SessionTest : public SessionTempTest {
protected:
    QString VamoDir() const { return TempPath() + "/VAMO"; }
    QStringList StoreFiles() const { return QDir(VamoDir()).entryList(QDir::Files); }
};

std::unique_ptr<QImage> Picture(QRgb AColor, int AWidth = 16, int AHeight = 12)
{
    auto img = std::make_unique<QImage>(AWidth, AHeight, QImage::Format_ARGB32);
    img->fill(AColor);
    return img;
}

TEST_F(SessionTest, NewSessionStartsWithAnInMemoryStepAndItsInfoEntries)
{
    auto session = std::make_unique<TZKSSession>(QStringLiteral("vamo_app"));
    ASSERT_EQ(session->StepCount(), 1);
    EXPECT_EQ(qobject_cast<TZKSSessionStepLog*>(session->Step(0))->StepMessage(), "Session started");
    EXPECT_EQ(session->AppInfo()->AppName(), "vamo_app");
    const QString expectedName = "PLV.vamo_app." + FormatDateTime("yyyy-mm-dd_hh-nn-ss", session->StartTime()) + ".vamoinsp";
    EXPECT_EQ(session->SessionPath(), VamoDir() + "/" + expectedName);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(VamoDir()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    session->AppInfo()->SetAppPath(QStringLiteral("/usr/bin/vamo_app"));
    session->SaveAppInfo();
    session->AddStep(QStringLiteral("first"), false);
    session->AddScreenShot(QStringLiteral("frmMain"), Picture(qRgb(200, 0, 0)), true, QStringLiteral("after load"));
    session->SessionStore()->FlushBitmaps();  // the bitmap is encoded on a worker thread
    EXPECT_EQ(EntryNames(session->SessionPath()).mid(0, 6),
              (QStringList{"sessioninfo.json", "buildinfo.json", "osinfo.json", "pathinfo.json", "timeinfo.json",
                           "appinfo.json"}));
    const QStringList names = EntryNames(session->SessionPath());
    ASSERT_EQ(names.size(), 9);
    EXPECT_EQ(names.at(6), "Step/" + session->Step(1)->IDString());
    EXPECT_EQ(names.at(7), "Step/" + session->Step(2)->IDString());
    EXPECT_TRUE(names.at(8).startsWith("BM/"));

    auto* shot = qobject_cast<TZKSSessionScreenShot*>(session->Step(2));
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->StepMessage(), "frmMain Screen Shot after load");
    EXPECT_EQ(shot->DisplayString(), shot->DTSString() + "frmMain Screen Shot after load frmMain Screen Shot ");
    EXPECT_EQ(names.at(8), TZKSupSessionStore::BitmapEntryName(shot->BitmapGuid()));

    EXPECT_THROW(session->StepAdd(nullptr), Exception);
}

TEST_F(SessionTest, BitmapCacheKeepsOneCopyPerGuid)
{
    TZKSSession session(QStringLiteral("app"));
    const TGUID g = NewGUID();
    auto bitmap = Picture(qRgb(0, 0, 255));
    session.AddBitmap(std::move(bitmap), g);
    EXPECT_EQ(bitmap, nullptr);
    QImage* cached = session.BitmapByGuid(g);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->pixel(3, 3), qRgb(0, 0, 255));
    EXPECT_EQ(session.BitmapByGuid(g), cached);

    // An unknown GUID is asked of the store once, then served empty from the cache.
    TakeLog();
    const TGUID unknown = NewGUID();
    QImage* empty = session.BitmapByGuid(unknown);
    EXPECT_TRUE(empty->isNull());
    EXPECT_EQ(session.BitmapByGuid(unknown), empty);
    EXPECT_EQ(TakeLog(), QStringList{"Bitmap not found " + TZKSupSessionStore::BitmapEntryName(unknown)});
}

TEST_F(SessionTest, SecondStreamWithTheSameHeaderIsRefused)
{
    TZKSSession session(QStringLiteral("app"));
    auto* step = new TZKSSessionStepInfoTree(QStringLiteral("tree saved"), QStringLiteral("json"));
    QBuffer stream;
    stream.setData("{\"Nodes\":[]}");
    stream.open(QIODevice::ReadOnly);
    stream.seek(5);
    TakeLog();
    EXPECT_TRUE(session.AddInfoStream(stream, step->InfoStreamHeader()));
    EXPECT_FALSE(session.AddInfoStream(stream, step->InfoStreamHeader()));
    EXPECT_EQ(TakeLog(), QStringList{"Guid collision saving stream to session"});
    session.StepAdd(step);
    EXPECT_EQ(EntryNames(session.SessionPath()).count(step->InfoStreamHeader()->InfoStreamFileName()), 1);

    std::unique_ptr<QBuffer> read;
    EXPECT_TRUE(session.InfoStreamByHeader(step->InfoStreamHeader(), read));
    EXPECT_EQ(read->pos(), 0);
    EXPECT_EQ(read->readAll(), "{\"Nodes\":[]}");
}

TEST_F(SessionTest, FinishedSessionIsRecreatedWithItsStepsAndItems)
{
    QString finished;
    TGUID bitmapGuid;
    QStringList ids;
    {
        TZKSSession session(QStringLiteral("app"));
        session.AppInfo()->SetWorkDir(QStringLiteral("/work"));
        session.SaveAppInfo();
        session.AddStep(QStringLiteral("log \"quoted\"\nline"), false);
        auto* bookmark = new TZKSSessionBookmark(QStringLiteral("mark"));
        bookmark->SetLevel(TZKSSessionBookmark::sblWarn);
        session.AddBookmark(bookmark);
        auto* inspector = new TZKSSessionStepInspector(QStringLiteral("Property changed"), false);
        inspector->SetCompPath(QStringLiteral("frmMain|Edit1"));
        inspector->ScreenDiffs()->Add(new TZKSSessionScreenDiff(QStringLiteral("frmMain")));
        session.StepAdd(inspector);
        session.StepAdd(new TZKSSessionStepBitmap(QStringLiteral("not restorable")));
        session.AddScreenShot(QStringLiteral("frmMain"), Picture(qRgb(1, 2, 3)), true, QString());
        bitmapGuid = qobject_cast<TZKSSessionScreenShot*>(session.Step(session.StepCount() - 1))->BitmapGuid();
        for (int i = 1; i < session.StepCount(); ++i)
            ids.append(session.Step(i)->IDString());
        finished = TZKSupSessionStore::FinishedPath(session.SessionPath());
    }
    EXPECT_EQ(StoreFiles(), QStringList{QFileInfo(finished).fileName()});
    EXPECT_EQ(EntryNames(finished).last(), "manifest.json");

    TakeLog();
    TZKSSession back(finished, true);
    EXPECT_EQ(TakeLog(), (QStringList{"TZKSSessionStepBitmap not in Step from Guid", "Error restoring Step from store"}));
    ids.removeAt(3);  // the bitmap step
    QStringList restored;
    for (int i = 0; i < back.StepCount(); ++i)
        restored.append(back.Step(i)->IDString());
    EXPECT_EQ(restored, ids);
    EXPECT_EQ(qobject_cast<TZKSSessionStepLog*>(back.Step(0))->StepMessage(), "log \"quoted\"\nline");
    EXPECT_EQ(qobject_cast<TZKSSessionBookmark*>(back.Step(1))->Level(), TZKSSessionBookmark::sblWarn);
    auto* inspector = qobject_cast<TZKSSessionStepInspector*>(back.Step(2));
    ASSERT_NE(inspector, nullptr);
    ASSERT_EQ(inspector->ScreenDiffs()->Count(), 1);
    EXPECT_EQ(inspector->ScreenDiff(0)->ScreenName(), "frmMain");
    EXPECT_EQ(back.ApplicationName(), "app");
    EXPECT_EQ(back.AppInfo()->WorkDir(), "/work");
    EXPECT_TRUE(back.AppInfo()->Reloaded());
    EXPECT_EQ(back.OSInfo()->FPlatform, "Linux");
    EXPECT_FALSE(back.BuildInfo()->CompileDefined()->List().isEmpty());
    EXPECT_EQ(back.BitmapByGuid(bitmapGuid)->pixel(0, 0), qRgb(1, 2, 3));
    // Adding to a re-created session writes into a store opened for reading.
    EXPECT_THROW(back.AddStep(QStringLiteral("more"), false), ESupportSessionException);
}

TEST_F(SessionTest, SessionFromAMissingPathIsEmptyAndHasNoStore)
{
    TZKSSession session(TempPath() + "/nothing.vamosess", true);
    EXPECT_EQ(session.StepCount(), 0);
    EXPECT_EQ(session.SessionStore(), nullptr);
    EXPECT_EQ(session.SessionPath(), QString());
    TZKStepDiffAnalysis* analysis = nullptr;
    EXPECT_FALSE(session.StepDiffAnalysis(NewGUID(), analysis));
    EXPECT_TRUE(session.BitmapByGuid(NewGUID())->isNull());
    EXPECT_THROW(session.AddStep(QStringLiteral("x"), true), ESupportSessionException);
    EXPECT_FALSE(QFileInfo::exists(VamoDir())) << "nothing is written";
}

TEST_F(SessionTest, DifferenceAnalysisIsReadOnceAndCached)
{
    QString finished;
    TGUID stepId;
    {
        TZKSSession session(QStringLiteral("app"));
        auto* step = new TZKSSessionStepInspector(QStringLiteral("changed"), false);
        stepId = step->IDGUID();
        session.StepAdd(step);
        finished = TZKSupSessionStore::FinishedPath(session.SessionPath());
    }
    // The outside analysis tool appends its entry to the finished store.
    {
        QFile f(finished);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        TZKZipWriter zip(&f, TZKZipWriter::zmAppend);
        zip.AddEntry(TZKSupSessionStore::ScreenDiffEntryName(stepId),
                     "[{\"ScreenName\":\"frmMain\",\"Score\":0.75,\"Diffs\":[{\"x\":10,\"y\":20,\"w\":30,\"h\":40}]},"
                     "{\"ScreenName\":\"frmOther\",\"Score\":1},"
                     "{\"ScreenName\":\"frmEmpty\",\"Score\":0.5,\"Diffs\":[]}]");
        zip.Close();
    }
    TZKSSession session(finished, true);
    TZKStepDiffAnalysis* analysis = nullptr;
    ASSERT_TRUE(session.StepDiffAnalysis(stepId, analysis));
    TZKSScreenDiffInfo* info = nullptr;
    ASSERT_TRUE(analysis->ScreenDiffInfo(QStringLiteral("frmMain"), info));
    EXPECT_EQ(info->Score, 0.75);
    ASSERT_NE(info->Diffs, nullptr);
    ASSERT_EQ(info->Diffs->size(), 1);
    EXPECT_EQ(info->Diffs->first(), QRectF(QPointF(10, 20), QPointF(40, 60)));
    ASSERT_TRUE(analysis->ScreenDiffInfo(QStringLiteral("frmOther"), info));
    EXPECT_EQ(info->Diffs, nullptr);
    ASSERT_TRUE(analysis->ScreenDiffInfo(QStringLiteral("frmEmpty"), info));
    ASSERT_NE(info->Diffs, nullptr);
    EXPECT_TRUE(info->Diffs->isEmpty());
    EXPECT_FALSE(analysis->ScreenDiffInfo(QStringLiteral("FRMMAIN"), info));

    // The second call is served from the cache: the store file is not needed any more.
    session.StoreRelease();
    ASSERT_TRUE(QFile::rename(finished, finished + ".moved"));
    TZKStepDiffAnalysis* again = nullptr;
    ASSERT_TRUE(session.StepDiffAnalysis(stepId, again));
    EXPECT_EQ(again, analysis);
    ASSERT_TRUE(QFile::rename(finished + ".moved", finished));
    EXPECT_FALSE(session.StepDiffAnalysis(NewGUID(), again));
}

TEST(StepDiffAnalysis, EntriesThatDoNotFollowTheFormat)
{
    const char* bad[] = {
        "{}",
        "[{\"Score\":1,\"ScreenName\":\"a\"}]",
        "[{\"ScreenName\":\"a\"}]",
        "[{\"ScreenName\":1,\"Score\":1}]",
        "[{\"ScreenName\":\"a\",\"Score\":1,\"Other\":[]}]",
        "[{\"ScreenName\":\"a\",\"Score\":1,\"Diffs\":null}]",
        "[{\"ScreenName\":\"a\",\"Score\":1,\"Diffs\":[],\"More\":1}]",
        "[{\"ScreenName\":\"a\",\"Score\":1,\"Diffs\":[{\"y\":1,\"x\":1,\"w\":1,\"h\":1}]}]",
        "[{\"ScreenName\":\"a\",\"Score\":1,\"Diffs\":[{\"x\":1,\"y\":1,\"w\":1}]}]",
        "[{\"ScreenName\":\"a\",\"Score\":1,\"Diffs\":[{\"x\":1.5,\"y\":1,\"w\":1,\"h\":1}]}]",
        "[{\"ScreenName\":\"a\",\"Score\":1},{\"ScreenName\":\"a\",\"Score\":0.5}]",
        "[{\"ScreenName\":\"a\",\"Score\":1}",
    };
    for (const char* text : bad) {
        QBuffer b;
        b.setData(text);
        b.open(QIODevice::ReadOnly);
        TZKStepDiffAnalysis analysis;
        EXPECT_THROW(analysis.JsonLoad(b), EJSONException) << text;
    }
}

TEST_F(SessionTest, RefusesAStoreFolderThatIsASymlinkOrAnotherUsersFolder)
{
    QDir(TempPath()).mkdir("elsewhere");
    ASSERT_EQ(::symlink(QFile::encodeName(TempPath() + "/elsewhere").constData(), QFile::encodeName(VamoDir()).constData()), 0);
    {
        TZKSSession session(QStringLiteral("app"));
        EXPECT_FALSE(session.Recording());
        EXPECT_TRUE(session.RecordingError().startsWith("Session not recorded: session folder \"" + VamoDir() + "\" is a symbolic link"))
            << session.RecordingError();
    }
    EXPECT_TRUE(QDir(TempPath() + "/elsewhere").isEmpty());
    ASSERT_TRUE(QFile::remove(VamoDir()));

    // A folder of ours that others may read is made private.
    ASSERT_TRUE(QDir(TempPath()).mkdir("VAMO"));
    ::chmod(QFile::encodeName(VamoDir()).constData(), 0777);
    EXPECT_EQ(TZKSSession::SupportSessionDir(), VamoDir());
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(VamoDir()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The per-application folder is checked the same way.
    TZKSSession session(QStringLiteral("../app"));
    EXPECT_EQ(QFileInfo(session.SessionPath()).absolutePath(), VamoDir()) << "no way out of the folder";
    EXPECT_EQ(session.SupportSessionTempDir(), VamoDir() + "/.._app");
    EXPECT_TRUE(QFileInfo(VamoDir() + "/.._app").isDir());

    if (::geteuid() != 0)
        GTEST_SKIP() << "handing a folder to another user needs root";
    ASSERT_EQ(::chown(QFile::encodeName(VamoDir()).constData(), 65534, 65534), 0);
    try {
        TZKSSession::SupportSessionDir();
        ADD_FAILURE() << "another user's folder was accepted";
    } catch (const ESupportSessionException& E) {
        EXPECT_TRUE(E.Message().contains("another user")) << E.Message();
    }
    ASSERT_EQ(::chown(QFile::encodeName(VamoDir()).constData(), ::geteuid(), ::getegid()), 0);
}

// ---------------------------------------------------------------- a process killed mid-session

constexpr int kChildSteps = 12;

// Runs only as the child of KilledMidSessionLeavesAReadableStore: records steps and screenshots,
// says so, and waits to be killed.
TEST(SessionCrashChild, RecordUntilKilled)
{
    const QByteArray dir = qgetenv("KESTRIN_SESSION_CHILD_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "the child half of a crash test";
    qputenv("TMPDIR", dir);
    auto* session = new TZKSSession(QStringLiteral("crashing"));
    std::printf("store %s\n", QFile::encodeName(session->SessionPath()).constData());
    for (int i = 0; i < kChildSteps; ++i) {
        session->AddStep(QStringLiteral("step %1").arg(i), false);
        if (i % 4 == 0)
            session->AddScreenShot(QStringLiteral("frmMain"), Picture(qRgb(i, 0, 0), 64, 48), true, QString());
        std::printf("step %s\n", session->Step(session->StepCount() - 1)->IDString().toLatin1().constData());
        std::fflush(stdout);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

TEST_F(SessionTest, KilledMidSessionLeavesAReadableStore)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KESTRIN_SESSION_CHILD_DIR", TempPath());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SessionCrashChild.RecordUntilKilled"});
    ASSERT_TRUE(child.waitForStarted(10000));
    QString storePath;
    QStringList stepLines;
    QByteArray out;
    while (!out.contains("ready\n")) {
        ASSERT_TRUE(child.waitForReadyRead(30000)) << out.constData();
        out += child.readAllStandardOutput();
    }
    child.kill();  // SIGKILL
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    for (const QByteArray& line : out.split('\n')) {
        if (line.startsWith("store "))
            storePath = QFile::decodeName(line.mid(6));
        else if (line.startsWith("step "))
            stepLines.append(QString::fromLatin1(line.mid(5)));
    }
    ASSERT_FALSE(storePath.isEmpty()) << out.constData();
    ASSERT_EQ(stepLines.size(), kChildSteps);

    // Every step written before the kill reads back from the in-progress file.
    QFile f(storePath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    TZKZipReader zip(&f);
    for (const QString& id : stepLines) {
        ASSERT_TRUE(zip.Exists("Step/" + id)) << id;
        TZKSSessionStepLog step;
        step.FromJSON(QString::fromUtf8(zip.Read("Step/" + id)));
        EXPECT_EQ(step.IDString(), id);
    }
    int bitmaps = 0;
    for (const QString& name : zip.Names())
        if (name.startsWith("BM/")) {
            QImage img;
            EXPECT_TRUE(img.loadFromData(zip.Read(name), "PNG")) << name;
            ++bitmaps;
        }
    EXPECT_EQ(bitmaps, (kChildSteps + 3) / 4);
    EXPECT_TRUE(ReadCentralDirectory(ReadFileBytes(storePath)).Valid);

    // And other zip tools agree.
    for (const QStringList& tool : {QStringList{"unzip", "-tqq"}, QStringList{"python3", "-m", "zipfile", "-t"}}) {
        const QString exe = QStandardPaths::findExecutable(tool.first());
        if (exe.isEmpty())
            continue;
        QProcess p;
        p.start(exe, tool.mid(1) + QStringList{storePath});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << tool.join(' ') << ": " << p.readAllStandardOutput().constData()
                                   << p.readAllStandardError().constData();
    }
}

}  // namespace
