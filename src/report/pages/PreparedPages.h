// Prepared pages: what a report looks like after the band engine has filled it, as plain data.
// Every position is in pixels at 96 dpi from the paper's top-left corner (margins included), so
// the renderer and the file exporters walk the same items without knowing the layout.
#pragma once
#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <variant>
#include <vector>

namespace rpt {

enum class LineStyle { Solid, Dash, Dot, DashDot, DashDotDot, Double };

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
    bool operator==(const TextFont&) const = default;
};

enum class HAlign { Left, Right, Center, Justify };
enum class VAlign { Top, Center, Bottom };

// Text already broken into lines; each line is drawn lineHeight below the previous one inside
// rect shrunk by the gaps, aligned as asked. rotation is 0, 90, 180 or 270 (counter-clockwise).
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
};

// A rectangle's border; a side that is off is not drawn.
struct FrameItem {
    QRectF rect;
    bool left = false, top = false, right = false, bottom = false;
    Pen leftPen, topPen, rightPen, bottomPen;
};

struct FillItem {
    QRectF rect;
    QColor color;
};

struct LineItem {
    QPointF from, to;
    Pen pen;
};

enum class ShapeKind { Rectangle, RoundRectangle, Ellipse, Triangle, Diamond, Diagonal1, Diagonal2 };

// An outlined shape; an invalid fill colour leaves the inside transparent.
struct ShapeItem {
    QRectF rect;
    ShapeKind shape = ShapeKind::Rectangle;
    Pen pen;
    QColor fill;
    double curve = 2;   // corner radius factor of round rectangles (radius = curve * 4 px)
};

enum class PictureFit { Stretch, KeepAspect, Center, TopLeft };

struct PictureItem {
    QRectF rect;
    QImage image;
    PictureFit fit = PictureFit::Stretch;
};

// Vector bars (bar codes): filled rectangles in page pixels, with the human-readable text below
// drawn as a separate TextItem when the layout asks for it.
struct BarsItem {
    QRectF rect;
    std::vector<QRectF> bars;
    QColor color = Qt::black;
};

using PageItem = std::variant<TextItem, FrameItem, FillItem, LineItem, ShapeItem, PictureItem, BarsItem>;

// The bounding rectangle of any item.
QRectF itemRect(const PageItem& item);

// Where the whole picture is drawn under its fit, in page pixels. Unstretched pictures larger
// than their box reach outside it; what shows is the part inside the box.
QRectF pictureTarget(const PictureItem& picture);

// The character cell of a dot-matrix page in pixels: ten characters to the inch, a line of 17 px.
inline constexpr double kDotMatrixCharWidth = 9.6;
inline constexpr double kDotMatrixLineHeight = 17;

struct PreparedPage {
    QSizeF paperMm{210, 297};
    bool landscape = false;       // the paper as the layout asked (paperMm already turned)
    QSizeF charCell;              // dot-matrix pages: the character cell in pixels; empty otherwise
    std::vector<PageItem> items;  // drawn in order: later items paint over earlier ones

    QSizeF sizePixels() const;
};

struct PreparedReport {
    std::vector<PreparedPage> pages;
    QString title;
    QString author;
};

// The text items of a page, top to bottom then left to right, each line once (for find in the
// preview and for tests).
QStringList pageText(const PreparedPage& page);

}  // namespace rpt
