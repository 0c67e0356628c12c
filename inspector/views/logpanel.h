#pragma once
// The area of the inspector window that shows, on demand, the session log and the toolkit's
// debug log on two pages, with a "Clear" button for the page in front.

#include "inspector/core/cvtypes.h"
#include "inspector/views/changeslog.h"
#include "inspector/views/inspectlog.h"
#include "inspector/views/logtools.h"
#include "platform/widgets/fncbars.h"
#include "platform/widgets/fncpagecontrol.h"

class TZKCVLogPanel : public TZKCVDisplayBase {
    Q_OBJECT
public:
    // Builds the panel in ALayout with controls owned by AOwner; hidden, "Session" in front.
    TZKCVLogPanel(TZKLayout* ALayout, TComponent* AOwner);
    ~TZKCVLogPanel() override;

    // The click handler of the window's "Show Session" button (the sender, whose text it sets).
    Q_INVOKABLE void LogPanelShow(TObject* Sender);
    void RepositorySet(TZKSRepository* AValue) override;
    bool Visible() const { return FpnlLog && FpnlLog->Visible(); }

    Q_INVOKABLE void LogPageChanged(TObject* Sender, int APreviousPageIndex, int ACurrentPageIndex);

    TTMSFNCPageControl* PageControl() const { return FPageControl.data(); }
    TTMSFNCButton* ClearButton() const { return FbtnClear.data(); }
    // Adds a button left of the others in the panel's menu row.
    TTMSFNCButton* AddMenuButton(const QString& AText, std::function<void()> AOnClick);
    TZKLayout* PanelLayout() const { return FpnlLog.data(); }
    // The tool of the page at AIndex, nullptr when none.
    TZKCVLogToolBase* PageTool(int AIndex) const;
    TZKCVInspectLog* InspectLog() const;
    TZKCVDebugLog* DebugLog() const;
    // "Changes": the properties the inspector changed in the session.
    TZKCVChangesLog* ChangesLog() const;

private:
    void SetClearHandler(TZKCVLogToolBase* ATool);
    void AddToolPage(const QString& ACaption, bool AInspectLog);

    QPointer<TZKLayout> FpnlLog;
    // Between the tree and tabs above and the shown panel; drags the panel's height.
    QPointer<TTMSFNCSplitter> FSplit;
    QPointer<TZKLayout> FlytLogMenu;
    QPointer<TTMSFNCButton> FbtnClear;
    QPointer<TTMSFNCPageControl> FPageControl;
    TObjectList FTools;
};
