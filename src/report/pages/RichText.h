// Styled text of rich-text objects (RTF) and of memos with HTML tags: runs of one font and colour
// in paragraphs, readers for both sources, and a line layout that places each run as a text item
// of its own, measured with the fonts the renderer draws.
#pragma once
#include "PreparedPages.h"
#include <QByteArray>
#include <memory>
#include <vector>

namespace rpt {

enum class RichScript { Normal, Super, Sub };

// A picture in rich text: its bytes as stored (PNG, JPEG, EMF or WMF) and the size it is shown
// at, in pixels. It is decoded where it is drawn (RichMemo.h), counted as any picture is.
struct RichPicture {
    QByteArray bytes;
    QSizeF size;
};

struct RichRun {
    QString text;          // no line ends; "\t" is a tab; a picture's run holds kPictureChar
    TextFont font;
    QColor color = Qt::black;
    RichScript script = RichScript::Normal;
    std::shared_ptr<const RichPicture> picture = nullptr;   // a run of one picture, standing on the line's baseline
};
inline constexpr char16_t kPictureChar = u'\uFFFC';

struct RichCell;

// A paragraph of runs, or a table's row: a paragraph whose cells are not empty is the row (its
// runs are not shown).
struct RichParagraph {
    std::vector<RichRun> runs;
    HAlign align = HAlign::Left;
    double leftIndent = 0, rightIndent = 0, firstIndent = 0;   // pixels; firstIndent adds to leftIndent
    double spaceBefore = 0, spaceAfter = 0;                     // pixels
    std::vector<double> tabStops;                               // pixels from the left edge, ascending
    // A line's height (RTF \sl, \slmult): at least lineAtLeast pixels, exactly lineExactly
    // pixels, or lineTimes times its text's height; 0 leaves it to the text.
    double lineAtLeast = 0, lineExactly = 0, lineTimes = 0;
    // A table's row: its cells from left to right, its left edge (pixels from the text's left
    // edge, where the first cell's box starts), the room kept inside each cell's left and right
    // sides, its height (at least rowHeight pixels, exactly its magnitude when negative; 0 leaves
    // it to the cells) and its alignment in the width (Left, Center or Right).
    std::vector<RichCell> cells;
    double rowLeft = 0, cellGap = 0, rowHeight = 0;
    HAlign rowAlign = HAlign::Left;
};

// A border of a table's cell; width 0 draws none.
struct RichBorder {
    double width = 0;   // pixels
    QColor color = Qt::black;
    LineStyle style = LineStyle::Solid;
};

// Where a cell stands in a vertical merge: the first of the merged cells (which holds the text),
// or one below it that the first reaches over.
enum class RichMerge { None, First, Next };

// A table's cell: its paragraphs, laid out between its left edge (the right edge of the cell
// before it, or the row's left edge) and its right edge, in by the row's gap; its borders, its
// shading (an invalid colour: none) and where its text stands when the row is taller. Cells
// merged across are one cell of the reader; cells merged down are one cell of the layout, from
// the First down over the Next below it that share its edges.
struct RichCell {
    std::vector<RichParagraph> paragraphs;
    double right = 0;   // pixels from the text's left edge
    RichBorder left, top, rightBorder, bottom;
    QColor shading;
    VAlign vAlign = VAlign::Top;
    RichMerge vMerge = RichMerge::None;
};

// Every paragraph of text in the document in reading order, those in a table's cells included
// (row by row, cell by cell), each given to fn.
template <typename Doc, typename Fn>
void forEachTextParagraph(Doc& paragraphs, Fn&& fn) {
    for (auto& p : paragraphs) {
        if (p.cells.empty()) fn(p);
        else
            for (auto& c : p.cells) forEachTextParagraph(c.paragraphs, fn);
    }
}

struct RichDocument {
    std::vector<RichParagraph> paragraphs;
    double defaultTab = 48;   // pixels between default tab stops (half an inch)
    // The text of all runs but pictures', paragraphs separated by line ends.
    QString plainText() const;
};

// A table cell's box placed in the text (cells merged down: one box over their rows): its
// borders and shading.
struct RichPlacedCell {
    QRectF rect;
    RichBorder left, top, right, bottom;
    QColor shading;
};

// A picture placed on a line.
struct RichPlacedPicture {
    QRectF rect;
    std::shared_ptr<const RichPicture> picture;
};

// One placed run: its text drawn with its font, the top of its line box at rect.top().
struct RichLayout {
    std::vector<TextItem> items;   // relative to the top-left of the text area
    std::vector<RichPlacedPicture> pictures;
    std::vector<RichPlacedCell> cells;   // table cells, drawn under the text (shading) and over it (borders)
    double height = 0;             // of all lines, spacing included
};

// Lays the document out in width pixels: greedy breaks at blanks (none without wordWrap), tabs
// to the paragraph's stops, alignment and indents; lineSpacing is added below every line. A
// table's row is as high as its tallest cell, each cell's text wrapped inside the cell. With
// hyphenate, a word that does not fit the rest of its line is broken at its last hyphenation
// point (Hyphenation.h) where the part before it and a hyphen still fit, the hyphen drawn in the
// format of the letter before it; the language is the one the document's whole text shows.
RichLayout layoutRichText(const RichDocument& doc, double width, bool wordWrap = true, double lineSpacing = 0, bool hyphenate = false);

// The text of a memo with AllowHTMLTags: <b>, <i>, <u>, <s>/<strike>, <sub>, <sup>,
// <font color=... size=... face=...> and their closing tags (closing in any order), <br>, and
// the entities &lt; &gt; &amp; &quot; &apos; &nbsp; &#N; &#xN;. Anything else, a "<" that starts
// no known tag included, is text. Line ends in the text break lines as in a plain memo. A tag
// opened inside kMaxHtmlNesting open ones changes nothing until it closes (the text keeps the
// style it has there), so that a memo of tags nested by the hundred thousand reads in time
// linear in its length.
constexpr size_t kMaxHtmlNesting = 64;
RichDocument readHtmlTags(const QString& text, const TextFont& font, const QColor& color);

// An RTF document: groups, the font and colour tables, code-page escapes (\'xx in the code page
// of \ansicpg or of the font's charset), Unicode escapes (\uN with \ucN), \par, \line, \tab,
// bold, italic, underline, strike, super/subscript, font, size and colour, paragraph alignment,
// indents, spacing, line spacing and tab stops, and the bullets and numbers written before a
// paragraph's text (\pntext, \listtext). A font of charset 2 shows its bytes as the symbol
// font does (SymbolFonts.h). Pictures (\pict: PNG, JPEG, EMF and WMF, at their goal size) are
// runs of their own, at most kMaxRtfPictureBytes of them in a document. Objects, fields'
// instructions and the other destinations are skipped. Never fails: what cannot be read is left out. font and color are
// what text has before the document names its own.
constexpr qsizetype kMaxRtfPictureBytes = 64 * 1024 * 1024;
RichDocument readRtf(const QByteArray& rtf, const TextFont& font = {}, const QColor& color = Qt::black);

// Whether the bytes start as an RTF document does ("{\rtf").
bool looksLikeRtf(const QByteArray& bytes);

}  // namespace rpt
