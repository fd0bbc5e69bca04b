// A statement on a connection: SQL text with ":name" parameters, opened into a fully fetched
// result with a cursor (Eof/Next/First), or executed for the rows it affects. Fields are found by
// name without regard to case, or by index, each with its field type, declared size and value.
#pragma once
#include "sql/SqlConnection.h"

#include <optional>

// One field of the current row. `value` follows SqlRowSet's conventions; null when there is no row.
struct SqlFieldValue {
    QString name;
    TFieldType dataType = ftUnknown;
    int size = 0;
    QVariant value;
    bool IsNull() const { return value.isNull(); }
    int DataSize() const { return FieldDataSize(dataType, size); }
};

class SqlQuery {
public:
    explicit SqlQuery(SqlConnection& connection) : conn_(&connection), open_(connection.OpenQueryList()) {}
    ~SqlQuery() { open_->remove(this); }
    SqlQuery(const SqlQuery&) = delete;
    SqlQuery& operator=(const SqlQuery&) = delete;

    SqlConnection& Connection() const { return *conn_; }

    // Setting the text closes the query and finds its parameters; values of names that stay are kept.
    // While the text stays the same the driver's prepared statement is kept for the next run.
    void SetSQL(const QString& sql);
    const QString& SQL() const { return sql_; }
    // One parameter per distinct name (case-insensitive), in order of first appearance.
    SqlParams& Params() { return params_; }
    const SqlParams& Params() const { return params_; }
    SqlParam& ParamByName(const QString& name) { return params_.ParamByName(name); }
    // Every placeholder in order of appearance, repeats included.
    const QStringList& ParamOccurrences() const { return occurrences_; }

    // Run a statement that returns rows and position on the first row. A parameter never assigned
    // raises "No value for parameter '<name>'"; database errors raise EDatabaseError and leave the
    // query closed.
    void Open();
    // Run a statement that returns rows, as Open does, but leave its rows to be read forward
    // through the cursor returned; the query itself stays closed.
    std::unique_ptr<SqlRowCursor> OpenCursor();
    // Run a statement without rows; returns the rows affected (-1 when the driver cannot tell).
    qint64 ExecSQL();
    void Close();
    bool Active() const { return rows_ != nullptr; }

    bool Eof() const;          // true on a closed query, right after opening an empty result, and past the last row
    bool IsEmpty() const;      // true when the result has no row (or the query is closed)
    void First();
    void Next();               // past the last row Eof becomes true
    int RecordCount() const;
    int RecNo() const;         // 1-based; 0 when there is no current row

    int FieldCount() const;
    const SqlColumn& Column(int index) const;
    SqlFieldValue Field(int index) const;
    // Raises EDatabaseError "Field '<name>' not found".
    SqlFieldValue FieldByName(const QString& name) const;
    std::optional<SqlFieldValue> FindField(const QString& name) const;

    // The fetched rows, shared (the client dataset loads from them without copying the query).
    SqlRowSetPtr RowSet() const { return rows_; }

private:
    SqlStatement statement() const;

    SqlConnection* conn_;
    SqlConnection::OpenQueries open_;
    QString sql_;
    // sql_ in the driver's placeholders; empty (not null) as any statement's before a text is set.
    QString driverSql_ = QStringLiteral("");
    QStringList occurrences_;
    SqlParams params_;
    SqlRowSetPtr rows_;
    int pos_ = 0;
    SqlPreparedPtr prepared_;
};
