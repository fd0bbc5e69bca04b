// The database manager: connecting named connections from "mvapps.xml" against the test
// PostgreSQL and MariaDB servers, the dialect profile, the database password sources, the connect
// errors of each dialect, and the MS SQL, Oracle and Access settings through a recording
// connection.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "RtlDateTime.h"
#include "TestSupport.h"
#include "UiServices.h"
#include "sql/RecordingSqlConnection.h"
#include "uDBManager.h"
#include "uXDS.h"

using testsupport::CurrentDirScope;
using testsupport::DbServer;
using testsupport::TempDir;

namespace {

// Plain text values for one connection element. The tests fill it by position, so the field order
// is part of every brace list below: name, db, driver, version, dbcon, dbuser, pwd. Apart from
// name, which becomes the element's tag, each field becomes the text of a child element.
struct ConnDef {
    QString name, db, driver, version, dbcon, dbuser, pwd;
};

// Passwords and user names may hold characters such as & or <, which would break the XML. Only
// element texts pass through here; the connection name is written as a tag unescaped, so it must
// be a valid XML name.
QString xmlEscape(const QString& s) { return s.toHtmlEscaped(); }

// A connections file with one element per definition.
void writeConnections(const TempDir& dir, const QList<ConnDef>& defs, bool remote = false)
{
    QString xml = QStringLiteral("<connections>");
    for (const ConnDef& d : defs) {
        // The remote attribute goes into the opening tag only; the closing tag repeats the bare
        // name.
        xml += u'<' + d.name + (remote ? QStringLiteral(" remoteconnection=\"true\"") : QString()) + u'>';
        const std::pair<const char*, QString> kids[] = {{"type", QStringLiteral("db")}, {"db", d.db},
                                                        {"driver", d.driver},           {"version", d.version},
                                                        {"dbcon", d.dbcon},             {"dbuser", d.dbuser},
                                                        {"pwd", d.pwd}};
        // The two-argument arg() fills both markers in one pass, so a text that itself holds "%1"
        // is written as it stands. Chained arg() calls would replace it.
        for (const auto& [tag, text] : kids)
            xml += QStringLiteral("<%1>%2</%1>").arg(QString::fromLatin1(tag), xmlEscape(text));
        if (remote) xml += QStringLiteral("<remoteurl>http://127.0.0.1:9/</remoteurl>");
        xml += QStringLiteral("</") + d.name + u'>';
    }
    xml += QStringLiteral("</connections>");
    dir.write(QStringLiteral("mvapps.xml"), xml.toUtf8());
}

// The "host:port" form that the dbcon element takes for the PostgreSQL and MariaDB servers.
QString hostPort(const DbServer& s) { return s.host + u':' + QString::number(s.port); }

// A loopback port with nothing listening on it.
int closedPort()
{
    // The socket is bound but never put into listening, and it is closed before the number is
    // returned, so a connect to that port is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero initialisation leaves sin_port at 0, which asks the system to pick a free port during
    // bind.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // getsockname reads the size from len and writes the real one back, so it has to be set first.
    // The call replaces the port 0 in the address with the one the system chose.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    // The address holds the port in network byte order; callers print it as a normal number.
    return ntohs(a.sin_port);
}

// Runs one statement on a new dataset of the manager and returns the first row's column.
QString scalar(TDBManager& m, const QString& sql, const QString& column)
{
    // The caller owns the dataset that GetXDS creates. Here it is destroyed on return, before the
    // manager it belongs to.
    std::unique_ptr<TXDS> x(m.GetXDS());
    x->SetSqlText(sql);
    x->open();
    // The value is copied into a string while the dataset is still open, since the row is left
    // behind by close().
    const QString v = x->fieldbyname(column)->AsString();
    x->close();
    return v;
}

// A temporary current folder holding the connections file and the manager's files.
class DBManagerTest : public ::testing::Test {
protected:
    // The folder has to be declared before the scope that enters it: cwd is initialised from
    // dir.path(), and members are destroyed in reverse order, so the scope ends before the folder
    // object goes.
    TempDir dir;
    CurrentDirScope cwd{dir.path()};

    // Builds a manager that looks for its files in the temporary folder, but does not connect it.
    // Tests change further switches on the result before they call ConnectToDatabase. Pass false
    // where no server date should be asked for.
    std::unique_ptr<TDBManager> manager(bool serverDate = true)
    {
        auto m = std::make_unique<TDBManager>();
        m->gf->exepath = dir.path();
        m->GetServerDT = serverDate;
        // Connection numbers need their database objects; DBSessionTest covers them.
        m->remoteOpen = false;
        return m;
    }
    // Wraps the body in a root element and loads it into the manager's general functions. The body
    // is inserted as raw XML, so callers escape the values themselves. Call it between manager()
    // and ConnectToDatabase, because the settings are used while connecting.
    void localSettings(TDBManager& m, const QString& body)
    {
        dir.write(QStringLiteral("mvprops.xml"), (QStringLiteral("<root>") + body + QStringLiteral("</root>")).toUtf8());
        m.gf->LoadLocalSettings(dir.file(QStringLiteral("mvprops.xml")));
    }
};

// ---- dataset names ----

// Every dataset name draws the session serial: "xds" and the serial's number.
TEST(DatasetNames, DrawTheSessionSerial)
{
    TDBManager m;
    // With session 12 the first draw gives "xds" + "12" + "00001". GetNumber takes the next value
    // from the same counter and pads the session to three digits, "012" + "00002", so the next
    // dataset name continues with 00003.
    m.gf->SesCount = 12;
    EXPECT_EQ(m.NextXDSName(), QStringLiteral("xds1200001"));
    EXPECT_EQ(m.gf->GetNumber(), QStringLiteral("01200002"));
    EXPECT_EQ(m.NextXDSName(), QStringLiteral("xds1200003"));
}

// ---- dialect profile ----

TEST(DialectProfile, ValuesPerDialectAndRoad)
{
    // Blank fillers for the expected list value literals: the direct queries select 101 spaces,
    // the thin ones 44 spaces followed by "ListVal", 51 characters in all.
    const QString b101(101, u' '), b44(44, u' ');
    // One dialect and road with the expected results. The field query is the text
    // WriteDialectProfile returns; the other strings are the values it leaves in the general
    // functions.
    struct Case {
        const char* db;
        bool thin;
        QString currency, lower, forupdate, null, nullcds, dateformat, datestring, query;
    };
    // The road matters as well as the dialect: the two postgre rows differ in nullcds and in the
    // date template, and share the rest. The access row expects "<kept>" because that profile
    // leaves nullcds alone.
    const Case cases[] = {
        {"access", false, "\"currency\"", "lcase", " for update ", "nvl", "<kept>", "dd/mm/yyyy",
         "format(':value', 'dd/mm/yyyy hh:nn:ss')", "Select now() as sdt from dual"},
        {"ms sql", false, "\"currency\"", "lower", " with(holdlock,rowlock) ", "isnull",
         "select lval from dual with(nolock)", "mm/dd/yyyy", "CONVERT(VARCHAR(23), ':value', 101)",
         "SELECT GETDATE()as [sdt]"},
        {"oracle", false, "currency", "lower", " for update ", "nvl", "select lpad(' ', 250, ' ') LVAL from dual",
         "dd-mmm-yyyy", "to_date(':value','dd/mm/yyyy hh24:mi:ss')", "Select sysdate as sdt from dual"},
        {"mysql", false, "currency", "lower", " for update ", "ifnull", "select '" + b101 + "' as lval from dual",
         "YYYY-MM-DD", "date_format(':value', '%Y-%m-%d %T')", "Select sysdate() as sdt "},
        {"mariadb", true, "currency", "lower", " for update ", "nvl", "select '" + b44 + "ListVal' LVal from dual",
         "YYYY-MM-DD", "date_format(':value', '%Y-%m-%d %T')", "Select sysdate() as sdt "},
        {"postgre", false, "currency", "lower", " for update ", "coalesce",
         "select '" + b101 + "'::varchar(250) as lval", "dd/mm/yyyy",
         "to_timestamp(':value','dd/mm/yyyy hh24:mi:ss')", "Select now() as sdt "},
        {"postgre", true, "currency", "lower", " for update ", "coalesce",
         "select '" + b44 + "ListVal'::varchar(250) LVal from dual", "dd/mm/yyyy",
         "format(':value', 'dd/mm/yyyy hh:nn:ss')", "Select now() as sdt "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.db) + (c.thin ? " thin" : " direct"));
        TGeneralFunctions gf;
        // A marker value set beforehand tells a field that was not written from one that was
        // written empty.
        gf.nullcds = QStringLiteral("<kept>");
        // This call has to come first, since it fills the fields that the following lines compare.
        EXPECT_EQ(WriteDialectProfile(gf, QString::fromLatin1(c.db), c.thin), c.query);
        EXPECT_EQ(gf.currencytable, c.currency);
        EXPECT_EQ(gf.SQLLower, c.lower);
        EXPECT_EQ(gf.forupdate, c.forupdate);
        EXPECT_EQ(gf.SqlNull, c.null);
        EXPECT_EQ(gf.nullcds, c.nullcds);
        EXPECT_EQ(gf.dbdateformat, c.dateformat);
        EXPECT_EQ(gf.DbDateString, c.datestring);
    }
    // Names outside the six (compared exactly) write nothing.
    for (const char* other : {"postgresql", "Oracle", "sqlite", ""}) {
        // "postgresql" is the type name used in the connections file, while the profile knows the
        // dialect as "postgre"; "Oracle" fails on its capital letter alone. An unknown name
        // returns an empty query and leaves the fields as they were.
        TGeneralFunctions gf;
        gf.SqlNull = QStringLiteral("<kept>");
        EXPECT_EQ(WriteDialectProfile(gf, QString::fromLatin1(other), false), QString()) << other;
        EXPECT_EQ(gf.SqlNull, "<kept>") << other;
        EXPECT_TRUE(gf.DbDateString.isEmpty()) << other;
    }
}

TEST_F(DBManagerTest, OracleDateTemplateFromLocalSetting)
{
    auto m = manager();
    // The template ends up inside a quoted SQL literal, so each single quote of the setting is
    // doubled: 'T' becomes ''T''. The setting has to be loaded before the profile is written,
    // because the profile builds the template from it.
    localSettings(*m, QStringLiteral("<oradatestring>dd-mm-yyyy 'T' hh24</oradatestring>"));
    WriteDialectProfile(*m->gf, QStringLiteral("oracle"), false);
    EXPECT_EQ(m->gf->DbDateString, "to_date(':value','dd-mm-yyyy ''T'' hh24')");
}

// ---- PostgreSQL and MariaDB ----

TEST_F(DBManagerTest, PostgresConnectsByTrimmedNameWithUserDatabaseSchema)
{
    const DbServer pg = testsupport::postgresServer();
    RIVLET_NEED_SERVER(pg);
    // The dbuser value carries up to three parts separated by backslashes: login user, database
    // and schema. They are checked one by one below as LoginUser, pg_DbName and pg_SchemaName.
    writeConnections(dir, {{"pg", "postgresql", "dbx", "", hostPort(pg), pg.user + u'\\' + pg.database + QStringLiteral("\\public"),
                            TGeneralFunctions::EncryptPwd(pg.password)}});
    auto m = manager();
    // A TDateTime counts days, so the bound of 1.0 / 24 used below allows one hour between the two
    // clocks.
    const TDateTime before = Now();
    m->ConnectToDatabase(QStringLiteral("  pg "));
    // The checks that follow dereference the connection, so the test has to stop here if there is
    // none.
    ASSERT_TRUE(m->Connection);
    EXPECT_EQ(m->Connection->ConnectionName, "pg");
    EXPECT_TRUE(m->Connection->dbx->Connected());
    // The type "postgresql" from the file is turned into the dialect name "postgre", the spelling
    // the profile matches.
    EXPECT_EQ(m->gf->dbase, "postgre");
    EXPECT_EQ(m->gf->SqlNull, "coalesce");
    EXPECT_EQ(m->gf->DbDateString, "to_timestamp(':value','dd/mm/yyyy hh24:mi:ss')");
    EXPECT_EQ(m->LoginUser, pg.user);
    EXPECT_EQ(m->pg_DbName, pg.database);
    EXPECT_EQ(m->pg_SchemaName, "public");
    EXPECT_TRUE(m->ErrorStr.isEmpty());
    // The server's clock, read through the server-date query, is the machine's clock.
    EXPECT_LT(std::abs(m->ServerDateTime - before), 1.0 / 24);

    // Asks the server itself, which proves that the database part of dbuser was used for the
    // session and not only stored in the manager.
    EXPECT_EQ(scalar(*m, QStringLiteral("select current_database() as d"), QStringLiteral("d")), pg.database);
    // The search path lists the login user first and the schema from dbuser second. Blanks are
    // removed so that the spacing after the comma does not matter.
    EXPECT_EQ(scalar(*m, QStringLiteral("select current_setting('search_path') as p"), QStringLiteral("p")).remove(u' '),
              pg.user + QStringLiteral(",public"));
    // Both datasets are declared after the manager and are therefore destroyed before it. Their
    // names must differ although they come from the same connection.
    std::unique_ptr<TXDS> a(m->GetXDS()), b(m->GetXDS());
    EXPECT_NE(a->objectName(), b->objectName());
    // Given an existing dataset, GetXDS hands back that same object, so its owner stays the only
    // one and no second dataset has to be deleted.
    EXPECT_EQ(m->GetXDS(a.get()), a.get());
}

// Each source of the database password, against the real server.
TEST_F(DBManagerTest, PostgresPasswordSources)
{
    const DbServer pg = testsupport::postgresServer();
    RIVLET_NEED_SERVER(pg);
    const QString scrambled = TGeneralFunctions::EncryptPwd(pg.password);
    struct Case {
        const char* what;
        QString pwd;           // the stored pwd value
        bool file;             // a password file holds the scrambled password
        bool defaultSetting;   // defaultdbpassword holds the real password
    };
    // Each row leaves one source that can work. In the second, the stored pwd decodes to a wrong
    // password, so the connect succeeds only if the file is preferred. In the last, the added
    // letter spoils the stored value, and the default setting has to step in.
    const Case cases[] = {
        {"stored pwd", scrambled, false, false},
        {"password file wins over pwd", TGeneralFunctions::EncryptPwd(QStringLiteral("other")), true, false},
        {"default from the local setting", QString(), false, true},
        {"pwd with a letter is ignored", scrambled + u'x', false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString user = pg.user + u'\\' + pg.database;
        writeConnections(dir, {{"pg", "postgresql", "dbx", "", hostPort(pg), user, c.pwd}});
        // The folder is shared by all rows. A password file left by the second row would win over
        // the sources that the later rows want to test.
        QFile::remove(dir.file(pg.user + QStringLiteral(".pwd")));
        // The blanks in front and the line end behind check that the file's content is trimmed
        // before it is decoded. The file is named after the login user alone, without the database
        // part.
        if (c.file) dir.write(pg.user + QStringLiteral(".pwd"), (QStringLiteral("  ") + scrambled + QStringLiteral("\r\n")).toUtf8());
        auto m = manager();
        // The settings are written anew for each row, with an empty root where no default is
        // wanted, so the previous row's default cannot carry over.
        localSettings(*m, c.defaultSetting ? QStringLiteral("<defaultdbpassword>") + xmlEscape(pg.password) + QStringLiteral("</defaultdbpassword>")
                                           : QString());
        m->ConnectToDatabase(QStringLiteral("pg"));
        // LoginPassword holds the decoded password, whichever source it came from.
        EXPECT_EQ(m->LoginPassword, pg.password);
        EXPECT_TRUE(m->Connection->dbx->Connected());
    }
}

// A missing password file and an empty one are different cases. Without a file and with an empty
// pwd the built-in default is tried; an existing empty file means an empty password and stops the
// search there. Neither is the server's password, so both connects must fail.
TEST_F(DBManagerTest, EmptyPasswordFileAndBuiltInDefault)
{
    const DbServer pg = testsupport::postgresServer();
    RIVLET_NEED_SERVER(pg);
    writeConnections(dir, {{"pg", "postgresql", "dbx", "", hostPort(pg), pg.user + u'\\' + pg.database, ""}});
    {
        auto m = manager();
        EXPECT_NE(testsupport::errorMessageOf<Exception>([&] { m->ConnectToDatabase(QStringLiteral("pg")); }),
                  "<no error>");
        // LoginPassword stays filled after the failed connect, which lets the test see which
        // password was tried.
        EXPECT_EQ(m->LoginPassword, "qzv");
    }
    dir.write(pg.user + QStringLiteral(".pwd"), QByteArray());
    auto m = manager();
    EXPECT_NE(testsupport::errorMessageOf<Exception>([&] { m->ConnectToDatabase(QStringLiteral("pg")); }),
              "<no error>");
    EXPECT_TRUE(m->LoginPassword.isEmpty());
    // The connection object exists after the failure too; it is just not open.
    EXPECT_FALSE(m->Connection->dbx->Connected());
}

TEST_F(DBManagerTest, MariaDbAndMySqlConnectWithUserBackslashDatabase)
{
    const DbServer my = testsupport::mariadbServer();
    RIVLET_NEED_SERVER(my);
    const QString user = my.user + u'\\' + my.database;
    writeConnections(dir, {{"maria", "mariadb", "dbx", "", hostPort(my), user, ""},
                           {"my", "mysql", "dbx", "", hostPort(my), user, ""}});
    // Both connections use the same login user, so one password file serves them both.
    dir.write(my.user + QStringLiteral(".pwd"), TGeneralFunctions::EncryptPwd(my.password).toUtf8());
    for (const char* name : {"maria", "my"}) {
        SCOPED_TRACE(name);
        auto m = manager();
        m->ConnectToDatabase(QString::fromLatin1(name));
        // MariaDB runs through the MySQL type on the connection, while the dialect name in the
        // general functions keeps the two apart.
        EXPECT_EQ(m->Connection->DbType, "mysql");
        EXPECT_EQ(m->gf->dbase, name == std::string("maria") ? "mariadb" : "mysql");
        EXPECT_EQ(m->LoginUser, my.user);
        // On the direct road both names give "ifnull". The thin profile for mariadb, tested above,
        // gives "nvl".
        EXPECT_EQ(m->gf->SqlNull, "ifnull");
        EXPECT_EQ(m->gf->DbDateString, "date_format(':value', '%Y-%m-%d %T')");
        EXPECT_LT(std::abs(m->ServerDateTime - Now()), 1.0 / 24);
        EXPECT_EQ(scalar(*m, QStringLiteral("select database() as d"), QStringLiteral("d")), my.database);
        const QString lower = scalar(*m, QStringLiteral("select @@global.lower_case_table_names as v"),
                                     QStringLiteral("v"));
        // The server reports 0 when table names keep their case and are compared by case; every
        // other value has to set the flag.
        EXPECT_EQ(m->gf->lowercase_tablenames, lower != u"0");
    }
}

// In service mode with the service password files, the file carries the full user name.
TEST_F(DBManagerTest, ServiceModeReadsFileUnderFullUserName)
{
    const DbServer my = testsupport::mariadbServer();
    RIVLET_NEED_SERVER(my);
    const QString user = my.user + u'\\' + my.database;
    writeConnections(dir, {{"my", "mysql", "dbx", "", hostPort(my), user, ""}});
    const QString scrambled = TGeneralFunctions::EncryptPwd(my.password);
    // The backslash is an ordinary character in a file name on this platform, so user and database
    // together name one file in the folder, not a file in a subfolder.
    dir.write(user + QStringLiteral(".pwd"), scrambled.toUtf8());
    auto m = manager();
    // Both switches are needed for the full-name lookup and have to be set before connecting. With
    // a file under the short user name only, this test would not find its password.
    m->gf->IsService = true;
    m->gf->ConnectRestDll = true;
    m->ConnectToDatabase(QStringLiteral("my"));
    // dbpwd keeps the scrambled text as read from the file, unlike LoginPassword, which holds the
    // decoded form.
    EXPECT_EQ(m->dbpwd, scrambled);
    EXPECT_TRUE(m->Connection->dbx->Connected());
}

TEST_F(DBManagerTest, ConnectErrorsPerDialect)
{
    const DbServer pg = testsupport::postgresServer();
    const DbServer my = testsupport::mariadbServer();
    RIVLET_NEED_SERVER(pg);
    RIVLET_NEED_SERVER(my);
    const QString closed = QStringLiteral("127.0.0.1:") + QString::number(closedPort());
    const QString pgOk = TGeneralFunctions::EncryptPwd(pg.password);
    const QString myOk = TGeneralFunctions::EncryptPwd(my.password);
    const QString wrong = TGeneralFunctions::EncryptPwd(QStringLiteral("not-the-password"));
    // The mariadb profile answers with this one fixed text both for a wrong password and for a
    // refused connection, whereas postgresql and mysql pass on the server's or client's own words.
    const QString maria = QStringLiteral(
        "Not able to connect specified MariaDB. Please check the connection properties and try again...");
    struct Case {
        ConnDef def;
        QString expected;   // the whole message, or a part of it after "~"
    };
    // The first eight rows fail at the server or on the way to it. The last four are rejected
    // because of the settings themselves: an empty user, an empty dbcon, a user name with a path
    // in it, which would otherwise become part of the password file's name, and the ado driver
    // with mysql.
    const Case cases[] = {
        {{"c", "postgresql", "dbx", "", hostPort(pg), pg.user + u'\\' + pg.database, wrong}, "~password authentication failed"},
        {{"c", "postgresql", "dbx", "", hostPort(pg), pg.user + QStringLiteral("\\no_such_db"), pgOk}, "~\"no_such_db\" does not exist"},
        {{"c", "postgresql", "dbx", "", closed, pg.user + u'\\' + pg.database, pgOk}, "~Connection refused"},
        {{"c", "mysql", "dbx", "", hostPort(my), my.user + u'\\' + my.database, wrong}, "~Access denied"},
        {{"c", "mysql", "dbx", "", hostPort(my), my.user + QStringLiteral("\\no_such_db"), myOk}, "~Unknown database"},
        {{"c", "mysql", "dbx", "", closed, my.user + u'\\' + my.database, myOk}, "~Can't connect"},
        {{"c", "mariadb", "dbx", "", hostPort(my), my.user + u'\\' + my.database, wrong}, maria},
        {{"c", "mariadb", "dbx", "", closed, my.user + u'\\' + my.database, myOk}, maria},
        {{"c", "postgresql", "dbx", "", hostPort(pg), "", pgOk}, "Improper Project Name"},
        {{"c", "mysql", "dbx", "", "", my.user, myOk}, "Improper Database Name"},
        {{"c", "postgresql", "dbx", "", hostPort(pg), QStringLiteral("../x"), pgOk}, "Invalid database user name \"../x\""},
        {{"c", "mysql", "ado", "", hostPort(my), my.user, myOk}, "Improper Driver"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def.db.toStdString() + " " + c.def.dbuser.toStdString() + " " + c.def.dbcon.toStdString());
        writeConnections(dir, {c.def});
        auto m = manager();
        const QString msg = testsupport::errorMessageOf<Exception>([&] { m->ConnectToDatabase(QStringLiteral("c")); });
        // The tilde is only a mark of this table; mid(1) drops it before the search.
        if (c.expected.startsWith(u'~'))
            EXPECT_TRUE(msg.contains(c.expected.mid(1))) << msg.toStdString();
        else
            EXPECT_EQ(msg, c.expected);
    }
}

TEST_F(DBManagerTest, AdoProfileRunsThroughOdbc)
{
    const DbServer pg = testsupport::postgresServer();
    RIVLET_NEED_SERVER(pg);
    writeConnections(dir, {{"pgodbc", "postgresql", "ado", "", hostPort(pg), pg.user + u'\\' + pg.database,
                            TGeneralFunctions::EncryptPwd(pg.password)}});
    auto m = manager();
    m->ConnectToDatabase(QStringLiteral("pgodbc"));
    // The driver value "ado" fills the connection's ado member, where "dbx" fills dbx. The
    // assertion guards the dereference on the next line.
    ASSERT_TRUE(m->Connection->ado);
    EXPECT_EQ(m->Connection->ado->DriverName(), "QODBC");
    EXPECT_EQ(scalar(*m, QStringLiteral("select current_database() as d"), QStringLiteral("d")), pg.database);
}

// Reconnecting keeps the connection object, so datasets built before go on working.
TEST_F(DBManagerTest, ReconnectReopensTheSameConnection)
{
    const DbServer pg = testsupport::postgresServer();
    RIVLET_NEED_SERVER(pg);
    writeConnections(dir, {{"pg", "postgresql", "dbx", "", hostPort(pg), pg.user + u'\\' + pg.database,
                            TGeneralFunctions::EncryptPwd(pg.password)}});
    auto m = manager();
    m->gf->DoDebug->Mvr_logfname = dir.file(QStringLiteral("errors.log"));
    m->ConnectToDatabase(QStringLiteral("pg"));
    // Built before the connection is closed, so that its later use shows it still points to a live
    // connection object.
    std::unique_ptr<TXDS> x(m->GetXDS());
    SqlConnection* before = m->Connection->dbx.get();
    // Closing the connection behind the manager's back stands for a lost one.
    before->Close();
    // This is the connection's own reconnect, a single reopening. The manager's method of the same
    // name, called further down, adds the logging and the questions to the user.
    ASSERT_TRUE(m->Connection->ReConnectToDatabase());
    EXPECT_EQ(m->Connection->dbx.get(), before);
    x->SetSqlText(QStringLiteral("select 1 as one"));
    x->open();
    EXPECT_EQ(x->fieldbyname(QStringLiteral("one"))->AsString(), "1");
    x->close();

    // A password that no longer works: every attempt fails and is logged, the user is asked
    // after each, and Abort ends the program with the answer false.
    auto ui = std::make_unique<NonInteractiveUi>();
    // SetUi takes ownership, so a plain pointer is kept to look at the messages afterwards. It is
    // valid until the SetUi call at the end of the test replaces the object.
    NonInteractiveUi* shown = ui.get();
    ui->SetSink({});
    // One answer for each failed attempt: Retry leads to the second attempt, Abort ends the loop
    // after it. That accounts for two log entries, two messages about the lost connection and one
    // closing message.
    ui->QueueAnswer(UiAnswer::Retry);
    ui->QueueAnswer(UiAnswer::Abort);
    SetUi(std::move(ui));
    // The password file wins over the stored pwd, so from here on the reconnect reads a wrong
    // password although the connections file is unchanged.
    dir.write(pg.user + QStringLiteral(".pwd"), TGeneralFunctions::EncryptPwd(QStringLiteral("stale")).toUtf8());
    EXPECT_FALSE(m->ReConnectToDatabase());
    EXPECT_EQ(QString::fromUtf8(dir.read(QStringLiteral("errors.log"))).count(u"\\uDBManager\\ReConnectToDatabase - "), 2);
    EXPECT_EQ(shown->Shown(), (QStringList{"DataBase Connection lost due to Network problem.",
                                           "DataBase Connection lost due to Network problem.",
                                           "Please contact Network Administrator."}));
    EXPECT_TRUE(shown->TerminateRequested());
    EXPECT_FALSE(shown->Busy());
    // Installs a fresh user interface, so that the termination request recorded here does not
    // reach the tests that run later.
    SetUi(std::make_unique<NonInteractiveUi>());
}

// Neither the password (plain or stored) nor a connection string reaches the trace or the error log.
TEST_F(DBManagerTest, SecretsStayOutOfTraceAndErrorLog)
{
    const DbServer pg = testsupport::postgresServer();
    RIVLET_NEED_SERVER(pg);
    const QString scrambled = TGeneralFunctions::EncryptPwd(pg.password);
    // One connection that succeeds and two that fail, because the error paths write text of their
    // own. All three use the ado driver, whose settings are passed as a connection string holding
    // the password.
    writeConnections(dir, {{"good", "postgresql", "ado", "", hostPort(pg), pg.user + u'\\' + pg.database, scrambled},
                           {"bad", "postgresql", "ado", "", hostPort(pg), pg.user + QStringLiteral("\\no_such_db"), scrambled},
                           {"ms", "ms sql", "ado", "2012", "127.0.0.1", "sa", scrambled}});
    auto m = manager();
    // Both paths are set before tracing is switched on, so that everything is written to the
    // temporary folder, where the test reads it back.
    m->gf->DoDebug->filename = dir.file(QStringLiteral("tracemsg.txt"));
    m->gf->DoDebug->Mvr_logfname = dir.file(QStringLiteral("errors.log"));
    m->gf->DoDebug->SwitchTracing(true);
    m->ConnectToDatabase(QStringLiteral("good"));
    for (const char* name : {"bad", "ms"})
        EXPECT_NE(testsupport::errorMessageOf<Exception>([&] { m->ConnectToDatabase(QString::fromLatin1(name)); }),
                  "<no error>");
    // Destroying the manager first makes sure that anything it still writes on its way out is part
    // of the text examined.
    m.reset();
    const QString written = QString::fromUtf8(dir.read(QStringLiteral("tracemsg.txt")) + dir.read(QStringLiteral("errors.log")));
    // Without this check an empty trace would satisfy all the negative checks below.
    ASSERT_TRUE(written.contains(u"ConnectToDatabase starts"));
    EXPECT_FALSE(written.contains(pg.password));
    EXPECT_FALSE(written.contains(scrambled));
    // Looks for typical pieces of a connection string in any letter case, for instance "PWD={" or
    // "Driver=FreeTDS", and so catches strings that were written without the password.
    EXPECT_FALSE(written.contains(QRegularExpression(QStringLiteral("pwd\\s*=|Driver=|DSN="),
                                                     QRegularExpression::CaseInsensitiveOption)));
}

// ---- dialects without a server here: the settings handed to the driver ----

class RecordedDialects : public DBManagerTest {
protected:
    // The parameters of every connection the factory was asked for, oldest first. The list lives
    // as long as the test, across several managers.
    QList<SqlConnectionParams> made;
    // The newest connection, owned by the manager that asked for it; do not use it after that
    // manager is gone.
    RecordingSqlConnection* last = nullptr;
    // When not empty, each new connection fails its next open with this text. The factory reads it
    // when it is called, so it has to be set before ConnectToDatabase.
    QString failOpen;
    // The rows a new connection answers with; without columns no answer is installed.
    SqlRowSet answer;

    std::unique_ptr<TDBManager> recordingManager()
    {
        auto m = manager(false);
        m->remoteOpen = false;
        // The factory captures the fixture, which outlives the managers because they are local to
        // the test bodies. The parameters are recorded before anything can fail, so they can be
        // checked after a failed open too.
        m->ConnectionFactory = [this](const SqlConnectionParams& p) {
            made.append(p);
            auto c = std::make_unique<RecordingSqlConnection>(p.dialect, p.profile);
            if (!failOpen.isEmpty()) c->FailNextOpen(failOpen);
            if (!answer.columns.isEmpty()) c->AnswerRows(answer);
            // Has to be taken before the move on the next line, which leaves c empty.
            last = c.get();
            return std::unique_ptr<SqlConnection>(std::move(c));
        };
        return m;
    }
};

TEST_F(RecordedDialects, MsSqlConnectionStrings)
{
    // The semicolon and the closing brace both have a meaning in an ODBC connection string. The
    // value must therefore be put in braces with its own closing brace doubled: p;w}d becomes
    // {p;w}}d}.
    const QString secret = QStringLiteral("p;w}d");
    const QString stored = TGeneralFunctions::EncryptPwd(secret);
    struct Case {
        const char* version;
        bool winAuth;
        const char* dbmflag;
        QString expected;
    };
    const QString host = QSysInfo::machineHostName();
    // The versions 2008 and 2012 name the driver and the server, "Above 2012" names a data source.
    // A login uses the user name as the database; the mvrman flag and Windows authentication both
    // use master. With mvrman the stored password goes in undecoded, and with Windows
    // authentication there is no user or password at all.
    const Case cases[] = {
        {"2012", false, "", "Driver=FreeTDS;Server=srv1;UID=sa;PWD={p;w}}d};DATABASE=sa"},
        {"2008", false, "", "Driver=FreeTDS;Server=srv1;UID=sa;PWD={p;w}}d};DATABASE=sa"},
        {"Above 2012", false, "", "DSN=srv1;UID=sa;PWD={p;w}}d};DATABASE=sa"},
        {"Above 2012", false, "mvrman", "DSN=srv1;UID=sa;PWD=" + stored + ";DATABASE=master"},
        {"Above 2012", true, "", "DSN=srv1;Trusted_Connection=Yes;APP=Enterprise;WSID=" + host + ";DATABASE=master"},
        {"2012", true, "", "Driver=FreeTDS;Server=srv1;Trusted_Connection=Yes;DATABASE=master"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + (c.winAuth ? " windows" : " login") + " " + c.dbmflag);
        writeConnections(dir, {{"ms", "ms sql", "ado", c.version, "srv1", "sa", stored}});
        // The fixture is shared by all rows; without clearing, the check below could pass on the
        // parameters of the row before.
        made.clear();
        auto m = recordingManager();
        m->MsWinAuth = c.winAuth;
        m->gf->dbmflag = QString::fromLatin1(c.dbmflag);
        m->ConnectToDatabase(QStringLiteral("ms"));
        // last() must not be called on an empty list, so the test stops here if the factory was
        // never asked.
        ASSERT_FALSE(made.isEmpty());
        EXPECT_EQ(made.last().odbcConnectionString, c.expected);
        EXPECT_EQ(made.last().profile, DriverProfile::Ado);
        EXPECT_EQ(made.last().connectTimeout, 30);
        EXPECT_EQ(m->Connection->dbtimeout, 30);
        EXPECT_TRUE(m->Connection->ado->Connected());
        EXPECT_EQ(m->gf->SqlNull, "isnull");
    }
}

TEST_F(RecordedDialects, MsSqlOpenErrors)
{
    const QString winText = QStringLiteral(
        "Current windows user does not have admin privilege. Alternately you may try with DB login "
        "credentials, if you have. Otherwise please contact your administrator.");
    struct Case {
        const char* version;
        bool winAuth;
        QString error, expected;
    };
    const QString noProvider = QStringLiteral("[unixODBC][Driver Manager]Can't open lib 'FreeTDS'");
    // With a login, either wording of a missing driver gets a hint that depends on the version,
    // and other errors pass unchanged. With Windows authentication a failed login, even after
    // leading blanks, is replaced by the long text, and the missing driver gets no hint.
    const Case cases[] = {
        {"2008", false, "Provider cannot be found", "Provider cannot be found - SQL Server Native Client 10.0 needs to be installed in this system"},
        {"2012", false, noProvider, noProvider + " - SQL Server Native Client 11.0 needs to be installed in this system"},
        {"Above 2012", false, noProvider, noProvider + " - ODBC Driver for SQL Server needs to bo installed in this system"},
        {"2012", false, "Login failed for user 'sa'.", "Login failed for user 'sa'."},
        {"2012", true, "  Login failed for user 'DOM\\me'.", winText},
        {"2012", true, "Provider cannot be found", "Provider cannot be found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        writeConnections(dir, {{"ms", "ms sql", "ado", c.version, "srv1", "sa", ""}});
        failOpen = c.error;
        auto m = recordingManager();
        m->MsWinAuth = c.winAuth;
        EXPECT_EQ(testsupport::errorMessageOf<Exception>([&] { m->ConnectToDatabase(QStringLiteral("ms")); }), c.expected);
        // Here the message travels in the exception only. The Oracle test below expects it in
        // ErrorStr as well.
        EXPECT_TRUE(m->ErrorStr.isEmpty());
    }
}

TEST_F(RecordedDialects, ServerDateQueryRunsOnTheConnection)
{
    writeConnections(dir, {{"ms", "ms sql", "ado", "2012", "srv1", "sa", ""}});
    // The column name has to match the alias in the server-date query, and its type makes the
    // value arrive as a date and time.
    answer.columns = {SqlColumn{QStringLiteral("sdt"), ftDateTime}};
    const QDateTime when(QDate(2024, 2, 29), QTime(13, 45, 10));
    answer.rows = {{when}};
    auto m = recordingManager();
    // recordingManager switches the server date off, so it is switched on again before connecting.
    m->GetServerDT = true;
    m->ConnectToDatabase(QStringLiteral("ms"));
    // The server date first, then the application settings.
    EXPECT_EQ(last->Statements(), QStringList({QStringLiteral("SELECT GETDATE()as [sdt]"),
                                               QStringLiteral("select props from mvprops where lower(name)='app' order by blobno")}));
    EXPECT_EQ(m->ServerDateTime, EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 10, 0));
}

TEST_F(RecordedDialects, OracleLoginValuesAndErrorTexts)
{
    const QString stored = TGeneralFunctions::EncryptPwd(QStringLiteral("tiger"));
    // For Oracle the whole dbcon value is the database and the whole dbuser value the user.
    writeConnections(dir, {{"ora", "oracle", "dbx", "", "orcl.example", "scott", stored}});
    {
        auto m = recordingManager();
        m->ConnectToDatabase(QStringLiteral("ora"));
        ASSERT_FALSE(made.isEmpty());
        EXPECT_EQ(made.last().database, "orcl.example");
        EXPECT_EQ(made.last().user, "scott");
        EXPECT_EQ(made.last().password, "tiger");
        EXPECT_EQ(m->Connection->DbPwd, "tiger");
        EXPECT_EQ(m->gf->SqlNull, "nvl");
    }
    struct Case {
        QString error, expected;
    };
    // Three known errors are replaced by short texts; the last row shows that an unknown one is
    // passed on with its outer blanks removed.
    const Case cases[] = {
        {"ORA-01017: invalid username/password; logon denied", "Invalid username/password"},
        {"ORA-12154: TNS:could not resolve the connect identifier specified", "Invalid Host String"},
        {"The database driver QOCI is not installed", "OCI.dll library may be missing from the system path"},
        {"  ORA-12541: TNS:no listener ", "ORA-12541: TNS:no listener"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        failOpen = c.error;
        auto m = recordingManager();
        EXPECT_EQ(testsupport::errorMessageOf<Exception>([&] { m->ConnectToDatabase(QStringLiteral("ora")); }), c.expected);
        EXPECT_EQ(m->ErrorStr, c.expected);
    }
}

TEST_F(RecordedDialects, AccessUsesItsDataSource)
{
    // Access works without dbcon but still insists on a user name, which the second entry lacks.
    writeConnections(dir, {{"acc", "access", "ado", "", "", "admin", ""}, {"noname", "access", "ado", "", "", "", ""}});
    auto m = recordingManager();
    m->ConnectToDatabase(QStringLiteral("acc"));
    ASSERT_EQ(made.size(), 1);
    // The string names only the data source; the user from the connections file does not appear in
    // it.
    EXPECT_EQ(made[0].odbcConnectionString, "DSN=TarvoAccessDSN");
    EXPECT_EQ(made[0].dialect, SqlDialect::Access);
    EXPECT_EQ(m->gf->SQLLower, "lcase");
    EXPECT_EQ(testsupport::errorMessageOf<Exception>([&] { m->ConnectToDatabase(QStringLiteral("noname")); }),
              "Improper Project Name");
}

// ---- other roads ----

TEST_F(DBManagerTest, UnknownDialectOpensNothing)
{
    writeConnections(dir, {{"x", "sqlite", "dbx", "", "h", "u", ""}});
    auto m = manager(false);
    // The marker shows that a dialect without a profile leaves the general functions as they were.
    m->gf->SqlNull = QStringLiteral("<kept>");
    // An unknown dialect is answered with false, not with an exception. The connection object is
    // still created but stays closed, and an empty connection name gives false too.
    EXPECT_FALSE(m->ConnectToDatabase(QStringLiteral("x")));
    EXPECT_EQ(m->gf->SqlNull, "<kept>");
    EXPECT_FALSE(m->Connection->dbx->Connected());
    EXPECT_FALSE(m->ConnectToDatabase(QString()));
}

TEST_F(DBManagerTest, LocalDatabaseModeWritesThinClientProfile)
{
    // The host "h" is never contacted: with the remote attribute and the local database mode only
    // the profile and the service address are taken over.
    writeConnections(dir, {{"t1", "mysql", "dbx", "", "h", "u", ""}, {"t2", "postgresql", "dbx", "", "h", "u", ""}},
                     true);
    auto m = manager();
    m->gf->MvrLocalDB = true;
    m->SetDefaultValues = false;
    // The thin-client road loads the application settings through the service, which this test
    // does not run: the settings load is switched off, the profile is what is looked at.
    m->gf->dbmflag = QStringLiteral("mvrman");
    m->gf->SqlNull = QStringLiteral("<kept>");
    // t2 has to come first. Its type "postgresql" is not a name the profile knows, so the marker
    // survives; t1 then overwrites it with the thin value "nvl", where a direct mysql connection
    // would give "ifnull".
    EXPECT_TRUE(m->ConnectToDatabase(QStringLiteral("t2")));
    EXPECT_EQ(m->gf->remotedbType, "postgresql");
    EXPECT_EQ(m->gf->SqlNull, "<kept>");
    EXPECT_TRUE(m->ConnectToDatabase(QStringLiteral("t1")));
    EXPECT_EQ(m->gf->SqlNull, "nvl");
    EXPECT_EQ(m->gf->URL, "http://127.0.0.1:9/");
    // An empty driver and connection number -1 show that no direct database connection was set up
    // on this road.
    EXPECT_TRUE(m->Connection->Driver.isEmpty());
    EXPECT_EQ(m->Connection->ConnectNo, -1);
}

}  // namespace
