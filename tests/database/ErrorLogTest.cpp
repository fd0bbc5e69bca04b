// The error table, application messages for database errors and session ids, on the test
// PostgreSQL server.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QRegularExpression>
#include <memory>

#include "ConnectedManager.h"
#include "RtlDateTime.h"
#include "uConnect.h"
#include "uDoDebug.h"
#include "uXDS.h"

namespace {

QString scalarOf(TDBManager& m, const QString& sql, const QString& column)
{
    std::unique_ptr<TXDS> x(m.GetXDS());
    x->SetSqlText(sql);
    x->open();
    const QString v = x->eof() ? QStringLiteral("<no row>") : x->fieldbyname(column)->AsString();
    x->close();
    return v;
}

TEST(ErrorLog, RowCutToColumnWidthsAndFailuresOnlyLogged)
{
    const testsupport::DbServer pg = testsupport::postgresServer();
    RIVLET_NEED_SERVER(pg);
    ConnectedManager c;
    c.connect(pg, "postgresql");
    TDBManager& m = *c.m;
    c.exec({"drop table if exists mverrorlog",
            "create table mverrorlog (username varchar(20), logdate timestamp, sname varchar(50), "
            "actname varchar(50), errmsg varchar(300))"});
    m.gf->username = QStringLiteral("abcdefghijklmnopqrst");
    m.gf->execActName = QStringLiteral("post 'invoice'");
    const QString message = QStringLiteral("it's ") + QString(295, u'x');
    m.update_errorlog(QStringLiteral("uStore"), message);

    EXPECT_EQ(scalarOf(m, QStringLiteral("select username from mverrorlog"), QStringLiteral("username")), "abcdefghijklmn");
    EXPECT_EQ(scalarOf(m, QStringLiteral("select errmsg from mverrorlog"), QStringLiteral("errmsg")), message.left(249));
    EXPECT_EQ(scalarOf(m, QStringLiteral("select sname || '|' || actname as s from mverrorlog"), QStringLiteral("s")),
              "uStore|post 'invoice'");
    EXPECT_EQ(scalarOf(m, QStringLiteral("select count(*) as n from mverrorlog where abs(extract(epoch from logdate - "
                                         "localtimestamp)) < 3600"),
                       QStringLiteral("n")),
              "1");

    // Local-database mode writes nothing.
    m.gf->MvrLocalDB = true;
    m.update_errorlog(QStringLiteral("uStore"), QStringLiteral("second"));
    m.gf->MvrLocalDB = false;
    EXPECT_EQ(scalarOf(m, QStringLiteral("select count(*) as n from mverrorlog"), QStringLiteral("n")), "1");

    // Without the table the failure goes to the error log, not to the caller.
    c.exec({"drop table mverrorlog"});
    m.gf->DoDebug->Mvr_logfname = c.dir.file(QStringLiteral("errors.log"));
    EXPECT_NO_THROW(m.update_errorlog(QStringLiteral("uStore"), QStringLiteral("lost")));
    EXPECT_TRUE(QString::fromUtf8(c.dir.read(QStringLiteral("errors.log"))).contains(u"\\uDBManager\\update_errorlog - "));
}

TEST(ErrorLog, ApplicationMessagesPerDialect)
{
    const testsupport::DbServer pg = testsupport::postgresServer();
    RIVLET_NEED_SERVER(pg);
    ConnectedManager c;
    c.connect(pg, "postgresql");
    TDBManager& m = *c.m;
    c.exec({"drop table if exists mvconstraints", "create table mvconstraints (constraint_name varchar(60), msg varchar(200))",
            "insert into mvconstraints values ('uk_item_code', 'The item code is in use')"});
    const QString known = QStringLiteral("The item code is in use");
    const QString oraApp = QStringLiteral("ORA-20001: Stock is short\nORA-06512: at line 4");
    struct Case {
        const char* what;
        const char* dbType;
        double oraFrom, oraTo;
        bool constraints;
        QString message, expected;
    };
    const QString oraUnique = QStringLiteral("ORA-00001: unique constraint (SALES.UK_ITEM_CODE) violated");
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
        {"postgres never looks up", "postgre", 0, 0, true,
         QStringLiteral("duplicate key value violates unique constraint \"uk_item_code\""),
         QStringLiteral("duplicate key value violates unique constraint \"uk_item_code\"")},
    };
    const QString realType = m.Connection->DbType;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The lookup runs on the PostgreSQL connection whatever dialect the message rules follow.
        m.Connection->DbType = QString::fromLatin1(k.dbType);
        m.gf->OraErrFrom = k.oraFrom;
        m.gf->OraErrTo = k.oraTo;
        m.gf->MvConstraintExist = k.constraints;
        EXPECT_EQ(m.GetMolvarMsg(k.message), k.expected);
    }
    m.Connection->DbType = realType;
}

TEST(ErrorLog, SessionIdIsUserAndClock)
{
    TDBManager m;
    m.gf->username = QStringLiteral("admin");
    const QString before = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
    const QString id = m.CreateSessionId();
    const QString after = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
    ASSERT_TRUE(QRegularExpression(QStringLiteral("^admin\\d{17}$")).match(id).hasMatch()) << id.toStdString();
    EXPECT_GE(id.mid(5), before);
    EXPECT_LE(id.mid(5), after);
}

}  // namespace
