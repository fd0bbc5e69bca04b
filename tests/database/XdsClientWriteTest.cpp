// The client-dataset mode of the facade writing rows on the test PostgreSQL and MariaDB servers:
// the buffered row as a statement with bound parameters, positional binding into the client
// dataset's parameters, and a failed or interrupted write.
#include <gtest/gtest.h>

#include "ConnectedManager.h"
#include "LiveTarget.h"
#include "RtlFormat.h"
#include "UiServices.h"
#include "uDBManager.h"

using testsupport::errorMessageOf;

namespace {

// A session whose numbers are written with a decimal comma.
TFormatSettings commaSettings() {
    TFormatSettings fs;
    fs.DecimalSeparator = u',';
    fs.ThousandSeparator = u'.';
    return fs;
}

// The dialect's date template around a placeholder.
QString wrapped(const TGeneralFunctions& gf, const char* placeholder) {
    return QString(gf.DbDateString).replace(QStringLiteral("':value'"), QString::fromLatin1(placeholder));
}

class XdsClientLive : public ::testing::TestWithParam<LiveTarget> {
protected:
    void SetUp() override {
        RIVLET_NEED_SERVER(GetParam().server());
        GetParam().connect(con);
        WriteDialectProfile(gf, con.DbType, false);
        gf.LocDecimalSeparator = QStringLiteral(",");
        gf.DoDebug->Mvr_logfname = dir.file(QStringLiteral("errors.log"));
        sql().ExecDirect(QStringLiteral("drop table if exists cw_t"));
        sql().ExecDirect(QStringLiteral("create table cw_t (id int primary key, name varchar(40), amount numeric(12,4), "
                                        "due %1, note varchar(20), qty int)")
                             .arg(GetParam().isPg() ? QStringLiteral("timestamp") : QStringLiteral("datetime")));
    }
    void TearDown() override {
        if (con.dbx || con.ado) sql().ExecDirect(QStringLiteral("drop table if exists cw_t"));
    }
    SqlConnection& sql() { return GetParam().isAdo() ? *con.ado : *con.dbx; }
    std::unique_ptr<TXDS> client() {
        auto x = std::make_unique<TXDS>(QStringLiteral("cw1"), nullptr, &con, &gf);
        x->SetClientDatasetMode(true);
        return x;
    }
    // The row's columns as text, "<null>" for null; empty when there is no row.
    QStringList row(int id) {
        TXDS x(QStringLiteral("read"), nullptr, &con, &gf);
        x.SetSqlText(QStringLiteral("select name, amount, due, note, qty from cw_t where id = %1").arg(id));
        x.open();
        QStringList r;
        if (x.eof()) return r;
        for (const SqlFieldValue& f : x.Fields()) {
            if (f.IsNull()) r << QStringLiteral("<null>");
            else if (f.name == u"amount") r << FloatToStr(x.fieldbyname(f.name)->AsFloat());
            else r << x.fieldbyname(f.name)->AsString();
        }
        return r;
    }
    int rows() {
        TXDS x(QStringLiteral("count"), nullptr, &con, &gf);
        x.SetSqlText(QStringLiteral("select count(*) as k from cw_t"));
        x.open();
        return x.fieldbyname(QStringLiteral("k"))->AsInteger();
    }
    QString logText() const { return QString::fromUtf8(dir.read(QStringLiteral("errors.log"))); }

    ScopedFormatSettings formats{commaSettings()};
    testsupport::TempDir dir;
    TGeneralFunctions gf;
    TConnection con;
};

TEST_P(XdsClientLive, RowsAreWrittenWithEveryValueBound) {
    auto x = client();
    const QString hostile = QStringLiteral("x'); delete from cw_t; --");
    int beforePost = 0;
    x->BeforePost = [&beforePost](TXDS*) { ++beforePost; };
    x->Submit(QStringLiteral("ID"), QStringLiteral("1"), QStringLiteral("n"));
    x->Submit(QStringLiteral("name"), hostile, QStringLiteral("c"));
    x->Submit(QStringLiteral("amount"), QStringLiteral("12,5"), QStringLiteral("n"));
    x->Submit(QStringLiteral("due"), QStringLiteral("25/12/2024 10:30:00"), QStringLiteral("d"));
    x->Submit(QStringLiteral("note"), QString(), QStringLiteral("c"));
    x->Submit(QStringLiteral("qty"), QString(), QStringLiteral("n"));
    x->insert(QStringLiteral("cw_t"));
    // No value is part of the statement: each travels as a parameter of the client dataset.
    EXPECT_EQ(x->CDS->CommandText,
              QStringLiteral("insert into cw_t (id,name,amount,due,note,qty) values (:id,:name,:amount,%1,null,:qty)")
                  .arg(wrapped(gf, ":due")));
    EXPECT_EQ(x->CDS->Params().Count(), 5);
    EXPECT_EQ(beforePost, 1);
    EXPECT_EQ(row(1), (QStringList{hostile, "12,5", "25/12/2024 10:30:00", "<null>", "0"}));

    // Record style: only the submitted fields change; an empty text becomes null.
    x->Edit(QStringLiteral("cw_t"), QStringLiteral("id = 1"));
    x->Submit(QStringLiteral("amount"), QStringLiteral("-0,25"), QStringLiteral("n"));
    x->Submit(QStringLiteral("name"), QStringLiteral("O'Brien"), QStringLiteral("c"));
    x->Submit(QStringLiteral("due"), QString(), QStringLiteral("d"));
    x->Post();
    EXPECT_EQ(x->CDS->CommandText, QStringLiteral("update cw_t set amount= :amount,name=:name,due=null where id = 1"));
    EXPECT_EQ(row(1), (QStringList{"O'Brien", "-0,25", "<null>", "<null>", "0"}));

    // Inserting or updating by whether the condition finds a row.
    for (const char* name : {"first", "second"}) {
        x->Submit(QStringLiteral("id"), QStringLiteral("2"), QStringLiteral("n"));
        x->Submit(QStringLiteral("name"), QString::fromLatin1(name), QStringLiteral("c"));
        x->Submit(QStringLiteral("qty"), QStringLiteral("7"), QStringLiteral("n"));
        x->AddOrEdit(QStringLiteral("cw_t"), QStringLiteral("id = 2"));
    }
    EXPECT_EQ(row(2), (QStringList{"second", "<null>", "<null>", "<null>", "7"}));
    EXPECT_EQ(rows(), 2);
    // An empty buffer writes nothing.
    x->Append(QStringLiteral("cw_t"));
    x->Post();
    EXPECT_EQ(rows(), 2);
    x->DeleteRecord(QStringLiteral("cw_t"), QStringLiteral("id = 2"));
    EXPECT_EQ(rows(), 1);
}

TEST_P(XdsClientLive, ParametersAreBoundByPositionIntoTheClientDataset) {
    auto x = client();
    struct Case {
        int id;
        const char* amount;
        const char* due;
        const char* name;
        QStringList stored;
        bool logged;
    };
    const Case cases[] = {
        {1, "12,5", "25/12/2024 10:30:00", "it's", {"it's", "12,5", "25/12/2024 10:30:00", "<null>", "<null>"}, false},
        {2, "", "01/03/2024", "", {"", "0", "01/03/2024", "<null>", "<null>"}, false},
        {3, "1", "not a date", "c", {"c", "1", "01/01/1900", "<null>", "<null>"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        x->close();
        x->CDS->CommandText = QStringLiteral("insert into cw_t (id, amount, due, name) values (:id, :amount, :due, :name)");
        x->CDS->Params().Clear();
        for (const char* n : {"id", "amount", "due", "name"}) x->CDS->Params().Add(QString::fromLatin1(n));
        x->AssignParam(0, QString::number(c.id), QStringLiteral("N"));
        x->AssignParam(1, QString::fromLatin1(c.amount), QStringLiteral("n"));
        x->AssignParam(2, QString::fromLatin1(c.due), QStringLiteral("d"));
        x->AssignParam(3, QString::fromLatin1(c.name), QStringLiteral("c"));
        EXPECT_EQ(x->CDS->CommandText,
                  QStringLiteral("insert into cw_t (id, amount, due, name) values (:id, :amount, %1, :name)").arg(wrapped(gf, ":due")));
        x->execsql();
        EXPECT_EQ(row(c.id), c.stored);
        EXPECT_EQ(logText().contains(QStringLiteral("\\uXDS\\CAssignParam - ")), c.logged);
    }
    EXPECT_EQ(errorMessageOf<Exception>([&] { x->AssignParam(4, QStringLiteral("1"), QStringLiteral("n")); }),
              QStringLiteral("List index out of bounds (4)"));
    // Text that is no number is refused, never bound as 0.
    EXPECT_EQ(errorMessageOf<Exception>([&] { x->AssignParam(1, QStringLiteral("abc"), QStringLiteral("n")); }),
              QStringLiteral("'abc' is not a valid number"));

    // Clearing unbinds every parameter of the client dataset; without client-dataset mode it
    // leaves the statement's parameters alone.
    x->ClearParams();
    for (const SqlParam& p : x->CDS->Params()) EXPECT_FALSE(p.Assigned()) << p.Name().toStdString();
    TXDS plain(QStringLiteral("plain"), nullptr, &con, &gf);
    plain.SetSqlText(QStringLiteral("select id from cw_t where name = :n"));
    plain.AssignParam(0, QStringLiteral("it's"), QStringLiteral("c"));
    plain.ClearParams();
    plain.open();
    EXPECT_EQ(plain.fieldbyname(QStringLiteral("id"))->AsString(), QStringLiteral("1"));
}

INSTANTIATE_TEST_SUITE_P(Servers, XdsClientLive, RIVLET_LIVE_TARGETS);

// ---- a session's client-dataset writes: failures and lost connections ----

class ClientSession : public ::testing::TestWithParam<const char*> {
protected:
    QStringList traces;
    ConnectedManager cm;
    ScopedFormatSettings formats{TFormatSettings()};

    bool isPg() const { return QString::fromLatin1(GetParam()) == u"postgresql"; }
    testsupport::DbServer server() const { return isPg() ? testsupport::postgresServer() : testsupport::mariadbServer(); }
    TDBManager& m() { return *cm.m; }

    void SetUp() override {
        RIVLET_NEED_SERVER(server());
        auto u = std::make_unique<NonInteractiveUi>();
        u->SetSink({});
        u->SetRetryPause(0);
        SetUi(std::move(u));
        cm.connect(server(), GetParam());
        m().gf->DoDebug->Mvr_logfname = cm.dir.file(QStringLiteral("errors.log"));
        cm.exec({"drop table if exists cs_t", "create table cs_t (id int primary key, c varchar(20))"});
    }
    void TearDown() override {
        if (m().Connection && m().Connection->dbx && m().Connection->dbx->Connected()) cm.exec({"drop table if exists cs_t"});
        SetUi(std::make_unique<NonInteractiveUi>());
    }
    int count() {
        std::unique_ptr<TXDS> x(m().GetXDS());
        x->SetSqlText(QStringLiteral("select count(*) as k from cs_t"));
        x->open();
        return x->fieldbyname(QStringLiteral("k"))->AsInteger();
    }
    int logLines(const QString& marker) const {
        return QString::fromUtf8(cm.dir.read(QStringLiteral("errors.log"))).count(marker);
    }
    void insertRow(TXDS& x, int id) {
        x.Submit(QStringLiteral("id"), QString::number(id), QStringLiteral("n"));
        x.Submit(QStringLiteral("c"), QStringLiteral("row"), QStringLiteral("c"));
        x.insert(QStringLiteral("cs_t"));
    }
    // Ends the manager's server session from a second connection.
    void killSession() {
        std::unique_ptr<TXDS> x(m().GetXDS());
        x->SetSqlText(isPg() ? QStringLiteral("select pg_backend_pid() as pid") : QStringLiteral("select connection_id() as pid"));
        x->open();
        const QString pid = x->fieldbyname(QStringLiteral("pid"))->AsString();
        auto admin = LiveTarget{"admin", isPg() ? "postgre" : "mariadb", "dbx"}.open();
        admin->ExecDirect(isPg() ? QStringLiteral("select pg_terminate_backend(%1, 10000)").arg(pid)
                                 : QStringLiteral("kill %1").arg(pid));
    }
};

TEST_P(ClientSession, AFailedWriteIsLoggedAndLeavesTheTransactionUsable) {
    std::unique_ptr<TXDS> x(m().GetXDS());
    x->SetClientDatasetMode(true);
    m().StartTransaction(QStringLiteral("c"));
    insertRow(*x, 1);
    EXPECT_NE(errorMessageOf<Exception>([&] { insertRow(*x, 1); }), QStringLiteral("<no error>"));
    EXPECT_EQ(logLines(QStringLiteral("\\uXDS\\cinsert - ")), 1);
    // The failed row is still buffered: with another id it goes in.
    x->Submit(QStringLiteral("id"), QStringLiteral("2"), QStringLiteral("n"));
    x->insert(QStringLiteral("cs_t"));
    m().Commit(QStringLiteral("c"));
    EXPECT_EQ(count(), 2);

    x->Submit(QStringLiteral("nosuch"), QStringLiteral("1"), QStringLiteral("n"));
    EXPECT_NE(errorMessageOf<Exception>([&] { x->update(QStringLiteral("cs_t"), QStringLiteral("id = 1")); }),
              QStringLiteral("<no error>"));
    EXPECT_EQ(logLines(QStringLiteral("\\uXDS\\cupdate - ")), 1);
}

TEST_P(ClientSession, AWriteAfterALostConnectionRunsAgainOnceReconnected) {
    std::unique_ptr<TXDS> x(m().GetXDS());
    x->SetClientDatasetMode(true);
    killSession();
    insertRow(*x, 1);
    EXPECT_EQ(count(), 1);

    // Asked to report it, the reconnection ends the write with a message, once.
    m().gf->RaiseErrOnDBReconnect = true;
    killSession();
    EXPECT_EQ(errorMessageOf<Exception>([&] { insertRow(*x, 2); }), QStringLiteral("Network issue. Please try again."));
    EXPECT_FALSE(m().gf->RaiseErrOnDBReconnect);
    EXPECT_EQ(count(), 1);
    x->insert(QStringLiteral("cs_t"));
    EXPECT_EQ(count(), 2);
}

INSTANTIATE_TEST_SUITE_P(Servers, ClientSession, ::testing::Values("postgresql", "mariadb"),
                         [](const auto& info) { return QString::fromLatin1(info.param) == u"postgresql" ? "Postgres" : "MariaDb"; });

}  // namespace
