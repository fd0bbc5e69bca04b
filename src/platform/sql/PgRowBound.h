// A PostgreSQL select made to refuse, at the server, a row too long for a report to read.
//
// libpq reads each row whole into client memory before any of it can be looked at, whatever mode
// the rows come in. So the statement is described first (its columns' names and types, on the
// driver's own connection) and runs inside a select that measures each row's variable-length
// values where they are (octet_length, which reads a stored value's length without expanding
// it) and fails, naming a mark, for a text over the text bound or a row over the row bound: the
// server then sends no part of that row. The outer select gives the same columns under the same
// names and types; the check reads them by position, so that every column is measured, whether
// it has no name or shares its name with another.
#pragma once
#include <QString>

struct pg_conn;

namespace pgrowbound {

// The words the bounded select fails with: for a text, followed by the column's index from 0;
// for a row, by its length.
inline constexpr char kTextMark[] = "rivlet_text_bytes";
inline constexpr char kRowMark[] = "rivlet_row_bytes";

// The bounded form of sql (the driver's text, with $n markers); empty when it needs none (no
// column of variable length) or cannot have one (not a query the server can describe, or a
// form the server would refuse): the statement then runs as it is. columns receives the
// column names.
QString BoundedSelect(pg_conn* conn, const QString& sql, qint64 rowBytes, qint64 textBytes, QStringList& columns);

}  // namespace pgrowbound
