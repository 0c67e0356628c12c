/*
 * Recovers session stores that were left unfinished. It checks a zip directory for entries that
 * overlap, rebuilds a manifest from manifest.json, from the archive comment or from the entries
 * themselves, and copies each entry that reads within the limits into a new store. RecoverOrphans
 * finds this application's unfinished stores in a folder. It takes each one's file lock, so stores
 * of live sessions are skipped, runs RecoverStore on it, and then either deletes the original or
 * keeps it under a ".damaged" name. Each entry or step left out becomes a short note; AddNote caps
 * these at fifty plus "and more", and the notes go into a log step inside the recovered file.
 */
#include "inspector/session/sessionrecovery.h"

#include "inspector/core/logger.h"
#include "inspector/session/session.h"
#include "platform/rtl/json.h"
#include "platform/rtl/persistence.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Also the most local header signatures looked for in one gap.
constexpr int kMaxNotes = 50;

QString SysError(int AErrno)
{
    return QString::fromLocal8Bit(std::strerror(AErrno));
}

// The entry's name as a reader shows it: printable, and short.
QString ShownName(const QByteArray& ARaw)
{
    // The name is cut to 120 bytes before decoding: a 300-byte name shows its first 120 bytes
    // followed by "...". Characters that cannot be printed become "?".
    QString s = QString::fromUtf8(ARaw.left(120));
    for (QChar& c : s)
        if (!c.isPrint())
            c = u'?';
    return ARaw.size() > 120 ? s + QStringLiteral("...") : s;
}

TDateTime DosToDateTime(quint32 ADos)
{
    // The date is in the high half and the time in the low half. The year counts from 1980 and the
    // seconds are stored halved, so a seconds field of 29 reads as 58. An all-zero stamp gives
    // month 0 and day 0, an invalid date, and so returns 0.
    const int date = int(ADos >> 16);
    const int time = int(ADos & 0xFFFF);
    const QDateTime dt(QDate(1980 + (date >> 9), (date >> 5) & 0xF, date & 0x1F),
                       QTime((time >> 11) & 0x1F, (time >> 5) & 0x3F, (time & 0x1F) * 2));
    return dt.isValid() ? DateTimeFromQDateTime(dt) : 0;
}

using ZKZip::TSpan;

// Local header signatures between ABegin and AEnd, at most AMax of them.
QList<qint64> LocalSignatures(const TZKZipSource& ASource, qint64 ABegin, qint64 AEnd, int AMax)
{
    QList<qint64> hits;
    constexpr qint64 kChunk = 256 * 1024;
    const QByteArrayView sig("PK\x03\x04", 4);
    QByteArray buf;
    // Each chunk starts 3 bytes before the previous chunk ended, so a 4-byte signature that
    // straddles a boundary is still seen whole in the next chunk. A failed read ends the scan with
    // the signatures found so far.
    for (qint64 pos = ABegin; pos + 4 <= AEnd && hits.size() < AMax; pos += kChunk - 3) {
        const qint64 n = qMin(kChunk, AEnd - pos);
        buf.resize(static_cast<qsizetype>(n));
        if (!ASource.ReadAt(pos, buf.data(), n))
            break;
        for (qsizetype at = buf.indexOf(sig); at >= 0 && hits.size() < AMax; at = buf.indexOf(sig, at + 1))
            if (hits.isEmpty() || hits.last() != pos + at)
                hits.append(pos + at);
    }
    return hits;
}

bool UnsafeName(const QString& AName)
{
    // Refused: empty names, names that start with either slash, names with an embedded NUL, and
    // drive forms such as "C:x", where the second character is a colon.
    if (AName.isEmpty() || AName.startsWith(u'/') || AName.startsWith(u'\\') || AName.contains(QChar(0))
        || (AName.size() > 1 && AName.at(1) == u':'))
        return true;
    static const QRegularExpression parts(QStringLiteral("[/\\\\]"));
    // A ".." part between slashes of either kind, as in "a/../b" or "a\..\b", is refused. Dots
    // inside a part, as in "a..b", are not.
    const QStringList list = AName.split(parts);
    return list.contains(QStringLiteral(".."));
}

bool IsStepEntry(const QString& AName)
{
    // Both separators are accepted, in any case, because step entries may be named either way (see
    // stepEntry in RebuildManifest).
    return AName.startsWith(QLatin1String("Step/"), Qt::CaseInsensitive) || AName.startsWith(QLatin1String("Step\\"), Qt::CaseInsensitive);
}

// The step class a step entry's JSON names; raises with the reason when it names none.
QString StepClassOf(const QByteArray& AJson)
{
    // The store's own parser: it reads the control characters older records hold raw.
    TJSONValue doc;
    try {
        doc = JSON::Parse(AJson);
    } catch (const std::exception& E) {
        throw ESupportSessionException(QStringLiteral("its JSON does not read (%1)").arg(ExceptionMessage(E)));
    }
    if (doc.Type() != TJSONValue::jObject)
        throw ESupportSessionException(QStringLiteral("it is no JSON object"));
    // A missing $type, or one that is not a string, is looked up as an empty name. The message
    // cuts the name to 80 characters.
    const TJSONValue* typeValue = doc.Find(QStringLiteral("$type"));
    const QString type = typeValue && typeValue->Type() == TJSONValue::jString ? typeValue->AsString() : QString();
    const TClassInfo* info = ClassRegistry::Find(type);
    if (!info || !info->MetaClass->inherits(&TZKSSessionStepBase::staticMetaObject))
        throw ESupportSessionException(QStringLiteral("\"%1\" is no step class").arg(type.left(80)));
    return type;
}

void AddNote(QStringList& ANotes, const QString& ANote)
{
    // The 51st note becomes "and more", and every later note is dropped.
    if (ANotes.size() < kMaxNotes)
        ANotes.append(ANote);
    else if (ANotes.size() == kMaxNotes)
        ANotes.append(QStringLiteral("and more"));
}

}  // namespace

void ZKRecovery::CheckDirectory(const TZKZipDirectory& ADirectory)
{
    struct TItem {
        qint64 Begin;
        qint64 End;
        int Index;
    };
    QList<TItem> items;
    items.reserve(ADirectory.Count());
    for (int i = 0; i < ADirectory.Count(); ++i) {
        const TZKZipEntry& e = ADirectory.At(i);
        // The local header holds at least the fixed part and the name.
        items.append({e.LocalOffset, e.LocalOffset + ZKZip::LocalHeaderSize + e.RawName.size() + e.CompressedSize, i});
    }
    // Once the entries are sorted by start, any overlap shows between neighbours: an entry that
    // reaches into a later one also reaches into every entry in between. For example, an entry
    // spanning 0..100 and one starting at 80 throw here.
    std::sort(items.begin(), items.end(), [](const TItem& A, const TItem& B) { return A.Begin < B.Begin; });
    for (int i = 1; i < items.size(); ++i)
        if (items[i].Begin < items[i - 1].End)
            throw EZipException(QStringLiteral("Session store is not a readable zip archive (entries \"%1\" and \"%2\" share their bytes)")
                                    .arg(ShownName(ADirectory.At(items[i - 1].Index).RawName),
                                         ShownName(ADirectory.At(items[i].Index).RawName)));
}

std::unique_ptr<TZKSupSessionManifest> ZKRecovery::ReadManifest(const QByteArray& AJson, const TZKSReadLimits& ALimits)
{
    // Counted before parsing, which costs far more: objects are the step records (each names its
    // type), strings the picture and stream names (a step record has six).
    const qint64 objects = AJson.count("\"$type\"");
    // Each quoted string contributes two quote characters. With the default 262,144 records, more
    // than 262,145 "$type" keys, or more than 6 × 262,152 strings, are refused before any parsing.
    const qint64 strings = AJson.count('"') / 2;
    const qint64 bound = ALimits.MaxRecords;
    if (objects > bound + 1 || strings > 6 * (bound + 8))
        throw ESupportSessionException(QStringLiteral("The session's manifest lists more records (%1) than a session may (%2)")
                                           .arg(qMax(objects - 1, strings / 6))
                                           .arg(bound));
    // Classes are registered before FromJSON reads the $type names of the records.
    ZKRegisterSessionClasses();
    auto manifest = std::make_unique<TZKSupSessionManifest>(QString());
    manifest->FromJSON(QString::fromUtf8(AJson));
    // The exact count after parsing also catches what the rough counts let through, such as a
    // record holding fewer than six strings.
    const qint64 records = manifest->StepInfos()->Count() + manifest->Bitmaps()->Count() + manifest->InfoStreams()->Count();
    if (records > bound)
        throw ESupportSessionException(QStringLiteral("The session's manifest lists more records (%1) than a session may (%2)").arg(records).arg(bound));
    return manifest;
}

QStringList ZKRecovery::DamageNotes(const TZKZipReader& AZip)
{
    QStringList notes;
    // An archive read without recovery gives no notes at all.
    if (!AZip.Recovered())
        return notes;
    const TZKZipSource& source = AZip.Source();
    // What follows the place where the scan stopped was not read, so it is not named entry by entry.
    const qint64 stopped = AZip.ScanStoppedAt();
    const qint64 size = source.Size();
    // Gaps end where the scan stopped, so the unread tail is reported by the one note below, not
    // entry by entry.
    const qint64 end = stopped >= 0 ? stopped : size;
    if (stopped >= 0)
        AddNote(notes, QStringLiteral("the file holds more entries than a session file may (%1); those from byte %2 on were not read")
                           .arg(ZKZip::MaxEntries)
                           .arg(stopped));
    const QList<TSpan> spans = ZKZip::EntrySpans(source, AZip.Directory());
    // The gaps between and after the complete entries; a local header in one is an entry left out.
    QList<TSpan> gaps;
    qint64 at = 0;
    // Gaps are the bytes no complete entry covers. For spans 0..100 and 150..300 in a 400-byte
    // file, the gaps are 100..150 and 300..400.
    for (const TSpan& s : spans) {
        if (s.Begin > at && at < end)
            gaps.append({at, qMin(s.Begin, end)});
        at = qMax(at, s.End);
    }
    if (at < end)
        gaps.append({at, end});
    for (const TSpan& gap : gaps) {
        for (qint64 pos : LocalSignatures(source, gap.Begin, gap.End, kMaxNotes)) {
            ZKZip::TLocalHeader h;
            // A header is cut short when its fixed part runs past the file's end, when it cannot
            // be read, or when a header that is not sound puts its data beyond the file.
            if (pos + ZKZip::LocalHeaderSize > size || !ZKZip::ReadLocalHeader(source, pos, h) || (!h.Sound && h.DataOffset > size)) {
                AddNote(notes, QStringLiteral("an entry cut short in its header at byte %1 was left out").arg(pos));
                continue;
            }
            const qint64 dataAt = h.DataOffset;
            const qint64 claimed = h.CompressedSize;
            // The name is read only as far as the bytes the file still holds after the fixed
            // header.
            QByteArray raw(qMin<qint64>(h.NameLength, qMax<qint64>(0, size - pos - ZKZip::LocalHeaderSize)), Qt::Uninitialized);
            if (!raw.isEmpty() && !source.ReadAt(pos + ZKZip::LocalHeaderSize, raw.data(), raw.size()))
                raw.clear();
            const QString name = raw.isEmpty() ? QStringLiteral("(no name)") : ShownName(raw);
            // A sound header whose data runs past the end was cut off while it was written. With a
            // size of 1000, data at 900 and 500 bytes claimed, the note reads "100 of 500 bytes
            // written".
            if (h.Sound && dataAt + claimed > size)
                AddNote(notes, QStringLiteral("the last entry \"%1\" was cut short (%2 of %3 bytes written) and was left out")
                                   .arg(name)
                                   .arg(qMax<qint64>(0, size - dataAt))
                                   .arg(claimed));
            else
                AddNote(notes, QStringLiteral("entry \"%1\" is damaged and was left out").arg(name));
        }
    }
    return notes;
}

ZKRecovery::TManifestRebuild ZKRecovery::RebuildManifest(TZKSupSessionStore& AStore)
{
    TManifestRebuild r;
    TZKZipReader& zip = AStore.Reader();
    const TZKSReadLimits& limits = AStore.Limits();
    r.Notes = DamageNotes(zip);
    const TZKZipDirectory& dir = zip.Directory();

    // "manifest.json" first (a finished store whose end was damaged), then the comment: it is the
    // manifest as of the last picture or heartbeat. A long session's is cut at 64 KB and does not
    // read: then the entries tell everything.
    std::unique_ptr<TZKSupSessionManifest> base;
    // A manifest.json that does not read becomes a note, and the comment is tried next.
    if (dir.Find(QStringLiteral("manifest.json"))) {
        try {
            base = ReadManifest(AStore.ReadEntryBounded(QStringLiteral("manifest.json"), limits.MaxRecordBytes), limits);
        } catch (const std::exception& E) {
            AddNote(r.Notes, QStringLiteral("manifest.json does not read (%1); the steps were taken from the entries").arg(ExceptionMessage(E)));
        }
    }
    // The comment may be cut off and fail to parse. That failure is left silent, because the
    // entries are scanned in any case.
    if (!base && !zip.Comment().isEmpty()) {
        try {
            base = ReadManifest(zip.Comment(), limits);
        } catch (const std::exception&) {
            base.reset();
        }
    }
    auto manifest = std::make_unique<TZKSupSessionManifest>(QString());
    TDateTime lastWritten = 0;
    // The latest DOS time over all entries stands in for an end time and, when nothing else is
    // known, for the start time.
    for (int i = 0; i < dir.Count(); ++i)
        lastWritten = qMax(lastWritten, DosToDateTime(dir.At(i).DosTime));
    if (base) {
        manifest->FApplicationName = base->FApplicationName;
        manifest->FStartTime = base->FStartTime;
    } else {
        manifest->FStartTime = lastWritten;
        if (zip.Exists(QStringLiteral("sessioninfo.json"))) {
            try {
                TZKSupSessionInfo info;
                info.FromJSON(QString::fromUtf8(AStore.ReadEntryBounded(QStringLiteral("sessioninfo.json"), limits.MaxRecordBytes)));
                manifest->FApplicationName = info.FApplicationName;
                manifest->FStartTime = info.FStartTime;
            } catch (const std::exception& E) {
                AddNote(r.Notes, QStringLiteral("sessioninfo.json does not read (%1)").arg(ExceptionMessage(E)));
            }
        }
    }

    // A step entry may use either separator, so both spellings are tried.
    auto stepEntry = [&](const TGUID& AID) -> const TZKZipEntry* {
        const TZKZipEntry* e = dir.Find(TZKSupSessionStore::StepEntryName(AID, u'/'));
        return e ? e : dir.Find(TZKSupSessionStore::StepEntryName(AID, u'\\'));
    };
    // Keyed by local offset, so the same entry is not added twice, whether the base lists a step
    // twice or the directory pass meets it again.
    QSet<qint64> listed;  // the entries of the steps taken so far, by offset
    int steps = 0, beyond = 0;
    // The steps a session may list are kept; the ones beyond are counted and left out.
    auto addStep = [&](const TGUID& AID, const QString& AClass, const TZKZipEntry* AEntry) {
        listed.insert(AEntry->LocalOffset);
        // The entry is marked listed even when it is beyond the limit, so the directory pass does
        // not count it a second time.
        if (steps >= limits.MaxRecords) {
            ++beyond;
            return;
        }
        ++steps;
        manifest->AddStep(AID, AClass);
    };
    if (base) {
        for (int i = 0; i < base->StepInfos()->Count(); ++i) {
            TZKSupSessionStepInfo* info = base->StepInfo(i);
            // A step counts as missing when the base has no info for it or no entry for it.
            const TZKZipEntry* e = info ? stepEntry(info->GUID()) : nullptr;
            if (!e)
                AddNote(r.Notes, QStringLiteral("step %1 is listed but not in the file and was left out").arg(info ? info->IDString() : QString()));
            else if (!listed.contains(e->LocalOffset))
                addStep(info->GUID(), info->ClassTypeName(), e);
        }
    }
    QSet<QString> bitmaps, streams;
    if (base) {
        TGUID id;
        // A picture or stream is kept only when its entry exists. The upper-cased sets make the
        // directory pass below compare names without regard to case.
        for (const QString& b : base->Bitmaps()->List())
            if (TryStringToGUID(b, id) && dir.Find(TZKSupSessionStore::BitmapEntryName(id))) {
                bitmaps.insert(b.toUpper());
                manifest->Bitmaps()->Add(b);
            }
        for (const QString& s : base->InfoStreams()->List())
            if (dir.Find(s)) {
                streams.insert(s.toUpper());
                manifest->InfoStreams()->Add(s);
            }
    }
    // What was written after the comment, in the order it was written.
    for (int i = 0; i < dir.Count(); ++i) {
        const TZKZipEntry& e = dir.At(i);
        const QString& name = e.Name;
        if (IsStepEntry(name)) {
            if (listed.contains(e.LocalOffset))
                continue;
            TGUID id;
            // mid(5) drops the five characters of "Step/" or "Step\", which leaves the GUID text.
            if (!TryStringToGUID(name.mid(5), id)) {
                AddNote(r.Notes, QStringLiteral("entry \"%1\" names no step and was left out").arg(ShownName(e.RawName)));
                continue;
            }
            // Past the limit the entry is only counted: its JSON is not read.
            if (steps >= limits.MaxRecords) {
                addStep(id, QString(), &e);
                continue;
            }
            try {
                // Only ESupportSessionException is caught here; StepClassOf throws that type for a
                // record that does not parse, is not an object or names no step class.
                addStep(id, StepClassOf(AStore.ReadEntryBounded(name, limits.MaxRecordBytes)), &e);
            } catch (const ESupportSessionException& E) {
                AddNote(r.Notes, QStringLiteral("step %1 was left out: %2").arg(GUIDToString(id), ExceptionMessage(E)));
            }
        } else if (name.startsWith(QLatin1String("BM/"), Qt::CaseInsensitive) && name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) {
            // Drops the 3-character "BM/" prefix and the 4-character ".png" suffix.
            const QString guid = name.mid(3, name.size() - 7);
            TGUID id;
            // The GUID is normalised through GUIDToString, so two spellings of the same picture
            // count once.
            if (TryStringToGUID(guid, id) && !bitmaps.contains(GUIDToString(id).toUpper())) {
                bitmaps.insert(GUIDToString(id).toUpper());
                manifest->Bitmaps()->Add(GUIDToString(id));
            }
        } else if (name.startsWith(QLatin1String("InfoStreams/"), Qt::CaseInsensitive) && !streams.contains(name.toUpper())) {
            streams.insert(name.toUpper());
            manifest->InfoStreams()->Add(name);
        }
    }
    if (beyond > 0)
        AddNote(r.Notes, QStringLiteral("%1 step(s) beyond the most a session may list (%2) were left out").arg(beyond).arg(limits.MaxRecords));
    // The end time is the later of the base's end and the last entry written.
    manifest->FEndTime = qMax(base ? base->FEndTime : TDateTime(0), lastWritten);
    r.Manifest = std::move(manifest);
    return r;
}

namespace {

// Takes the writer's lock on the file without waiting; -1 (errno EWOULDBLOCK) when a live process holds it.
int LockStore(const QString& APath)
{
    // O_NOFOLLOW refuses a symbolic link. Read-only access is enough for flock.
    const int fd = ::open(QFile::encodeName(APath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is kept across close, so the caller can still tell EWOULDBLOCK from other
        // failures.
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

QString RecoveredTarget(const QString& ASourcePath)
{
    // FinishedPath is used when it gives a different name. Otherwise the extension is replaced.
    const QString finished = TZKSupSessionStore::FinishedPath(ASourcePath);
    if (finished != ASourcePath)
        return finished;
    const QFileInfo fi(ASourcePath);
    QString base = fi.fileName();
    // dot > 0 keeps a name such as ".x" whole: it becomes ".x.recovered.vamosess".
    const int dot = base.lastIndexOf(u'.');
    if (dot > 0)
        base.truncate(dot);
    return fi.absoluteDir().filePath(base + QStringLiteral(".recovered.vamosess"));
}

}  // namespace

ZKRecovery::TRecovered ZKRecovery::RecoverStore(const QString& ASourcePath)
{
    TZKSReadOptions options;
    options.Recover = true;
    // The limits of any reading hold: a small file never becomes a huge one.
    TZKSupSessionStore source(ASourcePath, options);
    TZKZipReader& zip = source.Reader();
    TZKSupSessionManifest* manifest = source.Manifest();

    TRecovered result;
    result.Dropped = source.RecoveryNotes();

    // The steps that read, by their entries; the others are left out.
    QSet<QByteArray> readSteps;
    // Each listed step is read once as a test. Only steps that read have their entry names, both
    // spellings and folded, copied below.
    for (int i = 0; i < manifest->StepInfos()->Count(); ++i) {
        TZKSupSessionStepInfo* info = manifest->StepInfo(i);
        try {
            std::unique_ptr<TZKSSessionStepBase> step = source.StepFromGuid(info);
            readSteps.insert(ZKZip::FoldName(TZKSupSessionStore::StepEntryName(info->GUID(), u'/')));
            readSteps.insert(ZKZip::FoldName(TZKSupSessionStore::StepEntryName(info->GUID(), u'\\')));
        } catch (const std::exception& E) {
            AddNote(result.Dropped, ExceptionMessage(E));
        }
    }

    // Written under a hidden name and renamed when complete: nobody opens half a store.
    const QString target = RecoveredTarget(ASourcePath);
    const QFileInfo targetInfo(target);
    // The partial file sits beside the target as ".<target name>.part".
    const QString partial = targetInfo.absoluteDir().filePath(QStringLiteral(".") + targetInfo.fileName() + QStringLiteral(".part"));
    auto file = std::make_unique<TZKZipStoreFile>(partial, TZKZipStoreFile::zfCreate);
    // The path is taken before the try block, so the catch block can still delete the file after
    // the object is gone.
    const QString written = file->Path();
    try {
        const TZKZipDirectory& dir = zip.Directory();
        // Room is left for the recovery's own step and the manifest.
        const int room = ZKZip::MaxEntries - 2;
        int full = 0;
        QSet<QByteArray> copied;
        for (int i = 0; i < dir.Count(); ++i) {
            const TZKZipEntry& e = dir.At(i);
            // The old manifest is never copied: a new one that lists only what was copied takes
            // its place.
            if (e.Name.compare(QLatin1String("manifest.json"), Qt::CaseInsensitive) == 0)
                continue;
            if (UnsafeName(e.Name)) {
                AddNote(result.Dropped, QStringLiteral("entry \"%1\" has a name no session writes and was left out").arg(ShownName(e.RawName)));
                continue;
            }
            const QByteArray folded = ZKZip::FoldName(e.Name);
            // Steps that did not read are skipped, and so are names already copied under a
            // different case.
            if ((IsStepEntry(e.Name) && !readSteps.contains(folded)) || copied.contains(folded))
                continue;
            if (file->Count() >= room) {
                ++full;
                continue;
            }
            // Checked within the limits (size, CRC, the file's total), then copied as it is
            // stored: nothing is inflated into the copy.
            QByteArray data;
            try {
                // The entry is read in full, which checks its size, CRC and the file's total
                // against the limits. Step entries get the record limit, all others the entry
                // limit.
                data = source.ReadEntryBounded(e.Name, IsStepEntry(e.Name) ? source.Limits().MaxRecordBytes : source.Limits().MaxEntryBytes);
            } catch (const EZipException& E) {
                AddNote(result.Dropped, ExceptionMessage(E));
                continue;
            }
            TZKZipData stored;
            // Method 8 (deflate) is copied as stored, with its CRC and size. Other methods are
            // compressed again from the data just read, PNGs at level 0 since their data is
            // already compressed.
            if (e.Method == 8) {
                stored.Compressed = ZKZip::StoredData(zip.Source(), e);
                stored.Crc = e.Crc;
                stored.Size = static_cast<quint32>(e.Size);  // within the entry limit: ReadEntryBounded read it
            } else {
                const bool png = e.Name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive);
                stored = ZKZip::Compress(data, png ? 0 : -1);
            }
            data.clear();
            // An entry whose DOS time is invalid takes the current time.
            const QDateTime when = QDateTimeFromDateTime(DosToDateTime(e.DosTime));
            file->AddEntry(e.Name, stored, when.isValid() ? when : QDateTime::currentDateTime());
            copied.insert(folded);
        }
        if (full > 0)
            AddNote(result.Dropped, QStringLiteral("%1 entries beyond the most a session file holds (%2) were left out").arg(full).arg(ZKZip::MaxEntries));

        // The manifest lists what the copy holds.
        auto kept = std::make_unique<TZKSupSessionManifest>(manifest->FApplicationName);
        kept->FStartTime = manifest->FStartTime;
        // The new manifest lists a step, picture or stream only when its entry was copied, under
        // either separator.
        for (int i = 0; i < manifest->StepInfos()->Count(); ++i) {
            TZKSupSessionStepInfo* info = manifest->StepInfo(i);
            if (copied.contains(ZKZip::FoldName(TZKSupSessionStore::StepEntryName(info->GUID(), u'/')))
                || copied.contains(ZKZip::FoldName(TZKSupSessionStore::StepEntryName(info->GUID(), u'\\'))))
                kept->AddStep(info->GUID(), info->ClassTypeName());
        }
        TGUID id;
        for (const QString& b : manifest->Bitmaps()->List())
            if (TryStringToGUID(b, id) && (copied.contains(ZKZip::FoldName(TZKSupSessionStore::BitmapEntryName(id, u'/')))
                                           || copied.contains(ZKZip::FoldName(TZKSupSessionStore::BitmapEntryName(id, u'\\')))))
                kept->Bitmaps()->Add(b);
        for (const QString& st : manifest->InfoStreams()->List())
            if (copied.contains(ZKZip::FoldName(st)))
                kept->InfoStreams()->Add(st);
        kept->FEndTime = manifest->FEndTime;
        result.Steps = kept->StepInfos()->Count();

        QString message = QStringLiteral("Session recovered from \"%1\", which was not finished: %2 step(s) kept")
                              .arg(QFileInfo(ASourcePath).fileName())
                              .arg(result.Steps);
        message += result.Dropped.isEmpty() ? QStringLiteral("; nothing left out")
                                            : QStringLiteral("; left out: ") + result.Dropped.join(QStringLiteral("; "));
        // The log step records what was kept and what was left out, and travels inside the
        // recovered file.
        TZKSSessionStepLog step(message, true);
        file->AddEntry(TZKSupSessionStore::StepEntryName(step.IDGUID()), ObjectJSON::Write(&step).toUtf8());
        // The end time from before AddStep is put back after it.
        const TDateTime end = kept->FEndTime;
        kept->AddStep(step.IDGUID(), step.ClassName());
        kept->FEndTime = end;
        file->AddEntry(QStringLiteral("manifest.json"), ObjectJSON::Write(kept.get()).toUtf8());
        file->Finish();
        // RenameNoReplace moves the finished file onto the target name without overwriting an
        // existing file.
        result.Path = file->RenameNoReplace(target);
    } catch (...) {
        // The file object is released before the remove, then the exception goes on to the caller.
        file.reset();
        QFile::remove(written);
        throw;
    }
    return result;
}

bool ZKRecovery::StoreInUse(const QString& APath)
{
    const int fd = LockStore(APath);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    // Any other failure, such as a missing file, returns false.
    return errno == EWOULDBLOCK;
}

QList<ZKRecovery::TOrphan> ZKRecovery::RecoverOrphans(const QString& AFolder, const QString& AApplicationName)
{
    QList<TOrphan> orphans;
    // The names the store gives: "PLV.<application>.<start time>[-N].vamoinsp".
    const QString prefix = QStringLiteral("PLV.") + TZKSSession::FileNamePart(AApplicationName) + u'.';
    // Only names with a timestamp, an optional "-N" and the store's extension after the
    // application prefix are considered.
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}(-\\d+)?\\.vamoinsp$"));
    const QDir dir(AFolder);
    const QStringList names = dir.entryList({QStringLiteral("*.vamoinsp")}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : names) {
        if (!name.startsWith(prefix) || !stamp.match(name.mid(prefix.size())).hasMatch())
            continue;
        TOrphan orphan;
        orphan.Path = dir.filePath(name);
        const QByteArray path = QFile::encodeName(orphan.Path);
        struct stat st;
        // lstat refuses links and anything that is not a regular file owned by the effective user.
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        // A file no larger than an end record was created and never written. It is removed only
        // when no process holds its lock.
        if (st.st_size <= ZKZip::EndRecordSize) {
            // Created and never written (an end record at most): nothing to recover.
            if (!StoreInUse(orphan.Path) && ::unlink(path.constData()) == 0) {
                orphan.Message = QStringLiteral("Removed empty unfinished session \"%1\"").arg(name);
                GlobalLogger().Debug(orphan.Message);
                orphans.append(orphan);
            }
            continue;
        }
        // Held while it is recovered: a second host starting now leaves it alone too.
        const int fd = LockStore(orphan.Path);
        if (fd < 0) {
            if (errno != EWOULDBLOCK)
                GlobalLogger().Debug(QStringLiteral("Unfinished session \"%1\" not recovered: %2").arg(orphan.Path, SysError(errno)));
            continue;  // a live session's store
        }
        // The original stays for a closer look, under a name that is not recovered again at the
        // next start (linked, never over another file).
        auto putAside = [&]() -> QString {
            QString damaged;
            // Tries ".damaged", then ".damaged-2" up to "-99". Only EEXIST moves on to the next
            // name; any other link error stops the search.
            for (int n = 1; n < 100 && damaged.isEmpty(); ++n) {
                const QString candidate = orphan.Path + QStringLiteral(".damaged") + (n > 1 ? QStringLiteral("-%1").arg(n) : QString());
                if (::link(path.constData(), QFile::encodeName(candidate).constData()) == 0)
                    damaged = candidate;
                else if (errno != EEXIST)
                    break;
            }
            // The original name is unlinked only when a link under a ".damaged" name was made, so
            // the bytes always keep one name.
            if (!damaged.isEmpty())
                ::unlink(path.constData());
            return damaged.isEmpty() ? QStringLiteral(" (original kept)")
                                     : QStringLiteral(" (original kept as \"%1\")").arg(QFileInfo(damaged).fileName());
        };
        try {
            const TRecovered r = RecoverStore(orphan.Path);
            orphan.RecoveredPath = r.Path;
            orphan.Message = QStringLiteral("Recovered unfinished session \"%1\" to \"%2\": %3 step(s)")
                                 .arg(name, QFileInfo(r.Path).fileName())
                                 .arg(r.Steps);
            // The original is deleted only when nothing was left out; otherwise it is put aside
            // for a closer look.
            if (r.Dropped.isEmpty())
                ::unlink(path.constData());
            else
                orphan.Message += QStringLiteral(", left out: ") + r.Dropped.join(QStringLiteral("; ")) + putAside();
        } catch (const std::exception& E) {
            orphan.Message = QStringLiteral("Unfinished session \"%1\" could not be recovered: %2").arg(name, ExceptionMessage(E)) + putAside();
        }
        ::close(fd);
        GlobalLogger().Debug(orphan.Message);
        orphans.append(orphan);
    }
    return orphans;
}
