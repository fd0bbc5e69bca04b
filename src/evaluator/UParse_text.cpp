// The text built-ins of the evaluator.
#include "UParse.h"

#include "MessageDigest_5.h"
#include "RtlStrings.h"
#include "uGeneralFunctions.h"

QString TEVAL::SubStr(const QString& S, int Sposn, int Num)
{
    // The word "null" in any letter case counts as empty text, so a start of 1 or more then gives
    // an empty result.
    const QString s = LowerCase(S) == u"null" ? QString() : S;
    // A negative count must stop here, since mid() would take it as "up to the end".
    if (Num < 0 || Sposn > s.size())
        return QString();
    // Positions count from 1, and a start below 1 reads from the first character: ("ABCDE", 2, 3)
    // gives mid(1, 3), "BCD".
    return s.mid(qMax(Sposn, 1) - 1, Num);
}

QString TEVAL::Stuff(const QString& Str1, const QString& Str2, int P)
{
    Trace(QStringLiteral("   Executing Stuff()"));
    Trace(QStringLiteral("   Parameters :"));
    Trace(QStringLiteral("   Param 1 - ") + Str1);
    Trace(QStringLiteral("   Param 2 - ") + Str2);
    if (Str1.size() >= P && !Str2.isEmpty()) {
        // Str2 goes in before character P and overwrites nothing: ("ABCD", "xy", 3) gives
        // "ABxyCD".
        const int at = qMax(P, 1) - 1;
        return Str1.left(at) + Str2 + Str1.mid(at);
    }
    Trace(QStringLiteral("   Position is out of focus or Param 2 is empty."));
    return QString();
}

QString TEVAL::Upper(const QString& s) const
{
    QString r = s;
    // Only a to z change; accented and other letters stay as they are.
    for (QChar& c : r)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    return r;
}

QString TEVAL::Lower(const QString& s) const
{
    QString r = s;
    for (QChar& c : r)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    return r;
}

QString TEVAL::GetLength(const QString& s) const
{
    return QString::number(s.size());
}

QString TEVAL::ExtractNum(const QString& s) const
{
    const QString sep = gf->LocDecimalSeparator;
    auto isNumberChar = [&](QChar c) { return (c >= u'0' && c <= u'9') || c == u'-' || sep.contains(c); };
    QString run;
    // Keeps the first run only: with "." as separator, "AB12.5kg7" gives "12.5". A minus counts
    // anywhere in the run, so "12-34" comes back whole.
    for (QChar c : s) {
        if (isNumberChar(c))
            run += c;
        else if (!run.isEmpty())
            break;
    }
    return run;
}

QString TEVAL::FindAndReplace(const QString& s, const QString& find, const QString& replacement) const
{
    // Replacing an empty text would insert the replacement around every character.
    if (find.isEmpty())
        return s;
    QString r = s;
    return r.replace(find, replacement, Qt::CaseSensitive);
}

QString TEVAL::ConvertMD5(const QString& s) const
{
    auto md5 = NewMD5();
    md5->Update(s);
    return md5->AsString().toLower();
}

QString TEVAL::Lpad(const QString& str, int Width, QChar padChar) const
{
    const QChar c = padChar.isNull() ? QChar(u' ') : padChar;
    // Text already at Width or longer is returned uncut.
    return str.size() < Width ? QString(Width - str.size(), c) + str : str;
}

QString TEVAL::Rpad(const QString& str, int Width, QChar padChar) const
{
    const QChar c = padChar.isNull() ? QChar(u' ') : padChar;
    return str.size() < Width ? str + QString(Width - str.size(), c) : str;
}
