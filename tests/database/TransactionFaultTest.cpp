// A lost connection inside a unit of work, for real on both servers: the backend killed from a
// second connection or the server restarted at a chosen statement. The unit is stored whole or
// not at all, its error says the transaction was rolled back, nothing of it runs on the new
// session, and a rollback that fails on the dead session never ends the process. A commit that
// fails (the session killed just before it, a deferred constraint) leaves no transaction behind.
// A transaction the server rolls back by itself (a deadlock's victim, PostgreSQL's transaction
// aborted by an error) ends its unit the same way: nothing stored, the rest and Commit refused.
#include <gtest/gtest.h>

#include <QDir>
#include <QThread>
#include <atomic>
#include <thread>

#include "ConnectedManager.h"
#include "RtlFormat.h"
#include "SessionFault.h"
#include "UiServices.h"

using namespace Qt::StringLiterals;
using testsupport::errorMessageOf;

namespace {

const QString kLost = u"The database connection was lost and the transaction was rolled back"_s;
const QString kRolledBack = u"The database server rolled the transaction back; nothing of it was stored"_s;

class UnitOnServer : public ::testing::TestWithParam<const char*> {
protected:
    QStringList traces;
    ConnectedManager cm;
    ScopedFormatSettings formats{TFormatSettings()};

    bool isPg() const { return QString::fromLatin1(GetParam()) == u"postgresql"; }
    testsupport::DbServer server() const { return isPg() ? testsupport::postgresServer() : testsupport::mariadbServer(); }
    TDBManager& m() { return *cm.m; }

    void SetUp() override
    {
        RIVLET_NEED_SERVER(server());
        auto u = std::make_unique<NonInteractiveUi>();
        u->SetSink({});
        u->SetRetryPause(0);
        SetUi(std::move(u));
        cm.connect(server(), GetParam());
        m().gf->DoDebug->Mvr_logfname = cm.dir.file(u"errors.log"_s);
        m().gf->DoDebug->Msg = [this](const QString& s) { traces.append(s); };
        cm.exec({"drop table if exists fx_rows", "create table fx_rows (id int primary key, c varchar(20))"});
    }
    void TearDown() override
    {
        m().gf->ReConnectDB = true;
        m().RollBack(u"c"_s);
        cm.exec({"drop table if exists fx_rows"});
        SetUi(std::make_unique<NonInteractiveUi>());
    }
    int count()
    {
        std::unique_ptr<TXDS> x(m().GetXDS());
        x->SetSqlText(u"select count(*) as k from fx_rows"_s);
        x->open();
        return x->fieldbyname(u"k"_s)->AsInteger();
    }
    // The program of the report: 1,000 inserts through the facade as one unit.
    void insertThousand()
    {
        TDBTransaction unit(m(), u"c"_s);
        std::unique_ptr<TXDS> x(m().GetXDS());
        for (int id = 1; id <= 1000; ++id) {
            x->SetSqlText(u"insert into fx_rows (id, c) values (%1, 'r')"_s.arg(id));
            x->execsql();
        }
        unit.Commit();
    }
    void thousandRowCase(SessionFault::Kind kind)
    {
        QString error;
        {
            SessionFault fault(m(), server(), isPg(), kind, 327);
            error = errorMessageOf<Exception>([&] { insertThousand(); });
            ASSERT_TRUE(fault.Fired());
        }
        EXPECT_TRUE(error.startsWith(kLost)) << error.toStdString();
        EXPECT_EQ(count(), 0);
        EXPECT_FALSE(m().InTransaction());
        // The next unit runs on the reconnected session, whole.
        insertThousand();
        EXPECT_EQ(count(), 1000);
    }
};

}  // namespace

TEST_P(UnitOnServer, AThousandRowUnitWithTheBackendKilledStoresNoRow)
{
    thousandRowCase(SessionFault::Kind::Kill);
}

TEST_P(UnitOnServer, AThousandRowUnitWithTheServerRestartedStoresNoRow)
{
    if (!SessionFault::RestartAllowed()) GTEST_SKIP() << "server restarts run in the serial registration";
    thousandRowCase(SessionFault::Kind::Restart);
}

TEST_P(UnitOnServer, AUnitThatGoesOnAfterTheLossNeverCommitsItsRest)
{
    // A caller that swallows the statement's error: the rest of its unit does not run on the new
    // session, and its commit reports the loss instead of success.
    SessionFault fault(m(), server(), isPg(), SessionFault::Kind::Kill, 3);
    m().StartTransaction(u"c"_s);
    std::unique_ptr<TXDS> x(m().GetXDS());
    QStringList errors;
    for (int id = 1; id <= 6; ++id) {
        x->SetSqlText(u"insert into fx_rows (id) values (%1)"_s.arg(id));
        errors << errorMessageOf<Exception>([&] { x->execsql(); });
    }
    ASSERT_TRUE(fault.Fired());
    EXPECT_EQ(errors.mid(0, 2), (QStringList{u"<no error>"_s, u"<no error>"_s}));
    EXPECT_TRUE(errors[2].startsWith(kLost + u": "_s)) << errors[2].toStdString();
    for (int i = 3; i < 6; ++i) EXPECT_EQ(errors[i], kLost);
    // A unit nested inside cannot begin a transaction of its own on the new session either.
    EXPECT_EQ(errorMessageOf<Exception>([&] { TDBTransaction inner(m(), u"c"_s); }), kLost);
    EXPECT_EQ(errorMessageOf<Exception>([&] { m().Commit(u"c"_s); }), kLost);
    EXPECT_EQ(count(), 0);

    // The commit that reported the loss ended the unit: the next one runs on the new session.
    m().StartTransaction(u"c"_s);
    x->SetSqlText(u"insert into fx_rows (id) values (1)"_s);
    x->execsql();
    m().Commit(u"c"_s);
    EXPECT_EQ(count(), 1);
}

TEST_P(UnitOnServer, ARollbackThatFailsOnTheDeadSessionLeavesTheFirstError)
{
    // Without the reconnect the session stays dead: the guard's rollback fails on the way out.
    m().gf->ReConnectDB = false;
    QString error;
    {
        SessionFault fault(m(), server(), isPg(), SessionFault::Kind::Kill, 2);
        error = errorMessageOf<Exception>([&] {
            TDBTransaction unit(m(), u"c"_s);
            cm.exec({"insert into fx_rows (id) values (1)", "insert into fx_rows (id) values (2)"});
            unit.Commit();
        });
        ASSERT_TRUE(fault.Fired());
    }
    // The statement's own error, not the rollback's; the process lives on to read it.
    EXPECT_NE(error, u"<no error>"_s);
    EXPECT_FALSE(error.startsWith(kLost)) << error.toStdString();
    EXPECT_FALSE(m().InTransaction());
    EXPECT_TRUE(traces.contains(u"RollBack Transaction"_s));
    m().gf->ReConnectDB = true;
    EXPECT_EQ(count(), 0);
}

TEST_P(UnitOnServer, ACommitThatFailsIsRolledBackAndTheNextUnitStores)
{
    // Commit raises; the guard's end rolls back what is left, the manager's and the session's
    // transaction state are clear, and the next unit begins and stores.
    const auto afterTheFailedCommit = [&](const QString& error) {
        EXPECT_NE(error, u"<no error>"_s);
        EXPECT_FALSE(m().InTransaction());
        EXPECT_EQ(m().Connection->TransactionEnded, TTransactionEnd::None);
        EXPECT_TRUE(traces.contains(u"RollBack Transaction"_s));
        EXPECT_EQ(count(), 0);
        TDBTransaction unit(m(), u"c"_s);
        EXPECT_TRUE(unit.Own());
        cm.exec({"insert into fx_rows (id) values (1)", "insert into fx_rows (id) values (2)"});
        unit.Commit();
        EXPECT_FALSE(m().InTransaction());
        EXPECT_EQ(count(), 2);
    };
    {
        SCOPED_TRACE("the session killed between the last statement and the commit");
        SessionFault fault(m(), server(), isPg(), SessionFault::Kind::Kill, 1000);
        traces.clear();
        const QString error = errorMessageOf<Exception>([&] {
            TDBTransaction unit(m(), u"c"_s);
            cm.exec({"insert into fx_rows (id) values (1)", "insert into fx_rows (id) values (2)"});
            fault.Fire();
            unit.Commit();
        });
        afterTheFailedCommit(error);
    }
    if (!isPg()) return;   // MariaDB checks every constraint at its statement
    SCOPED_TRACE("a commit refused by a deferred constraint");
    cm.exec({"delete from fx_rows", "drop table if exists fx_once",
             "create table fx_once (k int, constraint fx_once_k unique (k) deferrable initially deferred)"});
    traces.clear();
    const QString error = errorMessageOf<Exception>([&] {
        TDBTransaction unit(m(), u"c"_s);
        cm.exec({"insert into fx_rows (id) values (5)", "insert into fx_once (k) values (1)",
                 "insert into fx_once (k) values (1)"});
        unit.Commit();
    });
    EXPECT_TRUE(error.contains(u"fx_once_k"_s)) << error.toStdString();
    afterTheFailedCommit(error);
    cm.exec({"drop table if exists fx_once"});
}

TEST_P(UnitOnServer, TheManagersNumberedRowsAreWrittenWholeOrNotAtAll)
{
    cm.exec({"drop table if exists fx_memo", "create table fx_memo (k int, blobno int, m text)",
             "insert into fx_memo (k, blobno, m) values (1, 1, 'old')"});
    // Three pieces: the first replaces the stored row, the two others are new rows.
    const QString file = cm.dir.file(u"memo.txt"_s);
    cm.dir.write(u"memo.txt"_s, QByteArray(70000, 'x'));
    QDir().mkpath(cm.dir.file(u"temp"_s));
    {
        // The backend ends as the second piece is written.
        SessionFault fault(m(), server(), isPg(), SessionFault::Kind::Kill, 5);
        const QString error = errorMessageOf<Exception>([&] { m().WriteMemo(u"m"_s, u"fx_memo"_s, u"k = 1"_s, file); });
        ASSERT_TRUE(fault.Fired()) << error.toStdString();
        EXPECT_TRUE(error.startsWith(kLost)) << error.toStdString();
    }
    std::unique_ptr<TXDS> x(m().GetXDS());
    x->SetSqlText(u"select count(*) as n, max(m) as v from fx_memo"_s);
    x->open();
    EXPECT_EQ(x->fieldbyname(u"n"_s)->AsInteger(), 1);
    EXPECT_EQ(x->fieldbyname(u"v"_s)->AsString(), u"old"_s);
    x->close();
    cm.exec({"drop table if exists fx_memo"});
}

namespace {

// A caller that goes on after a failed statement (as the form evaluator does for a failing
// built-in): runs each statement of its unit on the manager, keeps every error, then commits.
QStringList runCarryingOn(TDBManager& m, const QStringList& statements)
{
    std::unique_ptr<TXDS> x(m.GetXDS());
    QStringList errors;
    for (const QString& sql : statements) {
        x->SetSqlText(sql);
        errors << errorMessageOf<Exception>([&] { x->execsql(); });
    }
    errors << errorMessageOf<Exception>([&] { m.Commit(u"c"_s); });
    return errors;
}

}  // namespace

TEST_P(UnitOnServer, ADeadlockVictimsUnitStoresNothingAndRefusesItsRestAndCommit)
{
    cm.exec({"drop table if exists fx_lock", "drop table if exists fx_heavy",
             "create table fx_lock (id int primary key, v int)", "create table fx_heavy (id int)",
             "insert into fx_lock (id, v) values (1, 0), (2, 0)"});
    std::unique_ptr<TXDS> p(m().GetXDS());
    p->SetSqlText(isPg() ? u"select pg_backend_pid() as pid"_s : u"select connection_id() as pid"_s);
    p->open();
    const QString pid = p->fieldbyname(u"pid"_s)->AsString();
    p->close();

    // The other session locks row 2 and, once this session waits for row 2, asks for row 1,
    // which this session holds: the locks cross. It has written more rows, so that MariaDB picks
    // this session as the victim; on PostgreSQL the session that waited first finds the cycle.
    const SqlDialect dialect = isPg() ? SqlDialect::PostgreSql : SqlDialect::MySql;
    std::atomic<bool> holdsRow2 = false;
    QString otherError;
    std::thread other([&] {
        try {
            auto b = OpenServerConnection(server(), dialect);
            auto watch = OpenServerConnection(server(), dialect);
            if (isPg()) b->ExecDirect(u"set deadlock_timeout = '30s'"_s);
            b->BeginTransaction();
            b->ExecDirect(u"insert into fx_heavy (id) values (1), (2)"_s);
            for (int i = 0; i < 6; ++i) b->ExecDirect(u"insert into fx_heavy (id) select id from fx_heavy"_s);
            b->ExecDirect(u"update fx_lock set v = 2 where id = 2"_s);
            holdsRow2 = true;
            // MariaDB's transaction list does not always show the session's lock wait: the
            // session running its update of row 2, which this one holds, is enough to cross.
            const QString waiting =
                isPg() ? u"select count(*) from pg_locks where pid = %1 and not granted"_s.arg(pid)
                       : u"select count(*) from information_schema.processlist where id = %1 "
                         "and info like 'update fx_lock set v = 1 where id = 2%'"_s.arg(pid);
            const auto isWaiting = [&] {
                return watch->RunQuery(SqlStatement{waiting, waiting, {}})->rows[0][0].toLongLong() > 0;
            };
            for (int waited = 0; !isWaiting(); waited += 10) {
                if (waited > 30000) throw Exception(u"the unit never waited for row 2"_s);
                QThread::msleep(10);
            }
            b->ExecDirect(u"update fx_lock set v = 2 where id = 1"_s);
            b->Commit();
        } catch (const Exception& e) {
            otherError = e.Message();
            holdsRow2 = true;
        }
    });
    while (!holdsRow2) QThread::msleep(10);
    m().StartTransaction(u"c"_s);
    const QStringList errors =
        runCarryingOn(m(), {u"insert into fx_rows (id) values (1)"_s, u"update fx_lock set v = 1 where id = 1"_s,
                            u"update fx_lock set v = 1 where id = 2"_s, u"insert into fx_rows (id) values (2)"_s,
                            u"insert into fx_rows (id) values (3)"_s});
    other.join();
    EXPECT_EQ(otherError, QString());
    ASSERT_EQ(errors.size(), 6);
    EXPECT_EQ(errors.mid(0, 2), (QStringList{u"<no error>"_s, u"<no error>"_s}));
    EXPECT_TRUE(errors[2].startsWith(kRolledBack + u": "_s)) << errors[2].toStdString();
    EXPECT_TRUE(errors[2].contains(u"eadlock"_s)) << errors[2].toStdString();
    // The rest of the unit and its commit are refused: nothing runs in autocommit.
    EXPECT_EQ(errors.mid(3), (QStringList{kRolledBack, kRolledBack, kRolledBack}));
    EXPECT_EQ(count(), 0);
    EXPECT_FALSE(m().InTransaction());
    // The server's reason is in the error log.
    EXPECT_TRUE(QString::fromUtf8(cm.dir.read(u"errors.log"_s)).contains(u"deadlock"_s, Qt::CaseInsensitive));
    // The other session's work is whole.
    std::unique_ptr<TXDS> x(m().GetXDS());
    x->SetSqlText(u"select sum(v) as s from fx_lock"_s);
    x->open();
    EXPECT_EQ(x->fieldbyname(u"s"_s)->AsInteger(), 4);
    x->close();
    // The refused commit ended the unit: the next one stores.
    m().StartTransaction(u"c"_s);
    EXPECT_EQ(runCarryingOn(m(), {u"insert into fx_rows (id) values (7)"_s}),
              (QStringList{u"<no error>"_s, u"<no error>"_s}));
    EXPECT_EQ(count(), 1);
    cm.exec({"drop table if exists fx_lock", "drop table if exists fx_heavy"});
}

TEST_P(UnitOnServer, ALockWaitTimeOutThatKeepsTheTransactionKeepsTheUnit)
{
    // Without innodb_rollback_on_timeout (the test server's setting) MariaDB rolls back only the
    // statement that waited too long, as PostgreSQL's lock_timeout does: the server still holds
    // the transaction, and a caller that goes on commits the rest of its unit.
    cm.exec({"drop table if exists fx_lock", "create table fx_lock (id int primary key, v int)",
             "insert into fx_lock (id, v) values (1, 0)"});
    auto b = OpenServerConnection(server(), isPg() ? SqlDialect::PostgreSql : SqlDialect::MySql);
    b->BeginTransaction();
    b->ExecDirect(u"update fx_lock set v = 2 where id = 1"_s);
    cm.exec({isPg() ? "set lock_timeout = '1s'" : "set innodb_lock_wait_timeout = 1"});
    m().StartTransaction(u"c"_s);
    const QStringList errors =
        runCarryingOn(m(), {u"insert into fx_rows (id) values (1)"_s, u"update fx_lock set v = 1 where id = 1"_s,
                            u"insert into fx_rows (id) values (2)"_s});
    b->Rollback();
    cm.exec({isPg() ? "set lock_timeout = 0" : "set innodb_lock_wait_timeout = 50"});
    ASSERT_EQ(errors.size(), 4);
    EXPECT_EQ(errors[0], u"<no error>"_s);
    EXPECT_FALSE(errors[1] == u"<no error>"_s || errors[1].startsWith(kRolledBack)) << errors[1].toStdString();
    EXPECT_EQ(errors.mid(2), (QStringList{u"<no error>"_s, u"<no error>"_s}));
    EXPECT_EQ(count(), 2);
    cm.exec({"drop table if exists fx_lock"});
}

INSTANTIATE_TEST_SUITE_P(Servers, UnitOnServer, ::testing::Values("postgresql", "mariadb"),
                         [](const auto& info) { return QString::fromLatin1(info.param) == u"postgresql" ? "Postgres" : "MariaDb"; });

TEST(UnitOnPostgres, ATransactionAbortedByAnErrorEndsTheUnit)
{
    // A statement that ran on the session without a savepoint (outside the facade) and failed
    // leaves PostgreSQL's transaction aborted: the server refuses every later statement and
    // turns the commit into a rollback. The unit says so, and its commit is refused instead of
    // reporting success.
    RIVLET_NEED_SERVER(testsupport::postgresServer());
    SetUi(std::make_unique<NonInteractiveUi>());
    ConnectedManager cm;
    cm.connect(testsupport::postgresServer(), "postgresql");
    TDBManager& m = *cm.m;
    cm.exec({"drop table if exists fx_aborted", "create table fx_aborted (id int primary key)"});
    m.StartTransaction(u"c"_s);
    cm.exec({"insert into fx_aborted (id) values (1)"});
    EXPECT_NE(errorMessageOf<Exception>([&] { m.Connection->dbx->ExecDirect(u"insert into fx_aborted (id) values (1)"_s); }),
              u"<no error>"_s);
    const QStringList errors = runCarryingOn(m, {u"insert into fx_aborted (id) values (2)"_s});
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[0].startsWith(kRolledBack + u": "_s)) << errors[0].toStdString();
    EXPECT_EQ(errors[1], kRolledBack);
    EXPECT_FALSE(m.InTransaction());
    std::unique_ptr<TXDS> x(m.GetXDS());
    x->SetSqlText(u"select count(*) as k from fx_aborted"_s);
    x->open();
    EXPECT_EQ(x->fieldbyname(u"k"_s)->AsInteger(), 0);
    x->close();
    cm.exec({"drop table if exists fx_aborted"});
}

TEST(UnitOnPostgres, AnUnregisteredRecordsEndedUnitBeginsNoFurtherTransaction)
{
    // A record a host made without registering it: RunAsUnit begins the transaction on its
    // session itself. Once the server has rolled the unit's transaction back, a unit begun inside
    // it would hold only the rest of the work and commit that: it is refused without running,
    // the outer unit is not reported committed, and the next unit stores again.
    RIVLET_NEED_SERVER(testsupport::postgresServer());
    SetUi(std::make_unique<NonInteractiveUi>());
    TConnection rec;
    rec.DbType = u"postgre"_s;
    rec.Driver = u"dbx"_s;
    rec.dbx = OpenServerConnection(testsupport::postgresServer(), SqlDialect::PostgreSql);
    SqlConnection& s = *rec.dbx;
    s.ExecDirect(u"drop table if exists fx_unregistered"_s);
    s.ExecDirect(u"create table fx_unregistered (id int primary key)"_s);
    const auto stored = [&] {
        const QString sql = u"select count(*) from fx_unregistered"_s;
        return s.RunQuery(SqlStatement{sql, sql, {}})->rows[0][0].toInt();
    };
    QString ended, inner;
    bool innerRan = false;
    const QString outer = errorMessageOf<Exception>([&] {
        TDBManager::RunAsUnit(nullptr, &rec, [&] {
            s.ExecDirect(u"insert into fx_unregistered (id) values (1)"_s);
            try {
                s.ExecDirect(u"insert into fx_unregistered (id) values (1)"_s);
            } catch (const Exception& e) {
                ended = errorMessageOf<Exception>([&] { TXDS::RaiseIfTransactionLost(&rec, nullptr, e); });
            }
            inner = errorMessageOf<Exception>([&] {
                TDBManager::RunAsUnit(nullptr, &rec, [&] {
                    innerRan = true;
                    s.ExecDirect(u"insert into fx_unregistered (id) values (2)"_s);
                });
            });
        });
    });
    EXPECT_TRUE(ended.startsWith(kRolledBack + u": "_s)) << ended.toStdString();
    EXPECT_EQ(inner, kRolledBack);
    EXPECT_FALSE(innerRan);
    EXPECT_EQ(outer, kRolledBack);
    EXPECT_EQ(stored(), 0);
    EXPECT_EQ(rec.TransactionEnded, TTransactionEnd::None);
    TDBManager::RunAsUnit(nullptr, &rec, [&] { s.ExecDirect(u"insert into fx_unregistered (id) values (3)"_s); });
    EXPECT_EQ(stored(), 1);
    s.ExecDirect(u"drop table if exists fx_unregistered"_s);
}
