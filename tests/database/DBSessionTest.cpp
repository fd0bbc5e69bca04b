// The database session: connection numbers on the sequence road against the test PostgreSQL and MariaDB
// servers, the Oracle, MS SQL and Access statements through a recording connection, the record-id
// layouts and the counter store.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "LiveTarget.h"
#include "RtlDateTime.h"
#include "RtlFormat.h"
#include "TestSupport.h"
#include "UiServices.h"
#include "sql/RecordingSqlConnection.h"
#include "uDBManager.h"
#include "uXDS.h"

using testsupport::DbServer;
using testsupport::errorMessageOf;

namespace {

QString hostPort(const DbServer& s) { return s.host + u':' + QString::number(s.port); }

// Runs on whichever connection is passed, with no parameters. An empty result gives a null
// QVariant instead of indexing a missing row, so a test that expects a stored value fails on the
// comparison and does not crash.
QVariant scalar(SqlConnection& c, const QString& sql)
{
    const SqlRowSetPtr rs = c.RunQuery(SqlStatement{sql, sql, {}});
    return rs->rows.isEmpty() ? QVariant() : rs->rows[0][0];
}

// Builds one scripted answer. With no values the columns are still there, which is how a lookup
// that finds no row is played. When there are values, the first row needs at least as many as
// there are names, because it is indexed by column.
SqlRowSet rows(const QStringList& names, const QList<QVariantList>& values)
{
    // Column types as a driver reports them, taken from the first row's values.
    SqlRowSet rs;
    for (int i = 0; i < names.size(); ++i) {
        const QVariant v = values.isEmpty() ? QVariant() : values[0][i];
        // Only a QDateTime is told apart. Whatever else comes in, an empty value included, is
        // reported as an integer column, which is enough for the numbers and dates scripted here.
        rs.columns.append(SqlColumn{names[i], v.typeId() == QMetaType::QDateTime ? ftDateTime : ftInteger});
    }
    rs.rows = values;
    return rs;
}

const TDateTime kServerNow = EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 10, 0);
// The instant the scripted server date answers. The Access tests expect it again inside the
// format('29/02/2024 13:45:10', ...) text, so the two must change together.
const QDateTime kServerNowQt(QDate(2024, 2, 29), QTime(13, 45, 10));

// Each test gets its own directory, which serves as working directory and as the managers' exepath
// and holds the connections file and the error log. A test first writes its connection, then
// builds a manager and connects by that name.
class SessionTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    // Built from dir, so it has to stay declared after it. Members go in reverse order, so this
    // scope ends before the directory object does.
    testsupport::CurrentDirScope cwd{dir.path()};
    ScopedFormatSettings formats{TFormatSettings()};
    // Not owned: it points at the connection most recently made through recording(), whose
    // ownership passes to the code that called the factory. It is null until a manager connects,
    // and a later connect of another recording manager redirects it.
    RecordingSqlConnection* rec = nullptr;
    NonInteractiveUi* ui = nullptr;

    void SetUp() override
    {
        auto u = std::make_unique<NonInteractiveUi>();
        u->SetSink({});
        // Taken before the move, since u is empty once SetUi has the object. The pointer lets a
        // test read what was shown to the user.
        ui = u.get();
        SetUi(std::move(u));
    }
    void TearDown() override { SetUi(std::make_unique<NonInteractiveUi>()); }

    // Writes a document with this single connection. The form of dbcon and dbuser depends on the
    // database: the live servers get host:port and user\database, with an optional schema as third
    // part, while the scripted ones get a plain name or nothing.
    void writeConnection(const QString& name, const QString& db, const QString& driver, const QString& dbcon,
                         const QString& dbuser, const QString& pwd = {})
    {
        XmlDocument doc;
        XmlNode root = doc.CreateDocumentElement(QStringLiteral("connections"));
        TConnectionElementValues v;
        v.db = db;
        v.driver = driver;
        v.dbcon = dbcon;
        v.dbuser = dbuser;
        v.pwd = pwd;
        AppendConnectionElement(root, name, v);
        SaveConnectionsFile(doc, dir.file(QStringLiteral("mvapps.xml")));
    }
    std::unique_ptr<TDBManager> manager()
    {
        auto m = std::make_unique<TDBManager>();
        m->gf->exepath = dir.path();
        // The managers of one test share this log, so the counts from logLines add up over them.
        m->gf->DoDebug->Mvr_logfname = dir.file(QStringLiteral("errors.log"));
        m->GetServerDT = false;
        // The application settings (and the search path they set again) have tests of their own.
        m->SetDefaultValues = false;
        return m;
    }
    // A manager whose connection answers from script (run on the connection when it is made).
    std::unique_ptr<TDBManager> recording(const std::function<void(RecordingSqlConnection&)>& script)
    {
        auto m = manager();
        // The script is captured by copy because the factory runs only at ConnectToDatabase, when
        // the argument given to recording() may be gone. What the script itself captures by
        // reference must still live then.
        m->ConnectionFactory = [this, script](const SqlConnectionParams& p) {
            // Dialect and profile come from the connection being opened, so the recorded
            // statements carry the wording of the database named in the connections file.
            auto c = std::make_unique<RecordingSqlConnection>(p.dialect, p.profile);
            script(*c);
            rec = c.get();
            return std::unique_ptr<SqlConnection>(std::move(c));
        };
        return m;
    }
    int logLines(const QString& marker) const
    {
        // Counts occurrences in the whole log since the test began, not since the last call. A
        // marker made of unit, method and the start of the message keeps other entries out.
        return QString::fromUtf8(dir.read(QStringLiteral("errors.log"))).count(marker);
    }
};

}  // namespace

// ---- the sequence road on real servers ----

TEST_F(SessionTest, PostgresDrawsFromTheSequenceSkipsSpentCountersAndStoresEveryId)
{
    const DbServer pg = testsupport::postgresServer();
    RIVLET_NEED_SERVER(pg);
    auto admin = OpenServerConnection(pg, SqlDialect::PostgreSql);
    // Old objects are dropped first so that the test can run again after an aborted one. The first
    // draw gives 41, whose counter 999999999 is spent, so the connect has to draw again and take
    // 42 with its counter 1234.
    for (const char* s : {"drop table if exists connectinfo", "drop sequence if exists connectnoseq",
                          "create table connectinfo (connectno integer, lastnumber numeric(15,0), lastupdated timestamp, "
                          "active char(1))",
                          "create sequence connectnoseq start 41",
                          "insert into connectinfo values (41, 999999999, now(), null), (42, 1234, now(), null)"})
        admin->ExecDirect(QString::fromLatin1(s));
    // The third part of the user entry, s1, is the extra schema that the search_path check below
    // expects between the user's own schema and public.
    writeConnection(QStringLiteral("pg"), QStringLiteral("postgresql"), QStringLiteral("dbx"), hostPort(pg),
                    pg.user + u'\\' + pg.database + QStringLiteral("\\s1"), TGeneralFunctions::EncryptPwd(pg.password));

    auto m = manager();
    m->gf->SetConnectVariables();
    EXPECT_TRUE(m->ConnectToDatabase(QStringLiteral("pg")));
    EXPECT_EQ(m->Connection->ConnectNo, 42);
    EXPECT_EQ(m->Connection->LastNo, 1234);
    EXPECT_EQ(m->gf->SesCount, 42);
    std::unique_ptr<TXDS> x(m->GetXDS());
    x->SetSqlText(QStringLiteral("select current_setting('search_path') as p"));
    x->open();
    EXPECT_EQ(x->fieldbyname(QStringLiteral("p"))->AsString(), pg.user + QStringLiteral(", s1, public"));
    x->close();

    m->Connection->SiteNo = 1;
    // The id is made from the counter as it stands, and the counter moves on afterwards: 1234 goes
    // into the first id, 1235 into the second, and the row then holds 1236, the next one to give.
    EXPECT_EQ(m->Gen_id(m->Connection), 1004220001234.0);
    EXPECT_EQ(m->Gen_id(m->Connection), 1004220001235.0);
    EXPECT_EQ(scalar(*admin, QStringLiteral("select lastnumber from connectinfo where connectno = 42")).toString(), "1236");

    // Ids reserved ahead: the counter stored once for all of them, the ids Gen_id gives anyway,
    // the counter of the ids given stored back when fewer were given, and a store per id again
    // once the reserved ones are used up.
    const auto stored42 = [&] {
        // Read through the admin connection, a session of its own, so the value is what the
        // manager has really committed and not what it keeps in memory.
        return scalar(*admin, QStringLiteral("select lastnumber from connectinfo where connectno = 42")).toString();
    };
    // The counter stands at 1236, so reserving five stores 1236 + 5 = 1241 at once. A second
    // reservation while this one is open returns false and leaves the stored value alone.
    EXPECT_TRUE(m->ReserveIds(m->Connection, 5));
    EXPECT_EQ(stored42(), "1241");
    EXPECT_FALSE(m->ReserveIds(m->Connection, 5));
    EXPECT_EQ(m->Gen_id(m->Connection), 1004220001236.0);
    EXPECT_EQ(m->Gen_id(m->Connection), 1004220001237.0);
    EXPECT_EQ(stored42(), "1241");
    // Two of the five ids were given, 1236 and 1237, so ending the reservation puts the stored
    // counter back to 1238 and the other three are not lost.
    m->EndIdReservation(m->Connection);
    EXPECT_EQ(stored42(), "1238");
    // Stores 1240 for the ids 1238 and 1239. The third Gen_id finds nothing reserved and stores
    // 1241 by itself, so ending the reservation afterwards has nothing to give back.
    EXPECT_TRUE(m->ReserveIds(m->Connection, 2));
    EXPECT_EQ(m->Gen_id(m->Connection), 1004220001238.0);
    EXPECT_EQ(m->Gen_id(m->Connection), 1004220001239.0);
    EXPECT_EQ(m->Gen_id(m->Connection), 1004220001240.0);
    EXPECT_EQ(stored42(), "1241");
    m->EndIdReservation(m->Connection);
    EXPECT_EQ(stored42(), "1241");
    // A reservation of a single id is refused even with no other one open; Gen_id would store once
    // for it anyway.
    EXPECT_FALSE(m->ReserveIds(m->Connection, 1));

    // A second session gets the next number, with a new row and a counter from 0.
    auto m2 = manager();
    m2->ConnectToDatabase(QStringLiteral("pg"));
    EXPECT_EQ(m2->Connection->ConnectNo, 43);
    EXPECT_EQ(m2->Connection->LastNo, 0);
    EXPECT_EQ(scalar(*admin, QStringLiteral("select lastnumber from connectinfo where connectno = 43")).toString(), "0");

    // Without the sequence no number is taken: the connect fails and says why.
    admin->ExecDirect(QStringLiteral("drop sequence connectnoseq"));
    auto m3 = manager();
    EXPECT_EQ(errorMessageOf<Exception>([&] { m3->ConnectToDatabase(QStringLiteral("pg")); }),
              "Error in getting connection.");
    // The caller sees only the general message. The cause is logged under the method that draws
    // the number, once, so a failed draw is not repeated.
    EXPECT_EQ(logLines(QStringLiteral("\\uDBManager\\GetPgaConnectNo - ")), 1);
    admin->ExecDirect(QStringLiteral("drop table connectinfo"));
}

TEST_F(SessionTest, MariaDbDrawsFromItsNativeSequence)
{
    const DbServer my = testsupport::mariadbServer();
    RIVLET_NEED_SERVER(my);
    auto admin = OpenServerConnection(my, SqlDialect::MySql);
    // Table names tell case on this server: a project holds the connection table in small
    // letters (here) or in capitals (the connection-number test), and either is found.
    for (const char* s : {"drop view if exists CONNECTINFO", "drop table if exists connectinfo", "drop sequence if exists connectno",
                          "create table connectinfo (connectno int, lastnumber decimal(15,0), lastupdated datetime, "
                          "active char(1))",
                          "create sequence connectno start with 7"})
        admin->ExecDirect(QString::fromLatin1(s));
    writeConnection(QStringLiteral("maria"), QStringLiteral("mariadb"), QStringLiteral("dbx"), hostPort(my),
                    my.user + u'\\' + my.database, TGeneralFunctions::EncryptPwd(my.password));
    dir.write(my.user + QStringLiteral(".pwd"), TGeneralFunctions::EncryptPwd(my.password).toUtf8());

    auto m = manager();
    m->gf->SetConnectVariables();
    m->ConnectToDatabase(QStringLiteral("maria"));
    const QPair<int, int> version = m->GetMariadbVersion();
    // MariaDB has sequences from 10.3 on. Major and minor are compared as a pair, so that 11.0
    // passes although its minor number is below 3.
    EXPECT_TRUE(version.first > 10 || (version.first == 10 && version.second >= 3));
    EXPECT_EQ(m->Connection->ConnectNo, 7);
    EXPECT_EQ(m->Connection->LastNo, 0);
    m->Connection->SiteNo = 2;
    // Site 2, number 0007, its last digit 7 again, then the counter 0 in seven digits. The table
    // was empty, so the connect added row 7 with counter 0, and this id moves it to 1.
    EXPECT_EQ(m->Gen_id(m->Connection), 2000770000000.0);
    EXPECT_EQ(scalar(*admin, QStringLiteral("select lastnumber from connectinfo where connectno = 7")).toString(), "1");

    // Without the table no number is taken: the server's reason is in the error log and in the
    // trace, which names no connection table.
    admin->ExecDirect(QStringLiteral("drop table connectinfo"));
    // Declared before the manager, whose destructor still traces through Msg into this list.
    QStringList traces;
    auto m2 = manager();
    m2->gf->DoDebug->Msg = [&traces](const QString& s) { traces.append(s); };
    m2->gf->SetConnectVariables();
    // The sequence is still there, so the draw succeeds and it is the lookup of the number's row
    // that fails.
    EXPECT_EQ(errorMessageOf<Exception>([&] { m2->ConnectToDatabase(QStringLiteral("maria")); }),
              "Error in getting connection.");
    EXPECT_EQ(logLines(QStringLiteral("\\uDBManager\\MySqlOpenConnection - Table '")), 1);
    EXPECT_TRUE(traces.contains(QStringLiteral("Error in getting connection. Table '%1.<connection table>' doesn't exist").arg(my.database)))
        << traces.join(u'\n').toStdString();
    admin->ExecDirect(QStringLiteral("drop sequence connectno"));
}

// ---- the sequence road as text ----

TEST_F(SessionTest, OracleInsertsTheRowOfANewNumber)
{
    writeConnection(QStringLiteral("ora"), QStringLiteral("oracle"), QStringLiteral("dbx"), QStringLiteral("orcl"),
                    QStringLiteral("scott"));
    QStringList traces;
    // Answers are used up in the order the statements arrive: the drawn number, the lookup that
    // finds no row, the insert. A change in the order of the connect's statements needs the same
    // change here.
    auto m = recording([](RecordingSqlConnection& c) {
        c.AnswerRows(rows({"NEXTVAL"}, {{17}}));
        c.AnswerRows(rows({"LASTNUMBER"}, {}));
        c.AnswerAffected(1);
    });
    m->gf->DoDebug->Msg = [&traces](const QString& s) { traces.append(s); };
    m->gf->SetConnectVariables();
    EXPECT_TRUE(m->ConnectToDatabase(QStringLiteral("ora")));
    EXPECT_EQ(rec->Statements(),
              (QStringList{"select ConnectNoSeq.NextVal from Dual", "SELECT lastnumber FROM CONNECTINFO WHERE CONNECTNO = :cno",
                           "insert into connectinfo (connectno, lastnumber, lastupdated ) values (17,0,sysdate)"}));
    // Entry 1 is the lookup. Its number travels as the bound value of :cno, while the insert after
    // it carries 17 in its text.
    EXPECT_EQ(rec->Log()[1].values[0].Value().toInt(), 17);
    EXPECT_EQ(m->Connection->ConnectNo, 17);
    EXPECT_TRUE(traces.contains("OracleOpenConnection starts"));
    EXPECT_TRUE(traces.contains("OracleOpenConnection ends"));

    rec->ClearLog();
    m->Connection->SiteNo = 1;
    EXPECT_EQ(m->Gen_id(m->Connection), 1001770000000.0);
    ASSERT_EQ(rec->Log().size(), 1);
    EXPECT_EQ(rec->Log()[0].sql, "update connectinfo set lastnumber=:lc,lastupdated=sysdate where connectno = :cn");
    // The value stored is already the next counter, 1, although the id just given was built with
    // 0.
    EXPECT_EQ(rec->Log()[0].values[0].Value().toDouble(), 1.0);
    EXPECT_EQ(rec->Log()[0].values[1].Value().toInt(), 17);
}

TEST_F(SessionTest, MsSqlSkipsNumbersWhoseCounterIsSpent)
{
    writeConnection(QStringLiteral("ms"), QStringLiteral("ms sql"), QStringLiteral("ado"), QStringLiteral("srv1"),
                    QStringLiteral("sa"));
    auto m = recording([](RecordingSqlConnection& c) {
        // Number 5 has a spent counter, so a second draw follows. Number 6 has no row yet, so it
        // is taken with a new row and counter 0.
        c.AnswerRows(rows({"nextval"}, {{5}}));
        c.AnswerRows(rows({"lastnumber"}, {{999999999}}));
        c.AnswerRows(rows({"nextval"}, {{6}}));
        c.AnswerRows(rows({"lastnumber"}, {}));
        c.AnswerAffected(1);
    });
    // The limit equals the counter scripted for number 5: a counter that has reached the limit
    // already counts as spent, not only one beyond it.
    m->gf->MaxLastNo = 999999999;
    EXPECT_TRUE(m->ConnectToDatabase(QStringLiteral("ms")));
    const QString draw = QStringLiteral("DECLARE @p1 INT; SET @p1 = 0; EXEC GetNextVal NULL, @p1 OUTPUT; SELECT @p1 AS nextval");
    EXPECT_EQ(rec->Statements(),
              (QStringList{draw, "SELECT lastnumber FROM CONNECTINFO WHERE CONNECTNO = :cno", draw,
                           "SELECT lastnumber FROM CONNECTINFO WHERE CONNECTNO = :cno",
                           "insert into connectinfo (connectno, lastnumber, lastupdated ) values (6,0,getdate())"}));
    EXPECT_EQ(m->Connection->ConnectNo, 6);
    EXPECT_EQ(m->Connection->LastNo, 0);

    // Every number spent, for more draws than the number limit.
    auto spent = recording([](RecordingSqlConnection& c) {
        for (int n = 1; n <= 3; ++n) {
            c.AnswerRows(rows({"nextval"}, {{n}}));
            c.AnswerRows(rows({"lastnumber"}, {{999999999}}));
        }
    });
    // With a limit of 2 the connect gives up after the third spent number: three draws and three
    // lookups make the six statements counted below. The limit is what ends the loop when no
    // number is usable.
    spent->gf->MaxConnectNo = 2;
    EXPECT_EQ(errorMessageOf<Exception>([&] { spent->ConnectToDatabase(QStringLiteral("ms")); }),
              "All connections are exhausted.");
    EXPECT_EQ(rec->Statements().size(), 6);
}

// ---- the free-row road (Access) ----

TEST_F(SessionTest, AccessTakesAFreeRowOrAddsOneUnderTheGate)
{
    writeConnection(QStringLiteral("acc"), QStringLiteral("access"), QStringLiteral("ado"), QString(), QStringLiteral("admin"));
    const QString maxQuery = QStringLiteral("select max(connectno) as cno from connectinfo");
    // Creating this table is the lock between programs: the create fails while the table exists,
    // so one program at a time picks a row, and dropping the table lets the next one in.
    const QString gateClose = QStringLiteral("create table connecttemp (connecttempid integer)");
    // A row is free when it was given back, with 'F' bound to :act, or when its last update is
    // more than a day old, since Access counts date differences in days. The second condition
    // recovers numbers of programs that ended without giving theirs back.
    const QString freeQuery = QStringLiteral("select * from connectinfo where (active = :act) OR (now()-LASTUPDATED > 1)");
    const QString serverDate = QStringLiteral("Select now() as sdt from dual");
    const QString d = QStringLiteral("format('29/02/2024 13:45:10', 'dd/mm/yyyy hh:nn:ss')");
    struct Case {
        const char* what;
        int highest;
        QList<QVariantList> freeRows;
        QString write;
        int connectNo;
        double lastNo;
    };
    // With no free row the number is the highest plus one, 41 + 1 = 42. A freed row keeps its
    // counter, so its ids go on from 1234. A spent counter does not rule the row out as on the
    // sequence road: number 6 is taken and starts from 0.
    const Case cases[] = {
        {"no free row", 41, {}, "insert into connectinfo (connectno, lastnumber, lastupdated, active) values (42,0," + d + ",'T')",
         42, 0},
        {"a freed row", 41, {{5, 1234}}, "update connectinfo set lastupdated=" + d + ", lastnumber=1234, active='T' where connectno = 5",
         5, 1234},
        {"a spent counter", 41, {{6, 1000000000}},
         "update connectinfo set lastupdated=" + d + ", lastnumber=0, active='T' where connectno = 6", 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = recording([&c](RecordingSqlConnection& r) {
            r.AnswerRows(rows({"cno"}, {{c.highest}}));
            r.AnswerAffected(0);
            r.AnswerRows(rows({"connectno", "lastnumber"}, c.freeRows));
            r.AnswerRows(rows({"sdt"}, {{kServerNowQt}}));
            r.AnswerAffected(1);
            r.AnswerAffected(0);
        });
        m->gf->SetConnectVariables();
        EXPECT_TRUE(m->ConnectToDatabase(QStringLiteral("acc")));
        EXPECT_EQ(rec->Statements(), (QStringList{maxQuery, gateClose, freeQuery, serverDate, c.write, "drop table connecttemp"}));
        // Eight entries for six statements, because begin and commit are logged too: highest
        // number, gate, begin, free rows, server date, write, commit, gate. The gate opens only
        // after the commit, so the next program sees the row as taken.
        ASSERT_EQ(rec->Log().size(), 8);
        EXPECT_EQ(rec->Log()[2].kind, RecordingSqlConnection::Entry::Begin);
        EXPECT_EQ(rec->Log()[3].values[0].Value().toString(), "F");
        EXPECT_EQ(rec->Log()[6].kind, RecordingSqlConnection::Entry::Commit);
        EXPECT_EQ(m->Connection->ConnectNo, c.connectNo);
        EXPECT_EQ(m->Connection->LastNo, c.lastNo);
        EXPECT_EQ(m->gf->SesCount, c.connectNo);
    }

    // Every number in use: nothing is written and the gate opens again.
    auto full = recording([](RecordingSqlConnection& r) {
        // The highest number is 9999 and no row is free, so the next one would be 10000, over the
        // limit.
        r.AnswerRows(rows({"cno"}, {{9999}}));
        r.AnswerAffected(0);
        r.AnswerRows(rows({"connectno", "lastnumber"}, {}));
        r.AnswerRows(rows({"sdt"}, {{kServerNowQt}}));
    });
    EXPECT_EQ(errorMessageOf<Exception>([&] { full->ConnectToDatabase(QStringLiteral("acc")); }), "Connections exhausted");
    // The gate has to be dropped on the failing path as well; a connecttemp table left behind
    // would hold up every later connect.
    EXPECT_EQ(rec->Statements().last(), "drop table connecttemp");
    EXPECT_FALSE(rec->InTransaction());

    // The gate held by another program: 100 attempts, the message, and no row touched.
    auto gated = recording([](RecordingSqlConnection& r) {
        r.AnswerRows(rows({"cno"}, {{3}}));
        for (int i = 0; i < 100; ++i) r.AnswerError(QStringLiteral("Table 'connecttemp' already exists."));
    });
    // The table's name holds "connect": without this the error would count as a lost connection.
    gated->gf->ReConnectDB = false;
    EXPECT_EQ(errorMessageOf<Exception>([&] { gated->ConnectToDatabase(QStringLiteral("acc")); }), "Failed in Gateclose");
    // The query for the highest number plus 100 creates. No drop follows, because the gate belongs
    // to the other program.
    EXPECT_EQ(rec->Statements().size(), 101);
    EXPECT_EQ(logLines(QStringLiteral("\\uDBManager\\GateClose - ")), 100);
    EXPECT_EQ(ui->Shown(), QStringList{"Unable to connect in GateClose."});
}

TEST_F(SessionTest, AccessStoresTheCounterOnlyForAFreshRowAndGivesTheNumberBack)
{
    writeConnection(QStringLiteral("acc"), QStringLiteral("access"), QStringLiteral("ado"), QString(), QStringLiteral("admin"));
    auto m = recording([](RecordingSqlConnection& r) {
        r.AnswerRows(rows({"cno"}, {{4}}));
        r.AnswerAffected(0);
        r.AnswerRows(rows({"connectno", "lastnumber"}, {{2, 10}}));
        r.AnswerRows(rows({"sdt"}, {{kServerNowQt}}));
        r.AnswerAffected(1);
        r.AnswerAffected(0);
    });
    m->gf->SetConnectVariables();
    m->ConnectToDatabase(QStringLiteral("acc"));
    m->Connection->SiteNo = 3;
    rec->ClearLog();
    rec->AnswerRows(rows({"sdt"}, {{kServerNowQt}}));
    // Storing a counter reads the server date and the row's own date before it writes. This row is
    // 28 hours and 45 minutes old, one calendar day back, and still counts as held by this
    // session.
    rec->AnswerRows(rows({"lastupdated"}, {{QDateTime(QDate(2024, 2, 28), QTime(9, 0))}}));
    rec->AnswerAffected(1);
    EXPECT_EQ(m->Gen_id(m->Connection), 3000220000010.0);
    EXPECT_EQ(rec->Statements(),
              (QStringList{"Select now() as sdt from dual", "select lastupdated from connectinfo where connectno = 2",
                           "update connectinfo set lastupdated=format('29/02/2024 13:45:10', 'dd/mm/yyyy hh:nn:ss'),"
                           "lastnumber=:lc where connectno = :cn"}));
    EXPECT_EQ(rec->Log()[2].values[0].Value().toDouble(), 11.0);

    // A row last stored three days before the server's day: 99 attempts, then the error.
    rec->ClearLog();
    // Each attempt reads both dates and stops before the update, so two answers per attempt are
    // enough.
    for (int i = 0; i < 99; ++i) {
        rec->AnswerRows(rows({"sdt"}, {{kServerNowQt}}));
        rec->AnswerRows(rows({"lastupdated"}, {{QDateTime(QDate(2024, 2, 26), QTime(23, 0))}}));
    }
    EXPECT_EQ(errorMessageOf<Exception>([&] { m->Gen_id(m->Connection); }), "Invalid connection");
    // The counter moved from 11 to 12 although no id came out: on this path it advances before the
    // store is tried, so the value 11 is skipped.
    EXPECT_EQ(m->Connection->LastNo, 12);
    EXPECT_EQ(logLines(QStringLiteral("\\uDBManager\\SaveToConnectInfo - Invalid connection")), 99);

    // Giving the number back (the manager does it when it ends).
    rec->ClearLog();
    m->CloseConnection(m->Connection);
    // 'F' is the value the search for free rows binds, so the next session can take number 2 at
    // once without waiting for the row to age.
    EXPECT_EQ(rec->Statements(), QStringList{"update connectinfo set active = 'F' where connectno = 2"});
}

// ---- record-id layouts ----

TEST_F(SessionTest, RecordIdLayouts)
{
    writeConnection(QStringLiteral("ora"), QStringLiteral("oracle"), QStringLiteral("dbx"), QStringLiteral("orcl"),
                    QStringLiteral("scott"));
    auto m = recording([](RecordingSqlConnection& c) {
        c.AnswerRows(rows({"NEXTVAL"}, {{1}}));
        c.AnswerRows(rows({"LASTNUMBER"}, {{0}}));
    });
    m->ConnectToDatabase(QStringLiteral("ora"));
    struct Case {
        bool newGen;
        int maxSiteNo, site, connectNo;
        double counter;
        const char* id;
    };
    // With a three-digit site the id is site, number in four digits, the number's last digit (1 if
    // that is 0), then the counter in at least seven digits: 1, 0042, 2, 0001234. NewGen appends
    // the bare counter: 1, 0042, 5. A two-digit site setting leaves out the repeated digit and
    // pads the counter to nine: 1, 0042, 000000005.
    const Case cases[] = {
        {false, 999, 1, 7, 0, "1000770000000"},      {false, 999, 1, 10, 0, "1001010000000"},
        {false, 999, 1, 42, 1234, "1004220001234"},  {false, 999, 2, 30, 0, "2003010000000"},
        {false, 999, 1, 42, 10000000, "10042210000000"}, {true, 999, 1, 42, 5, "100425"},
        {false, 99, 1, 42, 5, "10042000000005"},
        // A wider site number: the counter keeps six digits and the id all fifteen exactly.
        {false, 99999, 12345, 42, 999998, "123450042999998"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        m->gf->NewGen = c.newGen;
        m->gf->MaxSiteNo = c.maxSiteNo;
        // Has to follow the changes to NewGen and MaxSiteNo, so that the id is built for this
        // case's settings and not for those of the case before.
        m->gf->SetConnectVariables();
        m->Connection->SiteNo = c.site;
        m->Connection->ConnectNo = c.connectNo;
        m->Connection->LastNo = c.counter;
        // An id of fifteen digits is below 2^53, so the double holds it exactly. Going through
        // qint64 prints all its digits where a double could turn into exponent form.
        EXPECT_EQ(QString::number(qint64(m->Gen_id(m->Connection))), QString::fromLatin1(c.id));
        EXPECT_EQ(m->Connection->LastNo, c.counter + 1);
    }

    // A counter past its width and a session without a number give no id.
    m->gf->MaxSiteNo = 999;
    m->gf->SetConnectVariables();
    m->Connection->LastNo = 100000000;
    // errorMessageOf gives "<no error>" when nothing was raised, so this asks only for some
    // exception and leaves its wording open.
    EXPECT_NE(errorMessageOf<Exception>([&] { m->Gen_id(m->Connection); }), "<no error>");
    // A site number wider than its setting would make an id longer than fifteen digits.
    m->Connection->SiteNo = 1234;
    m->Connection->ConnectNo = 42;
    m->Connection->LastNo = 1;
    EXPECT_NE(errorMessageOf<Exception>([&] { m->Gen_id(m->Connection); }), "<no error>");
    // The refusal comes before the counter moves, so a rejected call uses up no number.
    EXPECT_EQ(m->Connection->LastNo, 1);
    m->Connection->ConnectNo = -1;
    EXPECT_NE(errorMessageOf<Exception>([&] { m->Gen_id(m->Connection); }), "<no error>");
    EXPECT_EQ(m->Connection->LastNo, 1);

    // Local-database mode: 0, nothing stored, nothing advanced.
    m->gf->MvrLocalDB = true;
    rec->ClearLog();
    EXPECT_EQ(m->Gen_id(m->Connection), 0);
    EXPECT_EQ(m->Connection->LastNo, 1);
    EXPECT_TRUE(rec->Log().isEmpty());
}
