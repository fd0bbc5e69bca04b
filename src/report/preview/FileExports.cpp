// File filters for the preview's export menu.
#include "FileExports.h"
#include "export/DocxExport.h"
#include "export/HtmlExport.h"
#include "export/OdsExport.h"
#include "export/RtfExport.h"
#include "export/TextExport.h"
#include "export/XlsxExport.h"
#include "export/XmlSpreadsheetExport.h"
#include "RtlExceptions.h"
#include <QFileDialog>
#include <QMessageBox>

namespace rpt {

namespace {

struct Filter {
    const char* name;
    const char* ext;
    const char* types;
    void (*write)(const PreparedReport&, const ExportOptions&);
};

const Filter kFilters[] = {
    {"RTF file", ".doc", "Rich text files (*.doc *.rtf)", [](const PreparedReport& r, const ExportOptions& o) { exportRtf(r, o); }},
    {"DOCX file", ".docx", "Word documents (*.docx)", [](const PreparedReport& r, const ExportOptions& o) { exportDocx(r, o); }},
    {"XLSX file", ".xlsx", "Excel workbooks (*.xlsx)", [](const PreparedReport& r, const ExportOptions& o) { exportXlsx(r, o); }},
    {"ODS file", ".ods", "OpenDocument spreadsheets (*.ods)", [](const PreparedReport& r, const ExportOptions& o) { exportOds(r, o); }},
    {"XML spreadsheet", ".xml", "XML spreadsheets (*.xml)", [](const PreparedReport& r, const ExportOptions& o) { exportXmlSpreadsheet(r, o); }},
    {"HTML file", ".html", "HTML files (*.html *.htm)", [](const PreparedReport& r, const ExportOptions& o) { exportHtml(r, o); }},
    {"Text file", ".txt", "Text files (*.txt)", [](const PreparedReport& r, const ExportOptions& o) { exportText(r, o); }},
};

}  // namespace

void addFileExports(ExportRegistry& registry, SaveFileAsker ask, ExportErrorSink showError) {
    if (!ask)
        ask = [](QWidget* parent, const QString& title, const QString& suggested, const QString& filter) {
            return QFileDialog::getSaveFileName(parent, title, suggested, filter);
        };
    if (!showError)
        showError = [](QWidget* parent, const QString& title, const QString& message) { QMessageBox::warning(parent, title, message); };
    for (const Filter& f : kFilters) {
        const QString name = QString::fromLatin1(f.name);
        registry.add(name, [f, name, ask, showError](const PreparedReport& report, QWidget* parent) {
            const QString title = QObject::tr("Export to %1").arg(name);
            const QString suggested = (report.title.isEmpty() ? QStringLiteral("report") : report.title) + QLatin1String(f.ext);
            const QString file = ask(parent, title, suggested, QString::fromLatin1(f.types));
            if (file.isEmpty()) return;
            ExportOptions options;
            options.fileName = file;
            try {
                f.write(report, options);
            } catch (const Exception& e) {
                showError(parent, title, e.Message());
            }
        });
    }
}

}  // namespace rpt
