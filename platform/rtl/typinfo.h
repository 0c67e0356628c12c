#pragma once
// Published properties: enumeration, kinds, and reading and writing values by name or as text.
// Published properties are the Q_PROPERTYs declared from TObject downwards; for a plain QObject
// (one not derived from TObject) every Q_PROPERTY but QObject's objectName. Access by property
// goes through the meta-object only, so it takes any QObject.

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
    // For tkRecord: the value type has a text form that reads back (see GetPropText).
    bool HasValueText() const;

private:
    QMetaProperty FProp;
    TTypeKind FKind = TTypeKind::tkUnknown;
};

enum class TPropOrder { Declared, Sorted };

// Every published property of a class, its own and inherited, without QObject's. A property
// redeclared by a descendant appears once, at the place of its first declaration.
// Sorted order compares names without regard to case.
QList<TPropInfo> GetPropInfos(TClass AClass, TPropOrder AOrder = TPropOrder::Declared);
QList<TPropInfo> GetPropInfos(const QObject* AObject, TPropOrder AOrder = TPropOrder::Declared);
// Case-insensitive lookup; nullopt when the class publishes no such property.
std::optional<TPropInfo> GetPropInfo(TClass AClass, const QString& APropName);
bool IsPublishedProp(const QObject* AObject, const QString& APropName);
TTypeKind PropKind(const QObject* AObject, const QString& APropName);

// Raw access. Raise EPropertyError for an unknown or read-only property.
QVariant GetPropValue(const QObject* AObject, const TPropInfo& AProp);
void SetPropValue(QObject* AObject, const TPropInfo& AProp, const QVariant& AValue);

// Ordinal value of an integer, enumeration, Boolean or set property.
qint64 GetOrdProp(const QObject* AObject, const TPropInfo& AProp);
void SetOrdProp(QObject* AObject, const TPropInfo& AProp, qint64 AValue);
// Enumeration element name for an ordinal; empty when out of range.
QString GetEnumName(const TPropInfo& AProp, int AOrdinal);
// Ordinal for a name (case-insensitive); -1 when unknown.
int GetEnumValue(const TPropInfo& AProp, const QString& AName);
QString GetEnumProp(const QObject* AObject, const TPropInfo& AProp);
void SetEnumProp(QObject* AObject, const TPropInfo& AProp, const QString& AName);
// Sets as "[a,b]".
QString GetSetProp(const QObject* AObject, const TPropInfo& AProp);
void SetSetProp(QObject* AObject, const TPropInfo& AProp, const QString& AText);
// The referred object when it is a TObject (nil for a plain QObject).
TObject* GetObjectProp(const QObject* AObject, const TPropInfo& AProp);
// The referred object, whatever its class.
QObject* GetQObjectProp(const QObject* AObject, const TPropInfo& AProp);
void SetObjectProp(QObject* AObject, const TPropInfo& AProp, TObject* AValue);
TMethod GetMethodProp(const QObject* AObject, const TPropInfo& AProp);
void SetMethodProp(QObject* AObject, const TPropInfo& AProp, const TMethod& AValue);
double GetFloatProp(const QObject* AObject, const TPropInfo& AProp);
QString GetStrProp(const QObject* AObject, const TPropInfo& AProp);

// The value as text: integers in decimal, floats in general format, Booleans "True"/"False",
// enumerations by name, sets "[a,b]", objects by component name or class name ("" for none;
// a plain QObject by its objectName, else "(QClass)"), events by handler
// ("TfrmMain.Button1Click", "" when unbound), string lists line by line.
// Qt value types (kind tkRecord, see HasValueText):
//   sizes       "W x H"          "640 x 480"
//   points      "X, Y"           "10, 20"
//   rectangles  "X, Y, W x H"    "10, 20, 640 x 480"
//   (the F variants the same with floats in general format: "0.5, 2 x 1.25")
//   colours     "#rrggbb", or "#aarrggbb" when not opaque
//   fonts       Qt's font description: "Sans Serif,9,-1,5,400,0,0,0,0,0,0,0,0,0,0,1"
//   others Qt converts to and from text (key sequences, dates, URLs) as Qt writes them.
// A Qt value type without a text form reads "(QSizePolicy)".
QString GetPropText(const QObject* AObject, const TPropInfo& AProp);
// Writes a value given as text. An enumeration accepts a name or an ordinal; a Boolean "True",
// "False", "1" or "0". Sizes, points and rectangles take their numbers in order with any of
// blanks, ",", ";", "x", "(" ... ")" between them ("640x480", "(10 20 30 40)"); whole numbers
// for the integer types. A colour takes "#rgb", "#rrggbb", "#aarrggbb" or a name ("red"); a font
// its family alone or a description as Qt writes it ("Serif,12"). Raises EConvertError when the
// text does not fit the property (the property is left unchanged; the message names the form
// expected) and EPropertyError for read-only properties.
void SetPropText(QObject* AObject, const TPropInfo& AProp, const QString& AText);

// By name, following "Sub.Prop" paths through object-valued properties.
QString GetPropText(const TObject* AObject, const QString& APropPath);
void SetPropText(TObject* AObject, const QString& APropPath, const QString& AText);
// Resolves "TextSettings.Font.Size" to the object holding the last property and its info.
// Raises EPropertyError when a step is missing or an object on the way is nil.
std::pair<TObject*, TPropInfo> ResolvePropPath(TObject* AObject, const QString& APropPath);
