// TMvProvider: schema changes per dialect. Each operation builds one statement for the connected
// dialect and runs it on q (so a host's statement hook sees it); a failure is logged, shown where
// the operation has a message, and reported by the result instead of being raised. Names are
// checked as identifiers before anything runs. MariaDB takes the MySQL forms.
#include "uMvProvider.h"

#include "RtlExceptions.h"
#include "UiServices.h"
#include "uDBManager.h"
#include "uXDS.h"

namespace {

// The table name as the statements write it: the letters a to z upper-cased, nothing else changed.
// MySQL and MariaDB on this platform tell "CUST" and "cust" apart, and the project's tables are
// named in lower case there: the name stays as given.
QString upperName(SqlDialect d, const QString& name) {
    if (d == SqlDialect::MySql) return name;
    QString out = name;
    // Only the 26 plain letters move, each down by 32 (a is 97, A is 65). Digits, underscores and
    // accented letters keep their code, which a general upper-casing call would not promise.
    for (QChar& c : out)
        if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - (u'a' - u'A'));
    return out;
}

// GetJoinStr, alterTable, DropColumnStatement and TableFound all ask here, so a name is bracketed
// the same way in the statements they build.
bool bracketed(SqlDialect d) { return d == SqlDialect::Access || d == SqlDialect::MsSql; }

// "Alter table T" in the dialect's quoting of the table.
QString alterTable(SqlDialect d, const QString& table) {
    // For "cust" this gives "Alter table [CUST]" on SQL Server, "Alter table CUST" on Oracle and
    // "Alter table cust" on MySQL. There is no trailing blank, so the text a caller appends has to
    // start with one.
    return bracketed(d) ? QStringLiteral("Alter table [") + upperName(d, table) + u']'
                        : QStringLiteral("Alter table ") + upperName(d, table);
}

// The change-history table's columns: name and type per dialect column of the list.
struct HistoryColumn {
    const char* name;
    // Chosen when MsSql_Unicode_Char is "N". It differs from the plain SQL Server column only for
    // oldvalue, newvalue and cancelremarks, which become nvarchar.
    const char* msSqlUnicode;
    const char* msSql;
    const char* mySql;
    const char* postgre;
    const char* other;
};

// Row order is column order in the created table. CreateHistoryTable only issues a create
// statement, so a row changed here has no effect on history tables that already exist.
const HistoryColumn kHistoryColumns[] = {
    {"recordid", "numeric(16)", "numeric(16)", "numeric(16)", "numeric(16)", "numeric(16)"},
    {"modifieddate", "datetime", "datetime", "date", "timestamp", "date"},
    {"username", "varchar(30)", "varchar(30)", "varchar(30)", "varchar(30)", "varchar2(30)"},
    {"fieldname", "varchar(30)", "varchar(30)", "varchar(30)", "varchar(30)", "varchar2(30)"},
    {"oldvalue", "nvarchar(250)", "varchar(250)", "varchar(250)", "varchar(250)", "varchar2(250)"},
    {"newvalue", "nvarchar(250)", "varchar(250)", "varchar(250)", "varchar(250)", "varchar2(250)"},
    {"rowno", "numeric(38)", "numeric(38)", "numeric(38)", "numeric(38)", "numeric(38)"},
    {"delflag", "varchar(1)", "varchar(1)", "varchar(1)", "varchar(1)", "varchar2(1)"},
    {"modno", "numeric(10)", "numeric(10)", "numeric(10)", "numeric(10)", "numeric(10)"},
    {"frameno", "numeric(10)", "numeric(10)", "numeric(10)", "numeric(10)", "numeric(10)"},
    {"parentrow", "numeric(10)", "numeric(10)", "numeric(10)", "numeric(10)", "numeric(10)"},
    {"tablerecid", "numeric(16)", "numeric(16)", "numeric(16)", "numeric(16)", "numeric(16)"},
    {"idvalue", "numeric(16)", "numeric(16)", "numeric(16)", "numeric(16)", "numeric(16)"},
    {"oldidvalue", "numeric(16)", "numeric(16)", "numeric(16)", "numeric(16)", "numeric(16)"},
    {"transdeleted", "varchar(5)", "varchar(5)", "varchar(5)", "varchar(5)", "varchar2(5)"},
    {"newtrans", "varchar(5)", "varchar(5)", "varchar(5)", "varchar(5)", "varchar2(5)"},
    {"canceltrans", "varchar(1)", "varchar(1)", "varchar(1)", "varchar(1)", "varchar2(1)"},
    {"cancelremarks", "nvarchar(250)", "varchar(250)", "varchar(250)", "varchar(250)", "varchar2(250)"},
};

}  // namespace

// Common last step of the direct operations. It does not check the statement, so names must have
// been checked by the caller. The message is written only on failure and keeps its old value on
// success; an error that is not an Exception passes through to the caller.
bool TMvProvider::runSchema(const QString& routine, const QString& statement, QString& message) {
    try {
        // q is shared by the operations, and TableFound leaves it open after a successful probe,
        // so it is closed before it gets new text.
        q->close();
        q->SetSqlText(statement);
        q->execsql();
        return true;
    } catch (const Exception& e) {
        message = e.Message();
        logError(routine, message);
        return false;
    }
}

QString TMvProvider::GetJoinStr(const QString& Fname, const QString& DType, int Width, int Dec, bool ToModify) const {
    const SqlDialect d = dialect();
    const QString w = QString::number(Width);
    const QString numeric = QStringLiteral("  NUMERIC(") + w + u',' + QString::number(Dec) + u')';
    const bool unicode = gf().MsSql_Unicode_Char == u"N";
    QString type;
    const QString letter = DType.toUpper();
    if (letter == u"N") {
        // Access chooses by size instead of writing the precision: width 5 with 0 decimals is
        // INTEGER, while width 6 with 0 decimals, or width 5 with 2, is DOUBLE.
        type = d == SqlDialect::Access ? (Width <= 5 && Dec == 0 ? QStringLiteral("  INTEGER") : QStringLiteral("  DOUBLE"))
                                       : numeric;
    } else if (letter == u"C") {
        switch (d) {
        case SqlDialect::Access:
            // Width 254 still gives Text(254); from 255 on the column becomes a Memo and the width
            // is dropped.
            type = Width < 255 ? QStringLiteral("  Text(") + w + u')' : QStringLiteral(" Memo");
            break;
        case SqlDialect::MsSql:
        case SqlDialect::PostgreSql:
            type = (unicode ? QStringLiteral(" NVARCHAR(") : QStringLiteral("  VARCHAR(")) + w + u')';
            break;
        case SqlDialect::MySql: type = QStringLiteral("  VARCHAR(") + w + u')'; break;
        case SqlDialect::Oracle: type = QStringLiteral("  VARCHAR2(") + w + u')'; break;
        }
    } else if (letter == u"D") {
        // From here on Width and Dec play no part: dates, long text and binary columns have one
        // fixed type per dialect, with the Unicode setting as the only other influence.
        type = d == SqlDialect::MsSql ? QStringLiteral("  DATETIME") : QStringLiteral("  DATE");
    } else if (letter == u"T") {
        switch (d) {
        case SqlDialect::Access: type = QStringLiteral(" Memo"); break;
        // The MAX forms hold long text without a declared width; the Unicode setting picks between
        // the two as it does for the sized character type.
        case SqlDialect::MsSql: type = unicode ? QStringLiteral(" NVARCHAR(MAX)") : QStringLiteral("  VARCHAR(MAX)"); break;
        case SqlDialect::MySql: type = QStringLiteral(" Text "); break;
        case SqlDialect::Oracle: type = QStringLiteral("  NCLOB"); break;
        case SqlDialect::PostgreSql: type = QStringLiteral("  Text"); break;
        }
    } else if (letter == u"I") {
        switch (d) {
        case SqlDialect::Access: type = QStringLiteral(" Memo"); break;
        case SqlDialect::MsSql: type = QStringLiteral("  IMAGE"); break;
        case SqlDialect::MySql: type = QStringLiteral(" BLOB "); break;
        case SqlDialect::Oracle: type = QStringLiteral("  BLOB"); break;
        case SqlDialect::PostgreSql: type = QStringLiteral(" BYTEA "); break;
        }
    }
    // The column name is bracketed but keeps its letter case; only table names go through
    // upperName.
    QString def = bracketed(d) ? u'[' + Fname + u']' : Fname;
    const bool pgModify = d == SqlDialect::PostgreSql && ToModify;
    if (pgModify) def += QStringLiteral(" type ");
    def += type;
    // PostgreSQL refuses a type change it has no automatic conversion for, such as text to
    // numeric, unless it is told how to convert the stored values. The cast does that: "qty type
    // NUMERIC(10,2) USING qty::  NUMERIC(10,2)".
    if (pgModify) def += QStringLiteral(" USING ") + Fname + QStringLiteral("::") + type;
    return def;
}

// FName is the complete column list, such as "a integer, b integer", or empty for a table with a
// single key column. Only the table name is checked; the list enters the statement as given.
bool TMvProvider::CreateTable(const QString& TableName, const QString& FName) {
    RequireIdentifier(TableName, QStringLiteral("table"));
    // For a remote login, true means that the remote call came back without raising. The same
    // holds for the other operations here that return true after their remote call.
    if (gf().RemoteLogin) {
        RemoteCreateTable(TableName, FName);
        return true;
    }
    const SqlDialect d = dialect();
    const QString T = upperName(d, TableName);
    QString sql;
    // For "cust" without a list, Oracle gets "Create Table CUST(custid integer)" and MySQL "Create
    // Table cust(custid decimal(16)) ENGINE=InnoDB". The key's name comes from TableName and not
    // from T, so it is not upper-cased with the table.
    if (FName.isEmpty()) {
        // One key column named after the table as given.
        const QString key = TableName + QStringLiteral("id");
        const QString bracketedHead = QStringLiteral("Create Table [") + T + QStringLiteral("] (") + key;
        const QString head = QStringLiteral("Create Table ") + T + u'(' + key;
        switch (d) {
        // The engine is named so that the table does not depend on the server's default: InnoDB
        // supports transactions and foreign keys, which MyISAM does not.
        case SqlDialect::MySql: sql = head + QStringLiteral(" decimal(16)) ENGINE=InnoDB"); break;
        case SqlDialect::Access: sql = bracketedHead + QStringLiteral(" double)"); break;
        case SqlDialect::MsSql: sql = bracketedHead + QStringLiteral(" integer)"); break;
        case SqlDialect::PostgreSql: sql = head + QStringLiteral(" numeric(16))"); break;
        case SqlDialect::Oracle: sql = head + QStringLiteral(" integer)"); break;
        }
    } else {
        sql = CreateTableStatement(d, TableName, FName);
    }
    QString message;
    if (runSchema(QStringLiteral("CreateTable"), sql, message)) return true;
    Ui().ShowMessage(QStringLiteral("TablesCreated ~ ") + TableName + QStringLiteral("  ") + message);
    return false;
}

// Adds one column in a transaction of its own. The type is described by its letter, width and
// decimals, and GetJoinStr turns these into the dialect's wording.
bool TMvProvider::CreateField(const QString& TableName, const QString& FName, const QString& DType, int FWidth,
                              int FDec) {
    RequireIdentifier(TableName, QStringLiteral("table"));
    RequireIdentifier(FName, QStringLiteral("field"));
    // The parts are sent separately and GetJoinStr is not called: the definition is put together
    // here only for a direct connection.
    if (gf().RemoteLogin) {
        RemoteCreateField(TableName, FName, DType, FWidth, FDec);
        return true;
    }
    const QString def = GetJoinStr(FName, DType, FWidth, FDec, false);
    QString message;
    bool done = false;
    try {
        // A change that fails leaves the scope without a commit: the guard rolls it back.
        TDBTransaction unit(*dbm);
        done = runSchema(QStringLiteral("CreateField"), AddColumnStatement(dialect(), TableName, def), message);
        // runSchema turns a failed statement into false instead of raising, so the commit has to
        // depend on done. The catch below is for what the transaction itself raises, when it is
        // opened or committed.
        if (done) unit.Commit();
    } catch (const Exception& e) {
        message = e.Message();
        logError(QStringLiteral("CreateField"), message);
        // Commit can raise after done has become true; without this reset a failed commit would be
        // reported as a created column.
        done = false;
    }
    if (done) return true;
    // IsMvrDefStructure suppresses only the message box. The error has been logged by then, and
    // the caller still gets false.
    if (!IsMvrDefStructure)
        Ui().ShowMessage(message.isEmpty() ? QStringLiteral("Not able to create field '") + def + u'\''
                                           : message + u'\r' + def);
    return false;
}

// Success is the empty string and failure a text, the reverse of how the bool operations read.
// Like CreateField, it runs the change in its own transaction and commits only when the statement
// worked.
QString TMvProvider::EditField(const QString& TableName, const QString& FName, const QString& DType, int FWidth,
                               int FDec) {
    RequireIdentifier(TableName, QStringLiteral("table"));
    RequireIdentifier(FName, QStringLiteral("field"));
    if (gf().RemoteLogin) {
        const QString answer = RemoteEditField(TableName, FName, DType, FWidth, FDec);
        // The success sentence is compared without regard to letter case or outer blanks and
        // becomes the empty string, so both kinds of login report success alike. Other answers are
        // handed back as they came.
        return answer.trimmed().toLower() == u"field edited successfully" ? QString() : answer;
    }
    // The last argument asks for the modify form, which adds "type" and the USING cast on
    // PostgreSQL.
    const QString def = GetJoinStr(FName, DType, FWidth, FDec, true);
    const SqlDialect d = dialect();
    QString verb;
    // The verb carries a blank on both sides because neither alterTable nor the definition
    // supplies one: "Alter table CUST" + " modify " + "qty  NUMERIC(12,2)" on Oracle.
    switch (d) {
    case SqlDialect::Access: verb = QStringLiteral(" modify "); break;
    case SqlDialect::MsSql:
    case SqlDialect::PostgreSql: verb = QStringLiteral(" alter column "); break;
    case SqlDialect::MySql:
    case SqlDialect::Oracle: verb = QStringLiteral(" modify "); break;
    }
    QString message;
    bool done = false;
    try {
        // A change that fails leaves the scope without a commit: the guard rolls it back.
        TDBTransaction unit(*dbm);
        done = runSchema(QStringLiteral("EditField"), alterTable(d, TableName) + verb + def, message);
        if (done) unit.Commit();
    } catch (const Exception& e) {
        message = e.Message();
        logError(QStringLiteral("EditField"), message);
        // As in CreateField, a commit that raises must not leave done true.
        done = false;
    }
    if (done) return QString();
    // A session lost on the way, or a transaction the server rolled back, says so: the column's
    // contents are not the reason then.
    if (message.startsWith(TXDS::TransactionLostMessage(QString())) ||
        message.startsWith(TXDS::RolledBackByServerMessage(QString())))
        Ui().ShowMessage(message + u'\r' + def);
    else
        Ui().ShowMessage(message.isEmpty()
                             ? QStringLiteral("Not able to modify field '") + def + u'\''
                             : QStringLiteral("Column to be modified must be empty to decrease width or decimal."));
    // A fixed word that only marks the failure; the reason has already been logged and shown.
    return QStringLiteral("error");
}

// Runs without a transaction guard and shows nothing on failure. The error text goes to the log
// through runSchema, and the caller learns only true or false.
bool TMvProvider::Deletefields(const QString& TableName, const QString& FieldName) {
    RequireIdentifier(TableName, QStringLiteral("table"));
    RequireIdentifier(FieldName, QStringLiteral("field"));
    if (gf().RemoteLogin) {
        RemoteDeletefields(TableName, FieldName);
        return true;
    }
    QString message;
    return runSchema(QStringLiteral("Deletefields"), DropColumnStatement(dialect(), TableName, FieldName), message);
}

// Builds the text without running it, from the dialect it is given and not from the connection. It
// checks the table name itself, so it can be used apart from CreateTable. "cust" with "a integer"
// on SQL Server gives "Create Table [CUST] (a integer)".
QString TMvProvider::CreateTableStatement(SqlDialect d, const QString& TableName, const QString& FName) {
    RequireIdentifier(TableName, QStringLiteral("table"));
    const QString T = upperName(d, TableName);
    switch (d) {
    case SqlDialect::MySql: return QStringLiteral("Create Table ") + T + u'(' + FName + QStringLiteral(") ENGINE=InnoDB");
    case SqlDialect::Access:
    case SqlDialect::MsSql: return QStringLiteral("Create Table [") + T + QStringLiteral("] (") + FName + u')';
    case SqlDialect::PostgreSql:
    // PostgreSQL and Oracle leave the switch for the plain form below it, which also gives the
    // function a return after the switch.
    case SqlDialect::Oracle: break;
    }
    return QStringLiteral("Create Table ") + T + u'(' + FName + u')';
}

// Definition is finished text, normally from GetJoinStr with any brackets already in it, and is
// not checked here: "[qty]  NUMERIC(10,2)" on SQL Server gives "Alter table [CUST] add [qty]
// NUMERIC(10,2)".
QString TMvProvider::AddColumnStatement(SqlDialect d, const QString& TableName, const QString& Definition) {
    RequireIdentifier(TableName, QStringLiteral("table"));
    return alterTable(d, TableName) + QStringLiteral(" add ") + Definition;
}

// Checks both names although Deletefields has done so, because it can be called without it. The
// column keeps its letter case while the table follows upperName.
QString TMvProvider::DropColumnStatement(SqlDialect d, const QString& TableName, const QString& FieldName) {
    RequireIdentifier(TableName, QStringLiteral("table"));
    RequireIdentifier(FieldName, QStringLiteral("field"));
    return bracketed(d) ? alterTable(d, TableName) + QStringLiteral(" Drop Column [") + FieldName + u']'
                        : alterTable(d, TableName) + QStringLiteral(" Drop Column ") + FieldName;
}

bool TMvProvider::DropTable(const QString& TableName) {
    RequireIdentifier(TableName, QStringLiteral("table"));
    if (gf().RemoteLogin) {
        RemoteDropTable(TableName);
        return true;
    }
    QString message;
    const bool done =
        runSchema(QStringLiteral("DropTable"), QStringLiteral("Drop Table ") + upperName(dialect(), TableName), message);
    // The result is already settled in done, so an error while closing q is dropped instead of
    // hiding whether the table was dropped.
    try {
        q->close();
    } catch (const Exception&) {
    }
    if (!done) Ui().ShowMessage(QStringLiteral("Cannot Drop Table  ~ ") + TableName + QStringLiteral("  ") + message);
    return done;
}

// Constraints is the whole text after the keyword, the name together with its rule, as in "fk_a
// foreign key (a) references b(a)". That is no identifier, so only the table name is checked.
bool TMvProvider::AddConstraint(const QString& TableName, const QString& Constraints) {
    RequireIdentifier(TableName, QStringLiteral("table"));
    if (gf().RemoteLogin) {
        RemoteAddConstraint(TableName, Constraints);
        return true;
    }
    const SqlDialect d = dialect();
    const QString verb = d == SqlDialect::Access ? QStringLiteral(" add constraint ") : QStringLiteral(" add Constraint ");
    QString message;
    return runSchema(QStringLiteral("AddConstraint"), alterTable(d, TableName) + verb + Constraints, message);
}

// Here Constraints is the bare constraint name, so it is checked as an identifier, unlike the text
// given to AddConstraint.
bool TMvProvider::DropConstraint(const QString& TableName, const QString& Constraints) {
    RequireIdentifier(TableName, QStringLiteral("table"));
    RequireIdentifier(Constraints, QStringLiteral("constraint"));
    if (gf().RemoteLogin) {
        RemoteDropConstraint(TableName, Constraints);
        return true;
    }
    const SqlDialect d = dialect();
    QString sql = alterTable(d, TableName);
    switch (d) {
    case SqlDialect::Access: sql += QStringLiteral(" drop constraint ") + Constraints; break;
    case SqlDialect::MsSql: sql += QStringLiteral(" drop Constraint ") + Constraints; break;
    // "PK_CUST" gives "drop primary key" with no name, and "fk_cust" gives "drop foreign key
    // fk_cust". The test heeds letter case, so a name with a small p takes the foreign key form.
    // The name is joined to the second alternative only.
    case SqlDialect::MySql:
        // A name that starts with "P" names the primary key, which MySQL drops without its name.
        sql += Constraints.startsWith(u'P') ? QStringLiteral(" drop primary key ")
                                            : QStringLiteral(" drop foreign key ") + Constraints;
        break;
    case SqlDialect::PostgreSql:
    case SqlDialect::Oracle: sql += QStringLiteral(" drop Constraint ") + Constraints; break;
    }
    QString message;
    return runSchema(QStringLiteral("DropConstraint"), sql, message);
}

// Turns the column list above into the text CreateTable expects. The name check, the remote branch
// and the failure message all come from CreateTable, so none of them is repeated here.
bool TMvProvider::CreateHistoryTable(const QString& TableName) {
    const SqlDialect d = dialect();
    const bool unicode = gf().MsSql_Unicode_Char == u"N";
    QStringList columns;
    for (const HistoryColumn& c : kHistoryColumns) {
        const char* type = c.other;
        switch (d) {
        case SqlDialect::MsSql: type = unicode ? c.msSqlUnicode : c.msSql; break;
        case SqlDialect::MySql: type = c.mySql; break;
        case SqlDialect::PostgreSql: type = c.postgre; break;
        case SqlDialect::Access:
        case SqlDialect::Oracle: type = c.other; break;
        }
        // Each entry becomes a pair such as "oldvalue nvarchar(250)"; the pairs are joined with
        // commas into one list.
        columns << QString::fromLatin1(c.name) + u' ' + QString::fromLatin1(type);
    }
    return CreateTable(TableName, columns.join(QStringLiteral(", ")));
}

// Probes by selecting from the table instead of reading a catalogue, which works the same way in
// each dialect. False means that the probe raised, for whatever reason, so a lost connection also
// reads as not found.
bool TMvProvider::TableFound(const QString& Tablename) {
    RequireIdentifier(Tablename, QStringLiteral("table"));
    if (gf().RemoteLogin) {
        // Through the buffered dataset, which sends the probe to the thin-client service; the
        // probe asks for no rows.
        const SqlDialect d = DialectFromDbType(gf().remotedbType);
        // The dialect comes from remotedbType here, since the statement will run on the database
        // behind the service and not on a local connection.
        const QString T = upperName(d, Tablename);
        try {
            forcds->close();
            forcds->SetClientDatasetMode(true);
            forcds->CDS->CommandText = bracketed(d) ? QStringLiteral("Select * from [") + T + QStringLiteral("]  where 1=2 ")
                                                    : QStringLiteral("Select * from ") + T + QStringLiteral(" where 1=2 ");
            forcds->open();
            return true;
        } catch (const Exception& e) {
            logError(QStringLiteral("TableFound"), e.Message());
            return false;
        }
    }
    const SqlDialect d = dialect();
    const QString T = upperName(d, Tablename);
    try {
        q->close();
        // The condition 1=2 is never true: the server has to resolve the table, which fails when
        // it is missing, but returns no rows however large the table is.
        q->SetSqlText(bracketed(d) ? QStringLiteral("Select * from [") + T + QStringLiteral("]  where 1=2 ")
                                   : QStringLiteral("Select * from ") + T + QStringLiteral(" where 1=2 "));
        // On success q stays open on the empty result; whoever uses q next closes it first, as
        // runSchema does.
        q->SetActive(true);
        return true;
    } catch (const Exception& e) {
        logError(QStringLiteral("TableFound"), e.Message());
        return false;
    }
}
