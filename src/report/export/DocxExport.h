// DOCX export in table layout: each page becomes one table whose column and row edges are the
// edges of the page's items, so every text and picture sits in its own (merged) cell at its
// place on the paper. Frames and straight lines become cell borders, fills cell shading;
// drawings a table cannot hold (slanted lines, shapes, bar codes, turned text) become PNG
// pictures. Each page is a section of its own paper size with no margins.
#pragma once
#include "ExportOptions.h"
#include "pages/PreparedPages.h"

namespace rpt {

// Writes the document (see ExportOptions) and opens it when asked.
void exportDocx(const PreparedReport& report, const ExportOptions& options);

}  // namespace rpt
