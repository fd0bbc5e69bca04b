// ODS export (an OpenDocument spreadsheet zipped with libzip): the text items of all pages on one
// table, laid out as rows and columns by their positions (see SheetGrid). A text that is a
// number becomes a float cell that still shows the report's text.
#pragma once
#include "ExportOptions.h"
#include "SheetGrid.h"
#include "pages/PreparedPages.h"

namespace rpt {

// Writes the spreadsheet (see ExportOptions) and opens it when asked.
void exportOds(const PreparedReport& report, const ExportOptions& options, const WorkbookSettings& settings = {});

}  // namespace rpt
