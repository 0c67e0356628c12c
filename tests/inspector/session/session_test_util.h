#pragma once
// Helpers of the session tests: a private temporary folder as TMPDIR, the debug log's pending
// lines, a raw reader of a zip's central directory, archives built entry by entry, and the
// committed test files.

#include "common/kestrin_test.h"

#include "inspector/core/logger.h"
#include "inspector/session/zkzip.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstring>
#include <zlib.h>

// Every test runs with TMPDIR pointing at a fresh folder, so that "VAMO" is made there.
class SessionTempTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FTemp.isValid());
        FOldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(FTemp.path()));
        TakeLog();
    }
    void TearDown() override
    {
        if (FOldTmp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", FOldTmp);
    }
    QString TempPath() const { return FTemp.path(); }

    // Lines logged since the last call.
    static QStringList TakeLog()
    {
        GlobalLoggerImpl()->Deliver();
        QStringList lines;
        for (const auto& m : GlobalLogger().LogQueue())
            lines.append(m->Msg());
        return lines;
    }

private:
    QTemporaryDir FTemp;
    QByteArray FOldTmp;
};

// One record of a central directory, as stored.
struct TCDRecord {
    QString Name;
    int VersionMadeBy = -1;
    int VersionNeeded = -1;
    int Flags = 0;
    int Method = -1;
    quint32 DosDateTime = 0;
    quint32 CompressedSize = 0;
    quint32 UncompressedSize = 0;
    quint32 ExternalAttributes = 0;
    quint32 LocalOffset = 0;  // as the 32-bit field holds it
    QByteArray Extra;
    qint64 RecordOffset = 0;  // of the central record in the file
};

struct TCentralDirectory {
    bool Valid = false;
    QList<TCDRecord> Records;
    QByteArray Comment;
    bool Zip64 = false;  // a zip64 end record and its locator precede the end record
    int EndCount = -1;   // the entry count the end record itself holds
    qint64 DirOffset = -1;
};

inline quint32 Le(const QByteArray& B, qint64 AAt, int ABytes)
{
    quint32 v = 0;
    for (int i = ABytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<quint8>(B.at(AAt + i));
    return v;
}

inline quint64 Le64(const QByteArray& B, qint64 AAt)
{
    return quint64(Le(B, AAt, 4)) | (quint64(Le(B, AAt + 4, 4)) << 32);
}

// Reads the end record, which must end exactly at the end of the file (no stray bytes), the
// zip64 end record its locator points to, and every central record.
inline TCentralDirectory ReadCentralDirectory(const QByteArray& AZip)
{
    TCentralDirectory cd;
    for (qint64 eocd = AZip.size() - 22; eocd >= 0 && eocd >= AZip.size() - 22 - 65535; --eocd) {
        if (Le(AZip, eocd, 4) != 0x06054b50)
            continue;
        const int commentLen = static_cast<int>(Le(AZip, eocd + 20, 2));
        if (eocd + 22 + commentLen != AZip.size())
            return cd;
        cd.Comment = AZip.mid(eocd + 22, commentLen);
        cd.EndCount = static_cast<int>(Le(AZip, eocd + 10, 2));
        qint64 count = cd.EndCount;
        qint64 at = Le(AZip, eocd + 16, 4);
        if (eocd >= 20 && Le(AZip, eocd - 20, 4) == 0x07064b50) {
            const qint64 z64 = static_cast<qint64>(Le64(AZip, eocd - 20 + 8));
            if (z64 + 56 > eocd - 20 || Le(AZip, z64, 4) != 0x06064b50)
                return cd;
            cd.Zip64 = true;
            count = static_cast<qint64>(Le64(AZip, z64 + 32));
            at = static_cast<qint64>(Le64(AZip, z64 + 48));
        }
        cd.DirOffset = at;
        for (qint64 i = 0; i < count; ++i) {
            if (at + 46 > AZip.size() || Le(AZip, at, 4) != 0x02014b50)
                return cd;
            TCDRecord r;
            r.RecordOffset = at;
            r.VersionMadeBy = static_cast<int>(Le(AZip, at + 4, 2));
            r.VersionNeeded = static_cast<int>(Le(AZip, at + 6, 2));
            r.Flags = static_cast<int>(Le(AZip, at + 8, 2));
            r.Method = static_cast<int>(Le(AZip, at + 10, 2));
            r.DosDateTime = Le(AZip, at + 12, 4);
            r.CompressedSize = Le(AZip, at + 20, 4);
            r.UncompressedSize = Le(AZip, at + 24, 4);
            const int nameLen = static_cast<int>(Le(AZip, at + 28, 2));
            const int extraLen = static_cast<int>(Le(AZip, at + 30, 2));
            const int commentLen2 = static_cast<int>(Le(AZip, at + 32, 2));
            r.ExternalAttributes = Le(AZip, at + 38, 4);
            r.LocalOffset = Le(AZip, at + 42, 4);
            r.Name = QString::fromUtf8(AZip.mid(at + 46, nameLen));
            r.Extra = AZip.mid(at + 46 + nameLen, extraLen);
            cd.Records.append(r);
            at += 46 + nameLen + extraLen + commentLen2;
        }
        cd.Valid = true;
        return cd;
    }
    return cd;
}

// The archive with a 32-bit field of one entry's central record replaced (16: CRC,
// 20: compressed size, 24: uncompressed size).
inline QByteArray PatchCentralRecord(QByteArray AZip, const QString& AEntry, int AOffset, quint32 AValue)
{
    for (const TCDRecord& r : ReadCentralDirectory(AZip).Records)
        if (r.Name == AEntry)
            for (int i = 0; i < 4; ++i)
                AZip[r.RecordOffset + AOffset + i] = static_cast<char>((AValue >> (8 * i)) & 0xFF);
    return AZip;
}

inline QByteArray ReadFileBytes(const QString& APath)
{
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

inline void WriteFileBytes(const QString& APath, const QByteArray& AData)
{
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(AData);
}

inline QStringList EntryNames(const QString& APath)
{
    QStringList names;
    for (const TCDRecord& r : ReadCentralDirectory(ReadFileBytes(APath)).Records)
        names.append(r.Name);
    return names;
}

// A zip archive made of the given entries, in order.
inline QByteArray MakeZip(const QList<QPair<QString, QByteArray>>& AEntries, const QByteArray& AComment = QByteArray())
{
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    TZKZipWriter zip(&buf, TZKZipWriter::zmCreate);
    for (const auto& e : AEntries)
        zip.AddEntry(e.first, e.second);
    zip.Close(&AComment);
    return buf.data();
}

inline QByteArray ZipEntry(const QString& APath, const QString& AName)
{
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    TZKZipReader zip(&f);
    return zip.Read(AName);
}

// A file of tests/data/sessions: from KESTRIN_TEST_DATA when the tests run under ctest, otherwise
// from the source tree the test program was built in.
inline QString SessionTestData(const QString& AName)
{
    const QString inData = QStringLiteral("sessions/") + AName;
    if (const QString data = qEnvironmentVariable("KESTRIN_TEST_DATA"); !data.isEmpty())
        return QDir(data).filePath(inData);
    QStringList roots;
    if (QFileInfo(QStringLiteral(__FILE__)).isAbsolute())
        roots.append(QFileInfo(QStringLiteral(__FILE__)).absoluteDir().filePath(QStringLiteral("../../..")));
    for (QDir dir(QCoreApplication::applicationDirPath()); roots.size() < 6 && dir.cdUp();)
        roots.append(dir.path());
    for (const QString& root : roots)
        if (QFileInfo::exists(QDir(root).filePath(QStringLiteral("tests/data/") + inData)))
            return QDir(root).filePath(QStringLiteral("tests/data/") + inData);
    return inData;
}

inline void PutLe(QByteArray& B, qint64 AAt, quint64 AValue, int ABytes)
{
    for (int i = 0; i < ABytes; ++i)
        B[AAt + i] = static_cast<char>((AValue >> (8 * i)) & 0xFF);
}

// Where MakeZip64 put its records.
struct TZip64Layout {
    QList<qint64> Local;    // the local headers
    QList<qint64> Central;  // the central records
    QList<qint64> Zip64Field;  // each central record's zip64 field values: size, compressed size, offset
    qint64 DirOffset = 0;
    qint64 End64 = 0;       // the zip64 end record
    qint64 Locator = 0;
    qint64 End = 0;
};

// An archive as zip tools write it when told to use zip64 throughout, made independently of the
// product's writer: entries stored, every size and offset of the local headers and central records
// in zip64 fields (the classic fields hold the marker), then the zip64 end record, its locator and
// an end record whose fields hold markers.
inline QByteArray MakeZip64(const QList<QPair<QString, QByteArray>>& AEntries, TZip64Layout* ALayout = nullptr,
                            const QByteArray& AComment = QByteArray())
{
    TZip64Layout layout;
    QByteArray zip, central;
    auto put = [](QByteArray& B, quint64 AValue, int ABytes) {
        for (int i = 0; i < ABytes; ++i)
            B.append(static_cast<char>((AValue >> (8 * i)) & 0xFF));
    };
    for (const auto& e : AEntries) {
        const QByteArray name = e.first.toUtf8();
        const quint32 crc = static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(e.second.constData()), static_cast<uInt>(e.second.size())));
        const qint64 offset = zip.size();
        layout.Local.append(offset);
        put(zip, 0x04034b50, 4);
        put(zip, 45, 2);
        put(zip, 1u << 11, 2);
        put(zip, 0, 2);  // stored
        put(zip, 0x5D8E0CAA, 4);
        put(zip, crc, 4);
        put(zip, 0xFFFFFFFF, 4);
        put(zip, 0xFFFFFFFF, 4);
        put(zip, static_cast<quint64>(name.size()), 2);
        put(zip, 20, 2);
        zip += name;
        put(zip, 1, 2);
        put(zip, 16, 2);
        put(zip, static_cast<quint64>(e.second.size()), 8);
        put(zip, static_cast<quint64>(e.second.size()), 8);
        zip += e.second;

        layout.Central.append(central.size());
        put(central, 0x02014b50, 4);
        put(central, 45, 2);
        put(central, 45, 2);
        put(central, 1u << 11, 2);
        put(central, 0, 2);
        put(central, 0x5D8E0CAA, 4);
        put(central, crc, 4);
        put(central, 0xFFFFFFFF, 4);
        put(central, 0xFFFFFFFF, 4);
        put(central, static_cast<quint64>(name.size()), 2);
        put(central, 28, 2);
        put(central, 0, 2);
        put(central, 0, 2);
        put(central, 0, 2);
        put(central, 0, 4);
        put(central, 0xFFFFFFFF, 4);
        central += name;
        put(central, 1, 2);
        put(central, 24, 2);
        layout.Zip64Field.append(central.size());
        put(central, static_cast<quint64>(e.second.size()), 8);
        put(central, static_cast<quint64>(e.second.size()), 8);
        put(central, static_cast<quint64>(offset), 8);
    }
    layout.DirOffset = zip.size();
    for (qint64& c : layout.Central)
        c += layout.DirOffset;
    for (qint64& f : layout.Zip64Field)
        f += layout.DirOffset;
    zip += central;
    layout.End64 = zip.size();
    put(zip, 0x06064b50, 4);
    put(zip, 44, 8);
    put(zip, 45, 2);
    put(zip, 45, 2);
    put(zip, 0, 4);
    put(zip, 0, 4);
    put(zip, static_cast<quint64>(AEntries.size()), 8);
    put(zip, static_cast<quint64>(AEntries.size()), 8);
    put(zip, static_cast<quint64>(central.size()), 8);
    put(zip, static_cast<quint64>(layout.DirOffset), 8);
    layout.Locator = zip.size();
    put(zip, 0x07064b50, 4);
    put(zip, 0, 4);
    put(zip, static_cast<quint64>(layout.End64), 8);
    put(zip, 1, 4);
    layout.End = zip.size();
    put(zip, 0x06054b50, 4);
    put(zip, 0, 2);
    put(zip, 0, 2);
    put(zip, 0xFFFF, 2);
    put(zip, 0xFFFF, 2);
    put(zip, 0xFFFFFFFF, 4);
    put(zip, 0xFFFFFFFF, 4);
    put(zip, static_cast<quint64>(AComment.size()), 2);
    zip += AComment;
    if (ALayout)
        *ALayout = layout;
    return zip;
}

struct TToolRun {
    bool Found = false;  // the program is on the PATH
    int Code = -1;
    QByteArray Out, Err;
};

// Runs a program from the PATH to its end (at most two minutes).
inline TToolRun RunTool(const QString& AProgram, const QStringList& AArgs)
{
    TToolRun r;
    const QString exe = QStandardPaths::findExecutable(AProgram);
    if (exe.isEmpty())
        return r;
    r.Found = true;
    QProcess p;
    p.start(exe, AArgs);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.Code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = p.readAllStandardOutput();
    r.Err = p.readAllStandardError();
    return r;
}
