// Dialect date literals and the date helpers of TGeneralFunctions.
//
// Texts meant for a database are written with fixed settings: day-first dates, "/" and ":" as
// separators. The database reads them, not the user, so the user's locale must not change them.
// Texts meant for the user follow the process's format settings.
#include "uGeneralFunctions.h"

#include <array>

#include "RtlFormat.h"
#include "RtlStrings.h"

namespace {

// MariaDB reads dates as MySQL does; routines that know only "mysql" treat it alike.
QString dateDialect(const QString& dbtype) {
    return dbtype == QLatin1String("mariadb") ? QStringLiteral("mysql") : dbtype;
}

// The settings every database date text is written with.
const TFormatSettings& dbFormatSettings() {
    // Built once on the first call and then shared as a constant reference.
    static const TFormatSettings fs = [] {
        TFormatSettings s;
        s.DateSeparator = u'/';
        s.TimeSeparator = u':';
        s.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
        s.LongTimeFormat = QStringLiteral("hh:nn:ss");
        return s;
    }();
    return fs;
}

// The date alone at midnight, otherwise the date, a blank and the time (day-first, fixed separators).
QString dbRendering(TDateTime dt) {
    return DateTimeToStr(dt, dbFormatSettings());
}

// Relies on dbRendering leaving out a midnight time: "05/03/2024" has exactly 10 characters,
// "05/03/2024 14:30:00" has 19.
bool hasTimeOfDay(TDateTime dt) {
    return dbRendering(dt).length() > 10;
}

}  // namespace

// Returns bare text without quotes, unlike ConvertDateTime. Midnight on 5 March 2024 gives
// "03/05/2024" for "ms sql", "2024-03-05" for "mysql" and "mariadb", and "05/03/2024 00:00:00" for
// other dialects, which keep the time part.
QString TGeneralFunctions::ConvertToDBDateTime(const QString& dbtype, TDateTime Dt) {
    const QString dialect = dateDialect(dbtype);
    QString pattern = QStringLiteral("dd/mm/yyyy hh:nn:ss");
    if (dialect == QLatin1String("ms sql"))
        pattern = hasTimeOfDay(Dt) ? QStringLiteral("mm/dd/yyyy hh:nn:ss") : QStringLiteral("mm/dd/yyyy");
    else if (dialect == QLatin1String("mysql"))
        pattern = hasTimeOfDay(Dt) ? QStringLiteral("yyyy-mm-dd hh:mm:ss") : QStringLiteral("yyyy-mm-dd");
    return FormatDateTime(pattern, Dt, dbFormatSettings());
}

// Returns an SQL expression or a quoted literal, ready to be placed in a statement as it is.
QString TGeneralFunctions::ConvertDateTime(const QString& dbtype, TDateTime Dt) {
    const QString dialect = dateDialect(dbtype);
    const QString r = QuotedStr(dbRendering(Dt));
    // Oracle accepts "/" in the text where the mask has "-", and a text without a time is read as
    // midnight.
    if (dialect == QLatin1String("oracle"))
        return QStringLiteral("to_date(") + r + QStringLiteral(",'dd-mm-yyyy hh24:mi:ss')");
    if (dialect == QLatin1String("ms sql"))
        return QStringLiteral("(CONVERT(VARCHAR(23), ") + r + QStringLiteral(", 103) + ' ' + CONVERT(VARCHAR(23),") + r
               + QStringLiteral(", 108))");
    // Formatted again from Dt instead of reusing r, so that midnight is still written out as
    // 00:00:00.
    if (dialect == QLatin1String("mysql"))
        return QuotedStr(FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), Dt, dbFormatSettings()));
    return QuotedStr(FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn:ss"), Dt, dbFormatSettings()));
}

// Leaves two parentheses open: the caller appends the expression and then "))".
QString TGeneralFunctions::SQLTrimLower(const QString& dbtype) {
    return dbtype == QLatin1String("access") ? QStringLiteral("LCase(Trim(") : QStringLiteral("Lower(Trim(");
}

// Reads the text in the part order of the dialect and rewrites it in the user's short date format.
// For "mysql", "2024-03-15" fills year 2024, month 3 and day 15. An unlisted dialect yields an
// empty string, not an error.
QString TGeneralFunctions::ToShortDateFormat(const QString& dbtype, const QString& MyDate) {
    enum Slot { Day, Month, Year };
    const QString dialect = dateDialect(dbtype);
    std::array<Slot, 3> order;
    if (dialect == QLatin1String("oracle") || dialect == QLatin1String("postgre"))
        order = {Day, Month, Year};
    else if (dialect == QLatin1String("ms sql"))
        order = {Month, Day, Year};
    else if (dialect == QLatin1String("mysql"))
        order = {Year, Month, Day};
    else
        return QString();

    std::array<int, 3> value{};
    // Kept apart from the values because a 0 there could be either a part that was read or one
    // that was never filled.
    std::array<bool, 3> known{};
    auto take = [&](int index, const QString& text) {
        const Slot slot = order[index];
        int v = 0;
        if (slot != Month) {
            v = StrToInt(text);
        } else if (!TryStrToInt(text, v)) {
            // The lookup is exact, including case; with English names "Mar" is at index 2 and
            // becomes month 3.
            const int i = ShortDateFormat.ShortMonthNames.mid(0, 12).indexOf(text);
            if (i < 0)
                return;  // neither a number nor a month name: the month stays unknown
            v = i + 1;
        }
        value[slot] = v;
        known[slot] = true;
    };

    int part = 0;
    QString current;
    for (const QChar c : MyDate) {
        if (c == u'-' || c == u'.' || c == u'/') {
            take(part, current);
            current.clear();
            // The third separator ends the reading, and whatever follows it is ignored.
            if (++part == 3)
                break;
        } else {
            current += c;
        }
    }
    // Text left without a closing separator goes to the third position, however many parts came
    // before. For "mysql", "2024-03" therefore sets year 2024 and day 3, and the unknown month
    // raises the error below.
    if (part < 3 && !current.isEmpty())
        take(2, current);

    if (!known[Day] || !known[Month] || !known[Year])
        throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(MyDate));
    return FormatDateTime(ShortDateFormat.ShortDateFormat, EncodeDate(value[Year], value[Month], value[Day]));
}

bool TGeneralFunctions::IsValidDateText(const QString& text) {
    // The parse itself is the test; only EConvertError means an invalid date, and other exceptions
    // reach the caller.
    try {
        StrToDate(text);
        return true;
    } catch (const EConvertError&) {
        return false;
    }
}

// Uses DayLen, MonLen and YearLen, which GetAutoFilledDate must set first. With widths 2, 2 and 4,
// "5//24" becomes "05/XX/24". Blanks are skipped, and any other character that is not a digit ends
// a part just as the separator does.
QString TGeneralFunctions::CompleteDateParts(const QString& text, QChar separator) {
    QString input = text;
    // A part is stored only when a character ends it, so the last one needs a closing separator
    // too.
    if (!input.endsWith(separator))
        input += separator;
    QString result;
    QString current;
    for (const QChar c : input) {
        if (c == u' ')
            continue;
        if (c >= u'0' && c <= u'9') {
            current += c;
            continue;
        }
        // An empty part turns into X characters, which fail the number conversion in
        // GetAutoFilledDate and so select today's value.
        QString piece = current.isEmpty() ? QStringLiteral("X") : current;
        if (piece.length() < DayLen)
            piece = piece.rightJustified(DayLen, piece == QLatin1String("X") ? u'X' : u'0');
        else if (piece.length() > DayLen && piece.length() < DayLen + MonLen)
            piece = piece.rightJustified(YearLen, u'0');
        result += separator + piece;
        current.clear();
    }
    // Drops the separator written in front of the first part.
    return result.mid(1);
}

// Text that already parses is used unchanged; otherwise missing or unreadable parts are taken from
// today's date.
TDateTime TGeneralFunctions::GetAutoFilledDate(const QString& ADate) {
    if (IsValidDateText(ADate))
        return StrToDate(ADate);

    // Only the widths of the parts come from the local pattern; "/" in a pattern stands for the
    // date separator as well.
    const QChar sep = ShortDateFormat.DateSeparator;
    QString pattern = LowerCase(ShortDateFormat.ShortDateFormat);
    pattern.replace(u'/', sep);
    const QStringList widths = pattern.split(sep);
    // These members carry the widths into CompleteDateParts, so they must be set before the call
    // below. A part absent from the pattern gets width 0.
    DayLen = widths.value(0).length();
    MonLen = widths.value(1).length();
    YearLen = widths.value(2).length();

    const QStringList parts = CompleteDateParts(ADate, sep).split(sep);
    QString p3 = parts.value(2);

    int curYear = 0, curMonth = 0, curDay = 0;
    DecodeDate(Date(), curYear, curMonth, curDay);
    // A two-digit year takes the century of the current year: in 2024, "19" becomes "2019".
    if (p3.length() == 2 && YearLen == 4)
        p3 = Copy(IntToStr(curYear), 1, 2) + p3;

    int day = 0, month = 0, year = 0;
    if (!TryStrToInt(parts.value(0), day))
        day = curDay;
    if (!TryStrToInt(parts.value(1), month))
        month = curMonth;
    if (!TryStrToInt(p3, year))
        year = curYear;
    if (month > 12)
        month = curMonth;
    // Comes after the month correction because the length of the month depends on it. A month or
    // year of zero skips this comparison and reaches EncodeDate unchanged.
    if (month >= 1 && year >= 1 && day > DaysInAMonth(year, month))
        day = curDay;
    return EncodeDate(year, month, day);
}

// Expects year, month and day as eight digits without separators, cut at fixed 1-based positions:
// "20240315" gives 2024, 3 and 15. The result follows the user's format settings.
QString TGeneralFunctions::GetFormatedDate(const QString& dtStr) {
    const int year = StrToInt(Copy(dtStr, 1, 4));
    const int month = StrToInt(Copy(dtStr, 5, 2));
    const int day = StrToInt(Copy(dtStr, 7, 2));
    return DateTimeToStr(EncodeDate(year, month, day));
}

QString TGeneralFunctions::GetDayOf(TDateTime DT) {
    static const std::array<const char*, 7> names = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    // DayOfWeek counts from 1 for Sunday, hence the minus one; the names stay English in every
    // locale.
    return QString::fromLatin1(names[DayOfWeek(DT) - 1]);
}
