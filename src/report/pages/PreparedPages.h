// Prepared pages: what a report looks like after the band engine has filled it, as plain data.
// Every position is in pixels at 96 dpi from the paper's top-left corner (margins included), so
// the renderer and the file exporters walk the same items without knowing the layout.
#pragma once
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <deque>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <variant>
#include <vector>

namespace rpt {

// Where a page item shows: in the preview, in exported files (PDF among them) and on the
// printer. An object's Visibility and Printable leave its items out of some of them; most
// items show in all.
enum class Output : quint8 { Preview = 1, Export = 2, Print = 4 };
constexpr quint8 kAllOutputs = 7;

// AltDot: dots and gaps of one pixel whatever the width; Square: square dots and gaps as long as
// the line is wide.
enum class LineStyle { Solid, Dash, Dot, DashDot, DashDotDot, Double, AltDot, Square };
// The dotted styles, which exports that name fewer styles write as dots.
inline bool isDotted(LineStyle s) { return s == LineStyle::Dot || s == LineStyle::AltDot || s == LineStyle::Square; }

struct Pen {
    QColor color = Qt::black;
    double width = 1;   // pixels
    LineStyle style = LineStyle::Solid;
};

// A font as the layout names it; the renderer maps Windows family names to installed twins.
struct TextFont {
    QString family = QStringLiteral("Arial");
    int pixelSize = 13;   // character height in pixels at 96 dpi
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    double charSpacing = 0;   // pixels added after each character (CharSpacing)
    // A fixed pitch (a dot-matrix printer's character cell): every character takes this many
    // pixels, measured and drawn so, its glyph stretched to about that width; 0: the font's own
    // advances.
    double pitch = 0;
    bool operator==(const TextFont&) const = default;
};

enum class HAlign { Left, Right, Center, Justify };
enum class VAlign { Top, Center, Bottom };

// Text already broken into lines; each line is drawn lineHeight below the previous one inside
// rect shrunk by the gaps, aligned as asked. rotation turns the text by that many degrees
// counter-clockwise (0 to 359) around rect's centre: it is laid out in rect, or, for quarter
// turns (90, 270), in rect with its sides swapped. A piece of turned rich text has rotation 0
// and turn set: it lies level where its memo's text lies before turning, and the page renderer
// turns it by turn degrees around turnBox's centre (the memo's box), as the DOCX, RTF and HTML
// exports do; the other file exports show it level.
// A clipped item shows only what lies inside rect: lines and characters wholly outside it are
// not drawn at all, and those on its edge are cut there. A right-to-left item lays each line out
// in right-to-left reading order (the alignment stays as asked).
struct TextItem {
    QRectF rect;
    QStringList lines;
    TextFont font;
    QColor color = Qt::black;
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    double lineHeight = 15;
    double gapX = 2;
    double gapY = 1;
    int rotation = 0;
    bool clip = false;
    bool rightToLeft = false;   // right-to-left reading order (RTLReading)
    int turn = 0;
    QRectF turnBox;
    quint8 outputs = kAllOutputs;   // the outputs it shows in (Output bits)
    quint16 printerStyle = 0;       // a dot-matrix memo's printer font style (DotMatrixStyle bits)
    QRectF cut = QRectF();   // null: all of it shows; else only what lies inside it (itemCut)
    // A memo's paragraphs: for each line, whether it starts or ends one (LineMark bits). Empty:
    // the first line starts the text's one paragraph and the last ends it. Justified text does
    // not spread a paragraph's last line; the first line of each is set in by indent pixels.
    QByteArray lineMarks = QByteArray();
    double indent = 0;
};
enum LineMark : char { kStartsParagraph = 1, kEndsParagraph = 2 };
// Whether line i of t ends, or starts, a paragraph.
inline bool endsParagraph(const TextItem& t, qsizetype i) {
    return t.lineMarks.isEmpty() ? i == t.lines.size() - 1 : i < t.lineMarks.size() && (t.lineMarks[i] & kEndsParagraph);
}
inline bool startsParagraph(const TextItem& t, qsizetype i) {
    return t.lineMarks.isEmpty() ? i == 0 : i < t.lineMarks.size() && (t.lineMarks[i] & kStartsParagraph);
}
// How far line i of t is set in from the left of its box.
inline double lineIndent(const TextItem& t, qsizetype i) { return t.indent > 0 && startsParagraph(t, i) ? t.indent : 0; }

// A rectangle's border; a side that is off is not drawn. A table cell's border in rich text
// (cell) holds the texts that lie inside its box: the word-processor exports write them as the
// cell of a table (a cell without borders has every side off). A piece of turned rich text (a
// cell's border, shading or picture) has turn set, as a TextItem does: the page renderer turns
// it by turn degrees around turnBox's centre, as do the DOCX, RTF and HTML exports.
struct FrameItem {
    QRectF rect;
    bool left = false, top = false, right = false, bottom = false;
    Pen leftPen, topPen, rightPen, bottomPen;
    quint8 outputs = kAllOutputs;   // the outputs it shows in (Output bits)
    bool cell = false;
    int turn = 0;
    QRectF turnBox = QRectF();
    QRectF cut = QRectF();   // null: all of it shows; else only what lies inside it (itemCut)
};

// A hatched brush's lines (the brush styles bsHorizontal ... bsDiagCross).
enum class Hatch : quint8 { None, Horizontal, Vertical, FDiagonal, BDiagonal, Cross, DiagCross };

// A filled rectangle; an invalid colour fills nothing. A hatched one draws its lines over the
// fill in hatchColor: one pixel wide, kHatchStep pixels apart, laid from the paper's corner so
// that neighbouring fills join as one pattern. A table cell's shading in rich text (cell) holds
// the texts inside its box, as a cell's FrameItem does.
struct FillItem {
    QRectF rect;
    QColor color;
    Hatch hatch = Hatch::None;
    QColor hatchColor = QColor();
    quint8 outputs = kAllOutputs;   // the outputs it shows in (Output bits)
    bool cell = false;
    int turn = 0;   // as a FrameItem's
    QRectF turnBox = QRectF();
    QRectF cut = QRectF();   // null: all of it shows; else only what lies inside it (itemCut)
};
inline constexpr double kHatchStep = 8;

struct LineItem {
    QPointF from, to;
    Pen pen;
    quint8 outputs = kAllOutputs;   // the outputs it shows in (Output bits)
    QRectF cut = QRectF();   // null: all of it shows; else only what lies inside it (itemCut)
};

enum class ShapeKind { Rectangle, RoundRectangle, Ellipse, Triangle, Diamond, Diagonal1, Diagonal2 };

// An outlined shape; an invalid fill colour leaves the inside transparent.
struct ShapeItem {
    QRectF rect;
    ShapeKind shape = ShapeKind::Rectangle;
    Pen pen;
    QColor fill;
    double curve = 2;   // corner radius factor of round rectangles (radius = curve * 4 px)
    quint8 outputs = kAllOutputs;   // the outputs it shows in (Output bits)
    QRectF cut = QRectF();   // null: all of it shows; else only what lies inside it (itemCut)
};

enum class PictureFit { Stretch, KeepAspect, Center, TopLeft };

// A picture; one with alpha shows what lies under it where it is transparent. The page's back
// picture (back) is its first item, stretched over the whole paper under everything else.
struct PictureItem {
    QRectF rect;
    QImage image;
    PictureFit fit = PictureFit::Stretch;
    bool back = false;
    quint8 outputs = kAllOutputs;   // the outputs it shows in (Output bits)
    int turn = 0;   // as a FrameItem's
    QRectF turnBox = QRectF();
    QRectF cut = QRectF();   // null: all of it shows; else only what lies inside it (itemCut)
};

// Vector bars (bar codes): filled rectangles in page pixels, with the human-readable text below
// drawn as a separate TextItem when the layout asks for it.
struct BarsItem {
    QRectF rect;
    std::vector<QRectF> bars;
    QColor color = Qt::black;
    quint8 outputs = kAllOutputs;   // the outputs it shows in (Output bits)
    QRectF cut = QRectF();   // null: all of it shows; else only what lies inside it (itemCut)
};

using PageItem = std::variant<TextItem, FrameItem, FillItem, LineItem, ShapeItem, PictureItem, BarsItem>;

// The bounding rectangle of any item.
QRectF itemRect(const PageItem& item);
// The outputs an item shows in, and a change of them.
quint8 itemOutputs(const PageItem& item);
void setItemOutputs(PageItem& item, quint8 outputs);
inline bool showsIn(const PageItem& item, Output output) { return itemOutputs(item) & quint8(output); }
// The part of the page an item is cut to (a band cut off at its page's foot cuts what reaches
// below the foot there): only what lies inside it is drawn, on the page's own axes whatever the
// item's turn. A null rectangle, as nearly every item has: the whole item shows.
QRectF itemCut(const PageItem& item);
void setItemCut(PageItem& item, const QRectF& cut);

// Where the whole picture is drawn under its fit, in page pixels. Unstretched pictures larger
// than their box reach outside it; what shows is the part inside the box.
QRectF pictureTarget(const PictureItem& picture);

// The character cell of a dot-matrix page in pixels: ten characters to the inch, a line of 17 px.
inline constexpr double kDotMatrixCharWidth = 9.6;
inline constexpr double kDotMatrixLineHeight = 17;

// A dot-matrix memo's font style (its FontStyle, a set stored as these bits): what the printer
// is told before the text. Condensed, Cpi12 and Cpi15 change the character cell
// (dotMatrixPitch); the others change the letters only (Wide too: see dotMatrixPitch).
enum DotMatrixStyle : quint16 {
    dmBold = 1, dmItalic = 2, dmUnderline = 4, dmSuperscript = 8, dmSubscript = 16,
    dmCondensed = 32, dmWide = 64, dmCpi12 = 128, dmCpi15 = 256,
};
inline constexpr quint16 kDotMatrixStyles = 511;
// The width in pixels of the cell a character of style takes in the layout: 10, 12 or 15
// characters to the inch (15 cpi over 12), condensed 10 and 12 cpi as 17.14 and 20 cpi (a
// printer has no condensed 15 cpi). Wide text takes the cells of its pitch, as the layouts that
// use it size their boxes (a wide label is as wide as its characters at that pitch); the printer
// alone prints its characters twice as wide.
double dotMatrixPitch(quint16 style);

struct PreparedPage {
    QSizeF paperMm{210, 297};
    bool landscape = false;       // the paper as the layout asked (paperMm already turned)
    QSizeF charCell;              // dot-matrix pages: the character cell in pixels; empty otherwise
    std::vector<PageItem> items;  // drawn in order: later items paint over earlier ones

    QSizeF sizePixels() const;
};

class PageCacheFile;

// The pages of a report in order. A bounded number stays in memory (the first pages and the one
// being filled); the others go, as they are finished, to a cache file in the temp folder that
// has no name on disk (nothing is left behind, whatever way the process ends) and are read back
// when asked for. A picture goes there once however many items print it (the same image, or
// the same pixels), and comes back as one shared image. Copies share the file. Every page's paper is kept in memory, so a page's size
// is known without reading it.
class PageList {
public:
    // How many pages stay in memory unless told otherwise.
    static constexpr size_t kDefaultMemoryPages = 50;

    PageList() = default;
    PageList(std::initializer_list<PreparedPage> pages);
    PageList& operator=(std::initializer_list<PreparedPage> pages);
    PageList(const PageList& other);
    PageList& operator=(const PageList& other);
    PageList(PageList&& other) noexcept;
    PageList& operator=(PageList&& other) noexcept;
    ~PageList();

    size_t size() const { return pages_.size(); }
    bool empty() const { return pages_.empty(); }
    // Page i (0-based). A page in the file is read into a small set of pages read back; the
    // reference stays good for at least the next kReadBackPages reads of other pages. Raises
    // EInOutError when the cache file cannot be read.
    const PreparedPage& operator[](size_t i) const;
    const PreparedPage& at(size_t i) const {
        if (i >= size()) throw std::out_of_range("PageList::at");
        return (*this)[i];
    }
    // Page i to change: a page in the file is read back into memory for good (references to
    // pages read back before are dropped).
    PreparedPage& operator[](size_t i);
    const PreparedPage& back() const { return (*this)[size() - 1]; }
    PreparedPage& back() { return (*this)[size() - 1]; }
    // Appends a page; the page before it goes to the cache file when the memory bound is reached.
    // Raises EInOutError when the cache file cannot be written.
    void push_back(PreparedPage page);
    PreparedPage& emplace_back();
    void clear();

    // Page i's size in pixels, without reading the page.
    QSizeF sizePixels(size_t i) const { return pages_[i].sizePixels(); }
    // Pages kept in memory from now on (at least 2: the first and the one being filled).
    void setMemoryPages(size_t pages) { memoryPages_ = qMax<size_t>(2, pages); }
    size_t memoryPages() const { return memoryPages_; }
    // Whether page i is in memory rather than in the cache file.
    bool inMemory(size_t i) const { return cached_.empty() || cached_[i].offset < 0; }
    // How many times a page was read back from the cache file.
    size_t fileReads() const { return fileReads_; }
    // The bytes the cache file holds (its pages and, once each, their pictures).
    qint64 fileBytes() const;

    static constexpr size_t kReadBackPages = 8;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = PreparedPage;
        using difference_type = std::ptrdiff_t;
        using pointer = const PreparedPage*;
        using reference = const PreparedPage&;
        const_iterator(const PageList* list, size_t i) : list_(list), i_(i) {}
        reference operator*() const { return (*list_)[i_]; }
        pointer operator->() const { return &(*list_)[i_]; }
        const_iterator& operator++() { ++i_; return *this; }
        const_iterator operator++(int) { const_iterator old = *this; ++i_; return old; }
        bool operator==(const const_iterator& o) const { return i_ == o.i_ && list_ == o.list_; }
    private:
        const PageList* list_;
        size_t i_;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

private:
    struct Where {
        qint64 offset = -1;   // -1: in memory
        qint64 length = 0;
    };
    void spill(size_t i);
    void dropReadBack() const;

    std::vector<PreparedPage> pages_;   // a page in the file keeps its paper here, and no items
    std::vector<Where> cached_;         // empty while no page went to the file
    std::shared_ptr<PageCacheFile> file_;
    size_t memoryPages_ = kDefaultMemoryPages;
    mutable std::deque<std::pair<size_t, PreparedPage>> readBack_;   // oldest first
    mutable size_t fileReads_ = 0;
};

// An entry of the report's outline (bookmarks): its text, the page it leads to (0-based) and
// where on it (pixels from the paper's top), and the entry it stands under (-1: the top level).
// An entry comes after the one it stands under.
struct OutlineItem {
    QString text;
    int page = 0;
    double y = 0;
    int parent = -1;
};

struct PreparedReport {
    PageList pages;
    QString title;
    QString author;
    std::vector<OutlineItem> outline;
};

// The page as an output shows it: the page itself when all its items show there, else its
// copy in scratch without the items that do not.
const PreparedPage& pageFor(const PreparedPage& page, Output output, PreparedPage& scratch);

// The page as the file exports that hold texts as lines of their own (the word processors'
// and the spreadsheets') write it: pageFor(Export), with the lines of a clipped text that do not
// fit its box left out, the lines its box cuts among them (a file shows no part of a line). A
// line fits when it starts inside the box and its characters' height ends there; the first
// line that shows stays even when it does not fit. Texts turned other than by a quarter keep
// their lines.
const PreparedPage& pageForFiles(const PreparedPage& page, PreparedPage& scratch);

// The text items of a page, top to bottom then left to right, each line once (for find in the
// preview and for tests).
QStringList pageText(const PreparedPage& page);

}  // namespace rpt
