// Dialect and profile names, typed parameters and parameter lists, result rows.
#include "sql/SqlTypes.h"

#include <QRegularExpression>

SqlDialect DialectFromDbType(const QString& dbType) {
    const QString t = dbType.trimmed().toLower();
    if (t == u"postgre" || t == u"postgresql") return SqlDialect::PostgreSql;
    if (t == u"mysql" || t == u"mariadb") return SqlDialect::MySql;
    if (t == u"ms sql") return SqlDialect::MsSql;
    if (t == u"oracle") return SqlDialect::Oracle;
    if (t == u"access") return SqlDialect::Access;
    throw EDatabaseError(QStringLiteral("Unknown database type: ") + dbType);
}

DriverProfile ProfileFromName(const QString& driver) {
    const QString d = driver.trimmed().toLower();
    if (d == u"dbx") return DriverProfile::Dbx;
    if (d == u"ado") return DriverProfile::Ado;
    throw EDatabaseError(QStringLiteral("Unknown database driver: ") + driver);
}

QString DialectName(SqlDialect d) {
    switch (d) {
    case SqlDialect::PostgreSql: return QStringLiteral("postgre");
    case SqlDialect::MySql: return QStringLiteral("mysql");
    case SqlDialect::MsSql: return QStringLiteral("ms sql");
    case SqlDialect::Oracle: return QStringLiteral("oracle");
    case SqlDialect::Access: return QStringLiteral("access");
    }
    return {};
}

void SqlParam::SetDecimal(const QString& v) {
    static const QRegularExpression re(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
    const QString t = v.trimmed();
    if (!re.match(t).hasMatch())
        throw EDatabaseError(QStringLiteral("'%1' is not a valid decimal value").arg(v));
    set(ftFMTBcd, t);
}

QVariant SqlParam::BindValue() const {
    QMetaType::Type meta = QMetaType::QString;
    switch (type_) {
    case ftSmallint: case ftInteger: case ftWord: case ftLargeint: case ftAutoInc: case ftLongWord:
    case ftShortint: case ftByte: meta = QMetaType::LongLong; break;
    case ftFloat: case ftCurrency: case ftExtended: case ftSingle: meta = QMetaType::Double; break;
    case ftBoolean: meta = QMetaType::Bool; break;
    case ftDate: meta = QMetaType::QDate; break;
    case ftTime: meta = QMetaType::QTime; break;
    case ftDateTime: case ftTimeStamp: case ftOraTimeStamp: meta = QMetaType::QDateTime; break;
    case ftBlob: case ftBytes: case ftVarBytes: case ftGraphic: case ftOraBlob: case ftTypedBinary:
        meta = QMetaType::QByteArray; break;
    default: break;   // text, memo and exact decimals travel as text
    }
    if (value_.isNull()) return QVariant(QMetaType(meta));
    if (meta == QMetaType::QString) return value_.toString();
    QVariant v = value_;
    if (v.metaType().id() != meta && !v.convert(QMetaType(meta)))
        throw EDatabaseError(QStringLiteral("Parameter '%1': value does not fit its type %2")
                                 .arg(name_, FieldTypeName(type_)));
    return v;
}

SqlParam* SqlParams::FindParam(const QString& name) {
    for (auto& p : items_)
        if (p.Name().compare(name, Qt::CaseInsensitive) == 0) return &p;
    return nullptr;
}

const SqlParam* SqlParams::FindParam(const QString& name) const {
    return const_cast<SqlParams*>(this)->FindParam(name);
}

SqlParam& SqlParams::ParamByName(const QString& name) {
    if (SqlParam* p = FindParam(name)) return *p;
    throw EDatabaseError(QStringLiteral("Parameter '%1' not found").arg(name));
}

const SqlParam& SqlParams::ParamByName(const QString& name) const {
    return const_cast<SqlParams*>(this)->ParamByName(name);
}

SqlParam& SqlParams::Add(const QString& name) {
    if (SqlParam* p = FindParam(name)) return *p;
    items_.append(SqlParam(name));
    return items_.last();
}

void SqlParams::Reshape(const QStringList& names) {
    QList<SqlParam> next;
    for (const QString& n : names) {
        bool dup = false;
        for (const auto& q : next) dup = dup || q.Name().compare(n, Qt::CaseInsensitive) == 0;
        if (dup) continue;
        const SqlParam* old = FindParam(n);
        next.append(old ? *old : SqlParam(n));
    }
    items_ = std::move(next);
}

SqlRows::SqlRows(const QList<QVariantList>& rows) {
    ends_.reserve(rows.size());
    for (const QVariantList& r : rows) append(r);
}

void SqlRows::append(const QVariantList& row) {
    values_.append(row);
    ends_.append(values_.size());
}

QList<QVariantList> SqlRows::toList() const {
    QList<QVariantList> out;
    out.reserve(size());
    for (SqlRowRef r : *this) out.append(r.toList());
    return out;
}

int SqlRowSet::IndexOf(const QString& name) const {
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}
