// TXDS memo, blob and stream columns: a column of the current row into a file or a string stream,
// a file or a stream into a column of the rows a condition selects, and stored procedures. The
// ADO profile keeps the stored bytes on MS SQL and writes other dialects' memos in the ANSI code
// page; the dbExpress profile writes memo files as UTF-8 with a byte-order mark.
#include "uXDS.h"

#include <QFile>

#include "AnsiCodec.h"
#include "RtlStrings.h"

namespace {

const QString kMemoParam = QStringLiteral("MemoParam");
const QByteArray kUtf8Bom("\xEF\xBB\xBF");

// The column's stored content as bytes: a blob as it is, a text as UTF-8.
QByteArray rawContent(const SqlFieldValue& f) {
    if (f.value.isNull()) return {};
    if (f.value.typeId() == QMetaType::QByteArray) return f.value.toByteArray();
    return f.value.toString().toUtf8();
}

// The column's value as text, exactly as stored: a text kept in pieces is joined from them, so
// a blank or line break at a piece's edge is part of the value.
QString textCopy(const SqlFieldValue& f) {
    if (f.value.isNull()) return {};
    if (f.value.typeId() == QMetaType::QByteArray) return DecodeTextBytes(f.value.toByteArray());
    return f.value.toString();
}

void writeFile(const QString& filename, const QByteArray& bytes) {
    TMemoryStream m(bytes);
    m.SaveToFile(filename);
}

QByteArray readFile(const QString& filename) {
    TMemoryStream m;
    m.LoadFromFile(filename);
    return m.Bytes();
}

// Pieces of a separated list, up to the first empty one.
QStringList pieces(const QString& list, QChar separator) {
    QStringList out;
    for (int k = 1;; ++k) {
        const QString p = TGeneralFunctions::GetNthString(list, k, separator);
        if (p.isEmpty()) break;
        out << p;
    }
    return out;
}

}  // namespace

QString TXDS::FieldTypeLetter(TFieldType t) {
    switch (t) {
    case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency: case ftBCD:
    case ftLargeint: case ftFMTBcd:
        return QStringLiteral("n");
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp:
        return QStringLiteral("d");
    default:
        return QStringLiteral("c");
    }
}

QString TXDS::GetFieldType(const QString& fname) { return FieldTypeLetter(fieldbyname(fname)->DataType); }

void TXDS::ReadMemo(const QString& fname, const QString& filename) { call(XReadMemo, "ReadMemo")(fname, filename); }
void TXDS::ReadBlob(const QString& fname, const QString& filename) { call(XReadBlob, "ReadBlob")(fname, filename); }
void TXDS::ReadStream(const QString& fname, const QString& sname, TStringStream& stm) {
    call(XReadStream, "ReadStream")(fname, sname, stm);
}
// The writes run directly on the connection: a lost connection inside a transaction is
// reported as the write of a row is (raiseIfTransactionLost).
void TXDS::WriteMemo(const QString& fname, const QString& table, const QString& where, const QString& filename) {
    requireTransactionKept();
    try {
        call(XWriteMemo, "WriteMemo")(fname, table, where, filename);
    } catch (const Exception& e) {
        raiseIfTransactionLost(e);
        throw;
    }
}
void TXDS::WriteBlob(const QString& fname, const QString& table, const QString& where, const QString& filename) {
    requireTransactionKept();
    try {
        call(XWriteBlob, "WriteBlob")(fname, table, where, filename);
    } catch (const Exception& e) {
        raiseIfTransactionLost(e);
        throw;
    }
}
void TXDS::WriteStream(const QString& fname, const QString& table, const QString& where, TStringStream& stm,
                       bool isblob) {
    requireTransactionKept();
    try {
        call(XWriteStream, "WriteStream")(fname, table, where, stm, isblob);
    } catch (const Exception& e) {
        raiseIfTransactionLost(e);
        throw;
    }
}
QString TXDS::StoredProcExec(const QString& spName, const QString& invars, const QString& outvars) {
    return call(XStoredProcExec, "StoredProcExec")(spName, invars, outvars);
}

void TXDS::bindLobSlots(bool ado) {
    const bool msSql = Connection->Dialect() == TDbDialect::MsSql;
    // A blob goes without the savepoint guard on every profile; a stream's memo text under the
    // guard on dbExpress.
    XWriteBlob = [this, ado](const QString& f, const QString& t, const QString& w, const QString& file) {
        SqlParam p(kMemoParam);
        p.SetBlob(readFile(file));
        runMemoParam(f, t, w, p, ado, false);
    };
    XWriteStream = [this, ado](const QString& f, const QString& t, const QString& w, TStringStream& stm, bool isblob) {
        SqlParam p(kMemoParam);
        if (isblob) p.SetBlob(stm.Bytes());
        else p.SetMemo(stm.DataString());
        runMemoParam(f, t, w, p, ado, !ado);
    };
    if (ado) {
        XReadMemo = [this, msSql](const QString& f, const QString& file) {
            const SqlFieldValue v = Ado->FieldByName(f);
            writeFile(file, msSql ? rawContent(v) : ToAnsi(textCopy(v)));
        };
        XReadStream = [this, msSql](const QString& f, const QString& sname, TStringStream& stm) {
            const SqlFieldValue v = Ado->FieldByName(f);
            if (msSql) {
                stm.WriteBytes(rawContent(v));
            } else if (sname == u"tstructs") {
                stm.WriteBytes(rawContent(v));
                stm.SetPosition(0);
            } else {
                stm.WriteBytes(ToAnsi(textCopy(v)));
            }
        };
        XReadBlob = [this](const QString& f, const QString& file) { writeFile(file, rawContent(Ado->FieldByName(f))); };
        XWriteMemo = [this](const QString& f, const QString& t, const QString& w, const QString& file) {
            SqlParam p(kMemoParam);
            p.SetMemo(DecodeTextBytes(readFile(file)));
            runMemoParam(f, t, w, p, true, false);
        };
        XStoredProcExec = [this](const QString& sp, const QString& in, const QString& out) {
            return storedProc(sp, in, out, QStringLiteral("AStoredProcExec"));
        };
        return;
    }
    XReadMemo = [this](const QString& f, const QString& file) {
        writeFile(file, kUtf8Bom + textCopy(Dbx->FieldByName(f)).toUtf8());
    };
    XReadStream = [this](const QString& f, const QString& sname, TStringStream& stm) {
        const SqlFieldValue v = Dbx->FieldByName(f);
        if (sname == u"tstructs") stm.WriteBytes(rawContent(v));
        else stm.WriteString(textCopy(v));
    };
    XReadBlob = [this](const QString& f, const QString& file) { writeFile(file, rawContent(Dbx->FieldByName(f))); };
    XWriteMemo = [this](const QString& f, const QString& t, const QString& w, const QString& file) {
        QByteArray bytes = readFile(file);
        if (bytes.startsWith(kUtf8Bom)) bytes.remove(0, kUtf8Bom.size());
        SqlParam p(kMemoParam);
        p.SetMemo(QString::fromUtf8(bytes));
        runMemoParam(f, t, w, p, false, true);
    };
    XStoredProcExec = [this](const QString& sp, const QString& in, const QString& out) {
        const QString name = gf && gf->lowercase_tablenames ? sp.toLower() : sp.toUpper();
        return storedProc(name, in, out, QStringLiteral("DStoredProcExec"));
    };
}

void TXDS::runMemoParam(const QString& fname, const QString& table, const QString& where, const SqlParam& value,
                        bool ado, bool guard) {
    const QString t = !ado && gf && gf->lowercase_tablenames ? table.toLower() : table;
    const QString sql = QStringLiteral("UPDATE ") + t + QStringLiteral(" SET ") + fname +
                        QStringLiteral(" = :MemoParam WHERE ") + where;
    trace(sql);
    // ADO runs it on the facade's own query; dbExpress directly on the connection, leaving the
    // facade's statement as it was.
    SqlQuery own(ado ? Ado->Connection() : Dbx->Connection());
    SqlQuery& q = ado ? *Ado : own;
    requireConnected(q);
    q.SetSQL(sql);
    SqlParam& p = q.ParamByName(kMemoParam);
    p.SetValue(value.DataType(), value.Value());
    if (guard) guarded([&q] { q.ExecSQL(); });
    else q.ExecSQL();
}

QString TXDS::storedProc(const QString& name, const QString& invars, const QString& outvars, const QString& routine) {
    const QStringList inputs = pieces(invars, u'~');
    const QStringList outputs = pieces(outvars, u',');
    SqlQuery& base = query();
    const QString dbType = Connection->DbType;
    try {
        requireConnected(base);
        SqlQuery q(base.Connection());
        QStringList marks;
        for (int k = 1; k <= inputs.size(); ++k) marks << QStringLiteral(":p%1").arg(k);
        QStringList outMarks;
        for (int j = 1; j <= outputs.size(); ++j) outMarks << QStringLiteral("@mvr_out%1").arg(j);
        QStringList values;   // the output values, in the order of the output names
        const auto bindInputs = [&] {
            for (int k = 0; k < inputs.size(); ++k) q.Params()[k].SetString(inputs[k]);
        };
        // The output values from the result row: the column of the output's name, else the
        // column at the output's position.
        const auto readRow = [&] {
            for (int j = 0; j < outputs.size(); ++j) {
                std::optional<SqlFieldValue> v;
                if (!q.Eof()) v = q.FindField(outputs[j]);
                if (!v && !q.Eof() && j < q.FieldCount()) v = q.Field(j);
                values << (v && !v->IsNull() ? v->value.toString() : QString());
            }
        };
        switch (Connection->Dialect()) {
        case TDbDialect::PostGre: {
            // A procedure runs through CALL, with a null in the place of each output, and answers
            // one row of its outputs; a function's result row carries them. Either way the values
            // are read by name or by position.
            SqlQuery kind(base.Connection());
            kind.SetSQL(QStringLiteral("select 1 from pg_proc where prokind = 'p' and proname = :n"));
            kind.Params()[0].SetString(name.section(u'.', -1).toLower());
            guarded([&kind] { kind.Open(); });
            const bool procedure = !kind.IsEmpty();
            if (procedure) {
                // The server cannot prepare a CALL, so the inputs go in as literals quoted the
                // way the server's quote_literal does (E'...' with quotes and backslashes
                // doubled), which no value can leave.
                QStringList args;
                for (const QString& v : inputs) {
                    QString quoted = v;
                    quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("''"));
                    args << QStringLiteral("E'") + quoted + u'\'';
                }
                for (int j = 0; j < outputs.size(); ++j) args << QStringLiteral("null");
                q.SetSQL(QStringLiteral("call ") + name + u'(' + args.join(u',') + u')');
            } else {
                q.SetSQL(QStringLiteral("select * from ") + name + u'(' + marks.join(u',') + u')');
                bindInputs();
            }
            if (procedure && outputs.isEmpty()) {
                guarded([&q] { q.ExecSQL(); });
            } else {
                guarded([&q] { q.Open(); });
                readRow();
            }
            break;
        }
        case TDbDialect::MySql:
        case TDbDialect::MariaDb:
            q.SetSQL(QStringLiteral("call ") + name + u'(' + (marks + outMarks).join(u',') + u')');
            bindInputs();
            q.ExecSQL();
            if (!outputs.isEmpty()) {
                QStringList cols;
                for (int j = 0; j < outputs.size(); ++j) cols << outMarks[j] + QStringLiteral(" as o%1").arg(j + 1);
                q.SetSQL(QStringLiteral("select ") + cols.join(u','));
                q.Open();
                readRow();
            }
            break;
        case TDbDialect::MsSql: {
            // One batch: the outputs into variables, then one row with their values.
            QString sql = QStringLiteral("set nocount on; ");
            if (!outputs.isEmpty()) {
                QStringList decl;
                for (const QString& m : outMarks) decl << m + QStringLiteral(" nvarchar(4000)");
                sql += QStringLiteral("declare ") + decl.join(QStringLiteral(", ")) + QStringLiteral("; ");
            }
            QStringList args = marks;
            for (const QString& m : outMarks) args << m + QStringLiteral(" output");
            sql += QStringLiteral("exec ") + name + (args.isEmpty() ? QString() : u' ' + args.join(QStringLiteral(", ")));
            if (outputs.isEmpty()) {
                q.SetSQL(sql);
                bindInputs();
                q.ExecSQL();
            } else {
                QStringList cols;
                for (int j = 0; j < outputs.size(); ++j) cols << outMarks[j] + QStringLiteral(" as o%1").arg(j + 1);
                q.SetSQL(sql + QStringLiteral("; select ") + cols.join(QStringLiteral(", ")));
                bindInputs();
                q.Open();
                readRow();
            }
            break;
        }
        case TDbDialect::Oracle:
        case TDbDialect::Access:
        case TDbDialect::None:
            // The call runs; the connection cannot hand back output values.
            if (!outputs.isEmpty())
                throw EDatabaseError(QStringLiteral("Output values of stored procedures are not available on ") + dbType);
            q.SetSQL(Connection->Dialect() == TDbDialect::Oracle
                         ? QStringLiteral("begin ") + name + u'(' + marks.join(u',') + QStringLiteral("); end;")
                         : QStringLiteral("{call ") + name + u'(' + marks.join(u',') + QStringLiteral(")}"));
            bindInputs();
            q.ExecSQL();
            break;
        }
        QString result;
        for (int j = 0; j < outputs.size(); ++j) result += outputs[j] + u'=' + values.value(j) + u'~';
        return result;
    } catch (const Exception& e) {
        logError(routine, e.Message());
        trace(QStringLiteral("Error in stored procedure : ") + name);
        trace(QStringLiteral("Error Message : ") + e.Message());
        throw;
    }
}
