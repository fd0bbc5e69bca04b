// A data context for expression tests: datasets as maps of field values, variables, page
// numbers, a fixed clock and host functions.
#pragma once
#include "expr/Expr.h"
#include "expr/Functions.h"
#include "RtlFormat.h"
#include "TestSupport.h"

#include <QMap>

namespace reporttest {

// Answers an expression's lookups from maps that a test fills in directly. Fields and variables
// missing from their maps are reported as unknown, while missing system variables and aggregates
// fall through to the base class. The clock stands still until a test assigns it, so date results
// are repeatable.
class TestContext : public rpt::ExprContext {
public:
    QMap<QString, QMap<QString, rpt::Value>> datasets;
    QMap<QString, rpt::Value> variables;
    QMap<rpt::SystemVariable, rpt::Value> system;
    // Keyed by node address, so an entry matches only that very call node, not an equal expression
    // parsed again.
    QMap<const rpt::Expr*, rpt::Value> aggregates;
    rpt::FunctionRegistry hostFunctions;
    TDateTime clock = EncodeDateTime(2024, 3, 15, 10, 30, 0, 0);

    rpt::FieldLookup field(const QString& ds, const QString& f, rpt::Value& out) override {
        // Checked before indexing, because operator[] on a non-const QMap would insert an empty
        // dataset under the unknown name.
        if (!datasets.contains(ds))
            return rpt::FieldLookup::UnknownDataset;
        if (!datasets[ds].contains(f))
            return rpt::FieldLookup::UnknownField;
        out = datasets[ds][f];
        return rpt::FieldLookup::Found;
    }
    bool variable(const QString& name, rpt::Value& out) override {
        // On a miss, out keeps whatever the caller had in it.
        if (!variables.contains(name))
            return false;
        out = variables[name];
        return true;
    }
    rpt::Value systemVariable(rpt::SystemVariable v) override {
        return system.contains(v) ? system[v] : rpt::ExprContext::systemVariable(v);
    }
    TDateTime now() override { return clock; }
    rpt::Value aggregate(const rpt::Expr& call) override {
        return aggregates.contains(&call) ? aggregates[&call] : rpt::ExprContext::aggregate(call);
    }
    // Points into this context, so it must not outlive it; never null, even with nothing
    // registered.
    const rpt::FunctionRegistry* functions() const override { return &hostFunctions; }
};

// Fixed separators and patterns, whatever the machine's locale.
inline TFormatSettings testFormatSettings() {
    TFormatSettings fs;
    fs.DecimalSeparator = u'.';
    fs.ThousandSeparator = u',';
    fs.DateSeparator = u'/';
    fs.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
    return fs;
}

}  // namespace reporttest
