// Select statements of an open QPSQL connection run and read with libpq on the connection's own
// PGconn. The statement goes to the server exactly as QPSQL sends it (the text on its own; with
// values, "PREPARE <name> AS <text>" and "EXECUTE <name> (<values as the driver formats them>)"),
// in single-row mode so that no more than one row waits in client memory, and every value goes
// from the result's text straight into the row blocks with the type and value the QtSql reader
// gives. Errors carry the texts and codes QPSQL gives them.
#pragma once
#include "sql/SqlConnection.h"

#include <QSqlError>
#include <QSqlRecord>
#include <functional>

class QSqlDriver;
struct pg_conn;

// A statement prepared on the server under a name of its own, kept by a query between runs.
// Dropping it deallocates the statement unless the connection that made it has forgotten it
// (it does so when it closes; the server drops a closed session's statements itself).
class PgPrepared final : public SqlPrepared {
public:
    ~PgPrepared() override;
    const QString& DriverSql() const { return driverSql_; }
    bool Usable() const { return conn_ != nullptr; }
    void Forget() { conn_ = nullptr; }

private:
    friend class PgResultReader;
    pg_conn* conn_ = nullptr;
    QByteArray name_;
    QString driverSql_;
};

class PgResultReader {
public:
    // How the connection turns the result's fields into columns, and the form of a stored value.
    struct Hooks {
        std::function<QList<SqlColumn>(const QSqlRecord&)> columns;
        QVariant (*normalise)(TFieldType, QVariant) = nullptr;
        // The Qt type a value of the field type is stored as (normalise leaves it as it is).
        int (*storedType)(TFieldType) = nullptr;
    };

    // The reader of an open QPSQL driver; Usable() is false when its handle is not a PGconn.
    PgResultReader(QSqlDriver* driver, Hooks hooks);
    bool Usable() const { return conn_ != nullptr; }

    // Runs st once: its text alone without values, else prepared under a fresh name, executed and
    // deallocated. On failure returns null and sets Error().
    SqlRowSetPtr Run(const SqlStatement& st);
    // Prepares st's text under a fresh name, kept until the result is dropped; null on failure.
    std::shared_ptr<PgPrepared> Prepare(const QString& driverSql);
    // Runs a kept statement with st's values; null on failure.
    SqlRowSetPtr Execute(const PgPrepared& kept, const SqlStatement& st);

    const QSqlError& Error() const { return error_; }

private:
    bool prepare(const QByteArray& name, const QString& driverSql);
    SqlRowSetPtr execute(const QByteArray& name, const QList<SqlParam>& values);
    SqlRowSetPtr read(const QByteArray& text);
    void deallocate(const QByteArray& name);
    void setError(const QString& context, struct pg_result* result);

    QSqlDriver* driver_;
    pg_conn* conn_ = nullptr;
    Hooks hooks_;
    QSqlError error_;
};
