// Dot-matrix text export: text items placed on a character grid.
#include "TextExport.h"
#include "budget/RunBudget.h"
#include "pages/TextLayout.h"
#include "AtomicSave.h"
#include "AnsiCodec.h"
#include "RtlExceptions.h"
#include <QDir>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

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

// One line of a text item as the printer places it: its characters one per cell of pitch
// pixels, the first at box + at cells; a clipped one shows only the cells 0 to cells - 1 of its box.
struct PlacedLine {
    int row = 0;
    double box = 0;      // where the box's first cell starts, in pixels
    double pitch = 0;
    int cells = 0;       // the cells the box holds
    int at = 0;          // the line's first cell, from the box's first
    bool clip = false;
    quint16 style = 0;   // the printer's font style (DotMatrixStyle)
    QString text;
    bool shows(int i) const { return !clip || (at + i >= 0 && at + i < cells); }
};

// The lines of the page's texts in the order drawn, on the rows of the page's grid. A text of
// the page's own pitch keeps to the grid's columns; a dot-matrix memo of another pitch (its
// font style's) takes as many characters as its box holds at that pitch.
template <typename Visit>
void placeLines(const PreparedPage& page, const TextExportSettings& settings, QSizeF cell, int rows, Visit visit) {
    for (const PageItem& it : page.items) {
        RunBudget::poll();
        const auto* t = std::get_if<TextItem>(&it);
        if (!t || t->lines.isEmpty() || !showsIn(it, settings.output)) continue;
        PlacedLine p;
        p.clip = t->clip;
        p.style = t->printerStyle;
        if (t->font.pitch > 0 && std::abs(t->font.pitch - cell.width()) > 1e-6) {
            p.pitch = t->font.pitch;
            p.box = t->rect.left();
            p.cells = std::max(0, int(std::floor(t->rect.width() / p.pitch + 1e-6)));
        } else {
            p.pitch = cell.width();
            const int left = cellIndex(t->rect.left(), cell.width());
            p.box = left * cell.width();
            p.cells = cellIndex(t->rect.right(), cell.width()) - left;
        }
        const int height = cellIndex(t->rect.bottom(), cell.height()) - cellIndex(t->rect.top(), cell.height());
        const int spare = std::max(0, height - int(t->lines.size()));
        const int top = cellIndex(t->rect.top(), cell.height());
        int row = top;
        if (t->vAlign == VAlign::Center) row += spare / 2;
        else if (t->vAlign == VAlign::Bottom) row += spare;
        // A clipped text shows only the rows of its box; another one goes on past its edges.
        const int firstRow = t->clip ? std::max(0, top) : 0, endRow = t->clip ? std::min(rows, top + height) : rows;
        for (const QString& text : t->lines) {
            p.text = expandTabs(text);
            const int free = p.cells - int(p.text.size());
            p.at = 0;
            if (free > 0 && t->hAlign == HAlign::Right) p.at = free;
            else if (free > 0 && t->hAlign == HAlign::Center) p.at = free / 2;
            p.row = row++;
            if (p.row >= firstRow && p.row < endRow) visit(std::as_const(p));
        }
    }
}

int gridRows(const PreparedPage& page, QSizeF cell) {
    return std::max(1, int(std::floor(page.sizePixels().height() / cell.height() + 1e-6)));
}

QString pageAsText(const PreparedPage& page, const TextExportSettings& settings) {
    const QSizeF cell = page.charCell.isEmpty() ? settings.cell : page.charCell;
    const int cols = std::max(1, int(std::floor(page.sizePixels().width() / cell.width() + 1e-6)));
    const int rows = gridRows(page, cell);
    QList<QString> grid(rows, QString(cols, u' '));
    // Each character in a column of its own from the box's first: a plain text has no narrower
    // or wider cells, and no character is lost.
    placeLines(page, settings, cell, rows, [&](const PlacedLine& p) {
        const int col = cellIndex(p.box, cell.width()) + p.at;
        for (int i = 0; i < p.text.size(); ++i)
            if (p.shows(i) && col + i >= 0 && col + i < cols) grid[p.row][col + i] = p.text[i];
    });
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

// The printer's codes (ESC/P, as dot-matrix printers take them) that change its font style
// from one set of styles to another.
QByteArray styleCodes(quint16 from, quint16 to) {
    QByteArray out;
    const auto turned = [&](quint16 bit, bool on) { return bool(to & bit) == on && bool(from & bit) != on; };
    const quint16 pitchBits = dmCpi12 | dmCpi15;
    if ((from & pitchBits) != (to & pitchBits))
        out += (to & dmCpi15) ? "\x1bg" : (to & dmCpi12) ? "\x1bM" : "\x1bP";
    if (turned(dmCondensed, true)) out += '\x0f';
    if (turned(dmCondensed, false)) out += '\x12';
    if (turned(dmWide, true)) out += QByteArray("\x1bW\x01", 3);
    if (turned(dmWide, false)) out += QByteArray("\x1bW\x00", 3);
    if (turned(dmBold, true)) out += "\x1b" "E";
    if (turned(dmBold, false)) out += "\x1b" "F";
    if (turned(dmItalic, true)) out += "\x1b" "4";
    if (turned(dmItalic, false)) out += "\x1b" "5";
    if (turned(dmUnderline, true)) out += QByteArray("\x1b-\x01", 3);
    if (turned(dmUnderline, false)) out += QByteArray("\x1b-\x00", 3);
    const quint16 script = to & (dmSuperscript | dmSubscript);
    if (script != (from & (dmSuperscript | dmSubscript))) {
        if (script & dmSuperscript) out += QByteArray("\x1bS\x00", 3);   // superscript over subscript
        else if (script & dmSubscript) out += QByteArray("\x1bS\x01", 3);
        else out += "\x1bT";
    }
    return out;
}

// The page for the printer: each row's characters from left to right, each in the style its
// text asks for; the printer goes to a character's place with blanks in its own ten characters
// to the inch, or, where that grid does not reach it (after narrower or wider characters), with
// an absolute position (ESC $, sixtieths of an inch). Every row ends back in the plain style,
// so a report without styles prints as its plain text does.
QByteArray pageForPrinter(const PreparedPage& page, const TextExportSettings& settings) {
    const QSizeF cell = page.charCell.isEmpty() ? settings.cell : page.charCell;
    const int rows = gridRows(page, cell);
    struct Char {
        double x, pitch;
        QChar c;
        quint16 style;
    };
    std::vector<std::vector<Char>> chars(static_cast<size_t>(rows));
    const double right = std::max(1, int(std::floor(page.sizePixels().width() / cell.width() + 1e-6))) * cell.width();
    constexpr double kNear = 0.01;
    placeLines(page, settings, cell, rows, [&](const PlacedLine& p) {
        std::vector<Char>& row = chars[size_t(p.row)];
        for (int i = 0; i < p.text.size(); ++i) {
            if (!p.shows(i)) continue;
            const double x = p.box + (p.at + i) * p.pitch;
            if (x < -kNear || x + p.pitch > right + kNear) continue;   // off the paper
            // A later text takes the place of what it covers, as it does in the plain grid.
            std::erase_if(row, [&](const Char& c) { return c.x < x + p.pitch - kNear && x < c.x + c.pitch - kNear; });
            row.push_back(Char{x, p.pitch, p.text[i], p.style});
        }
    });
    const auto blank = [](const std::vector<Char>& row) {
        return std::all_of(row.begin(), row.end(), [](const Char& c) { return c.c == u' ' && c.style == 0; });
    };
    if (settings.pageBreaks)
        while (!chars.empty() && blank(chars.back())) chars.pop_back();
    QByteArray out;
    for (std::vector<Char>& row : chars) {
        std::sort(row.begin(), row.end(), [](const Char& a, const Char& b) { return a.x < b.x; });
        double head = 0;
        quint16 style = 0;
        QString text;   // characters waiting to be written in the current style
        const auto flush = [&] {
            out += ToAnsi(text);
            text.clear();
        };
        for (const Char& c : row) {
            if (c.c == u' ' && c.style == 0) continue;   // a plain blank is a gap
            if (c.x > head + kNear) {
                const double cells = (c.x - head) / cell.width();
                const bool onGrid = std::abs(cells - std::round(cells)) < 1e-3;
                if (style != 0 || !onGrid) {
                    flush();
                    out += styleCodes(style, 0);
                    style = 0;
                }
                if (onGrid) {
                    text += QString(int(std::round(cells)), u' ');
                } else {
                    flush();
                    const int units = int(std::lround(c.x * 60 / 96));
                    out += "\x1b$";
                    out += char(units & 0xFF);
                    out += char(units >> 8);
                }
            }
            if (c.style != style) {
                flush();
                out += styleCodes(style, c.style);
                style = c.style;
            }
            text += c.c;
            head = c.x + c.pitch;
        }
        flush();
        out += styleCodes(style, 0);
        out += "\r\n";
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
        const QByteArray bytes = settings.printerCodes
                                     ? ToAnsi(pageBreakBefore(n, settings)) + pageForPrinter(report.pages[n], settings)
                                     : ToAnsi(pageBreakBefore(n, settings) + pageAsText(report.pages[n], settings));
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
