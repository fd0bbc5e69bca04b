// Termination signals turned into an exit of the event loop: the handler only writes the signal
// number to a pipe; a socket notifier on the other end asks the application to exit.
#include "TerminateSignal.h"
#include <QCoreApplication>
#include <QSocketNotifier>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

int pipeFds[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// The first signal received; read by work that does not return to the event loop.
std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

void onSignal(int sig) {
    const int saved = errno;
    int none = 0;
    received.compare_exchange_strong(none, sig, std::memory_order_relaxed);
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &byte, 1);
    errno = saved;
}

void installHandlers() {
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kSignals) {
        ::sigaction(sig, &sa, nullptr);
        sigaddset(&set, sig);
    }
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

void QuitOnTerminateSignals() {
    if (pipeFds[0] >= 0) {
        installHandlers();
        return;
    }
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        unsigned char byte = 0;
        int sig = 0;
        while (::read(pipeFds[0], &byte, 1) == 1) sig = byte;
        if (sig) QCoreApplication::exit(128 + sig);
    });
    installHandlers();
}

void RestoreTerminateSignals() {
    if (pipeFds[0] >= 0) installHandlers();
}

int TerminateSignalReceived() {
    return received.load(std::memory_order_relaxed);
}
