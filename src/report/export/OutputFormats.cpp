// The table of outputs.
#include "OutputFormats.h"
#include "DocxExport.h"
#include "HtmlExport.h"
#include "OdsExport.h"
#include "RtfExport.h"
#include "TextExport.h"
#include "XlsxExport.h"
#include "XmlSpreadsheetExport.h"
#include "render/PdfOutput.h"

namespace rpt {

namespace {

// Adapts writePdf, which takes a path and the PDF options separately, to the OutputWriter
// signature the table needs.
void writePdfFile(const PreparedReport& r, const ExportOptions& o) {
    // Resolved once, so the path written and the path handed to finishExport are the same.
    const QString target = exportTarget(o);
    writePdf(r, target, o.pdf);
    finishExport(o, target);
}

// The file rows come first (outputFormats() is their span). Writers with settings of their own
// get their defaults here.
constexpr OutputFormat kOutputs[] = {
    {"pdf", OutputKind::File, "pdf", "PDF file", ".pdf", "PDF files (*.pdf)", true, writePdfFile},
    {"rtf", OutputKind::File, "msword", "RTF file", ".doc", "Rich text files (*.doc *.rtf)", true, exportRtf},
    {"docx", OutputKind::File, "docx", "DOCX file", ".docx", "Word documents (*.docx)", true, exportDocx},
    {"xlsx", OutputKind::File, "xlsx", "XLSX file", ".xlsx", "Excel workbooks (*.xlsx)", true,
     [](const PreparedReport& r, const ExportOptions& o) { exportXlsx(r, o); }},
    {"ods", OutputKind::File, "", "ODS file", ".ods", "OpenDocument spreadsheets (*.ods)", true,
     [](const PreparedReport& r, const ExportOptions& o) { exportOds(r, o); }},
    {"xml", OutputKind::File, "xml", "XML spreadsheet", ".xml", "XML spreadsheets (*.xml)", false,
     [](const PreparedReport& r, const ExportOptions& o) { exportXmlSpreadsheet(r, o); }},
    {"html", OutputKind::File, "html", "HTML file", ".html", "HTML files (*.html *.htm)", false, exportHtml},
    {"text", OutputKind::File, "", "Text file", ".txt", "Text files (*.txt)", false,
     [](const PreparedReport& r, const ExportOptions& o) { exportText(r, o); }},
    {"print", OutputKind::Printer, "print", "", "", "", false, nullptr},
    {"dos", OutputKind::DotMatrix, "dos", "", "", "", false, nullptr},
    {"mail", OutputKind::Mail, "emailpdf emailxml emailhtml", "", "", "", false, nullptr},
};

// Must change along with the table: adding or removing a file row without adjusting it stops the
// build at the assertion below.
constexpr std::size_t kFileRows = 8;
// Requires "is a file" and "index below kFileRows" to agree for every row, which catches a
// misplaced row as well as a wrong count. With kFileRows at 7, the text row at index 7 would be a
// file outside the range, giving false.
constexpr bool fileRowsFirst() {
    for (std::size_t i = 0; i < std::size(kOutputs); ++i)
        if ((kOutputs[i].kind == OutputKind::File) != (i < kFileRows)) return false;
    return true;
}
static_assert(fileRowsFirst(), "the file rows come first, and kFileRows counts them");

}  // namespace

std::span<const OutputFormat> outputs() { return kOutputs; }

// A view into the static table, so nothing is copied and row pointers stay valid for the whole
// run.
std::span<const OutputFormat> outputFormats() { return std::span<const OutputFormat>(kOutputs).first(kFileRows); }

// Searches the file rows alone: "print" is a key in the table, yet gives nullptr here.
const OutputFormat* findOutputFormat(QAnyStringView key) {
    for (const OutputFormat& f : outputFormats())
        if (QAnyStringView::equal(key, QLatin1String(f.key))) return &f;
    return nullptr;
}

const OutputFormat* findCommandLineOutput(QAnyStringView name) {
    if (name.isEmpty()) return nullptr;
    // Compares whole blank-separated names, and the first row in table order wins. "emailxml"
    // finds the mail row, "email" finds nothing, and "msword" finds the row whose key is "rtf".
    // Rows with an empty list, such as ods, yield no names and cannot match.
    for (const OutputFormat& f : kOutputs)
        for (const QLatin1String n : QLatin1String(f.commandLineNames).tokenize(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (QAnyStringView::equal(name, n)) return &f;
    return nullptr;
}

}  // namespace rpt
