// Child processes of the benchmarks: the child-mode registry, spawning with wait4's rusage, and
// interleaved pairs with medians.
#include "ChildRun.h"
#include <cstdio>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Starts programs as child processes, measures each one and condenses repeated runs into benchmark
// counters. RegisterChild objects fill a registry, in which runChildMode looks up the mode when
// the executable is started with --child=NAME. On the measuring side runSelf builds such a command
// line for runChild, which spawns, waits and fills a ChildStats. runSides calls the sides in turn,
// collects their stats round by round and publishes medians; runPairs and runRepeated only pass
// their sides on to it.
extern char** environ;

namespace benchchild {

namespace {

// The map is a static inside a function so that it exists at its first use: RegisterChild objects
// are built during static initialization, whose order between source files is not fixed.
std::map<std::string, ChildMain>& registry() {
    static std::map<std::string, ChildMain> modes;
    return modes;
}

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

}  // namespace

// Sorts its own copy, so the caller's values stay in round order. An even count averages the
// middle two: {4, 1, 3, 2} gives 2.5.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double loadAverage() {
    double load = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = 0;
        std::fclose(f);
    }
    return load;
}

RegisterChild::RegisterChild(const char* name, ChildMain main) { registry()[name] = main; }

int runChildMode(int argc, char** argv) {
    // rfind from position 0 can match only at the start, so this is a prefix test; the 8 below is
    // the length of "--child=".
    if (argc < 2 || std::string(argv[1]).rfind("--child=", 0) != 0) return -1;
    const std::string name = std::string(argv[1]).substr(8);
    const auto it = registry().find(name);
    // An unknown mode gives 2 rather than -1, which would tell the caller that no child mode was
    // asked for.
    if (it == registry().end()) {
        fprintf(stderr, "no child mode %s\n", name.c_str());
        return 2;
    }
    QStringList args;
    for (int i = 2; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    return it->second(args);
}

ChildStats runChild(const QString& program, const QStringList& args, const QString& folder) {
    ChildStats stats;
    // The child's error output goes to a file read back when it fails.
    QTemporaryFile errors(QDir::tempPath() + QStringLiteral("/bench-child-XXXXXX"));
    if (!errors.open()) {
        stats.error = QStringLiteral("cannot create a temporary file");
        return stats;
    }
    // argv points into these byte arrays, so all of them are in place before the pointers are
    // taken, and they must outlive the spawn.
    std::vector<QByteArray> argBytes{QFile::encodeName(program)};
    for (const QString& a : args) argBytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : argBytes) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray errName = QFile::encodeName(errors.fileName());
    posix_spawn_file_actions_addopen(&actions, 2, errName.constData(), O_WRONLY | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const QString oldDir = QDir::currentPath();
    // The child inherits the current directory, so the parent moves there just for the spawn and
    // returns even when it fails. The directory belongs to the whole process, other threads
    // included.
    if (!folder.isEmpty()) QDir::setCurrent(folder);
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    if (!folder.isEmpty()) QDir::setCurrent(oldDir);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        stats.error = QStringLiteral("cannot start %1: %2").arg(program, QString::fromLocal8Bit(strerror(rc)));
        return stats;
    }
    int status = 0;
    rusage usage{};
    // A signal can interrupt the wait before the child has ended; only then is it repeated.
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    stats.wallS = double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
    stats.cpuS = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    // Linux reports ru_maxrss in KiB: 51200 becomes 50 MiB.
    stats.peakMiB = double(usage.ru_maxrss) / 1024.0;
    stats.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!stats.ok) {
        errors.seek(0);
        stats.error = QString::fromLocal8Bit(errors.readAll()).trimmed();
        // This is the raw wait status, not the exit code: a silent exit with code 2 shows as 512,
        // a kill by signal 9 as 9.
        if (stats.error.isEmpty()) stats.error = QStringLiteral("%1 failed (status %2)").arg(program).arg(status);
    }
    return stats;
}

ChildStats runSelf(const char* mode, const QStringList& args, const QString& folder) {
    return runChild(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--child=") + QLatin1String(mode)} + args, folder);
}

void runSides(benchmark::State& state, const std::vector<const Side*>& sides, int rounds) {
    const size_t n = sides.size();
    std::vector<std::vector<double>> wall(n), cpu(n), peak(n);
    std::vector<double> wallRatio, cpuRatio;
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            for (size_t s = 0; s < n; ++s) {
                const ChildStats st = sides[s]->run();
                if (!st.ok) {
                    state.SkipWithError(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(sides[s]->name), st.error)));
                    return;
                }
                wall[s].push_back(st.wallS);
                cpu[s].push_back(st.cpuS);
                peak[s].push_back(st.peakMiB);
            }
            if (n >= 2) {
                // back() is this round's value on both sides. A quiet round of 2 s and 3 s and a
                // busy one of 4 s and 6 s both give 1.5.
                wallRatio.push_back(wall[n - 1].back() / wall[0].back());
                cpuRatio.push_back(cpu[n - 1].back() / cpu[0].back());
            }
        }
        state.SetIterationTime(median(wall[n - 1]));
    }
    for (size_t s = 0; s < n; ++s) {
        const std::string name = sides[s]->name;
        state.counters[name + "_wall_s"] = median(wall[s]);
        state.counters[name + "_cpu_s"] = median(cpu[s]);
        state.counters[name + "_peak_mib"] = median(peak[s]);
    }
    if (n >= 2) {
        state.counters["wall_ratio"] = median(wallRatio);
        state.counters["cpu_ratio"] = median(cpuRatio);
    }
}

void runPairs(benchmark::State& state, const Side& first, const Side& second, int rounds) {
    runSides(state, {&first, &second}, rounds);
}

void runRepeated(benchmark::State& state, const Side& side, int rounds) { runSides(state, {&side}, rounds); }

}  // namespace benchchild
