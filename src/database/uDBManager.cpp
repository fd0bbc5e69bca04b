// TDBManager: construction and destruction, ConnectToDatabase on the direct and the thin-client
// road, the dialect profile, the server date, datasets on demand and the reconnect attempt.
#include "uDBManager.h"

#include <QDir>
#include <algorithm>

#include "RtlStrings.h"
#include "uXDS.h"

namespace {

// The values of one dialect's profile; a pair holds the direct road's value, then the thin
// client's. A nullcds of nullptr leaves the setting as it is; "%1" in it stands for the blanks.
struct DialectProfile {
    const char* name;
    const char* currencytable;
    const char* SQLLower;
    const char* forupdate;
    const char* SqlNull[2];
    const char* nullcds[2];
    int nullcdsBlanks[2];
    const char* dbdateformat;
    const char* DbDateString[2];
    const char* serverDateQuery;
};

// Names compared exactly, as the registry stores them.
// clang-format off
const DialectProfile kDialectProfiles[] = {
    {"access", "\"currency\"", "lcase", " for update ", {"nvl", "nvl"}, {nullptr, nullptr}, {0, 0}, "dd/mm/yyyy",
     {"format(':value', 'dd/mm/yyyy hh:nn:ss')", "format(':value', 'dd/mm/yyyy hh:nn:ss')"}, "Select now() as sdt from dual"},
    {"ms sql", "\"currency\"", "lower", " with(holdlock,rowlock) ", {"isnull", "isnull"},
     {"select lval from dual with(nolock)", "select lval from dual with(nolock)"}, {0, 0}, "mm/dd/yyyy",
     {"CONVERT(VARCHAR(23), ':value', 101)", "CONVERT(VARCHAR(23), ':value', 101)"}, "SELECT GETDATE()as [sdt]"},
    // Oracle's date template may come from the local setting "oradatestring" (see below).
    {"oracle", "currency", "lower", " for update ", {"nvl", "nvl"},
     {"select lpad(' ', 250, ' ') LVAL from dual", "select lpad(' ', 250, ' ') LVAL from dual"}, {0, 0}, "dd-mmm-yyyy",
     {"to_date(':value','dd/mm/yyyy hh24:mi:ss')", "to_date(':value','dd/mm/yyyy hh24:mi:ss')"}, "Select sysdate as sdt from dual"},
    {"mysql", "currency", "lower", " for update ", {"ifnull", "nvl"},
     {"select '%1' as lval from dual", "select '%1ListVal' LVal from dual"}, {101, 44}, "YYYY-MM-DD",
     {"date_format(':value', '%Y-%m-%d %T')", "date_format(':value', '%Y-%m-%d %T')"}, "Select sysdate() as sdt "},
    {"mariadb", "currency", "lower", " for update ", {"ifnull", "nvl"},
     {"select '%1' as lval from dual", "select '%1ListVal' LVal from dual"}, {101, 44}, "YYYY-MM-DD",
     {"date_format(':value', '%Y-%m-%d %T')", "date_format(':value', '%Y-%m-%d %T')"}, "Select sysdate() as sdt "},
    {"postgre", "currency", "lower", " for update ", {"coalesce", "coalesce"},
     {"select '%1'::varchar(250) as lval", "select '%1ListVal'::varchar(250) LVal from dual"}, {101, 44}, "dd/mm/yyyy",
     {"to_timestamp(':value','dd/mm/yyyy hh24:mi:ss')", "format(':value', 'dd/mm/yyyy hh:nn:ss')"}, "Select now() as sdt "},
};
// clang-format on

}  // namespace

QString WriteDialectProfile(TGeneralFunctions& gf, const QString& dbType, bool thinClient)
{
    const int road = thinClient ? 1 : 0;
    for (const DialectProfile& p : kDialectProfiles) {
        if (dbType != QLatin1String(p.name)) continue;
        gf.currencytable = QString::fromLatin1(p.currencytable);
        gf.SQLLower = QString::fromLatin1(p.SQLLower);
        gf.forupdate = QString::fromLatin1(p.forupdate);
        gf.SqlNull = QString::fromLatin1(p.SqlNull[road]);
        if (p.nullcds[road]) {
            gf.nullcds = QString::fromLatin1(p.nullcds[road]);
            if (p.nullcdsBlanks[road] > 0) gf.nullcds = gf.nullcds.arg(QString(p.nullcdsBlanks[road], u' '));
        }
        gf.dbdateformat = QString::fromLatin1(p.dbdateformat);
        gf.DbDateString = QString::fromLatin1(p.DbDateString[road]);
        if (dbType == u"oracle") {
            const QString format = gf.GetRegistry(QStringLiteral("oradatestring"));
            if (!format.isEmpty()) gf.DbDateString = QStringLiteral("to_date(':value',") + QuotedStr(format) + u')';
        }
        return QString::fromLatin1(p.serverDateQuery);
    }
    return QString();
}

// ---- construction and destruction ----

TDBManager::TDBManager(bool createConnectionsFile)
{
    Connect = std::make_unique<TPConnect>(QString(), createConnectionsFile);
    Connect->ServerDateTime = [this] { return GetServerDateTime(); };
    Connect->ReConnectToDatabase = [this] { return ReConnectToDatabase(); };
    remoteOpen = true;
    gf = new TGeneralFunctions();
    owngf = true;
}

TDBManager::~TDBManager()
{
    // The number is given back while its work dataset still exists (releasing the work datasets
    // first would leave a free-row number taken until the one-day rule frees it).
    if (Connection) CloseConnection(Connection);
    const std::pair<TXDSPtr*, const char*> work[] = {
        {&cinfo, "cinfo free error : "}, {&wtemp, "wtemp free error : "}, {&wdt, "wdt free error : "}};
    for (const auto& slot : work) {
        const char* text = slot.second;
        CloseAndFree(*slot.first, [this, text](const QString& e) { trace(QString::fromLatin1(text) + e); });
    }
    cilock.reset();
    wcinfo.reset();

    try {
        while (Connect && !Connect->Connections.isEmpty()) {
            pConnection first = Connect->Connections.first();
            CloseConnection(first);
            Disconnect(first->ConnectionName);
            Connect->RemoveConnection(first->ConnectionName);
            // A record registered under a name the look-up trims differently is released here, so
            // that the loop always ends.
            if (!Connect->Connections.isEmpty() && Connect->Connections.first() == first) {
                Connect->Connections.removeFirst();
                delete first;
            }
        }
        Connect.reset();
    } catch (const Exception& e) {
        trace(QStringLiteral("Connect free error : ") + e.Message());
    }
    retired_.clear();
    blobfiles.clear();
    if (owngf) delete gf;
    gf = nullptr;
}

void TDBManager::SetMygf(TGeneralFunctions* value)
{
    if (value == gf) return;
    if (owngf) delete gf;
    gf = value;
    owngf = false;
}

void TDBManager::trace(const QString& line) const
{
    if (gf && gf->DoDebug && gf->DoDebug->Msg) gf->DoDebug->Msg(line);
}

void TDBManager::logError(const QString& routine, const QString& message) const
{
    if (gf && gf->DoDebug) gf->LogError(QStringLiteral("uDBManager"), routine, message);
}

// ---- connecting ----

bool TDBManager::ConnectToDatabase(const QString& ConnectionName)
{
    trace(QStringLiteral("ConnectToDatabase starts"));
    gf->dbtimetaken = 0;
    ErrorStr.clear();
    if (ConnectionName.isEmpty()) return false;
    if (gf->exepath.isEmpty()) gf->exepath = QDir::currentPath();
    const QString name = Trim(ConnectionName);
    if (gf->RemoteLogin || gf->MvrLocalDB) return connectThinClient(name);
    return connectDirect(name);
}

bool TDBManager::connectDirect(const QString& name)
{
    bool result = false;
    if (conXML) Connect->conXML = conXML;
    Connect->AddConnection(name);
    Connection = Connect->Connection;
    gf->dbase = Connection->DbType;
    gf->schemaname = Connection->ProjectName;

    const TDbDialect dialect = Connection->Dialect();   // before a MariaDB connect renames it
    const QString serverDateQuery = WriteDialectProfile(*gf, Connection->DbType, false);
    runConnectRoutine(dialect);
    // The work dataset is built on the connection object the routine configured.
    newServerDateDataset(QStringLiteral("wdt"));
    if (dialect == TDbDialect::MySql || dialect == TDbDialect::MariaDb) SetLowerCaseTableNameValue();
    if (!serverDateQuery.isEmpty()) wdt->SetSQL({serverDateQuery});

    if (ErrorStr.isEmpty() && GetServerDT) ServerDateTime = GetServerDateTime();
    if (ErrorStr.isEmpty() && remoteOpen) result = OpenConnection();
    if (!ErrorStr.isEmpty()) throw Exception(ErrorStr);
    if (SetDefaultValues) SetDefaults();
    trace(QStringLiteral("ConnectToDatabase ends"));
    return result;
}

void TDBManager::runConnectRoutine(TDbDialect dialect)
{
    switch (dialect) {
    case TDbDialect::Access: AccessConnect(); break;
    case TDbDialect::MsSql: MsSqlConnect(); break;
    case TDbDialect::Oracle: OracleConnect(); break;
    case TDbDialect::MySql: MySqlConnect(); break;
    case TDbDialect::MariaDb: MariaDbConnect(); break;
    case TDbDialect::PostGre: PostGreConnect(); break;
    case TDbDialect::None: break;   // no routine: nothing is opened
    }
}

void TDBManager::newServerDateDataset(const QString& name)
{
    wdt.reset();
    wdt.reset(new TXDS(name, nullptr, Connection, gf));
}

bool TDBManager::connectThinClient(const QString& name)
{
    Connect->MvrLocalDB = gf->MvrLocalDB;
    if (conXML) Connect->conXML = conXML;
    Connect->RemoteConnect(name);
    Connection = Connect->Connection;
    gf->URL = Connection->URL;
    // "nolds" keeps the answers of this dataset out of the local dataset cache.
    newServerDateDataset(QStringLiteral("nolds_Login_ServerDateTime"));
    if (gf->MvrLocalDB) gf->remotedbType = Connection->DbType;
    const QString serverDateQuery = WriteDialectProfile(*gf, gf->remotedbType, true);
    // The remote facade runs its client dataset's command text; its SQL lines are not kept.
    wdt->SetClientDatasetMode(true);
    if (!serverDateQuery.isEmpty()) wdt->CDS->CommandText = serverDateQuery;
    ServerDateTime = GetServerDateTime();
    SetDefaults();
    return true;
}

// ---- server date, datasets, reconnecting, disconnecting ----

TDateTime TDBManager::GetServerDateTime()
{
    if (gf->MvrLocalDB && !gf->IsLDSDirectSave && !gf->bIsRivlet) return Now();
    if (!wdt) throw Exception(QStringLiteral("The server date cannot be read before a connection is made"));
    for (int attempt = 1;; ++attempt) {
        try {
            wdt->open();
            const TDateTime value = wdt->fieldbyname(QStringLiteral("sdt"))->AsDateTime();
            wdt->close();
            return value;
        } catch (const Exception& e) {
            logError(QStringLiteral("GetServerDateTime"), e.Message());
            if (attempt >= 10 || gf->RaiseErrOnDBReconnect) throw;
        }
    }
}

TXDS* TDBManager::GetXDS(TXDS* x)
{
    if (x) return x;
    return new TXDS(NextXDSName(), nullptr, Connection, gf);
}

QString TDBManager::TableNameOnServer(const QString& name)
{
    if (!Connection || gf->RemoteLogin) return name;
    const TDbDialect dialect = Connection->Dialect();
    if (dialect != TDbDialect::MySql && dialect != TDbDialect::MariaDb) return name;
    SqlConnection* c = Connection->dbx ? Connection->dbx.get() : Connection->ado.get();
    if (!c || !c->Connected()) return name;
    SqlQuery q(*c);
    q.SetSQL(QStringLiteral("select table_name as t from information_schema.tables where table_schema = database() "
                            "and lower(table_name) = lower(:n)"));
    q.Params()[0].SetString(name);
    q.Open();
    QStringList found;
    for (; !q.Eof(); q.Next()) found << q.Field(0).value.toString();
    if (found.size() == 1) return found.first();
    return name;   // none (the statement reports the missing table), or several: the name as given
}

QString TDBManager::projectTable(const QString& name)
{
    // A connection opened again may be another database: the names are looked up anew.
    const QString session = Connection ? Connection->ConnectionName + u'/' + Connection->DbName : QString();
    if (session != tableNamesFor_) {
        tableNames_.clear();
        tableNamesFor_ = session;
    }
    if (const auto found = tableNames_.constFind(name); found != tableNames_.cend()) return *found;
    QString onServer = name;
    try {
        onServer = TableNameOnServer(name);
    } catch (const Exception& e) {
        logError(QStringLiteral("TableNameOnServer"), e.Message());
        return name;
    }
    tableNames_.insert(name, onServer);
    return onServer;
}

QString TDBManager::NextXDSName()
{
    // The serial's number as GenerateNumber gives it, written without decimals.
    return gf->NextSerialName(QLatin1StringView("xds"));
}

void TDBManager::Disconnect(const QString& ConnectionName)
{
    try {
        int index = -1;
        Connection = Connect->GetConnectionRecord(ConnectionName, index);
        if (!Connection) return;
        trace(QStringLiteral("Disconnecting from db ") + ConnectionName);
        for (std::unique_ptr<SqlConnection>* slot : {&Connection->dbx, &Connection->ado}) {
            if (!*slot) continue;
            if ((*slot)->Connected()) {
                trace(QStringLiteral("Disconnecting..."));
                (*slot)->Close();
                trace(QStringLiteral("Disconnected..."));
            } else {
                trace(QStringLiteral("Not connected..."));
            }
            // Datasets still built on the object keep a valid (closed) connection.
            retired_.push_back(std::move(*slot));
        }
        trace(QStringLiteral("Successfully disconnected from db ") + ConnectionName);
    } catch (const Exception& e) {
        trace(QStringLiteral("Disconnect error : ") + e.Message());
    }
}

QString TDBManager::Get_Password(const QString& dtid, const QString& mid)
{
    return TGeneralFunctions::Get_Password(dtid, mid);
}

