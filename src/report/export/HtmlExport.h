// HTML export: each page a fixed-width block of its paper size with every item positioned on it.
// Pictures, and drawings HTML cannot express (slanted lines, shapes, bar codes), are written as
// PNG files into a folder beside the HTML file named after it ("report.html" -> "report_files").
#pragma once
#include "ExportOptions.h"
#include "pages/PreparedPages.h"

namespace rpt {

// The folder the pictures of htmlFile go into.
QString htmlPictureFolder(const QString& htmlFile);

// Writes the report (see ExportOptions) and opens it when asked. The pictures are written first,
// the HTML file last and whole; on failure no HTML file is left and a picture folder this call
// created is removed again.
void exportHtml(const PreparedReport& report, const ExportOptions& options);

}  // namespace rpt
