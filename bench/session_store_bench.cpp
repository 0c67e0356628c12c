// Cost of appending to a session store that holds 100, 1,000 or 10,000 entries: a step, a
// 1024x780 screenshot (PNG encoding included), a copy of a screenshot, and a step with its
// screenshot; PNG encoding of one screenshot on its own; and a long run of steps from an empty store. A store is made through the store
// itself (session info, steps, then a heartbeat, as in a session) and appended to; once it has
// grown by a tenth, a new one is made outside the timed region, so the figures stay those of its
// size. "bytes_per_op" is what the store hands to the file system per operation; "comment_KB"
// the manifest comment that follows the end record and so is written with every operation, and
// "other_bytes_per_op" the rest.

#include "bench/prepared_store.h"
#include "inspector/session/sessionstore.h"
#include "inspector/session/zkpng.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>

namespace {

QImage Screenshot()
{
    // Something like a form, opaque as form pictures are: a gradient, panels, edits and lines of text.
    QImage img(1024, 780, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, 780);
    g.setColorAt(0, QColor(236, 240, 245));
    g.setColorAt(1, QColor(200, 210, 225));
    p.fillRect(img.rect(), g);
    p.fillRect(0, 0, 1024, 32, QColor(60, 90, 140));
    for (int i = 0; i < 24; ++i) {
        const QRect r(20 + (i % 4) * 250, 50 + (i / 4) * 120, 230, 100);
        p.fillRect(r, QColor(255, 255, 255));
        p.setPen(QColor(120, 130, 150));
        p.drawRect(r);
        p.setPen(Qt::black);
        for (int line = 0; line < 4; ++line)
            p.drawText(r.adjusted(8, 8 + line * 20, -8, 0), QStringLiteral("Edit%1 = The Quick Brown Fox %2").arg(i).arg(line));
    }
    p.end();
    return img;
}

TPreparedStore& Prepared(int AEntries)
{
    static std::map<int, std::unique_ptr<TPreparedStore>> stores;
    auto& s = stores[AEntries];
    if (!s)
        s = std::make_unique<TPreparedStore>(AEntries);
    return *s;
}

// Runs AAppend once per iteration on a store of the benchmark's size, counting the bytes written.
template <class F> void Append(benchmark::State& AState, F AAppend)
{
    TPreparedStore& s = Prepared(static_cast<int>(AState.range(0)));
    qint64 bytes = 0;
    for (auto _ : AState) {
        if (s.Grown()) {
            AState.PauseTiming();
            s.Renew();
            AState.ResumeTiming();
        }
        const qint64 before = s.Store().BytesWritten();
        AAppend(s.Store());
        bytes += s.Store().BytesWritten() - before;
    }
    AState.counters["bytes_per_op"] = benchmark::Counter(static_cast<double>(bytes) / AState.iterations());
    QFile f(s.Store().StorePath());
    f.open(QIODevice::ReadOnly);
    const double comment = TZKZipReader(&f).Comment().size();
    AState.counters["comment_KB"] = comment / 1024.0;
    // What each operation writes besides the comment: its entry, its directory record, the end
    // record, and its share of the directory's moves.
    AState.counters["other_bytes_per_op"] = static_cast<double>(bytes) / AState.iterations() - comment;
}

void BM_AppendStep(benchmark::State& AState)
{
    TZKSSessionStepInspector step(QStringLiteral("Property changed"), false);
    step.SetCompPath(QStringLiteral("frmMain|Panel1|Edit1"));
    step.SetPropertyName(QStringLiteral("Text"));
    Append(AState, [&](TZKSupSessionStore& AStore) {
        step.SetIDGUID(NewGUID());
        AStore.AddStep(&step);
    });
}

void BM_AppendScreenshot(benchmark::State& AState)
{
    const QImage shot = Screenshot();
    Append(AState, [&](TZKSupSessionStore& AStore) {
        AStore.AddBitmap(NewGUID(), std::make_unique<QImage>(shot));
        AStore.FlushBitmaps();  // encoded aside; timed until it is in the file
    });
}

// A screenshot equal to the one before it, stored as a copy of that one's PNG (an unchanged form
// in a recorded edit): both together, against BM_AppendScreenshot.
void BM_AppendScreenshotAndItsCopy(benchmark::State& AState)
{
    const QImage shot = Screenshot();
    Append(AState, [&](TZKSupSessionStore& AStore) {
        const TGUID before = NewGUID();
        AStore.AddBitmap(before, std::make_unique<QImage>(shot));
        AStore.AddBitmapCopy(NewGUID(), before, std::make_unique<QImage>(shot));
        AStore.FlushBitmaps();
    });
}

void BM_AppendStepAndScreenshot(benchmark::State& AState)
{
    const QImage shot = Screenshot();
    TZKSSessionScreenShot step(QStringLiteral("frmMain"), QStringLiteral("frmMain Screen Shot "), true);
    Append(AState, [&](TZKSupSessionStore& AStore) {
        step.SetIDGUID(NewGUID());
        AStore.AddStep(&step);
        AStore.AddBitmap(step.BitmapGuid(), std::make_unique<QImage>(shot));
        AStore.FlushBitmaps();
    });
}

// Steps appended to one store from its start to 20,000 entries, with a heartbeat every 100 steps:
// the directory moves now and then, and its cost is spread over the steps.
void BM_StepsFromAnEmptyStore(benchmark::State& AState)
{
    QTemporaryDir dir;
    TZKSSessionStepInspector step(QStringLiteral("Property changed"), false);
    step.SetCompPath(QStringLiteral("frmMain|Panel1|Edit1"));
    qint64 bytes = 0;
    int steps = 0;
    for (auto _ : AState) {
        TZKSupSessionStore store(dir.path() + QStringLiteral("/PLV.long.vamoinsp"), QStringLiteral("bench"));
        for (int i = 0; i < 20000; ++i) {
            step.SetIDGUID(NewGUID());
            store.AddStep(&step);
            if (i % 100 == 99)
                store.HeartBeat();
        }
        bytes += store.BytesWritten();
        steps += 20000;
        AState.PauseTiming();
        store.ResetZip(store.StorePath() + QStringLiteral(".dropped"));
        AState.ResumeTiming();
    }
    AState.counters["bytes_per_step"] = benchmark::Counter(static_cast<double>(bytes) / steps);
    AState.counters["us_per_step"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The store's PNG writer (argument 0) against Qt's (argument 1).
void BM_PngEncodeScreenshot(benchmark::State& AState)
{
    const QImage shot = Screenshot();
    qint64 bytes = 0;
    for (auto _ : AState) {
        QByteArray png;
        if (AState.range(0) == 0)
            png = ZKPng::Encode(shot);
        else {
            QBuffer b(&png);
            b.open(QIODevice::WriteOnly);
            shot.save(&b, "PNG");
        }
        bytes = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    AState.counters["png_KB"] = bytes / 1024.0;
}

BENCHMARK(BM_AppendStep)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AppendScreenshot)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendScreenshotAndItsCopy)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendStepAndScreenshot)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepsFromAnEmptyStore)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngEncodeScreenshot)->ArgName("qt_writer")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
