// Unfinished stores: read from what they hold, recovered to finished stores beside them, and
// recovered by the host when its session starts. Damaged stores of every kind never crash the
// reader or make it hang.
#include "inspector/session/session.h"
#include "inspector/session/sessionrecovery.h"

#include "session_test_util.h"

#include <QDir>
#include <QFileInfo>

#include <random>

namespace {

class RecoveryTest : public SessionTempTest {
protected:
    static std::unique_ptr<QImage> Picture(QRgb AColor, int AWidth = 64, int AHeight = 48)
    {
        auto img = std::make_unique<QImage>(AWidth, AHeight, QImage::Format_ARGB32);
        img->fill(AColor);
        for (int x = 0; x < AWidth; ++x)
            img->setPixel(x, x % AHeight, qRgb(x * 3 % 256, 20, 200));
        return img;
    }
    static TZKSReadOptions Recovering()
    {
        TZKSReadOptions o;
        o.Recover = true;
        return o;
    }
    static QStringList Messages(const TZKSSession& ASession)
    {
        QStringList list;
        for (int i = 0; i < ASession.StepCount(); ++i)
            if (auto* log = qobject_cast<TZKSSessionStepLog*>(ASession.Step(i)))
                list.append(log->StepMessage());
        return list;
    }
    static bool AnyContains(const QStringList& ALines, const QString& AText)
    {
        for (const QString& l : ALines)
            if (l.contains(AText))
                return true;
        return false;
    }
};

// A store whose writer stopped in the middle of its last entry: the steps written completely
// are read (the ones the archive comment lists, and those written after it), the torn entry is
// named; the recovered file is a finished store with one more step saying so, and the damaged
// file is never changed.
TEST_F(RecoveryTest, CutInTheMiddleOfAnEntryKeepsEveryCompleteStep)
{
    const QString live = TempPath() + "/live.vamoinsp";
    QByteArray bytes;
    TGUID shotBitmap;
    QString tornName;
    {
        TZKSupSessionStore store(live, QStringLiteral("cutapp"));
        TZKSSessionAppOSInfo os(true);
        store.AddInfoItem(&os);
        for (int i = 0; i < 3; ++i) {
            TZKSSessionStepLog step(QStringLiteral("step %1").arg(i), false);
            store.AddStep(&step);
        }
        TZKSSessionScreenShot shot(QStringLiteral("frmMain"), QStringLiteral("shot"), true);
        store.AddStep(&shot);
        shotBitmap = shot.BitmapGuid();
        store.AddBitmap(shotBitmap, Picture(qRgb(10, 200, 30)));
        store.FlushBitmaps();  // writes the manifest comment with the bitmap
        TZKSSessionStepLog after(QStringLiteral("after the comment"), false);
        store.AddStep(&after);
        TZKSSessionStepLog torn(QStringLiteral("torn step ") + QString(400, u'x'), false);
        store.AddStep(&torn);
        tornName = TZKSupSessionStore::StepEntryName(torn.IDGUID());
        bytes = ReadFileBytes(live);  // the file as a crash would leave it
    }
    const int nameAt = bytes.lastIndexOf(tornName.toUtf8(), bytes.indexOf(QByteArray("PK\x01\x02", 4)));
    ASSERT_GT(nameAt, 0);
    const QString damaged = TempPath() + "/PLV.cutapp.2026-12-13_09-00-00.vamoinsp";
    const QByteArray cut = bytes.left(nameAt + tornName.size() + 20);
    WriteFileBytes(damaged, cut);

    {
        auto store = std::make_unique<TZKSupSessionStore>(damaged, Recovering());
        ASSERT_TRUE(store->Recovered());
        ASSERT_EQ(store->RecoveryNotes().size(), 1) << store->RecoveryNotes().join('\n').toStdString();
        EXPECT_TRUE(store->RecoveryNotes().first().contains("the last entry \"" + tornName + "\" was cut short"))
            << store->RecoveryNotes().first().toStdString();
        TZKSSession session(std::move(store));
        EXPECT_EQ(Messages(session), (QStringList{"step 0", "step 1", "step 2", "shot", "after the comment"}));
        EXPECT_EQ(session.ApplicationName(), "cutapp");
        EXPECT_EQ(*session.BitmapByGuid(shotBitmap), Picture(qRgb(10, 200, 30))->convertToFormat(session.BitmapByGuid(shotBitmap)->format()));
        EXPECT_TRUE(session.OSInfo()->Reloaded());
    }
    // Without recovery the file is refused as before.
    EXPECT_THROW(TZKSupSessionStore{damaged}, EZipException);

    const ZKRecovery::TRecovered r = ZKRecovery::RecoverStore(damaged);
    EXPECT_EQ(r.Path, TZKSupSessionStore::FinishedPath(damaged));
    EXPECT_EQ(r.Steps, 5);
    EXPECT_EQ(r.Dropped.size(), 1);
    EXPECT_EQ(ReadFileBytes(damaged), cut) << "the damaged file is only read";
    EXPECT_EQ(EntryNames(r.Path).last(), "manifest.json");
    {
        TZKSSession finished(r.Path, true);
        const QStringList messages = Messages(finished);
        ASSERT_EQ(messages.size(), 6);
        EXPECT_EQ(messages.mid(0, 5), (QStringList{"step 0", "step 1", "step 2", "shot", "after the comment"}));
        EXPECT_TRUE(messages.last().startsWith("Session recovered from \"PLV.cutapp.2026-12-13_09-00-00.vamoinsp\""))
            << messages.last().toStdString();
        EXPECT_TRUE(messages.last().contains(tornName)) << messages.last().toStdString();
        EXPECT_FALSE(finished.BitmapByGuid(shotBitmap)->isNull());
        EXPECT_EQ(finished.ApplicationName(), "cutapp");
        EXPECT_FALSE(finished.SessionStore()->Recovered());
    }
    // Again: beside the first, never over it.
    const ZKRecovery::TRecovered again = ZKRecovery::RecoverStore(damaged);
    EXPECT_EQ(again.Path, TempPath() + "/PLV.cutapp.2026-12-13_09-00-00-2.vamosess");
    EXPECT_EQ(QDir(TempPath()).entryList({"*.part"}, QDir::Files | QDir::Hidden), QStringList());
}

// A store the host left unfinished in its folder is recovered when the next session of the same
// application starts, one log line each; a store a live process holds, another application's
// store and files of other names are left alone. One whose end was torn keeps its original as
// "<name>.damaged"; an empty one is removed.
TEST_F(RecoveryTest, HostRecoversOrphansAtStartAndLeavesLiveOnesAlone)
{
    const QString vamo = TZKSSession::SupportSessionDir();
    auto makeStore = [&](const QString& AName, const QString& AApp, const QString& AMessage) {
        auto file = std::make_unique<TZKZipStoreFile>(vamo + "/" + AName, TZKZipStoreFile::zfCreate);
        TZKSupSessionInfo info(AApp);
        file->AddEntry("sessioninfo.json", info.ToJSON().toUtf8());
        TZKSSessionStepLog step(AMessage, false);
        file->AddEntry(TZKSupSessionStore::StepEntryName(step.IDGUID()), step.ToJSON().toUtf8());
        return file;
    };
    makeStore("PLV.hostapp.2026-01-01_10-00-00.vamoinsp", "hostapp", "orphaned step");
    makeStore("PLV.hostapp.2026-01-01_10-00-01.vamoinsp", "hostapp", "torn orphan");
    {
        QFile torn(vamo + "/PLV.hostapp.2026-01-01_10-00-01.vamoinsp");
        ASSERT_TRUE(torn.open(QIODevice::ReadWrite));
        const QByteArray all = torn.readAll();
        // The end is gone and a last entry was cut in its data.
        torn.resize(all.indexOf(QByteArray("PK\x01\x02", 4)));
        torn.seek(torn.size());
        TZKSSessionStepLog half(QStringLiteral("half written"), false);
        QByteArray compressed;
        TZKZipEntry e = ZKZip::MakeEntry(TZKSupSessionStore::StepEntryName(half.IDGUID()), half.ToJSON().toUtf8(),
                                         QDateTime::currentDateTime(), compressed);
        torn.write(ZKZip::LocalHeader(e) + compressed.left(compressed.size() / 2));
    }
    WriteFileBytes(vamo + "/PLV.hostapp.2026-01-01_10-00-03.vamoinsp", QByteArray());
    auto liveStore = makeStore("PLV.hostapp.2026-01-01_10-00-02.vamoinsp", "hostapp", "live step");
    makeStore("PLV.hostapp.x.2026-01-01_10-00-00.vamoinsp", "hostapp.x", "another application");
    makeStore("PLV.other.2026-01-01_10-00-00.vamoinsp", "other", "another application");
    const QByteArray liveBytes = ReadFileBytes(liveStore->Path());
    TakeLog();

    QString own;
    {
        TZKSSession session(QStringLiteral("hostapp"));
        own = session.SessionPath();
        const QStringList log = TakeLog();
        QStringList recoveries;
        for (const QString& line : log)
            if (line.contains("unfinished session"))
                recoveries.append(line);
        ASSERT_EQ(recoveries.size(), 3) << log.join('\n').toStdString();
        EXPECT_TRUE(recoveries[0].startsWith("Recovered unfinished session \"PLV.hostapp.2026-01-01_10-00-00.vamoinsp\" to "
                                             "\"PLV.hostapp.2026-01-01_10-00-00.vamosess\": 1 step(s)"))
            << recoveries[0].toStdString();
        EXPECT_TRUE(recoveries[1].contains("PLV.hostapp.2026-01-01_10-00-01.vamoinsp"));
        EXPECT_TRUE(recoveries[1].contains("was cut short")) << recoveries[1].toStdString();
        EXPECT_TRUE(recoveries[1].contains("original kept as \"PLV.hostapp.2026-01-01_10-00-01.vamoinsp.damaged\""));
        EXPECT_EQ(recoveries[2], "Removed empty unfinished session \"PLV.hostapp.2026-01-01_10-00-03.vamoinsp\"");
    }
    QStringList files = QDir(vamo).entryList(QDir::Files);
    files.sort();
    QStringList expected{"PLV.hostapp.2026-01-01_10-00-00.vamosess", "PLV.hostapp.2026-01-01_10-00-01.vamoinsp.damaged",
                                  "PLV.hostapp.2026-01-01_10-00-01.vamosess", "PLV.hostapp.2026-01-01_10-00-02.vamoinsp",
                                  "PLV.hostapp.x.2026-01-01_10-00-00.vamoinsp", QFileInfo(TZKSupSessionStore::FinishedPath(own)).fileName(),
                                  "PLV.other.2026-01-01_10-00-00.vamoinsp"};
    expected.sort();
    EXPECT_EQ(files, expected);
    EXPECT_EQ(ReadFileBytes(liveStore->Path()), liveBytes) << "a live store is left alone";
    TZKSSession recovered(vamo + "/PLV.hostapp.2026-01-01_10-00-00.vamosess", true);
    const QStringList messages = Messages(recovered);
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0], "orphaned step");
    EXPECT_EQ(recovered.ApplicationName(), "hostapp");
    TZKSSession fromTorn(vamo + "/PLV.hostapp.2026-01-01_10-00-01.vamosess", true);
    EXPECT_EQ(Messages(fromTorn).first(), "torn orphan");
}

// Files that claim more than a session may hold are refused before anything is inflated or
// decoded, with a message that says which bound they exceed.
TEST_F(RecoveryTest, LimitsAreCheckedBeforeTheWork)
{
    TZKSSessionStepLog step(QStringLiteral("a step"));
    TZKSupSessionManifest manifest(QStringLiteral("app"));
    for (int i = 0; i < 5; ++i)
        manifest.AddStep(step.IDGUID(), step.ClassName());
    const QString stepName = TZKSupSessionStore::StepEntryName(step.IDGUID());
    const QString path = TempPath() + "/limits.vamosess";
    WriteFileBytes(path, MakeZip({{stepName, step.ToJSON().toUtf8()}, {"manifest.json", manifest.ToJSON().toUtf8()}}));

    TZKSReadOptions small;
    small.Limits.MaxRecordBytes = 40;
    {
        TZKSSession session(std::make_unique<TZKSupSessionStore>(path, TZKSReadOptions()));
        EXPECT_EQ(session.StepCount(), 5) << "one entry listed five times is read and counted once";
        EXPECT_EQ(session.SessionStore()->InflatedBytes(), step.ToJSON().toUtf8().size() + manifest.ToJSON().toUtf8().size());
    }
    try {
        TZKSupSessionStore store(path, small);
        ADD_FAILURE() << "a manifest above the record bound was read";
    } catch (const EZipException& E) {
        EXPECT_TRUE(E.Message().startsWith("Entry \"manifest.json\"")) << E.Message().toStdString();
        EXPECT_TRUE(E.Message().contains("is larger than a session entry may be")) << E.Message().toStdString();
        EXPECT_TRUE(E.Message().endsWith("at most 40)")) << E.Message().toStdString();
    }
    TZKSReadOptions total;
    total.Limits.MaxTotalBytes = manifest.ToJSON().toUtf8().size() + 10;
    TZKSSession session(std::make_unique<TZKSupSessionStore>(path, total));
    EXPECT_EQ(session.StepCount(), 0);
    ASSERT_EQ(session.SessionStore()->ReadProblems().size(), 5);
    EXPECT_TRUE(session.SessionStore()->ReadProblems().first().contains("The session file holds more data than a session may"))
        << session.SessionStore()->ReadProblems().first().toStdString();

    // More records than a session may list: counted before the manifest is parsed.
    QByteArray many = "{\"$type\":\"TZKSupSessionManifest\",\"StepInfos\":[";
    for (int i = 0; i < 50; ++i)
        many += "{\"$type\":\"TZKSupSessionStepInfo\",\"ID\":\"" + GUIDToString(NewGUID()).toUtf8() + "\",\"ClassTypeName\":\"TZKSSessionStepLog\"},";
    many.chop(1);
    many += "]}";
    WriteFileBytes(path, MakeZip({{"manifest.json", many}}));
    TZKSReadOptions few;
    few.Limits.MaxRecords = 49;
    try {
        TZKSupSessionStore store(path, few);
        ADD_FAILURE() << "a manifest of too many records was read";
    } catch (const ESupportSessionException& E) {
        EXPECT_EQ(E.Message(), "The session's manifest lists more records (50) than a session may (49)");
    }
}

// A real store (finished, and as it stood unfinished) mutated a few thousand times with a fixed
// seed: every mutant is opened, its pictures and trees read, or refused with an exception; a
// recovered copy of a mutant always opens as a finished store.
TEST_F(RecoveryTest, MutatedStoresNeverCrashOrHang)
{
    QByteArray unfinished;
    QString finishedPath;
    {
        TZKSSession session(QStringLiteral("fuzz"));
        session.AddStep(QStringLiteral("a log step"), false);
        session.AddScreenShot(QStringLiteral("frmMain"), Picture(qRgb(200, 10, 10), 32, 24), false, QStringLiteral("shot"));
        auto* mark = new TZKSSessionBookmark(QStringLiteral("a bookmark\r\nwith a note"));
        session.AddBookmark(mark);
        auto* exp = new TZKSSessionCompExport(QStringLiteral("export"), false);
        exp->SetTxtExport(QStringLiteral("object Edit1: TEdit\nend"));
        session.StepAdd(exp);
        auto* tree = new TZKSSessionStepInfoTree(QStringLiteral("tree"), QStringLiteral("json"));
        QBuffer stream;
        stream.setData("{\"$type\":\"TTMSFNCTreeView\"}");
        stream.open(QIODevice::ReadOnly);
        session.AddInfoStream(stream, tree->InfoStreamHeader());
        session.StepAdd(tree);
        session.SessionStore()->FlushBitmaps();
        session.AddStep(QStringLiteral("last step"), false);
        unfinished = ReadFileBytes(session.SessionPath());
        finishedPath = TZKSupSessionStore::FinishedPath(session.SessionPath());
    }
    const QByteArray finished = ReadFileBytes(finishedPath);
    ASSERT_FALSE(finished.isEmpty());
    ASSERT_FALSE(unfinished.isEmpty());

    std::mt19937 random(22);
    auto pick = [&](int AMax) { return std::uniform_int_distribution<int>(0, qMax(0, AMax))(random); };
    const QString path = TempPath() + "/mutant.vamoinsp";
    int opened = 0, refused = 0, recovered = 0;
    constexpr int kMutants = 2500;
    for (int n = 0; n < kMutants; ++n) {
        QByteArray b = n % 2 ? finished : unfinished;
        const int edits = 1 + pick(4);
        for (int k = 0; k < edits && !b.isEmpty(); ++k) {
            // Mostly near a record's signature, where the sizes and offsets are.
            int at = pick(static_cast<int>(b.size()) - 1);
            if (pick(1) == 0) {
                const int sig = b.indexOf("PK", at);
                if (sig >= 0)
                    at = qMin<int>(static_cast<int>(b.size()) - 1, sig + pick(45));
            }
            switch (pick(5)) {
            case 0: b[at] = static_cast<char>(b[at] ^ (1 << pick(7))); break;
            case 1: {
                const quint32 values[] = {0, 0xFFFFFFFFu, 0x7FFFFFFFu, static_cast<quint32>(b.size()), 1u << 31, 0x10000};
                const quint32 v = values[pick(5)];
                for (int i = 0; i < 4 && at + i < b.size(); ++i)
                    b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
                break;
            }
            case 2: b.truncate(at); break;
            case 3: b.remove(at, 1 + pick(64)); break;
            case 4: b.insert(at, b.mid(pick(static_cast<int>(b.size()) - 1), 1 + pick(200))); break;
            default: b[at] = static_cast<char>(pick(255)); break;
            }
        }
        WriteFileBytes(path, b);
        try {
            TZKSSession session(std::make_unique<TZKSupSessionStore>(path, Recovering()));
            for (int i = 0; i < session.StepCount(); ++i) {
                if (auto* shot = qobject_cast<TZKSSessionScreenShot*>(session.Step(i)))
                    session.BitmapByGuid(shot->BitmapGuid());
                if (auto* tree = qobject_cast<TZKSSessionStepInfoTree*>(session.Step(i))) {
                    std::unique_ptr<QBuffer> s;
                    try {
                        session.InfoStreamByHeader(tree->InfoStreamHeader(), s);
                    } catch (const ESupportSessionException&) {
                    }
                }
            }
            ++opened;
        } catch (const ESupportSessionException&) {
            ++refused;
        } catch (const Exception&) {
            ++refused;  // JSON and conversion errors of the manifest
        }
        if (n % 10 == 0) {
            try {
                const ZKRecovery::TRecovered r = ZKRecovery::RecoverStore(path);
                TZKSSession copy(r.Path, true);
                EXPECT_EQ(copy.StepCount(), r.Steps + 1) << "mutant " << n;
                QFile::remove(r.Path);
                ++recovered;
            } catch (const ESupportSessionException&) {
            } catch (const Exception&) {
            }
        }
    }
    EXPECT_EQ(opened + refused, kMutants);
    EXPECT_GT(opened, kMutants / 10);
    EXPECT_GT(refused, 0);
    EXPECT_GT(recovered, 10);
    std::printf("%d mutants opened, %d refused, %d recovered copies\n", opened, refused, recovered);
}

}  // namespace
