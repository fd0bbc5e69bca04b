// Master-data posting on the PostgreSQL and MariaDB test servers: a sale posts its quantities into
// a stock master and its total into a customer master; editing posts the difference; the master
// rows end where a hand calculation says; a failure anywhere in the host's transaction leaves every
// table as it was, and a save tried again posts once.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <thread>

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

TEST_P(Posting, KeysTheServerMatchesOtherwisePostAsTheServerMatchesThem) {
    // MariaDB compares these texts without regard to case, PostgreSQL exactly: there "PEN" has no
    // stock row (and none is appended), here it is pen's row, written before the rows after it.
    auto s = sale();
    s->SubmitValue(u"cust"_s, 1, u"C1"_s, {}, 0, 0, 0);
    s->SubmitValue(u"amount"_s, 1, u"1"_s, {}, 0, 0, 0);
    const char* rows[][3] = {{"PEN", "2", "4"}, {"ink", "1", "3"}, {"pen", "3", "2"}};
    for (int r = 1; r <= 3; ++r) {
        s->SubmitValue(u"item"_s, r, QLatin1String(rows[r - 1][0]), {}, 0, 0, 0);
        s->SubmitValue(u"qty"_s, r, QLatin1String(rows[r - 1][1]), {}, 0, 0, 0);
        s->SubmitValue(u"rate"_s, r, QLatin1String(rows[r - 1][2]), {}, 0, 0, 0);
    }
    post(*s);
    EXPECT_EQ(table(u"select item, issued, maxrate from stock order by item"_s),
              (pg() ? QStringList{u"ink|1|3"_s, u"pen|13|2"_s} : QStringList{u"ink|1|3"_s, u"pen|15|4"_s}));
}

TEST_P(Posting, TwoSessionsPostingToTheSameRowsTakeTurns) {
    exec(u"insert into customer values (1, 'C1', 0, 0, 0)"_s);
    // Each session writes its own connection-number row; with an index neither scans the other's.
    exec(u"create unique index connectinfo_no on connectinfo (connectno)"_s);

    // A second session, on a thread of its own, saves the same sale when it is told to.
    enum Stage { Starting, Connected, Saving, Finished };
    std::atomic<int> stage = Starting;
    const auto waitFor = [&stage](int at) {
        QElapsedTimer clock;
        clock.start();
        while (stage < at && clock.elapsed() < 20000) QThread::msleep(1);
    };
    QString failure;
    std::thread second([&] {
        try {
            std::unique_ptr<TDBManager> dbm = connect(GetParam(), true);
            storetest::prepareSession(*dbm);
            TMvProvider secondMv(dbm.get());
            TStructDef model(&secondMv, u"sale"_s, QString(), QString(), structtest::parse(storetest::saleForm()));
            TMDMap secondMap;
            secondMap.LoadDef(&model);
            TStoreData s(&model, u"sale"_s);
            s.SetPrimaryTableName(u"sale"_s);
            s.UserName = u"tester"_s;
            s.MDMap = &secondMap;
            fillSale(s);
            stage = Connected;
            waitFor(Saving);
            storetest::hostRun(*dbm, &secondMap, [&] { s.StoreTrans(); });
            s.EndSave();
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        stage = Finished;
    });
    waitFor(Connected);

    // The first session posts and keeps its transaction open: its target rows stay locked.
    auto first = sale();
    fillSale(*first);
    const QString name = session->Connection->ConnectionName;
    session->StartTransaction(name);
    first->StoreTrans();
    map->DoUpdate();
    if (stage == Connected) stage = Saving;
    // What the second session waits for: PostgreSQL says so; MariaDB shows the statement running.
    const QString waiting =
        pg() ? u"select query from pg_stat_activity where wait_event_type = 'Lock'"_s
             : u"select info from information_schema.processlist where id <> connection_id() and command = 'Query' "
               "and (info like 'SELECT * FROM stock%' or info like 'SELECT * FROM customer%')"_s;
    QString blocked;
    QElapsedTimer clock;
    clock.start();
    while (blocked.isEmpty() && stage != Finished && clock.elapsed() < 20000) {
        const QStringList statements = table(waiting);
        if (statements.isEmpty()) QThread::msleep(5);
        else blocked = statements.first();
    }
    session->Commit(name);
    first->EndSave();
    second.join();
    // The second session waited to read a target row, not to write one it had read before the
    // first committed.
    EXPECT_TRUE(blocked.startsWith(u"SELECT * FROM "_s) && blocked.trimmed().endsWith(u"for update"_s)) << blocked.toStdString();
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    // Both sales counted in full: the second added to what the first committed.
    EXPECT_EQ(masters(), (QStringList{u"ink|2|3"_s, u"pen|14|1.5"_s, u"C1|12|2|0"_s}));
}

PROVIDER_ON_SERVERS(Posting);

}  // namespace
