// Connection numbers between programs: sessions of separate processes, connected at the same time
// to the test PostgreSQL and MariaDB servers, hold different numbers; a number comes back only
// when the sequence comes round, and then with the counter its row stored.
#include <gtest/gtest.h>

#include <QProcess>
#include <QSet>

#include "ConnectedManager.h"
#include "LiveTarget.h"

namespace {

struct Held {
    int number = 0;
    qint64 counter = 0;
    QList<qint64> ids;
};

class ConnectNumbers : public ::testing::TestWithParam<const char*> {
protected:
    testsupport::TempDir dir;
    std::unique_ptr<SqlConnection> admin;
    std::vector<std::unique_ptr<QProcess>> probes;

    bool isPg() const { return QString::fromLatin1(GetParam()) == u"postgresql"; }
    testsupport::DbServer server() const { return isPg() ? testsupport::postgresServer() : testsupport::mariadbServer(); }

    void SetUp() override {
        RIVLET_NEED_SERVER(server());
        const testsupport::DbServer s = server();
        admin = LiveTarget{"admin", isPg() ? "postgre" : "mariadb", "dbx"}.open();
        dropObjects();
        // A sequence of two numbers that comes round again.
        const QStringList setup =
            isPg() ? QStringList{"create table connectinfo (connectno integer, lastnumber numeric(15,0), "
                                 "lastupdated timestamp, active char(1))",
                                 "create sequence connectnoseq minvalue 1 maxvalue 2 cycle"}
                   // Table names tell case on this server: the project holds the table in
                   // capitals, and every statement of the session finds it so.
                   : QStringList{"create table CONNECTINFO (connectno int, lastnumber decimal(15,0), lastupdated datetime, "
                                 "active char(1))",
                                 "create sequence connectno start with 1 minvalue 1 maxvalue 2 nocache cycle"};
        for (const QString& sql : setup) admin->ExecDirect(sql);
        dir.write(QStringLiteral("mvapps.xml"),
                  QStringLiteral("<connections><c><type>db</type><db>%1</db><driver>dbx</driver><version/>"
                                 "<dbcon>%2:%3</dbcon><dbuser>%4</dbuser><pwd>%5</pwd></c></connections>")
                      .arg(QString::fromLatin1(GetParam()), s.host, QString::number(s.port),
                           (s.user + u'\\' + s.database).toHtmlEscaped(), TGeneralFunctions::EncryptPwd(s.password))
                      .toUtf8());
    }
    void TearDown() override {
        for (auto& p : probes) {
            p->closeWriteChannel();
            p->waitForFinished(30000);
        }
        if (admin) dropObjects();
    }
    void dropObjects() {
        const QStringList drop = isPg() ? QStringList{"drop table if exists connectinfo", "drop sequence if exists connectnoseq"}
                                        : QStringList{"drop view if exists CONNECTINFO", "drop table if exists CONNECTINFO",
                                                      "drop table if exists connectinfo", "drop sequence if exists connectno"};
        for (const QString& sql : drop) admin->ExecDirect(sql);
    }
    // Starts a session in a process of its own and reads what it took; the session stays open.
    Held start(int ids) {
        auto p = std::make_unique<QProcess>();
        p->setWorkingDirectory(dir.path());
        p->start(QStringLiteral(RIVLET_CONNECTPROBE), {QStringLiteral("c"), QString::number(ids)});
        Held h;
        QStringList lines;
        while (lines.size() < 1 + ids && p->waitForReadyRead(30000))
            while (p->canReadLine()) lines << QString::fromLatin1(p->readLine()).trimmed();
        EXPECT_EQ(lines.size(), 1 + ids) << p->readAllStandardError().toStdString();
        if (lines.size() == 1 + ids) {
            const QStringList head = lines.takeFirst().split(u' ');
            h.number = head.value(0).toInt();
            h.counter = head.value(1).toLongLong();
            for (const QString& l : lines) h.ids << l.toLongLong();
        }
        probes.push_back(std::move(p));
        return h;
    }
    // Ends every session started so far.
    void endAll() {
        for (auto& p : probes) {
            p->closeWriteChannel();
            EXPECT_TRUE(p->waitForFinished(30000));
            EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        }
        probes.clear();
    }
    QString table() const { return isPg() ? QStringLiteral("connectinfo") : QStringLiteral("CONNECTINFO"); }
    QString stored(int number) {
        const SqlRowSetPtr rs = admin->RunQuery(SqlStatement{
            QStringLiteral("select lastnumber from %1 where connectno = %2").arg(table(), QString::number(number)),
            QStringLiteral("select lastnumber from %1 where connectno = %2").arg(table(), QString::number(number)), {}});
        return rs->rows.isEmpty() ? QStringLiteral("<no row>") : rs->rows[0][0].toString();
    }
};

TEST_P(ConnectNumbers, SessionsOfTwoProcessesHoldDifferentNumbersAndIds) {
    const Held a = start(2);
    const Held b = start(2);
    EXPECT_NE(a.number, b.number);
    EXPECT_EQ(QSet<int>({a.number, b.number}), QSet<int>({1, 2}));
    EXPECT_EQ(a.counter, 0);
    EXPECT_EQ(b.counter, 0);
    // Site 1, the number padded to 4, its last digit, the counter padded to 7.
    EXPECT_EQ(a.ids, (QList<qint64>{1000000000000 + a.number * 100000000LL + a.number * 10000000LL,
                                    1000000000001 + a.number * 100000000LL + a.number * 10000000LL}));
    EXPECT_EQ(b.ids.size(), 2);
    // Every id's counter is stored at once, while the session still runs.
    EXPECT_EQ(stored(a.number), QStringLiteral("2"));
    EXPECT_EQ(stored(b.number), QStringLiteral("2"));
    endAll();

    // The sequence comes round: the number is used again, and its ids go on from the stored
    // counter instead of repeating the first session's.
    const Held c = start(1);
    EXPECT_EQ(c.number, a.number);
    EXPECT_EQ(c.counter, 2);
    ASSERT_EQ(c.ids.size(), 1);
    EXPECT_FALSE(a.ids.contains(c.ids[0]));
    EXPECT_EQ(c.ids[0], a.ids[1] + 1);
    EXPECT_EQ(stored(c.number), QStringLiteral("3"));
}

INSTANTIATE_TEST_SUITE_P(Servers, ConnectNumbers, ::testing::Values("postgresql", "mariadb"),
                         [](const auto& info) { return QString::fromLatin1(info.param) == u"postgresql" ? "Postgres" : "MariaDb"; });

}  // namespace
