// Whole-file reads and temporary-file-and-rename writes.
#include "AtomicSave.h"

#include "RtlExceptions.h"

#include <QFile>
#include <QSaveFile>

QByteArray ReadFileBytes(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, f.errorString()));
    return f.readAll();
}

void SaveBytesAtomically(const QString& fileName, const QByteArray& bytes) {
    QSaveFile f(fileName);
    f.setDirectWriteFallback(false);   // never write over the old file in place
    if (!f.open(QIODevice::WriteOnly))
        throw EFOpenError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, f.errorString()));
    if (!WriteAll(f, bytes)) {
        const QString reason = f.errorString();
        f.cancelWriting();
        throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, reason));
    }
    if (!CommitSaveFile(f))
        throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, f.errorString()));
}

bool CommitSaveFile(QSaveFile& f) {
    if (f.error() != QFileDevice::NoError) {
        WriteFailure(f);   // for the reason, when the failure was a flush that went out only in part
        return false;
    }
    return FlushAll(f) && f.commit();
}

QString WriteFailure(QIODevice& d) {
    if (auto* file = qobject_cast<QFileDevice*>(&d)) FlushAll(*file);
    return d.errorString();
}

bool FlushAll(QFileDevice& f) {
    for (;;) {
        const qint64 before = f.bytesToWrite();
        if (f.flush()) return true;
        if (f.bytesToWrite() >= before) return false;
    }
}

bool WriteAll(QIODevice& d, const char* data, qint64 n) {
    for (qint64 at = 0; at < n;) {
        const qint64 written = d.write(data + at, n - at);
        if (written <= 0) {
            // A file's write that had to flush its full buffer first fails without a reason when
            // that flush went out only in part; flushing the rest again gives it.
            WriteFailure(d);
            return false;
        }
        at += written;
    }
    return true;
}
