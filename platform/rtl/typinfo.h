#pragma once
// Published properties: enumeration, kinds, and reading and writing values by name or as text.
// Published properties are the Q_PROPERTYs declared from TObject downwards.

#include "platform/rtl/classes.h"

#include <QMetaEnum>
#include <QMetaProperty>
#include <QVariant>

#include <optional>

enum class TTypeKind {
    tkUnknown,
    tkInteger,
    tkChar,
    tkEnumeration,  // enumerations and Booleans
    tkFloat,
    tkString,
    tkSet,
    tkClass,
    tkMethod,
    tkWChar,
    tkLString,
    tkWString,
    tkVariant,
    tkArray,
    tkRecord,
    tkInterface,
    tkInt64,
    tkDynArray,  // a plain list of strings (QStringList)
    tkUString,
    tkClassRef,
    tkPointer,
    tkProcedure,
};

QString TypeKindName(TTypeKind AKind);  // "tkInteger", ...

// One published property of a class.
class TPropInfo {
public:
    TPropInfo() = default;
    explicit TPropInfo(const QMetaProperty& AProp);

    bool IsValid() const { return FProp.isValid(); }
    QString Name() const { return QString::fromLatin1(FProp.name()); }
    const char* RawName() const { return FProp.name(); }
    TTypeKind Kind() const { return FKind; }
    // Declared type name: "QString", "TAlignLayout", "TFont*", "TNotifyEvent".
    QString TypeName() const;
    bool IsWritable() const { return FProp.isWritable(); }
    bool IsStored() const { return FProp.isStored(); }
    // For tkClass: the class the property refers to.
    TClass PropClass() const;
    // For tkEnumeration and tkSet; Booleans have no QMetaEnum (names False, True).
    bool IsBoolean() const { return FProp.metaType().id() == QMetaType::Bool; }
    QMetaEnum Enumerator() const { return FProp.enumerator(); }
    const QMetaProperty& MetaProperty() const { return FProp; }

    // Names of an enumeration's elements in ordinal order.
    QStringList EnumNames() const;

private:
    QMetaProperty FProp;
    TTypeKind FKind = TTypeKind::tkUnknown;
};

enum class TPropOrder { Declared, Sorted };

// Every published property of a class, its own and inherited, without QObject's. A property
// redeclared by a descendant appears once, at the place of its first declaration.
// Sorted order compares names without regard to case.
QList<TPropInfo> GetPropInfos(TClass AClass, TPropOrder AOrder = TPropOrder::Declared);
QList<TPropInfo> GetPropInfos(const TObject* AObject, TPropOrder AOrder = TPropOrder::Declared);
// Case-insensitive lookup; nullopt when the class publishes no such property.
std::optional<TPropInfo> GetPropInfo(TClass AClass, const QString& APropName);
bool IsPublishedProp(const TObject* AObject, const QString& APropName);
TTypeKind PropKind(const TObject* AObject, const QString& APropName);

// Raw access. Raise EPropertyError for an unknown or read-only property.
QVariant GetPropValue(const TObject* AObject, const TPropInfo& AProp);
void SetPropValue(TObject* AObject, const TPropInfo& AProp, const QVariant& AValue);

// Ordinal value of an integer, enumeration, Boolean or set property.
qint64 GetOrdProp(const TObject* AObject, const TPropInfo& AProp);
void SetOrdProp(TObject* AObject, const TPropInfo& AProp, qint64 AValue);
// Enumeration element name for an ordinal; empty when out of range.
QString GetEnumName(const TPropInfo& AProp, int AOrdinal);
// Ordinal for a name (case-insensitive); -1 when unknown.
int GetEnumValue(const TPropInfo& AProp, const QString& AName);
QString GetEnumProp(const TObject* AObject, const TPropInfo& AProp);
void SetEnumProp(TObject* AObject, const TPropInfo& AProp, const QString& AName);
// Sets as "[a,b]".
QString GetSetProp(const TObject* AObject, const TPropInfo& AProp);
void SetSetProp(TObject* AObject, const TPropInfo& AProp, const QString& AText);
TObject* GetObjectProp(const TObject* AObject, const TPropInfo& AProp);
void SetObjectProp(TObject* AObject, const TPropInfo& AProp, TObject* AValue);
TMethod GetMethodProp(const TObject* AObject, const TPropInfo& AProp);
void SetMethodProp(TObject* AObject, const TPropInfo& AProp, const TMethod& AValue);
double GetFloatProp(const TObject* AObject, const TPropInfo& AProp);
QString GetStrProp(const TObject* AObject, const TPropInfo& AProp);

// The value as text: integers in decimal, floats in general format, Booleans "True"/"False",
// enumerations by name, sets "[a,b]", objects by component name or class name ("" for none),
// events by handler ("TfrmMain.Button1Click", "" when unbound), string lists line by line.
QString GetPropText(const TObject* AObject, const TPropInfo& AProp);
// Writes a value given as text. An enumeration accepts a name or an ordinal; a Boolean "True",
// "False", "1" or "0". Raises EConvertError when the text does not fit the property (the
// property is left unchanged) and EPropertyError for read-only properties.
void SetPropText(TObject* AObject, const TPropInfo& AProp, const QString& AText);

// By name, following "Sub.Prop" paths through object-valued properties.
QString GetPropText(const TObject* AObject, const QString& APropPath);
void SetPropText(TObject* AObject, const QString& APropPath, const QString& AText);
// Resolves "TextSettings.Font.Size" to the object holding the last property and its info.
// Raises EPropertyError when a step is missing or an object on the way is nil.
std::pair<TObject*, TPropInfo> ResolvePropPath(TObject* AObject, const QString& APropPath);
