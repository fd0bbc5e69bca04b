// The six-column list of the list benchmarks: its query and layout, and the plain program it is
// measured against, which runs the same query and draws the same strings at the same places.
#pragma once
#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

namespace benchchild {

// The list's query: rows numbered 1..rows with a number, two texts, an amount, a date and a flag.
QString listSql(int rows);

// The list's layout (A4, 10 mm margins): a page header with a title, a data band of six memos
// with display formats over listSql(rows), a page footer with "Page n of m". With a script, the
// data band's OnBeforePrint shows the last memo only for amounts over 100. With a gradient
// style (gsHorizontal, gsElliptic ...), the data band is filled with that gradient.
QByteArray listLayout(int rows, bool withScript = false, const QString& gradient = QString());

// The allocator settings of the program's main (freed memory kept for reuse), for a child that
// is measured against the program.
void useProgramAllocator();

// The plain program: the query's rows read and formatted, then drawn with QPainter on
// QPdfWriter at the places the report puts them (text at a point on baselines found once per
// font, right-aligned numbers placed by their advances, page breaks from the row index).
// Returns the page count, 0 when the query failed.
int plainList(QSqlDatabase& db, const QString& file, int rows);

}  // namespace benchchild
