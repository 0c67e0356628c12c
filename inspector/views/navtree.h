#pragma once
// The navigation tree: the application, its forms and data modules and the components they
// own, each component node keyed by its hash code and carrying its restore path.

#include "inspector/core/cvtypes.h"
#include "platform/widgets/fnctreeview.h"

#include <QDeadlineTimer>
#include <QHash>

#include <functional>

class TZKCVDetailTab;
class TZKSRepoBase;
class TZKSRepoRoot;
class TZKSupportRepoCompRef;

DECLARE_EVENT_TYPE(TZKCVNodeSelected)  // (TObject* Sender, TTMSFNCTreeViewNode* ANode)
DECLARE_EVENT_TYPE(TZKCVNodeReloaded)  // (TObject* Sender)

class TZKCVNavTree : public TZKCVDisplayBase {
    Q_OBJECT
public:
    TZKCVNavTree(TZKLayout* ALayout, TComponent* AOwner);
    ~TZKCVNavTree() override;

    void LoadTreeFromModel();
    // The same a slice at a time: BeginLoadTree adds the application's node, LoadTreeSome adds
    // nodes, then sorts them a list of siblings at a time, until ADeadline has passed and is
    // true once the tree is complete (expanded and sorted). A reload in the meantime first
    // completes the tree.
    void BeginLoadTree();
    bool LoadTreeSome(const QDeadlineTimer& ADeadline);
    bool NodeByDBKey(const QString& AKey, TTMSFNCTreeViewNode*& ANode) const;
    bool NodeByPath(const QString& AComponentPath, TTMSFNCTreeViewNode*& ANode) const;
    void ExpandToNode(TTMSFNCTreeViewNode* ADestNode, bool AScrollToNode, bool ASelectNode);
    bool RepoRootNodeForChild(TTMSFNCTreeViewNode* AChildNode, TTMSFNCTreeViewNode*& ARepoRootNode) const;
    void DetailTabChanged(TObject* Sender, TZKCVDetailTab* ADetailTab);
    void ReloadNode(TTMSFNCTreeViewNode* ANode);
    // Reloads a form or data module and replaces its nodes; raises "Incorrect type for refresh"
    // for any other item.
    void ReloadRoot(TZKSRepoRoot* ARoot);
    // "Refresh" on the application's node: nodes for the roots of what the program made since
    // the tree was read (SR()->AddNewRoots). Returns how many were added.
    int AddNewRoots();

    TTMSFNCTreeView* TV() const { return FTV.data(); }
    TTMSFNCTreeViewNode* AppNode() const { return FAppNode.data(); }
    TTMSFNCTreeViewNode* MouseOverNode() const { return FMouseOverNode.data(); }
    TPopupMenu* PM() const { return FPM.data(); }
    TMenuItem* PopOption(const QString& AText) const { return FPopOptions.value(AText).data(); }
    // The hint of a menu item ("Go To Active" gets "Needs refresh" when it cannot act).
    QString PopOptionHint(const QString& AText) const { return FPopHints.value(AText); }

    TZKCVNodeSelected OnNodeSelected() const { return FOnNodeSelected; }
    void SetOnNodeSelected(const TZKCVNodeSelected& A) { FOnNodeSelected = A; }
    TZKCVNodeReloaded OnNodeReloaded() const { return FOnNodeReloaded; }
    void SetOnNodeReloaded(const TZKCVNodeReloaded& A) { FOnNodeReloaded = A; }

    // Handlers of the tree view and its menu.
    Q_INVOKABLE void TVNodeMouseEnter(TObject* Sender, TTMSFNCTreeViewNode* ANode);
    Q_INVOKABLE void TVBeforePopup(TObject* Sender, bool* AAllow);
    void PopMenuClick(int ATag);

    static QString HighlightText(const QString& AText);
    // "Show on Screen" on a component's node (the controller brings its form to the front and
    // frames it).
    std::function<void(TComponent* AComponent)> OnShowOnScreen;

private:
    void RunMenuCommand(int ATag);
    // The node texts of AObject (of every component for nullptr) as the marks now stand.
    void ShowMasks(const QObject* AObject);
    // "Mask in Session" and "Unmask" shown for the node's component as it stands.
    void ShowMaskOptions(TTMSFNCTreeViewNode* ANode);
    TTMSFNCTreeViewNode* AddNode(TTMSFNCTreeViewNode* AParent, const QString& AText, TObject* AData,
                                 const QString& AKey, const QString& APath);
    // Items whose nodes are still to be added under Parent, from Next on.
    struct TFillFrame {
        QList<TZKSupportRepoCompRef*> Items;
        qsizetype Next = 0;
        QPointer<TTMSFNCTreeViewNode> Parent;
    };
    // The root's node and its labels' nodes; its items and the labels' items wait on AStack.
    void AddRoot(TZKSRepoRoot* ARoot, QList<TFillFrame>& AStack);
    // A root's node filled at once at the end of the application's children, its own nodes
    // sorted; nullptr when none was added.
    TTMSFNCTreeViewNode* AddRootNode(TZKSRepoRoot* ARoot);
    void AddLabels(TZKSRepoBase* AItem, TTMSFNCTreeViewNode* ANode, QList<TFillFrame>& AStack);
    // Adds the nodes waiting on AStack, with their labels and children, until none is left
    // (true) or ADeadline has passed.
    bool Fill(QList<TFillFrame>& AStack, const QDeadlineTimer& ADeadline);
    // Sorts the children of the nodes on FLoadSortStack, and then theirs, until none is left
    // (true) or ADeadline has passed.
    bool SortSome(const QDeadlineTimer& ADeadline);
    void FinishLoadTree();
    TZKSupportRepoCompRef* NodeRef(TTMSFNCTreeViewNode* ANode) const;

    QPointer<TTMSFNCTreeViewNode> FMouseOverNode;
    QPointer<TZKPopupMenu> FPM;
    QHash<QString, QPointer<TMenuItem>> FPopOptions;
    QHash<QString, QString> FPopHints;
    QPointer<TTMSFNCTreeViewNode> FAppNode;
    // The tree being loaded in slices: roots still to add and nodes waiting.
    bool FLoading = false;
    QList<QPointer<TZKSRepoRoot>> FLoadRoots;
    qsizetype FLoadNextRoot = 0;
    QList<TFillFrame> FLoadStack;
    // Once every node is in: the nodes whose children are still to be sorted.
    bool FLoadSorting = false;
    QList<QPointer<TTMSFNCTreeViewNode>> FLoadSortStack;
    QPointer<TTMSFNCTreeView> FTV;
    TZKCVNodeSelected FOnNodeSelected;
    TZKCVNodeReloaded FOnNodeReloaded;
};
