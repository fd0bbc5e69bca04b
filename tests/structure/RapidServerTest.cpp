// The rapid path on the PostgreSQL and MariaDB test servers: a transaction saved as scripts,
// the scripts run, and the transaction loaded back into a fresh model; an edit with a deleted
// row; child transactions; loads that fail and leave the model as it was; and the static-list
// cache.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "StructTestSupport.h"
#include "TestSupport.h"
#include "cds/DataPacket.h"
#include "uXDS.h"

using namespace Qt::StringLiterals;
using providertest::Server;
using structtest::doc;
using structtest::fieldNode;
using structtest::frameNode;

namespace {

// The header fields belong to sinv and the grid fields to sinvdet, the tables that SetUp creates.
// olddocno has no column in sinv, so its value after a load has to come from somewhere other than
// a column of its own. Adding a stored field here means adding a column in SetUp as well.
const QString kForm = doc(
    frameNode(1, u"sinv"_s) + fieldNode(u"docno"_s) +
    fieldNode(u"custid"_s, u"<a3>Numeric</a3><a6>from list</a6><a17>True</a17>"
                           "<a7><a26 cap=\"customer\" table=\"customer\">custname</a26></a7>"_s) +
    fieldNode(u"amount"_s, u"<a3>Numeric</a3><a5>2</a5>"_s) + fieldNode(u"olddocno"_s, u"<a12>False</a12>"_s) +
    frameNode(2, u"sinvdet"_s, true) + fieldNode(u"item"_s) + fieldNode(u"qty"_s, u"<a3>Numeric</a3>"_s));

// Each test works over two connections. The model under test uses dbm and mv, while admin and
// adminMv build the tables, run the saved scripts and read results, so a check never depends on
// the state of the connection being tested.
class RapidServer : public providertest::ProviderFixture, public ::testing::TestWithParam<Server> {
protected:
    // The providers receive raw pointers to these managers. Members are destroyed in reverse order
    // of declaration, so the managers must stay declared before the providers.
    std::unique_ptr<TDBManager> admin, dbm;
    std::unique_ptr<TMvProvider> adminMv, mv;
    bool pg() const { return GetParam() == Server::Postgres; }

    // FAIL, GTEST_SKIP and ASSERT_TRUE return from here at once and keep the test body from
    // running, but gtest still calls TearDown. TearDown therefore has to cope with members that
    // were never set.
    void SetUp() override {
        admin = connect(GetParam());
        if (!admin) {
            if (testsupport::databaseRequired()) FAIL() << "test database server missing";
            GTEST_SKIP() << "no test database server (run scripts/testdb start)";
        }
        adminMv = std::make_unique<TMvProvider>(admin.get());
        // Clears whatever an interrupted run left behind, because the create statements below fail
        // if a table or sequence already exists.
        dropAll();
        const QString num = pg() ? u"numeric"_s : u"decimal"_s;
        const QString stamp = pg() ? u"timestamp"_s : u"datetime"_s;
        // The statements run in list order, and the types are filled in for each server: %1
        // becomes numeric or decimal, %2 timestamp or datetime. The sequence is called
        // connectnoseq on PostgreSQL and connectno on MariaDB, and dropAll has to use the same
        // names.
        const QStringList setup = {
            u"create table connectinfo (connectno integer, lastnumber %1(15,0), lastupdated %2, active char(1))"_s.arg(num, stamp),
            pg() ? u"create sequence connectnoseq minvalue 1 maxvalue 99 cycle"_s
                 : u"create sequence connectno start with 1 minvalue 1 maxvalue 99 nocache cycle"_s,
            u"create table sinv (sinvid %1(15,0), sourceid %1(15,0), mapname varchar(30), cancel varchar(1), "
            "cancelremarks varchar(100), createdon %2, createdby varchar(30), modifiedon %2, username varchar(30), "
            "siteno %1(5,0), app_desc varchar(1), app_level varchar(1), docno varchar(40), custid %1(15,0), "
            "amount %1(15,2))"_s.arg(num, stamp),
            u"create table sinvdet (sinvdetid %1(15,0), sinvid %1(15,0), sinvdetrow %1(5,0), item varchar(30), "
            "qty %1(10,0))"_s.arg(num),
            u"create table customer (customerid %1(15,0), custname varchar(50))"_s.arg(num),
            u"insert into customer (customerid, custname) values (7, 'Acme')"_s,
        };
        for (const QString& s : setup) exec(s);
        dbm = connect(GetParam(), true);
        ASSERT_TRUE(dbm);
        dbm->gf->IsRapidPost = true;
        // This name is expected in createdby once a saved transaction has been run.
        dbm->gf->username = u"tester"_s;
        // The static-list test finds its cache file in a folder of this name, so changing it here
        // means changing the paths there.
        dbm->gf->AppName = u"demo"_s;
        // The load names its tables in upper case; a server that keeps letter case meets
        // lower-case tables through the session's lower-case setting.
        if (!pg()) dbm->gf->lowercase_tablenames = true;
        mv = std::make_unique<TMvProvider>(dbm.get());
    }
    // mv goes before dbm because it was given a raw pointer to it. adminMv is null when SetUp
    // found no server, and then there is nothing to drop.
    void TearDown() override {
        mv.reset();
        dbm.reset();
        if (adminMv) dropAll();
    }
    void exec(const QString& sql) { adminMv->ExecSQL(sql, {}, {}, false); }
    // Each drop uses "if exists", so this works on an empty database as well as a full one, as it
    // must when SetUp calls it first. A table or sequence added to SetUp needs its drop here too.
    void dropAll() {
        QStringList drop = {u"drop table if exists sinv"_s, u"drop table if exists sinvdet"_s,
                            u"drop table if exists customer"_s};
        if (pg()) drop << u"drop table if exists connectinfo"_s << u"drop sequence if exists connectnoseq"_s;
        else
            drop << u"drop view if exists CONNECTINFO"_s << u"drop view if exists SINV"_s << u"drop table if exists connectinfo"_s
                 << u"drop sequence if exists connectno"_s;
        for (const QString& s : drop) exec(s);
    }
    // Returns the first column of the first row as text. A query without rows gives a marker text
    // instead, so a missing row cannot pass for an empty value.
    QString scalar(const QString& sql) {
        const TXmlDoc d = adminMv->ExecSQL(sql, {}, {}, true);
        const XmlNode row = d->DocumentElement().FindChild(u"data"_s).Child(0);
        return row ? row.Child(0).TextOrEmpty() : u"<no row>"_s;
    }
    // Builds a new model on the tested connection with every call, so whatever it holds after a
    // load came from the database and not from an earlier model.
    std::unique_ptr<TStructDef> model(const QString& xml = kForm) {
        return std::make_unique<TStructDef>(mv.get(), u"sinv"_s, QString(), QString(), structtest::parse(xml));
    }
    // Runs the collected statements in order over the admin connection. The list is cleared
    // afterwards, so a second save on the same model does not repeat the first one's inserts.
    void runScripts(TStructDef& m) {
        for (int i = 0; i < m.QueryStrList.Count(); ++i) exec(m.QueryStrList[i]);
        m.QueryStrList.Clear();
    }
    // Lets two id lists be compared by content when a load may collect the ids in another order
    // than the save did.
    static QStringList sorted(const TStringList& l) {
        QStringList s = l.toQStringList();
        s.sort();
        return s;
    }
    static QStringList names(const TStructDef& m) {
        QStringList n;
        for (const auto& f : m.flds) n << f->FieldName;
        return n;
    }
};

// Three models take turns: m saves a new transaction, n loads it, edits it and saves again, and o
// loads the edited result. Each load starts from a fresh model, so only what the scripts wrote can
// reach it.
TEST_P(RapidServer, SavedScriptsLoadBackIntoAFreshModel) {
    auto m = model();
    // The expected flags agree with the columns of sinv in SetUp: createdon, modifiedon, cancel
    // and app_desc exist there, and there is no transid column.
    EXPECT_TRUE(m->IsCreatedOnDefined && m->IsModifiedOnDefined && m->IsCancelDefined && m->IsAppDescDefined);
    EXPECT_FALSE(m->IsTransIdDefined);
    m->SetFieldValue(u"docno"_s, 1, u"INV-1"_s, QString(), 0, 0, 0);
    // The list field takes both the shown text and the id 7, which matches the customer row
    // inserted in SetUp. sinv.custid is numeric, so the text Acme has to be looked up again on
    // load.
    m->SetFieldValue(u"custid"_s, 1, u"Acme"_s, QString(), 7, 0, 0);
    m->SetFieldValue(u"amount"_s, 1, u"12.5"_s, QString(), 0, 0, 0);
    for (int r = 1; r <= 3; ++r) {
        m->SetFieldValue(u"item"_s, r, u"i%1"_s.arg(r), QString(), 0, 0, 0);
        m->SetFieldValue(u"qty"_s, r, QString::number(r * 10), QString(), 0, 0, 0);
    }
    m->RapidSaveRow();
    // One insert for the header row and one for each of the three grid rows. The header comes
    // first, so index 3 is the last grid row.
    ASSERT_EQ(m->QueryStrList.Count(), 4);
    EXPECT_TRUE(m->QueryStrList[0].startsWith(u"insert into sinv (sinvid,createdby,createdon,username,cancel,modifiedon,"
                                              "mapname,sourceid,app_desc,app_level,"_s))
        << m->QueryStrList[0].toStdString();
    EXPECT_TRUE(m->QueryStrList[3].startsWith(u"insert into sinvdet (sinvdetid,sinvid,sinvdetrow,item,qty) values ("_s));
    EXPECT_TRUE(m->NewTrans);
    // The ids are already known after RapidSaveRow, before any script has run. They are kept here
    // to find the record and to compare with what the load collects.
    const double id = m->PrimaryTableId;
    const TStringList saved = m->RecordIdList;
    runScripts(*m);
    EXPECT_EQ(scalar(u"select createdby from sinv"_s), u"tester");

    auto n = model();
    n->RapidLoadTrans(id);
    EXPECT_EQ(n->GetFieldValue(u"docno"_s, 1), u"INV-1");
    EXPECT_EQ(n->GetFieldValue(u"custid"_s, 1), u"Acme");
    EXPECT_EQ(n->GetIDValue(u"custid"_s, 1), 7);
    // The column has two decimals and so holds 12.50, yet the loaded text is expected without the
    // trailing zero.
    EXPECT_EQ(n->GetFieldValue(u"amount"_s, 1), u"12.5");
    // Nothing was set or stored under olddocno. The load fills it with the value of docno.
    EXPECT_EQ(n->GetFieldValue(u"olddocno"_s, 1), u"INV-1");
    EXPECT_EQ(n->GetRowCount(2), 3);
    for (int r = 1; r <= 3; ++r) {
        EXPECT_EQ(n->GetFieldValue(u"item"_s, r), u"i%1"_s.arg(r));
        EXPECT_EQ(n->GetFieldValue(u"qty"_s, r), QString::number(r * 10));
    }
    EXPECT_EQ(sorted(n->RecordIdList), sorted(saved));
    EXPECT_EQ(n->CreatedBy, u"tester");
    EXPECT_TRUE(n->EntryDocLoaded);
    EXPECT_FALSE(n->Loading);
    EXPECT_EQ(n->ChildDoc, u"F");
    EXPECT_EQ(names(*n), (QStringList{u"docno"_s, u"custid"_s, u"amount"_s, u"olddocno"_s, u"item"_s, u"qty"_s}));

    // An edit: row 2 deleted, row 1 changed. Rows pair with the loaded ids by position, so the
    // old third row moves into the second row's record and the third record is deleted.
    n->DeleteRow(2, 2);
    n->SetFieldValue(u"qty"_s, 1, u"11"_s, QString(), 0, 0, 0);
    n->RapidSaveRow();
    // Has to follow RapidSaveRow for the delete to be the last statement. The four are the header
    // update, one for each of the two remaining rows, and the delete of the third record.
    n->DeleteExtraRows();
    ASSERT_EQ(n->QueryStrList.Count(), 4);
    // An edit must leave the creator alone and only renew the modification stamp.
    EXPECT_FALSE(n->QueryStrList[0].contains(u"createdby"_s));
    EXPECT_TRUE(n->QueryStrList[0].startsWith(u"update sinv set "_s));
    EXPECT_TRUE(n->QueryStrList[0].contains(u"modifiedon="_s));
    EXPECT_TRUE(n->QueryStrList[3].startsWith(u"Delete from sinvdet where sinvdetid="_s));
    runScripts(*n);

    auto o = model();
    o->RapidLoadTrans(id);
    EXPECT_EQ(o->GetRowCount(2), 2);
    EXPECT_EQ(o->GetFieldValue(u"qty"_s, 1), u"11");
    EXPECT_EQ(o->GetFieldValue(u"item"_s, 2), u"i3");
    EXPECT_EQ(o->GetParentDocId(2, 1), n->GetParentDocId(2, 1));
    EXPECT_EQ(o->GetParentDocId(2, 2), n->GetParentDocId(2, 2));
    // Counted in the table itself, which shows that the third record is really gone and not merely
    // left out by the load.
    EXPECT_EQ(scalar(u"select count(*) as n from sinvdet"_s), u"2");
}

TEST_P(RapidServer, ChildTransactionsAreTiedByMapNameAndParent) {
    auto m = model();
    // The text primaryrecordid is a placeholder: storing the child replaces it with the parent's
    // id, 777 here.
    m->SetFieldValue(u"docno"_s, 1, u"primaryrecordid"_s, QString(), 0, 0, 0);
    m->SetFieldValue(u"item"_s, 1, u"x"_s, QString(), 0, 0, 0);
    // The apostrophe in the map name checks that it is quoted properly both in the insert and in
    // the later load. 555 is the source id by which the child is found again.
    m->RapidStoreChildTrans(u"map'1"_s, 555, 777);
    EXPECT_EQ(m->GetFieldValue(u"docno"_s, 1), u"777");
    // The map name and source id apply to this one store only. Afterwards the model is back to
    // empty and 0, although the stored row keeps the map name.
    EXPECT_TRUE(m->MapName.isEmpty());
    EXPECT_EQ(m->SourceId, 0);
    runScripts(*m);
    EXPECT_EQ(scalar(u"select mapname from sinv"_s), u"map'1");

    auto n = model();
    n->ChildTrans = true;
    // Only the map name and the source id are given. The matching PrimaryTableId below shows that
    // they led to the record m stored.
    n->RapidLoadChildTrans(u"map'1"_s, 555);
    EXPECT_EQ(n->GetFieldValue(u"docno"_s, 1), u"777");
    EXPECT_EQ(n->GetFieldValue(u"item"_s, 1), u"x");
    EXPECT_EQ(n->PrimaryTableId, m->PrimaryTableId);
    EXPECT_EQ(n->PublicSourceId, 555);
    EXPECT_EQ(n->ChildDoc, u"F");
    EXPECT_TRUE(n->MapName.isEmpty());
}

TEST_P(RapidServer, FailedLoadsRaiseAndLeaveTheModelInFrameOrder) {
    exec(u"insert into sinv (sinvid, sourceid, docno) values (1001, 0, 'A')"_s);
    auto m = model();
    // The field order before any load is the reference for both failures below.
    const QStringList order = names(*m);
    // No row has the id 999, so the load stops at the header. The Loading flag must be cleared on
    // this path too.
    EXPECT_EQ(testsupport::errorMessageOf<Exception>([&] { m->RapidLoadTrans(999); }),
              u"Data stored in sinv is improper. Cannot load transaction");
    EXPECT_FALSE(m->Loading);
    EXPECT_EQ(names(*m), order);

    // The model still lists qty, so the header of 1001 loads first and the grid select then fails
    // on the missing column. This gives a failure halfway through a load, unlike the one above.
    exec(pg() ? u"alter table sinvdet drop column qty"_s : u"alter table sinvdet drop qty"_s);
    EXPECT_EQ(testsupport::errorMessageOf<Exception>([&] { m->RapidLoadTrans(1001); }),
              u"Unable to load. SQL : Select a.sinvdetid, a.item, a.qty,a.sinvdetrow from SINVDET a where a.sinvid = "
              "1001 Order by sinvdetrow");
    EXPECT_FALSE(m->Loading);
    EXPECT_EQ(names(*m), order);
    EXPECT_TRUE(errorLog().contains(u"\\uStructDef\\LoadIntoDataSet - "_s));
    // What loaded before the failure stays; setting a value now changes the current value
    // only, as outside any load.
    m->SetFieldValue(u"docno"_s, 1, u"B"_s, u"x"_s, 0, 0, 5);
    EXPECT_EQ(m->GetField(u"docno"_s)->RecId(), 1001);
    EXPECT_EQ(m->GetField(u"docno"_s)->OldFieldValue(), u"A");
}

TEST_P(RapidServer, PrimaryTableNotLoadedFirstIsJoinedOnItsId) {
    // Frame 1 stores nothing, so the grid table is loaded first and joined to the primary table
    // on the primary's id: only the rows of this transaction load. On MariaDB, whose table names are
    // case-sensitive here, the joined table is named as stored.
    exec(u"insert into sinv (sinvid, sourceid, docno) values (1001, 0, 'A'), (1002, 0, 'B')"_s);
    // The table made in SetUp has no sourceid column, so this test adds one and gives all its rows
    // the value 0.
    exec(u"alter table sinvdet add sourceid %1(15,0)"_s.arg(pg() ? u"numeric"_s : u"decimal"_s));
    exec(u"insert into sinvdet (sinvdetid, sinvid, sinvdetrow, item, sourceid) values "
         "(2001, 1001, 1, 'x', 0), (2002, 1001, 2, 'y', 0), (2003, 1002, 1, 'z', 0)"_s);
    // SetUp switched this on. The change does not reach other tests, because each one gets its own
    // dbm.
    dbm->gf->IsRapidPost = false;
    auto m = model(doc(frameNode(1, u"sinv"_s) + fieldNode(u"note"_s, u"<a12>False</a12>"_s) +
                       frameNode(2, u"sinvdet"_s, true) + fieldNode(u"item"_s)));
    m->RapidLoadTrans(1001);
    // The lists hold entries of the form row=value and row=record id. Row 2003 belongs to 1002 and
    // must not appear.
    EXPECT_EQ(m->GetField(u"item"_s)->FieldValList().toQStringList(), QStringList({u"1=x"_s, u"2=y"_s}));
    EXPECT_EQ(m->GetField(u"item"_s)->RecIDList().toQStringList(), QStringList({u"1=2001"_s, u"2=2002"_s}));
    // Loads into the same model again. The single entry shows that the rows of 1001 were replaced
    // and not added to.
    m->RapidLoadTrans(1002);
    EXPECT_EQ(m->GetField(u"item"_s)->FieldValList().toQStringList(), QStringList{u"1=z"_s});
}

TEST_P(RapidServer, SourceLookupsRefuseValuesThatAreNotNames) {
    exec(u"insert into sinv (sinvid, sourceid, docno, custid) values (1001, 0, 'A', 7)"_s);
    const QString form = doc(frameNode(1, u"sinv"_s) + fieldNode(u"docno"_s) +
                             fieldNode(u"custid"_s, u"<a3>Numeric</a3><a6>from list</a6><a17>True</a17><a7><a18>docno</a18>"
                                                    "<a26 table=\"customer\">custname</a26></a7>"_s));
    // docno holds the schema of the source table: "A" names one that does not exist...
    auto m = model(form);
    EXPECT_TRUE(testsupport::errorMessageOf<Exception>([&] { m->RapidLoadTrans(1001); })
                    .startsWith(u"Unable to load. SQL : Select CUSTNAME from A.CUSTOMER Where CUSTOMERid = 7"_s));
    // ... and a value that is not a plain name never reaches the server.
    exec(u"update sinv set docno = 'x; drop table customer' where sinvid = 1001"_s);
    // The whole message has to match here, while the case above allows more text after the
    // statement.
    EXPECT_EQ(testsupport::errorMessageOf<Exception>([&] { m->RapidLoadTrans(1001); }),
              u"Unable to load. SQL : Select CUSTNAME from x; drop table customer.CUSTOMER Where CUSTOMERid = 7");
    // The customer table and its row are still there, so the drop inside the value was not carried
    // out.
    EXPECT_EQ(scalar(u"select custname from customer"_s), u"Acme");
    // A row without a source id loads an empty value and no lookup.
    exec(u"update sinv set docno = '', custid = null where sinvid = 1001"_s);
    // The same model, after two failed loads, must still be able to load properly.
    m->RapidLoadTrans(1001);
    EXPECT_EQ(m->GetFieldValue(u"custid"_s, 1), QString());
    EXPECT_EQ(m->GetIDValue(u"custid"_s, 1), 0);
}

TEST_P(RapidServer, StaticListIsCachedOnceAndReadBackWithoutTheDatabase) {
    const QString form = doc(frameNode(1, u"sinv"_s) +
                             fieldNode(u"Kind"_s, u"<a6>from list</a6><a7><a25><v>Red</v><v>Green</v></a25></a7>"_s));
    // The path is made of the application name, the transaction name and the field name, with Kind
    // in lower case.
    const QString file = dir.path() + u"Structures/demo/sinv_kind.cds"_s;
    // Collects the first column of the list's dataset from the first record to the end. The
    // temporary models passed in below live until the full expression ends, so the reference stays
    // valid during the walk.
    const auto values = [](TStructDef& m) {
        QStringList v;
        ClientDataSet& cds = *m.GetField(u"kind"_s)->QSelect->CDS;
        for (cds.First(); !cds.Eof(); cds.Next()) v << cds.Fields(0).Value().toString();
        return v;
    };
    // A service neither writes the cache nor reads one.
    dbm->gf->IsService = true;
    EXPECT_EQ(values(*model(form)), (QStringList{u"Red"_s, u"Green"_s}));
    EXPECT_FALSE(QFile::exists(file));
    QDir().mkpath(dir.path() + u"Structures/demo"_s);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // If a service did read this file, the values below could not come out as Red and Green.
    f.write("not a data packet");
    // Closing writes out the buffered bytes, so the next model meets the complete file.
    f.close();
    EXPECT_EQ(values(*model(form)), (QStringList{u"Red"_s, u"Green"_s}));

    // Outside a service a foreign file is rebuilt from the database...
    dbm->gf->IsService = false;
    EXPECT_EQ(values(*model(form)), (QStringList{u"Red"_s, u"Green"_s}));
    // The planted text was not a data packet, so this shows that the file was written anew.
    EXPECT_TRUE(IsBinaryDataPacket(dir.read(u"Structures/demo/sinv_kind.cds"_s)));
    // ... and then read without it: a recorded connection sees no statement.
    Recorded r = record(u"ms sql"_s);
    // Must equal the name used above, or the model would look for its cache in another folder.
    r.dbm->gf->AppName = u"demo"_s;
    TMvProvider rmv(r.dbm.get());
    // Drops anything logged while the connection and provider were set up, so the empty log at the
    // end speaks for the model alone.
    r.conn->ClearLog();
    TStructDef cached(&rmv, u"sinv"_s, QString(), QString(), structtest::parse(form));
    EXPECT_EQ(values(cached), (QStringList{u"Red"_s, u"Green"_s}));
    EXPECT_TRUE(r.conn->Statements().isEmpty());
}

// gtest runs TEST_P bodies only for the parameters of an instantiation, so the tests above depend
// on this line.
PROVIDER_ON_SERVERS(RapidServer);

}  // namespace
