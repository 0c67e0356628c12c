/*
 * Builds the repository model of one root: each TZKSupportRepoCompRef records, when made, its
 * component's class, a level, a '|'-joined path of names from the topmost reached ancestor down to
 * the component, and the hash of its first link. A root collects references in its TZKSRepoHashes
 * dictionary through AddFolderChild. TreeChildObjects then links them in two passes: references at
 * the start level or directly under the root become root children, and each other one is hung
 * under the reference whose hash equals its built parent hash. Transforms check a reference's
 * class against their target class, then run DoTransform, which may add labels.
 */
#include "inspector/repository/supporttypes.h"

#include "inspector/core/logger.h"
#include "inspector/repository/qtobjects.h"

#include <QStringBuilder>
#include <QVarLengthArray>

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

// Turns the markers of an unnamed component into font markup: '}' opens a dark-red FONT tag and
// '{' closes it, so '}TLabel{' shows the class name in color. Nothing is replaced unless both
// characters occur, so a name holding only one brace is left as it is.
QString ReplaceBraces(QString AText)
{
    if (AText.contains(u'}') && AText.contains(u'{')) {
        AText.replace(QStringLiteral("}"), QStringLiteral("<FONT color=\"#800000\">"));
        AText.replace(QStringLiteral("{"), QStringLiteral("</FONT>"));
    }
    return AText;
}

// A name is blank when every character is at or below code 32, that is spaces and control
// characters; an empty name is blank too, since the loop never runs.
bool BlankName(const QString& AName)
{
    for (QChar ch : AName)
        if (ch.unicode() > 32)
            return false;
    return true;
}

// A component's part of a path, read in place: its name, or for an unnamed one "}" + class +
// "{" (one text per class, kept for the thread's life, so the view stays valid).
QStringView PathNameView(const TComponent* AComponent)
{
    const QString& name = AComponent->Name();
    if (!BlankName(name))
        return name;
    // Example: the first unnamed component of some class on this thread stores '}' + class name +
    // '{' here, and every later unnamed one of that class gets a view of the same string.
    thread_local QHash<TClass, QString> byClass;
    auto it = byClass.constFind(AComponent->ClassType());
    if (it == byClass.constEnd())
        it = byClass.insert(AComponent->ClassType(), u'}' + AComponent->ClassName() + u'{');
    return it.value();
}

}  // namespace

// A visible name is returned as itself, so the per-class cache is only used for blank names; a
// null component gives an empty string.
QString CompPathName(const TComponent* AComponent)
{
    if (!AComponent)
        return QString();
    const QString& name = AComponent->Name();
    return BlankName(name) ? PathNameView(AComponent).toString() : name;
}

// ---------------------------------------------------------------- TZKSRepoBase

TZKSRepoBase::TZKSRepoBase() = default;

// Labels are owned and freed here; items are only pointers held by a root's dictionary, so the
// list is just emptied.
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

// Linear search by text, so asking twice for the same text returns the first label, and the log
// line appears only when a label is made.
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
    // Without a component the class stays nullptr and the class name empty; BuildPathAndLevel then
    // sets level -1 and returns before any path is made.
    if (AComponent) {
        // A plain Qt object's mirror answers with the object's class.
        auto* mirror = qobject_cast<TZKSQtMirror*>(AComponent);
        FAppCompClass = mirror ? mirror->TargetClass() : AComponent->ClassType();
        FClassName = ClassNameOf(FAppCompClass);
    }
    // Path, level and built parent hash are fixed here once; AppCompPath and BuiltParentHash
    // return these stored values and never walk the chain again.
    BuildPathAndLevel();
}

// Tools handed over by ToolAdd are freed here; the component is only let go from the weak
// reference, never freed.
TZKSupportRepoCompRef::~TZKSupportRepoCompRef()
{
    for (TZKSInspectToolBase* t : std::as_const(FToolInfos))
        t->Free();
    FToolInfos.clear();
    FAppComponent.clear();
}

// Collects the component and its ancestors into chain, derives the level from the first link and
// the chain length, then joins their path names top-down into FAppCompPath and logs each growing
// suffix.
void TZKSupportRepoCompRef::BuildPathAndLevel()
{
    TComponent* comp = Live(FAppComponent.data());
    if (!comp) {
        FCompLevel = -1;
        return;
    }
    // The chain is followed through parents only; a link that is gone breaks it (level -1).
    QVarLengthArray<TComponent*, 16> chain;
    chain.append(comp);
    TComponent* next = nullptr;
    bool broken = false;
    // The first link prefers the parent and starts at 1; an owner-only component starts at 0, so
    // at equal chain length a parented control sits one level deeper than an owned non-visual
    // component.
    if (comp->HasParent()) {
        FCompLevel = 1;
        next = comp->GetParentComponent();
    } else if (comp->Owner()) {
        FCompLevel = 0;
        next = comp->Owner();
    } else {
        broken = true;
    }
    // TreeChildObjects later links the reference by this hash, taken from the first link only,
    // before the walk.
    if (TComponent* p = Live(next))
        FBuiltParentHash = p->HashCode();
    while (next) {
        TComponent* c = Live(next);
        // The size cap ends a walk that would loop through parents forever; a dead link ends it
        // too, and either way the level is -1 while the path keeps the links gathered so far.
        if (!c || chain.size() > 4096) {
            broken = true;
            break;
        }
        chain.append(c);
        next = c->HasParent() ? c->GetParentComponent() : nullptr;
    }
    // Example: a button on a panel on a parentless form starts at 1 with chain button, panel, form
    // (size 3), giving 1 + 3 - 1 = 3; a component owned by that form gets 0 + 2 - 1 = 1.
    FCompLevel = broken ? -1 : FCompLevel + static_cast<int>(chain.size()) - 1;

    // The path is built once, from the names read in place; each log line shows the path as it
    // stood after that step, a suffix of the whole path.
    QVarLengthArray<QStringView, 16> names(chain.size());
    // Starting from the separator count, one less than the names, makes the reserve below fit the
    // whole path, so the appends do not reallocate.
    qsizetype length = chain.size() - 1;
    for (qsizetype i = 0; i < chain.size(); ++i) {
        names[i] = PathNameView(chain[i]);
        length += names[i].size();
    }
    FAppCompPath.clear();
    FAppCompPath.reserve(length);
    // Names were gathered from the component upward, so they are appended in reverse, e.g.
    // 'Form1|Panel1|Button1'.
    for (qsizetype i = names.size() - 1; i >= 0; --i) {
        FAppCompPath += names[i];
        if (i > 0)
            FAppCompPath += u'|';
    }
    const QStringView path(FAppCompPath);
    // The suffix grows by one name plus its separator per step: 'Button1', then 'Panel1|Button1',
    // then 'Form1|Panel1|Button1'.
    qsizetype suffix = names[0].size();
    GlobalLogger().Debug(QStringView(u" path set to ") % path.right(suffix));
    for (qsizetype i = 1; i < names.size(); ++i) {
        suffix += names[i].size() + 1;
        GlobalLogger().Debug(QStringView(u"append path set to ") % path.right(suffix));
    }
}

// Text1 follows the live name, so a stale reference shows an empty text although its stored path
// remains.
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
    // Answered by the identity table alone (which knows components being destroyed): the
    // component itself is not read.
    return FAppComponent.data();
}

// -1 when there is no live component and -2 when HashCode throws, so callers always get a number.
int TZKSupportRepoCompRef::AppCompHash() const
{
    try {
        TComponent* c = AppComponent();
        return c ? c->HashCode() : -1;
    } catch (...) {
        return -2;
    }
}

// Unlike BuiltParentHash this reads the chain as it is now; a component with a parent never falls
// back to its owner, even when that parent is gone (-1).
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
    return FClassName;
}

// A stale reference falls back to the last '|' segment of the stored path, its own path name when
// the path was built.
QString TZKSupportRepoCompRef::AppCompDisplayName() const
{
    TComponent* c = AppComponent();
    return ReplaceBraces(c ? CompPathName(c) : FAppCompPath.section(u'|', -1));
}

// Each separator becomes a red backslash with spaces around it, then unnamed-class markers become
// dark-red text.
QString TZKSupportRepoCompRef::AppCompDisplayPath() const
{
    QString p = FAppCompPath;
    p.replace(QStringLiteral("|"), QStringLiteral(" <FONT color=\"#FF0000\">\\</FONT> "));
    return ReplaceBraces(p);
}

// Example: 'Form1|}TLabel{' gives 'Form1\TLabel'; the markers are stripped only when both kinds
// occur.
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

// True only when the component and its parent are both live; an owner-only component answers
// false.
bool TZKSupportRepoCompRef::ParentAccessible() const
{
    TComponent* c = AppComponent();
    if (!c || !c->HasParent())
        return false;
    return Live(c->GetParentComponent()) != nullptr;
}

// The check comes first, so the dereference of AppComponent() below never meets a null.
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

// The index is the tool's position in Tools(), valid while that list is unchanged.
int TZKSupportRepoCompRef::ToolAdd(TZKSInspectToolBase* ATool)
{
    FToolInfos.append(ATool);
    return FToolInfos.size() - 1;
}

// ---------------------------------------------------------------- TZKSRepoHashes

void TZKSRepoHashes::Add(int AHash, TZKSupportRepoCompRef* AItem)
{
    // Keys compare by IdentityOrdinal of the hash, so two hashes with the same ordinal count as
    // duplicates.
    if (FIndex.contains(Key(AHash)))
        throw EListError(QStringLiteral("Duplicates not allowed"));
    FIndex.insert(Key(AHash), AItem);
    FValues.append(AItem);
}

void TZKSRepoHashes::Clear()
{
    // Both containers are emptied before any reference is freed, so the dictionary is already
    // empty while the destructors run; null entries are skipped.
    const QList<TZKSupportRepoCompRef*> values = std::exchange(FValues, {});
    FIndex.clear();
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

void TZKSRepoRoot::InitRoot(bool AListNow)
{
    GlobalLogger().Debug(QStringLiteral("RepoRoot::Create: starting to Tree the components"));
    if (AListNow)
        TreeComps();
}

// A duplicate gets false and is not stored, so it is not freed by Clear; a stored reference
// belongs to the dictionary. Only std::exception is caught and logged.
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

// The child becomes an unowned item of its parent's reference; a hash missing from the dictionary,
// -1 included, is only logged.
void TZKSRepoRoot::AddChildDiscovery(TZKSupportRepoCompRef* ARef, int AParentHash)
{
    if (TZKSupportRepoCompRef* parent = FHashes.Value(AParentHash))
        parent->AddChild(ARef);
    else
        GlobalLogger().Debug(QStringLiteral("RepoRoot::AddChildDiscovery: Parent not found for child "));
}

// Works on a copy of the value list and on BuiltParentHash, so the tree reflects the components as
// they were when the references were made.
void TZKSRepoRoot::TreeChildObjects(int AStartLevel)
{
    const QList<TZKSupportRepoCompRef*> snapshot = FHashes.Values();
    GlobalLogger().Debug(QStringLiteral("RepoRoot::TreeChildObjects: starting the hash list"));
    const int rootHash = AppCompHash();
    // First pass: top-level references go under the root; the others wait for the second pass
    // with their parent's hash.
    QList<QPair<TZKSupportRepoCompRef*, int>> pending;
    pending.reserve(snapshot.size());
    // Prefetching eight entries ahead lets a reference's fields load while earlier ones are
    // processed.
    constexpr qsizetype Ahead = 8;
    for (qsizetype i = 0; i < snapshot.size(); ++i) {
        if (i + Ahead < snapshot.size())
            snapshot.at(i + Ahead)->Prefetch();
        TZKSupportRepoCompRef* r = snapshot.at(i);
        try {
            const int parentHash = r->BuiltParentHash();
            if (r->AppCompLevel() == AStartLevel || rootHash == parentHash)
                AddChildToRoot(r);
            else
                pending.append({r, parentHash});
        } catch (const std::exception&) {
            GlobalLogger().Debug(QStringLiteral("RepoRoot::TreeChildObjects: Failed processing branch loop ")
                                 + r->ClassName());
        }
    }
    // Runs after every root child is placed; a parent is looked up in the dictionary, not in the
    // tree, so the order within pending does not matter.
    for (const auto& [r, parentHash] : std::as_const(pending)) {
        try {
            AddChildDiscovery(r, parentHash);
        } catch (const std::exception&) {
            GlobalLogger().Debug(QStringLiteral("RepoRoot::TreeChildObjects: Failed processing child hash for ")
                                 + r->ClassName());
        }
    }
}

// ---------------------------------------------------------------- transforms

TZKSTransformBase::TZKSTransformBase(TClass ATransformClass) : FTransformClass(ATransformClass) {}

// The fields are set before the check so DoTransform reads the reference and root from them; they
// stay set after the call.
void TZKSTransformBase::Transform(TZKSupportRepoCompRef* ARepoComponent, TZKSRepoRoot* ARepoRoot)
{
    FRepoComponent = ARepoComponent;
    FRepoRoot = ARepoRoot;
    try {
        // Skips without error when the reference or its component is gone, or when the stored
        // class does not inherit the target class.
        if (ARepoComponent && ARepoComponent->AppComponent() && ARepoComponent->AppCompClass()->inherits(FTransformClass))
            DoTransform();
    } catch (...) {
        // Any exception, std or not, is replaced by one that carries only the transform class
        // name.
        throw ETransformIndividualFailed(QStringLiteral("Could not execute transform for ") + TransClassName());
    }
}

// Adds to the reference set by the latest Transform call, reusing a label that has the same text.
TZKSRepoLabel* TZKSTransformBase::AddRepoLabel(const QString& ALabel)
{
    return FRepoComponent->AddLabel(ALabel);
}
