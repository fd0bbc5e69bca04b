// The band engine: the run's start over the report pages, a preparation in one or two passes,
// and why an object was not drawn. The run itself is split by section into ReportEngine_*.cpp.
#include "ReportEngineRun.h"
#include "expr/Vocabulary.h"
#include "model/PropertyValues.h"
#include "RtlDateTime.h"
#include "RtlExceptions.h"
#include <QRegularExpression>
#include <functional>

namespace rpt {

namespace {

bool scriptIsEmpty(const QString& script) {
    static const QRegularExpression beginEnd(QStringLiteral("^begin\\s+end\\.?$"), QRegularExpression::CaseInsensitiveOption);
    const QString t = script.trimmed();
    return t.isEmpty() || beginEnd.match(t).hasMatch();
}

}  // namespace

// ---- the run ----

void ReportEngine::Run::execute() {
    now_ = e_.clock_ ? *e_.clock_ : QDateTimeToDateTime(QDateTime::currentDateTime());
    indexNames();
    // Objects a script reaches by name: views, bands and pages. Query and dataset objects are
    // not among them, so <Rows."amount"> reads the field even where a query is called Rows.
    for (Component* c : e_.layout_.allObjects())
        if (!c->name().isEmpty()
            && (View(c).kind() != ViewKind::NotAView || Band(c).kind() != BandKind::NotABand || c->className() == QLatin1String("TfrxReportPage") || c->className() == QLatin1String("TfrxDMPPage")))
            objectsByName_.insert(c->name().toUpper(), c);
    for (Component* dialog : e_.layout_.dialogPages())
        for (Component* c : dialog->allObjects())
            if (!c->name().isEmpty() && !objectsByName_.contains(c->name().toUpper())) dialogControls_.insert(c->name().toUpper(), c);
    if (e_.script_) {
        script_ = std::make_unique<ScriptRunner>(e_.script_, *this);
        try {
            script_->runMain();
        } catch (const EScriptError& ex) {
            throw StopPreparation{QStringLiteral("Report script: %1").arg(ex.Message())};
        }
    }
    // OnStartReport after the script's main block (handler warns about a routine the script
    // lacks, also where there is no script).
    fire(handler(e_.layout_.root(), "OnStartReport"), View(e_.layout_.root()));
    warnEventsNotRun();
    // Pages that subreports show are run inside their objects, not as pages of their own.
    QSet<QString> subreportPages;
    for (Component* c : e_.layout_.allObjects())
        if (View(c).kind() == ViewKind::Subreport) subreportPages.insert(c->attr(QStringLiteral("Page")).toUpper());
    runReport(subreportPages);
    // OnStopReport: after the last page, also when a script stopped the report.
    fire(handler(e_.layout_.root(), "OnStopReport"), View(e_.layout_.root()));
    warnUndrawable();
}

// The report's pages in order, once, or once for each row of the report's own dataset (its
// DataSet): that walk stands in its dataset while the pages run, so their bands and memos read
// its row, and a band walking the same dataset takes its one cursor (the walk ends with it).
// Page numbers go on from one row's pages to the next. Without EngineOptions.PrintIfEmpty a
// report whose data is empty has no pages: its dataset has no rows, or, without one, it has
// data bands and none of them printed a row.
void ReportEngine::Run::runReport(const QSet<QString>& subreportPages) {
    const auto runPages = [&] {
        for (const ReportPage& page : e_.layout_.pages())
            if (!subreportPages.contains(page.name().toUpper()) && !stopped_) runPage(page);
    };
    const bool printIfEmpty = e_.layout_.root()->boolean(QStringLiteral("EngineOptions.PrintIfEmpty"), true);
    QString name = View(e_.layout_.root()).dataSetName();
    // A report whose DataSet names a dataset it does not have prints its pages once, as without
    // one: layouts keep such a name after their dataset was renamed or removed, and print whole.
    if (!name.isEmpty() && !knownDataset(name)) {
        e_.warnings_ << QStringLiteral("Report: its dataset \"%1\" is not a dataset of the report: its pages print once").arg(name);
        name.clear();
    }
    if (name.isEmpty()) {
        runPages();
        if (!printIfEmpty && reportHasDataBands_ && rowsShown_ == 0) {
            report.pages.clear();
            report.outline.clear();
        }
        return;
    }
    OpenDataset* od = nullptr;
    try {
        od = walkDataset(name);
    } catch (const StopPreparation&) {
        throw;
    } catch (const Exception& ex) {
        throw StopPreparation{QStringLiteral("%1: %2").arg(name, ex.Message())};
    }
    if (!od) throw StopPreparation{QStringLiteral("Report: unknown dataset \"%1\"").arg(name)};
    reportDataset_ = name.toUpper();
    ++od->walks;
    if (od->eof()) {
        if (printIfEmpty) runPages();
    }
    while (!od->eof() && !stopped_) {
        RunBudget::consult(RunBudget::Step::Row);
        const qint64 at = od->recNo;
        runPages();
        od->advancePast(at);
    }
    --od->walks;
}

// ---- the engine ----

ReportEngine::ReportEngine(const Layout& layout, DataProvider& data) : layout_(layout), data_(data) {}
ReportEngine::~ReportEngine() = default;

void ReportEngine::setVariable(const QString& name, const Value& value) { variables_.insert(name.toUpper(), value); }

void ReportEngine::clearErrors() {
    errors_.clear();
    warnings_.clear();
    hasError_ = false;
}

bool ReportEngine::prepare() {
    // The run's budget: the caller's (a Report preparing and writing), or one of its own.
    const RunBudget::Scope budget;
    report_ = PreparedReport();
    hasError_ = false;
    drawn_.clear();
    notDrawn_.clear();
    script_.reset();
    if (!scriptIsEmpty(layout_.scriptText())) {
        try {
            script_ = parseScript(layout_.scriptText());
        } catch (const EScriptError& ex) {
            errors_ << QStringLiteral("Report script: %1").arg(ex.Message());
            hasError_ = true;
            explainUndrawn();
            return false;
        }
    }
    if (!layout_.dialogPages().isEmpty())
        warnings_ << QStringLiteral("dialog pages are not shown; the report is prepared without them");
    // What the layout stores and the engine does not apply yet, said once per run.
    warnings_ << notAppliedWarnings(layout_.root());
    // ... and the values of properties it applies that it does not apply or know.
    warnings_ << valueWarnings(layout_.root());
    // The number of pages, in any spelling (TotalPages#, TotalPages, Engine.TotalPages), read
    // anywhere (a memo, a condition, a variable, the script): a first pass counts the pages
    // (and keeps none).
    bool needsTotal = mentionsTotalPages(layout_.scriptText());
    for (Component* c : layout_.allObjects()) {
        for (int i = 0; i < c->attrCount() && !needsTotal; ++i) needsTotal = mentionsTotalPages(c->attrValue(i));
        if (const View v(c); !needsTotal && v.kind() != ViewKind::NotAView) needsTotal = mentionsTotalPages(v.text());
    }
    for (const ReportVariable& var : layout_.variables())
        if (mentionsTotalPages(var.value)) needsTotal = true;
    // A layout may ask for two passes itself (its script reads Engine.FinalPass).
    doublePass_ = layout_.root()->boolean(QStringLiteral("EngineOptions.DoublePass"), false);
    needsTotal = needsTotal || doublePass_;
    const QStringList before = warnings_;
    try {
        int total = 0;
        std::vector<int> counted;
        QHash<QString, Value> setByScript;
        if (needsTotal) {
            RunBudget::countingStarted();
            Run first(*this, 0, true);
            first.execute();
            total = first.pagesMade();
            counted = std::move(first.numberRuns);
            setByScript = std::move(first.scriptVariables_);
            warnings_ = before;   // warnings of the first pass are not repeated
        }
        // The pass that prints: its pages are what the progress counts (of those counted).
        RunBudget::passStarted();
        Run run(*this, total);
        run.countedRuns = std::move(counted);
        run.scriptVariables_ = std::move(setByScript);
        run.execute();
        report_ = std::move(run.report);
        const ReportOptions opts = layout_.reportOptions();
        report_.title = opts.name;
        report_.author = opts.author;
    } catch (const StopPreparation& stop) {
        errors_ << stop.message;
        hasError_ = true;
    } catch (const Exception& ex) {
        errors_ << ex.Message();
        hasError_ = true;
    } catch (const std::bad_alloc&) {
        // Memory the budget did not see coming (the system's limit is lower than the budget).
        errors_ << QStringLiteral("the run could not get the memory it needed and was stopped");
        hasError_ = true;
    }
    if (hasError_) report_ = PreparedReport();
    explainUndrawn();
    return !hasError_;
}

void ReportEngine::explainUndrawn() {
    // Dialog pages are left out with a warning of their own.
    std::function<void(Component*)> onDialog = [&](Component* c) {
        notDrawn_.insert(c, NotDrawn{QStringLiteral("dialog pages are not shown"), true, true});
        for (Component* child : c->children()) onDialog(child);
    };
    for (Component* dialog : layout_.dialogPages()) onDialog(dialog);
    for (Component* c : layout_.allObjects()) {
        const View v(c);
        if (v.kind() == ViewKind::NotAView || drawn_.contains(c) || notDrawn_.contains(c)) continue;
        const Component* parent = c->parent();
        const Band band(const_cast<Component*>(parent));
        if (hasError_) notDrawn_.insert(c, NotDrawn{QStringLiteral("preparation ended with an error")});
        else if (parent && band.kind() != BandKind::NotABand && !band.visible())
            notDrawn_.insert(c, NotDrawn{QStringLiteral("its band %1 is hidden").arg(band.name())});
        else if (parent && band.kind() != BandKind::NotABand)
            notDrawn_.insert(c, NotDrawn{QStringLiteral("its band %1 printed no rows").arg(band.name())});
    }
}

QString ReportEngine::notDrawnReason(const Component* object) const {
    return notDrawn_.value(object).reason;
}

QStringList ReportEngine::unaccountedObjects() const {
    QStringList out;
    for (Component* c : layout_.allObjects()) {
        if (View(c).kind() == ViewKind::NotAView || drawn_.contains(c) || !c->boolean(QStringLiteral("Visible"), true)) continue;
        const auto it = notDrawn_.constFind(c);
        if (it == notDrawn_.constEnd() || it->reason.isEmpty()) out << c->name();
        else if (it->leftOut && !it->warned) out << QStringLiteral("%1: %2").arg(c->name(), it->reason);
    }
    return out;
}

}  // namespace rpt
