// The form model: loading a 400-field, 12-frame structure document (parse and model) against a
// plain pugixml parse of the same text (both encode it as UTF-8 for each parse), and the same load
// split into parse, model and release; and a rapid load of a transaction with a 1,000-row grid
// from the PostgreSQL test server against a plain QSqlQuery read of the same rows on its own
// connection. The rapid load needs scripts/testdb start (RIVLET_PG_*).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <pugixml.hpp>
#include <vector>

#include "PlainConnection.h"
#include "TestSupport.h"
#include "sql/RecordingSqlConnection.h"
#include "uDBManager.h"
#include "uMvProvider.h"
#include "uStructDef.h"

namespace {

// 12 frames (every third a grid) of ~33 fields each; every tenth field selects from a query.
QString bigStructure() {
    QString x = QStringLiteral("<root tree=\"f\" primaryfield=\"f1\"><big><a1>big</a1><a2>Big form</a2></big>");
    int no = 0;
    for (int frameNo = 1; frameNo <= 12; ++frameNo) {
        x += QStringLiteral("<dc%1 cat=\"dc\"><a2>Frame %1</a2><a3>%1</a3><a5>t%1</a5><a6>%2</a6><a7>True</a7></dc%1>")
                 .arg(frameNo)
                 .arg(frameNo % 3 == 0 ? QStringLiteral("True") : QStringLiteral("False"));
        for (int k = 0; k < (frameNo <= 4 ? 34 : 33); ++k) {
            const QString n = QStringLiteral("f") + QString::number(++no);
            x += QStringLiteral("<%1 cat=\"field\"><a1>%1</a1><a2>Field %1</a2><a3>%2</a3><a4>20</a4><a5>0</a5>"
                                "<a6>%3</a6><a9>%4</a9><a12>True</a12><a15>True</a15><a13>%5</a13>%6"
                                "<a31 font=\",,,\" color=\"0\"/><a48></a48><a51>hint of %1</a51></%1>")
                     .arg(n, no % 2 ? QStringLiteral("Character") : QStringLiteral("Numeric"),
                          no % 10 == 0 ? QStringLiteral("From list") : QStringLiteral("To be entered"),
                          no % 3 ? QStringLiteral("True") : QStringLiteral("False"),
                          no % 5 == 0 ? QStringLiteral("f1+1") : QString(),
                          no % 10 == 0 ? QStringLiteral("<a7><a22><l>select code, name from items where grp = :g</l></a22>"
                                                        "<a26 cap=\"items\" stype=\"sql\">name</a26></a7><a58>ef1,d2</a58>")
                                       : QString());
        }
    }
    return x + QStringLiteral("</root>");
}

// A manager over an offline connection: the model needs datasets, the load runs no statement.
struct Offline {
    QTemporaryDir dir;
    std::unique_ptr<TDBManager> dbm;
    TConnection con;
    std::unique_ptr<TMvProvider> mv;
    Offline() {
        QDir::setCurrent(dir.path());
        dbm = std::make_unique<TDBManager>();
        WriteDialectProfile(*dbm->gf, QStringLiteral("postgre"), false);
        con.DbType = QStringLiteral("postgre");
        con.Driver = QStringLiteral("dbx");
        auto c = std::make_unique<RecordingSqlConnection>(SqlDialect::PostgreSql, DriverProfile::Dbx);
        c->Open();
        con.dbx = std::move(c);
        dbm->Connection = &con;
        mv = std::make_unique<TMvProvider>(dbm.get());
    }
    ~Offline() {
        mv.reset();
        dbm->Connection = nullptr;
    }
};

// Both sides start from the document as text and encode it as UTF-8 for each parse, into a buffer
// the parser reads in place, as the model's load does. The buffer is made once here: a buffer of
// this size made and freed for each parse of this small heap is mapped afresh every time, a page
// fault per page that the model's load, with a heap of its own size, does not pay.
void BM_PlainParse(benchmark::State& state) {
    const QString text = bigStructure();
    std::vector<char> buffer(size_t(text.toUtf8().size()));
    for (auto _ : state) {
        QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        const char* end = encoder.appendToBuffer(buffer.data(), text);
        pugi::xml_document d;
        benchmark::DoNotOptimize(d.load_buffer_inplace(buffer.data(), size_t(end - buffer.data())));
    }
}
BENCHMARK(BM_PlainParse)->Unit(benchmark::kMicrosecond);

void BM_ModelLoad(benchmark::State& state) {
    static Offline off;
    const QString text = bigStructure();
    for (auto _ : state) {
        auto doc = std::make_shared<XmlDocument>();
        doc->LoadFromXml(text);
        TStructDef m(off.mv.get(), QStringLiteral("big"), QString(), QString(), doc);
        if (m.flds.size() != 400) state.SkipWithError("the model does not hold 400 fields");
    }
}
BENCHMARK(BM_ModelLoad)->Unit(benchmark::kMicrosecond);

// The same load split into its phases, as microseconds per load in the counters: the parse of the
// text ("parse"), the model's own reading of the parsed document ("build") and the release of the
// model ("destroy"). Shows which part of the load the ratio to the plain parse comes from.
void BM_ModelLoadPhases(benchmark::State& state) {
    static Offline off;
    const QString text = bigStructure();
    using Clock = std::chrono::steady_clock;
    Clock::duration parse{}, build{}, destroy{};
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        auto doc = std::make_shared<XmlDocument>();
        doc->LoadFromXml(text);
        const Clock::time_point t1 = Clock::now();
        auto m = std::make_unique<TStructDef>(off.mv.get(), QStringLiteral("big"), QString(), QString(), doc);
        const Clock::time_point t2 = Clock::now();
        if (m->flds.size() != 400) state.SkipWithError("the model does not hold 400 fields");
        m.reset();
        const Clock::time_point t3 = Clock::now();
        parse += t1 - t0;
        build += t2 - t1;
        destroy += t3 - t2;
    }
    const auto perLoad = [&](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count() / double(state.iterations());
    };
    state.counters["parse"] = perLoad(parse);
    state.counters["build"] = perLoad(build);
    state.counters["destroy"] = perLoad(destroy);
}
BENCHMARK(BM_ModelLoadPhases)->Unit(benchmark::kMicrosecond);

// ---- rapid load ----

constexpr int kRows = 1000;
const QString kForm = QStringLiteral(
    "<root><rb><a1>rb</a1><a2>Rapid</a2></rb>"
    "<dc1 cat=\"dc\"><a3>1</a3><a5>rbh</a5><a6>False</a6></dc1>"
    "<docno cat=\"field\"><a1>docno</a1><a3>Character</a3><a4>20</a4><a5>0</a5><a6>to be entered</a6><a12>True</a12></docno>"
    "<dc2 cat=\"dc\"><a3>2</a3><a5>rbd</a5><a6>True</a6></dc2>"
    "<item cat=\"field\"><a1>item</a1><a3>Character</a3><a4>30</a4><a5>0</a5><a6>to be entered</a6><a12>True</a12></item>"
    "<qty cat=\"field\"><a1>qty</a1><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>to be entered</a6><a12>True</a12></qty>"
    "<rate cat=\"field\"><a1>rate</a1><a3>Numeric</a3><a4>10</a4><a5>2</a5><a6>to be entered</a6><a12>True</a12></rate>"
    "<note cat=\"field\"><a1>note</a1><a3>Character</a3><a4>60</a4><a5>0</a5><a6>to be entered</a6><a12>True</a12></note>"
    "</root>");

struct Server {
    QTemporaryDir dir;
    std::unique_ptr<TDBManager> dbm;
    std::unique_ptr<TMvProvider> mv;
    QSqlDatabase plain;
    QString error;
};

Server* server() {
    static Server* s = [] {
        auto* st = new Server;
        const testsupport::DbServer pg = testsupport::postgresServer();
        if (!pg.available()) {
            st->error = QStringLiteral("no PostgreSQL test server (scripts/testdb start)");
            return st;
        }
        st->dbm = openBenchSession(st->dir.path(), pg, false);
        st->mv = std::make_unique<TMvProvider>(st->dbm.get());
        const auto exec = [st](const QString& sql) { st->mv->ExecSQL(sql, {}, {}, false); };
        exec(QStringLiteral("drop table if exists rbh"));
        exec(QStringLiteral("drop table if exists rbd"));
        exec(QStringLiteral("create table rbh (rbhid numeric(15,0), sourceid numeric(15,0), docno varchar(20))"));
        exec(QStringLiteral("create table rbd (rbdid numeric(15,0), rbhid numeric(15,0), rbdrow numeric(5,0), "
                            "item varchar(30), qty numeric(10,0), rate numeric(10,2), note varchar(60))"));
        exec(QStringLiteral("insert into rbh values (1, 0, 'R-1')"));
        exec(QStringLiteral("insert into rbd select 1000 + g, 1, g, 'item ' || g, g % 97, g * 1.25, 'a note ' || g "
                            "from generate_series(1, %1) g")
                 .arg(kRows));
        st->plain = openPlainPostgres(pg, QStringLiteral("structure_bench_plain"));
        return st;
    }();
    return s;
}

void BM_PlainRead(benchmark::State& state) {
    Server* s = server();
    if (!s->error.isEmpty()) return state.SkipWithError(s->error.toStdString().c_str());
    for (auto _ : state) {
        QStringList values;
        QSqlQuery h(s->plain);
        h.exec(QStringLiteral("select rbhid, sourceid, docno from rbh where rbhid = 1"));
        while (h.next())
            for (int c = 0; c < 3; ++c) values << h.value(c).toString();
        QSqlQuery q(s->plain);
        q.setForwardOnly(true);
        q.exec(QStringLiteral("select rbdid, item, qty, rate, note, rbdrow from rbd where rbhid = 1 order by rbdrow"));
        while (q.next())
            for (int c = 0; c < 6; ++c) values << q.value(c).toString();
        if (values.size() != 3 + 6 * kRows) state.SkipWithError("wrong row count");
    }
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

void BM_RapidLoad(benchmark::State& state) {
    Server* s = server();
    if (!s->error.isEmpty()) return state.SkipWithError(s->error.toStdString().c_str());
    auto doc = std::make_shared<XmlDocument>();
    doc->LoadFromXml(kForm);
    TStructDef m(s->mv.get(), QStringLiteral("rb"), QString(), QString(), doc);
    for (auto _ : state) {
        m.RapidLoadTrans(1);
        if (m.GetRowCount(2) != kRows) state.SkipWithError("wrong row count");
    }
}
BENCHMARK(BM_RapidLoad)->Unit(benchmark::kMillisecond);

}  // namespace
