// The connection tools. First rows of a 1,000,000-row result in the query tool's grid: the
// tool's own path (an asynchronous query fetching on demand, the inspector's data grid bound when
// the query has opened, the grid's first screen painted), against fetching the first 1,000 rows
// with bare sqlite3_step and reading their columns. The browser's metadata collection of a
// database of 20 and of 200 tables (five columns, a primary key and one more index each).
#include "grid_host.h"
#include "inspector/tools/dbmetainfo.h"
#include "platform/data/sqlclient.h"
#include "platform/widgets/fncgrid.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QWidget>

namespace {

constexpr int kRows = 1000000;
const char* const kSelect = "select id, year, month, amount, note from Big";

TFDConnection* BigConnection()
{
    static TFDConnection* conn = [] {
        auto* c = new TFDConnection(nullptr);
        c->Params()->Add(QStringLiteral("Database=:memory:"));
        c->Open();
        c->ExecSQL(QStringLiteral(
            "create table Big (id integer primary key, year int not null, month int not null, amount numeric(10,2), note text);"
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < 1000000) "
            "insert into Big select i, 2000 + i % 25, 1 + i % 12, (i % 1000) * 1.25, 'note ' || i from n;"));
        return c;
    }();
    return conn;
}

void BM_QueryToolFirstRows(benchmark::State& AState)
{
    TGridHost host;
    auto* q = new TFDQuery(nullptr);
    q->SetConnection(BigConnection());
    q->ResourceOptions()->SetCmdExecMode(TFDResourceOptions::amAsync);
    qint64 pixels = 0;
    for (auto _ : AState) {
        q->SQL()->SetText(QString::fromLatin1(kSelect));
        q->OpenOrExecute();
        // The completion arrives through the event loop, as in the tool.
        while (!q->Active())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        host.Grid->AssignGrid(q);
        const QPixmap screen = host.Grid->Grid()->Widget()->grab();
        pixels += qint64(screen.width()) * screen.height();
        if (host.Grid->Grid()->RowCount() <= 0 || !q->CanFetchMore())
            AState.SkipWithError("no rows, or every row fetched");
        AState.PauseTiming();
        host.Grid->AssignGrid(nullptr);
        q->Close();
        AState.ResumeTiming();
    }
    AState.counters["rows_shown"] = q->FetchOptions()->RowsetSize();
    benchmark::DoNotOptimize(pixels);
    q->Free();
}

void BM_BareStepFirst1000(benchmark::State& AState)
{
    sqlite3* db = BigConnection()->Handle();
    qint64 bytes = 0;
    for (auto _ : AState) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, kSelect, -1, &stmt, nullptr);
        int rows = 0;
        while (rows < 1000 && sqlite3_step(stmt) == SQLITE_ROW) {
            for (int c = 0; c < 5; ++c)
                bytes += sqlite3_column_bytes(stmt, c) + (sqlite3_column_text(stmt, c) != nullptr);
            ++rows;
        }
        sqlite3_finalize(stmt);
        if (rows != 1000)
            AState.SkipWithError("wrong row count");
    }
    benchmark::DoNotOptimize(bytes);
}

TFDConnection* SchemaConnection(int ATables)
{
    auto* c = new TFDConnection(nullptr);
    c->Params()->Add(QStringLiteral("Database=:memory:"));
    c->Open();
    QString sql;
    for (int i = 0; i < ATables; ++i)
        sql += QStringLiteral("create table T%1 (id integer not null, code text not null, name varchar(40), amount numeric(10,2), "
                              "made datetime, primary key (id, code)); create index IX%1 on T%1 (name, made desc);")
                   .arg(i);
    c->ExecSQL(sql);
    return c;
}

void BM_MetaInfoCollect(benchmark::State& AState)
{
    const int tables = int(AState.range(0));
    TFDConnection* conn = SchemaConnection(tables);
    TComponent owner(nullptr);
    TZKDBMetaInfoSession mi(conn, &owner);
    for (auto _ : AState) {
        mi.MetaInfoCollect();
        if (mi.Tables().size() != tables)
            AState.SkipWithError("wrong table count");
    }
    AState.SetItemsProcessed(AState.iterations() * tables);
    conn->Free();
}

}  // namespace

BENCHMARK(BM_BareStepFirst1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryToolFirstRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MetaInfoCollect)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    BigConnection();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
