/*
 * Makes a redacted copy of a session store: given texts are masked in every record and the screen
 * areas of given components are filled in its PNG pictures. RedactStore reads the source
 * (recovering an unfinished one) in two passes over the same directory order. The first redacts
 * each non-picture record into memory and collects the layout records written by FormLayoutRecord
 * and which form each picture GUID belongs to. The second writes every entry to a hidden ".part"
 * file, filling areas on pictures through the layout that held when they were taken, then adds a
 * log step and the redacted manifest and renames the file onto the target.
 */
#include "inspector/session/sessionredaction.h"

#include "inspector/session/sessionprivacy.h"
#include "inspector/session/sessionrecovery.h"
#include "inspector/session/sessionstore.h"
#include "inspector/session/zkpng.h"
#include "platform/rtl/json.h"
#include "platform/rtl/persistence.h"
#include "platform/ui/controls.h"
#include "platform/ui/forms.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The "$type" that marks a layout record: FormLayoutRecord writes it and RedactStore picks layouts
// out by it; Untouchable keeps it from being masked.
const QString kLayoutType = QStringLiteral("TZKSFormLayout");

// Values that name other records or classes: never rewritten, or the copy would not read.
bool Untouchable(const QString& AMember, const QString& AValue)
{
    // The GUID may sit anywhere in the value, so entry names such as "InfoStreams/{...}.json"
    // match too; a value with a space is treated as prose and can still be masked.
    static const QRegularExpression guid(
        QStringLiteral("\\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\}"));
    // These members are kept whatever their value.
    if (AMember == QLatin1String("$type") || AMember == QLatin1String("ClassTypeName"))
        return true;
    // A GUID, or an entry name built from one ("InfoStreams/{...}.json").
    return !AValue.contains(u' ') && guid.match(AValue).hasMatch();
}

// The texts longest first, so that one inside another is not cut in half.
QStringList Ordered(const QStringList& ATexts)
{
    // Empty texts and duplicates are dropped; an empty text would match at every position.
    QStringList texts;
    for (const QString& t : ATexts)
        if (!t.isEmpty() && !texts.contains(t))
            texts.append(t);
    // Stable, so texts of equal length keep the caller's order; with "Ann" and "Anna", "Anna" is
    // masked whole instead of leaving the mask followed by "a".
    std::stable_sort(texts.begin(), texts.end(), [](const QString& A, const QString& B) { return A.size() > B.size(); });
    return texts;
}

// Case-sensitive; counts each text's occurrences before replacing them and returns the total over
// all texts, 0 when nothing matched.
int ReplaceAll(QString& AText, const QStringList& ATexts)
{
    int n = 0;
    for (const QString& t : ATexts) {
        const int c = static_cast<int>(AText.count(t));
        if (c > 0) {
            AText.replace(t, ZKPrivacy::MaskText());
            n += c;
        }
    }
    return n;
}

// Recursive copy: a string is judged by the member that holds it, array items take their array's
// member name, and member names themselves are never rewritten. Unchanged strings and non-string
// scalars are returned as they are, and AOccurrences grows by each replacement.
TJSONValue RedactValue(const TJSONValue& AValue, const QString& AMember, const QStringList& ATexts, int& AOccurrences)
{
    switch (AValue.Type()) {
    case TJSONValue::jString: {
        if (Untouchable(AMember, AValue.AsString()))
            return AValue;
        QString s = AValue.AsString();
        const int n = ReplaceAll(s, ATexts);
        if (n == 0)
            return AValue;
        AOccurrences += n;
        return TJSONValue::String(s);
    }
    case TJSONValue::jArray: {
        TJSONValue a = TJSONValue::Array();
        for (const TJSONValue& v : AValue.Items())
            a.Append(RedactValue(v, AMember, ATexts, AOccurrences));
        return a;
    }
    case TJSONValue::jObject: {
        TJSONValue o = TJSONValue::Object();
        for (const auto& [name, v] : AValue.Members())
            o.AddMember(name, RedactValue(v, name, ATexts, AOccurrences));
        return o;
    }
    default:
        return AValue;
    }
}

QString NormalPath(const QString& APath)
{
    QStringList parts = QString(APath).replace(u'\\', u'|').split(u'|', Qt::SkipEmptyParts);
    for (QString& p : parts)
        p = p.trimmed();
    parts.removeAll(QString());
    return parts.join(u'|');
}

// Whole path or a suffix starting at a segment: "Form1|Panel1|Edit1" matches "Edit1" and
// "Panel1|Edit1", not "dit1".
bool PathMatches(const QString& AAreaPath, const QString& ARequested)
{
    return AAreaPath == ARequested || AAreaPath.endsWith(u'|' + ARequested);
}

// A form's components as pictured: the picture's size and each area, by component path; Entry:
// where the record is in the archive (it holds for the form's pictures after it).
struct TLayout {
    // The record's index in the archive directory, compared with the pictures' indexes.
    int Entry = 0;
    // The form's size when recorded; pictures are scaled against it.
    QSize Size;
    // Component path and rectangle in the form's coordinates.
    QList<QPair<QString, QRect>> Areas;
};
using TLayouts = QHash<QString, QList<TLayout>>;

// The layout that held when the picture at AEntry was taken: the form's last one before it, or
// its first.
const TLayout* LayoutAt(const TLayouts& ALayouts, const QString& AForm, int AEntry)
{
    // Null when the form has no layout, as for a picture no step named.
    auto it = ALayouts.constFind(AForm);
    if (it == ALayouts.constEnd() || it->isEmpty())
        return nullptr;
    // The list is in archive order; with layouts at entries 3 and 10, a picture at 7 gets 3, at 12
    // gets 10, and at 1 falls back to 3.
    const TLayout* found = &it->first();
    for (const TLayout& l : *it)
        if (l.Entry < AEntry)
            found = &l;
    return found;
}

void ReadLayout(const TJSONValue& ARecord, int AEntry, TLayouts& ALayouts)
{
    const TJSONValue* form = ARecord.Find(QStringLiteral("Form"));
    const TJSONValue* w = ARecord.Find(QStringLiteral("Width"));
    const TJSONValue* h = ARecord.Find(QStringLiteral("Height"));
    const TJSONValue* areas = ARecord.Find(QStringLiteral("Areas"));
    // A record missing any required member adds nothing.
    if (!form || !form->IsString() || !w || !h || !areas || !areas->IsArray())
        return;
    TLayout layout;
    layout.Entry = AEntry;
    layout.Size = QSize(static_cast<int>(w->AsInt64()), static_cast<int>(h->AsInt64()));
    for (const TJSONValue& a : areas->Items()) {
        const TJSONValue* path = a.Find(QStringLiteral("Path"));
        const TJSONValue* r = a.Find(QStringLiteral("Rect"));
        // Areas without a string path or a four-number Rect are skipped; the others are kept.
        if (!path || !path->IsString() || !r || !r->IsArray() || r->Count() != 4)
            continue;
        layout.Areas.append({path->AsString(), QRect(static_cast<int>(r->At(0).AsInt64()), static_cast<int>(r->At(1).AsInt64()),
                                                     static_cast<int>(r->At(2).AsInt64()), static_cast<int>(r->At(3).AsInt64()))});
    }
    ALayouts[form->AsString()].append(layout);
}

// The pictures' forms, from the steps that name them.
void ReadPictureForms(const TJSONValue& ARecord, QHash<QString, QString>& AForms)
{
    // Keyed by the upper-case GUID so the entry name's case doesn't matter; a later step naming
    // the same picture replaces the earlier form.
    const TJSONValue* form = ARecord.Find(QStringLiteral("FormName"));
    const TJSONValue* bitmap = ARecord.Find(QStringLiteral("BitmapString"));
    if (form && form->IsString() && bitmap && bitmap->IsString())
        AForms.insert(bitmap->AsString().toUpper(), form->AsString());
    const TJSONValue* diffs = ARecord.Find(QStringLiteral("ScreenDiffs"));
    if (!diffs || !diffs->IsArray())
        return;
    for (const TJSONValue& d : diffs->Items()) {
        const TJSONValue* screen = d.Find(QStringLiteral("ScreenName"));
        if (!screen || !screen->IsString())
            continue;
        // Both the before and the after picture of a screen change belong to that screen.
        for (const char* member : {"BeforeGuidStr", "AfterGuidStr"})
            if (const TJSONValue* g = d.Find(QLatin1String(member)); g && g->IsString())
                AForms.insert(g->AsString().toUpper(), screen->AsString());
    }
}

// The GUID text of a picture entry ("Bitmaps/{...}.png"), upper case.
QString PictureGuid(const QString& AEntry)
{
    // The last brace pair is used; no pair gives an empty string, which maps to no form.
    const qsizetype open = AEntry.lastIndexOf(u'{');
    const qsizetype close = AEntry.lastIndexOf(u'}');
    return open >= 0 && close > open ? AEntry.mid(open, close - open + 1).toUpper() : QString();
}

// DOS stamp: date in the high half (year from 1980 in 7 bits, month 4 bits, day 5 bits), time in
// the low half with seconds stored halved. A stamp with invalid fields, such as zero, falls back
// to the current time.
QDateTime EntryTime(quint32 ADos)
{
    const int date = int(ADos >> 16);
    const int time = int(ADos & 0xFFFF);
    const QDateTime dt(QDate(1980 + (date >> 9), (date >> 5) & 0xF, date & 0x1F),
                       QTime((time >> 11) & 0x1F, (time >> 5) & 0x3F, (time & 0x1F) * 2));
    return dt.isValid() ? dt : QDateTime::currentDateTime();
}

// Names no session writes (absolute, climbing out): left out of the copy.
bool UnsafeName(const QString& AName)
{
    // Checked in both passes, so such entries are simply absent from the copy.
    return AName.isEmpty() || AName.startsWith(u'/') || AName.startsWith(u'\\') || AName.contains(QLatin1String(".."))
           || AName.contains(QChar(0));
}

// The source is followed through links, the target is not: a symbolic link at the target counts as
// a different file because the rename replaces the link itself. False when either cannot be
// examined, e.g. a target not yet created.
bool SameFile(const QString& A, const QString& B)
{
    struct stat sa, sb;
    if (::stat(QFile::encodeName(A).constData(), &sa) != 0 || ::lstat(QFile::encodeName(B).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

// "run.vamoinsp" and "run.vamosess" give "run.redacted.vamosess", "run.zip" gives
// "run.redacted.zip"; a leading dot (".hidden") is not an extension, giving
// ".hidden.redacted.vamosess".
QString ZKRedaction::DefaultRedactedPath(const QString& AFileName)
{
    const QFileInfo fi(AFileName);
    QString name = fi.fileName();
    QString ext = QStringLiteral(".vamosess");
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0) {
        if (name.mid(dot).compare(QLatin1String(".vamoinsp"), Qt::CaseInsensitive) != 0)
            ext = name.mid(dot);
        name.truncate(dot);
    }
    return fi.dir().filePath(name + QStringLiteral(".redacted") + ext);
}

// A JSON object or array is redacted member by member and written again; anything else, including
// unparsable bytes, is masked as UTF-8 text. With no match the original bytes come back unchanged.
// AOccurrences is added to, never reset.
QByteArray ZKRedaction::RedactRecord(const QByteArray& ARecord, const QStringList& ATexts, int& AOccurrences)
{
    const QStringList texts = Ordered(ATexts);
    if (texts.isEmpty())
        return ARecord;
    TJSONValue value;
    bool json = false;
    try {
        value = JSON::Parse(ARecord);
        json = value.IsObject() || value.IsArray();
    } catch (const std::exception&) {
    }
    if (json) {
        int n = 0;
        const TJSONValue redacted = RedactValue(value, QString(), texts, n);
        if (n == 0)
            return ARecord;
        AOccurrences += n;
        return JSON::Write(redacted).toUtf8();
    }
    QString text = QString::fromUtf8(ARecord);
    const int n = ReplaceAll(text, texts);
    if (n == 0)
        return ARecord;
    AOccurrences += n;
    return text.toUtf8();
}

// Empty result when there is no form or widget. pathOf memoises each component's '|'-joined path
// through its parent components, naming an unnamed one "}ClassName{"; the guard on the parent
// being itself and the cap on cached paths end the recursion.
QByteArray ZKRedaction::FormLayoutRecord(TCustomForm* AForm, const QString& AFormName)
{
    QWidget* base = AForm ? AForm->Widget() : nullptr;
    if (!base)
        return QByteArray();
    TJSONValue areas = TJSONValue::Array();
    QHash<const TComponent*, QString> paths;
    std::function<QString(const TComponent*)> pathOf = [&](const TComponent* AComp) -> QString {
        auto it = paths.constFind(AComp);
        if (it != paths.constEnd())
            return it.value();
        QString name = AComp->Name().trimmed().isEmpty() ? u'}' + AComp->ClassName() + u'{' : AComp->Name();
        TComponent* parent = AComp->HasParent() ? AComp->GetParentComponent() : nullptr;
        const QString path = parent && parent != AComp && paths.size() < 1 << 20 ? pathOf(parent) + u'|' + name : name;
        paths.insert(AComp, path);
        return path;
    };
    int count = 0;
    int asked = 0;
    // Bounded work on a form of very many widgets: the first ones in tree order that can show
    // (a hidden page's widgets are not in the picture).
    ForEachShownWidget(base, [&](QWidget* w) {
        // The callback answers false once MaxLayoutAreas areas are kept or 4×MaxLayoutAreas
        // widgets have been seen, skipped ones included.
        if (count >= MaxLayoutAreas || ++asked > 4 * MaxLayoutAreas)
            return false;
        TControl* control = TControl::ControlOfWidget(w);
        // Only a control's own widget with a nonzero size gives an area.
        if (!control || control->Widget() != w || w->width() <= 0 || w->height() <= 0)
            return true;
        // Offsets in the form widget's coordinates, matching the Width and Height written below.
        const QPoint at = w->mapTo(base, QPoint(0, 0));
        TJSONValue rect = TJSONValue::Array();
        for (int v : {at.x(), at.y(), w->width(), w->height()})
            rect.Append(TJSONValue::Number(QString::number(v)));
        TJSONValue area = TJSONValue::Object();
        area.AddMember(QStringLiteral("Path"), TJSONValue::String(pathOf(control)));
        area.AddMember(QStringLiteral("Rect"), rect);
        areas.Append(area);
        ++count;
        return true;
    });
    // The members ReadLayout requires: Form, Width, Height and Areas of Path and four-number Rect.
    TJSONValue record = TJSONValue::Object();
    record.AddMember(QStringLiteral("$type"), TJSONValue::String(kLayoutType));
    record.AddMember(QStringLiteral("Areas"), areas);
    record.AddMember(QStringLiteral("Form"), TJSONValue::String(AFormName));
    record.AddMember(QStringLiteral("Height"), TJSONValue::Number(QString::number(base->height())));
    record.AddMember(QStringLiteral("Width"), TJSONValue::Number(QString::number(base->width())));
    return JSON::Write(record).toUtf8();
}

ZKRedaction::TRedactResult ZKRedaction::RedactStore(const QString& ASourcePath, const TRedactRequest& ARequest)
{
    TRedactResult result;
    const QStringList texts = Ordered(ARequest.Texts);
    QStringList components;
    // Components are normalised like the area paths they are matched against, and duplicates
    // dropped.
    for (const QString& c : ARequest.Components)
        if (const QString n = NormalPath(c); !n.isEmpty() && !components.contains(n))
            components.append(n);
    result.Texts = static_cast<int>(texts.size());
    result.Components = static_cast<int>(components.size());
    // Checked before anything is opened or written.
    if (texts.isEmpty() && components.isEmpty())
        throw ESupportSessionException(QStringLiteral("Nothing to redact: give a text or a component"));

    const QString target = QFileInfo(ARequest.OutPath.isEmpty() ? DefaultRedactedPath(ASourcePath) : ARequest.OutPath).absoluteFilePath();
    // Path equality also catches the source named again when its identity cannot be compared.
    if (SameFile(ASourcePath, target) || QFileInfo(ASourcePath).absoluteFilePath() == target)
        throw ESupportSessionException(QStringLiteral("The redacted copy cannot replace the session file itself"));

    TZKSReadOptions options;
    // An unfinished store is read too; its manifest is rebuilt.
    options.Recover = true;
    // Entries are read one at a time and not kept: the whole of a large store may be read (8 GB).
    options.Limits.MaxTotalBytes = 2 * 0xFFFFFFFFLL;
    TZKSupSessionStore source(ASourcePath, options);
    const TZKSReadLimits& limits = source.Limits();
    const TZKZipDirectory& dir = source.Reader().Directory();

    // First the records: redacted, kept in memory (each within the record limit), and read for
    // the pictures' forms and the forms' layouts.
    QHash<QString, QByteArray> records;
    QHash<QString, QString> pictureForms;
    TLayouts layouts;
    for (int i = 0; i < dir.Count(); ++i) {
        const TZKZipEntry& e = dir.At(i);
        // Pictures wait for the second pass and the manifest is written anew, so neither is read
        // here.
        if (UnsafeName(e.Name) || e.Name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)
            || e.Name.compare(QLatin1String("manifest.json"), Qt::CaseInsensitive) == 0)
            continue;
        const QByteArray data = source.ReadEntryBounded(e.Name, limits.MaxEntryBytes);
        // Layouts and picture forms serve only the filling, so records are parsed for them only
        // when components were given; the unredacted text is read.
        if (!components.isEmpty()) {
            try {
                const TJSONValue v = JSON::Parse(data);
                const TJSONValue* type = v.IsObject() ? v.Find(QStringLiteral("$type")) : nullptr;
                if (type && type->IsString() && type->AsString() == kLayoutType)
                    ReadLayout(v, i, layouts);
                else if (v.IsObject())
                    ReadPictureForms(v, pictureForms);
            } catch (const std::exception&) {
            }
        }
        int n = 0;
        records.insert(e.Name, RedactRecord(data, texts, n));
        // Records counts records in which at least one text was masked.
        if (n > 0) {
            result.Occurrences += n;
            ++result.Records;
        }
    }
    // A component is unplaced when no area of any form's layout matches it.
    for (const QString& c : std::as_const(components)) {
        bool placed = false;
        for (const QList<TLayout>& form : std::as_const(layouts))
            for (const TLayout& l : form)
                for (const auto& a : l.Areas)
                    placed = placed || PathMatches(a.first, c);
        if (!placed)
            result.Unplaced.append(c);
    }

    // The manifest: the source's (rebuilt for an unfinished file), its strings redacted, with
    // what was redacted and the redaction's own step.
    TZKSupSessionManifest* manifest = source.Manifest();
    // The redaction's own log step, added to the manifest and written as an entry after the copied
    // ones.
    TZKSSessionStepLog step(QString(), true);
    // %5 and %6 stay open until the second pass has counted areas and pictures.
    QString message = QStringLiteral("Redacted copy: %1 text(s) masked, %2 occurrence(s) in %3 record(s); %4 component(s) "
                                     "filled, %5 area(s) in %6 picture(s)")
                          .arg(result.Texts)
                          .arg(result.Occurrences)
                          .arg(result.Records)
                          .arg(result.Components);
    // The end time is kept across AddStep so the copy reports the session's own end.
    const TDateTime end = manifest->FEndTime;
    manifest->AddStep(step.IDGUID(), step.ClassName());
    manifest->FEndTime = end;

    const QFileInfo targetInfo(target);
    // A hidden ".<name>.part" in the target's folder, so the final rename stays in one file
    // system.
    const QString partial = targetInfo.absoluteDir().filePath(QStringLiteral(".") + targetInfo.fileName() + QStringLiteral(".part"));
    auto file = std::make_unique<TZKZipStoreFile>(partial, TZKZipStoreFile::zfCreate);
    const QString written = file->Path();
    try {
        for (int i = 0; i < dir.Count(); ++i) {
            const TZKZipEntry& e = dir.At(i);
            // Same order as the first pass, so i matches the layouts' Entry indexes.
            if (UnsafeName(e.Name) || e.Name.compare(QLatin1String("manifest.json"), Qt::CaseInsensitive) == 0)
                continue;
            const bool png = e.Name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive);
            // Pictures are read now, bounded like the records; other entries come redacted from
            // memory.
            QByteArray data = png ? source.ReadEntryBounded(e.Name, limits.MaxEntryBytes) : records.value(e.Name);
            // Only pictures whose GUID a step tied to a form with a layout are considered.
            const TLayout* layout = png && !components.isEmpty() ? LayoutAt(layouts, pictureForms.value(PictureGuid(e.Name)), i)
                                                                 : nullptr;
            if (layout) {
                QBuffer buf(&data);
                buf.open(QIODevice::ReadOnly);
                QImageReader reader(&buf, "PNG");
                // The size comes from the PNG header; a picture beyond the side or pixel limits is
                // not decoded and is copied unchanged.
                const QSize size = reader.size();
                QImage picture;
                if (size.isValid() && size.width() <= limits.MaxPictureSide && size.height() <= limits.MaxPictureSide
                    && qint64(size.width()) * size.height() <= limits.MaxPicturePixels)
                    picture = reader.read();
                int filled = 0;
                if (!picture.isNull() && layout->Size.width() > 0 && layout->Size.height() > 0) {
                    // A 1600×1200 picture of an 800×600 layout gives sx = sy = 2, so area
                    // (10,20,100,30) is filled at (20,40,200,60).
                    const double sx = double(picture.width()) / layout->Size.width();
                    const double sy = double(picture.height()) / layout->Size.height();
                    QPainter painter(&picture);
                    for (const auto& a : layout->Areas) {
                        if (!std::any_of(components.cbegin(), components.cend(),
                                         [&](const QString& c) { return PathMatches(a.first, c); }))
                            continue;
                        // Rounded outward and clipped to the picture; an area wholly outside it is
                        // skipped.
                        const QRect r = QRectF(a.second.x() * sx, a.second.y() * sy, a.second.width() * sx,
                                               a.second.height() * sy).toAlignedRect() & picture.rect();
                        if (r.isEmpty())
                            continue;
                        painter.fillRect(r, QColor::fromRgb(ZKPrivacy::MaskFill));
                        ++filled;
                    }
                }
                // Re-encoded only when something was filled; otherwise the original bytes are
                // kept.
                if (filled > 0) {
                    data = ZKPng::Encode(picture);
                    result.Areas += filled;
                    ++result.Pictures;
                }
            }
            // PNG data is stored at level 0, other entries at the default level; each keeps its
            // original time.
            file->AddEntry(e.Name, ZKZip::Compress(data, png ? 0 : -1), EntryTime(e.DosTime));
        }
        // Now the areas and pictures are known.
        message = message.arg(result.Areas).arg(result.Pictures);
        if (!result.Unplaced.isEmpty())
            message += QStringLiteral("; %1 component(s) with no area in the file").arg(result.Unplaced.size());
        step.SetStepMessage(message);
        // The step entry, named as the store names steps.
        file->AddEntry(TZKSupSessionStore::StepEntryName(step.IDGUID()), ObjectJSON::Write(&step).toUtf8());
        int n = 0;
        // The manifest is redacted like a record and its occurrences added to the totals; the
        // "Redaction" counts are added afterwards, so they are never masked.
        TJSONValue m = JSON::Parse(RedactRecord(ObjectJSON::Write(manifest).toUtf8(), texts, n));
        TJSONValue what = TJSONValue::Object();
        what.AddMember(QStringLiteral("Texts"), TJSONValue::Number(QString::number(result.Texts)));
        what.AddMember(QStringLiteral("Occurrences"), TJSONValue::Number(QString::number(result.Occurrences + n)));
        what.AddMember(QStringLiteral("Records"), TJSONValue::Number(QString::number(result.Records)));
        what.AddMember(QStringLiteral("Components"), TJSONValue::Number(QString::number(result.Components)));
        what.AddMember(QStringLiteral("Areas"), TJSONValue::Number(QString::number(result.Areas)));
        what.AddMember(QStringLiteral("Pictures"), TJSONValue::Number(QString::number(result.Pictures)));
        m.AddMember(QStringLiteral("Redaction"), what);
        result.Occurrences += n;
        file->AddEntry(QStringLiteral("manifest.json"), JSON::Write(m).toUtf8());
        // Finished before the rename, so the target never holds an incomplete file.
        file->Finish();
        // Renamed over the target: a symbolic link there is replaced, never followed.
        if (::rename(QFile::encodeName(written).constData(), QFile::encodeName(target).constData()) != 0)
            throw ESupportSessionException(
                QStringLiteral("Cannot write \"%1\": %2").arg(target, QString::fromLocal8Bit(std::strerror(errno))));
    } catch (...) {
        // The file is closed before its partial copy is removed, and the error passed on.
        file.reset();
        QFile::remove(written);
        throw;
    }
    result.Path = target;
    return result;
}
