/*
 * Holds a support session's steps, info items, bitmaps and info streams and forwards them to a
 * TZKSupSessionStore. The recording constructor creates a store named from the application and
 * start time, saves the info items and starts recovering orphaned stores on a separate thread. The
 * other two constructors rebuild a session from an existing store. When no store exists while
 * recording, bitmaps are kept as PNG bytes encoded on a thread pool and info streams are kept in
 * memory, so reads still find them. Bitmaps pass through a least-recently-used cache of a list
 * (FBMC) and a name index (FBMCIndex). Store write failures are reported once through
 * RecordingFailed and cleared by StoreWriteStatus. The folder helpers create and check private
 * session folders under the system temp path.
 */
#include "inspector/session/session.h"

#include "inspector/core/logger.h"
#include "inspector/session/sessionprivacy.h"
#include "inspector/session/sessionrecovery.h"
#include "inspector/session/zkpng.h"

#include <QDir>
#include <QFileInfo>
#include <QThreadPool>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Used where a store is required, so that a missing store raises an exception instead of being
// dereferenced.
TZKSupSessionStore& RequireStore(const std::unique_ptr<TZKSupSessionStore>& AStore)
{
    if (!AStore)
        throw ESupportSessionException(QStringLiteral("The session has no store"));
    return *AStore;
}

// A message as the rest of a sentence: its first letter in lower case.
QString Clause(const QString& AMessage)
{
    // The message is left unchanged when it is empty, does not start with a capital, or starts
    // with two capitals such as "IO error". For example, "Cannot open" becomes "cannot open".
    if (AMessage.isEmpty() || !AMessage.at(0).isUpper() || (AMessage.size() > 1 && AMessage.at(1).isUpper()))
        return AMessage;
    return AMessage.at(0).toLower() + AMessage.mid(1);
}

}  // namespace

// The info items exist before the store is created, and they are saved only once it exists. Orphan
// recovery comes last, after this session's own store has been created.
TZKSSession::TZKSSession(const QString& AApplicationName) : FApplicationName(AApplicationName), FRecordingSession(true)
{
    CreateContainers(true);
    FAppInfo->SetAppName(FApplicationName);
    RegisterJSONDependency();
    FStartTime = Now();
    FEndTime = Now();
    CreateStore();
    SaveInfoItems();
    // Listed by the views, never written to the store.
    FSteps->Add(new TZKSSessionStepLog(QStringLiteral("Session started"), true));
    RecoverOrphans();
}

TZKSSession::TZKSSession(std::unique_ptr<TZKSupSessionStore> AStore)
{
    CreateContainers(false);
    // Only a store opened for reading is accepted; otherwise the constructor raises before any
    // import.
    if (!AStore || AStore->ZipMode() != TZKSupSessionStore::zmRead)
        throw ESupportSessionException(QStringLiteral("A session is re-created from a store opened for reading"));
    FStorePath = AStore->StorePath();
    FSessionStore = std::move(AStore);
    ImportFromStore();
}

// The unnamed bool only selects this overload. When the path is not an existing file, the session
// stays empty with no store.
TZKSSession::TZKSSession(const QString& AStorePath, bool)
{
    CreateContainers(false);
    if (QFileInfo(AStorePath).isFile()) {
        FStorePath = AStorePath;
        StoreImport(FStorePath);
    }
}

TZKSSession::~TZKSSession()
{
    // The orphan thread is joined first. The store is destroyed while the rest of the session is
    // still whole, and destroying FEncoders waits for pending PNG tasks; those tasks hold their
    // own image and promise.
    WaitForOrphanRecovery();
    // Whoever listens may be going away too: finishing the store is only logged.
    if (FSessionStore)
        disconnect(FSessionStore.get(), nullptr, this, nullptr);
    FSessionStore.reset();
    FSteps.reset();
    FBMCIndex.clear();
    FBMC.clear();
    FBMCBytes = 0;
    FUnstoredBitmaps.clear();
    FEncoders.reset();
    FStepDiffAnalysis.clear();
    FOSInfo.reset();
    FBuildInfo.reset();
    FAppInfo.reset();
    FPathInfo.reset();
    FTimeInfo.reset();
}

// Ends recording by dropping the store. Later steps are then only listed, and later bitmaps are
// kept as PNG bytes. A session rebuilt from a store keeps its store.
void TZKSSession::Finish()
{
    WaitForOrphanRecovery();
    if (!FRecordingSession || !FSessionStore)
        return;
    disconnect(FSessionStore.get(), nullptr, this, nullptr);
    FSessionStore.reset();
}

void TZKSSession::CreateContainers(bool AOnline)
{
    FSteps = std::make_unique<TObjectList>(true, &TZKSSessionStepBase::staticMetaObject);
    CreateInfoItems(AOnline);
}

void TZKSSession::CreateInfoItems(bool AOnline)
{
    FOSInfo = std::make_unique<TZKSSessionAppOSInfo>(AOnline);
    FBuildInfo = std::make_unique<TZKSSessionAppBuildInfo>(AOnline);
    FAppInfo = std::make_unique<TZKSSessionAppInfo>(AOnline);
    FPathInfo = std::make_unique<TZKSSessionAppPathInfo>(AOnline);
    FTimeInfo = std::make_unique<TZKSSessionAppTimeInfo>(AOnline);
}

void TZKSSession::RecoverOrphans()
{
    // Stores of this application that a crashed run left unfinished; never one a live process
    // holds (this session's own is locked already). Recovered on a thread of its own: however
    // large an orphan is, the session records meanwhile.
    QString folder;
    // SupportSessionDir raises when the folder cannot be made private; the session then records
    // without recovering orphans.
    try {
        folder = SupportSessionDir();
    } catch (const std::exception& E) {
        GlobalLogger().Debug(QStringLiteral("Unfinished sessions not recovered: ") + ExceptionMessage(E));
        return;
    }
    ZKRegisterSessionClasses();
    // The task captures copies of the folder and the application name, not this, and logs its own
    // exceptions. The only link back to the session is the future that WaitForOrphanRecovery waits
    // on.
    FOrphanRecovery = std::async(std::launch::async, [folder, application = FApplicationName] {
        try {
            ZKRecovery::RecoverOrphans(folder, application);
        } catch (const std::exception& E) {
            GlobalLogger().Debug(QStringLiteral("Unfinished sessions not recovered: ") + ExceptionMessage(E));
        }
    });
}

void TZKSSession::WaitForOrphanRecovery()
{
    // The future is valid only after RecoverOrphans started a task; after wait it stays valid, so
    // later calls return at once.
    if (FOrphanRecovery.valid())
        FOrphanRecovery.wait();
}

void TZKSSession::CreateStore()
{
    try {
        // On failure the session goes on unrecorded with no store path. Because FRecordingError is
        // already set, later RecordingFailed calls stay silent.
        FSessionStore = std::make_unique<TZKSupSessionStore>(StorePathName(), FApplicationName);
    } catch (const std::exception& E) {
        FStorePath.clear();
        FRecordingError = QStringLiteral("Session not recorded: ") + Clause(ExceptionMessage(E));
        GlobalLogger().Debug(FRecordingError);
        std::fprintf(stderr, "%s\n", FRecordingError.toLocal8Bit().constData());
        return;
    }
    FStorePath = FSessionStore->StorePath();
    connect(FSessionStore.get(), &TZKSupSessionStore::WriteStatusChanged, this,
            [this](const QString& AError) { StoreWriteStatus(AError); });
    // Created, with its first entry waiting for room.
    if (!FSessionStore->WriteError().isEmpty())
        RecordingFailed(FSessionStore->WriteError());
}

// An error reports a failure. An empty status announces a resume only when a failure is showing,
// and it clears the failure so that the next one is reported again.
void TZKSSession::StoreWriteStatus(const QString& AError)
{
    if (!AError.isEmpty()) {
        RecordingFailed(AError);
        return;
    }
    if (FRecordingError.isEmpty())
        return;
    FRecordingError.clear();
    const QString text = QStringLiteral("Session recording resumed");
    GlobalLogger().Debug(text);
    Q_EMIT RecordingStatusChanged(text);
}

void TZKSSession::RecordingFailed(const QString& AError)
{
    // Only the first failure is reported until a resume clears it.
    if (!FRecordingError.isEmpty())
        return;
    FRecordingError = QStringLiteral("Session recording failed: ") + Clause(AError);
    GlobalLogger().Debug(FRecordingError);
    // Also where the host's user sees it whatever the host does with the log.
    std::fprintf(stderr, "%s\n", FRecordingError.toLocal8Bit().constData());
    Q_EMIT RecordingStatusChanged(FRecordingError);
}

QString TZKSSession::StorePathName() const
{
    // For example, application "My/App" gives "<folder>/PLV.My_App.", then the formatted start
    // time, then ".vamoinsp". SupportSessionDir can raise here, which CreateStore catches.
    return SupportSessionDir() + QStringLiteral("/PLV.") + FileNamePart(FApplicationName) + QLatin1Char('.')
           + FormatDateTime(QStringLiteral("yyyy-mm-dd_hh-nn-ss"), FStartTime) + QStringLiteral(".vamoinsp");
}

void TZKSSession::SaveInfoItems()
{
    if (!FSessionStore)
        return;
    // All four items share one try, so the first failure skips the items after it. The failure is
    // only logged.
    try {
        FSessionStore->AddInfoItem(FBuildInfo.get());
        FSessionStore->AddInfoItem(FOSInfo.get());
        FSessionStore->AddInfoItem(FPathInfo.get());
        FSessionStore->AddInfoItem(FTimeInfo.get());
    } catch (const std::exception&) {
        GlobalLogger().Debug(QStringLiteral("Error adding info objects to Session Store"));
    }
}

void TZKSSession::StepAdd(TZKSSessionStepBase* AStep)
{
    // The step is masked before it is listed or stored. For a session rebuilt from a store, a
    // missing store or a write error raises. While recording, a write error is only reported, and
    // the step stays listed.
    if (!AStep)
        throw Exception(QStringLiteral("not a step"));
    // Values of private components never reach the steps, the store or the views in the clear.
    ZKPrivacy::MaskStep(AStep);
    FSteps->Add(AStep);
    if (!FRecordingSession) {
        RequireStore(FSessionStore).AddStep(AStep);
        return;
    }
    if (!FSessionStore)
        return;
    try {
        FSessionStore->AddStep(AStep);
    } catch (const std::exception& E) {
        RecordingFailed(ExceptionMessage(E));
    }
}

void TZKSSession::AddStep(const QString& AStepMessage, bool ASysGenerated)
{
    StepAdd(new TZKSSessionStepLog(AStepMessage, ASysGenerated));
}

void TZKSSession::AddBookmark(TZKSSessionBookmark* ABookmark)
{
    StepAdd(ABookmark);
}

void TZKSSession::AddScreenShot(const QString& AScreenName, std::unique_ptr<QImage> ABitmap, bool ASysGenerated,
                                const QString& AMsg)
{
    // The step is listed first, and its BitmapGuid names the bitmap that is then stored.
    auto* step = new TZKSSessionScreenShot(AScreenName, AScreenName + QStringLiteral(" Screen Shot ") + AMsg, ASysGenerated);
    StepAdd(step);
    AddBitmap(std::move(ABitmap), step->BitmapGuid());
}

QImage* TZKSSession::CachedBitmap(const QString& AName)
{
    auto it = FBMCIndex.constFind(AName);
    if (it == FBMCIndex.constEnd())
        return nullptr;
    // splice moves the hit to the front without invalidating the list iterators that FBMCIndex
    // holds.
    FBMC.splice(FBMC.begin(), FBMC, it.value());
    return FBMC.front().Image.get();
}

QImage* TZKSSession::CacheBitmap(const QImage& ABitmap, const TGUID& AGuid)
{
    const QString name = GUIDToString(AGuid);
    // The first bitmap of a name is the one lookups find; a later one does not replace it.
    if (QImage* cached = CachedBitmap(name))
        return cached;
    // The cache keeps its own QImage; QImage copies share their pixel data until one of them is
    // changed.
    FBMC.push_front({name, std::make_unique<QImage>(ABitmap)});
    FBMCIndex.insert(name, FBMC.begin());
    FBMCBytes += ABitmap.sizeInBytes();
    // The oldest go; the last two used stay whatever their size (a step's before and after).
    while (FBMC.size() > 2 && (FBMCBytes > BitmapCacheBytes || FBMC.size() > static_cast<size_t>(BitmapCacheCount))) {
        FBMCBytes -= FBMC.back().Image->sizeInBytes();
        FBMCIndex.remove(FBMC.back().Name);
        FBMC.pop_back();
    }
    return FBMC.front().Image.get();
}

void TZKSSession::AddBitmap(std::unique_ptr<QImage> ABitmap, const TGUID& AGuid)
{
    StoreBitmap(std::move(ABitmap), AGuid, nullptr);
}

void TZKSSession::AddBitmapCopy(std::unique_ptr<QImage> ABitmap, const TGUID& AGuid, const TGUID& ASameAs)
{
    StoreBitmap(std::move(ABitmap), AGuid, &ASameAs);
}

bool TZKSSession::AddBitmapSameAs(const TGUID& AGuid, const TGUID& ASameAs)
{
    // While recording without a store, a copy is possible only when the source was kept as PNG;
    // otherwise the store decides. A false result lets the caller store the bitmap itself.
    const bool copyable = FRecordingSession && !FSessionStore
                              ? FUnstoredBitmaps.contains(GUIDToString(ASameAs))
                              : FSessionStore && FSessionStore->CanCopyBitmap(ASameAs);
    if (!copyable)
        return false;
    StoreBitmap(nullptr, AGuid, &ASameAs);
    return true;
}

void TZKSSession::StoreBitmap(std::unique_ptr<QImage> ABitmap, const TGUID& AGuid, const TGUID* ASameAs)
{
    // A null bitmap becomes an empty image, so the cache and the store always receive an image.
    if (!ABitmap)
        ABitmap = std::make_unique<QImage>();
    if (!ASameAs)
        CacheBitmap(*ABitmap, AGuid);
    else if (QImage* source = CachedBitmap(GUIDToString(*ASameAs)))
        CacheBitmap(*source, AGuid);  // the same pixels, shared; else read back when asked for
    auto store = [&] {
        if (ASameAs)
            FSessionStore->AddBitmapCopy(AGuid, *ASameAs, std::move(ABitmap));
        else
            FSessionStore->AddBitmap(AGuid, std::move(ABitmap));
    };
    // For a session rebuilt from a store, a missing store or a failed write raises to the caller.
    if (!FRecordingSession) {
        RequireStore(FSessionStore);
        store();
        return;
    }
    if (!FSessionStore) {
        // Not recorded: kept as PNG, so that the bitmap outlives the cache.
        const QString name = GUIDToString(AGuid);
        // The first bitmap of a name is kept; a later one with the same GUID is dropped.
        if (FUnstoredBitmaps.contains(name))
            return;
        auto same = ASameAs ? FUnstoredBitmaps.constFind(GUIDToString(*ASameAs)) : FUnstoredBitmaps.constEnd();
        // A same-as bitmap shares the source's future, so the PNG is encoded once and read under
        // both names.
        if (same != FUnstoredBitmaps.constEnd()) {
            FUnstoredBitmaps.insert(name, same.value());
            return;
        }
        // The shared_future lets several names and repeated reads wait on one encode.
        auto promise = std::make_shared<std::promise<QByteArray>>();
        FUnstoredBitmaps.insert(name, promise->get_future().share());
        std::shared_ptr<const QImage> image(std::move(ABitmap));
        if (!FEncoders)
            FEncoders = std::make_unique<QThreadPool>();
        FEncoders->start([promise, image] {
            // A worker's task: nothing may leave it.
            try {
                promise->set_value(ZKPng::Encode(*image));
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
        return;
    }
    try {
        store();
    } catch (const std::exception& E) {
        RecordingFailed(ExceptionMessage(E));
    }
}

// Looks in the cache first, then in the store, otherwise in the kept PNG bytes. A missing or
// unreadable bitmap is cached as a null image, so later lookups hit the cache.
QImage* TZKSSession::BitmapByGuid(const TGUID& AGuid)
{
    const QString name = GUIDToString(AGuid);
    if (QImage* cached = CachedBitmap(name))
        return cached;
    std::unique_ptr<QImage> stored;
    if (FSessionStore)
        stored = FSessionStore->GetBitmap(AGuid);
    else {
        auto unstored = FUnstoredBitmaps.constFind(name);
        stored = std::make_unique<QImage>();
        if (unstored == FUnstoredBitmaps.constEnd())
            GlobalLogger().Debug(QStringLiteral("Bitmap not found ") + TZKSupSessionStore::BitmapEntryName(AGuid));
        else {
            try {
                // get() waits for the encode to finish and rethrows an exception the encoder
                // stored, which leaves the image null.
                stored->loadFromData(unstored.value().get(), "PNG");
            } catch (const std::exception&) {
                *stored = QImage();
            }
            if (stored->isNull())
                GlobalLogger().Debug(QStringLiteral("Bitmap not readable ") + TZKSupSessionStore::BitmapEntryName(AGuid));
        }
    }
    return CacheBitmap(*stored, AGuid);
}

bool TZKSSession::AddInfoStream(QIODevice& AStream, TZKSSessionInfoStreamHeader* AStreamHeader)
{
    if (!FRecordingSession)
        RequireStore(FSessionStore);
    const QString name = AStreamHeader->InfoStreamFileName();
    // A name already used in the store's manifest or among the kept streams is refused with false.
    if ((FSessionStore && FSessionStore->Manifest()->InfoStreams()->List().contains(name, Qt::CaseSensitive))
        || FUnstoredStreams.contains(name)) {
        GlobalLogger().Debug(QStringLiteral("Guid collision saving stream to session"));
        return false;
    }
    if (!FRecordingSession) {
        FSessionStore->AddInfoStream(AStreamHeader, AStream);
        return true;
    }
    try {
        // Having no store follows the same path as a failed write: the stream is kept in memory.
        // Only a real write failure is reported, because a missing store was already reported.
        if (!FSessionStore)
            throw ESupportSessionException(FRecordingError);
        FSessionStore->AddInfoStream(AStreamHeader, AStream);
    } catch (const std::exception& E) {
        if (FSessionStore)
            RecordingFailed(ExceptionMessage(E));
        // The stream is rewound before readAll, so the whole stream is kept however far the failed
        // write read it.
        AStream.seek(0);
        FUnstoredStreams.insert(name, AStream.readAll());
    }
    return true;
}

bool TZKSSession::InfoStreamByHeader(TZKSSessionInfoStreamHeader* AStreamHeader, std::unique_ptr<QBuffer>& AStream)
{
    auto unstored = FUnstoredStreams.constFind(AStreamHeader->InfoStreamFileName());
    if (unstored != FUnstoredStreams.constEnd()) {
        AStream = std::make_unique<QBuffer>();
        AStream->setData(unstored.value());
        AStream->open(QIODevice::ReadOnly);
        return true;
    }
    // Streams kept in memory are found first; without them or a store, the lookup raises.
    if (!FSessionStore)
        throw ESessionInfoStreamNotFound(QStringLiteral("InfoStream not found in store") + AStreamHeader->InfoStreamFileName());
    FSessionStore->GetInfoStream(AStreamHeader, AStream);
    AStream->seek(0);
    return true;
}

void TZKSSession::SaveAppInfo()
{
    // Not recorded: said so when the session started.
    if (FRecordingSession && !FSessionStore)
        return;
    try {
        RequireStore(FSessionStore).AddInfoItem(FAppInfo.get());
    } catch (const std::exception&) {
        GlobalLogger().Debug(QStringLiteral("Error adding AppInfo to Session Store"));
    }
}

bool TZKSSession::StepDiffAnalysis(const TGUID& AStepGuid, TZKStepDiffAnalysis*& AStepDiffAnalysis)
{
    const QString key = GUIDToString(AStepGuid);
    // Analyses are cached per step GUID. A step without one is not cached, so each call asks the
    // store again.
    auto it = FStepDiffAnalysis.find(key);
    if (it != FStepDiffAnalysis.end()) {
        AStepDiffAnalysis = it->second.get();
        return true;
    }
    if (!FSessionStore)
        return false;
    auto analysis = std::make_unique<TZKStepDiffAnalysis>();
    if (!FSessionStore->ScreenDiffAnalysisFromGuid(AStepGuid, analysis.get()))
        return false;
    AStepDiffAnalysis = analysis.get();
    FStepDiffAnalysis.emplace(key, std::move(analysis));
    return true;
}

void TZKSSession::StoreImport(const QString& AFileName)
{
    RegisterJSONDependency();
    FSessionStore = std::make_unique<TZKSupSessionStore>(AFileName);
    ImportFromStore();
}

void TZKSSession::ImportFromStore()
{
    RegisterJSONDependency();
    TZKSupSessionManifest* manifest = FSessionStore->Manifest();
    FApplicationName = manifest->FApplicationName;
    FStartTime = manifest->FStartTime;
    FEndTime = manifest->FEndTime;
    // Each step is restored on its own; one that fails becomes a read problem of the store, and
    // the remaining steps still load.
    for (int i = 0; i < manifest->StepInfos()->Count(); ++i)
        RestoreStep(manifest->StepInfo(i));
    FSessionStore->RestoreInfoItem(FAppInfo.get());
    FSessionStore->RestoreInfoItem(FPathInfo.get());
    FSessionStore->RestoreInfoItem(FOSInfo.get());
    FSessionStore->RestoreInfoItem(FBuildInfo.get());
    FSessionStore->RestoreInfoItem(FTimeInfo.get());
}

void TZKSSession::RestoreStep(TZKSupSessionStepInfo* AStepInfo)
{
    try {
        if (!AStepInfo)
            throw ESupportSessionException(QStringLiteral("Empty step record"));
        // release hands ownership of the step to FSteps.
        FSteps->Add(FSessionStore->StepFromGuid(AStepInfo).release());
    } catch (const std::exception& E) {
        GlobalLogger().Debug(QStringLiteral("Error restoring Step from store"));
        FSessionStore->AddReadProblem(ExceptionMessage(E), false);
    }
}

void TZKSSession::StoreRelease()
{
    if (FSessionStore)
        FSessionStore->ReleaseZip();
}

void TZKSSession::StoreReset(const QString& AFileName)
{
    RequireStore(FSessionStore).ResetZip(AFileName);
    FStorePath = AFileName;
}

// ---------------------------------------------------------------- folders

QString TZKSSession::FileNamePart(const QString& AName)
{
    // Slashes, backslashes and NUL become '_', and an empty name, "." or ".." is prefixed with
    // '_'. The result is therefore always one ordinary path component, for example "a/b" becomes
    // "a_b" and ".." becomes "_..".
    QString s = AName;
    for (QChar& c : s)
        if (c == u'/' || c == u'\\' || c == QChar(0))
            c = u'_';
    if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String(".."))
        s = QStringLiteral("_") + s;
    return s;
}

void TZKSSession::EnsurePrivateFolder(const QString& APath)
{
    const QByteArray path = QFile::encodeName(APath);
    struct stat st;
    // lstat does not follow symbolic links, so a link at this path is seen as a link rather than
    // as its target.
    if (::lstat(path.constData(), &st) != 0) {
        if (errno != ENOENT)
            throw ESupportSessionException(
                QStringLiteral("Session folder \"%1\" cannot be checked: %2").arg(APath, QString::fromLocal8Bit(std::strerror(errno))));
        const QString parent = QFileInfo(APath).absolutePath();
        if (!QDir().mkpath(parent))
            throw ESupportSessionException(QStringLiteral("Cannot create folder \"%1\"").arg(parent));
        // EEXIST is accepted when the folder appeared after the first lstat. The second lstat then
        // checks whatever is there.
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
            throw ESupportSessionException(
                QStringLiteral("Cannot create session folder \"%1\": %2").arg(APath, QString::fromLocal8Bit(std::strerror(errno))));
        if (::lstat(path.constData(), &st) != 0)
            throw ESupportSessionException(QStringLiteral("Session folder \"%1\" cannot be checked").arg(APath));
    }
    if (S_ISLNK(st.st_mode))
        throw ESupportSessionException(
            QStringLiteral("Session folder \"%1\" is a symbolic link; refusing to write session files there").arg(APath));
    if (!S_ISDIR(st.st_mode))
        throw ESupportSessionException(QStringLiteral("Session folder \"%1\" is not a folder").arg(APath));
    // The folder must belong to the effective user, and any group or other permission bits are
    // removed with chmod 0700.
    if (st.st_uid != ::geteuid())
        throw ESupportSessionException(
            QStringLiteral("Session folder \"%1\" belongs to another user; refusing to write session files there").arg(APath));
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        throw ESupportSessionException(QStringLiteral("Cannot make session folder \"%1\" private").arg(APath));
}

QString TZKSSession::SupportSessionDir()
{
    // The folder is checked on every call, so each store path built from it is checked.
    const QString dir = QDir::cleanPath(ZKSystemTempPath() + QStringLiteral("/VAMO"));
    EnsurePrivateFolder(dir);
    return dir;
}

QString TZKSSession::SupportSessionTempDir() const
{
    // Each application gets its own subfolder, checked the same way as the parent folder.
    const QString dir = SupportSessionDir() + QLatin1Char('/') + FileNamePart(FApplicationName);
    EnsurePrivateFolder(dir);
    return dir;
}
