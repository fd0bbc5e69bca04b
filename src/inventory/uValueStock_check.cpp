// The stock check and the stock age of TValueStock. The check reads the ledger as a sequence of
// balances: the balance up to the movement's date, then every later movement in DOCDATE, DOCTIME
// order, each running balance rounded to csdec decimals; the first one below zero names the date
// that would be short. The age spreads the FIFO closing stock over buckets of days from the dates
// of the receipts that still make it up, newest first.
#include "uValueStock.h"

#include <vector>

#include "RtlFormat.h"
#include "RtlStrings.h"
#include "uDBManager.h"
#include "uGeneralFunctions.h"
#include "uXDS.h"

namespace {

const QString kShort = QStringLiteral("Not enough stock on ");

// The first column of the current row as a number; 0 without a row or for null.
double firstColumn(TXDS& ds)
{
    if (ds.eof()) return 0;
    const QList<TXFieldValue> fields = ds.GetFields();
    if (fields.isEmpty() || fields.first().value.isEmpty()) return 0;
    return StrToFloat(fields.first().value);
}

}  // namespace

// ---- statements ----

QString TValueStock::BalanceSql(double loc) const
{
    QString s;
    switch (DialectFromDbType(dbm->Connection->DbType)) {
    case SqlDialect::Access:
        s = QStringLiteral("Select sum(iif(plusorminus='p',qty,-qty)) from stockvalue where itemid=:i and docdate <= :d");
        break;
    case SqlDialect::Oracle:
        s = QStringLiteral("Select sum(decode(plusorminus,'p',qty,-qty)) from stockvalue where itemid=:i and docdate <= :d");
        break;
    case SqlDialect::PostgreSql:
    case SqlDialect::MySql:
    case SqlDialect::MsSql:
        // decode is Oracle's: PostgreSQL and MS SQL lack it and MariaDB's decode is another function.
        s = QStringLiteral("Select sum(case when plusorminus='p' then qty else -qty end) from stockvalue where itemid=:i "
                           "and docdate <= :d");
        break;
    }
    if (loc != 0) s += QStringLiteral(" and locid=:l");
    return s + CancelStr;
}

QString TValueStock::LaterMovementsSql(double loc) const
{
    QString s = loc != 0 ? QStringLiteral("select * from stockvalue where itemid = :i and docdate > :d and locid=:l ")
                         : QStringLiteral("select * from stockvalue where itemid = :i and docdate > :d ");
    return s + CancelStr + QStringLiteral(" order by  DOCDATE, DOCTIME");
}

void TValueStock::BindCheck(TXDS& ds, double item, TDateTime date, double loc)
{
    ds.AssignParam(0, FloatToStr(item), QStringLiteral("n"));
    ds.AssignParam(1, DateTimeToStr(date), QStringLiteral("d"));
    if (loc != 0) ds.AssignParam(2, FloatToStr(loc), QStringLiteral("n"));
}

// ---- the check ----

QString TValueStock::CheckStock(const QString& pitemid, const QString& poldid, const QString& docdate,
                                const QString& olddate, const QString& porm, const QString& pqty,
                                const QString& poldqty, const QString& dec, const QString& plocid,
                                const QString& poldlocid)
{
    ReadCancelFilter();
    const double item = StrToFloat(pitemid);
    const double oldItem = StrToFloat(poldid);
    const TDateTime date = StrToDateTime(docdate);
    const TDateTime oldDate = olddate.isEmpty() ? date : StrToDateTime(olddate);
    const double qty = StrToFloat(pqty);
    const double oldQty = StrToFloat(poldqty);
    csdec = dec.isEmpty() ? 2 : StrToInt(dec);
    const double loc = dbm->gf->strtofloatz(plocid);
    const double oldLoc = dbm->gf->strtofloatz(poldlocid);

    const bool sameItem = oldItem == 0 || oldItem == item;
    const bool sameLocation = oldLoc == 0 || loc == 0 || oldLoc == loc;
    if (sameItem && sameLocation) {
        if (!olddate.isEmpty() && olddate != docdate)
            return CheckMovedDate(item, loc, date, oldDate, porm, qty, oldQty);
        return CheckMovement(item, loc, date, porm, qty - oldQty);
    }
    // The movement leaves its stored item or location: first the stored one taken away, then the
    // new one added.
    const QString r = CheckMovement(oldItem, oldLoc, oldDate, porm, -oldQty);
    if (r != u"T") return r;
    return CheckMovement(item, loc, date, porm, qty);
}

QString TValueStock::CheckMovement(double item, double loc, TDateTime date, const QString& porm, double change)
{
    std::unique_ptr<TXDS> bal(dbm->GetXDS());
    bal->SetSqlText(BalanceSql(loc));
    BindCheck(*bal, item, date, loc);
    bal->open();
    const double b = firstColumn(*bal);
    bal->close();
    work->close();

    double d = RoundQty(porm == u"p" ? b + change : b - change);
    if (d < 0) return kShort + DateTimeToStr(date);

    work->SetSqlText(LaterMovementsSql(loc));
    BindCheck(*work, item, date, loc);
    work->open();
    QString result = QStringLiteral("T");
    for (; !work->eof(); work->next()) {
        const double q = work->fieldbyname(QStringLiteral("qty"))->AsFloat();
        d = RoundQty(work->fieldbyname(QStringLiteral("plusorminus"))->AsString() == u"p" ? d + q : d - q);
        if (d < 0) {
            result = kShort + work->fieldbyname(QStringLiteral("docdate"))->AsString();
            break;
        }
    }
    work->close();
    return result;
}

QString TValueStock::CheckMovedDate(double item, double loc, TDateTime newDate, TDateTime storedDate,
                                    const QString& porm, double newQty, double storedQty)
{
    // The new movement arrives at its new date; the stored one leaves at its stored date.
    const double atNew = porm == u"p" ? newQty : -newQty;
    const double atStored = porm == u"p" ? -storedQty : storedQty;
    const bool storedLater = storedDate > newDate;
    const TDateTime d1 = storedLater ? newDate : storedDate;
    const TDateTime d2 = storedLater ? storedDate : newDate;
    const double c1 = storedLater ? atNew : atStored;
    const double c2 = storedLater ? atStored : atNew;

    work->close();
    work->SetSqlText(BalanceSql(loc));
    BindCheck(*work, item, d1, loc);
    work->open();
    double d = work->eof() ? c1 : RoundQty(c1 + firstColumn(*work));
    work->close();
    if (d < 0) return kShort + DateTimeToStr(d1);

    work->SetSqlText(LaterMovementsSql(loc));
    BindCheck(*work, item, d1, loc);
    work->open();
    bool pending = true;
    for (; !work->eof(); work->next()) {
        const QString mark = work->fieldbyname(QStringLiteral("plusorminus"))->AsString();
        const TDateTime rowDate = work->fieldbyname(QStringLiteral("docdate"))->AsDateTime();
        if (porm == u"p" && pending && rowDate >= d2) {
            d = RoundQty(d + c2);
            pending = false;
        }
        if (porm == u"m" && pending && ((rowDate == d2 && mark == u"m") || rowDate > d2)) {
            d = RoundQty(d + c2);
            pending = false;
        }
        const double q = work->fieldbyname(QStringLiteral("qty"))->AsFloat();
        d = RoundQty(mark == u"p" ? d + q : d - q);
        if (d < 0) {
            const QString when = work->fieldbyname(QStringLiteral("docdate"))->AsString();
            work->close();
            return kShort + when;
        }
    }
    work->close();
    if (pending && RoundQty(d + c2) < 0) return kShort + DateTimeToStr(d2);
    return QStringLiteral("T");
}

// ---- stock age ----

QString TValueStock::GetStockAge(double ItemId, TDateTime DocDate, const QString& PeriodStr, const QString& pLocid)
{
    SRange->Clear();
    ERange->Clear();
    RValue->Clear();
    for (int i = 1;; ++i) {
        const QString bucket = TGeneralFunctions::GetNthString(PeriodStr, i);
        if (bucket.isEmpty()) break;
        SRange->Add(Trim(TGeneralFunctions::GetNthString(bucket, 1, u'-')));
        ERange->Add(Trim(TGeneralFunctions::GetNthString(bucket, 2, u'-')));
        RValue->Add(QStringLiteral("0"));
    }
    GetClosingStock(ItemId, DocDate, QStringLiteral("f"), pLocid, 0, 0, 0);

    // The closing walk leaves the receipts on the oldest receipt still open.
    FIFOStartId = Receipt().valid ? Receipt().id : 0;
    TotalQty = Rec_StockQty - Iss_StockQty;

    // Newest receipt first, back to the oldest still open.
    for (auto r = receipts_.rbegin(); r != receipts_.rend() && r->item == ItemId; ++r) {
        const double age = DocDate - r->date;
        if (age < 0) continue;
        double q = r->id == FIFOStartId ? TotalQty : r->qty;
        TotalQty -= q;
        if (TotalQty < 0) {
            TotalQty = 0;
            q = 0;
        }
        for (int i = 0; i < SRange->Count(); ++i) {
            if (StrToInt((*SRange)[i]) <= age && age <= StrToInt((*ERange)[i])) {
                RValue->SetString(i, FloatToStr(StrToFloat((*RValue)[i]) + q));
                break;
            }
        }
        if (TotalQty == 0) break;
    }
    return QString();
}
