// Evaluation of memo expressions with the report script language's operator rules.
#include "Expr.h"
#include "Functions.h"
#include "RtlStrings.h"
#include "Vocabulary.h"
#include "budget/RunBudget.h"
#include <QVarLengthArray>
#include <cmath>

namespace rpt {

// ---- default context members ----

bool ExprContext::variable(const QString&, Value&) { return false; }

Value ExprContext::systemVariable(SystemVariable) {
    throw EExpressionError(QStringLiteral("Page and line numbers are only known while a report is prepared"));
}

TDateTime ExprContext::now() { return ::Now(); }

Value ExprContext::aggregate(const Expr& call) {
    throw EExpressionError(QStringLiteral("Aggregate \"%1\" is only known while a report is prepared").arg(call.source));
}

const FunctionRegistry* ExprContext::functions() const { return nullptr; }

void ExprContext::textWork(qint64) {}

bool ExprContext::passMessage(const QString&) { return false; }

namespace {

[[noreturn]] void divisionByZero() { throw EExpressionError(QStringLiteral("Division by zero")); }

qint64 textLength(const Value& v) { return v.isString() ? v.toString().size() : 0; }

bool isIntLike(const Value& v) { return v.type() == Value::Type::Int || v.type() == Value::Type::Bool; }

// Operands of arithmetic: texts must read as numbers; the result is Int when both are integers.
Value arithmetic(BinaryOp op, const Value& a, const Value& b) {
    if (isIntLike(a) && isIntLike(b) && op != BinaryOp::Div) {
        const int64_t x = a.toInt(), y = b.toInt();
        int64_t r = 0;
        switch (op) {
        case BinaryOp::Add: if (!__builtin_add_overflow(x, y, &r)) return Value(r); break;
        case BinaryOp::Sub: if (!__builtin_sub_overflow(x, y, &r)) return Value(r); break;
        case BinaryOp::Mul: if (!__builtin_mul_overflow(x, y, &r)) return Value(r); break;
        default: break;
        }
    }
    const double x = a.toDouble(), y = b.toDouble();
    double r = 0;
    switch (op) {
    case BinaryOp::Add: r = x + y; break;
    case BinaryOp::Sub: r = x - y; break;
    case BinaryOp::Mul: r = x * y; break;
    default:
        if (y == 0)
            divisionByZero();
        r = x / y;
    }
    // A date plus or minus days stays a date; the difference of two dates is a number of days.
    const bool aDate = a.isDateTime(), bDate = b.isDateTime();
    if ((op == BinaryOp::Add && (aDate != bDate)) || (op == BinaryOp::Sub && aDate && !bDate))
        return Value::dateTime(r);
    return Value(r);
}

Value integerOp(BinaryOp op, const Value& a, const Value& b) {
    const bool logical = a.type() == Value::Type::Bool && b.type() == Value::Type::Bool;
    if (logical) {
        const bool x = a.toBool(), y = b.toBool();
        switch (op) {
        case BinaryOp::And: return Value(x && y);
        case BinaryOp::Or: return Value(x || y);
        case BinaryOp::Xor: return Value(x != y);
        default: break;
        }
    }
    if (a.type() == Value::Type::Float || b.type() == Value::Type::Float) {
        // Only whole numbers take part in integer operators.
        for (const Value* v : {&a, &b})
            if (v->type() == Value::Type::Float && v->toDouble() != std::trunc(v->toDouble()))
                throwConversion(*v, "Integer");
    }
    const int64_t x = a.toInt(), y = b.toInt();
    switch (op) {
    // The smallest integer divided by -1 has no 64-bit quotient; its remainder is 0.
    case BinaryOp::IntDiv:
        if (y == 0) divisionByZero();
        if (y == -1) return Value(int64_t(0 - uint64_t(x)));
        return Value(x / y);
    case BinaryOp::Mod:
        if (y == 0) divisionByZero();
        if (y == -1) return Value(int64_t(0));
        return Value(x % y);
    case BinaryOp::And: return Value(x & y);
    case BinaryOp::Or: return Value(x | y);
    case BinaryOp::Xor: return Value(x ^ y);
    case BinaryOp::Shl: return Value(int64_t(uint64_t(x) << (y & 63)));
    default: return Value(int64_t(uint64_t(x) >> (y & 63)));
    }
}

Value binary(BinaryOp op, const Value& a, const Value& b) {
    switch (op) {
    case BinaryOp::Eq: case BinaryOp::Ne: case BinaryOp::Lt: case BinaryOp::Gt: case BinaryOp::Le:
    case BinaryOp::Ge: {
        if (a.isNull() || b.isNull()) {
            // Null equals only null; ordering puts it first.
            const bool same = a.isNull() && b.isNull();
            if (op == BinaryOp::Eq) return Value(same);
            if (op == BinaryOp::Ne) return Value(!same);
        }
        const int c = compareValues(a, b);
        switch (op) {
        case BinaryOp::Eq: return Value(c == 0);
        case BinaryOp::Ne: return Value(c != 0);
        case BinaryOp::Lt: return Value(c < 0);
        case BinaryOp::Gt: return Value(c > 0);
        case BinaryOp::Le: return Value(c <= 0);
        default: return Value(c >= 0);
        }
    }
    default:
        break;
    }
    if (a.isNull() || b.isNull())
        return {};
    switch (op) {
    case BinaryOp::Add:
        if (a.isString() && b.isString()) {
            // A text doubled in a loop would take all memory long before the step limit ends it.
            if (qint64(a.toString().size()) + b.toString().size() > kMaxTextLength)
                throw EExpressionError(QStringLiteral("A text may hold at most %1 characters").arg(kMaxTextLength));
            return Value(a.toString() + b.toString());
        }
        return arithmetic(op, a, b);
    case BinaryOp::Sub: case BinaryOp::Mul: case BinaryOp::Div:
        return arithmetic(op, a, b);
    default:
        return integerOp(op, a, b);
    }
}

Value unary(UnaryOp op, const Value& v) {
    if (v.isNull())
        return {};
    switch (op) {
    case UnaryOp::Not:
        if (v.type() == Value::Type::Bool)
            return Value(!v.toBool());
        return Value(~v.toInt());
    case UnaryOp::Neg:
        if (v.type() == Value::Type::Int)
            return Value(int64_t(0 - uint64_t(v.toInt())));  // wraps like the machine's negation
        return Value(-v.toDouble());
    case UnaryOp::Plus:
        if (v.isString())
            return Value(v.toDouble());
        return v;
    }
    return v;
}

bool systemVariableOf(const QString& name, SystemVariable& out) {
    static const struct { const char* name; SystemVariable v; } table[] = {
        {"Page", SystemVariable::Page}, {"Page#", SystemVariable::PageNumber}, {"TotalPages#", SystemVariable::TotalPages},
        {"TotalPages", SystemVariable::TotalPages}, {"Line#", SystemVariable::Line}, {"Line", SystemVariable::Line},
        {"CopyName#", SystemVariable::CopyName}};
    for (const auto& e : table)
        if (name.compare(QLatin1String(e.name), Qt::CaseInsensitive) == 0) {
            out = e.v;
            return true;
        }
    return false;
}

// A routine of the script (or a function of the host) of the same name as a built-in one is
// the one called: a script that declares its own Round means its own.
const FunctionRegistry::Entry* findFunction(const QString& name, ExprContext& ctx) {
    if (const FunctionRegistry* host = ctx.functions())
        if (const auto* f = host->find(name))
            return f;
    return builtinFunctions().find(name);
}

void checkArity(const FunctionRegistry::Entry& f, qsizetype n) {
    if (n < f.minArgs || (f.maxArgs >= 0 && n > f.maxArgs)) {
        const QString count = f.minArgs == f.maxArgs ? QString::number(f.minArgs)
                              : f.maxArgs < 0       ? QStringLiteral("at least %1").arg(f.minArgs)
                                                    : QStringLiteral("%1 to %2").arg(f.minArgs).arg(f.maxArgs);
        throw EExpressionError(QStringLiteral("Function \"%1\" expects %2 argument(s), not %3")
                                   .arg(f.name, count, QString::number(n)));
    }
}

Value name(const Expr& e, ExprContext& ctx) {
    Value v;
    SystemVariable sv;
    // <Page> and <Line> in angle brackets are the report's numbers, also where an object (a
    // memo called Page) or a script's name would answer to the bare name.
    if (e.bracketed && systemVariableOf(e.name, sv))
        return ctx.systemVariable(sv);
    if (ctx.variable(e.name, v))
        return v;
    if (systemVariableOf(e.name, sv))
        return ctx.systemVariable(sv);
    if (e.name.compare(QLatin1String("Date"), Qt::CaseInsensitive) == 0)
        return Value::dateTime(DateOf(ctx.now()));
    if (e.name.compare(QLatin1String("Time"), Qt::CaseInsensitive) == 0)
        return Value::dateTime(TimeOf(ctx.now()));
    // The flags of StringReplace.
    if (e.name.compare(QLatin1String("rfReplaceAll"), Qt::CaseInsensitive) == 0)
        return Value(int(rfReplaceAll));
    if (e.name.compare(QLatin1String("rfIgnoreCase"), Qt::CaseInsensitive) == 0)
        return Value(int(rfIgnoreCase));
    // A function without arguments may be written without parentheses (Now).
    if (const auto* f = findFunction(e.name, ctx); f && f->minArgs == 0)
        return f->fn({}, ctx);
    if (const QString reason = notRunReason(e.name); !reason.isEmpty())
        refuseName(e.name, reason);
    throw EExpressionError(QStringLiteral("Unknown variable \"%1\"").arg(e.name));
}

}  // namespace

bool isSystemVariable(const QString& name) {
    SystemVariable sv;
    return systemVariableOf(name, sv) || name.compare(QLatin1String("Date"), Qt::CaseInsensitive) == 0
           || name.compare(QLatin1String("Time"), Qt::CaseInsensitive) == 0;
}

int compareValues(const Value& a, const Value& b) {
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    if (a.isString() && b.isString())
        return AnsiCompareStr(a.toString(), b.toString()) < 0 ? -1
               : a.toString() == b.toString()                 ? 0
                                                              : 1;
    // A date against a text reads the text as a date (short date format).
    if ((a.isDateTime() && b.isString()) || (a.isString() && b.isDateTime())) {
        const double x = a.toDateTime(), y = b.toDateTime();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    if (a.type() == Value::Type::Bool && b.type() == Value::Type::Bool)
        return int(a.toBool()) - int(b.toBool());
    if (isIntLike(a) && isIntLike(b)) {
        const int64_t x = a.toInt(), y = b.toInt();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    const double x = a.toDouble(), y = b.toDouble();
    return x < y ? -1 : x > y ? 1 : 0;
}

Value evaluate(const Expr& e, ExprContext& ctx) {
    // A parsed expression counts its nodes as steps of the run's budget once, at its root.
    if (e.steps > 0) RunBudget::steps(e.steps, RunBudget::Step::Expression);
    switch (e.kind) {
    case Expr::Kind::Literal:
        return e.literal;
    case Expr::Kind::Field: {
        Value v;
        switch (ctx.fieldOf(e, v)) {
        case FieldLookup::Found:
            return v;
        case FieldLookup::UnknownDataset:
            throw EExpressionError(QStringLiteral("Unknown dataset \"%1\"").arg(e.name));
        case FieldLookup::UnknownField:
            throw EExpressionError(QStringLiteral("Unknown field \"%1\" in dataset \"%2\"").arg(e.field, e.name));
        }
        return v;
    }
    case Expr::Kind::Name:
        return name(e, ctx);
    case Expr::Kind::Unary:
        return unary(e.unary, evaluate(*e.args[0], ctx));
    case Expr::Kind::Binary: {
        // a+b+c is ((a+b)+c): the chain's left operands are walked down without recursion, so
        // only nesting (parentheses, calls) costs stack.
        QVarLengthArray<const Expr*, 16> chain;
        const Expr* n = &e;
        for (; n->kind == Expr::Kind::Binary; n = n->args[0].get())
            chain.append(n);
        Value acc = evaluate(*n, ctx);
        for (qsizetype i = chain.size() - 1; i >= 0; --i) {
            const Value right = evaluate(*chain[i]->args[1], ctx);
            // Texts read by an operator (a concatenation, a comparison) count as the run's work.
            if (acc.isString() || right.isString())
                ctx.textWork(textLength(acc) + textLength(right));
            acc = binary(chain[i]->binary, acc, right);
        }
        return acc;
    }
    case Expr::Kind::List: {
        QList<Value> items;
        for (const auto& a : e.args)
            items << evaluate(*a, ctx);
        return Value::list(items);
    }
    case Expr::Kind::Aggregate:
        return ctx.aggregate(e);
    case Expr::Kind::Call: {
        const FunctionRegistry::Entry* f = findFunction(e.name, ctx);
        if (!f) {
            if (e.name.compare(QLatin1String("ShowMessage"), Qt::CaseInsensitive) == 0 && e.args.size() == 1
                && ctx.passMessage(evaluate(*e.args[0], ctx).toString()))
                return Value();
            if (const QString reason = notRunReason(e.name); !reason.isEmpty())
                refuseName(e.name, reason);
            throw EExpressionError(QStringLiteral("Unknown function \"%1\"").arg(e.name));
        }
        checkArity(*f, qsizetype(e.args.size()));
        // IIF runs only the branch it picks, so a guarded division never fails.
        if (e.name.compare(QLatin1String("IIF"), Qt::CaseInsensitive) == 0)
            return evaluate(*e.args[evaluate(*e.args[0], ctx).toBool() ? 1 : 2], ctx);
        QList<Value> args;
        for (const auto& a : e.args)
            args << evaluate(*a, ctx);
        Value result = f->fn(args, ctx);
        if (result.isString() && result.toString().size() > kMaxTextLength)
            throw EExpressionError(QStringLiteral("%1: a text may hold at most %2 characters").arg(f->name).arg(kMaxTextLength));
        // What a function made, and the texts it reads whole, count as the run's work.
        qint64 work = textLength(result);
        if (f->readsArguments)
            for (const Value& a : args)
                work += textLength(a);
        if (work > 0)
            ctx.textWork(work);
        return result;
    }
    }
    return {};
}

}  // namespace rpt
