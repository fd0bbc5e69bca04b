// The rows and columns the spreadsheet filters (XML spreadsheet, XLSX, ODS) lay the text items of
// the prepared pages out on: one column per distinct left edge and one row per distinct top
// edge, to the pixel; a text reaches over the columns its box covers and keeps the frame and fill
// of its box (a memo's) on its cell. A box without text (a frame, a fill, a rectangle shape: an
// empty memo, a band's fill, a shape) has its own row and column edges too and keeps its fill on
// the cells it covers and its sides on those along its edges, empty cells where no text is; a
// text's own box goes over it. Pictures are anchored to
// the cell their box's top-left corner falls in and placed in the box under their fit. Where the
// format holds drawings, the other shapes and the lines are drawn over the cells from the cell
// their top-left corner falls in to the one their bottom-right corner falls in. A page's back
// picture is no picture on the cells: where pictures are anchored, the first one of a sheet's
// pages becomes the sheet's background. The sheets are handed to the filter a page at a time,
// so that memory stays flat in the pages.
#pragma once
#include "pages/PreparedPages.h"
#include <QImage>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace rpt {

// The frame and fill a cell shows: each side's pen, or none, and the background colour, invalid
// for none.
struct SheetDecor {
    std::optional<Pen> left, top, right, bottom;
    QColor fill;
    bool empty() const { return !left && !top && !right && !bottom && !fill.isValid(); }
    // The same text for the same decor, to key style tables by.
    QString key() const;
};

struct SheetCell {
    int row = 0, col = 0;
    int span = 1;                    // columns the text's box covers, up to the next cell
    QString text;                    // texts on the same cell are joined with a blank; empty on a box without text
    // The last text on the cell (for its font and alignment). The grid holds its own copy: the
    // pages it was built from may be read back from the page cache one at a time.
    std::shared_ptr<const TextItem> item;
    SheetDecor decor;                // of the last text on the cell whose box has a frame or fill, then the boxes without text under it
};

struct SheetPicture {
    int row = 0, col = 0;
    QPointF offset;                  // of the placed picture from the cell's top-left corner, pixels
    QSizeF size;                     // the picture placed under its fit, pixels
    QImage image;                    // what of it shows
};

// A place on the sheet: a cell and the distance from its top-left corner, pixels.
struct SheetAnchor {
    int row = 0, col = 0;
    QPointF offset;
};

// A shape other than a rectangle, or a line, drawn over the cells: its box runs from one anchor
// to the other. A line is Diagonal2 (from the top-left corner to the bottom-right one) or
// Diagonal1 (from the bottom-left corner to the top-right one) in its box.
struct SheetShape {
    SheetAnchor from, to;
    QSizeF size;                     // of the box on the sheet, pixels (rows may be lower than on the page)
    ShapeKind shape = ShapeKind::Ellipse;
    std::optional<Pen> pen;          // the outline, or none
    QColor fill;                     // invalid for none
    double radius = 0;               // of a round rectangle's corners, pixels
};

// The rows of one page on its sheet.
struct SheetRows {
    int firstRow = 0;                // the sheet row of rowHeight[0]
    std::vector<double> rowHeight;   // pixels; 0 for a row that holds nothing
    std::vector<SheetCell> cells;    // row by row, left to right; rows are the sheet's
    std::vector<SheetPicture> pictures;
    std::vector<SheetShape> shapes;  // in the order drawn
    int breakRow = -1;               // a page break before this sheet row (single sheets), or -1
    // The sheet's background, on the rows of the first page with a back picture (null on every
    // other): that picture at the size of its paper in pixels, marked 96 dpi, so that a reader
    // tiling it from the sheet's top-left corner repeats it a report page apart.
    QImage background;
};

// What a spreadsheet filter writes, called in this order for each sheet: begin, the rows of each
// page, end.
class SheetSink {
public:
    virtual ~SheetSink() = default;
    virtual void beginSheet(const QString& name, const std::vector<double>& colWidth) = 0;
    virtual void rows(const SheetRows& rows) = 0;
    // breakRows: the first row of every page after the first (single sheets with page breaks).
    virtual void endSheet(int rowCount, const std::vector<int>& breakRows) = 0;
    // After each page's rows: raises when a write of the sink failed (a full disk), so that the
    // pages after it are not gone through first.
    virtual void checkWritten() {}
};

struct SheetSettings {
    bool singleSheet = false;   // one sheet for all pages instead of one per page
    bool pageBreaks = true;     // in a single sheet: a break where each page begins
    bool keepEmptyRows = false; // a vertical gap at least one row high becomes an empty row
    bool pictures = false;      // anchor the pages' pictures as well, and hand on a back picture as the background
    bool shapes = false;        // draw the shapes and lines over the cells (the format holds drawings)
};

// What the XLSX and ODS filters are asked for: all pages on one sheet.
struct WorkbookSettings {
    bool emptyLines = true;   // vertical gaps at least one row high stay as empty rows
    bool pageBreaks = true;   // a row page break where each report page begins
    bool pictures = true;     // the pages' pictures anchored on their cells
};

// The sheets of a report, "Page 1", "Page 2" ... or a single "Report", to the sink. The pages are
// read twice: once for the columns, once for the rows.
void streamSheets(const PreparedReport& report, const SheetSettings& settings, SheetSink& sink);

// The number a cell text stands for, in the workbook's form ("-1234.5"), or an empty string when
// the text is no number. Accepts the decimal separator of FormatSettings and thousand separators
// of FormatSettings in groups of three; a leading zero before another digit ("007") keeps the text
// a code, not a number.
QString spreadsheetNumber(const QString& text);

// How a number's text shows it, for the cell's number format: the decimals after the separator
// and whether thousands are grouped ("1,234.50": 2, true).
struct NumberLook {
    int decimals = 0;
    bool grouping = false;
    // The spreadsheet format code: "#,##0.00" for the example.
    QString formatCode() const;
};
NumberLook numberLook(const QString& text);

// A turned text's angle as a cell turns it: -90 to 90 degrees counter-clockwise (a negative
// angle turns clockwise). A text turned more than a quarter either way, upside down, takes the
// angle of its line turned half round: the same slope, read from the other end.
int cellRotation(int rotation);

// Characters XML 1.0 cannot carry are dropped.
QString xmlText(const QString& s);

}  // namespace rpt
