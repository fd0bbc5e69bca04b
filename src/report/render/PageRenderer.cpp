// Draws prepared page items with QPainter: text lines, frames, fills, lines, shapes, pictures
// and bars; and walks a prepared report onto a paged device.
#include "PageRenderer.h"
#include "budget/RunBudget.h"
#include "pages/TextLayout.h"
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPaintEngine>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QScopeGuard>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>

namespace rpt {

namespace {

QPen qpenOf(const Pen& pen) {
    QPen p(pen.color, pen.width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    switch (pen.style) {
    case LineStyle::Dash: p.setStyle(Qt::DashLine); break;
    case LineStyle::Dot: p.setStyle(Qt::DotLine); break;
    case LineStyle::DashDot: p.setStyle(Qt::DashDotLine); break;
    case LineStyle::DashDotDot: p.setStyle(Qt::DashDotDotLine); break;
    case LineStyle::AltDot: p.setDashPattern({1 / qMax(pen.width, 0.01), 1 / qMax(pen.width, 0.01)}); break;
    case LineStyle::Square: p.setDashPattern({1, 1}); break;
    case LineStyle::Solid:
    case LineStyle::Double: break;
    }
    if (pen.style != LineStyle::Solid) p.setCapStyle(Qt::FlatCap);
    return p;
}

void drawLine(QPainter& p, QPointF a, QPointF b, const Pen& pen) {
    if (pen.width <= 0 || !pen.color.isValid()) return;
    if (pen.style == LineStyle::Double) {
        // Two thin lines, one pen width either side of the line.
        Pen thin = pen;
        thin.style = LineStyle::Solid;
        thin.width = qMax(0.5, pen.width / 2);
        const QPointF d = b - a;
        const double len = std::hypot(d.x(), d.y());
        if (len == 0) return;
        const QPointF n(-d.y() / len * pen.width, d.x() / len * pen.width);
        p.setPen(qpenOf(thin));
        p.drawLine(a + n, b + n);
        p.drawLine(a - n, b - n);
        return;
    }
    p.setPen(qpenOf(pen));
    p.drawLine(a, b);
}

// The QFonts and the baseline offset of a text font, kept from one text item to the next (a page
// holds thousands of items in a handful of fonts). Kept in a deque: an entry stays where it is,
// so the renderer can tell by its address which font the painter holds.
struct FontUse {
    TextFont font;
    QFont plain;    // without shaping, for the texts that do not need it (textNeedsShaping)
    QFont shaped;
    double ascent = 0;
    double descent = 0;
    const QFont& forText(const QString& text) const { return textNeedsShaping(text) ? shaped : plain; }
};

const FontUse& fontUse(const TextFont& font) {
    thread_local std::deque<FontUse> cache;
    for (const FontUse& u : cache)
        if (u.font == font) return u;
    FontUse u{font, qfontOf(font), qfontOf(font, true)};
    u.descent = QFontMetricsF(u.plain).descent();
    u.ascent = textLineHeight(font, 0) - u.descent;
    cache.push_back(std::move(u));
    return cache.back();
}

// The part of a line that shows between left and right when the line starts at x: the first and
// the last character that reach inside, and where the first one starts. False when none does.
bool visibleRun(const TextFont& font, const QString& line, double x, double left, double right, int& from, int& count,
                double& startX) {
    from = -1;
    int end = 0;
    double pos = x;
    for (int i = 0; i < line.size();) {
        const int n = line[i].isHighSurrogate() && i + 1 < line.size() ? 2 : 1;
        const double next = x + textWidth(font, line.left(i + n));
        if (next > left && pos < right - 1e-6) {   // a character starting at the edge is outside
            if (from < 0) {
                from = i;
                startX = pos;
            }
            end = i + n;
        }
        if (pos >= right - 1e-6) break;
        pos = next;
        i += n;
    }
    count = end - qMax(0, from);
    return from >= 0;
}

// Whether a line is drawn spread over the box's width: a paragraph's last line keeps its words'
// own spacing.
bool justified(const TextItem& t, int i) {
    return t.hAlign == HAlign::Justify && i < t.lines.size() - 1 && !endsParagraph(t, i) && t.lines[i].contains(QLatin1Char(' '))
           && !t.lines[i].contains(QLatin1Char('\t'));
}

// Where line i starts inside inner: at the left edge (a paragraph's first line set in by the
// item's indent), or its width in from the right, or centred in what the indent leaves.
double lineStart(const TextItem& t, const QRectF& inner, int i) {
    if (t.hAlign == HAlign::Right) return inner.right() - textWidth(t.font, t.lines[i]);
    const double indent = lineIndent(t, i);
    if (t.hAlign == HAlign::Center) return inner.left() + indent + (inner.width() - indent - textWidth(t.font, t.lines[i])) / 2;
    return inner.left() + indent;
}

// Whether the text of a clipped item lies wholly inside box r from top down, so that the clip
// would cut nothing: such an item is drawn unclipped, sparing the file a saved state, a clip
// path and a restore for every memo of every row. starts receives where each line begins.
bool textInside(const TextItem& t, const QRectF& r, const QRectF& inner, double top, double textHeight,
                QVarLengthArray<double, 4>& starts) {
    if (top < r.top() || top + (t.lines.size() - 1) * t.lineHeight + textHeight > r.bottom()) return false;
    starts.resize(t.lines.size());
    for (int i = 0; i < t.lines.size(); ++i) {
        const QString& line = t.lines[i];
        if (line.isEmpty()) continue;
        if (justified(t, i)) return false;
        // A line set from the left is measured only as far as the check needs.
        const double width = t.hAlign == HAlign::Left ? textWidthAtMost(t.font, line) : textWidth(t.font, line);
        const double indent = lineIndent(t, i);
        starts[i] = t.hAlign == HAlign::Right ? inner.right() - width
                  : t.hAlign == HAlign::Center ? inner.left() + indent + (inner.width() - indent - width) / 2 : inner.left() + indent;
        if (starts[i] < r.left() || starts[i] + width > r.right()) return false;
    }
    return true;
}

// The part of the device the painter draws on, in the painter's coordinates (a turned painter's
// as the rectangle around it): what text running on past its box may show of itself. Everything
// when the device has no size or the transformation cannot be turned back.
QRectF paperSeen(const QPainter& p) {
    const QPaintDevice* device = p.device();
    bool invertible = false;
    const QTransform back = p.combinedTransform().inverted(&invertible);
    if (!device || device->width() <= 0 || device->height() <= 0 || !invertible) {
        constexpr double kFar = 1e30;
        return QRectF(-kFar, -kFar, 2 * kFar, 2 * kFar);
    }
    return back.mapRect(QRectF(0, 0, device->width(), device->height()));
}

// current: the font the painter was last given for text here, null when unknown (comparing
// the painter's font with another is a deep comparison, once per line otherwise).
void drawText(QPainter& p, const TextItem& t, const QFont*& current) {
    if (t.lines.isEmpty()) return;
    QRectF r = t.rect;
    const bool turned = t.rotation != 0;
    // Turned text is laid out around the box's centre; the box swaps its sides for quarter turns.
    if (turned) {
        if (t.rotation == 90 || t.rotation == 270) r = QRectF(-r.height() / 2, -r.width() / 2, r.height(), r.width());
        else r = QRectF(-r.width() / 2, -r.height() / 2, r.width(), r.height());
    }
    const FontUse& use = fontUse(t.font);
    const QRectF inner = r.adjusted(t.gapX, t.gapY, -t.gapX, -t.gapY);
    const double block = t.lines.size() * t.lineHeight;
    double y = inner.top();
    if (t.vAlign == VAlign::Center) y = inner.top() + (inner.height() - block) / 2;
    else if (t.vAlign == VAlign::Bottom) y = inner.bottom() - block;
    QVarLengthArray<double, 4> starts;
    const bool clip = t.clip && !textInside(t, r, inner, y, use.ascent + use.descent, starts);
    if (clip) starts.clear();
    if (turned || clip) p.save();
    if (turned) {
        p.translate(t.rect.center());
        p.rotate(-t.rotation);
    }
    if (clip) p.setClipRect(r, Qt::IntersectClip);
    // Each piece of text is drawn in the font it was measured with.
    const auto drawRun = [&](const QPointF& at, const QString& text) {
        const QFont& f = use.forText(text);
        if (current != &f) {
            if (p.font() != f) p.setFont(f);
            current = &f;
        }
        p.drawText(at, text);
    };
    // Text that runs on past its box (not clipped) is drawn only where it lands on the paper: a
    // dot-matrix memo of a million characters would otherwise put each of them into the file.
    // (Text cut at its box, or found to lie inside it, stays where the box is.)
    const bool runsOn = !t.clip;
    std::optional<QRectF> paper;
    const auto seen = [&]() -> const QRectF& {
        if (!paper) paper = runsOn ? paperSeen(p) : QRectF(-1e30, -1e30, 2e30, 2e30);
        return *paper;
    };
    // Spaced characters (CharSpacing) are placed one by one where the layout's measure puts them:
    // a font's letter spacing is in the pixels of the device, which a PDF's or printer's
    // resolution would multiply. So are the characters of a fixed pitch, each in its cell.
    // Characters wholly off the paper are passed over, and those past its right edge not even
    // measured.
    const auto draw = [&](const QPointF& at, const QString& text) {
        if (t.font.charSpacing == 0 && t.font.pitch == 0) return drawRun(at, text);
        const double left = seen().left(), right = seen().right();
        double x = at.x();
        for (int i = 0; i < text.size() && x < right;) {
            if (i % 256 == 255) RunBudget::poll();
            const int n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            const QString character = text.mid(i, n);
            const double width = textWidth(t.font, character);
            if (x + width > left) drawRun(QPointF(x, at.y()), character);
            x += width;
            i += n;
        }
    };
    // A piece of a line starting at x; cut: the characters wholly outside the box are left out,
    // so they are not in the file either.
    const auto drawPiece = [&](double x, double base, const QString& text, bool cut) {
        if (!cut) return draw(QPointF(x, base), text);
        int from = 0, count = 0;
        double startX = x;
        if (visibleRun(t.font, text, x, r.left(), r.right(), from, count, startX))
            draw(QPointF(startX, base), text.mid(from, count));
    };
    // A line with tabs is drawn piece by piece, each at its tab stop (the painter would take
    // stops of its own).
    const auto drawLine = [&](double x, double base, const QString& line, bool cut) {
        if (!line.contains(QLatin1Char('\t'))) return drawPiece(x, base, line, cut);
        for (const TextPiece& piece : tabPieces(t.font, line))
            if (piece.length > 0) drawPiece(x + piece.x, base, line.mid(piece.from, piece.length), cut);
    };
    const QColor color = t.color.isValid() ? t.color : QColor(Qt::black);
    if (p.pen().color() != color || p.pen().style() != Qt::SolidLine) p.setPen(color);
    // Right-to-left reading: each piece is laid out right to left from where it starts.
    const bool rightToLeft = t.rightToLeft && p.layoutDirection() != Qt::RightToLeft;
    if (rightToLeft) p.setLayoutDirection(Qt::RightToLeft);
    const auto directionBack = qScopeGuard([&] {
        if (rightToLeft) p.setLayoutDirection(Qt::LeftToRight);
    });
    const double ascent = use.ascent;
    for (int i = 0; i < t.lines.size(); ++i, y += t.lineHeight) {
        const QString& line = t.lines[i];
        if (line.isEmpty()) continue;
        // A clipped line wholly above or below the box shows nothing and is not written, nor is
        // a line of text running on past its box wholly above or below the paper.
        if (clip && (y >= r.bottom() || y + t.lineHeight <= r.top())) continue;
        if (runsOn && (y >= seen().bottom() || y + t.lineHeight <= seen().top())) {
            if (i % 256 == 255) RunBudget::poll();
            continue;
        }
        const double base = y + ascent;
        if (justified(t, i)) {
            const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            double wordsWidth = 0;
            for (const QString& wd : words) wordsWidth += textWidth(t.font, wd);
            const double indent = lineIndent(t, i);
            const double gap = words.size() > 1 ? (inner.width() - indent - wordsWidth) / (words.size() - 1) : 0;
            double x = inner.left() + indent;
            for (const QString& wd : words) {
                draw(QPointF(x, base), wd);
                x += textWidth(t.font, wd) + gap;
            }
            continue;
        }
        // Only a line that does not start at the left edge needs its width, or a clipped one.
        const double x = starts.isEmpty() ? lineStart(t, inner, i) : starts[i];
        drawLine(x, base, line, clip && (x < r.left() || x + textWidth(t.font, line) > r.right()));
    }
    if (turned || clip) {
        p.restore();
        current = nullptr;   // the restore brought back the font from before
    }
}

}  // namespace

bool textStaysInBox(const TextItem& t) {
    if (t.clip || t.lines.isEmpty()) return true;
    QRectF r = t.rect;
    if (t.rotation == 90 || t.rotation == 270) r = QRectF(0, 0, r.height(), r.width());
    else if (t.rotation != 0) r.moveTopLeft(QPointF(0, 0));
    const QRectF inner = r.adjusted(t.gapX, t.gapY, -t.gapX, -t.gapY);
    const double block = t.lines.size() * t.lineHeight;
    double y = inner.top();
    if (t.vAlign == VAlign::Center) y = inner.top() + (inner.height() - block) / 2;
    else if (t.vAlign == VAlign::Bottom) y = inner.bottom() - block;
    const FontUse& use = fontUse(t.font);
    constexpr double kSlack = 0.5;
    if (y < r.top() - kSlack || y + block - t.lineHeight + use.ascent + use.descent > r.bottom() + kSlack) return false;
    for (int i = 0; i < t.lines.size(); ++i) {
        if (t.lines[i].isEmpty() || justified(t, i)) continue;
        const double x = lineStart(t, inner, i);
        if (x < r.left() - kSlack || x + textWidth(t.font, t.lines[i]) > r.right() + kSlack) return false;
    }
    return true;
}

namespace {

void drawShape(QPainter& p, const ShapeItem& s) {
    p.setBrush(s.fill.isValid() ? QBrush(s.fill) : QBrush(Qt::NoBrush));
    if (s.pen.width > 0 && s.pen.color.isValid()) p.setPen(qpenOf(s.pen));
    else p.setPen(Qt::NoPen);
    const QRectF r = s.rect;
    switch (s.shape) {
    case ShapeKind::Rectangle: p.drawRect(r); break;
    case ShapeKind::RoundRectangle: {
        const double radius = qMin(qMin(r.width(), r.height()) / 2, s.curve * 4);
        p.drawRoundedRect(r, radius, radius);
        break;
    }
    case ShapeKind::Ellipse: p.drawEllipse(r); break;
    case ShapeKind::Triangle:
        p.drawPolygon(QPolygonF({QPointF(r.center().x(), r.top()), r.bottomRight(), r.bottomLeft()}));
        break;
    case ShapeKind::Diamond:
        p.drawPolygon(QPolygonF({QPointF(r.center().x(), r.top()), QPointF(r.right(), r.center().y()),
                                 QPointF(r.center().x(), r.bottom()), QPointF(r.left(), r.center().y())}));
        break;
    case ShapeKind::Diagonal1: p.drawLine(r.bottomLeft(), r.topRight()); break;
    case ShapeKind::Diagonal2: p.drawLine(r.topLeft(), r.bottomRight()); break;
    }
    p.setBrush(Qt::NoBrush);
}

void drawPicture(QPainter& p, const PictureItem& pic) {
    if (pic.image.isNull()) return;
    const QRectF target = pictureTarget(pic);
    p.save();
    p.setClipRect(pic.rect, Qt::IntersectClip);
    p.drawImage(target, pic.image);
    p.restore();
}

void drawBars(QPainter& p, const BarsItem& b) {
    if (b.bars.empty()) return;
    if (p.paintEngine() && p.paintEngine()->type() == QPaintEngine::Pdf) {
        // PDF (files and print): the rectangles as they are, filled in one go; a rectangle takes
        // a third of a path's bytes in the page's content, which is most of a page of codes.
        const QPen pen = p.pen();
        const QBrush brush = p.brush();
        p.setPen(Qt::NoPen);
        p.setBrush(b.color);
        p.drawRects(b.bars.data(), int(b.bars.size()));
        p.setPen(pen);
        p.setBrush(brush);
        return;
    }
    // One path for all the bars: a rasteriser that snaps a lone rectangle's edges to its
    // pixels would make bars of one module two or three pixels wide by where they fall,
    // which scanners misread at low resolutions; the path's edges are kept where they are.
    QPainterPath bars;
    bars.setFillRule(Qt::WindingFill);
    for (const QRectF& bar : b.bars) bars.addRect(bar);
    p.fillPath(bars, b.color);
}

// The part of r the painter can show: within its clip and its device's area, in the painter's
// own coordinates (the device's area mapped back through the painter's transform; turned, its
// bounding box). A device that gives no area (a recording) leaves r as it is.
QRectF shownPart(const QPainter& p, const QRectF& r) {
    QRectF shown = r;
    if (p.hasClipping()) shown &= p.clipBoundingRect();
    const QPaintDevice* device = p.device();
    bool invertible = false;
    const QTransform toItem = p.combinedTransform().inverted(&invertible);
    if (device && invertible && device->width() > 0 && device->height() > 0)
        shown &= toItem.mapRect(QRectF(0, 0, device->width(), device->height()));
    return shown;
}

// A hatched fill's lines, kHatchStep apart from the paper's corner, clipped to its rectangle:
// drawn as lines (not a pattern brush) so that they keep their spacing at any resolution and
// stay vectors in PDF. Only the lines over the part the paper shows are made: a box of a
// billion pixels would otherwise make a path of a hundred million lines before the clip.
void drawHatch(QPainter& p, const FillItem& f) {
    const QRectF r = shownPart(p, f.rect);
    if (r.isEmpty() || !std::isfinite(r.width()) || !std::isfinite(r.height())) return;
    const bool across = f.hatch == Hatch::Horizontal || f.hatch == Hatch::Cross;
    const bool down = f.hatch == Hatch::Vertical || f.hatch == Hatch::Cross;
    const bool falling = f.hatch == Hatch::FDiagonal || f.hatch == Hatch::DiagCross;   // "\\"
    const bool rising = f.hatch == Hatch::BDiagonal || f.hatch == Hatch::DiagCross;    // "////"
    QPainterPath lines;
    // Each line at from + i steps below to: counted, so that a step too small for the numbers'
    // size cannot stall the loop; each turn polls (the part shown is at most a paper's).
    const auto eachStep = [](double from, double to, const auto& line) {
        const double first = std::ceil(from / kHatchStep) * kHatchStep;
        const double count = std::ceil((to - first) / kHatchStep);
        for (qint64 i = 0, n = count > 0 ? qint64(std::min(count, 1e15)) : 0; i < n; ++i) {
            RunBudget::poll();
            line(first + double(i) * kHatchStep);
        }
    };
    if (across)
        eachStep(r.top(), r.bottom(), [&](double y) {
            lines.moveTo(r.left(), y + 0.5);
            lines.lineTo(r.right(), y + 0.5);
        });
    if (down)
        eachStep(r.left(), r.right(), [&](double x) {
            lines.moveTo(x + 0.5, r.top());
            lines.lineTo(x + 0.5, r.bottom());
        });
    // Diagonals: y - x = c (falling) and y + x = c (rising) for c on the step grid.
    if (falling)
        eachStep(r.top() - r.right(), r.bottom() - r.left(), [&](double c) {
            lines.moveTo(r.left(), r.left() + c);
            lines.lineTo(r.right(), r.right() + c);
        });
    if (rising)
        eachStep(r.top() + r.left(), r.bottom() + r.right(), [&](double c) {
            lines.moveTo(r.left(), c - r.left());
            lines.lineTo(r.right(), c - r.right());
        });
    p.save();
    p.setClipRect(f.rect, Qt::IntersectClip);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(f.hatchColor, 1, Qt::SolidLine, Qt::FlatCap));
    p.drawPath(lines);
    p.restore();
}

// While it lives, what is drawn is turned by turn degrees around box's centre (a piece of turned
// rich text); nothing happens for turn 0.
class Turned {
public:
    Turned(QPainter& p, int turn, const QRectF& box) : p_(turn != 0 ? &p : nullptr) {
        if (!p_) return;
        p.save();
        const QPointF centre = box.center();
        p.translate(centre);
        p.rotate(-turn);
        p.translate(-centre);
    }
    ~Turned() {
        if (p_) p_->restore();
    }
    Turned(const Turned&) = delete;
    Turned& operator=(const Turned&) = delete;

private:
    QPainter* p_;
};

// One item; font is the QFont the painter holds (null: not known).
void drawItem(QPainter& p, const PageItem& item, const QFont*& font) {
    if (const auto* t = std::get_if<TextItem>(&item)) {
        if (t->turn != 0) {
            // A piece of turned rich text: turned with its memo's box.
            p.save();
            const QPointF centre = t->turnBox.center();
            p.translate(centre);
            p.rotate(-t->turn);
            p.translate(-centre);
            drawText(p, *t, font);
            p.restore();
            font = nullptr;
        } else {
            drawText(p, *t, font);
        }
    } else if (const auto* f = std::get_if<FrameItem>(&item)) {
        const Turned turned(p, f->turn, f->turnBox);
        const QRectF r = f->rect;
        if (f->top) drawLine(p, r.topLeft(), r.topRight(), f->topPen);
        if (f->bottom) drawLine(p, r.bottomLeft(), r.bottomRight(), f->bottomPen);
        if (f->left) drawLine(p, r.topLeft(), r.bottomLeft(), f->leftPen);
        if (f->right) drawLine(p, r.topRight(), r.bottomRight(), f->rightPen);
    } else if (const auto* fill = std::get_if<FillItem>(&item)) {
        const Turned turned(p, fill->turn, fill->turnBox);
        if (fill->color.isValid()) p.fillRect(fill->rect, fill->color);
        if (fill->hatch != Hatch::None && fill->hatchColor.isValid()) drawHatch(p, *fill);
    } else if (const auto* l = std::get_if<LineItem>(&item)) {
        drawLine(p, l->from, l->to, l->pen);
    } else if (const auto* s = std::get_if<ShapeItem>(&item)) {
        drawShape(p, *s);
    } else if (const auto* pic = std::get_if<PictureItem>(&item)) {
        const Turned turned(p, pic->turn, pic->turnBox);
        drawPicture(p, *pic);
    } else if (const auto* b = std::get_if<BarsItem>(&item)) {
        drawBars(p, *b);
    }
}

}  // namespace

void renderPage(QPainter& p, const PreparedPage& page, Output output) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const QFont* font = nullptr;
    for (const PageItem& item : page.items) {
        RunBudget::poll();   // a page of a hundred thousand items
        if (!showsIn(item, output)) continue;
        const QRectF cut = itemCut(item);
        if (cut.isNull()) {
            drawItem(p, item, font);
            continue;
        }
        // Cut on the page's own axes, before the item's turn.
        p.save();
        p.setClipRect(cut, Qt::IntersectClip);
        drawItem(p, item, font);
        p.restore();
        font = nullptr;
    }
}

QImage renderPageImage(const PreparedPage& page, double zoom, Output output) {
    const QSizeF px = page.sizePixels() * zoom;
    QImage img(qMax(1, qRound(px.width())), qMax(1, qRound(px.height())), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    p.scale(zoom, zoom);
    renderPage(p, page, output);
    return img;
}

bool renderReport(QPagedPaintDevice& device, const PreparedReport& report, int fromPage, int toPage,
                  const std::function<void()>& afterPage, Output output) {
    const int count = int(report.pages.size());
    const int last = toPage <= 0 || toPage > count ? count : toPage;
    const int first = qMax(1, fromPage);
    auto layoutFor = [](const PreparedPage& page) {
        // A wide page is the portrait paper turned, so a standard size keeps its name.
        const bool wide = page.paperMm.width() > page.paperMm.height();
        const QSizeF portrait = wide ? page.paperMm.transposed() : page.paperMm;
        return QPageLayout(QPageSize(portrait, QPageSize::Millimeter), wide ? QPageLayout::Landscape : QPageLayout::Portrait,
                           QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    };
    if (first > last) return false;
    device.setPageLayout(layoutFor(report.pages[first - 1]));
    QPainter p;
    if (!p.begin(&device)) return false;
    for (int i = first; i <= last; ++i) {
        const PreparedPage& page = report.pages[i - 1];
        if (i > first) {
            device.setPageLayout(layoutFor(page));
            device.newPage();
        }
        p.resetTransform();
        p.scale(device.logicalDpiX() / 96.0, device.logicalDpiY() / 96.0);
        renderPage(p, page, output);
        if (afterPage) afterPage();
    }
    return p.end();
}

}  // namespace rpt
