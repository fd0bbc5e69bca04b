// The argument and result conversions of the transaction evaluator's built-ins. Each conversion
// is strict and fails the call (EConvertError) on a text that does not fit, the empty text
// included; the dispatcher's failure path then logs it.
#pragma once

#include <QString>

#include "RtlDateTime.h"
#include "RtlExceptions.h"
#include "RtlFormat.h"

namespace tarvoargs {

// int(pN): a decimal integer with an optional sign, nothing else.
inline int toInt(const QString& s)
{
    // Row numbers of every list entry pass through here: a plain scan, no pattern matching.
    qsizetype i = s.startsWith(u'+') || s.startsWith(u'-') ? 1 : 0;
    bool digits = i < s.size();
    for (; digits && i < s.size(); ++i)
        digits = s.at(i) >= u'0' && s.at(i) <= u'9';
    int v = 0;
    if (!digits || !TryStrToInt(s, v))
        throw EConvertError(QStringLiteral("'") + s + QStringLiteral("' is not a valid integer value"));
    return v;
}

// num(pN): a number in the current format settings.
inline double toNum(const QString& s)
{
    if (s.isEmpty())
        throw EConvertError(QStringLiteral("'' is not a valid floating point value"));
    return StrToFloat(s);
}

// dt(pN): a date, or a date and time, in the current short formats.
inline TDateTime toDateTime(const QString& s) { return StrToDateTime(s); }

// date(pN): a date in the current short date format.
inline TDateTime toDate(const QString& s) { return StrToDate(s); }

// char(pN): the first character.
inline QChar toChar(const QString& s)
{
    if (s.isEmpty())
        throw EConvertError(QStringLiteral("A character is needed, the argument is empty"));
    return s.at(0);
}

// A real result: general format, 15 significant digits ("2.5", "3", "1.5E20").
inline QString real(double v) { return FloatToStr(v); }

// An integer result.
inline QString integer(int v) { return QString::number(v); }

}  // namespace tarvoargs
