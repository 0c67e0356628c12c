/*
 * Conversion helpers used across the runtime: exception messages, GUID text, date-times stored as
 * fractional days from kDayZero, the general 15-digit float text, and integer and float parsing
 * that raises EConvertError on bad input. Date-times pass through QDateTime in local time in both
 * directions. FormatDateTime, DateTimeToStr and StrToDateTime share one fixed pattern, so text
 * written by one is read back by the other. StrToInt64 and StrToInt share parseInt64, which also
 * accepts $-prefixed hexadecimal.
 */
#include "platform/rtl/sysutils.h"

#include <QTimeZone>

#include <chrono>
#include <cmath>
#include <cstdio>

QString ExceptionMessage(const std::exception& E)
{
    // The library's exceptions carry their own message; any other std::exception falls back to
    // what() decoded as UTF-8.
    if (auto* K = dynamic_cast<const Exception*>(&E))
        return K->Message();
    return QString::fromUtf8(E.what());
}

// ---------------------------------------------------------------- GUID

TGUID NewGUID()
{
    return TGUID{QUuid::createUuid()};
}

QString GUIDToString(const TGUID& AGuid)
{
    // Braced, upper-case hexadecimal, 38 characters in all.
    return AGuid.Value.toString(QUuid::WithBraces).toUpper();
}

bool TryStringToGUID(const QString& AText, TGUID& AGuid)
{
    // Only the braced 38-character form passes, with hyphens at fixed offsets and hex digits
    // everywhere else; this is checked before parsing, so looser forms that QUuid would take are
    // refused.
    if (AText.size() != 38 || AText.front() != u'{' || AText.back() != u'}')
        return false;
    for (int i = 1; i < 37; ++i) {
        const QChar c = AText.at(i);
        const bool hyphen = (i == 9 || i == 14 || i == 19 || i == 24);
        if (hyphen) {
            if (c != u'-')
                return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    const QUuid u = QUuid::fromString(AText);
    // fromString also returns a null value when it fails, so a null result is accepted only for
    // the all-zero text.
    if (u.isNull() && AText != QStringLiteral("{00000000-0000-0000-0000-000000000000}"))
        return false;
    AGuid.Value = u;
    return true;
}

TGUID StringToGUID(const QString& AText)
{
    TGUID g;
    if (!TryStringToGUID(AText, g))
        throw EConvertError(QStringLiteral("'%1' is not a valid GUID value").arg(AText));
    return g;
}

// ---------------------------------------------------------------- date-time

static const QDate kDayZero(1899, 12, 30);

TDateTime DateTimeFromQDateTime(const QDateTime& ADateTime)
{
    // Converts to local time first. For the day before day zero at 06:00, days is -1 and the
    // fraction 0.25, giving -1.25 rather than -0.75.
    const QDateTime local = ADateTime.toLocalTime();
    const qint64 days = kDayZero.daysTo(local.date());
    const double frac = local.time().msecsSinceStartOfDay() / MSecsPerDay;
    // Before the epoch the fraction counts away from zero, as in the platform's encoding.
    return days >= 0 ? days + frac : days - frac;
}

bool IsValidDateTime(TDateTime ADateTime)
{
    // Half-open range: MaxDateTime itself is rejected.
    return ADateTime >= MinDateTime && ADateTime < MaxDateTime;  // false for NaN
}

QDateTime QDateTimeFromDateTime(TDateTime ADateTime)
{
    if (!IsValidDateTime(ADateTime))
        return QDateTime();
    // The whole part gives the day and the unsigned fraction gives the time, so -1.25 maps back to
    // day -1 at 06:00.
    const double whole = std::trunc(ADateTime);
    double frac = std::fabs(ADateTime - whole);
    qint64 ms = qRound64(frac * MSecsPerDay);
    qint64 days = static_cast<qint64>(whole);
    // Rounding can reach a full day, as with 0.9999999999; the excess carries into the next day
    // away from zero.
    if (ms >= static_cast<qint64>(MSecsPerDay)) {
        ms -= static_cast<qint64>(MSecsPerDay);
        days += (ADateTime >= 0 ? 1 : -1);
    }
    return QDateTime(kDayZero.addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

TDateTime EncodeDateTime(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond, int AMilliSecond)
{
    // QDate and QTime do the validation, so February 29 of a non-leap year or hour 24 raises
    // EConvertError; the day after day zero at 18:00 gives 1.75.
    const QDate d(AYear, AMonth, ADay);
    if (!d.isValid())
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    const QTime t(AHour, AMinute, ASecond, AMilliSecond);
    if (!t.isValid())
        throw EConvertError(QStringLiteral("Invalid argument to time encode"));
    return kDayZero.daysTo(d) + t.msecsSinceStartOfDay() / MSecsPerDay;
}

TDateTime DateTimeFromUnixMSecs(qint64 AUnixMSecs)
{
    // Interpreted as local time, like every other conversion here.
    return DateTimeFromQDateTime(QDateTime::fromMSecsSinceEpoch(AUnixMSecs, Qt::LocalTime));
}

TDateTime Now()
{
    return DateTimeFromQDateTime(QDateTime::currentDateTime());
}

static void appendPadded(QString& AOut, int AValue, int AWidth)
{
    AOut += QString::number(AValue).rightJustified(AWidth, u'0');
}

QString FormatDateTime(const QString& AFormat, TDateTime ADateTime)
{
    const QDateTime dt = QDateTimeFromDateTime(ADateTime);
    const QDate d = dt.date();
    const QTime t = dt.time();
    QString out;
    out.reserve(AFormat.size() + 8);
    int i = 0;
    const int n = AFormat.size();
    // Tokens are matched case-insensitively at each position, longer ones first, so yyyy wins over
    // yy. mm always means month and nn means minutes. Any other character, including a lone y, is
    // copied as it is. "hh:nn" applied to 0.5 gives "12:00".
    auto at = [&](const char* tok) {
        const int len = static_cast<int>(qstrlen(tok));
        return AFormat.mid(i, len).compare(QLatin1String(tok), Qt::CaseInsensitive) == 0;
    };
    while (i < n) {
        if (at("yyyy")) { appendPadded(out, d.year(), 4); i += 4; }
        else if (at("yy")) { appendPadded(out, d.year() % 100, 2); i += 2; }
        else if (at("mm")) { appendPadded(out, d.month(), 2); i += 2; }
        else if (at("dd")) { appendPadded(out, d.day(), 2); i += 2; }
        else if (at("hh")) { appendPadded(out, t.hour(), 2); i += 2; }
        else if (at("nn")) { appendPadded(out, t.minute(), 2); i += 2; }
        else if (at("ss")) { appendPadded(out, t.second(), 2); i += 2; }
        else if (at("zzz")) { appendPadded(out, t.msec(), 3); i += 3; }
        else { out += AFormat.at(i); ++i; }
    }
    return out;
}

QString DateTimeToStr(TDateTime ADateTime)
{
    return FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), ADateTime);
}

TDateTime StrToDateTime(const QString& AText)
{
    // Uses the same fixed pattern as DateTimeToStr's output; surrounding whitespace is ignored and
    // the text is read as local time.
    const QDateTime dt = QDateTime::fromString(AText.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!dt.isValid())
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(AText));
    return DateTimeFromQDateTime(dt);
}

// ---------------------------------------------------------------- numbers

QString FloatToStr(double AValue)
{
    if (std::isnan(AValue))
        return QStringLiteral("NAN");
    if (std::isinf(AValue))
        return AValue > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Both zeros give "0", since -0 compares equal to 0.
    if (AValue == 0)
        return QStringLiteral("0");
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", AValue);  // 15 significant digits
    // buf: [-]d.dddddddddddddde[+-]xx
    QByteArray s(buf);
    const int ePos = s.indexOf('e');
    QByteArray mant = s.left(ePos);
    const int exp = s.mid(ePos + 1).toInt();
    const bool neg = mant.startsWith('-');
    if (neg)
        mant.remove(0, 1);
    QByteArray digits = mant;
    digits.remove(1, 1);  // drop the '.'
    // digits keeps the significant digits without trailing zeros: 1234.5 prints as
    // 1.23450000000000e+03, leaving 12345 with exponent 3.
    while (digits.size() > 1 && digits.endsWith('0'))
        digits.chop(1);
    QByteArray out;
    // Exponents from -5 to 14 are written without E: 1234.5 puts the point after four digits, 100
    // pads 1 with two zeros, and 0.001 gives "0." plus two zeros plus 1. Anything outside that
    // range uses one leading digit, an optional fraction and E, as in 1E20 or 1.5E-7.
    if (exp >= -5 && exp < 15) {
        if (exp < 0) {
            out = "0." + QByteArray(-exp - 1, '0') + digits;
        } else if (digits.size() <= exp + 1) {
            out = digits + QByteArray(exp + 1 - digits.size(), '0');
        } else {
            out = digits.left(exp + 1) + "." + digits.mid(exp + 1);
        }
    } else {
        out = digits.left(1);
        if (digits.size() > 1)
            out += "." + digits.mid(1);
        out += "E" + QByteArray::number(exp);
    }
    if (neg)
        out.prepend('-');
    return QString::fromLatin1(out);
}

static bool parseInt64(const QString& AText, qint64& AOut)
{
    // Trims, then takes one optional sign, then either $ followed by hex digits or decimal digits
    // only; a bare sign or a bare $ fails.
    const QString s = AText.trimmed();
    if (s.isEmpty())
        return false;
    int i = 0;
    bool neg = false;
    if (s[0] == u'+' || s[0] == u'-') {
        neg = s[0] == u'-';
        ++i;
    }
    if (i >= s.size())
        return false;
    bool ok = false;
    qint64 v = 0;
    if (s[i] == u'$') {
        const QString hex = s.mid(i + 1);
        if (hex.isEmpty())
            return false;
        // Hex is read unsigned and then cast, so $FFFFFFFFFFFFFFFF gives -1.
        v = static_cast<qint64>(hex.toULongLong(&ok, 16));
    } else {
        for (int k = i; k < s.size(); ++k)
            if (!s[k].isDigit())
                return false;
        v = s.mid(i).toLongLong(&ok, 10);
    }
    if (!ok)
        return false;
    AOut = neg ? -v : v;
    return true;
}

qint64 StrToInt64(const QString& AText)
{
    qint64 v = 0;
    if (!parseInt64(AText, v))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(AText));
    return v;
}

int StrToInt(const QString& AText)
{
    qint64 v = 0;
    // The range is checked after the 64-bit parse, so $FFFFFFFF (4294967295) is refused rather
    // than wrapped.
    if (!parseInt64(AText, v) || v < INT32_MIN || v > INT32_MAX)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(AText));
    return static_cast<int>(v);
}

double StrToFloat(const QString& AText)
{
    bool ok = false;
    const double v = AText.trimmed().toDouble(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(AText));
    return v;
}

QString BoolToStr(bool AValue)
{
    return AValue ? QStringLiteral("True") : QStringLiteral("False");
}

QString TrimControl(const QString& AText)
{
    int b = 0;
    int e = AText.size();
    // Strips every character at or below space from both ends; text made only of such characters
    // gives an empty string.
    while (b < e && AText.at(b).unicode() <= 32)
        ++b;
    while (e > b && AText.at(e - 1).unicode() <= 32)
        --e;
    return AText.mid(b, e - b);
}
