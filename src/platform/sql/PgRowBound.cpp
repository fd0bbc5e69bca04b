// The bounded form of a PostgreSQL select, from the statement's description.
#include "sql/PgRowBound.h"

#include <QStringList>
#include <libpq-fe.h>
#include <memory>

namespace pgrowbound {

namespace {

// Type OIDs whose values are texts as they are stored, and bytea (sent as hex: two characters a
// byte); numeric is of variable length but bounded.
enum : Oid { kBytea = 17, kName = 19, kText = 25, kBpchar = 1042, kVarchar = 1043, kNumeric = 1700 };

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

QString quoted(const QString& name) {
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

}  // namespace

QString BoundedSelect(pg_conn* conn, const QString& sql, qint64 rowBytes, qint64 textBytes, QStringList& columns) {
    columns.clear();
    QString inner = sql.trimmed();
    while (inner.endsWith(u';')) inner = inner.chopped(1).trimmed();
    if (!conn || inner.isEmpty()) return QString();
    // The unnamed statement: the next statement replaces it.
    const Result prepared(PQprepare(conn, "", inner.toUtf8().constData(), 0, nullptr), &PQclear);
    if (!prepared || PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) return QString();
    const Result described(PQdescribePrepared(conn, ""), &PQclear);
    if (!described || PQresultStatus(described.get()) != PGRES_COMMAND_OK) return QString();
    const PGresult* d = described.get();
    const int count = PQnfields(d);
    QStringList outer, aliases, lengths, textChecks;
    for (int i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(PQfname(d, i));
        const QString alias = QStringLiteral("rivlet_q.c%1").arg(i);
        columns << name;
        aliases << QStringLiteral("c%1").arg(i);
        outer << alias + QStringLiteral(" as ") + quoted(name);
        const Oid type = PQftype(d, i);
        if (PQfsize(d, i) >= 0 || type == kNumeric) continue;   // of fixed length, or bounded
        const bool text = type == kText || type == kVarchar || type == kBpchar || type == kName;
        // Texts and bytea give their stored length; any other type its text form's.
        const QString length = QStringLiteral("coalesce(octet_length(%1%2), 0)").arg(alias, text || type == kBytea ? QString() : QStringLiteral("::text"));
        lengths << (type == kBytea ? QStringLiteral("2 * ") + length : length);
        if (text)
            textChecks << QStringLiteral("when %1 > %2 then cast('%3 %4 ' || %1 as integer) = 0").arg(length).arg(textBytes).arg(QLatin1String(kTextMark)).arg(i);
    }
    if (lengths.isEmpty()) return QString();
    const QString total = lengths.join(QStringLiteral(" + "));
    // A line break ends a comment on the statement's last line.
    return QStringLiteral("select ") + outer.join(QStringLiteral(", ")) + QStringLiteral(" from (\n") + inner +
           QStringLiteral("\n) as rivlet_q(") + aliases.join(QStringLiteral(", ")) + QStringLiteral(") where case ") +
           textChecks.join(u' ') + (textChecks.isEmpty() ? QString() : QStringLiteral(" ")) + QStringLiteral("when ") + total +
           QStringLiteral(" > ") + QString::number(rowBytes) + QStringLiteral(" then cast('") + QLatin1String(kRowMark) +
           QStringLiteral(" ' || (") + total + QStringLiteral(") as integer) = 0 else true end");
}

}  // namespace pgrowbound
