/*
 * Event handlers for widget tests, bound by name like a form's handlers. Each handler appends one
 * line to Log. Where the event passes an allow or can-close flag, the handler sets it from Allow
 * or VetoPage. UncheckInHandler and FreeNodeInHandler make the check and enter handlers change or
 * free the node while its own event is still running.
 */
#pragma once
// Handlers for the kit's events, bound by name as forms bind theirs.

#include "platform/widgets/fncpagecontrol.h"
#include "platform/widgets/fnctableview.h"
#include "platform/widgets/fnctreeview.h"

#include <QStringList>

class TWidgetEvents : public TComponent {
    Q_OBJECT
public:
    explicit TWidgetEvents(TComponent* AOwner = nullptr) : TComponent(AOwner) {}

    QStringList Log;
    bool Allow = true;
    // With -1 no page is refused; any other value makes BeforeClose refuse that one page index and
    // allow every other.
    int VetoPage = -1;
    bool UncheckInHandler = false;
    bool FreeNodeInHandler = false;

    Q_INVOKABLE void AfterCheck(TObject*, TTMSFNCTreeViewNode* ANode, int AColumn)
    {
        // The node's first-column text and the column go into the line, e.g. "check Root 1" for
        // node "Root" checked in column 1.
        Log << QStringLiteral("check %1 %2").arg(ANode->Text(0)).arg(AColumn);
        if (UncheckInHandler)
            ANode->SetChecked(AColumn, false);
    }
    Q_INVOKABLE void AfterUnCheck(TObject*, TTMSFNCTreeViewNode* ANode, int AColumn)
    {
        Log << QStringLiteral("uncheck %1 %2").arg(ANode->Text(0)).arg(AColumn);
    }
    Q_INVOKABLE void NodeEnter(TObject*, TTMSFNCTreeViewNode* ANode)
    {
        Log << QStringLiteral("enter %1").arg(ANode->Text(0));
        if (FreeNodeInHandler)
            ANode->Free();
    }
    // The handler writes Allow through the pointer, so setting Allow to false makes the popup be
    // refused.
    Q_INVOKABLE void BeforePopup(TObject*, bool* AAllow)
    {
        Log << QStringLiteral("popup");
        *AAllow = Allow;
    }
    Q_INVOKABLE void BeforeClose(TObject*, int APageIndex, bool* ACanClose)
    {
        Log << QStringLiteral("before close %1").arg(APageIndex);
        *ACanClose = APageIndex != VetoPage;
    }
    Q_INVOKABLE void Closed(TObject*, int APageIndex) { Log << QStringLiteral("closed %1").arg(APageIndex); }
    Q_INVOKABLE void Changed(TObject*, int APrevious, int ACurrent)
    {
        Log << QStringLiteral("change %1 %2").arg(APrevious).arg(ACurrent);
    }
    Q_INVOKABLE void BeforeShow(TObject*, TTMSFNCTableViewItem* AItem, TControl*, bool* AAllow)
    {
        Log << QStringLiteral("show %1").arg(AItem->Text());
        *AAllow = Allow;
    }
    // BeforeHide only logs and leaves the flag it gets as it was.
    Q_INVOKABLE void BeforeHide(TObject*, TTMSFNCTableViewItem* AItem, TControl*, bool*)
    {
        Log << QStringLiteral("hide %1").arg(AItem->Text());
    }
};

class TTestClickTarget : public TComponent {
    Q_OBJECT
public:
    explicit TTestClickTarget(TComponent* AOwner) : TComponent(AOwner) {}
    // Counts each call, so a test can compare Clicks with the clicks it made.
    Q_INVOKABLE void Clicked(TObject*) { ++Clicks; }
    int Clicks = 0;
};
