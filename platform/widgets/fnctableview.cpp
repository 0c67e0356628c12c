/*
 * Builds a list control whose rows are the items of a collection, with a detail page that can
 * replace the list. A flat Qt model reads each item's text live from the collection: plain text
 * for display and accessibility, raw HTML for the delegate. Row changes reach the list in one of
 * two ways: a single-row insert when AddItem runs outside an update, or a full model reset when
 * BeginUpdate/EndUpdate is used or the whole collection changes. While a reset is open the model
 * reports zero rows. After each reset the filter hides rows again, using the filter text and an
 * optional predicate. A header (back button, title, filter toggle), a filter line and a footer
 * surround the stacked list/detail area.
 */
#include "platform/widgets/fnctableview.h"

#include "platform/widgets/fnchtml.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScopedValueRollback>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

REGISTER_CLASS(TTMSFNCTableViewItem, "platform.widgets.tableview");
REGISTER_CLASS(TTMSFNCTableView, "platform.widgets.tableview");
REGISTER_EVENT_TYPE(TTMSFNCTableViewDetailEvent);

// Keeps no copy of the items: every call reads FView->FItems, so a row number is always the item's
// collection index.
class TTableViewModel : public QAbstractListModel {
public:
    explicit TTableViewModel(TTMSFNCTableView* AView) : FView(AView) {}
    int rowCount(const QModelIndex& AParent) const override
    {
        // While a reset is open the list reports zero rows, so a view that asks mid-reset never
        // sees a count that disagrees with the data. A valid parent has no rows because the list
        // is flat.
        return AParent.isValid() || FResetting ? 0 : FView->FItems->Count();
    }
    QVariant data(const QModelIndex& AIndex, int ARole) const override
    {
        // Guards against an index left over from before the collection shrank; Item would throw
        // EListError for it.
        if (!AIndex.isValid() || AIndex.row() >= FView->FItems->Count())
            return {};
        // The friend declaration gives this model access to FItems.
        TTMSFNCTableViewItem* item = FView->Item(AIndex.row());
        switch (ARole) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return item->PlainText();
        case HTMLTextRole:
            // The raw markup goes to the HTML delegate; the display role above gives the cached
            // plain text instead.
            return item->Text();
        default:
            return {};
        }
    }
    // Safe to call repeatedly: only the first Begin opens a reset, and End closes only an open
    // one. This keeps beginResetModel and endResetModel paired even when update brackets and
    // whole-collection changes overlap.
    void Begin()
    {
        if (!FResetting) {
            beginResetModel();
            FResetting = true;
        }
    }
    void End()
    {
        if (FResetting) {
            // The flag is lowered before endResetModel, so views that re-query during it get the
            // real row count instead of zero.
            FResetting = false;
            endResetModel();
        }
    }
    bool Resetting() const { return FResetting; }
    // Announces one new row at ARow under the root. The caller must not have a reset open, which
    // AddItem checks.
    void BeginInsert(int ARow) { beginInsertRows({}, ARow, ARow); }
    void EndInsert() { endInsertRows(); }

private:
    TTMSFNCTableView* FView;
    bool FResetting = false;
};

// Clearing the cache flag makes the next PlainText call convert the new markup. Changed notifies
// the owning collection, which reaches the view's OnUpdate with this item.
void TTMSFNCTableViewItem::SetText(const QString& A)
{
    FText = A;
    FPlainValid = false;
    Changed();
}

// Converts lazily and at most once per text. Both cache fields are mutable, so this const getter
// can fill them. For example, "<b>Tab</b>" is converted on the first call and the stored "Tab" is
// returned until SetText runs again.
QString TTMSFNCTableViewItem::PlainText() const
{
    if (!FPlainValid) {
        FPlain = TMSFNCHTML::ToPlainText(FText);
        FPlainValid = true;
    }
    return FPlain;
}

// The control's widget is a plain QWidget that holds the layout. The item collection is created
// with this view as its owner and is freed in the destructor.
TTMSFNCTableView::TTMSFNCTableView(TComponent* AOwner)
    : TTMSFNCCustomControl(AOwner, new QWidget), FItems(new TCollection(&TTMSFNCTableViewItem::staticMetaObject, this))
{
    // The model has no Qt parent; the destructor deletes it after the list has let go of it.
    FModel = new TTableViewModel(this);
    auto* lay = new QVBoxLayout(Widget());
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    FHeader = new QWidget;
    auto* hl = new QHBoxLayout(FHeader);
    hl->setContentsMargins(4, 2, 4, 2);
    FBackButton = new QToolButton;
    FBackButton->setText(QStringLiteral("< Back"));
    FBackButton->setAccessibleName(QStringLiteral("Back"));
    FBackButton->setAutoRaise(true);
    // Stays hidden until ShowDetail switches to the detail page.
    FBackButton->hide();
    FHeaderLabel = new QLabel;
    // Shows plain text only. SetHeaderText strips the markup first, so any leftover tags would not
    // be interpreted.
    FHeaderLabel->setTextFormat(Qt::PlainText);
    QFont bold = FHeaderLabel->font();
    bold.setBold(true);
    FHeaderLabel->setFont(bold);
    FFilterButton = new QToolButton;
    FFilterButton->setText(QStringLiteral("Filter"));
    FFilterButton->setAccessibleName(QStringLiteral("Filter"));
    FFilterButton->setCheckable(true);
    FFilterButton->setAutoRaise(true);
    // Hidden by default, matching FFilterButtonVisible = false; SetFilterButtonVisible shows it.
    FFilterButton->hide();
    hl->addWidget(FBackButton);
    hl->addWidget(FHeaderLabel, 1);
    hl->addWidget(FFilterButton);
    FFilterEdit = new QLineEdit;
    FFilterEdit->setPlaceholderText(QStringLiteral("Filter"));
    FFilterEdit->setAccessibleName(QStringLiteral("Filter text"));
    FFilterEdit->setClearButtonEnabled(true);
    // The filter line appears only while the filter button is toggled on.
    FFilterEdit->hide();

    FStack = new QStackedWidget;
    FList = new QListView;
    FList->setModel(FModel);
    // The delegate paints each row from HTMLTextRole, so items may carry markup.
    FList->setItemDelegate(new TTMSFNCHTMLDelegate(FList));
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    FList->setAccessibleName(QStringLiteral("Items"));
    FDetailHost = new QWidget;
    FDetailHost->setAccessibleName(QStringLiteral("Detail"));
    Watch(FDetailHost);
    // Page order is list first, detail second. ShowDetail and HideDetail switch pages by widget,
    // not by index.
    FStack->addWidget(FList);
    FStack->addWidget(FDetailHost);

    FFooter = new QLabel;
    FFooter->setTextFormat(Qt::PlainText);
    FFooter->setContentsMargins(4, 2, 4, 2);
    FFooter->setWordWrap(true);
    // Shown only once SetFooterText receives non-empty text.
    FFooter->hide();

    lay->addWidget(FHeader);
    lay->addWidget(FFilterEdit);
    // Stretch factor 1 gives all spare height to the list/detail area; header, filter line and
    // footer keep their natural height.
    lay->addWidget(FStack, 1);
    lay->addWidget(FFooter);
    SetSize(300, 300);

    // Collection changes are turned into model signals here. A change to one item repaints just
    // its row. A null item means the collection changed as a whole, which triggers a full reset
    // through ItemsChanged. FAdding silences the calls made while AddItem fills in a new item.
    FItems->OnUpdate = [this](TCollectionItem* AItem) {
        if (FAdding)
            return;
        // Item changes are skipped while a reset is open, because the closing reset repaints every
        // row anyway.
        if (AItem && !FModel->Resetting()) {
            const int row = AItem->Index();
            Q_EMIT FModel->dataChanged(FModel->index(row), FModel->index(row));
        } else if (!AItem) {
            ItemsChanged();
        }
    };
    // Activating a row (Enter, or the platform's activation click) opens that item's detail, if it
    // has one.
    connect(FList, &QListView::activated, this, [this](const QModelIndex& AIndex) {
        RunHandler([&] { ShowDetail(AIndex.row()); });
    });
    connect(FBackButton, &QToolButton::clicked, this, [this] { RunHandler([this] { HideDetail(); }); });
    // Turning the toggle off clears the line. Through textChanged this empties FFilterText, so
    // closing the filter also removes its effect.
    connect(FFilterButton, &QToolButton::toggled, this, [this](bool AOn) {
        FFilterEdit->setVisible(AOn);
        if (AOn)
            FFilterEdit->setFocus();
        else
            FFilterEdit->clear();
    });
    // Filters again on every keystroke.
    connect(FFilterEdit, &QLineEdit::textChanged, this, [this](const QString& AText) { SetFilterText(AText); });
}

// OnUpdate is cleared first, so freeing the items does not call back into a view that is being
// torn down. The list is detached before the model is deleted, so it never holds a deleted model.
TTMSFNCTableView::~TTMSFNCTableView()
{
    FItems->OnUpdate = nullptr;
    FList->setModel(nullptr);
    FItems->Free();
    delete FModel;
}

QStringList TTMSFNCTableView::AppearanceProperties() const
{
    // The extra names are the properties this control adds to its base's appearance set.
    return TTMSFNCCustomControl::AppearanceProperties()
           << QStringLiteral("HeaderVisible") << QStringLiteral("FilterButtonVisible")
           << QStringLiteral("VerticalScrollBarVisible") << QStringLiteral("AnimationFactor");
}

void TTMSFNCTableView::DoAddObject(TFmxObject* AChild)
{
    // Detail controls live in the detail area; only the shown one is visible there.
    TTMSFNCCustomControl::DoAddObject(AChild);
}

// Throws EListError for an index outside 0..Count-1. Callers that may hold a stale index check the
// count first.
TTMSFNCTableViewItem* TTMSFNCTableView::Item(int AIndex) const
{
    if (AIndex < 0 || AIndex >= FItems->Count())
        throw EListError(QStringLiteral("Item index out of bounds (%1)").arg(AIndex));
    return FItems->ItemAs<TTMSFNCTableViewItem>(AIndex);
}

TTMSFNCTableViewItem* TTMSFNCTableView::AddItem(const QString& AText)
{
    // A single-row insert is announced only when no update and no reset are open. Otherwise the
    // pending reset reports the new row along with everything else.
    const bool single = FUpdateCount == 0 && !FModel->Resetting();
    // The new item is appended, so its row is the old count: with 3 items it becomes row 3 and the
    // insert covers 3..3.
    const int row = FItems->Count();
    if (single)
        FModel->BeginInsert(row);
    TTMSFNCTableViewItem* item;
    {
        // Keeps OnUpdate quiet while the item is created and filled in. Otherwise dataChanged
        // would fire for a row whose insert is still open.
        const QScopedValueRollback guard(FAdding, true);
        item = FItems->AddAs<TTMSFNCTableViewItem>();
        item->SetText(AText);
        // IDs come from a running counter that ClearItems does not reset. They keep rising across
        // clears until ResetItemIDs sets the counter back to 0.
        item->SetID(FNextID++);
    }
    if (single) {
        FModel->EndInsert();
        // Outside an update, a new row that fails the filter is hidden at once. Inside one,
        // EndUpdate's ApplyFilter handles it.
        if (!FFilterText.isEmpty() || FItemFilter)
            FList->setRowHidden(row, !Passes(item));
    }
    return item;
}

void TTMSFNCTableView::ClearItems()
{
    // The detail is hidden first, while its item still exists, so the before-hide event gets a
    // live item.
    if (FDetailItem)
        HideDetail();
    // Bracketing the clear in an update turns it into one model reset instead of per-item
    // notifications.
    BeginUpdate();
    FItems->Clear();
    EndUpdate();
}

void TTMSFNCTableView::BeginUpdate()
{
    // Updates nest: only the outermost BeginUpdate opens the model reset.
    if (FUpdateCount++ == 0)
        FModel->Begin();
}

void TTMSFNCTableView::EndUpdate()
{
    // An EndUpdate with no open update is ignored. The outermost one closes the reset and
    // reapplies the filter to the rows the reset reported.
    if (FUpdateCount > 0 && --FUpdateCount == 0) {
        FModel->End();
        ApplyFilter();
    }
}

void TTMSFNCTableView::ItemsChanged()
{
    // Inside an update, or while a reset is open, the closing End covers the change. Otherwise an
    // immediate empty reset re-reads every row.
    if (FUpdateCount > 0 || FModel->Resetting())
        return;
    FModel->Begin();
    FModel->End();
    ApplyFilter();
}

void TTMSFNCTableView::SelectItem(int AIndex)
{
    // Ignored inside an update: the model reports zero rows there, so no valid index exists to
    // select.
    if (AIndex < 0 || AIndex >= FItems->Count() || FUpdateCount > 0)
        return;
    FList->setCurrentIndex(FModel->index(AIndex));
}

int TTMSFNCTableView::SelectedItemIndex() const
{
    const QModelIndex i = FList->currentIndex();
    // Returns -1 when the list has no current row.
    return i.isValid() ? i.row() : -1;
}

TTMSFNCTableViewItem* TTMSFNCTableView::SelectedItem() const
{
    const int i = SelectedItemIndex();
    // Null when nothing is current; otherwise goes through Item's bounds check.
    return i >= 0 ? Item(i) : nullptr;
}

void TTMSFNCTableView::ScrollToItem(int AIndex)
{
    // Same guard as SelectItem: out of range, or the rows are not visible to the view during an
    // update.
    if (AIndex < 0 || AIndex >= FItems->Count() || FUpdateCount > 0)
        return;
    FList->scrollTo(FModel->index(AIndex), QAbstractItemView::EnsureVisible);
}

bool TTMSFNCTableView::ShowDetail(int AIndex)
{
    // Returns false without firing any event for an index out of range or an item with no detail
    // control.
    if (AIndex < 0 || AIndex >= FItems->Count())
        return false;
    TTMSFNCTableViewItem* item = Item(AIndex);
    // Guarded pointers let the code notice if the before-show handler destroys the detail control
    // or the item.
    QPointer<TControl> detail = item->DetailControl();
    if (!detail)
        return false;
    // Another item's detail is hidden first, which also fires its before-hide event.
    if (FDetailItem && FDetailItem != item)
        HideDetail();
    bool allow = true;
    QPointer<TTMSFNCTableViewItem> guard = item;
    if (FOnBeforeShow.Assigned())
        CallMethod(FOnBeforeShow, Q_ARG(TObject*, this), Q_ARG(TTMSFNCTableViewItem*, item),
                   Q_ARG(TControl*, detail.data()), Q_ARG(bool*, &allow));
    // The handler can refuse through AAllow, or destroy the item or the control. In any of these
    // cases nothing is shown.
    if (!allow || !guard || !detail)
        return false;
    // The detail control is made a child of this view. ContentWidget is overridden to return the
    // detail page, which is where this control's children are hosted.
    if (detail->Parent() != this)
        detail->SetParent(this);
    // Every other child control is hidden, so only this item's detail shows on the page even
    // though several items' details share this parent.
    for (TControl* c : Controls())
        if (c != detail.data())
            c->SetVisible(false);
    // Client alignment makes the detail fill the page.
    detail->SetAlign(TAlignLayout::Client);
    detail->SetVisible(true);
    FDetailItem = item;
    FStack->setCurrentWidget(FDetailHost);
    FBackButton->show();
    Realign();
    return true;
}

// Without an open detail, this only makes sure the list page and a hidden back button are showing.
// No event fires.
void TTMSFNCTableView::HideDetail()
{
    TTMSFNCTableViewItem* item = FDetailItem.data();
    if (!item) {
        FStack->setCurrentWidget(FList);
        FBackButton->hide();
        return;
    }
    bool allow = true;
    TControl* detail = item->DetailControl();
    if (FOnBeforeHide.Assigned())
        CallMethod(FOnBeforeHide, Q_ARG(TObject*, this), Q_ARG(TTMSFNCTableViewItem*, item), Q_ARG(TControl*, detail),
                   Q_ARG(bool*, &allow));
    // A refusing before-hide handler leaves the detail page open and FDetailItem unchanged.
    if (!allow)
        return;
    // FDetailItem is read again because the handler may have destroyed the item (the guarded
    // pointer then reads null) or swapped its detail control.
    if (FDetailItem && (detail = FDetailItem->DetailControl()))
        detail->SetVisible(false);
    FDetailItem = nullptr;
    FStack->setCurrentWidget(FList);
    FBackButton->hide();
}

// Also reached from the filter line's textChanged. Setting the text here does not write it into
// the line edit.
void TTMSFNCTableView::SetFilterText(const QString& A)
{
    FFilterText = A;
    ApplyFilter();
}

bool TTMSFNCTableView::ItemShown(int AIndex) const
{
    // False both for an index out of range and for a row the filter has hidden.
    return AIndex >= 0 && AIndex < FItems->Count() && !FList->isRowHidden(AIndex);
}

bool TTMSFNCTableView::Passes(const TTMSFNCTableViewItem* AItem) const
{
    // Both filters must pass, and the text test uses plain text. For example, filter "ab" and item
    // "<b>Tab</b>" give plain "Tab", which contains "ab" ignoring case, so the predicate then
    // decides.
    if (!FFilterText.isEmpty() && !AItem->PlainText().contains(FFilterText, Qt::CaseInsensitive))
        return false;
    return !FItemFilter || FItemFilter(AItem);
}

void TTMSFNCTableView::SetItemFilter(std::function<bool(const TTMSFNCTableViewItem*)> AFilter)
{
    // A null function removes the predicate, so only the filter text applies.
    FItemFilter = std::move(AFilter);
    ApplyFilter();
}

void TTMSFNCTableView::ApplyFilter()
{
    // Skipped inside an update; EndUpdate calls it again once the reset closes.
    if (FUpdateCount > 0)
        return;
    const int n = FItems->Count();
    for (int i = 0; i < n; ++i) {
        // Only rows whose hidden state actually changes are touched, which avoids needless
        // relayouts of the list.
        const bool hide = !Passes(Item(i));
        if (FList->isRowHidden(i) != hide)
            FList->setRowHidden(i, hide);
    }
}

void TTMSFNCTableView::SetHeaderText(const QString& A)
{
    FHeaderText = A;
    // FHeaderText keeps the markup for the getter; the label and the accessible name get the
    // stripped text.
    FHeaderLabel->setText(TMSFNCHTML::ToPlainText(A));
    FHeader->setAccessibleName(TMSFNCHTML::ToPlainText(A));
}

void TTMSFNCTableView::SetHeaderVisible(bool A)
{
    FHeaderVisible = A;
    FHeader->setVisible(A);
}

void TTMSFNCTableView::SetFilterButtonVisible(bool A)
{
    FFilterButtonVisible = A;
    FFilterButton->setVisible(A);
}

void TTMSFNCTableView::SetFooterText(const QString& A)
{
    FFooterText = A;
    FFooter->setText(TMSFNCHTML::ToPlainText(A));
    // Clearing the footer text also hides the footer, so it takes no space.
    FFooter->setVisible(!A.isEmpty());
}

void TTMSFNCTableView::SetVerticalScrollBarVisible(bool A)
{
    FVScroll = A;
    // Turning the bar off uses ScrollBarAlwaysOff; turning it on restores as-needed display rather
    // than forcing the bar to show.
    FList->setVerticalScrollBarPolicy(A ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}
