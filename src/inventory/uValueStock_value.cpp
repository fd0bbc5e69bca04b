// The valuations of TValueStock: weighted average (a walk over the ledger rows, or one aggregate
// statement) and FIFO (layers drawn from a second cursor over the receipts).
//
// Walk state. A walk reads the ledger dataset StockValue from its first row and stops at its end,
// at a row of another item or at a row dated after its bound. TotalQty, TotalValue and IssueRate
// hold the whole stock (weighted) or what is left of the current FIFO layer: the receipt whose
// stockvalueid is FIFOStartId, on which the receipts dataset stockplus stands. Later receipts join
// a FIFO layer only when stockplus moves to them. GetStockValue leaves both datasets positioned,
// so the next call for the same item and location continues with the next ledger row.
#include "uValueStock.h"

#include <cmath>

#include "RtlFormat.h"
#include "RtlStrings.h"
#include "uDBManager.h"
#include "uGeneralFunctions.h"
#include "uXDS.h"

namespace {

double num(TXDS& ds, const QString& field) { return ds.fieldbyname(field)->AsFloat(); }
TDateTime dateOf(TXDS& ds) { return ds.fieldbyname(QStringLiteral("docdate"))->AsDateTime(); }
QString markOf(TXDS& ds) { return ds.fieldbyname(QStringLiteral("plusorminus"))->AsString().toLower(); }
bool isReceiptW(TXDS& ds) { return markOf(ds) == u"p"; }    // weighted walks: only "p" receives
bool isIssueF(TXDS& ds) { return markOf(ds) == u"m"; }      // FIFO walks: only "m" issues

const QString kQty = QStringLiteral("qty");
const QString kValue = QStringLiteral("stockvalue");
const QString kId = QStringLiteral("stockvalueid");

// The divisor of the built-in aggregate head: a sum of zero gives null instead of a division
// error (an item with issues only), and a null rate reads as 0.
QString nonZero(const QString& e, SqlDialect d)
{
    switch (d) {
    case SqlDialect::Access:
        return QStringLiteral("iif(") + e + QStringLiteral("=0,null,") + e + u')';
    case SqlDialect::PostgreSql:
    case SqlDialect::MySql:
    case SqlDialect::MsSql:
    case SqlDialect::Oracle:
        return QStringLiteral("nullif(") + e + QStringLiteral(",0)");
    }
    return e;
}

QString builtinAverageHead(SqlDialect d)
{
    const QString qty = QStringLiteral("sum(stock_qty)");
    const QString pQty = QStringLiteral("sum(case when lower(plusorminus)='p'  then stock_qty else 0 end)");
    return QStringLiteral("select case when sum(stock_qty)>0 and sum(stock_value)/") + nonZero(qty, d) +
           QStringLiteral(">0  then sum(stock_value)/") + nonZero(qty, d) +
           QStringLiteral(" else sum(case when lower(plusorminus)='p'  then stock_value else 0 end)/") + nonZero(pQty, d) +
           QStringLiteral(" end as rate, sum(stock_value) as stockvalue , sum(stock_qty) as stockqty from stockvalue ");
}

}  // namespace

// ---- statements ----

TValueStock::Filters TValueStock::BeginValuation(const QString& pLocid, double pCompid, double pBranchid,
                                                 double pBatchid)
{
    ReadCancelFilter();
    Filters f{dbm->gf->strtofloatz(pLocid), pCompid, pBranchid, pBatchid};
    if (!StockValue)
        StockValue = CreateNamedDataset(QStringLiteral("StockValue") + FloatToStr(dbm->gf->Gen_id(QString(), 1)));
    return f;
}

void TValueStock::OpenLedger(TXDS& ds, const QString& text, double ItemId, TDateTime ToDate, const Filters& f)
{
    ds.close();
    ds.SetSqlText(text);
    const TStringList& names = *ds.GetParamNames();
    for (int i = 0; i < names.Count(); ++i) {
        const QString n = names[i].toLower();
        if (n == u"i") ds.AssignParam(i, FloatToStr(ItemId), QStringLiteral("n"));
        else if (n == u"d") ds.AssignParam(i, DateTimeToStr(ToDate), QStringLiteral("d"));
        else if (n == u"l") ds.AssignParam(i, FloatToStr(f.Locid), QStringLiteral("n"));
        else if (n == u"c") ds.AssignParam(i, FloatToStr(f.Compid), QStringLiteral("n"));
        else if (n == u"br") ds.AssignParam(i, FloatToStr(f.Branchid), QStringLiteral("n"));
        else if (n == u"bt") ds.AssignParam(i, FloatToStr(f.Batchid), QStringLiteral("n"));
    }
    ds.open();
}

void TValueStock::PrepareAverageQuery(double ItemId, const Filters& f, TDateTime ToDate)
{
    QString s;
    if (getcostrate_w_rebuild) {
        s = fQueryMode ? QStringLiteral("Select * from stockvalue where itemid = :i ")
                       : QStringLiteral("Select * from stockvalue where itemid = :i and DOCDATE <= :d ");
    } else {
        s = Trim(w_costquery).isEmpty() ? builtinAverageHead(DialectFromDbType(dbm->Connection->DbType)) : w_costquery;
        s += fQueryMode ? QStringLiteral(" where itemid = :i ") : QStringLiteral(" where itemid = :i and DOCDATE <= :d ");
    }
    if (f.Locid > 0) s += QStringLiteral(" and Locid=:l ");
    if (f.Compid > 0) s += QStringLiteral(" and Compid=:c ");
    if (f.Branchid > 0) s += QStringLiteral(" and Branchid=:br");
    if (f.Batchid > 0) s += QStringLiteral(" and batchid=:bt");
    s += CancelStr;
    if (getcostrate_w_rebuild) s += QStringLiteral(" order by DOCDATE, DOCTIME");
    OpenLedger(*StockValue, s, ItemId, ToDate, f);
}

void TValueStock::PrepareFIFOQueries(double ItemId, const Filters& f, TDateTime ToDate)
{
    const QString lower = dbm->gf->SQLLower;
    QString ledger, receipts;
    if (fQueryMode) {
        ledger = QStringLiteral("Select * from stockvalue where itemid= :i ");
        receipts = QStringLiteral("Select * from stockvalue where itemid= :i and ") + lower + QStringLiteral("(plusorminus) = 'p' ");
    } else {
        // Without the query mode both statements select one location: 0 when none is given.
        ledger = QStringLiteral("Select * from stockvalue where ITEMID = :i and DOCDATE <= :d and LOCID=:l");
        receipts = QStringLiteral("Select * from stockvalue where itemid= :i and docdate <= :d and ") + lower +
                   QStringLiteral("(plusorminus) = 'p' and locid=:l");
    }
    QString filters;
    if (f.Locid > 0) filters += QStringLiteral(" and Locid=:l ");
    if (f.Compid > 0) filters += QStringLiteral(" and Compid=:c ");
    if (f.Branchid > 0) filters += QStringLiteral(" and Branchid=:br ");
    if (f.Batchid > 0) filters += QStringLiteral(" and batchid=:bt ");
    filters += CancelStr;
    ledger += filters;
    receipts += filters;
    if (fQueryMode) {
        ledger += QStringLiteral("order by DOCDATE, DOCTIME");
        receipts += QStringLiteral("order by DOCDATE, DOCTIME");
    } else {
        ledger += QStringLiteral(" order by DOCDATE, DOCTIME");
        receipts += QStringLiteral(" order by DocDate, DOCTIME");
    }
    if (!stockplus) stockplus = CreateNamedDataset(QStringLiteral("Stockplus"));
    OpenLedger(*StockValue, ledger, ItemId, ToDate, f);
    OpenLedger(*stockplus, receipts, ItemId, ToDate, f);
}

// ---- walk helpers ----

bool TValueStock::InWalk(TXDS& ds, double ItemId, TDateTime ToDate)
{
    return !ds.eof() && num(ds, QStringLiteral("itemid")) == ItemId && dateOf(ds) <= ToDate;
}

bool TValueStock::NextStopsAtEditedDoc(TXDS& ds)
{
    ds.next();
    return ParentDocId > 0 && !ds.eof() && num(ds, QStringLiteral("sourceid")) == ParentDocId;
}

void TValueStock::RecomputeRate()
{
    if (TotalQty != 0) IssueRate = std::fabs(TotalValue) / std::fabs(TotalQty);
}

// ---- public operations ----

double TValueStock::GetStockValue(double ItemId, TDateTime DocDate, double IssueQty, const QString& VMethod,
                                  const QString& pLocid, double pCompid, double pBranchid, double pBatchid)
{
    const Filters f = BeginValuation(pLocid, pCompid, pBranchid, pBatchid);
    const QString m = VMethod.toLower();
    const bool newWalk = ItemId != OldItemId || f.Locid != OldLocid;
    double result = 0;
    if (m == u"w") {
        if (!getcostrate_w_rebuild) {
            result = AverageWalk(ItemId, f, DocDate - 1, IssueQty);
        } else {
            if (newWalk) AverageWalk(ItemId, f, DocDate - 1, IssueQty);
            result = AverageNextRow(ItemId, IssueQty);
        }
    } else if (m == u"f") {
        // A cached walk of the weighted method has no receipts cursor to continue with.
        if (newWalk || !stockplus) FIFOWalk(ItemId, f, DocDate - 1, false);
        result = FIFONextRow(ItemId, DocDate, IssueQty);
    } else {
        return 0;
    }
    OldItemId = ItemId;
    OldLocid = f.Locid;
    return result;
}

double TValueStock::GetCostRate(double ItemId, TDateTime DocDate, double IssueQty, const QString& VMethod,
                                const QString& pLocid, double pCompid, double pBranchid, double pBatchid)
{
    const Filters f = BeginValuation(pLocid, pCompid, pBranchid, pBatchid);
    const QString m = VMethod.toLower();
    double result = 0;
    if (m == u"w") {
        const double v = AverageRateWalk(ItemId, f, DocDate, IssueQty);
        if (!getcostrate_w_rebuild) result = v;
        else result = IssueQty != 0 ? v / IssueQty : 0;
    } else if (m == u"f") {
        const double v = FIFORateWalk(ItemId, f, DocDate, IssueQty);
        result = IssueQty != 0 ? v / IssueQty : 0;
    } else {
        return 0;
    }
    OldItemId = ItemId;
    return result;
}

double TValueStock::GetClosingStock(double ItemId, TDateTime DocDate, const QString& VMethod, const QString& pLocid,
                                    double pCompid, double pBranchid, double pBatchid)
{
    const Filters f = BeginValuation(pLocid, pCompid, pBranchid, pBatchid);
    const QString m = VMethod.toLower();
    if (m == u"w") return AverageClosing(ItemId, f, DocDate);
    if (m == u"f") return FIFOClosing(ItemId, f, DocDate);
    return 0;
}

// ---- weighted average ----

double TValueStock::AverageWalk(double ItemId, const Filters& f, TDateTime ToDate, double IssueQty)
{
    PrepareAverageQuery(ItemId, f, ToDate);
    TXDS& sv = *StockValue;
    if (!getcostrate_w_rebuild) return sv.eof() ? 0 : num(sv, QStringLiteral("rate")) * IssueQty;
    TotalQty = TotalValue = IssueRate = Op_StockQty = Op_StockValue = 0;
    sv.first();
    while (InWalk(sv, ItemId, ToDate)) {
        if (isReceiptW(sv)) {
            TotalQty += num(sv, kQty);
            TotalValue += num(sv, kValue);
            // The one rate of the valuator that keeps the signs.
            if (TotalQty != 0) IssueRate = TotalValue / TotalQty;
        } else {
            const bool edited = ParentDocId > 0 && num(sv, QStringLiteral("sourceid")) == ParentDocId;
            IQty = edited ? IssueQty : num(sv, kQty);
            TotalQty -= IQty;
            TotalValue -= IQty * IssueRate;
        }
        Op_StockQty = TotalQty;
        Op_StockValue = TotalValue;
        if (NextStopsAtEditedDoc(sv)) break;
    }
    return IssueQty * IssueRate;
}

double TValueStock::AverageNextRow(double ItemId, double IssueQty)
{
    TXDS& sv = *StockValue;
    double result = IssueRate * IssueQty;
    if (!sv.eof() && num(sv, QStringLiteral("itemid")) == ItemId) {
        const double q = num(sv, kQty);
        if (isReceiptW(sv)) {
            const double v = num(sv, kValue);
            TotalQty += q;
            TotalValue += v;
            RecomputeRate();
            result = v;
        } else {
            TotalQty -= q;
            TotalValue -= q * IssueRate;
        }
        sv.next();
    }
    return result;
}

double TValueStock::AverageRateWalk(double ItemId, const Filters& f, TDateTime DocDate, double IssueQty)
{
    PrepareAverageQuery(ItemId, f, DocDate);
    TXDS& sv = *StockValue;
    if (!getcostrate_w_rebuild) return sv.eof() ? 0 : num(sv, QStringLiteral("rate"));
    TotalQty = TotalValue = IssueRate = 0;
    sv.first();
    while (InWalk(sv, ItemId, DocDate)) {
        if (isReceiptW(sv)) {
            TotalQty += num(sv, kQty);
            TotalValue += num(sv, kValue);
            RecomputeRate();
        } else {
            const bool edited = ParentDocId > 0 && num(sv, QStringLiteral("sourceid")) == ParentDocId;
            IQty = edited ? IssueQty : num(sv, kQty);
            TotalQty -= IQty;
            TotalValue -= IQty * IssueRate;
        }
        if (NextStopsAtEditedDoc(sv)) break;
    }
    return IssueQty * IssueRate;
}

double TValueStock::AverageClosing(double ItemId, const Filters& f, TDateTime DocDate)
{
    PrepareAverageQuery(ItemId, f, DocDate);
    TXDS& sv = *StockValue;
    OldItemId = ItemId;
    if (!getcostrate_w_rebuild) return sv.eof() ? 0 : num(sv, QStringLiteral("stockqty"));
    TotalQty = TotalValue = IssueRate = 0;
    Rec_StockQty = Rec_StockValue = Iss_StockQty = Iss_StockValue = Op_StockQty = Op_StockValue = 0;
    sv.first();
    while (InWalk(sv, ItemId, DocDate)) {
        if (!isReceiptW(sv)) {
            IQty = num(sv, kQty);
            TotalQty -= IQty;
            TotalValue -= IQty * IssueRate;
            Iss_StockQty += IQty;
            Iss_StockValue += IQty * IssueRate;
        } else {
            const double q = num(sv, kQty), v = num(sv, kValue);
            TotalQty += q;
            TotalValue += v;
            RecomputeRate();
            Rec_StockQty += q;
            Rec_StockValue += v;
        }
        if (dateOf(sv) < DocDate) {
            Op_StockQty = Rec_StockQty - Iss_StockQty;
            Op_StockValue = Rec_StockValue - Iss_StockValue;
        }
        sv.next();
    }
    return TotalQty;
}

// ---- FIFO ----

void TValueStock::FIFOWalk(double ItemId, const Filters& f, TDateTime ToDate, bool forRate)
{
    TotalQty = TotalValue = IssueRate = FIFOStartId = 0;
    if (!forRate) ReadValues = false;
    PrepareFIFOQueries(ItemId, f, ToDate);
    TotalQty = TotalValue = IssueRate = FIFOStartId = 0;
    if (!forRate) Op_StockQty = Op_StockValue = 0;
    TXDS& sv = *StockValue;
    sv.first();
    if (!sv.eof() && markOf(sv) == u"p") {
        FIFOStartId = num(sv, kId);
        TotalQty = num(sv, kQty);
        TotalValue = num(sv, kValue);
        RecomputeRate();
    }
    const bool opening = !forRate;
    while (InWalk(sv, ItemId, ToDate)) {
        const double q = num(sv, kQty);
        if (isIssueF(sv)) {
            if (q <= TotalQty) {
                TotalQty -= q;
                TotalValue -= q * IssueRate;
                if (opening) {
                    Op_StockQty -= q;
                    Op_StockValue -= q * IssueRate;
                }
            } else {
                IQty = q - TotalQty;
                TotalValue -= TotalQty * IssueRate;
                if (opening) {
                    Op_StockQty -= TotalQty;
                    Op_StockValue -= TotalQty * IssueRate;
                }
                TotalQty = 0;
                DrawLayers(ItemId, ToDate, IQty, opening);
            }
        } else {
            const double v = num(sv, kValue);
            if (FIFOStartId == 0) {
                FIFOStartId = num(sv, kId);
                TotalQty += q;
                TotalValue += v;
                RecomputeRate();
            }
            if (opening) {
                Op_StockQty += q;
                Op_StockValue += v;
            }
        }
        if (forRate) {
            if (NextStopsAtEditedDoc(sv)) break;
        } else {
            sv.next();
        }
    }
}

void TValueStock::DrawLayers(double ItemId, TDateTime ToDate, double Qty, bool opening)
{
    if (FIFOStartId == 0) return;
    TXDS& sp = *stockplus;
    sp.next();
    while (InWalk(sp, ItemId, ToDate)) {
        TotalQty += num(sp, kQty);
        TotalValue += num(sp, kValue);
        RecomputeRate();
        if (Qty <= TotalQty) {
            TotalQty -= Qty;
            TotalValue -= Qty * IssueRate;
            if (opening) {
                Op_StockQty -= Qty;
                Op_StockValue -= Qty * IssueRate;
            }
            return;
        }
        TotalValue -= TotalQty * IssueRate;
        if (opening) {
            Op_StockValue -= TotalQty * IssueRate;
            Op_StockQty -= TotalQty;
        }
        Qty -= TotalQty;
        TotalQty = 0;
        sp.next();
    }
    // A remainder left when the receipts run out is dropped.
}

double TValueStock::FIFONextRow(double ItemId, TDateTime DocDate, double IssueQty)
{
    TXDS& sv = *StockValue;
    double result = 0;
    if (!sv.eof() && num(sv, QStringLiteral("itemid")) == ItemId) {
        result = markOf(sv) == u"p" ? num(sv, kValue) : CostFromLayers(ItemId, DocDate, IssueQty);
        sv.next();
    }
    return result;
}

double TValueStock::CostFromLayers(double ItemId, TDateTime Date, double Qty)
{
    double cost = 0;
    if (FIFOStartId == 0) return 0;
    TXDS& sp = *stockplus;
    while (InWalk(sp, ItemId, Date)) {
        if (ReadValues) {
            TotalQty = num(sp, kQty);
            TotalValue = num(sp, kValue);
            RecomputeRate();
        }
        if (Qty <= TotalQty) {
            TotalQty -= Qty;
            TotalValue -= Qty * IssueRate;
            cost += Qty * IssueRate;
            Qty = 0;
            ReadValues = false;
            break;
        }
        cost += TotalQty * IssueRate;
        Qty -= TotalQty;
        TotalValue -= TotalQty * IssueRate;
        TotalQty = 0;
        sp.next();
        ReadValues = true;
    }
    // The shortfall when the receipts ran out, at the last rate.
    if (Qty > 0) cost += Qty * IssueRate;
    return cost;
}

double TValueStock::CostFromLayersForRate(double ItemId, TDateTime Date, double Qty)
{
    double cost = 0;
    if (FIFOStartId == 0) return 0;
    TXDS& sp = *stockplus;
    while (InWalk(sp, ItemId, Date)) {
        if (Qty <= TotalQty) {
            TotalQty -= Qty;
            TotalValue -= Qty * IssueRate;
            cost += Qty * IssueRate;
            Qty = 0;
            break;
        }
        cost += TotalQty * IssueRate;
        Qty -= TotalQty;
        TotalValue -= TotalQty * IssueRate;
        TotalQty = 0;
        sp.next();
        if (InWalk(sp, ItemId, Date)) {
            TotalQty = num(sp, kQty);
            TotalValue = num(sp, kValue);
            RecomputeRate();
        }
    }
    if (Qty > 0) cost += Qty * IssueRate;
    return cost;
}

double TValueStock::FIFORateWalk(double ItemId, const Filters& f, TDateTime DocDate, double IssueQty)
{
    FIFOWalk(ItemId, f, DocDate, true);
    return CostFromLayersForRate(ItemId, DocDate, IssueQty);
}

double TValueStock::FIFOClosing(double ItemId, const Filters& f, TDateTime DocDate)
{
    TotalQty = TotalValue = IssueRate = FIFOStartId = 0;
    PrepareFIFOQueries(ItemId, f, DocDate);
    TotalQty = TotalValue = IssueRate = FIFOStartId = 0;
    Rec_StockQty = Rec_StockValue = Iss_StockQty = Iss_StockValue = Op_StockQty = Op_StockValue = 0;
    OldItemId = ItemId;
    TXDS& sv = *StockValue;
    sv.first();
    while (InWalk(sv, ItemId, DocDate)) {
        const double q = num(sv, kQty);
        if (!isIssueF(sv)) {
            const double v = num(sv, kValue);
            if (FIFOStartId == 0) {
                FIFOStartId = num(sv, kId);
                TotalQty += q;
                TotalValue += v;
                RecomputeRate();
            }
            Rec_StockQty += q;
            Rec_StockValue += v;
        } else {
            Iss_StockQty += q;
            if (q <= TotalQty) {
                TotalQty -= q;
                TotalValue -= q * IssueRate;
                Iss_StockValue += q * IssueRate;
            } else {
                ReadValues = false;
                IQty = q;
                Iss_StockValue += CostFromLayers(ItemId, DocDate, IQty);
            }
        }
        if (dateOf(sv) < DocDate) {
            Op_StockQty = Rec_StockQty - Iss_StockQty;
            Op_StockValue = Rec_StockValue - Iss_StockValue;
        }
        sv.next();
    }
    return TotalQty;
}
