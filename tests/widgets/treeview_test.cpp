/*
 * Checks TTMSFNCTreeView through the Qt model and view it exposes, and checks the kit's
 * HTML-to-plain-text conversion. A fixture builds a small tree: a named column and a hidden path
 * column, with a database key on each node. The tests then check finding, sorting, filtering,
 * selection, expansion, check boxes, saved settings, removal, update batches, the clipboard, the
 * context menu, accessibility and the filter drop-down. ModelRows flattens whatever the view's
 * model shows into "level:text" lines, so most checks compare what a user would see, not the node
 * objects.
 */
#include "common/kestrin_test.h"
#include "widgets_fixtures.h"

#include "platform/widgets/fnchtml.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTreeView>

namespace {

// The rows the view's model offers, depth first, as "level:plain text of column 0".
QStringList ModelRows(TTMSFNCTreeView* ATree)
{
    QStringList rows;
    QAbstractItemModel* m = ATree->View()->model();
    // The walker is held in a std::function so the lambda can call itself for each child.
    std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& AParent, int ALevel) {
        for (int r = 0; r < m->rowCount(AParent); ++r) {
            const QModelIndex i = m->index(r, 0, AParent);
            // Each child must map back to the parent it was reached from, so a broken
            // index-to-parent mapping fails here.
            EXPECT_EQ(m->parent(i), AParent);
            // The default display role gives plain text, so the markup panel row reads "2:TPanel".
            rows << QStringLiteral("%1:%2").arg(ALevel).arg(i.data().toString());
            walk(i, ALevel + 1);
        }
    };
    walk(QModelIndex(), 0);
    return rows;
}

class TreeViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fresh owner for each test holds the tree and the event recorder, and TearDown deletes
        // it with them.
        Owner = new TComponent(nullptr);
        Tree = new TTMSFNCTreeView(Owner);
        Events = new TWidgetEvents(Owner);
        Tree->Columns()->Add()->SetText(QStringLiteral("Name"));
        TTMSFNCTreeViewColumn* path = Tree->Columns()->Add();
        path->SetText(QStringLiteral("Path"));
        // The path column stays hidden in the view but keeps its texts, for the search and
        // clipboard tests.
        path->SetVisible(false);
        // app
        //   frmB (key 2)   -> btnOk (key 21), <FONT color="#8B0000">TPanel</FONT> (key 22)
        //   frmA (key 1)   -> edit (key 11)
        App = Add(nullptr, QStringLiteral("<B>Application</B>"), QStringLiteral("app"), QStringLiteral("0"));
        // frmB is added before frmA so that sorting has an order to change.
        FrmB = Add(App, QStringLiteral("frmB"), QStringLiteral("frmB"), QStringLiteral("2"));
        Add(FrmB, QStringLiteral("btnOk"), QStringLiteral("frmB\\btnOk"), QStringLiteral("21"));
        Panel = Add(FrmB, QStringLiteral("<FONT color=\"#8B0000\">TPanel</FONT>"), QStringLiteral("frmB\\TPanel"), QStringLiteral("22"));
        FrmA = Add(App, QStringLiteral("frmA"), QStringLiteral("frmA"), QStringLiteral("1"));
        Add(FrmA, QStringLiteral("Edit"), QStringLiteral("frmA\\Edit"), QStringLiteral("11"));
    }
    void TearDown() override { delete Owner; }

    // Sets the node's display text (which may be markup) in column 0, its path in column 1 and its
    // database key.
    TTMSFNCTreeViewNode* Add(TTMSFNCTreeViewNode* AParent, const QString& AText, const QString& APath, const QString& AKey)
    {
        TTMSFNCTreeViewNode* n = Tree->AddNode(AParent);
        n->SetText(0, AText);
        n->SetText(1, APath);
        n->SetDBKey(AKey);
        return n;
    }

    TComponent* Owner;
    TTMSFNCTreeView* Tree;
    TWidgetEvents* Events;
    // These point into the tree's own nodes and must not be used after the node is removed.
    TTMSFNCTreeViewNode *App, *FrmA, *FrmB, *Panel;
};

}  // namespace

TEST(HTMLTextTest, PlainTextOfTheKitsMarkup)
{
    // Tags are dropped, and both BR forms become line breaks. Known entities are decoded while the
    // unknown "&bogus;" stays as written. Lone angle brackets and an unclosed tag are kept as
    // text.
    const QList<QPair<QString, QString>> cases{
        {QStringLiteral("plain"), QStringLiteral("plain")},
        {QStringLiteral("<FONT color=\"#8B0000\" face=\"Consolas\">TPanel</FONT>"), QStringLiteral("TPanel")},
        {QStringLiteral("<B>a</B><BR>b<br/>c"), QStringLiteral("a\nb\nc")},
        {QStringLiteral("x &amp; y &lt;z&gt; &#65;&nbsp;&bogus;"), QStringLiteral("x & y <z> A &bogus;")},
        {QStringLiteral("a < b > c"), QStringLiteral("a < b > c")},
        {QStringLiteral("unclosed <B"), QStringLiteral("unclosed <B")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TMSFNCHTML::ToPlainText(c.first), c.second) << c.first;
    // Braces, an arrow made of "<--" and a bare ampersand do not count as markup.
    EXPECT_FALSE(TMSFNCHTML::IsHTML(QStringLiteral("}TPanel{")));
    EXPECT_FALSE(TMSFNCHTML::IsHTML(QStringLiteral("<-- Check to Export")));
    EXPECT_FALSE(TMSFNCHTML::IsHTML(QStringLiteral("Fish & Chips")));
}

TEST_F(TreeViewTest, ModelShowsTheNodesWithPlainTextsAndHTMLForTheDelegate)
{
    EXPECT_EQ(ModelRows(Tree), (QStringList{"0:Application", "1:frmB", "2:btnOk", "2:TPanel", "1:frmA", "2:Edit"}));
    // Row 0 (Application), then its row 0 (frmB), then that node's row 1 (the panel).
    const QModelIndex panel = Tree->View()->model()->index(1, 0, Tree->View()->model()->index(0, 0, Tree->View()->model()->index(0, 0)));
    // The HTML role keeps the raw markup for drawing, while the accessible role gets the stripped
    // text.
    EXPECT_EQ(panel.data(HTMLTextRole).toString(), Panel->Text(0));
    EXPECT_EQ(panel.data(Qt::AccessibleTextRole).toString(), QStringLiteral("TPanel"));
    EXPECT_TRUE(Tree->View()->isColumnHidden(1));
}

TEST_F(TreeViewTest, FindsByKeyAndByColumnTextOverAllLevels)
{
    EXPECT_EQ(Tree->FindNodeByDBKey(QStringLiteral("22")), Panel);
    EXPECT_EQ(Tree->FindNodeByDBKey(QStringLiteral("99")), nullptr);
    EXPECT_EQ(Tree->FindNodeByTextAndColumn(QStringLiteral("frmA\\Edit"), 1)->DBKey(), QStringLiteral("11"));
    EXPECT_EQ(Tree->FindNodeByTextAndColumn(QStringLiteral("FRMA\\EDIT"), 1), nullptr);
    // A match is case-sensitive by default; passing false as the third argument makes it
    // case-insensitive.
    EXPECT_EQ(Tree->FindNodeByTextAndColumn(QStringLiteral("FRMA\\EDIT"), 1, false)->DBKey(), QStringLiteral("11"));
}

TEST_F(TreeViewTest, SortsEveryLevelWithoutRegardToCaseAndByPlainText)
{
    // The sort goes by plain text and ignores case. Under frmB, "aLabel" comes before "btnOk",
    // which comes before "TPanel", although the panel's markup starts with "<". frmA also moves
    // ahead of frmB.
    Add(FrmB, QStringLiteral("aLabel"), QString(), QStringLiteral("23"));
    Tree->Sort(0);
    EXPECT_EQ(ModelRows(Tree),
              (QStringList{"0:Application", "1:frmA", "2:Edit", "1:frmB", "2:aLabel", "2:btnOk", "2:TPanel"}));
    // The node's own children are reordered too, not only the model's rows.
    EXPECT_EQ(FrmB->Child(2), Panel);
}

TEST_F(TreeViewTest, FilterKeepsMatchesWithTheirAncestorsAndIsRemovable)
{
    const QStringList all = ModelRows(Tree);
    // The column's distinct plain texts, sorted without regard to case, so "btnOk" comes before
    // "Edit".
    EXPECT_EQ(Tree->ColumnValues(0), (QStringList{"Application", "btnOk", "Edit", "frmA", "frmB", "TPanel"}));
    // The lower-case filter still matches TPanel, and Application and frmB stay as its ancestors.
    Tree->SetColumnFilter(0, QStringLiteral("tpanel"));
    EXPECT_EQ(ModelRows(Tree), (QStringList{"0:Application", "1:frmB", "2:TPanel"}));
    EXPECT_FALSE(FrmA->IsShown());
    // With the wildcard, frmA and frmB contain no "t" but stay as ancestors of Edit and of btnOk
    // and TPanel, so every row is back.
    Tree->SetColumnFilter(0, QStringLiteral("*t*"));
    EXPECT_EQ(ModelRows(Tree), (QStringList{"0:Application", "1:frmB", "2:btnOk", "2:TPanel", "1:frmA", "2:Edit"}));
    // With no match, even the top-level row goes.
    Tree->SetColumnFilter(0, QStringLiteral("nothing"));
    EXPECT_TRUE(ModelRows(Tree).isEmpty());
    Tree->RemoveFilters();
    EXPECT_EQ(ModelRows(Tree), all);
}

TEST_F(TreeViewTest, SelectionSurvivesSortAndAFilterThatKeepsTheNode)
{
    Tree->ExpandNode(App, true);
    Tree->SelectNode(Panel);
    Tree->Sort(0);
    EXPECT_EQ(Tree->SelectedNode(), Panel);
    Tree->SetColumnFilter(0, QStringLiteral("TPanel"));
    EXPECT_EQ(Tree->SelectedNode(), Panel);
    Tree->SetColumnFilter(0, QStringLiteral("Edit"));
    // Once the selected node is filtered out, no node is selected.
    EXPECT_EQ(Tree->SelectedNode(), nullptr);
}

TEST_F(TreeViewTest, ExpandStateFollowsTheViewBothWays)
{
    Tree->ExpandNode(App);
    const QModelIndex app = Tree->View()->model()->index(0, 0);
    EXPECT_TRUE(Tree->View()->isExpanded(app));
    // Expanding App alone leaves its children collapsed.
    EXPECT_FALSE(FrmB->Expanded());
    // Collapsing in the view is written back to the node.
    Tree->View()->collapse(app);
    EXPECT_FALSE(App->Expanded());
    Tree->ExpandAll();
    EXPECT_TRUE(Panel->GetParent()->Expanded());
    // Expanded state is kept through a rebuild of the view.
    Tree->Sort(0);
    EXPECT_TRUE(Tree->View()->isExpanded(Tree->View()->model()->index(0, 0)));
}

TEST_F(TreeViewTest, CheckBoxesRaiseTheAfterCheckEventWithNodeAndColumn)
{
    // Added as App's third child, which is model row 2 under row 0.
    TTMSFNCTreeViewNode* option = Add(App, QStringLiteral("Save Settings to file"), QString(), QStringLiteral("s"));
    option->SetCheckBox(1, true);
    Tree->SetOnAfterCheckNode(MakeMethod(Events, "AfterCheck"));
    Tree->SetOnAfterUnCheckNode(MakeMethod(Events, "AfterUnCheck"));
    // A click through the view's model, as the delegate does it.
    const QModelIndex idx = Tree->View()->model()->index(2, 1, Tree->View()->model()->index(0, 0));
    EXPECT_EQ(idx.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // The handler unchecks the node itself. The setData call still succeeds, but both the node and
    // the model then show the handler's unchecked state.
    Events->UncheckInHandler = true;
    EXPECT_TRUE(Tree->View()->model()->setData(idx, Qt::Checked, Qt::CheckStateRole));
    // The logged line carries the node's text and the column.
    EXPECT_EQ(Events->Log, QStringList{"check Save Settings to file 1"});
    EXPECT_FALSE(option->Checked(1));
    EXPECT_EQ(idx.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // Programmatic changes raise nothing; a detached handler is not called.
    option->SetChecked(1, true);
    Tree->SetOnAfterUnCheckNode(TTMSFNCTreeViewNodeColumnEvent());
    // The node was checked at the previous step, so this toggle would raise the detached uncheck
    // handler; the log stays at one line.
    Tree->ToggleCheck(option, 1);
    EXPECT_EQ(Events->Log.size(), 1);
    // Column 0 has no box: no toggling there.
    Tree->ToggleCheck(option, 0);
    EXPECT_FALSE(option->Checked(0));
}

TEST_F(TreeViewTest, SavedSettingsLoadIntoAnotherTreeWithColumnsNodesAndStates)
{
    Tree->Columns()->Items(0)->SetWidth(250);
    Tree->Columns()->Items(0)->Filtering()->SetEnabled(true);
    Tree->Columns()->Items(0)->Filtering()->SetDropDownWidth(220);
    App->SetExtended(true);
    App->SetExpanded(true);
    Panel->SetCheckBox(1, true);
    Panel->SetChecked(1, true);
    Panel->SetDataString(QStringLiteral("old --> new"));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("TTMSFNCTreeView.json"));
    Tree->SaveSettingsToFile(file);

    auto* other = new TTMSFNCTreeView(Owner);
    // Loading replaces this node, so the loaded rows equal the saved tree's rows.
    other->AddNode()->SetText(0, QStringLiteral("to be replaced"));
    other->LoadSettingsFromFile(file);

    ASSERT_EQ(other->Columns()->Count(), 2);
    EXPECT_EQ(other->Columns()->Items(0)->Text(), QStringLiteral("Name"));
    EXPECT_EQ(other->Columns()->Items(0)->Width(), 250);
    EXPECT_TRUE(other->Columns()->Items(0)->Filtering()->Enabled());
    EXPECT_EQ(other->Columns()->Items(0)->Filtering()->DropDownWidth(), 220);
    EXPECT_FALSE(other->Columns()->Items(1)->Visible());
    EXPECT_TRUE(other->View()->isColumnHidden(1));
    EXPECT_EQ(ModelRows(other), ModelRows(Tree));
    TTMSFNCTreeViewNode* panel = other->FindNodeByDBKey(QStringLiteral("22"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->Text(0), Panel->Text(0));
    EXPECT_EQ(panel->Text(1), QStringLiteral("frmB\\TPanel"));
    EXPECT_TRUE(panel->Checked(1));
    EXPECT_EQ(panel->DataString(), QStringLiteral("old --> new"));
    EXPECT_TRUE(other->Nodes()->Items(0)->Extended());
    EXPECT_TRUE(other->View()->isExpanded(other->View()->model()->index(0, 0)));
    // The extended App node is shown as a row spanning the first column.
    EXPECT_TRUE(other->View()->isFirstColumnSpanned(0, QModelIndex()));
    // The stream form is the same document.
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    TTMSFNCPersistence::SaveSettingsToStream(Tree, &buffer);
    // The stream holds exactly the UTF-8 bytes of the text form.
    EXPECT_EQ(buffer.data(), Tree->SaveSettingsToText().toUtf8());
}

TEST_F(TreeViewTest, AppearanceOnlyLeavesColumnsAndNodesOut)
{
    const QString all = Tree->SaveSettingsToText();
    // Passing true saves the appearance settings only.
    const QString appearance = Tree->SaveSettingsToText(true);
    EXPECT_TRUE(all.contains(QLatin1String("\"Nodes\"")));
    EXPECT_FALSE(appearance.contains(QLatin1String("\"Nodes\"")));
    EXPECT_FALSE(appearance.contains(QLatin1String("\"Columns\"")));
    EXPECT_TRUE(appearance.contains(QLatin1String("\"ClipboardMode\"")));
    EXPECT_TRUE(appearance.startsWith(QLatin1String("{\"$type\":\"TTMSFNCTreeView\"")));
}

TEST_F(TreeViewTest, RemovingNodesKeepsTheViewConsistentAndForgetsTheHoveredNode)
{
    Tree->SetOnNodeMouseEnter(MakeMethod(Events, "NodeEnter"));
    Tree->ExpandAll();
    Tree->SelectNode(Panel);
    // This call logs one entry through NodeEnter.
    Tree->DoNodeMouseEnter(Panel);
    // Attached now so that a selection moving to a neighbour on removal would add a second log
    // line.
    Tree->SetOnAfterSelectNode(MakeMethod(Events, "NodeEnter"));
    Tree->RemoveNode(FrmB);
    EXPECT_EQ(ModelRows(Tree), (QStringList{"0:Application", "1:frmA", "2:Edit"}));
    EXPECT_EQ(Tree->SelectedNode(), nullptr);  // not moved onto a neighbour
    EXPECT_EQ(Events->Log.size(), 1);           // and no selection event for it
    Tree->SetOnAfterSelectNode(TTMSFNCTreeViewNodeEvent());
    EXPECT_EQ(Tree->FindNodeByDBKey(QStringLiteral("22")), nullptr);
    // A handler that frees the node it is told about does not break the view.
    Events->FreeNodeInHandler = true;
    TTMSFNCTreeViewNode* edit = FrmA->Child(0);
    Tree->DoNodeMouseEnter(edit);
    EXPECT_EQ(ModelRows(Tree), (QStringList{"0:Application", "1:frmA"}));
    Tree->ClearNodeChildren(App);
    EXPECT_EQ(ModelRows(Tree), QStringList{"0:Application"});
    Tree->ClearNodes();
    EXPECT_TRUE(ModelRows(Tree).isEmpty());
    // After clearing, a new node without a parent sits at level 0.
    EXPECT_EQ(Tree->AddNode()->Level(), 0);
}

TEST_F(TreeViewTest, ChangesInsideAnUpdateShowAtTheEnd)
{
    Tree->BeginUpdate();
    Tree->ClearNodes();
    TTMSFNCTreeViewNode* a = Tree->AddNode();
    a->SetText(0, QStringLiteral("a"));
    Tree->AddNode(a)->SetText(0, QStringLiteral("b"));
    a->SetExpanded(true);
    Tree->SelectNode(a);
    // The whole rebuild, expansion and selection must show once the update ends.
    Tree->EndUpdate();
    EXPECT_EQ(ModelRows(Tree), (QStringList{"0:a", "1:b"}));
    EXPECT_TRUE(Tree->View()->isExpanded(Tree->View()->model()->index(0, 0)));
    EXPECT_EQ(Tree->SelectedNode(), a);
    // A node added outside an update under a leaf appears too.
    Tree->AddNode(a->Child(0))->SetText(0, QStringLiteral("c"));
    EXPECT_EQ(ModelRows(Tree), (QStringList{"0:a", "1:b", "2:c"}));
}

TEST_F(TreeViewTest, CopiesTheSelectedNodeAsTextOnly)
{
    Tree->Columns()->Items(1)->SetVisible(true);
    Tree->ExpandAll();
    Tree->SelectNode(Panel);
    Tree->SetClipboardMode(TTMSFNCTreeView::tcmTextOnly);
    Tree->CopyToClipboard();
    // Visible columns of the selected node go out as plain text joined by a tab.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("TPanel\tfrmB\\TPanel"));
    Tree->SetClipboardMode(TTMSFNCTreeView::tcmNone);
    EXPECT_TRUE(Tree->SelectionText().isEmpty());
}

TEST_F(TreeViewTest, BeforePopupCanRefuseTheContextMenu)
{
    auto* menu = new TPopupMenu(Owner);
    menu->AddItem(QStringLiteral("Refresh"));
    Tree->SetPopupMenu(menu);
    Tree->SetOnBeforePopup(MakeMethod(Events, "BeforePopup"));
    // The handler answers false, so the menu must be neither shown nor created. The event is still
    // logged once as "popup".
    Events->Allow = false;
    QContextMenuEvent refused(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
    QApplication::sendEvent(Tree->View()->viewport(), &refused);
    EXPECT_EQ(Events->Log, QStringList{"popup"});
    EXPECT_TRUE(!menu->Menu() || !menu->Menu()->isVisible());
    Events->Allow = true;
    QContextMenuEvent allowed(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
    QApplication::sendEvent(Tree->View()->viewport(), &allowed);
    ASSERT_TRUE(menu->Menu());
    EXPECT_TRUE(menu->Menu()->isVisible());
    // The menu records the tree as the component it popped up for.
    EXPECT_EQ(menu->PopupComponent(), Tree);
    // Hidden so the open menu does not carry over past this test.
    menu->Menu()->hide();
}

TEST_F(TreeViewTest, ScreenReadersSeeRowsAsPlainText)
{
    Tree->ExpandAll();
    Tree->Widget()->show();
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(Tree->View());
    ASSERT_NE(view, nullptr);
    QStringList texts;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* AItem) {
        for (int i = 0; i < AItem->childCount(); ++i) {
            QAccessibleInterface* c = AItem->child(i);
            if (!c)
                continue;
            // Only tree items and cells are collected; the walk still descends into every child.
            if (c->role() == QAccessible::TreeItem || c->role() == QAccessible::Cell)
                texts << c->text(QAccessible::Name);
            walk(c);
        }
    };
    walk(view);
    EXPECT_TRUE(texts.contains(QStringLiteral("TPanel"))) << texts.join(u'|').toStdString();
    // Any "<" in a name would mean markup leaked to screen readers.
    for (const QString& t : texts)
        EXPECT_FALSE(t.contains(u'<')) << t;
}

TEST_F(TreeViewTest, FilterDropDownOffersTheColumnValuesAndAppliesTheChoice)
{
    Tree->Columns()->Items(0)->Filtering()->SetEnabled(true);
    Tree->Columns()->Items(0)->Filtering()->SetDropDownWidth(220);
    Tree->Widget()->show();
    // The popup may be deleted after a choice, so a QPointer is used and the later check accepts
    // either null or hidden.
    QPointer<QWidget> popup = Tree->ShowFilterDropDown(0);
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->width(), 220);
    auto* list = popup->findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("(All)"));
    const QList<QListWidgetItem*> edit = list->findItems(QStringLiteral("Edit"), Qt::MatchExactly);
    ASSERT_EQ(edit.size(), 1);
    // Emitting the signal stands in for a click. Choosing "Edit" keeps Edit with frmA and
    // Application.
    emit list->itemClicked(edit.first());
    EXPECT_EQ(ModelRows(Tree), (QStringList{"0:Application", "1:frmA", "2:Edit"}));
    // Lets queued events, such as the popup closing, run before the check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(!popup || !popup->isVisible());
    // "(All)" takes the column's filter away again.
    QWidget* again = Tree->ShowFilterDropDown(0);
    auto* list2 = again->findChild<QListWidget*>();
    // Item 0 is "(All)", which removes the column's filter and brings all six rows back.
    emit list2->itemClicked(list2->item(0));
    EXPECT_FALSE(Tree->IsFiltered());
    EXPECT_EQ(ModelRows(Tree).size(), 6);
}
