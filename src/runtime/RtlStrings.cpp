#include "RtlStrings.h"

#include <algorithm>

namespace {

bool isSeparator(QChar c) { return c == u'/' || c == u'\\'; }

QChar asciiUpper(QChar c) { return (c >= u'a' && c <= u'z') ? QChar(c.unicode() - 32) : c; }
QChar asciiLower(QChar c) { return (c >= u'A' && c <= u'Z') ? QChar(c.unicode() + 32) : c; }

// Upper-cases letter by letter so that positions in the result match the source.
QString upperPerChar(const QString& s)
{
    QString r(s);
    for (QChar& c : r) c = c.toUpper();
    return r;
}

QString lowerPerChar(const QString& s)
{
    QString r(s);
    for (QChar& c : r) c = c.toLower();
    return r;
}

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

}  // namespace

QString Copy(const QString& s, int index, int count)
{
    if (index < 1) index = 1;
    const int len = s.size();
    if (index > len || count <= 0) return QString();
    count = std::min(count, len - index + 1);
    return s.mid(index - 1, count);
}

QString Copy(const QString& s, int index) { return Copy(s, index, s.size()); }

int Pos(const QString& sub, const QString& s) { return PosEx(sub, s, 1); }

int PosEx(const QString& sub, const QString& s, int offset)
{
    if (sub.isEmpty() || offset < 1 || offset > s.size()) return 0;
    return s.indexOf(sub, offset - 1, Qt::CaseSensitive) + 1;
}

void Delete(QString& s, int index, int count)
{
    const int len = s.size();
    if (index < 1 || index > len || count <= 0) return;
    s.remove(index - 1, std::min(count, len - index + 1));
}

void Insert(const QString& sub, QString& s, int index)
{
    index = std::clamp(index, 1, int(s.size()) + 1);
    s.insert(index - 1, sub);
}

void SetLength(QString& s, int len)
{
    if (len <= 0) {
        s.clear();
        return;
    }
    if (len < s.size())
        s.truncate(len);
    else
        s.append(QString(len - s.size(), QChar(0)));
}

int Length(const QString& s) { return s.size(); }

QString Trim(const QString& s) { return TrimRight(TrimLeft(s)); }

QString TrimLeft(const QString& s)
{
    int i = 0;
    while (i < s.size() && s[i].unicode() <= ' ') ++i;
    return s.mid(i);
}

QString TrimRight(const QString& s)
{
    int n = s.size();
    while (n > 0 && s[n - 1].unicode() <= ' ') --n;
    return s.left(n);
}

QString UpperCase(const QString& s)
{
    QString r(s);
    for (QChar& c : r) c = asciiUpper(c);
    return r;
}

QString LowerCase(const QString& s)
{
    QString r(s);
    for (QChar& c : r) c = asciiLower(c);
    return r;
}

QString AnsiUpperCase(const QString& s) { return upperPerChar(s); }
QString AnsiLowerCase(const QString& s) { return lowerPerChar(s); }

int CompareStr(const QString& a, const QString& b)
{
    const int n = std::min(a.size(), b.size());
    for (int i = 0; i < n; ++i)
        if (a[i] != b[i]) return int(a[i].unicode()) - int(b[i].unicode());
    return int(a.size()) - int(b.size());
}

// Letters a..z fold to upper case, so '_' sorts after the letters as it did in the original.
int CompareText(const QString& a, const QString& b)
{
    const int n = std::min(a.size(), b.size());
    for (int i = 0; i < n; ++i) {
        const QChar ca = asciiUpper(a[i]), cb = asciiUpper(b[i]);
        if (ca != cb) return int(ca.unicode()) - int(cb.unicode());
    }
    return int(a.size()) - int(b.size());
}

bool SameText(const QString& a, const QString& b) { return CompareText(a, b) == 0; }
bool SameStr(const QString& a, const QString& b) { return a == b; }

// Every letter compares without case; the result does not depend on the machine's locale.
int AnsiCompareText(const QString& a, const QString& b)
{
    return sign(QString::compare(a, b, Qt::CaseInsensitive));
}

// Case decides only between texts that are equal without it, and then lower case comes first.
int AnsiCompareStr(const QString& a, const QString& b)
{
    if (const int c = AnsiCompareText(a, b)) return c;
    return -sign(CompareStr(a, b));
}

bool AnsiSameText(const QString& a, const QString& b) { return AnsiCompareText(a, b) == 0; }

int AnsiPos(const QString& sub, const QString& s) { return Pos(sub, s); }

QString StringReplace(const QString& s, const QString& oldPattern, const QString& newPattern, int flags)
{
    if (oldPattern.isEmpty()) return s;
    const bool ignoreCase = flags & rfIgnoreCase;
    const QString search = ignoreCase ? upperPerChar(s) : s;
    const QString pattern = ignoreCase ? upperPerChar(oldPattern) : oldPattern;
    QString result;
    int from = 0;
    // The search always continues in the source after the replaced part, never in the new text.
    while (true) {
        const int at = search.indexOf(pattern, from, Qt::CaseSensitive);
        if (at < 0) break;
        result += QStringView(s).mid(from, at - from);
        result += newPattern;
        from = at + pattern.size();
        if (!(flags & rfReplaceAll)) break;
    }
    result += QStringView(s).mid(from);
    return result;
}

QString StringOfChar(QChar c, int count) { return count > 0 ? QString(count, c) : QString(); }

QString DupeString(const QString& s, int count) { return count > 0 ? s.repeated(count) : QString(); }

QString ReverseString(const QString& s)
{
    QString r(s);
    std::reverse(r.begin(), r.end());
    return r;
}

QString LeftStr(const QString& s, int count) { return Copy(s, 1, count); }

QString RightStr(const QString& s, int count)
{
    if (count <= 0) return QString();
    return count >= s.size() ? s : s.right(count);
}

QString MidStr(const QString& s, int start, int count) { return Copy(s, start, count); }

bool StartsStr(const QString& sub, const QString& s) { return s.startsWith(sub, Qt::CaseSensitive); }
bool EndsStr(const QString& sub, const QString& s) { return s.endsWith(sub, Qt::CaseSensitive); }

bool StartsText(const QString& sub, const QString& s)
{
    return sub.size() <= s.size() && AnsiSameText(s.left(sub.size()), sub);
}

bool EndsText(const QString& sub, const QString& s)
{
    return sub.size() <= s.size() && AnsiSameText(s.right(sub.size()), sub);
}

bool ContainsText(const QString& s, const QString& sub) { return Pos(upperPerChar(sub), upperPerChar(s)) > 0; }
bool ContainsStr(const QString& s, const QString& sub) { return Pos(sub, s) > 0; }

int IndexText(const QString& s, const QStringList& values)
{
    for (int i = 0; i < values.size(); ++i)
        if (AnsiSameText(s, values[i])) return i;
    return -1;
}

int IndexStr(const QString& s, const QStringList& values) { return values.indexOf(s); }

QString QuotedStr(const QString& s) { return AnsiQuotedStr(s, u'\''); }

QString AnsiQuotedStr(const QString& s, QChar quote)
{
    QString r;
    r.reserve(s.size() + 2);
    r += quote;
    for (QChar c : s) {
        r += c;
        if (c == quote) r += quote;
    }
    r += quote;
    return r;
}

QString ExtractQuotedStr(QString& s, QChar quote)
{
    if (s.isEmpty() || s[0] != quote) return QString();
    QString result;
    int i = 1;
    while (i < s.size()) {
        if (s[i] == quote) {
            ++i;
            if (i >= s.size() || s[i] != quote) break;   // closing quote; a doubled one is literal
        }
        result += s[i];
        ++i;
    }
    s.remove(0, i);
    return result;
}

QString AnsiDequotedStr(const QString& s, QChar quote)
{
    QString rest(s);
    const QString result = ExtractQuotedStr(rest, quote);
    // A text that is not quoted at both ends comes back as it is, unless a quoted part was
    // followed by more text.
    if ((result.isEmpty() || rest.isEmpty()) && !s.isEmpty() && (s.front() != quote || s.back() != quote))
        return s;
    return result;
}

QString AdjustLineBreaks(const QString& s)
{
    QString r;
    r.reserve(s.size() + s.size() / 16);
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'\r') {
            if (i + 1 < s.size() && s[i + 1] == u'\n') ++i;
            r += QStringLiteral("\r\n");
        } else if (c == u'\n') {
            r += QStringLiteral("\r\n");
        } else {
            r += c;
        }
    }
    return r;
}

// Breaks lines after a blank, a hyphen or a tab so that no line runs past maxCol where a break
// is possible. Text inside single or double quotes is never broken, line breaks already in the
// text are kept and start a new line, and the break character stays at the end of its line.
QString WrapText(const QString& s, int maxCol)
{
    const QString lineBreak = QStringLiteral("\r\n");
    QString result;
    int lineStart = 0;   // index of the current line's first character
    int breakAt = -1;    // index of the last break character on the current line
    QChar quote;
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') ++i;
            result += QStringView(s).mid(lineStart, i + 1 - lineStart);
            lineStart = i + 1;
            breakAt = -1;
            quote = QChar();
            continue;
        }
        if (quote.isNull()) {
            if (c == u' ' || c == u'-' || c == u'\t')
                breakAt = i;
            else if (c == u'\'' || c == u'"')
                quote = c;
        } else if (c == quote) {
            quote = QChar();
        }
        if (quote.isNull() && i + 1 - lineStart > maxCol && breakAt >= lineStart) {
            result += QStringView(s).mid(lineStart, breakAt + 1 - lineStart);
            result += lineBreak;
            lineStart = breakAt + 1;
            breakAt = -1;
        }
    }
    result += QStringView(s).mid(lineStart);
    return result;
}

bool IsDelimiter(const QString& delimiters, const QString& s, int index)
{
    return index >= 1 && index <= s.size() && delimiters.contains(s[index - 1]);
}

int LastDelimiter(const QString& delimiters, const QString& s)
{
    for (int i = s.size(); i >= 1; --i)
        if (delimiters.contains(s[i - 1])) return i;
    return 0;
}

namespace {
const QString kSeparators = QStringLiteral("/\\");
const QString kExtSeparators = QStringLiteral("./\\");
}  // namespace

QString ExtractFileName(const QString& path) { return Copy(path, LastDelimiter(kSeparators, path) + 1); }

QString ExtractFilePath(const QString& path) { return Copy(path, 1, LastDelimiter(kSeparators, path)); }

QString ExtractFileDir(const QString& path)
{
    int i = LastDelimiter(kSeparators, path);
    // Keep a root separator and a doubled separator ("//server") whole.
    if (i > 1 && !IsDelimiter(kSeparators, path, i - 1)) --i;
    return Copy(path, 1, i);
}

QString ExtractFileExt(const QString& path)
{
    const int i = LastDelimiter(kExtSeparators, path);
    return (i > 0 && path[i - 1] == u'.') ? Copy(path, i) : QString();
}

QString ChangeFileExt(const QString& path, const QString& ext)
{
    const int i = LastDelimiter(kExtSeparators, path);
    const int keep = (i > 0 && path[i - 1] == u'.') ? i - 1 : path.size();
    return path.left(keep) + ext;
}

QString IncludeTrailingPathDelimiter(const QString& path)
{
    if (!path.isEmpty() && isSeparator(path.back())) return path;
    return path + u'/';
}

QString ExcludeTrailingPathDelimiter(const QString& path)
{
    if (!path.isEmpty() && isSeparator(path.back())) return path.left(path.size() - 1);
    return path;
}
