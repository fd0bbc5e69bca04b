// Select statements of an open QPSQL connection run and read with libpq on the connection's own
// PGconn. A statement without values goes as its text alone; values are bound at the protocol
// level (each as the text of the forms the driver writes its literals in, its type the one the
// server gives the parameter where it stands), never written into the statement's text, so a
// statement with values streams its rows as one without does. Rows come in single-row mode so
// that no more than one row waits in client memory, and every value goes from the result's text
// straight into the row blocks with the type and value the QtSql reader gives. Errors carry the
// texts and codes QPSQL gives them.
#pragma once
#include "sql/SqlConnection.h"

#include <QSqlError>
#include <QSqlRecord>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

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
    void Forget() {
        conn_ = nullptr;
        running_ = nullptr;
    }
    // The mark of the connection's running statement, set while the deallocation runs (so that
    // a stop cancels it as it cancels any statement); Forget() drops it.
    void MarkRunningIn(std::atomic<bool>* running) { running_ = running; }

private:
    friend class PgResultReader;
    pg_conn* conn_ = nullptr;
    std::atomic<bool>* running_ = nullptr;
    QByteArray name_;
    QString driverSql_;
};

class PgRowStream;

// What a stream makes of its result's columns: the record, the columns and how each value is
// read. Its connection keeps it for the next stream of the same statement (a detail query opened
// for each master row describes its columns once); a kept shape serves only a result whose
// columns it matches, by name, type, size and modifier.
struct PgResultShape;
using PgShapePtr = std::shared_ptr<const PgResultShape>;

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

    // Runs st once: its text alone without values, else as the unnamed statement with its values
    // bound (one round trip). On failure returns null and sets Error().
    SqlRowSetPtr Run(const SqlStatement& st);
    // Prepares st's text under a fresh name, kept until the result is dropped; null on failure.
    std::shared_ptr<PgPrepared> Prepare(const QString& driverSql);
    // Runs a kept statement with st's values; null on failure.
    SqlRowSetPtr Execute(const PgPrepared& kept, const SqlStatement& st);

    // A cursor's statement started in single-row mode, its first result read: without values
    // its text alone; with values, bound at the protocol level (never written into the text),
    // under name when it is not empty (a statement PrepareNamed made), else as the unnamed
    // statement. Null on failure, with Error() set; a statement that gives no rows raises
    // EDatabaseError. With shape, the stream reuses the shape it holds when the result's columns
    // match it, else makes one and leaves it there.
    std::unique_ptr<PgRowStream> Stream(const QByteArray& name, const QString& driverSql, const QList<SqlParam>& values,
                                        PgShapePtr* shape = nullptr);
    // Prepares driverSql under name on the server, its parameters' types left to the server;
    // false on failure (Error()).
    bool PrepareNamed(const QByteArray& name, const QString& driverSql);
    // A fresh name for a statement prepared on the connection.
    static QByteArray FreshName();

    const QSqlError& Error() const { return error_; }

private:
    bool prepare(const QByteArray& name, const QString& driverSql);
    SqlRowSetPtr execute(const QByteArray& name, const QList<SqlParam>& values);
    SqlRowSetPtr read(const QByteArray& text);
    bool sendWithValues(const QByteArray& name, const QString& driverSql, const QList<SqlParam>& values);
    SqlRowSetPtr readSent();
    void setError(const QString& context, struct pg_result* result);

    pg_conn* conn_ = nullptr;
    Hooks hooks_;
    QSqlError error_;
};

// The rows of one statement as they come from the server (single-row mode): at most one row
// waits in client memory. Dropping it reads and drops whatever the server still sends, so its
// owner cancels a statement left before its end first.
class PgRowStream {
public:
    ~PgRowStream();
    PgRowStream(const PgRowStream&) = delete;
    PgRowStream& operator=(const PgRowStream&) = delete;

    const QSqlRecord& Record() const;
    // The columns as the connection's hooks make them from the record.
    const QList<SqlColumn>& Columns() const;
    // Moves to the next row: false at the end of the rows, or when the result broke off (Error()
    // is set then).
    bool Advance();
    // The current row's result and its index in it (one row a result in single-row mode).
    const struct pg_result* Row() const { return current_; }
    int RowIndex() const { return index_; }
    // The current row's values in the connection's stored forms.
    void Values(QVariantList& row) const;
    const QSqlError& Error() const { return error_; }
    // Whether the end of the result has been read (or it failed).
    bool Ended() const { return ended_; }

private:
    friend class PgResultReader;
    friend struct PgResultShape;
    struct Decode;
    PgRowStream(pg_conn* conn, struct pg_result* first, const PgResultReader::Hooks& hooks, PgShapePtr* shape);
    void finish();

    pg_conn* conn_;
    PgResultReader::Hooks hooks_;
    PgShapePtr shape_;
    struct pg_result* current_ = nullptr;
    int index_ = -1;
    bool ended_ = false;
    QSqlError error_;
};
