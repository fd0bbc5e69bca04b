// Number and text formatting built-ins: the integer part, the length of a text, an integer
// remainder, amounts with digit grouping (million or lakh style) marked by brackets or words,
// padding, and the round-off of a grid column's flagged rows.
//
// Amounts start from the plain decimal text of the absolute value (15 significant digits, never
// in exponent form), cut (not rounded) to the decimals asked for. The group separator is always
// ","; the decimal separator looked for is the session's.
#include <algorithm>
#include <cmath>

#include "UTarvoEVAL.h"
#include "UTarvoEVAL_args.h"
#include "uGeneralFunctions.h"

using namespace tarvoargs;

namespace {

// The decimal text of v as the general format gives it, but always in fixed notation: numbers
// below 0.0001 or with more than 15 integer digits keep their 15 significant digits without an
// exponent, so grouping and cutting work on digits only.
QString plainNumberText(double v)
{
    const QString general = FloatToStr(v);
    if (!general.contains(u'E'))
        return general;
    double rounded = v;
    FloatToStrValue(v, rounded);
    const int exponent = rounded == 0 ? 0 : int(std::floor(std::log10(std::fabs(rounded))));
    const int decimals = std::max(0, 14 - exponent);
    QString text = QString::number(rounded, 'f', decimals);
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
        text.replace(u'.', FormatSettings.DecimalSeparator);
    }
    return text;
}

QString deleteCommas(QString s) { return s.remove(u','); }

// Groups the integer digits of S: the last three, then groups of three (million style, "t") or
// two (lakh style) before them.
QString groupDigits(const QString& S, const QString& MillionRep, const QString& decimalSeparator)
{
    QString s = deleteCommas(S.trimmed());
    QString sign;
    if (s.startsWith(u'-')) {
        sign = QStringLiteral("-");
        s.remove(0, 1);
    }
    qsizetype p = decimalSeparator.isEmpty() ? -1 : s.indexOf(decimalSeparator);
    if (p < 0)
        p = s.size();
    if (p <= 3)
        return sign + s;
    const int group = MillionRep.toLower() == u"t" ? 3 : 2;
    QString result = s.mid(p - 3);
    QString head = s.left(p - 3);
    while (head.size() >= group) {
        result = head.right(group) + u',' + result;
        head.chop(group);
    }
    if (!head.isEmpty())
        result = head + u',' + result;
    return sign + result;
}

}  // namespace

bool TTarvoEVAL::CallFormatBuiltin(Fn f, const TParamArray& p, QString& Result)
{
    switch (f) {
    case Fn::Getinteger:
        Result = real(Getinteger(toNum(p[0])));
        return true;
    case Fn::GetLength:
        // The base's getlength has already answered; this one's answer replaces it.
        Result = integer(GetLength(p[0]));
        return true;
    case Fn::GetMod: {
        const int value = toInt(p[0]);
        const int divisor = toInt(p[1]);
        Result = integer(GetMod(value, divisor));
        return true;
    }
    case Fn::formatamount:
    case Fn::formataccamount: {
        const double value = toNum(p[0]);
        const int decimals = toInt(p[1]);
        Result = f == Fn::formatamount ? FormatAmount(value, decimals, p[2], p[3], p[4], p[5])
                                       : FormatAccAmount(value, decimals, p[2], p[3], p[4], p[5]);
        return true;
    }
    case Fn::leftpad:
    case Fn::pad: {
        const int length = toInt(p[1]);
        const QChar c = toChar(p[2]);
        Result = f == Fn::leftpad ? LeftPad(p[0], length, c) : Pad(p[0], length, c);
        return true;
    }
    case Fn::getroundoff: {
        FieldWidth = 0;
        FieldDec = 0;
        const int sumTill = toInt(p[2]);
        const int roundTo = toInt(p[3]);
        const double v = GetRoundOff(p[0], p[1], sumTill, roundTo);
        // Printed with the width and decimals of the field the sum read last, when it had a width.
        Result = FieldWidth > 0 ? FloatToStrF(v, TFloatFormat::ffFixed, FieldWidth, FieldDec) : real(v);
        return true;
    }
    default:
        return false;
    }
}

double TTarvoEVAL::Getinteger(double Value) const { return std::trunc(Value); }

int TTarvoEVAL::GetLength(const QString& value) const { return int(value.size()); }

int TTarvoEVAL::GetMod(int Value, int Divisor) const
{
    if (Divisor == 0)
        throw Exception(QStringLiteral("Division by zero"));
    if (Divisor == -1)
        return 0;   // the one quotient that does not fit (minimum / -1); every remainder by -1 is 0
    return Value % Divisor;
}

QString TTarvoEVAL::FormatValue(const QString& value, int Declen, const QString& ApplyCommas,
                                const QString& MillionRep) const
{
    if (value.isEmpty())
        return QString();
    const QString separator = gf->LocDecimalSeparator;
    const qsizetype p = separator.isEmpty() ? -1 : value.indexOf(separator);
    QString result = value;
    if (p >= 0 && Declen > 0)
        result = (value + QString(21, u'0')).left(p + separator.size() + Declen);
    else if (p < 0 && Declen > 0)
        result = value + separator + QString(Declen, u'0');
    if (ApplyCommas.toLower() == u"t")
        result = groupDigits(result, MillionRep, separator);
    return result;
}

QString TTarvoEVAL::FormatAmount(double Value, int DecLen, const QString& withComma, const QString& MillionRep,
                                 const QString& NegativeRep, const QString& PositiveRep) const
{
    const QString s = FormatValue(plainNumberText(std::fabs(Value)), DecLen, withComma, MillionRep);
    if (NegativeRep == u"br" || PositiveRep == u"br")
        return Value < 0 ? u'(' + s + u')' : s;
    return (s + u' ' + (Value < 0 ? NegativeRep : PositiveRep)).trimmed();
}

QString TTarvoEVAL::FormatAccAmount(double Value, int DecLen, const QString& withComma, const QString& MillionRep,
                                    const QString& MALIE, const QString& Rep) const
{
    const QString s = FormatValue(plainNumberText(std::fabs(Value)), DecLen, withComma, MillionRep);
    const QString kind = MALIE.trimmed().toLower();
    const QString word = Rep.toLower();
    bool marked = false;
    if (kind == u"a" || kind == u"e")
        marked = Value < 0;
    else if (kind == u"l" || kind == u"i")
        marked = Value > 0;
    if (!marked)
        return s;
    return word == u"br" ? u'(' + s + u')' : s + u' ' + word;
}

QString TTarvoEVAL::LeftPad(const QString& S, int MaxLength, QChar c) const
{
    return S.size() >= MaxLength ? S : QString(MaxLength - S.size(), c) + S;
}

QString TTarvoEVAL::Pad(const QString& S, int MaxLength, QChar c) const
{
    return S.size() >= MaxLength ? S : S + QString(MaxLength - S.size(), c);
}

double TTarvoEVAL::GetRoundOff(const QString& ColumnName, const QString& RowId, int SumTill, int RoundTo)
{
    int count = GetRowCount(ColumnName);
    if (SumTill > 0 && SumTill < count)
        count = SumTill;
    double sum = 0;
    for (int r = 1; r <= count; ++r) {
        if (GetValue(RowId, r).toLower() != u"t")
            continue;
        const QString v = GetValue(ColumnName, r);
        if (!v.isEmpty())
            sum += toNum(v);
    }
    return Rnd(sum, RoundTo) - sum;
}
