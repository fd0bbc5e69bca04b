// Printing: the print dialog, the page range and copies, then the shared renderer.
#include "ReportPrint.h"
#include "TerminateSignal.h"
#include "render/PageRenderer.h"
#include "RtlExceptions.h"
#include "RunFolder.h"
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cstdio>
#include <QLibrary>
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

// The print system's answer to the job that a system printer sent when painting ended. Qt hands
// the job to CUPS on this thread and drops the answer; libcups keeps the status of the thread's
// last request, so it is read back from there. Empty when the job was accepted (IPP statuses below
// 0x0400 are the successful ones).
QString printSystemRefusal() {
    using StatusFn = int (*)();
    using TextFn = const char* (*)();
    static const auto status = reinterpret_cast<StatusFn>(QLibrary::resolve(QStringLiteral("cups"), 2, "cupsLastError"));
    static const auto text = reinterpret_cast<TextFn>(QLibrary::resolve(QStringLiteral("cups"), 2, "cupsLastErrorString"));
    if (!status) return {};
    const int code = status();
    if (code < 0x0400) return {};
    const QString reason = text ? QString::fromUtf8(text()) : QString();
    return QStringLiteral("the print system refused the job (%1)").arg(reason.isEmpty() ? QString::number(code, 16) : reason);
}

// Prints to the printer's file as exports write theirs: into a working file beside it, renamed
// over it when whole, so that a print that is cancelled or fails leaves no file (and an older
// file of that name as it was).
bool paintToFile(QPrinter& printer, const PreparedReport& report, int from, int to) {
    const QString named = printer.outputFileName();
    const QString target = QFileInfo(named).absoluteFilePath();
    const QString cannot = QStringLiteral("Cannot create file \"%1\"").arg(QDir::toNativeSeparators(target));
    ClearFilesOfEndedRuns(QFileInfo(target).absolutePath());
    QTemporaryFile part(RunFileTemplate(QFileInfo(target).absolutePath()));
    if (!part.open()) throw EFOpenError(cannot + QStringLiteral(". ") + part.errorString());
    part.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    part.close();
    printer.setOutputFileName(part.fileName());
    struct PutBack {
        QPrinter& printer;
        QString name;
        ~PutBack() { printer.setOutputFileName(name); }
    } putBack{printer, named};
    if (!renderReport(printer, report, from, to))
        throw EInOutError(QStringLiteral("the file \"%1\" cannot be printed on").arg(QDir::toNativeSeparators(target)));
    if (std::rename(QFile::encodeName(part.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        throw EInOutError(cannot);
    part.setAutoRemove(false);
    return true;
}

// Paints the pages and, on a system printer, checks that the print system took the job.
bool paintOn(QPrinter& printer, const PreparedReport& report, int from, int to) {
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
        return paintToFile(printer, report, from, to);
    const bool native = printer.outputFormat() == QPrinter::NativeFormat;
    if (!renderReport(printer, report, from, to))
        throw EInOutError(QStringLiteral("the printer \"%1\" cannot be printed on").arg(printer.printerName()));
    if (!native) return true;
    const QString refusal = printSystemRefusal();
    if (!refusal.isEmpty()) throw EInOutError(refusal);
    return true;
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
        const int answer = dialog.exec();
        // The dialog talks to the print system through library code that may leave the stop
        // signals ignored or blocked; the program must still end on them.
        RestoreTerminateSignals();
        if (answer != QDialog::Accepted) return false;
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
    // Without a system printer Qt falls back to a PDF file; with no file named there is nowhere
    // to print.
    if (printer.outputFormat() == QPrinter::PdfFormat && printer.outputFileName().isEmpty())
        throw EInOutError(options.printerName.isEmpty() ? QStringLiteral("there is no default printer")
                                                        : QStringLiteral("there is no printer \"%1\"").arg(options.printerName));
    const int copies = qMax(1, printer.copyCount());
    if (copies > 1 && !printer.supportsMultipleCopies()) {
        const PreparedReport copied = withCopies(report, from, to, copies, printer.collateCopies());
        printer.setCopyCount(1);
        return paintOn(printer, copied, 1, 0);
    }
    return paintOn(printer, report, from, to);
}

}  // namespace rpt
