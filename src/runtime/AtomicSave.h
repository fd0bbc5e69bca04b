// Whole-file reads and writes for the run-time layer's documents. A write goes to a temporary
// file in the target's folder and is renamed over the target only when complete, so a failed
// write leaves the old file as it was.
#pragma once
#include <QByteArray>
#include <QString>

class QFileDevice;
class QIODevice;
class QSaveFile;

// EFOpenError "Cannot open file \"<name>\". <reason>" when the file cannot be read.
QByteArray ReadFileBytes(const QString& fileName);
// EFOpenError "Cannot create file \"<name>\". <reason>" when the temporary file cannot be made,
// EInOutError "Cannot write file \"<name>\". <reason>" when writing or the rename fails.
void SaveBytesAtomically(const QString& fileName, const QByteArray& bytes);
// Commits a save file: false, with the reason in f.errorString(), when it was not written whole.
// QSaveFile::commit writes out the last buffered bytes without checking them, so a disk that
// fills at that point would leave a short or empty file over the old one and report it saved;
// and after an earlier failed write it discards the file but reports "Unknown error". Here a file
// with a failed write, or whose buffer cannot be flushed, is not committed: its temporary file
// goes when the object does, and the reason stays in errorString(). A writer that ignores the
// results of its writes (QPdfWriter) may have left a failure without a reason, the flush of a
// full buffer that went out only in part: the rest is flushed again here, which gives it.
bool CommitSaveFile(QSaveFile& f);

// Writes all n bytes to a device, writing the rest again after a short write: the second write
// fails with the reason (a full disk, a file too large), which a short write does not give. The
// same holds for a file's buffer flushed part way by a write: it is flushed again on a failure.
// False on a failure, with the reason in d.errorString().
bool WriteAll(QIODevice& d, const char* data, qint64 n);
inline bool WriteAll(QIODevice& d, const QByteArray& bytes) { return WriteAll(d, bytes.constData(), bytes.size()); }

// Flushes a file's write buffer, again while some of it still goes out: a flush that writes only
// part of the buffer (a disk that fills) reports no reason, the next one does. False on a
// failure, with the reason in f.errorString().
bool FlushAll(QFileDevice& f);

// Why a write to d failed, for a writer that stops at the first failed write (QXmlStreamWriter):
// a file's buffer flushed only in part by a write reports no reason, so what is left in it is
// flushed again first. d.errorString() after that.
QString WriteFailure(QIODevice& d);
