#pragma once
// Bases every inspector derives from, and the process-wide holder that inspector modules
// register their transforms into before the first repository exists.

#include "inspector/repository/supporttypes.h"

#include <functional>
#include <memory>

class TZKVAMOInspectorCVInfo;
class TZKVAMOPluginToolInstance;

class TZKVAMOPluginTransform : public TZKSTransformBase {
    Q_OBJECT
public:
    using TZKSTransformBase::TZKSTransformBase;
};

class TZKVAMOPluginInspectTool : public TZKSInspectToolBase {
    Q_OBJECT
public:
    using TZKSInspectToolBase::TZKSInspectToolBase;
    // Creates the tool instance (the view) for the tool page the information describes.
    virtual TZKVAMOPluginToolInstance* InitToolUI(TZKVAMOInspectorCVInfo* AInspectorCVInfo) = 0;
};

// The plugin holder: an owning list of transforms.
class IKestrinPlugins {
public:
    virtual ~IKestrinPlugins() = default;
    virtual void AddTransform(TZKSTransformBase* ATransform) = 0;
    // The list itself; callers may take transforms out of it.
    virtual TObjectList& Transforms() = 0;
};

class TKestrinPlugins : public IKestrinPlugins {
public:
    TKestrinPlugins() : FTransforms(true, &TZKSTransformBase::staticMetaObject) {}
    void AddTransform(TZKSTransformBase* ATransform) override { FTransforms.Add(ATransform); }
    TObjectList& Transforms() override { return FTransforms; }

private:
    TObjectList FTransforms;
};

// The process-wide holder. Transforms registered with KESTRIN_REGISTER_TRANSFORM enter it, in
// the order of their rank, when it is first asked for (after every module has loaded).
IKestrinPlugins& KestrinPlugins();

namespace KestrinPluginRegistration {
// Rank fixes the order: application 1, object 2 (bound to TObject, and to QObject),
// connection 3, FD data set 4, data set 5, FNC control 6.
void Add(int ARank, std::function<TZKSTransformBase*()> AFactory);
}

#define KESTRIN_REGISTER_TRANSFORM(Rank, Class)                                              \
    static const bool KESTRIN_CAT(kTransformRegistered_, __COUNTER__) =                      \
        (KestrinPluginRegistration::Add(Rank, [] { return static_cast<TZKSTransformBase*>(new Class()); }), true)
