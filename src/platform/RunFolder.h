// The working files of one run of the program live in one folder of its own under the temp
// folder, "rivlet-run-<pid>-<start>" (the process's id and its start time, so that a later process
// with the same id is told apart). The folder goes, with whatever is left in it, when the process
// ends normally; one of a run that was killed stays behind until the next run of the program
// (which clears them as it starts, and again when it makes its own folder) clears the folders (and
// the files named after them, see RunFileTemplate) of runs no longer alive.
#pragma once
#include <QString>

// The run's folder, made on first use. Raises EInOutError when it cannot be made.
QString RunFolder();

// A QTemporaryFile template for a working file beside a target in folder (a file renamed over
// the target when whole): a hidden name that carries the run's name, so that the next run clears
// it from that folder when this one was killed on its way (see ClearFilesOfEndedRuns).
QString RunFileTemplate(const QString& folder);

// Removes the run folders under the temp folder, and the files of RunFileTemplate in folder
// (when not empty), that belong to processes no longer alive.
void ClearFilesOfEndedRuns(const QString& folder = QString());
