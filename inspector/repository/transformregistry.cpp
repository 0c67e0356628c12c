/*
 * Keeps transforms per exact target class and answers, for a component class, the combined list
 * whose targets are that class or any of its ancestors. TZKVAMOTransformClasses moves the plugin
 * holder's transforms into its registry at construction, then caches each class's combined list
 * the first time it is asked for; AddTransform does not touch that cache, so classes already
 * cached keep their earlier list. ApplyTransforms runs the list on a reference, logging each
 * transform that throws a std::exception and going on.
 */
#include "inspector/repository/transformregistry.h"

#include "inspector/core/logger.h"

REGISTER_CLASS(TZKVAMOTransformRegistry, "FMX.ZKVAMO.Repository");
REGISTER_CLASS(TZKVAMOTransformClasses, "FMX.ZKVAMO.Repository");

// FOrder lists each class once, so each registered transform is freed once.
TZKVAMOTransformRegistry::~TZKVAMOTransformRegistry()
{
    for (TClass c : std::as_const(FOrder))
        for (TZKSTransformBase* t : FRegistry.value(c))
            t->Free();
    FRegistry.clear();
}

// FOrder records classes in first-registration order; FRegistry[c] makes the list for a new class.
void TZKVAMOTransformRegistry::AddTransform(TZKSTransformBase* ATransform, bool AAtFront)
{
    const TClass c = ATransform->TransformClass();
    if (!FRegistry.contains(c))
        FOrder.append(c);
    if (AAtFront)
        FRegistry[c].prepend(ATransform);
    else
        FRegistry[c].append(ATransform);
}

// Appends rather than replaces, so repeated calls along a class chain build one list; the list is
// made only when this class has entries, so a nullptr stays null when nothing matches.
bool TZKVAMOTransformRegistry::GetTransforms(TClass AClass, TZKVAMOClassTransforms*& AClassTransforms) const
{
    auto it = FRegistry.constFind(AClass);
    if (it == FRegistry.constEnd())
        return false;
    if (!AClassTransforms)
        AClassTransforms = new TZKVAMOClassTransforms;
    AClassTransforms->append(it.value());
    return true;
}

TZKVAMOTransformClasses::TZKVAMOTransformClasses(IKestrinPlugins* AHolder)
    : FRegistry(new TZKVAMOTransformRegistry)
{
    DiscoverTransforms(AHolder ? *AHolder : KestrinPlugins());
}

// Cached lists belong to the cache; the transforms in them belong to the registry and are freed
// with it.
TZKVAMOTransformClasses::~TZKVAMOTransformClasses()
{
    qDeleteAll(FCache);
    FCache.clear();
    FRegistry->Free();
}

void TZKVAMOTransformClasses::DiscoverTransforms(IKestrinPlugins& AHolder)
{
    try {
        GlobalLogger().Debug(QStringLiteral("Repo Registry transform count = ")
                             + QString::number(FRegistry->TransformCount()));
        LoadPlugins(AHolder);
        GlobalLogger().Debug(QStringLiteral("Repo Registry transform count = ")
                             + QString::number(FRegistry->TransformCount()));
    } catch (const std::exception&) {
        throw EZKVAMOTransformException(QStringLiteral("Failed to Discover Transforms"));
    }
}

void TZKVAMOTransformClasses::LoadPlugins(IKestrinPlugins& AHolder)
{
    TObjectList& list = AHolder.Transforms();
    GlobalLogger().Debug(QStringLiteral("Plugin Registry transform count = ") + QString::number(list.Count()));
    // Example: holder order A, B, C for one class: C is put in front first, then B, then A,
    // leaving A, B, C. Extract also removes each one from the holder.
    for (int i = list.Count() - 1; i >= 0; --i) {
        auto* t = qobject_cast<TZKSTransformBase*>(list.Extract(i));
        // Taken from the back, so each goes in front: a class keeps its registration order.
        if (t)
            FRegistry->AddTransform(t, true);
        GlobalLogger().Debug(QStringLiteral("Plugin transform count = ") + QString::number(list.Count()));
        GlobalLogger().Debug(QStringLiteral("Registry transform count = ")
                             + QString::number(FRegistry->TransformCount()));
    }
}

bool TZKVAMOTransformClasses::GetTransforms(const TObject* AObject, const TZKVAMOClassTransforms*& AClassTransforms)
{
    return GetTransforms(AObject ? AObject->metaObject() : nullptr, AClassTransforms);
}

// A null class answers true with nullptr; a cached class answers from the cache, which may hold
// nullptr.
bool TZKVAMOTransformClasses::GetTransforms(TClass AClass, const TZKVAMOClassTransforms*& AClassTransforms)
{
    AClassTransforms = nullptr;
    if (!AClass)
        return true;
    const TClass cls = AClass;
    auto it = FCache.constFind(cls);
    if (it != FCache.constEnd()) {
        AClassTransforms = it.value();
        return true;
    }
    // From TObject down to the object's own class.
    QList<TClass> chain = ClassAncestry(cls);
    // Reversed so the most general class's transforms come first: for C deriving from B deriving
    // from TObject, those of TObject, then B, then C.
    std::reverse(chain.begin(), chain.end());
    TZKVAMOClassTransforms* found = nullptr;
    for (TClass c : std::as_const(chain))
        FRegistry->GetTransforms(c, found);
    // A class with no transforms caches nullptr too, so the ancestry walk happens once per class.
    FCache.insert(cls, found);
    AClassTransforms = found;
    return true;
}

void TZKVAMOTransformClasses::ApplyTransforms(TZKSupportRepoCompRef* AItem, TZKSRepoRoot* ARoot)
{
    const TZKVAMOClassTransforms* list = nullptr;
    // Stale references are skipped; the class is the one stored at construction, for a mirror the
    // mirrored object's class.
    if (AItem->AppComponent())
        GetTransforms(AItem->AppCompClass(), list);
    if (!list)
        return;
    for (TZKSTransformBase* t : *list) {
        try {
            t->Transform(AItem, ARoot);
        } catch (const std::exception&) {
            GlobalLogger().Debug(QStringLiteral("Transform for ") + t->TransClassName() + QStringLiteral("Failed"));
        }
    }
}
