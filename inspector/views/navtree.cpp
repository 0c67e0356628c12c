/*
 * Fills and maintains the navigation tree from the repository. At the top is an application node;
 * below it is one node per repository root, then labels and items under those, each keyed by the
 * component's decimal hash code, with its restore path in a hidden second column. Loading can run
 * at once or in slices bounded by a deadline: BeginLoadTree queues the roots, and LoadTreeSome
 * resumes from an explicit stack of fill frames and then sorts sibling lists from a second stack.
 * FinishLoadTree completes any partial load before reloads and menu commands touch the tree. A
 * popup menu acts on the node under the mouse, and privacy marks changed elsewhere update node
 * texts through the notifier.
 */
#include "inspector/views/navtree.h"

#include "inspector/core/logger.h"
#include "inspector/core/slicedeadline.h"
#include "inspector/repository/qtobjects.h"
#include "inspector/repository/repository.h"
#include "inspector/session/sessionprivacy.h"
#include "inspector/views/detailpane.h"
#include "inspector/views/screenpicker.h"

#include <QSet>
#include <QTreeView>

REGISTER_CLASS(TZKCVNavTree, "FMX.ZKVAMO.KestrinCV");

namespace {
// The order of these captions in the constructor gives each menu item its tag, 0 to 5, and
// RunMenuCommand switches on that tag.
const QString kShowPath = QStringLiteral("ShowPath");
const QString kGoToActive = QStringLiteral("Go To Active");
const QString kRefresh = QStringLiteral("Refresh");
const QString kMask = QStringLiteral("Mask in Session");
const QString kUnmask = QStringLiteral("Unmask");
const QString kShowOnScreen = QStringLiteral("Show on Screen");
// The tree shows HTML text, so the masked mark is grey markup appended to the node's text.
const QString kMaskedMark = QStringLiteral(" <FONT color=\"#808080\">(masked)</FONT>");

// The node text of an item: its name, and whether the session masks it.
QString ItemText(TZKSupportRepoCompRef* AItem)
{
    const QString text = TZKCVNavTree::HighlightText(AItem->Text1());
    return ZKPrivacy::IsPrivate(AItem->AppComponent()) ? text + kMaskedMark : text;
}

// Keeps a tree view inside one update for the scope.
struct TreeUpdate {
    // EndUpdate runs from the destructor, so a step that throws inside the scope still ends the
    // update.
    explicit TreeUpdate(TTMSFNCTreeView* ATV) : TV(ATV) { TV->BeginUpdate(); }
    ~TreeUpdate() { TV->EndUpdate(); }
    TTMSFNCTreeView* TV;
};
}  // namespace

TZKCVNavTree::TZKCVNavTree(TZKLayout* ALayout, TComponent* AOwner) : TZKCVDisplayBase(ALayout, AOwner)
{
    auto* tv = new TTMSFNCTreeView(AOwner);
    tv->SetParent(ALayout);
    tv->SetAlign(TAlignLayout::Client);
    tv->SetName(QStringLiteral("NavTree"));
    FTV = tv;
    FPM = new TZKPopupMenu(AOwner);
    {
        TreeUpdate update(tv);
        // The tree is reset before the columns and nodes are set up.
        tv->RebuildNodeCache();
        tv->ClearColumns();
        tv->ClearNodes();
        // Column 0 shows the text and can be filtered; column 1 stays hidden and holds the restore
        // path that NodeByPath searches.
        TTMSFNCTreeViewColumn* c0 = tv->Columns()->Add();
        c0->SetText(QStringLiteral("Components to Inspect"));
        c0->Filtering()->SetEnabled(true);
        c0->SetWidth(190);
        TTMSFNCTreeViewColumn* c1 = tv->Columns()->Add();
        c1->SetText(QStringLiteral("Component path"));
        c1->SetVisible(false);
        tv->SetOnNodeMouseEnter(MakeMethod(this, "TVNodeMouseEnter"));
        tv->SetPopupMenu(FPM);
        tv->SetOnBeforePopup(MakeMethod(this, "TVBeforePopup"));
        const QStringList items{kShowPath, kGoToActive, kRefresh, kMask, kUnmask, kShowOnScreen};
        for (int i = 0; i < items.size(); ++i) {
            // Each click handler captures its index, which matches the tag; FPopOptions maps each
            // caption to its item for PopOption.
            TMenuItem* item = FPM->AddMenuItem(items.at(i), [this, i] { PopMenuClick(i); });
            item->SetTag(i);
            FPopOptions.insert(items.at(i), item);
        }
        // With no node, the Mask, Unmask and Show on Screen items start hidden until a node is
        // hovered.
        ShowMaskOptions(nullptr);
    }
    // Marks set elsewhere (the host, the strict setting) show at once.
    connect(&ZKPrivacy::Notifier(), &TZKPrivacyNotifier::MarksChanged, this,
            [this](const QObject* AObject) { ShowMasks(AObject); });
    // Picking a filter value shows every match, however deep.
    tv->OnFilterSelect = [tv](int) { tv->ExpandAll(); };
    tv->Columns()->Items(0)->Filtering()->SetDropDownWidth(220);
    tv->SetShowHint(true);
    // Deep names stay readable: the column grows with its texts and scrolls sideways.
    tv->SetFitColumn(0);
    if (QTreeView* view = tv->View()) {
        view->setIndentation(14);
        view->setAccessibleName(QStringLiteral("Navigation tree"));
    }
}

TZKCVNavTree::~TZKCVNavTree()
{
    // The tree and the menu items belong to the owner component and can outlive this object, so
    // callbacks that capture this are cleared here.
    if (FTV) {
        FTV->OnFilterSelect = nullptr;
        FTV->SetOnNodeMouseEnter({});
        FTV->SetOnBeforePopup({});
    }
    for (const auto& item : std::as_const(FPopOptions))
        if (item)
            item->OnClickFunc = nullptr;
    FPopOptions.clear();
}

QString TZKCVNavTree::HighlightText(const QString& AText)
{
    // Both braces must be present: '}' opens a dark red span and '{' closes it, so "a}b{c" becomes
    // "a<FONT color=\"#800000\">b</FONT>c". Text with only one kind of brace is returned
    // unchanged.
    if (!AText.contains(u'}') || !AText.contains(u'{'))
        return AText;
    QString s = AText;
    s.replace(u'}', QStringLiteral("<FONT color=\"#800000\">"));
    s.replace(u'{', QStringLiteral("</FONT>"));
    return s;
}

TTMSFNCTreeViewNode* TZKCVNavTree::AddNode(TTMSFNCTreeViewNode* AParent, const QString& AText, TObject* AData,
                                           const QString& AKey, const QString& APath)
{
    TTMSFNCTreeViewNode* n = FTV->AddNode(AParent);
    n->SetText(0, AText);
    n->SetText(1, APath);
    n->SetDataObject(AData);
    n->SetDBKey(AKey);
    return n;
}

TZKSupportRepoCompRef* TZKCVNavTree::NodeRef(TTMSFNCTreeViewNode* ANode) const
{
    return ANode ? qobject_cast<TZKSupportRepoCompRef*>(ANode->DataObject()) : nullptr;
}

void TZKCVNavTree::LoadTreeFromModel()
{
    // A complete load: the roots are queued, then loading runs with no deadline until it is done.
    BeginLoadTree();
    LoadTreeSome(QDeadlineTimer(QDeadlineTimer::Forever));
}

void TZKCVNavTree::BeginLoadTree()
{
    // Every piece of loading state is reset, even when there is no tree or repository; FLoading
    // then stays false, so LoadTreeSome returns true at once.
    FLoadStack.clear();
    FLoadRoots.clear();
    FLoadNextRoot = 0;
    FLoadSortStack.clear();
    FLoadSorting = false;
    FLoading = false;
    if (!FTV || !SR())
        return;
    TreeUpdate update(FTV);
    TZKSAppReference* app = SR()->AppRef();
    // The application node is keyed by the app's hash; with no app reference, its name and key are
    // empty.
    FAppNode = AddNode(nullptr, app ? app->AppName() : QString(), app,
                       app ? QString::number(app->AppCompHash()) : QString(), QString());
    // Roots are only queued here; LoadTreeSome adds their nodes.
    for (TZKSRepoRoot* root : SR()->Roots())
        FLoadRoots.append(root);
    FLoading = true;
}

bool TZKCVNavTree::LoadTreeSome(const QDeadlineTimer& ADeadline)
{
    // Returns true when loading is finished and false when it must be called again.
    if (!FLoading)
        return true;
    if (!FTV) {
        FLoading = false;
        return true;
    }
    TreeUpdate update(FTV);
    if (!FLoadSorting) {
        // Drains the fill stack, then adds the next root, which pushes new frames. The loop breaks
        // only when the stack is empty and every root is used. When Fill runs out of time, the
        // stack and FLoadNextRoot stay as they are for the next call.
        for (;;) {
            if (!Fill(FLoadStack, ADeadline))
                return false;
            if (FLoadNextRoot >= FLoadRoots.size())
                break;
            if (TZKSRepoRoot* root = FLoadRoots.at(FLoadNextRoot++).data())
                AddRoot(root, FLoadStack);
        }
        FLoadRoots.clear();
        FTV->ExpandNode(FAppNode);
        // Sorted as Sort(0) would, recursively, one list of siblings at a time.
        FTV->SortNode(nullptr, 0, false, false, false);
        for (int i = 0; i < FTV->Nodes()->Count(); ++i)
            FLoadSortStack.append(FTV->Nodes()->Items(i));
        // From now on, later calls skip filling and resume sorting.
        FLoadSorting = true;
    }
    if (!SortSome(ADeadline))
        return false;
    FLoading = false;
    FLoadSorting = false;
    return true;
}

bool TZKCVNavTree::SortSome(const QDeadlineTimer& ADeadline)
{
    // Each list of siblings is sorted once, on its own: the order they are taken in does not
    // change the result.
    while (!FLoadSortStack.isEmpty()) {
        // Entries that have turned null (their node was removed) and leaves are skipped.
        TTMSFNCTreeViewNode* node = FLoadSortStack.takeLast().data();
        if (!node || node->GetChildCount() == 0)
            continue;
        FTV->SortNode(node, 0, false, false, false);
        // Only children that have children of their own are queued, because a leaf has nothing to
        // sort.
        for (int i = 0; i < node->GetChildCount(); ++i)
            if (node->Child(i)->GetChildCount() > 0)
                FLoadSortStack.append(node->Child(i));
        // The deadline is checked after a list is sorted, so each call sorts at least one list
        // even when the deadline has already passed.
        if (ADeadline.hasExpired())
            return FLoadSortStack.isEmpty();
    }
    return true;
}

void TZKCVNavTree::FinishLoadTree()
{
    // Completes a partial load with no deadline, so callers always work on a whole tree.
    if (FLoading)
        LoadTreeSome(QDeadlineTimer(QDeadlineTimer::Forever));
}

void TZKCVNavTree::AddRoot(TZKSRepoRoot* ARoot, QList<TFillFrame>& AStack)
{
    QString name;
    // The name is declared outside the try so that the log can name the root when a later step
    // fails.
    try {
        name = ARoot->DisplayName();
        TTMSFNCTreeViewNode* n = AddNode(FAppNode, name, ARoot, QString::number(ARoot->AppCompHash()),
                                         ARoot->AppCompRestorePath());
        // The items' frame goes first, so that the labels' items are added before it; each
        // node's children still come in order (labels, then items).
        AStack.append({ARoot->Items(), 0, n});
        AddLabels(ARoot, n, AStack);
    } catch (const std::exception&) {
        GlobalLogger().Debug(QStringLiteral("Loading Tree Root failed for :") + name);
    }
}

void TZKCVNavTree::AddLabels(TZKSRepoBase* AItem, TTMSFNCTreeViewNode* ANode, QList<TFillFrame>& AStack)
{
    try {
        for (TZKSRepoLabel* label : AItem->Labels()) {
            if (!label)
                continue;
            // Labels carry no data object and no key; NodeIdentity tells them apart by their
            // parent's identity and their text. Only a label with items gets a frame.
            TTMSFNCTreeViewNode* n = AddNode(ANode, label->Text1(), nullptr, QString(), QString());
            if (label->ItemCount() > 0)
                AStack.append({label->Items(), 0, n});
        }
    } catch (const std::exception& e) {
        GlobalLogger().Debug(QStringLiteral("error loading labels:") + ANode->Text(0) + QStringLiteral(" error=")
                             + ExceptionMessage(e));
    }
}

bool TZKCVNavTree::Fill(QList<TFillFrame>& AStack, const QDeadlineTimer& ADeadline)
{
    TZKSliceDeadline deadline(ADeadline);
    while (!AStack.isEmpty()) {
        const qsizetype at = AStack.size() - 1;
        TFillFrame& frame = AStack.last();
        TTMSFNCTreeViewNode* parent = frame.Parent.data();
        // A frame is dropped when its parent node is gone or its items are used up. This happens
        // before the deadline check, so finished frames never cost a slice.
        if (!parent || frame.Next >= frame.Items.size()) {
            AStack.removeLast();
            continue;
        }
        if (deadline.Expired())
            return false;
        // Next advances before the item is used, so a null item or a failing item is never visited
        // again.
        TZKSupportRepoCompRef* item = frame.Items.at(frame.Next++);
        if (!item) {
            GlobalLogger().Debug(parent->Text(0) + QStringLiteral(" path=") + parent->Text(1)
                                 + QStringLiteral(" null object found adding sub component"));
            continue;
        }
        try {
            // The item's own frame is pushed before its labels' frames, so its labels are added
            // first, then its items.
            TTMSFNCTreeViewNode* n = AddNode(parent, ItemText(item), item,
                                             QString::number(item->AppCompHash()), item->AppCompRestorePath());
            if (item->ItemCount() > 0)
                AStack.append({item->Items(), 0, n});
            AddLabels(item, n, AStack);
        } catch (const std::exception&) {
            // The rest of this list is left out.
            GlobalLogger().Debug(QStringLiteral("Loading Tree Items failed for :") + parent->Text(0));
            // Drops this frame and everything pushed above it while the item was added: the rest
            // of the list and the failing item's children are left out, but a node already added
            // stays.
            AStack.resize(at);
        }
    }
    return true;
}

bool TZKCVNavTree::NodeByDBKey(const QString& AKey, TTMSFNCTreeViewNode*& ANode) const
{
    // An empty key is never searched for; the result is false and ANode is null.
    ANode = FTV && !AKey.isEmpty() ? FTV->FindNodeByDBKey(AKey) : nullptr;
    return ANode != nullptr;
}

bool TZKCVNavTree::NodeByPath(const QString& AComponentPath, TTMSFNCTreeViewNode*& ANode) const
{
    ANode = FTV && !AComponentPath.isEmpty() ? FTV->FindNodeByTextAndColumn(AComponentPath, 1, false) : nullptr;
    return ANode != nullptr;
}

void TZKCVNavTree::ExpandToNode(TTMSFNCTreeViewNode* ADestNode, bool AScrollToNode, bool ASelectNode)
{
    if (!ADestNode || !FTV)
        return;
    // Filters are removed so a node they hide can be reached, then every ancestor is expanded.
    FTV->RemoveFilters();
    for (TTMSFNCTreeViewNode* p = ADestNode->GetParent(); p; p = p->GetParent())
        FTV->ExpandNode(p, false);
    if (AScrollToNode && !FTV->IsNodeOnScreen(ADestNode))
        FTV->ScrollToNode(ADestNode);
    if (ASelectNode)
        FTV->SelectNode(ADestNode);
}

bool TZKCVNavTree::RepoRootNodeForChild(TTMSFNCTreeViewNode* AChildNode, TTMSFNCTreeViewNode*& ARepoRootNode) const
{
    ARepoRootNode = nullptr;
    if (!AChildNode)
        return false;
    // A node whose data is a repository root is itself the answer. Otherwise the walk climbs to
    // the ancestor whose parent is the application node. The application node itself has no such
    // ancestor and gives false.
    if (qobject_cast<TZKSRepoRoot*>(AChildNode->DataObject())) {
        ARepoRootNode = AChildNode;
        return true;
    }
    for (TTMSFNCTreeViewNode* n = AChildNode; n; n = n->GetParent()) {
        TTMSFNCTreeViewNode* parent = n->GetParent();
        if (parent && parent == FAppNode.data()) {
            ARepoRootNode = n;
            return true;
        }
    }
    return false;
}

void TZKCVNavTree::DetailTabChanged(TObject*, TZKCVDetailTab* ADetailTab)
{
    if (!ADetailTab)
        return;
    TTMSFNCTreeViewNode* node = nullptr;
    // When the component has no node any more, the tab's link is set to null.
    NodeByDBKey(ADetailTab->AppCompHash(), node);
    ADetailTab->TreeNode = node;
    if (node)
        ExpandToNode(node, true, true);
}

void TZKCVNavTree::ReloadNode(TTMSFNCTreeViewNode* ANode)
{
    TZKSupportRepoCompRef* ref = NodeRef(ANode);
    if (!ref || !FTV)
        return;
    // The partial load is finished first, so no queued frame adds children to ANode after it has
    // been refilled.
    FinishLoadTree();
    TreeUpdate update(FTV);
    FTV->ClearNodeChildren(ANode);
    QList<TFillFrame> stack;
    if (ref->ItemCount() > 0)
        stack.append({ref->Items(), 0, ANode});
    AddLabels(ref, ANode, stack);
    Fill(stack, QDeadlineTimer(QDeadlineTimer::Forever));
}

namespace {

// A node's identity across a reload: its key (the component's hash code, which stays with the
// live component), or for a label its parent's identity and its text.
QString NodeIdentity(const TTMSFNCTreeViewNode* ANode)
{
    if (!ANode)
        return {};
    // A keyed node answers with its key. A label "Fields" under a node keyed "123" gives
    // "123\nFields", and deeper labels repeat this recursively.
    if (!ANode->DBKey().isEmpty())
        return ANode->DBKey();
    return NodeIdentity(ANode->GetParent()) + u'\n' + ANode->PlainText(0);
}

void CollectExpanded(const TTMSFNCTreeViewNode* ANode, QSet<QString>& AExpanded)
{
    if (ANode->Expanded())
        AExpanded.insert(NodeIdentity(ANode));
    for (int i = 0; i < ANode->GetChildCount(); ++i)
        CollectExpanded(ANode->Child(i), AExpanded);
}

void RestoreExpanded(TTMSFNCTreeViewNode* ANode, const QSet<QString>& AExpanded)
{
    if (AExpanded.contains(NodeIdentity(ANode)))
        ANode->SetExpanded(true);
    for (int i = 0; i < ANode->GetChildCount(); ++i)
        RestoreExpanded(ANode->Child(i), AExpanded);
}

bool IsBelow(const TTMSFNCTreeViewNode* ANode, const TTMSFNCTreeViewNode* AAncestor)
{
    for (const TTMSFNCTreeViewNode* n = ANode; n; n = n->GetParent())
        if (n == AAncestor)
            return true;
    return false;
}

}  // namespace

void TZKCVNavTree::ReloadRoot(TZKSRepoRoot* ARoot)
{
    // Only forms and data modules can be refreshed; any other root throws before anything changes.
    if (!qobject_cast<TZKSRepoForm*>(ARoot) && !qobject_cast<TZKSRepoDataModule*>(ARoot))
        throw Exception(QStringLiteral("Incorrect type for refresh"));
    if (!SR() || !FTV)
        return;
    FinishLoadTree();
    // The old root's node, found before the root (its key source) is freed.
    TTMSFNCTreeViewNode* oldNode = nullptr;
    // The old node is found among the application node's direct children by its data object.
    for (int i = 0; FAppNode && i < FAppNode->GetChildCount(); ++i)
        if (FAppNode->Child(i)->DataObject() == ARoot) {
            oldNode = FAppNode->Child(i);
            break;
        }
    // What was open below the old root, and the selection there, come back on the new nodes.
    QSet<QString> expanded;
    QString selectedKey;
    if (oldNode) {
        // Identities are made of keys and texts, not data objects, so they still match the rebuilt
        // nodes.
        CollectExpanded(oldNode, expanded);
        if (TTMSFNCTreeViewNode* selected = FTV->SelectedNode(); selected && IsBelow(selected, oldNode))
            selectedKey = selected->DBKey();
    }
    // ARoot is not used after this call. When fresh is null, the old node is removed and nothing
    // replaces it.
    TZKSRepoRoot* fresh = SR()->ReloadRepoRoot(ARoot);
    {
        // The removal finishes in its own update before the new nodes are added in a second one.
        TreeUpdate update(FTV);
        if (oldNode)
            FTV->RemoveNode(oldNode);
    }
    {
        TreeUpdate update(FTV);
        if (fresh) {
            if (TTMSFNCTreeViewNode* added = AddRootNode(fresh))
                RestoreExpanded(added, expanded);
            // The application node's children are sorted again to place the new root among the
            // other roots.
            FTV->SortNode(FAppNode, 0, false, false, false);
        }
    }
    TTMSFNCTreeViewNode* reselect = nullptr;
    // The selection is restored only by key; a selected label has no key and is not reselected.
    if (!selectedKey.isEmpty() && NodeByDBKey(selectedKey, reselect))
        ExpandToNode(reselect, true, true);
    // Listeners hear of the reload only after the nodes, the expansion and the selection are back.
    CallMethod(FOnNodeReloaded, Q_ARG(TObject*, FTV.data()));
}

TTMSFNCTreeViewNode* TZKCVNavTree::AddRootNode(TZKSRepoRoot* ARoot)
{
    QList<TFillFrame> stack;
    AddRoot(ARoot, stack);
    Fill(stack, QDeadlineTimer(QDeadlineTimer::Forever));
    // Its own nodes sorted as at loading; its place among the roots is the caller's sort.
    TTMSFNCTreeViewNode* added = FAppNode && FAppNode->GetChildCount() > 0 ? FAppNode->Child(FAppNode->GetChildCount() - 1)
                                                                           : nullptr;
    if (!added || added->DataObject() != ARoot)
        return nullptr;
    FTV->SortNode(added, 0, true, false, false);
    return added;
}

int TZKCVNavTree::AddNewRoots()
{
    // Returns the number of roots added, 0 when there is no tree or nothing new.
    if (!SR() || !FTV || !FAppNode)
        return 0;
    FinishLoadTree();
    const QList<TZKSRepoRoot*> added = SR()->AddNewRoots();
    if (added.isEmpty())
        return 0;
    {
        TreeUpdate update(FTV);
        for (TZKSRepoRoot* root : added)
            AddRootNode(root);
        // A single sort after every new root is in places them all among the roots.
        FTV->SortNode(FAppNode, 0, false, false, false);
    }
    CallMethod(FOnNodeReloaded, Q_ARG(TObject*, FTV.data()));
    return added.size();
}

void TZKCVNavTree::TVNodeMouseEnter(TObject*, TTMSFNCTreeViewNode* ANode)
{
    // Popup commands act on the node under the mouse, not on the selection.
    FMouseOverNode = ANode;
    if (!ANode)
        return;
    TObject* data = ANode->DataObject();
    // Go To Active shows only on form nodes.
    if (TMenuItem* go = PopOption(kGoToActive))
        go->SetVisible(qobject_cast<TZKSRepoForm*>(data) != nullptr);
    ShowMaskOptions(ANode);
    // The hint is the component's restore path.
    if (auto* ref = qobject_cast<TZKSupportRepoCompRef*>(data))
        FTV->SetHint(ref->AppCompRestorePath());
}

void TZKCVNavTree::ShowMaskOptions(TTMSFNCTreeViewNode* ANode)
{
    // A component can be masked for this run, and a mark set here taken away again (a
    // password edit stays masked).
    auto* ref = ANode ? qobject_cast<TZKSupportRepoCompRef*>(ANode->DataObject()) : nullptr;
    // The application reference is excluded; with no component, all three items are hidden.
    TComponent* comp = ref && !qobject_cast<TZKSAppReference*>(ref) ? ref->AppComponent() : nullptr;
    if (TMenuItem* mask = PopOption(kMask))
        mask->SetVisible(comp && !ZKPrivacy::IsPrivate(comp));
    if (TMenuItem* unmask = PopOption(kUnmask))
        unmask->SetVisible(comp && ZKPrivacy::IsMarked(comp));
    // Only what has a place on the screen can be shown there.
    if (TMenuItem* show = PopOption(kShowOnScreen))
        show->SetVisible(comp && ZKWidgetOfObject(comp));
}

void TZKCVNavTree::ShowMasks(const QObject* AObject)
{
    if (!FTV)
        return;
    // A node's text is rewritten only when it differs, and only for nodes that have a component
    // other than the application reference.
    auto update = [](TTMSFNCTreeViewNode* ANode) {
        auto* ref = qobject_cast<TZKSupportRepoCompRef*>(ANode->DataObject());
        if (ref && !qobject_cast<TZKSAppReference*>(ref) && ref->AppComponent()) {
            const QString text = ItemText(ref);
            if (ANode->Text(0) != text)
                ANode->SetText(0, text);
        }
    };
    auto* comp = qobject_cast<const TComponent*>(AObject);
    TTMSFNCTreeViewNode* node = nullptr;
    // A component is looked up by its hash code; a null object falls through and refreshes every
    // node.
    if (comp && NodeByDBKey(QString::number(comp->HashCode()), node)) {
        update(node);
        return;
    }
    if (AObject)
        return;  // not in the tree
    TreeUpdate u(FTV);
    for (TTMSFNCTreeViewNode* n : FTV->AllNodes())
        update(n);
}

void TZKCVNavTree::TVBeforePopup(TObject*, bool*)
{
    TTMSFNCTreeViewNode* node = FMouseOverNode.data();
    if (!node)
        return;
    ShowMaskOptions(node);
    TMenuItem* go = PopOption(kGoToActive);
    if (!go)
        return;
    auto* form = qobject_cast<TZKSRepoForm*>(node->DataObject());
    TTMSFNCTreeViewNode* active = nullptr;
    // The item is enabled only when the form's active component has a node; otherwise a "Needs
    // refresh" hint is stored for it.
    if (form && form->HasActive() && NodeByDBKey(QString::number(form->ActiveHash()), active)) {
        go->SetEnabled(true);
        FPopHints.remove(kGoToActive);
    } else {
        go->SetEnabled(false);
        FPopHints.insert(kGoToActive, QStringLiteral("Needs refresh"));
    }
}

void TZKCVNavTree::PopMenuClick(int ATag)
{
    GlobalLogger().Debug(QStringLiteral("Pop Menu Item clicked"));
    try {
        // Failures, such as ReloadRoot's type check, are logged rather than passed to the menu.
        RunMenuCommand(ATag);
    } catch (const std::exception& e) {
        GlobalLogger().Debug(QStringLiteral("Menu command failed: ") + ExceptionMessage(e));
    }
}

void TZKCVNavTree::RunMenuCommand(int ATag)
{
    // The partial load is finished first, so the command sees and changes a whole tree.
    FinishLoadTree();
    TTMSFNCTreeViewNode* node = FMouseOverNode.data();
    if (!node)
        return;
    TObject* data = node->DataObject();
    switch (ATag) {
    case 0:
        if (auto* ref = qobject_cast<TZKSupportRepoCompRef*>(data))
            GlobalLogger().Debug(QStringLiteral("path for object = ") + ref->AppCompPath());
        break;
    case 1: {
        GlobalLogger().Debug(QStringLiteral("Go To Active"));
        auto* form = qobject_cast<TZKSRepoForm*>(data);
        if (!form || !form->HasActive())
            break;
        TTMSFNCTreeViewNode* active = nullptr;
        if (NodeByDBKey(QString::number(form->ActiveHash()), active)) {
            {
                TreeUpdate update(FTV);
                // The node cache is rebuilt and the filters are removed inside one update before
                // the tree expands to the active node.
                FTV->RebuildNodeCache();
                FTV->RemoveFilters();
            }
            ExpandToNode(active, true, true);
            CallMethod(FOnNodeSelected, Q_ARG(TObject*, FTV.data()), Q_ARG(TTMSFNCTreeViewNode*, active));
        } else {
            GlobalLogger().Debug(QStringLiteral("Active not not in tree, rediscover"));
        }
        break;
    }
    case 2:
        // Refresh reloads a form or data module root, or looks for new roots on the application
        // node; a label or item node does nothing.
        if (auto* root = qobject_cast<TZKSRepoRoot*>(data))
            ReloadRoot(root);
        else if (qobject_cast<TZKSAppReference*>(data))
            AddNewRoots();
        break;
    case 3:
    case 4:
        // The node follows through ShowMasks.
        if (auto* ref = qobject_cast<TZKSupportRepoCompRef*>(data); ref && ref->AppComponent()) {
            // A plain Qt object's mark goes on the object too, where its pictures find it.
            if (IsQtMirror(ref->AppComponent()))
                ZKPrivacy::MarkPrivate(InspectedObject(ref->AppComponent()), ATag == 3);
            // Tag 3 sets the mark and tag 4 clears it.
            ZKPrivacy::MarkPrivate(ref->AppComponent(), ATag == 3);
        }
        break;
    case 5:
        // Does nothing unless an OnShowOnScreen handler is set.
        if (auto* ref = qobject_cast<TZKSupportRepoCompRef*>(data); ref && ref->AppComponent() && OnShowOnScreen)
            OnShowOnScreen(ref->AppComponent());
        break;
    default:
        break;
    }
}
