// RunBudget: the one budget of a report run (a preparation with the writing of its output).
//
// Whatever a stored layout holds, an unattended run must end within seconds and well under 1 GB
// with an error that says what was too much. Instead of a bound per road (text, arrays, pictures,
// pages ...), one budget is opened for the run and consulted at the points every road passes:
// each band shown, object drawn, memo expanded, expression evaluated, aggregate added to,
// subreport run, cross-tab cell added, script statement, picture decoded (a Windows metafile's
// player counted by the memory it works through, an enhanced metafile's converter by the work
// its records will take) and page written. One
// budget serves the run from reading its layout to the last byte of its output written. It holds
//   - the process's memory, measured (not summed per structure) every so often and whenever a
//     large allocation is announced: the run may grow it by at most kMemoryLimit;
//   - the run's steps: every point above counts (an expression as many as it has operands and
//     operators, an object left out as one drawn); a run may take kRunSteps, and more for what
//     it prints and reads: kRunStepsPerPage for each page it makes and kRunStepsPerItem for each
//     item printed on it, kRunStepsPerPageWritten for each page it writes, and kRunStepsPerRow
//     for each data row it reads. A long report runs to its end, while work out of proportion to
//     what it prints and reads (an empty subreport run a billion times, a memo adding up a
//     hundred thousand terms on every row, hidden objects or bands evaluated on page after page
//     that prints next to nothing, a Filter passing over a long detail's rows again under each
//     master) ends within seconds; work the run waits for, which only its time measures (a
//     statement run again under the walk of its own dataset), counts a step for each
//     kWaitNsPerStep it takes;
//   - the run's work: bytes of texts and arrays made, copied or read whole by scripts and memos,
//     and texts measured to lay them out, whether for a page made or a page written
//     (kWorkLimit, and kWorkPerPage for each page made or written), the statements scripts ran
//     (kStepLimit), counted once per run, not per event call, and the pixels its pictures decode
//     to (kPictureLimit);
//   - the page file (the prepared pages past those kept in memory, see PageList): it may
//     hold kPageFileLimit, and kPageFilePerPage more for each page made or written, so that a
//     report whose pages are out of proportion (a large picture drawn anew on every row) ends
//     with an error that names the file long before it fills the disk;
//   - a stop request (SIGTERM, SIGINT, SIGHUP): the next consult ends the run, and so does the
//     next poll of a loop whose turns count as no steps (see poll).
// Any of them ends the run the same way: ERunBudget (or ERunStopped) raised from the consult.
// Once spent, a budget stays spent: a caller that swallows the error meets it again at the
// next consult.
//
// A budget belongs to the thread that opened it (RunBudget::Scope). Scopes nest: an inner one
// (the engine's, inside the one a Report opens for preparation and writing, inside the one an
// unattended run opens before it reads the stored layout) joins the outer.
// Without an open scope (the designer drawing a picture, the preview painting a page) nothing
// is counted and no consult raises.
#pragma once
#include "RtlExceptions.h"
#include <QString>
#include <QtGlobal>
#include <functional>

namespace rpt {

// The run was over its budget; the message names what was too much.
class ERunBudget : public Exception {
public:
    using Exception::Exception;
};

// The process was told to stop (a termination signal) while the run went on.
class ERunStopped : public ERunBudget {
public:
    using ERunBudget::ERunBudget;
};

class RunBudget {
public:
    // The process may grow by this much over what it held when the run started.
    static constexpr qint64 kMemoryLimit = 256LL * 1024 * 1024;
    // Bytes of texts and arrays scripts and memos may make, copy, read whole or measure in one
    // run.
    static constexpr qint64 kWorkLimit = 256LL * 1024 * 1024;
    // Script statements one run may execute.
    static constexpr qint64 kStepLimit = 5'000'000;
    // What each page the run makes adds to its work and its statements: a long report may do
    // as much more as it has pages, while work that makes no pages (a loop, a text copied again
    // and again, a memo of a million characters on each row) ends within the base amounts.
    static constexpr qint64 kWorkPerPage = 1024 * 1024;
    static constexpr qint64 kStepsPerPage = 2'000;
    // Bytes of pixels the run's pictures may decode to, together (decoding takes time by the
    // pixel, whatever size the picture is kept at).
    static constexpr qint64 kPictureLimit = 2048LL * 1024 * 1024;
    // Steps of the run (see Step): a base amount, and what each page made and item printed on
    // it, each page written and each data row read adds. A plain list takes some 40 steps a row
    // of 8 memos, and a page of one some 2,000; a row of a report that adds up many totals or
    // walks details takes some hundreds. A page made earns for what it prints: a page of a plain
    // list (some 400 items) earns about 40,000 steps, one that prints next to nothing 2,000, so
    // work that prints nothing (hidden objects and bands, memos without width, rows left out)
    // is paid by the base amount, the rows read and what the pages around it print, and a layout
    // that runs such work on page after page ends long before its 100,000th page.
    static constexpr qint64 kRunSteps = 20'000'000;
    static constexpr qint64 kRunStepsPerPage = 2'000;
    static constexpr qint64 kRunStepsPerItem = 100;
    static constexpr qint64 kRunStepsPerPageWritten = 50'000;
    static constexpr qint64 kRunStepsPerRow = 200;
    // A row a query's Filter passes over again, in a walk of an opening after the one that
    // first read it (a filtered detail walked again under each master): a row read earns
    // kRunStepsPerRow once, and each later pass over it costs this much and one for each of
    // its fields, so that a Filter that keeps nothing of a long detail does not earn its walks
    // under thousands of masters from the first one.
    static constexpr qint64 kRunStepsPerRowPassedAgain = 20;
    // Work the run waits for rather than does (a statement run again and the rows read again
    // from its server as a script opens anew the dataset a band walks) counts a step for each
    // this many nanoseconds it takes: how long a server computes a result or sends its rows
    // is known only by the time it takes.
    static constexpr qint64 kWaitNsPerStep = 100;
    // Bytes the page file may hold: a base amount and more for each page made or written. A
    // page of a list takes some tens of kB there; a picture is stored once however often it
    // is printed.
    static constexpr qint64 kPageFileLimit = 4096LL * 1024 * 1024;
    static constexpr qint64 kPageFilePerPage = 1024 * 1024;

    // What a step of the run was, for the message that names what the run did most.
    enum class Step : quint8 {
        Other, Band, Row, Object, Expression, Aggregate, Subreport, CrossTabCell, Script, Text, Metafile, RowPassedAgain, Reopening, Count
    };

    struct Limits {
        qint64 memory = kMemoryLimit;
        qint64 work = kWorkLimit;
        qint64 steps = kStepLimit;
        qint64 pictures = kPictureLimit;
        qint64 workPerPage = kWorkPerPage;
        qint64 stepsPerPage = kStepsPerPage;
        qint64 runSteps = kRunSteps;
        qint64 runStepsPerPage = kRunStepsPerPage;
        qint64 runStepsPerItem = kRunStepsPerItem;
        qint64 runStepsPerPageWritten = kRunStepsPerPageWritten;
        qint64 runStepsPerRow = kRunStepsPerRow;
        qint64 pageFile = kPageFileLimit;
        qint64 pageFilePerPage = kPageFilePerPage;
    };

    // Opens a budget for the calling thread, or joins the one open there.
    class Scope {
    public:
        Scope();
        explicit Scope(const Limits& limits);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        RunBudget& budget() { return *budget_; }
    private:
        RunBudget* budget_;
        RunBudget* owned_ = nullptr;
    };

    // The budget open in this thread, or null (also while its progress hook runs).
    static RunBudget* current();

    // A point every road passes: counts, looks at the stop request, and now and then measures
    // the process's memory. Raises ERunBudget / ERunStopped.
    static void consult() {
        if (RunBudget* b = current()) b->tick(Step::Other);
    }
    // The same, counted as a step of what (a band placed, an object drawn ...).
    static void consult(Step what) {
        if (RunBudget* b = current()) b->tick(what);
    }
    // n steps of what at once (an expression of n operands and operators, the cells a
    // cross-tab's row adds to): a consult that counts as n.
    static void steps(qint64 n, Step what) {
        if (RunBudget* b = current()) b->tick(what, n);
    }
    // A turn of a loop whose turns are no steps of the run (bytes or elements read, rows passed
    // over, parts of a file assembled or copied): counts nothing, but sees a stop request or a
    // Cancel at once and lets the budget's clock run (memory, the progress window) as a consult
    // does. Every loop that may run long without a consult polls, so that a stop ends it within
    // a fraction of a second whatever it is doing.
    static void poll() {
        if (RunBudget* b = current()) b->pollTick();
    }
    // The time a monotonic clock shows, in nanoseconds, to measure work the run waits for.
    static qint64 clockNs();
    // Work of what the run waited for since began (a clockNs() reading): a step for each
    // kWaitNsPerStep it took.
    static void waitedSince(qint64 began, Step what) {
        if (RunBudget* b = current()) {
            const qint64 ns = clockNs() - began;
            if (ns >= kWaitNsPerStep) b->tick(what, ns / kWaitNsPerStep);
        }
    }
    // The run read a data row it had not read before: its steps grow by their allowance.
    static void rowRead() {
        if (RunBudget* b = current()) b->addRow();
    }
    // One script statement; false when the run has executed all its statements (the caller
    // raises its own error with the line).
    static bool step() {
        RunBudget* b = current();
        return !b || b->countStep();
    }
    // Bytes of texts or arrays made, copied or read whole. Raises when the run's work is spent.
    static void work(qint64 bytes) {
        if (RunBudget* b = current()) b->addWork(bytes);
    }
    // Bytes of text measured to lay it out (a page made or written): counted as work, and
    // named apart in the message when it is what the run did most.
    static void layoutWork(qint64 bytes) {
        if (RunBudget* b = current()) b->addWork(bytes, true);
    }
    // About to take bytes of memory at once (a decoded picture, a declared array): raises,
    // naming what, when that would take the process past its budget. Measures at once when
    // what was announced since the last measurement could reach the limit.
    static void allocate(qint64 bytes, const QString& what) {
        if (RunBudget* b = current()) b->reserve(bytes, what);
    }
    // The same for what is taken over and over (each row read), where making the text that
    // names it would cost more than the check: name() gives that text, made only when the
    // budget refuses the bytes.
    template <class Name>
    static void allocateNamedBy(qint64 bytes, const Name& name) {
        if (RunBudget* b = current(); b && !b->take(bytes)) b->refuse(bytes, name());
    }
    // The process could not get memory for what (a failed allocation that did not raise):
    // ends the run with the budget's error.
    [[noreturn]] static void outOfMemory(const QString& what);
    // The run started another page.
    static void pageStarted() {
        if (RunBudget* b = current()) b->addPage();
    }
    // The preparation starts its first pass of two, which only counts the pages (for
    // TotalPages#): the progress says so and counts this pass's pages.
    static void countingStarted() {
        if (RunBudget* b = current()) {
            b->passStart_ = b->pagesMade();
            b->counting_ = true;
        }
    }
    // The preparation starts its pass again from the first page (the pass that prints, after
    // the one that counted the pages): the progress counts this pass's pages, of those counted.
    static void passStarted() {
        if (RunBudget* b = current()) {
            b->counted_ = b->counting_ ? b->pagesOfPass() : 0;
            b->counting_ = false;
            b->passStart_ = b->pagesMade();
        }
    }
    // A page the run made printed items (texts, lines, pictures, bar codes ...): its steps grow
    // by their allowance.
    static void printed(qint64 items) {
        if (RunBudget* b = current()) b->addItems(items);
    }
    // Page index of the page list list is being read to be written out (a file, a printer):
    // the first reading of each page, in order, adds to the run's work and steps as a page
    // made does. A writer that reads the pages again (a second pass) adds nothing more. The
    // furthest page read of any list is what a progress window shows (pagesRead).
    static void pageWritten(const void* list, size_t index) {
        if (RunBudget* b = current()) b->readPage(list, index);
    }
    // A picture about to be decoded to bytes of pixels: counts against the run's pictures, and
    // as an allocation (see allocate). Raises, naming what, when either is spent.
    static void decode(qint64 bytes, const QString& what) {
        if (RunBudget* b = current()) b->decodePicture(bytes, what);
    }

    // The page file in folder is about to hold bytes in all: raises, naming the file, when
    // that is more than the run's pages allow.
    static void pageFile(qint64 bytes, const QString& folder) {
        if (RunBudget* b = current()) b->growPageFile(bytes, folder);
    }

    // ---- a window that shows the run's progress and can cancel it ----
    // Called from a consult at most every kProgressNs while the budget is open, never from
    // within itself; it may let the user's events through (a Cancel button). What it raises
    // ends the run as a consult's error does.
    static constexpr qint64 kProgressNs = 50'000'000;
    using ProgressHook = std::function<void(const RunBudget& budget)>;
    // The next consult reads the clock, so that the hook is heard from at once.
    void setProgressHook(ProgressHook hook) {
        progress_ = std::move(hook);
        nextSample_ = ticks_;
    }
    // Asks the run to stop: its next consult raises ERunStopped, and so does every one after.
    void cancel() { cancelled_ = true; }
    bool cancelled() const { return cancelled_; }
    // Pages the run made, and pages its output read.
    qint64 pagesMade() const { return pages_ - pagesWritten_; }
    // Pages made by the pass of the preparation under way (see passStarted).
    qint64 pagesOfPass() const { return pagesMade() - passStart_; }
    // Whether the pass under way only counts the pages; the pages the counting pass made (0
    // before the pass that prints, or without one).
    bool countingPages() const { return counting_; }
    qint64 pagesCounted() const { return counted_; }
    qint64 pagesRead() const { return pagesRead_; }

    // Raises the error for a signal if one asked the process to stop (whether or not a budget
    // is open); the status an unattended run ends with is 128 + that signal.
    static void throwIfStopRequested();

    const Limits& limits() const { return limits_; }
    // What the run may do by now: the base amounts and what its pages added.
    qint64 workLimit() const { return limits_.work + pages_ * limits_.workPerPage; }
    qint64 stepLimit() const { return limits_.steps + pages_ * limits_.stepsPerPage; }
    qint64 runStepLimit() const { return runStepLimit_; }
    qint64 pageFileLimit() const { return limits_.pageFile + pages_ * limits_.pageFilePerPage; }
    qint64 workDone() const { return work_; }
    qint64 stepsDone() const { return steps_; }
    qint64 runStepsDone() const { return runSteps_; }
    // Pages made or written, and data rows read, so far.
    qint64 pages() const { return pages_; }
    qint64 rows() const { return rows_; }
    // Items the pages made printed, so far.
    qint64 itemsPrinted() const { return items_; }

private:
    explicit RunBudget(const Limits& limits);
    void tick(Step what = Step::Other, qint64 n = 1) {
        stepsOf_[int(what)] += n;
        runSteps_ += n;
        if (runSteps_ > runStepLimit_ || ++ticks_ >= nextSample_ || spent_ || cancelled_ || stopPending()) slowTick();
    }
    void pollTick() {
        if (++ticks_ >= nextSample_ || spent_ || cancelled_ || stopPending()) slowTick();
    }
    bool countStep() {
        tick(Step::Script);
        return ++steps_ <= stepLimit();
    }
    void addPage(qint64 steps) {
        ++pages_;
        runStepLimit_ += steps;
    }
    void addPage() { addPage(limits_.runStepsPerPage); }
    void addItems(qint64 items) {
        if (items <= 0) return;
        items_ += items;
        runStepLimit_ += items * limits_.runStepsPerItem;
    }
    void addRow() {
        ++rows_;
        runStepLimit_ += limits_.runStepsPerRow;
    }
    void readPage(const void* list, size_t index);
    void addWork(qint64 bytes, bool layout = false);
    void reserve(qint64 bytes, const QString& what);
    // reserve in two steps: take announces the bytes when they fit and says whether they did;
    // refuse ends the run naming what did not fit.
    bool take(qint64 bytes);
    [[noreturn]] void refuse(qint64 bytes, const QString& what);
    void decodePicture(qint64 bytes, const QString& what);
    void growPageFile(qint64 bytes, const QString& folder);
    void slowTick();
    [[noreturn]] void spendSteps();
    void measure();
    [[noreturn]] void spend(const QString& message);
    static bool stopPending();

    Limits limits_;
    qint64 startMemory_ = 0;
    qint64 measured_ = 0;    // the process's memory at the last measurement
    qint64 announced_ = 0;   // bytes announced since then
    qint64 work_ = 0;
    qint64 steps_ = 0;
    qint64 pictures_ = 0;
    qint64 pages_ = 0;            // made or written
    qint64 pagesWritten_ = 0;
    qint64 passStart_ = 0;        // pages made before the preparation's pass under way
    bool counting_ = false;       // that pass only counts the pages
    qint64 counted_ = 0;          // pages the counting pass made, while the printing pass runs
    qint64 rows_ = 0;
    qint64 items_ = 0;            // printed on the pages made
    qint64 layoutWork_ = 0;       // of work_: texts measured to lay them out
    qint64 runSteps_ = 0;
    qint64 runStepLimit_ = 0;
    qint64 stepsOf_[int(Step::Count)] = {};
    const void* readList_ = nullptr;   // the page list being written, and the pages read of it
    size_t readPages_ = 0;
    quint64 ticks_ = 0;
    quint64 nextSample_ = 0;
    qint64 lastSampleNs_ = 0;
    bool spent_ = false;
    QString message_;   // why the budget is spent
    qint64 pagesRead_ = 0;
    ProgressHook progress_;
    qint64 lastProgressNs_ = 0;
    bool inProgress_ = false;
    bool cancelled_ = false;
};

}  // namespace rpt
