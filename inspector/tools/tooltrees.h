#pragma once
// Rows of the two-column trees (text, value) the inspectors fill.

#include "platform/widgets/fnctreeview.h"

#include <QTreeView>

// A tree owned by AOwner that fills AParent, with no columns and no rows yet; AName is what
// screen readers call it.
inline TTMSFNCTreeView* NewToolTree(TComponent* AOwner, TFmxObject* AParent, const QString& AName = QString())
{
    auto* tv = new TTMSFNCTreeView(AOwner);
    if (!AName.isEmpty() && tv->View())
        tv->View()->setAccessibleName(AName);
    tv->SetParent(AParent);
    tv->SetAlign(TAlignLayout::Client);
    tv->ClearColumns();
    tv->ClearNodes();
    return tv;
}

// A column with its caption; AWidth when positive, else the tree's default width.
inline TTMSFNCTreeViewColumn* ToolTreeColumn(TTMSFNCTreeView* ATree, const QString& AText, float AWidth = 0)
{
    TTMSFNCTreeViewColumn* c = ATree->Columns()->Add();
    c->SetText(AText);
    if (AWidth > 0)
        c->SetWidth(AWidth);
    return c;
}

// A row under AParent (top level for nullptr): AText in the first column, AValue in the second
// unless it is null.
inline TTMSFNCTreeViewNode* ToolTreeRow(TTMSFNCTreeView* ATree, TTMSFNCTreeViewNode* AParent, const QString& AText,
                                        const QString& AValue = QString())
{
    TTMSFNCTreeViewNode* n = ATree->AddNode(AParent);
    n->SetText(0, AText);
    if (!AValue.isNull())
        n->SetText(1, AValue);
    return n;
}

// A header row: one text across the row.
inline TTMSFNCTreeViewNode* ToolTreeHeader(TTMSFNCTreeView* ATree, TTMSFNCTreeViewNode* AParent, const QString& AText)
{
    TTMSFNCTreeViewNode* n = ToolTreeRow(ATree, AParent, AText);
    n->SetExtended(true);
    return n;
}

// Holds a tree in its update for a scope: a load that raises does not leave it frozen.
class TToolTreeUpdate {
public:
    explicit TToolTreeUpdate(TTMSFNCTreeView* ATree) : FTree(ATree) { FTree->BeginUpdate(); }
    ~TToolTreeUpdate() { FTree->EndUpdate(); }
    TToolTreeUpdate(const TToolTreeUpdate&) = delete;
    TToolTreeUpdate& operator=(const TToolTreeUpdate&) = delete;

private:
    TTMSFNCTreeView* FTree;
};
