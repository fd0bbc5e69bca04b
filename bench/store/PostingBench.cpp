// Master-data posting on the PostgreSQL test server: a transaction of 1,000 grid rows posted into
// two master tables (each row's quantity into its stock row, the header's total into its customer
// row: 1,001 target rows) through the posting map's queue and DoUpdate, against the equivalent
// plain parameterised update statements (QSqlQuery, prepared once). Both run in a transaction that
// is rolled back outside the timing, so every iteration starts from the same rows.
// Needs scripts/testdb start (RIVLET_PG_*).
#include <benchmark/benchmark.h>

#include <QSqlQuery>
#include <QTemporaryDir>
#include <memory>

#include "PlainConnection.h"
#include "TestSupport.h"
#include "uDBManager.h"
#include "uMDMap.h"
#include "uMvProvider.h"
#include "uStoreData.h"

namespace {

// Both benchmarks draw on one Server that server() builds on its first call: it creates and seeds
// the tables, loads the model and posting map from form(), and fills a store with the rows to
// post. BM_PlainUpdates works out its values in the loop, while BM_StorePosting has the map read
// equal values from the store through two callbacks. The two update the same rows over separate
// connections, so each must end its transaction before the other starts.
constexpr int kRows = 1000;

// The names here are tied to server(): item, qty, cust and total are the fields it submits, and
// the m1 and m2 nodes name the tables and columns its setup statements create. A rename has to be
// made in both places.
QString form() {
    QString xml = QStringLiteral(
        "<root><pb><a1>pb</a1><a2>Posting</a2></pb>"
        "<dc1 cat=\"dc\"><a3>1</a3><a5>pbh</a5><a6>False</a6></dc1>"
        "<cust cat=\"field\"><a1>cust</a1><a3>Character</a3><a4>20</a4><a5>0</a5><a6>to be entered</a6><a12>True</a12></cust>"
        "<total cat=\"field\"><a1>total</a1><a3>Numeric</a3><a4>15</a4><a5>2</a5><a6>to be entered</a6><a12>True</a12></total>"
        "<dc2 cat=\"dc\"><a3>2</a3><a5>pbd</a5><a6>True</a6></dc2>"
        "<item cat=\"field\"><a1>item</a1><a3>Character</a3><a4>20</a4><a5>0</a5><a6>to be entered</a6><a12>True</a12></item>"
        "<qty cat=\"field\"><a1>qty</a1><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>to be entered</a6><a12>True</a12></qty>"
        "<m1 cat=\"mdmap\"><a3>pbstock</a3><a4>issued</a4><a5>qty</a5><a6>item</a6><a7>item</a7><a8>pbstock</a8>"
        "<a9>Add</a9><a14>0</a14><a16>False</a16></m1>"
        "<m2 cat=\"mdmap\"><a3>pbcust</a3><a4>balance</a4><a5>total</a5><a6>cust</a6><a7>cust</a7><a8>pbcust</a8>"
        "<a9>Add</a9><a14>2</a14><a16>False</a16></m2></root>");
    return xml;
}

// Members stand in order of dependence: mv is built over dbm, model over mv, and store over model.
// An empty error means that setup reached its end.
struct Server {
    QTemporaryDir dir;
    std::unique_ptr<TDBManager> dbm;
    std::unique_ptr<TMvProvider> mv;
    std::unique_ptr<TStructDef> model;
    std::unique_ptr<TStoreData> store;
    TMDMap map;
    QSqlDatabase plain;
    QString error;
};

// The static initialiser runs once, so a failed setup is remembered too, and the second benchmark
// skips without trying again.
Server* server() {
    static Server* s = [] {
        auto* st = new Server;
        const testsupport::DbServer pg = testsupport::postgresServer();
        if (!pg.available()) {
            // Returning here leaves dbm, mv, model and store null, which is why callers test error
            // before they touch anything else.
            st->error = QStringLiteral("no PostgreSQL test server (scripts/testdb start)");
            return st;
        }
        ensureConnectionNumberObjects(pg);
        st->dbm = openBenchSession(st->dir.path(), pg);
        st->mv = std::make_unique<TMvProvider>(st->dbm.get());
        QStringList setup{QStringLiteral("drop table if exists pbstock"), QStringLiteral("drop table if exists pbcust"),
                          QStringLiteral("drop table if exists mvschema"),
                          QStringLiteral("create table mvschema (transid varchar(20), schemaname varchar(30))"),
                          QStringLiteral("create table pbstock (pbstockid numeric(15,0), item varchar(20), issued numeric(15,0))"),
                          QStringLiteral("create table pbcust (pbcustid numeric(15,0), cust varchar(20), balance numeric(15,2))"),
                          QStringLiteral("insert into pbcust values (1, 'C1', 0)"),
                          QStringLiteral("insert into pbstock select n, 'item ' || n, 0 from generate_series(1, %1) n").arg(kRows),
                          QStringLiteral("create unique index pbstock_item on pbstock (item)"),
                          QStringLiteral("create unique index pbcust_cust on pbcust (cust)")};
        // The list runs in order: drops clear what an earlier run left, and tables must exist
        // before their rows and indexes.
        for (const QString& sql : setup) st->mv->ExecSQL(sql, {}, {}, false);
        auto doc = std::make_shared<XmlDocument>();
        doc->LoadFromXml(form());
        st->model = std::make_unique<TStructDef>(st->mv.get(), QStringLiteral("pb"), QString(), QString(), doc);
        st->map.LoadDef(st->model.get());
        st->store = std::make_unique<TStoreData>(st->model.get(), QStringLiteral("pb"));
        TStoreData& b = *st->store;
        b.SubmitValue(QStringLiteral("cust"), 1, QStringLiteral("C1"), {}, 0, 0, 0);
        b.SubmitValue(QStringLiteral("total"), 1, QStringLiteral("1234.50"), {}, 0, 0, 0);
        // The item names repeat those seeded into pbstock, so each grid row finds exactly one
        // stock row. Quantities run from 1 to 97 and are never zero: row 96 gives 97, row 97 gives
        // 1.
        for (int r = 1; r <= kRows; ++r) {
            b.SubmitValue(QStringLiteral("item"), r, QStringLiteral("item ") + QString::number(r), {}, 0, 0, 0);
            b.SubmitValue(QStringLiteral("qty"), r, QString::number(r % 97 + 1), {}, 0, 0, 0);
        }
        b.NewTrans = true;
        // The callbacks refer to the store itself, not a copy, so it must live as long as the map
        // uses them.
        st->map.GetFieldData = [&b](const QString& f, int row, pFieldData d) { b.GetFieldData(f, row, d); };
        st->map.GetRowCount = [&b](int frame) { return b.GetRowCount(frame); };
        st->plain = openPlainPostgres(pg, QStringLiteral("posting_bench_plain"));
        return st;
    }();
    return s;
}

void BM_PlainUpdates(benchmark::State& state) {
    Server* s = server();
    if (!s->error.isEmpty()) return state.SkipWithError(s->error.toStdString().c_str());
    for (auto _ : state) {
        s->plain.transaction();
        // Preparing inside the loop puts one prepare per statement, not per row, into each timed
        // iteration.
        QSqlQuery stock(s->plain);
        stock.prepare(QStringLiteral("update pbstock set issued = issued + ? where item = ?"));
        for (int r = 1; r <= kRows; ++r) {
            // Values bind by position, quantity before item. The expression must stay the same as
            // in server(), or the two benchmarks post different amounts.
            stock.addBindValue(r % 97 + 1);
            stock.addBindValue(QStringLiteral("item ") + QString::number(r));
            if (!stock.exec()) state.SkipWithError("update failed");
        }
        QSqlQuery cust(s->plain);
        cust.prepare(QStringLiteral("update pbcust set balance = balance + ? where cust = ?"));
        cust.addBindValue(1234.50);
        cust.addBindValue(QStringLiteral("C1"));
        if (!cust.exec()) state.SkipWithError("update failed");
        state.PauseTiming();
        // The rollback puts issued and balance back to 0, so additions don't pile up across
        // iterations.
        s->plain.rollback();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlainUpdates)->Unit(benchmark::kMillisecond);

void BM_StorePosting(benchmark::State& state) {
    Server* s = server();
    if (!s->error.isEmpty()) return state.SkipWithError(s->error.toStdString().c_str());
    const QString name = s->dbm->Connection->ConnectionName;
    for (auto _ : state) {
        // The transaction opens before the map does its work, so that the rollback below covers
        // what DoUpdate writes. The store is filled only once, in server(), and serves every
        // iteration.
        s->dbm->StartTransaction(name);
        s->map.Submit(QStringLiteral("pb"), false);
        s->map.DoUpdate();
        state.PauseTiming();
        s->dbm->RollBack(name);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StorePosting)->Unit(benchmark::kMillisecond);

}  // namespace
