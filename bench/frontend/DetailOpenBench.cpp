// A detail query opened again for each master row, as the report engine opens it on a session's
// connection (the session's report data: a facade statement, a cursor bounded and counted, the
// rows in the report's value types), against a plain loop over the same statement on a QtSql
// connection (prepared once, its value bound again and its rows read for each row). The ratio
// is what one opening costs beyond the server's own work. Runs on the test PostgreSQL and
// MariaDB (scripts/testdb start).
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <memory>

#include "ConnectedManager.h"
#include "ReportRun.h"
#include "model/Layout.h"

namespace {

constexpr int kOpens = 2000;

QByteArray layoutWith(const QString& sql)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport><TfrxDataPage Name=\"Data\">"
                          "<TfrxDBXQuery Name=\"D\" UserName=\"D\" SQL.Text=\"%1\"/></TfrxDataPage></TfrxReport>")
        .arg(sql.toHtmlEscaped())
        .toUtf8();
}

void detailOpens(benchmark::State& state, const testsupport::DbServer& server, const char* db, const char* qtDriver)
{
    if (!server.available()) {
        state.SkipWithError("no test server (scripts/testdb start)");
        return;
    }
    const QString sql = QStringLiteral("select :n * 2 as d, 'detail' as label");
    ConnectedManager session;
    session.connect(server, db);
    TXdsReportData data(session.m->Connection, session.m->gf);
    rpt::Layout layout;
    layout.loadFromBytes(layoutWith(sql));
    const rpt::Query query = layout.queries().first();

    QSqlDatabase plain = QSqlDatabase::addDatabase(QString::fromLatin1(qtDriver), QStringLiteral("plain_detail"));
    plain.setHostName(server.host);
    plain.setPort(server.port);
    plain.setDatabaseName(server.database);
    plain.setUserName(server.user);
    plain.setPassword(server.password);
    if (!plain.open()) {
        const std::string why = plain.lastError().text().toStdString();
        state.SkipWithError(why.c_str());
        return;
    }
    double engineSeconds = 0, plainSeconds = 0;
    qint64 sum = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        for (int n = 1; n <= kOpens; ++n) {
            std::unique_ptr<rpt::ReportDataset> ds = data.openQuery(query, {{QStringLiteral("n"), QString(), qlonglong(n)}});
            for (ds->first(); !ds->eof(); ds->next()) {
                QVariant v;
                ds->valueAt(0, v);
                sum += v.toLongLong();
            }
        }
        const double engine = t.nsecsElapsed() / 1e9;
        t.restart();
        {
            QSqlQuery q(plain);
            q.setForwardOnly(true);
            q.prepare(QStringLiteral("select ? * 2 as d, 'detail' as label"));
            for (int n = 1; n <= kOpens; ++n) {
                q.bindValue(0, qlonglong(n));
                q.exec();
                while (q.next()) sum += q.value(0).toLongLong();
            }
        }
        const double plainTime = t.nsecsElapsed() / 1e9;
        engineSeconds += engine;
        plainSeconds += plainTime;
        state.SetIterationTime(engine);
    }
    benchmark::DoNotOptimize(sum);
    state.counters["opens"] = kOpens;
    state.counters["us_per_open"] = engineSeconds * 1e6 / (kOpens * double(state.iterations()));
    state.counters["plain_us_per_open"] = plainSeconds * 1e6 / (kOpens * double(state.iterations()));
    state.counters["ratio"] = plainSeconds > 0 ? engineSeconds / plainSeconds : 0;
    plain = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("plain_detail"));
}

void BM_DetailOpenPostgres(benchmark::State& state)
{
    detailOpens(state, testsupport::postgresServer(), "postgresql", "QPSQL");
}
void BM_DetailOpenMariaDb(benchmark::State& state)
{
    detailOpens(state, testsupport::mariadbServer(), "mariadb", "QMYSQL");
}
BENCHMARK(BM_DetailOpenPostgres)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_DetailOpenMariaDb)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
