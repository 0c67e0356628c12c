#pragma once
// Helpers of the session tests: a private temporary folder as TMPDIR, the debug log's pending
// lines, a raw reader of a zip's central directory, and archives built entry by entry.

#include "common/kestrin_test.h"

#include "inspector/core/logger.h"
#include "inspector/session/zkzip.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>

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
    int Flags = 0;
    int Method = -1;
    quint32 DosDateTime = 0;
    quint32 CompressedSize = 0;
    quint32 UncompressedSize = 0;
    quint32 ExternalAttributes = 0;
    qint64 RecordOffset = 0;  // of the central record in the file
};

struct TCentralDirectory {
    bool Valid = false;
    QList<TCDRecord> Records;
    QByteArray Comment;
};

inline quint32 Le(const QByteArray& B, qint64 AAt, int ABytes)
{
    quint32 v = 0;
    for (int i = ABytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<quint8>(B.at(AAt + i));
    return v;
}

// Reads the end record, which must end exactly at the end of the file (no stray bytes), and
// every central record.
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
        const int count = static_cast<int>(Le(AZip, eocd + 10, 2));
        qint64 at = Le(AZip, eocd + 16, 4);
        for (int i = 0; i < count; ++i) {
            if (at + 46 > AZip.size() || Le(AZip, at, 4) != 0x02014b50)
                return cd;
            TCDRecord r;
            r.RecordOffset = at;
            r.VersionMadeBy = static_cast<int>(Le(AZip, at + 4, 2));
            r.Flags = static_cast<int>(Le(AZip, at + 8, 2));
            r.Method = static_cast<int>(Le(AZip, at + 10, 2));
            r.DosDateTime = Le(AZip, at + 12, 4);
            r.CompressedSize = Le(AZip, at + 20, 4);
            r.UncompressedSize = Le(AZip, at + 24, 4);
            const int nameLen = static_cast<int>(Le(AZip, at + 28, 2));
            const int extraLen = static_cast<int>(Le(AZip, at + 30, 2));
            const int commentLen2 = static_cast<int>(Le(AZip, at + 32, 2));
            r.ExternalAttributes = Le(AZip, at + 38, 4);
            r.Name = QString::fromUtf8(AZip.mid(at + 46, nameLen));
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
