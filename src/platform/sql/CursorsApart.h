// Cursors apart, for a run that reads several results at once (a report: a list with a lookup, a
// master with its details). While allowed on a connection, a cursor opened while another cursor
// of that connection still has rows to read runs on a second connection of the same login, made
// on first need, so that the open cursor's rows stay at the server instead of being taken into
// memory. The second connection takes the session's settings (PostgreSQL: those set in the
// session, such as its search path) as they were when the connection was last free. It is not
// used inside a transaction (it would not see the transaction's changes), on PostgreSQL while the
// session has temporary tables, nor for a text that failed there (a table of the session only):
// the cursor then runs on the connection itself as before. Turning it off (at the end of the
// run) closes the second connection; its open cursors take their rows into memory first.
// Connections other than the QtSql ones for PostgreSQL, MySQL and MariaDB ignore it.
#pragma once

class SqlConnection;
class SqlRowCursor;

void AllowCursorsApart(SqlConnection& connection, bool allowed);
// The second connections made for cursors on connection so far.
int ConnectionsMadeForCursors(const SqlConnection& connection);
// The connection the cursor's statement runs on, where a check of the statement asks: another
// than the one it was opened on for a cursor apart; null when the cursor does not tell.
SqlConnection* ConnectionOfCursor(const SqlRowCursor& cursor);
