#pragma once
// The session viewer: a window that opens support session files (finished ".vamosess" and
// unfinished ".vamoinsp") side by side as tabs, each shown through the inspector's own views of
// a session re-created from the file: the inspect log with its step detail, the bookmarks with
// their notes, and App Info. Files come from the command line, "Open..." and drops on the window.

#include "inspector/session/session.h"
#include "inspector/session/sessionredaction.h"
#include "inspector/tools/applicationinspectors.h"
#include "inspector/views/changeslog.h"
#include "inspector/views/inspectlog.h"
#include "platform/ui/forms.h"
#include "platform/widgets/fncbars.h"
#include "platform/widgets/fncpagecontrol.h"
#include "platform/widgets/fncstdctrls.h"

#include <QTextStream>

#include <memory>

class QMenu;

// One opened file: its session and the views of it, built on a tab of the viewer. Everything it
// builds belongs to one component of its own, freed with it.
class TZKViewerSessionPage : public TObject {
    Q_OBJECT
public:
    // The step kinds the kind filter offers, in its order ("All kinds" first).
    enum TStepKind { skAll, skLog, skScreenShot, skBookmark, skPropertyChange, skExport, skInfoTree, skToolAction };
    Q_ENUM(TStepKind)

    TZKViewerSessionPage(TTMSFNCPageControlPage* APage, const QString& AFileName, std::unique_ptr<TZKSSession> ASession);
    ~TZKViewerSessionPage() override;

    QString FileName() const { return FFileName; }
    TTMSFNCPageControlPage* Page() const { return FPage.data(); }
    TZKSSession* Session() const { return FSession.get(); }
    TZKCVInspectLog* InspectLog() const { return FInspectLog.get(); }
    TZKCVChangesLog* ChangesLog() const { return FChanges.get(); }
    TZKVAMOToolInstAppInfoList* AppInfo() const { return FAppInfo; }
    TTMSFNCListBox* Bookmarks() const { return FBookmarks.data(); }
    TTMSFNCMemo* BookmarkNote() const { return FBookmarkNote.data(); }
    TTMSFNCEdit* SearchEdit() const { return FSearch.data(); }
    TTMSFNCComboBox* KindBox() const { return FKind.data(); }
    TTMSFNCEdit* PathEdit() const { return FPath.data(); }
    TTMSFNCHTMLText* CountText() const { return FCount.data(); }
    TTMSFNCHTMLText* NoticeText() const { return FNotice.data(); }
    TTMSFNCPageControl* SidePages() const { return FSide.data(); }

    // The filter: steps whose text contains AText (ignoring case), of the kind, whose component
    // path contains APath. Empty texts and skAll let everything through.
    void SetFilter(const QString& AText, TStepKind AKind, const QString& APath);
    static TStepKind KindOf(const TZKSSessionStepBase* AStep);
    static bool PathMatches(const TZKSSessionStepBase* AStep, const QString& APath);
    // Steps listed and steps shown under the filter.
    int StepCount() const;
    int ShownCount() const;
    // Selects the bookmark's step in the list (AIndex in the bookmark list).
    void GoToBookmark(int AIndex);
    // The file's notices (recovery, what could not be read), as shown above the list.
    QStringList Notices() const;
    // Takes new read problems (pictures refused while shown) into the notice.
    void RefreshNotice();
    // Ctrl+F: the search field; Escape: from a step's detail back to the list.
    void FocusSearch();
    // Opens the step detail shown again, so that it reads what was added to the file since
    // (an analysis); nothing when no detail is shown.
    void RefreshShownDetail();
    void BackToList();

private:
    void BuildViews();
    void LoadBookmarks();
    void ApplyFilter();
    void UpdateCount();

    QString FFileName;
    QPointer<TTMSFNCPageControlPage> FPage;
    std::unique_ptr<TZKSSession> FSession;
    // Owns every control of the tab.
    QPointer<TComponent> FParts;
    std::unique_ptr<TZKCVInspectLog> FInspectLog;
    // "Changes": the properties the session changed.
    std::unique_ptr<TZKCVChangesLog> FChanges;
    TZKVAMOToolInstAppInfoList* FAppInfo = nullptr;
    QPointer<TTMSFNCEdit> FSearch;
    QPointer<TTMSFNCComboBox> FKind;
    QPointer<TTMSFNCEdit> FPath;
    QPointer<TTMSFNCHTMLText> FCount;
    QPointer<TTMSFNCHTMLText> FNotice;
    QPointer<TTMSFNCPageControl> FSide;
    QPointer<TTMSFNCListBox> FBookmarks;
    QPointer<TTMSFNCMemo> FBookmarkNote;
    QList<QPointer<TZKSSessionBookmark>> FBookmarkSteps;
    QString FFilterText;
    TStepKind FFilterKind = skAll;
    QString FFilterPath;
    int FNoticeProblems = -1;
};

class TZKViewerForm : public TForm {
    Q_OBJECT
public:
    static constexpr int MaxRecentFiles = 10;

    // ARecentFile: where the list of recent files is kept (empty: the user's configuration folder).
    explicit TZKViewerForm(TComponent* AOwner, const QString& ARecentFile = QString());
    ~TZKViewerForm() override;

    // Opens the file in a new tab (or brings its tab to the front). False, and the reason shown
    // in the window and kept in LastError, when it cannot be read.
    bool OpenFile(const QString& AFileName);
    // Opens each; the number opened.
    int OpenFiles(const QStringList& AFileNames);
    // The file dialog of "Open...".
    void OpenWithDialog();
    void CloseTab(int AIndex);
    // Writes a finished copy of the file in front beside it (as "--recover" does) and opens it.
    void RecoverCurrent();
    // "Save Redacted Copy...": asks for the texts (one per line) and component paths to mask,
    // then RedactCurrent.
    void RedactWithDialog();
    // Writes a redacted copy of the file in front (as "--redact" does; by default beside it) and
    // opens it. False, and the reason shown, when it cannot be written.
    bool RedactCurrent(const ZKRedaction::TRedactRequest& ARequest);
    // Adds the screen-difference analyses to the file in front (as "--analyze" does), a step at a
    // time from the event loop; the step details then draw the areas that differ. False, and the
    // reason shown, when it cannot start.
    bool AnalyzeCurrent();
    // Writes the HTML report of the file in front (as "--report" does) to AOutName, by default
    // beside the file; a step at a time from the event loop. False when it cannot start.
    bool ReportCurrent(const QString& AOutName = QString());
    // "HTML Report": asks where (beside the file by default), then ReportCurrent. False when
    // cancelled or it cannot start.
    bool ReportWithDialog();
    // "Open Report": the last report written, in the system's browser; its address to copy when
    // that cannot be done.
    void OpenLastReport();
    // The last report this window wrote; empty before the first.
    QString LastReport() const { return FLastReport; }
    // Whether an analysis or a report is being written.
    bool Busy() const { return FBusy; }

    int TabCount() const;
    TZKViewerSessionPage* SessionPage(int AIndex) const;
    TZKViewerSessionPage* CurrentPage() const;
    TTMSFNCPageControl* Tabs() const { return FTabs.data(); }
    TTMSFNCToolBar* ToolBar() const { return FToolBar.data(); }
    TTMSFNCHTMLText* Message() const { return FMessage.data(); }
    TTMSFNCStatusBar* StatusBar() const { return FStatus.data(); }
    QString LastError() const { return FLastError; }
    QStringList RecentFiles() const { return FRecent; }
    QMenu* RecentMenu() const { return FRecentMenu; }

    // The default place of the recent-files list.
    static QString DefaultRecentFile();

    // The tabs' close buttons: the tab closes after the click, with its views.
    Q_INVOKABLE void BeforeCloseTab(TObject* Sender, int APageIndex, bool* ACanClose);

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void Build();
    void ShowMessage(const QString& AText, bool AError);
    void AddRecent(const QString& AFileName);
    void LoadRecent();
    void SaveRecent();
    void RebuildRecentMenu();
    void UpdateEmptyState();
    int IndexOfFile(const QString& AFileName) const;

    QString FRecentFile;
    QStringList FRecent;
    QPointer<TTMSFNCToolBar> FToolBar;
    QPointer<TTMSFNCPageControl> FTabs;
    QPointer<TTMSFNCHTMLText> FMessage;
    QPointer<TTMSFNCHTMLText> FEmpty;
    QPointer<TTMSFNCStatusBar> FStatus;
    QMenu* FRecentMenu = nullptr;
    QList<TZKViewerSessionPage*> FPages;
    QString FLastError;
    bool FBusy = false;
    QString FLastReport;
    QPointer<TTMSFNCToolBarButton> FOpenReport;
};

namespace ZKViewer {
// Opens a file for the viewer: finished or not, within the reader's limits. Raises with a
// message that says what is wrong with the file.
std::unique_ptr<TZKSSession> OpenSession(const QString& AFileName);
// "kestrin_viewer --recover FILE...": one line per file on AOut; the exit code (0 when all recovered).
int RecoverFiles(const QStringList& AFileNames, QTextStream& AOut, QTextStream& AErr);
// "kestrin_viewer --analyze FILE...": one line per file on AOut (problems on AErr); the exit code
// (0 when every file was gone through).
int AnalyzeFiles(const QStringList& AFileNames, QTextStream& AOut, QTextStream& AErr);
// "kestrin_viewer --report FILE [-o OUT]": the report's path on AOut; the exit code.
int ReportFile(const QString& AFileName, const QString& AOutName, QTextStream& AOut, QTextStream& AErr);
// "kestrin_viewer --redact FILE --text S... --component PATH... [-o OUT]": one line on AOut with
// what was redacted (counts only); the exit code.
int RedactFile(const QString& AFileName, const ZKRedaction::TRedactRequest& ARequest, QTextStream& AOut, QTextStream& AErr);
// What a redaction did, in one sentence without the strings.
QString RedactionSummary(const ZKRedaction::TRedactResult& AResult);
}  // namespace ZKViewer
