#pragma once
// The support session: the steps of what happened while the inspector was open, a bounded cache
// of screenshots, the five information items and the session store they are written to.
// Recording never fails its callers: a store that cannot be created or written leaves the
// session working in memory, and the failure is said once (RecordingError, RecordingStatusChanged).

#include "inspector/session/sessionstore.h"
#include "inspector/session/stepdiffanalysis.h"

#include <QHash>
#include <QThreadPool>

#include <future>
#include <list>

class TZKSSession : public TZKSPersistent {
    Q_OBJECT
    Q_PROPERTY(double StartTime READ StartTime)
    Q_PROPERTY(double EndTime READ EndTime)
    Q_PROPERTY(TObjectList* Steps READ Steps)
    Q_PROPERTY(QString ApplicationName READ ApplicationName)
    Q_PROPERTY(TZKSSessionAppOSInfo* OSInfo READ OSInfo)
    Q_PROPERTY(TZKSSessionAppBuildInfo* BuildInfo READ BuildInfo)
    Q_PROPERTY(TZKSSessionAppInfo* AppInfo READ AppInfo)
    Q_PROPERTY(TZKSSessionAppPathInfo* PathInfo READ PathInfo)
    Q_PROPERTY(TZKSSessionAppTimeInfo* TimeInfo READ TimeInfo)
public:
    // A new recording session with a new store in SupportSessionDir. When the folder is refused
    // or the store cannot be created, the session works in memory only: Recording() is false and
    // RecordingError() says why (also logged once).
    explicit TZKSSession(const QString& AApplicationName);
    // A session re-created from a finished store; empty and without a store when no file exists
    // at the path. Restore has no effect.
    TZKSSession(const QString& AStorePath, bool Restore);
    // A session re-created from a store opened for reading (with its own limits and recovery).
    explicit TZKSSession(std::unique_ptr<TZKSupSessionStore> AStore);
    // Finalises the store, then frees the steps, the caches and the items.
    ~TZKSSession() override;
    // A new recording session recovers the unfinished stores earlier runs of the application left
    // in its folder on a thread of its own, while it records: this waits until that is done.
    void WaitForOrphanRecovery();
    // Finishes the store now (manifest written, file renamed) rather than with the session, for
    // a host that ends without freeing the inspector; steps after it are kept in memory only.
    void Finish();

    TDateTime StartTime() const { return FStartTime; }
    TDateTime EndTime() const { return FEndTime; }
    TObjectList* Steps() const { return FSteps.get(); }
    int StepCount() const { return FSteps->Count(); }
    TZKSSessionStepBase* Step(int AIndex) const { return FSteps->ItemAs<TZKSSessionStepBase>(AIndex); }
    QString ApplicationName() const { return FApplicationName; }
    QString SessionPath() const { return FStorePath; }
    TZKSupSessionStore* SessionStore() const { return FSessionStore.get(); }

    TZKSSessionAppOSInfo* OSInfo() const { return FOSInfo.get(); }
    TZKSSessionAppBuildInfo* BuildInfo() const { return FBuildInfo.get(); }
    TZKSSessionAppInfo* AppInfo() const { return FAppInfo.get(); }
    TZKSSessionAppPathInfo* PathInfo() const { return FPathInfo.get(); }
    TZKSSessionAppTimeInfo* TimeInfo() const { return FTimeInfo.get(); }

    // True while the session's store is written: it was created and its last write succeeded.
    bool Recording() const { return FRecordingSession && FSessionStore && FRecordingError.isEmpty(); }
    // Why the session is not recorded, as a sentence with the file or folder and the system's
    // reason; empty while recording works.
    QString RecordingError() const { return FRecordingError; }

    // Appends and stores the step; the session owns it from then on. Raises "not a step" for
    // nullptr. A recording session keeps the step when the store cannot write it and reports that
    // (RecordingStatusChanged); a re-created session raises, its store being open for reading only.
    void StepAdd(TZKSSessionStepBase* AStep);
    void AddStep(const QString& AStepMessage, bool ASysGenerated);
    void AddBookmark(TZKSSessionBookmark* ABookmark);
    // A screenshot step and its bitmap; the bitmap is given away.
    void AddScreenShot(const QString& AScreenName, std::unique_ptr<QImage> ABitmap, bool ASysGenerated,
                       const QString& AMsg);
    // Caches a copy and stores the bitmap under the GUID; the bitmap is given away.
    void AddBitmap(std::unique_ptr<QImage> ABitmap, const TGUID& AGuid);
    // The same for a bitmap whose pixels the caller found equal to those of the bitmap stored
    // under ASameAs: the store writes that one's PNG again under AGuid instead of encoding, and
    // the cache shares that one's pixels (ABitmap is kept only when the store must encode it).
    void AddBitmapCopy(std::unique_ptr<QImage> ABitmap, const TGUID& AGuid, const TGUID& ASameAs);
    // The same without the pixels, for a caller that knows them to be ASameAs's without having
    // them: true when the copy was stored; false, and nothing stored, when the session would
    // need the pixels (ASameAs is not stored, being stored or kept).
    bool AddBitmapSameAs(const TGUID& AGuid, const TGUID& ASameAs);
    // True when stored; false (and nothing written) when the header's stream is stored already.
    // The caller keeps the stream. A stream the store cannot write is kept in memory.
    bool AddInfoStream(QIODevice& AStream, TZKSSessionInfoStreamHeader* AStreamHeader);
    void SaveAppInfo();
    // The bitmap of the GUID, owned by the session, never nullptr (an empty image for a GUID
    // neither the cache nor the store knows). The cache keeps the bitmaps used last (at most
    // BitmapCacheBytes of pixels, BitmapCacheCount bitmaps, and always the last two); the others
    // are read back from the store and decoded when asked for. The pointer stays valid until the
    // next BitmapByGuid, AddBitmap, AddBitmapCopy or AddScreenShot: copy the image (QImage
    // copies share their pixels) to keep it longer. Repeated calls for a GUID give the same
    // object while it stays cached.
    QImage* BitmapByGuid(const TGUID& AGuid);
    // The cache's bound: a few screenshots of a large form, enough for the step detail's before
    // and after pictures and the screenshot just taken; each 1024x780 screenshot is 3.2 MB.
    static constexpr qint64 BitmapCacheBytes = 16LL * 1024 * 1024;
    static constexpr int BitmapCacheCount = 64;
    // Bitmaps in the cache now, and their pixel bytes.
    int CachedBitmapCount() const { return static_cast<int>(FBMC.size()); }
    qint64 CachedBitmapBytes() const { return FBMCBytes; }
    // True and a new stream positioned at 0; raises ESessionInfoStreamNotFound when absent.
    bool InfoStreamByHeader(TZKSSessionInfoStreamHeader* AStreamHeader, std::unique_ptr<QBuffer>& AStream);
    // True and the step's analysis, owned by the session; false when the store has none.
    bool StepDiffAnalysis(const TGUID& AStepGuid, TZKStepDiffAnalysis*& AStepDiffAnalysis);

    void StoreImport(const QString& AFileName);
    void ImportFromStore();
    void StoreRelease();
    void StoreReset(const QString& AFileName);

    // <temp>/VAMO (temp: ZKSystemTempPath, "/tmp" when the system's is unusable), created
    // owner-only when missing; raises when it is a symbolic link, no folder, or owned by another user.
    static QString SupportSessionDir();
    // SupportSessionDir/<application>, created and checked the same way.
    QString SupportSessionTempDir() const;
    static void RegisterJSONDependency() { ZKRegisterSessionClasses(); }

    // Creates the folder owner-only (parents as needed) or checks the one there: a symbolic
    // link, a non-folder or another user's folder is refused; group and other access is removed.
    static void EnsurePrivateFolder(const QString& APath);
    // The application name as one file-name part: separators and NUL replaced by "_".
    static QString FileNamePart(const QString& AName);

Q_SIGNALS:
    // Recording failed (AText: "Session recording failed: " + what and why) or works again
    // (AText: "Session recording resumed"); once per change. A store that cannot be created at
    // the start is not signalled (nobody can be connected yet): RecordingError() tells.
    void RecordingStatusChanged(const QString& AText);

private:
    void CreateContainers(bool AOnline);
    void CreateInfoItems(bool AOnline);
    void CreateStore();
    void RecoverOrphans();
    QString StorePathName() const;
    void SaveInfoItems();
    QImage* CacheBitmap(const QImage& ABitmap, const TGUID& AGuid);
    QImage* CachedBitmap(const QString& AName);
    void StoreBitmap(std::unique_ptr<QImage> ABitmap, const TGUID& AGuid, const TGUID* ASameAs);
    void RestoreStep(TZKSupSessionStepInfo* AStepInfo);
    void StoreWriteStatus(const QString& AError);
    void RecordingFailed(const QString& AError);

    TDateTime FStartTime = 0;
    TDateTime FEndTime = 0;
    std::unique_ptr<TObjectList> FSteps;
    // The bitmap cache, most recently used first, with an index by GUID text.
    struct TCachedBitmap {
        QString Name;
        std::unique_ptr<QImage> Image;
    };
    std::list<TCachedBitmap> FBMC;
    QHash<QString, std::list<TCachedBitmap>::iterator> FBMCIndex;
    qint64 FBMCBytes = 0;
    std::map<QString, std::unique_ptr<TZKStepDiffAnalysis>> FStepDiffAnalysis;
    QString FApplicationName;
    QString FStorePath;
    std::unique_ptr<TZKSSessionAppOSInfo> FOSInfo;
    std::unique_ptr<TZKSSessionAppPathInfo> FPathInfo;
    std::unique_ptr<TZKSSessionAppBuildInfo> FBuildInfo;
    std::unique_ptr<TZKSSessionAppInfo> FAppInfo;
    std::unique_ptr<TZKSSessionAppTimeInfo> FTimeInfo;
    std::unique_ptr<TZKSupSessionStore> FSessionStore;
    bool FRecordingSession = false;
    QString FRecordingError;
    // Streams the store could not write, by entry name.
    QHash<QString, QByteArray> FUnstoredStreams;
    // PNGs of the bitmaps of a session without a store, encoded aside, by GUID text.
    QHash<QString, std::shared_future<QByteArray>> FUnstoredBitmaps;
    std::unique_ptr<QThreadPool> FEncoders;
    std::future<void> FOrphanRecovery;
};
