/*
 * Builds the inspector window's controller: a tool bar, a navigation tree of the host's
 * components, a pane of component tabs, a session log panel and a status line, laid out in the
 * form's client layout. Construction runs a fixed list of steps held in FSteps, either all at once
 * or one per event-loop turn through a 1 ms timer. A step may put further steps in front
 * (repository and tree slices, reopened tabs, tab tools), and these then run before the rest.
 * Tree-click and tab-change handlers are attached only by the last step, and ReopenInspectors
 * attaches the tab add and close handlers after the tabs it reopens. A proxy lets detail tabs find
 * and reload tree nodes by component hash, and a screen picker links controls on the host's forms
 * to tree nodes.
 */
#include "inspector/views/kestrincv.h"

#include "inspector/core/logger.h"
#include "inspector/repository/repository.h"
#include "inspector/session/session.h"
#include "inspector/session/sessionsteps.h"
#include "inspector/tools/edithistory.h"
#include "inspector/views/screenpicker.h"
#include "platform/widgets/fncbars.h"
#include "platform/widgets/fnchtml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "platform/rtl/outputfile.h"
#include <QTimer>
#include <QShortcut>
#include <QTabBar>
#include <QStatusBar>
#include <QToolBar>
#include <QApplication>
#include <QSignalBlocker>
#include <QToolButton>

REGISTER_CLASS(TZKKestrinCVProxy, "FMX.ZKVAMO.KestrinCV");
REGISTER_CLASS(TZKCVKestrin, "FMX.ZKVAMO.KestrinCV");

namespace {

// Kept in the session's temporary directory, with one restore path per line.
const QString kOpenInspectorsFile = QStringLiteral("open_inspectors.txt");
constexpr float kNavigationWidth = 300;

void Log(const QString& AText)
{
    GlobalLogger().Debug(AText);
}

// Every inspector window builds its controller in its client panel.
const bool kFactoryRegistered = [] {
    // Installed during static initialisation. A window with options gets the constructor that
    // copies them; one without gets defaults later from CurrentOptions.
    TZKVAMOKestrinForm::ControllerFactory() = [](TZKLayout* ALayout, TZKVAMOKestrinForm* AOwner,
                                                 TZKVAMOKestrinOptions* AOptions) -> TObject* {
        if (AOptions)
            return new TZKCVKestrin(ALayout, AOwner, AOptions);
        return new TZKCVKestrin(ALayout, AOwner);
    };
    return true;
}();

}  // namespace

// ---------------------------------------------------------------- proxy

bool TZKKestrinCVProxy::HashInTree(int ACompHashcode) const
{
    TTMSFNCTreeViewNode* node = nullptr;
    // Component hashes are tree keys in decimal text: 1234 is looked up as "1234".
    return FKestrinCV && FKestrinCV->TreeDisp() && FKestrinCV->TreeDisp()->NodeByDBKey(QString::number(ACompHashcode), node);
}

void TZKKestrinCVProxy::SwitchToHash(int ACompHashcode)
{
    if (FKestrinCV)
        FKestrinCV->SwitchToKey(QString::number(ACompHashcode));
}

bool TZKKestrinCVProxy::RepoRootByHash(int ACompHashcode, TZKSRepoRoot*& ARepoRoot) const
{
    // Cleared first, so every false return leaves ARepoRoot null; the result is true only when the
    // node's repository root carries a TZKSRepoRoot.
    ARepoRoot = nullptr;
    if (!FKestrinCV || !FKestrinCV->TreeDisp())
        return false;
    TZKCVNavTree* tree = FKestrinCV->TreeDisp();
    TTMSFNCTreeViewNode* node = nullptr;
    TTMSFNCTreeViewNode* rootNode = nullptr;
    if (!tree->NodeByDBKey(QString::number(ACompHashcode), node) || !tree->RepoRootNodeForChild(node, rootNode))
        return false;
    ARepoRoot = qobject_cast<TZKSRepoRoot*>(rootNode->DataObject());
    return ARepoRoot != nullptr;
}

void TZKKestrinCVProxy::ReloadNodeByHash(int ACompHashcode)
{
    TTMSFNCTreeViewNode* node = nullptr;
    // Whether or not the node is found, the outcome goes to the debug log.
    if (FKestrinCV && FKestrinCV->TreeDisp() && FKestrinCV->TreeDisp()->NodeByDBKey(QString::number(ACompHashcode), node)) {
        Log(QStringLiteral("reloading"));
        FKestrinCV->TreeDisp()->ReloadNode(node);
    } else {
        Log(QStringLiteral("node not found"));
    }
}

// ---------------------------------------------------------------- controller

TZKCVKestrin::TZKCVKestrin(TZKLayout* ALayout, TComponent* AOwner) : FLayout(ALayout), FOwner(AOwner)
{
    Construct();
}

TZKCVKestrin::TZKCVKestrin(TZKLayout* ALayout, TComponent* AOwner, TZKVAMOKestrinOptions* AKestrinOptions)
    : FLayout(ALayout), FOwner(AOwner)
{
    // With null options the controller is still built, and CurrentOptions later supplies defaults
    // with reopening off.
    if (!AKestrinOptions) {
        Log(QStringLiteral("Support CV created with nil options, wrong constructor"));
    } else {
        // The options belong to the start-up component, which the host may free while the
        // window stays open: the controller works on its own copy.
        FKestrinOptions = std::make_unique<TZKVAMOKestrinOptions>(AKestrinOptions->ReOpenInspectors());
        FKestrinOptions->SetFormWidth(AKestrinOptions->FormWidth());
        FKestrinOptions->SetFormHeight(AKestrinOptions->FormHeight());
    }
    Construct();
}

TZKCVKestrin::~TZKCVKestrin()
{
    // The picker goes first. Handlers that point back into this controller are then cleared from
    // the tree and the pane before any view is freed, and the tabs are taken out of the map before
    // they are freed, so nothing reached while freeing finds them still listed.
    delete FPicker.data();
    if (FTreeDisp && FTreeDisp->TV())
        FTreeDisp->TV()->SetOnAfterSelectNode({});
    if (FTreeDisp)
        FTreeDisp->OnShowOnScreen = nullptr;
    if (FTreeDisp && FTreeDisp->TV())
        FTreeDisp->TV()->SetOnNodeClick({});
    if (FPageDisp) {
        FPageDisp->SetOnDetailPageChange({});
        FPageDisp->SetOnDetailPageAdd({});
        FPageDisp->SetOnDetailPageClose({});
    }
    if (FToolBar)
        FToolBar->Free();
    if (FLogPanel) {
        FLogPanel->Free();
        FLogPanel = nullptr;
    }
    if (FTreeDisp)
        FTreeDisp->Free();
    if (FPageDisp)
        FPageDisp->Free();
    const auto tabs = FComponentTabs.values();
    FComponentTabs.clear();
    for (TZKCVDetailTab* t : tabs)
        t->Free();
    if (FRepository)
        FRepository->Free();
    if (FLoadingRepository)
        FLoadingRepository->Free();
    FOpenInspectors.clear();
    if (FKestrinProxy)
        FKestrinProxy->Free();
}

void TZKCVKestrin::Construct()
{
    // The edit history and the views are made at once; only the repository, tree, tabs and
    // reopening are spread over the steps.
    FEditHistory = std::make_unique<TZKEditHistory>(this);
    BuildViews();
    auto* window = qobject_cast<TZKVAMOKestrinForm*>(FOwner);
    // FLoadInSteps comes from the owning window; without a TZKVAMOKestrinForm owner everything
    // loads in one pass.
    FLoadInSteps = window && window->LoadInSteps();
    // The same steps in the same order: one after the other now, or one per turn of the event
    // loop, so that a large host is never held up for long at a time while the window fills.
    FSteps = {
        [this] { CreateRepository(); },
        [this] { TakeStartScreenShots(); },
        [this] { LoadTree(); },
        [this] { OpenApplicationTab(); },
        [this] {
            Log(QStringLiteral("Initialize Tools Complete"));
            StatusMessageSet(QStringLiteral("Support Tools Ready"));
            ReopenInspectors();
        },
        [this] { FinishConstruction(); },
    };
    if (FLoadInSteps) {
        StatusMessageSet(QStringLiteral("Loading the inspector..."));
        QTimer::singleShot(1, this, [this] { RunNextStep(); });
    } else {
        // Each step is taken off the front before it runs, so any steps it puts in front run next:
        // whatever CreateRepository prepends runs before TakeStartScreenShots.
        while (!FSteps.isEmpty())
            FSteps.takeFirst()();
    }
}

void TZKCVKestrin::RunNextStep()
{
    if (FSteps.isEmpty())
        return;
    // The step is removed before it runs, so the slices it prepends are what the next tick finds.
    RunHandler([&] { FSteps.takeFirst()(); });
    // A timer, not a posted call: a chain of posted calls would keep the event loop from running
    // timers and painting between the steps.
    if (!FSteps.isEmpty())
        QTimer::singleShot(1, this, [this] { RunNextStep(); });
}

void TZKCVKestrin::FinishConstruction()
{
    // A repository that failed, or a session that is not being recorded, stays the news of the
    // status line: the later messages would read as if all were well.
    if (!FRepository)
        StatusMessageSet(QStringLiteral("Failed in Repository"));
    else if (FRepository->Session() && !FRepository->Session()->Recording())
        StatusMessageSet(FRepository->Session()->RecordingError());
    // Tree and page handlers are attached only now, so selections and page changes raised while
    // the tree and tabs were filling open nothing through them. FLoaded then makes OpenNode add a
    // tab's tools at once.
    if (FTreeDisp->TV()) {
        FTreeDisp->TV()->SetOnNodeClick(MakeMethod(this, "TreeNodeClick"));
        FTreeDisp->TV()->SetOnAfterSelectNode(MakeMethod(this, "TreeNodeAfterSelect"));
    }
    FTreeDisp->SetOnNodeSelected(MakeMethod(this, "TreeNodeSelected"));
    FPageDisp->SetOnDetailPageChange(MakeMethod(this, "DetailPageChange"));
    FLoaded = true;
    Q_EMIT LoadFinished();
}

void TZKCVKestrin::BuildViews()
{
    // The tool row (40 high) and the status row (24 high) dock top and bottom around a main area
    // that splits into the navigation column, a splitter 6 wide and the client for component tabs.
    auto layout = [this](TControl* AParent, TZKControlAlignment AAlign, const QString& AName) {
        auto* l = new TZKLayout(FOwner);
        l->SetParent(AParent);
        l->SetAlignment(AAlign);
        if (!AName.isEmpty())
            l->SetName(AName);
        return l;
    };
    FlytTools = layout(FLayout, caTop, QStringLiteral("LytTools"));
    FlytTools->SetHeight(40);
    FlytStatus = layout(FLayout, caBottom, QStringLiteral("LytStatus"));
    FlytStatus->SetHeight(24);
    FlytMain = layout(FLayout, caClient, QStringLiteral("LytMain"));
    FlytLeft = layout(FlytMain, caLeft, QStringLiteral("LytLeft"));
    // Wide enough for the names of nested components at the window's default size.
    FlytLeft->SetWidth(kNavigationWidth);
    FsplitR = new TTMSFNCSplitter(FOwner);
    FsplitR->SetParent(FlytMain);
    FsplitR->SetAlign(TAlignLayout::Left);
    FsplitR->SetWidth(6);
    FlytClient = layout(FlytMain, caClient, QStringLiteral("LytClient"));

    FToolBar = new TZKCVToolBar(FlytTools);
    TTMSFNCToolBarButton* showSession = FToolBar->NewButton(QStringLiteral("Show Session"));
    FToolBar->NewButton(QStringLiteral("Bookmark"), [this] { BookmarkDialog(); });
    FPickButton = FToolBar->NewButton(QStringLiteral("Pick"));

    FStatusBar = new TTMSFNCStatusBar(FOwner);
    FStatusBar->SetParent(FlytStatus);
    FStatusBar->SetAlign(TAlignLayout::Client);
    FStatusBar->AddPanel()->SetText(QStringLiteral("status bar text"));

    FLogPanel = new TZKCVLogPanel(FLayout, FOwner);
    {
        // Both revert actions reach the controller through a QPointer, so a log panel that
        // outlives it calls nothing.
        QPointer<TZKCVKestrin> self(this);
        if (TZKCVInspectLog* log = FLogPanel->InspectLog())
            log->SetRevertStep([self](TZKSSessionStepInspector* AStep) {
                if (self)
                    self->RevertStep(AStep);
            });
        FLogPanel->AddMenuButton(QStringLiteral("Revert all changes"), [self] {
            if (self)
                self->RevertAllChanges();
        });
    }
    showSession->SetOnClick(MakeMethod(this, "ShowSessionClick"));

    // Tree, pane and proxy come before BuildPicker, which hands the picker FTreeDisp.
    FTreeDisp = new TZKCVNavTree(FlytLeft, FOwner);
    FPageDisp = new TZKCVDetailPane(FlytClient, FOwner);
    FKestrinProxy = new TZKKestrinCVProxy(this);
    BuildPicker();
    BuildKeyboard();
}

void TZKCVKestrin::BuildPicker()
{
    auto* form = qobject_cast<TCustomForm*>(FOwner);
    // The picker's window is the owning form's widget, or else the top-level window holding the
    // layout.
    QWidget* window = form ? form->Widget() : (FLayout && FLayout->Widget() ? FLayout->Widget()->window() : nullptr);
    FPicker = new TZKCVScreenPicker(FTreeDisp, window);
    QPointer<TZKCVKestrin> self(this);
    FPicker->OnPicked = [self](const TZKPickTarget& ATarget) {
        if (self)
            self->Picked(ATarget);
    };
    FPicker->OnPickingChanged = [self](bool AOn) {
        if (!self)
            return;
        if (QToolButton* b = self->FPickButton ? self->FPickButton->Button() : nullptr) {
            // The button's signals are blocked while its check state follows the picker, so
            // setting it here does not reach PickOnScreen through toggled.
            const QSignalBlocker block(b);
            b->setChecked(AOn);
        }
        self->StatusMessageSet(AOn ? QStringLiteral("Pick: click a control (Shift: layout, Escape or right click: cancel)")
                                   : QStringLiteral("Pick ended"));
    };
    if (QToolButton* b = FPickButton ? FPickButton->Button() : nullptr) {
        b->setCheckable(true);
        b->setToolTip(QStringLiteral("Pick a control on the host's forms (Ctrl+Shift+C)"));
        connect(b, &QToolButton::toggled, this, [this](bool AOn) { RunHandler([&] { PickOnScreen(AOn); }); });
    }
    FTreeDisp->OnShowOnScreen = [self](TComponent* AComponent) {
        if (self)
            self->ShowOnScreen(AComponent);
    };
}

void TZKCVKestrin::PickOnScreen(bool AOn)
{
    // Checking starts a pick and unchecking cancels it; without a picker nothing happens.
    if (!FPicker)
        return;
    if (AOn)
        FPicker->Start();
    else
        FPicker->Cancel();
}

void TZKCVKestrin::Picked(const TZKPickTarget& ATarget)
{
    // A target that has a node key but is not itself in the tree has its form reloaded first; a
    // reload failure is only logged, and the lookup below then falls back as usual.
    if (!FTreeDisp || !ATarget.Object)
        return;
    const QString label = TZKCVPickOverlay::LabelText(ATarget.Object, ATarget.Widget);
    TTMSFNCTreeViewNode* node = nullptr;
    if (!ATarget.InTree() && !ATarget.NodeKey.isEmpty()) {
        // Made after the tree was read (a control created at run time): its form is read again.
        TTMSFNCTreeViewNode* near = nullptr;
        TTMSFNCTreeViewNode* rootNode = nullptr;
        if (FTreeDisp->NodeByDBKey(ATarget.NodeKey, near) && FTreeDisp->RepoRootNodeForChild(near, rootNode))
            if (auto* root = qobject_cast<TZKSRepoForm*>(rootNode->DataObject())) {
                Log(QStringLiteral("Picked component not in the tree, reloading ") + root->DisplayName());
                try {
                    FTreeDisp->ReloadRoot(root);
                } catch (const std::exception& e) {
                    Log(QStringLiteral("Reload failed: ") + ExceptionMessage(e));
                }
            }
    }
    // The component itself, else the nearest one around it that the tree holds.
    if (!FTreeDisp->NodeByDBKey(ATarget.Key, node) && !FTreeDisp->NodeByDBKey(ATarget.NodeKey, node)) {
        Log(QStringLiteral("Picked component not in tree: ") + label);
        StatusMessageSet(QStringLiteral("Not in the tree: ") + label);
        return;
    }
    // The found node is expanded to and opened. A "Picked" action step then records the component
    // path, the label and whether the node is the target itself or its nearest listed parent;
    // without a component reference or a session nothing is recorded.
    FTreeDisp->ExpandToNode(node, true, true);
    OpenNode(node);
    auto* ref = qobject_cast<TZKSupportRepoCompRef*>(node->DataObject());
    TZKSSession* session = Session();
    if (!ref || !session)
        return;
    const QString path = ref->AppCompPath();
    auto* step = new TZKSSessionStepAction(QStringLiteral("Picked ") + path);
    step->SetTool(QStringLiteral("Pick on Screen"));
    step->SetAction(QStringLiteral("Picked"));
    step->SetCompPath(path);
    // What was under the pointer (the parent selected in its place, when the tree lacks it).
    step->SetDetails(label);
    step->SetOutcome(ATarget.Key == node->DBKey() ? QStringLiteral("Selected")
                                                  : QStringLiteral("Selected its nearest listed parent"));
    step->SetSubject(ref->AppComponent(), false);
    try {
        session->StepAdd(step);  // the session owns the step from here, also on failure
    } catch (const std::exception& e) {
        Log(QStringLiteral("Recording failed: ") + ExceptionMessage(e));
    }
}

bool TZKCVKestrin::ShowOnScreen(TComponent* AComponent)
{
    // The form is the component itself or the root of an FMX object. A hidden form or a failed
    // highlight leaves a status message and returns false.
    if (!AComponent || !FPicker)
        return false;
    auto* form = qobject_cast<TCustomForm*>(AComponent);
    if (!form)
        if (auto* object = qobject_cast<TFmxObject*>(AComponent))
            form = qobject_cast<TCustomForm*>(object->Root());
    if (!form || !form->Visible()) {
        StatusMessageSet(QStringLiteral("Not on screen: ") + TZKCVPickOverlay::LabelText(AComponent, nullptr));
        return false;
    }
    form->BringToFront();
    if (!FPicker->Highlight(AComponent)) {
        StatusMessageSet(QStringLiteral("Not shown on its form: ") + TZKCVPickOverlay::LabelText(AComponent, nullptr));
        return false;
    }
    return true;
}

void TZKCVKestrin::TreeNodeAfterSelect(TObject*, TTMSFNCTreeViewNode* ANode)
{
    // Selecting a node highlights its component on screen, except for the application reference
    // and while a pick is running.
    auto* ref = ANode ? qobject_cast<TZKSupportRepoCompRef*>(ANode->DataObject()) : nullptr;
    if (!ref || qobject_cast<TZKSAppReference*>(ref) || !FPicker || FPicker->Picking())
        return;
    FPicker->Highlight(ref->AppComponent());
}

void TZKCVKestrin::BuildKeyboard()
{
    if (FToolBar && FToolBar->Bar())
        FToolBar->Bar()->setAccessibleName(QStringLiteral("Inspector tool bar"));
    if (FStatusBar && FStatusBar->Bar())
        FStatusBar->Bar()->setAccessibleName(QStringLiteral("Status line"));
    // Each shortcut has WidgetWithChildrenShortcut on the inspector's own area, so it fires
    // wherever the focus is inside that area and nowhere else.
    QWidget* area = FLayout ? FLayout->Widget() : nullptr;
    if (!area)
        return;
    // Component tabs by keyboard, wherever the focus is inside the inspector.
    QPointer<TZKCVKestrin> self(this);
    auto bind = [area, self](const QKeySequence& AKeys, std::function<void(TZKCVKestrin*)> AAction) {
        auto* shortcut = new QShortcut(AKeys, area);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(shortcut, &QShortcut::activated, area, [self, AAction] {
            if (self)
                RunHandler([&] { AAction(self.data()); });
        });
    };
    bind(QKeySequence(Qt::CTRL | Qt::Key_Tab), [](TZKCVKestrin* ACV) { ACV->StepComponentTab(1); });
    // Shift with Tab commonly arrives as Backtab, so stepping backwards is bound under both forms.
    bind(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), [](TZKCVKestrin* ACV) { ACV->StepComponentTab(-1); });
    bind(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), [](TZKCVKestrin* ACV) { ACV->StepComponentTab(-1); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_W), [](TZKCVKestrin* ACV) { ACV->CloseActiveComponentTab(); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_Z), [](TZKCVKestrin* ACV) { ACV->EditHistory()->Undo(); });
    bind(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), [](TZKCVKestrin* ACV) { ACV->EditHistory()->Redo(); });
    // Starts a pick unless one is running, in which case it cancels it.
    bind(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), [](TZKCVKestrin* ACV) {
        ACV->PickOnScreen(!(ACV->Picker() && ACV->Picker()->Picking()));
    });
}

void TZKCVKestrin::RevertStep(TZKSSessionStepInspector* AStep)
{
    if (!AStep)
        return;
    // The edit history reverts by the step's GUID, and its report goes both to the debug log and
    // to the status line.
    QString report;
    FEditHistory->Revert(AStep->IDGUID(), &report);
    GlobalLogger().Debug(report);
    StatusMessageSet(report);
}

void TZKCVKestrin::RevertAllChanges()
{
    // With 3 changes written and 1 skipped, the status line reads "Reverted 3 change(s); skipped
    // 1: " followed by the skipped entry.
    QStringList skipped;
    const int written = FEditHistory->RevertAll(&skipped);
    for (const QString& line : skipped)
        GlobalLogger().Debug(line);
    QString text = QStringLiteral("Reverted %1 change(s)").arg(written);
    if (!skipped.isEmpty())
        text += QStringLiteral("; skipped %1: ").arg(skipped.size()) + skipped.join(QStringLiteral("; "));
    StatusMessageSet(text);
}

void TZKCVKestrin::StepComponentTab(int ADirection)
{
    // Walks from the active tab in ADirection, wrapping, for at most count steps, and stops at the
    // first visible tab. With 3 tabs, the active one at 0 and direction -1, the index is ((0 - 1)
    // % 3 + 3) % 3 = 2. A negative active index starts from 0.
    TTMSFNCPageControl* pc = FPageDisp ? FPageDisp->PC() : nullptr;
    if (!pc || pc->PageCount() == 0)
        return;
    const int count = pc->PageCount();
    const int from = qMax(0, pc->ActivePageIndex());
    for (int step = 1; step <= count; ++step) {
        const int i = ((from + ADirection * step) % count + count) % count;
        if (pc->Pages(i)->TabVisible()) {
            pc->SetActivePageIndex(i);
            return;
        }
    }
}

void TZKCVKestrin::CloseActiveComponentTab()
{
    TTMSFNCPageControl* pc = FPageDisp ? FPageDisp->PC() : nullptr;
    // The default page is never closed by this shortcut, and the focus moves to the tab bar only
    // when it was inside the closed page.
    const int index = pc ? pc->ActivePageIndex() : -1;
    if (index < 0 || index == FPageDisp->DefaultPage())
        return;
    QWidget* focus = QApplication::focusWidget();
    const bool focusInside = focus && pc->Pages(index)->Widget() && pc->Pages(index)->Widget()->isAncestorOf(focus);
    pc->ClosePage(index);
    // The focus stays in the pane rather than falling to whatever comes next.
    if (focusInside && pc->TabBar())
        pc->TabBar()->setFocus(Qt::OtherFocusReason);
}

void TZKCVKestrin::CreateRepository()
{
    // In step mode the repository waits in FLoadingRepository while LoadRepositorySlice is put in
    // front, so FRepository stays null until the model has fully loaded. A throw goes to
    // RepositoryFailed with FRepository still null.
    try {
        auto* repository = new TZKSRepository(nullptr, FLoadInSteps, FLoadInSteps);
        // A session that cannot write its file keeps the inspector working; the status line
        // says so whenever recording fails or works again.
        if (TZKSSession* session = repository->Session())
            connect(session, &TZKSSession::RecordingStatusChanged, this, [this](const QString& AText) { StatusMessageSet(AText); });
        if (FLoadInSteps) {
            FLoadingRepository = repository;
            FSteps.prepend([this] { LoadRepositorySlice(); });
            return;
        }
        FRepository = repository;
        RepositoryCreated();
    } catch (const std::exception& e) {
        RepositoryFailed(e);
    }
}

// A slice (of the model, of the tree) stays well under the longest pause a user notices, with
// room for the other work of the same event-loop turn.
int TZKCVKestrin::LoadSliceMs = 8;

void TZKCVKestrin::LoadRepositorySlice()
{
    // Loads the model for up to LoadSliceMs; false means there is more to do, so the slice queues
    // itself at the front again. On completion the repository moves to FRepository. On a throw it
    // is freed and FRepository stays null, so the later steps that check it do nothing.
    if (!FLoadingRepository)
        return;
    try {
        if (!FLoadingRepository->LoadModelSome(QDeadlineTimer(LoadSliceMs))) {
            FSteps.prepend([this] { LoadRepositorySlice(); });
            return;
        }
        FRepository = std::exchange(FLoadingRepository, nullptr);
        RepositoryCreated();
    } catch (const std::exception& e) {
        FLoadingRepository->Free();
        FLoadingRepository = nullptr;
        RepositoryFailed(e);
    }
}

void TZKCVKestrin::RepositoryCreated()
{
    // The repository goes to the tree, the pages and the log panel in that order; a throw from any
    // of them is reported the same way as a failed repository.
    try {
        Log(QStringLiteral("Repository created Succesfully"));
        StatusMessageSet(QStringLiteral("Repository created Succesfully"));
        FTreeDisp->SetSR(FRepository);
        FPageDisp->SetSR(FRepository);
        FLogPanel->SetSR(FRepository);
        Log(QStringLiteral("Control Views assigned to repository"));
        StatusMessageSet(QStringLiteral("Control Views assigned to repository"));
    } catch (const std::exception& e) {
        RepositoryFailed(e);
    }
}

void TZKCVKestrin::RepositoryFailed(const std::exception& AError)
{
    Log(QStringLiteral("Failed in Repository"));
    Log(QStringLiteral("Repository error: ") + ExceptionMessage(AError));
    StatusMessageSet(QStringLiteral("Failed in Repository"));
}

void TZKCVKestrin::TakeStartScreenShots()
{
    // Taken during the repository's construction unless the window loads in steps.
    if (!FRepository || !FLoadInSteps)
        return;
    try {
        FRepository->AddStartScreenShots();
    } catch (const std::exception& e) {
        Log(QStringLiteral("Start screenshots failed: ") + ExceptionMessage(e));
    }
}

void TZKCVKestrin::LoadTree()
{
    // Follows the repository's pattern: in step mode BeginLoadTree and then slices, and
    // TreeLoaded, which attaches the reload handler, runs only once the whole tree is in.
    if (!FRepository)
        return;
    try {
        if (FLoadInSteps) {
            FTreeDisp->BeginLoadTree();
            FSteps.prepend([this] { LoadTreeSlice(); });
            return;
        }
        FTreeDisp->LoadTreeFromModel();
        TreeLoaded();
    } catch (const std::exception& e) {
        RepositoryFailed(e);
    }
}

void TZKCVKestrin::LoadTreeSlice()
{
    try {
        if (!FTreeDisp->LoadTreeSome(QDeadlineTimer(LoadSliceMs))) {
            FSteps.prepend([this] { LoadTreeSlice(); });
            return;
        }
        TreeLoaded();
    } catch (const std::exception& e) {
        RepositoryFailed(e);
    }
}

void TZKCVKestrin::TreeLoaded()
{
    FTreeDisp->SetOnNodeReloaded(MakeMethod(this, "TreeNodeReloaded"));
    StatusMessageSet(QStringLiteral("Repository Loaded"));
    Log(QStringLiteral("Repository loaded"));
}

void TZKCVKestrin::OpenApplicationTab()
{
    if (!FRepository)
        return;
    try {
        TTMSFNCTreeViewNode* appNode = FTreeDisp->AppNode();
        OpenNode(appNode);
        TZKCVDetailTab* appTab = appNode ? FComponentTabs.value(appNode->DBKey(), nullptr) : nullptr;
        if (appTab)
            FPageDisp->SetDefaultPage(appTab);
        else
            // Without an application tab no page is protected: the first component tab must
            // not take the default page's place (it could never be closed or recorded).
            FPageDisp->ClearDefaultPage();
    } catch (const std::exception& e) {
        RepositoryFailed(e);
    }
}

void TZKCVKestrin::ReopenInspectors()
{
    // With reopening off the status line says so and no tab handlers are attached, so opening and
    // closing tabs writes no file.
    if (!CurrentOptions()->ReOpenInspectors()) {
        StatusMessageSet(QStringLiteral("Inspectors Closed"));
        return;
    }
    StatusMessageSet(QStringLiteral("Reopening inspectors"));
    if (!FRepository || !FRepository->Session())
        return;
    try {
        FOpenInspectorsFilename = QDir(FRepository->Session()->SupportSessionTempDir()).filePath(kOpenInspectorsFile);
    } catch (const std::exception& e) {
        Log(QStringLiteral("Failed restore inspectors ") + ExceptionMessage(e));
        return;
    }
    // One step per listed tab, then the handlers: the tabs reopened here do not rewrite the file.
    QList<std::function<void()>> steps;
    // A failed read sets FReopenFailed, so every queued ReopenInspector returns at once. The list
    // is copied for the loop, and the steps go in front of FSteps, so the tabs reopen before
    // FinishConstruction. In one-pass loading the loop in Construct takes them up as well.
    FReopenFailed = !ReadOpenInspectors();
    for (const QString& path : QStringList(FOpenInspectors))
        steps.append([this, path] { ReopenInspector(path); });
    steps.append([this] {
        FPageDisp->SetOnDetailPageAdd(MakeMethod(this, "DetailPageAdd"));
        FPageDisp->SetOnDetailPageClose(MakeMethod(this, "DetailPageClose"));
    });
    FSteps = steps + FSteps;
}

void TZKCVKestrin::AddOpenInspector(const QString& APath)
{
    // Keeps the list sorted without case and free of case-insensitive duplicates: with "a/B" and
    // "c" listed, "A/b" is dropped and "b" goes in at index 1.
    for (const QString& p : std::as_const(FOpenInspectors))
        if (p.compare(APath, Qt::CaseInsensitive) == 0)
            return;
    auto at = std::lower_bound(FOpenInspectors.begin(), FOpenInspectors.end(), APath,
                               [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    FOpenInspectors.insert(at, APath);
}

bool TZKCVKestrin::ReadOpenInspectors()
{
    try {
        // No filename or no file counts as success and leaves the list as it is. Line ends are
        // brought to "\n" from CRLF or a lone CR, empty lines are skipped, and each path goes
        // through AddOpenInspector.
        if (FOpenInspectorsFilename.isEmpty() || !QFileInfo::exists(FOpenInspectorsFilename))
            return true;
        QFile f(FOpenInspectorsFilename);
        if (!f.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("Cannot open file ") + FOpenInspectorsFilename + QStringLiteral(": ")
                            + f.errorString());
        QString text = QString::fromLocal8Bit(f.readAll());
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(u'\r', u'\n');
        FOpenInspectors.clear();
        for (const QString& line : text.split(u'\n'))
            if (!line.isEmpty())
                AddOpenInspector(line);
        return true;
    } catch (const std::exception& e) {
        Log(QStringLiteral("Failed restore inspectors ") + ExceptionMessage(e));
        return false;
    }
}

void TZKCVKestrin::ReopenInspector(const QString& APath)
{
    // An error ends the reopening: the remaining paths stay listed, untried.
    if (FReopenFailed)
        return;
    try {
        TTMSFNCTreeViewNode* node = nullptr;
        // A path no longer in the tree is logged and skipped without stopping the rest.
        if (FTreeDisp->NodeByPath(APath, node)) {
            Log(QStringLiteral("Restoring ") + APath + QStringLiteral(" Inspector node = ") + node->Text(0)
                + QStringLiteral(":") + node->Text(1));
            FTreeDisp->ExpandToNode(node, true, true);
            OpenNode(node);
        } else {
            Log(QStringLiteral("Restore failed ") + APath + QStringLiteral(" Inspector"));
        }
    } catch (const std::exception& e) {
        Log(QStringLiteral("Failed restore inspectors ") + ExceptionMessage(e));
        FReopenFailed = true;
    }
}

void TZKCVKestrin::LoadOpenInspectors()
{
    // The one-pass form of the reopening: read, then every path in turn, with the same stop after
    // an error.
    FReopenFailed = !ReadOpenInspectors();
    for (const QString& path : QStringList(FOpenInspectors))
        ReopenInspector(path);
}

void TZKCVKestrin::SaveOpenInspectors()
{
    // Nothing is written when reopening is off or ReopenInspectors set no filename. Each path is
    // written in the local 8-bit encoding with CRLF; a short write or a failed commit throws and
    // is only logged.
    if (!CurrentOptions()->ReOpenInspectors() || FOpenInspectorsFilename.isEmpty())
        return;
    try {
        QByteArray data;
        for (const QString& p : std::as_const(FOpenInspectors))
            data += p.toLocal8Bit() + "\r\n";
        TOutputFile f(FOpenInspectorsFilename);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit())
            throw Exception(f.errorString());
    } catch (const std::exception& e) {
        Log(QStringLiteral("Failed to save Open Inspectors: ") + ExceptionMessage(e));
    }
}

void TZKCVKestrin::StatusMessageSet(const QString& AText)
{
    // Display paths are HTML fragments; the status line shows their text.
    if (FStatusBar && FStatusBar->Panels()->Count() > 0)
        FStatusBar->Panel(0)->SetText(TMSFNCHTML::ToPlainText(AText));
}

QString TZKCVKestrin::StatusMessage() const
{
    // Gives an empty string when the status bar has no panel.
    return FStatusBar && FStatusBar->Panels()->Count() > 0 ? FStatusBar->Panel(0)->Text() : QString();
}

TZKVAMOKestrinOptions* TZKCVKestrin::CurrentOptions()
{
    // Made on first use, with reopening off, when the window supplied no options.
    if (!FKestrinOptions)
        FKestrinOptions = std::make_unique<TZKVAMOKestrinOptions>(false);
    return FKestrinOptions.get();
}

void TZKCVKestrin::OpenNode(TTMSFNCTreeViewNode* ANode)
{
    if (!ANode) {
        Log(QStringLiteral("Tree node not assigned for click actions"));
        return;
    }
    auto* ref = qobject_cast<TZKSupportRepoCompRef*>(ANode->DataObject());
    if (!ref) {
        Log(QStringLiteral("Data object not assigned for ") + ANode->Text(0));
        return;
    }
    if (auto* app = qobject_cast<TZKSAppReference*>(ref))
        StatusMessageSet(app->AppName());
    else
        StatusMessageSet(ref->AppCompDisplayPath());
    // An existing tab for the node's key is moved onto the node's reference when that has changed,
    // then activated. A new tab is made only for references that have tools, and it is keyed by
    // DBKey in FComponentTabs.
    const QString key = ANode->DBKey();
    if (TZKCVDetailTab* tab = FComponentTabs.value(key, nullptr)) {
        if (!tab->RepoCompAssigned() || tab->RepoComp() != ref) {
            try {
                tab->SetRepoComp(ref);
                tab->TreeNode = ANode;
            } catch (const std::exception& e) {
                Log(ExceptionMessage(e));
            }
        }
        FPageDisp->ActivatePage(tab->TabItem.data());
        return;
    }
    Log(QStringLiteral("Inspector page added for ") + ref->AppCompDisplayPath() + QStringLiteral(", Tool count")
        + QString::number(ref->Tools().size()));
    if (ref->Tools().isEmpty())
        return;
    auto* tab = new TZKCVDetailTab(ref, FKestrinProxy);
    tab->TreeNode = ANode;
    FComponentTabs.insert(key, tab);
    // While the window fills in steps, a tab's tools come one per step too, before the next step.
    if (FLoadInSteps && !FLoaded) {
        QList<std::function<void()>> later;
        FPageDisp->AddSupPage(tab, &later);
        FSteps = later + FSteps;
    } else {
        FPageDisp->AddSupPage(tab);
    }
}

void TZKCVKestrin::SwitchToKey(const QString& AKey)
{
    TTMSFNCTreeViewNode* node = nullptr;
    // An unknown key does nothing; a known one is expanded to and opened like a pick.
    if (!FTreeDisp || !FTreeDisp->NodeByDBKey(AKey, node))
        return;
    FTreeDisp->ExpandToNode(node, true, true);
    OpenNode(node);
}

void TZKCVKestrin::TreeNodeClick(TObject* Sender, TTMSFNCTreeViewNode* ANode)
{
    // A click opens the node's tab and also highlights its component, as a selection does.
    if (ANode && ANode->DataObject())
        OpenNode(ANode);
    TreeNodeAfterSelect(Sender, ANode);
}

void TZKCVKestrin::TreeNodeSelected(TObject*, TTMSFNCTreeViewNode* ANode)
{
    if (ANode && ANode->DataObject())
        OpenNode(ANode);
}

void TZKCVKestrin::DetailPageChange(TObject* Sender, TZKCVDetailTab* ADetailTab)
{
    if (!ADetailTab)
        return;
    // The tree follows the tab first; the tab is reopened only when the focused node is its own,
    // and is logged otherwise.
    FTreeDisp->DetailTabChanged(Sender, ADetailTab);
    TTMSFNCTreeViewNode* focused = FTreeDisp->TV() ? FTreeDisp->TV()->FocusedNode() : nullptr;
    if (focused) {
        if (ADetailTab->TreeNode && ADetailTab->TreeNode.data() == focused)
            OpenNode(focused);
        else
            Log(QStringLiteral("Selected node does not match tab, aborting actions"));
    } else {
        Log(QStringLiteral("Tab changed, but no node selected"));
    }
}

void TZKCVKestrin::DetailPageAdd(TObject*, TZKCVDetailTab* ADetailTab)
{
    if (!ADetailTab)
        return;
    // Records the tab's restore path and rewrites the file.
    AddOpenInspector(ADetailTab->RestorePath());
    SaveOpenInspectors();
}

void TZKCVKestrin::DetailPageClose(TObject*, TZKCVDetailTab* ADetailTab)
{
    if (!ADetailTab)
        return;
    // Removes the first case-insensitive match and saves; a path that is not listed writes
    // nothing.
    const QString path = ADetailTab->RestorePath();
    for (int i = 0; i < FOpenInspectors.size(); ++i)
        if (FOpenInspectors.at(i).compare(path, Qt::CaseInsensitive) == 0) {
            FOpenInspectors.removeAt(i);
            SaveOpenInspectors();
            return;
        }
}

void TZKCVKestrin::TreeNodeReloaded(TObject*)
{
    // Iterates over a copy of the keys, since tabs are removed on the way. The application tab is
    // skipped, as are tabs whose hash is one of the two logged marker strings. A tab whose node is
    // gone is taken out of the pane and the map, then freed.
    const QStringList keys = FComponentTabs.keys();
    for (const QString& key : keys) {
        Log(QStringLiteral("Checking tool tab ") + key);
        TZKCVDetailTab* tab = FComponentTabs.value(key, nullptr);
        if (!tab || tab == FPageDisp->AppDetailTab())
            continue;
        const QString hash = tab->AppCompHash();
        const QString caption = tab->TabItem ? tab->TabItem->Text() : QString();
        if (hash == QLatin1String("-2")) {
            Log(caption + QStringLiteral(" tab component will not supply hash"));
            continue;
        }
        if (hash == QLatin1String("###")) {
            Log(caption + QStringLiteral(" tab component not assigned"));
            continue;
        }
        TTMSFNCTreeViewNode* node = nullptr;
        if (!FTreeDisp->NodeByDBKey(key, node)) {
            Log(QStringLiteral("Node not found for component"));
            FPageDisp->DelSupPage(tab);
            FComponentTabs.remove(key);
            tab->Free();
            continue;
        }
        if (!tab->TreeNode)
            tab->TreeNode = node;
        // Move the tab onto the reloaded item now, so that nothing reads the freed one.
        if (auto* ref = qobject_cast<TZKSupportRepoCompRef*>(node->DataObject()))
            if (!tab->RepoCompAssigned() || tab->RepoComp() != ref) {
                try {
                    tab->SetRepoComp(ref);
                    tab->TreeNode = node;
                } catch (const std::exception& e) {
                    Log(caption + QStringLiteral(" tab not moved: ") + ExceptionMessage(e));
                }
            }
    }
}

void TZKCVKestrin::ShowSessionClick(TObject* Sender)
{
    // Without a log panel the button does nothing.
    if (!FLogPanel)
        return;
    FLogPanel->LogPanelShow(Sender);
}

void TZKCVKestrin::BookmarkDialog()
{
    try {
        // The dialog and panel are made once and reused, with the panel reset each time. answer
        // stays mrNone unless the callback runs before Execute returns, so a bookmark is saved
        // only on an OK reported by then.
        if (!FTaskDialog) {
            FTaskDialog = new TTMSFNCTaskDialog(FOwner);
            FBookmarkPanel = new TZKCVBookmarkPanel(FOwner);
            FBookmarkPanel->SetSR(FRepository);
        }
        if (!FBookmarkPanel)
            return;
        FBookmarkPanel->ResetBookmark();
        FBookmarkPanel->SetWidth(400);
        FBookmarkPanel->SetHeight(250);
        FTaskDialog->SetCustomInputControl(FBookmarkPanel);
        FTaskDialog->SetInstruction(QStringLiteral("Enter bookmark description here"));
        FTaskDialog->SetTitle(QStringLiteral("Add Session Bookmark"));
        int answer = TTMSFNCTaskDialog::mrNone;
        FTaskDialog->Execute([&answer](int AResult) { answer = AResult; });
        if (answer == TTMSFNCTaskDialog::mrOk && FBookmarkPanel)
            FBookmarkPanel->SaveBookmark();
    } catch (const std::exception& e) {
        Log(QStringLiteral("Bookmark failed: ") + ExceptionMessage(e));
        StatusMessageSet(QStringLiteral("Bookmark failed"));
    }
}
