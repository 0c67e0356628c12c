#pragma once
// The view controller of the inspector window: tool bar, status line, log panel, navigation
// tree and detail pane; the repository; the component tabs and the list of open inspectors
// ("open_inspectors.txt") that reopens them in the next run. Tools reach it through the proxy.

#include "inspector/core/kestrin.h"
#include "inspector/views/bookmarkpanel.h"
#include "inspector/views/detailpane.h"
#include "inspector/views/logpanel.h"
#include "inspector/views/navtree.h"
#include "inspector/views/screenpicker.h"

#include <QMap>

#include <functional>
#include <memory>

class TZKCVKestrin;
class TZKEditHistory;
class TZKSSessionStepInspector;
class TTMSFNCSplitter;
class TTMSFNCTaskDialog;

class TZKKestrinCVProxy : public TObject {
    Q_OBJECT
public:
    explicit TZKKestrinCVProxy(TZKCVKestrin* AKestrinCV) : FKestrinCV(AKestrinCV) {}
    bool HashInTree(int ACompHashcode) const;
    void SwitchToHash(int ACompHashcode);
    bool RepoRootByHash(int ACompHashcode, TZKSRepoRoot*& ARepoRoot) const;
    void ReloadNodeByHash(int ACompHashcode);
    TZKCVKestrin* KestrinCV() const { return FKestrinCV; }

private:
    TZKCVKestrin* FKestrinCV;
};

class TZKCVKestrin : public TObject {
    Q_OBJECT
public:
    TZKCVKestrin(TZKLayout* ALayout, TComponent* AOwner);
    TZKCVKestrin(TZKLayout* ALayout, TComponent* AOwner, TZKVAMOKestrinOptions* AKestrinOptions);
    ~TZKCVKestrin() override;

    void OpenNode(TTMSFNCTreeViewNode* ANode);
    void SwitchToKey(const QString& AKey);
    // Reads the list and reopens its tabs (the steps of construction do the same, one tab a step).
    void LoadOpenInspectors();
    void SaveOpenInspectors();
    void StatusMessageSet(const QString& AText);
    QString StatusMessage() const;
    TZKVAMOKestrinOptions* CurrentOptions();
    // True once every step of construction has run (at once, or one per event-loop turn when
    // the window loads in steps); LoadFinished is emitted then.
    bool Loaded() const { return FLoaded; }
    // The longest one slice of the repository's model or of the tree may take while a window
    // loads in steps.
    static int LoadSliceMs;
    // Runs the bookmark dialog ("Bookmark" button).
    void BookmarkDialog();
    // Ctrl+Tab / Ctrl+Shift+Tab: the next or previous shown component tab, round the row.
    void StepComponentTab(int ADirection);
    // "Revert this change" on a property-change step of the session and "Revert all changes":
    // the previous values are written back through Object Plus; what cannot be (a component
    // gone, a value the host changed since) is skipped and named in the status line.
    void RevertStep(TZKSSessionStepInspector* AStep);
    void RevertAllChanges();
    // Ctrl+W: closes the component tab in front (never the application's own).
    void CloseActiveComponentTab();
    // "Pick" (Ctrl+Shift+C): picking a control on the host's forms on or off.
    void PickOnScreen(bool AOn);
    // A control picked on screen: its node is selected (the tree expands to it), its tab opens as
    // a click on the node opens it, and the session records the pick. A control the tree does
    // not list yet (made at run time) has its form read again first.
    void Picked(const TZKPickTarget& ATarget);
    // "Show on Screen": the component's form comes to the front and the component is framed for
    // a moment; false when it is not shown.
    bool ShowOnScreen(TComponent* AComponent);
    TZKCVScreenPicker* Picker() const { return FPicker.data(); }
    TTMSFNCToolBarButton* PickButton() const { return FPickButton.data(); }

    TZKCVNavTree* TreeDisp() const { return FTreeDisp; }
    TZKCVDetailPane* PageDisp() const { return FPageDisp; }
    TZKSRepository* Repository() const { return FRepository; }
    // The repository's session, also while the repository's model is still being built.
    TZKSSession* Session() const
    {
        TZKSRepository* repository = FRepository ? FRepository : FLoadingRepository;
        return repository ? repository->Session() : nullptr;
    }
    TZKKestrinCVProxy* KestrinProxy() const { return FKestrinProxy; }
    // The edits made through this window's inspectors, for undo and redo (Ctrl+Z, Ctrl+Shift+Z).
    TZKEditHistory* EditHistory() const { return FEditHistory.get(); }
    TZKCVToolBar* ToolBar() const { return FToolBar.data(); }
    TZKCVLogPanel* LogPanel() const { return FLogPanel; }
    TZKCVBookmarkPanel* BookmarkPanel() const { return FBookmarkPanel.data(); }
    TTMSFNCTaskDialog* BookmarkTaskDialog() const { return FTaskDialog.data(); }
    const QMap<QString, TZKCVDetailTab*>& ComponentTabs() const { return FComponentTabs; }
    QStringList OpenInspectors() const { return FOpenInspectors; }
    QString OpenInspectorsFilename() const { return FOpenInspectorsFilename; }

    // Handlers.
    // "Show Session": shows or hides the log panel in place of the tree and the tabs.
    Q_INVOKABLE void ShowSessionClick(TObject* Sender);
    Q_INVOKABLE void TreeNodeClick(TObject* Sender, TTMSFNCTreeViewNode* ANode);
    Q_INVOKABLE void TreeNodeSelected(TObject* Sender, TTMSFNCTreeViewNode* ANode);
    // A node the user selects or clicks in the tree: its component is framed on the host for a
    // moment, when it is shown.
    Q_INVOKABLE void TreeNodeAfterSelect(TObject* Sender, TTMSFNCTreeViewNode* ANode);
    Q_INVOKABLE void TreeNodeReloaded(TObject* Sender);
    Q_INVOKABLE void DetailPageChange(TObject* Sender, TZKCVDetailTab* ADetailTab);
    Q_INVOKABLE void DetailPageAdd(TObject* Sender, TZKCVDetailTab* ADetailTab);
    Q_INVOKABLE void DetailPageClose(TObject* Sender, TZKCVDetailTab* ADetailTab);

Q_SIGNALS:
    void LoadFinished();

private:
    void Construct();
    void BuildViews();
    void BuildKeyboard();
    void BuildPicker();
    void CreateRepository();
    // One slice of a repository's model while the window loads in steps; the next slice is the
    // next step.
    void LoadRepositorySlice();
    void RepositoryCreated();
    void ReopenInspectors();
    bool ReadOpenInspectors();
    void ReopenInspector(const QString& APath);
    void TakeStartScreenShots();
    void LoadTree();
    void LoadTreeSlice();
    void TreeLoaded();
    void OpenApplicationTab();
    void FinishConstruction();
    void RunNextStep();
    void RepositoryFailed(const std::exception& AError);
    void AddOpenInspector(const QString& APath);

    TZKLayout* FLayout = nullptr;
    TComponent* FOwner = nullptr;
    QList<std::function<void()>> FSteps;  // steps of construction still to run
    bool FLoadInSteps = false;
    bool FLoaded = false;
    bool FReopenFailed = false;
    // The controller's own copy of the options it was made with.
    std::unique_ptr<TZKVAMOKestrinOptions> FKestrinOptions;
    QPointer<TZKLayout> FlytTools, FlytStatus, FlytMain, FlytLeft, FlytClient;
    QPointer<TTMSFNCSplitter> FsplitR;
    QPointer<TZKCVToolBar> FToolBar;
    QPointer<TTMSFNCToolBarButton> FPickButton;
    QPointer<TZKCVScreenPicker> FPicker;
    QPointer<TTMSFNCStatusBar> FStatusBar;
    TZKCVLogPanel* FLogPanel = nullptr;
    QPointer<TTMSFNCTaskDialog> FTaskDialog;
    QPointer<TZKCVBookmarkPanel> FBookmarkPanel;
    TZKCVNavTree* FTreeDisp = nullptr;
    TZKCVDetailPane* FPageDisp = nullptr;
    TZKSRepository* FRepository = nullptr;
    // A repository whose model is still being built in slices (owned; FRepository once built).
    TZKSRepository* FLoadingRepository = nullptr;
    // Node key (decimal hash code) to tab, owning.
    QMap<QString, TZKCVDetailTab*> FComponentTabs;
    // Restore paths, sorted and unique without regard to case.
    QStringList FOpenInspectors;
    QString FOpenInspectorsFilename;
    TZKKestrinCVProxy* FKestrinProxy = nullptr;
    std::unique_ptr<TZKEditHistory> FEditHistory;
};
