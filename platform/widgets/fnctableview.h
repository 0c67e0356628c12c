#pragma once
// Table view: a list of items with HTML texts; opening an item shows its detail control in
// place of the list (with a back button), guarded by before-show and before-hide events. A
// header with a text and a filter button, and a footer text.

#include "platform/widgets/fnccustomcontrol.h"

#include <functional>

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QToolButton;
class TTableViewModel;
class TTMSFNCTableView;

class TTMSFNCTableViewItem : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(QString DataString READ DataString WRITE SetDataString)
    Q_PROPERTY(int ID READ ID WRITE SetID)
public:
    QString Text() const { return FText; }
    void SetText(const QString& A);
    QString PlainText() const;
    QString DataString() const { return FDataString; }
    void SetDataString(const QString& A) { FDataString = A; }
    int ID() const { return FID; }
    void SetID(int A) { FID = A; }
    TObject* DataObject() const { return FDataObject.data(); }
    void SetDataObject(TObject* A) { FDataObject = A; }
    // Shown when the user opens the item (not owned; a child of the table view).
    TControl* DetailControl() const { return FDetailControl.data(); }
    void SetDetailControl(TControl* A) { FDetailControl = A; }

private:
    QString FText;
    mutable QString FPlain;
    mutable bool FPlainValid = false;
    QString FDataString;
    int FID = 0;
    QPointer<TObject> FDataObject;
    QPointer<TControl> FDetailControl;
};

DECLARE_EVENT_TYPE(TTMSFNCTableViewDetailEvent)  // (TObject* Sender, TTMSFNCTableViewItem* AItem, TControl* ADetailControl, bool* AAllow)

class TTMSFNCTableView : public TTMSFNCCustomControl {
    Q_OBJECT
    Q_PROPERTY(TCollection* Items READ Items)
    Q_PROPERTY(QString HeaderText READ HeaderText WRITE SetHeaderText)
    Q_PROPERTY(bool HeaderVisible READ HeaderVisible WRITE SetHeaderVisible)
    Q_PROPERTY(bool FilterButtonVisible READ FilterButtonVisible WRITE SetFilterButtonVisible)
    Q_PROPERTY(QString FooterText READ FooterText WRITE SetFooterText)
    Q_PROPERTY(bool VerticalScrollBarVisible READ VerticalScrollBarVisible WRITE SetVerticalScrollBarVisible)
    Q_PROPERTY(float AnimationFactor READ AnimationFactor WRITE SetAnimationFactor)
    Q_PROPERTY(TTMSFNCTableViewDetailEvent OnBeforeItemShowDetailControl READ OnBeforeItemShowDetailControl WRITE SetOnBeforeItemShowDetailControl)
    Q_PROPERTY(TTMSFNCTableViewDetailEvent OnBeforeItemHideDetailControl READ OnBeforeItemHideDetailControl WRITE SetOnBeforeItemHideDetailControl)
public:
    explicit TTMSFNCTableView(TComponent* AOwner);
    ~TTMSFNCTableView() override;

    TCollection* Items() const { return FItems; }
    int ItemCount() const { return FItems->Count(); }
    TTMSFNCTableViewItem* Item(int AIndex) const;
    TTMSFNCTableViewItem* AddItem(const QString& AText = QString());
    void ClearItems();
    // Restarts the item identifiers at 0.
    void ResetItemIDs() { FNextID = 0; }
    void BeginUpdate();
    void EndUpdate();

    void SelectItem(int AIndex);
    int SelectedItemIndex() const;
    TTMSFNCTableViewItem* SelectedItem() const;
    void ScrollToItem(int AIndex);

    // Opens the item's detail as the user does: before-show event, then the detail control in
    // place of the list. False when there is none or the handler refused.
    bool ShowDetail(int AIndex);
    // Back to the list: before-hide event first.
    void HideDetail();
    bool DetailShowing() const { return FDetailItem != nullptr; }
    TTMSFNCTableViewItem* DetailItem() const { return FDetailItem.data(); }

    // The filter: items whose plain text contains the text (ignoring case) stay visible.
    void SetFilterText(const QString& A);
    QString FilterText() const { return FFilterText; }
    bool ItemShown(int AIndex) const;
    // A further filter: items it refuses are hidden too (nullptr: none). Applied now, and after
    // every change of the items made between BeginUpdate and EndUpdate or by RefreshFilter.
    void SetItemFilter(std::function<bool(const TTMSFNCTableViewItem*)> AFilter);
    void RefreshFilter() { ApplyFilter(); }

    QString HeaderText() const { return FHeaderText; }
    void SetHeaderText(const QString& A);
    bool HeaderVisible() const { return FHeaderVisible; }
    void SetHeaderVisible(bool A);
    bool FilterButtonVisible() const { return FFilterButtonVisible; }
    void SetFilterButtonVisible(bool A);
    QString FooterText() const { return FFooterText; }
    void SetFooterText(const QString& A);
    bool VerticalScrollBarVisible() const { return FVScroll; }
    void SetVerticalScrollBarVisible(bool A);
    float AnimationFactor() const { return FAnimationFactor; }
    void SetAnimationFactor(float A) { FAnimationFactor = A; }

    TTMSFNCTableViewDetailEvent OnBeforeItemShowDetailControl() const { return FOnBeforeShow; }
    void SetOnBeforeItemShowDetailControl(const TTMSFNCTableViewDetailEvent& A) { FOnBeforeShow = A; }
    TTMSFNCTableViewDetailEvent OnBeforeItemHideDetailControl() const { return FOnBeforeHide; }
    void SetOnBeforeItemHideDetailControl(const TTMSFNCTableViewDetailEvent& A) { FOnBeforeHide = A; }

    QListView* List() const { return FList; }
    QWidget* ContentWidget() const override { return FDetailHost; }
    QStringList AppearanceProperties() const override;
    void BeginSettingsLoad() override { BeginUpdate(); }
    void EndSettingsLoad() override { EndUpdate(); }

protected:
    void DoAddObject(TFmxObject* AChild) override;

private:
    friend class TTableViewModel;
    void ItemsChanged();
    void ApplyFilter();
    bool Passes(const TTMSFNCTableViewItem* AItem) const;

    TCollection* FItems;
    TTableViewModel* FModel;
    QWidget* FHeader;
    QLabel* FHeaderLabel;
    QToolButton* FFilterButton;
    QToolButton* FBackButton;
    QLineEdit* FFilterEdit;
    QStackedWidget* FStack;
    QListView* FList;
    QWidget* FDetailHost;
    QLabel* FFooter;
    QPointer<TTMSFNCTableViewItem> FDetailItem;
    int FUpdateCount = 0;
    bool FAdding = false;
    int FNextID = 0;
    QString FHeaderText;
    bool FHeaderVisible = true;
    bool FFilterButtonVisible = false;
    QString FFooterText;
    QString FFilterText;
    std::function<bool(const TTMSFNCTableViewItem*)> FItemFilter;
    bool FVScroll = true;
    float FAnimationFactor = 1;
    TTMSFNCTableViewDetailEvent FOnBeforeShow, FOnBeforeHide;
};
