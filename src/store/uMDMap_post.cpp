// TMDMap posting: a saved, deleted or cancelled transaction (or one removed row) turned into
// queued updates of target rows. The transaction is read only through GetFieldData and
// GetRowCount; nothing is written here.
#include <QScopeGuard>

#include "RtlExceptions.h"
#include "RtlFormat.h"
#include "RtlStrings.h"
#include "uDBManager.h"
#include "uIdentifier.h"
#include "uMDMap.h"

namespace {

// Each transaction row gives up to two selections: BuildWhere writes them, QueueUpdate finds or
// creates the queued update for one, and PostPositive or PostNegative folds the row's values into
// it. The steps pass their state through the members def, positive, data, LinkChanged,
// ControlChanged and InitOld, so these must be set before each QueueUpdate. DoUpdate later writes
// the queue, going through the tree variants for ancestors. The mark below precedes a highest or
// lowest value being withdrawn; ApplyMaxMin tests for the same text, and mid(3) relies on its
// length.
const QString kTakenBack = QStringLiteral("~@*");

QString idText(double v) { return FloatToStr(v); }

QString withoutMark(const QString& v) { return v.startsWith(kTakenBack) ? v.mid(3) : v; }

// The posting operator of a target entry; 0 for an entry without one.
char16_t opOf(const QString& target) { return target.isEmpty() ? u'\0' : target.at(0).unicode(); }

// A selection's key, written column by column beside its text. It stays a key while every column
// is an identifier named once, with a number or a text value (a number key without a value is
// written as an empty literal).
class KeyWriter {
public:
    explicit KeyWriter(bool plain) : plain_(plain) {}
    // identifier: whether column is one (checked once for both of a row's selections).
    void add(const QString& column, bool identifier, const QString& typ, const QString& literal) {
        // Once a column has failed, plain_ stays false, so a later good column cannot bring back a
        // key that lacks part of the selection. LockTargetRows treats the resulting empty key as a
        // reason to leave the whole table to single reads.
        if (!plain_) return;
        plain_ = identifier && TRowKey::Plain(typ, literal) && !key_.columns.contains(column, Qt::CaseInsensitive);
        if (!plain_) return;
        key_.columns << column;
        key_.literals << literal;
        key_.types += typ;
    }
    TRowKey key() const { return plain_ ? key_ : TRowKey(); }

private:
    TRowKey key_;
    bool plain_;
};

}  // namespace

// ---- entry operations ----

bool TMDMap::postsNow(const TDef& d, bool onApprove) {
    const bool bound = d.PostOnApprove || d.PostOnReject;
    // An entry tied to neither outcome posts on an ordinary submit only; SubmitOnApprove passes it
    // by.
    if (!bound) return !onApprove;
    // Without a workflow a bound entry posts at once on an ordinary submit. In the remaining cases
    // WorkFlow decides, and with both flags set either outcome posts.
    if (!onApprove && !HasWorkFlow) return true;
    const bool posts = d.PostOnApprove && d.PostOnReject ? WorkFlow == u"approve" || WorkFlow == u"reject"
                       : d.PostOnApprove                 ? WorkFlow == u"approve"
                                                         : WorkFlow == u"reject";
    // With InitOld set, PostPositive ignores old values: an amount changed from 40 to 100 adds
    // 100, not 60.
    if (posts) InitOld = SetInitOld;
    return posts;
}

void TMDMap::submitDefs(const QString& Transid, bool Delete, bool onApprove) {
    if (!GetFieldData || !GetRowCount) throw Exception(QStringLiteral("Master-data posting needs its field callbacks"));
    positive = !Delete;
    const QString transid = Transid.toLower();
    for (const auto& p : defs) {
        def = p.get();
        // The comparison is case-sensitive, so a definition matches only if its Transid is held in
        // lower case.
        if (def->Transid != transid) continue;
        InitOld = false;
        if (!postsNow(*def, onApprove)) continue;
        const int rows = GetRowCount(def->SourceFrame);
        for (int row = 1; row <= rows; ++row) {
            // Set again for each row, because the old-selection pass below and a switched-off
            // control field in QueueUpdate both leave it false.
            positive = !Delete;
            QString s, os;
            TRowKey key, okey;
            BuildWhere(row, s, os, key, okey);
            if (s.isEmpty() && os.isEmpty()) continue;
            // A filled os means that a key value changed. The new target row then gets the full
            // new value and the old one loses the full old value: 50 under A changed to 80 under B
            // queues +80 for B and -50 for A.
            LinkChanged = !os.isEmpty();
            // s can be empty here when the link was cleared and only os is filled; DoUpdate skips
            // an update without a selection.
            QueueUpdate(s, key, row);
            positive = !Delete;
            if (!os.isEmpty()) {
                positive = false;
                QueueUpdate(os, okey, row);
            }
        }
    }
}

void TMDMap::Submit(const QString& Transid, bool Delete) { submitDefs(Transid, Delete, false); }

void TMDMap::SubmitOnApprove(const QString& transid, bool Delete) { submitDefs(transid, Delete, true); }

void TMDMap::DeleteRow(const QString& transid, int FrameNo, int RowNo) {
    if (!GetFieldData || !GetRowCount) throw Exception(QStringLiteral("Master-data posting needs its field callbacks"));
    const QString t = transid.toLower();
    for (const auto& p : defs) {
        def = p.get();
        if (def->Transid != t || def->SourceFrame != FrameNo) continue;
        // With positive false, GetKeyValues hands out the old key values as v, so s selects the
        // target row of the old values and PostNegative takes them back there.
        positive = false;
        QString s, os;
        TRowKey key, okey;
        BuildWhere(RowNo, s, os, key, okey);
        if (s.isEmpty() && os.isEmpty()) continue;
        QueueUpdate(s, key, RowNo);
        if (!os.isEmpty()) {
            positive = false;
            QueueUpdate(os, okey, RowNo);
        }
    }
}

// ---- selection texts ----

void TMDMap::fieldData(const QString& name, int row) {
    *FieldData = TFieldData();
    // One record is shared by all reads and was just emptied, so nothing of the previous column
    // lingers. A reference to it holds a column's data only until the next fieldData call.
    GetFieldData(name, row, FieldData.get());
}

// v goes into the selection s and ov into os. When values are taken back, the old value is given
// as v and ov stays empty, so BuildWhere yields one selection.
void TMDMap::GetKeyValues(const QString& field, const QString& typ, int row, QString& v, QString& ov) {
    fieldData(field, row);
    const TFieldData& f = *FieldData;
    if (f.datatype == u"c" && typ == u"n") {
        // The key holds the record id of a picked record.
        if (positive) {
            v = idText(f.id);
            // An old id of 0 counts as no earlier pick; an empty ov keeps BuildWhere from seeing a
            // changed link.
            ov = f.oldid == 0 ? QString() : idText(f.oldid);
        } else {
            v = idText(f.oldid);
            ov.clear();
        }
    } else if (positive) {
        v = f.Value;
        ov = f.OldValue;
    } else {
        v = f.OldValue;
        ov.clear();
    }
}

QString TMDMap::SQLValue(const QString& value, const QString& typ) const {
    if (typ == u"n") {
        // Parsed and written again, so that the text is a number and nothing else.
        TFormatSettings dot = FormatSettings;
        // A decimal comma would read as two values in the key lists that LockTargetRows joins with
        // commas.
        dot.DecimalSeparator = u'.';
        return FloatToStr(gf().strtofloatz(value), dot);
    }
    if (typ == u"d") {
        const TDateTime dt = gf().strtodtz(value);
        return TGeneralFunctions::FindAndReplace(gf().DbDateString, QStringLiteral(":value"),
                                                 gf().ConvertToDBDateTime(gf().dbase, dt));
    }
    return sdef->mvprovider->QuotedValue(value);
}

void TMDMap::BuildWhere(int row, QString& s, QString& os, TRowKey& key, TRowKey& okey) {
    // The leading blank lets the duplicate test below, which looks for a blank on both sides,
    // match the first condition too. It also gives the two blanks after "where" that ancestorKey
    // counts on.
    s = os = QStringLiteral(" ");
    const QString tbl = (def->CompanyName + def->Table.trimmed()).toLower();
    const bool table = IsIdentifier(tbl);
    KeyWriter sk(table), osk(table);
    bool changed = false;
    for (int i = 0; i < def->target.Count(); ++i) {
        if (!def->target[i].startsWith(u'@')) continue;
        const QString col = def->target[i].mid(1).toLower();
        const QString typ = def->TargetTypes.mid(i, 1);
        QString v, ov;
        GetKeyValues(def->source[i], typ, row, v, ov);
        if (v.isEmpty() && ov.isEmpty()) continue;
        if (!v.isEmpty()) v = SQLValue(v, typ);
        if (!ov.isEmpty()) ov = SQLValue(ov, typ);
        if (typ == u"n") {
            // A numeric key of 0 means no link and is kept out of s.
            if (v == u"0") v.clear();
            if (ov == u"0") ov.clear();
        }
        const bool identifier = IsIdentifier(col);
        // Two entries may feed the same column with the same value; the condition is then written
        // once. The blanks around it keep id=1 from being found inside id=12 or pid=1.
        if (!v.isEmpty() && !s.contains(u' ' + col + u'=' + v + u' ')) {
            s += col + u'=' + v + QStringLiteral(" and ");
            sk.add(col, identifier, typ, v);
        }
        if (!ov.isEmpty() && ov != v) {
            changed = true;
            if (!os.contains(u' ' + col + u'=' + ov + u' ')) {
                os += col + u'=' + ov + QStringLiteral(" and ");
                osk.add(col, identifier, typ, ov);
            }
        } else if (!os.contains(u' ' + col + u'=' + v + u' ')) {
            // Unchanged columns go into os as well, so it is a full key. With company 1 and
            // account changed from 5 to 7, s holds company=1 and account=7, os company=1 and
            // account=5.
            os += col + u'=' + v + QStringLiteral(" and ");
            osk.add(col, identifier, typ, v);
        }
    }
    // The five characters cut off are the last " and ". A single key id=7 on table acc becomes
    // "acc where  id=7".
    s = s == u" " ? QString() : tbl + QStringLiteral(" where ") + s.chopped(5);
    os = changed ? tbl + QStringLiteral(" where ") + os.chopped(5) : QString();
    key = s.isEmpty() ? TRowKey() : sk.key();
    okey = os.isEmpty() ? TRowKey() : osk.key();
}

// ---- the queue ----

void TMDMap::QueueUpdate(const QString& selection, const TRowKey& key, int row) {
    data = nullptr;
    ControlChanged = false;
    if (!def->ControlField.isEmpty()) {
        fieldData(def->ControlField, row);
        const QString cur = FieldData->Value.toLower(), old = FieldData->OldValue.toLower();
        if (!positive) {
            // The control field was off before, so there is nothing posted to take back.
            if (old == u"f") return;
        } else if (cur != u"f") {
            // Switching the control on makes PostPositive ignore the old values, which were not
            // posted while it was off.
            ControlChanged = cur != old;
        } else {
            // With a changed link, the second pass over the old selection does the taking back;
            // with an old control value of "f" or none, nothing was posted.
            if (LinkChanged || old == u"f" || old.isEmpty()) return;
            // Posted before and now switched off: its old values are taken back.
            positive = false;
            ControlChanged = true;
        }
    }
    // Rows with the same selection text share one update: amounts of 30 and 20 for one target row
    // are written as a single +50.
    data = FindData(selection);
    if (!data) data = newData(selection, key);
    if (positive)
        PostPositive(row);
    else
        PostNegative(row);
}

pData TMDMap::FindData(const QString& selection) const { return dataIndex_.value(selection, nullptr); }

pData TMDMap::newData(const QString& selection, const TRowKey& key) {
    auto d = std::make_unique<TData>();
    d->SQLString = selection;
    d->key = key;
    d->table = def->Table;
    d->TargetTypes = def->TargetTypes;
    d->target.Assign(def->target);
    d->source.Assign(def->source);
    d->decs.Assign(def->decs);
    for (int i = 0; i < def->target.Count(); ++i) d->value.Add(QString());
    d->Append = def->Append;
    // This is the direction of the row that creates the update; rows folded in later do not alter
    // it, and DoUpdate hands it on to UpdateTree.
    d->Positive = positive;
    // The definition is borrowed, not owned: defs must outlive the queue, since DoUpdate reads it
    // again.
    d->def = def;
    pData raw = d.get();
    // The vector owns the update through a pointer, so raw and the index entry stay valid when the
    // vector grows. Both must be emptied together.
    datalist.push_back(std::move(d));
    if (!dataIndex_.contains(selection)) dataIndex_.insert(selection, raw);
    return raw;
}

// Several definitions may share one selection, so position i in def need not be position i in
// data. A pair not yet there is appended, and all five lists must grow together to stay parallel.
int TMDMap::PairIndex(int i) {
    for (int j = 0; j < data->source.Count(); ++j)
        if (data->source[j] == def->source[i] && data->target[j] == def->target[i]) return j;
    data->source.Add(def->source[i]);
    data->target.Add(def->target[i]);
    data->decs.Add(def->decs[i]);
    data->value.Add(QString());
    data->TargetTypes += def->TargetTypes.mid(i, 1);
    return data->target.Count() - 1;
}

// ---- values ----

double TMDMap::number(const QString& text) const { return gf().strtofloatz(text); }

QString TMDMap::amount(double v, int decimals) const { return FloatToStrF(v, TFloatFormat::ffFixed, 15, decimals); }

// Callers use the sign only. Text is compared by character code, so "10" comes before "9".
double TMDMap::CompareValues(const QString& a, const QString& b, const QString& typ) const {
    if (typ == u"n") return number(a) - number(b);
    if (typ == u"d") return gf().strtodtz(a) - gf().strtodtz(b);
    const int c = QString::compare(a, b, Qt::CaseSensitive);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// A held value competes without its mark: for '>', a candidate of 120 replaces a marked 90, while
// 80 leaves it marked.
bool TMDMap::Extends(char16_t op, const QString& candidate, const QString& cur, const QString& typ) const {
    const QString held = withoutMark(cur);
    if (op == u'>') return CompareValues(candidate, held, typ) > 0;
    // An empty held value means none yet; without this test no text could ever come below it.
    return held.isEmpty() || CompareValues(candidate, held, typ) < 0;
}

void TMDMap::TakeBackReplacement(QString& cur) {
    // Without InitOnDel the column keeps its value; with it the column is emptied.
    if (def->InitOnDel) {
        cur.clear();
        data->NoChange = false;
    } else {
        // ApplyData writes no '*' column while this is set. The flag belongs to the whole update,
        // not to one column.
        data->NoChange = true;
    }
}

void TMDMap::PostPositive(int row) {
    if (Treecall) return PostPositiveTree();
    for (int i = 0; i < def->target.Count(); ++i) {
        const int j = PairIndex(i);
        fieldData(data->source[j], row);
        const TFieldData& f = *FieldData;
        const QString nv = f.Value;
        // For an ordinary edit only the difference is queued: 40 changed to 100 adds 60. In the
        // three cases tested here the full 100 is added.
        const QString old = ControlChanged || LinkChanged || InitOld ? QString() : f.OldValue;
        const QString typ = data->TargetTypes.mid(j, 1);
        const int d = data->decs[j].toInt();
        QString& cur = data->value[j];
        switch (opOf(data->target[j])) {
        case u'@':
            // A numeric key fed by a picked record holds the record's id, not its shown text, as
            // in GetKeyValues.
            cur = typ == u"n" && f.datatype == u"c" ? idText(f.id) : nv;
            break;
        case u'+':
            cur = amount(number(cur) + number(nv) - number(old), d);
            break;
        case u'-':
            cur = amount(number(cur) - number(nv) + number(old), d);
            break;
        case u'>':
        case u'<':
            if (Extends(opOf(data->target[j]), nv, cur, typ)) cur = nv;
            break;
        case u'*':
            cur = nv;
            break;
        default:
            break;
        }
    }
}

void TMDMap::PostNegative(int row) {
    if (Treecall) return PostNegativeTree();
    for (int i = 0; i < def->target.Count(); ++i) {
        const int j = PairIndex(i);
        fieldData(data->source[j], row);
        const TFieldData& f = *FieldData;
        const QString old = f.OldValue;
        const QString typ = data->TargetTypes.mid(j, 1);
        const int d = data->decs[j].toInt();
        QString& cur = data->value[j];
        switch (opOf(data->target[j])) {
        case u'@':
            cur = typ == u"n" && f.datatype == u"c" ? idText(f.oldid) : old;
            break;
        case u'+':
            cur = amount(number(cur) - number(old), d);
            break;
        case u'-':
            cur = amount(number(cur) + number(old), d);
            break;
        case u'>':
        case u'<':
            // The mark makes ApplyMaxMin work the extreme out again from the source rows, and only
            // if this value is the one the column holds.
            if (Extends(opOf(data->target[j]), old, cur, typ)) cur = kTakenBack + old;
            break;
        case u'*':
            TakeBackReplacement(cur);
            break;
        default:
            break;
        }
    }
}

// ---- the tree variants: a row's queued update (sdata) taken into an ancestor's (data) ----

namespace {

// The entry of the child's update that matches entry i of the ancestor's; -1 when none.
int childEntry(const TData& child, const TData& ancestor, int i) {
    for (int k = 0; k < child.target.Count(); ++k)
        if (child.target[k] == ancestor.target[i] && child.source[k] == ancestor.source[i]) return k;
    return -1;
}

}  // namespace

void TMDMap::PostPositiveTree() { postTree(true); }

void TMDMap::PostNegativeTree() { postTree(false); }

// Runs over the ancestor's entries and reads the child's gathered values instead of transaction
// fields, so the child's rows must all be queued first. Key entries fall to the default case, so
// the ancestor keeps its own key.
void TMDMap::postTree(bool forward) {
    for (int i = 0; i < data->target.Count(); ++i) {
        const int k = childEntry(*sdata, *data, i);
        // The ancestor's update may have been queued by another definition too and hold entries
        // that the child lacks.
        if (k < 0) continue;
        // A taken-back extreme of the child is compared by its value.
        const QString child = withoutMark(sdata->value[k]);
        const QString typ = data->TargetTypes.mid(i, 1);
        QString& cur = data->value[i];
        switch (opOf(data->target[i])) {
        case u'+':
        case u'-':
            // The child's amount is already the signed change of the column, in both directions.
            cur = amount(number(cur) + number(child), data->decs[i].toInt());
            break;
        case u'>':
        case u'<':
            if (Extends(opOf(data->target[i]), child, cur, typ)) cur = forward ? child : kTakenBack + child;
            break;
        case u'*':
            if (forward)
                cur = child;
            else
                TakeBackReplacement(cur);
            break;
        default:
            break;
        }
    }
}
