// A lost connection inside a unit of work, for real on both servers: the backend killed from a
// second connection or the server restarted at a chosen statement. The unit is stored whole or
// not at all, its error says the transaction was rolled back, nothing of it runs on the new
// session, and a rollback that fails on the dead session never ends the process. A commit that
// fails (the session killed just before it, a deferred constraint) leaves no transaction behind.
#include <gtest/gtest.h>

#include <QDir>

#include "ConnectedManager.h"
#include "RtlFormat.h"
#include "SessionFault.h"
#include "UiServices.h"

using namespace Qt::StringLiterals;
using testsupport::errorMessageOf;

namespace {

const QString kLost = u"The database connection was lost and the transaction was rolled back"_s;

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
        EXPECT_FALSE(m().Connection->TransactionLost);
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

INSTANTIATE_TEST_SUITE_P(Servers, UnitOnServer, ::testing::Values("postgresql", "mariadb"),
                         [](const auto& info) { return QString::fromLatin1(info.param) == u"postgresql" ? "Postgres" : "MariaDb"; });
