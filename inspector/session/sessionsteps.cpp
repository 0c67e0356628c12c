/*
 * Implements the JSON persistence shared by every session record and the HTML strings that each
 * step kind shows. ToJSON and FromJSON hand the object to ObjectJSON. The file and stream helpers
 * wrap them, and every read goes through a size check first. Each step's display text starts with
 * the coloured time prefix from DTSString, followed by its own fields. Action steps escape their
 * texts; the other steps insert their fields as they stand. The file ends by registering each step
 * and record class under the "FMX.ZK.Session" group.
 */
#include "inspector/session/sessionsteps.h"

#include "inspector/core/logger.h"
#include "platform/rtl/persistence.h"

#include <QFile>
#include "platform/rtl/outputfile.h"

namespace {
// A persistable record is small; anything larger than this is not one of ours.
constexpr qint64 kMaxJSONRecord = 256LL * 1024 * 1024;

// Checks the device's reported size before reading anything, so a record over 256 MiB raises with
// AWhat in the message instead of being loaded. The bytes that are read are decoded as UTF-8.
QString ReadAllBounded(QIODevice& AStream, const QString& AWhat)
{
    if (AStream.size() > kMaxJSONRecord)
        throw ESupportSessionException(QStringLiteral("%1 is too large").arg(AWhat));
    return QString::fromUtf8(AStream.readAll());
}
}  // namespace

// ---------------------------------------------------------------- TZKSPersistent

QString TZKSPersistent::ToJSON() const
{
    return ObjectJSON::Write(this);
}

void TZKSPersistent::FromJSON(const QString& AJson)
{
    ObjectJSON::Read(AJson, this);
}

void TZKSPersistent::Log() const
{
    GlobalLogger().Debug(ToJSON());
}

void TZKSPersistent::SaveToJSONFile(const QString& AFileName) const
{
    // Nothing counts as written until commit succeeds. Both the open failure and the commit
    // failure raise with the path and the device's own error text.
    TOutputFile f(AFileName);
    if (!f.open(QIODevice::WriteOnly))
        throw ESupportSessionException(QStringLiteral("Cannot create file \"%1\". %2").arg(AFileName, f.errorString()));
    f.write(ToJSON().toUtf8());
    if (!f.commit())
        throw ESupportSessionException(QStringLiteral("Cannot write file \"%1\". %2").arg(AFileName, f.errorString()));
}

void TZKSPersistent::LoadFromJSONFile(const QString& AFileName)
{
    QFile f(AFileName);
    if (!f.open(QIODevice::ReadOnly))
        throw ESupportSessionException(QStringLiteral("Cannot open file \"%1\". %2").arg(AFileName, f.errorString()));
    // The file name is passed as AWhat, so an oversized file is reported by its path.
    FromJSON(ReadAllBounded(f, AFileName));
}

void TZKSPersistent::SaveToJSONStream(QIODevice& AStream) const
{
    // Writes UTF-8 at the stream's current position with no size limit; the limit applies only on
    // the reading side, through ReadAllBounded.
    AStream.write(ToJSON().toUtf8());
}

void TZKSPersistent::LoadFromJSONStream(QIODevice& AStream)
{
    // An oversized stream is reported as "JSON stream is too large".
    FromJSON(ReadAllBounded(AStream, QStringLiteral("JSON stream")));
}

// ---------------------------------------------------------------- steps

TZKSSessionStepBase::TZKSSessionStepBase(bool ASysGenerated)
    : FDTS(Now()), FSysGenerated(ASysGenerated), FID(NewGUID())
{
}

QString TZKSSessionStepBase::DTSString() const
{
    // Every display string begins with this prefix. For a step taken at 14:03:07.250 it gives the
    // font tag, then "14:03:07.250", then "</FONT> :: ".
    return QStringLiteral("<FONT color=\"#003399\"  face=\"Consolas\" >") + FormatDateTime(QStringLiteral("hh:nn:ss.zzz"), FDTS)
           + QStringLiteral("</FONT> :: ");
}

TZKSSessionStepLog::TZKSSessionStepLog(const QString& AStepMessage, bool ASysGenerated)
    : TZKSSessionStepBase(ASysGenerated), FStepMessage(AStepMessage)
{
}

QString TZKSSessionStepLog::ReportHtmlText() const
{
    // The report form adds " : " after the " :: " already in the prefix. The message goes in
    // unescaped, so any markup it holds stays live.
    return DTSString() + QStringLiteral(" : ") + FStepMessage;
}

QString TZKSSessionStepLog::DisplayString() const
{
    return DTSString() + FStepMessage;
}

TZKSSessionScreenShot::TZKSSessionScreenShot(const QString& AFormName, const QString& AStepMessage, bool ASysGenerated)
    : TZKSSessionStepLog(AStepMessage, ASysGenerated), FFormName(AFormName), FBitmapGuid(NewGUID())
{
}

QString TZKSSessionScreenShot::DisplayString() const
{
    // For the message "Captured" and the form "MainForm", the text after the prefix is "Captured
    // MainForm Screen Shot ".
    return DTSString() + StepMessage() + QLatin1Char(' ') + FFormName + QStringLiteral(" Screen Shot ");
}

TZKSSessionBookmark::TZKSSessionBookmark(const QString& AMessage) : TZKSSessionStepLog(AMessage, true) {}

QString TZKSSessionBookmark::LevelText(TZKSSessionBookmarkLevel ALevel)
{
    switch (ALevel) {
    case sblInfo: return QStringLiteral("Info");
    case sblWarn: return QStringLiteral("Warn");
    case sblError: return QStringLiteral("Error");
    }
    // Reached when a stored number falls outside the three levels, which the int underlying type
    // allows.
    return QString();
}

QString TZKSSessionBookmark::DisplayString() const
{
    return DTSString() + LevelText(FBookmarkLevel) + QStringLiteral(" : ") + StepMessage();
}

TZKSSessionInfoStreamHeader::TZKSSessionInfoStreamHeader() : FStreamGuid(NewGUID()) {}

QString TZKSSessionInfoStreamHeader::InfoStreamFileName() const
{
    // For the extension "tree" this gives "InfoStreams/" + GUID text + ".tree". An empty extension
    // leaves a trailing dot.
    return QStringLiteral("InfoStreams/") + GUIDToString(FStreamGuid) + QLatin1Char('.') + FStreamExtension;
}

TZKSSessionStepInfoStream::TZKSSessionStepInfoStream(const QString& AStepMessage, const QString& AStreamExtension)
    : TZKSSessionStepLog(AStepMessage, true), FInfoStreamHeader(new TZKSSessionInfoStreamHeader)
{
    // The header is created in the initializer list and owned by the step; the destructor frees
    // it.
    FInfoStreamHeader->SetInfoStreamExtension(AStreamExtension);
}

TZKSSessionStepInfoStream::~TZKSSessionStepInfoStream()
{
    FreeAndNil(FInfoStreamHeader);
}

// The image argument is ignored. The step only carries a new GUID that names the bitmap.
TZKSSessionStepBitmap::TZKSSessionStepBitmap(const QString& AStepMessage, const QImage*, bool ASysGenerated)
    : TZKSSessionStepLog(AStepMessage, ASysGenerated), FBMGUID(NewGUID())
{
}

QString TZKSSessionStepBitmap::ReportHtmlText() const
{
    return DTSString() + QStringLiteral(" : ") + StepMessage();
}

QString TZKSSessionStepBitmap::DisplayString() const
{
    return DTSString() + StepMessage();
}

// The diff list owns its TZKSSessionScreenDiff elements, and the destructor frees the list.
TZKSSessionStepInspector::TZKSSessionStepInspector(const QString& AStepMessage, bool ASysGenerated)
    : TZKSSessionStepLog(AStepMessage, ASysGenerated),
      FScreenDiffs(new TObjectList(true, &TZKSSessionScreenDiff::staticMetaObject))
{
}

TZKSSessionStepInspector::~TZKSSessionStepInspector()
{
    FreeAndNil(FScreenDiffs);
}

// The screen list is accepted but not used; no diffs are created here.
void TZKSSessionStepInspector::ScreensInit(const QStringList&) {}

QString ZKCompDisplayPath(const QString& ACompPath)
{
    QString s = ACompPath;
    s.replace(QLatin1Char('|'), QStringLiteral(" <FONT color=\"#FF0000\">\\</FONT> "));
    if (s.contains(QLatin1Char('}')) && s.contains(QLatin1Char('{'))) {
        s.replace(QLatin1Char('}'), QStringLiteral("<FONT color=\"#800000\">"));
        s.replace(QLatin1Char('{'), QStringLiteral("</FONT>"));
    }
    return s;
}

QString TZKSSessionStepInspector::CompDisplayPath() const
{
    return ZKCompDisplayPath(FCompPath);
}

QString TZKSSessionStepInspector::DispPropertyName() const
{
    return QStringLiteral("<FONT color=\"#800000\"><B>Property Changed:</B> ") + FPropertyName + QStringLiteral("</FONT>");
}

QString TZKSSessionStepInspector::DispPropertyPreviousValue() const
{
    return QStringLiteral("<FONT color=\"#993366\"><B>Before:</B> ") + FPreviousValue + QStringLiteral("</FONT>");
}

QString TZKSSessionStepInspector::DispPropertyValue() const
{
    return QStringLiteral("<FONT color=\"#0000FF\"><B>After:</B> ") + FPropertyValue + QStringLiteral("</FONT>");
}

QString TZKSSessionStepInspector::ReportHtmlText() const
{
    // Property changes contribute no report text here; only DisplayString renders them.
    return QString();
}

QString TZKSSessionStepInspector::DisplayString() const
{
    // The property name, values and path are inserted without escaping.
    return DTSString() + StepMessage() + QStringLiteral("<BR>") + DispPropertyName() + QStringLiteral("<BR>")
           + DispPropertyPreviousValue() + QStringLiteral("<BR>") + DispPropertyValue() + QStringLiteral(" <BR> path= ")
           + CompDisplayPath();
}

// The base class is built first, so the start time equals the step's own creation time until
// SetStartDTS changes it.
TZKSSessionStepAction::TZKSSessionStepAction(const QString& AStepMessage, bool ASysGenerated)
    : TZKSSessionStepLog(AStepMessage, ASysGenerated), FStartDTS(DTS())
{
}

namespace {
// Long texts (a statement of many lines) are cut in the list; the step keeps them whole.
QString ListText(const QString& AText, int AMax = 400)
{
    // An AMax of zero or less means no cut. A 500-character text becomes its first 400 characters
    // plus "...". Escaping happens after the cut, so the cut never splits an entity. Newlines
    // become <BR> only after escaping, so the inserted tags are kept.
    QString t = AMax > 0 && AText.size() > AMax ? AText.left(AMax) + QStringLiteral("...") : AText;
    return t.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<BR>"));
}
}  // namespace

QString TZKSSessionStepAction::ReportHtmlText() const
{
    return DTSString() + QStringLiteral(" : ") + StepMessage().toHtmlEscaped();
}

QString TZKSSessionStepAction::DisplayString() const
{
    QString s = DTSString() + StepMessage().toHtmlEscaped();
    // The details and outcome lines appear only when they are non-empty. The duration is shown
    // only together with an outcome.
    if (!FDetails.isEmpty())
        s += QStringLiteral("<BR><FONT face=\"Consolas\">") + ListText(FDetails) + QStringLiteral("</FONT>");
    if (!FOutcome.isEmpty())
        s += QStringLiteral("<BR><FONT color=\"#0000FF\">") + ListText(FOutcome)
             + QStringLiteral(" (%1 ms)").arg(FDurationMs) + QStringLiteral("</FONT>");
    if (!FCompPath.isEmpty())
        s += QStringLiteral(" <BR> path= ") + ZKCompDisplayPath(FCompPath.toHtmlEscaped());
    return s;
}

QString TZKSSessionStepAction::DetailString() const
{
    // ListText gets 0 here, so the detail shows the outcome and details in full. The list line
    // instead cuts them at 400 characters.
    return DTSString() + StepMessage().toHtmlEscaped() + QStringLiteral("<BR><B>Tool:</B> ") + FTool.toHtmlEscaped()
           + QStringLiteral("<BR><B>Action:</B> ") + FAction.toHtmlEscaped() + QStringLiteral("<BR><B>Component:</B> ")
           + ZKCompDisplayPath(FCompPath.toHtmlEscaped()) + QStringLiteral("<BR><B>Started:</B> ")
           + FormatDateTime(QStringLiteral("hh:nn:ss.zzz"), FStartDTS) + QStringLiteral(", ") + QString::number(FDurationMs)
           + QStringLiteral(" ms<BR><B>Changes data:</B> ") + (FChangesData ? QStringLiteral("yes") : QStringLiteral("no"))
           + QStringLiteral("<BR><B>Outcome:</B> ") + ListText(FOutcome, 0) + QStringLiteral("<BR><FONT face=\"Consolas\">")
           + ListText(FDetails, 0) + QStringLiteral("</FONT>");
}

// Each class is registered under the same "FMX.ZK.Session" group name.
REGISTER_CLASS(TZKSPersistent, "FMX.ZK.Session");
REGISTER_CLASS(TZKSSessionStepAction, "FMX.ZK.Session");
REGISTER_CLASS(TZKSSessionStepBase, "FMX.ZK.Session");
REGISTER_CLASS(TZKSSessionStepLog, "FMX.ZK.Session");
REGISTER_CLASS(TZKSSessionScreenShot, "FMX.ZK.Session");
REGISTER_CLASS(TZKSSessionBookmark, "FMX.ZK.Session");
REGISTER_CLASS(TZKSSessionInfoStreamHeader, "FMX.ZK.Session");
REGISTER_CLASS(TZKSSessionStepInfoStream, "FMX.ZK.Session");
REGISTER_CLASS(TZKSSessionStepInfoTree, "FMX.ZK.Session");
REGISTER_CLASS(TZKSSessionStepBitmap, "FMX.ZK.Session");
REGISTER_CLASS(TZKSSessionCompExport, "FMX.ZK.Session");
REGISTER_CLASS(TZKSSessionScreenDiff, "FMX.ZK.Session");
REGISTER_CLASS(TZKSSessionStepInspector, "FMX.ZK.Session");
