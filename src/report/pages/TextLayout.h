// Fonts and line breaking shared by the band engine (to measure) and the renderer (to draw):
// both must see the same metrics, or stretched memos would not fit what is drawn.
#pragma once
#include "PreparedPages.h"
#include <QFont>

namespace rpt {

// The installed family drawn for a family a layout names: the metric-compatible twin of a Windows
// font (Arial -> Liberation Sans, Calibri -> Carlito, ...), without the "@" of vertical faces;
// other names unchanged.
QString substituteFamily(const QString& family);

// The QFont for a layout font, sized in pixels, without hinting (so measured widths do not
// depend on the device).
QFont qfontOf(const TextFont& font);

// Height of one text line: the font's height plus the memo's extra line spacing.
double textLineHeight(const TextFont& font, double lineSpacing);
double textWidth(const TextFont& font, const QString& text);
// No less than textWidth, found without shaping for printable Latin-1 text: the sum of the
// characters' own advances (with kerning off, shaping such text can only join characters into a
// narrower ligature). Other text is measured.
double textWidthAtMost(const TextFont& font, const QString& text);
// How far the font reaches below its baseline (the renderer draws a line's baseline that far
// above the bottom of its textLineHeight(font, 0)).
double textDescent(const TextFont& font);

// Breaks text into lines at its line ends and, with wordWrap, at blanks so that no line is wider
// than width; a word wider than width is broken between characters. Trailing blanks of a
// wrapped line are dropped.
QStringList wrapText(const QString& text, const TextFont& font, double width, bool wordWrap);

}  // namespace rpt
