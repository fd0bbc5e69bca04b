// The run's own folder for working files, and the clearing of those of runs that were killed.
#include "RunFolder.h"
#include "RtlExceptions.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace {

constexpr char kPrefix[] = "rivlet-run-";

// The start time of process pid (in clock ticks since boot, /proc/<pid>/stat's 22nd field), or
// an empty text when there is no such process.
QByteArray startOf(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray stat = f.readAll();
    // The command name, in parentheses, may hold blanks: the fields are counted after it.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0) return {};
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return fields.size() > 19 ? fields[19] : QByteArray();
}

// "<pid>-<start>" of this process.
const QString& runName() {
    static const QString name = QStringLiteral("%1-%2").arg(::getpid()).arg(QString::fromLatin1(startOf(::getpid())));
    return name;
}

// Whether the run named "<pid>-<start>" is still alive.
bool alive(const QString& pid, const QString& start) {
    bool ok = false;
    const qint64 id = pid.toLongLong(&ok);
    return ok && !start.isEmpty() && startOf(id) == start.toLatin1();
}

void removeAll(const QString& path) {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()), ignored);
}

// Removes the run's folder when the process ends normally.
struct FolderOwner {
    QString path;
    ~FolderOwner() {
        if (!path.isEmpty()) removeAll(path);
    }
};

FolderOwner& owner() {
    static FolderOwner o;
    return o;
}

}  // namespace

QString RunFolder() {
    FolderOwner& o = owner();
    if (!o.path.isEmpty() && QDir(o.path).exists()) return o.path;
    ClearFilesOfEndedRuns();
    const QString path = QDir(QDir::tempPath()).filePath(QLatin1String(kPrefix) + runName());
    if (!QDir().mkpath(path)) throw EInOutError(QStringLiteral("Cannot create the working folder \"%1\"").arg(path));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    o.path = path;
    return path;
}

QString RunFileTemplate(const QString& folder) {
    return QDir(folder).filePath(QStringLiteral(".") + QLatin1String(kPrefix) + runName() + QStringLiteral("-XXXXXX"));
}

void ClearFilesOfEndedRuns(const QString& folder) {
    static const QRegularExpression name(QStringLiteral("^\\.?rivlet-run-(\\d+)-(\\d+)(?:-.*)?$"));
    const auto clear = [](const QString& where, QDir::Filters filters, bool hidden) {
        const QStringList entries = QDir(where).entryList({hidden ? QStringLiteral(".rivlet-run-*") : QStringLiteral("rivlet-run-*")},
                                                          filters | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
        for (const QString& entry : entries) {
            const QRegularExpressionMatch m = name.match(entry);
            if (m.hasMatch() && !alive(m.captured(1), m.captured(2))) removeAll(QDir(where).filePath(entry));
        }
    };
    clear(QDir::tempPath(), QDir::Dirs, false);
    if (!folder.isEmpty()) clear(folder, QDir::Files, true);
}
