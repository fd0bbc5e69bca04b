// Inventory planning on the test PostgreSQL: the FIFO closing stock of one item over a
// 100,000-row ledger against a plain QSqlQuery reading a running sum of the same rows, and a
// material requirements run over 1,000 items in bills of 5 levels. Needs the servers of
// scripts/testdb.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <benchmark/benchmark.h>

#include "PlainConnection.h"
#include "RtlDateTime.h"
#include "ServerParams.h"
#include "TestSupport.h"
#include "uDBManager.h"
#include "uMRPRun.h"
#include "uMvProvider.h"
#include "uValueStock.h"
#include "uXDS.h"

namespace {

constexpr int kLedgerRows = 100000;
constexpr int kBills = 200;    // 200 bills of 5 levels: 1,000 items, one row each per run
constexpr int kLevels = 5;

struct Fixture {
    testsupport::DbServer pg = testsupport::postgresServer();
    // The manager keeps its connections file in the current folder: the benchmark's own.
    testsupport::TempDir dir;
    testsupport::CurrentDirScope cwd{dir.path()};
    TConnection con;
    TDBManager dbm;
    std::unique_ptr<TMvProvider> mv;
    QSqlDatabase plain;
    bool ready = false;

    Fixture()
    {
        if (!pg.available()) return;
        con.DbType = QStringLiteral("postgre");
        con.Driver = QStringLiteral("dbx");
        con.dbx = SqlConnection::Create(testsupport::connectionParams(pg, SqlDialect::PostgreSql));
        con.dbx->Open();
        dbm.Connection = &con;
        WriteDialectProfile(*dbm.gf, con.DbType, false);
        // Receipts of 10 at a varying price and issues of 7, alternating, 100 movements a day.
        const char* const setup[] = {
            "drop table if exists stockvalue",
            "create table stockvalue (stockvalueid int, itemid int, docdate date, doctime varchar(8), plusorminus varchar(1), "
            "qty numeric(12,3), stockvalue numeric(14,3), sourceid int, locid int, compid int, branchid int, batchid int)",
            "insert into stockvalue select g, 1, date '2000-01-01' + g / 100, lpad((g % 100)::text, 8, '0'), "
            "case when g % 2 = 1 then 'p' else 'm' end, case when g % 2 = 1 then 10 else 7 end, "
            "case when g % 2 = 1 then 10 * (g % 50 + 1) else 0 end, 0, 1, 1, 1, 1 from generate_series(1, 100000) g",
            "create index stockvalue_item on stockvalue (itemid, docdate, doctime)",
            "drop table if exists demand", "drop table if exists bommaster", "drop table if exists mrpbom",
            "drop table if exists schrec", "drop table if exists itemmaster", "drop table if exists mrptable",
            "drop table if exists mvprops",
            "create table demand (demanddate date, demandqty numeric(12,3), itemid int)",
            "create table bommaster (bomid int, itemid int)",
            "create table mrpbom (bomid int, mtreeid int, itemid int, bomqty numeric(12,3), leadtime int, mlevel int, bomtreeid int)",
            "create table schrec (itemid int, recdate date, recqty numeric(12,3), issqty numeric(12,3))",
            "create table itemmaster (itemmasterid int, safetystock numeric(12,3), lotsize numeric(12,3))",
            "create table mrptable (mrptableid int, itemid int, bomqty numeric(12,3), bomtreeid int, finalqty numeric(12,3), "
            "reqdate date, plandate date, demandqty numeric(12,3), mlevel int, avlqty numeric(12,3), actualqty numeric(12,3))",
            "create table mvprops (name varchar(50), props text, blobno int)",
            "insert into mvprops values ('bom', '<root><mrp><getbom>select * from mrpbom where bomid = :bomid + 0 order by "
            "mtreeid</getbom><getstock>select sum(case when plusorminus = ''p'' then qty else -qty end) from stockvalue "
            "where itemid = :itemid + 0</getstock></mrp></root>', 1)",
            // Bill b: items 1000 + 5b + level - 1 on levels 1..5, each needing 2 of the next.
            "insert into bommaster select b, 1000 + 5 * b from generate_series(0, 199) b",
            "insert into mrpbom select b, l, 1000 + 5 * b + l - 1, 2, l, l, 10 * b + l from generate_series(0, 199) b, "
            "generate_series(1, 5) l",
            "insert into demand select date '2026-03-01' + b % 28, 10 + b % 7, 1000 + 5 * b from generate_series(0, 199) b",
            "insert into itemmaster select 1000 + i, i % 3, case when i % 4 = 0 then 25 else 0 end from generate_series(0, 999) i",
            "insert into schrec select 1000 + i, date '2026-03-10', 5, 0 from generate_series(0, 999, 7) i",
            "analyze stockvalue",
        };
        for (const char* s : setup) con.dbx->ExecDirect(QString::fromLatin1(s));
        mv = std::make_unique<TMvProvider>(&dbm);
        plain = openPlainPostgres(pg, QStringLiteral("bench_inventory_plain"));
        ready = plain.isOpen();
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_PlainRunningSum(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("no test PostgreSQL (scripts/testdb start)");
        return;
    }
    for (auto _ : state) {
        QSqlQuery q(f.plain);
        q.setForwardOnly(true);
        q.exec(QStringLiteral("select sum(case when plusorminus = 'p' then qty else -qty end) over (order by docdate, doctime) "
                              "from stockvalue where itemid = 1 and locid = 1 order by docdate, doctime"));
        double last = 0;
        int rows = 0;
        while (q.next()) {
            last = q.value(0).toDouble();
            ++rows;
        }
        if (rows != kLedgerRows) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(last);
    }
    state.SetItemsProcessed(state.iterations() * kLedgerRows);
}

void BM_FIFOClosingStock(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("no test PostgreSQL (scripts/testdb start)");
        return;
    }
    TValueStock v;
    v.dbm = &f.dbm;
    for (auto _ : state) {
        v.GetClosingStock(1, EncodeDate(2030, 1, 1), QStringLiteral("f"), QStringLiteral("1"), 0, 0, 0);
        // 50,000 receipts of 10 and 50,000 issues of 7.
        if (v.Rec_StockQty - v.Iss_StockQty != 150000) state.SkipWithError("wrong closing stock");
        benchmark::DoNotOptimize(v.Iss_StockValue);
    }
    state.SetItemsProcessed(state.iterations() * kLedgerRows);
}

void BM_MRPRun(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("no test PostgreSQL (scripts/testdb start)");
        return;
    }
    for (auto _ : state) {
        TMRPRun run;
        run.dbm = &f.dbm;
        run.mvr = f.mv.get();
        run.StartDate = EncodeDate(2026, 3, 1);
        run.EndDate = EncodeDate(2026, 3, 31);
        run.RunMRP();
    }
    std::unique_ptr<TXDS> x(f.dbm.GetXDS());
    x->SetSqlText(QStringLiteral("select count(*) as n, count(distinct itemid) as items from mrptable"));
    x->open();
    if (x->fieldbyname(QStringLiteral("n"))->AsInteger() != kBills * kLevels ||
        x->fieldbyname(QStringLiteral("items"))->AsInteger() != kBills * kLevels)
        state.SkipWithError("wrong requirements table");
    state.SetItemsProcessed(state.iterations() * kBills * kLevels);
}

}  // namespace

BENCHMARK(BM_PlainRunningSum)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FIFOClosingStock)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MRPRun)->Unit(benchmark::kMillisecond)->Iterations(3);
