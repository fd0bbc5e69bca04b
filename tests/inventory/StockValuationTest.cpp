// Stock valuation, stock check and stock age against a small stock ledger on the test servers,
// compared with hand calculations; the dialect texts of the servers not run here through the
// recording connection.
#include <gtest/gtest.h>

#include "InventoryTestSupport.h"
#include "uValueStock.h"

using namespace Qt::StringLiterals;
using inventorytest::day;

namespace {

class StockLedger : public inventorytest::ServerFixture {
protected:
    void SetUp() override {
        ServerFixture::SetUp();
        if (!dbm) return;
        createStockLedger();
        v.dbm = dbm.get();
    }
    void TearDown() override {
        if (dbm) dropStockLedger();
    }

    TValueStock v;
};

TEST_P(StockLedger, SuccessiveIssueValuesContinueFromTheCache)
{
    // Document of 10/01. The walk takes the movements up to 09/01; every call then takes the next
    // ledger row. Weighted: 20 at 400 (rate 20); without a location the receipt at location 2 is
    // the second row taken (its own value), and the rate becomes (100 + 500) / 25 = 24. FIFO:
    // layers 10 at 10 and 10 at 30. Without the query mode the statements stop at 09/01, so no
    // row is left: the weighted value is the average rate's, the FIFO value 0.
    struct Case {
        bool queryMode;
        const char* method;
        const char* loc;
        QList<double> qty, expected;
    };
    const Case cases[] = {
        {true, "w", "1", {15, 4, 2}, {300, 80, 40}},
        {true, "w", "", {15, 1, 4}, {300, 500, 96}},
        {true, "f", "1", {15, 4, 1}, {250, 120, 0}},
        {true, "F", "", {15, 20, 4}, {250, 500, 120}},
        {true, "x", "1", {15}, {0}},
        {false, "w", "1", {5, 5}, {100, 100}},
        {false, "f", "1", {15}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " loc " + c.loc + (c.queryMode ? " query mode" : ""));
        v.SetQueryMode(c.queryMode);
        for (int i = 0; i < c.qty.size(); ++i)
            EXPECT_DOUBLE_EQ(v.GetStockValue(1, day(2026, 1, 10), c.qty[i], QString::fromLatin1(c.method),
                                             QString::fromLatin1(c.loc), 0, 0, 0),
                             c.expected[i]) << "call " << i + 1;
    }
    // InitStock, another item or another location starts a new walk; an item without movements
    // is worth nothing.
    v.SetQueryMode(true);
    EXPECT_DOUBLE_EQ(v.GetStockValue(1, day(2026, 1, 10), 15, u"f"_s, u"1"_s, 0, 0, 0), 250);
    v.InitStock();
    EXPECT_DOUBLE_EQ(v.GetStockValue(1, day(2026, 1, 10), 15, u"f"_s, u"1"_s, 0, 0, 0), 250);
    // Location 2 has nothing before 10/01: its first row, the receipt of 12/01, is taken.
    EXPECT_DOUBLE_EQ(v.GetStockValue(1, day(2026, 1, 10), 15, u"f"_s, u"2"_s, 0, 0, 0), 500);
    EXPECT_DOUBLE_EQ(v.GetStockValue(9, day(2026, 1, 10), 5, u"w"_s, u"1"_s, 0, 0, 0), 0);
    EXPECT_DOUBLE_EQ(v.GetStockValue(1, day(2026, 1, 10), 15, u"w"_s, u"1"_s, 0, 0, 0), 300);
}

TEST_P(StockLedger, ClosingStockAndCostRatesEqualTheHandCalculation)
{
    // Location 1. Weighted: issues leave at 20. FIFO: the issue of 15 takes 10 at 10 and 5 at 30,
    // the issue of 4 takes 4 at 30. The closing answer is received minus issued.
    struct Closing {
        const char* method;
        TDateTime date;
        double result, recQty, recValue, issQty, issValue, opQty, opValue;
    };
    const Closing closings[] = {
        {"w", day(2026, 1, 31), 1, 20, 400, 19, 380, 1, 20},
        {"w", day(2026, 1, 10), 5, 20, 400, 15, 300, 20, 400},
        {"f", day(2026, 1, 31), 1, 20, 400, 19, 370, 1, 30},
        {"f", day(2026, 1, 10), 5, 20, 400, 15, 250, 20, 400},
    };
    for (bool queryMode : {false, true}) {
        v.SetQueryMode(queryMode);
        for (const Closing& c : closings) {
            SCOPED_TRACE(std::string(c.method) + " " + DateToStr(c.date).toStdString() + (queryMode ? " query mode" : ""));
            EXPECT_DOUBLE_EQ(v.GetClosingStock(1, c.date, QString::fromLatin1(c.method), u"1"_s, 0, 0, 0), c.result);
            EXPECT_DOUBLE_EQ(v.Rec_StockQty, c.recQty);
            EXPECT_DOUBLE_EQ(v.Rec_StockValue, c.recValue);
            EXPECT_DOUBLE_EQ(v.Iss_StockQty, c.issQty);
            EXPECT_DOUBLE_EQ(v.Iss_StockValue, c.issValue);
            EXPECT_DOUBLE_EQ(v.Op_StockQty, c.opQty);
            EXPECT_DOUBLE_EQ(v.Op_StockValue, c.opValue);
        }
    }

    struct Rate {
        const char* method;
        const char* loc;
        TDateTime date;
        double qty, parentDoc, expected;
    };
    const Rate rates[] = {
        {"w", "1", day(2026, 1, 10), 5, 0, 20},
        {"w", "1", day(2026, 1, 10), 0, 0, 0},
        {"f", "1", day(2026, 1, 10), 5, 0, 30},
        {"f", "1", day(2026, 1, 31), 1, 0, 30},
        // Before the issue: 15 take the first layer's 10 at 10 and 5 of the next at 30; 25 take
        // both layers and price the 5 they lack at the last rate, 30.
        {"f", "1", day(2026, 1, 6), 15, 0, 250.0 / 15},
        {"f", "1", day(2026, 1, 6), 25, 0, 22},
        // Through location 2's receipt the average becomes 600 / 25; the edited document's row
        // (the issue of 10/01) stops the walk before it.
        {"w", "", day(2026, 1, 31), 4, 0, 24},
        {"w", "", day(2026, 1, 31), 4, 501, 20},
        {"f", "1", day(2026, 1, 31), 1, 9999, 30},
    };
    v.SetQueryMode(false);
    for (const Rate& r : rates) {
        SCOPED_TRACE(std::string(r.method) + " loc " + r.loc + " qty " + std::to_string(r.qty));
        v.ParentDocId = r.parentDoc;
        EXPECT_DOUBLE_EQ(v.GetCostRate(1, r.date, r.qty, QString::fromLatin1(r.method), QString::fromLatin1(r.loc), 0, 0, 0),
                         r.expected);
    }
    v.ParentDocId = 0;
    EXPECT_DOUBLE_EQ(v.GetCostRate(9, day(2026, 1, 31), 5, u"f"_s, u"1"_s, 0, 0, 0), 0);
    EXPECT_DOUBLE_EQ(v.GetClosingStock(9, day(2026, 1, 31), u"w"_s, u"1"_s, 0, 0, 0), 0);
}

TEST_P(StockLedger, CompanyBranchBatchAndLocationFilters)
{
    // Item 3: 5 (company 1, branch 1, batch 1), 7 (company 2, batch 2), 11 (branch 2).
    struct Case {
        const char* loc;
        double comp, branch, batch, expected;
    };
    const Case cases[] = {
        {"", 0, 0, 0, 23}, {"1", 1, 0, 0, 16}, {"1", 0, 1, 0, 12}, {"", 0, 0, 2, 7},
        {"2", 0, 0, 0, 0}, {"1", 2, 1, 2, 7},  {"1", -1, 0, 0, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("loc ") + c.loc + " comp " + std::to_string(c.comp) + " branch " +
                     std::to_string(c.branch) + " batch " + std::to_string(c.batch));
        EXPECT_DOUBLE_EQ(v.GetClosingStock(3, day(2026, 1, 31), u"w"_s, QString::fromLatin1(c.loc), c.comp, c.branch, c.batch),
                         c.expected);
        v.GetClosingStock(3, day(2026, 1, 31), u"f"_s, QString::fromLatin1(c.loc), c.comp, c.branch, c.batch);
        EXPECT_DOUBLE_EQ(v.Rec_StockQty - v.Iss_StockQty, QString::fromLatin1(c.loc).isEmpty() ? 0 : c.expected);
    }
}

TEST_P(StockLedger, StockShortOfZeroIsFilledByTheNextReceipt)
{
    // Item 5: 10 at 200 on 01/02, an issue of 15 on 03/02 (5 short), 10 at 400 on 08/02, an issue
    // of 2 on 10/02. Item 6: 5 at 50, 4 at 80, an issue of 3.
    const char* const movements[] = {
        "21,5,'2026-02-01','p',10,200", "22,5,'2026-02-03','m',15,0", "23,5,'2026-02-08','p',10,400",
        "24,5,'2026-02-10','m',2,0",    "25,6,'2026-02-01','p',5,50",  "26,6,'2026-02-02','p',4,80",
        "27,6,'2026-02-03','m',3,0",
    };
    for (const char* m : movements)
        exec(u"insert into stockvalue (stockvalueid, itemid, docdate, plusorminus, qty, stockvalue, sourceid, locid, "
             "compid, branchid, batchid, cancel, doctime) values ("_s +
             QString::fromLatin1(m) + u", 0, 1, 1, 1, 1, 'F', '08:00')"_s);
    struct Closing {
        const char* method;
        double item;
        TDateTime date;
        double result, issValue, stockValue;
    };
    const Closing closings[] = {
        // Weighted: -5 worth -100 after the issue (at 20); the receipt at 40 fills the shortfall,
        // so the 5 on hand are worth 200 (not 300 at a rate of 60) and the 5 issued short cost 40
        // each: 300 + 100 issued. Received minus issued is the stock's value.
        {"w", 5, day(2026, 2, 9), 5, 400, 200},
        {"w", 5, day(2026, 2, 10), 3, 480, 120},
        // FIFO: the issue of 15 takes the 10 at 20 and 5 of the receipt of 08/02 at 40; before
        // that receipt the 5 short leave at the last rate, and the closing stock is -5.
        {"f", 5, day(2026, 2, 9), 5, 400, 200},
        {"f", 5, day(2026, 2, 7), -5, 300, -100},
        // The open layer holds 2 (of the 5 at 10); the closing stock is 6.
        {"f", 6, day(2026, 2, 5), 6, 30, 100},
    };
    for (const Closing& c : closings) {
        SCOPED_TRACE(std::string(c.method) + " item " + std::to_string(int(c.item)) + " " + DateToStr(c.date).toStdString());
        EXPECT_DOUBLE_EQ(v.GetClosingStock(c.item, c.date, QString::fromLatin1(c.method), u"1"_s, 0, 0, 0), c.result);
        EXPECT_DOUBLE_EQ(v.Iss_StockValue, c.issValue);
        EXPECT_DOUBLE_EQ(v.Rec_StockValue - v.Iss_StockValue, c.stockValue);
    }
    EXPECT_DOUBLE_EQ(v.GetCostRate(5, day(2026, 2, 9), 1, u"w"_s, u"1"_s, 0, 0, 0), 40);
    EXPECT_DOUBLE_EQ(v.GetCostRate(5, day(2026, 2, 9), 1, u"f"_s, u"1"_s, 0, 0, 0), 40);

    // A document of 08/02: the walk to 07/02 ends 5 short; the next rows are the receipt (its own
    // value) and the issue of 2, which takes 2 of that receipt at 40.
    v.SetQueryMode(true);
    for (const char* method : {"w", "f"}) {
        SCOPED_TRACE(method);
        v.InitStock();
        EXPECT_DOUBLE_EQ(v.GetStockValue(5, day(2026, 2, 8), 2, QString::fromLatin1(method), u"1"_s, 0, 0, 0), 400);
        EXPECT_DOUBLE_EQ(v.GetStockValue(5, day(2026, 2, 8), 2, QString::fromLatin1(method), u"1"_s, 0, 0, 0), 80);
    }
}

TEST_P(StockLedger, TheCancelColumnDecidesWhichMovementsCount)
{
    EXPECT_DOUBLE_EQ(v.GetClosingStock(1, day(2026, 1, 31), u"w"_s, u"1"_s, 0, 0, 0), 1);
    exec(u"alter table stockvalue drop column cancel"_s);
    // The cancelled receipt of 10 at 200 now counts: (20 + 200) / 11 = 20 after it.
    EXPECT_DOUBLE_EQ(v.GetClosingStock(1, day(2026, 1, 31), u"w"_s, u"1"_s, 0, 0, 0), 11);
    EXPECT_DOUBLE_EQ(v.Rec_StockValue, 600);
    v.GetClosingStock(1, day(2026, 1, 31), u"f"_s, u"1"_s, 0, 0, 0);
    EXPECT_DOUBLE_EQ(v.Rec_StockQty, 30);
    // Added again, the column leaves the cancelled receipt out from the next call on.
    exec({u"alter table stockvalue add cancel varchar(1)"_s,
          u"update stockvalue set cancel = case when stockvalueid = 6 then 'T' else 'F' end"_s});
    for (const QString& method : {u"f"_s, u"w"_s, u"f"_s}) {
        SCOPED_TRACE(method.toStdString());
        v.GetClosingStock(1, day(2026, 1, 31), method, u"1"_s, 0, 0, 0);
        EXPECT_DOUBLE_EQ(v.Rec_StockQty, 20);
        EXPECT_DOUBLE_EQ(v.Rec_StockValue, 400);
    }
}

TEST_P(StockLedger, FIFOReceiptsAreTheRowsTheServerReadsAsReceipts)
{
    // Item 1, location 1, with the mark of the receipt of 05/01 (10 at 300) changed. In upper case
    // it is a receipt on both servers: the issues take 10 at 10 and 9 at 30. With a trailing blank
    // it is a receipt for MariaDB, which compares text without trailing blanks, but not for
    // PostgreSQL: there the issues take 10 at 10, and the 9 beyond it leave at that rate.
    exec(isPg() ? u"alter table stockvalue alter column plusorminus type varchar(2)"_s
                : u"alter table stockvalue modify plusorminus varchar(2)"_s);
    struct Case {
        const char* mark;
        double pgIssued, myIssued;
    };
    const Case cases[] = {{"P", 370, 370}, {"p ", 190, 370}, {"p", 370, 370}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("mark '") + c.mark + "'");
        exec(u"update stockvalue set plusorminus = '"_s + QString::fromLatin1(c.mark) + u"' where stockvalueid = 2"_s);
        for (bool queryMode : {false, true}) {
            v.SetQueryMode(queryMode);
            v.GetClosingStock(1, day(2026, 1, 31), u"f"_s, u"1"_s, 0, 0, 0);
            EXPECT_DOUBLE_EQ(v.Rec_StockQty, 20);
            EXPECT_DOUBLE_EQ(v.Iss_StockValue, isPg() ? c.pgIssued : c.myIssued);
        }
    }
}

TEST_P(StockLedger, TheAggregateStatementGivesRateAndQuantity)
{
    v.getcostrate_w_rebuild = false;
    // Location 1 up to 31/01: stock_qty 1, stock_value 20.
    EXPECT_DOUBLE_EQ(v.GetCostRate(1, day(2026, 1, 31), 4, u"w"_s, u"1"_s, 0, 0, 0), 20);
    EXPECT_DOUBLE_EQ(v.GetClosingStock(1, day(2026, 1, 31), u"w"_s, u"1"_s, 0, 0, 0), 1);
    // Up to 09/01 (the day before the document): 20 at 400.
    EXPECT_DOUBLE_EQ(v.GetStockValue(1, day(2026, 1, 10), 5, u"w"_s, u"1"_s, 0, 0, 0), 100);
    // Issues only: no stock and no receipts give a rate of 0, not a division error.
    EXPECT_DOUBLE_EQ(v.GetCostRate(2, day(2026, 1, 31), 4, u"w"_s, u"1"_s, 0, 0, 0), 0);
    v.w_costquery = u"select 7 as rate, sum(qty) as stockqty from stockvalue"_s;
    EXPECT_DOUBLE_EQ(v.GetCostRate(1, day(2026, 1, 31), 4, u"w"_s, u"1"_s, 0, 0, 0), 7);
    EXPECT_DOUBLE_EQ(v.GetClosingStock(3, day(2026, 1, 31), u"w"_s, u""_s, 0, 0, 0), 23);
}

TEST_P(StockLedger, StockAgeSpreadsTheOpenLayersOverBuckets)
{
    // Item 4 on 01/03: closing 15 = the receipt of 25/02 (10, 4 days old) and 5 left of the
    // receipt of 20/01 (40 days old); the receipt of 01/01 is used up.
    EXPECT_EQ(v.GetStockAge(4, day(2026, 3, 1), u"0-30, 31-60 ,61-90"_s, u"1"_s), QString());
    EXPECT_EQ(v.SRange->toQStringList(), QStringList({u"0"_s, u"31"_s, u"61"_s}));
    EXPECT_EQ(v.ERange->toQStringList(), QStringList({u"30"_s, u"60"_s, u"90"_s}));
    EXPECT_EQ(v.RValue->toQStringList(), QStringList({u"10"_s, u"5"_s, u"0"_s}));

    // Overlapping buckets: the first that holds the age counts; an age in no bucket is counted
    // out of the stock but shown nowhere.
    v.GetStockAge(4, day(2026, 3, 1), u"0-60,0-30"_s, u"1"_s);
    EXPECT_EQ(v.RValue->toQStringList(), QStringList({u"15"_s, u"0"_s}));
    v.GetStockAge(4, day(2026, 3, 1), u"35-60"_s, u"1"_s);
    EXPECT_EQ(v.RValue->toQStringList(), QStringList({u"5"_s}));
    v.GetStockAge(4, day(2026, 3, 1), QString(), u"1"_s);
    EXPECT_EQ(v.SRange->Count() + v.RValue->Count(), 0);
    EXPECT_THROW(v.GetStockAge(4, day(2026, 3, 1), u"a-30"_s, u"1"_s), Exception);
}

TEST_P(StockLedger, CheckStockAnswersForNewChangedAndMovedMovements)
{
    // Item 1 at location 1: 10 on 01/01, 20 on 05/01, 5 on 10/01, 1 from 15/01.
    const QString shortOn = u"Not enough stock on "_s;
    struct Case {
        const char* what;
        QStringList args;   // item, old item, date, old date, p/m, qty, old qty, dec, loc, old loc
        QString expected;
    };
    const auto a = [](std::initializer_list<const char*> l) {
        QStringList out;
        for (const char* s : l) out << QString::fromLatin1(s);
        return out;
    };
    const Case cases[] = {
        {"new issue short at a later movement", a({"1", "0", "12/01/2026", "", "m", "5", "0", "", "1", "0"}),
         shortOn + u"15/01/2026"_s},
        {"new issue that fits", a({"1", "0", "12/01/2026", "", "m", "1", "0", "", "1", "0"}), u"T"_s},
        {"new issue short at its own date", a({"1", "0", "03/01/2026", "", "m", "11", "0", "", "1", "0"}),
         shortOn + u"03/01/2026"_s},
        {"new receipt", a({"1", "0", "16/01/2026", "", "p", "1", "0", "", "1", "0"}), u"T"_s},
        {"issue raised from 4 to 6", a({"1", "1", "15/01/2026", "15/01/2026", "m", "6", "4", "", "1", "1"}),
         shortOn + u"15/01/2026"_s},
        {"issue lowered from 4 to 2", a({"1", "1", "15/01/2026", "15/01/2026", "m", "2", "4", "", "1", "1"}), u"T"_s},
        {"receipt moved from 05/01 to 11/01", a({"1", "1", "11/01/2026", "05/01/2026", "p", "10", "10", "", "1", "1"}),
         shortOn + u"10/01/2026"_s},
        {"issue moved from 10/01 to 03/01", a({"1", "1", "03/01/2026", "10/01/2026", "m", "15", "15", "", "1", "1"}),
         shortOn + u"03/01/2026"_s},
        {"issue moved from 15/01 to 12/01", a({"1", "1", "12/01/2026", "15/01/2026", "m", "4", "4", "", "1", "1"}), u"T"_s},
        {"issue moved to item 3", a({"3", "1", "15/01/2026", "15/01/2026", "m", "4", "4", "", "1", "1"}), u"T"_s},
        {"receipt of 01/01 moved to item 3", a({"3", "1", "01/01/2026", "01/01/2026", "p", "10", "10", "", "1", "1"}),
         shortOn + u"10/01/2026"_s},
        {"0.4 short rounds away with no decimals", a({"1", "0", "16/01/2026", "", "m", "1.4", "0", "0", "1", "0"}), u"T"_s},
        {"0.4 short with 2 decimals", a({"1", "0", "16/01/2026", "", "m", "1.4", "0", "", "1", "0"}), shortOn + u"16/01/2026"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList& x = c.args;
        EXPECT_EQ(v.CheckStock(x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], x[8], x[9]), c.expected);
    }
    EXPECT_THROW(v.CheckStock(u"1"_s, u"0"_s, u"12/01/2026"_s, QString(), u"m"_s, u"five"_s, u"0"_s, QString(), u"1"_s,
                              u"0"_s),
                 Exception);
}

INVENTORY_ON_SERVERS(StockLedger);

// ---- the dialects without a server here ----

class StockDialects : public providertest::ProviderFixture, public ::testing::Test {};

TEST_F(StockDialects, BalanceAndAggregateStatementsPerDialect)
{
    struct Case {
        const char* dbType;
        const char* balance;
        const char* rateDivisor;
    };
    const Case cases[] = {
        {"access", "Select sum(iif(plusorminus='p',qty,-qty)) from stockvalue where itemid=:i and docdate <= ",
         "/iif(sum(stock_qty)=0,null,sum(stock_qty))>0"},
        {"oracle", "Select sum(decode(plusorminus,'p',qty,-qty)) from stockvalue where itemid=:i and docdate <= ",
         "/nullif(sum(stock_qty),0)>0"},
        {"ms sql", "Select sum(case when plusorminus='p' then qty else -qty end) from stockvalue where itemid=:i and docdate <= ",
         "/nullif(sum(stock_qty),0)>0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dbType);
        auto r = record(QString::fromLatin1(c.dbType));
        TValueStock v;
        v.dbm = r.dbm.get();
        EXPECT_EQ(v.CheckStock(u"1"_s, u"0"_s, u"12/01/2026"_s, QString(), u"p"_s, u"5"_s, u"0"_s, QString(), u"3"_s,
                               u"0"_s),
                  u"T"_s);
        const QStringList s = r.conn->Statements();
        ASSERT_EQ(s.size(), 3);
        EXPECT_EQ(s[0], u"Select * from stockvalue where stockvalueid = 0"_s);
        EXPECT_TRUE(s[1].startsWith(QString::fromLatin1(c.balance))) << s[1].toStdString();
        EXPECT_TRUE(s[1].endsWith(u" and locid=:l"_s)) << s[1].toStdString();
        EXPECT_TRUE(s[2].startsWith(u"select * from stockvalue where itemid = :i and docdate > "_s)) << s[2].toStdString();
        // Binding the date collapses the statement's double blanks.
        EXPECT_TRUE(s[2].endsWith(u" and locid=:l order by DOCDATE, DOCTIME"_s)) << s[2].toStdString();

        r.conn->ClearLog();
        v.getcostrate_w_rebuild = false;
        v.GetCostRate(1, inventorytest::day(2026, 1, 31), 4, u"w"_s, u"2"_s, 0, 7, 0);
        const QString agg = r.conn->Statements().last();
        EXPECT_TRUE(agg.startsWith(u"select case when sum(stock_qty)>0 and sum(stock_value)"_s + QString::fromLatin1(c.rateDivisor)))
            << agg.toStdString();
        EXPECT_TRUE(agg.contains(u" as stockqty from stockvalue where itemid = :i and DOCDATE <= "_s)) << agg.toStdString();
        EXPECT_TRUE(agg.endsWith(u" and Locid=:l and Branchid=:br"_s)) << agg.toStdString();
    }
}

}  // namespace
