#pragma once
// Thin zip archive access on minizip for the session store: a writer that creates an archive or
// appends entries to an existing one in place, and a reader that treats the archive as
// untrusted (bounded entry sizes, inflate and CRC errors reported, case-insensitive lookup).

#include "inspector/session/sessionsteps.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QIODevice>
#include <QStringList>

#include <memory>

DECLARE_EXCEPTION(EZipException, ESupportSessionException)

struct TZKZipDeviceContext;

// Writes entries into an archive held by a device (a file opened read-write, or a buffer).
// Every entry is deflated, its name stored in UTF-8 with the UTF-8 flag, its time the local time
// given, external attributes and version-made-by 0.
class TZKZipWriter {
public:
    enum TMode { zmCreate, zmAppend };
    // The device must be open for reading and writing; it stays owned by the caller.
    TZKZipWriter(QIODevice* ADevice, TMode AMode);
    ~TZKZipWriter();

    void AddEntry(const QString& AName, const QByteArray& AData, const QDateTime& ALocalTime = QDateTime::currentDateTime());
    // Writes the central directory and the end record, with the comment cut to 65535 bytes
    // (an empty optional keeps the archive's current comment). Cuts the device to the new end.
    void Close(const QByteArray* AComment = nullptr);

    static constexpr int MaxCommentBytes = 65535;

private:
    std::unique_ptr<TZKZipDeviceContext> FContext;
    void* FZip = nullptr;
};

// Reads an archive held by a device; the device stays owned by the caller and must stay open.
class TZKZipReader {
public:
    // Entries above this size are refused whatever their header says.
    static constexpr qint64 DefaultMaxEntrySize = 256LL * 1024 * 1024;

    explicit TZKZipReader(QIODevice* ADevice);
    ~TZKZipReader();

    int Count() const { return FNames.size(); }
    // Entry names in central-directory order.
    const QStringList& Names() const { return FNames; }
    QByteArray Comment() const { return FComment; }
    // Case-insensitive (ASCII) lookup; the first match in central-directory order.
    bool Exists(const QString& AName) const;
    // The entry's bytes. Raises EZipException when it is absent, not deflate or stored, larger
    // than AMaxSize or than its compressed size could inflate to, or does not inflate or check.
    QByteArray Read(const QString& AName, qint64 AMaxSize = DefaultMaxEntrySize);

    static QByteArray FoldName(const QString& AName);

private:
    void Load();

    std::unique_ptr<TZKZipDeviceContext> FContext;
    void* FUnz = nullptr;
    QStringList FNames;
    QByteArray FComment;
    struct TPos {
        quint64 DirPos;
        quint64 Num;
    };
    QHash<QByteArray, TPos> FIndex;
    qint64 FArchiveSize = 0;
};
