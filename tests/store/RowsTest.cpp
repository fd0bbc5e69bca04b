// Rows of the buffer: deleting rows with their sub-form rows, inserting and adding rows, counts,
// sub-form totals and id elements, record ids of rows and the notes kept for a service host.
#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "uXDS.h"

using namespace Qt::StringLiterals;

namespace {

// Drives the row operations of the store over an item grid (frame 2) and its batch sub-form (frame
// 3), then reads the buffer back. A deleted record stays in FieldList with row -1 and is merely
// marked, so the tests read rowsOf and parentsOf to see the survivors renumbered and the old
// numbers kept. Deleted record ids and the row notes for a service host collect in separate lists
// on the store, and these grow from call to call until cleared.
class Rows : public storetest::RecordedStore {
protected:
    void SetUp() override {
        RecordedStore::SetUp();
        gf().MobileWSFlag = true;
        store->SetPrimaryTableName(u"sinv"_s);
    }
    // Sub-form rows 1-2 under item row 1, 3-4 under 2, 5-6 under 3.
    void batches() {
        for (int r = 1; r <= 6; ++r) batch(r, (r + 1) / 2, u"b%1"_s.arg(r));
    }
    // Gives value:parent/old parent for each record of the field in buffer order, deleted ones
    // included; a record that was not deleted shows 0 as its old parent.
    QStringList parentsOf(const QString& field) const {
        QStringList out;
        for (const auto& e : store->FieldList)
            if (e->FieldName == field)
                out << u"%1:%2/%3"_s.arg(e->Value).arg(e->ParentRowNo).arg(e->OldParentRow);
        return out;
    }
};

TEST_F(Rows, DeleteRowClosesTheGap) {
    items(4, true);
    store->DeleteRow(2, 2);
    EXPECT_EQ(rowsOf(u"item"_s), (QStringList{u"i1@1"_s, u"i2@-1/2"_s, u"i3@2"_s, u"i4@3"_s}));
    EXPECT_EQ(store->GetRowCount(2), 3);
    EXPECT_EQ(store->RowCount(2), 3);
    // Deleted record ids are kept per frame, whatever the mode; off a service host nothing else.
    EXPECT_EQ(store->subgrid_del_recid_list.toQStringList(), QStringList{u"DC2=102,"_s});
    EXPECT_EQ(store->ins_del_rows.Count(), 0);
    // Row numbers are those after the first deletion: row 3 is now i4, so id 104 joins the list
    // and not 103.
    store->DeleteRow(2, 3);
    EXPECT_EQ(store->subgrid_del_recid_list.toQStringList(), QStringList{u"DC2=102,104,"_s});
}

// Removing item row 2 marks b3 and b4 deleted and remembers both their own old rows and old parent
// 2. The later batches then close up twice: b5 goes from row 5 to 3 and its parent from 3 to 2.
// Asking for parent -1 counts 0, so the deleted records are not taken for a group of their own.
TEST_F(Rows, DeletingAParentRowTakesItsSubFormRows) {
    items(3);
    batches();
    store->DeleteRow(2, 2);
    EXPECT_EQ(rowsOf(u"batch"_s),
              (QStringList{u"b1@1"_s, u"b2@2"_s, u"b3@-1/3"_s, u"b4@-1/4"_s, u"b5@3"_s, u"b6@4"_s}));
    EXPECT_EQ(parentsOf(u"batch"_s),
              (QStringList{u"b1:1/0"_s, u"b2:1/0"_s, u"b3:-1/2"_s, u"b4:-1/2"_s, u"b5:2/0"_s, u"b6:2/0"_s}));
    EXPECT_EQ(rowsOf(u"item"_s), (QStringList{u"i1@1"_s, u"i2@-1/2"_s, u"i3@2"_s}));
    EXPECT_EQ(store->GetSubFormRowCount(3, 2), 2);
    EXPECT_EQ(store->GetSubFormLastRow(3, 2), 4);
    EXPECT_EQ(store->GetSubFormRowCount(3, -1), 0);
}

TEST_F(Rows, ServiceHostNotesInsertedAndDeletedRows) {
    gf().IsService = true;
    items(5);
    // Every new grid row was noted as inserted once.
    EXPECT_EQ(store->ins_del_rows.toQStringList(), QStringList{u"DC2=i1,i2,i3,i4,i5,"_s});
    store->ins_del_rows.Clear();
    store->DeleteRow(2, 2);
    EXPECT_EQ(store->ins_del_rows.toQStringList(), QStringList{u"DC2=d2,"_s});
    store->DeleteRow(2, 4);
    EXPECT_EQ(store->ins_del_rows.toQStringList(), QStringList{u"DC2=d2,d4,"_s});
    store->ins_del_rows.Clear();
    // With the third argument true the note is d* for the frame instead of a row number. A second
    // such call does not repeat it, and a later single-row deletion adds nothing beside it.
    store->DeleteRow(2, 1, true);
    store->DeleteRow(2, 1, true);
    store->DeleteRow(2, 1, false);
    EXPECT_EQ(store->ins_del_rows.toQStringList(), QStringList{u"DC2=d*,"_s});
    // A dependent call notes nothing.
    store->ins_del_rows.Clear();
    store->depCall = true;
    store->SubmitValue(u"item"_s, 9, u"x"_s, {}, 0, 0, 0);
    EXPECT_EQ(store->ins_del_rows.Count(), 0);
}

TEST_F(Rows, InsertRowMovesLaterRows) {
    items(3);
    // Switched on after the rows are filled, so that the three initial rows leave no notes and the
    // list holds just what InsertRow adds.
    gf().IsService = true;
    store->InsertRow(2, 2);
    EXPECT_EQ(rowsOf(u"item"_s), (QStringList{u"i1@1"_s, u"i2@3"_s, u"i3@4"_s}));
    EXPECT_EQ(store->ins_del_rows.toQStringList(), QStringList{u"DC2=i2,"_s});
    store->InsertRow(2, 5);   // after the last row: nothing moves, nothing is noted
    EXPECT_EQ(store->ins_del_rows.toQStringList(), QStringList{u"DC2=i2,"_s});
    // Filling the opened row notes nothing new.
    store->SubmitValue(u"item"_s, 2, u"new"_s, {}, 0, 0, 0);
    EXPECT_EQ(store->ins_del_rows.toQStringList(), QStringList{u"DC2=i2,"_s});
}

// Opening item row 2 must also raise the parent numbers of the batches from that row on, or they
// would hang under the wrong item: b3 and b4 follow i2 from 2 to 3, b5 and b6 follow i3 from 3 to
// 4.
TEST_F(Rows, InsertFrameRowMovesSubFormParents) {
    items(3);
    batches();
    store->InsertFrameRow(2, 2);
    EXPECT_EQ(rowsOf(u"item"_s), (QStringList{u"i1@1"_s, u"i2@3"_s, u"i3@4"_s}));
    EXPECT_EQ(parentsOf(u"batch"_s),
              (QStringList{u"b1:1/0"_s, u"b2:1/0"_s, u"b3:3/0"_s, u"b4:3/0"_s, u"b5:4/0"_s, u"b6:4/0"_s}));
}

TEST_F(Rows, AddGridRowFillsEveryFieldOfTheFrame) {
    items(3);
    store->AddGridRow(2);
    EXPECT_EQ(store->GetFieldValue(u"item"_s, 4), QString());
    EXPECT_EQ(store->GetFieldValue(u"qty"_s, 4), u"0");
    EXPECT_EQ(store->GetFieldValue(u"rate"_s, 4), u"0");
    EXPECT_EQ(store->GetRowCount(2), 4);
    // The three filled rows hold two records each, and the added row brings one for each of item,
    // qty and rate, which gives nine. Text starts empty and numbers start at 0.
    EXPECT_EQ(store->FieldList.size(), 6u + 3u);
    EXPECT_THROW(store->RowCount(9), EListError);
}

// Deleting one sub-form row remembers its old row (b2 keeps 2) and closes the gap. Dropping the
// whole breakup of parent 2 marks its rows -1 with old row 0, so their former place is not kept.
TEST_F(Rows, DeleteSubFormRowsAndBreakups) {
    items(2);
    for (int r = 1; r <= 4; ++r) batch(r, (r + 1) / 2, u"b%1"_s.arg(r));
    store->DeleteSubFormRow(3, 1, 2);
    EXPECT_EQ(rowsOf(u"batch"_s), (QStringList{u"b1@1"_s, u"b2@-1/2"_s, u"b3@2"_s, u"b4@3"_s}));
    store->DeleteSubFormBreakup(3, 2);
    EXPECT_EQ(rowsOf(u"batch"_s), (QStringList{u"b1@1"_s, u"b2@-1/2"_s, u"b3@-1/0"_s, u"b4@-1/0"_s}));
}

TEST_F(Rows, SubFormTotalsAndIdElements) {
    items(1);
    batch(1, 1, u"a"_s, u"10"_s);
    batch(2, 1, u"b"_s, u"2.5"_s);
    batch(3, 1, u"c"_s, u"x"_s);
    batch(4, 2, u"d"_s, u"100"_s);
    store->GetFieldRec(u"bqty"_s, 2)->Value.clear();   // an emptied value counts as 0
    // Row 1 gives 10, the emptied row 2 gives 0 and is rewritten as 0, and the x in row 3 is
    // logged as an error and adds nothing. Row 4 belongs to parent 2 and stays out. The field name
    // may be in upper case here.
    EXPECT_EQ(store->GetBreakupCumilation(3, 1, u"BQTY"_s), 10);
    EXPECT_EQ(store->GetFieldRec(u"bqty"_s, 2)->Value, u"0");
    EXPECT_TRUE(errorLog().contains(u"\\uStoreData\\GetBreakupCumilation - "_s)) << errorLog().toStdString();
    store->GetFieldRec(u"bqty"_s, 3)->Value = u"0.1"_s;
    store->GetFieldRec(u"bqty"_s, 2)->Value = u"0.2"_s;
    // The comparison is exact, so the sum must not carry binary rounding: 10, 0.2 and 0.1 added as
    // plain doubles come out just below 10.3.
    EXPECT_EQ(store->GetBreakupCumilation(3, 1, u"bqty"_s), 10.3);

    // One call gives each of the three rows under parent 1 its own id element; row 4, under parent
    // 2, gets none.
    store->AddSubFormIdElement(u"itemid"_s, u"n"_s, u"7"_s, 70, 3, 1, true);
    QStringList ids;
    for (const auto& e : store->FieldList)
        if (e->FieldName == u"itemid") ids << u"%1@%2^%3"_s.arg(e->Value).arg(e->RowNo).arg(e->ParentRowNo);
    EXPECT_EQ(ids, (QStringList{u"7@1^1"_s, u"7@2^1"_s, u"7@3^1"_s}));
    // With the last argument true the record ids decide, so the same text 7 counts as changed once
    // the id goes from 70 to 71.
    EXPECT_FALSE(store->CheckIdFieldChanged(u"itemid"_s, u"7"_s, 3, 1, 70, true));
    EXPECT_TRUE(store->CheckIdFieldChanged(u"itemid"_s, u"7"_s, 3, 1, 71, true));
    // Texts compare trimmed and in lower case; the field name must be given in lower case.
    EXPECT_FALSE(store->CheckIdFieldChanged(u"batch"_s, u" D "_s, 3, 2, 0, false));
    EXPECT_TRUE(store->CheckIdFieldChanged(u"batch"_s, u"e"_s, 3, 2, 0, false));
    // The stored text is d, so e would be a change, but the upper-case name finds no record and
    // the answer is unchanged.
    EXPECT_FALSE(store->CheckIdFieldChanged(u"BATCH"_s, u"e"_s, 3, 2, 0, false));
}

TEST_F(Rows, RecordIdsOfRows) {
    items(2, true);
    EXPECT_EQ(store->GetFrameRowRecordId(2, 2), 102);
    EXPECT_EQ(store->GetFrameRowRecordId(2, 3), 0);
    // The first frame of the table without a row-1 id gives way to the next one that has one.
    store->RecordIdList.Add(store->RecordIdEntry(1, 2, 5, u"SINV"_s));
    store->RecordIdList.Add(store->RecordIdEntry(2, 1, 9, u"SINVDET"_s));
    EXPECT_EQ(store->GetTableRecordId(u"sinvdet"_s), 9);
    // An entry for this table exists, but for row 2, and just row 1 counts as the id of a table,
    // so the result is 0.
    EXPECT_EQ(store->GetTableRecordId(u"sinv"_s), 0);
    store->InitRecordIds();
    EXPECT_EQ(store->GetFrameRowRecordId(2, 2), 0);
}

TEST_F(Rows, SubFormRecordNeedsItsParentsRecordId) {
    items(2);
    batch(1, 2, u"a"_s);
    // This index is taken before docno is submitted, so the later call relies on the new record
    // not landing ahead of the batch in FieldList.
    const int i = store->GetFieldIndex(u"batch"_s, 1);
    const int header = [&] {
        store->SubmitValue(u"docno"_s, 1, u"A"_s, {}, 0, 0, 0);
        return store->GetFieldIndex(u"docno"_s, 1);
    }();
    store->SubmitParentRecordId(header);   // not a sub-form record: nothing to submit
    try {
        store->SubmitParentRecordId(i);
        FAIL() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), u"ParentRecordId improper");
    }
    // The parent id that was looked up is traced before the error is raised, so the trace names
    // the frame and rows at fault. Item row 2 was filled without a record id, hence the 0.
    EXPECT_TRUE(traces.contains(u"Parent RecordId for Frame No 3, Row 1 Parent Row 2 is 0"_s));
}

TEST_F(Rows, AutoNumberRecordsOfTheWrittenRecordGetItsId) {
    // The settings object owns the records.
    if (!gf().AutoGenData) gf().AutoGenData = std::make_unique<QList<pAutoGenRec>>();
    // Holds plain copies of the pointers for the checks below and must not delete them.
    std::vector<pAutoGenRec> recs;
    const auto add = [&](const QString& transid, int row, const QString& table) {
        recs.push_back(new TAutoGenRec);
        recs.back()->Transid = transid;
        recs.back()->Rowno = row;
        recs.back()->TableName = table;
        gf().AutoGenData->append(recs.back());
    };
    add(u"sinv"_s, 1, u"SINV"_s);
    add(u"sinv"_s, 2, u"sinv"_s);
    add(u"sord"_s, 1, u"sinv"_s);
    store->TableName = u"sinv"_s;
    store->NewRecId = 55;
    // A record takes the new id when transaction, row and table all match, the table without
    // regard to case. The first record fits through SINV, the second fails on its row and the
    // third on its transaction.
    store->UpdateAutoGenRecordIds(1);
    EXPECT_EQ(recs[0]->RecordId, 55);
    EXPECT_TRUE(recs[0]->RecordidUpdated);
    EXPECT_EQ(recs[1]->RecordId, 0);
    EXPECT_EQ(recs[2]->RecordId, 0);
    store->NewRecId = 56;
    store->UpdateAutoGenRecordIds(1);   // an updated record keeps its id
    EXPECT_EQ(recs[0]->RecordId, 55);
}

}  // namespace
