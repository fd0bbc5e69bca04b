// Table construction and posting: constructtable, posttotable, verifytree, setdeps and
// buildtreelink.
//
// Names that scripts give (tables, columns, search fields) become part of statements and must be
// identifiers; they are checked before any statement runs. Values never enter statement text
// unquoted: search values in the posting condition are literals of the dialect, and setdeps binds
// its values. constructtable writes its column types with SQLColumnType and its statements in the
// one lower-case text every dialect takes ("create table cust(  code Varchar(10) )", "alter table
// cust add ...", the table named as given), runs them on datasets of its own and reports failures in the
// error log (and a message unless running as a service) instead of raising. A column whose type
// changed is dropped and added again only after a Yes: a run without a person (a service) keeps
// the column. The drop and the add run as one unit where the database allows it (one statement on
// MySQL and MariaDB, a transaction on PostgreSQL and MS SQL), so a failed add does not leave the
// table without the column.
#include <QScopeGuard>

#include "RtlExceptions.h"
#include "RtlFormat.h"
#include "RtlStrings.h"
#include "UParse.h"
#include "UiServices.h"
#include "uDBManager.h"
#include "uGeneralFunctions.h"
#include "uIdentifier.h"
#include "uMvProvider.h"
#include "uXDS.h"

namespace {

// The dialect name the column types are written for.
QString columnDialect(const TGeneralFunctions& gf, const TDBManager* dbm)
{
    if (gf.RemoteLogin)
        return gf.remotedbType;
    return dbm && dbm->Connection ? dbm->Connection->DbType : QString();
}

SqlDialect sqlDialectOf(const TDBManager& dbm) { return DialectFromDbType(dbm.Connection->DbType); }

// constructtable's statements. The drop and the add of a replaced column are one statement on
// MySQL and MariaDB, which commit every DDL statement by itself.
QString addColumnText(const QString& table, const QString& definition)
{
    return QStringLiteral("alter table ") + table + QStringLiteral(" add ") + definition;
}
QStringList replaceColumnTexts(SqlDialect d, const QString& table, const QString& name, const QString& definition)
{
    const QString drop = QStringLiteral("alter table ") + table + QStringLiteral(" drop column ") + name;
    if (d == SqlDialect::MySql) return {drop + QStringLiteral(", add ") + definition};
    return {drop, addColumnText(table, definition)};
}

// A table name in a select the way the database finds it: upper-cased, except on MySQL and
// MariaDB, which tell the letter case of table names apart here (the project's tables are lower
// case there).
QString selectTableName(const TDBManager& dbm, const QString& name)
{
    return sqlDialectOf(dbm) == SqlDialect::MySql ? name : UpperCase(name);
}

void requireTable(const QString& name) { RequireIdentifier(name, QStringLiteral("table")); }
void requireField(const QString& name) { RequireIdentifier(name, QStringLiteral("field")); }

int definitionInt(const QString& text)
{
    const QString t = Trim(text);
    if (t.isEmpty())
        return 0;
    double d = 0;
    if (!TryStrToFloat(t, d))
        throw EConvertError(QStringLiteral("'") + t + QStringLiteral("' is not a valid integer value"));
    return int(d);
}

// Replaces the placeholder ":v<j>" in text by value, not when it is the start of a longer
// placeholder (":v1" inside ":v10").
QString replacePlaceholder(const QString& text, int j, const QString& value)
{
    const QString ph = QStringLiteral(":v") + QString::number(j);
    QString out;
    int from = 0;
    for (;;) {
        const int at = text.indexOf(ph, from);
        if (at < 0)
            break;
        const int end = at + ph.length();
        if (end < text.length() && text.at(end).isDigit()) {
            out += text.mid(from, end - from);
            from = end;
            continue;
        }
        out += text.mid(from, at - from) + value;
        from = end;
    }
    return out + text.mid(from);
}

}  // namespace

// ---- dispatch ----

bool TEVAL::CallTableBuiltin(const QString& name, const TParamArray& a, QString& result)
{
    if (name == QLatin1String("constructtable")) {
        ConstructTable(a[0], a[1]);
    } else if (name == QLatin1String("posttotable")) {
        PostToTable(a[0], a[1], a[2]);
    } else if (name == QLatin1String("verifytree")) {
        result = VerifyTree(a[0]);
    } else if (name == QLatin1String("setdeps")) {
        SetDeps(a[0]);
    } else if (name == QLatin1String("buildtreelink")) {
        // Registered for stored scripts that call it; it has nothing to do.
    } else {
        return false;
    }
    return true;
}

// ---- constructtable ----

QString TEVAL::SQLColumnType(const QString& name, const QString& letter, int width, int decimals) const
{
    enum class D { Access, MsSql, MySql, Postgre, Other };
    const QString n = columnDialect(*gf, dbm);
    const D d = n == QLatin1String("access")   ? D::Access
                : n == QLatin1String("ms sql") ? D::MsSql
                // MariaDB speaks MySQL's types (the other column is Oracle's).
                : n == QLatin1String("mysql") || n == QLatin1String("mariadb") ? D::MySql
                : n == QLatin1String("postgre")                                ? D::Postgre
                                                                               : D::Other;
    const QString w = QString::number(width);
    const auto pick = [d](const char* access, const char* msSql, const char* mySql, const char* postgre,
                          const char* other) {
        switch (d) {
        case D::Access: return QString::fromLatin1(access);
        case D::MsSql: return QString::fromLatin1(msSql);
        case D::MySql: return QString::fromLatin1(mySql);
        case D::Postgre: return QString::fromLatin1(postgre);
        case D::Other: break;
        }
        return QString::fromLatin1(other);
    };
    const QString l = LowerCase(letter);
    QString type;
    if (l == QLatin1String("c")) {
        if (width <= 254)
            type = (d == D::Access ? QStringLiteral(" Text(") : d == D::Other ? QStringLiteral(" Varchar2(") : QStringLiteral(" Varchar(")) +
                   w + u')';
        else
            type = pick(" Memo ", " varchar(max) ", " Text ", " Text ", " CLOB ");
    } else if (l == QLatin1String("n")) {
        if (d == D::Access)
            type = width <= 5 && decimals == 0 ? QStringLiteral("  INTEGER") : QStringLiteral("  DOUBLE");
        else
            type = QStringLiteral("  NUMERIC(") + QString::number(width + decimals) + u',' + QString::number(decimals) + u')';
    } else if (l == QLatin1String("d")) {
        type = pick("  DATE", "  DATETIME", "  DATETIME", "  DATE", "  DATE");
    } else if (l == QLatin1String("t")) {
        type = pick(" Memo ", " varchar(max) ", " Text ", " Text ", " CLOB ");
    } else if (l == QLatin1String("i")) {
        type = pick(" Memo ", " varbinary(max) ", " Blob ", " BYTEA ", " BLOB ");
    }
    return name + type;
}

QString TEVAL::FieldTypeLetter(TFieldType t)
{
    switch (t) {
    case ftString: case ftFixedChar: case ftWideString:
        return QStringLiteral("c");
    case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency: case ftBCD: case ftBytes:
    case ftVarBytes: case ftAutoInc: case ftLargeint: case ftFMTBcd:
        return QStringLiteral("n");
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp:
        return QStringLiteral("d");
    case ftMemo: case ftFmtMemo: case ftOraClob:
        return QStringLiteral("t");
    case ftBlob: case ftGraphic: case ftOraBlob:
        return QStringLiteral("i");
    case ftBoolean:
        return QStringLiteral("b");
    case ftUnknown: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftCursor: case ftADT:
    case ftArray: case ftReference: case ftDataSet: case ftVariant: case ftInterface: case ftIDispatch:
    case ftGuid:
        return QStringLiteral("u");
    case ftFixedWideChar: case ftWideMemo: case ftOraTimeStamp: case ftOraInterval: case ftLongWord:
    case ftShortint: case ftByte: case ftExtended: case ftConnection: case ftParams: case ftStream:
    case ftTimeStampOffset: case ftObject: case ftSingle:
        break;
    }
    return QString();
}

bool TEVAL::TableFound(const QString& table, TXDS& ds)
{
    try {
        requireTable(table);
        ds.close();
        // The description is enough: the rows are not needed to learn that the table exists.
        ds.SetSqlText(QStringLiteral("Select * from ") + selectTableName(*dbm, table) + QStringLiteral(" where 1=2"));
        ds.SetActive(true);
        return true;
    } catch (const Exception& e) {
        LogError(QStringLiteral("TableFound"), e.Message());
        return false;
    }
}

void TEVAL::ConstructTable(const QString& s, const QString& tablename)
{
    struct Definition {
        QString name, letter;
        int width = 0, decimals = 0;
    };
    std::unique_ptr<TXDS> defs = NewDataset(QString());
    defs->SetSqlText(s);
    defs->open();
    if (defs->isempty())
        return;
    std::vector<Definition> rows;
    for (; !defs->eof(); defs->next()) {
        const QList<TXFieldValue> f = defs->GetFields();
        const auto at = [&f](int i) { return i < f.size() ? f.at(i).value : QString(); };
        rows.push_back(Definition{Trim(at(0)), LowerCase(Trim(at(1))), definitionInt(at(2)), definitionInt(at(3))});
    }
    defs->close();
    // Every name is checked before the first statement runs.
    requireTable(tablename);
    for (const Definition& d : rows)
        requireField(d.name);

    const SqlDialect dialect = sqlDialectOf(*dbm);
    std::unique_ptr<TXDS> work = NewDataset(QString());
    const auto run = [&](const QString& sql) {
        work->close();
        work->SetSqlText(sql);
        if (gf->RemoteLogin)
            work->open();
        else
            work->execsql();
    };
    try {
        if (!TableFound(tablename, *work)) {
            work->close();
            QString list;
            for (const Definition& d : rows)
                list += QStringLiteral(", ") + SQLColumnType(d.name, d.letter, d.width, d.decimals);
            list.remove(0, 1);
            run(QStringLiteral("create table ") + tablename + QStringLiteral("( ") + list + QStringLiteral(" )"));
            return;
        }
        work->close();
        std::unique_ptr<TXDS> desc = NewDataset(QString());
        desc->SetSqlText(QStringLiteral("select * from ") + tablename + QStringLiteral(" where 1=2"));
        desc->open();
        QHash<QString, TFieldType> columns;
        for (const TXFieldValue& f : desc->GetFields())
            columns.insert(LowerCase(f.name), f.DataType);
        for (const Definition& d : rows) {
            const QString definition = SQLColumnType(d.name, d.letter, d.width, d.decimals);
            const auto found = columns.constFind(LowerCase(d.name));
            if (found == columns.constEnd()) {
                run(addColumnText(tablename, definition));
                continue;
            }
            if (FieldTypeLetter(found.value()) == d.letter)
                continue;
            const QString question = QStringLiteral("FieldType of ") + d.name + QStringLiteral(" is changed ") + u'\r' +
                                     QStringLiteral("Delete and Recreate the field ") + d.name + u'?';
            // A service has no one to answer: dropping a column with its data needs a person's Yes.
            if (gf->IsService) {
                LogError(QStringLiteral("ConstructTable"),
                         QStringLiteral("FieldType of ") + d.name + QStringLiteral(" is changed; the column is kept"));
                continue;
            }
            if (!Ui().Confirm(question, false))
                continue;
            const QStringList statements = replaceColumnTexts(dialect, tablename, d.name, definition);
            const bool transactional = dialect == SqlDialect::PostgreSql || dialect == SqlDialect::MsSql;
            TDBTransaction unit(*dbm, statements.size() > 1 && transactional);
            for (const QString& sql : statements)
                run(sql);
            unit.Commit();
        }
    } catch (const Exception& e) {
        LogError(QStringLiteral("ConstructTable"), e.Message());
        if (!gf->IsService)
            Ui().ShowMessage(e.Message());
    }
}

// ---- posttotable ----

void TEVAL::PostToTable(const QString& table, const QString& searchFields, const QString& noAppend)
{
    Trace(QStringLiteral("   PosttoTable Table Name : ") + table);
    Trace(QStringLiteral("   PosttoTable SearchFields : ") + searchFields);
    Trace(QStringLiteral("   PosttoTable NoAppendStr : ") + noAppend);
    const QString t = LowerCase(Trim(table));
    RegisterVar(t + QStringLiteral("_id"), u'c', searchFields);
    PrepareCopyTables(t);
    NoAppend = noAppend;
    PostCopyTables(t);
}

TXDS* TEVAL::GetCopyTable(const QString& name)
{
    for (const std::unique_ptr<TXDS>& ds : CopyTables)
        if (ds->objectName() == name)
            return ds.get();
    CopyTables.push_back(NewDataset(name));
    return CopyTables.back().get();
}

void TEVAL::PrepareCopyTables(const QString& tables)
{
    for (int i = 1;; ++i) {
        const QString n = Trim(TGeneralFunctions::GetNthString(tables, i));
        if (n.isEmpty())
            break;
        requireTable(n);
        const QString fields = GetVarValue(n + QStringLiteral("_ID"));
        CopyTable = GetCopyTable(n);
        if (!CopyTable->SqlText().isEmpty())
            continue;
        QStringList conditions;
        for (int j = 1;; ++j) {
            const QString f = Trim(TGeneralFunctions::GetNthString(fields, j));
            if (f.isEmpty())
                break;
            requireField(f);
            conditions << UpperCase(f) + QStringLiteral(" = :v") + QString::number(j);
        }
        CopyRecordIds.insert(n, fields);
        const QString where = conditions.isEmpty() ? n + QStringLiteral("ID = 0") : conditions.join(QStringLiteral(" AND "));
        CopyTable->SetSqlText(QStringLiteral("SELECT * FROM ") + selectTableName(*dbm, n) + QStringLiteral(" WHERE ") + where);
    }
}

void TEVAL::PostCopyTables(const QString& tables)
{
    const QString dbType = dbm->Connection->DbType;
    const bool mySql = sqlDialectOf(*dbm) == SqlDialect::MySql;
    // A text value as a literal of the dialect: quotes doubled, and on MySQL and MariaDB, where a
    // backslash escapes, backslashes doubled.
    const auto literal = [mySql](QString v) {
        v.replace(u'\'', QStringLiteral("''"));
        if (mySql)
            v.replace(u'\\', QStringLiteral("\\\\"));
        return u'\'' + v + u'\'';
    };
    for (int i = 1;; ++i) {
        const QString n = Trim(TGeneralFunctions::GetNthString(tables, i));
        if (n.isEmpty())
            break;
        const QString fields = CopyRecordIds.value(n);
        CopyTable = GetCopyTable(n);
        if (!CopyPost)
            CopyPost.reset(dbm->GetXDS(nullptr));
        CopyTable->close();
        const QString sql = CopyTable->SqlText();
        const int w = sql.indexOf(QLatin1String(" WHERE "));
        QString condition = w < 0 ? QString() : sql.mid(w + 7);
        for (int j = 1;; ++j) {
            const QString f = Trim(TGeneralFunctions::GetNthString(fields, j));
            if (f.isEmpty())
                break;
            const QString value = GetVarValue(f);
            const QString letter = LastVarType;
            CopyTable->AssignParam(j - 1, value, QStringLiteral("c"));
            // The condition of the update names the row by the same values, as literals: a number
            // only when it reads as one, a date as the dialect's date, anything else quoted.
            QString text;
            double d = 0;
            if (letter == QLatin1String("n") && TryStrToFloat(gf->RemoveCommas(value), d))
                text = FloatToStr(d);
            else if (letter == QLatin1String("d") && !Trim(value).isEmpty())
                text = TGeneralFunctions::FindAndReplace(gf->DbDateString, QStringLiteral(":value"),
                                                         gf->ConvertToDBDateTime(dbType, StrToDateTime(value)));
            else
                text = literal(value);
            condition = replacePlaceholder(condition, j, text);
        }
        CopyTable->open();
        if (!CopyTable->isempty()) {
            CopyPost->Edit(n, condition);
        } else {
            if (NoAppend.length() >= i && NoAppend.at(i - 1) == u'T') {
                CopyTable->close();
                continue;
            }
            CopyPost->Append(n);
            Trace(QStringLiteral("   Append Table : ") + n);
            const double id = dbm->Gen_id(dbm->Connection);
            CopyPost->Submit(n + QStringLiteral("id"), FloatToStr(id), QStringLiteral("n"));
        }
        for (const TXFieldValue& f : CopyTable->GetFields()) {
            const QString name = LowerCase(f.name);
            QString value = GetVarValue(name);
            if (LastVarType.isEmpty())
                continue;
            if (LastVarType == QLatin1String("n"))
                value = gf->RemoveCommas(value);
            CopyPost->Submit(name, value, LastVarType == QLatin1String("d") ? QStringLiteral("d") : QStringLiteral("c"));
        }
        CopyPost->Post();
    }
}

// ---- verifytree ----

QString TEVAL::VerifyTree(const QString& prefix)
{
    Trace(QStringLiteral("   >> Executing verifytree"));
    const QString t = prefix + QStringLiteral("tree");
    requireTable(t);
    std::unique_ptr<TXDS> q = NewDataset(QStringLiteral("t1"));
    const auto value = [&q](const QString& sql) {
        q->close();
        q->SetSqlText(sql);
        q->open();
        const QList<TXFieldValue> f = q->GetFields();
        const QString text = f.isEmpty() ? QString() : Trim(f.first().value);
        q->close();
        return text.isEmpty() ? 0.0 : StrToFloat(text);
    };
    if (value(QStringLiteral("select count(*) MCount from master")) !=
        value(QStringLiteral("select count(*) TMCount from master m,") + t + QStringLiteral(" t where m.masterid=t.recordid")))
        return QStringLiteral("mismatch in account count");
    if (value(QStringLiteral("select count(*) GCount from acgpmaster")) !=
        value(QStringLiteral("select count(*) TGCount from acgpmaster a,") + t + QStringLiteral(" t where a.acgpmasterid=t.recordid")))
        return QStringLiteral("mismatch in group count");
    if (value(QStringLiteral("select count(*) cnt from ") + t + QStringLiteral(" where transid is null")) > 0)
        return QStringLiteral("transid is improper in tree");
    if (value(QStringLiteral("select sum(treelevel-1) cnt from ") + t) !=
        value(QStringLiteral("select count(*) cnt from ") + t + QStringLiteral("link")))
        return QStringLiteral("Treelink is not proper");
    return QString();
}

// ---- setdeps ----

QStringList TEVAL::VariablesUsedAside(const QString& expr)
{
    // The expression that called the built-in is half folded: its items, its pending calls and
    // its operands must survive the inner evaluation untouched.
    const QString expression = Expression, value = Value, errorMsg = ErrorMsg, lastVarType = LastVarType;
    const QStringList expList = ExpList, expTypeList = ExpTypeList, newExprTypeList = NewExprTypeList,
                      funList = FunList, funTypeList = FunTypeList, stkList = StkList, stkTypeList = StkTypeList,
                      cpf = Cpf, varsused = Varsused;
    const int expIndex = ExpIndex, expStrPos = ExpStrPos, strCount = StrCount, error = Error;
    const QString bracket = Bracket, operators = Operators, delimiters = Delimiters;
    const QChar expressionType = ExpressionType;
    const bool dynamicCompute = DynamicCompute;
    QList<PFunctions> pending;
    pending.swap(FncList);
    std::vector<TOperand> operands;
    operands.swap(operands_);
    const auto restore = qScopeGuard([&] {
        ClearPendingCalls();
        FncList.swap(pending);
        operands_.swap(operands);
        Expression = expression;
        Value = value;
        ErrorMsg = errorMsg;
        LastVarType = lastVarType;
        ExpList = expList;
        ExpTypeList = expTypeList;
        NewExprTypeList = newExprTypeList;
        FunList = funList;
        FunTypeList = funTypeList;
        StkList = stkList;
        StkTypeList = stkTypeList;
        Cpf = cpf;
        Varsused = varsused;
        ExpIndex = expIndex;
        ExpStrPos = expStrPos;
        StrCount = strCount;
        Error = error;
        Bracket = bracket;
        Operators = operators;
        Delimiters = delimiters;
        ExpressionType = expressionType;
        DynamicCompute = dynamicCompute;
    });
    Varsused.clear();
    try {
        Evaluate(expr);   // the value and any error are not wanted
    } catch (const Exception&) {
    }
    return Varsused;
}

void TEVAL::SetDeps(const QString& table)
{
    requireTable(table);
    std::unique_ptr<TXDS> q = NewDataset(QString());
    q->SetSqlText(QStringLiteral("select varname,expr,deps,dirty from ") + table + QStringLiteral(" where ") + gf->SQLLower +
                  QStringLiteral("(dirty) = 't'"));
    q->open();
    if (q->isempty())
        return;
    struct Row {
        QString name, expr;
    };
    std::vector<Row> rows;
    for (; !q->eof(); q->next())
        rows.push_back(Row{q->fieldbyname(QStringLiteral("varname"))->AsString(),
                           q->fieldbyname(QStringLiteral("expr"))->AsString()});
    q->close();

    // The dependency map in the order its lines were added: lower-case name -> list ("," + names
    // each followed by ","), and the name as the table holds it.
    QStringList order;
    QHash<QString, QString> deps, exprs, spelled;
    for (const Row& r : rows) {
        RegisterVar(r.name, u'n', QStringLiteral("0"));
        const QString key = LowerCase(r.name);
        if (!deps.contains(key)) {
            order << key;
            spelled.insert(key, r.name);
            deps.insert(key, QStringLiteral(","));
        }
        if (!Trim(r.expr).isEmpty() && !exprs.contains(key))
            exprs.insert(key, r.expr);
    }
    for (const Row& r : rows) {
        if (Trim(r.expr).isEmpty())
            continue;
        const QString v = LowerCase(r.name);
        QStringList work{v};
        for (int k = 0; k < work.size(); ++k) {
            const auto e = exprs.constFind(work.at(k));
            if (e == exprs.constEnd())
                continue;
            // Evaluated only to learn which variables the expression uses.
            const QStringList used = VariablesUsedAside(e.value());
            for (const QString& u : used) {
                const auto d = deps.find(u);
                if (d != deps.end() && !LowerCase(d.value()).contains(u',' + v + u','))
                    d.value() += r.name + u',';
                if (!work.contains(u))
                    work << u;
            }
        }
    }
    try {
        for (const QString& key : order) {
            QString list = deps.value(key);
            if (list.isEmpty())
                continue;
            if (list.startsWith(u','))
                list.remove(0, 1);
            if (list.endsWith(u','))
                list.chop(1);
            q->close();
            q->SetSqlText(QStringLiteral("update ") + table + QStringLiteral(" set deps = :deps, dirty = 'f' where varname = :name and ") +
                          gf->SQLLower + QStringLiteral("(dirty)= 't'"));
            q->AssignParam(0, list, QStringLiteral("c"));
            q->AssignParam(1, spelled.value(key), QStringLiteral("c"));
            if (gf->RemoteLogin)
                q->open();
            else
                q->execsql();
        }
    } catch (const Exception& e) {
        LogError(QStringLiteral("SetDeps"), e.Message());
        if (mvr || dbm)
            Trace(QStringLiteral("   ") + e.Message());
    }
}
