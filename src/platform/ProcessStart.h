// Starting programs and opening documents for the business layer, never through a shell: a
// program gets its arguments as a vector, so no text in them can start anything else.
#pragma once
#include <QString>
#include <QStringList>

// Starts program detached with these arguments. A bare name is looked up in PATH. False when it
// cannot be started (no such program, not executable).
bool StartProgram(const QString& program, const QStringList& arguments);

// Opens a file with the program the desktop associates with it, through the document opener
// (xdg-open unless set). False when the opener cannot be started.
bool OpenDocument(const QString& file);

// Sets the program that opens documents; it gets the file as its one argument.
void SetDocumentOpener(const QString& program);
