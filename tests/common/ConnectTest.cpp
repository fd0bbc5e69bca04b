// The connection registry: loading "mvapps.xml", building and finding connection records, and
// writing connection elements.
#include <gtest/gtest.h>

#include <QFile>
#include <sys/stat.h>

#include "AnsiCodec.h"
#include "TestSupport.h"
#include "UiServices.h"
#include "sql/SqlConnection.h"
#include "uConnect.h"

using testsupport::TempDir;

namespace {

// Gives the permission bits of a file, without the file type bits that st_mode also holds. A file
// that can't be examined gives -1, which equals no real mode and so fails a comparison.
int fileMode(const QString& path)
{
    struct stat st {};
    if (stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 0777);
}

// Keeps document order and repeated names, so comparing the list checks the sequence of the
// elements as well as their presence.
QStringList childNames(const XmlNode& node)
{
    QStringList names;
    for (int i = 0; i < node.ChildCount(); ++i) names << node.Child(i).NodeName();
    return names;
}

// Each entry exercises a reading rule. Sales has mixed case and blanks around its version, Stock
// an empty password, and Books a remote address. Legacy offers its database only as an attribute
// and an upper-case tag, and Broken has an element where text is expected.
const char kConnections[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<connections show="t">
  <Sales><type>db</type><structurl/><db>PostgreSQL</db><driver>DBX</driver><version> 15.2 </version>
    <dbcon>LocalHost\MolvarDB</dbcon><dbuser>SalesUser</dbuser><pwd>0001016800040003</pwd><dataurl/></Sales>
  <Stock><type>db</type><db>MS SQL</db><driver>Ado</driver><version>2012</version>
    <dbcon>SqlBox</dbcon><dbuser>stock</dbuser><pwd></pwd></Stock>
  <Books remoteconnection="true"><type>db</type><db>PostgreSQL</db><driver>dbx</driver>
    <dbcon>books</dbcon><dbuser>BooksApp</dbuser><remoteurl>http://127.0.0.1:8080/</remoteurl></Books>
  <Legacy db="oracle"><DB>oracle</DB><driver>odbc</driver></Legacy>
  <Broken><db><name>oracle</name></db><driver>dbx</driver></Broken>
</connections>
)";

// Each test gets its own folder standing in for the current folder and non-interactive UI
// services whose shown texts it can read.
class ConnectTest : public ::testing::Test {
protected:
    TempDir dir;
    // Not an owner: the object belongs to the global UI services and stays valid until SetUi
    // installs another one.
    NonInteractiveUi* ui = nullptr;

    void SetUp() override
    {
        // The raw pointer must be taken before the move, which leaves `services` empty. The sink
        // that does nothing replaces the output of shown texts, while Shown() still records them
        // for the tests.
        auto services = std::make_unique<NonInteractiveUi>();
        services->SetSink([](const QString&) {});
        ui = services.get();
        SetUi(std::move(services));
    }
    // Installs fresh services so that later tests don't see this test's recorded texts or
    // termination request. `ui` must not be used after this.
    void TearDown() override { SetUi(std::make_unique<NonInteractiveUi>()); }

    QString file() const { return dir.file("mvapps.xml"); }
    void writeFile(const QByteArray& bytes) const { dir.write("mvapps.xml", bytes); }
    // The file is written before the registry is built because the constructor already loads it,
    // or creates it when it is missing. A second call in the same test overwrites the file.
    std::unique_ptr<TPConnect> registry(const QByteArray& text = kConnections)
    {
        writeFile(text);
        return std::make_unique<TPConnect>(dir.path());
    }
};

}  // namespace

TEST_F(ConnectTest, MissingFileIsCreatedWithAnEmptyRootForTheOwnerOnly)
{
    // No file has been written at this point, so the constructor meets an empty folder and has to
    // create the file itself.
    TPConnect reg(dir.path());
    ASSERT_TRUE(QFile::exists(file()));
    EXPECT_EQ(fileMode(file()), 0600);
    ASSERT_TRUE(reg.xml);
    EXPECT_EQ(reg.xml->DocumentElement().NodeName(), QStringLiteral("connections"));
    EXPECT_EQ(reg.xml->DocumentElement().ChildCount(), 0);
    // Reads the file through a separate document, so the check covers what reached the disk and
    // not just the registry's copy in memory.
    XmlDocument written;
    written.LoadFromFile(file());
    EXPECT_EQ(written.DocumentElement().NodeName(), QStringLiteral("connections"));
    EXPECT_FALSE(written.DocumentElement().HasChildNodes());
    EXPECT_TRUE(ui->Shown().isEmpty());
    EXPECT_FALSE(ui->TerminateRequested());
    // A registry of that folder now reads the created file and registers names with empty values.
    reg.AddConnection(QStringLiteral("Sales"));
    // The new file has no Sales element. That is no exception: the record is made with empty
    // values, and the empty driver then gives the error text.
    EXPECT_EQ(reg.Connection->DbType, QString());
    EXPECT_EQ(reg.ErrorStr, QStringLiteral("Improper Driver"));
}

TEST_F(ConnectTest, UnreadableFileIsReportedAndLaterConnectsFailCleanly)
{
    // The contents are nothing at all, blanks only, a tag that is never closed, two root elements
    // and plain text. None of them is a well-formed document.
    const QByteArray files[] = {"", "   \r\n", "<connections><Sales></connections>", "<connections/><second/>",
                                "not xml at all"};
    for (const QByteArray& bytes : files) {
        SCOPED_TRACE(bytes.toStdString());
        // The fixture has already run this once. Running it again gives each file new UI services,
        // without which the number of shown texts would grow from pass to pass.
        SetUp();
        auto reg = registry(bytes);
        EXPECT_EQ(ui->Shown().size(), 1);
        EXPECT_TRUE(ui->TerminateRequested());
        EXPECT_FALSE(reg->xml);
        // The constructor itself doesn't throw; it reports the problem and leaves `xml` null.
        // Registering later must raise an exception instead of using that null document.
        EXPECT_THROW(reg->AddConnection(QStringLiteral("Sales")), Exception);
        EXPECT_THROW(reg->RemoteConnect(QStringLiteral("Sales")), Exception);
        EXPECT_TRUE(reg->Connections.isEmpty());
        EXPECT_EQ(dir.read("mvapps.xml"), bytes);   // the file is left as it was
    }
}

TEST_F(ConnectTest, DirectConnectionsTakeTheFileValuesByTheReadingRules)
{
    auto reg = registry();
    // The timeout and the events are set before the first AddConnection because the records take
    // them over when they are made.
    reg->dbtimeout = 45;
    int reconnects = 0;
    // Counts its calls and returns true each time, so the test can tell later whether registering
    // itself called it.
    reg->ReConnectToDatabase = [&] { return ++reconnects > 0; };
    reg->ServerDateTime = [] { return TDateTime(45000.5); };

    // The columns show the rules: type, driver and database name are lower-cased, "PostgreSQL" is
    // shortened to "postgre", and the version is trimmed from " 15.2 " to "15.2". User name and
    // password keep their exact text.
    const struct {
        const char* name;
        const char* dbType;
        const char* driver;
        const char* dbName;
        const char* version;
        const char* project;
        const char* pword;
        const char* error;
        bool dbx, ado;
    } cases[] = {
        {"Sales", "postgre", "dbx", "localhost\\molvardb", "15.2", "SalesUser", "0001016800040003", "", true, false},
        {"Stock", "ms sql", "ado", "sqlbox", "2012", "stock", "", "", false, true},
        {"Books", "postgre", "dbx", "books", "", "BooksApp", "", "", true, false},
        // Tags are case-sensitive and attributes are not read: no db, and an improper driver.
        {"Legacy", "", "odbc", "", "", "", "", "Improper Driver", false, false},
        {"Nowhere", "", "", "", "", "", "", "Improper Driver", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reg->AddConnection(QString::fromLatin1(c.name));
        const pConnection rec = reg->Connection;
        ASSERT_TRUE(rec);
        EXPECT_EQ(reg->Connections.last(), rec);
        EXPECT_EQ(rec->ConnectionName, QString::fromLatin1(c.name));
        EXPECT_EQ(rec->DbType, QString::fromLatin1(c.dbType));
        EXPECT_EQ(rec->Driver, QString::fromLatin1(c.driver));
        EXPECT_EQ(rec->DBDriver, QString::fromLatin1(c.driver));
        EXPECT_EQ(rec->DbName, QString::fromLatin1(c.dbName));
        EXPECT_EQ(rec->MsDBverno, QString::fromLatin1(c.version));
        EXPECT_EQ(rec->ProjectName, QString::fromLatin1(c.project));
        EXPECT_EQ(rec->PWord, QString::fromLatin1(c.pword));
        EXPECT_EQ(reg->ErrorStr, QString::fromLatin1(c.error));
        // Empty for Books too, although the file gives it a remote address. Direct registration
        // leaves the address out; RemoteConnect reads it.
        EXPECT_EQ(rec->URL, QString());
        EXPECT_EQ(rec->ConnectNo, -1);
        EXPECT_EQ(rec->SiteNo, 0);
        EXPECT_EQ(rec->LastNo, 0);
        // The driver decides which of the two connection objects is made. With an improper driver
        // both stay empty, yet the record is registered all the same.
        EXPECT_EQ(bool(rec->dbx), c.dbx);
        EXPECT_EQ(bool(rec->ado), c.ado);
        // The registry's timeout reaches ado records; the others keep 0.
        EXPECT_EQ(rec->dbtimeout, c.ado ? 45 : 0);
        ASSERT_TRUE(rec->ReConnectToDatabase && rec->ServerDateTime);
        EXPECT_EQ(rec->ServerDateTime(), 45000.5);
    }
    EXPECT_EQ(reg->Connections.size(), 5);
    EXPECT_EQ(ConnectionsFilePath(), file());

    const pConnection sales = reg->Connections[0];
    EXPECT_EQ(sales->dbx->Profile(), DriverProfile::Dbx);
    EXPECT_EQ(sales->dbx->Dialect(), SqlDialect::PostgreSql);
    // Registering prepares the connection object without opening it, so this test needs no
    // database server.
    EXPECT_FALSE(sales->dbx->Connected());
    const pConnection stock = reg->Connections[1];
    EXPECT_EQ(stock->ado->Profile(), DriverProfile::Ado);
    EXPECT_EQ(stock->ado->Dialect(), SqlDialect::MsSql);
    EXPECT_EQ(stock->ado->Params().connectTimeout, 45);
    EXPECT_EQ(stock->ado->Params().commandTimeout, 45);
    // The record's copy runs the function set on the registry. A count of exactly 1 afterwards
    // shows that none of the five registrations called it.
    EXPECT_TRUE(stock->ReConnectToDatabase());
    EXPECT_EQ(reconnects, 1);
}

TEST_F(ConnectTest, RegisteringAgainOnlyRereadsThePasswordAndErrorsDoNotGoStale)
{
    auto reg = registry();
    reg->AddConnection(QStringLiteral("Legacy"));
    EXPECT_EQ(reg->ErrorStr, QStringLiteral("Improper Driver"));
    // A successful registration must clear the error left by Legacy; otherwise a caller checking
    // ErrorStr would blame the wrong connection.
    reg->AddConnection(QStringLiteral("Sales"));
    EXPECT_EQ(reg->ErrorStr, QString());
    const pConnection sales = reg->Connection;
    // Remembers the object's address to show further down that registering again keeps it. Code
    // holding this pointer therefore stays valid across a second AddConnection.
    SqlConnection* const dbx = sales->dbx.get();

    // Changes the password and the version together. After the second registration the password
    // must be the new one while the version stays at "15.2".
    QByteArray changed(kConnections);
    changed.replace("<pwd>0001016800040003</pwd>", "<pwd>00020160015712300003</pwd>");
    changed.replace("<version> 15.2 </version>", "<version>16</version>");
    writeFile(changed);
    reg->AddConnection(QStringLiteral("Sales"));
    EXPECT_EQ(reg->Connection, sales);
    EXPECT_EQ(reg->Connections.size(), 2);
    EXPECT_EQ(sales->dbx.get(), dbx);
    EXPECT_EQ(sales->PWord, QStringLiteral("00020160015712300003"));
    EXPECT_EQ(sales->MsDBverno, QStringLiteral("15.2"));

    // A thin-client registration of a registered name changes nothing, not even the password.
    writeFile(kConnections);
    reg->RemoteConnect(QStringLiteral("Sales"));
    EXPECT_EQ(reg->Connection, sales);
    EXPECT_EQ(sales->PWord, QStringLiteral("00020160015712300003"));
    EXPECT_EQ(sales->URL, QString());
}

TEST_F(ConnectTest, ThinClientConnectionsKeepTheDialectNameAndGetNoObjectOrEvents)
{
    auto reg = registry();
    reg->ReConnectToDatabase = [] { return true; };
    // Plants an old error text, which a successful RemoteConnect has to clear.
    reg->ErrorStr = QStringLiteral("Improper Driver");
    reg->RemoteConnect(QStringLiteral("Books"));
    const pConnection rec = reg->Connection;
    ASSERT_TRUE(rec);
    // Here the name is lower-cased but not shortened: "PostgreSQL" gives "postgresql", where
    // AddConnection gives "postgre". Code comparing DbType must allow for both forms.
    EXPECT_EQ(rec->DbType, QStringLiteral("postgresql"));
    EXPECT_EQ(rec->Driver, QStringLiteral("dbx"));
    EXPECT_EQ(rec->URL, QStringLiteral("http://127.0.0.1:8080/"));
    EXPECT_EQ(rec->ProjectName, QStringLiteral("BooksApp"));
    EXPECT_EQ(rec->ConnectNo, -1);
    EXPECT_FALSE(rec->dbx || rec->ado);
    // ReConnectToDatabase was set on the registry above, so its absence from the record shows that
    // it is deliberately not handed on to thin-client records.
    EXPECT_FALSE(rec->ReConnectToDatabase || rec->ServerDateTime);
    EXPECT_EQ(reg->ErrorStr, QString());
}

TEST_F(ConnectTest, LocalDatabaseModeLeavesTheDriverEmpty)
{
    auto direct = registry();
    direct->MvrLocalDB = true;
    direct->AddConnection(QStringLiteral("Books"));
    // DBDriver keeps the driver named in the file while Driver is emptied. The connection object
    // is chosen by the emptied value, so none is made and the direct registration reports an
    // improper driver.
    EXPECT_EQ(direct->Connection->Driver, QString());
    EXPECT_EQ(direct->Connection->DBDriver, QStringLiteral("dbx"));
    EXPECT_FALSE(direct->Connection->dbx || direct->Connection->ado);
    EXPECT_EQ(direct->ErrorStr, QStringLiteral("Improper Driver"));

    // A second registry is needed because Books is already registered in the first one, where
    // RemoteConnect would leave the existing record as it is.
    TPConnect remote(dir.path());
    remote.MvrLocalDB = true;
    remote.RemoteConnect(QStringLiteral("Books"));
    EXPECT_EQ(remote.Connection->Driver, QString());
    EXPECT_EQ(remote.Connection->DBDriver, QStringLiteral("dbx"));
    // The empty Driver is no error here, since a thin-client record gets no connection object
    // anyway.
    EXPECT_EQ(remote.ErrorStr, QString());
}

TEST_F(ConnectTest, ElementsHoldingElementsAndMissingFilesRegisterNothing)
{
    auto reg = registry();
    // The db element of Broken holds another element, so it can't be read as text. The error comes
    // before the record joins the list, so no half-filled record stays behind.
    EXPECT_THROW(reg->AddConnection(QStringLiteral("Broken")), EXmlError);
    EXPECT_THROW(reg->RemoteConnect(QStringLiteral("Broken")), EXmlError);
    EXPECT_TRUE(reg->Connections.isEmpty());

    // Removed after the registry has loaded it. The exceptions below show that registering a new
    // name opens the file again rather than relying on the copy in memory.
    QFile::remove(file());
    EXPECT_THROW(reg->AddConnection(QStringLiteral("Sales")), EFOpenError);
    EXPECT_THROW(reg->RemoteConnect(QStringLiteral("Sales")), EFOpenError);
    EXPECT_TRUE(reg->Connections.isEmpty());
}

TEST_F(ConnectTest, ConnectionDocumentOfTheOwnerStandsInForTheFile)
{
    auto reg = registry();
    // With the file gone, the values below can come from nowhere but the document handed over in
    // conXML.
    QFile::remove(file());
    // The root itself is the connection element here, with no list around it. Its tag "Edited"
    // need not match the name being registered, and the record takes the name passed in.
    auto doc = std::make_shared<XmlDocument>();
    doc->LoadFromXml(QStringLiteral("<Edited><db>MariaDB</db><driver>dbx</driver><dbuser>shop</dbuser>"
                                    "<dbcon>DbHost</dbcon><pwd>0000</pwd><remoteurl>http://x/</remoteurl></Edited>"));
    reg->conXML = doc;
    reg->AddConnection(QStringLiteral("Trial"));
    EXPECT_EQ(reg->xml, doc);
    EXPECT_EQ(reg->Connection->ConnectionName, QStringLiteral("Trial"));
    EXPECT_EQ(reg->Connection->DbType, QStringLiteral("mariadb"));
    EXPECT_EQ(reg->Connection->DbName, QStringLiteral("dbhost"));
    EXPECT_EQ(reg->Connection->PWord, QStringLiteral("0000"));
    EXPECT_EQ(reg->Connection->URL, QString());
    // The type stays "mariadb" in the record, but the connection uses the MySQL dialect.
    EXPECT_EQ(reg->Connection->dbx->Dialect(), SqlDialect::MySql);
    // The name contains a blank and so could not be an XML tag, which shows again that the
    // document is used without a search by name.
    reg->RemoteConnect(QStringLiteral("Remote trial"));
    EXPECT_EQ(reg->Connection->URL, QStringLiteral("http://x/"));
}

TEST_F(ConnectTest, FileIsDecodedByItsByteOrderMarkOrAsAnsi)
{
    const QString text = QStringLiteral("<connections><Sales><db>oracle</db><driver>dbx</driver>"
                                        "<dbcon>B\u00fcro</dbcon></Sales></connections>");
    // Copies the text's UTF-16 units as raw bytes, two for each unit, so the length is doubled. No
    // mark is included; it is added in the table below.
    QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    // The ü tells the encodings apart: C3 BC in UTF-8 but the single byte FC in windows-1252,
    // which is not valid UTF-8 there. The expected "büro" also reflects the lower-casing of
    // database names.
    const QByteArray encodings[] = {
        text.toUtf8(),
        QByteArray("\xEF\xBB\xBF") + text.toUtf8(),
        QByteArray("\xFF\xFE") + utf16,
        ToCp1252(text),
    };
    for (const QByteArray& bytes : encodings) {
        auto reg = registry(bytes);
        ASSERT_TRUE(reg->xml) << ui->Shown().join(u' ').toStdString();
        reg->AddConnection(QStringLiteral("Sales"));
        EXPECT_EQ(reg->Connection->DbName, QStringLiteral("b\u00fcro"));
    }
}

TEST_F(ConnectTest, LookupTrimsTheNameAndMatchesCaseExactly)
{
    auto reg = registry();
    // Four calls give three records because the second Sales finds the first. " Lead" is stored
    // with its leading blank.
    for (const char* name : {"Sales", "Stock", " Lead", "Sales"}) reg->AddConnection(QString::fromLatin1(name));
    ASSERT_EQ(reg->Connections.size(), 3);

    // The name looked up is trimmed but the stored one is not. "  Stock" with its tab therefore
    // finds Stock, while " Lead" is cut to "Lead" and no longer equals the stored " Lead".
    const struct { const char* name; int index; } cases[] = {
        {"Sales", 0}, {"  Stock\t", 1}, {"sales", -1}, {"STOCK", -1}, {" Lead", -1}, {"Lead", -1}, {"", -1},
    };
    for (const auto& c : cases) {
        // Starts at a value that is no valid answer, so the check fails if a lookup that finds
        // nothing leaves the index unset.
        int index = 99;
        const pConnection rec = reg->GetConnectionRecord(QString::fromLatin1(c.name), index);
        EXPECT_EQ(index, c.index) << c.name;
        EXPECT_EQ(rec, c.index < 0 ? nullptr : reg->Connections[c.index]) << c.name;
    }

    // Removing an unknown name leaves the list alone but still clears the current connection, so
    // callers must not rely on Connection after any removal.
    reg->RemoveConnection(QStringLiteral("Unknown"));
    EXPECT_EQ(reg->Connection, nullptr);
    EXPECT_EQ(reg->Connections.size(), 3);
    // The name is trimmed here as in the lookup. The later records move up by one, so an index
    // kept from before the removal is no longer right.
    reg->RemoveConnection(QStringLiteral(" Sales "));
    EXPECT_EQ(reg->Connection, nullptr);
    ASSERT_EQ(reg->Connections.size(), 2);
    EXPECT_EQ(reg->Connections[0]->ConnectionName, QStringLiteral("Stock"));
    EXPECT_EQ(reg->Connections[1]->ConnectionName, QStringLiteral(" Lead"));
    int index = 0;
    EXPECT_EQ(reg->GetConnectionRecord(QStringLiteral("Sales"), index), nullptr);
}

TEST_F(ConnectTest, ConnectionElementsAreWrittenInTheFileOrder)
{
    XmlDocument doc;
    XmlNode root = doc.CreateDocumentElement(QStringLiteral("connections"));
    TConnectionElementValues direct;
    direct.db = QStringLiteral("postgre");
    direct.driver = QStringLiteral("dbx");
    direct.dbcon = QStringLiteral("pghost");
    direct.dbuser = QStringLiteral("shop");
    direct.pwd = QStringLiteral("0000123");
    // Starts as a copy of the direct values, so the two elements can differ only by the remote
    // flag and the address.
    TConnectionElementValues remote = direct;
    remote.remote = true;
    remote.remoteurl = QStringLiteral("http://127.0.0.1:9/");
    const XmlNode d = AppendConnectionElement(root, QStringLiteral("Shop"), direct);
    const XmlNode r = AppendConnectionElement(root, QStringLiteral("RemoteShop"), remote);

    // Includes structurl, version and dataurl, for which no value was set: empty elements are
    // written too. A remote element adds its address at the end and carries an attribute as well.
    const QStringList order = {"type", "structurl", "db", "driver", "version", "dbcon", "dbuser", "pwd", "dataurl"};
    EXPECT_EQ(childNames(d), order);
    EXPECT_EQ(d.AttributeCount(), 0);
    EXPECT_EQ(childNames(r), order + QStringList{"remoteurl"});
    EXPECT_EQ(r.Attribute(QStringLiteral("remoteconnection")), QStringLiteral("true"));
    EXPECT_EQ(d.ChildText(QStringLiteral("type")), QStringLiteral("db"));

    // What is written reads back through the registry, and the saved file is the owner's only.
    writeFile("");
    // Gives the existing file mode 0604, readable by others. Saving over it must tighten the mode
    // to 0600 and not keep the old one; the second file covers creation from nothing.
    QFile::setPermissions(file(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    SaveConnectionsFile(doc, file());
    EXPECT_EQ(fileMode(file()), 0600);
    SaveConnectionsFile(doc, dir.file("fresh.xml"));
    EXPECT_EQ(fileMode(dir.file("fresh.xml")), 0600);
    // Loads the saved file in a new registry, so the comparison goes through the disk. The
    // database name was lower case from the start, so the lower-casing while reading doesn't
    // change it.
    TPConnect reg(dir.path());
    reg.RemoteConnect(QStringLiteral("RemoteShop"));
    EXPECT_EQ(reg.Connection->URL, remote.remoteurl);
    EXPECT_EQ(reg.Connection->PWord, direct.pwd);
    reg.AddConnection(QStringLiteral("Shop"));
    EXPECT_EQ(reg.Connection->DbName, direct.dbcon);
    EXPECT_TRUE(reg.Connection->dbx);
}

TEST_F(ConnectTest, RequestElementOfARecordDropsTheFolderAndThePassword)
{
    TConnection rec;
    // The part up to the backslash is dropped: "projects\\sales" becomes the tag "sales". A
    // backslash would not be allowed in an XML name.
    rec.ConnectionName = QStringLiteral("projects\\sales");
    rec.DbType = QStringLiteral("ms sql");
    rec.DBDriver = QStringLiteral("ado");
    // Left empty while DBDriver is set, as in local database mode. The element's driver must
    // therefore come from DBDriver.
    rec.Driver = QString();
    rec.MsDBverno = QStringLiteral("2012");
    rec.DbName = QStringLiteral("sqlbox");
    rec.ProjectName = QStringLiteral("stock");
    // A password is set so that the empty pwd element below proves it was left out on purpose. The
    // element itself stays, keeping the usual order of children.
    rec.PWord = QStringLiteral("0001016800040003");

    XmlDocument doc;
    XmlNode root = doc.CreateDocumentElement(QStringLiteral("root"));
    const XmlNode e = AppendRecordElement(root, rec);
    EXPECT_EQ(e.NodeName(), QStringLiteral("sales"));
    EXPECT_EQ(childNames(e),
              (QStringList{"type", "structurl", "db", "driver", "version", "dbcon", "dbuser", "pwd", "dataurl"}));
    const struct { const char* tag; QString value; } values[] = {
        {"type", QStringLiteral("db")}, {"structurl", QString()}, {"db", rec.DbType}, {"driver", rec.DBDriver},
        {"version", rec.MsDBverno}, {"dbcon", rec.DbName}, {"dbuser", rec.ProjectName}, {"pwd", QString()},
        {"dataurl", QString()},
    };
    for (const auto& v : values) EXPECT_EQ(e.ChildText(QString::fromLatin1(v.tag)), v.value) << v.tag;
}

namespace {

TEST(ConnectionRecord, OnlyMsSqlFrom2012CastsText)
{
    struct Case {
        const char* dbType;
        const char* version;
        bool casts;
    };
    // The database type is compared without regard to case, but the version must be the text
    // "Above 2012"; plain "2012" gives false. The same version with another database type gives
    // false too, so both conditions have to hold.
    const Case cases[] = {
        {"ms sql", "Above 2012", true}, {"MS SQL", "Above 2012", true}, {"ms sql", "2012", false},
        {"ms sql", "2008", false},      {"postgre", "Above 2012", false}, {"mysql", "Above 2012", false},
        {"oracle", "Above 2012", false}, {"access", "Above 2012", false}, {"odbc", "Above 2012", false},
    };
    for (const Case& c : cases) {
        TConnection con;
        con.DbType = QString::fromLatin1(c.dbType);
        con.MsDBverno = QString::fromLatin1(c.version);
        EXPECT_EQ(con.CastsText(), c.casts) << c.dbType << " " << c.version;
    }
}

}  // namespace
