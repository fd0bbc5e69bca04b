// TDBManager: the database session of the program. It owns the connection registry and, as a
// rule, the settings object; it connects a named connection on the direct road (through the
// dialect's connect routine) or on the thin-client road, writes the dialect profile into the
// settings object, reads the server's date and time, and hands out datasets on the current
// connection.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "RtlStreams.h"
#include "sql/SqlConnection.h"
#include "uConnect.h"
#include "uGeneralFunctions.h"
#include "uXDSPtr.h"

class TXDS;
class ClientDataSet;

// Builds the connection object a connect routine configures. SqlConnection::Create unless a host
// (a test) installs another one.
using TSqlConnectionFactory = std::function<std::unique_ptr<SqlConnection>(const SqlConnectionParams&)>;

// The dialect profile of one dialect name into gf; the server-date query, or "" for a name
// outside the six dialects (then nothing is written). thinClient selects the values of a
// thin-client session.
QString WriteDialectProfile(TGeneralFunctions& gf, const QString& dbType, bool thinClient);

class TDBManager {
public:
    // createConnectionsFile is handed to the connection registry: false leaves a missing
    // "mvapps.xml" uncreated.
    explicit TDBManager(bool createConnectionsFile = true);
    virtual ~TDBManager();
    TDBManager(const TDBManager&) = delete;
    TDBManager& operator=(const TDBManager&) = delete;

    // Connects the named connection (the name is trimmed). Raises the failure's text on the direct
    // road. True on the thin-client road; on the direct road the result of taking the connection
    // number; false for an empty name or when remoteOpen is false.
    bool ConnectToDatabase(const QString& ConnectionName);

    // The server's date and time (the local clock in local-database mode): up to 10 attempts of
    // the server-date query, each failure logged; the 10th failure (the first with
    // RaiseErrOnDBReconnect) is raised.
    TDateTime GetServerDateTime();
    // x when given, otherwise a new dataset "xds<serial>" on the current connection; the caller
    // frees it.
    TXDS* GetXDS(TXDS* x = nullptr);
    // The name under which the server holds the table name, compared without regard to letter
    // case: MySQL and MariaDB on a system that tells letter case apart find a table only as it
    // was spelled when made. name itself on other dialects, without a direct connection, and
    // when no table or several match.
    QString TableNameOnServer(const QString& name);
    // The name GetXDS gives its next dataset, drawing the serial: a caller that makes the dataset
    // later (new TXDS with this name) keeps the numbering of one made now.
    QString NextXDSName();
    // Opens the current connection again after a network-type failure: an immediate attempt, then
    // the Retry/Abort question after every failed one. False after Abort (the program is asked to
    // end) or for a dialect without a connect routine.
    bool ReConnectToDatabase();
    // Closes and releases the driver objects of the named connection and makes it current; an
    // unregistered name leaves no current connection. Errors are traced, never raised.
    void Disconnect(const QString& ConnectionName);

    // ---- error log, database messages and session ids (uDBManager_errorlog.cpp) ----
    // One row into mverrorlog: user, server date, source, current action, message. Nothing in
    // local-database mode or without a connection; a failed insert is logged and traced, never
    // raised.
    void update_errorlog(const QString& sname, const QString& errmsg);
    // The application's message for a database error: Oracle application errors of the
    // configured range without their "ORA-" prefix, violated constraints and indexes looked up in
    // mvconstraints; otherwise ErrMsg unchanged.
    QString GetMolvarMsg(const QString& ErrMsg);
    // The user name followed by the local clock down to the millisecond (yyyyMMddhhmmsszzz).
    QString CreateSessionId() const;
    // ---- end of error log ----

    // ---- pagination (uDBManager_pages.cpp) ----
    // The statement rewritten in the current connection's dialect to return the page
    // gf->pagination_pageno of gf->pagination_pagesize rows, or with findCount the number of its
    // rows in the column recno. Unchanged when pagination is off (page 0) and for dialects without
    // a form; page -1 is stored back as 1. MS SQL needs an "order by" and raises without one.
    QString ChangeSqlForPagination(const QString& orgSql, bool findCount);
    // ---- end of pagination ----

    // ---- transactions and datasets by table (uDBManager_trans.cpp) ----
    // Begins a transaction on the named connection and makes it current. Refused (logged and
    // raised, TXDS::TransactionEndedMessage) while the connection's unit whose transaction ended
    // before it (a lost session, a rollback by the server) has not ended. A network-type failure
    // asks for a reconnect and tries again while that succeeds; any other failure is logged and
    // raised, so that no write runs believing it is inside a transaction.
    void StartTransaction(const QString& ConnectionName);
    // Commits the named connection's transaction, on Oracle always, elsewhere only while one is
    // open; failures are logged and raised. A unit whose transaction ended before it is never
    // reported committed: a transaction begun by StartTransaction whose session was lost since
    // (the connection opened again, or another transaction begun on it) raises
    // TXDS::TransactionLostMessage, one the server rolled back by itself
    // TXDS::RolledBackByServerMessage.
    void Commit(const QString& Connectionname);
    // Rolls back the named connection's open transaction; an unregistered name does nothing.
    void RollBack(const QString& ConnectionName);
    // Whether the current connection's session holds an open transaction.
    bool InTransaction();
    // Whether the named connection's own session holds one; false for an unregistered name.
    bool InTransaction(const QString& ConnectionName);
    // The name the session's units of work run their transactions on: gf->connectionname, or
    // the current connection's name when the host never set it.
    QString SessionConnectionName() const;
    // Runs op as one unit of work on c's session, committed when op returns and rolled back
    // when it raises (a transaction already open on c's session holds the work instead). When c
    // is dbm's registered record, through dbm's transaction guard (its trace, its transaction
    // state and its rules for a unit whose transaction ended before it), leaving dbm's current
    // connection as it was; otherwise (no manager, or a record a host made without registering
    // it) in a transaction begun on the session itself: while a unit of c whose transaction ended
    // before it has not ended, it raises TXDS::TransactionEndedMessage without running op, and a
    // unit that began the transaction also ends that state, as the manager's RollBack and Commit
    // do. Without a connected session op runs as it is.
    static void RunAsUnit(TDBManager* dbm, pConnection c, const std::function<void()>& op);
    // x (closed first) or a new dataset, holding "select * from <table> where <where>", unopened.
    TXDS* GetData(TXDS* x, const QString& table, const QString& where);
    // Closes every dataset open on the current dbExpress connection.
    void CloseAllDS();
    // ---- end of transactions and datasets by table ----

    // ---- connection numbers and record ids (uDBManager_numbers.cpp) ----
    // Takes the connection number of the current connection (a database sequence, or a free
    // CONNECTINFO row on the other dialects). False with ErrorStr set when none could be taken;
    // false without work in "mvrman"/"mvrmandrop" mode.
    bool OpenConnection();
    // Marks the current connection number free (free-row dialects only); errors are logged.
    void CloseConnection(pConnection c);
    // The Access gate: creating the table connecttemp succeeds for one program at a time.
    bool Gateclose();
    bool GateOpen();
    // The next record id of c: site number, connection number, counter. 0 in local-database
    // mode. Raises when the session holds no connection number or the counter has run out.
    double Gen_id(pConnection c);
    // Stores c's counter for its connection number in CONNECTINFO and renews lastupdated.
    void SaveToConnectInfo(pConnection c);
    // Reserves c's next n record ids with one store of its counter, where n calls of Gen_id would
    // store it n times: Gen_id gives them from memory, with the values and in the order it gives
    // anyway, and stores the counter again once they are used up. EndIdReservation stores the
    // counter the ids actually given leave, when fewer were given. Nothing is reserved (false)
    // for fewer than 2 ids, in local-database mode, without a connection number or while a
    // reservation of c is open. A failed store raises as Gen_id's does.
    bool ReserveIds(pConnection c, int n);
    void EndIdReservation(pConnection c);
    // The MariaDB server's version as major and minor numbers.
    QPair<int, int> GetMariadbVersion();
    // ---- end of connection numbers and record ids ----

    // Unscrambles a password: mid holds four-digit groups, dtid is the scramble key's body.
    static QString Get_Password(const QString& dtid, const QString& mid);

    // ---- local-database mode: the companion service's request file (uDBManager_lds.cpp) ----
    // Writes LDSLocalPath + "ServiceRequest.LDS": a Transaction element with the user, the
    // application, the session, the user's stored password form and the local settings.
    void WriteServiceRequest();
    // Appends a copy of the local settings root (without its secret settings) to node.
    void AddPropsNode(XmlNode node);
    // Local-database mode only: copies the local-dataset configuration rows of mvrstructconfig
    // (also kept in gf->LDS_Config_CDS) and the import definitions of mvimportdef into
    // LDSConfigPath + "LDSConfig.LDS" and "mvimportdef.LDS". Failures are traced and logged
    // only; a file that could not be renewed keeps its previous content.
    void LoadMvConfigs();
    // ---- end of local-database mode ----

    TGeneralFunctions* mygf() const { return gf; }
    // Replaces the settings object; one the manager created is freed, the new one is not owned.
    void SetMygf(TGeneralFunctions* value);

    std::unique_ptr<TPConnect> Connect;
    pConnection Connection = nullptr;
    TGeneralFunctions* gf = nullptr;
    bool owngf = false;
    std::shared_ptr<XmlDocument> conXML;
    QString ErrorStr;
    QString ErrorCode;       // Oracle: the driver's code of the last failed open
    QString dbpwd;           // service mode: the stored (scrambled) password of the last connect
    QString LoginUser;
    QString LoginDatabase;
    QString LoginPassword;   // never traced
    QString pg_DbName, pg_SchemaName;
    bool MsWinAuth = false;
    bool remoteOpen = true;
    bool GetServerDT = true;
    bool SetDefaultValues = true;
    bool ForRapidImport = false;
    QString webAppCon;
    TDateTime ServerDateTime = 0;
    TXDSPtr cinfo, cilock, wcinfo, wtemp, wdt;
    QStringList blobfiles;

    TSqlConnectionFactory ConnectionFactory = SqlConnection::Create;

    // ---- large objects in numbered rows (uDBManager_lob.cpp) ----
    // A value is cut into pieces of at most 30000 bytes kept in column fname of the rows numbered
    // by blobno (1..n) that match the condition where; rows 2..n copy row 1's other columns.
    // Writers run in a transaction of their own when none is open.
    void WriteMemo(const QString& fname, const QString& table, const QString& where, const QString& filename);
    // Append keeps rows beyond the new value's pieces.
    void WriteMemo(const QString& fname, const QString& table, const QString& where, const QString& filename, bool Append);
    // The whole stream into the column of every matching row; nothing when no row matches.
    void WriteMemo(const QString& fname, const QString& table, const QString& where, TStringStream& stm, bool isblob);
    void WriteBlob(const QString& fname, const QString& table, const QString& where, const QString& filename);
    // The whole file into row 1 (the other rows are removed).
    void WriteBlob(const QString& fname, const QString& table, const QString& where, const QString& filename, bool HugeBlob);
    // Append "t" (any case) keeps rows beyond the new value's pieces.
    void WriteBlob(const QString& fname, const QString& table, const QString& where, const QString& filename,
                   const QString& Append);
    void WriteBlob(const QString& fname, const QString& table, const QString& where, const QString& filename,
                   const char* Append) { WriteBlob(fname, table, where, filename, QString::fromUtf8(Append)); }
    // A text into the column of the matching rows; an empty text writes nothing.
    void WriteCLOB(const QString& Fieldnm, const QString& Tablenm, const QString& Whr, const QString& FieldVal);
    // The joined rows into a file (empty when there is no row). A failure removes the file and raises.
    void ReadMemo(const QString& fname, const QString& table, const QString& where, const QString& filename);
    // The rows into stm; where holds parameters: prmval their comma-separated values, prmtype one
    // letter each ("c" text, "n" number, any other a date-time).
    void ReadMemo(const QString& fname, const QString& table, const QString& where, const QString& prmval,
                  const QString& prmtype, TStringStream& stm);
    void ReadMemo(const QString& fname, const QString& table, const QString& where, TStringStream& stm);
    void ReadBlob(const QString& fname, const QString& table, const QString& where, const QString& filename);
    // The single-row value, whole, into a file; no file when there is no row.
    void ReadBlob(const QString& fname, const QString& table, const QString& where, const QString& filename, bool HugeBlob);
    // ---- end of large objects in numbered rows ----

private:
    // A table of the project's own set (connectinfo, mvconstraints) under the name the server
    // holds it by (TableNameOnServer), looked up once per connection; the name as given when
    // the lookup fails (logged).
    QString projectTable(const QString& name);
    QString tableNamesFor_;                 // the connection the names below belong to
    QHash<QString, QString> tableNames_;
    // Record ids reserved ahead (ReserveIds): the connection and number they are for and the
    // counter CONNECTINFO holds for them; none while reservedFor_ is null. Taking a connection
    // number again ends them.
    TConnection* reservedFor_ = nullptr;
    int reservedNumber_ = 0;
    double reservedLastNo_ = 0;
    // Whether c's next id is one reserved ahead.
    bool reservedCovers(const TConnection& c) const;

    bool connectDirect(const QString& name);
    bool connectThinClient(const QString& name);
    void runConnectRoutine(TDbDialect dialect);
    void newServerDateDataset(const QString& name);
    void trace(const QString& line) const;
    void logError(const QString& routine, const QString& message) const;

    // The application settings of the "app" row of mvprops (uDBManager_settings.cpp).
    void SetDefaults();
    // The two copies of LoadMvConfigs (uDBManager_lds.cpp).
    void LoadLDSConfig();
    void LoadMvImportDefConfig();
    // Opens statement in a buffered dataset (name, cache name) and hands its rows to store; a
    // failure is traced and logged as the routine's name, a blank and the message, never raised.
    void copyConfig(const QString& routine, const QString& name, const QString& cacheName, const QString& statement,
                    const std::function<void(ClientDataSet&)>& store);

    // Connection numbers: the sequence road per dialect and the free-row road (uDBManager_numbers.cpp).
    bool OracleOpenConnection();
    bool PostGreOpenConnection();
    bool MsSqlOpenConnection();
    bool MySqlOpenConnection();
    bool FreeRowOpenConnection();
    int GetOraConnectNo();
    int GetPgaConnectNo();
    int GetMsSqlConnectNo();
    int GetMySqlConnectNo();
    // The steps the four sequence roads share; nextNo draws the dialect's next number.
    bool sequenceOpenConnection(const QString& routine, const std::function<int()>& nextNo,
                                const QString& lookup, const QString& insertEnding, double counterLimit,
                                double numberLimit);
    QString pgSearchPath() const;
    void newWorkDataset(TXDSPtr& slot, const QString& name);

    // Dialect connect routines and their helpers (uDBManager_connect.cpp).
    void OracleConnect();
    void MySqlConnect();
    void MariaDbConnect();
    void AccessConnect();
    void MsSqlConnect();
    void PostGreConnect();
    void SetLowerCaseTableNameValue();
    void OracleBeforeConnect(SqlConnectionParams& p);
    void MySqlBeforeConnect(SqlConnectionParams& p);
    void PostGreBeforeConnect(SqlConnectionParams& p);
    static QString GetLocalComputerName();
    // Fills LoginPassword (and dbpwd in service mode) from the password file, the stored pwd or
    // the default database password. fileUser names the password file; serviceBranch is false
    // for PostgreSQL, which ignores service mode here.
    void readDbPassword(const QString& fileUser, bool serviceBranch);
    QString defaultDbPassword() const;
    QString passwordFilePath(const QString& user) const;
    void checkProjectAndDatabase();
    // The record's connection object of its driver profile, configured with p and opened. The
    // object is kept when p is unchanged, so that datasets built on it stay valid.
    SqlConnection& openRecordConnection(SqlConnectionParams p);
    std::unique_ptr<SqlConnection>& recordSlot(DriverProfile profile);

    // ---- large objects in numbered rows: helpers ----
    // Cuts the file into piece files listed in blobfiles; text pieces end on a whole character.
    int SplitFile(const QString& filename, bool text);
    QString pieceFileName();
    void numberedWrite(const QString& fname, const QString& table, const QString& where, const QString& filename,
                       bool append, bool blob, const QString& deleteTail);
    void numberedRead(const QString& fname, const QString& table, const QString& where, const QString& filename,
                      bool memo);
    void streamRead(const QString& fname, const QString& table, const QString& where, const QString& prmval,
                    const QString& prmtype, bool withParams, TStringStream& stm);
    QString memoColumn(const QString& fname) const;
    QString cacheName(const QString& kind) const;
    // RunAsUnit on the current connection.
    void inOwnTransaction(const std::function<void()>& op);
    // ---- end of large objects in numbered rows: helpers ----

    // Connection objects replaced by a later connect: datasets built on them stay valid until the
    // manager ends.
    std::vector<std::unique_ptr<SqlConnection>> retired_;

    // The transactions StartTransaction began and neither Commit nor RollBack has ended, by the
    // name of their connection: the session each was begun on and the session's transaction
    // count then.
    struct StartedTransaction {
        SqlConnection* session = nullptr;
        quint64 serial = 0;
    };
    std::map<QString, StartedTransaction> started_;
    friend class TDBTransaction;
};

// The one way to run several statements as a unit on a named connection of a manager. The
// constructor begins a transaction through StartTransaction unless one is open already on that
// connection's session (the outer unit then holds the work and decides) or wanted is false; Commit() commits it; leaving
// the scope any other way rolls it back. The manager's rules hold throughout: its trace lines,
// the reconnect of a start after a lost connection, nothing at all in local-database mode.
// A rollback on the way out that fails (the session already gone) is logged and traced, never
// raised: the error that left the scope is the one the caller sees, and a destructor never ends
// the process.
class TDBTransaction {
public:
    TDBTransaction(TDBManager& dbm, QString connectionName, bool wanted = true);
    // A unit on the manager's session connection (SessionConnectionName).
    explicit TDBTransaction(TDBManager& dbm, bool wanted = true);
    // A plain string would turn into the bool above rather than into a name.
    TDBTransaction(TDBManager& dbm, const char* connectionName, bool wanted = true) = delete;
    ~TDBTransaction();
    TDBTransaction(const TDBTransaction&) = delete;
    TDBTransaction& operator=(const TDBTransaction&) = delete;
    // Commits this unit's own transaction (nothing when an outer one holds the work); raises the
    // commit's error, TXDS::TransactionLostMessage when the session was lost on the way and
    // TXDS::RolledBackByServerMessage when the server rolled the transaction back by itself.
    void Commit();
    // Rolls back this unit's own transaction now, raising its error.
    void Rollback();
    // Whether this unit began the transaction and has not ended it yet.
    bool Own() const { return open_; }

private:
    TDBManager& dbm_;
    QString name_;
    bool open_ = false;
};
