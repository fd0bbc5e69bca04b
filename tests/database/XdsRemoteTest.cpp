// The dataset facade on the thin-client road, against a loopback thin-client server that runs
// the requests on the test PostgreSQL server: the same rows, fields and parameters as the direct
// facade, the GetCds request document, retries, service errors, and the local dataset cache.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "AtomicSave.h"
#include "RtlFormat.h"
#include "LiveTarget.h"
#include "TestSupport.h"
#include "ThinClientPeer.h"
#include "UiServices.h"
#include "uDBManager.h"
#include "uXDS.h"

using testsupport::errorMessageOf;

// Reaches the facade's remote write routines, which the row-editing and large-object operations
// call.
struct XdsRemoteAccess {
    static void Insert(TXDS& x, const QString& t) { x.rinsert(t); }
    static void Update(TXDS& x, const QString& t, const QString& w) { x.rupdate(t, w); }
    static void Delete(TXDS& x, const QString& t, const QString& w) { x.rdelete(t, w); }
    static bool Find(TXDS& x, const QString& t, const QString& w) { return x.RFindRecord(t, w); }
    static void WriteBlob(TXDS& x, const QString& f, const QString& t, const QString& w, const QString& file) {
        x.RWriteBlob(f, t, w, file);
    }
    static void WriteMemo(TXDS& x, const QString& f, const QString& t, const QString& w, const QString& file) {
        x.RWriteMemo(f, t, w, file);
    }
};

namespace {

const LiveTarget kPostgres{"postgres", "postgre", "dbx"};

class XdsRemote : public ::testing::Test {
protected:
    void SetUp() override {
        RIVLET_NEED_SERVER(testsupport::postgresServer());
        peer = std::make_unique<ThinClientPeer>();
        cwd = std::make_unique<testsupport::CurrentDirScope>(dir.path());
        writeConfig(5000);
        kPostgres.connect(direct);
        remoteCon.ConnectionName = QStringLiteral("apps\\conn1");
        remoteCon.ProjectName = QStringLiteral("folder\\proj");
        remoteCon.DbType = QStringLiteral("postgre");
        remoteCon.DBDriver = QStringLiteral("dbx");
        remoteCon.MsDBverno = QStringLiteral("15");
        remoteCon.DbName = QStringLiteral("molvardb");
        gf.MvrLocalDB = true;
        gf.bIsRivlet = true;
        // The direct road's date template: the test server runs the statements as they come.
        WriteDialectProfile(gf, QStringLiteral("postgre"), false);
        gf.d_sessionid = QStringLiteral("S1");
        gf.InternetCheck = [this] { return online; };
        gf.DoDebug->Msg = [this](const QString& line) { traces.append(line); };
        gf.DoDebug->Mvr_logfname = dir.file(QStringLiteral("errors.log"));
        gf.MvProps = std::make_unique<XmlDocument>();
        gf.MvProps->LoadFromXml(QStringLiteral("<root><lang>en</lang><defaultdbpassword>s3cret</defaultdbpassword>"
                                               "<aeskey>k3y</aeskey></root>"));
        gf.LocalProps = gf.MvProps->DocumentElement();
        gf.IntializeLDSObjects(QStringLiteral("app1"));
        run(QStringLiteral("drop table if exists xr_t"));
        run(QStringLiteral("create table xr_t (id int primary key, i int, n numeric(12,4), f double precision, "
                           "d date, ts timestamp, c varchar(20), m text, b bytea)"));
    }
    void TearDown() override {
        if (direct.dbx) run(QStringLiteral("drop table if exists xr_t"));
        SetUi(std::make_unique<NonInteractiveUi>());
    }

    void writeConfig(int timeoutMs) {
        dir.write(QStringLiteral("config.ini"),
                  QStringLiteral("[thinclient]\nurl=%1\nhttptimeout=%2\nremoteproject=proj\n")
                      .arg(peer->base())
                      .arg(timeoutMs)
                      .toUtf8());
    }
    void run(const QString& s) { direct.dbx->ExecDirect(s); }
    std::unique_ptr<TXDS> remote(const QString& name = QStringLiteral("xds1")) {
        return std::make_unique<TXDS>(name, nullptr, &remoteCon, &gf);
    }
    std::unique_ptr<TXDS> directFacade() { return std::make_unique<TXDS>(QStringLiteral("d1"), nullptr, &direct, &gf); }
    QString logText() const { return QString::fromUtf8(dir.read(QStringLiteral("errors.log"))); }
    QString lds(const QString& sub) const { return dir.path() + QStringLiteral("LDS/app1/") + sub; }
    QStringList lines(const QString& file) const {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    // Every row of a statement as the field holder shows it: "name=text:type" per field.
    QStringList rowsOf(TXDS& x, const QString& sql, const QStringList& columns) {
        x.SetSqlText(sql);
        x.open();
        QStringList out;
        for (; !x.eof(); x.next()) {
            QStringList row;
            for (const QString& c : columns) {
                TXField* f = x.fieldbyname(c);
                row << c + u'=' + f->AsString() + u':' + FieldTypeName(f->DataType) + u'/' + QString::number(f->DataSize);
            }
            out << row.join(u' ');
        }
        return out;
    }
    int count(const QString& where) {
        SqlQuery q(*direct.dbx);
        q.SetSQL(QStringLiteral("select count(*) from xr_t where ") + where);
        q.Open();
        return q.RowSet()->rows[0][0].toInt();
    }

    ScopedFormatSettings formats{TFormatSettings()};
    testsupport::TempDir dir;
    std::unique_ptr<ThinClientPeer> peer;
    std::unique_ptr<testsupport::CurrentDirScope> cwd;
    TGeneralFunctions gf;
    TConnection direct, remoteCon;
    QStringList traces;
    bool online = true;
};

TEST_F(XdsRemote, RowsAndFieldsReadAsOnTheDirectRoad) {
    run(QStringLiteral("insert into xr_t values (1, 42, 1234.5000, 2.25, '2024-02-29', '2024-02-29 13:45:10', "
                       "'O''Brien', 'line1\nline2', '\\x00ff')"));
    run(QStringLiteral("insert into xr_t (id, ts) values (2, '2024-03-01 00:00:00')"));
    const QString sql = QStringLiteral("select * from xr_t order by id");
    const QStringList cols{"id", "i", "n", "f", "d", "ts", "c", "m"};
    auto d = directFacade();
    const QStringList expected = rowsOf(*d, sql, cols);
    ASSERT_EQ(expected.size(), 2);
    EXPECT_TRUE(expected[0].contains(QStringLiteral("n=1234.5:ftFMTBcd")));
    for (TDataPacketFormat f : {TDataPacketFormat::dfBinary, TDataPacketFormat::dfXMLUTF8, TDataPacketFormat::dfXML}) {
        peer->setFormat(f);
        auto x = remote();
        EXPECT_EQ(rowsOf(*x, sql, cols), expected) << int(f);
        x->first();
        EXPECT_EQ(x->fieldbyname(QStringLiteral("d"))->AsDate(), EncodeDate(2024, 2, 29));
        EXPECT_EQ(x->fieldbyname(QStringLiteral("m"))->AsString(), QStringLiteral("line1\nline2"));
        x->next();
        EXPECT_EQ(x->fieldbyname(QStringLiteral("d"))->AsDate(), EncodeDate(1900, 1, 1));
    }
}

TEST_F(XdsRemote, CursorHolderAndMissingFields) {
    auto x = remote();
    x->SetSqlText(QStringLiteral("select id from xr_t"));
    x->open();
    EXPECT_TRUE(x->eof());
    EXPECT_TRUE(x->isempty());
    for (int id : {3, 1, 2}) run(QStringLiteral("insert into xr_t (id, c) values (%1, 'c%1')").arg(id));
    x->SetSqlText(QStringLiteral("select id, c from xr_t order by id"));
    x->open();
    EXPECT_FALSE(x->isempty());
    QStringList seen;
    for (; !x->eof(); x->next()) seen << x->fieldbyname(QStringLiteral("id"))->AsString();
    EXPECT_EQ(seen, (QStringList{"1", "2", "3"}));
    x->first();
    TXField* a = x->fieldbyname(QStringLiteral("id"));
    EXPECT_EQ(a, x->fieldbyname(QStringLiteral("c")));
    EXPECT_EQ(a->AsString(), QStringLiteral("c1"));
    EXPECT_EQ(x->findfield(QStringLiteral("nosuch")), nullptr);
    EXPECT_EQ(x->findfield(QStringLiteral("ID"))->AsInteger(), 1);
    EXPECT_EQ(errorMessageOf<Exception>([&] { x->fieldbyname(QStringLiteral("nosuch")); }),
              QStringLiteral("Field 'nosuch' not found"));
    // The statement reads back as text; the backend keeps no statement lines.
    EXPECT_EQ(x->SqlText(), QStringLiteral("select id, c from xr_t order by id"));
    EXPECT_TRUE(x->SQL().isEmpty());
    x->close();   // the rows stay, the cache name goes
    EXPECT_TRUE(x->Active());
}

TEST_F(XdsRemote, ParametersByNameAndByPositionReachTheStatement) {
    auto x = remote();
    x->SetSqlText(QStringLiteral("insert into xr_t (id, i, c, n) values (:id, :i, :c, :n)"));
    x->parambyname(QStringLiteral("id"))->SetAsInteger(5);
    x->parambyname(QStringLiteral("i"))->SetAsInteger(-17);
    x->parambyname(QStringLiteral("c"))->SetAsString(QStringLiteral("it's"));
    x->parambyname(QStringLiteral("n"))->SetAsFloat(12.5);
    EXPECT_EQ(x->parambyname(QStringLiteral("c"))->AsString(), QStringLiteral("it's"));
    x->execsql();
    EXPECT_EQ(count(QStringLiteral("id = 5 and i = -17 and c = 'it''s' and n = 12.5")), 1);

    x->SetSqlText(QStringLiteral("insert into xr_t (id, n, ts, c) values (:id, :n, :ts, :c)"));
    x->AssignParam(0, QStringLiteral("6"), QStringLiteral("n"));
    // No number: refused and logged, never sent as 0.
    EXPECT_EQ(errorMessageOf<Exception>([&] { x->AssignParam(1, QStringLiteral("abc"), QStringLiteral("n")); }),
              QStringLiteral("'abc' is not a valid number"));
    EXPECT_TRUE(logText().contains(QStringLiteral("\\uXDS\\RAssignParam - 'abc' is not a valid number")));
    x->AssignParam(1, QString(), QStringLiteral("n"));
    x->AssignParam(2, QStringLiteral("31/12/2024 10:11:12"), QStringLiteral("d"));
    x->AssignParam(3, QStringLiteral("x<y&z"), QStringLiteral("c"));
    x->execsql();
    EXPECT_EQ(count(QStringLiteral("id = 6 and n = 0 and ts = '2024-12-31 10:11:12' and c = 'x<y&z'")), 1);
    EXPECT_EQ(errorMessageOf<Exception>([&] { x->AssignParam(4, QStringLiteral("1"), QStringLiteral("n")); }),
              QStringLiteral("List index out of bounds (4)"));

    x->SetSqlText(QStringLiteral("select c from xr_t where id = :id"));
    x->AssignParam(0, QStringLiteral("6"), QStringLiteral("n"));
    x->open();
    EXPECT_EQ(x->fieldbyname(QStringLiteral("c"))->AsString(), QStringLiteral("x<y&z"));
}

TEST_F(XdsRemote, RequestDocumentInItsExactForm) {
    // A remote login outside local-database mode: the connection element comes first.
    gf.MvrLocalDB = false;
    gf.RemoteLogin = true;
    run(QStringLiteral("insert into xr_t (id) values (1)"));
    auto x = remote();
    x->SetSqlText(QStringLiteral("select id from xr_t where id = :a and ts is distinct from :b and c is distinct from :c "
                                 "and m is distinct from :t and b is distinct from :bl"));
    x->AssignParam(0, QStringLiteral("1"), QStringLiteral("n"));
    x->AssignParam(1, QStringLiteral("29/02/2024 13:45:10"), QStringLiteral("d"));
    x->AssignParam(2, QStringLiteral("a&b"), QStringLiteral("c"));
    x->CDS->Params()[3].SetMemo(QStringLiteral("memo"));
    x->CDS->Params()[4].SetBlob(QByteArray("raw"));
    x->parambyname(QStringLiteral("t"))->SetAsString(QStringLiteral("memo"));
    x->parambyname(QStringLiteral("bl"))->SetAsString(QStringLiteral("raw"));
    x->open();
    EXPECT_FALSE(x->isempty());
    EXPECT_EQ(x->LastRequestXml(),
              QStringLiteral("<root mvrapp=\"proj\" sessionid=\"S1\" trace=\"false\"><conn1><type>db</type><structurl/>"
                             "<db>postgre</db><driver>dbx</driver><version>15</version><dbcon>molvardb</dbcon>"
                             "<dbuser>folder\\proj</dbuser><pwd/><dataurl/></conn1><root><lang>en</lang></root>"
                             "<sql>select id from xr_t where id = :a and ts is distinct from :b and c is distinct from :c "
                             "and m is distinct from :t and b is distinct from :bl</sql><params><p0 type=\"n\">1</p0><p1 type=\"d\">29/02/2024 13:45:10</p1>"
                             "<p2 type=\"c\">a&amp;b</p2><p3 type=\"t\">memo</p3><p4 type=\"b\">raw</p4></params></root>"));
    EXPECT_EQ(peer->requests().last(), x->LastRequestXml());

    // A large-object write: the flag comes first and the content travels in Base64.
    gf.MvrLocalDB = true;
    gf.RemoteLogin = false;
    const QByteArray content("\x00\x01PK\xff", 5);
    dir.write(QStringLiteral("blob.bin"), content);
    auto w = remote();
    XdsRemoteAccess::WriteBlob(*w, QStringLiteral("b"), QStringLiteral("xr_t"), QStringLiteral("id = 1"),
                               dir.file(QStringLiteral("blob.bin")));
    EXPECT_EQ(w->LastRequestXml(),
              QStringLiteral("<root iswritelob=\"true\" mvrapp=\"proj\" sessionid=\"S1\" trace=\"false\"><root><lang>en</lang>"
                             "</root><sql>UPDATE xr_t SET b = :MemoParam WHERE id = 1</sql><params><p0 type=\"b\">") +
                  QString::fromLatin1(content.toBase64()) + QStringLiteral("</p0></params></root>"));
    EXPECT_EQ(count(QStringLiteral("b = '\\x0001504bff'")), 1);

    // A memo keeps its lines and its last line break (as XML text, a line break arrives as a line
    // feed); the next statement goes without the large-object flag.
    dir.write(QStringLiteral("memo.txt"), "one\r\ntwo\nthree\n");
    XdsRemoteAccess::WriteMemo(*w, QStringLiteral("m"), QStringLiteral("xr_t"), QStringLiteral("id = 1"),
                               dir.file(QStringLiteral("memo.txt")));
    EXPECT_EQ(count(QStringLiteral("m = E'one\\ntwo\\nthree\\n'")), 1);
    w->SetSqlText(QStringLiteral("select 1 as one"));
    w->open();
    EXPECT_TRUE(w->LastRequestXml().startsWith(QStringLiteral("<root mvrapp=")));
    EXPECT_TRUE(w->LastRequestXml().endsWith(QStringLiteral("<sql>select 1 as one</sql><params/></root>")));
}

TEST_F(XdsRemote, TransientFailuresAreRetriedThreeTimes) {
    struct Case {
        const char* text;
        int calls;
    };
    for (const Case& c : {Case{"Access violation at address 0040", 4}, Case{"INVALID Source Array", 4},
                          Case{"Invalid class typecast", 4}, Case{"invalid source array and more", 1},
                          Case{"relation \"nosuch\" does not exist", 1}}) {
        const int before = peer->calls();
        peer->setMode(ThinClientPeer::Mode::SoapFault, QString::fromLatin1(c.text));
        auto x = remote();
        x->SetSqlText(QStringLiteral("delete from xr_t"));
        EXPECT_EQ(errorMessageOf<Exception>([&] { x->execsql(); }), QString::fromLatin1(c.text));
        EXPECT_EQ(peer->calls() - before, c.calls) << c.text;
    }
    EXPECT_EQ(logText().count(QStringLiteral("Error in GetDataFromServer Access violation at address 0040")), 4);
    EXPECT_TRUE(logText().contains(QStringLiteral("\\uXDS\\rexec - Invalid class typecast")));

    // A service that does not answer in time: four calls, then the time-out.
    writeConfig(200);
    peer->setMode(ThinClientPeer::Mode::Hold);
    const int before = peer->calls();
    auto x = remote();
    x->SetSqlText(QStringLiteral("delete from xr_t"));
    EXPECT_TRUE(errorMessageOf<Exception>([&] { x->execsql(); }).startsWith(QStringLiteral("The operation timed out")));
    EXPECT_EQ(peer->calls() - before, 4);
    // Recovery: the next statement goes through.
    peer->setMode(ThinClientPeer::Mode::Answer);
    writeConfig(5000);
    x->SetSqlText(QStringLiteral("insert into xr_t (id) values (9)"));
    x->execsql();
    EXPECT_EQ(count(QStringLiteral("id = 9")), 1);
}

TEST_F(XdsRemote, FailedAndEmptyAnswersNeverLeaveEarlierRows) {
    run(QStringLiteral("insert into xr_t (id, c) values (1, 'old')"));
    auto x = remote();
    x->SetSqlText(QStringLiteral("select id, c from xr_t"));
    x->open();
    ASSERT_EQ(x->fieldbyname(QStringLiteral("c"))->AsString(), QStringLiteral("old"));

    peer->setMode(ThinClientPeer::Mode::ServiceError, QStringLiteral("server says no"), 1);
    x->SetSqlText(QStringLiteral("select id, c from xr_t where id = 2"));
    EXPECT_EQ(errorMessageOf<Exception>([&] { x->open(); }), QStringLiteral("server says no"));
    EXPECT_TRUE(x->isempty());
    EXPECT_TRUE(traces.contains(QStringLiteral("Serviceerror in GetDataFromServer server says no")));
    EXPECT_TRUE(logText().contains(QStringLiteral("Serviceerror in GetDataFromServer server says no")));

    peer->setMode(ThinClientPeer::Mode::Empty, QString(), 1);
    x->open();
    EXPECT_TRUE(x->isempty());
    EXPECT_TRUE(x->eof());
    EXPECT_EQ(errorMessageOf<Exception>([&] { x->fieldbyname(QStringLiteral("c")); }),
              QStringLiteral("Field 'c' not found"));
    // A find that the service answers empty finds nothing, so a caller inserts instead of updating.
    peer->setMode(ThinClientPeer::Mode::Empty, QString(), 1);
    EXPECT_FALSE(XdsRemoteAccess::Find(*x, QStringLiteral("xr_t"), QStringLiteral("id = 1")));
    EXPECT_TRUE(XdsRemoteAccess::Find(*x, QStringLiteral("xr_t"), QStringLiteral("id = 1")));
}

TEST_F(XdsRemote, ANewStatementTravelsWithoutTheLastOnesParameters) {
    auto x = remote();
    x->SetSqlText(QStringLiteral("select :a as v"));
    x->AssignParam(0, QStringLiteral("secret-value"), QStringLiteral("c"));
    x->open();
    EXPECT_TRUE(x->LastRequestXml().contains(QStringLiteral("<p0 type=\"c\">secret-value</p0>")));
    x->SetSqlText(QStringLiteral("select 1 as v"));
    x->open();
    EXPECT_TRUE(x->LastRequestXml().endsWith(QStringLiteral("<params/></root>")));
    // Setting the same statement again keeps its parameters.
    x->SetSqlText(QStringLiteral("select :a as v"));
    x->AssignParam(0, QStringLiteral("x"), QStringLiteral("c"));
    x->SetSqlText(QStringLiteral("select :a as v"));
    x->open();
    EXPECT_EQ(x->fieldbyname(QStringLiteral("v"))->AsString(), QStringLiteral("x"));
}

TEST_F(XdsRemote, RowWritesAndWhenTheyAreSent) {
    auto x = remote();
    x->Submit(QStringLiteral("ID"), QStringLiteral("1"), QStringLiteral("n"));
    x->Submit(QStringLiteral("c"), QStringLiteral("it's"), QStringLiteral("c"));
    x->Submit(QStringLiteral("ts"), QStringLiteral("01/02/2024 03:04:05"), QStringLiteral("d"));
    XdsRemoteAccess::Insert(*x, QStringLiteral("xr_t"));
    EXPECT_EQ(count(QStringLiteral("id = 1 and c = 'it''s' and ts = '2024-02-01 03:04:05'")), 1);
    x->ClearEdit();
    x->Submit(QStringLiteral("c"), QStringLiteral("new"), QStringLiteral("c"));
    XdsRemoteAccess::Update(*x, QStringLiteral("xr_t"), QStringLiteral("id = 1"));
    EXPECT_EQ(count(QStringLiteral("c = 'new'")), 1);
    EXPECT_TRUE(XdsRemoteAccess::Find(*x, QStringLiteral("xr_t"), QStringLiteral("id = 1")));

    // Neither direct saving nor this program: the statement stays unsent.
    gf.bIsRivlet = false;
    const int before = peer->calls();
    XdsRemoteAccess::Delete(*x, QStringLiteral("xr_t"), QStringLiteral("id = 1"));
    x->SetSqlText(QStringLiteral("delete from xr_t"));
    x->execsql();
    EXPECT_EQ(peer->calls(), before);
    gf.IsLDSDirectSave = true;
    XdsRemoteAccess::Delete(*x, QStringLiteral("xr_t"), QStringLiteral("id = 1"));
    EXPECT_EQ(count(QStringLiteral("true")), 0);

    // Without a network the direct save fails at once.
    online = false;
    x->SetSqlText(QStringLiteral("delete from xr_t"));
    EXPECT_EQ(errorMessageOf<Exception>([&] { x->execsql(); }),
              QStringLiteral("Network connection failed. Please check your network connection."));
}

TEST_F(XdsRemote, SecretsStayOutOfRequestsAndTheErrorLog) {
    auto x = remote();
    x->SetCDSName(QStringLiteral("q_secret"));
    x->SetSqlText(QStringLiteral("select :p as v"));
    x->AssignParam(0, QStringLiteral("hunter2"), QStringLiteral("c"));
    x->open();
    EXPECT_EQ(x->fieldbyname(QStringLiteral("v"))->AsString(), QStringLiteral("hunter2"));
    // The settings copy leaves out the password and key settings, in the request and its file.
    EXPECT_TRUE(x->LastRequestXml().contains(QStringLiteral("<root><lang>en</lang></root>")));
    const QString requestFile = QString::fromUtf8(dir.read(QStringLiteral("LDS/app1/NYKCDSRequest/LDS_0.LDS")));
    EXPECT_TRUE(requestFile.contains(QStringLiteral("<lang>en</lang>")));
    for (const QString& secret : {QStringLiteral("s3cret"), QStringLiteral("k3y")}) {
        EXPECT_FALSE(x->LastRequestXml().contains(secret));
        EXPECT_FALSE(requestFile.contains(secret));
    }
    // The cache key holds the parameter value: traced, never logged.
    EXPECT_TRUE(traces.contains(QStringLiteral("CDSName q_secret~hunter2")));
    // A failed call logs its request without the parameter values.
    peer->setMode(ThinClientPeer::Mode::SoapFault, QStringLiteral("boom"), 1);
    x->SetCDSName(QStringLiteral("nolds_q"));
    x->SetSqlText(QStringLiteral("select :p as w"));
    x->AssignParam(0, QStringLiteral("hunter2"), QStringLiteral("c"));
    EXPECT_EQ(errorMessageOf<Exception>([&] { x->open(); }), QStringLiteral("boom"));
    EXPECT_TRUE(logText().contains(QStringLiteral("<p0 type=\"c\">***</p0>")));
    // A mismatch of a cached request is logged the same way.
    x->SetCDSName(QStringLiteral("q_secret"));
    x->SetSqlText(QStringLiteral("select :p as v, 2 as two"));
    x->AssignParam(0, QStringLiteral("hunter2"), QStringLiteral("c"));
    x->open();
    EXPECT_TRUE(logText().contains(QStringLiteral("Mismatch LDS found")));
    EXPECT_FALSE(logText().contains(QStringLiteral("hunter2")));
    // The cache is the user's alone.
    const auto others = QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    for (const QString& f : {lds(QStringLiteral("Download/LDS_0.LDS")), lds(QStringLiteral("NYKCDSRequest/LDS_0.LDS")),
                             lds(QStringLiteral("Local/LocalDataSets.LDS")), lds(QString()), lds(QStringLiteral("Download"))})
        EXPECT_EQ(QFileInfo(f).permissions() & others, 0) << f.toStdString();
}

// ---- the local dataset cache ----

TEST_F(XdsRemote, ANamedQueryIsServedFromItsSlotWithoutACall) {
    run(QStringLiteral("insert into xr_t (id, c) values (1, 'one'), (2, 'two')"));
    const auto openNamed = [&](const QString& name, const QString& id, const QString& sql =
                                                                           QStringLiteral("select c from xr_t where id = :id")) {
        auto x = remote();
        x->SetCDSName(name);
        x->SetSqlText(sql);
        x->AssignParam(0, id, QStringLiteral("n"));
        x->open();
        const QString c = x->isempty() ? QString() : x->fieldbyname(QStringLiteral("c"))->AsString();
        x->close();
        EXPECT_TRUE(x->CDSName.isEmpty());
        return c;
    };
    EXPECT_EQ(openNamed(QStringLiteral("q1"), QStringLiteral("1")), QStringLiteral("one"));
    EXPECT_EQ(peer->calls(), 1);
    EXPECT_EQ(lines(lds(QStringLiteral("Local/LocalDataSets.LDS"))), QStringList{QStringLiteral("q1~1")});
    const QStringList stamped = lines(lds(QStringLiteral("Local/LocalDataSetsDTime.LDS")));
    ASSERT_EQ(stamped.size(), 1);
    EXPECT_TRUE(stamped[0].startsWith(QStringLiteral("q1~1$$")));
    TDateTime when = 0;
    EXPECT_TRUE(TryStrToDateTime(stamped[0].mid(6), when));
    EXPECT_TRUE(IsBinaryDataPacket(dir.read(QStringLiteral("LDS/app1/Download/LDS_0.LDS"))));
    EXPECT_EQ(dir.read(QStringLiteral("LDS/app1/NYKCDSRequest/LDS_0.LDS")),
              (peer->requests().last() + QStringLiteral("\r\n")).toUtf8());

    // The same query again (in any letter case): from the file, even after the row changed.
    run(QStringLiteral("update xr_t set c = 'changed' where id = 1"));
    EXPECT_EQ(openNamed(QStringLiteral("q1"), QStringLiteral("1")), QStringLiteral("one"));
    EXPECT_EQ(openNamed(QStringLiteral("Q1"), QStringLiteral("1")), QStringLiteral("one"));
    EXPECT_EQ(peer->calls(), 1);
    // Another parameter value: another key and slot.
    EXPECT_EQ(openNamed(QStringLiteral("q1"), QStringLiteral("2")), QStringLiteral("two"));
    EXPECT_EQ(peer->calls(), 2);
    EXPECT_EQ(lines(lds(QStringLiteral("Local/LocalDataSets.LDS"))), (QStringList{"q1~1", "q1~2"}));
    EXPECT_TRUE(QFileInfo::exists(lds(QStringLiteral("Download/LDS_1.LDS"))));

    // A changed statement under the same key is never served the other's rows: it is fetched
    // into the same slot.
    EXPECT_EQ(openNamed(QStringLiteral("q1"), QStringLiteral("1"), QStringLiteral("select upper(c) as c from xr_t where id = :id")),
              QStringLiteral("CHANGED"));
    EXPECT_EQ(peer->calls(), 3);
    EXPECT_EQ(lines(lds(QStringLiteral("Local/LocalDataSets.LDS"))), (QStringList{"q1~1", "q1~2"}));
    EXPECT_TRUE(logText().contains(QStringLiteral("Mismatch LDS found")));
    // Without its request file a cached file proves nothing: fetched again.
    QFile::remove(lds(QStringLiteral("NYKCDSRequest/LDS_1.LDS")));
    EXPECT_EQ(openNamed(QStringLiteral("q1"), QStringLiteral("2")), QStringLiteral("two"));
    EXPECT_EQ(peer->calls(), 4);
    EXPECT_TRUE(QFileInfo::exists(lds(QStringLiteral("NYKCDSRequest/LDS_1.LDS"))));
    // An empty cache file is fetched again too.
    dir.write(QStringLiteral("LDS/app1/Download/LDS_1.LDS"), QByteArray());
    EXPECT_EQ(openNamed(QStringLiteral("q1"), QStringLiteral("2")), QStringLiteral("two"));
    EXPECT_EQ(peer->calls(), 5);

    // The lists are read back by the next preparation of the application.
    TGeneralFunctions other;
    other.IntializeLDSObjects(QStringLiteral("app1"));
    EXPECT_EQ(other.localDataSetNames.Count(), 2);
}

TEST_F(XdsRemote, UncachedNamesAndFailedFetchesMakeNoSlot) {
    for (const QString& name : {QStringLiteral("nolds_x"), QStringLiteral("a_nolds"), QStringLiteral("NOLDSx"), QString()}) {
        auto x = remote();
        if (!name.isEmpty()) x->SetCDSName(name);
        x->SetSqlText(QStringLiteral("select 1 as one"));
        x->open();
        x->open();
    }
    EXPECT_EQ(peer->calls(), 8);
    gf.EnableNoLds = true;
    auto y = remote();
    y->SetCDSName(QStringLiteral("q"));
    y->SetSqlText(QStringLiteral("select 1 as one"));
    y->open();
    gf.EnableNoLds = false;
    peer->setMode(ThinClientPeer::Mode::ServiceError, QStringLiteral("bad"), 1);
    y->SetCDSName(QStringLiteral("q"));
    EXPECT_EQ(errorMessageOf<Exception>([&] { y->open(); }), QStringLiteral("bad"));
    peer->setMode(ThinClientPeer::Mode::Empty, QString(), 1);
    y->SetCDSName(QStringLiteral("q"));
    y->open();
    EXPECT_EQ(gf.localDataSetNames.Count(), 0);
    EXPECT_FALSE(QFileInfo::exists(lds(QStringLiteral("Local/LocalDataSets.LDS"))));
}

TEST_F(XdsRemote, ExchangeFilesAndChangeLogRepair) {
    run(QStringLiteral("insert into xr_t (id, c) values (1, 'one')"));
    auto x = remote();
    const auto openQ = [&] {
        x->SetCDSName(QStringLiteral("q"));
        x->SetSqlText(QStringLiteral("select id, c from xr_t"));
        x->open();
        return x->fieldbyname(QStringLiteral("c"))->AsString();
    };
    EXPECT_EQ(openQ(), QStringLiteral("one"));
    // The companion service drops a newer copy: it replaces the cache file and is loaded.
    TDataPacket newer;
    newer.Fields = {{QStringLiteral("id"), ftInteger, 0}, {QStringLiteral("c"), ftString, 20}};
    newer.Rows = {{qlonglong(1), QStringLiteral("newer")}};
    dir.write(QStringLiteral("LDS/app1/NYKCDSDownload/LDS_0.LDS"), WriteDataPacket(newer, TDataPacketFormat::dfBinary));
    EXPECT_EQ(openQ(), QStringLiteral("newer"));
    EXPECT_FALSE(QFileInfo::exists(lds(QStringLiteral("NYKCDSDownload/LDS_0.LDS"))));
    EXPECT_TRUE(IsBinaryDataPacket(dir.read(QStringLiteral("LDS/app1/Download/LDS_0.LDS"))));
    // A cache file whose change log does not fit its rows loads after the repair.
    QByteArray xml = WriteDataPacket(newer, TDataPacketFormat::dfXMLUTF8);
    xml.replace("<PARAMS/>", "<PARAMS CHANGE_LOG=\"1 0 4 7 0 4\"/>");
    dir.write(QStringLiteral("LDS/app1/Download/LDS_0.LDS"), xml);
    EXPECT_EQ(openQ(), QStringLiteral("newer"));
    EXPECT_EQ(peer->calls(), 1);
    EXPECT_FALSE(dir.read(QStringLiteral("LDS/app1/Download/LDS_0.LDS")).contains("CHANGE_LOG"));
    // A cache file that cannot be read at all is fetched again.
    dir.write(QStringLiteral("LDS/app1/Download/LDS_0.LDS"), "garbage");
    EXPECT_EQ(openQ(), QStringLiteral("one"));
    EXPECT_EQ(peer->calls(), 2);
    EXPECT_TRUE(logText().contains(QStringLiteral("ropen : Error while loading LDSFile : ")));
}

TEST_F(XdsRemote, OfflineOpensEndEmptyWithOneWarning) {
    auto ui = std::make_unique<NonInteractiveUi>();
    NonInteractiveUi* shown = ui.get();
    SetUi(std::move(ui));
    run(QStringLiteral("insert into xr_t (id, c) values (1, 'one')"));
    auto cached = remote(QStringLiteral("c1"));
    cached->SetCDSName(QStringLiteral("q"));
    cached->SetSqlText(QStringLiteral("select c from xr_t"));
    cached->open();

    auto x = remote();
    x->SetSqlText(QStringLiteral("select id, c from xr_t"));
    x->open();
    ASSERT_FALSE(x->isempty());

    // The service is unavailable: the open ends without rows (none of the last statement's) and
    // the warning comes once.
    gf.bShow_OFFLINE_Msg = true;
    peer->setMode(ThinClientPeer::Mode::HttpError, QStringLiteral("503 Service Unavailable"));
    x->SetSqlText(QStringLiteral("select id, c from xr_t where id > 0"));
    x->open();
    EXPECT_TRUE(x->isempty());
    EXPECT_TRUE(x->eof());
    x->open();
    EXPECT_EQ(shown->Shown(), QStringList{QStringLiteral("Server might be busy or down.Please try again later.")});
    EXPECT_FALSE(gf.bShow_OFFLINE_Msg);
    EXPECT_TRUE(logText().contains(QStringLiteral("Error in ropen Service Unavailable")));
    // A cached query still answers.
    auto again = remote(QStringLiteral("c2"));
    again->SetCDSName(QStringLiteral("q"));
    again->SetSqlText(QStringLiteral("select c from xr_t"));
    again->open();
    EXPECT_EQ(again->fieldbyname(QStringLiteral("c"))->AsString(), QStringLiteral("one"));
    // Without a network connection the warning says so.
    gf.bShow_OFFLINE_Msg = true;
    gf.bIsRivlet = false;
    online = false;
    x->open();
    EXPECT_EQ(shown->Shown().last(), QStringLiteral("This operation / request needs internet connectivity ,Please "
                                                    "check your network connection."));
    // Other errors are raised.
    peer->setMode(ThinClientPeer::Mode::ServiceError, QStringLiteral("relation \"x\" does not exist"));
    EXPECT_EQ(errorMessageOf<Exception>([&] { x->open(); }), QStringLiteral("relation \"x\" does not exist"));
}

TEST_F(XdsRemote, ArchiveCleanUpAndTheDailyStructureList) {
    const TDateTime now = Now();
    const QString archive = gf.LDSArchivePath + gf.GetDayOf(now) + u'/';
    QDir().mkpath(archive);
    TDataPacket p;
    p.Fields = {{QStringLiteral("id"), ftInteger, 0}, {QStringLiteral("mvldsdatadatetime"), ftString, 30}};
    p.Rows = {{qlonglong(1), DateTimeToStr(now - 31)}, {qlonglong(2), DateTimeToStr(now - 29)}, {qlonglong(3), QVariant()}};
    SaveBytesAtomically(archive + QStringLiteral("a.LDS"), WriteDataPacket(p, TDataPacketFormat::dfBinary));
    TDataPacket none = p;
    none.Rows.clear();
    const QByteArray emptyBytes = WriteDataPacket(none, TDataPacketFormat::dfBinary);
    SaveBytesAtomically(archive + QStringLiteral("empty.LDS"), emptyBytes);
    dir.write(QStringLiteral("LDS/app1/Local/LDSTstructData.LDS"), "old line\r\n");
    QFile old(lds(QStringLiteral("Local/LDSTstructData.LDS")));
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    old.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime);
    old.close();

    gf.IntializeLDSObjects(QStringLiteral("app1"));
    const QByteArray cleaned = dir.read(QStringLiteral("LDS/app1/Archive/") + gf.GetDayOf(now) + QStringLiteral("/a.LDS"));
    EXPECT_TRUE(cleaned.startsWith("<?xml"));
    const TDataPacket back = ReadDataPacket(cleaned);
    ASSERT_EQ(back.Rows.size(), 2);
    EXPECT_EQ(back.Rows[0][0].toInt(), 2);
    EXPECT_EQ(back.Rows[1][0].toInt(), 3);
    EXPECT_EQ(dir.read(QStringLiteral("LDS/app1/Archive/") + gf.GetDayOf(now) + QStringLiteral("/empty.LDS")), emptyBytes);
    EXPECT_FALSE(QFileInfo::exists(lds(QStringLiteral("Local/LDSTstructData.LDS"))));
    // Written today, the list is loaded.
    dir.write(QStringLiteral("LDS/app1/Local/LDSTstructData.LDS"), "today line\r\n");
    gf.IntializeLDSObjects(QStringLiteral("app1"));
    EXPECT_EQ(gf.LDSTstructDataList.Count(), 1);
    // Folders and list names.
    EXPECT_EQ(gf.LDSDownloadPath, lds(QStringLiteral("Download/")));
    EXPECT_EQ(gf.NYKRequestFilePath, lds(QStringLiteral("NYKCDSRequest/")));
    EXPECT_EQ(gf.LocalDataSet, lds(QStringLiteral("Local/LocalDataSets.LDS")));
    EXPECT_EQ(gf.LDSUniqueStructFields, lds(QStringLiteral("Config/LDSUniqueStructFields.LDS")));
    for (const char* sub : {"Local", "Download", "Upload", "Hold", "Archive", "Config", "Ping", "NYKCDSDownload",
                            "NYKCDSUpload", "NYKCDSRequest"})
        EXPECT_TRUE(QFileInfo(lds(QString::fromLatin1(sub))).isDir()) << sub;
    EXPECT_THROW(gf.IntializeLDSObjects(QStringLiteral("../x")), EInOutError);
}

}  // namespace
