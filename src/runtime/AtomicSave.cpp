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
    if (f.write(bytes) != bytes.size()) {
        const QString reason = f.errorString();
        f.cancelWriting();
        throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, reason));
    }
    if (!CommitSaveFile(f))
        throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, f.errorString()));
}

void SaveWorkingCopy(const QString& fileName, const QByteArray& bytes) {
    QFile out(fileName);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EFOpenError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, out.errorString()));
    if (out.write(bytes) != bytes.size() || !out.flush()) {
        const QString reason = out.errorString();
        out.close();
        QFile::remove(fileName);
        throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, reason));
    }
}

bool CommitSaveFile(QSaveFile& f) {
    return f.flush() && f.commit();
}
