// The transaction buffer: the value rule, the submit forms, lookups, sort orders, the record-id
// list, the currency-decimal check and the datasets a transid change re-creates.
#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "uXDS.h"

using namespace Qt::StringLiterals;

namespace {

// The fixture sets the primary table before each test, after the base class has built the store
// and the model.
class Buffer : public storetest::RecordedStore {
protected:
    void SetUp() override {
        RecordedStore::SetUp();
        gf().MobileWSFlag = true;   // no column probe: the recording connection has no tables
        store->SetPrimaryTableName(u"sinv"_s);
    }
    // Gives the first entry of a field and does not check for a second. For an absent field the
    // index is -1, which turns into a huge size_t, so at() throws instead of reading past the
    // list.
    const TFieldRec& only(const QString& field) {
        const int i = store->GetFieldFirstIndex(field);
        EXPECT_GE(i, 0) << field.toStdString();
        return *store->FieldList.at(size_t(i));
    }
};

// Numbers lose their thousands separators but keep their decimals as typed, text keeps spaces and
// commas, and a date from before 1901 or a blank one is stored empty. ZeroValue is false just for
// the number that came from empty input.
TEST_F(Buffer, ValueRuleNormalisesByType) {
    struct Case {
        QString type, in, stored;
        bool zero;
    } cases[] = {
        {u"n"_s, QString(), u"0"_s, false},
        {u"n"_s, u"1,250.50"_s, u"1250.50"_s, true},
        {u"N"_s, u"7"_s, u"7"_s, true},
        {u"c"_s, u" a,b "_s, u" a,b "_s, true},
        {u"d"_s, u"31/12/1900"_s, QString(), true},
        {u"d"_s, u"01/01/1901"_s, u"01/01/1901"_s, true},
        {u"d"_s, u" / / "_s, QString(), true},
    };
    int row = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE((c.type + u' ' + c.in).toStdString());
        store->SetFieldValue(u"f"_s, c.type, u"sinv"_s, c.in, QString(), row, 0, 0, 1, 0, false);
        // Each case has a row of its own, so it cannot overwrite the one before. Looking up "F"
        // for an entry made as "f" shows that case does not matter; row moves on after the call.
        const pFieldRec e = store->GetFieldRec(u"F"_s, row++);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Value, c.stored);
        EXPECT_EQ(e->ZeroValue, c.zero);
        EXPECT_EQ(e->DataType, c.type.toLower());
        EXPECT_EQ(e->TableName, u"SINV");
    }
    // An empty old number is "0"; a date that is not a date is the caller's error.
    EXPECT_EQ(store->GetOldValue(u"f"_s, 1), u"0");
    EXPECT_THROW(store->SetFieldValue(u"f"_s, u"d"_s, u"sinv"_s, u"31/31/2020"_s, {}, 9, 0, 0, 1, 0, false),
                 EConvertError);
    // Image values never enter the buffer.
    const size_t before = store->FieldList.size();
    store->SetFieldValue(u"pic"_s, u"i"_s, u"sinv"_s, u"a.png"_s, {}, 1, 0, 0, 1, 0, false);
    EXPECT_EQ(store->FieldList.size(), before);
}

TEST_F(Buffer, EntriesAreKeyedByFieldTableAndRow) {
    store->SetFieldValue(u"docno"_s, u"c"_s, u"sinv"_s, u"A1"_s, {}, 1, 0, 0, 1, 0, false);
    store->SetFieldValue(u"DOCNO"_s, u"c"_s, u"SINV"_s, u"A2"_s, {}, 1, 5, 0, 1, 0, false);
    // The second call differs only in letter case, so it updates the entry to "A2" instead of
    // adding one.
    EXPECT_EQ(store->FieldList.size(), 1u);
    EXPECT_EQ(store->GetFieldValue(u"docno"_s, 1), u"A2");
    // The id 5 came with the second submit and is set by the lookup just above, so it must be read
    // right after that lookup.
    EXPECT_EQ(store->LastIdValue, 5);
    store->SetFieldValue(u"docno"_s, u"c"_s, u"other"_s, u"B"_s, {}, 1, 0, 0, 1, 0, false);
    store->SetFieldValue(u"docno"_s, u"c"_s, u"sinv"_s, u"C"_s, {}, -1, 0, 0, 1, 0, false);
    store->SetFieldValue(u"docno"_s, u"c"_s, u"sinv"_s, u"D"_s, {}, -1, 0, 0, 1, 0, false);
    // One entry for sinv row 1, one for the other table and two for row -1: entries with row -1
    // are appended each time and never matched.
    EXPECT_EQ(store->FieldList.size(), 4u);
    // A miss leaves the last id alone.
    EXPECT_EQ(store->GetFieldValue(u"docno"_s, 7), QString());
    EXPECT_EQ(store->LastIdValue, 5);
}

TEST_F(Buffer, AutoValueSurvivesOnlyTheSameValue) {
    store->SubmitValue(u"docno"_s, 1, u"S-1"_s, {}, 0, 0, 0);
    // The flag is set by hand, as SubmitValue does not take it; the same value then leaves it, and
    // a different one clears it.
    store->GetFieldRec(u"docno"_s, 1)->AutoValue = true;
    store->SubmitValue(u"docno"_s, 1, u"S-1"_s, {}, 0, 0, 0);
    EXPECT_TRUE(store->GetFieldRec(u"docno"_s, 1)->AutoValue);
    store->SubmitValue(u"docno"_s, 1, u"typed"_s, {}, 0, 0, 0);
    EXPECT_FALSE(store->GetFieldRec(u"docno"_s, 1)->AutoValue);
}

TEST_F(Buffer, SubmitValueFollowsTheModel) {
    // The row asked for is 5, yet the entry is found in row 1. Grid fields such as qty keep the
    // row they are given.
    store->SubmitValue(u"docno"_s, 5, u"A1"_s, {}, 0, 0, 0);   // a header field lives in row 1
    EXPECT_EQ(store->GetFieldValue(u"docno"_s, 1), u"A1");
    EXPECT_EQ(only(u"docno"_s).fld, model->GetField(u"docno"_s));
    EXPECT_EQ(only(u"docno"_s).PrimaryTable, u'a');
    store->SubmitValue(u"qty"_s, 3, u"2"_s, {}, 0, 0, 0);
    EXPECT_EQ(only(u"qty"_s).RowNo, 3);
    EXPECT_EQ(only(u"qty"_s).PrimaryTable, u'b');
    EXPECT_EQ(only(u"qty"_s).Orders, model->GetField(u"qty"_s)->orderno);
    store->SubmitValue(u"bqty"_s, 1, u"2"_s, {}, 0, 0, 0);
    EXPECT_EQ(only(u"bqty"_s).PrimaryTable, u'x');
    // A table's name + "id" is kept as a number that is never saved; other unknown names are not.
    store->SubmitValue(u"sinvdetid"_s, 2, u"55"_s, {}, 0, 0, 0);
    EXPECT_EQ(only(u"sinvdetid"_s).DataType, u"n");
    EXPECT_TRUE(only(u"sinvdetid"_s).TableName.isEmpty());
    const size_t before = store->FieldList.size();
    store->SubmitValue(u"nosuch"_s, 1, u"x"_s, {}, 0, 0, 0);
    store->SubmitValue(u"id"_s, 1, u"x"_s, {}, 0, 0, 0);
    EXPECT_EQ(store->FieldList.size(), before);
}

// DirectSubmitValue appends without looking for an entry of the same field and row, so two values
// stand at row 2 and a lookup gives the first. SetRecFieldValue matches by record id instead of by
// row.
TEST_F(Buffer, DirectAndRecordSubmitsAppendOrMatchByRecordId) {
    const pFld qty = model->GetField(u"qty"_s);
    store->DirectSubmitValue(qty, u"1,000"_s, {}, 2, 0, 0, 0);
    store->DirectSubmitValue(qty, u"3"_s, {}, 2, 0, 0, 0);
    EXPECT_EQ(rowsOf(u"qty"_s), (QStringList{u"1000@2"_s, u"3@2"_s}));
    EXPECT_EQ(store->GetFieldRec(qty, 2), store->FieldList[0].get());

    store->FieldOrder = 9;
    store->SetRecFieldValue(u"note"_s, u"c"_s, u"sinvdet"_s, u"a"_s, {}, 1, 0, 0, 2, 77, false);
    // The id 77 passed in serves for matching and is not stored in the new entry, so looking for
    // it still finds nothing.
    ASSERT_EQ(store->GetRecIndex(u"note"_s, u"sinvdet"_s, 77), -1);   // a new entry is a new record
    pFieldRec note = store->GetFieldRec(u"note"_s, 1);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->Orders, 9);
    EXPECT_EQ(note->fld, nullptr);
    // With the id set by hand the next call finds the entry, and both its value and its row
    // change: a@1 becomes b@4 with no second entry.
    note->RecordId = 77;
    store->SetRecFieldValue(u"NOTE"_s, u"c"_s, u"SINVDET"_s, u"b"_s, {}, 4, 0, 0, 2, 77, false);
    EXPECT_EQ(rowsOf(u"note"_s), QStringList{u"b@4"_s});
    // Record id 0 never matches, even where entries carry it.
    EXPECT_EQ(store->GetRecIndex(u"qty"_s, u"sinvdet"_s, 0), -1);
}

TEST_F(Buffer, SortOrdersAndPositionLists) {
    store->SubmitValue(u"bqty"_s, 1, u"1"_s, {}, 0, 0, 0);
    store->SubmitValue(u"qty"_s, 2, u"2"_s, {}, 0, 0, 0);
    store->SubmitValue(u"qty"_s, 1, u"1"_s, {}, 0, 0, 0);
    store->SubmitValue(u"docno"_s, 1, u"A"_s, {}, 0, 0, 0);
    store->SetFieldValue(u"qty"_s, u"n"_s, u"sinvdet"_s, u"9"_s, {}, -1, 0, 0, 2, 0, false);
    store->SetFieldValue(u"memo"_s, u"c"_s, u"aa"_s, u"m"_s, {}, 1, 0, 0, 0, 0, false);
    store->SortFieldList(TStoreData::CompareFieldRecs);
    // AfterSort has to follow each sort, because the fields of the model keep positions in
    // FieldList that sorting makes wrong.
    store->AfterSort();
    QStringList order;
    for (const auto& e : store->FieldList) order << e->FieldName + u'@' + QString::number(e->RowNo);
    EXPECT_EQ(order, (QStringList{u"docno@1"_s, u"memo@1"_s, u"qty@-1"_s, u"qty@1"_s, u"qty@2"_s, u"bqty@1"_s}));
    // The positions count from 0 in the sorted list: docno is 0 and memo 1, so the three qty
    // entries are at 2, 3 and 4.
    EXPECT_EQ(model->GetField(u"qty"_s)->DataRows()->toQStringList(), (QStringList{u"2"_s, u"3"_s, u"4"_s}));
    EXPECT_EQ(store->GetFieldRec(model->GetField(u"qty"_s), 2)->Value, u"2");

    store->SortFieldList(TStoreData::CompareFieldRecsByFrame);
    store->AfterSort();
    order.clear();
    for (const auto& e : store->FieldList) order << e->FieldName + u'@' + QString::number(e->RowNo);
    // Ordering by frame moves only memo, from second place to first.
    EXPECT_EQ(order, (QStringList{u"memo@1"_s, u"docno@1"_s, u"qty@-1"_s, u"qty@1"_s, u"qty@2"_s, u"bqty@1"_s}));
    store->ClearFieldList();
    EXPECT_TRUE(store->FieldList.empty());
    EXPECT_EQ(model->GetField(u"qty"_s)->DataRows()->Count(), 0);
}

TEST_F(Buffer, RecordIdListKeepsItsColumns) {
    // The columns are 3 characters, then 5, then the id and the name, so 2 and 3 are padded to "2
    // " and "3    ". The id has 15 digits, which a double still holds exactly.
    store->RecordIdList.Add(store->RecordIdEntry(2, 3, 100100000000012.0, u"sinvdet"_s));
    EXPECT_EQ(store->RecordIdList[0], u"2  3    100100000000012sinvdet");
    store->RecordIdList.Add(store->RecordIdEntry(1, 1, 42, u"SINV"_s));
    EXPECT_EQ(store->GetParentDocId(2, 3), 100100000000012.0);
    EXPECT_EQ(store->GetParentDocId(2, 4), 0);
    EXPECT_EQ(store->GetParentRowNo(2, 100100000000012.0), 3);
    // Both parts must match: the id exists, but under 2 and not under 1, so the answer is 0.
    EXPECT_EQ(store->GetParentRowNo(1, 100100000000012.0), 0);
    store->SetParentDocId(u"sinv"_s, 4);
    // The id 42 entered for "SINV" is now found under 4 and row 1 as well, whatever the case of
    // the name.
    EXPECT_EQ(store->GetParentDocId(4, 1), 42);
    const int n = store->RecordIdList.Count();
    store->SetParentDocId(u"nosuch"_s, 5);
    EXPECT_EQ(store->RecordIdList.Count(), n);
    // 1000 needs four characters in a column of 3 and 123456 six in a column of 5; raising keeps
    // the later columns from shifting.
    EXPECT_THROW(store->RecordIdEntry(1000, 1, 1, u"t"_s), EListError);
    EXPECT_THROW(store->RecordIdEntry(1, 123456, 1, u"t"_s), EListError);
}

TEST_F(Buffer, CurrencyDecimalsSetFieldDecimals) {
    QStringList refreshed;
    store->RefreshCurrencyFld = [&](pFld f) { refreshed << f->FieldName; };
    // Lowering the decimals to 1 first makes the change to 2 visible. It also shows that the limit
    // is the field's defined 2 decimals and not its present value.
    model->GetField(u"amount"_s)->Dec = 1;
    // Groups are parted by "~", each a number of decimals followed by field names: 2 for amount
    // and rate, 1 for qty. The unknown name is passed over without an error.
    store->CheckCurrencyDecimals(u"2,amount,rate,nosuch~1,qty"_s, 1);
    EXPECT_EQ(refreshed, (QStringList{u"amount"_s, u"qty"_s}));
    EXPECT_EQ(model->GetField(u"amount"_s)->Dec, 2);
    EXPECT_EQ(model->GetField(u"qty"_s)->Dec, 1);

    try {
        store->CheckCurrencyDecimals(u"x,amount"_s, 1);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"MvrCurrencyDec field is having invalid decimal value");
    }
    try {
        // The groups are applied in order, so qty gets 2 before the 4 asked for amount exceeds its
        // defined 2 and raises.
        store->CheckCurrencyDecimals(u"2,qty~4,amount"_s, 1);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
                  u"amount field should not have decimal value  greater than defined decimal value(2) in tstruct "
                  u"field properties.");
    }
    EXPECT_EQ(model->GetField(u"qty"_s)->Dec, 2);   // changed before the raise, kept
}

TEST_F(Buffer, CurrencyDecimalFieldOfTheFormRunsTheCheck) {
    auto m = load(structtest::doc(structtest::frameNode(1, u"sinv"_s) +
                                  structtest::fieldNode(u"amount"_s, u"<a3>Numeric</a3><a5>2</a5>"_s) +
                                  structtest::fieldNode(u"mvrcurrencydec"_s)));
    // The store uses the model through a plain pointer, so m is declared first and outlives it.
    TStoreData s(m.get(), u"sinv"_s);
    s.SubmitValue(u"mvrcurrencydec"_s, 1, u"1,amount"_s, {}, 0, 0, 0);
    EXPECT_EQ(m->GetField(u"amount"_s)->Dec, 1);
    // The error of the check passes out through SubmitValue, so entering a bad value in the form's
    // field raises to the caller.
    EXPECT_THROW(s.SubmitValue(u"mvrcurrencydec"_s, 1, u"5,amount"_s, {}, 0, 0, 0), Exception);
}

TEST_F(Buffer, TransidChangeRecreatesDatasetsOnlyWhenItDiffers) {
    gf().mvrdataexchange = true;
    // Clearing the log leaves only statements caused by SetTransType to be counted.
    rec.conn->ClearLog();
    TXDS* before = store->ModTable.get();
    store->SetTransType(u"sinv"_s);
    EXPECT_EQ(store->ModTable.get(), before);
    EXPECT_TRUE(rec.conn->Statements().isEmpty());
    store->SetTransType(u"sord"_s);
    // The new pointer is not compared with the old one, since a dataset made after the old was
    // freed may get the same address.
    EXPECT_NE(store->ModTable.get(), nullptr);
    ASSERT_EQ(rec.conn->Log().size(), 1);
    EXPECT_EQ(rec.conn->Log()[0].sql,
              u"select transid from mvrexchange where (transid = :tid) and (wqxinout = :wqxinout)");
    EXPECT_FALSE(store->IsInsertToOutbound);
    // A comma on both sides of each name lets a search for ",sinvdet," match the whole name and
    // not a part of a longer one.
    EXPECT_TRUE(store->tables.startsWith(u',') && store->tables.contains(u",sinvdet,"));
}

TEST_F(Buffer, TransChangedAgainstTheModel) {
    store->SubmitValue(u"qty"_s, 1, u"5.00"_s, {}, 0, 0, 0);
    store->SubmitValue(u"item"_s, 1, u"A"_s, {}, 0, 0, 0);
    store->ForRapidImport = true;
    model->SetFieldValue(model->GetField(u"qty"_s), 1, u"5"_s, {}, 0, 0, 0);
    model->SetFieldValue(model->GetField(u"item"_s), 1, u"A"_s, {}, 0, 0, 0);
    // "5.00" and "5" count as equal because numbers are compared by value; text is compared
    // exactly, so "A" against "a" is a change.
    EXPECT_FALSE(store->IsTransChanged());
    model->SetFieldValue(model->GetField(u"item"_s), 1, u"a"_s, {}, 0, 0, 0);
    EXPECT_TRUE(store->IsTransChanged());
}

}  // namespace
