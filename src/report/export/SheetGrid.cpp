// Text items of the prepared pages placed on spreadsheet rows and columns.
#include "SheetGrid.h"
#include "budget/RunBudget.h"
#include "ExportPictures.h"
#include "RtlFormat.h"
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <set>

namespace rpt {

QString spreadsheetNumber(const QString& text) {
    const QString s = text.trimmed();
    int i = 0;
    QString sign;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) {
        if (s[i] == u'-') sign = QStringLiteral("-");
        ++i;
    }
    const QChar dec = FormatSettings.DecimalSeparator;
    const QChar thou = FormatSettings.ThousandSeparator;
    QString whole;
    int group = -1;   // digits since the last thousand separator; -1 before the first one
    for (; i < s.size() && s[i] != dec; ++i) {
        if (s[i].isDigit() && s[i].unicode() < 128) {
            whole += s[i];
            if (group >= 0) ++group;
        } else if (s[i] == thou && thou != dec && !whole.isEmpty() && (group < 0 ? whole.size() <= 3 : group == 3)) {
            group = 0;
        } else {
            return {};
        }
    }
    if (group >= 0 && group != 3) return {};
    QString frac;
    if (i < s.size()) {
        for (++i; i < s.size(); ++i) {
            if (!s[i].isDigit() || s[i].unicode() >= 128) return {};
            frac += s[i];
        }
        if (frac.isEmpty()) return {};
    }
    if (whole.isEmpty() && frac.isEmpty()) return {};
    if (whole.size() > 1 && whole[0] == u'0') return {};
    if (whole.isEmpty()) whole = QStringLiteral("0");
    return sign + whole + (frac.isEmpty() ? QString() : u'.' + frac);
}

NumberLook numberLook(const QString& text) {
    const QString s = text.trimmed();
    const qsizetype dec = s.indexOf(FormatSettings.DecimalSeparator);
    return {dec < 0 ? 0 : int(s.size() - dec - 1),
            FormatSettings.ThousandSeparator != FormatSettings.DecimalSeparator && s.contains(FormatSettings.ThousandSeparator)};
}

QString NumberLook::formatCode() const {
    QString f = grouping ? QStringLiteral("#,##0") : QStringLiteral("0");
    if (decimals > 0) f += u'.' + QString(decimals, u'0');
    return f;
}

QString SheetDecor::key() const {
    QString k;
    for (const std::optional<Pen>* side : {&left, &top, &right, &bottom})
        k += *side ? QStringLiteral("%1/%2/%3;").arg((*side)->color.name()).arg((*side)->width).arg(int((*side)->style)) : QStringLiteral("-;");
    return k + (fill.isValid() ? fill.name() : QString());
}

int cellRotation(int rotation) {
    int r = ((rotation % 360) + 360) % 360;
    if (r > 180) r -= 360;           // -179 .. 180
    if (r > 90) r -= 180;            // upside down: the other end of the line
    else if (r < -90) r += 180;
    return r;
}

QString xmlText(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (QChar c : s)
        if (c.unicode() >= 0x20 || c == u'\t' || c == u'\n' || c == u'\r') out += c;
    return out;
}

namespace {

bool sheetItem(const PageItem& it, const SheetSettings& settings) {
    if (const auto* t = std::get_if<TextItem>(&it)) return !t->lines.join(QString()).trimmed().isEmpty();
    // A page's back picture is no picture on the cells: a sheet's pictures float over its
    // cells, and one the size of the page would hide them. It becomes the sheet's background.
    const auto* pic = std::get_if<PictureItem>(&it);
    return pic && settings.pictures && !pic->image.isNull() && !pic->back;
}

// The page's back picture (its first item) at the size of its paper in pixels, 96 dpi, as the
// background of a sheet whose top-left corner lies at corner on the page: the picture is
// rolled round so that it starts with what lies there, and its tiles, a page apart, go on with
// the pages below and beside. Null when the page has none.
QImage sheetBackground(const PreparedPage& page, QPoint corner) {
    const auto* back = page.items.empty() ? nullptr : std::get_if<PictureItem>(&page.items.front());
    const QSize size = back ? back->rect.size().toSize() : QSize();
    if (!back || !back->back || back->image.isNull() || size.isEmpty()) return {};
    // A page may be 5080 mm a side: the scaled picture and its rolled copy are taken in one go.
    RunBudget::allocate(2 * qint64(size.width()) * size.height() * 4,
                        QStringLiteral("the back picture of a sheet (%1 x %2 pixels)").arg(size.width()).arg(size.height()));
    const QImage paper = back->image.size() == size ? back->image : back->image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const int dx = (corner.x() % size.width() + size.width()) % size.width();
    const int dy = (corner.y() % size.height() + size.height()) % size.height();
    QImage image = paper;
    if (dx || dy) {
        image = QImage(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QPoint at : {QPoint(-dx, -dy), QPoint(size.width() - dx, -dy), QPoint(-dx, size.height() - dy), QPoint(size.width() - dx, size.height() - dy)})
            painter.drawImage(at, paper);
    }
    constexpr int kDotsPerMeter = 3780;   // 96 dpi, the pixels of the page
    image.setDotsPerMeterX(kDotsPerMeter);
    image.setDotsPerMeterY(kDotsPerMeter);
    return image;
}

int indexOf(const std::vector<int>& v, int x) {
    return int(std::upper_bound(v.begin(), v.end(), x) - v.begin()) - 1;
}

// What a sheet keeps of a box: a frame's sides, a fill's colour, a rectangle's outline and fill
// (into d, when given). False for anything else, and for a box that shows nothing on cells.
bool boxDecor(const PageItem& it, QRectF& rect, SheetDecor* d) {
    if (const auto* f = std::get_if<FrameItem>(&it)) {
        if (!f->left && !f->top && !f->right && !f->bottom) return false;
        rect = f->rect;
        if (d && f->left) d->left = f->leftPen;
        if (d && f->top) d->top = f->topPen;
        if (d && f->right) d->right = f->rightPen;
        if (d && f->bottom) d->bottom = f->bottomPen;
        return true;
    }
    if (const auto* fill = std::get_if<FillItem>(&it)) {
        if (!fill->color.isValid() || fill->color.alpha() == 0) return false;
        rect = fill->rect;
        if (d) d->fill = fill->color;
        return true;
    }
    const auto* shape = std::get_if<ShapeItem>(&it);
    if (!shape || shape->shape != ShapeKind::Rectangle) return false;
    // One cut at a band's foot ends there, without its lower side.
    rect = shownBounds(it, shape->rect);
    if (d) {
        d->left = d->top = d->right = shape->pen;
        if (rect.bottom() >= shape->rect.bottom()) d->bottom = shape->pen;
        if (shape->fill.isValid() && shape->fill.alpha() > 0) d->fill = shape->fill;
    }
    return true;
}

// A shape or line drawn over the cells where the sheet holds drawings: the shapes other than
// rectangles (which keep to the cells) and the lines. Its box (a line's, with its direction in
// kind) in box.
bool drawnShape(const PageItem& it, const SheetSettings& settings, QRectF& box, ShapeKind* kind = nullptr) {
    if (!settings.shapes) return false;
    if (const auto* s = std::get_if<ShapeItem>(&it); s && s->shape != ShapeKind::Rectangle) {
        // One cut at a band's foot is drawn in the part of its box above the foot.
        box = shownBounds(it, s->rect.normalized());
        if (kind) *kind = s->shape;
        return true;
    }
    const auto* l = std::get_if<LineItem>(&it);
    if (!l || l->from == l->to) return false;
    box = QRectF(l->from, l->to).normalized();
    // From top-left to bottom-right, or from bottom-left to top-right.
    if (kind) *kind = (l->to.x() - l->from.x()) * (l->to.y() - l->from.y()) < 0 ? ShapeKind::Diagonal1 : ShapeKind::Diagonal2;
    return true;
}

// The outline a drawn shape or line shows: none where its pen has no colour, or a shape's pen
// no width (as the page renderer draws them).
std::optional<Pen> drawnPen(const PageItem& it) {
    if (const auto* s = std::get_if<ShapeItem>(&it)) {
        if (s->pen.width > 0 && s->pen.color.isValid() && s->pen.color.alpha() > 0) return s->pen;
        return std::nullopt;
    }
    const Pen& pen = std::get<LineItem>(it).pen;
    if (pen.color.isValid() && pen.color.alpha() > 0) return pen;
    return std::nullopt;
}

// The fill of a drawn shape, invalid for none.
QColor drawnFill(const PageItem& it) {
    const auto* s = std::get_if<ShapeItem>(&it);
    return s && s->fill.isValid() && s->fill.alpha() > 0 ? s->fill : QColor();
}

// One box's decor over another's: the sides and fill it has.
void cover(SheetDecor& under, const SheetDecor& over) {
    if (over.left) under.left = over.left;
    if (over.top) under.top = over.top;
    if (over.right) under.right = over.right;
    if (over.bottom) under.bottom = over.bottom;
    if (over.fill.isValid()) under.fill = over.fill;
}

// What a cell's own decor (its text's box) lacks, taken from the boxes under it.
void fillIn(SheetDecor& own, const SheetDecor& under) {
    if (!own.left) own.left = under.left;
    if (!own.top) own.top = under.top;
    if (!own.right) own.right = under.right;
    if (!own.bottom) own.bottom = under.bottom;
    if (!own.fill.isValid()) own.fill = under.fill;
}

// The style a cell of a box without text takes (no text to give one).
const std::shared_ptr<const TextItem>& blankItem() {
    static const std::shared_ptr<const TextItem> item = std::make_shared<const TextItem>();
    return item;
}

// The columns of a sheet: one per distinct left edge, as wide as the gap to the next one (the
// last as wide as its widest item).
struct Columns {
    std::vector<int> x;
    std::vector<double> width;
};

class Columnizer {
public:
    void add(const QRectF& r) {
        const int x = int(std::lround(r.left()));
        // A memo's fill, text and frame come one after the other with the same box.
        if (x == lastX_ && r.width() <= lastWidth_) return;
        double& w = widest_[x];
        w = std::max(w, r.width());
        lastX_ = x;
        lastWidth_ = w;
    }
    Columns take() {
        Columns c;
        for (const auto& [x, w] : widest_) {
            if (!c.x.empty()) c.width.back() = x - c.x.back();
            c.x.push_back(x);
            c.width.push_back(w);
        }
        widest_.clear();
        lastX_ = std::numeric_limits<int>::min();
        return c;
    }
private:
    std::map<int, double> widest_;
    int lastX_ = std::numeric_limits<int>::min();
    double lastWidth_ = 0;
};

// Lays out the pages of one sheet a page at a time: rows from the top edges of each page, cells
// on the sheet's columns.
class RowMaker {
public:
    RowMaker(const Columns& cols, const SheetSettings& settings) : cols_(cols), settings_(settings), colLeft_(cols.width.size() + 1, 0) {
        for (size_t c = 0; c < cols.width.size(); ++c) colLeft_[c + 1] = colLeft_[c] + cols.width[c];
    }

    SheetRows page(const PreparedPage& page, double y, bool pageBreak) {
        // The frames and fills of the page by their box: a text's own on its cell; the others,
        // boxes without text, on the cells they cover, in the order drawn.
        auto boxKey = [](const QRectF& r) {
            return std::array<long, 4>{std::lround(r.left()), std::lround(r.top()), std::lround(r.right()), std::lround(r.bottom())};
        };
        struct Box {
            SheetDecor decor;
            QRectF rect;
            size_t order = 0;
            bool text = false;   // a text's own box
        };
        std::map<std::array<long, 4>, Box> boxes;
        // The shapes and lines drawn over the cells. A drawing lies over every cell, so a filled
        // shape that texts drawn after it lie on would hide them: its fill goes on the cells it
        // covers, as a box's does, and the drawing keeps its outline.
        struct Drawn { const PageItem* item; QRectF box; ShapeKind kind; bool fillOnCells; };
        std::vector<Drawn> drawn;
        for (size_t i = 0; i < page.items.size(); ++i) {
            RunBudget::poll();
            Drawn d{&page.items[i], QRectF(), ShapeKind::Ellipse, false};
            if (!drawnShape(page.items[i], settings_, d.box, &d.kind)) continue;
            if (drawnFill(page.items[i]).isValid())
                for (size_t j = i + 1; j < page.items.size() && !d.fillOnCells; ++j) {
                    RunBudget::poll();
                    const auto* t = std::get_if<TextItem>(&page.items[j]);
                    d.fillOnCells = t && sheetItem(page.items[j], settings_) && t->rect.intersects(d.box);
                }
            drawn.push_back(d);
        }
        auto nextDrawn = drawn.begin();
        for (const PageItem& it : page.items) {
            RunBudget::poll();
            QRectF rect;
            SheetDecor d;
            if (nextDrawn != drawn.end() && nextDrawn->item == &it) {
                const Drawn& x = *nextDrawn++;
                if (!x.fillOnCells) continue;
                rect = x.box;
                d.fill = drawnFill(it);
            } else if (!boxDecor(it, rect, &d)) {
                continue;
            }
            const auto [b, added] = boxes.try_emplace(boxKey(rect));
            if (added) {
                b->second.rect = rect;
                b->second.order = boxes.size();
            }
            cover(b->second.decor, d);
        }
        struct Placed { const PageItem* item; QRectF rect; int top; const Box* box; };
        size_t textBoxes = 0;   // the boxes that are a text's own
        std::vector<Placed> items;
        std::set<int> tops;
        for (const PageItem& it : page.items) {
            RunBudget::poll();
            if (sheetItem(it, settings_)) {
                const QRectF r = itemRect(it);
                Box* box = nullptr;
                if (std::holds_alternative<TextItem>(it) && !boxes.empty())
                    if (const auto b = boxes.find(boxKey(r)); b != boxes.end()) {
                        box = &b->second;
                        if (!box->text) ++textBoxes;
                        box->text = true;
                    }
                items.push_back({&it, r, int(std::lround(r.top() + y)), box});
                tops.insert(items.back().top);
            }
        }
        std::vector<const Box*> bare;
        if (textBoxes < boxes.size())
            for (const auto& [key, b] : boxes)
                if (!b.text && b.rect.width() >= 1 && b.rect.height() >= 1) {
                    bare.push_back(&b);
                    tops.insert(int(std::lround(b.rect.top() + y)));
                }
        // A shape has a row at its top; a line finds its place between the rows, and has a row
        // of its own only above the page's first one.
        for (const Drawn& d : drawn)
            if (std::holds_alternative<ShapeItem>(*d.item) || tops.empty() || std::lround(d.box.top() + y) < *tops.begin())
                tops.insert(int(std::lround(d.box.top() + y)));
        std::sort(bare.begin(), bare.end(), [](const Box* a, const Box* b) { return a->order < b->order; });
        SheetRows out;
        out.firstRow = rows_;
        const std::vector<int> rowY(tops.begin(), tops.end());
        std::vector<double> height(rowY.size(), 0);
        for (const Placed& p : items) {
            const int r = indexOf(rowY, p.top);
            height[size_t(r)] = std::max(height[size_t(r)], p.rect.height());
        }
        // A box without text makes its first row as high as it, up to the next row inside it.
        for (const Box* b : bare) {
            const size_t r = size_t(indexOf(rowY, int(std::lround(b->rect.top() + y))));
            const double reach = r + 1 < rowY.size() ? std::min(b->rect.height(), double(rowY[r + 1] - rowY[r])) : b->rect.height();
            height[r] = std::max(height[r], reach);
        }
        for (const Drawn& d : drawn) {
            if (!std::holds_alternative<ShapeItem>(*d.item)) continue;
            const size_t r = size_t(indexOf(rowY, int(std::lround(d.box.top() + y))));
            const double reach = r + 1 < rowY.size() ? std::min(d.box.height(), double(rowY[r + 1] - rowY[r])) : d.box.height();
            height[r] = std::max(height[r], reach);
        }
        // With empty rows kept, a gap below a row at least as tall as the smaller of the rows
        // around it becomes an empty row of the gap's height.
        std::vector<int> rowOf(rowY.size());
        for (size_t r = 0; r < rowY.size(); ++r) {
            if (settings_.keepEmptyRows && lastTop_ >= 0) {
                const double gap = rowY[r] - (lastTop_ + lastHeight_);
                if (gap >= 1 && gap >= std::min(lastHeight_, height[r])) {
                    out.rowHeight.push_back(gap);
                    ++rows_;
                }
            }
            if (rows_ == 0) firstTop_ = rowY[r];
            rowOf[r] = rows_++;
            out.rowHeight.push_back(height[r]);
            lastTop_ = rowY[r];
            lastHeight_ = height[r];
        }
        if (pageBreak) out.breakRow = rowY.empty() ? rows_ : rowOf[0];
        std::map<std::pair<int, int>, SheetCell> cells;
        for (const Placed& p : items) {
            const int r = indexOf(rowY, p.top);
            const int c = std::max(0, indexOf(cols_.x, int(std::lround(p.rect.left()))));
            if (const auto* t = std::get_if<TextItem>(p.item)) {
                SheetCell& cell = cells[{rowOf[size_t(r)], c}];
                const QString text = t->lines.join(u'\n');
                cell.row = rowOf[size_t(r)];
                cell.col = c;
                cell.text = cell.text.isEmpty() ? text : cell.text + u' ' + text;
                cell.item = std::make_shared<const TextItem>(*t);
                if (p.box) cell.decor = p.box->decor;
                // The columns that start inside the box, less than a pixel before its right edge.
                cell.span = std::max(cell.span, indexOf(cols_.x, int(std::lround(p.rect.right())) - 2) - c + 1);
            } else if (const auto* pic = std::get_if<PictureItem>(p.item)) {
                PlacedPicture placed = placedPicture(*pic);
                if (placed.image.isNull() || placed.rect.isEmpty()) continue;
                // From the cell's corner; the cell's edges are whole pixels, the picture may not be.
                const QPointF inCell = placed.rect.topLeft() - QPointF(cols_.x[size_t(c)], rowY[size_t(r)] - y);
                out.pictures.push_back({rowOf[size_t(r)], c, QPointF(std::max(0.0, inCell.x()), std::max(0.0, inCell.y())),
                                        placed.rect.size(), std::move(placed.image)});
            }
        }
        // The drawn shapes from the cell their box's top-left corner falls in to the one its
        // bottom-right corner falls in: a row's part of it no more than the row is high, as the
        // rows may be lower than the page's distance between them.
        if (!drawn.empty()) {
            std::vector<double> rowTop(out.rowHeight.size() + 1, 0);
            for (size_t k = 0; k < out.rowHeight.size(); ++k) rowTop[k + 1] = rowTop[k] + std::max(1.0, out.rowHeight[k]);
            auto anchor = [&](QPointF at) {
                SheetAnchor a;
                const int r = std::max(0, indexOf(rowY, int(std::lround(at.y() + y))));
                a.row = rowOf[size_t(r)];
                a.offset.ry() = std::clamp(at.y() + y - rowY[size_t(r)], 0.0, std::max(1.0, height[size_t(r)]));
                const int c = indexOf(cols_.x, int(std::lround(at.x())));
                if (c >= 0) {
                    a.col = c;
                    a.offset.rx() = std::clamp(at.x() - cols_.x[size_t(c)], 0.0, std::max(0.0, cols_.width[size_t(c)]));
                }
                return a;
            };
            const auto sheetAt = [&](const SheetAnchor& a) {
                return QPointF(colLeft_[size_t(a.col)] + a.offset.x(), rowTop[size_t(a.row - out.firstRow)] + a.offset.y());
            };
            for (const Drawn& d : drawn) {
                RunBudget::poll();
                SheetShape shape;
                shape.from = anchor(d.box.topLeft());
                shape.to = anchor(d.box.bottomRight());
                const QPointF from = sheetAt(shape.from), to = sheetAt(shape.to);
                shape.size = QSizeF(std::max(0.0, to.x() - from.x()), std::max(0.0, to.y() - from.y()));
                shape.shape = d.kind;
                shape.pen = drawnPen(*d.item);
                if (!d.fillOnCells) shape.fill = drawnFill(*d.item);
                if (const auto* s = std::get_if<ShapeItem>(d.item); s && s->shape == ShapeKind::RoundRectangle)
                    shape.radius = std::min(std::min(s->rect.width(), s->rect.height()) / 2, s->curve * 4);
                if (!shape.pen && !shape.fill.isValid()) continue;
                out.shapes.push_back(shape);
            }
        }
        // The boxes without text on the cells they cover (the rows whose tops and the columns
        // whose left edges lie inside them): their fills on each, their sides on those along
        // their edges, a box drawn later over an earlier one; a text's own box over both.
        std::map<std::pair<int, int>, SheetDecor> under;
        for (const Box* b : bare) {
            RunBudget::poll();
            const int r0 = rowOf[size_t(indexOf(rowY, int(std::lround(b->rect.top() + y))))];
            const int r1 = rowOf[size_t(std::max(0, indexOf(rowY, int(std::lround(b->rect.bottom() + y)) - 2)))];
            const int c0 = std::max(0, indexOf(cols_.x, int(std::lround(b->rect.left()))));
            const int c1 = std::max(c0, indexOf(cols_.x, int(std::lround(b->rect.right())) - 2));
            for (int r = r0; r <= std::max(r0, r1); ++r)
                for (int c = c0; c <= c1; ++c) {
                    SheetDecor d;
                    d.fill = b->decor.fill;
                    if (c == c0) d.left = b->decor.left;
                    if (c == c1) d.right = b->decor.right;
                    if (r == r0) d.top = b->decor.top;
                    if (r == std::max(r0, r1)) d.bottom = b->decor.bottom;
                    cover(under[{r, c}], d);
                }
        }
        for (const auto& [key, d] : under) {
            if (d.empty()) continue;
            SheetCell& cell = cells[key];
            if (!cell.item) {
                cell.row = key.first;
                cell.col = key.second;
                cell.item = blankItem();
            }
            fillIn(cell.decor, d);
        }
        out.cells.reserve(cells.size());
        for (auto& [key, cell] : cells) {
            RunBudget::poll();
            if (!out.cells.empty() && out.cells.back().row == cell.row) {
                SheetCell& before = out.cells.back();
                // A cell of a box without text inside a text's columns: what it shows goes on
                // the text's cell (the right side where the text's columns end there).
                if (cell.text.isEmpty() && !before.text.isEmpty() && cell.col < before.col + before.span) {
                    SheetDecor d = cell.decor;
                    d.left.reset();
                    if (cell.col != before.col + before.span - 1) d.right.reset();
                    fillIn(before.decor, d);
                    continue;
                }
                // A text reaches no further than the next cell of its row.
                before.span = std::max(1, std::min(before.span, cell.col - before.col));
            }
            out.cells.push_back(std::move(cell));
        }
        return out;
    }

    int rowCount() const { return rows_; }
    // The top of the sheet's first row, pixels from the top of its first page, or 0 before any.
    int firstTop() const { return firstTop_; }

private:
    const Columns& cols_;
    const SheetSettings& settings_;
    std::vector<double> colLeft_;   // the sheet's distance of each column from the first
    int rows_ = 0;
    int lastTop_ = -1;
    double lastHeight_ = 0;
    int firstTop_ = 0;
};

}  // namespace

void streamSheets(const PreparedReport& report, const SheetSettings& settings, SheetSink& sink) {
    const size_t pages = report.pages.size();
    auto sheet = [&](const QString& name, size_t from, size_t to) {
        Columnizer columnizer;
        for (size_t p = from; p < to; ++p)
            for (const PageItem& it : report.pages[p].items) {
                RunBudget::poll();
                if (!showsIn(it, Output::Export)) continue;
                QRectF box;
                if (sheetItem(it, settings)) columnizer.add(itemRect(it));
                else if (boxDecor(it, box, nullptr) && box.width() >= 1 && box.height() >= 1) columnizer.add(box);   // the same edge as its text's, or a box without text
                else if (drawnShape(it, settings, box)) columnizer.add(box);
            }
        const Columns cols = columnizer.take();
        sink.beginSheet(name, cols.width);
        RowMaker maker(cols, settings);
        std::vector<int> breaks;
        double y = 0;
        PreparedPage shown;
        bool background = false;
        for (size_t p = from; p < to; ++p) {
            const bool pageBreak = p > from && settings.pageBreaks;
            const PreparedPage& page = pageForFiles(report.pages[p], shown);
            SheetRows rows = maker.page(page, y, pageBreak);
            // The sheet's corner: the first column's left edge, the first row's top.
            if (!background && settings.pictures)
                if (const QImage back = sheetBackground(page, QPoint(cols.x.empty() ? 0 : cols.x.front(), maker.firstTop())); !back.isNull()) {
                    rows.background = back;
                    background = true;
                }
            if (rows.breakRow >= 0) breaks.push_back(rows.breakRow);
            sink.rows(rows);
            sink.checkWritten();
            y += report.pages.sizePixels(p).height();
        }
        sink.endSheet(maker.rowCount(), breaks);
    };
    if (settings.singleSheet) {
        sheet(QStringLiteral("Report"), 0, pages);
    } else {
        for (size_t p = 0; p < pages; ++p) sheet(QStringLiteral("Page %1").arg(p + 1), p, p + 1);
    }
}

}  // namespace rpt
