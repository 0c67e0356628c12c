#pragma once
// Repository items: the model of the live application as a forest of roots (one per form or
// data module), component references with their hash code, path, level and tools, and labels.
// Also the transform and inspect-tool bases and the exceptions of the repository.

#include "platform/rtl/classes.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QPointer>

class TZKSRepoLabel;
class TZKSupportRepoCompRef;
class TZKSInspectToolBase;
class TZKSRepoRoot;

DECLARE_EXCEPTION(EZKVAMOBaseException, Exception)
DECLARE_EXCEPTION(ETransformException, Exception)
DECLARE_EXCEPTION(ETransformIndividualFailed, ETransformException)

// The path name of a component: its Name, or "}" + class name + "{" when the name is blank.
QString CompPathName(const TComponent* AComponent);

// Common base: labels (owned) and child items (not owned), two texts.
class TZKSRepoBase : public TObject {
    Q_OBJECT
public:
    TZKSRepoBase();
    ~TZKSRepoBase() override;

    virtual QString GetText1() const { return FText1; }
    virtual QString GetText2() const { return FText2 + QStringLiteral("RepoText2"); }
    QString Text1() const { return GetText1(); }
    QString Text2() const { return GetText2(); }

    QList<TZKSRepoLabel*> Labels() const { return FLabels; }
    QList<TZKSupportRepoCompRef*> Items() const { return FItems; }
    int ItemCount() const { return FItems.size(); }
    QList<TZKSupportRepoCompRef*>& ItemList() { return FItems; }

    void AddChild(TZKSupportRepoCompRef* ASupportBase);
    // The label with exactly this text, made (and logged) when there is none.
    TZKSRepoLabel* AddLabel(const QString& ALabel);

protected:
    QList<TZKSRepoLabel*> FLabels;
    QList<TZKSupportRepoCompRef*> FItems;
    QString FText1;
    QString FText2;
};

class TZKSRepoLabel : public TZKSRepoBase {
    Q_OBJECT
public:
    explicit TZKSRepoLabel(const QString& ALabel);
};

// A reference to one live component. It never owns the component and never reaches it once
// it has been destroyed: a stale reference answers as having no component (hash -1).
class TZKSupportRepoCompRef : public TZKSRepoBase {
    Q_OBJECT
public:
    explicit TZKSupportRepoCompRef(TComponent* AComponent);
    ~TZKSupportRepoCompRef() override;

    QString GetText1() const override;
    QString GetText2() const override;

    // The component, or nullptr once it is destroyed or being destroyed.
    TComponent* AppComponent() const;
    QList<TZKSInspectToolBase*>& Tools() { return FToolInfos; }
    const QList<TZKSInspectToolBase*>& Tools() const { return FToolInfos; }

    int AppCompHash() const;
    // The component's class, kept from when the reference was made (a component's class does
    // not change); nullptr for a reference made without a component.
    TClass AppCompClass() const { return FAppCompClass; }
    int AppCompParentHash() const;
    // AppCompParentHash as it was when the reference was made (a root's tree is built from the
    // references it has just made, in one go, without reading every component again).
    int BuiltParentHash() const { return FBuiltParentHash; }
    QString AppCompClassName() const;
    QString AppCompDisplayName() const;
    QString AppCompDisplayPath() const;
    QString AppCompRestorePath() const;
    // Raises "Parent Not accessible" when the parent cannot be reached.
    QString AppCompParentName() const;
    QString AppCompPath() const { return FAppCompPath; }
    int AppCompLevel() const { return FCompLevel; }
    bool ParentAccessible() const;

    void AddTreeParent(const QString& AParentPath);
    // The reference owns the tool from now on; returns its index.
    int ToolAdd(TZKSInspectToolBase* ATool);

    // Asks the processor to bring in what the tree and transform passes read and write, ahead of
    // a visit (these passes run over many references made a while ago).
    void Prefetch() const
    {
        __builtin_prefetch(&FAppComponent);
        __builtin_prefetch(&FToolInfos);
    }

protected:
    // What every pass over the references reads, side by side.
    TWeakRef<TComponent> FAppComponent;
    TClass FAppCompClass = nullptr;
    int FCompLevel = -1;
    int FBuiltParentHash = -1;
    QList<TZKSInspectToolBase*> FToolInfos;
    // The class name is kept so that a stale reference can still say what it was.
    QString FClassName;
    QString FAppCompPath;

private:
    void BuildPathAndLevel();
};

class TZKSupportRepoItem : public TZKSupportRepoCompRef {
    Q_OBJECT
public:
    using TZKSupportRepoCompRef::TZKSupportRepoCompRef;
};

class TZKSAppReference : public TZKSupportRepoCompRef {
    Q_OBJECT
public:
    using TZKSupportRepoCompRef::TZKSupportRepoCompRef;
    QString AppName() const { return FAppName; }
    void SetAppName(const QString& A) { FAppName = A; }
    QString AppAlias() const { return FAppAlias; }
    void SetAppAlias(const QString& A) { FAppAlias = A; }

private:
    QString FAppName;
    QString FAppAlias;
};

// The reference dictionary of a root: hash code to reference, owning, enumerated in insertion
// order (stable, so children and tree nodes keep the ownership order).
class TZKSRepoHashes {
public:
    ~TZKSRepoHashes() { Clear(); }
    bool ContainsKey(int AHash) const { return FIndex.contains(Key(AHash)); }
    // Raises EListError on a duplicate key.
    void Add(int AHash, TZKSupportRepoCompRef* AItem);
    TZKSupportRepoCompRef* Value(int AHash) const { return FIndex.value(Key(AHash), nullptr); }
    int Count() const { return FValues.size(); }
    void Reserve(int ACount)
    {
        FValues.reserve(ACount);
        FIndex.reserve(ACount);
    }
    // In insertion order (a shared copy, no allocation).
    QList<TZKSupportRepoCompRef*> Values() const { return FValues; }
    void Clear();

private:
    QList<TZKSupportRepoCompRef*> FValues;
    // Keyed by creation order, so that the components of one form, made together, share buckets.
    struct TKey {
        quint32 Ordinal;
        bool operator==(const TKey& AOther) const { return Ordinal == AOther.Ordinal; }
        friend size_t qHash(const TKey& AKey, size_t) { return AKey.Ordinal; }
    };
    static TKey Key(int AHash) { return TKey{IdentityOrdinal(AHash)}; }

    QHash<TKey, TZKSupportRepoCompRef*> FIndex;
};

// Asks a root's constructor to leave the listing of its components to BuildSome.
struct TZKSBuildInSlices {};

// A root: a form or a data module with every reference of its tree.
class TZKSRepoRoot : public TZKSupportRepoCompRef {
    Q_OBJECT
public:
    ~TZKSRepoRoot() override;

    QString DisplayName() const { return GetDisplayName(); }
    virtual QString GetDisplayName() const = 0;

    // False for a hash already present or a failed insert (logged).
    bool AddFolderChild(TZKSupportRepoCompRef* AChildComp);
    void TreeChildObjects(int AStartLevel);
    // Lists the components of a root made with TZKSBuildInSlices until ADeadline has passed;
    // true once its tree is complete (at once for a root its constructor built). The log lines
    // and the tree are those of a root built at once; a component the host frees between two
    // slices is left out.
    virtual bool BuildSome(const QDeadlineTimer& ADeadline)
    {
        Q_UNUSED(ADeadline)
        return true;
    }
    TZKSRepoHashes& Hashes() { return FHashes; }
    const TZKSRepoHashes& Hashes() const { return FHashes; }

protected:
    // The path and level of the root component itself; descendants finish construction with
    // InitRoot(), which builds the tree (TreeComps), or with AListNow false only logs its start
    // (a root built in slices).
    explicit TZKSRepoRoot(TComponent* AComponent);
    void InitRoot(bool AListNow = true);
    virtual void TreeComps() = 0;

    TZKSRepoHashes FHashes;

private:
    bool ContainsParent(TZKSupportRepoCompRef* ARef) const;
    void AddChildToRoot(TZKSupportRepoCompRef* ARef);
    void AddChildDiscovery(TZKSupportRepoCompRef* ARef, int AParentHash);
};

// ---------------------------------------------------------------- transforms and inspect tools

// A transform is bound to one target class and attaches tools and labels to references of it.
class TZKSTransformBase : public TObject {
    Q_OBJECT
public:
    explicit TZKSTransformBase(TClass ATransformClass);

    TClass TransformClass() const { return FTransformClass; }
    // Runs DoTransform when the reference's component is of the target class; any error becomes
    // ETransformIndividualFailed "Could not execute transform for " + TransClassName.
    virtual void Transform(TZKSupportRepoCompRef* ARepoComponent, TZKSRepoRoot* ARepoRoot);
    QString TransClassName() const { return ClassNameOf(FTransformClass); }

protected:
    virtual void DoTransform() = 0;
    TZKSRepoLabel* AddRepoLabel(const QString& ALabel);

    TZKSupportRepoCompRef* FRepoComponent = nullptr;
    TZKSRepoRoot* FRepoRoot = nullptr;

private:
    TClass FTransformClass;
};

class TZKSInspectToolBase : public TObject {
    Q_OBJECT
public:
    explicit TZKSInspectToolBase(TZKSupportRepoCompRef* ARefComp) : FRefComponent(ARefComp) {}
    TZKSupportRepoCompRef* RefComp() const { return FRefComponent; }
    TComponent* AppComponent() const { return FRefComponent ? FRefComponent->AppComponent() : nullptr; }

private:
    TZKSupportRepoCompRef* FRefComponent;
};
