// RTF export as the pages look, in a form a word processor opens quickly: each page a section
// of its own paper size, its texts in the flow of the page (PageFlow.h: paragraphs with tab
// stops and exact line heights, table rows where texts carry frames or fills), everything else a
// shape placed on the page without pushing the text aside. Texts keep their font, colour and
// alignment; pictures, and drawings RTF cannot express (slanted lines, shapes, bar codes, text
// turned other than a quarter), are embedded as PNG pictures.
#pragma once
#include "ExportOptions.h"
#include "pages/PreparedPages.h"

namespace rpt {

// Writes the document (see ExportOptions) and opens it when asked.
void exportRtf(const PreparedReport& report, const ExportOptions& options);

}  // namespace rpt
