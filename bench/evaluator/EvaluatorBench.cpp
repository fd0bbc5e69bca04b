// Time per evaluation of one expression with six operators, two built-in calls and four
// variables: prepared once and evaluated again and again, and scanned anew every time.
#include <benchmark/benchmark.h>

#include "RtlFormat.h"
#include "UParse.h"
#include "uGeneralFunctions.h"

namespace {

const QString kExpr = QStringLiteral("Round(qty * rate, 2) + GetLength(code) - disc / qty * rate + disc");

struct Session {
    Session() : formats(TFormatSettings()), ev(nullptr, &gf)
    {
        ev.RegisterVar(QStringLiteral("qty"), u'n', QStringLiteral("12"));
        ev.RegisterVar(QStringLiteral("rate"), u'n', QStringLiteral("4.125"));
        ev.RegisterVar(QStringLiteral("disc"), u'n', QStringLiteral("3"));
        ev.RegisterVar(QStringLiteral("code"), u'c', QStringLiteral("AB-1234"));
    }
    ScopedFormatSettings formats;
    TGeneralFunctions gf;
    TEVAL ev;
};

// 49.5 + 7 - 1.03125 + 3
const QString kExpected = QStringLiteral("58.46875");

void BM_Prepared(benchmark::State& state)
{
    Session s;
    const int h = s.ev.Prepare(kExpr);
    if (h < 0 || !s.ev.EvalPrepared(h) || s.ev.Value != kExpected) {
        state.SkipWithError("the prepared expression does not give the expected value");
        return;
    }
    for (auto _ : state) {
        s.ev.EvalPrepared(h);
        benchmark::DoNotOptimize(s.ev.Value.constData());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Prepared)->Iterations(1000000)->Unit(benchmark::kMicrosecond);

void BM_Unprepared(benchmark::State& state)
{
    Session s;
    if (!s.ev.Evaluate(kExpr) || s.ev.Value != kExpected) {
        state.SkipWithError("the expression does not give the expected value");
        return;
    }
    for (auto _ : state) {
        s.ev.Evaluate(kExpr);
        benchmark::DoNotOptimize(s.ev.Value.constData());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Unprepared)->Iterations(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace
