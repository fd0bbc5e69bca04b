// DOCX export as the pages look, in a form a word processor opens quickly: each page a section
// of its own paper size, its texts in the flow of the page (PageFlow.h: paragraphs with tab
// stops and exact line heights, table rows with cell borders and shading where texts carry
// frames or fills), everything else anchored on the page without pushing the text aside:
// straight lines, frames and fills as shapes, texts out of the flow as text boxes, pictures and
// drawings DOCX cannot express (slanted lines, shapes, bar codes) as PNG pictures.
#pragma once
#include "ExportOptions.h"
#include "pages/PreparedPages.h"

namespace rpt {

// Writes the document (see ExportOptions) and opens it when asked.
void exportDocx(const PreparedReport& report, const ExportOptions& options);

}  // namespace rpt
