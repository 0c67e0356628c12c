/*
 * Tests the SQL data-access layer against an in-memory SQLite database. It covers opening queries
 * and typing their fields, writing edited rows back, error reporting, affected-row counts,
 * asynchronous execution, user-defined functions, metadata queries and the statement judge. Each
 * test builds a DbFixture, whose owner component holds the connection, query and event recorder.
 * The recorder hooked to the query collects event names and error messages, which tests compare
 * with expected lists. Asynchronous tests poll through WaitFor until the recorder or the query
 * reaches the awaited state. Table t starts with rows 1 and 2, so row counts of t show whether a
 * statement really ran.
 */
#include "common/kestrin_test.h"
#include "tests/data/data_fixtures.h"

#include <QThread>

#include <memory>

namespace {

// An in-memory database with one table, and a query on it.
struct DbFixture {
    // The deleter calls Free instead of delete; the connection, query and recorder are created
    // with this owner, so the fixture has no cleanup of its own.
    std::unique_ptr<TComponent, void (*)(TComponent*)> Owner{new TComponent(nullptr), [](TComponent* c) { c->Free(); }};
    TFDConnection* Conn;
    TFDQuery* Query;
    // Events holds the names of fired query events in order and Errors the reported messages;
    // tests clear them between steps when they wait for new ones.
    TEventRecorder* Rec;

    DbFixture()
    {
        Conn = new TFDConnection(Owner.get());
        // A :memory: database lives only while the connection is open, so a test that closes and
        // reopens the connection finds table t gone.
        Conn->Params()->Add(QStringLiteral("Database=:memory:"));
        Conn->Params()->Add(QStringLiteral("DriverID=SQLite"));
        Conn->Open();
        // Row 2 has a NULL price for the IsNull checks, and id is an INTEGER PRIMARY KEY, which
        // the write-back tests rely on to locate rows.
        Conn->ExecSQL(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20) NOT NULL, price NUMERIC(8,2));"
                                     "INSERT INTO t VALUES (1, 'one', 1.5), (2, 'two', NULL);"));
        Query = new TFDQuery(Owner.get());
        Query->SetName(QStringLiteral("Q"));
        Query->SetConnection(Conn);
        Rec = new TEventRecorder(Owner.get());
        // Only the query is hooked, so statements run directly on Conn add nothing to Events.
        Rec->Hook(Query);
    }

    // AWhere is appended as raw text after "FROM t "; with the empty default every row counts, and
    // after row 1 is deleted Count("WHERE id = 1") gives 0.
    qint64 Count(const QString& AWhere = QString())
    {
        return Conn->ExecSQLScalar(QStringLiteral("SELECT count(*) FROM t ") + AWhere).toLongLong();
    }
};

// A statement that runs for a long time unless interrupted.
const QString kEndless = QStringLiteral(
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c");

}  // namespace

TEST(Query, OpenFetchesEveryRowWithTypedFields)
{
    DbFixture f;
    f.Query->Open(QStringLiteral("SELECT id, name, price, price * 2 AS twice FROM t ORDER BY id"));
    // Declared types drive the field classes: INTEGER gives a large integer, VARCHAR a wide
    // string, and NUMERIC(8,2) a BCD field with precision 8 and its scale of 2 in Size.
    ASSERT_EQ(f.Query->FieldCount(), 4);
    EXPECT_EQ(f.Query->RecordCount(), 2);
    EXPECT_EQ(f.Query->Fields()->Fields(0)->DataType(), TFieldTypes::ftLargeint);
    EXPECT_EQ(f.Query->Fields()->Fields(1)->DataType(), TFieldTypes::ftWideString);
    auto* price = qobject_cast<TBCDField*>(f.Query->Fields()->Fields(2));
    ASSERT_NE(price, nullptr);
    EXPECT_EQ(price->Precision(), 8);
    EXPECT_EQ(price->Size(), 2);
    EXPECT_EQ(f.Query->Fields()->Fields(3)->DataType(), TFieldTypes::ftFloat);  // from its values
    EXPECT_TRUE(f.Query->Fields()->Fields(1)->Required());
    // Lookup by name is expected to ignore case: "NAME" finds the column declared as name.
    EXPECT_EQ(f.Query->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("one"));
    f.Query->Next();
    EXPECT_TRUE(f.Query->FieldByName(QStringLiteral("price"))->IsNull());
    // Reading fields and moving with Next add no recorded events; only the open pair is expected.
    EXPECT_EQ(f.Rec->Events, QStringList({QStringLiteral("BeforeOpen"), QStringLiteral("AfterOpen")}));
    // Changing the SQL closes the query; the fields made on open go with it.
    f.Query->SQL()->SetText(QStringLiteral("SELECT 1"));
    EXPECT_FALSE(f.Query->Active());
    EXPECT_EQ(f.Query->FieldCount(), 0);
}

// Each storage class comes back as its own value, from a data set's rows and from a scalar.
TEST(Query, EveryStorageClassReadsBackAsItsValue)
{
    DbFixture f;
    // The bytes include a zero, so the explicit length 3 is needed; without it the array would end
    // at that first byte and be empty.
    const QByteArray blob("\x00\x01\xff", 3);
    const struct {
        QString Expression;
        QVariant Expected;
    } cases[] = {
        {"9007199254740993", QVariant(qint64(9007199254740993LL))},
        {"-2.5", QVariant(-2.5)},
        {"'\u00e9t\u00e9 \u2713'", QVariant(QStringLiteral("\u00e9t\u00e9 \u2713"))},
        {"x'0001ff'", QVariant(blob)},
        {"NULL", QVariant()},
    };
    // Each expression is read twice, from the opened data set's first row and from ExecSQLScalar,
    // and both must equal the same QVariant. 9007199254740993 is 2^53 + 1, which a double cannot
    // hold exactly, so it checks that integers stay 64-bit; NULL must give an invalid QVariant.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Expression.toStdString());
        f.Query->Open("SELECT " + c.Expression + " AS v");
        ASSERT_EQ(f.Query->RecordCount(), 1);
        EXPECT_EQ(f.Query->RecordValues(0).value(0), c.Expected);
        EXPECT_EQ(f.Conn->ExecSQLScalar("SELECT " + c.Expression), c.Expected);
        f.Query->Close();
    }
}

TEST(Query, AppendedEditedAndDeletedRowsAreWrittenBackAsBoundValues)
{
    DbFixture f;
    f.Query->Open(QStringLiteral("SELECT id, name, price FROM t"));
    // The value holds a quote, a semicolon and a comment marker; reading it back unchanged with
    // table t still present shows it was bound, not pasted into SQL.
    const QString tricky = QStringLiteral("x'); DROP TABLE t; --");
    f.Query->Append();
    f.Query->FieldByName(QStringLiteral("id"))->SetAsInteger(3);
    f.Query->FieldByName(QStringLiteral("name"))->SetAsString(tricky);
    f.Query->FieldByName(QStringLiteral("price"))->SetAsFloat(2.5);
    f.Query->Post();
    // Count reads t through the connection, so it sees the posted row in the table itself, not
    // only in the data set.
    EXPECT_EQ(f.Count(), 3);
    EXPECT_EQ(f.Conn->ExecSQLScalar(QStringLiteral("SELECT name FROM t WHERE id = 3")).toString(), tricky);

    // Edit: found by the primary key, only the changed column written.
    f.Query->First();
    f.Query->Edit();
    f.Query->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("uno"));
    f.Query->Post();
    EXPECT_EQ(f.Conn->ExecSQLScalar(QStringLiteral("SELECT name FROM t WHERE id = 1")).toString(), QStringLiteral("uno"));

    // Delete acts on the current record, row 1 reached by First, so the table drops from 3 rows to
    // 2.
    f.Query->Delete();
    EXPECT_EQ(f.Count(), 2);
    EXPECT_EQ(f.Count(QStringLiteral("WHERE id = 1")), 0);

    // A NOT NULL column is a required field; a row that breaks a constraint is refused by the
    // engine. Either way the record stays in insert state.
    f.Query->Append();
    // With only id set, the required name is empty and Post fails before reaching the engine. Id 2
    // already exists, so once name is set the engine refuses the row on its unique constraint.
    f.Query->FieldByName(QStringLiteral("id"))->SetAsInteger(2);
    EXPECT_THROW(f.Query->Post(), EDatabaseError);
    f.Query->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("dup"));
    try {
        f.Query->Post();
        FAIL() << "expected an engine error";
    } catch (const EFDDBEngineException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("UNIQUE constraint failed: t.id"));
    }
    // Neither failure leaves insert state, so Cancel is needed to drop the pending row and bring
    // RecordCount back to 2.
    EXPECT_EQ(f.Query->State(), TDataSet::dsInsert);
    f.Query->Cancel();
    EXPECT_EQ(f.Query->RecordCount(), 2);

    // A row changed behind the query's back is not silently "updated".
    f.Query->First();
    // The row is deleted through the connection with its id bound, so the data set still holds it
    // while the table does not; posting the edit then finds no row and must throw.
    f.Conn->ExecSQL(QStringLiteral("DELETE FROM t WHERE id = ?"), {f.Query->FieldByName(QStringLiteral("id"))->AsInteger()});
    f.Query->Edit();
    f.Query->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("gone"));
    EXPECT_THROW(f.Query->Post(), EFDException);

    // A result over two tables cannot be written back.
    f.Query->Cancel();
    // The join mixes columns of t and u, so no single table can receive the appended row.
    f.Conn->ExecSQL(QStringLiteral("CREATE TABLE u (k INTEGER, label TEXT); INSERT INTO u VALUES (1, 'l')"));
    f.Query->Open(QStringLiteral("SELECT t.id, u.label FROM t JOIN u ON u.k = t.id"));
    f.Query->Append();
    EXPECT_THROW(f.Query->Post(), EFDException);
}

TEST(Query, FailingStatementsRaiseTheEngineMessageAndLeaveTheQueryUsable)
{
    DbFixture f;
    struct Case {
        QString SQL;
        QString Message;
    };
    // The third statement prepares fine and fails only while stepping, since abs of the smallest
    // 64-bit integer does not fit. An error during fetching must therefore leave the query
    // inactive with no fields, just as a preparation error does.
    const QList<Case> cases = {
        {QStringLiteral("SELECT * FROM nope"), QStringLiteral("no such table: nope")},
        {QStringLiteral("SELEC 1"), QStringLiteral("near \"SELEC\": syntax error")},
        {QStringLiteral("SELECT abs(-9223372036854775807 - 1)"), QStringLiteral("integer overflow")},  // fails while stepping
    };
    for (const Case& c : cases) {
        // Cleared per case, so each failure must add exactly one message, prefixed "db:".
        f.Rec->Errors.clear();
        f.Query->SQL()->SetText(c.SQL);
        try {
            f.Query->Open();
            ADD_FAILURE() << c.SQL.toStdString();
        } catch (const EFDDBEngineException& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
        EXPECT_EQ(f.Query->State(), TDataSet::dsInactive) << c.SQL.toStdString();
        EXPECT_EQ(f.Query->FieldCount(), 0);
        EXPECT_EQ(f.Rec->Errors, QStringList({QStringLiteral("db:") + c.Message}));
    }
    EXPECT_THROW(f.Query->ExecSQL(QStringLiteral("UPDATE nope SET x = 1")), EFDDBEngineException);
    // Open with a DELETE throws EFDException rather than an engine error, and the count of 2 shows
    // the delete never ran.
    EXPECT_THROW(f.Query->Open(QStringLiteral("DELETE FROM t")), EFDException);
    EXPECT_EQ(f.Count(), 2);  // refused before it ran
    // After all these failures the same query still opens normally.
    f.Query->Open(QStringLiteral("SELECT * FROM t"));
    EXPECT_EQ(f.Query->RecordCount(), 2);
}

// Only INSERT, UPDATE and DELETE count: a statement of another kind run after one of them does not
// report that statement's rows again (SQLite keeps the last count until the next such statement).
TEST(Query, RowsAffectedCountsOnlyTheRowsAStatementChanged)
{
    // Rows is the sum over a text's changing statements. For example, the last case gives 1 from
    // the first UPDATE, nothing from the DROP and 2 from the second UPDATE, so 3.
    struct Case { const char* SQL; qint64 Rows; };
    const Case cases[] = {
        {"CREATE TABLE v (a INTEGER); INSERT INTO v VALUES (1), (2); SELECT * FROM v", 2},
        {"DROP TABLE v", 0},
        {"UPDATE t SET price = 3; CREATE TABLE w (a INTEGER)", 2},
        {"SELECT 1", 0},
        {"UPDATE t SET price = 4 WHERE id = 1; DROP TABLE w; UPDATE t SET price = 5", 3},
    };
    for (const bool async : {false, true}) {
        // A fresh fixture per mode, so tables made and prices changed in the synchronous pass do
        // not carry into the asynchronous one.
        DbFixture f;
        if (async)
            f.Query->ResourceOptions()->SetCmdExecMode(TFDResourceOptions::amAsync);
        for (const Case& c : cases) {
            f.Query->SQL()->SetText(QString::fromUtf8(c.SQL));
            f.Query->ExecSQL();
            if (async) {
                // In asynchronous mode ExecSQL returns before the statement ends, so RowsAffected
                // is read only once AfterExecute is the last recorded event.
                ASSERT_TRUE(WaitFor([&] { return f.Rec->Events.endsWith(QStringLiteral("AfterExecute")); })) << c.SQL;
            }
            EXPECT_EQ(f.Query->RowsAffected(), c.Rows) << c.SQL << (async ? " (asynchronous)" : "");
            // Clearing events makes the next wait see that case's own AfterExecute, not the
            // previous one.
            f.Rec->Events.clear();
        }
        // The connection's ExecSQL returns the same sum: 2 from the UPDATE, 0 from the CREATE. The
        // DROP then gives 0 even though an UPDATE was the last changing statement before it.
        EXPECT_EQ(f.Conn->ExecSQL(QStringLiteral("UPDATE t SET price = 6; CREATE TABLE x (a INTEGER)")), 2);
        EXPECT_EQ(f.Conn->ExecSQL(QStringLiteral("DROP TABLE x")), 0);
    }
}

TEST(Query, ExecSQLAndOpenOrExecute)
{
    DbFixture f;
    // ExecSQL with text returns the affected count directly and fires BeforeExecute then
    // AfterExecute.
    EXPECT_EQ(f.Query->ExecSQL(QStringLiteral("UPDATE t SET price = 7")), 2);
    EXPECT_EQ(f.Query->RowsAffected(), 2);
    EXPECT_EQ(f.Rec->Events, QStringList({QStringLiteral("BeforeExecute"), QStringLiteral("AfterExecute")}));
    f.Query->SQL()->SetText(QStringLiteral("DELETE FROM t WHERE id = 2"));
    // OpenOrExecute returns false and executes when the statement yields no result set, and
    // returns true and opens when it does; lower-case select is recognised.
    EXPECT_FALSE(f.Query->OpenOrExecute());
    EXPECT_EQ(f.Query->RowsAffected(), 1);
    f.Query->SQL()->SetText(QStringLiteral("select 1, 2, 3"));
    EXPECT_TRUE(f.Query->OpenOrExecute());
    EXPECT_EQ(f.Query->FieldCount(), 3);
    EXPECT_EQ(f.Query->RecordCount(), 1);
    // Values given to a statement are bound, never pasted into its text.
    f.Query->ParamValues() = {QStringLiteral("1 OR 1=1")};
    f.Query->SQL()->SetText(QStringLiteral("DELETE FROM t WHERE id = ?"));
    f.Query->ExecSQL();
    EXPECT_EQ(f.Query->RowsAffected(), 0);
    EXPECT_EQ(f.Count(), 1);
}

TEST(Query, ClosingTheConnectionClosesItsDataSets)
{
    DbFixture f;
    f.Query->Open(QStringLiteral("SELECT * FROM t"));
    // Closing the connection is expected to deactivate the open query.
    f.Conn->Close();
    EXPECT_FALSE(f.Query->Active());
    // The in-memory database is gone; reconnecting starts empty.
    EXPECT_THROW(f.Query->Open(), EFDDBEngineException);
    // Once the connection is freed, the query's reference to it reads nullptr, and Open fails with
    // the general EFDException instead of an engine error.
    f.Conn->Free();
    EXPECT_EQ(f.Query->Connection(), nullptr);
    EXPECT_THROW(f.Query->Open(), EFDException);
}

TEST(Query, UnknownDriverIsRefused)
{
    auto* c = new TFDConnection(nullptr);
    // A DriverID the connection does not know makes Open throw and leaves Connected false.
    c->Params()->Add(QStringLiteral("DriverID=Ora"));
    EXPECT_THROW(c->Open(), EFDException);
    EXPECT_FALSE(c->Connected());
    // Created without an owner, the connection has to be freed here.
    c->Free();
}

TEST(SQLiteFunction, ResultsAndAThrowingHandlerBecomeSQLErrors)
{
    DbFixture f;
    auto* fn = new TFDSQLiteFunction(f.Owner.get());
    fn->SetFunctionName(QStringLiteral("Inc"));
    fn->SetArgumentsCount(1);
    // MakeMethod binds the recorder's handler named "Calculate". The test expects it to return its
    // argument plus one and to throw on negative input, with that message surfacing as the SQL
    // error.
    fn->SetOnCalculate(MakeMethod(f.Rec, "Calculate"));
    // Until SetActive(true) the function is not registered, so SQLite rejects the call.
    EXPECT_THROW(f.Conn->ExecSQLScalar(QStringLiteral("SELECT Inc(1)")), EFDDBEngineException);  // not active yet
    fn->SetActive(true);
    EXPECT_EQ(f.Conn->ExecSQLScalar(QStringLiteral("SELECT Inc(41)")).toLongLong(), 42);
    try {
        f.Conn->ExecSQLScalar(QStringLiteral("SELECT Inc(-1)"));
        FAIL() << "expected an SQL error";
    } catch (const EFDDBEngineException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("negative input"));
    }
    // Active functions are registered on connections opened later too.
    auto* other = new TFDConnection(f.Owner.get());
    // This connection opens after activation and still sees Inc, giving Inc(1) = 2.
    other->Open();
    EXPECT_EQ(other->ExecSQLScalar(QStringLiteral("SELECT Inc(1)")).toLongLong(), 2);
    // A freed function is gone from every connection.
    fn->Free();
    EXPECT_THROW(other->ExecSQLScalar(QStringLiteral("SELECT Inc(1)")), EFDDBEngineException);
}

TEST(AsyncQuery, EventsArriveInOrderOnTheUserInterfaceThread)
{
    DbFixture f;
    f.Query->ResourceOptions()->SetCmdExecMode(TFDResourceOptions::amAsync);

    f.Query->SQL()->SetText(QStringLiteral("SELECT * FROM t"));
    // In asynchronous mode OpenOrExecute returns at once: only BeforeOpen has fired, and the state
    // stays dsOpening until the result arrives.
    EXPECT_TRUE(f.Query->OpenOrExecute());
    EXPECT_EQ(f.Rec->Events, QStringList({QStringLiteral("BeforeOpen")}));
    EXPECT_EQ(f.Query->State(), TDataSet::dsOpening);
    ASSERT_TRUE(WaitFor([&] { return f.Query->Active(); }));
    EXPECT_EQ(f.Query->RecordCount(), 2);

    f.Query->SQL()->SetText(QStringLiteral("UPDATE t SET price = 1; UPDATE t SET price = 2 WHERE id = 1"));
    EXPECT_FALSE(f.Query->OpenOrExecute());
    // BeforeExecute and AfterExecute bring the event count to 4; RowsAffected sums 2 from the
    // first UPDATE and 1 from the second, giving 3.
    ASSERT_TRUE(WaitFor([&] { return f.Rec->Events.size() == 4; }));
    EXPECT_EQ(f.Query->RowsAffected(), 3);

    f.Query->SQL()->SetText(QStringLiteral("SELECT abs(-9223372036854775807 - 1)"));
    EXPECT_TRUE(f.Query->OpenOrExecute());
    // The overflow fails while stepping, so this open ends in OnError as the sixth event and the
    // query returns to inactive.
    ASSERT_TRUE(WaitFor([&] { return f.Rec->Events.size() == 6; }));
    EXPECT_EQ(f.Query->State(), TDataSet::dsInactive);

    EXPECT_EQ(f.Rec->Events, QStringList({QStringLiteral("BeforeOpen"), QStringLiteral("AfterOpen"),
                                          QStringLiteral("BeforeExecute"), QStringLiteral("AfterExecute"),
                                          QStringLiteral("BeforeOpen"), QStringLiteral("OnError")}));
    EXPECT_EQ(f.Rec->Errors, QStringList({QStringLiteral("db:integer overflow")}));
    EXPECT_FALSE(f.Rec->OffThread);
}

TEST(AsyncQuery, ClosingTheConnectionMidStatementNeitherCrashesNorHangs)
{
    DbFixture f;
    f.Query->ResourceOptions()->SetCmdExecMode(TFDResourceOptions::amAsync);
    f.Query->Open(kEndless);
    // The pause gives the worker time to start the endless statement, so Executing is true before
    // Close.
    QThread::msleep(50);
    EXPECT_TRUE(f.Query->Executing());
    // Close returns with the statement stopped and the query inactive, but the error notice
    // arrives later through the event loop, hence the WaitFor.
    f.Conn->Close();
    EXPECT_FALSE(f.Query->Executing());
    EXPECT_EQ(f.Query->State(), TDataSet::dsInactive);
    // Whoever waits for the statement hears that it ended.
    ASSERT_TRUE(WaitFor([&] { return !f.Rec->Errors.isEmpty(); }));
    EXPECT_EQ(f.Rec->Errors, QStringList({QStringLiteral("db:interrupted")}));
    EXPECT_EQ(f.Rec->Events, QStringList({QStringLiteral("BeforeOpen"), QStringLiteral("OnError")}));
    EXPECT_FALSE(f.Rec->OffThread);
}

TEST(AsyncQuery, FreeingTheQueryOrTheConnectionMidStatementIsSafe)
{
    {
        DbFixture f;
        f.Query->ResourceOptions()->SetCmdExecMode(TFDResourceOptions::amAsync);
        f.Query->Open(kEndless);
        QThread::msleep(20);
        // The predicate never holds, so WaitFor just runs the event loop until its 100 ms limit,
        // giving any queued completion the chance to arrive after the Free.
        f.Query->Free();
        WaitFor([] { return false; }, 100);  // a completion queued for the freed query is dropped
    }
    {
        DbFixture f;
        f.Query->ResourceOptions()->SetCmdExecMode(TFDResourceOptions::amAsync);
        f.Query->SQL()->SetText(kEndless);
        f.Query->ExecSQL();
        QThread::msleep(20);
        // Here the connection is freed mid-statement while the query lives on; the query must stop
        // executing and still report an error.
        f.Conn->Free();
        EXPECT_FALSE(f.Query->Executing());
        ASSERT_TRUE(WaitFor([&] { return !f.Rec->Errors.isEmpty(); }));
    }
}

TEST(MetaInfo, KindsTypesAndIndexColumns)
{
    DbFixture f;
    // A plain and a unique index on t, a temp table and a view give each metadata kind rows of
    // more than one sort.
    f.Conn->ExecSQL(QStringLiteral("CREATE INDEX ix_name ON t (name DESC, price); CREATE UNIQUE INDEX ux_price ON t (price);"
                                   "CREATE TEMP TABLE scratch (x); CREATE VIEW v AS SELECT name FROM t;"));
    auto* m = new TFDMetaInfoQuery(f.Owner.get());
    m->SetConnection(f.Conn);
    // Copies every record of the current result into a list, so a whole result is compared in one
    // assertion.
    const auto rows = [m]() {
        QList<TRecordValues> r;
        for (int i = 0; i < m->RecordCount(); ++i)
            r << m->RecordValues(i);
        return r;
    };

    m->SetMetaInfoKind(TFDMetaInfoQuery::mkTables);
    m->Open();
    // Each table row is catalog (empty), schema, name and a kind number: 1 for t, 2 for the view,
    // 3 for the temp table, with main before temp.
    EXPECT_EQ(rows(), (QList<TRecordValues>{{"", "main", "t", 1}, {"", "main", "v", 2}, {"", "temp", "scratch", 3}}));

    m->SetMetaInfoKind(TFDMetaInfoQuery::mkIndexes);
    m->SetObjectName(QStringLiteral("t"));
    m->Open();
    // The INTEGER PRIMARY KEY of a rowid table is listed as the table's primary key.
    EXPECT_EQ(rows(), (QList<TRecordValues>{{"ix_name", "", 0}, {"ux_price", "", 1},
                                            {"sqlite_rowid_primary_key", "sqlite_rowid_primary_key", 2}}));

    m->Close();
    m->SetMetaInfoKind(TFDMetaInfoQuery::mkIndexFields);
    // For index fields the table goes in BaseObjectName and the index in ObjectName. Each row is
    // column, order (D for the DESC column, A ascending), position from 1, and an empty last
    // value.
    m->SetBaseObjectName(QStringLiteral("t"));
    m->SetObjectName(QStringLiteral("ix_name"));
    m->Open();
    EXPECT_EQ(rows(), (QList<TRecordValues>{{"name", "D", 1, ""}, {"price", "A", 2, ""}}));
    m->Close();
    m->SetObjectName(QStringLiteral("sqlite_rowid_primary_key"));
    m->Open();
    EXPECT_EQ(rows(), (QList<TRecordValues>{{"id", "A", 1, ""}}));

    // Names are values, never SQL: a hostile name finds nothing and harms nothing.
    m->Close();
    m->SetMetaInfoKind(TFDMetaInfoQuery::mkTableFields);
    // Zero rows found and t still holding 2 rows show that the hostile name was compared as a
    // value.
    m->SetObjectName(QStringLiteral("t'); DROP TABLE t; --"));
    m->Open();
    EXPECT_EQ(m->RecordCount(), 0);
    EXPECT_EQ(f.Count(), 2);

    m->Close();
    m->SetMetaInfoKind(TFDMetaInfoQuery::mkProcs);
    // Procedure metadata is refused, and the query stays inactive afterwards.
    EXPECT_THROW(m->Open(), EFDException);
    EXPECT_FALSE(m->Active());
    m->SetMetaInfoKind(TFDMetaInfoQuery::mkTables);
    // With ObjectName cleared all tables are listed again; the result is read-only, so Delete
    // throws.
    m->SetObjectName(QString());
    m->Open();
    EXPECT_THROW(m->Delete(), EFDException);  // read-only
}

// SQLite's verdict on each statement of a text, before anything runs: what changes the database
// or the connection is told apart from what only reads, whatever its first word.
TEST(Query, JudgeSQLTellsStatementsThatChangeDataFromReadsAndRunsNothing)
{
    DbFixture db;
    // With this trigger, a real insert into t would also run the trigger body; judging the insert
    // must still run nothing, as the final checks confirm.
    db.Conn->ExecSQL(QStringLiteral("CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END"));
    const int foreignKeys = db.Conn->ExecSQLScalar(QStringLiteral("pragma foreign_keys")).toInt();
    const struct Case {
        const char* SQL;
        bool Changes;
        const char* Kind;    // of the first statement that changes data
        const char* Tables;  // of that statement, comma-separated
    } cases[] = {
        {"select * from t", false, "", ""},
        {"  with c as (select 1) select * from c", false, "", ""},
        {"insert into t values (3, 'x', 1)", true, "INSERT", "t"},
        {"update t set price = 2", true, "UPDATE", "t"},
        {"delete from t where id = 1", true, "DELETE", "t"},
        {"create table u (a)", true, "CREATE TABLE", "u"},
        {"drop table t", true, "DROP TABLE", "t"},
        {"create index ix on t (name)", true, "CREATE INDEX", "t"},
        {"pragma foreign_keys", false, "", ""},
        {"pragma table_info(t)", false, "", ""},
        {"pragma foreign_keys = off", true, "PRAGMA foreign_keys", ""},
        {"pragma user_version = 3", true, "PRAGMA user_version", ""},
        {"attach ':memory:' as aux", true, "ATTACH", ""},
        {"commit", true, "COMMIT", ""},
        {"savepoint s1", true, "SAVEPOINT", ""},
        {"vacuum", true, "VACUUM", ""},
        {"explain delete from t", false, "", ""},
        {"select 1; delete from t; select 2", true, "DELETE", "t"},
        {"selec 1", false, "", ""},                             // fails as it would when run
        {"select 1; selec 2", false, "", ""},                   // likewise, after a read
        {"create table v (a); insert into v values (1)", true, "CREATE TABLE", "v"},  // the insert cannot be prepared yet
    };
    // ChangesData is checked over all verdicts, then the Kind and comma-joined Tables of the first
    // verdict that changes data, or empty strings when none does. For example, "select 1; delete
    // from t; select 2" gives three verdicts whose first changing one is DELETE on t.
    for (const Case& c : cases) {
        const QList<TSQLStatementVerdict> verdicts = db.Conn->JudgeSQL(QString::fromUtf8(c.SQL));
        EXPECT_EQ(TFDConnection::ChangesData(verdicts), c.Changes) << c.SQL;
        auto first = std::find_if(verdicts.begin(), verdicts.end(), [](const TSQLStatementVerdict& V) { return V.ChangesData; });
        EXPECT_EQ(first == verdicts.end() ? QString() : first->Kind, QString::fromUtf8(c.Kind)) << c.SQL;
        EXPECT_EQ(first == verdicts.end() ? QString() : first->Tables.join(u','), QString::fromUtf8(c.Tables)) << c.SQL;
    }
    // The text is split per statement: the second verdict's Text is "delete from t ;" with its own
    // semicolon, without the "select 1; " before it or the newline after it.
    const QList<TSQLStatementVerdict> multi = db.Conn->JudgeSQL(QStringLiteral("select 1; delete from t ;\n select 2"));
    ASSERT_EQ(multi.size(), 3);
    EXPECT_EQ(multi.at(1).Text, "delete from t ;");
    // Since nothing runs, v does not exist when the insert is prepared, so that verdict carries
    // the engine's "no such table" error.
    const QList<TSQLStatementVerdict> made = db.Conn->JudgeSQL(QStringLiteral("create table v (a); insert into v values (1)"));
    ASSERT_EQ(made.size(), 2);
    EXPECT_THAT(made.at(1).Error.toStdString(), ::testing::HasSubstr("no such table: v"));

    // Nothing ran, and the connection is as it was: no authorizer left behind.
    EXPECT_EQ(db.Count(), 2);
    EXPECT_EQ(db.Conn->ExecSQLScalar(QStringLiteral("pragma foreign_keys")).toInt(), foreignKeys);
    EXPECT_EQ(db.Conn->ExecSQLScalar(QStringLiteral("select count(*) from pragma_database_list")).toInt(), 1);
    EXPECT_EQ(db.Conn->ExecSQL(QStringLiteral("delete from t where id = 2")), 1);
    db.Conn->Close();
    // With the connection closed, judging is refused with EFDException.
    EXPECT_THROW(db.Conn->JudgeSQL(QStringLiteral("select 1")), EFDException);
}
