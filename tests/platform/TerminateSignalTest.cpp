// Termination signals end the program through its event loop, also from inside a nested loop
// (a modal dialog) and after library code ignored or blocked them.
#include "TerminateSignal.h"
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <csignal>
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

TEST(TerminateSignal, EndsTheEventLoopsWithTheSignalsStatus) {
    QuitOnTerminateSignals();
    for (int sig : {SIGTERM, SIGINT}) {
        const auto [code, nestedEnded] = runWithSignalInNestedLoop(sig);
        EXPECT_EQ(code, 128 + sig);
        EXPECT_TRUE(nestedEnded);
    }
}

TEST(TerminateSignal, RestoredAfterLibraryCodeIgnoredAndBlockedIt) {
    QuitOnTerminateSignals();
    ::signal(SIGTERM, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    RestoreTerminateSignals();
    const auto [code, nestedEnded] = runWithSignalInNestedLoop(SIGTERM);
    EXPECT_EQ(code, 128 + SIGTERM);
    EXPECT_TRUE(nestedEnded);
}
