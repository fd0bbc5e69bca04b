// The load statements on the dialects no server here runs (MS SQL, Oracle, Access), checked as
// text through the recording connection, with the rows they answer read into the buffer.
#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "uDBManager.h"

using namespace Qt::StringLiterals;
using structtest::doc;
using structtest::fieldNode;
using structtest::frameNode;

namespace {

// Builds a canned answer for the recording connection. The columns are all declared as strings,
// whatever the values are, and each data row must follow the order of the columns. With no data
// the answer still carries its column names, which is enough for a column probe or an empty grid.
SqlRowSet rows(const QStringList& columns, const QList<QVariantList>& data) {
    SqlRowSet rs;
    for (const QString& c : columns) rs.columns.append(SqlColumn{c, ftString});
    rs.rows = data;
    return rs;
}

// A header with two grids. custid holds a customer's id and shows the custname looked up for it,
// which adds a statement to the load; notes has the Text type that the MS SQL test expects to be
// cast.
QString form(const QString& header = QString()) {
    return doc(frameNode(1, u"sinv"_s) + fieldNode(u"docno"_s) +
                   fieldNode(u"custid"_s, u"<a3>Numeric</a3><a6>from list</a6><a17>True</a17>"
                                          "<a7><a26 table=\"customer\">custname</a26></a7>"_s) +
                   fieldNode(u"notes"_s, u"<a3>Text</a3>"_s) + frameNode(2, u"sinvdet"_s, true) + fieldNode(u"item"_s) +
                   frameNode(3, u"sinvbatch"_s, true) + fieldNode(u"batch"_s),
               header);
}

// Loads a transaction with no server behind it. Answers are queued on the recording connection and
// handed out in the order of the statements, so a test must queue them in the order in which the
// load asks: header, customer, items, batches.
class LoadDialect : public providertest::ProviderFixture, public ::testing::Test {
protected:
    // The order of these members matters. The store uses the model, the model uses the provider
    // and the provider uses the connection held here, and C++ destroys members from the last to
    // the first.
    Recorded rec;
    std::unique_ptr<TMvProvider> mv;
    std::unique_ptr<TStructDef> model;
    std::unique_ptr<TStoreData> store;

    // Can be called again within a test to switch the dialect. When xml is given it replaces the
    // standard form, and header is then not used.
    void open(const QString& dbType, const QString& header = QString(), const QString& xml = QString()) {
        // The old objects go in reverse order of dependence before rec is replaced, so that none
        // outlives what it points to.
        store.reset();
        model.reset();
        mv.reset();
        rec = record(dbType);
        rec.dbm->gf->MaxRecid = 15;
        mv = std::make_unique<TMvProvider>(rec.dbm.get());
        model = std::make_unique<TStructDef>(mv.get(), u"sinv"_s, QString(), QString(), structtest::parse(xml.isEmpty() ? form(header) : xml));
        store = std::make_unique<TStoreData>(model.get(), u"sinv"_s);
        // The two lists are read in pairs: frame 3 is a child of frame 2, so a batch row belongs
        // to an item row.
        store->SubFrames.Add(u"3"_s);
        store->SubFramesParent.Add(u"2"_s);
        // The column probe of the primary table.
        rec.conn->AnswerRows(rows({u"SINVID"_s, u"SOURCEID"_s, u"CANCEL"_s, u"CANCELREMARKS"_s, u"CREATEDON"_s,
                                   u"CREATEDBY"_s},
                                  {}));
        // Uses up the probe answer queued just above, so that answer has to come first. The
        // columns it lists decide whether later loads select the cancel columns.
        store->SetPrimaryTableName(u"sinv"_s);
        // Forgets the probe, so a test's list of statements starts with its own load.
        rec.conn->ClearLog();
    }
    // The answers of a load of record 1001: the primary row, the customer, two items, two batches.
    void answerLoad() {
        rec.conn->AnswerRows(rows({u"sinvid"_s, u"SourceId"_s, u"cancel"_s, u"cancelremarks"_s, u"CreatedOn"_s,
                                   u"CreatedBy"_s, u"docno"_s, u"custid"_s, u"notes"_s},
                                  {{1001, 0, u"F"_s, QVariant(), QVariant(), u"ann"_s, u"A"_s, 7, u"n"_s}}));
        // Answers the lookup of customer 7, the id given in the header row above.
        rec.conn->AnswerRows(rows({u"CUSTNAME"_s}, {{u"Acme"_s}}));
        rec.conn->AnswerRows(rows({u"sinvdetid"_s, u"item"_s, u"sinvdetrow"_s}, {{2001, u"x"_s, 1}, {2002, u"y"_s, 2}}));
        // ParentRecordId points at the id of an item row: batch 3002 names 2002, which is item row
        // 2.
        rec.conn->AnswerRows(rows({u"sinvbatchid"_s, u"ParentRecordId"_s, u"batch"_s, u"sinvbatchrow"_s},
                                  {{3001, 2001, u"b1"_s, 1}, {3002, 2002, u"b2"_s, 2}}));
    }
};

TEST_F(LoadDialect, MsSqlFromVersion2012CastsTextColumns) {
    open(u"ms sql"_s);
    // It is this version text that brings the cast into the select. The Access test below selects
    // the same notes column bare.
    rec.dbm->Connection->MsDBverno = u"Above 2012"_s;
    answerLoad();
    store->LoadTrans(1001);
    // The record id is written into the text of the load statements, while the customer lookup
    // takes its id as a parameter.
    EXPECT_EQ(rec.conn->Statements(),
              (QStringList{u"Select a.sinvid, a.SourceId , a.cancel, a.cancelremarks , a.CreatedOn, a.CreatedBy , "
                           "a.docno, a.custid, cast(a.notes as text) as notes from SINV a where a.sinvid = 1001"_s,
                           u"Select CUSTNAME from CUSTOMER Where CUSTOMERid = :id"_s,
                           u"Select a.sinvdetid, a.item,a.sinvdetrow from SINVDET a where a.sinvid = 1001 Order by sinvdetrow"_s,
                           u"Select a.sinvbatchid, a.ParentRecordId, a.batch,a.sinvbatchrow from SINVBATCH a where "
                           "a.sinvid = 1001 Order by sinvbatchrow"_s}));
    // The field shows the looked-up name, and the id the row held, 7, is found in LastIdValue.
    EXPECT_EQ(store->GetFieldValue(u"custid"_s, 1), u"Acme");
    EXPECT_EQ(store->LastIdValue, 7);
    // The parent's record id has been turned into a row number: 2002 is the second item row.
    EXPECT_EQ(store->GetFieldRec(u"batch"_s, 2)->ParentRowNo, 2);
    EXPECT_EQ(store->CreatedBy, u"ann");
    // A line gives frame, row, record id and table in padded columns, in the order in which the
    // rows were loaded.
    EXPECT_EQ(store->RecordIdList.toQStringList(),
              (QStringList{u"1  1    1001           sinv"_s, u"2  1    2001           sinvdet"_s,
                           u"2  2    2002           sinvdet"_s, u"3  1    3001           sinvbatch"_s,
                           u"3  2    3002           sinvbatch"_s}));
    // The model is back in its own order and every value is also its old value.
    EXPECT_EQ(model->flds[0]->FieldName, u"docno");
    EXPECT_EQ(store->GetOldValue(u"item"_s, 2), u"y");
}

TEST_F(LoadDialect, LoadedRowsAreFoundThroughTheirFieldsAndFrames) {
    open(u"ms sql"_s);
    rec.conn->AnswerRows(rows({u"sinvid"_s, u"SourceId"_s, u"docno"_s, u"custid"_s, u"notes"_s},
                              {{1001, 0, u"A"_s, 7, u"n"_s}}));
    rec.conn->AnswerRows(rows({u"CUSTNAME"_s}, {{u"Acme"_s}}));
    rec.conn->AnswerRows(rows({u"sinvdetid"_s, u"item"_s, u"sinvdetrow"_s},
                              {{2001, u"x"_s, 1}, {2002, u"y"_s, 2}, {2003, u"z"_s, 3}}));
    // The batch grid answers without rows, for the checks on an empty frame below.
    rec.conn->AnswerRows(rows({u"sinvbatchid"_s, u"ParentRecordId"_s, u"batch"_s, u"sinvbatchrow"_s}, {}));
    store->LoadTrans(1001);
    // The buffer in form order: the header's three values, then one per item row.
    const pFld item = model->GetField(u"item"_s);
    // DataRows holds positions in the buffer. docno, custid and notes take 0 to 2, so the three
    // item rows sit at 3, 4 and 5.
    EXPECT_EQ(item->DataRows()->toQStringList(), (QStringList{u"3"_s, u"4"_s, u"5"_s}));
    // An ASSERT, because the next lines dereference the entry.
    ASSERT_NE(store->GetFieldRec(item, 3), nullptr);
    EXPECT_EQ(store->GetFieldRec(item, 3)->Value, u"z");
    EXPECT_EQ(store->GetFieldRec(item, 3)->RecordId, 2003);
    EXPECT_EQ(store->RowCount(2), 3);
    EXPECT_EQ(store->RowCount(3), 0);
    EXPECT_TRUE(model->FrameAt(1)->HasDataRows);
    EXPECT_TRUE(model->FrameAt(2)->HasDataRows);
    EXPECT_FALSE(model->FrameAt(3)->HasDataRows);
}

TEST_F(LoadDialect, TheFormModelAndTheStoreReadTheHeaderRowAlike) {
    // The cancel flag as the platform writes it ("T"/"F"), as a server's boolean or number gives
    // it, and the parent control of an integer or numeric column.
    struct Case {
        QVariant cancel;
        bool cancelled;
        QVariant control;
        int parentControl;
    };
    // The flag is read without regard to case or surrounding blanks, and 1, -1 and true count as
    // cancelled. The control is read as a number, so "2.000" gives 2, while null or plain text
    // gives 0.
    const Case cases[] = {
        {u"F"_s, false, 0, 0},        {u"t"_s, true, 2, 2},        {u" Y"_s, true, u"2.000"_s, 2},
        {u"true"_s, true, u"3"_s, 3}, {u"1"_s, true, QVariant(), 0}, {u"-1"_s, true, u"x"_s, 0},
        {u"0"_s, false, u" 4 "_s, 4}, {QVariant(), false, 1, 1},      {u"no"_s, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cancel.toString().toStdString() + " / " + c.control.toString().toStdString());
        open(u"oracle"_s);
        // The probe in open was made through the store, so the model is told here that the table
        // has cancel columns.
        model->IsCancelDefined = true;
        // Queues one complete load. It is called twice because the model and the store each use up
        // a set of answers.
        const auto answer = [&] {
            rec.conn->AnswerRows(rows({u"sinvid"_s, u"SourceId"_s, u"cancel"_s, u"cancelremarks"_s, u"CreatedOn"_s,
                                       u"CreatedBy"_s, u"docno"_s, u"custid"_s, u"notes"_s, u"mvr_parentcontrol"_s},
                                      {{1001, 0, c.cancel, u"r"_s, QVariant(), u"ann"_s, u"A"_s, 7, u"n"_s, c.control}}));
            rec.conn->AnswerRows(rows({u"CUSTNAME"_s}, {{u"Acme"_s}}));
            rec.conn->AnswerRows(rows({u"sinvdetid"_s, u"item"_s, u"sinvdetrow"_s}, {}));
            rec.conn->AnswerRows(rows({u"sinvbatchid"_s, u"ParentRecordId"_s, u"batch"_s, u"sinvbatchrow"_s}, {}));
        };
        answer();
        // The form model reads the header row first and the store reads an identical one after it;
        // both must come to the same flag and control.
        model->RapidLoadTrans(1001);
        answer();
        store->LoadTrans(1001);
        EXPECT_EQ(model->Cancelled, c.cancelled);
        EXPECT_EQ(store->Cancelled, c.cancelled);
        EXPECT_EQ(model->ParentControl, c.parentControl);
        EXPECT_EQ(store->ParentControl, c.parentControl);
    }
}

TEST_F(LoadDialect, ThePrimaryTableIsProbedOnceAndChecked) {
    // A table without a cancel column loads without it; a name that is no identifier is refused
    // before any statement.
    open(u"oracle"_s);
    // A second probe answer, this time without CANCEL but with MAPNAME, so both flags have to
    // follow the latest table.
    rec.conn->AnswerRows(rows({u"SINVID"_s, u"SOURCEID"_s, u"MAPNAME"_s}, {}));
    store->SetPrimaryTableName(u"sinv"_s);
    // Record 0 is asked for because only the column names are of interest.
    EXPECT_EQ(rec.conn->Statements(), QStringList{u"select * from sinv where sinvid=0"_s});
    EXPECT_FALSE(store->IsCancelDefined);
    EXPECT_TRUE(store->IsMapNameDefined);
    // The log is emptied so that it can show, at the end, that the refused names led to no
    // statement.
    rec.conn->ClearLog();
    EXPECT_THROW(store->SetPrimaryTableName(u"sinv x"_s), Exception);
    EXPECT_THROW(TStructDef::SystemColumnProbe(QString(), u"sinv;drop"_s), Exception);
    EXPECT_TRUE(rec.conn->Statements().isEmpty());
}

// Every member of a buffer entry, for comparing two entries as a whole.
QString entryText(const TFieldRec& e) {
    // A member added to the entry has to be added here as well, or a difference in it goes
    // unnoticed. The record id is written without decimals because the default format would
    // shorten a long one, and a missing field shows as a dash.
    return QStringList{e.TableName, e.FieldName, e.DataType, QString::number(e.RowNo), u"value "_s + e.Value,
                       QString::number(e.IdValue), u"old "_s + e.OldValue, QString::number(e.OldIdValue),
                       QString::number(e.FrameNo), QString::number(e.RecordId, 'f', 0), QString(e.PrimaryTable),
                       QString::number(e.Orders), QString::number(e.OldRow), QString::number(e.SourceKey),
                       QString::number(e.ParentRowNo), QString::number(e.OldParentRow), QString::number(e.ZeroValue),
                       QString::number(e.AutoValue), QString::number(e.ClientNotify),
                       e.fld ? e.fld->FieldName : u"-"_s, e.webvalue}
        .join(u'|');
}

// Checks the load against SetFieldValue: the same values entered one at a time must give entries
// that are equal in all the members compared.
TEST_F(LoadDialect, LoadedEntriesAreTheEntriesOfTheValueRule) {
    open(u"ms sql"_s, QString(),
         doc(frameNode(1, u"sinv"_s) + fieldNode(u"docno"_s) + fieldNode(u"due"_s, u"<a3>Date</a3>"_s) +
             fieldNode(u"custid"_s, u"<a3>Numeric</a3><a6>from list</a6><a17>True</a17>"
                                    "<a7><a26 table=\"customer\">custname</a26></a7>"_s) +
             frameNode(2, u"sinvdet"_s, true) + fieldNode(u"item"_s) + fieldNode(u"qty"_s, u"<a3>Numeric</a3>"_s) +
             fieldNode(u"shipped"_s, u"<a3>Date</a3>"_s)));
    rec.conn->AnswerRows(rows({u"sinvid"_s, u"SourceId"_s, u"docno"_s, u"due"_s, u"custid"_s},
                              {{1001, 0, u"A"_s, u"31/12/1900"_s, 7}}));
    rec.conn->AnswerRows(rows({u"CUSTNAME"_s}, {{u"Acme"_s}}));
    rec.conn->AnswerRows(rows({u"sinvdetid"_s, u"item"_s, u"qty"_s, u"shipped"_s, u"sinvdetrow"_s},
                              {{2001, u"x"_s, u"5"_s, u"01/01/1901"_s, 1},
                               {2002, u""_s, u""_s, u" / / "_s, 2},
                               {2003, u"z"_s, u"2.50"_s, u""_s, 3}}));
    store->LoadTrans(1001);
    // Three header fields plus three item fields in three rows make twelve entries.
    ASSERT_EQ(store->FieldList.size(), 3u + 3 * 3);

    // The same values put in one by one, each value also its old value as a load hands them over.
    TStoreData typed(model.get(), u"sinv"_s);
    rec.dbm->gf->MobileWSFlag = true;   // no column probe
    typed.SetPrimaryTableName(u"sinv"_s);
    for (const auto& p : store->FieldList) {
        const TFieldRec& e = *p;
        ASSERT_NE(e.fld, nullptr) << e.FieldName.toStdString();
        // The old value is passed both as value and as old value. It still holds the text as read,
        // such as 31/12/1900, so SetFieldValue has to work out the value again by itself.
        typed.SetFieldValue(e.FieldName, e.fld->DataType, e.fld->Tablename, e.OldValue, e.OldValue, e.RowNo,
                            e.OldIdValue, e.OldIdValue, e.FrameNo, e.RecordId, e.SourceKey);
        const pFieldRec t = typed.GetFieldRec(e.FieldName, e.RowNo);
        ASSERT_NE(t, nullptr) << e.FieldName.toStdString();
        EXPECT_EQ(entryText(e), entryText(*t));
    }

    // What the load read: a date on or before 1900 and an empty date are no date, an empty number
    // is 0, a source key holds the display value with the stored id.
    struct Case {
        const char* field;
        int row;
        QString value, old;
    } cases[] = {
        {"due", 1, QString(), u"31/12/1900"_s}, {"custid", 1, u"Acme"_s, u"Acme"_s},
        {"shipped", 1, u"01/01/1901"_s, u"01/01/1901"_s}, {"shipped", 2, QString(), u" / / "_s},
        {"qty", 2, u"0"_s, u"0"_s}, {"qty", 3, u"2.5"_s, u"2.5"_s},
    };
    // The limit lies between the two dates of the table: 31/12/1900 becomes empty and 01/01/1901
    // stays. The old value keeps the date text as read, whereas numbers are normalised in both,
    // 2.50 to 2.5.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + ' ' + std::to_string(c.row));
        const pFieldRec e = store->GetFieldRec(QString::fromLatin1(c.field), c.row);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Value, c.value);
        EXPECT_EQ(e->OldValue, c.old);
    }
    EXPECT_EQ(store->GetFieldRec(u"custid"_s, 1)->IdValue, 7);
    EXPECT_EQ(store->GetFieldRec(u"item"_s, 3)->RecordId, 2003);
}

TEST_F(LoadDialect, AccessQuotesTablesAndOracleQualifiesThem) {
    open(u"access"_s);
    // With this flag the batch statement selects ParentRow instead of ParentRecordId and sorts by
    // it before the row number.
    store->ParentRowDefined = u"t"_s;
    answerLoad();
    store->LoadTrans(1001);
    const QStringList s = rec.conn->Statements();
    // Guards the indexing below, which would otherwise run past the end if the load stopped early.
    ASSERT_GE(s.size(), 4);
    EXPECT_EQ(s[0], u"Select a.sinvid, a.SourceId , a.cancel, a.cancelremarks , a.CreatedOn, a.CreatedBy , a.docno, "
                    "a.custid, a.notes from \"SINV\" as a where a.sinvid = 1001");
    EXPECT_EQ(s[1], u"Select CUSTNAME from \"CUSTOMER\" Where CUSTOMERid = :id");
    EXPECT_EQ(s[3], u"Select a.sinvbatchid, a.ParentRow, a.batch,a.sinvbatchrow from \"SINVBATCH\" as a where "
                    "a.sinvid = 1001 order by a.ParentRow, sinvbatchrow");

    // The a24 entry in the header gives the qualifier that is put, in capitals, before the form's
    // own tables.
    open(u"oracle"_s, u"<a24>acct</a24>"_s);
    answerLoad();
    store->LoadTrans(1001);
    // QStringList::value gives an empty string for a missing index, so a short list fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(rec.conn->Statements().value(2),
              u"Select a.sinvdetid, a.item,a.sinvdetrow from ACCT.SINVDET a where a.sinvid = 1001 Order by sinvdetrow");
    // The customer lookup carries no qualifier even though the form has one.
    EXPECT_EQ(rec.conn->Statements().value(1), u"Select CUSTNAME from CUSTOMER Where CUSTOMERid = :id");
}

TEST_F(LoadDialect, APrimaryTableLoadedAfterAnotherIsFoundByItsOwnId) {
    // Frame 1 stores nothing: the item table is loaded first and joined to the primary table
    // (alias b), which is found by its own id; on Access only the table loaded is quoted, its
    // name alone.
    const QString xml = doc(frameNode(1, u"sinv"_s) + fieldNode(u"branch"_s, u"<a12>False</a12>"_s) +
                                frameNode(2, u"sinvdet"_s, true) + fieldNode(u"item"_s),
                            u"<a24>acct</a24>"_s);
    const struct {
        const char* dialect;
        QString from;
    } cases[] = {
        {"access", u"ACCT.\"SINVDET\" as a, ACCT.SINV b"_s},
        {"oracle", u"ACCT.SINVDET a, ACCT.SINV b"_s},
    };
    // Both dialects share this part. The id is matched on b, the primary table, and the item table
    // a is tied to it by sinvid.
    const QString where = u" where b.sinvid = 1001 and a.sinvid = b.sinvid Order by sinvdetrow"_s;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialect);
        open(QString::fromLatin1(c.dialect), QString(), xml);
        // No answers are queued for this load, since it is only the text of its first statement
        // that is checked.
        store->LoadTrans(1001);
        const QStringList s = rec.conn->Statements();
        ASSERT_GE(s.size(), 1);
        // As the first table loaded, the item table also supplies the source, cancel and creation
        // columns that a header would otherwise give.
        EXPECT_EQ(s[0], u"Select a.sinvdetid, a.SourceId , a.cancel, a.cancelremarks , a.CreatedOn, a.CreatedBy , "
                        "a.item,a.sinvdetrow from "_s + c.from + where);
    }
}

TEST_F(LoadDialect, LoadFailuresNameTheStatement) {
    open(u"ms sql"_s);
    // The answer has columns but no row: record 5 does not exist, and the load must say so instead
    // of going on with an empty header.
    rec.conn->AnswerRows(rows({u"sinvid"_s}, {}));
    try {
        store->LoadTrans(5);
        // FAIL returns from the test and throws nothing, so the catch below cannot swallow it.
        FAIL() << "loaded";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), u"Data stored in sinv is improper. Cannot load transaction");
    }
    rec.conn->AnswerError(u"invalid object"_s);
    try {
        store->LoadTrans(5);
        FAIL() << "loaded";
    } catch (const EDatabaseError& e) {
        // The server's error is wrapped in a message that opens with the statement, which tells a
        // maintainer what was being read.
        EXPECT_TRUE(e.Message().startsWith(u"Unable to load. SQL : Select a.sinvid, a.SourceId"));
    }
    // A qualifier taken from the form's data must be a plain name.
    auto m = std::make_unique<TStructDef>(
        mv.get(), u"sinv"_s, QString(), QString(),
        structtest::parse(doc(frameNode(1, u"sinv"_s) + fieldNode(u"co"_s) +
                              fieldNode(u"custid"_s, u"<a3>Numeric</a3><a6>from list</a6><a17>True</a17>"
                                                     "<a7><a18>co</a18><a26 table=\"customer\">custname</a26></a7>"_s))));
    // Makes sure the form was read as meant: the qualifier for the customer table comes from the
    // value of field co.
    ASSERT_EQ(m->GetField(u"custid"_s)->CField, u"co");
    TStoreData s2(m.get(), u"sinv"_s);
    // Skips the column probe, so no answer has to be queued for it.
    rec.dbm->gf->MobileWSFlag = true;
    s2.SetPrimaryTableName(u"sinv"_s);
    rec.conn->ClearLog();
    // The value of co arrives with the header row, so it cannot be checked before that row has
    // been read.
    rec.conn->AnswerRows(rows({u"sinvid"_s, u"SourceId"_s, u"co"_s, u"custid"_s}, {{5, 0, u"x; drop table t"_s, 7}}));
    EXPECT_THROW(s2.LoadTrans(5), EDatabaseError);
    // Only the header select was sent. The load stopped before it built a customer lookup from the
    // bad qualifier.
    EXPECT_EQ(rec.conn->Statements().size(), 1);
}

}  // namespace
