// The grid row map: entries moved by inserts and deletes, static entries, translations between
// the three numberings and the trace lines of each change.
#include <gtest/gtest.h>

#include "StoreTestSupport.h"

using namespace Qt::StringLiterals;

namespace {

// Runs each change and lookup of the store's row map on small hand-made lists and compares the
// whole map afterwards. Entries go in through the store's own calls, the test then changes or
// translates them, and entries() flattens RowList in list order, so both the numbers and the
// position of an entry count. The changes edit one shared list, which is why the table of cases
// empties and refills it before each case.
class RowMap : public storetest::RecordedStore {
protected:
    // "frame,screen,page,stored,parentpage" of every entry in list order.
    QStringList entries() const {
        QStringList out;
        for (const auto& r : store->RowList)
            out << u"%1,%2,%3,%4,%5"_s.arg(r->FrmNo).arg(r->SgRow).arg(r->PgRow).arg(r->SdRow).arg(r->PPgRow);
        return out;
    }
    // Screen, page and stored numbers start out equal, so a change that moves just one of the
    // numberings shows at once.
    void threeRows() {
        for (int r = 1; r <= 3; ++r) store->AddRowRec(1, r, r, r, 0);
    }
};

TEST_F(RowMap, EmptyMapTranslatesNothing) {
    EXPECT_EQ(store->Sg2Pg(1, 1), -1);
    EXPECT_EQ(store->PrPg2Sd(1, 1, 1), -1);
    EXPECT_EQ(store->GetSubRowCount(1, 1), 0);
    EXPECT_EQ(store->FindRowRec(1, 1), -1);
}

// Inserting screen row 2 turns the old rows 2 and 3 into 3 and 4, yet the new entry lands at list
// index 2, behind the old row 2. List order therefore stops following row order. A static insert
// raises just the screen numbers: old row 2 becomes screen 3 while its page and stored rows stay
// 2.
TEST_F(RowMap, ChangesMoveTheLaterRowsOfTheFrame) {
    struct Case {
        const char* name;
        std::function<void(TStoreData&)> change;
        QStringList after;
    } cases[] = {
        {"delete screen row", [](TStoreData& s) { s.DeleteRowRec(1, 2); }, {u"1,1,1,1,0"_s, u"1,2,2,2,0"_s}},
        {"delete missing screen row still closes the gap",
         [](TStoreData& s) { s.RowList.erase(s.RowList.begin() + 1); s.DeleteRowRec(1, 2); },
         {u"1,1,1,1,0"_s, u"1,2,2,2,0"_s}},
        {"insert", [](TStoreData& s) { s.InsertRowRec(1, 2, 2, 2, 0); },
         {u"1,1,1,1,0"_s, u"1,3,3,3,0"_s, u"1,2,2,2,0"_s, u"1,4,4,4,0"_s}},
        {"insert static", [](TStoreData& s) { s.InsertStaticRowRec(1, 2); },
         {u"1,1,1,1,0"_s, u"1,3,2,2,0"_s, u"1,2,0,0,0"_s, u"1,4,3,3,0"_s}},
        {"delete stored row", [](TStoreData& s) { s.DelRowRecWithSdRow(1, 2); }, {u"1,1,1,1,0"_s, u"1,2,2,2,0"_s}},
        {"delete missing stored row", [](TStoreData& s) { s.DelRowRecWithSdRow(1, 7); },
         {u"1,1,1,1,0"_s, u"1,2,2,2,0"_s, u"1,3,3,3,0"_s}},
        {"other frame untouched",
         [](TStoreData& s) { s.AddRowRec(2, 1, 1, 1, 0); s.AddRowRec(2, 2, 2, 2, 0); s.DeleteRowRec(1, 1); },
         {u"1,1,1,1,0"_s, u"1,2,2,2,0"_s, u"2,1,1,1,0"_s, u"2,2,2,2,0"_s}},
        {"set existing and missing",
         [](TStoreData& s) { s.SetRowRec(1, 2, 7, 8, 9); s.SetRowRec(3, 5, 1, 2, 3); },
         {u"1,1,1,1,0"_s, u"1,2,7,8,9"_s, u"1,3,3,3,0"_s, u"3,5,1,2,3"_s}},
        {"delete frame list", [](TStoreData& s) { s.AddRowRec(2, 1, 1, 1, 0); s.DeleteRowList(1); },
         {u"2,1,1,1,0"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->ClearRowList();
        threeRows();
        c.change(*store);
        EXPECT_EQ(entries(), c.after);
    }
}

// The insert at row 1 and its deletion push the static entries down and back up, and their zeros
// must survive both moves.
TEST_F(RowMap, StaticEntriesNeverGetPageOrStoredRows) {
    store->AddStaticRowRec(1, 1);
    store->AddStaticRowRec(1, 2);
    store->InsertRowRec(1, 1, 1, 1, 0);
    store->DeleteRowRec(1, 1);
    EXPECT_EQ(entries(), (QStringList{u"1,1,0,0,0"_s, u"1,2,0,0,0"_s}));
    EXPECT_EQ(store->RowRec, nullptr);   // the entry last made is gone
}

TEST_F(RowMap, InsertOutsideTheListRaisesAfterMoving) {
    threeRows();
    // No entry has screen row 5 or more, so this call moves nothing. The static insert at -1 then
    // raises all three screen rows before its list index is refused, which gives 2, 3 and 4 with
    // no new entry.
    EXPECT_THROW(store->InsertRowRec(1, 5, 5, 5, 0), EListError);
    EXPECT_THROW(store->InsertStaticRowRec(1, -1), EListError);
    EXPECT_EQ(entries(), (QStringList{u"1,2,1,1,0"_s, u"1,3,2,2,0"_s, u"1,4,3,3,0"_s}));
}

// Page 2 of frame 2 occurs twice, under parent pages 1 and 2. Pg2Sg takes the earlier entry,
// screen row 1, while PrPg2Sd also matches the parent page and reaches stored row 7. FindRowRec
// answers with a zero-based list index.
TEST_F(RowMap, TranslationsTakeTheFirstMatchOfTheFrame) {
    store->AddRowRec(1, 1, 1, 4, 0);
    store->AddRowRec(2, 1, 2, 5, 1);
    store->AddRowRec(2, 2, 1, 6, 2);
    store->AddRowRec(2, 3, 2, 7, 2);
    EXPECT_EQ(store->Sg2Pg(2, 3), 2);
    EXPECT_EQ(store->Pg2Sg(2, 2), 1);
    EXPECT_EQ(store->Pg2Sd(2, 1), 6);
    EXPECT_EQ(store->Sg2Sd(1, 1), 4);
    EXPECT_EQ(store->Sd2Sg(2, 7), 3);
    EXPECT_EQ(store->Sd2Pg(2, 5), 2);
    EXPECT_EQ(store->Sd2Pg(1, 5), -1);
    EXPECT_EQ(store->PrPg2Sd(2, 2, 2), 7);
    EXPECT_EQ(store->GetSubRowCount(2, 2), 2);
    EXPECT_EQ(store->FindRowRec(2, 2), 2);
}

TEST_F(RowMap, ChangesAreTraced) {
    traces.clear();
    store->AddRowRec(1, 2, 3, 4, 5);
    store->DelRowRecWithSdRow(1, 4);
    EXPECT_EQ(traces, (QStringList{u"  Adding RowRec. FrameNo= 1"_s, u"    SgRow= 2"_s, u"    PgRow= 3"_s,
                                   u"    SdRow= 4"_s, u"    PPgRow= 5"_s, u"  Deleting RowRec with sdrow. FrameNo= 1"_s,
                                   u"    SdRow= 4"_s}));
}

}  // namespace
