#pragma once
// The object model: TObject, the class registry, identity hashes, events (method pointers),
// TPersistent, TComponent, string lists, collections and object lists.

#include "platform/rtl/sysutils.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <type_traits>

class TObject;
class TComponent;
class TCollection;

// A class reference: the meta-object of a class of the object model.
using TClass = const QMetaObject*;

// ---------------------------------------------------------------- TObject

class TObject : public QObject {
    Q_OBJECT
public:
    TObject();
    ~TObject() override;

    // The class name as declared ("TButton"); never "QObject". Shared text, no allocation per call.
    QString ClassName() const;
    TClass ClassType() const { return metaObject(); }
    bool InheritsFrom(TClass AClass) const { return metaObject()->inherits(AClass); }
    template <class T> bool Is() const { return metaObject()->inherits(&T::staticMetaObject); }

    // Identity hash: signed 32-bit, unique among live objects, never -1 or -2, stable for the
    // object's life. The same code the inspector shows and keys its views by.
    int HashCode() const { return FHashCode; }

    QString UnitName() const;
    int InstanceSize() const;

    // Runs just before the destructors; TComponent marks itself csDestroying here.
    virtual void BeforeDestruction() {}
    // The preferred way to destroy an object: BeforeDestruction, then delete.
    void Free();

private:
    int FHashCode;
};

// Frees an object and clears the pointer.
template <class T> void FreeAndNil(T*& AObject)
{
    T* o = AObject;
    AObject = nullptr;
    if (o)
        o->Free();
}

// Class of a class reference: its parent class up to TObject, nullptr above TObject.
TClass ClassParent(TClass AClass);
// Shared text, one per class: no allocation per call.
QString ClassNameOf(TClass AClass);
// The ancestry of a class from the class itself up to and including TObject.
QList<TClass> ClassAncestry(TClass AClass);

// The live object with the given identity hash, or nullptr. Never returns a destroyed object.
TObject* ObjectByHash(int AHashCode);
// The place of an identity hash code in the order objects were made (a bijection): a key under
// which objects made one after the other stay neighbours in a hash table.
quint32 IdentityOrdinal(int AHashCode);
// Whether AObject, known to have had the identity hash AHashCode, is still alive and, for a
// component, not being destroyed. Never reads AObject itself, so it is safe on a pointer to
// freed memory.
bool ObjectAlive(const TObject* AObject, int AHashCode);

// A weak reference that checks through the identity table: nullptr once the object is destroyed
// or, for a component, being destroyed.
// Setting it up touches nothing of the target but its hash code.
template <class T>
class TWeakRef {
public:
    TWeakRef() = default;
    TWeakRef(T* AObject) : FObject(AObject), FHashCode(AObject ? AObject->HashCode() : 0) {}
    T* data() const { return FObject && ObjectAlive(FObject, FHashCode) ? FObject : nullptr; }
    void clear() { FObject = nullptr; }

private:
    T* FObject = nullptr;
    int FHashCode = 0;
};
// Number of live TObjects, and the live ones counted by class name (for the leak report).
int LiveObjectCount();
QList<QPair<QString, int>> LiveObjectsByClass();

// ---------------------------------------------------------------- class registry

struct TClassInfo {
    TClass MetaClass = nullptr;
    QString Name;
    QString UnitName;
    int InstanceSize = 0;
    // Makes a new instance; components get the owner, other classes ignore it.
    std::function<TObject*(TComponent* AOwner)> Factory;
    // Whether streaming may construct a pristine instance to learn default values. When false it
    // takes them from the nearest ancestor that allows it. A constructor can do anything (build a
    // form, open a file, start an inspector), so only the platform's own classes allow it unless
    // a class is registered with REGISTER_CLASS_INSTANCE_DEFAULTS.
    bool DefaultsFromInstance = true;
};

namespace ClassRegistry {
void Register(const TClassInfo& AInfo);
const TClassInfo* Find(const QString& AClassName);  // exact name
const TClassInfo* Find(TClass AClass);
QList<const TClassInfo*> All();
}

enum class TStreamDefaults { Auto, FromInstance, FromAncestor };

// Auto: from an instance for the platform's classes (units "platform.*"), else from the ancestor.
bool DefaultsFromInstanceFor(const char* AUnitName, TStreamDefaults ADefaults);

template <class T>
void RegisterClass(const char* AUnitName, TStreamDefaults ADefaults = TStreamDefaults::Auto)
{
    TClassInfo info;
    info.MetaClass = &T::staticMetaObject;
    info.Name = QString::fromLatin1(T::staticMetaObject.className());
    info.UnitName = QString::fromLatin1(AUnitName);
    info.InstanceSize = static_cast<int>(sizeof(T));
    info.DefaultsFromInstance = DefaultsFromInstanceFor(AUnitName, ADefaults);
    if constexpr (!std::is_abstract_v<T>) {
        if constexpr (std::is_constructible_v<T, TComponent*>)
            info.Factory = [](TComponent* AOwner) -> TObject* { return new T(AOwner); };
        else if constexpr (std::is_default_constructible_v<T>)
            info.Factory = [](TComponent*) -> TObject* { return new T(); };
    }
    ClassRegistry::Register(info);
}

// Static registration in a .cpp: REGISTER_CLASS(TButton, "platform.ui.stdctrls");
#define KESTRIN_CAT2(a, b) a##b
#define KESTRIN_CAT(a, b) KESTRIN_CAT2(a, b)
#define REGISTER_CLASS(T, Unit) \
    static const bool KESTRIN_CAT(kRegistered_, __COUNTER__) = (::RegisterClass<T>(Unit), true)
#define REGISTER_CLASS_NO_DEFAULTS(T, Unit) \
    static const bool KESTRIN_CAT(kRegistered_, __COUNTER__) = \
        (::RegisterClass<T>(Unit, ::TStreamDefaults::FromAncestor), true)
// For a class outside the platform whose constructor only sets fields.
#define REGISTER_CLASS_INSTANCE_DEFAULTS(T, Unit) \
    static const bool KESTRIN_CAT(kRegistered_, __COUNTER__) = \
        (::RegisterClass<T>(Unit, ::TStreamDefaults::FromInstance), true)

// Creates an instance of a registered class by name; raises EClassNotFound.
TObject* CreateObjectByClassName(const QString& AClassName, TComponent* AOwner = nullptr);

// ---------------------------------------------------------------- events

// A method pointer: the handler's object and the name of its invokable method
// ("void btnAddMemoClick(TObject* Sender)" is bound as object + "btnAddMemoClick").
struct TMethod {
    QPointer<QObject> Data;
    QByteArray Code;

    bool Assigned() const { return !Data.isNull() && !Code.isEmpty(); }
    bool HasObject() const { return !Data.isNull(); }
    // "TfrmVAMOFMX.btnAddMemoClick"; empty when nothing is bound.
    QString HandlerName() const;
    bool operator==(const TMethod& O) const { return Data == O.Data && Code == O.Code; }
    bool operator!=(const TMethod& O) const { return !(*this == O); }
};

// Binds a handler by name. Raises EPropertyError when the object has no such invokable method.
TMethod MakeMethod(QObject* AObject, const char* AMethodName);

// Calls a bound handler with the given arguments (types must match the handler's signature).
// Does nothing when nothing is bound. Exceptions of the handler pass to the caller.
template <class... Args>
void CallMethod(const TMethod& AMethod, Args... AArgs)
{
    if (!AMethod.Assigned())
        return;
    QObject* target = AMethod.Data.data();
    QMetaObject::invokeMethod(target, AMethod.Code.constData(), Qt::DirectConnection, AArgs...);
}

// The metatype ids of every method-pointer type (property kind "method").
bool IsMethodType(int AMetaTypeId);
void RegisterMethodType(int AMetaTypeId);

// Declares an event type: a distinct method-pointer type so that published events keep their
// own type names (TNotifyEvent, TDataSetNotifyEvent, ...).
#define DECLARE_EVENT_TYPE(Name)                                  \
    struct Name : TMethod {                                       \
        Name() = default;                                         \
        Name(const TMethod& M) : TMethod(M) {}                    \
    };                                                            \
    Q_DECLARE_METATYPE(Name)
// In one .cpp: REGISTER_EVENT_TYPE(TNotifyEvent);
#define REGISTER_EVENT_TYPE(Name)                                                        \
    static const bool KESTRIN_CAT(kEventRegistered_, __COUNTER__) =                      \
        (::RegisterMethodType(qRegisterMetaType<Name>(#Name)), true)

DECLARE_EVENT_TYPE(TNotifyEvent)

// A plain procedure pointer, bound to no object (property kind "procedure"). It has no handler
// name and is neither streamed nor persisted.
struct TProcedure {
    void (*Code)() = nullptr;

    bool Assigned() const { return Code != nullptr; }
    bool operator==(const TProcedure& O) const { return Code == O.Code; }
    bool operator!=(const TProcedure& O) const { return !(*this == O); }
};

// The metatype ids of every procedure type (property kind "procedure").
bool IsProcedureType(int AMetaTypeId);
void RegisterProcedureType(int AMetaTypeId);

#define DECLARE_PROCEDURE_TYPE(Name)                              \
    struct Name : TProcedure {                                    \
        Name() = default;                                         \
        Name(const TProcedure& P) : TProcedure(P) {}              \
    };                                                            \
    Q_DECLARE_METATYPE(Name)
// In one .cpp: REGISTER_PROCEDURE_TYPE(TMyProc);
#define REGISTER_PROCEDURE_TYPE(Name)                                                    \
    static const bool KESTRIN_CAT(kProcRegistered_, __COUNTER__) =                       \
        (::RegisterProcedureType(qRegisterMetaType<Name>(#Name)), true)

// Invokes a notify event with a sender: handler signature (TObject* Sender).
void CallNotify(const TNotifyEvent& AEvent, TObject* ASender);

// ---------------------------------------------------------------- TPersistent

class TPersistent : public TObject {
    Q_OBJECT
public:
    TPersistent() = default;
    // Copies published values from a source of a compatible class. Raises EConvertError
    // "Cannot assign a X to a Y" otherwise.
    virtual void Assign(TPersistent* ASource);
    // The object that holds this one as a sub-object, if any.
    virtual TPersistent* GetOwner() const { return nullptr; }
    // "Font" of "Edit1.TextSettings.Font"; used by streaming and error texts.
    virtual QString GetNamePath() const;

protected:
    virtual void AssignTo(TPersistent* ADest);
};

// ---------------------------------------------------------------- TStrings

// A string list with change notification, published as a sub-object (memo lines, SQL text,
// connection parameters). Optionally sorted, case-insensitive, without duplicates.
class TStrings : public TPersistent {
    Q_OBJECT
public:
    enum TDuplicates { dupIgnore, dupAccept, dupError };
    Q_ENUM(TDuplicates)

    TStrings() = default;
    explicit TStrings(TPersistent* AOwner) : FOwner(AOwner) {}

    int Count() const { return FItems.size(); }
    QString Strings(int AIndex) const;
    void SetStrings(int AIndex, const QString& AValue);
    const QStringList& List() const { return FItems; }
    int Add(const QString& AText);
    void Insert(int AIndex, const QString& AText);
    void Delete(int AIndex);
    void Clear();
    void AddStrings(const QStringList& AList);
    void SetList(const QStringList& AList);
    int IndexOf(const QString& AText) const;
    bool Find(const QString& AText, int& AIndex) const;  // binary search in a sorted list

    // Lines separated by line breaks; on reading CR LF, LF and CR all end a line.
    QString Text() const;
    void SetText(const QString& AText);
    QString LineBreak() const { return FLineBreak; }
    void SetLineBreak(const QString& A) { FLineBreak = A; }

    // name=value pairs
    QString Values(const QString& AName) const;
    void SetValues(const QString& AName, const QString& AValue);
    QString Names(int AIndex) const;

    bool Sorted() const { return FSorted; }
    void SetSorted(bool AValue);
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool AValue);
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates A) { FDuplicates = A; }

    // Inserts several lines at AIndex, or deletes ACount lines from AIndex, as one change.
    void InsertStrings(int AIndex, const QStringList& AList);
    void DeleteRange(int AIndex, int ACount);

    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    std::function<void()> OnChange;

    // Views over the lines (an item model) are told of every change of the rows as it happens,
    // inside an update too: once before (ABefore) and once after. Insert and Remove name the
    // rows AFirst..ALast (after the change for an insert, before it for a removal); Data a line
    // that changed in place; Reset anything else.
    enum class TRowsChange { Insert, Remove, Data, Reset };
    std::function<void(TRowsChange AKind, int AFirst, int ALast, bool ABefore)> OnRowsChange;

    void Assign(TPersistent* ASource) override;
    TPersistent* GetOwner() const override { return FOwner; }

private:
    void Changed();
    int Compare(const QString& A, const QString& B) const;
    void SortList();
    // Sorts, telling the views (a reset) only when the order changes.
    void SortRows();
    void Rows(TRowsChange AKind, int AFirst, int ALast, bool ABefore)
    {
        if (OnRowsChange && FRowsQuiet == 0)
            OnRowsChange(AKind, AFirst, ALast, ABefore);
    }

    TPersistent* FOwner = nullptr;
    QStringList FItems;
    QString FLineBreak = QStringLiteral("\r\n");
    bool FSorted = false;
    bool FCaseSensitive = false;
    TDuplicates FDuplicates = dupIgnore;
    int FUpdateCount = 0;
    bool FChangedWhileUpdating = false;
    int FRowsQuiet = 0;  // inside a change that is told as one reset
};

// ---------------------------------------------------------------- lists of objects

// A published list of objects: written as a JSON array of objects, each with its "$type".
class TPersistentList : public TPersistent {
    Q_OBJECT
public:
    virtual int ListCount() const = 0;
    virtual TObject* ListItem(int AIndex) const = 0;
    virtual void ListClear() = 0;
    // Makes a new element of the given class (or of the list's item class) and appends it.
    virtual TObject* ListAddNew(TClass AClass) = 0;
    // Class that elements must inherit from.
    virtual TClass ListItemClass() const = 0;
};

// A list of objects that owns them unless told otherwise.
class TObjectList : public TPersistentList {
    Q_OBJECT
public:
    explicit TObjectList(bool AOwnsObjects = true, TClass AItemClass = &TObject::staticMetaObject)
        : FOwnsObjects(AOwnsObjects), FItemClass(AItemClass) {}
    ~TObjectList() override;

    int Count() const { return FItems.size(); }
    TObject* Items(int AIndex) const { return FItems.at(AIndex); }
    template <class T> T* ItemAs(int AIndex) const { return qobject_cast<T*>(FItems.at(AIndex)); }
    int Add(TObject* AObject);
    void Insert(int AIndex, TObject* AObject);
    void Move(int AFrom, int ATo);
    void Delete(int AIndex);          // frees when owning
    TObject* Extract(int AIndex);     // never frees
    int IndexOf(TObject* AObject) const { return FItems.indexOf(AObject); }
    void Clear();
    bool OwnsObjects() const { return FOwnsObjects; }
    void SetOwnsObjects(bool A) { FOwnsObjects = A; }
    const QList<TObject*>& List() const { return FItems; }

    int ListCount() const override { return Count(); }
    TObject* ListItem(int AIndex) const override { return Items(AIndex); }
    void ListClear() override { Clear(); }
    TObject* ListAddNew(TClass AClass) override;
    TClass ListItemClass() const override { return FItemClass; }

private:
    bool FOwnsObjects;
    TClass FItemClass;
    QList<TObject*> FItems;
};

// ---------------------------------------------------------------- collections

class TCollectionItem : public TPersistent {
    Q_OBJECT
public:
    TCollectionItem() = default;
    ~TCollectionItem() override;
    TCollection* Collection() const { return FCollection; }
    void SetCollection(TCollection* ACollection);
    int Index() const;
    virtual QString DisplayName() const;
    TPersistent* GetOwner() const override;
    QString GetNamePath() const override;

protected:
    void Changed();

private:
    friend class TCollection;
    TCollection* FCollection = nullptr;
};

// An owned, ordered set of items of one class (tree columns, index definitions, ...).
class TCollection : public TPersistentList {
    Q_OBJECT
public:
    explicit TCollection(TClass AItemClass, TPersistent* AOwner = nullptr);
    ~TCollection() override;

    int Count() const { return FItems.size(); }
    TCollectionItem* Items(int AIndex) const { return FItems.at(AIndex); }
    template <class T> T* ItemAs(int AIndex) const { return qobject_cast<T*>(FItems.at(AIndex)); }
    TCollectionItem* Add();
    template <class T> T* AddAs() { return qobject_cast<T*>(Add()); }
    TCollectionItem* Insert(int AIndex);
    void Delete(int AIndex);
    void Clear();
    // Reorders the items (stable); no items are added or removed.
    void Sort(const std::function<bool(TCollectionItem*, TCollectionItem*)>& ALess);
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    TClass ItemClass() const { return FItemClass; }

    TPersistent* GetOwner() const override { return FOwner; }
    QString GetNamePath() const override;
    void Assign(TPersistent* ASource) override;

    int ListCount() const override { return Count(); }
    TObject* ListItem(int AIndex) const override { return Items(AIndex); }
    void ListClear() override { Clear(); }
    TObject* ListAddNew(TClass AClass) override;
    TClass ListItemClass() const override { return FItemClass; }

    std::function<void(TCollectionItem*)> OnUpdate;  // item, or nullptr for the whole collection

protected:
    virtual void Update(TCollectionItem* AItem);

private:
    friend class TCollectionItem;
    void InsertItem(TCollectionItem* AItem, int AIndex);
    void RemoveItem(TCollectionItem* AItem);

    TClass FItemClass;
    TPersistent* FOwner;
    QList<TCollectionItem*> FItems;
    int FUpdateCount = 0;
};

// ---------------------------------------------------------------- TComponent

enum class TOperation { opInsert, opRemove };

class TComponent : public TPersistent {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(int Tag READ Tag WRITE SetTag)
public:
    enum TComponentStateFlag {
        csLoading = 0x0001,
        csReading = 0x0002,
        csWriting = 0x0004,
        csDestroying = 0x0008,
        csDesigning = 0x0010,
        csAncestor = 0x0020,
        csUpdating = 0x0040,
        csFixups = 0x0080,
        csFreeNotification = 0x0100,
        csInline = 0x0200,
        csDesignInstance = 0x0400,
    };
    Q_DECLARE_FLAGS(TComponentState, TComponentStateFlag)
    Q_FLAG(TComponentState)

    enum TComponentStyleFlag {
        csInheritable = 0x01,
        csCheckPropAvail = 0x02,
        csSubComponent = 0x04,
        csTransient = 0x08,
    };
    Q_DECLARE_FLAGS(TComponentStyle, TComponentStyleFlag)
    Q_FLAG(TComponentStyle)

    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;

    const QString& Name() const { return FName; }
    // Checks the name: empty, or an identifier unique (without regard to case) among the
    // owner's components. Raises EComponentError otherwise.
    void SetName(const QString& AName);
    int Tag() const { return FTag; }
    void SetTag(int ATag) { FTag = ATag; }

    TComponent* Owner() const { return FOwner; }
    int ComponentCount() const { return FComponents.size(); }
    TComponent* Components(int AIndex) const { return FComponents.at(AIndex); }
    const QList<TComponent*>& ComponentList() const { return FComponents; }
    // Index in the owner's list; -1 without an owner.
    int ComponentIndex() const;
    void SetComponentIndex(int AIndex);
    TComponent* FindComponent(const QString& AName) const;

    TComponentState ComponentState() const { return FComponentState; }
    TComponentStyle ComponentStyle() const { return FComponentStyle; }
    bool IsDestroying() const { return FComponentState.testFlag(csDestroying); }
    bool IsLoading() const { return FComponentState.testFlag(csLoading); }
    void SetSubComponent(bool AIsSubComponent);
    void SetDesigning(bool ADesigning);
    void SetInline(bool AInline);

    // Visual parent (a control's container, a field's data set); not ownership.
    virtual bool HasParent() const { return false; }
    virtual TComponent* GetParentComponent() const { return nullptr; }

    // Called once the component and its stored settings have been built. Clears csLoading.
    virtual void Loaded();
    // Marks this component and everything it owns, at any depth, as loading.
    void BeginLoading();
    // Runs Loaded on everything this component owns (depth first, in ownership order), then on
    // the component itself; the last step of building a form, frame or data module.
    void EndLoading();

    void InsertComponent(TComponent* AComponent);
    void RemoveComponent(TComponent* AComponent);
    void DestroyComponents();

    // Asks to be told (Notification opRemove) when AComponent is destroyed.
    void FreeNotification(TComponent* AComponent);
    void RemoveFreeNotification(TComponent* AComponent);

    QString GetNamePath() const override;
    void BeforeDestruction() override;

protected:
    virtual void Notification(TComponent* AComponent, TOperation AOperation);
    virtual void ValidateRename(TComponent* AComponent, const QString& ACurName, const QString& ANewName);
    void SetComponentStateFlag(TComponentStateFlag AFlag, bool AOn);
    void SetComponentStyleFlag(TComponentStyleFlag AFlag, bool AOn);

private:
    void ValidateInsert(TComponent* AComponent);
    void Insert(TComponent* AComponent);
    void Remove(TComponent* AComponent);

    // Owned components by case-folded name, made once an owner has many of them: a name check
    // then costs one lookup instead of a walk over every owned component.
    static constexpr int kNameIndexFrom = 32;
    static QString NameKey(const QString& AName) { return AName.toCaseFolded(); }
    void IndexRename(TComponent* AComponent, const QString& AOldName);

    QString FName;
    int FTag = 0;
    TComponent* FOwner = nullptr;
    QList<TComponent*> FComponents;
    std::unique_ptr<QHash<QString, TComponent*>> FNameIndex;
    QList<TComponent*> FFreeNotifies;
    TComponentState FComponentState;
    TComponentStyle FComponentStyle = csInheritable;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TComponent::TComponentState)
Q_DECLARE_OPERATORS_FOR_FLAGS(TComponent::TComponentStyle)

// True when AName is a valid identifier (letter or '_' first, then letters, digits, '_').
bool IsValidIdent(const QString& AName);

// A reference to a component that clears itself when the component is destroyed.
template <class T> using TComponentRef = QPointer<T>;
