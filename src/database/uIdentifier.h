// The one check for table, column and other names that come from outside and reach SQL text.
#pragma once
#include <QString>

// How much of a name the check lets through. No form takes quotes, brackets, spaces, a line
// break or a letter outside ASCII, and none limits the length (the server does).
enum class IdentifierForm {
    Qualified,   // [A-Za-z_][A-Za-z0-9_$.]*: a table, column or routine name, "schema.table" too
    Simple,      // [A-Za-z_][A-Za-z0-9_$]*: one name without a dot (a schema put before ".table")
    Word,        // [A-Za-z0-9_$]+: one name that may start with a digit (a search-path entry)
};

// Whether the whole of name has the form.
bool IsIdentifier(const QString& name, IdentifierForm form = IdentifierForm::Qualified);
// Raises Exception "Invalid <what> name "<name>"" unless name is a Qualified identifier.
void RequireIdentifier(const QString& name, const QString& what);
