// Whole-process measurements: a benchmark runs a program (or itself in a child mode) as a child
// process and reads the child's own wall time, CPU time and peak resident memory (wait4's
// rusage, so nothing of the benchmark process itself counts). Pairs of runs are interleaved so
// that a busy machine slows both sides alike; the figures are medians.
#pragma once
#include <QString>
#include <QStringList>
#include <benchmark/benchmark.h>
#include <functional>
#include <vector>

namespace benchchild {

// A child mode of the benchmark executable: `bench_x --child=NAME args...` runs it instead of
// the benchmarks, after the application object exists. Register with a static RegisterChild.
using ChildMain = int (*)(const QStringList& args);
struct RegisterChild {
    RegisterChild(const char* name, ChildMain main);
};
// The child mode named on the command line, run; -1 when there is none.
int runChildMode(int argc, char** argv);

struct ChildStats {
    bool ok = false;
    QString error;        // the child's error output when it failed
    double wallS = 0;     // from start to exit
    double cpuS = 0;      // user + system time of the child
    double peakMiB = 0;   // the child's maximum resident set
};

// Runs program with args in folder (empty: the current one) and waits for it.
ChildStats runChild(const QString& program, const QStringList& args, const QString& folder = QString());
// This executable in one of its child modes.
ChildStats runSelf(const char* mode, const QStringList& args, const QString& folder = QString());

// One measured side of a pair.
struct Side {
    const char* name;   // counter prefix: "plain", "engine"
    std::function<ChildStats()> run;
};

// Runs the sides one after the other, rounds times, and sets counters: <side>_wall_s,
// <side>_cpu_s, <side>_peak_mib (medians) and, with two sides or more, wall_ratio and cpu_ratio:
// the median of each round's ratio of the last side to the first (the sides of a round ran under
// about the same load, which drifts between rounds). The benchmark's iteration time is the last
// side's median wall time.
void runSides(benchmark::State& state, const std::vector<const Side*>& sides, int rounds);
// runSides with two sides.
void runPairs(benchmark::State& state, const Side& first, const Side& second, int rounds);
// One side alone, rounds times: the same counters without the ratios.
void runRepeated(benchmark::State& state, const Side& side, int rounds);

// The median of v (0 when empty).
double median(std::vector<double> v);
// The machine's load average over the last minute (0 when it cannot be read).
double loadAverage();

}  // namespace benchchild
