// The private servers that scripts/testdb starts answer through the Qt SQL drivers the program uses.
#include "TestSupport.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

// server is a function, not a value, so the environment is read when the test runs rather than
// when the cases are registered.
struct Case {
    const char* driver;
    testsupport::DbServer (*server)();
    const char* versionSql;
    const char* expectInVersion;
};

class TestDbServers : public ::testing::TestWithParam<Case> {};

TEST_P(TestDbServers, ConnectWithPasswordOverLoopbackAndRoundTripUnicode) {
    const Case c = GetParam();
    const auto s = c.server();
    // Stands in the test body itself because the macro's skip and failure return from the
    // enclosing function.
    RIVLET_NEED_SERVER(s);
    const QString name = QStringLiteral("probe_") + QString::fromLatin1(c.driver);
    {
        // The block destroys the connection handles and the query before removeDatabase, which
        // warns about a connection still in use otherwise.
        QSqlDatabase db = QSqlDatabase::addDatabase(QString::fromLatin1(c.driver), name);
        db.setHostName(s.host);
        db.setPort(s.port);
        db.setUserName(s.user);
        db.setPassword(s.password);
        db.setDatabaseName(s.database);
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QString::fromLatin1(c.versionSql)));
        ASSERT_TRUE(q.next());
        EXPECT_TRUE(q.value(0).toString().contains(QString::fromLatin1(c.expectInVersion)));
        // The euro sign lies outside Latin-1, so a connection limited to that character set could
        // not return this text unchanged.
        const QString text = QStringLiteral("Grüße €");
        // Temporary tables belong to one session, so repeated runs do not collide and nothing
        // needs dropping.
        ASSERT_TRUE(q.exec(QStringLiteral("create temporary table probe_t (v varchar(40))")));
        ASSERT_TRUE(q.prepare(QStringLiteral("insert into probe_t (v) values (?)")));
        q.addBindValue(text);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        ASSERT_TRUE(q.exec(QStringLiteral("select v from probe_t")));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), text);

        // A wrong password is refused: the servers really check credentials.
        QSqlDatabase bad = QSqlDatabase::addDatabase(QString::fromLatin1(c.driver), name + QStringLiteral("_bad"));
        bad.setHostName(s.host);
        bad.setPort(s.port);
        bad.setUserName(s.user);
        // The other settings are those that just opened, and the added character makes the
        // password differ whatever it was.
        bad.setPassword(s.password + QStringLiteral("x"));
        bad.setDatabaseName(s.database);
        EXPECT_FALSE(bad.open());
    }
    QSqlDatabase::removeDatabase(name);
    QSqlDatabase::removeDatabase(name + QStringLiteral("_bad"));
}

// PostgreSQL must be major version 15, while any MariaDB version passes. The driver name becomes
// the test's suffix, as in ".../QPSQL", so it must be unique among the cases.
INSTANTIATE_TEST_SUITE_P(Servers, TestDbServers,
                         ::testing::Values(Case{"QPSQL", &testsupport::postgresServer, "select version()", "PostgreSQL 15"},
                                           Case{"QMYSQL", &testsupport::mariadbServer, "select version()", "MariaDB"}),
                         [](const auto& info) { return std::string(info.param.driver); });

}  // namespace
