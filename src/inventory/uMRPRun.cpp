// TMRPRun: the material requirements run.
//
// Explosion. Every demand row of the window is exploded over its bill rows, which come depth
// first (the top item, then each item followed by its whole subtree): the top row requires the
// demand quantity on the demand date; a component row at level L requires the gross quantity of
// the last row at level L - 1 times its bomqty, on that row's plan date. A row's plan date is its
// required date less its lead time in days.
//
// Netting. The rows of each item, in required-date order, draw on the item's stock on hand plus
// the scheduled receipts due up to each required date; a shortfall is planned, rounded up to
// whole lots, and the lot surplus stays available to the item's later rows. A receipt is counted
// once, on the first row whose required date is on or after its date, and stays available from
// there on; receipts due after the item's last required date count for no row.
//
// Propagation. In explosion order, every row's requirement becomes its parent's planned
// quantity times its bomqty (the demand quantity for a top row), and the item's rows are netted
// again from that row on with the safety stock added, each later row receiving again what was
// due up to its date. The results go back to MRPTABLE by id.
#include "uMRPRun.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "RtlFormat.h"
#include "RtlStrings.h"
#include "UiServices.h"
#include "XmlDoc.h"
#include "uDBManager.h"
#include "uGeneralFunctions.h"
#include "uMvProvider.h"
#include "uXDS.h"

namespace {

const QString kNoMrp = QStringLiteral("<mrp> tag is not found");
const QString kImproper = QStringLiteral("Improper bom tree");

double number(TXDS& ds, const QString& field) { return ds.fieldbyname(field)->AsFloat(); }
QString text(TXDS& ds, const QString& field) { return ds.fieldbyname(field)->AsString(); }

// A number as SQL reads it: "." whatever the session's decimal separator.
QString sqlNumber(double v)
{
    static const TFormatSettings fs = [] {
        TFormatSettings s;
        s.DecimalSeparator = u'.';
        s.ThousandSeparator = u',';
        return s;
    }();
    return FloatToStr(v, fs);
}

// The first column of the current row as a number; 0 without a row or for null.
double firstColumn(TXDS& ds, int index = 0)
{
    if (ds.eof()) return 0;
    const QList<TXFieldValue> f = ds.GetFields();
    if (index >= f.size() || f[index].value.isEmpty()) return 0;
    return StrToFloat(f[index].value);
}

// The default statements. Oracle keeps its own functions; the other servers get the standard
// forms with the same values (decode and nvl are Oracle's, and MariaDB's decode is another
// function), Access its own.
QString defaultSchRec(SqlDialect d)
{
    const QString sum = QStringLiteral("Sum(RecQty-IssQty)");
    QString head;
    switch (d) {
    case SqlDialect::Oracle: head = QStringLiteral("Nvl(") + sum + QStringLiteral(",0)"); break;
    case SqlDialect::Access: head = QStringLiteral("iif(isnull(") + sum + QStringLiteral("),0,") + sum + u')'; break;
    case SqlDialect::PostgreSql:
    case SqlDialect::MySql:
    case SqlDialect::MsSql: head = QStringLiteral("coalesce(") + sum + QStringLiteral(",0)"); break;
    }
    return QStringLiteral("Select ") + head + QStringLiteral(" FROM schrec WHERE Itemid = :i and RecDate > :s and RecDate <= :e");
}

QString defaultStock(SqlDialect d)
{
    switch (d) {
    case SqlDialect::Oracle:
        return QStringLiteral("Select nvl(sum(decode(plusorminus, 'p', qty, 0-qty)), 0) sumqty from stockvalue where sitemid = :i");
    case SqlDialect::Access:
        return QStringLiteral("Select iif(isnull(sum(iif(plusorminus='p', qty, 0-qty))), 0, sum(iif(plusorminus='p', qty, 0-qty))) "
                              "as sumqty from stockvalue where sitemid = :i");
    case SqlDialect::PostgreSql:
    case SqlDialect::MySql:
    case SqlDialect::MsSql:
        break;
    }
    return QStringLiteral("Select coalesce(sum(case when plusorminus = 'p' then qty else 0-qty end), 0) sumqty from stockvalue "
                          "where sitemid = :i");
}

}  // namespace

TMRPRun::TMRPRun() = default;

TMRPRun::~TMRPRun()
{
    // Each dataset is closed quietly and freed before the records go.
    for (TXDSPtr* ds : {&Demand, &MRP, &BOMMast, &BOM, &SchRec, &Work}) ds->reset();
    FreeRecords();
}

// ---- helpers ----

void TMRPRun::trace(const QString& line) const
{
    TGeneralFunctions* gf = dbm->gf;
    if (gf && gf->DoDebug && gf->DoDebug->Msg) gf->DoDebug->Msg(line);
}

void TMRPRun::Prepare(TXDS& ds, const QString& sql) const
{
    if (Trim(sql).isEmpty()) throw Exception(kNoMrp);
    ds.close();
    ds.SetSqlText(sql);
}

void TMRPRun::BindItem(TXDS& ds, const QString& name, const QString& value, const QString& type)
{
    const TStringList& names = *ds.GetParamNames();
    if (names.Count() == 0) return;
    int at = 0;   // a statement that names its item parameter otherwise has it first
    for (int i = 0; i < names.Count(); ++i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0) at = i;
    ds.AssignParam(at, value, type);
}

QString TMRPRun::DateLiteral(TDateTime d) const
{
    TGeneralFunctions* gf = mvr->dbm->gf;
    return TGeneralFunctions::FindAndReplace(gf->DbDateString, QStringLiteral(":value"),
                                             gf->ConvertToDBDateTime(mvr->dbm->Connection->DbType, d));
}

double TMRPRun::RoundToLotSize(double q, double lot)
{
    if (lot == 0) return q;
    const double ratio = q / lot;
    double n = std::trunc(ratio);
    if (ratio - n > 0) n += 1;
    return n * lot;
}

void TMRPRun::FreeRecords()
{
    IList.clear();
    positionOf_.clear();
    byRecid_.clear();
    records_.clear();
}

// ---- the run ----

void TMRPRun::RunMRP()
{
    Work.reset(dbm->GetXDS());
    MRP.reset(mvr->dbm->GetXDS());
    SchRec.reset(dbm->GetXDS());
    LoadMRPQueries();
    OpenDemand();
    // MRPTABLE is emptied and filled as one unit: a run that fails leaves the last run's rows.
    TDBTransaction unit(*dbm);
    std::optional<TDBTransaction> resultUnit;
    if (mvr->dbm != dbm) resultUnit.emplace(*mvr->dbm);
    BuildMRPTable();
    NetRequirements();
    PropagateRequirements();
    WriteFinalQuantities();
    if (resultUnit) resultUnit->Commit();
    unit.Commit();
}

void TMRPRun::LoadMRPQueries()
{
    TXmlDoc doc = mvr->GetBOMXML();
    const XmlNode mrp = doc->DocumentElement().FindChild(QStringLiteral("mrp"));
    if (!mrp) {
        Ui().ShowError(kNoMrp);
        return;
    }
    const SqlDialect d = DialectFromDbType(dbm->Connection->DbType);
    const auto statement = [&mrp](const char* name, const QString& def) {
        const XmlNode n = mrp.FindChild(QString::fromLatin1(name));
        return n ? n.Text() : def;
    };
    LoadBOMSQL = statement("getbom", QStringLiteral("Select * from bomtree where BOMId = :BOMID order by mtreeid"));
    SchRecSQL = statement("getschrec", defaultSchRec(d));
    StockSQL = statement("getstock", defaultStock(d));
    StockParamSQL = statement("getstockparams", QStringLiteral("Select SafetyStock, LotSize from itemmaster where itemmasterid = :i"));
}

void TMRPRun::OpenDemand()
{
    trace(QStringLiteral("st - ") + DateLiteral(StartDate));
    trace(QStringLiteral("ed - ") + DateLiteral(EndDate));
    Demand.reset(dbm->GetXDS());
    Demand->SetSqlText(QStringLiteral("Select * from demand where DemandDate between :st and :ed and demandqty > 0"));
    Demand->AssignParam(0, DateTimeToStr(StartDate), QStringLiteral("d"));
    Demand->AssignParam(1, DateTimeToStr(EndDate), QStringLiteral("d"));
    Demand->open();
}

void TMRPRun::BuildMRPTable()
{
    // The trace line keeps its wording; the statement names the table as the servers hold it.
    trace(QStringLiteral(">>Firing Sql - Delete from MRPTABLE"));
    Prepare(*Work, QStringLiteral("Delete from mrptable"));
    Work->execsql();
    Demand->first();
    MRPTableId = 1;
    const bool hasBomId = Demand->findfield(QStringLiteral("bomid")) != nullptr;
    for (; !Demand->eof(); Demand->next()) {
        if (number(*Demand, QStringLiteral("demandqty")) == 0) continue;
        if (hasBomId) BOMId = text(*Demand, QStringLiteral("bomid"));
        else GetBOMId();
        // An item without a bill of materials loads no rows.
        if (BOMId.isEmpty()) continue;
        LoadBOM();
        if (!BOM->eof()) ExplodeDemand();
        BOM->close();
    }
}

void TMRPRun::GetBOMId()
{
    const QString item = text(*Demand, QStringLiteral("itemid"));
    trace(QStringLiteral("i - ") + item);
    if (!BOMMast) BOMMast.reset(dbm->GetXDS());
    Prepare(*BOMMast, QStringLiteral("Select Bomid from bommaster where itemid = :i"));
    BOMMast->AssignParam(0, FloatToStr(number(*Demand, QStringLiteral("itemid"))), QStringLiteral("n"));
    BOMMast->open();
    BOMId = BOMMast->eof() ? QString() : BOMMast->GetFields().first().value;
    BOMMast->close();
}

void TMRPRun::LoadBOM()
{
    const QString connectNo = IntToStr(dbm->gf->SesCount);
    trace(QStringLiteral("bomid - ") + BOMId);
    trace(QStringLiteral("connectno - ") + connectNo);
    if (!BOM) BOM.reset(dbm->GetXDS());
    Prepare(*BOM, LoadBOMSQL);
    const TStringList& names = *BOM->GetParamNames();
    for (int i = 0; i < names.Count(); ++i) {
        if (names[i].compare(QStringLiteral("bomid"), Qt::CaseInsensitive) == 0)
            BOM->AssignParam(i, BOMId, QStringLiteral("c"));
        else if (names.Count() > 1 && names[i].compare(QStringLiteral("connectno"), Qt::CaseInsensitive) == 0)
            BOM->AssignParam(i, connectNo, QStringLiteral("c"));
    }
    BOM->open();
}

void TMRPRun::AppendMRPRow()
{
    trace(QStringLiteral(">>Posting To MRP Table"));
    trace(text(*BOM, QStringLiteral("itemid")));
    trace(QStringLiteral("BOM Qty") + text(*BOM, QStringLiteral("bomqty")));
    MRP->Append(QStringLiteral("mrptable"));
    MRP->Submit(QStringLiteral("mrptableid"), IntToStr(MRPTableId), QStringLiteral("c"));
    ++MRPTableId;
    MRP->Submit(QStringLiteral("itemid"), sqlNumber(number(*BOM, QStringLiteral("itemid"))), QStringLiteral("c"));
    MRP->Submit(QStringLiteral("bomqty"), sqlNumber(number(*BOM, QStringLiteral("bomqty"))), QStringLiteral("c"));
    MRP->Submit(QStringLiteral("bomtreeid"), sqlNumber(number(*BOM, QStringLiteral("bomtreeid"))), QStringLiteral("c"));
    MRP->Submit(QStringLiteral("finalqty"), QStringLiteral("0"), QStringLiteral("c"));
}

void TMRPRun::ExplodeDemand()
{
    // MRP only appends here: it is not opened on the table, whose rows the explosion never reads.
    const TDateTime demandDate = Demand->fieldbyname(QStringLiteral("demanddate"))->AsDateTime();
    const double demandQty = number(*Demand, QStringLiteral("demandqty"));
    const auto post = [this](TDateTime req, TDateTime plan, double qty, int level) {
        trace(QStringLiteral("Reqdate - ") + DateTimeToStr(req));
        trace(QStringLiteral("Plandate - ") + DateTimeToStr(plan));
        trace(QStringLiteral("DemanQty - ") + FloatToStr(qty));
        trace(QStringLiteral("Mlevel - ") + IntToStr(level));
        MRP->Submit(QStringLiteral("reqdate"), DateTimeToStr(req), QStringLiteral("d"));
        MRP->Submit(QStringLiteral("plandate"), DateTimeToStr(plan), QStringLiteral("d"));
        MRP->Submit(QStringLiteral("Demandqty"), sqlNumber(qty), QStringLiteral("c"));
        MRP->Submit(QStringLiteral("mlevel"), IntToStr(level), QStringLiteral("c"));
        MRP->Post();
    };

    BOM->first();
    AppendMRPRow();
    const TDateTime topPlan = demandDate - number(*BOM, QStringLiteral("leadtime"));
    post(demandDate, topPlan, demandQty, int(number(*BOM, QStringLiteral("mlevel"))));
    ReqDateList = {topPlan};
    QtyList = {demandQty};

    for (BOM->next(); !BOM->eof(); BOM->next()) {
        const int L = int(number(*BOM, QStringLiteral("mlevel")));
        // A component needs a row one level up: a level below 2, or one that skips a level,
        // leaves the row without a parent.
        if (L < 2 || L - 2 >= QtyList.size()) {
            Ui().ShowError(kImproper);
            throw Exception(kImproper);
        }
        AppendMRPRow();
        const TDateTime req = ReqDateList[L - 2];
        const TDateTime plan = req - number(*BOM, QStringLiteral("leadtime"));
        const double gross = QtyList[L - 2] * number(*BOM, QStringLiteral("bomqty"));
        post(req, plan, gross, L);
        if (QtyList.size() > L - 1) {
            ReqDateList[L - 1] = plan;
            QtyList[L - 1] = gross;
        } else {
            ReqDateList.append(plan);
            QtyList.append(gross);
        }
    }
}

// ---- netting ----

double TMRPRun::GetStockQty(const QString& itemText)
{
    trace(QStringLiteral("itemid - ") + itemText);
    Prepare(*Work, StockSQL);
    BindItem(*Work, QStringLiteral("itemid"), itemText, QStringLiteral("c"));
    Work->open();
    const double q = firstColumn(*Work);
    Work->close();
    return q;
}

void TMRPRun::GetStockParams(double item, double& safe, double& lot)
{
    Prepare(*Work, StockParamSQL);
    BindItem(*Work, QStringLiteral("itemid"), FloatToStr(item), QStringLiteral("n"));
    Work->open();
    if (!Work->eof()) {
        safe = firstColumn(*Work, 0);
        lot = firstColumn(*Work, 1);
    }
    Work->close();
}

double TMRPRun::GetScheduledReceipts(double item, TDateTime from, TDateTime to)
{
    trace(QStringLiteral("itemid - ") + FloatToStr(item));
    trace(QStringLiteral("s - ") + DateLiteral(from));
    trace(QStringLiteral("e - ") + DateLiteral(to));
    Prepare(*SchRec, SchRecSQL);
    SchRec->AssignParam(0, FloatToStr(item), QStringLiteral("c"));
    SchRec->AssignParam(1, DateTimeToStr(from), QStringLiteral("d"));
    SchRec->AssignParam(2, DateTimeToStr(to), QStringLiteral("d"));
    SchRec->open();
    const double q = firstColumn(*SchRec);
    SchRec->close();
    return q;
}

void TMRPRun::NetRequirements()
{
    // The id breaks ties of one item and date, so that every run nets in the same order.
    Prepare(*MRP, QStringLiteral("Select * from mrptable order by ITEMID, REQDATE, MRPTABLEID"));
    MRP->open();
    FreeRecords();
    const TDateTime dummy = StrToDate(mvr->dbm->gf->DummyDate);
    double prevItem = 0, avail = 0, safe = 0, lot = 0;
    TDateTime prevDate = dummy;
    for (MRP->first(); !MRP->eof(); MRP->next()) {
        const double item = number(*MRP, QStringLiteral("itemid"));
        if (item != prevItem) {
            prevDate = dummy;
            prevItem = item;
            avail = GetStockQty(text(*MRP, QStringLiteral("itemid")));
            safe = 0;
            lot = 0;
            GetStockParams(item, safe, lot);
        }
        const TDateTime req = MRP->fieldbyname(QStringLiteral("Reqdate"))->AsDateTime();
        double received = 0;
        if (req != prevDate) {
            // Receipts due after the previous required date up to this one: each counted once.
            received = GetScheduledReceipts(item, prevDate, req);
            avail += received;
            prevDate = req;
        }
        auto r = std::make_unique<TMRec>();
        r->AvlQty = avail;
        r->Received = received;
        const double dq = number(*MRP, QStringLiteral("DemandQty"));
        double net = dq - avail;
        if (net > 0) {
            avail = 0;
        } else {
            net = 0;
            avail -= dq;
        }
        avail += RoundToLotSize(net, lot) - net;   // the lot surplus stays available
        r->Recid = int(number(*MRP, QStringLiteral("mrptableid")));
        r->ItemId = item;
        r->FinalQty = net;
        r->Safe = safe;
        r->LSize = lot;
        r->DemandQty = dq;
        positionOf_.insert(r->Recid, int(IList.size()));
        byRecid_.insert(r->Recid, r.get());
        IList.append(r.get());
        records_.push_back(std::move(r));
    }
    MRP->close();
}

void TMRPRun::PropagateRequirements()
{
    Prepare(*MRP, QStringLiteral("Select * from mrptable order by MRPTABLEID"));
    MRP->open();
    QtyList.clear();
    for (MRP->first(); !MRP->eof(); MRP->next()) {
        const int L = int(number(*MRP, QStringLiteral("mlevel")));
        const int id = int(number(*MRP, QStringLiteral("mrptableid")));
        const double item = number(*MRP, QStringLiteral("itemid"));
        if (L >= 2) {
            if (L - 2 >= QtyList.size()) throw Exception(kImproper);
            RenetItem(id, QtyList[L - 2] * number(*MRP, QStringLiteral("bomqty")), item);
        } else {
            RenetItem(id, number(*MRP, QStringLiteral("demandqty")), item);
            QtyList.clear();
        }
        const double planned = byRecid_.value(id)->FinalQty;
        const int at = std::max(L - 1, 0);
        if (QtyList.size() > at) QtyList[at] = planned;
        else QtyList.append(planned);
    }
    MRP->close();
}

void TMRPRun::RenetItem(int Recid, double requirement, double item)
{
    int p = positionOf_.value(Recid, -1);
    if (p < 0) return;
    double avail = IList[p]->AvlQty;
    double demand = requirement;
    while (p < IList.size() && IList[p]->ItemId == item) {
        TMRec& r = *IList[p];
        r.AvlQty = avail;
        double need = demand + r.Safe - avail;
        if (need < 0) need = 0;
        need = RoundToLotSize(need, r.LSize);
        r.FinalQty = need;
        avail = avail + need - demand;
        r.DemandQty = demand;
        ++p;
        if (p < IList.size()) {
            demand = IList[p]->DemandQty;   // later rows keep their own requirement
            avail += IList[p]->Received;    // and receive again what is due by their date
        }
    }
}

void TMRPRun::WriteFinalQuantities()
{
    std::unique_ptr<TXDS> writer(dbm->GetXDS());
    Prepare(*MRP, QStringLiteral("Select * from mrptable order by MRPTABLEID"));
    MRP->open();
    for (MRP->first(); !MRP->eof(); MRP->next()) {
        const int id = int(number(*MRP, QStringLiteral("mrptableid")));
        const pMRec r = byRecid_.value(id);
        if (!r) continue;
        writer->close();
        writer->Edit(QStringLiteral("mrptable"), QStringLiteral("mrptableid=") + IntToStr(id));
        writer->Submit(QStringLiteral("finalqty"), sqlNumber(r->FinalQty), QStringLiteral("c"));
        writer->Submit(QStringLiteral("avlqty"), sqlNumber(r->AvlQty), QStringLiteral("c"));
        writer->Submit(QStringLiteral("actualqty"), sqlNumber(r->DemandQty), QStringLiteral("c"));
        writer->Post();
    }
    MRP->close();
    writer->close();
}
