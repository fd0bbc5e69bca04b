// XLSX export (its XML parts written a page at a time): the text items of all pages on one worksheet, laid out as rows
// and columns by their positions (see SheetGrid). A text that is a number becomes a number
// cell that keeps its thousand separators and decimals as the cell's number format.
#pragma once
#include "ExportOptions.h"
#include "SheetGrid.h"
#include "pages/PreparedPages.h"

namespace rpt {

// Writes the workbook (see ExportOptions) and opens it when asked. The file is written under a
// temporary name beside the target and renamed over it once complete.
void exportXlsx(const PreparedReport& report, const ExportOptions& options, const WorkbookSettings& settings = {});

}  // namespace rpt
