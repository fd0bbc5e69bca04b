// Whole unattended runs of the rivlet program on the six-column list of PlainList.h at 10,000 and
// 100,000 rows, from process start to the PDF written, in interleaved pairs with the plain
// program (this executable in a child mode, see ChildRun.h) that runs the same query and draws
// the same strings at the same places: wall and CPU time, peak memory and the ratios. The
// layouts are stored in a demo project on the test PostgreSQL (scripts/testdb start).
//   bench_frontend --child=plain-six-list <database> <rows> /tmp/plain.pdf
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <memory>

#include "ChildRun.h"
#include "DemoProject.h"
#include "PlainList.h"
#include "TestSupport.h"

namespace {

const QString kDatabase = QStringLiteral("fe_listrun");

QString caption(int rows) { return QStringLiteral("list%1").arg(rows); }

// A start folder with the program and the project whose stored layouts are the list at each
// row count asked so far.
const QString& startFolder(int rows)
{
    static testsupport::TempDir dir;
    static testsupport::TempDir sources;
    static std::map<int, bool> stored;
    static bool ready = false;
    if (!ready) {
        demo::Server s;
        s.db = testsupport::postgresServer();
        s.database = kDatabase;
        demo::createDatabase(s);
        demo::writeStartFolder(dir.path(), QStringLiteral("demo"), s);
        QFile::copy(QStringLiteral(RIVLET_EXE), dir.file(QStringLiteral("rivlet")));
        ready = true;
    }
    if (!stored[rows]) {
        sources.write(caption(rows) + QStringLiteral(".fr3"), benchchild::listLayout(rows));
        demo::storeLayout(dir.path(), QStringLiteral("demo"), caption(rows), sources.path());
        stored[rows] = true;
    }
    static const QString path = dir.path();
    return path;
}

// Arguments: "<database> <rows> <pdf file>".
int plainSixListChild(const QStringList& args)
{
    if (args.size() < 3) return 1;
    benchchild::useProgramAllocator();
    testsupport::DbServer server = testsupport::postgresServer();
    server.database = args[0];
    QSqlDatabase db = testsupport::openQtConnection("QPSQL", server, QStringLiteral("plain"));
    if (!db.isOpen()) return 1;
    return benchchild::plainList(db, args[2], args[1].toInt()) > 0 ? 0 : 1;
}
const benchchild::RegisterChild plainChild("plain-six-list", plainSixListChild);

void BM_SixColumnListAgainstPlainProgram(benchmark::State& state)
{
    if (!testsupport::postgresServer().available()) {
        state.SkipWithError("no test PostgreSQL (scripts/testdb start)");
        return;
    }
    const int rows = int(state.range(0));
    const QString folder = startFolder(rows);
    const QString target = QDir(folder).filePath(QStringLiteral("reports/demo/%1.pdf").arg(caption(rows)));
    QTemporaryDir dir;
    const QStringList plainArgs{kDatabase, QString::number(rows), dir.filePath(QStringLiteral("plain.pdf"))};
    const QStringList runArgs{QStringLiteral("project=demo,report=%1,mode=run,output=pdf").arg(caption(rows))};
    benchchild::runPairs(
        state, {"plain", [&] { return benchchild::runSelf("plain-six-list", plainArgs); }},
        {"rivlet", [&] {
             QFile::remove(target);
             benchchild::ChildStats st = benchchild::runChild(QDir(folder).filePath(QStringLiteral("rivlet")), runArgs, folder);
             if (st.ok && !QFile::exists(target)) {
                 st.ok = false;
                 st.error = QStringLiteral("the run wrote no PDF");
             }
             return st;
         }},
        5);
}
BENCHMARK(BM_SixColumnListAgainstPlainProgram)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
