// Datasets in memory, parameter conversion and the QSqlDatabase provider.
#include "ReportData.h"
#include "SqlDataProvider.h"
#include "RowStream.h"
#include "RtlExceptions.h"
#include "budget/RunBudget.h"
#include "RtlDateTime.h"
#include "RtlFormat.h"
#include "sql/SqlConnection.h"
#include "model/Layout.h"
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlField>

namespace rpt {

// Scans in field order and ignores case, so of two fields named "ID" and "id" the first one wins.
// An unknown name gives -1, which callers test before they use the index.
int ReportDataset::fieldIndex(const QString& field) const {
    const QList<FieldInfo> list = fields();
    for (int i = 0; i < list.size(); ++i)
        if (list[i].name.compare(field, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// Goes through value() by the field's name, so a dataset that can reach its columns by position
// overrides this. An index out of range leaves out null.
void ReportDataset::valueAt(int index, QVariant& out) const {
    const QList<FieldInfo> list = fields();
    out = QVariant();
    if (index >= 0 && index < list.size()) value(list[index].name, out);
}

ReportDataset* DataProvider::dataset(const QString&) { return nullptr; }

MemoryDataset::MemoryDataset(QList<FieldInfo> fields, QList<QVariantList> rows)
    : fields_(std::move(fields)), rows_(std::move(rows)) {}

// False means only that the field is unknown. A position past the last row, or a row shorter than
// the field list, still gives true with a null value.
bool MemoryDataset::value(const QString& field, QVariant& out) const {
    const int i = fieldIndex(field);
    if (i < 0) return false;
    out = pos_ < rows_.size() && i < rows_[pos_].size() ? rows_[pos_][i] : QVariant();
    return true;
}

void MemoryDataset::valueAt(int index, QVariant& out) const {
    out = pos_ < rows_.size() && index >= 0 && index < rows_[pos_].size() ? rows_[pos_][index] : QVariant();
}

// Empty text becomes null whatever the type, strings included. Type names match in any case, and
// typed text is trimmed before conversion: " 42 " as ftInteger gives the integer 42. A type not
// listed here returns the text as it stands, blanks included.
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

namespace {

// A query's result set read forward; running it again executes the statement again.
class QSqlRowSource : public RowSource {
public:
    // The query must have been executed already, since the columns are taken from its record. They
    // are read once and kept across rerun(), and their count sets the width of each row read.
    explicit QSqlRowSource(std::unique_ptr<QSqlQuery> q) : q_(std::move(q)) {
        const QSqlRecord rec = q_->record();
        for (int i = 0; i < rec.count(); ++i)
            fields_ << FieldInfo{rec.fieldName(i), QMetaType::Type(rec.field(i).metaType().id())};
    }
    // A result left before its end is cancelled at the server before it is freed.
    ~QSqlRowSource() override {
        if (!ended_) CancelUnreadRows(*q_);
    }
    QSqlRowSource(const QSqlRowSource&) = delete;
    QSqlRowSource& operator=(const QSqlRowSource&) = delete;
    QList<FieldInfo> fields() const override { return fields_; }
    bool read(QVariantList& r) override {
        if (!q_->next()) {
            // next() returns false both at the end of the rows and on a failure; only lastError()
            // tells them apart. The flag is set before the throw so that a result that broke off
            // is not cancelled again by the destructor.
            ended_ = true;
            if (q_->lastError().type() != QSqlError::NoError) throw EDatabaseError(q_->lastError().text());
            return false;
        }
        const int n = int(fields_.size());
        r.clear();
        r.reserve(n);
        for (int i = 0; i < n; ++i) r << q_->value(i);
        return true;
    }
    void rerun() override {
        // Cancelled before exec() replaces the result. The values bound in openQuery stay with the
        // prepared query, so the statement runs again with the same parameters.
        if (!ended_) CancelUnreadRows(*q_);
        ended_ = false;
        if (!q_->exec()) throw EDatabaseError(q_->lastError().text());
    }

private:
    std::unique_ptr<QSqlQuery> q_;
    bool ended_ = false;   // the rows have ended (or broken off)
    QList<FieldInfo> fields_;
};

}  // namespace

SqlDataProvider::SqlDataProvider(QSqlDatabase db) : db_(std::move(db)), streams_(std::make_shared<RowStreams>()) {}
SqlDataProvider::~SqlDataProvider() = default;

std::unique_ptr<ReportDataset> SqlDataProvider::openQuery(const Query& query, const QList<BoundParam>& params) {
    streams_->holdAll();
    auto q = std::make_unique<QSqlQuery>(db_);
    // Has to be set before the query is executed; it lets the driver hand rows on without keeping
    // them for moving back.
    q->setForwardOnly(true);
    const QString sql = query.sql();
    if (!q->prepare(sql))
        throw EDatabaseError(q->lastError().text());
    // A parameter the SQL does not mention is skipped, so the caller may pass more than the query
    // uses.
    for (const BoundParam& p : params)
        if (sql.contains(QLatin1Char(':') + p.name, Qt::CaseInsensitive)) q->bindValue(QLatin1Char(':') + p.name, p.value);
    if (!q->exec()) throw EDatabaseError(q->lastError().text());
    // Ownership passes down the chain: the stream owns the row source, which owns the query. The
    // caller holds only the stream.
    return std::make_unique<RowStream>(std::make_unique<QSqlRowSource>(std::move(q)), streams_);
}

std::unique_ptr<ReportDataset> DataProvider::openQueryOrStop(const Query& query, const QList<BoundParam>& params) {
    try {
        return openQuery(query, params);
    } catch (const Exception&) {
        // A stop can surface as a database error from the interrupted query. If a signal is
        // pending, its error replaces that one; otherwise the original goes on unchanged.
        RunBudget::throwIfStopRequested();
        throw;
    }
}

// The count is a query of its own, run as the provider runs every query (its connection, its
// parameters bound by name, a stop cancelling it at the server): a layout of one query object
// whose SQL counts the rows of the query's SQL. Its name is the query's with "_count", so that a
// provider that keeps results by the query's name keeps the count apart. Its one row is read to
// the end, so nothing is left to cancel.
qint64 DataProvider::countQuery(const Query& query, const QList<BoundParam>& params) {
    const QString name = query.name() + QStringLiteral("_count");
    Layout counting;
    // The same class name makes the counting query the same kind of object as the original. Names
    // and SQL are escaped because quotes or angle brackets in them would break the XML attributes.
    counting.loadFromBytes(QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport><TfrxDataPage Name=\"Data\"><")
                           + query.component()->className().toUtf8() + QByteArrayLiteral(" Name=\"") + escapeAttributeValue(name)
                           + QByteArrayLiteral("\" UserName=\"") + escapeAttributeValue(name) + QByteArrayLiteral("\" SQL.Text=\"")
                           + escapeAttributeValue(countSql(query.sql())) + QByteArrayLiteral("\"/></TfrxDataPage></TfrxReport>"));
    const QList<Query> queries = counting.queries();
    if (queries.isEmpty()) throw EDatabaseError(QStringLiteral("The rows of query %1 cannot be counted").arg(query.userName()));
    const std::unique_ptr<ReportDataset> ds = openQuery(queries.first(), params);
    ds->first();
    QVariant rows;
    // Without a row the variant stays invalid, so the conversion below fails and raises an error
    // instead of passing for a count of 0.
    if (!ds->eof()) ds->valueAt(0, rows);
    bool ok = false;
    const qint64 n = rows.toLongLong(&ok);
    if (!ok) throw EDatabaseError(QStringLiteral("The rows of query %1 cannot be counted").arg(query.userName()));
    for (ds->next(); !ds->eof(); ds->next()) RunBudget::poll();
    return n;
}

qint64 DataProvider::countQueryOrStop(const Query& query, const QList<BoundParam>& params) {
    try {
        return countQuery(query, params);
    } catch (const Exception&) {
        RunBudget::throwIfStopRequested();
        throw;
    }
}

// Trailing blanks and semicolons go because a semicolon inside the parentheses would end the
// statement early: "select * from t ; " is wrapped as "select * from t". The line break before the
// closing parenthesis keeps a final "--" comment from swallowing it, and the alias is there
// because some databases demand a name for a derived table.
QString countSql(const QString& sql) {
    qsizetype end = sql.size();
    while (end > 0 && (sql[end - 1].isSpace() || sql[end - 1] == QLatin1Char(';'))) --end;
    return QStringLiteral("select count(*) from (\n") + sql.left(end) + QStringLiteral("\n) rivlet_counted");
}

ReportDataset* SqlDataProvider::dataset(const QString& userName) {
    return datasets_.value(userName.toUpper(), nullptr);
}

// Keys are upper-cased here and in dataset(), so lookup ignores case, and adding "orders" after
// "Orders" replaces the earlier entry.
void SqlDataProvider::addDataset(const QString& userName, ReportDataset* dataset) {
    datasets_.insert(userName.toUpper(), dataset);
}

}  // namespace rpt
