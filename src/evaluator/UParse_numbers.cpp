// The number built-ins of the evaluator, the amounts in words and the dispatcher of the number
// and text built-ins.
#include "UParse.h"

#include <cmath>

#include "RtlFormat.h"
#include "RtlStrings.h"
#include "uGeneralFunctions.h"

namespace {

// Each word carries its trailing blank, so words are joined by plain concatenation. Entry 0 is
// empty so that 20 reads "Twenty " with nothing after it.
const char* const kUnits[] = {"",        "One ",     "Two ",       "Three ",    "Four ",
                              "Five ",   "Six ",     "Seven ",     "Eight ",    "Nine ",
                              "Ten ",    "Eleven ",  "Twelve ",    "Thirteen ", "Fourteen ",
                              "Fifteen ", "Sixteen ", "Seventeen ", "Eighteen ", "Nineteen "};
// Indexed by the tens digit. Entry 1 holds its place, since values below 20 are read from kUnits.
const char* const kTens[] = {"",       "Ten ",   "Twenty ",  "Thirty ", "Forty ",
                             "Fifty ", "Sixty ", "Seventy ", "Eighty ", "Ninety "};
// By the count of digits that follow the first digit of a group.
const char* const kPlaces[] = {"", "", "Hundred ", "Thousand ", "Thousand ", "Lakh", "Lakh", "Crore", "Crore"};
// The order follows the divisor in NumToWordsMillion, which falls from 10^12 to 10^3 in steps of a
// thousand.
const char* const kMillionScale[] = {"Trillion", "Billion", "Million", "Thousand"};

// Accepts the ASCII digits alone, so a sign, a separator or a digit of another script fails, and
// so does an empty text.
bool allDigits(const QString& s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// A number text with at most four decimals, as a currency value holds it.
double currencyValue(const QString& s)
{
    return TGeneralFunctions::RoundEx(StrToFloat(Trim(s)), 4);
}

}  // namespace

QString TEVAL::Abs(const QString& s)
{
    return FloatToStr(std::fabs(StrToFloat(Trim(s))));
}

QString TEVAL::EvaluatePower(const QString& base, const QString& exponent)
{
    const double b = currencyValue(base), e = currencyValue(exponent);
    // The result is counted in ten-thousandths to keep four decimals: 2 to the power 0.5 gives
    // 14142.13..., is rounded to 14142 and returned as 1.4142.
    const double scaled = std::pow(b, e) * 10000.0;
    // A negative base with a fractional exponent, such as -8 to the power 0.5, gives no number. It
    // is logged and answered with "0" rather than raised.
    if (std::isnan(scaled)) {
        LogError(QStringLiteral("EvaluatePower"), QStringLiteral("Invalid floating point operation"));
        return QStringLiteral("0");
    }
    // The bound lies just below the largest 64-bit integer, so llrint stays in range. An infinite
    // result is caught here as well.
    if (!(std::fabs(scaled) < 9.2e18)) {
        LogError(QStringLiteral("EvaluatePower"), QStringLiteral("Floating point overflow"));
        return QStringLiteral("0");
    }
    return FloatToStr(static_cast<double>(std::llrint(scaled)) / 10000.0);
}

// Rounds to a multiple of RV hundredths. With RV 50, 12.30 counts 1230 with remainder 30, which is
// at least 25, so it goes up to 1250 and gives 12.5; 12.20 has remainder 20 and goes down to 12.
double TEVAL::Rnd(double Frm, int RV)
{
    // RV is an integer divisor below, and integer division by zero is undefined in C++ instead of
    // giving infinity.
    if (RV == 0)
        throw Exception(QStringLiteral("Division by zero"));
    // Whole hundredths of the magnitude, read from its decimal value (15 significant digits), so
    // that 1.15 counts 115 hundredths and not the 114.999... of its binary form.
    const double hundredths = std::trunc(QString::number(std::fabs(Frm) * 100.0, 'g', 15).toDouble());
    // Too large for the 64-bit count of hundredths, so the amount is returned unrounded.
    if (!(hundredths < 9.2e18))
        return Frm;
    const int64_t a = static_cast<int64_t>(hundredths);
    const int64_t r = a - int64_t(RV) * (a / RV);
    int64_t v = a;
    if (r != 0)
        v = r >= RV / 2 ? a + RV - r : a - r;
    const double result = static_cast<double>(v) / 100.0;
    // The work was done on the magnitude, so negative amounts mirror positive ones: -12.30 with RV
    // 50 gives -12.5.
    return Frm < 0 ? -result : result;
}

double TEVAL::Round(double Num, int D)
{
    return gf->PRound(Num, D);
}

QString TEVAL::Str(double Num)
{
    return FloatToStr(Num);
}

QString TEVAL::IIF(bool BoolExpression, const QString& True_Res, const QString& False_Res) const
{
    return BoolExpression ? True_Res : False_Res;
}

// Evaluates nothing itself. The flag makes Evaluate take the value of the whole expression as a
// new expression and run another pass, so eval({2 + 3}) first yields the text "2 + 3" and then 5.
QString TEVAL::Eval(const QString& Expr)
{
    DynamicCompute = true;
    return Expr;
}

// ---- amounts in words ----

QString TEVAL::NumToWords(const QString& digits)
{
    // Reads the digits in Indian groups from the left. "1234567" splits into 12, 34, 5 and 67:
    // Twelve Lakhs, Thirty Four Thousand, Five Hundred, and Sixty Seven. Nine digits is the limit
    // because kPlaces ends at index 8.
    const int n = digits.size();
    if (n > 9 || !allDigits(digits)) {
        LogError(QStringLiteral("NumToWords"), QStringLiteral("No words for ") + digits);
        return QString();
    }
    QString result;
    bool lastWordsWereHundreds = false;
    int i = 0;
    while (i < n) {
        const int remaining = n - i;
        int len = 2;
        // The hundreds digit stands alone, and so does the first digit of an even count above two.
        // "123456" therefore starts with 1 (One Lakh), which leaves 23, 4 and 56 aligned.
        if (remaining == 3 || n == 1 || (i == 0 && n % 2 == 0 && n > 2))
            len = 1;
        const bool hundreds = remaining == 3;
        const int v = digits.mid(i, len).toInt();
        const int k = remaining - 1;
        i += len;
        // A group of zeros adds neither words nor a place name, so "500" gives "Five Hundred " and
        // "0" gives an empty text.
        if (v == 0)
            continue;
        QString words;
        QString mark = QStringLiteral("s ");
        if (v < 20) {
            words = QString::fromLatin1(kUnits[v]);
            if (v == 1)
                mark = QStringLiteral(" ");
        } else {
            words = QString::fromLatin1(kTens[v / 10]) + QString::fromLatin1(kUnits[v % 10]);
        }
        if (lastWordsWereHundreds && !gf->Millions)
            result += QStringLiteral(" and ");
        result += words + QString::fromLatin1(kPlaces[k]);
        // Lakh and Crore have no blank of their own in kPlaces; the mark supplies it, with a
        // plural "s" unless the group is one.
        if (k >= 5)
            result += mark;
        lastWordsWereHundreds = hundreds;
    }
    return result;
}

// Peels off groups of three digits from the trillions down and words each through NumToWords.
// 1234567 gives 1 Million, 234 Thousand and the rest 567.
QString TEVAL::NumToWordsMillion(const QString& digits)
{
    int64_t a = StrToInt64(digits);
    QString result;
    int64_t b = 1000000000000LL;
    for (int i = 1; i <= 4; ++i, b /= 1000) {
        if (a <= 0)
            continue;
        const int64_t g = a / b;
        const QString gt = IntToStr(g);
        a -= g * b;
        result += u' ' + NumToWords(gt);
        // Thousand takes no plural, nor does a group of one. The "s" needs no blank after it
        // because the next part begins with one.
        const QString mark = (i == 4 || g == 1) ? QStringLiteral(" ") : QStringLiteral("s");
        if (gt != QLatin1String("0"))
            result += u' ' + QString::fromLatin1(kMillionScale[i - 1]) + mark;
    }
    result += u' ' + NumToWords(IntToStr(a));
    return result;
}

namespace {

// The amount with decWidth decimals, rounded half away from zero on its decimal value, split
// into the whole part and the decimals after the session's separator (whole empty when the
// amount has no words).
struct AmountParts {
    QString whole;
    QString fraction;
    bool hasSeparator = false;
};

// Both parts come from the rounded amount, so 1.999 with two decimals gives "2" and "00". With no
// decimals the text has no separator and the fraction stays empty.
AmountParts splitAmount(TGeneralFunctions& gf, double v, int decWidth)
{
    AmountParts parts;
    const double rounded = gf.RealRound(v, decWidth);
    const QString t = Trim(FloatToStrF(rounded, TFloatFormat::ffFixed, 18, decWidth));
    const int p = Pos(gf.LocDecimalSeparator, t);
    parts.hasSeparator = p > 0;
    if (p > 0)
        parts.fraction = Copy(t, p + Length(gf.LocDecimalSeparator), decWidth);
    parts.whole = IntToStr(static_cast<int64_t>(std::trunc(rounded)));
    return parts;
}

}  // namespace

QString TEVAL::AmtWord(double Act_Num)
{
    // Written as a negated "less than" so that a value that is no number is refused too. The bound
    // keeps the whole part within a 64-bit integer.
    if (Act_Num < 0 || !(std::fabs(Act_Num) < 9.2e15)) {
        LogError(QStringLiteral("AmtWord"), QStringLiteral("No words for ") + FloatToStr(Act_Num));
        return QString();
    }
    const AmountParts parts = splitAmount(*gf, Act_Num, 2);
    const QString w = gf->Millions ? NumToWordsMillion(parts.whole) : NumToWords(parts.whole);
    QString out = w.isEmpty() ? QString() : QStringLiteral("Rupees ") + w;
    const QString p = parts.hasSeparator ? NumToWords(parts.fraction) : QString();
    if (!out.isEmpty() && !p.isEmpty())
        out += QStringLiteral(" and Paise ") + p;
    else if (!p.isEmpty())
        out = QStringLiteral("Paise ") + p;
    return out.isEmpty() ? QString() : out + QStringLiteral(" only");
}

// MRep asks for million wording in this one call even when the session uses lakhs and crores; it
// cannot switch million wording off.
QString TEVAL::CurrAmtWord(double Act_Num, const QString& CurcyName, const QString& SubCurcyName,
                           bool MRep, int DecWidth)
{
    if (Act_Num < 0 || DecWidth < 0 || !(std::fabs(Act_Num) < 9.2e15)) {
        LogError(QStringLiteral("CurrAmtWord"), QStringLiteral("No words for ") + FloatToStr(Act_Num));
        return QString();
    }
    const AmountParts parts = splitAmount(*gf, Act_Num, DecWidth);
    // "0" yields no words silently, whereas an empty text would make NumToWords log an error for
    // an amount without decimals.
    const QString fraction = parts.hasSeparator ? parts.fraction : QStringLiteral("0");
    const QString w =
        Trim((gf->Millions || MRep) ? NumToWordsMillion(parts.whole) : NumToWords(parts.whole));
    QString out = w.isEmpty() ? QString() : Trim(CurcyName) + u' ' + w;
    const QString p = Trim(NumToWords(fraction));
    if (!out.isEmpty() && !p.isEmpty())
        out += QStringLiteral(" and ") + SubCurcyName + u' ' + p;
    else if (!p.isEmpty())
        out = SubCurcyName + u' ' + p;
    return out.isEmpty() ? QString() : out + QStringLiteral(" only");
}

// ---- dispatcher ----

bool TEVAL::CallNumberTextBuiltin(const QString& name, const TParamArray& a, QString& result)
{
    if (name == QLatin1String("abs")) {
        result = Abs(a[0]);
    } else if (name == QLatin1String("power")) {
        result = EvaluatePower(a[0], a[1]);
    } else if (name == QLatin1String("rnd")) {
        result = FloatToStr(Rnd(StrToFloat(a[0]), StrToInt(a[1])));
    } else if (name == QLatin1String("round")) {
        result = FloatToStr(Round(StrToFloat(a[0]), StrToInt(a[1])));
    } else if (name == QLatin1String("str")) {
        result = Str(StrToFloat(a[0]));
    } else if (name == QLatin1String("substr")) {
        result = SubStr(a[0], StrToInt(a[1]), StrToInt(a[2]));
    } else if (name == QLatin1String("stuff")) {
        result = Stuff(a[0], a[1], StrToInt(a[2]));
    } else if (name == QLatin1String("upper")) {
        result = Upper(a[0]);
    } else if (name == QLatin1String("lower")) {
        result = Lower(a[0]);
    } else if (name == QLatin1String("getlength")) {
        result = GetLength(a[0]);
    } else if (name == QLatin1String("extractnum")) {
        result = ExtractNum(a[0]);
    } else if (name == QLatin1String("findandreplace")) {
        result = FindAndReplace(a[0], a[1], a[2]);
    } else if (name == QLatin1String("extractqueryparams")) {
        result = ExtractQueryParams(a[0]);
    } else if (name == QLatin1String("convertmd5")) {
        result = ConvertMD5(a[0]);
    } else if (name == QLatin1String("iif")) {
        // Exactly "0" counts as false; an empty text or "0.0" picks the first result. Both results
        // have been computed by the time the call is made.
        result = IIF(a[0] != QLatin1String("0"), a[1], a[2]);
    } else if (name == QLatin1String("eval")) {
        result = Eval(a[0]);
    } else if (name == QLatin1String("amtword")) {
        result = AmtWord(StrToFloat(a[0]));
    } else if (name == QLatin1String("curramtword")) {
        // Any text that begins with "t" or "T" switches MRep on.
        result = CurrAmtWord(StrToFloat(a[0]), a[1], a[2], LowerCase(a[3]).startsWith(u't'),
                             StrToInt(Trim(a[4])));
    } else {
        return false;
    }
    return true;
}
