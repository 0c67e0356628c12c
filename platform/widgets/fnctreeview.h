#pragma once
// Tree view with columns, HTML node texts, per-column check boxes, header ("extended") rows,
// column filters with a drop-down of values, sorting, lookup, a context menu and settings
// persistence of its columns and nodes. Built on QTreeView over a model of the node tree.

#include "platform/widgets/fnccustomcontrol.h"

#include <QColor>
#include <QFont>
#include <QRegularExpression>

class QTreeView;
class TTMSFNCTreeView;
class TTMSFNCTreeViewNode;
class TTreeViewModel;
class TTreeViewHeader;

class TTMSFNCTreeViewColumnFiltering : public TPersistent {
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(float DropDownWidth READ DropDownWidth WRITE SetDropDownWidth)
    Q_PROPERTY(float DropDownHeight READ DropDownHeight WRITE SetDropDownHeight)
public:
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool A);
    float DropDownWidth() const { return FDropDownWidth; }
    void SetDropDownWidth(float A) { FDropDownWidth = A; }
    float DropDownHeight() const { return FDropDownHeight; }
    void SetDropDownHeight(float A) { FDropDownHeight = A; }
    std::function<void()> OnChange;

private:
    bool FEnabled = false;
    float FDropDownWidth = 150;
    float FDropDownHeight = 200;
};

// Colours are ARGB; 0 is no colour, and a value without alpha bits ($A9A9A9) is an opaque RGB
// colour.
QColor TMSFNCColor(unsigned int AColor);

// Fill of a part of a column (cells, header, footer).
class TTMSFNCGraphicsFill : public TPersistent {
    Q_OBJECT
    Q_PROPERTY(TTMSFNCGraphicsFillKind Kind READ Kind WRITE SetKind)
    Q_PROPERTY(unsigned int Color READ Color WRITE SetColor)
public:
    enum TTMSFNCGraphicsFillKind { gfkNone, gfkSolid };
    Q_ENUM(TTMSFNCGraphicsFillKind)
    TTMSFNCGraphicsFillKind Kind() const { return FKind; }
    void SetKind(TTMSFNCGraphicsFillKind A);
    unsigned int Color() const { return FColor; }
    void SetColor(unsigned int A);
    // The colour to paint with; invalid when nothing is painted.
    QColor PaintColor() const;
    std::function<void()> OnChange;

private:
    TTMSFNCGraphicsFillKind FKind = gfkSolid;
    unsigned int FColor = 0;
};

// Lines around the cells of a column part.
class TTMSFNCGraphicsStroke : public TPersistent {
    Q_OBJECT
    Q_PROPERTY(TTMSFNCGraphicsStrokeKind Kind READ Kind WRITE SetKind)
    Q_PROPERTY(unsigned int Color READ Color WRITE SetColor)
public:
    enum TTMSFNCGraphicsStrokeKind { gskNone, gskSolid };
    Q_ENUM(TTMSFNCGraphicsStrokeKind)
    TTMSFNCGraphicsStrokeKind Kind() const { return FKind; }
    void SetKind(TTMSFNCGraphicsStrokeKind A);
    unsigned int Color() const { return FColor; }
    void SetColor(unsigned int A);
    QColor PaintColor() const;
    std::function<void()> OnChange;

private:
    TTMSFNCGraphicsStrokeKind FKind = gskSolid;
    unsigned int FColor = 0;
};

// Font of a column part: a family (used when installed, else the platform's nearest) and size
// in points (0 keeps the view's size).
class TTMSFNCGraphicsFont : public TPersistent {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(float Size READ Size WRITE SetSize)
    Q_PROPERTY(unsigned int Color READ Color WRITE SetColor)
public:
    QString Name() const { return FName; }
    void SetName(const QString& A);
    float Size() const { return FSize; }
    void SetSize(float A);
    unsigned int Color() const { return FColor; }
    void SetColor(unsigned int A);
    bool IsDefault() const { return FName.isEmpty() && FSize <= 0; }
    QFont ToQFont(const QFont& ABase) const;
    std::function<void()> OnChange;

private:
    QString FName;
    float FSize = 0;
    unsigned int FColor = 0;
};

class TTMSFNCTreeViewColumn : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(float Width READ Width WRITE SetWidth)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool CustomEditor READ CustomEditor WRITE SetCustomEditor)
    Q_PROPERTY(TTMSFNCTreeViewColumnFiltering* Filtering READ Filtering)
    Q_PROPERTY(TTMSFNCGraphicsFill* Fill READ Fill)
    Q_PROPERTY(TTMSFNCGraphicsStroke* Stroke READ Stroke)
    Q_PROPERTY(TTMSFNCGraphicsFont* Font READ Font)
    Q_PROPERTY(TTMSFNCGraphicsFill* TopFill READ TopFill)
    Q_PROPERTY(TTMSFNCGraphicsStroke* TopStroke READ TopStroke)
    Q_PROPERTY(TTMSFNCGraphicsFont* TopFont READ TopFont)
    Q_PROPERTY(TTMSFNCGraphicsFill* BottomFill READ BottomFill)
    Q_PROPERTY(TTMSFNCGraphicsStroke* BottomStroke READ BottomStroke)
    Q_PROPERTY(TTMSFNCGraphicsFont* BottomFont READ BottomFont)
public:
    TTMSFNCTreeViewColumn();
    ~TTMSFNCTreeViewColumn() override;
    QString Name() const { return FName; }
    void SetName(const QString& A) { FName = A; }
    QString Text() const { return FText; }
    void SetText(const QString& A);
    float Width() const { return FWidth; }
    void SetWidth(float A);
    bool Visible() const { return FVisible; }
    void SetVisible(bool A);
    // Cells of the column are edited with the editor the control chooses for them.
    bool CustomEditor() const { return FCustomEditor; }
    void SetCustomEditor(bool A);
    TTMSFNCTreeViewColumnFiltering* Filtering() const { return FFiltering; }
    // Cells ("Fill", "Stroke", "Font"), header ("Top...") and footer ("Bottom...").
    TTMSFNCGraphicsFill* Fill() const { return FFill; }
    TTMSFNCGraphicsStroke* Stroke() const { return FStroke; }
    TTMSFNCGraphicsFont* Font() const { return FFont; }
    TTMSFNCGraphicsFill* TopFill() const { return FTopFill; }
    TTMSFNCGraphicsStroke* TopStroke() const { return FTopStroke; }
    TTMSFNCGraphicsFont* TopFont() const { return FTopFont; }
    TTMSFNCGraphicsFill* BottomFill() const { return FBottomFill; }
    TTMSFNCGraphicsStroke* BottomStroke() const { return FBottomStroke; }
    TTMSFNCGraphicsFont* BottomFont() const { return FBottomFont; }
    QString DisplayName() const override { return FText.isEmpty() ? FName : FText; }
    TTMSFNCTreeView* TreeView() const;

private:
    void Notify();
    QString FName;
    QString FText;
    float FWidth = 100;
    bool FVisible = true;
    bool FCustomEditor = false;
    TTMSFNCTreeViewColumnFiltering* FFiltering;
    TTMSFNCGraphicsFill *FFill, *FTopFill, *FBottomFill;
    TTMSFNCGraphicsStroke *FStroke, *FTopStroke, *FBottomStroke;
    TTMSFNCGraphicsFont *FFont, *FTopFont, *FBottomFont;
};

class TTMSFNCTreeViewColumns : public TCollection {
    Q_OBJECT
public:
    explicit TTMSFNCTreeViewColumns(TTMSFNCTreeView* ATree);
    TTMSFNCTreeViewColumn* Add() { return qobject_cast<TTMSFNCTreeViewColumn*>(TCollection::Add()); }
    TTMSFNCTreeViewColumn* Items(int AIndex) const { return ItemAs<TTMSFNCTreeViewColumn>(AIndex); }

protected:
    void Update(TCollectionItem* AItem) override;

private:
    TTMSFNCTreeView* FTree;
};

class TTMSFNCTreeViewNodes : public TCollection {
    Q_OBJECT
public:
    // Owner: the parent node, or the tree view for the top level.
    explicit TTMSFNCTreeViewNodes(TPersistent* AOwner = nullptr);
    TTMSFNCTreeViewNode* Add();
    TTMSFNCTreeViewNode* Items(int AIndex) const;
    TTMSFNCTreeView* TreeView() const;

protected:
    void Update(TCollectionItem* AItem) override;
};

// One node. Texts, check boxes (bit n of CheckBoxColumns / CheckedColumns is column n, columns
// 0 to 31), header-row ("extended") and expanded states, key and children are settings; the
// data object and data pointer are not.
class TTMSFNCTreeViewNode : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(QStringList Texts READ Texts WRITE SetTexts)
    Q_PROPERTY(int CheckBoxColumns READ CheckBoxColumns WRITE SetCheckBoxColumns)
    Q_PROPERTY(int CheckedColumns READ CheckedColumns WRITE SetCheckedColumns)
    Q_PROPERTY(bool Extended READ Extended WRITE SetExtended)
    Q_PROPERTY(bool Expanded READ Expanded WRITE SetExpanded)
    Q_PROPERTY(QString DBKey READ DBKey WRITE SetDBKey)
    Q_PROPERTY(QString DataString READ DataString WRITE SetDataString)
    Q_PROPERTY(int DataInteger READ DataInteger WRITE SetDataInteger)
    Q_PROPERTY(TTMSFNCTreeViewNodes* Nodes READ Nodes)
public:
    TTMSFNCTreeViewNode();
    ~TTMSFNCTreeViewNode() override;

    QString Text(int AColumn) const { return AColumn >= 0 && AColumn < FTexts.size() ? FTexts.at(AColumn) : QString(); }
    void SetText(int AColumn, const QString& AText);
    // The text without markup (what screen readers, sorting and filtering see).
    QString PlainText(int AColumn) const;
    QStringList Texts() const { return FTexts; }
    void SetTexts(const QStringList& A);

    bool CheckBox(int AColumn) const { return ValidBit(AColumn) && (FCheckBoxColumns & (1 << AColumn)); }
    void SetCheckBox(int AColumn, bool A);
    bool Checked(int AColumn) const { return ValidBit(AColumn) && (FCheckedColumns & (1 << AColumn)); }
    // Programmatic change: no check event.
    void SetChecked(int AColumn, bool A);
    int CheckBoxColumns() const { return FCheckBoxColumns; }
    void SetCheckBoxColumns(int A);
    int CheckedColumns() const { return FCheckedColumns; }
    void SetCheckedColumns(int A);

    bool Extended() const { return FExtended; }
    void SetExtended(bool A);
    bool Expanded() const { return FExpanded; }
    void SetExpanded(bool A);
    void Expand(bool ARecursive = false);
    void Collapse(bool ARecursive = false);

    QString DBKey() const { return FDBKey; }
    void SetDBKey(const QString& A) { FDBKey = A; }
    QString DataString() const { return FDataString; }
    void SetDataString(const QString& A) { FDataString = A; }
    int DataInteger() const { return FDataInteger; }
    void SetDataInteger(int A) { FDataInteger = A; }
    // A reference the node does not own; reads nil once the object is gone.
    TObject* DataObject() const { return FDataObject.data(); }
    void SetDataObject(TObject* A) { FDataObject = A; }
    void* DataPointer() const { return FDataPointer; }
    void SetDataPointer(void* A) { FDataPointer = A; }

    TTMSFNCTreeViewNodes* Nodes() const;
    int GetChildCount() const { return FNodes ? FNodes->Count() : 0; }
    TTMSFNCTreeViewNode* Child(int AIndex) const { return FNodes->Items(AIndex); }
    TTMSFNCTreeViewNode* GetParent() const;
    TTMSFNCTreeView* TreeView() const;
    int Level() const;
    // True when the node is shown (passes the filter); its ancestors may still be collapsed.
    bool IsShown() const { return FShownRow >= 0; }

private:
    friend class TTMSFNCTreeView;
    friend class TTreeViewModel;
    static bool ValidBit(int AColumn) { return AColumn >= 0 && AColumn < 32; }
    void Changed(int AColumn = -1);

    QStringList FTexts;
    mutable QStringList FPlain;
    mutable bool FPlainValid = false;
    int FCheckBoxColumns = 0;
    int FCheckedColumns = 0;
    bool FExtended = false;
    bool FExpanded = false;
    QString FDBKey;
    QString FDataString;
    int FDataInteger = 0;
    QPointer<TObject> FDataObject;
    void* FDataPointer = nullptr;
    mutable TTMSFNCTreeViewNodes* FNodes = nullptr;
    // The children shown in the view (all, or those that pass the filter) and this node's row
    // among its parent's shown children (-1 when hidden).
    QList<TTMSFNCTreeViewNode*> FShown;
    int FShownRow = -1;
};

struct TTMSFNCTreeViewFilterItem {
    int Column = 0;
    // Without '*' or '?': equal to the node's plain text, ignoring case; with them: a wildcard
    // pattern over the whole plain text, ignoring case.
    QString Condition;
};

DECLARE_EVENT_TYPE(TTMSFNCTreeViewNodeEvent)        // (TObject* Sender, TTMSFNCTreeViewNode* ANode)
DECLARE_EVENT_TYPE(TTMSFNCTreeViewNodeColumnEvent)  // (TObject* Sender, TTMSFNCTreeViewNode* ANode, int AColumn)

class TTMSFNCTreeView : public TTMSFNCCustomControl {
    Q_OBJECT
    Q_PROPERTY(TTMSFNCTreeViewColumns* Columns READ Columns)
    Q_PROPERTY(TTMSFNCTreeViewNodes* Nodes READ Nodes)
    Q_PROPERTY(TTMSFNCTreeViewClipboardMode ClipboardMode READ ClipboardMode WRITE SetClipboardMode)
    Q_PROPERTY(TTMSFNCTreeViewSelectionArea SelectionArea READ SelectionArea WRITE SetSelectionArea)
    Q_PROPERTY(bool ColumnSizing READ ColumnSizing WRITE SetColumnSizing)
    Q_PROPERTY(bool MultiSelect READ MultiSelect WRITE SetMultiSelect)
    Q_PROPERTY(TTMSFNCTreeViewNodeColumnEvent OnAfterCheckNode READ OnAfterCheckNode WRITE SetOnAfterCheckNode)
    Q_PROPERTY(TTMSFNCTreeViewNodeColumnEvent OnAfterUnCheckNode READ OnAfterUnCheckNode WRITE SetOnAfterUnCheckNode)
    Q_PROPERTY(TTMSFNCTreeViewNodeEvent OnNodeMouseEnter READ OnNodeMouseEnter WRITE SetOnNodeMouseEnter)
    Q_PROPERTY(TTMSFNCTreeViewNodeEvent OnNodeClick READ OnNodeClick WRITE SetOnNodeClick)
    Q_PROPERTY(TTMSFNCTreeViewNodeEvent OnAfterSelectNode READ OnAfterSelectNode WRITE SetOnAfterSelectNode)
    Q_PROPERTY(TTMSFNCBeforePopupEvent OnBeforePopup READ OnBeforePopup WRITE SetOnBeforePopup)
public:
    enum TTMSFNCTreeViewClipboardMode { tcmNone, tcmTextOnly, tcmFull };
    Q_ENUM(TTMSFNCTreeViewClipboardMode)
    enum TTMSFNCTreeViewSelectionArea { tsaFull, tsaFromText };
    Q_ENUM(TTMSFNCTreeViewSelectionArea)

    explicit TTMSFNCTreeView(TComponent* AOwner);
    ~TTMSFNCTreeView() override;

    TTMSFNCTreeViewColumns* Columns() const { return FColumns; }
    TTMSFNCTreeViewNodes* Nodes() const { return FNodes; }
    void ClearColumns();
    void ClearNodes();
    // Adds a node at the end of the parent's children (top level without a parent).
    TTMSFNCTreeViewNode* AddNode(TTMSFNCTreeViewNode* AParent = nullptr);
    // Frees the node and its subtree.
    void RemoveNode(TTMSFNCTreeViewNode* ANode);
    // Frees the node's children; the node stays.
    void ClearNodeChildren(TTMSFNCTreeViewNode* ANode);
    int TotalNodeCount() const;

    // Changes inside an update are shown once, at the last EndUpdate.
    void BeginUpdate();
    void EndUpdate();
    bool IsUpdating() const { return FUpdateCount > 0; }
    // Rebuilds the view's picture of the node tree (after changes made behind its back).
    void RebuildNodeCache();

    void ExpandNode(TTMSFNCTreeViewNode* ANode, bool ARecursive = false);
    void CollapseNode(TTMSFNCTreeViewNode* ANode, bool ARecursive = false);
    void ExpandAll();
    void CollapseAll();

    // Depth-first search over all levels.
    TTMSFNCTreeViewNode* FindNodeByDBKey(const QString& ADBKey) const;
    TTMSFNCTreeViewNode* FindNodeByTextAndColumn(const QString& AText, int AColumn, bool ACaseSensitive = true) const;
    // Depth-first list of every node.
    QList<TTMSFNCTreeViewNode*> AllNodes() const;

    // Sorts the top level (and, when recursive, every level) by a column's plain text.
    void Sort(int AColumn, bool ARecursive = true, bool ACaseSensitive = false, bool ADescending = false);
    // The same for the children of one node (the top level for nullptr).
    void SortNode(TTMSFNCTreeViewNode* ANode, int AColumn, bool ARecursive = true, bool ACaseSensitive = false,
                  bool ADescending = false);

    // Filters.
    const QList<TTMSFNCTreeViewFilterItem>& Filters() const { return FFilters; }
    // Sets (or replaces) the condition of a column and applies the filters.
    void SetColumnFilter(int AColumn, const QString& ACondition);
    void RemoveFilter(int AColumn);
    void RemoveFilters();
    bool IsFiltered() const { return !FFilters.isEmpty(); }
    // Distinct plain texts of a column over all nodes, sorted without regard to case.
    QStringList ColumnValues(int AColumn) const;
    // Runs after the user picked a value (or "(All)") in a column's filter drop-down.
    std::function<void(int AColumn)> OnFilterSelect;
    // Opens the drop-down of a column's filter under its header section; returns the popup.
    QWidget* ShowFilterDropDown(int AColumn);

    // Selection and scrolling.
    void SelectNode(TTMSFNCTreeViewNode* ANode);
    TTMSFNCTreeViewNode* SelectedNode() const;
    QList<TTMSFNCTreeViewNode*> SelectedNodes() const;
    TTMSFNCTreeViewNode* FocusedNode() const { return SelectedNode(); }
    void UnSelectAllNodes();
    void ScrollToNode(TTMSFNCTreeViewNode* ANode);
    // True when the node is on screen now.
    bool IsNodeOnScreen(TTMSFNCTreeViewNode* ANode) const;
    // The node under a point of the view's viewport.
    TTMSFNCTreeViewNode* NodeAt(const QPoint& AViewportPos) const;

    // The selected nodes as text (plain texts of the visible columns, tab-separated, one line
    // per node); ClipboardMode tcmNone copies nothing.
    QString SelectionText() const;
    void CopyToClipboard();

    // Toggles a check box as a click does (with the check events).
    void ToggleCheck(TTMSFNCTreeViewNode* ANode, int AColumn);

    TTMSFNCTreeViewClipboardMode ClipboardMode() const { return FClipboardMode; }
    void SetClipboardMode(TTMSFNCTreeViewClipboardMode A) { FClipboardMode = A; }
    TTMSFNCTreeViewSelectionArea SelectionArea() const { return FSelectionArea; }
    void SetSelectionArea(TTMSFNCTreeViewSelectionArea A);
    bool ColumnSizing() const { return FColumnSizing; }
    void SetColumnSizing(bool A);
    bool MultiSelect() const { return FMultiSelect; }
    void SetMultiSelect(bool A);
    // A column as wide as its widest shown text (and at least the view's width), with a
    // horizontal scroll bar when that is wider than the view; -1 for none (the default).
    void SetFitColumn(int AColumn);
    int FitColumn() const { return FFitColumn; }

    TTMSFNCTreeViewNodeColumnEvent OnAfterCheckNode() const { return FOnAfterCheckNode; }
    void SetOnAfterCheckNode(const TTMSFNCTreeViewNodeColumnEvent& A) { FOnAfterCheckNode = A; }
    TTMSFNCTreeViewNodeColumnEvent OnAfterUnCheckNode() const { return FOnAfterUnCheckNode; }
    void SetOnAfterUnCheckNode(const TTMSFNCTreeViewNodeColumnEvent& A) { FOnAfterUnCheckNode = A; }
    TTMSFNCTreeViewNodeEvent OnNodeMouseEnter() const { return FOnNodeMouseEnter; }
    void SetOnNodeMouseEnter(const TTMSFNCTreeViewNodeEvent& A) { FOnNodeMouseEnter = A; }
    TTMSFNCTreeViewNodeEvent OnNodeClick() const { return FOnNodeClick; }
    void SetOnNodeClick(const TTMSFNCTreeViewNodeEvent& A) { FOnNodeClick = A; }
    TTMSFNCTreeViewNodeEvent OnAfterSelectNode() const { return FOnAfterSelectNode; }
    void SetOnAfterSelectNode(const TTMSFNCTreeViewNodeEvent& A) { FOnAfterSelectNode = A; }
    TTMSFNCBeforePopupEvent OnBeforePopup() const { return FOnBeforePopup; }
    void SetOnBeforePopup(const TTMSFNCBeforePopupEvent& A) { FOnBeforePopup = A; }

    // Runs the node-mouse-enter event as the pointer entering the node does.
    void DoNodeMouseEnter(TTMSFNCTreeViewNode* ANode);
    // Runs a click on a node as the user's click does.
    void DoNodeClick(TTMSFNCTreeViewNode* ANode);

    QTreeView* View() const;
    QStringList AppearanceProperties() const override;
    void BeginSettingsLoad() override;
    void EndSettingsLoad() override;

protected:
    bool DoBeforePopup() override;
    QPoint PopupKeyPosition() const override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
    // Editing hooks for descendants: a cell the view may open an editor on, the text an editor
    // commits, and a check box the user toggles (the default sets it and runs the check events).
    virtual bool IsCellEditable(const TTMSFNCTreeViewNode* ANode, int AColumn) const;
    virtual void CellEdited(TTMSFNCTreeViewNode* ANode, int AColumn, const QString& AText);
    virtual void SetCheckedByUser(TTMSFNCTreeViewNode* ANode, int AColumn, bool AChecked);
    // Display data of a cell for roles the model does not answer itself.
    virtual QVariant CellData(const TTMSFNCTreeViewNode* ANode, int AColumn, int ARole) const;
    QModelIndex IndexOf(const TTMSFNCTreeViewNode* ANode, int AColumn = 0) const;
    static TTMSFNCTreeViewNode* NodeOfIndex(const QModelIndex& AIndex);

private:
    friend class TTMSFNCTreeViewNode;
    friend class TTMSFNCTreeViewNodes;
    friend class TTMSFNCTreeViewColumns;
    friend class TTreeViewModel;
    friend class TTreeViewHeader;

    // Node hooks.
    void NodeChanged(TTMSFNCTreeViewNode* ANode, int AColumn);
    void NodeExpandedChanged(TTMSFNCTreeViewNode* ANode);
    void NodeExtendedChanged(TTMSFNCTreeViewNode* ANode);
    void NodeDestroying(TTMSFNCTreeViewNode* ANode);
    void NodesChangedBehindBack();
    void MultiLineTextSeen();
    void ColumnsChanged();
    // Model rebuilding.
    void BeginReset();
    void EndReset();
    void RebuildShown();
    bool BuildShown(TTMSFNCTreeViewNode* ANode, bool AParentMatched);
    bool Matches(const TTMSFNCTreeViewNode* ANode) const;
    void ApplyViewState();
    void ApplyColumns();
    void ApplyFilters();
    void FitColumnWidth();
    QList<TTMSFNCTreeViewNode*>& ShownOf(TTMSFNCTreeViewNode* AParent);

    TTMSFNCTreeViewColumns* FColumns;
    TTMSFNCTreeViewNodes* FNodes;
    TTreeViewModel* FModel;
    TTreeViewHeader* FHeader;
    QList<TTMSFNCTreeViewNode*> FTopShown;
    QList<TTMSFNCTreeViewFilterItem> FFilters;
    QList<QRegularExpression> FFilterPatterns;  // compiled wildcard conditions, by filter
    int FUpdateCount = 0;
    bool FResetting = false;
    bool FClearing = false;
    bool FInternalChange = false;
    bool FSyncingExpand = false;
    bool FSelecting = false;
    QPointer<TTMSFNCTreeViewNode> FPendingSelect;
    QPointer<TTMSFNCTreeViewNode> FHoverNode;
    TTMSFNCTreeViewClipboardMode FClipboardMode = tcmFull;
    TTMSFNCTreeViewSelectionArea FSelectionArea = tsaFull;
    bool FColumnSizing = false;
    bool FMultiSelect = false;
    int FFitColumn = -1;
    TTMSFNCTreeViewNodeColumnEvent FOnAfterCheckNode, FOnAfterUnCheckNode;
    TTMSFNCTreeViewNodeEvent FOnNodeMouseEnter, FOnNodeClick, FOnAfterSelectNode;
    TTMSFNCBeforePopupEvent FOnBeforePopup;
};
