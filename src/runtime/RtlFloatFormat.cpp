// Floating-point text: FloatToStr, FloatToStrF, FormatFloat pictures and the strict StrToFloat.
// Every rounding works on the shortest decimal text that reads back as the same double (what
// was typed or stored), half away from zero, so 12.345 to two places is 12.35.
#include "RtlFormat.h"
#include "RtlExceptions.h"
#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>
#include <charconv>
#include <cstring>
#include <cmath>
#include <string>
#include <vector>

namespace {

// value = 0.d1d2d3... * 10^exponent; digits carry no leading or trailing zeros and are empty
// for zero.
struct Decimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;

    bool isZero() const { return digits.empty(); }
    // The digit at decimal position pos (1 = first after the point, 0 = units, -1 = tens...).
    char digitAt(int pos) const {
        const int i = exponent + pos - 1;
        return i >= 0 && i < int(digits.size()) ? digits[size_t(i)] : '0';
    }
};

Decimal toDecimal(double v) {
    Decimal d;
    d.negative = std::signbit(v);
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    const std::string text(buf, res.ptr);
    const size_t e = text.find('e');
    for (size_t i = 0; i < e; ++i)
        if (text[i] != '.')
            d.digits += text[i];
    d.exponent = std::stoi(text.substr(e + 1)) + 1;
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    if (d.digits.empty())
        d.exponent = 0;
    return d;
}

// Keeps the first `keep` significant digits, rounding half away from zero.
void keepDigits(Decimal& d, int keep) {
    if (int(d.digits.size()) <= keep)
        return;
    if (keep < 0) {
        d.digits.clear();
    } else {
        const bool up = d.digits[size_t(keep)] >= '5';
        d.digits.resize(size_t(keep));
        if (up) {
            int i = keep - 1;
            while (i >= 0 && d.digits[size_t(i)] == '9')
                d.digits[size_t(i--)] = '0';
            if (i < 0) {
                d.digits.insert(d.digits.begin(), '1');
                ++d.exponent;
            } else {
                ++d.digits[size_t(i)];
            }
        }
    }
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    if (d.digits.empty())
        d.exponent = 0;
}

// Writes the decimal digits of n (> 0) without trailing zeros; returns their count and sets
// `total` to the count with them.
int wholeDigits(uint64_t n, char* digits, int& total) {
    char buf[24];
    const char* end = std::to_chars(buf, buf + sizeof buf, n).ptr;
    total = int(end - buf);
    int count = total;
    while (count > 1 && buf[count - 1] == '0')
        --count;
    std::memcpy(digits, buf, size_t(count));
    return count;
}

// The shortest digits that read back as |v| (finite, non-zero), without trailing zeros, into
// digits; |v| = 0.d1d2... * 10^exponent. Returns their count. The same digits as toDecimal,
// without building a string.
int shortestDigits(double v, char* digits, int& exponent) {
    // |v| = m * 2^-k with m odd. When m * 5^k is below 10^15 those are the exact digits of |v|;
    // with at most 15 of them no shorter text reads back as v, so they are the shortest. This
    // covers whole numbers and most amounts without the general conversion.
    static constexpr uint64_t kPow5[] = {1, 5, 25, 125, 625, 3125, 15625, 78125, 390625, 1953125,
                                         9765625, 48828125, 244140625, 1220703125, 6103515625,
                                         30517578125, 152587890625, 762939453125, 3814697265625,
                                         19073486328125, 95367431640625, 476837158203125};
    constexpr uint64_t kLimit = 1000000000000000;   // 10^15
    const double a = std::fabs(v);
    if (std::isnormal(a) && a < 1e15) {
        int e2 = 0;
        const double f = std::frexp(a, &e2);   // a = f * 2^e2, 0.5 <= f < 1
        uint64_t m = uint64_t(std::ldexp(f, 53));
        int e = e2 - 53;
        const int tz = std::countr_zero(m);
        m >>= tz;
        e += tz;
        if (e >= 0) {
            int total = 0;
            const int n = wholeDigits(m << e, digits, total);
            exponent = total;
            return n;
        }
        const int k = -e;
        if (k < int(std::size(kPow5)) && m < kLimit / kPow5[k]) {
            int total = 0;
            const int n = wholeDigits(m * kPow5[k], digits, total);
            exponent = total - k;
            return n;
        }
    }
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
    const char* ep = std::find(buf, res.ptr, 'e');
    int n = 0;
    for (const char* p = buf; p < ep; ++p)
        if (*p != '.')
            digits[n++] = *p;
    while (n > 1 && digits[n - 1] == '0')
        --n;
    std::from_chars(ep + 1 + (ep[1] == '+'), res.ptr, exponent);
    ++exponent;
    return n;
}

// keepDigits on a digit buffer: the first `keep` (> 0) digits, half away from zero; returns the
// new count without trailing zeros.
int keepDigits(char* digits, int n, int keep, int& exponent) {
    if (n <= keep)
        return n;
    const bool up = digits[keep] >= '5';
    n = keep;
    if (up) {
        int i = n - 1;
        while (i >= 0 && digits[i] == '9')
            digits[i--] = '0';
        if (i < 0) {
            digits[0] = '1';
            n = 1;
            ++exponent;
        } else {
            ++digits[i];
        }
    }
    while (n > 1 && digits[n - 1] == '0')
        --n;
    return n;
}

// Rounds to `precision` significant digits and to `decimals` places after the point, both
// measured on the unrounded value so that no digit is rounded twice.
Decimal rounded(double v, int precision, int decimals = 1000) {
    Decimal d = toDecimal(v);
    if (!d.isZero())
        keepDigits(d, std::min(precision, d.exponent + std::min(decimals, 1000)));
    return d;
}

QString nonFinite(double v) {
    if (std::isnan(v))
        return QStringLiteral("NAN");
    return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

QString exponentText(QChar letter, int exponent, int minDigits, bool alwaysSign) {
    QString r(letter);
    if (exponent < 0)
        r += u'-';
    else if (alwaysSign)
        r += u'+';
    const QString n = QString::number(std::abs(exponent));
    r += QString(std::max(0, minDigits - int(n.size())), u'0') + n;
    return r;
}

// Integer digits of a rounded value ("" for values below one).
QString integerDigits(const Decimal& d) {
    QString r;
    for (int pos = 1 - d.exponent; pos <= 0; ++pos)
        r += QLatin1Char(d.digitAt(pos));
    return r;
}

QString grouped(const QString& digits, QChar separator) {
    QString r;
    for (int i = 0; i < digits.size(); ++i) {
        r += digits[i];
        const int left = int(digits.size()) - 1 - i;
        if (left > 0 && left % 3 == 0)
            r += separator;
    }
    return r;
}

QString formatGeneral(const Decimal& d, int precision, int expDigits, QChar ds) {
    if (d.isZero())
        return QStringLiteral("0");
    QString r = d.negative ? QStringLiteral("-") : QString();
    const QString digits = QString::fromLatin1(d.digits.data(), qsizetype(d.digits.size()));
    // Fixed notation while the value has at most `precision` integer digits and is at least
    // 0.0001 (decimal exponent -4 .. precision-1); 0.00001 already prints as "1E-5".
    if (d.exponent > precision || d.exponent < -3) {
        r += digits[0];
        if (digits.size() > 1)
            r += ds + digits.mid(1);
        return r + exponentText(u'E', d.exponent - 1, expDigits, false);
    }
    if (d.exponent <= 0)
        return r + u'0' + ds + QString(-d.exponent, u'0') + digits;
    r += integerDigits(d);
    if (digits.size() > d.exponent)
        r += ds + digits.mid(d.exponent);
    return r;
}

QString formatExponent(const Decimal& d, int precision, int expDigits, QChar ds) {
    QString r = d.negative && !d.isZero() ? QStringLiteral("-") : QString();
    QString digits = QString::fromLatin1(d.digits.data(), qsizetype(d.digits.size()));
    digits += QString(std::max(0, precision - int(digits.size())), u'0');
    r += digits[0];
    if (precision > 1)
        r += ds + digits.mid(1);
    return r + exponentText(u'E', d.isZero() ? 0 : d.exponent - 1, expDigits, true);
}

QString formatFixed(const Decimal& d, int decimals, const QChar* thousands, QChar ds) {
    QString intPart = integerDigits(d);
    if (intPart.isEmpty())
        intPart = QStringLiteral("0");
    if (thousands)
        intPart = grouped(intPart, *thousands);
    QString r = intPart;
    if (decimals > 0) {
        r += ds;
        for (int pos = 1; pos <= decimals; ++pos)
            r += QLatin1Char(d.digitAt(pos));
    }
    return r;
}

// ---- picture formats ----

struct PictureToken {
    enum Kind { Digit, Point, Exponent, Literal } kind;
    QString text;      // literal text, the exponent letter, or "0"/"#"
    bool alwaysSign = false;
    int minDigits = 0;
};

struct Picture {
    std::vector<PictureToken> tokens;
    bool thousands = false;
    bool scientific = false;
    int intCount = 0;   // digit placeholders before the point
    int fracCount = 0;  // digit placeholders after the point
    int minInt = 0;     // integer digits always shown (from the first '0')
    int minFrac = 0;    // decimals always shown (up to the last '0')
};

QStringList splitSections(const QString& format) {
    QStringList sections{QString()};
    QChar quote;
    for (QChar c : format) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u';') {
            sections.append(QString());
            continue;
        }
        sections.last() += c;
    }
    return sections;
}

Picture parsePicture(const QString& s) {
    Picture p;
    bool afterPoint = false;
    int firstZero = -1;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'"' || c == u'\'') {
            const qsizetype end = s.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? s.size() : end;
            p.tokens.push_back({PictureToken::Literal, s.mid(i + 1, stop - i - 1)});
            i = stop;
        } else if ((c == u'0' || c == u'#') && !p.scientific) {
            p.tokens.push_back({PictureToken::Digit, QString(c)});
            if (afterPoint) {
                ++p.fracCount;
                if (c == u'0')
                    p.minFrac = p.fracCount;
            } else {
                if (c == u'0' && firstZero < 0)
                    firstZero = p.intCount;
                ++p.intCount;
            }
        } else if (c == u'.' && !p.scientific) {
            if (!afterPoint)
                p.tokens.push_back({PictureToken::Point, QString()});
            afterPoint = true;
        } else if (c == u',' && !p.scientific) {
            p.thousands = true;
        } else if ((c == u'E' || c == u'e') && !p.scientific && i + 1 < s.size()
                   && (s[i + 1] == u'+' || s[i + 1] == u'-')) {
            PictureToken t{PictureToken::Exponent, QString(c), s[i + 1] == u'+'};
            i += 2;
            while (i < s.size() && s[i] == u'0' && t.minDigits < 4) {
                ++t.minDigits;
                ++i;
            }
            --i;
            p.tokens.push_back(t);
            p.scientific = true;
        } else {
            p.tokens.push_back({PictureToken::Literal, QString(c)});
        }
    }
    p.minInt = firstZero < 0 ? 0 : p.intCount - firstZero;
    return p;
}

// The rounded digits a picture shows for a value.
struct PictureDigits {
    QString intDigits;
    QString fracDigits;
    int exponent = 0;
    bool zero = true;
};

PictureDigits pictureDigits(const Picture& p, double v) {
    PictureDigits r;
    Decimal d;
    if (p.scientific) {
        d = rounded(v, std::max(1, p.intCount + p.fracCount));
        if (!d.isZero())
            r.exponent = d.exponent - p.intCount;
        // Mantissa = value / 10^exponent: shift the decimal positions by the exponent.
        d.exponent -= r.exponent;
    } else {
        d = rounded(v, 18, p.fracCount);
    }
    r.zero = d.isZero();
    r.intDigits = integerDigits(d);
    for (int pos = 1; pos <= p.fracCount; ++pos)
        r.fracDigits += QLatin1Char(d.digitAt(pos));
    while (r.fracDigits.size() > p.minFrac && r.fracDigits.endsWith(u'0'))
        r.fracDigits.chop(1);
    if (r.intDigits.size() < p.minInt)
        r.intDigits.prepend(QString(p.minInt - r.intDigits.size(), u'0'));
    return r;
}

QString renderPicture(const Picture& p, const PictureDigits& digits, bool minus, const TFormatSettings& fs) {
    QString out = minus ? QStringLiteral("-") : QString();
    const QString& I = digits.intDigits;
    const int len = int(I.size());
    auto emitInt = [&](int j) {
        out += I[j];
        const int left = len - 1 - j;
        if (p.thousands && left > 0 && left % 3 == 0)
            out += fs.ThousandSeparator;
    };
    auto emitAllInt = [&]() {
        for (int j = 0; j < len; ++j)
            emitInt(j);
    };
    int intSeen = 0;
    int fracSeen = 0;
    bool afterPoint = false;
    for (const PictureToken& t : p.tokens) {
        switch (t.kind) {
        case PictureToken::Digit:
            if (!afterPoint) {
                const int remaining = p.intCount - intSeen++;
                if (intSeen == 1)  // digits that have no placeholder of their own go first
                    for (int j = 0; j < len - p.intCount; ++j)
                        emitInt(j);
                if (len - remaining >= 0)
                    emitInt(len - remaining);
            } else if (fracSeen < digits.fracDigits.size()) {
                out += digits.fracDigits[fracSeen++];
            }
            break;
        case PictureToken::Point:
            if (p.intCount == 0)
                emitAllInt();
            afterPoint = true;
            if (!digits.fracDigits.isEmpty())
                out += fs.DecimalSeparator;
            break;
        case PictureToken::Exponent:
            out += exponentText(t.text[0], digits.exponent, t.minDigits, t.alwaysSign);
            afterPoint = true;
            break;
        case PictureToken::Literal:
            out += t.text;
            break;
        }
    }
    return out;
}

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

}  // namespace

QString FloatToStr(double v) {
    return FloatToStr(v, FormatSettings);
}

QString FloatToStr(double v, const TFormatSettings& fs) {
    // FloatToStrF(v, ffGeneral, 15, 0, fs), written straight into one buffer: it runs for every
    // number result of the expression evaluator.
    if (!std::isfinite(v))
        return nonFinite(v);
    if (v == 0)
        return QStringLiteral("0");
    char digits[40];
    int exponent = 0;
    int n = shortestDigits(v, digits, exponent);
    n = keepDigits(digits, n, 15, exponent);
    char16_t out[64];
    int len = 0;
    if (std::signbit(v))
        out[len++] = u'-';
    const char16_t ds = fs.DecimalSeparator.unicode();
    if (exponent > 15 || exponent < -3) {
        out[len++] = char16_t(digits[0]);
        if (n > 1) {
            out[len++] = ds;
            for (int i = 1; i < n; ++i)
                out[len++] = char16_t(digits[i]);
        }
        out[len++] = u'E';
        int e = exponent - 1;
        if (e < 0) {
            out[len++] = u'-';
            e = -e;
        }
        char ebuf[8];
        const char* eend = std::to_chars(ebuf, ebuf + sizeof ebuf, e).ptr;
        for (const char* p = ebuf; p < eend; ++p)
            out[len++] = char16_t(*p);
    } else if (exponent <= 0) {
        out[len++] = u'0';
        out[len++] = ds;
        for (int i = 0; i < -exponent; ++i)
            out[len++] = u'0';
        for (int i = 0; i < n; ++i)
            out[len++] = char16_t(digits[i]);
    } else {
        for (int i = 0; i < exponent; ++i)
            out[len++] = i < n ? char16_t(digits[i]) : u'0';
        if (n > exponent) {
            out[len++] = ds;
            for (int i = exponent; i < n; ++i)
                out[len++] = char16_t(digits[i]);
        }
    }
    return QString(reinterpret_cast<const QChar*>(out), len);
}

bool FloatToStrValue(double v, double& out) {
    if (!std::isfinite(v))
        return false;
    if (v == 0) {
        out = 0;
        return true;
    }
    if (!std::isnormal(v))
        return false;
    char digits[40];
    int exponent = 0;
    const int n = shortestDigits(v, digits, exponent);
    // Up to 15 digits are written as they are, and they read back as v itself.
    if (n <= 15) {
        out = v;
        return true;
    }
    const int kept = keepDigits(digits, n, 15, exponent);
    // digits * 10^(exponent - kept)
    char text[64];
    std::memcpy(text, digits, size_t(kept));
    char* end = text + kept;
    *end++ = 'e';
    end = std::to_chars(end, text + sizeof text, exponent - kept).ptr;
    double r = 0;
    const auto parsed = std::from_chars(text, end, r);
    if (parsed.ec != std::errc() || !std::isnormal(r))
        return false;
    out = v < 0 ? -r : r;
    return true;
}

QString FloatToStrF(double v, TFloatFormat format, int precision, int digits) {
    return FloatToStrF(v, format, precision, digits, FormatSettings);
}

QString FloatToStrF(double v, TFloatFormat format, int precision, int digits, const TFormatSettings& fs) {
    if (!std::isfinite(v))
        return nonFinite(v);
    precision = std::clamp(precision, 1, 18);
    switch (format) {
    case TFloatFormat::ffGeneral:
        return formatGeneral(rounded(v, precision), precision, std::clamp(digits, 0, 4), fs.DecimalSeparator);
    case TFloatFormat::ffExponent:
        return formatExponent(rounded(v, precision), precision, std::clamp(digits, 0, 4), fs.DecimalSeparator);
    case TFloatFormat::ffFixed:
    case TFloatFormat::ffNumber:
    case TFloatFormat::ffCurrency:
        break;
    }
    digits = std::clamp(digits, 0, 18);
    const Decimal d = rounded(v, precision, digits);
    // More integer digits than the precision can hold: the general format takes over.
    if (d.exponent > precision)
        return formatGeneral(d, precision, 0, fs.DecimalSeparator);
    const bool minus = d.negative && !d.isZero();
    const QChar* thousands = format == TFloatFormat::ffFixed ? nullptr : &fs.ThousandSeparator;
    QString body = formatFixed(d, digits, thousands, fs.DecimalSeparator);
    if (format == TFloatFormat::ffCurrency)
        body = fs.CurrencyString + body;
    return minus ? u'-' + body : body;
}

QString FormatFloat(const QString& format, double v) {
    return FormatFloat(format, v, FormatSettings);
}

QString FormatFloat(const QString& format, double v, const TFormatSettings& fs) {
    if (!std::isfinite(v))
        return nonFinite(v);
    if (format.isEmpty())
        return FloatToStr(v, fs);
    const QStringList sections = splitSections(format);
    auto has = [&](int i) { return sections.size() > i && !sections[i].isEmpty(); };
    int chosen = 0;
    if (v < 0 && has(1))
        chosen = 1;
    else if (v == 0 && has(2))
        chosen = 2;
    Picture picture = parsePicture(sections[chosen]);
    PictureDigits digits = pictureDigits(picture, v);
    if (digits.zero && chosen != 2 && has(2)) {
        chosen = 2;
        picture = parsePicture(sections[2]);
        digits = pictureDigits(picture, 0.0);
    }
    // A value too large for plain digits prints in the general format, as the original did.
    if (!picture.scientific && std::fabs(v) >= 1e18)
        return FloatToStr(v, fs);
    const bool minus = v < 0 && chosen == 0 && !digits.zero;
    return renderPicture(picture, digits, minus, fs);
}

bool TryStrToFloat(const QString& s, double& out) {
    return TryStrToFloat(s, out, FormatSettings);
}

bool TryStrToFloat(const QString& s, double& out, const TFormatSettings& fs) {
    qsizetype i = 0, n = s.size();
    while (i < n && isBlank(s[i]))
        ++i;
    while (n > i && isBlank(s[n - 1]))
        --n;
    std::string text;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) {
        if (s[i] == u'-')
            text += '-';
        ++i;
    }
    int mantissaDigits = 0;
    int firstSignificant = 0;   // decimal position of the first non-zero digit
    int intDigits = 0;
    bool seenNonZero = false;
    bool afterPoint = false;
    for (; i < n; ++i) {
        const QChar c = s[i];
        if (c >= u'0' && c <= u'9') {
            ++mantissaDigits;
            if (!afterPoint)
                ++intDigits;
            if (c != u'0' && !seenNonZero) {
                seenNonZero = true;
                firstSignificant = afterPoint ? -(mantissaDigits - intDigits) : intDigits;
            }
            text += char(c.unicode());
        } else if (c == fs.DecimalSeparator && !afterPoint) {
            afterPoint = true;
            text += '.';
        } else {
            break;
        }
    }
    if (mantissaDigits == 0)
        return false;
    int exponent = 0;
    if (i < n && (s[i] == u'e' || s[i] == u'E')) {
        text += 'e';
        ++i;
        bool negativeExp = false;
        if (i < n && (s[i] == u'+' || s[i] == u'-')) {
            negativeExp = s[i] == u'-';
            text += char(s[i].unicode());
            ++i;
        }
        const qsizetype start = i;
        for (; i < n && s[i] >= u'0' && s[i] <= u'9'; ++i) {
            text += char(s[i].unicode());
            exponent = std::min(exponent * 10 + (s[i].unicode() - '0'), 100000);
        }
        if (i == start)
            return false;
        if (negativeExp)
            exponent = -exponent;
    }
    if (i != n)
        return false;
    double value = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    if (res.ptr != text.data() + text.size())
        return false;
    if (res.ec == std::errc::result_out_of_range) {
        // Too small to hold reads as zero; too large is not a valid value.
        if (!seenNonZero || firstSignificant + exponent < 0)
            value = 0;
        else
            return false;
    } else if (res.ec != std::errc() || !std::isfinite(value)) {
        return false;
    }
    out = value;
    return true;
}

double StrToFloat(const QString& s) {
    return StrToFloat(s, FormatSettings);
}

double StrToFloat(const QString& s, const TFormatSettings& fs) {
    double v;
    if (!TryStrToFloat(s, v, fs))
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(s));
    return v;
}

double StrToFloatDef(const QString& s, double def) {
    double v;
    return TryStrToFloat(s, v) ? v : def;
}
