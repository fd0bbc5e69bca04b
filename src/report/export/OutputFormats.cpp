// The table of file output formats.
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

void writePdfFile(const PreparedReport& r, const ExportOptions& o) {
    const QString target = exportTarget(o);
    writePdf(r, target, o.pdf);
    finishExport(o, target);
}

// Writers with settings of their own get their defaults here.
const OutputFormat kFormats[] = {
    {"pdf", "PDF file", ".pdf", "PDF files (*.pdf)", true, writePdfFile},
    {"rtf", "RTF file", ".doc", "Rich text files (*.doc *.rtf)", true, exportRtf},
    {"docx", "DOCX file", ".docx", "Word documents (*.docx)", true, exportDocx},
    {"xlsx", "XLSX file", ".xlsx", "Excel workbooks (*.xlsx)", true,
     [](const PreparedReport& r, const ExportOptions& o) { exportXlsx(r, o); }},
    {"ods", "ODS file", ".ods", "OpenDocument spreadsheets (*.ods)", true,
     [](const PreparedReport& r, const ExportOptions& o) { exportOds(r, o); }},
    {"xml", "XML spreadsheet", ".xml", "XML spreadsheets (*.xml)", false,
     [](const PreparedReport& r, const ExportOptions& o) { exportXmlSpreadsheet(r, o); }},
    {"html", "HTML file", ".html", "HTML files (*.html *.htm)", false, exportHtml},
    {"text", "Text file", ".txt", "Text files (*.txt)", false,
     [](const PreparedReport& r, const ExportOptions& o) { exportText(r, o); }},
};

}  // namespace

std::span<const OutputFormat> outputFormats() { return kFormats; }

const OutputFormat* findOutputFormat(QAnyStringView key) {
    for (const OutputFormat& f : kFormats)
        if (QAnyStringView::equal(key, QLatin1String(f.key))) return &f;
    return nullptr;
}

}  // namespace rpt
