// A form-data expression over a grid of 1,000 rows: Sum of the amount column (each amount the
// product of a quantity and a rate, as a form computes it) over the rows of one type, evaluated
// through the transaction evaluator over the form model and over a transaction buffer holding
// the same rows, against a plain C++ loop that does the same over the same texts (compare the
// type, read the amount, add). Runs without a server: the session is a recording connection.
#include <benchmark/benchmark.h>

#include "FormEvalTestSupport.h"
#include "UTarvoEVAL.h"
#include "uStoreData.h"

namespace {

constexpr int kRows = 1000;

struct Grid {
    Grid()
    {
        using structtest::fieldNode;
        using structtest::frameNode;
        model = std::make_unique<TStructDef>(
            s.mvr.get(), QStringLiteral("sinv"),
            structtest::parse(structtest::doc(frameNode(1, QStringLiteral("sinv")) + fieldNode(QStringLiteral("docno")) +
                                              frameNode(2, QStringLiteral("sinvdet"), true) +
                                              fieldNode(QStringLiteral("type")) +
                                              fieldNode(QStringLiteral("amount"), QStringLiteral("<a3>Numeric</a3>")))));
        for (int r = 1; r <= kRows; ++r) {
            const QString type = r % 3 ? QStringLiteral("A") : QStringLiteral("B");
            const QString amount = FloatToStr((r % 17 + 1) * 2.75);   // quantity x rate
            model->SetFieldValue(QStringLiteral("type"), r, type, QString(), 0, 0, 0);
            model->SetFieldValue(QStringLiteral("amount"), r, amount, QString(), 0, 0, 0);
            types.push_back(type);
            amounts.push_back(amount);
        }
        ev = std::make_unique<TTarvoEVAL>(s.mvr.get());
        ev->SetStructDef(model.get());
        buffer = std::make_unique<TStoreData>(model.get(), QStringLiteral("sinv"));
        for (int r = 1; r <= kRows; ++r) {
            buffer->SubmitValue(QStringLiteral("type"), r, types[r - 1], QString(), 0, 0, 0);
            buffer->SubmitValue(QStringLiteral("amount"), r, amounts[r - 1], QString(), 0, 0, 0);
        }
        storeEv = std::make_unique<TTarvoEVAL>(s.mvr.get());
        storeEv->SetStoreData(buffer.get());
    }
    // What the expression must give: the plain loop's sum in the evaluator's number text.
    double plainSum() const
    {
        double sum = 0;
        for (int i = 0; i < kRows; ++i)
            if (types[i] == u"A")
                sum += StrToFloat(amounts[i]);
        return sum;
    }

    OfflineSession s;
    std::unique_ptr<TStructDef> model;
    std::unique_ptr<TTarvoEVAL> ev;
    std::unique_ptr<TStoreData> buffer;
    std::unique_ptr<TTarvoEVAL> storeEv;   // store mode over buffer
    std::vector<QString> types, amounts;
};

const QString kExpr = QStringLiteral("Sum({type}, {A}, {amount})");

// Prepared once, evaluated again and again by ev.
void runSum(benchmark::State& state, const Grid& g, TTarvoEVAL& ev)
{
    const int h = ev.Prepare(kExpr);
    if (h < 0 || !ev.EvalPrepared(h) || ev.Value != FloatToStr(g.plainSum())) {
        state.SkipWithError("the expression does not give the plain loop's sum");
        return;
    }
    for (auto _ : state) {
        ev.EvalPrepared(h);
        benchmark::DoNotOptimize(ev.Value.constData());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SumOverTheFormModel(benchmark::State& state)
{
    Grid g;
    runSum(state, g, *g.ev);
}
BENCHMARK(BM_SumOverTheFormModel)->Unit(benchmark::kMicrosecond);

void BM_SumOverTheBuffer(benchmark::State& state)
{
    Grid g;
    runSum(state, g, *g.storeEv);
}
BENCHMARK(BM_SumOverTheBuffer)->Unit(benchmark::kMicrosecond);

void BM_SumPlainLoop(benchmark::State& state)
{
    Grid g;
    for (auto _ : state) {
        const double sum = g.plainSum();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SumPlainLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
