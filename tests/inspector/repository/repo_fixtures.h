#pragma once
// A tiny host for the repository items: components with a settable visual parent, and a root
// that lists what its component owns (the concrete form and data-module roots have their own
// tests on the real platform classes).

#include "inspector/repository/supporttypes.h"
#include "inspector/repository/transformregistry.h"

class TFxControl : public TComponent {
    Q_OBJECT
public:
    explicit TFxControl(TComponent* AOwner, TComponent* AParent = nullptr) : TComponent(AOwner), FParent(AParent) {}
    bool HasParent() const override { return !FParent.isNull(); }
    TComponent* GetParentComponent() const override { return FParent.data(); }
    void SetParentComponent(TComponent* A) { FParent = A; }

private:
    QPointer<TComponent> FParent;
};

class TFxButton : public TFxControl {
    Q_OBJECT
public:
    using TFxControl::TFxControl;
};

class TFxContainer : public TComponent {
    Q_OBJECT
public:
    using TComponent::TComponent;
};

class TFxRoot : public TZKSRepoRoot {
    Q_OBJECT
public:
    TFxRoot(TComponent* AComponent, int AStartLevel) : TZKSRepoRoot(AComponent), FStartLevel(AStartLevel) { InitRoot(); }
    QString GetDisplayName() const override { return AppComponent() ? AppComponent()->Name() : QString(); }

protected:
    void TreeComps() override
    {
        ListAll(AppComponent());
        TreeChildObjects(FStartLevel);
    }

private:
    void ListAll(TComponent* C)
    {
        for (TComponent* c : C->ComponentList()) {
            auto* item = new TZKSupportRepoItem(c);
            FHashes.Add(item->AppCompHash(), item);
            ListAll(c);
        }
    }
    int FStartLevel;
};

// A transform that records what it saw, and one that always fails.
class TFxTool : public TZKVAMOPluginInspectTool {
    Q_OBJECT
public:
    using TZKVAMOPluginInspectTool::TZKVAMOPluginInspectTool;
    TZKVAMOPluginToolInstance* InitToolUI(TZKVAMOInspectorCVInfo*) override { return nullptr; }
};

class TFxTransform : public TZKVAMOPluginTransform {
    Q_OBJECT
public:
    TFxTransform(TClass AClass, QStringList* ASeen, const QString& ATag = QString())
        : TZKVAMOPluginTransform(AClass), FSeen(ASeen), FTag(ATag) {}
    bool Fail = false;

protected:
    void DoTransform() override
    {
        if (Fail)
            throw Exception("boom");
        if (FSeen)
            FSeen->append(FTag.isEmpty() ? TransClassName() : FTag);
        FRepoComponent->ToolAdd(new TFxTool(FRepoComponent));
    }

private:
    QStringList* FSeen;
    QString FTag;
};
