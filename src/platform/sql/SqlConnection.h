// A database connection per dialect. The QtSql connection runs postgre over QPSQL, mysql/mariadb
// over QMYSQL, ms sql and access over QODBC, oracle over QOCI when that plugin is installed and
// over QODBC otherwise. "dbx"/"ado" is kept as the connection's behaviour profile.
// Transactions are explicit and not nested. Errors are EDatabaseError (EDatabaseServerError when
// the server answered) carrying the database's own message; passwords never appear in them.
#pragma once
#include "sql/SqlPlaceholders.h"
#include "sql/SqlTypes.h"

#include <QPair>
#include <QSet>
#include <functional>
#include <memory>

class QSqlQuery;
class SqlQuery;

struct SqlConnectionParams {
    SqlDialect dialect = SqlDialect::PostgreSql;
    DriverProfile profile = DriverProfile::Dbx;
    QString host;
    int port = 0;                 // 0 = the driver's default
    QString database;             // database name; for ODBC without a connection string, the DSN
    QString user;
    QString password;
    // ODBC: the whole connection string ("Driver={...};Server=...;..." or "DSN=..."); see
    // OdbcConnectionString for building one with quoted values.
    QString odbcConnectionString;
    bool viaOdbc = false;         // run this dialect through QODBC (always so for ms sql and access)
    QString driverOptions;        // further QtSql connect options, "KEY=value;KEY=value"
    int connectTimeout = 0;       // seconds, 0 = driver default
    int commandTimeout = 0;       // seconds, 0 = none (PostgreSQL statement_timeout, MySQL read/write)
    // PostgreSQL results are read with libpq on the driver's connection; set, they are read
    // through QtSql as for the other drivers (the reference the libpq reader must match).
    bool qtRowReader = false;
};

// "Key=value;Key=value" with every value in braces when it holds ; { } = or blanks at its ends
// (a "}" inside is doubled), so that no value can add keys of its own.
QString OdbcConnectionString(const QList<QPair<QString, QString>>& items);

// A statement the driver has prepared, kept by a query between runs of the same text so that
// the server does not prepare it again. The connection that made it may empty it (when it
// closes); an empty or foreign one is prepared afresh.
class SqlPrepared {
public:
    virtual ~SqlPrepared() = default;
};
using SqlPreparedPtr = std::shared_ptr<SqlPrepared>;

// What one statement sends: the caller's text, the driver's text with positional markers, and one
// value per marker (named after its placeholder). With keep set, a statement with values is
// prepared once into *keep and run from there while its driver text stays the same.
struct SqlStatement {
    QString sql;
    QString driverSql;
    QList<SqlParam> values;
    SqlPreparedPtr* keep = nullptr;
};

// A statement's rows read forward as they come from the server: the columns, types and values
// RunQuery gives, one row at a time, without the whole result in memory (PostgreSQL in the
// driver's single-row mode, MySQL and MariaDB row by row on the driver's handle). A connection
// reads one result at a time, so before anything else runs on it the cursors it has open take
// the rows they have not handed out yet into memory; a cursor left half read still gives every
// row. A cursor dropped before its rows end (or whose read failed) has its statement cancelled at
// the server before the result is freed, so that freeing reads at most the rows already sent.
// What one row may bring is bounded before it is copied: a row of more than kRowBytes as the
// server sends it (PostgreSQL: its text form, checked at the server, which then sends no part of
// it; MySQL and MariaDB: its packet, whose reading then ends the connection), and a text value
// of more than kTextBytes (the characters of the longest text a report shows take at most that
// many bytes) are refused with EDatabaseError naming the row where it is known and, for a value,
// its field.
class SqlRowCursor {
public:
    static constexpr qint64 kRowBytes = 64LL * 1024 * 1024;
    static constexpr qint64 kTextBytes = 4LL * 1024 * 1024;

    virtual ~SqlRowCursor() = default;
    const QList<SqlColumn>& Columns() const { return columns_; }
    // The next row's values into row; false past the last one. A result that breaks off (the
    // connection lost, an error while the server computes the later rows) raises EDatabaseError
    // instead of ending early.
    virtual bool Next(QVariantList& row) = 0;
    // check runs once, while the statement is still the connection's last one: when the rows
    // end, or before another statement runs on the connection, whichever comes first (so it may
    // ask the server about the statement, e.g. for its warnings). Given right after the cursor
    // opened. What it raises at the end of the rows comes from Next; what it raises before
    // another statement comes from Next once the rows read until then are handed out. A cursor
    // over fetched rows runs it at once.
    virtual void CheckBeforeOthers(std::function<void()> check) { check(); }
    // seen runs for every row as it comes from the server, before Next hands it out; held is set
    // for a row taken into memory for later (another statement runs first). What it raises ends
    // the read: at once from Next, or, for a held row, from Next once the rows held until then
    // are handed out, and the rest of the result is read and dropped.
    using RowSeen = std::function<void(const QVariantList& row, bool held)>;
    virtual void OnRowRead(RowSeen seen) { seen_ = std::move(seen); }

protected:
    QList<SqlColumn> columns_;
    RowSeen seen_;
};

// For a QSqlQuery of any connection left before the last row of its result, before it is freed or
// run again: a PostgreSQL statement whose result has not ended is cancelled at the server, so
// that freeing reads at most the rows already sent (the driver reads the rest of the result
// otherwise, and a result may have no end). Other drivers hold their results whole.
void CancelUnreadRows(const QSqlQuery& q);

// The error of a row a cursor refuses: the row's number from 1 (0 when not known), and the field
// whose value is too long (empty when the whole row is).
EDatabaseError CursorRowTooLarge(qint64 row, const QString& field = QString());

class SqlConnection {
public:
    // The QtSql connection for params.dialect. Never returns a recording connection.
    static std::unique_ptr<SqlConnection> Create(const SqlConnectionParams& params);
    // Whether the Qt SQL plugin of that name ("QOCI", ...) is installed.
    static bool DriverAvailable(const QString& qtDriver);

    virtual ~SqlConnection() = default;
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    const SqlConnectionParams& Params() const { return params_; }
    SqlDialect Dialect() const { return params_.dialect; }
    DriverProfile Profile() const { return params_.profile; }
    // "QPSQL", "QMYSQL", "QODBC", "QOCI"; the recording connection answers "RECORDING".
    virtual QString DriverName() const = 0;
    // How ":name" placeholders are rewritten for this connection's driver.
    virtual PlaceholderStyle Placeholders() const = 0;

    virtual void Open() = 0;            // raises EDatabaseError when the database refuses
    virtual void Close() = 0;           // an open transaction is rolled back by the server
    virtual bool Connected() const = 0;

    // Raise EDatabaseError "A transaction is already active" / "No transaction is active".
    void BeginTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const { return inTransaction_; }
    // Counts the transactions begun on this object: a holder of a transaction tells by it that
    // the one open now is still its own (a lost session and a new begin in between change it).
    quint64 TransactionSerial() const { return transactionSerial_; }

    // A statement that returns rows, fetched completely.
    virtual SqlRowSetPtr RunQuery(const SqlStatement& st) = 0;
    // A statement that returns rows, read forward through the cursor as the caller asks for them
    // (st.keep is not used: the cursor runs a statement of its own; on PostgreSQL, outside a
    // transaction, the connection keeps the prepared statement of a cursor read through for the
    // next cursor of the same text). Errors as RunQuery. A connection that cannot stream answers
    // a cursor over the fetched rows.
    virtual std::unique_ptr<SqlRowCursor> OpenCursor(const SqlStatement& st);
    // A statement without rows; the number of rows affected (-1 when the driver cannot tell).
    virtual qint64 RunCommand(const SqlStatement& st) = 0;
    // Text run as it is, without parameters (e.g. "savepoint a").
    qint64 ExecDirect(const QString& sql);

    // Closes every query open on this connection.
    void CloseDataSets();
    // The queries open on this connection; a query registers itself while it is open. Shared so
    // that a query may outlive its connection.
    using OpenQueries = std::shared_ptr<QSet<SqlQuery*>>;
    const OpenQueries& OpenQueryList() const { return open_; }

    // The message with the connection's password and "pwd=" / "password=" values removed.
    QString MaskSecrets(const QString& message) const;

protected:
    explicit SqlConnection(SqlConnectionParams params) : params_(std::move(params)) {}
    virtual void doBegin() = 0;
    virtual void doCommit() = 0;
    virtual void doRollback() = 0;
    void transactionEnded() { inTransaction_ = false; }

private:
    SqlConnectionParams params_;
    bool inTransaction_ = false;
    quint64 transactionSerial_ = 0;
    OpenQueries open_ = std::make_shared<QSet<SqlQuery*>>();
};

// A transaction for one scope: begun unless the connection already has one open (the caller's
// transaction then holds the work), committed by Commit(), rolled back when the scope is left
// without it. A failed rollback never replaces the error that left the scope; onRollbackError
// hears of it. A null connection does nothing.
class SqlTransaction {
public:
    explicit SqlTransaction(SqlConnection* connection, std::function<void(const QString&)> onRollbackError = {});
    ~SqlTransaction();
    SqlTransaction(const SqlTransaction&) = delete;
    SqlTransaction& operator=(const SqlTransaction&) = delete;
    void Commit();

private:
    SqlConnection* own_ = nullptr;   // set while this scope's own transaction is open
    std::function<void(const QString&)> onRollbackError_;
};
