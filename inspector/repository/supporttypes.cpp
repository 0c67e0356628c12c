#include "inspector/repository/supporttypes.h"

#include "inspector/core/logger.h"

REGISTER_CLASS(TZKSRepoBase, "FMX.ZK.SupportTypes");
REGISTER_CLASS(TZKSRepoLabel, "FMX.ZK.SupportTypes");
REGISTER_CLASS(TZKSupportRepoCompRef, "FMX.ZK.SupportTypes");
REGISTER_CLASS(TZKSupportRepoItem, "FMX.ZK.SupportTypes");
REGISTER_CLASS(TZKSAppReference, "FMX.ZK.SupportTypes");
REGISTER_CLASS(TZKSRepoRoot, "FMX.ZK.SupportTypes");
REGISTER_CLASS(TZKSTransformBase, "FMX.ZK.SupportTypes");
REGISTER_CLASS(TZKSInspectToolBase, "FMX.ZK.SupportTypes");

namespace {

// A component that can still be used: present and not being destroyed.
TComponent* Live(TComponent* AComponent)
{
    return AComponent && !AComponent->IsDestroying() ? AComponent : nullptr;
}

QString ReplaceBraces(QString AText)
{
    if (AText.contains(u'}') && AText.contains(u'{')) {
        AText.replace(QStringLiteral("}"), QStringLiteral("<FONT color=\"#800000\">"));
        AText.replace(QStringLiteral("{"), QStringLiteral("</FONT>"));
    }
    return AText;
}

}  // namespace

QString CompPathName(const TComponent* AComponent)
{
    if (!AComponent)
        return QString();
    const QString name = AComponent->Name();
    if (TrimControl(name).isEmpty())
        return u'}' + AComponent->ClassName() + u'{';
    return name;
}

// ---------------------------------------------------------------- TZKSRepoBase

TZKSRepoBase::TZKSRepoBase() = default;

TZKSRepoBase::~TZKSRepoBase()
{
    for (TZKSRepoLabel* l : std::as_const(FLabels))
        l->Free();
    FLabels.clear();
    FItems.clear();
}

void TZKSRepoBase::AddChild(TZKSupportRepoCompRef* ASupportBase)
{
    FItems.append(ASupportBase);
}

TZKSRepoLabel* TZKSRepoBase::AddLabel(const QString& ALabel)
{
    for (TZKSRepoLabel* l : std::as_const(FLabels))
        if (l->Text1() == ALabel)
            return l;
    auto* label = new TZKSRepoLabel(ALabel);
    FLabels.append(label);
    GlobalLogger().Debug(QStringLiteral("Label Added: ") + ALabel);
    return label;
}

TZKSRepoLabel::TZKSRepoLabel(const QString& ALabel)
{
    FText1 = ALabel;
}

// ---------------------------------------------------------------- TZKSupportRepoCompRef

TZKSupportRepoCompRef::TZKSupportRepoCompRef(TComponent* AComponent) : FAppComponent(AComponent)
{
    if (AComponent)
        FClassName = AComponent->ClassName();
    BuildPathAndLevel();
}

TZKSupportRepoCompRef::~TZKSupportRepoCompRef()
{
    for (TZKSInspectToolBase* t : std::as_const(FToolInfos))
        t->Free();
    FToolInfos.clear();
    FAppComponent = nullptr;
}

void TZKSupportRepoCompRef::BuildPathAndLevel()
{
    TComponent* comp = Live(FAppComponent.data());
    if (!comp) {
        FCompLevel = -1;
        return;
    }
    FAppCompPath = CompPathName(comp);
    GlobalLogger().Debug(QStringLiteral(" path set to ") + FAppCompPath);
    auto append = [this](TComponent* C) {
        FAppCompPath = CompPathName(C) + u'|' + FAppCompPath;
        ++FCompLevel;
        GlobalLogger().Debug(QStringLiteral("append path set to ") + FAppCompPath);
    };
    TComponent* next = nullptr;
    if (comp->HasParent()) {
        FCompLevel = 1;
        next = comp->GetParentComponent();
    } else if (comp->Owner()) {
        FCompLevel = 0;
        next = comp->Owner();
    } else {
        FCompLevel = -1;
        return;
    }
    // The chain is followed through parents only; a link that is gone breaks it (level -1).
    int guard = 0;
    while (true) {
        TComponent* c = Live(next);
        if (!c || ++guard > 4096) {
            FCompLevel = -1;
            return;
        }
        append(c);
        if (!c->HasParent())
            return;
        next = c->GetParentComponent();
    }
}

QString TZKSupportRepoCompRef::GetText1() const
{
    TComponent* c = AppComponent();
    return c ? CompPathName(c) : QString();
}

QString TZKSupportRepoCompRef::GetText2() const
{
    return AppCompClassName();
}

TComponent* TZKSupportRepoCompRef::AppComponent() const
{
    return Live(FAppComponent.data());
}

int TZKSupportRepoCompRef::AppCompHash() const
{
    try {
        TComponent* c = AppComponent();
        return c ? c->HashCode() : -1;
    } catch (...) {
        return -2;
    }
}

int TZKSupportRepoCompRef::AppCompParentHash() const
{
    TComponent* c = AppComponent();
    if (!c)
        return -1;
    if (c->HasParent()) {
        TComponent* p = Live(c->GetParentComponent());
        return p ? p->HashCode() : -1;
    }
    if (TComponent* o = Live(c->Owner()))
        return o->HashCode();
    return -1;
}

QString TZKSupportRepoCompRef::AppCompClassName() const
{
    TComponent* c = AppComponent();
    return c ? c->ClassName() : FClassName;
}

QString TZKSupportRepoCompRef::AppCompDisplayName() const
{
    TComponent* c = AppComponent();
    return ReplaceBraces(c ? CompPathName(c) : FAppCompPath.section(u'|', -1));
}

QString TZKSupportRepoCompRef::AppCompDisplayPath() const
{
    QString p = FAppCompPath;
    p.replace(QStringLiteral("|"), QStringLiteral(" <FONT color=\"#FF0000\">\\</FONT> "));
    return ReplaceBraces(p);
}

QString TZKSupportRepoCompRef::AppCompRestorePath() const
{
    QString p = FAppCompPath;
    p.replace(u'|', u'\\');
    if (p.contains(u'}') && p.contains(u'{')) {
        p.remove(u'}');
        p.remove(u'{');
    }
    return p;
}

bool TZKSupportRepoCompRef::ParentAccessible() const
{
    TComponent* c = AppComponent();
    if (!c || !c->HasParent())
        return false;
    return Live(c->GetParentComponent()) != nullptr;
}

QString TZKSupportRepoCompRef::AppCompParentName() const
{
    if (!ParentAccessible())
        throw Exception(QStringLiteral("Parent Not accessible"));
    return CompPathName(AppComponent()->GetParentComponent());
}

void TZKSupportRepoCompRef::AddTreeParent(const QString& AParentPath)
{
    if (FCompLevel == 0)
        FAppCompPath = AParentPath + u'|' + FAppCompPath;
}

int TZKSupportRepoCompRef::ToolAdd(TZKSInspectToolBase* ATool)
{
    FToolInfos.append(ATool);
    return FToolInfos.size() - 1;
}

// ---------------------------------------------------------------- TZKSRepoHashes

void TZKSRepoHashes::Add(int AHash, TZKSupportRepoCompRef* AItem)
{
    if (FIndex.contains(AHash))
        throw EListError(QStringLiteral("Duplicates not allowed"));
    FIndex.insert(AHash, AItem);
    FOrder.append(AHash);
}

QList<TZKSupportRepoCompRef*> TZKSRepoHashes::Values() const
{
    QList<TZKSupportRepoCompRef*> values;
    values.reserve(FOrder.size());
    for (int h : FOrder)
        values.append(FIndex.value(h));
    return values;
}

void TZKSRepoHashes::Clear()
{
    const QList<TZKSupportRepoCompRef*> values = Values();
    FIndex.clear();
    FOrder.clear();
    for (TZKSupportRepoCompRef* r : values)
        if (r)
            r->Free();
}

// ---------------------------------------------------------------- TZKSRepoRoot

TZKSRepoRoot::TZKSRepoRoot(TComponent* AComponent) : TZKSupportRepoCompRef(AComponent) {}

TZKSRepoRoot::~TZKSRepoRoot()
{
    // Labels and item lists only point into the dictionary; clear them before it frees.
    FItems.clear();
    FHashes.Clear();
}

void TZKSRepoRoot::InitRoot()
{
    GlobalLogger().Debug(QStringLiteral("RepoRoot::Create: starting to Tree the components"));
    TreeComps();
}

bool TZKSRepoRoot::AddFolderChild(TZKSupportRepoCompRef* AChildComp)
{
    try {
        const int hash = AChildComp->AppCompHash();
        if (FHashes.ContainsKey(hash))
            return false;
        FHashes.Add(hash, AChildComp);
        return true;
    } catch (const std::exception& e) {
        GlobalLogger().Debug(QStringLiteral("Failed trying to add folder child ") + ExceptionMessage(e));
        return false;
    }
}

bool TZKSRepoRoot::ContainsParent(TZKSupportRepoCompRef* ARef) const
{
    return FHashes.ContainsKey(ARef->AppCompParentHash());
}

void TZKSRepoRoot::AddChildToRoot(TZKSupportRepoCompRef* ARef)
{
    ARef->AddTreeParent(AppCompPath());
    AddChild(ARef);
}

void TZKSRepoRoot::AddChildDiscovery(TZKSupportRepoCompRef* ARef)
{
    if (TZKSupportRepoCompRef* parent = FHashes.Value(ARef->AppCompParentHash()))
        parent->AddChild(ARef);
    else
        GlobalLogger().Debug(QStringLiteral("RepoRoot::AddChildDiscovery: Parent not found for child "));
}

void TZKSRepoRoot::TreeChildObjects(int AStartLevel)
{
    const QList<TZKSupportRepoCompRef*> snapshot = FHashes.Values();
    GlobalLogger().Debug(QStringLiteral("RepoRoot::TreeChildObjects: starting the hash list"));
    const int rootHash = AppCompHash();
    for (TZKSupportRepoCompRef* r : snapshot) {
        try {
            if (r->AppCompLevel() == AStartLevel || rootHash == r->AppCompParentHash())
                AddChildToRoot(r);
        } catch (const std::exception&) {
            GlobalLogger().Debug(QStringLiteral("RepoRoot::TreeChildObjects: Failed processing branch loop ")
                                 + r->ClassName());
        }
    }
    for (TZKSupportRepoCompRef* r : snapshot) {
        try {
            if (r->AppCompLevel() != AStartLevel && rootHash != r->AppCompParentHash())
                AddChildDiscovery(r);
        } catch (const std::exception&) {
            GlobalLogger().Debug(QStringLiteral("RepoRoot::TreeChildObjects: Failed processing child hash for ")
                                 + r->ClassName());
        }
    }
}

// ---------------------------------------------------------------- transforms

TZKSTransformBase::TZKSTransformBase(TClass ATransformClass) : FTransformClass(ATransformClass) {}

void TZKSTransformBase::Transform(TZKSupportRepoCompRef* ARepoComponent, TZKSRepoRoot* ARepoRoot)
{
    FRepoComponent = ARepoComponent;
    FRepoRoot = ARepoRoot;
    try {
        TComponent* c = ARepoComponent ? ARepoComponent->AppComponent() : nullptr;
        if (c && c->InheritsFrom(FTransformClass))
            DoTransform();
    } catch (...) {
        throw ETransformIndividualFailed(QStringLiteral("Could not execute transform for ") + TransClassName());
    }
}

TZKSRepoLabel* TZKSTransformBase::AddRepoLabel(const QString& ALabel)
{
    return FRepoComponent->AddLabel(ALabel);
}
