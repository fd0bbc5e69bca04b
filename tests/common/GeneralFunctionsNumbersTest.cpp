// Number-text helpers and rounding of the settings object, with the session's separators.
#include "uGeneralFunctions.h"

#include "RtlExceptions.h"
#include "RtlFormat.h"

#include <gtest/gtest.h>

namespace {

// The date part is fixed to day, month and year, so 15/03/2024 can be read one way only; callers
// vary just the two number separators.
TFormatSettings dayMonthSettings(QChar decimal, QChar thousand) {
    TFormatSettings fs;
    fs.DecimalSeparator = decimal;
    fs.ThousandSeparator = thousand;
    fs.DateSeparator = u'/';
    fs.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    return fs;
}

// Members are built in declaration order, so process puts the format settings in place before gf
// is constructed under them. Swapping the two lines would build gf under whatever settings were
// active before.
class GfNumbers : public ::testing::Test {
protected:
    // Changes the separators of gf alone. The process settings keep the point and comma, so a test
    // that needs both to change must also install its own ScopedFormatSettings.
    void useSeparators(const QString& decimal, const QString& thousand) {
        gf.LocDecimalSeparator = decimal;
        gf.LocThousandSeparator = thousand;
    }
    ScopedFormatSettings process{dayMonthSettings(u'.', u',')};
    TGeneralFunctions gf;
};

// With Millions off, the last three digits form one group and the digits before them go in pairs:
// 12345678 becomes 1,23,45,678. With Millions on, groups are of three. Separators already in the
// text are dropped first, so 1,234,567 regroups to 12,34,567, and a sign is not counted as a
// digit, so -123 gets no comma.
TEST_F(GfNumbers, InsertCommasGroupsIndianOrInMillions) {
    const struct {
        QString in, indian, millions;
    } cases[] = {
        {"1234567.891", "12,34,567.891", "1,234,567.891"},
        {"-123456", "-1,23,456", "-123,456"},
        {"123", "123", "123"},
        {"-123", "-123", "-123"},
        {"1234", "1,234", "1,234"},
        {"1,234,567", "12,34,567", "1,234,567"},
        {" 12345678 ", "1,23,45,678", "12,345,678"},
        {"+1234", "+1,234", "+1,234"},
        {"12.5", "12.5", "12.5"},
        {"", "", ""},
    };
    useSeparators(".", ",");
    for (const auto& c : cases) {
        gf.Millions = false;
        EXPECT_EQ(gf.InsertCommas(c.in), c.indian) << c.in.toStdString();
        EXPECT_EQ(gf.InsertSeparator(c.in), c.indian) << c.in.toStdString();
        gf.Millions = true;
        EXPECT_EQ(gf.InsertCommas(c.in), c.millions) << c.in.toStdString();
    }
    // Now the point groups and the comma starts the decimals, so the ",5" must stay outside the
    // grouping.
    useSeparators(",", ".");
    gf.Millions = false;
    EXPECT_EQ(gf.InsertCommas("1.234.567,5"), "12.34.567,5");
    gf.Millions = true;
    EXPECT_EQ(gf.InsertCommas("1234567,5"), "1.234.567,5");
}

TEST_F(GfNumbers, RemoveCommasUsesTheSessionSeparator) {
    useSeparators(".", ",");
    EXPECT_EQ(gf.RemoveCommas("1,234,567.5"), "1234567.5");
    EXPECT_EQ(gf.RemoveSeparator("1,234"), "1234");
    useSeparators(",", ".");
    EXPECT_EQ(gf.RemoveCommas("1.234.567,5"), "1234567,5");
    // An empty separator has nothing to remove, so the comma stays as ordinary text.
    useSeparators(".", "");
    EXPECT_EQ(gf.RemoveCommas("1,234"), "1,234");
}

// Surplus decimals are dropped: 12.999 to one place is 12.9, not 13.0. Zeros fill the missing
// ones, but 1.5 to eight places stops at six decimals, and a whole number gets at least two, so 12
// to one place gives 12.00. Zero places leaves 12.345 uncut, and empty text stays empty.
TEST_F(GfNumbers, FormatValueCutsAndNeverRounds) {
    const struct {
        QString value;
        int declen;
        QString expected;
    } cases[] = {
        {"1.5", 8, "1.500000"}, {"12.349", 2, "12.34"}, {"12.999", 1, "12.9"}, {"12.3", 1, "12.3"},
        {"12", 1, "12.00"},     {"12", 3, "12.000"},    {"12", 2, "12.00"},    {"12.345", 0, "12.345"},
        {"", 2, ""},
    };
    useSeparators(".", ",");
    for (const auto& c : cases)
        EXPECT_EQ(gf.FormatValue(c.value, c.declen), c.expected) << c.value.toStdString() << "/" << c.declen;
    useSeparators(",", ".");
    EXPECT_EQ(gf.FormatValue("1,59", 1), "1,5");
    EXPECT_EQ(gf.FormatValue("7", 2), "7,00");
}

// The first argument is the total width, counting the separator and the decimals: 10 and 2 give
// six "#", a "0", the point and two zeros. The zero before the separator is kept even when the
// width is too small, so 3 and 2 give four characters.
TEST_F(GfNumbers, MakeFormatString) {
    useSeparators(".", ",");
    EXPECT_EQ(gf.MakeFormatString(10, 2), "######0.00");
    EXPECT_EQ(gf.MakeFormatString(5, 0), "#####");
    EXPECT_EQ(gf.MakeFormatString(3, 2), "0.00");
    EXPECT_EQ(gf.MakeFormatString(0, 0), "");
    useSeparators(",", ".");
    EXPECT_EQ(gf.MakeFormatString(6, 1), "###0,0");
}

TEST_F(GfNumbers, LenientConversions) {
    useSeparators(".", ",");
    const struct {
        QString s;
        int i;
        double f;
    } cases[] = {{"   ", 0, 0}, {"", 0, 0}, {"1,234", 1234, 1234}, {"-1,000", -1000, -1000}, {" 42 ", 42, 42}};
    for (const auto& c : cases) {
        EXPECT_EQ(gf.strtointz(c.s), c.i) << c.s.toStdString();
        EXPECT_EQ(gf.strtofloatz(c.s), c.f) << c.s.toStdString();
    }
    EXPECT_EQ(gf.strtofloatz("1,234.5"), 1234.5);
    // Blank text counts as zero, but other text that is not a number still raises, and so does a
    // fraction passed to the integer form.
    EXPECT_THROW(gf.strtointz("12a"), EConvertError);
    EXPECT_THROW(gf.strtointz("1.5"), EConvertError);
    EXPECT_THROW(gf.strtofloatz("abc"), EConvertError);

    // The session's thousands separator is removed; the process's decimal separator is read.
    ScopedFormatSettings comma(dayMonthSettings(u',', u'.'));
    useSeparators(",", ".");
    EXPECT_EQ(gf.strtofloatz("1.234,5"), 1234.5);
}

TEST_F(GfNumbers, DatesAndVersions) {
    // DummyDate is the date that blank text is converted to, so it must itself be readable under
    // the process's date format.
    gf.DummyDate = "01/01/1900";
    EXPECT_EQ(gf.strtodtz("  "), EncodeDate(1900, 1, 1));
    EXPECT_EQ(gf.strtodtz("15/03/2024"), EncodeDate(2024, 3, 15));
    EXPECT_THROW(gf.strtodtz("not a date"), EConvertError);

    const struct {
        QString ver;
        double expected;
    } cases[] = {{"11.0.0.0", 11000000}, {"9.5.12.3", 9051203}, {"9.5", 9050000}, {"1.123.0.0", 11230000}};
    for (const auto& c : cases) EXPECT_EQ(TGeneralFunctions::GetNumericVerNo(c.ver), c.expected) << c.ver.toStdString();
    EXPECT_THROW(TGeneralFunctions::GetNumericVerNo("1.a.0.0"), EConvertError);
}

TEST_F(GfNumbers, EmptyValuesAndNumerals) {
    // The empty date is two separators with exactly two blanks between them; blanks outside them
    // do not matter. It counts as empty for the date type only, while the word NULL does so in any
    // letter case.
    gf.ShortDateFormat.DateSeparator = u'/';
    const struct {
        QString value, type, expected;
    } cases[] = {
        {"  /  /    ", "D", "T"}, {"NULL", "c", "T"}, {"0", "n", "F"},  {"", "n", "T"},
        {"  /  /    ", "c", "F"}, {"/ /", "d", "F"},  {"nUlL", "d", "T"}, {"x", "c", "F"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gf.IsEmptyValue(c.value, c.type), c.expected) << c.value.toStdString() << "/" << c.type.toStdString();
    gf.ShortDateFormat.DateSeparator = u'-';
    EXPECT_EQ(gf.IsEmptyValue(" -  - ", "d"), "T");
    EXPECT_EQ(gf.IsEmptyValue("/  /", "d"), "F");

    // Digits alone pass, so signs, blanks and points fail; the empty text passes because it holds
    // no other character.
    const struct {
        QString s;
        bool expected;
    } numerals[] = {{"", true}, {"0123456789", true}, {"-1", false}, {"1 2", false}, {"1.5", false}, {"+1", false}};
    for (const auto& c : numerals) EXPECT_EQ(gf.Isnumeral(c.s), c.expected) << c.s.toStdString();
}

// The double nearest 1.005 lies slightly below it, so rounding the binary value would give 1.00;
// working on the decimal text gives 1.01. Negative places round to the left of the point: 1235 to
// -1 is 1240.
TEST_F(GfNumbers, RealRoundAndPRoundRoundHalfAwayFromZeroOnTheDecimalValue) {
    useSeparators(".", ",");
    const struct {
        double num;
        int d;
        double expected;
    } cases[] = {
        {12.345, 2, 12.35},   {-12.345, 2, -12.35}, {-12.7, 0, -13},   {-12.5, 0, -13},  {12.5, 0, 13},
        {1.005, 2, 1.01},     {-1.005, 2, -1.01},   {0.125, 2, 0.13},  {2.675, 2, 2.68}, {99.995, 2, 100},
        {-0.4, 0, 0},         {0.6, 0, 1},          {1234.5, -1, 1230}, {1235, -1, 1240}, {0, 2, 0},
        {123456789.125, 2, 123456789.13},           {1e-7, 2, 0},
    };
    for (const auto& c : cases) {
        // A negative zero compares equal to 0 here, so the -0.4 case does not settle the sign of
        // the result.
        EXPECT_EQ(gf.RealRound(c.num, c.d), c.expected) << c.num << " to " << c.d;
        EXPECT_EQ(gf.PRound(c.num, c.d), c.expected) << c.num << " to " << c.d;
    }
    // Rounding to more places than the value has leaves it exactly as it was.
    EXPECT_EQ(gf.RealRound(12.345, 4), 12.345);
}

TEST_F(GfNumbers, PRoundLeavesNumbersWithFewerDecimalsUnchanged) {
    useSeparators(".", ",");
    const double sum = 0.1 + 0.2;   // 0.30000000000000004, shown as "0.3"
    EXPECT_EQ(gf.PRound(1.5, 3), 1.5);
    // The sum shows one decimal, fewer than the two asked for, so PRound returns the double
    // untouched, with its last bits. Asked for one place it does round, and RealRound rounds in
    // both cases.
    EXPECT_EQ(gf.PRound(sum, 2), sum);
    EXPECT_EQ(gf.PRound(sum, 1), 0.3);
    EXPECT_EQ(gf.RealRound(sum, 2), 0.3);
}

// 0.125 and 0.375 are exact in binary and so true ties: the first goes down to 0.12, where
// RealRound gives 0.13, and the second up to 0.38. With -1 places the tens digit becomes even, so
// 1225 gives 1220 and 1235 gives 1240.
TEST(GfRoundEx, TiesGoToTheEvenNeighbour) {
    const struct {
        double in;
        int places;
        double expected;
    } cases[] = {
        {2.5, 0, 2},     {3.5, 0, 4},      {0.5, 0, 0},       {1.5, 0, 2},       {-2.5, 0, -2},
        {2.6, 0, 3},     {0.125, 2, 0.12}, {0.375, 2, 0.38},  {1235, -1, 1240},  {1225, -1, 1220},
        {1e300, 2, 1e300},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TGeneralFunctions::RoundEx(c.in, c.places), c.expected) << c.in << " to " << c.places;
}

}  // namespace
