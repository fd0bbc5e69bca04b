// ExecSQL with rows on a 10,000-row, 8-column result of the PostgreSQL test server, against the
// same document built by a plain QSqlQuery and pugixml loop on its own connection. Both answers
// are checked to be the same text before timing. Needs scripts/testdb start (RIVLET_PG_*).
#include <benchmark/benchmark.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <memory>
#include <pugixml.hpp>
#include <sstream>

#include "RtlFormat.h"
#include "TestSupport.h"
#include "uDBManager.h"
#include "uMvProvider.h"

namespace {

const QString kSelect = QStringLiteral("select id, qty, total, code, name, city, note, born from prov_bench order by id");
constexpr int kRows = 10000;

struct Session {
    QTemporaryDir dir;
    std::unique_ptr<TDBManager> dbm;
    std::unique_ptr<TMvProvider> mv;
    QSqlDatabase plain;
    QString error;
};

Session* session() {
    static Session* s = [] {
        auto* st = new Session;
        const testsupport::DbServer pg = testsupport::postgresServer();
        if (!pg.available()) {
            st->error = QStringLiteral("no PostgreSQL test server (scripts/testdb start)");
            return st;
        }
        QDir::setCurrent(st->dir.path());
        QFile f(st->dir.filePath(QStringLiteral("mvapps.xml")));
        f.open(QIODevice::WriteOnly);
        f.write(QStringLiteral("<connections><pg><type>db</type><db>postgresql</db><driver>dbx</driver><dbcon>%1:%2</dbcon>"
                               "<dbuser>%3\\%4\\public</dbuser><pwd>%5</pwd></pg></connections>")
                    .arg(pg.host).arg(pg.port).arg(pg.user, pg.database, TGeneralFunctions::EncryptPwd(pg.password))
                    .toUtf8());
        f.close();
        st->dbm = std::make_unique<TDBManager>();
        st->dbm->GetServerDT = false;
        st->dbm->ConnectToDatabase(QStringLiteral("pg"));
        st->mv = std::make_unique<TMvProvider>(st->dbm.get());
        st->mv->ExecSQL(QStringLiteral("drop table if exists prov_bench"), {}, {}, false);
        st->mv->ExecSQL(QStringLiteral("create table prov_bench (id integer, qty integer, total bigint, code varchar(10), "
                                       "name varchar(40), city varchar(30), note varchar(60), born date)"), {}, {}, false);
        st->mv->ExecSQL(QStringLiteral("insert into prov_bench select g, g % 97, g * 1000003::bigint, 'C' || g, "
                                       "'Customer name ' || g, 'City ' || (g % 50), 'A note with <markup> & text ' || g, "
                                       "date '2020-01-01' + (g % 1500) from generate_series(1, %1) g").arg(kRows),
                        {}, {}, false);
        st->plain = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("bench_plain"));
        st->plain.setHostName(pg.host);
        st->plain.setPort(pg.port);
        st->plain.setUserName(pg.user);
        st->plain.setPassword(pg.password);
        st->plain.setDatabaseName(pg.database);
        if (!st->plain.open()) st->error = st->plain.lastError().text();
        return st;
    }();
    return s;
}

// The same answer document with QtSql and pugixml only.
void plainAnswer(QSqlDatabase& db, pugi::xml_document& doc) {
    doc.reset();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.exec(kSelect);
    pugi::xml_node root = doc.append_child("root");
    pugi::xml_node schema = root.append_child("schema");
    const QSqlRecord rec = q.record();
    std::vector<std::string> names;
    for (int i = 0; i < rec.count(); ++i) {
        names.push_back(rec.fieldName(i).toStdString());
        const QMetaType::Type t = QMetaType::Type(rec.field(i).metaType().id());
        const char* letter = t == QMetaType::QDate ? "d" : (t == QMetaType::Int || t == QMetaType::LongLong) ? "n" : "c";
        schema.append_child(names.back().c_str()).append_attribute("type").set_value(letter);
    }
    pugi::xml_node data = root.append_child("data");
    while (q.next()) {
        pugi::xml_node row = data.append_child("row");
        for (int i = 0; i < int(names.size()); ++i) {
            const QVariant v = q.value(i);
            if (v.isNull()) {
                row.append_child(names[size_t(i)].c_str());
                continue;
            }
            const QString text = v.metaType().id() == QMetaType::QDate ? v.toDate().toString(QStringLiteral("dd/MM/yyyy"))
                                                                         : v.toString();
            row.append_child(names[size_t(i)].c_str()).text().set(text.toUtf8().constData());
        }
    }
}

QString plainText(const pugi::xml_document& doc) {
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return QString::fromStdString(out.str());
}

bool ready(benchmark::State& state) {
    Session* s = session();
    if (!s->error.isEmpty()) {
        state.SkipWithError(s->error.toStdString().c_str());
        return false;
    }
    static bool checked = false;
    if (!checked) {
        checked = true;
        pugi::xml_document doc;
        plainAnswer(s->plain, doc);
        if (s->mv->ExecSQL(kSelect, {}, {}, true)->Xml() != plainText(doc)) {
            s->error = QStringLiteral("the two answers differ");
            state.SkipWithError("the two answers differ");
            return false;
        }
    }
    return true;
}

void BM_ExecSQLWithRows(benchmark::State& state) {
    if (!ready(state)) return;
    ScopedFormatSettings fs{TFormatSettings()};
    for (auto _ : state) {
        TXmlDoc doc = session()->mv->ExecSQL(kSelect, {}, {}, true);
        benchmark::DoNotOptimize(doc.get());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_PlainQSqlQueryPugixml(benchmark::State& state) {
    if (!ready(state)) return;
    pugi::xml_document doc;
    for (auto _ : state) {
        plainAnswer(session()->plain, doc);
        benchmark::DoNotOptimize(doc.first_child());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_PlainQSqlQueryPugixml)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ExecSQLWithRows)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
