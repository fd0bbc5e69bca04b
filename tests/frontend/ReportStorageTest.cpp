// Report storage: the statements of every dialect (recorded for those without a server here),
// and against PostgreSQL and MariaDB the compressed and piece forms, placeholders, links,
// duplicates, captions holding quotes, the failures that must leave a stored layout as it was,
// layouts over the limit refused before they are read, and a read ended by a stop request.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "DemoProject.h"
#include "HeapGrowth.h"
#include "ReportStorage.h"
#include "TerminateSignal.h"
#include "TestSupport.h"
#include "budget/RunBudget.h"
#include "sql/RecordingSqlConnection.h"
#include "sql/SqlQuery.h"
#include "uCompress.h"
#include "uGeneralFunctions.h"

using testsupport::errorMessageOf;
using testsupport::TempDir;

namespace {

struct Recorded {
    explicit Recorded(const QString& dbType)
    {
        con.DbType = dbType;
        con.Driver = QStringLiteral("ado");
        auto rec = std::make_unique<RecordingSqlConnection>(DialectFromDbType(dbType), DriverProfile::Ado);
        rec->Open();
        log = rec.get();
        con.ado = std::move(rec);
        gf.SQLLower = QStringLiteral("lcase");
        gf.DoDebug->Mvr_logfname = dir.file(QStringLiteral("errors.log"));
        storage = std::make_unique<TReportStorage>(&con, &gf);
    }
    TempDir dir;
    TGeneralFunctions gf;
    TConnection con;
    RecordingSqlConnection* log = nullptr;
    std::unique_ptr<TReportStorage> storage;
};

}  // namespace

TEST(ReportStorageText, TouchStatementPerDialect)
{
    const QString caption = QStringLiteral("x' or '1'='1");
    struct Case {
        const char* dbType;
        const char* statement;   // "" = nothing runs
    } cases[] = {
        {"oracle", "update molvarreports set (caption)=(:caption)where (caption)=(:caption)"},
        {"ms sql", "update molvarreports set caption=:caption where caption=:caption"},
        {"mysql", "update molvarreports set caption = :caption where caption = :caption"},
        {"postgre", "update molvarreports set caption = :caption where caption = :caption"},
        {"mariadb", "update molvarreports set caption = :caption where caption = :caption"},
        {"access", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dbType);
        Recorded r(QString::fromLatin1(c.dbType == std::string("mariadb") ? "mysql" : c.dbType));
        r.con.DbType = QString::fromLatin1(c.dbType);
        r.storage->TouchReportRow(caption);
        if (!*c.statement) {
            EXPECT_TRUE(r.log->Statements().isEmpty());
            continue;
        }
        ASSERT_EQ(r.log->Statements(), QStringList{QString::fromLatin1(c.statement)});
        // The caption travels as a value of every placeholder, never as SQL text.
        for (const SqlParam& v : r.log->Log().first().values) EXPECT_EQ(v.Value().toString(), caption);
    }
}

TEST(ReportStorageText, StatementsBindTheirValues)
{
    Recorded r(QStringLiteral("oracle"));
    const QString caption = QStringLiteral("o'brien");
    r.storage->InsertReportRow(caption);
    r.storage->DeleteReportRow(caption);
    r.storage->PurgePlaceholders();
    QStringList listed;
    EXPECT_FALSE(r.storage->ListReports(QStringLiteral("  "), listed));   // blank transid: no query
    EXPECT_TRUE(r.storage->ListReports(QStringLiteral(" SALES "), listed));
    r.storage->InsertReportLink(caption, QStringLiteral("sales"), QString());
    r.storage->DeleteReportLink(caption);
    EXPECT_EQ(r.log->Statements(),
              (QStringList{"insert into molvarreports(caption) values(:caption)",
                           "delete from molvarreports where(caption)=(:caption)",
                           "delete from molvarreports where blobno is null",
                           "select caption from rivletlink where lcase(transid) = :transid order by caption ",
                           "insert into rivletlink(caption,transid,output) values(:caption,:transid,:output)",
                           "delete from rivletlink where(caption)=(:caption)"}));
    const auto values = [&](int i) {
        QStringList v;
        for (const SqlParam& p : r.log->Log()[i].values) v << p.Value().toString();
        return v;
    };
    EXPECT_EQ(values(0), QStringList{caption});
    EXPECT_EQ(values(3), QStringList{"sales"});
    EXPECT_EQ(values(4), (QStringList{caption, "sales", "pdf"}));   // no output chosen: pdf

    // The piece form keeps no links: the link statements run nothing, and the list is every
    // stored report, with or without a transid.
    r.gf.bIsBelow9x = true;
    r.log->ClearLog();
    r.storage->InsertReportLink(caption, QStringLiteral("sales"), QStringLiteral("pdf"));
    r.storage->DeleteReportLink(caption);
    EXPECT_TRUE(r.log->Statements().isEmpty());
    EXPECT_TRUE(r.storage->ListReports(QString(), listed));
    EXPECT_EQ(r.log->Statements(), QStringList{"select distinct caption from molvarreports where caption is not null "
                                               "and blobno is not null order by caption"});
}

// The dialects without a server here measure a stored layout's pieces with their own length
// function before any is read, and a layout over the limit is refused without its read; Access,
// which has no length of binary values in bytes, reads the pieces and measures them as they come.
TEST(ReportStorageText, StoredPiecesAreMeasuredBeforeTheyAreRead)
{
    const QString caption = QStringLiteral("o'brien");
    const qint64 over = TReportStorage::kMaxStoredLayoutBytes + 1;
    const struct {
        const char* dbType;
        const char* length;
    } cases[] = {{"ms sql", "cast(datalength(design) as bigint)"}, {"oracle", "dbms_lob.getlength(design)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dbType);
        Recorded r(QString::fromLatin1(c.dbType));
        SqlRowSet size;
        size.columns = {SqlColumn{QStringLiteral("n"), ftLargeint}, SqlColumn{QStringLiteral("bytes"), ftLargeint}};
        size.rows.AppendValue(qlonglong(3));
        size.rows.AppendValue(over);
        size.rows.EndRow();
        r.log->AnswerRows(size);
        EXPECT_EQ(errorMessageOf<Exception>([&] { r.storage->ReadStoredLayout(caption); }),
                  QStringLiteral("The stored layout of report 'o'brien' is too large: it takes %1 bytes in the database, more than the %2 "
                                 "bytes a stored layout may take")
                      .arg(over)
                      .arg(TReportStorage::kMaxStoredLayoutBytes));
        EXPECT_EQ(r.log->Statements(), QStringList{QStringLiteral("select count(*) as n, sum(%1) as bytes from molvarreports where "
                                                                  "caption = :caption and blobno is not null")
                                                       .arg(QString::fromLatin1(c.length))});
        ASSERT_EQ(r.log->Log().size(), 1);
        EXPECT_EQ(r.log->Log().first().values.first().Value().toString(), caption);
    }
    Recorded access(QStringLiteral("access"));
    EXPECT_EQ(errorMessageOf<Exception>([&] { access.storage->ReadStoredLayout(caption); }),
              QStringLiteral("Report layout 'o'brien' is not stored"));
    EXPECT_EQ(access.log->Statements(),
              QStringList{"select blobno, design from molvarreports where caption = :caption and blobno is not null"});
}

TEST(ReportStorageText, GetOutputFormatTracesItsErrorAndAnswersEmpty)
{
    Recorded r(QStringLiteral("ms sql"));
    QStringList traced;
    r.storage->WriteTrace = [&](const QString& l) { traced << l; };
    r.log->AnswerError(QStringLiteral("table missing"));
    EXPECT_EQ(r.storage->GetOutputFormat(QStringLiteral("sales"), QStringLiteral("inv")), "");
    ASSERT_EQ(traced.size(), 1);
    EXPECT_TRUE(traced[0].startsWith(QStringLiteral("GetOutputFormat "))) << traced[0].toStdString();
    EXPECT_EQ(r.log->Statements().value(0), "Select TRANSID,CAPTION,OUTPUT,EFONT From rivletlink where "
                                            "lcase(transid) =:transid and lcase(caption) =:caption");
    SqlRowSet rows;
    rows.columns = {SqlColumn{"TRANSID", ftString}, SqlColumn{"CAPTION", ftString}, SqlColumn{"OUTPUT", ftString},
                    SqlColumn{"EFONT", ftString}};
    rows.rows = {{"sales", "inv", "MSWord", QVariant()}};
    r.log->AnswerRows(rows);
    EXPECT_EQ(r.storage->GetOutputFormat(QStringLiteral("Sales "), QStringLiteral("INV")), "msword");
    r.gf.bIsBelow9x = true;
    r.log->ClearLog();
    EXPECT_EQ(r.storage->GetOutputFormat(QStringLiteral("sales"), QStringLiteral("inv")), "");
    EXPECT_TRUE(r.log->Statements().isEmpty());
}

// ---- against the servers ----

class ReportStorageDb : public ::testing::TestWithParam<demo::Kind> {
protected:
    void SetUp() override
    {
        server.kind = GetParam();
        server.db = GetParam() == demo::Kind::Postgres ? testsupport::postgresServer() : testsupport::mariadbServer();
        RIVLET_NEED_SERVER(server.db);
        server.database = GetParam() == demo::Kind::Postgres ? QStringLiteral("fe_storage_pg") : QStringLiteral("fe_storage_my");
        demo::createDatabase(server, 0);
        sql = demo::connect(server);
        con.DbType = GetParam() == demo::Kind::Postgres ? QStringLiteral("postgre") : QStringLiteral("mysql");
        con.Driver = QStringLiteral("dbx");
        con.dbx = demo::connect(server);
        gf.SQLLower = QStringLiteral("lower");
        gf.DoDebug->Mvr_logfname = dir.file(QStringLiteral("errors.log"));
        QDir(dir.path()).mkpath(QStringLiteral("fast"));
        QDir(dir.path()).mkpath(QStringLiteral("temp"));
        storage = std::make_unique<TReportStorage>(&con, &gf);
        storage->fastpath = dir.file(QStringLiteral("fast/"));
        storage->temppath = dir.file(QStringLiteral("temp/"));
    }

    // (blobno, design length) of the caption's rows in blobno order (nulls first).
    QList<QPair<int, int>> rows(const QString& caption)
    {
        SqlQuery q(*sql);
        q.SetSQL(QStringLiteral("select blobno, design from molvarreports where caption = :c order by blobno"));
        q.ParamByName(QStringLiteral("c")).SetString(caption);
        q.Open();
        QList<QPair<int, int>> r;
        for (; !q.Eof(); q.Next())
            r << qMakePair(q.Field(0).IsNull() ? 0 : q.Field(0).value.toInt(), int(q.Field(1).value.toByteArray().size()));
        return r;
    }
    void writeLayout(const QString& caption, const QByteArray& bytes) { dir.write(QStringLiteral("fast/") + caption + ".fr3", bytes); }
    QByteArray layoutOf(int size, char fill)
    {
        QByteArray b = "<?xml version=\"1.0\"?><TfrxReport Name=\"";
        b += QByteArray(size, fill);
        return b + "\"/>";
    }

    demo::Server server;
    TempDir dir;
    TGeneralFunctions gf;
    TConnection con;
    std::unique_ptr<SqlConnection> sql;
    std::unique_ptr<TReportStorage> storage;
};

TEST_P(ReportStorageDb, CompressedLayoutRoundTripInOneRowAndQuotesStayInTheirReport)
{
    const QString evil = QStringLiteral("x' or '1'='1");
    const QString other = QStringLiteral("other");
    writeLayout(other, layoutOf(100, 'o'));
    storage->SaveReportToDB(other);
    storage->InsertReportRow(evil);   // placeholder of a new report
    writeLayout(evil, layoutOf(70000, 'e'));
    storage->SaveReportToDB(evil);
    writeLayout(evil, layoutOf(80000, 'f'));
    storage->SaveReportToDB(evil);   // the second save replaces the first, no second row
    ASSERT_EQ(rows(evil).size(), 1);
    EXPECT_EQ(rows(evil)[0].first, 1);
    EXPECT_LT(rows(evil)[0].second, 2000);   // compressed
    EXPECT_EQ(rows(other).size(), 1);

    // A read hands over the layout's bytes and writes no file; a working file an earlier run
    // left under the report's plain name goes at the first read.
    {
        QFile stale(storage->StoredLayoutName(evil));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly)) << stale.fileName().toStdString();
        stale.write("stale");
        stale.close();
        EXPECT_EQ(storage->ReadStoredLayout(evil), layoutOf(80000, 'f'));
        EXPECT_EQ(storage->ReadStoredLayout(evil), layoutOf(80000, 'f'));
    }
    EXPECT_FALSE(QFile::exists(storage->StoredLayoutName(evil)));
    EXPECT_TRUE(QDir(dir.file(QStringLiteral("temp"))).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(storage->ReportExists(evil));
    EXPECT_FALSE(storage->ReportExists(QStringLiteral("x")));

    storage->TouchReportRow(evil);
    storage->DeleteReportRow(evil);
    EXPECT_TRUE(rows(evil).isEmpty());
    EXPECT_EQ(rows(other).size(), 1);   // the other report is untouched
}

TEST_P(ReportStorageDb, PieceFormSplitsAt30000BytesAndJoinsInOrder)
{
    gf.bIsBelow9x = true;
    QByteArray big = layoutOf(65000, 'a');
    for (int i = 0; i < big.size(); i += 1000) big[i + 40 < big.size() ? i + 40 : i] = char('0' + (i / 30000));
    writeLayout(QStringLiteral("big"), big);
    storage->SaveReportToDB(QStringLiteral("big"));
    const auto r = rows(QStringLiteral("big"));
    ASSERT_EQ(r.size(), 3);
    EXPECT_EQ(r[0], qMakePair(1, 30000));
    EXPECT_EQ(r[1], qMakePair(2, 30000));
    EXPECT_EQ(r[2].first, 3);
    EXPECT_EQ(storage->ReadStoredLayout(QStringLiteral("big")), big);
    // The first piece stored again after the others: the server finds it last, the join puts
    // it first.
    sql->ExecDirect(QStringLiteral("insert into molvarreports(caption, design, blobno) select 'moved', design, blobno from molvarreports "
                                   "where caption = 'big' and blobno = 1"));
    sql->ExecDirect(QStringLiteral("delete from molvarreports where caption = 'big' and blobno = 1"));
    sql->ExecDirect(QStringLiteral("update molvarreports set caption = 'big' where caption = 'moved'"));
    EXPECT_EQ(storage->ReadStoredLayout(QStringLiteral("big")), big);
    // Shorter again: the pieces above the first go.
    writeLayout(QStringLiteral("big"), layoutOf(10, 'b'));
    storage->SaveReportToDB(QStringLiteral("big"));
    EXPECT_EQ(rows(QStringLiteral("big")).size(), 1);
    QStringList all;
    ASSERT_TRUE(storage->ListReports(QString(), all));
    EXPECT_EQ(all, QStringList{"big"});
}

TEST_P(ReportStorageDb, PlaceholdersLinksAndDuplicates)
{
    storage->InsertReportRow(QStringLiteral("draft"));
    writeLayout(QStringLiteral("Inv"), layoutOf(10, 'i'));
    storage->SaveReportToDB(QStringLiteral("Inv"));
    storage->InsertReportLink(QStringLiteral("Inv"), QStringLiteral("sales"), QStringLiteral("docx"));
    storage->PurgePlaceholders();
    EXPECT_TRUE(rows(QStringLiteral("draft")).isEmpty());
    EXPECT_EQ(rows(QStringLiteral("Inv")).size(), 1);

    QStringList listed{QStringLiteral("keep")};
    EXPECT_FALSE(storage->ListReports(QString(), listed));
    EXPECT_EQ(listed, QStringList{"keep"});
    ASSERT_TRUE(storage->ListReports(QStringLiteral(" SALES"), listed));
    EXPECT_EQ(listed, QStringList{"Inv"});
    EXPECT_EQ(storage->GetOutputFormat(QStringLiteral("Sales"), QStringLiteral("INV")), "docx");

    EXPECT_EQ(errorMessageOf<Exception>([&] { storage->CheckDuplicateReport(QStringLiteral("inv"), listed); }),
              " Report name 'inv' already exists.");
    EXPECT_EQ(errorMessageOf<Exception>([&] { storage->CheckDuplicateReport(QStringLiteral("inv"), {}); }),
              " Report name 'inv' already exists in other transaction.Please try with different name.");
    EXPECT_EQ(errorMessageOf<Exception>([&] { storage->CheckDuplicateReport(QStringLiteral("fresh"), {}); }),
              "<no error>");
    storage->DeleteReportLink(QStringLiteral("Inv"));
    ASSERT_TRUE(storage->ListReports(QStringLiteral("sales"), listed));
    EXPECT_TRUE(listed.isEmpty());
}

TEST_P(ReportStorageDb, FailuresLeaveTheStoredLayoutAndNoStaleCopy)
{
    writeLayout(QStringLiteral("inv"), layoutOf(500, 'g'));
    storage->SaveReportToDB(QStringLiteral("inv"));
    const auto before = rows(QStringLiteral("inv"));

    // The designer's copy is missing: nothing reaches the database, no working file stays.
    QFile::remove(dir.file(QStringLiteral("fast/inv.fr3")));
    EXPECT_NE(errorMessageOf<Exception>([&] { storage->SaveReportToDB(QStringLiteral("inv")); }), "<no error>");
    EXPECT_EQ(rows(QStringLiteral("inv")), before);
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("temp/inv.WTDB"))));

    // A stored design that is no container: the read fails and leaves no layout copy behind,
    // not even one an earlier run left there.
    dir.write(QStringLiteral("temp/broken.fr3"), "stale layout");
    SqlQuery q(*sql);
    q.SetSQL(QStringLiteral("insert into molvarreports(caption, design, blobno) values('broken', :d, 1)"));
    q.ParamByName(QStringLiteral("d")).SetBlob("not compressed at all");
    q.ExecSQL();
    EXPECT_NE(errorMessageOf<Exception>([&] { storage->ReadStoredLayout(QStringLiteral("broken")); }), "<no error>");
    EXPECT_TRUE(QDir(dir.file(QStringLiteral("temp"))).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(errorMessageOf<Exception>([&] { storage->ReadStoredLayout(QStringLiteral("nothere")); }),
              "Report layout 'nothere' is not stored");
}

// A stored layout over the limit, in many pieces or in one row, is refused with a sentence that
// names it and its size before any of its bytes reaches the program (the heap never holds a
// piece of it); the rows are made at the server.
TEST_P(ReportStorageDb, ALayoutOverTheLimitIsRefusedBeforeItsBytesAreRead)
{
    const bool pg = GetParam() == demo::Kind::Postgres;
    constexpr qint64 kPieces = 2300, kPiece = TReportStorage::kBlobPieceSize, kOneRow = 70'000'000;
    std::unique_ptr<SqlConnection> raised;
    SqlConnection* maker = sql.get();
    if (!pg) {
        // The server makes and sends no value longer than its packet bound.
        sql->ExecDirect(QStringLiteral("set global max_allowed_packet = %1").arg(256 * 1024 * 1024));
        raised = demo::connect(server);
        maker = raised.get();
        con.dbx = demo::connect(server);
    }
    const auto restore = qScopeGuard([&] {
        if (!pg) sql->ExecDirect(QStringLiteral("set global max_allowed_packet = %1").arg(16 * 1024 * 1024));
    });
    const QString bytes = pg ? QStringLiteral("convert_to(repeat('x', %1), 'UTF8')") : QStringLiteral("repeat('x', %1)");
    maker->ExecDirect(QStringLiteral("insert into molvarreports(caption, design, blobno) select 'many', %1, n from %2")
                          .arg(bytes.arg(kPiece), pg ? QStringLiteral("generate_series(1, %1) as s(n)").arg(kPieces)
                                                     : QStringLiteral("(select seq as n from seq_1_to_%1) s").arg(kPieces)));
    maker->ExecDirect(QStringLiteral("insert into molvarreports(caption, design, blobno) values('one', %1, 1)").arg(bytes.arg(kOneRow)));
    const struct {
        const char* caption;
        qint64 size;
    } cases[] = {{"many", kPieces * kPiece}, {"one", kOneRow}};
    for (bool below9x : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.caption) + (below9x ? " in pieces" : " compressed"));
            gf.bIsBelow9x = below9x;
            testsupport::HeapGrowth heap;
            EXPECT_EQ(errorMessageOf<Exception>([&] { storage->ReadStoredLayout(QString::fromLatin1(c.caption)); }),
                      QStringLiteral("The stored layout of report '%1' is too large: it takes %2 bytes in the database, more than the %3 "
                                     "bytes a stored layout may take")
                          .arg(QString::fromLatin1(c.caption))
                          .arg(c.size)
                          .arg(TReportStorage::kMaxStoredLayoutBytes));
            EXPECT_LT(heap.peak(), 8 * 1024 * 1024) << heap.peak() / 1024 / 1024 << " MB";
        }
}

// A stop request while a stored layout's pieces are read ends the read with the stop's error,
// not with the layout nor the server's words for the cancelled statement. The request stays for
// the life of its process, so the read runs in a child process of its own.
TEST_P(ReportStorageDb, AStopWhileTheLayoutIsReadEndsTheRead)
{
    gf.bIsBelow9x = true;
    writeLayout(QStringLiteral("pieces"), layoutOf(20 * TReportStorage::kBlobPieceSize, 'p'));
    storage->SaveReportToDB(QStringLiteral("pieces"));
    ASSERT_EQ(rows(QStringLiteral("pieces")).size(), 21);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QuitOnTerminateSignals();
            ::raise(SIGTERM);
            QString outcome = QStringLiteral("the layout was read");
            try {
                storage->ReadStoredLayout(QStringLiteral("pieces"));
            } catch (const rpt::ERunStopped&) {
                outcome = QString();
            } catch (const Exception& e) {
                outcome = e.Message();
            }
            std::fprintf(stderr, "%s\n", qPrintable(outcome));
            std::fflush(stderr);
            std::_Exit(outcome.isEmpty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Servers, ReportStorageDb, ::testing::Values(demo::Kind::Postgres, demo::Kind::MariaDb),
                         [](const auto& info) { return info.param == demo::Kind::Postgres ? "Postgres" : "MariaDb"; });
