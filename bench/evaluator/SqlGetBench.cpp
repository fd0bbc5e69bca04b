// A lookup by key through the query built-ins against the test PostgreSQL: prepared expressions
// "firesql" with a bound parameter and "sqlget" of the held row, per key, against a plain
// prepared QSqlQuery (bind, exec, next, value) per key. Also sqlget alone on the held row against
// QSqlQuery::value on an executed query. Needs the servers of scripts/testdb.
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <benchmark/benchmark.h>
#include <memory>

#include "../database/PlainConnection.h"
#include "RtlFormat.h"
#include "ServerParams.h"
#include "TestSupport.h"
#include "UParse.h"
#include "uDBManager.h"

namespace {

constexpr int kKeys = 1000;

struct Fixture {
    testsupport::DbServer pg = testsupport::postgresServer();
    testsupport::TempDir dir;
    ScopedFormatSettings formats{TFormatSettings()};
    TConnection con;
    std::unique_ptr<TDBManager> dbm;
    std::unique_ptr<TEVAL> ev;
    QSqlDatabase plain;
    int fire = -1, get = -1;
    bool ready = false;

    Fixture()
    {
        if (!pg.available()) return;
        con.DbType = QStringLiteral("postgre");
        con.Driver = QStringLiteral("dbx");
        con.dbx = SqlConnection::Create(testsupport::connectionParams(pg, SqlDialect::PostgreSql));
        con.dbx->Open();
        for (const char* s : {"drop table if exists bench_lookup",
                              "create table bench_lookup (id int primary key, name varchar(20), amount numeric(12,2))",
                              "insert into bench_lookup select g, 'name' || g, g * 1.25 from generate_series(1, 1000) g"})
            con.dbx->ExecDirect(QString::fromLatin1(s));
        {
            testsupport::CurrentDirScope cwd(dir.path());   // the manager's connections file goes here
            dbm = std::make_unique<TDBManager>();
        }
        dbm->Connection = &con;
        ev = std::make_unique<TEVAL>(nullptr, dbm.get());
        ev->RegisterVar(QStringLiteral("key"), u'n', QStringLiteral("1"));
        fire = ev->Prepare(QStringLiteral("firesql({q}, {select name, amount from bench_lookup where id = :key})"));
        get = ev->Prepare(QStringLiteral("sqlget({q}, {name})"));
        plain = openPlainPostgres(pg, QStringLiteral("bench_eval_plain"));
        ready = plain.isOpen() && fire >= 0 && get >= 0 && ev->EvalPrepared(fire) && ev->EvalPrepared(get) &&
                ev->Value == QStringLiteral("name1");
    }
};

Fixture* shared = nullptr;

// Made on first use and released while the application object still lives: released after main
// returns, its connections and evaluator would outlive the Qt and library state they use.
Fixture& fixture()
{
    if (!shared) {
        shared = new Fixture;
        qAddPostRoutine([] {
            delete shared;
            shared = nullptr;
        });
    }
    return *shared;
}

void BM_PlainQSqlQueryLookup(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("no test PostgreSQL (scripts/testdb start)");
        return;
    }
    QSqlQuery q(f.plain);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("select name, amount from bench_lookup where id = :key"));
    int key = 0;
    for (auto _ : state) {
        key = key % kKeys + 1;
        q.bindValue(0, key);
        q.exec();
        QString name;
        if (q.next())
            name = q.value(0).toString();
        if (name.isEmpty())
            state.SkipWithError("no row");
        benchmark::DoNotOptimize(name.constData());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_FireSqlThenSqlGet(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("no test PostgreSQL (scripts/testdb start)");
        return;
    }
    const int keyVar = f.ev->Varlist.indexOf(QStringLiteral("key"));
    int key = 0;
    for (auto _ : state) {
        key = key % kKeys + 1;
        f.ev->SetVarValue(keyVar, u'n', QString::number(key));
        f.ev->EvalPrepared(f.fire);
        f.ev->EvalPrepared(f.get);
        if (f.ev->Value.isEmpty())
            state.SkipWithError("no row");
        benchmark::DoNotOptimize(f.ev->Value.constData());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PlainQSqlQueryValue(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("no test PostgreSQL (scripts/testdb start)");
        return;
    }
    QSqlQuery q(f.plain);
    q.exec(QStringLiteral("select name, amount from bench_lookup where id = 1"));
    q.next();
    for (auto _ : state) {
        QString name = q.value(QStringLiteral("name")).toString();
        benchmark::DoNotOptimize(name.constData());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SqlGetOnHeldRow(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("no test PostgreSQL (scripts/testdb start)");
        return;
    }
    f.ev->EvalPrepared(f.fire);
    for (auto _ : state) {
        f.ev->EvalPrepared(f.get);
        benchmark::DoNotOptimize(f.ev->Value.constData());
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_PlainQSqlQueryLookup)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_FireSqlThenSqlGet)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_PlainQSqlQueryValue)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_SqlGetOnHeldRow)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
