// The trace and error log: line rules, file handling and the switch between writing and
// collecting.
#include "uDoDebug.h"

#include <QFile>
#include <cstdio>

#include "AnsiCodec.h"

namespace {

const QString kDefaultTraceFile = QStringLiteral("tracemsg.txt");

bool startsBlock(const QString& line)
{
    return line.startsWith(QLatin1String(">>"));
}

// Appends one CRLF-ended line in the ANSI code page, preceded by an empty line when it opens a
// block. The file is opened and closed per line so that each line is on disk on return. A
// failure is reported on stderr the first time only (per flag) and never raised: tracing and
// error logging must not break the operation that writes them.
void appendLine(const QString& fileName, const QString& line, bool& failureReported, const char* what)
{
    QByteArray bytes;
    if (startsBlock(line))
        bytes += "\r\n";
    bytes += ToAnsi(line);
    bytes += "\r\n";
    // Traces and error logs can hold values of the session: a new file is readable by its owner only.
    QFile file(fileName);
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (ok)
        ok = file.write(bytes) == bytes.size();
    if (ok)
        ok = file.flush();
    const QString error = file.errorString();
    file.close();
    if (!ok && !failureReported) {
        failureReported = true;
        const QByteArray text = QStringLiteral("%1 \"%2\" cannot be written (%3); later failures are not reported\n")
                                    .arg(QLatin1String(what), fileName, error)
                                    .toLocal8Bit();
        std::fputs(text.constData(), stderr);
        std::fflush(stderr);
    }
}

// Msg while tracing is off; a type of its own so that TakesLines can recognise it.
struct TraceCollector {
    TDoDebug* debug;
    void operator()(const QString& line) const { debug->CollectTraceLine(line); }
};

}  // namespace

TDoDebug::TDoDebug()
{
    SwitchTracing(false);
    debugcomp.clear();
    Mvr_logfname.clear();
    isservice = false;
    bWriteFlag = true;
}

TDoDebug::~TDoDebug() = default;

void TDoDebug::SwitchTracing(bool value)
{
    fActive = value;
    if (filename.isEmpty())
        filename = kDefaultTraceFile;
    if (value && !isservice && QFile::exists(filename))
        QFile::remove(filename);   // an old file that cannot be deleted is simply appended to
    if (value) {
        Msg = [this](const QString& line) { WriteTraceLine(line); };
        if (!isservice)
            WriteTraceLine(exedetails);
    } else {
        Msg = TraceCollector{this};
    }
}

bool TDoDebug::TakesLines() const
{
    if (!Msg)
        return false;
    const TraceCollector* collector = Msg.target<TraceCollector>();
    return !collector || (!collector->debug->isservice && !collector->debug->debugcomp.isEmpty());
}

void TDoDebug::WriteTraceLine(const QString& line)
{
    if (!bWriteFlag)
        return;
    if (line.toLower().contains(QLatin1String("connectinfo")))
        return;
    appendLine(filename, line, traceFailureReported_, "Trace file");
}

void TDoDebug::CollectTraceLine(const QString& line)
{
    if (!isservice && !debugcomp.isEmpty())
        tracefile.Add(line);
}

void TDoDebug::Log(const QString& s)
{
    if (isservice || Mvr_logfname.isEmpty())
        return;
    appendLine(Mvr_logfname, s, logFailureReported_, "Error log");
}
