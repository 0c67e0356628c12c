// Object inspector: listing an object's properties and one edit of a value.

#include "platform/ui/stdctrls.h"
#include "platform/widgets/inspectorgrid.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

// A tree view with columns: a few hundred properties once its columns' sub-objects expand.
struct Subject {
    // Tree and OI are created with Owner as their owner and are not deleted anywhere else in this
    // file.
    TComponent Owner{nullptr};
    TTMSFNCTreeView* Tree;
    TTMSFNCObjectInspector* OI;
    explicit Subject(int AColumns)
    {
        Tree = new TTMSFNCTreeView(&Owner);
        // One column per benchmark argument, so the runs at 1, 4 and 16 scale the number of
        // properties listed.
        for (int i = 0; i < AColumns; ++i)
            Tree->Columns()->Add()->SetText(QStringLiteral("Column %1").arg(i));
        OI = new TTMSFNCObjectInspector(&Owner);
    }
};

void BM_ObjectInspectorList(benchmark::State& AState)
{
    Subject s(static_cast<int>(AState.range(0)));
    for (auto _ : AState) {
        // Each iteration lists the same tree again; the node count goes to DoNotOptimize so the
        // listing cannot be discarded.
        s.OI->SetObject(s.Tree);
        benchmark::DoNotOptimize(s.OI->Nodes()->Count());
    }
    AState.counters["nodes"] = s.OI->TotalNodeCount();
    // kIsRate with kInvert turns the total of nodes listed into time per node.
    AState.counters["per_node_us"] = benchmark::Counter(static_cast<double>(s.OI->TotalNodeCount()) * AState.iterations(),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ObjectInspectorList)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_ObjectInspectorEdit(benchmark::State& AState)
{
    Subject s(static_cast<int>(AState.range(0)));
    s.OI->SetObject(s.Tree);
    // The Hint node is found once; each edit writes a new number (1, 2, 3…), so every edit changes
    // the value.
    TTMSFNCTreeViewNode* hint = s.OI->FindPropertyNode(QStringLiteral("Hint"));
    int i = 0;
    for (auto _ : AState)
        s.OI->EditNodeValue(hint, QString::number(++i));
    AState.counters["nodes"] = s.OI->TotalNodeCount();
}
BENCHMARK(BM_ObjectInspectorEdit)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // The offscreen platform is set before QApplication is created, so the benchmark runs without
    // a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
