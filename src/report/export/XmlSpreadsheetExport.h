// XML spreadsheet export (the 2003 SpreadsheetML workbook): the text items of the pages laid out
// as rows and columns by their positions. A text that is a number becomes a Number cell.
#pragma once
#include "ExportOptions.h"
#include "pages/PreparedPages.h"

namespace rpt {

struct XmlSpreadsheetSettings {
    bool singleSheet = false;   // one worksheet for all pages instead of one per page
    bool pageBreaks = true;     // in a single worksheet: a row break where each page begins
};

// The number a cell text stands for, in the workbook's form ("-1234.5"), or an empty string when
// the text is no number. Accepts the decimal separator of FormatSettings and thousand separators
// of FormatSettings in groups of three; a leading zero before another digit ("007") keeps the text
// a code, not a number.
QString spreadsheetNumber(const QString& text);

// The whole workbook as the filter writes it.
QByteArray reportAsXmlSpreadsheet(const PreparedReport& report, const XmlSpreadsheetSettings& settings = {});

// Writes the workbook (see ExportOptions) and opens it when asked.
void exportXmlSpreadsheet(const PreparedReport& report, const ExportOptions& options,
                          const XmlSpreadsheetSettings& settings = {});

}  // namespace rpt
