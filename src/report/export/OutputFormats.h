// The output formats a prepared report can be written to as a file, one row each: the key the
// callers name it by, the preview menu's entry, the file extension, the save dialog's filter,
// whether a run writing into its default folder creates that folder, and the writer. The
// preview's export menu and the command-line run both read this table.
#pragma once
#include "ExportOptions.h"
#include "pages/PreparedPages.h"
#include <QAnyStringView>
#include <span>

namespace rpt {

// Writes the report as options say (see ExportOptions) and opens the file when asked.
using OutputWriter = void (*)(const PreparedReport& report, const ExportOptions& options);

struct OutputFormat {
    const char* key;            // "pdf", "rtf", "docx", "xlsx", "ods", "xml", "html", "text"
    const char* menuName;       // "RTF file"
    const char* extension;      // ".doc", with its dot
    const char* dialogFilter;   // "Rich text files (*.doc *.rtf)"
    bool createsFolder;         // a missing default folder is created (ExportOptions::createDefaultPath)
    OutputWriter write;
};

std::span<const OutputFormat> outputFormats();
// The row of that key (exact, lower case); nullptr when there is none.
const OutputFormat* findOutputFormat(QAnyStringView key);

}  // namespace rpt
