// Text helpers of TGeneralFunctions: fields of delimited text, padding, replacing and removing
// characters, the character-class checks and the numeric search of a client dataset.
#include "uGeneralFunctions.h"

#include "RtlFormat.h"
#include "RtlStrings.h"
#include "cds/ClientDataSet.h"

namespace {

const QString kWordChars = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789_ABCDEFGHIJKLMNOPQRSTUVWXYZ");
const QString kLowerWordChars = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789_");
const QString kLowerLetters = QStringLiteral("abcdefghijklmnopqrstuvwxyz_");
const QString kDigits = QStringLiteral("0123456789");
const QString kMailChars = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789-_.");

// A field's value read as a number: null is 0, dates and times are day numbers, text converts with
// the process's format settings (EConvertError when it is not a number). Decimal fields keep
// their digits as text with a point.
double fieldAsNumber(const CdsField& f) {
    const QVariant v = f.Value();
    if (v.isNull()) return 0;
    switch (v.typeId()) {
    case QMetaType::QString:
        if (f.DataType() == ftBCD || f.DataType() == ftFMTBcd) return v.toString().toDouble();
        return StrToFloat(v.toString());
    case QMetaType::QDate: return QDateToDateTime(v.toDate());
    case QMetaType::QDateTime: return QDateTimeToDateTime(v.toDateTime());
    case QMetaType::QTime: return v.toTime().msecsSinceStartOfDay() / MSecsPerDay;
    default: return v.toDouble();
    }
}

bool allIn(const QString& s, const QString& set) {
    for (QChar c : s)
        if (!set.contains(c)) return false;
    return true;
}

bool anyIn(const QString& s, const QString& set) {
    for (QChar c : s)
        if (set.contains(c)) return true;
    return false;
}

QString removeAll(const QString& s, QChar ch) {
    QString r = s;
    r.remove(ch);
    return r;
}

// One item of a mask set "[...]" at position i (just behind the "["); advances i past the "]".
// Returns false when the set is not closed.
bool matchSet(const QString& mask, qsizetype& i, QChar c, bool& matched) {
    bool negate = false;
    if (i < mask.size() && mask[i] == u'!') {
        negate = true;
        ++i;
    }
    bool hit = false;
    while (i < mask.size() && mask[i] != u']') {
        const QChar lo = mask[i].toLower();
        if (i + 2 < mask.size() && mask[i + 1] == u'-' && mask[i + 2] != u']') {
            const QChar hi = mask[i + 2].toLower();
            if (c >= lo && c <= hi) hit = true;
            i += 3;
        } else {
            if (c == lo) hit = true;
            ++i;
        }
    }
    if (i >= mask.size()) return false;
    ++i;  // the "]"
    matched = hit != negate;
    return true;
}

// True when every set "[...]" of the mask is closed.
bool setsClosed(const QString& mask) {
    for (qsizetype i = 0; i < mask.size();) {
        if (mask[i++] != u'[') continue;
        bool matched = false;
        if (!matchSet(mask, i, QChar(), matched)) return false;
    }
    return true;
}

// Mask matching over lower-cased texts; a set that is never closed makes the mask match nothing.
// Each item other than "*" takes one character, so only the last "*" met needs to be tried
// again: on a mismatch it takes one character more and the items behind it start over. That
// takes at most mask times value steps and no recursion, whatever the number of "*".
bool matchMask(const QString& mask, const QString& value) {
    if (!setsClosed(mask)) return false;
    qsizetype mi = 0, vi = 0;
    qsizetype starMi = -1, starVi = 0;   // behind the last "*" met, and where its run ends
    while (vi < value.size()) {
        if (mi < mask.size() && mask[mi] == u'*') {
            while (mi < mask.size() && mask[mi] == u'*') ++mi;
            if (mi == mask.size()) return true;
            starMi = mi;
            starVi = vi;
            continue;
        }
        qsizetype next = mi;
        bool matched = false;
        if (mi < mask.size()) {
            if (mask[mi] == u'[') {
                ++next;
                matchSet(mask, next, value[vi], matched);
            } else {
                matched = mask[mi] == u'?' || mask[mi] == value[vi];
                ++next;
            }
        }
        if (matched) {
            mi = next;
            ++vi;
        } else if (starMi >= 0) {
            mi = starMi;
            vi = ++starVi;
        } else {
            return false;
        }
    }
    while (mi < mask.size() && mask[mi] == u'*') ++mi;
    return mi == mask.size();
}

}  // namespace

// ---- fields and positions ----

QString TGeneralFunctions::GetNthString(const QString& SrcString, int StrPos) {
    return GetNthString(SrcString, StrPos, QChar(u','));
}

QString TGeneralFunctions::GetNthString(const QString& SrcString, int StrPos, QChar Separator) {
    if (StrPos < 1 || SrcString.isEmpty()) return QString();
    int field = 1;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= SrcString.size(); ++i) {
        if (i == SrcString.size() || SrcString[i] == Separator) {
            if (field == StrPos) return SrcString.mid(start, i - start);
            ++field;
            start = i + 1;
        }
    }
    return QString();
}

QString TGeneralFunctions::GetNthString(const QString& SrcString, int StrPos, const QString& Separator) {
    if (Separator.size() == 1) return GetNthString(SrcString, StrPos, Separator[0]);
    if (Separator.isEmpty()) return QString();
    QString result;
    int field = 1;
    int i = 1;
    const int len = Length(SrcString);
    const int sepLen = Length(Separator);
    while (i <= len) {
        if (Copy(SrcString, i, sepLen) == Separator) {
            ++field;
            i += sepLen;
            continue;
        }
        if (field == StrPos) result += SrcString[i - 1];
        ++i;
    }
    return result;
}

std::unique_ptr<TStringList> TGeneralFunctions::SplitString(const QString& S, const QString& Delimiter) {
    auto list = std::make_unique<TStringList>();
    QString current;
    for (QChar c : S) {
        if (Delimiter.size() == 1 && c == Delimiter[0]) {
            list->Add(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty()) list->Add(current);
    return list;
}

QString TGeneralFunctions::GetQuotedStr(const QString& DelimitedStr, const QString& Delimiter) {
    const QString sep = Delimiter.isEmpty() ? QStringLiteral(",") : Delimiter;
    QStringList quoted;
    for (int i = 1;; ++i) {
        const QString field = GetNthString(DelimitedStr, i, sep);
        if (field.isEmpty()) break;
        quoted << QuotedStr(field);
    }
    return quoted.join(u',');
}

QString TGeneralFunctions::GetValueFromStringList(const QString& InputStr, const QString& ValSide) {
    const int p = Pos(QStringLiteral("="), InputStr);
    if (ValSide == QLatin1String("r")) return p == 0 ? Trim(InputStr) : Trim(Copy(InputStr, p + 1));
    if (ValSide == QLatin1String("l")) return p == 0 ? QString() : Trim(Copy(InputStr, 1, p - 1));
    return QString();
}

int TGeneralFunctions::CountNumberOfComma(const QString& FieldValue) {
    return GetSeperatorCount(FieldValue, QChar(u','));
}

int TGeneralFunctions::GetSeperatorCount(const QString& SrcStr, QChar Seperator) {
    return int(SrcStr.count(Seperator));
}

int TGeneralFunctions::PosOfLastSeperator(const QString& Str, const QString& Seperator) {
    if (Seperator.size() != 1) return 0;
    return int(Str.lastIndexOf(Seperator[0])) + 1;
}

int TGeneralFunctions::SubStringOccurences(const QString& subString, const QString& sourceString,
                                           bool caseSensitive) {
    if (subString.isEmpty()) return 0;
    const QString sub = caseSensitive ? subString : AnsiLowerCase(subString);
    const QString src = caseSensitive ? sourceString : AnsiLowerCase(sourceString);
    int count = 0;
    int p = PosEx(sub, src, 1);
    while (p > 0) {
        ++count;
        p = PosEx(sub, src, p + Length(sub));
    }
    return count;
}

QString TGeneralFunctions::ReadFileName(const QString& FileWithPath, QString& pFilePath) {
    if (!FileWithPath.contains(u'\\') && !FileWithPath.contains(u'/')) return FileWithPath;
    // The last character is never the split point: "c:\dir\" names the folder "dir\".
    for (int i = Length(FileWithPath) - 1; i >= 1; --i) {
        const QChar c = FileWithPath[i - 1];
        if (c == u'\\' || c == u'/') {
            pFilePath = Copy(FileWithPath, 1, i);
            return Copy(FileWithPath, i + 1);
        }
    }
    return QString();
}

// ---- padding and repetition ----

QString TGeneralFunctions::Pad(const QString& S, int MaxLength, QChar c) {
    return S.size() >= MaxLength ? S : S + QString(MaxLength - S.size(), c);
}

QString TGeneralFunctions::RightPad(const QString& S, int MaxLength, QChar c) {
    return Pad(S, MaxLength, c);
}

QString TGeneralFunctions::LeftPad(const QString& S, int MaxLength, QChar c) {
    return S.size() >= MaxLength ? S : QString(MaxLength - S.size(), c) + S;
}

QString TGeneralFunctions::AddString(const QString& str, int RepeatTime) {
    return RepeatTime <= 0 ? QString() : str.repeated(RepeatTime);
}

QString TGeneralFunctions::RepeatString(const QString& s, int n) {
    return AddString(s, n);
}

// ---- replacing and removing ----

QString TGeneralFunctions::FindAndReplace(const QString& S, const QString& FindWhat, const QString& ReplaceWith) {
    if (FindWhat.isEmpty()) return S;
    // One pass from left to right: text already inserted is not searched again.
    QString result = S;
    return result.replace(FindWhat, ReplaceWith, Qt::CaseSensitive);
}

QString TGeneralFunctions::RemoveSpecificChar(QChar ch, const QString& S) {
    return removeAll(S, ch);
}

QString TGeneralFunctions::RemoveAmpherSand(const QString& PString) {
    return removeAll(PString, u'&');
}

QString TGeneralFunctions::RemoveSlash(const QString& PString) {
    return removeAll(PString, u'/');
}

QString TGeneralFunctions::RemoveSpace(const QString& PString) {
    return removeAll(PString, u' ');
}

QString TGeneralFunctions::RemoveExtraSpaces(const QString& PString) {
    const QString trimmed = Trim(PString);
    QString result;
    result.reserve(trimmed.size());
    for (QChar c : trimmed) {
        if (c == u' ' && result.endsWith(u' ')) continue;
        result += c;
    }
    return result;
}

QString TGeneralFunctions::TrimToSingleSpace(const QString& s) {
    return RemoveExtraSpaces(s);
}

QString TGeneralFunctions::ReplaceSpecialChars(const QString& sVal) {
    // Each character is tested on its own with the trimming check, so control characters
    // (which trim away to nothing) are kept as well.
    QString result;
    for (QChar c : sVal)
        if (c != u' ' && IsAlphaNumeric(QString(c))) result += c;
    return result;
}

QString TGeneralFunctions::ReplaceInvalidFileNameChars(const QString& FileName) {
    static const std::pair<QChar, QLatin1String> tokens[] = {
        {u'/', QLatin1String("~fsl~")}, {u'\\', QLatin1String("~bsl~")}, {u':', QLatin1String("~cln~")},
        {u'*', QLatin1String("~ast~")}, {u'?', QLatin1String("~que~")}, {u'"', QLatin1String("~dq~")},
        {u'<', QLatin1String("~lt~")},  {u'>', QLatin1String("~gt~")},  {u'|', QLatin1String("~pipe~")},
    };
    QString result = FileName;
    for (const auto& [ch, token] : tokens) result.replace(ch, token);
    return result;
}

QString TGeneralFunctions::FormatXmlString(const QString& str) {
    QString result = str;
    result.replace(u'&', QLatin1String("&amp;"));
    result.replace(u'\'', QLatin1String("&apos;"));
    result.replace(u'"', QLatin1String("&quot;"));
    return result;
}

QString TGeneralFunctions::DoubleQuotedStr(const QString& S) {
    return AnsiQuotedStr(S, u'"');
}

// ---- checks ----

bool TGeneralFunctions::IsAlphaNumeric(const QString& s) {
    return allIn(Trim(s), kWordChars);
}

bool TGeneralFunctions::IsAlphaNumeric(const QString& s, const QString& schar) {
    return allIn(Trim(LowerCase(s)), schar);
}

bool TGeneralFunctions::AlphaNumericCheck(const QString& s) {
    const QString t = Trim(LowerCase(s));
    return allIn(t, kLowerWordChars) && anyIn(t, kLowerLetters) && anyIn(t, kDigits);
}

bool TGeneralFunctions::IsValidEmailid(const QString& Mailid) {
    const int at = Pos(QStringLiteral("@"), Mailid);
    if (at == 0 || Pos(QStringLiteral(".."), Mailid) > 0) return false;
    const QString local = Copy(Mailid, 1, at - 1);
    const QString domain = Copy(Mailid, at + 1);
    const int len = Length(domain);
    if (len <= 3 || !domain.contains(u'.')) return false;
    if (domain[0] == u'.' || domain[len - 1] == u'.' || domain[len - 2] == u'.') return false;
    return IsAlphaNumeric(local, kMailChars) && IsAlphaNumeric(domain, kMailChars);
}

bool TGeneralFunctions::CheckMatch(const QString& matchstring, const QString& value) {
    return matchMask(matchstring.toLower(), value.toLower());
}

int TGeneralFunctions::ConvertCRCNo(int Total) {
    // Fixed amounts, chosen by the first of 5, 4, 3 and 2 that divides Total (the last when none).
    static constexpr int kAmounts[] = {17, 13, 11, 7, 3};
    static constexpr int kDivisors[] = {5, 4, 3, 2};
    int amount = kAmounts[4];
    for (int i = 0; i < 4; ++i) {
        if (Total % kDivisors[i] == 0) {
            amount = kAmounts[i];
            break;
        }
    }
    const long long result = static_cast<long long>(Total) - amount;
    return result < 0 ? 0 : static_cast<int>(result);
}

bool TGeneralFunctions::QueryLocate(TClientDataSet& Q, const QString& FName, double FValue) {
    Q.First();
    const CdsField field = Q.FieldByName(FName);
    while (!Q.Eof()) {
        if (fieldAsNumber(field) == FValue) return true;
        Q.Next();
    }
    return false;
}
