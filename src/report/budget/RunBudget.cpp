// The run's budget: the thread's open budget, the consults, and the measurement of the process's
// memory (the allocator's own count under AddressSanitizer, else the resident size).
#include "RunBudget.h"
#include "TerminateSignal.h"
#include <algorithm>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define RIVLET_BUDGET_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RIVLET_BUDGET_ASAN 1
#endif
#endif
#ifdef RIVLET_BUDGET_ASAN
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace rpt {

namespace {

thread_local RunBudget* tCurrent = nullptr;

// Consults between two looks at the clock, and the time between two measurements of memory:
// reading the clock costs tens of nanoseconds, a measurement a few microseconds.
constexpr quint64 kTicksPerClock = 256;
constexpr qint64 kSampleNs = 10'000'000;

constexpr qint64 kMB = 1024 * 1024;

qint64 monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The memory the process holds now, in bytes. Under AddressSanitizer the resident size would
// count its shadow and the freed blocks it holds back, so its allocator's count of the bytes
// held is taken instead.
qint64 processMemory() {
#ifdef RIVLET_BUDGET_ASAN
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    // /proc/self/statm: size resident shared ... in pages.
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[128];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return 0;
    buf[n] = '\0';
    const char* p = std::strchr(buf, ' ');
    if (!p) return 0;
    return std::strtoll(p + 1, nullptr, 10) * qint64(::sysconf(_SC_PAGESIZE));
#endif
}

QString signalName(int sig) {
    switch (sig) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: return QStringLiteral("signal %1").arg(sig);
    }
}

}  // namespace

RunBudget::Scope::Scope() : Scope(Limits()) {}

RunBudget::Scope::Scope(const Limits& limits) : budget_(tCurrent) {
    if (budget_) return;
    owned_ = new RunBudget(limits);
    budget_ = tCurrent = owned_;
}

RunBudget::Scope::~Scope() {
    if (!owned_) return;
    tCurrent = nullptr;
    delete owned_;
}

// While the progress hook runs (a window letting the user's events through) nothing is counted
// and no consult raises: a page painted meanwhile is no step of the run.
RunBudget* RunBudget::current() { return tCurrent && !tCurrent->inProgress_ ? tCurrent : nullptr; }

RunBudget::RunBudget(const Limits& limits) : limits_(limits) {
    runStepLimit_ = limits_.runSteps;
    startMemory_ = measured_ = processMemory();
    lastSampleNs_ = monotonicNs();
    nextSample_ = kTicksPerClock;
}

qint64 RunBudget::clockNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

bool RunBudget::stopPending() { return TerminateSignalReceived() != 0; }

void RunBudget::throwIfStopRequested() {
    if (const int sig = TerminateSignalReceived())
        throw ERunStopped(QStringLiteral("the run was told to stop (%1) and ended").arg(signalName(sig)));
}

void RunBudget::outOfMemory(const QString& what) {
    const QString message = QStringLiteral("the run could not get the memory for %1 and was stopped").arg(what);
    if (RunBudget* b = current()) b->spend(message);
    throw ERunBudget(message);
}

void RunBudget::spend(const QString& message) {
    spent_ = true;
    message_ = message;
    throw ERunBudget(message);
}

void RunBudget::slowTick() {
    if (stopPending()) throwIfStopRequested();
    if (cancelled_) throw ERunStopped(QStringLiteral("the run was cancelled"));
    if (spent_) throw ERunBudget(message_);
    if (runSteps_ > runStepLimit_) spendSteps();
    nextSample_ = ticks_ + kTicksPerClock;
    const qint64 now = monotonicNs();
    if (progress_ && !inProgress_ && now - lastProgressNs_ >= kProgressNs) {
        lastProgressNs_ = now;
        inProgress_ = true;
        struct Done {
            bool& flag;
            ~Done() { flag = false; }
        } done{inProgress_};
        progress_(*this);
        if (cancelled_) throw ERunStopped(QStringLiteral("the run was cancelled"));
    }
    if (now - lastSampleNs_ < kSampleNs) return;
    lastSampleNs_ = now;
    measure();
}

namespace {

QString stepName(RunBudget::Step s) {
    switch (s) {
    case RunBudget::Step::Band: return QStringLiteral("bands placed");
    case RunBudget::Step::Row: return QStringLiteral("rows walked");
    case RunBudget::Step::Object: return QStringLiteral("objects drawn");
    case RunBudget::Step::Expression: return QStringLiteral("expressions evaluated (counted by their operands and operators)");
    case RunBudget::Step::Aggregate: return QStringLiteral("rows added to aggregates");
    case RunBudget::Step::Subreport: return QStringLiteral("subreports run");
    case RunBudget::Step::CrossTabCell: return QStringLiteral("cross-tab cells added up and laid out");
    case RunBudget::Step::Script: return QStringLiteral("script statements");
    case RunBudget::Step::Text: return QStringLiteral("texts laid out");
    case RunBudget::Step::Metafile: return QStringLiteral("metafile records played, counted by the memory they worked through");
    case RunBudget::Step::RowPassedAgain: return QStringLiteral("rows a query's Filter passed over again in later walks");
    case RunBudget::Step::Reopening:
        return QStringLiteral("statements run again under the band that walks their dataset, counted by the time they took");
    case RunBudget::Step::Other:
    case RunBudget::Step::Count: break;
    }
    return QStringLiteral("other steps");
}

}  // namespace

void RunBudget::spendSteps() {
    int most = 0;
    for (int i = 1; i < int(Step::Count); ++i)
        if (stepsOf_[i] > stepsOf_[most]) most = i;
    spend(QStringLiteral("the report took more than the %1 steps its %2 pages, %3 items printed and %4 data rows allow (the most, %5, "
                         "were %6) and it was stopped")
              .arg(runStepLimit_).arg(pages_).arg(items_).arg(rows_).arg(stepsOf_[most]).arg(stepName(Step(most))));
}

void RunBudget::readPage(const void* list, size_t index) {
    pagesRead_ = std::max(pagesRead_, qint64(index) + 1);
    tick(Step::Other);
    // A page written is much work for one step: the clock is read for each, so that the progress
    // window follows the pages and its Cancel ends the writing at the next page.
    slowTick();
    if (list != readList_) {
        readList_ = list;
        readPages_ = 0;
    }
    if (index < readPages_) return;
    readPages_ = index + 1;
    ++pagesWritten_;
    addPage(limits_.runStepsPerPageWritten);
}

void RunBudget::measure() {
    measured_ = processMemory();
    announced_ = 0;
    if (measured_ - startMemory_ > limits_.memory)
        spend(QStringLiteral("the run took more than %1 MB of memory and was stopped").arg(limits_.memory / kMB));
}

void RunBudget::addWork(qint64 bytes, bool layout) {
    if (bytes <= 0) return;
    tick(layout ? Step::Text : Step::Other);
    work_ += bytes;
    if (layout) layoutWork_ += bytes;
    if (work_ > workLimit()) {
        // Named by what took it: texts laid out on pages made and written when scripts and
        // memos made little of it (a sixteenth of the limit), else the texts and arrays they
        // made (a long text a memo makes is measured several times over to lay it out).
        if ((work_ - layoutWork_) * 16 < workLimit())
            spend(QStringLiteral("the report's pages laid out more than %1 MB of text (%2 pages made and %3 written; its "
                                 "scripts and memos made %4 MB of texts) and it was stopped")
                      .arg(workLimit() / kMB).arg(pages_ - pagesWritten_).arg(pagesWritten_).arg((work_ - layoutWork_) / kMB));
        spend(QStringLiteral("the report's scripts and memos made or copied more than %1 MB of texts and arrays and it was stopped")
                  .arg(workLimit() / kMB));
    }
    // What was made may still be held: once it could have reached the limit since the last
    // measurement, the process is measured.
    announced_ += bytes;
    if (announced_ * 2 > limits_.memory - (measured_ - startMemory_)) measure();
}

void RunBudget::decodePicture(qint64 bytes, const QString& what) {
    if (bytes <= 0) return;
    pictures_ += bytes;
    if (pictures_ > limits_.pictures)
        spend(QStringLiteral("%1: the report's pictures decode to more than %2 MB together, and it was stopped")
                  .arg(what).arg(limits_.pictures / kMB));
    reserve(bytes, what);
}

void RunBudget::growPageFile(qint64 bytes, const QString& folder) {
    tick(Step::Other);
    if (bytes > pageFileLimit())
        spend(QStringLiteral("the report's page file in %1 would hold more than the %2 MB its %3 pages allow, and the run was stopped")
                  .arg(folder).arg(pageFileLimit() / kMB).arg(pages_));
}

void RunBudget::reserve(qint64 bytes, const QString& what) {
    if (!take(bytes)) refuse(bytes, what);
}

bool RunBudget::take(qint64 bytes) {
    tick(Step::Other);
    if (bytes <= 0) return true;
    const auto over = [&] { return measured_ - startMemory_ + announced_ + bytes > limits_.memory; };
    if (over()) measure();
    if (over()) return false;
    announced_ += bytes;
    return true;
}

void RunBudget::refuse(qint64 bytes, const QString& what) {
    spend(QStringLiteral("%1 would take %2 MB of memory, more than the run has left of its %3 MB")
              .arg(what).arg((bytes + kMB - 1) / kMB).arg(limits_.memory / kMB));
}

}  // namespace rpt
