/*
 * Connects a bind source's data set to a string grid and to a row of navigator buttons.
 * TBindSourceDB creates its own TDataSource and points it at the data set. Links and navigators
 * add listeners to that data source and later remove them by the ids they kept. The grid link
 * draws every row from the shown fields and remembers the data version and data set it drew, so a
 * later notice can tell a content change (full refill) from a cursor move (row follow). FSyncing
 * keeps the grid's callbacks and the data set's notices from feeding each other. The navigator
 * recomputes every button's enabled state on each state or data notice.
 */
#include "platform/data/bind.h"

#include "platform/ui/grid.h"

#include <QHBoxLayout>
#include <QToolButton>

REGISTER_CLASS(TBindSourceDB, "platform.data.bind");
REGISTER_CLASS(TBindingsList, "platform.data.bind");
REGISTER_CLASS(TLinkGridToDataSourceColumn, "platform.data.bind");
REGISTER_CLASS(TLinkGridToDataSource, "platform.data.bind");
REGISTER_CLASS(TBindNavigator, "platform.data.bind");

// ---------------------------------------------------------------- bind source

TBindSourceDB::TBindSourceDB(TComponent* AOwner) : TComponent(AOwner), FDataSource(new TDataSource(nullptr))
{
    // The data source has no owner component, so the bind source's destructor frees it itself;
    // links reach it through DataSource().
    FDataSource->SetSubComponent(true);
}

TBindSourceDB::~TBindSourceDB()
{
    // Freeing it runs TDataSource's destructor, which takes it out of its data set's list of
    // sources.
    FDataSource->Free();
}

TDataSet* TBindSourceDB::DataSet() const
{
    return FDataSource->DataSet();
}

void TBindSourceDB::SetDataSet(TDataSet* ADataSet)
{
    FDataSource->SetDataSet(ADataSet);
}

// ---------------------------------------------------------------- bindings list

TBindingsList::~TBindingsList()
{
    // Each link still alive drops its reference to this list; a destroyed link reads as null here
    // and fails the cast.
    for (const QPointer<TComponent>& l : FLinks)
        if (auto* link = qobject_cast<TLinkGridToDataSource*>(l.data()))
            link->SetBindingsList(nullptr);
}

int TBindingsList::Count() const
{
    return int(FLinks.size());
}

TComponent* TBindingsList::Items(int AIndex) const
{
    return FLinks.at(AIndex).data();
}

void TBindingsList::AddLink(TComponent* ALink)
{
    // Null and already listed links are ignored, so a link is listed at most once.
    if (ALink && !FLinks.contains(ALink))
        FLinks.append(ALink);
}

void TBindingsList::RemoveLink(TComponent* ALink)
{
    FLinks.removeAll(ALink);
    // Also drops entries whose link was destroyed, because its guarded pointer has turned null.
    FLinks.removeAll(nullptr);
}

// ---------------------------------------------------------------- grid link

TLinkGridToDataSource::TLinkGridToDataSource(TComponent* AOwner)
    : TComponent(AOwner), FColumns(new TCollection(&TLinkGridToDataSourceColumn::staticMetaObject, this))
{
    // A change to any column (member name, header or width) forces a full refill: with
    // FShownVersion at -1, DataChanged sees a version mismatch and calls Refresh.
    FColumns->OnUpdate = [this](TCollectionItem*) {
        FShownVersion = -1;
        DataChanged();
    };
}

TLinkGridToDataSource::~TLinkGridToDataSource()
{
    // With the destroying flag set first, Connect refuses to wire anything up again during
    // teardown.
    SetComponentStateFlag(csDestroying, true);
    Disconnect();
    if (FList)
        FList->RemoveLink(this);
    FColumns->Free();
}

TStringGrid* TLinkGridToDataSource::Grid() const
{
    // FGrid is only set in SetGridControl, after a successful cast to TStringGrid, so this cast
    // matches what was stored.
    return static_cast<TStringGrid*>(FGrid.data());
}

TBindSourceDB* TLinkGridToDataSource::Source() const
{
    return static_cast<TBindSourceDB*>(FSource.data());
}

void TLinkGridToDataSource::SetBindingsList(TBindingsList* AList)
{
    // The old list is left before the new one is joined, so the link sits in at most one list and
    // GetParentComponent agrees with it.
    if (AList == FList.data())
        return;
    if (FList)
        FList->RemoveLink(this);
    FList = AList;
    if (AList)
        AList->AddLink(this);
}

void TLinkGridToDataSource::SetDataSource(TBindSourceDB* ASource)
{
    if (ASource == FSource.data())
        return;
    // Disconnect must run first: it removes the listeners from the old source's data source and
    // clears the callbacks while those objects are still reachable.
    Disconnect();
    if (FSource)
        RemoveFreeNotification(FSource);
    FSource = ASource;
    // A free notification makes Notification hear when the new source is destroyed.
    if (ASource)
        FreeNotification(ASource);
    Connect();
}

TComponent* TLinkGridToDataSource::GridControl() const
{
    return FGrid.data();
}


void TLinkGridToDataSource::SetGridControl(TComponent* AGrid)
{
    auto* grid = qobject_cast<TStringGrid*>(AGrid);
    // A component that is not a TStringGrid is rejected before anything changes; null passes and
    // unlinks the grid.
    if (AGrid && !grid)
        throw EComponentError(QStringLiteral("%1 is not a grid a data source can be linked to").arg(AGrid->Name()));
    if (AGrid == FGrid.data())
        return;
    Disconnect();
    if (FGrid)
        RemoveFreeNotification(FGrid);
    FGrid = grid;
    if (grid)
        FreeNotification(grid);
    // Connect wires the new grid only if every other condition holds too; otherwise the grid stays
    // blank until they do.
    Connect();
}

void TLinkGridToDataSource::SetActive(bool A)
{
    if (A == FActive)
        return;
    FActive = A;
    // Turning the link off keeps the grid's last contents; only the wiring is removed.
    if (A)
        Connect();
    else
        Disconnect();
}

void TLinkGridToDataSource::Loaded()
{
    TComponent::Loaded();
    // Connect returns early while loading, so a link whose source and grid were streamed in is
    // wired only here.
    Connect();
}

void TLinkGridToDataSource::Notification(TComponent* AComponent, TOperation AOperation)
{
    TComponent::Notification(AComponent, AOperation);
    // Only removals concern the link; FreeNotification was asked for both the grid and the source.
    if (AOperation != TOperation::opRemove)
        return;
    // The component is half destroyed already: forget it before disconnecting, so that
    // nothing of it is touched.
    if (AComponent == FGrid.data()) {
        FGrid = nullptr;
        Disconnect();
    } else if (AComponent == FSource.data()) {
        FSource = nullptr;
        Disconnect();
    }
}

void TLinkGridToDataSource::Connect()
{
    // The setters call Connect freely; FConnected keeps the listeners and callbacks from being
    // added twice.
    if (FConnected || !FActive || !FSource || !FGrid || IsLoading() || IsDestroying())
        return;
    FConnected = true;
    // The data source that got the listeners is kept, so Disconnect removes them from that one
    // even after FSource has changed or become null.
    FListenedSource = Source()->DataSource();
    FListenerIds << FListenedSource->AddDataListener([this] { DataChanged(); });
    FListenerIds << FListenedSource->AddStateListener([this] { DataChanged(); });
    TStringGrid* grid = Grid();
    // Grid rows are 0-based and records 1-based: a pick of grid row 2 becomes SetRecNo(3). Only in
    // browse mode, because SetRecNo would post a pending edit.
    grid->OnRowChanged = [this](int ARow) {
        TDataSet* ds = FSource ? Source()->DataSet() : nullptr;
        if (FSyncing || !ds || ds->State() != TDataSet::dsBrowse || ARow < 0)
            return;
        // FSyncing stops the DataChanged that SetRecNo triggers from setting the grid row back.
        FSyncing = true;
        RunHandler([&] { ds->SetRecNo(ARow + 1); });
        FSyncing = false;
    };
    // The column index maps into ShownFields, the same list Refresh used to lay out the columns.
    grid->OnCellEdited = [this](int ACol, int ARow, const QString& AText) {
        TDataSet* ds = FSource ? Source()->DataSet() : nullptr;
        if (FSyncing || !ds || !ds->Active())
            return;
        const QList<TField*> fields = ShownFields(ds);
        if (ACol < 0 || ACol >= fields.size())
            return;
        try {
            // The record is moved to and put into edit before the text is set; SetRecNo first
            // posts any other pending edit.
            ds->SetRecNo(ARow + 1);
            ds->Edit();
            fields.at(ACol)->SetAsString(AText);
            ds->Post();
        } catch (...) {
            // On any failure the edit is cancelled and the grid is refilled, so the cell shows the
            // stored value again; the error goes on to the caller.
            ds->Cancel();
            FShownVersion = -1;
            DataChanged();
            throw;
        }
    };
    // Clearing the shown version makes the first draw a full refill.
    FShownVersion = -1;
    Refresh();
}

void TLinkGridToDataSource::Disconnect()
{
    if (!FConnected)
        return;
    FConnected = false;
    // If the data source was destroyed, its guarded pointer is null and the ids are simply
    // dropped.
    if (FListenedSource)
        for (int id : FListenerIds)
            FListenedSource->RemoveListener(id);
    FListenerIds.clear();
    FListenedSource = nullptr;
    // Notification nulls FGrid before calling Disconnect, so a half-destroyed grid is never
    // touched here.
    if (FGrid) {
        Grid()->OnRowChanged = nullptr;
        Grid()->OnCellEdited = nullptr;
    }
}

QList<TField*> TLinkGridToDataSource::ShownFields(TDataSet* ADataSet) const
{
    QList<TField*> fields;
    // Listed columns take precedence; a column whose member name matches no field is left out.
    if (FColumns->Count() > 0) {
        for (int i = 0; i < FColumns->Count(); ++i)
            if (TField* f = ADataSet->FindField(FColumns->ItemAs<TLinkGridToDataSourceColumn>(i)->MemberName()))
                fields << f;
        return fields;
    }
    // Without listed columns, every visible field shows, in the data set's field order.
    for (TField* f : ADataSet->Fields()->List())
        if (f->Visible())
            fields << f;
    return fields;
}

void TLinkGridToDataSource::DataChanged()
{
    if (!FConnected || FSyncing)
        return;
    TDataSet* ds = FSource ? Source()->DataSet() : nullptr;
    // A refill happens when the data set is missing or inactive, when its rows changed (open,
    // post, delete and close bump DataVersion), or when it is a different data set from the one
    // drawn.
    if (!ds || !ds->Active() || ds->DataVersion() != FShownVersion || ds != FShownDataSet.data()) {
        Refresh();
        return;
    }
    // Only the cursor moved (or the record being edited changed): follow it.
    FSyncing = true;
    // RecNo is 1-based and 0 without a current record, which gives row -1; during an insert it is
    // the insert position plus one.
    Grid()->SetRow(ds->RecNo() - 1);
    FSyncing = false;
}

void TLinkGridToDataSource::Refresh()
{
    if (!FGrid)
        return;
    TDataSet* ds = FSource ? Source()->DataSet() : nullptr;
    FSyncing = true;
    // A missing or inactive data set, or a disabled data source, empties the grid; the shown
    // version is reset so the next activation refills it.
    if (!ds || !ds->Active() || !Source()->DataSource()->Enabled()) {
        Grid()->Clear();
        Grid()->SetColumns({});
        FShownVersion = -1;
        FShownDataSet = nullptr;
        // FSyncing must be reset on this early return too, or every later notice would be ignored.
        FSyncing = false;
        return;
    }
    const QList<TField*> fields = ShownFields(ds);
    QStringList headers;
    for (int i = 0; i < fields.size(); ++i) {
        QString header = fields.at(i)->DisplayLabel();
        if (FColumns->Count() > 0) {
            const auto* col = FColumns->ItemAs<TLinkGridToDataSourceColumn>(i);
            if (col && !col->Header().isEmpty())
                header = col->Header();
        }
        headers << header;
    }
    QVector<QStringList> rows;
    rows.reserve(ds->RecordCount());
    for (int r = 0; r < ds->RecordCount(); ++r) {
        const TRecordValues& values = ds->RecordValues(r);
        QStringList row;
        row.reserve(fields.size());
        for (TField* f : fields)
            row << TField::TextOf(values.value(f->FieldNo()));
        rows << row;
    }
    // Columns, rows and current row are all set under FSyncing, so a row change the grid reports
    // does not move the cursor.
    Grid()->SetColumns(headers);
    Grid()->SetRows(rows);
    Grid()->SetRow(ds->RecNo() - 1);
    // These two values let DataChanged tell a mere cursor move from a content change next time.
    FShownVersion = ds->DataVersion();
    FShownDataSet = ds;
    FSyncing = false;
}

// ---------------------------------------------------------------- navigator

namespace {
// Both tables are indexed by TNavigateButton, so their order must follow the enum from nbFirst to
// nbRefresh.
const char* const kButtonCaptions[] = {"First", "Prior", "Next", "Last", "Insert", "Delete", "Edit", "Post", "Cancel", "Refresh"};
const char* const kButtonGlyphs[] = {"|<", "<", ">", ">|", "+", "-", "^", "\u2713", "x", "\u21bb"};
}  // namespace

TBindNavigator::TBindNavigator(TComponent* AOwner) : TControl(AOwner)
{
    auto* layout = new QHBoxLayout(Widget());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    for (int i = nbFirst; i <= nbRefresh; ++i) {
        auto* b = new QToolButton(Widget());
        b->setText(QString::fromUtf8(kButtonGlyphs[i]));
        b->setToolTip(QString::fromLatin1(kButtonCaptions[i]));
        b->setAccessibleName(QString::fromLatin1(kButtonCaptions[i]));
        layout->addWidget(b);
        // The button value is captured by copy; the loop variable i is not used after the loop.
        const auto button = TNavigateButton(i);
        QObject::connect(b, &QToolButton::clicked, this, [this, button] { RunHandler([&] { BtnClick(button); }); });
        FButtons << b;
    }
    // As wide as the buttons need. A widget without a parent yet is not placed by SetSize; its own
    // size must match, or the first resize Qt reports (its default 100 x 30) becomes the width.
    const int width = qMax(int(FButtons.size()) * 26, layout->sizeHint().width());
    SetSize(width, 25);
    Widget()->resize(width, 25);
    UpdateButtons();
}

TBindNavigator::~TBindNavigator()
{
    SetComponentStateFlag(csDestroying, true);
    // The listeners capture this, so they must be removed from the data source before the
    // navigator is gone; the flag makes UpdateButtons do nothing meanwhile.
    Unlisten();
}

void TBindNavigator::Unlisten()
{
    if (FListenedSource)
        for (int id : FListenerIds)
            FListenedSource->RemoveListener(id);
    FListenerIds.clear();
    FListenedSource = nullptr;
}

void TBindNavigator::SetDataSource(TBindSourceDB* ASource)
{
    if (ASource == FSource.data())
        return;
    // The old listeners are removed before the source changes, and FListenedSource keeps track of
    // where they were added.
    Unlisten();
    if (FSource)
        RemoveFreeNotification(FSource);
    FSource = ASource;
    if (ASource) {
        FreeNotification(ASource);
        FListenedSource = ASource->DataSource();
        // Both state and data notices recompute the buttons, because Bof/Eof position and the
        // record count change without a state change.
        FListenerIds << FListenedSource->AddStateListener([this] { UpdateButtons(); });
        FListenerIds << FListenedSource->AddDataListener([this] { UpdateButtons(); });
    }
    UpdateButtons();
}

void TBindNavigator::Notification(TComponent* AComponent, TOperation AOperation)
{
    TControl::Notification(AComponent, AOperation);
    // Listeners are removed through FListenedSource, and then every button is disabled because
    // there is no source.
    if (AOperation == TOperation::opRemove && AComponent == FSource.data()) {
        Unlisten();
        FSource = nullptr;
        UpdateButtons();
    }
}

bool TBindNavigator::ButtonEnabled(TNavigateButton AButton) const
{
    TDataSet* ds = FSource ? DataSource()->DataSet() : nullptr;
    // Every button is off without an active data set behind an enabled data source.
    if (!ds || !ds->Active() || !DataSource()->DataSource()->Enabled())
        return false;
    const bool editing = ds->State() == TDataSet::dsEdit || ds->State() == TDataSet::dsInsert;
    const bool empty = ds->IsEmpty();
    switch (AButton) {
    case nbFirst:
    case nbPrior:
        // With 3 records at RecNo 3, First and Prior are on and Next and Last are off; at RecNo 1
        // it is the other way round. Movement is off while editing, because moving would post the
        // edit.
        return !editing && !empty && ds->RecNo() > 1;
    case nbNext:
    case nbLast:
        return !editing && !empty && ds->RecNo() < ds->RecordCount();
    case nbInsert:
        return true;
    case nbDelete:
        // During an insert, Delete cancels the new record (TDataSet::Delete), so it stays enabled.
        return !empty;
    case nbEdit:
        return !editing;
    case nbPost:
    case nbCancel:
        return editing;
    case nbRefresh:
        return !editing;
    }
    return false;
}

void TBindNavigator::UpdateButtons()
{
    if (IsDestroying())
        return;
    // Button i stands for enum value i, since the constructor added the buttons in enum order.
    for (int i = 0; i < FButtons.size(); ++i)
        FButtons.at(i)->setEnabled(ButtonEnabled(TNavigateButton(i)));
}

void TBindNavigator::BtnClick(TNavigateButton AButton)
{
    TDataSet* ds = FSource ? DataSource()->DataSet() : nullptr;
    if (!ds)
        return;
    // BeforeAction can veto; the action then does not run and AfterAction is not called.
    if (BeforeAction) {
        // A question may run the event loop: the navigator or the data set may go meanwhile.
        QPointer<TBindNavigator> self(this);
        QPointer<TDataSet> guard(ds);
        const bool go = BeforeAction(AButton);
        if (!self || !guard || !go)
            return;
    }
    try {
        RunAction(ds, AButton);
    } catch (const std::exception& E) {
        if (AfterAction)
            AfterAction(AButton, ExceptionMessage(E).isEmpty() ? QStringLiteral("failed") : ExceptionMessage(E));
        throw;
    }
    // AfterAction may destroy the navigator, so the guard is taken before it runs.
    QPointer<TBindNavigator> self(this);
    if (AfterAction)
        AfterAction(AButton, QString());
    if (self)
        UpdateButtons();
}

void TBindNavigator::RunAction(TDataSet* ds, TNavigateButton AButton)
{
    switch (AButton) {
    case nbFirst:
        ds->First();
        break;
    case nbPrior:
        ds->Prior();
        break;
    case nbNext:
        ds->Next();
        break;
    case nbLast:
        ds->Last();
        break;
    case nbInsert:
        ds->Insert();
        break;
    case nbDelete:
        ds->Delete();
        break;
    case nbEdit:
        ds->Edit();
        break;
    case nbPost:
        ds->Post();
        break;
    case nbCancel:
        ds->Cancel();
        break;
    case nbRefresh:
        ds->Refresh();
        break;
    }
}
