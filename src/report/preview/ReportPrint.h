// Printing prepared pages on a QPrinter, with or without the print dialog.
#pragma once
#include "pages/PreparedPages.h"
#include <QString>

class QPrinter;
class QWidget;

namespace rpt {

struct PrintOptions {
    bool showDialog = true;
    QString printerName;   // empty: the system's default printer
    int copies = 1;
    int fromPage = 1;      // 1-based, inclusive
    int toPage = 0;        // 0: to the last page
    int currentPage = 0;   // when set, the dialog offers "current page"
};

// Prints on the named (or default) printer. False when there was nothing to print: the dialog
// was cancelled or the range holds no page. Raises EInOutError with the reason when there is no
// printer, the printer cannot be painted on or the print system refused the job.
bool printReport(const PreparedReport& report, const PrintOptions& options = {}, QWidget* parent = nullptr);

// The same on a printer the caller set up (a PDF file printer, for one). printerName is applied
// when not empty.
bool printReport(const PreparedReport& report, QPrinter& printer, const PrintOptions& options, QWidget* parent = nullptr);

}  // namespace rpt
