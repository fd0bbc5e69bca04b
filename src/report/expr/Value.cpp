// Conversions of expression values.
#include "Value.h"
#include "Expr.h"
#include <QSet>
#include "RtlFormat.h"
#include <QDate>
#include <QDateTime>
#include <cmath>
#include <vector>

namespace rpt {

// Truncation makes the test hold for a time of day: 0.75 has date part 0 and shows as a time only,
// while 1.75 shows a date as well.
QString dateTimeText(TDateTime dt) {
    return std::trunc(dt) == 0 ? TimeToStr(dt) : DateTimeToStr(dt);
}

Value Value::dateTime(TDateTime dt) {
    Value v;
    v.type_ = Type::DateTime;
    v.d_ = dt;
    return v;
}

Value Value::list(const QList<Value>& items) {
    Value v;
    v.type_ = Type::List;
    v.list_ = items;
    return v;
}

// The low index lives in i_, which a list does not otherwise use; a list made by list() keeps 0
// there.
Value Value::array(const QList<Value>& items, int64_t low) {
    Value v = list(items);
    v.i_ = low;
    return v;
}

// The names share s_ in one joined text, so a name must not contain ";". isRecord tests that text,
// so a record with no names counts as a plain list.
Value Value::record(const QStringList& names, const QList<Value>& items) {
    Value v = list(items);
    v.s_ = names.join(QLatin1Char(';'));
    return v;
}

// Walks the joined names without splitting them into strings. For "Id;Name;Qty" and "name", the
// first piece ends at 2 and fails, the second spans 3 to 7 and matches, giving 1. Of two equal
// names the first wins.
int Value::fieldIndex(const QString& name) const {
    if (!isRecord()) return -1;
    int index = 0;
    // The bound includes the size itself so that an empty last name, as in "a;", is still
    // compared.
    for (qsizetype start = 0; start <= s_.size(); ++index) {
        qsizetype end = s_.indexOf(QLatin1Char(';'), start);
        if (end < 0) end = s_.size();
        if (QStringView(s_).mid(start, end - start).compare(name, Qt::CaseInsensitive) == 0) return index;
        start = end + 1;
    }
    return -1;
}

Value Value::fromVariant(const QVariant& v) {
    if (!v.isValid() || v.isNull())
        return {};
    switch (v.typeId()) {
    case QMetaType::Bool:
        return Value(v.toBool());
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::Short: case QMetaType::UShort:
        return Value(int64_t(v.toLongLong()));
    case QMetaType::Double: case QMetaType::Float:
        return Value(v.toDouble());
    case QMetaType::QDate:
        return dateTime(QDateToDateTime(v.toDate()));
    case QMetaType::QDateTime:
        return dateTime(QDateTimeToDateTime(v.toDateTime()));
    case QMetaType::QTime: {
        const QTime t = v.toTime();
        return dateTime(t.msecsSinceStartOfDay() / MSecsPerDay);
    }
    // A type that QVariant cannot turn into text gives an empty String value here, not a null.
    default:
        return Value(v.toString());
    }
}

qint64 valueBytes(const Value& v) {
    // Without recursion: arrays of records of arrays nest as deep as their types. A long list
    // that several values share (an array put into every item of another) is held once and
    // walked once: walking it for each would take as long as its items multiplied.
    constexpr qsizetype kSharedFrom = 64;
    qint64 bytes = 0;
    QSet<const Value*> walked;
    std::vector<const Value*> pending{&v};
    while (!pending.empty()) {
        const Value* x = pending.back();
        pending.pop_back();
        // Added before the check for shared lists, so each value that holds such a list still
        // counts its own size; only the walk through the items is left out.
        bytes += qint64(sizeof(Value));
        if (x->isString())
            bytes += qint64(x->toString().size()) * qint64(sizeof(QChar));
        const QList<Value>& items = x->items();
        if (items.size() >= kSharedFrom) {
            // Values that share a list have the same data pointer, which serves as its identity.
            // An array of 1000 items held by 50 others is walked once, not 50 times; lists under
            // 64 items skip the lookup and are counted at each holder.
            if (walked.contains(items.constData())) continue;
            walked.insert(items.constData());
        }
        for (const Value& item : items)
            pending.push_back(&item);
    }
    return bytes;
}

QString typeName(Value::Type t) {
    switch (t) {
    case Value::Type::Null: return QStringLiteral("Null");
    case Value::Type::Bool: return QStringLiteral("Boolean");
    case Value::Type::Int: return QStringLiteral("Integer");
    case Value::Type::Float: return QStringLiteral("Double");
    case Value::Type::String: return QStringLiteral("String");
    case Value::Type::DateTime: return QStringLiteral("Date");
    case Value::Type::List: return QStringLiteral("Array");
    }
    return {};
}

void throwConversion(const Value& v, const char* target) {
    throw EExpressionError(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                               .arg(typeName(v.type()), QLatin1String(target)));
}

// Rounds by writing the number with fixed decimals and reading it back. The whole-number shortcut
// needs decimals >= 0, as a negative count asks for rounding left of the point. NaN, infinities
// and magnitudes from 1e18 on come back unchanged.
double roundHalfAway(double v, int decimals) {
    // A whole number (an integer column's value, most often) is its own rounding.
    if (!std::isfinite(v) || std::fabs(v) >= 1e18 || (decimals >= 0 && v != 0 && v == std::trunc(v)))
        return v;
    TFormatSettings fs;
    fs.DecimalSeparator = u'.';
    return FloatToStrF(v, TFloatFormat::ffFixed, 18, decimals, fs).toDouble();
}

namespace {
int64_t checkedInt64(double v) {
    // 2^63 is exact as a double; every double below it in magnitude fits.
    if (!std::isfinite(v) || v >= 9223372036854775808.0 || v < -9223372036854775808.0)
        throw EExpressionError(QStringLiteral("Integer overflow"));
    return int64_t(v);
}
}  // namespace

// The range check sees the rounded number, not the input. Halves go away from zero: 2.5 gives 3
// and -2.5 gives -3, where truncToInt64 gives 2 and -2.
int64_t roundToInt64(double v) { return checkedInt64(roundHalfAway(v)); }
int64_t truncToInt64(double v) { return checkedInt64(std::trunc(v)); }

QString Value::toString() const {
    switch (type_) {
    case Type::Null: return {};
    case Type::Bool: return i_ ? QStringLiteral("True") : QStringLiteral("False");
    case Type::Int: return IntToStr(i_);
    case Type::Float: return FloatToStr(d_);
    case Type::String: return s_;
    case Type::DateTime: return dateTimeText(d_);
    case Type::List: throwConversion(*this, "String");
    }
    return {};
}

double Value::toDouble() const {
    switch (type_) {
    case Type::Null: return 0;
    case Type::Bool: return i_ ? -1 : 0;
    case Type::Int: return double(i_);
    case Type::Float: case Type::DateTime: return d_;
    case Type::String: {
        double d = 0;
        if (!TryStrToFloat(s_, d))
            throwConversion(*this, "Double");
        return d;
    }
    case Type::List: throwConversion(*this, "Double");
    }
    return 0;
}

int64_t Value::toInt() const {
    switch (type_) {
    case Type::Int: return i_;
    case Type::Bool: return i_ ? -1 : 0;
    // The integer reading comes first because a double holds whole numbers exactly only up to
    // 2^53: "9007199254740993" would lose its last digit on the way. A text such as a fraction
    // falls through and is rounded.
    case Type::String: {
        int64_t n = 0;
        if (TryStrToInt64(s_, n))
            return n;
        return roundToInt64(toDouble());
    }
    default:
        return roundToInt64(toDouble());
    }
}

bool Value::toBool() const {
    switch (type_) {
    case Type::Null: return false;
    case Type::Bool: case Type::Int: return i_ != 0;
    case Type::Float: case Type::DateTime: return d_ != 0;
    case Type::String: {
        if (s_.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return true;
        if (s_.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return false;
        double d = 0;
        if (!TryStrToFloat(s_, d))
            throwConversion(*this, "Boolean");
        return d != 0;
    }
    case Type::List: throwConversion(*this, "Boolean");
    }
    return false;
}

TDateTime Value::toDateTime() const {
    if (type_ == Type::String) {
        TDateTime dt = 0;
        if (!TryStrToDateTime(s_, dt))
            throwConversion(*this, "Date");
        return dt;
    }
    return toDouble();
}

// The lists to free wait in a queue of the thread: a list this value held alone gives its
// items' lists to the queue before it is freed, so freeing one never frees another inside it.
void Value::releaseItems(QList<Value>&& items) noexcept {
    thread_local std::vector<QList<Value>> pending;
    thread_local bool releasing = false;
    pending.push_back(std::move(items));
    // Without this flag a value destroyed while the loop runs would start a loop of its own, and
    // the recursion this queue avoids would be back.
    if (releasing) return;   // the loop below, further up this thread's stack, frees it
    releasing = true;
    while (!pending.empty()) {
        QList<Value> list = std::move(pending.back());
        pending.pop_back();
        // Has to come before the loop below: iterating a shared QList through non-const references
        // would detach it, copying all its items just to free them.
        if (!list.isDetached()) continue;   // another value holds it still
        // Moving the inner list out leaves the item's own list empty, so its destructor queues
        // nothing when list goes out of scope. For [[[1]]] the queue therefore holds one list at a
        // time, however deep the nesting.
        for (Value& item : list)
            if (!item.list_.isEmpty()) pending.push_back(std::move(item.list_));
    }
    releasing = false;
}

QVariant Value::toVariant() const { return toVariant(0); }

// Recursion is bounded by depth, which is 0 for the outermost value. Only the items of a list
// survive: an array's low index and a record's names are dropped. A date-time becomes a bare
// double, so fromVariant would read it back as a Float.
QVariant Value::toVariant(int depth) const {
    switch (type_) {
    case Type::Null: return {};
    case Type::Bool: return QVariant(i_ != 0);
    case Type::Int: return QVariant(qlonglong(i_));
    case Type::Float: case Type::DateTime: return QVariant(d_);
    case Type::String: return QVariant(s_);
    case Type::List: {
        if (depth >= kMaxExpressionDepth)
            throw EExpressionError(QStringLiteral("A list nested more than %1 levels deep cannot be passed on").arg(kMaxExpressionDepth));
        QVariantList l;
        for (const Value& v : list_)
            l << v.toVariant(depth + 1);
        return l;
    }
    }
    return {};
}

}  // namespace rpt
