/*
 * Builds the detail pane's component tabs and their tool pages, and the standard tool-page layout
 * that tool views share. AddSupPage adds one outer page per TZKCVDetailTab and, inside it, an
 * inner page control with one page per plugin inspect tool, each filled by the tool's InitToolUI
 * from a TZKVAMOInspectorCVInfo the tab keeps. DelSupPage frees the tool instances, then the inner
 * control, then the outer page. The pane tracks the default page by index, vetoes closing it,
 * shifts the index as earlier pages go, and forwards page add, close and change to its three event
 * handlers. Tool instances time and record session steps, and a tab rebinds its instances to
 * matching tools when its repository item is replaced.
 */
#include "inspector/views/detailpane.h"

#include "inspector/core/logger.h"
#include "inspector/repository/repository.h"
#include "inspector/session/session.h"
#include "inspector/session/sessionsteps.h"
#include "platform/widgets/fnchtml.h"
#include "platform/widgets/fnctreeview.h"

#include <QMenu>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>

REGISTER_CLASS(TZKVAMOInspectorCVInfo, "FMX.ZKVAMO.KestrinCV");
REGISTER_CLASS(TZKVAMOPluginInspectorCVInfo, "FMX.ZKVAMO.PluginTypes");
REGISTER_CLASS(TZKCVToolPageLayout, "FMX.ZKVAMO.KestrinCV");
REGISTER_CLASS(TZKCVToolInstance, "FMX.ZKVAMO.KestrinCV");
REGISTER_CLASS(TZKVAMOPluginToolInstance, "FMX.ZKVAMO.PluginTypes");
REGISTER_CLASS(TZKCVDetailTab, "FMX.ZKVAMO.KestrinCV");
REGISTER_CLASS(TZKCVDetailPane, "FMX.ZKVAMO.KestrinCV");

// ---------------------------------------------------------------- tool page layout

TZKCVToolPageLayout::TZKCVToolPageLayout(TZKVAMOInspectorCVInfo* AInspectorCVInfo)
    : TZKCVToolPage(AInspectorCVInfo ? AInspectorCVInfo->ToolPage : nullptr)
{
    // This form lets whatever BuildLayout raises pass unchanged, unlike the session form below.
    RepositorySet(AInspectorCVInfo ? AInspectorCVInfo->Repository : nullptr);
    BuildLayout();
}

TZKCVToolPageLayout::TZKCVToolPageLayout(TTMSFNCPageControlPage* AToolPage, TZKSSession* ASupportSession)
    : TZKCVToolPage(AToolPage)
{
    SetSession(ASupportSession);
    // Any std::exception from building becomes ECVToolPageLayoutCreateException, which AddToolPage
    // catches and logs by type.
    try {
        BuildLayout();
    } catch (const std::exception&) {
        throw ECVToolPageLayoutCreateException(QStringLiteral("Error Creating tool page layout"));
    }
}

void TZKCVToolPageLayout::BuildLayout()
{
    TTMSFNCPageControlPage* page = ToolPage();
    if (!page)
        throw Exception(QStringLiteral("No tool page"));
    // The top tool area and bottom status bar are added before the client layout, so the
    // client-aligned FlytToolClient takes the space they leave. The tool area is owned by the
    // outer layout; the other controls are owned by FOwner.
    FlytToolPage = new TZKLayout(FOwner);
    FlytToolPage->SetParent(page->Container());
    FlytToolPage->SetAlignment(caClient);
    FlytToolPage->Margins()->SetAll(2, 2, 2, 2);

    FToolBarArea = new TZKCVToolArea(FlytToolPage);
    FToolBarArea->SetParent(FlytToolPage);
    FToolBarArea->SetAlignment(caTop);
    FToolBarArea->SetHeight(32);
    FToolBarArea->ColorSet(0xFFFAEBD7);
    FToolBarArea->SetStatusProc(StatusMessageProc());

    FToolStatusBar = new TTMSFNCStatusBar(FOwner);
    FToolStatusBar->SetParent(FlytToolPage);
    FToolStatusBar->SetAlign(TAlignLayout::Bottom);
    FToolStatusBar->SetHeight(20);
    // This single panel takes every status text, and StatusMessage reads it back.
    FSBTextMessage = FToolStatusBar->AddPanel();

    FlytToolClient = new TZKLayout(FOwner);
    FlytToolClient->SetParent(FlytToolPage);
    FlytToolClient->SetAlignment(caClient);
    FlytToolClient->Margins()->SetAll(2, 2, 2, 2);
}

// Does nothing before BuildLayout has made the panel or while the status bar is being destroyed.
// Only texts containing '<' go through the HTML conversion.
void TZKCVToolPageLayout::StatusMessageSet(const QString& AText)
{
    // Display paths carry font tags; the status line shows their plain text.
    if (FSBTextMessage && FToolStatusBar && !FToolStatusBar->IsDestroying())
        FSBTextMessage->SetText(AText.contains(u'<') ? TMSFNCHTML::ToPlainText(AText) : AText);
}

QString TZKCVToolPageLayout::StatusMessage() const
{
    // Empty before the layout is built.
    return FSBTextMessage ? FSBTextMessage->Text() : QString();
}

TZKCVToolPageStatusMessage TZKCVToolPageLayout::StatusMessageProc()
{
    // QPointer reads null once the page is destroyed, and the closure checks it on every call; the
    // tool area holds such a closure.
    QPointer<TZKCVToolPageLayout> self(this);
    return [self](const QString& AText) {
        if (self)
            self->StatusMessageSet(AText);
    };
}

// ---------------------------------------------------------------- tool instance

TZKCVToolInstance::TZKCVToolInstance(TZKSInspectToolBase* AToolInfo, TZKVAMOInspectorCVInfo* AInspectorCVInfo)
    : TZKCVToolPageLayout(AInspectorCVInfo), FToolInfo(AToolInfo), FInspectorCVInfo(AInspectorCVInfo)
{
}

TZKCVToolInstance::TZKCVToolInstance(TTMSFNCPageControlPage* AToolPage, TZKSSession* ASupportSession)
    : TZKCVToolPageLayout(AToolPage, ASupportSession)
{
}

std::unique_ptr<TZKSSessionStepAction> TZKCVToolInstance::NewAction(const QString& AAction, const QString& ADetails,
                                                                    bool AChangesData, bool ADetailsHoldValues) const
{
    // The path is empty when the tool or its component reference is gone; the message then ends at
    // the action, with no trailing space.
    TZKSupportRepoCompRef* ref = ToolInfo() ? ToolInfo()->RefComp() : nullptr;
    const QString path = ref ? ref->AppCompPath() : QString();
    // section with -1 takes the last '|'-separated part: "App|Form1|Button1" gives "Button1", and
    // a path without '|' is kept whole.
    const QString name = path.section(u'|', -1);
    auto step = std::make_unique<TZKSSessionStepAction>(
        DisplayName() + QStringLiteral(": ") + AAction + (name.isEmpty() ? QString() : u' ' + name), false);
    step->SetTool(DisplayName());
    step->SetAction(AAction);
    step->SetCompPath(path);
    step->SetDetails(ADetails);
    step->SetChangesData(AChangesData);
    step->SetSubject(ToolInfo() ? ToolInfo()->AppComponent() : nullptr, ADetailsHoldValues);
    return step;
}

bool TZKCVToolInstance::RecordAction(std::unique_ptr<TZKSSessionStepAction> AStep, const QString& AOutcome)
{
    if (!AStep)
        return false;
    AStep->SetOutcome(AOutcome);
    // Listed when it ended: the step's time is its end, StartDTS its start.
    const TDateTime end = Now();
    AStep->SetDTS(end);
    // TDateTime differences are in days, so 86,400,000 turns them into milliseconds; +0.5 rounds
    // and the bound keeps the int cast in range. A step started 0.5 s ago gives 500.5, stored as
    // 500; an end before the start gives 0.
    AStep->SetDurationMs(int(qBound(0.0, (end - AStep->StartDTS()) * 86400000.0 + 0.5, 2147483647.0)));
    TZKSSession* session = Session();
    // Without a session AStep still owns the step, which is deleted on return.
    if (!session) {
        GlobalLogger().Debug(QStringLiteral("No session to record: ") + AStep->StepMessage() + QStringLiteral(" - ") + AOutcome);
        return false;
    }
    try {
        session->StepAdd(AStep.release());  // the session owns the step from here, also on failure
    } catch (const std::exception& E) {
        GlobalLogger().Debug(QStringLiteral("Recording failed: ") + ExceptionMessage(E));
        return false;
    }
    return true;
}

void TZKCVToolInstance::RunInit(bool AWrapErrors)
{
    try {
        InitToolInstance();
    } catch (const std::exception& e) {
        // For the session form the instance is freed and the original error rethrown unchanged.
        if (!AWrapErrors) {
            Free();
            throw;
        }
        QString name;
        // DisplayName is virtual and may itself fail on an instance whose initialization failed;
        // the name then stays empty and the message ends at "= ".
        try {
            name = DisplayName();
        } catch (const std::exception&) {
        }
        GlobalLogger().Debug(QStringLiteral("Tool initialization error: ") + ExceptionMessage(e));
        // Freed before the throw, so Create never hands back a half-built instance.
        Free();
        throw ECVToolInstanceCreateException(QStringLiteral("Error in Tool Initilization = ") + name);
    }
}

// ---------------------------------------------------------------- detail tab

TZKCVDetailTab::TZKCVDetailTab(TZKSupportRepoCompRef* ARepoComp, TZKKestrinCVProxy* ACVKestrinProxy)
    : FRepoComp(ARepoComp), FCVKestrinProxy(ACVKestrinProxy)
{
    // A tab made without an item or component keeps a null object, an empty restore path and hash
    // -1.
    FObject = ARepoComp ? ARepoComp->AppComponent() : nullptr;
    FRestorePath = ARepoComp ? ARepoComp->AppCompRestorePath() : QString();
    FObjectHash = FObject ? FObject->HashCode() : -1;
}

TZKCVDetailTab::~TZKCVDetailTab()
{
    // Instances go first; the info objects they were built from are owned by the tab and deleted
    // after them.
    FreeTools();
    qDeleteAll(FInspectorTabs);
    FInspectorTabs.clear();
}

void TZKCVDetailTab::FreeTools()
{
    // Values are copied and every container emptied before any instance is freed, so nothing
    // reached while freeing sees the tab still listing an instance being destroyed.
    const auto tools = FTools.values();
    FTools.clear();
    FToolKinds.clear();
    FToolPageOrder.clear();
    for (TZKCVToolInstance* t : tools)
        t->Free();
}

TZKSupportRepoCompRef* TZKCVDetailTab::RepoComp() const
{
    // FRepoComp reads null once the item is freed, so this raises instead of returning a dangling
    // pointer.
    if (!FRepoComp)
        throw Exception(QStringLiteral("RepoComp invalid"));
    return FRepoComp.data();
}

void TZKCVDetailTab::SetRepoComp(TZKSupportRepoCompRef* AValue)
{
    // The hash kept from construction still names the component after it is destroyed, so a
    // stale tab is never moved onto another object that reuses the address.
    if (!AValue || FObjectHash == -1 || AValue->AppCompHash() != FObjectHash)
        throw Exception(QStringLiteral("Hash code mis match, can not update repo reference"));
    // Rebinding runs only when a different item object arrives; passing the current item again
    // only refreshes the restore path.
    const bool moved = FRepoComp.data() != AValue;
    FRepoComp = AValue;
    FRestorePath = AValue->AppCompRestorePath();
    if (moved)
        RebindTools();
}

void TZKCVDetailTab::RebindTools()
{
    // With no item every instance is rebound to nullptr.
    const QList<TZKSInspectToolBase*> tools = FRepoComp ? FRepoComp->Tools() : QList<TZKSInspectToolBase*>();
    for (auto it = FTools.cbegin(); it != FTools.cend(); ++it) {
        const TToolKind kind = FToolKinds.value(it.key());
        TZKSInspectToolBase* match = nullptr;
        int seen = 0;
        for (TZKSInspectToolBase* tool : tools)
            if (tool && tool->metaObject() == kind.Class && seen++ == kind.Index) {
                match = tool;
                break;
            }
        it.value()->RebindTool(match);
    }
}

QString TZKCVDetailTab::RestorePath() const
{
    return FRepoComp ? FRepoComp->AppCompRestorePath() : FRestorePath;
}

TZKVAMOInspectorCVInfo* TZKCVDetailTab::AddInspectorCVInfo()
{
    // A new info per call, kept in FInspectorTabs and deleted in the destructor; AddToolPage makes
    // one per tool page, also when that page then fails.
    auto* info = new TZKVAMOPluginInspectorCVInfo(FCVKestrinProxy);
    FInspectorTabs.append(info);
    return info;
}

QString TZKCVDetailTab::AppCompHash() const
{
    // The hash taken at creation still names the component once it is destroyed (the tab then
    // finds no node and goes); "###" only for a tab made without one.
    if (FObjectHash == -1)
        return QStringLiteral("###");
    return QString::number(FObjectHash);
}

QString TZKCVDetailTab::TabDisplayName() const
{
    // Raises through RepoComp once the item is gone.
    return RepoComp()->AppCompDisplayName();
}

QList<TZKCVToolInstance*> TZKCVDetailTab::ToolInstances() const
{
    QList<TZKCVToolInstance*> list;
    // FTools is keyed by page pointer, so its own order follows addresses; FToolPageOrder keeps
    // the order pages were added in.
    for (TTMSFNCPageControlPage* p : FToolPageOrder)
        if (TZKCVToolInstance* t = FTools.value(p, nullptr))
            list.append(t);
    return list;
}

// ---------------------------------------------------------------- detail pane

namespace {

// Screen readers tell the tool bars and status lines of the tool pages apart by their tool.
void NameToolPage(TZKCVToolInstance* AInstance)
{
    // Each part is named only when it and its underlying widget exist.
    const QString name = AInstance->DisplayName();
    if (TZKCVToolArea* area = AInstance->ToolBar(); area && area->ToolBar() && area->ToolBar()->Bar())
        area->ToolBar()->Bar()->setAccessibleName(name + QStringLiteral(" tool bar"));
    if (TTMSFNCStatusBar* status = AInstance->ToolStatusBar(); status && status->Bar())
        status->Bar()->setAccessibleName(name + QStringLiteral(" status"));
}

}  // namespace

TZKCVDetailPane::TZKCVDetailPane(TZKLayout* ALayout, TComponent* AOwner) : TZKCVDisplayBase(ALayout, AOwner)
{
    auto* pc = new TTMSFNCPageControl(AOwner);
    pc->SetParent(ALayout);
    pc->SetAlign(TAlignLayout::Client);
    pc->SetName(QStringLiteral("ClientMain"));
    pc->SetShowCloseButtons(true);
    // Closing hides a page instead of removing it: hidden pages still count in PageCount, so code
    // here checks TabVisible, and ActivatePage shows a hidden page again.
    pc->SetCloseAction(TTMSFNCPageControl::pcaHide);
    // Many open components overflow the row: the drop-down at its end lists them all.
    pc->SetShowTabList(true);
    pc->SetOnBeforeClosePage(MakeMethod(this, "PCBeforeClosePage"));
    pc->SetOnClosePage(MakeMethod(this, "PCClosePage"));
    pc->SetOnChangePage(MakeMethod(this, "PCChangePage"));
    if (QTabBar* bar = pc->TabBar()) {
        bar->setAccessibleName(QStringLiteral("Component tabs"));
        bar->setContextMenuPolicy(Qt::CustomContextMenu);
        // The menu is built on each request for the tab under the cursor; index is -1 over empty
        // tab-row space.
        QObject::connect(bar, &QWidget::customContextMenuRequested, this, [this](const QPoint& APos) {
            QTabBar* tabs = FPC ? FPC->TabBar() : nullptr;
            if (!tabs)
                return;
            const int index = tabs->tabAt(APos);
            QMenu menu(tabs);
            QAction* close = menu.addAction(QStringLiteral("Close Tab"));
            // Close Tab is disabled off a tab and on the default page; the other two actions stay
            // enabled, their targets filtered by CloseTabsExcept.
            close->setEnabled(index >= 0 && index != FDefaultPage);
            QAction* others = menu.addAction(QStringLiteral("Close Other Tabs"));
            QAction* all = menu.addAction(QStringLiteral("Close All Tabs"));
            // exec runs a nested event loop during which the pane or its page control may be
            // destroyed, so both are checked through guarded pointers after it returns.
            QPointer<TZKCVDetailPane> self(this);
            QAction* chosen = menu.exec(tabs->mapToGlobal(APos));
            if (!self || !self->FPC || !chosen)
                return;
            if (chosen == close)
                self->FPC->ClosePage(index);
            else if (chosen == others)
                self->CloseTabsExcept(index);
            else if (chosen == all)
                self->CloseTabsExcept(-1);
        });
    }
    // FPC is set only after the tab bar is wired; the menu lambda reads FPC when it runs, not the
    // local pc.
    FPC = pc;
}

void TZKCVDetailPane::CloseTabsExcept(int AKeepIndex)
{
    if (!FPC)
        return;
    // Pages move as tabs close: collect them first, then close each where it is then.
    QList<QPointer<TTMSFNCPageControlPage>> closing;
    // Left out: the kept index, the default page, pages carrying no detail tab, and pages already
    // hidden.
    for (int i = 0; i < FPC->PageCount(); ++i) {
        if (i != AKeepIndex && i != FDefaultPage && TabOfPage(i) && FPC->Pages(i)->TabVisible())
            closing << QPointer<TTMSFNCPageControlPage>(FPC->Pages(i));
    }
    for (const QPointer<TTMSFNCPageControlPage>& page : closing) {
        if (!FPC)
            return;
        // Each page is looked up again because earlier closes may shift indices; a page destroyed
        // meanwhile reads null and is skipped.
        const int index = page ? FPC->IndexOfPage(page.data()) : -1;
        if (index >= 0 && index != FDefaultPage)
            FPC->ClosePage(index);
    }
}

TZKCVDetailPane::~TZKCVDetailPane()
{
    // The page control belongs to the window; it must not call back into a freed pane.
    if (FPC) {
        FPC->SetOnBeforeClosePage({});
        FPC->SetOnClosePage({});
        FPC->SetOnChangePage({});
    }
    FPageHistory.clear();
}

TZKCVDetailTab* TZKCVDetailPane::TabOfPage(int AIndex) const
{
    if (!FPC || AIndex < 0 || AIndex >= FPC->PageCount())
        return nullptr;
    // Pages whose data object is missing or is not a TZKCVDetailTab give nullptr.
    return qobject_cast<TZKCVDetailTab*>(FPC->Pages(AIndex)->DataObject());
}

void TZKCVDetailPane::AddSupPage(TZKCVDetailTab* ASupTab, QList<std::function<void()>>* ALaterTools)
{
    if (!ASupTab || !FPC)
        return;
    // RepoComp raises when the tab has no item, before any page is added or the update begun.
    TZKSupportRepoCompRef* ref = ASupTab->RepoComp();
    const QList<TZKSInspectToolBase*> tools = ref->Tools();
    // A tab without tools gets no page, no add event and no activation.
    if (tools.isEmpty()) {
        GlobalLogger().Debug(QStringLiteral("No tools found to create tab"));
        return;
    }
    TTMSFNCPageControlPage* tab = nullptr;
    // BeginUpdate is paired with EndUpdate on both paths; the catch ends the update before
    // rethrowing.
    FPC->BeginUpdate();
    try {
        tab = FPC->AddPage(ASupTab->TabDisplayName());
        tab->SetDataObject(ASupTab);
        // Page and tab point at each other: the data object lets TabOfPage find the tab, TabItem
        // lets DelSupPage find the page.
        ASupTab->TabItem = tab;

        auto* inner = new TTMSFNCPageControl(FOwner);
        inner->SetParent(tab->Container());
        inner->SetAlign(TAlignLayout::Client);
        // Tool pages cannot be closed on their own; they go with the outer tab.
        inner->SetShowCloseButtons(false);
        inner->SetCloseAction(TTMSFNCPageControl::pcaNone);
        if (inner->TabBar())
            inner->TabBar()->setAccessibleName(TMSFNCHTML::ToPlainText(ASupTab->TabDisplayName()) + QStringLiteral(" tools"));
        ASupTab->FTabControl = inner;

        // Each tool's kind: its class and its place among the tools of that class.
        QList<TZKCVDetailTab::TToolKind> kinds;
        // kindCount[...]++ stores the count before incrementing: classes A, B, A give kinds (A,0),
        // (B,0), (A,1). A null tool is counted under a null class.
        QHash<TClass, int> kindCount;
        for (TZKSInspectToolBase* tool : tools)
            kinds.append({tool ? tool->metaObject() : nullptr, kindCount[tool ? tool->metaObject() : nullptr]++});
        if (!ALaterTools) {
            for (qsizetype i = 0; i < tools.size(); ++i)
                AddToolPage(ASupTab, tools.at(i), kinds.at(i));
        } else {
            // The first tool now, the others handed back as steps for the caller to run later: a
            // tab whose tools have much to list does not hold the host up all at once. A step
            // does nothing once its pane, tab or tool is gone.
            AddToolPage(ASupTab, tools.first(), kinds.first());
            QPointer<TZKCVDetailPane> self(this);
            QPointer<TZKCVDetailTab> tab(ASupTab);
            for (qsizetype i = 1; i < tools.size(); ++i)
                ALaterTools->append([self, tab, tool = QPointer<TZKSInspectToolBase>(tools.at(i)), kind = kinds.at(i)] {
                    // Here tab is the guarded ASupTab, shadowing the page variable; FTabControl
                    // reads null once DelSupPage has freed the inner control.
                    if (self && tab && tool && tab->FTabControl)
                        self->AddToolPage(tab.data(), tool.data(), kind);
                });
        }
        // With deferred tools only the first tool's page exists here, so that is the one made
        // active.
        if (inner->PageCount() > 0)
            inner->SetActivePageIndex(0);
    } catch (...) {
        FPC->EndUpdate();
        throw;
    }
    FPC->EndUpdate();
    // FDefaultPage starts at 0, so before SetDefaultPage runs, a tab placed on page 0 raises no
    // add event.
    const int index = FPC->IndexOfPage(tab);
    if (index != FDefaultPage)
        CallMethod(FDetailPageAdd, Q_ARG(TObject*, this), Q_ARG(TZKCVDetailTab*, ASupTab));
    ActivatePage(tab);
}

void TZKCVDetailPane::AddToolPage(TZKCVDetailTab* ASupTab, TZKSInspectToolBase* ATool, const TZKCVDetailTab::TToolKind& AKind)
{
    TTMSFNCPageControl* inner = ASupTab->FTabControl.data();
    auto* plugin = qobject_cast<TZKVAMOPluginInspectTool*>(ATool);
    // Tools that are not plugin inspect tools get no page, since this check runs before the page
    // is added.
    if (!plugin) {
        GlobalLogger().Debug(QStringLiteral("Inspect Tool type check failed for ")
                             + QString::fromLatin1(ATool ? ATool->metaObject()->className() : "nil"));
        return;
    }
    if (!inner)
        return;
    // The page exists before the tool builds its view, because the info hands it to InitToolUI as
    // ToolPage.
    TTMSFNCPageControlPage* page = inner->AddPage(QString());
    try {
        TZKVAMOInspectorCVInfo* info = ASupTab->AddInspectorCVInfo();
        info->ToolPage = page;
        info->Repository = SR();
        TZKCVToolInstance* inst = plugin->InitToolUI(info);
        if (!inst)
            throw Exception(QStringLiteral("Tool created no view"));
        // The three containers are filled together, only after the view exists and succeeded.
        ASupTab->FTools.insert(page, inst);
        ASupTab->FToolKinds.insert(page, AKind);
        ASupTab->FToolPageOrder.append(page);
        page->SetText(inst->DisplayName());
        NameToolPage(inst);
    } catch (const ECVToolPageLayoutCreateException& e) {
        GlobalLogger().Debug(QStringLiteral("Error Creating Layout for tool page : ") + e.Message());
    } catch (const ECVToolInstanceCreateException& e) {
        GlobalLogger().Debug(QStringLiteral("Error Creating Tool instance : ") + e.Message());
    } catch (const std::exception& e) {
        // The instance may be recorded already: it goes with its page.
        if (TZKCVToolInstance* inst = ASupTab->FTools.take(page)) {
            ASupTab->FToolKinds.remove(page);
            ASupTab->FToolPageOrder.removeAll(page);
            inst->Free();
        }
        // The page is removed only if the inner control still holds it.
        const int i = inner->IndexOfPage(page);
        if (i >= 0)
            inner->RemovePage(i);
        GlobalLogger().Debug(QStringLiteral("Error adding page : ") + ExceptionMessage(e));
    }
}

void TZKCVDetailPane::DelSupPage(TZKCVDetailTab* ASupTab)
{
    if (!ASupTab)
        return;
    // Tool instances go before the controls they point at.
    ASupTab->FreeTools();
    if (ASupTab->FTabControl)
        ASupTab->FTabControl->Free();
    TTMSFNCPageControlPage* page = ASupTab->TabItem.data();
    // The close event runs while the page is still in the control, and never for the default page.
    const int index = FPC && page ? FPC->IndexOfPage(page) : -1;
    if (index >= 0 && index != FDefaultPage)
        CallMethod(FDetailPageClose, Q_ARG(TObject*, this), Q_ARG(TZKCVDetailTab*, ASupTab));
    if (FPC && page) {
        const int i = FPC->IndexOfPage(page);
        if (i >= 0) {
            // Cleared so the removed page no longer refers to the tab, which the caller frees.
            page->SetDataObject(nullptr);
            FPC->RemovePage(i);
            // Pages after i move down one: with the default at 3, removing page 1 moves it to 2;
            // removing a later page leaves it as is.
            if (FDefaultPage > i)
                --FDefaultPage;
        }
    }
    if (FAppDetailTab == ASupTab)
        FAppDetailTab = nullptr;
}

void TZKCVDetailPane::ActivatePage(TTMSFNCPageControlPage* APage)
{
    if (!APage || !FPC)
        return;
    const int i = FPC->IndexOfPage(APage);
    if (i < 0)
        return;
    // A page hidden by its close button is shown again before it is activated.
    if (!APage->TabVisible())
        FPC->ShowPage(i);
    FPC->SetActivePageIndex(i);
}

void TZKCVDetailPane::SetDefaultPage(TZKCVDetailTab* ASupTab)
{
    if (!ASupTab || !FPC || !ASupTab->TabItem)
        return;
    // Kept as an index, which is why DelSupPage shifts it when earlier pages are removed.
    FDefaultPage = FPC->IndexOfPage(ASupTab->TabItem.data());
    // The default tab loses its close button, and PCBeforeClosePage also vetoes closing it.
    ASupTab->TabItem->SetCloseButton(false);
    FAppDetailTab = ASupTab;
}

void TZKCVDetailPane::PCBeforeClosePage(TObject*, int APageIndex, bool* ACanClose)
{
    // A null ACanClose is ignored.
    if (ACanClose && APageIndex == FDefaultPage)
        *ACanClose = false;
}

void TZKCVDetailPane::PCClosePage(TObject*, int APageIndex)
{
    GlobalLogger().Debug(QStringLiteral("close page  ") + QString::number(APageIndex));
    // Pages without a detail tab, like the default page, raise no close event.
    if (APageIndex != FDefaultPage)
        if (TZKCVDetailTab* tab = TabOfPage(APageIndex))
            CallMethod(FDetailPageClose, Q_ARG(TObject*, this), Q_ARG(TZKCVDetailTab*, tab));
}

void TZKCVDetailPane::PCChangePage(TObject* Sender, int, int ACurrentPageIndex)
{
    if (!FPC)
        return;
    int index = ACurrentPageIndex;
    if (index >= 0) {
        // Every activation pushes its index, so the history can hold the same page several times.
        FPageHistory.push(index);
    } else {
        index = 0;
        // With no current page, entries are popped until one names a page that still exists and is
        // visible; entries above it are dropped.
        while (!FPageHistory.isEmpty()) {
            const int i = FPageHistory.pop();
            if (i >= 0 && i < FPC->PageCount() && FPC->Pages(i)->TabVisible()) {
                index = i;
                break;
            }
        }
    }
    // No change event is raised when there is no current page.
    if (ACurrentPageIndex < 0)
        return;
    // The change event passes the page control's Sender, while the add and close events pass the
    // pane itself.
    if (TZKCVDetailTab* tab = TabOfPage(index))
        CallMethod(FDetailPageChange, Q_ARG(TObject*, Sender), Q_ARG(TZKCVDetailTab*, tab));
}
