// The dot-matrix text file handed to CUPS lp as a raw job.
#include "DotMatrixPrint.h"
#include "AtomicSave.h"
#include "TextExport.h"
#include "AnsiCodec.h"
#include "RtlExceptions.h"
#include "TerminateSignal.h"
#include "budget/RunBudget.h"
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>
#include <algorithm>

namespace rpt {

namespace {

void trace(const DotMatrixPrintSettings& s, const QString& line) {
    if (s.trace) s.trace(line);
}

[[noreturn]] void fail(const DotMatrixPrintSettings& s, const QString& message) {
    trace(s, message);
    throw Exception(message);
}

// The lines of a text file as a string list loads them: CR LF, LF or CR end a line, and a
// line end at the very end opens no further line.
QStringList textLines(const QByteArray& bytes) {
    QString text = FromAnsi(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

}  // namespace

QStringList dotMatrixPrintArguments(const DotMatrixPrintSettings& s, const QString& textFile) {
    trace(s, QStringLiteral("Dos-filename :") + textFile);
    const QString details = QDir(s.startPath).filePath(QStringLiteral("PrinterDetails.txt"));
    QStringList args;
    if (QFileInfo::exists(details)) {
        trace(s, QStringLiteral("Connecting Network printer... "));
        QFile f(details);
        if (!f.open(QIODevice::ReadOnly)) fail(s, QStringLiteral("Cannot open file \"%1\". %2").arg(details, f.errorString()));
        const QStringList lines = textLines(f.readAll());
        if (lines.size() < 2) fail(s, QStringLiteral("Printer information not found in the file ''PrinterDetails.txt'"));
        const QString server = lines[0].trimmed(), queue = lines[1].trimmed();
        if (server.isEmpty())
            fail(s, QStringLiteral("Please provide the computer name or the IP address where the printer is located in the file 'PrinterDetails.txt'"));
        if (queue.isEmpty()) fail(s, QStringLiteral("Please provide the share name of the printer in the file ''PrinterDetails.txt'"));
        // The values travel as arguments of their own: "-h" and "-d" take the next argument
        // whole, whatever characters it holds.
        args << QStringLiteral("-h") << server << QStringLiteral("-d") << queue;
    } else {
        trace(s, QStringLiteral("Connecting Local printer... "));
    }
    args << QStringLiteral("-o") << QStringLiteral("raw") << QStringLiteral("--") << textFile;
    return args;
}

void printDotMatrix(const PreparedReport& report, const DotMatrixPrintSettings& s) {
    // A unique name: two runs at once never print each other's text.
    QTemporaryFile file(QDir(s.startPath).filePath(QStringLiteral("DPfileXXXXXX.txt")));
    if (!file.open()) fail(s, QStringLiteral("Cannot create the print file in \"%1\". %2").arg(QDir::toNativeSeparators(s.startPath), file.errorString()));
    // Written a page at a time: the text of a long report is never whole in memory.
    if (!writeReportText(report, file, {.pageBreaks = false, .output = Output::Print, .printerCodes = true}) || !FlushAll(file))
        fail(s, QStringLiteral("Cannot write file \"%1\". %2").arg(file.fileName(), file.errorString()));
    file.close();
    const QStringList args = dotMatrixPrintArguments(s, QFileInfo(file.fileName()).absoluteFilePath());
    QProcess lp;
    lp.start(s.lpProgram, args);
    if (!lp.waitForStarted()) fail(s, QStringLiteral("Cannot start \"%1\": %2").arg(s.lpProgram, lp.errorString()));
    // Waited for in short steps: a stop request ends lp and the run within a moment.
    const QDeadlineTimer deadline(qint64(s.timeoutSeconds) * 1000);
    while (!lp.waitForFinished(int(std::clamp<qint64>(deadline.remainingTime(), 1, 100)))) {
        const bool stopped = TerminateSignalReceived() != 0;
        if (!stopped && !deadline.hasExpired()) continue;
        lp.kill();
        lp.waitForFinished();
        if (stopped) RunBudget::throwIfStopRequested();
        fail(s, QStringLiteral("\"%1\" did not finish within %2 seconds").arg(s.lpProgram).arg(s.timeoutSeconds));
    }
    if (lp.exitStatus() != QProcess::NormalExit || lp.exitCode() != 0) {
        const QString why = QString::fromLocal8Bit(lp.readAllStandardError()).trimmed();
        fail(s, QStringLiteral("Printing failed (%1 exit code %2)%3").arg(s.lpProgram).arg(lp.exitCode())
                    .arg(why.isEmpty() ? QString() : QStringLiteral(": ") + why));
    }
}

}  // namespace rpt
