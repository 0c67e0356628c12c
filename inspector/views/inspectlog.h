#pragma once
// The session view: every step of the support session as one line of rich text, new steps
// picked up every 500 ms while the view is in front, and a detail per step; for a property
// change, the step detail with the before and after screenshots of each captured screen and
// the outlines of a stored difference analysis.

#include "inspector/views/logtools.h"
#include "inspector/core/cvtypes.h"
#include "inspector/session/session.h"
#include "platform/ui/extctrls.h"
#include "platform/widgets/fncbars.h"
#include "platform/widgets/fnctableview.h"
#include "platform/widgets/fnctreeview.h"

class QRectF;
class TZKSScreenDiffInfo;
class TZKSSession;
class TZKSSessionScreenDiff;
class TZKSSessionStepBase;
class TZKSSessionStepInfoTree;
class TZKSSessionStepInspector;
class TZKStepDiffAnalysis;

// The detail of a property change: the change as text, the captured screens in a drop-down
// list and the before and after screenshots of the chosen screen side by side.
class TZKCVInspectStepDetail : public TZKLayout {
    Q_OBJECT
public:
    // Owned by AOwner, placed in APageContainer; hidden until shown as a detail.
    TZKCVInspectStepDetail(TControl* APageContainer, TComponent* AOwner);
    ~TZKCVInspectStepDetail() override;

    void AssignSession(TZKSSession* ASession);
    void LoadDetail(TZKSSessionStepInspector* AInspectorStep);

    // The list's item-selected handler.
    Q_INVOKABLE void ShowScreen(TObject* Sender, int AIndex);
    void ShowScreen(int AIndex) { ShowScreen(nullptr, AIndex); }
    Q_INVOKABLE void BeforeDrawDiffsChanged(TObject* Sender, bool AChecked);
    Q_INVOKABLE void AfterDrawDiffsChanged(TObject* Sender, bool AChecked);

    TTMSFNCHTMLText* DetailText() const { return FDetailText.data(); }
    TTMSFNCHTMLText* LeftText() const { return FLeftText.data(); }
    TTMSFNCHTMLText* RightText() const { return FRightText.data(); }
    TTMSFNCComboBox* ScreensList() const { return FCBScreens.data(); }
    TTMSFNCImage* ImageBefore() const { return FImageBefore.data(); }
    TTMSFNCImage* ImageAfter() const { return FImageAfter.data(); }
    TTMSFNCCheckBox* BeforeDrawDiffs() const { return FImageBeforeDrawDiffs.data(); }
    TTMSFNCCheckBox* AfterDrawDiffs() const { return FImageAfterDrawDiffs.data(); }
    TTMSFNCEdit* BeforeNoiseLevel() const { return FImageBeforeNoiseLevel.data(); }
    TTMSFNCEdit* AfterNoiseLevel() const { return FImageAfterNoiseLevel.data(); }
    TZKLayout* LeftDetail() const { return FlytLeftDetail.data(); }
    TZKLayout* DetailClient() const { return FlytDetailClient.data(); }
    bool DiffAnalyzed() const { return FDiffAnalyzed; }
    TPopupMenu* ImagePopMenu() const { return FImagePopMenu.data(); }
    TTMSFNCImage* ActiveImage() const { return FActiveImage.data(); }

private:
    void InitDetailUI();
    void SetDiffMode(bool AOn);
    void ShowDiffControls(bool AShow);
    void DrawDiffRect(TTMSFNCImage* AImage, const QRectF& ARect);
    // Draws the analysis rectangles larger than the side's noise level on one image.
    void DrawDiffs(const TZKSScreenDiffInfo* AInfo, TTMSFNCCheckBox* ABox, TTMSFNCEdit* ANoise, TTMSFNCImage* AImage);
    // The shown step's diff at AIndex, nullptr when there is none.
    TZKSSessionScreenDiff* ScreenDiffAt(int AIndex) const;
    // The analysis entry of the screen, nullptr when none.
    TZKSScreenDiffInfo* AnalysisOf(const TZKSSessionScreenDiff* ADiff) const;
    void SideDrawDiffsChanged(bool AChecked, bool AAfter);
    void ImagePopup(TPopupMenu* AMenu);
    void CopyActiveImage();
    TPopupMenu* CreateImagePopup();

    TControl* FPageContainer;
    TComponent* FOwner;
    QPointer<TTMSFNCHTMLText> FDetailText;
    QPointer<TTMSFNCHTMLText> FLeftText;
    QPointer<TTMSFNCHTMLText> FRightText;
    QPointer<TTMSFNCImage> FImageBefore;
    QPointer<TTMSFNCImage> FImageAfter;
    QPointer<TTMSFNCImage> FActiveImage;
    QPointer<TTMSFNCSplitter> FDetailSplit;
    QPointer<TTMSFNCComboBox> FCBScreens;
    QPointer<TZKSSessionStepInspector> FInspectorStep;
    QPointer<TZKSSession> FSession;
    QPointer<TPopupMenu> FImagePopMenu;
    TZKStepDiffAnalysis* FDiffAnalysis = nullptr;
    bool FDiffAnalyzed = false;
    QPointer<TZKLayout> FlytDetailClient;
    QPointer<TZKLayout> FlytLeftDetail;
    QPointer<TZKLayout> FlytRightDetail;
    QPointer<TTMSFNCCheckBox> FImageBeforeDrawDiffs;
    QPointer<TTMSFNCCheckBox> FImageAfterDrawDiffs;
    QPointer<TTMSFNCEdit> FImageBeforeNoiseLevel;
    QPointer<TTMSFNCEdit> FImageAfterNoiseLevel;
};

class TZKCVInspectLog final : public TZKCVLogToolBase {
    Q_OBJECT
public:
    TZKCVInspectLog(TControl* APageContainer, TComponent* AOwner);
    ~TZKCVInspectLog() override;

    void InitLogUI() override;
    void AssignSession(TZKSSession* ASession);
    // Lists new steps every 500 ms from now on (when a session is assigned).
    void Activate() override;
    void DeActivate() override;
    Q_INVOKABLE void ClearLog(TObject* Sender) override;
    // Selects and scrolls to the user-made step whose message is the text.
    void GoToItem(const QString& ABookmarkText);

    // The timer's handler: lists the steps beyond those listed so far.
    void RefreshSteps();

    Q_INVOKABLE void BeforeShowDetail(TObject* Sender, TTMSFNCTableViewItem* AItem, TControl* ADetailControl, bool* AAllow);
    Q_INVOKABLE void BeforeHideDetail(TObject* Sender, TTMSFNCTableViewItem* AItem, TControl* ADetailControl, bool* AAllow);

    // A live inspector's revert of one property-change step: the step list's pop-up menu then
    // offers "Revert this change" on such a step.
    void SetRevertStep(std::function<void(TZKSSessionStepInspector*)> ARevert);
    TPopupMenu* StepPopMenu() const { return FStepPopMenu.data(); }
    // The property-change step selected in the list, nullptr when none.
    TZKSSessionStepInspector* SelectedInspectorStep() const;

    TTMSFNCTableView* TableView() const { return FTableView.data(); }
    TTMSFNCHTMLText* TextDetail() const { return FTextDetail.data(); }
    TTMSFNCMemo* DetailMemo() const { return FDetailMemo.data(); }
    TTMSFNCTreeView* DetailTree() const { return FDetailTree.data(); }
    TTMSFNCImage* DetailImage() const { return FDetailImage.data(); }
    TZKCVInspectStepDetail* InspectDetail() const { return FInspectDetail.data(); }
    TTimer* Timer() const { return FTimer.data(); }
    int LastStep() const { return FLastStep; }
    TZKSSession* Session() const { return FSession.data(); }

private:
    void AddStepItem(TZKSSessionStepBase* AStep);
    bool LoadInfoTree(TZKSSessionStepInfoTree* AStep);
    int FindUserStep(const QString& ABookmarkText) const;
    void CopyImage();

    QPointer<TTMSFNCTreeView> FDetailTree;
    int FLastStep = 0;
    QPointer<TZKSSession> FSession;
    QPointer<TTimer> FTimer;
    QPointer<TTMSFNCTableView> FTableView;
    QPointer<TTMSFNCHTMLText> FTextDetail;
    QPointer<TTMSFNCMemo> FDetailMemo;
    QPointer<TTMSFNCImage> FDetailImage;
    QPointer<TZKCVInspectStepDetail> FInspectDetail;
    QPointer<TPopupMenu> FStepPopMenu;
    std::function<void(TZKSSessionStepInspector*)> FRevertStep;
};
