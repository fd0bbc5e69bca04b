// The connection registry of one database session: named connection definitions read from the
// connections file "mvapps.xml", turned on request into connection records. A direct
// connection's record gets an unconfigured connection object of its driver profile ("dbx" or
// "ado"); the database manager configures and opens it. A thin-client connection's record has
// no connection object.
#pragma once
#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "RtlDateTime.h"
#include "XmlDoc.h"

class SqlConnection;

// Called by the dataset facade after a network-type error; true means: try the statement again.
using TOnReConnectToDatabase = std::function<bool()>;
// The database server's current date and time.
using TXServerDate = std::function<TDateTime()>;

// The dialect a record's DbType names, decided in one place for the database layer to switch
// on: "postgre", "mysql", "mariadb", "ms sql", "oracle" and "access", without regard to case.
// MariaDB stays apart from MySQL: it has a connect routine of its own, and a record reads
// "mariadb" only until that routine has connected it (then "mysql"). None: any other name, a
// thin-client registration's "postgresql" included (it keeps the name as written).
enum class TDbDialect { None, PostGre, MySql, MariaDb, MsSql, Oracle, Access };
TDbDialect DbDialectOf(const QString& dbType);

// Why the transaction of a unit of work ended before the unit did.
enum class TTransactionEnd { None, ConnectionLost, RolledBackByServer };

// One registered connection. The registry allocates it and keeps it in its list; the connection
// objects belong to the record (the database manager closes them before the record is removed).
struct TConnection {
    QString ConnectionName;   // the name it was registered under, exactly as passed
    QString ProjectName;      // dbuser: the database user (schema) and the thin-client project
    QString DbType;           // "oracle", "ms sql", "mysql", "mariadb", "postgre", "access"
    QString Driver;           // "dbx" or "ado"; empty in local-database mode
    QString DbName;           // dbcon, lower case
    QString PWord;            // pwd as stored: the scrambled database password; never traced
    QString MsDBverno;        // version, trimmed
    QString DbPwd;            // the password the database manager logged in with; never traced
    QString DBDriver;         // driver, lower case, also in local-database mode
    QString URL;              // remoteurl; thin-client connections only
    int ConnectNo = 0;        // -1 until the database manager takes a number
    int SiteNo = 0;
    int dbtimeout = 0;        // seconds given to an ADO connection; 0 = none
    double LastNo = 0;        // the per-connection record counter
    std::unique_ptr<SqlConnection> dbx;
    std::unique_ptr<SqlConnection> ado;
    TOnReConnectToDatabase ReConnectToDatabase;
    TXServerDate ServerDateTime;
    // Set when the transaction of a unit of work ended before the unit did, until the unit ends
    // (the database manager's RollBack or Commit): the connection was lost and opened again, or
    // the server rolled the transaction back by itself (a deadlock, a lock wait time-out that
    // ends the transaction, a PostgreSQL transaction aborted by an error). No statement of that
    // unit may run any more: each would commit by itself.
    TTransactionEnd TransactionEnded = TTransactionEnd::None;

    // The dialect of DbType (see DbDialectOf). It is read from DbType each time, so that the
    // name a MariaDB connect rewrites, or a caller sets, and the dialect never disagree.
    TDbDialect Dialect() const { return DbDialectOf(DbType); }
    // Whether this server's text (memo) columns are selected through a cast, "cast(x as text)
    // as x": MS SQL from 2012 on (MsDBverno "Above 2012"), no other dialect. The one answer the
    // database manager's memo reads, the form model's load and the store's load all ask.
    bool CastsText() const;

    TConnection();
    ~TConnection();
};
using pConnection = TConnection*;

class TPConnect {
public:
    // Loads "mvapps.xml" from folder (the current folder when empty) into xml; a missing file is
    // created there as "<connections></connections>" unless createMissing is false (then the
    // registry stays without a document). A file that cannot be read or parsed is shown through
    // the UI services, the program is asked to end and the registry stays without a document.
    explicit TPConnect(const QString& folder = QString(), bool createMissing = true);
    virtual ~TPConnect();
    TPConnect(const TPConnect&) = delete;
    TPConnect& operator=(const TPConnect&) = delete;

    // Registers a direct connection (or refreshes the stored password of a registered one) and
    // points Connection at its record. ErrorStr is cleared first and reads "Improper Driver"
    // when the driver is neither "dbx" nor "ado".
    void AddConnection(const QString& ConnectionName);
    // Registers a thin-client connection (a registered one stays as it is) and points Connection
    // at its record.
    void RemoteConnect(const QString& ConnectionName);
    // The record registered under the trimmed name (exact case), first in list order; Index is its
    // position, or -1 with nullptr.
    pConnection GetConnectionRecord(const QString& ConnectionName, int& Index) const;
    // Releases the record of that name (its connection objects must be closed by the caller
    // first); Connection becomes nullptr.
    void RemoveConnection(const QString& ConnectionName);
    // The full name of the connections file this registry reads.
    QString FilePath() const { return connectionsFilePath(); }

    pConnection Connection = nullptr;   // the record last built or looked up
    QList<pConnection> Connections;     // every registered record, in registration order
    QString ErrorStr;                   // "Improper Driver" after the last AddConnection met a bad driver
    std::shared_ptr<XmlDocument> xml;   // the connections document last loaded (or conXML)
    // Set by the owner for one connect: a document whose root is one connection element, read
    // instead of the file.
    std::shared_ptr<XmlDocument> conXML;
    TOnReConnectToDatabase ReConnectToDatabase;   // copied into each record AddConnection builds
    int dbtimeout = 0;                            // copied into each ADO connection
    TXServerDate ServerDateTime;                  // copied into each record AddConnection builds
    bool MvrLocalDB = false;                      // local-database mode: Driver stays empty

private:
    QString MVAPPS = QStringLiteral("mvapps.xml");
    QString folder_;   // the injected folder; empty: the current folder at each use

    QString connectionsFilePath() const;
    XmlNode findConnectionElement(const QString& ConnectionName);
    pConnection newRecord(const QString& ConnectionName, const XmlNode& element, bool direct);
};

// The full path of the connections file last used by AddConnection or RemoteConnect.
QString ConnectionsFilePath();

// The values of one connection element of "mvapps.xml".
struct TConnectionElementValues {
    QString structurl, db, driver, version, dbcon, dbuser, pwd, dataurl;
    bool remote = false;   // a thin-client connection: attribute remoteconnection="true" and remoteurl
    QString remoteurl;
};
// Appends a connection element named tag to parent with the children in the file's order:
// type ("db"), structurl, db, driver, version, dbcon, dbuser, pwd, dataurl and, for a thin-client
// connection, remoteurl.
XmlNode AppendConnectionElement(XmlNode parent, const QString& tag, const TConnectionElementValues& values);
// The element a thin-client request carries for a record: named after ConnectionName without
// everything up to its first backslash, with DbType, DBDriver, MsDBverno, DbName and ProjectName
// and an empty pwd.
XmlNode AppendRecordElement(XmlNode parent, const TConnection& connection);
// Writes a connections document readable and writable by its owner only (it holds passwords).
void SaveConnectionsFile(const XmlDocument& doc, const QString& fileName);
