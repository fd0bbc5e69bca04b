// SIGTERM, SIGINT and SIGHUP end the program through its event loop instead of killing it where
// it stands: every running event loop (a modal dialog's too) leaves, the windows and objects are
// destroyed as usual, temporary files are removed, and the process exits with 128 + the signal.
#pragma once

// Installs the handlers once; needs a QCoreApplication. Safe to call again.
void QuitOnTerminateSignals();
// Installs them again and unblocks the signals in this thread: call after library code that may
// have changed them (print dialogs talk to the print system through such code).
void RestoreTerminateSignals();
