// Subreports, cross-tabs and the views outside bands: a subreport's page run inside its object,
// a cross-tab's table from its dataset.
#include "ReportEngineRun.h"
#include "RtlExceptions.h"

namespace rpt {

// ---- subreports ----

ReportEngine::Run::SavedPage ReportEngine::Run::savePage() {
    return SavedPage{std::move(bands_), std::move(dataNodes_), std::move(masters_), title_, summary_, pageHeader_, pageFooter_,
                     columnHeader_, columnFooter_, std::move(overlays_), std::move(looseViews_), std::move(reprintHeaders_),
                     page_, current_, y_, contentTop_, columnTop_, columnX_, column_, std::move(accumulators_), keep_, keepDepth_};
}

void ReportEngine::Run::restorePage(SavedPage&& s) {
    bands_ = std::move(s.bands);
    dataNodes_ = std::move(s.dataNodes);
    masters_ = std::move(s.masters);
    title_ = s.title; summary_ = s.summary; pageHeader_ = s.pageHeader; pageFooter_ = s.pageFooter;
    columnHeader_ = s.columnHeader; columnFooter_ = s.columnFooter;
    overlays_ = std::move(s.overlays);
    looseViews_ = std::move(s.looseViews);
    reprintHeaders_ = std::move(s.reprintHeaders);
    setPage(s.page);
    current_ = s.current;
    y_ = s.y; contentTop_ = s.contentTop; columnTop_ = s.columnTop; columnX_ = s.columnX; column_ = s.column;
    accumulators_ = std::move(s.accumulators);
    keep_ = s.keep;
    keepDepth_ = s.keepDepth;
}

// Runs a subreport's page (title, data bands with their headers, footers and groups, summary;
// its page header and footer have no page of their own and are left out) from y = 0 with no
// page breaks. Its items go to out, relative to the object's top-left; returns their height.
double ReportEngine::Run::runSubreport(const ViewNode& v, std::vector<PageItem>& out) {
    const Component* pageComponent = v.subreportPage.component();
    if (runningSubpages_.contains(pageComponent))
        throw StopPreparation{QStringLiteral("%1: subreport page \"%2\" contains itself").arg(v.view.name(), v.subreportPage.name())};
    runningSubpages_.insert(pageComponent);
    ++inSubreport_;
    SavedPage saved = savePage();
    PreparedPage scratch;
    double height = 0;
    try {
        setPage(v.subreportPage);
        buildPage(page_);
        for (BandNode* b : {pageHeader_, pageFooter_, columnHeader_, columnFooter_})
            if (b) for (const ViewNode& n : b->views) skip(n.view, QStringLiteral("page headers and footers of a subreport page are not printed"));
        current_ = &scratch;
        y_ = contentTop_ = columnTop_ = columnX_ = 0;
        column_ = 0;
        keepDepth_ = 0;
        if (!counting_)
            for (const ViewNode& n : looseViews_) placeView(n, QPointF(0, 0));
        if (title_) showBand(title_, false);
        for (DataNode* m : masters_) runData(m);
        if (summary_) {
            showBand(summary_, false);
            resetAccumulators(summary_);
        }
        height = y_;
    } catch (...) {
        restorePage(std::move(saved));
        --inSubreport_;
        runningSubpages_.remove(pageComponent);
        throw;
    }
    restorePage(std::move(saved));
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
