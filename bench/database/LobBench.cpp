// Writing and reading back a 50 MB large object on the test PostgreSQL: through the database
// manager (numbered rows of 30000 bytes, from a file and back into a file) against one
// parameterised bytea insert and one select of the same bytes in memory. Needs the servers of
// scripts/testdb.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <benchmark/benchmark.h>

#include "PlainConnection.h"
#include "ServerParams.h"
#include "TestSupport.h"
#include "uDBManager.h"
#include "uXDS.h"

namespace {

constexpr int kBytes = 50 * 1024 * 1024;

struct LobFixture {
    testsupport::DbServer pg = testsupport::postgresServer();
    testsupport::TempDir dir;
    // The manager's connection registry writes its file into the current folder.
    testsupport::CurrentDirScope cwd{dir.path()};
    TConnection con;
    TDBManager m;
    QSqlDatabase plain;
    QByteArray bytes;
    bool ready = false;

    LobFixture()
    {
        if (!pg.available()) return;
        con.DbType = QStringLiteral("postgre");
        con.Driver = QStringLiteral("dbx");
        con.dbx = SqlConnection::Create(testsupport::connectionParams(pg, SqlDialect::PostgreSql));
        con.dbx->Open();
        m.Connection = &con;
        m.gf->StartPath = dir.path();
        QDir(dir.path()).mkpath(QStringLiteral("temp"));
        WriteDialectProfile(*m.gf, con.DbType, false);
        for (const char* s : {"drop table if exists bench_lob", "drop table if exists bench_plain_lob",
                              "create table bench_lob (name varchar(20), blobno int, design bytea)",
                              "insert into bench_lob (name, blobno) values ('a', 1)",
                              "create table bench_plain_lob (id int, design bytea)"})
            con.dbx->ExecDirect(QString::fromLatin1(s));
        bytes.resize(kBytes);
        for (int i = 0; i < kBytes; ++i) bytes[i] = char((i * 31 + i / 251) % 256);
        dir.write(QStringLiteral("in.bin"), bytes);
        plain = openPlainPostgres(pg, QStringLiteral("bench_plain_lob"));
        ready = plain.isOpen();
    }
};

LobFixture& fixture()
{
    static LobFixture f;
    return f;
}

void BM_PlainByteaInsertSelect(benchmark::State& state)
{
    LobFixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("no test PostgreSQL (scripts/testdb start)");
        return;
    }
    for (auto _ : state) {
        QSqlQuery q(f.plain);
        q.exec(QStringLiteral("delete from bench_plain_lob"));
        q.prepare(QStringLiteral("insert into bench_plain_lob (id, design) values (1, :d)"));
        q.bindValue(QStringLiteral(":d"), f.bytes);
        if (!q.exec()) state.SkipWithError("insert failed");
        QSqlQuery r(f.plain);
        r.setForwardOnly(true);
        r.exec(QStringLiteral("select design from bench_plain_lob where id = 1"));
        if (!r.next() || r.value(0).toByteArray() != f.bytes) state.SkipWithError("bytes differ");
    }
    state.SetBytesProcessed(state.iterations() * qint64(kBytes) * 2);
}

void BM_DBManagerWriteReadBlob(benchmark::State& state)
{
    LobFixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("no test PostgreSQL (scripts/testdb start)");
        return;
    }
    const QString in = f.dir.file(QStringLiteral("in.bin")), out = f.dir.file(QStringLiteral("out.bin"));
    double writeMs = 0, readMs = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        f.m.WriteBlob(QStringLiteral("design"), QStringLiteral("bench_lob"), QStringLiteral("name = 'a'"), in);
        writeMs += t.restart();
        f.m.ReadBlob(QStringLiteral("design"), QStringLiteral("bench_lob"), QStringLiteral("name = 'a'"), out);
        readMs += t.elapsed();
        QFile back(out);
        if (!back.open(QIODevice::ReadOnly) || back.readAll() != f.bytes) state.SkipWithError("bytes differ");
    }
    state.SetBytesProcessed(state.iterations() * qint64(kBytes) * 2);
    state.counters["write_ms"] = writeMs / double(state.iterations());
    state.counters["read_ms"] = readMs / double(state.iterations());
}

}  // namespace

BENCHMARK(BM_PlainByteaInsertSelect)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DBManagerWriteReadBlob)->Unit(benchmark::kMillisecond)->Iterations(3);
