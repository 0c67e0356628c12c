/*
 * Builds the log area at the bottom of the window: a hidden panel with a splitter above it, a menu
 * row with a "Clear" button, and a page control with three pages ("Session", "Kestrin Debug Log",
 * "Changes"). Each page holds one tool, kept in FTools and set as the page's data object, which is
 * how PageTool finds it again. A page change points the Clear button at the front page's tool and
 * moves activation from the old tool to the new one. LogPanelShow toggles the panel and the
 * splitter, and RepositorySet hands the repository's session to the session and changes tools.
 */
#include "inspector/views/logpanel.h"

#include "inspector/repository/repository.h"

#include <QApplication>
#include <QFontMetrics>
#include <QTabBar>

TZKCVLogPanel::TZKCVLogPanel(TZKLayout* ALayout, TComponent* AOwner) : TZKCVDisplayBase(ALayout, AOwner), FTools(true)
{
    // The panel shares the window with the tree and the tabs: it takes the lower part when shown.
    FpnlLog = new TZKLayout(AOwner);
    FpnlLog->SetParent(ALayout);
    FpnlLog->SetAlignment(caBottom);
    // The splitter stays hidden while the panel is hidden; LogPanelShow shows and hides the two
    // together.
    FSplit = new TTMSFNCSplitter(AOwner);
    FSplit->SetParent(ALayout);
    FSplit->SetAlign(TAlignLayout::Bottom);
    FSplit->SetHeight(6);
    FSplit->SetMinSize(120);
    FSplit->SetVisible(false);

    FlytLogMenu = new TZKLayout(AOwner);
    FlytLogMenu->SetParent(FpnlLog.data());
    FlytLogMenu->SetAlignment(caTop);
    FlytLogMenu->SetHeight(32);

    FbtnClear = new TTMSFNCButton(AOwner);
    FbtnClear->SetParent(FlytLogMenu.data());
    FbtnClear->SetAlign(TAlignLayout::Right);
    FbtnClear->SetWidth(80);
    FbtnClear->Margins()->SetTop(3);
    FbtnClear->Margins()->SetBottom(3);
    FbtnClear->Margins()->SetRight(4);
    FbtnClear->SetText(QStringLiteral("Clear"));

    FPageControl = new TTMSFNCPageControl(AOwner);
    FPageControl->SetParent(FpnlLog.data());
    FPageControl->SetAlign(TAlignLayout::Client);
    FPageControl->SetShowCloseButtons(false);

    if (FPageControl->TabBar())
        FPageControl->TabBar()->setAccessibleName(QStringLiteral("Log pages"));
    // Page order is fixed: Session at index 0, the debug log at 1, Changes at 2, and none of them
    // can be closed.
    AddToolPage(QStringLiteral("Session"), true);
    AddToolPage(QStringLiteral("Kestrin Debug Log"), false);
    {
        TTMSFNCPageControlPage* page = FPageControl->AddPage(QStringLiteral("Changes"));
        page->SetCloseButton(false);
        auto* changes = new TZKCVChangesLog(page->Container(), FOwner);
        page->SetDataObject(changes);
        FTools.Add(changes);
    }
    FPageControl->SetActivePageIndex(0);

    // The change handler is attached only after the pages exist and page 0 is in front, so
    // building the pages never reaches LogPageChanged; that is why the Clear button is wired to
    // page 0's tool by hand on the next line.
    FPageControl->SetOnChangePage(MakeMethod(this, "LogPageChanged"));
    SetClearHandler(PageTool(FPageControl->ActivePageIndex()));
    // Hidden at start, so no tool is activated until the panel is first shown.
    FpnlLog->SetVisible(false);
}

TZKCVLogPanel::~TZKCVLogPanel()
{
    // The tools go with the panel; their controls belong to the owner component.
    if (FPageControl)
        FPageControl->SetOnChangePage(TMethod());
    FTools.Clear();
}

TTMSFNCButton* TZKCVLogPanel::AddMenuButton(const QString& AText, std::function<void()> AOnClick)
{
    auto* button = new TTMSFNCButton(FOwner);
    button->SetParent(FlytLogMenu.data());
    button->SetAlign(TAlignLayout::Right);
    // Width is the caption's advance in the application font plus 24 pixels of padding; a caption
    // 56 pixels wide gives 80, the width of the Clear button.
    button->SetWidth(QFontMetrics(QApplication::font()).horizontalAdvance(AText) + 24);
    button->Margins()->SetTop(3);
    button->Margins()->SetBottom(3);
    button->Margins()->SetRight(4);
    button->SetText(AText);
    button->OnClickProc = std::move(AOnClick);
    return button;
}

void TZKCVLogPanel::AddToolPage(const QString& ACaption, bool AInspectLog)
{
    TTMSFNCPageControlPage* page = FPageControl->AddPage(ACaption);
    page->SetCloseButton(false);
    // AInspectLog picks the tool: the session log when true, the debug log when false.
    TZKCVLogToolBase* tool = AInspectLog ? static_cast<TZKCVLogToolBase*>(new TZKCVInspectLog(page->Container(), FOwner))
                                         : new TZKCVDebugLog(page->Container(), FOwner);
    page->SetDataObject(tool);
    FTools.Add(tool);
}

TZKCVLogToolBase* TZKCVLogPanel::PageTool(int AIndex) const
{
    // An index out of range, such as -1 when there was no previous page, gives nullptr and is not
    // an error.
    if (!FPageControl || AIndex < 0 || AIndex >= FPageControl->PageCount())
        return nullptr;
    TTMSFNCPageControlPage* page = FPageControl->Pages(AIndex);
    return page ? qobject_cast<TZKCVLogToolBase*>(page->DataObject()) : nullptr;
}

TZKCVInspectLog* TZKCVLogPanel::InspectLog() const
{
    // Finds the tool by type in FTools and returns the first match, or nullptr when there is none.
    for (TObject* tool : FTools.List())
        if (auto* log = qobject_cast<TZKCVInspectLog*>(tool))
            return log;
    return nullptr;
}

TZKCVChangesLog* TZKCVLogPanel::ChangesLog() const
{
    for (TObject* tool : FTools.List())
        if (auto* log = qobject_cast<TZKCVChangesLog*>(tool))
            return log;
    return nullptr;
}

TZKCVDebugLog* TZKCVLogPanel::DebugLog() const
{
    for (TObject* tool : FTools.List())
        if (auto* log = qobject_cast<TZKCVDebugLog*>(tool))
            return log;
    return nullptr;
}

void TZKCVLogPanel::SetClearHandler(TZKCVLogToolBase* ATool)
{
    if (FbtnClear)
        FbtnClear->SetOnClick(ATool ? TNotifyEvent(MakeMethod(ATool, "ClearLog")) : TNotifyEvent());
}

void TZKCVLogPanel::LogPageChanged(TObject*, int APreviousPageIndex, int ACurrentPageIndex)
{
    SetClearHandler(PageTool(ACurrentPageIndex));
    GlobalLogger().Debug(QStringLiteral("log page changed"));
    if (TZKCVLogToolBase* previous = PageTool(APreviousPageIndex))
        previous->DeActivate();
    // A page brought forward while the panel is hidden is activated when the panel shows.
    if (TZKCVLogToolBase* current = PageTool(ACurrentPageIndex); current && Visible())
        current->Activate();
}

void TZKCVLogPanel::LogPanelShow(TObject* Sender)
{
    if (!FpnlLog || !FPageControl)
        return;
    TZKCVLogToolBase* tool = PageTool(FPageControl->ActivePageIndex());
    if (FpnlLog->Visible()) {
        if (Sender)
            Sender->setProperty("Text", QStringLiteral("Show Session"));
        FpnlLog->SetVisible(false);
        if (tool)
            tool->DeActivate();
        if (FSplit)
            FSplit->SetVisible(false);
    } else {
        if (Sender)
            Sender->setProperty("Text", QStringLiteral("Hide Session"));
        if (TZKLayout* area = Layout())
            FpnlLog->SetHeight(qMax(260.f, area->Height() * 0.55f));
        if (FSplit)
            FSplit->SetVisible(true);
        FpnlLog->SetVisible(true);
        if (tool)
            tool->Activate();
    }
}

void TZKCVLogPanel::RepositorySet(TZKSRepository* AValue)
{
    TZKSSession* session = AValue ? AValue->Session() : nullptr;
    if (FPageControl) {
        // Walks the pages rather than FTools and hands every session and changes tool the same
        // session; a null repository detaches them.
        for (int i = 0; i < FPageControl->PageCount(); ++i) {
            if (auto* log = qobject_cast<TZKCVInspectLog*>(PageTool(i)))
                log->AssignSession(session);
            else if (auto* changes = qobject_cast<TZKCVChangesLog*>(PageTool(i)))
                changes->AssignSession(session);
        }
    }
    TZKCVDisplayBase::RepositorySet(AValue);
}
