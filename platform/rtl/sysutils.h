#pragma once
// Exceptions, GUIDs, date-times and the text formats shared by the whole system.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <exception>

// Base of every exception the platform and the inspector raise. Carries a message text.
class Exception : public std::exception {
public:
    explicit Exception(const QString& AMessage) : FMessage(AMessage), FUtf8(AMessage.toUtf8()) {}
    ~Exception() override = default;
    const QString& Message() const { return FMessage; }
    const char* what() const noexcept override { return FUtf8.constData(); }
    virtual QString ClassName() const { return QStringLiteral("Exception"); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// Declares an exception class with a parent and its class name.
#define DECLARE_EXCEPTION(Name, Base)                                      \
    class Name : public Base {                                             \
    public:                                                                \
        using Base::Base;                                                  \
        QString ClassName() const override { return QStringLiteral(#Name); } \
    };

DECLARE_EXCEPTION(EConvertError, Exception)
DECLARE_EXCEPTION(EComponentError, Exception)
DECLARE_EXCEPTION(EPropertyError, Exception)
DECLARE_EXCEPTION(EClassNotFound, Exception)
DECLARE_EXCEPTION(EListError, Exception)
DECLARE_EXCEPTION(EInvalidOperation, Exception)
DECLARE_EXCEPTION(EJSONException, Exception)
DECLARE_EXCEPTION(EAbort, Exception)

// The message of any exception, for logging at a catch boundary.
QString ExceptionMessage(const std::exception& E);

// 16-byte identifier. Text form: registry form, braces, upper-case hex, 38 characters.
struct TGUID {
    QUuid Value;

    static TGUID Empty() { return TGUID{}; }
    bool IsEmpty() const { return Value.isNull(); }
    bool operator==(const TGUID& O) const { return Value == O.Value; }
    bool operator!=(const TGUID& O) const { return Value != O.Value; }
};
inline size_t qHash(const TGUID& G, size_t Seed = 0) { return qHash(G.Value, Seed); }

TGUID NewGUID();
QString GUIDToString(const TGUID& AGuid);
// Strict: braces, 8-4-4-4-12 hex digits in either case. Raises EConvertError otherwise.
TGUID StringToGUID(const QString& AText);
bool TryStringToGUID(const QString& AText, TGUID& AGuid);

// Date-time: days since 1899-12-30 00:00, local time; the fraction is the time of day.
using TDateTime = double;
constexpr double MSecsPerDay = 86400000.0;
// The representable range: 0001-01-01 00:00 up to the end of 9999-12-31.
constexpr TDateTime MinDateTime = -693593.0;
constexpr TDateTime MaxDateTime = 2958466.0;
bool IsValidDateTime(TDateTime ADateTime);

TDateTime Now();
TDateTime DateTimeFromQDateTime(const QDateTime& ADateTime);
// An invalid QDateTime for a value outside the representable range.
QDateTime QDateTimeFromDateTime(TDateTime ADateTime);
TDateTime EncodeDateTime(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond, int AMilliSecond);
// Local days-since-1899 for a UTC instant given in milliseconds since the Unix epoch.
TDateTime DateTimeFromUnixMSecs(qint64 AUnixMSecs);

// Formats with the tokens yyyy, yy, mm (month), dd, hh, nn (minute), ss, zzz; other characters
// are copied. The formats used by the system: "hh:nn:ss.zzz", "yy-mm-dd hh:nn:ss.zzz",
// "yyyy-mm-dd_hh-nn-ss".
QString FormatDateTime(const QString& AFormat, TDateTime ADateTime);
// The platform's default date-and-time text, whole seconds ("yyyy-mm-dd hh:nn:ss").
QString DateTimeToStr(TDateTime ADateTime);
TDateTime StrToDateTime(const QString& AText);

// Number texts.
// General format, at most 15 significant digits, '.' separator, no trailing zeros; fixed
// notation from 1E-5 up to 15 integer digits, else scientific with 'E' (1E20, 1.5E-7).
QString FloatToStr(double AValue);
// Decimal integer conversion as the platform reads it: optional blanks around, optional sign,
// decimal digits or '$' hex. Raises EConvertError "'<text>' is not a valid integer value".
int StrToInt(const QString& AText);
qint64 StrToInt64(const QString& AText);
double StrToFloat(const QString& AText);
QString BoolToStr(bool AValue);  // "True" / "False"

// Trims characters of code 32 and below at both ends.
QString TrimControl(const QString& AText);
