// The ":name" placeholder scanner.
#include "sql/SqlPlaceholders.h"

namespace {
bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }
}  // namespace

QStringList ParsedSql::Names() const {
    QStringList out;
    for (const QString& n : occurrences) {
        bool seen = false;
        for (const QString& o : out) seen = seen || o.compare(n, Qt::CaseInsensitive) == 0;
        if (!seen) out.append(n);
    }
    return out;
}

ParsedSql ParseSqlParams(const QString& sql, SqlDialect dialect, PlaceholderStyle style) {
    ParsedSql r;
    const bool rewrite = style != PlaceholderStyle::Keep;
    const bool mysql = dialect == SqlDialect::MySql;
    const bool brackets = dialect != SqlDialect::PostgreSql && !mysql;
    const qsizetype n = sql.size();
    QString& out = r.text;
    out.reserve(n + 8);

    // Copies a comment from i up to (not including) `end`, protecting its colons.
    auto copyComment = [&](qsizetype from, qsizetype end) {
        for (qsizetype k = from; k < end; ++k) {
            out += sql[k];
            if (rewrite && sql[k] == u':' && k + 1 < end && isNameChar(sql[k + 1])) out += u' ';
        }
    };

    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"' || c == u'`' || (brackets && c == u'[')) {
            const QChar close = c == u'[' ? QChar(u']') : c;
            qsizetype j = i + 1;
            while (j < n) {
                if (mysql && sql[j] == u'\\' && close != u'`') { j += 2; continue; }
                if (sql[j] == close) {
                    if (j + 1 < n && sql[j + 1] == close) { j += 2; continue; }   // doubled quote
                    break;
                }
                ++j;
            }
            const qsizetype end = qMin(j + 1, n);
            out += QStringView(sql).mid(i, end - i);
            i = end;
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            qsizetype j = sql.indexOf(u'\n', i);
            if (j < 0) j = n;
            copyComment(i, j);
            i = j;
        } else if (mysql && c == u'#') {
            qsizetype j = sql.indexOf(u'\n', i);
            if (j < 0) j = n;
            copyComment(i, j);
            i = j;
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            qsizetype j = sql.indexOf(QStringLiteral("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            copyComment(i, j);
            i = j;
        } else if (c == u':' && i + 1 < n && sql[i + 1] == u':') {
            out += QStringLiteral("::");
            i += 2;
        } else if (c == u':' && i + 1 < n && isNameChar(sql[i + 1])) {
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql[j])) ++j;
            r.occurrences.append(sql.mid(i + 1, j - i - 1));
            if (style == PlaceholderStyle::Question)
                out += u'?';
            else if (style == PlaceholderStyle::Dollar)
                out += u'$' + QString::number(r.occurrences.size());
            else
                out += QStringView(sql).mid(i, j - i);
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    return r;
}
