/*
 * Collects transform factories registered before the holder exists and, on the holder's first
 * request, builds them in rank order into it; later registrations go straight into the holder. One
 * mutex guards the list, counter and holder pointer.
 */
#include "inspector/repository/plugintypes.h"

#include <algorithm>
#include <mutex>
#include <vector>

REGISTER_CLASS(TZKVAMOPluginTransform, "FMX.ZKVAMO.PluginTypes");
REGISTER_CLASS(TZKVAMOPluginInspectTool, "FMX.ZKVAMO.PluginTypes");

namespace {

struct Pending {
    int Rank;
    int Seq;
    std::function<TZKSTransformBase*()> Factory;
};

struct Registrations {
    std::mutex Lock;
    std::vector<Pending> Items;
    int Seq = 0;
    TKestrinPlugins* Holder = nullptr;
};

// Made on first use and never freed, so it exists for static initializers in any module whatever
// their order.
Registrations& Regs()
{
    static Registrations* r = new Registrations;
    return *r;
}

// Released at process end with any transforms still in it.
struct HolderOwner {
    std::unique_ptr<TKestrinPlugins> Holder;
};

HolderOwner& Owner()
{
    static HolderOwner owner;
    return owner;
}

}  // namespace

void KestrinPluginRegistration::Add(int ARank, std::function<TZKSTransformBase*()> AFactory)
{
    Registrations& r = Regs();
    std::lock_guard<std::mutex> guard(r.Lock);
    if (r.Holder) {
        r.Holder->AddTransform(AFactory());
        return;
    }
    r.Items.push_back({ARank, r.Seq++, std::move(AFactory)});
}

IKestrinPlugins& KestrinPlugins()
{
    Registrations& r = Regs();
    std::lock_guard<std::mutex> guard(r.Lock);
    if (!r.Holder) {
        Owner().Holder = std::make_unique<TKestrinPlugins>();
        r.Holder = Owner().Holder.get();
        // Stable, so equal ranks keep registration order: ranks 2, 1, 2 registered as A, B, C
        // build B, A, C.
        std::stable_sort(r.Items.begin(), r.Items.end(),
                         [](const Pending& a, const Pending& b) { return a.Rank < b.Rank; });
        for (const Pending& p : r.Items)
            r.Holder->AddTransform(p.Factory());
        r.Items.clear();
    }
    return *r.Holder;
}
