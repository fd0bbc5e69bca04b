// Date texts for the database dialects and the date helpers of the settings object.
#include <gtest/gtest.h>

#include <functional>

#include "RtlFormat.h"
#include "uGeneralFunctions.h"

namespace {

// Exposes the helpers that completing a typed date uses.
class ProbeGeneralFunctions : public TGeneralFunctions {
public:
    using TGeneralFunctions::CompleteDateParts;
};

// The baseline locale. Its separator and pattern agree, so tests that must tell the pattern from
// the separator change one of them.
TFormatSettings dayFirstSlash() {
    TFormatSettings fs;
    fs.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    fs.DateSeparator = u'/';
    fs.TimeSeparator = u':';
    fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
    return fs;
}

// A locale that differs in every respect a date text could pick up.
TFormatSettings yearFirstDots() {
    // The pattern contains "/" while the separator is ".". Rendering puts the separator in place
    // of each "/", so 12 March 2024 reads 2024.3.12.
    TFormatSettings fs;
    fs.ShortDateFormat = QStringLiteral("yyyy/m/d");
    fs.DateSeparator = u'.';
    fs.TimeSeparator = u'.';
    fs.LongTimeFormat = QStringLiteral("h:nn:ss ampm");
    return fs;
}

QString ymd(TDateTime dt) {
    int y = 0, m = 0, d = 0;
    DecodeDate(dt, y, m, d);
    // Parts carry no leading zeros, so expected texts are written like 2024-3-5.
    return QStringLiteral("%1-%2-%3").arg(y).arg(m).arg(d);
}

// Runs `check` with today's date, again if the day changed while it ran.
void withToday(const std::function<void(int, int, int)>& check) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Date() has no time part, so comparing it again after the check detects a passed midnight
        // and nothing else.
        const TDateTime before = Date();
        int y = 0, m = 0, d = 0;
        DecodeDate(before, y, m, d);
        check(y, m, d);
        if (Date() == before)
            return;
    }
}

TEST(GeneralFunctionsDates, DatabaseTextsPerDialectIgnoreTheLocale) {
    const struct {
        const char* dbtype;
        // Plain value texts from ConvertToDBDateTime. For "ms sql", "mysql" and "mariadb" a
        // midnight value loses its time, while the others keep 00:00:00. "ms sql" puts the month
        // first here, giving 03/12/2024 for 12 March.
        const char* valueMidnight;
        const char* valueTime;
        // SQL expressions from ConvertDateTime, quotes included. Here "oracle" and "ms sql" drop a
        // midnight time and "mysql" keeps it. The "ms sql" literal has the day first, matching its
        // style 103. "MySQL" in mixed case is not recognised and gets the same texts as "access".
        const char* exprMidnight;
        const char* exprTime;
    } cases[] = {
        {"oracle", "12/03/2024 00:00:00", "12/03/2024 10:15:30", "to_date('12/03/2024','dd-mm-yyyy hh24:mi:ss')",
         "to_date('12/03/2024 10:15:30','dd-mm-yyyy hh24:mi:ss')"},
        {"ms sql", "03/12/2024", "03/12/2024 10:15:30",
         "(CONVERT(VARCHAR(23), '12/03/2024', 103) + ' ' + CONVERT(VARCHAR(23),'12/03/2024', 108))",
         "(CONVERT(VARCHAR(23), '12/03/2024 10:15:30', 103) + ' ' + CONVERT(VARCHAR(23),'12/03/2024 10:15:30', 108))"},
        {"mysql", "2024-03-12", "2024-03-12 10:15:30", "'2024/03/12 00:00:00'", "'2024/03/12 10:15:30'"},
        {"mariadb", "2024-03-12", "2024-03-12 10:15:30", "'2024/03/12 00:00:00'", "'2024/03/12 10:15:30'"},
        {"postgre", "12/03/2024 00:00:00", "12/03/2024 10:15:30", "'12/03/2024 00:00:00'", "'12/03/2024 10:15:30'"},
        {"access", "12/03/2024 00:00:00", "12/03/2024 10:15:30", "'12/03/2024 00:00:00'", "'12/03/2024 10:15:30'"},
        {"MySQL", "12/03/2024 00:00:00", "12/03/2024 10:15:30", "'12/03/2024 00:00:00'", "'12/03/2024 10:15:30'"},
    };
    const TDateTime midnight = EncodeDate(2024, 3, 12);
    const TDateTime withTime = EncodeDateTime(2024, 3, 12, 10, 15, 30, 0);
    TGeneralFunctions gf;
    for (const TFormatSettings& locale : {dayFirstSlash(), yearFirstDots()}) {
        // Replaces the process-wide settings for one pass of the loop, so any separator or clock
        // format taken from them would change the results in one of the two passes.
        ScopedFormatSettings scoped(locale);
        SCOPED_TRACE(DateTimeToStr(withTime).toStdString());
        for (const auto& c : cases) {
            SCOPED_TRACE(c.dbtype);
            EXPECT_EQ(gf.ConvertToDBDateTime(c.dbtype, midnight), QString::fromUtf8(c.valueMidnight));
            EXPECT_EQ(gf.ConvertToDBDateTime(c.dbtype, withTime), QString::fromUtf8(c.valueTime));
            EXPECT_EQ(gf.ConvertDateTime(c.dbtype, midnight), QString::fromUtf8(c.exprMidnight));
            EXPECT_EQ(gf.ConvertDateTime(c.dbtype, withTime), QString::fromUtf8(c.exprTime));
        }
    }
}

TEST(GeneralFunctionsDates, TrimLowerOpeningIsCaseSensitive) {
    TGeneralFunctions gf;
    // The returned text leaves two parentheses open, which the caller has to close after the
    // column name.
    EXPECT_EQ(gf.SQLTrimLower("access"), "LCase(Trim(");
    EXPECT_EQ(gf.SQLTrimLower("Access"), "Lower(Trim(");
    EXPECT_EQ(gf.SQLTrimLower("oracle"), "Lower(Trim(");
}

TEST(GeneralFunctionsDates, DialectShortDateToLocalPattern) {
    TFormatSettings process = dayFirstSlash();
    // Now the process separator differs from the "/" in the settings object. The expected
    // 2024.03.12 shows that the order of the parts comes from the object's pattern and the
    // separator from the process.
    process.DateSeparator = u'.';
    ScopedFormatSettings scoped(process);
    TGeneralFunctions gf;
    gf.ShortDateFormat = dayFirstSlash();
    gf.ShortDateFormat.ShortDateFormat = QStringLiteral("yyyy/mm/dd");

    // The dialect decides the reading order: year first for "mysql" and "mariadb", month first for
    // "ms sql", day first for "oracle" and "postgre". Separators may be ".", "/" or "-", and the
    // month may be a short name. A dialect the method does not know, such as "Oracle" with a
    // capital, gives an empty text instead of an exception.
    const struct {
        const char* dbtype;
        const char* in;
        const char* out;
    } cases[] = {
        {"mysql", "2024-03-12", "2024.03.12"},
        {"mariadb", "2024-03-12", "2024.03.12"},
        {"oracle", "12.03.2024", "2024.03.12"},
        {"postgre", "12/3/2024", "2024.03.12"},
        {"ms sql", "03/12/2024", "2024.03.12"},
        {"oracle", "12-Mar-2024", "2024.03.12"},
        {"oracle", "12-03-2024-trailing", "2024.03.12"},  // the scan stops after the third separator
        {"access", "12/03/2024", ""},
        {"Oracle", "12/03/2024", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.dbtype, c.in).toStdString());
        EXPECT_EQ(gf.ToShortDateFormat(c.dbtype, c.in), QString::fromUtf8(c.out));
    }

    // The list counts from zero, so index 2 is March. Month names are taken from the settings
    // object, not from the process settings.
    gf.ShortDateFormat.ShortMonthNames[2] = QStringLiteral("Mrz");
    EXPECT_EQ(gf.ToShortDateFormat("oracle", "12-Mrz-2024"), "2024.03.12");

    // For a known dialect, unusable input throws, the empty text included. A time after the year
    // is not cut off the way "-trailing" is above, so it fails too, as do a month 13 and a missing
    // year.
    for (const char* bad : {"12-03-2024 10:15", "12-Foo-2024", "xx-03-2024", "12-03", "12-13-2024", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(gf.ToShortDateFormat("oracle", bad), EConvertError);
    }
}

TEST(GeneralFunctionsDates, CompletingDatePartsMarksMissingOnes) {
    ScopedFormatSettings scoped(dayFirstSlash());
    ProbeGeneralFunctions gf;
    gf.ShortDateFormat = dayFirstSlash();
    gf.GetAutoFilledDate(QStringLiteral("1"));  // takes the part widths from "dd/mm/yyyy"

    // A missing part becomes X signs, and short parts are padded with zeros, so 202 becomes 0202.
    // In "12mar" each of the three letters ends a part, leaving three empty ones: 12/XX/XX/XX.
    // Spaces are dropped, so " 1 2/3" reads as 12/3.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"5", "05"},           {"5/3", "05/03"},       {"/3", "XX/03"},     {"5/3/202", "05/03/0202"},
        {"12mar", "12/XX/XX/XX"}, {" 1 2/3", "12/03"}, {"5.3-2024", "05/03/2024"}, {"", "XX"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(gf.CompleteDateParts(QString::fromUtf8(c.in), u'/'), QString::fromUtf8(c.out));
    }

    // The widths come from the local pattern: one-letter day and month leave single digits alone.
    gf.ShortDateFormat.ShortDateFormat = QStringLiteral("d/m/yyyy");
    // The widths are kept from the last GetAutoFilledDate call, so a changed pattern has no effect
    // on CompleteDateParts until this call is repeated.
    gf.GetAutoFilledDate(QStringLiteral("1"));
    // A two-digit year stays as typed although the pattern has four year letters.
    EXPECT_EQ(gf.CompleteDateParts(QStringLiteral("5/3/24"), u'/'), "5/3/24");
    EXPECT_EQ(gf.CompleteDateParts(QStringLiteral("/3"), u'/'), "X/3");
}

TEST(GeneralFunctionsDates, PartlyTypedDatesAreCompletedFromToday) {
    ScopedFormatSettings scoped(dayFirstSlash());
    TGeneralFunctions gf;
    gf.ShortDateFormat = dayFirstSlash();
    withToday([&](int y, int m, int d) {
        // A short year gets the first two digits of today's year in front: in 2024, "5/3/7"
        // becomes 2007. Three digits count as a full year, so 202 stays the year 202.
        const QString century = QString::number(y).left(2);
        // Missing or impossible parts come from today: month 13 gives the current month, and the
        // letters in "12mar" supply none. The typed month is March, whose 31 days leave room for
        // any current day when "/3" has no day.
        const struct {
            const char* in;
            QString expected;
        } cases[] = {
            {"5", QStringLiteral("%1-%2-5").arg(y).arg(m)},
            {"5/3", QStringLiteral("%1-3-5").arg(y)},
            {"5/13", QStringLiteral("%1-%2-5").arg(y).arg(m)},
            {"/3", QStringLiteral("%1-3-%2").arg(y).arg(d)},
            {"5/3/7", QStringLiteral("%1-3-5").arg(century + "07")},
            {"5/3/202", QStringLiteral("202-3-5")},
            {"05.03.2024", QStringLiteral("2024-3-5")},
            {"12mar", QStringLiteral("%1-%2-12").arg(y).arg(m)},
            {"12/03/2024", QStringLiteral("2024-3-12")},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.in);
            EXPECT_EQ(ymd(gf.GetAutoFilledDate(QString::fromUtf8(c.in))), c.expected);
        }
        // A day beyond the month's length takes today's day, which may still not fit February.
        if (d <= 28)
            EXPECT_EQ(ymd(gf.GetAutoFilledDate(QStringLiteral("30/2/2023"))), QStringLiteral("2023-2-%1").arg(d));
        else
            EXPECT_THROW(gf.GetAutoFilledDate(QStringLiteral("30/2/2023")), EConvertError);
    });
    // The part widths come from the settings object's pattern, split at its own separator.
    gf.ShortDateFormat.ShortDateFormat = QStringLiteral("dd.mm.yyyy");
    // The process settings still use "/", so splitting at "." has to follow the settings object.
    gf.ShortDateFormat.DateSeparator = u'.';
    EXPECT_EQ(ymd(gf.GetAutoFilledDate(QStringLiteral("5.3.21"))),
              QString::number(YearOf(Date())).left(2) + QStringLiteral("21-3-5"));
    // A zero part cannot form a date.
    for (const char* bad : {"5/0", "0/3", "5-3-00000"}) {
        // Zero is treated differently from a month 13 or a day 30 in February: it is not replaced
        // by today's part but makes the call throw.
        SCOPED_TRACE(bad);
        EXPECT_THROW(gf.GetAutoFilledDate(QString::fromUtf8(bad)), EConvertError);
    }
}

TEST(GeneralFunctionsDates, CompactDateInTheDefaultRendering) {
    TGeneralFunctions gf;
    {
        // The inner block restores the previous settings before the second locale is installed.
        ScopedFormatSettings scoped(dayFirstSlash());
        EXPECT_EQ(gf.GetFormatedDate("20240312"), "12/03/2024");
        // Year and month have fixed widths of four and two digits and the day is what remains, so
        // "2024031" splits into 2024, 03 and 1.
        EXPECT_EQ(gf.GetFormatedDate("2024031"), "01/03/2024");
        EXPECT_THROW(gf.GetFormatedDate("2024ab12"), EConvertError);
        EXPECT_THROW(gf.GetFormatedDate("20241312"), EConvertError);
    }
    ScopedFormatSettings scoped(yearFirstDots());
    // One-letter "m" and "d" drop the leading zeros, and the separator replaces the slashes of the
    // pattern.
    EXPECT_EQ(gf.GetFormatedDate("20240312"), "2024.3.12");
}

TEST(GeneralFunctionsDates, DayNamesDoNotFollowTheLocale) {
    TFormatSettings german = dayFirstSlash();
    // The list starts with Sunday, as does week below, so any use of the locale's names would show
    // up as a mismatch.
    german.ShortDayNames = QStringList{"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
    ScopedFormatSettings scoped(german);
    TGeneralFunctions gf;
    const QStringList week{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    // 10 March 2024 is a Sunday, so adding i walks through the week in list order. The extra 0.75
    // means 18:00 and must not push the result to the next day.
    const TDateTime sunday = EncodeDate(2024, 3, 10);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(gf.GetDayOf(sunday + i + 0.75), week[i]) << i;
    EXPECT_EQ(gf.GetDayOf(EncodeDate(2024, 3, 12)), "Tue");
}

}  // namespace
