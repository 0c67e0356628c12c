/*
 * Turns TObject properties into JSON text and back. Writer walks the readable properties in sorted
 * order, writing "$type" first and then each property by its kind. It recurses into owned
 * sub-objects and lists and names other components, while a path set of the objects being written
 * cuts cycles and MaxLength stops output early. Reading parses the text and requires "$type" as
 * the first member. It then matches the remaining members to properties by name without regard to
 * case, recursing with a depth cap of 128. SettingsPersistence adds Name to the exclusions and
 * moves the text through files.
 */
#include "platform/rtl/persistence.h"

#include <QFile>
#include "platform/rtl/outputfile.h"
#include <QSet>

#include <climits>

namespace {

// Decides between nesting and referencing. A non-component value is always nested. A component is
// nested only when flagged csSubComponent and owned by the holder; otherwise the writer emits just
// its Name.
bool IsOwnedSubObject(const TObject* AHolder, const TObject* AValue)
{
    auto* comp = qobject_cast<const TComponent*>(AValue);
    if (!comp)
        return true;  // plain persistent sub-objects (fonts, lists) belong to their holder
    return comp->ComponentStyle().testFlag(TComponent::csSubComponent) && comp->Owner() == AHolder;
}

class Writer {
public:
    explicit Writer(const TJSONWriteOptions& AOptions) : opts(AOptions) {}

    // Every object starts with {"$type":"<class name>", and each kept property adds ,"name":value.
    // When the budget runs out it returns at once without the closing brace, leaving the rest to
    // the cut in ObjectJSON::Write.
    void Object(QString& AOut, const TObject* AObject)
    {
        // path holds only the objects on the current recursion chain and loses each one on the way
        // out. A shared object reached in two separate branches is therefore written twice, while
        // a reference back to an ancestor is not.
        path.insert(AObject);
        AOut += QLatin1String("{\"$type\":");
        JSON::AppendQuoted(AOut, AObject->ClassName());
        for (const TPropInfo& p : GetPropInfos(AObject, TPropOrder::Sorted)) {
            if (Full(AOut))
                return;
            if (p.Kind() == TTypeKind::tkMethod || p.Kind() == TTypeKind::tkProcedure || !p.MetaProperty().isReadable())
                continue;
            if (opts.Exclude.contains(p.Name(), Qt::CaseInsensitive))
                continue;
            if (opts.Filter && !opts.Filter(AObject, p))
                continue;
            // A property whose Value returns false is rolled back to mark, so no dangling ,"name":
            // is left.
            const qsizetype mark = AOut.size();
            AOut += u',';
            JSON::AppendQuoted(AOut, p.Name());
            AOut += u':';
            if (!Value(AOut, AObject, p))
                AOut.truncate(mark);
        }
        AOut += u'}';
        path.remove(AObject);
    }

    // MaxLength of 0 or below means unlimited. The check runs before each property or element, so
    // the text can pass the limit by up to one item.
    bool Full(const QString& AOut) const { return opts.MaxLength > 0 && AOut.size() >= opts.MaxLength; }

private:
    const TJSONWriteOptions& opts;
    QSet<const TObject*> path;

    void StringArray(QString& AOut, const QStringList& AList)
    {
        AOut += u'[';
        for (int i = 0; i < AList.size(); ++i) {
            if (Full(AOut))
                return;
            if (i)
                AOut += u',';
            JSON::AppendQuoted(AOut, AList.at(i));
        }
        AOut += u']';
    }

    // Appends the JSON for one property and returns false only when the kind cannot be written:
    // method, procedure, pointer, or a value with no string form.
    bool Value(QString& AOut, const TObject* AObject, const TPropInfo& AProp)
    {
        switch (AProp.Kind()) {
        case TTypeKind::tkEnumeration:
            if (AProp.IsBoolean())
                AOut += GetOrdProp(AObject, AProp) ? QLatin1String("true") : QLatin1String("false");
            else
                AOut += QString::number(GetOrdProp(AObject, AProp));
            return true;
        case TTypeKind::tkSet:
        case TTypeKind::tkInteger:
        case TTypeKind::tkInt64:
            AOut += QString::number(GetOrdProp(AObject, AProp));
            return true;
        case TTypeKind::tkFloat: {
            const QVariant v = GetPropValue(AObject, AProp);
            // A float-typed value is read as float and widened before formatting with at most 15
            // significant digits.
            const double d = v.metaType().id() == QMetaType::Float ? double(v.value<float>()) : v.toDouble();
            AOut += JSON::FormatNumber(d);
            return true;
        }
        case TTypeKind::tkDynArray:
            StringArray(AOut, GetPropValue(AObject, AProp).toStringList());
            return true;
        case TTypeKind::tkClass: {
            TObject* v = GetObjectProp(AObject, AProp);
            // A missing object, or one already on the path, is written as an empty string, which
            // ReadProperty skips on load.
            if (!v || path.contains(v)) {
                AOut += QLatin1String("\"\"");
                return true;
            }
            if (auto* strings = qobject_cast<TStrings*>(v)) {
                StringArray(AOut, strings->List());
                return true;
            }
            if (!IsOwnedSubObject(AObject, v)) {
                // IsOwnedSubObject returned true for every non-component, so v is a component
                // here.
                JSON::AppendQuoted(AOut, qobject_cast<TComponent*>(v)->Name());
                return true;
            }
            if (auto* list = qobject_cast<TPersistentList*>(v)) {
                AOut += u'[';
                for (int i = 0; i < list->ListCount(); ++i) {
                    if (Full(AOut))
                        return true;
                    if (i)
                        AOut += u',';
                    TObject* item = list->ListItem(i);
                    if (item)
                        Object(AOut, item);
                    else
                        AOut += QLatin1String("null");
                }
                AOut += u']';
                return true;
            }
            Object(AOut, v);
            return true;
        }
        case TTypeKind::tkMethod:
        case TTypeKind::tkProcedure:
        case TTypeKind::tkPointer:
            return false;
        default: {
            const QVariant v = GetPropValue(AObject, AProp);
            // Any remaining kind is written as a string if its variant converts to one.
            if (v.metaType().id() == QMetaType::QString || v.canConvert<QString>()) {
                JSON::AppendQuoted(AOut, v.toString());
                return true;
            }
            return false;
        }
        }
    }
};

void RequireType(const TJSONValue& AValue)
{
    if (!AValue.IsObject())
        throw EJSONException(QStringLiteral("JSON object expected"));
    // "$type" must be the very first member; anywhere else it counts as missing.
    if (AValue.Members().isEmpty() || AValue.Members().first().first != QLatin1String("$type"))
        throw EJSONException(ObjectJSON::MissingTypeMessage());
}

QString TypeOf(const TJSONValue& AValue)
{
    RequireType(AValue);
    return AValue.Members().first().second.AsString();
}

void ReadInto(const TJSONValue& AValue, TObject* AObject, int ADepth);

// The list is emptied first and refilled in order, so an error part-way leaves the items read so
// far. Null elements are skipped. Each other element names its class in "$type", and that class
// must be in ClassRegistry.
void ReadList(const TJSONValue& AArray, TPersistentList* AList, int ADepth)
{
    AList->ListClear();
    for (const TJSONValue& elem : AArray.Items()) {
        if (elem.IsNull())
            continue;
        const QString type = TypeOf(elem);
        const TClassInfo* info = ClassRegistry::Find(type);
        if (!info)
            throw EClassNotFound(QStringLiteral("Type \"%1\" not found").arg(type));
        TObject* item = AList->ListAddNew(info->MetaClass);
        ReadInto(elem, item, ADepth + 1);
    }
}

QStringList StringsOf(const TJSONValue& AArray)
{
    QStringList list;
    for (const TJSONValue& e : AArray.Items())
        list.append(e.IsString() ? e.AsString() : e.NumberText());
    return list;
}

// A float property that a class (or an ancestor) lists in its "DateTimeProperties" class info.
bool IsDateTimeProperty(const TObject* AObject, const TPropInfo& AProp)
{
    // Walks from the class up through every ancestor and checks each class's own class-info
    // entries. The value is split on commas without trimming and compared with the property's raw
    // name.
    for (const QMetaObject* m = AObject->metaObject(); m; m = m->superClass())
        for (int i = m->classInfoOffset(); i < m->classInfoCount(); ++i)
            if (qstrcmp(m->classInfo(i).name(), ObjectJSON::DateTimePropertiesInfo) == 0
                && QByteArray(m->classInfo(i).value()).split(',').contains(QByteArray(AProp.RawName())))
                return true;
    return false;
}

// Class properties are handled even when read-only, because arrays and objects update the existing
// sub-object in place rather than assign a new one.
void ReadProperty(const TJSONValue& AValue, TObject* AObject, const TPropInfo& AProp, int ADepth)
{
    switch (AProp.Kind()) {
    case TTypeKind::tkMethod:
    case TTypeKind::tkProcedure:
    case TTypeKind::tkPointer:
        return;
    case TTypeKind::tkClass: {
        TObject* current = GetObjectProp(AObject, AProp);
        if (AValue.IsArray()) {
            if (auto* strings = qobject_cast<TStrings*>(current))
                strings->SetList(StringsOf(AValue));
            else if (auto* list = qobject_cast<TPersistentList*>(current))
                ReadList(AValue, list, ADepth);
            return;
        }
        if (AValue.IsObject()) {
            if (current)
                ReadInto(AValue, current, ADepth + 1);
            return;
        }
        // Only a writable property takes a name reference. An empty string is what the writer
        // emits for a missing object or a cycle, so it is skipped.
        if (AValue.IsString() && AProp.IsWritable()) {
            // A reference by name; a name that does not resolve here is left alone.
            try {
                if (!AValue.AsString().isEmpty())
                    SetPropText(AObject, AProp, AValue.AsString());
            } catch (const EConvertError&) {
            }
        }
        return;
    }
    default:
        break;
    }
    if (!AProp.IsWritable())
        return;
    switch (AProp.Kind()) {
    case TTypeKind::tkEnumeration:
        if (AValue.IsString()) {
            SetPropText(AObject, AProp, AValue.AsString());
        } else if (AProp.IsBoolean()) {
            // A boolean accepts a number or a JSON boolean through AsInt64, where true gives 1.
            SetOrdProp(AObject, AProp, AValue.AsInt64());
        } else {
            // Only an ordinal the enumeration has: any other would be stored unchecked.
            bool ok = false;
            const qint64 v = AValue.AsInt64(&ok);
            // For example, 7 for an enumeration with keys 0 to 2 has no key and throws. Values
            // outside int also throw before the cast.
            if (!ok || v < INT_MIN || v > INT_MAX || !AProp.Enumerator().valueToKey(static_cast<int>(v)))
                throw EConvertError(QStringLiteral("Invalid property value '%1' for %2").arg(JSON::Write(AValue), AProp.Name()));
            SetOrdProp(AObject, AProp, v);
        }
        return;
    case TTypeKind::tkSet:
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64:
        // Strings and numbers both reach the property through SetPropText, a number after AsInt64
        // turns it into decimal text.
        if (AValue.IsString())
            SetPropText(AObject, AProp, AValue.AsString());
        else
            SetPropText(AObject, AProp, QString::number(AValue.AsInt64()));
        return;
    case TTypeKind::tkFloat:
        // A float-typed property is narrowed from the double. Other floats also accept a string
        // through StrToFloat and, for date-time properties, must pass IsValidDateTime.
        if (AProp.MetaProperty().metaType().id() == QMetaType::Float) {
            SetPropValue(AObject, AProp, QVariant::fromValue(static_cast<float>(AValue.AsDouble())));
        } else {
            const double d = AValue.IsString() ? StrToFloat(AValue.AsString()) : AValue.AsDouble();
            if (IsDateTimeProperty(AObject, AProp) && !IsValidDateTime(d))
                throw EConvertError(QStringLiteral("Invalid date-time value '%1' for %2").arg(JSON::Write(AValue), AProp.Name()));
            SetPropValue(AObject, AProp, QVariant(d));
        }
        return;
    case TTypeKind::tkDynArray:
        if (AValue.IsArray())
            SetPropValue(AObject, AProp, QVariant(StringsOf(AValue)));
        return;
    default:
        if (AValue.IsString())
            SetPropText(AObject, AProp, AValue.AsString());
        else if (AValue.IsNumber())
            SetPropText(AObject, AProp, AValue.NumberText());
        else if (AValue.IsBool())
            SetPropText(AObject, AProp, BoolToStr(AValue.AsBool()));
        return;
    }
}

void ReadInto(const TJSONValue& AValue, TObject* AObject, int ADepth)
{
    RequireType(AValue);
    // Depth counts nested objects and list items, not JSON levels; beyond 128 the read stops.
    if (ADepth > 128)
        throw EJSONException(QStringLiteral("Object nesting too deep"));
    const QList<TPropInfo> props = GetPropInfos(AObject);
    const auto& members = AValue.Members();
    // Starts at 1 to skip "$type". Members with no matching property are ignored, and the first
    // property whose name matches without regard to case gets the value.
    for (int i = 1; i < members.size(); ++i) {
        const QString& name = members.at(i).first;
        for (const TPropInfo& p : props) {
            if (p.Name().compare(name, Qt::CaseInsensitive) == 0) {
                ReadProperty(members.at(i).second, AObject, p, ADepth);
                break;
            }
        }
    }
}

}  // namespace

QString ObjectJSON::MissingTypeMessage()
{
    return QStringLiteral("\"$type\" property not found in Object descriptor.");
}

QString ObjectJSON::Write(const TObject* AObject, const TJSONWriteOptions& AOptions)
{
    if (!AObject)
        return QStringLiteral("\"\"");
    QString out;
    // Reserves for the limit plus slack, since the writer may run past MaxLength by one item.
    out.reserve(AOptions.MaxLength > 0 ? AOptions.MaxLength + 1024 : 1024);
    Writer w(AOptions);
    w.Object(out, AObject);
    // Cuts back to the limit; output that hit the limit is then an unterminated prefix, not a
    // complete document.
    if (AOptions.MaxLength > 0 && out.size() > AOptions.MaxLength)
        out.truncate(AOptions.MaxLength);
    return out;
}

TJSONValue ObjectJSON::ToValue(const TObject* AObject, const TJSONWriteOptions& AOptions)
{
    // Goes through the text, so the value reflects exactly what Write produced, exclusions and
    // filter included.
    return JSON::Parse(Write(AObject, AOptions));
}

void ObjectJSON::Read(const TJSONValue& AValue, TObject* AObject)
{
    if (!AObject)
        throw EJSONException(QStringLiteral("No object to read into"));
    ReadInto(AValue, AObject, 0);
}

void ObjectJSON::Read(const QString& AText, TObject* AObject)
{
    // Parses with the default nesting limit of 256 before reading.
    Read(JSON::Parse(AText), AObject);
}

QString SettingsPersistence::SaveSettingsToText(const TObject* AObject, const TJSONWriteOptions& AOptions)
{
    // A component's name is its identity, not a setting: loading into a sibling must not clash.
    TJSONWriteOptions options = AOptions;
    // The check ignores case, matching how Writer tests exclusions, so "name" already listed is
    // not added again.
    if (!options.Exclude.contains(QStringLiteral("Name"), Qt::CaseInsensitive))
        options.Exclude.append(QStringLiteral("Name"));
    return ObjectJSON::Write(AObject, options);
}

void SettingsPersistence::LoadSettingsFromText(TObject* AObject, const QString& AText)
{
    ObjectJSON::Read(AText, AObject);
}

void SettingsPersistence::SaveSettingsToFile(const TObject* AObject, const QString& AFileName,
                                             const TJSONWriteOptions& AOptions)
{
    // The target is replaced only if commit succeeds; on any throw the TOutputFile destructor
    // removes the temporary file.
    TOutputFile f(AFileName);
    if (!f.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Cannot create file \"%1\". %2").arg(AFileName, f.errorString()));
    // A failed write is reported by commit, which checks flush and error().
    f.write(SaveSettingsToText(AObject, AOptions).toUtf8());
    if (!f.commit())
        throw Exception(QStringLiteral("Cannot write file \"%1\". %2").arg(AFileName, f.errorString()));
}

void SettingsPersistence::LoadSettingsFromFile(TObject* AObject, const QString& AFileName)
{
    QFile f(AFileName);
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open file \"%1\". %2").arg(AFileName, f.errorString()));
    // The 64 MiB cap is checked from the file size before anything is read.
    constexpr qint64 kMaxSettings = 64 * 1024 * 1024;
    if (f.size() > kMaxSettings)
        throw Exception(QStringLiteral("File \"%1\" is too large for settings").arg(AFileName));
    // The bytes are decoded as UTF-8 before parsing.
    LoadSettingsFromText(AObject, QString::fromUtf8(f.readAll()));
}
