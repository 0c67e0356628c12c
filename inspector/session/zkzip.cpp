/*
 * Reads and writes the ZIP archives of the session store: raw-deflate entries with CRC checks,
 * zip64 fields where 32-bit ones cannot hold a value, and every offset and length read from a file
 * checked against its size before use. Reading runs through OpenArchive, which finds the end
 * record in the file's tail, parses the central directory (through the zip64 end record when a
 * locator precedes the end record) into a TZKZipDirectory and, when recovery is asked for, checks
 * the last entry and scans for complete entries the directory does not list. All reads go through
 * the TZKZipSource interface, implemented here over a QIODevice and over a file descriptor with
 * pread. TZKZipWriter streams entries onto a device and writes the directory and end record on
 * Close. TZKZipStoreFile holds an exclusive flock on its file, keeps the directory and comment in
 * memory and orders each write so that a failure can be rolled back with Restore to the archive as
 * it was before.
 */
#include "inspector/session/zkzip.h"

#include <QBuffer>
#include <QFile>
#include <QFileDevice>

#include <algorithm>
#include <atomic>

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ZIP record signatures, compared and written as little-endian 32-bit values through Get32 and
// Put32.
constexpr quint32 kLocalSig = 0x04034b50;
constexpr quint32 kCentralSig = 0x02014b50;
constexpr quint32 kEndSig = 0x06054b50;
constexpr quint32 kZip64EndSig = 0x06064b50;
constexpr quint32 kZip64LocatorSig = 0x07064b50;
// Header ID of the zip64 extended information field within an entry's extra field.
constexpr quint16 kZip64ExtraId = 0x0001;
// Version needed to extract: the plain value for ordinary records, the zip64 one for records that
// carry zip64 fields or records.
constexpr quint16 kVersionNeeded = 20;
constexpr quint16 kVersionZip64 = 45;
// A 32-bit field that holds this (16-bit: 0xFFFF) says the value is in a zip64 record or field.
constexpr quint32 kZip64Marker = 0xFFFFFFFF;
// Larger zip64 values are refused: no file is that large, and sums of them cannot overflow.
constexpr quint64 kZip64Sane = quint64(1) << 62;
// General-purpose flag bits: bit 11 marks names as UTF-8, bit 0 marks encryption, bit 3 says sizes
// and CRC follow the data in a descriptor instead of being in the local header.
constexpr quint16 kUtf8NameFlag = 1u << 11;
constexpr quint16 kEncryptedFlag = 1u << 0;
constexpr quint16 kDescriptorFlag = 1u << 3;

// Little-endian writers, low byte first; Put32 and Put64 build on Put16, so Put32 of 0x12345678
// appends the bytes 78 56 34 12.
void Put16(QByteArray& AOut, quint32 AValue)
{
    AOut.append(static_cast<char>(AValue & 0xFF));
    AOut.append(static_cast<char>((AValue >> 8) & 0xFF));
}

void Put32(QByteArray& AOut, quint32 AValue)
{
    Put16(AOut, AValue & 0xFFFF);
    Put16(AOut, AValue >> 16);
}

void Put64(QByteArray& AOut, quint64 AValue)
{
    Put32(AOut, static_cast<quint32>(AValue));
    Put32(AOut, static_cast<quint32>(AValue >> 32));
}

// Little-endian readers over raw bytes; each byte goes through quint8 first so that a negative
// char does not sign-extend. The bytes 34 12 give 0x1234. The caller must make sure that 2, 4 or 8
// bytes are there.
quint16 Get16(const char* AData)
{
    return static_cast<quint16>(quint8(AData[0]) | (quint8(AData[1]) << 8));
}

quint32 Get32(const char* AData)
{
    return quint32(Get16(AData)) | (quint32(Get16(AData + 2)) << 16);
}

quint64 Get64(const char* AData)
{
    return quint64(Get32(AData)) | (quint64(Get32(AData + 4)) << 32);
}

// The fields among AFields that hold the zip64 marker take their values from the zip64 extended
// information field in the extra field AExtra, in the order the format gives them (size,
// compressed size, local header offset). A central record's field holds only the values marked;
// a local header's (ALocal) holds both sizes whichever is marked. A marker without such a field
// stays as it is (other readers take it so too; the checks against the file refuse it). False
// when the zip64 field is too short for the values it should hold or gives one no file can hold.
bool ApplyZip64(const char* AExtra, qint64 ALength, std::initializer_list<qint64*> AFields, bool ALocal = false)
{
    // The extra field is a chain of blocks, each a 16-bit ID, a 16-bit length and that many bytes.
    // A block needs at least its 4 header bytes to be read.
    qint64 at = 0;
    while (at + 4 <= ALength) {
        const quint16 id = Get16(AExtra + at);
        const qint64 len = Get16(AExtra + at + 2);
        if (at + 4 + len > ALength)
            return true;  // what follows is no field: other readers ignore it too
        if (id == kZip64ExtraId) {
            qint64 pos = at + 4;
            // For a central record the unmarked fields are skipped, so with only LocalOffset
            // marked the first 8 bytes are the offset. With ALocal every field in AFields uses up
            // 8 bytes, but only the marked ones take the value.
            for (qint64* field : AFields) {
                if (*field != kZip64Marker && !ALocal)
                    continue;
                if (pos + 8 > at + 4 + len)
                    return false;
                const quint64 value = Get64(AExtra + pos);
                pos += 8;
                if (*field != kZip64Marker)
                    continue;
                // Refusing values at or above kZip64Sane keeps later sums, such as offset plus
                // header plus compressed size, from overflowing qint64.
                if (value >= kZip64Sane)
                    return false;
                *field = static_cast<qint64>(value);
            }
            // Only the first zip64 block in the extra field is used; any later one is ignored.
            return true;
        }
        at += 4 + len;
    }
    return true;
}

// One raw deflate stream per thread and level, reset for every entry: setting up a stream
// allocates and clears about 256 KB, which would otherwise dominate the cost of adding a small entry.
class TDeflater {
public:
    // Negative window bits select raw deflate, with no zlib header or trailer, as ZIP entries
    // need; 8 is zlib's default memory level. A failed init leaves FReady false, and Deflate then
    // throws.
    explicit TDeflater(int ALevel)
    {
        std::memset(&FStream, 0, sizeof FStream);
        FReady = deflateInit2(&FStream, ALevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~TDeflater()
    {
        if (FReady)
            deflateEnd(&FStream);
    }

    QByteArray Deflate(const QByteArray& AData)
    {
        // deflateReset keeps the allocated state and the level it was made with, and starts a new
        // stream for this entry.
        if (!FReady || deflateReset(&FStream) != Z_OK)
            throw EZipException(QStringLiteral("Cannot set up deflate"));
        // deflateBound plus a margin sizes the output so that one Z_FINISH call can finish the
        // stream. Any other result than Z_STREAM_END, whether from too little room or from an
        // error, throws instead of returning a partial stream.
        QByteArray out(static_cast<qsizetype>(deflateBound(&FStream, static_cast<uLong>(AData.size())) + 16), Qt::Uninitialized);
        FStream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(AData.constData()));
        FStream.avail_in = static_cast<uInt>(AData.size());
        FStream.next_out = reinterpret_cast<Bytef*>(out.data());
        FStream.avail_out = static_cast<uInt>(out.size());
        if (deflate(&FStream, Z_FINISH) != Z_STREAM_END)
            throw EZipException(QStringLiteral("Deflate failed"));
        // total_out counts from the reset, so the buffer is trimmed to this entry's compressed
        // length.
        out.resize(static_cast<qsizetype>(FStream.total_out));
        return out;
    }

private:
    z_stream FStream;
    bool FReady = false;
};

// Optional hook that caps how many bytes each store write hands to pwrite; null means whole
// writes. It is set with SetWriteHook and read with a relaxed load in WriteAll.
std::atomic<ZKZip::TWriteHook> WriteHook{nullptr};

QString SysError(int AErrno)
{
    return QString::fromLocal8Bit(std::strerror(AErrno));
}

QString NotReadable(const QString& AReason)
{
    return QStringLiteral("Session store is not a readable zip archive (%1)").arg(AReason);
}

// The zip64 end record that the locator right before the end record at AEndPos points to.
struct TZip64End {
    // Pos is where the zip64 end record starts, and so where the directory it describes must end.
    qint64 Pos = 0;
    quint64 Count = 0;
    quint64 DirSize = 0;
    quint64 DirOffset = 0;
};
// None: no locator before the end record. Sound: the locator and its record hold up. Damaged: a
// locator is there but it or its record does not hold up, with the reason in AError.
enum class TZip64Found { None, Sound, Damaged };
TZip64Found ReadZip64End(const TZKZipSource& ASource, qint64 AEndPos, TZip64End& AEnd, QString& AError)
{
    // The locator's fixed size ends exactly where the end record starts. A position before the
    // file's start, a failed read or a missing signature all count as no zip64 at all.
    const qint64 locatorPos = AEndPos - ZKZip::Zip64LocatorSize;
    char locator[ZKZip::Zip64LocatorSize];
    if (locatorPos < 0 || !ASource.ReadAt(locatorPos, locator, sizeof locator) || Get32(locator) != kZip64LocatorSig)
        return TZip64Found::None;
    const quint64 at = Get64(locator + 8);
    // Locator fields: at 4 the disk that holds the zip64 record, at 8 its offset, at 16 the number
    // of disks. Only one disk (a count of 0 or 1) is accepted.
    if (Get32(locator + 4) != 0 || Get32(locator + 16) > 1) {
        AError = QStringLiteral("archives on several disks are not supported");
        return TZip64Found::Damaged;
    }
    // The record ends where its locator starts.
    char r[ZKZip::Zip64EndRecordSize];
    // The record must start at least Zip64EndRecordSize before the locator, and its size field,
    // which excludes the signature and the field itself, must reach exactly to the locator. With
    // the record at 1000 and the locator at 1056 the field must read 1056 - 1000 - 12 = 44.
    if (locatorPos < ZKZip::Zip64EndRecordSize || at > quint64(locatorPos - ZKZip::Zip64EndRecordSize)
        || !ASource.ReadAt(static_cast<qint64>(at), r, sizeof r) || Get32(r) != kZip64EndSig
        || Get64(r + 4) != quint64(locatorPos) - at - 12) {
        AError = QStringLiteral("the zip64 end of central directory record is damaged");
        return TZip64Found::Damaged;
    }
    // Both disk numbers must be 0, and the entry count on this disk must equal the total count.
    if (Get32(r + 16) != 0 || Get32(r + 20) != 0 || Get64(r + 24) != Get64(r + 32)) {
        AError = QStringLiteral("archives on several disks are not supported");
        return TZip64Found::Damaged;
    }
    AEnd.Pos = static_cast<qint64>(at);
    AEnd.Count = Get64(r + 32);
    AEnd.DirSize = Get64(r + 40);
    AEnd.DirOffset = Get64(r + 48);
    return TZip64Found::Sound;
}

// The directory of ACount records, ADirSize bytes at ADirOffset, that ends at ADirEnd, every
// count, offset and length checked against the file. False, with the reason, when it does not hold up.
bool ReadDirectory(const TZKZipSource& ASource, quint64 ACount, quint64 ADirSize, quint64 ADirOffset, qint64 ADirEnd,
                   TZKZipDirectory& ADirectory, ZKZip::TArchiveInfo& AInfo)
{
    const qint64 size = ASource.Size();
    QString& AError = AInfo.Error;
    // The directory must end exactly at ADirEnd, which is the end record or the zip64 end record.
    // Each record takes at least CentralRecordSize bytes, so ACount cannot exceed ADirSize /
    // CentralRecordSize.
    if (ADirOffset > quint64(ADirEnd) || ADirSize != quint64(ADirEnd) - ADirOffset || ACount > ADirSize / ZKZip::CentralRecordSize) {
        AError = QStringLiteral("the central directory does not fit the file");
        return false;
    }
    // These limits bound the allocation below, however large the counts and sizes a damaged file
    // claims.
    if (ACount > quint64(ZKZip::MaxEntries)) {
        AError = QStringLiteral("the central directory lists more entries (%1) than a session file may hold (%2)").arg(ACount).arg(ZKZip::MaxEntries);
        return false;
    }
    if (ADirSize > quint64(ZKZip::MaxDirectoryBytes)) {
        AError = QStringLiteral("the central directory is larger than a session file's may be (%1 bytes; at most %2)")
                     .arg(ADirSize)
                     .arg(ZKZip::MaxDirectoryBytes);
        return false;
    }
    const qint64 dirOffset = static_cast<qint64>(ADirOffset);
    const qint64 dirSize = static_cast<qint64>(ADirSize);
    const int count = static_cast<int>(ACount);
    // The whole directory is read at once and parsed from memory; an empty one, with no entries,
    // skips the read.
    QByteArray dir(static_cast<qsizetype>(dirSize), Qt::Uninitialized);
    if (dirSize > 0 && !ASource.ReadAt(dirOffset, dir.data(), dirSize)) {
        AError = QStringLiteral("the central directory cannot be read");
        return false;
    }
    // Records are parsed into a local directory that is copied out only when all of them hold up,
    // so a failure leaves ADirectory as it was.
    TZKZipDirectory parsed;
    qint64 at = 0;
    for (int i = 0; i < count; ++i) {
        const char* r = dir.constData() + at;
        // Each record is checked for room and for its signature before any field is read from it.
        if (at + ZKZip::CentralRecordSize > dir.size() || Get32(r) != kCentralSig) {
            AError = QStringLiteral("central directory record %1 is damaged").arg(i);
            return false;
        }
        TZKZipEntry e;
        e.Flags = Get16(r + 8);
        e.Method = Get16(r + 10);
        // The record holds the time before the date; DosTime keeps the date in its high 16 bits.
        e.DosTime = (quint32(Get16(r + 14)) << 16) | Get16(r + 12);
        e.Crc = Get32(r + 16);
        e.CompressedSize = Get32(r + 20);
        e.Size = Get32(r + 24);
        const int nameLen = Get16(r + 28);
        const int extraLen = Get16(r + 30);
        const int commentLen = Get16(r + 32);
        e.LocalOffset = Get32(r + 42);
        // The name, extra field and comment lengths give where the next record starts. The bound
        // check also covers the extra field that ApplyZip64 walks.
        const qint64 next = at + ZKZip::CentralRecordSize + nameLen + extraLen + commentLen;
        if (next > dir.size()
            || !ApplyZip64(r + ZKZip::CentralRecordSize + nameLen, extraLen, {&e.Size, &e.CompressedSize, &e.LocalOffset})) {
            AError = QStringLiteral("central directory record %1 is damaged").arg(i);
            return false;
        }
        // An entry's local header and name must end before the directory starts, and no compressed
        // size may exceed the file. Where the data itself ends is checked when the entry is read.
        if (e.LocalOffset + ZKZip::LocalHeaderSize + nameLen > dirOffset || e.CompressedSize > size) {
            AError = QStringLiteral("central directory record %1 does not fit the file").arg(i);
            return false;
        }
        e.RawName = dir.mid(at + ZKZip::CentralRecordSize, nameLen);
        // Names are decoded as UTF-8 whether or not the UTF-8 flag is set. RawName keeps the bytes
        // for the comparison with the local header in ReadEntry.
        e.Name = QString::fromUtf8(e.RawName);
        parsed.Append(e);
        at = next;
    }
    ADirectory = parsed;
    AInfo.DirOffset = dirOffset;
    AInfo.DirSize = dirSize;
    return true;
}

// The directory an end record at AEndPos describes, through its zip64 end record when a locator
// precedes it. False, with the reason, when it does not hold up.
bool ParseDirectory(const TZKZipSource& ASource, qint64 AEndPos, const char* AEnd, TZKZipDirectory& ADirectory,
                    ZKZip::TArchiveInfo& AInfo)
{
    // End record fields: disk numbers at 4 and 6, entry counts at 8 and 10, directory size at 12,
    // directory offset at 16, comment length at 20.
    const quint16 disk = Get16(AEnd + 4);
    const quint16 dirDisk = Get16(AEnd + 6);
    const quint16 countHere = Get16(AEnd + 8);
    const quint16 count = Get16(AEnd + 10);
    const quint32 dirSize = Get32(AEnd + 12);
    const quint32 dirOffset = Get32(AEnd + 16);
    // A field at its largest value says that the zip64 record holds it; without one it is taken as it is.
    const bool marked = disk == 0xFFFF || dirDisk == 0xFFFF || countHere == 0xFFFF || count == 0xFFFF || dirSize == kZip64Marker
                        || dirOffset == kZip64Marker;
    TZip64End z64;
    switch (ReadZip64End(ASource, AEndPos, z64, AInfo.Error)) {
    case TZip64Found::Sound: {
        const bool read = ReadDirectory(ASource, z64.Count, z64.DirSize, z64.DirOffset, z64.Pos, ADirectory, AInfo);
        // When the 32-bit fields call for zip64, the zip64 result stands whether it holds up or
        // not. Without a marker, a failed zip64 read falls back to the 32-bit fields.
        if (read || marked)
            return read;
        break;  // no zip64 archive after all: a directory whose last bytes look like a locator
    }
    case TZip64Found::Damaged:
        if (marked)
            return false;
        break;
    case TZip64Found::None: break;
    }
    // The zip64 attempt's reason is dropped, so that only the 32-bit read's reason is reported.
    AInfo.Error.clear();
    // On a single disk both disk numbers are 0 and the count on this disk equals the total.
    if (disk != 0 || dirDisk != 0 || countHere != count) {
        AInfo.Error = QStringLiteral("archives on several disks are not supported");
        return false;
    }
    // Without zip64 the directory must end at the end record itself.
    return ReadDirectory(ASource, count, dirSize, dirOffset, AEndPos, ADirectory, AInfo);
}

// The last end record, searched backwards from the end, with its comment as far as the file holds it.
QByteArray LastComment(const TZKZipSource& ASource)
{
    const qint64 size = ASource.Size();
    // An end record with its longest comment fits in the last EndRecordSize + MaxCommentBytes
    // bytes, so only that tail is read. A file smaller than that is read whole.
    const qint64 from = qMax<qint64>(0, size - ZKZip::EndRecordSize - ZKZip::MaxCommentBytes);
    QByteArray tail(static_cast<qsizetype>(size - from), Qt::Uninitialized);
    if (tail.isEmpty() || !ASource.ReadAt(from, tail.data(), tail.size()))
        return QByteArray();
    // The search goes backwards from the last place a whole end record fits. The first signature
    // whose comment also fits in the tail wins.
    for (qint64 i = tail.size() - ZKZip::EndRecordSize; i >= 0; --i)
        if (Get32(tail.constData() + i) == kEndSig) {
            const qint64 len = Get16(tail.constData() + i + 20);
            if (i + ZKZip::EndRecordSize + len <= tail.size())
                return tail.mid(i + ZKZip::EndRecordSize, len);
        }
    return QByteArray();
}

// The next local header signature at or after AFrom and before AEnd; -1 when there is none.
qint64 FindLocalSignature(const TZKZipSource& ASource, qint64 AFrom, qint64 AEnd)
{
    // The search runs in 256 KB chunks, and each chunk starts 3 bytes before the previous one
    // ended, so a signature that crosses a chunk boundary is still seen whole. The chunk at 0
    // covers 0 to 262143, and the next starts at 262141.
    const qint64 size = qMin(AEnd, ASource.Size());
    constexpr qint64 kChunk = 256 * 1024;
    QByteArray buf;
    for (qint64 pos = AFrom; pos + 4 <= size; pos += kChunk - 3) {
        const qint64 n = qMin(kChunk, size - pos);
        buf.resize(static_cast<qsizetype>(n));
        // A failed read ends the search as if no signature were there.
        if (!ASource.ReadAt(pos, buf.data(), n))
            return -1;
        const qsizetype hit = buf.indexOf(QByteArrayView("PK\x03\x04", 4));
        if (hit >= 0)
            return pos + hit;
    }
    return -1;
}

}  // namespace

// ---------------------------------------------------------------- directory

void TZKZipDirectory::Append(const TZKZipEntry& AEntry)
{
    // The index keys on the folded name and keeps the first entry of each. Later entries with the
    // same folded name still appear in FEntries and Names(), but Find returns the first.
    const QByteArray key = ZKZip::FoldName(AEntry.Name);
    if (!FIndex.contains(key))
        FIndex.insert(key, static_cast<int>(FEntries.size()));
    FEntries.append(AEntry);
}

void TZKZipDirectory::RemoveLast()
{
    if (FEntries.isEmpty())
        return;
    // The index entry is erased only when it points at the last entry. If an earlier entry shares
    // the folded name, the index keeps pointing at that one.
    const int last = static_cast<int>(FEntries.size()) - 1;
    const QByteArray key = ZKZip::FoldName(FEntries.last().Name);
    auto it = FIndex.find(key);
    if (it != FIndex.end() && it.value() == last)
        FIndex.erase(it);
    FEntries.removeLast();
}

void TZKZipDirectory::Clear()
{
    FEntries.clear();
    FIndex.clear();
}

const TZKZipEntry* TZKZipDirectory::Find(const QString& AName) const
{
    auto it = FIndex.constFind(ZKZip::FoldName(AName));
    // The pointer points into FEntries, so it holds only until the directory next changes.
    return it == FIndex.constEnd() ? nullptr : &FEntries.at(it.value());
}

QStringList TZKZipDirectory::Names() const
{
    QStringList names;
    names.reserve(FEntries.size());
    // In directory order, duplicates included.
    for (const TZKZipEntry& e : FEntries)
        names.append(e.Name);
    return names;
}

// ---------------------------------------------------------------- format

QByteArray ZKZip::FoldName(const QString& AName)
{
    // Only the ASCII letters A to Z are folded, and bytes of multi-byte UTF-8 are left alone. So
    // "A.png" and "a.png" share a key, but "Ä" and "ä" do not.
    QByteArray b = AName.toUtf8();
    for (char& c : b)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return b;
}

quint32 ZKZip::DosDateTime(const QDateTime& ALocalTime)
{
    QDate d = ALocalTime.date();
    QTime t = ALocalTime.time();
    // The format counts years from 1980 in seven bits.
    if (!d.isValid() || d.year() < 1980) {
        // An invalid date or a year before 1980 becomes the earliest value the format holds, and a
        // year after 2107 becomes the latest.
        d = QDate(1980, 1, 1);
        t = QTime(0, 0);
    } else if (d.year() > 2107) {
        d = QDate(2107, 12, 31);
        t = QTime(23, 59, 58);
    }
    // Date bits: years since 1980 in bits 15 to 9, month in 8 to 5, day in 4 to 0. Time bits: hour
    // in 15 to 11, minute in 10 to 5, seconds halved in 4 to 0. So 14:30:46 packs as
    // (14<<11)|(30<<5)|23 = 29655, and an odd second rounds down.
    const quint32 date = (quint32(d.year() - 1980) << 9) | (quint32(d.month()) << 5) | quint32(d.day());
    const quint32 time = (quint32(t.hour()) << 11) | (quint32(t.minute()) << 5) | quint32(t.second() / 2);
    return (date << 16) | time;
}

TZKZipData ZKZip::Compress(const QByteArray& AData, int ALevel)
{
    // The size check comes before compressing, so an oversized entry costs no deflate.
    if (AData.size() > DefaultMaxEntrySize)
        throw EZipException(QStringLiteral("Entry is larger than the session store can hold"));
    // One TDeflater per level and thread, made on first use and kept for the thread's lifetime;
    // each Deflate call resets it. Threads never share a stream.
    static thread_local std::map<int, std::unique_ptr<TDeflater>> deflaters;
    std::unique_ptr<TDeflater>& deflater = deflaters[ALevel];
    if (!deflater)
        deflater = std::make_unique<TDeflater>(ALevel);
    TZKZipData d;
    d.Compressed = deflater->Deflate(AData);
    // The CRC is taken over the uncompressed data, which is what ReadEntry checks after inflating.
    d.Crc = static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(AData.constData()), static_cast<uInt>(AData.size())));
    d.Size = static_cast<quint32>(AData.size());
    return d;
}

TZKZipEntry ZKZip::MakeEntry(const QString& AName, const TZKZipData& AData, const QDateTime& ALocalTime)
{
    TZKZipEntry e;
    e.Name = AName;
    e.RawName = AName.toUtf8();
    // A name must be non-empty and must fit the 16-bit name length field.
    if (e.RawName.isEmpty() || e.RawName.size() > 0xFFFF)
        throw EZipException(QStringLiteral("Invalid entry name \"%1\"").arg(AName));
    // Entries made here are deflated with UTF-8 names. LocalOffset is left for the caller to set.
    e.Flags = kUtf8NameFlag;
    e.Method = Z_DEFLATED;
    e.DosTime = DosDateTime(ALocalTime);
    e.Crc = AData.Crc;
    e.CompressedSize = AData.Compressed.size();
    e.Size = AData.Size;
    return e;
}

TZKZipEntry ZKZip::MakeEntry(const QString& AName, const QByteArray& AData, const QDateTime& ALocalTime,
                             QByteArray& ACompressed)
{
    // Checked here as well so that the message can name the entry; Compress would throw without
    // the name.
    if (AData.size() > DefaultMaxEntrySize)
        throw EZipException(QStringLiteral("Entry \"%1\" is larger than the session store can hold").arg(AName));
    TZKZipData data = Compress(AData);
    TZKZipEntry e = MakeEntry(AName, data, ALocalTime);
    // The compressed bytes move out to the caller; the entry carries only their size and CRC.
    ACompressed = std::move(data.Compressed);
    return e;
}

QByteArray ZKZip::LocalHeader(const TZKZipEntry& AEntry)
{
    QByteArray h;
    // The fixed fields, then the name. The extra field length is written as 0, so the local header
    // carries no zip64 field.
    h.reserve(LocalHeaderSize + AEntry.RawName.size());
    Put32(h, kLocalSig);
    Put16(h, kVersionNeeded);
    Put16(h, AEntry.Flags);
    Put16(h, AEntry.Method);
    // The time half goes first, then the date half, the reverse of the order of DosTime's halves.
    Put16(h, AEntry.DosTime & 0xFFFF);
    Put16(h, AEntry.DosTime >> 16);
    Put32(h, AEntry.Crc);
    Put32(h, AEntry.CompressedSize);
    Put32(h, AEntry.Size);
    Put16(h, static_cast<quint32>(AEntry.RawName.size()));
    Put16(h, 0);
    h.append(AEntry.RawName);
    return h;
}

QByteArray ZKZip::CentralRecord(const TZKZipEntry& AEntry)
{
    // A value the 32-bit field cannot hold goes into the zip64 field, in the format's order.
    QByteArray zip64;
    // A value below the marker goes into its 32-bit field. The marker value itself or anything
    // larger goes into the zip64 field as 8 bytes, and the 32-bit field holds the marker. The
    // order of the three calls below fixes the format's order: size, compressed size, offset.
    auto field = [&](qint64 AValue) -> quint32 {
        if (AValue < qint64(kZip64Marker))
            return static_cast<quint32>(AValue);
        Put64(zip64, static_cast<quint64>(AValue));
        return kZip64Marker;
    };
    const quint32 size = field(AEntry.Size);
    const quint32 compressed = field(AEntry.CompressedSize);
    const quint32 offset = field(AEntry.LocalOffset);
    QByteArray extra;
    // An extra field is written only when at least one of the three values needed it.
    if (!zip64.isEmpty()) {
        Put16(extra, kZip64ExtraId);
        Put16(extra, static_cast<quint32>(zip64.size()));
        extra += zip64;
    }
    QByteArray r;
    r.reserve(CentralRecordSize + AEntry.RawName.size() + extra.size());
    Put32(r, kCentralSig);
    Put16(r, 0);  // version made by
    // The zip64 version is needed only when the record carries zip64 values.
    Put16(r, extra.isEmpty() ? kVersionNeeded : kVersionZip64);
    Put16(r, AEntry.Flags);
    Put16(r, AEntry.Method);
    Put16(r, AEntry.DosTime & 0xFFFF);
    Put16(r, AEntry.DosTime >> 16);
    Put32(r, AEntry.Crc);
    Put32(r, compressed);
    Put32(r, size);
    Put16(r, static_cast<quint32>(AEntry.RawName.size()));
    Put16(r, static_cast<quint32>(extra.size()));
    Put16(r, 0);  // comment
    Put16(r, 0);  // disk
    Put16(r, 0);  // internal attributes
    Put32(r, 0);  // external attributes
    Put32(r, offset);
    r.append(AEntry.RawName);
    r.append(extra);
    return r;
}

bool ZKZip::NeedsZip64(qint64 ACount, qint64 ADirSize, qint64 ADirOffset)
{
    // The largest values are the markers that send readers to the zip64 record: never written as values.
    return ACount >= 0xFFFF || ADirSize >= qint64(kZip64Marker) || ADirOffset >= qint64(kZip64Marker);
}

// The bytes EndRecord writes before the comment: the end record alone, or with the zip64 end
// record and locator in front of it.
qint64 ZKZip::EndSize(qint64 ACount, qint64 ADirSize, qint64 ADirOffset)
{
    return EndRecordSize + (NeedsZip64(ACount, ADirSize, ADirOffset) ? Zip64EndRecordSize + Zip64LocatorSize : 0);
}

QByteArray ZKZip::EndRecord(qint64 ACount, qint64 ADirSize, qint64 ADirOffset, const QByteArray& AComment)
{
    QByteArray e;
    e.reserve(EndSize(ACount, ADirSize, ADirOffset));
    // The zip64 end record and its locator come first, then the 32-bit end record. The locator
    // points at the zip64 record, which starts right after the directory at ADirOffset + ADirSize.
    if (NeedsZip64(ACount, ADirSize, ADirOffset)) {
        Put32(e, kZip64EndSig);
        Put64(e, Zip64EndRecordSize - 12);  // the size of what follows this field
        Put16(e, 0);                        // version made by
        Put16(e, kVersionZip64);
        Put32(e, 0);  // disk
        Put32(e, 0);  // disk of the directory
        Put64(e, static_cast<quint64>(ACount));
        // Entries on this disk and in total; on a single disk they are equal.
        Put64(e, static_cast<quint64>(ACount));
        Put64(e, static_cast<quint64>(ADirSize));
        Put64(e, static_cast<quint64>(ADirOffset));
        Put32(e, kZip64LocatorSig);
        Put32(e, 0);  // disk of the zip64 end record
        Put64(e, static_cast<quint64>(ADirOffset + ADirSize));
        Put32(e, 1);  // disks
    }
    Put32(e, kEndSig);
    Put16(e, 0);
    Put16(e, 0);
    // The 32-bit fields are clamped to their markers. With 70000 entries both count fields read
    // 0xFFFF, and readers take the count from the zip64 record.
    Put16(e, static_cast<quint32>(qMin<qint64>(ACount, 0xFFFF)));
    Put16(e, static_cast<quint32>(qMin<qint64>(ACount, 0xFFFF)));
    Put32(e, static_cast<quint32>(qMin<qint64>(ADirSize, kZip64Marker)));
    Put32(e, static_cast<quint32>(qMin<qint64>(ADirOffset, kZip64Marker)));
    // Only the comment's length is written here; every caller appends the comment bytes after the
    // record.
    Put16(e, static_cast<quint32>(AComment.size()));
    return e;
}

QByteArray ZKZip::StoredComment(const QByteArray& AComment)
{
    // Cutting to MaxCommentBytes keeps the length within the 16-bit field and keeps the end record
    // inside the tail that OpenArchive searches.
    return AComment.left(MaxCommentBytes);
}

QByteArray ZKZip::ReadEntry(const TZKZipSource& ASource, const TZKZipEntry& AEntry, qint64 AMaxSize)
{
    const QString& name = AEntry.Name;
    // Only stored (method 0) and deflated entries are read, and encrypted ones are refused.
    if (AEntry.Method != 0 && AEntry.Method != Z_DEFLATED)
        throw EZipException(QStringLiteral("Entry \"%1\" uses an unsupported compression method").arg(name));
    if (AEntry.Flags & kEncryptedFlag)
        throw EZipException(QStringLiteral("Entry \"%1\" is encrypted").arg(name));
    const qint64 size = ASource.Size();
    const qint64 compressed = AEntry.CompressedSize;
    // The sizes come from the directory and can hold anything, so each is bounded by the file's
    // size and by AMaxSize before any buffer is allocated.
    if (compressed < 0 || compressed > size || AEntry.Size < 0 || AEntry.Size > AMaxSize)
        throw EZipException(QStringLiteral("Entry \"%1\" is larger than the session store can hold").arg(name));
    // Deflate expands at most about 1032 to 1; stored data not at all.
    const qint64 honest = AEntry.Method == 0 ? compressed : compressed * 1032 + 1024;
    // With 100 compressed bytes, a deflated entry may claim up to 100 * 1032 + 1024 = 104224
    // bytes.
    if (AEntry.Size > honest)
        throw EZipException(QStringLiteral("Entry \"%1\" is larger than the session store can hold").arg(name));
    // Nor does any deflate writer make data more than about an eighth larger (fixed codes of the
    // longest bytes, block headers): a compressed size over a quarter beyond it is not read.
    if (compressed > AEntry.Size + AEntry.Size / 4 + 1024)
        throw EZipException(QStringLiteral("Entry \"%1\" is damaged").arg(name));
    char local[LocalHeaderSize];
    // The local header is read again, because its name and extra lengths may differ from the
    // central record's, and they decide where the data starts.
    if (!ASource.ReadAt(AEntry.LocalOffset, local, LocalHeaderSize) || Get32(local) != kLocalSig)
        throw EZipException(QStringLiteral("Entry \"%1\" is damaged").arg(name));
    const int nameLen = Get16(local + 26);
    const int extraLen = Get16(local + 28);
    const qint64 dataAt = AEntry.LocalOffset + LocalHeaderSize + nameLen + extraLen;
    QByteArray localName(nameLen, Qt::Uninitialized);
    // The local name must match the central record's bytes exactly, and the data must end within
    // the file.
    if ((nameLen > 0 && !ASource.ReadAt(AEntry.LocalOffset + LocalHeaderSize, localName.data(), nameLen))
        || localName != AEntry.RawName || dataAt + compressed > size)
        throw EZipException(QStringLiteral("Entry \"%1\" is damaged").arg(name));
    QByteArray packed(static_cast<qsizetype>(compressed), Qt::Uninitialized);
    if (compressed > 0 && !ASource.ReadAt(dataAt, packed.data(), compressed))
        throw EZipException(QStringLiteral("Entry \"%1\" is damaged").arg(name));
    QByteArray data;
    if (AEntry.Method == 0) {
        // Stored data must be exactly its recorded size.
        if (compressed != AEntry.Size)
            throw EZipException(QStringLiteral("Entry \"%1\" is damaged").arg(name));
        data = packed;
    } else {
        // One byte more than recorded, so that an entry inflating beyond its size is noticed.
        data.resize(static_cast<qsizetype>(AEntry.Size) + 1);
        z_stream z;
        std::memset(&z, 0, sizeof z);
        // Negative window bits: raw inflate, matching what TDeflater writes.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
            throw EZipException(QStringLiteral("Cannot set up inflate"));
        z.next_in = reinterpret_cast<Bytef*>(packed.data());
        z.avail_in = static_cast<uInt>(packed.size());
        z.next_out = reinterpret_cast<Bytef*>(data.data());
        z.avail_out = static_cast<uInt>(data.size());
        // One call with the whole input and all output room. Any other result than Z_STREAM_END
        // throws, whether the data is cut short, damaged or needs more than Size + 1 bytes. So
        // does a stream that ends at any other length than Size.
        const int rc = inflate(&z, Z_FINISH);
        const qint64 produced = static_cast<qint64>(z.total_out);
        // The stream is freed before the checks, so a throw leaves nothing allocated.
        inflateEnd(&z);
        if (rc != Z_STREAM_END || produced != qint64(AEntry.Size))
            throw EZipException(QStringLiteral("Entry \"%1\" does not inflate").arg(name));
        data.resize(static_cast<qsizetype>(produced));
    }
    // The CRC is checked on the final bytes, stored or inflated alike.
    const quint32 crc = static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size())));
    if (crc != AEntry.Crc)
        throw EZipException(QStringLiteral("Entry \"%1\" does not inflate: its CRC does not check").arg(name));
    return data;
}

QByteArray ZKZip::StoredData(const TZKZipSource& ASource, const TZKZipEntry& AEntry)
{
    // The entry's bytes as they are stored, not inflated. Only the local header's signature is
    // checked, not the method, sizes or CRC.
    char local[LocalHeaderSize];
    if (!ASource.ReadAt(AEntry.LocalOffset, local, LocalHeaderSize) || Get32(local) != kLocalSig)
        throw EZipException(QStringLiteral("Entry \"%1\" is damaged").arg(AEntry.Name));
    // The data starts after the local header's own name and extra field.
    const qint64 dataAt = AEntry.LocalOffset + LocalHeaderSize + Get16(local + 26) + Get16(local + 28);
    QByteArray packed(static_cast<qsizetype>(AEntry.CompressedSize), Qt::Uninitialized);
    if (!packed.isEmpty() && !ASource.ReadAt(dataAt, packed.data(), packed.size()))
        throw EZipException(QStringLiteral("Entry \"%1\" is damaged").arg(AEntry.Name));
    return packed;
}

namespace {

// The complete entries whose local headers lie in [ABegin, AEnd) and whose data ends by AEnd,
// appended to ADirectory in file order, until it holds MaxEntries entries. Every one is inflated
// and its CRC checked; bytes that are no entry are skipped. Where the scan stopped at that
// count, or -1 when it did not.
qint64 ScanRange(const TZKZipSource& ASource, qint64 ABegin, qint64 AEnd, TZKZipDirectory& ADirectory)
{
    // The scan is bounded by both AEnd and the source's size.
    const qint64 size = qMin(AEnd, ASource.Size());
    qint64 pos = FindLocalSignature(ASource, ABegin, size);
    while (pos >= 0 && pos + ZKZip::LocalHeaderSize <= size) {
        // The limit is checked before each candidate, and the position returned is the first
        // candidate not looked at.
        if (ADirectory.Count() >= ZKZip::MaxEntries)
            return pos;
        ZKZip::TLocalHeader h;
        // A header that cannot be read or lacks its signature leaves ok false, and the search
        // moves on by one byte.
        bool ok = ZKZip::ReadLocalHeader(ASource, pos, h);
        TZKZipEntry e;
        qint64 end = -1;
        if (ok) {
            e.Flags = h.Flags;
            e.Method = h.Method;
            e.DosTime = h.DosTime;
            e.Crc = h.Crc;
            e.CompressedSize = h.CompressedSize;
            e.Size = h.Size;
            e.LocalOffset = pos;
            end = h.DataOffset + h.CompressedSize;
            // Only headers that hold their sizes and CRC can be checked. Data descriptors,
            // encryption, other methods, empty names and unresolved zip64 markers are skipped, as
            // are entries that run past the scan's end.
            ok = h.Sound && h.NameLength > 0 && !(e.Flags & (kEncryptedFlag | kDescriptorFlag))
                 && (e.Method == 0 || e.Method == Z_DEFLATED) && e.CompressedSize != kZip64Marker && e.Size != kZip64Marker
                 && end <= size;
            if (ok) {
                e.RawName.resize(h.NameLength);
                ok = ASource.ReadAt(pos + ZKZip::LocalHeaderSize, e.RawName.data(), h.NameLength);
                e.Name = QString::fromUtf8(e.RawName);
            }
        }
        if (ok) {
            try {
                // A full read with ReadEntry's default size limit, bounds, inflate and CRC checks.
                // Any failure only rejects this candidate.
                ZKZip::ReadEntry(ASource, e);
            } catch (const EZipException&) {
                ok = false;
            }
        }
        if (ok) {
            ADirectory.Append(e);
            // After a good entry the next header often starts where its data ends, so that spot is
            // tried before a search.
            pos = end;
            if (pos + 4 <= size) {
                char sig[4];
                if (ASource.ReadAt(pos, sig, 4) && Get32(sig) == kLocalSig)
                    continue;
            }
            pos = FindLocalSignature(ASource, pos, size);
        } else {
            // A rejected candidate is passed by one byte only, so a signature inside it is still
            // found.
            pos = FindLocalSignature(ASource, pos + 1, size);
        }
    }
    // -1: the scan reached its end without hitting MaxEntries.
    return -1;
}

}  // namespace

QList<ZKZip::TSpan> ZKZip::EntrySpans(const TZKZipSource& ASource, const TZKZipDirectory& ADirectory)
{
    QList<TSpan> spans;
    spans.reserve(ADirectory.Count());
    for (int i = 0; i < ADirectory.Count(); ++i) {
        const TZKZipEntry& e = ADirectory.At(i);
        char h[ZKZip::LocalHeaderSize];
        // The fallback length uses the central record's name when the local header cannot be read;
        // otherwise the local header's own name and extra lengths decide.
        qint64 header = ZKZip::LocalHeaderSize + e.RawName.size();
        if (ASource.ReadAt(e.LocalOffset, h, sizeof h) && Get32(h) == kLocalSig)
            header = ZKZip::LocalHeaderSize + Get16(h + 26) + Get16(h + 28);
        spans.append({e.LocalOffset, e.LocalOffset + header + e.CompressedSize});
    }
    // Sorted by start, so that neighbours can be compared and the gaps between them walked in file
    // order.
    std::sort(spans.begin(), spans.end(), [](const TSpan& A, const TSpan& B) { return A.Begin < B.Begin; });
    return spans;
}

void ZKZip::SetWriteHook(TWriteHook AHook)
{
    WriteHook = AHook;
}

qint64 ZKZip::ScanEntries(const TZKZipSource& ASource, TZKZipDirectory& ADirectory)
{
    ADirectory.Clear();
    return ScanRange(ASource, 0, ASource.Size(), ADirectory);
}

bool ZKZip::ReadLocalHeader(const TZKZipSource& ASource, qint64 APos, TLocalHeader& AHeader)
{
    char h[LocalHeaderSize];
    if (!ASource.ReadAt(APos, h, LocalHeaderSize) || Get32(h) != kLocalSig)
        return false;
    AHeader.Flags = Get16(h + 6);
    AHeader.Method = Get16(h + 8);
    AHeader.DosTime = (quint32(Get16(h + 12)) << 16) | Get16(h + 10);
    AHeader.Crc = Get32(h + 14);
    AHeader.CompressedSize = Get32(h + 18);
    AHeader.Size = Get32(h + 22);
    AHeader.NameLength = Get16(h + 26);
    AHeader.ExtraLength = Get16(h + 28);
    AHeader.DataOffset = APos + LocalHeaderSize + AHeader.NameLength + AHeader.ExtraLength;
    AHeader.Sound = true;
    if (AHeader.CompressedSize == kZip64Marker || AHeader.Size == kZip64Marker) {
        QByteArray extra(AHeader.ExtraLength, Qt::Uninitialized);
        AHeader.Sound = ASource.ReadAt(APos + LocalHeaderSize + AHeader.NameLength, extra.data(), extra.size())
                        && ApplyZip64(extra.constData(), extra.size(), {&AHeader.Size, &AHeader.CompressedSize}, true);
    }
    return true;
}

bool ZKZip::EntriesShareBytes(const TZKZipSource& ASource, const TZKZipDirectory& ADirectory)
{
    // Each span is compared with the one that starts just before it.
    const QList<TSpan> spans = EntrySpans(ASource, ADirectory);
    for (int i = 1; i < spans.size(); ++i)
        if (spans[i].Begin < spans[i - 1].End)
            return true;
    return false;
}

int ZKZip::ScanUnlisted(const TZKZipSource& ASource, qint64 AEnd, TZKZipDirectory& ADirectory, qint64* AStoppedAt)
{
    const int before = ADirectory.Count();
    const QList<TSpan> spans = EntrySpans(ASource, ADirectory);
    // at is the end of the bytes covered so far. The gaps between covered ranges, up to AEnd, are
    // scanned.
    qint64 at = 0;
    qint64 stopped = -1;
    for (const TSpan& s : spans) {
        // Once a scan has stopped at MaxEntries, no further gap is scanned.
        if (s.Begin > at && stopped < 0)
            stopped = ScanRange(ASource, at, qMin(s.Begin, AEnd), ADirectory);
        // qMax keeps at from moving back when a span lies within an earlier one.
        at = qMax(at, s.End);
    }
    if (at < AEnd && stopped < 0)
        stopped = ScanRange(ASource, at, AEnd, ADirectory);
    if (AStoppedAt)
        *AStoppedAt = stopped;
    // The number of entries the scans added; they follow the listed ones in ADirectory.
    return ADirectory.Count() - before;
}

ZKZip::TArchiveInfo ZKZip::OpenArchive(const TZKZipSource& ASource, bool ARecover, TZKZipDirectory& ADirectory)
{
    TArchiveInfo info;
    ADirectory.Clear();
    const qint64 size = ASource.Size();
    // The reason reported when no end record is found at all.
    info.Error = QStringLiteral("no end of central directory record");
    const qint64 from = qMax<qint64>(0, size - EndRecordSize - MaxCommentBytes);
    QByteArray tail(static_cast<qsizetype>(size - from), Qt::Uninitialized);
    QList<qint64> exact, other;
    if (size >= EndRecordSize && ASource.ReadAt(from, tail.data(), tail.size())) {
        // Candidates are collected backwards, so within each list the ones nearest the file's end
        // are tried first.
        for (qint64 i = tail.size() - EndRecordSize; i >= 0; --i) {
            if (Get32(tail.constData() + i) != kEndSig)
                continue;
            const qint64 commentLen = Get16(tail.constData() + i + 20);
            (i + EndRecordSize + commentLen == tail.size() ? exact : other).append(i);
        }
    }
    // An end record whose comment ends the file is the archive; one further in is what remains
    // of it after an interrupted write of its end.
    bool found = false;
    for (const QList<qint64>* candidates : {&exact, &other}) {
        for (qint64 i : *candidates) {
            // A candidate that fails leaves ADirectory as it was and sets the reason; the next
            // candidate is then tried.
            if (ParseDirectory(ASource, from + i, tail.constData() + i, ADirectory, info)) {
                info.Comment = tail.mid(i + EndRecordSize, Get16(tail.constData() + i + 20));
                info.Result = candidates == &exact ? TOpenResult::Complete : TOpenResult::Recovered;
                found = true;
                break;
            }
        }
        if (found)
            break;
    }
    if (found && ARecover && EntriesShareBytes(ASource, ADirectory)) {
        // Records listed twice or overlapping: the directory is no guide to the entries.
        info.Error = QStringLiteral("entries of the central directory share their bytes");
        found = false;
    }
    if (found && ARecover && ADirectory.Count() > 0) {
        // A write cut short leaves its own entry unfinished: the last one is checked in full.
        try {
            ReadEntry(ASource, ADirectory.At(ADirectory.Count() - 1));
        } catch (const EZipException& E) {
            info.Error = E.Message();
            found = false;
        }
    }
    // The scan stops at info.DirOffset, so only bytes before the directory are searched. A scan
    // that stopped at MaxEntries also counts as recovered, because entries may be left unscanned.
    if (found && ARecover && (ScanUnlisted(ASource, info.DirOffset, ADirectory, &info.ScanStoppedAt) > 0 || info.ScanStoppedAt >= 0)) {
        // Complete entries the directory does not list: a write stopped between an entry and its
        // directory record, or the directory lost records (a count that wrapped, a damaged end).
        info.Result = TOpenResult::Recovered;
    }
    if (found)
        return info;
    // Without a directory its results are reset. Recovery then falls back to scanning the whole
    // file.
    info.Result = TOpenResult::Failed;
    info.Comment.clear();
    info.DirOffset = -1;
    info.DirSize = 0;
    if (!ARecover)
        return info;
    // The whole file is scanned from offset 0, and the comment comes from the last end record
    // whose comment fits, if there is one.
    info.ScanStoppedAt = ScanEntries(ASource, ADirectory);
    if (ADirectory.Count() == 0) {
        info.Error = QStringLiteral("no entries found");
        return info;
    }
    info.Result = TOpenResult::Recovered;
    info.Comment = LastComment(ASource);
    return info;
}

// ---------------------------------------------------------------- writer over a device

TZKZipWriter::TZKZipWriter(QIODevice* ADevice, TMode AMode) : FDevice(ADevice)
{
    // zmCreate reads nothing, so whatever the device holds is not taken as an archive.
    if (AMode == zmCreate)
        return;
    // A source over the device that seeks before each read; whether a read succeeds depends only
    // on the device returning the full length.
    class TSource : public TZKZipSource {
    public:
        explicit TSource(QIODevice* ADev) : Dev(ADev) {}
        qint64 Size() const override { return Dev->size(); }
        bool ReadAt(qint64 AOffset, char* AData, qint64 ASize) const override
        {
            return Dev->seek(AOffset) && Dev->read(AData, ASize) == ASize;
        }
        QIODevice* Dev;
    } source(ADevice);
    // Opened without recovery, only an intact end record and directory are accepted.
    const ZKZip::TArchiveInfo info = ZKZip::OpenArchive(source, false, FDirectory);
    if (info.Result == ZKZip::TOpenResult::Failed)
        throw EZipException(NotReadable(info.Error));
    // The directory as it is, so that what other tools put there stays.
    FCentral.resize(static_cast<qsizetype>(info.DirSize));
    if (!source.ReadAt(info.DirOffset, FCentral.data(), info.DirSize))
        throw EZipException(NotReadable(QStringLiteral("the central directory cannot be read")));
    FComment = info.Comment;
    // New entries start where the old directory was. Close then writes the old directory bytes
    // again, followed by the new records.
    FPos = info.DirOffset;
}

TZKZipWriter::~TZKZipWriter()
{
    // Not closed after a failed write: still leave a complete archive of what was written.
    try {
        // A null comment keeps the current one.
        Close(nullptr);
    } catch (...) {
    }
}

void TZKZipWriter::Write(const QByteArray& AData)
{
    // Seeks to FPos for each write, so reads on the same device in between do not move where data
    // goes.
    if (!FDevice->seek(FPos) || FDevice->write(AData) != AData.size())
        throw EZipException(QStringLiteral("Cannot write to the zip archive (%1)").arg(FDevice->errorString()));
    FPos += AData.size();
}

void TZKZipWriter::AddEntry(const QString& AName, const QByteArray& AData, const QDateTime& ALocalTime)
{
    // FOpen turns false in Close, and no entries are added after that.
    if (!FOpen)
        throw EZipException(QStringLiteral("Zip archive is closed"));
    QByteArray compressed;
    TZKZipEntry e = ZKZip::MakeEntry(AName, AData, ALocalTime, compressed);
    e.LocalOffset = FPos;
    // Header and data go in one write, and the central record and directory entry are added only
    // after it succeeds.
    Write(ZKZip::LocalHeader(e) + compressed);
    FCentral += ZKZip::CentralRecord(e);
    FDirectory.Append(e);
}

void TZKZipWriter::Close(const QByteArray* AComment)
{
    if (!FOpen)
        return;
    // Marked closed first, so that neither a throw below nor the destructor's call writes the end
    // a second time.
    FOpen = false;
    if (AComment)
        FComment = ZKZip::StoredComment(*AComment);
    const qint64 dirOffset = FPos;
    // The directory at the current position, then the end record and the comment.
    Write(FCentral + ZKZip::EndRecord(FDirectory.Count(), FCentral.size(), dirOffset, FComment) + FComment);
    // The new end may come before the old one did (a shorter comment): cut what remains.
    if (auto* file = qobject_cast<QFileDevice*>(FDevice)) {
        // Flushed so that size() sees the bytes just written before shortening.
        file->flush();
        if (file->size() > FPos && !file->resize(FPos))
            throw EZipException(QStringLiteral("Cannot shorten the zip archive (%1)").arg(file->errorString()));
    } else if (auto* buffer = qobject_cast<QBuffer*>(FDevice)) {
        if (buffer->size() > FPos)
            buffer->buffer().resize(FPos);
    } else if (FDevice->size() > FPos) {
        throw EZipException(QStringLiteral("Cannot shorten the zip archive"));
    }
}

// ---------------------------------------------------------------- reader over a device

class TZKZipReader::TDeviceSource : public TZKZipSource {
public:
    // The size is taken once at construction, and reads past it fail without touching the device.
    explicit TDeviceSource(QIODevice* ADevice) : FDevice(ADevice), FSize(ADevice->size()) {}
    qint64 Size() const override { return FSize; }
    bool ReadAt(qint64 AOffset, char* AData, qint64 ASize) const override
    {
        if (AOffset < 0 || ASize < 0 || AOffset + ASize > FSize)
            return false;
        return FDevice->seek(AOffset) && FDevice->read(AData, ASize) == ASize;
    }

private:
    QIODevice* FDevice;
    qint64 FSize;
};

TZKZipReader::TZKZipReader(QIODevice* ADevice, TOpen AOpen) : FSource(std::make_unique<TDeviceSource>(ADevice))
{
    // zoRecover turns on OpenArchive's checks and scans; a failure throws with its reason.
    const ZKZip::TArchiveInfo info = ZKZip::OpenArchive(*FSource, AOpen == zoRecover, FDirectory);
    if (info.Result == ZKZip::TOpenResult::Failed)
        throw EZipException(NotReadable(info.Error));
    FComment = info.Comment;
    FRecovered = info.Result == ZKZip::TOpenResult::Recovered;
    FScanStoppedAt = info.ScanStoppedAt;
    // Names are kept in directory order.
    FNames = FDirectory.Names();
}

TZKZipReader::~TZKZipReader() = default;

const TZKZipSource& TZKZipReader::Source() const
{
    return *FSource;
}

bool TZKZipReader::Exists(const QString& AName) const
{
    return FDirectory.Find(AName) != nullptr;
}

QByteArray TZKZipReader::Read(const QString& AName, qint64 AMaxSize)
{
    const TZKZipEntry* e = FDirectory.Find(AName);
    if (!e)
        throw EZipException(QStringLiteral("File not found in session"));
    // Every check of ReadEntry applies, with the caller's size limit.
    return ZKZip::ReadEntry(*FSource, *e, AMaxSize);
}

// ---------------------------------------------------------------- the store's file

class TZKZipStoreFile::TFdSource : public TZKZipSource {
public:
    // The size is held by pointer, so the owner decides the readable extent for each read.
    TFdSource(int AFd, const qint64* ASize) : FFd(AFd), FSize(ASize) {}
    qint64 Size() const override { return *FSize; }
    bool ReadAt(qint64 AOffset, char* AData, qint64 ASize) const override
    {
        if (AOffset < 0 || ASize < 0 || AOffset + ASize > *FSize)
            return false;
        // pread is repeated over short reads and EINTR. Zero bytes (end of file) or any other
        // error fails the read.
        while (ASize > 0) {
            const ssize_t n = ::pread(FFd, AData, static_cast<size_t>(ASize), static_cast<off_t>(AOffset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            AData += n;
            AOffset += n;
            ASize -= n;
        }
        return true;
    }

private:
    int FFd;
    const qint64* FSize;
};

TZKZipStoreFile::TZKZipStoreFile(const QString& APath, TOpen AOpen) : FPath(APath)
{
    if (AOpen == zfCreate) {
        // APath is tried first, then "name-2.ext" up to "name-999.ext", each with O_EXCL so an
        // existing file is never opened. Any error but EEXIST, or EEXIST on the 999th try, fails.
        for (int n = 1; FFd < 0; ++n) {
            FPath = NumberedPath(APath, n);
            // O_NOFOLLOW refuses a symbolic link as the last path component, and mode 0600 gives
            // access to the owner only.
            FFd = ::open(QFile::encodeName(FPath).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_CREAT | O_EXCL, 0600);
            if (FFd < 0 && (errno != EEXIST || n >= 999))
                Fail(QStringLiteral("create \"%1\"").arg(FPath), errno);
        }
    } else {
        FFd = ::open(QFile::encodeName(FPath).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (FFd < 0)
            Fail(QStringLiteral("open \"%1\"").arg(FPath), errno);
    }
    const QByteArray path = QFile::encodeName(FPath);
    // A non-blocking exclusive lock: a second holder fails at once with its own message, and the
    // lock lasts until the descriptor is closed.
    if (::flock(FFd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        CloseFile();
        if (err == EWOULDBLOCK)
            throw EZipException(QStringLiteral("cannot lock \"%1\": it is in use by another session").arg(FPath));
        Fail(QStringLiteral("lock \"%1\"").arg(FPath), err);
    }
    if (AOpen == zfCreate) {
        // An empty archive: an end record alone.
        try {
            // If the first write fails, the new file is removed and closed before the error is
            // reported.
            WriteAll(0, ZKZip::EndRecord(0, 0, 0, QByteArray()));
        } catch (const TSysError& E) {
            ::unlink(path.constData());
            CloseFile();
            Fail(QStringLiteral("create \"%1\"").arg(FPath), E.Errno);
        }
        return;
    }
    try {
        struct stat st;
        // Only regular files are taken.
        if (::fstat(FFd, &st) != 0 || !S_ISREG(st.st_mode))
            throw EZipException(QStringLiteral("\"%1\" is not a file").arg(FPath));
        const qint64 size = st.st_size;
        // Reads are bounded by the size fstat gave.
        TFdSource source(FFd, &size);
        const ZKZip::TArchiveInfo info = ZKZip::OpenArchive(source, false, FDirectory);
        if (info.Result == ZKZip::TOpenResult::Failed)
            throw EZipException(NotReadable(info.Error));
        // Appended records follow the directory as it is, so that what other tools put there stays.
        FCentral.resize(static_cast<qsizetype>(info.DirSize));
        if (!source.ReadAt(info.DirOffset, FCentral.data(), info.DirSize))
            throw EZipException(NotReadable(QStringLiteral("the central directory cannot be read")));
        // Entries end where the last one's data ends; what lies between there and the directory is gap.
        qint64 entriesEnd = 0;
        for (int i = 0; i < FDirectory.Count(); ++i) {
            const TZKZipEntry& e = FDirectory.At(i);
            char h[ZKZip::LocalHeaderSize];
            if (!source.ReadAt(e.LocalOffset, h, sizeof h) || Get32(h) != kLocalSig)
                throw EZipException(NotReadable(QStringLiteral("entry \"%1\" is damaged").arg(e.Name)));
            // The maximum over all entries, since directory order need not follow file order.
            entriesEnd = qMax(entriesEnd, e.LocalOffset + ZKZip::LocalHeaderSize + Get16(h + 26) + Get16(h + 28) + e.CompressedSize);
        }
        // An entry reaching into the directory would be overwritten when the directory is written
        // again.
        if (entriesEnd > info.DirOffset)
            throw EZipException(NotReadable(QStringLiteral("entries overlap the central directory")));
        FComment = info.Comment;
        FEntriesEnd = entriesEnd;
        FDirOffset = info.DirOffset;
        // Bytes after the archive (an interrupted write) go with the next write; until then the
        // file stays as it is.
        FConsistent = size == ArchiveSize();
    } catch (...) {
        CloseFile();
        throw;
    }
}

TZKZipStoreFile::~TZKZipStoreFile()
{
    CloseFile();
}

void TZKZipStoreFile::CloseFile()
{
    if (FFd >= 0)
        ::close(FFd);  // releases the lock
    // -1 marks the file closed; AddEntry, SetComment and Finish check for it.
    FFd = -1;
}

qint64 TZKZipStoreFile::WriteAt(qint64 AOffset, const char* AData, qint64 ASize)
{
    // One pwrite; WriteAll handles partial writes and errors.
    return ::pwrite(FFd, AData, static_cast<size_t>(ASize), static_cast<off_t>(AOffset));
}

int TZKZipStoreFile::TruncateTo(qint64 ASize)
{
    return ::ftruncate(FFd, static_cast<off_t>(ASize));
}

void TZKZipStoreFile::WriteAll(qint64 AOffset, const QByteArray& AData)
{
    const char* p = AData.constData();
    qint64 left = AData.size();
    while (left > 0) {
        qint64 now = left;
        // The hook's answer is bounded to at least 1 and at most left. An answer of 0 still writes
        // 1 byte, and one larger than left writes left.
        if (const ZKZip::TWriteHook hook = WriteHook.load(std::memory_order_relaxed))
            now = qBound<qint64>(1, hook(left), left);
        // errno is cleared so that a write of zero bytes without an errno is reported as EIO.
        errno = 0;
        const qint64 n = WriteAt(AOffset, p, now);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw TSysError{errno ? errno : EIO};
        // Counts bytes actually written, including those of a write that later fails.
        FBytesWritten += n;
        p += n;
        AOffset += n;
        left -= n;
    }
}

void TZKZipStoreFile::Truncate(qint64 ASize)
{
    // As in WriteAll, a failure without an errno is reported as EIO.
    errno = 0;
    if (TruncateTo(ASize) != 0)
        throw TSysError{errno ? errno : EIO};
}

QByteArray TZKZipStoreFile::Tail(const QByteArray& ACentral, int ACount, qint64 ADirOffset, const QByteArray& AComment) const
{
    // The whole end of the archive: directory, end record with the comment's length, then the
    // comment.
    return ACentral + ZKZip::EndRecord(ACount, ACentral.size(), ADirOffset, AComment) + AComment;
}

int TZKZipStoreFile::Restore(qint64 AFileEnd)
{
    try {
        // Cuts anything past AFileEnd first, then writes the end again from memory at FDirOffset
        // and trims to ArchiveSize(). Returns the errno, or 0; on failure FConsistent stays false,
        // so the next write tries again.
        Truncate(AFileEnd);
        WriteAll(FDirOffset, Tail(FCentral, FDirectory.Count(), FDirOffset, FComment));
        Truncate(ArchiveSize());
        FConsistent = true;
        return 0;
    } catch (const TSysError& E) {
        FConsistent = false;
        return E.Errno;
    }
}

void TZKZipStoreFile::EnsureConsistent()
{
    if (FConsistent)
        return;
    const qint64 end = qMax(ArchiveSize(), static_cast<qint64>(0));
    // Trailing bytes from an interrupted write, or a failed earlier Restore, are dealt with here
    // before any other change.
    if (const int err = Restore(end))
        Fail(QStringLiteral("write the central directory of \"%1\"").arg(FPath), err);
}

void TZKZipStoreFile::Fail(const QString& AWhat, int AErrno) const
{
    throw EZipException(QStringLiteral("cannot %1: %2").arg(AWhat, SysError(AErrno)));
}

void TZKZipStoreFile::AddEntry(const QString& AName, const QByteArray& AData, const QDateTime& ALocalTime,
                               const QByteArray* AComment)
{
    if (FFd < 0)
        throw EZipException(QStringLiteral("Zip archive is closed"));
    // Compress checks this as well, but the message here names the entry.
    if (AData.size() > ZKZip::DefaultMaxEntrySize)
        throw EZipException(QStringLiteral("Entry \"%1\" is larger than the session store can hold").arg(AName));
    AddEntry(AName, ZKZip::Compress(AData), ALocalTime, AComment);
}

void TZKZipStoreFile::AddEntry(const QString& AName, const TZKZipData& AData, const QDateTime& ALocalTime,
                               const QByteArray* AComment)
{
    if (FFd < 0)
        throw EZipException(QStringLiteral("Zip archive is closed"));
    const QString what = QStringLiteral("write \"%1\" to \"%2\"").arg(AName, FPath);
    if (FDirectory.Count() >= ZKZip::MaxEntries)
        throw EZipException(QStringLiteral("cannot %1: the file holds the most entries a session file can (%2)").arg(what).arg(ZKZip::MaxEntries));
    // Everything that can fail without touching the file, such as the name check and the
    // compression, happens before any write.
    TZKZipEntry e = ZKZip::MakeEntry(AName, AData, ALocalTime);
    e.LocalOffset = FEntriesEnd;
    const QByteArray local = ZKZip::LocalHeader(e) + AData.Compressed;
    const QByteArray record = ZKZip::CentralRecord(e);
    EnsureConsistent();

    const qint64 oldEnd = ArchiveSize();
    const qint64 oldCentral = FCentral.size();
    const QByteArray comment = AComment ? ZKZip::StoredComment(*AComment) : FComment;
    const int count = FDirectory.Count() + 1;
    // The entry fits when it ends by the directory's start; it then goes into the gap between the
    // last entry and the directory.
    const bool fits = FEntriesEnd + local.size() <= FDirOffset;
    qint64 dirOffset = FDirOffset;
    if (!fits) {
        // Room for many more entries before the directory has to move again.
        const qint64 gap = qMax<qint64>(64 * 1024, 2 * (oldCentral + record.size()));
        // Never before oldEnd: the new end is written wholly past the old archive, so a failure
        // while writing it leaves the old end record in place.
        dirOffset = qMax(FEntriesEnd + local.size() + gap, oldEnd);
    }
    // Appended in place (a copy would cost the whole directory); cut back if the write fails.
    FCentral += record;
    bool localStarted = false;
    try {
        if (fits) {
            // Into the gap first: nothing the archive refers to is touched until the end is written.
            localStarted = true;
            WriteAll(FEntriesEnd, local);
            // The new record follows the old directory and overwrites the old end record; the
            // directory offset stays the same.
            WriteAll(FDirOffset + oldCentral, record + ZKZip::EndRecord(count, FCentral.size(), dirOffset, comment) + comment);
            // A shorter comment ends the archive earlier.
            if (TailEnd(dirOffset, FCentral.size(), count, comment.size()) < oldEnd)
                Truncate(TailEnd(dirOffset, FCentral.size(), count, comment.size()));
        } else {
            // The whole new end beyond the old one first, then the entry over what was the end.
            WriteAll(dirOffset, Tail(FCentral, count, dirOffset, comment));
            // The entry's data may cover the old directory and end record, which the new end no
            // longer refers to.
            WriteAll(FEntriesEnd, local);
        }
    } catch (const TSysError& E) {
        // The appended record is dropped from memory, so Restore writes the directory as it was.
        FCentral.truncate(oldCentral);
        // An entry left whole in the gap must not be taken for a recorded one by a scan.
        if (localStarted) {
            try {
                WriteAll(FEntriesEnd, QByteArray(4, '\0'));
            } catch (const TSysError&) {
            }
        }
        // Restores the archive as it was before this entry. Its result is not used, since Fail
        // reports the write's errno, and a failed Restore leaves FConsistent false.
        Restore(oldEnd);
        Fail(what, E.Errno);
    }
    // The in-memory state changes only after every write has succeeded.
    FDirectory.Append(e);
    FComment = comment;
    FEntriesEnd += local.size();
    FDirOffset = dirOffset;
}

void TZKZipStoreFile::SetComment(const QByteArray& AComment)
{
    if (FFd < 0)
        throw EZipException(QStringLiteral("Zip archive is closed"));
    EnsureConsistent();
    const QByteArray comment = ZKZip::StoredComment(AComment);
    const qint64 oldEnd = ArchiveSize();
    const QByteArray old = FComment;
    try {
        // Only the end record and comment are written again; the directory and entries stay
        // untouched.
        WriteAll(FDirOffset + FCentral.size(), ZKZip::EndRecord(FDirectory.Count(), FCentral.size(), FDirOffset, comment) + comment);
        FComment = comment;
        if (ArchiveSize() < oldEnd)
            Truncate(ArchiveSize());
    } catch (const TSysError& E) {
        // On failure the old comment is put back before Restore writes the end from memory.
        FComment = old;
        Restore(oldEnd);
        Fail(QStringLiteral("write the comment of \"%1\"").arg(FPath), E.Errno);
    }
}

void TZKZipStoreFile::Finish()
{
    if (FFd < 0)
        throw EZipException(QStringLiteral("Zip archive is closed"));
    EnsureConsistent();
    // No gap between the entries and the directory: nothing to move.
    if (FEntriesEnd == FDirOffset)
        return;
    const qint64 oldEnd = ArchiveSize();
    const qint64 oldDir = FDirOffset;
    try {
        // The directory and end are written again where the entries end, closing the gap. The
        // bytes of the old end are overwritten or cut off by the truncation.
        WriteAll(FEntriesEnd, Tail(FCentral, FDirectory.Count(), FEntriesEnd, FComment));
        FDirOffset = FEntriesEnd;
        Truncate(ArchiveSize());
    } catch (const TSysError& E) {
        // On failure the old offset is put back, so Restore writes the end where it was.
        FDirOffset = oldDir;
        Restore(oldEnd);
        Fail(QStringLiteral("finish \"%1\"").arg(FPath), E.Errno);
    }
}

QString TZKZipStoreFile::NumberedPath(const QString& APath, int AN)
{
    // The first try is the path itself; numbers start at 2.
    if (AN <= 1)
        return APath;
    const qsizetype slash = APath.lastIndexOf(u'/');
    const qsizetype dot = APath.lastIndexOf(u'.');
    // A dot counts as the start of the extension only after the last slash and not right after it.
    // "dir/s.zip" with 3 gives "dir/s-3.zip", "dir/.hidden" gives "dir/.hidden-3", and "a.b/c"
    // gives "a.b/c-3".
    const qsizetype at = dot > slash + 1 ? dot : APath.size();
    return APath.left(at) + QLatin1Char('-') + QString::number(AN) + APath.mid(at);
}

QString TZKZipStoreFile::RenameNoReplace(const QString& ATarget)
{
    const QByteArray from = QFile::encodeName(FPath);
    for (int n = 1; n < 1000; ++n) {
        const QString target = NumberedPath(ATarget, n);
        const QByteArray to = QFile::encodeName(target);
        // With RENAME_NOREPLACE an existing target makes the rename fail with EEXIST instead of
        // being replaced.
        int rc = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the flag: a hard link cannot replace either.
            rc = ::link(from.constData(), to.constData());
            if (rc == 0)
                ::unlink(from.constData());
        }
        if (rc == 0) {
            FPath = target;
            return target;
        }
        // EEXIST moves on to the next number; any other error fails at once.
        if (errno != EEXIST)
            Fail(QStringLiteral("rename \"%1\" to \"%2\"").arg(FPath, target), errno);
    }
    // All 999 numbered names were taken.
    Fail(QStringLiteral("find a free name like \"%1\"").arg(ATarget), EEXIST);
}

QByteArray TZKZipStoreFile::Read(const QString& AName, qint64 AMaxSize) const
{
    const TZKZipEntry* e = FDirectory.Find(AName);
    if (!e)
        throw EZipException(QStringLiteral("File not found in session"));
    // Reads are limited to the archive's extent, so bytes past its end are not read.
    const qint64 size = ArchiveSize();
    TFdSource source(FFd, &size);
    return ZKZip::ReadEntry(source, *e, AMaxSize);
}
