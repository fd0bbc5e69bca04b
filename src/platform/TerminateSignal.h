// SIGTERM, SIGINT and SIGHUP end the program through its event loop instead of killing it where
// it stands: every running event loop (a modal dialog's too) leaves, the windows and objects are
// destroyed as usual, temporary files are removed, and the process exits with 128 + the signal.
// Work that does not return to the event loop (a report being prepared) asks
// TerminateSignalReceived() at its steps and ends itself.
#pragma once

// Installs the handlers once; needs a QCoreApplication. Safe to call again.
void QuitOnTerminateSignals();
// Installs them again and unblocks the signals in this thread: call after library code that may
// have changed them (print dialogs talk to the print system through such code).
void RestoreTerminateSignals();
// The signal that asked the process to stop since the handlers were installed, or 0. Cheap
// (one atomic read): long work asks it at every step.
int TerminateSignalReceived();
