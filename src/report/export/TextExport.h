// Dot-matrix text export: the prepared pages as a grid of characters for a text printer.
// Text items land in the cells their positions fall on (a clipped one only in the cells of its
// box; another runs on past it); frames, lines, shapes and pictures are left out. Lines end in CR LF; the text is written in the ANSI code page.
// For the printer, dot-matrix memos' font styles become the printer's escape codes.
#pragma once
#include "ExportOptions.h"
#include "pages/PreparedPages.h"
#include <QIODevice>
#include <QSizeF>

namespace rpt {

struct TextExportSettings {
    // A form feed between pages (blank rows at the end of a page dropped; none after the last
    // page, which would print an empty one); off: every row of each page is written, so
    // continuous paper stays aligned from page to page.
    bool pageBreaks = true;
    // The grid of pages that have no character cell of their own (ordinary report pages).
    QSizeF cell{kDotMatrixCharWidth, kDotMatrixLineHeight};
    // Which items it writes: those of an exported file, or those the printer prints.
    Output output = Output::Export;
    // The printer's codes for the font styles of dot-matrix memos (bold, italic, underline,
    // super- and subscript, condensed, wide, 12 and 15 characters to the inch), each character
    // at its place in its style's pitch; off: plain text, a character to a column.
    bool printerCodes = false;
};

// The text of the whole report as the filter writes it.
QString reportAsText(const PreparedReport& report, const TextExportSettings& settings = {});

// Writes the text reportAsText gives to out in the ANSI code page, a page at a time, so that the
// text of a long report is never whole in memory. False when a write failed (out's error says
// why).
bool writeReportText(const PreparedReport& report, QIODevice& out, const TextExportSettings& settings = {});

// Writes reportAsText to the options' file (see ExportOptions) and opens it when asked.
void exportText(const PreparedReport& report, const ExportOptions& options, const TextExportSettings& settings = {});

}  // namespace rpt
