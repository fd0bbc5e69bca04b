// Turns one layout view into prepared page items: memo text (wrapped), fills, frames, lines,
// shapes, pictures, check boxes and bar codes.
#pragma once
#include "model/Objects.h"
#include "pages/PreparedPages.h"
#include <memory>

namespace rpt {

struct GradientFill;

// What the engine keeps of a view between rows: the parts that do not depend on the data.
struct ViewStyle {
    TextFont font;
    bool symbolFont = false;   // the font's charset is 2: its text is shown as the face shows it
    QColor textColor;
    QColor fill;
    Hatch hatch = Hatch::None;   // a hatched brush's lines over the fill, in hatchColor
    QColor hatchColor;
    std::shared_ptr<const GradientFill> gradient;   // a gradient or glass fill, under the fill colour
    FrameSpec frame;
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    double lineSpacing = 2;
    double gapX = 2, gapY = 1;
    bool wordWrap = true;
    bool wordBreak = false;   // words that do not fit a line are hyphenated (WordBreak)
    bool rightToLeft = false; // RTLReading
    bool clipped = true;   // text that does not fit is cut at the object's edges
    int rotation = 0;      // degrees counter-clockwise, 0 to 359
    quint16 printerStyle = 0;   // a dot-matrix memo's font style (DotMatrixStyle bits)
    double paragraphGap = 0;    // the first line of each paragraph is set in so far (ParagraphGap)
    bool underlines = false;    // a rule under each line of text, across the box (Underlines)
    // The width text is laid out in: the box's height for quarter turns, its width otherwise.
    double across(double width, double height) const { return rotation == 90 || rotation == 270 ? height : width; }
    static ViewStyle of(const View& view);
};

// A memo's conditional highlight: while its condition holds for the row being printed, the memo
// takes the highlight's font (ApplyFont, on by default), fill (ApplyFill, on by default: its
// gradient or glass fill, or its colour; a brush highlight that stores no fill colour leaves the
// memo's) and frame (ApplyFrame, off by default), and is left out when the highlight is not Visible.
struct MemoHighlight {
    QString condition;
    bool applyFont = true, applyFill = true, applyFrame = false;
    bool visible = true;
    TextFont font;            // the memo's font where the highlight stores no font attribute
    QColor textColor;
    bool fillStored = false;  // a fill colour is stored (an invalid one: transparent)
    QColor fill;
    std::shared_ptr<const GradientFill> gradient;   // FillType ftGradient or ftGlass
    FrameSpec frame;
    // The memo's highlights in the order stored: the one of its own Highlight.* attributes, then
    // its TfrxHighlight objects. A highlight without a condition is left out.
    static std::vector<MemoHighlight> of(const View& view);
    void applyTo(ViewStyle& style) const;
};

// The outputs (Output bits) a view's items show in: those its Visibility names (a number, or a
// set of vsPreview, vsExport and vsPrint; all by default), less the printer when Printable is False.
quint8 outputsOf(const View& view);

// A dot-matrix object's font style (FontStyle, DotMatrixStyle bits): its own, or where it takes
// its parent's font (ParentFont) and stores none, its page's.
quint16 dotMatrixStyleOf(const Component* c);
// The height in pixels of the face a dot-matrix memo is shown in: its lines fill the printer's
// rows (kDotMatrixLineHeight) without reaching into the next.
inline constexpr int kDotMatrixFontPixels = 15;

Pen penOf(const FrameLine& line);
TextFont textFontOf(const FontSpec& font);

// The lines a memo of the given width shows and the height they need (gaps included).
// marks: where its paragraphs start and end (TextItem::lineMarks), left empty where the memo's
// look does not need them (text not justified, no ParagraphGap).
QStringList memoLines(const ViewStyle& style, const QString& text, double width, double height, QByteArray* marks = nullptr);
double memoTextHeight(const ViewStyle& style, int lineCount);
// The part of text that the lines after the first count of its lines show (the lines as
// memoLines broke it, hyphens at their ends included); its line ends and the blanks at a break
// before it left out.
QString textAfterLines(const QString& text, const QStringList& lines, qsizetype count);
// The width an AutoWidth memo takes: its widest line, unwrapped, and its gaps.
double memoAutoWidth(const ViewStyle& style, const QString& text);

// A band's own look, drawn as a box under its objects: its fill (Fill.BackColor, else Color;
// none with Fill.Style bsClear), a gradient (FillType ftGradient, as memos have it) and its
// frame. A band that has none of them adds no item.
struct BoxLook {
    QColor fill;
    Hatch hatch = Hatch::None;
    QColor hatchColor;
    bool gradient = false;
    FrameSpec frame;
    QMarginsF fillGap;   // FillGap: the fill stands this far inside the box (pixels)
    static BoxLook of(const View& band);
    bool draws() const {
        return fill.isValid() || hatch != Hatch::None || gradient || (frame.typ & (ftLeft | ftRight | ftTop | ftBottom));
    }
};
// The hatch of an object's brush (Fill.Style) and the colour of its lines (Fill.ForeColor);
// Hatch::None for a solid or clear brush.
Hatch hatchOf(const Component* c, QColor* lines);
// The box's items: its fill (scriptFill, a colour a script gave, instead of the stored fill or
// gradient when it is valid), then its frame.
void addBoxItems(const View& band, const BoxLook& look, const QColor& scriptFill, const QRectF& rect, std::vector<PageItem>& out);
// A frame's item (nothing when no side is on).
void addFrameItem(const FrameSpec& frame, const QRectF& rect, std::vector<PageItem>& out);
// An object without height or without width (a rule the layout draws with a memo's frame):
// the sides of its frame that lie along it as lines, the top (else the bottom) across one
// without height, the left (else the right) down one without width; a shape's outline as one
// line. False when there is no such side (or it has neither width nor height).
bool addEdgeLines(const FrameSpec& frame, const QRectF& rect, std::vector<PageItem>& out);
// Appends a memo's items: fill (its gradient, then its colour), text, its Underlines rules, frame.
// The text of a clipped memo is clipped where it may reach outside the object (lines not
// wrapped, or more lines than the height holds). marks: memoLines' for these lines.
void addMemoItems(const ViewStyle& style, const QRectF& rect, const QStringList& lines, std::vector<PageItem>& out,
                  const QByteArray& marks = QByteArray());
// Lines, shapes and check boxes (the mark of CheckStyle when checked, of UncheckStyle when not).
void addLineItem(const View& view, const QRectF& rect, std::vector<PageItem>& out);
void addShapeItem(const View& view, const QRectF& rect, std::vector<PageItem>& out);
void addCheckBoxItems(const View& view, const QRectF& rect, bool checked, std::vector<PageItem>& out);
// Pixels per page pixel a picture fitted into its box is decoded at at most: print resolution
// (300 dpi) over the page's 96.
inline constexpr double kPrintScale = 300.0 / 96.0;
// The most pixels a picture may declare; a larger one is left out with a warning.
inline constexpr qint64 kMaxPicturePixels = 100'000'000;
// The box a picture is drawn in (page pixels), when it is known: fitted (Stretched) or drawn at
// its own size (centred or from the top-left corner); the view's name for messages; the colour
// that shows the page through (Transparent with its TransparentColor), invalid for none.
struct PictureBox {
    QSizeF size;
    bool fitted = true;
    bool centred = false;
    QString name;
    QColor transparent;
    static PictureBox of(const View& view, const QSizeF& size);
};
// The image with every pixel of the colour key (its red, green and blue) made transparent; the
// image as it is when no pixel has that colour.
QImage withTransparentColor(const QImage& image, const QColor& key);
// A stored picture as an image: PNG, JPEG, BMP, GIF, ICO, and enhanced and Windows metafiles
// (drawn through an SVG conversion). With a box, never decoded at more pixels than the box needs (its own size
// where that is smaller), and the size it declares is checked, and what decoding takes counted
// against the run's budget (RunBudget), before it is decoded. The box's transparent colour is
// taken out before the picture is scaled, so its edges blend into what lies under it. A null image and the reason in
// error when the data cannot be drawn.
QImage pictureImage(const PictureData& picture, QString& error, const PictureBox* box = nullptr);
// A picture file a layout names (FileLink): read whole when it is a file of at most
// kMaxPictureFileBytes, then as a stored picture (in the box, as pictureImage). A null image and
// the reason in error when the file is missing, unreadable, too large or not a picture.
constexpr qint64 kMaxPictureFileBytes = 64 * 1024 * 1024;
QImage pictureFile(const QString& path, QString& error, const PictureBox* box = nullptr);
// Pictures: the stored image (when there is one), fitted as the view asks, and the object's frame.
void addPictureItem(const View& view, const QImage& image, const QRectF& rect, std::vector<PageItem>& out);
// A bar code's stored text: its HexData (the text's UTF-16 code units, low byte first, in hex
// digits) where it holds any, else its Text.
QString barcodeText(const View& view);
// The face of EAN and UPC digits (Debian's fonts-ocr-b).
inline constexpr const char* kUpcEanFamily = "OCR B";
// Bar codes as vector bars. Linear kinds: with AutoSize (the default) a module is Zoom pixels wide
// and the symbol takes the width it needs from the object's left edge; without it the symbol is
// stretched over the object; kinds of narrow and wide bars take WideBarRatio; the text below is
// set smaller when wider than the symbol. EAN and UPC symbols are drawn as printed: longer
// guard bars, the digits in their groups between them, EAN-13's first digit and UPC-A's first
// and last ones outside the bars, set in OCR-B. A linear symbol is turned by its Rotation (90,
// 180, 270: counter-clockwise), text and all. QR, Data Matrix, PDF417 and Aztec symbols have
// square modules of their PixelSize and their quiet zone, hold the text's bytes their Encoding
// names, and print the text under the symbol with ShowText. The bars take ColorBar.
// Refused when the value cannot be encoded in the view's bar type (or the bar type is none the
// engine draws), Failed when no symbol can be made at all (libzint missing, out of memory); the
// reason in error, nothing added to out.
enum class BarcodeResult { Drawn, Refused, Failed };
BarcodeResult addBarcodeItems(const View& view, const QString& value, const QRectF& rect, std::vector<PageItem>& out, QString& error);
// The same dark area in fewer rectangles, in another order: rectangles of one left edge and
// width stacked without a gap (a run of modules repeated on the rows below) become one.
std::vector<QRectF> mergeStackedBars(std::vector<QRectF> bars);

}  // namespace rpt
