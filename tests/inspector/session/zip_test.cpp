#include "session_test_util.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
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
            for (const TSpan& s : spans)
                if (s.End <= AIntactUpTo)
                    EXPECT_TRUE(zip.Read(s.Name) == s.Data) << AWhat.toStdString() << " " << s.Name.toStdString();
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

}  // namespace
