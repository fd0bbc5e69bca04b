// Format settings (defaults, locale reading), integer and boolean text, and Format().
#include "RtlFormat.h"
#include "RtlExceptions.h"
#include <QLocale>
#include <algorithm>
#include <cmath>

// Turns integers, booleans and mixed argument lists into text, reads integers and booleans back,
// and holds the settings that steer this. This constructor fills in English month and day names; a
// locale reader starts from such an object and overwrites what the locale supplies. One global
// settings object is shared: the Format() overload without settings and FormatAtMost() read it at
// each call, while a scoped guard swaps it and puts it back. Parsing goes through one checked
// routine that reports failure by its result, and thin wrappers turn that into an exception or a
// default. Formatting runs a single-use scanner over the pattern.
TFormatSettings::TFormatSettings()
    : ShortMonthNames{QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"), QStringLiteral("Apr"),
                      QStringLiteral("May"), QStringLiteral("Jun"), QStringLiteral("Jul"), QStringLiteral("Aug"),
                      QStringLiteral("Sep"), QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")},
      LongMonthNames{QStringLiteral("January"), QStringLiteral("February"), QStringLiteral("March"),
                     QStringLiteral("April"), QStringLiteral("May"), QStringLiteral("June"),
                     QStringLiteral("July"), QStringLiteral("August"), QStringLiteral("September"),
                     QStringLiteral("October"), QStringLiteral("November"), QStringLiteral("December")},
      ShortDayNames{QStringLiteral("Sun"), QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"),
                    QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat")},
      LongDayNames{QStringLiteral("Sunday"), QStringLiteral("Monday"), QStringLiteral("Tuesday"),
                   QStringLiteral("Wednesday"), QStringLiteral("Thursday"), QStringLiteral("Friday"),
                   QStringLiteral("Saturday")} {}

// Process-wide and mutable: a change shows in the next call that reads it, not in text already
// made.
TFormatSettings FormatSettings;

// The initialiser list saves the old settings before the body overwrites them, so the order
// matters.
ScopedFormatSettings::ScopedFormatSettings(const TFormatSettings& fs) : saved_(FormatSettings) {
    FormatSettings = fs;
}

// Runs on exceptions as well, and nested guards unwind innermost first. Changes made directly to
// FormatSettings during the scope are discarded too.
ScopedFormatSettings::~ScopedFormatSettings() {
    FormatSettings = saved_;
}

// ---- locale ----

namespace {

// Rewrites a Qt date/time pattern in this layer's letters. With a `separator`, the first
// separator found between fields is returned through it and written as `marker` ("/" or ":").
QString convertLocalePattern(const QString& qt, QChar marker = QChar(), QChar* separator = nullptr) {
    QString out;
    bool separatorKnown = false;
    bool seenField = false;
    // The loop header has no increment: each path must advance i itself, by a whole run, a quoted
    // section or a dropped mark.
    for (qsizetype i = 0; i < qt.size();) {
        const QChar c = qt[i];
        qsizetype run = 1;
        while (i + run < qt.size() && qt[i + run] == c)
            ++run;
        // Dropped before the separator test below; otherwise such a mark could be captured as the
        // date separator.
        if (c.category() == QChar::Other_Format) {  // direction marks carry no text
            i += run;
            continue;
        }
        // Quoted text changes from single to double quotes, so 'de' becomes "de". An empty pair
        // writes nothing. Without a closing quote the rest of the pattern is taken as text, and
        // stop + 1 then ends the loop.
        if (c == u'\'') {
            const qsizetype end = qt.indexOf(u'\'', i + 1);
            const qsizetype stop = end < 0 ? qt.size() : end;
            if (stop > i + 1)
                out += u'"' + qt.mid(i + 1, stop - i - 1) + u'"';
            i = stop + 1;
            continue;
        }
        const qsizetype two = std::min<qsizetype>(run, 2);
        switch (c.unicode()) {
        case 'd': out += QString(std::min<qsizetype>(run, 4), u'd'); break;
        // Here "m" means month, so Qt's minutes must move to "n": "HH:mm" comes out as "hh:nn",
        // with the marker in between.
        case 'M': out += QString(std::min<qsizetype>(run, 4), u'm'); break;
        case 'y': out += run <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy"); break;
        // Both hour letters merge into "h"; the 12-hour clock is signalled only by an "ampm"
        // elsewhere in the pattern.
        case 'h': case 'H': out += QString(two, u'h'); break;
        case 'm': out += QString(two, u'n'); break;
        case 's': out += QString(two, u's'); break;
        case 'z': out += run >= 3 ? QStringLiteral("zzz") : QStringLiteral("z"); break;
        case 'A': case 'a':
            out += QStringLiteral("ampm");
            // In "AP" the run of "A" is one long, so it is extended by one to swallow the "P",
            // which would otherwise be written as quoted text.
            if (i + 1 < qt.size() && (qt[i + 1] == u'P' || qt[i + 1] == u'p'))
                ++run;
            break;
        // The time zone has no counterpart here and is left out, along with the spaces already
        // written before it: "HH:mm:ss t" ends at the seconds.
        case 't':
            while (out.endsWith(u' '))
                out.chop(1);
            break;
        default:
            // Letters without a meaning above are quoted so that they stay text and are not read
            // as a format code later.
            if (c.isLetter()) {
                out += u'"' + QString(run, c) + u'"';
            } else if (separator && seenField && !c.isSpace() && (!separatorKnown || c == *separator)) {
                if (!separatorKnown)
                    *separator = c;
                separatorKnown = true;
                out += QString(run, marker);
            } else if (c == u'"' || c == u'/' || c == u':') {
                out += u'\'' + QString(run, c) + u'\'';
            } else {
                out += QString(run, c);
            }
            break;
        }
        // Set after the switch, so a field counts only for the characters that follow it.
        if (QStringLiteral("dMyhHms").contains(c))
            seenField = true;
        i += run;
    }
    return out.trimmed();
}

// The settings hold one QChar, so an empty or longer locale string leaves the default in place.
QChar firstChar(const QString& s, QChar fallback) {
    return s.size() == 1 ? s[0] : fallback;
}

}  // namespace

TFormatSettings FormatSettingsFromLocale(const QLocale& locale) {
    TFormatSettings fs;
    // The C locale keeps the built-in defaults untouched.
    if (locale.language() == QLocale::C)
        return fs;
    fs.DecimalSeparator = firstChar(locale.decimalPoint(), fs.DecimalSeparator);
    fs.ThousandSeparator = firstChar(locale.groupSeparator(), fs.ThousandSeparator);
    // If the pattern has no separator, DateSeparator keeps its default, because the function
    // writes through the pointer only on a find.
    fs.ShortDateFormat = convertLocalePattern(locale.dateFormat(QLocale::ShortFormat), u'/', &fs.DateSeparator);
    fs.LongDateFormat = convertLocalePattern(locale.dateFormat(QLocale::LongFormat));
    fs.ShortTimeFormat = convertLocalePattern(locale.timeFormat(QLocale::ShortFormat), u':', &fs.TimeSeparator);
    // The long pattern gets a copy to write to, so that TimeSeparator stays the one found in the
    // short pattern.
    QChar longTimeSeparator = fs.TimeSeparator;
    fs.LongTimeFormat = convertLocalePattern(locale.timeFormat(QLocale::LongFormat), u':', &longTimeSeparator);
    // An empty locale text leaves the default, here and for the PM and currency strings.
    if (!locale.amText().isEmpty())
        fs.TimeAMString = locale.amText();
    if (!locale.pmText().isEmpty())
        fs.TimePMString = locale.pmText();
    if (!locale.currencySymbol().isEmpty())
        fs.CurrencyString = locale.currencySymbol();
    for (int m = 1; m <= 12; ++m) {
        fs.ShortMonthNames[m - 1] = locale.monthName(m, QLocale::ShortFormat);
        fs.LongMonthNames[m - 1] = locale.monthName(m, QLocale::LongFormat);
    }
    // Index 0 is Sunday, as in the default name arrays.
    for (int d = 0; d < 7; ++d) {
        const int qtDay = d == 0 ? 7 : d;  // Qt counts Monday = 1 ... Sunday = 7
        fs.ShortDayNames[d] = locale.dayName(qtDay, QLocale::ShortFormat);
        fs.LongDayNames[d] = locale.dayName(qtDay, QLocale::LongFormat);
    }
    return fs;
}

// Replaces the whole global object. Inside a ScopedFormatSettings scope the effect would be lost
// when the guard restores its copy.
void InitFormatSettingsFromLocale() {
    FormatSettings = FormatSettingsFromLocale(QLocale::system());
}

// ---- integers ----

namespace {

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

// Decimal, or hexadecimal after "$" or "0x"; hexadecimal may use all `bits` bits (so
// "$FFFFFFFF" is -1 as a 32-bit value).
bool parseInteger(const QString& s, int64_t& out, int bits) {
    // Only outer spaces and tabs are skipped. A blank between sign and digits, or among digits,
    // fails in the digit loop.
    qsizetype i = 0, n = s.size();
    while (i < n && isBlank(s[i]))
        ++i;
    while (n > i && isBlank(s[n - 1]))
        --n;
    bool negative = false;
    // The sign comes before the prefix, so "-$10" reads as -16.
    if (i < n && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    bool hex = false;
    if (i < n && s[i] == u'$') {
        hex = true;
        ++i;
    } else if (i + 1 < n && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    // Rejects empty text as well as a lone sign or prefix such as "-", "$" or "0x".
    if (i >= n)
        return false;
    // For 32 bits the decimal limit is 2147483647, or 2147483648 after a minus, so that the lowest
    // value can be read. The 64-bit hexadecimal case is separate because shifting a 64-bit value
    // by 64 is undefined.
    const uint64_t limit = hex ? (bits == 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1)
                               : (uint64_t(1) << (bits - 1)) - (negative ? 0 : 1);
    const unsigned base = hex ? 16 : 10;
    uint64_t value = 0;
    for (; i < n; ++i) {
        const char16_t c = s[i].unicode();
        const int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                          : c >= u'A' && c <= u'F' ? c - u'A' + 10
                          : c >= u'a' && c <= u'f' ? c - u'a' + 10
                                                   : -1;
        if (digit < 0 || unsigned(digit) >= base)
            return false;
        // Tests before multiplying, so value cannot wrap. With limit 2147483647 and value
        // 214748364, a next digit 7 gives (limit - 7) / 10 = 214748364 and passes; 8 gives
        // 214748363 and fails.
        if (value > (limit - unsigned(digit)) / base)
            return false;
        value = value * base + unsigned(digit);
    }
    int64_t signedValue;
    // Goes through int32_t to carry the sign bit into the upper half; otherwise "$FFFFFFFF" would
    // be 4294967295.
    if (hex && bits == 32)
        signedValue = int32_t(uint32_t(value));
    else
        signedValue = int64_t(value);
    // Negates in unsigned arithmetic, since negating the lowest int64_t directly would overflow.
    // out is written only here, so a failed parse leaves it alone.
    out = negative ? int64_t(0 - uint64_t(signedValue)) : signedValue;
    return true;
}

}  // namespace

QString IntToStr(int64_t v) {
    return QString::number(v);
}

// digits is a minimum: 255 with 4 gives "00FF", and longer values are not cut. A negative int
// passed here is sign-extended to 64 bits, so -1 yields sixteen "F"s.
QString IntToHex(uint64_t v, int digits) {
    const QString h = QString::number(v, 16).toUpper();
    return h.size() >= digits ? h : QString(digits - h.size(), u'0') + h;
}

// Leaves out unchanged on failure, because the result passes through a local first.
bool TryStrToInt(const QString& s, int& out) {
    int64_t v;
    if (!parseInteger(s, v, 32))
        return false;
    out = int(v);
    return true;
}

bool TryStrToInt64(const QString& s, int64_t& out) {
    return parseInteger(s, out, 64);
}

int StrToInt(const QString& s) {
    int v;
    if (!TryStrToInt(s, v))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(s));
    return v;
}

int64_t StrToInt64(const QString& s) {
    int64_t v;
    if (!TryStrToInt64(s, v))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(s));
    return v;
}

// The default covers out-of-range numbers as well as malformed text. v has no value until parsing
// succeeds, so it must not be read before the test.
int StrToIntDef(const QString& s, int def) {
    int v;
    return TryStrToInt(s, v) ? v : def;
}

int64_t StrToInt64Def(const QString& s, int64_t def) {
    int64_t v;
    return TryStrToInt64(s, v) ? v : def;
}

// ---- booleans ----

QString BoolToStr(bool b, bool useBoolStrs) {
    if (useBoolStrs)
        return b ? QStringLiteral("True") : QStringLiteral("False");
    // Both forms read back through StrToBool(): "-1" is a number other than zero, hence true.
    return b ? QStringLiteral("-1") : QStringLiteral("0");
}

namespace {

bool tryStrToBool(const QString& s, bool& out) {
    double v;
    // Numbers are tried first and any non-zero one is true. The words below must match in full,
    // ignoring case but with no trimming.
    if (TryStrToFloat(s, v)) {
        out = v != 0;
        return true;
    }
    if (s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
        out = true;
        return true;
    }
    if (s.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
        out = false;
        return true;
    }
    return false;
}

}  // namespace

bool StrToBool(const QString& s) {
    bool b;
    if (!tryStrToBool(s, b))
        throw EConvertError(QStringLiteral("'%1' is not a valid boolean value").arg(s));
    return b;
}

bool StrToBoolDef(const QString& s, bool def) {
    bool b;
    return tryStrToBool(s, b) ? b : def;
}

// ---- Format ----

namespace {

// Booleans, strings and floating-point values are not in the list, so %d, %u, %x and a "*" refuse
// them instead of converting them.
bool isIntegral(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::SChar: case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isNumeric(const QVariant& v) {
    return isIntegral(v) || v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

// The bit pattern an integer argument has for %x and %u: 32 bits unless it needs 64.
uint64_t unsignedBits(const QVariant& v) {
    // Read unsigned, since values above the int64_t maximum do not fit the signed path.
    if (v.typeId() == QMetaType::ULongLong || v.typeId() == QMetaType::ULong)
        return v.toULongLong();
    const int64_t x = v.toLongLong();
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Long)
        return uint64_t(x);
    // An int of -1 becomes FFFFFFFF, while a LongLong of -1 took the branch above and keeps all 64
    // bits. An unsigned 4294967295 survives the two casts unchanged.
    return uint32_t(int32_t(x));
}

// Use one object per call: run() resets i_ but not argIndex_. It keeps references to the pattern,
// arguments and settings, so these must outlive it. The methods share i_ as a cursor, each leaving
// it on the first character it did not use.
class Formatter {
public:
    Formatter(const QString& format, const QVariantList& args, const TFormatSettings& fs, qsizetype maxLength = -1)
        : f_(format), args_(args), fs_(fs), maxLength_(maxLength) {}

    QString run() {
        QString out;
        for (i_ = 0; i_ < f_.size(); ++i_) {
            if (f_[i_] != u'%') {
                out += f_[i_];
                continue;
            }
            // A "%" at the very end still goes to spec(), which throws because no type letter
            // follows.
            ++i_;
            if (i_ < f_.size() && f_[i_] == u'%') {
                out += u'%';
                continue;
            }
            // spec() stops on the type letter, and the loop's increment then steps over it.
            out += spec();
            // One argument may be written any number of times ("%0:s%0:s..."): the text is
            // checked as it grows, not once it is whole.
            if (maxLength_ >= 0 && out.size() > maxLength_)
                throw EConvertError(QStringLiteral("Format: the text would be longer than %1 characters").arg(maxLength_));
        }
        return out;
    }

private:
    // Being noreturn, it can end convert()'s default case without a return value.
    [[noreturn]] void invalid() const {
        throw EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(f_));
    }

    // Moves one shared position, so "%1:s %s" takes argument 1 and then 2.
    const QVariant& nextArg() {
        if (argIndex_ >= args_.size())
            throw EConvertError(QStringLiteral("No argument for format '%1'").arg(f_));
        return args_[argIndex_++];
    }

    // A number or "*" (taken from the arguments); -1 when there is none.
    int number() {
        if (i_ < f_.size() && f_[i_] == u'*') {
            ++i_;
            const QVariant& a = nextArg();
            if (!isIntegral(a))
                invalid();
            // Bounded as a written width is: "%*d" with 2,000,000,000 must not pad that far.
            return int(std::clamp<qlonglong>(a.toLongLong(), -100000, 100000));
        }
        int n = -1;
        while (i_ < f_.size() && f_[i_] >= u'0' && f_[i_] <= u'9') {
            // The cap is applied at each digit, so n * 10 stays far inside int however long the
            // digit string is.
            n = std::min((n < 0 ? 0 : n * 10) + (f_[i_].unicode() - '0'), 100000);
            ++i_;
        }
        return n;
    }

    QString spec() {
        // This first number may be a width or an argument index; only a following ":" tells. In
        // "%0:-8.3f" it is index 0, then come left alignment, width 8 and precision 3. A negative
        // "*" width counts as no width.
        int width = number();
        if (i_ < f_.size() && f_[i_] == u':') {  // "%1:s" picks the argument
            if (width < 0)
                invalid();
            // Zero-based, and later items continue from here. An index past the end is caught by
            // nextArg().
            argIndex_ = width;
            ++i_;
            width = -1;
        }
        bool left = false;
        if (width < 0 && i_ < f_.size() && f_[i_] == u'-') {
            left = true;
            ++i_;
        }
        if (width < 0)
            width = number();
        int precision = -1;
        if (i_ < f_.size() && f_[i_] == u'.') {
            ++i_;
            // A dot without digits, or a negative "*", means 0; -1 remains only when there is no
            // dot, which lets convert() choose its default.
            precision = std::max(0, number());
        }
        if (i_ >= f_.size())
            invalid();
        // The value is fetched last, after any "*" arguments: "%*.*f" takes width, precision,
        // value in that order. Upper-case type letters work too.
        const QString text = convert(f_[i_].toLower().unicode(), precision);
        // Width only pads; text that is longer stays whole.
        if (width <= text.size())
            return text;
        const QString pad(width - text.size(), u' ');
        return left ? text + pad : pad + text;
    }

    QString convert(char16_t type, int precision) {
        const QVariant& a = nextArg();
        switch (type) {
        case 'd': case 'u': case 'x': {
            if (!isIntegral(a))
                invalid();
            QString digits;
            bool minus = false;
            if (type == 'x') {
                digits = QString::number(unsignedBits(a), 16).toUpper();
            } else if (type == 'u') {
                // Unsigned 64-bit types skip the signed path below, which would turn large values
                // negative.
                digits = QString::number(unsignedBits(a));
            } else if (a.typeId() == QMetaType::ULongLong || a.typeId() == QMetaType::ULong) {
                digits = QString::number(a.toULongLong());
            } else {
                const int64_t v = a.toLongLong();
                minus = v < 0;
                digits = QString::number(v);
                // The minus is set aside so that zeros go between it and the digits: "%.5d" with
                // -42 gives "-00042". Cutting it from the text also works for the lowest int64_t,
                // which has no positive counterpart.
                if (minus)
                    digits.remove(0, 1);
            }
            if (precision > digits.size())
                digits.prepend(QString(precision - digits.size(), u'0'));
            return minus ? u'-' + digits : digits;
        }
        case 'e': case 'f': case 'g': case 'n': case 'm': {
            if (!isNumeric(a))
                invalid();
            // Integers are accepted too, but beyond 2^53 they may lose low digits in the double.
            const double v = a.toDouble();
            switch (type) {
            // For "e" and "g" the written precision goes in as FloatToStrF's third argument, 15 by
            // default; for "f", "n" and "m" it is the fourth, with the third fixed at 18.
            case 'e':
                return FloatToStrF(v, TFloatFormat::ffExponent, precision < 0 ? 15 : precision, 3, fs_);
            case 'g':
                return FloatToStrF(v, TFloatFormat::ffGeneral, precision < 0 ? 15 : precision, 3, fs_);
            case 'f':
                return FloatToStrF(v, TFloatFormat::ffFixed, 18, precision < 0 ? 2 : precision, fs_);
            case 'n':
                return FloatToStrF(v, TFloatFormat::ffNumber, 18, precision < 0 ? 2 : precision, fs_);
            default:
                return FloatToStrF(v, TFloatFormat::ffCurrency, 18,
                                   precision < 0 ? fs_.CurrencyDecimals : precision, fs_);
            }
        }
        case 's': {
            // Numbers pass this test as well, so "%s" with 42 gives "42". Precision cuts the text:
            // "%.3s" of "abcdef" is "abc".
            if (!a.canConvert<QString>())
                invalid();
            const QString s = a.toString();
            return precision >= 0 ? s.left(precision) : s;
        }
        default:
            invalid();
        }
    }

    const QString& f_;
    const QVariantList& args_;
    const TFormatSettings& fs_;
    qsizetype maxLength_;
    qsizetype i_ = 0;
    qsizetype argIndex_ = 0;
};

}  // namespace

QString Format(const QString& format, const QVariantList& args) {
    return Format(format, args, FormatSettings);
}

// Uses only the settings passed in for its float output, so the global object does not affect the
// choice of fs.
QString Format(const QString& format, const QVariantList& args, const TFormatSettings& fs) {
    return Formatter(format, args, fs).run();
}

// Going over maxLength after a converted item throws EConvertError instead of cutting the text; a
// negative maxLength turns the check off.
QString FormatAtMost(const QString& format, const QVariantList& args, qsizetype maxLength) {
    return Formatter(format, args, FormatSettings, maxLength).run();
}
