#pragma once
// "Changes": every property the inspector changed in the session, one row a property (component
// path, property, first value, last value, reverted or not), with "Copy" to put the list on the
// clipboard as text and as JSON.

#include "inspector/session/changelist.h"
#include "inspector/views/logtools.h"

class TTMSFNCButton;
class TTMSFNCTreeView;
class TZKLayout;
class TZKSSession;

class TZKCVChangesLog final : public TZKCVLogToolBase {
    Q_OBJECT
public:
    TZKCVChangesLog(TControl* APageContainer, TComponent* AOwner);

    void InitLogUI() override;
    void AssignSession(TZKSSession* ASession);
    // Lists the changes again each time the page comes into view.
    void Activate() override { Refresh(); }
    void DeActivate() override {}
    Q_INVOKABLE void ClearLog(TObject* Sender) override;
    void Refresh();
    // Text on the clipboard, JSON beside it ("application/json").
    void CopyToClipboard();

    QList<TZKSPropertyChange> Changes() const { return FChanges; }
    TTMSFNCTreeView* Tree() const { return FTree.data(); }
    TTMSFNCButton* CopyButton() const { return FbtnCopy.data(); }

private:
    QPointer<TZKSSession> FSession;
    QPointer<TZKLayout> FlytMenu;
    QPointer<TTMSFNCButton> FbtnCopy;
    QPointer<TTMSFNCTreeView> FTree;
    QList<TZKSPropertyChange> FChanges;
};
