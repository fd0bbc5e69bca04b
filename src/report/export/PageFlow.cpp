// The flow of a page for the word-processor filters: bands of texts as paragraphs or table rows.
#include "PageFlow.h"
#include "budget/RunBudget.h"
#include "pages/TextLayout.h"
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <type_traits>

namespace rpt {

namespace {

// A text that may join the flow, with the frame and fill drawn on its box; or a rich-text
// table cell's box (item null), holding the texts inside it.
struct Text {
    size_t index = 0;                 // of the text in the page's items
    const TextItem* item = nullptr;
    long frame = -1, fill = -1;       // indexes of its frame and fill, -1: none
    double top = 0, bottom = 0;       // its box and its lines from top to bottom
    QRectF cellBox;                   // a cell's box
    std::vector<size_t> members;      // a cell's texts (positions in the list of texts)
    std::vector<size_t> children;     // the cells of tables nested in a cell, by their positions
    bool member = false;              // a text inside a cell's box, or a cell inside another

    const QRectF& rect() const { return item ? item->rect : cellBox; }
};

// One line of a text where a paragraph would show it.
struct Fragment {
    const TextItem* text;
    int line;
    double y, height, x0, x1, stop;
    HAlign align;
};

// The lines of a band as paragraphs; false when they would not keep their places so.
bool asLines(const std::vector<Text*>& band, std::vector<FlowLine>& out) {
    std::vector<Fragment> fragments;
    for (const Text* t : band) {
        if (t->frame >= 0 || t->fill >= 0 || !t->item) return false;
        const TextItem& x = *t->item;
        const double innerLeft = x.rect.left() + x.gapX, innerRight = x.rect.right() - x.gapX;
        double y = x.rect.top() + firstLineOffset(x);
        for (int i = 0; i < x.lines.size(); ++i, y += x.lineHeight) {
            const QString& line = x.lines[i];
            if (line.isEmpty()) continue;
            if (line.contains(u'\t')) return false;   // a tab in the text would take the next run's stop
            const double width = textWidth(x.font, line);
            Fragment f{&x, i, y, x.lineHeight, innerLeft, 0, innerLeft, HAlign::Left};
            if (x.hAlign == HAlign::Right) {
                f.align = HAlign::Right;
                f.stop = innerRight;
                f.x0 = innerRight - width;
            } else if (x.hAlign == HAlign::Center) {
                f.align = HAlign::Center;
                f.stop = (innerLeft + innerRight) / 2;
                f.x0 = f.stop - width / 2;
            }
            f.x1 = f.x0 + width;
            // A text its box clips, or one that would start left of the page, needs a cell.
            if (f.x0 < 0 || (x.clip && (f.x0 < x.rect.left() - 0.5 || f.x1 > x.rect.right() + 0.5))) return false;
            fragments.push_back(f);
        }
    }
    std::stable_sort(fragments.begin(), fragments.end(), [](const Fragment& a, const Fragment& b) { return a.y < b.y; });
    std::vector<std::vector<Fragment>> lines;
    double firstY = 0, shortest = 0;
    for (const Fragment& f : fragments) {
        if (lines.empty() || f.y > firstY + 0.25 * std::min(shortest, f.height)) {
            lines.emplace_back();
            firstY = f.y;
            shortest = f.height;
        }
        lines.back().push_back(f);
        shortest = std::min(shortest, f.height);
    }
    std::vector<FlowLine> result;
    for (std::vector<Fragment>& line : lines) {
        std::sort(line.begin(), line.end(), [](const Fragment& a, const Fragment& b) { return a.x0 < b.x0; });
        // The line starts at its highest text and is as high as its highest line: runs share a
        // baseline, so a text a little lower than the first one moves up to it.
        FlowLine p;
        p.top = line.front().y;
        size_t atStop = 0;   // the last run that goes to its tab stop
        for (size_t k = 0; k < line.size(); ++k) {
            const Fragment& f = line[k];
            p.top = std::min(p.top, f.y);
            p.height = std::max(p.height, f.height);
            FlowRun run{f.text, f.line, f.stop, f.align, false};
            if (k > 0) {
                // Each run starts after the one before it ends: at a stop further right, or right
                // after it. A run that starts where the one before it ends (the pieces of a line
                // of rich text; less than a pixel apart, or overlapping by rounding) follows it
                // without a tab: a tab stop at the end of a text sends the tab on to the next
                // stop. It follows only after a left-aligned stop, which would not move the text
                // before it as a right or centred stop would.
                const double gap = f.x0 - line[k - 1].x1;
                if (gap < -0.5) return false;
                run.follows = gap < 1;
                if (run.follows ? line[atStop].align != HAlign::Left : f.stop <= line[atStop].stop + 0.5) return false;
            }
            if (!run.follows) atStop = k;
            p.runs.push_back(run);
        }
        if (!result.empty() && p.top < result.back().top + result.back().height - 0.01) return false;
        result.push_back(std::move(p));
    }
    out.insert(out.end(), result.begin(), result.end());
    return true;
}

}  // namespace

double firstLineOffset(const TextItem& t) {
    const double inner = t.rect.height() - 2 * t.gapY;
    const double block = t.lines.size() * t.lineHeight;
    if (t.vAlign == VAlign::Center) return t.gapY + (inner - block) / 2;
    if (t.vAlign == VAlign::Bottom) return t.gapY + inner - block;
    return t.gapY;
}

QRectF turnedPlace(const TurnedRich& t, const QRectF& level) {
    const QPointF centre = t.box.center();
    const double a = qDegreesToRadians(double(t.turn)), c = std::cos(a), s = std::sin(a);
    QRectF r = level.translated(t.levelBox.topLeft());
    const QPointF d = r.center() - centre;
    // Counter-clockwise on the page, whose y runs down.
    r.moveCenter(centre + QPointF(d.x() * c + d.y() * s, -d.x() * s + d.y() * c));
    return r;
}

bool drawsAnything(const PageItem& item) {
    if (const auto* f = std::get_if<FrameItem>(&item)) return f->left || f->top || f->right || f->bottom;
    if (const auto* f = std::get_if<FillItem>(&item)) return (f->color.isValid() && f->color.alpha() != 0) || f->hatch != Hatch::None;
    return true;
}

double blockTop(const FlowBlock& b) {
    return std::visit([](const auto& x) { return x.top; }, b);
}

double blockBottom(const FlowBlock& b) {
    return std::visit([](const auto& x) { return x.top + x.height; }, b);
}

namespace {

// The upright texts of the page with something to show, with the frames and fills on their
// boxes; inFlow marks them (and fills that show nothing).
std::vector<Text> flowTexts(const PreparedPage& page, std::vector<bool>& inFlow) {
    const size_t count = page.items.size();
    std::vector<Text> texts;
    using Key = std::tuple<long, long, long, long>;
    auto key = [](const QRectF& r) { return Key{std::lround(r.left() * 15), std::lround(r.top() * 15), std::lround(r.width() * 15), std::lround(r.height() * 15)}; };
    std::map<Key, size_t> byBox;   // box -> position in texts
    const double pageHeight = page.sizePixels().height();
    for (size_t i = 0; i < count; ++i) {
        const auto* t = std::get_if<TextItem>(&page.items[i]);
        if (!t) continue;
        if (t->lines.join(QString()).isEmpty()) inFlow[i] = true;   // shows nothing, unless its frame or fill
        if (t->rotation != 0 || t->turn != 0) continue;
        const double first = t->rect.top() + firstLineOffset(*t);
        // A text reaching over the paper's edge would push the flow onto another page.
        if (std::min(t->rect.top(), first) < 0 || std::max(t->rect.bottom(), first + t->lines.size() * t->lineHeight) > pageHeight + 0.5) continue;
        texts.push_back({i, t, -1, -1, std::min(t->rect.top(), first), std::max(t->rect.bottom(), first + t->lines.size() * t->lineHeight), QRectF(), {}, {}, false});
        byBox.emplace(key(t->rect), texts.size() - 1);
        inFlow[i] = true;
    }
    const size_t textCount = texts.size();
    std::map<Key, size_t> cells;   // a rich-text cell's box -> position in texts
    for (size_t i = 0; i < count; ++i) {
        const PageItem& it = page.items[i];
        const auto* f = std::get_if<FrameItem>(&it);
        const auto* fill = std::get_if<FillItem>(&it);
        if (fill && (!fill->color.isValid() || fill->color.alpha() == 0)) {
            inFlow[i] = true;   // shows nothing
            continue;
        }
        if (!f && !fill) continue;
        if ((f && f->turn != 0) || (fill && fill->turn != 0)) continue;   // a piece of turned rich text
        if ((f && f->cell) || (fill && fill->cell)) {
            const QRectF& r = f ? f->rect : fill->rect;
            if (r.top() < 0 || r.bottom() > pageHeight + 0.5) continue;
            auto [at, added] = cells.emplace(key(r), texts.size());
            if (added) {
                Text cell;
                cell.index = i;
                cell.cellBox = r;
                cell.top = r.top();
                cell.bottom = r.bottom();
                texts.push_back(std::move(cell));
            }
            long& slot = f ? texts[at->second].frame : texts[at->second].fill;
            if (slot < 0) {
                slot = long(i);
                inFlow[i] = true;
            }
            continue;
        }
        const auto found = byBox.find(key(f ? f->rect : fill->rect));
        if (found == byBox.end()) continue;
        long& slot = f ? texts[found->second].frame : texts[found->second].fill;
        if (slot < 0) {
            slot = long(i);
            inFlow[i] = true;
        }
    }
    // A cell's texts: those without frame or fill lying inside its box. Cells are looked up by
    // rows (cells of one top, by their left edges): a text's cell is in a row that starts above
    // it by no more than the tallest cell.
    if (!cells.empty()) {
        std::map<double, std::vector<size_t>> rows;
        double tallest = 0;
        for (size_t c = textCount; c < texts.size(); ++c) {
            rows[texts[c].cellBox.top()].push_back(c);
            tallest = std::max(tallest, texts[c].cellBox.height());
        }
        for (auto& [rowTop, row] : rows)
            std::sort(row.begin(), row.end(), [&](size_t a, size_t b) { return texts[a].cellBox.left() < texts[b].cellBox.left(); });
        auto inside = [](const QRectF& r, const QRectF& box) {
            return r.left() >= box.left() - 0.5 && r.right() <= box.right() + 0.5 && r.top() >= box.top() - 0.5 && r.bottom() <= box.bottom() + 0.5;
        };
        // A cell inside another is a cell of a table nested in it: it belongs to the innermost
        // cell holding it, the nearest by rows and, in a row, by left edges.
        for (size_t c = textCount; c < texts.size(); ++c) {
            if ((c & 0xFF) == 0) RunBudget::poll();
            const QRectF r = texts[c].cellBox;
            const double area = r.width() * r.height();
            long parent = -1;
            for (auto it = rows.upper_bound(r.top() + 0.5); it != rows.begin() && parent < 0;) {
                --it;
                if (it->first < r.top() - tallest - 0.5) break;
                const std::vector<size_t>& row = it->second;
                auto k = std::upper_bound(row.begin(), row.end(), r.left() + 0.5, [&](double at, size_t j) { return at < texts[j].cellBox.left(); });
                for (int tries = 0; k != row.begin() && tries < 16 && parent < 0; ++tries) {
                    --k;
                    const QRectF& box = texts[*k].cellBox;
                    if (*k != c && box.width() * box.height() > area + 0.5 && inside(r, box)) parent = long(*k);
                }
            }
            if (parent < 0) continue;
            texts[size_t(parent)].children.push_back(c);
            texts[c].member = true;
        }
        for (size_t t = 0; t < textCount; ++t) {
            if ((t & 0xFF) == 0) RunBudget::poll();
            Text& x = texts[t];
            if (x.frame >= 0 || x.fill >= 0) continue;
            const QRectF r = x.item->rect;
            for (auto it = rows.upper_bound(r.top() + 0.5); it != rows.begin() && !x.member;) {
                --it;
                if (it->first < r.top() - tallest - 0.5) break;
                const std::vector<size_t>& row = it->second;
                // The last cell of the row starting left of the text.
                auto c = std::upper_bound(row.begin(), row.end(), r.left() + 0.5, [&](double at, size_t k) { return at < texts[k].cellBox.left(); });
                if (c == row.begin() || !inside(r, texts[*std::prev(c)].cellBox)) continue;
                texts[*std::prev(c)].members.push_back(t);
                x.member = true;
            }
        }
    }
    return texts;
}

// An empty cell from left to right.
FlowCell flowCell(double left, double right) {
    FlowCell c;
    c.left = left;
    c.right = right;
    return c;
}

// A text out of the flow again, with its frame and fill, and a cell with its texts and the
// cells nested in it.
void unflow(const Text& t, const std::vector<Text>& texts, std::vector<bool>& inFlow) {
    if (t.item) inFlow[t.index] = false;
    for (size_t m : t.members) inFlow[texts[m].index] = false;
    for (size_t c : t.children) unflow(texts[c], texts, inFlow);
    if (t.frame >= 0) inFlow[size_t(t.frame)] = false;
    if (t.fill >= 0) inFlow[size_t(t.fill)] = false;
}

// What rich-text cells hold, as the flow writes them.
struct CellFlow {
    const PreparedPage& page;
    std::vector<Text>& texts;

    // A cell's texts as paragraphs and the tables nested in it as rows (out.left is the cell's
    // left edge); false when they would not keep their places so.
    bool content(const Text& cell, FlowCell& out) const {
        std::vector<Text*> members;
        for (size_t m : cell.members) members.push_back(&texts[m]);
        std::stable_sort(members.begin(), members.end(), [](const Text* a, const Text* b) { return a->top < b->top; });
        if (!asLines(members, out.lines)) return false;
        if (cell.children.empty()) return true;
        std::vector<Text*> nested;
        for (size_t c : cell.children) nested.push_back(&texts[c]);
        std::stable_sort(nested.begin(), nested.end(), [](const Text* a, const Text* b) { return a->top < b->top; });
        for (size_t from = 0; from < nested.size();) {
            // A band of nested cells: boxes overlapping from top to bottom.
            double bottom = nested[from]->bottom;
            size_t to = from + 1;
            while (to < nested.size() && nested[to]->top < bottom - 0.01) bottom = std::max(bottom, nested[to++]->bottom);
            const std::vector<Text*> band(nested.begin() + std::ptrdiff_t(from), nested.begin() + std::ptrdiff_t(to));
            from = to;
            if (!rows(band, out.left, false, out.rows)) return false;
        }
        // The paragraphs and rows one below the other.
        std::vector<std::pair<double, double>> spans;
        for (const FlowLine& l : out.lines) spans.emplace_back(l.top, l.top + l.height);
        for (const FlowRow& r : out.rows) spans.emplace_back(r.top, r.top + r.height);
        std::sort(spans.begin(), spans.end());
        for (size_t k = 1; k < spans.size(); ++k)
            if (spans[k].first < spans[k - 1].second - 0.01) return false;
        return true;
    }

    // A band of rich-text cells alone: a row from each top of a cell to the next, each cell a
    // piece of every row it reaches over, the rows' cells from origin on. False (nothing added)
    // when the band is another (or has no cell merged down, with mergedOnly), or a cell's
    // content does not join the flow.
    bool rows(const std::vector<Text*>& band, double origin, bool mergedOnly, std::vector<FlowRow>& out) const {
        std::vector<double> edges;
        for (const Text* t : band) {
            if (t->item) return false;
            edges.push_back(t->cellBox.top());
            edges.push_back(t->cellBox.bottom());
        }
        std::sort(edges.begin(), edges.end());
        edges.erase(std::unique(edges.begin(), edges.end(), [](double a, double b) { return b - a < 0.5; }), edges.end());
        auto edgeAt = [&](double y) {
            const auto it = std::lower_bound(edges.begin(), edges.end(), y - 0.5);
            return it != edges.end() && *it < y + 0.5 ? size_t(it - edges.begin()) : edges.size();
        };
        std::vector<Text*> byLeft = band;
        std::stable_sort(byLeft.begin(), byLeft.end(), [](const Text* a, const Text* b) { return a->cellBox.left() < b->cellBox.left(); });
        bool merged = false;
        std::vector<FlowCell> contents(byLeft.size());
        for (size_t i = 0; i < byLeft.size(); ++i) {
            const QRectF& r = byLeft[i]->cellBox;
            merged = merged || edgeAt(r.bottom()) > edgeAt(r.top()) + 1;
            for (size_t j = 0; j < i; ++j) {
                // Cells side by side, never one inside or over another.
                const QRectF both = r.intersected(byLeft[j]->cellBox);
                if (both.width() > 0.5 && both.height() > 0.5) return false;
            }
            contents[i].left = std::max(origin, r.left());
            if (!content(*byLeft[i], contents[i])) return false;
        }
        if (mergedOnly && !merged) return false;
        std::vector<FlowRow> result;
        for (size_t k = 0; k + 1 < edges.size(); ++k) {
            FlowRow row;
            row.top = edges[k];
            row.height = edges[k + 1] - edges[k];
            double cursor = origin;
            for (size_t i = 0; i < byLeft.size(); ++i) {
                const Text& t = *byLeft[i];
                const size_t first = edgeAt(t.cellBox.top()), last = edgeAt(t.cellBox.bottom());
                if (first > k || last <= k) continue;
                const QRectF& r = t.cellBox;
                if (r.left() > cursor + 0.5) row.cells.push_back(flowCell(cursor, r.left()));
                FlowCell cell = flowCell(std::max(cursor, std::max(origin, r.left())), std::max(cursor, r.right()));
                if (t.frame >= 0) cell.frame = &std::get<FrameItem>(page.items[size_t(t.frame)]);
                if (t.fill >= 0) cell.fill = &std::get<FillItem>(page.items[size_t(t.fill)]);
                cell.continues = last > k + 1;
                if (first < k) cell.merge = FlowMerge::Next;
                else if (cell.continues) cell.merge = FlowMerge::First;
                if (first == k) {
                    cell.lines = std::move(contents[i].lines);
                    cell.rows = std::move(contents[i].rows);
                }
                cursor = cell.right;
                row.cells.push_back(std::move(cell));
            }
            result.push_back(std::move(row));
        }
        out.insert(out.end(), std::make_move_iterator(result.begin()), std::make_move_iterator(result.end()));
        return true;
    }
};

// A piece of turned rich text goes, level, to the turned text it belongs to; false for any
// other item.
bool turnedPiece(const PageItem& item, std::vector<TurnedRich>& turned) {
    int turn = 0;
    QRectF box;
    std::visit([&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, TextItem> || std::is_same_v<T, FrameItem> || std::is_same_v<T, FillItem> || std::is_same_v<T, PictureItem>) {
            turn = x.turn;
            box = x.turnBox;
        }
    }, item);
    if (turn == 0) return false;
    auto group = std::find_if(turned.begin(), turned.end(), [&](const TurnedRich& g) { return g.turn == turn && g.box == box; });
    if (group == turned.end()) {
        TurnedRich g;
        g.turn = turn;
        g.box = box;
        g.levelBox = box;
        if (turn == 90 || turn == 270) {
            g.levelBox = QRectF(0, 0, box.height(), box.width());
            g.levelBox.moveCenter(box.center());
        }
        constexpr double mmPerPixel = 25.4 / 96;
        g.level.paperMm = g.levelBox.size() * mmPerPixel;
        turned.push_back(std::move(g));
        group = std::prev(turned.end());
    }
    PageItem piece = item;
    const QPointF up = -group->levelBox.topLeft();
    std::visit([&](auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, TextItem> || std::is_same_v<T, FrameItem> || std::is_same_v<T, FillItem> || std::is_same_v<T, PictureItem>) {
            x.rect.translate(up);
            x.turn = 0;
            x.turnBox = QRectF();
        }
    }, piece);
    group->level.items.push_back(std::move(piece));
    return true;
}

}  // namespace

PageFlow pageFlow(const PreparedPage& page) {
    PageFlow flow;
    const size_t count = page.items.size();
    std::vector<bool> inFlow(count, false);
    std::vector<Text> texts = flowTexts(page, inFlow);
    // Out of the flow again: a text, with its frame and fill.
    auto place = [&](const Text& t) { unflow(t, texts, inFlow); };
    const CellFlow cells{page, texts};

    std::vector<Text*> order;
    for (Text& t : texts) {
        // A text that shows nothing and has neither frame nor fill is left out. A cell's box
        // without texts joins the flow too: it is an empty cell of its table's row.
        if (t.member || (t.item && t.item->lines.join(QString()).isEmpty() && t.frame < 0 && t.fill < 0)) continue;
        order.push_back(&t);
    }
    std::stable_sort(order.begin(), order.end(), [](const Text* a, const Text* b) { return a->top < b->top; });
    for (size_t from = 0; from < order.size();) {
        RunBudget::poll();
        // A band: texts whose extents overlap from top to bottom, one after another.
        double top = order[from]->top, bottom = order[from]->bottom;
        size_t to = from + 1;
        while (to < order.size() && order[to]->top < bottom - 0.01) bottom = std::max(bottom, order[to++]->bottom);
        const std::vector<Text*> band(order.begin() + std::ptrdiff_t(from), order.begin() + std::ptrdiff_t(to));
        from = to;

        std::vector<FlowLine> lines;
        if (asLines(band, lines)) {
            for (FlowLine& l : lines) flow.blocks.emplace_back(std::move(l));
            continue;
        }
        std::vector<FlowRow> merged;
        if (cells.rows(band, 0, true, merged)) {
            for (FlowRow& row : merged) flow.blocks.emplace_back(std::move(row));
            continue;
        }
        // A table row: columns of texts whose boxes overlap from left to right.
        std::vector<Text*> byLeft = band;
        std::stable_sort(byLeft.begin(), byLeft.end(), [](const Text* a, const Text* b) { return a->rect().left() < b->rect().left(); });
        struct Column { double left, right; std::vector<Text*> texts; };
        std::vector<Column> columns;
        for (Text* t : byLeft) {
            const QRectF& r = t->rect();
            if (!columns.empty() && r.left() < columns.back().right - 0.01) {
                columns.back().right = std::max(columns.back().right, r.right());
                columns.back().texts.push_back(t);
            } else {
                columns.push_back({std::max(0.0, r.left()), std::max(0.0, r.right()), {t}});
            }
        }
        FlowRow row;
        row.top = top;
        row.height = bottom - top;
        double cursor = 0;
        for (Column& c : columns) {
            if (c.left > cursor + 0.5) row.cells.push_back(flowCell(cursor, c.left));
            FlowCell cell = flowCell(std::max(cursor, c.left), std::max(c.right, cursor));
            cursor = cell.right;
            std::stable_sort(c.texts.begin(), c.texts.end(), [](const Text* a, const Text* b) { return a->top < b->top; });
            double filled = top;
            std::vector<Text*> kept;
            for (Text* t : c.texts) {
                if (t->top < filled - 0.01) {
                    place(*t);   // it would overlap the text above it in the cell
                    continue;
                }
                if (!t->item) {
                    // A rich-text cell: its texts as paragraphs and its nested tables as rows,
                    // alone in its column, or placed.
                    if (c.texts.size() > 1 || !cells.content(*t, cell)) {
                        cell.lines.clear();
                        cell.rows.clear();
                        place(*t);
                        continue;
                    }
                }
                filled = t->bottom;
                kept.push_back(t);
                if (!t->item) continue;
                const TextItem& x = *t->item;
                cell.texts.push_back({&x, x.rect.top() + firstLineOffset(x), std::max(0.0, x.rect.left() - cell.left),
                                      std::max(0.0, cell.right - x.rect.right())});
            }
            // The frame and fill of a text whose box is the cell are the cell's; others are placed.
            for (Text* t : kept) {
                const QRectF& r = t->rect();
                const bool isCell = kept.size() == 1 && std::abs(r.left() - cell.left) < 0.5 && std::abs(r.right() - cell.right) < 0.5
                                    && std::abs(r.top() - top) < 0.5 && std::abs(r.bottom() - bottom) < 0.5;
                if (isCell) {
                    if (t->frame >= 0) cell.frame = &std::get<FrameItem>(page.items[size_t(t->frame)]);
                    if (t->fill >= 0) cell.fill = &std::get<FillItem>(page.items[size_t(t->fill)]);
                } else {
                    if (t->frame >= 0) inFlow[size_t(t->frame)] = false;
                    if (t->fill >= 0) inFlow[size_t(t->fill)] = false;
                }
            }
            row.cells.push_back(std::move(cell));
        }
        flow.blocks.emplace_back(std::move(row));
    }
    for (size_t i = 0; i < count; ++i) {
        if (inFlow[i]) continue;
        if (!turnedPiece(page.items[i], flow.turned)) flow.placed.push_back(&page.items[i]);
    }
    return flow;
}

}  // namespace rpt
