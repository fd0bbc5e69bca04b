// Pages and columns of the run: page geometry, the start and end of a page or column with its
// headers and footers, breaks, and the runs of bands kept together over a break.
#include "ReportEngineRun.h"
#include <algorithm>
#include <utility>

namespace rpt {

// ---- pages and columns ----

// The report page the run is on, with what it asks of the page for every band read once.
void ReportEngine::Run::setPage(const ReportPage& page) {
    pg_.page = page;
    pg_.geometry.paper = QSizeF(page.paperWidth(), page.paperHeight());
    if (page.landscape() && pg_.geometry.paper.width() < pg_.geometry.paper.height()) pg_.geometry.paper.transpose();
    pg_.geometry.leftMargin = page.leftMargin();
    pg_.geometry.rightMargin = page.rightMargin();
    pg_.geometry.topMargin = page.topMargin();
    pg_.geometry.bottomMargin = page.bottomMargin();
    pg_.geometry.columns = qMax(1, page.columns());
    pg_.geometry.endlessHeight = page.endlessHeight();
    pg_.geometry.endlessWidth = page.endlessWidth();
    pg_.geometry.mirrorMargins = page.mirrorMargins();
    pg_.geometry.mirrorMode = propertyInt(page.component(), "MirrorMode") & 1;
}

// Where the content of a page ends: above its bottom margin and footers; an endless page's
// bottom is as far down as it may grow.
double ReportEngine::Run::bottomLimit() const {
    const double height = pg_.geometry.endlessHeight ? qMax(pageHeightPx(), mmToPixels(kEndlessPageMm)) : pageHeightPx();
    double limit = height - mmToPixels(pg_.geometry.bottomMargin);
    if (pg_.pageFooter) limit -= pg_.pageFooter->st->height;
    if (pg_.columnFooter) limit -= pg_.columnFooter->st->height;
    return pg_.sharedLimit > 0 ? qMin(limit, pg_.sharedLimit) : limit;
}

// The left edge of a page column from the left margin: ColumnPositions when given, else
// columns of ColumnWidth (the printable width shared out when that is not set).
double ReportEngine::Run::columnOffset(int column) const {
    if (column <= 0) return 0;
    const QStringList positions = pg_.page.columnPositions();
    bool ok = false;
    if (column < positions.size()) {
        const double mm = QString(positions[column]).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (ok) return mmToPixels(mm);
    }
    double width = pg_.page.columnWidth();
    if (width <= 0) width = (paper().width() - pg_.page.leftMargin() - pg_.page.rightMargin()) / columnCount();
    return mmToPixels(width * column);
}

// Bands that span the page rather than flow in its columns.
bool ReportEngine::Run::spansPage(BandKind k) {
    return k == BandKind::ReportTitle || k == BandKind::PageHeader || k == BandKind::PageFooter || k == BandKind::Overlay;
}

double ReportEngine::Run::bandLeft(const BandNode* b) const {
    return leftPx() + b->st->left + (spansPage(b->kind) ? 0 : pg_.columnX + pg_.cellX);
}

void ReportEngine::Run::startPage(bool withTitle) {
    // The counting pass keeps no pages: one scratch page stands for each in turn.
    if (counting_) {
        scratch_ = PreparedPage();
        pg_.current = &scratch_;
    } else {
        const size_t before = report.pages.empty() ? 0 : report.pages.back().items.size();
        pg_.current = &report.pages.emplace_back();
        // Pages of a list hold about as many items as the one before.
        pg_.current->items.reserve(before + before / 8);
    }
    if (++pagesMade_ > e_.pageLimit_)
        throw StopPreparation{QStringLiteral("The report has more than %1 pages; preparation was stopped").arg(e_.pageLimit_)};
    RunBudget::pageStarted();
    pg_.sharedLimit = 0;
    // An endless page starts at its designed size; MirrorMargins and MirrorMode: even pages have
    // the margins the other way round (MirrorMode mirrors the bands' objects there too).
    pg_.geometry.paper = QSizeF(pg_.page.paperWidth(), pg_.page.paperHeight());
    if (pg_.page.landscape() && pg_.geometry.paper.width() < pg_.geometry.paper.height()) pg_.geometry.paper.transpose();
    pg_.geometry.mirrored = pg_.geometry.mirrorMode && pagesMade_ % 2 == 0;
    const bool mirrored = (pg_.geometry.mirrorMargins || pg_.geometry.mirrorMode) && pagesMade_ % 2 == 0;
    pg_.geometry.leftMargin = mirrored ? pg_.page.rightMargin() : pg_.page.leftMargin();
    pg_.geometry.rightMargin = mirrored ? pg_.page.leftMargin() : pg_.page.rightMargin();
    pg_.current->paperMm = paper();
    pg_.current->landscape = pg_.page.landscape();
    if (pg_.page.isDotMatrix()) pg_.current->charCell = QSizeF(kDotMatrixCharWidth, kDotMatrixLineHeight);
    // The report page's back picture and its own frame, around its printable area (first: the
    // bands print over them).
    if (!counting_) {
        placeBackPicture();
        if (const FrameSpec frame = View(pg_.page.component()).frame(); frame.typ) {
            const QPointF topLeft(mmToPixels(pg_.geometry.leftMargin), mmToPixels(pg_.geometry.topMargin));
            const QPointF bottomRight(mmToPixels(paper().width() - pg_.page.rightMargin()), pageHeightPx() - mmToPixels(pg_.geometry.bottomMargin));
            addFrameItem(frame, QRectF(topLeft, bottomRight), pg_.current->items);
        }
    }
    if (numberingAsked_) restartNumbering();
    numberedHere_.page = -1;
    ++pageNumber_;
    if (numberRuns.empty()) numberRuns.push_back(0);
    ++numberRuns.back();
    pg_.column = 0;
    pg_.columnX = 0;
    pg_.y = mmToPixels(pg_.geometry.topMargin);
    // The title is the first band of its page: asking for a new page, it starts none.
    pg_.contentTop = pg_.y;
    // The report page's OnBeforePrint, for each of its pages after the first (the first runs
    // it before the page is started).
    if (!withTitle) firePageEvent(pg_.onBeforePrint, pg_.page);
    if (!counting_)
        for (const ViewNode& v : pg_.looseViews) placeView(v, QPointF(leftPx(), pg_.y));
    const bool title = withTitle && pg_.title;
    // A title that goes on over pages (a cross-tab or subreport in it) has the page header and the
    // column's top on each page it goes on to: the page it ends on is not started again below it.
    // A hidden title (stored so, or hidden by the script) prints nothing and is not in the flow.
    const int pagesBefore = pagesMade_;
    bool titleShown = false;
    if (title && pg_.page.titleBeforeHeader()) {
        showBand(pg_.title);
        titleShown = pg_.title->st->visible;
    }
    if (pagesMade_ == pagesBefore && pg_.pageHeader && (!isFirstPageOfRun() || pg_.pageHeader->band.printOnFirstPage()))
        showBand(pg_.pageHeader, false);
    const double belowHeader = pg_.y;
    if (title && !pg_.page.titleBeforeHeader()) {
        pg_.contentTop = belowHeader;
        showBand(pg_.title);
        titleShown = pg_.title->st->visible;
    }
    pg_.columnTop = pg_.y;
    if (pagesMade_ != pagesBefore) return;
    startColumn();
    // The title belongs to the flow: what follows it may still go to the next page.
    if (titleShown && pg_.column == 0) pg_.contentTop = pg_.page.titleBeforeHeader() ? mmToPixels(pg_.page.topMargin()) : belowHeader;
}

void ReportEngine::Run::restartNumbering() {
    numberingAsked_ = false;
    pageNumber_ = 0;
    if (!numberRuns.empty() && numberRuns.back() > 0) numberRuns.push_back(0);
}

// A band that asked for page numbers to start again was placed on a page no break started for
// it: that page is the first of the new run of numbers (unless it is the first of one already).
void ReportEngine::Run::numberHere(double y) {
    if (!numberingAsked_) return;
    numberingAsked_ = false;
    if (!pg_.current || numberRuns.empty() || numberRuns.back() <= 1) return;
    numberedHere_ = NumberedHere{pagesMade_ - 1, pg_.column, y, pageNumber_};
    --numberRuns.back();
    numberRuns.push_back(1);
    pageNumber_ = 1;
}

int ReportEngine::Run::totalPages() const {
    const size_t run = numberRuns.empty() ? 0 : numberRuns.size() - 1;
    if (run < countedRuns.size() && countedRuns.size() > 1) return countedRuns[run];
    return totalPages_ > 0 ? totalPages_ : pageNumber_;
}

// The top of a column: its header and the headers repeated on each new page or column.
// PrintOnPreviousPage: the report page goes on on the last sheet of the page before it, below
// what that printed and above its page footer, instead of starting a sheet; its title and
// column header come first there, its page header and footer print on the sheets it starts
// itself. False when there is no such sheet (the report's first page), or when what the sheet
// holds below its content does not hold the title and the column header as they stand in the
// layout: the page starts a sheet of its own then, as any page does.
bool ReportEngine::Run::continueSheet() {
    if (sheetEnd_.page < 0 || sheetEnd_.page != pagesMade_ - 1 || (!counting_ && report.pages.empty())) return false;
    double top = 0;
    for (const BandNode* b : {pg_.title, pg_.columnHeader})
        if (b && b->st->visible) top += b->st->height;
    if (sheetEnd_.y + top > sheetEnd_.limit + 0.01) return false;
    firstPageOfRun_ = pagesMade_;
    pg_.current = counting_ ? &scratch_ : &report.pages.back();
    pg_.column = 0;
    pg_.columnX = 0;
    pg_.y = sheetEnd_.y;
    pg_.sharedLimit = sheetEnd_.limit;
    // What the earlier page printed stands above: a band that does not fit breaks, the title
    // (grown past what the sheet holds) too, to a sheet of this page's own.
    pg_.contentTop = mmToPixels(pg_.geometry.topMargin);
    const int pagesBefore = pagesMade_;
    if (pg_.title) showBand(pg_.title, true);
    // A title that broke stands on a sheet begun with its column's top.
    if (pagesMade_ != pagesBefore) return true;
    pg_.columnTop = pg_.y;
    startColumn();
    pg_.contentTop = mmToPixels(pg_.geometry.topMargin);
    return true;
}

void ReportEngine::Run::startColumn() {
    if (pg_.columnHeader) showBand(pg_.columnHeader, false);
    // A header the break moves along stands below, where it printed first. One of a band inside
    // an open cell (a detail of a master in columns) stands in that cell, which goes on at the
    // same place across.
    for (const Reprint& r : pg_.reprintHeaders)
        if (!r.moving) {
            const double cellX = std::exchange(pg_.cellX, r.cellX);
            showBand(r.header, false);
            pg_.cellX = cellX;
        }
    pg_.contentTop = pg_.y;
}

void ReportEngine::Run::endColumn() {
    if (pg_.columnFooter) showBand(pg_.columnFooter, false);
}

void ReportEngine::Run::endPage(bool last) {
    endColumn();
    pg_.column = 0;
    pg_.columnX = 0;
    growEndlessHeight();
    if (last && inSubreport_ == 0) sheetEnd_ = SheetEnd{pagesMade_ - 1, pg_.y, bottomLimit()};
    // A sheet an earlier report page started has that page's footer and overlays.
    const bool shared = pg_.sharedLimit > 0;
    if (pg_.pageFooter && !shared) {
        const Band& f = pg_.pageFooter->band;
        const bool skip = (last && !f.printOnLastPage()) || (isFirstPageOfRun() && !f.printOnFirstPage());
        if (!skip) {
            pg_.y = pageHeightPx() - mmToPixels(pg_.geometry.bottomMargin) - pg_.pageFooter->st->height;
            showBand(pg_.pageFooter, false);
            resetAccumulators(pg_.pageFooter);
        }
    }
    if (!shared)
        for (BandNode* o : pg_.overlays) {
            pg_.y = mmToPixels(pg_.page.topMargin()) + o->band.top();
            showBand(o, false);
        }
    // Columns of vertical bands that went on past the right edge: their sheets follow the page.
    std::vector<std::vector<PageItem>> sheets;
    if (pg_.sheets > 0 && !counting_ && inSubreport_ == 0 && pg_.current) sheets = takeSheets();
    growEndlessWidth();
    firePageEvent(pg_.onAfterPrint, pg_.page);
    // What the page printed earns the run its steps. The counting pass places only a subreport's
    // items; the rest it counts.
    const qint64 placed = pg_.current ? qint64(pg_.current->items.size()) : 0;
    RunBudget::printed(counting_ ? std::exchange(countedObjects_, 0) + placed : placed);
    if (!sheets.empty()) addSheets(std::move(sheets));
}

// Pages that grow to hold what they print, never smaller than designed nor larger than
// kEndlessPageMm. EndlessHeight: as high as the content with the page footer and the bottom
// margin below it (before the footer is placed there).
void ReportEngine::Run::growEndlessHeight() {
    if (!pg_.geometry.endlessHeight) return;
    double need = pg_.y + mmToPixels(pg_.geometry.bottomMargin);
    if (pg_.pageFooter) need += pg_.pageFooter->st->height;
    pg_.geometry.paper.setHeight(qBound(pg_.geometry.paper.height(), pixelsToMm(need), qMax(pg_.geometry.paper.height(), kEndlessPageMm)));
    pg_.current->paperMm = paper();
    placeBackPicture();
}

// EndlessWidth: as wide as its widest item with the right margin beside it.
void ReportEngine::Run::growEndlessWidth() {
    if (!pg_.geometry.endlessWidth || counting_) return;
    double right = 0;
    for (const PageItem& item : pg_.current->items)
        if (const auto* p = std::get_if<PictureItem>(&item); !p || !p->back) right = qMax(right, itemRect(item).right());
    const double need = pixelsToMm(right) + pg_.geometry.rightMargin;
    pg_.geometry.paper.setWidth(qBound(pg_.geometry.paper.width(), need, qMax(pg_.geometry.paper.width(), kEndlessPageMm)));
    pg_.current->paperMm = paper();
    placeBackPicture();
}

// The back picture is stretched over the whole paper, margins included, as the designer shows
// it; it is decoded for the paper at print resolution at most. The counting pass draws nothing
// and reads none.
void ReportEngine::Run::readBackPicture(const ReportPage& page) {
    backPicture_ = QImage();
    const Component* c = page.component();
    if (counting_ || !c->boolean(QStringLiteral("BackPicturePrintable"), true)) return;
    const QByteArray stored = QByteArray::fromHex(c->attr(QStringLiteral("BackPicture.PropData")).toLatin1());
    if (stored.isEmpty()) return;
    PictureBox box;
    box.size = QSizeF(mmToPixels(paper().width()), pageHeightPx());
    box.name = page.name() + QStringLiteral(".BackPicture");
    QString error;
    backPicture_ = pictureImage(pictureFromStream(stored), error, &box);
    const QString key = QStringLiteral("back picture ") + page.name();
    if (backPicture_.isNull() && !warned_.contains(key)) {
        warned_.insert(key);
        e_.warnings_ << QStringLiteral("%1: the back picture cannot be read and is left out: %2").arg(page.name(), error);
    }
}

// The page's first item, placed as the page starts and stretched again as an endless page grows.
void ReportEngine::Run::placeBackPicture() {
    if (backPicture_.isNull() || counting_ || inSubreport_ > 0 || !pg_.current) return;
    const QRectF paperRect(0, 0, mmToPixels(paper().width()), pageHeightPx());
    std::vector<PageItem>& items = pg_.current->items;
    if (items.empty()) items.push_back(PictureItem{paperRect, backPicture_, PictureFit::Stretch, true});
    else if (auto* p = std::get_if<PictureItem>(&items.front()); p && p->back) p->rect = paperRect;
}

// Moves on to the next column, or to a new page after the last one (or when toNewPage). What
// was placed since the start of the outermost open keep that started below the top of this
// column (from the headers leading into it) moves along with it, or since `carry` (headers
// leading into the band that breaks) when that started earlier. A reprinted header that moves
// along is not printed again above it.
void ReportEngine::Run::newColumnOrPage(bool toNewPage, std::optional<KeepMark> carry) {
    std::optional<KeepMark> from;
    for (const KeepMark& k : pg_.keeps)
        if (onThisColumn(k) && k.leadY > pg_.contentTop + 0.01) {
            from = KeepMark{k.page, k.column, k.leadItem, k.leadY, k.leadY, k.leadItem};
            break;
        }
    if (carry && (!from || carry->item < from->item)) from = carry;
    std::vector<PageItem> moved;
    double movedHeight = 0, movedX = 0;
    if (from) {
        auto& items = pg_.current->items;
        moved.assign(std::make_move_iterator(items.begin() + from->item), std::make_move_iterator(items.end()));
        items.erase(items.begin() + from->item, items.end());
        movedHeight = pg_.y - from->y;
        movedX = pg_.columnX;
        pg_.y = from->y;
        for (Reprint& r : pg_.reprintHeaders)
            r.moving = r.end.page == from->page && r.end.column == from->column && r.end.y > from->y + 0.01;
    }
    // The column's and page's own bands stand in their own places, not in a cell open here.
    const double cellX = std::exchange(pg_.cellX, 0.0);
    if (!toNewPage && pg_.column + 1 < columnCount()) {
        endColumn();
        ++pg_.column;
        pg_.columnX = columnOffset(pg_.column);
        pg_.y = pg_.columnTop;
        startColumn();
    } else {
        // A band that started page numbers again here and moves along starts them on the next page.
        if (from && numberedHere_.page == from->page && numberedHere_.column == from->column && numberedHere_.y > from->y - 0.01) {
            numberRuns.pop_back();
            ++numberRuns.back();
            pageNumber_ = numberedHere_.number;
            numberingAsked_ = true;
        }
        // A forced break ends the columns of this page as well.
        pg_.column = columnCount() - 1;
        endPage(false);
        startPage(false);
    }
    pg_.cellX = cellX;
    if (!from) return;
    const QPointF shift(pg_.columnX - movedX, pg_.y - from->y);
    const KeepMark to = markHere();
    // The outline entries of the bands that moved lead to where they went.
    for (auto it = report.outline.rbegin(); it != report.outline.rend() && it->page == from->page; ++it)
        if (it->y > from->y - 0.01) {
            it->page = to.page;
            it->y += shift.y();
        }
    // The marks inside what moved move with it; the headers leading into a band start, on the
    // new page, where the moved bands do.
    auto follow = [&](KeepMark& m) {
        if (m.page != from->page || m.column != from->column || m.item < from->item) return false;
        m = KeepMark{to.page, to.column, to.item + (m.item - from->item), m.y + shift.y(), qMax(to.y, m.leadY + shift.y()),
                     to.item + qMax(0, m.leadItem - from->item)};
        return true;
    };
    for (KeepMark& k : pg_.keeps) follow(k);
    for (Reprint& r : pg_.reprintHeaders)
        if (r.moving) {
            r.end = KeepMark{to.page, to.column, to.item + qMax(0, r.end.item - from->item), r.end.y + shift.y(), r.end.y + shift.y(), 0};
            r.moving = false;
        }
    if (pg_.lead && !follow(*pg_.lead) && pg_.lead->page == from->page && pg_.lead->column == from->column) pg_.lead = to;
    for (PageItem& item : moved) {
        shiftItem(item, shift);
        pg_.current->items.push_back(std::move(item));
    }
    pg_.y += movedHeight;
}

// Whether a break here would move an open keep along (newColumnOrPage).
bool ReportEngine::Run::keepMovesOnBreak() const {
    return std::any_of(pg_.keeps.begin(), pg_.keeps.end(), [this](const KeepMark& k) { return onThisColumn(k) && k.leadY > pg_.contentTop + 0.01; });
}

void ReportEngine::Run::newPage(std::optional<KeepMark> carry) {
    if (inSubreport_ > 0) return;   // a subreport stays inside its object
    newColumnOrPage(true, carry);
}

// ---- keeping bands together, headers leading into a band ----

ReportEngine::Run::KeepMark ReportEngine::Run::markHere() const {
    const int item = int(pg_.current->items.size());
    return KeepMark{pagesMade_ - 1, pg_.column, item, pg_.y, pg_.y, item};
}

bool ReportEngine::Run::onThisColumn(const KeepMark& m) const {
    return m.page == pagesMade_ - 1 && m.column == pg_.column;
}

// Starts a run of bands that should not be split over two pages (or columns): when a break
// falls inside it, what it placed moves to the new page, with the headers leading into it. Runs nest: the outermost that did not
// start at the top of its column (or below only the headers leading into it) moves; one that did
// (it could not be kept) leaves the break to the runs inside it.
void ReportEngine::Run::startKeep() {
    KeepMark m = markHere();
    if (pg_.lead && onThisColumn(*pg_.lead)) {
        m.leadY = pg_.lead->y;
        m.leadItem = pg_.lead->item;
    }
    pg_.keeps.push_back(m);
}

void ReportEngine::Run::endKeep() {
    if (!pg_.keeps.empty()) pg_.keeps.pop_back();
}

// A band about to be placed where the flow goes on: a header (or a header's child band) opens
// the run of headers leading into what follows, unless one is open on this column; any other
// band ends it.
void ReportEngine::Run::noteLead(const BandNode* b) {
    if (inSubreport_ > 0) return;
    if (!b->leadsIn) pg_.lead.reset();
    else if (!pg_.lead || !onThisColumn(*pg_.lead)) pg_.lead = markHere();
}

}  // namespace rpt
