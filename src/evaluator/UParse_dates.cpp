// The date and time built-ins of the evaluator.
#include "UParse.h"

#include <cmath>

#include "RtlFormat.h"
#include "RtlStrings.h"
#include "uGeneralFunctions.h"

QString TEVAL::DTOC(TDateTime PDate)
{
    return DateToStr(PDate);
}

// Text that can't be read as a date is logged and answered with the current date and time, so a
// caller can't tell a failed conversion from a real date by the result alone.
TDateTime TEVAL::CTOD(const QString& PDate)
{
    try {
        return StrToDate(Trim(PDate));
    } catch (const Exception& e) {
        LogError(QStringLiteral("CTOD"), e.Message());
        return Now();
    }
}

QString TEVAL::MandY(TDateTime PDateTime)
{
    return FormatDateTime(QStringLiteral("mmm yyyy"), PDateTime);
}

QString TEVAL::CMonthYear(TDateTime Dt)
{
    return FormatDateTime(QStringLiteral("mmmm yyyy"), Dt);
}

// A TDateTime counts days, so adding a whole number moves the date and keeps the time of day; a
// negative count goes back.
TDateTime TEVAL::AddToDate(TDateTime Dt, int count)
{
    return Dt + count;
}

// Counting months from zero lets the division carry across years: 31 January 2023 plus 1 gives
// 2023 * 12 + 0 + 1 = 24277, which splits into year 2023 and remainder 1, so month 2. The day
// stays 31 and ValidEncodeDate brings it back to 28. The time of day is dropped.
TDateTime TEVAL::AddToMonth(TDateTime Dt, int N)
{
    int y, m, d;
    DecodeDate(Dt, y, m, d);
    // Whole years first, then the months left over, so a large N takes no long loop.
    const int months = y * 12 + (m - 1) + N;
    y = months / 12;
    m = months % 12 + 1;
    return ValidEncodeDate(static_cast<uint16_t>(y), static_cast<uint16_t>(m), static_cast<uint16_t>(d));
}

TDateTime TEVAL::LastDayOfMonth(TDateTime Dt)
{
    int y, m, d;
    DecodeDate(Dt, y, m, d);
    return EncodeDate(y, m, DaysInAMonth(y, m));
}

// Steps back from d until the date exists, so day 31 in a 28-day month fails and is logged for 31,
// 30 and 29 before 28 succeeds.
TDateTime TEVAL::ValidEncodeDate(uint16_t y, uint16_t m, uint16_t d)
{
    for (int back = 0; back < 3; ++back) {
        try {
            return EncodeDate(y, m, static_cast<uint16_t>(d - back));
        } catch (const Exception& e) {
            LogError(QStringLiteral("ValidEncodeDate"), e.Message());
        }
    }
    // This last try stands outside the catch: when the year or month itself is invalid, the
    // exception reaches the caller.
    return EncodeDate(y, m, static_cast<uint16_t>(d - 3));
}

double TEVAL::DaysElapsed(const QString& D1, const QString& D2)
{
    try {
        // Truncation drops a part day, so 36 hours count as 1; D2 before D1 gives a negative
        // number. The 0 returned for unreadable text looks the same as no elapsed day.
        return std::trunc(StrToDateTime(D2) - StrToDateTime(D1));
    } catch (const Exception& e) {
        LogError(QStringLiteral("DaysElapsed"), e.Message());
        return 0;
    }
}

double TEVAL::TimeElapsed(const QString& T1, const QString& T2)
{
    try {
        const TDateTime diff = StrToDateTime(T2) - StrToDateTime(T1);
        const double hours = std::trunc(diff) * 24 + HourOf(diff);
        // The minutes are written as hundredths, not as a fraction of an hour: 1 day, 2 hours and
        // 30 minutes gives 26.3, not 26.5.
        return hours + MinuteOf(diff) / 100.0;
    } catch (const Exception& e) {
        LogError(QStringLiteral("TimeElapsed"), e.Message());
        return 0;
    }
}

QString TEVAL::AddToTime(const QString& Timestr, double AddTime)
{
    Q_UNUSED(Timestr);
    Q_UNUSED(AddTime);
    return QString();
}

int TEVAL::Days360(TDateTime StartDate, TDateTime EndDate, const QString& Method)
{
    const QString method = LowerCase(Method);
    const bool european = method == QLatin1String("t") || method == QLatin1String("true");
    int y1, m1, d1, y2, m2, d2;
    DecodeDate(StartDate, y1, m1, d1);
    DecodeDate(EndDate, y2, m2, d2);
    const int startDay = d1;
    if (d1 == 31)
        d1 = 30;
    // Without the European method, an end day of 31 becomes 30 only when the start day is 30 or
    // 31. From 15 January to 31 March that gives 60 + 16 = 76 days, against 75 with the European
    // method.
    if (d2 == 31 && (european || startDay >= 30))
        d2 = 30;
    return 360 * (y2 - y1) + 30 * (m2 - m1) + (d2 - d1);
}

int TEVAL::NetWorkDays(TDateTime StartDate, TDateTime EndDate, int Holidays, const QString& Method)
{
    // Both weekday numberings the method selects leave out Saturday and Sunday alike.
    Q_UNUSED(Method);
    int count = 0;
    // Both end dates are counted, so Monday to Friday gives 5. The comparison includes the time of
    // day: a start later in the day than the end leaves out the last date.
    for (TDateTime day = StartDate; day <= EndDate; day += 1) {
        const int dow = DayOfWeek(day);   // 1 = Sunday
        if (dow >= 2 && dow <= 6)
            ++count;
    }
    // Holidays is a number of days, taken off without checking whether they fell on weekdays, so
    // the result can be negative.
    return count - Holidays;
}

// Names are compared exactly, so they must arrive in lower case, and the array must hold each
// argument the chosen branch reads, up to four for networkdays. False means the name isn't handled
// here and leaves result untouched.
bool TEVAL::CallDateBuiltin(const QString& name, const TParamArray& a, QString& result)
{
    if (name == QLatin1String("dtoc")) {
        result = DTOC(StrToDateTime(a[0]));
    } else if (name == QLatin1String("ctod")) {
        result = DateToStr(CTOD(a[0]));
    } else if (name == QLatin1String("mandy")) {
        result = MandY(StrToDateTime(a[0]));
    } else if (name == QLatin1String("cmonthyear")) {
        result = CMonthYear(StrToDateTime(a[0]));
    } else if (name == QLatin1String("addtodate")) {
        try {
            result = DateToStr(AddToDate(StrToDate(a[0]), StrToInt(a[1])));
        } catch (const EConvertError& e) {
            LogError(QStringLiteral("CallFunction"), e.Message());
            // The substitute date reads the same whether the day or the month comes first.
            result = FormatDateTime(gf->ShortDateFormat.ShortDateFormat,
                                    StrToDate(QStringLiteral("01/01/1990")), gf->ShortDateFormat);
        }
    } else if (name == QLatin1String("dayselapsed")) {
        result = FloatToStr(DaysElapsed(a[0], a[1]));
    } else if (name == QLatin1String("timeelapsed")) {
        result = FloatToStr(TimeElapsed(a[0], a[1]));
    } else if (name == QLatin1String("addtotime")) {
        result = AddToTime(a[0], StrToFloat(a[1]));
    } else if (name == QLatin1String("addtomonth")) {
        result = DateTimeToStr(AddToMonth(StrToDateTime(a[0]), StrToInt(a[1])));
    } else if (name == QLatin1String("lastdayofmonth")) {
        result = DateTimeToStr(LastDayOfMonth(StrToDateTime(a[0])));
    } else if (name == QLatin1String("validencodedate")) {
        result = DateTimeToStr(ValidEncodeDate(static_cast<uint16_t>(StrToInt(a[0])),
                                               static_cast<uint16_t>(StrToInt(a[1])),
                                               static_cast<uint16_t>(StrToInt(a[2]))));
    } else if (name == QLatin1String("days360")) {
        result = IntToStr(Days360(StrToDate(a[0]), StrToDate(a[1]), a[2]));
    } else if (name == QLatin1String("networkdays")) {
        result = IntToStr(NetWorkDays(StrToDate(a[0]), StrToDate(a[1]), StrToInt(a[2]), a[3]));
    } else {
        return false;
    }
    return true;
}
