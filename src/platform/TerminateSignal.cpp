// Termination signals turned into an exit of the event loop: the handler only writes the signal
// number to a pipe; a socket notifier on the other end asks the application to exit.
#include "TerminateSignal.h"
#include <QCoreApplication>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <semaphore.h>
#include <thread>
#include <unistd.h>

namespace {

int pipeFds[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// The first signal received; read by work that does not return to the event loop.
std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");
// Signals received so far, and a post for each (sem_post may be called in a handler) for the
// watcher of the stop actions.
std::atomic<unsigned> signalCount{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "set from a signal handler");
sem_t stopPosted;
const bool stopPostedReady = ::sem_init(&stopPosted, 0, 0) == 0;

void onSignal(int sig) {
    const int saved = errno;
    int none = 0;
    received.compare_exchange_strong(none, sig, std::memory_order_relaxed);
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &byte, 1);
    signalCount.fetch_add(1, std::memory_order_relaxed);
    if (stopPostedReady) ::sem_post(&stopPosted);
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
    static bool notified = false;   // the event loop has its notifier
    if (pipeFds[0] < 0 && ::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    installHandlers();
    if (notified || !QCoreApplication::instance()) return;
    notified = true;
    // A signal that came before the application was made waits in the pipe: the notifier sees
    // it as soon as the event loop runs.
    auto* notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        unsigned char byte = 0;
        int sig = 0;
        while (::read(pipeFds[0], &byte, 1) == 1) sig = byte;
        if (sig) QCoreApplication::exit(128 + sig);
    });
}

void RestoreTerminateSignals() {
    if (pipeFds[0] >= 0) installHandlers();
}

int TerminateSignalReceived() {
    return received.load(std::memory_order_relaxed);
}

namespace {

// The stop actions and the thread that runs them. Made once and never freed: the watcher runs
// until the process ends, and may still look at the list while static objects are destroyed.
struct StopWatcher {
    struct Action {
        std::function<void()> run;
        unsigned since;   // the signals received when it was made: it runs for a later one
    };
    std::mutex mutex;   // held while actions run, so that a destructor waits for its call
    std::map<unsigned long long, Action> actions;
    unsigned long long nextId = 0;

    StopWatcher() { std::thread([this] { watch(); }).detach(); }

    // Runs the actions a signal came for since they were made; whether there were any.
    bool runDue() {
        const std::lock_guard<std::mutex> lock(mutex);
        const unsigned now = signalCount.load(std::memory_order_relaxed);
        bool any = false;
        for (auto& [id, action] : actions) {
            if (action.since == now) continue;
            any = true;
            try {
                action.run();
            } catch (...) {
                // An action that fails leaves the others to run; the run ends anyway.
            }
        }
        return any;
    }

    void watch() {
        for (;;) {
            if (runDue()) {
                // Again while they live: a wait begun just after a cancel is cancelled too.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            } else if (stopPostedReady) {
                while (::sem_wait(&stopPosted) != 0 && errno == EINTR) {}
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }
};

StopWatcher& stopWatcher() {
    static StopWatcher* watcher = new StopWatcher;
    return *watcher;
}

}  // namespace

StopAction::StopAction(std::function<void()> action) {
    StopWatcher& w = stopWatcher();
    const std::lock_guard<std::mutex> lock(w.mutex);
    id_ = ++w.nextId;
    w.actions.emplace(id_, StopWatcher::Action{std::move(action), signalCount.load(std::memory_order_relaxed)});
}

StopAction::~StopAction() {
    StopWatcher& w = stopWatcher();
    const std::lock_guard<std::mutex> lock(w.mutex);
    w.actions.erase(id_);
}
