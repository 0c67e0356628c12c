/*
 * Reads and writes the properties of QObjects by name through Qt's meta-object system, and
 * converts each value to and from the text the platform shows and stores. KindOf sorts every
 * property into a TTypeKind once, when its TPropInfo is built. GetPropInfos builds and caches each
 * class's property list under a mutex, and GetPropInfo searches it by name. Typed getters and
 * setters read and write through GetPropValue and SetPropValue, and GetPropText and SetPropText
 * choose among them by kind. Object and event references are resolved by name through the owner
 * chain, and dotted property paths are walked through object-valued properties.
 */
#include "platform/rtl/typinfo.h"

#include <QHash>
#include <QMetaEnum>
#include <QMetaMethod>
#include <QMutex>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QRegularExpression>
#include <QSize>
#include <QSizeF>

#include <cstring>

namespace {

// Flag types are tested before enumerations so a flags property becomes a set. The platform's
// event and procedure types are picked out before the built-in ids are matched.
TTypeKind KindOf(const QMetaProperty& p)
{
    if (p.isFlagType())
        return TTypeKind::tkSet;
    if (p.isEnumType())
        return TTypeKind::tkEnumeration;
    const QMetaType t = p.metaType();
    const int id = t.id();
    if (IsMethodType(id))
        return TTypeKind::tkMethod;
    if (IsProcedureType(id))
        return TTypeKind::tkProcedure;
    switch (id) {
    // Booleans count as enumerations so their text is False/True through EnumNames and
    // GetEnumName.
    case QMetaType::Bool:
        return TTypeKind::tkEnumeration;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return TTypeKind::tkInteger;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
        return TTypeKind::tkInt64;
    case QMetaType::Double:
    case QMetaType::Float:
        return TTypeKind::tkFloat;
    case QMetaType::QString:
        return TTypeKind::tkUString;
    case QMetaType::QChar:
        return TTypeKind::tkWChar;
    case QMetaType::QByteArray:
        return TTypeKind::tkString;
    case QMetaType::QStringList:
        return TTypeKind::tkDynArray;
    case QMetaType::QVariant:
        return TTypeKind::tkVariant;
    default:
        break;
    }
    // Fallbacks by type flags: QObject pointers are class references, other pointers are plain
    // pointers, and registered enums that are not Q_ENUM properties stay enumerations. Everything
    // else, such as QSize or QColor, is a record.
    if (t.flags() & QMetaType::PointerToQObject)
        return TTypeKind::tkClass;
    if (t.flags() & QMetaType::IsPointer)
        return TTypeKind::tkPointer;
    if (t.flags() & QMetaType::IsEnumeration)
        return TTypeKind::tkEnumeration;
    return TTypeKind::tkRecord;
}

// Per-class property lists, built once.
struct PropCache {
    // Guards both tables. A class's list is built while the lock is held, so two first calls for
    // the same class build it only once.
    QMutex Lock;
    // Keyed by meta-object. Each order has its own table, and each is filled independently on
    // first request.
    QHash<TClass, QList<TPropInfo>> Declared;
    QHash<TClass, QList<TPropInfo>> Sorted;
};

PropCache& Cache()
{
    // Allocated once and never deleted, so it stays usable during static destruction.
    static PropCache* cache = new PropCache;
    return *cache;
}

QList<TPropInfo> BuildDeclared(TClass AClass)
{
    QList<TPropInfo> list;
    QHash<QByteArray, int> pos;
    // Starting at TObject's own property offset skips the properties of TObject's ancestors, such
    // as QObject's objectName.
    const int first = TObject::staticMetaObject.propertyOffset();
    for (int i = first; i < AClass->propertyCount(); ++i) {
        const QMetaProperty p = AClass->property(i);
        const QByteArray name(p.name());
        auto it = pos.constFind(name);
        // Qt lists base-class properties first. A subclass that redeclares a name replaces the
        // base entry in place, keeping its position but using the most derived definition. For
        // example, a base Left at slot 0 that is redeclared below is still at slot 0.
        if (it != pos.constEnd())
            list[it.value()] = TPropInfo(p);
        else {
            pos.insert(name, list.size());
            list.append(TPropInfo(p));
        }
    }
    return list;
}

// Reads the raw bytes by the type's size instead of relying on toLongLong, so enums and flags of
// any underlying size read exactly. One-, two- and four-byte unsigned types are zero-extended and
// the rest sign-extended. A UChar byte 0xC8 gives 200, while a Char byte 0xC8 gives -56.
qint64 ReadIntegral(const QVariant& AValue)
{
    const QMetaType t = AValue.metaType();
    const void* d = AValue.constData();
    switch (t.sizeOf()) {
    case 1: { qint8 v; std::memcpy(&v, d, 1); return t.id() == QMetaType::UChar || t.id() == QMetaType::Bool ? qint64(quint8(v)) : qint64(v); }
    case 2: { qint16 v; std::memcpy(&v, d, 2); return t.id() == QMetaType::UShort ? qint64(quint16(v)) : qint64(v); }
    case 4: { qint32 v; std::memcpy(&v, d, 4); return t.id() == QMetaType::UInt ? qint64(quint32(v)) : qint64(v); }
    case 8: { qint64 v; std::memcpy(&v, d, 8); return v; }
    default: return AValue.toLongLong();
    }
}

// Inverse of ReadIntegral: keeps only the low bytes that fit the type. For example, 300 written to
// a one-byte type stores 44. For sizes other than 1, 2, 4 or 8, the typed variant is replaced by a
// plain qint64.
QVariant MakeIntegral(QMetaType AType, qint64 AValue)
{
    QVariant v(AType);
    void* d = v.data();
    switch (AType.sizeOf()) {
    case 1: { qint8 x = qint8(AValue); std::memcpy(d, &x, 1); break; }
    case 2: { qint16 x = qint16(AValue); std::memcpy(d, &x, 2); break; }
    case 4: { qint32 x = qint32(AValue); std::memcpy(d, &x, 4); break; }
    case 8: std::memcpy(d, &AValue, 8); break;
    default: v = QVariant::fromValue(AValue); break;
    }
    return v;
}

// A null object gives a null string, which GetPropText returns for an empty reference. A named
// TComponent gives its Name, and a plain non-TObject QObject gives its objectName. Anything else
// gives its class name in parentheses, such as "(TFoo)".
QString ComponentRefText(const QObject* AObject)
{
    if (!AObject)
        return QString();
    if (auto* c = qobject_cast<const TComponent*>(AObject); c && !c->Name().isEmpty())
        return c->Name();
    if (!qobject_cast<const TObject*>(AObject) && !AObject->objectName().isEmpty())
        return AObject->objectName();
    return u'(' + ClassNameOf(AObject->metaObject()) + u')';
}

// The owners of an object, nearest first (for a sub-object, those of the component holding it).
QList<TComponent*> OwnerChain(QObject* AObject)
{
    // A TPersistent that is not a component walks GetOwner until the first component. The chain is
    // empty when no component is found.
    TComponent* c = qobject_cast<TComponent*>(AObject);
    if (!c)
        if (auto* p = qobject_cast<TPersistent*>(AObject))
            for (TPersistent* o = p->GetOwner(); o && !c; o = o->GetOwner())
                c = qobject_cast<TComponent*>(o);
    QList<TComponent*> chain;
    for (; c; c = c->Owner())
        chain.append(c);
    return chain;
}

TComponent* FindByNameDeep(TComponent* ARoot, const QString& AName, int ADepth = 0)
{
    // Past depth 64 the search gives up and returns nullptr, which bounds the recursion.
    if (!ARoot || ADepth > 64)
        return nullptr;
    // Direct children are tested before any subtree, so a child of ARoot wins over a deeper
    // component with the same name. Names compare case-insensitively.
    for (TComponent* c : ARoot->ComponentList())
        if (c->Name().compare(AName, Qt::CaseInsensitive) == 0)
            return c;
    for (TComponent* c : ARoot->ComponentList())
        if (TComponent* f = FindByNameDeep(c, AName, ADepth + 1))
            return f;
    return nullptr;
}

// A component by name, searched from the nearest owner outwards ("dm.Query1" names a root first).
TComponent* FindReference(QObject* AObject, const QString& AName)
{
    const QList<TComponent*> chain = OwnerChain(AObject);
    // "dm.Query1" looks up "dm" from the outermost owner, then "Query1" inside it. Everything
    // after the first dot is one name, so "a.b.c" looks for "b.c" under "a".
    if (AName.contains(u'.')) {
        const QString rootName = AName.section(u'.', 0, 0);
        const QString compName = AName.section(u'.', 1);
        if (!chain.isEmpty())
            if (TComponent* root = FindByNameDeep(chain.last(), rootName))
                return FindByNameDeep(root, compName);
        return nullptr;
    }
    // mid(1) skips chain[0], the object itself or the component holding a sub-object, so the
    // search starts at its owner.
    for (TComponent* owner : chain.mid(1))
        if (TComponent* f = FindByNameDeep(owner, AName))
            return f;
    return nullptr;
}

// The nearest owner that has the handler (the form or data module that declares it).
QObject* HandlerOwner(QObject* AObject, const QString& AMethod)
{
    // Matching is by exact Latin-1 bytes, so it is case-sensitive. It covers every method the
    // meta-object lists, inherited ones included, starting at chain[0].
    const QByteArray name = AMethod.toLatin1();
    for (TComponent* c : OwnerChain(AObject)) {
        const QMetaObject* mo = c->metaObject();
        for (int i = 0; i < mo->methodCount(); ++i)
            if (mo->method(i).name() == name)
                return c;
    }
    return nullptr;
}

// AObject must be non-null, since its class name goes into the message.
void RequireWritable(const QObject* AObject, const TPropInfo& AProp)
{
    if (!AProp.IsWritable())
        throw EPropertyError(QStringLiteral("Property %1.%2 is read-only").arg(ClassNameOf(AObject->metaObject()), AProp.Name()));
}

// ---- text forms of Qt value types

enum class TValueShape { None, Size, Point, Rect };

// AFloat is always written: true only for the F variants.
TValueShape ShapeOf(int ATypeId, bool* AFloat)
{
    *AFloat = ATypeId == QMetaType::QSizeF || ATypeId == QMetaType::QPointF || ATypeId == QMetaType::QRectF;
    switch (ATypeId) {
    case QMetaType::QSize:
    case QMetaType::QSizeF:
        return TValueShape::Size;
    case QMetaType::QPoint:
    case QMetaType::QPointF:
        return TValueShape::Point;
    case QMetaType::QRect:
    case QMetaType::QRectF:
        return TValueShape::Rect;
    default:
        return TValueShape::None;
    }
}

// Used only in error messages, to show the text form that ShapeValue accepts.
const char* ShapeForm(TValueShape AShape)
{
    switch (AShape) {
    case TValueShape::Size: return "W x H";
    case TValueShape::Point: return "X, Y";
    default: return "X, Y, W x H";
    }
}

// A Qt type (not one of the platform's) that Qt converts to text and back.
bool QtConvertsToText(QMetaType AType)
{
    const QMetaType text(QMetaType::QString);
    return AType.id() < QMetaType::User && QMetaType::canConvert(AType, text) && QMetaType::canConvert(text, AType);
}

// In integer mode the values came from int members, so the qint64 cast is exact.
QString Num(double AValue, bool AFloat)
{
    return AFloat ? FloatToStr(AValue) : QString::number(qint64(AValue));
}

// For example, QRect(1, 2, 30, 40) gives "1, 2, 30 x 40", and QSizeF(1.5, 2) gives "1.5 x 2".
QString ShapeText(const QVariant& AValue, TValueShape AShape, bool AFloat)
{
    switch (AShape) {
    case TValueShape::Size: {
        const QSizeF s = AFloat ? AValue.toSizeF() : QSizeF(AValue.toSize());
        return Num(s.width(), AFloat) + QStringLiteral(" x ") + Num(s.height(), AFloat);
    }
    case TValueShape::Point: {
        const QPointF p = AFloat ? AValue.toPointF() : QPointF(AValue.toPoint());
        return Num(p.x(), AFloat) + QStringLiteral(", ") + Num(p.y(), AFloat);
    }
    case TValueShape::Rect: {
        const QRectF r = AFloat ? AValue.toRectF() : QRectF(AValue.toRect());
        return Num(r.x(), AFloat) + QStringLiteral(", ") + Num(r.y(), AFloat) + QStringLiteral(", ")
               + Num(r.width(), AFloat) + QStringLiteral(" x ") + Num(r.height(), AFloat);
    }
    default:
        return QString();
    }
}

// The numbers of a size, point or rectangle in order; any of blanks , ; x X ( ) [ ] between them.
// Empty when other characters are there, a number is not whole where it must be, or the count
// is not ACount.
QList<double> ShapeNumbers(const QString& AText, int ACount, bool AFloat)
{
    static const QRegularExpression number(QStringLiteral("[-+]?(?:\\d+(?:\\.\\d*)?|\\.\\d+)(?:[eE][-+]?\\d+)?"));
    static const QString separators = QStringLiteral(" \t,;xX()[]");
    QList<double> values;
    qsizetype at = 0;
    auto onlySeparators = [&](qsizetype AFrom, qsizetype ATo) {
        for (qsizetype i = AFrom; i < ATo; ++i)
            if (!separators.contains(AText.at(i)))
                return false;
        return true;
    };
    // Each match must be preceded only by separators since the end of the previous match, and the
    // text after the last match is checked the same way. "[1; 2]" gives {1, 2}, but "10 by 20"
    // fails on 'b'. In integer mode "1.5" fails toInt and gives an empty list.
    for (auto it = number.globalMatch(AText); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (!onlySeparators(at, m.capturedStart()))
            return {};
        bool ok = false;
        const double v = AFloat ? m.captured().toDouble(&ok) : double(m.captured().toInt(&ok));
        if (!ok)
            return {};
        values.append(v);
        at = m.capturedEnd();
    }
    // ACount is always 2 or 4 here, so an empty result can only mean failure.
    if (!onlySeparators(at, AText.size()) || values.size() != ACount)
        return {};
    return values;
}

QVariant ShapeValue(const QString& AText, TValueShape AShape, bool AFloat, bool* AOk)
{
    // Rectangles take four numbers, sizes and points two. *AOk is always written.
    const QList<double> n = ShapeNumbers(AText, AShape == TValueShape::Rect ? 4 : 2, AFloat);
    *AOk = !n.isEmpty();
    if (n.isEmpty())
        return QVariant();
    switch (AShape) {
    case TValueShape::Size:
        return AFloat ? QVariant(QSizeF(n[0], n[1])) : QVariant(QSize(int(n[0]), int(n[1])));
    case TValueShape::Point:
        return AFloat ? QVariant(QPointF(n[0], n[1])) : QVariant(QPoint(int(n[0]), int(n[1])));
    default:
        return AFloat ? QVariant(QRectF(n[0], n[1], n[2], n[3])) : QVariant(QRect(int(n[0]), int(n[1]), int(n[2]), int(n[3])));
    }
}

// The text of a Qt value type; a null string for the platform's own record types.
QString ValueText(const QVariant& AValue, QMetaType AType, const QString& ATypeName)
{
    bool isFloat = false;
    const TValueShape shape = ShapeOf(AType.id(), &isFloat);
    if (shape != TValueShape::None)
        return ShapeText(AValue, shape, isFloat);
    if (AType.id() >= QMetaType::User)
        return QString();
    if (QtConvertsToText(AType))
        return AValue.toString();  // colours "#rrggbb" / "#aarrggbb", fonts their description
    return u'(' + ATypeName + u')';
}

// An empty suffix for every type but colour and font.
QString ExpectedForm(QMetaType AType)
{
    switch (AType.id()) {
    case QMetaType::QColor:
        return QStringLiteral(" (expected #rrggbb, #aarrggbb or a colour name)");
    case QMetaType::QFont:
        return QStringLiteral(" (expected a font family or a description such as \"Sans Serif,10\")");
    default:
        return QString();
    }
}

}  // namespace

// Indexed by the enum's underlying value, so the 22 names must follow TTypeKind's declaration
// order.
QString TypeKindName(TTypeKind AKind)
{
    static const char* const names[] = {
        "tkUnknown", "tkInteger", "tkChar",     "tkEnumeration", "tkFloat",   "tkString",  "tkSet",
        "tkClass",   "tkMethod",  "tkWChar",    "tkLString",     "tkWString", "tkVariant", "tkArray",
        "tkRecord",  "tkInterface", "tkInt64",  "tkDynArray",    "tkUString", "tkClassRef", "tkPointer",
        "tkProcedure"};
    return QString::fromLatin1(names[static_cast<int>(AKind)]);
}

// The kind is computed once here, so Kind() never consults the meta-object again.
TPropInfo::TPropInfo(const QMetaProperty& AProp) : FProp(AProp), FKind(KindOf(AProp)) {}

// True only for records that ShapeText formats, or built-in types Qt converts to text and back.
bool TPropInfo::HasValueText() const
{
    if (FKind != TTypeKind::tkRecord)
        return false;
    bool isFloat = false;
    return ShapeOf(FProp.metaType().id(), &isFloat) != TValueShape::None || QtConvertsToText(FProp.metaType());
}

// Also strips any other qualifier, so "ns::TFoo" reads as "TFoo".
QString TPropInfo::TypeName() const
{
    // Enumerations declared in a namespace or class read as their own name ("TAlignLayout").
    QString name = QString::fromLatin1(FProp.typeName());
    const qsizetype scope = name.lastIndexOf(QLatin1String("::"));
    return scope < 0 ? name : name.mid(scope + 2);
}

TClass TPropInfo::PropClass() const
{
    return FKind == TTypeKind::tkClass ? FProp.metaType().metaObject() : nullptr;
}

// Keys come in declaration order. For booleans the fixed pair is indexed by ordinal.
QStringList TPropInfo::EnumNames() const
{
    if (IsBoolean())
        return {QStringLiteral("False"), QStringLiteral("True")};
    QStringList names;
    const QMetaEnum e = FProp.enumerator();
    for (int i = 0; i < e.keyCount(); ++i)
        names.append(QString::fromLatin1(e.key(i)));
    return names;
}

// A null class gives an empty list, which is not cached. The returned QList is a value, so callers
// cannot change the cached list.
QList<TPropInfo> GetPropInfos(TClass AClass, TPropOrder AOrder)
{
    if (!AClass)
        return {};
    PropCache& cache = Cache();
    QMutexLocker guard(&cache.Lock);
    auto& table = AOrder == TPropOrder::Sorted ? cache.Sorted : cache.Declared;
    auto it = table.constFind(AClass);
    if (it != table.constEnd())
        return it.value();
    QList<TPropInfo> list = BuildDeclared(AClass);
    // The stable sort keeps declared order among names equal when case is ignored. The sorted
    // table is built from a fresh BuildDeclared, not from the declared table.
    if (AOrder == TPropOrder::Sorted)
        std::stable_sort(list.begin(), list.end(), [](const TPropInfo& a, const TPropInfo& b) {
            return QString::compare(a.Name(), b.Name(), Qt::CaseInsensitive) < 0;
        });
    table.insert(AClass, list);
    return list;
}

QList<TPropInfo> GetPropInfos(const QObject* AObject, TPropOrder AOrder)
{
    return AObject ? GetPropInfos(AObject->metaObject(), AOrder) : QList<TPropInfo>();
}

// A linear search in declared order; the first case-insensitive match wins. BuildDeclared merges
// only exact-name duplicates, so two names that differ only by case could both be present.
std::optional<TPropInfo> GetPropInfo(TClass AClass, const QString& APropName)
{
    for (const TPropInfo& p : GetPropInfos(AClass))
        if (p.Name().compare(APropName, Qt::CaseInsensitive) == 0)
            return p;
    return std::nullopt;
}

bool IsPublishedProp(const QObject* AObject, const QString& APropName)
{
    return AObject && GetPropInfo(AObject->metaObject(), APropName).has_value();
}

TTypeKind PropKind(const QObject* AObject, const QString& APropName)
{
    if (!AObject)
        return TTypeKind::tkUnknown;
    auto p = GetPropInfo(AObject->metaObject(), APropName);
    return p ? p->Kind() : TTypeKind::tkUnknown;
}

QVariant GetPropValue(const QObject* AObject, const TPropInfo& AProp)
{
    if (!AObject || !AProp.IsValid())
        throw EPropertyError(QStringLiteral("Property not found"));
    return AProp.MetaProperty().read(AObject);
}

// write fails when Qt cannot convert the variant to the property's type or there is no setter;
// that failure becomes EConvertError.
void SetPropValue(QObject* AObject, const TPropInfo& AProp, const QVariant& AValue)
{
    if (!AObject || !AProp.IsValid())
        throw EPropertyError(QStringLiteral("Property not found"));
    RequireWritable(AObject, AProp);
    if (!AProp.MetaProperty().write(AObject, AValue))
        throw EConvertError(QStringLiteral("Invalid property value for %1").arg(AProp.Name()));
}

qint64 GetOrdProp(const QObject* AObject, const TPropInfo& AProp)
{
    return ReadIntegral(GetPropValue(AObject, AProp));
}

// For a boolean any nonzero value is true. Other types are cut to their size by MakeIntegral.
void SetOrdProp(QObject* AObject, const TPropInfo& AProp, qint64 AValue)
{
    RequireWritable(AObject, AProp);
    const QMetaType t = AProp.MetaProperty().metaType();
    if (AProp.IsBoolean())
        SetPropValue(AObject, AProp, QVariant(AValue != 0));
    else
        SetPropValue(AObject, AProp, MakeIntegral(t, AValue));
}

// An ordinal with no key, or a boolean other than 0 or 1, gives an empty string.
QString GetEnumName(const TPropInfo& AProp, int AOrdinal)
{
    if (AProp.IsBoolean())
        return AOrdinal == 0 ? QStringLiteral("False") : AOrdinal == 1 ? QStringLiteral("True") : QString();
    const char* key = AProp.Enumerator().valueToKey(AOrdinal);
    return key ? QString::fromLatin1(key) : QString();
}

// The name is trimmed and compared case-insensitively, and -1 means not found.
int GetEnumValue(const TPropInfo& AProp, const QString& AName)
{
    const QString name = AName.trimmed();
    if (AProp.IsBoolean()) {
        if (name.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return 0;
        if (name.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return 1;
        return -1;
    }
    const QMetaEnum e = AProp.Enumerator();
    for (int i = 0; i < e.keyCount(); ++i)
        if (name.compare(QLatin1String(e.key(i)), Qt::CaseInsensitive) == 0)
            return e.value(i);
    return -1;
}

// The ordinal is narrowed to int before lookup.
QString GetEnumProp(const QObject* AObject, const TPropInfo& AProp)
{
    return GetEnumName(AProp, static_cast<int>(GetOrdProp(AObject, AProp)));
}

void SetEnumProp(QObject* AObject, const TPropInfo& AProp, const QString& AName)
{
    const int v = GetEnumValue(AProp, AName);
    if (v < 0)
        throw EConvertError(QStringLiteral("Invalid enumeration name '%1' for %2").arg(AName, AProp.Name()));
    SetOrdProp(AObject, AProp, v);
}

// Lists every nonzero key whose bits are all set, in declaration order, without spaces. With keys
// A=1, B=2 and AB=3 and a value of 3, the text is "[A,B,AB]"; no bits set gives "[]".
QString GetSetProp(const QObject* AObject, const TPropInfo& AProp)
{
    const qint64 v = GetOrdProp(AObject, AProp);
    const QMetaEnum e = AProp.Enumerator();
    QStringList names;
    for (int i = 0; i < e.keyCount(); ++i) {
        const qint64 bit = e.value(i);
        if (bit != 0 && (v & bit) == bit)
            names.append(QString::fromLatin1(e.key(i)));
    }
    return u'[' + names.join(u',') + u']';
}

// A plain integer text is stored as the raw set value. Otherwise the brackets are stripped and
// each comma-separated name is OR'd in, so "" and "[]" give 0.
void SetSetProp(QObject* AObject, const TPropInfo& AProp, const QString& AText)
{
    QString s = AText.trimmed();
    bool numeric = false;
    const qint64 asNumber = s.toLongLong(&numeric);
    if (numeric) {
        SetOrdProp(AObject, AProp, asNumber);
        return;
    }
    if (s.startsWith(u'['))
        s.remove(0, 1);
    if (s.endsWith(u']'))
        s.chop(1);
    qint64 v = 0;
    const QMetaEnum e = AProp.Enumerator();
    for (const QString& part : s.split(u',', Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        if (name.isEmpty())
            continue;
        bool found = false;
        for (int i = 0; i < e.keyCount() && !found; ++i)
            if (name.compare(QLatin1String(e.key(i)), Qt::CaseInsensitive) == 0) {
                v |= e.value(i);
                found = true;
            }
        // An unknown name raises before any write, so the property keeps its old value.
        if (!found)
            throw EConvertError(QStringLiteral("Invalid set element '%1' for %2").arg(name, AProp.Name()));
    }
    SetOrdProp(AObject, AProp, v);
}

// nullptr when the referenced object is not a TObject.
TObject* GetObjectProp(const QObject* AObject, const TPropInfo& AProp)
{
    return qobject_cast<TObject*>(GetQObjectProp(AObject, AProp));
}

QObject* GetQObjectProp(const QObject* AObject, const TPropInfo& AProp)
{
    if (AProp.Kind() != TTypeKind::tkClass)
        throw EPropertyError(QStringLiteral("Property %1 is not an object property").arg(AProp.Name()));
    const QVariant v = GetPropValue(AObject, AProp);
    // The tkClass check guarantees the variant holds a QObject-derived pointer.
    return *static_cast<QObject* const*>(v.constData());
}

void SetObjectProp(QObject* AObject, const TPropInfo& AProp, TObject* AValue)
{
    if (AProp.Kind() != TTypeKind::tkClass)
        throw EPropertyError(QStringLiteral("Property %1 is not an object property").arg(AProp.Name()));
    RequireWritable(AObject, AProp);
    // A nil value is always allowed. Otherwise it must inherit the property's declared class.
    if (AValue && AProp.PropClass() && !AValue->metaObject()->inherits(AProp.PropClass()))
        throw EConvertError(QStringLiteral("Invalid property value: %1 is not a %2")
                                .arg(AValue->ClassName(), ClassNameOf(AProp.PropClass())));
    QObject* raw = AValue;
    // The variant is built with the property's own pointer type from the raw pointer, so write
    // receives the exact type.
    SetPropValue(AObject, AProp, QVariant(AProp.MetaProperty().metaType(), &raw));
}

TMethod GetMethodProp(const QObject* AObject, const TPropInfo& AProp)
{
    if (AProp.Kind() != TTypeKind::tkMethod)
        throw EPropertyError(QStringLiteral("Property %1 is not an event").arg(AProp.Name()));
    const QVariant v = GetPropValue(AObject, AProp);
    return *static_cast<const TMethod*>(v.constData());
}

void SetMethodProp(QObject* AObject, const TPropInfo& AProp, const TMethod& AValue)
{
    if (AProp.Kind() != TTypeKind::tkMethod)
        throw EPropertyError(QStringLiteral("Property %1 is not an event").arg(AProp.Name()));
    RequireWritable(AObject, AProp);
    // Every event type is a TMethod with no members of its own.
    SetPropValue(AObject, AProp, QVariant(AProp.MetaProperty().metaType(), &AValue));
}

double GetFloatProp(const QObject* AObject, const TPropInfo& AProp)
{
    return GetPropValue(AObject, AProp).toDouble();
}

// No kind check: any variant is converted with toString.
QString GetStrProp(const QObject* AObject, const TPropInfo& AProp)
{
    return GetPropValue(AObject, AProp).toString();
}

// Text forms by kind: sets as "[A,B]", references by name, events by handler name, procedures
// empty, and string lists joined with CR LF.
QString GetPropText(const QObject* AObject, const TPropInfo& AProp)
{
    switch (AProp.Kind()) {
    case TTypeKind::tkEnumeration:
        return GetEnumProp(AObject, AProp);
    case TTypeKind::tkSet:
        return GetSetProp(AObject, AProp);
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64:
        return QString::number(GetOrdProp(AObject, AProp));
    case TTypeKind::tkFloat: {
        const QVariant v = GetPropValue(AObject, AProp);
        // A single-precision value is shown as the double it widens to.
        if (v.metaType().id() == QMetaType::Float)
            return FloatToStr(static_cast<double>(v.value<float>()));
        return FloatToStr(v.toDouble());
    }
    case TTypeKind::tkClass:
        return ComponentRefText(GetQObjectProp(AObject, AProp));
    case TTypeKind::tkMethod:
        return GetMethodProp(AObject, AProp).HandlerName();
    case TTypeKind::tkProcedure:
        return QString();
    case TTypeKind::tkDynArray:
        return GetPropValue(AObject, AProp).toStringList().join(QStringLiteral("\r\n"));
    case TTypeKind::tkRecord: {
        const QVariant v = GetPropValue(AObject, AProp);
        const QString text = ValueText(v, AProp.MetaProperty().metaType(), AProp.TypeName());
        // A null text marks a platform record type, which falls back to the variant's own
        // toString.
        return text.isNull() ? v.toString() : text;
    }
    default:
        return GetPropValue(AObject, AProp).toString();
    }
}

void SetPropText(QObject* AObject, const TPropInfo& AProp, const QString& AText)
{
    // Writability is checked first, so a read-only property raises before any parsing.
    RequireWritable(AObject, AProp);
    switch (AProp.Kind()) {
    case TTypeKind::tkEnumeration: {
        // A key name is tried first, then a number that is itself a key's value. For a boolean
        // only 0 or 1 is accepted, so "2" on a boolean raises.
        int v = GetEnumValue(AProp, AText);
        if (v < 0) {
            bool ok = false;
            v = AText.trimmed().toInt(&ok);
            const bool valid = ok && (AProp.IsBoolean() ? (v == 0 || v == 1)
                                                        : AProp.Enumerator().valueToKey(v) != nullptr);
            if (!valid)
                throw EConvertError(
                    QStringLiteral("Invalid property value '%1' for %2").arg(AText, AProp.Name()));
        }
        SetOrdProp(AObject, AProp, v);
        return;
    }
    case TTypeKind::tkSet:
        SetSetProp(AObject, AProp, AText);
        return;
    case TTypeKind::tkInteger: {
        const qint64 v = StrToInt64(AText);
        const int size = AProp.MetaProperty().metaType().sizeOf();
        const bool isUnsigned = AProp.MetaProperty().metaType().id() == QMetaType::UInt
            || AProp.MetaProperty().metaType().id() == QMetaType::UShort
            || AProp.MetaProperty().metaType().id() == QMetaType::UChar;
        // The range follows the type's size and sign. An unsigned two-byte type allows 0 to 65535,
        // and a signed four-byte type allows -2147483648 to 2147483647.
        const qint64 bits = size * 8;
        const qint64 lo = isUnsigned ? 0 : -(qint64(1) << (bits - 1));
        const qint64 hi = isUnsigned ? (qint64(1) << bits) - 1 : (qint64(1) << (bits - 1)) - 1;
        if (v < lo || v > hi)
            throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(AText));
        SetOrdProp(AObject, AProp, v);
        return;
    }
    case TTypeKind::tkInt64:
        SetOrdProp(AObject, AProp, StrToInt64(AText));
        return;
    case TTypeKind::tkFloat: {
        const double d = StrToFloat(AText);
        // Single-precision properties receive the parsed double narrowed to float.
        if (AProp.MetaProperty().metaType().id() == QMetaType::Float)
            SetPropValue(AObject, AProp, QVariant::fromValue(static_cast<float>(d)));
        else
            SetPropValue(AObject, AProp, QVariant(d));
        return;
    }
    case TTypeKind::tkClass: {
        const QString name = AText.trimmed();
        // Empty text clears the reference.
        if (name.isEmpty()) {
            SetObjectProp(AObject, AProp, nullptr);
            return;
        }
        // Only components reachable through FindReference can be named.
        TComponent* found = FindReference(AObject, name);
        if (!found)
            throw EConvertError(QStringLiteral("Invalid property value '%1' for %2").arg(AText, AProp.Name()));
        SetObjectProp(AObject, AProp, found);
        return;
    }
    case TTypeKind::tkMethod: {
        const QString name = AText.trimmed();
        if (name.isEmpty()) {
            SetMethodProp(AObject, AProp, TMethod());
            return;
        }
        // "Handler" or "TClass.Handler", bound on the root (the form or data module).
        const QString method = name.contains(u'.') ? name.section(u'.', -1) : name;
        QObject* handler = HandlerOwner(AObject, method);
        if (!handler)
            throw EConvertError(QStringLiteral("Method %1 not found").arg(name));
        SetMethodProp(AObject, AProp, MakeMethod(handler, method.toLatin1().constData()));
        return;
    }
    case TTypeKind::tkDynArray: {
        // The text goes through TStrings::SetText, and the resulting list is stored.
        TStrings lines;
        lines.SetText(AText);
        SetPropValue(AObject, AProp, QVariant(lines.List()));
        return;
    }
    case TTypeKind::tkWChar:
        // Exactly one UTF-16 unit is required.
        if (AText.size() != 1)
            throw EConvertError(QStringLiteral("'%1' is not a single character").arg(AText));
        SetPropValue(AObject, AProp, QVariant(AText.at(0)));
        return;
    default: {
        const QMetaType type = AProp.MetaProperty().metaType();
        bool isFloat = false;
        // Sizes, points and rectangles are parsed strictly by ShapeValue, and the error names the
        // expected form, such as "W x H".
        if (const TValueShape shape = ShapeOf(type.id(), &isFloat); shape != TValueShape::None) {
            bool ok = false;
            const QVariant v = ShapeValue(AText, shape, isFloat, &ok);
            if (!ok)
                throw EConvertError(QStringLiteral("Invalid property value '%1' for %2 (expected %3)")
                                        .arg(AText, AProp.Name(), QLatin1String(ShapeForm(shape))));
            SetPropValue(AObject, AProp, v);
            return;
        }
        // Other types go through Qt's string conversion, with a hint added for colours and fonts.
        QVariant v(AText);
        if (!v.convert(type))
            throw EConvertError(
                QStringLiteral("Invalid property value '%1' for %2").arg(AText, AProp.Name()) + ExpectedForm(type));
        SetPropValue(AObject, AProp, v);
        return;
    }
    }
}

std::pair<TObject*, TPropInfo> ResolvePropPath(TObject* AObject, const QString& APropPath)
{
    TObject* obj = AObject;
    // Each segment is trimmed and looked up case-insensitively. Every segment but the last must be
    // an object property, which GetObjectProp enforces. "Font.Size" returns the Font object and
    // its Size property.
    const QStringList parts = APropPath.split(u'.');
    for (int i = 0; i < parts.size(); ++i) {
        // A nil object here means an earlier segment held no TObject, or AObject itself was null.
        if (!obj)
            throw EPropertyError(QStringLiteral("Property path %1 passes a nil object").arg(APropPath));
        auto p = GetPropInfo(obj->metaObject(), parts.at(i).trimmed());
        if (!p)
            throw EPropertyError(QStringLiteral("Property %1 does not exist").arg(parts.at(i)));
        if (i == parts.size() - 1)
            return {obj, *p};
        obj = GetObjectProp(obj, *p);
    }
    throw EPropertyError(QStringLiteral("Empty property path"));
}

QString GetPropText(const TObject* AObject, const QString& APropPath)
{
    // The const_cast lets one resolver serve reading too; the path is only read along the way.
    auto [obj, prop] = ResolvePropPath(const_cast<TObject*>(AObject), APropPath);
    return GetPropText(obj, prop);
}

void SetPropText(TObject* AObject, const QString& APropPath, const QString& AText)
{
    auto [obj, prop] = ResolvePropPath(AObject, APropPath);
    SetPropText(obj, prop, AText);
}
