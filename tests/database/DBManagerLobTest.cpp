// Large objects in numbered rows on the test PostgreSQL and MariaDB servers: pieces of 30000
// bytes, copied columns, rewriting and appending, the single-row and stream forms, the readers,
// and what a failure leaves behind.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "LiveTarget.h"
#include "RtlFormat.h"
#include "uCompress.h"
#include "uDBManager.h"
#include "uXDS.h"

using testsupport::errorMessageOf;

namespace {

class LobLive : public ::testing::TestWithParam<LiveTarget> {
protected:
    void SetUp() override {
        RIVLET_NEED_SERVER(GetParam().server());
        GetParam().connect(con);
        m.Connection = &con;
        gf().StartPath = dir.path();
        QDir(dir.path()).mkpath(QStringLiteral("temp"));
        gf().DoDebug->Mvr_logfname = dir.file(QStringLiteral("errors.log"));
        WriteDialectProfile(gf(), con.DbType, false);
        run(QStringLiteral("drop table if exists lob_t"));
        run(pg() ? QStringLiteral("create table lob_t (name varchar(20), blobno int, note varchar(20), made timestamp, "
                                  "design bytea, props text)")
                 : QStringLiteral("create table lob_t (name varchar(20), blobno int, note varchar(20), made datetime, "
                                  "design longblob, props longtext)"));
        for (const char* name : {"a", "b"})
            run(QStringLiteral("insert into lob_t (name, blobno, note, made) values ('%1', 1, 'note %1', "
                               "'2024-12-24 08:15:00')").arg(QString::fromLatin1(name)));
    }
    void TearDown() override {
        if (con.dbx || con.ado) run(QStringLiteral("drop table if exists lob_t"));
    }
    TGeneralFunctions& gf() { return *m.gf; }
    bool pg() const { return GetParam().isPg(); }
    SqlConnection& sql() { return GetParam().isAdo() ? *con.ado : *con.dbx; }
    void run(const QString& s) { sql().ExecDirect(s); }
    QStringList column(const QString& sql, const QString& name) {
        std::unique_ptr<TXDS> x(m.GetXDS());
        x->SetSqlText(sql);
        x->open();
        QStringList out;
        for (; !x->eof(); x->next()) out << x->fieldbyname(name)->AsString();
        return out;
    }
    // "blobno:bytes in the column:note:made" per row of a record.
    QStringList pieces(const QString& name, const QString& col) {
        const QString len = pg() ? QStringLiteral("octet_length") : QStringLiteral("length");
        std::unique_ptr<TXDS> x(m.GetXDS());
        x->SetSqlText(QStringLiteral("select blobno, coalesce(%1(%2), 0) as k, note, made from lob_t where name = '%3' order by blobno")
                          .arg(len, col, name));
        x->open();
        QStringList out;
        for (; !x->eof(); x->next()) {
            QStringList r;
            for (const char* f : {"blobno", "k", "note", "made"}) r << x->fieldbyname(QString::fromLatin1(f))->AsString();
            out << r.join(u':');
        }
        return out;
    }
    QString logText() const { return QString::fromUtf8(dir.read(QStringLiteral("errors.log"))); }
    // A trigger that refuses to insert the third row of a record.
    void installRefusal() {
        if (pg()) {
            run(QStringLiteral("create or replace function lob_refuse() returns trigger language plpgsql as $$ begin "
                               "if new.blobno = 3 then raise exception 'piece 3 refused'; end if; return new; end $$"));
            run(QStringLiteral("create trigger lob_refuse before insert on lob_t for each row execute function lob_refuse()"));
        } else {
            run(QStringLiteral("create trigger lob_refuse before insert on lob_t for each row begin "
                               "if new.blobno = 3 then signal sqlstate '45000' set message_text = 'piece 3 refused'; "
                               "end if; end"));
        }
    }
    void dropRefusal() {
        run(pg() ? QStringLiteral("drop trigger lob_refuse on lob_t") : QStringLiteral("drop trigger lob_refuse"));
        if (pg()) run(QStringLiteral("drop function lob_refuse()"));
    }
    // No piece file stays in the temporary folder.
    QStringList leftovers() const { return QDir(dir.file(QStringLiteral("temp"))).entryList(QDir::Files); }

    ScopedFormatSettings formats{TFormatSettings()};
    testsupport::TempDir dir;
    TConnection con;
    TDBManager m;
};

QByteArray binary(int size) {
    QByteArray b;
    for (int i = 0; i < size; ++i) b.append(char((i * 31 + i / 251) % 256));
    return b;
}

// Text with characters of 1 to 4 bytes, blanks at both ends and line breaks, placed so that the
// 30000-byte and 60000-byte marks fall inside a character.
QByteArray text(int size) {
    const QByteArray unit = QByteArray("  line caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\r\n");
    QByteArray t(20, '#');
    while (t.size() < size) t += unit;
    t.truncate(size);
    // Never end inside a character: a cut one becomes plain letters.
    int cut = 0;
    while (!QString::fromUtf8(t).toUtf8().startsWith(t)) {
        t.chop(1);
        ++cut;
    }
    return t + QByteArray(cut, 'x');
}

TEST_P(LobLive, ValuesOfEverySizeComeBackWhole) {
    const QString note = QStringLiteral("note a");
    const QString made = QStringLiteral("24/12/2024 08:15:00");
    struct Case {
        int size;
        QStringList blobRows;   // blobno:bytes
    };
    // 5 MB: 174 full rows and one of 22880 bytes.
    QStringList fiveMegabytes;
    for (int k = 1; k <= 174; ++k) fiveMegabytes << QString::number(k) + QStringLiteral(":30000");
    fiveMegabytes << QStringLiteral("175:22880");
    const Case cases[] = {
        {0, {"1:0"}},
        {5, {"1:5"}},
        {30000, {"1:30000", "2:0"}},
        {65000, {"1:30000", "2:30000", "3:5000"}},
        {5, {"1:5"}},   // rewriting a three-row value with one piece leaves row 1 only
        {1, {"1:1"}},
        {70000, {"1:30000", "2:30000", "3:10000"}},
        {5 * 1024 * 1024, fiveMegabytes},
        {60000, {"1:30000", "2:30000", "3:0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const QByteArray bytes = binary(c.size);
        dir.write(QStringLiteral("in.bin"), bytes);
        m.WriteBlob(QStringLiteral("design"), QStringLiteral("lob_t"), QStringLiteral("name = 'a'"), dir.file(QStringLiteral("in.bin")));
        QStringList expected;
        for (const QString& r : c.blobRows) expected << r + u':' + note + u':' + made;
        EXPECT_EQ(pieces(QStringLiteral("a"), QStringLiteral("design")), expected);
        m.ReadBlob(QStringLiteral("design"), QStringLiteral("lob_t"), QStringLiteral("name = 'a'"), dir.file(QStringLiteral("out.bin")));
        EXPECT_EQ(dir.read(QStringLiteral("out.bin")), bytes);

        // The same size as text, with characters that must not be cut between two rows.
        const QByteArray t = text(c.size);
        dir.write(QStringLiteral("in.txt"), t);
        m.WriteMemo(QStringLiteral("props"), QStringLiteral("lob_t"), QStringLiteral("name = 'a'"), dir.file(QStringLiteral("in.txt")));
        m.ReadMemo(QStringLiteral("props"), QStringLiteral("lob_t"), QStringLiteral("name = 'a'"), dir.file(QStringLiteral("out.txt")));
        EXPECT_EQ(dir.read(QStringLiteral("out.txt")), t);
        EXPECT_EQ(leftovers(), QStringList());
    }
    // The other record was never touched.
    EXPECT_EQ(pieces(QStringLiteral("b"), QStringLiteral("design")), QStringList{"1:0:note b:" + made});
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("out.bin.tmp"))));
}

TEST_P(LobLive, TextsComeBackExactlyThroughEveryReader) {
    // Blanks and line breaks at the start, at the end and on every piece edge: 1 piece, exactly
    // 1 and 2 full pieces, one byte more, and 70000 blanks between two letters.
    const auto blanks = [](int n, char edge) { return QByteArray(1, edge) + QByteArray(n - 2, ' ') + QByteArray(1, edge); };
    const auto lines = [](int n) {
        QByteArray t;
        while (t.size() < n) t += " line \r\n";
        t.truncate(n);
        return t;
    };
    const QByteArray cases[] = {
        QByteArray("  padded text \n"),
        lines(29999),
        lines(30000),
        lines(30001),
        lines(60000),
        lines(60001) + " ",
        "a" + QByteArray(70000, ' ') + "b",
        blanks(70001, '\n'),
        QByteArray(90000, ' '),
    };
    const QString where = QStringLiteral("name = 'a'");
    for (const QByteArray& t : cases) {
        SCOPED_TRACE(t.size());
        dir.write(QStringLiteral("in.txt"), t);
        m.WriteMemo(QStringLiteral("props"), QStringLiteral("lob_t"), where, dir.file(QStringLiteral("in.txt")));
        m.ReadMemo(QStringLiteral("props"), QStringLiteral("lob_t"), where, dir.file(QStringLiteral("out.txt")));
        EXPECT_EQ(dir.read(QStringLiteral("out.txt")), t);
        TStringStream joined;
        m.ReadMemo(QStringLiteral("props"), QStringLiteral("lob_t"), where, joined);
        EXPECT_EQ(joined.Bytes(), t);
        TStringStream byParam;
        m.ReadMemo(QStringLiteral("props"), QStringLiteral("lob_t"), QStringLiteral("name = :n"), QStringLiteral("a"),
                   QStringLiteral("c"), byParam);
        EXPECT_EQ(byParam.Bytes(), t);
    }
    // Pieces stored trimmed by earlier builds are joined as they are.
    run(QStringLiteral("delete from lob_t where name = 'b'"));
    run(QStringLiteral("insert into lob_t (name, blobno, props) values ('b', 1, 'first'), ('b', 2, 'second')"));
    TStringStream old;
    m.ReadMemo(QStringLiteral("props"), QStringLiteral("lob_t"), QStringLiteral("name = 'b'"), old);
    EXPECT_EQ(old.DataString(), QStringLiteral("firstsecond"));
}

TEST_P(LobLive, CompressedLayoutsRoundTrip) {
    QByteArray layout = "<?xml version=\"1.0\"?><report>";
    for (int i = 0; i < 20000; ++i) layout += "<memo n=\"" + QByteArray::number(i * 7919 % 100003) + "\"/>";
    layout += "</report>";
    dir.write(QStringLiteral("layout.fr3"), layout);
    TCompress().CompressFile(dir.file(QStringLiteral("layout.fr3")), dir.file(QStringLiteral("layout.z")));
    ASSERT_GT(QFile(dir.file(QStringLiteral("layout.z"))).size(), 30000);   // more than one row
    m.WriteBlob(QStringLiteral("design"), QStringLiteral("lob_t"), QStringLiteral("name = 'b'"), dir.file(QStringLiteral("layout.z")));
    m.ReadBlob(QStringLiteral("design"), QStringLiteral("lob_t"), QStringLiteral("name = 'b'"), dir.file(QStringLiteral("back.z")));
    TCompress().DecompressFile(dir.file(QStringLiteral("back.z")), dir.file(QStringLiteral("back.fr3")));
    EXPECT_EQ(dir.read(QStringLiteral("back.fr3")), layout);
}

TEST_P(LobLive, AppendingKeepsLaterRows) {
    dir.write(QStringLiteral("big.bin"), QByteArray(65000, 'x'));
    dir.write(QStringLiteral("small.bin"), QByteArray(40000, 'y'));
    m.WriteBlob(QStringLiteral("design"), QStringLiteral("lob_t"), QStringLiteral("name = 'a'"), dir.file(QStringLiteral("big.bin")));
    m.WriteBlob(QStringLiteral("design"), QStringLiteral("lob_t"), QStringLiteral("name = 'a'"), dir.file(QStringLiteral("small.bin")),
                QStringLiteral("T"));
    m.ReadBlob(QStringLiteral("design"), QStringLiteral("lob_t"), QStringLiteral("name = 'a'"), dir.file(QStringLiteral("out.bin")));
    EXPECT_EQ(dir.read(QStringLiteral("out.bin")), QByteArray(40000, 'y') + QByteArray(5000, 'x'));
    // Without appending the later rows go.
    m.WriteBlob(QStringLiteral("design"), QStringLiteral("lob_t"), QStringLiteral("name = 'a'"), dir.file(QStringLiteral("small.bin")), "f");
    EXPECT_EQ(pieces(QStringLiteral("a"), QStringLiteral("design")).size(), 2);
}

TEST_P(LobLive, ConditionsWithOrStayInsideTheirRecords) {
    dir.write(QStringLiteral("big.bin"), QByteArray(65000, 'x'));
    m.WriteBlob(QStringLiteral("design"), QStringLiteral("lob_t"), QStringLiteral("name = 'b'"), dir.file(QStringLiteral("big.bin")));
    dir.write(QStringLiteral("one.bin"), "one");
    m.WriteBlob(QStringLiteral("design"), QStringLiteral("lob_t"), QStringLiteral("name = 'a' or name = 'zz'"),
                dir.file(QStringLiteral("one.bin")));
    EXPECT_EQ(pieces(QStringLiteral("b"), QStringLiteral("design")).size(), 3);
    EXPECT_EQ(pieces(QStringLiteral("a"), QStringLiteral("design")).size(), 1);
}

TEST_P(LobLive, SingleRowValuesAreWholeOnlyThroughTheirOwnReaders) {
    const QByteArray bytes = binary(65000);
    dir.write(QStringLiteral("in.bin"), bytes);
    m.WriteBlob(QStringLiteral("design"), QStringLiteral("lob_t"), QStringLiteral("name = 'a'"), dir.file(QStringLiteral("in.bin")), true);
    EXPECT_EQ(pieces(QStringLiteral("a"), QStringLiteral("design")).size(), 1);
    m.ReadBlob(QStringLiteral("design"), QStringLiteral("lob_t"), QStringLiteral("name = 'a'"), dir.file(QStringLiteral("whole.bin")), true);
    EXPECT_EQ(dir.read(QStringLiteral("whole.bin")), bytes);
    m.ReadBlob(QStringLiteral("design"), QStringLiteral("lob_t"), QStringLiteral("name = 'a'"), dir.file(QStringLiteral("cut.bin")));
    EXPECT_EQ(dir.read(QStringLiteral("cut.bin")), bytes.left(30000));

    // No row: the numbered reader gives an empty file, the single-row reader none.
    dir.write(QStringLiteral("none.bin"), "stale");
    m.ReadBlob(QStringLiteral("design"), QStringLiteral("lob_t"), QStringLiteral("name = 'none'"), dir.file(QStringLiteral("none.bin")));
    EXPECT_EQ(dir.read(QStringLiteral("none.bin")), QByteArray());
    m.ReadBlob(QStringLiteral("design"), QStringLiteral("lob_t"), QStringLiteral("name = 'none'"), dir.file(QStringLiteral("none.bin")), true);
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("none.bin"))));
}

TEST_P(LobLive, StreamsAndTexts) {
    // A stream into every row of the record; nothing for a condition without rows.
    TStringStream in(QStringLiteral("  settings é\n"), TTextEncoding::UTF8);
    m.WriteMemo(QStringLiteral("props"), QStringLiteral("lob_t"), QStringLiteral("name = 'a'"), in, false);
    m.WriteMemo(QStringLiteral("props"), QStringLiteral("lob_t"), QStringLiteral("name = 'none'"), in, false);
    EXPECT_EQ(column(QStringLiteral("select props from lob_t where props is not null"), QStringLiteral("props")),
              QStringList{"  settings é\n"});

    // The stream readers: rows joined, each as stored; the target emptied first.
    run(QStringLiteral("insert into lob_t (name, blobno, props) values ('a', 2, ' more ')"));
    TStringStream out(QStringLiteral("old content"), TTextEncoding::Ansi);
    m.ReadMemo(QStringLiteral("props"), QStringLiteral("lob_t"), QStringLiteral("name = 'a'"), out);
    EXPECT_EQ(out.Encoding(), TTextEncoding::UTF8);
    // The ADO profile reads another dialect's memo text in the ANSI code page.
    EXPECT_EQ(out.Bytes(), GetParam().isAdo() ? QByteArray("  settings \xE9\n more ") : QByteArray("  settings \xC3\xA9\n more "));
    // With parameters: one value, and two comma-separated values with their letters.
    TStringStream byParam;
    m.ReadMemo(QStringLiteral("props"), QStringLiteral("lob_t"), QStringLiteral("name = :n"), QStringLiteral("a"),
               QStringLiteral("c"), byParam);
    EXPECT_EQ(byParam.Bytes(), out.Bytes());
    TStringStream two;
    m.ReadMemo(QStringLiteral("props"), QStringLiteral("lob_t"), QStringLiteral("name = :n and blobno = :k"),
               QStringLiteral("a,2"), QStringLiteral("cn"), two);
    EXPECT_EQ(two.DataString(), QStringLiteral(" more "));

    // A text value; an empty one writes nothing.
    m.WriteCLOB(QStringLiteral("props"), QStringLiteral("lob_t"), QStringLiteral("name = 'b'"), QStringLiteral("clob text"));
    m.WriteCLOB(QStringLiteral("props"), QStringLiteral("lob_t"), QStringLiteral("name = 'b'"), QString());
    EXPECT_EQ(column(QStringLiteral("select props from lob_t where name = 'b'"), QStringLiteral("props")), QStringList{"clob text"});
    EXPECT_NE(errorMessageOf<Exception>([&] {
                  m.WriteCLOB(QStringLiteral("nosuch"), QStringLiteral("lob_t"), QStringLiteral("name = 'b'"), QStringLiteral("x"));
              }),
              QStringLiteral("<no error>"));
}

TEST_P(LobLive, FailuresLeaveTheOldValueAndNoPartialFile) {
    const QByteArray old = binary(65000);
    dir.write(QStringLiteral("old.bin"), old);
    m.WriteBlob(QStringLiteral("design"), QStringLiteral("lob_t"), QStringLiteral("name = 'a'"), dir.file(QStringLiteral("old.bin")));

    // A write that fails after the old rows were removed is rolled back as a whole.
    dir.write(QStringLiteral("new.bin"), binary(40000));
    EXPECT_NE(errorMessageOf<Exception>([&] {
                  m.WriteBlob(QStringLiteral("nosuch"), QStringLiteral("lob_t"), QStringLiteral("name = 'a'"), dir.file(QStringLiteral("new.bin")));
              }),
              QStringLiteral("<no error>"));
    m.ReadBlob(QStringLiteral("design"), QStringLiteral("lob_t"), QStringLiteral("name = 'a'"), dir.file(QStringLiteral("out.bin")));
    EXPECT_EQ(dir.read(QStringLiteral("out.bin")), old);

    // A piece refused by the server halfway through the value: the rows written before it go too.
    installRefusal();
    dir.write(QStringLiteral("new.bin"), binary(100000));
    EXPECT_TRUE(errorMessageOf<Exception>([&] {
                    m.WriteBlob(QStringLiteral("design"), QStringLiteral("lob_t"), QStringLiteral("name = 'a'"), dir.file(QStringLiteral("new.bin")));
                }).contains(QStringLiteral("piece 3 refused")));
    dropRefusal();
    m.ReadBlob(QStringLiteral("design"), QStringLiteral("lob_t"), QStringLiteral("name = 'a'"), dir.file(QStringLiteral("out.bin")));
    EXPECT_EQ(dir.read(QStringLiteral("out.bin")), old);
    EXPECT_EQ(pieces(QStringLiteral("a"), QStringLiteral("design")).size(), 3);
    EXPECT_EQ(leftovers(), QStringList());

    // A record without rows stores nothing and says so.
    EXPECT_NE(errorMessageOf<Exception>([&] {
                  m.WriteBlob(QStringLiteral("design"), QStringLiteral("lob_t"), QStringLiteral("name = 'none'"), dir.file(QStringLiteral("new.bin")));
              }),
              QStringLiteral("<no error>"));
    EXPECT_EQ(column(QStringLiteral("select count(*) as k from lob_t where name = 'none'"), QStringLiteral("k")), QStringList{"0"});

    // A failed memo read is logged and raised, and leaves no file.
    const QString message = errorMessageOf<Exception>([&] {
        m.ReadMemo(QStringLiteral("nosuch"), QStringLiteral("lob_t"), QStringLiteral("name = 'a'"), dir.file(QStringLiteral("m.txt")));
    });
    EXPECT_NE(message, QStringLiteral("<no error>"));
    EXPECT_TRUE(logText().contains(QStringLiteral("\\uDBManager\\ReadMemo - ")));
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("m.txt"))));
}

INSTANTIATE_TEST_SUITE_P(Servers, LobLive, RIVLET_LIVE_TARGETS);

}  // namespace

namespace {

// The manager's statements on a dialect without a server here.
struct RecordedManager {
    explicit RecordedManager(const QString& dbType, const QString& driver) {
        rec = RecordInto(con, dbType, driver);
        m.Connection = &con;
        m.gf->StartPath = dir.path();
        QDir(dir.path()).mkpath(QStringLiteral("temp"));
        WriteDialectProfile(*m.gf, dbType, false);
    }
    void answerOneRow() {
        SqlRowSet rows;
        rows.columns = {SqlColumn{QStringLiteral("name"), ftString}, SqlColumn{QStringLiteral("blobno"), ftInteger}};
        rows.rows = {{QVariant(QStringLiteral("x")), QVariant(1)}};
        rec->AnswerRows(rows);
    }
    ScopedFormatSettings formats{TFormatSettings()};
    testsupport::TempDir dir;
    TConnection con;
    RecordingSqlConnection* rec = nullptr;
    TDBManager m;
};

TEST(LobText, NumberedWriteStatementsInTheirOwnTransaction) {
    RecordedManager r(QStringLiteral("oracle"), QStringLiteral("dbx"));
    r.dir.write(QStringLiteral("in.txt"), "memo");
    r.rec->AnswerAffected(0);
    r.rec->AnswerAffected(1);
    r.answerOneRow();
    r.m.WriteMemo(QStringLiteral("props"), QStringLiteral("T"), QStringLiteral("a=1 or a=2"), r.dir.file(QStringLiteral("in.txt")), false);
    EXPECT_EQ(r.rec->Statements(),
              (QStringList{"delete from T where (a=1 or a=2) and blobno>1 ", "update T set blobno=1 where (a=1 or a=2)",
                           "select * from T where (a=1 or a=2) order by blobno",
                           "UPDATE T SET props = :MemoParam WHERE (a=1 or a=2) and blobno=1"}));
    EXPECT_EQ(r.rec->Log().first().kind, RecordingSqlConnection::Entry::Begin);
    EXPECT_EQ(r.rec->Log().last().kind, RecordingSqlConnection::Entry::Commit);
}

TEST(LobText, MsSqlAbove2012ReadsMemosThroughACast) {
    RecordedManager r(QStringLiteral("ms sql"), QStringLiteral("ado"));
    r.con.MsDBverno = QStringLiteral("Above 2012");
    r.m.ReadMemo(QStringLiteral("props"), QStringLiteral("mvprops"), QStringLiteral("name = 'app'"), r.dir.file(QStringLiteral("m.txt")));
    TStringStream s1, s2, s3;
    r.m.ReadMemo(QStringLiteral("props"), QStringLiteral("mvprops"), QStringLiteral("name = 'app'"), s1);
    r.m.ReadMemo(QStringLiteral("props"), QStringLiteral("tstructs"), QStringLiteral("name = :n"), QStringLiteral("x"), QStringLiteral("c"), s2);
    r.m.ReadBlob(QStringLiteral("img"), QStringLiteral("pics"), QStringLiteral("id = 1"), r.dir.file(QStringLiteral("b.bin")));
    r.con.MsDBverno = QStringLiteral("2008");
    r.m.ReadMemo(QStringLiteral("props"), QStringLiteral("mvprops"), QStringLiteral("name = 'app'"), s3);
    EXPECT_EQ(r.rec->Statements(),
              (QStringList{"select cast(props as text) as props from mvprops where name = 'app' order by blobno",
                           "select cast(props as text) as props from mvprops where name = 'app' order by blobno",
                           "select props from tstructs where name = :n order by blobno",
                           "select img from pics where id = 1 order by blobno",
                           "select props from mvprops where name = 'app' order by blobno"}));
}

}  // namespace
