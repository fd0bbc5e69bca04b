// Finds the ":name" parameters of a statement and rewrites them into the driver's positional
// markers. Quoted text ('...', "...", `...`, and [...] outside PostgreSQL, with doubled quotes and,
// on MySQL, backslash escapes), comments (-- to the line end, /* */, and # on MySQL) and "::"
// casts are left alone.
#pragma once
#include "sql/FieldType.h"

#include <QString>
#include <QStringList>

enum class PlaceholderStyle {
    Question,   // every ":name" becomes "?"
    Dollar,     // every ":name" becomes "$1", "$2", ... in order of appearance
    Keep        // the text is returned unchanged; only the names are collected
};

struct ParsedSql {
    QString text;              // the statement for the driver
    QStringList occurrences;   // one name per placeholder, in order of appearance (repeats kept)
    QList<qsizetype> markers;  // with a rewriting style, where each placeholder's marker starts in text
    // The distinct names in order of first appearance; names compare without regard to case.
    QStringList Names() const;
};

// With a rewriting style, a colon inside a comment gets a blank after it, so that the driver
// layer, which scans for ":name" itself without knowing comments, finds nothing there.
ParsedSql ParseSqlParams(const QString& sql, SqlDialect dialect, PlaceholderStyle style);
