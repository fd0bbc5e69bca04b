// Printing: the print dialog, the page range and copies, then the shared renderer.
#include "ReportPrint.h"
#include "render/PageRenderer.h"
#include <QPrintDialog>
#include <QPrinter>

namespace rpt {

namespace {

// The pages fromPage..toPage laid out for a device that cannot make copies itself: the range
// repeated (collated) or each page repeated.
PreparedReport withCopies(const PreparedReport& report, int fromPage, int toPage, int copies, bool collate) {
    PreparedReport out;
    out.title = report.title;
    out.author = report.author;
    if (collate) {
        for (int c = 0; c < copies; ++c)
            for (int i = fromPage; i <= toPage; ++i) out.pages.push_back(report.pages[i - 1]);
    } else {
        for (int i = fromPage; i <= toPage; ++i)
            for (int c = 0; c < copies; ++c) out.pages.push_back(report.pages[i - 1]);
    }
    return out;
}

}  // namespace

bool printReport(const PreparedReport& report, const PrintOptions& options, QWidget* parent) {
    QPrinter printer(QPrinter::HighResolution);
    return printReport(report, printer, options, parent);
}

bool printReport(const PreparedReport& report, QPrinter& printer, const PrintOptions& options, QWidget* parent) {
    const int count = int(report.pages.size());
    if (count == 0) return false;
    if (!options.printerName.isEmpty()) printer.setPrinterName(options.printerName);
    int from = qMax(1, options.fromPage);
    int to = options.toPage <= 0 ? count : qMin(options.toPage, count);
    printer.setCopyCount(qMax(1, options.copies));
    if (options.showDialog) {
        printer.setFromTo(0, 0);
        QPrintDialog dialog(&printer, parent);
        dialog.setMinMax(1, count);
        if (from > 1 || to < count) {
            dialog.setPrintRange(QAbstractPrintDialog::PageRange);
            dialog.setFromTo(qMin(from, count), qMax(qMin(from, count), to));
        }
        if (options.currentPage >= 1 && options.currentPage <= count)
            dialog.setOption(QAbstractPrintDialog::PrintCurrentPage);
        if (dialog.exec() != QDialog::Accepted) return false;
        switch (dialog.printRange()) {
        case QAbstractPrintDialog::PageRange:
            from = printer.fromPage();
            to = printer.toPage();
            break;
        case QAbstractPrintDialog::CurrentPage:
            from = to = options.currentPage;
            break;
        default:
            from = 1;
            to = count;
        }
        from = qMax(1, from);
        to = qMin(to, count);
    }
    if (from > to) return false;
    const int copies = qMax(1, printer.copyCount());
    if (copies > 1 && !printer.supportsMultipleCopies()) {
        const PreparedReport copied = withCopies(report, from, to, copies, printer.collateCopies());
        printer.setCopyCount(1);
        return renderReport(printer, copied);
    }
    return renderReport(printer, report, from, to);
}

}  // namespace rpt
