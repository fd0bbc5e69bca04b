// Runs the poppler and qpdf command-line tools on PDF files written by the tests.
#pragma once
#include <QProcess>
#include <QString>
#include <QStringList>

namespace reporttest {

struct ToolResult {
    int exitCode = -1;
    QString out;
};

inline ToolResult runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    ToolResult r;
    if (!p.waitForFinished(60000)) return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    return r;
}

// pdftotext -layout of the file (with the user password when given), form feeds kept.
inline QString pdfText(const QString& file, const QString& password = {}) {
    QStringList args{QStringLiteral("-layout")};
    if (!password.isEmpty()) args << QStringLiteral("-upw") << password;
    args << file << QStringLiteral("-");
    return runTool(QStringLiteral("pdftotext"), args).out;
}

}  // namespace reporttest
