// RTF in the flow of the page (see PageFlow.h), one section per page, the body written a page at a time.
#include "ExportOptions.h"
#include "RunFolder.h"
#include "budget/RunBudget.h"
#include "RtfExport.h"
#include "AtomicSave.h"
#include "ExportPictures.h"
#include "PageFlow.h"
#include "RtlExceptions.h"
#include <QDir>
#include <QSaveFile>
#include <QTemporaryFile>
#include <cmath>
#include <limits>
#include <map>

namespace rpt {

namespace {

long tw(double pixels) { return std::lround(pixels * 15); }

// Text with RTF's special characters escaped and everything outside 7-bit ASCII as \uN?.
QByteArray rtfText(const QString& s) {
    QByteArray out;
    out.reserve(s.size());
    for (QChar c : s) {
        const ushort u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\t') {
            out += "\\tab ";
        } else if (u < 0x20) {
            continue;
        } else if (u < 0x80) {
            out += char(u);
        } else {
            out += "\\u" + QByteArray::number(qint16(u)) + '?';
        }
    }
    return out;
}

QByteArray num(double pixels) { return QByteArray::number(qint64(tw(pixels))); }

// Shape colours are BGR numbers.
QByteArray shapeColor(const QColor& c) { return QByteArray::number(c.red() + c.green() * 256 + c.blue() * 65536); }

class RtfWriter {
public:
    int font(const QString& family) {
        auto it = fonts_.find(family);
        if (it == fonts_.end()) it = fonts_.emplace(family, int(fonts_.size())).first;
        return it->second;
    }
    int color(const QColor& c) {
        const QRgb rgb = c.rgb() & 0xFFFFFF;
        auto it = colors_.find(rgb);
        if (it == colors_.end()) it = colors_.emplace(rgb, int(colors_.size()) + 1).first;   // 0 is "auto"
        return it->second;
    }

    QByteArray header(const PreparedReport& report) const {
        QByteArray h = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
        std::vector<QString> byIndex(fonts_.size());
        for (const auto& [family, i] : fonts_) byIndex[size_t(i)] = family;
        for (size_t i = 0; i < byIndex.size(); ++i) h += "{\\f" + QByteArray::number(qsizetype(i)) + "\\fnil " + rtfText(byIndex[i]) + ";}";
        h += "}\n{\\colortbl;";
        std::vector<QRgb> colors(colors_.size());
        for (const auto& [rgb, i] : colors_) colors[size_t(i - 1)] = rgb;
        for (QRgb c : colors)
            h += "\\red" + QByteArray::number(qRed(c)) + "\\green" + QByteArray::number(qGreen(c)) + "\\blue" + QByteArray::number(qBlue(c)) + ';';
        h += "}\n{\\info{\\title " + rtfText(report.title) + "}{\\author " + rtfText(report.author) + "}}\n";
        h += "\\viewkind1\\margl0\\margr0\\margt0\\margb0\n";
        return h;
    }

    // The page's section: its paper, no side or bottom margins, the top margin down to its first block.
    static QByteArray section(const PreparedPage& page, double top) {
        const QSizeF size = page.sizePixels();
        QByteArray s = "\\sectd\\sbkpage\\pgwsxn" + num(size.width()) + "\\pghsxn" + num(size.height()) + "\\marglsxn0\\margrsxn0\\margtsxn" + num(top)
                       + "\\margbsxn0\\headery0\\footery0";
        if (size.width() > size.height()) s += "\\lndscpsxn";
        return s + '\n';
    }

    // A flow's blocks in width from start down; anchors (its placed items) go into its last paragraph.
    QByteArray blocks(const PageFlow& flow, double width, double start, const QByteArray& anchors) {
        QByteArray out;
        double bottom = start;
        for (size_t k = 0; k < flow.blocks.size(); ++k) {
            RunBudget::poll();
            const FlowBlock& b = flow.blocks[k];
            const double before = std::max(0.0, blockTop(b) - bottom);
            const bool last = k + 1 == flow.blocks.size();
            // A gap above a row is the space below the paragraph before it, or a row of its own.
            double after = 0;
            if (!last && std::holds_alternative<FlowRow>(flow.blocks[k + 1])) after = std::max(0.0, blockTop(flow.blocks[k + 1]) - blockBottom(b));
            if (const auto* l = std::get_if<FlowLine>(&b)) {
                out += line(*l, before, after, last ? anchors : QByteArray());
            } else {
                const bool spacer = before > 0 && (k == 0 || std::holds_alternative<FlowRow>(flow.blocks[k - 1]));
                if (spacer) out += spacerRow(before, width);
                out += row(std::get<FlowRow>(b), width);
            }
            bottom = blockBottom(b);
        }
        if (flow.blocks.empty() || std::holds_alternative<FlowRow>(flow.blocks.back()))
            out += "\\pard\\plain\\sl-15\\slmult0\\sb0\\sa0{\\fs2 " + anchors + "}\\par\n";
        return out;
    }

    // Where a placed item goes: a shape on the page, in front of the texts for a text and
    // behind them for the rest.
    QByteArray placed(const PageItem& it) {
        if (const auto* t = std::get_if<TextItem>(&it)) {
            if (t->rotation == 0 || t->rotation == 90 || t->rotation == 270) return textBox(*t);
            const QRectF shown = shownBounds(it, t->rect);
            return shown.isEmpty() ? QByteArray() : picture(drawnItem(it, shown), shown);
        }
        if (const auto* f = std::get_if<FrameItem>(&it)) {
            const QRectF& r = f->rect;
            auto samePen = [](const Pen& a, const Pen& b) { return a.color == b.color && a.width == b.width && a.style == b.style; };
            const bool same = samePen(f->leftPen, f->topPen) && samePen(f->topPen, f->rightPen) && samePen(f->rightPen, f->bottomPen);
            if (f->left && f->top && f->right && f->bottom && same) return shape(r, 1, penProps(f->topPen) + "{\\sp{\\sn fFilled}{\\sv 0}}", true);
            QByteArray s;
            if (f->top) s += shape(QRectF(r.topLeft(), r.topRight()), 20, penProps(f->topPen), true);
            if (f->left) s += shape(QRectF(r.topLeft(), r.bottomLeft()), 20, penProps(f->leftPen), true);
            if (f->bottom) s += shape(QRectF(r.bottomLeft(), r.bottomRight()), 20, penProps(f->bottomPen), true);
            if (f->right) s += shape(QRectF(r.topRight(), r.bottomRight()), 20, penProps(f->rightPen), true);
            return s;
        }
        if (const auto* f = std::get_if<FillItem>(&it); f && f->color.isValid())   // a hatch's lines alone: none
            return shape(f->rect, 1, "{\\sp{\\sn fFilled}{\\sv 1}}{\\sp{\\sn fillColor}{\\sv " + shapeColor(f->color) + "}}{\\sp{\\sn fLine}{\\sv 0}}", true);
        if (const auto* l = std::get_if<LineItem>(&it); l && (l->from.y() == l->to.y() || l->from.x() == l->to.x()))
            return shape(QRectF(l->from, l->to).normalized(), 20, penProps(l->pen), true);
        if (const auto* p = std::get_if<PictureItem>(&it)) {
            const PlacedPicture pic = placedPicture(*p);
            return pic.image.isNull() || pic.rect.isEmpty() ? QByteArray() : picture(pic.image, pic.rect);
        }
        const double pw = std::holds_alternative<LineItem>(it) ? std::get<LineItem>(it).pen.width : 0;
        const QRectF bounds = shownBounds(it, itemRect(it).adjusted(-pw, -pw, pw, pw));
        return bounds.isEmpty() ? QByteArray() : picture(drawnItem(it, bounds), bounds);
    }

private:
    QByteArray runStart(const TextItem& t) {
        const QByteArray face = QByteArray::number(font(t.font.family)), size = QByteArray::number(qint64(std::max(2L, std::lround(t.font.pixelSize * 1.5))));
        QByteArray p = "{\\f" + face + "\\fs" + size;
        if (t.font.bold) p += "\\b";
        if (t.font.italic) p += "\\i";
        if (t.font.underline) p += "\\ul";
        if (t.font.strikeOut) p += "\\strike";
        // The space added after each character, in twips. A right-to-left run takes the
        // associated (complex script) font, size and styles.
        if (t.font.charSpacing != 0) p += "\\expndtw" + num(t.font.charSpacing);
        if (t.rightToLeft) {
            p += "\\rtlch\\af" + face + "\\afs" + size;
            if (t.font.bold) p += "\\ab";
            if (t.font.italic) p += "\\ai";
        }
        return p + "\\cf" + QByteArray::number(color(t.color)) + ' ';
    }

    // The paragraph settings of one text's line: its direction and alignment.
    static QByteArray paragraphOf(const TextItem& t) {
        return t.rightToLeft ? "\\rtlpar" + QByteArray(alignment(t.hAlign)) : QByteArray(alignment(t.hAlign));
    }

    static const char* alignment(HAlign a) {
        return a == HAlign::Right ? "\\qr" : a == HAlign::Center ? "\\qc" : a == HAlign::Justify ? "\\qj" : "\\ql";
    }

    static QByteArray spacing(double height, double before, double after) {
        return "\\sl-" + num(height) + "\\slmult0\\sb" + num(before) + "\\sa" + num(after);
    }

    // A paragraph of runs at their tab stops; the first left-aligned run starts at the indent.
    QByteArray line(const FlowLine& l, double before, double after, const QByteArray& anchors) {
        // Shapes after the runs: the paragraphs of a text box would reset this one's settings.
        return runs(l, 0, "\\pard\\plain\\ql", before, after) + anchors + "\\par\n";
    }

    // The paragraph of a line's runs without its end (a run that follows the one before it has no
    // tab stop); stops and indent measured from origin (the page's left edge, or a table cell's).
    QByteArray runs(const FlowLine& l, double origin, const QByteArray& start, double before, double after) {
        QByteArray p = start;
        const bool indented = l.runs.front().align == HAlign::Left;
        if (indented) p += "\\li" + num(l.runs.front().stop - origin);
        const auto atStop = [&](size_t k) { return (k > 0 || !indented) && !l.runs[k].follows; };
        for (size_t k = 0; k < l.runs.size(); ++k)
            if (atStop(k))
                p += (l.runs[k].align == HAlign::Right ? "\\tqr" : l.runs[k].align == HAlign::Center ? "\\tqc" : "") + QByteArray("\\tx")
                     + num(l.runs[k].stop - origin);
        p += spacing(l.height, before, after) + '\n';
        for (size_t k = 0; k < l.runs.size(); ++k) {
            const FlowRun& r = l.runs[k];
            p += runStart(*r.text);
            if (atStop(k)) p += "\\tab ";
            p += rtfText(r.text->lines[r.line]) + '}';
        }
        return p;
    }

    QByteArray border(const char* side, const Pen& pen) {
        const char* style = pen.style == LineStyle::Double ? "\\brdrdb" : pen.style == LineStyle::Dash ? "\\brdrdash"
                            : isDotted(pen.style) ? "\\brdrdot" : pen.style == LineStyle::DashDot ? "\\brdrdashd"
                            : pen.style == LineStyle::DashDotDot ? "\\brdrdashdd" : "\\brdrs";
        return QByteArray("\\clbrdr") + side + style + "\\brdrw" + QByteArray::number(qint64(std::clamp(tw(pen.width), 1L, 75L)))
               + "\\brsp0\\brdrcf" + QByteArray::number(color(pen.color));
    }

    static QByteArray rowStart(double height) {
        return "\\trowd\\trgaph0\\trleft0\\trrh-" + num(height)
               + "\\trpaddl0\\trpaddr0\\trpaddt0\\trpaddb0\\trpaddfl3\\trpaddfr3\\trpaddft3\\trpaddfb3";
    }

    // A paragraph of a table cell at depth (1: a table of the page, 2 on: one nested in a cell).
    static QByteArray cellParagraph(int depth) {
        return depth > 1 ? "\\pard\\intbl\\itap" + QByteArray::number(depth) + "\\plain" : QByteArray("\\pard\\intbl\\plain");
    }

    // A row's end: a nested row's definition follows its cells, in \nesttableprops, with an
    // empty paragraph for readers that know no nested tables.
    static QByteArray rowEnd(const QByteArray& def, const QByteArray& body, int depth) {
        if (depth == 1) return def + '\n' + body + "\\row\n";
        return body + "{\\*\\nesttableprops" + def + "\\nestrow}{\\nonesttables\\par}\n";
    }

    static QByteArray spacerRow(double height, double width, int depth = 1) {
        return rowEnd(rowStart(height) + "\\cellx" + num(width), cellParagraph(depth) + "\\sl-15\\slmult0{\\fs2 }" + (depth > 1 ? "\\nestcell" : "\\cell") + '\n', depth);
    }

    // A row of cells; each text's lines are paragraphs, the first spaced down to its place. The
    // row reaches the paper's right edge with a gap cell, as every row and spacer of the page
    // does: the office suite stretches the rows of a table to its widest one. A row nested in a
    // cell (depth 2 on) has its cells from origin, the cell's left edge, and reaches its right.
    QByteArray row(const FlowRow& r, double width, double origin = 0, int depth = 1) {
        const QByteArray emptyCell = cellParagraph(depth) + "\\sl-15\\slmult0{\\fs2 }";
        const QByteArray cellEnd = depth > 1 ? "\\nestcell\n" : "\\cell\n";
        QByteArray def = rowStart(r.height), body;
        long right = 0;
        for (const FlowCell& c : r.cells) {
            if (c.merge == FlowMerge::First) def += "\\clvmgf";
            else if (c.merge == FlowMerge::Next) def += "\\clvmrg";
            if (const FrameItem* f = c.frame) {
                // A merged cell's top border on its first piece, its bottom one on its last.
                if (f->top && c.merge != FlowMerge::Next) def += border("t", f->topPen);
                if (f->left) def += border("l", f->leftPen);
                if (f->bottom && !c.continues) def += border("b", f->bottomPen);
                if (f->right) def += border("r", f->rightPen);
            }
            if (c.fill) def += "\\clcbpat" + QByteArray::number(color(c.fill->color));
            right = std::max(right + 1, tw(c.right - origin));
            def += "\\clvertalt\\cellx" + QByteArray::number(qint64(right));
            double filled = r.top;
            // A cell holding nested tables says the depth of its own paragraphs after them.
            const QByteArray start = c.rows.empty() || depth > 1 ? cellParagraph(depth) : QByteArray("\\pard\\intbl\\itap1\\plain");
            QByteArray cell;
            bool open = false;   // a paragraph not yet ended
            auto paragraph = [&] {
                if (open) cell += "\\par\n";
                open = true;
            };
            for (const FlowCellText& t : c.texts) {
                const TextItem& x = *t.text;
                double y = t.top;
                for (int i = 0; i < x.lines.size(); ++i, y += x.lineHeight) {
                    paragraph();
                    cell += start + paragraphOf(x) + "\\li" + num(t.indentLeft + x.gapX) + "\\ri"
                            + num(t.indentRight + x.gapX) + spacing(x.lineHeight, std::max(0.0, y - filled), 0) + runStart(x)
                            + rtfText(x.lines[i]) + '}';
                    filled = std::max(filled, y) + x.lineHeight;
                }
            }
            // A rich-text table cell's paragraphs of runs, and the rows of tables nested in it
            // between them by their tops (a gap above a nested row a row of its own).
            size_t nextRow = 0;
            for (size_t k = 0; k <= c.lines.size(); ++k) {
                const double before = k < c.lines.size() ? c.lines[k].top : std::numeric_limits<double>::infinity();
                for (; nextRow < c.rows.size() && c.rows[nextRow].top < before; ++nextRow) {
                    const FlowRow& nested = c.rows[nextRow];
                    if (open) cell += "\\par\n";
                    open = false;
                    if (nested.top > filled + 0.01) cell += spacerRow(nested.top - filled, c.right - c.left, depth + 1);
                    cell += row(nested, c.right - c.left, c.left, depth + 1);
                    filled = nested.top + nested.height;
                }
                if (k == c.lines.size()) break;
                const FlowLine& l = c.lines[k];
                paragraph();
                cell += runs(l, c.left, start + "\\ql", std::max(0.0, l.top - filled), 0);
                filled = std::max(filled, l.top) + l.height;
            }
            // The cell ends with a paragraph of its own.
            if (!open) cell += start + "\\sl-15\\slmult0{\\fs2 }";
            body += cell + cellEnd;
        }
        if (right < tw(width)) {
            def += "\\clvertalt\\cellx" + num(width);
            body += emptyCell + cellEnd;
        }
        return rowEnd(def, body, depth);
    }

    QByteArray penProps(const Pen& pen) {
        const int dashing = pen.style == LineStyle::Dash ? 6 : isDotted(pen.style) ? 5 : pen.style == LineStyle::DashDot ? 8
                            : pen.style == LineStyle::DashDotDot ? 10 : 0;
        QByteArray p = "{\\sp{\\sn fLine}{\\sv 1}}{\\sp{\\sn lineColor}{\\sv " + shapeColor(pen.color) + "}}{\\sp{\\sn lineWidth}{\\sv "
                       + QByteArray::number(qint64(std::llround(std::max(pen.width, 0.5) * 9525))) + "}}";
        if (dashing) p += "{\\sp{\\sn lineDashing}{\\sv " + QByteArray::number(dashing) + "}}";
        if (pen.style == LineStyle::Double) p += "{\\sp{\\sn lineStyle}{\\sv 1}}";
        return p;
    }

    // A shape placed on the page by its corners, without wrapping the text around it; a turned
    // shape (its rotation among props) by the corners of its box before turning.
    QByteArray shape(const QRectF& r, int type, const QByteArray& props, bool behind, const QByteArray& text = QByteArray()) {
        ++shapes_;
        QByteArray s = "{\\shp{\\*\\shpinst\\shpleft" + num(r.left()) + "\\shptop" + num(r.top()) + "\\shpright" + num(r.right()) + "\\shpbottom"
                       + num(r.bottom()) + "\\shpfhdr0\\shpbxpage\\shpbxignore\\shpbypage\\shpbyignore\\shpwr3\\shpwrk0\\shpfblwtxt" + (behind ? "1" : "0")
                       + "\\shpz" + QByteArray::number(shapes_) + "\\shplid" + QByteArray::number(1024 + shapes_) + "{\\sp{\\sn shapeType}{\\sv "
                       + QByteArray::number(type) + "}}{\\sp{\\sn fBehindDocument}{\\sv " + (behind ? "1" : "0") + "}}" + props;
        if (!text.isEmpty()) s += "{\\shptxt " + text + "}";
        return s + "}}\n";
    }

    // A text out of the flow: a text box of its own.
    QByteArray textBox(const TextItem& t) {
        QByteArray text;
        double before = firstLineOffset(t);
        // The last paragraph is ended by the text's end, not by \\par, which the office suite
        // would take for a paragraph of the page's flow.
        for (int i = 0; i < t.lines.size(); ++i) {
            if (i > 0) text += "\\par\n";
            text += "\\pard\\plain" + paragraphOf(t) + "\\li" + num(t.gapX) + "\\ri" + num(t.gapX)
                    + spacing(t.lineHeight, i == 0 ? std::max(0.0, before) : 0, 0) + runStart(t) + rtfText(t.lines[i]) + '}';
        }
        QByteArray props = "{\\sp{\\sn fFilled}{\\sv 0}}{\\sp{\\sn fLine}{\\sv 0}}{\\sp{\\sn dxTextLeft}{\\sv 0}}{\\sp{\\sn dyTextTop}{\\sv 0}}"
                           "{\\sp{\\sn dxTextRight}{\\sv 0}}{\\sp{\\sn dyTextBottom}{\\sv 0}}";
        // A text turned a quarter flows up or down its box.
        if (t.rotation == 90) props += "{\\sp{\\sn txflTextFlow}{\\sv 2}}";
        else if (t.rotation == 270) props += "{\\sp{\\sn txflTextFlow}{\\sv 1}}";
        return shape(t.rect, 202, props, false, text);
    }

public:
    // A turned rich text: one text box over the memo's box holding the level text's paragraphs
    // and tables; a quarter turn makes its text flow up or down the box, any other angle turns
    // the box. What a text box cannot hold in place (pictures, drawn pieces, a text that stays
    // placed) stands on the page on its own, turned about the memo's centre.
    QByteArray turnedRich(const TurnedRich& t) {
        const PageFlow flow = pageFlow(t.level);
        QByteArray text = blocks(flow, t.levelBox.width(), 0, QByteArray());
        // The last paragraph is ended by the text's end, as in any text box.
        if (text.endsWith("\\par\n")) text.chop(5);
        QByteArray props = "{\\sp{\\sn fFilled}{\\sv 0}}{\\sp{\\sn fLine}{\\sv 0}}{\\sp{\\sn dxTextLeft}{\\sv 0}}{\\sp{\\sn dyTextTop}{\\sv 0}}"
                           "{\\sp{\\sn dxTextRight}{\\sv 0}}{\\sp{\\sn dyTextBottom}{\\sv 0}}";
        if (t.turn == 90) props += "{\\sp{\\sn txflTextFlow}{\\sv 2}}";
        else if (t.turn == 270) props += "{\\sp{\\sn txflTextFlow}{\\sv 1}}";
        else props += rotation(t.turn);
        QByteArray out = shape(t.box, 202, props, false, text);
        const auto turned = [&](const QRectF& r) { return turnedPlace(t, r); };
        for (const PageItem* it : flow.placed) {
            if (const auto* p = std::get_if<PictureItem>(it)) {
                const PlacedPicture pic = placedPicture(*p);
                if (!pic.image.isNull() && !pic.rect.isEmpty()) out += picture(pic.image, turned(pic.rect), t.turn);
            } else if (drawsAnything(*it)) {
                const QRectF bounds = itemRect(*it).adjusted(-1, -1, 1, 1);
                out += picture(drawnItem(*it, bounds), turned(bounds), t.turn);
            }
        }
        return out;
    }

private:
    // A shape's turn: turn degrees counter-clockwise, which the format counts clockwise in
    // 65536ths of a degree.
    static QByteArray rotation(int turn) {
        if (turn % 360 == 0) return {};
        return "{\\sp{\\sn rotation}{\\sv " + QByteArray::number(qint64(360 - (turn % 360 + 360) % 360) * 65536) + "}}";
    }

    QByteArray picture(const QImage& image, const QRectF& r, int turn = 0) {
        const QByteArray png = pngBytes(image);
        QByteArray p = "{\\pict\\pngblip\\picw" + QByteArray::number(image.width()) + "\\pich" + QByteArray::number(image.height()) + "\\picwgoal"
                       + num(r.width()) + "\\pichgoal" + num(r.height()) + '\n';
        const QByteArray hex = png.toHex();
        for (qsizetype i = 0; i < hex.size(); i += 128) p += hex.mid(i, 128) + '\n';
        p += '}';
        return shape(r, 75, "{\\sp{\\sn fLine}{\\sv 0}}" + rotation(turn) + "{\\sp{\\sn pib}{\\sv " + p + "}}", true);
    }

    std::map<QString, int> fonts_;
    std::map<QRgb, int> colors_;
    int shapes_ = 0;
};

// The body goes to a temporary file as the pages come: the font and colour tables it names are
// known only at the end, and precede it.
void writeRtf(const PreparedReport& report, QIODevice& out) {
    RtfWriter w;
    QTemporaryFile file(RunFolder() + QStringLiteral("/rtf-XXXXXX"));
    if (!file.open()) throw EInOutError(QStringLiteral("Cannot create a temporary file: %1").arg(file.errorString()));
    QByteArray body;
    auto flush = [&] {
        if (!WriteAll(file, body)) throw temporaryWriteFailure(file.errorString());
        body.clear();
    };
    PreparedPage shown;
    for (size_t n = 0; n < report.pages.size(); ++n) {
        flush();
        const PreparedPage& page = pageForFiles(report.pages[n], shown);
        const PageFlow flow = pageFlow(page);
        if (n > 0) body += "\\sect\n";
        body += RtfWriter::section(page, flow.blocks.empty() ? 0 : blockTop(flow.blocks.front()));
        QByteArray anchors;
        for (const PageItem* it : flow.placed) anchors += w.placed(*it);
        for (const TurnedRich& t : flow.turned) anchors += w.turnedRich(t);
        body += w.blocks(flow, page.sizePixels().width(), flow.blocks.empty() ? 0 : blockTop(flow.blocks.front()), anchors);
    }
    flush();
    const QByteArray header = w.header(report);
    if (!FlushAll(file) || !file.seek(0))
        throw temporaryWriteFailure(file.errorString());
    if (!WriteAll(out, header)) throw writeFailure(out);
    copyDevice(file, out);
    if (!WriteAll(out, "}\n", 2)) throw writeFailure(out);
}

}  // namespace

void exportRtf(const PreparedReport& report, const ExportOptions& options) {
    const QString target = exportTarget(options);
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw EFOpenError(QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(target), out.errorString()));
    writeRtf(report, out);
    if (!CommitSaveFile(out))
        throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(QDir::toNativeSeparators(target), out.errorString()));
    finishExport(options, target);
}

}  // namespace rpt
