// Pages and columns of the run: page geometry, the start and end of a page or column with its
// headers and footers, breaks, and the runs of bands kept together over a break.
#include "ReportEngineRun.h"

namespace rpt {

// ---- pages and columns ----

// The report page the run is on, with what it asks of the page for every band read once.
void ReportEngine::Run::setPage(const ReportPage& page) {
    page_ = page;
    geometry_.paper = QSizeF(page.paperWidth(), page.paperHeight());
    if (page.landscape() && geometry_.paper.width() < geometry_.paper.height()) geometry_.paper.transpose();
    geometry_.leftMargin = page.leftMargin();
    geometry_.topMargin = page.topMargin();
    geometry_.bottomMargin = page.bottomMargin();
    geometry_.columns = qMax(1, page.columns());
}

double ReportEngine::Run::bottomLimit() const {
    double limit = pageHeightPx() - mmToPixels(geometry_.bottomMargin);
    if (pageFooter_) limit -= pageFooter_->st->height;
    if (columnFooter_) limit -= columnFooter_->st->height;
    return limit;
}

// The left edge of a page column from the left margin: ColumnPositions when given, else
// columns of ColumnWidth (the printable width shared out when that is not set).
double ReportEngine::Run::columnOffset(int column) const {
    if (column <= 0) return 0;
    const QStringList positions = page_.columnPositions();
    bool ok = false;
    if (column < positions.size()) {
        const double mm = QString(positions[column]).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (ok) return mmToPixels(mm);
    }
    double width = page_.columnWidth();
    if (width <= 0) width = (paper().width() - page_.leftMargin() - page_.rightMargin()) / columnCount();
    return mmToPixels(width * column);
}

// Bands that span the page rather than flow in its columns.
bool ReportEngine::Run::spansPage(BandKind k) {
    return k == BandKind::ReportTitle || k == BandKind::PageHeader || k == BandKind::PageFooter || k == BandKind::Overlay;
}

double ReportEngine::Run::bandLeft(const BandNode* b) const {
    return leftPx() + b->left + (spansPage(b->kind) ? 0 : columnX_);
}

void ReportEngine::Run::startPage(bool withTitle) {
    // The counting pass keeps no pages: one scratch page stands for each in turn.
    if (counting_) {
        scratch_ = PreparedPage();
        current_ = &scratch_;
    } else {
        const size_t before = report.pages.empty() ? 0 : report.pages.back().items.size();
        current_ = &report.pages.emplace_back();
        // Pages of a list hold about as many items as the one before.
        current_->items.reserve(before + before / 8);
    }
    if (++pagesMade_ > e_.pageLimit_)
        throw StopPreparation{QStringLiteral("The report has more than %1 pages; preparation was stopped").arg(e_.pageLimit_)};
    current_->paperMm = paper();
    current_->landscape = page_.landscape();
    if (page_.isDotMatrix()) current_->charCell = QSizeF(kDotMatrixCharWidth, kDotMatrixLineHeight);
    ++pageNumber_;
    column_ = 0;
    columnX_ = 0;
    y_ = mmToPixels(geometry_.topMargin);
    if (!counting_)
        for (const ViewNode& v : looseViews_) placeView(v, QPointF(leftPx(), y_));
    const bool title = withTitle && title_;
    if (title && page_.titleBeforeHeader()) showBand(title_);
    if (pageHeader_ && (!isFirstPageOfRun() || pageHeader_->band.printOnFirstPage())) showBand(pageHeader_, false);
    const double belowHeader = y_;
    if (title && !page_.titleBeforeHeader()) showBand(title_);
    columnTop_ = y_;
    startColumn();
    // The title belongs to the flow: what follows it may still go to the next page.
    if (title && column_ == 0) contentTop_ = page_.titleBeforeHeader() ? mmToPixels(page_.topMargin()) : belowHeader;
}

// The top of a column: its header and the headers repeated on each new page or column.
void ReportEngine::Run::startColumn() {
    if (columnHeader_) showBand(columnHeader_, false);
    for (BandNode* h : reprintHeaders_) showBand(h, false);
    contentTop_ = y_;
}

void ReportEngine::Run::endColumn() {
    if (columnFooter_) showBand(columnFooter_, false);
}

void ReportEngine::Run::endPage(bool last) {
    endColumn();
    column_ = 0;
    columnX_ = 0;
    if (pageFooter_) {
        const Band& f = pageFooter_->band;
        const bool skip = (last && !f.printOnLastPage()) || (isFirstPageOfRun() && !f.printOnFirstPage());
        if (!skip) {
            y_ = pageHeightPx() - mmToPixels(geometry_.bottomMargin) - pageFooter_->st->height;
            showBand(pageFooter_, false);
            resetAccumulators(pageFooter_);
        }
    }
    for (BandNode* o : overlays_) {
        y_ = mmToPixels(page_.topMargin()) + o->band.top();
        showBand(o, false);
    }
}

// Moves on to the next column, or to a new page after the last one. What was placed since
// the start of an open keep (when it did not start at the top) moves along with it.
void ReportEngine::Run::newColumnOrPage() {
    std::vector<PageItem> moved;
    double movedHeight = 0, movedX = 0;
    const bool moveKept = keepDepth_ > 0 && keep_.page == pagesMade_ - 1 && keep_.column == column_
                          && keep_.y > contentTop_ + 0.01;
    if (moveKept) {
        auto& items = current_->items;
        moved.assign(std::make_move_iterator(items.begin() + keep_.item), std::make_move_iterator(items.end()));
        items.erase(items.begin() + keep_.item, items.end());
        movedHeight = y_ - keep_.y;
        movedX = columnX_;
        y_ = keep_.y;
    }
    if (column_ + 1 < columnCount()) {
        endColumn();
        ++column_;
        columnX_ = columnOffset(column_);
        y_ = columnTop_;
        startColumn();
    } else {
        endPage(false);
        startPage(false);
    }
    if (moveKept) {
        const QPointF shift(columnX_ - movedX, y_ - keep_.y);
        keep_ = KeepMark{pagesMade_ - 1, column_, int(current_->items.size()), y_};
        for (PageItem& item : moved) {
            shiftItem(item, shift);
            current_->items.push_back(std::move(item));
        }
        y_ += movedHeight;
    }
}

void ReportEngine::Run::newPage() {
    if (inSubreport_ > 0) return;   // a subreport stays inside its object
    // A forced break ends the columns of this page as well.
    column_ = columnCount() - 1;
    newColumnOrPage();
}

// ---- keeping bands together ----

// Starts a run of bands that should not be split over two pages (or columns): when a break
// falls inside it, what it placed moves to the new page. Runs nest; the outermost counts.
void ReportEngine::Run::startKeep() {
    if (keepDepth_++ == 0) keep_ = KeepMark{pagesMade_ - 1, column_, int(current_->items.size()), y_};
}

void ReportEngine::Run::endKeep() {
    if (keepDepth_ > 0) --keepDepth_;
}

}  // namespace rpt
