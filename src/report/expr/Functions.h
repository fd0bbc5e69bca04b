// Functions callable from memo expressions: a registry of name -> callable, the built-in set
// (text, number, date and format functions that give the run-time layer's texts) and the
// simple mask formatter behind FormatMaskText.
#pragma once
#include "Value.h"
#include <QHash>
#include <QList>
#include <QString>
#include <functional>

namespace rpt {

class ExprContext;

using ExprFunction = std::function<Value(const QList<Value>& args, ExprContext& ctx)>;

class FunctionRegistry {
public:
    struct Entry {
        QString name;      // as registered
        int minArgs = 0;
        int maxArgs = 0;   // -1 = any
        ExprFunction fn;
        bool readsArguments = true;   // reads its text arguments whole (false: Copy, Length, items)
        QString category;   // where the expression editor lists it ("Text", "Numbers", ...)
        QString arguments;  // its arguments in words, optional ones in brackets: "(Text, Index, Count)"
    };
    // Adds or replaces a function; names match case-insensitively.
    void add(const QString& name, int minArgs, int maxArgs, ExprFunction fn);
    // Marks a function that reads only a part of its text arguments (or none): what it reads is
    // not counted as work (see ExprContext::textWork).
    void setReadsPart(const QString& name);
    // The category and the arguments the expression editor shows for a function added before.
    void describe(const QString& name, const QString& category, const QString& arguments);
    // The functions added here (not the fallback's), by category and then by name.
    QList<const Entry*> entries() const;
    // A name not found here is looked up in fallback (not owned; nullptr for none).
    const Entry* find(const QString& name) const;
    bool contains(const QString& name) const { return find(name) != nullptr; }
    void setFallback(const FunctionRegistry* fallback) { fallback_ = fallback; }
private:
    QHash<QString, Entry> entries_;   // keyed by the upper-case name
    const FunctionRegistry* fallback_ = nullptr;
};

// IIF, VarIsNull, FormatFloat, FormatDateTime, FormatMaskText, Format, Copy, Pos, Length, Trim,
// TrimLeft, TrimRight, UpperCase, LowerCase, AnsiUpperCase, QuotedStr, Chr, Ord, StringReplace
// (with the constants rfReplaceAll and rfIgnoreCase), VarToStr, IntToStr, FloatToStr, CurrToStr,
// StrToInt, StrToFloat, DateToStr, TimeToStr, DateTimeToStr, StrToDate, StrToTime, StrToDateTime,
// EncodeDate, EncodeTime, Round, Trunc, Int, Frac, Abs, SimpleRoundTo, Min, Max, Now, Date, Time,
// DayOf, MonthOf, YearOf, DayOfWeek, IncDay, IncMonth, DaysInMonth. IIF is evaluated lazily by the
// evaluator (only the chosen branch runs).
const FunctionRegistry& builtinFunctions();

// Mask formatting: "mask;save-literals;blank" with 0/9/#/L/l/A/a/C/c placeholders, "\" escapes,
// ">" "<" "<>" case switches. With save-literals "1" the value already holds the literals.
QString FormatMaskText(const QString& mask, const QString& value);

}  // namespace rpt
