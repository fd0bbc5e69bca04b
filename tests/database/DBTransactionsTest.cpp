// The connected session against the test servers: transactions on a named connection, the server
// date, datasets by table, closing a connection's datasets, the client-dataset mode of the facade,
// and a connection lost for real (the server ends the session) with the reconnect prompt.
#include <gtest/gtest.h>

#include "ConnectedManager.h"
#include "LiveTarget.h"
#include "RtlFormat.h"
#include "UiServices.h"

using testsupport::errorMessageOf;

namespace {

class SessionOnServer : public ::testing::TestWithParam<const char*> {
protected:
    // Declared before the manager: the manager's destructor still traces into it.
    QStringList traces;
    ConnectedManager cm;
    ScopedFormatSettings formats{TFormatSettings()};
    NonInteractiveUi* ui = nullptr;

    bool isPg() const { return QString::fromLatin1(GetParam()) == u"postgresql"; }
    testsupport::DbServer server() const { return isPg() ? testsupport::postgresServer() : testsupport::mariadbServer(); }
    TDBManager& m() { return *cm.m; }

    void SetUp() override
    {
        RIVLET_NEED_SERVER(server());
        auto u = std::make_unique<NonInteractiveUi>();
        u->SetSink({});
        u->SetRetryPause(0);
        ui = u.get();
        SetUi(std::move(u));
        cm.connect(server(), GetParam());
        m().gf->DoDebug->Mvr_logfname = cm.dir.file(QStringLiteral("errors.log"));
        m().gf->DoDebug->Msg = [this](const QString& s) { traces.append(s); };
        cm.exec({"drop table if exists tr_t", "create table tr_t (id int primary key, c varchar(20))"});
    }
    void TearDown() override
    {
        if (m().Connection && m().Connection->dbx && m().Connection->dbx->Connected()) cm.exec({"drop table if exists tr_t"});
        SetUi(std::make_unique<NonInteractiveUi>());
    }
    int count(const QString& where = QStringLiteral("1=1"))
    {
        std::unique_ptr<TXDS> x(m().GetXDS());
        x->SetSqlText(QStringLiteral("select count(*) as k from tr_t where ") + where);
        x->open();
        return x->fieldbyname(QStringLiteral("k"))->AsInteger();
    }
    int logLines(const QString& marker) const
    {
        return QString::fromUtf8(cm.dir.read(QStringLiteral("errors.log"))).count(marker);
    }
    // Ends the manager's server session from a second connection.
    void killSession()
    {
        std::unique_ptr<TXDS> x(m().GetXDS());
        x->SetSqlText(isPg() ? QStringLiteral("select pg_backend_pid() as pid") : QStringLiteral("select connection_id() as pid"));
        x->open();
        const QString pid = x->fieldbyname(QStringLiteral("pid"))->AsString();
        x->close();
        auto admin = OpenServerConnection(server(), isPg() ? SqlDialect::PostgreSql : SqlDialect::MySql);
        admin->ExecDirect(isPg() ? QStringLiteral("select pg_terminate_backend(%1, 10000)").arg(pid)
                                 : QStringLiteral("kill %1").arg(pid));
    }
};

}  // namespace

TEST_P(SessionOnServer, TransactionsOnTheNamedConnection)
{
    m().StartTransaction(QStringLiteral(" c "));
    EXPECT_TRUE(m().InTransaction());
    cm.exec({"insert into tr_t (id) values (1)"});
    m().RollBack(QStringLiteral("c"));
    EXPECT_FALSE(m().InTransaction());
    EXPECT_EQ(count(), 0);

    m().StartTransaction(QStringLiteral("c"));
    cm.exec({"insert into tr_t (id) values (2)"});
    m().Commit(QStringLiteral("c"));
    EXPECT_EQ(count(), 1);
    EXPECT_TRUE(traces.contains("Start Transaction Status : 0"));
    EXPECT_TRUE(traces.contains("Start Transaction Status : -1"));
    EXPECT_TRUE(traces.contains("End of Committing Transaction"));

    // No transaction open: a commit does nothing beyond its first two trace lines.
    traces.clear();
    m().Commit(QStringLiteral("c"));
    EXPECT_EQ(traces, (QStringList{"Committing Transaction", "Committing Transaction Status : 0"}));

    // Names the registry does not hold.
    m().StartTransaction(QStringLiteral("c"));
    EXPECT_EQ(errorMessageOf<Exception>([&] { m().Commit(QStringLiteral("nope")); }),
              "Invalid project name in DbAccess.SetProjectName.");
    EXPECT_EQ(logLines(QStringLiteral("\\uDBManager\\Commit - ")), 2);
    m().RollBack(QStringLiteral("nope"));
    m().RollBack(QStringLiteral("c"));
    EXPECT_FALSE(m().InTransaction());
    EXPECT_EQ(errorMessageOf<Exception>([&] { m().StartTransaction(QStringLiteral("nope")); }),
              "Invalid project name in StartTransaction.");
    EXPECT_EQ(m().ErrorStr, "Invalid project name in StartTransaction.");
    EXPECT_EQ(m().Connection, nullptr);

    // A second begin on an open transaction is a database error: logged and raised.
    m().StartTransaction(QStringLiteral("c"));
    EXPECT_NE(errorMessageOf<Exception>([&] { m().StartTransaction(QStringLiteral("c")); }), "<no error>");
    EXPECT_EQ(logLines(QStringLiteral("\\uDBManager\\StartTransaction - ")), 1);
    m().RollBack(QStringLiteral("c"));

    // Local-database mode touches no connection.
    m().gf->MvrLocalDB = true;
    traces.clear();
    m().StartTransaction(QStringLiteral("c"));
    m().Commit(QStringLiteral("c"));
    m().RollBack(QStringLiteral("c"));
    EXPECT_EQ(traces, (QStringList{"Starting Transaction", "Committing Transaction", "RollBack Transaction"}));
    m().gf->MvrLocalDB = false;
    EXPECT_FALSE(m().InTransaction());
}

TEST_P(SessionOnServer, ServerDateRetriesTenTimesThenRaises)
{
    const TDateTime now = m().GetServerDateTime();
    EXPECT_LT(std::abs(now - Now()), 1.0 / 24);
    m().wdt->SetSqlText(QStringLiteral("select sdt from tr_missing"));
    const QString err = errorMessageOf<Exception>([&] { m().GetServerDateTime(); });
    EXPECT_TRUE(err.contains(QStringLiteral("tr_missing"))) << err.toStdString();
    EXPECT_EQ(logLines(QStringLiteral("\\uDBManager\\GetServerDateTime - ")), 10);
    m().gf->RaiseErrOnDBReconnect = true;
    EXPECT_NE(errorMessageOf<Exception>([&] { m().GetServerDateTime(); }), "<no error>");
    EXPECT_EQ(logLines(QStringLiteral("\\uDBManager\\GetServerDateTime - ")), 11);
}

TEST_P(SessionOnServer, DatasetsByTableAndClosingTheConnectionsDatasets)
{
    cm.exec({"insert into tr_t (id, c) values (1, 'a')", "insert into tr_t (id, c) values (2, 'b')"});
    std::unique_ptr<TXDS> x(m().GetData(nullptr, QStringLiteral("tr_t"), QStringLiteral("id = 2")));
    EXPECT_EQ(x->SqlText(), "select * from tr_t where id = 2");
    EXPECT_EQ(x->CDSName, "DBManager_GetData_tr_t_id = 2");
    EXPECT_FALSE(x->Active());
    x->open();
    EXPECT_EQ(x->fieldbyname(QStringLiteral("c"))->AsString(), "b");
    EXPECT_EQ(m().GetData(x.get(), QStringLiteral("tr_t"), QStringLiteral("id = 1")), x.get());
    EXPECT_FALSE(x->Active());

    std::unique_ptr<TXDS> y(m().GetXDS());
    for (TXDS* d : {x.get(), y.get()}) {
        d->SetSqlText(QStringLiteral("select id from tr_t"));
        d->open();
        ASSERT_TRUE(d->Active());
    }
    m().CloseAllDS();
    EXPECT_FALSE(x->Active());
    EXPECT_FALSE(y->Active());
    // Closed datasets open again as usual.
    x->open();
    EXPECT_FALSE(x->eof());
}

TEST_P(SessionOnServer, ClientDatasetModeReadsAndRunsThroughTheQuery)
{
    std::unique_ptr<TXDS> x(m().GetXDS());
    const QString name = x->objectName();
    x->SetClientDatasetMode(true);
    ClientDataSet* cds = x->CDS.get();
    x->SetClientDatasetMode(true);
    EXPECT_EQ(x->CDS.get(), cds);
    EXPECT_TRUE(x->buffered());
    EXPECT_EQ(x->Provider->Name, "PV__" + name);
    EXPECT_EQ(x->CDSName, "CDS__" + name);

    QStringList changes;
    x->UpdateChanges = [&changes](const QString& s) { changes.append(s); };
    cds->CommandText = QStringLiteral("insert into tr_t (id, c) values (:id, :c)");
    for (int id : {1, 2, 3}) {
        cds->Params().Clear();
        cds->Params().Add(QStringLiteral("id")).SetInteger(id);
        cds->Params().Add(QStringLiteral("c")).SetString(QStringLiteral("row") + QString::number(id));
        x->execsql();
    }
    EXPECT_EQ(changes.size(), 3);
    EXPECT_EQ(changes[0], cds->CommandText);

    cds->CommandText = QStringLiteral("select id, c from tr_t where id >= :lo order by id");
    cds->Params().Clear();
    cds->Params().Add(QStringLiteral("lo")).SetInteger(2);
    x->open();
    EXPECT_EQ(m().gf->sql_query, "csd query : " + cds->CommandText);
    ASSERT_EQ(cds->RecordCount(), 2);
    EXPECT_EQ(cds->FieldByName(QStringLiteral("c")).Value().toString(), "row2");
    // The facade's own cursor walks the same rows.
    EXPECT_EQ(x->fieldbyname(QStringLiteral("c"))->AsString(), "row2");
    x->next();
    EXPECT_EQ(x->fieldbyname(QStringLiteral("c"))->AsString(), "row3");
    x->close();
    EXPECT_FALSE(cds->Active());

    // Switching the mode off changes the flag only: the statement still runs through the client dataset.
    x->SetClientDatasetMode(false);
    EXPECT_FALSE(x->buffered());
    x->open();
    EXPECT_EQ(cds->RecordCount(), 2);

    // A parameter the statement lacks is an error, not a statement run with old values.
    cds->Params().Add(QStringLiteral("extra")).SetInteger(1);
    EXPECT_NE(errorMessageOf<Exception>([&] { x->open(); }), "<no error>");

    // The statement is the command text: one set only as the facade's SqlText runs nothing and
    // says why.
    std::unique_ptr<TXDS> y(m().GetXDS());
    y->SetClientDatasetMode(true);
    y->SetSqlText(QStringLiteral("insert into tr_t (id, c) values (9, 'lost')"));
    for (const auto& run : {std::function<void()>([&] { y->execsql(); }), std::function<void()>([&] { y->open(); })})
        EXPECT_EQ(errorMessageOf<Exception>(run), "The client dataset has no command text to run");
    EXPECT_EQ(count(QStringLiteral("id = 9")), 0);
}

TEST_P(SessionOnServer, AFailedClientStatementLeavesTheTransactionUsable)
{
    std::unique_ptr<TXDS> x(m().GetXDS());
    x->SetClientDatasetMode(true);
    x->CDS->CommandText = QStringLiteral("insert into tr_t (id) values (:id)");
    x->CDS->Params().Add(QStringLiteral("id")).SetInteger(1);
    m().StartTransaction(QStringLiteral("c"));
    x->execsql();
    EXPECT_NE(errorMessageOf<Exception>([&] { x->execsql(); }), "<no error>");
    EXPECT_EQ(logLines(QStringLiteral("\\uXDS\\cexecsql - ")), 1);
    x->CDS->Params()[0].SetInteger(2);
    x->execsql();
    m().Commit(QStringLiteral("c"));
    EXPECT_EQ(count(), 2);
}

TEST_P(SessionOnServer, ALostConnectionIsOpenedAgainOrAbortedByTheUser)
{
    cm.exec({"insert into tr_t (id, c) values (1, 'a')"});
    std::unique_ptr<TXDS> x(m().GetXDS());
    killSession();
    x->SetSqlText(QStringLiteral("select c from tr_t"));
    x->open();
    EXPECT_EQ(x->fieldbyname(QStringLiteral("c"))->AsString(), "a");
    EXPECT_EQ(logLines(QStringLiteral("\\uXDS\\open - ")), 1);

    // The client-dataset open and a transaction start come back the same way.
    std::unique_ptr<TXDS> b(m().GetXDS());
    b->SetClientDatasetMode(true);
    b->CDS->CommandText = QStringLiteral("select c from tr_t");
    killSession();
    b->open();
    EXPECT_EQ(b->CDS->RecordCount(), 1);
    killSession();
    if (isPg()) {
        m().StartTransaction(QStringLiteral("c"));
        // The dead session shows either at the start (the manager opens the connection again and
        // begins there: the insert then belongs to the new transaction) or at the first statement,
        // which fails the unit. Either way the rollback below leaves nothing of it.
        const QString lost = errorMessageOf<Exception>([&] { cm.exec({"insert into tr_t (id) values (2)"}); });
        if (lost != QStringLiteral("<no error>")) {
            EXPECT_TRUE(lost.startsWith(QStringLiteral("The database connection was lost and the transaction was rolled back")))
                << lost.toStdString();
        }
        m().RollBack(QStringLiteral("c"));
        m().StartTransaction(QStringLiteral("c"));
        cm.exec({"insert into tr_t (id) values (2)"});
        m().Commit(QStringLiteral("c"));
        EXPECT_EQ(count(), 2);
    }
    EXPECT_TRUE(ui->Shown().isEmpty());

    // The server stays out of reach (the password no longer works): the user is asked, Retry
    // tries once more, Abort ends the program and the statement fails.
    killSession();
    cm.dir.write(server().user + QStringLiteral(".pwd"), TGeneralFunctions::EncryptPwd(QStringLiteral("stale")).toUtf8());
    ui->QueueAnswer(UiAnswer::Retry);
    ui->QueueAnswer(UiAnswer::Abort);
    EXPECT_EQ(errorMessageOf<Exception>([&] { x->open(); }), "Operation aborted: database connection lost");
    EXPECT_EQ(ui->Shown(), (QStringList{"DataBase Connection lost due to Network problem.",
                                        "DataBase Connection lost due to Network problem.",
                                        "Please contact Network Administrator."}));
    EXPECT_TRUE(ui->TerminateRequested());
    EXPECT_EQ(logLines(QStringLiteral("\\uDBManager\\ReConnectToDatabase - ")), 2);
}

INSTANTIATE_TEST_SUITE_P(Servers, SessionOnServer, ::testing::Values("postgresql", "mariadb"),
                         [](const auto& info) { return QString::fromLatin1(info.param) == u"postgresql" ? "Postgres" : "MariaDb"; });

namespace {

// One manager with two registered connections, "d" and "c" (current), each on a session of its
// own.
class TwoConnectionsOnServer : public ::testing::TestWithParam<const char*> {
protected:
    ConnectedManager cm;
    ScopedFormatSettings formats{TFormatSettings()};

    bool isPg() const { return QString::fromLatin1(GetParam()) == u"postgresql"; }
    testsupport::DbServer server() const { return isPg() ? testsupport::postgresServer() : testsupport::mariadbServer(); }
    TDBManager& m() { return *cm.m; }
    pConnection record(const char* name)
    {
        int index = -1;
        return m().Connect->GetConnectionRecord(QString::fromLatin1(name), index);
    }

    void SetUp() override
    {
        RIVLET_NEED_SERVER(server());
        SetUi(std::make_unique<NonInteractiveUi>());
        cm.connect(server(), GetParam(), false, "dbx", {"d", "c"});
        ASSERT_EQ(m().Connection, record("c"));
        cm.exec({"drop table if exists tr_two", "create table tr_two (id int primary key)"});
    }
    void TearDown() override
    {
        if (record("c") && record("c")->dbx && record("c")->dbx->Connected()) {
            if (record("c")->dbx->InTransaction()) record("c")->dbx->Rollback();
            m().Connection = record("c");
            cm.exec({"drop table if exists tr_two"});
        }
    }
    // An insert on the record's own session.
    void insertOn(pConnection rec, int id)
    {
        TXDS x(QStringLiteral("tr_two_insert"), nullptr, rec, m().gf);
        x.SetSqlText(QStringLiteral("insert into tr_two (id) values (%1)").arg(id));
        x.execsql();
    }
    // The committed rows, seen from a session outside the manager.
    QList<int> stored()
    {
        auto other = OpenServerConnection(server(), isPg() ? SqlDialect::PostgreSql : SqlDialect::MySql);
        const QString sql = QStringLiteral("select id from tr_two order by id");
        const SqlRowSetPtr rows = other->RunQuery(SqlStatement{sql, sql, {}});
        QList<int> ids;
        for (const auto& row : rows->rows) ids << row[0].toInt();
        return ids;
    }
};

}  // namespace

TEST_P(TwoConnectionsOnServer, AUnitOnTheOtherConnectionIsItsOwnUnit)
{
    pConnection c = record("c");
    pConnection d = record("d");
    ASSERT_TRUE(c && d && c->dbx.get() != d->dbx.get());

    // c's unit is open; a unit on d whose op raises is rolled back as a whole and leaves c's
    // unit, and the manager's current connection, as they were.
    m().StartTransaction(QStringLiteral("c"));
    insertOn(c, 1);
    EXPECT_EQ(errorMessageOf<Exception>([&] {
                  TDBManager::RunAsUnit(&m(), d, [&] {
                      insertOn(d, 10);
                      throw Exception(QStringLiteral("op failed"));
                  });
              }),
              "op failed");
    EXPECT_FALSE(d->dbx->InTransaction());
    EXPECT_TRUE(c->dbx->InTransaction());
    EXPECT_EQ(m().Connection, c);
    // A unit on d that ends well is committed on its own, while c's is still open.
    TDBManager::RunAsUnit(&m(), d, [&] { insertOn(d, 11); });
    EXPECT_EQ(stored(), QList<int>{11});
    EXPECT_TRUE(c->dbx->InTransaction());
    m().Commit(QStringLiteral("c"));
    EXPECT_EQ(stored(), (QList<int>{1, 11}));

    // The other way round: the current connection d holds no transaction, c does. The unit on c
    // runs inside c's open transaction, which holds its work and decides.
    m().StartTransaction(QStringLiteral("c"));
    m().Connection = d;
    TDBManager::RunAsUnit(&m(), c, [&] { insertOn(c, 2); });
    EXPECT_TRUE(c->dbx->InTransaction());
    EXPECT_EQ(m().Connection, d);
    m().RollBack(QStringLiteral("c"));
    EXPECT_EQ(stored(), (QList<int>{1, 11}));
}

INSTANTIATE_TEST_SUITE_P(Servers, TwoConnectionsOnServer, ::testing::Values("postgresql", "mariadb"),
                         [](const auto& info) { return QString::fromLatin1(info.param) == u"postgresql" ? "Postgres" : "MariaDb"; });
