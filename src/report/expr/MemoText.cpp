// Memo text splitting, display formats and expansion.
#include "MemoText.h"
#include "RtlFormat.h"
#include <cmath>
#include <optional>

namespace rpt {

// Quotes count only after an opening mark, so an apostrophe in the literal text around an
// expression cannot hide the next one. Text that fails to form an expression goes back to the
// literal parts, so the parts joined in order, with the marks put back, give the input again.
QList<TextPart> splitMemoText(const QString& text, const QString& delimiters, bool allowExpressions) {
    QList<TextPart> parts;
    // Joins neighbouring literals, so two literal parts never stand side by side: "a[]b" arrives
    // here as "a[]" and then "b" and ends as the one part "a[]b".
    auto literal = [&](const QString& s) {
        if (s.isEmpty())
            return;
        if (!parts.isEmpty() && !parts.last().isExpression)
            parts.last().text += s;
        else
            parts.append({false, s});
    };
    // Each mark falls back on its own: with no comma, or with nothing before it, both are the
    // square brackets; with nothing after the comma only the closing mark is "]".
    const qsizetype comma = delimiters.indexOf(u',');
    const QString open = comma > 0 ? delimiters.left(comma) : QStringLiteral("[");
    const QString close = comma > 0 && comma + 1 < delimiters.size() ? delimiters.mid(comma + 1) : QStringLiteral("]");
    if (!allowExpressions) {
        literal(text);
        return parts;
    }
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype start = text.indexOf(open, pos);
        if (start < 0)
            break;
        // Find the matching closing mark, counting nested opening marks outside quotes.
        qsizetype i = start + open.size();
        int depth = 1;
        QChar quote;
        qsizetype end = -1;
        while (i < text.size()) {
            const QChar c = text[i];
            // Inside quotes only the same quote character ends the text, so a "]" or the other
            // kind of quote there is plain content. A doubled quote closes and reopens at once,
            // which leaves the state right.
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
                ++i;
            } else if (c == u'\'' || c == u'"') {
                quote = c;
                // The closing mark is tested before the opening one, and both are compared whole
                // because they may be longer than one character; i then steps over the full mark.
                ++i;
            } else if (text.mid(i, close.size()) == close) {
                if (--depth == 0) {
                    end = i;
                    break;
                }
                i += close.size();
            } else if (text.mid(i, open.size()) == open) {
                ++depth;
                i += open.size();
            } else {
                ++i;
            }
        }
        // With no closing mark the scan stops for good, and everything from pos on becomes
        // literal. In "a [b [c]" the depth goes 1, 2, 1 and never reaches 0, so "[c]" stays text
        // as well.
        if (end < 0)
            break;
        const QString expr = text.mid(start + open.size(), end - start - open.size());
        if (expr.trimmed().isEmpty()) {
            literal(text.mid(pos, end + close.size() - pos));
        } else {
            literal(text.mid(pos, start - pos));
            parts.append({true, expr});
        }
        pos = end + close.size();
    }
    literal(text.mid(pos));
    return parts;
}

namespace {

// The conversion letter of the first "%" directive ('\0' when none).
char16_t formatConversion(const QString& f) {
    for (qsizetype i = f.indexOf(u'%'); i >= 0 && i < f.size(); i = f.indexOf(u'%', i)) {
        ++i;
        if (i < f.size() && f[i] == u'%') {
            ++i;
            continue;
        }
        while (i < f.size() && (f[i].isDigit() || f[i] == u'.' || f[i] == u'-' || f[i] == u':' || f[i] == u'*'))
            ++i;
        return i < f.size() ? f[i].toLower().unicode() : u'\0';
    }
    return u'\0';
}

// Booleans give -1 or 0 and date-times their day count. A null, a list or a text that is no number
// returns false, which the callers turn into the plain text.
bool numberOf(const Value& v, double& out) {
    if (v.isNumber() || v.type() == Value::Type::Bool || v.isDateTime()) {
        out = v.toDouble();
        return true;
    }
    return v.isString() && TryStrToFloat(v.toString(), out);
}

QString formatNumber(const Value& v, const QString& pattern, const TFormatSettings& fs) {
    double d = 0;
    if (!numberOf(v, d))
        return v.toString();
    if (pattern.isEmpty())
        return FloatToStr(d, fs);
    if (pattern.contains(u'%')) {
        const char16_t conv = formatConversion(pattern);
        // These conversions take an integer argument, so the value is rounded half away from zero
        // first: 2.5 under "%d" is passed as 3. Other conversions get the double as it is.
        const bool integral = conv == u'd' || conv == u'u' || conv == u'x';
        return Format(pattern, {integral ? QVariant(qlonglong(roundToInt64(d))) : QVariant(d)}, fs);
    }
    return FormatFloat(pattern, d, fs);
}

// A text is read as a date with the same settings that format it; a number is taken as a day
// count. Without a pattern, a value whose date part is zero shows the time alone.
QString formatDate(const Value& v, const QString& pattern, const TFormatSettings& fs) {
    TDateTime dt = 0;
    if (v.isString()) {
        if (!TryStrToDateTime(v.toString(), dt, fs))
            return v.toString();
    } else if (!numberOf(v, dt)) {
        return v.toString();
    }
    if (!pattern.isEmpty()) return FormatDateTime(pattern, dt, fs);
    return std::trunc(dt) == 0 ? TimeToStr(dt, fs) : DateTimeToStr(dt, fs);
}

// The split is at the first comma: "No,Yes" gives "No" for false and "Yes" for true, and further
// commas belong to the true text. The conversion error of a text that is no boolean is caught here
// because formatValue's handler takes EConvertError only.
QString formatBoolean(const Value& v, const QString& pattern) {
    const qsizetype comma = pattern.indexOf(u',');
    if (comma < 0)
        return v.toString();
    bool b = false;
    try {
        b = v.toBool();
    } catch (const EExpressionError&) {
        return v.toString();
    }
    return b ? pattern.mid(comma + 1) : pattern.left(comma);
}

}  // namespace

QString formatValue(const Value& v, const DisplayFormat& format, bool hideZeros) {
    if (v.isNull())
        return {};
    // The test is on the value before formatting, so 0.004 under "0.00" still shows its zeros.
    // Booleans, date-times and the text "0" are not numbers by type and stay visible.
    if (hideZeros && v.isNumber() && v.toDouble() == 0)
        return {};
    // The process-wide settings as they are unless the format names its own separators (a copy
    // for every value shown would cost more than the formatting).
    const bool ownSeparators = !format.decimalSeparator.isEmpty() || !format.thousandSeparator.isEmpty();
    // Declared outside the block below because fs may refer to it until the function returns. Only
    // the first character of each separator is used, and one left empty keeps the process-wide
    // setting.
    std::optional<TFormatSettings> own;
    if (ownSeparators) {
        own = FormatSettings;
        if (!format.decimalSeparator.isEmpty())
            own->DecimalSeparator = format.decimalSeparator[0];
        if (!format.thousandSeparator.isEmpty())
            own->ThousandSeparator = format.thousandSeparator[0];
    }
    const TFormatSettings& fs = own ? *own : FormatSettings;
    QString kind = format.kind;
    if (kind == QLatin1String("fkText") || kind.isEmpty()) {
        if (format.formatStr.isEmpty())
            return v.toString();
        // A pattern without a kind follows the value's type.
        kind = v.isDateTime() ? QStringLiteral("fkDateTime")
               : v.type() == Value::Type::Bool ? QStringLiteral("fkBoolean")
               : v.isNumber() ? QStringLiteral("fkNumeric")
                              : QString();
        if (kind.isEmpty())
            return v.toString();
    }
    try {
        if (kind == QLatin1String("fkNumeric"))
            return formatNumber(v, format.formatStr, fs);
        if (kind == QLatin1String("fkDateTime"))
            return formatDate(v, format.formatStr, fs);
        if (kind == QLatin1String("fkBoolean"))
            return formatBoolean(v, format.formatStr);
    } catch (const EConvertError&) {
        return v.toString();
    }
    return v.toString();
}

// The options hold copies, so a template built from them does not follow later changes to the
// view.
MemoOptions MemoOptions::fromView(const View& view) {
    MemoOptions o;
    o.delimiters = view.expressionDelimiters();
    o.allowExpressions = view.allowExpressions();
    o.formats = view.displayFormats();
    o.hideZeros = view.hideZeros();
    return o;
}

// The first marker that qualifies ends the scan, and the whole rest of the text is its pattern,
// further "#" characters included. "<" and ">" do not count as brackets here, so they neither hide
// a marker nor unbalance the depth in a comparison.
bool splitInlineFormat(const QString& text, QString& expression, DisplayFormat& format) {
    int depth = 0;
    QChar quote;
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            continue;
        }
        if (c == u'\'' || c == u'"') quote = c;
        else if (c == u'(' || c == u'[') ++depth;
        else if ((c == u')' || c == u']') && depth > 0) --depth;
        if (c != u'#' || depth > 0 || i == 0) continue;
        const QChar before = text[i - 1];
        // Tells a marker from a name that ends in "#" and from the second "#" of a run.
        if (before.isLetterOrNumber() || before == u'_' || before == u'#') continue;
        const char16_t letter = text[i + 1].toLower().unicode();
        if (letter != u'n' && letter != u'd' && letter != u'b') continue;
        QString pattern = text.mid(i + 2);
        DisplayFormat f;
        f.kind = letter == u'n' ? QStringLiteral("fkNumeric") : letter == u'd' ? QStringLiteral("fkDateTime") : QStringLiteral("fkBoolean");
        if (letter == u'n' && pattern.startsWith(u'%')) {
            // "%2,2f": the comma stands for the precision's point and is the decimal separator shown.
            qsizetype j = 1;
            while (j < pattern.size() && (pattern[j].isDigit() || pattern[j] == u'-' || pattern[j] == u'.')) ++j;
            // Traced for "%2,2f": j stops at 2 on the comma, the pattern becomes "%2.2f" and the
            // separator ",", so 12.5 shows as "12,50". Patterns without a leading "%" skip this
            // and keep their commas, as in "#,##0".
            if (j < pattern.size() && pattern[j] == u',') {
                pattern[j] = u'.';
                f.decimalSeparator = QStringLiteral(",");
            }
        }
        f.formatStr = pattern;
        expression = text.left(i).trimmed();
        format = f;
        return !expression.isEmpty();
    }
    return false;
}

namespace {

void requireMemoLength(qsizetype length) {
    if (length > kMaxMemoLength)
        throw EMemoTooLong(QStringLiteral("the text has %1 characters, more than the %2 a memo may hold").arg(length).arg(kMaxMemoLength));
}

}  // namespace

MemoTemplate::MemoTemplate(const QString& text, const MemoOptions& options) : options_(options) {
    requireMemoLength(text.size());
    for (const TextPart& p : splitMemoText(text, options.delimiters, options.allowExpressions)) {
        if (!p.isExpression) {
            parts_.append({p, nullptr, std::nullopt});
            continue;
        }
        QString expression;
        DisplayFormat own;
        // The expression is parsed without its marker, while the stored part keeps the full text
        // between the delimiters.
        if (splitInlineFormat(p.text, expression, own))
            parts_.append({p, parseExpression(expression), own});
        else
            parts_.append({p, parseExpression(p.text), std::nullopt});
    }
}

// Once an expression has been evaluated and joined, last is overwritten, so when a later one
// throws it already holds the value of an earlier one.
QString MemoTemplate::expand(ExprContext& ctx, Value* last) const {
    QString out;
    qsizetype index = 0;
    for (const Part& p : parts_) {
        if (!p.expr) {
            out += p.text.text;
            continue;
        }
        const Value v = evaluate(*p.expr, ctx);
        const QList<DisplayFormat>& f = options_.formats;
        static const DisplayFormat none;
        // A part's own format wins, yet the part still uses up its index, so the others keep their
        // places in the list. With two formats, expressions 1 to 4 take the first, second, second
        // and second; with none, the value gives its plain text.
        const DisplayFormat& format = p.format ? *p.format : index < f.size() ? f[index] : f.isEmpty() ? none : f.last();
        out += formatValue(v, format, options_.hideZeros);
        // Checked inside the loop, so an oversized text raises before the remaining expressions
        // are evaluated.
        requireMemoLength(out.size());
        ++index;
        if (last) *last = v;
    }
    return out;
}

std::vector<const Expr*> MemoTemplate::aggregates() const {
    std::vector<const Expr*> out;
    for (const Part& p : parts_)
        if (p.expr)
            collectAggregates(*p.expr, out);
    return out;
}

}  // namespace rpt
