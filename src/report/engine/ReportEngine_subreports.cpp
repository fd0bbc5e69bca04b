// Subreports, cross-tabs and the views outside bands: a subreport's page run inside its object,
// a cross-tab's table from its dataset.
#include "ReportEngineRun.h"
#include "RtlExceptions.h"
#include <utility>

namespace rpt {

// ---- subreports ----

namespace {
constexpr qint64 kSubreportSteps = 8;
}

// Runs a subreport's page (title, data bands with their headers, footers and groups, summary;
// its page header and footer have no page of their own and are left out) from y = 0 with no
// page breaks. Its items go to out, relative to the object's top-left; returns their height.
double ReportEngine::Run::runSubreport(const ViewNode& v, std::vector<PageItem>& out) {
    const Component* pageComponent = v.subreportPage.component();
    if (runningSubpages_.contains(pageComponent))
        throw StopPreparation{QStringLiteral("%1: subreport page \"%2\" contains itself").arg(v.view.name(), v.subreportPage.name())};
    if (inSubreport_ >= kMaxSubreportDepth)
        throw StopPreparation{QStringLiteral("%1: subreports are nested more than %2 deep here").arg(v.view.name()).arg(kMaxSubreportDepth)};
    if (stackRunsLow()) nestedTooDeeply(v.view.name());
    // A subreport run sets up a page of its own: it counts as many steps as a few bands.
    RunBudget::steps(kSubreportSteps, RunBudget::Step::Subreport);
    runningSubpages_.insert(pageComponent);
    ++inSubreport_;
    // The page being filled is put aside whole; the subreport's page starts from nothing.
    PageState saved = std::exchange(pg_, PageState{});
    PreparedPage scratch;
    double height = 0;
    try {
        enterSubpage(v.subreportPage);
        for (BandNode* b : {pg_.pageHeader, pg_.pageFooter, pg_.columnHeader, pg_.columnFooter})
            if (b) for (const ViewNode& n : b->views) skip(n.view, QStringLiteral("page headers and footers of a subreport page are not printed"));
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
    return height;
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
        d->passTaken = 0;
        for (GroupNode& g : d->groups) g.current = Value();
    }
    setUpAccumulators();
}

namespace {

// The rows of one pass of a data band, as the walk will take them, read as a dataset without
// copying them.
class PassRows : public ReportDataset {
public:
    PassRows(QList<FieldInfo> fields, std::vector<const QVariantList*> rows) : fields_(std::move(fields)), rows_(std::move(rows)) {}
    QList<FieldInfo> fields() const override { return fields_; }
    void first() override { pos_ = 0; }
    void next() override { if (pos_ < rows_.size()) ++pos_; }
    bool eof() const override { return pos_ >= rows_.size(); }
    bool value(const QString& field, QVariant& out) const override {
        const int i = fieldIndex(field);
        if (i < 0) return false;
        valueAt(i, out);
        return true;
    }
    void valueAt(int index, QVariant& out) const override {
        const QVariantList& row = *rows_[pos_];
        out = index >= 0 && index < row.size() ? row[index] : QVariant();
    }
private:
    QList<FieldInfo> fields_;
    std::vector<const QVariantList*> rows_;
    size_t pos_ = 0;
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

// A cross-tab in a data band that walks the cross-tab's own dataset: one table for the band's
// pass, over the row being shown and the rest of the walk's rows (those its Filter lets
// through), up to the last row of the row's innermost group when the band has groups; so too in a
// child band of such a band. The walk then passes over those rows (passOverTaken), so the band
// prints once for them. False when the band walks another dataset.
bool ReportEngine::Run::crossTabOfPass(const ViewNode& v, const BandNode* band, std::vector<PageItem>& out, double& height) {
    DataNode* d = rowBandOf(band);
    if (!d || d->datasetName.compare(v.cross->datasetName(), Qt::CaseInsensitive) != 0) return false;
    auto open = datasets_.find(d->datasetName.toUpper());
    if (open == datasets_.end() || open->second.eof()) return false;
    out.clear();
    height = 0;
    // The rows after this one are read into the dataset's queue, where the walk takes them.
    OpenDataset& od = open->second;
    const QVariantList current = od.row;
    std::vector<size_t> passing;
    for (size_t i = 0;; ++i) {
        if (i == od.ahead.size() && !od.readAhead()) break;
        RunBudget::consult();
        od.row = od.ahead[i];
        // A row the Filter leaves out is passed over by the walk too; a row of another group is
        // the next pass's.
        if (!rowPasses(d)) continue;
        if (!inSameGroups(d)) break;
        passing.push_back(i);
    }
    od.row = current;
    std::vector<const QVariantList*> rows{&current};
    for (size_t i : passing) rows.push_back(&od.ahead[i]);
    PassRows pass(od.ds->fields(), std::move(rows));
    try {
        height = v.cross->build(pass, out);
    } catch (const Exception& ex) {
        throw StopPreparation{QStringLiteral("%1: %2").arg(v.view.name(), ex.Message())};
    }
    d->passTaken = passing.size();
    return true;
}

// A cross-tab's table from all rows of its dataset: a query runs again for it; a host dataset
// is read from its first row, and a band walking it (the cross-tab in its header or footer, or
// in a subreport inside it) finds its cursor back where it stood. In a data band walking its
// dataset, one table per pass of the band (crossTabOfPass).
double ReportEngine::Run::runCrossTab(const ViewNode& v, std::vector<PageItem>& out, const BandNode* band) {
    const QString name = v.cross->datasetName();
    if (double height = 0; crossTabOfPass(v, band, out, height)) return height;
    std::unique_ptr<ReportDataset> owned;
    ReportDataset* ds = nullptr;
    OpenDataset* walked = nullptr;
    try {
        if (Query q = queryNamed(name)) {
            owned = e_.data_.openQueryOrStop(q, bindParams(q));
            ds = owned.get();
        } else {
            ds = e_.data_.dataset(name);
            if (auto it = datasets_.find(name.toUpper()); it != datasets_.end()) walked = &it->second;
        }
        if (!ds) throw StopPreparation{QStringLiteral("%1: unknown dataset \"%2\"").arg(v.view.name(), name)};
        out.clear();
        const double height = v.cross->build(*ds, out);
        if (walked) walked->reposition();
        return height;
    } catch (const Exception& ex) {
        throw StopPreparation{QStringLiteral("%1: %2").arg(v.view.name(), ex.Message())};
    }
}

Value ReportEngine::Run::evalView(const ViewNode& v, const Expr& e) {
    try {
        return evaluate(e, *this);
    } catch (const Exception& ex) {
        throw StopPreparation{QStringLiteral("%1: %2").arg(v.view.name(), ex.Message())};
    }
}

void ReportEngine::Run::placeView(const ViewNode& v, const QPointF& origin) {
    fire(v.onBeforePrint, v.view);
    if (!v.st->visible) {
        RunBudget::consult(RunBudget::Step::Object);
        skip(v.view, v.st->hiddenInLayout ? QStringLiteral("hidden (Visible is False)") : QStringLiteral("hidden by the script"));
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
