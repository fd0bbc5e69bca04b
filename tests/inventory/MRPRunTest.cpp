// The material requirements run on the test servers against a hand calculation, its errors, a
// run whose connection is lost in the middle, and the default statements of the dialects
// without a server here.
#include <gtest/gtest.h>

#include "../database/SessionFault.h"
#include "InventoryTestSupport.h"
#include "UiServices.h"
#include "uMRPRun.h"
#include "uMvProvider.h"

using namespace Qt::StringLiterals;
using inventorytest::day;

struct MRPAccess {
    static void load(TMRPRun& r) { r.LoadMRPQueries(); }
    static QStringList statements(const TMRPRun& r) {
        return {r.LoadBOMSQL, r.SchRecSQL, r.StockSQL, r.StockParamSQL};
    }
};

namespace {

class MRPFixture : public inventorytest::ServerFixture {
protected:
    void SetUp() override {
        ServerFixture::SetUp();
        if (!dbm) return;
        dropAll();
        exec({u"create table demand (demanddate date, demandqty numeric(12,3), itemid int)"_s,
              u"create table bommaster (bomid int, itemid int)"_s,
              u"create table mrpbom (bomid int, mtreeid int, itemid int, bomqty numeric(12,3), leadtime int, mlevel int, "
              "bomtreeid int)"_s,
              u"create table schrec (itemid int, recdate date, recqty numeric(12,3), issqty numeric(12,3))"_s,
              u"create table stockvalue (sitemid int, plusorminus varchar(1), qty numeric(12,3))"_s,
              u"create table itemmaster (itemmasterid int, safetystock numeric(12,3), lotsize numeric(12,3))"_s,
              u"create table mrptable (mrptableid int, itemid int, bomqty numeric(12,3), bomtreeid int, finalqty numeric(12,3), "
              "reqdate date, plandate date, demandqty numeric(12,3), mlevel int, avlqty numeric(12,3), actualqty numeric(12,3))"_s,
              u"create table mvprops (name varchar(50), props text, blobno int)"_s});
        // Only the bill rows come from a statement of the project; the others are the defaults.
        exec(u"insert into mvprops values ('bom', '<root><mrp><getbom>select * from mrpbom where bomid = :bomid + 0 "
             "order by mtreeid</getbom></mrp></root>', 1)"_s);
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
        for (const char* t : {"demand", "bommaster", "mrpbom", "schrec", "stockvalue", "itemmaster", "mrptable", "mvprops"})
            exec(u"drop table if exists "_s + QString::fromLatin1(t));
    }
    void run() {
        TMRPRun r;
        r.dbm = dbm.get();
        r.mvr = mv.get();
        r.StartDate = day(2026, 3, 1);
        r.EndDate = day(2026, 3, 31);
        r.RunMRP();
    }
    QStringList table() {
        return rows(u"select mrptableid, itemid, reqdate, plandate, mlevel, demandqty, finalqty, avlqty, actualqty "
                    "from mrptable order by mrptableid"_s);
    }
    QStringList shown() const { return dynamic_cast<NonInteractiveUi&>(Ui()).Shown().mid(shownBefore); }

    std::unique_ptr<TMvProvider> mv;
    qsizetype shownBefore = 0;
};

TEST_P(MRPFixture, ThreeLevelsWithLeadTimesSafetyStockLotsAndAReceipt)
{
    // P(100) <- S(200) x2 <- R(300) x3, and P <- Q(400) x1; lead times P 2, S 3, R 1, Q 4 days.
    // Demand of P: 10 on 20/03 and 5 on 25/03 (and one outside the window). Stock: P 4, R 10.
    // S: safety stock 2 and a receipt of 3 on 10/03 (one on 30/04 is after every required
    // date). R: lots of 25.
    exec({u"insert into bommaster values (1, 100)"_s,
          u"insert into mrpbom values (1, 1, 100, 1, 2, 1, 11)"_s, u"insert into mrpbom values (1, 2, 200, 2, 3, 2, 12)"_s,
          u"insert into mrpbom values (1, 3, 300, 3, 1, 3, 13)"_s, u"insert into mrpbom values (1, 4, 400, 1, 4, 2, 14)"_s,
          u"insert into demand values ('2026-03-20', 10, 100)"_s, u"insert into demand values ('2026-03-25', 5, 100)"_s,
          u"insert into demand values ('2026-04-25', 7, 100)"_s,
          u"insert into stockvalue values (100, 'p', 6)"_s, u"insert into stockvalue values (100, 'm', 2)"_s,
          u"insert into stockvalue values (300, 'p', 10)"_s,
          u"insert into itemmaster values (200, 2, 0)"_s, u"insert into itemmaster values (300, 0, 25)"_s,
          u"insert into schrec values (200, '2026-03-10', 4, 1)"_s, u"insert into schrec values (200, '2026-04-30', 50, 0)"_s});
    // Explosion: every row requires its parent's gross quantity times its bomqty on the parent's
    // plan date. Netting per item in date order, then each row again from its parent's planned
    // quantity, with the safety stock:
    //   id item  req    plan   lvl gross final avail actual
    //    1  P    20/03  18/03   1   10     6     4    10   10 - 4
    //    2  S    18/03  15/03   2   20    11     3    12   6 x 2 + 2 safety - 3 received
    //    3  R    15/03  14/03   3   60    25    10    33   11 x 3 - 10 = 23: one lot
    //    4  Q    18/03  14/03   2   10     6     0     6
    //    5  P    25/03  23/03   1    5     5     0     5
    //    6  S    23/03  20/03   2   10    10     2    10   the 2 of safety stock are still there
    //    7  R    20/03  19/03   3   30    50     2    30   25 - 23 = 2 left; 28 more is two lots
    //    8  Q    23/03  19/03   2    5     5     0     5
    const QStringList expected = {
        u"1|100|20/03/2026|18/03/2026|1|10|6|4|10"_s, u"2|200|18/03/2026|15/03/2026|2|20|11|3|12"_s,
        u"3|300|15/03/2026|14/03/2026|3|60|25|10|33"_s, u"4|400|18/03/2026|14/03/2026|2|10|6|0|6"_s,
        u"5|100|25/03/2026|23/03/2026|1|5|5|0|5"_s,    u"6|200|23/03/2026|20/03/2026|2|10|10|2|10"_s,
        u"7|300|20/03/2026|19/03/2026|3|30|50|2|30"_s, u"8|400|23/03/2026|19/03/2026|2|5|5|0|5"_s,
    };
    run();
    EXPECT_EQ(table(), expected);
    // A second run empties the table and gives the same rows.
    run();
    EXPECT_EQ(table(), expected);
    EXPECT_TRUE(shown().isEmpty());
}

TEST_P(MRPFixture, TheExampleOfOneParentAndOneComponent)
{
    exec({u"insert into bommaster values (1, 1)"_s, u"insert into mrpbom values (1, 1, 1, 1, 2, 1, 1)"_s,
          u"insert into mrpbom values (1, 2, 2, 2, 3, 2, 2)"_s, u"insert into demand values ('2026-03-10', 100, 1)"_s,
          u"insert into demand values ('2026-03-11', 100, 7)"_s,   // no bill of materials: nothing
          u"insert into stockvalue values (1, 'p', 30)"_s, u"insert into stockvalue values (2, 'p', 50)"_s});
    run();
    EXPECT_EQ(table(), QStringList({u"1|1|10/03/2026|08/03/2026|1|100|70|30|100"_s,
                                    u"2|2|08/03/2026|05/03/2026|2|200|90|50|140"_s}));
}

TEST_P(MRPFixture, AReceiptOnceDueStaysAvailableToEveryLaterRequirement)
{
    // Item C (lots of 10) is required 5 on 10/03 and 12 on 20/03; a receipt of 8 comes before,
    // between, on or after those dates. It counts from the first required date on or after its
    // own, and for every later row, also when the propagation nets the rows again.
    struct Case {
        const char* receipt;
        int stock;
        QStringList expected;   // id|reqdate|finalqty|avlqty|actualqty
    };
    const Case cases[] = {
        {"2026-03-05", 12, {u"1|10/03/2026|0|20|5"_s, u"2|20/03/2026|0|15|12"_s}},
        // 7 left after the first row and 8 received: the 12 need no lot.
        {"2026-03-15", 12, {u"1|10/03/2026|0|12|5"_s, u"2|20/03/2026|0|15|12"_s}},
        {"2026-03-20", 12, {u"1|10/03/2026|0|12|5"_s, u"2|20/03/2026|0|15|12"_s}},
        // Due after the last required date: no row sees it, 5 short are one lot.
        {"2026-03-25", 12, {u"1|10/03/2026|0|12|5"_s, u"2|20/03/2026|10|7|12"_s}},
        // No stock: the first row plans a lot of 10, whose surplus 5 and the 8 received cover 12.
        {"2026-03-15", 0, {u"1|10/03/2026|10|0|5"_s, u"2|20/03/2026|0|13|12"_s}},
    };
    exec({u"insert into bommaster values (1, 30)"_s, u"insert into mrpbom values (1, 1, 30, 1, 0, 1, 31)"_s,
          u"insert into demand values ('2026-03-10', 5, 30)"_s, u"insert into demand values ('2026-03-20', 12, 30)"_s,
          u"insert into itemmaster values (30, 0, 10)"_s});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.receipt) + " stock " + std::to_string(c.stock));
        exec({u"delete from schrec"_s, u"delete from stockvalue"_s,
              u"insert into schrec values (30, '"_s + QString::fromLatin1(c.receipt) + u"', 8, 0)"_s,
              u"insert into stockvalue values (30, 'p', "_s + QString::number(c.stock) + u')'});
        run();
        EXPECT_EQ(rows(u"select mrptableid, reqdate, finalqty, avlqty, actualqty from mrptable order by mrptableid"_s),
                  c.expected);
    }
}

TEST_P(MRPFixture, ARunWhoseConnectionIsLostLeavesTheLastRunsRows)
{
    exec({u"insert into bommaster values (1, 1)"_s, u"insert into mrpbom values (1, 1, 1, 1, 2, 1, 1)"_s,
          u"insert into mrpbom values (1, 2, 2, 2, 3, 2, 2)"_s, u"insert into demand values ('2026-03-10', 100, 1)"_s,
          u"insert into stockvalue values (1, 'p', 30)"_s, u"insert into stockvalue values (2, 'p', 50)"_s});
    run();
    const QStringList before = table();
    ASSERT_EQ(before.size(), 2);
    exec(u"insert into demand values ('2026-03-20', 5, 1)"_s);
    // At the table's emptying, at the first row's write and at a later one.
    for (int at : {1, 2, 4}) {
        SCOPED_TRACE(at);
        SessionFault fault(*dbm, isPg() ? testsupport::postgresServer() : testsupport::mariadbServer(), isPg(),
                           SessionFault::Kind::Kill, at);
        const QString error = testsupport::errorMessageOf<Exception>([&] { run(); });
        ASSERT_TRUE(fault.Fired());
        EXPECT_TRUE(error.startsWith(u"The database connection was lost and the transaction was rolled back"_s))
            << error.toStdString();
        EXPECT_EQ(table(), before);
    }
    run();
    EXPECT_EQ(table().size(), 4);
}

TEST_P(MRPFixture, ABillThatSkipsALevelIsImproper)
{
    exec({u"insert into bommaster values (1, 1)"_s, u"insert into mrpbom values (1, 1, 1, 1, 0, 1, 1)"_s,
          u"insert into mrpbom values (1, 2, 2, 1, 0, 3, 2)"_s, u"insert into demand values ('2026-03-10', 1, 1)"_s});
    EXPECT_THROW(run(), Exception);
    EXPECT_EQ(shown(), QStringList({u"Improper bom tree"_s}));
    // The run fails as one unit: the rows posted before the improper one go back with it.
    EXPECT_EQ(rows(u"select mrptableid, itemid from mrptable"_s), QStringList());
}

TEST_P(MRPFixture, WithoutTheMrpElement)
{
    exec(u"delete from mvprops"_s);
    run();   // no demand: the run completes with an empty table
    EXPECT_EQ(shown(), QStringList({u"<mrp> tag is not found"_s}));
    EXPECT_TRUE(table().isEmpty());
    exec({u"insert into demand values ('2026-03-10', 1, 1)"_s, u"insert into bommaster values (1, 1)"_s});
    EXPECT_THROW(run(), Exception);
}

INVENTORY_ON_SERVERS(MRPFixture);

TEST(MRPRun, RoundToLotSize)
{
    struct Case {
        double q, lot, expected;
    };
    const Case cases[] = {{23, 10, 30}, {20, 10, 20}, {0, 10, 0}, {23, 0, 23}, {0.5, 0.25, 0.5}, {0.6, 0.25, 0.75}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(TMRPRun::RoundToLotSize(c.q, c.lot), c.expected) << c.q << " " << c.lot;
}

class MRPDialects : public providertest::ProviderFixture, public ::testing::Test {};

TEST_F(MRPDialects, DefaultStatementsPerDialect)
{
    struct Case {
        const char* dbType;
        const char* schrec;
        const char* stock;
    };
    const Case cases[] = {
        {"oracle", "Select Nvl(Sum(RecQty-IssQty),0) FROM schrec WHERE Itemid = :i and RecDate > :s and RecDate <= :e",
         "Select nvl(sum(decode(plusorminus, 'p', qty, 0-qty)), 0) sumqty from stockvalue where sitemid = :i"},
        {"ms sql", "Select coalesce(Sum(RecQty-IssQty),0) FROM schrec WHERE Itemid = :i and RecDate > :s and RecDate <= :e",
         "Select coalesce(sum(case when plusorminus = 'p' then qty else 0-qty end), 0) sumqty from stockvalue where sitemid = :i"},
        {"access",
         "Select iif(isnull(Sum(RecQty-IssQty)),0,Sum(RecQty-IssQty)) FROM schrec WHERE Itemid = :i and RecDate > :s and "
         "RecDate <= :e",
         "Select iif(isnull(sum(iif(plusorminus='p', qty, 0-qty))), 0, sum(iif(plusorminus='p', qty, 0-qty))) as sumqty "
         "from stockvalue where sitemid = :i"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dbType);
        auto r = record(QString::fromLatin1(c.dbType));
        SqlRowSet definition;
        definition.columns.append(SqlColumn{u"props"_s, ftMemo});
        definition.rows.append(QVariantList{u"<root><mrp/></root>"_s});
        r.conn->AnswerRows(definition);
        TMvProvider mv(r.dbm.get());
        TMRPRun run;
        run.dbm = r.dbm.get();
        run.mvr = &mv;
        MRPAccess::load(run);
        EXPECT_EQ(MRPAccess::statements(run),
                  QStringList({u"Select * from bomtree where BOMId = :BOMID order by mtreeid"_s, QString::fromLatin1(c.schrec),
                               QString::fromLatin1(c.stock), u"Select SafetyStock, LotSize from itemmaster where itemmasterid = :i"_s}));
    }
}

}  // namespace
