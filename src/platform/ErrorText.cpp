// SplitErrorText: where the driver's words begin in an error text, and what the commonest of them
// mean in plain words.
#include "ErrorText.h"

#include <QRegularExpression>

namespace {

// The beginnings of the drivers' and servers' own texts. Each is tried at the start of the text
// and after every ": ", where this program's errors append what the driver said.
const QRegularExpression& driverStart()
{
    static const QRegularExpression re(QStringLiteral(
        "^(?:(?:ERROR|FATAL|PANIC):\\s"                                     // PostgreSQL's server
        "|connection to server\\b|could not (?:connect to server|translate host name)"   // libpq
        "|server closed the connection|SSL error"
        "|Q(?:PSQL|MYSQL|ODBC|OCI|SQLITE)\\w*:"                             // Qt's drivers
        "|\\[(?:unixODBC|Microsoft|FreeTDS|MySQL|MariaDB|ma-|Oracle)"      // ODBC's sources
        "|ORA-\\d+"
        "|Access denied for user|Can't connect to|Unknown (?:MySQL |MariaDB )?server host"   // MySQL, MariaDB
        "|Unknown database|Unknown column|Table '[^']*' doesn't exist|You have an error in your SQL syntax"
        "|Lost connection to|MySQL server has gone away|Deadlock found|Lock wait timeout|Duplicate entry"
        "|Incorrect \\w+ value|Data too long"
        "|Unable to (?:connect|open|execute|prepare|create|fetch|begin|commit|rollback|bind)"
        "|Invalid compressed data|Invalid stored length|The compressed data hold more)"));   // the compression library
    return re;
}

// What a driver's text means, for the texts a user meets most; %1 is the first capture.
struct Reason {
    const char* pattern;
    const char* words;
};
const Reason kReasons[] = {
    {"password authentication failed|Access denied for user|Login failed for user|ORA-01017",
     "the database refused the user name or password of the connection"},
    {"could not translate host name|Unknown (?:MySQL |MariaDB )?server host|Name or service not known",
     "the name of the database server is not known"},
    {"Connection refused|Can't connect to|could not connect to server|timeout expired|timed out|No route to host"
     "|server closed the connection|Lost connection to|server has gone away",
     "the database server does not answer"},
    {"database \"([^\"]*)\" does not exist|Unknown database '([^']*)'", "the database %1 does not exist on the server"},
    {"relation \"([^\"]*)\" does not exist|Table '(?:[^'.]*\\.)?([^']*)' doesn't exist", "the table %1 does not exist in the database"},
    {"column \"([^\"]*)\" does not exist|Unknown column '([^']*)'", "the column %1 does not exist in the database"},
    {"syntax error|You have an error in your SQL syntax", "a statement of it has a syntax error"},
    {"permission denied|command denied", "the database user may not do this"},
    {"deadlock detected|Deadlock found|Lock wait timeout|could not obtain lock", "another user holds the same data; try again"},
    {"^(?:Invalid compressed data|Invalid stored length|The compressed data hold more)", "its compressed data cannot be unpacked"},
};

QString reasonOf(const QString& driverText)
{
    for (const Reason& r : kReasons) {
        const QRegularExpression re(QString::fromLatin1(r.pattern));
        const QRegularExpressionMatch m = re.match(driverText);
        if (!m.hasMatch()) continue;
        QString words = QString::fromLatin1(r.words);
        if (words.contains(u"%1")) {
            QString name;
            for (int i = 1; i <= m.lastCapturedIndex() && name.isEmpty(); ++i) name = m.captured(i);
            words = words.arg(name);
        }
        return words;
    }
    return QString();
}

// Where the engine names the object it stopped at ("MemoTitle: ..."): one name, then the error.
qsizetype objectPrefixLength(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^([A-Za-z_][A-Za-z0-9_]*): (?=\\S)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) return 0;
    // Words that begin a sentence of their own, not an object's name.
    static const QStringList notNames{QStringLiteral("Warning"), QStringLiteral("Error"), QStringLiteral("Note")};
    return notNames.contains(m.captured(1)) ? 0 : m.capturedLength(0);
}

QString capitalised(QString s)
{
    if (!s.isEmpty()) s[0] = s[0].toUpper();
    return s;
}

}  // namespace

ErrorText SplitErrorText(const QString& text)
{
    const QString whole = text.trimmed();
    qsizetype start = -1;
    for (qsizetype at = 0; at >= 0 && at < whole.size();) {
        if (driverStart().match(whole.mid(at)).hasMatch()) {
            start = at;
            break;
        }
        const qsizetype next = whole.indexOf(QStringLiteral(": "), at);
        at = next < 0 ? -1 : next + 2;
    }
    QString before = start < 0 ? whole : whole.left(start).trimmed();
    if (before.endsWith(u':')) before.chop(1);
    // The object the engine stopped at leads the sentence: the user finds it by that name.
    QString object = before.left(objectPrefixLength(before));
    before = before.mid(object.size()).trimmed();
    // Nothing but the object's name before the driver's words ("Total: ERROR: ...").
    if (start >= 0 && object.isEmpty() && !before.isEmpty() && objectPrefixLength(before + QStringLiteral(": .")) == before.size() + 2) {
        object = before + QStringLiteral(": ");
        before.clear();
    }

    ErrorText out;
    if (start < 0) {
        out.sentence = before;
    } else {
        out.reason = reasonOf(whole.mid(start));
        out.driverOnly = before.isEmpty() && object.isEmpty();
        out.sentence = before.isEmpty()        ? capitalised(out.reason)
                       : out.reason.isEmpty() ? before
                                              : before + QStringLiteral(": ") + out.reason;
        if (!object.isEmpty() && out.sentence.isEmpty()) out.sentence = QStringLiteral("the database refused it");
    }
    if (!object.isEmpty() && !out.sentence.isEmpty()) out.sentence = object + out.sentence;
    if (out.sentence != whole) out.detail = whole.simplified();
    return out;
}
