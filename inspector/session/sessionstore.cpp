#include "inspector/session/sessionstore.h"

#include "inspector/core/logger.h"
#include "inspector/session/stepdiffanalysis.h"
#include "platform/rtl/persistence.h"

#include <QThreadPool>
#include <QTimer>

// ---------------------------------------------------------------- records

TZKSupSessionInfo::TZKSupSessionInfo(const QString& AApplicationName)
    : FStartTime(Now()), FApplicationName(AApplicationName), FVersion(1)
{
}

TZKSupSessionStepInfo::TZKSupSessionStepInfo(const TGUID& AID, const QString& AClassType) : FID(AID)
{
    SetClassTypeName(AClassType);
}

void TZKSupSessionStepInfo::SetClassTypeName(const QString& AValue)
{
    FClassType = AValue;
    const TClassInfo* info = ClassRegistry::Find(AValue);
    FClass = info && info->MetaClass->inherits(&TZKSPersistent::staticMetaObject) ? info->MetaClass : nullptr;
}

TZKSupSessionManifest::TZKSupSessionManifest(const QString& AApplicationName)
    : FStartTime(Now()), FApplicationName(AApplicationName), FBitmaps(new TStrings(this)),
      FInfoStreams(new TStrings(this)), FStepInfos(new TObjectList(true, &TZKSupSessionStepInfo::staticMetaObject))
{
    UpdateEndTime();
}

TZKSupSessionManifest::~TZKSupSessionManifest()
{
    FreeAndNil(FBitmaps);
    FreeAndNil(FInfoStreams);
    FreeAndNil(FStepInfos);
}

void TZKSupSessionManifest::AddStep(const TGUID& AID, const QString& AClassName)
{
    FStepInfos->Add(new TZKSupSessionStepInfo(AID, AClassName));
    UpdateEndTime();
}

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

}  // namespace

TZKSupSessionStore::TZKSupSessionStore(const QString& AStorePath, const QString& AApplicationName)
    : FStorePath(AStorePath), FZipMode(zmReadWrite)
{
    ZKRegisterSessionClasses();
    FManifest = std::make_unique<TZKSupSessionManifest>(AApplicationName);

    FFile = std::make_unique<TZKZipStoreFile>(FStorePath, TZKZipStoreFile::zfCreate);
    FStorePath = FFile->Path();
    try {
        TZKSupSessionInfo info(FManifest->FApplicationName);
        FFile->AddEntry(QStringLiteral("sessioninfo.json"), Utf8JSON(&info));
    } catch (...) {
        FFile.reset();
        QFile::remove(FStorePath);
        throw;
    }

    FHeartBeat = new QTimer(this);
    FHeartBeat->setInterval(HeartBeatInterval);
    connect(FHeartBeat, &QTimer::timeout, this, [this] { HeartBeat(); });
    FHeartBeat->start();
    FBitmapPoll = new QTimer(this);
    FBitmapPoll->setInterval(20);
    connect(FBitmapPoll, &QTimer::timeout, this, [this] { WriteReadyBitmaps(); });
}

TZKSupSessionStore::TZKSupSessionStore(const QString& AStorePath) : FStorePath(AStorePath), FZipMode(zmRead)
{
    ZKRegisterSessionClasses();
    TZKZipReader& zip = OpenRead();
    if (!zip.Exists(QStringLiteral("manifest.json")))
        throw EZipException(QStringLiteral("File not found in session: manifest.json"));
    FManifest = std::make_unique<TZKSupSessionManifest>(QString());
    FManifest->FromJSON(QString::fromUtf8(zip.Read(QStringLiteral("manifest.json"))));
}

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
    }
    FFile.reset();
    ReleaseZip();
}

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

qint64 TZKSupSessionStore::BytesWritten() const
{
    return FBytesWrittenBefore + (FFile ? FFile->BytesWritten() : 0);
}

void TZKSupSessionStore::ReleaseZip()
{
    FReader.reset();
    FReadFile.reset();
}

void TZKSupSessionStore::ResetZip(const QString& AStorePath)
{
    ReleaseZip();
    if (FFile) {
        FBytesWrittenBefore += FFile->BytesWritten();
        FFile.reset();
    }
    FStorePath = AStorePath;
}

TZKZipReader& TZKSupSessionStore::OpenRead()
{
    if (FReader)
        return *FReader;
    auto file = std::make_unique<QFile>(FStorePath);
    if (!file->open(QIODevice::ReadOnly))
        throw EZipException(QStringLiteral("Cannot open session store \"%1\". %2").arg(FStorePath, file->errorString()));
    FReader = std::make_unique<TZKZipReader>(file.get());
    FReadFile = std::move(file);
    return *FReader;
}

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

void TZKSupSessionStore::ReportFailure(const QString& AError)
{
    if (!FWriteError.isEmpty())
        return;
    FWriteError = AError.isEmpty() ? QStringLiteral("cannot write \"%1\"").arg(FStorePath) : AError;
    Q_EMIT WriteStatusChanged(FWriteError);
}

void TZKSupSessionStore::ReportSuccess()
{
    if (FWriteError.isEmpty())
        return;
    FWriteError.clear();
    Q_EMIT WriteStatusChanged(QString());
}

void TZKSupSessionStore::WritePendingBitmaps(bool AAll)
{
    while (!FPending.empty()) {
        if (!AAll && FPending.front().Png.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            break;
        // Taken out of the queue before anything can fail: a used entry never stays at its head.
        TPendingBitmap next = std::move(FPending.front());
        FPending.pop_front();
        bool listed = false;
        try {
            const QByteArray png = next.Png.get();
            // The manifest comment that lists the bitmap goes down with the bitmap's entry.
            FManifest->AddBitmap(next.ID);
            listed = true;
            const QByteArray comment = ManifestComment();
            WriteFile([&](TZKZipStoreFile& file) {
                file.AddEntry(BitmapEntryName(next.ID), png, QDateTime::currentDateTime(), &comment);
            });
        } catch (const std::exception& E) {
            // Not encoded, or not written: reported (once) and left out.
            if (listed)
                FManifest->Bitmaps()->Delete(FManifest->Bitmaps()->Count() - 1);
            ReportFailure(ExceptionMessage(E));
        }
    }
    if (FPending.empty() && FBitmapPoll)
        FBitmapPoll->stop();
}

void TZKSupSessionStore::WriteReadyBitmaps()
{
    // A timer's slot: nothing may leave it.
    try {
        if (!FPending.empty() && FPending.front().Png.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            WritePendingBitmaps(false);
    } catch (...) {
    }
}

void TZKSupSessionStore::FlushBitmaps()
{
    if (!FPending.empty())
        WritePendingBitmaps(true);
}

QByteArray TZKSupSessionStore::ManifestComment() const
{
    TJSONWriteOptions options;
    options.MaxLength = ZKZip::MaxCommentBytes;
    return ObjectJSON::Write(FManifest.get(), options).toUtf8().left(ZKZip::MaxCommentBytes);
}

void TZKSupSessionStore::AddInfoItem(TZKSSessionInfoBase* AInfoItem)
{
    QBuffer stream;
    AInfoItem->WriteInfo(stream);
    if (!AInfoItem->Saved())
        throw ESupportSessionException(QStringLiteral("Cannot write info item %1").arg(AInfoItem->ClassName()));
    WritableFile();
    FlushBitmaps();
    WriteFile([&](TZKZipStoreFile& file) { file.AddEntry(AInfoItem->InfoFileName(), stream.data()); });
}

void TZKSupSessionStore::AddStep(TZKSSessionStepBase* AStepLog)
{
    const QByteArray json = Utf8JSON(AStepLog);
    WritableFile();
    FlushBitmaps();
    WriteFile([&](TZKZipStoreFile& file) { file.AddEntry(StepEntryName(AStepLog->IDGUID()), json); });
    FManifest->AddStep(AStepLog->IDGUID(), AStepLog->ClassName());
}

void TZKSupSessionStore::AddBitmap(const TGUID& AID, std::unique_ptr<QImage> ABitmap)
{
    if (FZipMode != zmReadWrite)
        throw ESupportSessionException(QStringLiteral("Session store \"%1\" is open for reading only").arg(FStorePath));
    auto promise = std::make_shared<std::promise<QByteArray>>();
    FPending.push_back({AID, promise->get_future()});
    if (!ABitmap || ABitmap->isNull()) {
        promise->set_value(QByteArray());
    } else {
        std::shared_ptr<QImage> image(std::move(ABitmap));
        const QString guid = GUIDToString(AID);
        QThreadPool::globalInstance()->start([promise, image, guid] {
            QByteArray png;
            QBuffer buf(&png);
            buf.open(QIODevice::WriteOnly);
            if (image->save(&buf, "PNG"))
                promise->set_value(std::move(png));
            else
                promise->set_exception(std::make_exception_ptr(
                    ESupportSessionException(QStringLiteral("cannot encode bitmap %1 as PNG").arg(guid))));
        });
    }
    // Bounded: a long run of bitmaps with nothing else written waits for the oldest.
    if (FPending.size() > 16)
        FlushBitmaps();
    else if (FBitmapPoll && !FBitmapPoll->isActive())
        FBitmapPoll->start();
}

void TZKSupSessionStore::AddInfoStream(TZKSSessionInfoStreamHeader* AStreamHeader, QIODevice& AStream)
{
    AStream.seek(0);
    const QByteArray data = AStream.readAll();
    const QString name = AStreamHeader->InfoStreamFileName();
    WritableFile();
    FlushBitmaps();
    WriteFile([&](TZKZipStoreFile& file) { file.AddEntry(name, data); });
    FManifest->InfoStreams()->Add(name);
}

void TZKSupSessionStore::WriteManifestComment()
{
    WritableFile();
    FlushBitmaps();
    WriteFile([&](TZKZipStoreFile& file) { file.SetComment(ManifestComment()); });
}

void TZKSupSessionStore::HeartBeat()
{
    try {
        FManifest->UpdateEndTime();
        WriteManifestComment();
    } catch (...) {
    }
}

bool TZKSupSessionStore::HasEntry(const QString& AName)
{
    if (FZipMode == zmRead)
        return OpenRead().Exists(AName);
    // Bitmaps still being encoded are entries already.
    FlushBitmaps();
    return WritableFile().Exists(AName);
}

QByteArray TZKSupSessionStore::EntryBytes(const QString& AName)
{
    if (FZipMode == zmRead)
        return OpenRead().Read(AName);
    FlushBitmaps();
    return WritableFile().Read(AName);
}

bool TZKSupSessionStore::EntryExists(const QString& AName)
{
    return HasEntry(AName);
}

std::unique_ptr<QBuffer> TZKSupSessionStore::EntryStream(const QString& AName)
{
    if (!HasEntry(AName))
        throw ESupportSessionException(QStringLiteral("File not found in session"));
    auto stream = std::make_unique<QBuffer>();
    stream->setData(EntryBytes(AName));
    stream->open(QIODevice::ReadOnly);
    return stream;
}

std::unique_ptr<QBuffer> TZKSupSessionStore::StepStream(const TGUID& AID)
{
    QString name = StepEntryName(AID, QLatin1Char('/'));
    if (!HasEntry(name))
        name = StepEntryName(AID, QLatin1Char('\\'));
    if (!HasEntry(name))
        throw ESupportSessionException(QStringLiteral("Step not found in session"));
    return EntryStream(name);
}

std::unique_ptr<QBuffer> TZKSupSessionStore::ScreenDiffStream(const TGUID& AID)
{
    const QString name = ScreenDiffEntryName(AID);
    if (!HasEntry(name))
        throw ESupportSessionException(QStringLiteral("Step not found in session"));
    return EntryStream(name);
}

std::unique_ptr<QImage> TZKSupSessionStore::GetBitmap(const TGUID& AID)
{
    auto image = std::make_unique<QImage>();
    const QString name = BitmapEntryName(AID, QLatin1Char('/'));
    try {
        QString found = name;
        if (!HasEntry(found))
            found = BitmapEntryName(AID, QLatin1Char('\\'));
        if (!HasEntry(found)) {
            GlobalLogger().Debug(QStringLiteral("Bitmap not found ") + name);
            return image;
        }
        const QByteArray png = EntryBytes(found);
        if (!image->loadFromData(png, "PNG")) {
            *image = QImage();
            GlobalLogger().Debug(QStringLiteral("Bitmap not readable ") + name);
        }
    } catch (const std::exception& E) {
        *image = QImage();
        GlobalLogger().Debug(QStringLiteral("Bitmap not readable ") + name + QStringLiteral(" ex:") + ExceptionMessage(E));
    }
    return image;
}

bool TZKSupSessionStore::GetInfoStream(TZKSSessionInfoStreamHeader* AStreamHeader, std::unique_ptr<QBuffer>& AStream)
{
    const QString name = AStreamHeader->InfoStreamFileName();
    if (!HasEntry(name))
        throw ESessionInfoStreamNotFound(QStringLiteral("InfoStream not found in store") + name);
    AStream = EntryStream(name);
    return true;
}

void TZKSupSessionStore::RestoreInfoItem(TZKSSessionInfoBase* AInfoItem)
{
    try {
        std::unique_ptr<QBuffer> stream = EntryStream(AInfoItem->InfoFileName());
        AInfoItem->ReadInfo(*stream);
    } catch (const std::exception& E) {
        GlobalLogger().Debug(QStringLiteral("Error restoring info item ") + AInfoItem->ClassName() + QStringLiteral(" ex:")
                             + ExceptionMessage(E));
    }
}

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
    else {
        GlobalLogger().Debug(AStepInfo->ClassTypeName() + QStringLiteral(" not in Step from Guid"));
        throw ESessionStepFromStoreUnknown(QStringLiteral("Class not in Factory method"));
    }
    StepFromStream(AStepInfo, step.get());
    return step;
}

bool TZKSupSessionStore::StepFromStream(TZKSupSessionStepInfo* AStepInfo, TZKSSessionStepBase* AStepLog)
{
    std::unique_ptr<QBuffer> stream;
    try {
        stream = StepStream(AStepInfo->GUID());
    } catch (const std::exception&) {
        GlobalLogger().Debug(QStringLiteral("stream error"));
    }
    if (stream) {
        try {
            AStepLog->LoadFromJSONStream(*stream);
        } catch (const std::exception&) {
            GlobalLogger().Debug(QStringLiteral("Json Load error"));
        }
    }
    return AStepLog->IDString() == AStepInfo->IDString();
}

bool TZKSupSessionStore::ScreenDiffAnalysisFromGuid(const TGUID& AStepGuid, TZKStepDiffAnalysis* AStepDiffAnalysis)
{
    if (!EntryExists(ScreenDiffEntryName(AStepGuid)))
        return false;
    std::unique_ptr<QBuffer> stream = ScreenDiffStream(AStepGuid);
    AStepDiffAnalysis->JsonLoad(*stream);
    return true;
}

void TZKSupSessionStore::FinalizeStore()
{
    if (!FStorePath.endsWith(QLatin1String(".vamoinsp")))
        return;
    FlushBitmaps();
    const QByteArray manifest = Utf8JSON(FManifest.get());
    // Without its manifest the file stays in progress: the rename is not done.
    WriteFile([&](TZKZipStoreFile& file) { file.AddEntry(QStringLiteral("manifest.json"), manifest); });
    try {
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
}

REGISTER_CLASS(TZKSupSessionInfo, "FMX.ZK.Session");
REGISTER_CLASS(TZKSupSessionStepInfo, "FMX.ZK.Session");
REGISTER_CLASS(TZKSupSessionManifest, "FMX.ZK.Session");
