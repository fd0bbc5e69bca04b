// The ":name" placeholder scanner.
#include "sql/SqlPlaceholders.h"

#include <array>

namespace {
bool isNameChar(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80) return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
    return c.isLetterOrNumber();
}

// The ASCII characters that may start a quote, a comment, a cast or a placeholder; the scanner
// passes over any other ASCII character at once.
constexpr std::array<bool, 128> kStarters = [] {
    std::array<bool, 128> t{};
    for (const char c : {'\'', '"', '`', '[', '-', '#', '/', ':'}) t[size_t(c)] = true;
    return t;
}();
}  // namespace

QStringList ParsedSql::Names() const {
    const auto among = [](const QString& name, const QString* from, const QString* to) {
        for (; from != to; ++from)
            if (from->compare(name, Qt::CaseInsensitive) == 0) return true;
        return false;
    };
    // Up to the first repeat the names are the occurrences themselves: a statement without
    // repeats, the usual one, shares their list.
    const QString* o = occurrences.constData();
    const qsizetype n = occurrences.size();
    qsizetype first = 1;
    while (first < n && !among(o[first], o, o + first)) ++first;
    if (first >= n) return occurrences;
    QStringList out;
    out.reserve(n - 1);
    for (qsizetype i = 0; i < first; ++i) out.append(o[i]);
    for (qsizetype i = first + 1; i < n; ++i)
        if (!among(o[i], out.constData(), out.constData() + out.size())) out.append(o[i]);
    return out;
}

ParsedSql ParseSqlParams(const QString& sql, SqlDialect dialect, PlaceholderStyle style) {
    ParsedSql r;
    const bool rewrite = style != PlaceholderStyle::Keep;
    const bool mysql = dialect == SqlDialect::MySql;
    const bool brackets = dialect != SqlDialect::PostgreSql && !mysql;
    const qsizetype n = sql.size();
    // The output is the input with a few changes: the text between changes is copied as one span
    // when the next change is reached, and a statement with no change shares the input's text.
    QString& out = r.text;
    qsizetype copied = 0;   // sql[0, copied) is in out
    bool changed = false;
    const auto copyUpTo = [&](qsizetype end) {
        if (!changed) {
            out.reserve(n + 8);
            changed = true;
        }
        out += QStringView(sql).sliced(copied, end - copied);
        copied = end;
    };

    // Passes over a comment from `from` up to (not including) `end`, protecting its colons.
    auto copyComment = [&](qsizetype from, qsizetype end) {
        if (!rewrite) return;
        for (qsizetype k = from; k < end; ++k) {
            if (sql[k] == u':' && k + 1 < end && isNameChar(sql[k + 1])) {
                copyUpTo(k + 1);
                out += u' ';
            }
        }
    };

    const char16_t* const u = reinterpret_cast<const char16_t*>(sql.constData());
    qsizetype i = 0;
    while (i < n) {
        // A run of ASCII characters that start nothing is passed over in one tight loop.
        while (u[i] < 0x80 && !kStarters[u[i]])
            if (++i == n) break;
        if (i == n) break;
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
            i = qMin(j + 1, n);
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
            i += 2;
        } else if (c == u':' && i + 1 < n && isNameChar(sql[i + 1])) {
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql[j])) ++j;
            r.occurrences.append(sql.mid(i + 1, j - i - 1));
            if (rewrite) {
                copyUpTo(i);
                r.markers.append(out.size());
                if (style == PlaceholderStyle::Question)
                    out += u'?';
                else
                    out += u'$' + QString::number(r.occurrences.size());
                copied = j;
            }
            i = j;
        } else {
            ++i;
        }
    }
    if (changed) copyUpTo(n);
    else if (!sql.isNull()) out = sql;
    else out.reserve(8);   // an empty, not a null, text as for any other statement
    return r;
}
