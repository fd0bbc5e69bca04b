// Subreports, cross-tabs and the views outside bands: a subreport's page run inside its object,
// a cross-tab's table from its dataset.
#include "ReportEngineRun.h"
#include "RtlExceptions.h"
#include "model/LayoutParser.h"
#include <QScopeGuard>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

namespace rpt {

// ---- subreports ----

namespace {
constexpr qint64 kSubreportSteps = 8;

// The room down to the foot of the page where y stands, bottom the foot of the page the band
// starts on: below it (a band going on over pages), each next page holds page.
double roomBelow(double bottom, double y, double page) {
    if (y <= bottom) return bottom - y;
    return page - std::fmod(y - bottom, page);
}
}

// Runs a subreport's page (title, data bands with their headers, footers and groups, summary;
// its page header and footer have no page of their own and are left out) from y = 0 with no
// page breaks. Its items go to out, relative to the object's top-left; returns their height.
// tables, when given, gets the cross-tabs it printed, to cut them again where its band lands.
double ReportEngine::Run::runSubreport(const ViewNode& v, std::vector<PageItem>& out, const BandNode* band, SubTables* tables) {
    const Component* pageComponent = v.subreportPage.component();
    if (runningSubpages_.contains(pageComponent))
        throw StopPreparation{QStringLiteral("%1: subreport page \"%2\" contains itself").arg(v.view.name(), v.subreportPage.name())};
    if (inSubreport_ >= kMaxSubreportDepth)
        throw StopPreparation{QStringLiteral("%1: subreports are nested more than %2 deep here").arg(v.view.name()).arg(kMaxSubreportDepth)};
    if (stackRunsLow()) nestedTooDeeply(v.view.name());
    // A subreport run sets up a page of its own: it counts as many steps as a few bands.
    RunBudget::steps(kSubreportSteps, RunBudget::Step::Subreport);
    // The page being filled is put aside whole; the subreport's page starts from nothing, knowing
    // where its object stands on that page.
    std::optional<Flow> outside = flowOf(v, band);
    std::vector<SubCross> crosses;
    std::vector<SubCross>* const noting = std::exchange(subCrosses_, &crosses);
    const auto noted = qScopeGuard([&] { subCrosses_ = noting; });
    runningSubpages_.insert(pageComponent);
    ++inSubreport_;
    PageState saved = std::exchange(pg_, PageState{});
    pg_.outside = outside;
    PreparedPage scratch;
    double height = 0;
    try {
        enterSubpage(v.subreportPage);
        for (BandNode* b : {pg_.pageHeader, pg_.pageFooter, pg_.columnHeader, pg_.columnFooter})
            if (b && !b->views.empty()) subpageBandLeftOut(*b);
        pg_.current = &scratch;
        // The subreport page's own events, as it starts and ends inside the object.
        firePageEvent(handler(pg_.page.component(), "OnBeforePrint"), pg_.page);
        if (placesItems())
            for (const ViewNode& n : pg_.looseViews) placeView(n, QPointF(0, 0));
        if (pg_.title) showBand(pg_.title, false);
        for (DataNode* m : pg_.masters) runData(m);
        if (pg_.summary) {
            showBand(pg_.summary, false);
            resetAccumulators(pg_.summary);
        }
        firePageEvent(handler(pg_.page.component(), "OnAfterPrint"), pg_.page);
        height = pg_.y;
    } catch (...) {
        // A print that failed may leave its tree half walked: the next print builds it afresh.
        subpages_.erase(pageComponent);
        pg_ = std::move(saved);
        --inSubreport_;
        runningSubpages_.remove(pageComponent);
        throw;
    }
    subpages_[pageComponent] = std::exchange(pg_, std::move(saved));
    --inSubreport_;
    runningSubpages_.remove(pageComponent);
    out = std::move(scratch.items);
    if (tables) *tables = SubTables{outside, height, std::move(crosses)};
    return height;
}

// Notes, for the subreport running, the cross-tabs of an object it places at `at` (its band at
// origin) whose items start at index first of its items: a cross-tab's own table, or those a
// subreport inside it printed.
void ReportEngine::Run::noteSubCrosses(const Laid& l, const QPointF& origin, const QPointF& at, size_t first) {
    if (l.cross && l.cross->table)
        subCrosses_->push_back(SubCross{*l.cross, first, l.inner.size(), at, origin.y() + l.view->st->top, l.view->st->height});
    if (!l.sub) return;
    for (SubCross t : l.sub->tables) {
        t.first += first;
        t.at += at;
        t.down += origin.y() + l.view->st->top;
        subCrosses_->push_back(std::move(t));
    }
}

// The subreport page as the run's page: its band tree as built the first time it ran in this
// run, with nothing of its last print left (PageState's own fields start afresh: the place on
// the page, keeps, the row of cells; the totals start from nothing; the tree's nodes forget
// their group values, line numbers and the values SuppressRepeated compares with), so that
// each print is as if the page were read again.
void ReportEngine::Run::enterSubpage(const ReportPage& page) {
    setPage(page);
    auto kept = subpages_.find(page.component());
    if (kept == subpages_.end()) {
        buildPage(pg_.page);
        return;
    }
    PageState& built = kept->second;
    pg_.bands = std::move(built.bands);
    pg_.dataNodes = std::move(built.dataNodes);
    pg_.masters = std::move(built.masters);
    pg_.title = built.title;
    pg_.summary = built.summary;
    pg_.pageHeader = built.pageHeader;
    pg_.pageFooter = built.pageFooter;
    pg_.columnHeader = built.columnHeader;
    pg_.columnFooter = built.columnFooter;
    pg_.overlays = std::move(built.overlays);
    pg_.looseViews = std::move(built.looseViews);
    pg_.bandsByName = std::move(built.bandsByName);
    subpages_.erase(kept);
    auto forgetRepeated = [](std::vector<ViewNode>& views) {
        for (ViewNode& n : views) {
            n.lastValue.clear();
            n.lastPage = -1;
        }
    };
    for (auto& b : pg_.bands) forgetRepeated(b->views);
    forgetRepeated(pg_.looseViews);
    for (auto& d : pg_.dataNodes) {
        d->line = 0;
        for (GroupNode& g : d->groups) g.current = Value();
    }
    setUpAccumulators();
}

namespace {

// A cross-tab's walk over its dataset's one cursor, from the first row to the end, past the rows
// `passes` leaves out (the Filter of the band walking the dataset the grid prints with).
class CursorRows : public ReportDataset {
public:
    CursorRows(OpenDataset& od, std::function<bool()> passes) : od_(od), passes_(std::move(passes)) {}
    QList<FieldInfo> fields() const override { return od_.ds->fields(); }
    // The walk stands on its first row when the grid starts reading.
    void first() override {
        if (moved_) od_.start();
        moved_ = false;
        skipLeftOut();
    }
    void next() override {
        od_.advance();
        moved_ = true;
        skipLeftOut();
    }
    bool eof() const override { return od_.eof(); }
    bool value(const QString& field, QVariant& out) const override {
        const int i = fieldIndex(field);
        if (i < 0) return false;
        valueAt(i, out);
        return true;
    }
    void valueAt(int index, QVariant& out) const override {
        out = !od_.eof() && index >= 0 && index < od_.row.size() ? od_.row[index] : QVariant();
    }
private:
    void skipLeftOut() {
        while (passes_ && !od_.eof() && !passes_()) {
            od_.advance();
            moved_ = true;
        }
    }
    OpenDataset& od_;
    std::function<bool()> passes_;
    bool moved_ = false;
};

}  // namespace

// The data band whose row prints with the band: the band itself when it is a data band, the
// data band whose chain of child bands holds it when it is a child band; else null.
DataNode* ReportEngine::Run::rowBandOf(const BandNode* band) {
    if (!band) return nullptr;
    if (band->data) return band->data->band == band ? band->data : nullptr;
    if (band->kind != BandKind::Child) return nullptr;
    for (const auto& d : pg_.dataNodes) {
        // A chain is at most as long as the page has bands (a chain that comes back ends there).
        const BandNode* c = d->band->child;
        for (size_t n = 0; c && n < pg_.bands.size(); ++n, c = c->child)
            if (c == band) return d.get();
    }
    return nullptr;
}

// A cross-tab's table from its dataset, which it walks as a data band does: from the first row
// to the end, on the dataset's one cursor. A band walking the same dataset (the grid in its row,
// child, header or footer, or in a subreport inside it) finds the end on its next step. In a
// data band walking its dataset (or that band's child) the band's Filter leaves rows out of the
// grid as it leaves them out of the band.
double ReportEngine::Run::runCrossTab(const ViewNode& v, std::vector<PageItem>& out, const BandNode* band, CrossPlaced* placed) {
    out.clear();
    // A cross-tab another one names as its NextCross prints beside that one, not in its own place.
    if (crossTabBefore(v)) return 0;
    const CrossTab::Room room = crossTabRoom(v, band);
    std::shared_ptr<CrossTab::Table> table = buildCrossTab(v, band);
    const double own = table->place(room, out);
    const size_t ownItems = out.size();
    // The chain of NextCross: each table NextCrossGap right of the one before, their tops level.
    std::vector<const ViewNode*> chain{&v};
    double right = 0, beside = 0;
    for (const PageItem& item : out) right = qMax(right, itemRect(item).right());
    for (const ViewNode* at = &v; !at->cross->nextCross().isEmpty();) {
        const ViewNode* next = crossTabNamed(at->cross->nextCross());
        if (!next || std::find(chain.begin(), chain.end(), next) != chain.end()) break;
        chain.push_back(next);
        std::vector<PageItem> items;
        beside = qMax(beside, buildCrossTab(*next, nullptr)->place({}, items));
        const double left = right + at->cross->nextCrossGap();
        for (PageItem& item : items) {
            shiftItem(item, QPointF(left, 0));
            right = qMax(right, itemRect(item).right());
            out.push_back(std::move(item));
        }
        at = next;
    }
    if (placed) *placed = CrossPlaced{table, room, ownItems, own, beside};
    if (band && ownPlaceOnEachPage(band->kind)) return clipToBand(v, *band, out);
    return qMax(own, beside);
}

// A cross-tab in a band a page repeats (page and column headers and footers, overlays) is
// drawn whole on each page in the band's place: the lines and columns of it (each header and
// cell) that do not lie wholly inside the band, down to its bottom and across to the page's
// right margin (on a page of endless width, to no edge), are left out, and the band does not
// grow for it. Returns the height left.
double ReportEngine::Run::clipToBand(const ViewNode& v, const BandNode& band, std::vector<PageItem>& items) const {
    const double bottom = band.st->height - v.st->top + 0.01;
    // An endless page grows to the right to hold it.
    const double right = pg_.geometry.endlessWidth ? std::numeric_limits<double>::infinity()
                                                   : mmToPixels(paper().width() - pg_.geometry.rightMargin) - (bandLeft(&band) + v.st->left) + 0.01;
    std::erase_if(items, [&](const PageItem& item) {
        const QRectF r = itemRect(item);
        return r.bottom() > bottom || r.right() > right;
    });
    double height = 0;
    for (const PageItem& item : items) height = qMax(height, itemRect(item).bottom());
    return height;
}

// A band placed elsewhere than it was laid out (a new page before it, the keep it is in moved
// to the next page first): each cross-tab of it is cut again for the room it has there, without
// reading its dataset or running its events again; what stands below it in the band moves with
// its end. Returns the band's height. A band that flows (goes on over pages from where it stands)
// does not move to the next page whole: its tables that do not fit where they stand go on from
// there, each page's part under its headers, also those that would fit a page.
double ReportEngine::Run::placeCrossTabsAgain(const BandNode* b, std::vector<Laid>& laid, double height, bool flows) {
    // What stands below l in the band moves with its end, and the band grows with it.
    const auto grow = [&](Laid& l, double was, double now) {
        if (qAbs(now - was) < 0.01) return;
        const double oldBottom = l.top + l.height;
        for (Laid& o : laid)
            if (&o != &l && o.view->shift != ShiftMode::Never && o.top >= oldBottom - 0.01) o.top += now - was;
        l.height += now - was;
        height = qMax(b->st->height, height + now - was);
    };
    for (Laid& l : laid) {
        if (l.sub) {
            const double was = qMax(l.view->st->height, l.sub->height);
            grow(l, was, qMax(l.view->st->height, placeSubTablesAgain(b, l, flows)));
        }
        if (!l.cross) continue;
        CrossPlaced& c = *l.cross;
        CrossTab::Room room = crossTabRoom(*l.view, b);
        if (flows) room.above = qMax(room.above, room.page);
        if (room.width == c.room.width && room.first == c.room.first && room.page == c.room.page && room.above == c.room.above) continue;
        const auto rightOf = [](auto first, auto last) {
            double right = 0;
            for (auto it = first; it != last; ++it) right = qMax(right, itemRect(*it).right());
            return right;
        };
        std::vector<PageItem> items;
        const double own = c.table->place(room, items);
        // The tables beside it keep their gap to its right edge.
        const double dx = rightOf(items.begin(), items.end()) - rightOf(l.inner.begin(), l.inner.begin() + qsizetype(c.items));
        for (auto it = l.inner.begin() + qsizetype(c.items); it != l.inner.end(); ++it) {
            shiftItem(*it, QPointF(dx, 0));
            items.push_back(std::move(*it));
        }
        const size_t ownItems = c.items;
        c.items = items.size() - (l.inner.size() - ownItems);
        l.inner = std::move(items);
        const double was = qMax(l.view->st->height, qMax(c.height, c.beside));
        const double now = qMax(l.view->st->height, qMax(own, c.beside));
        c.room = room;
        c.height = own;
        grow(l, was, now);
    }
    return height;
}

// A subreport's cross-tabs cut again for where its object stands now (its page ran once, where
// the band was laid out): each table, top to bottom, is placed for the room it has there from
// the table it kept, without reading its dataset or running its events again, and what the
// subreport printed below it moves with its end. Returns the height of what the subreport printed.
double ReportEngine::Run::placeSubTablesAgain(const BandNode* b, Laid& l, bool flows) {
    SubTables& s = *l.sub;
    const std::optional<Flow> f = flowOf(*l.view, b);
    if (!f || !s.flow) return s.height;
    const Flow was = *s.flow;
    if (!flows && f->x == was.x && f->y == was.y && f->right == was.right && f->bottom == was.bottom && f->page == was.page) return s.height;
    s.flow = f;
    constexpr double endless = std::numeric_limits<double>::infinity();
    const double wider = (f->right - f->x) - (was.right - was.x);
    const auto rightOf = [](auto first, auto last) {
        double right = 0;
        for (auto it = first; it != last; ++it) right = qMax(right, itemRect(*it).right());
        return right;
    };
    for (size_t i = 0; i < s.tables.size(); ++i) {
        SubCross& t = s.tables[i];
        CrossPlaced& c = t.placed;
        if (c.items == 0 || c.items > t.count || t.first + t.count > l.inner.size()) continue;
        // The room as crossTabRoom measures it, from where the table stands now.
        CrossTab::Room room;
        if (c.room.width < endless) {
            const double width = c.room.width + wider;
            if (width >= 1) room.width = width;
        }
        if (f->page >= 1 && f->page < endless) {
            room.first = roomBelow(f->bottom, f->y + t.down, f->page);
            room.page = f->page;
            room.above = flows ? qMax(c.room.above, f->page) : c.room.above;
        }
        if (room.width == c.room.width && room.first == c.room.first && room.page == c.room.page && room.above == c.room.above) continue;
        std::vector<PageItem> items;
        const double own = c.table->place(room, items);
        const auto first = l.inner.begin() + qsizetype(t.first);
        const auto ownEnd = first + qsizetype(c.items), end = first + qsizetype(t.count);
        // Its items show in the outputs the old ones did (the objects' Visibility and Printable).
        const quint8 outputs = itemOutputs(*first);
        for (PageItem& item : items) {
            shiftItem(item, t.at);
            setItemOutputs(item, outputs);
        }
        // The tables beside it keep their gap to its right edge.
        const double dx = rightOf(items.begin(), items.end()) - rightOf(first, ownEnd);
        const size_t ownItems = items.size();
        for (auto it = ownEnd; it != end; ++it) {
            shiftItem(*it, QPointF(dx, 0));
            items.push_back(std::move(*it));
        }
        const double before = qMax(t.minHeight, qMax(c.height, c.beside));
        const double now = qMax(t.minHeight, qMax(own, c.beside));
        const size_t count = items.size();
        const auto at = l.inner.erase(first, end);
        l.inner.insert(at, std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
        for (size_t j = i + 1; j < s.tables.size(); ++j) s.tables[j].first = s.tables[j].first - t.count + count;
        c.room = room;
        c.height = own;
        c.items = ownItems;
        t.count = count;
        if (qAbs(now - before) < 0.01) continue;
        // What the subreport printed below it (its next bands, the tables in them) moves with its end.
        const double oldBottom = t.at.y() + before, moved = now - before;
        for (size_t k = 0; k < l.inner.size(); ++k)
            if ((k < t.first || k >= t.first + count) && itemRect(l.inner[k]).top() >= oldBottom - 0.01) shiftItem(l.inner[k], QPointF(0, moved));
        for (size_t j = i + 1; j < s.tables.size(); ++j)
            if (s.tables[j].at.y() >= oldBottom - 0.01) {
                s.tables[j].at.ry() += moved;
                s.tables[j].down += moved;
            }
        s.height = qMax(0.0, s.height + moved);
    }
    return s.height;
}

// The cross-tab of the running page with that name; null when there is none.
const ViewNode* ReportEngine::Run::crossTabNamed(const QString& name) const {
    for (const auto& b : pg_.bands)
        for (const ViewNode& n : b->views)
            if (n.cross && n.view.name().compare(name, Qt::CaseInsensitive) == 0) return &n;
    return nullptr;
}

// The cross-tab of the running page that v prints beside: the first that names v as its
// NextCross; null when none does. Of cross-tabs naming each other round in a ring, the first on
// the page prints in its place and the others beside it.
const ViewNode* ReportEngine::Run::crossTabBefore(const ViewNode& v) const {
    const auto namer = [this](const ViewNode& of) -> const ViewNode* {
        for (const auto& b : pg_.bands)
            for (const ViewNode& n : b->views)
                if (n.cross && &n != &of && n.cross->nextCross().compare(of.view.name(), Qt::CaseInsensitive) == 0) return &n;
        return nullptr;
    };
    const ViewNode* before = namer(v);
    std::vector<const ViewNode*> ring{&v};
    for (const ViewNode* p = before; p; p = namer(*p)) {
        if (p == &v) {
            for (const auto& b : pg_.bands)
                for (const ViewNode& n : b->views)
                    if (std::find(ring.begin(), ring.end(), &n) != ring.end()) return &n == &v ? nullptr : before;
        }
        if (std::find(ring.begin(), ring.end(), p) != ring.end()) break;
        ring.push_back(p);
    }
    return before;
}

// The bands a page repeats, each in a place of its own on every page: page and column headers
// and footers, overlays.
bool ReportEngine::Run::ownPlaceOnEachPage(BandKind k) {
    switch (k) {
    case BandKind::PageHeader: case BandKind::PageFooter: case BandKind::ColumnHeader: case BandKind::ColumnFooter:
    case BandKind::Overlay: return true;
    default: return false;
    }
}

// Where an object of the band stands on the page being filled, and how far that page lets what
// it holds go on: in a subreport, from where the subreport's object stands; none in the bands a
// page repeats (they have one place on each page) or outside bands. Sideways an object reaches to
// the page's right margin, or its cell's right edge in a band in columns (whose cell goes where
// enterCell puts it); nor sideways on a page of columns or an endless one.
std::optional<ReportEngine::Run::Flow> ReportEngine::Run::flowOf(const ViewNode& v, const BandNode* band) const {
    if (!band || !pg_.current || ownPlaceOnEachPage(band->kind)) return std::nullopt;
    constexpr double endless = std::numeric_limits<double>::infinity();
    Flow f;
    const double top = band->columns > 1 && joinsRow(band) ? pg_.cellRow.top : pg_.y;
    if (inSubreport_ > 0) {
        if (!pg_.outside) return std::nullopt;
        f = *pg_.outside;
        f.x += bandLeft(band) + v.st->left;
        f.y += top + v.st->top;
    } else {
        f.x = bandLeft(band) + v.st->left;
        f.y = top + v.st->top;
        f.right = pg_.geometry.endlessWidth || pg_.geometry.columns > 1 ? endless : mmToPixels(paper().width() - pg_.geometry.rightMargin);
        f.bottom = bottomLimit();
        f.page = pg_.geometry.endlessHeight ? endless : bottomLimit() - pg_.contentTop;
    }
    if (band->columns > 1) f.right = qMin(f.right, f.x - v.st->left + band->boxWidth);
    return f;
}

// The room a cross-tab placed in its band has: from its place on the page (flowOf) to the right
// edge it may reach, and down to the bottom of this page and of each next one; endless where it
// does not go on over pages.
CrossTab::Room ReportEngine::Run::crossTabRoom(const ViewNode& v, const BandNode* band) const {
    CrossTab::Room room;
    const std::optional<Flow> f = flowOf(v, band);
    if (!f) return room;
    if (f->right - f->x >= 1) room.width = f->right - f->x;
    if (f->page >= 1 && f->page < std::numeric_limits<double>::infinity()) {
        room.first = roomBelow(f->bottom, f->y, f->page);
        room.page = f->page;
        room.above = v.st->top;
    }
    return room;
}

std::shared_ptr<CrossTab::Table> ReportEngine::Run::buildCrossTab(const ViewNode& v, const BandNode* band) {
    const QString name = v.cross->datasetName();
    DataNode* d = rowBandOf(band);
    std::function<bool()> passes;
    if (d && d->filterEdits != d->band->st->attrEdits) readFilter(d);
    if (d && d->filter && d->datasetName.compare(name, Qt::CaseInsensitive) == 0) passes = [this, d] { return rowPasses(d); };
    try {
        OpenDataset* od = walkDataset(name);
        if (!od) throw StopPreparation{QStringLiteral("%1: unknown dataset \"%2\"").arg(v.view.name(), name)};
        CursorRows rows(*od, std::move(passes));
        // A value cell whose memo has highlights takes those whose condition holds for its value
        // (each time the table is placed).
        CrossTab::CellStyle cellStyle;
        if (!v.cellHighlights.empty())
            cellStyle = [this, &v, lit = std::make_shared<ViewStyle>()](const Component* memo, const Value& value,
                                                                        const ViewStyle& base) -> const ViewStyle* {
                const auto it = v.cellHighlights.find(memo);
                if (it == v.cellHighlights.end()) return nullptr;
                memoValue_ = &value;
                struct Reset {
                    const Value*& value;
                    ~Reset() { value = nullptr; }
                } reset{memoValue_};
                bool any = false;
                for (const ViewNode::Highlight& h : it->second) {
                    Value holds;
                    try {
                        holds = evaluate(*h.condition, *this);
                    } catch (const Exception& ex) {
                        throw StopPreparation{QStringLiteral("%1: highlight condition \"%2\": %3").arg(v.view.name(), h.look.condition, ex.Message())};
                    }
                    if (!holds.toBool()) continue;
                    if (!any) *lit = base;
                    any = true;
                    h.look.applyTo(*lit);
                }
                return any ? lit.get() : nullptr;
            };
        // The handlers of its events, each with the memo (a copy) and the values the event passes.
        const ViewNode::CrossTabHandlers& h = v.crossHandlers;
        CrossTabEvents events;
        if (!h.printCell.isEmpty())
            events.printCell = [&](const Component* memo, const QString& text, int row, int column, int cell, const QList<Value>& rowValues,
                                   const QList<Value>& columnValues, const Value& value) {
                return crossTabPrintEvent(v, h.printCell, memo, text,
                                          {Value(int64_t(row)), Value(int64_t(column)), Value(int64_t(cell)), Value::array(rowValues, 0),
                                           Value::array(columnValues, 0), value});
            };
        const auto header = [&](const QString& routine) -> CrossTabEvents::PrintHeader {
            if (routine.isEmpty()) return {};
            return [this, &v, routine](const Component* memo, const QString& text, const QList<Value>& indexes, const QList<Value>& values, const Value& value) {
                return crossTabPrintEvent(v, routine, memo, text, {Value::array(indexes, 0), Value::array(values, 0), value});
            };
        };
        events.printColumnHeader = header(h.printColumnHeader);
        events.printRowHeader = header(h.printRowHeader);
        if (!h.calcWidth.isEmpty())
            events.calcWidth = [&](int index, const QList<Value>& values, double size) { return crossTabSizeEvent(v, h.calcWidth, index, values, size); };
        if (!h.calcHeight.isEmpty())
            events.calcHeight = [&](int index, const QList<Value>& values, double size) { return crossTabSizeEvent(v, h.calcHeight, index, values, size); };
        return v.cross->measure(rows, cellStyle, &events);
    } catch (const Exception& ex) {
        throw StopPreparation{QStringLiteral("%1: %2").arg(v.view.name(), ex.Message())};
    }
}

CrossTabPrint ReportEngine::Run::crossTabPrintEvent(const ViewNode& v, const QString& routine, const Component* memo, const QString& text,
                                                    const QList<Value>& args) {
    // The copy goes by a name no layout object can have (it holds a blank), for the event only;
    // each cell and header starts from the stored memo again.
    const std::unique_ptr<Component> copy = LayoutParser::create(memo->className());
    for (int i = 0; i < memo->attrCount(); ++i) copy->setAttr(memo->attrName(i), memo->attrValue(i));
    const QString name = v.view.name() + QStringLiteral(" Memo");
    copy->setAttr(QStringLiteral("Name"), name);
    View(copy.get()).setText(text);
    const QString key = name.toUpper();
    Component* const before = objectsByName_.value(key);
    objectsByName_.insert(key, copy.get());
    eventMemos_.insert(copy.get());
    const auto done = qScopeGuard([&] {
        if (before) objectsByName_.insert(key, before);
        else objectsByName_.remove(key);
        eventMemos_.remove(copy.get());
        states_.erase(copy.get());
    });
    try {
        script_->callEvent(routine, QList<Value>{Value(name)} + args);
    } catch (const EScriptError& ex) {
        throw StopPreparation{QStringLiteral("%1: %2: %3").arg(v.view.name(), routine, ex.Message())};
    }
    const ObjectState& st = stateOf(copy.get());
    CrossTabPrint printed{st.textSet ? st.text : text, nullptr, st.visible};
    // A look of its own only where the handler changed one (most cells keep their memo's).
    if (st.attrEdits > 0 || st.fontColor.isValid() || st.fillColor.isValid()) {
        ViewStyle style = ViewStyle::of(View(copy.get()));
        if (st.fontColor.isValid()) style.textColor = st.fontColor;
        if (st.fillColor.isValid()) style.fill = st.fillColor;
        printed.style = std::make_shared<const ViewStyle>(style);
    }
    return printed;
}

double ReportEngine::Run::crossTabSizeEvent(const ViewNode& v, const QString& routine, int index, const QList<Value>& values, double size) {
    QList<Value> params;
    try {
        params = script_->callEvent(routine, {Value(int64_t(index)), Value::array(values, 0), Value(size)});
    } catch (const EScriptError& ex) {
        throw StopPreparation{QStringLiteral("%1: %2: %3").arg(v.view.name(), routine, ex.Message())};
    }
    return params.size() >= 3 ? params[2].toDouble() : size;
}

Value ReportEngine::Run::evalView(const ViewNode& v, const Expr& e) {
    try {
        return evaluate(e, *this);
    } catch (const Exception& ex) {
        throw StopPreparation{QStringLiteral("%1: %2").arg(v.view.name(), ex.Message())};
    }
}

// A subreport's page prints inside its object: its page and column headers and footers are
// left out, named once per run.
void ReportEngine::Run::subpageBandLeftOut(const BandNode& b) {
    for (const ViewNode& n : b.views) leaveOut(n.view, QStringLiteral("page headers and footers of a subreport page are not printed"));
    const QString key = QStringLiteral("subreport band ") + b.band.name();
    if (warned_.contains(key)) return;
    warned_.insert(key);
    e_.warnings_ << QStringLiteral("%1: a subreport's page prints no page or column header or footer; the band is left out").arg(b.band.name());
}

void ReportEngine::Run::placeView(const ViewNode& v, const QPointF& origin) {
    fire(v.onBeforePrint, v.view);
    if (!v.st->visible) {
        RunBudget::consult(RunBudget::Step::Object);
        skip(v.view, v.st->hiddenInLayout ? QStringLiteral("hidden (Visible is False)") : QStringLiteral("hidden by the script"), Unprinted::AsAsked);
        return;
    }
    Laid l{&v, {}, {}, v.st->top, v.st->height};
    if (v.memo && v.kind != ViewKind::Barcode && v.kind != ViewKind::Barcode2D) {
        Value value;
        Value* last = v.highlights.empty() ? nullptr : &value;
        l.text = v.st->shown = expandMemo(v, last);
        fire(v.onAfterData, v.view);
        if (v.st->textSet) l.text = v.st->shown = expandMemo(v, last);
        if (last && !applyHighlights(v, l, value)) return;
        layoutText(v, l);
    }
    if (v.kind == ViewKind::Subreport) l.height = qMax(l.height, runSubreport(v, l.inner));
    if (v.cross) l.height = qMax(l.height, runCrossTab(v, l.inner));
    placeLaid(l, origin);
    fire(v.onAfterPrint, v.view);
}

}  // namespace rpt
