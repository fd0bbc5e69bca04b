// Export file names, folders, the whole-file write and opening the result on the desktop.
#include "ExportOptions.h"
#include "AtomicSave.h"
#include "budget/RunBudget.h"
#include "RtlExceptions.h"
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace rpt {

QString exportFileName(const QString& outfile, const QString& reportName, const QString& ext) {
    if (outfile.isEmpty()) return reportName + ext;
    return outfile.contains(ext) ? outfile : outfile + ext;
}

namespace {

const QString kNoFolder = QStringLiteral("The folder does not exist");

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

// The sentence for a target with a problem: a folder that does not exist keeps the words of the
// writers' own error ("Cannot create file"), every other problem is one of writing the file.
EFOpenError targetError(const QString& target, const QString& problem) {
    return EFOpenError(QStringLiteral("%1 \"%2\". %3")
                           .arg(problem == kNoFolder ? QStringLiteral("Cannot create file") : QStringLiteral("Cannot write file"),
                                QDir::toNativeSeparators(target), problem));
}

// A name of the path longer than a name may be, or the whole path longer than a path may be.
QString lengthProblem(const QString& target) {
    const qsizetype length = encoded(target).size();
    if (length >= PATH_MAX)
        return QStringLiteral("The path is too long (%1 bytes; a path may have %2)").arg(length).arg(PATH_MAX - 1);
    for (const QString& name : target.split(u'/', Qt::SkipEmptyParts))
        if (encoded(name).size() > NAME_MAX)
            return QStringLiteral("The name \"%1\" is too long (%2 bytes; a name may have %3)")
                .arg(name).arg(encoded(name).size()).arg(NAME_MAX);
    return QString();
}

// Whether the folder that exists can take a new file: written to and searched. Read-only for
// every user on a read-only file system; for root only there or where the file system refuses
// even root (as /proc/sys does).
QString writableProblem(const QString& folder) {
    if (::access(encoded(folder).constData(), W_OK | X_OK) == 0) return QString();
    const int error = errno;
    const QString name = QDir::toNativeSeparators(folder);
    if (error == EROFS) return QStringLiteral("The folder \"%1\" is on a read-only file system").arg(name);
    if (error == EACCES || error == EPERM) return QStringLiteral("The folder \"%1\" is read-only for this user").arg(name);
    return QStringLiteral("The folder \"%1\" cannot be written: %2").arg(name, QString::fromLocal8Bit(std::strerror(error)));
}

// Where options put the file, made absolute; whether its folder is the default folder.
QString targetOf(const ExportOptions& options, bool& intoDefault) {
    if (options.fileName.trimmed().isEmpty())
        throw EFOpenError(QStringLiteral("Cannot create file \"\". No file name given"));
    intoDefault = !options.fileName.contains(u'/') && !options.defaultPath.isEmpty();
    return QFileInfo(intoDefault ? QDir(options.defaultPath).filePath(options.fileName) : options.fileName).absoluteFilePath();
}

}  // namespace

QString targetProblem(const QString& target, bool mayCreateFolder) {
    if (QString tooLong = lengthProblem(target); !tooLong.isEmpty()) return tooLong;
    struct stat st {};
    if (::stat(encoded(target).constData(), &st) == 0 && S_ISDIR(st.st_mode)) return QStringLiteral("It is a folder");
    // The folder, or when it is missing the nearest folder above it that exists.
    QString folder = QFileInfo(target).absolutePath();
    bool missing = false;
    while (::stat(encoded(folder).constData(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            return QStringLiteral("Its folder cannot be reached: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        const QString above = QFileInfo(folder).path();
        if (above == folder) return kNoFolder;
        folder = above;
        missing = true;
    }
    if (!S_ISDIR(st.st_mode)) return QStringLiteral("\"%1\" is a file, not a folder").arg(QDir::toNativeSeparators(folder));
    if (missing && !mayCreateFolder) return kNoFolder;
    return writableProblem(folder);
}

void checkExportTarget(const ExportOptions& options) {
    bool intoDefault = false;
    const QString target = targetOf(options, intoDefault);
    if (const QString problem = targetProblem(target, intoDefault && options.createDefaultPath); !problem.isEmpty())
        throw targetError(target, problem);
}

QString exportTarget(const ExportOptions& options) {
    bool intoDefault = false;
    const QString target = targetOf(options, intoDefault);
    const bool create = intoDefault && options.createDefaultPath;
    if (const QString problem = targetProblem(target, create); !problem.isEmpty()) throw targetError(target, problem);
    const QString folder = QFileInfo(target).absolutePath();
    if (create && !QDir().mkpath(folder))
        throw EFOpenError(QStringLiteral("Cannot create folder \"%1\"").arg(QDir::toNativeSeparators(folder)));
    return target;
}

void saveWholeFile(const QString& target, const QByteArray& bytes) {
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw EFOpenError(QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(target), out.errorString()));
    if (!WriteAll(out, bytes) || !CommitSaveFile(out))
        throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(QDir::toNativeSeparators(target), out.errorString()));
}

EInOutError temporaryWriteFailure(const QString& reason) {
    return EInOutError(QStringLiteral("Cannot write a temporary file in \"%1\": %2").arg(QDir::toNativeSeparators(QDir::tempPath()), reason));
}

EInOutError writeFailure(const QIODevice& to) {
    // A file (a save file names its target) is named; any other device says only why.
    if (const auto* file = qobject_cast<const QFileDevice*>(&to); file && !file->fileName().isEmpty())
        return EInOutError(
            QStringLiteral("Cannot write file \"%1\". %2").arg(QDir::toNativeSeparators(file->fileName()), to.errorString()));
    return EInOutError(QStringLiteral("Cannot write the file: %1").arg(to.errorString()));
}

void copyDevice(QIODevice& from, QIODevice& to) {
    QByteArray block(1 << 16, Qt::Uninitialized);
    for (;;) {
        RunBudget::poll();
        const qint64 n = from.read(block.data(), block.size());
        if (n < 0) throw EInOutError(QStringLiteral("Cannot read a temporary file: %1").arg(from.errorString()));
        if (n == 0) return;
        if (!WriteAll(to, block.constData(), n)) throw writeFailure(to);
    }
}

bool finishExport(const ExportOptions& options, const QString& target) {
    if (!options.openAfterExport) return false;
    if (options.opener) return options.opener(target);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(target));
}

}  // namespace rpt
