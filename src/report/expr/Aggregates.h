// Accumulators behind SUM, COUNT, AVG, MIN and MAX. The band engine keeps one per aggregate node
// (MemoTemplate::aggregates), feeds it each row of the node's band, answers
// ExprContext::aggregate with value(), and resets it after the footer unless it is a running total.
#pragma once
#include "Expr.h"

namespace rpt {

class AggregateAccumulator {
public:
    // call: an Expr of kind Aggregate; it must outlive the accumulator.
    explicit AggregateAccumulator(const Expr& call);
    const Expr& call() const { return *call_; }
    QString band() const { return call_->name; }
    bool countsInvisibleRows() const { return call_->flags & kAggregateCountInvisible; }
    bool isRunningTotal() const { return call_->flags & kAggregateRunningTotal; }

    // Evaluates the argument for the current row and takes it in (COUNT of a band counts the
    // row). Null values are skipped. Evaluation errors propagate.
    void addRow(ExprContext& ctx);
    void addValue(const Value& v);
    void reset();
    // SUM and COUNT: 0 when empty; AVG: 0 when empty; MIN and MAX: null when empty.
    Value value() const;

private:
    const Expr* call_;
    Value sum_ = Value(int64_t(0));
    Value best_;
    int64_t count_ = 0;
};

}  // namespace rpt
