// Aggregate accumulators.
#include "Aggregates.h"
#include "budget/RunBudget.h"

namespace rpt {

// Folds a band's rows into one value: addRow evaluates the argument and hands it to addValue,
// which keeps a count, a sum and a best value, from which value() picks by the aggregate's kind
// until reset() starts afresh.
AggregateAccumulator::AggregateAccumulator(const Expr& call) : call_(&call) {
    if (call.kind != Expr::Kind::Aggregate)
        throw EExpressionError(QStringLiteral("\"%1\" is not an aggregate").arg(call.source));
}

void AggregateAccumulator::addRow(ExprContext& ctx) {
    // A row added counts as steps of the run's budget: the update as much as a lookup, and its
    // argument's nodes.
    RunBudget::steps(4 + call_->argumentSteps, RunBudget::Step::Aggregate);
    if (call_->args.empty()) {   // COUNT(band)
        ++count_;
        return;
    }
    addValue(evaluate(*call_->args[0], ctx));
}

void AggregateAccumulator::addValue(const Value& v) {
    if (v.isNull())
        return;
    ++count_;
    switch (call_->aggregate) {
    case AggregateKind::Sum: case AggregateKind::Avg:
        // The sum stays an integer until an addition overflows or a value of another type arrives;
        // after that it is a double until reset().
        if (sum_.type() == Value::Type::Int && v.type() == Value::Type::Int) {
            int64_t r = 0;
            if (!__builtin_add_overflow(sum_.toInt(), v.toInt(), &r)) {
                sum_ = Value(r);
                break;
            }
        }
        sum_ = Value(sum_.toDouble() + v.toDouble());
        break;
    case AggregateKind::Min:
        // The comparison is strict, so of equal values the first stays.
        if (best_.isNull() || compareValues(v, best_) < 0)
            best_ = v;
        break;
    case AggregateKind::Max:
        if (best_.isNull() || compareValues(v, best_) > 0)
            best_ = v;
        break;
    case AggregateKind::Count:
        break;
    }
}

void AggregateAccumulator::reset() {
    sum_ = Value(int64_t(0));
    best_ = Value();
    count_ = 0;
}

Value AggregateAccumulator::value() const {
    switch (call_->aggregate) {
    case AggregateKind::Sum: return sum_;
    case AggregateKind::Count: return Value(count_);
    // count_ leaves nulls out, so 2, null and 4 average to 6 / 2 = 3.
    case AggregateKind::Avg: return count_ ? Value(sum_.toDouble() / double(count_)) : Value(0.0);
    default: return best_;
    }
}

}  // namespace rpt
