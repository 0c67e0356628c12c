#include "session_test_util.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <functional>

namespace {

class ZipStoreFileTest : public SessionTempTest {
protected:
    QString Path(const QString& AName = QStringLiteral("store.vamoinsp")) const { return TempPath() + "/" + AName; }
};

// A file system that refuses writes when told to: the refused call puts half its bytes down
// first, as a disk that fills up in the middle of a write does.
class TRefusingFile : public TZKZipStoreFile {
public:
    using TZKZipStoreFile::TZKZipStoreFile;
    int Calls = 0;
    int FailAt = -1;     // the first call to refuse
    bool Full = false;   // refuse every call from FailAt on, until space is freed
    void FreeSpace() { FailAt = -1; }

protected:
    qint64 WriteAt(qint64 AOffset, const char* AData, qint64 ASize) override
    {
        const int call = Calls++;
        if (FailAt >= 0 && (call == FailAt || (Full && call > FailAt))) {
            if (ASize > 1)
                TZKZipStoreFile::WriteAt(AOffset, AData, ASize / 2);
            errno = ENOSPC;
            return -1;
        }
        return TZKZipStoreFile::WriteAt(AOffset, AData, ASize);
    }
};

struct TModel {
    QList<QPair<QString, QByteArray>> Entries;
    QByteArray Comment;
};

// Recorded-session-like traffic: small steps, a comment, a bitmap-sized entry that outgrows the
// gap, more steps, a shorter comment, and the finish.
struct TOp {
    QString Name;  // empty: comment or finish
    QByteArray Data;
    enum { Entry, Comment, Finish, EntryWithComment } Kind;
    QByteArray NewComment = QByteArray();  // of EntryWithComment
};

QList<TOp> Script()
{
    QByteArray big(150 * 1024, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 7919) >> 5);
    return {
        {"sessioninfo.json", "{\"Version\":1}", TOp::Entry},
        {"Step/{1}", QByteArray(300, 's'), TOp::Entry},
        {"Step/{2}", "{\"m\":\"two\"}", TOp::Entry},
        {QString(), QByteArray(2000, 'c'), TOp::Comment},
        {"BM/{2a}.png", QByteArray(500, 'p'), TOp::EntryWithComment, "{\"short\":1}"},
        {"BM/{2b}.png", QByteArray(500, 'q'), TOp::EntryWithComment, QByteArray(3000, 'd')},
        {"BM/{3}.png", big, TOp::Entry},
        {"Step/{4}", "{\"m\":\"four\"}", TOp::Entry},
        {"Step/{5}", QByteArray(70 * 1024, 'x'), TOp::Entry},
        {QString(), "short", TOp::Comment},
        {"manifest.json", "{}", TOp::Entry},
        {QString(), QByteArray(), TOp::Finish},
    };
}

void Apply(TZKZipStoreFile& AFile, const TOp& AOp)
{
    switch (AOp.Kind) {
    case TOp::Entry: AFile.AddEntry(AOp.Name, AOp.Data); break;
    case TOp::Comment: AFile.SetComment(AOp.Data); break;
    case TOp::Finish: AFile.Finish(); break;
    case TOp::EntryWithComment: AFile.AddEntry(AOp.Name, AOp.Data, QDateTime::currentDateTime(), &AOp.NewComment); break;
    }
}

void Commit(TModel& AModel, const TOp& AOp)
{
    if (AOp.Kind == TOp::Entry || AOp.Kind == TOp::EntryWithComment)
        AModel.Entries.append({AOp.Name, AOp.Data});
    if (AOp.Kind == TOp::Comment)
        AModel.Comment = AOp.Data;
    if (AOp.Kind == TOp::EntryWithComment)
        AModel.Comment = AOp.NewComment;
}

// The file opens as a complete archive holding exactly the model.
void ExpectArchive(const QString& APath, const TModel& AModel, const QString& AWhen)
{
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << AWhen.toStdString();
    try {
        TZKZipReader zip(&f);
        EXPECT_FALSE(zip.Recovered()) << AWhen.toStdString();
        QStringList names;
        for (const auto& e : AModel.Entries)
            names.append(e.first);
        ASSERT_EQ(zip.Names(), names) << AWhen.toStdString();
        for (const auto& e : AModel.Entries)
            EXPECT_TRUE(zip.Read(e.first) == e.second) << AWhen.toStdString() << " " << e.first.toStdString();
        EXPECT_EQ(zip.Comment(), AModel.Comment) << AWhen.toStdString();
    } catch (const Exception& E) {
        ADD_FAILURE() << AWhen.toStdString() << ": " << E.Message().toStdString();
    }
}

int ScriptWriteCalls(const QString& APath)
{
    TRefusingFile file(APath, TZKZipStoreFile::zfCreate);
    for (const TOp& op : Script())
        Apply(file, op);
    return file.Calls;
}

// Every write of every operation refused in turn: the operation fails with the system's reason,
// the file keeps everything before it, and the next operation succeeds.
TEST_F(ZipStoreFileTest, ARefusedWriteKeepsEveryEarlierEntryAndTheNextOperationSucceeds)
{
    const int calls = ScriptWriteCalls(Path("count.zip"));
    ASSERT_GT(calls, 10);
    for (const bool full : {false, true}) {
        for (int k = 1; k < calls; ++k) {  // call 0 makes the empty archive
            const QString path = Path(QStringLiteral("refused-%1-%2.vamoinsp").arg(full).arg(k));
            TRefusingFile file(path, TZKZipStoreFile::zfCreate);
            file.FailAt = k;
            file.Full = full;
            TModel model;
            bool failed = false;
            for (const TOp& op : Script()) {
                const QString when = QStringLiteral("%1 write %2 refused, %3%4").arg(full ? "disk full," : "one").arg(k)
                                         .arg(!op.Name.isEmpty() ? op.Name : op.Kind == TOp::Comment ? "comment" : "finish")
                                         .arg(failed ? " after the failure" : "");
                try {
                    Apply(file, op);
                    Commit(model, op);
                } catch (const EZipException& E) {
                    EXPECT_FALSE(failed) << when.toStdString() << ": only one operation fails";
                    EXPECT_TRUE(E.Message().contains("No space left on device")) << E.Message().toStdString();
                    EXPECT_TRUE(E.Message().contains(path)) << E.Message().toStdString();
                    failed = true;
                    if (full) {
                        // Nothing could be put back: what the directory held is still found,
                        // and the next operation puts the file right.
                        file.FreeSpace();
                        if (model.Entries.isEmpty())
                            continue;
                        QFile f(path);
                        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                        TZKZipReader zip(&f, TZKZipReader::zoRecover);
                        ASSERT_GE(zip.Names().size(), model.Entries.size()) << when.toStdString();
                        for (const auto& e : model.Entries)
                            EXPECT_TRUE(zip.Read(e.first) == e.second) << when.toStdString() << " " << e.first.toStdString();
                        continue;
                    }
                }
                ExpectArchive(path, model, when);
            }
            EXPECT_TRUE(failed) << "write " << k << " was never refused";
            file.SetComment(model.Comment);
            ExpectArchive(path, model, QStringLiteral("the end, write %1 refused").arg(k));
        }
    }
}

// What other zip tools make of a file while it is recorded (entries, a gap, the directory) and
// once it is finished (no gap).
TEST_F(ZipStoreFileTest, InProgressAndFinishedFilesAreStandardArchives)
{
    const QString path = Path();
    TZKZipStoreFile file(path, TZKZipStoreFile::zfCreate);
    TModel model;
    const QList<TOp> script = Script();
    for (int i = 0; i < script.size() - 1; ++i) {
        Apply(file, script.at(i));
        Commit(model, script.at(i));
    }
    const qint64 inProgress = QFileInfo(path).size();
    ExpectArchive(path, model, "in progress");
    file.Finish();
    ExpectArchive(path, model, "finished");
    qint64 entriesEnd = 0;
    QByteArray compressed;
    for (const auto& e : model.Entries)
        entriesEnd += 30 + e.first.toUtf8().size() + ZKZip::MakeEntry(e.first, e.second, QDateTime(), compressed).CompressedSize;
    const TCentralDirectory cd = ReadCentralDirectory(ReadFileBytes(path));
    ASSERT_TRUE(cd.Valid);
    EXPECT_EQ(cd.Records.first().RecordOffset, entriesEnd) << "the directory follows the entries";
    EXPECT_LT(QFileInfo(path).size(), inProgress);

    const QStringList tools[] = {{"unzip", "-tqq"}, {"python3", "-m", "zipfile", "-t"}};
    for (const QStringList& tool : tools) {
        const QString exe = QStandardPaths::findExecutable(tool.first());
        if (exe.isEmpty())
            continue;
        for (const bool finished : {false, true}) {
            QString target = path;
            if (!finished) {
                // Recorded again without the finish, for the state in between.
                target = Path("again.vamoinsp");
                TZKZipStoreFile again(target, TZKZipStoreFile::zfCreate);
                for (int i = 0; i < script.size() - 1; ++i)
                    Apply(again, script.at(i));
            }
            QProcess p;
            p.start(exe, tool.mid(1) + QStringList{target});
            ASSERT_TRUE(p.waitForFinished(30000));
            EXPECT_EQ(p.exitCode(), 0) << tool.join(' ').toStdString() << (finished ? " finished: " : " in progress: ")
                                       << p.readAllStandardOutput().constData() << p.readAllStandardError().constData();
            QFile::remove(Path("again.vamoinsp"));
        }
    }
}

// An interrupted write leaves the end of the file damaged; the entries before it are recovered
// by scanning, whatever the damage. Strict reading refuses such a file.
TEST_F(ZipStoreFileTest, DamagedEndsAreRecoveredByScanningTheEntries)
{
    const QString path = Path();
    {
        TZKZipStoreFile file(path, TZKZipStoreFile::zfCreate);
        const QList<TOp> script = Script();
        for (int i = 0; i < 10; ++i)
            Apply(file, script.at(i));
    }
    const QByteArray whole = ReadFileBytes(path);
    QFile wf(path);
    ASSERT_TRUE(wf.open(QIODevice::ReadOnly));
    TZKZipReader complete(&wf);
    struct TSpan {
        QString Name;
        qint64 End;
        QByteArray Data;
    };
    QList<TSpan> spans;
    {
        // Where each entry's data ends, from the local headers.
        qint64 at = 0;
        for (const QString& name : complete.Names()) {
            const qint64 nameLen = Le(whole, at + 26, 2);
            const qint64 end = at + 30 + nameLen + Le(whole, at + 18, 4);
            spans.append({name, end, complete.Read(name)});
            at = end;
        }
    }
    wf.close();
    const QString cutPath = Path("cut.vamoinsp");
    auto check = [&](const QByteArray& ABytes, qint64 AIntactUpTo, const QString& AWhat) {
        WriteFileBytes(cutPath, ABytes);
        QFile f(cutPath);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QStringList expected;
        for (const TSpan& s : spans)
            if (s.End <= AIntactUpTo)
                expected.append(s.Name);
        try {
            TZKZipReader zip(&f, TZKZipReader::zoRecover);
            EXPECT_EQ(zip.Names(), expected) << AWhat.toStdString();
            for (const TSpan& s : spans) {
                if (s.End <= AIntactUpTo) {
                    EXPECT_TRUE(zip.Read(s.Name) == s.Data) << AWhat.toStdString() << " " << s.Name.toStdString();
                }
            }
        } catch (const EZipException& E) {
            EXPECT_TRUE(expected.isEmpty()) << AWhat.toStdString() << ": " << E.Message().toStdString();
        }
    };
    // Cut anywhere: the entries that end before the cut are found, the one cut through is not.
    for (qint64 cut = 0; cut < whole.size(); cut += 997)
        check(whole.left(cut), cut, QStringLiteral("cut at %1").arg(cut));
    // The end record and directory overwritten with other bytes: every entry is found.
    const qint64 entriesEnd = spans.last().End;
    for (const qint64 from : {whole.size() - 10, whole.size() - 300, entriesEnd + 10}) {
        QByteArray spoiled = whole;
        for (qint64 i = from; i < spoiled.size(); ++i)
            spoiled[i] = static_cast<char>(0xA5 ^ i);
        check(spoiled, entriesEnd, QStringLiteral("spoiled from %1").arg(from));
        WriteFileBytes(cutPath, spoiled);
        QFile f(cutPath);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_THROW(TZKZipReader strict(&f), EZipException);
    }
}

TEST_F(ZipStoreFileTest, FilesAreCreatedExclusivelyLockedAndRenamedWithoutReplacing)
{
    const QString path = Path("PLV.app.2026-01-01_00-00-00.vamoinsp");
    WriteFileBytes(path, "someone else's");
    auto firstFile = std::make_unique<TZKZipStoreFile>(path, TZKZipStoreFile::zfCreate);
    TZKZipStoreFile& first = *firstFile;
    TZKZipStoreFile second(path, TZKZipStoreFile::zfCreate);
    EXPECT_EQ(first.Path(), Path("PLV.app.2026-01-01_00-00-00-2.vamoinsp"));
    EXPECT_EQ(second.Path(), Path("PLV.app.2026-01-01_00-00-00-3.vamoinsp"));
    EXPECT_EQ(ReadFileBytes(path), "someone else's");

    // A second writer of an open file is refused, in this process or another.
    first.AddEntry("a", "1");
    try {
        TZKZipStoreFile again(first.Path(), TZKZipStoreFile::zfAppend);
        ADD_FAILURE() << "a second writer was let in";
    } catch (const EZipException& E) {
        EXPECT_TRUE(E.Message().contains("in use by another session")) << E.Message().toStdString();
    }
    QProcess flockTool;
    const QString flockExe = QStandardPaths::findExecutable("flock");
    if (!flockExe.isEmpty()) {
        flockTool.start(flockExe, {"--nonblock", first.Path(), "true"});
        ASSERT_TRUE(flockTool.waitForFinished(10000));
        EXPECT_NE(flockTool.exitCode(), 0) << "another process got the lock";
    }

    // Finishing never renames over a file.
    const QString finished = Path("PLV.app.2026-01-01_00-00-00-2.vamosess");
    WriteFileBytes(finished, "an earlier session");
    first.Finish();
    EXPECT_EQ(first.RenameNoReplace(finished), Path("PLV.app.2026-01-01_00-00-00-2-2.vamosess"));
    EXPECT_EQ(ReadFileBytes(finished), "an earlier session");
    EXPECT_FALSE(QFile::exists(Path("PLV.app.2026-01-01_00-00-00-2.vamoinsp")));

    // Once closed, the file can be appended to again, with what it held.
    const QString renamed = first.Path();
    firstFile.reset();
    {
        TZKZipStoreFile done(renamed, TZKZipStoreFile::zfAppend);  // would throw if still locked
        EXPECT_EQ(done.Names(), QStringList{"a"});
    }
    EXPECT_EQ(TZKZipStoreFile::NumberedPath("/t/x.y/name", 2), "/t/x.y/name-2");
}

// Archives that need no zip64 record are written byte for byte as before the writer knew zip64:
// the file the earlier writer made from these operations is committed.
TEST_F(ZipStoreFileTest, ArchivesWithoutNeedOfZip64AreWrittenAsBefore)
{
    const QByteArray before = ReadFileBytes(SessionTestData("small-store.zip"));
    ASSERT_FALSE(before.isEmpty()) << SessionTestData("small-store.zip").toStdString();
    const QString path = Path("small.zip");
    {
        TZKZipStoreFile f(path, TZKZipStoreFile::zfCreate);
        const QDateTime t(QDate(2026, 12, 13), QTime(10, 20, 30));
        f.AddEntry("sessioninfo.json", "{\"Version\":1}", t);
        f.AddEntry("Step/{1}", QByteArray(300, 's'), t);
        f.SetComment("{\"comment\":1}");
        const QByteArray longer(200, 'c');
        f.AddEntry("BM/{2}.png", QByteArray(500, 'p'), t, &longer);
        f.AddEntry("manifest.json", "{}", t);
        f.Finish();
    }
    EXPECT_EQ(ReadFileBytes(path).toHex().toStdString(), before.toHex().toStdString());
}

// An entry that starts past 4 GB gets its offset in a zip64 field, and the directory behind it
// the zip64 end records; the product and Python read the entry there. The archive is made sparse:
// its first entry, 4.5 GB of zeros, takes no room on disk. That entry is refused when read: it is
// far beyond what a session entry may be.
TEST_F(ZipStoreFileTest, EntriesAndDirectoriesPast4GBTakeZip64Fields)
{
    constexpr qint64 kHole = 0x120000000LL;  // 4.5 GB
    TZip64Layout layout;
    const QByteArray small = MakeZip64({{"hole", QByteArray()}}, &layout);
    const qint64 dataAt = layout.Local[0] + 30 + 4 + 20;
    QByteArray head = small.left(dataAt);
    QByteArray tail = small.mid(dataAt);
    // The hole's sizes and CRC, and everything after it moved by its length.
    uLong crc = 0;
    {
        const QByteArray zeros(1 << 20, '\0');
        const uLong mb = crc32(0, reinterpret_cast<const Bytef*>(zeros.constData()), static_cast<uInt>(zeros.size()));
        for (qint64 done = 0; done < kHole; done += zeros.size())
            crc = crc32_combine(crc, mb, zeros.size());
    }
    PutLe(head, 14, crc, 4);
    PutLe(head, dataAt - 16, kHole, 8);
    PutLe(head, dataAt - 8, kHole, 8);
    auto inTail = [&](qint64 AAt) { return AAt - dataAt; };
    PutLe(tail, inTail(layout.Central[0] + 16), crc, 4);
    PutLe(tail, inTail(layout.Zip64Field[0]), kHole, 8);
    PutLe(tail, inTail(layout.Zip64Field[0] + 8), kHole, 8);
    PutLe(tail, inTail(layout.End64 + 48), layout.DirOffset + kHole, 8);
    PutLe(tail, inTail(layout.Locator + 8), layout.End64 + kHole, 8);
    const QString path = Path("past4gb.zip");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(head), head.size());
        if (!f.resize(dataAt + kHole))
            GTEST_SKIP() << "no file of 4.5 GB here: " << f.errorString().toStdString();
        ASSERT_TRUE(f.seek(dataAt + kHole));
        ASSERT_EQ(f.write(tail), tail.size());
    }
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    if (qint64(st.st_blocks) * 512 > 64LL * 1024 * 1024) {
        QFile::remove(path);
        GTEST_SKIP() << "the file system does not keep holes";
    }

    const QByteArray after("{\"after\":\"the hole\"}");
    {
        TZKZipStoreFile file(path, TZKZipStoreFile::zfAppend);
        file.AddEntry("after.json", after);
        EXPECT_TRUE(file.Read("after.json") == after);
        file.Finish();
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    TZKZipReader zip(&f);
    EXPECT_FALSE(zip.Recovered());
    ASSERT_EQ(zip.Names(), (QStringList{"hole", "after.json"}));
    EXPECT_EQ(zip.Directory().At(1).LocalOffset, dataAt + kHole);
    EXPECT_TRUE(zip.Read("after.json") == after);
    try {
        zip.Read("hole");
        ADD_FAILURE() << "an entry of 4.5 GB was read";
    } catch (const EZipException& E) {
        EXPECT_TRUE(E.Message().contains("larger than")) << E.Message().toStdString();
    }
    // The new entry's record and the end as other tools see them.
    const TToolRun python = RunTool("python3", {"-c", "import sys, zipfile\n"
                                                      "z = zipfile.ZipFile(sys.argv[1])\n"
                                                      "i = z.getinfo('after.json')\n"
                                                      "print(i.header_offset, i.extract_version, z.read(i).decode())",
                                                path});
    if (python.Found) {
        EXPECT_EQ(python.Code, 0) << python.Err.constData();
        EXPECT_EQ(python.Out.trimmed().toStdString(), QStringLiteral("%1 45 %2").arg(dataAt + kHole).arg(QString::fromUtf8(after)).toStdString());
    }
    QFile::remove(path);
}

// Zip64 records as other tools write them are read; ones that claim what no file holds (counts,
// sizes and offsets of up to 2^64) are refused with the reason, before anything is allocated for
// them, and never crash the recovering reader either.
TEST_F(ZipStoreFileTest, Zip64RecordsAreReadAndImpossibleOnesRefused)
{
    const QList<QPair<QString, QByteArray>> entries = {{"a.json", "{\"a\":1}"}, {"b.json", "{\"b\":2}"}};
    TZip64Layout l;
    const QByteArray good = MakeZip64(entries, &l);
    const qint64 aZip64Length = l.Central[0] + 46 + 6 + 2;  // a.json's zip64 field's length
    auto patched = [&](std::initializer_list<std::tuple<qint64, quint64, int>> AFields, QByteArray ABytes = QByteArray()) {
        QByteArray z = ABytes.isEmpty() ? good : ABytes;
        for (const auto& [at, value, bytes] : AFields)
            PutLe(z, at, value, bytes);
        return z;
    };
    // A directory of AEntries records of zeros, larger than the file it is in could be.
    auto bigDirectory = [&](quint64 ACount, qint64 ASize) {
        QByteArray z(ASize, '\0');
        z += good.mid(l.End64);
        return patched({{ASize + 24, ACount, 8}, {ASize + 32, ACount, 8}, {ASize + 40, ASize, 8}, {ASize + 48, 0, 8},
                        {ASize + 56 + 8, ASize, 8}}, z);
    };
    const QStringList all{"a.json", "b.json"};
    struct Case {
        const char* What;
        QByteArray Bytes;
        QString OpenError;  // empty: opens
        QString ReadError;  // of a.json; empty: reads
        QStringList Recovered;
    } cases[] = {
        {"as zip tools write it", good, "", "", all},
        {"with the true values in the end record too (as Python writes it)",
         patched({{l.End + 8, 2, 2}, {l.End + 10, 2, 2}, {l.End + 12, quint64(l.End64 - l.DirOffset), 4}, {l.End + 16, quint64(l.DirOffset), 4}}), "", "", all},
        {"cut before its directory", good.left(l.DirOffset), "no end of central directory record", "", all},
        {"a count of 2^40", patched({{l.End64 + 24, 1ULL << 40, 8}, {l.End64 + 32, 1ULL << 40, 8}}), "does not fit the file", "", all},
        {"a count of 2^64 - 1", patched({{l.End64 + 24, ~0ULL, 8}, {l.End64 + 32, ~0ULL, 8}}), "does not fit the file", "", all},
        {"more entries than a session file holds", bigDirectory(ZKZip::MaxEntries + 1, (ZKZip::MaxEntries + 1) * 46),
         "lists more entries (262145) than a session file may hold (262144)", "", {}},
        {"a directory of 65 MB", bigDirectory(1, 65 * 1024 * 1024), "central directory is larger than a session file's may be", "", {}},
        {"a directory offset of 2^63", patched({{l.End64 + 48, 1ULL << 63, 8}}), "does not fit the file", "", all},
        {"a directory size of 2^64 - 1", patched({{l.End64 + 40, ~0ULL, 8}}), "does not fit the file", "", all},
        {"a locator pointing past the file", patched({{l.Locator + 8, 1ULL << 62, 8}}), "zip64 end of central directory record is damaged", "", all},
        {"a locator pointing into the directory", patched({{l.Locator + 8, quint64(l.DirOffset), 8}}), "zip64 end of central directory record is damaged", "", all},
        {"a zip64 end record on another disk", patched({{l.Locator + 4, 1, 4}}), "several disks", "", all},
        {"an entry of 2^61 bytes", patched({{l.Zip64Field[0], 1ULL << 61, 8}}), "", "larger than", all},
        {"an entry compressed to 2^61 bytes", patched({{l.Zip64Field[0] + 8, 1ULL << 61, 8}}), "record 0 does not fit the file", "", all},
        {"an entry at 2^40", patched({{l.Zip64Field[0] + 16, 1ULL << 40, 8}}), "record 0 does not fit the file", "", all},
        {"an entry of 2^63 bytes", patched({{l.Zip64Field[0], 1ULL << 63, 8}}), "record 0 is damaged", "", all},
        {"a zip64 field too short for its values", patched({{aZip64Length, 8, 2}}), "record 0 is damaged", "", all},
        {"a local zip64 field of 2^61 bytes, cut before the directory",
         patched({{l.Local[0] + 30 + 6 + 4 + 8, 1ULL << 61, 8}}).left(l.DirOffset), "no end of central directory record", "", {"b.json"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        QBuffer buf;
        buf.setData(c.Bytes);
        buf.open(QIODevice::ReadOnly);
        try {
            TZKZipReader zip(&buf);
            EXPECT_TRUE(c.OpenError.isEmpty()) << "opened";
            EXPECT_EQ(zip.Names(), all);
            try {
                EXPECT_TRUE(zip.Read("a.json") == entries[0].second);
                EXPECT_TRUE(zip.Read("b.json") == entries[1].second);
                EXPECT_TRUE(c.ReadError.isEmpty()) << "read";
            } catch (const EZipException& E) {
                EXPECT_FALSE(c.ReadError.isEmpty()) << E.Message().toStdString();
                EXPECT_TRUE(E.Message().contains(c.ReadError)) << E.Message().toStdString();
            }
        } catch (const EZipException& E) {
            EXPECT_FALSE(c.OpenError.isEmpty()) << E.Message().toStdString();
            EXPECT_TRUE(E.Message().contains(c.OpenError)) << E.Message().toStdString();
        }
        // The entries themselves are found whatever the end claims.
        try {
            TZKZipReader zip(&buf, TZKZipReader::zoRecover);
            EXPECT_EQ(zip.Names(), c.Recovered);
            for (const QString& name : zip.Names()) {
                if (c.ReadError.isEmpty()) {
                    EXPECT_TRUE(zip.Read(name) == entries[name == "a.json" ? 0 : 1].second) << name.toStdString();
                }
            }
        } catch (const EZipException& E) {
            EXPECT_TRUE(c.Recovered.isEmpty()) << E.Message().toStdString();
        }
    }

    // A classic archive whose directory happens to end like a locator is read as it is.
    const QString odd = "odd" + QString::fromLatin1(QByteArray("PK\x06\x07\0\0\0\0\0\0\0\0\0\0\0\0\x01\0\0\0", 20));
    QBuffer buf;
    buf.setData(MakeZip({{"a.json", "{}"}, {odd, "odd"}}));
    ASSERT_EQ(Le(buf.data(), buf.data().size() - 22 - 20, 4), 0x07064b50u);
    buf.open(QIODevice::ReadOnly);
    TZKZipReader zip(&buf);
    EXPECT_EQ(zip.Names(), (QStringList{"a.json", odd}));
    EXPECT_EQ(zip.Read(odd), "odd");
}

}  // namespace
