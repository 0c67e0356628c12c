/*
 * Shows a support session's steps in a table view that grows while the page is active: a 500 ms
 * timer appends the steps added since the last look, and each row gets a detail control chosen by
 * the step's class. A property-change step opens TZKCVInspectStepDetail. It loads the step's
 * stored difference analysis, fills a list with the captured screens and shows the chosen screen's
 * before and after pictures side by side. Where the analysis gives that screen a Score other than
 * 1, both sides switch to diff mode and its rectangles are outlined, except those no larger in
 * area than the side's noise level. Handlers held by timers and menus go through QPointer guards,
 * so a callback that arrives after its view is gone does nothing.
 */
#include "inspector/views/inspectlog.h"

#include "inspector/session/session.h"
#include "platform/ui/extctrls.h"
#include "platform/widgets/fncbars.h"
#include "platform/widgets/fncstdctrls.h"
#include "platform/widgets/fnctableview.h"
#include "platform/widgets/fnctreeview.h"
#include "platform/widgets/fncutils.h"

#include <QBuffer>
#include <QListView>
#include <QTreeView>
#include <QRectF>

REGISTER_CLASS(TZKCVInspectStepDetail, "FMX.ZK.CV.InspectLog");
REGISTER_CLASS(TZKCVInspectLog, "FMX.ZK.CV.InspectLog");

namespace {

constexpr unsigned int kDiffColor = 0xFFFF0000;       // red outlines
constexpr unsigned int kPeach = 0xFFFFDAB9;           // screens differ
constexpr unsigned int kLightGreen = 0xFF90EE90;      // screens the same
constexpr float kDiffFillOpacity = 80;
constexpr unsigned int kScreenshotSurround = 0xFF9A9A9A;
// A log step whose text is shorter than this many characters opens no detail, since the detail
// would show only the row's own text.
constexpr int kLongLogText = 100;

// Puts a picture into an image control through a local TBitmap. A null picture empties the control
// and a null control does nothing, so callers may pass a failed session lookup straight in.
void ShowBitmap(TTMSFNCImage* AImage, const QImage* ABitmap)
{
    if (!AImage)
        return;
    if (!ABitmap) {
        AImage->SetBitmap(nullptr);
        return;
    }
    const TBitmap copy(*ABitmap);
    AImage->SetBitmap(&copy);
}

}  // namespace

// ---------------------------------------------------------------- step detail

TZKCVInspectStepDetail::TZKCVInspectStepDetail(TControl* APageContainer, TComponent* AOwner)
    : TZKLayout(AOwner), FPageContainer(APageContainer), FOwner(AOwner)
{
    // Parented to the page container at once; the table view places it as a row's detail later.
    SetParent(APageContainer);
    InitDetailUI();
}

TZKCVInspectStepDetail::~TZKCVInspectStepDetail() = default;

// Builds a top strip, with the change text on the left and the screen list on the right, over a
// client area split into a before side, a splitter and an after side; the diff controls and the
// whole detail start hidden.
void TZKCVInspectStepDetail::InitDetailUI()
{
    auto* top = new TZKLayout(FOwner);
    top->SetParent(this);
    top->SetAlignment(caTop);
    top->SetHeight(32);

    FDetailText = new TTMSFNCHTMLText(FOwner);
    FDetailText->SetParent(top);
    FDetailText->SetAlign(TAlignLayout::Client);
    FDetailText->Margins()->SetLeft(4);

    FCBScreens = new TTMSFNCComboBox(FOwner);
    FCBScreens->SetParent(top);
    FCBScreens->SetAlign(TAlignLayout::Right);
    FCBScreens->SetWidth(200);
    FCBScreens->Margins()->SetTop(4);
    FCBScreens->Margins()->SetBottom(4);
    FCBScreens->Margins()->SetRight(4);
    FCBScreens->SetStyle(TTMSFNCComboBox::csDropDownList);
    FCBScreens->SetOnItemSelected(MakeMethod(this, "ShowScreen"));
    FCBScreens->Widget()->setAccessibleName(QStringLiteral("Screens"));

    FlytDetailClient = new TZKLayout(FOwner);
    FlytDetailClient->SetParent(this);
    FlytDetailClient->SetAlignment(caClient);

    // Builds one side: a caption strip with the diffs check box and the noise edit docked at its
    // left, and a picture that fills the rest of the side, centred, top-aligned and fitted. The
    // noise edit starts at 8, the area a rectangle must exceed to be outlined.
    auto makeSide = [this](TZKLayout* ASide, const QString& ACaption, QPointer<TTMSFNCHTMLText>& AText,
                           QPointer<TTMSFNCCheckBox>& ABox, const char* AHandler, QPointer<TTMSFNCEdit>& ANoise,
                           QPointer<TTMSFNCImage>& AImage) {
        AText = new TTMSFNCHTMLText(FOwner);
        AText->SetParent(ASide);
        AText->SetAlign(TAlignLayout::Top);
        AText->SetText(ACaption);
        AText->SetHeight(32);
        // Centred over the picture, which is centred in its side (at the side's far edge the
        // caption stood away from a narrow picture).
        AText->SetHorizontalTextAlign(TTMSFNCHTMLText::gtaCenter);
        AText->Margins()->SetRight(4);

        ABox = new TTMSFNCCheckBox(FOwner);
        ABox->SetParent(AText.data());
        ABox->SetAlign(TAlignLayout::Left);
        ABox->SetText(QStringLiteral("Diffs?"));
        ABox->SetWidth(60);
        ABox->SetOnCheckChanged(MakeMethod(this, AHandler));

        ANoise = new TTMSFNCEdit(FOwner);
        ANoise->SetParent(AText.data());
        ANoise->SetAlign(TAlignLayout::Left);
        ANoise->SetText(QStringLiteral("8"));
        ANoise->SetEditType(TTMSFNCEdit::etNumeric);
        ANoise->SetWidth(32);
        ANoise->Margins()->SetTop(4);
        ANoise->Margins()->SetBottom(4);
        ANoise->Widget()->setAccessibleName(ACaption.trimmed() + QStringLiteral(" noise level"));

        AImage = new TTMSFNCImage(FOwner);
        AImage->SetParent(ASide);
        AImage->SetAlign(TAlignLayout::Client);
        AImage->SetCenter(true);
        AImage->SetTopAligned(true);
        AImage->SetFit(true);
        // The accessible name keeps the caption up to its first space: in "Before Image " that
        // space is at index 6, giving "Before" and so "Before image".
        AImage->Widget()->setAccessibleName(ACaption.trimmed().left(ACaption.indexOf(u' ')) + QStringLiteral(" image"));
    };

    FlytLeftDetail = new TZKLayout(FOwner);
    FlytLeftDetail->SetParent(FlytDetailClient.data());
    FlytLeftDetail->SetAlignment(caLeft);
    FlytLeftDetail->SetWidth(300);
    makeSide(FlytLeftDetail, QStringLiteral("Before Image "), FLeftText, FImageBeforeDrawDiffs, "BeforeDrawDiffsChanged",
             FImageBeforeNoiseLevel, FImageBefore);
    // Only the before side's menu is kept in FImagePopMenu; the after side gets a menu of its own
    // below, and each menu records which picture it was opened over.
    FImagePopMenu = CreateImagePopup();
    FImageBefore->SetPopupMenu(FImagePopMenu.data());

    FDetailSplit = new TTMSFNCSplitter(FOwner);
    FDetailSplit->SetParent(FlytDetailClient.data());
    FDetailSplit->SetAlign(TAlignLayout::Left);
    FDetailSplit->SetWidth(6);

    FlytRightDetail = new TZKLayout(FOwner);
    FlytRightDetail->SetParent(FlytDetailClient.data());
    FlytRightDetail->SetAlignment(caClient);
    makeSide(FlytRightDetail, QStringLiteral("After Image "), FRightText, FImageAfterDrawDiffs, "AfterDrawDiffsChanged",
             FImageAfterNoiseLevel, FImageAfter);

    // The check boxes and noise edits stay hidden until a screen whose analysis shows differences
    // is displayed.
    ShowDiffControls(false);
    FImageAfter->SetPopupMenu(CreateImagePopup());
    SetVisible(false);
}

TPopupMenu* TZKCVInspectStepDetail::CreateImagePopup()
{
    // The handlers hold a QPointer to the detail, so a menu that outlives it calls nothing; the
    // menu itself is owned by FOwner.
    auto* menu = new TZKPopupMenu(FOwner);
    QPointer<TZKCVInspectStepDetail> self(this);
    menu->OnPopup = [self, menu] {
        if (self)
            self->ImagePopup(menu);
    };
    menu->AddMenuItem(QStringLiteral("Copy to Clipboard"), [self] {
        if (self)
            self->CopyActiveImage();
    });
    return menu;
}

void TZKCVInspectStepDetail::ImagePopup(TPopupMenu* AMenu)
{
    // Remembers the image the menu opened over, so that the later Copy to Clipboard takes that
    // picture and not the other side's.
    if (auto* image = qobject_cast<TTMSFNCImage*>(AMenu->PopupComponent()))
        FActiveImage = image;
}

void TZKCVInspectStepDetail::CopyActiveImage()
{
    // Nothing is copied until a menu has once been opened over an image.
    if (FActiveImage)
        TTMSFNCUtils::SetClipboardImage(FActiveImage->Bitmap()->Image());
}

void TZKCVInspectStepDetail::AssignSession(TZKSSession* ASession)
{
    // The stored analysis belongs to a step of the old session, so it is dropped until the next
    // LoadDetail.
    FSession = ASession;
    FDiffAnalysis = nullptr;
    FDiffAnalyzed = false;
}

void TZKCVInspectStepDetail::LoadDetail(TZKSSessionStepInspector* AInspectorStep)
{
    // The analysis state is reset before the null check, so a null step leaves nothing from the
    // previous one. The analysis is looked up by the step's GUID, and FDiffAnalyzed is true only
    // when the session reports one.
    FInspectorStep = AInspectorStep;
    FDiffAnalysis = nullptr;
    FDiffAnalyzed = false;
    if (!AInspectorStep)
        return;
    if (FSession)
        FDiffAnalyzed = FSession->StepDiffAnalysis(AInspectorStep->IDGUID(), FDiffAnalysis);
    FDetailText->SetText(AInspectorStep->DispPropertyName() + QStringLiteral(" :: ") +
                         AInspectorStep->DispPropertyPreviousValue() + QStringLiteral(" --> ") +
                         AInspectorStep->DispPropertyValue());

    // Fills the list in one update. The first screen that is the component's own gets the
    // not-visible note and its index kept in own; any later such screen is listed plainly, because
    // own is then no longer negative.
    TStrings* items = FCBScreens->Items();
    items->BeginUpdate();
    items->Clear();
    const int count = AInspectorStep->ScreenDiffs()->Count();
    int own = -1;
    for (int i = 0; i < count; ++i) {
        const QString name = AInspectorStep->ScreenDiff(i)->ScreenName();
        if (AInspectorStep->IsComponentScreen(AInspectorStep->ScreenDiff(i)) && own < 0) {
            own = i;
            items->Add(name + TZKSSessionStepInspector::NotVisibleNote());
        } else {
            items->Add(name);
        }
    }
    items->EndUpdate();
    if (own >= 0)
        FDetailText->SetText(FDetailText->Text() + QStringLiteral("<BR><B>The component was not visible on its form</B>"));

    // The component's own picture when there is one, else the screen the component is on: the
    // last name the component's path begins with.
    int chosen = 0;
    // With items "Main", "Other" and "Main.Panel" and a path starting "Main.Panel", indexes 0 and
    // 2 both match and 2 is kept. When own is set it overrides this. With no items, chosen stays
    // 0, which ShowScreen treats as no screen.
    const QString path = AInspectorStep->CompDisplayPath();
    for (int j = 0; j < items->Count(); ++j)
        if (path.startsWith(items->Strings(j)))
            chosen = j;
    if (own >= 0)
        chosen = own;
    FCBScreens->SetItemIndex(chosen);
    ShowScreen(chosen);
}

TZKSSessionScreenDiff* TZKCVInspectStepDetail::ScreenDiffAt(int AIndex) const
{
    // Also rejects -1, the list's index when nothing is selected.
    if (!FInspectorStep || AIndex < 0 || AIndex >= FInspectorStep->ScreenDiffs()->Count())
        return nullptr;
    return FInspectorStep->ScreenDiff(AIndex);
}

TZKSScreenDiffInfo* TZKCVInspectStepDetail::AnalysisOf(const TZKSSessionScreenDiff* ADiff) const
{
    TZKSScreenDiffInfo* info = nullptr;
    // Only an analysis that LoadDetail found, with its session still present, is read; the entry
    // is looked up by screen name.
    if (!ADiff || !FDiffAnalyzed || !FDiffAnalysis || !FSession)
        return nullptr;
    return FDiffAnalysis->ScreenDiffInfo(ADiff->ScreenName(), info) ? info : nullptr;
}

void TZKCVInspectStepDetail::ShowScreen(TObject*, int AIndex)
{
    // Both pictures are reloaded from the session by GUID first, which also drops outlines drawn
    // for the previous screen. A screen without an analysis entry keeps whatever diff mode was
    // last set.
    TZKSSessionScreenDiff* diff = ScreenDiffAt(AIndex);
    if (!diff || !FSession) {
        // A change captured without screens: nothing to compare.
        ShowBitmap(FImageBefore, nullptr);
        ShowBitmap(FImageAfter, nullptr);
        return;
    }
    ShowBitmap(FImageBefore, FSession->BitmapByGuid(diff->BeforeGuid()));
    ShowBitmap(FImageAfter, FSession->BitmapByGuid(diff->AfterGuid()));
    TZKSScreenDiffInfo* info = AnalysisOf(diff);
    if (!info)
        return;
    // A Score of exactly 1 is shown as the same screen, in light green with a narrow before side;
    // any other Score turns diff mode on and outlines both sides.
    if (info->Score != 1) {
        SetDiffMode(true);
        DrawDiffs(info, FImageBeforeDrawDiffs, FImageBeforeNoiseLevel, FImageBefore);
        DrawDiffs(info, FImageAfterDrawDiffs, FImageAfterNoiseLevel, FImageAfter);
    } else {
        SetDiffMode(false);
    }
}

void TZKCVInspectStepDetail::DrawDiffs(const TZKSScreenDiffInfo* AInfo, TTMSFNCCheckBox* ABox, TTMSFNCEdit* ANoise,
                                       TTMSFNCImage* AImage)
{
    // An entry without rectangles outlines nothing.
    if (!AInfo->Diffs || !ABox || !ABox->Checked())
        return;
    // Only rectangles whose area exceeds the noise value are drawn. With the default 8, a 3 by 2
    // rectangle (area 6) is skipped and a 4 by 3 one (area 12) is outlined.
    const int noise = ANoise->IntValue();
    for (const QRectF& r : *AInfo->Diffs)
        if (r.width() * r.height() > noise)
            DrawDiffRect(AImage, r);
}

void TZKCVInspectStepDetail::SetDiffMode(bool AOn)
{
    // Both pictures get the differ or same colour at kDiffFillOpacity before the before side is
    // resized.
    for (TTMSFNCImage* image : {FImageBefore.data(), FImageAfter.data()}) {
        image->SetFillColor(AOn ? kPeach : kLightGreen);
        image->SetFillOpacity(kDiffFillOpacity);
    }
    if (AOn) {
        // Splits the client evenly after taking off 10: a client 810 wide gives a before side of
        // (810 - 10) / 2 = 400. Both boxes are checked, so outlines show by default.
        FlytLeftDetail->SetWidth(static_cast<int>((FlytDetailClient->Width() - 10) / 2));
        FImageBeforeDrawDiffs->SetChecked(true);
        FImageAfterDrawDiffs->SetChecked(true);
    } else {
        // Without differences the before side shrinks to 125, leaving most of the room to the
        // after picture.
        FlytLeftDetail->SetWidth(125);
    }
    ShowDiffControls(AOn);
}

void TZKCVInspectStepDetail::ShowDiffControls(bool AShow)
{
    FImageBeforeNoiseLevel->SetVisible(AShow);
    FImageAfterDrawDiffs->SetVisible(AShow);
    FImageBeforeDrawDiffs->SetVisible(AShow);
    FImageAfterNoiseLevel->SetVisible(AShow);
}

void TZKCVInspectStepDetail::DrawDiffRect(TTMSFNCImage* AImage, const QRectF& ARect)
{
    // Each rectangle opens and closes its own scene on the shown bitmap; if the scene cannot
    // begin, that rectangle is skipped without a message.
    TTMSFNCBitmap* bitmap = AImage->Bitmap();
    if (!bitmap->BeginScene())
        return;
    bitmap->SetStrokeColor(kDiffColor);
    bitmap->DrawRect(ARect);
    bitmap->EndScene();
}

void TZKCVInspectStepDetail::BeforeDrawDiffsChanged(TObject*, bool AChecked)
{
    SideDrawDiffsChanged(AChecked, false);
}

void TZKCVInspectStepDetail::AfterDrawDiffsChanged(TObject*, bool AChecked)
{
    SideDrawDiffsChanged(AChecked, true);
}

void TZKCVInspectStepDetail::SideDrawDiffsChanged(bool AChecked, bool AAfter)
{
    // Works on the screen currently chosen in the list and redraws only the side whose box
    // changed.
    TZKSSessionScreenDiff* diff = ScreenDiffAt(FCBScreens->ItemIndex());
    if (!diff || !FSession)
        return;
    TTMSFNCImage* image = AAfter ? FImageAfter.data() : FImageBefore.data();
    // A clean copy first: unchecking removes the outlines.
    ShowBitmap(image, FSession->BitmapByGuid(AAfter ? diff->AfterGuid() : diff->BeforeGuid()));
    if (!AChecked)
        return;
    TZKSScreenDiffInfo* info = AnalysisOf(diff);
    if (!info)
        return;
    if (info->Score != 1) {
        SetDiffMode(true);
        DrawDiffs(info, AAfter ? FImageAfterDrawDiffs.data() : FImageBeforeDrawDiffs.data(),
                  AAfter ? FImageAfterNoiseLevel.data() : FImageBeforeNoiseLevel.data(), image);
    } else {
        SetDiffMode(false);
    }
}

// ---------------------------------------------------------------- inspect log

TZKCVInspectLog::TZKCVInspectLog(TControl* APageContainer, TComponent* AOwner) : TZKCVLogToolBase(APageContainer, AOwner)
{
    InitLogUI();
    // FLastStep starts at 0, so the first refresh lists the session's steps from its first one.
    FLastStep = 0;
}

TZKCVInspectLog::~TZKCVInspectLog()
{
    // The timer belongs to the page's owner and may outlive the view: it must not call back.
    if (FTimer) {
        FTimer->SetEnabled(false);
        FTimer->SetOnTimerFunc(nullptr);
    }
    if (FInspectDetail)
        FInspectDetail->Free();
}

void TZKCVInspectLog::InitLogUI()
{
    // The table view fills the page. The text, memo, tree, image and step detail are parented to
    // it and hidden, and the table view shows whichever one an item names as its detail control.
    TComponent* owner = FOwner.data();
    FTableView = new TTMSFNCTableView(owner);
    FTableView->SetParent(FPageContainer.data());
    FTableView->SetAlign(TAlignLayout::Client);
    FTableView->SetHeaderText(QStringLiteral("Session"));
    FTableView->SetFilterButtonVisible(true);
    FTableView->SetVerticalScrollBarVisible(true);
    FTableView->SetAnimationFactor(1);
    FTableView->List()->setAccessibleName(QStringLiteral("Session steps"));

    FTextDetail = new TTMSFNCHTMLText(owner);
    FTextDetail->SetParent(FTableView.data());
    FTextDetail->SetVerticalTextAlign(TTMSFNCHTMLText::gtaLeading);
    FTextDetail->Margins()->SetLeft(8);
    FTextDetail->Margins()->SetTop(8);
    FTextDetail->Margins()->SetRight(8);
    FTextDetail->SetVisible(false);
    FDetailMemo = new TTMSFNCMemo(owner);
    FDetailMemo->SetParent(FTableView.data());
    FDetailMemo->SetReadOnly(true);
    FDetailMemo->SetVisible(false);
    FDetailTree = new TTMSFNCTreeView(owner);
    FDetailTree->SetParent(FTableView.data());
    FDetailTree->SetVisible(false);
    FDetailTree->View()->setAccessibleName(QStringLiteral("Saved tree"));
    FDetailMemo->Widget()->setAccessibleName(QStringLiteral("Exported text"));

    FDetailImage = new TTMSFNCImage(owner);
    FDetailImage->SetParent(FTableView.data());
    FDetailImage->SetCenter(true);
    FDetailImage->SetAutoSize(true);
    // A neutral surround, so that a screenshot stands apart from the view around it.
    FDetailImage->SetFillColor(kScreenshotSurround);
    FDetailImage->SetVisible(false);
    FDetailImage->Widget()->setAccessibleName(QStringLiteral("Screenshot"));
    auto* menu = new TZKPopupMenu(owner);
    QPointer<TZKCVInspectLog> self(this);
    menu->OnPopup = [self] {
        if (self)
            self->CopyImage();
    };
    menu->AddMenuItem(QStringLiteral("Copy to Clipboard"), [self] {
        if (self)
            self->CopyImage();
    });
    FDetailImage->SetPopupMenu(menu);

    FInspectDetail = new TZKCVInspectStepDetail(FPageContainer.data(), owner);

    // The timer's owner is the page container's owner when there is one, so the timer may outlive
    // this view; its handler goes through a QPointer, and the destructor detaches it as well.
    FTimer = new TTimer(FPageContainer ? FPageContainer->Owner() : owner);
    FTimer->SetEnabled(false);
    FTimer->SetOnTimerFunc([self] {
        if (self)
            self->RefreshSteps();
    });
    FTimer->SetInterval(500);

    // BeforeShowDetail fills the detail control and may refuse it through its bool pointer;
    // BeforeHideDetail clears what a shown detail left behind.
    FTableView->SetOnBeforeItemShowDetailControl(MakeMethod(this, "BeforeShowDetail"));
    FTableView->SetOnBeforeItemHideDetailControl(MakeMethod(this, "BeforeHideDetail"));
}

void TZKCVInspectLog::AssignSession(TZKSSession* ASession)
{
    // Passes the session on to the step detail and lists its steps at once instead of waiting for
    // the timer.
    FSession = ASession;
    if (FInspectDetail)
        FInspectDetail->AssignSession(ASession);
    RefreshSteps();
}

void TZKCVInspectLog::Activate()
{
    // Without a session the timer stays off, so an empty view polls nothing.
    if (FSession && FTimer)
        FTimer->SetEnabled(true);
}

void TZKCVInspectLog::DeActivate()
{
    if (FTimer)
        FTimer->SetEnabled(false);
}

void TZKCVInspectLog::RefreshSteps()
{
    // The IsDestroying check covers a timer tick that arrives while the table view is being torn
    // down.
    if (!FSession || !FTableView || FTableView->IsDestroying())
        return;
    // FLastStep counts the session steps already listed. With 3 listed and 5 in the session, steps
    // 3 and 4 are added in one update, FLastStep becomes 5, and the last row is scrolled to and
    // selected; with nothing new the selection is left alone.
    const int count = FSession->StepCount();
    if (FLastStep >= count)
        return;
    FTableView->BeginUpdate();
    while (FLastStep < count) {
        AddStepItem(FSession->Step(FLastStep));
        ++FLastStep;
    }
    FTableView->EndUpdate();
    const int last = FTableView->ItemCount() - 1;
    FTableView->ScrollToItem(last);
    FTableView->SelectItem(last);
}

void TZKCVInspectLog::AddStepItem(TZKSSessionStepBase* AStep)
{
    // A null step adds no row. The first matching class picks the detail control, and a step of
    // none of these classes gets no detail control.
    if (!AStep)
        return;
    TTMSFNCTableViewItem* item = FTableView->AddItem(AStep->DisplayString());
    item->SetDataObject(AStep);
    TControl* detail = nullptr;
    if (qobject_cast<TZKSSessionScreenShot*>(AStep))
        detail = FDetailImage;
    else if (qobject_cast<TZKSSessionCompExport*>(AStep))
        detail = FDetailMemo;
    else if (qobject_cast<TZKSSessionStepInfoTree*>(AStep))
        detail = FDetailTree;
    else if (qobject_cast<TZKSSessionStepInspector*>(AStep))
        detail = FInspectDetail;
    else if (qobject_cast<TZKSSessionStepLog*>(AStep))  // bookmarks too
        detail = FTextDetail;
    item->SetDetailControl(detail);
}

void TZKCVInspectLog::BeforeShowDetail(TObject*, TTMSFNCTableViewItem* AItem, TControl* ADetailControl, bool* AAllow)
{
    // A row without its step refuses the detail; every other case starts from the allow value the
    // table view passed in.
    TObject* step = AItem ? AItem->DataObject() : nullptr;
    if (!step) {
        // The step went with its session.
        *AAllow = false;
        return;
    }
    // An export shows its text in the memo; a saved tree is shown only if it loads from the
    // session's store.
    if (auto* exp = qobject_cast<TZKSSessionCompExport*>(step)) {
        FTableView->SetFooterText(AItem->Text());
        FDetailMemo->SetText(exp->TxtExport());
    } else if (auto* tree = qobject_cast<TZKSSessionStepInfoTree*>(step)) {
        FTableView->SetFooterText(AItem->Text());
        *AAllow = LoadInfoTree(tree);
    } else if (auto* insp = qobject_cast<TZKSSessionStepInspector*>(step)) {
        // A throw while laying out or loading the detail refuses it and goes to HandleUIException,
        // and the footer is then left unset.
        try {
            if (auto* detail = qobject_cast<TZKCVInspectStepDetail*>(ADetailControl)) {
                // The detail fills the table view once shown; lay it out at that size first, so
                // that the diff mode splits the real width in half.
                detail->SetBounds(0, 0, FTableView->Width(), FTableView->Height());
                detail->Realign();
                detail->LoadDetail(insp);
            }
        } catch (const std::exception& e) {
            // An unreadable analysis: no detail, and the error goes to the general handling.
            *AAllow = false;
            HandleUIException(e);
            return;
        }
        FTableView->SetFooterText(insp->DTSString() + QStringLiteral(" Path=") + insp->CompDisplayPath());
    } else if (auto* shot = qobject_cast<TZKSSessionScreenShot*>(step)) {
        // Without a session the screenshot control is emptied instead of showing a stale picture.
        if (auto* image = qobject_cast<TTMSFNCImage*>(ADetailControl))
            ShowBitmap(image, FSession ? FSession->BitmapByGuid(shot->BitmapGuid()) : nullptr);
        FTableView->SetFooterText(AItem->Text());
    } else if (qobject_cast<TZKSSessionBookmark*>(step)) {
        *AAllow = false;
    } else if (auto* action = qobject_cast<TZKSSessionStepAction*>(step)) {
        FTextDetail->SetText(action->DetailString());
    } else if (qobject_cast<TZKSSessionStepLog*>(step)) {
        FTextDetail->SetText(AItem->Text());
        // A log text under kLongLogText characters is refused: 40 characters open nothing, while
        // 150 open the text detail.
        if (AItem->Text().size() < kLongLogText)
            *AAllow = false;
    }
}

void TZKCVInspectLog::BeforeHideDetail(TObject*, TTMSFNCTableViewItem*, TControl*, bool*)
{
    // Clears the footer that was set when the detail was shown, and hides the screenshot image.
    if (FTableView)
        FTableView->SetFooterText(QString());
    if (FDetailImage)
        FDetailImage->SetVisible(false);
}

bool TZKCVInspectLog::LoadInfoTree(TZKSSessionStepInfoTree* AStep)
{
    // The stream comes from the session's store by the step's header. A missing session is thrown,
    // so it takes the same path as a failed read: the file name is logged, the footer reads
    // "Failed to load tree", and false refuses the detail.
    std::unique_ptr<QBuffer> stream;
    try {
        if (!FSession)
            throw ESupportSessionException(QStringLiteral("No session"));
        FSession->InfoStreamByHeader(AStep->InfoStreamHeader(), stream);
        FDetailTree->LoadSettingsFromStream(stream.get());
        return true;
    } catch (const std::exception&) {
        GlobalLogger().Debug(QStringLiteral("Failed to load info tree from store") +
                             AStep->InfoStreamHeader()->InfoStreamFileName());
        FTableView->SetFooterText(QStringLiteral("Failed to load tree"));
        return false;
    }
}

void TZKCVInspectLog::ClearLog(TObject*)
{
    // Removes every row and resets the item IDs. FLastStep is not changed, so the steps already
    // listed are not listed again by the next refresh.
    if (!FTableView)
        return;
    // An open detail belongs to an item that is about to go.
    if (FTableView->DetailShowing())
        FTableView->HideDetail();
    FTableView->BeginUpdate();
    FTableView->ClearItems();
    FTableView->ResetItemIDs();
    FTableView->EndUpdate();
}

int TZKCVInspectLog::FindUserStep(const QString& ABookmarkText) const
{
    // Returns the first row whose step is a log step not SysGenerated, with its message after
    // TrimControl exactly equal to the text; returns -1 when there is none.
    for (int i = 0; i < FTableView->ItemCount(); ++i) {
        auto* step = qobject_cast<TZKSSessionStepLog*>(FTableView->Item(i)->DataObject());
        if (step && !step->SysGenerated() && TrimControl(step->StepMessage()) == ABookmarkText)
            return i;
    }
    return -1;
}

void TZKCVInspectLog::GoToItem(const QString& ABookmarkText)
{
    if (!FTableView)
        return;
    const int index = FindUserStep(ABookmarkText);
    if (index < 0)
        return;
    // Scrolls to the index the table view reports as selected after the selection is made.
    FTableView->SelectItem(index);
    FTableView->ScrollToItem(FTableView->SelectedItemIndex());
}

void TZKCVInspectLog::SetRevertStep(std::function<void(TZKSSessionStepInspector*)> ARevert)
{
    // The function is replaced on every call, but the menu is built only once and only when the
    // table view exists. The revert item is visible only while the selected row is a
    // property-change step, and the action reads the selection again when it is chosen.
    FRevertStep = std::move(ARevert);
    if (!FTableView || FStepPopMenu)
        return;
    auto* menu = new TZKPopupMenu(FOwner.data());
    QPointer<TZKCVInspectLog> self(this);
    TMenuItem* revert = menu->AddMenuItem(QStringLiteral("Revert this change"), [self] {
        if (!self || !self->FRevertStep)
            return;
        if (TZKSSessionStepInspector* step = self->SelectedInspectorStep())
            self->FRevertStep(step);
    });
    QPointer<TMenuItem> item(revert);
    menu->OnPopup = [self, item] {
        if (self && item)
            item->SetVisible(self->SelectedInspectorStep() != nullptr);
    };
    FStepPopMenu = menu;
    FTableView->SetPopupMenu(menu);
}

TZKSSessionStepInspector* TZKCVInspectLog::SelectedInspectorStep() const
{
    if (!FTableView)
        return nullptr;
    // Checks the index against the item count, so -1 or a stale index gives nullptr, as does a
    // selected row of another step class.
    const int i = FTableView->SelectedItemIndex();
    if (i < 0 || i >= FTableView->ItemCount())
        return nullptr;
    return qobject_cast<TZKSSessionStepInspector*>(FTableView->Item(i)->DataObject());
}

void TZKCVInspectLog::CopyImage()
{
    if (FDetailImage)
        TTMSFNCUtils::SetClipboardImage(FDetailImage->Bitmap()->Image());
}
