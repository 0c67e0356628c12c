// Opening a query over 100,000 rows, against a bare sqlite3_step loop over the same rows in the
// same run.
#include "platform/data/sqlclient.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>

namespace {

// Must equal the recursive CTE's upper bound of 100000 in Connection's SQL, since both benchmarks
// check their row counts against it.
constexpr int kRows = 100000;
const char* const kSelect = "SELECT id, year, month, amount, note FROM Sales";

// Built once on first call and kept in a function-local static, so both benchmarks read the same
// in-memory table; for i = 30 the row is year 2005, month 7, amount 37.5, note 'note 30'.
TFDConnection* Connection()
{
    static TFDConnection* conn = [] {
        auto* c = new TFDConnection(nullptr);
        c->Params()->Add(QStringLiteral("Database=:memory:"));
        c->Open();
        c->ExecSQL(QStringLiteral(
            "CREATE TABLE Sales (id INTEGER PRIMARY KEY, year INT NOT NULL, month INT NOT NULL, amount NUMERIC(10,2), note TEXT);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
            "INSERT INTO Sales SELECT i, 2000 + i % 25, 1 + i % 12, (i % 1000) * 1.25, 'note ' || i FROM n;"));
        return c;
    }();
    return conn;
}

void BM_QueryOpen(benchmark::State& AState)
{
    // One query object is reused; each timed iteration covers Open, the row-count check and Close.
    auto* q = new TFDQuery(nullptr);
    q->SetConnection(Connection());
    q->SQL()->SetText(QString::fromLatin1(kSelect));
    for (auto _ : AState) {
        q->Open();
        // A count other than kRows marks the run as failed rather than reporting a misleading
        // time.
        if (q->RecordCount() != kRows)
            AState.SkipWithError("wrong row count");
        q->Close();
    }
    // Iterations times rows lets the report show rows per second, comparable with BM_BareStepLoop.
    AState.SetItemsProcessed(AState.iterations() * kRows);
    q->Free();
}

void BM_BareStepLoop(benchmark::State& AState)
{
    // Borrows the raw SQLite handle of the shared connection, so the bare loop reads exactly the
    // rows the query reads.
    sqlite3* db = Connection()->Handle();
    for (auto _ : AState) {
        sqlite3_stmt* stmt = nullptr;
        // Preparing and finalizing inside the loop makes each iteration pay for statement setup as
        // well as stepping.
        sqlite3_prepare_v2(db, kSelect, -1, &stmt, nullptr);
        qint64 ints = 0;
        double amounts = 0;
        qint64 textBytes = 0;
        int rows = 0;
        // Every column of every row is read and folded into locals that go to DoNotOptimize, so
        // the reads cannot be dropped.
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            ints += sqlite3_column_int64(stmt, 0) + sqlite3_column_int64(stmt, 1) + sqlite3_column_int64(stmt, 2);
            amounts += sqlite3_column_double(stmt, 3);
            const unsigned char* note = sqlite3_column_text(stmt, 4);
            // sqlite3_column_text gives null for a NULL value, which is then counted as zero
            // bytes.
            textBytes += note ? sqlite3_column_bytes(stmt, 4) : 0;
            ++rows;
        }
        sqlite3_finalize(stmt);
        benchmark::DoNotOptimize(ints);
        benchmark::DoNotOptimize(amounts);
        benchmark::DoNotOptimize(textBytes);
        if (rows != kRows)
            AState.SkipWithError("wrong row count");
    }
    AState.SetItemsProcessed(AState.iterations() * kRows);
}

}  // namespace

BENCHMARK(BM_BareStepLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryOpen)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Building the table before RunSpecifiedBenchmarks keeps its cost out of the first benchmark's
    // timing.
    Connection();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
