// Number-text helpers of TGeneralFunctions (thousands separators, fixed decimals, lenient
// conversions) and the three rounding rules.
#include "uGeneralFunctions.h"

#include "RtlFormat.h"
#include "RtlStrings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Rounds |num| half away from zero to d decimals on its decimal value: the 15 significant digits
// that the general float format shows. The result is the double nearest to the rounded decimal.
double roundDecimalHalfUp(double num, int d) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(num));   // "d.dddddddddddddde+XX"
    QByteArray digits;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p != '.') digits += *p;
    const int exponent = std::atoi(p + 1);   // value = 0.<digits> * 10^(exponent + 1)
    const long long keep = static_cast<long long>(exponent) + 1 + d;   // digits left of the cut
    if (keep >= digits.size()) return num;   // nothing behind the cut
    if (keep < 0) return 0.0;

    QByteArray kept = digits.left(keep);
    int scale = exponent + 1;
    if (digits[keep] >= '5') {
        int i = int(keep) - 1;
        while (i >= 0 && kept[i] == '9') kept[i--] = '0';
        if (i >= 0) {
            ++kept[i];
        } else {
            kept.prepend('1');
            ++scale;
        }
    }
    if (kept.isEmpty()) return 0.0;
    const QByteArray text = (num < 0 ? QByteArray("-0.") : QByteArray("0.")) + kept + 'e' +
                            QByteArray::number(scale);
    return std::strtod(text.constData(), nullptr);
}

}  // namespace

// ---- thousands separators ----

QString TGeneralFunctions::InsertCommas(const QString& Value) const {
    QString text = RemoveCommas(Trim(Value));
    QString sign;
    if (text.startsWith(u'-')) {
        sign = QStringLiteral("-");
        Delete(text, 1, 1);
    }
    int p = Pos(LocDecimalSeparator, text);
    if (p == 0) p = Length(text) + 1;
    // Three integer digits or fewer: nothing to group (the sign stays).
    if (p - 3 <= 1) return sign + text;

    QString tail = Copy(text, p - 3);
    QString head = Copy(text, 1, p - 4);
    const int g = Millions ? 3 : 2;
    while (Length(head) >= g) {
        tail = Copy(head, Length(head) - g + 1, g) + LocThousandSeparator + tail;
        head = Copy(head, 1, Length(head) - g);
    }
    if (!head.isEmpty()) tail = head + LocThousandSeparator + tail;
    return sign + tail;
}

QString TGeneralFunctions::InsertSeparator(const QString& S) const {
    return InsertCommas(S);
}

QString TGeneralFunctions::RemoveCommas(const QString& S) const {
    QString result = S;
    for (int p = Pos(LocThousandSeparator, result); p > 0; p = Pos(LocThousandSeparator, result))
        Delete(result, p, 1);
    return result;
}

QString TGeneralFunctions::RemoveSeparator(const QString& S) const {
    return RemoveCommas(S);
}

// ---- fixed decimals and lenient conversions ----

QString TGeneralFunctions::FormatValue(const QString& value, int Declen) const {
    if (value.isEmpty()) return QString();
    if (Declen == 0) return value;
    const int p = Pos(LocDecimalSeparator, value);
    if (p > 0) return Copy(value + QStringLiteral("00000"), 1, p + Declen);
    return value + LocDecimalSeparator + QString(2 + std::max(0, Declen - 2), u'0');
}

QString TGeneralFunctions::MakeFormatString(int Width, int Decimals) const {
    const int hashes = Decimals > 0 ? Width - Decimals - 2 : Width - Decimals;
    QString result = hashes > 0 ? QString(hashes, u'#') : QString();
    if (Decimals > 0) result += QStringLiteral("0") + LocDecimalSeparator + QString(Decimals, u'0');
    return result;
}

int TGeneralFunctions::strtointz(const QString& s) const {
    if (Trim(s).isEmpty()) return 0;
    return StrToInt(RemoveCommas(s));
}

double TGeneralFunctions::strtofloatz(const QString& s) const {
    if (Trim(s).isEmpty()) return 0;
    return StrToFloat(RemoveCommas(s));
}

TDateTime TGeneralFunctions::strtodtz(const QString& s) const {
    return StrToDateTime(Trim(s).isEmpty() ? DummyDate : s);
}

double TGeneralFunctions::GetNumericVerNo(const QString& verno) {
    QString text;
    for (int i = 1; i <= 4; ++i) text += LeftPad(GetNthString(verno, i, QChar(u'.')), 2, u'0');
    return StrToFloat(text);
}

QString TGeneralFunctions::IsEmptyValue(const QString& Value, const QString& DataType) const {
    const QString v = Trim(Value);
    if (v.isEmpty() || AnsiLowerCase(v) == QLatin1String("null")) return QStringLiteral("T");
    const QChar sep = ShortDateFormat.DateSeparator;
    if (LowerCase(DataType) == QLatin1String("d") && v == QString(sep) + QStringLiteral("  ") + sep)
        return QStringLiteral("T");
    return QStringLiteral("F");
}

bool TGeneralFunctions::Isnumeral(const QString& s) const {
    for (QChar c : s)
        if (!numbers.contains(c)) return false;
    return true;
}

// ---- rounding ----

double TGeneralFunctions::RealRound(double num, int d) const {
    if (num == 0) return 0;
    if (!std::isfinite(num)) return num;
    return roundDecimalHalfUp(num, d);
}

double TGeneralFunctions::PRound(double num, int d) const {
    if (num == 0) return 0;
    // The decimal count of the number as the general float format shows it; a whole number (or
    // a text without the session's decimal separator) counts its whole length.
    const QString text = Trim(FloatToStr(num));
    const int p = Pos(LocDecimalSeparator, text);
    const int decimals = p > 0 ? Length(text) - (p + Length(LocDecimalSeparator) - 1) : Length(text);
    if (d > decimals) return num;
    return RealRound(num, d);
}

double TGeneralFunctions::RoundEx(double AInput, int APlaces) {
    // Ties go to the even neighbour: the default rounding of the processor.
    const double a = std::pow(10.0, std::abs(APlaces));
    const double scaled = APlaces >= 0 ? AInput * a : AInput / a;
    // A value beyond the 64-bit range has no fraction left to round; it is returned as it is.
    if (!(std::fabs(scaled) < 9.2e18)) return AInput;
    const double whole = static_cast<double>(std::llrint(scaled));
    return APlaces >= 0 ? whole / a : whole * a;
}
