#pragma once
// The session store: a zip archive that holds a support session. Written while the session
// runs, one entry appended per step, bitmap, information item and stream, so that the file is a
// complete archive after every operation; finished with "manifest.json" and renamed from
// ".vamoinsp" to ".vamosess" when the store is destroyed; opened again for reading.
//
// A writing store holds its file open and locked for its whole life. A write that fails (a full
// disk) leaves the file with every entry written before; the failure is reported once through
// WriteStatusChanged, the entry is kept in memory and written, in its turn, by the next
// operation, the heartbeat or the finish. A store that cannot be finished says so on standard
// error and stays unfinished, for recovery.

#include "inspector/session/sessioninfoitems.h"
#include "inspector/session/sessionlimits.h"
#include "inspector/session/zkzip.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QSet>

#include <deque>
#include <future>
#include <memory>

class QThreadPool;
class QTimer;
class TZKStepDiffAnalysis;

// Entry "sessioninfo.json".
class TZKSupSessionInfo : public TZKSPersistent {
    Q_OBJECT
    Q_CLASSINFO("DateTimeProperties", "StartTime")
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
    Q_CLASSINFO("DateTimeProperties", "StartTime,EndTime")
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

    // A store for writing: creates the file with its "sessioninfo.json" and starts the heartbeat.
    // The file is never created over another: when AStorePath exists, the first free name that
    // inserts "-2", "-3", ... before the extension is used (StorePath tells). Raises when the
    // file cannot be created; a "sessioninfo.json" that does not fit is kept to be written later
    // (WriteError tells).
    TZKSupSessionStore(const QString& AStorePath, const QString& AApplicationName);
    // A finished store opened for reading; raises when it is no readable archive or has no
    // readable "manifest.json".
    explicit TZKSupSessionStore(const QString& AStorePath);
    // A store opened for reading within AOptions' limits; with Recover, an unfinished or damaged
    // one is read from what it holds (Recovered, RecoveryNotes). Raises with a message that says
    // what is wrong with the file when it cannot be read at all or exceeds a limit as a whole.
    TZKSupSessionStore(const QString& AStorePath, const TZKSReadOptions& AOptions);
    // Finalises a writing store whose path ends in ".vamoinsp" and releases the archive.
    ~TZKSupSessionStore() override;

    QString StorePath() const { return FStorePath; }
    TZipMode ZipMode() const { return FZipMode; }
    TZKSupSessionManifest* Manifest() const { return FManifest.get(); }
    // The current write failure ("cannot write ... : <system's reason>"); empty while writing works.
    QString WriteError() const { return FWriteError; }
    // Bytes handed to the file system by this store.
    qint64 BytesWritten() const;
    // Entries whose write failed and that wait to be written again (steps, pictures, items).
    int UnwrittenCount() const { return static_cast<int>(FUnwritten.size()); }

    // Reading: the manifest was rebuilt from the entries (the file had none, or its end was damaged).
    bool Recovered() const { return FRecovered; }
    // What recovering left out (a torn last entry, a step listed but not there), one line each.
    const QStringList& RecoveryNotes() const { return FRecoveryNotes; }
    // Reading: what could not be read or was refused since the store was opened (a step that
    // does not read, a picture beyond the limits), one line each.
    const QStringList& ReadProblems() const { return FReadProblems; }
    // Also logged unless ALog is false (the line was logged already).
    void AddReadProblem(const QString& AProblem, bool ALog = true);
    const TZKSReadLimits& Limits() const { return FReadOptions.Limits; }
    // Bytes inflated from the file so far (each entry counted once).
    qint64 InflatedBytes() const { return FInflated; }
    // A reading store's archive; raises for a writing store.
    TZKZipReader& Reader();
    // The entry's bytes within AMaxSize and the file's total; raises EZipException.
    QByteArray ReadEntryBounded(const QString& AName, qint64 AMaxSize);

    // The writing operations raise the archive layer's error when the file cannot be written;
    // the file then still holds every entry written before, and the next operation tries again.
    void AddInfoItem(TZKSSessionInfoBase* AInfoItem);
    void AddStep(TZKSSessionStepBase* AStepLog);
    void AddStepBitmap(TZKSSessionStepBase* AStepBitmap) { AddStep(AStepBitmap); }
    // Takes the bitmap; it is encoded as PNG on a worker thread and written, with the manifest
    // comment, as soon as it is ready or before the next entry, whichever comes first, so entries
    // keep their order. A bitmap that cannot be encoded or written is reported and left out of
    // the file (GetBitmap still answers one that was encoded); this never raises for it.
    void AddBitmap(const TGUID& AID, std::unique_ptr<QImage> ABitmap);
    // Stores AID as a copy of the bitmap stored as ASourceID, whose pixels the caller found equal
    // to ABitmap's: the source's PNG is written again under AID's entry, without encoding. When
    // the store has no such source, ABitmap is encoded as by AddBitmap; raises when it has no
    // pixels either.
    void AddBitmapCopy(const TGUID& AID, const TGUID& ASourceID, std::unique_ptr<QImage> ABitmap);
    // Whether AddBitmapCopy of ASourceID can do without pixels: the source is being encoded, kept
    // after a failed write, or in the file.
    bool CanCopyBitmap(const TGUID& ASourceID);
    // Writes every bitmap still being encoded (waits for them). Never raises.
    void FlushBitmaps();
    int PendingBitmapCount() const { return static_cast<int>(FPending.size()); }
    // Pixels of the bitmaps handed over and not yet encoded are held until they are; past this
    // many bytes (or 16 bitmaps) the next bitmap waits for the oldest to be written.
    static constexpr qint64 MaxPendingPixelBytes = 32LL * 1024 * 1024;
    void AddInfoStream(TZKSSessionInfoStreamHeader* AStreamHeader, QIODevice& AStream);

    // A new bitmap; an empty one (and a log line) when the store has none or it does not decode.
    // A bitmap still being encoded is waited for alone; it is decoded from its PNG.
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

    // Closes a reading store's archive; a writing store keeps its file open and locked.
    void ReleaseZip();
    // Later operations use AStorePath; a writing store releases its file unfinished and appends
    // to the archive at AStorePath from the next write on.
    void ResetZip(const QString& AStorePath);

    bool EntryExists(const QString& AName);
    // Keeps the end time current in the archive comment; errors are swallowed.
    void HeartBeat();
    void WriteManifestComment();
    bool HeartBeatActive() const;

    static QString StepEntryName(const TGUID& AID, QChar ASeparator = QLatin1Char('/'));
    static QString BitmapEntryName(const TGUID& AID, QChar ASeparator = QLatin1Char('/'));
    static QString ScreenDiffEntryName(const TGUID& AID);
    // The path with ".vamoinsp" at the end of its file name replaced by ".vamosess".
    static QString FinishedPath(const QString& AStorePath);

Q_SIGNALS:
    // Writing failed (AError says what and why) or works again (AError empty); emitted once per change.
    void WriteStatusChanged(const QString& AError);

private:
    // An entry whose write failed, kept to be written before the next entry, at the heartbeat or
    // at the finish; listed in the manifest once written.
    struct TUnwrittenEntry {
        enum TKind { ueInfo, ueStep, ueStream, ueBitmap };
        TKind Kind = ueInfo;
        QString Name;
        TZKZipData Data;
        TGUID ID = {};       // of a step or bitmap
        QString Class = {};  // of a step
    };
    // What may wait in memory for a disk with room again; entries beyond are left out (logged).
    static constexpr qint64 MaxUnwrittenBytes = 64LL * 1024 * 1024;

    // A bitmap's PNG and its entry content, made on a worker thread.
    struct TEncodedBitmap {
        QByteArray Png;
        TZKZipData Entry;
    };
    struct TPendingBitmap {
        TGUID ID;
        std::shared_future<TEncodedBitmap> Encoded;
        qint64 PixelBytes = 0;  // held until encoded; 0 for a copy
    };

    TZKZipReader& OpenRead();
    // The writing store's file, opened again after ResetZip; raises (and reports) when it cannot be.
    TZKZipStoreFile& WritableFile();
    // Runs AWrite on the file and reports the outcome; the error is raised again.
    template <class F> void WriteFile(F AWrite);
    void ReportFailure(const QString& AError);
    // Writes AEntry after the entries kept before it; when that fails it is kept too and the
    // error raised.
    void WriteInTurn(TUnwrittenEntry AEntry);
    // Writes one entry and lists it in the manifest; raises.
    void WriteEntry(const TUnwrittenEntry& AEntry);
    // Writes the kept entries, oldest first; raises the error of the first that fails again.
    void WriteUnwritten();
    void Keep(TUnwrittenEntry AEntry);
    void ReportSuccess();
    // Writes the waiting bitmaps (all, or only those ready and in order when AAll is false),
    // then the manifest comment when bitmaps went in. Never raises.
    void WritePendingBitmaps(bool AAll);
    void WriteReadyBitmaps();
    // Writes the oldest waiting bitmap, waiting for its encoding. Never raises.
    void WriteNextBitmap();
    void QueueBitmap(const TGUID& AID, std::shared_future<TEncodedBitmap> AEncoded, qint64 APixelBytes);
    std::shared_future<TEncodedBitmap> EncodeAside(std::unique_ptr<QImage> ABitmap, const TGUID& AID);
    std::shared_future<TEncodedBitmap> CompressAside(const QByteArray& APng);
    static std::unique_ptr<QImage> DecodeBitmap(const QByteArray& APng, const QString& AName);
    // Reading: refuses (and reports) a picture beyond the limits before decoding it.
    std::unique_ptr<QImage> DecodeBoundedBitmap(const QByteArray& APng, const QString& AName);
    bool HasEntry(const QString& AName);
    // ARecord: a JSON record, read within the record bound.
    QByteArray EntryBytes(const QString& AName, bool ARecord = false);
    std::unique_ptr<QBuffer> EntryStream(const QString& AName, bool ARecord = false);
    std::unique_ptr<QBuffer> StepStream(const TGUID& AID);
    std::unique_ptr<QBuffer> ScreenDiffStream(const TGUID& AID);
    // The manifest's JSON, cut to what a zip comment holds. The step list's text is kept and only
    // the steps added since are written (steps are only ever added).
    QByteArray ManifestComment() const;
    mutable QString FStepInfosJson;
    mutable int FStepInfosJsonCount = 0;
    void FinalizeStore();

    QString FStorePath;
    TZipMode FZipMode;
    std::unique_ptr<TZKSupSessionManifest> FManifest;
    QTimer* FHeartBeat = nullptr;
    QTimer* FBitmapPoll = nullptr;
    std::deque<TPendingBitmap> FPending;
    qint64 FPendingPixelBytes = 0;
    // The store's own encoding threads, one per core: waiting for a bitmap never waits for work
    // the host queued on the global pool.
    std::unique_ptr<QThreadPool> FEncoders;
    // PNGs of bitmaps that were encoded but could not be written, by GUID text.
    QHash<QString, QByteArray> FUnwrittenBitmaps;
    std::deque<TUnwrittenEntry> FUnwritten;
    qint64 FUnwrittenBytes = 0;
    std::unique_ptr<QFile> FReadFile;
    std::unique_ptr<TZKZipReader> FReader;
    std::unique_ptr<TZKZipStoreFile> FFile;
    qint64 FBytesWrittenBefore = 0;  // by files released through ResetZip
    QString FWriteError;
    TZKSReadOptions FReadOptions;
    bool FRecovered = false;
    QStringList FRecoveryNotes;
    QStringList FReadProblems;
    qint64 FInflated = 0;
    QString FStepError;  // why the last step did not read
    QSet<qint64> FChargedEntries;  // local offsets of the entries counted in FInflated
};

// Registers the persistable classes of the session for reading; harmless when repeated.
void ZKRegisterSessionClasses();
