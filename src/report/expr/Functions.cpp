// The function registry and the built-in functions of memo expressions.
#include "Functions.h"
#include "Expr.h"
#include "RtlFormat.h"
#include "RtlStrings.h"
#include <algorithm>
#include <cmath>

namespace rpt {

// Keeps named functions together with their argument limits, and fills one shared registry with
// the built-ins of the expression language. A lookup ignores case, tries the registry's own
// entries and then asks the fallback registry if one is set. The built-ins are made on the first
// call of builtinFunctions: functions are added first, then some are marked as reading only part
// of their arguments, and last come the editor descriptions. That order matters, because marking
// or describing a name that has not been added does nothing and gives no error. Arguments the
// functions reject are reported as EExpressionError.
void FunctionRegistry::add(const QString& name, int minArgs, int maxArgs, ExprFunction fn) {
    // The key is upper-cased while the entry keeps the name as written, so lookups ignore case and
    // lists still show the original spelling. Adding a name again replaces the whole entry, so an
    // earlier mark or description is lost with it.
    entries_.insert(name.toUpper(), Entry{name, minArgs, maxArgs, std::move(fn), true, {}, {}});
}

// Must follow add for the same name. An unknown name is ignored, and the fallback registry is not
// searched.
void FunctionRegistry::setReadsPart(const QString& name) {
    const auto it = entries_.find(name.toUpper());
    if (it != entries_.end())
        it->readsArguments = false;
}

// Fills in the texts that add leaves empty. Only this registry's own entries can be described, not
// those of the fallback.
void FunctionRegistry::describe(const QString& name, const QString& category, const QString& arguments) {
    const auto it = entries_.find(name.toUpper());
    if (it == entries_.end())
        return;
    it->category = category;
    it->arguments = arguments;
}

// Lists this registry's own entries, without those of the fallback. The pointers lead into the
// container, so they hold only as long as the registry lives and is not changed.
QList<const FunctionRegistry::Entry*> FunctionRegistry::entries() const {
    QList<const Entry*> out;
    for (const Entry& e : entries_)
        out << &e;
    std::sort(out.begin(), out.end(), [](const Entry* a, const Entry* b) {
        const int c = a->category.compare(b->category, Qt::CaseInsensitive);
        // The name decides only within one category; both comparisons ignore case, as the lookup
        // does.
        return c != 0 ? c < 0 : a->name.compare(b->name, Qt::CaseInsensitive) < 0;
    });
    return out;
}

// An own entry hides one of the same name in the fallback. The result points into the registry
// that held it, and is null when no registry in the chain knows the name.
const FunctionRegistry::Entry* FunctionRegistry::find(const QString& name) const {
    const auto it = entries_.constFind(name.toUpper());
    if (it != entries_.constEnd()) return &it.value();
    return fallback_ ? fallback_->find(name) : nullptr;
}

// Walks the mask once with a second position in the value, which advances only when a character is
// used. Mask 00-00 with value 1234 gives 12-34, and with value 12 it gives 12-__.
QString FormatMaskText(const QString& mask, const QString& value) {
    const QStringList sections = mask.split(u';');
    const QString m = sections.value(0);
    // Without a second section, or with 0 there, the value is taken to hold only the typed
    // characters. Anything else, even an empty section, means that the value carries the mask's
    // literals too.
    const bool valueHasLiterals = sections.size() > 1 && sections[1].trimmed() != QLatin1String("0");
    // Only the first character of the third section counts; an underscore stands in when the
    // section is absent or empty.
    const QChar blank = sections.size() > 2 && !sections[2].isEmpty() ? sections[2][0] : QChar(u'_');
    QString out;
    qsizetype v = 0;
    int caseMode = 0;   // 1 upper, -1 lower
    // 0 and 9 accept the same characters, and so do the two cases of each letter: an optional
    // position left unfilled shows a blank just as a required one does.
    auto fits = [](QChar placeholder, QChar c) {
        switch (placeholder.unicode()) {
        case '0': case '9': return c.isDigit();
        case '#': return c.isDigit() || c == u'+' || c == u'-';
        case 'L': case 'l': return c.isLetter();
        case 'A': case 'a': return c.isLetterOrNumber();
        default: return true;   // C, c
        }
    };
    for (qsizetype i = 0; i < m.size(); ++i) {
        const QChar c = m[i];
        if (c == u'>' || c == u'<') {
            // The pair <> ends case conversion. It has to be tested before the single sign, or its
            // < would switch to lower case and its > to upper case.
            if (c == u'<' && i + 1 < m.size() && m[i + 1] == u'>') {
                caseMode = 0;
                ++i;
            } else {
                caseMode = c == u'>' ? 1 : -1;
            }
            continue;
        }
        // An unescaped exclamation mark leaves no trace in the text; written after a backslash it
        // is a literal like any other.
        if (c == u'!')
            continue;
        const bool escaped = c == u'\\' && i + 1 < m.size();
        // Stepping i here consumes the backslash together with the character it protects. A
        // backslash at the very end of the mask protects nothing and is output as a literal
        // itself.
        const QChar lit = escaped ? m[++i] : c;
        if (escaped || !QStringLiteral("09#LlAaCc").contains(c)) {
            out += lit;
            // The value's literal is skipped only if it is really there, so with mask 00-00;1 both
            // 12-34 and 1234 come out as 12-34.
            if (valueHasLiterals && v < value.size() && value[v] == lit)
                ++v;
            continue;
        }
        // A character that does not fit is not skipped: the placeholder becomes a blank and the
        // next one tries the same character. Mask 0L with value A1 gives _A.
        if (v < value.size() && fits(c, value[v])) {
            QChar ch = value[v++];
            out += caseMode > 0 ? ch.toUpper() : caseMode < 0 ? ch.toLower() : ch;
        } else {
            out += blank;
        }
    }
    // Whatever the value holds beyond the end of the mask is dropped: mask 00 with 1234 gives 12.
    return out;
}

namespace {

Value number(double d) { return Value(d); }

// Format arguments: integers stay integers (for %d), dates and floats are doubles.
QVariantList formatArgs(const Value& list) {
    QVariantList out;
    // A single value counts as a list of one, so the brackets may be left out when Format has just
    // one argument.
    const QList<Value> items = list.type() == Value::Type::List ? list.items() : QList<Value>{list};
    for (const Value& v : items)
        out << (v.isDateTime() ? QVariant(v.toDouble()) : v.toVariant());
    return out;
}

// Rounds to a power of ten (digits -2: to hundredths, 2: to hundreds), halves away from zero.
// The value is taken at 15 significant digits, as it is written, so 1.005 rounds to 1.01 and not
// the way its binary neighbour 1.00499999... would.
double roundDecimal(double v, int digits) {
    // The scale is a power of ten of at least 1 for either sign of digits. Dividing by 100 avoids
    // multiplying by 0.01, which has no exact binary form.
    const double scale = std::pow(10.0, std::abs(digits));
    // A product too large for a double becomes infinite here, and the test below then returns the
    // value unchanged.
    double scaled = digits < 0 ? v * scale : v / scale;
    // Past 2^53 a double has no fraction left to round at this scale.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 9007199254740992.0)
        return v;
    // The 15 digits are taken after scaling, so that the half is exact when it is tested: 1.005
    // times 100 is slightly below 100.5, becomes 100.5 here, then 101, and ends as 1.01.
    scaled = QString::number(scaled, 'g', 15).toDouble();
    // Rounding works on the magnitude and the sign is put back at the end, which sends halves away
    // from zero on both sides: with digits 2, 1250 gives 1300 and -1250 gives -1300.
    const double whole = std::floor(std::fabs(scaled) + 0.5);
    if (whole == 0)
        return 0.0;   // never "-0"
    return std::copysign(digits < 0 ? whole / scale : whole * scale, v);
}

// Chr: one UTF-16 code unit. A half of a surrogate pair is no character on its own, and a text
// holding one cannot be written to the XML of the office formats.
Value character(const Value& code) {
    const qint64 c = code.toInt();
    // The range is checked on the 64-bit number before it is narrowed; otherwise 65601 would wrap
    // around to 65 and pass as the letter A.
    if (c < 0 || c > 0xFFFF)
        throw EExpressionError(QStringLiteral("Chr: %1 is not a character code; a code is 0 to 65535").arg(c));
    if (QChar::isSurrogate(char32_t(c)))
        throw EExpressionError(QStringLiteral("Chr: %1 is half of a surrogate pair, not a character of its own").arg(c));
    return Value(QString(QChar(char16_t(c))));
}

// Ord: the code of a one-character text (S[i], 'A'), 1 or 0 for a truth value, an integer itself.
Value ordinal(const Value& v) {
    switch (v.type()) {
    case Value::Type::String:
        // The size counts UTF-16 units, so a character stored as a surrogate pair is refused just
        // as an empty text is. The message quotes at most 40 units of the text.
        if (v.toString().size() != 1)
            throw EExpressionError(QStringLiteral("Ord: '%1' is not one character").arg(v.toString().left(40)));
        return Value(int(v.toString()[0].unicode()));
    case Value::Type::Bool:
        return Value(v.toBool() ? 1 : 0);
    case Value::Type::Int:
        return v;
    case Value::Type::Float:
        // Only whole numbers pass, so 65.0 gives 65 while 65.5 goes on to the error below. The
        // size limit keeps the conversion within 64 bits, outside which its result would be
        // undefined.
        if (std::isfinite(v.toDouble()) && v.toDouble() == std::trunc(v.toDouble()) && std::fabs(v.toDouble()) < 9.2e18)
            return Value(int64_t(v.toDouble()));
        break;
    default:
        break;
    }
    throw EExpressionError(QStringLiteral("Ord needs a character, an integer or a truth value, not %1").arg(v.isNull() ? QStringLiteral("Null") : v.toString()));
}

// CurrToStr: the value as a currency holds it (four decimals, within the currency's range).
Value currencyText(double v) {
    constexpr double kMaxCurrency = 922337203685477.5807;
    // Rounding comes before the range check, so the limit applies to the amount that is written:
    // 1.23456 becomes 1.2346. Infinities and NaN come through roundDecimal unchanged and are
    // refused next.
    const double c = roundDecimal(v, -4);
    if (!std::isfinite(c) || std::fabs(c) > kMaxCurrency)
        throw EExpressionError(QStringLiteral("CurrToStr: %1 is outside the range of a currency value").arg(FloatToStr(v)));
    return Value(FloatToStr(c));
}

// What the expression editor shows of each built-in function: its category and its arguments
// (optional ones in brackets). A test holds every function added above to a line here.
void describeBuiltins(FunctionRegistry& r) {
    // One line may describe several functions that share a category and an argument text; their
    // names are separated by single spaces, at which the loop below splits them.
    static const struct { const char* category; const char* names; const char* arguments; } groups[] = {
        {"Conditions", "IIF", "(Condition, IfTrue, IfFalse)"},
        {"Conditions", "VarIsNull", "(Value)"},
        {"Formatting", "FormatFloat", "(Format, Number)"},
        {"Formatting", "FormatDateTime", "(Format, DateTime)"},
        {"Formatting", "FormatMaskText", "(Mask, Text)"},
        {"Formatting", "Format", "(Format, ValueList)"},
        {"Text", "Copy", "(Text, Index, Count)"},
        {"Text", "Pos", "(Part, Text)"},
        {"Text", "Length Trim TrimLeft TrimRight UpperCase LowerCase AnsiUpperCase QuotedStr", "(Text)"},
        {"Text", "StringReplace", "(Text, Old, New, Flags)"},
        {"Conversion", "VarToStr", "(Value)"},
        {"Conversion", "IntToStr", "(Integer)"},
        {"Conversion", "FloatToStr CurrToStr", "(Number)"},
        {"Conversion", "StrToInt StrToFloat StrToDate StrToTime StrToDateTime", "(Text)"},
        {"Conversion", "DateToStr TimeToStr DateTimeToStr", "(DateTime)"},
        {"Conversion", "Chr", "(Code)"},
        {"Conversion", "Ord", "(Character)"},
        {"Date and time", "EncodeDate", "(Year, Month, Day)"},
        {"Date and time", "EncodeTime", "(Hour, Minute, Second, Millisecond)"},
        {"Date and time", "Now Date Time", "()"},
        {"Date and time", "DayOf MonthOf YearOf DayOfWeek", "(DateTime)"},
        {"Date and time", "IncDay", "(DateTime[, Days])"},
        {"Date and time", "IncMonth", "(DateTime[, Months])"},
        {"Date and time", "DaysInMonth", "(Year, Month)"},
        {"Numbers", "Round Trunc Int Frac Abs", "(Number)"},
        {"Numbers", "Min Max", "(A, B)"},
        {"Numbers", "SimpleRoundTo", "(Number[, Digits])"},
    };
    for (const auto& g : groups)
        for (const QString& name : QString::fromLatin1(g.names).split(u' '))
            r.describe(name, QString::fromLatin1(g.category), QString::fromLatin1(g.arguments));
}

// Numbers, dates and times.
void addNumbersAndDates(FunctionRegistry& r) {
    using Args = const QList<Value>&;
    using Ctx = ExprContext&;
    r.add(QStringLiteral("Round"), 1, 1, [](Args a, Ctx) { return Value(roundToInt64(a[0].toDouble())); });
    r.add(QStringLiteral("Trunc"), 1, 1, [](Args a, Ctx) { return Value(truncToInt64(a[0].toDouble())); });
    // The result stays a floating-point number even though it is whole. The cut is toward zero, so
    // -2.7 gives -2 and not -3.
    r.add(QStringLiteral("Int"), 1, 1, [](Args a, Ctx) { return number(std::trunc(a[0].toDouble())); });
    r.add(QStringLiteral("Frac"), 1, 1, [](Args a, Ctx) {
        const double d = a[0].toDouble();
        // The fraction keeps the sign of the number: -2.75 gives -0.75.
        return number(d - std::trunc(d));
    });
    r.add(QStringLiteral("Abs"), 1, 1, [](Args a, Ctx) {
        // Integers are handled apart because a double cannot hold every 64-bit integer exactly.
        if (a[0].type() == Value::Type::Int)
            return Value(std::abs(a[0].toInt()));
        return number(std::fabs(a[0].toDouble()));
    });
    // SimpleRoundTo(value, digits = -2): digits as the run-time library bounds them.
    r.add(QStringLiteral("SimpleRoundTo"), 1, 2, [](Args a, Ctx) {
        // The position is kept in 64 bits until its bounds are checked, so the later cast to int
        // cannot change it.
        const qint64 digits = a.size() > 1 ? a[1].toInt() : -2;
        if (digits < -37 || digits > 37)
            throw EExpressionError(QStringLiteral("SimpleRoundTo: the digit position %1 is outside -37 to 37").arg(digits));
        return number(roundDecimal(a[0].toDouble(), int(digits)));
    });
    // On a tie the first argument is returned, here and in Max. The chosen argument is passed on
    // as it is, with its own type.
    r.add(QStringLiteral("Min"), 2, 2, [](Args a, Ctx) { return compareValues(a[1], a[0]) < 0 ? a[1] : a[0]; });
    r.add(QStringLiteral("Max"), 2, 2, [](Args a, Ctx) { return compareValues(a[1], a[0]) > 0 ? a[1] : a[0]; });

    // Now, Date and Time take the moment from the context and not from the system clock directly.
    r.add(QStringLiteral("Now"), 0, 0, [](Args, Ctx c) { return Value::dateTime(c.now()); });
    r.add(QStringLiteral("Date"), 0, 0, [](Args, Ctx c) { return Value::dateTime(DateOf(c.now())); });
    r.add(QStringLiteral("Time"), 0, 0, [](Args, Ctx c) { return Value::dateTime(TimeOf(c.now())); });
    r.add(QStringLiteral("DayOf"), 1, 1, [](Args a, Ctx) { return Value(DayOf(a[0].toDateTime())); });
    r.add(QStringLiteral("MonthOf"), 1, 1, [](Args a, Ctx) { return Value(MonthOf(a[0].toDateTime())); });
    r.add(QStringLiteral("YearOf"), 1, 1, [](Args a, Ctx) { return Value(YearOf(a[0].toDateTime())); });
    r.add(QStringLiteral("DayOfWeek"), 1, 1, [](Args a, Ctx) { return Value(DayOfWeek(a[0].toDateTime())); });
    r.add(QStringLiteral("IncDay"), 1, 2, [](Args a, Ctx) {
        return Value::dateTime(IncDay(a[0].toDateTime(), a.size() > 1 ? int(a[1].toInt()) : 1));
    });
    r.add(QStringLiteral("IncMonth"), 1, 2, [](Args a, Ctx) {
        return Value::dateTime(IncMonth(a[0].toDateTime(), a.size() > 1 ? int(a[1].toInt()) : 1));
    });
    r.add(QStringLiteral("DaysInMonth"), 2, 2, [](Args a, Ctx) {
        const qint64 month = a[1].toInt();
        // Checked before the cast to int, which could otherwise turn 4294967297 into month 1.
        if (month < 1 || month > 12)
            throw EExpressionError(QStringLiteral("DaysInMonth: there is no month %1").arg(month));
        return Value(DaysInAMonth(int(a[0].toInt()), int(month)));
    });
}

FunctionRegistry makeBuiltins() {
    FunctionRegistry r;
    using Args = const QList<Value>&;
    using Ctx = ExprContext&;
    // The evaluator picks the branch itself; this entry gives the name and the argument count.
    r.add(QStringLiteral("IIF"), 3, 3, [](Args a, Ctx) { return a[0].toBool() ? a[1] : a[2]; });

    r.add(QStringLiteral("FormatFloat"), 2, 2, [](Args a, Ctx) { return Value(FormatFloat(a[0].toString(), a[1].toDouble())); });
    r.add(QStringLiteral("FormatDateTime"), 2, 2, [](Args a, Ctx) { return Value(FormatDateTime(a[0].toString(), a[1].toDateTime())); });
    r.add(QStringLiteral("FormatMaskText"), 2, 2, [](Args a, Ctx) { return Value(FormatMaskText(a[0].toString(), a[1].toString())); });
    // One argument may be written any number of times: the text is bounded while it is made.
    r.add(QStringLiteral("Format"), 2, 2, [](Args a, Ctx) { return Value(FormatAtMost(a[0].toString(), formatArgs(a[1]), kMaxTextLength)); });

    r.add(QStringLiteral("Copy"), 3, 3, [](Args a, Ctx) { return Value(Copy(a[0].toString(), int(a[1].toInt()), int(a[2].toInt()))); });
    r.add(QStringLiteral("Pos"), 2, 2, [](Args a, Ctx) { return Value(Pos(a[0].toString(), a[1].toString())); });
    r.add(QStringLiteral("Length"), 1, 1, [](Args a, Ctx) {
        // A list gives its number of items, any other value the length of its text.
        return Value(a[0].type() == Value::Type::List ? int(a[0].items().size()) : Length(a[0].toString()));
    });
    r.add(QStringLiteral("Trim"), 1, 1, [](Args a, Ctx) { return Value(Trim(a[0].toString())); });
    r.add(QStringLiteral("TrimLeft"), 1, 1, [](Args a, Ctx) { return Value(TrimLeft(a[0].toString())); });
    r.add(QStringLiteral("TrimRight"), 1, 1, [](Args a, Ctx) { return Value(TrimRight(a[0].toString())); });
    // StringReplace(s, old, new, [rfReplaceAll, rfIgnoreCase]); the flags may also be a number.
    r.add(QStringLiteral("StringReplace"), 4, 4, [](Args a, Ctx) {
        const QString text = a[0].toString(), from = a[1].toString(), to = a[2].toString();
        int flags = 0;
        // The flags of a list are combined bit by bit, and a single number is treated as a list of
        // one. An empty list leaves 0, with neither flag set.
        for (const Value& f : a[3].type() == Value::Type::List ? a[3].items() : QList<Value>{a[3]})
            flags |= int(f.toInt());
        // Many short matches replaced by a long text: the size is known before it is made.
        if (!from.isEmpty() && to.size() > from.size()) {
            // The count uses the same case rule as the replacement. It may include overlapping
            // matches, so the estimate can be too high but not too low. A text of 10 characters
            // with 3 matches, each growing from 2 to 5 characters, is reckoned as 10 + 3 * 3 = 19.
            const qint64 matches = flags & rfReplaceAll ? text.count(from, flags & rfIgnoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive) : 1;
            if (text.size() + matches * (to.size() - from.size()) > kMaxTextLength)
                throw EExpressionError(QStringLiteral("StringReplace: a text may hold at most %1 characters").arg(kMaxTextLength));
        }
        return Value(StringReplace(text, from, to, flags));
    });
    r.add(QStringLiteral("VarToStr"), 1, 1, [](Args a, Ctx) { return Value(a[0].toString()); });
    // UpperCase and AnsiUpperCase call the same conversion and give the same result.
    r.add(QStringLiteral("UpperCase"), 1, 1, [](Args a, Ctx) { return Value(AnsiUpperCase(a[0].toString())); });
    r.add(QStringLiteral("LowerCase"), 1, 1, [](Args a, Ctx) { return Value(AnsiLowerCase(a[0].toString())); });
    r.add(QStringLiteral("AnsiUpperCase"), 1, 1, [](Args a, Ctx) { return Value(AnsiUpperCase(a[0].toString())); });
    r.add(QStringLiteral("Chr"), 1, 1, [](Args a, Ctx) { return character(a[0]); });
    r.add(QStringLiteral("Ord"), 1, 1, [](Args a, Ctx) { return ordinal(a[0]); });
    r.add(QStringLiteral("QuotedStr"), 1, 1, [](Args a, Ctx) { return Value(QuotedStr(a[0].toString())); });

    r.add(QStringLiteral("IntToStr"), 1, 1, [](Args a, Ctx) { return Value(IntToStr(a[0].toInt())); });
    r.add(QStringLiteral("FloatToStr"), 1, 1, [](Args a, Ctx) { return Value(FloatToStr(a[0].toDouble())); });
    r.add(QStringLiteral("CurrToStr"), 1, 1, [](Args a, Ctx) { return currencyText(a[0].toDouble()); });
    r.add(QStringLiteral("VarIsNull"), 1, 1, [](Args a, Ctx) { return Value(a[0].isNull()); });
    // Parsed as a 64-bit number, so the text may exceed the 32-bit range.
    r.add(QStringLiteral("StrToInt"), 1, 1, [](Args a, Ctx) { return Value(int64_t(StrToInt64(a[0].toString()))); });
    r.add(QStringLiteral("StrToFloat"), 1, 1, [](Args a, Ctx) { return number(StrToFloat(a[0].toString())); });
    r.add(QStringLiteral("DateToStr"), 1, 1, [](Args a, Ctx) { return Value(DateToStr(a[0].toDateTime())); });
    r.add(QStringLiteral("TimeToStr"), 1, 1, [](Args a, Ctx) { return Value(TimeToStr(a[0].toDateTime())); });
    // Wrapping the result as a date-time keeps it recognisable as a date and not a plain number,
    // which formatArgs, for one, depends on.
    r.add(QStringLiteral("StrToDate"), 1, 1, [](Args a, Ctx) { return Value::dateTime(StrToDate(a[0].toString())); });
    r.add(QStringLiteral("DateTimeToStr"), 1, 1, [](Args a, Ctx) { return Value(DateTimeToStr(a[0].toDateTime())); });
    r.add(QStringLiteral("StrToDateTime"), 1, 1, [](Args a, Ctx) { return Value::dateTime(StrToDateTime(a[0].toString())); });
    r.add(QStringLiteral("StrToTime"), 1, 1, [](Args a, Ctx) { return Value::dateTime(StrToTime(a[0].toString())); });
    r.add(QStringLiteral("EncodeDate"), 3, 3, [](Args a, Ctx) {
        return Value::dateTime(EncodeDate(int(a[0].toInt()), int(a[1].toInt()), int(a[2].toInt())));
    });
    r.add(QStringLiteral("EncodeTime"), 4, 4, [](Args a, Ctx) {
        return Value::dateTime(EncodeTime(int(a[0].toInt()), int(a[1].toInt()), int(a[2].toInt()), int(a[3].toInt())));
    });

    // Has to run before describeBuiltins, whose table also names these functions.
    addNumbersAndDates(r);
    // These read only a part of their text arguments, whatever the texts' length.
    for (const char* name : {"Copy", "Length", "VarIsNull", "Ord"})
        r.setReadsPart(QLatin1String(name));
    describeBuiltins(r);
    return r;
}

}  // namespace

// The registry is built on the first call, once even if several threads arrive together, and is
// constant from then on. Entry pointers obtained from it therefore stay valid until the program
// shuts down.
const FunctionRegistry& builtinFunctions() {
    static const FunctionRegistry builtins = makeBuiltins();
    return builtins;
}

}  // namespace rpt
