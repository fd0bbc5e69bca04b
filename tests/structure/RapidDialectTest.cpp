// The rapid path's statements on the dialects no server here runs, checked as text through the
// recording connection: MS SQL's text cast, Access quoting, and a schema-qualified form whose
// save scripts and deletes keep the schema.
#include <gtest/gtest.h>

#include "StructTestSupport.h"
#include "TestSupport.h"
#include "uDBManager.h"

using namespace Qt::StringLiterals;
using structtest::doc;
using structtest::fieldNode;
using structtest::frameNode;

namespace {

// One body serves several dialects: custid stores an id whose text is looked up in customer, notes
// has the Text type that may need a cast, and frame 2 is a grid whose rows are loaded by a
// statement of their own.
const QString kBody =
    frameNode(1, u"sinv"_s) + fieldNode(u"docno"_s) +
    fieldNode(u"custid"_s, u"<a3>Numeric</a3><a6>from list</a6><a17>True</a17><a7><a26 table=\"customer\">custname</a26></a7>"_s) +
    fieldNode(u"notes"_s, u"<a3>Text</a3>"_s) + frameNode(2, u"sinvdet"_s, true) + fieldNode(u"item"_s);

// Each inner list of data is one row, its values in the order of columns. Every column is declared
// as a string whatever its values hold, so ids and numbers reach the load from text columns.
SqlRowSet rows(const QStringList& columns, const QList<QVariantList>& data) {
    SqlRowSet rs;
    for (const QString& c : columns) rs.columns.append(SqlColumn{c, ftString});
    rs.rows = data;
    return rs;
}

class RapidDialect : public providertest::ProviderFixture, public ::testing::Test {
protected:
    Recorded rec;
    // Declared after rec on purpose of lifetime: members are destroyed in reverse order, so the
    // provider goes before the database manager it points to.
    std::unique_ptr<TMvProvider> mv;
    // A test calls this first, then changes settings on rec, and only then builds its model. The
    // log is cleared last so that Statements() holds just what the test itself causes.
    void open(const QString& dbType) {
        rec = record(dbType);
        rec.dbm->gf->MaxRecid = 15;
        mv = std::make_unique<TMvProvider>(rec.dbm.get());
        rec.conn->ClearLog();
    }
    // The answers of one load of record 1001: the primary row, the customer lookup, two rows.
    void answerLoad() {
        // Answers are handed out in the order the statements run, so they must be queued as
        // primary row, lookup, grid rows. A load that runs one statement more or fewer would
        // receive the wrong rows.
        rec.conn->AnswerRows(rows({u"sinvid"_s, u"SourceId"_s, u"docno"_s, u"custid"_s, u"notes"_s},
                                  {{1001, 0, u"A"_s, 7, u"n"_s}}));
        rec.conn->AnswerRows(rows({u"CUSTNAME"_s}, {{u"Acme"_s}}));
        rec.conn->AnswerRows(rows({u"sinvdetid"_s, u"item"_s, u"sinvdetrow"_s}, {{2001, u"x"_s, 1}, {2002, u"y"_s, 2}}));
    }
};

TEST_F(RapidDialect, MsSqlFromVersion2012SelectsTextThroughACast) {
    open(u"ms sql"_s);
    // The version text has to be in place before the load builds its statements, since it is what
    // selects the cast.
    rec.dbm->Connection->MsDBverno = u"Above 2012"_s;
    TStructDef m(mv.get(), u"sinv"_s, QString(), QString(), structtest::parse(doc(kBody)));
    answerLoad();
    m.RapidLoadTrans(1001);
    // Only notes is cast, and the alias gives the column its plain name back so that the value is
    // still found under it. The lookup's 7 comes from custid in the first answer, which is why it
    // cannot run earlier. The grid rows are ordered by their row column.
    EXPECT_EQ(rec.conn->Statements(),
              (QStringList{u"Select a.sinvid, a.SourceId , a.docno, a.custid, cast(a.notes as text) as notes from SINV a "
                           "where a.sinvid = 1001"_s,
                           u"Select CUSTNAME from CUSTOMER Where CUSTOMERid = 7"_s,
                           u"Select a.sinvdetid, a.item,a.sinvdetrow from SINVDET a where a.sinvid = 1001 "
                           "Order by sinvdetrow"_s}));
    // The field ends up with the looked-up text, not with the stored id 7.
    EXPECT_EQ(m.GetFieldValue(u"custid"_s, 1), u"Acme");
    EXPECT_EQ(m.GetFieldValue(u"item"_s, 2), u"y");
    // An entry is built of fixed widths: three characters for the frame, five for the row, fifteen
    // for the record id, then the table name. Changing a width would break every reader that cuts
    // the id out by position.
    EXPECT_EQ(m.RecordIdList.toQStringList(),
              (QStringList{u"1  1    1001           sinv"_s, u"2  1    2001           sinvdet"_s,
                           u"2  2    2002           sinvdet"_s}));
}

TEST_F(RapidDialect, AccessQuotesItsTables) {
    open(u"access"_s);
    TStructDef m(mv.get(), u"sinv"_s, QString(), QString(), structtest::parse(doc(kBody)));
    answerLoad();
    m.RapidLoadTrans(1001);
    const QStringList s = rec.conn->Statements();
    // The size is asserted, not just expected, because the lines below index the list.
    ASSERT_EQ(s.size(), 3);
    // Access gets the table in double quotes and "as" before the alias, the columns stay unquoted,
    // and notes is selected without a cast.
    EXPECT_EQ(s[0], u"Select a.sinvid, a.SourceId , a.docno, a.custid, a.notes from \"SINV\" as a where a.sinvid = 1001");
    EXPECT_EQ(s[1], u"Select CUSTNAME from \"CUSTOMER\" Where CUSTOMERid = 7");
    EXPECT_EQ(s[2], u"Select a.sinvdetid, a.item,a.sinvdetrow from \"SINVDET\" as a where a.sinvid = 1001 Order by sinvdetrow");
}

TEST_F(RapidDialect, SchemaQualifiesLoadsScriptsAndDeletes) {
    open(u"oracle"_s);
    rec.dbm->gf->IsRapidPost = true;
    rec.dbm->gf->username = u"u1"_s;
    // The system-column probe at the end of the definition load.
    rec.conn->AnswerRows(rows({u"SINVID"_s, u"SOURCEID"_s, u"CANCEL"_s, u"USERNAME"_s}, {}));
    TStructDef m(mv.get(), u"sinv"_s, QString(), QString(), structtest::parse(doc(kBody, u"<a24> acct </a24>"_s)));
    // The schema comes from the header's a24 with its blanks trimmed. The probe asks for record 0
    // because only the column names matter: the queued answer has columns and no rows.
    EXPECT_EQ(rec.conn->Statements(), QStringList{u"select * from acct.sinv where sinvid=0"_s});
    // Column names are matched whatever their case. The flags found here decide which system
    // columns the later load selects: cancel and UserName appear in its statement, the others do
    // not.
    EXPECT_TRUE(m.IsCancelDefined && m.IsUserNameDefined);
    EXPECT_FALSE(m.IsCreatedOnDefined || m.IsSiteNoDefined);
    EXPECT_EQ(m.tables, u",acct.sinv,acct.sinvdet");
    rec.conn->ClearLog();
    // The custid of this row is null, so no customer lookup runs and the next answer queued is
    // already the one for the grid rows.
    rec.conn->AnswerRows(rows({u"sinvid"_s, u"SourceId"_s, u"cancel"_s, u"cancelremarks"_s, u"UserName"_s, u"docno"_s,
                               u"custid"_s, u"notes"_s},
                              {{1001, 0, u"Y"_s, u"why"_s, u"u0"_s, u"A'B"_s, QVariant(), QVariant()}}));
    rec.conn->AnswerRows(rows({u"sinvdetid"_s, u"item"_s, u"sinvdetrow"_s}, {{2001, u"x"_s, 1}, {2002, u"y"_s, 2}}));
    m.RapidLoadTrans(1001);
    EXPECT_EQ(rec.conn->Statements()[0],
              u"Select a.sinvid, a.SourceId , a.cancel, a.cancelremarks , a.UserName , a.docno, a.custid, a.notes from "
              "ACCT.SINV a where a.sinvid = 1001");
    EXPECT_TRUE(m.Cancelled);
    EXPECT_EQ(m.CancelRemarks, u"why");
    EXPECT_EQ(m.SUserName, u"u0");

    // Deleting row 1 moves "y" up into its place. The save then writes "y" into the first record,
    // 2001, and record 2002 is left without a row; DeleteExtraRows adds its delete script, so it
    // has to come after the save.
    m.DeleteRow(2, 1);
    m.RapidSaveRow();
    m.DeleteExtraRows();
    // The quote in A'B is doubled, the null custid is written as 0 and the null notes as an empty
    // text. The current user u1 replaces the loaded u0, and the cancel flag is written as F
    // although the row was loaded with Y.
    EXPECT_EQ(m.QueryStrList.toQStringList(),
              (QStringList{u"update acct.sinv set username='u1',cancel='F',sourceid=0,docno='A''B',custid=0,notes='' "
                           "where sinvid=1001"_s,
                           u"update acct.sinvdet set sinvdetrow=1,item='y' where sinvdetid=2001"_s,
                           u"Delete from acct.sinvdet where sinvdetid=2002"_s}));
}

TEST_F(RapidDialect, AFailedSaveLeavesNoScriptOfIt) {
    open(u"ms sql"_s);
    TStructDef m(mv.get(), u"sinv"_s, QString(), QString(), structtest::parse(doc(kBody)));
    // This script stands for work queued before the save. A failing save must take back its own
    // scripts and nothing else, so exactly this entry has to remain both times.
    m.QueryStrList.Add(u"earlier"_s);
    m.SetFieldValue(u"docno"_s, 1, u"A"_s, QString(), 0, 0, 0);
    // A new transaction needs a record id: this session took no connection number.
    EXPECT_EQ(testsupport::errorMessageOf<Exception>([&] { m.RapidSaveRow(); }),
              u"No connection number has been taken for this session");
    EXPECT_EQ(m.QueryStrList.toQStringList(), QStringList{u"earlier"_s});

    // A grid row that lost its own value has no known record: the save refuses to guess.
    m.Loading = true;
    // With Loading set, the values go in as if read from the database, each with its old value
    // and, as last argument, its record id. Loading is cleared again before the save.
    m.SetFieldValue(u"docno"_s, 1, u"A"_s, u"A"_s, 0, 0, 1001);
    m.SetFieldValue(u"item"_s, 1, u"x"_s, u"x"_s, 0, 0, 2001);
    m.SetFieldValue(u"item"_s, 2, u"y"_s, u"y"_s, 0, 0, 2002);
    m.Loading = false;
    // Value lists hold "row=value" texts. Turning the first entry from row 1 into row 3 leaves row
    // 1 without a value while the grid still counts it.
    m.GetField(u"item"_s)->FieldValList().SetString(0, u"3=x"_s);
    EXPECT_EQ(testsupport::errorMessageOf<Exception>([&] { m.RapidSaveRow(); }),
              u"Row 1 of sinvdet has no value of item: its record id is unknown");
    EXPECT_EQ(m.QueryStrList.toQStringList(), QStringList{u"earlier"_s});
}

TEST_F(RapidDialect, PasswordAndSecretNamedValuesStayOutOfTheTrace) {
    open(u"ms sql"_s);
    QStringList traces;
    rec.dbm->gf->DoDebug->Msg = [&traces](const QString& line) { traces << line; };
    // The answer below has no column for oldpin, which is not stored (a12 is False); it takes its
    // value from pin. That makes a second path on which the same secret could reach the trace. The
    // name smspin looks secret, while spinner merely contains the letters "pin" and is traced
    // openly.
    TStructDef m(mv.get(), u"sinv"_s, QString(), QString(),
                 structtest::parse(doc(frameNode(1, u"sinv"_s) + fieldNode(u"pin"_s, u"<a50>*</a50>"_s) +
                                       fieldNode(u"oldpin"_s, u"<a50>*</a50><a12>False</a12>"_s) +
                                       fieldNode(u"smspin"_s) + fieldNode(u"spinner"_s))));
    rec.conn->AnswerRows(rows({u"sinvid"_s, u"SourceId"_s, u"pin"_s, u"smspin"_s, u"spinner"_s},
                              {{1001, 0, u"s3cret"_s, u"9876"_s, u"spun"_s}}));
    m.RapidLoadTrans(1001);
    // Masking concerns the trace alone: the fields themselves keep the real values.
    EXPECT_EQ(m.GetFieldValue(u"oldpin"_s, 1), u"s3cret");
    EXPECT_EQ(m.GetFieldValue(u"smspin"_s, 1), u"9876");
    // A password field, and a field whose name looks secret without being one, are masked.
    EXPECT_TRUE(traces.contains(u"pin = *****"_s));
    EXPECT_TRUE(traces.contains(u"oldpin row = 1 Value = *****"_s));
    EXPECT_TRUE(traces.contains(u"smspin = *****"_s));
    EXPECT_TRUE(traces.contains(u"spinner = spun"_s));
    // Searching the joined trace catches a value that slips out in any other line, not just in
    // those checked above.
    EXPECT_FALSE(traces.join(u'\n').contains(u"s3cret"_s));
    EXPECT_FALSE(traces.join(u'\n').contains(u"9876"_s));
    // The handler refers to the local traces, but rec lives on until the fixture is destroyed.
    // Without this replacement, a message sent after the test body would write to a list that no
    // longer exists.
    rec.dbm->gf->DoDebug->Msg = [](const QString&) {};
}

// A numeric field's value and a row's record id are kept as the conversion through a number
// writes them, whatever form the column's text has; a text that is not a number in the session's
// format refuses the load.
TEST_F(RapidDialect, NumbersAndRecordIdsTakeTheirConvertedForm) {
    open(u"ms sql"_s);
    const QString body = frameNode(1, u"sinv"_s) + fieldNode(u"docno"_s) + frameNode(2, u"sinvdet"_s, true) +
                         fieldNode(u"qty"_s, u"<a3>Numeric</a3>"_s);
    TStructDef m(mv.get(), u"sinv"_s, QString(), QString(), structtest::parse(doc(body)));
    // Numbers keep fifteen significant digits, so 1234567890123456 turns into 1.23456789012346E15,
    // and the exponent form starts at 1E15 and is used for 0.00001 but not for 0.0001. A null
    // quantity and a negative zero both become "0". An id that is no number, "x", becomes 0
    // instead of failing the load, unlike a bad quantity.
    const struct {
        QString id, idShown, qty, qtyShown;
    } cases[] = {
        {u"2001"_s, u"2001"_s, u"7"_s, u"7"_s},
        {u"2002.0"_s, u"2002"_s, u"-7"_s, u"-7"_s},
        {u"02003"_s, u"2003"_s, u"0"_s, u"0"_s},
        {u"2004.5"_s, u"2004.5"_s, QString(), u"0"_s},
        {u" 2005"_s, u"2005"_s, u"-0"_s, u"0"_s},
        {u"x"_s, u"0"_s, u"007"_s, u"7"_s},
        {u"2007"_s, u"2007"_s, u"2.50"_s, u"2.5"_s},
        {u"2008"_s, u"2008"_s, u"-0.5"_s, u"-0.5"_s},
        {u"2009"_s, u"2009"_s, u"0.0001"_s, u"0.0001"_s},
        {u"2010"_s, u"2010"_s, u"0.00001"_s, u"1E-5"_s},
        {u"2011"_s, u"2011"_s, u"100000000000000"_s, u"100000000000000"_s},
        {u"2012"_s, u"2012"_s, u"1000000000000000"_s, u"1E15"_s},
        {u"2013"_s, u"2013"_s, u"12345.6789012345"_s, u"12345.6789012345"_s},
        {u"2014"_s, u"2014"_s, u"1234567890123456"_s, u"1.23456789012346E15"_s},
        {u"2015"_s, u"2015"_s, u"0.1234567890123456"_s, u"0.123456789012346"_s},
        {u"2016"_s, u"2016"_s, u"+5"_s, u"5"_s},
        {u"2017"_s, u"2017"_s, u" 5 "_s, u"5"_s},
        {u"2018"_s, u"2018"_s, u"1e3"_s, u"1000"_s},
        {u"2019"_s, u"2019"_s, u".5"_s, u"0.5"_s},
        {u"2020"_s, u"2020"_s, u"-0.0"_s, u"0"_s},
    };
    QList<QVariantList> data;
    // The third column numbers the rows from 1, as the load expects of sinvdetrow.
    for (int r = 0; r < int(std::size(cases)); ++r) data.append({cases[r].id, cases[r].qty, r + 1});
    rec.conn->AnswerRows(rows({u"sinvid"_s, u"SourceId"_s, u"docno"_s}, {{u"-1001.25"_s, 0, u"A"_s}}));
    rec.conn->AnswerRows(rows({u"sinvdetid"_s, u"qty"_s, u"sinvdetrow"_s}, data));
    m.RapidLoadTrans(1001);
    EXPECT_EQ(m.GetRecordId(u"docno"_s, 1), -1001.25);
    // Fifteen characters from position 8 are the record id part of the entry; trimming removes its
    // padding.
    EXPECT_EQ(m.RecordIdList[0].mid(8, 15).trimmed(), u"-1001.25");
    const TFld& qty = *m.GetField(u"qty"_s);
    ASSERT_EQ(m.GetRowCount(2), int(std::size(cases)));
    // Rows count from 1 and the lists of a field from 0, hence r - 1. RecordIdList starts with the
    // primary record at index 0, so grid row r stands at index r there.
    for (int r = 1; r <= int(std::size(cases)); ++r) {
        const auto& c = cases[r - 1];
        SCOPED_TRACE((c.id + u" / "_s + c.qty).toStdString());
        EXPECT_EQ(m.GetFieldValue(u"qty"_s, r), c.qtyShown);
        // The old value is kept in the converted form too, so "2.50" does not look like a change
        // against "2.5".
        EXPECT_EQ(qty.OldFieldValList()[r - 1], QString::number(r) + u'=' + c.qtyShown);
        EXPECT_EQ(qty.RecIDList()[r - 1], QString::number(r) + u'=' + c.idShown);
        EXPECT_EQ(m.RecordIdList[r], m.RecordIdEntry(2, r, c.idShown.toDouble(), u"sinvdet"_s));
        EXPECT_EQ(m.RecordIdList[r].mid(8, 15).trimmed(), c.idShown);
    }

    // With a decimal comma the comma form is the number's own; a point does not read.
    ScopedFormatSettings comma{[] {
        TFormatSettings fs;
        fs.DecimalSeparator = u',';
        // The point becomes the thousand separator here, and "2.5" is refused below, not read as
        // 25.
        fs.ThousandSeparator = u'.';
        return fs;
    }()};
    rec.conn->AnswerRows(rows({u"sinvid"_s, u"SourceId"_s, u"docno"_s}, {{1001, 0, u"A"_s}}));
    rec.conn->AnswerRows(rows({u"sinvdetid"_s, u"qty"_s, u"sinvdetrow"_s},
                              {{u"2001,0"_s, u"1,25"_s, 1}, {u"2002,5"_s, u"2,50"_s, 2}}));
    m.RapidLoadTrans(1001);
    EXPECT_EQ(m.GetFieldValue(u"qty"_s, 1), u"1,25");
    EXPECT_EQ(m.GetFieldValue(u"qty"_s, 2), u"2,5");
    // The lists hold just these two rows: loading again on the same model replaces the twenty rows
    // of the first load.
    EXPECT_EQ(qty.RecIDList().toQStringList(), (QStringList{u"1=2001"_s, u"2=2002,5"_s}));
    rec.conn->AnswerRows(rows({u"sinvid"_s, u"SourceId"_s, u"docno"_s}, {{1001, 0, u"A"_s}}));
    rec.conn->AnswerRows(rows({u"sinvdetid"_s, u"qty"_s, u"sinvdetrow"_s}, {{2001, u"1,5"_s, 1}, {2002, u"2.5"_s, 2}}));
    EXPECT_EQ(testsupport::errorMessageOf<Exception>([&] { m.RapidLoadTrans(1001); }),
              u"'2.5' is not a valid floating point value");
    // The failed row was counted before its value failed; the row before it stays loaded.
    EXPECT_EQ(m.RowCountList.toQStringList(), (QStringList{u"1"_s, u"2"_s}));
    // Row 2 has no entry because its conversion failed before the value was stored, so after a
    // failed load the row count can exceed the number of values.
    EXPECT_EQ(qty.FieldValList().toQStringList(), QStringList{u"1=1,5"_s});
}

// The system columns a load selects, in their fixed order, each only when the table has it.
TEST(FirstTableSelect, SystemColumnsInTheirOrder) {
    using C = TStructDef::TSystemColumns;
    const struct {
        C has;
        QString text;
    } cases[] = {
        {C{}, u"Select a.sinvid, a.SourceId "_s},
        {C{.Approval = true, .SiteNo = true}, u"Select a.sinvid, a.SourceId , a.Approval, a.ApprovalStatus, a.MaxApproved, a.SiteNo "_s},
        {C{true, true, true, true, true, true, true},
         u"Select a.sinvid, a.SourceId , a.mapname , a.cancel, a.cancelremarks , a.Approval, a.ApprovalStatus, "
         "a.MaxApproved, a.CreatedOn, a.CreatedBy , a.ModifiedOn , a.UserName , a.SiteNo "_s},
    };
    // The function is static, so neither a model nor a connection is needed. The texts are
    // compared exactly, including the blanks before some commas and at the end.
    for (const auto& c : cases) EXPECT_EQ(TStructDef::FirstTableSelect(u"sinv"_s, c.has), c.text);
}

}  // namespace
