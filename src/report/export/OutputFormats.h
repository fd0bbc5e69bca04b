// The outputs a prepared report can go to, one row each: the files it can be written as, the
// printer, the dot-matrix printer and mail. A row gives the key callers name it by, its kind, the
// names the program's command line gives it, and for a file the preview menu's entry, the file
// extension, the save dialog's filter, whether a run writing into its default folder creates that
// folder, and the writer. The preview's export menu offers the file rows; the command-line run
// looks its output up by the command-line names and writes a file row through the same door
// (Report::exportTo).
#pragma once
#include "ExportOptions.h"
#include "pages/PreparedPages.h"
#include <QAnyStringView>
#include <span>

namespace rpt {

// Writes the report as options say (see ExportOptions) and opens the file when asked.
using OutputWriter = void (*)(const PreparedReport& report, const ExportOptions& options);

enum class OutputKind {
    File,        // written as a file by the row's writer
    Printer,     // the printer (preview/ReportPrint.h)
    DotMatrix,   // a text file sent to the dot-matrix printer (export/DotMatrixPrint.h)
    Mail,        // a PDF attachment sent over SMTP (mail/ReportMail.h)
};

struct OutputFormat {
    const char* key;            // "pdf", "rtf", ..., "print", "dos", "mail"
    OutputKind kind;
    // The names the command line gives the output, separated by blanks ("msword" is RTF; the
    // three mail names all send the PDF); "" when the command line has none.
    const char* commandLineNames;
    // File rows only (the others leave them empty):
    const char* menuName;       // "RTF file"
    const char* extension;      // ".doc", with its dot
    const char* dialogFilter;   // "Rich text files (*.doc *.rtf)"
    bool createsFolder;         // a missing default folder is created (ExportOptions::createDefaultPath)
    OutputWriter write;
};

// Every output, the file rows first.
std::span<const OutputFormat> outputs();
// The file rows: what the preview's export menu offers.
std::span<const OutputFormat> outputFormats();
// The file row of that key (exact, lower case); nullptr when there is none.
const OutputFormat* findOutputFormat(QAnyStringView key);
// The row the command line names by that name (exact, lower case); nullptr when there is none.
const OutputFormat* findCommandLineOutput(QAnyStringView name);

}  // namespace rpt
