// Termination signals end the program through its event loop, also from inside a nested loop
// (a modal dialog) and after library code ignored or blocked them, and run the stop actions on a
// watcher thread.
#include "TerminateSignal.h"
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <thread>
#include <gtest/gtest.h>
#include <pthread.h>

namespace {

// Runs the application's loop with a nested loop open (as a modal dialog keeps one) in which
// sig arrives; returns the application's exit code and whether the nested loop ended too.
std::pair<int, bool> runWithSignalInNestedLoop(int sig) {
    bool nestedEnded = false;
    QTimer::singleShot(0, [&] {
        QEventLoop dialog;
        QTimer::singleShot(0, [sig] { ::raise(sig); });
        dialog.exec();
        nestedEnded = true;
    });
    // A loop that nothing else ends: without the handler the test times out or dies.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    guard.start(10000);
    const int code = QCoreApplication::exec();
    return {code, nestedEnded};
}

}  // namespace

namespace {

// A signal stays for the life of its process (every later test would run as told to stop), so
// each of these runs in a child of its own, which exits 0 when all holds.
[[noreturn]] void endLoopsOnEachSignal() {
    QuitOnTerminateSignals();
    bool ok = true;
    for (int sig : {SIGTERM, SIGINT}) {
        const auto [code, nestedEnded] = runWithSignalInNestedLoop(sig);
        ok = ok && code == 128 + sig && nestedEnded;
    }
    std::_Exit(ok ? 0 : 1);
}

[[noreturn]] void restoreAfterLibraryCode() {
    QuitOnTerminateSignals();
    ::signal(SIGTERM, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    RestoreTerminateSignals();
    const auto [code, nestedEnded] = runWithSignalInNestedLoop(SIGTERM);
    std::_Exit(code == 128 + SIGTERM && nestedEnded ? 0 : 1);
}

}  // namespace

TEST(TerminateSignal, EndsTheEventLoopsWithTheSignalsStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(endLoopsOnEachSignal(), ::testing::ExitedWithCode(0), "");
}

TEST(TerminateSignal, RestoredAfterLibraryCodeIgnoredAndBlockedIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(restoreAfterLibraryCode(), ::testing::ExitedWithCode(0), "");
}

namespace {

// The child of StopActionsRunOnAWatcherForSignalsWhileTheyLive: exits 0 when all holds.
[[noreturn]] void runStopActions() {
    QuitOnTerminateSignals();
    std::atomic<int> calls{0}, lateCalls{0};
    std::atomic<bool> onMainThread{false};
    const auto mainThread = std::this_thread::get_id();
    auto action = std::make_unique<StopAction>([&] {
        if (std::this_thread::get_id() == mainThread) onMainThread = true;
        ++calls;
    });
    ::raise(SIGTERM);
    for (int i = 0; i < 1000 && calls < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const StopAction late([&] { ++lateCalls; });
    action.reset();
    const int atReset = calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::_Exit(atReset >= 2 && calls == atReset && lateCalls == 0 && !onMainThread ? 0 : 1);
}

}  // namespace

// A stop action runs on the watcher thread for a signal that arrives while it lives, again and
// again until it goes (a wait begun after the first call is ended too); one made after the signal
// does not run for it, and none runs once destroyed. A signal stays for the life of its process,
// so this runs in a child of its own.
TEST(TerminateSignal, StopActionsRunOnAWatcherForSignalsWhileTheyLive) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runStopActions(), ::testing::ExitedWithCode(0), "");
}
