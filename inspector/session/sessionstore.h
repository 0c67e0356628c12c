#pragma once
// The session store: a zip archive that holds a support session. Written while the session
// runs, one entry appended in place per step, bitmap, information item and stream, so that the
// file is a complete archive after every operation; finished with "manifest.json" and renamed
// from ".vamoinsp" to ".vamosess" when the store is destroyed; opened again for reading.

#include "inspector/session/sessioninfoitems.h"
#include "inspector/session/zkzip.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <deque>
#include <future>
#include <memory>

class QTimer;
class TZKStepDiffAnalysis;

// Entry "sessioninfo.json".
class TZKSupSessionInfo : public TZKSPersistent {
    Q_OBJECT
    Q_PROPERTY(double StartTime MEMBER FStartTime)
    Q_PROPERTY(QString ApplicationName MEMBER FApplicationName)
    Q_PROPERTY(int Version MEMBER FVersion)
public:
    explicit TZKSupSessionInfo(const QString& AApplicationName = QString());

    TDateTime FStartTime = 0;
    QString FApplicationName;
    int FVersion = 1;
};

// One step of the manifest: its GUID and class.
class TZKSupSessionStepInfo : public TZKSPersistent {
    Q_OBJECT
    Q_PROPERTY(QString ID READ IDString WRITE SetIDString)
    Q_PROPERTY(QString ClassTypeName READ ClassTypeName WRITE SetClassTypeName)
public:
    TZKSupSessionStepInfo() = default;
    TZKSupSessionStepInfo(const TGUID& AID, const QString& AClassType);

    TGUID GUID() const { return FID; }
    QString IDString() const { return GUIDToString(FID); }
    void SetIDString(const QString& AText) { FID = StringToGUID(AText); }
    QString ClassTypeName() const { return FClassType; }
    // Also resolves ClassInst among the registered persistable classes (nullptr when unknown).
    void SetClassTypeName(const QString& AValue);
    TClass ClassInst() const { return FClass; }

private:
    TGUID FID;
    TClass FClass = nullptr;
    QString FClassType;
};

// Entry "manifest.json" and, while recording, the archive comment.
class TZKSupSessionManifest : public TZKSPersistent {
    Q_OBJECT
    Q_PROPERTY(double StartTime MEMBER FStartTime)
    Q_PROPERTY(double EndTime MEMBER FEndTime)
    Q_PROPERTY(TStrings* Bitmaps READ Bitmaps)
    Q_PROPERTY(TStrings* InfoStreams READ InfoStreams)
    Q_PROPERTY(TObjectList* StepInfos READ StepInfos)
    Q_PROPERTY(QString ApplicationName MEMBER FApplicationName)
public:
    explicit TZKSupSessionManifest(const QString& AApplicationName = QString());
    ~TZKSupSessionManifest() override;

    void AddStep(const TGUID& AID, const QString& AClassName);
    void AddBitmap(const TGUID& AID);
    void UpdateEndTime();

    TStrings* Bitmaps() const { return FBitmaps; }
    TStrings* InfoStreams() const { return FInfoStreams; }
    TObjectList* StepInfos() const { return FStepInfos; }
    TZKSupSessionStepInfo* StepInfo(int AIndex) const { return FStepInfos->ItemAs<TZKSupSessionStepInfo>(AIndex); }

    TDateTime FStartTime = 0;
    TDateTime FEndTime = 0;
    QString FApplicationName;

private:
    TStrings* FBitmaps;
    TStrings* FInfoStreams;
    TObjectList* FStepInfos;
};

class TZKSupSessionStore : public TZKSPersistent {
    Q_OBJECT
public:
    enum TZipMode { zmRead, zmReadWrite };
    static constexpr int HeartBeatInterval = 30000;

    // A store for writing: creates the file with its "sessioninfo.json" (replacing a file of that
    // name) and starts the heartbeat. Raises when the file cannot be written.
    TZKSupSessionStore(const QString& AStorePath, const QString& AApplicationName);
    // A finished store opened for reading; raises when it is no readable archive or has no
    // readable "manifest.json".
    explicit TZKSupSessionStore(const QString& AStorePath);
    // Finalises a writing store whose path ends in ".vamoinsp" and releases the archive.
    ~TZKSupSessionStore() override;

    QString StorePath() const { return FStorePath; }
    TZipMode ZipMode() const { return FZipMode; }
    TZKSupSessionManifest* Manifest() const { return FManifest.get(); }

    void AddInfoItem(TZKSSessionInfoBase* AInfoItem);
    void AddStep(TZKSSessionStepBase* AStepLog);
    void AddStepBitmap(TZKSSessionStepBase* AStepBitmap) { AddStep(AStepBitmap); }
    // Takes the bitmap; it is encoded as PNG on a worker thread and written, with the manifest
    // comment, as soon as it is ready or before the next entry or read, whichever comes first,
    // so entries keep their order. A bitmap that cannot be encoded is logged and left out.
    void AddBitmap(const TGUID& AID, std::unique_ptr<QImage> ABitmap);
    // Writes every bitmap still being encoded (waits for them).
    void FlushBitmaps();
    int PendingBitmapCount() const { return static_cast<int>(FPending.size()); }
    void AddInfoStream(TZKSSessionInfoStreamHeader* AStreamHeader, QIODevice& AStream);

    // A new bitmap; an empty one (and a log line) when the store has none or it does not decode.
    std::unique_ptr<QImage> GetBitmap(const TGUID& AID);
    // Raises ESessionInfoStreamNotFound when the stream is not stored.
    bool GetInfoStream(TZKSSessionInfoStreamHeader* AStreamHeader, std::unique_ptr<QBuffer>& AStream);
    // Never raises; failures are logged.
    void RestoreInfoItem(TZKSSessionInfoBase* AInfoItem);
    // A new step read from the store. Raises ESessionStepFromStoreUnknown for a class the
    // factory does not make, ESupportSessionException for a class name that is not registered.
    std::unique_ptr<TZKSSessionStepBase> StepFromGuid(TZKSupSessionStepInfo* AStepInfo);
    bool StepFromStream(TZKSupSessionStepInfo* AStepInfo, TZKSSessionStepBase* AStepLog);
    bool ScreenDiffAnalysisFromGuid(const TGUID& AStepGuid, TZKStepDiffAnalysis* AStepDiffAnalysis);

    void ReleaseZip();
    void ResetZip(const QString& AStorePath);

    bool EntryExists(const QString& AName);
    // Keeps the end time current in the archive comment; errors are swallowed.
    void HeartBeat();
    void WriteManifestComment();
    bool HeartBeatActive() const;

    static QString StepEntryName(const TGUID& AID, QChar ASeparator = QLatin1Char('/'));
    static QString BitmapEntryName(const TGUID& AID, QChar ASeparator = QLatin1Char('/'));
    static QString ScreenDiffEntryName(const TGUID& AID);
    static QString FinishedPath(const QString& AStorePath);

private:
    struct TPendingBitmap {
        TGUID ID;
        std::future<QByteArray> Png;
    };

    TZKZipReader& OpenRead();
    // Opens the archive for appending, writes the waiting bitmaps (all of them, or only those
    // ready and in order when AAllBitmaps is false), lets AWrite add entries and closes it; the
    // manifest comment is refreshed when asked or when bitmaps went in.
    template <class F> void WriteZip(F AWrite, bool AUpdateComment = false, bool AAllBitmaps = true);
    bool WritePendingBitmaps(TZKZipWriter& AZip, bool AAll);
    void WriteReadyBitmaps();
    std::unique_ptr<QBuffer> EntryStream(const QString& AName);
    std::unique_ptr<QBuffer> StepStream(const TGUID& AID);
    std::unique_ptr<QBuffer> ScreenDiffStream(const TGUID& AID);
    QByteArray ManifestComment() const;
    void FinalizeStore();

    QString FStorePath;
    TZipMode FZipMode;
    std::unique_ptr<TZKSupSessionManifest> FManifest;
    QTimer* FHeartBeat = nullptr;
    QTimer* FBitmapPoll = nullptr;
    std::deque<TPendingBitmap> FPending;
    std::unique_ptr<QFile> FReadFile;
    std::unique_ptr<TZKZipReader> FReader;
};

// Registers the persistable classes of the session for reading; harmless when repeated.
void ZKRegisterSessionClasses();
