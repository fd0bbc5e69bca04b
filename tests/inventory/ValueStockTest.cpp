// The stock valuator object: its state after construction, what resets a walk, and the probe of
// the ledger's cancel column.
#include <gtest/gtest.h>

#include "RtlFormat.h"
#include "TestSupport.h"
#include "sql/RecordingSqlConnection.h"
#include "uConnect.h"
#include "uDBManager.h"
#include "uGeneralFunctions.h"
#include "uValueStock.h"
#include "uXDS.h"

struct ValueStockAccess {
    static void readCancelFilter(TValueStock& v) { v.ReadCancelFilter(); }
    static const QString& cancelStr(const TValueStock& v) { return v.CancelStr; }
    static double oldItemId(const TValueStock& v) { return v.OldItemId; }
    static void setOldItemId(TValueStock& v, double id) { v.OldItemId = id; }
    static bool hasDatasets(const TValueStock& v) { return v.StockValue || v.stockplus || v.work; }
    static const TXDS* work(const TValueStock& v) { return v.work.get(); }
    static std::unique_ptr<TXDS> named(const TValueStock& v, const QString& n) { return v.CreateNamedDataset(n); }
    static double roundQty(TValueStock& v, double x, int dec) { v.csdec = dec; return v.RoundQty(x); }
};

namespace {

using A = ValueStockAccess;

TEST(ValueStock, StartsEmptyAndResetsItsWalk)
{
    TValueStock v;
    EXPECT_EQ(v.dbm, nullptr);
    EXPECT_EQ(v.ParentDocId, 0);
    EXPECT_FALSE(v.QueryMode());
    EXPECT_TRUE(v.getcostrate_w_rebuild);
    EXPECT_TRUE(v.w_costquery.isEmpty());
    EXPECT_EQ(v.SRange->Count() + v.ERange->Count() + v.RValue->Count(), 0);
    EXPECT_FALSE(A::hasDatasets(v));

    A::setOldItemId(v, 42);
    v.InitStock();
    EXPECT_EQ(A::oldItemId(v), 0);

    // Setting the mode, to either value, forgets the cached item and the edited document.
    for (bool mode : {true, false, false}) {
        A::setOldItemId(v, 42);
        v.ParentDocId = 9;
        v.SetQueryMode(mode);
        EXPECT_EQ(v.QueryMode(), mode);
        EXPECT_EQ(A::oldItemId(v), 0);
        EXPECT_EQ(v.ParentDocId, 0);
    }
}

class ValueStockLedger : public ::testing::Test {
protected:
    ValueStockLedger() : cwd(dir.path())
    {
        con.DbType = QStringLiteral("postgre");
        con.Driver = QStringLiteral("dbx");
        auto rec = std::make_unique<RecordingSqlConnection>(SqlDialect::PostgreSql, DriverProfile::Dbx);
        rec->Open();
        recording = rec.get();
        con.dbx = std::move(rec);
        dbm.Connection = &con;
        v.dbm = &dbm;
    }

    // The ledger's answer to the probe: its columns, no rows.
    void ledgerColumns(const QStringList& names)
    {
        SqlRowSet rows;
        for (const QString& n : names)
            rows.columns.append(SqlColumn{n, ftString, 10, 0});
        recording->AnswerRows(rows);
    }

    ScopedFormatSettings formats{TFormatSettings()};
    testsupport::TempDir dir;
    testsupport::CurrentDirScope cwd;
    TConnection con;
    RecordingSqlConnection* recording = nullptr;
    TDBManager dbm;
    TValueStock v;
};

TEST_F(ValueStockLedger, TheCancelColumnTakesEffectAtTheNextCall)
{
    ledgerColumns({QStringLiteral("itemid"), QStringLiteral("qty")});
    A::readCancelFilter(v);
    EXPECT_TRUE(A::cancelStr(v).isEmpty());
    const TXDS* work = A::work(v);
    ASSERT_NE(work, nullptr);

    ledgerColumns({QStringLiteral("itemid"), QStringLiteral("qty"), QStringLiteral("CANCEL")});
    A::readCancelFilter(v);
    EXPECT_EQ(A::cancelStr(v), QStringLiteral(" and CANCEL <> 'T' "));
    EXPECT_EQ(A::work(v), work);   // made once, then reused

    ledgerColumns({QStringLiteral("itemid")});
    A::readCancelFilter(v);
    EXPECT_TRUE(A::cancelStr(v).isEmpty());
    EXPECT_EQ(recording->Statements(),
              QStringList(3, QStringLiteral("Select * from stockvalue where stockvalueid = 0")));
}

TEST_F(ValueStockLedger, AMissingLedgerReachesTheCaller)
{
    recording->AnswerError(QStringLiteral("relation \"stockvalue\" does not exist"));
    EXPECT_THROW(A::readCancelFilter(v), Exception);
}

TEST_F(ValueStockLedger, HelpersWorkOnTheSession)
{
    auto ds = A::named(v, QStringLiteral("StockValue1"));
    EXPECT_EQ(ds->objectName(), QStringLiteral("StockValue1"));
    EXPECT_EQ(ds->Connection, &con);
    EXPECT_DOUBLE_EQ(A::roundQty(v, 2.345, 2), 2.35);
    EXPECT_DOUBLE_EQ(A::roundQty(v, -12.7, 0), -13);
}

}  // namespace
