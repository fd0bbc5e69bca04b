// WordprocessingML document with one table per page for the texts and their borders, and the
// pictures and drawn items placed on the page behind them, zipped with libzip.
#include "DocxExport.h"
#include "AtomicSave.h"
#include "ExportPictures.h"
#include "SheetGrid.h"
#include "ZipPackage.h"
#include "RtlExceptions.h"
#include <QCryptographicHash>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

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

// What a cell of the page table holds: a text, upright or turned a quarter.
struct Content {
    QRectF rect;
    const TextItem* text = nullptr;
    int r0 = 0, r1 = 0, c0 = 0, c1 = 0;   // cells covered: rows r0..r1-1, columns c0..c1-1
    std::vector<const TextItem*> extra;    // texts that fell on this cell's place as well
};

// A picture or drawn item placed on the page by its position, behind the table's texts: a
// shape or picture under a form's texts never takes their cells.
struct Anchored {
    QRectF rect;
    QImage image;
};

// A straight border segment along a row or column edge.
struct Segment {
    double at, from, to;   // y (across) or x (down); the extent along it
    Pen pen;
};

struct PageTable {
    std::vector<int> xs, ys;                     // column and row edges, pixels
    std::vector<Content> contents;
    std::vector<Anchored> anchored;
    std::vector<Segment> across, down;
    std::vector<FillItem> fills;
};

int edgeIndex(const std::vector<int>& v, double x) {
    return int(std::lower_bound(v.begin(), v.end(), int(std::lround(x))) - v.begin());
}

PageTable collect(const PreparedPage& page) {
    PageTable t;
    std::vector<int> xs{0}, ys{0};
    auto edges = [&](const QRectF& r) {
        xs.push_back(int(std::lround(r.left())));
        xs.push_back(int(std::lround(r.right())));
        ys.push_back(int(std::lround(r.top())));
        ys.push_back(int(std::lround(r.bottom())));
    };
    auto addContent = [&](Content c) {
        edges(c.rect);
        t.contents.push_back(std::move(c));
    };
    for (const PageItem& it : page.items) {
        const QRectF r = itemRect(it);
        if (const auto* x = std::get_if<TextItem>(&it)) {
            if (x->lines.join(QString()).isEmpty()) continue;
            if (x->rotation == 0 || x->rotation == 90 || x->rotation == 270) addContent(Content{r, x, 0, 0, 0, 0, {}});
            else t.anchored.push_back({r, drawnItem(it, r)});
        } else if (const auto* p = std::get_if<PictureItem>(&it)) {
            PlacedPicture placed = placedPicture(*p);
            if (!placed.image.isNull() && !placed.rect.isEmpty()) t.anchored.push_back({placed.rect, std::move(placed.image)});
        } else if (const auto* f = std::get_if<FrameItem>(&it)) {
            if (f->top) t.across.push_back({r.top(), r.left(), r.right(), f->topPen});
            if (f->bottom) t.across.push_back({r.bottom(), r.left(), r.right(), f->bottomPen});
            if (f->left) t.down.push_back({r.left(), r.top(), r.bottom(), f->leftPen});
            if (f->right) t.down.push_back({r.right(), r.top(), r.bottom(), f->rightPen});
            edges(r);
        } else if (const auto* l = std::get_if<LineItem>(&it); l && (l->from.y() == l->to.y() || l->from.x() == l->to.x())) {
            if (l->from.y() == l->to.y()) t.across.push_back({r.top(), r.left(), r.right(), l->pen});
            else t.down.push_back({r.left(), r.top(), r.bottom(), l->pen});
            edges(r);
        } else if (const auto* fill = std::get_if<FillItem>(&it)) {
            if (fill->color.isValid() && fill->color.alpha() > 0) t.fills.push_back(*fill);
        } else {
            const double w = std::holds_alternative<LineItem>(it) ? std::get<LineItem>(it).pen.width : 0;
            const QRectF bounds = r.adjusted(-w, -w, w, w);
            t.anchored.push_back({bounds, drawnItem(it, bounds)});
        }
    }
    // Texts that share cells are joined in reading order.
    std::stable_sort(t.contents.begin(), t.contents.end(), [](const Content& a, const Content& b) {
        return std::lround(a.rect.top()) != std::lround(b.rect.top()) ? a.rect.top() < b.rect.top() : a.rect.left() < b.rect.left();
    });
    for (std::vector<int>* v : {&xs, &ys}) {
        std::sort(v->begin(), v->end());
        v->erase(std::unique(v->begin(), v->end()), v->end());
        v->erase(std::remove_if(v->begin(), v->end(), [](int x) { return x < 0; }), v->end());
    }
    t.xs = std::move(xs);
    t.ys = std::move(ys);
    return t;
}

class DocxWriter {
public:
    DocxWriter(QXmlStreamWriter& w, ZipPackage& zip) : w_(w), zip_(zip) {}

    void page(const PreparedPage& page, bool last) {
        PageTable t = collect(page);
        const int cols = int(t.xs.size()) - 1, rows = int(t.ys.size()) - 1;
        if (cols > 0 && rows > 0) table(t, cols, rows);
        // The paragraph after the table ends the page's section (the last one: the body's).
        w_.writeStartElement(kW, QStringLiteral("p"));
        w_.writeStartElement(kW, QStringLiteral("pPr"));
        w_.writeEmptyElement(kW, QStringLiteral("spacing"));
        w_.writeAttribute(kW, QStringLiteral("before"), QStringLiteral("0"));
        w_.writeAttribute(kW, QStringLiteral("after"), QStringLiteral("0"));
        w_.writeAttribute(kW, QStringLiteral("line"), QStringLiteral("20"));
        w_.writeAttribute(kW, QStringLiteral("lineRule"), QStringLiteral("exact"));
        w_.writeStartElement(kW, QStringLiteral("rPr"));
        w_.writeEmptyElement(kW, QStringLiteral("sz"));
        w_.writeAttribute(kW, QStringLiteral("val"), QStringLiteral("2"));
        w_.writeEndElement();
        if (!last) section(page);
        w_.writeEndElement();
        for (const Anchored& a : t.anchored) picture(a);
        w_.writeEndElement();
        if (last) section(page);
    }

    const QStringList& media() const { return media_; }

private:
    void section(const PreparedPage& page) {
        const QSizeF size = page.sizePixels();
        w_.writeStartElement(kW, QStringLiteral("sectPr"));
        w_.writeEmptyElement(kW, QStringLiteral("pgSz"));
        w_.writeAttribute(kW, QStringLiteral("w"), twips(size.width()));
        w_.writeAttribute(kW, QStringLiteral("h"), twips(size.height()));
        if (size.width() > size.height()) w_.writeAttribute(kW, QStringLiteral("orient"), QStringLiteral("landscape"));
        w_.writeEmptyElement(kW, QStringLiteral("pgMar"));
        for (const char* side : {"top", "right", "bottom", "left", "header", "footer", "gutter"})
            w_.writeAttribute(kW, QLatin1String(side), QStringLiteral("0"));
        w_.writeEndElement();
    }

    void table(PageTable& t, int cols, int rows) {
        // Which content covers each cell. A content whose box overlaps an earlier one's takes
        // the part of its box that is still free, cut from the left or from the top (a page
        // number whose box reaches into a note beside it keeps its own rows and columns, where
        // its text has room); with no such part it keeps only its first cell, or joins the text
        // of the content already there.
        std::vector<int> owner(size_t(rows) * cols, -1);
        auto at = [&](int r, int c) -> int& { return owner[size_t(r) * cols + c]; };
        auto freeBlock = [&](int r0, int r1, int c0, int c1) {
            for (int r = r0; r < r1; ++r)
                for (int x = c0; x < c1; ++x)
                    if (at(r, x) >= 0) return false;
            return true;
        };
        for (size_t k = 0; k < t.contents.size(); ++k) {
            Content& c = t.contents[k];
            c.c0 = std::min(edgeIndex(t.xs, c.rect.left()), cols - 1);
            c.r0 = std::min(edgeIndex(t.ys, c.rect.top()), rows - 1);
            c.c1 = std::max(c.c0 + 1, std::min(edgeIndex(t.xs, c.rect.right()), cols));
            c.r1 = std::max(c.r0 + 1, std::min(edgeIndex(t.ys, c.rect.bottom()), rows));
            bool free = freeBlock(c.r0, c.r1, c.c0, c.c1);
            for (int x = c.c0 + 1; !free && x < c.c1; ++x)
                if (freeBlock(c.r0, c.r1, x, c.c1)) {
                    c.c0 = x;
                    free = true;
                }
            for (int r = c.r0 + 1; !free && r < c.r1; ++r)
                if (freeBlock(r, c.r1, c.c0, c.c1)) {
                    c.r0 = r;
                    free = true;
                }
            if (!free) {
                c.r1 = c.r0 + 1;
                c.c1 = c.c0 + 1;
                if (const int o = at(c.r0, c.c0); o >= 0) {
                    t.contents[size_t(o)].extra.push_back(c.text);
                    c.r1 = c.r0;   // placed nowhere: its text is the earlier one's
                    continue;
                }
            }
            for (int r = c.r0; r < c.r1; ++r)
                for (int x = c.c0; x < c.c1; ++x) at(r, x) = int(k);
        }
        // Borders on the cell edges the segments run along.
        std::vector<std::optional<Pen>> across(size_t(rows + 1) * cols), down(size_t(rows) * (cols + 1));
        for (const Segment& s : t.across) {
            const int y = edgeIndex(t.ys, s.at);
            for (int c = edgeIndex(t.xs, s.from); c < cols && t.xs[size_t(c) + 1] <= std::lround(s.to); ++c)
                across[size_t(y) * cols + c] = s.pen;
        }
        for (const Segment& s : t.down) {
            const int x = edgeIndex(t.xs, s.at);
            for (int r = edgeIndex(t.ys, s.from); r < rows && t.ys[size_t(r) + 1] <= std::lround(s.to); ++r)
                down[size_t(r) * (cols + 1) + x] = s.pen;
        }

        w_.writeStartElement(kW, QStringLiteral("tbl"));
        w_.writeStartElement(kW, QStringLiteral("tblPr"));
        w_.writeEmptyElement(kW, QStringLiteral("tblW"));
        w_.writeAttribute(kW, QStringLiteral("w"), twips(t.xs.back()));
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
        for (int c = 0; c < cols; ++c) {
            w_.writeEmptyElement(kW, QStringLiteral("gridCol"));
            w_.writeAttribute(kW, QStringLiteral("w"), twips(t.xs[size_t(c) + 1] - t.xs[size_t(c)]));
        }
        w_.writeEndElement();
        for (int r = 0; r < rows; ++r) {
            w_.writeStartElement(kW, QStringLiteral("tr"));
            w_.writeStartElement(kW, QStringLiteral("trPr"));
            w_.writeEmptyElement(kW, QStringLiteral("cantSplit"));
            w_.writeEmptyElement(kW, QStringLiteral("trHeight"));
            w_.writeAttribute(kW, QStringLiteral("val"), twips(t.ys[size_t(r) + 1] - t.ys[size_t(r)]));
            w_.writeAttribute(kW, QStringLiteral("hRule"), QStringLiteral("exact"));
            w_.writeEndElement();
            for (int c = 0; c < cols;) {
                const int o = at(r, c);
                const Content* content = o >= 0 ? &t.contents[size_t(o)] : nullptr;
                const int span = content ? content->c1 - content->c0 : 1;
                Borders b;
                b.top = across[size_t(r) * cols + c];
                b.bottom = across[size_t(r + 1) * cols + c];
                b.left = down[size_t(r) * (cols + 1) + c];
                b.right = down[size_t(r) * (cols + 1) + c + span];
                const QRectF cellRect(t.xs[size_t(c)], t.ys[size_t(r)], t.xs[size_t(c + span)] - t.xs[size_t(c)],
                                      t.ys[size_t(r) + 1] - t.ys[size_t(r)]);
                QColor shade;
                for (const FillItem& f : t.fills)
                    if (f.rect.adjusted(-0.5, -0.5, 0.5, 0.5).contains(cellRect)) shade = f.color;
                cell(content, r, span, b, shade);
                c += span;
            }
            w_.writeEndElement();
        }
        w_.writeEndElement();
    }

    struct Borders { std::optional<Pen> top, left, bottom, right; };

    void border(const char* side, const std::optional<Pen>& pen) {
        if (!pen) return;
        w_.writeEmptyElement(kW, QLatin1String(side));
        const char* style = pen->style == LineStyle::Double ? "double" : pen->style == LineStyle::Dash ? "dashed"
                            : pen->style == LineStyle::Dot ? "dotted" : pen->style == LineStyle::DashDot ? "dotDash"
                            : pen->style == LineStyle::DashDotDot ? "dotDotDash" : "single";
        w_.writeAttribute(kW, QStringLiteral("val"), QLatin1String(style));
        w_.writeAttribute(kW, QStringLiteral("sz"), QString::number(std::clamp(int(std::lround(pen->width * 6)), 2, 96)));
        w_.writeAttribute(kW, QStringLiteral("space"), QStringLiteral("0"));
        w_.writeAttribute(kW, QStringLiteral("color"), hex(pen->color));
    }

    void cell(const Content* content, int r, int span, const Borders& b, const QColor& shade) {
        w_.writeStartElement(kW, QStringLiteral("tc"));
        w_.writeStartElement(kW, QStringLiteral("tcPr"));
        w_.writeEmptyElement(kW, QStringLiteral("tcW"));
        w_.writeAttribute(kW, QStringLiteral("w"), QStringLiteral("0"));
        w_.writeAttribute(kW, QStringLiteral("type"), QStringLiteral("auto"));
        if (span > 1) {
            w_.writeEmptyElement(kW, QStringLiteral("gridSpan"));
            w_.writeAttribute(kW, QStringLiteral("val"), QString::number(span));
        }
        const bool first = content && r == content->r0;
        if (content && content->r1 - content->r0 > 1) {
            w_.writeEmptyElement(kW, QStringLiteral("vMerge"));
            if (first) w_.writeAttribute(kW, QStringLiteral("val"), QStringLiteral("restart"));
        }
        if (b.top || b.left || b.bottom || b.right) {
            w_.writeStartElement(kW, QStringLiteral("tcBorders"));
            border("top", b.top);
            border("left", b.left);
            border("bottom", b.bottom);
            border("right", b.right);
            w_.writeEndElement();
        }
        if (shade.isValid()) {
            w_.writeEmptyElement(kW, QStringLiteral("shd"));
            w_.writeAttribute(kW, QStringLiteral("val"), QStringLiteral("clear"));
            w_.writeAttribute(kW, QStringLiteral("color"), QStringLiteral("auto"));
            w_.writeAttribute(kW, QStringLiteral("fill"), hex(shade));
        }
        if (first && content->text) {
            const TextItem& x = *content->text;
            w_.writeStartElement(kW, QStringLiteral("tcMar"));
            w_.writeEmptyElement(kW, QStringLiteral("top"));
            w_.writeAttribute(kW, QStringLiteral("w"), twips(x.gapY));
            w_.writeAttribute(kW, QStringLiteral("type"), QStringLiteral("dxa"));
            for (const char* side : {"left", "right"}) {
                w_.writeEmptyElement(kW, QLatin1String(side));
                w_.writeAttribute(kW, QStringLiteral("w"), twips(x.gapX));
                w_.writeAttribute(kW, QStringLiteral("type"), QStringLiteral("dxa"));
            }
            w_.writeEndElement();
            if (x.rotation == 90 || x.rotation == 270) {
                w_.writeEmptyElement(kW, QStringLiteral("textDirection"));
                w_.writeAttribute(kW, QStringLiteral("val"), x.rotation == 90 ? QStringLiteral("btLr") : QStringLiteral("tbRl"));
            }
            w_.writeEmptyElement(kW, QStringLiteral("vAlign"));
            w_.writeAttribute(kW, QStringLiteral("val"), x.vAlign == VAlign::Center ? QStringLiteral("center")
                                                        : x.vAlign == VAlign::Bottom ? QStringLiteral("bottom") : QStringLiteral("top"));
        }
        w_.writeEndElement();  // tcPr
        bool wrote = false;
        if (first) {
            std::vector<const TextItem*> texts{content->text};
            texts.insert(texts.end(), content->extra.begin(), content->extra.end());
            for (const TextItem* x : texts)
                for (const QString& line : x->lines) {
                    paragraph(*x, line);
                    wrote = true;
                }
        }
        if (!wrote) w_.writeEmptyElement(kW, QStringLiteral("p"));
        w_.writeEndElement();  // tc
    }

    void paragraph(const TextItem& x, const QString& line) {
        w_.writeStartElement(kW, QStringLiteral("p"));
        w_.writeStartElement(kW, QStringLiteral("pPr"));
        w_.writeEmptyElement(kW, QStringLiteral("spacing"));
        w_.writeAttribute(kW, QStringLiteral("before"), QStringLiteral("0"));
        w_.writeAttribute(kW, QStringLiteral("after"), QStringLiteral("0"));
        w_.writeAttribute(kW, QStringLiteral("line"), twips(x.lineHeight));
        w_.writeAttribute(kW, QStringLiteral("lineRule"), QStringLiteral("exact"));
        w_.writeEmptyElement(kW, QStringLiteral("jc"));
        w_.writeAttribute(kW, QStringLiteral("val"), x.hAlign == HAlign::Right ? QStringLiteral("right")
                                                   : x.hAlign == HAlign::Center ? QStringLiteral("center")
                                                   : x.hAlign == HAlign::Justify ? QStringLiteral("both") : QStringLiteral("left"));
        w_.writeEndElement();
        w_.writeStartElement(kW, QStringLiteral("r"));
        w_.writeStartElement(kW, QStringLiteral("rPr"));
        w_.writeEmptyElement(kW, QStringLiteral("rFonts"));
        for (const char* a : {"ascii", "hAnsi", "cs"}) w_.writeAttribute(kW, QLatin1String(a), x.font.family);
        if (x.font.bold) w_.writeEmptyElement(kW, QStringLiteral("b"));
        if (x.font.italic) w_.writeEmptyElement(kW, QStringLiteral("i"));
        if (x.font.strikeOut) w_.writeEmptyElement(kW, QStringLiteral("strike"));
        w_.writeEmptyElement(kW, QStringLiteral("color"));
        w_.writeAttribute(kW, QStringLiteral("val"), hex(x.color));
        w_.writeEmptyElement(kW, QStringLiteral("sz"));
        w_.writeAttribute(kW, QStringLiteral("val"), QString::number(std::max(2L, std::lround(x.font.pixelSize * 1.5))));
        if (x.font.underline) {
            w_.writeEmptyElement(kW, QStringLiteral("u"));
            w_.writeAttribute(kW, QStringLiteral("val"), QStringLiteral("single"));
        }
        w_.writeEndElement();
        const QStringList parts = xmlText(line).split(u'\t');
        for (int i = 0; i < parts.size(); ++i) {
            if (i > 0) w_.writeEmptyElement(kW, QStringLiteral("tab"));
            w_.writeStartElement(kW, QStringLiteral("t"));
            w_.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
            w_.writeCharacters(parts[i]);
            w_.writeEndElement();
        }
        w_.writeEndElement();
        w_.writeEndElement();
    }

    // A run holding the picture at its place on the page, behind the texts, in a paragraph the
    // caller has opened.
    void picture(const Anchored& c) {
        // The same picture on every page (a logo, a drawn shape) is one file of the package.
        const QByteArray png = pngBytes(c.image);
        const QByteArray key = QCryptographicHash::hash(png, QCryptographicHash::Sha1);
        auto known = mediaByHash_.find(key);
        if (known == mediaByHash_.end()) {
            media_ << QStringLiteral("image%1.png").arg(media_.size() + 1);
            zip_.add(QStringLiteral("word/media/") + media_.back(), png, true);
            known = mediaByHash_.emplace(key, int(media_.size())).first;
        }
        const QString file = media_[known->second - 1];
        const QString id = QString::number(++drawings_);
        const QString rel = QString::number(known->second);
        w_.writeStartElement(kW, QStringLiteral("r"));
        w_.writeStartElement(kW, QStringLiteral("drawing"));
        w_.writeStartElement(kWp, QStringLiteral("anchor"));
        for (const char* d : {"distT", "distB", "distL", "distR"}) w_.writeAttribute(QLatin1String(d), QStringLiteral("0"));
        w_.writeAttribute(QStringLiteral("simplePos"), QStringLiteral("0"));
        w_.writeAttribute(QStringLiteral("relativeHeight"), id);
        w_.writeAttribute(QStringLiteral("behindDoc"), QStringLiteral("1"));
        w_.writeAttribute(QStringLiteral("locked"), QStringLiteral("0"));
        w_.writeAttribute(QStringLiteral("layoutInCell"), QStringLiteral("0"));
        w_.writeAttribute(QStringLiteral("allowOverlap"), QStringLiteral("1"));
        w_.writeEmptyElement(kWp, QStringLiteral("simplePos"));
        w_.writeAttribute(QStringLiteral("x"), QStringLiteral("0"));
        w_.writeAttribute(QStringLiteral("y"), QStringLiteral("0"));
        for (const auto& [axis, at] : {std::pair{QStringLiteral("positionH"), c.rect.left()}, std::pair{QStringLiteral("positionV"), c.rect.top()}}) {
            w_.writeStartElement(kWp, axis);
            w_.writeAttribute(QStringLiteral("relativeFrom"), QStringLiteral("page"));
            w_.writeTextElement(kWp, QStringLiteral("posOffset"), emu(at));
            w_.writeEndElement();
        }
        w_.writeEmptyElement(kWp, QStringLiteral("extent"));
        w_.writeAttribute(QStringLiteral("cx"), emu(c.rect.width()));
        w_.writeAttribute(QStringLiteral("cy"), emu(c.rect.height()));
        w_.writeEmptyElement(kWp, QStringLiteral("effectExtent"));
        for (const char* side : {"l", "t", "r", "b"}) w_.writeAttribute(QLatin1String(side), QStringLiteral("0"));
        w_.writeEmptyElement(kWp, QStringLiteral("wrapNone"));
        w_.writeEmptyElement(kWp, QStringLiteral("docPr"));
        w_.writeAttribute(QStringLiteral("id"), id);
        w_.writeAttribute(QStringLiteral("name"), QStringLiteral("Picture ") + id);
        w_.writeStartElement(kA, QStringLiteral("graphic"));
        w_.writeStartElement(kA, QStringLiteral("graphicData"));
        w_.writeAttribute(QStringLiteral("uri"), kPic);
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
        w_.writeStartElement(kA, QStringLiteral("xfrm"));
        w_.writeEmptyElement(kA, QStringLiteral("off"));
        w_.writeAttribute(QStringLiteral("x"), QStringLiteral("0"));
        w_.writeAttribute(QStringLiteral("y"), QStringLiteral("0"));
        w_.writeEmptyElement(kA, QStringLiteral("ext"));
        w_.writeAttribute(QStringLiteral("cx"), emu(c.rect.width()));
        w_.writeAttribute(QStringLiteral("cy"), emu(c.rect.height()));
        w_.writeEndElement();
        w_.writeStartElement(kA, QStringLiteral("prstGeom"));
        w_.writeAttribute(QStringLiteral("prst"), QStringLiteral("rect"));
        w_.writeEmptyElement(kA, QStringLiteral("avLst"));
        w_.writeEndElement();
        w_.writeEndElement();  // spPr
        w_.writeEndElement();  // pic
        w_.writeEndElement();  // graphicData
        w_.writeEndElement();  // graphic
        w_.writeEndElement();  // anchor
        w_.writeEndElement();  // drawing
        w_.writeEndElement();  // r
    }

    QXmlStreamWriter& w_;
    ZipPackage& zip_;
    QStringList media_;
    std::map<QByteArray, int> mediaByHash_;   // PNG digest -> media number
    int drawings_ = 0;
};

QByteArray xmlBytes(const QString& text) { return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n") + text.toUtf8(); }

// The package's parts; word/document.xml is written page by page into the package's stream.
void buildDocx(const PreparedReport& report, ZipPackage& zip) {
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
        w.writeStartDocument(QStringLiteral("1.0"), true);
        w.writeNamespace(kW, QStringLiteral("w"));
        w.writeNamespace(kR, QStringLiteral("r"));
        w.writeNamespace(kWp, QStringLiteral("wp"));
        w.writeNamespace(kA, QStringLiteral("a"));
        w.writeNamespace(kPic, QStringLiteral("pic"));
        w.writeStartElement(kW, QStringLiteral("document"));
        w.writeStartElement(kW, QStringLiteral("body"));
        DocxWriter writer(w, zip);
        for (size_t p = 0; p < report.pages.size(); ++p) writer.page(report.pages[p], p + 1 == report.pages.size());
        if (report.pages.empty()) writer.page(PreparedPage{}, true);
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndDocument();
        media = writer.media();
        if (w.hasError()) throw EInOutError(QStringLiteral("Cannot write a temporary file: %1").arg(WriteFailure(*document)));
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
    ZipPackage zip;
    buildDocx(report, zip);
    zip.write(target);
    finishExport(options, target);
}

}  // namespace rpt
