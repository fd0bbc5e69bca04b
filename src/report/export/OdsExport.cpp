// OpenDocument spreadsheet: content.xml, meta.xml, the manifest and PNG pictures in a zip, the
// tables written a page at a time.
#include "ExportOptions.h"
#include "RunFolder.h"
#include "budget/RunBudget.h"
#include "OdsExport.h"
#include "AtomicSave.h"
#include "ExportPictures.h"
#include "OdfText.h"
#include "RtlExceptions.h"
#include "ZipPackage.h"
#include <QDir>
#include <QTemporaryFile>
#include <QXmlStreamWriter>
#include <algorithm>
#include <functional>
#include <map>

namespace rpt {

namespace {

const QString kOffice = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");

void writeNamespaces(QXmlStreamWriter& w) {
    w.writeNamespace(kOffice, QStringLiteral("office"));
    w.writeNamespace(QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0"), QStringLiteral("style"));
    w.writeNamespace(QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0"), QStringLiteral("text"));
    w.writeNamespace(QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0"), QStringLiteral("table"));
    w.writeNamespace(QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"), QStringLiteral("number"));
    w.writeNamespace(QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"), QStringLiteral("draw"));
    w.writeNamespace(QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"), QStringLiteral("fo"));
    w.writeNamespace(QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"), QStringLiteral("svg"));
    w.writeNamespace(QStringLiteral("http://www.w3.org/1999/xlink"), QStringLiteral("xlink"));
    w.writeNamespace(QStringLiteral("http://purl.org/dc/elements/1.1/"), QStringLiteral("dc"));
    w.writeNamespace(QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:meta:1.0"), QStringLiteral("meta"));
}

QString cellStyleKey(const TextItem& t) {
    QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|%7").arg(t.font.family).arg(t.font.pixelSize)
        .arg(int(t.font.bold) | int(t.font.italic) << 1 | int(t.font.underline) << 2 | int(t.font.strikeOut) << 3 | int(t.rightToLeft) << 4)
        .arg(int(t.hAlign)).arg(int(t.vAlign)).arg(t.color.name()).arg(t.rotation);
    if (t.font.charSpacing != 0) key += u'|' + QString::number(t.font.charSpacing);   // only spaced texts pay for it
    return key;
}

// The dash style of styles.xml a line's pattern names (writeDashes), or none for a solid or
// double line.
QString dashName(LineStyle style) {
    switch (style) {
    case LineStyle::Dash: return QStringLiteral("Dash");
    case LineStyle::Dot: return QStringLiteral("Dot");
    case LineStyle::AltDot:
    case LineStyle::Square: return QStringLiteral("FineDot");
    case LineStyle::DashDot: return QStringLiteral("DashDot");
    case LineStyle::DashDotDot: return QStringLiteral("DashDotDot");
    case LineStyle::Solid:
    case LineStyle::Double: break;
    }
    return {};
}

// The dash styles of the drawn outlines, in line widths as the page renderer draws them: dashes
// of 4 and gaps of 2, dots of 1.
void writeDashes(QXmlStreamWriter& w) {
    const struct { const char* name; int dots1; const char* length1; int dots2; const char* distance; } dashes[] = {
        {"Dash", 1, "400%", 0, "200%"},       {"Dot", 1, "100%", 0, "200%"}, {"FineDot", 1, "100%", 0, "100%"},
        {"DashDot", 1, "400%", 1, "200%"}, {"DashDotDot", 1, "400%", 2, "200%"},
    };
    for (const auto& d : dashes) {
        w.writeEmptyElement(QStringLiteral("draw:stroke-dash"));
        w.writeAttribute(QStringLiteral("draw:name"), QLatin1String(d.name));
        w.writeAttribute(QStringLiteral("draw:style"), QStringLiteral("rect"));
        w.writeAttribute(QStringLiteral("draw:dots1"), QString::number(d.dots1));
        w.writeAttribute(QStringLiteral("draw:dots1-length"), QLatin1String(d.length1));
        if (d.dots2) {
            w.writeAttribute(QStringLiteral("draw:dots2"), QString::number(d.dots2));
            w.writeAttribute(QStringLiteral("draw:dots2-length"), QStringLiteral("100%"));
        }
        w.writeAttribute(QStringLiteral("draw:distance"), QLatin1String(d.distance));
    }
}

// Automatic styles of the columns, rows and cells, named co<n>, ro<n> and ce<n>.
class Styles {
public:
    QString column(double width) { return name(columns_, QStringLiteral("co"), pointsOf(std::max(1.0, width))); }
    QString row(double height, bool pageBreak) {
        return name(rows_, QStringLiteral("ro"), pointsOf(std::max(1.0, height)) + (pageBreak ? QStringLiteral("|b") : QString()));
    }
    // The cell style of a text; number: the number's text when the cell holds a number, which
    // then shows with the text's decimals and grouping.
    QString cell(const TextItem& t, const SheetDecor& decor, const QString& number = {}) {
        QString dataStyle;
        if (!number.isEmpty()) {
            const NumberLook look = numberLook(number);
            dataStyle = name(numbers_, QStringLiteral("N"), QStringLiteral("%1|%2").arg(look.decimals).arg(look.grouping));
        }
        const QString key = cellStyleKey(t) + u'|' + dataStyle + u'|' + decor.key();
        auto it = cells_.find(key);
        if (it == cells_.end()) {
            it = cells_.emplace(key, QStringLiteral("ce%1").arg(cells_.size() + 1)).first;
            cellItems_.push_back({t, dataStyle, decor, it->second});
        }
        return it->second;
    }

    // The graphic style of a drawn shape's outline and fill, named gr<n>.
    QString graphic(const SheetShape& shape) {
        const QString key = (shape.pen ? QStringLiteral("%1/%2/%3").arg(shape.pen->color.name()).arg(shape.pen->width).arg(int(shape.pen->style)) : QString())
                            + u'|' + (shape.fill.isValid() ? shape.fill.name() : QString());
        auto it = graphics_.find(key);
        if (it == graphics_.end()) {
            it = graphics_.emplace(key, QStringLiteral("gr%1").arg(graphics_.size() + 1)).first;
            graphicShapes_.push_back({shape.pen, shape.fill, it->second});
        }
        return it->second;
    }

    void write(QXmlStreamWriter& w) const {
        for (const auto& [pen, fill, styleName] : graphicShapes_) {
            w.writeStartElement(QStringLiteral("style:style"));
            w.writeAttribute(QStringLiteral("style:name"), styleName);
            w.writeAttribute(QStringLiteral("style:family"), QStringLiteral("graphic"));
            w.writeEmptyElement(QStringLiteral("style:graphic-properties"));
            // A double line is drawn as one line: a drawing's outline has no double form.
            if (pen) {
                const QString dash = dashName(pen->style);
                w.writeAttribute(QStringLiteral("draw:stroke"), dash.isEmpty() ? QStringLiteral("solid") : QStringLiteral("dash"));
                if (!dash.isEmpty()) w.writeAttribute(QStringLiteral("draw:stroke-dash"), dash);
                w.writeAttribute(QStringLiteral("svg:stroke-width"), pointsOf(pen->width));
                w.writeAttribute(QStringLiteral("svg:stroke-color"), pen->color.name());
            } else {
                w.writeAttribute(QStringLiteral("draw:stroke"), QStringLiteral("none"));
            }
            if (fill.isValid()) {
                w.writeAttribute(QStringLiteral("draw:fill"), QStringLiteral("solid"));
                w.writeAttribute(QStringLiteral("draw:fill-color"), fill.name());
            } else {
                w.writeAttribute(QStringLiteral("draw:fill"), QStringLiteral("none"));
            }
            w.writeEndElement();
        }
        for (const auto& [key, n] : columns_) {
            w.writeStartElement(QStringLiteral("style:style"));
            w.writeAttribute(QStringLiteral("style:name"), n);
            w.writeAttribute(QStringLiteral("style:family"), QStringLiteral("table-column"));
            w.writeEmptyElement(QStringLiteral("style:table-column-properties"));
            w.writeAttribute(QStringLiteral("style:column-width"), key);
            w.writeEndElement();
        }
        for (const auto& [key, n] : rows_) {
            w.writeStartElement(QStringLiteral("style:style"));
            w.writeAttribute(QStringLiteral("style:name"), n);
            w.writeAttribute(QStringLiteral("style:family"), QStringLiteral("table-row"));
            w.writeEmptyElement(QStringLiteral("style:table-row-properties"));
            w.writeAttribute(QStringLiteral("style:row-height"), key.section(u'|', 0, 0));
            w.writeAttribute(QStringLiteral("style:use-optimal-row-height"), QStringLiteral("false"));
            if (key.endsWith(QStringLiteral("|b"))) w.writeAttribute(QStringLiteral("fo:break-before"), QStringLiteral("page"));
            w.writeEndElement();
        }
        for (const auto& [key, n] : numbers_) {
            w.writeStartElement(QStringLiteral("number:number-style"));
            w.writeAttribute(QStringLiteral("style:name"), n);
            w.writeEmptyElement(QStringLiteral("number:number"));
            w.writeAttribute(QStringLiteral("number:decimal-places"), key.section(u'|', 0, 0));
            w.writeAttribute(QStringLiteral("number:min-decimal-places"), key.section(u'|', 0, 0));
            w.writeAttribute(QStringLiteral("number:min-integer-digits"), QStringLiteral("1"));
            if (key.section(u'|', 1, 1) == u"1") w.writeAttribute(QStringLiteral("number:grouping"), QStringLiteral("true"));
            w.writeEndElement();
        }
        for (const auto& [item, dataStyle, decor, styleName] : cellItems_) {
            RunBudget::poll();
            const TextItem* t = &item;
            w.writeStartElement(QStringLiteral("style:style"));
            w.writeAttribute(QStringLiteral("style:name"), styleName);
            w.writeAttribute(QStringLiteral("style:family"), QStringLiteral("table-cell"));
            if (!dataStyle.isEmpty()) w.writeAttribute(QStringLiteral("style:data-style-name"), dataStyle);
            w.writeEmptyElement(QStringLiteral("style:table-cell-properties"));
            w.writeAttribute(QStringLiteral("style:vertical-align"), t->vAlign == VAlign::Center ? QStringLiteral("middle")
                                                                     : t->vAlign == VAlign::Bottom ? QStringLiteral("bottom") : QStringLiteral("top"));
            w.writeAttribute(QStringLiteral("fo:wrap-option"), QStringLiteral("wrap"));
            if (t->rotation != 0) w.writeAttribute(QStringLiteral("style:rotation-angle"), QString::number(t->rotation));
            const std::pair<const char*, const std::optional<Pen>*> sides[] = {
                {"fo:border-left", &decor.left}, {"fo:border-top", &decor.top}, {"fo:border-right", &decor.right}, {"fo:border-bottom", &decor.bottom}};
            for (const auto& [side, pen] : sides)
                if (*pen)
                    w.writeAttribute(QLatin1String(side), QStringLiteral("%1 %2 %3").arg(pointsOf((*pen)->width),
                                                                                           (*pen)->style == LineStyle::Double ? QStringLiteral("double")
                                                                                           : (*pen)->style == LineStyle::Solid ? QStringLiteral("solid")
                                                                                           : isDotted((*pen)->style) ? QStringLiteral("dotted")
                                                                                                                             : QStringLiteral("dashed"),
                                                                                           (*pen)->color.name()));
            if (decor.fill.isValid()) w.writeAttribute(QStringLiteral("fo:background-color"), decor.fill.name());
            w.writeEmptyElement(QStringLiteral("style:paragraph-properties"));
            w.writeAttribute(QStringLiteral("fo:text-align"), t->hAlign == HAlign::Right ? QStringLiteral("end")
                                                             : t->hAlign == HAlign::Center ? QStringLiteral("center")
                                                             : t->hAlign == HAlign::Justify ? QStringLiteral("justify") : QStringLiteral("start"));
            if (t->rightToLeft) w.writeAttribute(QStringLiteral("style:writing-mode"), QStringLiteral("rl-tb"));
            w.writeEmptyElement(QStringLiteral("style:text-properties"));
            if (t->font.charSpacing != 0) w.writeAttribute(QStringLiteral("fo:letter-spacing"), pointsOf(t->font.charSpacing));
            w.writeAttribute(QStringLiteral("style:font-name"), t->font.family);
            w.writeAttribute(QStringLiteral("fo:font-family"), t->font.family);
            w.writeAttribute(QStringLiteral("fo:font-size"), pointsOf(t->font.pixelSize));
            w.writeAttribute(QStringLiteral("fo:color"), t->color.name());
            if (t->font.bold) w.writeAttribute(QStringLiteral("fo:font-weight"), QStringLiteral("bold"));
            if (t->font.italic) w.writeAttribute(QStringLiteral("fo:font-style"), QStringLiteral("italic"));
            if (t->font.underline) w.writeAttribute(QStringLiteral("style:text-underline-style"), QStringLiteral("solid"));
            if (t->font.strikeOut) w.writeAttribute(QStringLiteral("style:text-line-through-style"), QStringLiteral("solid"));
            w.writeEndElement();
        }
    }

private:
    static QString name(std::map<QString, QString>& m, const QString& prefix, const QString& key) {
        return m.emplace(key, prefix + QString::number(m.size() + 1)).first->second;
    }
    std::map<QString, QString> columns_, rows_, cells_, numbers_, graphics_;
    struct GraphicItem {
        std::optional<Pen> pen;
        QColor fill;
        QString name;
    };
    std::vector<GraphicItem> graphicShapes_;
    // The first text of each cell style, with its number style, decor and name.
    struct CellItem {
        TextItem item;
        QString dataStyle;
        SheetDecor decor;
        QString name;
    };
    std::vector<CellItem> cellItems_;
};

void writePicture(QXmlStreamWriter& w, const SheetPicture& p, const QString& href) {
    w.writeStartElement(QStringLiteral("draw:frame"));
    w.writeAttribute(QStringLiteral("draw:z-index"), QStringLiteral("0"));
    w.writeAttribute(QStringLiteral("svg:x"), pointsOf(p.offset.x()));
    w.writeAttribute(QStringLiteral("svg:y"), pointsOf(p.offset.y()));
    w.writeAttribute(QStringLiteral("svg:width"), pointsOf(p.size.width()));
    w.writeAttribute(QStringLiteral("svg:height"), pointsOf(p.size.height()));
    w.writeEmptyElement(QStringLiteral("draw:image"));
    w.writeAttribute(QStringLiteral("xlink:href"), href);
    w.writeAttribute(QStringLiteral("xlink:type"), QStringLiteral("simple"));
    w.writeAttribute(QStringLiteral("xlink:show"), QStringLiteral("embed"));
    w.writeAttribute(QStringLiteral("xlink:actuate"), QStringLiteral("onLoad"));
    w.writeEndElement();
}

// A shape or line in its cell: placed from the cell's corner at its size on the sheet.
void writeShape(QXmlStreamWriter& w, const SheetShape& s, QPointF at, const QString& style) {
    const QSizeF size = s.size;
    switch (s.shape) {
    case ShapeKind::Diagonal1:
    case ShapeKind::Diagonal2: {
        const bool up = s.shape == ShapeKind::Diagonal1;
        w.writeEmptyElement(QStringLiteral("draw:line"));
        w.writeAttribute(QStringLiteral("draw:style-name"), style);
        w.writeAttribute(QStringLiteral("svg:x1"), pointsOf(at.x()));
        w.writeAttribute(QStringLiteral("svg:y1"), pointsOf(at.y() + (up ? size.height() : 0)));
        w.writeAttribute(QStringLiteral("svg:x2"), pointsOf(at.x() + size.width()));
        w.writeAttribute(QStringLiteral("svg:y2"), pointsOf(at.y() + (up ? 0 : size.height())));
        return;
    }
    case ShapeKind::Rectangle:
    case ShapeKind::RoundRectangle: w.writeEmptyElement(QStringLiteral("draw:rect")); break;
    case ShapeKind::Ellipse: w.writeEmptyElement(QStringLiteral("draw:ellipse")); break;
    case ShapeKind::Triangle:
    case ShapeKind::Diamond: w.writeEmptyElement(QStringLiteral("draw:polygon")); break;
    }
    w.writeAttribute(QStringLiteral("draw:style-name"), style);
    w.writeAttribute(QStringLiteral("svg:x"), pointsOf(at.x()));
    w.writeAttribute(QStringLiteral("svg:y"), pointsOf(at.y()));
    w.writeAttribute(QStringLiteral("svg:width"), pointsOf(size.width()));
    w.writeAttribute(QStringLiteral("svg:height"), pointsOf(size.height()));
    if (s.shape == ShapeKind::RoundRectangle) w.writeAttribute(QStringLiteral("draw:corner-radius"), pointsOf(s.radius));
    // The corners on a grid of 1000 by 1000 over the box.
    if (s.shape == ShapeKind::Triangle || s.shape == ShapeKind::Diamond) {
        w.writeAttribute(QStringLiteral("svg:viewBox"), QStringLiteral("0 0 1000 1000"));
        w.writeAttribute(QStringLiteral("draw:points"), s.shape == ShapeKind::Triangle ? QStringLiteral("500,0 1000,1000 0,1000")
                                                                                        : QStringLiteral("500,0 1000,500 500,1000 0,500"));
    }
}

// The tables, written a page at a time into a stream of their own: the styles they name are known
// only at the end, and precede them in content.xml.
class TableWriter : public SheetSink {
public:
    TableWriter(QIODevice* out, Styles& styles, ZipPackage& zip) : w_(out), styles_(styles), zip_(zip) {}

    void beginSheet(const QString& name, const std::vector<double>& colWidth) override {
        colWidth_ = colWidth;
        w_.writeStartElement(QStringLiteral("table:table"));
        w_.writeAttribute(QStringLiteral("table:name"), name);
        for (double width : colWidth) {
            w_.writeEmptyElement(QStringLiteral("table:table-column"));
            w_.writeAttribute(QStringLiteral("table:style-name"), styles_.column(width));
        }
        if (colWidth.empty()) w_.writeEmptyElement(QStringLiteral("table:table-column"));
    }

    void rows(const SheetRows& g) override {
        if (!g.background.isNull() && background_.isEmpty()) {
            background_ = QStringLiteral("Pictures/background1.png");
            zip_.add(background_, pngBytes(g.background), true);
        }
        // Pictures by cell, in the order of the rows.
        std::multimap<std::pair<int, int>, const SheetPicture*> pics;
        for (const SheetPicture& p : g.pictures) pics.emplace(std::make_pair(p.row, p.col), &p);
        std::multimap<std::pair<int, int>, const SheetShape*> shapes;
        for (const SheetShape& s : g.shapes) shapes.emplace(std::make_pair(s.from.row, s.from.col), &s);
        size_t next = 0;
        for (int i = 0; i < int(g.rowHeight.size()); ++i) {
            RunBudget::poll();
            const int r = g.firstRow + i;
            w_.writeStartElement(QStringLiteral("table:table-row"));
            w_.writeAttribute(QStringLiteral("table:style-name"), styles_.row(g.rowHeight[size_t(i)], r == g.breakRow));
            int col = 0;
            auto skipTo = [&](int c) {
                if (c > col) {
                    w_.writeEmptyElement(QStringLiteral("table:table-cell"));
                    if (c - col > 1) w_.writeAttribute(QStringLiteral("table:number-columns-repeated"), QString::number(c - col));
                }
                col = c;
            };
            // The pictures of column c in the cell that starts at column from.
            auto picturesAt = [&](int c, int from) {
                auto [first, last] = pics.equal_range({r, c});
                for (auto it = first; it != last; ++it) {
                    const QString href = QStringLiteral("Pictures/img%1.png").arg(pictures_.size() + 1);
                    zip_.add(href, pngBytes(it->second->image), true);
                    pictures_ << href;
                    SheetPicture placed = *it->second;
                    for (int k = from; k < c; ++k) placed.offset.rx() += colWidth_[size_t(k)];
                    writePicture(w_, placed, href);
                }
                auto [firstShape, lastShape] = shapes.equal_range({r, c});
                for (auto it = firstShape; it != lastShape; ++it) {
                    QPointF at = it->second->from.offset;
                    for (int k = from; k < c; ++k) at.rx() += colWidth_[size_t(k)];
                    writeShape(w_, *it->second, at, styles_.graphic(*it->second));
                }
            };
            // Cells that hold a text, a picture or both.
            std::vector<int> cols;
            for (size_t k = next; k < g.cells.size() && g.cells[k].row == r; ++k) cols.push_back(g.cells[k].col);
            for (auto it = pics.lower_bound({r, 0}); it != pics.end() && it->first.first == r; ++it) cols.push_back(it->first.second);
            for (auto it = shapes.lower_bound({r, 0}); it != shapes.end() && it->first.first == r; ++it) cols.push_back(it->first.second);
            std::sort(cols.begin(), cols.end());
            cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
            for (int c : cols) {
                if (c < col) {   // covered by the text before it; its pictures go there
                    continue;
                }
                skipTo(c);
                w_.writeStartElement(QStringLiteral("table:table-cell"));
                const SheetCell* cell = next < g.cells.size() && g.cells[next].row == r && g.cells[next].col == c ? &g.cells[next++] : nullptr;
                int span = 1;
                if (cell) {
                    const QString number = spreadsheetNumber(cell->text);
                    w_.writeAttribute(QStringLiteral("table:style-name"), styles_.cell(*cell->item, cell->decor, number.isEmpty() ? QString() : cell->text));
                    span = cell->span;
                    if (span > 1) w_.writeAttribute(QStringLiteral("table:number-columns-spanned"), QString::number(span));
                    if (!number.isEmpty()) {
                        w_.writeAttribute(QStringLiteral("office:value-type"), QStringLiteral("float"));
                        w_.writeAttribute(QStringLiteral("office:value"), number);
                    } else if (!cell->text.isEmpty()) {   // else a box without text: its frame and fill only
                        w_.writeAttribute(QStringLiteral("office:value-type"), QStringLiteral("string"));
                    }
                }
                for (int k = c; k < c + span; ++k) picturesAt(k, c);
                if (cell && !cell->text.isEmpty())
                    for (const QString& line : cell->text.split(u'\n')) {
                        w_.writeStartElement(QStringLiteral("text:p"));
                        writeOdfLine(w_, line);
                        w_.writeEndElement();
                    }
                w_.writeEndElement();
                if (span > 1) {
                    w_.writeEmptyElement(QStringLiteral("table:covered-table-cell"));
                    if (span > 2) w_.writeAttribute(QStringLiteral("table:number-columns-repeated"), QString::number(span - 1));
                }
                col = c + span;
            }
            if (cols.empty()) w_.writeEmptyElement(QStringLiteral("table:table-cell"));
            w_.writeEndElement();
        }
    }

    void endSheet(int rowCount, const std::vector<int>&) override {
        if (rowCount == 0) {
            w_.writeStartElement(QStringLiteral("table:table-row"));
            w_.writeEmptyElement(QStringLiteral("table:table-cell"));
            w_.writeEndElement();
        }
        w_.writeEndElement();
    }

    void checkWritten() override {
        if (w_.hasError()) throw temporaryWriteFailure(WriteFailure(*w_.device()));
    }
    QXmlStreamWriter& writer() { return w_; }
    const QStringList& pictures() const { return pictures_; }
    // The background picture's file, or empty for none.
    const QString& background() const { return background_; }

private:
    QXmlStreamWriter w_;
    std::vector<double> colWidth_;
    Styles& styles_;
    ZipPackage& zip_;
    QStringList pictures_;
    QString background_;
};

QByteArray xmlDocument(const std::function<void(QXmlStreamWriter&)>& body) {
    QByteArray bytes;
    QXmlStreamWriter w(&bytes);
    w.writeStartDocument();
    body(w);
    w.writeEndDocument();
    return bytes;
}

void buildOds(const PreparedReport& report, const WorkbookSettings& settings, ZipPackage& zip) {
    zip.add(QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.spreadsheet", true);
    Styles styles;
    QTemporaryFile body(RunFolder() + QStringLiteral("/ods-XXXXXX"));
    if (!body.open()) throw EInOutError(QStringLiteral("Cannot create a temporary file: %1").arg(body.errorString()));
    TableWriter tables(&body, styles, zip);
    streamSheets(report, {.singleSheet = true, .pageBreaks = settings.pageBreaks, .keepEmptyRows = settings.emptyLines,
                          .pictures = settings.pictures, .shapes = true}, tables);
    if (tables.writer().hasError() || !FlushAll(body) || !body.seek(0))
        throw temporaryWriteFailure(WriteFailure(body));
    QIODevice* content = zip.addStream(QStringLiteral("content.xml"));
    {
        QXmlStreamWriter w(content);
        w.writeStartDocument();
        w.writeStartElement(QStringLiteral("office:document-content"));
        writeNamespaces(w);
        w.writeAttribute(QStringLiteral("office:version"), QStringLiteral("1.2"));
        w.writeStartElement(QStringLiteral("office:automatic-styles"));
        styles.write(w);
        w.writeEndElement();
        w.writeStartElement(QStringLiteral("office:body"));
        w.writeStartElement(QStringLiteral("office:spreadsheet"));
        w.writeCharacters(QString());   // ends the start tag: the tables follow as they were written
        copyDevice(body, *content);
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndDocument();
        if (w.hasError()) throw temporaryWriteFailure(WriteFailure(*content));
    }
    const QStringList& pictures = tables.pictures();
    const QString& background = tables.background();
    // The dash styles the drawn outlines may name. A background picture is the default page
    // style's, tiled from the corner of the page's cells: the tables name no page style, so
    // that readers print them with their default one.
    zip.add(QStringLiteral("styles.xml"), xmlDocument([&](QXmlStreamWriter& w) {
        w.writeStartElement(QStringLiteral("office:document-styles"));
        writeNamespaces(w);
        w.writeAttribute(QStringLiteral("office:version"), QStringLiteral("1.2"));
        w.writeStartElement(QStringLiteral("office:styles"));
        writeDashes(w);
        w.writeEndElement();
        if (!background.isEmpty()) {
            w.writeStartElement(QStringLiteral("office:automatic-styles"));
            w.writeStartElement(QStringLiteral("style:page-layout"));
            w.writeAttribute(QStringLiteral("style:name"), QStringLiteral("pm1"));
            w.writeStartElement(QStringLiteral("style:page-layout-properties"));
            w.writeEmptyElement(QStringLiteral("style:background-image"));
            w.writeAttribute(QStringLiteral("xlink:href"), background);
            w.writeAttribute(QStringLiteral("xlink:type"), QStringLiteral("simple"));
            w.writeAttribute(QStringLiteral("xlink:actuate"), QStringLiteral("onLoad"));
            w.writeAttribute(QStringLiteral("style:repeat"), QStringLiteral("repeat"));
            w.writeEndElement();
            w.writeEndElement();
            w.writeEndElement();
            w.writeStartElement(QStringLiteral("office:master-styles"));
            w.writeEmptyElement(QStringLiteral("style:master-page"));
            w.writeAttribute(QStringLiteral("style:name"), QStringLiteral("Default"));
            w.writeAttribute(QStringLiteral("style:page-layout-name"), QStringLiteral("pm1"));
            w.writeEndElement();
        }
        w.writeEndElement();
    }));
    zip.add(QStringLiteral("meta.xml"), xmlDocument([&](QXmlStreamWriter& w) {
        w.writeStartElement(QStringLiteral("office:document-meta"));
        writeNamespaces(w);
        w.writeAttribute(QStringLiteral("office:version"), QStringLiteral("1.2"));
        w.writeStartElement(QStringLiteral("office:meta"));
        w.writeTextElement(QStringLiteral("dc:title"), xmlText(report.title));
        if (!report.author.isEmpty()) w.writeTextElement(QStringLiteral("meta:initial-creator"), xmlText(report.author));
        w.writeEndElement();
        w.writeEndElement();
    }));
    zip.add(QStringLiteral("META-INF/manifest.xml"), xmlDocument([&](QXmlStreamWriter& w) {
        const QString m = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0");
        w.writeNamespace(m, QStringLiteral("manifest"));
        w.writeStartElement(m, QStringLiteral("manifest"));
        w.writeAttribute(m, QStringLiteral("version"), QStringLiteral("1.2"));
        auto entry = [&](const QString& path, const QString& type) {
            w.writeEmptyElement(m, QStringLiteral("file-entry"));
            w.writeAttribute(m, QStringLiteral("full-path"), path);
            w.writeAttribute(m, QStringLiteral("media-type"), type);
            if (path == u'/') w.writeAttribute(m, QStringLiteral("version"), QStringLiteral("1.2"));
        };
        entry(QStringLiteral("/"), QStringLiteral("application/vnd.oasis.opendocument.spreadsheet"));
        entry(QStringLiteral("content.xml"), QStringLiteral("text/xml"));
        entry(QStringLiteral("meta.xml"), QStringLiteral("text/xml"));
        entry(QStringLiteral("styles.xml"), QStringLiteral("text/xml"));
        for (const QString& p : pictures) entry(p, QStringLiteral("image/png"));
        if (!background.isEmpty()) entry(background, QStringLiteral("image/png"));
        w.writeEndElement();
    }));
}

}  // namespace

void exportOds(const PreparedReport& report, const ExportOptions& options, const WorkbookSettings& settings) {
    const QString target = exportTarget(options);
    ZipPackage zip;
    buildOds(report, settings, zip);
    zip.write(target);
    finishExport(options, target);
}

}  // namespace rpt
