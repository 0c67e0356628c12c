// Building the roots of a synthetic host with the transform lookup: cost per component must
// stay flat from 1,000 to 100,000 components.
#include "inspector/core/logger.h"
#include "inspector/repository/supportprovider.h"
#include "inspector/repository/transformregistry.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <functional>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Base of the twenty host classes: the owner goes to TComponent, while the parent is kept apart in
// a QPointer, so HasParent and GetParentComponent follow the parent object and report none once it
// is destroyed.
class TBenchBase : public TComponent {
    Q_OBJECT
public:
    TBenchBase(TComponent* AOwner, TComponent* AParent) : TComponent(AOwner), FParent(AParent) {}
    bool HasParent() const override { return !FParent.isNull(); }
    TComponent* GetParentComponent() const override { return FParent.data(); }

private:
    QPointer<TComponent> FParent;
};

// TBench00 to TBench19 behave the same and differ only in class, so the host holds twenty distinct
// meta-objects for the transform lookup to tell apart.
class TBench00 : public TBenchBase {
    Q_OBJECT
public:
    using TBenchBase::TBenchBase;
};
class TBench01 : public TBenchBase {
    Q_OBJECT
public:
    using TBenchBase::TBenchBase;
};
class TBench02 : public TBenchBase {
    Q_OBJECT
public:
    using TBenchBase::TBenchBase;
};
class TBench03 : public TBenchBase {
    Q_OBJECT
public:
    using TBenchBase::TBenchBase;
};
class TBench04 : public TBenchBase {
    Q_OBJECT
public:
    using TBenchBase::TBenchBase;
};
class TBench05 : public TBenchBase {
    Q_OBJECT
public:
    using TBenchBase::TBenchBase;
};
class TBench06 : public TBenchBase {
    Q_OBJECT
public:
    using TBenchBase::TBenchBase;
};
class TBench07 : public TBenchBase {
    Q_OBJECT
public:
    using TBenchBase::TBenchBase;
};
class TBench08 : public TBenchBase {
    Q_OBJECT
public:
    using TBenchBase::TBenchBase;
};
class TBench09 : public TBenchBase {
    Q_OBJECT
public:
    using TBenchBase::TBenchBase;
};
class TBench10 : public TBenchBase {
    Q_OBJECT
public:
    using TBenchBase::TBenchBase;
};
class TBench11 : public TBenchBase {
    Q_OBJECT
public:
    using TBenchBase::TBenchBase;
};
class TBench12 : public TBenchBase {
    Q_OBJECT
public:
    using TBenchBase::TBenchBase;
};
class TBench13 : public TBenchBase {
    Q_OBJECT
public:
    using TBenchBase::TBenchBase;
};
class TBench14 : public TBenchBase {
    Q_OBJECT
public:
    using TBenchBase::TBenchBase;
};
class TBench15 : public TBenchBase {
    Q_OBJECT
public:
    using TBenchBase::TBenchBase;
};
class TBench16 : public TBenchBase {
    Q_OBJECT
public:
    using TBenchBase::TBenchBase;
};
class TBench17 : public TBenchBase {
    Q_OBJECT
public:
    using TBenchBase::TBenchBase;
};
class TBench18 : public TBenchBase {
    Q_OBJECT
public:
    using TBenchBase::TBenchBase;
};
class TBench19 : public TBenchBase {
    Q_OBJECT
public:
    using TBenchBase::TBenchBase;
};

class TBenchTool : public TZKVAMOPluginInspectTool {
    Q_OBJECT
public:
    using TZKVAMOPluginInspectTool::TZKVAMOPluginInspectTool;
    // The tool has no UI; it only needs to exist so that each applied transform adds one object to
    // the component it ran on.
    TZKVAMOPluginToolInstance* InitToolUI(TZKVAMOInspectorCVInfo*) override { return nullptr; }
};

class TBenchTransform : public TZKVAMOPluginTransform {
    Q_OBJECT
public:
    using TZKVAMOPluginTransform::TZKVAMOPluginTransform;

protected:
    // Every application appends one new tool to the reference's component, so the timed build pays
    // for one allocation per applied transform.
    void DoTransform() override { FRepoComponent->ToolAdd(new TBenchTool(FRepoComponent)); }
};

// A root over any component: lists everything owned (depth-first) and builds the tree.
class TBenchRoot : public TZKSRepoRoot {
    Q_OBJECT
public:
    // InitRoot runs in the constructor, so constructing a TBenchRoot is the whole build that the
    // benchmark times.
    explicit TBenchRoot(TComponent* AComponent) : TZKSRepoRoot(AComponent) { InitRoot(); }
    QString GetDisplayName() const override { return QStringLiteral("host"); }

protected:
    void TreeComps() override
    {
        // FHashes receives a reference for every component the host owns; the tree is built from
        // them afterwards.
        ListOwnedComponents(AppComponent(), FHashes);
        TreeChildObjects(1);
    }
};

using Factory = std::function<TBenchBase*(TComponent*, TComponent*)>;
// MakeHost picks the class by index modulo 20, so consecutive components cycle through all twenty
// classes.
const Factory kFactories[] = {[](TComponent* o, TComponent* p) -> TBenchBase* { return new TBench00(o, p); }, [](TComponent* o, TComponent* p) -> TBenchBase* { return new TBench01(o, p); }, [](TComponent* o, TComponent* p) -> TBenchBase* { return new TBench02(o, p); }, [](TComponent* o, TComponent* p) -> TBenchBase* { return new TBench03(o, p); }, [](TComponent* o, TComponent* p) -> TBenchBase* { return new TBench04(o, p); }, [](TComponent* o, TComponent* p) -> TBenchBase* { return new TBench05(o, p); }, [](TComponent* o, TComponent* p) -> TBenchBase* { return new TBench06(o, p); }, [](TComponent* o, TComponent* p) -> TBenchBase* { return new TBench07(o, p); }, [](TComponent* o, TComponent* p) -> TBenchBase* { return new TBench08(o, p); }, [](TComponent* o, TComponent* p) -> TBenchBase* { return new TBench09(o, p); }, [](TComponent* o, TComponent* p) -> TBenchBase* { return new TBench10(o, p); }, [](TComponent* o, TComponent* p) -> TBenchBase* { return new TBench11(o, p); }, [](TComponent* o, TComponent* p) -> TBenchBase* { return new TBench12(o, p); }, [](TComponent* o, TComponent* p) -> TBenchBase* { return new TBench13(o, p); }, [](TComponent* o, TComponent* p) -> TBenchBase* { return new TBench14(o, p); }, [](TComponent* o, TComponent* p) -> TBenchBase* { return new TBench15(o, p); }, [](TComponent* o, TComponent* p) -> TBenchBase* { return new TBench16(o, p); }, [](TComponent* o, TComponent* p) -> TBenchBase* { return new TBench17(o, p); }, [](TComponent* o, TComponent* p) -> TBenchBase* { return new TBench18(o, p); }, [](TComponent* o, TComponent* p) -> TBenchBase* { return new TBench19(o, p); }};

// N components of twenty classes, owned by the host; every fifth one is a container that the
// next four sit in, containers sit in one of eight top panels.
TComponent* MakeHost(int ACount)
{
    auto* host = new TComponent(nullptr);
    host->SetName("host");
    QList<TComponent*> panels;
    // Up to eight panels with no parent; with ACount of 3 only three are made and the second loop
    // never runs, and with 0 neither loop runs, so the modulo below never divides by zero.
    for (int i = 0; i < 8 && i < ACount; ++i)
        panels.append(kFactories[i % 20](host, nullptr));
    TComponent* container = nullptr;
    for (int i = panels.size(); i < ACount; ++i) {
        // Trace for ACount 20: 8 and 9 find no container yet and go to panels 0 and 1; 10 goes to
        // panel 2 and becomes the container for 11 to 14; 15 goes to panel 7 and holds 16 to 19.
        TComponent* parent = (i % 5 == 0 || !container) ? panels.at(i % panels.size()) : container;
        TBenchBase* c = kFactories[i % 20](host, parent);
        if (i % 5 == 0)
            container = c;
    }
    return host;
}

// Bytes of heap in use (0 where the C library does not say).
size_t HeapInUse()
{
#ifdef __GLIBC__
    // mallinfo2's uordblks is glibc's count of bytes in allocated blocks, so differences between
    // two calls give the heap a build still holds.
    return mallinfo2().uordblks;
#else
    return 0;
#endif
}

// Drained after every Free and before the heap baseline is taken, so log lines queued by one build
// are neither counted in the next nor left to grow across iterations.
void DrainLog()
{
    GlobalLoggerImpl()->Deliver();
    GlobalLogger().LogQueue();
}

// The measured work: one root, then every reference through the transform lookup.
[[gnu::noinline]] TBenchRoot* BuildWithTransforms(TComponent* AHost, TZKVAMOTransformClasses& ALookup)
{
    auto* root = new TBenchRoot(AHost);
    // The reference list is taken once, before the loop, and each reference goes through the
    // lookup exactly once.
    const QList<TZKSupportRepoCompRef*> refs = root->Hashes().Values();
    for (qsizetype i = 0; i < refs.size(); ++i) {
        // References eight ahead are prefetched so their memory is warm by the time the lookup
        // reaches them; the bound check skips this for the last eight.
        if (i + 8 < refs.size())
            refs.at(i + 8)->Prefetch();
        ALookup.ApplyTransforms(refs.at(i), root);
    }
    return root;
}

void BM_BuildRootWithTransforms(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    TComponent* host = MakeHost(n);
    TKestrinPlugins holder;
    // Three transforms are registered: one for the TObject meta-object and one each for TBench07
    // and TBench13.
    holder.AddTransform(new TBenchTransform(&TObject::staticMetaObject));
    holder.AddTransform(new TBenchTransform(&TBench07::staticMetaObject));
    holder.AddTransform(new TBenchTransform(&TBench13::staticMetaObject));
    TZKVAMOTransformClasses lookup(&holder);
    // One untimed build first: the steady state, not the first touch of fresh memory, is measured.
    BuildWithTransforms(host, lookup)->Free();
    DrainLog();
    double bytes = 0;
    size_t before = HeapInUse();
    for (auto _ : state) {
        TBenchRoot* root = BuildWithTransforms(host, lookup);
        // Measuring the heap, freeing the root and draining the log all happen with timing paused,
        // so only BuildWithTransforms is timed.
        state.PauseTiming();
        bytes += static_cast<double>(HeapInUse() - before);
        root->Free();
        DrainLog();
        // The baseline is reset after each free, so each iteration's heap figure counts only its
        // own root.
        before = HeapInUse();
        state.ResumeTiming();
    }
    // Each iteration processes n components, so the items rate is iterations times n.
    state.SetItemsProcessed(state.iterations() * n);
    // Iterations times n over the elapsed time, inverted, gives the time per component, which
    // should stay flat across the three sizes.
    state.counters["ns_per_component"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // Heap held by one root and its tools and pending log lines, per component.
    state.counters["heap_per_component"] = benchmark::Counter(bytes / static_cast<double>(state.iterations()) / n);
    // The host is freed only at the end, because every iteration builds a new root over the same
    // host.
    host->Free();
}
// Real time is used, so the rate counters divide by wall-clock time rather than CPU time.
BENCHMARK(BM_BuildRootWithTransforms)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // Setting the offscreen platform lets QApplication start without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "repository_bench.moc"
