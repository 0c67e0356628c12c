/*
 * Records a support session as entries of a zip file while it runs, and reads such a file back
 * within size limits later. Steps, info items and info streams go through WriteInTurn, which
 * writes waiting bitmaps and the backlog of failed entries before the new entry, so the file keeps
 * the order of the calls. On failure an entry joins a byte-bounded backlog (FUnwritten). Bitmaps
 * are PNG-encoded on a thread pool and queued as futures in FPending, then written in queue order
 * by a 20 ms poll timer, by the queue bounds, or before any other write. Each bitmap entry and
 * each heartbeat stores the manifest as the zip comment; the destructor writes manifest.json and
 * renames the ".vamoinsp" file to ".vamosess". Opened for reading, the store reads the manifest
 * or, in recovery, rebuilds it from the entries, and charges every inflated entry against a total
 * limit.
 */
#include "inspector/session/sessionstore.h"

#include "inspector/core/logger.h"
#include "inspector/session/sessionrecovery.h"
#include "inspector/session/stepdiffanalysis.h"
#include "inspector/session/zkpng.h"
#include "platform/rtl/persistence.h"

#include <QImageReader>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>

// ---------------------------------------------------------------- records

TZKSupSessionInfo::TZKSupSessionInfo(const QString& AApplicationName)
    : FStartTime(Now()), FApplicationName(AApplicationName), FVersion(1)
{
}

// The class is resolved through SetClassTypeName, so FClass is set as soon as the record exists.
TZKSupSessionStepInfo::TZKSupSessionStepInfo(const TGUID& AID, const QString& AClassType) : FID(AID)
{
    SetClassTypeName(AClassType);
}

// The name is kept even when the registry does not know it or its class is no TZKSPersistent;
// FClass is then null, and StepFromGuid refuses such a step with "Type not found".
void TZKSupSessionStepInfo::SetClassTypeName(const QString& AValue)
{
    FClassType = AValue;
    const TClassInfo* info = ClassRegistry::Find(AValue);
    FClass = info && info->MetaClass->inherits(&TZKSPersistent::staticMetaObject) ? info->MetaClass : nullptr;
}

// FStepInfos owns its step records and frees them with the list; the bitmap and stream lists are
// parented to the manifest.
TZKSupSessionManifest::TZKSupSessionManifest(const QString& AApplicationName)
    : FStartTime(Now()), FApplicationName(AApplicationName), FBitmaps(new TStrings(this)),
      FInfoStreams(new TStrings(this)), FStepInfos(new TObjectList(true, &TZKSupSessionStepInfo::staticMetaObject))
{
    // The end time starts out equal to the start time and moves forward with every added step or
    // bitmap and every heartbeat.
    UpdateEndTime();
}

TZKSupSessionManifest::~TZKSupSessionManifest()
{
    FreeAndNil(FBitmaps);
    FreeAndNil(FInfoStreams);
    FreeAndNil(FStepInfos);
}

// Called by WriteEntry only after the step's entry is in the file, so the manifest lists no step
// the file lacks.
void TZKSupSessionManifest::AddStep(const TGUID& AID, const QString& AClassName)
{
    FStepInfos->Add(new TZKSupSessionStepInfo(AID, AClassName));
    UpdateEndTime();
}

// WriteEntry calls this before writing and deletes the last item when the write fails, so the GUID
// must be the last one added.
void TZKSupSessionManifest::AddBitmap(const TGUID& AID)
{
    FBitmaps->Add(GUIDToString(AID));
    UpdateEndTime();
}

void TZKSupSessionManifest::UpdateEndTime()
{
    FEndTime = Now();
}

// ---------------------------------------------------------------- store

namespace {

QByteArray Utf8JSON(const TObject* AObject)
{
    return ObjectJSON::Write(AObject).toUtf8();
}

// A PNG is deflated already: its entry is stored in deflate's uncompressed blocks (still method
// 8). Deflating it again at level 1 saved about 8 % of its size for about half the PNG's own
// encoding time.
constexpr int PngEntryLevel = 0;
// Bitmaps waiting to be written at most, whatever their size.
constexpr size_t MaxPendingBitmaps = 16;

}  // namespace

// Opens a new zip for writing, stores sessioninfo.json and starts the heartbeat; the bitmap poll
// is only created here and is started by QueueBitmap. The encoder pool has at least one thread,
// even where idealThreadCount reports zero or less.
TZKSupSessionStore::TZKSupSessionStore(const QString& AStorePath, const QString& AApplicationName)
    : FStorePath(AStorePath), FZipMode(zmReadWrite)
{
    // Called by every constructor; RegisterOnce keeps repeated calls from registering a class
    // twice.
    ZKRegisterSessionClasses();
    FManifest = std::make_unique<TZKSupSessionManifest>(AApplicationName);
    FEncoders = std::make_unique<QThreadPool>();
    FEncoders->setMaxThreadCount(qMax(1, QThread::idealThreadCount()));

    FFile = std::make_unique<TZKZipStoreFile>(FStorePath, TZKZipStoreFile::zfCreate);
    // The path is taken back from the file object, so messages, FinalizeStore and FinishedPath
    // work on the name the file really has.
    FStorePath = FFile->Path();
    TZKSupSessionInfo info(FManifest->FApplicationName);
    try {
        // A file with room for its end record only is a store still: what does not fit is kept
        // and written once there is room (WriteError tells).
        WriteInTurn({TUnwrittenEntry::ueInfo, QStringLiteral("sessioninfo.json"), ZKZip::Compress(Utf8JSON(&info))});
    } catch (const std::exception&) {
    }

    // Both timers are deleted at the start of the destructor, before the final flush and the
    // manifest are written.
    FHeartBeat = new QTimer(this);
    FHeartBeat->setInterval(HeartBeatInterval);
    connect(FHeartBeat, &QTimer::timeout, this, [this] { HeartBeat(); });
    FHeartBeat->start();
    // Every 20 ms, bitmaps whose encoding has finished are written; WritePendingBitmaps stops the
    // timer once the queue is empty.
    FBitmapPoll = new QTimer(this);
    FBitmapPoll->setInterval(20);
    connect(FBitmapPoll, &QTimer::timeout, this, [this] { WriteReadyBitmaps(); });
}

TZKSupSessionStore::TZKSupSessionStore(const QString& AStorePath) : TZKSupSessionStore(AStorePath, TZKSReadOptions())
{
}

// The manifest is read when it exists, unless recovery was asked for and the zip directory itself
// needed recovering; any other way into recovery rebuilds it from the entries. Example: Recover
// false and no manifest.json throws; Recover true with a damaged directory skips the stored
// manifest and rebuilds.
TZKSupSessionStore::TZKSupSessionStore(const QString& AStorePath, const TZKSReadOptions& AOptions)
    : FStorePath(AStorePath), FZipMode(zmRead), FReadOptions(AOptions)
{
    ZKRegisterSessionClasses();
    TZKZipReader& zip = OpenRead();
    const QString manifestName = QStringLiteral("manifest.json");
    if (zip.Exists(manifestName) && !(AOptions.Recover && zip.Recovered())) {
        try {
            // Bounded by the record limit and charged against the total inflated budget like any
            // other read.
            FManifest = ZKRecovery::ReadManifest(ReadEntryBounded(manifestName, Limits().MaxRecordBytes), Limits());
            if (zip.Recovered()) {
                FRecovered = true;
                FRecoveryNotes = ZKRecovery::DamageNotes(zip);
            }
            return;
        } catch (const std::exception&) {
            // Recovering, a manifest that does not read is rebuilt from the entries.
            if (!AOptions.Recover)
                throw;
        }
    }
    if (!AOptions.Recover)
        throw EZipException(QStringLiteral("File not found in session: manifest.json"));
    // The rebuild reads through this store's own methods; the reader is open already, while
    // FManifest is still empty until the result is moved in.
    ZKRecovery::TManifestRebuild rebuilt = ZKRecovery::RebuildManifest(*this);
    FManifest = std::move(rebuilt.Manifest);
    FRecoveryNotes = rebuilt.Notes;
    FRecovered = true;
}

// Pending bitmaps are written first, so their entries and manifest comments come before
// manifest.json. A successful FinalizeStore renames the file away from ".vamoinsp", so that suffix
// still being there afterwards means the session was not finished.
TZKSupSessionStore::~TZKSupSessionStore()
{
    delete FHeartBeat;
    FHeartBeat = nullptr;
    delete FBitmapPoll;
    FBitmapPoll = nullptr;
    if (FZipMode == zmReadWrite) {
        FlushBitmaps();
        try {
            FinalizeStore();
        } catch (const std::exception& E) {
            GlobalLogger().Debug(QStringLiteral("Error finalizing Session Store ") + ExceptionMessage(E));
        }
        if (FStorePath.endsWith(QLatin1String(".vamoinsp"))) {
            // Not finished: the host's user should know, whatever the host does with the log.
            const QString text = QStringLiteral("The support session could not be finished (%1): \"%2\" stays unfinished%3 and is recovered "
                                                "when the next session starts")
                                     .arg(FWriteError.isEmpty() ? QStringLiteral("its file cannot be written") : FWriteError, FStorePath,
                                          FUnwritten.empty() ? QString()
                                                             : QStringLiteral(", without %1 record(s) that could not be written").arg(FUnwritten.size()));
            GlobalLogger().Debug(text);
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        }
    }
    // The write file is closed before the reader objects are released.
    FFile.reset();
    ReleaseZip();
}

// The separator is a parameter because StepStream and GetBitmap look up names with both '/' and
// '\\'.
QString TZKSupSessionStore::StepEntryName(const TGUID& AID, QChar ASeparator)
{
    return QStringLiteral("Step") + ASeparator + GUIDToString(AID);
}

QString TZKSupSessionStore::BitmapEntryName(const TGUID& AID, QChar ASeparator)
{
    return QStringLiteral("BM") + ASeparator + GUIDToString(AID) + QStringLiteral(".png");
}

QString TZKSupSessionStore::ScreenDiffEntryName(const TGUID& AID)
{
    return QStringLiteral("Analysis/ScreenDiff/") + GUIDToString(AID);
}

// Only in-progress names change: "x.vamoinsp" becomes "x.vamosess", and any other path comes back
// unchanged.
QString TZKSupSessionStore::FinishedPath(const QString& AStorePath)
{
    const QLatin1String inProgress(".vamoinsp");
    if (!AStorePath.endsWith(inProgress))
        return AStorePath;
    return AStorePath.chopped(inProgress.size()) + QStringLiteral(".vamosess");
}

bool TZKSupSessionStore::HeartBeatActive() const
{
    return FHeartBeat && FHeartBeat->isActive();
}

// Counts the bytes of every file written so far; ResetZip and FinalizeStore add a closed file's
// count to FBytesWrittenBefore before dropping it.
qint64 TZKSupSessionStore::BytesWritten() const
{
    return FBytesWrittenBefore + (FFile ? FFile->BytesWritten() : 0);
}

// The reader is dropped before the file it was built on.
void TZKSupSessionStore::ReleaseZip()
{
    FReader.reset();
    FReadFile.reset();
}

// The next WritableFile call opens the new path in append mode.
void TZKSupSessionStore::ResetZip(const QString& AStorePath)
{
    ReleaseZip();
    if (FFile) {
        FBytesWrittenBefore += FFile->BytesWritten();
        FFile.reset();
    }
    FStorePath = AStorePath;
}

// Opens and caches the reader once. File and reader are kept only after CheckDirectory passes, so
// a directory that fails the check leaves nothing open, and the next call tries again.
TZKZipReader& TZKSupSessionStore::OpenRead()
{
    if (FReader)
        return *FReader;
    auto file = std::make_unique<QFile>(FStorePath);
    if (!file->open(QIODevice::ReadOnly))
        throw EZipException(QStringLiteral("Cannot open session store \"%1\". %2").arg(FStorePath, file->errorString()));
    auto reader = std::make_unique<TZKZipReader>(file.get(), FReadOptions.Recover ? TZKZipReader::zoRecover : TZKZipReader::zoStrict);
    ZKRecovery::CheckDirectory(reader->Directory());
    FReader = std::move(reader);
    FReadFile = std::move(file);
    return *FReader;
}

// Refuses while writing, so read limits and charging apply to read mode only.
TZKZipReader& TZKSupSessionStore::Reader()
{
    if (FZipMode != zmRead)
        throw ESupportSessionException(QStringLiteral("Session store \"%1\" is being written").arg(FStorePath));
    return OpenRead();
}

// Refuses an entry by its declared size first, then by the total budget, before inflating
// anything. Each entry is charged once, keyed by its local offset, with the size actually
// inflated; reading it again costs nothing. Example: with a 100 MB total, 90 MB charged and an
// entry declaring 20 MB, the read throws without inflating it.
QByteArray TZKSupSessionStore::ReadEntryBounded(const QString& AName, qint64 AMaxSize)
{
    TZKZipReader& zip = Reader();
    const TZKZipEntry* e = zip.Directory().Find(AName);
    if (!e)
        throw EZipException(QStringLiteral("File not found in session: %1").arg(AName));
    if (qint64(e->Size) > AMaxSize)
        throw EZipException(QStringLiteral("Entry \"%1\" is larger than a session entry may be (%2 bytes; at most %3)")
                                .arg(AName)
                                .arg(e->Size)
                                .arg(AMaxSize));
    const bool charged = FChargedEntries.contains(e->LocalOffset);
    if (!charged && FInflated + qint64(e->Size) > Limits().MaxTotalBytes)
        throw EZipException(QStringLiteral("The session file holds more data than a session may (%1 MB inflated); "
                                           "entry \"%2\" was not read")
                                .arg(Limits().MaxTotalBytes / (1024 * 1024))
                                .arg(AName));
    // The inflation is bounded by AMaxSize as well, so an entry whose declared size is wrong still
    // cannot grow past it.
    QByteArray data = ZKZip::ReadEntry(zip.Source(), *e, AMaxSize);
    if (!charged) {
        FChargedEntries.insert(e->LocalOffset);
        FInflated += data.size();
    }
    return data;
}

// Read problems are kept for the host to show; ALog false keeps one out of the debug log.
void TZKSupSessionStore::AddReadProblem(const QString& AProblem, bool ALog)
{
    if (ALog)
        GlobalLogger().Debug(AProblem);
    // A damaged file may repeat one problem for every step: the list stays bounded.
    if (FReadProblems.size() < 1000)
        FReadProblems.append(AProblem);
}

// Reopens the file in append mode after ResetZip or after a failed open, so a write can succeed
// once the file can be written again. An open failure is reported before it is rethrown.
TZKZipStoreFile& TZKSupSessionStore::WritableFile()
{
    if (FZipMode != zmReadWrite)
        throw ESupportSessionException(QStringLiteral("Session store \"%1\" is open for reading only").arg(FStorePath));
    if (!FFile) {
        try {
            FFile = std::make_unique<TZKZipStoreFile>(FStorePath, TZKZipStoreFile::zfAppend);
        } catch (const std::exception& E) {
            ReportFailure(ExceptionMessage(E));
            throw;
        }
    }
    return *FFile;
}

// Every write goes through here: a failure sets the write error and is rethrown, and a success
// clears it, so WriteStatusChanged reports each change between writable and failing.
template <class F> void TZKSupSessionStore::WriteFile(F AWrite)
{
    TZKZipStoreFile& file = WritableFile();
    try {
        AWrite(file);
    } catch (const std::exception& E) {
        ReportFailure(ExceptionMessage(E));
        throw;
    }
    ReportSuccess();
}

// Only the first error of a failing run is kept and signalled; an empty message becomes a generic
// one naming the path.
void TZKSupSessionStore::ReportFailure(const QString& AError)
{
    if (!FWriteError.isEmpty())
        return;
    FWriteError = AError.isEmpty() ? QStringLiteral("cannot write \"%1\"").arg(FStorePath) : AError;
    Q_EMIT WriteStatusChanged(FWriteError);
}

// The signal is sent only when a failure was pending, with an empty text meaning writing works
// again.
void TZKSupSessionStore::ReportSuccess()
{
    if (FWriteError.isEmpty())
        return;
    FWriteError.clear();
    Q_EMIT WriteStatusChanged(QString());
}

// Writes the oldest queued bitmap, blocking until its encoding has finished. The backlog goes
// first, to keep the file's order. When the write fails, the entry joins the backlog and its PNG
// stays in FUnwrittenBitmaps, where GetBitmap and AddBitmapCopy still find it.
void TZKSupSessionStore::WriteNextBitmap()
{
    // Taken out of the queue before anything can fail: a used entry never stays at its head.
    TPendingBitmap next = std::move(FPending.front());
    FPending.pop_front();
    FPendingPixelBytes -= next.PixelBytes;
    const TEncodedBitmap* encoded = nullptr;
    try {
        // get() rethrows an exception the encoding worker stored in the promise.
        encoded = &next.Encoded.get();
    } catch (const std::exception& E) {
        // Not encoded: reported and left out of the file.
        GlobalLogger().Debug(QStringLiteral("Bitmap %1 left out of the session: %2").arg(GUIDToString(next.ID), ExceptionMessage(E)));
        ReportFailure(ExceptionMessage(E));
        return;
    }
    try {
        WriteUnwritten();
        WriteEntry({TUnwrittenEntry::ueBitmap, BitmapEntryName(next.ID), encoded->Entry, next.ID});
    } catch (const std::exception& E) {
        // Kept to be written later; GetBitmap answers it meanwhile.
        if (!FUnwrittenBitmaps.contains(GUIDToString(next.ID)))
            FUnwrittenBitmaps.insert(GUIDToString(next.ID), encoded->Png);
        Keep({TUnwrittenEntry::ueBitmap, BitmapEntryName(next.ID), encoded->Entry, next.ID});
        ReportFailure(ExceptionMessage(E));
    }
}

// With AAll false, only the ready front of the queue is written: the first bitmap still encoding
// stops the loop, even when later ones are done, so the order never changes.
void TZKSupSessionStore::WritePendingBitmaps(bool AAll)
{
    while (!FPending.empty()) {
        if (!AAll && FPending.front().Encoded.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            break;
        WriteNextBitmap();
    }
    if (FPending.empty() && FBitmapPoll)
        FBitmapPoll->stop();
}

// Checks the head before calling in, so a poll with nothing ready costs nothing.
void TZKSupSessionStore::WriteReadyBitmaps()
{
    // A timer's slot: nothing may leave it.
    try {
        if (!FPending.empty() && FPending.front().Encoded.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            WritePendingBitmaps(false);
    } catch (...) {
    }
}

// Waits for every encoding in the queue before writing them all.
void TZKSupSessionStore::FlushBitmaps()
{
    if (!FPending.empty())
        WritePendingBitmaps(true);
}

// Builds the zip comment: the manifest without StepInfos, then the step list added by hand, cut to
// MaxCommentBytes. The JSON of each step record is kept in FStepInfosJson and only new records are
// added. Example: with 3 cached and 5 in the list, items 3 and 4 are added, each after a comma. A
// list that shrank is rebuilt from the start.
QByteArray TZKSupSessionStore::ManifestComment() const
{
    // The object's text with the step list (its last member) left out, one character longer than
    // the comment: longer, and the comment is all in it.
    const int max = ZKZip::MaxCommentBytes;
    TJSONWriteOptions options;
    // Past max + 1 characters the writer stops, so a text longer than max is known to be cut and
    // is returned without any steps.
    options.MaxLength = max + 1;
    options.Exclude = QStringList{QStringLiteral("StepInfos")};
    QString text = ObjectJSON::Write(FManifest.get(), options);
    if (text.size() > max)
        return text.toUtf8().left(max);
    const TObjectList* infos = FManifest->StepInfos();
    if (FStepInfosJsonCount > infos->Count()) {
        FStepInfosJson.clear();
        FStepInfosJsonCount = 0;
    }
    for (int i = FStepInfosJsonCount; i < infos->Count(); ++i) {
        if (i)
            FStepInfosJson += u',';
        FStepInfosJson += infos->Items(i) ? ObjectJSON::Write(infos->Items(i)) : QStringLiteral("null");
    }
    FStepInfosJsonCount = infos->Count();
    // The manifest text ends with its closing brace; dropping it lets the step array go in as the
    // last member.
    text.chop(1);  // the closing brace
    text += QLatin1String(",\"StepInfos\":[");
    text += FStepInfosJson;
    text += QLatin1String("]}");
    return text.toUtf8().left(max);
}

// The item is written to memory first; an item whose Saved flag stays false throws before anything
// is queued.
void TZKSupSessionStore::AddInfoItem(TZKSSessionInfoBase* AInfoItem)
{
    QBuffer stream;
    AInfoItem->WriteInfo(stream);
    if (!AInfoItem->Saved())
        throw ESupportSessionException(QStringLiteral("Cannot write info item %1").arg(AInfoItem->ClassName()));
    WriteInTurn({TUnwrittenEntry::ueInfo, AInfoItem->InfoFileName(), ZKZip::Compress(stream.data())});
}

// The step's ID and class travel with the entry, so the manifest gets the step only once its entry
// is written.
void TZKSupSessionStore::AddStep(TZKSSessionStepBase* AStepLog)
{
    WriteInTurn({TUnwrittenEntry::ueStep, StepEntryName(AStepLog->IDGUID()), ZKZip::Compress(Utf8JSON(AStepLog)), AStepLog->IDGUID(),
                 AStepLog->ClassName()});
}

// A read-only store throws before the try, so its entry never joins the backlog. Any failure of
// opening, flushing, backlog or the entry itself keeps the entry, within the backlog bound, and
// rethrows.
void TZKSupSessionStore::WriteInTurn(TUnwrittenEntry AEntry)
{
    if (FZipMode != zmReadWrite)
        throw ESupportSessionException(QStringLiteral("Session store \"%1\" is open for reading only").arg(FStorePath));
    try {
        WritableFile();
        FlushBitmaps();
        WriteUnwritten();
        WriteEntry(AEntry);
    } catch (...) {
        Keep(std::move(AEntry));
        throw;
    }
}

// A bitmap's GUID goes into the manifest before the write, because the entry's comment must list
// it, and is taken out again on failure. The other kinds reach the manifest only after their entry
// is written.
void TZKSupSessionStore::WriteEntry(const TUnwrittenEntry& AEntry)
{
    if (AEntry.Kind == TUnwrittenEntry::ueBitmap) {
        // The manifest comment that lists the bitmap goes down with the bitmap's entry.
        FManifest->AddBitmap(AEntry.ID);
        const QByteArray comment = ManifestComment();
        try {
            WriteFile([&](TZKZipStoreFile& file) { file.AddEntry(AEntry.Name, AEntry.Data, QDateTime::currentDateTime(), &comment); });
        } catch (...) {
            FManifest->Bitmaps()->Delete(FManifest->Bitmaps()->Count() - 1);
            throw;
        }
        // Written, so the copy kept for GetBitmap and AddBitmapCopy is dropped.
        FUnwrittenBitmaps.remove(GUIDToString(AEntry.ID));
        return;
    }
    WriteFile([&](TZKZipStoreFile& file) { file.AddEntry(AEntry.Name, AEntry.Data); });
    if (AEntry.Kind == TUnwrittenEntry::ueStep)
        FManifest->AddStep(AEntry.ID, AEntry.Class);
    else if (AEntry.Kind == TUnwrittenEntry::ueStream)
        FManifest->InfoStreams()->Add(AEntry.Name);
}

// An entry leaves the backlog only after it is written, so a failure leaves it at the head for the
// next attempt, and the byte count stays right.
void TZKSupSessionStore::WriteUnwritten()
{
    while (!FUnwritten.empty()) {
        WriteEntry(FUnwritten.front());
        FUnwrittenBytes -= FUnwritten.front().Data.Compressed.size();
        FUnwritten.pop_front();
    }
}

// Past MaxUnwrittenBytes the entry is dropped with a log line and not kept. Example: if the bound
// were 64 MB, with 60 MB waiting a 5 MB entry would be dropped, while a 3 MB one would be kept.
void TZKSupSessionStore::Keep(TUnwrittenEntry AEntry)
{
    const qint64 size = AEntry.Data.Compressed.size();
    if (FUnwrittenBytes + size > MaxUnwrittenBytes) {
        GlobalLogger().Debug(QStringLiteral("Session store: \"%1\" left out; %2 MB wait to be written already")
                                 .arg(AEntry.Name)
                                 .arg(FUnwrittenBytes / (1024 * 1024)));
        return;
    }
    FUnwrittenBytes += size;
    FUnwritten.push_back(std::move(AEntry));
}

// Returns at once. A null or pixel-less image yields an empty PNG with an empty entry, without
// using the pool. Otherwise a pool worker encodes and deflates it and fulfils the shared future,
// or stores the exception for get() to rethrow.
std::shared_future<TZKSupSessionStore::TEncodedBitmap> TZKSupSessionStore::EncodeAside(std::unique_ptr<QImage> ABitmap,
                                                                                     const TGUID& AID)
{
    // The promise is held by a shared_ptr because the pool's task must be copyable and a
    // std::promise is not.
    auto promise = std::make_shared<std::promise<TEncodedBitmap>>();
    std::shared_future<TEncodedBitmap> encoded = promise->get_future().share();
    if (!ABitmap || ABitmap->isNull()) {
        // An empty entry, as for any bitmap without pixels.
        promise->set_value({QByteArray(), ZKZip::Compress(QByteArray())});
        return encoded;
    }
    std::shared_ptr<const QImage> image(std::move(ABitmap));
    FEncoders->start([promise, image, guid = GUIDToString(AID)]() mutable {
        // A worker's task: nothing may leave it.
        try {
            TEncodedBitmap e;
            e.Png = ZKPng::Encode(*image);
            // The pixels are freed as soon as the PNG exists, not when the task object is
            // destroyed.
            image.reset();
            if (e.Png.isEmpty())
                throw ESupportSessionException(QStringLiteral("cannot encode bitmap %1 as PNG").arg(guid));
            e.Entry = ZKZip::Compress(e.Png, PngEntryLevel);
            promise->set_value(std::move(e));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    return encoded;
}

// For a PNG that exists already, only the zip entry is built on the pool.
std::shared_future<TZKSupSessionStore::TEncodedBitmap> TZKSupSessionStore::CompressAside(const QByteArray& APng)
{
    auto promise = std::make_shared<std::promise<TEncodedBitmap>>();
    std::shared_future<TEncodedBitmap> encoded = promise->get_future().share();
    FEncoders->start([promise, APng] {
        try {
            promise->set_value({APng, ZKZip::Compress(APng, PngEntryLevel)});
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    return encoded;
}

// Queues the bitmap and starts the poll. Past MaxPendingBitmaps or MaxPendingPixelBytes the oldest
// are written at once, waiting for their encoding, but the newest always stays queued. Example:
// queuing a 17th bitmap writes the first one and leaves 16.
void TZKSupSessionStore::QueueBitmap(const TGUID& AID, std::shared_future<TEncodedBitmap> AEncoded, qint64 APixelBytes)
{
    FPending.push_back({AID, std::move(AEncoded), APixelBytes});
    FPendingPixelBytes += APixelBytes;
    // Pixels waiting for their encoding are the host's memory: past the bound the oldest
    // bitmaps are written first, waiting for them.
    while (FPending.size() > 1 && (FPending.size() > MaxPendingBitmaps || FPendingPixelBytes > MaxPendingPixelBytes))
        WriteNextBitmap();
    if (FBitmapPoll && !FBitmapPoll->isActive())
        FBitmapPoll->start();
}

// The image's pixel size is counted before ownership passes to the encoder.
void TZKSupSessionStore::AddBitmap(const TGUID& AID, std::unique_ptr<QImage> ABitmap)
{
    if (FZipMode != zmReadWrite)
        throw ESupportSessionException(QStringLiteral("Session store \"%1\" is open for reading only").arg(FStorePath));
    const qint64 pixelBytes = ABitmap ? ABitmap->sizeInBytes() : 0;
    QueueBitmap(AID, EncodeAside(std::move(ABitmap), AID), pixelBytes);
}

// The source is looked for in this order: still queued, where the copy shares the same future and
// no new pixels are counted; kept after a failed write; in the file. Only when none of these has
// it is the supplied bitmap encoded, and without one the copy throws.
void TZKSupSessionStore::AddBitmapCopy(const TGUID& AID, const TGUID& ASourceID, std::unique_ptr<QImage> ABitmap)
{
    if (FZipMode != zmReadWrite)
        throw ESupportSessionException(QStringLiteral("Session store \"%1\" is open for reading only").arg(FStorePath));
    // Still being encoded or waiting: the copy shares the source's result.
    for (const TPendingBitmap& p : FPending)
        if (p.ID == ASourceID) {
            QueueBitmap(AID, p.Encoded, 0);
            return;
        }
    // Written already (or kept after a failed write): its PNG again, deflated aside.
    QByteArray png;
    auto unwritten = FUnwrittenBitmaps.constFind(GUIDToString(ASourceID));
    if (unwritten != FUnwrittenBitmaps.constEnd())
        png = unwritten.value();
    else {
        try {
            const QString name = BitmapEntryName(ASourceID);
            TZKZipStoreFile& file = WritableFile();
            if (file.Exists(name))
                png = file.Read(name);
        } catch (const std::exception&) {
            png.clear();
        }
    }
    if (png.isEmpty()) {
        if (!ABitmap || ABitmap->isNull())
            throw ESupportSessionException(QStringLiteral("The picture %1 to copy could not be read").arg(GUIDToString(ASourceID)));
        AddBitmap(AID, std::move(ABitmap));
        return;
    }
    QueueBitmap(AID, CompressAside(png), 0);
}

// Uses the same lookups as AddBitmapCopy and answers false rather than throwing when the file
// cannot be opened.
bool TZKSupSessionStore::CanCopyBitmap(const TGUID& ASourceID)
{
    if (FZipMode != zmReadWrite)
        return false;
    for (const TPendingBitmap& p : FPending)
        if (p.ID == ASourceID)
            return true;
    if (FUnwrittenBitmaps.contains(GUIDToString(ASourceID)))
        return true;
    try {
        return WritableFile().Exists(BitmapEntryName(ASourceID));
    } catch (const std::exception&) {
        return false;
    }
}

// The device is read in full from its start, whatever its current position.
void TZKSupSessionStore::AddInfoStream(TZKSSessionInfoStreamHeader* AStreamHeader, QIODevice& AStream)
{
    AStream.seek(0);
    const QByteArray data = AStream.readAll();
    const QString name = AStreamHeader->InfoStreamFileName();
    WriteInTurn({TUnwrittenEntry::ueStream, name, ZKZip::Compress(data)});
}

// Uses the same order as WriteInTurn, so the comment never lists bitmaps whose entries are still
// waiting.
void TZKSupSessionStore::WriteManifestComment()
{
    WritableFile();
    FlushBitmaps();
    WriteUnwritten();
    WriteFile([&](TZKZipStoreFile& file) { file.SetComment(ManifestComment()); });
}

// A timer slot: a failed beat is dropped, and the write error it reported stays until a later
// write succeeds.
void TZKSupSessionStore::HeartBeat()
{
    try {
        FManifest->UpdateEndTime();
        WriteManifestComment();
    } catch (...) {
    }
}

// While writing, the whole bitmap queue is flushed first, waiting for its encoding, so a queued
// bitmap is found as an entry.
bool TZKSupSessionStore::HasEntry(const QString& AName)
{
    if (FZipMode == zmRead)
        return OpenRead().Exists(AName);
    // Bitmaps still being encoded are entries already.
    FlushBitmaps();
    return WritableFile().Exists(AName);
}

// ARecord chooses the smaller record bound while reading; while writing, the entry is read from
// the file without bounds.
QByteArray TZKSupSessionStore::EntryBytes(const QString& AName, bool ARecord)
{
    if (FZipMode == zmRead)
        return ReadEntryBounded(AName, ARecord ? Limits().MaxRecordBytes : Limits().MaxEntryBytes);
    FlushBitmaps();
    return WritableFile().Read(AName);
}

bool TZKSupSessionStore::EntryExists(const QString& AName)
{
    return HasEntry(AName);
}

std::unique_ptr<QBuffer> TZKSupSessionStore::EntryStream(const QString& AName, bool ARecord)
{
    if (!HasEntry(AName))
        throw ESupportSessionException(QStringLiteral("File not found in session"));
    auto stream = std::make_unique<QBuffer>();
    stream->setData(EntryBytes(AName, ARecord));
    stream->open(QIODevice::ReadOnly);
    return stream;
}

// Steps are stored under "Step/" or "Step\", so both names are tried, '/' first.
std::unique_ptr<QBuffer> TZKSupSessionStore::StepStream(const TGUID& AID)
{
    QString name = StepEntryName(AID, QLatin1Char('/'));
    if (!HasEntry(name))
        name = StepEntryName(AID, QLatin1Char('\\'));
    if (!HasEntry(name))
        throw ESupportSessionException(QStringLiteral("Step not found in session"));
    return EntryStream(name, true);
}

std::unique_ptr<QBuffer> TZKSupSessionStore::ScreenDiffStream(const TGUID& AID)
{
    const QString name = ScreenDiffEntryName(AID);
    if (!HasEntry(name))
        throw ESupportSessionException(QStringLiteral("Step not found in session"));
    return EntryStream(name, true);
}

// A PNG that does not load gives a null image and a log line, never an exception.
std::unique_ptr<QImage> TZKSupSessionStore::DecodeBitmap(const QByteArray& APng, const QString& AName)
{
    auto image = std::make_unique<QImage>();
    if (!image->loadFromData(APng, "PNG")) {
        *image = QImage();
        GlobalLogger().Debug(QStringLiteral("Bitmap not readable ") + AName);
    }
    return image;
}

// Only the header is decoded first; its size is checked against the limits in 64-bit arithmetic,
// so for example 50000 x 50000 pixels does not overflow int. A header whose size does not read
// falls through to the full decode, which records the failure.
std::unique_ptr<QImage> TZKSupSessionStore::DecodeBoundedBitmap(const QByteArray& APng, const QString& AName)
{
    // The header first: a small file can describe a picture far too large to decode.
    QBuffer buffer;
    buffer.setData(APng);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "PNG");
    const QSize size = reader.size();
    const TZKSReadLimits& limits = Limits();
    if (size.isValid()
        && (size.width() > limits.MaxPictureSide || size.height() > limits.MaxPictureSide
            || qint64(size.width()) * size.height() > limits.MaxPicturePixels)) {
        AddReadProblem(QStringLiteral("Bitmap not readable %1: it is %2x%3 pixels, larger than a session picture may be (%4 megapixels)")
                           .arg(AName)
                           .arg(size.width())
                           .arg(size.height())
                           .arg(limits.MaxPicturePixels / 1000000));
        return std::make_unique<QImage>();
    }
    auto image = DecodeBitmap(APng, AName);
    if (image->isNull())
        AddReadProblem(QStringLiteral("Bitmap not readable %1: it is no PNG picture").arg(AName), false);
    return image;
}

// Looks in the file first (with '/' then '\\'), then in the queue, waiting for its encoding, then
// among PNGs kept after failed writes. A failure gives an empty image: a read problem when
// reading, a log line when writing.
std::unique_ptr<QImage> TZKSupSessionStore::GetBitmap(const TGUID& AID)
{
    const QString name = BitmapEntryName(AID, QLatin1Char('/'));
    try {
        // The file first: an entry written earlier under the name is the one lookups find.
        for (const QString& entry : {name, BitmapEntryName(AID, QLatin1Char('\\'))}) {
            if (FZipMode == zmRead) {
                TZKZipReader& zip = OpenRead();
                if (zip.Exists(entry))
                    return DecodeBoundedBitmap(ReadEntryBounded(entry, Limits().MaxEntryBytes), name);
            } else {
                TZKZipStoreFile& file = WritableFile();
                if (file.Exists(entry))
                    return DecodeBitmap(file.Read(entry), name);
            }
        }
        for (const TPendingBitmap& p : FPending)
            if (p.ID == AID)
                return DecodeBitmap(p.Encoded.get().Png, name);
        auto unwritten = FUnwrittenBitmaps.constFind(GUIDToString(AID));
        if (unwritten != FUnwrittenBitmaps.constEnd())
            return DecodeBitmap(unwritten.value(), name);
    } catch (const std::exception& E) {
        if (FZipMode == zmRead)
            AddReadProblem(QStringLiteral("Bitmap not readable %1: %2").arg(name, ExceptionMessage(E)));
        else
            GlobalLogger().Debug(QStringLiteral("Bitmap not readable ") + name + QStringLiteral(" ex:") + ExceptionMessage(E));
        return std::make_unique<QImage>();
    }
    GlobalLogger().Debug(QStringLiteral("Bitmap not found ") + name);
    return std::make_unique<QImage>();
}

// Answers true or throws; a missing stream throws ESessionInfoStreamNotFound.
bool TZKSupSessionStore::GetInfoStream(TZKSSessionInfoStreamHeader* AStreamHeader, std::unique_ptr<QBuffer>& AStream)
{
    const QString name = AStreamHeader->InfoStreamFileName();
    if (!HasEntry(name))
        throw ESessionInfoStreamNotFound(QStringLiteral("InfoStream not found in store") + name);
    AStream = EntryStream(name);
    return true;
}

// Failures never leave this method. Only an entry present in a file being read counts as a read
// problem; any failure is logged.
void TZKSupSessionStore::RestoreInfoItem(TZKSSessionInfoBase* AInfoItem)
{
    try {
        std::unique_ptr<QBuffer> stream = EntryStream(AInfoItem->InfoFileName(), true);
        AInfoItem->ReadInfo(*stream);
    } catch (const std::exception& E) {
        // An item the host did not write is no problem of the file; one that is there and does not read is.
        if (FZipMode == zmRead && FReader && FReader->Exists(AInfoItem->InfoFileName()))
            AddReadProblem(QStringLiteral("%1 cannot be read: %2").arg(AInfoItem->InfoFileName(), ExceptionMessage(E)));
        GlobalLogger().Debug(QStringLiteral("Error restoring info item ") + AInfoItem->ClassName() + QStringLiteral(" ex:")
                             + ExceptionMessage(E));
    }
}

// Builds an empty step of the recorded class and fills it from its entry. Registered classes
// without a branch here, such as TZKSSessionScreenDiff, throw ESessionStepFromStoreUnknown.
std::unique_ptr<TZKSSessionStepBase> TZKSupSessionStore::StepFromGuid(TZKSupSessionStepInfo* AStepInfo)
{
    const TClass cls = AStepInfo->ClassInst();
    if (!cls)
        throw ESupportSessionException(QStringLiteral("Type \"%1\" not found").arg(AStepInfo->ClassTypeName()));
    std::unique_ptr<TZKSSessionStepBase> step;
    if (cls == &TZKSSessionStepLog::staticMetaObject)
        step = std::make_unique<TZKSSessionStepLog>(QString(), true);
    else if (cls == &TZKSSessionStepInspector::staticMetaObject)
        step = std::make_unique<TZKSSessionStepInspector>(QString(), true);
    else if (cls == &TZKSSessionScreenShot::staticMetaObject)
        step = std::make_unique<TZKSSessionScreenShot>(QString(), QString(), true);
    else if (cls == &TZKSSessionCompExport::staticMetaObject)
        step = std::make_unique<TZKSSessionCompExport>(QString(), true);
    else if (cls == &TZKSSessionStepInfoTree::staticMetaObject)
        step = std::make_unique<TZKSSessionStepInfoTree>(QString(), QString());
    else if (cls == &TZKSSessionBookmark::staticMetaObject)
        step = std::make_unique<TZKSSessionBookmark>(QString());
    else if (cls == &TZKSSessionStepAction::staticMetaObject)
        step = std::make_unique<TZKSSessionStepAction>(QString(), false);
    else {
        GlobalLogger().Debug(AStepInfo->ClassTypeName() + QStringLiteral(" not in Step from Guid"));
        throw ESessionStepFromStoreUnknown(QStringLiteral("Class not in Factory method"));
    }
    // A step that does not read is not one of the session's: never listed as an empty step.
    if (!StepFromStream(AStepInfo, step.get()))
        throw ESupportSessionException(QStringLiteral("Step %1 cannot be read: %2").arg(AStepInfo->IDString(), FStepError));
    return step;
}

// Answers whether the loaded step has the record's ID, and leaves the reason in FStepError. A
// missing entry or unreadable JSON leaves the step with the ID it was built with, so the check
// then fails too, and the first error message is kept.
bool TZKSupSessionStore::StepFromStream(TZKSupSessionStepInfo* AStepInfo, TZKSSessionStepBase* AStepLog)
{
    FStepError.clear();
    std::unique_ptr<QBuffer> stream;
    try {
        stream = StepStream(AStepInfo->GUID());
    } catch (const std::exception& E) {
        FStepError = ExceptionMessage(E);
        GlobalLogger().Debug(QStringLiteral("stream error"));
    }
    if (stream) {
        try {
            AStepLog->LoadFromJSONStream(*stream);
        } catch (const std::exception& E) {
            FStepError = QStringLiteral("its JSON does not read (%1)").arg(ExceptionMessage(E));
            GlobalLogger().Debug(QStringLiteral("Json Load error"));
        }
    }
    const bool same = AStepLog->IDString() == AStepInfo->IDString();
    if (!same && FStepError.isEmpty())
        FStepError = QStringLiteral("it holds another step");
    return same;
}

// A missing analysis gives false; a present one that fails to load throws from JsonLoad.
bool TZKSupSessionStore::ScreenDiffAnalysisFromGuid(const TGUID& AStepGuid, TZKStepDiffAnalysis* AStepDiffAnalysis)
{
    if (!EntryExists(ScreenDiffEntryName(AStepGuid)))
        return false;
    std::unique_ptr<QBuffer> stream = ScreenDiffStream(AStepGuid);
    AStepDiffAnalysis->JsonLoad(*stream);
    return true;
}

// Only a file still named ".vamoinsp" is finished: queued bitmaps, then the backlog, then
// manifest.json, then Finish and the rename. A failure before the manifest entry throws to the
// caller, and the file keeps its name.
void TZKSupSessionStore::FinalizeStore()
{
    if (!FStorePath.endsWith(QLatin1String(".vamoinsp")))
        return;
    FlushBitmaps();
    // What waits to be written goes first; without it the file is left unfinished, for recovery.
    WritableFile();
    WriteUnwritten();
    const QByteArray manifest = Utf8JSON(FManifest.get());
    // Without its manifest the file stays in progress: the rename is not done.
    WriteFile([&](TZKZipStoreFile& file) { file.AddEntry(QStringLiteral("manifest.json"), manifest); });
    try {
        // If Finish throws but the file reports itself complete, it is still renamed.
        FFile->Finish();
    } catch (const std::exception& E) {
        GlobalLogger().Debug(QStringLiteral("Error finalizing Session Store ") + ExceptionMessage(E));
        // A file that could not be put back stays in progress, for recovery.
        if (!FFile->Complete())
            return;
    }
    // Renamed while still locked, never over another file.
    FStorePath = FFile->RenameNoReplace(FinishedPath(FStorePath));
    FBytesWrittenBefore += FFile->BytesWritten();
    FFile.reset();
}

namespace {
// Each store's constructor calls ZKRegisterSessionClasses, so classes the registry already knows
// are skipped here.
template <class T> void RegisterOnce()
{
    if (!ClassRegistry::Find(&T::staticMetaObject))
        RegisterClass<T>("FMX.ZK.Session");
}
}  // namespace

void ZKRegisterSessionClasses()
{
    RegisterOnce<TZKSSessionStepBase>();
    RegisterOnce<TZKSSessionStepLog>();
    RegisterOnce<TZKSSessionStepInspector>();
    RegisterOnce<TZKSSessionScreenDiff>();
    RegisterOnce<TZKSSessionScreenShot>();
    RegisterOnce<TZKSupSessionStepInfo>();
    RegisterOnce<TZKSupSessionInfo>();
    RegisterOnce<TZKSupSessionManifest>();
    RegisterOnce<TZKSSessionAppOSInfo>();
    RegisterOnce<TZKSSessionAppBuildInfo>();
    RegisterOnce<TZKSSessionAppTimeInfo>();
    RegisterOnce<TZKSSessionCompExport>();
    RegisterOnce<TZKSSessionStepBitmap>();
    RegisterOnce<TZKSSessionInfoStreamHeader>();
    RegisterOnce<TZKSSessionStepInfoStream>();
    RegisterOnce<TZKSSessionStepInfoTree>();
    RegisterOnce<TZKSSessionBookmark>();
    RegisterOnce<TZKSSessionStepAction>();
}

REGISTER_CLASS(TZKSupSessionInfo, "FMX.ZK.Session");
REGISTER_CLASS(TZKSupSessionStepInfo, "FMX.ZK.Session");
REGISTER_CLASS(TZKSupSessionManifest, "FMX.ZK.Session");
