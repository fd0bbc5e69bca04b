// Values shared by the SQL connections, their queries and the client dataset: dialects and driver
// profiles, typed parameters, result columns and materialised row sets, and the database error.
#pragma once
#include "RtlExceptions.h"
#include "sql/FieldType.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>

// "dbx" and "ado" stay as behaviour profiles of a connection; both run over QtSql.
enum class DriverProfile { Dbx, Ado };

// "postgre" (also "postgresql"), "mysql", "mariadb" (runs as mysql), "ms sql", "access", "oracle",
// compared without regard to case; anything else raises EDatabaseError "Unknown database type: <x>".
SqlDialect DialectFromDbType(const QString& dbType);
// The same reading without the error: no dialect for a name it does not know.
std::optional<SqlDialect> TryDialectFromDbType(const QString& dbType);
// "dbx" or "ado" without regard to case; anything else raises EDatabaseError.
DriverProfile ProfileFromName(const QString& driver);

// A database error with the server's own message and, where the driver gives one, its native code.
class EDatabaseServerError : public EDatabaseError {
public:
    EDatabaseServerError(QString message, QString nativeCode)
        : EDatabaseError(std::move(message)), code_(std::move(nativeCode)) {}
    const QString& NativeCode() const noexcept { return code_; }
private:
    QString code_;
};

// A named, typed parameter. `DataType` tells how the value is sent: text types as text, integer
// types as 64-bit integers, ftBCD/ftFMTBcd as exact decimal text (never through double), ftFloat
// and ftCurrency as double, date and time types as QDateTime/QDate/QTime, ftBoolean as bool,
// ftBlob and the bytes types as QByteArray. A parameter never assigned is ftUnknown and null.
class SqlParam {
public:
    SqlParam() = default;
    explicit SqlParam(QString name) : name_(std::move(name)) {}

    const QString& Name() const { return name_; }
    TFieldType DataType() const { return type_; }
    void SetDataType(TFieldType t) { type_ = t; }
    const QVariant& Value() const { return value_; }
    bool IsNull() const { return value_.isNull(); }
    bool Assigned() const { return assigned_; }

    void SetString(const QString& v) { set(ftString, v); }
    void SetMemo(const QString& v) { set(ftMemo, v); }
    void SetInteger(qint64 v) { set(v >= INT32_MIN && v <= INT32_MAX ? ftInteger : ftLargeint, v); }
    // Exact decimal text such as "-12345678901234.5678"; raises EDatabaseError for other text.
    void SetDecimal(const QString& v);
    void SetFloat(double v) { set(ftFloat, v); }
    void SetDateTime(const QDateTime& v) { set(ftDateTime, v); }
    void SetDate(const QDate& v) { set(ftDate, v); }
    void SetTime(const QTime& v) { set(ftTime, v); }
    void SetBoolean(bool v) { set(ftBoolean, v); }
    void SetBlob(const QByteArray& v) { set(ftBlob, v); }
    // Null of the given type (kept for drivers that type their nulls).
    void SetNull(TFieldType t = ftString) { set(t, QVariant()); }
    // Any value with an explicit type (used when copying parameters between datasets).
    void SetValue(TFieldType t, const QVariant& v) { set(t, v); }
    void Clear() { type_ = ftUnknown; value_ = QVariant(); assigned_ = false; }

    // The value as QtSql binds it: a null carries the Qt type of DataType.
    QVariant BindValue() const;

private:
    void set(TFieldType t, QVariant v) { type_ = t; value_ = std::move(v); assigned_ = true; }
    QString name_;
    TFieldType type_ = ftUnknown;
    QVariant value_;
    bool assigned_ = false;
};

// An ordered list of parameters, looked up by name without regard to case.
class SqlParams {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    SqlParam& operator[](int i) { return items_[i]; }
    const SqlParam& operator[](int i) const { return items_[i]; }
    SqlParam* FindParam(const QString& name);
    const SqlParam* FindParam(const QString& name) const;
    // Raises EDatabaseError "Parameter '<name>' not found".
    SqlParam& ParamByName(const QString& name);
    const SqlParam& ParamByName(const QString& name) const;
    // Adds a parameter (or returns the one of that name).
    SqlParam& Add(const QString& name);
    // Makes the list hold exactly `names`, in that order, keeping the values of names kept.
    void Reshape(const QStringList& names);
    void Clear() { items_.clear(); }
    QList<SqlParam>::const_iterator begin() const { return items_.begin(); }
    QList<SqlParam>::const_iterator end() const { return items_.end(); }
private:
    QList<SqlParam> items_;
};

// A result column as the dataset layer sees it: declared size is characters for text, bytes for
// fixed binary, the scale for exact decimals, 0 otherwise.
struct SqlColumn {
    QString name;
    TFieldType type = ftUnknown;
    int size = 0;
    int precision = 0;
};

// One row of SqlRows: a view of its values, valid until the rows are changed or destroyed.
class SqlRowRef {
public:
    SqlRowRef(const QVariant* values, qsizetype size) : values_(values), size_(size) {}
    qsizetype size() const { return size_; }
    bool isEmpty() const { return size_ == 0; }
    const QVariant& operator[](qsizetype i) const { return values_[i]; }
    const QVariant& at(qsizetype i) const { return values_[i]; }
    // The value of column i, or null when the row has no such column.
    QVariant value(qsizetype i) const { return i >= 0 && i < size_ ? values_[i] : QVariant(); }
    const QVariant* begin() const { return values_; }
    const QVariant* end() const { return values_ + size_; }
    QVariantList toList() const { return QVariantList(begin(), end()); }
    operator QVariantList() const { return toList(); }
private:
    const QVariant* values_;
    qsizetype size_;
};

// The rows of a result. Their values are kept one after another in blocks of a few thousand
// values (a long result costs no allocation per row, and no block is so large that the C library
// maps fresh pages for it on every read); a row never spans two blocks. Rows may differ in width;
// a row is read through SqlRowRef.
class SqlRows {
public:
    SqlRows() = default;
    SqlRows(std::initializer_list<QVariantList> rows) { for (const QVariantList& r : rows) append(r); }
    SqlRows(const QList<QVariantList>& rows);

    qsizetype size() const { return rows_.size(); }
    qsizetype count() const { return size(); }
    bool isEmpty() const { return rows_.isEmpty(); }
    SqlRowRef operator[](qsizetype row) const { return at(row); }
    SqlRowRef at(qsizetype row) const {
        const Span& s = rows_[row];
        return SqlRowRef(blocks_[s.block].constData() + s.from, s.size);
    }
    void append(const QVariantList& row);
    SqlRows& operator<<(const QVariantList& row) { append(row); return *this; }
    // Row `row` takes these values; the other rows keep their places. Not while a row is being
    // built.
    void replace(qsizetype row, const QVariantList& values);
    void removeAt(qsizetype row);
    // Building a row in place: its values one by one, then EndRow.
    void AppendValue(QVariant v);
    void EndRow();
    void clear();
    QList<QVariantList> toList() const;
    bool operator==(const SqlRows& other) const;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = SqlRowRef;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = SqlRowRef;
        const_iterator(const SqlRows* rows, qsizetype row) : rows_(rows), row_(row) {}
        SqlRowRef operator*() const { return rows_->at(row_); }
        const_iterator& operator++() { ++row_; return *this; }
        const_iterator operator++(int) { const_iterator old = *this; ++row_; return old; }
        bool operator==(const const_iterator& o) const { return row_ == o.row_; }
        bool operator!=(const const_iterator& o) const { return row_ != o.row_; }
    private:
        const SqlRows* rows_;
        qsizetype row_;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

private:
    struct Span {
        qint32 block;
        qint32 from;
        qint32 size;
    };
    void newBlock();

    QList<QVariantList> blocks_;   // each reserved once; values are only added at its end
    QList<Span> rows_;
    qsizetype open_ = 0;           // where the row being built starts in the last block
};

// Rows of a result, fully fetched. Values follow SqlParam's conventions (exact decimals as QString,
// integers as qlonglong, dates as QDate/QTime/QDateTime, blobs as QByteArray); null is an invalid
// QVariant.
struct SqlRowSet {
    QList<SqlColumn> columns;
    SqlRows rows;
    // Index of the column named `name` (any case), or -1.
    int IndexOf(const QString& name) const;
};
using SqlRowSetPtr = std::shared_ptr<const SqlRowSet>;
