// Caller's cost of a debug line while another thread drains, and a one-million-line burst.
#include "inspector/core/logger.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Plays the user-interface thread: delivers every few milliseconds to a counting receiver.
class Drainer {
public:
    explicit Drainer(TZKLogger& ALog, int AEveryMs) : FLog(ALog)
    {
        FLog.SetLogReceiver([this](TZKLogList AList) { FReceived += static_cast<qint64>(AList.size()); });
        FThread = std::thread([this, AEveryMs] {
            while (!FStop.load()) {
                FLog.Deliver();
                std::this_thread::sleep_for(std::chrono::milliseconds(AEveryMs));
            }
            FLog.Deliver();
        });
    }
    ~Drainer() { Stop(); }
    void Stop()
    {
        if (FThread.joinable()) {
            FStop = true;
            FThread.join();
        }
    }
    qint64 Received() const { return FReceived; }

private:
    TZKLogger& FLog;
    std::atomic<bool> FStop{false};
    qint64 FReceived = 0;
    std::thread FThread;
};

TZKLogger* gLog = nullptr;
Drainer* gDrainer = nullptr;

// The caller's cost of a line; the drainer delivers every AEveryMs (state.range(0)): 1 ms, and
// 1000 ms as the real delivery timer does (lines pile up in the intake between two ticks, up to
// its hard limit, beyond which they are dropped and counted).
void BM_Debug(benchmark::State& state)
{
    if (state.thread_index() == 0) {
        gLog = new TZKLogger(false);
        gDrainer = new Drainer(*gLog, static_cast<int>(state.range(0)));
    }
    const QString line = QStringLiteral("RepoRoot::TreeChildObjects: starting the hash list");
    for (auto _ : state)
        gLog->Debug(line);
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        // Other threads may still be logging; the benchmark library joins them before teardown
        // of the next run, so only the first thread cleans up after the barrier below.
    }
}

void BM_Debug_Teardown(const benchmark::State&)
{
    gDrainer->Stop();
    const qint64 produced = gLog->Intake().PushedCount() + gLog->Intake().DroppedCount();
    // Every line pushed reaches the receiver (plus one notice per delivery that had drops).
    if (gDrainer->Received() < gLog->Intake().PushedCount())
        std::fprintf(stderr, "lines lost: produced %lld received %lld dropped %lld\n", (long long)produced,
                     (long long)gDrainer->Received(), (long long)gLog->Intake().DroppedCount());
    std::fprintf(stderr, "produced %lld, dropped at the intake's limit %lld\n", (long long)produced,
                 (long long)gLog->Intake().DroppedCount());
    delete gDrainer;
    delete gLog;
    gDrainer = nullptr;
    gLog = nullptr;
}

BENCHMARK(BM_Debug)->Arg(1)->Arg(1000)->Threads(1)->Threads(2)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true)
    ->Teardown(BM_Debug_Teardown);

// One million lines from two threads while the drainer runs once a second, as the real timer does.
void BM_MillionLineBurst(benchmark::State& state)
{
    for (auto _ : state) {
        TZKLogger log(false);
        Drainer drainer(log, 1000);
        auto produce = [&log] {
            for (int i = 0; i < 500000; ++i)
                log.Debug(QStringLiteral("burst line"));
        };
        std::thread a(produce);
        std::thread b(produce);
        a.join();
        b.join();
        drainer.Stop();
        state.counters["lost"] = static_cast<double>(1000000 - drainer.Received());
        state.counters["dropped"] = static_cast<double>(log.Intake().DroppedCount());
        state.counters["final_capacity"] = log.Intake().Capacity();
    }
}
BENCHMARK(BM_MillionLineBurst)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
