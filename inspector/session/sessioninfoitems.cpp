/*
 * Gathers the five information items a support session records: operating system, build,
 * application, standard folders and time zone. Each item's constructor fills its fields with
 * CollectInfo only when Online is true; otherwise the fields keep their defaults until ReadInfo
 * loads them from a stored JSON stream. WriteInfo and ReadInfo are shared by all items and turn an
 * item into UTF-8 JSON and back. The time-zone item does the subtle work: it resolves a local
 * wall-clock reading to a UTC instant, so that skipped and repeated daylight-saving hours still
 * give one set of facts.
 */
#include "inspector/session/sessioninfoitems.h"

#include "platform/rtl/persistence.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>

// ---------------------------------------------------------------- base

void TZKSSessionInfoBase::WriteInfo(QBuffer& AStream)
{
    // The buffer is closed before setData because QBuffer ignores setData while it is open, which
    // would leave the old bytes under the new JSON. It is then reopened empty, written and rewound
    // to 0 so the caller reads from the start. FSaved is true only when no std::exception escaped.
    try {
        if (AStream.isOpen())
            AStream.close();
        AStream.setData(QByteArray());
        AStream.open(QIODevice::ReadWrite);
        AStream.write(ToJSON().toUtf8());
        AStream.seek(0);
        FSaved = true;
    } catch (const std::exception&) {
        FSaved = false;
    }
}

// The stream is rewound first, so its position from an earlier write does not matter. A failed
// load shows only in FReloaded: FSaved is set true either way.
void TZKSSessionInfoBase::ReadInfo(QIODevice& AStream)
{
    try {
        AStream.seek(0);
        LoadFromJSONStream(AStream);
        FReloaded = true;
    } catch (const std::exception&) {
        FReloaded = false;
    }
    FSaved = true;
}

// ---------------------------------------------------------------- operating system

TZKSSessionAppOSInfo::TZKSSessionAppOSInfo(bool Online)
{
    if (Online)
        CollectInfo();
}

// Only the four Qt architecture names listed are mapped; any other name, such as "mips", gives
// "Unknown Architecture".
QString TZKSSessionAppOSInfo::ArchitectureText(const QString& AQtArchitecture)
{
    if (AQtArchitecture == QLatin1String("i386"))
        return QStringLiteral("X86");
    if (AQtArchitecture == QLatin1String("x86_64"))
        return QStringLiteral("X64");
    if (AQtArchitecture == QLatin1String("arm"))
        return QStringLiteral("Arm32");
    if (AQtArchitecture == QLatin1String("arm64"))
        return QStringLiteral("Arm64");
    return QStringLiteral("Unknown Architecture");
}

void TZKSSessionAppOSInfo::CollectInfo()
{
    FArchitecture = ArchitectureText(QSysInfo::currentCpuArchitecture());
#if defined(Q_OS_WIN)
    FPlatform = QStringLiteral("Windows");
#elif defined(Q_OS_IOS)
    FPlatform = QStringLiteral("IOS");
#elif defined(Q_OS_MACOS)
    FPlatform = QStringLiteral("MacOS");
#elif defined(Q_OS_ANDROID)
    FPlatform = QStringLiteral("Android");
#elif defined(Q_OS_LINUX)
    FPlatform = QStringLiteral("Linux");
#else
    FPlatform = QStringLiteral("Unknow Platform");
#endif
    // Version numbers of the running kernel ("6.1.0-13-amd64": 6, 1, 0).
    const QStringList parts = QSysInfo::kernelVersion().split(QRegularExpression(QStringLiteral("[^0-9]+")));
    // Missing parts read as 0. For example, "5.15" gives major 5, minor 15 and build 0. A version
    // that starts with a non-digit yields an empty first part, which toInt also turns into 0.
    auto part = [&](int i) { return i < parts.size() ? parts.at(i).toInt() : 0; };
    FMajor = part(0);
    FMinor = part(1);
    FBuild = part(2);
    // The service-pack numbers are always 0 here; only the kernel version fills the other three
    // numbers.
    FServicePackMajor = 0;
    FServicePackMinor = 0;
    FName = QSysInfo::prettyProductName();
}

// ---------------------------------------------------------------- build

TZKSSessionAppBuildInfo::TZKSSessionAppBuildInfo(bool Online)
    : FSysDefined(new TStrings(this)), FCompileDefined(new TStrings(this)), FCompileOptions(new TStrings(this))
{
    if (Online)
        CollectInfo();
}

TZKSSessionAppBuildInfo::~TZKSSessionAppBuildInfo()
{
    FreeAndNil(FSysDefined);
    FreeAndNil(FCompileDefined);
    FreeAndNil(FCompileOptions);
}

void TZKSSessionAppBuildInfo::CollectInfo()
{
#if defined(__clang__)
    // Clang is tested before GCC because clang also defines __GNUC__, and testing GCC first would
    // report clang's GCC-compatibility version instead of its own.
    FCompilerVer = QStringLiteral("%1.%2.%3").arg(__clang_major__).arg(__clang_minor__).arg(__clang_patchlevel__);
#elif defined(__GNUC__)
    FCompilerVer = QStringLiteral("%1.%2.%3").arg(__GNUC__).arg(__GNUC_MINOR__).arg(__GNUC_PATCHLEVEL__);
#else
    FCompilerVer = QStringLiteral("0");
#endif

    // At most one CPU symbol is added, because the architecture tests form a single #if chain.
    QStringList sys;
#ifdef NDEBUG
    sys << QStringLiteral("RELEASE");
#else
    sys << QStringLiteral("DEBUG");
#endif
#if defined(Q_OS_LINUX)
    sys << QStringLiteral("LINUX");
#endif
#if defined(Q_OS_UNIX)
    sys << QStringLiteral("POSIX");
#endif
#if defined(__x86_64__)
    sys << QStringLiteral("CPUX64");
#elif defined(__i386__)
    sys << QStringLiteral("CPUX86");
#elif defined(__aarch64__)
    sys << QStringLiteral("CPUARM64");
#elif defined(__arm__)
    sys << QStringLiteral("CPUARM32");
#endif
    FSysDefined->SetList(sys);

    QStringList own;
#ifdef KESTRIN_PROJECT_DEFINED
    own << QStringLiteral("KESTRIN_PROJECT_DEFINED");
#endif
#ifdef QT_NO_KEYWORDS_FOR_SLOTS
    own << QStringLiteral("QT_NO_KEYWORDS_FOR_SLOTS");
#endif
    FCompileDefined->SetList(own);

    // Every option gets exactly one entry, marked "+" or "-", so the list always holds six lines
    // whatever the build.
    QStringList opts;
#ifdef __OPTIMIZE__
    opts << QStringLiteral("O+ : Optimization");
#else
    opts << QStringLiteral("O- : Optimization");
#endif
#ifdef NDEBUG
    opts << QStringLiteral("C- : Assertions");
#else
    opts << QStringLiteral("C+ : Assertions");
#endif
#if defined(__cpp_exceptions) || defined(__EXCEPTIONS)
    opts << QStringLiteral("X+ : Exceptions");
#else
    opts << QStringLiteral("X- : Exceptions");
#endif
#if defined(__GXX_RTTI) || defined(__cpp_rtti)
    opts << QStringLiteral("R+ : Run-time type information");
#else
    opts << QStringLiteral("R- : Run-time type information");
#endif
#if defined(__PIC__)
    opts << QStringLiteral("P+ : Position-independent code");
#else
    opts << QStringLiteral("P- : Position-independent code");
#endif
#if defined(__SANITIZE_ADDRESS__)
    opts << QStringLiteral("S+ : Address sanitizer");
#else
    opts << QStringLiteral("S- : Address sanitizer");
#endif
    FCompileOptions->SetList(opts);
}

// ---------------------------------------------------------------- application

TZKSSessionAppInfo::TZKSSessionAppInfo(bool Online)
{
    if (Online)
        CollectInfo();
}

void TZKSSessionAppInfo::CollectInfo()
{
    // The application name is never collected here; it is always "not set".
    FAppName = QStringLiteral("not set");
}

// ---------------------------------------------------------------- standard folders

QString ZKSystemTempPath()
{
    // An unusable TMPDIR makes tempPath() empty.
    const QString path = QDir::tempPath();
    // QDir::tempPath() is rejected both when it is empty and when it names something that is not a
    // folder; "/tmp" is used instead.
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return QStringLiteral("/tmp");
    return path;
}

TZKSSessionAppPathInfo::TZKSSessionAppPathInfo(bool Online)
{
    if (Online)
        CollectInfo();
}

void TZKSSessionAppPathInfo::CollectInfo()
{
    auto loc = [](QStandardPaths::StandardLocation L) { return QStandardPaths::writableLocation(L); };
    FHomePath = loc(QStandardPaths::HomeLocation);
    FTempPath = ZKSystemTempPath();
    FCachePath = loc(QStandardPaths::GenericCacheLocation);
    FDocumentsPath = loc(QStandardPaths::DocumentsLocation);
    FDownloadsPath = loc(QStandardPaths::DownloadLocation);
    // When the platform reports no download folder, the documents folder is used in its place.
    if (FDownloadsPath.isEmpty())
        FDownloadsPath = FDocumentsPath;
    // applicationDirPath needs a QCoreApplication instance, so the library path stays empty
    // without one. When set, it ends with "/".
    FLibraryPath = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() + QLatin1Char('/') : QString();
    // The folder the user shares with others, and the first system-wide data folder.
    FSharedDocumentsPath = loc(QStandardPaths::PublicShareLocation);
    // The shared downloads path always equals the shared documents path.
    FSharedDownloadsPath = FSharedDocumentsPath;
    FPublicPath.clear();
    // The public path is the first generic data location that is not the user's writable one. It
    // stays empty when there is no other location.
    const QString home = loc(QStandardPaths::GenericDataLocation);
    for (const QString& p : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        if (p != home) {
            FPublicPath = p;
            break;
        }
    }
}

// ---------------------------------------------------------------- time zone

TZKSSessionAppTimeInfo::TZKSSessionAppTimeInfo(bool Online)
{
    if (Online)
        CollectInfo();
}

namespace {

constexpr qint64 kMSecsPerDay = 86400000;

// The wall time is read as if it were UTC. Subtracting a zone offset in milliseconds from this
// number then gives a candidate UTC instant.
qint64 WallMSecs(const QDate& ADate, const QTime& ATime)
{
    return QDateTime(ADate, ATime, Qt::UTC).toMSecsSinceEpoch();
}

int OffsetAt(const QTimeZone& AZone, qint64 AUtcMSecs)
{
    return AZone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(AUtcMSecs, Qt::UTC));
}

// The instants whose local reading in the zone is the given wall time (none in a skipped hour,
// two in a repeated one), assuming at most one transition within a day either side.
QList<qint64> InstantsOf(const QTimeZone& AZone, qint64 AWall)
{
    // The offsets in force one day before and one day after are the only candidates. Example, a
    // zone going from +1h to +2h at 01:00 UTC: for 02:30 local, the candidate 01:30 UTC has offset
    // +2h rather than +1h, and 00:30 UTC has +1h rather than +2h, so no instant exists. Going back
    // from +2h to +1h at 01:00 UTC, both 00:30 UTC and 01:30 UTC match, so there are two instants.
    QList<int> offsets{OffsetAt(AZone, AWall - kMSecsPerDay), OffsetAt(AZone, AWall + kMSecsPerDay)};
    // With equal offsets there is one candidate, so a time with no transition nearby yields
    // exactly one instant.
    if (offsets.at(0) == offsets.at(1))
        offsets.removeLast();
    QList<qint64> result;
    for (int o : offsets) {
        const qint64 t = AWall - qint64(o) * 1000;
        if (OffsetAt(AZone, t) == o)
            result.append(t);
    }
    // Sorting puts the earlier of two instants first, which later code relies on.
    std::sort(result.begin(), result.end());
    return result;
}

QString TwoDigits(int AValue)
{
    return QStringLiteral("%1").arg(AValue, 2, 10, QLatin1Char('0'));
}

}  // namespace

TZKSSessionAppTimeInfo::TLocalTimeType TZKSSessionAppTimeInfo::LocalTimeType(const QTimeZone& AZone, const QDate& ADate,
                                                                             const QTime& ATime)
{
    // No instant means the wall time falls in a skipped hour (Invalid). Two instants mean it falls
    // in a repeated hour (Ambiguous). One instant is Daylight or Standard, decided by the zone at
    // that instant.
    const QList<qint64> instants = InstantsOf(AZone, WallMSecs(ADate, ATime));
    if (instants.isEmpty())
        return TLocalTimeType::Invalid;
    if (instants.size() > 1)
        return TLocalTimeType::Ambiguous;
    return AZone.isDaylightTime(QDateTime::fromMSecsSinceEpoch(instants.first(), Qt::UTC)) ? TLocalTimeType::Daylight
                                                                                                   : TLocalTimeType::Standard;
}

void TZKSSessionAppTimeInfo::CollectInfo()
{
    const QDateTime now = QDateTime::currentDateTime();
    CollectInfoAt(QTimeZone::systemTimeZone(), now.date(), now.time());
}

void TZKSSessionAppTimeInfo::CollectInfoAt(const QTimeZone& AZone, const QDate& ADate, const QTime& ATime)
{
    const qint64 wall = WallMSecs(ADate, ATime);
    const QList<qint64> instants = InstantsOf(AZone, wall);
    // Exactly one of the four flags ends up true. LocalTimeType computes the instants again from
    // the same inputs, so they agree with the list above.
    const TLocalTimeType type = LocalTimeType(AZone, ADate, ATime);
    FIsStandard = type == TLocalTimeType::Standard;
    FIsDaylight = type == TLocalTimeType::Daylight;
    FIsAmbiguous = type == TLocalTimeType::Ambiguous;
    FIsInvalid = type == TLocalTimeType::Invalid;

    // The instant the facts are taken at: the only one, the standard-time one of a repeated
    // hour, or for a skipped hour the reading with the offset in force after the gap, which
    // lands before it.
    qint64 at = wall - qint64(OffsetAt(AZone, wall + kMSecsPerDay)) * 1000;
    if (instants.size() == 1)
        at = instants.first();
    else if (instants.size() > 1) {
        // In a repeated hour the later instant is taken first, then replaced by any instant that
        // is not in daylight time. In the fall-back example above, 01:30 UTC (standard, +1h) is
        // chosen over 00:30 UTC.
        at = instants.last();
        for (qint64 t : instants)
            if (!AZone.isDaylightTime(QDateTime::fromMSecsSinceEpoch(t, Qt::UTC)))
                at = t;
    }
    const QDateTime instant = QDateTime::fromMSecsSinceEpoch(at, Qt::UTC);
    const int offset = AZone.offsetFromUtc(instant);

    FID = QString::fromUtf8(AZone.id());
    FAbbreviation = AZone.abbreviation(instant);
    FDisplayName = AZone.displayName(instant, QTimeZone::LongName);
    const int year = ADate.year();
    // The zone must be in daylight time at noon UTC on either 1 January or 1 July of the date's
    // year. Checking both dates covers zones in either hemisphere, while a zone with no daylight
    // saving in that year reports false.
    FHasDst = AZone.hasDaylightTime()
              && (AZone.isDaylightTime(QDateTime(QDate(year, 1, 1), QTime(12, 0), Qt::UTC))
                  || AZone.isDaylightTime(QDateTime(QDate(year, 7, 1), QTime(12, 0), Qt::UTC)));

    // The offset is written as signed hh:mm:ss. Example: -12600 s gives 3 hours, 12600/60 % 60 =
    // 30 minutes and 0 seconds, so "-03:30:00".
    const int absOffset = std::abs(offset);
    FUtcOffset = (offset < 0 ? QStringLiteral("-") : QString()) + TwoDigits(absOffset / 3600) + QLatin1Char(':')
                 + TwoDigits(absOffset / 60 % 60) + QLatin1Char(':') + TwoDigits(absOffset % 60);

    // The given wall time is written with "Z" appended; it is not converted to UTC.
    FISO8601True = QString::asprintf("%.4d-%.2d-%.2dT%.2d:%.2d:%.2d.%.3dZ", ADate.year(), ADate.month(), ADate.day(),
                                     ATime.hour(), ATime.minute(), ATime.second(), ATime.msec());
    FISO8601False = FISO8601True;
    // The "Z" is swapped for ±hh:mm only when the offset is non-zero, so a zero offset keeps "Z".
    // Example: +19800 s gives "+05:30". Seconds of the offset are dropped.
    if (offset != 0) {
        FISO8601False.chop(1);
        FISO8601False += (offset > 0 ? QLatin1Char('+') : QLatin1Char('-')) + TwoDigits(absOffset / 3600) + QLatin1Char(':')
                         + TwoDigits(absOffset / 60 % 60);
    }
}

REGISTER_CLASS(TZKSSessionInfoBase, "FMX.ZK.Session");
REGISTER_CLASS(TZKSSessionAppOSInfo, "FMX.ZK.Session");
REGISTER_CLASS(TZKSSessionAppBuildInfo, "FMX.ZK.Session");
REGISTER_CLASS(TZKSSessionAppInfo, "FMX.ZK.Session");
REGISTER_CLASS(TZKSSessionAppPathInfo, "FMX.ZK.Session");
REGISTER_CLASS(TZKSSessionAppTimeInfo, "FMX.ZK.Session");
