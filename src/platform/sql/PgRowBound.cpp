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
    for (int i = 0; i < count; ++i) columns << QString::fromUtf8(PQfname(d, i));
    // The outer select gives the inner one's columns as they are (its own names, unnamed and
    // repeated ones included); the check reads them by position, through a copy of the row
    // whose columns are named c0, c1, ... and end with rivlet_end. A kept form whose statement
    // no longer has the columns it was made for fails at the server instead of measuring the
    // wrong ones: fewer columns than named are refused, and with more the name rivlet_end
    // stands twice, which the check's reference to it refuses as ambiguous.
    QStringList names, lengths, textChecks;
    for (int i = 0; i < count; ++i) {
        names << QStringLiteral("c%1").arg(i);
        const Oid type = PQftype(d, i);
        if (PQfsize(d, i) >= 0 || type == kNumeric) continue;   // of fixed length, or bounded
        const bool text = type == kText || type == kVarchar || type == kBpchar || type == kName;
        // Texts and bytea give their stored length; any other type its text form's.
        const QString length = QStringLiteral("coalesce(octet_length(rivlet_m.c%1%2), 0)")
                                   .arg(i)
                                   .arg(text || type == kBytea ? QString() : QStringLiteral("::text"));
        lengths << (type == kBytea ? QStringLiteral("2 * ") + length : length);
        if (text)
            textChecks << QStringLiteral("when ") + length + QStringLiteral(" > ") + QString::number(textBytes) + QStringLiteral(" then cast('") +
                              QLatin1String(kTextMark) + u' ' + QString::number(i) + QStringLiteral(" ' || ") + length +
                              QStringLiteral(" as integer) = 0");
    }
    if (lengths.isEmpty()) return QString();
    const QString total = lengths.join(QStringLiteral(" + "));
    // A line break ends a comment on the statement's last line.
    return QStringLiteral("select rivlet_q.* from (\n") + inner +
           QStringLiteral("\n) as rivlet_q cross join lateral (select rivlet_q.*, 0 as rivlet_end) as rivlet_m(") + names.join(u',') +
           QStringLiteral(",rivlet_end) where rivlet_m.rivlet_end = 0 and case ") + textChecks.join(u' ') +
           (textChecks.isEmpty() ? QString() : QStringLiteral(" ")) + QStringLiteral("when ") + total + QStringLiteral(" > ") +
           QString::number(rowBytes) + QStringLiteral(" then cast('") + QLatin1String(kRowMark) + QStringLiteral(" ' || (") + total +
           QStringLiteral(") as integer) = 0 else true end");
}

}  // namespace pgrowbound
