// Rows of the run: a data band over its dataset or row count with its headers, group headers and
// footers, details and keeps, and a report page from its title to its summary.
#include "ReportEngineRun.h"
#include "RtlExceptions.h"
#include <algorithm>

namespace rpt {

// ---- data ----

Value ReportEngine::Run::groupValue(GroupNode& g) {
    try {
        return evaluate(*g.header->condition, *this);
    } catch (const Exception& ex) {
        throw StopPreparation{QStringLiteral("%1: %2").arg(g.header->band.name(), ex.Message())};
    }
}

// True when the data band shows at least one row (so details of an empty master are known).
bool ReportEngine::Run::hasRows(DataNode* d) {
    if (d->datasetName.isEmpty()) return d->band->band.rowCount() > 0;
    OpenDataset* od = openDataset(d->datasetName);
    return od && !od->eof();
}

void ReportEngine::Run::runData(DataNode* d) {
    OpenDataset* od = nullptr;
    int rowsLeft = 0;
    if (!d->datasetName.isEmpty()) {
        try {
            od = openDataset(d->datasetName);
        } catch (const StopPreparation&) {
            throw;
        } catch (const Exception& ex) {
            throw StopPreparation{QStringLiteral("%1: %2").arg(d->datasetName, ex.Message())};
        }
        if (!od) throw StopPreparation{QStringLiteral("%1: unknown dataset \"%2\"").arg(d->band->band.name(), d->datasetName)};
        if (od->eof()) return;
    } else {
        rowsLeft = d->band->band.rowCount();
        if (rowsLeft <= 0) return;
        if (rowsLeft > kMaxRowCount)
            throw StopPreparation{QStringLiteral("%1: RowCount %2 is more than a band without data prints (%3)")
                                      .arg(d->band->band.name()).arg(rowsLeft).arg(kMaxRowCount)};
    }
    auto atEnd = [&] { return od ? od->eof() : rowsLeft <= 0; };
    d->line = 0;
    // Keeps waiting for the first row below their header (KeepHeader).
    int keepsToFirstRow = 0;
    // A data band that starts each row on a new page takes the headers leading into a row (its
    // own header before the first row, the group headers where a group starts) along: the new
    // page comes before them, and the row right below them does not break again, so a header is
    // never left alone at the foot of a page.
    const bool rowsStartPages = d->band->startNewPage;
    bool led = false;
    auto breakBeforeLead = [&] {
        if (!rowsStartPages || led) return;
        newPageBelowContent();
        led = true;
    };
    if (d->header) {
        breakBeforeLead();
        if (d->header->band.keepHeader()) {
            startKeep();
            ++keepsToFirstRow;
        }
        aggregateAhead(d->header, d, od, 0);
        showBand(d->header);
        if (d->header->band.reprintOnNewPage()) pg_.reprintHeaders.push_back(d->header);
    }
    // Groups whose header asked to keep the group on one page, innermost last.
    std::vector<bool> groupKept(d->groups.size(), false);
    auto closeGroups = [&](size_t from) {
        for (size_t i = d->groups.size(); i-- > from;) {
            showFooter(d->groups[i].footer);
            if (groupKept[i]) {
                endKeep();
                groupKept[i] = false;
            }
        }
    };
    // KeepFooter: the last row is kept with the footers that follow it, so the keep opened
    // for a row ends only after the footers the next step shows.
    bool rowKept = false;
    bool firstRow = true;
    while (!atEnd() && !stopped_) {
        if (!d->groups.empty()) {
            size_t changed = d->groups.size();
            std::vector<Value> values;
            for (GroupNode& g : d->groups) values.push_back(groupValue(g));
            for (size_t i = 0; i < d->groups.size(); ++i)
                if (firstRow || compareValues(values[i], d->groups[i].current) != 0 || values[i].type() != d->groups[i].current.type()) {
                    changed = i;
                    break;
                }
            if (changed < d->groups.size()) {
                if (!firstRow) {
                    od->showPrevious = true;
                    closeGroups(changed);
                    od->showPrevious = false;
                    // Headers whose rows were all left out (their details empty) lead nowhere now.
                    led = false;
                }
                if (rowKept) {
                    endKeep();
                    rowKept = false;
                }
                breakBeforeLead();
                for (size_t i = changed; i < d->groups.size(); ++i) {
                    GroupNode& g = d->groups[i];
                    g.current = values[i];
                    if (g.header->startNewPage && !firstRow) newPageBelowContent();
                    if (g.header->keepTogether) {
                        startKeep();
                        groupKept[i] = true;
                    }
                    if (g.header->band.keepHeader()) {
                        startKeep();
                        ++keepsToFirstRow;
                    }
                    aggregateAhead(g.header, d, od, i + 1);
                    showBand(g.header, true);
                }
            }
        }
        if (rowKept) {
            endKeep();
            rowKept = false;
        }
        firstRow = false;
        bool show = true;
        if (!d->details.empty() && !d->band->printIfDetailEmpty) {
            show = false;
            for (DataNode* det : d->details) show = show || hasRows(det);
        }
        if (show) {
            currentLine_ = ++d->line;
            feedAggregates(d);
            if (d->band->keepFooter) {
                startKeep();
                rowKept = true;
            }
            const bool keepRow = d->band->keepTogether;
            if (keepRow) startKeep();
            pg_.ledRow = led ? d->band : nullptr;
            showBand(d->band);
            pg_.ledRow = nullptr;
            led = false;
            for (; keepsToFirstRow > 0; --keepsToFirstRow) endKeep();
            for (DataNode* det : d->details) runData(det);
            if (keepRow) endKeep();
        }
        if (od) od->advance();
        else --rowsLeft;
    }
    closeGroups(0);
    if (d->header) pg_.reprintHeaders.erase(std::remove(pg_.reprintHeaders.begin(), pg_.reprintHeaders.end(), d->header), pg_.reprintHeaders.end());
    showFooter(d->footer);
    if (rowKept) endKeep();
    for (; keepsToFirstRow > 0; --keepsToFirstRow) endKeep();
}

void ReportEngine::Run::runPage(const ReportPage& page) {
    setPage(page);
    buildPage(page);
    if (page.resetPageNumbers()) pageNumber_ = 0;
    firstPageOfRun_ = pageNumber_ + 1;
    startPage(true);
    for (DataNode* m : pg_.masters)
        if (!stopped_) runData(m);
    if (pg_.summary && !stopped_) {
        showBand(pg_.summary);
        resetAccumulators(pg_.summary);
    }
    endPage(true);
    datasets_.clear();
    ++datasetGeneration_;
}

}  // namespace rpt
