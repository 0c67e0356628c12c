#pragma once
// Reading the tool pages' trees in tests: texts of a level, and nodes by their first-column text.

#include "platform/widgets/fnctreeview.h"

#include <QStringList>

inline QStringList ChildTexts(TTMSFNCTreeViewNode* ANode, int AColumn = 0)
{
    QStringList texts;
    for (int i = 0; i < ANode->GetChildCount(); ++i)
        texts << ANode->Child(i)->Text(AColumn);
    return texts;
}

inline QStringList TopTexts(TTMSFNCTreeView* ATree)
{
    QStringList texts;
    for (int i = 0; i < ATree->Nodes()->Count(); ++i)
        texts << ATree->Nodes()->Items(i)->Text(0);
    return texts;
}

// The first child of ANode showing AText, or nullptr (also for a null ANode).
inline TTMSFNCTreeViewNode* Child(TTMSFNCTreeViewNode* ANode, const QString& AText)
{
    for (int i = 0; ANode && i < ANode->GetChildCount(); ++i)
        if (ANode->Child(i)->Text(0) == AText)
            return ANode->Child(i);
    return nullptr;
}

inline TTMSFNCTreeViewNode* Top(TTMSFNCTreeView* ATree, const QString& AText)
{
    for (int i = 0; i < ATree->Nodes()->Count(); ++i)
        if (ATree->Nodes()->Items(i)->Text(0) == AText)
            return ATree->Nodes()->Items(i);
    return nullptr;
}
