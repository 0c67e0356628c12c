#pragma once
// The registry of transforms by exact target class, and the lookup that walks a class's
// ancestry from TObject down with a per-class cache.

#include "inspector/repository/plugintypes.h"

#include <QHash>

DECLARE_EXCEPTION(EZKVAMOTransformException, EZKVAMOBaseException)

// The transforms that apply to one class, most general target class first; not owning.
using TZKVAMOClassTransforms = QList<TZKSTransformBase*>;

class TZKVAMOTransformRegistry : public TObject {
    Q_OBJECT
public:
    ~TZKVAMOTransformRegistry() override;
    // Takes ownership; AAtFront puts it before the transforms already there for its class.
    void AddTransform(TZKSTransformBase* ATransform, bool AAtFront = false);
    // Appends the transforms registered for exactly AClass (creating the list when absent).
    bool GetTransforms(TClass AClass, TZKVAMOClassTransforms*& AClassTransforms) const;
    // Number of target classes with registrations.
    int TransformCount() const { return FRegistry.size(); }

private:
    QHash<TClass, QList<TZKSTransformBase*>> FRegistry;
    QList<TClass> FOrder;
};

class TZKVAMOTransformClasses : public TObject {
    Q_OBJECT
public:
    // Takes every transform out of the holder (the process-wide one by default).
    explicit TZKVAMOTransformClasses(IKestrinPlugins* AHolder = nullptr);
    ~TZKVAMOTransformClasses() override;

    // Always true; AClassTransforms is nullptr when no transform applies. The list belongs to the
    // cache.
    bool GetTransforms(const TObject* AObject, const TZKVAMOClassTransforms*& AClassTransforms);
    bool GetTransforms(TClass AClass, const TZKVAMOClassTransforms*& AClassTransforms);
    // Runs every transform that applies to the item's component class, in the lookup's order; a
    // transform that fails is logged ("Transform for " + its class + "Failed") and the rest run.
    void ApplyTransforms(TZKSupportRepoCompRef* AItem, TZKSRepoRoot* ARoot);
    void AddTransform(TZKSTransformBase* ATransform) { FRegistry->AddTransform(ATransform); }
    TZKVAMOTransformRegistry* Registry() const { return FRegistry; }
    int CacheSize() const { return FCache.size(); }

private:
    void DiscoverTransforms(IKestrinPlugins& AHolder);
    void LoadPlugins(IKestrinPlugins& AHolder);

    QHash<TClass, TZKVAMOClassTransforms*> FCache;
    TZKVAMOTransformRegistry* FRegistry;
};
