// Attaching to Debian's Qt Designer as a user would, whole process: Designer started alone and
// through kestrin-attach, each run ended by closing its windows a second after it settled. The
// driver library preloaded beside it (tests/attach) reports from inside the process when its
// window showed, when the inspector's tree was filled, the longest wait of its event loop until
// a second later, and how long Ctrl+Shift+K took to show the inspector.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

#if defined(KESTRIN_BENCH_DESIGNER) && defined(KESTRIN_BENCH_DRIVER) && defined(KESTRIN_BENCH_ATTACH)

// One run: wall time in ms and the driver's figures (name to value); empty figures on failure.
QHash<QString, double> RunDesigner(bool AAttached, double& AWallMs)
{
    QTemporaryDir tmp;
    const QString out = tmp.filePath(QStringLiteral("tree.txt"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    env.insert(QStringLiteral("HOME"), tmp.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KESTRIN_BENCH_DRIVER));
    env.insert(QStringLiteral("KESTRIN_TEST_DRIVER_OUT"), out);
    env.insert(QStringLiteral("KESTRIN_TEST_DRIVER_FIGURES"), QStringLiteral("1"));
    env.remove(QStringLiteral("KESTRIN_OPEN"));
    if (!AAttached)
        env.insert(QStringLiteral("KESTRIN_TEST_DRIVER_ALONE"), QStringLiteral("1"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer wall;
    wall.start();
    if (AAttached)
        process.start(QStringLiteral(KESTRIN_BENCH_ATTACH), {QStringLiteral(KESTRIN_BENCH_DESIGNER)});
    else
        process.start(QStringLiteral(KESTRIN_BENCH_DESIGNER), {});
    process.waitForFinished(120000);
    AWallMs = wall.nsecsElapsed() / 1e6;
    QHash<QString, double> figures;
    QFile file(out + QStringLiteral(".figures"));
    if (process.exitCode() != 0 || !file.open(QIODevice::ReadOnly))
        return figures;
    for (const QByteArray& line : file.readAll().split('\n')) {
        bool ok = false;
        const double v = line.split('\t').value(1).toDouble(&ok);
        if (ok)
            figures.insert(QString::fromLatin1(line.split('\t').value(0)), v);
    }
    return figures;
}

void BM_Designer(benchmark::State& state)
{
    const bool attached = state.range(0) != 0;
    QHash<QString, double> sums;
    int runs = 0;
    for (auto _ : state) {
        double wallMs = 0;
        const QHash<QString, double> figures = RunDesigner(attached, wallMs);
        state.SetIterationTime(wallMs / 1000);
        if (figures.isEmpty()) {
            state.SkipWithError("Designer did not end normally with its figures");
            return;
        }
        for (auto it = figures.cbegin(); it != figures.cend(); ++it)
            sums[it.key()] = sums.value(it.key()) + it.value();
        ++runs;
    }
    for (auto it = sums.cbegin(); it != sums.cend(); ++it)
        state.counters[it.key().toStdString()] = it.value() / qMax(1, runs);
}
BENCHMARK(BM_Designer)->ArgName("attached")->Arg(0)->Arg(1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

#endif

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
#if !(defined(KESTRIN_BENCH_DESIGNER) && defined(KESTRIN_BENCH_DRIVER) && defined(KESTRIN_BENCH_ATTACH))
    std::fprintf(stderr, "attach_bench: Qt Designer or the attach launcher is not built here: nothing to measure\n");
    return 0;
#endif
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
