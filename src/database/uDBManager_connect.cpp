// TDBManager: the connect routine of each dialect, the login values handed to the driver, the
// database password (password file, stored pwd or the default), and the MySQL table-name case.
#include "uDBManager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSysInfo>

#include "AnsiCodec.h"
#include "AtomicSave.h"
#include "RtlStrings.h"
#include "uIdentifier.h"
#include "uXDS.h"

namespace {

// Both texts go into ErrorStr as well as into the raised exception. The Access and MS SQL routines
// check the project name alone, so an empty database name does not stop them here.
const QString kImproperProject = QStringLiteral("Improper Project Name");
const QString kImproperDatabase = QStringLiteral("Improper Database Name");

// In this mode the password is PWord as it stands, MySQL is opened without a database and an MS
// SQL login goes to "master".
bool mvrman(const TGeneralFunctions& gf) { return gf.dbmflag == u"mvrman"; }

// The part of s before its first backslash (all of s without one).
QString beforeBackslash(const QString& s)
{
    // "ann\sales" gives "ann", and a name that starts with a backslash gives an empty string.
    const qsizetype i = s.indexOf(u'\\');
    return i < 0 ? s : s.left(i);
}

// A name from the connection settings that reaches a file name or SQL: every part between
// backslashes must be an identifier, so that no path or statement can be steered by it.
void checkConfigName(const QString& name)
{
    for (const QString& part : name.split(u'\\'))
        if (!IsIdentifier(part))
            throw Exception(QStringLiteral("Invalid database user name \"%1\"").arg(name));
}

// "host", "host:port" or "[v6-address]:port".
void splitHostPort(const QString& s, QString& host, int& port)
{
    // Port 0 tells the caller that no port was given. "db1:3307" gives db1 and 3307; "[::1]:3307"
    // gives ::1 and 3307; a bare "::1" has more than one colon and stays whole with port 0.
    host = s;
    port = 0;
    qsizetype colon = -1;
    if (s.startsWith(u'[')) {
        const qsizetype close = s.indexOf(u']');
        // Without the closing bracket the text stays whole as the host.
        if (close < 0) return;
        host = s.mid(1, close - 1);
        // The colon counts as a port separator only directly behind the bracket; "[::1]" alone
        // still loses its brackets and keeps port 0.
        if (s.mid(close + 1, 1) == u":") colon = close + 1;
    } else if (s.count(u':') == 1) {
        colon = s.indexOf(u':');
        host = s.left(colon);
    }
    if (colon < 0) return;
    bool ok = false;
    const int p = s.mid(colon + 1).toInt(&ok);
    // A port that is no number or lies outside 1 to 65535 undoes the split: "db1:70000" becomes
    // the host "db1:70000" with port 0.
    if (ok && p > 0 && p < 65536) port = p;
    else host = s;
}

// Decides whether openRecordConnection may keep the existing connection object. A parameter that
// is not compared here could change without a new object being built, so a field added to
// SqlConnectionParams belongs in this list if it affects the session.
bool sameParams(const SqlConnectionParams& a, const SqlConnectionParams& b)
{
    return a.dialect == b.dialect && a.profile == b.profile && a.host == b.host && a.port == b.port &&
           a.database == b.database && a.user == b.user && a.password == b.password &&
           a.odbcConnectionString == b.odbcConnectionString && a.viaOdbc == b.viaOdbc &&
           a.driverOptions == b.driverOptions && a.connectTimeout == b.connectTimeout &&
           a.commandTimeout == b.commandTimeout;
}

// The driver profile of the record, which must be one the dialect's routine can open.
DriverProfile requireProfile(const TConnection& c, bool dbxOk, bool adoOk)
{
    // The driver name is compared exactly, letter case included. Oracle, MySQL and MariaDB accept
    // "dbx", Access and MS SQL accept "ado", PostgreSQL accepts both; any other pairing raises.
    if (c.Driver == u"dbx" && dbxOk) return DriverProfile::Dbx;
    if (c.Driver == u"ado" && adoOk) return DriverProfile::Ado;
    throw Exception(QStringLiteral("Improper Driver"));
}

// The message of an Oracle open error as the user sees it.
QString oracleOpenErrorText(const QString& message)
{
    // The error codes are searched anywhere in the text, because the driver may put words before
    // them. A message that matches none of the cases is passed on trimmed.
    if (message.contains(QLatin1String("ORA-12154")))
        return QStringLiteral("Invalid Host String");
    if (message.contains(QLatin1String("ORA-01017")))
        return QStringLiteral("Invalid username/password");
    if (message.startsWith(QLatin1String("The database driver")) && message.endsWith(QLatin1String("is not installed")))
        return QStringLiteral("OCI.dll library may be missing from the system path");
    return Trim(message);
}

}  // namespace

// ---- shared steps ----

std::unique_ptr<SqlConnection>& TDBManager::recordSlot(DriverProfile profile)
{
    // Returns a reference to the record's own pointer, so that openRecordConnection can move the
    // old object out and put the new one in. Connection must be set.
    return profile == DriverProfile::Ado ? Connection->ado : Connection->dbx;
}

// The connect routines below end here once their parameters are complete. p.profile must already
// be set, since it selects the slot. An error from Open passes to the caller and leaves the
// configured object in the slot, where a retry with equal parameters finds it again.
SqlConnection& TDBManager::openRecordConnection(SqlConnectionParams p)
{
    std::unique_ptr<SqlConnection>& slot = recordSlot(p.profile);
    if (!slot || !sameParams(slot->Params(), p)) {
        if (slot) {
            // The replaced object is closed but moved to retired_ instead of being destroyed,
            // because datasets may still point at it. The move leaves the slot empty until the
            // factory fills it.
            slot->Close();
            retired_.push_back(std::move(slot));
        }
        slot = ConnectionFactory(p);
    }
    // Closing first makes a repeated connect with unchanged parameters start a new session;
    // whatever belonged to the old session, such as an open transaction, does not carry over.
    slot->Close();
    slot->Open();
    return *slot;
}

void TDBManager::checkProjectAndDatabase()
{
    // The project name is tested first, so when both are empty the message speaks of the project.
    if (Connection->ProjectName.isEmpty()) ErrorStr = kImproperProject;
    else if (Connection->DbName.isEmpty()) ErrorStr = kImproperDatabase;
    else return;
    throw Exception(ErrorStr);
}

QString TDBManager::defaultDbPassword() const
{
    // An empty registry value counts as not configured and gives way to the built-in default.
    const QString configured = gf->GetRegistry(QStringLiteral("defaultdbpassword"));
    return configured.isEmpty() ? QStringLiteral("qzv") : configured;
}

QString TDBManager::passwordFilePath(const QString& user) const
{
    // The check comes before the path is built, so a name with a part that is no identifier raises
    // and no file is looked up for it.
    checkConfigName(user);
    return QDir(gf->exepath).filePath(user + QStringLiteral(".pwd"));
}

// Takes one of three roads: the password as it stands in "mvrman" mode, the service road, or the
// ordinary one. Connection must be set on each road, and LoginUser as well on the service road,
// whose password file is named by it and not by fileUser.
void TDBManager::readDbPassword(const QString& fileUser, bool serviceBranch)
{
    if (mvrman(*gf)) {
        LoginPassword = Connection->PWord;
        return;
    }
    QString stored;
    if (serviceBranch && gf->IsService) {
        // Cleared first, so that an error while the password file is located or read leaves no
        // password of an earlier connect behind.
        LoginPassword.clear();
        if (gf->ConnectRestDll) {
            const QString path = passwordFilePath(LoginUser);
            if (QFileInfo::exists(path)) stored = Trim(DecodeTextBytes(ReadFileBytes(path)));
        } else {
            stored = Connection->PWord;
        }
        // dbpwd keeps the stored form before it is unscrambled, and is empty when the default
        // password is used.
        dbpwd = stored;
        LoginPassword = stored.isEmpty() ? defaultDbPassword() : TGeneralFunctions::GetPassword(stored);
        return;
    }
    // The default stands unless something better is found: an existing password file wins over
    // PWord, and PWord counts only when Isnumeral accepts it, as the stored form is made of
    // digits. Any other PWord is ignored on this road.
    LoginPassword = defaultDbPassword();
    const QString path = passwordFilePath(fileUser);
    if (QFileInfo::exists(path)) {
        // An existing empty file gives an empty password.
        LoginPassword.clear();
        stored = Trim(DecodeTextBytes(ReadFileBytes(path)));
    } else if (!Connection->PWord.isEmpty() && gf->Isnumeral(Connection->PWord)) {
        stored = Connection->PWord;
    }
    if (!stored.isEmpty()) LoginPassword = TGeneralFunctions::GetPassword(stored);
}

QString TDBManager::GetLocalComputerName()
{
    // At most the first 256 characters are kept; the name becomes the WSID entry of the MS SQL
    // connection string.
    return QSysInfo::machineHostName().left(256);
}

// ---- Oracle ----

void TDBManager::OracleConnect()
{
    trace(QStringLiteral("OracleConnect starts..."));
    // Unlike the other dialects' routines, this one lets no Exception out: the outer handler turns
    // it into ErrorStr, which the caller has to look at. A successful connect does not clear
    // ErrorStr here, so a text from before stays unless the caller removes it.
    try {
        checkProjectAndDatabase();
        LoginUser = Connection->ProjectName;
        LoginDatabase = Connection->DbName;
        readDbPassword(LoginUser, true);
        Connection->DbPwd = LoginPassword;

        SqlConnectionParams p;
        p.dialect = SqlDialect::Oracle;
        p.profile = requireProfile(*Connection, true, false);
        trace(QStringLiteral("Dbx name = ") + Connection->ConnectionName);
        trace(QStringLiteral("ConnectionName  = oracle"));
        trace(QStringLiteral("DriverName  = oracle"));
        OracleBeforeConnect(p);

        QElapsedTimer timer;
        timer.start();
        try {
            openRecordConnection(p);
        } catch (const EDatabaseError& e) {
            // Only a server error carries a native code; for any other database error ErrorCode is
            // emptied, so that no code of an earlier failure remains.
            const auto* server = dynamic_cast<const EDatabaseServerError*>(&e);
            trace(QStringLiteral("Error in Oracle connection  : ") + e.Message());
            logError(QStringLiteral("OracleConnect"), e.Message());
            ErrorCode = server ? server->NativeCode() : QString();
            ErrorStr = Trim(e.Message());
            // The outer handler catches this, so ErrorStr ends up with the user's wording while
            // ErrorCode survives. The log gets both the driver's text and the user's.
            throw Exception(oracleOpenErrorText(e.Message()));
        }
        // Reached only after a successful open: dbconnectiontime holds this connect alone,
        // dbtimetaken adds up.
        const int ms = int(timer.elapsed());
        gf->dbconnectiontime = ms;
        gf->dbtimetaken += ms;
    } catch (const Exception& e) {
        ErrorStr = e.Message();
        logError(QStringLiteral("OracleConnect"), ErrorStr);
        trace(QStringLiteral("Error in OracleConnect. Error: ") + ErrorStr);
    }
    trace(QStringLiteral("OracleConnect ends"));
}

void TDBManager::OracleBeforeConnect(SqlConnectionParams& p)
{
    p.database = LoginDatabase;
    trace(QStringLiteral("Database  = ") + p.database);
    p.user = LoginUser;
    trace(QStringLiteral("User_Name  = ") + p.user);
    p.password = LoginPassword;
}

// ---- MySQL and MariaDB ----

void TDBManager::MySqlConnect()
{
    // For MySQL the project name may be "user\database", and the database name field holds the
    // host, with or without a port. The checks and the password lookup stand outside the MariaDB
    // handler below, so their errors keep their own text.
    checkProjectAndDatabase();
    LoginUser = Connection->ProjectName;
    LoginDatabase = Connection->DbName;
    readDbPassword(beforeBackslash(LoginUser), true);
    // The record itself is renamed: "shop\sales" is "shop" from here on, even if the open then
    // fails.
    Connection->ConnectionName = beforeBackslash(Connection->ConnectionName);
    if (Connection->Dialect() == TDbDialect::MariaDb) {
        try {
            SqlConnectionParams p;
            p.dialect = SqlDialect::MySql;
            p.profile = requireProfile(*Connection, true, false);
            MySqlBeforeConnect(p);   // MariaDB hands the driver the same values
            openRecordConnection(p);
            // Set after the open, so a failed MariaDB connect leaves the record's DbType as it
            // was.
            Connection->DbType = QStringLiteral("mysql");
        } catch (const Exception& e) {
            // The driver's own words go to the trace alone; the caller gets the fixed text, also
            // for an improper driver.
            trace(QStringLiteral("Error in MariaDB connection : ") + e.Message());
            throw Exception(QStringLiteral(
                "Not able to connect specified MariaDB. Please check the connection properties and try again..."));
        }
        return;
    }
    SqlConnectionParams p;
    p.dialect = SqlDialect::MySql;
    p.profile = requireProfile(*Connection, true, false);
    MySqlBeforeConnect(p);
    openRecordConnection(p);
}

// MySqlConnect tells MariaDB apart by the record's dialect.
void TDBManager::MariaDbConnect() { MySqlConnect(); }

void TDBManager::MySqlBeforeConnect(SqlConnectionParams& p)
{
    QString database;
    // "ann\sales" logs in as ann on database sales; "sales" alone serves as both user and
    // database. In "mvrman" mode the name is not split and the database stays empty.
    if (!mvrman(*gf)) {
        const qsizetype slash = LoginUser.indexOf(u'\\');
        if (slash >= 0) {
            database = LoginUser.mid(slash + 1);
            LoginUser = LoginUser.left(slash);
        } else {
            database = LoginUser;
        }
    }
    p.user = LoginUser;
    p.password = LoginPassword;
    p.database = database;
    splitHostPort(LoginDatabase, p.host, p.port);
}

void TDBManager::SetLowerCaseTableNameValue()
{
    // Needs a dataset in wdt. With the server value 0, table names are case-sensitive and the flag
    // becomes false; any other value sets it true. A failure is logged and the flag keeps its
    // former value.
    try {
        wdt->SetSQL({QStringLiteral("select @@global.lower_case_table_names as lowercasetablename")});
        wdt->open();
        gf->lowercase_tablenames = wdt->fieldbyname(QStringLiteral("lowercasetablename"))->AsString() != u"0";
        wdt->close();
    } catch (const Exception& e) {
        logError(QStringLiteral("SetLowerCaseTableNameValue"), e.Message());
    }
}

// ---- PostgreSQL ----

void TDBManager::PostGreConnect()
{
    checkProjectAndDatabase();
    LoginUser = Connection->ProjectName;
    LoginDatabase = Connection->DbName;
    readDbPassword(beforeBackslash(LoginUser), false);
    Connection->ConnectionName = beforeBackslash(Connection->ConnectionName);

    SqlConnectionParams p;
    p.dialect = SqlDialect::PostgreSql;
    // The "ado" profile runs through ODBC (the psqlODBC driver).
    p.profile = requireProfile(*Connection, true, true);
    // Must follow the choice of profile, which decides whether an ODBC string or the separate
    // fields are filled.
    PostGreBeforeConnect(p);
    openRecordConnection(p);
}

void TDBManager::PostGreBeforeConnect(SqlConnectionParams& p)
{
    pg_DbName = LoginUser;
    // Cleared so that a schema from an earlier connect does not remain when this name has no third
    // part.
    pg_SchemaName.clear();
    const qsizetype slash = LoginUser.indexOf(u'\\');
    // The name may have up to three parts: "ann\sales\hr" gives user ann, database sales and
    // schema hr; "ann\sales" leaves the schema empty.
    if (slash >= 0) {
        const QString rest = LoginUser.mid(slash + 1);
        LoginUser = LoginUser.left(slash);
        const qsizetype second = rest.indexOf(u'\\');
        if (second >= 0) {
            pg_DbName = rest.left(second);
            pg_SchemaName = rest.mid(second + 1);
        } else {
            pg_DbName = rest;
        }
    } else {
        pg_DbName = LoginUser == u"postgres" ? QStringLiteral("postgres") : QStringLiteral("molvardb");
    }
    // The login user is also the schema searched first; it reaches the server's options.
    checkConfigName(LoginUser);
    QString host;
    int port = 0;
    splitHostPort(LoginDatabase, host, port);
    if (p.profile == DriverProfile::Ado) {
        p.viaOdbc = true;
        QList<QPair<QString, QString>> items{{QStringLiteral("Driver"), QStringLiteral("PostgreSQL Unicode")},
                                             {QStringLiteral("Server"), host}};
        // Without a port the entry is left out and the driver uses its own default.
        if (port > 0) items.append({QStringLiteral("Port"), QString::number(port)});
        items.append({QStringLiteral("Database"), pg_DbName});
        items.append({QStringLiteral("UID"), LoginUser});
        items.append({QStringLiteral("PWD"), LoginPassword});
        p.odbcConnectionString = OdbcConnectionString(items);
        p.password = LoginPassword;   // lets error messages be masked
        return;
    }
    p.user = LoginUser;
    p.password = LoginPassword;
    p.database = pg_DbName;
    p.host = host;
    p.port = port;
    // For user ann, unqualified table names are looked up in schema ann first and then in public.
    // The ODBC road above returns before this and sends no search path.
    p.driverOptions = QStringLiteral("options='-c search_path=%1,public'").arg(LoginUser);
}

// ---- Access ----

void TDBManager::AccessConnect()
{
    // The data source name is fixed, so the project name is merely required to be present and no
    // login values are passed.
    if (Connection->ProjectName.isEmpty()) {
        ErrorStr = kImproperProject;
        throw Exception(ErrorStr);
    }
    SqlConnectionParams p;
    p.dialect = SqlDialect::Access;
    p.profile = requireProfile(*Connection, false, true);
    p.odbcConnectionString = QStringLiteral("DSN=TarvoAccessDSN");
    openRecordConnection(p);
}

// ---- MS SQL ----

void TDBManager::MsSqlConnect()
{
    trace(QStringLiteral("MsSqlConnect Starts.. "));
    const QString version = Connection->MsDBverno;
    try {
        LoginUser = Connection->ProjectName;
        LoginDatabase = Connection->DbName;
        // This value stands in "mvrman" mode and under Windows authentication; otherwise
        // readDbPassword replaces it further down.
        LoginPassword = Connection->PWord;
        if (Connection->ProjectName.isEmpty()) {
            ErrorStr = kImproperProject;
            trace(QStringLiteral("MsSqlConnect error : ") + ErrorStr);
            throw Exception(ErrorStr);
        }
        Connection->dbtimeout = 30;
        SqlConnectionParams p;
        p.dialect = SqlDialect::MsSql;
        p.profile = requireProfile(*Connection, false, true);
        p.connectTimeout = Connection->dbtimeout;
        p.commandTimeout = Connection->dbtimeout;

        // "Above 2012" reaches the server through an ODBC data source named by the host field;
        // the older native clients name the server itself.
        const bool viaDsn = version == u"Above 2012";
        QList<QPair<QString, QString>> items;
        if (viaDsn) {
            items.append({QStringLiteral("DSN"), LoginDatabase});
        } else {
            items.append({QStringLiteral("Driver"), QStringLiteral("FreeTDS")});
            items.append({QStringLiteral("Server"), LoginDatabase});
        }
        // Windows authentication sends no user or password and opens "master", whatever the
        // project name is.
        if (MsWinAuth) {
            items.append({QStringLiteral("Trusted_Connection"), QStringLiteral("Yes")});
            if (viaDsn) {
                items.append({QStringLiteral("APP"), QStringLiteral("Enterprise")});
                items.append({QStringLiteral("WSID"), GetLocalComputerName()});
            }
            items.append({QStringLiteral("DATABASE"), QStringLiteral("master")});
        } else {
            if (!mvrman(*gf)) readDbPassword(LoginUser, true);
            items.append({QStringLiteral("UID"), LoginUser});
            items.append({QStringLiteral("PWD"), LoginPassword});
            // Outside "mvrman" mode the database bears the same name as the login user.
            items.append({QStringLiteral("DATABASE"), mvrman(*gf) ? QStringLiteral("master") : LoginUser});
        }
        // User, server and database travel inside this string, so a change in one of them makes
        // sameParams report a difference and a new connection object is built.
        p.odbcConnectionString = OdbcConnectionString(items);
        p.password = LoginPassword;   // lets error messages be masked

        QElapsedTimer timer;
        timer.start();
        openRecordConnection(p);
        gf->dbtimetaken += int(timer.elapsed());
    } catch (const Exception& e) {
        QString m = e.Message();
        trace(QStringLiteral("Error in Ms Sql connection  : ") + m);
        if (MsWinAuth) {
            // Copy counts from 1, and 21 is the length of "login failed for user"; the comparison
            // ignores leading blanks and letter case.
            if (Copy(Trim(m), 1, 21).toLower() == u"login failed for user")
                m = QStringLiteral("Current windows user does not have admin privilege. Alternately you may try "
                                   "with DB login credentials, if you have. Otherwise please contact your "
                                   "administrator.");
        } else {
            const QString lower = m.toLower();
            // The ODBC driver manager's words for a missing driver stand beside the provider's.
            if (lower.contains(u"provider") || lower.contains(u"can't open lib") ||
                lower.contains(u"data source name not found")) {
                // The hint follows the version set on the record; every value other than "2008"
                // and "2012" gets the general ODBC driver text.
                if (version == u"2008")
                    m += QStringLiteral(" - SQL Server Native Client 10.0 needs to be installed in this system");
                else if (version == u"2012")
                    m += QStringLiteral(" - SQL Server Native Client 11.0 needs to be installed in this system");
                else
                    m += QStringLiteral(" - ODBC Driver for SQL Server needs to bo installed in this system");
            }
        }
        trace(QStringLiteral("Error in Ms Sql connection  : ") + m);
        // Callers receive a plain Exception with the final text; the type of the original error is
        // not passed on.
        throw Exception(m);
    }
}
