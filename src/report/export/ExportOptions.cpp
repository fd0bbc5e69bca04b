// Export file names, folders, the whole-file write and opening the result on the desktop.
#include "ExportOptions.h"
#include "AtomicSave.h"
#include "budget/RunBudget.h"
#include "RtlExceptions.h"
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

namespace rpt {

QString exportFileName(const QString& outfile, const QString& reportName, const QString& ext) {
    if (outfile.isEmpty()) return reportName + ext;
    return outfile.contains(ext) ? outfile : outfile + ext;
}

QString exportTarget(const ExportOptions& options) {
    if (options.fileName.trimmed().isEmpty())
        throw EFOpenError(QStringLiteral("Cannot create file \"\". No file name given"));
    const bool bare = !options.fileName.contains(u'/') && !options.defaultPath.isEmpty();
    const QString target = QFileInfo(bare ? QDir(options.defaultPath).filePath(options.fileName)
                                          : options.fileName).absoluteFilePath();
    const QString folder = QFileInfo(target).absolutePath();
    if (bare && options.createDefaultPath && !QDir().mkpath(folder))
        throw EFOpenError(QStringLiteral("Cannot create folder \"%1\"").arg(QDir::toNativeSeparators(folder)));
    if (!QFileInfo(folder).isDir())
        throw EFOpenError(QStringLiteral("Cannot create file \"%1\". The folder does not exist")
                              .arg(QDir::toNativeSeparators(target)));
    return target;
}

void saveWholeFile(const QString& target, const QByteArray& bytes) {
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw EFOpenError(QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(target), out.errorString()));
    if (!WriteAll(out, bytes) || !CommitSaveFile(out))
        throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(QDir::toNativeSeparators(target), out.errorString()));
}

void copyDevice(QIODevice& from, QIODevice& to) {
    QByteArray block(1 << 16, Qt::Uninitialized);
    for (;;) {
        RunBudget::poll();
        const qint64 n = from.read(block.data(), block.size());
        if (n < 0) throw EInOutError(QStringLiteral("Cannot read a temporary file: %1").arg(from.errorString()));
        if (n == 0) return;
        if (!WriteAll(to, block.constData(), n)) throw EInOutError(QStringLiteral("Cannot write the file: %1").arg(to.errorString()));
    }
}

bool finishExport(const ExportOptions& options, const QString& target) {
    if (!options.openAfterExport) return false;
    if (options.opener) return options.opener(target);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(target));
}

}  // namespace rpt
