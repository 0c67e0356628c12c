// The connection tools: the metadata model, "Query Tool" (statements on the host's own
// connection, their events and texts, Stop, fetching on demand, a closed or freed connection,
// closing while a statement runs) and "DB Browser" (its tree, Reload, "Query this table").

#include "inspector/core/kestrin.h"
#include "inspector/repository/repository.h"
#include "inspector/session/session.h"
#include "inspector/session/sessionsteps.h"
#include "inspector/tools/datagrid.h"
#include "inspector/tools/datasetinspector.h"
#include "inspector/tools/dbmetainfo.h"
#include "inspector/tools/fdconninspectors.h"
#include "inspector/tools/fdinspectors.h"
#include "inspector/tools/objectinspector.h"
#include "inspector/views/kestrincv.h"
#include "platform/data/sqlclient.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"
#include "platform/widgets/fncbars.h"
#include "platform/widgets/fncgrid.h"
#include "platform/widgets/fncpagecontrol.h"
#include "platform/widgets/fnctreeview.h"

#include "common/kestrin_test.h"
#include "common/open_tool.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>

namespace {

// Checks the condition before each wait, so a condition that is already true returns at once.
// Otherwise it pumps events for up to 20 ms and sleeps 1 ms per round, and returns false once the
// time runs out. A condition that is never true turns it into a plain wait that still delivers
// events, for example an asynchronous statement's end event.
bool WaitFor(const std::function<bool()>& ACondition, int AMilliseconds = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!ACondition()) {
        if (t.elapsed() > AMilliseconds)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// Runs for minutes unless stopped.
const char* const kEndless = "with recursive c(x) as (select 1 union all select x + 1 from c) select count(*) from c";

// A data module with an open in-memory connection: two tables (one with a two-column primary
// key), an index with a descending column, and a view.
class ConnHost : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    // Captured before SetUp changes TMPDIR, and restored in TearDown.
    QByteArray oldTmp = qgetenv("TMPDIR");
    TDataModule* dm = nullptr;
    TFDConnection* conn = nullptr;

    void SetUp() override
    {
        qputenv("TMPDIR", tmp.path().toUtf8());
        // Error dialogs are turned off so a failing statement reports through status texts instead
        // of blocking a test on a dialog.
        Application()->SetShowErrorDialogs(false);
        dm = new TDataModule(Application());
        dm->SetName("dmConn");
        conn = new TFDConnection(dm);
        conn->SetName("Conn");
        // SQLite in-memory database: its tables exist only on this open connection.
        conn->Params()->Add("Database=:memory:");
        conn->Params()->Add("DriverID=SQLite");
        // With no login prompt, Open does not stop to ask for credentials.
        conn->SetLoginPrompt(false);
        conn->Open();
        // t1 has three rows with amounts 1.5, 2.5 and 3.5, which sum to 7.5; later sums are
        // checked against this. t2's column a has no declared type. ix_b sorts t2.b descending.
        conn->ExecSQL("create table t1 (id INTEGER not null, name TEXT not null, amount NUMERIC(10,2), primary key (id, name));"
                      "insert into t1 values (1, 'a', 1.5), (2, 'b', 2.5), (3, 'c', 3.5);"
                      "create table t2 (a, b VARCHAR(20)); create index ix_b on t2 (b desc);"
                      "create view v1 as select name from t1;");
    }
    void TearDown() override
    {
        if (dm)
            dm->Free();
        qputenv("TMPDIR", oldTmp);
    }
};

// Gives "name:type" for each table, in list order.
QStringList Names(const QList<TZKDBTableMetaInfo*>& AList)
{
    QStringList out;
    for (const TZKDBTableMetaInfo* t : AList)
        out << t->TableName() + u':' + t->TableType();
    return out;
}

// Everything a collection holds, as text, to compare collections.
QStringList Content(const TZKDBMetaInfoSession& AMi)
{
    // Flattens tables and views, with their columns, indexes and index columns, into lines. Two
    // collections are then equal exactly when these lists compare equal, catalogs included.
    QStringList out;
    for (const auto* list : {&AMi.Tables(), &AMi.Views()})
        for (const TZKDBTableMetaInfo* t : *list) {
            out << t->CataLog() + u'.' + t->TableName() + u'|' + t->Schema() + u'|' + t->TableType();
            for (const TZKDBTableColumn* c : t->TableColumns())
                out << c->ColumnDisplayHtml() + c->ColumnDataType() + QString::number(c->ColumnLength()) + c->CataLog();
            for (const TZKDBTableIndex* i : t->Indexes()) {
                out << i->IndexName() + u'|' + i->IndexType() + u'|' + i->ConstraintName();
                for (const TZKDBIndexColumn* c : i->IndexColumns())
                    out << c->ColumnName + c->SortOrder + QString::number(c->ColumnPosition);
            }
        }
    return out;
}

using MetaModelTest = ConnHost;

TEST_F(MetaModelTest, CollectsTablesViewsColumnsAndIndexesWithTheirTexts)
{
    // The owner receives what the collection creates; its component count is compared in a later
    // test.
    TComponent owner(nullptr);
    TZKDBMetaInfoSession mi(conn, &owner);
    EXPECT_TRUE(mi.Tables().isEmpty()) << "nothing is read at creation";
    mi.MetaInfoCollect();
    EXPECT_EQ(Names(mi.Tables()), QStringList({"t1:Table", "t2:Table"}));
    EXPECT_EQ(Names(mi.Views()), QStringList({"v1:View"}));

    const TZKDBTableMetaInfo* t1 = mi.Tables().at(0);
    // SQLite has no schema here, and the main database's catalog is "main".
    EXPECT_EQ(t1->Schema(), "");
    EXPECT_EQ(t1->CataLog(), "main");
    ASSERT_EQ(t1->TableColumns().size(), 3);
    const TZKDBTableColumn* amount = t1->TableColumns().at(2);
    EXPECT_EQ(amount->ColumnName(), "amount");
    EXPECT_EQ(amount->TableName(), "t1");
    EXPECT_EQ(amount->CataLog(), "main");
    EXPECT_EQ(amount->ColumnTypeName(), "NUMERIC(10,2)");
    // Column positions count from 1, so amount, the third column, is 3. NUMERIC(10,2) gives
    // precision 10 and scale 2.
    EXPECT_EQ(amount->ColumnPosition(), 3);
    EXPECT_EQ(amount->ColumnPrecision(), 10);
    EXPECT_EQ(amount->ColumnScale(), 2);
    EXPECT_FALSE(amount->ColumnDataType().isEmpty());
    EXPECT_NE(amount->ColumnDataType(), t1->TableColumns().at(1)->ColumnDataType()) << "numeric and text differ";
    EXPECT_EQ(amount->ColumnDisplayHtml(), "(3) <FONT color=\"#000080\">amount </FONT> <FONT color=\"#FF0000\">NUMERIC(10,2)</FONT> ");
    EXPECT_EQ(t1->TableDisplayHtml(), "<FONT  size=\"14\" color=\"#003399\">t1</FONT>   <B>3</B>");
    // Lists the columns in their declared order.
    EXPECT_EQ(t1->GenerateSelectStatement(), "select id, name, amount from t1");

    // The primary key's index with its columns in key order; a descending index column.
    ASSERT_EQ(t1->Indexes().size(), 1);
    const TZKDBTableIndex* pk = t1->Indexes().at(0);
    EXPECT_EQ(pk->TableName(), "t1");
    EXPECT_EQ(pk->IndexType(), "2");
    QStringList pkCols;
    for (const TZKDBIndexColumn* c : pk->IndexColumns())
        pkCols << c->ColumnName + u' ' + c->SortOrder + u' ' + QString::number(c->ColumnPosition) + u' ' + c->IndexName;
    // Key order id then name, both ascending ("A"), at positions 1 and 2, and each column carries
    // its index's name.
    EXPECT_EQ(pkCols, QStringList({"id A 1 " + pk->IndexName(), "name A 2 " + pk->IndexName()}));
    const TZKDBTableMetaInfo* t2 = mi.Tables().at(1);
    ASSERT_EQ(t2->Indexes().size(), 1);
    EXPECT_EQ(t2->Indexes().at(0)->IndexName(), "ix_b");
    ASSERT_EQ(t2->Indexes().at(0)->IndexColumns().size(), 1);
    // "D" comes from the desc in ix_b.
    EXPECT_EQ(t2->Indexes().at(0)->IndexColumns().at(0)->SortOrder, "D");
    // A column without a declared type shows an empty type font.
    EXPECT_EQ(t2->TableColumns().at(0)->ColumnDisplayHtml(),
              "(1) <FONT color=\"#000080\">a </FONT> <FONT color=\"#FF0000\"></FONT> ");
}

TEST_F(MetaModelTest, OtherKindsAttachedDatabasesAndSelectStatements)
{
    // Adds cases the main schema lacks: a temp table, an attached database whose column names need
    // quoting (one is a keyword), a table name with a space, and a rowid table with INTEGER
    // PRIMARY KEY.
    conn->ExecSQL("create temp table scratch (x); attach database ':memory:' as aux;"
                  "create table aux.far (\"my col\" int, \"select\" text); create table \"odd name\" (k);"
                  "create table r (id integer primary key, x)");
    TComponent owner(nullptr);
    TZKDBMetaInfoSession mi(conn, &owner);
    mi.MetaInfoCollect();
    // A temporary table is in neither list; a table of an attached database is, with its name.
    EXPECT_EQ(Names(mi.Tables()), QStringList({"odd name:Table", "r:Table", "t1:Table", "t2:Table", "far:Table"}));
    const TZKDBTableMetaInfo* far = mi.Tables().at(4);
    // A rowid table's INTEGER PRIMARY KEY is listed as its primary key, with its column.
    const TZKDBTableMetaInfo* r = mi.Tables().at(1);
    ASSERT_EQ(r->Indexes().size(), 1);
    EXPECT_EQ(r->Indexes().at(0)->IndexType(), "2");
    ASSERT_EQ(r->Indexes().at(0)->IndexColumns().size(), 1);
    EXPECT_EQ(r->Indexes().at(0)->IndexColumns().at(0)->ColumnName, "id");
    // "odd name" declared no key, so it has no index.
    EXPECT_TRUE(mi.Tables().at(0)->Indexes().isEmpty()) << "a table without a declared key has none";
    EXPECT_EQ(far->CataLog(), "aux");
    EXPECT_EQ(far->DisplayName(), "aux.far");
    // Names that need it are quoted, and a table of an attached database is prefixed with its
    // catalog, while a main table is not.
    EXPECT_EQ(far->GenerateSelectStatement(), "select \"my col\", \"select\" from aux.far");
    EXPECT_EQ(mi.Tables().at(0)->GenerateSelectStatement(), "select k from \"odd name\"");
    // Every generated statement runs.
    for (const TZKDBTableMetaInfo* t : mi.Tables())
        EXPECT_NO_THROW(conn->ExecSQL(t->GenerateSelectStatement())) << t->GenerateSelectStatement();

    // A table without columns.
    const TZKDBTableMetaInfo bare("T", "", "main");
    EXPECT_EQ(bare.GenerateSelectStatement(), "select from T");
    const TZKDBTableColumn byText("T", "c", "s", "k");
    // The constructor takes table, column, schema and catalog in that order: "T" + "s" + "k" gives
    // "Tsk".
    EXPECT_EQ(byText.TableName() + byText.Schema() + byText.CataLog(), "Tsk");

    // A database without tables and views.
    auto* empty = new TFDConnection(dm);
    empty->Open();
    TZKDBMetaInfoSession none(empty, &owner);
    none.MetaInfoCollect();
    EXPECT_TRUE(none.Tables().isEmpty());
    EXPECT_TRUE(none.Views().isEmpty());
}

TEST_F(MetaModelTest, CollectingAgainGivesTheSameContentAndFreesTheFirstObjects)
{
    TComponent owner(nullptr);
    TZKDBMetaInfoSession mi(conn, &owner);
    mi.MetaInfoCollect();
    const QStringList first = Content(mi);
    // QPointer turns null when its object is deleted, which shows the second collection freed the
    // first one's objects.
    QPointer<TZKDBTableMetaInfo> oldTable = mi.Tables().at(0);
    QPointer<TZKDBTableColumn> oldColumn = mi.Tables().at(0)->TableColumns().at(0);
    const int owned = owner.ComponentCount();
    mi.MetaInfoCollect();
    EXPECT_EQ(Content(mi), first);
    EXPECT_TRUE(oldTable.isNull());
    EXPECT_TRUE(oldColumn.isNull());
    EXPECT_EQ(owner.ComponentCount(), owned) << "the per-table queries do not pile up";

    // A closed connection is not opened by the inspector: the collection says so.
    conn->Close();
    try {
        mi.MetaInfoCollect();
        FAIL() << "expected an exception";
    } catch (const std::exception& E) {
        EXPECT_EQ(ExceptionMessage(E), "The connection is not open");
    }
    EXPECT_FALSE(conn->Connected());
    EXPECT_TRUE(mi.Tables().isEmpty());
    // The connection freed behind the session's back.
    dm->Free();
    // Nulled so TearDown does not free the data module a second time.
    dm = nullptr;
    EXPECT_THROW(mi.MetaInfoCollect(), std::exception);
}

// The tools in the inspector window.
class ConnToolTest : public ConnHost {
protected:
    TZKVAMOKestrinForm* window = nullptr;
    TZKCVKestrin* cv = nullptr;

    // The questions asked before a change ("instruction | content"), and the answer given.
    QStringList questions;
    // The answer the fixture's hook returns for every question.
    int reply = TTMSFNCTaskDialog::mrOk;
    // When true, the hook ticks the dialog's check box before answering.
    bool tickDontAsk = false;

    void SetUp() override
    {
        ConnHost::SetUp();
        window = OpenWindowWithDataTools();
        cv = qobject_cast<TZKCVKestrin*>(window->UITools());
        // Installed for the whole fixture. The hook records each question, checks Cancel is the
        // default, optionally ticks "don't ask again" and returns reply.
        TTMSFNCTaskDialog::SetAnswerHook([this](TTMSFNCTaskDialog* D) {
            questions << D->Instruction() + QStringLiteral(" | ") + D->Content();
            EXPECT_TRUE(D->CancelIsDefault()) << "a change is never the default answer";
            if (auto* box = qobject_cast<TCheckBox*>(D->CustomInputControl()); box && tickDontAsk)
                box->SetIsChecked(true);
            return reply;
        });
    }
    void TearDown() override
    {
        // The hook is removed before the window is freed.
        TTMSFNCTaskDialog::SetAnswerHook({});
        if (window)
            window->Free();
        KestrinPlugins().Transforms().Clear();
        ConnHost::TearDown();
    }
    TZKVAMOToolInstTFDConnQuery* Query(QStringList* APages = nullptr)
    {
        // Opens the tool for conn in the inspector window; APages, when given, receives the tab's
        // page captions.
        return OpenTool<TZKVAMOToolInstTFDConnQuery>(cv, conn, APages);
    }
    TZKVAMOToolInstTFDConnBrowse* Browser() { return OpenTool<TZKVAMOToolInstTFDConnBrowse>(cv, conn); }
    static TTMSFNCToolBarButton* Button(TZKCVToolInstance* ATool, const QString& AName)
    {
        return ATool->ToolBar()->ButtonByName(AName);
    }
    // Runs a statement and waits for its end event.
    static void Run(TZKVAMOToolInstTFDConnQuery* ATool, const QString& ASQL)
    {
        ATool->MemoQuery()->Lines()->SetText(ASQL);
        ATool->ExecuteClick();
        // Execute returns before the asynchronous statement ends, so the helper waits up to 10 s
        // for Running to clear.
        ASSERT_TRUE(WaitFor([&] { return !ATool->Running(); })) << ASQL;
    }
};

TEST_F(ConnToolTest, ANewQueryToolRunsItsStatementAndShowsOneRowOfThreeColumns)
{
    QStringList pages;
    TZKVAMOToolInstTFDConnQuery* tool = Query(&pages);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(pages, QStringList({"Object Plus", "Query Tool", "DB Browser"}));
    TMemo* memo = tool->MemoQuery();
    // A new query tool starts with this statement in its memo.
    EXPECT_EQ(memo->Text(), "select 1, 2, 3");
    EXPECT_EQ(memo->TextSettings()->Font()->Family(), "Consolas");
    EXPECT_EQ(memo->TextSettings()->Font()->Size(), 12);
    // QFontInfo reports the face actually resolved, which need not be the requested family.
    EXPECT_TRUE(QFontInfo(memo->Widget()->font()).fixedPitch()) << "a fixed-pitch face where Consolas is missing";
    EXPECT_EQ(tool->UpperLayout()->Height(), 250);
    EXPECT_EQ(tool->UpperLayout()->Align(), TAlignLayout::Top);
    EXPECT_EQ(tool->Splitter()->Height(), 6);
    EXPECT_EQ(tool->Splitter()->Widget()->cursor().shape(), Qt::SplitVCursor);
    EXPECT_EQ(tool->Splitter()->SizedControl(), tool->UpperLayout());
    tool->Splitter()->DragBy(-50);
    // Dragging the splitter by -50 shrinks the upper layout from 250 to 200.
    EXPECT_EQ(tool->UpperLayout()->Height(), 200);
    ASSERT_NE(tool->ToolBar()->HelpButton(), nullptr);
    EXPECT_TRUE(tool->Query()->Connection() == conn);
    // Asynchronous execution lets Execute return at once while end events drive the buttons and
    // status. The query has no owner.
    EXPECT_EQ(tool->Query()->ResourceOptions()->CmdExecMode(), TFDResourceOptions::amAsync);
    EXPECT_EQ(tool->Query()->Owner(), nullptr);

    TTMSFNCToolBarButton* execute = Button(tool, "Execute");
    TTMSFNCToolBarButton* stop = Button(tool, "Stop");
    EXPECT_FALSE(stop->Enabled());
    execute->Click();
    // The statement runs on its own thread; until its end event arrives:
    EXPECT_EQ(tool->StatusMessage(), "See results in Grid");
    EXPECT_FALSE(execute->Enabled());
    EXPECT_EQ(execute->Text(), "Executing...");
    EXPECT_TRUE(stop->Enabled());
    ASSERT_TRUE(WaitFor([&] { return !tool->Running(); }));
    EXPECT_EQ(tool->StatusMessage(), "DataSet opened by query");
    EXPECT_TRUE(execute->Enabled());
    EXPECT_EQ(execute->Text(), "Execute");
    EXPECT_FALSE(stop->Enabled());
    EXPECT_EQ(tool->DG()->Grid()->RowCount(), 1);
    EXPECT_EQ(tool->DG()->Grid()->ColumnCount(), 3);
    // Cells takes column then row: column 2 of row 0 is "3".
    EXPECT_EQ(tool->DG()->Grid()->Cells(2, 0), "3");
}

TEST_F(ConnToolTest, SelectionsUpdatesAndErrorsEndWithTheirStatusTexts)
{
    TZKVAMOToolInstTFDConnQuery* tool = Query();
    ASSERT_NE(tool, nullptr);
    TTMSFNCGrid* grid = tool->DG()->Grid();

    // Only the selection runs.
    tool->MemoQuery()->Lines()->SetText("select 1;\nselect name, id from t1 order by id");
    // Start 10 skips "select 1;" and its newline (9+1 characters), so only the second statement is
    // selected.
    tool->MemoQuery()->SetSelection(10, 36);
    EXPECT_EQ(tool->MemoQuery()->SelText(), "select name, id from t1 order by id");
    tool->ExecuteClick();
    ASSERT_TRUE(WaitFor([&] { return !tool->Running(); }));
    EXPECT_EQ(grid->RowCount(), 3);
    // Column 0 of row 2 in id order is the name "c".
    EXPECT_EQ(grid->Cells(0, 2), "c");

    struct Case {
        const char* Sql;
        const char* Status;  // the status line at the end (a prefix for errors)
        int Rows;
    } cases[] = {
        {"update t1 set amount = amount + 1", "Records affected = 3", 0},
        {"selec 1", "Exception in SQL: near \"selec\": syntax error", 0},
        {"select abs(-9223372036854775807 - 1)", "Exception = integer overflow", 0},
        {"delete from t2", "Records affected = 0", 0},
    };
    for (const Case& c : cases) {
        // A bound grid with one row first, so each case shows that the grid is cleared to c.Rows.
        Run(tool, "select 1, 2");  // a bound grid with a row first
        ASSERT_EQ(grid->RowCount(), 1);
        Run(tool, c.Sql);
        EXPECT_EQ(tool->StatusMessage(), c.Status) << c.Sql;
        EXPECT_EQ(grid->RowCount(), c.Rows) << c.Sql;
        EXPECT_TRUE(Button(tool, "Execute")->Enabled()) << c.Sql;
        EXPECT_EQ(Button(tool, "Execute")->Text(), "Execute") << c.Sql;
    }
    // 7.5 plus 1 for each of three rows gives 10.5, so the update ran once.
    EXPECT_EQ(conn->ExecSQLScalar("select sum(amount) from t1").toDouble(), 10.5) << "the update ran once";
}

// The tool's steps in the session, oldest first.
QList<TZKSSessionStepAction*> Actions(TZKCVToolInstance* ATool)
{
    // Gathers the session's action steps in step order; with no session the list is empty.
    QList<TZKSSessionStepAction*> out;
    TZKSSession* session = ATool->Session();
    for (int i = 0; session && i < session->StepCount(); ++i)
        if (auto* a = qobject_cast<TZKSSessionStepAction*>(session->Step(i)))
            out << a;
    return out;
}

// Every statement is a step with its text, connection, time and outcome; one that changes data
// runs only once the user agreed (Cancel is the default), whatever its first word says.
TEST_F(ConnToolTest, StatementsThatChangeDataAskFirstAndEveryStatementIsRecorded)
{
    TZKVAMOToolInstTFDConnQuery* tool = Query();
    ASSERT_NE(tool, nullptr);
    const struct Case {
        const char* Sql;
        bool Asks;
        const char* Question;  // part of the question's text
        const char* Outcome;   // the recorded outcome's start
    } cases[] = {
        {"select id from t1", false, "", "Rows fetched = 3"},
        {"insert into t2 values (1, 'x')", true, "INSERT on t2", "Records affected = 1"},
        {"update t1 set amount = amount * 2", true, "UPDATE on t1", "Records affected = 3"},
        {"delete from t2", true, "DELETE on t2", "Records affected = 1"},
        {"create table t3 (x)", true, "CREATE TABLE on t3", "Records affected = 0"},
        {"pragma table_info(t1)", false, "", "Rows fetched = 3"},
        {"pragma recursive_triggers = on", true, "PRAGMA recursive_triggers", "Records affected = 0"},
        {"attach ':memory:' as aux", true, "ATTACH", "Records affected = 0"},
        {"select 1; delete from t3", true, "DELETE on t3", "Rows fetched = 1"},  // a result ends the run
        {"delete from t3; select 1", true, "DELETE on t3", "Records affected = 0"},
        {"selec 1", false, "", "Exception = near \"selec\": syntax error"},
    };
    for (const Case& c : cases) {
        questions.clear();
        const int before = Actions(tool).size();
        Run(tool, c.Sql);
        // Exactly one question for each statement that changes data, and none for the others.
        EXPECT_EQ(questions.size(), c.Asks ? 1 : 0) << c.Sql;
        if (c.Asks && !questions.isEmpty()) {
            EXPECT_THAT(questions.first().toStdString(), ::testing::HasSubstr(c.Question)) << c.Sql;
            EXPECT_THAT(questions.first().toStdString(), ::testing::HasSubstr("dmConn|Conn")) << "names the connection";
        }
        const QList<TZKSSessionStepAction*> steps = Actions(tool);
        ASSERT_EQ(steps.size(), before + 1) << c.Sql;
        TZKSSessionStepAction* step = steps.last();
        EXPECT_EQ(step->Tool(), "Query Tool");
        EXPECT_EQ(step->Action(), "Statement");
        EXPECT_EQ(step->Details(), c.Sql);
        EXPECT_EQ(step->CompPath(), "dmConn|Conn");
        EXPECT_EQ(step->ChangesData(), c.Asks) << c.Sql;
        EXPECT_FALSE(step->SysGenerated());
        EXPECT_THAT(step->Outcome().toStdString(), ::testing::StartsWith(c.Outcome)) << c.Sql;
        // The recorded end time is never before the start time.
        EXPECT_GE(step->DTS(), step->StartDTS());
    }
    // The fixture restores t1's sum of 7.5, and doubling it gives 15.0.
    EXPECT_EQ(conn->ExecSQLScalar("select sum(amount) from t1").toDouble(), 15.0) << "the update ran once";

    // Cancelled: nothing runs, the status line and the session say so.
    reply = TTMSFNCTaskDialog::mrCancel;
    questions.clear();
    tool->MemoQuery()->Lines()->SetText("delete from t1");
    tool->ExecuteClick();
    EXPECT_FALSE(tool->Running());
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(tool->StatusMessage(), "Not run: cancelled; nothing was changed");
    EXPECT_EQ(conn->ExecSQLScalar("select count(*) from t1").toInt(), 3);
    EXPECT_EQ(Actions(tool).last()->Outcome(), "Cancelled by the user; not run");
    EXPECT_TRUE(Actions(tool).last()->ChangesData());

    // "Don't ask again for this tab": later changes in this tab run without a question.
    reply = TTMSFNCTaskDialog::mrOk;
    // The check box is ticked on the question for "delete from t2". From then on the tab stops
    // asking, and the next delete runs and takes t1 from 3 to 2 rows.
    tickDontAsk = true;
    Run(tool, "delete from t2");
    EXPECT_FALSE(tool->AskBeforeChanges());
    questions.clear();
    Run(tool, "delete from t1 where id = 1");
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(conn->ExecSQLScalar("select count(*) from t1").toInt(), 2);
    EXPECT_EQ(Actions(tool).last()->Outcome(), "Records affected = 1");
}

// The browser's loads and reloads are steps; a statement refused for a closed connection too.
TEST_F(ConnToolTest, BrowserReloadsAndRefusedStatementsAreRecorded)
{
    TZKVAMOToolInstTFDConnBrowse* browser = Browser();
    ASSERT_NE(browser, nullptr);
    ASSERT_FALSE(Actions(browser).isEmpty());
    EXPECT_EQ(Actions(browser).last()->Action(), "Load metadata");
    // Opening the browser loads the metadata and records the counts: two tables (t1, t2) and one
    // view.
    EXPECT_EQ(Actions(browser).last()->Outcome(), "Tables: 2, views: 1");
    conn->ExecSQL("create table t9 (x)");
    browser->ReloadClick();
    EXPECT_EQ(Actions(browser).last()->Tool(), "DB Browser");
    EXPECT_EQ(Actions(browser).last()->Action(), "Reload metadata");
    // t9 raises the table count to 3.
    EXPECT_EQ(Actions(browser).last()->Outcome(), "Tables: 3, views: 1");

    TZKVAMOToolInstTFDConnQuery* tool = Query();
    // A statement of the host's holds the connection: the tool neither waits nor asks.
    auto* host = new TFDQuery(dm);
    host->SetConnection(conn);
    host->ResourceOptions()->SetCmdExecMode(TFDResourceOptions::amAsync);
    host->SQL()->SetText(kEndless);
    host->Open();
    ASSERT_TRUE(conn->CommandsRunning());
    tool->MemoQuery()->Lines()->SetText("delete from t1");
    tool->ExecuteClick();
    EXPECT_FALSE(tool->Running());
    EXPECT_EQ(tool->StatusMessage(), "A statement of the application is running on the connection; nothing was run");
    host->AbortJob();
    ASSERT_TRUE(WaitFor([&] { return !conn->CommandsRunning(); }));

    // With the connection closed nothing can run, so no question is asked and the refusal is
    // recorded as the step's outcome.
    conn->Close();
    tool->ExecuteClick();
    EXPECT_TRUE(questions.isEmpty()) << "nothing to ask: nothing can run";
    EXPECT_EQ(Actions(tool).last()->Outcome(), "The connection is closed; nothing was run");
}

TEST_F(ConnToolTest, StopEndsALongStatementAndTheConnectionStillAnswers)
{
    TZKVAMOToolInstTFDConnQuery* tool = Query();
    ASSERT_NE(tool, nullptr);
    tool->MemoQuery()->Lines()->SetText(kEndless);
    tool->ExecuteClick();
    // Pumps events for 200 ms so the statement is under way.
    WaitFor([] { return false; }, 200);
    ASSERT_TRUE(tool->Running());
    EXPECT_TRUE(conn->CommandsRunning());
    // Until rows arrive the status line says it runs, and for how long.
    EXPECT_TRUE(WaitFor([&] { return tool->StatusMessage().startsWith("Running... "); })) << tool->StatusMessage().toStdString();
    EXPECT_TRUE(tool->StatusMessage().endsWith(" s"));
    // The browser does not wait for the running statement (that would freeze the window).
    TZKVAMOToolInstTFDConnBrowse* browser = Browser();
    ASSERT_NE(browser, nullptr);
    // The reload is refused with a message instead of waiting for the running statement.
    browser->ReloadClick();
    EXPECT_EQ(browser->StatusMessage(),
              "Failed Re-Loading Meta info : A statement is running on the connection; stop it or wait for its end");

    ASSERT_TRUE(Button(tool, "Stop")->Enabled());
    Button(tool, "Stop")->Click();
    // The statement would run for minutes: its end within the wait is the stop's doing.
    ASSERT_TRUE(WaitFor([&] { return !tool->Running(); }, 60000));
    EXPECT_EQ(tool->StatusMessage(), "Statement stopped; the connection is ready");
    EXPECT_TRUE(Button(tool, "Execute")->Enabled());
    EXPECT_FALSE(Button(tool, "Stop")->Enabled());
    EXPECT_FALSE(conn->CommandsRunning());

    // The connection, the tool and the host's own data sets go on working.
    EXPECT_EQ(conn->ExecSQLScalar("select count(*) from t1").toInt(), 3);
    auto* host = new TFDQuery(dm);
    host->SetConnection(conn);
    host->Open("select * from t1");
    EXPECT_EQ(host->RecordCount(), 3);
    Run(tool, "select count(*) from t1");
    EXPECT_EQ(tool->DG()->Grid()->Cells(0, 0), "3");
    browser->ReloadClick();
    EXPECT_EQ(browser->TV()->Nodes()->Count(), 2);
    // Two top nodes, Tables and Views, and the status now reports the successful reload.
    EXPECT_EQ(browser->StatusMessage(), "Reloaded: Tables: 2, views: 1") << "the earlier failure is not the news any more";
}

TEST_F(ConnToolTest, ClosingWhileAStatementRunsNeitherCrashesNorHangs)
{
    // The tab closed under a running statement: the page goes away, the tool lives on with its
    // statement, and the reopened tab shows it.
    TZKVAMOToolInstTFDConnQuery* tool = Query();
    ASSERT_NE(tool, nullptr);
    tool->MemoQuery()->Lines()->SetText(kEndless);
    tool->ExecuteClick();
    WaitFor([] { return false; }, 100);
    ASSERT_TRUE(conn->CommandsRunning());
    // Component tabs are keyed by the component's hash code as text.
    TZKCVDetailTab* tab = cv->ComponentTabs().value(QString::number(conn->HashCode()));
    ASSERT_NE(tab, nullptr);
    // Closing the page removes the tab but not the tool: Query() finds the same instance, still
    // running.
    ASSERT_TRUE(cv->PageDisp()->PC()->ClosePage(cv->PageDisp()->PC()->IndexOfPage(tab->TabItem)));
    WaitFor([] { return false; }, 100);
    EXPECT_EQ(Query(), tool);
    EXPECT_TRUE(tool->Running());
    tool->StopClick();
    ASSERT_TRUE(WaitFor([&] { return !tool->Running(); }));
    EXPECT_EQ(conn->ExecSQLScalar("select count(*) from t1").toInt(), 3);

    // The inspector window freed under a running statement (as at the application's end): the
    // statement stops at once and no late event reaches the freed tool.
    tool->ExecuteClick();
    WaitFor([] { return false; }, 100);
    ASSERT_TRUE(conn->CommandsRunning());
    // Freeing the window stops the statement before Free returns, so CommandsRunning is false at
    // once. The following wait pumps events so that any late event would arrive.
    window->Free();
    window = nullptr;
    EXPECT_FALSE(conn->CommandsRunning());
    WaitFor([] { return false; }, 100);
    EXPECT_EQ(conn->ExecSQLScalar("select count(*) from t1").toInt(), 3);
}

TEST_F(ConnToolTest, AClosedOrFreedConnectionGetsAMessageNeverAStatement)
{
    TZKVAMOToolInstTFDConnQuery* tool = Query();
    ASSERT_NE(tool, nullptr);
    // The host closes its connection while a statement runs: the statement ends, the tool hears.
    tool->MemoQuery()->Lines()->SetText(kEndless);
    tool->ExecuteClick();
    WaitFor([] { return false; }, 100);
    conn->Close();
    ASSERT_TRUE(WaitFor([&] { return !tool->Running(); }));
    // Closing the connection interrupts the statement, and its end event gives this status.
    EXPECT_EQ(tool->StatusMessage(), "Exception = interrupted");
    EXPECT_TRUE(Button(tool, "Execute")->Enabled());

    // A closed connection is not reopened by the tool.
    tool->MemoQuery()->Lines()->SetText("create table made_by_tool (x)");
    tool->ExecuteClick();
    EXPECT_EQ(tool->StatusMessage(), "The connection is closed; nothing was run");
    EXPECT_FALSE(conn->Connected());
    EXPECT_FALSE(tool->Running());

    // The connection freed behind the tool's back.
    conn->Free();
    // Nulled so later code does not touch the freed connection. dm is still freed in TearDown.
    // StopClick below must cope with no connection.
    conn = nullptr;
    tool->ExecuteClick();
    EXPECT_EQ(tool->StatusMessage(), "The connection is no longer available; nothing was run");
    tool->StopClick();
}

TEST_F(ConnToolTest, ALargeResultShowsItsFirstRowsAndFetchesMoreAsTheGridAsks)
{
    conn->ExecSQL("create table big (n integer, label text);"
                  "insert into big with recursive c(x) as (select 1 union all select x + 1 from c where x < 20000) "
                  "select x, 'row ' || x from c");
    TZKVAMOToolInstTFDConnQuery* tool = Query();
    ASSERT_NE(tool, nullptr);
    Run(tool, "select * from big order by n");
    TFDQuery* q = tool->Query();
    const int batch = q->FetchOptions()->RowsetSize();
    // Only one rowset of RowsetSize rows is fetched at open, and the grid shows just those.
    EXPECT_EQ(q->RecordCount(), batch) << "only the first rows are fetched at open";
    EXPECT_TRUE(q->CanFetchMore());
    TTMSFNCGrid* grid = tool->DG()->Grid();
    EXPECT_EQ(grid->RowCount(), batch);

    // The grid asks for more (as its view does when scrolled to the end).
    auto* view = qobject_cast<QTableView*>(grid->Widget());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->model()->canFetchMore(QModelIndex()));
    // Asks the query, as a scrolled view would, for another rowset and waits for it. Row 2*batch-1
    // counts from 0, so it holds n = 2*batch and its label.
    view->model()->fetchMore(QModelIndex());
    ASSERT_TRUE(WaitFor([&] { return q->RecordCount() >= 2 * batch; }));
    EXPECT_EQ(view->model()->rowCount(), q->RecordCount());
    EXPECT_EQ(grid->Cells(1, 2 * batch - 1), "row " + QString::number(2 * batch));

    // Fetching to the end; then the host changes the table freely.
    while (q->CanFetchMore() || q->Executing()) {
        q->FetchMore();
        WaitFor([] { return false; }, 1);
    }
    EXPECT_EQ(q->RecordCount(), 20000);
    EXPECT_EQ(view->model()->rowCount(), 20000);
    // The table drops without error once the result is fully fetched.
    EXPECT_NO_THROW(conn->ExecSQL("drop table big"));

    // A slow fetch of further rows can be stopped too; the rows shown stay.
    Run(tool, "with recursive c(x) as (select 1 union all select x + 1 from c) select x from c where x <= 50 or x % 1000000000 = 0");
    EXPECT_EQ(q->RecordCount(), 50);
    view->model()->fetchMore(QModelIndex());
    ASSERT_TRUE(q->Executing());
    ASSERT_TRUE(WaitFor([&] { return Button(tool, "Stop")->Enabled(); }, 2000));
    Button(tool, "Stop")->Click();
    ASSERT_TRUE(WaitFor([&] { return tool->StatusMessage() == "Statement stopped; the connection is ready"; }, 3000));
    EXPECT_FALSE(q->Executing());
    EXPECT_FALSE(q->CanFetchMore());
    EXPECT_EQ(q->RecordCount(), 50);
    EXPECT_EQ(grid->RowCount(), 50);
    EXPECT_FALSE(Button(tool, "Stop")->Enabled());

    // Closing a half-fetched result ends its statement: the table can be dropped.
    conn->ExecSQL("create table big2 (n); insert into big2 with recursive c(x) as (select 1 union all select x + 1 from c where x < 500) select x from c");
    Run(tool, "select * from big2");
    // big2's 500 rows are more than the first fetch, so the result is only half-fetched. Running
    // "select 1" closes it, and then the drop succeeds.
    EXPECT_TRUE(q->CanFetchMore());
    Run(tool, "select 1");
    EXPECT_NO_THROW(conn->ExecSQL("drop table big2"));
}

TEST_F(ConnToolTest, TheBrowserShowsTablesAndViewsWithColumnsAndIndexes)
{
    TZKVAMOToolInstTFDConnBrowse* browser = Browser();
    ASSERT_NE(browser, nullptr);
    TTMSFNCTreeView* tv = browser->TV();
    ASSERT_EQ(tv->Columns()->Count(), 1);
    EXPECT_EQ(tv->Columns()->Items(0)->Text(), "DB Object");
    ASSERT_NE(Button(browser, "Reload"), nullptr);
    // Unlike the query tool, the browser has no help button.
    EXPECT_EQ(browser->ToolBar()->HelpButton(), nullptr);

    const auto texts = [](TTMSFNCTreeViewNode* ANode) {
        QStringList out;
        for (int i = 0; i < ANode->Nodes()->Count(); ++i)
            out << ANode->Nodes()->Items(i)->Text(0);
        return out;
    };
    ASSERT_EQ(tv->Nodes()->Count(), 2);
    TTMSFNCTreeViewNode* tables = tv->Nodes()->Items(0);
    TTMSFNCTreeViewNode* views = tv->Nodes()->Items(1);
    EXPECT_EQ(tables->Text(0), "Tables");
    EXPECT_EQ(views->Text(0), "Views");
    EXPECT_EQ(texts(tables), QStringList({"t1", "t2"}));
    EXPECT_EQ(texts(views), QStringList({"v1"}));
    TTMSFNCTreeViewNode* t1 = tables->Nodes()->Items(0);
    // The counts in the labels are t1's three columns and its one primary-key index.
    EXPECT_EQ(texts(t1), QStringList({"Columns (3)", "Indexes (1)"}));
    EXPECT_TRUE(t1->Nodes()->Items(0)->Extended());
    EXPECT_EQ(texts(t1->Nodes()->Items(0)).at(1), "(2) <FONT color=\"#000080\">name </FONT> <FONT color=\"#FF0000\">TEXT</FONT> ");
    TTMSFNCTreeViewNode* pk = t1->Nodes()->Items(1)->Nodes()->Items(0);
    EXPECT_EQ(texts(pk), QStringList({"Columns (2)"}));
    EXPECT_EQ(texts(pk->Nodes()->Items(0)), QStringList({"id", "name"}));
    EXPECT_EQ(texts(views->Nodes()->Items(0)), QStringList({"Columns (1)", "Indexes (0)"}));

    // An index without columns has no "Columns" child.
    TZKDBTableIndex* ix = browser->DbMi()->Tables().at(1)->Indexes().at(0);
    qDeleteAll(ix->IndexColumns());
    ix->IndexColumns().clear();
    browser->LoadTree();
    EXPECT_TRUE(texts(tv->Nodes()->Items(0)->Nodes()->Items(1)->Nodes()->Items(1)->Nodes()->Items(0)).isEmpty());

    // No views: no "Views" node. A failed reload says so.
    conn->ExecSQL("drop view v1");
    // With v1 dropped the reload shows only Tables. On a closed connection the reload fails with a
    // message, empties the tree and does not reopen the connection.
    Button(browser, "Reload")->Click();
    ASSERT_EQ(tv->Nodes()->Count(), 1);
    EXPECT_EQ(tv->Nodes()->Items(0)->Text(0), "Tables");
    conn->Close();
    Button(browser, "Reload")->Click();
    EXPECT_EQ(browser->StatusMessage(), "Failed Re-Loading Meta info : The connection is not open");
    EXPECT_EQ(tv->Nodes()->Count(), 0);
    EXPECT_FALSE(conn->Connected());
}

TEST_F(ConnToolTest, QueryThisTableRunsTheTablesSelectInTheQueryTool)
{
    TZKVAMOToolInstTFDConnQuery* query = Query();
    TZKVAMOToolInstTFDConnBrowse* browser = Browser();
    ASSERT_NE(query, nullptr);
    ASSERT_NE(browser, nullptr);
    TTMSFNCTreeView* tv = browser->TV();
    TTMSFNCTreeViewNode* t1 = tv->Nodes()->Items(0)->Nodes()->Items(0);

    // The pop-up menu is offered on table nodes only.
    bool allow = true;
    tv->SelectNode(t1->Nodes()->Items(0));
    // allow is set to false for a node below the table, here its columns list, and to true for the
    // table node itself.
    browser->TreeBeforePopup(tv, &allow);
    EXPECT_FALSE(allow);
    tv->SelectNode(t1);
    browser->TreeBeforePopup(tv, &allow);
    EXPECT_TRUE(allow);
    ASSERT_EQ(browser->TableMenu()->Items().size(), 1);
    TMenuItem* item = browser->TableMenu()->Items().at(0);
    EXPECT_EQ(item->Text(), "Query this table");

    // Fills the query memo with t1's generated select, activates the query page and runs the
    // statement.
    item->Click();
    EXPECT_EQ(query->MemoQuery()->Text(), "select id, name, amount from t1");
    TZKCVDetailTab* tab = cv->ComponentTabs().value(QString::number(conn->HashCode()));
    EXPECT_EQ(tab->TabControl()->ActivePage(), query->InspectorCVInfo()->ToolPage);
    ASSERT_TRUE(WaitFor([&] { return !query->Running(); }));
    EXPECT_EQ(query->DG()->Grid()->RowCount(), 3);
    EXPECT_EQ(query->DG()->Grid()->ColumnCount(), 3);

    // While a statement runs the table's statement waits: the user is told.
    query->MemoQuery()->Lines()->SetText(kEndless);
    query->ExecuteClick();
    // RunStatement returns false while a statement runs, and nothing is replaced.
    EXPECT_FALSE(query->RunStatement("select 1"));
    EXPECT_EQ(query->StatusMessage(), "A statement is running; stop it first");
    query->StopClick();
    ASSERT_TRUE(WaitFor([&] { return !query->Running(); }));
}

}  // namespace
