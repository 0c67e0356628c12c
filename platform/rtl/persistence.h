#pragma once
// Writing the published properties of an object as JSON and reading them back.
//
// The writer is the object encoding the session store depends on byte for byte: compact,
// "$type" (the class name) first, then every published property in case-insensitive name order,
// numbers in the general 15-digit format, pure-ASCII string escaping. Values by kind: strings,
// integers, Booleans (true/false), enumerations and sets as numbers, floats and date-times as
// numbers, string lists as arrays of strings, object lists and collections as arrays of objects,
// other object properties as nested objects ("" for none). Events are not written; a property
// that refers to a component which the object does not own as a sub-component is written as
// that component's name, so that references never pull in other components.

#include "platform/rtl/json.h"
#include "platform/rtl/typinfo.h"

#include <functional>

struct TJSONWriteOptions {
    // Properties to leave out, by name (case-insensitive), at every level.
    QStringList Exclude;
    // Optional filter: return false to leave a property out.
    std::function<bool(const TObject*, const TPropInfo&)> Filter;
    // When above 0, writing stops once the text reaches this length and the text is cut to it:
    // the result is the first MaxLength characters of the full text, at a cost bounded by it.
    int MaxLength = 0;
};

namespace ObjectJSON {
QString Write(const TObject* AObject, const TJSONWriteOptions& AOptions = {});
TJSONValue ToValue(const TObject* AObject, const TJSONWriteOptions& AOptions = {});

// Reads a JSON object into an existing instance. "$type" must be the first member (its value is
// not compared with the instance's class); other members are matched to published properties
// without regard to case; unknown members are skipped; properties without a member keep their
// values. Elements of object lists are created from their "$type" through the class registry.
// Raises EJSONException on malformed JSON or a missing "$type", EClassNotFound for an element
// of an unknown class ("Type "X" not found"), and EConvertError for a value that does not fit:
// among them an enumeration ordinal or name the enumeration does not have, and a date-time
// outside MinDateTime..MaxDateTime.
void Read(const QString& AText, TObject* AObject);
void Read(const TJSONValue& AValue, TObject* AObject);

// The error message for an object without "$type" first.
QString MissingTypeMessage();

// Class info naming the float properties (comma-separated) that hold a TDateTime:
// Q_CLASSINFO("DateTimeProperties", "StartTime,EndTime").
constexpr const char* DateTimePropertiesInfo = "DateTimeProperties";
}

// Settings persistence: any object's published properties to and from a JSON file or text.
// Loading into an object of the same class restores the saved values.
namespace SettingsPersistence {
QString SaveSettingsToText(const TObject* AObject, const TJSONWriteOptions& AOptions = {});
void LoadSettingsFromText(TObject* AObject, const QString& AText);
void SaveSettingsToFile(const TObject* AObject, const QString& AFileName, const TJSONWriteOptions& AOptions = {});
void LoadSettingsFromFile(TObject* AObject, const QString& AFileName);
}
