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
    // A subreport run sets up a page of its own: it counts as many steps as a few bands.
    RunBudget::steps(kSubreportSteps, RunBudget::Step::Subreport);
    runningSubpages_.insert(pageComponent);
    ++inSubreport_;
    // The page being filled is put aside whole; the subreport's page starts from nothing.
    PageState saved = std::exchange(pg_, PageState{});
    PreparedPage scratch;
    double height = 0;
    try {
        setPage(v.subreportPage);
        buildPage(pg_.page);
        for (BandNode* b : {pg_.pageHeader, pg_.pageFooter, pg_.columnHeader, pg_.columnFooter})
            if (b) for (const ViewNode& n : b->views) skip(n.view, QStringLiteral("page headers and footers of a subreport page are not printed"));
        pg_.current = &scratch;
        if (!counting_)
            for (const ViewNode& n : pg_.looseViews) placeView(n, QPointF(0, 0));
        if (pg_.title) showBand(pg_.title, false);
        for (DataNode* m : pg_.masters) runData(m);
        if (pg_.summary) {
            showBand(pg_.summary, false);
            resetAccumulators(pg_.summary);
        }
        height = pg_.y;
    } catch (...) {
        pg_ = std::move(saved);
        --inSubreport_;
        runningSubpages_.remove(pageComponent);
        throw;
    }
    pg_ = std::move(saved);
    --inSubreport_;
    runningSubpages_.remove(pageComponent);
    out = std::move(scratch.items);
    return height;
}

// A cross-tab's table from all rows of its dataset: a query runs again for it; a host dataset
// is read from its first row unless a band is walking it.
double ReportEngine::Run::runCrossTab(const ViewNode& v, std::vector<PageItem>& out) {
    const QString name = v.cross->datasetName();
    std::unique_ptr<ReportDataset> owned;
    ReportDataset* ds = nullptr;
    try {
        if (Query q = queryNamed(name)) {
            owned = e_.data_.openQuery(q, bindParams(q));
            ds = owned.get();
        } else if (datasets_.count(name.toUpper()) == 0) {
            ds = e_.data_.dataset(name);
        } else {
            skip(v.view, QStringLiteral("its dataset %1 is walked by a band at the same time").arg(name));
            return 0;
        }
        if (!ds) throw StopPreparation{QStringLiteral("%1: unknown dataset \"%2\"").arg(v.view.name(), name)};
        out.clear();
        return v.cross->build(*ds, out);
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
        skip(v.view, v.st->hiddenInLayout ? QStringLiteral("hidden (Visible is False)") : QStringLiteral("hidden by the script"));
        return;
    }
    Laid l{&v, {}, {}, v.st->top, v.st->height};
    if (v.memo && v.kind != ViewKind::Barcode && v.kind != ViewKind::Barcode2D) {
        l.text = v.st->shown = expandMemo(v);
        fire(v.onAfterData, v.view);
        if (v.st->textSet) l.text = v.st->shown = expandMemo(v);
        layoutText(v, l);
    }
    if (v.kind == ViewKind::Subreport) l.height = qMax(l.height, runSubreport(v, l.inner));
    if (v.cross) l.height = qMax(l.height, runCrossTab(v, l.inner));
    placeLaid(l, origin);
    fire(v.onAfterPrint, v.view);
}

}  // namespace rpt
