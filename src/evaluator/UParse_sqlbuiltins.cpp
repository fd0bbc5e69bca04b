// Named queries and the SQL built-ins of the evaluator: firesql, sqlget, findrecord,
// getdelimitedstr and sqlregvar, and the parameter binding every statement of the evaluator uses.
//
// A named query is a select that one script line runs and later lines read: firesql opens it and
// keeps it in QueryList under "Expr_" + its name, sqlget reads a field of its current row and
// findrecord moves that row. The evaluator tracks the current row itself (only these built-ins
// move it), so that a search that finds nothing can put the cursor back where it was.
//
// Values reach statements only as bound parameters (":name" takes the variable name). Macros
// ("{name}") write variable values into the text on purpose, to build statement text; they are
// expanded a bounded number of times.
#include <memory>

#include "RtlFormat.h"
#include "RtlStrings.h"
#include "UParse.h"
#include "UiServices.h"
#include "uDBManager.h"
#include "uXDS.h"

namespace {

bool startsWithWord(const QString& s, const QString& word)
{
    return LowerCase(Copy(s, 1, Length(word))) == word;
}

bool isSelect(const QString& s)
{
    return startsWithWord(s, QStringLiteral("select"));
}

// Query names become part of a dataset name: letters, digits and underscores only.
bool isQueryName(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (QChar c : name)
        if (!(c.isLetterOrNumber() || c == u'_') || c.unicode() > 127)
            return false;
    return true;
}

QStringList paramNames(TXDS& q)
{
    const TStringList* names = q.GetParamNames();
    QStringList list;
    for (int i = 0; i < names->Count(); ++i)
        list << names->Strings(i);
    return list;
}

const QString kSqlGetError = QStringLiteral("Unable to Evaluate an expression : SQLGet");

}  // namespace

// ---- datasets ----

std::unique_ptr<TXDS> TEVAL::NewDataset(const QString& name)
{
    if (!dbm)
        throw Exception(QStringLiteral("Database connection not established. Please varify connection "
                                       "parameters and DB connectivity"));
    std::unique_ptr<TXDS> q(dbm->GetXDS(nullptr));
    if (!name.isEmpty())
        q->setObjectName(name);
    return q;
}

TEVAL::THeldQuery* TEVAL::HeldQuery(const QString& name)
{
    const QString component = QStringLiteral("Expr_") + name;
    for (THeldQuery& h : QueryList)
        if (h.ds->objectName() == component)
            return &h;
    return nullptr;
}

// ---- dispatch ----

bool TEVAL::CallSqlBuiltin(const QString& name, const TParamArray& a, QString& result)
{
    if (name == QLatin1String("firesql")) {
        FireSQL(a[0], a[1]);
    } else if (name == QLatin1String("sqlget")) {
        result = SQLGet(a[0], a[1]);
    } else if (name == QLatin1String("findrecord")) {
        result = FindRecord(a[0], a[1], a[2]);
    } else if (name == QLatin1String("getdelimitedstr")) {
        result = GetDelimitedStr(a[0], a[1], a[2]);
    } else if (name == QLatin1String("sqlregvar")) {
        SQLRegVar(a[0], a[1]);
    } else if (name == QLatin1String("bulkexecute")) {
        result = BulkExecute(a[0]);
        if (!result.isEmpty()) {
            if (gf->IsService)
                throw Exception(result);
            Ui().ShowMessage(result);
        }
    } else if (name == QLatin1String("savesqlresult")) {
        result = SaveSqlResult(a[0], a[1], a[2]);
        if (!result.isEmpty())
            throw Exception(result);
    } else if (name == QLatin1String("dostoredproc")) {
        result = doStoredProc(a[0], a[1], a[2]);
    } else if (name == QLatin1String("exportsql")) {
        ExportSQL(a[0], a[1], a[2], a[3], a[4]);
        result.clear();
    } else {
        return false;
    }
    return true;
}

// ---- parameters ----

void TEVAL::ReplaceParams(TXDS* Q)
{
    const QString text = Q->SqlText();
    if (text.contains(u'{'))
        Q->SetSqlText(ExpandSQLMacros(text));
    // Binding a date parameter may rewrite the statement; the names are taken first.
    const QStringList list = paramNames(*Q);
    for (int i = 0; i < list.size(); ++i) {
        QString value = GetVarValue(list[i]);
        const QString letter = LastVarType;
        if (value.isEmpty() && letter == QLatin1String("n"))
            value = QStringLiteral("0");
        Q->AssignParam(i, value, letter);
    }
}

// ---- named queries ----

void TEVAL::FireSQL(const QString& name, const QString& statement)
{
    QString sql = Trim(statement);
    THeldQuery* held = HeldQuery(name);
    std::unique_ptr<TXDS> own;
    TXDS* q = nullptr;
    if (held) {
        q = held->ds.get();
    } else {
        if (!isQueryName(name))
            throw Exception(QStringLiteral("'Expr_") + name + QStringLiteral("' is not a valid component name"));
        own = NewDataset(QStringLiteral("Expr_") + name);
        q = own.get();
        if (isSelect(sql)) {
            QueryList.push_back(THeldQuery{std::move(own), 0});
            held = &QueryList.back();
        }
    }
    q->close();
    if (held)
        held->row = 0;

    bool procedureCall = false;
    // A connection type outside the dialect profiles runs its statements as written.
    const bool postgres =
        dbm && dbm->Connection && TryDialectFromDbType(dbm->Connection->DbType) == SqlDialect::PostgreSql;
    if (postgres && startsWithWord(sql, QStringLiteral("call"))) {
        sql = QStringLiteral("select ") + Copy(sql, 5, Length(sql));
        procedureCall = true;
    }
    const bool keep = isSelect(sql) && !procedureCall;

    // A held name fired with a statement that returns no rows runs it and is released: it must
    // leave the list so that no later built-in reaches a freed dataset.
    const auto release = [&] {
        q->close();
        if (held && !own) {
            for (auto it = QueryList.begin(); it != QueryList.end(); ++it)
                if (it->ds.get() == q) {
                    QueryList.erase(it);
                    break;
                }
        }
    };
    try {
        q->SetSqlText(sql);
        ReplaceParams(q);
        if (gf->RemoteLogin || keep)
            q->open();
        else
            q->execsql();
    } catch (...) {
        if (!keep)
            release();
        throw;
    }
    if (!keep) {
        release();
        return;
    }
    if (held)
        held->row = q->isempty() ? 0 : 1;
}

QString TEVAL::SQLGet(const QString& name, const QString& field)
{
    THeldQuery* held = HeldQuery(name);
    if (!held)
        return QString();
    TXDS* q = held->ds.get();
    if (Trim(q->SqlText()).isEmpty())
        throw Exception(kSqlGetError);
    TXField* f = q->findfield(field);
    if (!f)
        throw Exception(kSqlGetError);
    return f->AsString();
}

QString TEVAL::FindRecord(const QString& name, const QString& field, const QString& value)
{
    THeldQuery* held = HeldQuery(name);
    if (!held)
        return QString();
    TXDS* q = held->ds.get();
    if (Trim(q->SqlText()).isEmpty())
        throw Exception(kSqlGetError);
    TXField* f = q->findfield(field);
    if (!f)
        throw Exception(kSqlGetError + field);
    const TFieldType type = f->DataType;

    if (type == ftFloat || type == ftInteger) {
        // Scans from the first row; without a match the cursor stays on the last row.
        const double wanted = StrToFloat(value);
        int row = 0;
        for (q->first(); !q->eof(); q->next()) {
            ++row;
            if (q->fieldbyname(field)->AsFloat() == wanted) {
                held->row = row;
                return QStringLiteral("T");
            }
        }
        if (row > 0) {
            q->first();
            for (int i = 1; i < row; ++i)
                q->next();
        }
        held->row = row;
        return QStringLiteral("F");
    }

    // The whole value, without regard to case; without a match the cursor does not move.
    int row = 0;
    for (q->first(); !q->eof(); q->next()) {
        ++row;
        if (QString::compare(q->fieldbyname(field)->AsString(), value, Qt::CaseInsensitive) == 0) {
            held->row = row;
            return QStringLiteral("T");
        }
    }
    q->first();
    for (int i = 1; i < held->row; ++i)
        q->next();
    return QStringLiteral("F");
}

QString TEVAL::GetDelimitedStr(const QString& select, const QString& field, const QString& delimiter)
{
    if (!startsWithWord(select, QStringLiteral("select ")))
        return QString();
    std::unique_ptr<TXDS> q = NewDataset(QStringLiteral("Q__Delimited"));
    q->SetSqlText(ExpandSQLMacros(select));
    const QStringList list = paramNames(*q);
    for (int i = 0; i < list.size(); ++i)
        q->AssignParam(i, GetVarValue(list[i]), QStringLiteral("c"));
    q->open();
    QString result;
    if (q->findfield(field)) {
        const QString delim = delimiter.isEmpty() ? QStringLiteral(",") : delimiter;
        for (q->first(); !q->eof(); q->next())
            result += q->fieldbyname(field)->AsString() + delim;
        result.chop(std::min(result.size(), delim.size()));
    }
    q->close();
    return result;
}

void TEVAL::SQLRegVar(const QString& SQLText, const QString& Direct)
{
    if (!dbm)
        return;
    std::unique_ptr<TXDS> q = NewDataset(QString());
    q->SetSqlText(SQLText);
    ReplaceParams(q.get());
    q->open();
    const QString direct = LowerCase(Direct);
    if (direct == QLatin1String("true") || direct == QLatin1String("t")) {
        QList<TXFieldValue> fields;
        for (q->first(); !q->eof(); q->next()) {
            q->GetFields(fields);
            for (const TXFieldValue& f : fields) {
                QString word = LowerCase(TGeneralFunctions::GetDataType(f.DataType));
                if (word == QLatin1String("image"))
                    continue;
                // Text and unknown columns count as characters; so do the types without a type
                // word (Boolean among them).
                if (word == QLatin1String("text") || word == QLatin1String("unknown") || word.isEmpty())
                    word = QStringLiteral("character");
                const QChar letter = word.at(0);
                RegisterVar(f.name, letter, f.value);
                int at = -1;
                for (int i = 0; i < MemVarList.size(); ++i)
                    if (SameText(MemVarList[i], f.name)) {
                        at = i;
                        break;
                    }
                if (at < 0) {
                    MemVarList.append(f.name);
                    MemValList.append(f.value);
                    MemTypeStr.append(letter);
                } else {
                    MemValList[at] = f.value;
                    MemTypeStr[at] = letter;
                }
            }
        }
    } else if (q->findfield(QStringLiteral("varname")) && q->findfield(QStringLiteral("varvalue")) &&
               q->findfield(QStringLiteral("vartype"))) {
        for (q->first(); !q->eof(); q->next()) {
            const QString type = q->fieldbyname(QStringLiteral("vartype"))->AsString();
            const QString varName = q->fieldbyname(QStringLiteral("varname"))->AsString();
            const QString varValue = q->fieldbyname(QStringLiteral("varvalue"))->AsString();
            RegisterVar(varName, type.isEmpty() ? QChar(u'c') : type.at(0), varValue);
        }
    }
    q->close();
}
