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

// Whether some installed font draws the character: a text's face, or the font fontconfig puts in
// its place for a character the face lacks (the renderer draws it so, and the PDF holds that
// font). Characters that draw nothing (controls, blanks, format controls) count as drawn. The
// fonts are asked once per character and thread.
bool installedFontsDraw(char32_t ucs4);
// Appends to out each character of text that no installed font draws and out does not hold yet.
void addUndrawable(QStringView text, QString& out);

// Whether a text needs the font's shaping to be drawn right: it holds letters of a script other
// than Latin, Greek or Cyrillic, combining marks or format controls (joiners, direction marks).
// Other text is measured and drawn without shaping, one glyph per character: shaping would join
// characters into ligatures (fi, ti, ffi in Carlito), which a PDF's text layer gives back as
// another character or none, and the widths are then the sums of the characters' advances, as
// the Windows fonts the layouts were made with set them.
bool textNeedsShaping(const QString& text);

// The QFont for a layout font, sized in pixels, without hinting (so measured widths do not
// depend on the device) and without kerning; shaped = false: shaping off as well (see
// textNeedsShaping for the texts it is for).
QFont qfontOf(const TextFont& font, bool shaped = false);

// The cells a text takes at a fixed pitch (TextFont::pitch): one per character, a surrogate
// pair or a combining mark taking none of its own.
int pitchCells(QStringView text);

// Height of one text line: the font's height plus the memo's extra line spacing.
double textLineHeight(const TextFont& font, double lineSpacing);
double textWidth(const TextFont& font, const QString& text);
// No less than textWidth: for printable Latin-1 text the sum of the characters' own advances,
// which is the width such text is drawn with; other text is measured.
double textWidthAtMost(const TextFont& font, const QString& text);
// How far the font reaches below its baseline (the renderer draws a line's baseline that far
// above the bottom of its textLineHeight(font, 0)).
double textDescent(const TextFont& font);
// How high the font's capital letters stand above its baseline.
double textCapHeight(const TextFont& font);

// A tab takes the text after it to the next tab stop: one every kTabStopChars average character
// widths of the font, counted from the start of the line. Widths (textWidth and the line
// breaking) count tabs so, and the renderer draws a line with tabs piece by piece (tabPieces),
// each piece where its stop is.
constexpr int kTabStopChars = 8;
struct TextPiece {
    qsizetype from = 0, length = 0;   // the characters between two tabs
    double x = 0;                     // where they start, from the start of the line
};
QList<TextPiece> tabPieces(const TextFont& font, const QString& line);

// Breaks text into lines at its line ends and, with wordWrap, at blanks so that no line is wider
// than width; a word wider than width is broken between characters. Trailing blanks of a
// wrapped line are dropped. hyphenate: a word that does not fit the rest of a line is broken at
// its last hyphenation point (Hyphenation.h) where the part before it and a hyphen still fit,
// the hyphen ending the line; a word wider than width too, before it is broken between characters.
// indent: the first line of each paragraph is that much narrower (it is set in so far); marks
// receives, for each line, whether it starts or ends a paragraph (TextItem::lineMarks).
QStringList wrapText(const QString& text, const TextFont& font, double width, bool wordWrap, bool hyphenate = false,
                     double indent = 0, QByteArray* marks = nullptr);

}  // namespace rpt
