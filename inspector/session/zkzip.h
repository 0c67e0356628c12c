#pragma once
// Zip archives over zlib for the session store. Writing: every entry deflated, its name in UTF-8
// with the UTF-8 flag, its time the local time given, external attributes and version-made-by 0,
// no data descriptors, and zip64 records only where the classic fields cannot hold a value (an
// archive of 65,535 entries or more, a directory or an entry that starts past 4 GB): a smaller
// archive has none. Reading takes zip64 archives too, whatever wrote them, and treats the archive
// as untrusted: every offset, count and length is checked against the file, inflated sizes are
// bounded, the CRC is checked, and a damaged end (an interrupted write) can be recovered by
// scanning the entries themselves.

#include "inspector/session/sessionsteps.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QIODevice>
#include <QList>
#include <QStringList>

DECLARE_EXCEPTION(EZipException, ESupportSessionException)

// One entry as its central record describes it.
struct TZKZipEntry {
    QString Name;
    QByteArray RawName;
    quint16 Flags = 0;
    quint16 Method = 0;
    quint32 DosTime = 0;  // DOS date in the high half, time in the low half
    quint32 Crc = 0;
    qint64 CompressedSize = 0;
    qint64 Size = 0;
    qint64 LocalOffset = 0;
};

// Random access to the bytes of an archive.
class TZKZipSource {
public:
    virtual ~TZKZipSource() = default;
    virtual qint64 Size() const = 0;
    // Reads exactly ASize bytes at AOffset; false when they are not all there.
    virtual bool ReadAt(qint64 AOffset, char* AData, qint64 ASize) const = 0;
};

// Entries in central-directory order with a case-insensitive (ASCII) index to the first entry
// of each name.
class TZKZipDirectory {
public:
    void Append(const TZKZipEntry& AEntry);
    void RemoveLast();
    void Clear();
    int Count() const { return static_cast<int>(FEntries.size()); }
    const TZKZipEntry& At(int AIndex) const { return FEntries.at(AIndex); }
    const TZKZipEntry* Find(const QString& AName) const;
    QStringList Names() const;

private:
    QList<TZKZipEntry> FEntries;
    QHash<QByteArray, int> FIndex;
};

// An entry's content deflated ahead of writing (ZKZip::Compress), on any thread.
struct TZKZipData {
    QByteArray Compressed;
    quint32 Crc = 0;
    quint32 Size = 0;
};

namespace ZKZip {
// Entries above this size are refused whatever their header says.
constexpr qint64 DefaultMaxEntrySize = 256LL * 1024 * 1024;
constexpr int MaxCommentBytes = 65535;
// Entries a session file holds at most, written or read (a directory that lists more is refused,
// a scan stops there).
constexpr int MaxEntries = 262144;
// A central directory larger than this is refused before it is read (a session's is about 90
// bytes an entry).
constexpr qint64 MaxDirectoryBytes = 64LL * 1024 * 1024;
constexpr int LocalHeaderSize = 30;
constexpr int CentralRecordSize = 46;
constexpr int EndRecordSize = 22;
constexpr int Zip64EndRecordSize = 56;
constexpr int Zip64LocatorSize = 20;

QByteArray FoldName(const QString& AName);
quint32 DosDateTime(const QDateTime& ALocalTime);
// AData deflated at ALevel, with its CRC and size. Pure work on a value: safe on any thread.
// Raises EZipException for content larger than an entry can hold.
TZKZipData Compress(const QByteArray& AData, int ALevel = -1);
// A new entry of AData (deflated into ACompressed); its offset is left to the caller.
TZKZipEntry MakeEntry(const QString& AName, const QByteArray& AData, const QDateTime& ALocalTime, QByteArray& ACompressed);
TZKZipEntry MakeEntry(const QString& AName, const TZKZipData& AData, const QDateTime& ALocalTime);
// Entries are far below 4 GB: a local header never needs a zip64 field.
QByteArray LocalHeader(const TZKZipEntry& AEntry);
// With a zip64 extra field (and version 4.5 needed) when the entry starts past 4 GB.
QByteArray CentralRecord(const TZKZipEntry& AEntry);
// Whether a directory of ACount records, ADirSize bytes at ADirOffset needs the zip64 end records.
bool NeedsZip64(qint64 ACount, qint64 ADirSize, qint64 ADirOffset);
// The end of central directory record (without the comment), preceded by the zip64 end record
// and its locator when the directory needs them; EndSize is its length.
QByteArray EndRecord(qint64 ACount, qint64 ADirSize, qint64 ADirOffset, const QByteArray& AComment);
qint64 EndSize(qint64 ACount, qint64 ADirSize, qint64 ADirOffset);
// The comment as stored: cut to 65535 bytes.
QByteArray StoredComment(const QByteArray& AComment);

// The entry's bytes: local header checked against the directory, inflated within AMaxSize and
// the sizes recorded, CRC checked. Raises EZipException.
QByteArray ReadEntry(const TZKZipSource& ASource, const TZKZipEntry& AEntry, qint64 AMaxSize = DefaultMaxEntrySize);
// The entry's data as stored (deflated), for a copy that keeps it so; nothing is checked beyond
// its place in the file (ReadEntry checks the rest). Raises EZipException.
QByteArray StoredData(const TZKZipSource& ASource, const TZKZipEntry& AEntry);

enum class TOpenResult { Complete, Recovered, Failed };
struct TArchiveInfo {
    TOpenResult Result = TOpenResult::Failed;
    QString Error;         // why it failed
    qint64 DirOffset = -1;  // where the central directory starts; -1 after a scan
    qint64 DirSize = 0;
    QByteArray Comment;
    // Where a scan stopped with MaxEntries entries found (what follows was not read); -1 when none did.
    qint64 ScanStoppedAt = -1;
};
// Finds the end record and reads the directory into ADirectory. Complete: the end record with
// its comment ends the file. Recovered: the file goes on after the end record, or its comment
// is cut short (what an interrupted write of the end leaves; standard readers take such a file
// too), or, only with ARecover, complete entries were found that the directory does not list
// (added after the listed ones), or neither end record nor directory held up (records sharing
// bytes, a last entry that does not check), and the entries were found by scanning the local
// headers (entries that do not check are left out; the comment is the last one found whole).
// A zip64 end record is followed where a locator precedes the end record. A scan stops at
// MaxEntries entries (ScanStoppedAt).
TArchiveInfo OpenArchive(const TZKZipSource& ASource, bool ARecover, TZKZipDirectory& ADirectory);
// Entries found by walking the local headers from the start of the file; every one is inflated
// and its CRC checked. Bytes that are no entry are skipped. Stops once the directory holds
// MaxEntries entries: returns where, or -1 when the whole file was scanned.
qint64 ScanEntries(const TZKZipSource& ASource, TZKZipDirectory& ADirectory);

// A local header as stored, its sizes taken from its zip64 extra field when it has one.
struct TLocalHeader {
    quint16 Flags = 0;
    quint16 Method = 0;
    quint32 DosTime = 0;
    quint32 Crc = 0;
    qint64 CompressedSize = 0;
    qint64 Size = 0;
    int NameLength = 0;
    int ExtraLength = 0;
    qint64 DataOffset = 0;  // where its data starts
    bool Sound = true;      // false when its zip64 field is damaged (its sizes then say nothing)
};
// False when there is no local header signature at APos or its fixed part is not all in the file.
bool ReadLocalHeader(const TZKZipSource& ASource, qint64 APos, TLocalHeader& AHeader);

// Called before each write of a store file (TZKZipStoreFile) with the bytes left to write;
// returns how many of them go down now (at least one; the rest in the next write). The crash
// tests stop a process at a chosen write, or in the middle of one, with it. None by default.
using TWriteHook = qint64 (*)(qint64 ASize);
void SetWriteHook(TWriteHook AHook);
// Complete entries before AEnd that ADirectory does not list (found between and after the ones
// it does), appended to it up to MaxEntries in all; how many. AStoppedAt: as for ScanEntries.
int ScanUnlisted(const TZKZipSource& ASource, qint64 AEnd, TZKZipDirectory& ADirectory, qint64* AStoppedAt = nullptr);
// True when two of the directory's entries claim the same bytes (one listed twice, or overlapping).
bool EntriesShareBytes(const TZKZipSource& ASource, const TZKZipDirectory& ADirectory);
// Where the directory's entries lie (local header, name, extra field and data), in file order.
struct TSpan {
    qint64 Begin;
    qint64 End;
};
QList<TSpan> EntrySpans(const TZKZipSource& ASource, const TZKZipDirectory& ADirectory);
}  // namespace ZKZip

// Writes entries into an archive held by a device (a file opened read-write, or a buffer):
// either a new archive or one to which entries are appended. The central directory, the end
// record and the comment are written by Close. Used to make archives the way other tools do;
// the session store writes through TZKZipStoreFile.
class TZKZipWriter {
public:
    enum TMode { zmCreate, zmAppend };
    // The device must be open for reading and writing; it stays owned by the caller.
    TZKZipWriter(QIODevice* ADevice, TMode AMode);
    ~TZKZipWriter();

    void AddEntry(const QString& AName, const QByteArray& AData, const QDateTime& ALocalTime = QDateTime::currentDateTime());
    // Writes the central directory and the end record, with the comment cut to 65535 bytes
    // (nullptr keeps the archive's current comment). Cuts the device to the new end.
    void Close(const QByteArray* AComment = nullptr);

    static constexpr int MaxCommentBytes = ZKZip::MaxCommentBytes;

private:
    void Write(const QByteArray& AData);

    QIODevice* FDevice;
    TZKZipDirectory FDirectory;
    QByteArray FCentral;
    QByteArray FComment;
    qint64 FPos = 0;
    bool FOpen = true;
};

// Reads an archive held by a device; the device stays owned by the caller and must stay open.
class TZKZipReader {
public:
    static constexpr qint64 DefaultMaxEntrySize = ZKZip::DefaultMaxEntrySize;
    enum TOpen {
        zoStrict,   // the end record and directory must be sound
        zoRecover,  // a damaged end is recovered from (see ZKZip::OpenArchive)
    };

    explicit TZKZipReader(QIODevice* ADevice, TOpen AOpen = zoStrict);
    ~TZKZipReader();

    int Count() const { return FNames.size(); }
    // Entry names in central-directory order.
    const QStringList& Names() const { return FNames; }
    QByteArray Comment() const { return FComment; }
    // True when the archive's end was damaged and its entries were recovered.
    bool Recovered() const { return FRecovered; }
    // Where the scan of a recovered archive stopped with ZKZip::MaxEntries entries; -1 when it did not.
    qint64 ScanStoppedAt() const { return FScanStoppedAt; }
    // Case-insensitive (ASCII) lookup; the first match in central-directory order.
    bool Exists(const QString& AName) const;
    // The entry's bytes. Raises EZipException when it is absent, not deflate or stored, larger
    // than AMaxSize or than its compressed size could inflate to, or does not inflate or check.
    QByteArray Read(const QString& AName, qint64 AMaxSize = DefaultMaxEntrySize);

    static QByteArray FoldName(const QString& AName) { return ZKZip::FoldName(AName); }

    // The entries as found, and the archive's bytes (for checks of the whole directory).
    const TZKZipDirectory& Directory() const { return FDirectory; }
    const TZKZipSource& Source() const;

private:
    class TDeviceSource;
    std::unique_ptr<TDeviceSource> FSource;
    TZKZipDirectory FDirectory;
    QStringList FNames;
    QByteArray FComment;
    bool FRecovered = false;
    qint64 FScanStoppedAt = -1;
};

// The archive file of a session store while it is recorded. It keeps the central directory in
// memory, appends each entry where the entries end and rewrites only what follows it, so that
// the file is a complete archive after every operation at a cost that does not grow with the
// entries. The layout while recording is [entries][gap][central directory][end records][comment]
// (the end records: the zip64 end record and its locator when needed, then the classic one):
// an entry that fits the gap goes into it and only its own directory record, the end record and
// the comment are written; one that does not moves the directory further out, leaving a gap in
// proportion to the directory. Readers follow the directory's offsets and skip the gap; Finish
// closes the gap.
//
// A write that fails cuts the file back and writes the previous directory, end record and
// comment again, so the archive keeps every earlier entry; the next operation tries again.
// The file is opened once, held with an exclusive advisory lock (flock) and written with pwrite.
class TZKZipStoreFile {
public:
    enum TOpen {
        // A new file, never over an existing one: when APath exists, the first free name that
        // inserts "-2", "-3", ... before its extension (see Path).
        zfCreate,
        zfAppend,  // an existing archive, to which entries are appended
    };
    // Raises EZipException with the system's reason when the file cannot be created or opened,
    // is no archive (zfAppend) or is locked by another writer ("... in use by another session").
    TZKZipStoreFile(const QString& APath, TOpen AOpen);
    // Closes the file and releases the lock; an unfinished archive stays as it is.
    virtual ~TZKZipStoreFile();
    TZKZipStoreFile(const TZKZipStoreFile&) = delete;
    TZKZipStoreFile& operator=(const TZKZipStoreFile&) = delete;

    QString Path() const { return FPath; }
    // Raise EZipException after restoring the archive as it was before the call. With AComment,
    // the archive comment becomes AComment in the same write.
    void AddEntry(const QString& AName, const QByteArray& AData, const QDateTime& ALocalTime = QDateTime::currentDateTime(),
                  const QByteArray* AComment = nullptr);
    // The same with content deflated beforehand (ZKZip::Compress).
    void AddEntry(const QString& AName, const TZKZipData& AData, const QDateTime& ALocalTime = QDateTime::currentDateTime(),
                  const QByteArray* AComment = nullptr);
    void SetComment(const QByteArray& AComment);
    // Writes the directory right after the entries, leaving a file without a gap.
    void Finish();
    // Renames the file to ATarget, or, when that exists, to the first free name that inserts
    // "-2", "-3", ... before its extension; never replaces a file. Returns the new path.
    QString RenameNoReplace(const QString& ATarget);

    int Count() const { return FDirectory.Count(); }
    QStringList Names() const { return FDirectory.Names(); }
    QByteArray Comment() const { return FComment; }
    bool Exists(const QString& AName) const { return FDirectory.Find(AName) != nullptr; }
    QByteArray Read(const QString& AName, qint64 AMaxSize = ZKZip::DefaultMaxEntrySize) const;

    // False when a failed operation could not be undone either: the file is then damaged until
    // the next operation writes its end again.
    bool Complete() const { return FConsistent; }
    // Bytes handed to the file system since the file was opened.
    qint64 BytesWritten() const { return FBytesWritten; }
    // Where the archive ends (the file's size when the last operation succeeded).
    qint64 ArchiveSize() const { return TailEnd(FDirOffset, FCentral.size(), FDirectory.Count(), FComment.size()); }

    // The path with "-N" inserted before the file name's extension ("a.b.vamoinsp" -> "a.b-2.vamoinsp").
    static QString NumberedPath(const QString& APath, int AN);

protected:
    // The file system calls; a test double may refuse them. Return -1 and set errno on failure.
    virtual qint64 WriteAt(qint64 AOffset, const char* AData, qint64 ASize);
    virtual int TruncateTo(qint64 ASize);

private:
    class TFdSource;
    struct TSysError {
        int Errno;
    };

    static qint64 TailEnd(qint64 ADirOffset, qint64 ADirSize, qint64 ACount, qint64 ACommentSize)
    {
        return ADirOffset + ADirSize + ZKZip::EndSize(ACount, ADirSize, ADirOffset) + ACommentSize;
    }
    // Raise TSysError.
    void WriteAll(qint64 AOffset, const QByteArray& AData);
    void Truncate(qint64 ASize);
    QByteArray Tail(const QByteArray& ACentral, int ACount, qint64 ADirOffset, const QByteArray& AComment) const;
    // Puts the recorded state back on disk after a failed operation, the file first cut to
    // AFileEnd; 0, or the system's error when that failed too.
    int Restore(qint64 AFileEnd);
    void EnsureConsistent();
    // Raises EZipException "cannot " + AWhat + ": " + the system's reason.
    [[noreturn]] void Fail(const QString& AWhat, int AErrno) const;
    void CloseFile();

    QString FPath;
    int FFd = -1;
    TZKZipDirectory FDirectory;
    QByteArray FCentral;  // the encoded central directory
    QByteArray FComment;
    qint64 FEntriesEnd = 0;
    qint64 FDirOffset = 0;
    // False when a failed operation could not be undone: the next one writes the tail first.
    bool FConsistent = true;
    qint64 FBytesWritten = 0;
};
