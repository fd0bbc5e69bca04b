// The bill-of-materials worker on the test servers: rebuilds from the request queue, a cycle,
// a revision carried into the bills that hold the item, the explosion of an item as of a date,
// a request and an explosion on a session killed half-way; the work-table statements of the
// dialects without a server here.
#include <gtest/gtest.h>

#include "../database/SessionFault.h"
#include "InventoryTestSupport.h"
#include "UiServices.h"
#include "uBOM.h"
#include "uMvProvider.h"

using namespace Qt::StringLiterals;
using inventorytest::day;

namespace {

// The project's own item structure and its tree query: components of a parent numbered after
// the rows stored so far, with a flag for components that have components of their own.
const QString kCreateBom = uR"(select :prmbomid + 0 as bomid, l.parentid, l.childid, :prmorderno + l.seq as orderno,
 :prmlevelno + 0 as levelno, 1 as parentqty, l.qty as childqty, l.effdate as effectivedate, l.rstatus,
 case when exists (select 1 from bomlines x where x.parentid = l.childid) then 1 else 0 end as hasbom,
 l.seq as rorderno from bomlines l where l.parentid = :prmparentid + 0 order by l.seq)"_s;

// Revisions: no modified lines, the new components of an item from bomrev, one per rno.
const QString kRevise = uR"(<revisemod>select * from bomtree where 1=0 and bomid = :parentid + 0</revisemod>
<revisecount>select * from bomrev where bomid = :parentid + 0</revisecount>
<revisenew>select * from bomrev where bomid = :parentid + 0 and rorderno = :rno + 0</revisenew>)"_s;

class BOMFixture : public inventorytest::ServerFixture {
protected:
    void SetUp() override {
        ServerFixture::SetUp();
        if (!dbm) return;
        dropAll();
        const QString cols = u"(bomid int, parentid int, childid int, orderno int, levelno int, parentqty numeric(12,3), "
                             "childqty numeric(12,3), effectivedate date, rstatus varchar(1), hasbom int, rorderno int)"_s;
        exec({u"create table bomtree "_s + cols, u"create table bomtemp "_s + cols, u"create table bomrev "_s + cols,
              u"create table bomlines (parentid int, childid int, seq int, qty numeric(12,3), effdate date, rstatus varchar(1))"_s,
              u"create table createbom (itemid int, bomaction varchar(10))"_s,
              u"create table applyrevisions (parentid int, bomid int)"_s,
              u"create table mvprops (name varchar(50), props text, blobno int)"_s});
        mv = std::make_unique<TMvProvider>(dbm.get());
        auto* ui = dynamic_cast<NonInteractiveUi*>(&Ui());
        ASSERT_NE(ui, nullptr);
        ui->SetSink([](const QString&) {});
        shownBefore = ui->Shown().size();
    }
    void TearDown() override {
        if (dbm) dropAll();
    }
    void dropAll() {
        for (const char* t : {"bomtree", "bomtemp", "bomrev", "bomlines", "createbom", "applyrevisions", "mvprops", "bomexp",
                              "bomitems", "btemp0"})
            exec(u"drop table if exists "_s + QString::fromLatin1(t));
    }
    void definition(const QString& xbom) {
        exec(u"delete from mvprops"_s);
        QString xml = u"<root><xbom>"_s + xbom + u"</xbom></root>"_s;
        exec(u"insert into mvprops values ('BOM', '"_s + xml.replace(u'\'', u"''"_s) + u"', 1)"_s);
    }
    // Components of the structure: parent, child, position.
    void lines(std::initializer_list<std::array<int, 3>> rows) {
        for (const auto& r : rows)
            exec(u"insert into bomlines values (%1, %2, %3, 1, '2026-01-01', 'n')"_s.arg(r[0]).arg(r[1]).arg(r[2]));
    }
    void queue(std::initializer_list<std::pair<int, const char*>> requests) {
        for (const auto& [item, action] : requests)
            exec(u"insert into createbom values (%1, '%2')"_s.arg(item).arg(QString::fromLatin1(action)));
    }
    void explode() {
        TBOM bom;
        bom.dbm = dbm.get();
        bom.mvr = mv.get();
        bom.ExplodeBOM();
    }
    // The tree of one item: order number, parent, child, level.
    QStringList tree(int item) {
        return rows(u"select orderno, parentid, childid, levelno from bomtree where bomid = %1 order by orderno, childid"_s.arg(item));
    }
    QStringList shown() const {
        const QStringList& all = dynamic_cast<NonInteractiveUi&>(Ui()).Shown();
        return all.mid(shownBefore);
    }

    std::unique_ptr<TMvProvider> mv;
    qsizetype shownBefore = 0;
};

TEST_P(BOMFixture, RebuildNumbersTheTreeDepthFirstAndEmptiesTheQueue)
{
    // A(1): B(2), E(5); B: C(3), D(4); F(6): G(7), H(8). Item 9 has no components but an old tree.
    definition(u"<createbom>"_s + kCreateBom.toHtmlEscaped() + u"</createbom>"_s);
    lines({{1, 2, 1}, {1, 5, 2}, {2, 3, 1}, {2, 4, 2}, {6, 7, 1}, {6, 8, 2}});
    exec(u"insert into bomtree (bomid, parentid, childid, orderno, levelno) values (9, 9, 1, 1, 1)"_s);
    queue({{1, "New"}, {2, "NEW"}, {9, "new"}});
    explode();
    EXPECT_EQ(tree(1), QStringList({u"1|1|2|1"_s, u"2|2|3|2"_s, u"3|2|4|2"_s, u"4|1|5|1"_s}));
    EXPECT_EQ(tree(2), QStringList({u"1|2|3|1"_s, u"2|2|4|1"_s}));
    EXPECT_TRUE(tree(9).isEmpty());
    EXPECT_TRUE(rows(u"select * from createbom"_s).isEmpty());
    EXPECT_TRUE(shown().isEmpty());

    // A component list whose first row has no tree still expands a later one: E(5) gets F(6).
    lines({{5, 6, 1}});
    queue({{1, "new"}});
    explode();
    EXPECT_EQ(tree(1), QStringList({u"1|1|2|1"_s, u"2|2|3|2"_s, u"3|2|4|2"_s, u"4|1|5|1"_s, u"5|5|6|2"_s, u"6|6|7|3"_s,
                                    u"7|6|8|3"_s}));
}

TEST_P(BOMFixture, ACycleIsReportedAndEndsTheWalk)
{
    definition(u"<createbom>"_s + kCreateBom.toHtmlEscaped() + u"</createbom>"_s);
    lines({{2, 3, 1}, {2, 4, 2}, {3, 2, 1}});
    queue({{2, "new"}});
    explode();
    EXPECT_EQ(shown(), QStringList({u"Cyclic reference encountered in BOMTree. Parent Id 2"_s}));
    // The rows stored so far keep the numbers the tree query gave them; the request is handled.
    EXPECT_EQ(tree(2), QStringList({u"1|2|3|1"_s, u"2|2|4|1"_s, u"3|3|2|2"_s}));
    EXPECT_TRUE(rows(u"select * from createbom"_s).isEmpty());
}

TEST_P(BOMFixture, MissingDefinitionsAreShownAndTheRequestsHandled)
{
    struct Case {
        QString root;
        QStringList shown;
    };
    const Case cases[] = {
        {u"<root/>"_s, {u"Unable to find the xbom node in XML"_s, u"xbom tag is not found in xml doc"_s}},
        {u"<root><xbom/></root>"_s,
         {u"Unable to find the createbom node in xbom Node"_s, u"<revisemod> tag is not found in <xbom> node"_s}},
        {u"<root><xbom><revisemod>select * from bomtree where 1=0</revisemod></xbom></root>"_s,
         {u"Unable to find the createbom node in xbom Node"_s, u"<revisecount> tag is not found in <xbom> tag"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root.toStdString());
        exec(u"delete from mvprops"_s);
        exec(u"insert into mvprops values ('bom', '"_s + c.root + u"', 1)"_s);
        shownBefore = dynamic_cast<NonInteractiveUi&>(Ui()).Shown().size();
        queue({{1, "new"}, {2, "revise"}});
        explode();
        EXPECT_EQ(shown(), c.shown);
        EXPECT_TRUE(rows(u"select * from createbom"_s).isEmpty());
    }
}

TEST_P(BOMFixture, ARevisionWithALongerSubTreeKeepsTheBillsOrderNumbersDistinct)
{
    definition(u"<createbom>"_s + kCreateBom.toHtmlEscaped() + u"</createbom>"_s + kRevise);
    lines({{1, 2, 1}, {1, 5, 2}, {2, 3, 1}, {2, 4, 2}, {6, 7, 1}, {6, 8, 2}});
    queue({{1, "new"}, {2, "new"}, {6, "new"}});
    explode();
    // B gains F (with G and H) after its two components; A holds B, so A takes B's new tree.
    exec(u"insert into bomrev values (2, 2, 6, 3, 1, 1, 1, '2026-01-01', 'n', 1, 1)"_s);
    queue({{2, "revise"}});
    explode();
    EXPECT_EQ(tree(2), QStringList({u"1|2|3|1"_s, u"2|2|4|1"_s, u"3|2|6|1"_s, u"4|6|7|2"_s, u"5|6|8|2"_s}));
    EXPECT_EQ(tree(1), QStringList({u"1|1|2|1"_s, u"2|2|3|2"_s, u"3|2|4|2"_s, u"4|2|6|2"_s, u"5|6|7|3"_s, u"6|6|8|3"_s,
                                    u"7|1|5|1"_s}));
    EXPECT_TRUE(rows(u"select * from bomtemp"_s).isEmpty());
    EXPECT_TRUE(shown().isEmpty());
}

TEST_P(BOMFixture, AFailingRequestStaysQueuedWithTheLaterOnesAndKeepsItsOldTree)
{
    // The tree query reads a table that is not there. A revision request before it ends with a
    // message and is handled; the rebuild of 1 raises, and 1 and 2 stay queued.
    definition(u"<createbom>select * from nosuchtable where parentid = :prmparentid + 0 and :prmorderno + :prmbomid + "
               ":prmlevelno = 0</createbom>"_s);
    exec(u"insert into bomtree (bomid, parentid, childid, orderno, levelno) values (1, 1, 2, 1, 1)"_s);
    queue({{9, "revise"}, {1, "new"}, {2, "new"}});
    EXPECT_THROW(explode(), Exception);
    EXPECT_EQ(shown(), QStringList({u"<revisemod> tag is not found in <xbom> node"_s}));
    EXPECT_EQ(rows(u"select itemid, bomaction from createbom order by itemid"_s),
              QStringList({u"1|new"_s, u"2|new"_s}));
    EXPECT_EQ(tree(1), QStringList({u"1|1|2|1"_s}));
}

TEST_P(BOMFixture, ARevisionOfChangedLinesReachesOnlyTheBillsListedForIt)
{
    // A(1): B(2), E(5); X(7): B; B: C(3), D(4). B's line to D gets a version from 01/06; no new
    // component. ApplyRevisions names bill 1 alone, so bill 7 keeps its tree though it holds B.
    const QString revise = uR"(<revisemod>select bomid, parentid, childid, -orderno, levelno, parentqty, childqty,
 effectivedate, rstatus, hasbom, rorderno from bomrev where bomid = :parentid + 0 and rorderno = 0</revisemod>
<revisecount>select * from bomrev where bomid = :parentid + 0 and rorderno &gt; 0</revisecount>
<revisenew>select * from bomrev where bomid = :parentid + 0 and rorderno = :rno + 0</revisenew>)"_s;
    definition(u"<createbom>"_s + kCreateBom.toHtmlEscaped() + u"</createbom>"_s + revise);
    lines({{1, 2, 1}, {1, 5, 2}, {7, 2, 1}, {2, 3, 1}, {2, 4, 2}});
    queue({{1, "new"}, {2, "new"}, {7, "new"}});
    explode();
    exec(u"insert into bomrev values (2, 2, 4, 2, 1, 1, 5, '2026-06-01', 'n', 0, 0)"_s);
    exec(u"insert into applyrevisions values (1, 2)"_s);
    queue({{2, ""}});   // any action but "new" is a revision, the empty one too
    explode();
    const QString dated = u"select orderno, parentid, childid, levelno, effectivedate from bomtree where bomid = %1 "
                          "order by orderno, effectivedate"_s;
    EXPECT_EQ(rows(dated.arg(2)), QStringList({u"1|2|3|1|01/01/2026"_s, u"2|2|4|1|01/01/2026"_s, u"2|2|4|1|01/06/2026"_s}));
    EXPECT_EQ(rows(dated.arg(1)), QStringList({u"1|1|2|1|01/01/2026"_s, u"2|2|3|2|01/01/2026"_s, u"3|2|4|2|01/01/2026"_s,
                                               u"3|2|4|2|01/06/2026"_s, u"4|1|5|1|01/01/2026"_s}));
    EXPECT_EQ(rows(dated.arg(7)), QStringList({u"1|7|2|1|01/01/2026"_s, u"2|2|3|2|01/01/2026"_s, u"3|2|4|2|01/01/2026"_s}));
    EXPECT_TRUE(rows(u"select * from createbom"_s).isEmpty());
    EXPECT_TRUE(shown().isEmpty());
}

TEST_P(BOMFixture, PrepareBOMKeepsTheLinesThatHoldOnTheDate)
{
    // Item 10 as of 01/02:
    //  ono parent child lvl date   status
    //   1   10    11    1  01/01          stays
    //   1   10    11    1  01/03          after the date: goes
    //   2   11    12    2  01/01          earlier version: goes
    //   2   11    12    2  15/01          stays
    //   3   10    13    1  01/01 / 20/01 d  deleted as of 20/01: goes with row 4
    //   4   13    14    2  01/01
    //   5   10    15    1  01/03          after the date: goes with row 6
    //   6   15    16    2  01/01
    //   7   10    17    1  01/01          stays
    const char* const tree[] = {
        "1,10,11,1,'2026-01-01','n'", "1,10,11,1,'2026-03-01','n'", "2,11,12,2,'2026-01-01','n'",
        "2,11,12,2,'2026-01-15','n'", "3,10,13,1,'2026-01-01','n'", "3,10,13,1,'2026-01-20','d'",
        "4,13,14,2,'2026-01-01','n'", "5,10,15,1,'2026-03-01','n'", "6,15,16,2,'2026-01-01','n'",
        "7,10,17,1,'2026-01-01','n'",
    };
    for (const char* r : tree)
        exec(u"insert into bomtree (orderno, parentid, childid, levelno, effectivedate, rstatus, bomid) values ("_s +
             QString::fromLatin1(r) + u", 10)"_s);
    exec({u"create table bomexp as select * from bomtree where 1=0"_s, u"alter table bomexp add connectno numeric(5)"_s,
          u"create table bomitems (itemid int)"_s, u"insert into bomitems values (10)"_s, u"insert into bomitems values (99)"_s});

    TBOM bom;
    bom.dbm = dbm.get();
    bom.mvr = mv.get();
    QString asked;
    bom.OnReplaceTempTable = [&asked](const QString& s) {
        asked = s;
        return QString(s).replace(u" x "_s, u" bomitems "_s);
    };
    bom.PrepareBOM(u"bomexp"_s, u"  SELECT itemid FROM x order by itemid"_s, day(2026, 2, 1));
    EXPECT_EQ(asked, u"  SELECT itemid FROM x order by itemid"_s);
    const QString d = u"select orderno, parentid, childid, levelno, effectivedate from bomexp where bomid = %1 order by orderno"_s;
    EXPECT_EQ(rows(d.arg(10)), QStringList({u"1|10|10|1|"_s, u"2|10|11|2|01/01/2026"_s, u"3|11|12|3|15/01/2026"_s,
                                            u"8|10|17|2|01/01/2026"_s}));
    // An empty tree still gives the item itself.
    EXPECT_EQ(rows(d.arg(99)), QStringList({u"1|99|99|1|"_s}));
    // Exploding again replaces this connection's rows; the work table is gone.
    bom.PrepareBOM(u"bomexp"_s, u"99"_s, day(2026, 2, 1));
    EXPECT_EQ(rows(u"select count(*) from bomexp"_s), QStringList({u"5"_s}));
    EXPECT_THROW(rows(u"select * from btemp0"_s), Exception);
    EXPECT_THROW(bom.PrepareBOM(u"bomexp where 1=1; drop table bomtree"_s, u"99"_s, day(2026, 2, 1)), Exception);
    EXPECT_EQ(rows(u"select count(*) from bomtree"_s), QStringList({u"10"_s}));
}

TEST_P(BOMFixture, AKilledSessionLeavesARequestAndAnExplosionAsTheyWere)
{
    const QString kLost = u"The database connection was lost and the transaction was rolled back"_s;
    const testsupport::DbServer server = isPg() ? testsupport::postgresServer() : testsupport::mariadbServer();
    definition(u"<createbom>"_s + kCreateBom.toHtmlEscaped() + u"</createbom>"_s);
    lines({{1, 2, 1}, {1, 5, 2}, {2, 3, 1}, {2, 4, 2}});
    exec(u"insert into bomtree (bomid, parentid, childid, orderno, levelno) values (1, 1, 9, 1, 1)"_s);
    queue({{1, "new"}});
    {
        // A request: its new tree and the removal of the request are one unit.
        SessionFault fault(*dbm, server, isPg(), SessionFault::Kind::Kill, 3);
        const QString error = testsupport::errorMessageOf<Exception>([&] { explode(); });
        ASSERT_TRUE(fault.Fired()) << error.toStdString();
        EXPECT_TRUE(error.startsWith(kLost)) << error.toStdString();
    }
    EXPECT_FALSE(dbm->InTransaction());
    EXPECT_EQ(tree(1), QStringList{u"1|1|9|1"_s});
    EXPECT_EQ(rows(u"select itemid from createbom"_s), QStringList{u"1"_s});
    explode();
    EXPECT_EQ(tree(1), QStringList({u"1|1|2|1"_s, u"2|2|3|2"_s, u"3|2|4|2"_s, u"4|1|5|1"_s}));
    EXPECT_TRUE(rows(u"select * from createbom"_s).isEmpty());

    // An explosion: on MariaDB its work table is a temporary one, whose statements leave the
    // transaction open.
    exec({u"create table bomexp as select * from bomtree where 1=0"_s, u"alter table bomexp add connectno numeric(5)"_s});
    TBOM bom;
    bom.dbm = dbm.get();
    bom.mvr = mv.get();
    bom.PrepareBOM(u"bomexp"_s, u"1"_s, day(2026, 2, 1));
    const QString all = u"select orderno, parentid, childid, levelno from bomexp order by orderno"_s;
    const QStringList before = rows(all);
    ASSERT_EQ(before.size(), 5);
    exec(u"delete from bomtree where childid = 5"_s);
    {
        // The item's old rows are deleted; the session ends as the new ones go in (PostgreSQL
        // alters its work table, one write more).
        SessionFault fault(*dbm, server, isPg(), SessionFault::Kind::Kill, isPg() ? 6 : 5);
        const QString error =
            testsupport::errorMessageOf<Exception>([&] { bom.PrepareBOM(u"bomexp"_s, u"1"_s, day(2026, 2, 1)); });
        ASSERT_TRUE(fault.Fired()) << error.toStdString();
        EXPECT_TRUE(error.startsWith(kLost)) << error.toStdString();
    }
    EXPECT_FALSE(dbm->InTransaction());
    EXPECT_EQ(rows(all), before);
    bom.PrepareBOM(u"bomexp"_s, u"1"_s, day(2026, 2, 1));
    EXPECT_EQ(rows(all).size(), 4);
}

INVENTORY_ON_SERVERS(BOMFixture);

class BOMDialects : public providertest::ProviderFixture, public ::testing::Test {};

TEST_F(BOMDialects, WorkTablesPerDialect)
{
    struct Case {
        const char* dbType;
        const char* drop;
        const char* create;
    };
    const Case cases[] = {
        {"ms sql", "if object_id('btemp0') is not null drop table btemp0", "select * into btemp0 from bomtree where 1=0"},
        {"access", "drop table btemp0", "select * into btemp0 from bomtree where 1=0"},
        {"oracle", "drop table btemp0", "create table btemp0 as select * from bomtree where 1=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dbType);
        auto r = record(QString::fromLatin1(c.dbType));
        // A missing work table is no error where the server cannot test for it.
        if (QString::fromLatin1(c.drop).startsWith(u"drop"_s)) r.conn->AnswerError(u"table or view does not exist"_s);
        TBOM bom;
        bom.dbm = r.dbm.get();
        bom.PrepareBOM(u"bomexp"_s, u"10"_s, day(2026, 2, 1));
        const QStringList s = r.conn->Statements();
        ASSERT_GE(s.size(), 2);
        EXPECT_EQ(s[0], QString::fromLatin1(c.drop));
        EXPECT_EQ(s[1], QString::fromLatin1(c.create));
    }
}

}  // namespace
