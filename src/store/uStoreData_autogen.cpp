// TStoreData: auto-number sequences: the form's definitions (from the sequence table or the
// per-form cache files), taking and previewing numbers under the series row's lock, dynamic
// prefixes created on first use, the uniqueness re-check before a post, the user's prefix choice
// and the fields excluded from numbering. Values always travel as bound parameters.
#include <QDir>
#include <QFile>
#include <QSet>

#include "uMvProvider.h"
#include "PlainFileName.h"
#include "RtlExceptions.h"
#include "RtlFormat.h"
#include "RtlStrings.h"
#include "uDBManager.h"
#include "uIdentifier.h"
#include "uStoreData.h"
#include "uXDS.h"

namespace {

QString idText(double v) { return FloatToStr(v); }

// Prefix, then zeros up to digits, then the counter; a longer counter is not cut.
QString formatNumber(const QString& prefix, int digits, const QString& lastno) {
    // With prefix "INV" and 5 digits, counter "42" gives "INV00042". Counter "1234567" gives
    // "INV1234567", because the max with 0 keeps the count of zeros from going negative.
    return prefix + QString(std::max<qsizetype>(0, digits - lastno.size()), u'0') + lastno;
}

// The counter as the number format writes it: a whole number without decoration when it is one.
QString counterText(const QString& text) {
    const QString t = text.trimmed();
    int64_t v = 0;
    // The integer parse comes first so that a long counter keeps all its digits; a double could
    // round it.
    if (TryStrToInt64(t, v)) return QString::number(v);
    double d = 0;
    // "42.00" fails the integer parse but passes here and becomes "42". "42.5" does not equal its
    // truncated value and falls through as text, which nextCounter then rejects with a conversion
    // error.
    if (TryStrToFloat(t, d) && d == double(int64_t(d))) return QString::number(int64_t(d));
    return t;
}

// The next counter; the conversion error for a counter that is not a whole number.
QString nextCounter(const QString& lastno) { return QString::number(StrToInt64(counterText(lastno)) + 1); }

}  // namespace

// ---- helpers ----

QString TStoreData::sequenceTable() {
    // The form itself may name another sequence table in this field. A table name cannot be a
    // bound parameter and is joined into the SQL text, so it must pass RequireIdentifier first.
    QString t = GetFieldValue(QStringLiteral("Mvr_SeqTable"), 1).trimmed();
    if (t.isEmpty()) t = QStringLiteral("Sequence");
    RequireIdentifier(t, QStringLiteral("sequence table"));
    return t;
}

// Only the column side is folded here. The callers fold the bound value with toLower, and both
// sides are needed for a match that ignores case.
QString TStoreData::lower(const QString& column) const {
    const QString f = gf().SQLLower.isEmpty() ? QStringLiteral("lower") : gf().SQLLower;
    return f + u'(' + column + u')';
}

// The table as a statement names it, with the row-lock clause after it on MS SQL.
QString TStoreData::lockedTable(const QString& table, bool lock) const {
    // Use this together with lockTail and pass both the same flag: for a given dialect only one of
    // the two adds the clause, and without a connection neither does.
    if (lock && connection && connection->Dialect() == TDbDialect::MsSql) return table + gf().forupdate;
    return table;
}

// The row-lock clause at the end of a statement on the dialects that put it there.
QString TStoreData::lockTail(bool lock) const {
    if (!lock || !connection || connection->Dialect() == TDbDialect::MsSql) return QString();
    return gf().forupdate;
}

bool TStoreData::isAccessConnection() const { return connection && connection->Dialect() == TDbDialect::Access; }

// Opens q; on MySQL and MariaDB a lock wait that fails is tried again, up to 99 attempts.
void TStoreData::openLocked(TXDS& q) {
    const bool mysql = connection && (connection->Dialect() == TDbDialect::MySql ||
                                      connection->Dialect() == TDbDialect::MariaDb);
    // The loop ends only by the return or by the throw below. Dialects other than MySQL and
    // MariaDB get a single attempt.
    for (int attempt = 1;; ++attempt) {
        try {
            q.open();
            return;
        } catch (const Exception& e) {
            // The error is rethrown as a plain Exception holding just the message, so a more
            // specific type is lost. GetPrefixFieldValue therefore handles it in its general
            // catch, which logs it.
            if (!mysql || attempt >= 99) throw Exception(e.Message());
            q.close();
        }
    }
}

// Call this after SetSqlText, with a list that matches the parameters of that statement. Every
// value is bound as text.
void TStoreData::bind(TXDS& q, const QList<QPair<QString, QString>>& values) {
    for (const auto& [name, value] : values) q.parambyname(name)->SetAsString(value);
}

// Builds the temporary number shown while the real one is deferred: connection 12 with AutoMemNo 7
// gives "0012007". It reads AutoMemNo without moving it on, so each call must be followed by
// appendDeferred, or the next placeholder would be the same.
QString TStoreData::placeholder() const {
    const int connectNo = connection ? connection->ConnectNo : 0;
    return TGeneralFunctions::LeftPad(QString::number(connectNo), 4, u'0') +
           TGeneralFunctions::LeftPad(QString::number(gf().AutoMemNo), 3, u'0');
}

// Queues a request for a number to be settled later. memNo is the placeholder already given to the
// field and links the record to it. The list holds plain pointers, so the record must outlive this
// call.
void TStoreData::appendDeferred(const QString& fieldName, const QString& prefix, const QString& memNo,
                                const QString& prefixField, bool active) {
    auto* r = new TAutoGenRec;
    r->Transid = fTransType;
    r->FieldName = fieldName.toLower();
    r->Prefix = prefix;
    r->Schema = fCompanyName;
    r->TableName = TableName;
    r->RType = QStringLiteral("auto");
    r->MemNo = memNo;
    r->PrefixField = prefixField;
    r->RecordId = NewRecId;
    r->Rowno = 1;
    r->Active = active;
    r->RecordidUpdated = true;
    // The list is created with the first deferred number, so it can still be null before that.
    if (!gf().AutoGenData) gf().AutoGenData = std::make_unique<QList<pAutoGenRec>>();
    gf().AutoGenData->append(r);
    // Moves the counter on so that the next placeholder differs from this one.
    gf().AutoMemNo += 1;
}

// The callback is optional. An empty answer means it accepted the value; any other text is an
// error message, thrown as EDatabaseError so that GetPrefixFieldValue passes it on unlogged.
void TStoreData::refreshAutoGen(const QString& fieldName, const QString& value) {
    if (!RefreshAutoGen) return;
    const QString answer = RefreshAutoGen(ModTable.get(), fieldName.toLower(), value);
    if (!answer.isEmpty()) throw EDatabaseError(answer);
}

QString TStoreData::autoGenCacheBase() const {
    // Both names become parts of a path, so each must be a plain file name. The empty result makes
    // LoadAutoGenDefs skip the cache for reading and for writing.
    if (!IsPlainFileName(gf().AppName) || !IsPlainFileName(fTransType))
        return QString();
    return gf().StartPath + QStringLiteral("Structures/") + gf().AppName + u'/' + fTransType;
}

// ---- definitions ----

void TStoreData::LoadAutoGenDefs() {
    // Callers may run this before each use: once definitions are in memory, or when the form has
    // no numbered fields, it returns at once.
    if (AutogenFields.Count() > 0 || !structdef->HasAutoGenFields) return;
    // A service gets an empty base and so works from the sequence table alone.
    const QString base = gf().IsService ? QString() : autoGenCacheBase();
    if (!base.isEmpty() && QFile::exists(base + QStringLiteral(".pfx"))) {
        Prefixes.LoadFromFile(base + QStringLiteral(".pfx"));
        AutogenFields.LoadFromFile(base + QStringLiteral(".agf"));
        // This file may be absent, which leaves PrefixFields shorter than the other lists.
        // GetLastNo checks the index against its count for that reason.
        if (QFile::exists(base + QStringLiteral(".pff"))) PrefixFields.LoadFromFile(base + QStringLiteral(".pff"));
        // The transaction type and the values are not in the cache files. These two lists are
        // filled to the length of Prefixes because one index addresses the same sequence in all
        // the lists.
        for (int i = 0; i < Prefixes.Count(); ++i) {
            Autogentransid.Add(fTransType);
            AutoGenVals.Add(QString());
        }
        return;
    }
    const QString table = (fCompanyName + sequenceTable()).toUpper();
    work->close();
    // Descending order puts 'T' rows before 'F' rows, so a search by field name that takes the
    // first match finds the active sequence first.
    work->SetSqlText(QStringLiteral("select * from ") + table + QStringLiteral(" where ") + lower(QStringLiteral("TRANSTYPE")) +
                     QStringLiteral(" = :tid order by activesequence desc "));
    bind(*work, {{QStringLiteral("tid"), fTransType.toLower()}});
    work->open();
    for (; !work->eof(); work->next()) {
        // A column the table does not have reads as empty text.
        const auto text = [this](const char* name) {
            const TXField* f = work->findfield(QLatin1String(name));
            return f ? f->AsString() : QString();
        };
        // The five lists grow together, one entry for each row; adding to some of them only would
        // shift the shared index.
        Prefixes.Add(text("prefix").toLower());
        PrefixFields.Add(text("prefixfield").toLower());
        AutogenFields.Add(text("fieldname").toLower());
        Autogentransid.Add(fTransType.toLower());
        AutoGenVals.Add(QString());
    }
    work->close();
    // The cache is kept only where it is read back: the form's folder of the application.
    if (base.isEmpty() || !QDir(gf().StartPath + QStringLiteral("Structures/") + gf().AppName).exists()) return;
    Prefixes.SaveToFile(base + QStringLiteral(".pfx"));
    PrefixFields.SaveToFile(base + QStringLiteral(".pff"));
    AutogenFields.SaveToFile(base + QStringLiteral(".agf"));
}

// ---- taking a number ----

QString TStoreData::GetLastNo(const QString& FieldName, bool OnlyGet) {
    // Depending on the mode this previews the number, hands out a placeholder, or takes the number
    // and advances the counter. The result is empty when the field has no sequence or no row
    // matches.
    LoadAutoGenDefs();
    const QString name = FieldName.toLower();
    const int idx = AutogenFields.IndexOf(name);
    if (idx < 0) return QString();
    const QString tid = Autogentransid[idx];
    const QString pf = idx < PrefixFields.Count() ? PrefixFields[idx] : QString();
    const bool deferred = gf().PostAutoGen;
    // Only a real take locks the row. A preview and a deferred number leave the counter as it is.
    const bool lock = !OnlyGet && !deferred;

    // The condition and its parameters are built side by side and used again for the update, so
    // that the update addresses the same series as the locked read. Change both together.
    QString where = lower(QStringLiteral("TRANSTYPE")) + QStringLiteral(" = :tid and ") + lower(QStringLiteral("FIELDNAME")) +
                    QStringLiteral(" = :fname");
    QList<QPair<QString, QString>> params{{QStringLiteral("tid"), tid.toLower()}, {QStringLiteral("fname"), name}};
    bool active = false;
    // The series is chosen in this order: by its prefix field, by the prefix the user picked, then
    // by the active flag. The user lookup runs on QSeq, so it has to finish before QSeq is
    // prepared below.
    if (!pf.isEmpty()) {
        where += QStringLiteral(" and ") + lower(QStringLiteral("prefixfield")) + QStringLiteral(" = :pf");
        params.append({QStringLiteral("pf"), pf.toLower()});
    } else if (const QString up = GetUserActivePrefix(tid, name); !up.isEmpty()) {
        where += QStringLiteral(" and ") + lower(QStringLiteral("prefix")) + QStringLiteral(" = :up");
        params.append({QStringLiteral("up"), up.toLower()});
    } else {
        where += QStringLiteral(" and ACTIVESEQUENCE = 'T'");
        // Records that the series was found by its active flag; appendDeferred passes this on with
        // the request.
        active = true;
    }
    const QString seq = sequenceTable();
    const QString table = (fCompanyName + seq).toUpper();
    QSeq->close();
    QSeq->SetSqlText(QStringLiteral("select * from ") + lockedTable(table, lock) + QStringLiteral(" where ") + where +
                     lockTail(lock));
    bind(*QSeq, params);
    openLocked(*QSeq);
    if (QSeq->eof()) {
        QSeq->close();
        return QString();
    }
    const auto column = [this](const char* c) {
        const TXField* f = QSeq->findfield(QLatin1String(c));
        return f ? f->AsString() : QString();
    };
    const QString lastno = column("lastno");
    const QString p2 = column("prefixfield").trimmed();
    QString prefix = column("prefix").trimmed();
    // A missing or unreadable width counts as 0, which means no padding.
    const int digits = StrToIntDef(column("noofdigits").trimmed(), 0);
    if (!p2.isEmpty()) {
        // The row may name a form field that supplies the prefix. A value that starts with ':' is
        // a specification for a dynamic prefix; any other value is used as the prefix itself.
        const QString v = GetFieldValue(p2, 1);
        if (v.startsWith(u':')) {
            // GetPrefixFieldValue runs its own statements on QSeq, so this result is closed first.
            // The values it needs have already been copied.
            QSeq->close();
            return GetPrefixFieldValue(name, v, tid, OnlyGet, digits);
        }
        prefix = v;
        active = false;
    }
    QString result;
    if (OnlyGet) {
        result = formatNumber(prefix, digits, counterText(lastno));
    } else if (deferred) {
        // The placeholder must be built before appendDeferred, which advances the number it is
        // made from.
        result = placeholder();
        appendDeferred(name, prefix, result, QString(), active);
        refreshAutoGen(name, result);
    } else {
        // lastno holds the next number to hand out, not the last one used. With "INV", 5 digits
        // and lastno 41, the caller gets "INV00041" and 42 is stored.
        result = formatNumber(prefix, digits, counterText(lastno));
        const QString next = nextCounter(lastno);
        TXDSPtr upd = newDataSet();
        // next can stand in the statement text because nextCounter yields only a formatted whole
        // number. The condition still uses bound parameters.
        upd->SetSqlText(QStringLiteral("update ") + fCompanyName + seq + QStringLiteral(" set lastno = ") + next +
                        QStringLiteral(" where ") + where);
        bind(*upd, params);
        upd->execsql();
        refreshAutoGen(name, result);
    }
    QSeq->close();
    return result;
}

QString TStoreData::GetPrefixFieldValue(const QString& fieldName, const QString& spec, const QString& transid,
                                        bool OnlyGet, int digits) {
    // The pieces of the specification are: 1 the prefix source after ':', 2 the first counter, 3
    // the width, 4 the transaction type and 5 the field name of the series. Empty pieces 4 and 5
    // fall back to the caller's values.
    const auto piece = [&spec](int n) { return TGeneralFunctions::GetNthString(spec, n); };
    QString pv;
    if (const QString p1 = piece(1); !p1.isEmpty()) {
        const QString n = p1.mid(1);
        // If piece 1 names a field of the form, that field's value is the prefix; otherwise the
        // text itself is.
        pv = structdef->GetField(n) ? GetFieldValue(n, 1) : n;
    }
    const QString tid = piece(4).isEmpty() ? transid : piece(4);
    const QString fname = piece(5).isEmpty() ? fieldName : piece(5);
    const bool deferred = gf().PostAutoGen;
    const QString seq = sequenceTable();
    const QString table = (fCompanyName + seq).toUpper();
    const QString where = lower(QStringLiteral("TRANSTYPE")) + QStringLiteral(" = :tid and ") + lower(QStringLiteral("FIELDNAME")) +
                          QStringLiteral(" = :fname and ") + lower(QStringLiteral("prefix")) + QStringLiteral(" = :pv");
    const QList<QPair<QString, QString>> params{
        {QStringLiteral("tid"), tid.toLower()}, {QStringLiteral("fname"), fname.toLower()}, {QStringLiteral("pv"), pv.toLower()}};

    QString lastno;
    bool exists = true;
    QSeq->close();
    // This first read takes no lock and only finds out whether the series exists. An existing row
    // is read again below before its counter is used.
    QSeq->SetSqlText(QStringLiteral("select * from ") + table + QStringLiteral(" where ") + where);
    bind(*QSeq, params);
    QSeq->open();
    if (QSeq->eof()) {
        exists = false;
        // A new series starts at piece 2, or at 1, and piece 3 may replace the width. For an
        // existing series neither piece is used.
        lastno = piece(2).isEmpty() ? QStringLiteral("1") : piece(2);
        if (!piece(3).isEmpty()) digits = StrToInt(piece(3));
    }
    QSeq->close();
    try {
        if (!exists && !OnlyGet) {
            TXDSPtr ins = newDataSet();
            // The row is stored with the counter already advanced: a series starting at 1 is
            // inserted with 2, and the caller gets 1. It is inactive, so the search by active flag
            // in GetLastNo does not pick it up.
            ins->SetSqlText(QStringLiteral("insert into ") + table +
                            QStringLiteral("(sequenceid, prefix,transtype,fieldname,activesequence,description,prefixfield,"
                                           "lastno,noofdigits) values(:id,:pv,:tid,:fname,'F','~dynamic prefix','',:next,:digits)"));
            bind(*ins, {{QStringLiteral("id"), idText(dbm().Gen_id(connection))},
                        {QStringLiteral("pv"), pv},
                        {QStringLiteral("tid"), tid},
                        {QStringLiteral("fname"), fname},
                        {QStringLiteral("next"), nextCounter(lastno)},
                        {QStringLiteral("digits"), QString::number(digits)}});
            try {
                ins->execsql();
            } catch (const Exception& e) {
                logError(QStringLiteral("GetPrefixFieldValue"), e.Message());
                // Another session created the same series at this moment: take from it instead.
                if (!e.Message().toLower().contains(u"unique") && !e.Message().toLower().contains(u"duplicate"))
                    throw Exception(e.Message());
                // From here on the series counts as existing, so its counter is read under the
                // lock and advanced by the update below.
                exists = true;
            }
        }
        if (exists) {
            // A preview reads through QSeq, while taking a number uses QLockSeq, the dataset that
            // SetPrefix also uses for its locking reads.
            TXDS& q = *(OnlyGet ? QSeq : QLockSeq);
            const bool lock = !OnlyGet && !isAccessConnection();
            q.close();
            q.SetSqlText(QStringLiteral("select * from ") + lockedTable(table, lock) + QStringLiteral(" where ") + where +
                         lockTail(lock));
            bind(q, params);
            openLocked(q);
            if (q.eof()) {
                // The row has gone since it was first seen. The cleared prefix leads to the empty
                // result below.
                pv.clear();
            } else {
                const auto column = [&q](const char* c) {
                    const TXField* f = q.findfield(QLatin1String(c));
                    return f ? f->AsString() : QString();
                };
                lastno = column("LASTNO");
                // A width stored in the row wins over the one passed in.
                if (!column("NOOFDIGITS").trimmed().isEmpty()) digits = StrToInt(column("NOOFDIGITS").trimmed());
                pv = column("PREFIX").trimmed();
            }
            q.close();
        }
        if (pv.isEmpty()) return QString();
        QString result = formatNumber(pv, digits, counterText(lastno));
        if (OnlyGet) return result;
        // For an existing row this comes before the update, so a refusal by the callback throws
        // while the counter is still unchanged.
        if (!deferred) refreshAutoGen(fieldName, result);
        if (!exists) return result;   // the new row already counts this number as taken
        if (deferred) {
            // The real number is dropped in favour of a placeholder and the counter stays put. The
            // request carries the specification without its ':'. A series created just now never
            // gets here: it has returned its real number even in deferred mode.
            result = placeholder();
            appendDeferred(fieldName, pv, result, spec.mid(1), false);
            return result;
        }
        TXDSPtr upd = newDataSet();
        upd->SetSqlText(QStringLiteral("update ") + fCompanyName + seq + QStringLiteral(" set lastno = ") + nextCounter(lastno) +
                        QStringLiteral(" where ") + where);
        bind(*upd, params);
        upd->execsql();
        return result;
    } catch (const EDatabaseError&) {
        // Database errors, including a refusal from refreshAutoGen, pass through with their type.
        // Other errors are logged and go on as a plain Exception.
        throw;
    } catch (const Exception& e) {
        logError(QStringLiteral("GetPrefixFieldValue"), e.Message());
        throw Exception(e.Message());
    }
}

// ---- the re-check before a post ----

bool TStoreData::HasNumberToCheck() const {
    // The entries CheckUniqueNumber looks at.
    if (!NewTrans) return false;
    // Uses the same tests as CheckUniqueNumber but runs no query: the field must be on the form
    // and belong to the main table. Keep the two in step.
    for (int k = 0; k < AutogenFields.Count(); ++k) {
        const int i = GetFieldIndex(AutogenFields[k], 1);
        if (i >= 0 && FieldList[size_t(i)]->TableName.compare(TableName, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

void TStoreData::CheckUniqueNumber() {
    if (!NewTrans) return;
    // A replacement number may itself be in use, so the whole check repeats after any change until
    // a pass finds nothing, within a limit on passes.
    for (int pass = 1;; ++pass) {
        bool clash = false;
        QSet<QString> seen;
        for (int k = 0; k < AutogenFields.Count(); ++k) {
            const QString f = AutogenFields[k];
            // AutogenFields has an entry for each sequence row, so a field with several prefixes
            // appears several times. It is checked once in each pass.
            if (seen.contains(f.toLower())) continue;
            seen.insert(f.toLower());
            const int i = GetFieldIndex(f, 1);
            if (i < 0) continue;
            // This is a reference: the new number assigned below must land in FieldList itself.
            TFieldRec& e = *FieldList[size_t(i)];
            if (e.TableName.compare(TableName, Qt::CaseInsensitive) != 0) continue;
            // Field and table names are joined into the SQL text, so both are checked first; only
            // the value and the record id are bound.
            RequireIdentifier(f, QStringLiteral("field"));
            RequireIdentifier(fCompanyName + e.TableName, QStringLiteral("table"));
            work->close();
            // Looks for the same value in another record. The id column is the table name plus
            // "id", so table "orders" is compared on "ordersid", and the record's own row does not
            // count as a clash.
            work->SetSqlText(QStringLiteral("select ") + f + QStringLiteral(" from ") + fCompanyName + e.TableName +
                             QStringLiteral(" where ") + f + QStringLiteral(" = :v and ") + e.TableName +
                             QStringLiteral("id <> :t"));
            work->parambyname(QStringLiteral("v"))->SetAsString(e.Value);
            work->parambyname(QStringLiteral("t"))->SetAsFloat(NewRecId);
            work->open();
            const bool taken = !work->eof();
            work->close();
            if (!taken) continue;
            trace(QStringLiteral("Changed value of ") + f);
            e.Value = GetLastNo(f, false);
            // The value is held both in FieldList and in ModTable, and both must receive the new
            // number.
            ModTable->Submit(f, e.Value, QStringLiteral("c"));
            trace(QStringLiteral("to ") + e.Value);
            clash = true;
        }
        if (pass >= 10) throw EDatabaseError(QStringLiteral("Unable to get unique number. Please Save again"));
        if (!clash) return;
    }
}

// ---- the user's prefix ----

void TStoreData::SetPrefix(const QString& Transid, const QString& FieldName, const QString& Prefix) {
    if (FieldName.isEmpty()) return;
    LoadAutoGenDefs();
    const QString name = FieldName.toLower();
    const int idx = AutogenFields.IndexOf(name);
    if (idx < 0) return;
    // GetLastNo reads the type from this list, so later numbers for the field come from the series
    // of the given type.
    if (!Transid.isEmpty()) Autogentransid.SetString(idx, Transid.toLower());
    const QString t = Transid.isEmpty() ? fTransType.toLower() : Transid.toLower();
    // A thin-client session leaves the choice to its server.
    if (gf().RemoteLogin) {
        TMvProvider(&dbm()).RemoteSetPrefix(t, name, Prefix);
        return;
    }
    const QString seq = (fCompanyName + sequenceTable()).toUpper();
    const QString users = (fCompanyName + QStringLiteral("USERSEQUENCE")).toUpper();
    // This condition serves both the sequence table and the user table, which share these column
    // names. It covers every prefix of the field until a further condition is added.
    const QString key = lower(QStringLiteral("TRANSTYPE")) + QStringLiteral(" = :t and ") + lower(QStringLiteral("FIELDNAME")) +
                        QStringLiteral(" = :f");
    const QString userKey = key + QStringLiteral(" and ") + lower(QStringLiteral("uname")) + QStringLiteral(" = :u");
    const QList<QPair<QString, QString>> params{
        {QStringLiteral("t"), t}, {QStringLiteral("f"), name}, {QStringLiteral("u"), UserName.toLower()},
        {QStringLiteral("p"), Prefix}};
    const bool lock = !isAccessConnection();
    // Access takes no row locks here and runs the statements one by one, as before.
    TDBTransaction unit(dbm(), connection->ConnectionName, lock);
    {
        // Each statement binds only the names it holds.
        const auto run = [&](const QString& sql, bool select) -> bool {
            // Reads go through QLockSeq and writes through Qupdseq. For a read the return value
            // tells whether any row matched; for a write it is false.
            TXDS& q = select ? *QLockSeq : *Qupdseq;
            q.close();
            q.SetSqlText(sql);
            // This is a plain text search, so ":t" would also be found inside a longer name such
            // as ":tid". Keep the names in these statements to distinct single letters.
            for (const auto& [n, v] : params)
                if (sql.contains(u':' + n)) q.parambyname(n)->SetAsString(v);
            if (!select) {
                q.execsql();
                return false;
            }
            openLocked(q);
            const bool any = !q.eof();
            q.close();
            return any;
        };
        const QString deactivate = key + QStringLiteral(" and ACTIVESEQUENCE = 'T'");
        const QString activate = key + QStringLiteral(" and PREFIX = :p");
        // Rows are locked before they are changed. The old active sequence is switched off before
        // the new one is switched on; in the other order the first update would clear the new
        // choice as well.
        if (lock) run(QStringLiteral("select * from ") + lockedTable(seq, true) + QStringLiteral(" where ") + deactivate + lockTail(true), true);
        run(QStringLiteral("update ") + seq + QStringLiteral(" set activesequence = 'F' where ") + deactivate, false);
        if (lock) run(QStringLiteral("select * from ") + lockedTable(seq, true) + QStringLiteral(" where ") + activate + lockTail(true), true);
        run(QStringLiteral("update ") + seq + QStringLiteral(" set activesequence = 'T' where ") + activate, false);
        // This result decides whether the user's earlier choice is updated or a first one is
        // inserted.
        const bool chosen = run(QStringLiteral("select * from ") + lockedTable(users, lock) + QStringLiteral(" where ") + userKey +
                                    lockTail(lock),
                                true);
        if (chosen) {
            run(QStringLiteral("update ") + users + QStringLiteral(" set prefix = :p where ") + userKey, false);
        } else {
            // The insert has its own list because it stores the user name as written, under :n,
            // whereas the lookups compare the lower-case name under :u.
            const QList<QPair<QString, QString>> row{{QStringLiteral("t"), t}, {QStringLiteral("f"), name},
                                                     {QStringLiteral("n"), UserName}, {QStringLiteral("p"), Prefix}};
            Qupdseq->close();
            Qupdseq->SetSqlText(QStringLiteral("insert into ") + users +
                                QStringLiteral(" (transtype, fieldname, uname, prefix) values (:t, :f, :n, :p)"));
            bind(*Qupdseq, row);
            Qupdseq->execsql();
        }
    }
    // Reached only when every statement has succeeded, so the switch of the active sequence and
    // the user's choice are committed together.
    unit.Commit();
}

QString TStoreData::GetUserActivePrefix(const QString& transid, const QString& fieldname) {
    // This reuses QSeq, and any result a caller still has open there is lost. Call it before
    // preparing QSeq for something else.
    QSeq->close();
    QSeq->SetSqlText(QStringLiteral("select prefix from ") + (fCompanyName + QStringLiteral("USERSEQUENCE")).toUpper() +
                     QStringLiteral(" where ") + lower(QStringLiteral("TRANSTYPE")) + QStringLiteral(" = :t and ") +
                     lower(QStringLiteral("FIELDNAME")) + QStringLiteral(" = :f and ") + lower(QStringLiteral("uname")) +
                     QStringLiteral(" = :u"));
    bind(*QSeq, {{QStringLiteral("t"), transid.toLower()}, {QStringLiteral("f"), fieldname.toLower()},
                 {QStringLiteral("u"), UserName.toLower()}});
    QSeq->open();
    // Empty means that the user has made no choice, and the callers then fall back to the active
    // flag.
    const QString result = QSeq->eof() ? QString() : QSeq->fieldbyname(QStringLiteral("prefix"))->AsString();
    QSeq->close();
    return result;
}

QString TStoreData::GetActivePrefix(const QString& transid, const QString& fieldname) {
    // Fetched first because it runs on the same dataset as the query below.
    const QString up = GetUserActivePrefix(transid, fieldname);
    QSeq->close();
    // Despite the method's name, the result is the prefixfield column of the chosen series, not
    // its prefix. It is empty when no row matches or the series has no prefix field.
    QSeq->SetSqlText(QStringLiteral("Select prefixfield FROM ") + (fCompanyName + sequenceTable()).toUpper() +
                     QStringLiteral(" where ") + lower(QStringLiteral("TRANSTYPE")) + QStringLiteral(" = :t and ") +
                     lower(QStringLiteral("FIELDNAME")) + QStringLiteral(" = :f") +
                     (up.isEmpty() ? QStringLiteral(" and ACTIVESEQUENCE = 'T'") : QStringLiteral(" and prefix = :p")));
    QList<QPair<QString, QString>> params{{QStringLiteral("t"), transid.toLower()}, {QStringLiteral("f"), fieldname.toLower()}};
    if (!up.isEmpty()) params.append({QStringLiteral("p"), up});
    bind(*QSeq, params);
    QSeq->open();
    const QString result = QSeq->eof() ? QString() : QSeq->fieldbyname(QStringLiteral("prefixfield"))->AsString().trimmed();
    QSeq->close();
    return result;
}

// ---- fields kept out of numbering ----

void TStoreData::NoAutoGen(const QString& FieldName) {
    if (FieldName.isEmpty()) return;
    LoadAutoGenDefs();
    // The semicolons on both sides keep a short name from matching inside a longer one: ";no;" is
    // not found in ";orderno;". Adding a and then b gives ";a;;b;".
    const QString mark = u';' + FieldName + u';';
    if (AutogenFields.IndexOf(FieldName) >= 0 && !NoAutoGenStr.contains(mark)) NoAutoGenStr += mark;
}

void TStoreData::RemoveNoAutoGen(const QString& FieldName) {
    if (FieldName.isEmpty() || AutogenFields.IndexOf(FieldName) < 0) return;
    const QString mark = u';' + FieldName + u';';
    const int at = NoAutoGenStr.indexOf(mark);
    if (at < 0) return;
    // The closing semicolon of the removed mark stays behind. Taking a out of ";a;;b;" leaves
    // ";;b;", in which ";b;" is still found.
    NoAutoGenStr = (NoAutoGenStr.left(at) + NoAutoGenStr.mid(at + mark.size() - 1)).trimmed();
}
