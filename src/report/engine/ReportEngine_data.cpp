// Rows of the run: a data band over its dataset or row count with its headers, group headers and
// footers, details and keeps, and a report page from its title to its summary.
#include "ReportEngineRun.h"
#include "RtlExceptions.h"
#include <QScopeGuard>
#include <algorithm>
#include <utility>

namespace rpt {

// ---- data ----

Value ReportEngine::Run::groupValue(GroupNode& g) {
    if (g.header->conditionEdits != g.header->st->attrEdits) readCondition(g.header);
    try {
        return evaluate(*g.header->condition, *this);
    } catch (const Exception& ex) {
        throw StopPreparation{QStringLiteral("%1: %2").arg(g.header->band.name(), ex.Message())};
    }
}

// True when the data band shows at least one row (so details of an empty master are known):
// one its Filter lets through, read ahead in the dataset's queue. This only looks: a walk
// standing in the dataset (a master over the same one, whose row is about to print) is put
// aside meanwhile and goes on from the row it stood at.
bool ReportEngine::Run::hasRows(DataNode* d) {
    if (d->datasetName.isEmpty()) {
        const int rows = qMin(d->band->band.rowCount(), kMaxRowCount + 1);
        for (int i = 0; i < rows; ++i)
            if (rowPasses(d)) return true;
        return false;
    }
    // An opening of the query with the values that bind now told already whether it has a
    // row: it is not run again only to learn it (a master's parameters that its own event sets
    // bind here the values the previous row set).
    if (d->filterEdits != d->band->st->attrEdits) readFilter(d);
    if (const Query q = d->filter ? Query() : queryNamed(d->datasetName)) {
        const auto seen = openingsSeen_.find(q.name().toUpper());
        if (seen != openingsSeen_.end()) {
            const QList<BoundParam> params = bindParams(q);
            std::vector<Counted>& known = seen->second;
            for (auto c = known.begin(); c != known.end(); ++c)
                if (sameParams(c->params, params)) {
                    // Asked again, it is kept the longest: the openings seen are bounded, and
                    // the values asked on every row (those a master's event sets after it)
                    // would otherwise fall out behind the openings of each row's own values
                    // and run again.
                    const bool rows = c->rows > 0;
                    std::rotate(c, c + 1, known.end());
                    return rows;
                }
        }
    }
    std::unique_ptr<OpenDataset> outer = putAsideWalk(d->datasetName);
    OpenDataset* od = openDataset(d->datasetName);
    bool found = od && !od->eof() && rowPasses(d);
    if (od && !od->eof() && !found) {
        const QVariantList current = od->row;
        for (size_t i = 0; !found; ++i) {
            if (i == od->ahead.size() && !od->readAhead()) break;
            od->row = od->ahead[i];
            found = rowPasses(d);
        }
        od->row = current;
    }
    giveBackWalk(d->datasetName, std::move(outer));
    return found;
}

// The walk standing in the dataset, taken out of the run's datasets while hasRows opens it
// (null when no walk stands in it).
std::unique_ptr<OpenDataset> ReportEngine::Run::putAsideWalk(const QString& datasetName) {
    auto it = datasets_.find(datasetName.toUpper());
    if (it == datasets_.end() || it->second.walks == 0) return nullptr;
    auto outer = std::make_unique<OpenDataset>(std::move(it->second));
    // The slot stays (walks hold pointers to it) but holds no walk meanwhile: nothing may take
    // what was moved out of it for an opening of its own.
    it->second = OpenDataset();
    return outer;
}

// The walk put aside goes on from the row it stood at.
void ReportEngine::Run::giveBackWalk(const QString& datasetName, std::unique_ptr<OpenDataset> outer) {
    if (!outer) return;
    OpenDataset& slot = datasets_[datasetName.toUpper()];
    slot = std::move(*outer);
    slot.reposition();
    ++datasetGeneration_;
}

// Whether the band's Filter lets the current row through (every row without one).
bool ReportEngine::Run::rowPasses(DataNode* d) {
    if (d->filterEdits != d->band->st->attrEdits) readFilter(d);
    if (!d->filter) return true;
    try {
        return evaluate(*d->filter, *this).toBool();
    } catch (const StopPreparation&) {
        throw;
    } catch (const Exception& ex) {
        throw StopPreparation{QStringLiteral("%1: Filter: %2").arg(d->band->band.name(), ex.Message())};
    }
}

// Passes over the rows the band's Filter leaves out, as if the dataset did not hold them.
void ReportEngine::Run::skipLeftOut(DataWalk& w) {
    if (w.d->filterEdits != w.d->band->st->attrEdits) readFilter(w.d);
    if (!w.d->filter) return;
    while (!w.atEnd() && !stopped_ && !rowPasses(w.d)) w.skip();
}

// A data band over its rows: its header, then per row the groups that change closed and
// opened, the row with its child and detail bands, and at the end the open groups' footers and
// its own footer. Each step below takes the walk's state (DataWalk).
void ReportEngine::Run::runData(DataNode* d) {
    DataWalk w;
    w.d = d;
    if (!openWalk(w)) {
        closeWalk(w);
        return;
    }
    // SuppressRepeated compares a value with the one printed for the previous row of this walk:
    // a detail band's rows under the next master row (in a band in columns, the next cell) start
    // afresh, as each print of a subreport does.
    int depth = 0;
    for (const BandNode* b = d->band; b && depth <= kMaxChildChain; b = b->child, ++depth)
        for (const ViewNode& n : b->views) n.lastPage = -1;
    showDataHeader(w);
    while (!w.atEnd() && !stopped_) {
        // A row counts as a step whether or not it shows (a band over rows that prints nothing).
        RunBudget::consult(RunBudget::Step::Row);
        const qint64 at = w.at();
        if (!d->groups.empty()) changeGroups(w);
        endRowKeep(w);
        w.firstRow = false;
        if (rowShows(w)) showRow(w);
        w.advancePast(at);
        skipLeftOut(w);
    }
    if (d->band->toNRowsMode != BandNode::ToNRows::None && !stopped_) addBlankRows(w);
    endWalk(w);
    closeWalk(w);
}

// ToNRows: blank rows after the last one, the band printed again with its dataset's fields
// empty (Line# goes on counting them; they add up nothing): up to ToNRows rows in all
// (rmCount), ToNRows more (rmAddToCount), or as many as the page holds with the band's footer
// below them (rmTillPageEnds).
void ReportEngine::Run::addBlankRows(DataWalk& w) {
    DataNode* d = w.d;
    BandNode* b = d->band;
    const bool tillPageEnds = b->toNRowsMode == BandNode::ToNRows::TillPageEnds;
    if (tillPageEnds && (inSubreport_ > 0 || !pg_.current)) return;
    const int rows = tillPageEnds ? kMaxRowCount
                   : qMin(kMaxRowCount, b->toNRowsMode == BandNode::ToNRows::Count ? b->toNRows - d->line : b->toNRows);
    QVariantList last;
    if (w.od) {
        last = std::move(w.od->row);
        w.od->row = QVariantList(w.od->names.size());
    }
    for (int i = 0; i < rows && !stopped_; ++i) {
        if (tillPageEnds && pg_.y + b->st->height + (d->footer ? d->footer->st->height : 0) > bottomLimit() + 0.01) break;
        RunBudget::consult(RunBudget::Step::Row);
        currentLine_ = ++d->line;
        showBand(b);
    }
    if (w.od) w.od->row = std::move(last);
}

// The band's dataset at its first row (a walk always starts there, also on the cursor of a walk
// standing in it: see walkDataset), or its row count read; false when it has no rows.
bool ReportEngine::Run::openWalk(DataWalk& w) {
    DataNode* d = w.d;
    w.groupKept.assign(d->groups.size(), false);
    // Rows are counted per group only for a footer that a single row leaves out.
    if (std::any_of(d->groups.begin(), d->groups.end(), [](const GroupNode& g) { return g.footer && g.footer->hideIfSingle; }))
        w.groupRows.assign(d->groups.size(), 0);
    if (d->datasetName.isEmpty()) {
        w.rowsLeft = d->band->band.rowCount();
        if (w.rowsLeft <= 0) return false;
        if (w.rowsLeft > kMaxRowCount)
            throw StopPreparation{QStringLiteral("%1: RowCount %2 is more than a band without data prints (%3)")
                                      .arg(d->band->band.name()).arg(w.rowsLeft).arg(kMaxRowCount)};
        d->line = 0;
        skipLeftOut(w);
        return !w.atEnd();
    }
    try {
        w.od = walkDataset(d->datasetName);
    } catch (const StopPreparation&) {
        throw;
    } catch (const Exception& ex) {
        throw StopPreparation{QStringLiteral("%1: %2").arg(d->datasetName, ex.Message())};
    }
    if (!w.od) throw StopPreparation{QStringLiteral("%1: unknown dataset \"%2\"").arg(d->band->band.name(), d->datasetName)};
    ++w.od->walks;
    d->line = 0;
    skipLeftOut(w);
    return !w.atEnd();
}

// The band's own header above its first row (kept with that row when KeepHeader asks).
void ReportEngine::Run::showDataHeader(DataWalk& w) {
    BandNode* header = w.d->header;
    if (!header) return;
    if (header->band.keepHeader()) {
        startKeep();
        ++w.keepsToFirstRow;
    }
    aggregateAhead(header, w.d, w.od, 0);
    showBand(header);
    if (header->band.reprintOnNewPage()) pg_.reprintHeaders.push_back(Reprint{header, markHere(), false, pg_.cellX});
}

// The groups whose value changed with this row: the inner ones closed from the previous row,
// then opened with the new values (every group on the first row).
void ReportEngine::Run::changeGroups(DataWalk& w) {
    std::vector<Value> values;
    const size_t changed = changedGroup(w, values);
    if (changed == w.d->groups.size()) return;
    if (!w.firstRow) {
        // A band of counted rows (RowCount) has no dataset whose previous row to show.
        if (w.od) w.od->showPrevious = true;
        closeGroups(w, changed);
        if (w.od) w.od->showPrevious = false;
        // Headers whose rows were all left out (their details empty) lead nowhere now.
        endLead();
    }
    endRowKeep(w);
    openGroups(w, changed, values);
}

// The outermost group whose value differs from the one it holds (all of them on the first
// row), or the number of groups when none changed; values gets every group's value.
size_t ReportEngine::Run::changedGroup(DataWalk& w, std::vector<Value>& values) {
    std::vector<GroupNode>& groups = w.d->groups;
    values.reserve(groups.size());
    for (GroupNode& g : groups) values.push_back(groupValue(g));
    for (size_t i = 0; i < groups.size(); ++i)
        if (w.firstRow || compareValues(values[i], groups[i].current) != 0 || values[i].type() != groups[i].current.type())
            return i;
    return groups.size();
}

// Shows the footers of the groups from `from` inwards, innermost first, ending their keeps; their
// headers are no longer reprinted on a new page.
void ReportEngine::Run::closeGroups(DataWalk& w, size_t from) {
    for (size_t i = w.d->groups.size(); i-- > from;) {
        std::erase_if(pg_.reprintHeaders, [&](const Reprint& r) { return r.header == w.d->groups[i].header; });
        BandNode* footer = w.d->groups[i].footer;
        if (footer && footer->hideIfSingle && w.groupRows[i] == 1) leaveOutFooter(footer);
        else showFooter(footer);
        closeOutline(std::exchange(w.d->groups[i].outlineOpen, false));
        if (w.groupKept[i]) {
            endKeep();
            w.groupKept[i] = false;
        }
    }
}

// Shows the headers of the groups from `from` inwards with their new values, opening the keeps
// they ask for (the group kept together, the header kept with its first row); one that asks is
// reprinted at the top of each new page or column until its group closes. A header that
// asks for a new page breaks as it is placed, taking the headers above it along.
void ReportEngine::Run::openGroups(DataWalk& w, size_t from, const std::vector<Value>& values) {
    for (size_t i = from; i < w.d->groups.size(); ++i) {
        GroupNode& g = w.d->groups[i];
        g.current = values[i];
        if (!w.groupRows.empty()) w.groupRows[i] = 0;
        if (g.header->band.keepHeader()) {
            startKeep();
            ++w.keepsToFirstRow;
        }
        aggregateAhead(g.header, w.d, w.od, i + 1);
        numberingAsked_ = g.header->band.resetPageNumbers() && inSubreport_ == 0;
        const size_t outlined = report.outline.size();
        const double top = pg_.y;
        // KeepTogether keeps the group: read once the header's OnBeforePrint ran.
        const RowKeeps outer = std::exchange(rowKeeps_, RowKeeps{g.header, false, true});
        showBand(g.header, true);
        w.groupKept[i] = std::exchange(rowKeeps_, outer).together;
        numberHere(top);
        g.outlineOpen = openOutline(g.header, outlined);
        if (g.header->band.reprintOnNewPage()) pg_.reprintHeaders.push_back(Reprint{g.header, markHere(), false, pg_.cellX});
    }
}

// Ends the keep the last row opened for its footers (KeepFooter), once they are shown.
void ReportEngine::Run::endRowKeep(DataWalk& w) {
    if (!w.rowKept) return;
    endKeep();
    w.rowKept = false;
}

// A master row whose details are all empty is left out unless PrintIfDetailEmpty.
bool ReportEngine::Run::rowShows(const DataWalk& w) {
    if (w.d->details.empty() || w.d->band->printIfDetailEmpty) return true;
    for (DataNode* det : w.d->details)
        if (hasRows(det)) return true;
    return false;
}

// The row: the band with its child, then its detail bands, within the keeps it asks for
// (KeepTogether: with its details; KeepFooter: the last one with the footers after it).
void ReportEngine::Run::showRow(DataWalk& w) {
    DataNode* d = w.d;
    currentLine_ = ++d->line;
    ++rowsShown_;
    feedAggregates(d);
    for (int& rows : w.groupRows) ++rows;
    const size_t outlined = report.outline.size();
    // A band in columns holds its cell open for its details and footer: they print in it.
    const size_t cells = pg_.openCells.size();
    // The keeps the row asks for are read once the band's OnBeforePrint ran (openRowKeeps).
    const RowKeeps outer = std::exchange(rowKeeps_, RowKeeps{d->band, true, true});
    showBand(d->band, true, d->band->columns > 1 && (!d->details.empty() || d->band->footerAfterEach));
    const RowKeeps opened = std::exchange(rowKeeps_, outer);
    w.rowKept = opened.footer;
    const bool keepRow = opened.together;
    const bool outlineOpen = openOutline(d->band, outlined);
    for (; w.keepsToFirstRow > 0; --w.keepsToFirstRow) endKeep();
    // OnMasterDetail: each row, once the band printed it, before its detail bands walk it.
    fire(d->band->onMasterDetail, d->band->band);
    for (DataNode* det : d->details) runData(det);
    // FooterAfterEach: the footer closes each row (its totals over that row) instead of the band.
    if (d->band->footerAfterEach) showFooter(d->footer);
    if (pg_.openCells.size() > cells) closeCell();
    closeOutline(outlineOpen);
    if (keepRow) endKeep();
}

// HideIfSingleDataRecord: a footer after a single row prints nothing, its child bands neither;
// its totals start again as after a print.
void ReportEngine::Run::leaveOutFooter(BandNode* footer) {
    const QString reason = QStringLiteral("its band %1 follows a single row (HideIfSingleDataRecord)").arg(footer->band.name());
    for (BandNode* b = footer; b; b = b->child) {
        RunBudget::steps(qint64(b->views.size()), RunBudget::Step::Object);
        for (const ViewNode& v : b->views) skip(v.view, reason, Unprinted::AsAsked);
    }
    resetAccumulators(footer);
}

// After the last row: the open groups' footers, the band's footer, and the keeps still open.
void ReportEngine::Run::endWalk(DataWalk& w) {
    DataNode* d = w.d;
    closeGroups(w, 0);
    if (d->header)
        std::erase_if(pg_.reprintHeaders, [&](const Reprint& r) { return r.header == d->header; });
    if (!d->band->footerAfterEach) {
        if (d->footer && d->footer->hideIfSingle && d->line == 1) leaveOutFooter(d->footer);
        else showFooter(d->footer);
    }
    // A header whose rows were all left out leads into nothing after the band.
    endLead();
    endRowKeep(w);
    for (; w.keepsToFirstRow > 0; --w.keepsToFirstRow) endKeep();
}

// The walk leaves its dataset where it ended: an outer walk over the same dataset finds the end
// on its next step.
void ReportEngine::Run::closeWalk(DataWalk& w) {
    if (w.od && w.od->walks > 0) --w.od->walks;
}

// A report page's paper and margins within what any paper takes: a size of zero, below zero or
// past the largest page, and margins that leave nothing to print on, end the run naming the page.
void ReportEngine::Run::checkPaper(const ReportPage& page) {
    const double width = page.paperWidth(), height = page.paperHeight();
    const auto size = [&](const char* what, double mm) {
        if (!(mm > 0 && mm <= kMaxPaperMm))
            throw StopPreparation{QStringLiteral("%1: the paper %2 of %3 mm is out of range (a page is more than 0 and at most %4 mm)")
                                      .arg(page.name(), QLatin1String(what)).arg(mm).arg(kMaxPaperMm)};
    };
    size("width", width);
    size("height", height);
    const struct {
        const char* name;
        double mm;
    } margins[] = {{"LeftMargin", page.leftMargin()}, {"RightMargin", page.rightMargin()},
                   {"TopMargin", page.topMargin()}, {"BottomMargin", page.bottomMargin()}};
    for (const auto& m : margins)
        if (!(m.mm >= 0 && m.mm <= kMaxPaperMm))
            throw StopPreparation{QStringLiteral("%1: %2 of %3 mm is out of range (a margin is from 0 to %4 mm)")
                                      .arg(page.name(), QLatin1String(m.name)).arg(m.mm).arg(kMaxPaperMm)};
    const bool landscape = page.landscape() && width < height;
    const double across = landscape ? height : width, down = landscape ? width : height;
    if (page.leftMargin() + page.rightMargin() >= across || page.topMargin() + page.bottomMargin() >= down)
        throw StopPreparation{QStringLiteral("%1: the margins leave no room to print on its paper of %2 x %3 mm")
                                  .arg(page.name()).arg(across).arg(down)};
}

// A report page: its OnBeforePrint before anything of it is read (a script may hide it, a band
// or change its settings there), then, unless it is hidden or empty where it must not print
// empty, its pages from title to summary.
void ReportEngine::Run::runPage(const ReportPage& page) {
    const ObjectState& st = stateOf(page.component());
    const QString onBefore = handler(page.component(), "OnBeforePrint"), onAfter = handler(page.component(), "OnAfterPrint");
    // OnManualBuild: the script shows the page's bands (Engine.ShowBand), in place of the walk
    // of its data bands; title, summary, headers and footers come as on any page.
    const QString onManualBuild = handler(page.component(), "OnManualBuild");
    setPage(page);
    pg_.current = nullptr;   // no page is open while the event runs
    firePageEvent(onBefore, page);
    if (!st.visible) {
        skipPage(page, st.hiddenInLayout ? QStringLiteral("its page %1 is hidden (Visible is False)").arg(page.name())
                                         : QStringLiteral("its page %1 is hidden by the script").arg(page.name()));
        return;
    }
    checkPaper(page);   // as the event left the page's settings
    setPage(page);
    buildPage(page);
    readBackPicture(page);
    pg_.onBeforePrint = onBefore;
    pg_.onAfterPrint = onAfter;
    reportHasDataBands_ = reportHasDataBands_ || !pg_.masters.empty();
    if (onManualBuild.isEmpty() && !page.printIfEmpty() && pageIsEmpty()) {
        skipPage(page, QStringLiteral("its page %1 has no rows and does not print empty (PrintIfEmpty is False)").arg(page.name()));
        dropDatasets();
        return;
    }
    if (page.resetPageNumbers()) restartNumbering();
    if (!page.printOnPreviousPage() || !continueSheet()) {
        firstPageOfRun_ = pagesMade_ + 1;
        startPage(true);
    }
    if (!onManualBuild.isEmpty()) {
        manualBuild_ = true;
        const auto built = qScopeGuard([this] { manualBuild_ = false; });
        fire(onManualBuild, page);
    } else
        for (DataNode* m : pg_.masters)
            if (!stopped_) runData(m);
    if (pg_.summary && !stopped_) {
        showBand(pg_.summary);
        resetAccumulators(pg_.summary);
    }
    endPage(true);
    pg_.current = nullptr;
    dropDatasets();
}

// The datasets a page opened are closed when it ends; the report's own dataset stays where its
// walk stands for the pages of its next row.
void ReportEngine::Run::dropDatasets() {
    if (reportDataset_.isEmpty()) datasets_.clear();
    else std::erase_if(datasets_, [&](const auto& entry) { return entry.first != reportDataset_; });
    ++datasetGeneration_;
}

// The data band of the running page that band b is, or null.
DataNode* ReportEngine::Run::dataNodeOf(const BandNode* b) const {
    std::vector<DataNode*> pending(pg_.masters.begin(), pg_.masters.end());
    while (!pending.empty()) {
        DataNode* d = pending.back();
        pending.pop_back();
        if (d->band == b) return d;
        pending.insert(pending.end(), d->details.begin(), d->details.end());
    }
    return nullptr;
}

// A page with master data bands none of which has a row to show (a page without data bands
// is never empty).
bool ReportEngine::Run::pageIsEmpty() {
    if (pg_.masters.empty()) return false;
    return std::none_of(pg_.masters.begin(), pg_.masters.end(), [this](DataNode* m) { return hasRows(m); });
}

// Every object of a page that does not print is told why.
void ReportEngine::Run::skipPage(const ReportPage& page, const QString& reason) {
    for (const View& v : page.looseViews()) skip(v, reason, Unprinted::AsAsked);
    for (const Band& b : page.bands())
        for (const View& v : b.views()) skip(v, reason, Unprinted::AsAsked);
}

}  // namespace rpt
