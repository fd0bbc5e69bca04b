// The error table, application messages for database errors and session ids, on the test
// PostgreSQL server.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QRegularExpression>
#include <memory>

#include "ConnectedManager.h"
#include "RtlDateTime.h"
#include "RtlFormat.h"
#include "uConnect.h"
#include "uDoDebug.h"
#include "uXDS.h"

namespace {

// Checks the error table writer, the wording shown for database errors and the session id against
// real servers. The parameterized tests share one fixture: its setup connects a manager, and each
// test then creates its own table, steers the manager through its shared settings object and reads
// results back with plain queries. The error log test is one running story, where later row counts
// build on earlier inserts. The message test switches the dialect name on a live connection while
// the lookup itself stays on the connected server. The session id test needs no server at all.
QString scalarOf(TDBManager& m, const QString& sql, const QString& column)
{
    std::unique_ptr<TXDS> x(m.GetXDS());
    x->SetSqlText(sql);
    x->open();
    // The marker keeps an empty result apart from a row that holds an empty text, so a failed
    // comparison shows which of the two happened. Only the first row is read.
    const QString v = x->eof() ? QStringLiteral("<no row>") : x->fieldbyname(column)->AsString();
    x->close();
    return v;
}

// The error table and the message lookup on each test server, through a connected manager.
class ErrorLogOnServer : public ::testing::TestWithParam<const char*> {
protected:
    ConnectedManager c;
    ScopedFormatSettings formats{TFormatSettings()};

    // The suite is instantiated with "postgresql" and "mariadb" only; any other parameter would be
    // taken as MariaDB by both the server choice and the table definitions.
    bool isPg() const { return QString::fromLatin1(GetParam()) == u"postgresql"; }
    testsupport::DbServer server() const { return isPg() ? testsupport::postgresServer() : testsupport::mariadbServer(); }
    TDBManager& m() { return *c.m; }

    void SetUp() override
    {
        RIVLET_NEED_SERVER(server());
        c.connect(server(), GetParam());
    }
    // Runs one statement with its texts bound as parameters.
    void insertBound(const QString& sql, const QStringList& values)
    {
        // The statement must name its parameters p0, p1 and so on, without gaps, in the order of
        // the values. Binding lets quotes and backslashes reach the table unchanged on both
        // servers, which the lookup of the odd constraint name depends on.
        std::unique_ptr<TXDS> x(m().GetXDS());
        x->SetSqlText(sql);
        for (int i = 0; i < values.size(); ++i) x->parambyname(QStringLiteral("p%1").arg(i))->SetAsString(values[i]);
        x->execsql();
    }
};

TEST_P(ErrorLogOnServer, RowCutToColumnWidthsAndFailuresOnlyLogged)
{
    c.exec({"drop table if exists mverrorlog"});
    // The two definitions differ only in the type of logdate, since MariaDB's datetime corresponds
    // to PostgreSQL's plain timestamp here.
    c.exec({isPg() ? "create table mverrorlog (username varchar(20), logdate timestamp, sname varchar(50), "
                     "actname varchar(50), errmsg varchar(300))"
                   : "create table mverrorlog (username varchar(20), logdate datetime, sname varchar(50), "
                     "actname varchar(50), errmsg varchar(300))"});
    // Twenty characters fit the column exactly, so the stored fourteen show a cut made by
    // update_errorlog itself and not by the server.
    m().gf->username = QStringLiteral("abcdefghijklmnopqrst");
    m().gf->execActName = QStringLiteral("post 'invoice'");
    // Quotes and backslashes as a server error repeats them; MariaDB reads a backslash in a
    // literal as an escape.
    const QString message = QStringLiteral("it's C:\\temp\\' ") + QString(295, u'x');
    // The message is 15 characters of quotes, backslashes and text plus 295 times x, 310 in all.
    // The column would hold 300, but 249 are expected: the 15 and then 234 times x.
    m().update_errorlog(QStringLiteral("uStore\\x"), message);

    EXPECT_EQ(scalarOf(m(), QStringLiteral("select count(*) as n from mverrorlog"), QStringLiteral("n")), "1");
    EXPECT_EQ(scalarOf(m(), QStringLiteral("select username from mverrorlog"), QStringLiteral("username")), "abcdefghijklmn");
    EXPECT_EQ(scalarOf(m(), QStringLiteral("select errmsg from mverrorlog"), QStringLiteral("errmsg")), message.left(249));
    EXPECT_EQ(scalarOf(m(), QStringLiteral("select sname from mverrorlog"), QStringLiteral("sname")), "uStore\\x");
    EXPECT_EQ(scalarOf(m(), QStringLiteral("select actname from mverrorlog"), QStringLiteral("actname")), "post 'invoice'");
    // The server's clock, not a fixed or local one.
    std::unique_ptr<TXDS> x(m().GetXDS());
    x->SetSqlText(QStringLiteral("select logdate from mverrorlog"));
    x->open();
    ASSERT_FALSE(x->eof());
    // Date values count in days, so 5.0 / 1440 is five minutes. The tolerance covers the time
    // between the insert and this second reading of the server clock.
    EXPECT_NEAR(x->fieldbyname(QStringLiteral("logdate"))->AsDateTime(), m().GetServerDateTime(), 5.0 / 1440);
    x->close();

    // Without a user name the logon user's name stands in, cut the same way.
    m().gf->username.clear();
    m().update_errorlog(QStringLiteral("uStore"), QStringLiteral("second"));
    // The first row is still in the table, so the condition on errmsg picks out the row just
    // written.
    EXPECT_EQ(scalarOf(m(), QStringLiteral("select username from mverrorlog where errmsg = 'second'"), QStringLiteral("username")),
              TGeneralFunctions::GetUserFromWindows().left(14));

    // Local-database mode writes nothing.
    m().gf->MvrLocalDB = true;
    m().update_errorlog(QStringLiteral("uStore"), QStringLiteral("third"));
    m().gf->MvrLocalDB = false;
    // The flag is reset before counting, so the count is read in normal mode. Two rows are the
    // long message and "second"; "third" must not have arrived.
    EXPECT_EQ(scalarOf(m(), QStringLiteral("select count(*) as n from mverrorlog"), QStringLiteral("n")), "2");

    // Without the table the failure goes to the error log, not to the caller.
    c.exec({"drop table mverrorlog"});
    // The log name is set only now, so the file receives the failure of the insert into the
    // dropped table, marked with the unit and method it came from.
    m().gf->DoDebug->Mvr_logfname = c.dir.file(QStringLiteral("errors.log"));
    EXPECT_NO_THROW(m().update_errorlog(QStringLiteral("uStore"), QStringLiteral("lost")));
    EXPECT_TRUE(QString::fromUtf8(c.dir.read(QStringLiteral("errors.log"))).contains(u"\\uDBManager\\update_errorlog - "));
}

TEST_P(ErrorLogOnServer, ApplicationMessagesPerDialect)
{
    c.exec({"drop table if exists mvconstraints", "create table mvconstraints (constraint_name varchar(60), msg varchar(200))"});
    insertBound(QStringLiteral("insert into mvconstraints values (:p0, :p1)"),
                {QStringLiteral("uk_item_code"), QStringLiteral("The item code is in use")});
    // A name with a quote and a backslash is looked up as it stands.
    insertBound(QStringLiteral("insert into mvconstraints values (:p0, :p1)"),
                {QStringLiteral("fk_o'k\\1"), QStringLiteral("Odd name")});
    const QString known = QStringLiteral("The item code is in use");
    const QString oraApp = QStringLiteral("ORA-20001: Stock is short\nORA-06512: at line 4");
    // One message and the settings it is judged under. Where expected equals message, the case
    // demands that the text comes back untouched.
    struct Case {
        const char* what;
        const char* dbType;
        double oraFrom, oraTo;
        bool constraints;
        QString message, expected;
    };
    const QString oraUnique = QStringLiteral("ORA-00001: unique constraint (SALES.UK_ITEM_CODE) violated");
    const QString injected = QStringLiteral("a foreign key constraint fails (CONSTRAINT `x'or'1'='1` FOREIGN KEY)");
    // The stored name is lower case while the Oracle and first MS SQL messages carry upper case,
    // so the match must not depend on case. ORA-20001 lies between 20000 and 20999, which yields
    // the text after the colon up to and including the line break. A lower bound of 0 switches
    // that rule off, even though 20001 lies between 0 and 20999.
    const Case cases[] = {
        {"oracle application error in range", "oracle", 20000, 20999, true, oraApp, QStringLiteral(" Stock is short\n")},
        {"oracle range off: constraint rules, no name", "oracle", 0, 20999, true, oraApp, oraApp},
        {"oracle constraint with owner", "oracle", 0, 0, true, oraUnique, known},
        {"oracle constraint without a row", "oracle", 0, 0, true,
         QStringLiteral("ORA-00001: unique constraint (SALES.UK_OTHER) violated"),
         QStringLiteral("ORA-00001: unique constraint (SALES.UK_OTHER) violated")},
        {"oracle without the table flag", "oracle", 0, 0, false, oraUnique, oraUnique},
        {"ms sql constraint", "ms sql", 0, 0, true,
         QStringLiteral("Violation of UNIQUE KEY constraint 'UK_ITEM_CODE'. Cannot insert duplicate key."), known},
        {"ms sql index at the end", "ms sql", 0, 0, true,
         QStringLiteral("Cannot insert duplicate key row with unique index 'uk_item_code'"), known},
        {"mysql constraint", "mysql", 0, 0, true,
         QStringLiteral("a foreign key constraint fails (`db`.`t`, CONSTRAINT `uk_item_code` FOREIGN KEY (`c`))"), known},
        {"mysql name with a quote and a backslash", "mysql", 0, 0, true,
         QStringLiteral("a foreign key constraint fails (CONSTRAINT `fk_o'k\\1` FOREIGN KEY (`c`))"),
         QStringLiteral("Odd name")},
        {"a name that reads as SQL matches no row", "mysql", 0, 0, true, injected, injected},
        {"postgres never looks up", "postgre", 0, 0, true,
         QStringLiteral("duplicate key value violates unique constraint \"uk_item_code\""),
         QStringLiteral("duplicate key value violates unique constraint \"uk_item_code\"")},
    };
    // Kept because the loop overwrites the type on the live connection, and the check after the
    // loop needs the one the connect gave it.
    const QString realType = m().Connection->DbType;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The lookup runs on the test server whatever dialect the message rules follow.
        m().Connection->DbType = QString::fromLatin1(k.dbType);
        // All three settings are assigned in every pass, so no case inherits a range or flag from
        // the one before.
        m().gf->OraErrFrom = k.oraFrom;
        m().gf->OraErrTo = k.oraTo;
        m().gf->MvConstraintExist = k.constraints;
        EXPECT_EQ(m().GetMolvarMsg(k.message), k.expected);
    }
    m().Connection->DbType = realType;
    // A connected MariaDB database reads as "mysql" and gets that dialect's rules.
    if (!isPg()) {
        // Index 7 is the "mysql constraint" case, so inserting a case ahead of it means changing
        // the index. The lookup flag is still on from the last case of the loop.
        EXPECT_EQ(m().GetMolvarMsg(cases[7].message), known);
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, ErrorLogOnServer, ::testing::Values("postgresql", "mariadb"),
                         [](const auto& info) { return QString::fromLatin1(info.param) == u"postgresql" ? "Postgres" : "MariaDb"; });

TEST(ErrorLog, SessionIdIsUserAndClock)
{
    TDBManager m;
    m.gf->username = QStringLiteral("admin");
    const QString before = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
    // The id is taken between two clock readings in the same format. Its stamp has a fixed width
    // of 17 digits, from year down to milliseconds, so comparing the texts compares the times;
    // mid(5) skips "admin".
    const QString id = m.CreateSessionId();
    const QString after = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
    ASSERT_TRUE(QRegularExpression(QStringLiteral("^admin\\d{17}$")).match(id).hasMatch()) << id.toStdString();
    EXPECT_GE(id.mid(5), before);
    EXPECT_LE(id.mid(5), after);
}

}  // namespace
