// Dot-matrix printing: the report as a character grid (see TextExport) in a text file that is
// handed to the CUPS "lp" command as a raw job. The command runs with an argument vector, never
// through a shell. "PrinterDetails.txt" in the start folder names a network printer: its first
// line the print server (host or IP address), its second the printer's queue (share) name;
// without it the job goes to the default printer.
#pragma once
#include "pages/PreparedPages.h"
#include <QString>
#include <QStringList>
#include <functional>

namespace rpt {

struct DotMatrixPrintSettings {
    QString startPath;                              // folder of the text file and PrinterDetails.txt
    std::function<void(const QString&)> trace;      // progress and error lines; may be empty
    QString lpProgram = QStringLiteral("lp");       // found on PATH
    int timeoutSeconds = 60;                        // for lp to take the job
};

// The arguments of the lp call for textFile (the file's full name). Reads PrinterDetails.txt
// from startPath when it is there and traces which printer is used. Raises Exception with
// "Printer information not found in the file ''PrinterDetails.txt'" (fewer than two lines),
// "Please provide the computer name or the IP address where the printer is located in the file
// 'PrinterDetails.txt'" (first line blank) or "Please provide the share name of the printer in
// the file ''PrinterDetails.txt'" (second line blank), after tracing the same text.
QStringList dotMatrixPrintArguments(const DotMatrixPrintSettings& settings, const QString& textFile);

// Writes the report's text (no page breaks: every row of each page, for continuous paper) in the
// ANSI code page, a page at a time, to a new uniquely named "DPfile*.txt" in startPath, hands it to lp and waits
// for lp to queue it; the text file is removed afterwards. Raises Exception when the file cannot
// be written, the printer description is incomplete, or lp cannot be started or fails (with
// lp's message). A stop request (a termination signal) while lp runs ends lp and raises
// ERunStopped within a moment.
void printDotMatrix(const PreparedReport& report, const DotMatrixPrintSettings& settings);

}  // namespace rpt
