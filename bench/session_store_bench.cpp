// Cost of appending to a session store that already holds 100 or 10,000 entries: a step, a
// 1024x780 screenshot (PNG encoding included), and both together; and PNG encoding of one
// screenshot on its own. Each iteration starts from the same store: the file and the manifest
// are put back to their prepared state outside the timed region.

#include "inspector/session/sessionstore.h"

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
    // Something like a form: a gradient, panels, edits and lines of text.
    QImage img(1024, 780, QImage::Format_ARGB32_Premultiplied);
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

struct TPreparedStore {
    QTemporaryDir Dir;
    std::unique_ptr<TZKSupSessionStore> Store;
    QByteArray Image;
    int Steps = 0;
    int Bitmaps = 0;
};

// A store of AEntries entries (the session info, the rest steps), made through the store itself.
TPreparedStore& Prepared(int AEntries)
{
    static std::map<int, std::unique_ptr<TPreparedStore>> stores;
    auto& s = stores[AEntries];
    if (!s) {
        s = std::make_unique<TPreparedStore>();
        const QString path = s->Dir.path() + QStringLiteral("/PLV.bench.vamoinsp");
        s->Store = std::make_unique<TZKSupSessionStore>(path, QStringLiteral("bench"));
        TZKSSessionStepLog step(QStringLiteral("Property changed on frmMain|Panel1|Edit1"), false);
        for (int i = 1; i < AEntries; ++i) {
            step.SetIDGUID(NewGUID());
            s->Store->AddStep(&step);
        }
        s->Store->HeartBeat();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        s->Image = f.readAll();
        s->Steps = s->Store->Manifest()->StepInfos()->Count();
        s->Bitmaps = s->Store->Manifest()->Bitmaps()->Count();
    }
    return *s;
}

void Restore(TPreparedStore& AStore)
{
    QFile f(AStore.Store->StorePath());
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(AStore.Image);
    f.close();
    TZKSupSessionManifest* m = AStore.Store->Manifest();
    while (m->StepInfos()->Count() > AStore.Steps)
        m->StepInfos()->Delete(m->StepInfos()->Count() - 1);
    while (m->Bitmaps()->Count() > AStore.Bitmaps)
        m->Bitmaps()->Delete(m->Bitmaps()->Count() - 1);
}

void BM_AppendStep(benchmark::State& AState)
{
    TPreparedStore& s = Prepared(static_cast<int>(AState.range(0)));
    TZKSSessionStepInspector step(QStringLiteral("Property changed"), false);
    step.SetCompPath(QStringLiteral("frmMain|Panel1|Edit1"));
    step.SetPropertyName(QStringLiteral("Text"));
    for (auto _ : AState) {
        AState.PauseTiming();
        Restore(s);
        AState.ResumeTiming();
        s.Store->AddStep(&step);
    }
    AState.counters["archive_KB"] = s.Image.size() / 1024.0;
}

void BM_AppendScreenshot(benchmark::State& AState)
{
    TPreparedStore& s = Prepared(static_cast<int>(AState.range(0)));
    const QImage shot = Screenshot();
    for (auto _ : AState) {
        AState.PauseTiming();
        Restore(s);
        AState.ResumeTiming();
        s.Store->AddBitmap(NewGUID(), std::make_unique<QImage>(shot));
        s.Store->FlushBitmaps();  // encoded aside; timed until it is in the file
    }
}

void BM_AppendStepAndScreenshot(benchmark::State& AState)
{
    TPreparedStore& s = Prepared(static_cast<int>(AState.range(0)));
    const QImage shot = Screenshot();
    TZKSSessionScreenShot step(QStringLiteral("frmMain"), QStringLiteral("frmMain Screen Shot "), true);
    for (auto _ : AState) {
        AState.PauseTiming();
        Restore(s);
        AState.ResumeTiming();
        s.Store->AddStep(&step);
        s.Store->AddBitmap(step.BitmapGuid(), std::make_unique<QImage>(shot));
        s.Store->FlushBitmaps();
    }
}

void BM_PngEncodeScreenshot(benchmark::State& AState)
{
    const QImage shot = Screenshot();
    qint64 bytes = 0;
    for (auto _ : AState) {
        QByteArray png;
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        shot.save(&b, "PNG");
        bytes = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    AState.counters["png_KB"] = bytes / 1024.0;
}

BENCHMARK(BM_AppendStep)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AppendScreenshot)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendStepAndScreenshot)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngEncodeScreenshot)->Unit(benchmark::kMillisecond);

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
