// The two halves of an error text: the sentence a person at the screen reads, and the server's or
// driver's own words, which only the trace keeps. Errors of this program say what failed first, in
// plain words, and append the driver's text after ": " (a connection that failed, a statement the
// server refused); the report engine puts the object where it stopped before that
// ("MemoTitle: ..."), and the sentence keeps it in front. SplitErrorText takes such a text apart by the shapes the drivers write
// (PostgreSQL's "ERROR:"/"FATAL:", libpq's "connection to server", MySQL's and MariaDB's
// messages, ODBC's bracketed sources, Qt's driver prefixes, the compression library's texts) and says in plain words what the
// commonest driver texts mean (a refused password, a server that does not answer).
#pragma once
#include <QString>

struct ErrorText {
    // What is wrong, in the user's words; empty when the text is the driver's words alone and
    // they say nothing a person could act on (the caller then says what it was doing).
    QString sentence;
    // The whole text as one line (the driver's line breaks and tabs as single blanks) when it
    // holds the driver's words; empty when the text is a plain sentence already.
    QString detail;
    // What the driver's words mean, in plain words ("the database server does not answer");
    // empty when they are none of the commonest texts.
    QString reason;
    // The text is the driver's words alone: nothing says what was being done.
    bool driverOnly = false;
};

ErrorText SplitErrorText(const QString& text);
