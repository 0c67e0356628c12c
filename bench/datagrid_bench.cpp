// The data grid over a 100,000-row query, against the query's own work in the same run:
// binding the inspector's grid to the open query and painting its first screen, against opening
// the query; the grid's CSV export of every row, against a bare loop writing the same texts.
#include "grid_host.h"
#include "platform/data/sqlclient.h"
#include "platform/widgets/fncgrid.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

namespace {

constexpr int kRows = 100000;
const char* const kSelect = "SELECT id, year, month, amount, note FROM Sales";

// One in-memory database per process, made on first call and shared by every benchmark here.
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

// Returns an opened query that the caller must Free; it serves as fixed input, so opening stays
// outside the grid benchmarks' loops.
TFDQuery* OpenQuery()
{
    auto* q = new TFDQuery(nullptr);
    q->SetConnection(Connection());
    q->SQL()->SetText(QString::fromLatin1(kSelect));
    q->Open();
    return q;
}

// A single static directory for the whole run; both CSV files live in it and are removed when it
// is destroyed at exit.
QTemporaryDir& Tmp()
{
    static QTemporaryDir dir;
    return dir;
}

void BM_QueryOpen(benchmark::State& AState)
{
    auto* q = new TFDQuery(nullptr);
    q->SetConnection(Connection());
    q->SQL()->SetText(QString::fromLatin1(kSelect));
    for (auto _ : AState) {
        q->Open();
        if (q->RecordCount() != kRows)
            AState.SkipWithError("wrong row count");
        // Close is excluded from the timing, so only opening and counting are measured.
        AState.PauseTiming();
        q->Close();
        AState.ResumeTiming();
    }
    q->Free();
}

void BM_GridBindAndFirstPaint(benchmark::State& AState)
{
    TFDQuery* q = OpenQuery();
    qint64 pixels = 0;
    for (auto _ : AState) {
        // Making and deleting the host are untimed; the measured part is AssignGrid plus grab,
        // which paints the grid widget's current screen.
        AState.PauseTiming();
        auto* host = new TGridHost;
        AState.ResumeTiming();
        host->Grid->AssignGrid(q);
        const QPixmap screen = host->Grid->Grid()->Widget()->grab();
        // Pixel counts are summed and passed to DoNotOptimize so the grabbed image is used.
        pixels += qint64(screen.width()) * screen.height();
        // Binding must expose all 100000 query rows as grid rows even though only one screen is
        // painted.
        if (host->Grid->Grid()->RowCount() != kRows)
            AState.SkipWithError("wrong row count");
        AState.PauseTiming();
        delete host;
        AState.ResumeTiming();
    }
    benchmark::DoNotOptimize(pixels);
    q->Free();
}

void BM_GridCSVExport(benchmark::State& AState)
{
    TFDQuery* q = OpenQuery();
    // The grid is bound once; each iteration overwrites the same file, so only the export itself
    // is timed.
    TGridHost host;
    host.Grid->AssignGrid(q);
    const QString file = Tmp().filePath(QStringLiteral("grid.csv"));
    for (auto _ : AState)
        host.Grid->Grid()->SaveToCSV(file);
    // The size of the last export is reported so its output can be set against bare.csv's.
    AState.counters["bytes"] = double(QFile(file).size());
    AState.SetItemsProcessed(AState.iterations() * kRows);
    q->Free();
}

// The same texts, joined with commas and line ends, written without quoting or a temporary file.
void BM_BareCSVLoop(benchmark::State& AState)
{
    TFDQuery* q = OpenQuery();
    const QString file = Tmp().filePath(QStringLiteral("bare.csv"));
    // The field list is taken once, outside the timed loop.
    const QList<TField*> fields = q->Fields()->List();
    for (auto _ : AState) {
        QFile out(file);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        QString text;
        for (int c = 0; c < fields.size(); ++c)
            text += (c ? QStringLiteral(",") : QString()) + fields.at(c)->DisplayLabel();
        text += QLatin1String("\r\n");
        for (int r = 0; r < q->RecordCount(); ++r) {
            const TRecordValues& values = q->RecordValues(r);
            for (int c = 0; c < fields.size(); ++c) {
                if (c)
                    text += u',';
                // Values are looked up by the field's FieldNo, not by the column index c.
                text += TField::TextOf(values.value(fields.at(c)->FieldNo()));
            }
            text += QLatin1String("\r\n");
            // Once the buffer passes 32768 characters it is written as UTF-8 and cleared, bounding
            // memory; the remainder goes out after the last row.
            if (text.size() > (1 << 15)) {
                out.write(text.toUtf8());
                text.clear();
            }
        }
        out.write(text.toUtf8());
        out.close();
    }
    AState.counters["bytes"] = double(QFile(file).size());
    AState.SetItemsProcessed(AState.iterations() * kRows);
    q->Free();
}

}  // namespace

BENCHMARK(BM_QueryOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridBindAndFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareCSVLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridCSVExport)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // A full QApplication, not QCoreApplication, because the grid benchmarks create and paint
    // widgets.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Connection();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
