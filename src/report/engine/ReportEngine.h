// The band engine: runs a layout's report pages over the data and builds prepared pages.
//
// Bands are taken in the order of their position on the page. A header, group header belongs to
// the next data band below it, a footer to the nearest data band above it that has none yet, a
// group footer to the innermost open group. Master, detail and sub-detail bands nest by their
// level. Each row shows its group headers and footers as the group conditions change, the data
// band, its child band and then the detail bands, whose queries are opened again for each master
// row (parameters referring to master fields take the master's current values).
//
// The report script runs first (its main block, then OnStartReport; OnStopReport after the last
// page); report pages call their OnBeforePrint and OnAfterPrint as each of their pages starts and
// ends, bands and views their OnBeforePrint, OnAfterData and OnAfterPrint handlers as they print,
// and what a handler changes (Visible, Height, Text ...) holds for the rest of the run. Any other
// event a layout stores is warned about once, unless it is one of the preview's pointer events. Scripts also reach the Engine
// object (FreeSpace, FinalPass, ShowBand ...). Subreports run their page's bands inside their
// object.
//
// Preparation stops at the first error (an unknown dataset or field, an expression that does
// not parse or evaluate, a query that fails, a script error with its object and line): the error
// goes to errors() and no page is kept. What the engine cannot run (dialog pages, charts,
// cross-tabs a script fills) goes to warnings() and the report is prepared without it.
#pragma once
#include "data/ReportData.h"
#include "expr/Functions.h"
#include "expr/Value.h"
#include "model/Layout.h"
#include "pages/PreparedPages.h"
#include <QHash>
#include <QSet>
#include <QStringList>
#include <memory>
#include <optional>

namespace rpt {

struct ScriptProgram;

class ReportEngine {
public:
    ReportEngine(const Layout& layout, DataProvider& data);
    ~ReportEngine();
    ReportEngine(const ReportEngine&) = delete;
    ReportEngine& operator=(const ReportEngine&) = delete;

    // Functions the host adds to the expression language (Encrypt, Decrypt ...); not owned.
    void setFunctions(const FunctionRegistry* functions) { functions_ = functions; }
    // A value for a report variable that takes precedence over the layout's expression.
    void setVariable(const QString& name, const Value& value);
    // The clock behind Date, Time and Now (the machine's clock when unset).
    void setClock(TDateTime now) { clock_ = now; }
    // Prepared pages kept in memory; the others wait in the page cache file (see PageList).
    void setMemoryPages(size_t pages) { memoryPages_ = pages; }
    // Pages one preparation may make; past them it ends with an error (a layout that repeats a
    // band without end must not run for minutes). A band without data prints at most
    // kMaxRowCount rows.
    static constexpr int kDefaultPageLimit = 100'000;
    static constexpr int kMaxRowCount = 1'000'000;
    // Subreports inside subreports: real layouts nest a few; a chain deeper than this is
    // refused (each level takes the stack of a page run).
    static constexpr int kMaxSubreportDepth = 64;
    // The other walks that follow what a layout references end at a cycle and at a depth no
    // real layout reaches, each with a sentence naming the object: a band's chain of child
    // bands, report variables whose values read other variables, queries whose parameters read
    // datasets that open more queries, bands a script shows from the events of bands it
    // showed (Engine.ShowBand), and group headers nested in a data band's groups (nesting
    // follows their position, so it cannot come back). Levels of different walks nested in
    // each other end where the thread's stack runs low (budget/StackRoom.h).
    static constexpr int kMaxChildChain = 256;
    static constexpr int kMaxVariableDepth = 64;
    static constexpr int kMaxQueryDepth = 64;
    static constexpr int kMaxShownDepth = 32;
    static constexpr int kMaxGroupDepth = 256;
    // The paper a report page may declare, in mm: wider or higher than any paper or roll a
    // printer or a PDF page takes is refused, as is a margin that leaves nothing to print on.
    static constexpr double kMaxPaperMm = 5080;   // 200 inches, the largest PDF page
    void setPageLimit(int pages) { pageLimit_ = pages; }

    // Builds the pages; runs twice when a text reads the number of pages (TotalPages#, in any spelling) or the layout asks for two
    // passes (the first pass keeps no page; what scripts Set in it holds in the final one). False when an error ended
    // preparation; the prepared report is empty then.
    bool prepare();
    const PreparedReport& report() const { return report_; }
    // Hands the prepared pages over without copying them; report() is empty afterwards.
    PreparedReport takeReport() { return std::move(report_); }
    // The error that ended preparation (and a script that did not parse).
    const QStringList& errors() const { return errors_; }
    // What the engine left out and prepared the report without, in the order it arose (a chart,
    // a dialog page, a picture it cannot read); no "Warning: " prefix: who shows them adds one.
    const QStringList& warnings() const { return warnings_; }
    bool hasErrors() const { return hasError_; }
    void clearErrors();

    // After prepare(): whether a view of the layout was drawn on some page, and if not, why
    // (hidden, a kind that is not supported, nothing to draw, its band printed no rows ...).
    // Both false/empty only for an object the engine lost, which must not happen.
    bool wasDrawn(const Component* object) const { return drawn_.contains(object); }
    QString notDrawnReason(const Component* object) const;
    // After prepare(): the views the layout stores visible that printed no item although no
    // warning names them, as "Name: reason" ("Name" alone when the engine gives no reason).
    // A view that printed nothing as its layout, data or script asked (hidden, its band printed
    // no rows, nothing to show on any row) is accounted for; one the engine left out must be
    // named in a warning. Empty after every run: a check for layouts of any kind.
    QStringList unaccountedObjects() const;

private:
    class Run;
    const Layout& layout_;
    DataProvider& data_;
    const FunctionRegistry* functions_ = nullptr;
    QHash<QString, Value> variables_;   // upper-case name
    std::optional<TDateTime> clock_;
    size_t memoryPages_ = PageList::kDefaultMemoryPages;
    int pageLimit_ = kDefaultPageLimit;
    bool doublePass_ = false;   // the layout asks for two passes (EngineOptions.DoublePass)
    PreparedReport report_;
    QStringList errors_;
    QStringList warnings_;
    bool hasError_ = false;
    std::shared_ptr<const ScriptProgram> script_;   // the parsed report script, when there is one
    QSet<const Component*> drawn_;
    // Why a view printed nothing: its reason, and whether the engine left it out (rather than
    // the layout, data or a script) and a warning names it.
    struct NotDrawn {
        QString reason;
        bool leftOut = false;
        bool warned = false;
    };
    QHash<const Component*, NotDrawn> notDrawn_;
    void explainUndrawn();
};

}  // namespace rpt
