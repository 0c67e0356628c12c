/*
 * Runs the kit's open and save dialogs, works out DPI scale and the temporary folder, opens URLs,
 * files and folders, and reads and writes the clipboard. Both dialogs go through RunDialog. It
 * hands the request to an installed hook when there is one; otherwise it converts the
 * pipe-separated filter with ShownFilter and shows a Qt file dialog. Opening a URL also prefers
 * its hook. OpenFile and OpenFolder turn paths into file URLs and pass them to OpenURL, so that
 * hook covers them too. Each hook is a function-local static that its Set...Hook method replaces.
 */
#include "platform/widgets/fncutils.h"

#include "platform/ui/forms.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

namespace {
// Created on first use. An empty function means no hook, so RunDialog shows the real dialog.
std::function<bool(TTMSFNCFileDialogRequest&)>& DialogHook()
{
    static std::function<bool(TTMSFNCFileDialogRequest&)> hook;
    return hook;
}
// Same scheme as DialogHook: while this function is empty, OpenURL goes to the desktop services.
std::function<bool(const QString&)>& URLHook()
{
    static std::function<bool(const QString&)> hook;
    return hook;
}

// The dialog's filter for a "Desc|*.a;*.b" filter: the description as given (with its patterns
// when it names none) shown, and patterns that match without regard to case ("*.CSV" also finds
// "a.csv", as the filters are meant; Qt matches case-sensitively here) hidden after it.
QString ShownFilter(const QString& AFilter)
{
    const QStringList parts = AFilter.split(u'|');
    QStringList out;
    // Parts are read as description and patterns in pairs. A trailing description without patterns
    // is dropped, so "A|*.a|B" yields only the A entry.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString desc = parts.at(i).trimmed();
        const QStringList patterns = parts.at(i + 1).split(u';', Qt::SkipEmptyParts);
        // A description that already ends in a parenthesised part is left as it is. "Text" with
        // "*.txt" becomes "Text (*.txt)".
        if (!(desc.endsWith(u')') && desc.contains(u'(')))
            desc += QStringLiteral(" (") + patterns.join(u' ') + u')';
        QStringList globs;
        for (const QString& p : patterns) {
            QString g;
            for (QChar ch : p.trimmed())
                g += ch.toLower() != ch.toUpper() ? u'[' + QString(ch.toLower()) + QString(ch.toUpper()) + u']' : QString(ch);
            globs << g;
        }
        // Example: "CSV|*.csv" becomes "CSV (*.csv) (*.[cC][sS][vV])". The HideNameFilterDetails
        // option set in RunDialog applies to this trailing group.
        out << desc + QStringLiteral(" (") + globs.join(u' ') + u')';
    }
    return out.join(QLatin1String(";;"));
}

bool RunDialog(TTMSFNCFileDialogRequest& ARequest)
{
    // A hook gets the request with its raw filter, not the ShownFilter text. Its answer is
    // returned as it is, even with an empty FileName, so SaveFile and SelectFile check the name
    // again.
    if (DialogHook())
        return DialogHook()(ARequest);
    const QString filter = ShownFilter(ARequest.Filter);
    const auto options = QFileDialog::HideNameFilterDetails;
    if (ARequest.Kind == TTMSFNCFileDialogRequest::fdkSave) {
        // Only the name part of the proposed file is joined to Folder. With folder "/docs" and
        // name "/x/report.csv", the dialog starts at "/docs/report.csv".
        const QString start = QDir(ARequest.Folder).filePath(QFileInfo(ARequest.FileName).fileName());
        // The dialog asks before replacing an existing file.
        ARequest.FileName = QFileDialog::getSaveFileName(QApplication::activeWindow(), QString(), start, filter,
                                                         nullptr, options);
    } else {
        ARequest.FileName = QFileDialog::getOpenFileName(QApplication::activeWindow(), QString(), ARequest.Folder,
                                                         filter, nullptr, options);
    }
    // A cancelled dialog returns an empty name, which becomes false here.
    return !ARequest.FileName.isEmpty();
}
}  // namespace

double TTMSFNCUtils::GetDPIScale(const TCustomForm* AForm, int ADPI)
{
    // An explicit DPI wins over the display: 144 gives 1.5.
    if (ADPI > 0)
        return ADPI / 96.0;
    return AForm ? Screen()->DisplayFromForm(AForm).Scale : Screen()->Scale();
}

bool TTMSFNCUtils::IsHighDPIScale(const TCustomForm* AForm, int ADPI)
{
    return GetDPIScale(AForm, ADPI) > 1;
}

QString TTMSFNCUtils::GetTempPath()
{
    // An unusable TMPDIR makes tempPath() empty: "/tmp" then, never the root.
    QString p = QDir::tempPath();
    if (p.isEmpty() || !QFileInfo(p).isDir())
        p = QStringLiteral("/tmp");
    // The trailing separator lets callers append a file name directly.
    if (!p.endsWith(u'/'))
        p += u'/';
    return p;
}

QString TTMSFNCUtils::DialogFilter(const QString& AFilter)
{
    const QStringList parts = AFilter.split(u'|');
    QStringList out;
    // Pairs are read as in ShownFilter: a description without patterns at the end is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString desc = parts.at(i).trimmed();
        const QString patterns = parts.at(i + 1).split(u';', Qt::SkipEmptyParts).join(u' ');
        // A description that names its patterns already keeps only the real ones.
        const int paren = desc.lastIndexOf(u'(');
        // The check paren > 0 keeps a description that is only a parenthesised part. Example:
        // "Images (*.png)|*.png;*.jpg" becomes "Images (*.png *.jpg)".
        if (paren > 0 && desc.endsWith(u')'))
            desc = desc.left(paren).trimmed();
        out.append(QStringLiteral("%1 (%2)").arg(desc, patterns));
    }
    return out.join(QLatin1String(";;"));
}

bool TTMSFNCUtils::SaveFile(const QString& AFolder, const QString& AFileName, const QString& AFilter,
                            const std::function<void(const QString&, bool)>& ACallback, const QString& ADefaultExt)
{
    TTMSFNCFileDialogRequest r;
    r.Kind = TTMSFNCFileDialogRequest::fdkSave;
    // Without a folder, the proposed name's own folder is used. A relative name resolves against
    // the current directory.
    r.Folder = AFolder.isEmpty() ? QFileInfo(AFileName).absolutePath() : AFolder;
    r.FileName = AFileName;
    r.Filter = AFilter;
    // The default extension falls back to the proposed name's suffix, and one leading dot is
    // removed: ".txt" becomes "txt".
    r.DefaultExt = ADefaultExt.isEmpty() ? QFileInfo(AFileName).suffix() : ADefaultExt;
    if (r.DefaultExt.startsWith(u'.'))
        r.DefaultExt = r.DefaultExt.mid(1);
    bool ok = RunDialog(r);
    // The extension is added only when the chosen name has none, and this also applies to names a
    // hook returns. "notes" becomes "notes.txt", while "notes.md" stays as it is.
    if (ok && !r.FileName.isEmpty() && QFileInfo(r.FileName).suffix().isEmpty() && !r.DefaultExt.isEmpty())
        r.FileName += u'.' + r.DefaultExt;
    ok = ok && !r.FileName.isEmpty();
    // The callback runs for confirmed and cancelled dialogs alike, before the result is returned.
    if (ACallback)
        ACallback(r.FileName, ok);
    return ok;
}

bool TTMSFNCUtils::SelectFile(const QString& AFolder, const QString& AFilter,
                              const std::function<void(const QString&, bool)>& ACallback)
{
    TTMSFNCFileDialogRequest r;
    r.Kind = TTMSFNCFileDialogRequest::fdkOpen;
    r.Folder = AFolder;
    r.Filter = AFilter;
    const bool ok = RunDialog(r) && !r.FileName.isEmpty();
    if (ACallback)
        ACallback(r.FileName, ok);
    return ok;
}

void TTMSFNCUtils::SetFileDialogHook(std::function<bool(TTMSFNCFileDialogRequest&)> AHook)
{
    DialogHook() = std::move(AHook);
}

bool TTMSFNCUtils::OpenURL(const QString& AURL)
{
    if (URLHook())
        return URLHook()(AURL);
    // fromUserInput adds a scheme to a bare host name and turns an absolute path into a file URL.
    // An invalid result fails without calling the desktop services.
    const QUrl url = QUrl::fromUserInput(AURL);
    return url.isValid() && QDesktopServices::openUrl(url);
}

bool TTMSFNCUtils::OpenFile(const QString& AFileName)
{
    // The path is made absolute first, so a relative name resolves against the current directory.
    // The URL then passes through OpenURL and its hook.
    return OpenURL(QUrl::fromLocalFile(QFileInfo(AFileName).absoluteFilePath()).toString());
}

bool TTMSFNCUtils::OpenFolder(const QString& AFolder)
{
    return OpenURL(QUrl::fromLocalFile(QDir(AFolder).absolutePath()).toString());
}

void TTMSFNCUtils::SetOpenURLHook(std::function<bool(const QString&)> AHook)
{
    URLHook() = std::move(AHook);
}

void TTMSFNCUtils::SetClipboardText(const QString& AText)
{
    QApplication::clipboard()->setText(AText);
}

QString TTMSFNCUtils::ClipboardText()
{
    return QApplication::clipboard()->text();
}

void TTMSFNCUtils::SetClipboardImage(const QImage& AImage)
{
    QApplication::clipboard()->setImage(AImage);
}
