// The transaction store on the PostgreSQL test server: saving a new transaction of a header and
// 1,000 grid rows against 1,001 plain parameterised inserts of the same rows in one transaction
// (QSqlQuery, prepared once), and loading it back against one plain select of the same rows.
// Needs scripts/testdb start (RIVLET_PG_*).
#include <benchmark/benchmark.h>

#include <QSqlQuery>
#include <QTemporaryDir>
#include <memory>

#include "PlainConnection.h"
#include "TestSupport.h"
#include "uDBManager.h"
#include "uMvProvider.h"
#include "uStoreData.h"

namespace {

// The two write benchmarks save a transaction, commit it and empty the tables with the clock
// stopped. The two load benchmarks read a single transaction that storedTransaction saves on first
// use and remembers by id in the shared Server. Emptying the tables removes that transaction but
// leaves its id in place, so the writers have to run before the loaders, as their registration
// order has it.
constexpr int kRows = 1000;
// Field names must match those used in fill(), and sbh and sbd must match the tables made in
// server(). The second frame, dc2, is the grid whose rows BM_StoreLoad counts.
const QString kForm = QStringLiteral(
    "<root><sb><a1>sb</a1><a2>Store</a2></sb>"
    "<dc1 cat=\"dc\"><a3>1</a3><a5>sbh</a5><a6>False</a6></dc1>"
    "<docno cat=\"field\"><a1>docno</a1><a3>Character</a3><a4>20</a4><a5>0</a5><a6>to be entered</a6><a12>True</a12></docno>"
    "<dc2 cat=\"dc\"><a3>2</a3><a5>sbd</a5><a6>True</a6></dc2>"
    "<item cat=\"field\"><a1>item</a1><a3>Character</a3><a4>30</a4><a5>0</a5><a6>to be entered</a6><a12>True</a12></item>"
    "<qty cat=\"field\"><a1>qty</a1><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>to be entered</a6><a12>True</a12></qty>"
    "<rate cat=\"field\"><a1>rate</a1><a3>Numeric</a3><a4>10</a4><a5>2</a5><a6>to be entered</a6><a12>True</a12></rate>"
    "<note cat=\"field\"><a1>note</a1><a3>Character</a3><a4>60</a4><a5>0</a5><a6>to be entered</a6><a12>True</a12></note>"
    "</root>");

struct Server {
    QTemporaryDir dir;
    std::unique_ptr<TDBManager> dbm;
    std::unique_ptr<TMvProvider> mv;
    std::unique_ptr<TStructDef> model;
    QSqlDatabase plain;
    QString error;
    // Zero means that no transaction has been stored for the load benchmarks yet.
    double storedId = 0;
    void exec(const QString& sql) { mv->ExecSQL(sql, {}, {}, false); }
};

Server* server() {
    static Server* s = [] {
        auto* st = new Server;
        const testsupport::DbServer pg = testsupport::postgresServer();
        if (!pg.available()) {
            st->error = QStringLiteral("no PostgreSQL test server (scripts/testdb start)");
            return st;
        }
        {
            // The connection-number objects the saving session takes its record ids from.
            ensureConnectionNumberObjects(pg);
            // The tables are made through a session of their own, which closes at the end of this
            // block, before the saving session opens. The provider is declared after the session
            // it uses and is therefore destroyed first.
            const std::unique_ptr<TDBManager> admin = openBenchSession(st->dir.path(), pg, false);
            TMvProvider mv(admin.get());
            for (const char* sql :
                 {"drop table if exists sbh", "drop table if exists sbd",
                  "create table sbh (sbhid numeric(15,0), sourceid numeric(15,0), cancel varchar(1), "
                  "cancelremarks varchar(100), docno varchar(20))",
                  "create table sbd (sbdid numeric(15,0), sbhid numeric(15,0), sbdrow numeric(5,0), item varchar(30), "
                  "qty numeric(10,0), rate numeric(10,2), note varchar(60))"})
                mv.ExecSQL(QString::fromLatin1(sql), {}, {}, false);
        }
        st->dbm = openBenchSession(st->dir.path(), pg);
        st->dbm->gf->MaxRecid = 15;
        st->mv = std::make_unique<TMvProvider>(st->dbm.get());
        auto doc = std::make_shared<XmlDocument>();
        doc->LoadFromXml(kForm);
        st->model = std::make_unique<TStructDef>(st->mv.get(), QStringLiteral("sb"), QString(), QString(), doc);
        st->plain = openPlainPostgres(pg, QStringLiteral("store_bench_plain"));
        return st;
    }();
    return s;
}

// Saves and loads share this data, so both handle the same rows. Quantities run from 0 to 96, row
// 97 giving 0. Rates are written with two decimals, from 1.25 in row 1 to 1250.00 in row 1000,
// which fits the numeric(10,2) column without rounding.
void fill(TStoreData& s) {
    s.SubmitValue(QStringLiteral("docno"), 1, QStringLiteral("S-1"), {}, 0, 0, 0);
    for (int r = 1; r <= kRows; ++r) {
        s.SubmitValue(QStringLiteral("item"), r, QStringLiteral("item ") + QString::number(r), {}, 0, 0, 0);
        s.SubmitValue(QStringLiteral("qty"), r, QString::number(r % 97), {}, 0, 0, 0);
        s.SubmitValue(QStringLiteral("rate"), r, QString::number(r * 1.25, 'f', 2), {}, 0, 0, 0);
        s.SubmitValue(QStringLiteral("note"), r, QStringLiteral("a note ") + QString::number(r), {}, 0, 0, 0);
    }
}

// The deletes go through the session's connection, not the plain one, so rows written by
// BM_PlainInserts must be committed before this can see them. It doesn't reset storedId.
void clearTables(Server* s) {
    s->exec(QStringLiteral("delete from sbh"));
    s->exec(QStringLiteral("delete from sbd"));
}

void BM_PlainInserts(benchmark::State& state) {
    Server* s = server();
    if (!s->error.isEmpty()) return state.SkipWithError(s->error.toStdString().c_str());
    double id = 1;
    for (auto _ : state) {
        s->plain.transaction();
        QSqlQuery h(s->plain);
        // The unnamed column cancelremarks stays null.
        h.prepare(QStringLiteral("insert into sbh (sbhid, sourceid, cancel, docno) values (?, 0, 'F', ?)"));
        h.addBindValue(id);
        h.addBindValue(QStringLiteral("S-1"));
        h.exec();
        QSqlQuery q(s->plain);
        q.prepare(QStringLiteral("insert into sbd (sbdid, sbhid, sbdrow, item, qty, rate, note) values (?, ?, ?, ?, ?, ?, ?)"));
        for (int r = 1; r <= kRows; ++r) {
            // Header and rows draw on one run of numbers: header 1 takes rows 2 to 1001, and the
            // next header is 1002, hence the step of kRows + 1 below.
            q.addBindValue(id + r);
            q.addBindValue(id);
            q.addBindValue(r);
            q.addBindValue(QStringLiteral("item ") + QString::number(r));
            q.addBindValue(r % 97);
            q.addBindValue(r * 1.25);
            q.addBindValue(QStringLiteral("a note ") + QString::number(r));
            if (!q.exec()) state.SkipWithError("insert failed");
        }
        // The commit is inside the timed part here, as it is in BM_StoreSave.
        s->plain.commit();
        id += kRows + 1;
        state.PauseTiming();
        clearTables(s);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlainInserts)->Unit(benchmark::kMillisecond);

void BM_StoreSave(benchmark::State& state) {
    Server* s = server();
    if (!s->error.isEmpty()) return state.SkipWithError(s->error.toStdString().c_str());
    const QString name = s->dbm->Connection->ConnectionName;
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration saves a freshly filled store, so every save is that of a new transaction.
        // Building and filling it happen with the clock stopped.
        TStoreData st(s->model.get(), QStringLiteral("sb"));
        st.SetPrimaryTableName(QStringLiteral("sbh"));
        fill(st);
        state.ResumeTiming();
        // StoreTrans has to run between the start and the commit for header and rows to be saved
        // together. EndSave follows only once the commit is done.
        s->dbm->StartTransaction(name);
        st.StoreTrans();
        s->dbm->Commit(name);
        st.EndSave();
        state.PauseTiming();
        clearTables(s);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StoreSave)->Unit(benchmark::kMillisecond);

// One stored transaction of 1,000 rows for the load benchmarks.
double storedTransaction(Server* s) {
    // Whichever load benchmark runs first pays for the save; the other gets the same id and reads
    // the same rows.
    if (s->storedId != 0) return s->storedId;
    clearTables(s);
    TStoreData st(s->model.get(), QStringLiteral("sb"));
    st.SetPrimaryTableName(QStringLiteral("sbh"));
    fill(st);
    const QString name = s->dbm->Connection->ConnectionName;
    s->dbm->StartTransaction(name);
    st.StoreTrans();
    s->dbm->Commit(name);
    // PrimaryTableId is read after the save and is the value that BM_PlainSelect looks up as sbhid
    // in both tables.
    s->storedId = st.PrimaryTableId;
    return s->storedId;
}

void BM_PlainSelect(benchmark::State& state) {
    Server* s = server();
    if (!s->error.isEmpty()) return state.SkipWithError(s->error.toStdString().c_str());
    // Called ahead of the loop, so the save doesn't count towards the load time.
    const double id = storedTransaction(s);
    for (auto _ : state) {
        QStringList values;
        QSqlQuery h(s->plain);
        h.prepare(QStringLiteral("select sbhid, sourceid, cancel, cancelremarks, docno from sbh where sbhid = ?"));
        h.addBindValue(id);
        h.exec();
        while (h.next())
            for (int c = 0; c < 5; ++c) values << h.value(c).toString();
        QSqlQuery q(s->plain);
        // Forward-only lets the driver avoid keeping rows already passed, and it must be set
        // before the query is prepared.
        q.setForwardOnly(true);
        // Without the order by, the server may return the rows in any order.
        q.prepare(QStringLiteral("select sbdid, item, qty, rate, note, sbdrow from sbd where sbhid = ? order by sbdrow"));
        q.addBindValue(id);
        q.exec();
        while (q.next())
            for (int c = 0; c < 6; ++c) values << q.value(c).toString();
        // One header of 5 columns and 1,000 rows of 6 make 6,005 values, so a missing or doubled
        // row shows up here.
        if (values.size() != 5 + 6 * kRows) state.SkipWithError("wrong row count");
    }
}
BENCHMARK(BM_PlainSelect)->Unit(benchmark::kMillisecond);

void BM_StoreLoad(benchmark::State& state) {
    Server* s = server();
    if (!s->error.isEmpty()) return state.SkipWithError(s->error.toStdString().c_str());
    const double id = storedTransaction(s);
    // One store serves all iterations, so each load has to replace the rows of the one before. If
    // they added up, the second pass would count 2,000 and fail the check below.
    TStoreData st(s->model.get(), QStringLiteral("sb"));
    st.SetPrimaryTableName(QStringLiteral("sbh"));
    for (auto _ : state) {
        st.LoadTrans(id);
        if (st.GetRowCount(2) != kRows) state.SkipWithError("wrong row count");
    }
}
BENCHMARK(BM_StoreLoad)->Unit(benchmark::kMillisecond);

}  // namespace
