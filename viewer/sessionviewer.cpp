/*
 * Opens support session files and shows each one in its own tab, and carries out recovery,
 * redaction, screen analysis and HTML reports both from the command line and from the window. The
 * ZKViewer functions wrap those calls for the command line: they write one line per file to an
 * output or error stream and turn exceptions into a return code. TZKViewerSessionPage builds one
 * tab's controls and views over a session it owns, and filters the step list by text, kind and
 * component path. TZKViewerForm keeps the tabs and a matching list of pages, keeps a recent-files
 * list on disk, and runs analysis and report writing in timed slices on the event loop, one job at
 * a time under FBusy.
 */
#include "viewer/sessionviewer.h"

#include "inspector/core/cvtypes.h"
#include "inspector/core/logger.h"
#include "inspector/session/screendiff.h"
#include "inspector/session/sessionrecovery.h"
#include "inspector/session/sessionreport.h"
#include "platform/widgets/fncutils.h"
#include "platform/widgets/fnctableview.h"

#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include "platform/rtl/outputfile.h"
#include <QShortcut>
#include <QStandardPaths>
#include <QTabBar>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

REGISTER_CLASS(TZKViewerSessionPage, "FMX.ZK.Viewer");
REGISTER_CLASS_NO_DEFAULTS(TZKViewerForm, "FMX.ZK.Viewer");

namespace {

// These are the kind box's texts in item order. The selected index is cast straight to TStepKind,
// so this order must follow that enum, with index 0 standing for every kind (skAll).
const char* const kKindNames[] = {"All kinds", "Log", "Screenshot", "Bookmark", "Property change", "Export", "Info tree", "Tool action"};

QString FileFilter()
{
    // Pairs of label and patterns separated by '|', the form the file dialog helper takes; both
    // session extensions share the first entry.
    return QStringLiteral("Support sessions|*.vamosess;*.vamoinsp|All files|*");
}

}  // namespace

// ---------------------------------------------------------------- opening

std::unique_ptr<TZKSSession> ZKViewer::OpenSession(const QString& AFileName)
{
    // The window and the report use the same opening call, so a file that opens in one opens the
    // same way in the other.
    return ZKSessionReport::OpenSession(AFileName);
}

QString ZKViewer::RedactionSummary(const ZKRedaction::TRedactResult& AResult)
{
    // For example, 2 texts found 5 times and 1 component drawn in 3 pictures give "2 text(s)
    // masked in 5 place(s); 1 component(s) filled in 3 picture(s)".
    QString s = QStringLiteral("%1 text(s) masked in %2 place(s); %3 component(s) filled in %4 picture(s)")
                    .arg(AResult.Texts)
                    .arg(AResult.Occurrences)
                    .arg(AResult.Components)
                    .arg(AResult.Pictures);
    // Components that had no area anywhere in the file are named after the counts, so that nothing
    // goes unmasked without notice.
    if (!AResult.Unplaced.isEmpty())
        s += QStringLiteral("; no area in the file for: ") + AResult.Unplaced.join(QStringLiteral(", "));
    return s;
}

int ZKViewer::RedactFile(const QString& AFileName, const ZKRedaction::TRedactRequest& ARequest, QTextStream& AOut,
                         QTextStream& AErr)
{
    try {
        // A missing path or a folder gets the same short message as any other failure, instead of
        // whatever the store would report.
        if (!QFileInfo(AFileName).isFile())
            throw ESupportSessionException(QStringLiteral("there is no such file"));
        const ZKRedaction::TRedactResult r = ZKRedaction::RedactStore(AFileName, ARequest);
        AOut << QStringLiteral("Redacted copy of \"%1\" written to \"%2\": ").arg(AFileName, r.Path) << RedactionSummary(r)
             << Qt::endl;
        return 0;
    } catch (const std::bad_alloc&) {
        AErr << QStringLiteral("Cannot redact \"%1\": not enough memory").arg(AFileName) << Qt::endl;
    } catch (const std::exception& E) {
        AErr << QStringLiteral("Cannot redact \"%1\": %2").arg(AFileName, ExceptionMessage(E)) << Qt::endl;
    }
    return 1;
}

// Each file is tried on its own, so one failure does not stop the rest. The result is 1 if any
// file failed.
int ZKViewer::RecoverFiles(const QStringList& AFileNames, QTextStream& AOut, QTextStream& AErr)
{
    int rc = 0;
    for (const QString& name : AFileNames) {
        try {
            if (!QFileInfo(name).isFile())
                throw ESupportSessionException(QStringLiteral("there is no such file"));
            const ZKRecovery::TRecovered r = ZKRecovery::RecoverStore(name);
            // Prints the copy's path, the number of steps kept, and either "nothing left out" or
            // the dropped parts joined by "; ".
            AOut << QStringLiteral("Recovered \"%1\" to \"%2\": %3 step(s) kept").arg(name, r.Path).arg(r.Steps)
                 << (r.Dropped.isEmpty() ? QStringLiteral("; nothing left out") : QStringLiteral("; left out: ") + r.Dropped.join(QStringLiteral("; ")))
                 << Qt::endl;
        } catch (const std::bad_alloc&) {
            AErr << QStringLiteral("Cannot recover \"%1\": not enough memory").arg(name) << Qt::endl;
            rc = 1;
        } catch (const std::exception& E) {
            AErr << QStringLiteral("Cannot recover \"%1\": %2").arg(name, ExceptionMessage(E)) << Qt::endl;
            rc = 1;
        }
    }
    return rc;
}

// Problems go to the error stream one per line, and the summary always goes to the output stream.
int ZKViewer::AnalyzeFiles(const QStringList& AFileNames, QTextStream& AOut, QTextStream& AErr)
{
    int rc = 0;
    for (const QString& name : AFileNames) {
        try {
            const ZKScreenDiff::TRunSummary s = ZKScreenDiff::AnalyzeFile(name);
            for (const QString& p : s.Problems)
                AErr << QStringLiteral("\"%1\": %2").arg(name, p) << Qt::endl;
            AOut << QStringLiteral("\"%1\": %2").arg(name, ZKScreenDiff::SummaryText(s)) << Qt::endl;
            // A summary that carries an Error counts as a failure even though no exception was
            // thrown.
            if (!s.Error.isEmpty())
                rc = 1;
        } catch (const std::bad_alloc&) {
            AErr << QStringLiteral("Cannot analyse \"%1\": not enough memory").arg(name) << Qt::endl;
            rc = 1;
        } catch (const std::exception& E) {
            AErr << QStringLiteral("Cannot analyse \"%1\": %2").arg(name, ExceptionMessage(E)) << Qt::endl;
            rc = 1;
        }
    }
    return rc;
}

// The output path is worked out before the try, so both the success line and the paths below use
// the same name: the given one, or the default beside the file.
int ZKViewer::ReportFile(const QString& AFileName, const QString& AOutName, QTextStream& AOut, QTextStream& AErr)
{
    const QString out = AOutName.isEmpty() ? ZKSessionReport::DefaultReportPath(AFileName) : AOutName;
    try {
        std::unique_ptr<TZKSSession> session = ZKSessionReport::OpenSession(AFileName);
        QStringList problems;
        ZKSessionReport::WriteReportFile(*session, AFileName, out, &problems);
        // Unreadable items are reported but do not fail the report; the return code stays 0.
        for (const QString& p : problems)
            AErr << QStringLiteral("\"%1\": %2").arg(AFileName, p) << Qt::endl;
        AOut << QStringLiteral("Report of \"%1\" written to \"%2\": %3 step(s)").arg(AFileName, out).arg(session->StepCount()) << Qt::endl;
        return 0;
    } catch (const std::bad_alloc&) {
        AErr << QStringLiteral("Cannot write the report of \"%1\": not enough memory").arg(AFileName) << Qt::endl;
    } catch (const std::exception& E) {
        AErr << QStringLiteral("Cannot write the report of \"%1\": %2").arg(AFileName, ExceptionMessage(E)) << Qt::endl;
    }
    return 1;
}

// ---------------------------------------------------------------- one file

TZKViewerSessionPage::TZKViewerSessionPage(TTMSFNCPageControlPage* APage, const QString& AFileName,
                                           std::unique_ptr<TZKSSession> ASession)
    : FFileName(AFileName), FPage(APage), FSession(std::move(ASession))
{
    BuildViews();
}

// The views refer to the controls under FParts and to the session, so they are released first and
// the session last.
TZKViewerSessionPage::~TZKViewerSessionPage()
{
    // The views first, then their controls, then the session they show.
    FInspectLog.reset();
    FChanges.reset();
    delete FAppInfo;
    FAppInfo = nullptr;
    // FParts owns every control that BuildViews made; freeing it takes them all away together.
    if (FParts)
        FParts->Free();
    FSession.reset();
}

// Every control is owned by FParts, a component with no owner, and placed on the tab's container.
// The views get the session pointer while FSession still owns it.
void TZKViewerSessionPage::BuildViews()
{
    FParts = new TComponent(nullptr);
    TControl* host = FPage->Container();

    auto* bar = new TZKLayout(FParts);
    bar->SetParent(host);
    bar->SetAlignment(caTop);
    bar->SetHeight(34);
    FSearch = new TTMSFNCEdit(FParts);
    FSearch->SetParent(bar);
    FSearch->SetAlign(TAlignLayout::Left);
    FSearch->SetWidth(260);
    FSearch->Margins()->SetAll(4, 4, 4, 4);
    FSearch->Line()->setPlaceholderText(QStringLiteral("Search steps (Ctrl+F)"));
    FSearch->Line()->setClearButtonEnabled(true);
    FSearch->Widget()->setAccessibleName(QStringLiteral("Search steps"));
    FKind = new TTMSFNCComboBox(FParts);
    FKind->SetParent(bar);
    FKind->SetAlign(TAlignLayout::Left);
    FKind->SetWidth(160);
    FKind->Margins()->SetAll(0, 4, 4, 4);
    // The items are added in kKindNames order, so an item index matches a TStepKind value.
    for (const char* kind : kKindNames)
        FKind->Items()->Add(QString::fromLatin1(kind));
    // Index 0 is "All kinds", so the list opens unfiltered.
    FKind->SetItemIndex(0);
    FKind->Widget()->setAccessibleName(QStringLiteral("Step kind"));
    // On Linux Qt names a combo box by its current text; the description says what it is.
    FKind->Combo()->setAccessibleName(QStringLiteral("Step kind"));
    FKind->Combo()->setAccessibleDescription(QStringLiteral("Step kind"));
    FPath = new TTMSFNCEdit(FParts);
    FPath->SetParent(bar);
    FPath->SetAlign(TAlignLayout::Left);
    FPath->SetWidth(220);
    FPath->Margins()->SetAll(0, 4, 4, 4);
    FPath->Line()->setPlaceholderText(QStringLiteral("Component path"));
    FPath->Line()->setClearButtonEnabled(true);
    FPath->Widget()->setAccessibleName(QStringLiteral("Component path"));
    FCount = new TTMSFNCHTMLText(FParts);
    FCount->SetParent(bar);
    FCount->SetAlign(TAlignLayout::Client);
    FCount->Margins()->SetLeft(6);
    FCount->Widget()->setAccessibleName(QStringLiteral("Steps shown"));

    FNotice = new TTMSFNCHTMLText(FParts);
    FNotice->SetParent(host);
    FNotice->SetAlign(TAlignLayout::Top);
    FNotice->SetHeight(40);
    FNotice->SetVerticalTextAlign(TTMSFNCHTMLText::gtaLeading);
    FNotice->Margins()->SetAll(6, 2, 6, 2);
    FNotice->Widget()->setAccessibleName(QStringLiteral("File notices"));
    FNotice->SetVisible(false);

    FSide = new TTMSFNCPageControl(FParts);
    FSide->SetParent(host);
    FSide->SetAlign(TAlignLayout::Right);
    FSide->SetWidth(400);
    FSide->SetShowCloseButtons(false);
    if (FSide->TabBar())
        FSide->TabBar()->setAccessibleName(QStringLiteral("Session details"));
    auto* split = new TTMSFNCSplitter(FParts);
    split->SetParent(host);
    split->SetAlign(TAlignLayout::Right);
    split->SetWidth(6);
    split->SetMinSize(160);

    TTMSFNCPageControlPage* marks = FSide->AddPage(QStringLiteral("Bookmarks"));
    marks->SetCloseButton(false);
    FBookmarkNote = new TTMSFNCMemo(FParts);
    FBookmarkNote->SetParent(marks->Container());
    FBookmarkNote->SetAlign(TAlignLayout::Bottom);
    FBookmarkNote->SetHeight(140);
    FBookmarkNote->SetReadOnly(true);
    FBookmarkNote->Widget()->setAccessibleName(QStringLiteral("Bookmark note"));
    FBookmarks = new TTMSFNCListBox(FParts);
    FBookmarks->SetParent(marks->Container());
    FBookmarks->SetAlign(TAlignLayout::Client);
    FBookmarks->Widget()->setAccessibleName(QStringLiteral("Bookmarks"));
    FBookmarks->List()->setAccessibleName(QStringLiteral("Bookmarks"));

    TTMSFNCPageControlPage* info = FSide->AddPage(QStringLiteral("App Info"));
    info->SetCloseButton(false);
    // The app-info tool reads from the session but does not own it; the destructor deletes it by
    // hand before the session goes.
    FAppInfo = TZKCVToolInstance::CreateOnPage<TZKVAMOToolInstAppInfoList>(info, FSession.get());
    TTMSFNCPageControlPage* changes = FSide->AddPage(QStringLiteral("Changes"));
    changes->SetCloseButton(false);
    FChanges = std::make_unique<TZKCVChangesLog>(changes->Container(), FParts);
    FChanges->AssignSession(FSession.get());
    FSide->SetActivePageIndex(0);

    auto* logArea = new TZKLayout(FParts);
    logArea->SetParent(host);
    logArea->SetAlignment(caClient);
    FInspectLog = std::make_unique<TZKCVInspectLog>(logArea, FParts);
    FInspectLog->TableView()->SetHeaderText(QStringLiteral("Session steps"));
    FInspectLog->AssignSession(FSession.get());
    TTMSFNCTableView* table = FInspectLog->TableView();
    // The first step is selected only when there is one; an empty session leaves nothing selected.
    if (table->ItemCount() > 0) {
        table->SelectItem(0);
        table->ScrollToItem(0);
    }
    // These run after the step list is filled, because the counts and bookmarks are read from it
    // and from the session.
    LoadBookmarks();
    UpdateCount();
    RefreshNotice();

    // The handlers reach the page through a QPointer and do nothing once the page is gone.
    QPointer<TZKViewerSessionPage> self(this);
    auto refilter = [self] {
        if (self)
            self->SetFilter(self->FSearch->Text(), static_cast<TStepKind>(qMax(0, self->FKind->ItemIndex())), self->FPath->Text());
    };
    connect(FSearch->Line(), &QLineEdit::textChanged, this, refilter);
    connect(FPath->Line(), &QLineEdit::textChanged, this, refilter);
    connect(FKind->Combo(), &QComboBox::currentIndexChanged, this, refilter);
    // Enter in a filter field goes to the list, on its first step shown.
    auto toList = [self] {
        if (!self || !self->FInspectLog || !self->FInspectLog->TableView())
            return;
        TTMSFNCTableView* t = self->FInspectLog->TableView();
        // The first item that passes the filter is chosen; if none passes, only the focus moves.
        for (int i = 0; i < t->ItemCount(); ++i)
            if (t->ItemShown(i)) {
                t->SelectItem(i);
                t->ScrollToItem(i);
                break;
            }
        t->List()->setFocus();
    };
    connect(FSearch->Line(), &QLineEdit::returnPressed, this, toList);
    connect(FPath->Line(), &QLineEdit::returnPressed, this, toList);
    // Each row of the bookmark list matches the entry at the same index in FBookmarkSteps, so the
    // row number is enough to find the step.
    connect(FBookmarks->List()->selectionModel(), &QItemSelectionModel::currentChanged, this, [self](const QModelIndex& AIndex) {
        if (self)
            self->GoToBookmark(AIndex.row());
    });
}

void TZKViewerSessionPage::FocusSearch()
{
    if (FSearch) {
        FSearch->Line()->setFocus();
        FSearch->Line()->selectAll();
    }
}

// Shows the open detail again at the same index, so that it is rebuilt from the entries as they
// are now. Nothing happens when no detail is showing.
void TZKViewerSessionPage::RefreshShownDetail()
{
    TTMSFNCTableView* view = FInspectLog ? FInspectLog->TableView() : nullptr;
    if (!view || !view->DetailShowing() || !view->DetailItem())
        return;
    const int index = view->DetailItem()->Index();
    view->HideDetail();
    view->ShowDetail(index);
}

void TZKViewerSessionPage::BackToList()
{
    if (!FInspectLog || !FInspectLog->TableView())
        return;
    TTMSFNCTableView* t = FInspectLog->TableView();
    // Hiding the detail leaves the selected item as it was, so the step is still selected in the
    // list.
    if (t->DetailShowing())
        t->HideDetail();
    t->List()->setFocus();
}

// Rebuilds the list and FBookmarkSteps together, one row per bookmark step in session order, so
// GoToBookmark can turn a row number into a step.
void TZKViewerSessionPage::LoadBookmarks()
{
    TStrings* items = FBookmarks->Items();
    items->BeginUpdate();
    items->Clear();
    FBookmarkSteps.clear();
    for (int i = 0; i < FSession->StepCount(); ++i) {
        auto* mark = qobject_cast<TZKSSessionBookmark*>(FSession->Step(i));
        if (!mark)
            continue;
        const QString first = mark->StepMessage().section(u'\n', 0, 0).trimmed();
        QString level = TZKSSessionBookmark::LevelText(mark->Level());
        // A row reads "hh:nn:ss  level : first line"; with no level text the level and its colon
        // are left out.
        items->Add(FormatDateTime(QStringLiteral("hh:nn:ss"), mark->DTS()) + QStringLiteral("  ")
                   + (level.isEmpty() ? QString() : level + QStringLiteral(" : ")) + first);
        FBookmarkSteps.append(mark);
    }
    items->EndUpdate();
    FBookmarkNote->SetText(FBookmarkSteps.isEmpty() ? QStringLiteral("This session has no bookmarks.")
                                                    : QStringLiteral("Choose a bookmark to read its note and go to its step."));
}

void TZKViewerSessionPage::GoToBookmark(int AIndex)
{
    // Any row outside FBookmarkSteps, or a null entry, is ignored; this also covers the -1 row the
    // selection model reports when it is cleared.
    if (AIndex < 0 || AIndex >= FBookmarkSteps.size() || !FBookmarkSteps.at(AIndex) || !FInspectLog)
        return;
    TZKSSessionBookmark* mark = FBookmarkSteps.at(AIndex);
    const QString level = TZKSSessionBookmark::LevelText(mark->Level());
    FBookmarkNote->SetText((level.isEmpty() ? QString() : level + QStringLiteral(": ")) + mark->StepMessage());
    TTMSFNCTableView* t = FInspectLog->TableView();
    for (int i = 0; i < t->ItemCount(); ++i) {
        if (t->Item(i)->DataObject() != mark)
            continue;
        // The step is found by its data object and not by row, because filtering changes which
        // rows are shown.
        if (!t->ItemShown(i)) {
            // Filtered out: the filter goes, so that the bookmark can be seen in its place.
            FSearch->SetText(QString());
            FPath->SetText(QString());
            FKind->SetItemIndex(0);
            // SetFilter is called directly, so the table is unfiltered before the item is
            // selected.
            SetFilter(QString(), skAll, QString());
        }
        // The detail is closed so the selected step is shown in the list.
        if (t->DetailShowing())
            t->HideDetail();
        t->SelectItem(i);
        t->ScrollToItem(i);
        return;
    }
}

// The first matching cast wins, so the order of these checks decides the kind of a step that
// matches more than one. A step that matches none counts as a log step.
TZKViewerSessionPage::TStepKind TZKViewerSessionPage::KindOf(const TZKSSessionStepBase* AStep)
{
    if (qobject_cast<const TZKSSessionBookmark*>(AStep))
        return skBookmark;
    if (qobject_cast<const TZKSSessionScreenShot*>(AStep))
        return skScreenShot;
    if (qobject_cast<const TZKSSessionStepInspector*>(AStep))
        return skPropertyChange;
    if (qobject_cast<const TZKSSessionCompExport*>(AStep))
        return skExport;
    if (qobject_cast<const TZKSSessionStepInfoStream*>(AStep))
        return skInfoTree;
    if (qobject_cast<const TZKSSessionStepAction*>(AStep))
        return skToolAction;
    return skLog;
}

// An empty path matches every step. Otherwise only property changes, screenshots and tool actions
// can match, by a case-insensitive substring, e.g. "btnok" matches "Form1.BtnOK"; every other step
// is hidden while a path is set.
bool TZKViewerSessionPage::PathMatches(const TZKSSessionStepBase* AStep, const QString& APath)
{
    if (APath.isEmpty())
        return true;
    if (auto* insp = qobject_cast<const TZKSSessionStepInspector*>(AStep))
        return insp->CompDisplayPath().contains(APath, Qt::CaseInsensitive) || insp->CompPath().contains(APath, Qt::CaseInsensitive);
    if (auto* shot = qobject_cast<const TZKSSessionScreenShot*>(AStep))
        return shot->FormName().contains(APath, Qt::CaseInsensitive);
    if (auto* action = qobject_cast<const TZKSSessionStepAction*>(AStep))
        return action->CompPath().contains(APath, Qt::CaseInsensitive);
    return false;
}

void TZKViewerSessionPage::SetFilter(const QString& AText, TStepKind AKind, const QString& APath)
{
    // Text and path are trimmed, so a filter of only spaces counts as no filter.
    FFilterText = AText.trimmed();
    FFilterKind = AKind;
    FFilterPath = APath.trimmed();
    ApplyFilter();
}

void TZKViewerSessionPage::ApplyFilter()
{
    if (!FInspectLog || !FInspectLog->TableView())
        return;
    TTMSFNCTableView* t = FInspectLog->TableView();
    // With all three filters empty, the table's filter is taken away and every item is shown.
    if (FFilterText.isEmpty() && FFilterKind == skAll && FFilterPath.isEmpty()) {
        t->SetItemFilter(nullptr);
    } else {
        // Copies are taken so that the filter keeps the values of this call, whatever SetFilter
        // sets later.
        const QString text = FFilterText;
        const TStepKind kind = FFilterKind;
        const QString path = FFilterPath;
        t->SetItemFilter([text, kind, path](const TTMSFNCTableViewItem* AItem) {
            auto* step = qobject_cast<const TZKSSessionStepBase*>(AItem->DataObject());
            // Items that carry no session step are hidden whenever any filter is active.
            if (!step)
                return false;
            if (kind != skAll && KindOf(step) != kind)
                return false;
            if (!PathMatches(step, path))
                return false;
            // The text is matched case-insensitively against the item's plain text, after the kind
            // and path checks have passed.
            return text.isEmpty() || AItem->PlainText().contains(text, Qt::CaseInsensitive);
        });
    }
    UpdateCount();
}

int TZKViewerSessionPage::StepCount() const
{
    return FInspectLog && FInspectLog->TableView() ? FInspectLog->TableView()->ItemCount() : 0;
}

// Counts by asking the table item by item, so the result follows the filter now in force.
int TZKViewerSessionPage::ShownCount() const
{
    if (!FInspectLog || !FInspectLog->TableView())
        return 0;
    TTMSFNCTableView* t = FInspectLog->TableView();
    int shown = 0;
    for (int i = 0; i < t->ItemCount(); ++i)
        shown += t->ItemShown(i) ? 1 : 0;
    return shown;
}

void TZKViewerSessionPage::UpdateCount()
{
    if (!FCount)
        return;
    const int all = StepCount();
    const int shown = ShownCount();
    // For example, 5 of 12 steps shown gives "5 of 12 steps"; when all are shown it gives "12
    // steps".
    FCount->SetText(shown == all ? QStringLiteral("%1 steps").arg(all) : QStringLiteral("%1 of %2 steps").arg(shown).arg(all));
}

QStringList TZKViewerSessionPage::Notices() const
{
    QStringList lines;
    TZKSupSessionStore* store = FSession ? FSession->SessionStore() : nullptr;
    if (!store)
        return lines;
    // A recovered store gets one line first; the dropped entries are added to it when there are
    // any.
    if (store->Recovered()) {
        lines.append(store->RecoveryNotes().isEmpty()
                         ? QStringLiteral("This file was damaged or not finished; every entry written completely is shown.")
                         : QStringLiteral("This file was damaged or not finished; every entry written completely is shown. Left out: ")
                               + store->RecoveryNotes().join(QStringLiteral("; ")));
    }
    for (const QString& p : store->ReadProblems())
        lines.append(p);
    return lines;
}

void TZKViewerSessionPage::RefreshNotice()
{
    TZKSupSessionStore* store = FSession ? FSession->SessionStore() : nullptr;
    // Rebuilds only when the number of read problems differs from the last count, so the 500 ms
    // poll costs nothing while that number stays the same.
    if (!FNotice || !store || store->ReadProblems().size() == FNoticeProblems)
        return;
    FNoticeProblems = static_cast<int>(store->ReadProblems().size());
    const QStringList lines = Notices();
    QStringList html;
    for (const QString& line : lines)
        html.append(QStringLiteral("<FONT color=\"#9A3412\">") + line.toHtmlEscaped() + QStringLiteral("</FONT>"));
    FNotice->SetText(html.join(QStringLiteral("<BR>")));
    // 18 pixels per line plus 8, with at most 120: 2 lines give 44, 7 lines would give 134 and so
    // get 120.
    FNotice->SetHeight(qMin<int>(120, 8 + 18 * qMax<int>(1, static_cast<int>(lines.size()))));
    FNotice->SetVisible(!lines.isEmpty());
}

// ---------------------------------------------------------------- window

TZKViewerForm::TZKViewerForm(TComponent* AOwner, const QString& ARecentFile)
    : TForm(AOwner), FRecentFile(ARecentFile.isEmpty() ? DefaultRecentFile() : ARecentFile)
{
    Build();
    LoadRecent();
}

// The list is copied and cleared before the deletes, so anything that looks at FPages while pages
// are being deleted finds it empty.
TZKViewerForm::~TZKViewerForm()
{
    // The files' views go before the window's controls.
    const QList<TZKViewerSessionPage*> pages = FPages;
    FPages.clear();
    qDeleteAll(pages);
    // The recent menu was made without a parent, so nothing else deletes it.
    delete FRecentMenu;
}

QString TZKViewerForm::DefaultRecentFile()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // When the system reports no writable config folder, ~/.config is used instead.
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/kestrin/viewer-recent-files.txt");
}

void TZKViewerForm::Build()
{
    SetCaption(QStringLiteral("Kestrin Session Viewer"));
    SetName(QStringLiteral("KestrinViewer"));
    SetWidth(1280);
    SetHeight(820);

    FToolBar = new TTMSFNCToolBar(this);
    FToolBar->SetParent(this);
    FToolBar->SetAlign(TAlignLayout::Top);
    FToolBar->SetHeight(36);
    FToolBar->Widget()->setAccessibleName(QStringLiteral("Viewer tools"));
    // Every button, shortcut and timer handler reaches the form through this QPointer and does
    // nothing once the form is gone.
    QPointer<TZKViewerForm> self(this);
    TTMSFNCToolBarButton* open = FToolBar->AddButton(QStringLiteral("Open..."), 90);
    open->OnClickProc = [self] {
        if (self)
            self->OpenWithDialog();
    };
    open->Button()->setToolTip(QStringLiteral("Open a session file (Ctrl+O)"));
    TTMSFNCToolBarButton* recent = FToolBar->AddButton(QStringLiteral("Recent"), 90);
    FRecentMenu = new QMenu(QStringLiteral("Recent files"));
    FRecentMenu->setAccessibleName(QStringLiteral("Recent files"));
    recent->Button()->setMenu(FRecentMenu);
    recent->Button()->setPopupMode(QToolButton::InstantPopup);
    TTMSFNCToolBarButton* close = FToolBar->AddButton(QStringLiteral("Close"), 80);
    close->OnClickProc = [self] {
        if (self && self->FTabs)
            self->CloseTab(self->FTabs->ActivePageIndex());
    };
    close->Button()->setToolTip(QStringLiteral("Close the file in front (Ctrl+W)"));
    TTMSFNCToolBarButton* recover = FToolBar->AddButton(QStringLiteral("Save Recovered Copy"), 170);
    recover->OnClickProc = [self] {
        if (self)
            self->RecoverCurrent();
    };
    recover->Button()->setToolTip(QStringLiteral("Write a finished copy of the file in front beside it and open it"));
    TTMSFNCToolBarButton* redact = FToolBar->AddButton(QStringLiteral("Save Redacted Copy..."), 170);
    redact->OnClickProc = [self] {
        if (self)
            self->RedactWithDialog();
    };
    redact->Button()->setToolTip(QStringLiteral("Write a copy of the file in front with texts masked and components filled in its pictures"));
    TTMSFNCToolBarButton* analyze = FToolBar->AddButton(QStringLiteral("Analyze Screens"), 140);
    analyze->OnClickProc = [self] {
        if (self)
            self->AnalyzeCurrent();
    };
    analyze->Button()->setToolTip(QStringLiteral("Compare the before and after screenshots of every property change and keep the result in the file"));
    TTMSFNCToolBarButton* report = FToolBar->AddButton(QStringLiteral("HTML Report"), 120);
    report->OnClickProc = [self] {
        if (self)
            self->ReportWithDialog();
    };
    report->Button()->setToolTip(QStringLiteral("Write the session as one HTML file (beside it unless you choose), to be opened in any browser"));
    TTMSFNCToolBarButton* openReport = FToolBar->AddButton(QStringLiteral("Open Report"), 110);
    openReport->OnClickProc = [self] {
        if (self)
            self->OpenLastReport();
    };
    openReport->Button()->setToolTip(QStringLiteral("Open the last report written in the system's browser"));
    // Stays disabled until ReportCurrent has written a report and set FLastReport.
    openReport->SetEnabled(false);
    FOpenReport = openReport;

    FMessage = new TTMSFNCHTMLText(this);
    FMessage->SetParent(this);
    FMessage->SetAlign(TAlignLayout::Top);
    FMessage->SetHeight(30);
    FMessage->Margins()->SetAll(8, 2, 8, 2);
    FMessage->Widget()->setAccessibleName(QStringLiteral("Message"));
    FMessage->SetVisible(false);

    FStatus = new TTMSFNCStatusBar(this);
    FStatus->SetParent(this);
    FStatus->SetAlign(TAlignLayout::Bottom);
    FStatus->AddPanel();
    FStatus->Widget()->setAccessibleName(QStringLiteral("Status"));

    FEmpty = new TTMSFNCHTMLText(this);
    FEmpty->SetParent(this);
    FEmpty->SetAlign(TAlignLayout::Client);
    FEmpty->SetHorizontalTextAlign(TTMSFNCHTMLText::gtaCenter);
    FEmpty->SetText(QStringLiteral("Open a support session file (.vamosess, or .vamoinsp left by a crash) with <B>Open...</B>, "
                                   "or drop files on this window."));
    FEmpty->Widget()->setAccessibleName(QStringLiteral("No file open"));

    FTabs = new TTMSFNCPageControl(this);
    FTabs->SetParent(this);
    FTabs->SetAlign(TAlignLayout::Client);
    FTabs->SetShowCloseButtons(true);
    if (FTabs->TabBar())
        FTabs->TabBar()->setAccessibleName(QStringLiteral("Open files"));
    // The handler is found by the name "BeforeCloseTab", so that method has to stay reachable
    // under that name.
    FTabs->SetOnBeforeClosePage(MakeMethod(this, "BeforeCloseTab"));
    FinishCreate();

    QWidget* w = Widget();
    w->setAcceptDrops(true);
    w->installEventFilter(this);
    auto* openKey = new QShortcut(QKeySequence::Open, w);
    connect(openKey, &QShortcut::activated, this, [self] {
        if (self)
            self->OpenWithDialog();
    });
    auto* findKey = new QShortcut(QKeySequence::Find, w);
    connect(findKey, &QShortcut::activated, this, [self] {
        if (self)
            if (TZKViewerSessionPage* page = self->CurrentPage())
                page->FocusSearch();
    });
    // Back from a step's detail to the list, with the step still selected.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left)}) {
        auto* backKey = new QShortcut(keys, w);
        connect(backKey, &QShortcut::activated, this, [self] {
            if (self)
                if (TZKViewerSessionPage* page = self->CurrentPage())
                    page->BackToList();
        });
    }
    auto* closeKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), w);
    connect(closeKey, &QShortcut::activated, this, [self] {
        if (self && self->FTabs)
            self->CloseTab(self->FTabs->ActivePageIndex());
    });
    // Pictures refused while shown are said above the list.
    auto* poll = new QTimer(this);
    poll->setInterval(500);
    connect(poll, &QTimer::timeout, this, [self] {
        if (self)
            if (TZKViewerSessionPage* page = self->CurrentPage())
                page->RefreshNotice();
    });
    poll->start();
    UpdateEmptyState();
}

// Refuses every close the page control asks for and closes the tab on the next turn of the loop. A
// QPointer to the page, whose index is looked up again, covers tabs that moved or went away in the
// meantime.
void TZKViewerForm::BeforeCloseTab(TObject*, int APageIndex, bool* ACanClose)
{
    // Closed here, after the click has been handled: the page's views go with it.
    *ACanClose = false;
    QPointer<TTMSFNCPageControlPage> page = FTabs ? FTabs->Pages(APageIndex) : nullptr;
    QPointer<TZKViewerForm> self(this);
    QTimer::singleShot(0, this, [self, page] {
        if (self && page && self->FTabs)
            self->CloseTab(self->FTabs->IndexOfPage(page));
    });
}

bool TZKViewerForm::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AWatched == Widget()) {
        // Both enter and move must be accepted, or the drop is not offered. QDragEnterEvent
        // derives from QDragMoveEvent, so one cast serves both.
        if (AEvent->type() == QEvent::DragEnter || AEvent->type() == QEvent::DragMove) {
            auto* e = static_cast<QDragMoveEvent*>(AEvent);
            if (e->mimeData() && e->mimeData()->hasUrls()) {
                e->acceptProposedAction();
                return true;
            }
        } else if (AEvent->type() == QEvent::Drop) {
            auto* e = static_cast<QDropEvent*>(AEvent);
            QStringList files;
            if (e->mimeData())
                for (const QUrl& url : e->mimeData()->urls())
                    if (url.isLocalFile())
                        files.append(url.toLocalFile());
            if (!files.isEmpty()) {
                e->acceptProposedAction();
                // Opened after the drop has ended: the source is not kept waiting.
                QPointer<TZKViewerForm> self(this);
                QTimer::singleShot(0, this, [self, files] {
                    if (self)
                        self->OpenFiles(files);
                });
                return true;
            }
        }
    }
    return TForm::eventFilter(AWatched, AEvent);
}

void TZKViewerForm::ShowMessage(const QString& AText, bool AError)
{
    // Only errors are kept in FLastError, which main prints, and sent to the log.
    if (AError) {
        FLastError = AText;
        GlobalLogger().Debug(AText);
    }
    if (FMessage) {
        FMessage->SetText((AError ? QStringLiteral("<FONT color=\"#B91C1C\"><B>") : QStringLiteral("<FONT color=\"#1F2937\"><B>"))
                          + AText.toHtmlEscaped() + QStringLiteral("</B></FONT>"));
        // An empty text hides the message bar; FLastError keeps the last error even then.
        FMessage->SetVisible(!AText.isEmpty());
    }
    if (FStatus && FStatus->Panels()->Count() > 0)
        FStatus->Panel(0)->SetText(AText);
}

int TZKViewerForm::IndexOfFile(const QString& AFileName) const
{
    // Files are compared by canonical path, so two names for the same file match. A file that no
    // longer exists has an empty canonical path and never matches.
    const QString wanted = QFileInfo(AFileName).canonicalFilePath();
    for (int i = 0; i < TabCount(); ++i)
        if (TZKViewerSessionPage* page = SessionPage(i))
            if (QFileInfo(page->FileName()).canonicalFilePath() == wanted && !wanted.isEmpty())
                return i;
    return -1;
}

bool TZKViewerForm::OpenFile(const QString& AFileName)
{
    const QString path = QFileInfo(AFileName).absoluteFilePath();
    const QString name = QFileInfo(path).fileName();
    const int existing = IndexOfFile(path);
    // A file already open only brings its tab to the front, and this counts as opened.
    if (existing >= 0) {
        FTabs->SetActivePageIndex(existing);
        return true;
    }
    std::unique_ptr<TZKSSession> session;
    try {
        session = ZKViewer::OpenSession(path);
    } catch (const std::bad_alloc&) {
        ShowMessage(QStringLiteral("Cannot open \"%1\": there is not enough memory to read it").arg(name), true);
        return false;
    } catch (const std::exception& E) {
        ShowMessage(QStringLiteral("Cannot open \"%1\": %2").arg(name, ExceptionMessage(E)), true);
        return false;
    }
    const bool recovered = session->SessionStore() && session->SessionStore()->Recovered();
    // The tab is added before the page is built; if building throws, the tab is removed again so
    // no empty tab is left.
    TTMSFNCPageControlPage* tab = FTabs->AddPage(recovered ? name + QStringLiteral(" (recovered)") : name);
    TZKViewerSessionPage* page = nullptr;
    try {
        page = new TZKViewerSessionPage(tab, path, std::move(session));
    } catch (const std::exception& E) {
        FTabs->RemovePage(FTabs->IndexOfPage(tab));
        ShowMessage(QStringLiteral("Cannot show \"%1\": %2").arg(name, ExceptionMessage(E)), true);
        return false;
    }
    // A page is added to FPages only once it is built, so FPages only holds pages that have a tab.
    FPages.append(page);
    FTabs->SetActivePage(tab);
    AddRecent(path);
    UpdateEmptyState();
    // Clears the message bar after success but leaves FLastError as it was.
    ShowMessage(QString(), false);
    // For example "/data/a.vamosess: 42 steps, application unknown" when the session names no
    // application.
    if (FStatus && FStatus->Panels()->Count() > 0)
        FStatus->Panel(0)->SetText(QStringLiteral("%1: %2 steps, %3").arg(path).arg(page->StepCount()).arg(
            page->Session()->ApplicationName().isEmpty() ? QStringLiteral("application unknown") : page->Session()->ApplicationName()));
    return true;
}

// Returns how many opened, counting files that were already open; main compares this with the
// number of files given.
int TZKViewerForm::OpenFiles(const QStringList& AFileNames)
{
    int opened = 0;
    for (const QString& f : AFileNames)
        opened += OpenFile(f) ? 1 : 0;
    return opened;
}

void TZKViewerForm::OpenWithDialog()
{
    QString folder;
    // The dialog starts in the folder of the file in front, else that of the latest recent file,
    // else the dialog's own default.
    if (TZKViewerSessionPage* page = CurrentPage())
        folder = QFileInfo(page->FileName()).absolutePath();
    else if (!FRecent.isEmpty())
        folder = QFileInfo(FRecent.first()).absolutePath();
    QPointer<TZKViewerForm> self(this);
    TTMSFNCUtils::SelectFile(folder, FileFilter(), [self](const QString& AFileName, bool AOk) {
        if (self && AOk && !AFileName.isEmpty())
            self->OpenFile(AFileName);
    });
}

void TZKViewerForm::CloseTab(int AIndex)
{
    if (!FTabs || AIndex < 0 || AIndex >= FTabs->PageCount())
        return;
    TTMSFNCPageControlPage* tab = FTabs->Pages(AIndex);
    // The page's views are deleted before their tab, since they are built on the tab's container.
    for (TZKViewerSessionPage* page : FPages)
        if (page->Page() == tab) {
            FPages.removeOne(page);
            delete page;
            break;
        }
    FTabs->RemovePage(AIndex);
    UpdateEmptyState();
}

void TZKViewerForm::RecoverCurrent()
{
    TZKViewerSessionPage* page = CurrentPage();
    if (!page) {
        ShowMessage(QStringLiteral("Open a file first: its recovered copy is written beside it."), false);
        return;
    }
    try {
        const ZKRecovery::TRecovered r = ZKRecovery::RecoverStore(page->FileName());
        // The copy is opened in a tab of its own; the file that was recovered stays open as it is.
        OpenFile(r.Path);
        ShowMessage(QStringLiteral("Recovered copy written: %1 (%2 steps%3)")
                        .arg(r.Path)
                        .arg(r.Steps)
                        .arg(r.Dropped.isEmpty() ? QString() : QStringLiteral("; left out: ") + r.Dropped.join(QStringLiteral("; "))),
                    false);
    } catch (const std::exception& E) {
        ShowMessage(QStringLiteral("Cannot write a recovered copy of \"%1\": %2").arg(QFileInfo(page->FileName()).fileName(), ExceptionMessage(E)),
                    true);
    }
}

void TZKViewerForm::RedactWithDialog()
{
    if (!CurrentPage()) {
        ShowMessage(QStringLiteral("Open a file first: its redacted copy is written beside it."), false);
        return;
    }
    bool ok = false;
    const QString texts = QInputDialog::getMultiLineText(Widget(), QStringLiteral("Save Redacted Copy"),
                                                         QStringLiteral("Texts to mask wherever they occur, one per line:"),
                                                         QString(), &ok);
    // Cancelling either dialog writes nothing.
    if (!ok)
        return;
    const QString components = QInputDialog::getMultiLineText(
        Widget(), QStringLiteral("Save Redacted Copy"),
        QStringLiteral("Components to fill in every picture, one path per line (optional):"), QString(), &ok);
    if (!ok)
        return;
    ZKRedaction::TRedactRequest request;
    // Blank lines are dropped, but lines are otherwise kept as typed, spaces included.
    request.Texts = texts.split(u'\n', Qt::SkipEmptyParts);
    request.Components = components.split(u'\n', Qt::SkipEmptyParts);
    RedactCurrent(request);
}

bool TZKViewerForm::RedactCurrent(const ZKRedaction::TRedactRequest& ARequest)
{
    TZKViewerSessionPage* page = CurrentPage();
    if (!page) {
        ShowMessage(QStringLiteral("Open a file first: its redacted copy is written beside it."), false);
        return false;
    }
    try {
        const ZKRedaction::TRedactResult r = ZKRedaction::RedactStore(page->FileName(), ARequest);
        OpenFile(r.Path);
        ShowMessage(QStringLiteral("Redacted copy written: %1 (%2)").arg(r.Path, ZKViewer::RedactionSummary(r)), false);
        return true;
    } catch (const std::exception& E) {
        ShowMessage(QStringLiteral("Cannot write a redacted copy of \"%1\": %2").arg(QFileInfo(page->FileName()).fileName(), ExceptionMessage(E)),
                    true);
        return false;
    }
}

namespace {
// Work done per turn of the event loop, so that the window keeps answering.
constexpr int kSliceMs = 30;
}  // namespace

bool TZKViewerForm::AnalyzeCurrent()
{
    TZKViewerSessionPage* page = CurrentPage();
    if (!page) {
        ShowMessage(QStringLiteral("Open a file first: its screens are analysed in the file itself."), false);
        return false;
    }
    // FBusy covers analysis and report writing together, so only one of them runs at a time.
    if (FBusy) {
        ShowMessage(QStringLiteral("Wait until the analysis or report being written is done."), false);
        return false;
    }
    const QString file = page->FileName();
    const QString name = QFileInfo(file).fileName();
    std::shared_ptr<ZKScreenDiff::TZKScreenDiffRun> run;
    try {
        // A run that cannot be set up fails here, before FBusy is set and before any timer exists.
        run = std::make_shared<ZKScreenDiff::TZKScreenDiffRun>(file);
    } catch (const std::exception& E) {
        ShowMessage(QStringLiteral("Cannot analyse \"%1\": %2").arg(name, ExceptionMessage(E)), true);
        return false;
    }
    FBusy = true;
    ShowMessage(QStringLiteral("Analysing the screens of \"%1\"...").arg(name), false);
    QPointer<TZKViewerForm> self(this);
    // The timer belongs to the form, and the lambda holds the run through a shared_ptr, so the run
    // lives until the last tick.
    auto* timer = new QTimer(this);
    // Pictures are compared on a worker thread; the window only reads and writes the entries.
    timer->setInterval(5);
    connect(timer, &QTimer::timeout, this, [self, timer, run, file, name] {
        QElapsedTimer slice;
        slice.start();
        bool more = true;
        try {
            ZKScreenDiff::TZKScreenDiffRun::TPoll state = ZKScreenDiff::TZKScreenDiffRun::Working;
            // Polls until the run stops answering Working or 30 ms have gone. Only Done ends the
            // run; any other state waits for the next tick.
            while (state == ZKScreenDiff::TZKScreenDiffRun::Working && slice.elapsed() < kSliceMs)
                state = run->Poll();
            more = state != ZKScreenDiff::TZKScreenDiffRun::Done;
        } catch (const std::exception& E) {
            more = false;
            GlobalLogger().Debug(QStringLiteral("Screen analysis: ") + ExceptionMessage(E));
        }
        if (more) {
            if (self && self->FStatus && self->FStatus->Panels()->Count() > 0)
                self->FStatus->Panel(0)->SetText(QStringLiteral("Analysing screens: step %1 of %2").arg(run->Position()).arg(run->StepCount()));
            return;
        }
        timer->stop();
        timer->deleteLater();
        // Finish runs even when the form is already gone.
        run->Finish();
        if (!self)
            return;
        self->FBusy = false;
        // The file's views read the new entries from now on.
        const int index = self->IndexOfFile(file);
        if (TZKViewerSessionPage* p = self->SessionPage(index)) {
            p->Session()->StoreRelease();
            p->RefreshShownDetail();
        }
        const ZKScreenDiff::TRunSummary& s = run->Summary();
        self->ShowMessage(QStringLiteral("Screens of \"%1\": %2").arg(name, ZKScreenDiff::SummaryText(s)), !s.Error.isEmpty());
    });
    timer->start();
    return true;
}

bool TZKViewerForm::ReportCurrent(const QString& AOutName)
{
    TZKViewerSessionPage* page = CurrentPage();
    if (!page) {
        ShowMessage(QStringLiteral("Open a file first: its report is written beside it."), false);
        return false;
    }
    if (FBusy) {
        ShowMessage(QStringLiteral("Wait until the analysis or report being written is done."), false);
        return false;
    }
    const QString out = AOutName.isEmpty() ? ZKSessionReport::DefaultReportPath(page->FileName()) : AOutName;
    const QString name = QFileInfo(page->FileName()).fileName();
    // The job keeps the output file and the writer together in one shared_ptr that the timer
    // lambda holds. File is declared first, so it is made before the writer that uses it and
    // destroyed after it.
    struct TJob {
        TOutputFile File;
        std::unique_ptr<ZKSessionReport::TZKSessionReportWriter> Writer;
        explicit TJob(const QString& APath) : File(APath) {}
    };
    auto job = std::make_shared<TJob>(out);
    try {
        if (!job->File.open(QIODevice::WriteOnly))
            throw ESupportSessionException(QStringLiteral("cannot write \"%1\": %2").arg(out, job->File.errorString()));
        job->Writer = std::make_unique<ZKSessionReport::TZKSessionReportWriter>(*page->Session(), job->File, name);
        job->Writer->Begin();
    } catch (const std::exception& E) {
        // On any failure while starting, the output is cancelled and FBusy stays unset.
        job->File.cancelWriting();
        ShowMessage(QStringLiteral("Cannot write the report of \"%1\": %2").arg(name, ExceptionMessage(E)), true);
        return false;
    }
    FBusy = true;
    ShowMessage(QStringLiteral("Writing the report of \"%1\"...").arg(name), false);
    QPointer<TZKViewerForm> self(this);
    QPointer<TZKViewerSessionPage> source(page);
    auto* timer = new QTimer(this);
    // An interval of 0 lets each slice run as soon as the loop has handled the window's own
    // events.
    timer->setInterval(0);
    connect(timer, &QTimer::timeout, this, [self, timer, job, source, name, out] {
        QString error;
        bool more = true;
        // The writer reads the page's session, so closing the tab stops the job with an error
        // instead of going on.
        if (!source) {
            error = QStringLiteral("the file was closed");
            more = false;
        } else {
            QElapsedTimer slice;
            slice.start();
            try {
                while (more && slice.elapsed() < kSliceMs)
                    more = job->Writer->WriteNext();
                if (!more) {
                    // End and commit run only once WriteNext reports nothing left; a failed commit
                    // counts as an error like any other.
                    job->Writer->End();
                    if (!job->File.commit())
                        throw ESupportSessionException(QStringLiteral("cannot write \"%1\": %2").arg(out, job->File.errorString()));
                }
            } catch (const std::exception& E) {
                error = ExceptionMessage(E);
                more = false;
            }
        }
        if (more) {
            if (self && self->FStatus && self->FStatus->Panels()->Count() > 0)
                self->FStatus->Panel(0)->SetText(QStringLiteral("Writing the report: step %1 of %2").arg(job->Writer->Position()).arg(job->Writer->StepCount()));
            return;
        }
        timer->stop();
        timer->deleteLater();
        // Any error cancels the output, even when the form is gone.
        if (!error.isEmpty())
            job->File.cancelWriting();
        if (!self)
            return;
        self->FBusy = false;
        if (!error.isEmpty()) {
            self->ShowMessage(QStringLiteral("Cannot write the report of \"%1\": %2").arg(name, error), true);
            return;
        }
        // Items the writer could not read do not fail the report; their count is added to the
        // message.
        const QStringList problems = job->Writer->Problems();
        self->FLastReport = out;
        if (self->FOpenReport)
            self->FOpenReport->SetEnabled(true);
        self->ShowMessage(QStringLiteral("Report written: %1%2").arg(out, problems.isEmpty() ? QString()
                                                                                           : QStringLiteral(" (%1 item(s) not readable, listed at its end)").arg(problems.size())),
                          false);
    });
    timer->start();
    return true;
}

bool TZKViewerForm::ReportWithDialog()
{
    TZKViewerSessionPage* page = CurrentPage();
    // With no page, or while busy, ReportCurrent only shows the reason and returns false.
    if (!page || FBusy)
        return ReportCurrent();  // says why not
    const QString proposed = ZKSessionReport::DefaultReportPath(page->FileName());
    QString chosen;
    // Returning false from the dialog writes nothing. An empty chosen name makes ReportCurrent use
    // the default path beside the file.
    if (!TTMSFNCUtils::SaveFile(QFileInfo(proposed).absolutePath(), proposed, QStringLiteral("HTML Files (*.html)|*.HTML;*.HTM"),
                                [&chosen](const QString& AFileName, bool) { chosen = AFileName; }, QStringLiteral("html")))
        return false;
    return ReportCurrent(chosen);
}

void TZKViewerForm::OpenLastReport()
{
    if (FLastReport.isEmpty() || !QFileInfo::exists(FLastReport)) {
        ShowMessage(QStringLiteral("No report to open: write one with \"HTML Report\" first."), false);
        return;
    }
    if (TTMSFNCUtils::OpenFile(FLastReport))
        return;
    // When no browser opens the file, its file URL is shown so it can be copied.
    ShowAddressToCopy(this, QStringLiteral("Open Report"), QStringLiteral("The report could not be opened (no browser?)"),
                      QStringLiteral("Open this file in a browser:"), QUrl::fromLocalFile(FLastReport).toString());
}

int TZKViewerForm::TabCount() const
{
    return FTabs ? FTabs->PageCount() : 0;
}

// Finds a tab's page by going through FPages. An index out of range, or a tab with no page, gives
// null.
TZKViewerSessionPage* TZKViewerForm::SessionPage(int AIndex) const
{
    if (!FTabs || AIndex < 0 || AIndex >= FTabs->PageCount())
        return nullptr;
    TTMSFNCPageControlPage* tab = FTabs->Pages(AIndex);
    for (TZKViewerSessionPage* page : FPages)
        if (page->Page() == tab)
            return page;
    return nullptr;
}

TZKViewerSessionPage* TZKViewerForm::CurrentPage() const
{
    return FTabs ? SessionPage(FTabs->ActivePageIndex()) : nullptr;
}

void TZKViewerForm::UpdateEmptyState()
{
    // The placeholder text and the tab control take turns filling the window: exactly one of them
    // is visible.
    const bool empty = TabCount() == 0;
    if (FEmpty)
        FEmpty->SetVisible(empty);
    if (FTabs)
        FTabs->SetVisible(!empty);
}

// ---------------------------------------------------------------- recent files

void TZKViewerForm::LoadRecent()
{
    FRecent.clear();
    QFile f(FRecentFile);
    // A list file of 64 KiB or more is ignored, so the list starts empty. Lines are trimmed,
    // repeats skipped, and at most MaxRecentFiles kept in file order.
    if (f.open(QIODevice::ReadOnly | QIODevice::Text) && f.size() < 64 * 1024) {
        const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
        for (const QString& line : lines)
            if (FRecent.size() < MaxRecentFiles && !FRecent.contains(line.trimmed()))
                FRecent.append(line.trimmed());
    }
    RebuildRecentMenu();
}

void TZKViewerForm::SaveRecent()
{
    // A failure to keep the list is no failure to open the file.
    QDir().mkpath(QFileInfo(FRecentFile).absolutePath());
    TOutputFile f(FRecentFile);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    // One path per line with a closing newline; LoadRecent drops the empty part after it.
    f.write(FRecent.join(u'\n').toUtf8() + '\n');
    f.commit();
}

void TZKViewerForm::AddRecent(const QString& AFileName)
{
    // Moves the file to the front: [a, b, c] plus b gives [b, a, c]. The oldest entries go once
    // the list is over MaxRecentFiles.
    FRecent.removeAll(AFileName);
    FRecent.prepend(AFileName);
    while (FRecent.size() > MaxRecentFiles)
        FRecent.removeLast();
    SaveRecent();
    RebuildRecentMenu();
}

void TZKViewerForm::RebuildRecentMenu()
{
    if (!FRecentMenu)
        return;
    FRecentMenu->clear();
    QPointer<TZKViewerForm> self(this);
    // Each action holds its own copy of the path, so rebuilding the menu does not change where old
    // actions lead.
    for (const QString& file : FRecent) {
        QAction* a = FRecentMenu->addAction(QFileInfo(file).fileName() + QStringLiteral("  —  ") + QFileInfo(file).absolutePath());
        a->setToolTip(file);
        connect(a, &QAction::triggered, this, [self, file] {
            if (self)
                self->OpenFile(file);
        });
    }
    if (FRecent.isEmpty())
        FRecentMenu->addAction(QStringLiteral("No recent files"))->setEnabled(false);
    FRecentMenu->addSeparator();
    QAction* clear = FRecentMenu->addAction(QStringLiteral("Clear Recent Files"));
    // Clearing empties the list, saves it and rebuilds the menu, so the disabled "No recent files"
    // entry shows again.
    clear->setEnabled(!FRecent.isEmpty());
    connect(clear, &QAction::triggered, this, [self] {
        if (!self)
            return;
        self->FRecent.clear();
        self->SaveRecent();
        self->RebuildRecentMenu();
    });
}
