// XLSX workbook written as its XML parts a page at a time: the worksheet's rows, its merged cells
// and its drawing go to temporary files and are zipped at the end.
#include "ExportOptions.h"
#include "RunFolder.h"
#include "budget/RunBudget.h"
#include "XlsxExport.h"
#include "AtomicSave.h"
#include "ExportPictures.h"
#include "RtlExceptions.h"
#include "RtlFormat.h"
#include "ZipPackage.h"
#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryFile>
#include <QXmlStreamWriter>
#include <cmath>
#include <map>

namespace rpt {

namespace {

// The styles part declares this as its default namespace and writes each element with it, while
// the worksheet writes bare element names and gives it as a plain xmlns attribute.
const QString kMain = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
const QString kRel = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
// Excel's own limit of manual page breaks on a sheet.
constexpr size_t kMaxBreaks = 1023;

// Parts that are short enough to build as one string go through here. The text is taken as it
// stands, so values put into it must be escaped before.
QByteArray xmlBytes(const QString& text) { return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n") + text.toUtf8(); }

// Drawings measure in EMU, 914,400 to the inch, which is 9,525 for a pixel at 96 to the inch: 2
// pixels give "19050". The result is rounded because the drawing's coordinates are whole numbers.
QString emu(double pixels) { return QString::number(std::llround(pixels * 9525)); }

// The number format that shows a number as its report text did: "#,##0.00" for "1,234.50".
QString numberFormat(const QString& text) { return numberLook(text).formatCode(); }

// "A" for column 0, "AA" for 26.
QString columnName(int c) {
    // Column letters have no zero digit, so the column is first made 1-based and 1 is taken off
    // again before each division. Column 27 becomes 28: 27 % 26 gives "B", 27 / 26 leaves 1, which
    // gives "A" in front, so "AB".
    QString name;
    for (++c; c > 0; c = (c - 1) / 26) name.prepend(QChar(u'A' + (c - 1) % 26));
    return name;
}

// The caller's pointer owns the file and the returned one only borrows it, so that a writer can be
// built on it within an initialiser list. QTemporaryFile removes the file when it is destroyed,
// also when an export ends with an exception.
QTemporaryFile* openTemp(std::unique_ptr<QTemporaryFile>& file) {
    file = std::make_unique<QTemporaryFile>(RunFolder() + QStringLiteral("/xlsx-XXXXXX"));
    if (!file->open()) throw EInOutError(QStringLiteral("Cannot create a temporary file: %1").arg(file->errorString()));
    return file.get();
}

// A frame side's line as the sheet's border styles name it.
QString borderStyle(const Pen& pen) {
    // The pen's width counts only for solid lines, since the other styles return before it is
    // looked at. The bounds are exclusive: a solid pen of 1.5 is still thin and one of 2.5 still
    // medium.
    switch (pen.style) {
    case LineStyle::Dash: return QStringLiteral("dashed");
    case LineStyle::Dot:
    case LineStyle::AltDot:
    case LineStyle::Square: return QStringLiteral("dotted");
    case LineStyle::DashDot: return QStringLiteral("dashDot");
    case LineStyle::DashDotDot: return QStringLiteral("dashDotDot");
    case LineStyle::Double: return QStringLiteral("double");
    case LineStyle::Solid: break;
    }
    return pen.width > 2.5 ? QStringLiteral("thick") : pen.width > 1.5 ? QStringLiteral("medium") : QStringLiteral("thin");
}

// The colour is written as opaque, whatever its own alpha: name() gives "#rrggbb", the "#" is cut
// off and FF put in front, so pure red becomes "FFFF0000".
QString argb(const QColor& c) { return QStringLiteral("FF") + c.name(QColor::HexRgb).mid(1).toUpper(); }

// The cell formats (font, alignment, number format, border, fill) as styles.xml lists them;
// index 0 is the default.
class CellFormats {
public:
    // Gives the index a cell's s attribute refers to, adding a format the first time its look is
    // met. All that xml() writes from an item must be part of the key, or cells that differ in it
    // would share the format of whichever came first.
    int format(const TextItem& t, const QString& numFormat, const SheetDecor& decor) {
        // The font flags are packed into one number, a bit each: bold and underline give 1 | 4 =
        // 5. Of the lines only "more than one" counts, because that is all the format takes from
        // them (wrapText).
        const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9").arg(t.font.family).arg(t.font.pixelSize)
                                .arg(int(t.font.bold) | int(t.font.italic) << 1 | int(t.font.underline) << 2 | int(t.font.strikeOut) << 3 | int(t.rightToLeft) << 4)
                                .arg(int(t.hAlign)).arg(int(t.vAlign)).arg(t.color.name()).arg(numFormat).arg(t.lines.size() > 1).arg(t.rotation)
                            + u'|' + decor.key();
        auto it = index_.find(key);
        if (it != index_.end()) return it->second;
        // Number format 0 is the built-in General, used for text cells and cells without a format
        // code.
        int numId = 0;
        // Ids below 164 are reserved for built-in formats, so the first code gets 164 and the next
        // new one 165. For a known code emplace inserts nothing and returns the entry that is
        // there, with its old id.
        if (!numFormat.isEmpty()) numId = numFormats_.emplace(numFormat, 164 + int(numFormats_.size())).first->second;
        // The format is stored before its number is taken from the list's size, so the first one
        // gets 1 and 0 stays with the default.
        formats_.push_back({t, numId, decor});
        return index_.emplace(key, int(formats_.size())).first->second;
    }

    // Must run after the last cell has been given its format, as later ones would be missing from
    // the part. The order of the sections (numFmts, fonts, fills, borders, cellStyleXfs, cellXfs,
    // cellStyles) is fixed by the schema and has to stay.
    QByteArray xml() const {
        QByteArray out;
        QXmlStreamWriter w(&out);
        w.writeStartDocument(QStringLiteral("1.0"), true);
        // Declared ahead of the root, so that elements written with this namespace come out
        // without a prefix.
        w.writeDefaultNamespace(kMain);
        w.writeStartElement(kMain, QStringLiteral("styleSheet"));
        // The section is left out altogether when no cell holds a number.
        if (!numFormats_.empty()) {
            w.writeStartElement(kMain, QStringLiteral("numFmts"));
            w.writeAttribute(QStringLiteral("count"), QString::number(numFormats_.size()));
            // The map runs in the order of the codes, not of the ids. That does no harm, because
            // each entry carries its id and is not found by its position.
            for (const auto& [code, id] : numFormats_) {
                // writeEmptyElement leaves the tag open until the next node is written, so the
                // attributes that follow belong to it. The same holds wherever an empty element is
                // followed by attributes below.
                w.writeEmptyElement(kMain, QStringLiteral("numFmt"));
                w.writeAttribute(QStringLiteral("numFmtId"), QString::number(id));
                w.writeAttribute(QStringLiteral("formatCode"), code);
            }
            w.writeEndElement();
        }
        writeFonts(w);
        // A fill and a border of their own for each format that has one; the first two fills and
        // the first border are the ones the format requires.
        std::vector<int> fillId(formats_.size(), 0), borderId(formats_.size(), 0);
        // Counting starts after the required entries, so an id of 0 can also mean "none of its
        // own". With a first format that is plain and a second that is filled, fillId becomes {0,
        // 2}.
        int fills = 2, borders = 1;
        for (size_t i = 0; i < formats_.size(); ++i) {
            RunBudget::poll();
            const SheetDecor& d = formats_[i].decor;
            if (d.fill.isValid()) fillId[i] = fills++;
            if (d.left || d.top || d.right || d.bottom) borderId[i] = borders++;
        }
        w.writeStartElement(kMain, QStringLiteral("fills"));
        w.writeAttribute(QStringLiteral("count"), QString::number(fills));
        for (const char* pattern : {"none", "gray125"}) {
            w.writeStartElement(kMain, QStringLiteral("fill"));
            w.writeEmptyElement(kMain, QStringLiteral("patternFill"));
            w.writeAttribute(QStringLiteral("patternType"), QLatin1String(pattern));
            w.writeEndElement();
        }
        // Fills are found by position, so this pass must go through the formats in the same order,
        // and skip the same ones, as the pass that gave out the ids.
        for (size_t i = 0; i < formats_.size(); ++i) {
            RunBudget::poll();
            if (!fillId[i]) continue;
            w.writeStartElement(kMain, QStringLiteral("fill"));
            w.writeStartElement(kMain, QStringLiteral("patternFill"));
            w.writeAttribute(QStringLiteral("patternType"), QStringLiteral("solid"));
            // In a solid pattern the visible colour is the foreground one, so the cell's fill goes
            // here and not into bgColor.
            w.writeEmptyElement(kMain, QStringLiteral("fgColor"));
            w.writeAttribute(QStringLiteral("rgb"), argb(formats_[i].decor.fill));
            w.writeEmptyElement(kMain, QStringLiteral("bgColor"));
            w.writeAttribute(QStringLiteral("indexed"), QStringLiteral("64"));
            w.writeEndElement();
            w.writeEndElement();
        }
        w.writeEndElement();
        writeBorders(w, borderId, borders);
        w.writeStartElement(kMain, QStringLiteral("cellStyleXfs"));
        w.writeAttribute(QStringLiteral("count"), QStringLiteral("1"));
        // The one base format, which the default cell format and all the others point to with xfId
        // 0.
        xf(w, 0, 0, false);
        w.writeEndElement();
        w.writeStartElement(kMain, QStringLiteral("cellXfs"));
        // One more than the stored formats, for the default written first. That shifts formats_[i]
        // to index i + 1, the number format() gave out for it.
        w.writeAttribute(QStringLiteral("count"), QString::number(formats_.size() + 1));
        xf(w, 0, 0, true);
        for (size_t i = 0; i < formats_.size(); ++i) {
            RunBudget::poll();
            const TextItem& t = formats_[i].item;
            w.writeStartElement(kMain, QStringLiteral("xf"));
            w.writeAttribute(QStringLiteral("numFmtId"), QString::number(formats_[i].numFmtId));
            // Fonts are not shared between formats: writeFonts lists the default and then one for
            // each format in the same order, so the font's index is the format's own.
            w.writeAttribute(QStringLiteral("fontId"), QString::number(i + 1));
            w.writeAttribute(QStringLiteral("fillId"), QString::number(fillId[i]));
            w.writeAttribute(QStringLiteral("borderId"), QString::number(borderId[i]));
            w.writeAttribute(QStringLiteral("xfId"), QStringLiteral("0"));
            if (formats_[i].numFmtId) w.writeAttribute(QStringLiteral("applyNumberFormat"), QStringLiteral("1"));
            if (fillId[i]) w.writeAttribute(QStringLiteral("applyFill"), QStringLiteral("1"));
            if (borderId[i]) w.writeAttribute(QStringLiteral("applyBorder"), QStringLiteral("1"));
            w.writeAttribute(QStringLiteral("applyFont"), QStringLiteral("1"));
            w.writeAttribute(QStringLiteral("applyAlignment"), QStringLiteral("1"));
            // Child of the xf started above. The attributes of the xf itself have to be written
            // before this line, those of the alignment after it.
            w.writeEmptyElement(kMain, QStringLiteral("alignment"));
            // Left is what remains for any other alignment. It is written out because a cell
            // without one would have its numbers set to the right.
            w.writeAttribute(QStringLiteral("horizontal"), t.hAlign == HAlign::Right ? QStringLiteral("right") : t.hAlign == HAlign::Center ? QStringLiteral("center")
                                                           : t.hAlign == HAlign::Justify ? QStringLiteral("justify") : QStringLiteral("left"));
            w.writeAttribute(QStringLiteral("vertical"), t.vAlign == VAlign::Center ? QStringLiteral("center") : t.vAlign == VAlign::Bottom ? QStringLiteral("bottom")
                                                                                                                            : QStringLiteral("top"));
            // Turned: 1 to 90 counter-clockwise as they are, 91 to 180 for 1 to 90 clockwise.
            if (const int turn = cellRotation(t.rotation)) w.writeAttribute(QStringLiteral("textRotation"), QString::number(turn > 0 ? turn : 90 - turn));
            // Without wrapping, the line breaks of a text of several lines would not show as
            // separate lines in the cell.
            if (t.lines.size() > 1) w.writeAttribute(QStringLiteral("wrapText"), QStringLiteral("1"));
            // Right-to-left reading; a cell's font has no character spacing.
            if (t.rightToLeft) w.writeAttribute(QStringLiteral("readingOrder"), QStringLiteral("2"));
            w.writeEndElement();
        }
        w.writeEndElement();
        // Names the base format as the built-in style Normal (builtinId 0), through xfId 0.
        w.writeStartElement(kMain, QStringLiteral("cellStyles"));
        w.writeAttribute(QStringLiteral("count"), QStringLiteral("1"));
        w.writeEmptyElement(kMain, QStringLiteral("cellStyle"));
        w.writeAttribute(QStringLiteral("name"), QStringLiteral("Normal"));
        w.writeAttribute(QStringLiteral("xfId"), QStringLiteral("0"));
        w.writeAttribute(QStringLiteral("builtinId"), QStringLiteral("0"));
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndDocument();
        return out;
    }

private:
    // The default font, then one for each format.
    void writeFonts(QXmlStreamWriter& w) const {
        // The count and the order must agree with the fontId values in xml(): the default at 0,
        // the font of formats_[i] at i + 1.
        w.writeStartElement(kMain, QStringLiteral("fonts"));
        w.writeAttribute(QStringLiteral("count"), QString::number(formats_.size() + 1));
        w.writeStartElement(kMain, QStringLiteral("font"));
        w.writeEmptyElement(kMain, QStringLiteral("sz"));
        w.writeAttribute(QStringLiteral("val"), QStringLiteral("10"));
        w.writeEmptyElement(kMain, QStringLiteral("name"));
        w.writeAttribute(QStringLiteral("val"), QStringLiteral("Arial"));
        w.writeEndElement();
        for (const Format& f : formats_) {
            RunBudget::poll();
            const TextItem& t = f.item;
            w.writeStartElement(kMain, QStringLiteral("font"));
            if (t.font.bold) w.writeEmptyElement(kMain, QStringLiteral("b"));
            if (t.font.italic) w.writeEmptyElement(kMain, QStringLiteral("i"));
            if (t.font.strikeOut) w.writeEmptyElement(kMain, QStringLiteral("strike"));
            if (t.font.underline) w.writeEmptyElement(kMain, QStringLiteral("u"));
            w.writeEmptyElement(kMain, QStringLiteral("sz"));
            // Font sizes are in points, three quarters of a pixel at 96 to the inch: 16 pixels
            // give 12.
            w.writeAttribute(QStringLiteral("val"), QString::number(t.font.pixelSize * 0.75));
            w.writeEmptyElement(kMain, QStringLiteral("color"));
            w.writeAttribute(QStringLiteral("rgb"), QStringLiteral("FF") + t.color.name(QColor::HexRgb).mid(1).toUpper());
            w.writeEmptyElement(kMain, QStringLiteral("name"));
            w.writeAttribute(QStringLiteral("val"), xmlText(t.font.family));
            w.writeEndElement();
        }
        w.writeEndElement();
    }

    // The empty border, then those of the formats that have one (borderId not 0).
    void writeBorders(QXmlStreamWriter& w, const std::vector<int>& borderId, int borders) const {
        // The count comes from the caller, which has numbered the borders already. It includes the
        // empty one, so it is one more than the formats with a frame.
        w.writeStartElement(kMain, QStringLiteral("borders"));
        w.writeAttribute(QStringLiteral("count"), QString::number(borders));
        w.writeStartElement(kMain, QStringLiteral("border"));
        // The schema wants the sides in this order, which the list of sides further down repeats.
        for (const char* side : {"left", "right", "top", "bottom", "diagonal"}) w.writeEmptyElement(kMain, QLatin1String(side));
        w.writeEndElement();
        for (size_t i = 0; i < formats_.size(); ++i) {
            RunBudget::poll();
            if (!borderId[i]) continue;
            const SheetDecor& d = formats_[i].decor;
            w.writeStartElement(kMain, QStringLiteral("border"));
            const std::pair<const char*, const std::optional<Pen>*> sides[] = {{"left", &d.left}, {"right", &d.right}, {"top", &d.top}, {"bottom", &d.bottom}};
            for (const auto& [side, pen] : sides) {
                // A side without a line is still written, as an empty element, so that each border
                // has the same set of sides.
                if (!*pen) {
                    w.writeEmptyElement(kMain, QLatin1String(side));
                    continue;
                }
                w.writeStartElement(kMain, QLatin1String(side));
                w.writeAttribute(QStringLiteral("style"), borderStyle(**pen));
                w.writeEmptyElement(kMain, QStringLiteral("color"));
                w.writeAttribute(QStringLiteral("rgb"), argb((*pen)->color));
                w.writeEndElement();
            }
            w.writeEmptyElement(kMain, QStringLiteral("diagonal"));
            w.writeEndElement();
        }
        w.writeEndElement();
    }

    // Writes a plain format without fill, border or alignment. An entry of cellXfs names its base
    // through xfId; the base in cellStyleXfs has none to name, hence withStyle.
    static void xf(QXmlStreamWriter& w, int numFmtId, int fontId, bool withStyle) {
        w.writeEmptyElement(kMain, QStringLiteral("xf"));
        w.writeAttribute(QStringLiteral("numFmtId"), QString::number(numFmtId));
        w.writeAttribute(QStringLiteral("fontId"), QString::number(fontId));
        w.writeAttribute(QStringLiteral("fillId"), QStringLiteral("0"));
        w.writeAttribute(QStringLiteral("borderId"), QStringLiteral("0"));
        if (withStyle) w.writeAttribute(QStringLiteral("xfId"), QStringLiteral("0"));
    }
    // The item is held by value, so the format outlives the page its cell came from; xml() reads
    // it after the last page.
    struct Format { TextItem item; int numFmtId; SheetDecor decor; };
    // In the order the formats were first met; a format's number is its place here plus 1.
    std::vector<Format> formats_;
    // From the key of a look to the number of its format, counted from 1.
    std::map<QString, int> index_;
    // From a format code to its numFmtId, 164 and up.
    std::map<QString, int> numFormats_;
};

// The worksheet: rows as the pages come, merged cells and the drawing's anchors aside.
class WorksheetWriter : public SheetSink {
public:
    // The sheet's device is borrowed from the package, while the merges' file belongs to this
    // object. The calls come as beginSheet, then rows for each block, then endSheet, since each
    // goes on in the element the one before left open.
    WorksheetWriter(ZipPackage& zip, CellFormats& formats, QIODevice* sheet)
        : zip_(zip), formats_(formats), rows_(sheet), merges_(openTemp(mergeFile_)) {}

    // The sheet's name is not used here, as buildXlsx writes a fixed one into the workbook. The
    // widths are kept for picture(), which needs them to find the column a picture starts in.
    void beginSheet(const QString&, const std::vector<double>& colWidth) override {
        colWidth_ = colWidth;
        rows_.writeStartDocument(QStringLiteral("1.0"), true);
        rows_.writeStartElement(QStringLiteral("worksheet"));
        rows_.writeAttribute(QStringLiteral("xmlns"), kMain);
        rows_.writeAttribute(QStringLiteral("xmlns:r"), kRel);
        // The columns have to stand before sheetData, and the element is left out when there are
        // none to list.
        if (!colWidth.empty()) {
            rows_.writeStartElement(QStringLiteral("cols"));
            for (size_t c = 0; c < colWidth.size(); ++c) {
                rows_.writeEmptyElement(QStringLiteral("col"));
                // Columns count from 1 here, and min equals max because each gets an element of
                // its own.
                rows_.writeAttribute(QStringLiteral("min"), QString::number(c + 1));
                rows_.writeAttribute(QStringLiteral("max"), QString::number(c + 1));
                // Widths are in characters, taken as 7 pixels each: 70 pixels give "10.0000". The
                // floor of one pixel turns a width of 0 into "0.1429", so that the column is not
                // hidden.
                rows_.writeAttribute(QStringLiteral("width"), QString::number(std::max(1.0, colWidth[c]) / 7.0, 'f', 4));
                rows_.writeAttribute(QStringLiteral("customWidth"), QStringLiteral("1"));
            }
            rows_.writeEndElement();
        }
        // Stays open across the calls of rows() and is closed by endSheet().
        rows_.writeStartElement(QStringLiteral("sheetData"));
    }

    // Writes one block of rows and then the pictures and shapes that lie on it. The cells must be
    // sorted by row, as a single index runs through them along with the rows; a cell out of order
    // would stop it and keep back the cells after it.
    void rows(const SheetRows& g) override {
        size_t next = 0;
        for (size_t i = 0; i < g.rowHeight.size(); ++i) {
            RunBudget::poll();
            // Rows count from 0 within the report and from 1 in the file, and firstRow carries the
            // numbering on from the blocks before.
            const int r = g.firstRow + int(i);
            rows_.writeStartElement(QStringLiteral("row"));
            rows_.writeAttribute(QStringLiteral("r"), QString::number(r + 1));
            // Heights are in points: 20 pixels give 15. Less than one pixel counts as one, since a
            // height of 0 would hide the row.
            rows_.writeAttribute(QStringLiteral("ht"), QString::number(std::max(1.0, g.rowHeight[i]) * 0.75));
            rows_.writeAttribute(QStringLiteral("customHeight"), QStringLiteral("1"));
            // Takes the cells of this row and leaves the index at the first cell of a later one. A
            // row without cells is still written, for its height.
            for (; next < g.cells.size() && g.cells[next].row == r; ++next) cell(g.cells[next]);
            rows_.writeEndElement();
        }
        // Pictures and shapes go to the drawing's own part, so they can be written while sheetData
        // is still open.
        for (const SheetPicture& p : g.pictures) picture(p, g);
        for (const SheetShape& s : g.shapes) shape(s);
        // A sheet has one background picture, so the first one met stays and those of later blocks
        // are passed over.
        if (!g.background.isNull() && background_.isEmpty()) {
            background_ = QStringLiteral("background1.png");
            zip_.add(QStringLiteral("xl/media/") + background_, pngBytes(g.background), true);
        }
    }

    // Closes the rows and writes what has to follow them. The schema fixes the order: mergeCells,
    // rowBreaks, drawing, picture.
    void endSheet(int, const std::vector<int>& breakRows) override {
        rows_.writeEndElement();  // sheetData
        // An empty mergeCells element is not valid, so it is written only when there are merges.
        if (mergeCount_ > 0) {
            rows_.writeStartElement(QStringLiteral("mergeCells"));
            rows_.writeAttribute(QStringLiteral("count"), QString::number(mergeCount_));
            // Writing empty text closes the start tag of mergeCells. Without it the copied merges
            // would land inside the tag, before its ">".
            rows_.writeCharacters(QString());
            merges_.writeCharacters(QString());   // ends the last merge's tag
            // The merges have to be out of the buffers and the file back at its start before it is
            // read, or the copy would be short or empty.
            if (merges_.hasError() || !FlushAll(*mergeFile_) || !mergeFile_->seek(0))
                throw temporaryWriteFailure(WriteFailure(*mergeFile_));
            // The merges are finished XML, so they go straight to the device under rows_. Through
            // the writer their angle brackets would be escaped.
            copyDevice(*mergeFile_, *rows_.device());
            rows_.writeEndElement();
        }
        // A break at row 0 would come before the first row and is dropped. Those beyond the limit
        // are dropped too, so the first 1,023 are kept.
        std::vector<int> breaks;
        for (int r : breakRows)
            if (r > 0 && breaks.size() < kMaxBreaks) breaks.push_back(r);
        if (!breaks.empty()) {
            rows_.writeStartElement(QStringLiteral("rowBreaks"));
            rows_.writeAttribute(QStringLiteral("count"), QString::number(breaks.size()));
            rows_.writeAttribute(QStringLiteral("manualBreakCount"), QString::number(breaks.size()));
            for (int r : breaks) {
                rows_.writeEmptyElement(QStringLiteral("brk"));
                // A break lies below the row its id names, counted from 1, and so above the row of
                // that number counted from 0: id 40 keeps rows 1 to 40 together and starts a new
                // page with row 41.
                rows_.writeAttribute(QStringLiteral("id"), QString::number(r));
                // The last column counted from 0, so that the break runs across the whole sheet.
                rows_.writeAttribute(QStringLiteral("max"), QStringLiteral("16383"));
                rows_.writeAttribute(QStringLiteral("man"), QStringLiteral("1"));
            }
            rows_.writeEndElement();
        }
        // The drawing is closed here too, as no picture or shape can come after the last block.
        // Its rId1 is the one buildXlsx gives it in the sheet's relationships.
        if (drawing_) {
            rows_.writeEmptyElement(QStringLiteral("drawing"));
            rows_.writeAttribute(QStringLiteral("r:id"), QStringLiteral("rId1"));
            drawing_->writeEndElement();
            drawing_->writeEndDocument();
            if (drawing_->hasError())
                throw temporaryWriteFailure(WriteFailure(*drawing_->device()));
        }
        // The sheet's background picture: the readers draw it under the cells, tiled.
        if (!background_.isEmpty()) {
            rows_.writeEmptyElement(QStringLiteral("picture"));
            // The background takes the id after the drawing's, or the first when there is no
            // drawing. buildXlsx numbers the relationships by the same rule, and the two have to
            // change together.
            rows_.writeAttribute(QStringLiteral("r:id"), drawing_ ? QStringLiteral("rId2") : QStringLiteral("rId1"));
        }
        rows_.writeEndElement();
        rows_.writeEndDocument();
        if (rows_.hasError()) throw temporaryWriteFailure(WriteFailure(*rows_.device()));
    }

    // QXmlStreamWriter does not throw on a failed write but only keeps an error flag. This turns
    // the flag of any of the three writers into an exception, so that a full disk can end a long
    // export early.
    void checkWritten() override {
        if (rows_.hasError()) throw temporaryWriteFailure(WriteFailure(*rows_.device()));
        if (merges_.hasError()) throw temporaryWriteFailure(WriteFailure(*mergeFile_));
        if (drawing_ && drawing_->hasError()) throw temporaryWriteFailure(WriteFailure(*drawing_->device()));
    }
    // Together with media() and background() this tells buildXlsx which parts to declare. The
    // answers are final only once the last rows have been written.
    bool hasDrawing() const { return drawing_ != nullptr; }
    // The file names in the order of their relationship ids: the name at index 0 is rId1.
    const QStringList& media() const { return media_; }
    // The background picture's file in xl/media, or empty for none.
    const QString& background() const { return background_; }

private:
    // Writes a cell as a number when its text reads as one, otherwise as text, and notes its merge
    // when it covers more than one column.
    void cell(const SheetCell& cell) {
        const QString ref = columnName(cell.col) + QString::number(cell.row + 1);
        const QString number = spreadsheetNumber(cell.text);
        // The number format is taken from the cell's own text, so "1,234.50" still looks like that
        // although a bare number is stored. Text cells pass an empty code and get General.
        const QString style = QString::number(formats_.format(*cell.item, number.isEmpty() ? QString() : numberFormat(cell.text), cell.decor));
        rows_.writeStartElement(QStringLiteral("c"));
        rows_.writeAttribute(QStringLiteral("r"), ref);
        rows_.writeAttribute(QStringLiteral("s"), style);
        if (cell.text.isEmpty()) {
            // A cell of a box without text: its frame and fill only.
        } else if (number.isEmpty()) {
            // The text stands in the cell itself instead of in a shared string table, which would
            // have to be collected over the whole report.
            rows_.writeAttribute(QStringLiteral("t"), QStringLiteral("inlineStr"));
            rows_.writeStartElement(QStringLiteral("is"));
            rows_.writeStartElement(QStringLiteral("t"));
            // Keeps spaces at the start and end of the text, which a reader may otherwise drop.
            rows_.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
            rows_.writeCharacters(xmlText(cell.text));
            rows_.writeEndElement();
            rows_.writeEndElement();
        } else {
            rows_.writeTextElement(QStringLiteral("v"), number);
        }
        rows_.writeEndElement();
        if (cell.span > 1) {
            // The covered cells carry the style too: a merged range's frame is drawn from the
            // cells along its edges, not from its first cell alone.
            for (int c = cell.col + 1; c < cell.col + cell.span; ++c) {
                rows_.writeEmptyElement(QStringLiteral("c"));
                rows_.writeAttribute(QStringLiteral("r"), columnName(c) + QString::number(cell.row + 1));
                rows_.writeAttribute(QStringLiteral("s"), style);
            }
            // Merges reach across columns of one row only. A cell in column 1, row 2 with a span
            // of 3 gives "B3:D3".
            merges_.writeEmptyElement(QStringLiteral("mergeCell"));
            merges_.writeAttribute(QStringLiteral("ref"), ref + u':' + columnName(cell.col + cell.span - 1) + QString::number(cell.row + 1));
            // Counted here because the count is written in the start tag of mergeCells, ahead of
            // the entries.
            ++mergeCount_;
        }
    }

    // A picture at its size, anchored to the cell its top-left corner falls in.
    // The sheet's drawing, begun with its first picture or shape.
    QXmlStreamWriter& drawing() {
        // Created on first use, so a report without pictures and shapes gets no drawing part;
        // hasDrawing() goes by this pointer.
        if (!drawing_) {
            drawing_ = std::make_unique<QXmlStreamWriter>(zip_.addStream(QStringLiteral("xl/drawings/drawing1.xml")));
            drawing_->writeStartDocument(QStringLiteral("1.0"), true);
            drawing_->writeStartElement(QStringLiteral("xdr:wsDr"));
            drawing_->writeAttribute(QStringLiteral("xmlns:xdr"), QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"));
            drawing_->writeAttribute(QStringLiteral("xmlns:a"), QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/main"));
            drawing_->writeAttribute(QStringLiteral("xmlns:r"), kRel);
        }
        return *drawing_;
    }

    // Writes one corner of an anchor. Unlike the cell references of the sheet, columns and rows
    // count from 0 here; the offset is measured from the cell's top-left corner.
    static void anchorCell(QXmlStreamWriter& w, const QString& name, const SheetAnchor& a) {
        w.writeStartElement(name);
        w.writeTextElement(QStringLiteral("xdr:col"), QString::number(a.col));
        w.writeTextElement(QStringLiteral("xdr:colOff"), emu(a.offset.x()));
        w.writeTextElement(QStringLiteral("xdr:row"), QString::number(a.row));
        w.writeTextElement(QStringLiteral("xdr:rowOff"), emu(a.offset.y()));
        w.writeEndElement();
    }

    // The colour has six digits here, without the alpha that argb() puts in front for the styles.
    static void solidFill(QXmlStreamWriter& w, const QColor& c) {
        w.writeStartElement(QStringLiteral("a:solidFill"));
        w.writeEmptyElement(QStringLiteral("a:srgbClr"));
        w.writeAttribute(QStringLiteral("val"), c.name(QColor::HexRgb).mid(1).toUpper());
        w.writeEndElement();
    }

    // A shape or line over the cells, anchored to the cells its corners fall in: it moves and
    // sizes with them. Lines are connectors of the line geometry, turned by flipping.
    void shape(const SheetShape& s) {
        QXmlStreamWriter& w = drawing();
        // The two diagonals become connectors (cxnSp), whose elements have other names than those
        // of a shape (sp); the choices on this flag below keep the names matching.
        const bool line = s.shape == ShapeKind::Diagonal1 || s.shape == ShapeKind::Diagonal2;
        // The ids follow the counter shared with the pictures, so they are unique within the
        // drawing. The first object gets id 2, and the name takes 1 off again: "Shape 1".
        const int id = ++drawn_ + 1;
        w.writeStartElement(QStringLiteral("xdr:twoCellAnchor"));
        anchorCell(w, QStringLiteral("xdr:from"), s.from);
        anchorCell(w, QStringLiteral("xdr:to"), s.to);
        w.writeStartElement(line ? QStringLiteral("xdr:cxnSp") : QStringLiteral("xdr:sp"));
        w.writeAttribute(QStringLiteral("macro"), QString());
        if (!line) w.writeAttribute(QStringLiteral("textlink"), QString());
        w.writeStartElement(line ? QStringLiteral("xdr:nvCxnSpPr") : QStringLiteral("xdr:nvSpPr"));
        w.writeEmptyElement(QStringLiteral("xdr:cNvPr"));
        w.writeAttribute(QStringLiteral("id"), QString::number(id));
        w.writeAttribute(QStringLiteral("name"), (line ? QStringLiteral("Line %1") : QStringLiteral("Shape %1")).arg(id - 1));
        w.writeEmptyElement(line ? QStringLiteral("xdr:cNvCxnSpPr") : QStringLiteral("xdr:cNvSpPr"));
        w.writeEndElement();
        w.writeStartElement(QStringLiteral("xdr:spPr"));
        w.writeStartElement(QStringLiteral("a:xfrm"));
        // The line geometry runs from the top left to the bottom right, which is Diagonal2 as it
        // is. Flipped vertically it runs from the bottom left to the top right, for Diagonal1.
        if (s.shape == ShapeKind::Diagonal1) w.writeAttribute(QStringLiteral("flipV"), QStringLiteral("1"));
        // The position is left at 0, as the anchor's cells say where the shape goes.
        w.writeEmptyElement(QStringLiteral("a:off"));
        w.writeAttribute(QStringLiteral("x"), QStringLiteral("0"));
        w.writeAttribute(QStringLiteral("y"), QStringLiteral("0"));
        w.writeEmptyElement(QStringLiteral("a:ext"));
        w.writeAttribute(QStringLiteral("cx"), emu(s.size.width()));
        w.writeAttribute(QStringLiteral("cy"), emu(s.size.height()));
        w.writeEndElement();
        w.writeStartElement(QStringLiteral("a:prstGeom"));
        // The diagonals keep this value; the other kinds replace it.
        const char* geometry = "line";
        switch (s.shape) {
        case ShapeKind::Rectangle: geometry = "rect"; break;
        case ShapeKind::RoundRectangle: geometry = "roundRect"; break;
        case ShapeKind::Ellipse: geometry = "ellipse"; break;
        case ShapeKind::Triangle: geometry = "triangle"; break;
        case ShapeKind::Diamond: geometry = "diamond"; break;
        case ShapeKind::Diagonal1:
        case ShapeKind::Diagonal2: break;
        }
        w.writeAttribute(QStringLiteral("prst"), QLatin1String(geometry));
        w.writeStartElement(QStringLiteral("a:avLst"));
        if (s.shape == ShapeKind::RoundRectangle) {
            // The corner's radius as a share of the shorter side, in 100,000ths.
            const double shorter = std::min(s.size.width(), s.size.height());
            w.writeEmptyElement(QStringLiteral("a:gd"));
            w.writeAttribute(QStringLiteral("name"), QStringLiteral("adj"));
            // A radius of 10 on a shape of 100 by 40 gives 10 / 40 * 100000 = 25000. Half the
            // shorter side, 50000, is the most a corner can take, and a shape without extent gets
            // 0 instead of a division by zero.
            w.writeAttribute(QStringLiteral("fmla"), QStringLiteral("val %1").arg(shorter > 0 ? std::min(50000L, std::lround(s.radius / shorter * 100000)) : 0L));
        }
        w.writeEndElement();
        w.writeEndElement();  // prstGeom
        if (s.fill.isValid()) solidFill(w, s.fill);
        else w.writeEmptyElement(QStringLiteral("a:noFill"));
        // A shape without a pen gets a line with noFill, which says outright that no outline is
        // drawn.
        w.writeStartElement(QStringLiteral("a:ln"));
        if (s.pen) {
            w.writeAttribute(QStringLiteral("w"), emu(s.pen->width));
            // A double line is a compound of the outline and not a dash pattern, so it is set here
            // and the switch below leaves it without a dash.
            if (s.pen->style == LineStyle::Double) w.writeAttribute(QStringLiteral("cmpd"), QStringLiteral("dbl"));
            solidFill(w, s.pen->color);
            // Stays null for solid and double lines, which then get no prstDash element.
            const char* dash = nullptr;
            switch (s.pen->style) {
            case LineStyle::Dash: dash = "dash"; break;
            case LineStyle::Dot:
            case LineStyle::AltDot:
            case LineStyle::Square: dash = "sysDot"; break;
            case LineStyle::DashDot: dash = "dashDot"; break;
            case LineStyle::DashDotDot: dash = "sysDashDotDot"; break;
            case LineStyle::Solid:
            case LineStyle::Double: break;
            }
            if (dash) {
                w.writeEmptyElement(QStringLiteral("a:prstDash"));
                w.writeAttribute(QStringLiteral("val"), QLatin1String(dash));
            }
        } else {
            w.writeEmptyElement(QStringLiteral("a:noFill"));
        }
        w.writeEndElement();  // ln
        w.writeEndElement();  // spPr
        w.writeEndElement();  // sp or cxnSp
        w.writeEmptyElement(QStringLiteral("xdr:clientData"));
        w.writeEndElement();  // twoCellAnchor
    }

    // Places a picture by its top-left corner and its own size. Its file is added to the package
    // once and referred to by number after that.
    void picture(const SheetPicture& p, const SheetRows& g) {
        // Called for its effect: it makes sure the drawing exists before drawing_ is used below.
        drawing();
        // The same picture on every page (a logo) is one file of the package.
        const QByteArray png = pngBytes(p.image);
        // The digest stands in for the picture, so that the PNG data of earlier pages need not be
        // kept for comparing.
        const QByteArray key = QCryptographicHash::hash(png, QCryptographicHash::Sha1);
        auto known = mediaByHash_.find(key);
        if (known == mediaByHash_.end()) {
            // The file's number is its place in the list counted from 1, so image1.png is also
            // rId1 in the drawing's relationships.
            media_ << QStringLiteral("image%1.png").arg(media_.size() + 1);
            zip_.add(QStringLiteral("xl/media/") + media_.back(), png, true);
            // The size after the append is the new picture's number, the same one its file name
            // carries.
            known = mediaByHash_.emplace(key, int(media_.size())).first;
        }
        // An offset may reach past the cell it is given for, so the anchor moves on until the
        // offset lies within its cell. With columns 50 and 30 wide, an offset of 60 from column 0
        // becomes 10 in column 1. The last column takes whatever is left.
        int col = p.col, row = p.row;
        QPointF off = p.offset;
        while (size_t(col) + 1 < colWidth_.size() && off.x() >= colWidth_[size_t(col)]) off.rx() -= colWidth_[size_t(col++)];
        // The same for the rows, with the heights of this block only: they are indexed from its
        // first row, and the walk stops at its last.
        while (row + 1 < g.firstRow + int(g.rowHeight.size()) && off.y() >= g.rowHeight[size_t(row - g.firstRow)])
            off.ry() -= g.rowHeight[size_t(row++ - g.firstRow)];
        // This number is for the name alone. The object's id comes from the counter shared with
        // the shapes, as the two kinds must not have the same id.
        const QString id = QString::number(++pictures_);
        const int objectId = ++drawn_ + 1;
        QXmlStreamWriter& w = *drawing_;
        // Anchored by one corner with a fixed size, a picture keeps its size when columns or rows
        // are resized, unlike the shapes, which are tied at two corners.
        w.writeStartElement(QStringLiteral("xdr:oneCellAnchor"));
        w.writeStartElement(QStringLiteral("xdr:from"));
        w.writeTextElement(QStringLiteral("xdr:col"), QString::number(col));
        w.writeTextElement(QStringLiteral("xdr:colOff"), emu(off.x()));
        w.writeTextElement(QStringLiteral("xdr:row"), QString::number(row));
        w.writeTextElement(QStringLiteral("xdr:rowOff"), emu(off.y()));
        w.writeEndElement();
        w.writeEmptyElement(QStringLiteral("xdr:ext"));
        w.writeAttribute(QStringLiteral("cx"), emu(p.size.width()));
        w.writeAttribute(QStringLiteral("cy"), emu(p.size.height()));
        w.writeStartElement(QStringLiteral("xdr:pic"));
        w.writeStartElement(QStringLiteral("xdr:nvPicPr"));
        w.writeEmptyElement(QStringLiteral("xdr:cNvPr"));
        w.writeAttribute(QStringLiteral("id"), QString::number(objectId));
        w.writeAttribute(QStringLiteral("name"), QStringLiteral("Picture ") + id);
        w.writeStartElement(QStringLiteral("xdr:cNvPicPr"));
        w.writeEmptyElement(QStringLiteral("a:picLocks"));
        w.writeAttribute(QStringLiteral("noChangeAspect"), QStringLiteral("1"));
        w.writeEndElement();
        w.writeEndElement();
        w.writeStartElement(QStringLiteral("xdr:blipFill"));
        w.writeEmptyElement(QStringLiteral("a:blip"));
        // Points to the picture's file by its media number, so the same picture on many pages
        // repeats the id and not the data.
        w.writeAttribute(QStringLiteral("r:embed"), QStringLiteral("rId%1").arg(known->second));
        // Stretches the picture over the whole of the given size, whatever its size in pixels.
        w.writeStartElement(QStringLiteral("a:stretch"));
        w.writeEmptyElement(QStringLiteral("a:fillRect"));
        w.writeEndElement();
        w.writeEndElement();
        w.writeStartElement(QStringLiteral("xdr:spPr"));
        w.writeStartElement(QStringLiteral("a:xfrm"));
        w.writeEmptyElement(QStringLiteral("a:off"));
        w.writeAttribute(QStringLiteral("x"), QStringLiteral("0"));
        w.writeAttribute(QStringLiteral("y"), QStringLiteral("0"));
        w.writeEmptyElement(QStringLiteral("a:ext"));
        w.writeAttribute(QStringLiteral("cx"), emu(p.size.width()));
        w.writeAttribute(QStringLiteral("cy"), emu(p.size.height()));
        w.writeEndElement();
        w.writeStartElement(QStringLiteral("a:prstGeom"));
        w.writeAttribute(QStringLiteral("prst"), QStringLiteral("rect"));
        w.writeEmptyElement(QStringLiteral("a:avLst"));
        w.writeEndElement();
        w.writeEndElement();  // spPr
        w.writeEndElement();  // pic
        w.writeEmptyElement(QStringLiteral("xdr:clientData"));
        w.writeEndElement();  // oneCellAnchor
    }

    // This and the formats are references, so both objects have to outlive the writer.
    ZipPackage& zip_;
    CellFormats& formats_;
    // Writes to the package's stream for the sheet; endSheet() also uses its device directly for
    // the merges.
    QXmlStreamWriter rows_;
    // Has to be declared before merges_: members are set up in the order of declaration, and it is
    // the setup of merges_ that opens this file. The other way round, the pointer would be reset
    // to null after the file was opened.
    std::unique_ptr<QTemporaryFile> mergeFile_;
    QXmlStreamWriter merges_;
    // The merges written so far; while it is 0 the sheet gets no mergeCells element.
    int mergeCount_ = 0;
    // In pixels, as beginSheet() received them.
    std::vector<double> colWidth_;
    // Null until the first picture or shape.
    std::unique_ptr<QXmlStreamWriter> drawing_;
    QStringList media_;
    std::map<QByteArray, int> mediaByHash_;   // PNG digest -> media number
    // Pictures placed, repeats included, so it can be larger than the number of files in media_.
    int pictures_ = 0;
    int drawn_ = 0;   // pictures and shapes: the drawing's object ids follow it
    // A file name without its folder, empty until a background has been met.
    QString background_;
};

// Writes the parts in the order their contents become known: the fixed ones first, then the sheet,
// then those that depend on what the sheet turned out to hold (styles, content types,
// relationships).
void buildXlsx(const PreparedReport& report, const WorkbookSettings& settings, ZipPackage& zip) {
    zip.add(QStringLiteral("_rels/.rels"), xmlBytes(QStringLiteral(
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>"
        "</Relationships>")));
    // Title and author are escaped because the part is put together as text. Both go in with a
    // single arg call, so a "%2" within the title is not taken for the author's place.
    zip.add(QStringLiteral("docProps/core.xml"), xmlBytes(QStringLiteral(
        "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>%1</dc:title><dc:creator>%2</dc:creator></cp:coreProperties>")
        .arg(xmlText(report.title).toHtmlEscaped(), xmlText(report.author).toHtmlEscaped())));
    // One sheet with a fixed name. Its rId1 is resolved by the workbook's relationships in the
    // next part.
    zip.add(QStringLiteral("xl/workbook.xml"), xmlBytes(QStringLiteral(
        "<workbook xmlns=\"%1\" xmlns:r=\"%2\"><sheets><sheet name=\"Report\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>").arg(kMain, kRel)));
    zip.add(QStringLiteral("xl/_rels/workbook.xml.rels"), xmlBytes(QStringLiteral(
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
        "</Relationships>")));
    // Declared before the sheet writer, which holds a reference to it and fills it as the cells
    // come.
    CellFormats formats;
    WorksheetWriter sheet(zip, formats, zip.addStream(QStringLiteral("xl/worksheets/sheet1.xml")));
    // All pages go to one sheet, to match the single sheet the workbook lists. Shapes are asked
    // for whatever the settings say, while pictures, page breaks and empty rows follow them.
    streamSheets(report, {.singleSheet = true, .pageBreaks = settings.pageBreaks, .keepEmptyRows = settings.emptyLines,
                          .pictures = settings.pictures, .shapes = true}, sheet);
    // Has to come after streamSheets, as the formats are collected while the cells are written.
    zip.add(QStringLiteral("xl/styles.xml"), formats.xml());
    // The drawing is declared only when there is one, since its part does not exist otherwise. PNG
    // files need no entry of their own, as their extension covers them.
    zip.add(QStringLiteral("[Content_Types].xml"), xmlBytes(QStringLiteral(
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Default Extension=\"png\" ContentType=\"image/png\"/>"
        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
        "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
        "%1"
        "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
        "</Types>").arg(sheet.hasDrawing() ? QStringLiteral("<Override PartName=\"/xl/drawings/drawing1.xml\" "
                                                            "ContentType=\"application/vnd.openxmlformats-officedocument.drawing+xml\"/>") : QString())));
    // The sheet's relationships: its drawing (rId1), then its background picture.
    if (sheet.hasDrawing() || !sheet.background().isEmpty()) {
        // The ids here must be those endSheet() wrote into the sheet: the drawing rId1, the
        // background rId2, or rId1 when there is no drawing.
        QString rels = QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">");
        if (sheet.hasDrawing())
            rels += QStringLiteral("<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing\" "
                                   "Target=\"../drawings/drawing1.xml\"/>");
        if (!sheet.background().isEmpty())
            rels += QStringLiteral("<Relationship Id=\"rId%1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
                                   "Target=\"../media/%2\"/>").arg(sheet.hasDrawing() ? 2 : 1).arg(sheet.background());
        zip.add(QStringLiteral("xl/worksheets/_rels/sheet1.xml.rels"), xmlBytes(rels + QStringLiteral("</Relationships>")));
    }
    if (sheet.hasDrawing()) {
        // One relationship for each picture file, numbered from 1 like the media numbers in
        // r:embed. A drawing of shapes alone gets an empty list.
        QString rels = QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">");
        for (int i = 0; i < sheet.media().size(); ++i)
            rels += QStringLiteral("<Relationship Id=\"rId%1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" Target=\"../media/%2\"/>")
                        .arg(i + 1).arg(sheet.media()[i]);
        zip.add(QStringLiteral("xl/drawings/_rels/drawing1.xml.rels"), xmlBytes(rels + QStringLiteral("</Relationships>")));
    }
}

}  // namespace

// The workbook is built completely before it is written to the target, so an exception while
// building comes before zip.write. finishExport is reached only when write has returned normally.
void exportXlsx(const PreparedReport& report, const ExportOptions& options, const WorkbookSettings& settings) {
    const QString target = exportTarget(options);
    ZipPackage zip;
    buildXlsx(report, settings, zip);
    zip.write(target);
    finishExport(options, target);
}

}  // namespace rpt
