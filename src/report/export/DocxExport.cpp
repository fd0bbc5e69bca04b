// WordprocessingML document in the flow of the page (see PageFlow.h), one section per page, with
// the pictures and drawn items anchored on the page, zipped with libzip.
#include "DocxExport.h"
#include "budget/RunBudget.h"
#include "AtomicSave.h"
#include "ExportPictures.h"
#include "PageFlow.h"
#include "SheetGrid.h"
#include "ZipPackage.h"
#include "RtlExceptions.h"
#include <QCryptographicHash>
#include <QDir>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace rpt {

namespace {

const QString kW = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
const QString kR = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString kWp = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing");
const QString kA = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/main");
const QString kPic = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/picture");

QString twips(double pixels) { return QString::number(std::lround(pixels * 15)); }
QString emu(double pixels) { return QString::number(std::llround(pixels * 9525)); }
QString hex(const QColor& c) { return c.name(QColor::HexRgb).mid(1).toUpper(); }

const QString kWps = QStringLiteral("http://schemas.microsoft.com/office/word/2010/wordprocessingShape");

QString alignName(HAlign a) {
    return a == HAlign::Right ? QStringLiteral("right") : a == HAlign::Center ? QStringLiteral("center")
         : a == HAlign::Justify ? QStringLiteral("both") : QStringLiteral("left");
}

// A paragraph's alignment; a right-to-left paragraph (w:bidi) names its sides from where its
// lines start, so left is "right" there.
QString paragraphAlign(HAlign a, bool rightToLeft) {
    if (rightToLeft && a == HAlign::Left) return QStringLiteral("right");
    if (rightToLeft && a == HAlign::Right) return QStringLiteral("left");
    return alignName(a);
}

class DocxWriter {
public:
    DocxWriter(QXmlStreamWriter& w, ZipPackage& zip) : w_(w), zip_(zip) {}

    // The page's blocks; the last paragraph holds its placed items and ends its section (the
    // last page's section is the body's own).
    void page(const PreparedPage& page, bool last) {
        const PageFlow flow = pageFlow(page);
        const double top = flow.blocks.empty() ? 0 : blockTop(flow.blocks.front());
        blocks(flow, page.sizePixels().width(), top, &flow, last ? nullptr : &page, top);
        if (last) section(page, top);
    }

    const QStringList& media() const { return media_; }

private:
    // A flow's blocks from start down, in width; the last paragraph holds anchors' placed and
    // turned items and ends the section of sectionEnd when given.
    void blocks(const PageFlow& flow, double width, double start, const PageFlow* anchors, const PreparedPage* sectionEnd, double top) {
        double bottom = start;
        bool inTable = false;
        for (size_t k = 0; k < flow.blocks.size(); ++k) {
            RunBudget::poll();
            const FlowBlock& b = flow.blocks[k];
            const double before = std::max(0.0, blockTop(b) - bottom);
            const bool lastBlock = k + 1 == flow.blocks.size();
            if (const auto* l = std::get_if<FlowLine>(&b)) {
                if (inTable) w_.writeEndElement();   // tbl
                inTable = false;
                // A gap above a row is the space below the paragraph before it.
                const double after = !lastBlock && std::holds_alternative<FlowRow>(flow.blocks[k + 1])
                                         ? std::max(0.0, blockTop(flow.blocks[k + 1]) - blockBottom(b)) : 0;
                line(*l, before, after, lastBlock ? anchors : nullptr, lastBlock ? sectionEnd : nullptr, top);
            } else {
                const bool afterRow = inTable;
                if (!inTable) {
                    size_t end = k;
                    while (end < flow.blocks.size() && std::holds_alternative<FlowRow>(flow.blocks[end])) ++end;
                    std::vector<const FlowRow*> rows;
                    for (size_t j = k; j < end; ++j) rows.push_back(&std::get<FlowRow>(flow.blocks[j]));
                    openTable(rows, 0, width);
                    inTable = true;
                }
                // A gap between rows, or above the first row, is a row of its own.
                if (before > 0 && (afterRow || k == 0)) spacerRow(before);
                row(std::get<FlowRow>(b));
            }
            bottom = blockBottom(b);
        }
        if (inTable) w_.writeEndElement();
        if (flow.blocks.empty() || std::holds_alternative<FlowRow>(flow.blocks.back())) {
            // A paragraph of one pixel after a table, or on an empty page, for the section's end.
            openTinyParagraph();
            if (sectionEnd) section(*sectionEnd, top);
            w_.writeEndElement();  // pPr
            if (anchors) anchored(*anchors);
            w_.writeEndElement();
        }
    }

    // A flow's placed items and turned rich texts, in runs of the paragraph the caller has opened.
    void anchored(const PageFlow& flow) {
        for (const PageItem* it : flow.placed) placed(*it);
        for (const TurnedRich& t : flow.turned) turnedRich(t);
    }

    void section(const PreparedPage& page, double top) {
        const QSizeF size = page.sizePixels();
        w_.writeStartElement(kW, QStringLiteral("sectPr"));
        w_.writeEmptyElement(kW, QStringLiteral("pgSz"));
        w_.writeAttribute(kW, QStringLiteral("w"), twips(size.width()));
        w_.writeAttribute(kW, QStringLiteral("h"), twips(size.height()));
        if (size.width() > size.height()) w_.writeAttribute(kW, QStringLiteral("orient"), QStringLiteral("landscape"));
        w_.writeEmptyElement(kW, QStringLiteral("pgMar"));
        w_.writeAttribute(kW, QStringLiteral("top"), twips(top));
        for (const char* side : {"right", "bottom", "left", "header", "footer", "gutter"})
            w_.writeAttribute(kW, QLatin1String(side), QStringLiteral("0"));
        w_.writeEndElement();
    }

    void spacing(double height, double before, double after) {
        w_.writeEmptyElement(kW, QStringLiteral("spacing"));
        w_.writeAttribute(kW, QStringLiteral("before"), twips(before));
        w_.writeAttribute(kW, QStringLiteral("after"), twips(after));
        w_.writeAttribute(kW, QStringLiteral("line"), twips(height));
        w_.writeAttribute(kW, QStringLiteral("lineRule"), QStringLiteral("exact"));
    }

    // A paragraph of runs at their tab stops (a run that follows the one before it has none);
    // the first left-aligned run starts at the indent. Stops and indent are measured from origin
    // (the page's left edge, or a table cell's).
    void line(const FlowLine& l, double before, double after, const PageFlow* anchors, const PreparedPage* sectionEnd,
              double top, double origin = 0) {
        const bool indented = l.runs.front().align == HAlign::Left;
        w_.writeStartElement(kW, QStringLiteral("p"));
        w_.writeStartElement(kW, QStringLiteral("pPr"));
        const auto atStop = [&](size_t k) { return (k > 0 || !indented) && !l.runs[k].follows; };
        bool stops = false;
        for (size_t k = 0; k < l.runs.size(); ++k) stops = stops || atStop(k);
        if (stops) {
            w_.writeStartElement(kW, QStringLiteral("tabs"));
            for (size_t k = 0; k < l.runs.size(); ++k) {
                if (!atStop(k)) continue;
                w_.writeEmptyElement(kW, QStringLiteral("tab"));
                w_.writeAttribute(kW, QStringLiteral("val"), l.runs[k].align == HAlign::Right ? QStringLiteral("right")
                                                           : l.runs[k].align == HAlign::Center ? QStringLiteral("center") : QStringLiteral("left"));
                w_.writeAttribute(kW, QStringLiteral("pos"), twips(l.runs[k].stop - origin));
            }
            w_.writeEndElement();
        }
        spacing(l.height, before, after);
        if (indented) {
            w_.writeEmptyElement(kW, QStringLiteral("ind"));
            w_.writeAttribute(kW, QStringLiteral("left"), twips(l.runs.front().stop - origin));
        }
        if (sectionEnd) section(*sectionEnd, top);
        w_.writeEndElement();
        for (size_t k = 0; k < l.runs.size(); ++k) run(*l.runs[k].text, l.runs[k].text->lines[l.runs[k].line], atStop(k));
        if (anchors) anchored(*anchors);
        w_.writeEndElement();
    }

    void runProperties(const TextItem& x) {
        w_.writeStartElement(kW, QStringLiteral("rPr"));
        w_.writeEmptyElement(kW, QStringLiteral("rFonts"));
        for (const char* a : {"ascii", "hAnsi", "cs"}) w_.writeAttribute(kW, QLatin1String(a), x.font.family);
        // A right-to-left run takes the complex script's settings (bCs, iCs, szCs, the cs font).
        if (x.font.bold) w_.writeEmptyElement(kW, QStringLiteral("b"));
        if (x.font.bold && x.rightToLeft) w_.writeEmptyElement(kW, QStringLiteral("bCs"));
        if (x.font.italic) w_.writeEmptyElement(kW, QStringLiteral("i"));
        if (x.font.italic && x.rightToLeft) w_.writeEmptyElement(kW, QStringLiteral("iCs"));
        if (x.font.strikeOut) w_.writeEmptyElement(kW, QStringLiteral("strike"));
        w_.writeEmptyElement(kW, QStringLiteral("color"));
        w_.writeAttribute(kW, QStringLiteral("val"), hex(x.color));
        // The space added after each character, in twentieths of a point.
        if (x.font.charSpacing != 0) {
            w_.writeEmptyElement(kW, QStringLiteral("spacing"));
            w_.writeAttribute(kW, QStringLiteral("val"), twips(x.font.charSpacing));
        }
        const QString size = QString::number(std::max(2L, std::lround(x.font.pixelSize * 1.5)));
        w_.writeEmptyElement(kW, QStringLiteral("sz"));
        w_.writeAttribute(kW, QStringLiteral("val"), size);
        if (x.rightToLeft) {
            w_.writeEmptyElement(kW, QStringLiteral("szCs"));
            w_.writeAttribute(kW, QStringLiteral("val"), size);
        }
        if (x.font.underline) {
            w_.writeEmptyElement(kW, QStringLiteral("u"));
            w_.writeAttribute(kW, QStringLiteral("val"), QStringLiteral("single"));
        }
        if (x.rightToLeft) w_.writeEmptyElement(kW, QStringLiteral("rtl"));
        w_.writeEndElement();
    }

    // A run of one line of a text, after a tab when it goes to a tab stop.
    void run(const TextItem& x, const QString& text, bool tab) {
        w_.writeStartElement(kW, QStringLiteral("r"));
        runProperties(x);
        if (tab) w_.writeEmptyElement(kW, QStringLiteral("tab"));
        const QStringList parts = xmlText(text).split(u'\t');
        for (int i = 0; i < parts.size(); ++i) {
            if (i > 0) w_.writeEmptyElement(kW, QStringLiteral("tab"));
            w_.writeStartElement(kW, QStringLiteral("t"));
            w_.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
            w_.writeCharacters(parts[i]);
            w_.writeEndElement();
        }
        w_.writeEndElement();
    }

    // A text's lines as paragraphs, the first spaced down from filled to its place.
    void textParagraphs(const TextItem& x, double first, double indentLeft, double indentRight, double& filled) {
        double y = first;
        for (int i = 0; i < x.lines.size(); ++i, y += x.lineHeight) {
            w_.writeStartElement(kW, QStringLiteral("p"));
            w_.writeStartElement(kW, QStringLiteral("pPr"));
            if (x.rightToLeft) w_.writeEmptyElement(kW, QStringLiteral("bidi"));
            spacing(x.lineHeight, std::max(0.0, y - filled), 0);
            w_.writeEmptyElement(kW, QStringLiteral("ind"));
            w_.writeAttribute(kW, QStringLiteral("left"), twips(indentLeft + x.gapX));
            w_.writeAttribute(kW, QStringLiteral("right"), twips(indentRight + x.gapX));
            w_.writeEmptyElement(kW, QStringLiteral("jc"));
            w_.writeAttribute(kW, QStringLiteral("val"), paragraphAlign(x.hAlign, x.rightToLeft));
            w_.writeEndElement();
            if (!x.lines[i].isEmpty()) run(x, x.lines[i], false);
            w_.writeEndElement();
            filled = std::max(filled, y) + x.lineHeight;
        }
    }

    // An empty paragraph one pixel high, its properties left open for what follows them.
    void openTinyParagraph() {
        w_.writeStartElement(kW, QStringLiteral("p"));
        w_.writeStartElement(kW, QStringLiteral("pPr"));
        spacing(1, 0, 0);
        w_.writeStartElement(kW, QStringLiteral("rPr"));
        w_.writeEmptyElement(kW, QStringLiteral("sz"));
        w_.writeAttribute(kW, QStringLiteral("val"), QStringLiteral("2"));
        w_.writeEndElement();
    }

    void emptyParagraph() {
        openTinyParagraph();
        w_.writeEndElement();  // pPr
        w_.writeEndElement();  // p
    }

    // A table for rows whose cells start at origin and that reach width: its grid holds every
    // cell edge of them.
    void openTable(const std::vector<const FlowRow*>& rows, double origin, double width) {
        grid_ = {0, std::lround(width * 15)};
        for (const FlowRow* r : rows)
            for (const FlowCell& c : r->cells) grid_.push_back(std::lround((c.right - origin) * 15));
        std::sort(grid_.begin(), grid_.end());
        grid_.erase(std::unique(grid_.begin(), grid_.end()), grid_.end());
        w_.writeStartElement(kW, QStringLiteral("tbl"));
        w_.writeStartElement(kW, QStringLiteral("tblPr"));
        w_.writeEmptyElement(kW, QStringLiteral("tblW"));
        w_.writeAttribute(kW, QStringLiteral("w"), QString::number(grid_.back()));
        w_.writeAttribute(kW, QStringLiteral("type"), QStringLiteral("dxa"));
        w_.writeEmptyElement(kW, QStringLiteral("tblInd"));
        w_.writeAttribute(kW, QStringLiteral("w"), QStringLiteral("0"));
        w_.writeAttribute(kW, QStringLiteral("type"), QStringLiteral("dxa"));
        w_.writeEmptyElement(kW, QStringLiteral("tblLayout"));
        w_.writeAttribute(kW, QStringLiteral("type"), QStringLiteral("fixed"));
        w_.writeStartElement(kW, QStringLiteral("tblCellMar"));
        for (const char* side : {"top", "left", "bottom", "right"}) {
            w_.writeEmptyElement(kW, QLatin1String(side));
            w_.writeAttribute(kW, QStringLiteral("w"), QStringLiteral("0"));
            w_.writeAttribute(kW, QStringLiteral("type"), QStringLiteral("dxa"));
        }
        w_.writeEndElement();
        w_.writeEndElement();
        w_.writeStartElement(kW, QStringLiteral("tblGrid"));
        for (size_t c = 1; c < grid_.size(); ++c) {
            w_.writeEmptyElement(kW, QStringLiteral("gridCol"));
            w_.writeAttribute(kW, QStringLiteral("w"), QString::number(grid_[c] - grid_[c - 1]));
        }
        w_.writeEndElement();
    }

    void rowStart(double height) {
        w_.writeStartElement(kW, QStringLiteral("tr"));
        w_.writeStartElement(kW, QStringLiteral("trPr"));
        w_.writeEmptyElement(kW, QStringLiteral("cantSplit"));
        w_.writeEmptyElement(kW, QStringLiteral("trHeight"));
        w_.writeAttribute(kW, QStringLiteral("val"), twips(height));
        w_.writeAttribute(kW, QStringLiteral("hRule"), QStringLiteral("exact"));
        w_.writeEndElement();
    }

    // The grid columns from x0 to x1 (twips); at least one.
    int span(long x0, long x1) const {
        const auto a = std::lower_bound(grid_.begin(), grid_.end(), x0), b = std::lower_bound(grid_.begin(), grid_.end(), x1);
        return std::max(1, int(b - a));
    }

    void cellStart(long x0, long x1) {
        w_.writeStartElement(kW, QStringLiteral("tc"));
        w_.writeStartElement(kW, QStringLiteral("tcPr"));
        w_.writeEmptyElement(kW, QStringLiteral("tcW"));
        w_.writeAttribute(kW, QStringLiteral("w"), QString::number(x1 - x0));
        w_.writeAttribute(kW, QStringLiteral("type"), QStringLiteral("dxa"));
        if (const int n = span(x0, x1); n > 1) {
            w_.writeEmptyElement(kW, QStringLiteral("gridSpan"));
            w_.writeAttribute(kW, QStringLiteral("val"), QString::number(n));
        }
    }

    void spacerRow(double height) {
        rowStart(height);
        cellStart(grid_.front(), grid_.back());
        w_.writeEndElement();   // tcPr
        emptyParagraph();
        w_.writeEndElement();   // tc
        w_.writeEndElement();   // tr
    }

    void border(const char* side, const Pen& pen) {
        w_.writeEmptyElement(kW, QLatin1String(side));
        const char* style = pen.style == LineStyle::Double ? "double" : pen.style == LineStyle::Dash ? "dashed"
                            : isDotted(pen.style) ? "dotted" : pen.style == LineStyle::DashDot ? "dotDash"
                            : pen.style == LineStyle::DashDotDot ? "dotDotDash" : "single";
        w_.writeAttribute(kW, QStringLiteral("val"), QLatin1String(style));
        w_.writeAttribute(kW, QStringLiteral("sz"), QString::number(std::clamp(int(std::lround(pen.width * 6)), 2, 96)));
        w_.writeAttribute(kW, QStringLiteral("space"), QStringLiteral("0"));
        w_.writeAttribute(kW, QStringLiteral("color"), hex(pen.color));
    }

    // A row whose cells start at origin.
    void row(const FlowRow& r, double origin = 0) {
        rowStart(r.height);
        long x0 = 0;
        for (const FlowCell& c : r.cells) {
            const long x1 = std::max(x0 + 1, std::lround((c.right - origin) * 15));
            cellStart(x0, x1);
            if (c.merge != FlowMerge::None) {
                w_.writeEmptyElement(kW, QStringLiteral("vMerge"));
                if (c.merge == FlowMerge::First) w_.writeAttribute(kW, QStringLiteral("val"), QStringLiteral("restart"));
            }
            if (const FrameItem* f = c.frame) {
                // A merged cell's top border on its first piece, its bottom one on its last.
                w_.writeStartElement(kW, QStringLiteral("tcBorders"));
                if (f->top && c.merge != FlowMerge::Next) border("top", f->topPen);
                if (f->left) border("left", f->leftPen);
                if (f->bottom && !c.continues) border("bottom", f->bottomPen);
                if (f->right) border("right", f->rightPen);
                w_.writeEndElement();
            }
            if (c.fill) {
                w_.writeEmptyElement(kW, QStringLiteral("shd"));
                w_.writeAttribute(kW, QStringLiteral("val"), QStringLiteral("clear"));
                w_.writeAttribute(kW, QStringLiteral("color"), QStringLiteral("auto"));
                w_.writeAttribute(kW, QStringLiteral("fill"), hex(c.fill->color));
            }
            w_.writeEndElement();   // tcPr
            double filled = r.top;
            bool any = false;   // a cell holds a paragraph at least
            for (const FlowCellText& t : c.texts) {
                textParagraphs(*t.text, t.top, t.indentLeft, t.indentRight, filled);
                any = any || !t.text->lines.isEmpty();
            }
            // A rich-text table cell's paragraphs of runs, and the tables nested in it between
            // them by their tops. A nested table's gaps are rows of their own, and a paragraph
            // ends the cell after a table, as a cell must end with one.
            size_t nextRow = 0;
            bool tableLast = false;
            for (size_t k = 0; k <= c.lines.size(); ++k) {
                const double before = k < c.lines.size() ? c.lines[k].top : std::numeric_limits<double>::infinity();
                size_t end = nextRow;
                while (end < c.rows.size() && c.rows[end].top < before) ++end;
                if (end > nextRow) {
                    std::vector<const FlowRow*> rows;
                    for (size_t j = nextRow; j < end; ++j) rows.push_back(&c.rows[j]);
                    const std::vector<long> grid = grid_;
                    openTable(rows, c.left, c.right - c.left);
                    for (const FlowRow* nested : rows) {
                        if (nested->top > filled + 0.01) spacerRow(nested->top - filled);
                        row(*nested, c.left);
                        filled = nested->top + nested->height;
                    }
                    w_.writeEndElement();   // tbl
                    grid_ = grid;
                    nextRow = end;
                    tableLast = true;
                }
                if (k == c.lines.size()) break;
                const FlowLine& l = c.lines[k];
                line(l, std::max(0.0, l.top - filled), 0, nullptr, nullptr, 0, c.left);
                filled = std::max(filled, l.top) + l.height;
                any = true;
                tableLast = false;
            }
            if (!any || tableLast) emptyParagraph();
            w_.writeEndElement();   // tc
            x0 = x1;
        }
        // The rest of the row a gap, or the office suite widens its last cell to the table's width.
        if (x0 < grid_.back()) {
            cellStart(x0, grid_.back());
            w_.writeEndElement();   // tcPr
            emptyParagraph();
            w_.writeEndElement();   // tc
        }
        w_.writeEndElement();   // tr
    }

    // An item placed on the page, in a run of the paragraph the caller has opened.
    void placed(const PageItem& it) {
        if (const auto* t = std::get_if<TextItem>(&it)) {
            if (t->rotation == 0 || t->rotation == 90 || t->rotation == 270) textBox(*t);
            else if (const QRectF shown = shownBounds(it, t->rect); !shown.isEmpty()) picture(shown, drawnItem(it, shown));
        } else if (const auto* f = std::get_if<FrameItem>(&it)) {
            const QRectF& r = f->rect;
            if (f->top) shape(QRectF(r.topLeft(), r.topRight()), &f->topPen, QColor());
            if (f->left) shape(QRectF(r.topLeft(), r.bottomLeft()), &f->leftPen, QColor());
            if (f->bottom) shape(QRectF(r.bottomLeft(), r.bottomRight()), &f->bottomPen, QColor());
            if (f->right) shape(QRectF(r.topRight(), r.bottomRight()), &f->rightPen, QColor());
        } else if (const auto* fill = std::get_if<FillItem>(&it)) {
            shape(fill->rect, nullptr, fill->color);
        } else if (const auto* l = std::get_if<LineItem>(&it); l && (l->from.y() == l->to.y() || l->from.x() == l->to.x())) {
            shape(QRectF(l->from, l->to).normalized(), &l->pen, QColor());
        } else if (const auto* p = std::get_if<PictureItem>(&it)) {
            PlacedPicture pic = placedPicture(*p);
            if (!pic.image.isNull() && !pic.rect.isEmpty()) picture(pic.rect, pic.image);
        } else {
            const double w = std::holds_alternative<LineItem>(it) ? std::get<LineItem>(it).pen.width : 0;
            const QRectF bounds = shownBounds(it, itemRect(it).adjusted(-w, -w, w, w));
            if (!bounds.isEmpty()) picture(bounds, drawnItem(it, bounds));
        }
    }

    // The start of a drawing anchored on the page without wrapping the text around it, up to
    // its graphic's data.
    void anchorStart(const QRectF& r, bool behind, const QString& name, const QString& uri) {
        const QString id = QString::number(++drawings_);
        w_.writeStartElement(kW, QStringLiteral("r"));
        w_.writeStartElement(kW, QStringLiteral("drawing"));
        w_.writeStartElement(kWp, QStringLiteral("anchor"));
        for (const char* d : {"distT", "distB", "distL", "distR"}) w_.writeAttribute(QLatin1String(d), QStringLiteral("0"));
        w_.writeAttribute(QStringLiteral("simplePos"), QStringLiteral("0"));
        w_.writeAttribute(QStringLiteral("relativeHeight"), id);
        w_.writeAttribute(QStringLiteral("behindDoc"), behind ? QStringLiteral("1") : QStringLiteral("0"));
        w_.writeAttribute(QStringLiteral("locked"), QStringLiteral("0"));
        w_.writeAttribute(QStringLiteral("layoutInCell"), QStringLiteral("0"));
        w_.writeAttribute(QStringLiteral("allowOverlap"), QStringLiteral("1"));
        w_.writeEmptyElement(kWp, QStringLiteral("simplePos"));
        w_.writeAttribute(QStringLiteral("x"), QStringLiteral("0"));
        w_.writeAttribute(QStringLiteral("y"), QStringLiteral("0"));
        for (const auto& [axis, at] : {std::pair{QStringLiteral("positionH"), r.left()}, std::pair{QStringLiteral("positionV"), r.top()}}) {
            w_.writeStartElement(kWp, axis);
            w_.writeAttribute(QStringLiteral("relativeFrom"), QStringLiteral("page"));
            w_.writeTextElement(kWp, QStringLiteral("posOffset"), emu(at));
            w_.writeEndElement();
        }
        w_.writeEmptyElement(kWp, QStringLiteral("extent"));
        w_.writeAttribute(QStringLiteral("cx"), emu(r.width()));
        w_.writeAttribute(QStringLiteral("cy"), emu(r.height()));
        w_.writeEmptyElement(kWp, QStringLiteral("effectExtent"));
        for (const char* side : {"l", "t", "r", "b"}) w_.writeAttribute(QLatin1String(side), QStringLiteral("0"));
        w_.writeEmptyElement(kWp, QStringLiteral("wrapNone"));
        w_.writeEmptyElement(kWp, QStringLiteral("docPr"));
        w_.writeAttribute(QStringLiteral("id"), id);
        w_.writeAttribute(QStringLiteral("name"), name + u' ' + id);
        w_.writeStartElement(kA, QStringLiteral("graphic"));
        w_.writeStartElement(kA, QStringLiteral("graphicData"));
        w_.writeAttribute(QStringLiteral("uri"), uri);
    }

    void anchorEnd() {
        w_.writeEndElement();  // graphicData
        w_.writeEndElement();  // graphic
        w_.writeEndElement();  // anchor
        w_.writeEndElement();  // drawing
        w_.writeEndElement();  // r
    }

    void shapeStart(const QRectF& r, const QString& geometry, int turn = 0) {
        w_.writeStartElement(kWps, QStringLiteral("spPr"));
        placeAndGeometry(r.size(), geometry, turn);
    }

    // A drawing's extent from its anchor's corner and its preset geometry, turned turn degrees
    // counter-clockwise about its centre (the format counts clockwise, in 60000ths of a degree).
    void placeAndGeometry(const QSizeF& size, const QString& geometry, int turn = 0) {
        w_.writeStartElement(kA, QStringLiteral("xfrm"));
        if (turn % 360 != 0) w_.writeAttribute(QStringLiteral("rot"), QString::number(qint64(360 - (turn % 360 + 360) % 360) * 60000));
        w_.writeEmptyElement(kA, QStringLiteral("off"));
        w_.writeAttribute(QStringLiteral("x"), QStringLiteral("0"));
        w_.writeAttribute(QStringLiteral("y"), QStringLiteral("0"));
        w_.writeEmptyElement(kA, QStringLiteral("ext"));
        w_.writeAttribute(QStringLiteral("cx"), emu(size.width()));
        w_.writeAttribute(QStringLiteral("cy"), emu(size.height()));
        w_.writeEndElement();
        w_.writeStartElement(kA, QStringLiteral("prstGeom"));
        w_.writeAttribute(QStringLiteral("prst"), geometry);
        w_.writeEmptyElement(kA, QStringLiteral("avLst"));
        w_.writeEndElement();
    }

    void solidFill(const QColor& c) {
        w_.writeStartElement(kA, QStringLiteral("solidFill"));
        w_.writeEmptyElement(kA, QStringLiteral("srgbClr"));
        w_.writeAttribute(QStringLiteral("val"), hex(c));
        w_.writeEndElement();
    }

    // A straight line drawn with pen, or a rectangle filled with fill, behind the texts.
    void shape(const QRectF& r, const Pen* pen, const QColor& fill) {
        anchorStart(r, true, QStringLiteral("Shape"), kWps);
        w_.writeStartElement(kWps, QStringLiteral("wsp"));
        w_.writeEmptyElement(kWps, QStringLiteral("cNvSpPr"));
        shapeStart(r, pen ? QStringLiteral("line") : QStringLiteral("rect"));
        if (fill.isValid()) solidFill(fill);
        else w_.writeEmptyElement(kA, QStringLiteral("noFill"));
        w_.writeStartElement(kA, QStringLiteral("ln"));
        if (pen) {
            w_.writeAttribute(QStringLiteral("w"), emu(std::max(pen->width, 0.5)));
            if (pen->style == LineStyle::Double) w_.writeAttribute(QStringLiteral("cmpd"), QStringLiteral("dbl"));
            solidFill(pen->color);
            if (pen->style == LineStyle::Dash || isDotted(pen->style) || pen->style == LineStyle::DashDot || pen->style == LineStyle::DashDotDot) {
                w_.writeEmptyElement(kA, QStringLiteral("prstDash"));
                w_.writeAttribute(QStringLiteral("val"), pen->style == LineStyle::Dash ? QStringLiteral("dash") : isDotted(pen->style) ? QStringLiteral("sysDot")
                                                          : pen->style == LineStyle::DashDot ? QStringLiteral("dashDot") : QStringLiteral("sysDashDotDot"));
            }
        } else {
            w_.writeEmptyElement(kA, QStringLiteral("noFill"));
        }
        w_.writeEndElement();  // ln
        w_.writeEndElement();  // spPr
        w_.writeEmptyElement(kWps, QStringLiteral("bodyPr"));
        w_.writeEndElement();  // wsp
        anchorEnd();
    }

    // A text out of the flow: a text box of its own, in front; a quarter-turned text runs up
    // or down it.
    void textBox(const TextItem& t) {
        textBoxStart(t.rect, 0);
        // Upright, the first line goes down to its place; turned, the box's sides are the text's.
        double filled = 0;
        textParagraphs(t, t.rotation == 0 ? firstLineOffset(t) : t.gapY, 0, 0, filled);
        textBoxEnd(t.rotation);
    }

    // A text box at r in front of the texts, turned turn degrees as a shape, up to its content.
    void textBoxStart(const QRectF& r, int turn) {
        anchorStart(r, false, QStringLiteral("Text"), kWps);
        w_.writeStartElement(kWps, QStringLiteral("wsp"));
        w_.writeEmptyElement(kWps, QStringLiteral("cNvSpPr"));
        w_.writeAttribute(QStringLiteral("txBox"), QStringLiteral("1"));
        shapeStart(r, QStringLiteral("rect"), turn);
        w_.writeEmptyElement(kA, QStringLiteral("noFill"));
        w_.writeStartElement(kA, QStringLiteral("ln"));
        w_.writeEmptyElement(kA, QStringLiteral("noFill"));
        w_.writeEndElement();
        w_.writeEndElement();  // spPr
        w_.writeStartElement(kWps, QStringLiteral("txbx"));
        w_.writeStartElement(kW, QStringLiteral("txbxContent"));
    }

    // The text box's end; a text turned a quarter (rotation 90 or 270) runs up or down it.
    void textBoxEnd(int rotation) {
        w_.writeEndElement();  // txbxContent
        w_.writeEndElement();  // txbx
        w_.writeEmptyElement(kWps, QStringLiteral("bodyPr"));
        w_.writeAttribute(QStringLiteral("vert"), rotation == 90 ? QStringLiteral("vert270") : rotation == 270 ? QStringLiteral("vert") : QStringLiteral("horz"));
        w_.writeAttribute(QStringLiteral("wrap"), QStringLiteral("square"));
        for (const char* inset : {"lIns", "tIns", "rIns", "bIns"}) w_.writeAttribute(QLatin1String(inset), QStringLiteral("0"));
        w_.writeAttribute(QStringLiteral("anchor"), QStringLiteral("t"));
        w_.writeEndElement();  // wsp
        anchorEnd();
    }

    // A turned rich text: one text box over the memo's box holding the level text's paragraphs
    // and tables, turned as a plain text is: a quarter turn runs the box's text up or down it,
    // any other angle turns the box. What a text box cannot hold in place (pictures, drawn
    // pieces, a text that stays placed) stands on the page on its own, turned about the memo's
    // centre as a drawing.
    void turnedRich(const TurnedRich& t) {
        const PageFlow flow = pageFlow(t.level);
        const bool quarter = t.turn == 90 || t.turn == 270;
        textBoxStart(t.box, quarter ? 0 : t.turn);
        const std::vector<long> grid = grid_;
        blocks(flow, t.levelBox.width(), 0, nullptr, nullptr, 0);
        grid_ = grid;
        textBoxEnd(quarter ? t.turn : 0);
        const auto turned = [&](const QRectF& r) { return turnedPlace(t, r); };
        for (const PageItem* it : flow.placed) {
            if (const auto* p = std::get_if<PictureItem>(it)) {
                PlacedPicture pic = placedPicture(*p);
                if (!pic.image.isNull() && !pic.rect.isEmpty()) picture(turned(pic.rect), pic.image, t.turn);
            } else if (drawsAnything(*it)) {
                const QRectF bounds = itemRect(*it).adjusted(-1, -1, 1, 1);
                picture(turned(bounds), drawnItem(*it, bounds), t.turn);
            }
        }
    }

    // The picture at its place on the page, behind the texts, turned turn degrees about its centre.
    void picture(const QRectF& rect, const QImage& image, int turn = 0) {
        // The same picture on every page (a logo, a drawn shape) is one file of the package.
        const QByteArray png = pngBytes(image);
        const QByteArray key = QCryptographicHash::hash(png, QCryptographicHash::Sha1);
        auto known = mediaByHash_.find(key);
        if (known == mediaByHash_.end()) {
            media_ << QStringLiteral("image%1.png").arg(media_.size() + 1);
            zip_.add(QStringLiteral("word/media/") + media_.back(), png, true);
            known = mediaByHash_.emplace(key, int(media_.size())).first;
        }
        const QString file = media_[known->second - 1];
        const QString rel = QString::number(known->second);
        anchorStart(rect, true, QStringLiteral("Picture"), kPic);
        const QString id = QString::number(drawings_);
        w_.writeStartElement(kPic, QStringLiteral("pic"));
        w_.writeStartElement(kPic, QStringLiteral("nvPicPr"));
        w_.writeEmptyElement(kPic, QStringLiteral("cNvPr"));
        w_.writeAttribute(QStringLiteral("id"), id);
        w_.writeAttribute(QStringLiteral("name"), file);
        w_.writeEmptyElement(kPic, QStringLiteral("cNvPicPr"));
        w_.writeEndElement();
        w_.writeStartElement(kPic, QStringLiteral("blipFill"));
        w_.writeEmptyElement(kA, QStringLiteral("blip"));
        w_.writeAttribute(kR, QStringLiteral("embed"), QStringLiteral("rIdImg") + rel);
        w_.writeStartElement(kA, QStringLiteral("stretch"));
        w_.writeEmptyElement(kA, QStringLiteral("fillRect"));
        w_.writeEndElement();
        w_.writeEndElement();
        w_.writeStartElement(kPic, QStringLiteral("spPr"));
        placeAndGeometry(rect.size(), QStringLiteral("rect"), turn);
        w_.writeEndElement();  // spPr
        w_.writeEndElement();  // pic
        anchorEnd();
    }

    QXmlStreamWriter& w_;
    ZipPackage& zip_;
    QStringList media_;
    std::map<QByteArray, int> mediaByHash_;   // PNG digest -> media number
    int drawings_ = 0;
    std::vector<long> grid_;                  // the open table's column edges, twips
};

QByteArray xmlBytes(const QString& text) { return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n") + text.toUtf8(); }

// The package's parts; word/document.xml is written page by page into the package's stream, and
// the first write that fails (a full disk) ends the writing there, naming target and the reason.
void buildDocx(const PreparedReport& report, ZipPackage& zip, const QString& target) {
    QString types = QStringLiteral(
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Default Extension=\"png\" ContentType=\"image/png\"/>"
        "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
        "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
        "</Types>");
    zip.add(QStringLiteral("[Content_Types].xml"), xmlBytes(types));
    zip.add(QStringLiteral("_rels/.rels"), xmlBytes(QStringLiteral(
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"word/document.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>"
        "</Relationships>")));
    QStringList media;
    QIODevice* document = zip.addStream(QStringLiteral("word/document.xml"));
    {
        QXmlStreamWriter w(document);
        const auto failed = [&] {
            return EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(QDir::toNativeSeparators(target), WriteFailure(*document)));
        };
        w.writeStartDocument(QStringLiteral("1.0"), true);
        w.writeNamespace(kW, QStringLiteral("w"));
        w.writeNamespace(kR, QStringLiteral("r"));
        w.writeNamespace(kWp, QStringLiteral("wp"));
        w.writeNamespace(kA, QStringLiteral("a"));
        w.writeNamespace(kPic, QStringLiteral("pic"));
        w.writeNamespace(kWps, QStringLiteral("wps"));
        w.writeStartElement(kW, QStringLiteral("document"));
        w.writeStartElement(kW, QStringLiteral("body"));
        DocxWriter writer(w, zip);
        PreparedPage shown;
        for (size_t p = 0; p < report.pages.size(); ++p) {
            writer.page(pageForFiles(report.pages[p], shown), p + 1 == report.pages.size());
            if (w.hasError()) throw failed();
        }
        if (report.pages.empty()) writer.page(PreparedPage{}, true);
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndDocument();
        media = writer.media();
        if (w.hasError()) throw failed();
    }
    QString rels = QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">");
    for (int i = 0; i < media.size(); ++i)
        rels += QStringLiteral("<Relationship Id=\"rIdImg%1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" Target=\"media/%2\"/>")
                    .arg(i + 1).arg(media[i]);
    rels += QStringLiteral("</Relationships>");
    zip.add(QStringLiteral("word/_rels/document.xml.rels"), xmlBytes(rels));
    zip.add(QStringLiteral("docProps/core.xml"), xmlBytes(QStringLiteral(
        "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>%1</dc:title><dc:creator>%2</dc:creator></cp:coreProperties>")
        .arg(xmlText(report.title).toHtmlEscaped(), xmlText(report.author).toHtmlEscaped())));
}

}  // namespace

void exportDocx(const PreparedReport& report, const ExportOptions& options) {
    const QString target = exportTarget(options);
    ZipPackage zip(target);
    buildDocx(report, zip, target);
    zip.write(target);
    finishExport(options, target);
}

}  // namespace rpt
