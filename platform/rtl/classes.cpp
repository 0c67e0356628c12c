/*
 * Keeps the runtime's object model: every TObject gets an identity code in a lock-guarded
 * page-table registry, classes are registered by name with their meta-objects so objects can be
 * created from a class name, and class names are cached for the life of the process. On top of
 * that come string lists with sorted, duplicate and row-change handling, owning object lists,
 * collections whose items track their collection, and components that own children and keep
 * two-way free-notification links. Destruction order matters throughout: components mark
 * themselves dying before derived destructors run, detach their partners, free their children
 * newest first and only then leave their owner and the identity registry.
 */
#include "platform/rtl/classes.h"

#include <cstring>

#include <QHash>
#include <QMetaMethod>
#include <QMutex>
#include <QSet>

#include <algorithm>
#include <atomic>

// ---------------------------------------------------------------- identity hash registry

namespace {

// Live objects by identity code. A code is a bijective mix of a per-process counter; the table is
// keyed by the counter itself, like a page table (12 + 12 + 8 bits): objects made one after the
// other sit side by side, so registering costs no random memory access and a lookup is three
// indexed loads. A chunk is released when its last object goes, a middle table with its last chunk.
struct IdentityRegistry {
    // A 32-bit key splits as 12 top bits, 12 middle bits and 8 slot bits; key 0x00123456 gives
    // chunk index 0x1234, which is Top[0x1], Chunks[0x234], slot 0x56.
    static constexpr int kSlotBits = 8;
    static constexpr int kMidBits = 12;
    static constexpr quint32 kSlotMask = (1U << kSlotBits) - 1;
    static constexpr quint32 kMidMask = (1U << kMidBits) - 1;
    // One page of 256 object slots; the Dying bitmap has four 64-bit words, so slot 0x56 (86) is
    // word 1, bit 22.
    struct Chunk {
        TObject* Objects[1U << kSlotBits] = {};
        quint64 Dying[(1U << kSlotBits) / 64] = {};  // components being destroyed
        // Occupied slots in this chunk; when it drops to zero the chunk can be released unless it
        // is Current.
        int Live = 0;
    };
    struct Mid {
        Chunk* Chunks[1U << kMidBits] = {};
        // Non-null chunks in this middle table; Release frees the table when this reaches zero.
        int Used = 0;
    };

    QMutex Lock;
    // 4096 middle tables, indexed by the top 12 bits of the key.
    Mid* Top[1U << (32 - kSlotBits - kMidBits)] = {};
    Chunk* Current = nullptr;  // the chunk new objects go into; kept while it is filled
    // Chunk index of Current, compared with each new key's chunk index to know when to move on.
    quint32 CurrentIndex = 0;
    // Number of registered objects, returned by LiveObjectCount.
    int Count = 0;
    // The last key handed out; only incremented under Lock and allowed to wrap.
    quint32 Counter = 0;

    // Turns a counter key into the identity code handed to objects; it is reversible, which is
    // what lets Find and Remove go from a code back to its slot.
    static quint32 Mix(quint32 x)
    {
        x ^= x >> 16;
        x *= 0x7feb352dU;
        x ^= x >> 15;
        x *= 0x846ca68bU;
        x ^= x >> 16;
        return x;
    }

    // Undoes Mix: every caller turns an identity code back into its counter key with this before
    // indexing the tables.
    static quint32 Unmix(quint32 x)
    {
        x ^= x >> 16;
        x *= 0x43021123U;
        x ^= (x >> 15) ^ (x >> 30);
        x *= 0x1d69e2a5U;
        x ^= x >> 16;
        return x;
    }

    // The chunk for a chunk index (key >> kSlotBits), made on demand when AMake is set.
    Chunk* ChunkAt(quint32 AIndex, bool AMake)
    {
        // Reference to the Top entry, so a freshly made middle table is stored in place; Used
        // counts the chunks made here and is decremented by Release.
        Mid*& mid = Top[AIndex >> kMidBits];
        if (!mid) {
            if (!AMake)
                return nullptr;
            mid = new Mid;
        }
        Chunk*& chunk = mid->Chunks[AIndex & kMidMask];
        if (!chunk && AMake) {
            chunk = new Chunk;
            ++mid->Used;
        }
        return chunk;
    }

    // Lookup-only form for const callers: never allocates and returns null when either level is
    // missing.
    const Chunk* ChunkAt(quint32 AIndex) const
    {
        const Mid* mid = Top[AIndex >> kMidBits];
        return mid ? mid->Chunks[AIndex & kMidMask] : nullptr;
    }

    // Precondition: the middle table and chunk for AIndex exist; the chunk is freed
    // unconditionally and its middle table goes with its last chunk.
    void Release(quint32 AIndex)
    {
        Mid*& mid = Top[AIndex >> kMidBits];
        Chunk*& chunk = mid->Chunks[AIndex & kMidMask];
        delete chunk;
        chunk = nullptr;
        if (--mid->Used == 0) {
            delete mid;
            mid = nullptr;
        }
    }

    // Draws the next counter key, maps it to a code, and stores the object in that key's slot; the
    // loop retries when the code is one of the three reserved values or the slot is still occupied
    // after the counter wrapped.
    int Add(TObject* AObject)
    {
        QMutexLocker guard(&Lock);
        for (;;) {
            const quint32 key = ++Counter;
            const int code = static_cast<int>(Mix(key));
            // These three codes are never handed out; skipping them just costs the next counter
            // value.
            if (code == -1 || code == -2 || code == 0)
                continue;
            const quint32 index = key >> kSlotBits;
            if (!Current || index != CurrentIndex) {
                // Remove keeps Current even when its last object goes, so an emptied Current is
                // released here, when new objects move on to the next chunk.
                if (Current && Current->Live == 0)
                    Release(CurrentIndex);
                Current = ChunkAt(index, true);
                CurrentIndex = index;
            }
            // After 2^32 objects the counter wraps; skip keys still in use.
            TObject*& slot = Current->Objects[key & kSlotMask];
            if (slot)
                continue;
            slot = AObject;  // its dying bit was cleared when the slot was last emptied
            ++Current->Live;
            ++Count;
            return code;
        }
    }

    // The object under ACode, unless it is a component being destroyed.
    TObject* Find(int ACode) const
    {
        // Caller must hold Lock. A code never handed out maps to a missing chunk or an empty slot
        // and yields null.
        const quint32 key = Unmix(static_cast<quint32>(ACode));
        const Chunk* chunk = ChunkAt(key >> kSlotBits);
        const quint32 slot = key & kSlotMask;
        // A set dying bit hides the object even though its slot is still filled, so lookups fail
        // from the start of a component's destruction.
        if (!chunk || (chunk->Dying[slot / 64] & (quint64(1) << (slot % 64))))
            return nullptr;
        return chunk->Objects[slot];
    }

    // Sets or clears the one bit for the key's slot; the chunk must exist.
    static void SetDying(Chunk* AChunk, quint32 AKey, bool ADying)
    {
        const quint32 slot = AKey & kSlotMask;
        const quint64 bit = quint64(1) << (slot % 64);
        if (ADying)
            AChunk->Dying[slot / 64] |= bit;
        else
            AChunk->Dying[slot / 64] &= ~bit;
    }

    // Only marks the slot if it still holds this very object, so a stale code cannot mark a newer
    // object that took a wrapped key.
    void MarkDying(const TObject* AObject, int ACode)
    {
        QMutexLocker guard(&Lock);
        const quint32 key = Unmix(static_cast<quint32>(ACode));
        Chunk* chunk = ChunkAt(key >> kSlotBits, false);
        if (chunk && chunk->Objects[key & kSlotMask] == AObject)
            SetDying(chunk, key, true);
    }

    // Empties the slot and clears its dying bit so the next object in the slot starts alive; an
    // unknown or already-empty code is ignored.
    void Remove(int ACode)
    {
        QMutexLocker guard(&Lock);
        const quint32 key = Unmix(static_cast<quint32>(ACode));
        Chunk* chunk = ChunkAt(key >> kSlotBits, false);
        if (!chunk || !chunk->Objects[key & kSlotMask])
            return;
        chunk->Objects[key & kSlotMask] = nullptr;
        SetDying(chunk, key, false);
        --Count;
        // Current is never released here, so Add can keep filling it; it is released later in Add
        // once emptied and left behind.
        if (--chunk->Live == 0 && chunk != Current)
            Release(key >> kSlotBits);
    }

    // Walks every slot of every table; caller must hold Lock. The visit order follows keys, not
    // creation time after a wrap.
    template <typename F>
    void ForEach(F AVisit) const
    {
        for (const Mid* mid : Top)
            if (mid)
                for (const Chunk* chunk : mid->Chunks)
                    if (chunk)
                        for (TObject* o : chunk->Objects)
                            if (o)
                                AVisit(o);
    }
};

// Allocated once and never deleted, so objects destroyed during exit can still unregister.
IdentityRegistry& Identities()
{
    static IdentityRegistry* registry = new IdentityRegistry;  // outlives every static object
    return *registry;
}

// Two maps kept in step by Register: name to class info, and meta-object to name.
struct ClassTable {
    QHash<QString, TClassInfo> ByName;
    QHash<TClass, QString> NameByClass;
};

ClassTable& Classes()
{
    static ClassTable* table = new ClassTable;
    return *table;
}

// Meta-type ids registered as method (event) types; a set, so repeated registration is harmless.
// Like the class tables it is heap-allocated and never freed.
QSet<int>& MethodTypes()
{
    static QSet<int>* types = new QSet<int>;
    return *types;
}

QSet<int>& ProcedureTypes()
{
    static QSet<int>* types = new QSet<int>;
    return *types;
}

}  // namespace

// ---------------------------------------------------------------- TObject

TObject::TObject() : FHashCode(Identities().Add(this)) {}

// Clears this object's slot and dying bit; any later ObjectByHash for its code returns null.
TObject::~TObject()
{
    Identities().Remove(FHashCode);
}

QString TObject::ClassName() const
{
    return ClassNameOf(metaObject());
}

// Runs BeforeDestruction while the full dynamic type is still intact, then deletes; overrides
// therefore act before any destructor.
void TObject::Free()
{
    BeforeDestruction();
    delete this;
}

// Walks up to the nearest registered class and returns its unit only if that is the object's own
// class; an unregistered subclass of TComponent gets an empty text rather than its ancestor's
// unit.
QString TObject::UnitName() const
{
    for (TClass c = metaObject(); c; c = ClassParent(c))
        if (const TClassInfo* info = ClassRegistry::Find(c))
            return c == metaObject() ? info->UnitName : QString();
    return QString();
}

// Only the exact class counts: an unregistered subclass gets 0, not its ancestor's size.
int TObject::InstanceSize() const
{
    if (const TClassInfo* info = ClassRegistry::Find(metaObject()))
        return info->InstanceSize;
    return 0;
}

// The chain stops at TObject: its own parent is reported as null even though its meta-object has a
// superclass, so ClassAncestry never goes past it.
TClass ClassParent(TClass AClass)
{
    if (!AClass || AClass == &TObject::staticMetaObject)
        return nullptr;
    return AClass->superClass();
}

namespace {

// One shared text per class, for the life of the process: read without a lock, filled under one,
// never freed (class names are asked for up to the last exit handler, after every static and
// thread-local object is gone). Open addressing over the meta-object's address; a full table
// answers with a fresh text.
class ClassNameTable {
public:
    // Lock-free probe of up to 64 slots from the class's hash slot; a hit returns the cached text,
    // an empty slot means the class is new and goes to Insert, and 64 filled foreign slots fall
    // back to a fresh uncached text.
    QString Name(TClass AClass)
    {
        const size_t start = Slot(AClass);
        for (size_t i = 0; i < kProbe; ++i) {
            const size_t at = (start + i) & (kSize - 1);
            // Acquire pairs with the release store in Insert: a reader that sees the key also sees
            // the name stored before it.
            const TClass key = FKeys[at].load(std::memory_order_acquire);
            if (key == AClass)
                return *FNames[at];
            if (!key)
                return Insert(AClass, start);
        }
        return QString::fromLatin1(AClass->className());
    }

private:
    static constexpr size_t kSize = 4096;
    static constexpr size_t kProbe = 64;

    // Drops the low 4 address bits, multiplies, and keeps the top 12 bits of the 64-bit product, a
    // slot in 0..4095.
    static size_t Slot(TClass AClass) { return (reinterpret_cast<quintptr>(AClass) >> 4) * 0x9E3779B97F4A7C15ULL >> 52; }

    // Re-probes under the lock because another thread may have taken the empty slot or added this
    // very class since the lock-free probe.
    QString Insert(TClass AClass, size_t AStart)
    {
        QMutexLocker guard(&FLock);
        for (size_t i = 0; i < kProbe; ++i) {
            const size_t at = (AStart + i) & (kSize - 1);
            // Relaxed is enough here: every store happens under FLock, which already orders them
            // for this thread.
            const TClass key = FKeys[at].load(std::memory_order_relaxed);
            if (key == AClass)
                return *FNames[at];
            if (!key) {
                // The name is written before the key is published, so a lock-free reader matching
                // the key never reads an unset name.
                FNames[at] = new QString(QString::fromLatin1(AClass->className()));
                FKeys[at].store(AClass, std::memory_order_release);
                return *FNames[at];
            }
        }
        return QString::fromLatin1(AClass->className());
    }

    // A slot is empty while its key is null; once set, a key and its name never change.
    std::atomic<TClass> FKeys[kSize] = {};
    const QString* FNames[kSize] = {};
    QMutex FLock;
};

ClassNameTable& ClassNames()
{
    static ClassNameTable* table = new ClassNameTable;  // outlives every static object
    return *table;
}

}  // namespace

// A null class gives an empty text rather than touching the table.
QString ClassNameOf(TClass AClass)
{
    if (!AClass)
        return QString();
    return ClassNames().Name(AClass);
}

// Most-derived class first, ending with TObject when the class descends from it.
QList<TClass> ClassAncestry(TClass AClass)
{
    QList<TClass> chain;
    for (TClass c = AClass; c; c = ClassParent(c))
        chain.append(c);
    return chain;
}

// Returns null for codes never handed out, for freed objects and for components whose destruction
// has begun.
TObject* ObjectByHash(int AHashCode)
{
    IdentityRegistry& reg = Identities();
    QMutexLocker guard(&reg.Lock);
    return reg.Find(AHashCode);
}

// Recovers the counter value behind a code, which grows with creation order until the counter
// wraps.
quint32 IdentityOrdinal(int AHashCode)
{
    return IdentityRegistry::Unmix(static_cast<quint32>(AHashCode));
}

// The pointer comparison makes a stale pointer fail even if its code now names another object; a
// null pointer is never alive.
bool ObjectAlive(const TObject* AObject, int AHashCode)
{
    IdentityRegistry& reg = Identities();
    QMutexLocker guard(&reg.Lock);
    return AObject && reg.Find(AHashCode) == AObject;
}

int LiveObjectCount()
{
    IdentityRegistry& reg = Identities();
    QMutexLocker guard(&reg.Lock);
    return reg.Count;
}

// Counts are gathered under the registry lock, then the list is sorted outside it.
QList<QPair<QString, int>> LiveObjectsByClass()
{
    QHash<QString, int> counts;
    {
        IdentityRegistry& reg = Identities();
        QMutexLocker guard(&reg.Lock);
        reg.ForEach([&counts](TObject* o) { counts[ClassNameOf(o->metaObject())]++; });
    }
    QList<QPair<QString, int>> result;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        result.append({it.key(), it.value()});
    // Largest count first; equal counts in ascending class-name order.
    std::sort(result.begin(), result.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    return result;
}

// ---------------------------------------------------------------- class registry

bool DefaultsFromInstanceFor(const char* AUnitName, TStreamDefaults ADefaults)
{
    // Explicit settings win; only Auto looks at the unit name.
    switch (ADefaults) {
    case TStreamDefaults::FromInstance:
        return true;
    case TStreamDefaults::FromAncestor:
        return false;
    case TStreamDefaults::Auto:
        break;
    }
    // Auto means from the instance only for units starting with "platform." (9 characters):
    // "platform.rtl.classes" yields true, "app.forms" or a null name false.
    return AUnitName && std::strncmp(AUnitName, "platform.", 9) == 0;
}

// Registering a name again replaces its info; the class-to-name map is updated the same way, so
// both lookups see the latest entry.
void ClassRegistry::Register(const TClassInfo& AInfo)
{
    ClassTable& t = Classes();
    t.ByName.insert(AInfo.Name, AInfo);
    t.NameByClass.insert(AInfo.MetaClass, AInfo.Name);
}

// The returned pointer points into the hash's storage and stays valid only while no class is
// registered.
const TClassInfo* ClassRegistry::Find(const QString& AClassName)
{
    ClassTable& t = Classes();
    auto it = t.ByName.constFind(AClassName);
    return it == t.ByName.constEnd() ? nullptr : &it.value();
}

// Goes from meta-object to name and then through the name table, so it returns exactly what Find
// by name returns.
const TClassInfo* ClassRegistry::Find(TClass AClass)
{
    ClassTable& t = Classes();
    auto it = t.NameByClass.constFind(AClass);
    if (it == t.NameByClass.constEnd())
        return nullptr;
    return Find(it.value());
}

// Order follows the hash, not registration order.
QList<const TClassInfo*> ClassRegistry::All()
{
    QList<const TClassInfo*> all;
    for (const TClassInfo& info : std::as_const(Classes().ByName))
        all.append(&info);
    return all;
}

// Unknown names and registered classes without a factory both throw EClassNotFound, with different
// messages.
TObject* CreateObjectByClassName(const QString& AClassName, TComponent* AOwner)
{
    const TClassInfo* info = ClassRegistry::Find(AClassName);
    if (!info)
        throw EClassNotFound(QStringLiteral("Class %1 not found").arg(AClassName));
    if (!info->Factory)
        throw EClassNotFound(QStringLiteral("Class %1 cannot be created").arg(AClassName));
    return info->Factory(AOwner);
}

// The base classes are registered under "platform." units, so with Auto defaults they stream their
// defaults from an instance.
REGISTER_CLASS(TObject, "platform.rtl.system");
REGISTER_CLASS(TPersistent, "platform.rtl.classes");
REGISTER_CLASS(TComponent, "platform.rtl.classes");
REGISTER_CLASS(TStrings, "platform.rtl.classes");
REGISTER_CLASS(TObjectList, "platform.rtl.classes");
REGISTER_CLASS(TCollectionItem, "platform.rtl.classes");

// ---------------------------------------------------------------- events

REGISTER_EVENT_TYPE(TNotifyEvent);

// Gives "ClassName.method", for example "TForm1.ButtonClick"; an unbound method gives an empty
// text.
QString TMethod::HandlerName() const
{
    if (Data.isNull())
        return QString();
    return QString::fromLatin1(Data->metaObject()->className()) + u'.' + QString::fromLatin1(Code);
}

// A null object returns an unbound method without checking the name.
TMethod MakeMethod(QObject* AObject, const char* AMethodName)
{
    TMethod m;
    if (!AObject)
        return m;
    const QMetaObject* mo = AObject->metaObject();
    bool found = false;
    // methodCount covers inherited methods too, and only the name is compared, so any overload or
    // signal or slot of that name is accepted.
    for (int i = 0; i < mo->methodCount() && !found; ++i)
        found = mo->method(i).name() == AMethodName;
    if (!found)
        throw EPropertyError(QStringLiteral("Method %1.%2 not found")
                                 .arg(QString::fromLatin1(mo->className()), QString::fromLatin1(AMethodName)));
    m.Data = AObject;
    m.Code = AMethodName;
    return m;
}

// Only ids passed to RegisterMethodType count; the sets take no lock.
bool IsMethodType(int AMetaTypeId)
{
    return MethodTypes().contains(AMetaTypeId);
}

void RegisterMethodType(int AMetaTypeId)
{
    MethodTypes().insert(AMetaTypeId);
}

bool IsProcedureType(int AMetaTypeId)
{
    return ProcedureTypes().contains(AMetaTypeId);
}

void RegisterProcedureType(int AMetaTypeId)
{
    ProcedureTypes().insert(AMetaTypeId);
}

// Passes the sender as the single TObject* argument.
void CallNotify(const TNotifyEvent& AEvent, TObject* ASender)
{
    CallMethod(AEvent, Q_ARG(TObject*, ASender));
}

// ---------------------------------------------------------------- TPersistent

void TPersistent::Assign(TPersistent* ASource)
{
    // Double dispatch: the source decides via AssignTo, so a class can support copying in either
    // direction by overriding Assign on the destination or AssignTo on the source.
    if (ASource) {
        ASource->AssignTo(this);
        return;
    }
    throw EConvertError(QStringLiteral("Cannot assign a nil to a %1").arg(ClassName()));
}

// Reached when neither side knows the other's type; the message names both classes.
void TPersistent::AssignTo(TPersistent* ADest)
{
    throw EConvertError(QStringLiteral("Cannot assign a %1 to a %2").arg(ClassName(), ADest->ClassName()));
}

// Base path is just the class name; items and collections build longer paths on top.
QString TPersistent::GetNamePath() const
{
    return ClassName();
}

// ---------------------------------------------------------------- TStrings

QString TStrings::Strings(int AIndex) const
{
    // Valid indexes are 0..Count-1; the message carries the rejected index.
    if (AIndex < 0 || AIndex >= FItems.size())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(AIndex));
    return FItems.at(AIndex);
}

void TStrings::SetStrings(int AIndex, const QString& AValue)
{
    if (AIndex < 0 || AIndex >= FItems.size())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(AIndex));
    // The Data change is bracketed by before and after notifications for the one row.
    Rows(TRowsChange::Data, AIndex, AIndex, true);
    FItems[AIndex] = AValue;
    Rows(TRowsChange::Data, AIndex, AIndex, false);
    // In a sorted list the new text may move the row; SortRows only issues a reset if the order is
    // actually broken.
    if (FSorted)
        SortRows();
    Changed();
}

// Every ordering, search and duplicate test of the list goes through this, so FCaseSensitive
// decides whether "abc" and "ABC" are the same line.
int TStrings::Compare(const QString& A, const QString& B) const
{
    return A.compare(B, FCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

// Binary search for the first line not less than AText; requires the list to be sorted by Compare.
// It keeps going left on equality, so for [a, b, b, c] and "b" it ends with AIndex 1, the first
// "b", and returns true.
bool TStrings::Find(const QString& AText, int& AIndex) const
{
    int lo = 0;
    int hi = FItems.size() - 1;
    bool found = false;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = Compare(FItems.at(mid), AText);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0)
                found = true;
        }
    }
    // When nothing matches, AIndex is where AText would be inserted to keep the order, from 0 up
    // to Count.
    AIndex = lo;
    return found;
}

// Unsorted lists append; sorted ones insert at Find's position, before any equal lines. Returns
// the row the text ended up in, or the existing row when a duplicate is ignored.
int TStrings::Add(const QString& AText)
{
    int index = FItems.size();
    // Duplicate rules apply only to sorted lists; any other duplicate setting inserts the copy
    // next to the existing one.
    if (FSorted) {
        if (Find(AText, index)) {
            if (FDuplicates == dupIgnore)
                return index;
            if (FDuplicates == dupError)
                throw EListError(QStringLiteral("String list does not allow duplicates"));
        }
    }
    Rows(TRowsChange::Insert, index, index, true);
    FItems.insert(index, AText);
    Rows(TRowsChange::Insert, index, index, false);
    Changed();
    return index;
}

// Direct placement would break the order, so sorted lists refuse it; AIndex may equal Count to
// append.
void TStrings::Insert(int AIndex, const QString& AText)
{
    if (FSorted)
        throw EListError(QStringLiteral("Operation not allowed on sorted list"));
    if (AIndex < 0 || AIndex > FItems.size())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(AIndex));
    Rows(TRowsChange::Insert, AIndex, AIndex, true);
    FItems.insert(AIndex, AText);
    Rows(TRowsChange::Insert, AIndex, AIndex, false);
    Changed();
}

// Same rules as Insert, but one notification pair covers rows AIndex..last, and an empty list
// changes nothing.
void TStrings::InsertStrings(int AIndex, const QStringList& AList)
{
    if (FSorted)
        throw EListError(QStringLiteral("Operation not allowed on sorted list"));
    if (AIndex < 0 || AIndex > FItems.size())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(AIndex));
    if (AList.isEmpty())
        return;
    // Inserting 3 lines at index 2 announces rows 2..4.
    const int last = AIndex + int(AList.size()) - 1;
    Rows(TRowsChange::Insert, AIndex, last, true);
    if (AIndex == 0)
        FItems = AList + FItems;
    else if (AIndex == FItems.size())
        FItems += AList;
    else
        FItems = FItems.mid(0, AIndex) + AList + FItems.mid(AIndex);
    Rows(TRowsChange::Insert, AIndex, last, false);
    Changed();
}

void TStrings::Delete(int AIndex)
{
    if (AIndex < 0 || AIndex >= FItems.size())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(AIndex));
    Rows(TRowsChange::Remove, AIndex, AIndex, true);
    FItems.removeAt(AIndex);
    Rows(TRowsChange::Remove, AIndex, AIndex, false);
    Changed();
}

// A zero or negative count is a no-op before any index check.
void TStrings::DeleteRange(int AIndex, int ACount)
{
    if (ACount <= 0)
        return;
    // The error reports the last row asked for, AIndex + ACount - 1.
    if (AIndex < 0 || AIndex + ACount > FItems.size())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(AIndex + ACount - 1));
    Rows(TRowsChange::Remove, AIndex, AIndex + ACount - 1, true);
    FItems.remove(AIndex, ACount);
    Rows(TRowsChange::Remove, AIndex, AIndex + ACount - 1, false);
    Changed();
}

// An already-empty list sends no notifications and no change event.
void TStrings::Clear()
{
    if (FItems.isEmpty())
        return;
    Rows(TRowsChange::Reset, 0, 0, true);
    FItems.clear();
    Rows(TRowsChange::Reset, 0, 0, false);
    Changed();
}

// The update bracket turns many Add calls into one OnChange at EndUpdate.
void TStrings::AddStrings(const QStringList& AList)
{
    BeginUpdate();
    for (const QString& s : AList)
        Add(s);
    EndUpdate();
}

// Replaces the content under one Reset pair and one OnChange; sorted lists still place and filter
// each line through Add.
void TStrings::SetList(const QStringList& AList)
{
    Rows(TRowsChange::Reset, 0, 0, true);
    // While FRowsQuiet is raised, the per-row Rows calls made by Add run inside the outer Reset
    // pair.
    ++FRowsQuiet;
    BeginUpdate();
    FItems.clear();
    // Forces EndUpdate to report a change even when both the old and new lists are empty.
    FChangedWhileUpdating = true;
    for (const QString& s : AList)
        Add(s);
    --FRowsQuiet;
    Rows(TRowsChange::Reset, 0, 0, false);
    EndUpdate();
}

// Sorted lists use the binary search, others a linear scan; both match through Compare and return
// -1 when absent.
int TStrings::IndexOf(const QString& AText) const
{
    if (FSorted) {
        int i = 0;
        return Find(AText, i) ? i : -1;
    }
    for (int i = 0; i < FItems.size(); ++i)
        if (Compare(FItems.at(i), AText) == 0)
            return i;
    return -1;
}

// Each line, the last one included, is followed by FLineBreak; an empty list gives an empty text.
QString TStrings::Text() const
{
    QString s;
    for (const QString& line : FItems) {
        s += line;
        s += FLineBreak;
    }
    return s;
}

// Splits on CR, LF or CRLF; a final break adds no empty line, so "a\nb\n" and "a\r\nb" both give
// [a, b], "a\n\nb" gives [a, "", b], and "" gives none.
void TStrings::SetText(const QString& AText)
{
    QStringList lines;
    QString cur;
    bool pending = false;
    for (int i = 0; i < AText.size(); ++i) {
        const QChar c = AText.at(i);
        if (c == u'\r' || c == u'\n') {
            lines.append(cur);
            cur.clear();
            pending = false;
            if (c == u'\r' && i + 1 < AText.size() && AText.at(i + 1) == u'\n')
                ++i;
        } else {
            cur += c;
            pending = true;
        }
    }
    // Trailing text without a line break still becomes a line.
    if (pending)
        lines.append(cur);
    SetList(lines);
}

// The part before the first '='; a line without '=' has an empty name.
QString TStrings::Names(int AIndex) const
{
    const QString s = Strings(AIndex);
    const int eq = s.indexOf(u'=');
    return eq < 0 ? QString() : s.left(eq);
}

// Names always match case-insensitively, whatever FCaseSensitive says, and the first match wins; a
// missing name gives an empty value.
QString TStrings::Values(const QString& AName) const
{
    for (const QString& s : FItems) {
        const int eq = s.indexOf(u'=');
        if (eq >= 0 && s.left(eq).compare(AName, Qt::CaseInsensitive) == 0)
            return s.mid(eq + 1);
    }
    return QString();
}

// Changes the first line with that name; an empty value deletes it, and a missing name with an
// empty value does nothing.
void TStrings::SetValues(const QString& AName, const QString& AValue)
{
    for (int i = 0; i < FItems.size(); ++i) {
        const int eq = FItems.at(i).indexOf(u'=');
        if (eq >= 0 && FItems.at(i).left(eq).compare(AName, Qt::CaseInsensitive) == 0) {
            // The rewritten line uses AName as given, so its spelling replaces the old one.
            if (AValue.isEmpty())
                Delete(i);
            else
                SetStrings(i, AName + u'=' + AValue);
            return;
        }
    }
    if (!AValue.isEmpty())
        Add(AName + u'=' + AValue);
}

// Stable, so lines Compare calls equal keep their relative order.
void TStrings::SortList()
{
    std::stable_sort(FItems.begin(), FItems.end(),
                     [this](const QString& a, const QString& b) { return Compare(a, b) < 0; });
    // With dupIgnore, runs of equal lines collapse to the first one.
    if (FDuplicates == dupIgnore) {
        auto last = std::unique(FItems.begin(), FItems.end(),
                                [this](const QString& a, const QString& b) { return Compare(a, b) == 0; });
        FItems.erase(last, FItems.end());
    }
}

// Turning sorting off keeps the present order and sends no change.
void TStrings::SetSorted(bool AValue)
{
    if (FSorted == AValue)
        return;
    FSorted = AValue;
    if (FSorted) {
        SortRows();
        Changed();
    }
}

// A sorted list must be re-sorted because Compare changed; turning case sensitivity on can reorder
// "b" and "B" or separate lines that were duplicates.
void TStrings::SetCaseSensitive(bool AValue)
{
    if (FCaseSensitive == AValue)
        return;
    FCaseSensitive = AValue;
    if (FSorted) {
        SortRows();
        Changed();
    }
}

void TStrings::SortRows()
{
    // Lines added to a sorted list went to their place already: only a reorder resets the views.
    const auto less = [this](const QString& a, const QString& b) { return Compare(a, b) < 0; };
    const auto same = [this](const QString& a, const QString& b) { return Compare(a, b) == 0; };
    // Skips the reset when the order holds already and, under dupIgnore, no two neighbours are
    // equal.
    if (std::is_sorted(FItems.cbegin(), FItems.cend(), less)
        && (FDuplicates != dupIgnore || std::adjacent_find(FItems.cbegin(), FItems.cend(), same) == FItems.cend()))
        return;
    Rows(TRowsChange::Reset, 0, 0, true);
    ++FRowsQuiet;
    SortList();
    --FRowsQuiet;
    Rows(TRowsChange::Reset, 0, 0, false);
}

// Only the call that brings the count to zero acts, and only if something changed; surplus calls
// at zero are ignored. Sorting is deferred to this point.
void TStrings::EndUpdate()
{
    if (FUpdateCount > 0 && --FUpdateCount == 0 && FChangedWhileUpdating) {
        FChangedWhileUpdating = false;
        if (FSorted)
            SortRows();
        if (OnChange)
            OnChange();
    }
}

// Inside an update bracket the change is only recorded; EndUpdate fires OnChange once.
void TStrings::Changed()
{
    if (FUpdateCount > 0) {
        FChangedWhileUpdating = true;
        return;
    }
    if (OnChange)
        OnChange();
}

// Copies another string list's lines through SetList; any other source goes through the
// TPersistent double dispatch.
void TStrings::Assign(TPersistent* ASource)
{
    if (auto* src = qobject_cast<TStrings*>(ASource)) {
        SetList(src->List());
        return;
    }
    TPersistent::Assign(ASource);
}

// ---------------------------------------------------------------- TObjectList

TObjectList::~TObjectList()
{
    // Owned items are freed with the list.
    Clear();
}

// Appends without checks, null included, and returns the new index.
int TObjectList::Add(TObject* AObject)
{
    FItems.append(AObject);
    return FItems.size() - 1;
}

void TObjectList::Insert(int AIndex, TObject* AObject)
{
    if (AIndex < 0 || AIndex > FItems.size())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(AIndex));
    FItems.insert(AIndex, AObject);
}

// Both indexes must be existing rows; the message shows only AFrom.
void TObjectList::Move(int AFrom, int ATo)
{
    if (AFrom < 0 || AFrom >= FItems.size() || ATo < 0 || ATo >= FItems.size())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(AFrom));
    FItems.move(AFrom, ATo);
}

// Removes the row first, then frees the object if the list owns it; null entries are just removed.
void TObjectList::Delete(int AIndex)
{
    TObject* o = Extract(AIndex);
    if (FOwnsObjects && o)
        o->Free();
}

// Hands the object back without freeing it, whatever FOwnsObjects says.
TObject* TObjectList::Extract(int AIndex)
{
    if (AIndex < 0 || AIndex >= FItems.size())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(AIndex));
    return FItems.takeAt(AIndex);
}

void TObjectList::Clear()
{
    // The list is emptied before any item is freed, so code run by a freed item sees an empty
    // list.
    QList<TObject*> items;
    items.swap(FItems);
    if (FOwnsObjects)
        for (TObject* o : items)
            if (o)
                o->Free();
}

// A null class means the list's item class; the class must inherit from it and be registered by
// name, or creation throws.
TObject* TObjectList::ListAddNew(TClass AClass)
{
    TClass cls = AClass ? AClass : FItemClass;
    if (!cls->inherits(FItemClass))
        throw EConvertError(QStringLiteral("%1 is not a %2").arg(ClassNameOf(cls), ClassNameOf(FItemClass)));
    TObject* o = CreateObjectByClassName(ClassNameOf(cls));
    Add(o);
    return o;
}

// ---------------------------------------------------------------- collections

TCollectionItem::~TCollectionItem()
{
    // A collection item always leaves its collection when destroyed, which is how Delete and Clear
    // shrink the list.
    if (FCollection)
        FCollection->RemoveItem(this);
}

// Moving to another collection removes the item from the old one and appends it to the new one.
void TCollectionItem::SetCollection(TCollection* ACollection)
{
    if (FCollection == ACollection)
        return;
    if (FCollection)
        FCollection->RemoveItem(this);
    if (ACollection)
        ACollection->InsertItem(this, ACollection->Count());
}

// Linear search; -1 when the item has no collection.
int TCollectionItem::Index() const
{
    return FCollection ? FCollection->FItems.indexOf(const_cast<TCollectionItem*>(this)) : -1;
}

QString TCollectionItem::DisplayName() const
{
    return ClassName();
}

// The owner of an item is its collection.
TPersistent* TCollectionItem::GetOwner() const
{
    return FCollection;
}

// Prefixes the collection's path with the item's position, for example "Form1.Columns[2]" when the
// collection's path is "Form1.Columns".
QString TCollectionItem::GetNamePath() const
{
    if (FCollection)
        return QStringLiteral("%1[%2]").arg(FCollection->GetNamePath()).arg(Index());
    return ClassName();
}

// Reports this one item, but only outside an update bracket.
void TCollectionItem::Changed()
{
    if (FCollection && FCollection->FUpdateCount == 0)
        FCollection->Update(this);
}

// The item class must be registered by name for Add and Insert to create items.
TCollection::TCollection(TClass AItemClass, TPersistent* AOwner) : FItemClass(AItemClass), FOwner(AOwner) {}

TCollection::~TCollection()
{
    // Keeps the update count above zero so the items removing themselves during Clear never fire
    // OnUpdate while the collection is torn down.
    FUpdateCount = 1;
    Clear();
}

// Appends a new item of the collection's item class.
TCollectionItem* TCollection::Add()
{
    return Insert(FItems.size());
}

// Creates an item of the collection's class by name; an object that is not a collection item is
// freed and the call throws.
TCollectionItem* TCollection::Insert(int AIndex)
{
    TObject* o = CreateObjectByClassName(ClassNameOf(FItemClass));
    auto* item = qobject_cast<TCollectionItem*>(o);
    if (!item) {
        o->Free();
        throw EConvertError(QStringLiteral("%1 is not a collection item").arg(ClassNameOf(FItemClass)));
    }
    // Out-of-range positions are clamped: Insert(99) on 3 items appends at 3, Insert(-1) puts the
    // item first.
    InsertItem(item, qBound(0, AIndex, int(FItems.size())));
    return item;
}

// A subclass of the item class is created by its own name and appended; null or the item class
// itself go through Add.
TObject* TCollection::ListAddNew(TClass AClass)
{
    if (AClass && AClass != FItemClass) {
        if (!AClass->inherits(FItemClass))
            throw EConvertError(QStringLiteral("%1 is not a %2").arg(ClassNameOf(AClass), ClassNameOf(FItemClass)));
        auto* item = qobject_cast<TCollectionItem*>(CreateObjectByClassName(ClassNameOf(AClass)));
        InsertItem(item, FItems.size());
        return item;
    }
    return Add();
}

// Freeing the item makes its destructor remove it from FItems.
void TCollection::Delete(int AIndex)
{
    if (AIndex < 0 || AIndex >= FItems.size())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(AIndex));
    FItems.at(AIndex)->Free();
}

// An empty collection sends no update; otherwise the bracket gives a single OnUpdate at the end.
void TCollection::Clear()
{
    if (FItems.isEmpty())
        return;
    BeginUpdate();
    // Each Free removes the last item from FItems through its destructor, so the loop shrinks to
    // empty.
    while (!FItems.isEmpty())
        FItems.last()->Free();
    EndUpdate();
}

// Stable, so items ALess considers equal keep their order; one whole-collection update follows
// unless an update is in progress.
void TCollection::Sort(const std::function<bool(TCollectionItem*, TCollectionItem*)>& ALess)
{
    std::stable_sort(FItems.begin(), FItems.end(), ALess);
    if (FUpdateCount == 0)
        Update(nullptr);
}

// Only the call reaching zero reports, with a null item meaning the whole collection; surplus
// calls are ignored.
void TCollection::EndUpdate()
{
    if (FUpdateCount > 0 && --FUpdateCount == 0)
        Update(nullptr);
}

// Without an owner the collection's path is its class name.
QString TCollection::GetNamePath() const
{
    return FOwner ? FOwner->GetNamePath() : ClassName();
}

// Rebuilds this collection as one new item per source item, each copied through its own Assign,
// with one update at the end; non-collection sources fall back to TPersistent.
void TCollection::Assign(TPersistent* ASource)
{
    auto* src = qobject_cast<TCollection*>(ASource);
    if (!src) {
        TPersistent::Assign(ASource);
        return;
    }
    BeginUpdate();
    Clear();
    for (TCollectionItem* it : std::as_const(src->FItems))
        Add()->Assign(it);
    EndUpdate();
}

// A null item means the whole collection changed.
void TCollection::Update(TCollectionItem* AItem)
{
    if (OnUpdate)
        OnUpdate(AItem);
}

// Precondition: AIndex is within 0..Count. Linking FCollection here is what lets the item's
// destructor remove itself later.
void TCollection::InsertItem(TCollectionItem* AItem, int AIndex)
{
    AItem->FCollection = this;
    FItems.insert(AIndex, AItem);
    if (FUpdateCount == 0)
        Update(nullptr);
}

// Also clears the item's back-link so its destructor does not remove it twice.
void TCollection::RemoveItem(TCollectionItem* AItem)
{
    FItems.removeOne(AItem);
    AItem->FCollection = nullptr;
    if (FUpdateCount == 0)
        Update(nullptr);
}

// ---------------------------------------------------------------- TComponent

bool IsValidIdent(const QString& AName)
{
    // ASCII letters and underscore anywhere, digits only after the first character: "_a1" passes,
    // "1a", "a-b" and any non-ASCII letter fail, and so does an empty name.
    if (AName.isEmpty())
        return false;
    for (int i = 0; i < AName.size(); ++i) {
        const QChar c = AName.at(i);
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
        const bool digit = c >= u'0' && c <= u'9';
        if (!(letter || (i > 0 && digit)))
            return false;
    }
    return true;
}

// Joining the owner runs its duplicate-name check and its opInsert notification.
TComponent::TComponent(TComponent* AOwner)
{
    if (AOwner)
        AOwner->InsertComponent(this);
}

TComponent::~TComponent()
{
    FComponentState |= csDestroying;
    // Hides this component from ObjectByHash and ObjectAlive while it is being destroyed.
    Identities().MarkDying(this, HashCode());
    // Tell everyone who asked, then forget them in both directions.
    const QList<TComponent*> notifies = FFreeNotifies;
    // The copy is iterated and the own list cleared first, because each partner's Notification
    // removes links and would otherwise change the list being walked.
    FFreeNotifies.clear();
    for (TComponent* c : notifies) {
        c->FFreeNotifies.removeOne(this);
        c->Notification(this, TOperation::opRemove);
    }
    // Children are freed before this component leaves its owner, so they are gone before the owner
    // hears of the removal.
    DestroyComponents();
    // Absent when this component was freed by its owner's DestroyComponents, which detaches it
    // before Free.
    if (FOwner)
        FOwner->RemoveComponent(this);
}

// Run by Free before any destructor, so derived destructors already see csDestroying and lookups
// already miss this object.
void TComponent::BeforeDestruction()
{
    FComponentState |= csDestroying;
    Identities().MarkDying(this, HashCode());
}

// Renaming to the current name does nothing; an empty name is always accepted, others must be
// identifiers and unique among the owner's components.
void TComponent::SetName(const QString& AName)
{
    if (FName == AName)
        return;
    if (!AName.isEmpty() && !IsValidIdent(AName))
        throw EComponentError(QStringLiteral("'%1' is not a valid component name").arg(AName));
    // An owned component is checked against its siblings; an unowned one calls its own
    // ValidateRename with no component, which the base version accepts.
    if (FOwner)
        FOwner->ValidateRename(this, FName, AName);
    else
        ValidateRename(nullptr, FName, AName);
    const QString old = FName;
    FName = AName;
    // The QObject name is kept equal to the component name.
    setObjectName(AName);
    if (FOwner)
        FOwner->IndexRename(this, old);
}

// Does nothing until FindComponent has built the index; afterwards every rename of an owned
// component keeps it in step.
void TComponent::IndexRename(TComponent* AComponent, const QString& AOldName)
{
    if (!FNameIndex)
        return;
    // The old entry is erased only if it still maps to this component.
    if (!AOldName.isEmpty()) {
        auto it = FNameIndex->find(NameKey(AOldName));
        if (it != FNameIndex->end() && it.value() == AComponent)
            FNameIndex->erase(it);
    }
    if (!AComponent->FName.isEmpty())
        FNameIndex->insert(NameKey(AComponent->FName), AComponent);
}

void TComponent::ValidateRename(TComponent* AComponent, const QString& ACurName, const QString& ANewName)
{
    // A rename that only changes letter case, such as "Button1" to "BUTTON1", skips the duplicate
    // check, since the name clashes with no one else.
    if (AComponent && !ANewName.isEmpty() && ACurName.compare(ANewName, Qt::CaseInsensitive) != 0) {
        if (TComponent* other = FindComponent(ANewName); other && other != AComponent)
            throw EComponentError(QStringLiteral("A component named %1 already exists").arg(ANewName));
    }
}

// Names are compared case-insensitively; an empty name never matches.
TComponent* TComponent::FindComponent(const QString& AName) const
{
    if (AName.isEmpty())
        return nullptr;
    // Small owners are scanned linearly without building an index.
    if (!FNameIndex && FComponents.size() < kNameIndexFrom) {
        for (TComponent* c : FComponents)
            if (c->FName.compare(AName, Qt::CaseInsensitive) == 0)
                return c;
        return nullptr;
    }
    if (!FNameIndex) {
        // Names are unique among the owned components, so one entry per name.
        auto index = std::make_unique<QHash<QString, TComponent*>>();
        index->reserve(FComponents.size() * 2);
        for (TComponent* c : FComponents)
            if (!c->FName.isEmpty())
                index->insert(NameKey(c->FName), c);
        // The index is a lazily built cache, stored through const_cast; from then on Insert,
        // Remove and IndexRename keep it current.
        const_cast<TComponent*>(this)->FNameIndex = std::move(index);
    }
    return FNameIndex->value(NameKey(AName), nullptr);
}

// Linear search; -1 for a component without owner.
int TComponent::ComponentIndex() const
{
    return FOwner ? FOwner->FComponents.indexOf(const_cast<TComponent*>(this)) : -1;
}

// Reorders the component among its owner's children; unowned components are left alone.
void TComponent::SetComponentIndex(int AIndex)
{
    if (!FOwner)
        return;
    const int from = ComponentIndex();
    // Clamped to the existing range: with 5 children, 10 becomes 4 and -3 becomes 0.
    const int to = qBound(0, AIndex, int(FOwner->FComponents.size()) - 1);
    if (from >= 0 && from != to)
        FOwner->FComponents.move(from, to);
}

// Any child with the same name, compared case-insensitively, makes the insert fail; unnamed
// components always pass.
void TComponent::ValidateInsert(TComponent* AComponent)
{
    if (!AComponent->FName.isEmpty() && FindComponent(AComponent->FName))
        throw EComponentError(QStringLiteral("A component named %1 already exists").arg(AComponent->FName));
}

// Re-adding a component to its present owner is a no-op.
void TComponent::InsertComponent(TComponent* AComponent)
{
    if (!AComponent || AComponent->FOwner == this)
        return;
    // Validation comes before leaving the old owner, so a name clash leaves the component where it
    // was.
    ValidateInsert(AComponent);
    if (AComponent->FOwner)
        AComponent->FOwner->RemoveComponent(AComponent);
    Insert(AComponent);
    Notification(AComponent, TOperation::opInsert);
}

// Ignores components owned elsewhere; the owner is notified while the component is still in its
// list.
void TComponent::RemoveComponent(TComponent* AComponent)
{
    if (!AComponent || AComponent->FOwner != this)
        return;
    // The base Notification also drops any free-notification link to the leaving component.
    Notification(AComponent, TOperation::opRemove);
    Remove(AComponent);
}

// Low-level link without validation or notification; callers run those first.
void TComponent::Insert(TComponent* AComponent)
{
    FComponents.append(AComponent);
    AComponent->FOwner = this;
    if (FNameIndex && !AComponent->FName.isEmpty())
        FNameIndex->insert(NameKey(AComponent->FName), AComponent);
}

void TComponent::Remove(TComponent* AComponent)
{
    // Components leave newest first when their owner is destroyed: search from the end.
    const qsizetype i = FComponents.lastIndexOf(AComponent);
    if (i >= 0)
        FComponents.removeAt(i);
    AComponent->FOwner = nullptr;
    if (FNameIndex && !AComponent->FName.isEmpty()) {
        auto it = FNameIndex->find(NameKey(AComponent->FName));
        if (it != FNameIndex->end() && it.value() == AComponent)
            FNameIndex->erase(it);
    }
}

// Each child is detached before it is freed, so its destructor finds no owner and no removal
// notification is sent back here.
void TComponent::DestroyComponents()
{
    // Last created first; each child removes itself from the list as it goes.
    while (!FComponents.isEmpty()) {
        TComponent* c = FComponents.last();
        Remove(c);
        c->Free();
    }
}

// An opRemove means the component is going away or leaving, so any free-notification link to it is
// dropped; opInsert does nothing in the base.
void TComponent::Notification(TComponent* AComponent, TOperation AOperation)
{
    if (AOperation == TOperation::opRemove && AComponent)
        RemoveFreeNotification(AComponent);
}

// Links both sides, so whichever of the two is destroyed first tells the other; null, self and
// existing links are ignored.
void TComponent::FreeNotification(TComponent* AComponent)
{
    if (!AComponent || AComponent == this)
        return;
    if (!FFreeNotifies.contains(AComponent))
        FFreeNotifies.append(AComponent);
    if (!AComponent->FFreeNotifies.contains(this))
        AComponent->FFreeNotifies.append(this);
    FComponentState |= csFreeNotification;
}

// Unlinks both sides; the flag is cleared once this component has no partners left.
void TComponent::RemoveFreeNotification(TComponent* AComponent)
{
    if (!AComponent)
        return;
    FFreeNotifies.removeOne(AComponent);
    AComponent->FFreeNotifies.removeOne(this);
    if (FFreeNotifies.isEmpty())
        FComponentState &= ~TComponentState(csFreeNotification);
}

// Base handling just leaves the loading state; overrides can add work that needs the whole tree
// loaded.
void TComponent::Loaded()
{
    FComponentState &= ~TComponentState(csLoading);
}

// Marks this component and every descendant as loading, parents first.
void TComponent::BeginLoading()
{
    FComponentState |= csLoading;
    for (TComponent* c : std::as_const(FComponents))
        c->BeginLoading();
}

void TComponent::EndLoading()
{
    // The copy protects the walk if a child's Loaded changes the list; children finish before
    // their parent.
    const QList<TComponent*> owned = FComponents;
    for (TComponent* c : owned)
        c->EndLoading();
    Loaded();
}

// Sets or clears one state flag, leaving the others unchanged.
void TComponent::SetComponentStateFlag(TComponentStateFlag AFlag, bool AOn)
{
    FComponentState.setFlag(AFlag, AOn);
}

void TComponent::SetComponentStyleFlag(TComponentStyleFlag AFlag, bool AOn)
{
    FComponentStyle.setFlag(AFlag, AOn);
}

void TComponent::SetSubComponent(bool AIsSubComponent)
{
    FComponentStyle.setFlag(csSubComponent, AIsSubComponent);
}

// Applies to the whole owned tree, parent first.
void TComponent::SetDesigning(bool ADesigning)
{
    FComponentState.setFlag(csDesigning, ADesigning);
    for (TComponent* c : std::as_const(FComponents))
        c->SetDesigning(ADesigning);
}

// Unlike SetDesigning, only this component changes.
void TComponent::SetInline(bool AInline)
{
    FComponentState.setFlag(csInline, AInline);
}

// A component's path is its own name, which is empty while unnamed.
QString TComponent::GetNamePath() const
{
    return FName;
}
