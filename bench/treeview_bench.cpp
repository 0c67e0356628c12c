// Tree view with 10,000 nodes of HTML texts: loading, sorting and filtering, each including the
// view's own work (the model reset, restoring expanded rows, painting the visible rows).

#include "platform/widgets/fnctreeview.h"

#include <QApplication>
#include <QTreeView>

#include <benchmark/benchmark.h>

namespace {

constexpr int kRoots = 100;
constexpr int kChildren = 99;  // 1 + 100 + 9,900 = 10,001 nodes

// Rebuilds the whole tree between BeginUpdate and EndUpdate. Root r shows frm((r*37)%100), and
// because 37 and 100 share no factor, each of frm0 to frm99 appears exactly once, out of insertion
// order. Children use k = (c*53 + r) % 99; since 53 and 99 share no factor, each root shows every
// index from 0 to 98 once, in shuffled order. For example, r = 0 and c = 1 give k = 53.
void Load(TTMSFNCTreeView* ATree)
{
    ATree->BeginUpdate();
    ATree->ClearNodes();
    TTMSFNCTreeViewNode* app = ATree->AddNode();
    app->SetText(0, QStringLiteral("<B>Application</B>"));
    app->SetDBKey(QStringLiteral("0"));
    for (int r = 0; r < kRoots; ++r) {
        TTMSFNCTreeViewNode* root = ATree->AddNode(app);
        root->SetText(0, QStringLiteral("<FONT color=\"#000080\">frm%1</FONT>").arg((r * 37) % kRoots));
        root->SetText(1, QStringLiteral("frm%1").arg(r));
        root->SetDBKey(QString::number(1000 + r));
        for (int c = 0; c < kChildren; ++c) {
            TTMSFNCTreeViewNode* n = ATree->AddNode(root);
            const int k = (c * 53 + r) % kChildren;
            // Every third child (c % 3 == 0) gets the TPanel text, and the rest get the TButton
            // text.
            n->SetText(0, c % 3 == 0 ? QStringLiteral("<FONT color=\"#8B0000\">TPanel%1</FONT>").arg(k)
                                     : QStringLiteral("Component%1 <B>TButton</B>").arg(k));
            n->SetText(1, QStringLiteral("frm%1\\Component%2").arg(r).arg(k));
            // Roots take keys 1000 + r and children take 100000 + r*99 + c. The last child (r =
            // 99, c = 98) gets 109899, the key BM_TreeFindByKey10k searches for.
            n->SetDBKey(QString::number(100000 + r * kChildren + c));
        }
    }
    // The application node and its first root are expanded, so the view has expanded rows to
    // restore and visible rows to paint.
    app->SetExpanded(true);
    ATree->Nodes()->Items(0)->Child(0)->SetExpanded(true);
    ATree->EndUpdate();
}

// Owner holds the tree. The path column is hidden, and the widget is shown at 400x800 so that
// painting really happens.
struct TFixture {
    TComponent Owner{nullptr};
    TTMSFNCTreeView* Tree;
    TFixture()
    {
        Tree = new TTMSFNCTreeView(&Owner);
        Tree->Columns()->Add()->SetText(QStringLiteral("Components to Inspect"));
        Tree->Columns()->Add()->SetText(QStringLiteral("Component path"));
        Tree->Columns()->Items(1)->SetVisible(false);
        Tree->Widget()->resize(400, 800);
        Tree->Widget()->show();
    }
    // Pending events are handled and the viewport is then repainted synchronously, which keeps the
    // view's own work inside the timed region.
    void Settle() { QCoreApplication::processEvents(); Tree->View()->viewport()->repaint(); }
};

void BM_TreeLoad10k(benchmark::State& AState)
{
    TFixture f;
    for (auto _ : AState) {
        Load(f.Tree);
        f.Settle();
    }
    AState.counters["nodes"] = f.Tree->TotalNodeCount();
}
BENCHMARK(BM_TreeLoad10k)->Unit(benchmark::kMillisecond);

void BM_TreeSort10k(benchmark::State& AState)
{
    TFixture f;
    Load(f.Tree);
    bool descending = false;
    for (auto _ : AState) {
        // The direction alternates, so every iteration reverses the order instead of sorting rows
        // that are already sorted.
        f.Tree->Sort(0, true, false, descending);
        descending = !descending;
        f.Settle();
    }
}
BENCHMARK(BM_TreeSort10k)->Unit(benchmark::kMillisecond);

void BM_TreeFilter10k(benchmark::State& AState)
{
    TFixture f;
    Load(f.Tree);
    for (auto _ : AState) {
        f.Tree->SetColumnFilter(0, QStringLiteral("*panel4*"));
        f.Settle();
        // Removing the filter is untimed, so each iteration filters the full tree again.
        AState.PauseTiming();
        f.Tree->RemoveFilters();
        f.Settle();
        AState.ResumeTiming();
    }
}
BENCHMARK(BM_TreeFilter10k)->Unit(benchmark::kMillisecond);

void BM_TreeFilterValue10k(benchmark::State& AState)
{
    TFixture f;
    Load(f.Tree);
    for (auto _ : AState) {
        // A filter without wildcards, set against the same column.
        f.Tree->SetColumnFilter(0, QStringLiteral("frm42"));
        f.Settle();
        AState.PauseTiming();
        f.Tree->RemoveFilters();
        f.Settle();
        AState.ResumeTiming();
    }
}
BENCHMARK(BM_TreeFilterValue10k)->Unit(benchmark::kMillisecond);

void BM_TreeRemoveFilters10k(benchmark::State& AState)
{
    TFixture f;
    Load(f.Tree);
    for (auto _ : AState) {
        // The reverse of BM_TreeFilter10k: only the removal and the repaint that follows it are
        // timed.
        AState.PauseTiming();
        f.Tree->SetColumnFilter(0, QStringLiteral("*panel4*"));
        f.Settle();
        AState.ResumeTiming();
        f.Tree->RemoveFilters();
        f.Settle();
    }
}
BENCHMARK(BM_TreeRemoveFilters10k)->Unit(benchmark::kMillisecond);

void BM_TreeFindByKey10k(benchmark::State& AState)
{
    TFixture f;
    Load(f.Tree);
    for (auto _ : AState)
        benchmark::DoNotOptimize(f.Tree->FindNodeByDBKey(QStringLiteral("109899")));
}
BENCHMARK(BM_TreeFindByKey10k)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
