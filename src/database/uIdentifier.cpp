// The identifier check shared by every layer that writes a name from outside into a statement.
#include "uIdentifier.h"

#include "RtlExceptions.h"

namespace {

bool isAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

bool IsIdentifier(const QString& name, IdentifierForm form)
{
    if (name.isEmpty()) return false;
    const bool dots = form == IdentifierForm::Qualified;
    const bool leadingDigit = form == IdentifierForm::Word;
    // Only a Word may start with a digit or "$"; the loop below allows the rest of each form.
    const char16_t first = name.front().unicode();
    if (!leadingDigit && !isAsciiLetter(first) && first != u'_') return false;
    for (const QChar qc : name) {
        const char16_t c = qc.unicode();
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != u'_' && c != u'$' && !(dots && c == u'.')) return false;
    }
    return true;
}

void RequireIdentifier(const QString& name, const QString& what)
{
    if (!IsIdentifier(name)) throw Exception(QStringLiteral("Invalid %1 name \"%2\"").arg(what, name));
}
