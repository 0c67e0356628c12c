/*
 * Checks the run-time library's value conversions: a GUID's braced text form, day-count date-times
 * and their text, general number text with fifteen significant digits, strict integer parsing, and
 * JSON string escaping and parsing. Each test makes a value, renders it as text, and reads the
 * text back or feeds in malformed text that must throw.
 */
#include "platform/rtl/json.h"
#include "platform/rtl/sysutils.h"

#include "common/kestrin_test.h"

namespace {

TEST(GUID, RegistryFormUpperCaseAndStrictParsing)
{
    const TGUID g = NewGUID();
    const QString text = GUIDToString(g);
    // 38 characters: 32 hex digits, 4 hyphens and the two braces.
    EXPECT_EQ(text.size(), 38);
    EXPECT_EQ(text, text.toUpper());
    EXPECT_TRUE(text.startsWith('{') && text.endsWith('}'));
    EXPECT_EQ(StringToGUID(text), g);
    EXPECT_EQ(StringToGUID(text.toLower()), g) << "either case parses";
    // Each of these is refused: no braces, one digit short, a non-hex digit, one digit too many,
    // or a wrong separator.
    for (const char* bad : {"", "00000000-0000-0000-0000-000000000000", "{00000000-0000-0000-0000-00000000000}",
                            "{0000000g-0000-0000-0000-000000000000}", "{00000000-0000-0000-0000-0000000000000}",
                            "{00000000+0000-0000-0000-000000000000}"})
        EXPECT_THROW(StringToGUID(bad), EConvertError) << bad;
    // The all-zero GUID parses, and IsEmpty reports it.
    EXPECT_TRUE(StringToGUID("{00000000-0000-0000-0000-000000000000}").IsEmpty());
}

TEST(DateTime, DaysSince1899AndTextFormats)
{
    // The last argument is milliseconds, so 7 becomes ".007" under "zzz".
    const TDateTime dt = EncodeDateTime(2024, 3, 7, 9, 5, 3, 7);
    EXPECT_EQ(FormatDateTime("hh:nn:ss.zzz", dt), "09:05:03.007");
    EXPECT_EQ(FormatDateTime("yy-mm-dd hh:nn:ss.zzz", dt), "24-03-07 09:05:03.007");
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd_hh-nn-ss", dt), "2024-03-07_09-05-03");
    EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 30, 0, 0, 0, 0), 0.0);
    // Days count from 1899-12-30 as day 0, so 1900-01-01 is day 2 and noon adds 0.5, giving 2.5.
    EXPECT_DOUBLE_EQ(EncodeDateTime(1900, 1, 1, 12, 0, 0, 0), 2.5);
    EXPECT_EQ(DateTimeToStr(StrToDateTime("2024-03-07 09:05:03")), "2024-03-07 09:05:03");
    const TDateTime now = Now();
    // A round trip through QDateTime may lose at most one millisecond, expressed as a fraction of
    // a day.
    EXPECT_NEAR(DateTimeFromQDateTime(QDateTimeFromDateTime(now)), now, 1.0 / MSecsPerDay);
}

TEST(Numbers, GeneralFormatWithFifteenDigits)
{
    const struct {
        double Value;
        const char* Text;
    } cases[] = {
        {0, "0"},           {42, "42"},         {-1.5, "-1.5"},           {0.1, "0.1"},
        {1.0 / 3, "0.333333333333333"},         {0.00001, "0.00001"},     {0.000001, "1E-6"},
        {123456789012345.0, "123456789012345"}, {1e15, "1E15"},           {1.5e-7, "1.5E-7"},
        {45361.4567, "45361.4567"},             {2.5e20, "2.5E20"},
    };
    // 1.0/3 stops at 15 significant digits. 1e15 needs 16 digits and switches to exponent form,
    // while 123456789012345 fits in 15. 0.00001 stays plain but 0.000001 becomes "1E-6".
    for (const auto& tc : cases)
        EXPECT_EQ(FloatToStr(tc.Value), tc.Text) << tc.Value;

    EXPECT_EQ(StrToInt(" 42 "), 42);
    // A leading '$' reads hex: 1*16 + 15 = 31.
    EXPECT_EQ(StrToInt("$1F"), 31);
    EXPECT_EQ(StrToInt("-7"), -7);
    // Trailing text, a lone sign, and values past the 32-bit range (99999999999) all throw, so no
    // partial parse is returned.
    for (const char* bad : {"", "abc", "12a", "2500ms", "99999999999", "+"})
        EXPECT_THROW(StrToInt(bad), EConvertError) << bad;
    EXPECT_EQ(TrimControl(QString("\t  x y \r\n")), "x y");
}

TEST(JSONText, EscapesToAsciiAndReadsBack)
{
    const QString original = QString::fromUtf8("say \"hi\"\nä\\\t/\x01\x1f\x0b\x7f");
    const QString quoted = JSON::QuoteString(original);
    EXPECT_EQ(quoted, QString("\"say \\u0022hi\\u0022\\u000A\\u00E4\\u005C\\u0009/\\u0001\\u001F\\u000B\x7f\""));
    for (QChar c : quoted)
        EXPECT_TRUE(c.unicode() >= 0x20 && c.unicode() < 128) << int(c.unicode());
    EXPECT_EQ(JSON::Parse(quoted).AsString(), original);
    // Older files hold control characters raw: they still read.
    EXPECT_EQ(JSON::Parse(QString("\"a\x01b\x1f\"")).AsString(), QString("a\x01b\x1f"));

    // The surrounding spaces are allowed. Members keep source order, so "b" comes before "a".
    const TJSONValue v = JSON::Parse(QString(R"( {"b":1,"a":[true,null,-2.5e3],"c":{"d":"x"}} )"));
    ASSERT_EQ(v.Members().size(), 3);
    EXPECT_EQ(v.Members().at(0).first, "b") << "member order kept";
    EXPECT_EQ(v.Find("a")->At(2).AsDouble(), -2500);
    EXPECT_EQ(v.Find("C", Qt::CaseInsensitive)->Find("d")->AsString(), "x");
    // The writer keeps member order and the number's source spelling "-2.5e3", and drops the outer
    // whitespace.
    EXPECT_EQ(JSON::Write(v), R"({"b":1,"a":[true,null,-2.5e3],"c":{"d":"x"}})");
    // Empty input, unterminated structures, trailing commas, a key without a value, a bad literal,
    // and text after the value each throw EJSONException.
    for (const char* bad : {"", "{", "{\"a\"}", "[1,]", "{\"a\":1,}", "\"abc", "01x", "nul", "{\"a\":1}}"})
        EXPECT_THROW(JSON::Parse(QString(bad)), EJSONException) << bad;
}

}  // namespace
