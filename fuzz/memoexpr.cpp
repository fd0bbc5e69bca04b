// Report expressions: any memo text either parses or raises the expression error, and a parsed
// text expands over a row of data (or raises the expression error) without crashing.
#include "FuzzSupport.h"
#include "RtlExceptions.h"
#include "expr/MemoText.h"

namespace {

// Answers lookups with fixed values, so the outcome for a given memo text depends on the input
// bytes alone.
class OneRow : public rpt::ExprContext {
public:
    rpt::FieldLookup field(const QString& dataset, const QString& field, rpt::Value& out) override
    {
        if (dataset.compare(QStringLiteral("Orders"), Qt::CaseInsensitive) != 0) return rpt::FieldLookup::UnknownDataset;
        // The known fields each give a different kind of value: a real number, an integer, a text,
        // a date-time and, for Note, a default-constructed value. An unknown name leaves out
        // untouched.
        if (field.compare(QStringLiteral("Amount"), Qt::CaseInsensitive) == 0) out = rpt::Value(1234.5);
        else if (field.compare(QStringLiteral("Qty"), Qt::CaseInsensitive) == 0) out = rpt::Value(int64_t(7));
        else if (field.compare(QStringLiteral("Name"), Qt::CaseInsensitive) == 0) out = rpt::Value(QStringLiteral("Customer 7"));
        else if (field.compare(QStringLiteral("Due"), Qt::CaseInsensitive) == 0) out = rpt::Value::dateTime(46000.5);
        else if (field.compare(QStringLiteral("Note"), Qt::CaseInsensitive) == 0) out = rpt::Value();
        else return rpt::FieldLookup::UnknownField;
        return rpt::FieldLookup::Found;
    }
    bool variable(const QString& name, rpt::Value& out) override
    {
        if (name.compare(QStringLiteral("Title"), Qt::CaseInsensitive) != 0) return false;
        out = rpt::Value(QStringLiteral("Invoice"));
        return true;
    }
    rpt::Value systemVariable(rpt::SystemVariable v) override { return rpt::Value(int64_t(v == rpt::SystemVariable::CopyName ? 0 : 3)); }
    rpt::Value aggregate(const rpt::Expr&) override { return rpt::Value(42.0); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte picks the delimiters and display format; the rest is the memo text.
    if (size == 0) return -1;
    rpt::MemoOptions options;
    // Bit 0 chooses the delimiters and bit 1 the hiding of zeros: a first byte of 3 gives "<%,%>"
    // with zeros hidden, 2 gives "[,]" with zeros hidden.
    options.delimiters = (data[0] & 1) ? QStringLiteral("<%,%>") : QStringLiteral("[,]");
    options.hideZeros = data[0] & 2;
    const QString text = fuzz::textOf(data + 1, size - 1);
    try {
        rpt::MemoTemplate memo(text, options);
        OneRow row;
        memo.expand(row);
        // Reached only when expand did not raise.
        memo.aggregates();
    } catch (const Exception&) {
    }
    // The split stands outside any try, so an exception from it ends the fuzzer as a finding. Each
    // expression then has its own try and row, so one that is refused does not keep the later ones
    // from being evaluated.
    for (const rpt::TextPart& part : rpt::splitMemoText(text, options.delimiters)) {
        if (!part.isExpression) continue;
        try {
            OneRow row;
            rpt::evaluate(*rpt::parseExpression(part.text), row);
        } catch (const Exception&) {
        }
    }
    return 0;
}
