// TMDMap writing: DoUpdate extends the queue to the ancestors of tree maps, writes every queued
// update into its target row under the row's lock (or collects the statement for a rapid
// import), and empties the queue whether or not writing succeeded.
#include <QScopeGuard>

#include "RtlExceptions.h"
#include "RtlFormat.h"
#include "RtlStrings.h"
#include "uDBManager.h"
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

}  // namespace

void TMDMap::DoUpdate() {
    // A failed write leaves nothing queued: the caller rolls its transaction back, and a save
    // tried again queues its updates afresh instead of on top of these.
    const auto empty = qScopeGuard([this] {
        ClearDataList();
        Treecall = false;
    });
    DataQryStr.Clear();
    // The target rows are read and written under one savepoint for the whole queue instead of
    // one per statement: a failed write fails the posting, and the queue's writes go back with it.
    TStatementBatch batch(dataset(QUA).Connection);
    for (TXDSPtr* slot : {&QUAL, &QUS, &QUA}) batch.Cover(&dataset(*slot));
    const size_t queued = datalist.size();
    for (size_t i = 0; i < queued; ++i) {
        data = datalist[i].get();
        def = data->def;
        positive = data->Positive;
        if (def && def->Tree) UpdateTree();
    }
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
    for (int j = 0; j < d.target.Count(); ++j) trace(d.target[j] + u'=' + d.value[j]);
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
        const QString selection = ReplaceKeyValue(sdata->SQLString, link, SQLValue(ParentId, typ));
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
    TMvProvider::RequireIdentifier(tbl, QStringLiteral("table"));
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
    return p < 0 ? QString() : sql.mid(p + 7).left(5000);
}

void TMDMap::ApplyData(bool script) {
    const QString tbl = WhereTable(data->SQLString);
    const QString cond = WhereCondition(data->SQLString);
    TMvProvider::RequireIdentifier(tbl, QStringLiteral("table"));
    const bool access = gf().dbase.compare(u"access", Qt::CaseInsensitive) == 0;
    const auto closeAll = qScopeGuard([this] {
        closeQuietly(QUS);
        closeQuietly(QUAL);
        if (QUA) QUA->ClearEdit();
    });
    // The row is read once: through the locking statement where there is one, so that amounts
    // are added to the value as it stands under the lock.
    TXDS* row = nullptr;
    if (!script && !access) {
        QString locked;
        if (gf().dbase.compare(u"ms sql", Qt::CaseInsensitive) == 0)
            locked = QStringLiteral("SELECT * FROM ") + tbl + gf().forupdate + QStringLiteral(" where ") + cond;
        else
            locked = QStringLiteral("SELECT * FROM ") + data->SQLString + gf().forupdate;
        TXDS& q = dataset(QUAL);
        q.close();
        q.SetSqlText(locked);
        q.open();
        row = &q;
    } else {
        TXDS& q = dataset(QUS);
        q.close();
        q.SetSqlText(QStringLiteral("SELECT * FROM ") + data->SQLString);
        q.open();
        row = &q;
    }
    TXDS& out = dataset(QUA);
    const bool found = !row->isempty();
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
                TMvProvider::RequireIdentifier(col, QStringLiteral("column"));
                out.Submit(col, data->value[j], data->TargetTypes.mid(j, 1));
            }
    }
    for (int j = 0; j < data->target.Count(); ++j) {
        const QString& target = data->target[j];
        if (target.isEmpty()) continue;
        const QString col = target.mid(1).left(100);
        const QChar op = target.at(0);
        if (op == u'@') continue;
        TMvProvider::RequireIdentifier(col, QStringLiteral("column"));
        if (op == u'+' || op == u'-') {
            const double current = found ? row->fieldbyname(col)->AsFloat() : 0;
            out.Submit(col, amount(number(data->value[j]) + current, data->decs[j].toInt()), QStringLiteral("n"));
        } else if (op == u'>' || op == u'<') {
            ApplyMaxMin(j, op == u'>', *row);
        } else if (op == u'*') {
            if (!data->NoChange) out.Submit(col, data->value[j], data->TargetTypes.mid(j, 1));
        }
    }
    if (script)
        DataQryStr.Add(out.GenerateInsertQuery(out.GetTable()));
    else
        out.Post();
}

void TMDMap::ApplyMaxMin(int j, bool highest, TXDS& row) {
    const QString col = data->target[j].mid(1).left(100);
    const QString val = data->value[j];
    const QString typ = data->TargetTypes.mid(j, 1);
    const QString cur = row.isempty() ? QString() : row.fieldbyname(col)->AsString();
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
    TMvProvider::RequireIdentifier(sourceTable, QStringLiteral("table"));
    TMvProvider::RequireIdentifier(data->source[j], QStringLiteral("column"));
    TMvProvider::RequireIdentifier(data->source[k], QStringLiteral("column"));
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
