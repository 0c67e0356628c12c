/*
 * Tests the session store, which keeps a session as a zip archive that grows in place while the
 * session runs. Each test builds a TZKSupSessionStore in a temporary directory, adds steps,
 * bitmaps or info streams, and then reads the raw bytes back through the helper functions to check
 * the zip layout, the manifest copied into the archive comment and the zip64 end records. A store
 * opened for writing under the in-progress name is finalised when it is destroyed: manifest.json
 * is appended and the file moves to FinishedPath. A store opened by path alone only reads, and the
 * later tests feed it hand-built or patched archives to show how it reports corrupt data. Before
 * checking log lines, a test calls TakeLog once to drop any lines logged earlier.
 */
#include "inspector/session/session.h"

#include "session_test_util.h"

#include "platform/rtl/json.h"
#include "platform/rtl/persistence.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <zlib.h>

namespace {

class SessionStoreTest : public SessionTempTest {
protected:
    // The default name uses the in-progress extension, so a store opened for writing on it is
    // finalised when destroyed; tests pass other names to get a file that is read only or that is
    // not finalised.
    QString StorePath(const QString& AName = QStringLiteral("PLV.test.2026-01-01_00-00-00.vamoinsp")) const
    {
        return TempPath() + "/" + AName;
    }
};

// An 8 x 6 image of one colour, small enough that its PNG encoding finishes quickly.
QImage SmallImage(QRgb AColor)
{
    QImage img(8, 6, QImage::Format_ARGB32);
    img.fill(AColor);
    return img;
}

TEST_F(SessionStoreTest, NewStoreHoldsOnlyTheSessionInfo)
{
    TZKSupSessionStore store(StorePath(), QStringLiteral("app"));
    // A new store has written only its info entry, with no manifest.json, because the manifest is
    // added only when the store is finalised.
    EXPECT_EQ(EntryNames(StorePath()), QStringList{"sessioninfo.json"});
    const TJSONValue info = JSON::Parse(ZipEntry(StorePath(), "sessioninfo.json"));
    EXPECT_EQ(info.Find("$type")->AsString(), "TZKSupSessionInfo");
    EXPECT_EQ(info.Find("ApplicationName")->AsString(), "app");
    EXPECT_EQ(info.Find("Version")->NumberText(), "1");
    EXPECT_TRUE(store.HeartBeatActive());
    // Masking with the group and other read bits must leave no bits, so only the owner may read
    // the live file.
    EXPECT_EQ(QFileInfo(StorePath()).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

TEST_F(SessionStoreTest, EntriesAreDeflatedUtf8NamedWithoutAttributesAndAppendedInPlace)
{
    TZKSupSessionStore store(StorePath(), QStringLiteral("app"));
    TZKSSessionStepLog step(QStringLiteral("one"));
    // Snapshot taken while the archive holds only sessioninfo.json, so the first entry can be
    // compared byte for byte after the later writes.
    const QByteArray before = ReadFileBytes(StorePath());
    const QDateTime added = QDateTime::currentDateTime();
    store.AddStep(&step);
    store.AddBitmap(NewGUID(), std::make_unique<QImage>(SmallImage(qRgb(1, 2, 3))));
    // Waits for the bitmap encoding, so that both new entries are in the file before it is read.
    store.FlushBitmaps();
    const QByteArray after = ReadFileBytes(StorePath());

    // The first entry's bytes are untouched: the archive grows, it is not rewritten.
    const TCentralDirectory cdBefore = ReadCentralDirectory(before);
    ASSERT_TRUE(cdBefore.Valid);
    const TCDRecord& first = cdBefore.Records.first();
    // A local header is 30 fixed bytes, followed by the name and then the data. For
    // sessioninfo.json this is 30 + 16 + CompressedSize, which assumes the local header has no
    // extra field.
    const qint64 firstEntryEnd = 30 + first.Name.toUtf8().size() + first.CompressedSize;
    EXPECT_TRUE(after.left(firstEntryEnd) == before.left(firstEntryEnd));

    const TCentralDirectory cd = ReadCentralDirectory(after);
    ASSERT_TRUE(cd.Valid);
    ASSERT_EQ(cd.Records.size(), 3);
    EXPECT_EQ(cd.Records.at(1).Name, "Step/" + step.IDString());
    EXPECT_TRUE(cd.Records.at(2).Name.startsWith("BM/{"));
    EXPECT_TRUE(cd.Records.at(2).Name.endsWith("}.png"));
    for (const TCDRecord& r : cd.Records) {
        // Method 8 is deflate, and flag bit 0x800 marks the names as UTF-8. A version-made-by of 0
        // and no external attributes mean that no host file permissions are recorded.
        EXPECT_EQ(r.Method, 8) << r.Name;
        EXPECT_TRUE(r.Flags & 0x800) << r.Name;
        EXPECT_EQ(r.VersionMadeBy, 0) << r.Name;
        EXPECT_EQ(r.ExternalAttributes, 0u) << r.Name;
    }
    // DOS time of adding, to the two seconds the format keeps.
    const quint32 dos = cd.Records.at(1).DosDateTime;
    // MS-DOS packing: the year is bits 25 to 31 plus 1980, the month is bits 21 to 24, the day 16
    // to 20, the hour 11 to 15, the minute 5 to 10, and the low 5 bits hold the seconds divided by
    // two.
    const QDateTime stamped(QDate(1980 + (dos >> 25), (dos >> 21) & 15, (dos >> 16) & 31),
                            QTime((dos >> 11) & 31, (dos >> 5) & 63, (dos & 31) * 2));
    // Allows three seconds: two for the coarse DOS seconds and one for the test's own run time.
    EXPECT_LE(std::abs(stamped.secsTo(added)), 3);
    // The bitmap rewrote the comment with the manifest; the step is in it.
    EXPECT_TRUE(cd.Comment.startsWith("{\"$type\":\"TZKSupSessionManifest\",\"ApplicationName\":\"app\""));
    EXPECT_TRUE(cd.Comment.contains(step.IDString().toLatin1()));
}

TEST_F(SessionStoreTest, BitmapsEncodedAsideKeepTheirOrderAndReachTheFileWithoutAnotherWrite)
{
    TZKSupSessionStore store(StorePath(), QStringLiteral("app"));
    // Large enough that the three encodings overlap; the step added next must come after them.
    QList<TGUID> ids;
    for (int i = 0; i < 3; ++i) {
        ids.append(NewGUID());
        // At 800 x 600 each encoding takes long enough that the store has several bitmaps pending
        // at the same time.
        QImage big(800, 600, QImage::Format_RGB32);
        big.fill(qRgb(i * 40, 10, 200));
        store.AddBitmap(ids.last(), std::make_unique<QImage>(big));
    }
    TZKSSessionStepLog step(QStringLiteral("after the bitmaps"));
    store.AddStep(&step);
    // AddStep waits for every pending bitmap first, so the step entry comes after all three PNGs
    // in the expected order.
    EXPECT_EQ(store.PendingBitmapCount(), 0);
    QStringList expected{"sessioninfo.json"};
    for (const TGUID& id : std::as_const(ids))
        expected.append(TZKSupSessionStore::BitmapEntryName(id));
    expected.append("Step/" + step.IDString());
    EXPECT_EQ(EntryNames(StorePath()), expected);
    EXPECT_EQ(store.Manifest()->Bitmaps()->Count(), 3);
    // ids.at(1) was filled with i = 1, giving qRgb(40, 10, 200), so reading it back checks both
    // the entry and its order.
    EXPECT_EQ(store.GetBitmap(ids.at(1))->pixel(5, 5), qRgb(40, 10, 200));

    // With nothing else written, a bitmap reaches the file from the event loop once encoded.
    const TGUID alone = NewGUID();
    store.AddBitmap(alone, std::make_unique<QImage>(SmallImage(qRgb(9, 9, 9))));
    QElapsedTimer wait;
    wait.start();
    // Gives the event loop 20 ms at a time, for at most 10 s, until the background encoding has
    // been written without another call to the store.
    while (store.PendingBitmapCount() > 0 && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(EntryNames(StorePath()).last(), TZKSupSessionStore::BitmapEntryName(alone));
    const TCentralDirectory cd = ReadCentralDirectory(ReadFileBytes(StorePath()));
    EXPECT_TRUE(cd.Comment.contains(GUIDToString(alone).toLatin1()));
}

TEST_F(SessionStoreTest, CopiesWriteTheSourcesPngUnderTheirOwnNames)
{
    TZKSupSessionStore store(StorePath(), QStringLiteral("app"));
    QImage shot(300, 200, QImage::Format_RGB32);
    shot.fill(qRgb(200, 210, 220));
    for (int x = 0; x < 300; x += 3)
        shot.setPixel(x, x % 200, qRgb(x % 256, 0, 90));
    QImage other = shot.copy();
    other.setPixel(1, 1, qRgb(0, 0, 0));
    const TGUID source = NewGUID();
    const TGUID whileEncoding = NewGUID();
    const TGUID afterWritten = NewGUID();
    const TGUID noSource = NewGUID();
    store.AddBitmap(source, std::make_unique<QImage>(shot));
    // The copy is requested while the source PNG may still be encoding. The store must reuse the
    // source's bytes and not encode the image again.
    store.AddBitmapCopy(whileEncoding, source, std::make_unique<QImage>(shot));
    store.FlushBitmaps();
    // The source has already been written by this point, so the copy takes its bytes from the
    // archive.
    store.AddBitmapCopy(afterWritten, source, std::make_unique<QImage>(shot));
    // A source the store does not know: the bitmap given is encoded instead.
    store.AddBitmapCopy(noSource, NewGUID(), std::make_unique<QImage>(other));
    store.FlushBitmaps();

    const QList<TGUID> ids{source, whileEncoding, afterWritten, noSource};
    QStringList expected{"sessioninfo.json"};
    QStringList listed;
    for (const TGUID& id : ids) {
        expected.append(TZKSupSessionStore::BitmapEntryName(id));
        listed.append(GUIDToString(id));
    }
    EXPECT_EQ(EntryNames(StorePath()), expected);
    EXPECT_EQ(store.Manifest()->Bitmaps()->List(), listed);
    const QByteArray png = ZipEntry(StorePath(), TZKSupSessionStore::BitmapEntryName(source));
    ASSERT_FALSE(png.isEmpty());
    // Both copies must hold exactly the source's PNG bytes, not a fresh encoding of the same
    // pixels.
    EXPECT_EQ(ZipEntry(StorePath(), TZKSupSessionStore::BitmapEntryName(whileEncoding)), png);
    EXPECT_EQ(ZipEntry(StorePath(), TZKSupSessionStore::BitmapEntryName(afterWritten)), png);
    EXPECT_EQ(*store.GetBitmap(afterWritten), shot);
    EXPECT_EQ(*store.GetBitmap(noSource), other);
}

TEST_F(SessionStoreTest, ShorterCommentLeavesNoStrayBytes)
{
    TZKSupSessionStore store(StorePath(), QStringLiteral("app"));
    // A long fractional end time makes the first comment longer than the second.
    store.Manifest()->FEndTime = 46082.123456789;
    store.WriteManifestComment();
    store.Manifest()->FEndTime = 1;
    store.WriteManifestComment();
    const TCentralDirectory cd = ReadCentralDirectory(ReadFileBytes(StorePath()));
    // If the shorter second comment were written over the longer one without shortening the file,
    // old bytes would follow the end record and the directory would not parse.
    ASSERT_TRUE(cd.Valid) << "the end record must end the file";
    EXPECT_TRUE(cd.Comment.contains("\"EndTime\":1,"));
}

TEST_F(SessionStoreTest, CommentIsCutAt65535BytesAndTheManifestEntryIsWhole)
{
    const QString finished = TZKSupSessionStore::FinishedPath(StorePath());
    {
        TZKSupSessionStore store(StorePath(), QStringLiteral("app"));
        // 1500 step records make the manifest text longer than 65,535 bytes.
        for (int i = 0; i < 1500; ++i)
            store.Manifest()->AddStep(NewGUID(), QStringLiteral("TZKSSessionStepLog"));
        // HeartBeat rewrites the archive comment from the manifest, so the comment can be measured
        // before the store closes.
        store.HeartBeat();
        const TCentralDirectory cd = ReadCentralDirectory(ReadFileBytes(StorePath()));
        ASSERT_TRUE(cd.Valid);
        // The end record stores the comment length in 16 bits, so 65,535 bytes is the most a
        // comment can hold.
        EXPECT_EQ(cd.Comment.size(), 65535);
    }
    // Leaving the scope destroyed the store, which finalised it: the in-progress file is gone and
    // the finished path holds the archive.
    EXPECT_FALSE(QFile::exists(StorePath()));
    const TCentralDirectory cd = ReadCentralDirectory(ReadFileBytes(finished));
    ASSERT_TRUE(cd.Valid);
    EXPECT_EQ(cd.Records.last().Name, "manifest.json");
    const QByteArray manifest = ZipEntry(finished, "manifest.json");
    EXPECT_GT(manifest.size(), 65535);
    // The comment is only the first 65,535 bytes of the manifest, while manifest.json keeps the
    // whole text, which is why the reader below still finds all 1500 steps.
    EXPECT_EQ(cd.Comment, manifest.left(65535));
    TZKSupSessionStore reader(finished);
    EXPECT_EQ(reader.Manifest()->StepInfos()->Count(), 1500);
}

// The comment is the manifest's text cut to 65,535 bytes whatever was added between two writes
// (its step list is kept as text and grows with the steps added since).
TEST_F(SessionStoreTest, TheCommentIsTheManifestsTextAsTheSessionGrows)
{
    TZKSupSessionStore store(StorePath(), QStringLiteral("app"));
    const struct {
        int Steps;
        int Bitmaps;
        int Streams;
    } growth[] = {{0, 0, 0}, {3, 0, 0}, {0, 2, 1}, {1, 0, 0}, {400, 0, 0}, {0, 0, 0}, {1200, 0, 0}, {0, 1800, 0}, {5, 0, 0}};
    for (const auto& g : growth) {
        for (int i = 0; i < g.Steps; ++i)
            store.Manifest()->AddStep(NewGUID(), i % 2 ? QStringLiteral("TZKSSessionStepLog") : QStringLiteral("TZKSSessionScreenShot"));
        for (int i = 0; i < g.Bitmaps; ++i)
            store.Manifest()->AddBitmap(NewGUID());
        for (int i = 0; i < g.Streams; ++i)
            store.Manifest()->InfoStreams()->Add(QStringLiteral("info/stream%1.json").arg(i));
        store.Manifest()->FEndTime += 0.5;
        store.WriteManifestComment();
        const TCentralDirectory cd = ReadCentralDirectory(ReadFileBytes(StorePath()));
        ASSERT_TRUE(cd.Valid);
        // The expected comment is the manifest serialised now, so this also checks that the
        // comment follows every addition, not only the first one.
        const QByteArray whole = ObjectJSON::Write(store.Manifest()).toUtf8();
        EXPECT_EQ(cd.Comment, whole.left(65535)) << store.Manifest()->StepInfos()->Count() << " steps";
    }
}

// A long session: from 65,535 entries on (that count is the marker that sends readers to a zip64
// record) the file has the zip64 end records, and up to then none. The finished file reads back
// in the product, in Python's zipfile and in unzip; cut before its directory, as a crash in its
// last write would leave it, its steps are recovered from the entries.
TEST_F(SessionStoreTest, StoresPast65534EntriesTakeZip64RecordsAndReadEverywhere)
{
    const QString live = StorePath();
    auto store = std::make_unique<TZKSupSessionStore>(live, QStringLiteral("longapp"));
    TZKSSessionStepLog step(QStringLiteral("one of many"), false);
    // Each call tops the store up to the given entry count, reusing the same step object with a
    // new GUID each time.
    auto addSteps = [&](int AUpToEntries) {
        // sessioninfo.json and the steps
        while (store->Manifest()->StepInfos()->Count() + 1 < AUpToEntries) {
            step.SetIDGUID(NewGUID());
            store->AddStep(&step);
        }
    };
    // Accepts a directory only if every record needs version 20 and has no extra field, which is
    // what records without zip64 fields look like.
    auto classicRecords = [](const TCentralDirectory& ACd) {
        for (const TCDRecord& r : ACd.Records)
            if (r.VersionNeeded != 20 || !r.Extra.isEmpty())
                return false;
        return true;
    };
    addSteps(65534);
    TCentralDirectory cd = ReadCentralDirectory(ReadFileBytes(live));
    ASSERT_TRUE(cd.Valid);
    EXPECT_FALSE(cd.Zip64);
    // At 65,534 entries the count still fits the 16-bit field and no zip64 record is written.
    EXPECT_EQ(cd.EndCount, 65534);
    EXPECT_EQ(cd.Records.size(), 65534);
    EXPECT_TRUE(classicRecords(cd));
    addSteps(65535);
    QByteArray bytes = ReadFileBytes(live);
    cd = ReadCentralDirectory(bytes);
    ASSERT_TRUE(cd.Valid);
    EXPECT_TRUE(cd.Zip64);
    // At 65,535 entries the 16-bit count holds its largest value, 0xFFFF, which sends readers to
    // the zip64 end record for the real count.
    EXPECT_EQ(cd.EndCount, 0xFFFF);
    EXPECT_EQ(cd.Records.size(), 65535);
    EXPECT_TRUE(classicRecords(cd)) << "entries below 4 GB need no zip64 field";
    {
        // As a writer without zip64 left such a file: the count's largest value and no zip64
        // record. The value is taken as it is.
        bytes.remove(bytes.size() - cd.Comment.size() - 22 - 76, 76);
        QBuffer old(&bytes);
        old.open(QIODevice::ReadOnly);
        TZKZipReader zip(&old);
        // With no zip64 record to consult, the reader takes 0xFFFF as the actual count, and that
        // count matches the 65,535 records present.
        EXPECT_EQ(zip.Count(), 65535);
        EXPECT_FALSE(zip.Recovered());
    }
    addSteps(70000);
    store->HeartBeat();
    const TGUID last = step.IDGUID();
    // Captured while the store is still open, so these bytes lack manifest.json and stand for a
    // session whose process stopped.
    const QByteArray unfinished = ReadFileBytes(live);
    // Destroying the store finalises it: manifest.json is appended and the file is moved to the
    // finished path.
    store.reset();

    const QString finished = TZKSupSessionStore::FinishedPath(live);
    cd = ReadCentralDirectory(ReadFileBytes(finished));
    ASSERT_TRUE(cd.Valid);
    EXPECT_TRUE(cd.Zip64);
    // 69,999 steps plus sessioninfo.json plus manifest.json.
    ASSERT_EQ(cd.Records.size(), 70001);
    EXPECT_EQ(cd.Records.last().Name, "manifest.json");
    {
        TZKSupSessionStore reader(finished);
        ASSERT_EQ(reader.Manifest()->StepInfos()->Count(), 69999);
        // The index is zero-based, so 69998 is the last step added.
        TZKSupSessionStepInfo* info = reader.Manifest()->StepInfo(69998);
        EXPECT_EQ(info->GUID(), last);
        const std::unique_ptr<TZKSSessionStepBase> read = reader.StepFromGuid(info);
        EXPECT_EQ(qobject_cast<TZKSSessionStepLog*>(read.get())->StepMessage(), "one of many");
    }
    const TToolRun python = RunTool("python3", {"-c", "import sys, zipfile\n"
                                                      "z = zipfile.ZipFile(sys.argv[1])\n"
                                                      "n = z.namelist()\n"
                                                      "print(len(n), z.testzip(), n[0], n[-1], z.read(n[-2])[:9].decode())",
                                                finished});
    // Each external tool is checked only where it is installed. testzip prints None when every
    // entry's CRC matches, and the last field is the start of the last step's JSON.
    if (python.Found) {
        EXPECT_EQ(python.Code, 0) << python.Err.constData();
        EXPECT_EQ(python.Out.trimmed(), "70001 None sessioninfo.json manifest.json {\"$type\":");
    }
    const TToolRun unzip = RunTool("unzip", {"-tqq", finished});
    if (unzip.Found) {
        EXPECT_EQ(unzip.Code, 0) << unzip.Out.constData() << unzip.Err.constData();
    }

    // The unfinished file cut where its directory began: every step is found by scanning.
    const TCentralDirectory liveCd = ReadCentralDirectory(unfinished);
    ASSERT_TRUE(liveCd.Valid);
    const QString cut = StorePath("PLV.test.2026-01-01_00-00-01.vamoinsp");
    // Keeps only the bytes before the central directory, as a crash during the final write could
    // leave them.
    WriteFileBytes(cut, unfinished.left(liveCd.DirOffset));
    TZKSReadOptions recover;
    recover.Recover = true;
    // With Recover set, the store rebuilds its step list by scanning the local entries, because
    // there is no directory to read.
    TZKSupSessionStore recovered(cut, recover);
    EXPECT_TRUE(recovered.Recovered());
    ASSERT_EQ(recovered.Manifest()->StepInfos()->Count(), 69999);
    EXPECT_EQ(recovered.Manifest()->StepInfo(69998)->GUID(), last);
}

// Two sessions started in the same second ask for the same name; a finished session of that name
// may be there already. Every file is kept, each with its own steps.
TEST_F(SessionStoreTest, StoresOfTheSameNameKeepSeparateFiles)
{
    const QString earlier = TZKSupSessionStore::FinishedPath(StorePath());
    // Not a zip. It only has to stay byte for byte unchanged under the finished name that both new
    // stores would otherwise take.
    WriteFileBytes(earlier, "an earlier session");
    QStringList firstSteps, secondSteps;
    {
        TZKSupSessionStore first(StorePath(), QStringLiteral("app"));
        TZKSupSessionStore second(StorePath(), QStringLiteral("app"));
        EXPECT_EQ(first.StorePath(), StorePath());
        // The second store opened under an in-progress name already in use is given a "-2" suffix
        // on the same base name.
        EXPECT_EQ(second.StorePath(), StorePath("PLV.test.2026-01-01_00-00-00-2.vamoinsp"));
        for (int i = 0; i < 3; ++i) {
            // Alternates between the stores so that their writes interleave, with each step id
            // recorded against the store that took it.
            for (auto [store, ids] : {std::pair{&first, &firstSteps}, std::pair{&second, &secondSteps}}) {
                TZKSSessionStepLog step(QStringLiteral("step %1").arg(i));
                store->AddStep(&step);
                ids->append(step.IDString());
            }
        }
    }
    EXPECT_EQ(ReadFileBytes(earlier), "an earlier session");
    const QStringList files = QDir(TempPath()).entryList({"*.vamosess"}, QDir::Files);
    // Three files: the earlier one and the two stores, each finalised under a finished name
    // distinct from the earlier one.
    ASSERT_EQ(files.size(), 3) << files.join(' ').toStdString();
    QList<QStringList> found;
    for (const QString& name : files) {
        // Skips the earlier file, which would not open as a store.
        if (TempPath() + "/" + name == earlier)
            continue;
        TZKSupSessionStore reader(TempPath() + "/" + name);
        QStringList ids;
        for (int i = 0; i < reader.Manifest()->StepInfos()->Count(); ++i) {
            ids.append(reader.Manifest()->StepInfo(i)->IDString());
            EXPECT_TRUE(reader.EntryExists(TZKSupSessionStore::StepEntryName(reader.Manifest()->StepInfo(i)->GUID())));
        }
        found.append(ids);
    }
    EXPECT_TRUE(found.contains(firstSteps));
    EXPECT_TRUE(found.contains(secondSteps));
    // No in-progress file is left behind by either store.
    EXPECT_EQ(QDir(TempPath()).entryList({"*.vamoinsp"}, QDir::Files), QStringList());
}

TEST_F(SessionStoreTest, ResetToANameWithoutTheInProgressExtensionIsNotFinalised)
{
    const QString other = StorePath("copy.zip");
    {
        TZKSupSessionStore store(StorePath(), QStringLiteral("app"));
        ASSERT_TRUE(QFile::copy(StorePath(), other));
        // Moves the store's writing onto a copy whose name lacks the in-progress extension.
        store.ResetZip(other);
        TZKSSessionStepLog step(QStringLiteral("into the copy"));
        store.AddStep(&step);
    }
    // The copy holds sessioninfo.json and the new step but no manifest.json, because destroying a
    // store on such a name does not finalise it.
    EXPECT_EQ(EntryNames(other).size(), 2);
    EXPECT_FALSE(EntryNames(other).contains("manifest.json"));
    EXPECT_TRUE(QFile::exists(other));
    EXPECT_TRUE(QFile::exists(StorePath())) << "the original keeps its in-progress name";
    EXPECT_FALSE(QFile::exists(TZKSupSessionStore::FinishedPath(StorePath())));
}

TEST_F(SessionStoreTest, ReadingStoreRefusesWritesAndFindsNamesWithBackslashesAndAnyCase)
{
    ZKRegisterSessionClasses();
    TZKSSessionStepLog step(QStringLiteral("old style"));
    const TGUID bm = NewGUID();
    TZKSupSessionManifest manifest(QStringLiteral("app"));
    manifest.AddStep(step.IDGUID(), step.ClassName());
    QByteArray png;
    {
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        SmallImage(qRgb(10, 20, 30)).save(&b, "PNG");
    }
    const QString path = StorePath("old.vamosess");
    // Backslash separators, a lower-case step id, an upper-case extension and an upper-case
    // manifest name. Lookups must still find each entry.
    WriteFileBytes(path, MakeZip({{"sessioninfo.json", "{}"},
                                  {"step\\" + step.IDString().toLower(), step.ToJSON().toUtf8()},
                                  {"bm\\" + GUIDToString(bm) + ".PNG", png},
                                  {"MANIFEST.JSON", manifest.ToJSON().toUtf8()}}));
    TZKSupSessionStore store(path);
    auto restored = store.StepFromGuid(manifest.StepInfo(0));
    EXPECT_EQ(restored->IDGUID(), step.IDGUID());
    EXPECT_EQ(qobject_cast<TZKSSessionStepLog*>(restored.get())->StepMessage(), "old style");
    EXPECT_EQ(store.GetBitmap(bm)->pixel(0, 0), qRgb(10, 20, 30));

    TZKSSessionStepLog another(QStringLiteral("x"));
    // A store opened by path alone refuses writes with ESupportSessionException.
    EXPECT_THROW(store.AddStep(&another), ESupportSessionException);
    TZKSSessionAppInfo app;
    EXPECT_THROW(store.AddInfoItem(&app), ESupportSessionException);

    TakeLog();
    app.SetAppName(QStringLiteral("kept"));
    store.RestoreInfoItem(&app);
    // A missing info item is logged and not thrown, and the item's own values are left as they
    // were.
    EXPECT_EQ(TakeLog(), QStringList{"Error restoring info item TZKSSessionAppInfo ex:File not found in session"});
    EXPECT_EQ(app.AppName(), "kept");
}

TEST_F(SessionStoreTest, SameStreamHeaderTwiceStoresTwoEntriesAndReadsTheFirst)
{
    TZKSupSessionStore store(StorePath(), QStringLiteral("app"));
    TZKSSessionInfoStreamHeader header;
    header.SetInfoStreamExtension(QStringLiteral("json"));
    QBuffer first, second;
    first.setData("[1]");
    second.setData("[2]");
    first.open(QIODevice::ReadOnly);
    second.open(QIODevice::ReadOnly);
    // The same header twice gives two entries with one name.
    store.AddInfoStream(&header, first);
    store.AddInfoStream(&header, second);
    EXPECT_EQ(EntryNames(StorePath()).count(header.InfoStreamFileName()), 2);
    std::unique_ptr<QBuffer> read;
    EXPECT_TRUE(store.GetInfoStream(&header, read));
    // With duplicate names, the read returns the first entry written.
    EXPECT_EQ(read->readAll(), "[1]");

    TZKSSessionInfoStreamHeader missing;
    missing.SetInfoStreamExtension(QStringLiteral("json"));
    try {
        store.GetInfoStream(&missing, read);
        ADD_FAILURE();
    } catch (const ESessionInfoStreamNotFound& E) {
        EXPECT_EQ(E.Message(), "InfoStream not found in store" + missing.InfoStreamFileName());
    }
}

TEST_F(SessionStoreTest, StepFromGuidFactoryAndItsFailures)
{
    ZKRegisterSessionClasses();
    TZKSupSessionStore store(StorePath(), QStringLiteral("app"));
    TZKSSessionStepBitmap bitmapStep(QStringLiteral("bm"));
    store.AddStep(&bitmapStep);
    TZKSSessionCompExport exported(QStringLiteral("exp"));
    exported.SetTxtExport(QStringLiteral("object Edit1: TEdit\nend"));
    store.AddStep(&exported);
    TakeLog();

    TZKSupSessionStepInfo asBitmap(bitmapStep.IDGUID(), bitmapStep.ClassName());
    // A bitmap step is refused by this factory with its own exception type and a log line, even
    // though its entry exists.
    EXPECT_THROW(store.StepFromGuid(&asBitmap), ESessionStepFromStoreUnknown);
    EXPECT_EQ(TakeLog(), QStringList{"TZKSSessionStepBitmap not in Step from Guid"});

    TZKSupSessionStepInfo unknown(exported.IDGUID(), QStringLiteral("TNoSuchStep"));
    // A class name the factory does not know throws, even though an entry exists for that GUID.
    EXPECT_THROW(store.StepFromGuid(&unknown), ESupportSessionException);

    TZKSupSessionStepInfo good(exported.IDGUID(), exported.ClassName());
    auto step = store.StepFromGuid(&good);
    EXPECT_EQ(qobject_cast<TZKSSessionCompExport*>(step.get())->TxtExport(), exported.TxtExport());

    // A record whose entry is missing is no step: never listed as an empty one.
    TZKSupSessionStepInfo absent(NewGUID(), QStringLiteral("TZKSSessionStepLog"));
    try {
        store.StepFromGuid(&absent);
        ADD_FAILURE() << "a missing step was made";
    } catch (const ESupportSessionException& E) {
        EXPECT_EQ(E.Message(), "Step " + absent.IDString() + " cannot be read: Step not found in session");
    }
    TZKSSessionStepLog empty;
    EXPECT_FALSE(store.StepFromStream(&absent, &empty));
    // The calls made since the previous TakeLog leave exactly two lines, both stream errors.
    EXPECT_EQ(TakeLog(), (QStringList{"stream error", "stream error"}));

    std::unique_ptr<QImage> none = store.GetBitmap(bitmapStep.IDGUID());
    // A GUID with no bitmap entry gives a null image, not a null pointer, and one log line naming
    // the entry it looked for.
    EXPECT_TRUE(none->isNull());
    EXPECT_EQ(TakeLog(), QStringList{"Bitmap not found " + TZKSupSessionStore::BitmapEntryName(bitmapStep.IDGUID())});
}

// Damaged or hostile stores: each gives an error or a log line, never a crash or a hang.
TEST_F(SessionStoreTest, CorruptStores)
{
    ZKRegisterSessionClasses();
    TZKSSessionStepLog step(QStringLiteral("a step"));
    const TGUID bm = NewGUID();
    TZKSupSessionManifest manifest(QStringLiteral("app"));
    manifest.AddStep(step.IDGUID(), step.ClassName());
    manifest.AddBitmap(bm);
    const QByteArray stepJson = step.ToJSON().toUtf8();
    const QByteArray manifestJson = manifest.ToJSON().toUtf8();
    const QString stepName = TZKSupSessionStore::StepEntryName(step.IDGUID());
    const QByteArray good = MakeZip({{"sessioninfo.json", "{}"}, {stepName, stepJson}, {"manifest.json", manifestJson}});

    // Each patched case rewrites one field of one central record. Offset 16 is the CRC and offset
    // 24 the uncompressed size.
    const auto patched = PatchCentralRecord;
    QByteArray badDeflate = good;
    {
        // Spoil the step's compressed bytes (they follow its 30-byte local header and name).
        const int local = badDeflate.indexOf(stepName.toUtf8()) + stepName.size();
        for (int i = 0; i < 8; ++i)
            badDeflate[local + i] = static_cast<char>(0xFF);
    }

    enum TExpect { OpenFails, StepLogged };
    struct Case {
        const char* What;
        QByteArray Bytes;
        TExpect Expect;
        const char* Text;  // part of the error or the logged line
    } cases[] = {
        {"empty file", QByteArray(), OpenFails, "not a readable zip archive"},
        {"not a zip", QByteArray(5000, 'x'), OpenFails, "not a readable zip archive"},
        {"truncated", good.left(good.size() / 2), OpenFails, "not a readable zip archive"},
        // Depending on the compressed bytes (the step carries a random GUID), the shortened end
        // record is refused by the zip layer or leaves the manifest entry unreadable: both refuse
        // the store with a clear error.
        {"end record cut off", good.left(good.size() - 5), OpenFails, "not a readable zip archive|manifest.json"},
        {"no manifest", MakeZip({{"sessioninfo.json", "{}"}}), OpenFails, "manifest.json"},
        {"manifest not JSON", MakeZip({{"manifest.json", "{\"$type\":"}}), OpenFails, "Invalid JSON"},
        {"manifest an array", MakeZip({{"manifest.json", "[]"}}), OpenFails, "JSON object expected"},
        {"manifest without $type", MakeZip({{"manifest.json", "{\"StepInfos\":[]}"}}), OpenFails, "\"$type\" property"},
        {"manifest lists an unknown class",
         MakeZip({{"manifest.json", "{\"$type\":\"TZKSupSessionManifest\",\"StepInfos\":[{\"$type\":\"TEvil\"}]}"}}),
         OpenFails, "Type \"TEvil\" not found"},
        {"manifest lists a bitmap object",
         MakeZip({{"manifest.json", "{\"$type\":\"TZKSupSessionManifest\",\"Bitmaps\":{\"a\":1}}"}}), OpenFails,
         "\"$type\" property"},
        {"manifest claims a huge size", patched(good, "manifest.json", 24, 0x7FFFFFFF), OpenFails, "larger than"},
        {"more entries claimed than fit", [&] {
             QByteArray z = good;
             // The end record signature. The entry counts are at offsets 8 and 10 from it.
             const int eocd = z.lastIndexOf(QByteArray("PK\x05\x06", 4));
             // Setting both 16-bit counts to 0xFFFF claims 65,535 entries in an archive that holds
             // three.
             z[eocd + 8] = z[eocd + 10] = static_cast<char>(0xFF);
             z[eocd + 9] = z[eocd + 11] = static_cast<char>(0xFF);
             return z;
         }(),
         OpenFails, "not a readable zip archive"},
        {"step does not inflate", badDeflate, StepLogged, "stream error"},
        {"step with a wrong CRC", patched(good, stepName, 16, 0x12345678), StepLogged, "stream error"},
        {"step JSON of the wrong shape",
         MakeZip({{stepName, "{\"$type\":\"TZKSSessionStepLog\",\"ID\":42}"}, {"manifest.json", manifestJson}}),
         StepLogged, "Json Load error"},
    };
    for (const Case& c : cases) {
        // Every case reuses one path, and each write replaces the previous case's bytes.
        const QString path = StorePath(QStringLiteral("corrupt.vamosess"));
        WriteFileBytes(path, c.Bytes);
        TakeLog();
        try {
            TZKSupSessionStore store(path);
            // Fails here if a case that should be refused opened anyway.
            ASSERT_EQ(c.Expect, StepLogged) << c.What << ": opened";
            // A step that does not read is refused, never made as an empty step.
            EXPECT_THROW(store.StepFromGuid(store.Manifest()->StepInfo(0)), ESupportSessionException) << c.What;
            EXPECT_TRUE(TakeLog().contains(QString::fromUtf8(c.Text))) << c.What;
        } catch (const Exception& E) {
            EXPECT_EQ(c.Expect, OpenFails) << c.What << ": " << E.Message();
            bool matched = false;
            // Text may list alternatives split by '|', and matching any one of them is enough.
            for (const QString& text : QString::fromUtf8(c.Text).split(u'|'))
                matched = matched || E.Message().contains(text);
            EXPECT_TRUE(matched) << c.What << ": " << E.Message();
        }
    }
}

TEST_F(SessionStoreTest, BitmapsThatDoNotDecodeOrInflateTooFarGiveAnEmptyBitmap)
{
    const TGUID notPng = NewGUID();
    const TGUID bomb = NewGUID();
    const TGUID pngBomb = NewGUID();
    // A PNG header that declares a 60000 x 60000 image.
    const QByteArray ihdr = QByteArray::fromHex("494844520000EA600000EA600806000000");
    // A PNG chunk's CRC covers its type and data, so it is computed over the bytes of the IHDR
    // constant.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(ihdr.constData()), static_cast<uInt>(ihdr.size()));
    QByteArray hugePng = QByteArray::fromHex("89504E470D0A1A0A0000000D") + ihdr;
    // Appends the CRC most significant byte first, as PNG chunk fields are stored.
    for (int shift = 24; shift >= 0; shift -= 8)
        hugePng += static_cast<char>((crc >> shift) & 0xFF);
    hugePng += QByteArray::fromHex("0000000049454E44AE426082");
    const QString path = StorePath("bitmaps.vamosess");
    // The "bomb" entry claims 200 MB inflated from a few bytes.
    WriteFileBytes(path, PatchCentralRecord(MakeZip({{TZKSupSessionStore::BitmapEntryName(notPng), "not a png at all"},
                                                     {TZKSupSessionStore::BitmapEntryName(bomb), QByteArray(100, '\0')},
                                                     {TZKSupSessionStore::BitmapEntryName(pngBomb), hugePng},
                                                     {"manifest.json", "{\"$type\":\"TZKSupSessionManifest\"}"}}),
                                            TZKSupSessionStore::BitmapEntryName(bomb), 24, 200u * 1024 * 1024));
    TZKSupSessionStore store(path);
    TakeLog();
    for (const TGUID& g : {notPng, bomb, pngBomb}) {
        // Each bitmap gives a null image and exactly one "not readable" line naming its entry,
        // whether it fails to decode or claims too much inflated data.
        EXPECT_TRUE(store.GetBitmap(g)->isNull());
        const QStringList log = TakeLog();
        ASSERT_EQ(log.size(), 1);
        EXPECT_TRUE(log.first().startsWith("Bitmap not readable " + TZKSupSessionStore::BitmapEntryName(g))) << log.first();
    }
}

}  // namespace
