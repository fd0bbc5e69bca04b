// TStoreData change history: who saved, when, and each tracked field whose value changed, in the
// form's history table (schema + transid + "history"). Two forms: one row per changed field
// (PrepareHistoryDetails) or one memo per transaction holding the blocks of every save, newest
// first (MakeList, then SaveHistoryToTable). The host calls them between StoreTrans and EndSave,
// while the buffer still holds the old values and the deleted rows.
#include <QRegularExpression>

#include "RtlExceptions.h"
#include "RtlFormat.h"
#include "RtlStreams.h"
#include "uDBManager.h"
#include "uIdentifier.h"
#include "uStoreData.h"
#include "uXDS.h"

namespace {

QString idText(double v) { return FloatToStr(v); }

// The two-character break is tried first, so "a\r\nb" gives two lines and not three. Empty text
// gives one empty line.
QStringList lines(const QString& text) { return text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r"))); }

}  // namespace

// The name is checked here because callers join it into SQL text; a name that is no valid
// identifier throws instead of reaching the database.
QString TStoreData::historyTable() const {
    const QString h = fCompanyName + fTransType + QStringLiteral("history");
    RequireIdentifier(h, QStringLiteral("table"));
    return h;
}

// The memo form passes detailCounts as true, and then every field of a detail structure counts,
// even one without a table. The row form passes false, so a field needs a table and either
// TrackAllFields or an entry in TrackFieldsList, which is searched by the lower-case name.
bool TStoreData::isTracked(const TFieldRec& e, bool detailCounts) const {
    if (detailCounts && DetailStruct) return true;
    if (e.TableName.isEmpty()) return false;
    return structdef->TrackAllFields || TrackFieldsList.IndexOf(e.FieldName.toLower()) >= 0;
}

// A form without the TransAmended field is never suppressed. Once the field exists, only "t" or
// "yes" in any case lets the history through; an empty value suppresses it.
bool TStoreData::amendmentSuppressed() const {
    const pFieldRec e = GetFieldRec(QStringLiteral("TransAmended"), 1);
    if (!e) return false;
    const QString v = e->Value.toLower();
    return v != u"t" && v != u"yes";
}

// From here on entries go into the caller's list, which this object does not own and which must
// outlive its use here. Anything already gathered in the own list is lost, so call this before
// MakeList.
void TStoreData::SetChildTrackListToParent(TStringList* cTrackList) {
    ownTrackList_.reset();
    tracklist = cTrackList;
}

// Returns the highest modification number stored for the record, or 0 when the query yields no
// row. Callers add 1: after a highest number of 4 the next save is 5.
int TStoreData::GetMaxModNo(double RecordId) {
    TXDS& q = *DQTrackFields;
    q.close();
    q.SetSqlText(QStringLiteral("select max(modno) as cnt from ") + historyTable() +
                 QStringLiteral(" where recordid=") + idText(RecordId));
    q.open();
    const int n = q.isempty() ? 0 : q.fieldbyname(QStringLiteral("cnt"))->AsInteger();
    q.close();
    return n;
}

// The row written for an entry (0 for a live header field, the former row for a deleted one) and
// its deleted flag; the text before the values of the memo form's field line.
QString TStoreData::historyRowText(const TFieldRec& e, int& row, QString& flag) const {
    const pFld f = structdef->GetField(e.FieldName);
    row = e.RowNo;
    // A live field outside a grid is reported as row 0, and so is one the form no longer knows; a
    // grid field in row 3 stays 3. The value -1 is left alone so that the next test can recognise
    // a deleted row and report its former number.
    if (e.RowNo != -1 && !(f && f->AsGrid)) row = 0;
    flag = QStringLiteral("f");
    if (row == -1) {
        flag = QStringLiteral("t");
        row = e.OldRow;
    }
    return f ? f->Caption : e.FieldName;
}

// ---- memo form ----

void TStoreData::MakeList(bool TransDeleted) {
    (void)TransDeleted;
    if (!TrackChanges) return;
    const QString header = DateTimeToStr(dbm().GetServerDateTime()) + u',' + UserName;
    // A new transaction gets only the header and the "<nt>" mark, since there are no earlier
    // values to list.
    if (NewTrans) {
        tracklist->Add(QStringLiteral("<d>"));
        tracklist->Add(header);
        tracklist->Add(QStringLiteral("<nt>"));
        return;
    }
    if (UndoAmendment) return;
    trace(QStringLiteral(">>Saving to history table."));
    if (amendmentSuppressed()) return;
    for (size_t i = 0; i < FieldList.size(); ++i) {
        const TFieldRec& e = *FieldList[i];
        if (!isTracked(e, true)) continue;
        // A working copy for the comparison only: when two numbers are equal it takes the new
        // text, so the test below sees no change. AddTrackEntry reads the stored OldValue itself.
        QString old = e.OldValue;
        // Numbers are compared as numbers: 5 and 5.00 are the same value.
        if (e.DataType == u"n" && gf().strtofloatz(e.Value) == gf().strtofloatz(e.OldValue)) old = e.Value;
        // Fields of a deleted row are listed even when their value did not change.
        if (e.Value == old && e.RowNo != -1) continue;
        // The header is added with the first entry, so a save without changes leaves the list
        // empty. A child writing into its parent's list adds no second header once the parent has
        // entries.
        if (tracklist->Count() == 0) {
            tracklist->Add(QStringLiteral("<d>"));
            tracklist->Add(header);
        }
        AddTrackEntry(int(i));
    }
}

void TStoreData::AddTrackEntry(int Index) {
    const TFieldRec& e = *FieldList[size_t(Index)];
    // The field named after its table plus "row" is not recorded: for table "items" that is
    // "itemsrow".
    if (e.FieldName.toLower() == e.TableName.toLower() + QStringLiteral("row")) return;
    int row = 0;
    QString flag;
    const QString caption = historyRowText(e, row, flag);
    const pFld f = structdef->GetField(e.FieldName);
    tracklist->Add(QStringLiteral("<f>"));
    // Gives a line such as "Quantity,3,f". The parent caption is appended directly, so it has to
    // bring its own separator.
    tracklist->Add(caption + u',' + QString::number(row) + u',' + flag + (DetailStruct ? Parent_Row_Field_Caption : QString()));
    tracklist->Add(QStringLiteral("<o>"));
    // The list is later joined with line breaks, so multi-line text is added line by line and ends
    // up with uniform breaks.
    if (f && f->DataType == u"t")
        for (const QString& l : lines(e.OldValue)) tracklist->Add(l);
    else
        tracklist->Add(e.OldValue);
    tracklist->Add(QStringLiteral("<n>"));
    if (e.DataType.toLower() == u"t")
        for (const QString& l : lines(e.Value)) tracklist->Add(l);
    else
        tracklist->Add(e.Value);
}

// Keeps one history row per transaction, whose modno rises by one with each call. A detail
// structure returns at once; its entries reach the table only through a list shared with its
// parent.
void TStoreData::SaveHistoryToTable(bool TransDeleted) {
    if (DetailStruct || !TrackChanges) return;
    const int n = GetMaxModNo(LastSavedRecordId);
    const QString h = historyTable();
    const QString id = idText(LastSavedRecordId);
    const QString where = QStringLiteral("recordid=") + id;
    TXDS& t = *historytable;
    if (t.FindRecord(h, where)) {
        TStringStream stored;
        dbm().ReadMemo(QStringLiteral("ChangedValue"), h, QStringLiteral("recordid=:recid"), id, QStringLiteral("n"),
                       stored);
        // The stored text goes behind the new entries. Empty text is skipped because splitting it
        // would add a blank line.
        const QString older = stored.DataString();
        if (!older.isEmpty())
            for (const QString& l : lines(older)) tracklist->Add(l);
        t.Edit(h, where);
    } else {
        t.Append(h);
    }
    t.Submit(QStringLiteral("recordid"), id, QStringLiteral("n"));
    t.Submit(QStringLiteral("modno"), QString::number(n + 1), QStringLiteral("c"));
    t.Submit(QStringLiteral("transdeleted"), TGeneralFunctions::Bool2Str(TransDeleted), QStringLiteral("c"));
    // The row has to be posted before WriteMemo, which finds it by recordid; after an Append it
    // would not be there yet.
    t.Post();
    const QString text = tracklist->toQStringList().join(QStringLiteral("\r\n"));
    // With nothing to write the memo stays as it is, though the row and its new modno have already
    // been posted.
    if (text.isEmpty()) return;
    TStringStream stm(text, TTextEncoding::UTF8);
    dbm().WriteMemo(QStringLiteral("ChangedValue"), h, where, stm, false);
}

// ---- row form ----

void TStoreData::PrepareHistoryDetails(bool TransDeleted) {
    if (!TrackChanges) return;
    if (NewTrans) {
        // The index 0 is a placeholder: for a new transaction WriteHistoryRow returns before it
        // looks at FieldList, and it writes no modno.
        WriteHistoryRow(0, 0, TransDeleted);
        return;
    }
    if (UndoAmendment) return;
    trace(QStringLiteral(">>Saving to history table."));
    // The probe fails before anything is written when the table or its value columns are missing.
    TXDS& probe = *work;
    probe.close();
    probe.SetSqlText(QStringLiteral("select * from ") + historyTable() + QStringLiteral(" where recordid=0"));
    probe.open();
    // A size of 0 means that no limit is known, and WriteHistoryRow then leaves the values uncut.
    newvaluesize = oldvaluesize = 0;
    bool hasNew = false, hasOld = false;
    for (const SqlFieldValue& c : probe.Fields()) {
        if (c.name.compare(u"newvalue", Qt::CaseInsensitive) == 0) {
            hasNew = true;
            newvaluesize = c.size;
        }
        if (c.name.compare(u"oldvalue", Qt::CaseInsensitive) == 0) {
            hasOld = true;
            oldvaluesize = c.size;
        }
    }
    probe.close();
    if (!hasNew || !hasOld)
        throw EDatabaseError(QStringLiteral("The history table ") + historyTable() +
                             QStringLiteral(" has no columns newvalue and oldvalue"));
    if (amendmentSuppressed()) return;
    // Read once before the loop, so that all rows of one save carry the same modno. Reading it for
    // each row would count the rows already written.
    const int m = GetMaxModNo(LastSavedRecordId);
    for (size_t i = 0; i < FieldList.size(); ++i) {
        const TFieldRec& e = *FieldList[i];
        if (!isTracked(e, false)) continue;
        const QString& nv = e.Value;
        const QString& old = e.OldValue;
        // Deleting the transaction records every tracked field, changed or not.
        bool write = TransDeleted;
        // A deleted row is recorded for each old value it held, but a numeric old value of zero,
        // such as "0.00", is not worth a row. If the old value is empty, the ordinary comparisons
        // below decide.
        if (!write && e.RowNo == -1 && !old.isEmpty()) write = e.DataType != u"n" || gf().strtofloatz(old) != 0;
        else if (!write && e.DataType == u"n") write = gf().strtofloatz(nv) != gf().strtofloatz(old);
        else if (!write) write = nv != old;
        if (write) WriteHistoryRow(int(i), m, TransDeleted);
    }
}

// Appends one row to the history table. For a new transaction it is a single row without field
// data; otherwise it describes the field at Index, with ModNo being the highest number before this
// save.
void TStoreData::WriteHistoryRow(int Index, int ModNo, bool TransDeleted) {
    const QString h = historyTable();
    const QString now = DateTimeToStr(dbm().GetServerDateTime());
    const QString id = idText(LastSavedRecordId);
    TXDS& t = *historytable;
    if (NewTrans) {
        t.Append(h);
        t.Submit(QStringLiteral("recordid"), id, QStringLiteral("n"));
        t.Submit(QStringLiteral("modifieddate"), now, QStringLiteral("d"));
        t.Submit(QStringLiteral("username"), UserName, QStringLiteral("c"));
        // No single field is described here, so the transaction's own id is used; the field rows
        // below store the field's RecordId instead.
        t.Submit(QStringLiteral("tablerecid"), id, QStringLiteral("n"));
        t.Submit(QStringLiteral("newtrans"), QStringLiteral("t"), QStringLiteral("c"));
        t.Submit(QStringLiteral("canceltrans"), QStringLiteral("f"), QStringLiteral("c"));
        t.Post();
        return;
    }
    const TFieldRec& e = *FieldList[size_t(Index)];
    if (e.FieldName.toLower() == e.TableName.toLower() + QStringLiteral("row")) return;
    int row = 0;
    QString flag;
    historyRowText(e, row, flag);
    // A negative parent row means that the current link is gone, so the former parent row is
    // stored.
    const int parentRow = e.ParentRowNo < 0 ? e.OldParentRow : e.ParentRowNo;
    // Values longer than the table's columns are cut to fit, so that the history never stops
    // the save.
    const QString oldValue = oldvaluesize > 0 ? e.OldValue.left(oldvaluesize) : e.OldValue;
    const QString newValue = row == -1 ? QString() : newvaluesize > 0 ? e.Value.left(newvaluesize) : e.Value;
    t.Append(h);
    t.Submit(QStringLiteral("recordid"), id, QStringLiteral("n"));
    t.Submit(QStringLiteral("modifieddate"), now, QStringLiteral("d"));
    t.Submit(QStringLiteral("username"), UserName, QStringLiteral("c"));
    t.Submit(QStringLiteral("fieldname"), e.FieldName, QStringLiteral("c"));
    t.Submit(QStringLiteral("oldvalue"), oldValue, QStringLiteral("c"));
    t.Submit(QStringLiteral("newvalue"), newValue, QStringLiteral("c"));
    t.Submit(QStringLiteral("rowno"), QString::number(row), QStringLiteral("n"));
    t.Submit(QStringLiteral("delflag"), row == -1 ? QStringLiteral("t") : flag, QStringLiteral("c"));
    // With 4 as the highest stored number, every row of this save gets 5.
    t.Submit(QStringLiteral("modno"), QString::number(ModNo + 1), QStringLiteral("c"));
    t.Submit(QStringLiteral("frameno"), QString::number(e.FrameNo), QStringLiteral("n"));
    t.Submit(QStringLiteral("parentrow"), QString::number(parentRow), QStringLiteral("n"));
    t.Submit(QStringLiteral("tablerecid"), idText(e.RecordId), QStringLiteral("n"));
    t.Submit(QStringLiteral("idvalue"), idText(e.IdValue), QStringLiteral("n"));
    t.Submit(QStringLiteral("oldidvalue"), idText(e.OldIdValue), QStringLiteral("n"));
    t.Submit(QStringLiteral("transdeleted"), TGeneralFunctions::Bool2Str(TransDeleted), QStringLiteral("s"));
    t.Submit(QStringLiteral("newtrans"), QStringLiteral("f"), QStringLiteral("c"));
    t.Submit(QStringLiteral("canceltrans"), QStringLiteral("f"), QStringLiteral("c"));
    t.Submit(QStringLiteral("cancelremarks"), QString(), QStringLiteral("c"));
    t.Post();
}
