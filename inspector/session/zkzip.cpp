#include "inspector/session/zkzip.h"

#include <QFileDevice>

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <cstring>
#include <ctime>
#include <vector>

// minizip talks to the archive through these callbacks; the device is any QIODevice.
struct TZKZipDeviceContext {
    QIODevice* Device = nullptr;
    bool Error = false;
    // Position just after the last write: the end of the archive once it has been closed.
    qint64 LastWriteEnd = -1;
    // While opening: where the end record ends, so that minizip's backward search, which looks
    // at the last 65535 bytes only, also finds the record in front of a comment of full length.
    qint64 SearchEnd = -1;
};

namespace {

voidpf ZCALLBACK DevOpen(voidpf AOpaque, const void*, int)
{
    auto* ctx = static_cast<TZKZipDeviceContext*>(AOpaque);
    if (!ctx->Device || !ctx->Device->isOpen())
        return nullptr;
    ctx->Device->seek(0);
    return ctx;
}

uLong ZCALLBACK DevRead(voidpf, voidpf AStream, void* ABuf, uLong ASize)
{
    auto* ctx = static_cast<TZKZipDeviceContext*>(AStream);
    const qint64 n = ctx->Device->read(static_cast<char*>(ABuf), static_cast<qint64>(ASize));
    if (n < 0) {
        ctx->Error = true;
        return 0;
    }
    return static_cast<uLong>(n);
}

uLong ZCALLBACK DevWrite(voidpf, voidpf AStream, const void* ABuf, uLong ASize)
{
    auto* ctx = static_cast<TZKZipDeviceContext*>(AStream);
    const qint64 n = ctx->Device->write(static_cast<const char*>(ABuf), static_cast<qint64>(ASize));
    if (n != static_cast<qint64>(ASize)) {
        ctx->Error = true;
        return n < 0 ? 0 : static_cast<uLong>(n);
    }
    ctx->LastWriteEnd = ctx->Device->pos();
    return static_cast<uLong>(n);
}

ZPOS64_T ZCALLBACK DevTell(voidpf, voidpf AStream)
{
    return static_cast<ZPOS64_T>(static_cast<TZKZipDeviceContext*>(AStream)->Device->pos());
}

long ZCALLBACK DevSeek(voidpf, voidpf AStream, ZPOS64_T AOffset, int AOrigin)
{
    auto* ctx = static_cast<TZKZipDeviceContext*>(AStream);
    qint64 base = 0;
    switch (AOrigin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = ctx->Device->pos(); break;
    case ZLIB_FILEFUNC_SEEK_END: base = ctx->SearchEnd >= 0 ? ctx->SearchEnd : ctx->Device->size(); break;
    default: return -1;
    }
    const qint64 target = base + static_cast<qint64>(AOffset);
    if (target < 0 || !ctx->Device->seek(target))
        return -1;
    return 0;
}

int ZCALLBACK DevClose(voidpf, voidpf)
{
    return 0;
}

int ZCALLBACK DevError(voidpf, voidpf AStream)
{
    return static_cast<TZKZipDeviceContext*>(AStream)->Error ? 1 : 0;
}

zlib_filefunc64_def FileFuncs(TZKZipDeviceContext* AContext)
{
    zlib_filefunc64_def f;
    f.zopen64_file = DevOpen;
    f.zread_file = DevRead;
    f.zwrite_file = DevWrite;
    f.ztell64_file = DevTell;
    f.zseek64_file = DevSeek;
    f.zclose_file = DevClose;
    f.zerror_file = DevError;
    f.opaque = AContext;
    return f;
}

constexpr uLong kUtf8NameFlag = 1u << 11;

// One raw deflate stream per thread, reset for every entry: setting up a stream allocates and
// clears about 256 KB, which would otherwise dominate the cost of adding a small entry.
class TDeflater {
public:
    TDeflater()
    {
        std::memset(&FStream, 0, sizeof FStream);
        FReady = deflateInit2(&FStream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~TDeflater()
    {
        if (FReady)
            deflateEnd(&FStream);
    }

    // The deflated bytes of AData, valid until the next call.
    const std::vector<char>& Deflate(const QByteArray& AData)
    {
        if (!FReady || deflateReset(&FStream) != Z_OK)
            throw EZipException(QStringLiteral("Cannot set up deflate"));
        FOut.resize(deflateBound(&FStream, static_cast<uLong>(AData.size())) + 16);
        FStream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(AData.constData()));
        FStream.avail_in = static_cast<uInt>(AData.size());
        FStream.next_out = reinterpret_cast<Bytef*>(FOut.data());
        FStream.avail_out = static_cast<uInt>(FOut.size());
        if (deflate(&FStream, Z_FINISH) != Z_STREAM_END)
            throw EZipException(QStringLiteral("Deflate failed"));
        FOut.resize(FStream.total_out);
        return FOut;
    }

private:
    z_stream FStream;
    bool FReady = false;
    std::vector<char> FOut;
};

// The end of the end-of-central-directory record whose comment reaches exactly to the end of
// the data; -1 when there is none.
qint64 EndRecordEnd(QIODevice* ADevice)
{
    const qint64 size = ADevice->size();
    const qint64 from = qMax<qint64>(0, size - 22 - 65535);
    if (size < 22 || !ADevice->seek(from))
        return -1;
    const QByteArray tail = ADevice->read(size - from);
    for (qint64 i = tail.size() - 22; i >= 0; --i) {
        if (tail.at(i) != 'P' || tail.at(i + 1) != 'K' || tail.at(i + 2) != 5 || tail.at(i + 3) != 6)
            continue;
        const qint64 commentLen = quint8(tail.at(i + 20)) | (quint8(tail.at(i + 21)) << 8);
        if (i + 22 + commentLen == tail.size())
            return from + i + 22;
    }
    return -1;
}

}  // namespace

// ---------------------------------------------------------------- writer

TZKZipWriter::TZKZipWriter(QIODevice* ADevice, TMode AMode) : FContext(new TZKZipDeviceContext)
{
    FContext->Device = ADevice;
    zlib_filefunc64_def funcs = FileFuncs(FContext.get());
    if (AMode == zmAppend)
        FContext->SearchEnd = EndRecordEnd(ADevice);
    FZip = zipOpen2_64("", AMode == zmAppend ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE, nullptr, &funcs);
    FContext->SearchEnd = -1;
    if (!FZip)
        throw EZipException(AMode == zmAppend ? QStringLiteral("Session store is not a readable zip archive")
                                              : QStringLiteral("Cannot create the zip archive"));
}

TZKZipWriter::~TZKZipWriter()
{
    // Not closed after a failed write: still leave a complete archive of what was written.
    try {
        Close(nullptr);
    } catch (...) {
    }
}

void TZKZipWriter::AddEntry(const QString& AName, const QByteArray& AData, const QDateTime& ALocalTime)
{
    if (!FZip)
        throw EZipException(QStringLiteral("Zip archive is closed"));
    const QByteArray name = AName.toUtf8();
    const QDate d = ALocalTime.date();
    const QTime t = ALocalTime.time();
    zip_fileinfo info;
    std::memset(&info, 0, sizeof info);
    info.tmz_date.tm_year = static_cast<uInt>(d.year());
    info.tmz_date.tm_mon = static_cast<uInt>(d.month() - 1);
    info.tmz_date.tm_mday = static_cast<uInt>(d.day());
    info.tmz_date.tm_hour = static_cast<uInt>(t.hour());
    info.tmz_date.tm_min = static_cast<uInt>(t.minute());
    info.tmz_date.tm_sec = static_cast<uInt>(t.second());
    info.dosDate = 0;
    info.internal_fa = 0;
    info.external_fa = 0;
    static thread_local TDeflater deflater;
    const std::vector<char>& deflated = deflater.Deflate(AData);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(AData.constData()), static_cast<uInt>(AData.size()));
    auto* zf = static_cast<zipFile>(FZip);
    // Written raw: the entry is deflated above, minizip stores it with method 8.
    int rc = zipOpenNewFileInZip4_64(zf, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                     Z_DEFAULT_COMPRESSION, /*raw*/ 1, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                     nullptr, 0, /*versionMadeBy*/ 0, kUtf8NameFlag, /*zip64*/ 0);
    if (rc == ZIP_OK && !deflated.empty())
        rc = zipWriteInFileInZip(zf, deflated.data(), static_cast<unsigned>(deflated.size()));
    const int rcClose = zipCloseFileInZipRaw64(zf, static_cast<ZPOS64_T>(AData.size()), crc);
    if (rc != ZIP_OK || rcClose != ZIP_OK || FContext->Error)
        throw EZipException(QStringLiteral("Cannot write \"%1\" to the zip archive (%2)")
                                .arg(AName, FContext->Device->errorString()));
}

void TZKZipWriter::Close(const QByteArray* AComment)
{
    if (!FZip)
        return;
    QByteArray comment;
    if (AComment) {
        comment = AComment->left(MaxCommentBytes);
        // The comment is handed over as C text: it ends at the first NUL.
        const int nul = comment.indexOf('\0');
        if (nul >= 0)
            comment.truncate(nul);
    }
    const int rc = zipClose(static_cast<zipFile>(FZip), AComment ? comment.constData() : nullptr);
    FZip = nullptr;
    if (rc != ZIP_OK || FContext->Error)
        throw EZipException(QStringLiteral("Cannot close the zip archive (%1)").arg(FContext->Device->errorString()));
    // The new end record may end before the old one did (a shorter comment): cut what remains.
    if (auto* file = qobject_cast<QFileDevice*>(FContext->Device)) {
        file->flush();
        if (FContext->LastWriteEnd >= 0 && file->size() > FContext->LastWriteEnd)
            file->resize(FContext->LastWriteEnd);
    } else if (FContext->LastWriteEnd >= 0 && FContext->Device->size() > FContext->LastWriteEnd) {
        throw EZipException(QStringLiteral("Cannot shorten the zip archive"));
    }
}

// ---------------------------------------------------------------- reader

QByteArray TZKZipReader::FoldName(const QString& AName)
{
    QByteArray b = AName.toUtf8();
    for (char& c : b)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return b;
}

TZKZipReader::TZKZipReader(QIODevice* ADevice) : FContext(new TZKZipDeviceContext)
{
    FContext->Device = ADevice;
    FArchiveSize = ADevice->size();
    zlib_filefunc64_def funcs = FileFuncs(FContext.get());
    FContext->SearchEnd = EndRecordEnd(ADevice);
    FUnz = unzOpen2_64("", &funcs);
    FContext->SearchEnd = -1;
    if (!FUnz)
        throw EZipException(QStringLiteral("Session store is not a readable zip archive"));
    try {
        Load();
    } catch (...) {
        unzClose(static_cast<unzFile>(FUnz));
        FUnz = nullptr;
        throw;
    }
}

void TZKZipReader::Load()
{
    auto* uf = static_cast<unzFile>(FUnz);
    unz_global_info64 gi;
    if (unzGetGlobalInfo64(uf, &gi) != UNZ_OK)
        throw EZipException(QStringLiteral("Session store is not a readable zip archive"));
    if (gi.size_comment > 0) {
        // minizip ends the text with a NUL after the comment's last byte.
        FComment.resize(static_cast<int>(gi.size_comment) + 1);
        const int n = unzGetGlobalComment(uf, FComment.data(), static_cast<uLong>(FComment.size()));
        FComment.resize(qMax(0, n));
    }
    // An entry's central record is at least 46 bytes: a count beyond that is a lie.
    if (gi.number_entry > static_cast<ZPOS64_T>(FArchiveSize / 46 + 1))
        throw EZipException(QStringLiteral("Session store is not a readable zip archive"));
    QByteArray name(65536, '\0');
    int rc = unzGoToFirstFile(uf);
    while (rc == UNZ_OK) {
        unz_file_info64 fi;
        if (unzGetCurrentFileInfo64(uf, &fi, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr, 0) != UNZ_OK)
            throw EZipException(QStringLiteral("Session store is not a readable zip archive"));
        const QString entry = QString::fromUtf8(name.constData(), static_cast<int>(qMin<uLong>(fi.size_filename, 65535)));
        unz64_file_pos pos;
        unzGetFilePos64(uf, &pos);
        const QByteArray key = FoldName(entry);
        if (!FIndex.contains(key))
            FIndex.insert(key, TPos{pos.pos_in_zip_directory, pos.num_of_file});
        FNames.append(entry);
        rc = unzGoToNextFile(uf);
    }
    if (rc != UNZ_END_OF_LIST_OF_FILE || FContext->Error)
        throw EZipException(QStringLiteral("Session store is not a readable zip archive"));
}

TZKZipReader::~TZKZipReader()
{
    if (FUnz)
        unzClose(static_cast<unzFile>(FUnz));
}

bool TZKZipReader::Exists(const QString& AName) const
{
    return FIndex.contains(FoldName(AName));
}

QByteArray TZKZipReader::Read(const QString& AName, qint64 AMaxSize)
{
    auto it = FIndex.constFind(FoldName(AName));
    if (it == FIndex.constEnd())
        throw EZipException(QStringLiteral("File not found in session"));
    auto* uf = static_cast<unzFile>(FUnz);
    unz64_file_pos pos{it->DirPos, it->Num};
    unz_file_info64 fi;
    if (unzGoToFilePos64(uf, &pos) != UNZ_OK || unzGetCurrentFileInfo64(uf, &fi, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        throw EZipException(QStringLiteral("Entry \"%1\" is damaged").arg(AName));
    if (fi.compression_method != 0 && fi.compression_method != Z_DEFLATED)
        throw EZipException(QStringLiteral("Entry \"%1\" uses an unsupported compression method").arg(AName));
    if (fi.flag & 1)
        throw EZipException(QStringLiteral("Entry \"%1\" is encrypted").arg(AName));
    // Deflate expands at most about 1032 to 1; stored data not at all.
    const quint64 compressed = qMin<quint64>(fi.compressed_size, static_cast<quint64>(FArchiveSize));
    const quint64 honest = fi.compression_method == 0 ? compressed : compressed * 1032 + 1024;
    if (fi.uncompressed_size > static_cast<quint64>(AMaxSize) || fi.uncompressed_size > honest
        || fi.compressed_size > static_cast<quint64>(FArchiveSize))
        throw EZipException(QStringLiteral("Entry \"%1\" is larger than the session store can hold").arg(AName));
    if (unzOpenCurrentFile(uf) != UNZ_OK)
        throw EZipException(QStringLiteral("Entry \"%1\" cannot be opened").arg(AName));
    QByteArray data;
    data.reserve(static_cast<int>(qMin<quint64>(fi.uncompressed_size, 16u * 1024 * 1024)));
    char buf[65536];
    int n = 0;
    while ((n = unzReadCurrentFile(uf, buf, sizeof buf)) > 0) {
        if (static_cast<quint64>(data.size()) + static_cast<quint64>(n) > fi.uncompressed_size)
            break;
        data.append(buf, n);
    }
    const int rcClose = unzCloseCurrentFile(uf);
    if (n < 0 || rcClose != UNZ_OK || static_cast<quint64>(data.size()) != fi.uncompressed_size || FContext->Error)
        throw EZipException(QStringLiteral("Entry \"%1\" does not inflate").arg(AName));
    return data;
}
