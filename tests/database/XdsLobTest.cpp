// Memo, blob and stream columns through the facade and stored procedures, on the test servers,
// with the statement texts of the other dialects through a recording connection.
#include <gtest/gtest.h>

#include "LiveTarget.h"
#include "RtlFormat.h"
#include "uXDS.h"

using testsupport::errorMessageOf;

namespace {

const QByteArray kBom("\xEF\xBB\xBF");

class XdsLobLive : public ::testing::TestWithParam<LiveTarget> {
protected:
    void SetUp() override {
        RIVLET_NEED_SERVER(GetParam().server());
        GetParam().connect(con);
        gf.DoDebug->Mvr_logfname = dir.file(QStringLiteral("errors.log"));
        gf.DoDebug->Msg = [this](const QString& line) { traces << line; };
        run(QStringLiteral("drop table if exists xl_t"));
        run(pg() ? QStringLiteral("create table xl_t (id int, m text, b bytea)")
                 : QStringLiteral("create table xl_t (id int, m longtext, b longblob)"));
        run(QStringLiteral("insert into xl_t (id) values (1), (2)"));
    }
    void TearDown() override {
        if (con.dbx || con.ado) run(QStringLiteral("drop table if exists xl_t"));
    }
    bool pg() const { return GetParam().isPg(); }
    SqlConnection& sql() { return GetParam().isAdo() ? *con.ado : *con.dbx; }
    void run(const QString& s) { sql().ExecDirect(s); }
    std::unique_ptr<TXDS> facade() { return std::make_unique<TXDS>(QStringLiteral("xds1"), nullptr, &con, &gf); }
    // A facade standing on the row of id.
    std::unique_ptr<TXDS> rowOf(int id) {
        auto x = facade();
        x->SetSqlText(QStringLiteral("select * from xl_t where id = %1").arg(id));
        x->open();
        return x;
    }

    ScopedFormatSettings formats{TFormatSettings()};
    testsupport::TempDir dir;
    TGeneralFunctions gf;
    TConnection con;
    QStringList traces;
};

TEST_P(XdsLobLive, MemoFilesAreWrittenAndReadWholePerProfile) {
    const QString file = dir.file(QStringLiteral("in.txt"));
    dir.write(QStringLiteral("in.txt"), kBom + QByteArray("  text caf\xC3\xA9\r\nline two\r\n"));
    auto x = facade();
    x->WriteMemo(QStringLiteral("m"), QStringLiteral("xl_t"), QStringLiteral("id = 1"), file);
    EXPECT_TRUE(traces.contains(QStringLiteral("UPDATE xl_t SET m = :MemoParam WHERE id = 1")));

    auto r = rowOf(1);
    r->ReadMemo(QStringLiteral("m"), dir.file(QStringLiteral("out.txt")));
    const QByteArray text("  text caf\xC3\xA9\r\nline two\r\n");
    // The text whole, edge blanks and line breaks included. dbExpress writes UTF-8 after a
    // byte-order mark; ADO on another dialect than MS SQL the ANSI code page (windows-1252 here).
    EXPECT_EQ(dir.read(QStringLiteral("out.txt")),
              GetParam().isAdo() ? QByteArray("  text caf\xE9\r\nline two\r\n") : kBom + text);
    // The row the condition did not select stays empty.
    EXPECT_EQ(rowOf(2)->fieldbyname(QStringLiteral("m"))->AsString(), QString());
}

TEST_P(XdsLobLive, BlobsAndStreamsKeepTheirBytes) {
    QByteArray bytes;
    for (int i = 0; i < 70000; ++i) bytes.append(char(i * 7 % 256));
    dir.write(QStringLiteral("b.bin"), bytes);
    auto x = facade();
    x->WriteBlob(QStringLiteral("b"), QStringLiteral("xl_t"), QStringLiteral("id = 1"), dir.file(QStringLiteral("b.bin")));
    rowOf(1)->ReadBlob(QStringLiteral("b"), dir.file(QStringLiteral("b.out")));
    EXPECT_EQ(dir.read(QStringLiteral("b.out")), bytes);

    // A stream as a blob, and as a memo text.
    TStringStream blob(QString(), TTextEncoding::UTF8);
    blob.WriteBytes(QByteArray("\x00\x01 compressed\xFF", 14));
    x->WriteStream(QStringLiteral("b"), QStringLiteral("xl_t"), QStringLiteral("id = 2"), blob, true);
    TStringStream memo(QStringLiteral("  padded text \n"), TTextEncoding::UTF8);
    x->WriteStream(QStringLiteral("m"), QStringLiteral("xl_t"), QStringLiteral("id = 2"), memo, false);
    auto r = rowOf(2);
    TStringStream raw(QString(), TTextEncoding::UTF8);
    r->ReadStream(QStringLiteral("b"), QStringLiteral("tstructs"), raw);
    EXPECT_EQ(raw.Bytes(), QByteArray("\x00\x01 compressed\xFF", 14));
    TStringStream asText(QString(), TTextEncoding::UTF8);
    r->ReadStream(QStringLiteral("m"), QStringLiteral("other"), asText);
    EXPECT_EQ(asText.DataString(), QStringLiteral("  padded text \n"));
    TStringStream exact(QString(), TTextEncoding::UTF8);
    r->ReadStream(QStringLiteral("m"), QStringLiteral("tstructs"), exact);
    EXPECT_EQ(exact.DataString(), QStringLiteral("  padded text \n"));
}

TEST_P(XdsLobLive, WriteErrorsReachTheCallerUnchanged) {
    dir.write(QStringLiteral("in.txt"), "x");
    auto x = facade();
    const QString message = errorMessageOf<Exception>([&] {
        x->WriteMemo(QStringLiteral("nosuch"), QStringLiteral("xl_t"), QStringLiteral("id = 1"), dir.file(QStringLiteral("in.txt")));
    });
    EXPECT_TRUE(message.contains(QStringLiteral("nosuch"))) << message.toStdString();
    EXPECT_NE(errorMessageOf<Exception>([&] {
                  x->WriteBlob(QStringLiteral("b"), QStringLiteral("xl_t"), QStringLiteral("id = 1"), dir.file(QStringLiteral("missing")));
              }),
              QStringLiteral("<no error>"));
}

TEST_P(XdsLobLive, FieldTypeLetters) {
    run(QStringLiteral("drop table if exists xl_types"));
    run(pg() ? QStringLiteral("create table xl_types (si smallint, i int, bi bigint, n numeric(10,2), f double precision, "
                              "d date, t time, ts timestamp, c varchar(5), m text, b bytea, bo boolean)")
             : QStringLiteral("create table xl_types (si smallint, i int, bi bigint, n numeric(10,2), f double, "
                              "d date, t time, ts datetime, c varchar(5), m longtext, b longblob, bo boolean)"));
    run(QStringLiteral("insert into xl_types (i) values (1)"));
    auto x = facade();
    x->SetSqlText(QStringLiteral("select * from xl_types"));
    x->open();
    QString letters;
    for (const char* f : {"si", "i", "bi", "n", "f", "d", "t", "ts", "c", "m", "b", "bo"})
        letters += x->GetFieldType(QString::fromLatin1(f));
    // MariaDB's boolean is a tinyint, a number; PostgreSQL's a boolean, text.
    EXPECT_EQ(letters, pg() ? QStringLiteral("nnnnndddcccc") : QStringLiteral("nnnnndddcccn"));
    EXPECT_NE(errorMessageOf<Exception>([&] { x->GetFieldType(QStringLiteral("nosuch")); }), QStringLiteral("<no error>"));
    x->close();
    run(QStringLiteral("drop table if exists xl_types"));
}

TEST_P(XdsLobLive, StoredProceduresPassInputsAndReturnOutputs) {
    if (pg()) {
        run(QStringLiteral("create or replace function xl_sp(a varchar, b varchar, out x varchar, out y varchar) "
                           "as $$ begin x := a || b; y := upper(a); end $$ language plpgsql"));
    } else {
        run(QStringLiteral("drop procedure if exists xl_sp"));
        run(QStringLiteral("create procedure xl_sp(in a varchar(20), in b varchar(20), out x varchar(40), out y varchar(20)) "
                           "begin set x = concat(a, b); set y = upper(a); end"));
    }
    auto x = facade();
    EXPECT_EQ(x->StoredProcExec(QStringLiteral("xl_sp"), QStringLiteral("ab~cd"), QStringLiteral("x,y")),
              QStringLiteral("x=abcd~y=AB~"));
    // The first empty input ends the list: the procedure then misses an argument.
    const QString error = errorMessageOf<Exception>(
        [&] { x->StoredProcExec(QStringLiteral("xl_sp"), QStringLiteral("ab~~cd"), QStringLiteral("x,y")); });
    EXPECT_NE(error, QStringLiteral("<no error>"));
    EXPECT_TRUE(traces.contains(QStringLiteral("Error Message : ") + error));
    const QString routine = GetParam().isAdo() ? QStringLiteral("\\uXDS\\AStoredProcExec - ") : QStringLiteral("\\uXDS\\DStoredProcExec - ");
    EXPECT_TRUE(QString::fromUtf8(dir.read(QStringLiteral("errors.log"))).contains(routine + error));
    run(pg() ? QStringLiteral("drop function xl_sp") : QStringLiteral("drop procedure xl_sp"));
}

INSTANTIATE_TEST_SUITE_P(Servers, XdsLobLive, RIVLET_LIVE_TARGETS);

// ---- statement texts of the other dialects ----

TEST(XdsLobText, MemoWritesAndStoredProceduresPerDialect) {
    struct Case {
        const char* dbType;
        const char* driver;
        bool lower;
        const char* update;
        const char* call;
    };
    const Case cases[] = {
        {"oracle", "dbx", true, "UPDATE t1 SET c = :MemoParam WHERE id = 5", "begin sp_calc(:p1,:p2); end;"},
        {"oracle", "dbx", false, "UPDATE T1 SET c = :MemoParam WHERE id = 5", "begin SP_CALC(:p1,:p2); end;"},
        {"ms sql", "ado", true, "UPDATE T1 SET c = :MemoParam WHERE id = 5", "set nocount on; exec Sp_Calc :p1, :p2"},
        {"access", "ado", false, "UPDATE T1 SET c = :MemoParam WHERE id = 5", "{call Sp_Calc(:p1,:p2)}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dbType) + (c.lower ? " lower" : ""));
        TGeneralFunctions gf;
        gf.lowercase_tablenames = c.lower;
        TConnection con;
        RecordingSqlConnection* rec = RecordInto(con, QString::fromLatin1(c.dbType), QString::fromLatin1(c.driver));
        testsupport::TempDir dir;
        dir.write(QStringLiteral("m.txt"), "memo");
        TXDS x(QStringLiteral("xds1"), nullptr, &con, &gf);
        x.WriteMemo(QStringLiteral("c"), QStringLiteral("T1"), QStringLiteral("id = 5"), dir.file(QStringLiteral("m.txt")));
        EXPECT_EQ(x.StoredProcExec(QStringLiteral("Sp_Calc"), QStringLiteral("A~B"), QString()), QString());
        ASSERT_EQ(rec->Log().size(), 2);
        EXPECT_EQ(rec->Log()[0].sql, QString::fromLatin1(c.update));
        ASSERT_EQ(rec->Log()[0].values.size(), 1);
        EXPECT_EQ(rec->Log()[0].values[0].Value().toString(), QStringLiteral("memo"));
        EXPECT_EQ(rec->Log()[1].sql, QString::fromLatin1(c.call));
        QStringList inputs;
        for (const SqlParam& p : rec->Log()[1].values) inputs << p.Value().toString();
        EXPECT_EQ(inputs, (QStringList{"A", "B"}));
    }
}

TEST(XdsLobText, MsSqlOutputsComeBackThroughOneBatch) {
    TGeneralFunctions gf;
    TConnection con;
    RecordingSqlConnection* rec = RecordInto(con, QStringLiteral("ms sql"), QStringLiteral("ado"));
    SqlRowSet answer;
    answer.columns = {SqlColumn{QStringLiteral("o1"), ftString}, SqlColumn{QStringLiteral("o2"), ftString}};
    answer.rows = {{QVariant(QStringLiteral("10")), QVariant()}};
    rec->AnswerRows(answer);
    TXDS x(QStringLiteral("xds1"), nullptr, &con, &gf);
    EXPECT_EQ(x.StoredProcExec(QStringLiteral("GetTotals"), QStringLiteral("7"), QStringLiteral("total,note")),
              QStringLiteral("total=10~note=~"));
    EXPECT_EQ(rec->Statements(),
              QStringList{"set nocount on; declare @mvr_out1 nvarchar(4000), @mvr_out2 nvarchar(4000); "
                          "exec GetTotals :p1, @mvr_out1 output, @mvr_out2 output; select @mvr_out1 as o1, @mvr_out2 as o2"});
}

}  // namespace
