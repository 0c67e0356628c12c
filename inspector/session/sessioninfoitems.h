#pragma once
// The five information items of a support session: operating system, build, application,
// standard folders and time zone. Each collects its values from the running system when made
// online, and writes and reads itself as one JSON record of the session store.

#include "inspector/session/sessionsteps.h"

#include <QBuffer>
#include <QDateTime>
#include <QTimeZone>

class TZKSSessionInfoBase : public TZKSPersistent {
    Q_OBJECT
public:
    TZKSSessionInfoBase() = default;

    virtual void CollectInfo() = 0;
    // The item's entry name in the store ("osinfo.json", ...).
    virtual QString InfoFileName() const = 0;

    bool Reloaded() const { return FReloaded; }
    bool Saved() const { return FSaved; }

    // Clears the stream, writes the item's JSON, rewinds; Saved tells whether it worked.
    void WriteInfo(QBuffer& AStream);
    // Rewinds and reads the item's JSON; Reloaded tells whether it worked. Never raises.
    void ReadInfo(QIODevice& AStream);

private:
    bool FReloaded = false;
    bool FSaved = false;
};

class TZKSSessionAppOSInfo : public TZKSSessionInfoBase {
    Q_OBJECT
    Q_PROPERTY(QString Architecture MEMBER FArchitecture)
    Q_PROPERTY(QString Platform MEMBER FPlatform)
    Q_PROPERTY(int Build MEMBER FBuild)
    Q_PROPERTY(int Major MEMBER FMajor)
    Q_PROPERTY(int Minor MEMBER FMinor)
    Q_PROPERTY(QString Name MEMBER FName)
    Q_PROPERTY(int ServicePackMajor MEMBER FServicePackMajor)
    Q_PROPERTY(int ServicePackMinor MEMBER FServicePackMinor)
public:
    explicit TZKSSessionAppOSInfo(bool Online = false);
    void CollectInfo() override;
    QString InfoFileName() const override { return QStringLiteral("osinfo.json"); }

    // "X86", "X64", "Arm32", "Arm64" for Qt's architecture names, else "Unknown Architecture".
    static QString ArchitectureText(const QString& AQtArchitecture);

    QString FArchitecture;
    QString FPlatform;
    int FBuild = 0;
    int FMajor = 0;
    int FMinor = 0;
    QString FName;
    int FServicePackMajor = 0;
    int FServicePackMinor = 0;
};

class TZKSSessionAppBuildInfo : public TZKSSessionInfoBase {
    Q_OBJECT
    Q_PROPERTY(QString CompilerVer MEMBER FCompilerVer)
    Q_PROPERTY(TStrings* SysDefined READ SysDefined)
    Q_PROPERTY(TStrings* CompileDefined READ CompileDefined)
    Q_PROPERTY(TStrings* CompileOptions READ CompileOptions)
public:
    explicit TZKSSessionAppBuildInfo(bool Online = false);
    ~TZKSSessionAppBuildInfo() override;
    void CollectInfo() override;
    QString InfoFileName() const override { return QStringLiteral("buildinfo.json"); }

    TStrings* SysDefined() const { return FSysDefined; }
    TStrings* CompileDefined() const { return FCompileDefined; }
    TStrings* CompileOptions() const { return FCompileOptions; }

    QString FCompilerVer;

private:
    TStrings* FSysDefined;
    TStrings* FCompileDefined;
    TStrings* FCompileOptions;
};

class TZKSSessionAppInfo : public TZKSSessionInfoBase {
    Q_OBJECT
    Q_PROPERTY(QString AppPath MEMBER FAppPath)
    Q_PROPERTY(QString WorkDir MEMBER FWorkDir)
    Q_PROPERTY(QString AppName MEMBER FAppName)
public:
    explicit TZKSSessionAppInfo(bool Online = false);
    void CollectInfo() override;
    QString InfoFileName() const override { return QStringLiteral("appinfo.json"); }

    QString AppPath() const { return FAppPath; }
    void SetAppPath(const QString& A) { FAppPath = A; }
    QString WorkDir() const { return FWorkDir; }
    void SetWorkDir(const QString& A) { FWorkDir = A; }
    QString AppName() const { return FAppName; }
    void SetAppName(const QString& A) { FAppName = A; }

    QString FAppPath;
    QString FWorkDir;
    QString FAppName;
};

// The system's temporary folder (QDir::tempPath(), which honours TMPDIR), or "/tmp" when that is
// empty or not an existing folder: never the root.
QString ZKSystemTempPath();

class TZKSSessionAppPathInfo : public TZKSSessionInfoBase {
    Q_OBJECT
    Q_PROPERTY(QString HomePath MEMBER FHomePath)
    Q_PROPERTY(QString TempPath MEMBER FTempPath)
    Q_PROPERTY(QString CachePath MEMBER FCachePath)
    Q_PROPERTY(QString DocumentsPath MEMBER FDocumentsPath)
    Q_PROPERTY(QString DownloadsPath MEMBER FDownloadsPath)
    Q_PROPERTY(QString LibraryPath MEMBER FLibraryPath)
    Q_PROPERTY(QString SharedDocumentsPath MEMBER FSharedDocumentsPath)
    Q_PROPERTY(QString SharedDownloadsPath MEMBER FSharedDownloadsPath)
    Q_PROPERTY(QString PublicPath MEMBER FPublicPath)
public:
    explicit TZKSSessionAppPathInfo(bool Online = false);
    void CollectInfo() override;
    QString InfoFileName() const override { return QStringLiteral("pathinfo.json"); }

    QString FHomePath;
    QString FTempPath;
    QString FCachePath;
    QString FDocumentsPath;
    QString FDownloadsPath;
    QString FLibraryPath;
    QString FSharedDocumentsPath;
    QString FSharedDownloadsPath;
    QString FPublicPath;
};

class TZKSSessionAppTimeInfo : public TZKSSessionInfoBase {
    Q_OBJECT
    Q_PROPERTY(QString TZAbbreviation MEMBER FAbbreviation)
    Q_PROPERTY(QString TZUtcOffset MEMBER FUtcOffset)
    Q_PROPERTY(QString TZID MEMBER FID)
    Q_PROPERTY(QString TZDisplayName MEMBER FDisplayName)
    Q_PROPERTY(bool TZHasDST MEMBER FHasDst)
    Q_PROPERTY(bool TZIsStandard MEMBER FIsStandard)
    Q_PROPERTY(bool TZIsAmbiguous MEMBER FIsAmbiguous)
    Q_PROPERTY(bool TZIsDaylight MEMBER FIsDaylight)
    Q_PROPERTY(bool TZIsInvalid MEMBER FIsInvalid)
    Q_PROPERTY(QString ISO8601True MEMBER FISO8601True)
    Q_PROPERTY(QString ISO8601False MEMBER FISO8601False)
public:
    explicit TZKSSessionAppTimeInfo(bool Online = false);
    // The system zone at the local clock's now.
    void CollectInfo() override;
    QString InfoFileName() const override { return QStringLiteral("timeinfo.json"); }

    // Fills the item for a zone and a local wall-clock time (date and time as read on the
    // zone's clock, which may fall in a skipped or a repeated hour).
    void CollectInfoAt(const QTimeZone& AZone, const QDate& ADate, const QTime& ATime);

    enum class TLocalTimeType { Standard, Daylight, Ambiguous, Invalid };
    static TLocalTimeType LocalTimeType(const QTimeZone& AZone, const QDate& ADate, const QTime& ATime);

    QString FAbbreviation;
    QString FUtcOffset;
    QString FID;
    QString FDisplayName;
    bool FHasDst = false;
    bool FIsStandard = false;
    bool FIsAmbiguous = false;
    bool FIsDaylight = false;
    bool FIsInvalid = false;
    QString FISO8601True;
    QString FISO8601False;
};
