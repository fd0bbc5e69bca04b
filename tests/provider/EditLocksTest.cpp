// Record edit locks and session checks: two sessions in two processes on the PostgreSQL and
// MariaDB test servers, and the statements (or their absence) behind the switches, portal users
// and record ids given as text.
#include <gtest/gtest.h>

#include <QProcess>

#include "ProviderTestSupport.h"
#include "uMvProvider.h"

using namespace Qt::StringLiterals;
using providertest::Server;

namespace {

class EditLocks : public providertest::ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (!mv) return;
        dropTables({u"mvtranscontrol"_s, u"Mvr_TransCheck"_s});
        const QString stamp = GetParam() == Server::Postgres ? u"timestamp"_s : u"datetime"_s;
        exec(u"create table mvtranscontrol (username varchar(30), sessionid varchar(40), transid varchar(10), "
             "recordid numeric(16), loadedon "_s + stamp + u')');
        exec(u"create table Mvr_TransCheck (sessionid varchar(40))"_s);
        dbm->Connection->ConnectNo = 502;
        dbm->gf->username = u"bob"_s;
        dbm->gf->Mvr_LockOnRead = true;
    }
    void TearDown() override { dropTables({u"mvtranscontrol"_s, u"Mvr_TransCheck"_s}); }

    // Runs the second session: connection number, user, lock (or "-"), checked record; answers
    // what it printed ("<held> <holder>").
    QString peer(int number, const QString& user, const QString& lock, const QString& check) {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(RIVLET_LOCKPEER), {u"pg"_s, QString::number(number), user, u"sales"_s, lock, check});
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }
    int rows(const QString& sql) { return rowTexts(sql).value(0).toInt(); }
};

TEST_P(EditLocks, AnotherSessionsLockIsReportedWithItsOwnerAndTheOwnIsNot) {
    if (!mv) return;
    // Process one: ann takes the lock of record 42 in session 501.
    EXPECT_EQ(peer(501, u"ann"_s, u"42"_s, u"42"_s), u"0"_s);
    EXPECT_TRUE(mv->CheckExistanceInTransControl(42, u"sales"_s));
    EXPECT_EQ(dbm->gf->RecordLockedBy, u"ann"_s);
    if (GetParam() == Server::Postgres) {
        // The form is compared as the database compares text (MariaDB ignores letter case).
        EXPECT_FALSE(mv->CheckExistanceInTransControl(42, u"SALES"_s));
        EXPECT_EQ(dbm->gf->RecordLockedBy, QString());
    }

    // This session locks 43 (a lock is taken without a check: 42 may be locked twice).
    mv->InsertIntoTransControl(u"sales"_s, 43);
    EXPECT_FALSE(mv->CheckExistanceInTransControl(43, u"sales"_s));
    // The same user in another session is another holder.
    EXPECT_EQ(peer(503, u"bob"_s, u"-"_s, u"43"_s), u"1 bob"_s);
    // Taking a new lock releases this user's earlier one in this session.
    mv->InsertIntoTransControl(u"sales"_s, 44);
    EXPECT_EQ(peer(501, u"ann"_s, u"-"_s, u"43"_s), u"0"_s);
    EXPECT_EQ(rows(u"select count(*) as n from mvtranscontrol"_s), 2);

    // Releases: by record of this session, then every lock of a user in any session.
    mv->DeleteTransControl(44, u"sales"_s);
    EXPECT_EQ(rows(u"select count(*) as n from mvtranscontrol where sessionid='502'"_s), 0);
    mv->DeleteTransControl(u"ann"_s);
    EXPECT_EQ(rows(u"select count(*) as n from mvtranscontrol"_s), 0);
}

TEST_P(EditLocks, SessionChecksCountAgainstTheExpectedCount) {
    if (!mv) return;
    dbm->gf->d_sessionid = u"s-1"_s;
    mv->InsertIntoTransCheck();
    mv->InsertIntoTransCheck();
    EXPECT_FALSE(mv->ValidateTransCheck()) << "the count is 0";
    dbm->gf->TransCheckCount = 3;
    EXPECT_TRUE(mv->ValidateTransCheck());
    dbm->gf->d_sessionid = u"s-2"_s;
    EXPECT_FALSE(mv->ValidateTransCheck());
    dbm->gf->d_sessionid = u"s-1"_s;
    mv->DeleteFromTransCheck();
    EXPECT_EQ(dbm->gf->TransCheckCount, 0);
    EXPECT_EQ(rows(u"select count(*) as n from Mvr_TransCheck"_s), 0);
}

PROVIDER_ON_SERVERS(EditLocks);

class RecordedLocks : public providertest::ProviderFixture, public ::testing::Test {
protected:
    Recorded rec = record(u"postgre"_s);
    std::unique_ptr<TMvProvider> mv = std::make_unique<TMvProvider>(rec.dbm.get());
    void SetUp() override {
        rec.dbm->Connection->ConnectNo = 7;
        rec.dbm->gf->Mvr_LockOnRead = true;
        rec.conn->ClearLog();
    }
};

TEST_F(RecordedLocks, TheSwitchPortalUsersAndTextIdsDecideWhatRuns) {
    rec.dbm->gf->username = u"PortalAdmin"_s;
    rec.dbm->gf->RecordLockedBy = u"before"_s;
    EXPECT_FALSE(mv->CheckExistanceInTransControl(u"42"_s, u"sales"_s));
    mv->DeleteTransControl(u"42"_s, u"sales"_s);
    EXPECT_TRUE(rec.conn->Statements().isEmpty());
    mv->DeleteTransControl(42, u"sales"_s);
    EXPECT_EQ(rec.conn->Statements(),
              QStringList{u"delete from mvtranscontrol where username = 'PortalAdmin' and sessionid = '7' and "
                          "recordid = 42 and transid = 'sales'"_s});

    rec.dbm->gf->username = QString();
    rec.conn->ClearLog();
    mv->DeleteTransControl();
    mv->DeleteTransControl(u" 42 "_s, u"sales"_s);
    mv->DeleteTransControl(QString());
    EXPECT_EQ(rec.conn->Statements(),
              (QStringList{u"delete from mvtranscontrol where sessionid = '7'"_s,
                           u"delete from mvtranscontrol where sessionid = '7' and recordid = 42 and transid = 'sales'"_s}));

    // A text id that is not a number never reaches a statement.
    rec.conn->ClearLog();
    EXPECT_FALSE(mv->CheckExistanceInTransControl(u"1 or 1=1"_s, u"sales"_s));
    mv->DeleteTransControl(u"0 or 1=1"_s, u"sales"_s);
    EXPECT_TRUE(rec.conn->Statements().isEmpty());
    EXPECT_TRUE(errorLog().contains(u"\\uMvprovider\\DeleteTransControl - Invalid record id"_s));

    // Switched off: nothing runs and the holder stays.
    rec.dbm->gf->Mvr_LockOnRead = false;
    EXPECT_FALSE(mv->CheckExistanceInTransControl(42, u"sales"_s));
    mv->InsertIntoTransControl(u"sales"_s, 42);
    mv->DeleteTransControl();
    EXPECT_TRUE(rec.conn->Statements().isEmpty());
    EXPECT_EQ(rec.dbm->gf->RecordLockedBy, u"before"_s);
}

}  // namespace
