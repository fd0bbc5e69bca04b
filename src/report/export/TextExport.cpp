// Dot-matrix text export: text items placed on a character grid.
#include "TextExport.h"
#include "budget/RunBudget.h"
#include "pages/TextLayout.h"
#include "AtomicSave.h"
#include "AnsiCodec.h"
#include "RtlExceptions.h"
#include <QDir>
#include <QSaveFile>
#include <cmath>

namespace rpt {

namespace {

int cellIndex(double pixels, double cell) { return int(std::floor(pixels / cell + 0.5)); }

// A line with its tabs as blanks up to the next tab stop, one every kTabStopChars columns from
// the line's start: a tab written as it is would move the printer to a stop of its own.
QString expandTabs(const QString& line) {
    if (!line.contains(u'\t')) return line;
    QString out;
    for (const QChar c : line) {
        if (c != u'\t') out += c;
        else out += QString(kTabStopChars - out.size() % kTabStopChars, u' ');
    }
    return out;
}

QString pageAsText(const PreparedPage& page, const TextExportSettings& settings) {
    const QSizeF cell = page.charCell.isEmpty() ? settings.cell : page.charCell;
    const QSizeF size = page.sizePixels();
    const int cols = std::max(1, int(std::floor(size.width() / cell.width() + 1e-6)));
    const int rows = std::max(1, int(std::floor(size.height() / cell.height() + 1e-6)));
    QList<QString> grid(rows, QString(cols, u' '));
    for (const PageItem& it : page.items) {
        RunBudget::poll();
        const auto* t = std::get_if<TextItem>(&it);
        if (!t || t->lines.isEmpty() || !showsIn(it, settings.output)) continue;
        const int left = cellIndex(t->rect.left(), cell.width());
        const int width = cellIndex(t->rect.right(), cell.width()) - left;
        const int height = cellIndex(t->rect.bottom(), cell.height()) - cellIndex(t->rect.top(), cell.height());
        const int spare = std::max(0, height - int(t->lines.size()));
        const int top = cellIndex(t->rect.top(), cell.height());
        int row = top;
        if (t->vAlign == VAlign::Center) row += spare / 2;
        else if (t->vAlign == VAlign::Bottom) row += spare;
        // A clipped text shows only the cells of its box; another one goes on past its edges.
        const int firstCol = t->clip ? std::max(0, left) : 0, endCol = t->clip ? std::min(cols, left + width) : cols;
        const int firstRow = t->clip ? std::max(0, top) : 0, endRow = t->clip ? std::min(rows, top + height) : rows;
        for (const QString& text : t->lines) {
            const QString line = expandTabs(text);
            const int free = width - int(line.size());
            int col = left;
            if (free > 0 && t->hAlign == HAlign::Right) col += free;
            else if (free > 0 && t->hAlign == HAlign::Center) col += free / 2;
            if (row >= firstRow && row < endRow) {
                for (int i = 0; i < line.size(); ++i)
                    if (col + i >= firstCol && col + i < endCol) grid[row][col + i] = line[i];
            }
            ++row;
        }
    }
    int used = rows;
    if (settings.pageBreaks)
        while (used > 0 && grid[used - 1].trimmed().isEmpty()) --used;
    QString out;
    for (int r = 0; r < used; ++r) {
        QString line = grid[r];
        int end = line.size();
        while (end > 0 && line[end - 1] == u' ') --end;
        line.truncate(end);
        out += line + QStringLiteral("\r\n");
    }
    return out;
}

// A form feed goes between pages, never after the last: one there would print an empty page.
QString pageBreakBefore(size_t page, const TextExportSettings& settings) {
    return page > 0 && settings.pageBreaks ? QStringLiteral("\f") : QString();
}

}  // namespace

QString reportAsText(const PreparedReport& report, const TextExportSettings& settings) {
    QString out;
    for (size_t n = 0; n < report.pages.size(); ++n) out += pageBreakBefore(n, settings) + pageAsText(report.pages[n], settings);
    return out;
}

bool writeReportText(const PreparedReport& report, QIODevice& out, const TextExportSettings& settings) {
    // Each page is read from the page list as it is written (a point of the run's budget) and
    // only its own text is held.
    for (size_t n = 0; n < report.pages.size(); ++n) {
        const QByteArray bytes = ToAnsi(pageBreakBefore(n, settings) + pageAsText(report.pages[n], settings));
        if (!WriteAll(out, bytes)) return false;
    }
    return true;
}

void exportText(const PreparedReport& report, const ExportOptions& options, const TextExportSettings& settings) {
    const QString target = exportTarget(options);
    // A page at a time: the text of a long report is never whole in memory.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw EFOpenError(QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(target), out.errorString()));
    writeReportText(report, out, settings);
    if (!CommitSaveFile(out))
        throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(QDir::toNativeSeparators(target), out.errorString()));
    finishExport(options, target);
}

}  // namespace rpt
