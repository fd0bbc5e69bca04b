// Aggregates of the run: rows added up as they print, reset by the footer that shows them, and
// totals a header shows added up ahead over the rows to come.
#include "ReportEngineRun.h"
#include "RtlExceptions.h"

namespace rpt {

// ---- aggregates ----

void ReportEngine::Run::feedAggregates(DataNode* d) {
    std::vector<Accumulator*> totals;
    for (auto& [expr, a] : pg_.accumulators)
        if (a.source == d && !a.ahead) totals.push_back(&a);
    takeRow(totals);
}

// The current row taken into totals: a per-column one once for each column the vertical bands
// print, with their datasets on that column's row (feedColumns).
void ReportEngine::Run::takeRow(const std::vector<Accumulator*>& totals) {
    std::vector<Accumulator*> perColumn;
    for (Accumulator* a : totals) {
        if (a->perColumn) {
            perColumn.push_back(a);
            continue;
        }
        try {
            a->acc.addRow(*this);
        } catch (const Exception& ex) {
            throw StopPreparation{QStringLiteral("%1: %2").arg(a->holder, ex.Message())};
        }
    }
    if (!perColumn.empty()) feedColumns(perColumn);
}

void ReportEngine::Run::resetAccumulators(BandNode* owner) {
    for (auto& [expr, a] : pg_.accumulators)
        if (a.owner == owner && !a.acc.isRunningTotal()) {
            a.acc.reset();
            a.columnTotals.clear();
        }
}

void ReportEngine::Run::showFooter(BandNode* b) {
    if (!b) return;
    showBand(b);
    resetAccumulators(b);
}

// Totals a header shows are added up before it prints: over the rows of its group (the
// groups up to matchGroups keep their current values), or over all rows for a header. The
// rows read for this wait in the dataset's queue. Rows the band's Filter leaves out are passed over.
void ReportEngine::Run::aggregateAhead(BandNode* header, DataNode* d, OpenDataset* od, size_t matchGroups) {
    bool any = false;
    for (auto& [expr, a] : pg_.accumulators)
        if (a.owner == header && a.ahead) {
            a.acc.reset();
            any = true;
        }
    if (!any || !od || od->eof()) return;
    const QVariantList current = od->row;
    const int savedLine = currentLine_;
    int line = d->line;
    std::vector<Accumulator*> totals;
    for (auto& [expr, a] : pg_.accumulators)
        if (a.owner == header && a.ahead) {
            a.columnTotals.clear();
            totals.push_back(&a);
        }
    auto feed = [&] {
        currentLine_ = ++line;
        takeRow(totals);
    };
    feed();
    for (size_t i = 0;; ++i) {
        if (i == od->ahead.size() && !od->readAhead()) break;
        od->row = od->ahead[i];
        // A row the band's Filter leaves out neither counts nor ends the group.
        if (!rowPasses(d)) continue;
        bool same = true;
        for (size_t g = 0; g < matchGroups && same; ++g) {
            const Value v = groupValue(d->groups[g]);
            same = compareValues(v, d->groups[g].current) == 0 && v.type() == d->groups[g].current.type();
        }
        if (!same) break;
        feed();
    }
    od->row = current;
    currentLine_ = savedLine;
}

// The aggregates a script calls (if SUM(<DS."F">, DetailData1) < 0 then ...): one a memo of the
// page holds is that memo's (found by its text); another one naming a data band of this page adds
// up that band's rows and is reset after the band's footer (with no footer it runs on). One that
// names no band, or a band of another page, is answered only where a memo holds it.
void ReportEngine::Run::setUpScriptAggregates() {
    if (!e_.script_) return;
    for (const Expr* a : e_.script_->aggregates) {
        const QString key = aggregateKey(*a);
        if (a->name.isEmpty() || pg_.accumulatorsByKey.count(key)) continue;
        DataNode* source = nullptr;
        for (auto& d : pg_.dataNodes)
            if (d->band->band.name().compare(a->name, Qt::CaseInsensitive) == 0) source = d.get();
        if (!source) continue;
        BandNode* owner = source->footer ? source->footer : source->band;
        pg_.accumulators.emplace(a, Accumulator{AggregateAccumulator(*a), source, owner, false, owner->band.name(), nullptr, false, false, {}});
        pg_.accumulatorsByKey.emplace(key, a);
    }
}

namespace {

// The bands a block's Engine.ShowBand calls name (Engine.ShowBand(Band1), ShowBand('Band1'),
// Report.Engine.ShowBand), in every statement it holds.
void collectShownBands(const ScriptBlock& block, QSet<QString>& out) {
    for (const auto& s : block) {
        const Expr* call = s->call.get();
        if (s->kind == ScriptStatement::Kind::Call && call && call->kind == Expr::Kind::Call && call->args.size() == 1
            && (call->name.compare(QLatin1String("Engine.ShowBand"), Qt::CaseInsensitive) == 0
                || call->name.compare(QLatin1String("Report.Engine.ShowBand"), Qt::CaseInsensitive) == 0)
            && (call->args[0]->kind == Expr::Kind::Name || (call->args[0]->kind == Expr::Kind::Literal && call->args[0]->literal.isString())))
            out.insert((call->args[0]->kind == Expr::Kind::Name ? call->args[0]->name : call->args[0]->literal.toString()).toUpper());
        collectShownBands(s->body, out);
        collectShownBands(s->elseBody, out);
        for (const auto& arm : s->arms) collectShownBands(arm.body, out);
        for (const auto& h : s->handlers) collectShownBands(h.body, out);
    }
}

void collectShownBands(const ScriptRoutine& r, QSet<QString>& out) {
    collectShownBands(r.body, out);
    for (const auto& nested : r.nested) collectShownBands(*nested, out);
}

}  // namespace

const QSet<QString>& ReportEngine::Run::bandsShownByName() {
    if (!shownByName_) {
        shownByName_.emplace();
        if (e_.script_) {
            collectShownBands(e_.script_->main, *shownByName_);
            for (const auto& r : e_.script_->routines) collectShownBands(*r, *shownByName_);
        }
    }
    return *shownByName_;
}

// The aggregates of the bands of other report pages that the script shows by name here: one a
// memo of this page holds is that memo's (found by its text); one naming a data band of this
// page adds up that band's rows, one naming none the rows of the page's first master band, as a
// band of the page outside its data does. They add up from the page's start, so the band shows
// its totals wherever the script shows it. One naming a band this page does not have is still
// answered only where a memo holds it.
void ReportEngine::Run::setUpShownBandAggregates() {
    for (const QString& name : bandsShownByName()) {
        if (bandByName(name)) continue;
        for (BandNode* b = bandOfReport(name); b; b = b->child)
            for (const ViewNode& v : b->views) {
                if (!v.memo) continue;
                for (const Expr* a : v.memo->aggregates()) {
                    const QString key = aggregateKey(*a);
                    if (pg_.accumulators.count(a) || pg_.accumulatorsByKey.count(key)) continue;
                    DataNode* source = pg_.masters.empty() ? nullptr : pg_.masters.front();
                    if (!a->name.isEmpty()) {
                        source = nullptr;
                        for (auto& d : pg_.dataNodes)
                            if (d->band->band.name().compare(a->name, Qt::CaseInsensitive) == 0) source = d.get();
                    }
                    if (!source) continue;
                    pg_.accumulators.emplace(a, Accumulator{AggregateAccumulator(*a), source, b, false, v.view.name(), nullptr, false, false, {}});
                    pg_.accumulatorsByKey.emplace(key, a);
                }
            }
    }
}

}  // namespace rpt
