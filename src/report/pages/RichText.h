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

struct RichParagraph {
    std::vector<RichRun> runs;
    HAlign align = HAlign::Left;
    double leftIndent = 0, rightIndent = 0, firstIndent = 0;   // pixels; firstIndent adds to leftIndent
    double spaceBefore = 0, spaceAfter = 0;                     // pixels
    std::vector<double> tabStops;                               // pixels from the left edge, ascending
    // A line's height (RTF \sl, \slmult): at least lineAtLeast pixels, exactly lineExactly
    // pixels, or lineTimes times its text's height; 0 leaves it to the text.
    double lineAtLeast = 0, lineExactly = 0, lineTimes = 0;
};

struct RichDocument {
    std::vector<RichParagraph> paragraphs;
    double defaultTab = 48;   // pixels between default tab stops (half an inch)
    // The text of all runs but pictures', paragraphs separated by line ends.
    QString plainText() const;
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
    double height = 0;             // of all lines, spacing included
};

// Lays the document out in width pixels: greedy breaks at blanks (none without wordWrap), tabs
// to the paragraph's stops, alignment and indents; lineSpacing is added below every line.
RichLayout layoutRichText(const RichDocument& doc, double width, bool wordWrap = true, double lineSpacing = 0);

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
