// Vertical bands: data bands (with their headers, footers and groups) that print from left to
// right, one column per row of their dataset, across the horizontal bands. The objects of a
// horizontal band that lie within a vertical band's extent are its cells: they print once in each
// column that band prints, level with the rest of the horizontal band, reading the rows of both
// datasets. Columns that go on past the page's right edge print on further sheets of the page.
#include "ReportEngineRun.h"
#include "RtlExceptions.h"
#include <algorithm>
#include <cmath>
#include <utility>

namespace rpt {

namespace {

// The vertical band whose extent holds x (from the left margin): the one x lies within, else one
// whose right edge x stands on (a line along a column's right side); null for none.
const BandNode* columnAt(const std::vector<BandNode*>& columns, double x) {
    for (const BandNode* c : columns)
        if (x >= c->st->left - 0.01 && x < c->st->left + c->st->width - 0.01) return c;
    for (const BandNode* c : columns)
        if (qAbs(x - (c->st->left + c->st->width)) <= 0.01) return c;
    return nullptr;
}

}  // namespace

// The page's vertical bands in a tree of their own, in order of their Left (a vertical header
// or group header stands left of its data band, a footer right of it), the page's vertical
// title, summary, page header and footer, column header and footer and overlays kept apart, and
// each horizontal band's objects within their extents (or those of their child bands) taken as
// its cells, at the end of its views.
void ReportEngine::Run::buildColumns(std::vector<BandNode*>& verticals) {
    std::stable_sort(verticals.begin(), verticals.end(), [](const BandNode* a, const BandNode* b) { return a->st->left < b->st->left; });
    const size_t horizontal = pg_.masters.size();
    TreeWalk t;
    for (BandNode* b : verticals) {
        switch (b->kind) {
        case BandKind::ReportTitle: pg_.columnTitle = b; break;
        case BandKind::ReportSummary: pg_.columnSummary = b; break;
        case BandKind::PageHeader: pg_.columnPageHeader = b; break;
        case BandKind::PageFooter: pg_.columnPageFooter = b; break;
        case BandKind::ColumnHeader: pg_.columnColumnHeader = b; break;
        case BandKind::ColumnFooter: pg_.columnColumnFooter = b; break;
        case BandKind::Overlay: pg_.columnOverlays.push_back(b); break;
        default: placeInTree(b, t);
        }
    }
    pg_.columnMasters.assign(pg_.masters.begin() + std::ptrdiff_t(horizontal), pg_.masters.end());
    pg_.masters.resize(horizontal);
    // The columns start where the first vertical band that prints a column of its own stands
    // (an overlay prints over them).
    const auto first = std::find_if(verticals.begin(), verticals.end(), [](const BandNode* b) { return b->kind != BandKind::Overlay; });
    pg_.cellsLeft = (first != verticals.end() ? *first : verticals.front())->st->left;
    // A header or footer that belongs to no vertical data band prints no column. The overlays
    // come last: an object within both an overlay's extent and another band's prints in the
    // other band's columns.
    std::vector<BandNode*> columns;
    const auto pageBand = [this](const BandNode* b) {
        return b == pg_.columnTitle || b == pg_.columnSummary || b == pg_.columnPageHeader || b == pg_.columnPageFooter
               || b == pg_.columnColumnHeader || b == pg_.columnColumnFooter;
    };
    for (BandNode* b : verticals) {
        if (!b->data && !pageBand(b)) continue;
        for (BandNode* c = b; c; c = c->child) columns.push_back(c);
    }
    for (BandNode* b : verticals)
        if (b->kind == BandKind::Overlay) columns.push_back(b);
    for (const BandNode* b : verticals)
        for (const BandNode* c = b; c; c = c->child)
            for (const ViewNode& v : c->views) {
                leaveOut(v.view, QStringLiteral("a vertical band prints the objects of the horizontal bands in its extent, not its own"));
                const QString key = QStringLiteral("vertical band ") + c->band.name();
                if (warned_.contains(key)) continue;
                warned_.insert(key);
                e_.warnings_ << QStringLiteral("%1: the objects of a vertical band are not printed; the objects of the horizontal bands in its extent print in its columns").arg(c->band.name());
            }
    for (auto& owned : pg_.bands) {
        BandNode* b = owned.get();
        if (b->vertical) continue;
        for (ViewNode& v : b->views) v.column = columnAt(columns, b->st->left + v.st->left);
        const auto cells = std::stable_partition(b->views.begin(), b->views.end(), [](const ViewNode& v) { return !v.column; });
        b->cells = size_t(b->views.end() - cells);
    }
}

// The cells of a horizontal band: each vertical master data band walks its rows, and every
// column it prints (its header, group headers, rows, detail bands' columns, group footers and
// footer, each followed by its child bands) lays out the band's objects within that vertical
// band's extent there, the columns side by side from where the first vertical band starts,
// after the vertical page header, title and column header and before the summary, the column
// footer and the page footer. A column that the rest of the page's width does not hold starts
// the next sheet of the page, again where the first one starts.
void ReportEngine::Run::layCells(BandNode* b, std::vector<Laid>& laid, BandLay& s) {
    // Totals across the columns start again with each print.
    for (auto& [expr, a] : pg_.accumulators)
        if (a.across && !a.acc.isRunningTotal()) a.acc.reset();
    CellWalk c{b, &laid, &s, pg_.cellsLeft, 0};
    if (pg_.columnPageHeader) layCell(pg_.columnPageHeader, c, kNoSlot);
    if (pg_.columnTitle) layCell(pg_.columnTitle, c);
    if (pg_.columnColumnHeader) {
        // Where the title leaves it no room it prints there all the same: the next sheet would
        // start with it again.
        c.startingSheet = true;
        layCell(pg_.columnColumnHeader, c, kNoSlot);
        c.startingSheet = false;
    }
    for (DataNode* m : pg_.columnMasters)
        if (!stopped_) walkColumns(m, c);
    if (pg_.columnSummary && !stopped_) layCell(pg_.columnSummary, c);
    if (!stopped_) endSheet(c);
    pg_.sheets = qMax(pg_.sheets, c.sheet);
    // The cells of a vertical band that printed no column this time (no rows) print nothing.
    for (auto v = b->views.end() - std::ptrdiff_t(b->cells); v != b->views.end(); ++v)
        if (std::find(c.printed.begin(), c.printed.end(), v->column) == c.printed.end())
            skip(v->view, QStringLiteral("its vertical band %1 printed no column").arg(v->column->band.name()), Unprinted::AsAsked);
}

// One vertical data band's walk over its rows, from its first row, as a horizontal band's walk
// goes (its Filter and groups alike), for the cells of one print of a horizontal band.
void ReportEngine::Run::walkColumns(DataNode* d, CellWalk& c) {
    DataWalk w;
    w.d = d;
    if (!openWalk(w)) {
        closeWalk(w);
        return;
    }
    // A header or group header that prints again on each further sheet while its rows go on.
    const auto open = [&](const BandNode* header) {
        const std::ptrdiff_t slot = std::ptrdiff_t(c.slot);
        layCell(header, c);
        if (!c.feeding && header->band.reprintOnNewPage()) c.reprint.emplace_back(header, slot);
    };
    const auto close = [&](const BandNode* header) {
        std::erase_if(c.reprint, [&](const auto& r) { return r.first == header; });
    };
    if (d->header) open(d->header);
    std::vector<Value> values;
    while (!w.atEnd() && !stopped_) {
        RunBudget::consult(RunBudget::Step::Row);
        const qint64 at = w.at();
        if (!d->groups.empty()) {
            values.clear();
            const size_t changed = changedGroup(w, values);
            if (!w.firstRow && changed < d->groups.size()) {
                // The footers of the groups that end show the row before.
                if (w.od) w.od->showPrevious = true;
                for (size_t i = d->groups.size(); i-- > changed;) {
                    close(d->groups[i].header);
                    if (d->groups[i].footer) layCell(d->groups[i].footer, c);
                }
                if (w.od) w.od->showPrevious = false;
            }
            for (size_t i = changed; i < d->groups.size(); ++i) {
                d->groups[i].current = values[i];
                open(d->groups[i].header);
            }
        }
        w.firstRow = false;
        if (rowShows(w)) {
            if (!c.feeding) feedAggregates(d);
            layCell(d->band, c);
            for (DataNode* det : d->details) walkColumns(det, c);
        }
        w.advancePast(at);
        skipLeftOut(w);
    }
    for (size_t i = d->groups.size(); i-- > 0;) {
        close(d->groups[i].header);
        if (d->groups[i].footer) layCell(d->groups[i].footer, c);
    }
    if (d->header) close(d->header);
    if (d->footer) layCell(d->footer, c);
    closeWalk(w);
}

// One column: the horizontal band's cells of this vertical band laid out at the column's place,
// then its child bands' columns. The vertical band's OnBeforePrint runs before (a script that
// hides it leaves the column out) and its OnAfterPrint after. A header or group header that
// keeps with its rows (KeepHeader) starts the next sheet with the first column after it. An
// overlay's cells print where they stand on the sheet, over the columns, and take no width.
void ReportEngine::Run::layCell(const BandNode* column, CellWalk& c, std::ptrdiff_t slot) {
    if (slot == kNextSlot) slot = std::ptrdiff_t(c.slot++);
    if (c.feeding) {
        if (slot >= 0)
            for (Accumulator* a : *c.feeding) {
                while (a->columnTotals.size() <= size_t(slot)) a->columnTotals.emplace_back(a->acc.call());
                try {
                    a->columnTotals[size_t(slot)].addRow(*this);
                } catch (const Exception& ex) {
                    throw StopPreparation{QStringLiteral("%1: %2").arg(a->holder, ex.Message())};
                }
            }
        if (column->child) layCell(column->child, c, slot == kNoSlot ? kNoSlot : kNextSlot);
        return;
    }
    fire(column->onBeforePrint, column->band);
    const auto cells = c.band->views.end() - std::ptrdiff_t(c.band->cells);
    if (!column->st->visible) {
        const QString reason = QStringLiteral("its vertical band %1 is hidden by the script").arg(column->band.name());
        for (auto v = cells; v != c.band->views.end(); ++v)
            if (v->column == column) skip(v->view, reason, Unprinted::AsAsked);
    } else {
        if (std::find(c.printed.begin(), c.printed.end(), column) == c.printed.end()) c.printed.push_back(column);
        const bool overlay = column->kind == BandKind::Overlay;
        const double width = overlay ? 0 : column->st->width;
        double needs = width;
        if ((column->kind == BandKind::Header || column->kind == BandKind::GroupHeader) && column->data
            && (column->band.keepHeader() || column->data->band->band.keepHeader()))
            needs += column->data->band->st->width;
        // The page footer's column keeps its place at the sheet's right edge, and the column
        // footer's the room for it after the last column.
        double right = cellsRight();
        if (pg_.columnPageFooter && column != pg_.columnPageFooter) right -= pg_.columnPageFooter->st->width;
        if (pg_.columnColumnFooter && column != pg_.columnPageFooter && column != pg_.columnColumnFooter)
            right -= pg_.columnColumnFooter->st->width;
        if (!overlay && !c.startingSheet && c.x > pg_.cellsLeft + 0.01 && c.x + needs > right + 0.01 && pg_.current && inSubreport_ == 0)
            startSheet(c);
        const double shiftX = (overlay ? 0 : c.x - column->st->left) + c.sheet * kSheetStride;
        const std::ptrdiff_t outerSlot = std::exchange(columnSlot_, slot);
        for (auto v = cells; v != c.band->views.end(); ++v) {
            if (v->column != column) continue;
            // A further sheet takes what stands left of the columns from the page's copy.
            if (overlay && c.sheet > 0 && c.band->st->left + v->st->left < pg_.cellsLeft - 0.01) continue;
            layView(c.band, *v, shiftX, *c.laid, *c.lay);
        }
        columnSlot_ = outerSlot;
        c.x += width;
        // A footer's totals across start again after it.
        if (column->kind == BandKind::Footer || column->kind == BandKind::GroupFooter)
            for (auto& [expr, a] : pg_.accumulators)
                if (a.across && a.column == column && !a.acc.isRunningTotal()) a.acc.reset();
        fire(column->onAfterPrint, column->band);
    }
    if (column->child) layCell(column->child, c, slot == kNoSlot ? kNoSlot : kNextSlot);
}

// The next sheet of the page: the column footer's and page footer's columns and the overlays end
// the sheet before, and the new one starts with the page header's and column header's columns
// and the open headers that print again.
void ReportEngine::Run::startSheet(CellWalk& c) {
    c.startingSheet = true;
    endSheet(c);
    ++c.sheet;
    c.x = pg_.cellsLeft;
    if (pg_.columnPageHeader) layCell(pg_.columnPageHeader, c, kNoSlot);
    if (pg_.columnColumnHeader) layCell(pg_.columnColumnHeader, c, kNoSlot);
    const auto reprint = c.reprint;
    for (const auto& [header, slot] : reprint) layCell(header, c, slot);
    c.startingSheet = false;
}

// The page footer's column at the right edge of the sheet (on a page as wide as it grows, right
// after the last column).
void ReportEngine::Run::layPageFooterColumn(CellWalk& c) {
    if (!pg_.geometry.endlessWidth) c.x = qMax(c.x, cellsRight() - pg_.columnPageFooter->st->width);
    const bool starting = std::exchange(c.startingSheet, true);
    layCell(pg_.columnPageFooter, c, kNoSlot);
    c.startingSheet = starting;
}

// The end of a sheet: the column footer's column right after the last column, the page
// footer's at the right edge, then the overlays over what the sheet printed.
void ReportEngine::Run::endSheet(CellWalk& c) {
    const bool starting = std::exchange(c.startingSheet, true);
    if (pg_.columnColumnFooter) layCell(pg_.columnColumnFooter, c, kNoSlot);
    if (pg_.columnPageFooter) layPageFooterColumn(c);
    for (const BandNode* o : pg_.columnOverlays) layCell(o, c, kNoSlot);
    c.startingSheet = starting;
}

// Per-column totals take the current row of their horizontal band once for each column: the
// vertical bands walk their rows as they do to print (scripts not run), each column adding the
// row to its own total.
void ReportEngine::Run::feedColumns(const std::vector<Accumulator*>& totals) {
    CellWalk c{nullptr, nullptr, nullptr, pg_.cellsLeft, 0};
    c.feeding = &totals;
    if (pg_.columnTitle) layCell(pg_.columnTitle, c);
    for (DataNode* m : pg_.columnMasters)
        if (!stopped_) walkColumns(m, c);
    if (pg_.columnSummary) layCell(pg_.columnSummary, c);
}

// The right edge of what a page holds, from the left margin (an endless page's as far as it
// may grow); on a page in columns, of what a column of the page holds, from its left edge.
double ReportEngine::Run::cellsRight() const {
    if (columnCount() > 1) {
        double columnMm = pg_.page.columnWidth();
        if (columnMm <= 0) columnMm = (paper().width() - pg_.geometry.leftMargin - pg_.geometry.rightMargin) / columnCount();
        return mmToPixels(columnMm);
    }
    const double paperMm = pg_.geometry.endlessWidth ? qMax(paper().width(), kEndlessPageMm) : paper().width();
    return mmToPixels(paperMm - pg_.geometry.leftMargin - pg_.geometry.rightMargin);
}

// The items of the columns that went on past the page's right edge, taken off the page: one list
// per further sheet, each beginning with copies of what the page prints left of where the
// vertical bands start (the rows' own objects, the page's bands and frame), as the columns of
// each sheet print beside them.
std::vector<std::vector<PageItem>> ReportEngine::Run::takeSheets() {
    std::vector<PageItem>& items = pg_.current->items;
    // The sheet an item went to (0: the page itself); only the columns' sheets count, whatever
    // an object stored far off to the right reaches.
    const auto sheetOf = [this](const PageItem& item) {
        const double sheet = std::floor((itemRect(item).left() + kSheetStride / 2) / kSheetStride);
        return sheet >= 1 && sheet <= pg_.sheets ? int(sheet) : 0;
    };
    const auto further = std::stable_partition(items.begin(), items.end(), [&](const PageItem& item) { return sheetOf(item) == 0; });
    if (further == items.end()) return {};
    // What stands left of the cells: left of where they start in the page's first column, or
    // in a further column of the page, between its left edge and where they start in it.
    const double start = leftPx() + pg_.cellsLeft - 0.01;
    const auto leftOfCells = [&](double x) {
        if (x < start) return true;
        for (int k = 1; k < columnCount(); ++k) {
            const double column = leftPx() + columnOffset(k) - 0.01;
            if (x >= column && x < column + pg_.cellsLeft) return true;
        }
        return false;
    };
    std::vector<PageItem> left;
    for (auto it = items.begin(); it != further; ++it)
        if (leftOfCells(itemRect(*it).left())) left.push_back(*it);
    std::vector<std::vector<PageItem>> sheets;
    for (auto it = further; it != items.end(); ++it) {
        const int sheet = sheetOf(*it);
        while (sheets.size() < size_t(sheet)) sheets.push_back(left);
        shiftItem(*it, QPointF(-sheet * kSheetStride, 0));
        sheets[size_t(sheet) - 1].push_back(std::move(*it));
    }
    items.erase(further, items.end());
    return sheets;
}

// The further sheets of the page just ended, right after it. They share its page number: Page#
// and TotalPages# count the pages, not the sheets a page's columns take.
void ReportEngine::Run::addSheets(std::vector<std::vector<PageItem>> sheets) {
    const PreparedPage& page = *pg_.current;
    const QSizeF paperMm = page.paperMm, charCell = page.charCell;
    const bool landscape = page.landscape;
    for (std::vector<PageItem>& items : sheets) {
        if (++pagesMade_ > e_.pageLimit_)
            throw StopPreparation{QStringLiteral("The report has more than %1 pages; preparation was stopped").arg(e_.pageLimit_)};
        RunBudget::pageStarted();
        PreparedPage& sheet = report.pages.emplace_back();
        sheet.paperMm = paperMm;
        sheet.landscape = landscape;
        sheet.charCell = charCell;
        sheet.items = std::move(items);
        RunBudget::printed(qint64(sheet.items.size()));
    }
    pg_.current = &report.pages.back();
}

}  // namespace rpt
