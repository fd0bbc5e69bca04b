// TDBManager: construction and destruction, ConnectToDatabase on the direct and the thin-client
// road, the dialect profile, the server date, datasets on demand and the reconnect attempt.
#include "uDBManager.h"

#include <QDir>

#include "RtlStrings.h"
#include "uXDS.h"

namespace {

// The blank-row queries: a text literal of n blanks, then the dialect's ending.
QString blanks(int n) { return QString(n, u' '); }

}  // namespace

QString WriteDialectProfile(TGeneralFunctions& gf, const QString& dbType, bool thinClient)
{
    const QString quotedCurrency = QStringLiteral("\"currency\"");
    if (dbType == u"access") {
        gf.currencytable = quotedCurrency;
        gf.SQLLower = QStringLiteral("lcase");
        gf.forupdate = QStringLiteral(" for update ");
        gf.SqlNull = QStringLiteral("nvl");
        gf.dbdateformat = QStringLiteral("dd/mm/yyyy");
        gf.DbDateString = QStringLiteral("format(':value', 'dd/mm/yyyy hh:nn:ss')");
        return QStringLiteral("Select now() as sdt from dual");
    }
    if (dbType == u"ms sql") {
        gf.currencytable = quotedCurrency;
        gf.SQLLower = QStringLiteral("lower");
        gf.forupdate = QStringLiteral(" with(holdlock,rowlock) ");
        gf.SqlNull = QStringLiteral("isnull");
        gf.nullcds = QStringLiteral("select lval from dual with(nolock)");
        gf.dbdateformat = QStringLiteral("mm/dd/yyyy");
        gf.DbDateString = QStringLiteral("CONVERT(VARCHAR(23), ':value', 101)");
        return QStringLiteral("SELECT GETDATE()as [sdt]");
    }
    if (dbType == u"oracle") {
        gf.currencytable = QStringLiteral("currency");
        gf.SQLLower = QStringLiteral("lower");
        gf.forupdate = QStringLiteral(" for update ");
        gf.SqlNull = QStringLiteral("nvl");
        gf.nullcds = QStringLiteral("select lpad(' ', 250, ' ') LVAL from dual");
        gf.dbdateformat = QStringLiteral("dd-mmm-yyyy");
        const QString format = gf.GetRegistry(QStringLiteral("oradatestring"));
        gf.DbDateString = format.isEmpty()
                              ? QStringLiteral("to_date(':value','dd/mm/yyyy hh24:mi:ss')")
                              : QStringLiteral("to_date(':value',") + QuotedStr(format) + u')';
        return QStringLiteral("Select sysdate as sdt from dual");
    }
    if (dbType == u"mysql" || dbType == u"mariadb") {
        gf.currencytable = QStringLiteral("currency");
        gf.SQLLower = QStringLiteral("lower");
        gf.forupdate = QStringLiteral(" for update ");
        gf.SqlNull = thinClient ? QStringLiteral("nvl") : QStringLiteral("ifnull");
        gf.nullcds = thinClient ? QStringLiteral("select '") + blanks(44) + QStringLiteral("ListVal' LVal from dual")
                                : QStringLiteral("select '") + blanks(101) + QStringLiteral("' as lval from dual");
        gf.dbdateformat = QStringLiteral("YYYY-MM-DD");
        gf.DbDateString = QStringLiteral("date_format(':value', '%Y-%m-%d %T')");
        return QStringLiteral("Select sysdate() as sdt ");
    }
    if (dbType == u"postgre") {
        gf.currencytable = QStringLiteral("currency");
        gf.SQLLower = QStringLiteral("lower");
        gf.forupdate = QStringLiteral(" for update ");
        gf.SqlNull = QStringLiteral("coalesce");
        gf.nullcds = thinClient ? QStringLiteral("select '") + blanks(44) + QStringLiteral("ListVal'::varchar(250) LVal from dual")
                                : QStringLiteral("select '") + blanks(101) + QStringLiteral("'::varchar(250) as lval");
        gf.dbdateformat = QStringLiteral("dd/mm/yyyy");
        gf.DbDateString = thinClient ? QStringLiteral("format(':value', 'dd/mm/yyyy hh:nn:ss')")
                                     : QStringLiteral("to_timestamp(':value','dd/mm/yyyy hh24:mi:ss')");
        return QStringLiteral("Select now() as sdt ");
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
    const std::pair<std::unique_ptr<TXDS>*, const char*> work[] = {
        {&cinfo, "cinfo free error : "}, {&wtemp, "wtemp free error : "}, {&wdt, "wdt free error : "}};
    for (const auto& [ds, text] : work) {
        if (!*ds) continue;
        try {
            (*ds)->close();
        } catch (const Exception& e) {
            trace(QString::fromLatin1(text) + e.Message());
        }
        ds->reset();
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

    const QString dbType = Connection->DbType;
    const QString serverDateQuery = WriteDialectProfile(*gf, dbType, false);
    runConnectRoutine(dbType);
    // The work dataset is built on the connection object the routine configured.
    newServerDateDataset(QStringLiteral("wdt"));
    if (dbType == u"mysql" || dbType == u"mariadb") SetLowerCaseTableNameValue();
    if (!serverDateQuery.isEmpty()) wdt->SetSQL({serverDateQuery});

    if (ErrorStr.isEmpty() && GetServerDT) ServerDateTime = GetServerDateTime();
    if (ErrorStr.isEmpty() && remoteOpen) result = OpenConnection();
    if (!ErrorStr.isEmpty()) throw Exception(ErrorStr);
    if (SetDefaultValues) SetDefaults();
    trace(QStringLiteral("ConnectToDatabase ends"));
    return result;
}

void TDBManager::runConnectRoutine(const QString& dbType)
{
    if (dbType == u"access") AccessConnect();
    else if (dbType == u"ms sql") MsSqlConnect();
    else if (dbType == u"oracle") OracleConnect();
    else if (dbType == u"mysql") MySqlConnect();
    else if (dbType == u"mariadb") MariaDbConnect();
    else if (dbType == u"postgre") PostGreConnect();
}

void TDBManager::newServerDateDataset(const QString& name)
{
    wdt.reset();
    wdt = std::make_unique<TXDS>(name, nullptr, Connection, gf);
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
    const QString serial = QString::number(gf->GenerateNumber(), 'f', 0);
    return new TXDS(QStringLiteral("xds") + serial, nullptr, Connection, gf);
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

