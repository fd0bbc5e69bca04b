// Datasets in memory, parameter conversion and the QSqlDatabase provider.
#include "ReportData.h"
#include "SqlDataProvider.h"
#include "RtlExceptions.h"
#include "RtlDateTime.h"
#include "RtlFormat.h"
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlField>
#include <deque>
#include <vector>

namespace rpt {

int ReportDataset::fieldIndex(const QString& field) const {
    const QList<FieldInfo> list = fields();
    for (int i = 0; i < list.size(); ++i)
        if (list[i].name.compare(field, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

void ReportDataset::valueAt(int index, QVariant& out) const {
    const QList<FieldInfo> list = fields();
    out = QVariant();
    if (index >= 0 && index < list.size()) value(list[index].name, out);
}

ReportDataset* DataProvider::dataset(const QString&) { return nullptr; }

MemoryDataset::MemoryDataset(QList<FieldInfo> fields, QList<QVariantList> rows)
    : fields_(std::move(fields)), rows_(std::move(rows)) {}

bool MemoryDataset::value(const QString& field, QVariant& out) const {
    const int i = fieldIndex(field);
    if (i < 0) return false;
    out = pos_ < rows_.size() && i < rows_[pos_].size() ? rows_[pos_][i] : QVariant();
    return true;
}

void MemoryDataset::valueAt(int index, QVariant& out) const {
    out = pos_ < rows_.size() && index >= 0 && index < rows_[pos_].size() ? rows_[pos_][index] : QVariant();
}

QVariant paramValueFromText(const QString& text, const QString& dataType) {
    if (text.isEmpty()) return QVariant();
    const QString t = dataType.toLower();
    if (t == QLatin1String("ftinteger") || t == QLatin1String("ftsmallint") || t == QLatin1String("ftword")
        || t == QLatin1String("ftlargeint") || t == QLatin1String("ftautoinc"))
        return QVariant(qlonglong(StrToInt64(text.trimmed())));
    if (t == QLatin1String("ftfloat") || t == QLatin1String("ftcurrency") || t == QLatin1String("ftbcd")
        || t == QLatin1String("ftfmtbcd"))
        return QVariant(StrToFloat(text.trimmed()));
    if (t == QLatin1String("ftboolean")) {
        if (text.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return QVariant(true);
        if (text.trimmed().compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return QVariant(false);
        throw EConvertError(QStringLiteral("'%1' is not a valid boolean value").arg(text));
    }
    if (t == QLatin1String("ftdate")) return QVariant(DateTimeToQDate(StrToDate(text.trimmed())));
    if (t == QLatin1String("ftdatetime") || t == QLatin1String("fttimestamp"))
        return QVariant(DateTimeToQDateTime(StrToDateTime(text.trimmed())));
    return QVariant(text);
}

class SqlRowStream;

// The provider's datasets that may still have rows to read from the server.
class SqlRowStreams {
public:
    void add(SqlRowStream* s) { open_.push_back(s); }
    void remove(SqlRowStream* s) { std::erase(open_, s); }
    // Takes the unread rows of every open dataset but `except` into memory, so that the
    // connection is free for another statement.
    void holdAll(const SqlRowStream* except = nullptr);
private:
    std::vector<SqlRowStream*> open_;
};

// A query's rows read forward from its result set, one at a time as the engine walks them.
class SqlRowStream : public ReportDataset {
public:
    SqlRowStream(std::unique_ptr<QSqlQuery> q, std::shared_ptr<SqlRowStreams> streams)
        : q_(std::move(q)), streams_(std::move(streams)) {
        const QSqlRecord rec = q_->record();
        for (int i = 0; i < rec.count(); ++i)
            fields_ << FieldInfo{rec.fieldName(i), QMetaType::Type(rec.field(i).metaType().id())};
        fetch();
        streams_->add(this);
    }
    // Dropping a statement may run one on the connection (a prepared statement is deallocated),
    // so the others take their unread rows first. Should that fail, their next read reports it.
    ~SqlRowStream() override {
        streams_->remove(this);
        try {
            streams_->holdAll();
        } catch (const Exception&) {
        }
    }
    SqlRowStream(const SqlRowStream&) = delete;
    SqlRowStream& operator=(const SqlRowStream&) = delete;

    QList<FieldInfo> fields() const override { return fields_; }
    // The result set cannot go back: past its first row, the statement runs again.
    void first() override {
        if (rowNumber_ == 0 || (rowNumber_ == 1 && !atEnd_)) return;   // still on its first row
        streams_->holdAll(this);
        held_.clear();
        if (!q_->exec()) throw EDatabaseError(q_->lastError().text());
        rowNumber_ = 0;
        atEnd_ = false;
        reading_ = true;
        fetch();
    }
    void next() override {
        if (!atEnd_) fetch();
    }
    bool eof() const override { return atEnd_; }
    bool value(const QString& field, QVariant& out) const override {
        const int i = fieldIndex(field);
        if (i < 0) return false;
        valueAt(i, out);
        return true;
    }
    void valueAt(int index, QVariant& out) const override {
        out = !atEnd_ && index >= 0 && index < row_.size() ? row_[index] : QVariant();
    }

    // Reads the rows still on the server into memory.
    void hold() {
        QVariantList r;
        while (readRow(r)) held_.push_back(std::move(r));
    }

private:
    // The next row of the result set; false at its end. A result set that breaks off (the
    // connection lost, an error while the server computes the later rows) is an error, not a
    // shorter list.
    bool readRow(QVariantList& r) {
        if (!reading_) return false;
        if (!q_->next()) {
            reading_ = false;
            if (q_->lastError().type() != QSqlError::NoError) throw EDatabaseError(q_->lastError().text());
            return false;
        }
        const int n = int(fields_.size());
        r.clear();
        r.reserve(n);
        for (int i = 0; i < n; ++i) r << q_->value(i);
        return true;
    }
    void fetch() {
        if (!held_.empty()) {
            row_ = std::move(held_.front());
            held_.pop_front();
        } else if (!readRow(row_)) {
            atEnd_ = true;
            row_.clear();
            return;
        }
        ++rowNumber_;
    }

    std::unique_ptr<QSqlQuery> q_;
    std::shared_ptr<SqlRowStreams> streams_;
    QList<FieldInfo> fields_;
    QVariantList row_;
    std::deque<QVariantList> held_;
    qint64 rowNumber_ = 0;   // the current row's number from 1; 0 before the first
    bool reading_ = true;    // the result set has rows left on the server
    bool atEnd_ = false;
};

void SqlRowStreams::holdAll(const SqlRowStream* except) {
    for (SqlRowStream* s : open_)
        if (s != except) s->hold();
}

SqlDataProvider::SqlDataProvider(QSqlDatabase db) : db_(std::move(db)), streams_(std::make_shared<SqlRowStreams>()) {}
SqlDataProvider::~SqlDataProvider() = default;

std::unique_ptr<ReportDataset> SqlDataProvider::openQuery(const Query& query, const QList<BoundParam>& params) {
    streams_->holdAll();
    auto q = std::make_unique<QSqlQuery>(db_);
    q->setForwardOnly(true);
    const QString sql = query.sql();
    if (!q->prepare(sql))
        throw EDatabaseError(q->lastError().text());
    for (const BoundParam& p : params)
        if (sql.contains(QLatin1Char(':') + p.name, Qt::CaseInsensitive)) q->bindValue(QLatin1Char(':') + p.name, p.value);
    if (!q->exec()) throw EDatabaseError(q->lastError().text());
    return std::make_unique<SqlRowStream>(std::move(q), streams_);
}

ReportDataset* SqlDataProvider::dataset(const QString& userName) {
    return datasets_.value(userName.toUpper(), nullptr);
}

void SqlDataProvider::addDataset(const QString& userName, ReportDataset* dataset) {
    datasets_.insert(userName.toUpper(), dataset);
}

}  // namespace rpt
