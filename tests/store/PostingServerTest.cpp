// Master-data posting on the PostgreSQL and MariaDB test servers: a sale posts its quantities into
// a stock master and its total into a customer master; editing posts the difference; the master
// rows end where a hand calculation says; a failure anywhere in the host's transaction leaves every
// table as it was, and a save tried again posts once.
#include <gtest/gtest.h>

#include "PostingSupport.h"

using namespace Qt::StringLiterals;
using storetest::SaleServer;

namespace {

class Posting : public SaleServer {};

TEST_P(Posting, SaveAndEditPostTheHandCalculatedMasterRows) {
    auto s = sale();
    fillSale(*s);
    post(*s);
    // pen 10 + 2, ink 0 + 1, cap has no row (no append); highest rates; a new customer row with
    // its other numeric column zero-filled and one document counted.
    EXPECT_EQ(masters(), (QStringList{u"ink|1|3"_s, u"pen|12|1.5"_s, u"C1|6|1|0"_s}));
    EXPECT_TRUE(map->datalist.empty());

    const double id = scalar(u"select saleid from sale"_s).toDouble();
    auto l = sale();
    l->LoadTrans(id);
    l->SubmitValue(u"qty"_s, 1, u"5"_s, {}, 0, 0, 0);      // pen 2 -> 5: +3
    l->SubmitValue(u"amount"_s, 1, u"9"_s, {}, 0, 0, 0);   // customer +3, no second count
    l->DeleteRow(2, 2);                                     // ink 1 at 3 taken back
    l->SubmitValue(u"item"_s, 2, u"ink"_s, {}, 0, 0, 0);    // cap 5 at 2 moves to ink
    post(*l);
    // ink: 1 - 1 + 5; its highest rate 3 was taken back and is worked out again from the stored
    // rows: the moved row's 2.
    EXPECT_EQ(masters(), (QStringList{u"ink|5|2"_s, u"pen|15|1.5"_s, u"C1|9|1|0"_s}));

    // Saved again unchanged: nothing moves.
    post(*l);
    EXPECT_EQ(masters(), (QStringList{u"ink|5|2"_s, u"pen|15|1.5"_s, u"C1|9|1|0"_s}));
}

TEST_P(Posting, AFailedWriteLeavesEveryTableAndTheRetryPostsOnce) {
    auto s = sale();
    fillSale(*s);
    post(*s);
    const QStringList before = everything();

    auto l = sale();
    l->LoadTrans(scalar(u"select saleid from sale"_s).toDouble());
    l->SubmitValue(u"qty"_s, 1, u"1000000"_s, {}, 0, 0, 0);   // stock.issued cannot hold it
    l->SubmitValue(u"amount"_s, 1, u"7"_s, {}, 0, 0, 0);
    EXPECT_THROW(post(*l), Exception);
    EXPECT_EQ(everything(), before);
    EXPECT_TRUE(map->datalist.empty());

    l->SubmitValue(u"qty"_s, 1, u"4"_s, {}, 0, 0, 0);
    post(*l);
    EXPECT_EQ(masters(), (QStringList{u"ink|1|3"_s, u"pen|14|1.5"_s, u"C1|7|1|0"_s}));
}

TEST_P(Posting, BrokenMapsAreLoggedAndPassedOver) {
    const QString node = u"<b%1 cat=\"mdmap\"><a3>stock</a3><a4>%2</a4><a5>%3</a5><a6>item</a6><a7>%4</a7>"
                         "<a8>%5</a8><a9>Add</a9><a16>False</a16></b%1>"_s;
    const QString broken =
        node.arg(u"1"_s, u"issued"_s, u"nosuch"_s, u"item"_s, u"stock"_s) +     // source field missing
        node.arg(u"2"_s, u"issued"_s, u"qty"_s, u"nokey"_s, u"stock"_s) +       // source key field missing
        node.arg(u"3"_s, u"issued"_s, u"qty"_s, u"item"_s, u"nostock"_s) +     // target table missing
        node.arg(u"4"_s, u"nocolumn"_s, u"qty"_s, u"item"_s, u"stock"_s) +     // target column missing
        u"<b5 cat=\"mdmap\"><a15><l>transid=sale</l><l>tablename customer</l></a15></b5>"_s;
    TStructDef& model = saleModel({.body = broken});
    auto s = sale(model);
    // The two stock maps joined in one and the customer script; the broken script block stays
    // open without entries and posts nothing.
    EXPECT_EQ(map->defs.size(), 3u);
    const QString log = errorLog();
    for (const char* text : {"\\uMDMap\\LoadDef - DetailField of MdMap does not exist",
                             "\\uMDMap\\LoadDef - DetailSearchField of MdMap does not exist",
                             "\\uMDMap\\LoadDef - Improper Map definitiontablename customer"})
        EXPECT_TRUE(log.contains(QLatin1String(text))) << text << "\n" << log.toStdString();
    EXPECT_EQ(log.count(u"\\uMDMap\\LoadDef - "_s), 5) << log.toStdString();

    // The maps that loaded post as before; the broken ones write nothing.
    fillSale(*s);
    post(*s);
    EXPECT_EQ(masters(), (QStringList{u"ink|1|3"_s, u"pen|12|1.5"_s, u"C1|6|1|0"_s}));
}

TEST_P(Posting, ATargetGoneAtWritingTimeFailsTheSaveAndWritesNothing) {
    auto s = sale();
    exec(u"drop table customer"_s);
    fillSale(*s);
    EXPECT_THROW(post(*s), Exception);
    EXPECT_EQ(scalar(u"select count(*) as n from sale"_s), u"0");
    EXPECT_EQ(table(u"select item, issued from stock order by item"_s), (QStringList{u"ink|0"_s, u"pen|10"_s}));
}

PROVIDER_ON_SERVERS(Posting);

}  // namespace
