// "DB Browser" and "Query Tool" on the sample host's connection, driven as a user does: open
// FDConnection from the navigation tree, find SalesInfo with its columns and primary key and the
// two views in the browser, pick "Query this table" on SalesInfo and read its 36 rows in the
// query tool. Set KESTRIN_VIEW_SHOTS to a folder (and run under a display server) for pictures.

#include "common/kestrin_test.h"
#include "common/pictures.h"
#include "sample_window_fixture.h"

#include "app/dmvamofmx.h"
#include "app/frmVamoFMXU.h"
#include "inspector/core/kestrin.h"
#include "inspector/repository/repository.h"
#include "inspector/session/session.h"
#include "inspector/session/sessionsteps.h"
#include "inspector/tools/applicationinspectors.h"
#include "inspector/tools/datagrid.h"
#include "inspector/tools/datasetinspector.h"
#include "inspector/tools/fdconninspectors.h"
#include "inspector/tools/fdinspectors.h"
#include "inspector/tools/objectinspector.h"
#include "inspector/views/inspectlog.h"
#include "inspector/views/kestrincv.h"
#include "inspector/views/logpanel.h"
#include "inspector/views/navtree.h"
#include "platform/data/sqlclient.h"
#include "platform/ui/stdctrls.h"
#include "platform/widgets/fncbars.h"
#include "platform/widgets/fncgrid.h"
#include "platform/widgets/fncpagecontrol.h"
#include "platform/widgets/fnctableview.h"
#include "platform/widgets/fnctreeview.h"

#include <QAccessible>
#include <QDir>
#include <QListView>
#include <QTemporaryDir>
#include <QTreeView>

namespace {

// Returns the first-column text of each direct child of ANode, in order; the list is empty when
// there are no children.
QStringList ChildTexts(TTMSFNCTreeViewNode* ANode)
{
    QStringList out;
    for (int i = 0; i < ANode->Nodes()->Count(); ++i)
        out << ANode->Nodes()->Items(i)->Text(0);
    return out;
}

TEST(DbToolsWalkThrough, TheBrowserShowsSalesInfoAndQueryThisTableShowsItsRows)
{
    TSampleWithInspector sample(true, 1100);
    ASSERT_NE(sample.CV, nullptr);
    Pump(100);
    QStringList pages;
    TZKCVDetailTab* tab = sample.OpenTab(sample.DM->FDConnection, &pages);
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(pages.contains("Query Tool")) << pages.join(", ").toStdString();
    EXPECT_TRUE(pages.contains("DB Browser"));
    // indexOf gives -1 for a missing page, so the two checks above must pass for this order test
    // to compare real positions.
    EXPECT_LT(pages.indexOf("Query Tool"), pages.indexOf("DB Browser"));

    auto* browser = sample.ShowPage<TZKVAMOToolInstTFDConnBrowse>(tab, "DB Browser");
    ASSERT_NE(browser, nullptr);
    TTMSFNCTreeView* tv = browser->TV();
    // The browser's tree has exactly two roots, tables first and views second.
    ASSERT_EQ(tv->Nodes()->Count(), 2);
    TTMSFNCTreeViewNode* tables = tv->Nodes()->Items(0);
    TTMSFNCTreeViewNode* views = tv->Nodes()->Items(1);
    EXPECT_EQ(tables->Text(0), "Tables");
    EXPECT_EQ(ChildTexts(views), QStringList({"Sales running total", "Sales_moving_average"}));
    // Position of SalesInfo among the tables, or -1 when it is absent; the next assertion stops
    // the test before Items(at) could be given -1.
    const int at = int(ChildTexts(tables).indexOf("SalesInfo"));
    ASSERT_GE(at, 0) << ChildTexts(tables).join(", ").toStdString();
    TTMSFNCTreeViewNode* sales = tables->Nodes()->Items(at);
    EXPECT_EQ(ChildTexts(sales), QStringList({"Columns (3)", "Indexes (1)"}));
    const QStringList columns = ChildTexts(sales->Nodes()->Items(0));
    ASSERT_EQ(columns.size(), 3);
    // The third column's label holds its position, name and type as FONT markup, with a trailing
    // space.
    EXPECT_EQ(columns.at(2), "(3) <FONT color=\"#000080\">amount </FONT> <FONT color=\"#FF0000\">NUMERIC(10,2)</FONT> ");
    // The first index under SalesInfo is its primary key, and its only child lists the two key
    // columns.
    TTMSFNCTreeViewNode* pk = sales->Nodes()->Items(1)->Nodes()->Items(0);
    EXPECT_EQ(ChildTexts(pk), QStringList({"Columns (2)"}));
    EXPECT_EQ(ChildTexts(pk->Nodes()->Items(0)), QStringList({"year", "month"}));
    // Expanding and scrolling only affect the picture.
    tv->ExpandNode(sales, true);
    tv->ScrollToNode(sales);
    CheckPicture(sample.Window->Widget(), QStringLiteral("dbbrowser_1_salesinfo"), QSize(600, 400));

    // A click on SalesInfo, then "Query this table" from its pop-up menu.
    tv->SelectNode(sales);
    // The selection is handled before the pop-up check reads it.
    Pump(10);
    bool allow = false;
    // TreeBeforePopup is called directly instead of a right click; allow must come back true for a
    // selected table before the first menu item, "Query this table", is clicked.
    browser->TreeBeforePopup(tv, &allow);
    ASSERT_TRUE(allow);
    ASSERT_FALSE(browser->TableMenu()->Items().isEmpty());
    browser->TableMenu()->Items().at(0)->Click();
    // The query tool is found through the tool instance of the tab's active page, so this also
    // checks that the click brought it to the front.
    auto* query = qobject_cast<TZKVAMOToolInstTFDConnQuery*>(tab->ToolInstance(tab->TabControl()->ActivePage()));
    ASSERT_NE(query, nullptr) << "the query tool is in front";
    EXPECT_EQ(query->MemoQuery()->Text(), "select year, month, amount from SalesInfo");
    QElapsedTimer t;
    t.start();
    // The query can still be running when Click returns; the loop waits until it stops or ten
    // seconds pass, so a hung query fails the checks below instead of blocking.
    while (query->Running() && t.elapsed() < 10000)
        Pump(10);
    EXPECT_EQ(query->StatusMessage(), "DataSet opened by query");
    TTMSFNCGrid* grid = query->DG()->Grid();
    EXPECT_EQ(grid->ColumnCount(), 3);
    EXPECT_EQ(grid->RowCount(), 36);
    // The count is read again after more event passes, so rows the grid fetches later must leave
    // it at 36.
    Pump(50);
    EXPECT_EQ(grid->RowCount(), 36) << "every row, fetched as the grid asked";
    CheckPicture(sample.Window->Widget(), QStringLiteral("dbbrowser_2_query_salesinfo"), QSize(600, 400));

    // The host's own query on the same connection still works.
    sample.DM->FDQuerySales->Close();
    // Reopening the host's query after the tool's query checks that both can use the connection.
    sample.DM->FDQuerySales->Open();
    EXPECT_EQ(sample.DM->FDQuerySales->RecordCount(), 36);
}

// "delete from SalesInfo" typed into the sample's Query Tool: the tool asks first (Cancel is the
// default), nothing is deleted when cancelled, and both answers are steps of the session.
TEST(DbToolsWalkThrough, ADeleteOnTheSamplesConnectionAsksFirstAndIsRecorded)
{
    TSampleWithInspector sample(true, 1100);
    ASSERT_NE(sample.CV, nullptr);
    Pump(100);
    TZKCVDetailTab* tab = sample.OpenTab(sample.DM->FDConnection);
    auto* query = sample.ShowPage<TZKVAMOToolInstTFDConnQuery>(tab, "Query Tool");
    ASSERT_NE(query, nullptr);
    TFDConnection* conn = sample.DM->FDConnection;
    // The count is taken straight from the connection and is the baseline that the cancelled
    // delete must leave unchanged.
    const int rows = conn->ExecSQLScalar("select count(*) from SalesInfo").toInt();
    ASSERT_EQ(rows, 36);

    QStringList asked;
    // The hook reads reply at each question, so changing it later changes the answer for the next
    // run.
    int reply = TTMSFNCTaskDialog::mrCancel;
    QStringList reachable;  // "role name" of the question's controls, as assistive technology finds them
    // The hook stands in for the user: it records the question's text, takes a picture of the
    // dialog, lists its named controls and returns reply.
    TTMSFNCTaskDialog::SetAnswerHook([&](TTMSFNCTaskDialog* D) {
        asked << D->Instruction() + " | " + D->Content();
        CheckPicture(D->Dialog(), QStringLiteral("query_tool_question"), QSize(300, 100));
        // Walks the accessibility tree depth first from the dialog, skipping invalid and invisible
        // nodes, and records each push button and check box as its role number and its name with
        // mnemonic ampersands removed.
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* A) {
            if (!A || !A->isValid() || A->state().invisible)
                return;
            if (A->role() == QAccessible::PushButton || A->role() == QAccessible::CheckBox)
                reachable << QString::number(int(A->role())) + u' ' + A->text(QAccessible::Name).remove(u'&');
            for (int i = 0; i < A->childCount(); ++i)
                walk(A->child(i));
        };
        // Cleared for each question, so reachable holds only the controls of the latest dialog.
        reachable.clear();
        walk(QAccessible::queryAccessibleInterface(D->Dialog()));
        return reply;
    });
    // Sets the statement, runs it, then waits up to ten seconds for the tool to finish.
    auto run = [&](const QString& ASQL) {
        query->MemoQuery()->Lines()->SetText(ASQL);
        query->ExecuteClick();
        QElapsedTimer t;
        t.start();
        while (query->Running() && t.elapsed() < 10000)
            Pump(10);
    };
    run("delete from SalesInfo");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_THAT(asked.first().toStdString(), ::testing::HasSubstr("DELETE on SalesInfo"));
    EXPECT_THAT(asked.first().toStdString(), ::testing::HasSubstr("dmVAMO|FDConnection"));
    EXPECT_EQ(conn->ExecSQLScalar("select count(*) from SalesInfo").toInt(), 36);
    EXPECT_EQ(query->StatusMessage(), "Not run: cancelled; nothing was changed");
    // Both lists are sorted, so the comparison ignores the order in which the walk found the
    // controls.
    reachable.sort();
    QStringList expected = {QString::number(int(QAccessible::CheckBox)) + " Don't ask again for this tab",
                            QString::number(int(QAccessible::PushButton)) + " Cancel",
                            QString::number(int(QAccessible::PushButton)) + " Run"};
    expected.sort();
    EXPECT_EQ(reachable, expected)
        << "every control of the question is named";

    // The second run answers OK and limits the delete to one year.
    reply = TTMSFNCTaskDialog::mrOk;
    run("delete from SalesInfo where year = 2019");
    EXPECT_EQ(asked.size(), 2);
    EXPECT_THAT(query->StatusMessage().toStdString(), ::testing::StartsWith("Records affected = "));
    // The hook is reset so that later dialogs are not answered by this lambda, whose captured
    // locals end with the test.
    TTMSFNCTaskDialog::SetAnswerHook({});

    QStringList outcomes;
    TZKSSession* session = sample.CV->Repository()->Session();
    // Keeps only action steps named "Statement", in session order, as "details => outcome".
    for (int i = 0; i < session->StepCount(); ++i)
        if (auto* a = qobject_cast<TZKSSessionStepAction*>(session->Step(i)); a && a->Action() == "Statement")
            outcomes << a->Details() + " => " + a->Outcome();
    ASSERT_EQ(outcomes.size(), 2);
    EXPECT_EQ(outcomes.at(0), "delete from SalesInfo => Cancelled by the user; not run");
    // The recorded outcome of the approved delete is the same text as the tool's status line.
    EXPECT_EQ(outcomes.at(1), "delete from SalesInfo where year = 2019 => " + query->StatusMessage());

    // The session view lists both, with their statements and outcomes.
    sample.CV->ShowSessionClick(sample.CV->ToolBar()->ButtonByName(QStringLiteral("Show Session")));
    // Gives the session view time to fill before it is read.
    Pump(700);
    TTMSFNCTableView* table = sample.CV->LogPanel()->InspectLog()->TableView();
    QStringList listed;
    // Only rows whose data object is an action step are kept, so rows for other kinds of step are
    // skipped.
    for (int i = 0; i < table->ItemCount(); ++i)
        if (qobject_cast<TZKSSessionStepAction*>(table->Item(i)->DataObject()))
            listed << table->Item(i)->Text();
    EXPECT_EQ(listed.filter("delete from SalesInfo").size(), 2) << listed.join("\n").toStdString();
    EXPECT_EQ(listed.filter("Cancelled by the user; not run").size(), 1);
    table->List()->scrollToBottom();
    CheckPicture(sample.Window->Widget(), QStringLiteral("query_tool_session_steps"), QSize(600, 400));
}

// Label1's text edited while its page is not the one the sample shows: the step pictures the
// label itself, and says that it was not visible on its form.
TEST(DbToolsWalkThrough, AnEditOnAHiddenPageOfTheSampleIsPicturedOnTheComponent)
{
    TSampleWithInspector sample(false, 1100);
    ASSERT_NE(sample.CV, nullptr);
    // Switching the workspace to the run-time components tab means Label1's page is not shown when
    // the edit is made.
    sample.Form->tcWorkSpace->SetActiveTab(sample.Form->tiRunTimeComp);
    Pump(50);
    TZKCVDetailTab* tab = sample.OpenTab(sample.Form->Label1);
    auto* oi = sample.ShowPage<TZKVAMOToolInstTObjectInspector>(tab, "Object Plus");
    ASSERT_NE(oi, nullptr);
    // Editing Text through the inspector's property tree is what records the session step.
    ASSERT_TRUE(oi->OIProperties()->EditNodeValue(oi->OIProperties()->FindPropertyNode("Text"), "Changed while hidden"));
    TZKSSession* session = sample.CV->Repository()->Session();
    TZKSSessionStepInspector* step = nullptr;
    // Searches backward, so the newest inspector step is taken.
    for (int i = session->StepCount() - 1; i >= 0 && !step; --i)
        step = qobject_cast<TZKSSessionStepInspector*>(session->Step(i));
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->StepMessage(), "Object Inspector Modification (not visible on its form)");
    TZKSSessionScreenDiff* own = nullptr;
    // The screen diff whose name equals the step's component path is the picture of the label
    // itself; if several match, the last one wins.
    for (int i = 0; i < step->ScreenDiffs()->Count(); ++i)
        if (step->ScreenDiff(i)->ScreenName() == step->CompPath())
            own = step->ScreenDiff(i);
    ASSERT_NE(own, nullptr);
    // Both pictures are looked up in the session by their GUIDs; they must exist and must differ.
    QImage* before = session->BitmapByGuid(own->BeforeGuid());
    QImage* after = session->BitmapByGuid(own->AfterGuid());
    ASSERT_TRUE(before && after);
    EXPECT_FALSE(*before == *after);
    if (!qEnvironmentVariableIsEmpty("KESTRIN_VIEW_SHOTS")) {
        before->save(QDir(qEnvironmentVariable("KESTRIN_VIEW_SHOTS")).filePath("hidden_label_before.png"));
        after->save(QDir(qEnvironmentVariable("KESTRIN_VIEW_SHOTS")).filePath("hidden_label_after.png"));
    }
}

}  // namespace
