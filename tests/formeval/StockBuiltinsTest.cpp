// The stock built-ins on PostgreSQL against the inventory tests' stock ledger: each valuation
// gives the figures of a valuator called directly with the same arguments and registers its
// result variables; the stock check and sqlregvar run their statements.
#include <gtest/gtest.h>

#include "EvaluatorFixture.h"
#include "InventoryTestSupport.h"
#include "UTarvoEVAL.h"
#include "uMvProvider.h"
#include "uStoreData.h"
#include "uValueStock.h"

using namespace Qt::StringLiterals;
using inventorytest::day;

namespace {

class StockBuiltins : public inventorytest::ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        if (!dbm)
            return;
        createStockLedger();
        mv = std::make_unique<TMvProvider>(dbm.get());
        ev = std::make_unique<TTarvoEVAL>(mv.get());
        direct.dbm = dbm.get();
    }
    void TearDown() override
    {
        ev.reset();
        if (dbm)
            dropStockLedger();
    }
    QString eval(const QString& expr) { return evaluated(*ev, expr); }
    QString var(const char* name) { return ev->GetVarValue(QString::fromLatin1(name)); }

    std::unique_ptr<TMvProvider> mv;
    std::unique_ptr<TTarvoEVAL> ev;
    TValueStock direct;   // the valuator called directly, for the expected figures
};

TEST_P(StockBuiltins, ValuationsGiveTheValuatorsFigures)
{
    // Issues of item 1 on 15/01 in both methods, with and without the location and the long
    // form; the evaluator's valuator continues its walk from call to call as the direct one does.
    struct Case {
        const char* method;
        const char* loc;
        const char* longForm;   // company, branch, batch or empty
        double filter;          // the value of each of the three
        double qty;
    };
    const Case cases[] = {{"w", "1", "", 0, 4}, {"w", "1", "", 0, 2}, {"f", "", "", 0, 4},
                          {"f", "1", "1, 1, 1", 1, 3}, {"w", "", "0, 0, 0", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " loc " + c.loc + " long " + c.longForm);
        const QString longForm = *c.longForm ? u", "_s + QString::fromLatin1(c.longForm) : QString();
        const QString args = u"1, {15/01/2026}, %1, {%2}, {%3}%4"_s.arg(FloatToStr(c.qty), QString::fromLatin1(c.method),
                                                                         QString::fromLatin1(c.loc), longForm);
        const double one = c.filter;
        const double value =
            direct.GetStockValue(1, day(2026, 1, 15), c.qty, QString::fromLatin1(c.method), QString::fromLatin1(c.loc),
                                 one, one, one);
        EXPECT_EQ(eval(u"GetStockValue("_s + args + u')'), FloatToStr(value));
        EXPECT_EQ(var("Op_StockQty"), FloatToStr(direct.Op_StockQty));
        EXPECT_EQ(var("Op_StockValue"), FloatToStr(direct.Op_StockValue));

        const double closing = direct.GetClosingStock(1, day(2026, 1, 15), QString::fromLatin1(c.method),
                                                      QString::fromLatin1(c.loc), one, one, one);
        const QString closingArgs = u"1, {15/01/2026}, {%1}, {%2}%3"_s.arg(QString::fromLatin1(c.method),
                                                                          QString::fromLatin1(c.loc), longForm);
        EXPECT_EQ(eval(u"GetClosingStock("_s + closingArgs + u')'), FloatToStr(closing));
        EXPECT_EQ(var("Rec_StockQty"), FloatToStr(direct.Rec_StockQty));
        EXPECT_EQ(var("Rec_StockValue"), FloatToStr(direct.Rec_StockValue));
        EXPECT_EQ(var("Iss_StockQty"), FloatToStr(direct.Iss_StockQty));
        EXPECT_EQ(var("Iss_StockValue"), FloatToStr(direct.Iss_StockValue));
        EXPECT_EQ(var("Op_StockQty"), FloatToStr(direct.Op_StockQty));
    }
    // The figures are not all zero: the cases above valued real stock.
    EXPECT_NE(var("Rec_StockQty"), u"0");
}

TEST_P(StockBuiltins, CostRateInQueryModeAndTheAggregateStatement)
{
    ev->valuestock->SetQueryMode(true);
    direct.SetQueryMode(true);
    for (const char* method : {"w", "f"}) {
        SCOPED_TRACE(method);
        const double rate =
            direct.GetCostRate(1, day(2026, 1, 15), 4, QString::fromLatin1(method), u"1"_s, 0, 0, 0);
        EXPECT_EQ(eval(u"GetCostRate(1, {15/01/2026}, 4, {%1}, {1})"_s.arg(QString::fromLatin1(method))),
                  FloatToStr(rate));
        EXPECT_NE(rate, 0);
    }
    // "FALSE" in any case selects one aggregate statement, here a head of the host's own.
    ev->RegisterVar(u"m_getcostrate_w_rebuild"_s, u'c', u"FALSE"_s);
    ev->RegisterVar(u"m_w_costquery"_s, u'c', u"select 7 as rate, sum(qty) as stockqty from stockvalue"_s);
    direct.getcostrate_w_rebuild = false;
    direct.w_costquery = u"select 7 as rate, sum(qty) as stockqty from stockvalue"_s;
    const double rate = direct.GetCostRate(1, day(2026, 1, 15), 4, u"w"_s, u"1"_s, 0, 0, 0);
    EXPECT_EQ(eval(u"GetCostRate(1, {15/01/2026}, 4, {w}, {1})"_s), FloatToStr(rate));
    EXPECT_FALSE(ev->valuestock->getcostrate_w_rebuild);
    // "no" is not "false": the ledger is walked again.
    ev->RegisterVar(u"m_getcostrate_w_rebuild"_s, u'c', u"no"_s);
    eval(u"GetCostRate(1, {15/01/2026}, 4, {w}, {1})"_s);
    EXPECT_TRUE(ev->valuestock->getcostrate_w_rebuild);
}

TEST_P(StockBuiltins, CostRateOfAnEditedDocumentLeavesItsOwnMovementsOut)
{
    // A buffer of a stored document whose row 2 of frame 2 was saved as ledger source 501 (the
    // issue of 10/01). Editing it, its own issue does not count against the stock.
    SalesForm form(mv.get());
    TStoreData sd(form.model.get(), u"sinv"_s);
    sd.RecordIdList.Add(sd.RecordIdEntry(2, 2, 501, u"sinvdet"_s));
    ev->SetStoreData(&sd);
    ev->RegisterVar(u"ActiveFrame"_s, u'n', u"2"_s);
    ev->RegisterVar(u"ActiveRow"_s, u'n', u"2"_s);
    ev->RegisterVar(u"recordid"_s, u'n', u"77"_s);
    direct.ParentDocId = 501;
    const double editing = direct.GetCostRate(1, day(2026, 1, 12), 15, u"f"_s, u"1"_s, 0, 0, 0);
    EXPECT_EQ(eval(u"GetCostRate(1, {12/01/2026}, 15, {f}, {1})"_s), FloatToStr(editing));
    EXPECT_EQ(ev->valuestock->ParentDocId, 501);
    // A new document ("0") has no movements of its own yet.
    ev->RegisterVar(u"recordid"_s, u'n', u"0"_s);
    direct.ParentDocId = 0;
    const double fresh = direct.GetCostRate(1, day(2026, 1, 12), 15, u"f"_s, u"1"_s, 0, 0, 0);
    EXPECT_EQ(eval(u"GetCostRate(1, {12/01/2026}, 15, {f}, {1})"_s), FloatToStr(fresh));
    EXPECT_EQ(ev->valuestock->ParentDocId, 0);
    EXPECT_NE(editing, fresh);
}

TEST_P(StockBuiltins, StockCheckRunsUnlessATransactionLoads)
{
    // An issue of 30 on 16/01 at location 1 would leave the stock short.
    const QString expected = direct.CheckStock(u"1"_s, u"0"_s, u"16/01/2026"_s, u"16/01/2026"_s, u"m"_s, u"30"_s,
                                               u"0"_s, u"2"_s, u"1"_s, u"1"_s);
    ASSERT_TRUE(expected.startsWith(u"Not enough stock on "_s)) << expected.toStdString();
    const QString call = u"CheckStock(1, 0, {16/01/2026}, {16/01/2026}, {m}, 30, 0, 2, 1, 1)"_s;
    EXPECT_EQ(eval(call), expected);
    ev->RegisterVar(u"onsave"_s, u'c', u"L"_s);   // upper case does not switch it off
    EXPECT_EQ(eval(call), expected);
    ev->RegisterVar(u"onsave"_s, u'c', u"l"_s);
    EXPECT_EQ(eval(call), u"T");
}

TEST_P(StockBuiltins, SqlRegVarRegistersTheRowsOfItsStatement)
{
    ev->RegisterVar(u"item"_s, u'n', u"1"_s);
    // Each row names a variable, its value and its type; a later row overwrites an earlier one.
    eval(u"sqlregvar({select 'lastqty' as varname, cast(qty as varchar(20)) as varvalue, 'n' as vartype "
         "from stockvalue where itemid = :item and plusorminus = 'p' order by stockvalueid})"_s);
    EXPECT_EQ(var("lastqty"), u"10.000");
    EXPECT_EQ(ev->LastVarType, u"n");
    EXPECT_EQ(ev->work, nullptr);
    // A statement without the three columns registers nothing.
    const QStringList vars = ev->Varlist;
    eval(u"sqlregvar({select itemid from stockvalue where stockvalueid = 1})"_s);
    EXPECT_EQ(ev->Varlist, vars);
}

INSTANTIATE_TEST_SUITE_P(Postgres, StockBuiltins, ::testing::Values(providertest::Server::Postgres),
                         [](const auto& info) { return std::string(providertest::serverName(info.param)); });

}  // namespace
