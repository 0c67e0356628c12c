#include "inspector/session/sessionstore.h"

#include "inspector/core/logger.h"
#include "inspector/session/stepdiffanalysis.h"
#include "platform/rtl/persistence.h"

#include <QSaveFile>
#include <QThreadPool>
#include <QTimer>

#include <cerrno>
#include <cstdio>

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

    // The first image of the archive is built in memory and saved whole.
    QBuffer image;
    image.open(QIODevice::ReadWrite);
    {
        TZKZipWriter zip(&image, TZKZipWriter::zmCreate);
        TZKSupSessionInfo info(FManifest->FApplicationName);
        zip.AddEntry(QStringLiteral("sessioninfo.json"), Utf8JSON(&info));
        zip.Close();
    }
    QSaveFile f(FStorePath);
    if (!f.open(QIODevice::WriteOnly))
        throw ESupportSessionException(QStringLiteral("Cannot create session store \"%1\". %2").arg(FStorePath, f.errorString()));
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(image.data());
    if (!f.commit())
        throw ESupportSessionException(QStringLiteral("Cannot write session store \"%1\". %2").arg(FStorePath, f.errorString()));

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
        try {
            FlushBitmaps();
        } catch (const std::exception& E) {
            GlobalLogger().Debug(QStringLiteral("Error finalizing Session Store ") + ExceptionMessage(E));
        }
        try {
            FinalizeStore();
        } catch (const std::exception& E) {
            GlobalLogger().Debug(QStringLiteral("Error finalizing Session Store ") + ExceptionMessage(E));
        }
    }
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
    QString p = AStorePath;
    return p.replace(QStringLiteral(".vamoinsp"), QStringLiteral(".vamosess"));
}

bool TZKSupSessionStore::HeartBeatActive() const
{
    return FHeartBeat && FHeartBeat->isActive();
}

void TZKSupSessionStore::ReleaseZip()
{
    FReader.reset();
    FReadFile.reset();
}

void TZKSupSessionStore::ResetZip(const QString& AStorePath)
{
    ReleaseZip();
    FStorePath = AStorePath;
}

TZKZipReader& TZKSupSessionStore::OpenRead()
{
    // Nothing writes between reads without releasing first, so an open archive is current.
    if (!FPending.empty())
        FlushBitmaps();
    if (FReader)
        return *FReader;
    auto file = std::make_unique<QFile>(FStorePath);
    if (!file->open(QIODevice::ReadOnly))
        throw EZipException(QStringLiteral("Cannot open session store \"%1\". %2").arg(FStorePath, file->errorString()));
    FReader = std::make_unique<TZKZipReader>(file.get());
    FReadFile = std::move(file);
    return *FReader;
}

template <class F> void TZKSupSessionStore::WriteZip(F AWrite, bool AUpdateComment, bool AAllBitmaps)
{
    if (FZipMode != zmReadWrite)
        throw ESupportSessionException(QStringLiteral("Session store \"%1\" is open for reading only").arg(FStorePath));
    ReleaseZip();
    QFile file(FStorePath);
    if (!file.exists())
        throw EZipException(QStringLiteral("Session store \"%1\" not found").arg(FStorePath));
    if (!file.open(QIODevice::ReadWrite))
        throw EZipException(QStringLiteral("Cannot open session store \"%1\". %2").arg(FStorePath, file.errorString()));
    TZKZipWriter zip(&file, TZKZipWriter::zmAppend);
    const bool bitmaps = WritePendingBitmaps(zip, AAllBitmaps);
    AWrite(zip);
    if (AUpdateComment || bitmaps) {
        const QByteArray comment = ManifestComment();
        zip.Close(&comment);
    } else {
        zip.Close(nullptr);
    }
    if (!file.flush())
        throw EZipException(QStringLiteral("Cannot write session store \"%1\". %2").arg(FStorePath, file.errorString()));
}

bool TZKSupSessionStore::WritePendingBitmaps(TZKZipWriter& AZip, bool AAll)
{
    bool written = false;
    while (!FPending.empty()) {
        TPendingBitmap& next = FPending.front();
        if (!AAll && next.Png.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            break;
        QByteArray png;
        try {
            png = next.Png.get();
        } catch (const std::exception& E) {
            GlobalLogger().Debug(ExceptionMessage(E));
            FPending.pop_front();
            continue;
        }
        AZip.AddEntry(BitmapEntryName(next.ID), png);
        FManifest->AddBitmap(next.ID);
        FPending.pop_front();
        written = true;
    }
    if (FPending.empty() && FBitmapPoll)
        FBitmapPoll->stop();
    return written;
}

void TZKSupSessionStore::WriteReadyBitmaps()
{
    if (FPending.empty() || FPending.front().Png.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return;
    try {
        WriteZip([](TZKZipWriter&) {}, false, false);
    } catch (const std::exception& E) {
        GlobalLogger().Debug(QStringLiteral("Error writing bitmaps to the session store ") + ExceptionMessage(E));
    }
}

void TZKSupSessionStore::FlushBitmaps()
{
    if (!FPending.empty())
        WriteZip([](TZKZipWriter&) {});
}

QByteArray TZKSupSessionStore::ManifestComment() const
{
    TJSONWriteOptions options;
    options.MaxLength = TZKZipWriter::MaxCommentBytes;
    return ObjectJSON::Write(FManifest.get(), options).toUtf8().left(TZKZipWriter::MaxCommentBytes);
}

void TZKSupSessionStore::AddInfoItem(TZKSSessionInfoBase* AInfoItem)
{
    QBuffer stream;
    AInfoItem->WriteInfo(stream);
    if (!AInfoItem->Saved())
        throw ESupportSessionException(QStringLiteral("Cannot write info item %1").arg(AInfoItem->ClassName()));
    WriteZip([&](TZKZipWriter& zip) { zip.AddEntry(AInfoItem->InfoFileName(), stream.data()); });
}

void TZKSupSessionStore::AddStep(TZKSSessionStepBase* AStepLog)
{
    const QByteArray json = Utf8JSON(AStepLog);
    WriteZip([&](TZKZipWriter& zip) {
        zip.AddEntry(StepEntryName(AStepLog->IDGUID()), json);
        FManifest->AddStep(AStepLog->IDGUID(), AStepLog->ClassName());
    });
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
                    ESupportSessionException(QStringLiteral("Cannot encode bitmap %1 as PNG").arg(guid))));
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
    WriteZip([&](TZKZipWriter& zip) {
        zip.AddEntry(name, data);
        FManifest->InfoStreams()->Add(name);
    });
}

void TZKSupSessionStore::WriteManifestComment()
{
    WriteZip([](TZKZipWriter&) {}, true);
}

void TZKSupSessionStore::HeartBeat()
{
    try {
        FManifest->UpdateEndTime();
        WriteManifestComment();
    } catch (...) {
    }
}

bool TZKSupSessionStore::EntryExists(const QString& AName)
{
    return OpenRead().Exists(AName);
}

std::unique_ptr<QBuffer> TZKSupSessionStore::EntryStream(const QString& AName)
{
    TZKZipReader& zip = OpenRead();
    if (!zip.Exists(AName))
        throw ESupportSessionException(QStringLiteral("File not found in session"));
    auto stream = std::make_unique<QBuffer>();
    stream->setData(zip.Read(AName));
    stream->open(QIODevice::ReadOnly);
    return stream;
}

std::unique_ptr<QBuffer> TZKSupSessionStore::StepStream(const TGUID& AID)
{
    TZKZipReader& zip = OpenRead();
    QString name = StepEntryName(AID, QLatin1Char('/'));
    if (!zip.Exists(name))
        name = StepEntryName(AID, QLatin1Char('\\'));
    if (!zip.Exists(name))
        throw ESupportSessionException(QStringLiteral("Step not found in session"));
    return EntryStream(name);
}

std::unique_ptr<QBuffer> TZKSupSessionStore::ScreenDiffStream(const TGUID& AID)
{
    const QString name = ScreenDiffEntryName(AID);
    if (!OpenRead().Exists(name))
        throw ESupportSessionException(QStringLiteral("Step not found in session"));
    return EntryStream(name);
}

std::unique_ptr<QImage> TZKSupSessionStore::GetBitmap(const TGUID& AID)
{
    auto image = std::make_unique<QImage>();
    const QString name = BitmapEntryName(AID, QLatin1Char('/'));
    try {
        TZKZipReader& zip = OpenRead();
        QString found = name;
        if (!zip.Exists(found))
            found = BitmapEntryName(AID, QLatin1Char('\\'));
        if (!zip.Exists(found)) {
            GlobalLogger().Debug(QStringLiteral("Bitmap not found ") + name);
            return image;
        }
        const QByteArray png = zip.Read(found);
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
    TZKZipReader& zip = OpenRead();
    if (!zip.Exists(name))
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
    WriteZip([&](TZKZipWriter& zip) { zip.AddEntry(QStringLiteral("manifest.json"), manifest); });
    ReleaseZip();
    const QString target = FinishedPath(FStorePath);
    const QByteArray from = QFile::encodeName(FStorePath);
    const QByteArray to = QFile::encodeName(target);
    // rename() replaces a finished file of the same name; across volumes copy and delete.
    if (std::rename(from.constData(), to.constData()) != 0) {
        if (errno != EXDEV)
            throw ESupportSessionException(QStringLiteral("Cannot rename session store to \"%1\"").arg(target));
        QFile::remove(target);
        if (!QFile::copy(FStorePath, target) || !QFile::remove(FStorePath))
            throw ESupportSessionException(QStringLiteral("Cannot move session store to \"%1\"").arg(target));
    }
    FStorePath = target;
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
