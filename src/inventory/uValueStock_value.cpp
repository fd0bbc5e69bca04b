// The valuations of TValueStock: weighted average (a walk over the ledger rows, or one aggregate
// statement) and FIFO (layers drawn from the receipts among the ledger rows).
//
// Walk state. A walk reads its ledger statement's rows once into ledger_ and walks them from the
// first, stopping at their end, at a row of another item or at a row dated after its bound.
// TotalQty, TotalValue and IssueRate hold the whole stock (weighted) or what is left of the
// current FIFO layer: the receipt whose stockvalueid is FIFOStartId, on which receiptAt_ stands.
// Later receipts join a FIFO layer only when receiptAt_ moves to them. GetStockValue leaves both
// positions where they are, so the next call for the same item and location continues with the
// next ledger row.
//
// Stock short of zero. An issue larger than the stock leaves a shortfall that the next receipt
// fills. Weighted: that receipt's rate prices what is on hand after it, and the units issued
// short are priced at it too (the change moves from the stock's value to the issued value, so
// received minus issued stays the stock's value). FIFO: an issue draws on the receipts up to the
// walk's date, which the layers then no longer hold. A draw that runs out of receipts leaves
// receiptAt_ on a receipt not yet loaded (ReadValues), which the next draw or cost step loads.
// The closing quantity is received minus issued, whatever the layers hold.
#include "uValueStock.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "RtlFormat.h"
#include "RtlStrings.h"
#include "uDBManager.h"
#include "uGeneralFunctions.h"
#include "uXDS.h"

namespace {

double num(TXDS& ds, const QString& field) { return ds.fieldbyname(field)->AsFloat(); }

// Typed values as the drivers give them: numbers as numbers or exact decimal text, dates as
// dates. Null reads as 0. Plain decimal text ("-12.500") is read without a conversion through
// QVariant, as a walk reads two such values on every ledger row; other text takes the general path.
double number(const QVariant& v)
{
    if (v.isNull()) return 0;
    switch (v.typeId()) {
    case QMetaType::LongLong: return double(*static_cast<const qlonglong*>(v.constData()));
    case QMetaType::Double: return *static_cast<const double*>(v.constData());
    case QMetaType::QString: break;
    default: return v.toDouble();
    }
    const QString& s = *static_cast<const QString*>(v.constData());
    char buf[64];
    const qsizetype n = s.size();
    if (n == 0 || n > qsizetype(sizeof buf)) return v.toDouble();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i].unicode();
        if (!((c >= u'0' && c <= u'9') || c == u'.' || c == u'-')) return v.toDouble();
        buf[i] = char(c);
    }
    double d = 0;
    const auto [end, ec] = std::from_chars(buf, buf + n, d);
    if (ec != std::errc() || end != buf + n) return v.toDouble();
    return d;
}
TDateTime dateValue(const QVariant& v)
{
    // Day numbers of 0001-01-01 and of day 0 (1899-12-30) in QDate's Julian days.
    constexpr qint64 kFirstDay = 1721426, kDayZero = 2415019;
    switch (v.typeId()) {
    case QMetaType::QDate: {
        // A date of our era is its distance from day 0, without taking it apart into y/m/d.
        const qint64 jd = static_cast<const QDate*>(v.constData())->toJulianDay();
        if (jd >= kFirstDay && static_cast<const QDate*>(v.constData())->isValid()) return double(jd - kDayZero);
        return QDateToDateTime(v.toDate());
    }
    case QMetaType::QDateTime: return QDateTimeToDateTime(v.toDateTime());
    default: return v.isNull() ? 0 : StrToDateTime(v.toString());
    }
}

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
                                                 double pBatchid, const QString& method)
{
    // A walk over whole ledger rows sees a cancel column added since the last probe in its own
    // result (and runs again with the filter), so it probes only while the column is there.
    const bool rowWalk = method == u"f" || (method == u"w" && getcostrate_w_rebuild);
    if (!rowWalk || !noCancelKnown_) ReadCancelFilter();
    Filters f{dbm->gf->strtofloatz(pLocid), pCompid, pBranchid, pBatchid};
    if (!StockValue)
        StockValue = CreateNamedDataset(QStringLiteral("StockValue") + FloatToStr(dbm->gf->Gen_id(QString(), 1)));
    return f;
}

void TValueStock::BindLedger(TXDS& ds, const QString& text, double ItemId, TDateTime ToDate, const Filters& f)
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
}

void TValueStock::OpenLedger(TXDS& ds, const QString& text, double ItemId, TDateTime ToDate, const Filters& f)
{
    BindLedger(ds, text, ItemId, ToDate, f);
    ds.open();
}

bool TValueStock::ReadLedger(TXDS& ds, const QString& text, double ItemId, TDateTime ToDate, const Filters& f,
                             std::vector<LedgerRow>& rows)
{
    rows.clear();
    BindLedger(ds, text, ItemId, ToDate, f);
    // The columns a walk reads, by position in the result (-1: not there).
    struct {
        int item = -1, date = -1, mark = -1, qty = -1, value = -1, id = -1, source = -1;
    } c;
    bool hasCancel = false;
    const auto findColumns = [&c, &hasCancel](const auto& fields) {
        for (int i = 0; i < int(fields.size()); ++i) {
            const QString n = fields[i].name.toLower();
            if (n == u"itemid") c.item = i;
            else if (n == u"docdate") c.date = i;
            else if (n == u"plusorminus") c.mark = i;
            else if (n == u"qty") c.qty = i;
            else if (n == u"stockvalue") c.value = i;
            else if (n == u"stockvalueid") c.id = i;
            else if (n == u"sourceid") c.source = i;
            else if (n == u"cancel") hasCancel = true;
        }
    };
    const auto add = [&c, &rows](const QVariant* values, qsizetype count) {
        static const QVariant null;
        const auto at = [&](int i) -> const QVariant& { return i >= 0 && i < count ? values[i] : null; };
        LedgerRow r;
        r.valid = true;
        r.item = number(at(c.item));
        r.qty = number(at(c.qty));
        r.value = number(at(c.value));
        r.id = number(at(c.id));
        r.source = number(at(c.source));
        r.date = dateValue(at(c.date));
        const QVariant& m = at(c.mark);
        if (!m.isNull()) {
            const bool text = m.typeId() == QMetaType::QString;
            const QString converted = text ? QString() : m.toString();
            const QString& s = text ? *static_cast<const QString*>(m.constData()) : converted;
            if (s.size() == 1) {
                const char16_t ch = s[0].unicode();
                if (ch == u'p' || ch == u'P') r.mark = Mark::Receipt;
                else if (ch == u'm' || ch == u'M') r.mark = Mark::Issue;
            }
            // Beyond ASCII, and with trailing blanks, the dialects' comparisons of the mark differ.
            r.plainMark = text && (s.isEmpty() || s.back() != u' ') &&
                          std::all_of(s.begin(), s.end(), [](QChar ch) { return ch.unicode() < 0x80; });
        }
        rows.push_back(r);
    };
    ds.open();
    findColumns(ds.Fields());
    // The fetched rows themselves where the backend query shares them; the field holders would
    // turn each value into text and back.
    const SqlQuery* q = ds.Connection->Driver == u"ado" ? ds.Ado.get() : ds.Dbx.get();
    if (const SqlRowSetPtr set = q ? q->RowSet() : nullptr) {
        rows.reserve(size_t(set->rows.size()));
        for (const SqlRowRef row : set->rows) add(row.begin(), row.size());
    } else {
        QVariantList values;
        for (ds.first(); !ds.eof(); ds.next()) {
            values.clear();
            for (const SqlFieldValue& field : ds.Fields()) values.append(field.value);
            add(values.constData(), values.size());
        }
    }
    ds.close();
    return hasCancel;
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
    ledgerAt_ = 0;
    if (getcostrate_w_rebuild) {
        s += QStringLiteral(" order by DOCDATE, DOCTIME");
        if (ReadLedger(*StockValue, s, ItemId, ToDate, f, ledger_) && CancelStr.isEmpty()) {
            SetCancelFilter(true);
            PrepareAverageQuery(ItemId, f, ToDate);
        }
    } else {
        ledger_.clear();
        OpenLedger(*StockValue, s, ItemId, ToDate, f);
    }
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
    if (ReadLedger(*StockValue, ledger, ItemId, ToDate, f, ledger_) && CancelStr.isEmpty()) {
        SetCancelFilter(true);
        PrepareFIFOQueries(ItemId, f, ToDate);
        return;
    }
    ledgerAt_ = receiptAt_ = 0;
    haveReceipts_ = true;
    // The receipts statement selects the ledger's rows whose lower-cased mark is "p", in the same
    // order: with plain marks those are the ledger's Receipt rows, and the statement need not run.
    receipts_.clear();
    if (std::all_of(ledger_.begin(), ledger_.end(), [](const LedgerRow& r) { return r.plainMark; })) {
        for (const LedgerRow& r : ledger_)
            if (r.mark == Mark::Receipt) receipts_.push_back(r);
        return;
    }
    if (!stockplus) stockplus = CreateNamedDataset(QStringLiteral("Stockplus"));
    ReadLedger(*stockplus, receipts, ItemId, ToDate, f, receipts_);
}

// ---- walk helpers ----

const TValueStock::LedgerRow& TValueStock::Ledger() const
{
    static const LedgerRow end;
    return ledgerAt_ < ledger_.size() ? ledger_[ledgerAt_] : end;
}

void TValueStock::NextLedger()
{
    if (ledgerAt_ < ledger_.size()) ++ledgerAt_;
}

const TValueStock::LedgerRow& TValueStock::Receipt() const
{
    static const LedgerRow end;
    return receiptAt_ < receipts_.size() ? receipts_[receiptAt_] : end;
}

void TValueStock::NextReceipt()
{
    if (receiptAt_ < receipts_.size()) ++receiptAt_;
}

bool TValueStock::InWalk(const LedgerRow& r, double ItemId, TDateTime ToDate)
{
    return r.valid && r.item == ItemId && r.date <= ToDate;
}

void TValueStock::RecomputeRate()
{
    if (TotalQty != 0) IssueRate = std::fabs(TotalValue) / std::fabs(TotalQty);
}

double TValueStock::AddAverageReceipt(double qty, double value, bool keepSigns)
{
    if (TotalQty < 0 && qty > 0) {
        // What is on hand after the receipt (or still short) came with it: its own rate, not an
        // average with units that were issued before they were there.
        const double rate = keepSigns ? value / qty : std::fabs(value) / qty;
        const double repriced = TotalValue - TotalQty * rate;
        TotalQty += qty;
        IssueRate = rate;
        TotalValue = TotalQty * rate;
        return repriced;
    }
    TotalQty += qty;
    TotalValue += value;
    if (!keepSigns) RecomputeRate();
    else if (TotalQty != 0) IssueRate = TotalValue / TotalQty;
    return 0;
}

// ---- public operations ----

double TValueStock::GetStockValue(double ItemId, TDateTime DocDate, double IssueQty, const QString& VMethod,
                                  const QString& pLocid, double pCompid, double pBranchid, double pBatchid)
{
    const QString m = VMethod.toLower();
    const Filters f = BeginValuation(pLocid, pCompid, pBranchid, pBatchid, m);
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
        // A cached walk of the weighted method has no receipts to continue with.
        if (newWalk || !haveReceipts_) FIFOWalk(ItemId, f, DocDate - 1, false);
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
    const QString m = VMethod.toLower();
    const Filters f = BeginValuation(pLocid, pCompid, pBranchid, pBatchid, m);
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
    const QString m = VMethod.toLower();
    const Filters f = BeginValuation(pLocid, pCompid, pBranchid, pBatchid, m);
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
    ledgerAt_ = 0;
    for (LedgerRow r = Ledger(); InWalk(r, ItemId, ToDate);) {
        if (r.mark == Mark::Receipt) {
            AddAverageReceipt(r.qty, r.value, true);   // the one rate of the valuator that keeps the signs
        } else {
            IQty = IsEditedDoc(r) ? IssueQty : r.qty;
            TotalQty -= IQty;
            TotalValue -= IQty * IssueRate;
        }
        Op_StockQty = TotalQty;
        Op_StockValue = TotalValue;
        NextLedger();
        r = Ledger();
        if (IsEditedDoc(r)) break;   // the edited document's rows end the walk, except the first
    }
    return IssueQty * IssueRate;
}

double TValueStock::AverageNextRow(double ItemId, double IssueQty)
{
    double result = IssueRate * IssueQty;
    const LedgerRow r = Ledger();
    if (r.valid && r.item == ItemId) {
        if (r.mark == Mark::Receipt) {
            AddAverageReceipt(r.qty, r.value, false);
            result = r.value;
        } else {
            TotalQty -= r.qty;
            TotalValue -= r.qty * IssueRate;
        }
        NextLedger();
    }
    return result;
}

double TValueStock::AverageRateWalk(double ItemId, const Filters& f, TDateTime DocDate, double IssueQty)
{
    PrepareAverageQuery(ItemId, f, DocDate);
    TXDS& sv = *StockValue;
    if (!getcostrate_w_rebuild) return sv.eof() ? 0 : num(sv, QStringLiteral("rate"));
    TotalQty = TotalValue = IssueRate = 0;
    ledgerAt_ = 0;
    for (LedgerRow r = Ledger(); InWalk(r, ItemId, DocDate);) {
        if (r.mark == Mark::Receipt) {
            AddAverageReceipt(r.qty, r.value, false);
        } else {
            IQty = IsEditedDoc(r) ? IssueQty : r.qty;
            TotalQty -= IQty;
            TotalValue -= IQty * IssueRate;
        }
        NextLedger();
        r = Ledger();
        if (IsEditedDoc(r)) break;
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
    ledgerAt_ = 0;
    for (LedgerRow r = Ledger(); InWalk(r, ItemId, DocDate); NextLedger(), r = Ledger()) {
        if (r.mark != Mark::Receipt) {
            IQty = r.qty;
            TotalQty -= IQty;
            TotalValue -= IQty * IssueRate;
            Iss_StockQty += IQty;
            Iss_StockValue += IQty * IssueRate;
        } else {
            Iss_StockValue += AddAverageReceipt(r.qty, r.value, false);
            Rec_StockQty += r.qty;
            Rec_StockValue += r.value;
        }
        if (r.date < DocDate) {
            Op_StockQty = Rec_StockQty - Iss_StockQty;
            Op_StockValue = Rec_StockValue - Iss_StockValue;
        }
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
    ledgerAt_ = 0;
    LedgerRow r = Ledger();
    if (r.valid && r.mark == Mark::Receipt) {
        FIFOStartId = r.id;
        TotalQty = r.qty;
        TotalValue = r.value;
        RecomputeRate();
    }
    const bool opening = !forRate;
    while (InWalk(r, ItemId, ToDate)) {
        const double q = r.qty;
        if (r.mark == Mark::Issue) {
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
            if (FIFOStartId == 0) {
                FIFOStartId = r.id;
                TotalQty += q;
                TotalValue += r.value;
                RecomputeRate();
            }
            if (opening) {
                Op_StockQty += q;
                Op_StockValue += r.value;
            }
        }
        NextLedger();
        r = Ledger();
        // The cost-rate walk stops at the edited document's rows.
        if (forRate && IsEditedDoc(r)) break;
    }
}

void TValueStock::DrawLayers(double ItemId, TDateTime ToDate, double Qty, bool opening)
{
    if (FIFOStartId == 0) return;
    // The current layer is used up: on to the next receipt, unless an earlier draw ran out and
    // left the position on a receipt it did not load.
    if (!(opening && ReadValues)) NextReceipt();
    for (LedgerRow r = Receipt(); InWalk(r, ItemId, ToDate); r = Receipt()) {
        TotalQty += r.qty;
        TotalValue += r.value;
        RecomputeRate();
        if (Qty <= TotalQty) {
            TotalQty -= Qty;
            TotalValue -= Qty * IssueRate;
            if (opening) {
                Op_StockQty -= Qty;
                Op_StockValue -= Qty * IssueRate;
                ReadValues = false;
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
        NextReceipt();
    }
    // A remainder left when the receipts run out is dropped. The position stands on a receipt
    // past the walk's date, or at the end: the cost step of the document loads it.
    if (opening) ReadValues = true;
}

double TValueStock::FIFONextRow(double ItemId, TDateTime DocDate, double IssueQty)
{
    double result = 0;
    const LedgerRow r = Ledger();
    if (r.valid && r.item == ItemId) {
        result = r.mark == Mark::Receipt ? r.value : CostFromLayers(ItemId, DocDate, IssueQty, ReadValues);
        NextLedger();
    }
    return result;
}

// Prices Qty drawn from the layers: the current one first, then the receipts after it up to Date.
// loadPending says the position stands on a receipt not yet loaded, which the draw loads when it
// reaches it; a layer used up leaves it so for the next receipt. What the receipts cannot cover
// is priced at the last rate.
double TValueStock::CostFromLayers(double ItemId, TDateTime Date, double Qty, bool& loadPending)
{
    double cost = 0;
    if (FIFOStartId == 0) return 0;
    for (LedgerRow r = Receipt(); InWalk(r, ItemId, Date); r = Receipt()) {
        if (loadPending) {
            TotalQty = r.qty;
            TotalValue = r.value;
            RecomputeRate();
        }
        if (Qty <= TotalQty) {
            TotalQty -= Qty;
            TotalValue -= Qty * IssueRate;
            cost += Qty * IssueRate;
            Qty = 0;
            loadPending = false;
            break;
        }
        cost += TotalQty * IssueRate;
        Qty -= TotalQty;
        TotalValue -= TotalQty * IssueRate;
        TotalQty = 0;
        NextReceipt();
        loadPending = true;
    }
    // The shortfall when the receipts ran out, at the last rate.
    if (Qty > 0) cost += Qty * IssueRate;
    return cost;
}

double TValueStock::FIFORateWalk(double ItemId, const Filters& f, TDateTime DocDate, double IssueQty)
{
    FIFOWalk(ItemId, f, DocDate, true);
    // The walk leaves its layer loaded. The rate's draw keeps its own load flag: it leaves the
    // valuation walk's ReadValues as it was.
    bool loadPending = false;
    return CostFromLayers(ItemId, DocDate, IssueQty, loadPending);
}

double TValueStock::FIFOClosing(double ItemId, const Filters& f, TDateTime DocDate)
{
    TotalQty = TotalValue = IssueRate = FIFOStartId = 0;
    PrepareFIFOQueries(ItemId, f, DocDate);
    TotalQty = TotalValue = IssueRate = FIFOStartId = 0;
    Rec_StockQty = Rec_StockValue = Iss_StockQty = Iss_StockValue = Op_StockQty = Op_StockValue = 0;
    OldItemId = ItemId;
    ledgerAt_ = 0;
    for (LedgerRow r = Ledger(); InWalk(r, ItemId, DocDate); NextLedger(), r = Ledger()) {
        const double q = r.qty;
        if (r.mark != Mark::Issue) {
            if (FIFOStartId == 0) {
                FIFOStartId = r.id;
                TotalQty += q;
                TotalValue += r.value;
                RecomputeRate();
            }
            Rec_StockQty += q;
            Rec_StockValue += r.value;
        } else {
            Iss_StockQty += q;
            if (q <= TotalQty) {
                TotalQty -= q;
                TotalValue -= q * IssueRate;
                Iss_StockValue += q * IssueRate;
            } else {
                ReadValues = false;
                IQty = q;
                Iss_StockValue += CostFromLayers(ItemId, DocDate, IQty, ReadValues);
            }
        }
        if (r.date < DocDate) {
            Op_StockQty = Rec_StockQty - Iss_StockQty;
            Op_StockValue = Rec_StockValue - Iss_StockValue;
        }
    }
    // The closing quantity: the layer open at the end holds only part of it.
    return Rec_StockQty - Iss_StockQty;
}
