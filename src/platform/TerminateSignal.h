// SIGTERM, SIGINT and SIGHUP end the program through its event loop instead of killing it where
// it stands: every running event loop (a modal dialog's too) leaves, the windows and objects are
// destroyed as usual, temporary files are removed, and the process exits with 128 + the signal.
// Work that does not return to the event loop (a report being prepared) asks
// TerminateSignalReceived() at its steps and ends itself. Work that waits where it cannot ask
// (a statement running at a server, a child process) is ended by a StopAction.
#pragma once
#include <functional>

// Installs the handlers, and once a QCoreApplication exists the notifier that ends its event
// loop. Safe to call again: a program calls it as it starts (a signal from then on is heard, not
// the default end of the process that would leave its working files) and again once its
// application object is made.
void QuitOnTerminateSignals();
// Installs them again and unblocks the signals in this thread: call after library code that may
// have changed them (print dialogs talk to the print system through such code).
void RestoreTerminateSignals();
// The signal that asked the process to stop since the handlers were installed, or 0. Cheap
// (one atomic read): long work asks it at every step.
int TerminateSignalReceived();

// What ends a wait the stopping thread cannot end itself: a termination signal that arrives while
// the object lives makes its action run on a watcher thread (never in the signal handler), at
// once and then every 100 ms for as long as the object lives, so that a wait begun just after a
// cancel is cancelled as well. (A signal received before the object was made does not run it:
// work begun after a stop asks TerminateSignalReceived() itself.) The action must be quick and
// safe to call from another thread, and harmless when there is nothing to end (a cancel of a
// statement that has finished). The destructor waits for a call in progress to return, so the
// action may use what its owner frees afterwards.
class StopAction {
public:
    explicit StopAction(std::function<void()> action);
    ~StopAction();
    StopAction(const StopAction&) = delete;
    StopAction& operator=(const StopAction&) = delete;

private:
    unsigned long long id_;
};
