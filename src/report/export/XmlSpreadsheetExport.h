// XML spreadsheet export (the 2003 SpreadsheetML workbook): the text items of the pages laid out
// as rows and columns by their positions. A text that is a number becomes a Number cell.
#pragma once
#include "ExportOptions.h"
#include "SheetGrid.h"
#include "pages/PreparedPages.h"

namespace rpt {

struct XmlSpreadsheetSettings {
    bool singleSheet = false;   // one worksheet for all pages instead of one per page
    bool pageBreaks = true;     // in a single worksheet: a row break where each page begins
};

// The whole workbook as the filter writes it.
QByteArray reportAsXmlSpreadsheet(const PreparedReport& report, const XmlSpreadsheetSettings& settings = {});

// Writes the workbook (see ExportOptions) and opens it when asked.
void exportXmlSpreadsheet(const PreparedReport& report, const ExportOptions& options,
                          const XmlSpreadsheetSettings& settings = {});

}  // namespace rpt
