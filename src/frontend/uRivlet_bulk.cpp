// TfmRivlet's bulk run: every pending row (status 0) of the source table the command line names
// runs one report, with the row's option columns as its run options and its other columns as
// report parameters, and is then marked done (1) or failed (-1, with the error text).
//
// Each row is marked by its own identity, never by a value other rows may share: the table's
// primary key when the catalogue names one, else every column of the row that compares exactly
// (text and integers; "" matches null and the empty text). All values are bound, never spliced
// into the statement. Every marking statement commits on its own right after its row ran, so a
// run that is killed leaves each finished row marked and every other row pending; the next run
// takes up the pending ones and repeats none that finished. A run told to stop (a termination
// signal) ends with the row it was running, and the rows after it, pending.
#include <algorithm>

#include "ReportRun.h"
#include "RunPlan.h"
#include "budget/RunBudget.h"
#include "UTarvoEVAL.h"
#include "uDBManager.h"
#include "uGeneralFunctions.h"
#include "uIdentifier.h"
#include "uMvProvider.h"
#include "uRivlet.h"
#include "uXDS.h"

namespace {

// Field types whose text form compares exactly with the stored value.
bool exactKeyType(TFieldType t)
{
    switch (t) {
    case ftString: case ftFixedChar: case ftWideString: case ftSmallint: case ftInteger: case ftWord:
    case ftAutoInc: case ftLargeint: case ftShortint: case ftByte: case ftLongWord:
        return true;
    default:
        return false;
    }
}

bool textType(TFieldType t) { return t == ftString || t == ftFixedChar || t == ftWideString; }

// The parameter type of a column: the first letter of its type name, in lower case ("c" where
// the type has no name).
QChar typeLetter(TFieldType t)
{
    const QString name = TGeneralFunctions::GetDataType(t);
    return name.isEmpty() ? u'c' : name.at(0).toLower();
}

// The primary-key columns of table as the dialect's catalogue lists them; empty when it has none
// or the catalogue cannot tell.
QStringList primaryKeyColumns(TDBManager& dbm, const QString& source)
{
    const qsizetype dot = source.lastIndexOf(u'.');
    const QString table = source.mid(dot + 1);
    const QString schema = dot < 0 ? QString() : source.left(dot);
    QString sql;
    const QString infoSchema = QStringLiteral(
        "select kcu.column_name from information_schema.table_constraints tc "
        "join information_schema.key_column_usage kcu on kcu.constraint_name = tc.constraint_name "
        "and kcu.table_schema = tc.table_schema and kcu.table_name = tc.table_name "
        "where tc.constraint_type = 'PRIMARY KEY' and lower(tc.table_name) = :tname and ");
    switch (DialectFromDbType(dbm.Connection->DbType)) {
    case SqlDialect::PostgreSql:
        sql = infoSchema + (schema.isEmpty() ? QStringLiteral("tc.table_schema = current_schema()")
                                             : QStringLiteral("lower(tc.table_schema) = :tschema"));
        break;
    case SqlDialect::MySql:
        sql = infoSchema + (schema.isEmpty() ? QStringLiteral("tc.table_schema = database()")
                                             : QStringLiteral("lower(tc.table_schema) = :tschema"));
        break;
    case SqlDialect::MsSql:
        sql = infoSchema + QStringLiteral("1 = 1");
        break;
    case SqlDialect::Oracle:
        sql = QStringLiteral("select cols.column_name from user_constraints cons join user_cons_columns cols "
                             "on cols.constraint_name = cons.constraint_name where cons.constraint_type = 'P' "
                             "and lower(cons.table_name) = :tname");
        break;
    case SqlDialect::Access:
        return {};
    }
    sql += QStringLiteral(" order by 1");
    QStringList columns;
    try {
        std::unique_ptr<TXDS> x(dbm.GetXDS());
        x->SetSqlText(sql);
        x->AssignParam(0, table.toLower(), QStringLiteral("c"));
        if (sql.contains(QLatin1String(":tschema"))) x->AssignParam(1, schema.toLower(), QStringLiteral("c"));
        x->open();
        for (; !x->eof(); x->next()) columns << x->GetFields().value(0).value;
    } catch (const Exception&) {
        return {};   // no catalogue to ask: the row's own values identify it
    }
    return columns;
}

// A column name as the dialect quotes it: key columns may be words the dialect reserves (MySQL
// and MariaDB reserve "outfile"). The name is the driver's own spelling, so quoting keeps it.
QString quotedColumn(const QString& column, const QString& dbType)
{
    switch (DialectFromDbType(dbType)) {
    case SqlDialect::MySql: return u'`' + column + u'`';
    case SqlDialect::MsSql:
    case SqlDialect::Access: return u'[' + column + u']';
    case SqlDialect::PostgreSql:
    case SqlDialect::Oracle: break;
    }
    return u'"' + column + u'"';
}

}  // namespace

QStringList TfmRivlet::bulkKeyColumns(const QList<TXFieldValue>& fields)
{
    const auto readable = [&](const QString& name) {
        return std::any_of(fields.begin(), fields.end(),
                           [&](const TXFieldValue& f) { return f.name.compare(name, Qt::CaseInsensitive) == 0; });
    };
    QStringList key = primaryKeyColumns(*dbm_, source);
    if (!key.isEmpty() && std::all_of(key.begin(), key.end(), [&](const QString& c) {
            return IsIdentifier(c) && readable(c);
        }))
        return key;
    key.clear();
    for (const TXFieldValue& f : fields) {
        const QString n = f.name.toLower();
        if (n == u"status" || n == u"errormessage" || !exactKeyType(f.DataType) || !IsIdentifier(f.name))
            continue;
        key << f.name;
    }
    if (key.isEmpty() && readable(QStringLiteral("outfile"))) key << QStringLiteral("outfile");
    if (key.isEmpty()) throw EReportRunError(QStringLiteral("The rows of %1 cannot be told apart").arg(source));
    return key;
}

void TfmRivlet::markBulkRow(const QList<TXFieldValue>& row, const QStringList& key, const QString& error,
                            int errorWidth)
{
    std::unique_ptr<TXDS> x(dbm_->GetXDS());
    QString sql = QStringLiteral("update ") + source;
    QList<std::pair<QString, QString>> values;   // (value, type letter) in the order of the markers
    if (!error.isEmpty()) {
        sql += QStringLiteral("  set status = -1, errormessage = :errormessage  where ");
        values.append({errorWidth > 0 ? error.left(errorWidth) : error, QStringLiteral("c")});
    } else {
        sql += QStringLiteral("  set status = 1 where ");
    }
    for (int i = 0; i < key.size(); ++i) {
        const auto f = std::find_if(row.begin(), row.end(), [&](const TXFieldValue& v) {
            return v.name.compare(key[i], Qt::CaseInsensitive) == 0;
        });
        if (i > 0) sql += QStringLiteral(" and ");
        const QString column = quotedColumn(f->name, dbm_->Connection->DbType);
        if (f->value.isEmpty()) {
            sql += textType(f->DataType) ? QStringLiteral("(%1 is null or %1 = '')").arg(column)
                                         : QStringLiteral("%1 is null").arg(column);
            continue;
        }
        sql += column + QStringLiteral(" = :k") + QString::number(i);
        values.append({f->value, textType(f->DataType) ? QStringLiteral("c") : QStringLiteral("n")});
    }
    sql += error.isEmpty() ? QStringLiteral("  and ( status = 0 or status = -1 )")
                           : QStringLiteral("  and  ( status = 0 or  status = -1)");
    x->SetSqlText(sql);
    for (int i = 0; i < values.size(); ++i) x->AssignParam(i, values[i].first, values[i].second);
    x->execsql();
}

void TfmRivlet::BulkPrint()
{
    if (!IsIdentifier(source))
        throw EReportRunError(QStringLiteral("The bulk source '%1' is not a table name").arg(source));
    // The pending rows are read once, at the start, and kept: the marking statements change the
    // table while the rows run.
    QList<QList<TXFieldValue>> rows;
    int errorWidth = 0;
    {
        std::unique_ptr<TXDS> x(dbm_->GetXDS());
        x->SetSqlText(QStringLiteral("select * from ") + source + QStringLiteral(" where status = 0 "));
        x->open();
        // The width of errormessage: a longer error text is cut to it rather than failing the
        // marking statement, which would end the run.
        if (!x->eof())
            if (TXField* f = x->findfield(QStringLiteral("errormessage")); f && textType(f->DataType)) errorWidth = f->DataSize;
        for (; !x->eof(); x->next()) rows.append(x->GetFields());
    }
    parser_ = std::make_unique<TTarvoEVAL>(provider_.get());
    if (rows.isEmpty()) return;
    const QStringList key = bulkKeyColumns(rows.first());

    // Options a table does not have stay empty: a bulk run does not read the command line's.
    opts = TRunOptions();
    for (const QList<TXFieldValue>& row : rows) {
        // A run told to stop leaves this row and the rest pending for the next run.
        rpt::RunBudget::throwIfStopRequested();
        Printdocerror.clear();
        Errstr.clear();
        QString error;
        try {
            for (const TXFieldValue& f : row) {
                const QString n = f.name.toLower();
                if (n == u"project") continue;
                if (!SetRunOption(opts, n, f.value, true)) parser_->RegisterVar(n, typeLetter(f.DataType), f.value);
            }
            value = opts.reportname;
            bulkprintdoc = true;
            // A row is read as the command line is (RunPlan.h): an output that does not exist
            // fails the row before its report is looked up.
            if (const QString unknown = RunOutputError(opts.output_format.trimmed()); !unknown.isEmpty()) {
                error = unknown;
            } else if (value.trimmed().isEmpty()) {
                // A row that names no report has nothing to run; it is no success either.
                error = QStringLiteral("The row names no report");
            } else {
                OpenReportByName();
                error = !Errstr.trimmed().isEmpty() ? Errstr : Printdocerror.trimmed();
            }
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());   // the system's own errors carry their message as UTF-8
        }
        // The row's run was cut short by the stop request: it is not marked, and runs again.
        rpt::RunBudget::throwIfStopRequested();
        markBulkRow(row, key, error, errorWidth);
    }
}
