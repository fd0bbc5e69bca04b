// Whole unattended runs of the rivlet program, from process start to the PDF written: a
// one-page invoice and a 10,000-row list, against the demo project on the test PostgreSQL
// (scripts/testdb start; the RIVLET_PG_* variables).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "DemoProject.h"
#include "TestSupport.h"

namespace {

// The start folder with the program, prepared once.
const QString& startFolder()
{
    static testsupport::TempDir dir;
    static bool ready = false;
    if (!ready) {
        demo::Server s;
        s.kind = demo::Kind::Postgres;
        s.db = testsupport::postgresServer();
        s.database = QStringLiteral("fe_bench");
        demo::createDatabase(s, 10000);
        demo::writeStartFolder(dir.path(), QStringLiteral("demo"), s);
        demo::storeLayouts(dir.path(), QStringLiteral("demo"));
        QFile::copy(QStringLiteral(RIVLET_EXE), dir.file(QStringLiteral("rivlet")));
        ready = true;
    }
    static const QString path = dir.path();
    return path;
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
    runReport(state, "project=demo,report=invoice,mode=run,output=pdf,custid=7", "fastreports/demo/invoice.pdf");
}
BENCHMARK(BM_OnePageInvoiceToPdf)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_TenThousandRowListToPdf(benchmark::State& state)
{
    runReport(state, "project=demo,report=biglist,mode=run,output=pdf", "fastreports/demo/biglist.pdf");
}
BENCHMARK(BM_TenThousandRowListToPdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
