#include "ProcessStart.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {
QString& opener()
{
    static QString program = QStringLiteral("xdg-open");
    return program;
}
}  // namespace

bool StartProgram(const QString& program, const QStringList& arguments)
{
    if (program.isEmpty())
        return false;
    QString path = program;
    if (!program.contains(u'/')) {
        path = QStandardPaths::findExecutable(program);
        if (path.isEmpty())
            return false;
    }
    const QFileInfo info(path);
    if (!info.isFile() || !info.isExecutable())
        return false;
    return QProcess::startDetached(info.absoluteFilePath(), arguments);
}

bool OpenDocument(const QString& file) { return StartProgram(opener(), {QFileInfo(file).absoluteFilePath()}); }

void SetDocumentOpener(const QString& program) { opener() = program; }
