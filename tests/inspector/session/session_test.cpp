/*
 * Tests the support session as a whole: a new TZKSSession writes its info entries, steps and PNG
 * bitmaps into a zip store in the VAMO folder under the temporary folder, and destroying it
 * finishes that store under its finished name, which a session opened read-only re-creates.
 * Bitmaps and info streams are kept in memory by GUID or header, so they stay readable when the
 * store cannot be written or was never made. Failing writes are produced with a file size limit
 * and a write hook that kills the process. The crash test runs this same binary again as a child,
 * filtered to SessionCrashChild.KillRecorders. That child forks one recorder per kill point, and
 * the parent reads the child's stdout lines and checks each file left behind.
 */
#include "inspector/session/session.h"
#include "inspector/session/sessionrecovery.h"

#include "session_test_util.h"

#include "platform/rtl/json.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSet>
#include <QThreadPool>

#include <csignal>
#include <cstdio>
#include <random>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The tests expect each new session to put its store directly in VamoDir().
class SessionTest : public SessionTempTest {
protected:
    QString VamoDir() const { return TempPath() + "/VAMO"; }
    // Lists files only, so per-application folders such as the one made for "../app" are not
    // counted as stores.
    QStringList StoreFiles() const { return QDir(VamoDir()).entryList(QDir::Files); }
};

// Returned as an owned pointer because AddBitmap and AddScreenShot take ownership of the picture.
std::unique_ptr<QImage> Picture(QRgb AColor, int AWidth = 16, int AHeight = 12)
{
    auto img = std::make_unique<QImage>(AWidth, AHeight, QImage::Format_ARGB32);
    img->fill(AColor);
    return img;
}

TEST_F(SessionTest, NewSessionStartsWithAnInMemoryStepAndItsInfoEntries)
{
    auto session = std::make_unique<TZKSSession>(QStringLiteral("vamo_app"));
    // The "Session started" step exists in memory only: the entry names checked below begin with
    // Step(1).
    ASSERT_EQ(session->StepCount(), 1);
    EXPECT_EQ(qobject_cast<TZKSSessionStepLog*>(session->Step(0))->StepMessage(), "Session started");
    EXPECT_EQ(session->AppInfo()->AppName(), "vamo_app");
    // The name is built with the same formatter from the session's own StartTime, so the check
    // does not depend on when the test runs.
    const QString expectedName = "PLV.vamo_app." + FormatDateTime("yyyy-mm-dd_hh-nn-ss", session->StartTime()) + ".vamoinsp";
    EXPECT_EQ(session->SessionPath(), VamoDir() + "/" + expectedName);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(VamoDir()).constData(), &st), 0);
    // Only the owner may read, write or enter the store folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    session->AppInfo()->SetAppPath(QStringLiteral("/usr/bin/vamo_app"));
    session->SaveAppInfo();
    session->AddStep(QStringLiteral("first"), false);
    session->AddScreenShot(QStringLiteral("frmMain"), Picture(qRgb(200, 0, 0)), true, QStringLiteral("after load"));
    // Without the flush, the BM/ entry may not be in the file yet when the names are read.
    session->SessionStore()->FlushBitmaps();  // the bitmap is encoded on a worker thread
    // The five info entries come in this order, and appinfo.json follows only because SaveAppInfo
    // was called.
    EXPECT_EQ(EntryNames(session->SessionPath()).mid(0, 6),
              (QStringList{"sessioninfo.json", "buildinfo.json", "osinfo.json", "pathinfo.json", "timeinfo.json",
                           "appinfo.json"}));
    const QStringList names = EntryNames(session->SessionPath());
    // Nine entries: six info entries, the "first" log step, the screenshot step and its bitmap,
    // which is written after the step that refers to it.
    ASSERT_EQ(names.size(), 9);
    EXPECT_EQ(names.at(6), "Step/" + session->Step(1)->IDString());
    EXPECT_EQ(names.at(7), "Step/" + session->Step(2)->IDString());
    EXPECT_TRUE(names.at(8).startsWith("BM/"));

    auto* shot = qobject_cast<TZKSSessionScreenShot*>(session->Step(2));
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->StepMessage(), "frmMain Screen Shot after load");
    // DisplayString is the DTS string, then the message, then the screen name followed by "Screen
    // Shot" and a trailing space.
    EXPECT_EQ(shot->DisplayString(), shot->DTSString() + "frmMain Screen Shot after load frmMain Screen Shot ");
    EXPECT_EQ(names.at(8), TZKSupSessionStore::BitmapEntryName(shot->BitmapGuid()));

    // A null step is refused with an exception rather than added.
    EXPECT_THROW(session->StepAdd(nullptr), Exception);
}

TEST_F(SessionTest, BitmapCacheKeepsOneCopyPerGuid)
{
    TZKSSession session(QStringLiteral("app"));
    const TGUID g = NewGUID();
    auto bitmap = Picture(qRgb(0, 0, 255));
    // AddBitmap takes the picture, so the caller's pointer is empty afterwards.
    session.AddBitmap(std::move(bitmap), g);
    EXPECT_EQ(bitmap, nullptr);
    QImage* cached = session.BitmapByGuid(g);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->pixel(3, 3), qRgb(0, 0, 255));
    // Each later lookup returns the same cached object, not a new copy.
    EXPECT_EQ(session.BitmapByGuid(g), cached);

    // An unknown GUID is asked of the store once, then served empty from the cache.
    TakeLog();
    const TGUID unknown = NewGUID();
    // An unknown GUID gives a null image, not a null pointer. It is logged once, and the second
    // lookup returns the same cached empty image without asking the store again.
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
    // The stream starts mid-way. The read-back below shows that the whole content is stored from
    // the start and comes back positioned at 0.
    stream.seek(5);
    TakeLog();
    EXPECT_TRUE(session.AddInfoStream(stream, step->InfoStreamHeader()));
    // The second stream with the same header is refused and logged, and only one entry is written
    // for it.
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
        // A bare bitmap step cannot be re-created from the store. It is kept here so that the
        // restore below has to skip it.
        session.StepAdd(new TZKSSessionStepBitmap(QStringLiteral("not restorable")));
        session.AddScreenShot(QStringLiteral("frmMain"), Picture(qRgb(1, 2, 3)), true, QString());
        bitmapGuid = qobject_cast<TZKSSessionScreenShot*>(session.Step(session.StepCount() - 1))->BitmapGuid();
        // Starts at 1 because the in-memory start step is never stored.
        for (int i = 1; i < session.StepCount(); ++i)
            ids.append(session.Step(i)->IDString());
        finished = TZKSupSessionStore::FinishedPath(session.SessionPath());
    }
    EXPECT_EQ(StoreFiles(), QStringList{QFileInfo(finished).fileName()});
    EXPECT_EQ(EntryNames(finished).last(), "manifest.json");

    TakeLog();
    // The second argument opens an existing store for reading instead of recording a new one.
    TZKSSession back(finished, true);
    // The unrestorable bitmap step logs two lines and is left out, while the steps around it are
    // still restored.
    EXPECT_EQ(TakeLog(), (QStringList{"TZKSSessionStepBitmap not in Step from Guid", "Error restoring Step from store"}));
    // Index 3 is the bitmap step: the ids run log, bookmark, inspector, bitmap, screenshot.
    ids.removeAt(3);  // the bitmap step
    QStringList restored;
    for (int i = 0; i < back.StepCount(); ++i)
        restored.append(back.Step(i)->IDString());
    EXPECT_EQ(restored, ids);
    // Quotes and the newline in the message survive the JSON round trip.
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
    // The screenshot's bitmap is read back from the finished store, not from a cache.
    EXPECT_EQ(back.BitmapByGuid(bitmapGuid)->pixel(0, 0), qRgb(1, 2, 3));
    // Adding to a re-created session writes into a store opened for reading.
    EXPECT_THROW(back.AddStep(QStringLiteral("more"), false), ESupportSessionException);
}

TEST_F(SessionTest, SessionFromAMissingPathIsEmptyAndHasNoStore)
{
    // A path that does not exist gives an empty session with no store and no path. Asking it for
    // bitmaps or analyses answers empty, and adding a step throws.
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
        // The three screens cover Diffs with one rectangle, no Diffs member at all, and an empty
        // Diffs array.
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
    // x, y, w and h become corners: (10, 20) to (10 + 30, 20 + 40) = (40, 60).
    EXPECT_EQ(info->Diffs->first(), QRectF(QPointF(10, 20), QPointF(40, 60)));
    ASSERT_TRUE(analysis->ScreenDiffInfo(QStringLiteral("frmOther"), info));
    // A missing Diffs member is told apart from an empty one: it gives a null pointer.
    EXPECT_EQ(info->Diffs, nullptr);
    ASSERT_TRUE(analysis->ScreenDiffInfo(QStringLiteral("frmEmpty"), info));
    ASSERT_NE(info->Diffs, nullptr);
    EXPECT_TRUE(info->Diffs->isEmpty());
    // Screen names are matched with their case as written.
    EXPECT_FALSE(analysis->ScreenDiffInfo(QStringLiteral("FRMMAIN"), info));

    // The second call is served from the cache: the store file is not needed any more.
    session.StoreRelease();
    ASSERT_TRUE(QFile::rename(finished, finished + ".moved"));
    TZKStepDiffAnalysis* again = nullptr;
    ASSERT_TRUE(session.StepDiffAnalysis(stepId, again));
    EXPECT_EQ(again, analysis);
    // The file is put back under its name before an unknown GUID is asked for.
    ASSERT_TRUE(QFile::rename(finished + ".moved", finished));
    EXPECT_FALSE(session.StepDiffAnalysis(NewGUID(), again));
}

TEST(StepDiffAnalysis, EntriesThatDoNotFollowTheFormat)
{
    // Each entry breaks the format once: an object instead of an array, members out of order, no
    // Score, a numeric ScreenName, an unknown member, a null Diffs, a member after Diffs,
    // rectangle members out of order, no h, a fractional x, a repeated screen name, and unclosed
    // JSON.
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
        // JsonLoad must reject each entry with EJSONException.
        EXPECT_THROW(analysis.JsonLoad(b), EJSONException) << text;
    }
}

TEST_F(SessionTest, RefusesAStoreFolderThatIsASymlinkOrAnotherUsersFolder)
{
    QDir(TempPath()).mkdir("elsewhere");
    // VAMO is made a symbolic link to another folder, which the session must not follow.
    ASSERT_EQ(::symlink(QFile::encodeName(TempPath() + "/elsewhere").constData(), QFile::encodeName(VamoDir()).constData()), 0);
    {
        TZKSSession session(QStringLiteral("app"));
        EXPECT_FALSE(session.Recording());
        EXPECT_TRUE(session.RecordingError().startsWith("Session not recorded: session folder \"" + VamoDir() + "\" is a symbolic link"))
            << session.RecordingError();
    }
    // Nothing was written through the link.
    EXPECT_TRUE(QDir(TempPath() + "/elsewhere").isEmpty());
    // Removes the link itself, leaving the folder it pointed to in place.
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

    // Changing a folder's owner needs root, so the rest of the test runs only as root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "handing a folder to another user needs root";
    // Hands VAMO to a different owner, which SupportSessionDir must refuse with a message naming
    // another user.
    ASSERT_EQ(::chown(QFile::encodeName(VamoDir()).constData(), 65534, 65534), 0);
    try {
        TZKSSession::SupportSessionDir();
        ADD_FAILURE() << "another user's folder was accepted";
    } catch (const ESupportSessionException& E) {
        EXPECT_TRUE(E.Message().contains("another user")) << E.Message();
    }
    // Gives the folder back to this user so that the temporary folder can be removed.
    ASSERT_EQ(::chown(QFile::encodeName(VamoDir()).constData(), ::geteuid(), ::getegid()), 0);
}

// ---------------------------------------------------------------- files that cannot be written

// Lets no file of this process grow beyond ABytes while it lives: the file system then refuses
// writes with "File too large", part of a write going down first, as on a disk that fills up.
class TFileSizeLimit {
public:
    // Ignoring SIGXFSZ matters: with the default action, a write past the limit would end the
    // process instead of failing with EFBIG.
    explicit TFileSizeLimit(qint64 ABytes)
    {
        getrlimit(RLIMIT_FSIZE, &FOld);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = FOld;
        // Only the soft limit is lowered and the hard one kept, so the destructor can raise it
        // again.
        limit.rlim_cur = static_cast<rlim_t>(ABytes);
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    // Restores the old limit and signal handler, so writes succeed again once the object goes out
    // of scope.
    ~TFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }

private:
    rlimit FOld;
    void (*FOldHandler)(int);
};

// AFrom defaults to 1 to skip a new session's in-memory start step. A re-created session has no
// such step and is read from 0.
QStringList StepIds(const TZKSSession& ASession, int AFrom = 1)
{
    QStringList ids;
    for (int i = AFrom; i < ASession.StepCount(); ++i)
        ids.append(ASession.Step(i)->IDString());
    return ids;
}

TEST_F(SessionTest, WritesThatFailKeepTheSessionInMemoryTheFileWholeAndResumeLater)
{
    auto session = std::make_unique<TZKSSession>(QStringLiteral("app"));
    QStringList reports;
    // Collects every RecordingStatusChanged text, so the test can count how often the session
    // reports a failure or a resume.
    QObject::connect(session.get(), &TZKSSession::RecordingStatusChanged, [&](const QString& AText) { reports.append(AText); });
    const QString path = session->SessionPath();
    EXPECT_TRUE(session->Recording());
    session->AddStep(QStringLiteral("before"), false);
    session->AddScreenShot(QStringLiteral("frmMain"), Picture(qRgb(10, 0, 0)), true, QStringLiteral("before"));
    session->SessionStore()->FlushBitmaps();
    const QStringList storedBefore = StepIds(*session);
    const QStringList namesBefore = EntryNames(path);
    // Eight entries: five info entries (no appinfo.json, as SaveAppInfo has not run), the log
    // step, the screenshot step and its bitmap.
    ASSERT_EQ(namesBefore.size(), 8);
    TakeLog();

    QStringList during;
    {
        // The limit is the file's current size, so any write that would grow the store fails.
        TFileSizeLimit full(QFileInfo(path).size());
        EXPECT_NO_THROW(session->AddStep(QStringLiteral("during"), false));
        // This step's write is the first to fail, and the single failure report names it.
        const QString failedStep = session->Step(session->StepCount() - 1)->IDString();
        EXPECT_NO_THROW(session->AddScreenShot(QStringLiteral("frmMain"), Picture(qRgb(20, 0, 0)), true, QString()));
        // The screenshot's own write fails from the timer, then again before the next step.
        EXPECT_NO_THROW(session->AddBitmap(Picture(qRgb(30, 0, 0)), NewGUID()));
        QElapsedTimer ticks;
        ticks.start();
        // Events are pumped for 300 ms so that the timer-driven bitmap write runs and fails.
        while (ticks.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        auto* tree = new TZKSSessionStepInfoTree(QStringLiteral("tree"), QStringLiteral("json"));
        QBuffer stream;
        stream.setData("{\"Nodes\":[]}");
        stream.open(QIODevice::ReadOnly);
        EXPECT_TRUE(session->AddInfoStream(stream, tree->InfoStreamHeader()));
        EXPECT_NO_THROW(session->StepAdd(tree));
        session->SaveAppInfo();
        // Nothing is still waiting to be encoded: pictures that could not be written are held
        // elsewhere until the store has room.
        EXPECT_EQ(session->SessionStore()->PendingBitmapCount(), 0);
        during = StepIds(*session).mid(storedBefore.size());

        const QString failure = "Session recording failed: cannot write \"Step/" + failedStep + "\" to \"" + path + "\": File too large";
        // One report, although several writes failed after the first.
        EXPECT_EQ(reports, QStringList{failure});
        EXPECT_FALSE(session->Recording());
        EXPECT_EQ(session->RecordingError(), failure);
        const QStringList log = TakeLog();
        EXPECT_EQ(log.count(failure), 1) << log.join('\n').toStdString();
        // The SaveAppInfo failure is logged on its own line, apart from the single status report.
        EXPECT_TRUE(log.contains("Error adding AppInfo to Session Store"));
        // The file still holds every entry written before the failure, and nothing else.
        EXPECT_EQ(EntryNames(path), namesBefore);
        // What could not be written is still shown.
        std::unique_ptr<QBuffer> back;
        ASSERT_TRUE(session->InfoStreamByHeader(tree->InfoStreamHeader(), back));
        EXPECT_EQ(back->readAll(), "{\"Nodes\":[]}");
    }

    // With the limit lifted, the next write succeeds, recording resumes, and what waited is
    // written ahead of or with this step.
    session->AddStep(QStringLiteral("after"), false);
    EXPECT_EQ(reports.size(), 2);
    EXPECT_EQ(reports.value(1), "Session recording resumed");
    EXPECT_TRUE(session->Recording());
    EXPECT_EQ(session->RecordingError(), QString());
    const QString after = session->Step(session->StepCount() - 1)->IDString();
    // Counts the in-memory start step, the two steps from before, the steps added while full, and
    // "after".
    EXPECT_EQ(session->StepCount(), 1 + storedBefore.size() + during.size() + 1);

    const QString finished = TZKSupSessionStore::FinishedPath(path);
    session.reset();
    TZKSSession restored(finished, true);
    // What could not be written went down, in its turn, once there was room again.
    EXPECT_EQ(StepIds(restored, 0), storedBefore + during + QStringList{after});
    auto* shot = qobject_cast<TZKSSessionScreenShot*>(restored.Step(1));
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(restored.BitmapByGuid(shot->BitmapGuid())->pixel(0, 0), qRgb(10, 0, 0));
    // storedBefore has two steps (log and screenshot), so index 3 is the screenshot added while
    // full, after the "during" log at 2.
    auto* duringShot = qobject_cast<TZKSSessionScreenShot*>(restored.Step(storedBefore.size() + 1));
    ASSERT_NE(duringShot, nullptr);
    EXPECT_EQ(restored.BitmapByGuid(duringShot->BitmapGuid())->pixel(0, 0), qRgb(20, 0, 0));
    EXPECT_TRUE(restored.SessionStore()->ReadProblems().isEmpty()) << restored.SessionStore()->ReadProblems().join('\n').toStdString();
    // StepCount - 2 because the tree step comes just before "after".
    auto* tree = qobject_cast<TZKSSessionStepInfoTree*>(restored.Step(restored.StepCount() - 2));
    ASSERT_NE(tree, nullptr);
    std::unique_ptr<QBuffer> stream;
    ASSERT_TRUE(restored.InfoStreamByHeader(tree->InfoStreamHeader(), stream));
    EXPECT_EQ(stream->readAll(), "{\"Nodes\":[]}");
}

// What this process writes to standard error while it lives, through a pipe (a file would be
// held to the file size limit of the tests).
class TStderrCapture {
public:
    // stderr is flushed before fd 2 is redirected, so earlier buffered text still reaches the real
    // stream. The pipe is non-blocking so Text reads only what is there.
    TStderrCapture()
    {
        std::fflush(stderr);
        FSaved = ::dup(2);
        EXPECT_EQ(::pipe2(FPipe, O_NONBLOCK | O_CLOEXEC), 0);
        ::dup2(FPipe[1], 2);
    }
    // Flushes what is still buffered into the pipe before fd 2 points at the saved descriptor
    // again.
    ~TStderrCapture()
    {
        std::fflush(stderr);
        ::dup2(FSaved, 2);
        ::close(FSaved);
        ::close(FPipe[0]);
        ::close(FPipe[1]);
    }
    // Reading empties the pipe, so the text is kept in FText and each call returns everything
    // captured so far.
    QString Text()
    {
        std::fflush(stderr);
        char buf[4096];
        for (ssize_t n; (n = ::read(FPipe[0], buf, sizeof buf)) > 0;)
            FText.append(buf, static_cast<qsizetype>(n));
        return QString::fromLocal8Bit(FText);
    }

private:
    int FPipe[2] = {-1, -1};
    int FSaved = -1;
    QByteArray FText;
};

// A disk with room for the file's end record only: the session keeps its store and says that it
// cannot record, in its status and on standard error; what waited is written once there is
// room. A session that cannot be finished says so and leaves a file that recovery reads.
TEST_F(SessionTest, AlmostNoRoomKeepsTheStoreSaysSoAndWritesWhatWaitedLater)
{
    TStderrCapture err;
    std::unique_ptr<TZKSSession> session;
    {
        // Leaves room for the end record plus 10 bytes, so the store file can be made but its
        // first entry, sessioninfo.json, cannot be written.
        TFileSizeLimit almostNothing(ZKZip::EndRecordSize + 10);
        session = std::make_unique<TZKSSession>(QStringLiteral("roomapp"));
    }
    ASSERT_NE(session->SessionStore(), nullptr);
    EXPECT_FALSE(session->Recording());
    EXPECT_TRUE(session->RecordingError().startsWith("Session recording failed: cannot write \"sessioninfo.json\"")) << session->RecordingError().toStdString();
    EXPECT_TRUE(err.Text().contains(session->RecordingError())) << err.Text().toStdString();

    // With the limit gone, adding a step also writes the info entries that waited since
    // construction.
    session->AddStep(QStringLiteral("with room again"), false);
    EXPECT_TRUE(session->Recording());
    const QString path = session->SessionPath();
    EXPECT_TRUE(EntryNames(path).contains("sessioninfo.json"));
    {
        TFileSizeLimit full(QFileInfo(path).size());
        // This step never reaches the file. Destroying the session under the limit then cannot
        // finish the store.
        session->AddStep(QStringLiteral("never written"), false);
        session.reset();
    }
    // The store stays under its recording name instead of being renamed to the finished one.
    EXPECT_TRUE(QFileInfo::exists(path)) << "left unfinished";
    EXPECT_TRUE(err.Text().contains("The support session could not be finished")) << err.Text().toStdString();
    EXPECT_TRUE(err.Text().contains("without 1 record(s) that could not be written")) << err.Text().toStdString();
    // Recovery makes a finished copy from the unfinished file, which still holds the entries
    // written while there was room.
    const ZKRecovery::TRecovered r = ZKRecovery::RecoverStore(path);
    TZKSSession copy(r.Path, true);
    EXPECT_EQ(copy.ApplicationName(), "roomapp");
    ASSERT_EQ(copy.StepCount(), 2);
    EXPECT_EQ(qobject_cast<TZKSSessionStepLog*>(copy.Step(0))->StepMessage(), "with room again");
}

// A screenshot-sized picture of its own: flat, with a band of noise that the seed makes unique.
QImage Screenshot(int ASeed)
{
    // Flat except rows 100 to 139, filled with noise from a generator seeded with ASeed. Each seed
    // gives its own picture, so a picture returned for the wrong GUID fails the comparison.
    QImage img(1024, 780, QImage::Format_RGB32);
    img.fill(qRgb(236, 236, 236));
    std::mt19937 random(static_cast<unsigned>(ASeed));
    for (int y = 100; y < 140; ++y)
        for (int x = 0; x < 1024; ++x)
            img.setPixel(x, y, random() | 0xFF000000u);
    return img;
}

TEST_F(SessionTest, BitmapsThatLeftTheCacheComeBackWithTheSamePixels)
{
    // More pictures than the cache holds, asked for again: one still being encoded, then all of
    // them from the file, from a store whose writes fail, and from a session without a store.
    auto addAndAskAgain = [](TZKSSession& ASession, const char* ACase) {
        QList<QImage> shots;
        QList<TGUID> ids;
        for (int i = 0; i < 8; ++i) {
            shots.append(Screenshot(i));
            ids.append(NewGUID());
            ASession.AddBitmap(std::make_unique<QImage>(shots.last()), ids.last());
        }
        // Eight pictures exceed the cache, which evicts until its byte total is within
        // BitmapCacheBytes.
        EXPECT_LE(ASession.CachedBitmapBytes(), TZKSSession::BitmapCacheBytes) << ACase;
        EXPECT_LT(ASession.CachedBitmapCount(), 8) << ACase << ": the first pictures left the cache";
        // Asked for before FlushBitmaps, the first picture has left the cache but may still be
        // waiting to be encoded, and must still come back whole.
        EXPECT_TRUE(*ASession.BitmapByGuid(ids.first()) == shots.first()) << ACase;
        if (ASession.SessionStore())
            ASession.SessionStore()->FlushBitmaps();
        for (int i = 0; i < ids.size(); ++i) {
            QImage* back = ASession.BitmapByGuid(ids.at(i));
            EXPECT_TRUE(*back == shots.at(i)) << ACase << ", picture " << i;
            // A picture reloaded from the store is cached again, so the next lookup returns the
            // same object.
            EXPECT_EQ(ASession.BitmapByGuid(ids.at(i)), back) << ACase << ": the same object while cached";
        }
    };
    {
        TZKSSession session(QStringLiteral("app"));
        addAndAskAgain(session, "recorded");
        EXPECT_TRUE(session.Recording());
    }
    {
        TZKSSession session(QStringLiteral("app"));
        // The store already exists when the limit is set, so only its writes fail.
        TFileSizeLimit full(QFileInfo(session.SessionPath()).size());
        addAndAskAgain(session, "writes failing");
        EXPECT_FALSE(session.Recording());
    }
    std::unique_ptr<TZKSSession> memoryOnly;
    {
        // A limit of 0 makes creating the store file fail, leaving the session with no store at
        // all.
        TFileSizeLimit nothing(0);
        memoryOnly = std::make_unique<TZKSSession>(QStringLiteral("app"));
    }
    ASSERT_EQ(memoryOnly->SessionStore(), nullptr);
    addAndAskAgain(*memoryOnly, "no store");
}

TEST_F(SessionTest, ASessionWhoseStoreCannotBeCreatedWorksInMemory)
{
    std::unique_ptr<TZKSSession> session;
    {
        // The limit applies only while the session is built, so the failure is in creating the
        // store.
        TFileSizeLimit nothing(0);
        session = std::make_unique<TZKSSession>(QStringLiteral("app"));
    }
    // The message names the path the store would have had, built from the start time.
    const QString expected = "Session not recorded: cannot create \"" + VamoDir() + "/PLV.app."
                             + FormatDateTime("yyyy-mm-dd_hh-nn-ss", session->StartTime()) + ".vamoinsp\": File too large";
    EXPECT_EQ(session->RecordingError(), expected);
    EXPECT_FALSE(session->Recording());
    // No store, so no session path.
    EXPECT_EQ(session->SessionPath(), QString());
    EXPECT_EQ(TakeLog().count(expected), 1);

    EXPECT_NO_THROW(session->AddStep(QStringLiteral("kept"), false));
    session->AddScreenShot(QStringLiteral("frmMain"), Picture(qRgb(5, 6, 7)), true, QString());
    auto* shot = qobject_cast<TZKSSessionScreenShot*>(session->Step(session->StepCount() - 1));
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(session->BitmapByGuid(shot->BitmapGuid())->pixel(1, 1), qRgb(5, 6, 7));
    auto tree = std::make_unique<TZKSSessionStepInfoTree>(QStringLiteral("tree"), QStringLiteral("json"));
    QBuffer stream;
    stream.setData("[1]");
    stream.open(QIODevice::ReadOnly);
    EXPECT_TRUE(session->AddInfoStream(stream, tree->InfoStreamHeader()));
    // A duplicate header is refused in memory too, and logged the same way as with a store.
    EXPECT_FALSE(session->AddInfoStream(stream, tree->InfoStreamHeader()));
    std::unique_ptr<QBuffer> back;
    ASSERT_TRUE(session->InfoStreamByHeader(tree->InfoStreamHeader(), back));
    EXPECT_EQ(back->readAll(), "[1]");
    session->StepAdd(tree.release());
    session->SaveAppInfo();
    // Four steps: the start step, "kept", the screenshot and the tree.
    EXPECT_EQ(session->StepCount(), 4);
    EXPECT_EQ(TakeLog(), QStringList{"Guid collision saving stream to session"});
    session.reset();
    // Destroying a session without a store leaves no file in VAMO.
    EXPECT_EQ(StoreFiles(), QStringList()) << "nothing is left behind";
}

TEST_F(SessionTest, AnUnusableTemporaryFolderFallsBackToTmp)
{
    // The store folder is made when asked for; one made here does not outlive the test.
    const bool hadFolder = QFileInfo::exists("/tmp/VAMO");
    auto cleanup = qScopeGuard([&] {
        if (!hadFolder)
            QDir().rmdir("/tmp/VAMO");
    });
    WriteFileBytes(TempPath() + "/a-file", "x");
    // A missing folder and a plain file are both unusable as TMPDIR, and each must fall back to
    // /tmp.
    for (const QString& tmpdir : {TempPath() + "/missing", TempPath() + "/a-file"}) {
        qputenv("TMPDIR", QFile::encodeName(tmpdir));
        EXPECT_EQ(ZKSystemTempPath(), "/tmp") << tmpdir.toStdString();
        EXPECT_EQ(TZKSSessionAppPathInfo(true).FTempPath, "/tmp") << tmpdir.toStdString();
        // Either outcome passes: /tmp/VAMO is used, or refused with its path in the message when
        // it does not meet the folder checks.
        try {
            EXPECT_EQ(TZKSSession::SupportSessionDir(), "/tmp/VAMO");
        } catch (const ESupportSessionException& E) {
            // A shared machine's /tmp/VAMO may be someone else's: refused, and never the root.
            EXPECT_TRUE(E.Message().contains("\"/tmp/VAMO\"")) << E.Message().toStdString();
        }
    }
}

TEST_F(SessionTest, AFolderNamedLikeAStoreDoesNotChangeWhereTheSessionFinishes)
{
    const QString tmp = TempPath() + "/runs.vamoinsp";
    ASSERT_TRUE(QDir().mkpath(tmp));
    // The temporary folder's own name ends like a store, which must not change how the store file
    // is named or finished.
    qputenv("TMPDIR", QFile::encodeName(tmp));
    QString path;
    {
        TZKSSession session(QStringLiteral("app"));
        session.AddStep(QStringLiteral("one"), false);
        path = session.SessionPath();
    }
    ASSERT_TRUE(path.startsWith(tmp + "/VAMO/PLV.app."));
    const QString finished = path.chopped(QStringLiteral(".vamoinsp").size()) + ".vamosess";
    // Only the file's suffix is swapped, from ".vamoinsp" to ".vamosess".
    EXPECT_EQ(TZKSupSessionStore::FinishedPath(path), finished);
    EXPECT_EQ(QDir(tmp + "/VAMO").entryList(QDir::Files), QStringList{QFileInfo(finished).fileName()});
    EXPECT_EQ(EntryNames(finished).last(), "manifest.json");
}

// ---------------------------------------------------------------- processes killed mid-session

// The write of the store file at which a recorder stops, and whether it stops before that write
// or after half of it went down.
int gWrites = 0;
// Set in a forked recorder before KillAtChosenWrite is installed. gWrites counts that recorder's
// writes from 0.
int gKillAt = -1;
bool gTear = false;

// The return value is taken as how many of ASize bytes go down. For gKillAt = 3 with gTear, writes
// 0 to 2 go whole, write 3 returns half, and the next call (write 4) raises SIGKILL. Without
// gTear, write 3 raises SIGKILL before any byte is written.
qint64 KillAtChosenWrite(qint64 ASize)
{
    const int write = gWrites++;
    // A write of one byte cannot be split, so that write is stopped before it even in a torn
    // round.
    if (write == gKillAt && gTear && ASize > 1)
        return ASize / 2;  // the rest is the next call: the process stops there
    if (write >= gKillAt)
        ::raise(SIGKILL);
    return ASize;
}

// Runs only as the child of KilledAtChosenWritesTheFileKeepsEveryStepReported. It forks one
// recorder per kill point; each records steps and screenshots into its own folder, reports on a
// pipe every step number once the step is added, and stops itself with SIGKILL at its write of
// the store file: before write N, or with half of write N written. A last recorder reports
// "ready" once its steps are in and is killed then. Prints "round <folder> <steps reported>" and
// "quiet <folder> <steps reported>".
TEST(SessionCrashChild, KillRecorders)
{
    // Without this variable the test is being run in the normal suite, and it skips.
    const QByteArray dir = qgetenv("KESTRIN_SESSION_CHILD_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "the child half of a crash test";
    // What every recorder would load for itself is loaded once, here.
    qputenv("TMPDIR", dir);
    // A session and a PNG encode are made once in this process, so what they load is already
    // loaded in each forked recorder.
    TZKSSession(QStringLiteral("warm")).AddStep(QStringLiteral("warm"), false);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    Picture(qRgb(0, 0, 0))->save(&png, "PNG");
    // A forked recorder has only the forking thread: nothing may run in others yet.
    ASSERT_EQ(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    const int points = qEnvironmentVariableIntValue("KESTRIN_SESSION_KILLS");
    // Writes each step number on the pipe only after AddStep and AddScreenShot have returned.
    // AQuietAfter -1 never goes quiet.
    auto record = [](const QByteArray& AFolder, int AFd, int AQuietAfter) {
        qputenv("TMPDIR", AFolder);
        TZKSSession session(QStringLiteral("crashing"));
        for (qint32 i = 0; i < 100000; ++i) {
            if (i == AQuietAfter) {
                // The bitmaps are flushed before "ready", so the quiet recorder is killed with
                // nothing waiting.
                session.SessionStore()->FlushBitmaps();
                const qint32 ready = -1;
                (void)!::write(AFd, &ready, sizeof ready);
                ::pause();
            }
            session.AddStep(QStringLiteral("step %1").arg(i), false);
            if (i % 3 == 0)
                session.AddScreenShot(QStringLiteral("frmMain"), Picture(qRgb(i % 256, 0, 0), 64, 48), true, QString());
            (void)!::write(AFd, &i, sizeof i);
        }
    };
    // Every write up to the kill points, stopped before it and in its middle; then the quiet one.
    for (int round = 0; round <= 2 * points; ++round) {
        const bool quiet = round == 2 * points;
        const QByteArray folder = dir + "/" + QByteArray::number(round);
        QDir().mkpath(QFile::decodeName(folder));
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            if (!quiet) {
                gKillAt = round / 2;
                gTear = round % 2 == 1;
                ZKZip::SetWriteHook(&KillAtChosenWrite);
            }
            // Only the quiet recorder stops after 40 steps. Each other recorder runs until its
            // hook kills it.
            record(folder, fds[1], quiet ? 40 : -1);
            ::_exit(0);
        }
        ::close(fds[1]);
        qint32 reported = 0;
        qint32 value = 0;
        if (quiet) {
            // For the quiet recorder, reads until the -1 "ready" value, so reported ends at 39 + 1
            // = 40, then kills it.
            while (::read(fds[0], &value, sizeof value) == sizeof value && value != -1)
                reported = value + 1;
            ::kill(pid, SIGKILL);
        }
        // Until the recorder is gone: it stops itself at its write.
        while (::read(fds[0], &value, sizeof value) == sizeof value)
            reported = qMax(reported, value + 1);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(fds[0]);
        // Every recorder must end by SIGKILL: either its hook or the parent's kill. Reaching
        // _exit(0) fails the round.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "round " << round;
        // The parent test parses these lines from stdout as "round" or "quiet", the folder, and
        // the number of steps reported.
        std::printf("%s %s %d\n", quiet ? "quiet" : "round", folder.constData(), reported);
        std::fflush(stdout);
    }
}

// Steps and screenshots are recorded by a process killed at each of its first writes of the
// store, before the write and in its middle: every file left behind opens (recovering a damaged
// end where the kill hit a write of it) and holds every step whose adding had returned and every
// step entry written whole; a file killed between steps is a standard archive.
TEST_F(SessionTest, KilledAtChosenWritesTheFileKeepsEveryStepReported)
{
    // 130 kill points give 2 * 130 + 1 = 261 rounds.
    constexpr int kKillPoints = 130;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KESTRIN_SESSION_CHILD_DIR", TempPath());
    env.insert("KESTRIN_SESSION_KILLS", QString::number(kKillPoints));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    // A fresh process of this binary runs only the child test, so the forks start from a process
    // that the child can check has a single thread.
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SessionCrashChild.KillRecorders"});
    ASSERT_TRUE(child.waitForFinished(-1));
    const QByteArray out = child.readAllStandardOutput();
    // A failed assertion in the child makes its exit code nonzero.
    ASSERT_EQ(child.exitCode(), 0) << out.constData() << child.readAllStandardError().constData();

    int rounds = 0, withSteps = 0, recovered = 0;
    QString quietStore;
    for (const QByteArray& line : out.split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        // Skips every stdout line that is not a round report, such as the test framework's own
        // output.
        if (parts.size() != 3 || (parts[0] != "round" && parts[0] != "quiet"))
            continue;
        ++rounds;
        const int reported = parts[2].toInt();
        const QString vamo = QFile::decodeName(parts[1]) + "/VAMO";
        const QStringList files = QDir(vamo).entryList(QDir::Files);
        // Killed before the store file existed: nothing to check.
        if (reported == 0 && files.isEmpty())
            continue;  // killed before the store was made
        ASSERT_EQ(files.size(), 1) << vamo.toStdString();
        const QString store = vamo + "/" + files.first();
        QFile f(store);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        std::unique_ptr<TZKZipReader> zip;
        try {
            // zoRecover lets the reader open a file whose end was cut short by the kill.
            zip = std::make_unique<TZKZipReader>(&f, TZKZipReader::zoRecover);
        } catch (const EZipException& E) {
            // A file that cannot be opened is accepted only when no step had been reported.
            EXPECT_EQ(reported, 0) << store.toStdString() << ": " << E.Message().toStdString();
            continue;
        }
        recovered += zip->Recovered() ? 1 : 0;
        QSet<QString> messages;
        for (const QString& name : zip->Names()) {
            const QByteArray data = zip->Read(name);
            // Each step entry must parse, and its ID must match the entry's name.
            if (name.startsWith("Step/")) {
                TZKSSessionStepLog step;
                step.FromJSON(QString::fromUtf8(data));
                EXPECT_EQ("Step/" + step.IDString(), name);
                messages.insert(step.StepMessage());
            } else if (name.startsWith("BM/")) {
                EXPECT_FALSE(QImage::fromData(data, "PNG").isNull()) << name.toStdString();
            }
        }
        // Every step whose adding returned before the kill must be in the file.
        for (int i = 0; i < reported; ++i)
            EXPECT_TRUE(messages.contains(QStringLiteral("step %1").arg(i))) << store.toStdString() << ": step " << i << " of " << reported;
        // A step entry written whole is read, whether or not its directory record went down.
        TZKZipDirectory scanned;
        // ScanEntries finds entries by walking the file itself, so a step written whole but
        // missing from the directory is still checked.
        ZKZip::ScanEntries(zip->Source(), scanned);
        for (int i = 0; i < scanned.Count(); ++i) {
            if (scanned.At(i).Name.startsWith("Step/")) {
                EXPECT_TRUE(zip->Exists(scanned.At(i).Name)) << store.toStdString() << ": " << scanned.At(i).Name.toStdString();
            }
        }
        // Recovered to a finished store beside it, every step read is a step of the session.
        if (!messages.isEmpty()) {
            try {
                // RecoverStore writes a finished copy beside the file. Every step read above must
                // be in that copy.
                const ZKRecovery::TRecovered r = ZKRecovery::RecoverStore(store);
                TZKSSession copy(r.Path, true);
                QSet<QString> kept;
                for (int i = 0; i < copy.StepCount(); ++i)
                    if (auto* log = qobject_cast<TZKSSessionStepLog*>(copy.Step(i)))
                        kept.insert(log->StepMessage());
                for (const QString& m : messages)
                    EXPECT_TRUE(kept.contains(m)) << r.Path.toStdString() << ": " << m.toStdString();
                // The copy holds exactly one step more than RecoverStore reports.
                EXPECT_EQ(copy.StepCount(), r.Steps + 1);
                // The copy is removed so it is not counted with the files checked later.
                QFile::remove(r.Path);
            } catch (const std::exception& E) {
                ADD_FAILURE() << store.toStdString() << " not recovered: " << ExceptionMessage(E).toStdString();
            }
        }
        withSteps += reported > 0 ? 1 : 0;
        if (parts[0] == "quiet") {
            // The quiet recorder was killed between steps with nothing waiting, so its file must
            // open without recovery.
            EXPECT_FALSE(zip->Recovered());
            EXPECT_EQ(reported, 40);
            quietStore = store;
        }
    }
    EXPECT_EQ(rounds, 2 * kKillPoints + 1);
    // Requires more rounds with reported steps than there are kill points, that is, more than half
    // of the 261.
    EXPECT_GT(withSteps, kKillPoints) << "most kill points lie after the store was made";
    EXPECT_GT(recovered, 0);
    std::printf("%d of %d killed files needed recovery\n", recovered, rounds);

    ASSERT_FALSE(quietStore.isEmpty());
    EXPECT_TRUE(ReadCentralDirectory(ReadFileBytes(quietStore)).Valid);
    // Each external archive checker found on the machine must accept the quiet store. A tool that
    // is not installed is skipped.
    for (const QStringList& tool : {QStringList{"unzip", "-tqq"}, QStringList{"python3", "-m", "zipfile", "-t"}}) {
        const QString exe = QStandardPaths::findExecutable(tool.first());
        if (exe.isEmpty())
            continue;
        QProcess p;
        p.start(exe, tool.mid(1) + QStringList{quietStore});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << tool.join(' ').toStdString() << ": " << p.readAllStandardOutput().constData()
                                   << p.readAllStandardError().constData();
    }
}

}  // namespace
