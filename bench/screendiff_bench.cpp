// Screen-difference analysis and the HTML report. A 1024x780 form with content (24 labelled
// panels) before and after one label's text changed, both stored as the session stores them
// (ZKPng): decoding the two PNGs, comparing the decoded pair, and analysing the pair as the
// analysis run does (decode both, compare, write the entry's JSON), with the same-run ratios to
// decoding. Then the HTML report of a finished session of 100 and of 1,000 steps (every tenth a
// property change with its before and after pictures, every tenth a screenshot) written to a
// file, per step, with the same-run ratio of the two.

#include "inspector/session/screendiff.h"
#include "inspector/session/sessionreport.h"
#include "inspector/session/zkpng.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QImage FormPicture(const QString& AChanged)
{
    QImage img(1024, 780, QImage::Format_RGB32);
    QPainter p(&img);
    p.fillRect(img.rect(), QColor(230, 235, 242));
    p.fillRect(0, 0, 1024, 30, QColor(30, 60, 120));
    for (int i = 0; i < 24; ++i) {
        const QRect r(20 + (i % 4) * 250, 50 + (i / 4) * 120, 230, 100);
        p.fillRect(r, Qt::white);
        p.drawText(r.adjusted(8, 8, -8, 0), i == 9 ? AChanged : QStringLiteral("Edit%1 = The Quick Brown Fox").arg(i));
    }
    return img;
}

struct TPair {
    QByteArray Before, After;
};

const TPair& Pair()
{
    static const TPair pair{ZKPng::Encode(FormPicture(QStringLiteral("Caption = Hello"))),
                            ZKPng::Encode(FormPicture(QStringLiteral("Caption = World")))};
    return pair;
}

double DecodeSeconds()
{
    QElapsedTimer t;
    t.start();
    const QImage b = QImage::fromData(Pair().Before, "PNG");
    const QImage a = QImage::fromData(Pair().After, "PNG");
    benchmark::DoNotOptimize(b.constBits());
    benchmark::DoNotOptimize(a.constBits());
    return t.nsecsElapsed() / 1e9;
}

void BM_DecodePair(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(DecodeSeconds());
}
BENCHMARK(BM_DecodePair)->UseManualTime()->Unit(benchmark::kMillisecond);

// Compare alone, on the decoded pair; "vs_decode" is its cost over decoding the two PNGs.
void BM_ComparePair(benchmark::State& state)
{
    const QImage b = QImage::fromData(Pair().Before, "PNG");
    const QImage a = QImage::fromData(Pair().After, "PNG");
    double compare = 0, decode = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const ZKScreenDiff::TScreenResult r = ZKScreenDiff::Compare(b, a);
        benchmark::DoNotOptimize(r.Score);
        const double s = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(s);
        compare += s;
        state.PauseTiming();
        decode += DecodeSeconds();
        state.ResumeTiming();
    }
    state.counters["vs_decode"] = compare / decode;
}
BENCHMARK(BM_ComparePair)->UseManualTime()->Unit(benchmark::kMillisecond);

// The analysis of one pair as the run does it: decode both, compare, the entry's JSON.
void BM_AnalysePair(benchmark::State& state)
{
    double analyse = 0, decode = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const QImage b = QImage::fromData(Pair().Before, "PNG");
        const QImage a = QImage::fromData(Pair().After, "PNG");
        const QByteArray json = ZKScreenDiff::EntryJson({{QStringLiteral("frmMain"), ZKScreenDiff::Compare(b, a)}});
        benchmark::DoNotOptimize(json.data());
        const double s = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(s);
        analyse += s;
        state.PauseTiming();
        decode += DecodeSeconds();
        state.ResumeTiming();
    }
    state.counters["vs_decode"] = analyse / decode;
}
BENCHMARK(BM_AnalysePair)->UseManualTime()->Unit(benchmark::kMillisecond);

// A finished session of ASteps steps, recorded through the session.
QString RecordSession(const QString& ADir, int ASteps)
{
    qputenv("TMPDIR", QFile::encodeName(ADir));
    static const QImage before = FormPicture(QStringLiteral("Caption = Hello"));
    static const QImage after = FormPicture(QStringLiteral("Caption = World"));
    QString path;
    {
        TZKSSession session(QStringLiteral("bench%1").arg(ASteps));
        for (int i = 1; i < ASteps; ++i) {
            if (i % 10 == 5) {
                auto* step = new TZKSSessionStepInspector(QStringLiteral("Edit9.Text changed"), false);
                step->SetPropertyName(QStringLiteral("Text"));
                step->SetPreviousValue(QStringLiteral("Hello"));
                step->SetPropertyValue(QStringLiteral("World"));
                step->SetCompPath(QStringLiteral("frmMain|Panel1|Edit9"));
                auto* diff = new TZKSSessionScreenDiff(QStringLiteral("frmMain"));
                diff->SetBeforeGuid(NewGUID());
                diff->SetAfterGuid(NewGUID());
                session.AddBitmap(std::make_unique<QImage>(before), diff->BeforeGuid());
                session.AddBitmap(std::make_unique<QImage>(after), diff->AfterGuid());
                step->ScreenDiffs()->Add(diff);
                session.StepAdd(step);
            } else if (i % 10 == 0) {
                session.AddScreenShot(QStringLiteral("frmMain"), std::make_unique<QImage>(after), false, QStringLiteral("shot %1").arg(i));
            } else {
                session.AddStep(QStringLiteral("step %1: the user clicked a button on the main form").arg(i), false);
            }
        }
        path = TZKSupSessionStore::FinishedPath(session.SessionPath());
    }
    ZKScreenDiff::AnalyzeFile(path);
    return path;
}

double ReportSeconds(const QString& AStore, const QString& AOut, int* ASteps = nullptr)
{
    std::unique_ptr<TZKSSession> session = ZKSessionReport::OpenSession(AStore);
    if (ASteps)
        *ASteps = session->StepCount();
    QElapsedTimer t;
    t.start();
    ZKSessionReport::WriteReportFile(*session, AStore, AOut);
    return t.nsecsElapsed() / 1e9;
}

void BM_Report(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString store = RecordSession(dir.path(), static_cast<int>(state.range(0)));
    int steps = 0;
    for (auto _ : state)
        state.SetIterationTime(ReportSeconds(store, dir.path() + QStringLiteral("/report.html"), &steps));
    state.counters["steps"] = steps;
    state.counters["us_per_step"] = benchmark::Counter(steps * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["report_KB"] = QFileInfo(dir.path() + QStringLiteral("/report.html")).size() / 1024.0;
}
BENCHMARK(BM_Report)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Per-step cost of the 1,000-step report over that of the 100-step one, in one run (1 = linear).
void BM_ReportLinearity(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString small = RecordSession(dir.path() + QStringLiteral(""), 100);
    const QString large = RecordSession(dir.path(), 1000);
    double ratio = 0;
    for (auto _ : state) {
        int ns = 0, nl = 0;
        const double ts = ReportSeconds(small, dir.path() + QStringLiteral("/s.html"), &ns);
        const double tl = ReportSeconds(large, dir.path() + QStringLiteral("/l.html"), &nl);
        ratio = (tl / nl) / (ts / ns);
    }
    state.counters["per_step_1000_vs_100"] = ratio;
}
BENCHMARK(BM_ReportLinearity)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
