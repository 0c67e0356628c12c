// Unfinished stores: read from what they hold, recovered to finished stores beside them, and
// recovered by the host when its session starts. Damaged stores of every kind never crash the
// reader or make it hang.
#include "inspector/session/session.h"
#include "inspector/session/sessionrecovery.h"

#include "session_test_util.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>

#include <atomic>
#include <future>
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

// A session re-packed with zip64 fields throughout (zip -fz) and cut before its directory, or in
// the middle of its last step: the entries are found from their zip64 local headers, and the torn
// one is named with the size its zip64 field gives.
TEST_F(RecoveryTest, AZip64FileCutBeforeItsDirectoryIsRecovered)
{
    const QByteArray zip = ReadFileBytes(SessionTestData("change-zipfz.vamosess"));
    const TCentralDirectory cd = ReadCentralDirectory(zip);
    ASSERT_TRUE(cd.Valid && cd.Zip64);
    ASSERT_EQ(cd.Records.size(), 10);
    const TCDRecord& change = cd.Records.at(8);
    ASSERT_TRUE(change.Name.startsWith("Step/"));
    ASSERT_EQ(Le(zip, change.LocalOffset + 18, 4), 0xFFFFFFFFu) << "sizes in a zip64 field";
    const qint64 dataAt = change.LocalOffset + 30 + Le(zip, change.LocalOffset + 26, 2) + Le(zip, change.LocalOffset + 28, 2);
    const qint64 half = change.CompressedSize / 2;
    struct Case {
        const char* What;
        qint64 Cut;
        QStringList Steps;
        QString Note;
    } cases[] = {
        {"cut before its directory", cd.DirOffset, {"a log step before the change", "Property changed"}, ""},
        {"cut in its last step", dataAt + half, {"a log step before the change"},
         QStringLiteral("the last entry \"%1\" was cut short (%2 of %3 bytes written) and was left out").arg(change.Name).arg(half).arg(change.CompressedSize)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const QString path = TempPath() + "/PLV.zip64app.2026-12-14_01-00-00.vamoinsp";
        WriteFileBytes(path, zip.left(c.Cut));
        {
            auto store = std::make_unique<TZKSupSessionStore>(path, Recovering());
            EXPECT_EQ(store->RecoveryNotes(), c.Note.isEmpty() ? QStringList() : QStringList{c.Note});
            TZKSSession session(std::move(store));
            EXPECT_EQ(session.ApplicationName(), "zip64app");
            EXPECT_EQ(Messages(session), c.Steps);
        }
        const ZKRecovery::TRecovered r = ZKRecovery::RecoverStore(path);
        EXPECT_EQ(r.Steps, c.Steps.size());
        EXPECT_EQ(r.Dropped, c.Note.isEmpty() ? QStringList() : QStringList{c.Note});
        TZKSSession finished(r.Path, true);
        EXPECT_EQ(Messages(finished).mid(0, c.Steps.size()), c.Steps);
        EXPECT_EQ(finished.SessionStore()->ReadProblems(), QStringList());
        QFile::remove(r.Path);
        QFile::remove(path);
    }
}

// A writer stopped between a step's entry and its directory record (the entry goes into the gap
// before the directory first) leaves the entry complete but unlisted: it is read and recovered
// like the listed ones, and nothing is said to be left out.
TEST_F(RecoveryTest, AnEntryWrittenWithoutItsDirectoryRecordIsKept)
{
    const QString live = TempPath() + "/live.vamoinsp";
    QByteArray bytes;
    {
        TZKSupSessionStore store(live, QStringLiteral("gapapp"));
        for (int i = 0; i < 3; ++i) {
            TZKSSessionStepLog step(QStringLiteral("step %1").arg(i), false);
            store.AddStep(&step);
        }
        bytes = ReadFileBytes(live);  // the file as a kill leaves it
    }
    qint64 entriesEnd = 0;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        TZKZipReader zip(&buffer);
        for (int i = 0; i < zip.Directory().Count(); ++i) {
            const TZKZipEntry& e = zip.Directory().At(i);
            entriesEnd = qMax(entriesEnd, e.LocalOffset + ZKZip::LocalHeaderSize + e.RawName.size() + e.CompressedSize);
        }
    }
    TZKSSessionStepLog unlisted(QStringLiteral("written, not listed"), false);
    QByteArray compressed;
    const TZKZipEntry e = ZKZip::MakeEntry(TZKSupSessionStore::StepEntryName(unlisted.IDGUID()), unlisted.ToJSON().toUtf8(),
                                           QDateTime::currentDateTime(), compressed);
    const QByteArray local = ZKZip::LocalHeader(e) + compressed;
    ASSERT_LT(entriesEnd + local.size(), bytes.indexOf(QByteArray("PK\x01\x02", 4), entriesEnd)) << "the entry fits the gap";
    bytes.replace(entriesEnd, local.size(), local);
    const QString killed = TempPath() + "/PLV.gapapp.2026-12-13_10-00-00.vamoinsp";
    WriteFileBytes(killed, bytes);

    {
        auto store = std::make_unique<TZKSupSessionStore>(killed, Recovering());
        EXPECT_TRUE(store->Recovered());
        EXPECT_EQ(store->RecoveryNotes(), QStringList());
        TZKSSession session(std::move(store));
        EXPECT_EQ(Messages(session), (QStringList{"step 0", "step 1", "step 2", "written, not listed"}));
    }
    const ZKRecovery::TRecovered r = ZKRecovery::RecoverStore(killed);
    EXPECT_EQ(r.Steps, 4);
    EXPECT_EQ(r.Dropped, QStringList());
    TZKSSession finished(r.Path, true);
    EXPECT_EQ(Messages(finished).mid(0, 4), (QStringList{"step 0", "step 1", "step 2", "written, not listed"}));
    EXPECT_TRUE(Messages(finished).last().contains("4 step(s) kept; nothing left out")) << Messages(finished).last().toStdString();
}

// A finished store whose directory or manifest is unusable is read from its entries: every
// step that other readers read is kept, when opened and when recovered.
TEST_F(RecoveryTest, ADamagedIndexOrManifestFallsBackToTheEntries)
{
    QList<QPair<QString, QByteArray>> entries;
    TZKSupSessionInfo info(QStringLiteral("idxapp"));
    entries.append({"sessioninfo.json", info.ToJSON().toUtf8()});
    TZKSupSessionManifest manifest(QStringLiteral("idxapp"));
    for (int i = 0; i < 3; ++i) {
        TZKSSessionStepLog step(QStringLiteral("step %1").arg(i), false);
        entries.append({TZKSupSessionStore::StepEntryName(step.IDGUID()), step.ToJSON().toUtf8()});
        manifest.AddStep(step.IDGUID(), step.ClassName());
    }
    const QByteArray goodManifest = manifest.ToJSON().toUtf8();
    // An analysis appended after the finish: the manifest is not the last entry.
    const QPair<QString, QByteArray> analysis{"Analysis/ScreenDiff/" + GUIDToString(NewGUID()), "{}"};
    auto zipWith = [&](const QByteArray& AManifest) {
        return MakeZip(QList<QPair<QString, QByteArray>>(entries) << qMakePair(QStringLiteral("manifest.json"), AManifest) << analysis);
    };
    const QByteArray good = zipWith(goodManifest);
    const qint64 eocd = good.lastIndexOf(QByteArray("PK\x05\x06", 4));
    auto put = [](QByteArray& AZip, qint64 AAt, quint32 AValue, int ABytes) {
        for (int i = 0; i < ABytes; ++i)
            AZip[AAt + i] = static_cast<char>((AValue >> (8 * i)) & 0xFF);
    };

    QByteArray twice = good;
    {
        const TCDRecord rec = ReadCentralDirectory(good).Records.at(2);
        const QByteArray record = good.mid(rec.RecordOffset, 46 + rec.Name.toUtf8().size());
        twice.insert(rec.RecordOffset, record);
        put(twice, eocd + record.size() + 8, Le(good, eocd + 8, 2) + 1, 2);
        put(twice, eocd + record.size() + 10, Le(good, eocd + 10, 2) + 1, 2);
        put(twice, eocd + record.size() + 12, Le(good, eocd + 12, 4) + record.size(), 4);
    }
    QByteArray noCount = good;
    put(noCount, eocd + 8, 0, 2);
    put(noCount, eocd + 10, 0, 2);
    QByteArray deep = "{\"$type\":\"TZKSupSessionManifest\",\"StepInfos\":" + QByteArray(400, '[') + QByteArray(400, ']') + "}";
    QByteArray badId = goodManifest;
    badId.replace(badId.indexOf("\"ID\":\"") + 6, 10, "not a GUID");
    const QList<QPair<const char*, QByteArray>> cases{
        {"a directory record listed twice", twice},
        {"an end record claiming no entries", noCount},
        {"a manifest whose CRC does not check", PatchCentralRecord(good, "manifest.json", 16, Le(good, ReadCentralDirectory(good).Records.at(4).RecordOffset + 16, 4) ^ 1)},
        {"a manifest naming a step by no GUID", zipWith(badId)},
        {"a manifest nested too deep", zipWith(deep)},
    };
    const QString path = TempPath() + "/damaged.vamosess";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        QFile::remove(path);
        WriteFileBytes(path, c.second);
        try {
            TZKSSession session(std::make_unique<TZKSupSessionStore>(path, Recovering()));
            EXPECT_EQ(Messages(session), (QStringList{"step 0", "step 1", "step 2"}));
            EXPECT_EQ(session.ApplicationName(), "idxapp");
        } catch (const std::exception& E) {
            ADD_FAILURE() << "not opened: " << ExceptionMessage(E).toStdString();
        }
        try {
            const ZKRecovery::TRecovered r = ZKRecovery::RecoverStore(path);
            EXPECT_EQ(r.Steps, 3);
            TZKSSession copy(r.Path, true);
            EXPECT_EQ(Messages(copy).mid(0, 3), (QStringList{"step 0", "step 1", "step 2"}));
            QFile::remove(r.Path);
        } catch (const std::exception& E) {
            ADD_FAILURE() << "not recovered: " << ExceptionMessage(E).toStdString();
        }
    }
}

// More entries than a classic directory counts, written without zip64 records (the count
// wrapped, as writers without zip64 leave it): the entries are found anyway, and beyond the
// records a session may list the steps are counted and named as left out.
TEST_F(RecoveryTest, MoreEntriesThanADirectoryCountsAreFoundAndTheRestNamed)
{
    constexpr int kSteps = 65537;
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    {
        TZKZipWriter zip(&buffer, TZKZipWriter::zmCreate);
        TZKSupSessionInfo info(QStringLiteral("manyapp"));
        zip.AddEntry("sessioninfo.json", info.ToJSON().toUtf8());
        TZKSSessionStepLog step(QStringLiteral("one of many"), false);
        const QByteArray json = step.ToJSON().toUtf8();
        const QByteArray id = step.IDString().toUtf8();
        for (int i = 0; i < kSteps; ++i) {
            const QString other = GUIDToString(NewGUID());
            zip.AddEntry(TZKSupSessionStore::StepEntryName(StringToGUID(other)), QByteArray(json).replace(id, other.toUtf8()));
        }
        zip.Close();
    }
    // Without the zip64 end record and its locator, and the count cut to 16 bits.
    QByteArray bytes = buffer.data();
    const qint64 zip64 = bytes.size() - 22 - 76;
    ASSERT_EQ(Le(bytes, zip64, 4), 0x06064b50u);
    bytes.remove(zip64, 76);
    PutLe(bytes, zip64 + 8, (kSteps + 1) & 0xFFFF, 2);
    PutLe(bytes, zip64 + 10, (kSteps + 1) & 0xFFFF, 2);
    const QString path = TempPath() + "/PLV.manyapp.2026-12-13_11-00-00.vamoinsp";
    WriteFileBytes(path, bytes);
    {
        TZKSReadOptions fewer = Recovering();
        fewer.Limits.MaxRecords = 65535;
        TZKSupSessionStore store(path, fewer);
        EXPECT_EQ(store.Manifest()->StepInfos()->Count(), 65535);
        EXPECT_TRUE(AnyContains(store.RecoveryNotes(), "2 step(s) beyond the most a session may list (65535) were left out"))
            << store.RecoveryNotes().join('\n').toStdString();
    }
    const ZKRecovery::TRecovered r = ZKRecovery::RecoverStore(path);
    EXPECT_EQ(r.Steps, kSteps);
    EXPECT_TRUE(r.Dropped.isEmpty()) << r.Dropped.join('\n').toStdString();
    EXPECT_EQ(EntryNames(r.Path).size(), kSteps + 3);
}

// A file of more entries than a session file may hold, without a directory: the scan stops at
// that many (the rest is named, not read), and the recovered copy holds as many as a file may.
TEST_F(RecoveryTest, ScanningStopsAtTheMostEntriesASessionFileHolds)
{
    constexpr int kEntries = ZKZip::MaxEntries + 10;
    QByteArray bytes;
    bytes.reserve(kEntries * 40);
    for (int i = 0; i < kEntries; ++i) {
        // Empty and stored: a local header and its name.
        const QByteArray name = "n/" + QByteArray::number(i);
        QByteArray h(30, '\0');
        PutLe(h, 0, 0x04034b50, 4);
        PutLe(h, 4, 20, 2);
        PutLe(h, 26, quint64(name.size()), 2);
        bytes += h + name;
    }
    const qint64 stop = bytes.indexOf("n/" + QByteArray::number(ZKZip::MaxEntries)) - 30;
    const QString path = TempPath() + "/PLV.manyapp.2026-12-13_12-00-00.vamoinsp";
    WriteFileBytes(path, bytes);
    const QString note = QStringLiteral("the file holds more entries than a session file may (262144); those from byte %1 on were not read").arg(stop);
    {
        TZKSupSessionStore store(path, Recovering());
        EXPECT_EQ(store.Reader().Count(), ZKZip::MaxEntries);
        EXPECT_EQ(store.RecoveryNotes(), QStringList{note});
    }
    const ZKRecovery::TRecovered r = ZKRecovery::RecoverStore(path);
    EXPECT_EQ(r.Dropped, (QStringList{note, "2 entries beyond the most a session file holds (262144) were left out"}));
    EXPECT_EQ(EntryNames(r.Path).size(), ZKZip::MaxEntries);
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
        session.WaitForOrphanRecovery();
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

// A small file of large zero pictures: recovering it keeps to the limits of any reading (the
// file's inflated total) and copies entries as they are stored, so the copy is no larger than
// what it holds. At the host's start such an orphan, and one that cannot be recovered at all, is
// put aside as ".damaged" with one log line, and not tried again at the next start.
TEST_F(RecoveryTest, RecoveryKeepsToTheReadLimitsAndPutsRefusedOrphansAside)
{
    const QString vamo = TZKSSession::SupportSessionDir();
    const QString zeros = vamo + "/PLV.zeroapp.2026-01-02_10-00-00.vamoinsp";
    {
        TZKZipStoreFile file(zeros, TZKZipStoreFile::zfCreate);
        TZKSupSessionInfo info(QStringLiteral("zeroapp"));
        file.AddEntry("sessioninfo.json", info.ToJSON().toUtf8());
        TZKSSessionStepLog step(QStringLiteral("a step"), false);
        file.AddEntry(TZKSupSessionStore::StepEntryName(step.IDGUID()), step.ToJSON().toUtf8());
        const TZKZipData picture = ZKZip::Compress(QByteArray(60 * 1024 * 1024, '\0'), 9);
        for (int i = 0; i < 20; ++i)
            file.AddEntry(TZKSupSessionStore::BitmapEntryName(NewGUID()), picture);
    }
    const qint64 size = QFileInfo(zeros).size();
    ASSERT_LT(size, 4 * 1024 * 1024);
    {
        const ZKRecovery::TRecovered r = ZKRecovery::RecoverStore(zeros);
        EXPECT_EQ(r.Steps, 1);
        EXPECT_LT(QFileInfo(r.Path).size(), size + 64 * 1024) << "entries are copied as they are stored";
        EXPECT_TRUE(AnyContains(r.Dropped, "holds more data than a session may")) << r.Dropped.join('\n').toStdString();
        QFile::remove(r.Path);
    }
    const QString garbage = vamo + "/PLV.zeroapp.2026-01-02_10-00-01.vamoinsp";
    WriteFileBytes(garbage, QByteArray(200, 'x'));
    TakeLog();
    auto orphanLines = [] {
        QStringList lines;
        for (const QString& line : TakeLog())
            if (line.contains("2026-01-02_10-00-0"))
                lines.append(line);
        return lines;
    };
    {
        TZKSSession session(QStringLiteral("zeroapp"));
        session.WaitForOrphanRecovery();
        const QStringList lines = orphanLines();
        ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines[0].contains("left out:")) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].endsWith("(original kept as \"PLV.zeroapp.2026-01-02_10-00-00.vamoinsp.damaged\")")) << lines[0].toStdString();
        EXPECT_TRUE(lines[1].startsWith("Unfinished session \"PLV.zeroapp.2026-01-02_10-00-01.vamoinsp\" could not be recovered"))
            << lines[1].toStdString();
        EXPECT_TRUE(lines[1].endsWith("(original kept as \"PLV.zeroapp.2026-01-02_10-00-01.vamoinsp.damaged\")")) << lines[1].toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(zeros));
    EXPECT_FALSE(QFileInfo::exists(garbage));
    EXPECT_TRUE(QFileInfo::exists(garbage + ".damaged"));
    {
        TZKSSession again(QStringLiteral("zeroapp"));
        again.WaitForOrphanRecovery();
        EXPECT_EQ(orphanLines(), QStringList()) << "put aside, not tried again";
    }
}

// Held at its first write until released, on any thread but the interface's.
std::promise<void> gRecoveryWriting;
std::shared_future<void> gRecoveryRelease;
std::atomic<bool> gRecoveryHeld{false};

qint64 HoldRecoveryWrites(qint64 ASize)
{
    if (QThread::currentThread() != QCoreApplication::instance()->thread() && !gRecoveryHeld.exchange(true)) {
        gRecoveryWriting.set_value();
        gRecoveryRelease.wait();
    }
    return ASize;
}

// The host's recovery of an orphan runs beside its session: while the recovery is held in the
// middle of its work, the new session is made and records a step.
TEST_F(RecoveryTest, TheHostRecordsWhileOrphansAreRecovered)
{
    const QString vamo = TZKSSession::SupportSessionDir();
    {
        TZKZipStoreFile file(vamo + "/PLV.asideapp.2026-01-03_10-00-00.vamoinsp", TZKZipStoreFile::zfCreate);
        TZKSSessionStepLog step(QStringLiteral("orphaned"), false);
        file.AddEntry(TZKSupSessionStore::StepEntryName(step.IDGUID()), step.ToJSON().toUtf8());
    }
    std::promise<void> release;
    gRecoveryRelease = release.get_future().share();
    gRecoveryWriting = std::promise<void>();
    std::future<void> writing = gRecoveryWriting.get_future();
    gRecoveryHeld = false;
    ZKZip::SetWriteHook(&HoldRecoveryWrites);
    auto unhook = qScopeGuard([&] {
        ZKZip::SetWriteHook(nullptr);
        if (!gRecoveryHeld.exchange(true))
            gRecoveryWriting.set_value();
        release.set_value();
    });
    TZKSSession session(QStringLiteral("asideapp"));
    // Held before its copy is renamed: recovered already means recovered before the session.
    ASSERT_FALSE(QFileInfo::exists(vamo + "/PLV.asideapp.2026-01-03_10-00-00.vamosess")) << "the orphan was recovered first";
    writing.wait();
    session.AddStep(QStringLiteral("while the orphan is recovered"), false);
    EXPECT_TRUE(session.Recording());
    EXPECT_EQ(EntryNames(session.SessionPath()).filter("Step/").size(), 1);
    unhook.dismiss();
    ZKZip::SetWriteHook(nullptr);
    release.set_value();
    session.WaitForOrphanRecovery();
    EXPECT_TRUE(QFileInfo::exists(vamo + "/PLV.asideapp.2026-01-03_10-00-00.vamosess"));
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
