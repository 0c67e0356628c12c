/*
 * Turns a session into one self-contained HTML report: a header and facts, a contents list
 * grouping the steps by form and by kind, a table of changed properties, then one article per
 * step, and finally a list of what could not be read. TZKSessionReportWriter writes straight to a
 * QIODevice and needs its calls in order: Begin once, WriteNext until it returns false, then End,
 * as WriteReportFile does. Pictures are embedded as base64 PNG data, with difference areas drawn
 * over them as boxes placed in percent. A picture, analysis or tree that cannot be read is noted
 * in FProblems and shown in place, so the report still completes. OpenSession opens a file in
 * recovering mode for this.
 */
#include "inspector/session/sessionreport.h"

#include "inspector/session/changelist.h"
#include "inspector/session/zkpng.h"
#include "platform/rtl/json.h"

#include <cmath>
#include <QFileInfo>
#include <QMetaProperty>
#include <QRegularExpression>
#include "platform/rtl/outputfile.h"

namespace ZKSessionReport {

namespace {

// Four decimals, rounded down: a score below 1 never reads as 1.
QString ScoreText(double AScore)
{
    // Example: 0.99999 * 10000 = 9999.9, floored to 9999 and divided back to 0.9999, so it prints
    // "0.9999" where rounding would print "1.0000".
    return QString::number(std::floor(AScore * 10000) / 10000, 'f', 4);
}

// Tree nodes shown per information tree; the rest is counted.
constexpr int kMaxTreeNodes = 20000;

// Embedded in the head by Begin. PutStep and PutPicture rely on its class names: .pic is
// positioned relative, so each .diff box is placed inside its picture. The print rules keep the
// box, level and bookmark colours when printing.
const char* const kStyle =
    "body{font:14px/1.4 system-ui,-apple-system,'Segoe UI',sans-serif;color:#1f2937;margin:0 auto;max-width:1200px;padding:16px}"
    "h1{font-size:22px;margin:0 0 4px}h2{font-size:18px;border-bottom:2px solid #cbd5e1;padding-bottom:2px;margin-top:28px}"
    "h3{font-size:15px;margin:12px 0 4px}.file{color:#475569;margin:0;word-break:break-all}"
    "table.facts{border-collapse:collapse;margin:4px 0 8px}table.facts th,table.facts td{border:1px solid #e2e8f0;padding:2px 8px;text-align:left;vertical-align:top}"
    "table.facts th{background:#f1f5f9;font-weight:600;white-space:nowrap}td{word-break:break-all}"
    ".toc{display:flex;flex-wrap:wrap;gap:24px}.toc section{flex:1 1 320px}.toc ol{margin:2px 0 8px;padding-left:28px}"
    ".toc li{margin:1px 0}a{color:#1d4ed8}"
    ".step{border:1px solid #e2e8f0;border-radius:6px;padding:8px 12px;margin:10px 0;break-inside:avoid}"
    ".step>header{display:flex;gap:10px;align-items:baseline;flex-wrap:wrap}.no{color:#64748b;min-width:3em}"
    "time{font-family:Consolas,monospace;color:#003399}.kind{font-weight:600}.origin{color:#64748b;font-size:12px}"
    ".msg{white-space:pre-wrap;margin:4px 0;word-break:break-word}"
    ".bookmark{border:2px solid #d97706;background:#fffbeb}.bookmark .msg{font-size:15px}"
    ".level{display:inline-block;padding:0 6px;border-radius:4px;background:#d97706;color:#fff;font-weight:600}"
    ".level-Warn{background:#b45309}.level-Error{background:#b91c1c}"
    "dl.change{display:grid;grid-template-columns:max-content 1fr;gap:2px 10px;margin:4px 0}dl.change dt{font-weight:600}"
    "dl.change dd{margin:0;white-space:pre-wrap;word-break:break-word}.before{color:#993366}.after{color:#0000ff}"
    ".screen{margin:8px 0}.pair{display:flex;gap:12px;flex-wrap:wrap}.pair figure{flex:1 1 300px}"
    "figure{margin:4px 0}figcaption{font-size:12px;color:#475569}"
    ".pic{position:relative;display:inline-block;max-width:100%;overflow:hidden;border:1px solid #cbd5e1;line-height:0}"
    ".pic img{max-width:100%;height:auto;display:block}"
    ".diff{position:absolute;border:2px solid #ff0000;box-sizing:border-box}"
    ".score{font-size:12px;color:#475569}.missing{color:#9a3412;font-style:italic}"
    "pre{background:#f8fafc;border:1px solid #e2e8f0;padding:6px;white-space:pre-wrap;word-break:break-all;font-size:12px}"
    "ul.tree{font-size:13px;margin:2px 0;padding-left:20px}"
    "@media print{body{max-width:none;padding:0}.step{border-color:#999}a{color:inherit;text-decoration:none}"
    ".diff,.level,.bookmark{-webkit-print-color-adjust:exact;print-color-adjust:exact}h2{break-after:avoid}}";

// Time of day with milliseconds. It is used both in the contents lines and in each step's header.
QString Time(TDateTime ADateTime)
{
    return FormatDateTime(QStringLiteral("hh:nn:ss.zzz"), ADateTime);
}

QString DateAndTime(TDateTime ADateTime)
{
    // An invalid or zero date gives an empty cell instead of a meaningless date.
    return IsValidDateTime(ADateTime) && ADateTime != 0 ? FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), ADateTime) : QString();
}

// The plain text of an HTML fragment (tree node texts carry FONT and B tags).
QString PlainText(const QString& AHtml)
{
    // Static, so the pattern is compiled only once for all calls.
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    QString t = AHtml;
    // BR becomes a space before the tags are removed, so the lines of a node text do not run
    // together.
    t.replace(QStringLiteral("<BR>"), QStringLiteral(" "), Qt::CaseInsensitive);
    t.remove(tags);
    t.replace(QStringLiteral("&lt;"), QStringLiteral("<")).replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    t.replace(QStringLiteral("&quot;"), QStringLiteral("\"")).replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    // "&amp;" is decoded last, so a text holding "&amp;lt;" ends as "&lt;" and is not decoded
    // twice into "<".
    t.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return t;
}

// A facts table row per published property of an item.
QString FactRows(const QObject* AItem, const QMetaObject& ABase)
{
    QString out;
    if (!AItem)
        return out;
    const QMetaObject* mo = AItem->metaObject();
    // Starts at the base's property count, so only the properties added by the item's own classes
    // become rows. The inherited ones of ABase are left out.
    for (int i = ABase.propertyCount(); i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        const QVariant v = p.read(AItem);
        QString value;
        // For a value that holds no object, value<QObject*>() is null and the cast gives null, so
        // the plain toString branch is taken. A TStrings property is shown as its lines joined by
        // commas.
        if (auto* strings = qobject_cast<TStrings*>(v.value<QObject*>())) {
            QStringList items;
            for (int j = 0; j < strings->Count(); ++j)
                items.append(strings->Strings(j));
            value = items.join(QStringLiteral(", "));
        } else {
            value = v.toString();
        }
        out += QStringLiteral("<tr><th>") + Escape(QString::fromLatin1(p.name())) + QStringLiteral("</th><td>") + Escape(value)
               + QStringLiteral("</td></tr>");
    }
    return out;
}

QString Row(const QString& AName, const QString& AValue)
{
    return QStringLiteral("<tr><th>") + Escape(AName) + QStringLiteral("</th><td>") + Escape(AValue) + QStringLiteral("</td></tr>");
}

QString Anchor(int AIndex)
{
    // One-based, so the step at index 0 gets "step-1", matching the number shown in its header and
    // in the contents.
    return QStringLiteral("step-%1").arg(AIndex + 1);
}

// The component path as the inspector shows it, as plain text: names joined with " \ ".
QString PathText(const QString& ACompPath)
{
    QString t = ACompPath;
    t.replace(u'|', QStringLiteral(" \\ "));
    return t;
}

// Children of a saved tree's node list: an array of nodes, or a collection object holding one.
const TJSONValue* NodeList(const TJSONValue& AValue)
{
    if (AValue.IsArray())
        return &AValue;
    // Of an object, the first member that is an array is taken, in the order Members() yields
    // them.
    if (AValue.IsObject())
        for (const auto& m : AValue.Members())
            if (m.second.IsArray())
                return &m.second;
    return nullptr;
}

// Renders a node list as nested UL elements. ACount is shared across the whole recursion and
// counts every object node, which lets PutTree tell when kMaxTreeNodes was passed. After the cap
// is reached, each outer level breaks at its own next node, so ACount can end more than one above
// the cap. Levels deeper than 64 are not rendered.
void TreeNodes(const TJSONValue& ANodes, QString& AOut, int& ACount, int ADepth)
{
    const TJSONValue* list = NodeList(ANodes);
    // An empty or unrecognised list writes nothing, not even an empty UL.
    if (!list || list->Count() == 0 || ADepth > 64)
        return;
    AOut += QStringLiteral("<ul class=\"tree\">");
    for (const TJSONValue& node : list->Items()) {
        // Nodes that are not objects are skipped and not counted.
        if (!node.IsObject())
            continue;
        if (++ACount > kMaxTreeNodes)
            break;
        QStringList texts;
        // The non-empty entries of a "Texts" array are preferred. A single "Text" string is used
        // only when none of them is found.
        if (const TJSONValue* t = node.Find(QStringLiteral("Texts"), Qt::CaseInsensitive); t && t->IsArray())
            for (const TJSONValue& s : t->Items())
                if (s.IsString() && !s.AsString().isEmpty())
                    texts.append(PlainText(s.AsString()));
        if (texts.isEmpty())
            if (const TJSONValue* t = node.Find(QStringLiteral("Text"), Qt::CaseInsensitive); t && t->IsString())
                texts.append(PlainText(t->AsString()));
        // The joined text is escaped here, after PlainText has decoded its entities.
        AOut += QStringLiteral("<li>") + Escape(texts.join(QStringLiteral(" — ")));
        if (const TJSONValue* children = node.Find(QStringLiteral("Nodes"), Qt::CaseInsensitive))
            TreeNodes(*children, AOut, ACount, ADepth + 1);
        AOut += QStringLiteral("</li>");
    }
    AOut += QStringLiteral("</ul>");
}

// Width and height from a PNG's header; invalid when it is no PNG.
QSize PngSize(const QByteArray& APng)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    // 24 bytes is the 8-byte signature plus the chunk length (4), the "IHDR" type (4), and the
    // width and height (4 each).
    if (APng.size() < 24 || !APng.startsWith(signature) || APng.mid(12, 4) != "IHDR")
        return QSize();
    auto be32 = [&](int AAt) {
        const auto* p = reinterpret_cast<const uchar*>(APng.constData() + AAt);
        return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
    };
    // Width and height are read big-endian at offsets 16 and 20.
    const quint32 w = be32(16), h = be32(20);
    // A zero side, or a value too large for an int, gives an invalid size, which PictureBytes
    // reports as no PNG.
    if (w == 0 || h == 0 || w > 0x7fffffff || h > 0x7fffffff)
        return QSize();
    return QSize(int(w), int(h));
}

QString Percent(double AValue)
{
    // Three decimals: 12.5 becomes "12.500%".
    return QString::number(AValue, 'f', 3) + u'%';
}

}  // namespace

namespace {

// Every property the inspector changed, one row a property; none when nothing was changed.
QString ChangesSection(const TZKSSession& ASession)
{
    // One row per entry of PropertyChanges. Reverted entries get the "reverted" row class and the
    // word "reverted" in the State column.
    const QList<TZKSPropertyChange> changes = PropertyChanges(ASession);
    if (changes.isEmpty())
        return QString();
    QString out = QStringLiteral("<section id=\"changes\"><h2>Changes</h2><table class=\"facts changes\"><tr><th>Component</th>"
                                 "<th>Property</th><th>First value</th><th>Last value</th><th>Changes</th><th>State</th></tr>");
    for (const TZKSPropertyChange& c : changes)
        out += (c.Reverted ? QStringLiteral("<tr class=\"reverted\">") : QStringLiteral("<tr>")) + QStringLiteral("<td>")
               + Escape(c.PathText()) + QStringLiteral("</td><td>") + Escape(c.PropertyName) + QStringLiteral("</td><td>")
               + Escape(c.FirstValue) + QStringLiteral("</td><td>") + Escape(c.LastValue) + QStringLiteral("</td><td>")
               + QString::number(c.Changes) + QStringLiteral("</td><td>")
               + (c.Reverted ? QStringLiteral("reverted") : QStringLiteral("changed")) + QStringLiteral("</td></tr>");
    out += QStringLiteral("</table></section>\n");
    return out;
}

}  // namespace

// Escapes the five characters that are special in HTML text and quoted attributes, so every call
// site may put the result into either. Unpaired surrogates and most control characters become
// U+FFFD. Tab, line feed and carriage return are kept for the pre-wrap message styles.
QString Escape(const QString& AText)
{
    QString out;
    // Reserves an eighth more than the input for the growth caused by entities.
    out.reserve(AText.size() + AText.size() / 8);
    const int n = AText.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = AText.at(i);
        const char16_t u = c.unicode();
        switch (u) {
        case u'&': out += QLatin1String("&amp;"); continue;
        case u'<': out += QLatin1String("&lt;"); continue;
        case u'>': out += QLatin1String("&gt;"); continue;
        case u'"': out += QLatin1String("&quot;"); continue;
        case u'\'': out += QLatin1String("&#39;"); continue;
        default: break;
        }
        // Example: U+0007 or U+0085 becomes U+FFFD, and so do U+FFFE and U+FFFF.
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || (u >= 0x7f && u <= 0x9f) || u == 0xFFFE || u == 0xFFFF) {
            out += QChar(0xFFFD);
        } else if (c.isHighSurrogate()) {
            // A valid surrogate pair is copied as both units, and i skips the low one.
            if (i + 1 < n && AText.at(i + 1).isLowSurrogate()) {
                out += c;
                out += AText.at(++i);
            } else {
                out += QChar(0xFFFD);
            }
        } else if (c.isLowSurrogate()) {
            out += QChar(0xFFFD);
        } else {
            out += c;
        }
    }
    return out;
}

// The types are tried in this order and the first that matches names the kind. An action whose
// Action() is "Statement" gets its own kind. Any other step is "Log".
QString TZKSessionReportWriter::KindName(const TZKSSessionStepBase* AStep)
{
    if (qobject_cast<const TZKSSessionBookmark*>(AStep))
        return QStringLiteral("Bookmark");
    if (qobject_cast<const TZKSSessionScreenShot*>(AStep))
        return QStringLiteral("Screenshot");
    if (qobject_cast<const TZKSSessionStepInspector*>(AStep))
        return QStringLiteral("Property change");
    if (qobject_cast<const TZKSSessionCompExport*>(AStep))
        return QStringLiteral("Export");
    if (qobject_cast<const TZKSSessionStepInfoStream*>(AStep))
        return QStringLiteral("Info tree");
    if (auto* action = qobject_cast<const TZKSSessionStepAction*>(AStep))
        return action->Action() == QLatin1String("Statement") ? QStringLiteral("Statement") : QStringLiteral("Tool action");
    return QStringLiteral("Log");
}

QString TZKSessionReportWriter::OriginName(const TZKSSessionStepBase* AStep)
{
    // The session marks several of the user's own steps as made by the system (a property
    // change, a bookmark): the kind tells who acted.
    if (!AStep->SysGenerated() || qobject_cast<const TZKSSessionStepInspector*>(AStep)
        || qobject_cast<const TZKSSessionBookmark*>(AStep) || qobject_cast<const TZKSSessionCompExport*>(AStep)
        || qobject_cast<const TZKSSessionStepInfoStream*>(AStep) || qobject_cast<const TZKSSessionStepAction*>(AStep))
        return QStringLiteral("user");
    // Reached only for a step marked SysGenerated that is none of the kinds listed above, such as
    // a screenshot.
    return QStringLiteral("system");
}

QString TZKSessionReportWriter::FormOf(const TZKSSessionStepBase* AStep)
{
    // The form is the first part of a component path: "Form|Panel|Edit" gives "Form". Other kinds
    // give an empty form, which the contents list files under "(no form)".
    if (auto* shot = qobject_cast<const TZKSSessionScreenShot*>(AStep))
        return shot->FormName();
    if (auto* insp = qobject_cast<const TZKSSessionStepInspector*>(AStep))
        return insp->CompPath().section(u'|', 0, 0);
    if (auto* action = qobject_cast<const TZKSSessionStepAction*>(AStep))
        return action->CompPath().section(u'|', 0, 0);
    return QString();
}

// The writer keeps references, so the session and the device must outlive it.
TZKSessionReportWriter::TZKSessionReportWriter(TZKSSession& ASession, QIODevice& AOut, const QString& AFileName)
    : FSession(ASession), FOut(AOut), FFileName(AFileName)
{
}

void TZKSessionReportWriter::Put(const QString& AText)
{
    // Written as UTF-8. Any short write raises with the device's error, which stops the report.
    const QByteArray bytes = AText.toUtf8();
    if (FOut.write(bytes) != bytes.size())
        throw ESupportSessionException(QStringLiteral("cannot write the report: %1").arg(FOut.errorString()));
}

// Writes everything that comes before the steps and opens the main element that End closes.
// FSession is read in full here for the contents and the changes, before any step is written.
void TZKSessionReportWriter::Begin()
{
    // An empty application name reads "application unknown" in the title and heading. The
    // Application row in the facts table shows the name as it is.
    const QString app = FSession.ApplicationName().isEmpty() ? QStringLiteral("application unknown") : FSession.ApplicationName();
    Put(QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"/>"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>"
                       "<meta name=\"generator\" content=\"Kestrin\"/><title>Session report: ")
        + Escape(app) + QStringLiteral("</title><style>") + QString::fromLatin1(kStyle) + QStringLiteral("</style></head>\n<body>\n"));
    Put(QStringLiteral("<header><h1>Session report: ") + Escape(app) + QStringLiteral("</h1><p class=\"file\">")
        + Escape(FFileName) + QStringLiteral("</p></header>\n"));
    PutFacts();
    PutContents();
    Put(ChangesSection(FSession));
    Put(QStringLiteral("<main><h2 id=\"steps\">Steps</h2>\n"));
}

void TZKSessionReportWriter::PutFacts()
{
    QString out = QStringLiteral("<section id=\"facts\"><h2>Session</h2><table class=\"facts\">");
    out += Row(QStringLiteral("Application"), FSession.ApplicationName());
    out += Row(QStringLiteral("Started"), DateAndTime(FSession.StartTime()));
    out += Row(QStringLiteral("Ended"), DateAndTime(FSession.EndTime()));
    out += Row(QStringLiteral("Steps"), QString::number(FSession.StepCount()));
    if (TZKSSessionAppInfo* a = FSession.AppInfo()) {
        out += Row(QStringLiteral("Executable"), a->AppPath());
        out += Row(QStringLiteral("Working folder"), a->WorkDir());
    }
    out += QStringLiteral("</table>");
    // Each info object lists only its own properties beyond TZKSSessionInfoBase. A null object
    // gives a heading over an empty table, since FactRows returns nothing for it.
    const struct {
        const char* Title;
        const char* Id;
        const QObject* Item;
    } items[] = {
        {"Operating system", "os", FSession.OSInfo()},
        {"Build", "build", FSession.BuildInfo()},
        {"Paths", "paths", FSession.PathInfo()},
        {"Time zone", "timezone", FSession.TimeInfo()},
    };
    for (const auto& it : items) {
        out += QStringLiteral("<h3 id=\"%1\">").arg(QLatin1String(it.Id)) + Escape(QString::fromLatin1(it.Title))
               + QStringLiteral("</h3><table class=\"facts\">") + FactRows(it.Item, TZKSSessionInfoBase::staticMetaObject)
               + QStringLiteral("</table>");
    }
    if (TZKSupSessionStore* store = FSession.SessionStore()) {
        QStringList notes = store->RecoveryNotes();
        // The damage notice is prepended, so it comes before the store's own recovery notes.
        if (store->Recovered())
            notes.prepend(QStringLiteral("This file was damaged or not finished; every entry written completely is shown."));
        if (!notes.isEmpty()) {
            out += QStringLiteral("<h3>Notices</h3><ul>");
            for (const QString& n : notes)
                out += QStringLiteral("<li class=\"missing\">") + Escape(n) + QStringLiteral("</li>");
            out += QStringLiteral("</ul>");
        }
    }
    out += QStringLiteral("</section>\n");
    Put(out);
}

void TZKSessionReportWriter::PutContents()
{
    // Groups in the order they first occur; each lists its steps in order.
    QStringList forms, kinds;
    // The lists keep the order in which groups first occur; the hashes, whose order is
    // unspecified, are only for lookup. A group's steps stay in index order.
    QHash<QString, QList<int>> byForm, byKind;
    QString out = QStringLiteral("<nav id=\"contents\"><h2>Contents</h2><div class=\"toc\">");
    for (int i = 0; i < FSession.StepCount(); ++i) {
        TZKSSessionStepBase* step = FSession.Step(i);
        if (!step)
            continue;
        const QString form = FormOf(step).isEmpty() ? QStringLiteral("(no form)") : FormOf(step);
        const QString kind = KindName(step);
        if (!byForm.contains(form))
            forms.append(form);
        if (!byKind.contains(kind))
            kinds.append(kind);
        byForm[form].append(i);
        byKind[kind].append(i);
    }
    auto line = [&](int AIndex) {
        TZKSSessionStepBase* step = FSession.Step(AIndex);
        auto* log = qobject_cast<TZKSSessionStepLog*>(step);
        // Only log steps have a line text: the first line of the message, cut to 100 characters
        // plus an ellipsis. Other steps show only their number and time.
        QString text = log ? log->StepMessage().section(u'\n', 0, 0) : QString();
        if (text.size() > 100)
            text = text.left(100) + QStringLiteral("…");
        return QStringLiteral("<li><a href=\"#") + Anchor(AIndex) + QStringLiteral("\">") + QString::number(AIndex + 1) + QStringLiteral(". ")
               + Escape(Time(step->DTS())) + QStringLiteral(" ") + Escape(text) + QStringLiteral("</a></li>");
    };
    auto group = [&](const QString& ATitle, const QStringList& AKeys, const QHash<QString, QList<int>>& AGroups, const char* AId) {
        out += QStringLiteral("<section id=\"%1\"><h3>").arg(QLatin1String(AId)) + Escape(ATitle) + QStringLiteral("</h3>");
        for (const QString& key : AKeys) {
            const QList<int>& steps = AGroups.value(key);
            // The summary shows the group name with its step count, for example "Main (12)".
            out += QStringLiteral("<details><summary>") + Escape(key) + QStringLiteral(" (%1)</summary><ol>").arg(steps.size());
            for (int i : steps)
                out += line(i);
            out += QStringLiteral("</ol></details>");
        }
        out += QStringLiteral("</section>");
    };
    group(QStringLiteral("By form"), forms, byForm, "by-form");
    group(QStringLiteral("By kind"), kinds, byKind, "by-kind");
    out += QStringLiteral("</div></nav>\n");
    Put(out);
}

// Writes one step per call, so a caller can show progress between steps. A null step writes
// nothing but still returns true, since FNext has moved on past it.
bool TZKSessionReportWriter::WriteNext()
{
    if (FNext >= FSession.StepCount())
        return false;
    const int index = FNext++;
    if (TZKSSessionStepBase* step = FSession.Step(index))
        PutStep(index, step);
    return true;
}

void TZKSessionReportWriter::End()
{
    // Problems found while writing the steps are listed after them, inside the main element,
    // because End is the first point where all of them are known.
    if (!FProblems.isEmpty()) {
        QString out = QStringLiteral("<section id=\"problems\"><h2>Not readable</h2><ul>");
        for (const QString& p : FProblems)
            out += QStringLiteral("<li class=\"missing\">") + Escape(p) + QStringLiteral("</li>");
        Put(out + QStringLiteral("</ul></section>\n"));
    }
    Put(QStringLiteral("</main>\n</body></html>\n"));
}

void TZKSessionReportWriter::PutStep(int AIndex, TZKSSessionStepBase* AStep)
{
    const QString kind = KindName(AStep);
    auto* log = qobject_cast<TZKSSessionStepLog*>(AStep);
    auto* mark = qobject_cast<TZKSSessionBookmark*>(AStep);
    QString kindClass = kind.toLower();
    // Example: "Property change" becomes the class "kind-property-change".
    kindClass.replace(u' ', u'-');
    // The three-string arg fills %1 to %3 in one pass, then the integer fills %4 with the
    // one-based step number.
    Put(QStringLiteral("<article class=\"step kind-%1%2\" id=\"%3\"><header><span class=\"no\">%4</span><time>")
            .arg(kindClass, mark ? QStringLiteral(" bookmark") : QString(), Anchor(AIndex))
            .arg(AIndex + 1)
        + Escape(Time(AStep->DTS())) + QStringLiteral("</time><span class=\"kind\">") + Escape(kind)
        + QStringLiteral("</span><span class=\"origin\">") + OriginName(AStep)
        + QStringLiteral("</span></header>"));
    // A bookmark gets its level badge and message here. The plain message branch serves only the
    // steps that are not bookmarks.
    if (mark) {
        const QString level = TZKSSessionBookmark::LevelText(mark->Level());
        Put(QStringLiteral("<p class=\"msg\"><span class=\"level level-") + Escape(level) + QStringLiteral("\">") + Escape(level)
            + QStringLiteral("</span> ") + Escape(mark->StepMessage()) + QStringLiteral("</p>"));
    } else if (log) {
        Put(QStringLiteral("<p class=\"msg\">") + Escape(log->StepMessage()) + QStringLiteral("</p>"));
    }
    if (auto* shot = qobject_cast<TZKSSessionScreenShot*>(AStep)) {
        PutPicture(shot->BitmapGuid(), shot->FormName(), nullptr);
    } else if (auto* insp = qobject_cast<TZKSSessionStepInspector*>(AStep)) {
        Put(QStringLiteral("<dl class=\"change\"><dt>Property</dt><dd>") + Escape(insp->PropertyName())
            + QStringLiteral("</dd><dt>Before</dt><dd class=\"before\">") + Escape(insp->PreviousValue())
            + QStringLiteral("</dd><dt>After</dt><dd class=\"after\">") + Escape(insp->PropertyValue())
            + QStringLiteral("</dd><dt>Component</dt><dd>") + Escape(PathText(insp->CompPath())) + QStringLiteral("</dd></dl>"));
        // If the analysis is missing or fails, the screens are still shown, only without scores or
        // boxes. A thrown failure is also recorded as a problem.
        TZKStepDiffAnalysis* analysis = nullptr;
        try {
            if (!FSession.StepDiffAnalysis(insp->IDGUID(), analysis))
                analysis = nullptr;
        } catch (const std::exception& E) {
            analysis = nullptr;
            FProblems.append(QStringLiteral("step %1: the difference analysis is not readable: %2").arg(AIndex + 1).arg(ExceptionMessage(E)));
        }
        for (int i = 0; i < insp->ScreenDiffs()->Count(); ++i) {
            TZKSSessionScreenDiff* diff = insp->ScreenDiff(i);
            if (!diff)
                continue;
            TZKSScreenDiffInfo* info = nullptr;
            // Scores are shown only when the analysis holds an entry for this screen's name.
            const bool analysed = analysis && analysis->ScreenDiffInfo(diff->ScreenName(), info) && info;
            QString head = QStringLiteral("<section class=\"screen\"><h3>") + Escape(diff->ScreenName())
                           + (insp->IsComponentScreen(diff) ? TZKSSessionStepInspector::NotVisibleNote() : QString())
                           + QStringLiteral("</h3>");
            // A score of exactly 1 reads as no difference. Otherwise the floored score and the
            // number of difference areas are shown.
            if (analysed)
                head += QStringLiteral("<p class=\"score\">") + Escape(info->Score == 1 ? QStringLiteral("No difference (score 1)")
                                                                                         : QStringLiteral("Score %1, %2 area(s) differ")
                                                                                               .arg(ScoreText(info->Score))
                                                                                               .arg(info->Diffs ? info->Diffs->size() : 0))
                        + QStringLiteral("</p>");
            Put(head + QStringLiteral("<div class=\"pair\">"));
            // The same areas are drawn on both pictures. They are drawn only when the score is not
            // 1.
            const QList<QRectF>* rects = analysed && info->Score != 1 ? info->Diffs.get() : nullptr;
            PutPicture(diff->BeforeGuid(), QStringLiteral("Before"), rects);
            PutPicture(diff->AfterGuid(), QStringLiteral("After"), rects);
            Put(QStringLiteral("</div></section>"));
        }
    } else if (auto* action = qobject_cast<TZKSSessionStepAction*>(AStep)) {
        Put(QStringLiteral("<dl class=\"change\"><dt>Tool</dt><dd>") + Escape(action->Tool())
            + QStringLiteral("</dd><dt>Action</dt><dd>") + Escape(action->Action())
            + QStringLiteral("</dd><dt>Component</dt><dd>") + Escape(PathText(action->CompPath()))
            + QStringLiteral("</dd><dt>Changes data</dt><dd>") + (action->ChangesData() ? QStringLiteral("yes") : QStringLiteral("no"))
            + QStringLiteral("</dd><dt>Outcome</dt><dd>") + Escape(action->Outcome())
            + QStringLiteral("</dd><dt>Started</dt><dd>") + Escape(Time(action->StartDTS()))
            + QStringLiteral("</dd><dt>Duration</dt><dd>") + QString::number(action->DurationMs()) + QStringLiteral(" ms</dd></dl>"));
        // The details block is written only when there are details.
        if (!action->Details().isEmpty())
            Put(QStringLiteral("<pre class=\"export\">") + Escape(action->Details()) + QStringLiteral("</pre>"));
    } else if (auto* exp = qobject_cast<TZKSSessionCompExport*>(AStep)) {
        Put(QStringLiteral("<pre class=\"export\">") + Escape(exp->TxtExport()) + QStringLiteral("</pre>"));
    } else if (auto* tree = qobject_cast<TZKSSessionStepInfoTree*>(AStep)) {
        PutTree(tree);
    }
    Put(QStringLiteral("</article>\n"));
}

// Returns PNG bytes and the pixel size. For a stored file opened for reading, the entry is read as
// stored, trying both path separators in the entry name, and it is bounded by MaxEntryBytes. Its
// header size is then checked against the store's limits before anything is embedded. For a
// session being recorded, the image is encoded from memory instead.
QByteArray TZKSessionReportWriter::PictureBytes(const TGUID& AGuid, QSize& ASize)
{
    TZKSupSessionStore* store = FSession.SessionStore();
    QByteArray png;
    if (store && store->ZipMode() == TZKSupSessionStore::zmRead) {
        // The stored PNG as it is: no decoding, and its size from its header.
        for (QChar sep : {QLatin1Char('/'), QLatin1Char('\\')}) {
            const QString name = TZKSupSessionStore::BitmapEntryName(AGuid, sep);
            if (store->EntryExists(name)) {
                png = store->ReadEntryBounded(name, store->Limits().MaxEntryBytes);
                break;
            }
        }
        if (png.isEmpty())
            throw ESupportSessionException(QStringLiteral("the picture is not in the file"));
        ASize = PngSize(png);
        if (!ASize.isValid())
            throw ESupportSessionException(QStringLiteral("it is no PNG picture"));
        const TZKSReadLimits& limits = store->Limits();
        if (ASize.width() > limits.MaxPictureSide || ASize.height() > limits.MaxPictureSide
            || qint64(ASize.width()) * ASize.height() > limits.MaxPicturePixels)
            throw ESupportSessionException(QStringLiteral("it is %1x%2 pixels, larger than a session picture may be").arg(ASize.width()).arg(ASize.height()));
        return png;
    }
    // A session being recorded: the picture from the session, encoded.
    const QImage image = *FSession.BitmapByGuid(AGuid);
    if (image.isNull())
        throw ESupportSessionException(QStringLiteral("the picture is not in the session"));
    ASize = image.size();
    return ZKPng::Encode(image);
}

void TZKSessionReportWriter::PutPicture(const TGUID& AGuid, const QString& ACaption, const QList<QRectF>* ADiffs)
{
    QSize size;
    QByteArray png;
    QString why;
    try {
        png = PictureBytes(AGuid, size);
    } catch (const std::bad_alloc&) {
        why = QStringLiteral("not enough memory");
    } catch (const std::exception& E) {
        why = ExceptionMessage(E);
    }
    QString out = QStringLiteral("<figure>");
    // A picture that cannot be read becomes a missing line in its figure and an entry in
    // FProblems, and the report goes on.
    if (png.isEmpty()) {
        const QString line = QStringLiteral("Picture %1 not shown: %2").arg(GUIDToString(AGuid), why);
        FProblems.append(line);
        out += QStringLiteral("<p class=\"missing\">") + Escape(line) + QStringLiteral("</p>");
    } else {
        ++FPictures;
        out += QStringLiteral("<div class=\"pic\"><img alt=\"") + Escape(ACaption) + QStringLiteral("\" width=\"%1\" height=\"%2\" src=\"data:image/png;base64,")
                                                                                       .arg(size.width())
                                                                                       .arg(size.height());
        // The markup before the image is flushed first. The base64 bytes then go straight to the
        // device, so the picture data is never held as a QString.
        Put(out);
        out.clear();
        if (FOut.write(png.toBase64()) < 0)
            throw ESupportSessionException(QStringLiteral("cannot write the report: %1").arg(FOut.errorString()));
        out += QStringLiteral("\"/>");
        if (ADiffs) {
            for (const QRectF& r : *ADiffs) {
                // Areas of NoiseLevel square pixels or less are not drawn.
                if (r.width() * r.height() <= NoiseLevel)
                    continue;
                // Each area is clipped to the picture, and an area lying wholly outside it is
                // dropped.
                const QRectF c = r.intersected(QRectF(0, 0, size.width(), size.height()));
                if (c.isEmpty())
                    continue;
                // Placed in percent of the picture's size, so the boxes follow the image when the
                // CSS shrinks it. Example: x = 50 in a 200-pixel-wide picture gives left 25.000%.
                out += QStringLiteral("<span class=\"diff\" style=\"left:%1;top:%2;width:%3;height:%4\"></span>")
                           .arg(Percent(100.0 * c.left() / size.width()), Percent(100.0 * c.top() / size.height()),
                                Percent(100.0 * c.width() / size.width()), Percent(100.0 * c.height() / size.height()));
            }
        }
        out += QStringLiteral("</div>");
    }
    out += QStringLiteral("<figcaption>") + Escape(ACaption) + QStringLiteral("</figcaption></figure>");
    Put(out);
}

void TZKSessionReportWriter::PutTree(TZKSSessionStepInfoTree* AStep)
{
    std::unique_ptr<QBuffer> stream;
    QString out;
    // The stream is parsed as JSON and its top-level "Nodes" are rendered. Any exception becomes a
    // problem line in place of the tree.
    try {
        FSession.InfoStreamByHeader(AStep->InfoStreamHeader(), stream);
        const TJSONValue doc = JSON::Parse(stream->readAll());
        int count = 0;
        if (const TJSONValue* nodes = doc.IsObject() ? doc.Find(QStringLiteral("Nodes"), Qt::CaseInsensitive) : nullptr)
            TreeNodes(*nodes, out, count, 0);
        // The cap notice is added only when more nodes than kMaxTreeNodes were met.
        if (count > kMaxTreeNodes)
            out += QStringLiteral("<p class=\"missing\">") + Escape(QStringLiteral("The first %1 nodes are shown.").arg(kMaxTreeNodes)) + QStringLiteral("</p>");
        // When no nodes were rendered, the JSON text is shown instead, cut to its first 200000
        // characters.
        if (out.isEmpty())
            out = QStringLiteral("<pre>") + Escape(JSON::Write(doc).left(200000)) + QStringLiteral("</pre>");
    } catch (const std::exception& E) {
        const QString line = QStringLiteral("step tree %1 not shown: %2").arg(AStep->InfoStreamHeader()->InfoStreamFileName(), ExceptionMessage(E));
        FProblems.append(line);
        out = QStringLiteral("<p class=\"missing\">") + Escape(line) + QStringLiteral("</p>");
    }
    Put(out);
}

std::unique_ptr<TZKSSession> OpenSession(const QString& AFileName)
{
    // Existence and file type are checked first, so the caller gets a plain reason instead of a
    // store error.
    const QFileInfo fi(AFileName);
    if (!fi.exists())
        throw ESupportSessionException(QStringLiteral("there is no such file"));
    if (!fi.isFile())
        throw ESupportSessionException(QStringLiteral("it is not a file"));
    TZKSReadOptions options;
    // With Recover, a damaged or unfinished file still opens with its completely written entries.
    // PutFacts then reports this as a notice.
    options.Recover = true;
    auto store = std::make_unique<TZKSupSessionStore>(fi.absoluteFilePath(), options);
    // The store is moved into the session, which owns it from here on.
    return std::make_unique<TZKSSession>(std::move(store));
}

QString DefaultReportPath(const QString& AFileName)
{
    const QFileInfo fi(AFileName);
    // completeBaseName drops only the last suffix: "/x/run.a.vamosess" gives "/x/run.a.html".
    return fi.absolutePath() + u'/' + fi.completeBaseName() + QStringLiteral(".html");
}

void WriteReportFile(TZKSSession& ASession, const QString& AFileName, const QString& AOutName, QStringList* AProblems)
{
    TOutputFile out(AOutName);
    if (!out.open(QIODevice::WriteOnly))
        throw ESupportSessionException(QStringLiteral("cannot write \"%1\": %2").arg(AOutName, out.errorString()));
    // Only the file name, not its folder, appears in the report header.
    TZKSessionReportWriter writer(ASession, out, QFileInfo(AFileName).fileName());
    writer.Begin();
    // The body is empty: each WriteNext call writes one step.
    while (writer.WriteNext()) {
    }
    writer.End();
    // A failed commit raises like a failed open. AProblems is filled only after a complete report.
    if (!out.commit())
        throw ESupportSessionException(QStringLiteral("cannot write \"%1\": %2").arg(AOutName, out.errorString()));
    if (AProblems)
        *AProblems = writer.Problems();
}

}  // namespace ZKSessionReport
