// The value store: grid and plain fields, the Loading rule for as-loaded values, row insertion
// and deletion, queued deletes, record-id entries and lookups, and the master-data map's field
// callback.
#include <gtest/gtest.h>

#include "StructTestSupport.h"
#include "TestSupport.h"

using namespace Qt::StringLiterals;
using structtest::doc;
using structtest::fieldNode;
using structtest::frameNode;

namespace {

// Exercises the value store of a TStructDef built from a small document: frame 1 holds the plain
// field docno, frame 2 is a grid with item and qty. The tests write through SetFieldValue,
// directly or by loadRows, and check the lists kept per field as "row=value" text and the row
// counts kept per frame. Several cases turn on one difference: current values and ids follow an
// edit, while as-loaded values and record ids are written outside a load only for a grid row not
// seen before.
class Values : public structtest::RecordedModel {
protected:
    // Being a member of the derived class, the model is destroyed before the base's mv, whose raw
    // pointer it was built with.
    std::unique_ptr<TStructDef> m;
    pFld qty = nullptr, item = nullptr, docno = nullptr;
    void SetUp() override {
        RecordedModel::SetUp();
        // The extra a3 of qty stands before the default one in its node, so the field is Numeric
        // and not Character.
        m = load(doc(frameNode(1, u"sinv"_s) + fieldNode(u"docno"_s) + frameNode(2, u"sinvdet"_s, true) +
                     fieldNode(u"item"_s) + fieldNode(u"qty"_s, u"<a3>Numeric</a3>"_s)));
        qty = m->GetField(u"qty"_s);
        item = m->GetField(u"item"_s);
        docno = m->GetField(u"docno"_s);
    }
    // Rows 1..n of the grid as loaded from the database, with record ids 101, 102, ...
    void loadRows(int n) {
        // While Loading is set, the as-loaded value and record id are stored with the current
        // value; it is reset so that later changes in a test count as edits. loadRows(2) gives qty
        // 1=1 and 2=2 with record ids 101 and 102.
        m->Loading = true;
        for (int r = 1; r <= n; ++r) {
            m->SetFieldValue(item, r, u"i%1"_s.arg(r), u"i%1"_s.arg(r), 0, 0, 100 + r);
            m->SetFieldValue(qty, r, QString::number(r), QString::number(r), 0, 0, 100 + r);
        }
        m->Loading = false;
    }
};

QStringList listOf(const TStringList& l) { return l.toQStringList(); }

TEST_F(Values, GridRowsAreKeptByRowNumber) {
    m->SetFieldValue(qty, 5, u"7"_s, u"x"_s, 12, 13, 14);
    EXPECT_EQ(listOf(qty->FieldValList()), QStringList{u"5=7"_s});
    EXPECT_EQ(listOf(qty->OldFieldValList()), QStringList{u"5=x"_s});
    EXPECT_EQ(listOf(qty->RecIDList()), QStringList{u"5=14"_s});
    // One entry makes the count 1 although its row number is 5. Rows are found by number, not
    // position, so row 4 reads as empty or 0.
    EXPECT_EQ(m->GetRowCount(2), 1);
    EXPECT_EQ(m->GetFieldValue(qty, 5), u"7");
    EXPECT_EQ(m->GetFieldValue(qty, 4), QString());
    EXPECT_EQ(m->GetIDValue(u"QTY"_s, 5), 12);
    // The lookup by name just above left the field it found here.
    EXPECT_EQ(m->tmpfld, qty);
    EXPECT_EQ(m->GetIDValue(qty, 4), 0);
    EXPECT_EQ(m->GetRecordId(qty, 4), 0);
    EXPECT_TRUE(m->IsFieldValExists(u"qty"_s, 5));
    EXPECT_FALSE(m->IsFieldValExists(qty, 4));
    // Ids are written without exponent or separators.
    m->SetFieldValue(qty, 1, u"1"_s, QString(), 100100011000001.0, 0, 0);
    // Row 1 was set after row 5, so its entry is the second: the list keeps the order of setting,
    // not of row numbers.
    EXPECT_EQ(qty->IDValList()[1], u"1=100100011000001");
}

TEST_F(Values, AsLoadedValuesChangeOnlyWhileLoading) {
    loadRows(2);
    // Row 2 exists and Loading is false: the value becomes 20 and the id 5, while the old value
    // stays 2 and the record id 102.
    m->SetFieldValue(qty, 2, u"20"_s, u"ignored"_s, 5, 6, 999);
    EXPECT_EQ(listOf(qty->FieldValList()), (QStringList{u"1=1"_s, u"2=20"_s}));
    EXPECT_EQ(listOf(qty->OldFieldValList()), (QStringList{u"1=1"_s, u"2=2"_s}));
    EXPECT_EQ(listOf(qty->RecIDList()), (QStringList{u"1=101"_s, u"2=102"_s}));
    EXPECT_EQ(listOf(qty->IDValList()), (QStringList{u"1=0"_s, u"2=5"_s}));
    // A new row outside a load still fills all five lists.
    m->SetFieldValue(qty, 3, u"30"_s, u"o"_s, 1, 2, 3);
    EXPECT_EQ(qty->OldFieldValList()[2], u"3=o");
    EXPECT_EQ(qty->RecIDList()[2], u"3=3");
    // A plain field ignores the row and makes its frame's row count 1.
    m->SetFieldValue(u"docno"_s, 9, u"A1"_s, u"old"_s, 0, 0, 77);
    EXPECT_EQ(m->GetFieldValue(docno, 3), u"A1");
    // Unlike a new grid row, a plain field set for the first time outside a load keeps neither the
    // old value nor record id 77.
    EXPECT_TRUE(docno->OldFieldValue().isEmpty());
    EXPECT_EQ(docno->RecId(), 0);
    EXPECT_EQ(m->GetRowCount(1), 1);
    EXPECT_TRUE(m->IsFieldValExists(docno, 1));
    m->ClearList();
    EXPECT_EQ(qty->FieldValList().Count(), 0);
    EXPECT_TRUE(docno->FieldValue().isEmpty());
    EXPECT_FALSE(m->IsFieldValExists(docno, 1));
    EXPECT_EQ(m->GetRowCount(2), 0);
}

// Reading or clearing fields that hold no values gives the empty values without making a field's
// value block; the first value set makes that field's block only.
TEST_F(Values, FieldsWithoutValuesMakeNoValueBlock) {
    EXPECT_EQ(m->GetFieldValue(qty, 1), QString());
    EXPECT_EQ(m->GetFieldValue(docno, 1), QString());
    EXPECT_EQ(m->GetIDValue(docno, 1), 0);
    EXPECT_EQ(m->GetRecordId(qty, 1), 0);
    EXPECT_FALSE(m->IsFieldValExists(qty, 1));
    EXPECT_FALSE(m->IsFieldValExists(docno, 1));
    m->ClearList();
    for (const pFld f : {qty, item, docno}) EXPECT_FALSE(f->HoldsValues()) << f->FieldName.toStdString();
    m->SetFieldValue(qty, 1, u"4"_s, QString(), 0, 0, 0);
    EXPECT_TRUE(qty->HoldsValues());
    EXPECT_FALSE(item->HoldsValues());
    EXPECT_EQ(m->GetFieldValue(qty, 1), u"4");
}

TEST_F(Values, DeletingARowQueuesTheDeleteOfTheLastLoadedRecord) {
    loadRows(3);
    // Row 3 moves up to row 2 in the current lists, but the as-loaded lists keep three entries.
    // The two rows left go with the first two records, so the surplus record to delete is 103, not
    // the 102 that the deleted row was loaded with.
    m->DeleteRow(2, 2);
    EXPECT_EQ(listOf(qty->FieldValList()), (QStringList{u"1=1"_s, u"2=3"_s}));
    EXPECT_EQ(listOf(qty->IDValList()), (QStringList{u"1=0"_s, u"2=0"_s}));
    EXPECT_EQ(qty->OldFieldValList().Count(), 3);
    EXPECT_EQ(m->GetRowCount(2), 2);
    m->DeleteExtraRows();
    EXPECT_EQ(listOf(m->QueryStrList), QStringList{u"Delete from sinvdet where sinvdetid=103"_s});

    // With a schema, and without a delete for a row that was never stored.
    m->QueryStrList.Clear();
    m->companyname = u"acct."_s;
    m->ClearList();
    loadRows(2);
    // Index 1 is the entry of row 2. Only item's list is changed and qty's still holds 102, so the
    // single delete expected below shows that the record ids are taken from item.
    item->RecIDList().SetString(1, u"2=0"_s);
    m->DeleteRow(2, 1);
    m->DeleteRow(2, 1);
    m->DeleteExtraRows();
    EXPECT_EQ(listOf(m->QueryStrList), QStringList{u"Delete from acct.sinvdet where sinvdetid=101"_s});
    EXPECT_EQ(m->GetRowCount(2), 0);
}

TEST_F(Values, InsertingRows) {
    loadRows(3);
    // Row 4 comes right after the last row: an empty entry is added, yet the count stays 3.
    // Inserting at 2 then moves i2 and i3 down, and the count becomes 5, taking in the entry added
    // first.
    m->InsertRow(2, 4);
    EXPECT_EQ(qty->FieldValList()[3], u"4=");
    EXPECT_EQ(m->GetRowCount(2), 3);
    m->InsertRow(2, 2);
    EXPECT_EQ(listOf(item->FieldValList()), (QStringList{u"1=i1"_s, u"2="_s, u"3=i2"_s, u"4=i3"_s, u"5="_s}));
    EXPECT_EQ(m->GetRowCount(2), 5);
    EXPECT_EQ(item->OldFieldValList().Count(), 3);
    m->InsertRow(2, 9);   // not the next row: nothing
    EXPECT_EQ(item->FieldValList().Count(), 5);
    m->AddGridRow(2);
    EXPECT_EQ(m->GetFieldValue(item, 6), QString());
    // The added row has an entry with empty text, so it exists although it reads the same as a
    // missing row.
    EXPECT_TRUE(m->IsFieldValExists(item, 6));
    // Frames are numbered from 1 and there are two, so 3 and 0 are both out of range and throw.
    EXPECT_THROW(m->InsertRow(3, 1), EListError);
    EXPECT_THROW(m->GetRowCount(0), EListError);
}

TEST_F(Values, FieldDataForTheMasterDataMap) {
    loadRows(1);
    m->PrimaryTableId = 5001;
    m->companyname = u"acct."_s;
    TFieldData d;
    struct Case {
        QString name;
        bool newTrans;
        QString value, old, type, table;
    };
    // SINVID is no field of the document: the primary table's name plus "id" is answered from
    // PrimaryTableId, with 0 as the old value in a new transaction.
    const Case cases[] = {
        {u"__autoinc"_s, false, u"1"_s, u"1"_s, u"n"_s, QString()},
        {u"__autoinc"_s, true, u"1"_s, u"0"_s, u"n"_s, QString()},
        {u"__autodec"_s, false, u"-1"_s, u"-1"_s, u"n"_s, QString()},
        {u"SINVID"_s, false, u"5001"_s, u"5001"_s, u"n"_s, u"acct.sinv"_s},
        {u"SINVID"_s, true, u"5001"_s, u"0"_s, u"n"_s, u"acct.sinv"_s},
        {u"qty"_s, false, u"1"_s, u"1"_s, u"n"_s, u"acct.sinvdet"_s},   // row 3 falls back to row 1
        {u"docno"_s, false, QString(), QString(), QString(), QString()},   // nothing submitted
        {u"nosuch"_s, false, QString(), QString(), QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        m->NewTrans = c.newTrans;
        // Left over on purpose: a name that yields nothing must still overwrite the value with an
        // empty one.
        d.Value = u"stale"_s;
        m->GetFieldData(c.name, 3, &d);
        EXPECT_EQ(d.Value, c.value);
        EXPECT_EQ(d.OldValue, c.old);
        EXPECT_EQ(d.datatype, c.type);
        EXPECT_EQ(d.table, c.table);
    }
    // A null target must be accepted; the call only has to return.
    m->GetFieldData(u"qty"_s, 1, nullptr);
    // A row inserted after the load has no as-loaded entries: they read empty.
    m->InsertRow(2, 1);
    // The new row 1 is empty, but the insertion did not shift the as-loaded list, which still has
    // 1=1 for that row number.
    m->GetFieldData(u"qty"_s, 1, &d);
    EXPECT_EQ(d.Value, QString());
    EXPECT_EQ(d.OldValue, u"1");
}

TEST_F(Values, RecordIdEntriesAndLookups) {
    // The numbers are padded on the right to 3, 5 and 15 characters, followed by the table name.
    // The next line fills all three columns; one digit more in any of them throws.
    EXPECT_EQ(m->RecordIdEntry(1, 1, 12345, u"sinv"_s), u"1  1    12345          sinv");
    EXPECT_EQ(m->RecordIdEntry(999, 99999, 999999999999999.0, u"t"_s), u"99999999999999999999999t");
    EXPECT_THROW(m->RecordIdEntry(1000, 1, 1, u"t"_s), EListError);
    EXPECT_THROW(m->RecordIdEntry(1, 100000, 1, u"t"_s), EListError);
    EXPECT_THROW(m->RecordIdEntry(1, 1, 1234567890123456.0, u"t"_s), EListError);

    m->RecordIdList.Add(m->RecordIdEntry(2, 1, 300, u"sinvdet"_s));
    m->RecordIdList.Add(m->RecordIdEntry(1, 1, 200, u"sinv"_s));
    m->RecordIdList.Add(m->RecordIdEntry(1, 1, 201, u"sinv"_s));
    m->RecordIdList.Add(m->RecordIdEntry(12, 10, 400, u"x"_s));
    // Records 200 and 201 both match 1, 1; the one added first is returned.
    EXPECT_EQ(m->GetParentDocId(1, 1), 200);
    EXPECT_EQ(m->GetParentDocId(12, 10), 400);
    // The entry for 12, 10 must not pass for 1, 10.
    EXPECT_EQ(m->GetParentDocId(1, 10), 0);
    EXPECT_EQ(m->GetTableId(u"sinv"_s), 200);
    EXPECT_EQ(m->GetTableId(u"SINV"_s), 0);
    loadRows(2);
    EXPECT_EQ(m->GetRecId(2, 2), 102);
    // An unknown frame gives 0 here, where InsertRow throws.
    EXPECT_EQ(m->GetRecId(3, 1), 0);
}

}  // namespace
