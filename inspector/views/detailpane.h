#pragma once
// The detail pane: one tab per opened component, each holding one tool page per inspect tool;
// the information handed to a tool, the standard tool-page layout and the tool-instance base.

#include "inspector/core/cvtypes.h"
#include "inspector/repository/plugintypes.h"

#include <QList>
#include <QMap>
#include <QStack>
#include <functional>
#include <memory>

class TZKSSessionStepAction;

class TTMSFNCTreeViewNode;
class TZKKestrinCVProxy;
class TZKCVDetailTab;

// What a tool receives when it builds its view.
class TZKVAMOInspectorCVInfo : public TObject {
    Q_OBJECT
public:
    explicit TZKVAMOInspectorCVInfo(TZKKestrinCVProxy* ACVKestrinProxy) : FCVKestrinProxy(ACVKestrinProxy) {}
    TZKKestrinCVProxy* CVKestrinProxy() const { return FCVKestrinProxy; }

    TTMSFNCPageControlPage* ToolPage = nullptr;
    TZKSRepository* Repository = nullptr;

private:
    TZKKestrinCVProxy* FCVKestrinProxy;
};

class TZKVAMOPluginInspectorCVInfo : public TZKVAMOInspectorCVInfo {
    Q_OBJECT
public:
    using TZKVAMOInspectorCVInfo::TZKVAMOInspectorCVInfo;
};

// Writes a text into a tool page's status line.
using TZKCVToolPageStatusMessage = std::function<void(const QString& AText)>;

// A tool page: the tool area at the top, the client area for the tool's controls, a status line
// at the bottom. Controls are owned by the page's owner.
class TZKCVToolPageLayout : public TZKCVToolPage {
    Q_OBJECT
public:
    explicit TZKCVToolPageLayout(TZKVAMOInspectorCVInfo* AInspectorCVInfo);
    // For views with a session but no repository; raises ECVToolPageLayoutCreateException
    // "Error Creating tool page layout" when the layout cannot be built.
    TZKCVToolPageLayout(TTMSFNCPageControlPage* AToolPage, TZKSSession* ASupportSession);

    TZKLayout* ToolArea() const { return FlytToolClient; }
    TZKCVToolArea* ToolBar() const { return FToolBarArea; }
    TTMSFNCStatusBar* ToolStatusBar() const { return FToolStatusBar; }
    void StatusMessageSet(const QString& AText);
    QString StatusMessage() const;
    // A status-message procedure bound to this page (nothing happens once the page is gone).
    TZKCVToolPageStatusMessage StatusMessageProc();

protected:
    void BuildLayout();

    TZKLayout* FlytToolPage = nullptr;
    TZKLayout* FlytToolClient = nullptr;
    TTMSFNCStatusBar* FToolStatusBar = nullptr;
    TTMSFNCStatusBarPanel* FSBTextMessage = nullptr;
    TZKCVToolArea* FToolBarArea = nullptr;
};

// The view of one inspect tool on one component. Build instances with Create<T>(...), which runs
// InitToolInstance once the object is complete.
class TZKCVToolInstance : public TZKCVToolPageLayout {
    Q_OBJECT
public:
    TZKCVToolInstance(TZKSInspectToolBase* AToolInfo, TZKVAMOInspectorCVInfo* AInspectorCVInfo);
    TZKCVToolInstance(TTMSFNCPageControlPage* AToolPage, TZKSSession* ASupportSession);

    // The tool the instance was made by; nullptr once that tool is freed (its item was reloaded
    // or removed) and no new item of the same component took its place.
    TZKSInspectToolBase* ToolInfo() const { return FToolInfo.data(); }
    TZKVAMOInspectorCVInfo* InspectorCVInfo() const { return FInspectorCVInfo; }
    // Moves the instance onto the tool of the same kind on a new item of its component.
    void RebindTool(TZKSInspectToolBase* ATool) { FToolInfo = ATool; }

    virtual void InitToolInstance() = 0;
    virtual QString DisplayName() const = 0;

    // A session step for an action of this tool on its component, timed from now: tool, action,
    // component path, message "<tool>: <action> <component name>". The texts are plain.
    // ADetailsHoldValues: the details will hold the component's values (masked when it is private).
    std::unique_ptr<TZKSSessionStepAction> NewAction(const QString& AAction, const QString& ADetails = QString(),
                                                     bool AChangesData = false, bool ADetailsHoldValues = false) const;
    // Sets the outcome and the duration and adds the step to the session. Without a session the
    // step is logged instead and false is returned.
    bool RecordAction(std::unique_ptr<TZKSSessionStepAction> AStep, const QString& AOutcome);

    // Constructs the instance and runs InitToolInstance. A failure frees the instance (the
    // controls it built stay with their owner) and raises ECVToolInstanceCreateException
    // "Error in Tool Initilization = " + display name.
    template <class T, class... Args>
    static T* Create(TZKSInspectToolBase* AToolInfo, TZKVAMOInspectorCVInfo* AInspectorCVInfo, Args&&... AArgs)
    {
        T* inst = new T(AToolInfo, AInspectorCVInfo, std::forward<Args>(AArgs)...);
        inst->RunInit(true);
        return inst;
    }
    // The session-only form: errors of InitToolInstance pass through unchanged.
    template <class T, class... Args>
    static T* CreateOnPage(TTMSFNCPageControlPage* AToolPage, TZKSSession* ASupportSession, Args&&... AArgs)
    {
        T* inst = new T(AToolPage, ASupportSession, std::forward<Args>(AArgs)...);
        inst->RunInit(false);
        return inst;
    }

private:
    void RunInit(bool AWrapErrors);

    QPointer<TZKSInspectToolBase> FToolInfo;
    TZKVAMOInspectorCVInfo* FInspectorCVInfo = nullptr;
};

class TZKVAMOPluginToolInstance : public TZKCVToolInstance {
    Q_OBJECT
public:
    using TZKCVToolInstance::TZKCVToolInstance;
};

// One opened component: its tab in the pane and the tool pages inside it.
class TZKCVDetailTab : public TObject {
    Q_OBJECT
public:
    TZKCVDetailTab(TZKSupportRepoCompRef* ARepoComp, TZKKestrinCVProxy* ACVKestrinProxy);
    ~TZKCVDetailTab() override;

    // Raises "RepoComp invalid" when there is none.
    TZKSupportRepoCompRef* RepoComp() const;
    // Accepts only an item of the same live component; else raises "Hash code mis match, can
    // not update repo reference" and keeps the old item. The tool instances move onto the new
    // item's tools of the same kind.
    void SetRepoComp(TZKSupportRepoCompRef* AValue);
    bool RepoCompAssigned() const { return FRepoComp != nullptr; }

    TZKVAMOInspectorCVInfo* AddInspectorCVInfo();
    // Hash code of the component the tab was made for, in decimal; "###" without one.
    QString AppCompHash() const;
    QString TabDisplayName() const;
    // The item's restore path; the one it had when the tab was made once the item is gone.
    QString RestorePath() const;

    TComponent* Object() const { return FObject.data(); }
    TZKKestrinCVProxy* CVKestrinProxy() const { return FCVKestrinProxy; }
    TTMSFNCPageControl* TabControl() const { return FTabControl.data(); }
    // Tool page to instance, in page order.
    QList<TZKCVToolInstance*> ToolInstances() const;
    TZKCVToolInstance* ToolInstance(TTMSFNCPageControlPage* APage) const { return FTools.value(APage, nullptr); }
    const QList<TZKVAMOInspectorCVInfo*>& InspectorTabs() const { return FInspectorTabs; }

    QPointer<TTMSFNCTreeViewNode> TreeNode;
    QPointer<TTMSFNCPageControlPage> TabItem;

    // A tool's class and its place among the item's tools of that class.
    struct TToolKind {
        TClass Class = nullptr;
        int Index = 0;
    };

private:
    friend class TZKCVDetailPane;
    void FreeTools();
    void RebindTools();

    QPointer<TComponent> FObject;
    int FObjectHash = -1;
    // Guarded: an item freed by a reload reads as none instead of dangling.
    QPointer<TZKSupportRepoCompRef> FRepoComp;
    QString FRestorePath;
    QList<TZKVAMOInspectorCVInfo*> FInspectorTabs;
    TZKKestrinCVProxy* FCVKestrinProxy;
    QPointer<TTMSFNCPageControl> FTabControl;
    QMap<TTMSFNCPageControlPage*, TZKCVToolInstance*> FTools;
    QList<TTMSFNCPageControlPage*> FToolPageOrder;
    // The kind of tool behind each page (the tool itself may be freed by a reload).
    QMap<TTMSFNCPageControlPage*, TToolKind> FToolKinds;
};

DECLARE_EVENT_TYPE(TZKCVDetailPageChange)  // (TObject* Sender, TZKCVDetailTab* ADetailTab)
DECLARE_EVENT_TYPE(TZKCVDetailPageClose)   // (TObject* Sender, TZKCVDetailTab* ADetailTab)
DECLARE_EVENT_TYPE(TZKCVDetailPageAdd)     // (TObject* Sender, TZKCVDetailTab* ADetailTab)

class TZKCVDetailPane : public TZKCVDisplayBase {
    Q_OBJECT
public:
    TZKCVDetailPane(TZKLayout* ALayout, TComponent* AOwner);
    ~TZKCVDetailPane() override;

    // Adds the tab with one tool page per tool: all of them now, or, given ALaterTools, the first
    // now and one step per further tool appended to ALaterTools for the caller to run later.
    void AddSupPage(TZKCVDetailTab* ASupTab, QList<std::function<void()>>* ALaterTools = nullptr);
    // Removes the tab for good; the caller frees the tab object.
    void DelSupPage(TZKCVDetailTab* ASupTab);
    void ActivatePage(TTMSFNCPageControlPage* APage);
    void SetDefaultPage(TZKCVDetailTab* ASupTab);
    // No page is the default one (there is no application tab).
    void ClearDefaultPage() { FDefaultPage = -1; FAppDetailTab = nullptr; }

    TTMSFNCPageControl* PC() const { return FPC.data(); }
    int DefaultPage() const { return FDefaultPage; }
    TZKCVDetailTab* AppDetailTab() const { return FAppDetailTab; }
    // The tab shown on a page, or nullptr.
    TZKCVDetailTab* TabOfPage(int AIndex) const;
    // Closes every component tab but the one on page AKeepIndex (-1: every one), as their close
    // buttons do; the application's tab stays. The tab row's pop-up menu offers "Close Tab",
    // "Close Other Tabs" and "Close All Tabs".
    void CloseTabsExcept(int AKeepIndex);

    TZKCVDetailPageChange OnDetailPageChange() const { return FDetailPageChange; }
    void SetOnDetailPageChange(const TZKCVDetailPageChange& A) { FDetailPageChange = A; }
    TZKCVDetailPageClose OnDetailPageClose() const { return FDetailPageClose; }
    void SetOnDetailPageClose(const TZKCVDetailPageClose& A) { FDetailPageClose = A; }
    TZKCVDetailPageAdd OnDetailPageAdd() const { return FDetailPageAdd; }
    void SetOnDetailPageAdd(const TZKCVDetailPageAdd& A) { FDetailPageAdd = A; }

    // Page-control handlers.
    Q_INVOKABLE void PCBeforeClosePage(TObject* Sender, int APageIndex, bool* ACanClose);
    Q_INVOKABLE void PCClosePage(TObject* Sender, int APageIndex);
    Q_INVOKABLE void PCChangePage(TObject* Sender, int APreviousPageIndex, int ACurrentPageIndex);

private:
    void AddToolPage(TZKCVDetailTab* ASupTab, TZKSInspectToolBase* ATool, const TZKCVDetailTab::TToolKind& AKind);

    QPointer<TTMSFNCPageControl> FPC;
    int FDefaultPage = 0;
    QStack<int> FPageHistory;
    TZKCVDetailPageChange FDetailPageChange;
    TZKCVDetailPageClose FDetailPageClose;
    TZKCVDetailPageAdd FDetailPageAdd;
    TZKCVDetailTab* FAppDetailTab = nullptr;
};
