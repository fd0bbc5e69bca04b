// Filter conditions turned into text of the expression language, and the brace helpers of
// captions. The outputs are read by the expression language exactly as written, blanks included.
#include "uGeneralFunctions.h"

#include <array>

#include "RtlStrings.h"

namespace {

// findOperator reduces the words of an operator to one of these kinds. filterText answers IsEmpty
// itself and hands the others to buildCondition, so a new kind needs both a row in kOperators and
// a case in that switch.
enum class CondKind { LessOrEqual, GreaterOrEqual, NotEqual, Equal, Less, Greater, Between, IsEmpty, Containing };

struct OperatorWords {
    const char* blanks;
    const char* underscores;
    CondKind kind;
};

// findOperator compares these words with lowercased input, so they must be written in lower case.
// The whole text has to match, which leaves the order of rows free, unlike the table in
// ConvertToExprSet.
const std::array<OperatorWords, 9> kOperators = {{
    {"less than or equal to", "less_than_or_equal_to", CondKind::LessOrEqual},
    {"greater than or equal to", "greater_than_or_equal_to", CondKind::GreaterOrEqual},
    {"not equal to", "not_equal_to", CondKind::NotEqual},
    {"equal to", "equal_to", CondKind::Equal},
    {"less than", "less_than", CondKind::Less},
    {"greater than", "greater_than", CondKind::Greater},
    {"between", "between", CondKind::Between},
    {"isempty", "isempty", CondKind::IsEmpty},
    {"containing", "containing", CondKind::Containing},
}};

// Writes kind only on a match, so a caller must test the result before reading it. With
// underscoresToo off, "less than" is found but "less_than" is not.
bool findOperator(const QString& op, bool underscoresToo, CondKind& kind) {
    const QString words = LowerCase(op);
    for (const OperatorWords& o : kOperators) {
        if (words == QLatin1String(o.blanks) || (underscoresToo && words == QLatin1String(o.underscores))) {
            kind = o.kind;
            return true;
        }
    }
    return false;
}

QString withoutColon(const QString& v) {
    return v.startsWith(u':') ? v.mid(1) : v;
}

// The value of one comparison: a variable name, a date conversion, a number or a character constant.
QString valueForm(const QString& type, const QString& v) {
    // The colon marks a variable and is tested before the type: ":d1" gives d1 even for type "d",
    // with no ctod around it.
    if (v.startsWith(u':'))
        return v.mid(1);
    if (type == QLatin1String("d"))
        return QStringLiteral("ctod({") + v + QStringLiteral("})");
    if (type == QLatin1String("n"))
        return v;
    return u'{' + v + u'}';
}

// A bound of a range: like a value, but only dates are converted and nothing is put in braces.
QString boundForm(const QString& type, const QString& v) {
    if (v.startsWith(u':'))
        return v.mid(1);
    if (type == QLatin1String("d"))
        return QStringLiteral("ctod({") + v + QStringLiteral("})");
    return v;
}

// "(f < r) | (f = r)" for an operator symbol.
QString orEqual(const QString& f, const char* symbol, const QString& r) {
    // No parentheses go around the whole: AGE, "<" and 30 give "(AGE < 30) | (AGE = 30)".
    return u'(' + f + u' ' + QLatin1String(symbol) + u' ' + r + QStringLiteral(") | (") + f + QStringLiteral(" = ") + r
           + u')';
}

struct Condition {
    QString inner;      // the condition without outer parentheses
    bool compound;      // a grouped condition: the conditional has no blank before its first comma
};

Condition buildCondition(CondKind kind, const QString& f, const QString& t, const QString& v, const QString& v1) {
    const QString r = valueForm(t, v);
    auto simple = [&](const char* symbol) { return Condition{f + u' ' + QLatin1String(symbol) + u' ' + r, false}; };
    switch (kind) {
    case CondKind::LessOrEqual: return {orEqual(f, "<", r), true};
    case CondKind::GreaterOrEqual: return {orEqual(f, ">", r), true};
    case CondKind::NotEqual: return simple("#");
    case CondKind::Equal: return simple("=");
    case CondKind::Less: return simple("<");
    case CondKind::Greater: return simple(">");
    case CondKind::Between:
        // Each half gets its own parentheses so that its "|" is grouped before the "&". For AGE
        // from 1 to 5 the text is "((AGE > 1) | (AGE = 1)) & ((AGE < 5) | (AGE = 5))".
        return {u'(' + orEqual(f, ">", boundForm(t, v)) + QStringLiteral(") & (") + orEqual(f, "<", boundForm(t, v1))
                    + u')',
                true};
    // The operands change places here: the value comes first, in braces whatever its type, and the
    // field follows the "$".
    case CondKind::Containing: return {u'{' + v + QStringLiteral("} $ ") + f, false};
    // filterText returns before calling buildCondition for this kind; the case is here to keep the
    // switch complete.
    case CondKind::IsEmpty: break;
    }
    return {};
}

QString isEmptyValue(const QString& f, const QString& t) {
    return QStringLiteral("isemptyvalue (") + f + QStringLiteral(" , {") + t + QStringLiteral("})");
}

// Starts at the comma without a blank, because only simple conditions take one there; the code
// that appends it adds the blank itself.
const QString kTrueFalse = QStringLiteral(", {T} , {F})");

// The condition as a conditional yielding {T} or {F} (either operator spelling), or bare (the
// spelling with blanks only).
QString filterText(bool conditional, const QString& f, const QString& t, const QString& op, const QString& v,
                   const QString& v1) {
    CondKind kind;
    // Unknown operator words give a null string and no exception, so a caller has to check for an
    // empty result.
    if (!findOperator(op, conditional, kind))
        return QString();
    if (kind == CondKind::IsEmpty)
        return isEmptyValue(f, t);
    const Condition c = buildCondition(kind, f, t, v, v1);
    if (!conditional)
        return u'(' + c.inner + u')';
    // A simple condition gives "iif (AGE > 30 , {T} , {F})", a compound one "iif ((AGE < 30) |
    // (AGE = 30), {T} , {F})".
    return QStringLiteral("iif (") + c.inner + (c.compound ? kTrueFalse : u' ' + kTrueFalse);
}

}  // namespace

QString TGeneralFunctions::ConvertToExpr(const QString& fldname, const QString& dtype, const QString& op,
                                         const QString& fldvalue, const QString& fldvalue1) {
    return filterText(true, fldname, dtype, op, fldvalue, fldvalue1);
}

QString TGeneralFunctions::GetCondStr(const QString& fldname, const QString& dtype, const QString& op,
                                      const QString& fldvalue, const QString& fldvalue1) {
    return filterText(false, fldname, dtype, op, fldvalue, fldvalue1);
}

// Works on one whole sentence such as "AGE Less Than 30": finds the operator words, swaps them for
// a symbol and splits the text at that symbol into field and value. Unlike findOperator it is
// case-sensitive, and a sentence without known words gives a null string.
QString TGeneralFunctions::ConvertToExprSet(const QString& exprstr) {
    struct WordedOperator {
        const char* words;
        const char* symbol;
    };
    // The first row whose words occur in the sentence wins, so longer phrases must stand before
    // the ones they contain: "Less Than or Equal to" also contains "Equal to" and "Less Than". The
    // "." rows have no symbol of their own; it only marks the place to split.
    static const std::array<WordedOperator, 9> worded = {{
        {"Less Than or Equal to", "<="},
        {"Greater Than or Equal to", ">="},
        {"Not Equal to", "#"},
        {"Equal to", "="},
        {"Less Than", "<"},
        {"Greater Than", ">"},
        {"Between", "."},
        {"Contains", "."},
        {"Is Empty", "."},
    }};

    const WordedOperator* found = nullptr;
    for (const WordedOperator& w : worded) {
        if (exprstr.contains(QLatin1String(w.words))) {
            found = &w;
            break;
        }
    }
    if (!found)
        return QString();

    const QString symbol = QLatin1String(found->symbol);
    const QString text = QString(exprstr).replace(QLatin1String(found->words), symbol);
    const int at = Pos(symbol, text);
    // Positions count from 1. In "AGE <= 30" the symbol is at 5, so the field is the first four
    // characters, trailing blank included; only the value is trimmed.
    const QString f = Copy(text, 1, at - 1);
    const QString w = Trim(Copy(text, at + symbol.length()));
    const QString words = QLatin1String(found->words);

    if (words == QLatin1String("Contains"))
        return QStringLiteral("-iif ({") + w + QStringLiteral("} $ ") + f + u' ' + kTrueFalse;
    // The sentence carries no type, so the braces of the second argument stay empty.
    if (words == QLatin1String("Is Empty"))
        return f + u'-' + isEmptyValue(f, QString());
    if (words == QLatin1String("Between")) {
        const int comma = Pos(QStringLiteral(","), w);
        QString w1 = comma > 0 ? Copy(w, 1, comma - 1) : QString();
        QString w2 = comma > 0 ? Copy(w, comma + 1) : QString();
        // The start of the whole value decides for both bounds: ":a,:b" gives a and b, while "1,5"
        // gives {1} and {5}. Without a comma both bounds are empty.
        if (w.startsWith(u':')) {
            w1 = withoutColon(w1);
            w2 = withoutColon(w2);
        } else {
            w1 = u'{' + w1 + u'}';
            w2 = u'{' + w2 + u'}';
        }
        return f + QStringLiteral("-iif (") + orEqual(f, ">", w1) + QStringLiteral(" & ") + orEqual(f, "<", w2)
               + kTrueFalse;
    }

    // With no type to go by, a value that is not a variable is put in braces even if it is a
    // number: 30 becomes {30}.
    const QString q = w.startsWith(u':') ? w.mid(1) : u'{' + w + u'}';
    if (symbol == QLatin1String("<="))
        return f + QStringLiteral("-iif (") + orEqual(f, "<", q) + kTrueFalse;
    if (symbol == QLatin1String(">="))
        return f + QStringLiteral("-iif (") + orEqual(f, ">", q) + kTrueFalse;
    return f + QStringLiteral("-iif (") + f + u' ' + symbol + u' ' + q + u' ' + kTrueFalse;
}

QString TGeneralFunctions::RemoveDynamicFilterCBraces(const QString& Input) {
    static const QString marker = QStringLiteral("{dynamicfilter");
    QString text = Input;
    // The search runs on a lowercased copy so that any spelling of the marker is found, while the
    // cut is made in text, which keeps its case. Each pass removes at least the opening brace, so
    // the loop ends.
    for (int at = Pos(marker, LowerCase(text)); at > 0; at = Pos(marker, LowerCase(text))) {
        const int close = PosEx(QStringLiteral("}"), text, at);
        // An unterminated marker is cut to the end of the text.
        Delete(text, at, close > 0 ? close - at + 1 : text.length());
    }
    return text;
}

// Joins the brace contents with commas: "{A} x {B}" gives "A,B".
QString TGeneralFunctions::getValueBetweenCurlyBraces(const QString& dccaptionStr) {
    QString text = dccaptionStr;
    QString result;
    while (text.contains(u'{') && text.contains(u'}')) {
        const int open = Pos(QStringLiteral("{"), text);
        const int close = Pos(QStringLiteral("}"), text);
        const QString taken = close > open ? Copy(text, open + 1, close - open - 1) : QString();
        // Cutting through the first closing brace makes each pass shorten the text. A closing
        // brace that stands before any opening one is dropped this way and yields an empty piece.
        Delete(text, 1, close);
        // Tests the text gathered so far, not a count of pieces: "{}{A}" gives "A", but "{A}{}"
        // gives "A,".
        if (!result.isEmpty())
            result += u',' + taken;
        else
            result = taken;
    }
    return result;
}
