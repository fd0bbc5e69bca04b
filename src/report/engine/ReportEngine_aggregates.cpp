// Aggregates of the run: rows added up as they print, reset by the footer that shows them, and
// totals a header shows added up ahead over the rows to come.
#include "ReportEngineRun.h"
#include "RtlExceptions.h"
#include <QRegularExpression>
#include <algorithm>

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
// rows read for this wait in the dataset's queue. Rows the band's Filter leaves out are passed over,
// and the rows after one that walks the dataset again are not counted: the band stops there.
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
    // A row that walks the band's dataset again leaves it at its end: the band stops after it.
    if (rowWalksOwnDataset(d)) {
        od->row = current;
        currentLine_ = savedLine;
        return;
    }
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

// Whether a row of d walks d's dataset again as it prints (see walkDataset): a detail band over
// it at any depth, or a subreport or cross-tab over it in a band the row prints (the band and
// its child bands, its details' bands with their headers, footers and group bands). A subreport
// or cross-tab counts while it and its band are visible.
bool ReportEngine::Run::rowWalksOwnDataset(const DataNode* d) const {
    const QString& name = d->datasetName;
    if (name.isEmpty()) return false;
    const auto same = [&](const QString& other) { return other.compare(name, Qt::CaseInsensitive) == 0; };
    const auto bandWalks = [&](const BandNode* first) {
        for (const BandNode* b = first; b; b = b->child) {
            if (!b->st->visible) continue;
            for (const ViewNode& v : b->views) {
                if (!v.st->visible) continue;
                if (v.cross && same(v.cross->datasetName())) return true;
                if (v.kind == ViewKind::Subreport && v.subreportPage)
                    for (const Band& inner : v.subreportPage.bands())
                        if (inner.isDataBand() && same(inner.dataSetName())) return true;
            }
        }
        return false;
    };
    if (bandWalks(d->band)) return true;
    std::vector<const DataNode*> pending(d->details.begin(), d->details.end());
    while (!pending.empty()) {
        const DataNode* det = pending.back();
        pending.pop_back();
        if (same(det->datasetName) || bandWalks(det->band) || bandWalks(det->header) || bandWalks(det->footer)) return true;
        for (const GroupNode& g : det->groups)
            if (bandWalks(g.header) || bandWalks(g.footer)) return true;
        pending.insert(pending.end(), det->details.begin(), det->details.end());
    }
    return false;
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

bool isShowBand(const QString& call) {
    return call.compare(QLatin1String("ShowBand"), Qt::CaseInsensitive) == 0
        || call.endsWith(QLatin1String(".ShowBand"), Qt::CaseInsensitive);
}

// The bands a block's Engine.ShowBand calls name (Engine.ShowBand(Band1), ShowBand('Band1'),
// Report.Engine.ShowBand), in every statement it holds; a call that names no band of the report
// there (a variable, an expression, a call inside `with Engine do`) computes its band.
void collectShownBands(const ScriptBlock& block, const QHash<QString, Component*>& bands, ShownBands& out) {
    for (const auto& s : block) {
        const Expr* call = s->call.get();
        if (s->kind == ScriptStatement::Kind::Call && call && call->kind == Expr::Kind::Call && isShowBand(call->name)) {
            const Expr* arg = call->args.size() == 1 ? call->args[0].get() : nullptr;
            const QString name = !arg ? QString()
                : arg->kind == Expr::Kind::Name ? arg->name.toUpper()
                : arg->kind == Expr::Kind::Literal && arg->literal.isString() ? arg->literal.toString().toUpper()
                : QString();
            const bool named = call->name.compare(QLatin1String("Engine.ShowBand"), Qt::CaseInsensitive) == 0
                || call->name.compare(QLatin1String("Report.Engine.ShowBand"), Qt::CaseInsensitive) == 0;
            if (named && bands.contains(name)) out.named.insert(name);
            else out.computed = true;
        }
        collectShownBands(s->body, bands, out);
        collectShownBands(s->elseBody, bands, out);
        for (const auto& arm : s->arms) collectShownBands(arm.body, bands, out);
        for (const auto& h : s->handlers) collectShownBands(h.body, bands, out);
    }
}

void collectShownBands(const ScriptRoutine& r, const QHash<QString, Component*>& bands, ShownBands& out) {
    collectShownBands(r.body, bands, out);
    for (const auto& nested : r.nested) collectShownBands(*nested, bands, out);
}

// Whether an object's text may hold an aggregate call (read as its memo reads it when built).
bool mayHoldAggregates(const View& v) {
    static const QRegularExpression call(QStringLiteral("\\b(SUM|COUNT|AVG|MIN|MAX)\\s*\\("), QRegularExpression::CaseInsensitiveOption);
    return call.match(v.text()).hasMatch();
}

}  // namespace

const ShownBands& ReportEngine::Run::bandsShown() {
    if (!shownBands_) {
        shownBands_.emplace();
        if (e_.script_) {
            collectShownBands(e_.script_->main, reportBands_, *shownBands_);
            for (const auto& r : e_.script_->routines) collectShownBands(*r, reportBands_, *shownBands_);
        }
        // A band shown by a computed name may be any band of the report (the one a name finds).
        if (shownBands_->computed)
            for (const ReportPage& page : e_.layout_.pages())
                for (const Band& band : page.bands()) {
                    if (reportBands_.value(band.name().toUpper()) != band.component()) continue;
                    const QList<View> views = band.views();
                    if (std::any_of(views.begin(), views.end(), mayHoldAggregates)) shownBands_->withAggregates.push_back(band.component());
                }
    }
    return *shownBands_;
}

// The aggregates of the bands of other report pages that the script may show here: those it
// names in its calls with their child bands, and with a call that computes the band's name
// every band of the report whose objects hold aggregates. One a memo of this page holds is
// that memo's (found by its text); one naming a data band of this page adds up that band's
// rows, one naming none the rows of the page's first master band, as a band of the page outside
// its data does. They add up from the page's start, so the band shows its totals wherever the
// script shows it. One naming a band this page does not have is still answered only where a
// memo holds it.
void ReportEngine::Run::setUpShownBandAggregates() {
    const ShownBands& shown = bandsShown();
    for (const QString& name : shown.named) {
        if (bandByName(name)) continue;
        for (BandNode* b = bandOfReport(name); b; b = b->child) setUpShownBand(b);
    }
    for (Component* c : shown.withAggregates) {
        const Band band(c);
        if (!bandByName(band.name())) setUpShownBand(otherPageBand(band));
    }
}

void ReportEngine::Run::setUpShownBand(BandNode* b) {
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

}  // namespace rpt
