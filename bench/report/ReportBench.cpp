// A 10,000-row list report from PostgreSQL to PDF (page header, a data band of six memos with
// display formats, a page footer with "Page n of m"), against the plain program of PlainList.h
// that runs the same query and draws the same strings at the same places; and the same
// list with a script handler on its data band's OnBeforePrint (hiding a memo by the row's value),
// to be compared with the list without it. BM_SubreportInEveryRow: a list of 100,000 rows with a
// subreport in each row, against the same list with the subreport's memo in the band itself.
// Needs the test server (scripts/testdb). Peak memory: the counter peak_rss_mb, or run one
// benchmark under /usr/bin/time -v with --benchmark_filter.
//
// BM_ListWholeProcess runs the list at 10,000 and 100,000 rows as whole processes (this
// executable in a child mode, see ChildRun.h): the plain loop and the engine in interleaved
// pairs, both with the program's allocator settings, with the wall and CPU time and peak memory
// of each and their ratios. One child by hand:
//   bench_report --child=engine-list 1000000 /tmp/list.pdf   (or --child=plain-list)
#include "ChildRun.h"
#include "PlainList.h"
#include "TestSupport.h"
#include "data/SqlDataProvider.h"
#include "engine/ReportEngine.h"
#include "model/Layout.h"
#include "render/PdfOutput.h"
#include <QSqlDatabase>
#include <QElapsedTimer>
#include <QSqlError>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

QSqlDatabase connect() {
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("bench"), false);
    if (db.isValid() && db.isOpen()) return db;
    return testsupport::openQtConnection("QPSQL", testsupport::postgresServer(), QStringLiteral("bench"));
}

double peakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

QByteArray layoutText(bool withScript, int rows = 10000) { return benchchild::listLayout(rows, withScript); }

void report(benchmark::State& state, const QString& version, bool withScript = false) {
    QSqlDatabase db = connect();
    if (!db.isOpen()) {
        state.SkipWithError("PostgreSQL test server not running (scripts/testdb start)");
        return;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("list.pdf"));
    size_t pages = 0;
    for (auto _ : state) {
        rpt::Layout layout;
        layout.loadFromBytes(layoutText(withScript));
        rpt::SqlDataProvider data(db);
        rpt::ReportEngine engine(layout, data);
        if (!engine.prepare()) {
            state.SkipWithError(engine.errors().join(QLatin1Char('\n')).toUtf8().constData());
            return;
        }
        pages = engine.report().pages.size();
        rpt::writePdf(engine.report(), file, rpt::PdfOptions{{}, version, {}, {}});
    }
    state.counters["pages"] = double(pages);
    state.counters["peak_rss_mb"] = peakRssMb();
}

void BM_ReportEngineToPdf(benchmark::State& state) { report(state, QString()); }
void BM_ReportEngineToPdf17(benchmark::State& state) { report(state, QStringLiteral("1.7")); }
void BM_ReportEngineScriptEventToPdf(benchmark::State& state) { report(state, QString(), true); }

void BM_PlainQPainterLoop(benchmark::State& state) {
    QSqlDatabase db = connect();
    if (!db.isOpen()) {
        state.SkipWithError("PostgreSQL test server not running (scripts/testdb start)");
        return;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("plain.pdf"));
    for (auto _ : state) state.counters["pages"] = benchchild::plainList(db, file, 10000);
    state.counters["peak_rss_mb"] = peakRssMb();
}

// ---- a subreport in every row ----

// A list of n rows (one memo showing the row's number) with the memo in the data band, or in a
// subreport in the data band whose page prints it in its title: the same text per row, so the
// ratio is what a subreport's print costs beyond the memo.
QByteArray subreportListLayout(int rows, bool subreport) {
    const QByteArray memo = "<TfrxMemoView Name=\"%1\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"18\" Font.Height=\"-13\" "
                            "Font.Name=\"Arial\" Text=\"[Rows.&#34;n&#34;]\"/>";
    QByteArray inBand = subreport ? "<TfrxSubreport Name=\"Sub\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"18\" Page=\"Page2\"/>"
                                  : QByteArray(memo).replace("%1", "MRow");
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport Version=\"6.9.3\">"
                     "<TfrxDataPage Name=\"Data\" Height=\"1000\" Left=\"0\" Top=\"0\" Width=\"1000\">"
                     "<TfrxADOQuery Name=\"Rows\" UserName=\"Rows\" SQL.Text=\"select n from generate_series(1, " + QByteArray::number(rows) +
                     ") n order by n\"/></TfrxDataPage>"
                     "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" RightMargin=\"10\" "
                     "TopMargin=\"10\" BottomMargin=\"10\"><TfrxMasterData Name=\"MasterData1\" Height=\"18\" Left=\"0\" Top=\"0\" "
                     "Width=\"718\" DataSet=\"Rows\" DataSetName=\"Rows\">" + inBand + "</TfrxMasterData></TfrxReportPage>";
    if (subreport)
        xml += "<TfrxReportPage Name=\"Page2\" PaperWidth=\"210\" PaperHeight=\"297\"><TfrxReportTitle Name=\"SubTitle\" "
               "Height=\"18\" Left=\"0\" Top=\"0\" Width=\"200\">" + QByteArray(memo).replace("%1", "MSub") +
               "</TfrxReportTitle></TfrxReportPage>";
    return xml + "</TfrxReport>";
}

// Prepares the list (no file written); the seconds it took, or -1 with the error in state.
double prepareList(benchmark::State& state, QSqlDatabase& db, int rows, bool subreport) {
    rpt::Layout layout;
    layout.loadFromBytes(subreportListLayout(rows, subreport));
    rpt::SqlDataProvider data(db);
    rpt::ReportEngine engine(layout, data);
    QElapsedTimer t;
    t.start();
    if (!engine.prepare()) {
        state.SkipWithError(engine.errors().join(QLatin1Char('\n')).toUtf8().constData());
        return -1;
    }
    return t.nsecsElapsed() / 1e9;
}

// The list with a subreport in every row against the same list with the subreport's memo in
// the data band itself, in the same run; ratio: the one over the other.
void BM_SubreportInEveryRow(benchmark::State& state) {
    QSqlDatabase db = connect();
    if (!db.isOpen()) {
        state.SkipWithError("PostgreSQL test server not running (scripts/testdb start)");
        return;
    }
    const int rows = int(state.range(0));
    double withSub = 0, plain = 0;
    for (auto _ : state) {
        const double s = prepareList(state, db, rows, true);
        const double p = prepareList(state, db, rows, false);
        if (s < 0 || p < 0) return;
        withSub += s;
        plain += p;
        state.SetIterationTime(s);
    }
    state.counters["us_per_row"] = withSub * 1e6 / (double(rows) * double(state.iterations()));
    state.counters["plain_us_per_row"] = plain * 1e6 / (double(rows) * double(state.iterations()));
    state.counters["ratio"] = plain > 0 ? withSub / plain : 0;
    state.counters["peak_rss_mb"] = peakRssMb();
}

// ---- whole processes ----

// Child modes: "<rows> <pdf file>".
int plainListChild(const QStringList& args) {
    QSqlDatabase db = connect();
    if (!db.isOpen() || args.size() < 2) return 1;
    benchchild::useProgramAllocator();
    return benchchild::plainList(db, args[1], args[0].toInt()) > 0 ? 0 : 1;
}

// A third argument fills the data band with that gradient style, and the pages and the page
// file's bytes are told on stderr.
int engineListChild(const QStringList& args) {
    QSqlDatabase db = connect();
    if (!db.isOpen() || args.size() < 2) return 1;
    benchchild::useProgramAllocator();
    rpt::Layout layout;
    layout.loadFromBytes(benchchild::listLayout(args[0].toInt(), false, args.value(2)));
    rpt::SqlDataProvider data(db);
    rpt::ReportEngine engine(layout, data);
    if (!engine.prepare()) {
        fprintf(stderr, "%s\n", qPrintable(engine.errors().join(QLatin1Char('\n'))));
        return 1;
    }
    rpt::writePdf(engine.report(), args[1]);
    if (args.size() > 2)
        fprintf(stderr, "%zu pages, page file %lld bytes\n", engine.report().pages.size(), static_cast<long long>(engine.report().pages.fileBytes()));
    return 0;
}

const benchchild::RegisterChild plainChild("plain-list", plainListChild);
const benchchild::RegisterChild engineChild("engine-list", engineListChild);

void BM_ListWholeProcess(benchmark::State& state) {
    if (!connect().isOpen()) {
        state.SkipWithError("PostgreSQL test server not running (scripts/testdb start)");
        return;
    }
    QTemporaryDir dir;
    const QStringList args{QString::number(state.range(0)), dir.filePath(QStringLiteral("list.pdf"))};
    benchchild::runPairs(state, {"plain", [&] { return benchchild::runSelf("plain-list", args); }},
                         {"engine", [&] { return benchchild::runSelf("engine-list", args); }}, 3);
}

// The list with its data band filled with a gradient against the list without: the same
// pages, each row's fill one more picture item (stored once in the page file).
void BM_GradientListWholeProcess(benchmark::State& state) {
    if (!connect().isOpen()) {
        state.SkipWithError("PostgreSQL test server not running (scripts/testdb start)");
        return;
    }
    QTemporaryDir dir;
    const QString rows = QString::number(state.range(0)), file = dir.filePath(QStringLiteral("list.pdf"));
    benchchild::runPairs(state, {"plain", [&] { return benchchild::runSelf("engine-list", {rows, file}); }},
                         {"gradient", [&] { return benchchild::runSelf("engine-list", {rows, file, QStringLiteral("gsElliptic")}); }}, 3);
}

}  // namespace

BENCHMARK(BM_GradientListWholeProcess)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_ListWholeProcess)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_SubreportInEveryRow)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_PlainQPainterLoop)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReportEngineToPdf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReportEngineToPdf17)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReportEngineScriptEventToPdf)->Unit(benchmark::kMillisecond)->Iterations(3);
