/*
 * Writes a file under a random hidden temporary name in the same directory and moves it over the
 * target only on commit. open creates the temporary file and records it in FTemp. commit flushes,
 * closes and renames it. cancelWriting, which the destructor also runs, closes and unlinks
 * whatever temporary file FTemp still names.
 */
#include "platform/rtl/outputfile.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TOutputFile::TOutputFile(const QString& APath, QObject* AParent) : QFile(AParent), FPath(APath)
{
}

TOutputFile::~TOutputFile()
{
    cancelWriting();
}

bool TOutputFile::open(OpenMode AMode)
{
    // Fails without touching the disk when the mode lacks WriteOnly, the file is already open or
    // no path was given.
    if (!(AMode & WriteOnly) || isOpen() || FPath.isEmpty()) {
        setErrorString(QStringLiteral("cannot open \"%1\" for writing").arg(FPath));
        return false;
    }
    const QFileInfo fi(FPath);
    // A file that is there keeps its permissions; a new one gets the usual ones (umask applies).
    mode_t mode = 0666;
    struct stat st;
    // lstat does not follow a link, so only a regular file at the path lends its permission bits;
    // a link or a missing file leaves 0666.
    const bool existing = ::lstat(QFile::encodeName(FPath).constData(), &st) == 0 && S_ISREG(st.st_mode);
    if (existing)
        mode = st.st_mode & 07777;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The name follows the pattern .<name>.<8 hex digits>.tmp beside the target, so the later
        // rename stays within one directory.
        const QString temp = fi.absolutePath() + QStringLiteral("/.") + fi.fileName()
                             + QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        const int fd = ::open(QFile::encodeName(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            // If the name is taken, another random name is tried, up to 100 times in all.
            if (errno == EEXIST)
                continue;
            setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        if (existing)
            (void)::fchmod(fd, mode);
        if (!QFile::open(fd, AMode | WriteOnly, AutoCloseHandle)) {
            ::close(fd);
            ::unlink(QFile::encodeName(temp).constData());
            return false;
        }
        FTemp = temp;
        return true;
    }
    setErrorString(QStringLiteral("cannot find a free temporary name beside \"%1\"").arg(FPath));
    return false;
}

bool TOutputFile::commit()
{
    if (FTemp.isEmpty() || !isOpen()) {
        setErrorString(QStringLiteral("\"%1\" is not open").arg(FPath));
        return false;
    }
    // The error text is saved before close and cancelWriting so it can be restored as the reported
    // reason.
    const bool written = flush() && error() == NoError;
    const QString why = errorString();
    close();
    if (!written) {
        cancelWriting();
        setErrorString(why);
        return false;
    }
    // rename replaces a link at the path with the file, where opening the path would follow it.
    if (::rename(QFile::encodeName(FTemp).constData(), QFile::encodeName(FPath).constData()) != 0) {
        // errno is saved before cancelWriting, whose unlink may change it.
        const int err = errno;
        cancelWriting();
        setErrorString(QString::fromLocal8Bit(std::strerror(err)));
        return false;
    }
    // Cleared so that a later cancelWriting or the destructor does not unlink the temporary name
    // once it has been renamed.
    FTemp.clear();
    return true;
}

void TOutputFile::cancelWriting()
{
    if (isOpen())
        close();
    if (!FTemp.isEmpty())
        ::unlink(QFile::encodeName(FTemp).constData());
    FTemp.clear();
}
