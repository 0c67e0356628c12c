/*
 * Holds a JSON value model, a recursive-descent reader and a compact writer. Parse builds a Parser
 * over the text. The Parser walks it with one cursor and a depth counter and builds TJSONValue
 * trees through the factories, AddMember and Append. Any error throws EJSONException carrying the
 * cursor position. Numbers stay as their source text until AsDouble or AsInt64 converts them on
 * demand. Writing goes the other way through writeValue, which sends every string and member name
 * through AppendQuoted so that they come out as ASCII.
 */
#include "platform/rtl/json.h"

#include <cmath>

// Each factory sets only the kind and the one field that kind uses; the other fields keep their
// defaults.
TJSONValue TJSONValue::Bool(bool B)
{
    TJSONValue v;
    v.FKind = jBool;
    v.FBool = B;
    return v;
}

// The text is stored unchecked and written back verbatim by writeValue, so a caller must pass
// valid JSON number text.
TJSONValue TJSONValue::Number(const QString& ARawText)
{
    TJSONValue v;
    v.FKind = jNumber;
    v.FText = ARawText;
    return v;
}

TJSONValue TJSONValue::String(const QString& S)
{
    TJSONValue v;
    v.FKind = jString;
    v.FText = S;
    return v;
}

TJSONValue TJSONValue::Array()
{
    TJSONValue v;
    v.FKind = jArray;
    return v;
}

TJSONValue TJSONValue::Object()
{
    TJSONValue v;
    v.FKind = jObject;
    return v;
}

// A bool gives 1 or 0. Any other kind parses the stored text, so "2.5" gives 2.5 for a number or a
// string alike. Text that does not parse throws EConvertError.
double TJSONValue::AsDouble() const
{
    if (FKind == jBool)
        return FBool ? 1 : 0;
    bool ok = false;
    const double d = FText.toDouble(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(FText));
    return d;
}

// Tries an exact integer parse first, then falls back to a double. "1e3" fails toLongLong, parses
// as 1000.0 and, being whole and in range, yields 1000. "1.5" is not whole and yields 0 with *AOk
// false. Null, arrays and objects also give 0 and false.
qint64 TJSONValue::AsInt64(bool* AOk) const
{
    bool ok = false;
    qint64 v = 0;
    if (FKind == jBool) {
        ok = true;
        v = FBool ? 1 : 0;
    } else if (FKind == jNumber || FKind == jString) {
        v = FText.toLongLong(&ok);
        if (!ok) {
            const double d = FText.toDouble(&ok);
            // Only a whole number in range converts; anything else would overflow the cast.
            ok = ok && d >= -9223372036854775808.0 && d < 9223372036854775808.0 && d == std::trunc(d);
            v = ok ? static_cast<qint64>(d) : 0;
        }
    }
    if (AOk)
        *AOk = ok;
    return v;
}

// Scans linearly in member order, so with duplicate names the first one wins.
const TJSONValue* TJSONValue::Find(const QString& AName, Qt::CaseSensitivity ACs) const
{
    for (const auto& m : FMembers)
        if (m.first.compare(AName, ACs) == 0)
            return &m.second;
    return nullptr;
}

namespace {

// Single-pass reader: pos only moves forward, and each reading method starts at pos and leaves it
// just past what it consumed.
class Parser {
public:
    // Keeps a reference to the text, so the text must outlive the parser.
    Parser(const QString& AText, int AMaxDepth) : s(AText), maxDepth(AMaxDepth) {}

    // Whitespace is allowed around the one top-level value; anything else left over is an error.
    TJSONValue Document()
    {
        SkipWs();
        TJSONValue v = Value(0);
        SkipWs();
        if (pos != s.size())
            Fail(QStringLiteral("Unexpected content after the document"));
        return v;
    }

private:
    const QString& s;
    // Index of the next unread UTF-16 code unit, and the position that Fail reports.
    int pos = 0;
    // Deepest Value level allowed; the top-level value is level 0.
    int maxDepth;

    [[noreturn]] void Fail(const QString& AWhat) const
    {
        throw EJSONException(QStringLiteral("Invalid JSON at position %1: %2").arg(pos).arg(AWhat));
    }

    // Only the four JSON whitespace characters are skipped.
    void SkipWs()
    {
        while (pos < s.size()) {
            const QChar c = s.at(pos);
            if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r')
                ++pos;
            else
                break;
        }
    }

    // Compares the literal with the text at pos. mid clips at the end, so a truncated "tru" just
    // fails to match.
    bool Match(const char* ALiteral)
    {
        const int n = static_cast<int>(qstrlen(ALiteral));
        if (s.mid(pos, n) == QLatin1String(ALiteral)) {
            pos += n;
            return true;
        }
        return false;
    }

    // Dispatches on the first character, and depth grows by one per container level. With maxDepth
    // 0, "[]" parses because an empty array reads no element, while "[1]" fails because its
    // element is read at depth 1.
    TJSONValue Value(int ADepth)
    {
        if (ADepth > maxDepth)
            Fail(QStringLiteral("nesting too deep"));
        if (pos >= s.size())
            Fail(QStringLiteral("unexpected end"));
        const QChar c = s.at(pos);
        if (c == u'{')
            return ObjectValue(ADepth);
        if (c == u'[')
            return ArrayValue(ADepth);
        if (c == u'"')
            return TJSONValue::String(StringValue());
        if (c == u'-' || (c >= u'0' && c <= u'9'))
            return NumberValue();
        if (Match("true"))
            return TJSONValue::Bool(true);
        if (Match("false"))
            return TJSONValue::Bool(false);
        if (Match("null"))
            return TJSONValue::Null();
        Fail(QStringLiteral("unexpected character"));
    }

    // Member names are kept in order, duplicates included. After a comma a name is required, so a
    // trailing comma as in {"a":1,} fails with "member name expected".
    TJSONValue ObjectValue(int ADepth)
    {
        ++pos;  // {
        TJSONValue obj = TJSONValue::Object();
        SkipWs();
        if (pos < s.size() && s.at(pos) == u'}') {
            ++pos;
            return obj;
        }
        for (;;) {
            SkipWs();
            if (pos >= s.size() || s.at(pos) != u'"')
                Fail(QStringLiteral("member name expected"));
            const QString name = StringValue();
            SkipWs();
            if (pos >= s.size() || s.at(pos) != u':')
                Fail(QStringLiteral("':' expected"));
            ++pos;
            SkipWs();
            obj.AddMember(name, Value(ADepth + 1));
            SkipWs();
            if (pos >= s.size())
                Fail(QStringLiteral("unexpected end"));
            if (s.at(pos) == u',') {
                ++pos;
                continue;
            }
            if (s.at(pos) == u'}') {
                ++pos;
                return obj;
            }
            Fail(QStringLiteral("',' or '}' expected"));
        }
    }

    // Same loop as ObjectValue. A trailing comma as in [1,] reaches Value at ']' and fails with
    // "unexpected character".
    TJSONValue ArrayValue(int ADepth)
    {
        ++pos;  // [
        TJSONValue arr = TJSONValue::Array();
        SkipWs();
        if (pos < s.size() && s.at(pos) == u']') {
            ++pos;
            return arr;
        }
        for (;;) {
            SkipWs();
            arr.Append(Value(ADepth + 1));
            SkipWs();
            if (pos >= s.size())
                Fail(QStringLiteral("unexpected end"));
            if (s.at(pos) == u',') {
                ++pos;
                continue;
            }
            if (s.at(pos) == u']') {
                ++pos;
                return arr;
            }
            Fail(QStringLiteral("',' or ']' expected"));
        }
    }

    int Hex4()
    {
        if (pos + 4 > s.size())
            Fail(QStringLiteral("bad \\u escape"));
        bool ok = false;
        const int v = s.mid(pos, 4).toInt(&ok, 16);
        if (!ok)
            Fail(QStringLiteral("bad \\u escape"));
        pos += 4;
        return v;
    }

    // Called with pos on the opening quote; returns the decoded content and leaves pos past the
    // closing quote. Characters other than quote and backslash, control characters included, are
    // copied as they stand.
    QString StringValue()
    {
        ++pos;  // opening quote
        QString out;
        for (;;) {
            if (pos >= s.size())
                Fail(QStringLiteral("unterminated string"));
            const QChar c = s.at(pos++);
            if (c == u'"')
                return out;
            if (c != u'\\') {
                out += c;
                continue;
            }
            if (pos >= s.size())
                Fail(QStringLiteral("unterminated string"));
            const QChar e = s.at(pos++);
            switch (e.unicode()) {
            case '"': out += u'"'; break;
            case '\\': out += u'\\'; break;
            case '/': out += u'/'; break;
            case 'b': out += QChar(8); break;
            case 'f': out += QChar(12); break;
            case 'n': out += QChar(10); break;
            case 'r': out += QChar(13); break;
            case 't': out += QChar(9); break;
            case 'u': out += QChar(static_cast<char16_t>(Hex4())); break;
            default: Fail(QStringLiteral("bad escape"));
            }
        }
    }

    // Checks the number grammar (optional minus, digits, optional fraction, optional exponent)
    // without converting, then stores the exact slice: "-12.5e+3" is kept as that text.
    TJSONValue NumberValue()
    {
        const int start = pos;
        if (s.at(pos) == u'-')
            ++pos;
        auto digits = [&] {
            const int b = pos;
            while (pos < s.size() && s.at(pos) >= u'0' && s.at(pos) <= u'9')
                ++pos;
            return pos > b;
        };
        // A lone "-" or "-.5" fails here because the integer part needs at least one digit.
        if (!digits())
            Fail(QStringLiteral("digit expected"));
        if (pos < s.size() && s.at(pos) == u'.') {
            ++pos;
            if (!digits())
                Fail(QStringLiteral("digit expected"));
        }
        if (pos < s.size() && (s.at(pos) == u'e' || s.at(pos) == u'E')) {
            ++pos;
            if (pos < s.size() && (s.at(pos) == u'+' || s.at(pos) == u'-'))
                ++pos;
            if (!digits())
                Fail(QStringLiteral("digit expected"));
        }
        return TJSONValue::Number(s.mid(start, pos - start));
    }
};

}  // namespace

TJSONValue JSON::Parse(const QString& AText, int AMaxDepth)
{
    Parser p(AText, AMaxDepth);
    return p.Document();
}

// Decodes the bytes as UTF-8 first, so positions in errors count UTF-16 units of the decoded text,
// not bytes.
TJSONValue JSON::Parse(const QByteArray& AUtf8, int AMaxDepth)
{
    const QString text = QString::fromUtf8(AUtf8);
    return Parse(text, AMaxDepth);
}

QString JSON::QuoteString(const QString& AText)
{
    QString out;
    // Room for the text plus the two quotes; escapes grow it beyond that.
    out.reserve(AText.size() + 2);
    AppendQuoted(out, AText);
    return out;
}

void JSON::AppendQuoted(QString& AOut, QStringView AText)
{
    static const char hex[] = "0123456789ABCDEF";
    AOut += u'"';
    // Runs that need no escape go in whole.
    qsizetype run = 0;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const char16_t u = AText[i].unicode();
        // Every control character too: a raw one makes the text invalid JSON to other parsers.
        if (u != '"' && u != '\\' && u >= 0x20 && u < 128)
            continue;
        AOut += AText.mid(run, i - run);
        const QChar escaped[6] = {u'\\', u'u', QLatin1Char(hex[(u >> 12) & 0xF]), QLatin1Char(hex[(u >> 8) & 0xF]),
                                  QLatin1Char(hex[(u >> 4) & 0xF]), QLatin1Char(hex[u & 0xF])};
        AOut.append(escaped, 6);
        run = i + 1;
    }
    // Appends the tail after the last escaped unit, or the whole text when nothing was escaped.
    AOut += AText.mid(run);
    AOut += u'"';
}

QString JSON::FormatNumber(double AValue)
{
    return FloatToStr(AValue);
}

// Compact output with no whitespace. Numbers go out as their stored text, strings and member names
// through the escaping writer, and members in stored order.
static void writeValue(QString& AOut, const TJSONValue& AValue)
{
    switch (AValue.Type()) {
    case TJSONValue::jNull: AOut += QLatin1String("null"); break;
    case TJSONValue::jBool: AOut += AValue.AsBool() ? QLatin1String("true") : QLatin1String("false"); break;
    case TJSONValue::jNumber: AOut += AValue.NumberText(); break;
    case TJSONValue::jString: JSON::AppendQuoted(AOut, AValue.AsString()); break;
    case TJSONValue::jArray: {
        AOut += u'[';
        for (int i = 0; i < AValue.Count(); ++i) {
            if (i)
                AOut += u',';
            writeValue(AOut, AValue.At(i));
        }
        AOut += u']';
        break;
    }
    case TJSONValue::jObject: {
        AOut += u'{';
        bool first = true;
        for (const auto& m : AValue.Members()) {
            if (!first)
                AOut += u',';
            first = false;
            AOut += JSON::QuoteString(m.first);
            AOut += u':';
            writeValue(AOut, m.second);
        }
        AOut += u'}';
        break;
    }
    }
}

QString JSON::Write(const TJSONValue& AValue)
{
    QString out;
    writeValue(out, AValue);
    return out;
}
