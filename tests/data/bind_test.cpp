/*
 * Tests the grid link and the navigator over a two-record memory table. The link fills a string
 * grid from a bind source, keeps the grid's current row and the table's cursor in step, and
 * outlives the grid, source or bindings list being freed. The navigator enables its buttons by the
 * data set's state and runs the matching data-set actions. Each test builds a fresh BindFixture.
 */
#include "common/kestrin_test.h"
#include "tests/data/data_fixtures.h"

#include "platform/data/bind.h"
#include "platform/ui/forms.h"
#include "platform/ui/grid.h"

#include <QTableWidget>
#include <QToolButton>

#include <memory>

namespace {

struct BindFixture {
    // The owner is released through Free rather than delete; every component below is created with
    // it as owner.
    std::unique_ptr<TComponent, void (*)(TComponent*)> Owner{new TComponent(nullptr), [](TComponent* c) { c->Free(); }};
    TFDMemTable* Table;
    TBindSourceDB* Source;
    TBindingsList* List;
    TLinkGridToDataSource* Link;
    TStringGrid* Grid;

    BindFixture()
    {
        Table = new TFDMemTable(Owner.get());
        Table->FieldDefs()->AddFieldDef(QStringLiteral("Year"), TFieldTypes::ftInteger);
        Table->FieldDefs()->AddFieldDef(QStringLiteral("Name"), TFieldTypes::ftWideString);
        Table->FieldDefs()->AddFieldDef(QStringLiteral("Amount"), TFieldTypes::ftFloat);
        Table->CreateDataSet();
        // Two records are appended, so after construction the cursor is on the second one (RecNo
        // 2), which the tests rely on.
        Table->AppendRecord({2018, QStringLiteral("a"), 1.5});
        Table->AppendRecord({2019, QStringLiteral("b"), 2});
        Source = new TBindSourceDB(Owner.get());
        Source->SetDataSet(Table);
        List = new TBindingsList(Owner.get());
        Grid = new TStringGrid(Owner.get());
        Link = new TLinkGridToDataSource(Owner.get());
        // The link is given the bindings list first; the first test checks that the list then
        // becomes the link's parent and holds one link.
        Link->SetBindingsList(List);
        Link->SetDataSource(Source);
        Link->SetGridControl(Grid);
    }
};

}  // namespace

TEST(GridLink, GridShowsTheRecordsAndFollowsTheCursor)
{
    BindFixture f;
    EXPECT_EQ(f.Link->GetParentComponent(), f.List);
    EXPECT_EQ(f.List->Count(), 1);
    EXPECT_EQ(f.Grid->ColumnHeaders(), QStringList({"Year", "Name", "Amount"}));
    ASSERT_EQ(f.Grid->RowCount(), 2);
    // Cells takes column then row: column 2 (Amount) of row 0 holds the first record's 1.5.
    EXPECT_EQ(f.Grid->Cells(2, 0), QStringLiteral("1.5"));
    EXPECT_EQ(f.Grid->Row(), 1);  // the cursor is on the appended record

    f.Table->First();
    EXPECT_EQ(f.Grid->Row(), 0);
    f.Table->AppendRecord({2020, QStringLiteral("c"), 3});
    EXPECT_EQ(f.Grid->RowCount(), 3);
    EXPECT_EQ(f.Grid->Row(), 2);

    // Picking a row in the grid moves the data set; an edited cell is written to the record.
    f.Grid->Table()->setCurrentCell(0, 0);  // as the user does
    // Grid row 0 maps to record number 1, since RecNo counts from one.
    EXPECT_EQ(f.Table->RecNo(), 1);
    f.Grid->Table()->item(0, 1)->setText(QStringLiteral("edited"));
    // The cell edit is posted at once, leaving the table in browse rather than edit state.
    EXPECT_EQ(f.Table->State(), TDataSet::dsBrowse);
    f.Table->First();
    EXPECT_EQ(f.Table->FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("edited"));

    // A closed data set empties the grid; reopening fills it again.
    f.Table->Close();
    EXPECT_EQ(f.Grid->RowCount(), 0);
    EXPECT_EQ(f.Grid->ColumnCount(), 0);
    f.Table->Open();
    EXPECT_EQ(f.Grid->ColumnCount(), 3);
}

TEST(GridLink, ExplicitColumnsAndComponentsFreedBehindTheLinksBack)
{
    BindFixture f;
    auto* col = qobject_cast<TLinkGridToDataSourceColumn*>(f.Link->Columns()->Add());
    col->SetMemberName(QStringLiteral("Name"));
    col->SetHeader(QStringLiteral("Who"));
    EXPECT_EQ(f.Grid->ColumnHeaders(), QStringList({"Who"}));
    EXPECT_EQ(f.Grid->Cells(0, 1), QStringLiteral("b"));
    // A data set is not a grid control, so the link refuses it with EComponentError.
    EXPECT_THROW(f.Link->SetGridControl(f.Table), EComponentError);

    f.Grid->Free();
    // Freeing the grid clears the link's reference to it; the source and the list below are
    // cleared the same way when freed.
    EXPECT_EQ(f.Link->GridControl(), nullptr);
    f.Table->AppendRecord({2021, QStringLiteral("d"), 4});  // nothing to show it in, nothing breaks
    f.Source->Free();
    EXPECT_EQ(f.Link->DataSource(), nullptr);
    f.List->Free();
    EXPECT_FALSE(f.Link->HasParent());
}

TEST(Navigator, ButtonsFollowTheStateAndRunTheirActions)
{
    BindFixture f;
    auto* nav = new TBindNavigator(f.Owner.get());
    EXPECT_FALSE(nav->ButtonEnabled(TBindNavigator::nbFirst));
    nav->SetDataSource(f.Source);
    // Attaching the navigator leaves the cursor on the last of the two records, so First is
    // enabled and Next is not.
    EXPECT_EQ(f.Table->RecNo(), 2);
    EXPECT_TRUE(nav->Button(TBindNavigator::nbFirst)->isEnabled());
    EXPECT_FALSE(nav->Button(TBindNavigator::nbNext)->isEnabled());
    EXPECT_FALSE(nav->Button(TBindNavigator::nbPost)->isEnabled());
    nav->Button(TBindNavigator::nbFirst)->click();
    EXPECT_EQ(f.Table->RecNo(), 1);
    EXPECT_FALSE(nav->Button(TBindNavigator::nbPrior)->isEnabled());
    nav->BtnClick(TBindNavigator::nbEdit);
    EXPECT_TRUE(nav->Button(TBindNavigator::nbPost)->isEnabled());
    EXPECT_FALSE(nav->Button(TBindNavigator::nbNext)->isEnabled());
    nav->BtnClick(TBindNavigator::nbCancel);
    // Cancel leaves edit mode, then Delete removes the first record and the grid drops to one row.
    nav->BtnClick(TBindNavigator::nbDelete);
    EXPECT_EQ(f.Table->RecordCount(), 1);
    EXPECT_EQ(f.Grid->RowCount(), 1);
    nav->BtnClick(TBindNavigator::nbInsert);
    EXPECT_EQ(f.Table->State(), TDataSet::dsInsert);
    nav->BtnClick(TBindNavigator::nbPost);
    EXPECT_EQ(f.Table->RecordCount(), 2);
    f.Table->Close();
    // Walks the button enum from nbFirst to nbRefresh as ints, casting back; every button is
    // disabled once the table is closed.
    for (int b = TBindNavigator::nbFirst; b <= TBindNavigator::nbRefresh; ++b)
        EXPECT_FALSE(nav->Button(TBindNavigator::TNavigateButton(b))->isEnabled()) << b;
}
