// The dataset facade against the test PostgreSQL and MariaDB servers: statements, rows, fields
// and parameters, errors and their log lines, the savepoint guard and connection loss.
#include <gtest/gtest.h>

#include <QFile>

#include "LiveTarget.h"
#include "RtlFormat.h"
#include "TestSupport.h"
#include "UiServices.h"
#include "uXDS.h"

using testsupport::errorMessageOf;

namespace {

// Each TEST_P body runs once per live target, and the plain TESTs at the end need no server. SetUp
// opens the target's connection, stores it in the shared TConnection, hooks the reconnect, trace
// and log outputs to the fixture, and builds table xds_t. Tests then work through TXDS objects
// from facade(), which share con and gf, and use sql() to act on the same connection without the
// facade. Because of that sharing, a setting changed on gf or a session killed in one step affects
// the later steps of the same test. TearDown reopens the connection before it drops the table.
class XdsTest : public ::testing::TestWithParam<LiveTarget> {
protected:
    void SetUp() override {
        RIVLET_NEED_SERVER(GetParam().server());
        con.DbType = QString::fromLatin1(GetParam().dbType);
        // Driver has to be set before the connection is stored, because isAdo() reads it to choose
        // between con.ado and con.dbx; the other pointer stays null.
        con.Driver = QString::fromLatin1(GetParam().driver);
        con.ProjectName = GetParam().server().user;
        (isAdo() ? con.ado : con.dbx) = GetParam().open();
        // Stands in for the application's reconnect. The count rises on each call, even when
        // nothing is reopened, so tests can check how often TXDS asked.
        con.ReConnectToDatabase = [this] {
            ++reconnects;
            if (reconnectWorks) {
                sql().Close();
                sql().Open();
            }
            return reconnectAnswer;
        };
        gf.DoDebug->Msg = [this](const QString& line) { traces.append(line); };
        gf.DoDebug->Mvr_logfname = dir.file(QStringLiteral("errors.log"));
        // A run that ended before its TearDown may have left the table, and the create below would
        // then fail.
        run(QStringLiteral("drop table if exists xds_t"));
        // Only id is required, so a test can leave the other columns null. The type of ts varies
        // because PostgreSQL has no datetime type.
        run(QStringLiteral("create table xds_t (id int primary key, i int, n numeric(12,4), "
                           "f double precision, d date, ts %1, c varchar(20), m text)")
                .arg(isPg() ? QStringLiteral("timestamp") : QStringLiteral("datetime")));
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when SetUp stopped early. Both pointers are then null,
        // and sql() would dereference one of them.
        if (!con.dbx && !con.ado) return;
        sql().Close();   // a test may have left the server connection dead
        sql().Open();
        run(QStringLiteral("drop table if exists xds_t"));
    }

    bool isPg() const { return con.DbType == u"postgre"; }
    bool isAdo() const { return con.Driver == u"ado"; }
    // Valid only once SetUp has stored a connection, since the pointer is dereferenced unchecked.
    SqlConnection& sql() { return isAdo() ? *con.ado : *con.dbx; }
    void run(const QString& s) { sql().ExecDirect(s); }
    // Every call gives a new dataset with no owner, so it dies with the returned pointer, while
    // con and gf outlive it in the fixture.
    std::unique_ptr<TXDS> facade() {
        return std::make_unique<TXDS>(QStringLiteral("xds1"), nullptr, &con, &gf);
    }
    QString logText() const { return QString::fromUtf8(dir.read(QStringLiteral("errors.log"))); }
    // Uses a facade of its own, so the dataset a test is working with keeps its statement, row and
    // holder. The condition is pasted into the SQL as it stands, so quotes in it must already be
    // doubled.
    int rowCount(const QString& where) {
        auto x = facade();
        x->SetSqlText(QStringLiteral("select count(*) as k from xds_t where ") + where);
        x->open();
        return x->fieldbyname(QStringLiteral("k"))->AsInteger();
    }
    // The database's own message for a statement, asked directly of the connection.
    QString directError(const QString& s) {
        // Goes past TXDS, so the call adds no facade log line and no reconnect. A statement that
        // succeeds yields "<no error>" instead of a message.
        return errorMessageOf<EDatabaseError>([&] { sql().RunQuery(SqlStatement{s, s, {}}); });
    }
    // Ends this session's server connection from a second connection.
    void killSession() {
        // The id must be asked over the connection under test, because each server reports the
        // session that runs the query.
        auto x = facade();
        x->SetSqlText(isPg() ? QStringLiteral("select pg_backend_pid() as pid")
                             : QStringLiteral("select connection_id() as pid"));
        x->open();
        const QString pid = x->fieldbyname(QStringLiteral("pid"))->AsString();
        auto admin = GetParam().open();
        // The second argument makes PostgreSQL wait up to 10 seconds for the backend to end, so
        // the test's next statement does not race with a session that is still closing.
        admin->ExecDirect(isPg() ? QStringLiteral("select pg_terminate_backend(%1, 10000)").arg(pid)
                                 : QStringLiteral("kill %1").arg(pid));
    }

    // The expected date texts, such as 29/02/2024, depend on these settings, so they are held for
    // the life of the fixture.
    ScopedFormatSettings formats{TFormatSettings()};
    testsupport::TempDir dir;
    TGeneralFunctions gf;
    TConnection con;
    QStringList traces;
    int reconnects = 0;
    // The two switches are independent: this one decides whether the hook really reopens the
    // session, reconnectAnswer what it tells TXDS. False here with a true answer imitates a
    // reconnect that cures nothing.
    bool reconnectWorks = true;
    bool reconnectAnswer = true;
};

TEST_P(XdsTest, FieldsOfEveryKindReadBackThroughTheHolder) {
    run(QStringLiteral("insert into xds_t values (1, 42, 1234.5000, 2.25, '2024-02-29', "
                       "'2024-02-29 13:45:10', 'O''Brien', 'line1\nline2')"));
    // Names only id and ts, which leaves the six other columns null for the second half of the
    // test.
    run(QStringLiteral("insert into xds_t (id, ts) values (2, '2024-03-01 00:00:00')"));
    auto x = facade();
    x->SetSqlText(QStringLiteral("select * from xds_t order by id"));
    x->open();
    ASSERT_FALSE(x->eof());
    // f points to the holder that every lookup refills, so all checks on column i must come before
    // the next fieldbyname.
    TXField* f = x->fieldbyname(QStringLiteral("i"));
    EXPECT_EQ(f->AsInteger(), 42);
    EXPECT_EQ(f->AsString(), QStringLiteral("42"));
    EXPECT_EQ(f->DataType, ftInteger);
    // The column has four decimals, yet the text drops the trailing zeros: 1234.5000 reads as
    // 1234.5.
    EXPECT_EQ(x->fieldbyname(QStringLiteral("n"))->AsString(), QStringLiteral("1234.5"));
    EXPECT_DOUBLE_EQ(x->fieldbyname(QStringLiteral("n"))->AsFloat(), 1234.5);
    EXPECT_DOUBLE_EQ(x->fieldbyname(QStringLiteral("f"))->AsFloat(), 2.25);
    EXPECT_EQ(x->fieldbyname(QStringLiteral("d"))->DataType, ftDate);
    EXPECT_EQ(x->fieldbyname(QStringLiteral("d"))->AsDate(), EncodeDate(2024, 2, 29));
    EXPECT_EQ(x->fieldbyname(QStringLiteral("d"))->AsString(), QStringLiteral("29/02/2024"));
    EXPECT_EQ(x->fieldbyname(QStringLiteral("ts"))->AsDateTime(),
              EncodeDateTime(2024, 2, 29, 13, 45, 10, 0));
    EXPECT_EQ(x->fieldbyname(QStringLiteral("c"))->AsString(), QStringLiteral("O'Brien"));
    EXPECT_EQ(x->fieldbyname(QStringLiteral("m"))->AsString(), QStringLiteral("line1\nline2"));

    // The second row: nulls read as "", 0 and the dummy date; midnight shows the date alone.
    x->next();
    ASSERT_FALSE(x->eof());
    // id and ts are missing from the list because they are the two columns with a value in this
    // row.
    for (const char* col : {"i", "n", "f", "d", "c", "m"}) {
        TXField* n = x->fieldbyname(QString::fromLatin1(col));
        EXPECT_EQ(n->AsString(), QString()) << col;
        EXPECT_EQ(n->AsInteger(), 0) << col;
        EXPECT_EQ(n->AsFloat(), 0) << col;
        EXPECT_EQ(n->AsDate(), EncodeDate(1900, 1, 1)) << col;
    }
    EXPECT_EQ(x->fieldbyname(QStringLiteral("ts"))->AsString(), QStringLiteral("01/03/2024"));
    x->next();
    EXPECT_TRUE(x->eof());
}

TEST_P(XdsTest, OneHolderPerFacadeAndMissingFields) {
    run(QStringLiteral("insert into xds_t (id, i, c) values (1, 7, 'seven')"));
    auto x = facade();
    x->SetSqlText(QStringLiteral("select i, c from xds_t"));
    x->open();
    TXField* a = x->fieldbyname(QStringLiteral("i"));
    TXField* b = x->fieldbyname(QStringLiteral("c"));
    // Both lookups return the same object, so the second overwrites the first: a was fetched for i
    // but now reads "seven" from c.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->AsString(), QStringLiteral("seven"));
    // A failed findfield returns null and leaves the holder alone, so its name is still c.
    EXPECT_EQ(x->findfield(QStringLiteral("nosuch")), nullptr);
    EXPECT_EQ(a->name, QStringLiteral("c"));
    EXPECT_EQ(errorMessageOf<Exception>([&] { x->fieldbyname(QStringLiteral("nosuch")); }),
              QStringLiteral("Field 'nosuch' not found"));
    // A failed fieldbyname differs: the holder has already taken the new name when the exception
    // comes, while the value is still that of c.
    EXPECT_EQ(a->name, QStringLiteral("nosuch"));
    EXPECT_EQ(a->AsString(), QStringLiteral("seven"));
    // The column is i, so the lookup ignores case.
    EXPECT_EQ(x->findfield(QStringLiteral("I"))->AsInteger(), 7);

    // A written text replaces the row's field; a written Boolean changes the holder only.
    x->fieldbyname(QStringLiteral("c"))->SetAsString(QStringLiteral("changed"));
    EXPECT_EQ(x->fieldbyname(QStringLiteral("c"))->AsString(), QStringLiteral("changed"));
    x->fieldbyname(QStringLiteral("c"))->SetAsBoolean(true);
    // Read through a, without a new lookup, because the next fieldbyname refills the holder from
    // the row and "t" gives way to "changed".
    EXPECT_EQ(a->AsString(), QStringLiteral("t"));
    EXPECT_EQ(x->fieldbyname(QStringLiteral("c"))->AsString(), QStringLiteral("changed"));
}

TEST_P(XdsTest, EofAndNextWalkEmptyAndFilledResults) {
    auto x = facade();
    x->SetSqlText(QStringLiteral("select id from xds_t"));
    x->open();
    EXPECT_TRUE(x->eof());
    EXPECT_TRUE(x->isempty());
    x->close();

    // Inserted out of order, so the expected 1, 2, 3 can only be relied on through the order by.
    for (int id : {3, 1, 2}) run(QStringLiteral("insert into xds_t (id) values (%1)").arg(id));
    x->SetSqlText(QStringLiteral("select id from xds_t order by id"));
    x->open();
    EXPECT_FALSE(x->isempty());
    QStringList seen;
    for (; !x->eof(); x->next()) seen << x->fieldbyname(QStringLiteral("id"))->AsString();
    EXPECT_EQ(seen, (QStringList{"1", "2", "3"}));
    // The loop has run past the last row; first() must bring the dataset back from there to id 1.
    x->first();
    EXPECT_EQ(x->fieldbyname(QStringLiteral("id"))->AsInteger(), 1);
    x->close();
    EXPECT_FALSE(x->Active());
}

TEST_P(XdsTest, ParametersCarryTheirTextToTheStatement) {
    auto x = facade();
    x->SetSqlText(QStringLiteral("insert into xds_t (id, i, c, n) values (:id, :i, :c, :n)"));
    x->parambyname(QStringLiteral("id"))->SetAsInteger(5);
    x->parambyname(QStringLiteral("i"))->SetAsInteger(-17);
    x->parambyname(QStringLiteral("c"))->SetAsString(QStringLiteral("it's"));
    x->parambyname(QStringLiteral("n"))->SetAsFloat(12.5);
    x->execsql();
    // The values are compared by the server as literals, so a count of 1 shows that the sign, the
    // quote and the fraction all arrived intact.
    EXPECT_EQ(rowCount(QStringLiteral("id = 5 and i = -17 and c = 'it''s' and n = 12.5")), 1);

    x->SetSqlText(QStringLiteral("select c from xds_t where id = :id"));
    TXParam* p = x->parambyname(QStringLiteral("id"));
    p->SetAsInteger(5);
    EXPECT_EQ(x->parambyname(QStringLiteral("id"))->AsInteger(), 5);
    x->open();
    EXPECT_EQ(x->fieldbyname(QStringLiteral("c"))->AsString(), QStringLiteral("it's"));

    // The holder's own conversions of what it was given.
    p->SetAsDate(EncodeDate(2024, 12, 31));
    EXPECT_EQ(p->AsString(), QStringLiteral("31/12/2024"));
    EXPECT_EQ(x->parambyname(QStringLiteral("id"))->AsDate(), EncodeDate(2024, 12, 31));
    EXPECT_EQ(errorMessageOf<Exception>([&] { x->parambyname(QStringLiteral("nosuch")); }),
              QStringLiteral("Parameter 'nosuch' not found"));
}

TEST_P(XdsTest, StatementErrorsAreLoggedAndRaisedWithTheDatabaseText) {
    // The marker carries the name of the method that failed, so query selects both the call to
    // make and the log prefix to expect.
    struct Case {
        const char* sql;
        bool query;
        const char* marker;
    };
    for (const Case& c : {Case{"selec 1", true, "\\uXDS\\open - "},
                          Case{"insert into xds_t (id, nosuchcol) values (1, 2)", false, "\\uXDS\\execsql - "}}) {
        const QString sqlText = QString::fromLatin1(c.sql);
        // The wording differs between servers, so the expected text is fetched live. Both
        // statements fail without changing data, so running them twice gives the same message.
        const QString expected = directError(sqlText);
        ASSERT_NE(expected, QStringLiteral("<no error>"));
        auto x = facade();
        x->SetSqlText(sqlText);
        const QString raised = errorMessageOf<Exception>([&] { c.query ? x->open() : x->execsql(); });
        EXPECT_EQ(raised, expected) << c.sql;
        EXPECT_TRUE(logText().contains(QString::fromLatin1(c.marker) + expected)) << logText().toStdString();
    }
    // The trace line holds the message in lower case, unlike the log and the exception, which keep
    // the server's spelling.
    EXPECT_TRUE(traces.contains(QStringLiteral("XDS Open Error Msg : ") + directError("selec 1").toLower()));
    // An ordinary statement error must not be taken for a lost connection.
    EXPECT_EQ(reconnects, 0);
}

TEST_P(XdsTest, ALostConnectionIsReconnectedAndTheStatementRepeated) {
    run(QStringLiteral("insert into xds_t (id, i) values (1, 10)"));
    killSession();
    auto x = facade();
    x->SetSqlText(QStringLiteral("select i from xds_t"));
    x->open();
    // The first attempt fails on the dead session, the hook reopens it, and the repeated select
    // succeeds, so one reconnect is counted.
    EXPECT_EQ(reconnects, 1);
    EXPECT_EQ(x->fieldbyname(QStringLiteral("i"))->AsInteger(), 10);

    killSession();
    x->SetSqlText(QStringLiteral("update xds_t set i = 11"));
    x->execsql();
    EXPECT_EQ(reconnects, 2);
    EXPECT_EQ(rowCount(QStringLiteral("i = 11")), 1);

    // With the setting on, a reconnection in execsql ends the call once with its own message.
    gf.RaiseErrOnDBReconnect = true;
    killSession();
    // x still holds the update from above, so the same statement that was silently repeated before
    // now raises.
    EXPECT_EQ(errorMessageOf<Exception>([&] { x->execsql(); }),
              QStringLiteral("Network issue. Please try again."));
    // The call clears the setting itself, so it has to be set again before it can affect another
    // reconnection.
    EXPECT_FALSE(gf.RaiseErrOnDBReconnect);

    const QString password = GetParam().server().password;
    // Any text contains the empty string, so with an empty password the two checks below would
    // fail without showing a leak.
    ASSERT_FALSE(password.isEmpty());
    EXPECT_FALSE(traces.join(u'\n').contains(password));
    EXPECT_FALSE(logText().contains(password));
}

TEST_P(XdsTest, ReconnectingIsBoundedAndAbortIsAnError) {
    // The reconnection "succeeds" without curing anything: the statement is tried twice more.
    reconnectWorks = false;
    killSession();
    auto x = facade();
    x->SetSqlText(QStringLiteral("select 1 as one"));
    const QString err = errorMessageOf<Exception>([&] { x->open(); });
    EXPECT_TRUE(TXDS::IsNetworkError(err, con.DbType)) << err.toStdString();
    EXPECT_EQ(reconnects, 2);
    // One log line per attempt: fail, reconnect, fail, reconnect, fail, which makes three failures
    // around two reconnects before the error is raised.
    EXPECT_EQ(logText().count(QStringLiteral("\\uXDS\\open - ")), 3);

    reconnects = 0;
    // The session is still dead, as the hook never reopened it, so execsql fails at once. A
    // refusal ends the call after one request, with no repeat.
    reconnectAnswer = false;
    EXPECT_EQ(errorMessageOf<Exception>([&] { x->execsql(); }),
              QStringLiteral("Operation aborted: database connection lost"));
    EXPECT_EQ(reconnects, 1);
}

TEST_P(XdsTest, AMissingTableNeverLoops) {
    // MariaDB's text names the table and so contains "connect"; PostgreSQL's is exempt.
    auto x = facade();
    x->SetSqlText(QStringLiteral("select * from CONNECTINFO"));
    const QString expected = directError(x->SqlText());
    EXPECT_EQ(errorMessageOf<Exception>([&] { x->open(); }), expected);
    // The first check ties the count to the classifier, the second fixes it per server, so a
    // change in IsNetworkError cannot alter both sides unnoticed. Here the hook does reopen the
    // session, and the bound of two still stops the repeats.
    EXPECT_EQ(reconnects, TXDS::IsNetworkError(expected, con.DbType) ? 2 : 0);
    EXPECT_EQ(reconnects, isPg() ? 0 : 2);
}

TEST_P(XdsTest, AFailedStatementLeavesThePostgresTransactionUsable) {
    if (!isPg() || isAdo()) GTEST_SKIP() << "the savepoint guard belongs to dbExpress on PostgreSQL";
    // After an error PostgreSQL rejects everything else in the transaction until a rollback, so
    // without a guard the insert of id 2 below would fail too.
    sql().BeginTransaction();
    auto x = facade();
    x->SetSqlText(QStringLiteral("insert into xds_t (id) values (1)"));
    x->execsql();
    x->SetSqlText(QStringLiteral("insert into xds_t (id) values (1)"));
    // The duplicate key fails in execsql and the missing table in open, so both paths are checked
    // for leaving the transaction usable.
    EXPECT_NE(errorMessageOf<Exception>([&] { x->execsql(); }), QStringLiteral("<no error>"));
    x->SetSqlText(QStringLiteral("select * from no_such_table"));
    EXPECT_NE(errorMessageOf<Exception>([&] { x->open(); }), QStringLiteral("<no error>"));
    x->SetSqlText(QStringLiteral("insert into xds_t (id) values (2)"));
    x->execsql();
    sql().Commit();
    EXPECT_EQ(rowCount(QStringLiteral("id in (1, 2)")), 2);
    // A reconnect would have opened a new session and lost the transaction, so the surviving rows
    // must not be owed to one.
    EXPECT_EQ(reconnects, 0);
}

TEST_P(XdsTest, AGuardedStatementLeavesNoSavepointBehind) {
    // Savepoints left in place would nest, one per statement of a long transaction.
    if (!isPg() || isAdo()) GTEST_SKIP() << "the savepoint guard belongs to dbExpress on PostgreSQL";
    sql().BeginTransaction();
    auto x = facade();
    for (const char* s : {"insert into xds_t (id) values (1)", "insert into xds_t (id) values (2)"}) {
        x->SetSqlText(QString::fromLatin1(s));
        x->execsql();
    }
    // Covers the reading path as well, after two guarded inserts.
    x->SetSqlText(QStringLiteral("select id from xds_t"));
    x->open();
    x->close();
    // PostgreSQL refuses to release a savepoint that does not exist, so the error shows that none
    // of this name is left. It is sent past the facade, so no guard of its own can disturb the
    // result.
    EXPECT_NE(errorMessageOf<Exception>([&] { sql().ExecDirect(QStringLiteral("release savepoint a")); }),
              QStringLiteral("<no error>"));
    // The refused release has aborted the transaction, so it can only be rolled back, which also
    // removes the two rows.
    sql().Rollback();
}

TEST_P(XdsTest, QuoteFollowsTheDriverProfile) {
    auto x = facade();
    // On ADO the text comes back as a complete literal with the inner quote doubled; on the other
    // driver it comes back unchanged, without surrounding quotes.
    EXPECT_EQ(x->Quote(QStringLiteral("it's")), isAdo() ? QStringLiteral("'it''s'") : QStringLiteral("it's"));
    EXPECT_EQ(x->GetTable(), QString());
    x->SetSQL({QStringLiteral("select id"), QStringLiteral("from xds_t")});
    EXPECT_EQ(x->SqlText(), QStringLiteral("select id\nfrom xds_t"));
    EXPECT_EQ(x->SQL(), (QStringList{"select id", "from xds_t"}));
}

TEST_P(XdsTest, TheDayGuardEndsASessionThatOutlivedItsLoginDay) {
    struct Case {
        bool service;
        int serverDaysLater;
        bool ends;
    };
    // The login is at 23:59:00 on 6 May. One day later gives 00:00:01 on 7 May, only 61 seconds on
    // but another date, so the session ends. Zero days gives 00:00:01 on 6 May, the same date, and
    // it goes on. A service is exempt even on the later date.
    for (const Case& c : {Case{false, 0, false}, Case{false, 1, true}, Case{true, 1, false}}) {
        auto ui = std::make_unique<NonInteractiveUi>();
        // The plain pointer is taken before the move, and is good only until the next SetUi
        // replaces the object.
        NonInteractiveUi* shown = ui.get();
        SetUi(std::move(ui));
        gf.IsService = c.service;
        gf.SysCrossDate = true;
        gf.AppVarsLoadDateTime = EncodeDateTime(2024, 5, 6, 23, 59, 0, 0);
        bool guardOffDuringQuery = false;
        con.ServerDateTime = [&] {
            // Asking the server for its time may itself run a statement, so the guard has to be
            // off meanwhile or it would call itself again.
            guardOffDuringQuery = !gf.SysCrossDate;
            return EncodeDateTime(2024, 5, 6 + c.serverDaysLater, 0, 0, 1, 0);
        };
        auto x = facade();
        x->SetSqlText(QStringLiteral("select 1 as one"));
        x->open();
        EXPECT_EQ(shown->TerminateRequested(), c.ends) << c.service << c.serverDaysLater;
        EXPECT_EQ(shown->Shown(), c.ends ? QStringList{QStringLiteral(
                                               "Logged in Molvar on 06/05/2024. Needs to login again...")}
                                         : QStringList{});
        // For a service the callback is not reached with the guard off, so the flag keeps its
        // initial false.
        EXPECT_EQ(guardOffDuringQuery, !c.service);
        // The guard must be switched back on after the query, or later statements would go
        // unchecked.
        EXPECT_TRUE(gf.SysCrossDate);
    }
    // A fresh object keeps the recorded messages and the terminate request from reaching the tests
    // that follow.
    SetUi(std::make_unique<NonInteractiveUi>());
}

TEST_P(XdsTest, ADateTimeParameterCarriesTheDialectsDateExpression) {
    const TDateTime d = EncodeDateTime(2024, 2, 29, 13, 45, 10, 0);
    // The template stands in for the application's setting: SetAsDateTime puts the formatted
    // moment in place of :value, so the parameter holds an SQL expression and not a plain date.
    gf.DbDateString = isPg() ? QStringLiteral("to_timestamp(':value','dd/mm/yyyy hh24:mi:ss')")
                             : QStringLiteral("date_format(':value', '%Y-%m-%d %T')");
    auto x = facade();
    x->SetSqlText(QStringLiteral("select :d as d"));
    TXParam* p = x->parambyname(QStringLiteral("d"));
    p->SetAsDateTime(d);
    EXPECT_FALSE(p->AsString().contains(QStringLiteral(":value")));
    // The expression, run as SQL, gives the moment back.
    x->SetSqlText(QStringLiteral("select ") + p->AsString() + QStringLiteral(" as d"));
    x->open();
    TXField* f = x->fieldbyname(QStringLiteral("d"));
    // to_timestamp returns a timestamp, but date_format returns text, so on MariaDB the comparison
    // is made on the formatted string.
    if (isPg())
        EXPECT_EQ(f->AsDateTime(), d);
    else
        EXPECT_EQ(f->AsString(), FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), d));
}

TEST_P(XdsTest, UpperCaseTableNamesAreLoweredWhenTheSettingAsksForIt) {
    if (isPg() || isAdo()) GTEST_SKIP() << "only MariaDB on dbExpress tells table names by case";
    gf.lowercase_tablenames = true;
    auto x = facade();
    // The row starts with i = 1, the update makes it 2, and the delete finds no id 8, so the
    // select below must read 2. The first words come in both cases, so recognising them cannot
    // depend on case.
    for (const char* s : {"insert into XDS_T (id, i) values (9, 1)", "UPDATE XDS_T set i = 2",
                          "delete from XDS_T where id = 8"}) {
        x->SetSqlText(QString::fromLatin1(s));
        EXPECT_NO_THROW(x->execsql()) << s;
    }
    x->SetSqlText(QStringLiteral("SELECT i FROM XDS_T"));
    x->open();
    EXPECT_EQ(x->fieldbyname(QStringLiteral("i"))->AsInteger(), 2);
    // A statement whose first word is not at the very start is left as it is.
    x->SetSqlText(QStringLiteral(" UPDATE XDS_T set i = 3"));
    EXPECT_NE(errorMessageOf<Exception>([&] { x->execsql(); }), QStringLiteral("<no error>"));
    // With the setting off the same select fails, which shows that the lowering, and not a server
    // that ignores case, made it work above.
    gf.lowercase_tablenames = false;
    x->SetSqlText(QStringLiteral("SELECT i FROM XDS_T"));
    EXPECT_NE(errorMessageOf<Exception>([&] { x->open(); }), QStringLiteral("<no error>"));
}

// Without this line GoogleTest would have no parameters for the TEST_P bodies and would not run
// them.
INSTANTIATE_TEST_SUITE_P(Servers, XdsTest, RIVLET_LIVE_TARGETS);

// ---- without a server ----

TEST(XdsFacade, CreationNeedsAConnectionRecord) {
    TGeneralFunctions gf;
    QObject owner;
    EXPECT_EQ(errorMessageOf<Exception>([&] { TXDS x(QStringLiteral("xds1"), &owner, nullptr, &gf); }),
              QStringLiteral("Database connection not established. Please varify connection "
                             "parameters and DB connectivity"));
    // The constructor throws after being given an owner, and no half-built child may stay
    // registered there.
    EXPECT_TRUE(owner.children().isEmpty());
}

TEST(XdsFacade, TheThinClientBackendWorksOnItsClientDataSet) {
    TGeneralFunctions gf;
    // Selects the buffered backend, which is why a record with neither con.dbx nor con.ado set is
    // enough here.
    gf.MvrLocalDB = true;
    TConnection con;
    con.DbType = QStringLiteral("postgre");
    TXDS x(QStringLiteral("xds1"), nullptr, &con, &gf);
    EXPECT_TRUE(x.buffered());
    ASSERT_TRUE(x.CDS);
    EXPECT_EQ(x.CDSName, QStringLiteral("CDS__xds1"));
    EXPECT_TRUE(x.SQL().isEmpty());
    EXPECT_TRUE(x.eof());
    EXPECT_TRUE(x.isempty());
    x.SetSqlText(QStringLiteral("select * from t where a = :a and b = :b"));
    // Setting the text already parses it: :a and :b become two parameters without the dataset
    // being opened.
    EXPECT_EQ(x.CDS->Params().Count(), 2);
}

TEST(XdsFacade, NetworkErrorsAreRecognisedByTheirWords) {
    struct Case {
        const char* message;
        const char* dbType;
        bool network;
    };
    // Capitals in the messages show that case is ignored. The linkid entry shows that an error
    // which only names a column can count as well. The connectinfo text appears twice because the
    // verdict depends on the database type: exempt for postgre, a network error for ms sql.
    const Case cases[] = {
        {"server closed the Connection unexpectedly", "postgre", true},
        {"Lost connection to server during query", "mariadb", true},
        {"out of MEMORY", "mysql", true},
        {"Server has gone away", "mariadb", true},
        {"Unknown column 'linkid'", "mariadb", true},
        {"named pipe provider: error 40", "ms sql", true},
        {"relation \"connectinfo\" does not exist", "postgre", false},
        {"relation \"connectinfo\" does not exist", "ms sql", true},
        {"syntax error at or near \"selec\"", "postgre", false},
        {"duplicate key value violates unique constraint", "postgre", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TXDS::IsNetworkError(QString::fromLatin1(c.message), QString::fromLatin1(c.dbType)), c.network)
            << c.message << " / " << c.dbType;
}

TEST(XdsFacade, BooleanFieldTextIsTrueOnlyForT) {
    TXField f;
    // Only the single letter counts, in either case, which matches the "t" that SetAsBoolean(true)
    // writes; "true" and "1" read as false. The value is set directly, so no dataset is needed.
    for (const auto& [text, expected] : {std::pair{"t", true}, {"T", true}, {"true", false},
                                         {"1", false}, {"", false}, {"f", false}}) {
        f.value = QString::fromLatin1(text);
        EXPECT_EQ(f.AsBoolean(), expected) << text;
    }
}

}  // namespace
