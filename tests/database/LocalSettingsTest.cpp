// Connecting on the thin-client road through a loopback thin-client server that runs the requests
// on the test PostgreSQL server: in local-database mode the application settings arrive through
// the service and the settings step leaves the local configuration copies and the companion
// service's request file; in a remote login the error table row goes through the service.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "AtomicSave.h"
#include "LiveTarget.h"
#include "RtlFormat.h"
#include "TestSupport.h"
#include "ThinClientPeer.h"
#include "XmlDoc.h"
#include "cds/DataPacket.h"
#include "sql/SqlQuery.h"
#include "uDBManager.h"
#include "uDoDebug.h"

namespace {

// Connects a manager through a loopback service and checks what the connection leaves behind:
// settings in memory, configuration copies and a request file on disk, and rows in the error
// table. The fixture keeps two roads to the same PostgreSQL server: a direct connection that seeds
// and inspects tables, and the manager, whose requests pass through the peer. Setup must seed the
// tables and write the connection record before a test connects. The tests then compare files,
// traces, the log and the peer's requests, and change the peer's mode or the tables to provoke
// failures.
const LiveTarget kPostgres{"postgres", "postgre", "dbx"};

// Members are destroyed in reverse order, so the manager goes first, while the peer, the directory
// and the trace list it may still use exist. The directory likewise outlives the scope that was
// built on its path.
class LocalSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        RIVLET_NEED_SERVER(testsupport::postgresServer());
        peer = std::make_unique<ThinClientPeer>();
        cwd = std::make_unique<testsupport::CurrentDirScope>(dir.path());
        db = kPostgres.open();
        // Of the four mvrstructconfig rows, sales and stock qualify, though their letter case
        // differs; other fails on props "web" and more fails on asprops "remote". The extra column
        // is there to be left out of the copy. The null definition for rates checks that an import
        // row without content is still copied.
        for (const char* s :
             {"drop table if exists mvprops", "drop table if exists mvrstructconfig", "drop table if exists mvimportdef",
              "drop table if exists mvconstraints", "create table mvprops (name varchar(20), props text, blobno int)",
              "insert into mvprops values ('app', '<root><props><envvar><siteno>12</siteno><currency>INR</currency>"
              "</envvar></props></root>', 1)",
              "create table mvrstructconfig (stype varchar(10), structname varchar(30), sfield varchar(30), "
              "asprops varchar(30), props varchar(30), extra varchar(10))",
              "insert into mvrstructconfig values ('t', 'sales', 'qty', 'Local Dataset', 'LDS', 'x'), "
              "('t', 'stock', 'item', 'local dataset', 'lds', 'y'), ('t', 'other', 'f', 'local dataset', 'web', 'z'), "
              "('t', 'more', 'f', 'remote', 'lds', 'w')",
              "create table mvimportdef (name varchar(20), def text)",
              "insert into mvimportdef values ('items', '<import/>'), ('rates', null)"})
            db->ExecDirect(QString::fromLatin1(s));
        dir.write(QStringLiteral("config.ini"), "[thinclient]\nhttptimeout=5000\nremoteproject=proj\n");
        // The record contains the peer's address, so the peer must already exist.
        writeConnections(QStringLiteral("dbx"));
        TGeneralFunctions& gf = *m.gf;
        gf.exepath = dir.path();
        gf.MvrLocalDB = true;
        // Replaces the connectivity check with a fixed answer, so the tests do not depend on an
        // outside network.
        gf.InternetCheck = [] { return true; };
        gf.username = QStringLiteral("admin");
        gf.pwd = QStringLiteral("stored-form-of-the-password");
        gf.d_sessionid = QStringLiteral("S1");
        gf.DoDebug->Mvr_logfname = dir.file(QStringLiteral("errors.log"));
        gf.DoDebug->Msg = [this](const QString& line) { traces.append(line); };
        gf.MvProps = std::make_unique<XmlDocument>();
        // Only lang may reach the service request file; the password and the key stand beside it
        // to show that they are left out.
        gf.MvProps->LoadFromXml(QStringLiteral("<root><lang>en</lang><defaultdbpassword>s3cret</defaultdbpassword>"
                                               "<aeskey>k3y</aeskey></root>"));
        gf.LocalProps = gf.MvProps->DocumentElement();
        gf.IntializeLDSObjects(QStringLiteral("app1"));
    }
    void TearDown() override
    {
        // Google Test calls TearDown even when SetUp ended early, and then no connection was
        // opened.
        if (db)
            for (const char* t : {"mvprops", "mvrstructconfig", "mvimportdef"})
                db->ExecDirect(QStringLiteral("drop table if exists ") + QString::fromLatin1(t));
    }

    // Writes the record that ConnectToDatabase("c") finds by its element name. Only the driver
    // varies: "dbx" for local-database mode, empty for the remote login. Calling it again replaces
    // the file, so it must come before the connect it is meant for.
    void writeConnections(const QString& driver) const
    {
        dir.write(QStringLiteral("mvapps.xml"),
                  QStringLiteral("<connections><c remoteconnection=\"true\"><type>db</type><db>postgre</db>"
                                 "<driver>%1</driver><version/><dbcon>%2</dbcon><dbuser>proj</dbuser><pwd/>"
                                 "<remoteurl>%3</remoteurl></c></connections>")
                      .arg(driver, testsupport::postgresServer().database, peer->base())
                      .toUtf8());
    }
    // The folder is taken from the settings object at each call and joined without a separator, so
    // LDSConfigPath has to end with one.
    QString config(const QString& name) const { return m.gf->LDSConfigPath + name + QStringLiteral(".LDS"); }
    // Every row of a saved packet as "a|b|c", the columns first.
    static QStringList packetRows(const QString& file)
    {
        // The file is loaded into a dataset of its own, so the result shows what is on disk and
        // not what the manager holds in memory. A null value becomes an empty text, as in
        // "rates|", and the column line makes the list one longer than the row count.
        ClientDataSet ds;
        LoadPacketFile(ds, file);
        QStringList out, names;
        for (const FieldDef& f : ds.FieldDefs()) names << f.name;
        out << names.join(u'|');
        for (ds.First(); !ds.Eof(); ds.Next()) {
            QStringList row;
            for (int i = 0; i < ds.FieldCount(); ++i) row << ds.Fields(i).Value().toString();
            out << row.join(u'|');
        }
        return out;
    }
    QString logText() const { return QString::fromUtf8(dir.read(QStringLiteral("errors.log"))); }
    static bool privateFile(const QString& file)
    {
        // Qt reports the owner's rights and the current user's rights separately, so a file
        // readable and writable by its owner alone shows both pairs. The comparison is exact: any
        // group, other or execute right fails it.
        return QFileInfo(file).permissions() ==
               (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    }

    // Declared before the manager: the manager's destructor still traces into it.
    QStringList traces;
    ScopedFormatSettings formats{TFormatSettings()};
    testsupport::TempDir dir;
    std::unique_ptr<ThinClientPeer> peer;
    std::unique_ptr<testsupport::CurrentDirScope> cwd;
    std::unique_ptr<SqlConnection> db;
    TDBManager m;
};

TEST_F(LocalSettings, ConnectingLeavesTheConfigurationCopiesAndTheServiceRequest)
{
    ASSERT_TRUE(m.ConnectToDatabase(QStringLiteral("c")));
    TGeneralFunctions& gf = *m.gf;
    // The settings document came through the service.
    EXPECT_EQ(gf.SiteNo, 12);
    // Site 12 and INR stand only in the mvprops row, so finding them here shows that the row was
    // fetched and parsed.
    EXPECT_EQ(gf._MainCurr, "INR");
    EXPECT_TRUE(traces.contains(QStringLiteral("SetDefaults ends ")));

    // Only the local-dataset rows (compared in lower case), only the five columns, in memory too.
    const QStringList lds{"stype|structname|sfield|asprops|props", "t|sales|qty|Local Dataset|LDS",
                          "t|stock|item|local dataset|lds"};
    EXPECT_EQ(packetRows(config(QStringLiteral("LDSConfig"))), lds);
    // An assertion that ends the test, because the following lines dereference the dataset.
    ASSERT_TRUE(gf.LDS_Config_CDS && gf.LDS_Config_CDS->Active());
    EXPECT_EQ(gf.LDS_Config_CDS->RecordCount(), 2);
    EXPECT_EQ(gf.LDS_Config_CDS->FieldByName(QStringLiteral("structname")).Value().toString(), "sales");
    // Every row and column of the import definitions.
    EXPECT_EQ(packetRows(config(QStringLiteral("mvimportdef"))), (QStringList{"name|def", "items|<import/>", "rates|"}));

    const QString requestFile = gf.LDSLocalPath + QStringLiteral("ServiceRequest.LDS");
    XmlDocument request;
    request.LoadFromXml(QString::fromUtf8(ReadFileBytes(requestFile)));
    // Compared as one text, so attribute order counts too. The root element has lost
    // defaultdbpassword and aeskey, while the password attribute carries gf.pwd exactly as setup
    // stored it.
    EXPECT_EQ(request.DocumentElement().Xml(),
              QStringLiteral("<Transaction username=\"admin\" mvrapp=\"proj\" sessionid=\"S1\" "
                             "password=\"stored-form-of-the-password\" lds=\"t\" validate=\"t\" trace=\"false\">"
                             "<root><lang>en</lang></root></Transaction>"));
    for (const QString& f : {config(QStringLiteral("LDSConfig")), config(QStringLiteral("mvimportdef")), requestFile})
        EXPECT_TRUE(privateFile(f)) << f.toStdString();
    // The stored password belongs in the request file but must not appear in the log, and the
    // default database password must not appear there either.
    EXPECT_FALSE(logText().contains(QStringLiteral("stored-form-of-the-password")));
    EXPECT_FALSE(logText().contains(QStringLiteral("s3cret")));
}

// Connects once for good copies, then breaks one source at a time. Each copy stands by itself: a
// failure leaves its earlier file in place, is logged and traced, and does not fail the
// connection.
TEST_F(LocalSettings, AFailedCopyKeepsTheEarlierFileAndTheConnectionStands)
{
    ASSERT_TRUE(m.ConnectToDatabase(QStringLiteral("c")));
    const QStringList earlierImport = packetRows(config(QStringLiteral("mvimportdef")));
    // Fetch again instead of answering from the local dataset cache.
    m.gf->EnableNoLds = true;
    db->ExecDirect(QStringLiteral("drop table mvimportdef"));
    // Mixed case again, to be matched like the first rows. This new row is what shows that the
    // first copy was really renewed.
    db->ExecDirect(QStringLiteral("insert into mvrstructconfig values ('t', 'new', 'f', 'LOCAL DATASET', 'Lds', 'v')"));
    ASSERT_TRUE(m.ConnectToDatabase(QStringLiteral("c")));
    // The first copy is renewed although the second fails.
    EXPECT_EQ(packetRows(config(QStringLiteral("LDSConfig"))).size(), 4);
    EXPECT_EQ(packetRows(config(QStringLiteral("mvimportdef"))), earlierImport);
    EXPECT_TRUE(logText().contains(QStringLiteral("LoadMvImportDefConfig ")));
    EXPECT_TRUE(std::any_of(traces.begin(), traces.end(), [](const QString& l) {
        return l.startsWith(u"LoadMvImportDefConfig ") && l.contains(u"mvimportdef");
    }));
    EXPECT_TRUE(traces.contains(QStringLiteral("SetDefaults ends ")));

    // A service that answers nothing leaves both copies as they were.
    const QStringList earlierLds = packetRows(config(QStringLiteral("LDSConfig")));
    peer->setMode(ThinClientPeer::Mode::Empty);
    // Called directly, without a new connection, so that only the two copies are attempted against
    // the empty answers.
    m.LoadMvConfigs();
    EXPECT_EQ(packetRows(config(QStringLiteral("LDSConfig"))), earlierLds);
    // The dataset in memory keeps its three rows as well, so a failed fetch must not clear it
    // before the answer is known to be usable.
    EXPECT_EQ(m.gf->LDS_Config_CDS->RecordCount(), 3);
    EXPECT_EQ(packetRows(config(QStringLiteral("mvimportdef"))), earlierImport);
    EXPECT_TRUE(logText().contains(QStringLiteral("LoadLDSConfig ")));

    // Outside local-database mode nothing is asked.
    peer->setMode(ThinClientPeer::Mode::Answer);
    // The peer answers normally again, so an unchanged call count can only come from the mode flag
    // and not from a silent service.
    const int calls = peer->calls();
    m.gf->MvrLocalDB = false;
    m.LoadMvConfigs();
    m.gf->MvrLocalDB = true;
    EXPECT_EQ(peer->calls(), calls);
}

TEST_F(LocalSettings, ErrorRowOfARemoteLoginGoesThroughTheService)
{
    // Setup chose local-database mode, in which update_errorlog writes nothing, so it has to be
    // switched off before the remote login is tried.
    m.gf->MvrLocalDB = false;
    m.gf->RemoteLogin = true;
    m.gf->remotedbType = QStringLiteral("postgre");
    // A remote login runs on the service only when its record names no driver of its own.
    writeConnections(QString());
    ASSERT_TRUE(m.ConnectToDatabase(QStringLiteral("c")));
    // The thin-client date template gives the date as text, which the test server keeps as such.
    db->ExecDirect(QStringLiteral("drop table if exists mverrorlog"));
    db->ExecDirect(QStringLiteral("create table mverrorlog (username varchar(20), logdate varchar(30), "
                                  "sname varchar(50), actname varchar(50), errmsg varchar(300))"));
    // The quotes and the backslash would be altered or break the statement if the text were pasted
    // into it; the row read back must equal it character for character.
    const QString message = QStringLiteral("value 'x' for C:\\temp rejected");
    m.update_errorlog(QStringLiteral("uStore"), message);
    // Reads over the direct connection, which checks the table itself and leaves the insert as the
    // last request the peer has seen.
    SqlQuery q(*db);
    q.SetSQL(QStringLiteral("select username, sname, errmsg, logdate from mverrorlog"));
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName(QStringLiteral("username")).value.toString(), "admin");
    EXPECT_EQ(q.FieldByName(QStringLiteral("sname")).value.toString(), "uStore");
    EXPECT_EQ(q.FieldByName(QStringLiteral("errmsg")).value.toString(), message);
    EXPECT_FALSE(q.FieldByName(QStringLiteral("logdate")).value.toString().isEmpty());
    // The texts travel as parameters, never inside the statement.
    const QString request = peer->requests().last();
    EXPECT_TRUE(request.contains(QStringLiteral("<sql>insert into mverrorlog values(:username,"))) << request.toStdString();
    // Looks only at the part before the closing sql tag, since the values follow later in the
    // request. The word "rejected" is a good probe because XML escaping does not change it.
    EXPECT_FALSE(request.left(request.indexOf(QStringLiteral("</sql>"))).contains(QStringLiteral("rejected")));
    // TearDown does not know this table, so the test removes it here.
    db->ExecDirect(QStringLiteral("drop table mverrorlog"));
}

}  // namespace
