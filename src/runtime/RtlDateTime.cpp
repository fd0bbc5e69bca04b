// TDateTime calendar arithmetic: encoding, decoding and the day/month helpers.
#include "RtlDateTime.h"
#include "RtlExceptions.h"
#include <cmath>
#include <cstdlib>

namespace {

// Turns a TDateTime into calendar fields and back by counting whole days from 0001-01-01 and
// shifting that count by EpochDays. Decoding goes through toStamp, which rounds to the millisecond
// before splitting day from time, so date and time fields agree. Encoding joins the two parts in
// combine, which keeps the rule that a negative date carries its time as a distance away from
// zero. The field getters, month helpers and Qt conversions build on these two paths, and no state
// is kept between calls.
constexpr int64_t MSecsPerDayInt = 86400000;

// Days from 0001-01-01 (proleptic Gregorian) to the given date; 0001-01-01 itself is 0.
constexpr int64_t daysFromCivil(int64_t y, int m, int d) {
    // Years run from March here, so January and February belong to the previous year and a leap
    // day falls at the very end.
    y -= m <= 2 ? 1 : 0;
    // Subtracting 399 makes the division round down for negative years, which keeps yoe within
    // 0..399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Day of the March-based year: 30 December gives (153 * 9 + 2) / 5 + 29 = 275 + 29 = 304.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 306;  // the count starts on 0000-03-01; 0001-01-01 is 306 days later
}

void civilFromDays(int64_t days, int& year, int& month, int& day) {
    const int64_t z = days + 306;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // The corrections take out leap days before dividing by 365. Without the last one, day 146096
    // of an era would give year 400 instead of 399.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverts the month formula of daysFromCivil: day 304 gives mp 9, hence December, and 304 -
    // 275 + 1 = 30.
    const int64_t mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// Day 0 of TDateTime (1899-12-30) counted from 0001-01-01. A compile-time constant: dates are
// encoded by the static initialisers of other files, which may run before this file's.
constexpr int64_t EpochDays = daysFromCivil(1899, 12, 30);

// A TDateTime split into whole days (truncated toward zero, so -1.25 is day -1) and the
// milliseconds of the day taken from the absolute value of the fraction.
struct Stamp {
    int64_t day;
    int64_t msec;
};

Stamp toStamp(TDateTime dt) {
    // Far outside the calendar (or not a number) would overflow the millisecond count.
    if (!(std::fabs(dt) <= 1e8))
        dt = std::isnan(dt) ? 0 : std::copysign(1e8, dt);
    // Rounding comes before the split, so a time within half a millisecond of midnight carries
    // into the day instead of decoding as 24:00.
    const int64_t total = std::llround(dt * MSecsPerDay);
    return {total / MSecsPerDayInt, std::llabs(total) % MSecsPerDayInt};
}

// Milliseconds on one continuous scale, so that dates before day 0 compare correctly.
int64_t toLinearMSecs(TDateTime dt) {
    // -1.25 is day -1 at 06:00, which becomes -86400000 + 21600000 = -64800000; multiplying the
    // raw value would put it on the wrong side of day -1.
    const Stamp s = toStamp(dt);
    return s.day * MSecsPerDayInt + s.msec;
}

// Expects a whole date and a non-negative time: -1 and 0.25 give -1.25, which toStamp splits back
// into the same pair.
TDateTime combine(TDateTime date, TDateTime time) {
    return date >= 0 ? date + time : date - time;
}

}  // namespace

bool IsLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// A month outside 1..12 yields 0, a length that no day number can satisfy.
int DaysInAMonth(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// On failure out is left untouched, so callers must test the result before reading it.
bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month))
        return false;
    out = double(daysFromCivil(year, month, day) - EpochDays);
    return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out) {
    if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999)
        return false;
    out = (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / MSecsPerDay;
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime r;
    if (!TryEncodeDate(year, month, day, r))
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    return r;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
    TDateTime r;
    if (!TryEncodeTime(hour, min, sec, msec, r))
        throw EConvertError(QStringLiteral("Invalid argument to time encode"));
    return r;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
    return combine(EncodeDate(year, month, day), EncodeTime(hour, min, sec, msec));
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day) {
    civilFromDays(toStamp(dt).day + EpochDays, year, month, day);
}

void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec) {
    int64_t ms = toStamp(dt).msec;
    hour = int(ms / 3600000);
    ms %= 3600000;
    min = int(ms / 60000);
    ms %= 60000;
    sec = int(ms / 1000);
    msec = int(ms % 1000);
}

void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec) {
    DecodeDate(dt, year, month, day);
    DecodeTime(dt, hour, min, sec, msec);
}

TDateTime Now() {
    return QDateTimeToDateTime(QDateTime::currentDateTime());
}

TDateTime Date() {
    return QDateToDateTime(QDate::currentDate());
}

TDateTime Time() {
    const QTime t = QTime::currentTime();
    return EncodeTime(t.hour(), t.minute(), t.second(), t.msec());
}

TDateTime DateOf(TDateTime dt) {
    return std::trunc(dt);
}

TDateTime TimeOf(TDateTime dt) {
    return dt - std::trunc(dt);
}

// The count is 0 on a Monday, giving (0 + 1) % 7 + 1 = 2. Adding 7 before the second modulo keeps
// dates before year 1 in range.
int DayOfWeek(TDateTime dt) {
    // 0001-01-01 was a Monday.
    const int64_t days = toStamp(dt).day + EpochDays;
    const int64_t mod = ((days % 7) + 7) % 7;
    return int((mod + 1) % 7) + 1;
}

int YearOf(TDateTime dt) {
    int y, m, d;
    DecodeDate(dt, y, m, d);
    return y;
}

int MonthOf(TDateTime dt) {
    int y, m, d;
    DecodeDate(dt, y, m, d);
    return m;
}

int DayOf(TDateTime dt) {
    int y, m, d;
    DecodeDate(dt, y, m, d);
    return d;
}

int HourOf(TDateTime dt) {
    int h, n, s, z;
    DecodeTime(dt, h, n, s, z);
    return h;
}

int MinuteOf(TDateTime dt) {
    int h, n, s, z;
    DecodeTime(dt, h, n, s, z);
    return n;
}

int SecondOf(TDateTime dt) {
    int h, n, s, z;
    DecodeTime(dt, h, n, s, z);
    return s;
}

// Works on a running month number: 2024-01-31 plus 1 is 24289, giving year 2024, month 2 and a day
// cut to 29. A result outside years 1..9999 makes EncodeDate throw.
TDateTime IncMonth(TDateTime dt, int months) {
    int y, m, d;
    DecodeDate(dt, y, m, d);
    const int total = y * 12 + (m - 1) + months;
    y = total / 12;
    m = total % 12 + 1;
    d = std::min(d, DaysInAMonth(y, m));
    const TDateTime date = EncodeDate(y, m, d);
    // The fraction of a negative dt is negative, while combine needs the bare time of day.
    return combine(date, std::fabs(dt - std::trunc(dt)));
}

TDateTime IncDay(TDateTime dt, int days) {
    return dt + days;
}

// Inherits the day clamp, so 29 February plus one year becomes 28 February.
TDateTime IncYear(TDateTime dt, int years) {
    return IncMonth(dt, years * 12);
}

TDateTime StartOfTheMonth(TDateTime dt) {
    int y, m, d;
    DecodeDate(dt, y, m, d);
    return EncodeDate(y, m, 1);
}

TDateTime EndOfTheMonth(TDateTime dt) {
    int y, m, d;
    DecodeDate(dt, y, m, d);
    return EncodeDateTime(y, m, DaysInAMonth(y, m), 23, 59, 59, 999);
}

int64_t MilliSecondsBetween(TDateTime a, TDateTime b) {
    return std::llabs(toLinearMSecs(a) - toLinearMSecs(b));
}

// Counts full 24-hour spans, not midnights crossed: 23:00 to 01:00 the next day is 0.
int DaysBetween(TDateTime a, TDateTime b) {
    return int(MilliSecondsBetween(a, b) / MSecsPerDayInt);
}

QDateTime DateTimeToQDateTime(TDateTime dt) {
    int y, m, d, h, n, s, z;
    DecodeDateTime(dt, y, m, d, h, n, s, z);
    return QDateTime(QDate(y, m, d), QTime(h, n, s, z));
}

TDateTime QDateTimeToDateTime(const QDateTime& dt) {
    // An invalid value becomes 0, which is indistinguishable from 1899-12-30 at midnight.
    if (!dt.isValid())
        return 0;
    const QTime t = dt.time();
    return combine(QDateToDateTime(dt.date()), EncodeTime(t.hour(), t.minute(), t.second(), t.msec()));
}

QDate DateTimeToQDate(TDateTime dt) {
    int y, m, d;
    DecodeDate(dt, y, m, d);
    return QDate(y, m, d);
}

TDateTime QDateToDateTime(const QDate& d) {
    if (!d.isValid())
        return 0;
    // Bypasses EncodeDate and its 1..9999 year limit, so a valid QDate beyond 9999 converts
    // without an exception.
    return double(daysFromCivil(d.year(), d.month(), d.day()) - EpochDays);
}
