// Number text: general/fixed/exponent formats, pictures, strict reading, booleans and Format().
#include "RtlExceptions.h"
#include "RtlFormat.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <vector>

namespace {

TFormatSettings commaDecimal() {
    TFormatSettings fs;
    fs.DecimalSeparator = u',';
    fs.ThousandSeparator = u'.';
    return fs;
}

template <typename F>
QString convertErrorOf(F&& f) {
    return testsupport::errorMessageOf<EConvertError>(std::forward<F>(f));
}

}  // namespace

TEST(FloatToStr, GeneralFormatWithFifteenDigits) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {2.5, "2.5"},
        {3, "3"},
        {0.1 + 0.2, "0.3"},
        {2.0 / 3.0, "0.666666666666667"},
        {1e20, "1E20"},
        {-1e20, "-1E20"},
        {1.5e-6, "1.5E-6"},
        {-1.5e-6, "-1.5E-6"},
        {123456789012345678.0, "1.23456789012346E17"},
        {0, "0"},
        {-0.0, "0"},
        {-0.5, "-0.5"},
        {100, "100"},
        {1e-300, "1E-300"},
        // Fixed notation from 0.0001 up to fifteen integer digits.
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {0.00001, "1E-5"},
        {123456789012345.0, "123456789012345"},
        {999999999999999.0, "999999999999999"},
        {1e15, "1E15"},
        {1234567890123456.0, "1.23456789012346E15"},
        {999999999999999.9, "1E15"},  // rounding carries into a sixteenth digit
        {-987654321.125, "-987654321.125"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStr(c.value, TFormatSettings()), QString::fromLatin1(c.text)) << c.text;
}

TEST(FloatToStr, UsesTheSettingsAndNamesNonFiniteValues) {
    EXPECT_EQ(FloatToStr(2.5, commaDecimal()), "2,5");
    EXPECT_EQ(FloatToStr(1.5e-6, commaDecimal()), "1,5E-6");
    EXPECT_EQ(FloatToStr(1234567.0, commaDecimal()), "1234567");  // never grouped
    EXPECT_EQ(FloatToStr(std::numeric_limits<double>::quiet_NaN()), "NAN");
    EXPECT_EQ(FloatToStr(std::numeric_limits<double>::infinity()), "INF");
    EXPECT_EQ(FloatToStr(-std::numeric_limits<double>::infinity()), "-INF");

    const QString before = FloatToStr(2.5);
    {
        ScopedFormatSettings scope(commaDecimal());
        EXPECT_EQ(FloatToStr(2.5), "2,5");
    }
    EXPECT_EQ(FloatToStr(2.5), before);
}

TEST(FloatToStrF, EachFormatRoundsHalfAwayFromZeroOnTheDecimalValue) {
    using F = TFloatFormat;
    const struct {
        double value;
        F format;
        int precision, digits;
        const char* text;
    } cases[] = {
        {1.5e20, F::ffExponent, 15, 3, "1.50000000000000E+020"},
        {1234.5, F::ffExponent, 4, 2, "1.235E+03"},
        {-0.00123, F::ffExponent, 3, 0, "-1.23E-3"},
        {0, F::ffExponent, 3, 1, "0.00E+0"},
        {1.5e20, F::ffGeneral, 15, 0, "1.5E20"},
        {1.5e-7, F::ffGeneral, 15, 3, "1.5E-007"},
        {1234567.891, F::ffFixed, 15, 2, "1234567.89"},
        {12.345, F::ffFixed, 15, 2, "12.35"},
        {2.675, F::ffFixed, 15, 2, "2.68"},
        {-2.675, F::ffFixed, 15, 2, "-2.68"},
        {-12.7, F::ffFixed, 15, 0, "-13"},
        {-0.001, F::ffFixed, 15, 2, "0.00"},
        {0.5, F::ffFixed, 15, 3, "0.500"},
        {1e20, F::ffFixed, 15, 2, "1E20"},
        {1234567.891, F::ffNumber, 15, 2, "1,234,567.89"},
        {999.995, F::ffNumber, 15, 2, "1,000.00"},
        {-1234.0, F::ffNumber, 15, 0, "-1,234"},
        {1234.5, F::ffCurrency, 15, 2, "$1,234.50"},
        {-1234.5, F::ffCurrency, 15, 2, "-$1,234.50"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits, TFormatSettings()), QString::fromLatin1(c.text))
            << c.text;
    EXPECT_EQ(FloatToStrF(1234567.891, F::ffNumber, 15, 2, commaDecimal()), "1.234.567,89");
}

TEST(FormatFloat, PictureFormats) {
    const struct {
        const char* format;
        double value;
        const char* text;
    } cases[] = {
        {"0.00", 3.14159, "3.14"},
        {"0.00", -2.005, "-2.01"},
        {"0.00", 1e6, "1000000.00"},
        {"#,##0.00", 1234567.5, "1,234,567.50"},
        {"#,##0", 999.5, "1,000"},
        {"#,##0", 12, "12"},
        {"0.###", 2.5, "2.5"},
        {"0.###", 2, "2"},
        {"0.0##", 2.12345, "2.123"},
        {"#", 12.5, "13"},
        {"#", 0, ""},
        {"#.##", 0.5, ".5"},
        {"000", 7, "007"},
        {"00-00", 1234, "12-34"},
        {"00", 12345, "12345"},
        {"0", -0.4, "0"},
        {"0.00E+00", 12345, "1.23E+04"},
        {"0.00E+00", 0.000123, "1.23E-04"},
        {"0.00E+00", 0, "0.00E+00"},
        {"0.0E-0", 12345, "1.2E4"},
        {"0.0E-0", -0.00015, "-1.5E-4"},
        {"0.00;(0.00);zero", -5, "(5.00)"},
        {"0.00;(0.00);zero", 5, "5.00"},
        {"0.00;(0.00);zero", 0, "zero"},
        {"0.00;(0.00);zero", 0.001, "zero"},
        {"0.00;;zero", -5, "-5.00"},
        {"\"Total: \"0.0", 2.25, "Total: 2.3"},
        {"'#'0' kg'", 5, "#5 kg"},
        {"\"a;b\"0", 1, "a;b1"},
        {"", 2.5, "2.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloat(QString::fromLatin1(c.format), c.value, TFormatSettings()), QString::fromLatin1(c.text))
            << c.format << " " << c.value;
    EXPECT_EQ(FormatFloat("#,##0.00", 1234.5, commaDecimal()), "1.234,50");
}

TEST(StrToFloat, AcceptsOnlyTheStrictForm) {
    const struct {
        const char* text;
        double value;
    } valid[] = {
        {"2.5", 2.5}, {" -3.25e2 ", -325}, {"1E-6", 1e-6}, {"+.5", 0.5}, {"7", 7}, {"5.", 5}, {"1e-400", 0},
    };
    for (const auto& c : valid)
        EXPECT_DOUBLE_EQ(StrToFloat(QString::fromLatin1(c.text), TFormatSettings()), c.value) << c.text;
    EXPECT_DOUBLE_EQ(StrToFloat("1,5", commaDecimal()), 1.5);

    for (const char* bad : {"12abc", "", " ", "1,5", "1e", "1.2.3", "--1", "1 000", "1e999", ".", "-", "1e+"}) {
        double out = -7;
        EXPECT_FALSE(TryStrToFloat(QString::fromLatin1(bad), out, TFormatSettings())) << bad;
        EXPECT_EQ(out, -7) << bad;
    }
    double out = 0;
    EXPECT_FALSE(TryStrToFloat("1.5", out, commaDecimal()));  // "." is not the decimal separator here
    EXPECT_EQ(convertErrorOf([] { StrToFloat("12abc", TFormatSettings()); }), "'12abc' is not a valid floating point value");
    EXPECT_EQ(StrToFloatDef("x", 4.5), 4.5);
}

TEST(StrToInt, DecimalAndHexadecimalWithinRange) {
    const struct {
        const char* text;
        int value;
    } valid[] = {
        {"42", 42}, {" -17 ", -17}, {"+8", 8}, {"$FF", 255}, {"0x1f", 31}, {"-$10", -16},
        {"$FFFFFFFF", -1}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
    };
    for (const auto& c : valid)
        EXPECT_EQ(StrToInt(QString::fromLatin1(c.text)), c.value) << c.text;
    for (const char* bad : {"12abc", "", "2147483648", "-2147483649", "1.5", "0x", "$G", "$100000000", "1 2"}) {
        int out = -7;
        EXPECT_FALSE(TryStrToInt(QString::fromLatin1(bad), out)) << bad;
        EXPECT_EQ(out, -7) << bad;
    }
    EXPECT_EQ(convertErrorOf([] { StrToInt("12abc"); }), "'12abc' is not a valid integer value");
    EXPECT_EQ(StrToIntDef("x", 9), 9);

    EXPECT_EQ(StrToInt64("9223372036854775807"), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(StrToInt64("-9223372036854775808"), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
    EXPECT_EQ(StrToInt64("4294967296"), int64_t(1) << 32);
    EXPECT_EQ(StrToInt64Def("9223372036854775808", 3), 3);
    EXPECT_EQ(IntToStr(-5), "-5");
    EXPECT_EQ(IntToHex(255, 4), "00FF");
    EXPECT_EQ(IntToHex(0x12345, 2), "12345");
}

TEST(BoolText, WritesAndReadsBothForms) {
    EXPECT_EQ(BoolToStr(true), "-1");
    EXPECT_EQ(BoolToStr(false), "0");
    EXPECT_EQ(BoolToStr(true, true), "True");
    EXPECT_EQ(BoolToStr(false, true), "False");
    const struct {
        const char* text;
        bool value;
    } cases[] = {{"true", true}, {"FALSE", false}, {"-1", true}, {"0", false}, {"2.5", true}};
    for (const auto& c : cases)
        EXPECT_EQ(StrToBool(QString::fromLatin1(c.text)), c.value) << c.text;
    EXPECT_EQ(convertErrorOf([] { StrToBool("yes"); }), "'yes' is not a valid boolean value");
    EXPECT_TRUE(StrToBoolDef("yes", true));
}

TEST(Format, SpecifiersWidthsAndArguments) {
    const struct {
        const char* format;
        QVariantList args;
        const char* text;
    } cases[] = {
        {"%s=%d", {QStringLiteral("a"), 5}, "a=5"},
        {"%5d|%-5d|", {42, 42}, "   42|42   |"},
        {"%.3d", {-7}, "-007"},
        {"%x", {255}, "FF"},
        {"%x", {-1}, "FFFFFFFF"},
        {"%.4x", {qlonglong(10)}, "000A"},
        {"%u", {-1}, "4294967295"},
        {"%.2f", {3.14159}, "3.14"},
        {"%f", {2.5}, "2.50"},
        {"%.0f", {2.5}, "3"},
        {"%n", {1234567.891}, "1,234,567.89"},
        {"%e", {1.5e20}, "1.50000000000000E+020"},
        {"%.3e", {-0.000123}, "-1.23E-004"},
        {"%g", {2.5}, "2.5"},
        {"%m", {12.5}, "$12.50"},
        {"100%%", {}, "100%"},
        {"%1:s %0:s %s", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, "b a b"},
        {"%*d", {5, 42}, "   42"},
        {"%.2s|%-4s|", {QStringLiteral("abcdef"), QStringLiteral("x")}, "ab|x   |"},
        {"%S %D", {QStringLiteral("up"), 3}, "up 3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Format(QString::fromLatin1(c.format), c.args, TFormatSettings()), QString::fromLatin1(c.text))
            << c.format;
    EXPECT_EQ(Format("%.2f", {2.5}, commaDecimal()), "2,50");
    // A width taken from the arguments is bounded as a written one is.
    EXPECT_EQ(Format("%*d", {2000000000, 7}, TFormatSettings()).size(), Format("%999999d", {7}, TFormatSettings()).size());

    EXPECT_EQ(convertErrorOf([] { Format("%d", {2.5}); }), "Format '%d' invalid or incompatible with argument");
    EXPECT_EQ(convertErrorOf([] { Format("%s %s", {QStringLiteral("a")}); }), "No argument for format '%s %s'");
    EXPECT_EQ(convertErrorOf([] { Format("%q", {1}); }), "Format '%q' invalid or incompatible with argument");
    EXPECT_EQ(convertErrorOf([] { Format("abc %", {}); }), "Format 'abc %' invalid or incompatible with argument");
}

// The number worked out without the text must be the number the text reads back as: the
// evaluator keeps arithmetic results as numbers on that promise. FloatToStr, written straight
// into a buffer, must say what the general format says.
TEST(FloatToStrValue, IsWhatTheTextReadsBackAs) {
    std::vector<double> values = {0.1 + 0.2, 1.0 / 3, 2.0 / 3, 49.5, -1.03125, 1e15 + 0.3, 999999999999999.9,
                                  9.999999999999995, 0.000123456789012345678, 1e-5 / 3, 123456789012345678.0,
                                  1.5e300 / 7, -2.0 / 3 * 1e-200, 0.30000000000000004, 1e22,
                                  std::numeric_limits<double>::min() * 3, 0.995, 1.0000000000000002,
                                  999999999999999.0, 1e15, 123456789012345.0, 0.0001, 0.00001, 9.9999999999999999e14,
                                  -7.0, 1e100, 1e-100};
    // A spread of magnitudes and digit counts, the same every run.
    uint64_t x = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 20000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const double mantissa = double(x % 1000000007u) / double(1 + (x >> 40) % 999983);
        values.push_back(std::ldexp(mantissa, int((x >> 20) % 200) - 100) * ((x & 1) ? -1 : 1));
        values.push_back(double(int64_t(x % 10000000000u) - 5000000000) / 1000);   // amounts
    }
    for (const double v : values) {
        ASSERT_EQ(FloatToStr(v), FloatToStrF(v, TFloatFormat::ffGeneral, 15, 0)) << v;
        ASSERT_EQ(FloatToStr(v, commaDecimal()), FloatToStrF(v, TFloatFormat::ffGeneral, 15, 0, commaDecimal())) << v;
        double fast = 0;
        ASSERT_TRUE(FloatToStrValue(v, fast)) << v;
        const double back = StrToFloat(FloatToStr(v));
        ASSERT_EQ(fast, back) << FloatToStr(v).toStdString();
        ASSERT_EQ(std::signbit(fast), std::signbit(back)) << v;
    }
    double out = 7;
    EXPECT_TRUE(FloatToStrValue(-0.0, out));
    EXPECT_FALSE(std::signbit(out));
    EXPECT_EQ(FloatToStr(-0.0), QStringLiteral("0"));
    // Texts that read back as no number, or not exactly: the caller keeps the text.
    for (const double v : {std::numeric_limits<double>::infinity(), std::nan(""),
                           std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min()})
        EXPECT_FALSE(FloatToStrValue(v, out)) << v;
    double unused = 0;
    EXPECT_FALSE(TryStrToFloat(FloatToStr(std::numeric_limits<double>::max()), unused));
}
