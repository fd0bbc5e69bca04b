// The data a report reads: datasets the band engine walks row by row, and the provider the host
// implements to open a layout's query objects (on its own connection, or through its dataset
// layer) and to hand over datasets of its own.
#pragma once
#include "model/Objects.h"
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <memory>

namespace rpt {

struct FieldInfo {
    QString name;
    QMetaType::Type type = QMetaType::QString;
};

// A forward-walked table: First, then Next until Eof. Field names match case-insensitively.
class ReportDataset {
public:
    virtual ~ReportDataset() = default;
    virtual QList<FieldInfo> fields() const = 0;
    virtual void first() = 0;
    virtual void next() = 0;
    virtual bool eof() const = 0;
    // The current row's value; false when the dataset has no such field (a null field gives
    // true and an invalid QVariant). Undefined while eof().
    virtual bool value(const QString& field, QVariant& out) const = 0;
    // The current row's value of the field at that index of fields(); the default goes by name.
    virtual void valueAt(int index, QVariant& out) const;
    // The field's index in fields(), -1 when absent.
    int fieldIndex(const QString& field) const;
    // How many rows it holds when it knows without moving its cursor; -1 when it does not.
    virtual qint64 rowCount() const { return -1; }
};

// A query parameter as it is bound when the query opens.
struct BoundParam {
    QString name;
    QString dataType;   // "ftInteger", "ftDate", ... as in the layout ("" when unset)
    QVariant value;
};

class DataProvider {
public:
    virtual ~DataProvider() = default;
    // Runs the query object's SQL with the bound parameters; raises EDatabaseError (or another
    // Exception) when it cannot.
    virtual std::unique_ptr<ReportDataset> openQuery(const Query& query, const QList<BoundParam>& params) = 0;
    // A dataset the host supplies under the name expressions use (nullptr when it has none).
    // The engine does not take ownership.
    virtual ReportDataset* dataset(const QString& userName);
    // openQuery as the engine calls it: a query that fails while the run is told to stop (a stop
    // cancels the statement at the server) raises the stop (ERunStopped), not the server's error.
    std::unique_ptr<ReportDataset> openQueryOrStop(const Query& query, const QList<BoundParam>& params);
    // How many rows the query gives with the bound parameters, counted at the server: the
    // default opens a query of its own (named after this one with "_count") whose SQL is
    // countSql of this one's, with the same parameters, and reads the one row it gives; the rows
    // counted are never sent. Raises as openQuery does.
    virtual qint64 countQuery(const Query& query, const QList<BoundParam>& params);
    // countQuery as the engine calls it, a stop raised as openQueryOrStop does.
    qint64 countQueryOrStop(const Query& query, const QList<BoundParam>& params);
};

// The statement that counts the rows of a query's SQL at the server: the SQL (its trailing
// semicolons and blanks left out) as a derived table under COUNT(*), its parameter markers as they
// were. The SQL stays on lines of its own, so a line comment at its end ends there.
QString countSql(const QString& sql);

// The value a parameter binds from its Value text: converted by DataType (integers, floats,
// dates and times read in the given settings' formats; booleans "True"/"False"), text
// otherwise; an empty Value binds null. Raises EConvertError for a Value the type cannot read.
QVariant paramValueFromText(const QString& text, const QString& dataType);

// A dataset held in memory: rows of values in the order of the field list. Used for host
// datasets and for tests.
class MemoryDataset : public ReportDataset {
public:
    MemoryDataset(QList<FieldInfo> fields, QList<QVariantList> rows = {});
    void addRow(const QVariantList& row) { rows_ << row; }
    qint64 rowCount() const override { return rows_.size(); }
    QList<FieldInfo> fields() const override { return fields_; }
    void first() override { pos_ = 0; }
    void next() override { if (pos_ < rows_.size()) ++pos_; }
    bool eof() const override { return pos_ >= rows_.size(); }
    bool value(const QString& field, QVariant& out) const override;
    void valueAt(int index, QVariant& out) const override;
private:
    QList<FieldInfo> fields_;
    QList<QVariantList> rows_;
    int pos_ = 0;
};

}  // namespace rpt
