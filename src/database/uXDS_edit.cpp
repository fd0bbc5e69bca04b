// TXDS row editing: inserting and updating the buffered row, inserting or updating by whether the
// row exists, deleting, testing for a row, and the record style (Edit or Append, Submit, Post).
// The ADO profile and PostgreSQL write values as literals and may try a failed statement again
// while a BeforePost handler (which can change the row, e.g. a number already taken) is assigned;
// the other dbExpress dialects bind the values as parameters.
#include "uXDS.h"

#include <QElapsedTimer>

#include "RtlFormat.h"

namespace {

// Attempts of a literal-form insert or update while a BeforePost handler is assigned.
constexpr int kMaxWriteAttempts = 9;
// Attempts of a delete on Access, whose file locks give way after a moment.
constexpr int kMaxAccessDeletes = 99;

QString doubleQuoted(const QString& name) { return u'"' + name + u'"'; }

// The statement's second line with the condition, or nothing for an empty condition.
QString whereLine(const QString& where) {
    return where.isEmpty() ? QString() : QStringLiteral("\n where ") + where;
}

}  // namespace

void TXDS::bindEditSlots(bool ado) {
    if (ado) {
        XInsert = [this](const QString& t) { ainsert(t); };
        XUpdate = [this](const QString& t, const QString& w) { aupdate(t, w); };
        XFindRecord = [this](const QString& t, const QString& w) { return AFindRecord(t, w); };
        XDelete = [this](const QString& t, const QString& w) { adelete(t, w); };
    } else {
        XInsert = [this](const QString& t) { dinsert(t); };
        XUpdate = [this](const QString& t, const QString& w) { dupdate(t, w); };
        XFindRecord = [this](const QString& t, const QString& w) { return DFindRecord(t, w); };
        XDelete = [this](const QString& t, const QString& w) { ddelete(t, w); };
    }
}

// ---- direct style ----

// Whether insert and update prepare the parameter form themselves: the dbExpress profile outside
// PostgreSQL, and the client dataset, which runs every row in that form.
bool TXDS::paramFormWrites() const {
    return clientWrites_ || (Connection->Driver != u"ado" && Connection->Dialect() != TDbDialect::PostGre);
}

void TXDS::insert(const QString& table) {
    requireTransactionKept();
    if (paramFormWrites()) {
        if (BeforePost) BeforePost(this);
        GenerateParamLists();
        if (InsFields.isEmpty()) return;
    }
    InsFields.chop(1);
    InsValues.chop(1);
    QElapsedTimer timer;
    timer.start();
    try {
        call(XInsert, "insert")(table);
    } catch (const Exception& e) {
        raiseIfTransactionLost(e);
        throw;
    }
    if (gf) gf->dbtimetaken += int(timer.elapsed());
    ClearEdit();
}

void TXDS::update(const QString& table, const QString& where) {
    requireTransactionKept();
    if (paramFormWrites()) {
        if (BeforePost) BeforePost(this);
        GenerateParamLists();
        if (InsFields.isEmpty()) return;
    }
    UpdFields.chop(1);
    QElapsedTimer timer;
    timer.start();
    try {
        call(XUpdate, "update")(table, where);
    } catch (const Exception& e) {
        raiseIfTransactionLost(e);
        throw;
    }
    if (gf) gf->dbtimetaken += int(timer.elapsed());
    ClearEdit();
}

void TXDS::AddOrEdit(const QString& table, const QString& where) {
    if (FindRecord(table, where)) update(table, where);
    else insert(table);
}

bool TXDS::FindRecord(const QString& table, const QString& where) {
    requireTransactionKept();
    const QString t = Connection->Dialect() == TDbDialect::Access ? doubleQuoted(table) : table;
    try {
        return call(XFindRecord, "FindRecord")(t, where);
    } catch (const Exception& e) {
        raiseIfTransactionLost(e);
        throw;
    }
}

void TXDS::DeleteRecord(const QString& table, const QString& where) {
    requireTransactionKept();
    if (Connection->Dialect() != TDbDialect::Access) {
        QElapsedTimer timer;
        timer.start();
        try {
            call(XDelete, "DeleteRecord")(table, where);
        } catch (const Exception& e) {
            raiseIfTransactionLost(e);
            throw;
        }
        if (gf) gf->dbtimetaken += int(timer.elapsed());
        return;
    }
    for (int attempt = 1;; ++attempt) {
        try {
            call(XDelete, "DeleteRecord")(doubleQuoted(table), where);
            return;
        } catch (const Exception& e) {
            logError(QStringLiteral("DeleteRecord"), e.Message());
            if (attempt >= kMaxAccessDeletes) throw;
        }
    }
}

// ---- record style ----

void TXDS::Edit(const QString& table, const QString& where) {
    ClearEdit();
    Editing = true;
    Inserting = false;
    Updatetable = table;
    updatecondition = where;
}

void TXDS::Append(const QString& table) {
    ClearEdit();
    Editing = false;
    Inserting = true;
    Updatetable = table;
}

void TXDS::Post() {
    if (Editing) update(Updatetable, updatecondition);
    else if (Inserting) insert(Updatetable);
    ClearEdit();
}

QList<SqlFieldValue> TXDS::ReadFieldList() const {
    QList<SqlFieldValue> out;
    if (Connection->Driver != u"ado" && Connection->Driver != u"dbx" && CDS) {
        for (int i = 0; i < CDS->FieldCount(); ++i) {
            const CdsField f = CDS->Fields(i);
            const bool row = CDS->Active() && !CDS->IsEmpty();
            out.append(SqlFieldValue{f.Name(), f.DataType(), f.Size(), row ? f.Value() : QVariant()});
        }
        return out;
    }
    const SqlQuery& q = query();
    for (int i = 0; i < q.FieldCount(); ++i) out.append(q.Field(i));
    return out;
}

// ---- backend routines ----

void TXDS::literalWrite(const QString& table, const QString& where, bool isInsert, bool ado) {
    const QString routine = isInsert ? QStringLiteral("ainsert") : QStringLiteral("aupdate");
    QString t = table;
    if (ado && Connection->Dialect() == TDbDialect::MsSql) t = doubleQuoted(t);
    SqlQuery& q = ado ? *Ado : *Dbx;
    for (int attempt = 1;; ++attempt) {
        // The handler's own failure (no unique number found) ends the post: only a failed
        // statement is tried again, after the handler has looked at the row once more.
        if (BeforePost) BeforePost(this);
        try {
            GenerateValueLists();
            if (InsFields.isEmpty()) return;
            InsFields.chop(1);
            InsValues.chop(1);
            UpdFields.chop(1);
            const QString sql = isInsert ? QStringLiteral("insert into ") + t + QStringLiteral(" (") + InsFields +
                                               QStringLiteral(") values (") + InsValues + u')'
                                         : QStringLiteral("update ") + t + QStringLiteral(" set ") + UpdFields +
                                               whereLine(where);
            trace(sql);
            requireConnected(q);
            q.SetSQL(sql);
            if (ado) {
                setAdoCommandTimeout();
                q.ExecSQL();
            } else {
                guarded([&q] { q.ExecSQL(); }, BeforePost != nullptr);
            }
            ClearEdit();
            return;
        } catch (const Exception& e) {
            logError(routine, e.Message());
            // Only a handler that may change the row makes another attempt worth while.
            if (attempt >= kMaxWriteAttempts || !BeforePost) throw;
        }
    }
}

void TXDS::dinsert(const QString& table) {
    const QString t = gf && gf->lowercase_tablenames ? table.toLower() : table;
    if (Connection->Dialect() == TDbDialect::PostGre) {
        pinsert(t);
        return;
    }
    requireConnected(*Dbx);
    Dbx->SetSQL(QStringLiteral("insert into ") + t + QStringLiteral(" (") + InsFields + QStringLiteral(") values (") +
                InsValues + u')');
    AssignParamList();
    trace(Dbx->SQL());
    Dbx->ExecSQL();
}

void TXDS::dupdate(const QString& table, const QString& where) {
    const QString t = gf && gf->lowercase_tablenames ? table.toLower() : table;
    if (Connection->Dialect() == TDbDialect::PostGre) {
        pupdate(t, where);
        return;
    }
    requireConnected(*Dbx);
    Dbx->SetSQL(QStringLiteral("update ") + t + QStringLiteral(" set ") + UpdFields + whereLine(where));
    AssignParamList();
    trace(Dbx->SQL());
    Dbx->ExecSQL();
}

bool TXDS::queryFindRecord(const QString& table, const QString& where, bool ado) {
    SqlQuery& q = ado ? *Ado : *Dbx;
    const QString t = !ado && gf && gf->lowercase_tablenames ? table.toLower() : table;
    requireConnected(q);
    q.SetSQL(QStringLiteral("select * from ") + t + QStringLiteral(" where ") + where);
    trace(q.SQL());
    if (ado) q.Open();
    else guarded([&q] { q.Open(); });
    const bool found = !q.IsEmpty();
    q.Close();
    q.SetSQL(QString());
    return found;
}

void TXDS::queryDelete(const QString& table, const QString& where, bool ado) {
    SqlQuery& q = ado ? *Ado : *Dbx;
    const QString t = !ado && gf && gf->lowercase_tablenames ? table.toLower() : table;
    requireConnected(q);
    q.SetSQL(QStringLiteral("delete from ") + t + whereLine(where));
    if (ado) {
        setAdoCommandTimeout();
        q.ExecSQL();
    } else {
        guarded([&q] { q.ExecSQL(); });
    }
}
