// Whole unattended runs of the rivlet program, from process start to the PDF written: a
// one-page invoice and a 10,000-row list, and a bulk run of 200 one-page invoices against 200
// separate runs of the program, against the demo project on the test PostgreSQL
// (scripts/testdb start; the RIVLET_PG_* variables).
//
// BM_OnePageAgainstBareQt runs the invoice in interleaved rounds with a bare Qt program that does
// the same work (bare/BareInvoice.cpp). The ratio of a list run to a plain program is in
// ListRunBench.cpp.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

#include "sql/SqlConnection.h"

#include "ChildRun.h"
#include "DemoProject.h"
#include "TestSupport.h"

namespace {

demo::Server benchServer(int rows = 10000)
{
    demo::Server s;
    s.kind = demo::Kind::Postgres;
    s.db = testsupport::postgresServer();
    s.database = rows == 10000 ? QStringLiteral("fe_bench") : QStringLiteral("fe_bench_%1").arg(rows);
    return s;
}

// The start folder with the program, prepared once.
const QString& startFolder()
{
    static testsupport::TempDir dir;
    static bool ready = false;
    if (!ready) {
        const demo::Server s = benchServer();
        demo::createDatabase(s, 10000);
        demo::writeStartFolder(dir.path(), QStringLiteral("demo"), s);
        demo::storeLayouts(dir.path(), QStringLiteral("demo"));
        QFile::copy(QStringLiteral(RIVLET_EXE), dir.file(QStringLiteral("rivlet")));
        ready = true;
    }
    static const QString path = dir.path();
    return path;
}

// One run of the program in the start folder; its error output when it failed, else "".
QString runOnce(const QString& folder, const QString& arg)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QDir(folder).filePath(QStringLiteral("rivlet")), {arg});
    p.waitForFinished(600000);
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return QString();
    const QString err = QString::fromUtf8(p.readAllStandardError());
    return err.isEmpty() ? QStringLiteral("the program failed") : err;
}

void runReport(benchmark::State& state, const char* arg, const char* pdf)
{
    if (!testsupport::postgresServer().available()) {
        state.SkipWithError("no test PostgreSQL (scripts/testdb start)");
        return;
    }
    const QString folder = startFolder();
    const QString target = QDir(folder).filePath(QString::fromLatin1(pdf));
    for (auto _ : state) {
        QFile::remove(target);
        QProcess p;
        p.setWorkingDirectory(folder);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(QDir(folder).filePath(QStringLiteral("rivlet")), {QString::fromLatin1(arg)});
        p.waitForFinished(300000);
        if (p.exitCode() != 0 || !QFile::exists(target)) {
            state.SkipWithError(qPrintable(QString::fromUtf8(p.readAllStandardError())));
            return;
        }
    }
    state.counters["pdf_bytes"] = double(QFile(target).size());
}

void BM_OnePageInvoiceToPdf(benchmark::State& state)
{
    runReport(state, "project=demo,report=invoice,mode=run,output=pdf,custid=7", "reports/demo/invoice.pdf");
}
BENCHMARK(BM_OnePageInvoiceToPdf)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_TenThousandRowListToPdf(benchmark::State& state)
{
    runReport(state, "project=demo,report=biglist,mode=run,output=pdf", "reports/demo/biglist.pdf");
}
BENCHMARK(BM_TenThousandRowListToPdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A one-page invoice as a whole process: wall and CPU time and peak memory (medians of 9 runs).
void BM_OnePageInvoiceWholeProcess(benchmark::State& state)
{
    if (!testsupport::postgresServer().available()) {
        state.SkipWithError("no test PostgreSQL (scripts/testdb start)");
        return;
    }
    const QString folder = startFolder();
    const QString exe = QDir(folder).filePath(QStringLiteral("rivlet"));
    const QStringList args{QStringLiteral("project=demo,report=invoice,mode=run,output=pdf,custid=7")};
    benchchild::runRepeated(state, {"invoice", [&] { return benchchild::runChild(exe, args, folder); }}, 9);
}
BENCHMARK(BM_OnePageInvoiceWholeProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The one-page invoice as a whole process against its floor, a bare Qt program (bare/) that opens
// the same database, reads the same rows and writes them as one PDF page in the same fonts, in
// 15 interleaved rounds (ratios: medians of the rounds' own ratios; times: medians of each side;
// load_1min: the machine's load average when the rounds ended). A third program runs in each
// round: the bare one with the shared libraries rivlet links beyond it loaded at start
// (bench_frontend_bare_libs); libs_share is the part of rivlet's extra wall time that loading
// those libraries takes.
void BM_OnePageAgainstBareQt(benchmark::State& state)
{
    if (!testsupport::postgresServer().available()) {
        state.SkipWithError("no test PostgreSQL (scripts/testdb start)");
        return;
    }
    const QString folder = startFolder();
    const QString exe = QDir(folder).filePath(QStringLiteral("rivlet"));
    const QString target = QDir(folder).filePath(QStringLiteral("reports/demo/invoice.pdf"));
    const QStringList args{QStringLiteral("project=demo,report=invoice,mode=run,output=pdf,custid=7")};
    QTemporaryDir dir;
    const QStringList bareArgs{benchServer().database, QStringLiteral("7"), dir.filePath(QStringLiteral("bare.pdf"))};
    const benchchild::Side bare{"bare", [&] { return benchchild::runChild(QStringLiteral(BARE_EXE), bareArgs, folder); }};
    const benchchild::Side libs{"bare_libs", [&] { return benchchild::runChild(QStringLiteral(BARE_LIBS_EXE), bareArgs, folder); }};
    const benchchild::Side rivlet{"rivlet", [&] {
        QFile::remove(target);
        benchchild::ChildStats run = benchchild::runChild(exe, args, folder);
        if (run.ok && !QFile::exists(target)) {
            run.ok = false;
            run.error = QStringLiteral("the run wrote no PDF");
        }
        return run;
    }};
    benchchild::runSides(state, {&bare, &libs, &rivlet}, 15);
    const double bareWall = state.counters["bare_wall_s"], runWall = state.counters["rivlet_wall_s"];
    if (runWall > bareWall) state.counters["libs_share"] = (state.counters["bare_libs_wall_s"] - bareWall) / (runWall - bareWall);
    state.counters["load_1min"] = benchchild::loadAverage();
}
BENCHMARK(BM_OnePageAgainstBareQt)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// 200 one-page invoices: once as one bulk run over a table of 200 rows, once as 200 runs of the
// program, one invoice each. The figures are reports per second of each and the bulk run's
// speed-up; the time shown is the bulk run's.
void BM_BulkRunAgainstSeparateRuns(benchmark::State& state)
{
    constexpr int kReports = 200;
    if (!testsupport::postgresServer().available()) {
        state.SkipWithError("no test PostgreSQL (scripts/testdb start)");
        return;
    }
    const QString folder = startFolder();
    auto c = demo::connect(benchServer());
    c->ExecDirect(QStringLiteral("drop table if exists benchbulk"));
    c->ExecDirect(QStringLiteral("create table benchbulk (jobid integer primary key, report varchar(40), output varchar(20), "
                                 "outfile varchar(60), custid integer, status integer, errormessage varchar(400))"));
    QStringList rows;
    for (int n = 1; n <= kReports; ++n) rows << QStringLiteral("(%1, 'invoice', 'pdf', 'b%1', %2, 0, null)").arg(n).arg(n % 9 + 1);
    c->ExecDirect(QStringLiteral("insert into benchbulk (jobid, report, output, outfile, custid, status, errormessage) values ") +
                  rows.join(u','));
    double bulkSeconds = 0, separateSeconds = 0;
    for (auto _ : state) {
        c->ExecDirect(QStringLiteral("update benchbulk set status = 0, errormessage = null"));
        QElapsedTimer t;
        t.start();
        QString err = runOnce(folder, QStringLiteral("project=demo,source=benchbulk"));
        bulkSeconds = t.nsecsElapsed() / 1e9;
        if (err.isEmpty() && !QFile::exists(QDir(folder).filePath(QStringLiteral("reports/demo/b%1.pdf").arg(kReports))))
            err = QStringLiteral("the bulk run wrote no file for its last row");
        if (!err.isEmpty()) {
            state.SkipWithError(qPrintable(err));
            return;
        }
        state.SetIterationTime(bulkSeconds);
        t.restart();
        for (int n = 1; n <= kReports && err.isEmpty(); ++n)
            err = runOnce(folder, QStringLiteral("project=demo,report=invoice,mode=run,output=pdf,outfile=s%1,custid=%2").arg(n).arg(n % 9 + 1));
        separateSeconds = t.nsecsElapsed() / 1e9;
        if (!err.isEmpty()) {
            state.SkipWithError(qPrintable(err));
            return;
        }
    }
    state.counters["bulk_reports_per_s"] = kReports / bulkSeconds;
    state.counters["separate_reports_per_s"] = kReports / separateSeconds;
    state.counters["bulk_speedup"] = separateSeconds / bulkSeconds;
}
BENCHMARK(BM_BulkRunAgainstSeparateRuns)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
