#pragma once
// A small JSON document model that keeps member order, a strict reader with bounded depth,
// and the writer primitives of the object encoding (pure-ASCII escaping, general number format).

#include "platform/rtl/sysutils.h"

#include <QList>
#include <QPair>
#include <QString>

#include <memory>

class TJSONValue {
public:
    enum Kind { jNull, jBool, jNumber, jString, jArray, jObject };

    TJSONValue() = default;
    static TJSONValue Null() { return TJSONValue(); }
    static TJSONValue Bool(bool B);
    static TJSONValue Number(const QString& ARawText);
    static TJSONValue String(const QString& S);
    static TJSONValue Array();
    static TJSONValue Object();

    Kind Type() const { return FKind; }
    bool IsNull() const { return FKind == jNull; }
    bool IsBool() const { return FKind == jBool; }
    bool IsNumber() const { return FKind == jNumber; }
    bool IsString() const { return FKind == jString; }
    bool IsArray() const { return FKind == jArray; }
    bool IsObject() const { return FKind == jObject; }

    bool AsBool() const { return FBool; }
    // Numbers keep their text so that 64-bit integers survive.
    const QString& NumberText() const { return FText; }
    double AsDouble() const;
    qint64 AsInt64(bool* AOk = nullptr) const;
    const QString& AsString() const { return FText; }

    // Arrays
    int Count() const { return FItems.size(); }
    const TJSONValue& At(int AIndex) const { return FItems.at(AIndex); }
    void Append(const TJSONValue& AValue) { FItems.append(AValue); }
    const QList<TJSONValue>& Items() const { return FItems; }

    // Objects, members in document order
    const QList<QPair<QString, TJSONValue>>& Members() const { return FMembers; }
    void AddMember(const QString& AName, const TJSONValue& AValue) { FMembers.append({AName, AValue}); }
    // First member with this name (exact, or case-insensitive); nullptr if none.
    const TJSONValue* Find(const QString& AName, Qt::CaseSensitivity ACs = Qt::CaseSensitive) const;

private:
    Kind FKind = jNull;
    bool FBool = false;
    QString FText;
    QList<TJSONValue> FItems;
    QList<QPair<QString, TJSONValue>> FMembers;
};

namespace JSON {
// Parses one JSON document. Raises EJSONException with the position on malformed input, on
// nesting deeper than AMaxDepth and on trailing content. Control characters inside strings are
// accepted as they stand (older files of the object encoding hold them unescaped).
TJSONValue Parse(const QString& AText, int AMaxDepth = 256);
TJSONValue Parse(const QByteArray& AUtf8, int AMaxDepth = 256);

// Escapes for the object encoding: '"', '\', every control character below 32 and every UTF-16
// code unit of 128 and above as \uXXXX (upper-case hex); everything else as it stands. Returns
// the quoted string.
QString QuoteString(const QString& AText);
// The same appended to AOut (no text of its own in between).
void AppendQuoted(QString& AOut, QStringView AText);
// General number format with at most 15 significant digits (see FloatToStr).
QString FormatNumber(double AValue);
// Compact text of a value (used for values that are not produced by the object writer).
QString Write(const TJSONValue& AValue);
}
