/*
 * Builds platform controls on a fresh host form, shows it, and checks that each control's model
 * and its Qt widget stay in step. The controls covered are tab pages, list box stacking and
 * selection, grid panel cells with spans and column shares, string grid cells and the current row,
 * edits, memos and check boxes, and accessibility roles and names. Each test gets a new 318 x 480
 * client area; the layout numbers below come from that size.
 */
#include "common/kestrin_test.h"
#include "tests/ui/ui_fixtures.h"

#include "platform/rtl/typinfo.h"
#include "platform/ui/grid.h"
#include "platform/ui/gridpanel.h"
#include "platform/ui/listbox.h"
#include "platform/ui/tabcontrol.h"

#include <QAccessible>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableWidget>

namespace {

// SetUp makes the host form, owned by the application; TearDown frees it together with every
// control the test gave it as owner.
struct ControlsTest : ::testing::Test {
    TTestHostForm* Form = nullptr;
    void SetUp() override
    {
        // Errors raised during a test are not shown as dialogs.
        Application()->SetShowErrorDialogs(false);
        Form = new TTestHostForm(Application());
        // Half of 318 is 159 and half of 480 is 240; the grid panel's expected bounds are built
        // from these numbers.
        Form->SetClientWidth(318);
        Form->SetClientHeight(480);
    }
    void TearDown() override { FreeAndNil(Form); }
};

}  // namespace

TEST_F(ControlsTest, TabItemsArePagesAndTheirChildrenFollowThePageSize)
{
    auto* tc = new TTabControl(Form);
    tc->SetParent(Form);
    tc->SetAlign(TAlignLayout::Client);
    QList<TTabItem*> items;
    for (const char* text : {"Label & Edit", "If Defined", "RT Comps"}) {
        // Pages are owned by the form but parented to the tab control; the parent is what makes
        // each one a tab.
        auto* item = new TTabItem(Form);
        item->SetText(QString::fromLatin1(text));
        item->SetParent(tc);
        items.append(item);
    }
    auto* memo = new TMemo(Form);
    memo->SetParent(items[2]);
    memo->SetAlign(TAlignLayout::Bottom);
    memo->SetHeight(94);
    Form->Show();

    QTabWidget* tw = tc->TabWidget();
    ASSERT_EQ(tw->count(), 3);
    // A single '&' in Qt tab text marks a mnemonic, so a literal ampersand appears doubled.
    EXPECT_EQ(tw->tabText(0), QStringLiteral("Label && Edit"));
    tc->SetTabIndex(2);
    EXPECT_EQ(tc->ActiveTab(), items[2]);
    EXPECT_TRUE(items[2]->IsSelected());
    // A page takes the size of the tab widget's current page. The bottom-aligned memo then spans
    // the page width, and its top sits at the page height minus its 94-pixel height.
    EXPECT_EQ(items[2]->Width(), tw->currentWidget()->width());
    EXPECT_EQ(memo->Width(), items[2]->Width());
    EXPECT_EQ(memo->Position()->Y(), items[2]->Height() - 94);

    items[1]->SetText(QStringLiteral("Renamed"));
    EXPECT_EQ(tw->tabText(1), QStringLiteral("Renamed"));
    // Freeing a page removes its tab from the widget and from TabCount.
    items[0]->Free();
    EXPECT_EQ(tw->count(), 2);
    EXPECT_EQ(tc->TabCount(), 2);
}

TEST_F(ControlsTest, ListBoxStacksItemsAndKeepsTheSelection)
{
    auto* lb = new TListBox(Form);
    lb->SetParent(Form);
    lb->SetAlign(TAlignLayout::Left);
    lb->SetWidth(200);
    auto* header = new TListBoxGroupHeader(Form);
    header->SetParent(lb);
    header->SetText(QStringLiteral("Header"));
    auto* item = new TListBoxItem(Form);
    item->SetParent(lb);
    item->SetHeight(48);
    auto* footer = new TListBoxGroupFooter(Form);
    footer->SetParent(lb);
    footer->SetHeight(48);
    Form->Show();

    // Items stack top-down: the item starts at the header's height and the footer 48 below that.
    EXPECT_EQ(item->Position()->Y(), header->Height());
    EXPECT_EQ(footer->Position()->Y(), header->Height() + 48);
    EXPECT_EQ(item->Width(), footer->Width());
    item->Click();
    // The header occupies index 0, so the clicked item is index 1.
    EXPECT_EQ(lb->ItemIndex(), 1);
    header->Click();  // headers cannot be selected
    EXPECT_EQ(lb->ItemIndex(), 1);
    header->Free();
    // Once the header is freed, the same item moves to index 0 and stays selected.
    EXPECT_EQ(lb->ItemIndex(), 0);
    EXPECT_EQ(lb->Selected(), item);
}

TEST_F(ControlsTest, GridPanelPlacesControlsInCellsWithSpans)
{
    auto* grid = new TGridPanelLayout(Form);
    grid->SetParent(Form);
    grid->SetAlign(TAlignLayout::Client);
    auto* edit = new TEdit(Form);
    edit->SetParent(grid);  // first free cell: column 0, row 0
    auto* button = new TButton(Form);
    // The button takes the next free cell: column 1, row 0.
    button->SetParent(grid);
    auto* wide = new TLayout(Form);
    wide->SetAlign(TAlignLayout::Client);
    // The bounds checked below show the placement: column 0, row 1, spanning both columns and one
    // row.
    grid->AddControl(wide, 0, 1, 2, 1);

    ASSERT_EQ(grid->ControlCollection()->Count(), 3);
    EXPECT_EQ(grid->ItemOf(button)->Column(), 1);
    EXPECT_EQ(grid->ItemOf(button)->Row(), 0);
    // There are two equal rows of 480 / 2 = 240, so the second starts at y 240 and the
    // client-aligned control fills its full width of 318.
    EXPECT_EQ(wide->BoundsRect(), QRectF(0, 240, 318, 240));
    // Controls that are not client-aligned are centred in their cell: 318 / 2 = 159 per column,
    // giving centres at x 79.5 and 159 + 79.5 = 238.5.
    EXPECT_EQ(edit->BoundsRect().center(), QPointF(79.5, 120));
    EXPECT_EQ(button->BoundsRect().center(), QPointF(238.5, 120));
    // Changing a column's share moves the controls.
    grid->ColumnCollection()->ItemAs<TColumnItem>(0)->SetValue(25);
    grid->ColumnCollection()->ItemAs<TColumnItem>(1)->SetValue(75);
    // With shares of 25 and 75, the columns are 79.5 and 238.5 wide, so the button's centre is at
    // 79.5 + 119.25 = 198.75.
    EXPECT_EQ(button->BoundsRect().center().x(), 79.5 + 238.5 / 2);
    button->Free();
    // Freeing a control also removes its cell item.
    EXPECT_EQ(grid->ControlCollection()->Count(), 2);
}

TEST_F(ControlsTest, StringGridColumnsCellsAndCurrentRow)
{
    auto* grid = new TStringGrid(Form);
    grid->SetParent(Form);
    grid->SetColumns({QStringLiteral("Year"), QStringLiteral("Month")});
    grid->SetRows({{QStringLiteral("2018"), QStringLiteral("1")}, {QStringLiteral("2018"), QStringLiteral("2")}});
    // The starting value is -2 so that a callback carrying -1 would still show up as a change.
    int moved = -2;
    grid->OnRowChanged = [&](int ARow) { moved = ARow; };
    EXPECT_EQ(grid->RowCount(), 2);
    // Cells takes the column first, then the row. Out-of-range reads give an empty string, while
    // out-of-range writes throw EListError.
    EXPECT_EQ(grid->Cells(1, 1), QStringLiteral("2"));
    EXPECT_EQ(grid->Cells(5, 5), QString());
    EXPECT_THROW(grid->SetCells(2, 0, QStringLiteral("x")), EListError);
    grid->SetCells(1, 0, QStringLiteral("12"));
    QTableWidget* t = grid->Table();
    // QTableWidget indexes the row first, so Cells(1, 0) is item(0, 1).
    EXPECT_EQ(t->item(0, 1)->text(), QStringLiteral("12"));
    EXPECT_EQ(t->horizontalHeaderItem(0)->text(), QStringLiteral("Year"));
    // A current-cell change made in the widget updates Row and calls OnRowChanged with the new
    // row.
    t->setCurrentCell(1, 0);  // the user moves
    EXPECT_EQ(grid->Row(), 1);
    EXPECT_EQ(moved, 1);
    t->item(0, 0)->setText(QStringLiteral("2019"));  // the user edits
    // An edit made in the widget shows up in Cells without any explicit copy.
    EXPECT_EQ(grid->Cells(0, 0), QStringLiteral("2019"));
}

TEST_F(ControlsTest, EditsMemosAndCheckBoxesKeepTheModelAndTheWidgetTogether)
{
    auto* edit = new TEdit(Form);
    edit->SetParent(Form);
    edit->SetText(QStringLiteral("2500"));
    edit->SetTextPrompt(QStringLiteral("#####"));
    auto* line = qobject_cast<QLineEdit*>(edit->Widget());
    EXPECT_EQ(line->text(), QStringLiteral("2500"));
    EXPECT_EQ(line->placeholderText(), QStringLiteral("#####"));
    // Text set in the QLineEdit flows back to the control's Text.
    line->setText(QStringLiteral("abc"));
    EXPECT_EQ(edit->Text(), QStringLiteral("abc"));

    auto* memo = new TMemo(Form);
    memo->SetParent(Form);
    memo->Lines()->Add(QStringLiteral("one"));
    memo->Lines()->Add(QStringLiteral("two"));
    auto* editor = qobject_cast<QPlainTextEdit*>(memo->Widget());
    // The lines are joined with "\n" in the editor; setting the editor's text splits it back into
    // three lines.
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("one\ntwo"));
    editor->setPlainText(QStringLiteral("a\nb\nc"));
    EXPECT_EQ(memo->Lines()->Count(), 3);

    auto* box = new TCheckBox(Form);
    box->SetParent(Form);
    // OnChange is bound to the form's ControlClick, which increments Clicks.
    box->SetOnChange(MakeMethod(Form, "ControlClick"));
    qobject_cast<QCheckBox*>(box->Widget())->click();
    EXPECT_TRUE(box->IsChecked());
    EXPECT_EQ(Form->Clicks, 1);
    box->SetIsChecked(false);
    EXPECT_FALSE(qobject_cast<QCheckBox*>(box->Widget())->isChecked());
    // A programmatic SetIsChecked also calls OnChange, so Clicks reaches 2.
    EXPECT_EQ(Form->Clicks, 2);
}

// Screen readers and desktop tests find every control by role and name (or text).
TEST_F(ControlsTest, ControlsAreReachableThroughAccessibility)
{
    auto* tc = new TTabControl(Form);
    tc->SetName(QStringLiteral("tcWork"));
    tc->SetParent(Form);
    auto* page = new TTabItem(Form);
    page->SetName(QStringLiteral("tiOne"));
    page->SetText(QStringLiteral("First page"));
    page->SetParent(tc);
    auto* button = new TButton(Form);
    button->SetName(QStringLiteral("btnGo"));
    button->SetText(QStringLiteral("Go"));
    button->SetParent(page);
    auto* edit = new TEdit(Form);
    edit->SetName(QStringLiteral("edtValue"));
    edit->SetText(QStringLiteral("42"));
    edit->SetParent(page);
    Form->Show();

    // ASSERT_NE inside the lambda only leaves the lambda, so the remaining checks in the test
    // still run.
    auto check = [](QWidget* AWidget, QAccessible::Role ARole, const QString& AName) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(AWidget);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), ARole);
        EXPECT_EQ(a->text(QAccessible::Name), AName);
    };
    check(button->Widget(), QAccessible::Button, QStringLiteral("Go"));
    // An edit's accessible name is its component Name, and its value is its text; the button's
    // name is its caption.
    check(edit->Widget(), QAccessible::EditableText, QStringLiteral("edtValue"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(edit->Widget())->text(QAccessible::Value), QStringLiteral("42"));
    check(page->Widget(), QAccessible::Client, QStringLiteral("First page"));
    // The component name is carried in the widget's accessible description.
    EXPECT_EQ(button->Widget()->accessibleDescription(), QStringLiteral("btnGo"));
    // ControlOfWidget maps a widget back to the control that owns it.
    EXPECT_EQ(TControl::ControlOfWidget(button->Widget()), button);
}
