// The values memo expressions compute with: a small variant holding null, a boolean, an integer,
// a floating-point number, a text, a date-time or a list (the "[a, b]" argument of Format), with
// the conversions of the report script language.
#pragma once
#include "RtlDateTime.h"
#include "RtlExceptions.h"
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>

namespace rpt {

// Any failure while parsing or evaluating an expression; the message names what went wrong.
RIVLET_DECLARE_EXCEPTION(EExpressionError, Exception)

// The longest text an expression or a script builds (a joined text past it is an error).
constexpr qint64 kMaxTextLength = 16 * 1024 * 1024;

// A date-time as text without a display format: the short date, and the long time unless it is
// midnight; a value whose date part is zero (a time of day, as Time gives) the long time only.
QString dateTimeText(TDateTime dt);

class Value {
public:
    enum class Type { Null, Bool, Int, Float, String, DateTime, List };

    Value() = default;
    Value(const Value&) = default;
    Value(Value&&) noexcept = default;
    Value& operator=(const Value&) = default;
    Value& operator=(Value&&) noexcept = default;
    // Frees nested lists without recursion: a script may nest a list in itself a million times
    // (v := [v] in a loop), deeper than the stack would take one level per call.
    ~Value() {
        if (!list_.isEmpty()) releaseItems(std::move(list_));
    }
    Value(bool b) : type_(Type::Bool), i_(b) {}
    Value(int v) : type_(Type::Int), i_(v) {}
    Value(int64_t v) : type_(Type::Int), i_(v) {}
    Value(double v) : type_(Type::Float), d_(v) {}
    Value(const QString& s) : type_(Type::String), s_(s) {}
    Value(const char16_t* s) : type_(Type::String), s_(QString::fromUtf16(s)) {}
    static Value dateTime(TDateTime dt);
    static Value list(const QList<Value>& items);
    // A script array: a list whose first item has the index low.
    static Value array(const QList<Value>& items, int64_t low);
    // A script record: a list whose items carry the names given, in the same order.
    static Value record(const QStringList& names, const QList<Value>& items);
    // A value read from a database field or a host: QDate/QDateTime become date-times, numbers
    // keep their kind, an invalid QVariant is null.
    static Value fromVariant(const QVariant& v);

    Type type() const { return type_; }
    bool isNull() const { return type_ == Type::Null; }
    bool isNumber() const { return type_ == Type::Int || type_ == Type::Float; }
    bool isString() const { return type_ == Type::String; }
    bool isDateTime() const { return type_ == Type::DateTime; }

    // Text as the script language converts it: integers plainly, floats with FloatToStr, booleans
    // "True"/"False", date-times as dateTimeText, null "".
    QString toString() const;
    // Numbers: booleans are -1/0 (True is -1 as in the script language), texts must read as a
    // number (EExpressionError otherwise), null is 0, date-times their day count.
    double toDouble() const;
    int64_t toInt() const;   // floats round half away from zero
    bool toBool() const;     // numbers: non-zero; texts: "True"/"False"/numbers; null: false
    TDateTime toDateTime() const;   // texts are read with the short date format
    const QList<Value>& items() const { return list_; }
    QList<Value>& mutableItems() { return list_; }
    int64_t low() const { return type_ == Type::List ? i_ : 0; }   // lists: the index of the first item
    // Records: the item of that field name (case-insensitive), -1 when there is none or this is
    // not a record.
    int fieldIndex(const QString& name) const;
    bool isRecord() const { return type_ == Type::List && !s_.isEmpty(); }
    // Lists become QVariantLists; one nested deeper than kMaxExpressionDepth raises
    // EExpressionError.
    QVariant toVariant() const;

private:
    static void releaseItems(QList<Value>&& items) noexcept;
    QVariant toVariant(int depth) const;

    Type type_ = Type::Null;
    int64_t i_ = 0;
    double d_ = 0;
    QString s_;           // texts; records: the field names, separated by ";"
    QList<Value> list_;
};

// A conversion failure in the script language's words.
[[noreturn]] void throwConversion(const Value& v, const char* target);
QString typeName(Value::Type t);
// The memory a value holds: its own size, its text and its items (a text shared by several
// values counts for each, a long list once).
qint64 valueBytes(const Value& v);
// Rounds half away from zero on the decimal value the double stands for (12.345 -> 12.35).
double roundHalfAway(double v, int decimals = 0);
// The whole number nearest v (half away from zero); EExpressionError when v is not finite or
// lies outside the 64-bit range, where a plain cast would be undefined.
int64_t roundToInt64(double v);
// The whole part of v, with the same range check.
int64_t truncToInt64(double v);

}  // namespace rpt
