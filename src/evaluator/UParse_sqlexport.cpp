// Statement lists, stored procedures and result files of the evaluator: bulkexecute,
// dostoredproc, savesqlresult and exportsql.
//
// Every value reaches a statement as a bound parameter. Files are written whole: the lines are
// built first and the file is replaced through a temporary file in its folder, so a failing
// select or format leaves the previous file as it was.
#include <QDir>
#include <memory>

#include "AnsiCodec.h"
#include "AtomicSave.h"
#include "RtlFormat.h"
#include "RtlStrings.h"
#include "UParse.h"
#include "uDBManager.h"
#include "uIdentifier.h"
#include "uXDS.h"

namespace {

QStringList paramNamesOf(TXDS& q)
{
    const TStringList* names = q.GetParamNames();
    QStringList list;
    for (int i = 0; i < names->Count(); ++i)
        list << names->Strings(i);
    return list;
}

QByteArray crlfLines(const QStringList& lines)
{
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += ToAnsi(line);
        bytes += "\r\n";
    }
    return bytes;
}

// One value shaped by its exportsql format ("n12", "n12.2", "c10", "d<pattern>").
QString shapeValue(const QString& value, const QString& format, const TGeneralFunctions& gf)
{
    const QChar kind = format.isEmpty() ? QChar() : format.at(0);
    const QString rest = format.mid(1);
    if (kind == u'n') {
        const int dot = rest.indexOf(u'.');
        const int width = StrToInt(dot < 0 ? rest : rest.left(dot));
        if (value.isEmpty())
            return QString(width, u' ');
        QString v = value;
        if (dot >= 0)
            v = gf.FormatValue(v, StrToInt(rest.mid(dot + 1)));
        return v.size() < width ? QString(width - v.size(), u' ') + v : v;
    }
    if (kind == u'c') {
        const int width = StrToInt(rest);
        QString v = value.isEmpty() ? QStringLiteral(" ") : value;
        return v.size() < width ? v + QString(width - v.size(), u' ') : v;
    }
    if (kind == u'd') {
        if (value.isEmpty())
            return QString(rest.size(), u' ');
        // Through the session's short date format and back, then in the pattern.
        const TDateTime dt = StrToDate(DateToStr(StrToDateTime(value), gf.ShortDateFormat));
        return FormatDateTime(rest, dt);
    }
    return value;
}

}  // namespace

// Binds every parameter of q, in order, to the variable of the same name with its type letter
// (no macros, no "0" for an empty number).
static void bindFromVariables(TEVAL& ev, TXDS& q)
{
    const QStringList names = paramNamesOf(q);
    for (int i = 0; i < names.size(); ++i) {
        const QString value = ev.GetVarValue(names[i]);
        q.AssignParam(i, value, ev.LastVarType);
    }
}

// ---- bulkexecute ----

QString TEVAL::BulkExecute(const QString& s)
{
    Trace(QStringLiteral("   >>Executing BulkExecute"));
    std::unique_ptr<TXDS> list = NewDataset(QString());
    try {
        list->SetSqlText(s);
        bindFromVariables(*this, *list);
        Trace(QStringLiteral("   Executing query ") + s);
        if (!gf->RemoteLogin)
            Trace(QStringLiteral("   Executing query in server : ") + s);
        list->open();
    } catch (const Exception& e) {
        LogError(QStringLiteral("BulkExecute"), e.Message());
        Trace(QStringLiteral("   ") + e.Message());
        return e.Message();
    }
    if (list->isempty())
        return QString();

    std::unique_ptr<TXDS> run = NewDataset(QString());
    QList<TXFieldValue> row;
    for (list->first(); !list->eof(); list->next()) {
        list->GetFields(row);
        const int columns = row.size();
        const QString statement = row.value(0).value;
        if (Trim(statement).isEmpty())
            continue;
        const QString letters = columns > 1 ? row.at(1).value : QString();
        const QString message = columns > 2 ? row.at(2).value : QString();
        try {
            run->SetSqlText(statement);
            if (OnDisplayMessage)
                OnDisplayMessage(QStringLiteral("Executing ") + statement, QStringLiteral("f"));
            Trace(QStringLiteral("   Executing ") + statement);
            if (columns == 3 && OnDisplayMessage)
                OnDisplayMessage(message, QStringLiteral("f"));
            const QStringList names = paramNamesOf(*run);
            for (int i = 0; i < names.size(); ++i) {
                const QString value = GetVarValue(names[i]);
                if (columns == 1) {
                    run->AssignParam(i, value, QString());
                } else {
                    const QString letter = i < letters.size() ? LowerCase(letters.mid(i, 1)) : QStringLiteral("c");
                    run->AssignParam(i, value, letter);
                }
                Trace(QStringLiteral("   ") + names[i] + u'=' + TraceValue(int(Varlist.indexOf(LowerCase(names[i]))), value));
            }
            if (gf->RemoteLogin)
                run->open();
            else
                run->execsql();
        } catch (const Exception& e) {
            LogError(QStringLiteral("BulkExecute"), e.Message());
            if (OnDisplayMessage && columns >= 3)
                OnDisplayMessage(message, QStringLiteral("f"));
            else
                Trace(QStringLiteral("   Result Error ") + e.Message());
            return e.Message();
        }
    }
    return QString();
}

// ---- savesqlresult ----

QString TEVAL::SaveSqlResult(const QString& sqltext, const QString& filename, const QString& delimitchar)
{
    QString delimiter = delimitchar;
    if (Trim(delimiter).isEmpty())
        delimiter = QStringLiteral(",");
    else if (delimiter.startsWith(u'\''))
        delimiter = delimiter.mid(1, 1);

    Trace(QStringLiteral("   >>Executing SaveSqlResult"));
    QStringList lines;
    {
        std::unique_ptr<TXDS> q = NewDataset(QString());
        try {
            q->SetSqlText(sqltext);
            bindFromVariables(*this, *q);
            Trace(QStringLiteral("   Executing query ") + sqltext);
            q->open();
            if (q->isempty())
                throw Exception(QStringLiteral("No data to export..."));
            QList<TXFieldValue> row;
            for (q->first(); !q->eof(); q->next()) {
                q->GetFields(row);
                QString line;
                for (const TXFieldValue& f : row)
                    line += f.value + delimiter;
                line.chop(delimiter.size());
                lines << line;
            }
        } catch (const Exception& e) {
            LogError(QStringLiteral("SaveSqlResult"), e.Message());
            Trace(QStringLiteral("   ") + e.Message());
            return e.Message();
        }
    }

    QString target;
    if (gf->IsService) {
        // The session's own folder; the host learns the file from FilesGeneratedByFunctions.
        target = QDir::currentPath() + QStringLiteral("/Molvar/") + gf->SessionId + u'/' +
                 ExtractFileName(ScriptPath(filename));
        FilesGeneratedByFunctions += target + u',';
    } else {
        target = ScriptPath(filename);
    }
    SaveBytesAtomically(target, crlfLines(lines));
    return QString();
}

// ---- dostoredproc ----

QString TEVAL::doStoredProc(const QString& name, const QString& invars, const QString& outvars)
{
    Trace(QStringLiteral("   Starting doStoreProc"));
    Trace(QStringLiteral("   Proc Name : ") + name);
    try {
        // Inputs: 'literal' items and variable names, separated by commas.
        QString in = invars;
        QString inputs;
        while (!in.isEmpty()) {
            if (in.startsWith(u','))
                in.remove(0, 1);
            if (in.isEmpty())
                break;
            if (in.startsWith(u'\'')) {
                in.remove(0, 1);
                if (in.isEmpty())
                    break;
                const int close = in.indexOf(u'\'');
                QString value = close > 0 ? in.left(close) : QString();
                if (!value.isEmpty()) {
                    in.remove(0, close + 1);
                } else {
                    value = in;
                    in.clear();
                }
                inputs += value + u'~';
            } else {
                const int comma = in.indexOf(u',');
                QString var = comma > 0 ? in.left(comma) : QString();
                if (!var.isEmpty()) {
                    in.remove(0, comma + 1);
                } else {
                    var = in;
                    in.clear();
                }
                inputs += GetVarValue(var) + u'~';
            }
        }
        inputs = Trim(inputs);

        // The name is written into the call statement: a name only, never more text.
        if (!IsIdentifier(name))
            throw Exception(QStringLiteral("Invalid stored procedure name: ") + name);
        if (!dbm || !dbm->Connection)
            throw Exception(QStringLiteral("Database connection not established. Please varify connection "
                                           "parameters and DB connectivity"));
        TXDS sp(QStringLiteral("sp"), nullptr, dbm->Connection, gf);
        const QString answer = sp.StoredProcExec(name, inputs, outvars);
        for (int i = 1;; ++i) {
            const QString item = TGeneralFunctions::GetNthString(answer, i, u'~');
            if (item.isEmpty())
                break;
            const int eq = item.indexOf(u'=');
            RegisterVar(eq < 0 ? item : item.left(eq), u'c', eq < 0 ? QString() : item.mid(eq + 1));
        }
    } catch (const Exception& e) {
        LogError(QStringLiteral("doStoredProc"), e.Message());
        Trace(QStringLiteral("   Error Message : ") + e.Message());
    }
    return QStringLiteral("false");
}

// ---- exportsql ----

void TEVAL::ExportSQL(const QString& select, const QString& format, const QString& fileName,
                      const QString& delimiter, const QString& withHeader)
{
    std::unique_ptr<TXDS> q = NewDataset(QString());
    q->SetSqlText(Trim(select));
    ReplaceParams(q.get());
    q->open();
    if (q->isempty())
        return;

    QString name = Trim(fileName);
    bool restart = firstCall;
    if (name.startsWith(u':')) {
        name = GetVarValue(name.mid(1));
        restart = true;
    }
    name = ScriptPath(name);
    const QString folder = ExtractFilePath(name);
    const QString filePart = ExtractFileName(name);
    ExpSqlFileName = filePart;
    const QString delim = delimiter.contains(u',') ? QStringLiteral(",") : delimiter;

    QString target;
    if (!folder.isEmpty()) {
        QDir().mkdir(folder);
        target = IncludeTrailingPathDelimiter(folder) + filePart;
    } else if (gf->IsService) {
        target = IncludeTrailingPathDelimiter(gf->StartPath) + filePart;
    } else {
        const QString dataFiles = gf->StartPathFile(QStringLiteral("DataFiles"));
        QDir().mkdir(dataFiles);
        target = dataFiles + u'/' + filePart;
    }

    // The format: "name~shape" items, up to the first empty one.
    QStringList names;
    QMap<QString, QString> shapes;
    for (const QString& raw : LowerCase(format).split(u',')) {
        const QString item = Trim(raw);
        if (item.isEmpty())
            break;
        const int tilde = item.lastIndexOf(u'~');
        const QString col = tilde < 0 ? item : item.left(tilde);
        const QString shape = tilde < 0 ? item : Trim(item.mid(tilde + 1));
        names << col;
        if (!shapes.contains(col))
            shapes.insert(col, shape);
    }

    QStringList lines;
    QList<TXFieldValue> row = q->GetFields();
    const QString header = LowerCase(withHeader);
    if (header == QLatin1String("t") || header == QLatin1String("true")) {
        QStringList cols;
        for (const TXFieldValue& f : row)
            if (names.contains(LowerCase(f.name)))
                cols << f.name;
        lines << cols.join(delim);
    }
    for (q->first(); !q->eof(); q->next()) {
        q->GetFields(row);
        QString line;
        for (const TXFieldValue& f : row) {
            const QString col = LowerCase(f.name);
            if (!names.contains(col))
                continue;
            line += shapeValue(Trim(f.value), shapes.value(col), *gf) + delim;
        }
        line.chop(delim.size());
        lines << line;
    }
    q->close();

    QByteArray bytes;
    if (!restart) {
        // Later exports append; a file that is not there yet is started.
        if (QFileInfo::exists(target))
            bytes = ReadFileBytes(target);
    }
    bytes += crlfLines(lines);
    SaveBytesAtomically(target, bytes);
    firstCall = false;
}
