// Reading 100,000 rows of five columns from the test PostgreSQL: through the dataset facade
// (every value read as text through its field holder) against a plain forward-only QSqlQuery
// loop reading the same values as text. Needs the servers of scripts/testdb.
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <benchmark/benchmark.h>

#include "PlainConnection.h"
#include "ServerParams.h"
#include "TestSupport.h"
#include "uXDS.h"

namespace {

constexpr int kRows = 100000;
const QString kSelect = QStringLiteral("select id, code, amount, created, qty from bench_rows order by id");
const char* const kColumns[] = {"id", "code", "amount", "created", "qty"};

struct Fixture {
    testsupport::DbServer pg = testsupport::postgresServer();
    TGeneralFunctions gf;
    TConnection con;
    QSqlDatabase plain;
    bool ready = false;

    Fixture()
    {
        if (!pg.available()) return;
        con.DbType = QStringLiteral("postgre");
        con.Driver = QStringLiteral("dbx");
        con.dbx = SqlConnection::Create(testsupport::connectionParams(pg, SqlDialect::PostgreSql));
        con.dbx->Open();
        for (const char* s : {"drop table if exists bench_rows",
                              "create table bench_rows (id int primary key, code varchar(20), amount numeric(12,2), "
                              "created timestamp, qty int)",
                              "insert into bench_rows select g, 'code' || g, g * 1.25, timestamp '2024-01-01' + g * "
                              "interval '1 minute', g % 97 from generate_series(1, 100000) g"})
            con.dbx->ExecDirect(QString::fromLatin1(s));
        plain = openPlainPostgres(pg, QStringLiteral("bench_plain"));
        ready = plain.isOpen();
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_PlainQSqlQuery(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("no test PostgreSQL (scripts/testdb start)");
        return;
    }
    for (auto _ : state) {
        QSqlQuery q(f.plain);
        q.setForwardOnly(true);
        q.exec(kSelect);
        qint64 chars = 0;
        int rows = 0;
        while (q.next()) {
            for (int i = 0; i < 5; ++i) chars += q.value(i).toString().size();
            ++rows;
        }
        if (rows != kRows) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(chars);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_TXDSFieldByName(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("no test PostgreSQL (scripts/testdb start)");
        return;
    }
    for (auto _ : state) {
        TXDS x(QStringLiteral("bench"), nullptr, &f.con, &f.gf);
        x.SetSqlText(kSelect);
        x.open();
        qint64 chars = 0;
        int rows = 0;
        while (!x.eof()) {
            for (const char* c : kColumns) chars += x.fieldbyname(QString::fromLatin1(c))->AsString().size();
            x.next();
            ++rows;
        }
        x.close();
        if (rows != kRows) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(chars);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

}  // namespace

BENCHMARK(BM_PlainQSqlQuery)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TXDSFieldByName)->Unit(benchmark::kMillisecond)->MinTime(2.0);
