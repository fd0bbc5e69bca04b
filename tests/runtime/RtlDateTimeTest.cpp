// TDateTime arithmetic, FormatDateTime patterns and the strict date/time reading.
#include "RtlDateTime.h"
#include "RtlExceptions.h"
#include "RtlFormat.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <QLocale>

namespace {

// dd/mm/yyyy, "/" and ":", "." decimal (the defaults).
TFormatSettings dayFirst() {
    return TFormatSettings();
}

// mm-dd-yyyy with "-" dates, "." times and "," decimal.
TFormatSettings monthFirst() {
    TFormatSettings fs;
    fs.ShortDateFormat = QStringLiteral("mm/dd/yyyy");
    fs.DateSeparator = u'-';
    fs.TimeSeparator = u'.';
    fs.DecimalSeparator = u',';
    fs.ThousandSeparator = u'.';
    return fs;
}

// yyyy.mm.dd with "." dates and a 12-hour long time.
TFormatSettings yearFirst() {
    TFormatSettings fs;
    fs.ShortDateFormat = QStringLiteral("yyyy/mm/dd");
    fs.DateSeparator = u'.';
    fs.DecimalSeparator = u',';
    fs.LongTimeFormat = QStringLiteral("h:nn:ss ampm");
    fs.TimeAMString = QStringLiteral("vorm.");
    fs.TimePMString = QStringLiteral("nachm.");
    return fs;
}

template <typename F>
QString convertErrorOf(F&& f) {
    return testsupport::errorMessageOf<EConvertError>(std::forward<F>(f));
}

QString ymdhnsz(TDateTime dt) {
    return FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz"), dt, TFormatSettings());
}

}  // namespace

TEST(DateTimeEncoding, DayNumbersFromTheEpoch) {
    const struct {
        int y, m, d;
        double days;
    } cases[] = {
        {1899, 12, 30, 0}, {1900, 1, 1, 2}, {2000, 1, 1, 36526}, {2024, 2, 29, 45351},
        {1, 1, 1, -693593}, {9999, 12, 31, 2958465}, {1899, 12, 29, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.days) << c.y << "-" << c.m << "-" << c.d;
        int y, m, d;
        DecodeDate(c.days, y, m, d);
        EXPECT_EQ(QDate(y, m, d), QDate(c.y, c.m, c.d));
    }
    EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
    EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);
    // Before the epoch the whole part is the day and the fraction's size the time.
    EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
    EXPECT_EQ(ymdhnsz(-1.25), "1899-12-29 06:00:00.000");
    EXPECT_EQ(ymdhnsz(EncodeDateTime(2023, 12, 31, 23, 59, 59, 999)), "2023-12-31 23:59:59.999");
}

TEST(DateTimeEncoding, InvalidArgumentsRaise) {
    const int badDates[][3] = {{2023, 2, 29}, {0, 1, 1}, {2024, 13, 1}, {2024, 4, 31}, {2024, 1, 0}, {10000, 1, 1}};
    for (const auto& b : badDates) {
        EXPECT_EQ(convertErrorOf([&] { EncodeDate(b[0], b[1], b[2]); }), "Invalid argument to date encode");
        TDateTime out = -5;
        EXPECT_FALSE(TryEncodeDate(b[0], b[1], b[2], out));
        EXPECT_EQ(out, -5);
    }
    const int badTimes[][4] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}};
    for (const auto& b : badTimes)
        EXPECT_EQ(convertErrorOf([&] { EncodeTime(b[0], b[1], b[2], b[3]); }), "Invalid argument to time encode");
}

TEST(DateTimeArithmetic, CalendarHelpers) {
    EXPECT_EQ(DayOfWeek(EncodeDate(2000, 1, 1)), 7);  // a Saturday
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 3)), 1);  // a Sunday
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 4) + 0.9), 2);
    EXPECT_EQ(DayOfWeek(-1.25), 6);  // 1899-12-29, a Friday

    const struct {
        TDateTime from;
        int months;
        TDateTime to;
    } months[] = {
        {EncodeDate(2024, 1, 31), 1, EncodeDate(2024, 2, 29)},
        {EncodeDate(2023, 1, 31), 1, EncodeDate(2023, 2, 28)},
        {EncodeDate(2024, 3, 31), -1, EncodeDate(2024, 2, 29)},
        {EncodeDate(2024, 12, 15), 1, EncodeDate(2025, 1, 15)},
        {EncodeDate(2024, 1, 15), -13, EncodeDate(2022, 12, 15)},
        {EncodeDateTime(2024, 1, 31, 10, 30, 0, 0), 1, EncodeDateTime(2024, 2, 29, 10, 30, 0, 0)},
        {EncodeDateTime(1899, 11, 29, 6, 0, 0, 0), 1, -1.25},
    };
    for (const auto& c : months)
        EXPECT_EQ(ymdhnsz(IncMonth(c.from, c.months)), ymdhnsz(c.to)) << ymdhnsz(c.from).toStdString() << " + " << c.months;
    EXPECT_EQ(IncYear(EncodeDate(2024, 2, 29)), EncodeDate(2025, 2, 28));
    EXPECT_EQ(IncDay(EncodeDate(2024, 2, 28), 2), EncodeDate(2024, 3, 1));

    const TDateTime mid = EncodeDateTime(2024, 2, 10, 8, 0, 0, 0);
    EXPECT_EQ(StartOfTheMonth(mid), EncodeDate(2024, 2, 1));
    EXPECT_EQ(ymdhnsz(EndOfTheMonth(mid)), "2024-02-29 23:59:59.999");
    EXPECT_EQ(DateOf(mid), EncodeDate(2024, 2, 10));
    EXPECT_NEAR(TimeOf(mid), EncodeTime(8, 0, 0, 0), 0.5 / MSecsPerDay);
    EXPECT_EQ(YearOf(mid) * 10000 + MonthOf(mid) * 100 + DayOf(mid), 20240210);
    EXPECT_EQ(HourOf(mid + EncodeTime(1, 2, 3, 0)) * 10000 + MinuteOf(mid + EncodeTime(1, 2, 3, 0)) * 100
                  + SecondOf(mid + EncodeTime(1, 2, 3, 0)),
              90203);
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_EQ(DaysInAMonth(2023, 2), 28);
    EXPECT_EQ(DaysInAMonth(2024, 2), 29);
    EXPECT_EQ(DaysInAMonth(2024, 4), 30);
}

TEST(DateTimeArithmetic, SpansAreMeasuredOnOneContinuousScale) {
    const TDateTime a = EncodeDateTime(2024, 1, 1, 12, 0, 0, 0);
    const TDateTime b = EncodeDateTime(2024, 1, 3, 11, 59, 0, 0);
    EXPECT_EQ(DaysBetween(a, b), 1);
    EXPECT_EQ(DaysBetween(b, a), 1);
    EXPECT_EQ(MilliSecondsBetween(a, b), (2 * 86400 - 60) * int64_t(1000));
    // 1899-12-29 06:00 (-1.25) and 1899-12-30 06:00 (0.25) are one day apart, not 1.5.
    EXPECT_EQ(MilliSecondsBetween(-1.25, 0.25), 86400000);
    EXPECT_EQ(DaysBetween(-1.25, 0.25), 1);
}

TEST(DateTimeArithmetic, QtConversions) {
    const TDateTime dt = EncodeDateTime(2024, 5, 6, 7, 8, 9, 10);
    EXPECT_EQ(DateTimeToQDateTime(dt), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 10)));
    EXPECT_EQ(QDateTimeToDateTime(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 10))), dt);
    EXPECT_EQ(DateTimeToQDate(dt), QDate(2024, 5, 6));
    EXPECT_EQ(QDateToDateTime(QDate(2024, 5, 6)), EncodeDate(2024, 5, 6));
    EXPECT_EQ(QDateToDateTime(QDate()), 0);
    const TDateTime today = Date();
    const TDateTime now = Now();
    EXPECT_EQ(today, DateOf(today));
    EXPECT_TRUE(DateOf(now) == today || DateOf(now) == today + 1);  // midnight may pass in between
    const TDateTime time = Time();
    EXPECT_TRUE(time >= 0 && time < 1);
}

TEST(FormatDateTime, PatternLetters) {
    const TDateTime dt = EncodeDateTime(2024, 3, 5, 14, 7, 9, 45);  // a Tuesday
    const TDateTime early = EncodeDateTime(2005, 11, 20, 0, 30, 0, 0);
    const struct {
        const char* pattern;
        TDateTime value;
        const char* text;
    } cases[] = {
        {"yyyy-mm-dd hh:nn:ss.zzz", dt, "2024-03-05 14:07:09.045"},
        {"d/m/yy", dt, "5/3/24"},
        {"yy", early, "05"},
        {"hh:mm", dt, "14:07"},          // m after h is the minute
        {"hh dd mm", dt, "14 05 03"},    // m after d is the month again
        {"h:mm:ss am/pm", dt, "2:07:09 pm"},
        {"hh AM/PM", dt, "02 PM"},
        {"h a/p", dt, "2 p"},
        {"h ampm", dt, "2 PM"},
        {"h:nn am/pm", early, "12:30 am"},
        {"hh:nn", early, "00:30"},
        {"ddd dddd", dt, "Tue Tuesday"},
        {"mmm mmmm", dt, "Mar March"},
        {"ddddd", dt, "05/03/2024"},
        {"dddddd", dt, "05 March 2024"},
        {"c", dt, "05/03/2024 14:07:09"},
        {"c", EncodeDate(2024, 3, 5), "05/03/2024"},
        {"", dt, "05/03/2024 14:07:09"},
        {"t|tt", dt, "14:07|14:07:09"},
        {"'hh' hh", dt, "hh 14"},
        {"\"at\" h 'o''clock'", dt, "at 14 oclock"},
        {"z zzz", dt, "45 045"},
        {"yyyy.mm.dd#", dt, "2024.03.05#"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(QString::fromLatin1(c.pattern), c.value, TFormatSettings()), QString::fromLatin1(c.text))
            << c.pattern;

    // "/" and ":" stand for the separators of the settings.
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn", dt, monthFirst()), "05-03-2024 14.07");
    EXPECT_EQ(FormatDateTime("tt", dt, yearFirst()), "2:07:09 nachm.");
}

TEST(DateTimeToStr, ShortDateThenLongTimeUnlessMidnight) {
    const TDateTime day = EncodeDate(2024, 3, 5);
    const TDateTime withTime = EncodeDateTime(2024, 3, 5, 14, 7, 9, 0);
    const struct {
        TFormatSettings fs;
        const char* midnight;
        const char* timed;
    } cases[] = {
        {dayFirst(), "05/03/2024", "05/03/2024 14:07:09"},
        {monthFirst(), "03-05-2024", "03-05-2024 14.07.09"},
        {yearFirst(), "2024.03.05", "2024.03.05 2:07:09 nachm."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateTimeToStr(day, c.fs), QString::fromLatin1(c.midnight));
        EXPECT_EQ(DateTimeToStr(withTime, c.fs), QString::fromLatin1(c.timed));
        EXPECT_EQ(DateToStr(withTime, c.fs), QString::fromLatin1(c.midnight));
    }
    // One millisecond after midnight is not midnight.
    EXPECT_EQ(DateTimeToStr(day + EncodeTime(0, 0, 0, 1), dayFirst()), "05/03/2024 00:00:00");
    EXPECT_EQ(TimeToStr(withTime, dayFirst()), "14:07:09");
}

TEST(StrToDateTime, RoundTripsUnderEachSettings) {
    const TDateTime values[] = {
        EncodeDate(2024, 3, 5),
        EncodeDateTime(2024, 3, 5, 14, 7, 9, 0),
        EncodeDateTime(1999, 12, 31, 23, 59, 59, 0),
        EncodeDateTime(2024, 2, 29, 0, 0, 1, 0),
        EncodeDateTime(2030, 1, 1, 12, 0, 0, 0),
        EncodeDateTime(1899, 12, 29, 6, 0, 0, 0),
    };
    for (const TFormatSettings& fs : {dayFirst(), monthFirst(), yearFirst()}) {
        for (TDateTime v : values) {
            const QString text = DateTimeToStr(v, fs);
            EXPECT_EQ(StrToDateTime(text, fs), v) << text.toStdString();
            EXPECT_EQ(StrToDate(DateToStr(v, fs), fs), DateOf(v)) << text.toStdString();
        }
        ScopedFormatSettings scope(fs);
        EXPECT_EQ(StrToDateTime(DateTimeToStr(values[1])), values[1]);
    }
}

TEST(StrToDateTime, ReadsInTheOrderOfTheShortDate) {
    const int thisYear = QDate::currentDate().year();
    const struct {
        TFormatSettings fs;
        const char* text;
        TDateTime value;
    } cases[] = {
        {dayFirst(), "5/3/2024", EncodeDate(2024, 3, 5)},
        {dayFirst(), "  05/03/2024  ", EncodeDate(2024, 3, 5)},
        {dayFirst(), "05 / 03 / 2024", EncodeDate(2024, 3, 5)},
        {dayFirst(), "05 03 2024", EncodeDate(2024, 3, 5)},
        {dayFirst(), "05/03/2024 14:07", EncodeDateTime(2024, 3, 5, 14, 7, 0, 0)},
        {dayFirst(), "05/03/2024 2:07 PM", EncodeDateTime(2024, 3, 5, 14, 7, 0, 0)},
        {dayFirst(), "05/03/2024 12:00 am", EncodeDate(2024, 3, 5)},
        {dayFirst(), "05/03/2024 PM 1:00", EncodeDateTime(2024, 3, 5, 13, 0, 0, 0)},
        {dayFirst(), "05/03/2024 14:07:09.5", EncodeDateTime(2024, 3, 5, 14, 7, 9, 500)},
        {dayFirst(), "05/03/2024 14", EncodeDateTime(2024, 3, 5, 14, 0, 0, 0)},
        {dayFirst(), "05/03/24", EncodeDate(2024, 3, 5)},
        {dayFirst(), "05/03/99", EncodeDate(1999, 3, 5)},
        {dayFirst(), "05/03", EncodeDate(thisYear, 3, 5)},
        {dayFirst(), "05/03 10:30", EncodeDateTime(thisYear, 3, 5, 10, 30, 0, 0)},
        {dayFirst(), "05 03 10:30", EncodeDateTime(thisYear, 3, 5, 10, 30, 0, 0)},
        {dayFirst(), "14:07", EncodeTime(14, 7, 0, 0)},
        {monthFirst(), "03-05-2024 14.07.09", EncodeDateTime(2024, 3, 5, 14, 7, 9, 0)},
        {monthFirst(), "03-05-2024 14.07.09,25", EncodeDateTime(2024, 3, 5, 14, 7, 9, 250)},
        {monthFirst(), "3-5", EncodeDate(thisYear, 3, 5)},
        {yearFirst(), "2024.03.05", EncodeDate(2024, 3, 5)},
        {yearFirst(), "24.3.5", EncodeDate(2024, 3, 5)},
        {yearFirst(), "2024.03.05 2:07:09 nachm.", EncodeDateTime(2024, 3, 5, 14, 7, 9, 0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ymdhnsz(StrToDateTime(QString::fromLatin1(c.text), c.fs)), ymdhnsz(c.value)) << c.text;
}

TEST(StrToDateTime, StrictFailures) {
    const struct {
        TFormatSettings fs;
        const char* text;
    } bad[] = {
        {dayFirst(), "12abc"},
        {dayFirst(), ""},
        {dayFirst(), "31/02/2024"},
        {dayFirst(), "05/03/2024x"},
        {dayFirst(), "05/03/2024 25:00"},
        {dayFirst(), "05/03/2024 14:07 xyz"},
        {dayFirst(), "05/03/2024 13:00 PM"},
        {dayFirst(), "05/03/2024 14:07:09.1234"},
        {dayFirst(), "05-03-2024"},
        {dayFirst(), "05/03 2024"},
        {monthFirst(), "05/03/2024"},
        {yearFirst(), "2024/03/05"},
    };
    for (const auto& b : bad) {
        TDateTime out = -9;
        EXPECT_FALSE(TryStrToDateTime(QString::fromLatin1(b.text), out, b.fs)) << b.text;
        EXPECT_EQ(out, -9) << b.text;
    }
    EXPECT_EQ(convertErrorOf([] { StrToDateTime("12abc", TFormatSettings()); }), "'12abc' is not a valid date and time");
    EXPECT_EQ(convertErrorOf([] { StrToDate("12abc", TFormatSettings()); }), "'12abc' is not a valid date");
    EXPECT_EQ(convertErrorOf([] { StrToTime("12abc", TFormatSettings()); }), "'12abc' is not a valid time");
    // Each reader takes only its own part.
    TDateTime out;
    EXPECT_FALSE(TryStrToDate("05/03/2024 14:07", out, TFormatSettings()));
    EXPECT_FALSE(TryStrToTime("05/03/2024", out, TFormatSettings()));
    EXPECT_EQ(StrToDateTimeDef("nope", 3.5), 3.5);
}

TEST(FormatSettingsFromLocale, SeparatorsAndPatternsOfALocale) {
    const TFormatSettings defaults;
    const TFormatSettings c = FormatSettingsFromLocale(QLocale::c());
    EXPECT_EQ(c.ShortDateFormat, defaults.ShortDateFormat);
    EXPECT_EQ(c.DecimalSeparator, defaults.DecimalSeparator);
    EXPECT_EQ(c.LongMonthNames, defaults.LongMonthNames);

    const TFormatSettings de = FormatSettingsFromLocale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(de.DecimalSeparator, u',');
    EXPECT_EQ(de.ThousandSeparator, u'.');
    EXPECT_EQ(de.DateSeparator, u'.');
    EXPECT_EQ(de.TimeSeparator, u':');
    EXPECT_EQ(de.ShortDateFormat, "dd/mm/yy");
    EXPECT_EQ(de.LongMonthNames[2], QString::fromUtf8("März"));
    EXPECT_EQ(de.ShortTimeFormat, "hh:nn");

    const TFormatSettings us = FormatSettingsFromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(us.ShortDateFormat, "m/d/yy");
    EXPECT_EQ(us.ShortTimeFormat, "h:nn ampm");

    // Whatever a locale gives, its own texts read back: a pattern ending in its separator
    // ("yyyy. MM. dd.") and one with direction marks around the separators included.
    const TFormatSettings hu = FormatSettingsFromLocale(QLocale(QLocale::Hungarian, QLocale::Hungary));
    const TFormatSettings ar = FormatSettingsFromLocale(QLocale(QLocale::Arabic, QLocale::Egypt));
    EXPECT_EQ(ar.DateSeparator, u'/');
    const TDateTime v = EncodeDateTime(2024, 3, 5, 14, 7, 9, 0);
    for (const TFormatSettings& fs : {de, us, hu, ar}) {
        EXPECT_EQ(StrToDateTime(DateTimeToStr(v, fs), fs), v) << DateTimeToStr(v, fs).toStdString();
        EXPECT_EQ(StrToFloat(FloatToStr(1234.5, fs), fs), 1234.5);
    }
}
