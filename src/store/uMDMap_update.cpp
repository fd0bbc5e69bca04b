// TMDMap writing: DoUpdate extends the queue to the ancestors of tree maps, writes every queued
// update into its target row under the row's lock (or collects the statement for a rapid
// import), and empties the queue whether or not writing succeeded.
#include <QScopeGuard>
#include <algorithm>
#include <map>

#include "RtlExceptions.h"
#include "RtlFormat.h"
#include "RtlStrings.h"
#include "SecretNames.h"
#include "uDBManager.h"
#include "uIdentifier.h"
#include "uMDMap.h"
#include "uXDS.h"

namespace {

const QString kTakenBack = QStringLiteral("~@*");

QString tablePart(const QString& table) {
    const int dot = table.indexOf(u'.');
    return dot < 0 ? table : table.mid(dot + 1).trimmed();
}

bool zeroFilled(TFieldType t) { return t == ftInteger || t == ftFloat || t == ftFMTBcd; }

void closeQuietly(TXDSPtr& q) {
    if (q) q->close();
}

// The most keys one locked read of a target table lists; a longer list is read in parts.
constexpr qsizetype kLockedReadKeys = 1000;

// The most characters of a selection's key conditions a write uses (WhereCondition).
constexpr qsizetype kConditionChars = 5000;

// Whether key a comes before key b: numbers ("n") by value, anything else by text.
bool keyBefore(const QStringList& a, const QStringList& b, const QString& types) {
    for (qsizetype c = 0; c < a.size(); ++c) {
        if (a[c] == b[c]) continue;
        if (types[c] == u'n') return a[c].toDouble() < b[c].toDouble();
        return a[c] < b[c];
    }
    return false;
}

// The key of an ancestor's copy of a queued update, whose selection text is the update's with
// the value after the first "link=" replaced by value (ReplaceKeyValue: up to the next blank,
// within 1000 characters). That is the value of the key column whose name ends there, which the
// queue writes as "table where  col=lit and col=lit"; the copy's key has the same value replaced.
// An empty key where the text's replacement is not such a value.
TRowKey ancestorKey(const QString& text, const TRowKey& key, const QString& link, const QString& value,
                    const QString& typ) {
    const qsizetype p = text.indexOf(link + u'=');
    if (key.columns.isEmpty() || !TRowKey::Plain(typ, value) || p < 0) return {};
    qsizetype at = text.indexOf(QStringLiteral(" where ")) + 8;
    for (qsizetype c = 0; c < key.columns.size(); ++c) {
        const QString& literal = key.literals[c];
        const qsizetype valueAt = at + key.columns[c].size() + 1;
        Q_ASSERT(QStringView(text).mid(at, valueAt - at + literal.size()) == key.columns[c] + u'=' + literal);
        if (p >= at && p + link.size() + 1 == valueAt) {
            if (literal.contains(u' ') || literal.size() > 1000) return {};
            TRowKey copy = key;
            copy.literals[c] = value;
            return copy;
        }
        at = valueAt + literal.size() + 5;
    }
    return {};
}

const TXFieldValue* columnOf(const QList<TXFieldValue>& fields, const QString& name) {
    for (const TXFieldValue& f : fields)
        if (f.name.compare(name, Qt::CaseInsensitive) == 0) return &f;
    return nullptr;
}

}  // namespace

void TMDMap::DoUpdate() {
    // A failed write leaves nothing queued: the caller rolls its transaction back, and a save
    // tried again queues its updates afresh instead of on top of these.
    const auto empty = qScopeGuard([this] {
        lockedRows_.clear();
        ClearDataList();
        Treecall = false;
    });
    DataQryStr.Clear();
    // The target rows are read and written under one savepoint for the whole queue instead of
    // one per statement: a failed write fails the posting, and the queue's writes go back with it.
    TStatementBatch batch(dataset(QUA).Connection);
    for (TXDSPtr* slot : {&QUAL, &QUS, &QUA, &QLocked}) batch.Cover(&dataset(*slot));
    const size_t queued = datalist.size();
    for (size_t i = 0; i < queued; ++i) {
        data = datalist[i].get();
        def = data->def;
        positive = data->Positive;
        if (def && def->Tree) UpdateTree();
    }
    if (!ForRapidImport) LockTargetRows();
    for (size_t i = 0; i < datalist.size(); ++i) {
        data = datalist[i].get();
        if (data->SQLString.isEmpty()) continue;
        ShowDataList(int(i));
        ApplyData(ForRapidImport);
    }
    batch.Release();
}

void TMDMap::ShowDataList(int i) {
    const TData& d = *datalist[size_t(i)];
    trace(QStringLiteral(">>Posting MD Maps : "));
    trace(QStringLiteral("Select * from ") + d.SQLString);
    for (int j = 0; j < d.target.Count(); ++j) trace(d.target[j] + u'=' + TracedValue(d.target[j], d.value[j]));
}

// ---- the target rows of a run, locked and read at once ----

void TMDMap::LockTargetRows() {
    lockedRows_.clear();
    switch (DbDialectOf(gf().dbase)) {
    case TDbDialect::PostGre:
    case TDbDialect::MySql:
    case TDbDialect::MariaDb:
        break;
    case TDbDialect::None:
    case TDbDialect::MsSql:
    case TDbDialect::Oracle:
    case TDbDialect::Access:
        return;
    }
    TXDS& q = dataset(QLocked);
    if (q.Connection->Driver != u"dbx" && q.Connection->Driver != u"ado") return;

    // The queued updates of each target table, when every one of them selects its row by the
    // same key columns, each a number or a text, with literal values.
    struct Key {
        const QStringList* literals;
        pData data;
    };
    struct Table {
        QString name;
        const TRowKey* key = nullptr;
        std::vector<Key> keys;
        bool readable = true;
    };
    std::map<QString, Table> tables;   // by lower-cased name: tables are locked in name order
    for (const auto& p : datalist) {
        TData& d = *p;
        if (d.SQLString.isEmpty()) continue;
        const QString name = WhereTable(d.SQLString);
        if (!IsIdentifier(name)) continue;   // ApplyData refuses it
        Table& t = tables[name.toLower()];
        if (!t.readable) continue;
        // A write with a longer condition uses its beginning only.
        const bool whole = d.SQLString.size() - d.SQLString.indexOf(QStringLiteral(" where ")) - 7 <= kConditionChars;
        const bool sameKey = !t.key || (d.key.columns == t.key->columns && d.key.types == t.key->types);
        if (d.key.columns.isEmpty() || !whole || !sameKey) {
            t.readable = false;
            continue;
        }
        if (!t.key) {
            t.name = name;
            t.key = &d.key;
        }
        t.keys.push_back({&d.key.literals, &d});
    }

    // Each table's rows are locked in key order (so that runs over the same rows take them in
    // the same order) and handed to the queued updates they answer. A row is handed over only
    // when its key, written as the queue writes keys, is that of exactly one queued update and no
    // other row has it; otherwise the table's updates read their rows on their own.
    for (auto& entry : tables) {
        Table& t = entry.second;
        if (!t.readable || t.keys.empty()) continue;
        const QStringList& keyColumns = t.key->columns;
        const QString& types = t.key->types;
        std::sort(t.keys.begin(), t.keys.end(),
                  [&types](const Key& a, const Key& b) { return keyBefore(*a.literals, *b.literals, types); });
        const bool single = keyColumns.size() == 1;
        const QString columns = keyColumns.join(QStringLiteral(", "));
        std::unordered_map<const TData*, LockedRow> served;
        bool answered = true;
        for (size_t from = 0; from < t.keys.size() && answered; from += size_t(kLockedReadKeys)) {
            const size_t to = std::min(t.keys.size(), from + size_t(kLockedReadKeys));
            QHash<QStringList, pData> byKey;
            QStringList list;
            for (size_t k = from; k < to; ++k) {
                byKey.insert(*t.keys[k].literals, t.keys[k].data);
                const QString literals = t.keys[k].literals->join(QStringLiteral(", "));
                list << (single ? literals : u'(' + literals + u')');
            }
            q.close();
            q.SetSqlText(QStringLiteral("SELECT * FROM ") + t.name + QStringLiteral(" where ") +
                         (single ? columns : u'(' + columns + u')') + QStringLiteral(" in (") +
                         list.join(QStringLiteral(", ")) + QStringLiteral(") order by ") + columns + gf().forupdate);
            q.open();
            for (q.first(); !q.eof() && answered; q.next()) {
                QList<TXFieldValue> fields;
                q.GetFields(fields);
                QStringList key;
                for (qsizetype c = 0; c < keyColumns.size(); ++c) {
                    const TXFieldValue* f = columnOf(fields, keyColumns[c]);
                    key << (f ? SQLValue(f->value, QString(types[c])) : QString());
                }
                const pData d = byKey.value(key, nullptr);
                answered = d && served.emplace(d, LockedRow{t.name, std::move(fields)}).second;
            }
            q.close();
        }
        if (answered) lockedRows_.merge(served);
    }
}

// ---- ancestors ----

void TMDMap::UpdateTree() {
    Parents.Clear();
    const QString link = def->TreeLink.isEmpty() ? tablePart(def->Table).toLower() + QStringLiteral("id")
                                                 : def->TreeLink.toLower();
    int k = -1;
    for (int i = 0; i < def->target.Count() && k < 0; ++i)
        if (def->target[i].compare(u'@' + link, Qt::CaseInsensitive) == 0) k = i;
    if (k < 0) return;
    LoadParents(data->value[k]);
    Treecall = true;
    sdata = data;
    const bool remembered = positive;
    const auto restore = qScopeGuard([this] {
        data = sdata;
        Treecall = false;
    });
    const QString typ = sdata->TargetTypes.mid(k, 1);
    for (int p = 0; p < Parents.Count(); ++p) {
        positive = remembered;
        ParentId = Parents[p];
        const QString value = SQLValue(ParentId, typ);
        const QString selection = ReplaceKeyValue(sdata->SQLString, link, value);
        if (selection.isEmpty()) continue;
        if (pData existing = FindData(selection)) {
            data = existing;
            if (positive)
                PostPositive(0);
            else
                PostNegative(0);
            continue;
        }
        auto copy = std::make_unique<TData>();
        copy->SQLString = selection;
        copy->key = ancestorKey(sdata->SQLString, sdata->key, link, value, typ);
        copy->table = sdata->table;
        copy->TargetTypes = sdata->TargetTypes;
        copy->source.Assign(sdata->source);
        copy->target.Assign(sdata->target);
        copy->value.Assign(sdata->value);
        copy->decs.Assign(sdata->decs);
        copy->value[k] = ParentId;
        copy->def = def;
        copy->Positive = positive;
        copy->Append = sdata->Append;
        copy->NoChange = sdata->NoChange;
        data = copy.get();
        datalist.push_back(std::move(copy));
        dataIndex_.insert(selection, data);
        MarkGroupStatus();
    }
}

void TMDMap::LoadParents(const QString& id) {
    Parents.Clear();
    const QString tbl = def->TreeTable.isEmpty() ? def->CompanyName + def->Table : def->TreeTable;
    const QString keycol = tablePart(tbl).toLower() + QStringLiteral("id");
    RequireIdentifier(tbl, QStringLiteral("table"));
    TXDS& q = dataset(QTree);
    q.close();
    q.SetSqlText(QStringLiteral("Select * from ") + tbl + QStringLiteral(" where ") + keycol + u'=' +
                 SQLValue(id, QStringLiteral("n")));
    q.open();
    if (!q.isempty()) {
        for (int n = 1; n <= 100; ++n) {
            const TXField* f = q.findfield(QStringLiteral("mparent") + QString::number(n));
            // An empty column ends the list as "0" does.
            if (!f || f->AsString() == u"0" || f->AsString().trimmed().isEmpty()) break;
            Parents.Add(SQLValue(f->AsString(), QStringLiteral("n")));
        }
    }
    q.close();
}

QString TMDMap::ReplaceKeyValue(const QString& text, const QString& link, const QString& v) {
    const int p = text.indexOf(link + u'=');
    if (p < 0) return QString();
    const int start = p + int(link.size()) + 1;
    const QString rest = text.mid(start).trimmed().left(1000);
    int n = int(rest.indexOf(u' '));
    if (n < 0) n = int(rest.size());
    return text.left(start) + v + u' ' + text.mid(start + n);
}

void TMDMap::MarkGroupStatus() {
    for (int i = 0; i < data->target.Count(); ++i)
        if (data->target[i].mid(1).toLower() == u"mstatus") data->value[i] = QStringLiteral("g");
}

// ---- writing one queued update ----

QString TMDMap::WhereTable(const QString& sql) {
    const int p = int(sql.indexOf(QStringLiteral(" where ")));
    return (p < 0 ? sql : sql.left(p)).trimmed();
}

QString TMDMap::WhereCondition(const QString& sql) {
    const int p = int(sql.indexOf(QStringLiteral(" where ")));
    return p < 0 ? QString() : sql.mid(p + 7).left(kConditionChars);
}

void TMDMap::ApplyData(bool script) {
    const QString tbl = WhereTable(data->SQLString);
    const QString cond = WhereCondition(data->SQLString);
    RequireIdentifier(tbl, QStringLiteral("table"));
    const TDbDialect dialect = DbDialectOf(gf().dbase);
    const bool access = dialect == TDbDialect::Access;
    const auto closeAll = qScopeGuard([this] {
        closeQuietly(QUS);
        closeQuietly(QUAL);
        if (QUA) QUA->ClearEdit();
    });
    // The row is read once: through the locking statement where there is one, so that amounts
    // are added to the value as it stands under the lock; or it was read so with its table.
    const LockedRow* held = nullptr;
    if (!script && !access) {
        if (const auto it = lockedRows_.find(data); it != lockedRows_.end()) held = &it->second;
    }
    TXDS* row = nullptr;
    if (!held && !script && !access) {
        QString locked;
        if (dialect == TDbDialect::MsSql)
            locked = QStringLiteral("SELECT * FROM ") + tbl + gf().forupdate + QStringLiteral(" where ") + cond;
        else
            locked = QStringLiteral("SELECT * FROM ") + data->SQLString + gf().forupdate;
        TXDS& q = dataset(QUAL);
        q.close();
        q.SetSqlText(locked);
        q.open();
        row = &q;
        // A row found here that its table's read did not hand to this update may be one it
        // handed to another: those read their rows again, after this write.
        if (!q.isempty() && !lockedRows_.empty())
            std::erase_if(lockedRows_, [&tbl](const auto& e) {
                return e.second.table.compare(tbl, Qt::CaseInsensitive) == 0;
            });
    } else if (!held) {
        TXDS& q = dataset(QUS);
        q.close();
        q.SetSqlText(QStringLiteral("SELECT * FROM ") + data->SQLString);
        q.open();
        row = &q;
    }
    TXDS& out = dataset(QUA);
    const bool found = held || !row->isempty();
    // The text of a column of the row found.
    const auto current = [&](const QString& col) -> QString {
        if (!held) return row->fieldbyname(col)->AsString();
        if (const TXFieldValue* f = columnOf(held->fields, col)) return f->value;
        throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(col));
    };
    if (found) {
        out.Edit(tbl, cond);
    } else {
        if (!data->Append) return;
        out.Append(tbl);
        for (const TXFieldValue& c : row->GetFields())
            if (zeroFilled(c.DataType)) out.Submit(c.name, QStringLiteral("0"), QStringLiteral("n"));
        for (int j = 0; j < data->target.Count(); ++j)
            if (data->target[j].startsWith(u'@')) {
                const QString col = data->target[j].mid(1);
                RequireIdentifier(col, QStringLiteral("column"));
                out.Submit(col, data->value[j], data->TargetTypes.mid(j, 1));
            }
    }
    for (int j = 0; j < data->target.Count(); ++j) {
        const QString& target = data->target[j];
        if (target.isEmpty()) continue;
        const QString col = target.mid(1).left(100);
        const QChar op = target.at(0);
        if (op == u'@') continue;
        RequireIdentifier(col, QStringLiteral("column"));
        if (op == u'+' || op == u'-') {
            TXField now;
            if (found) now.value = current(col);
            out.Submit(col, amount(number(data->value[j]) + now.AsFloat(), data->decs[j].toInt()), QStringLiteral("n"));
        } else if (op == u'>' || op == u'<') {
            ApplyMaxMin(j, op == u'>', found ? current(col) : QString());
        } else if (op == u'*') {
            if (!data->NoChange) out.Submit(col, data->value[j], data->TargetTypes.mid(j, 1));
        }
    }
    if (script)
        DataQryStr.Add(out.GenerateInsertQuery(out.GetTable()));
    else
        out.Post();
}

void TMDMap::ApplyMaxMin(int j, bool highest, const QString& cur) {
    const QString col = data->target[j].mid(1).left(100);
    const QString val = data->value[j];
    const QString typ = data->TargetTypes.mid(j, 1);
    TXDS& out = *QUA;
    if (!val.startsWith(kTakenBack)) {
        const bool better = highest ? CompareValues(val, cur, typ) > 0
                                    : cur.isEmpty() || CompareValues(val, cur, typ) < 0;
        if (better) out.Submit(col, val, typ);
        return;
    }
    // A value taken back matters only when it is the column's value: then the extreme is worked
    // out again from the source rows that are not cancelled.
    const QString old = val.mid(3);
    if (cur.isEmpty() ? !old.isEmpty() : CompareValues(old, cur, typ) != 0) return;
    int k = -1;
    for (int i = 0; i < data->target.Count() && k < 0; ++i)
        if (data->target[i].startsWith(u'@')) k = i;
    if (k < 0) return;
    fieldData(data->source[j], 1);
    const QString sourceTable = FieldData->table;
    if (sourceTable.isEmpty()) return;
    RequireIdentifier(sourceTable, QStringLiteral("table"));
    RequireIdentifier(data->source[j], QStringLiteral("column"));
    RequireIdentifier(data->source[k], QStringLiteral("column"));
    QString cond = QStringLiteral(" where ");
    if (sdef->mvprovider->FieldFound(QStringLiteral("cancel"), sourceTable)) cond += QStringLiteral(" cancel <> 'T' and ");
    cond += data->source[k] + u'=' + SQLValue(data->value[k], data->TargetTypes.mid(k, 1));
    TXDS& q = dataset(QMaxMin);
    q.close();
    q.SetSqlText(QStringLiteral("select ") + (highest ? QStringLiteral("max(") : QStringLiteral("min(")) +
                 data->source[j] + QStringLiteral(") from ") + sourceTable + cond);
    q.open();
    const QList<TXFieldValue> cols = q.GetFields();
    const QString extreme = cols.isEmpty() ? QString() : cols.first().value;
    q.close();
    out.Submit(col, extreme, typ);
}
