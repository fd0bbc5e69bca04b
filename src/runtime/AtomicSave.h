// Whole-file reads and writes for the run-time layer's documents. A write goes to a temporary
// file in the target's folder and is renamed over the target only when complete, so a failed
// write leaves the old file as it was.
#pragma once
#include <QByteArray>
#include <QString>

// EFOpenError "Cannot open file \"<name>\". <reason>" when the file cannot be read.
QByteArray ReadFileBytes(const QString& fileName);
// EFOpenError "Cannot create file \"<name>\". <reason>" when the temporary file cannot be made,
// EInOutError "Cannot write file \"<name>\". <reason>" when writing or the rename fails.
void SaveBytesAtomically(const QString& fileName, const QByteArray& bytes);
// A working copy that is read back at once and never kept (a stored layout unpacked for a run):
// written in place, without the flush to disk that a file meant to last gets (that flush alone
// can take tens of milliseconds on a busy disk). Errors as above; a failed write leaves no
// partial copy.
void SaveWorkingCopy(const QString& fileName, const QByteArray& bytes);
