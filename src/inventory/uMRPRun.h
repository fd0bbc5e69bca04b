// TMRPRun: the material requirements run. It takes the demand rows of a date window, explodes
// each over its bill of materials into one requirement row per bill row in MRPTABLE, nets every
// item's requirements against stock on hand, scheduled receipts, safety stock and lot size in
// required-date order, passes the planned quantities of parents down to their components, and
// writes the planned quantity, the projected available stock and the actual requirement of every
// row back to MRPTABLE.
//
// The statements that read the bill rows, stock, item parameters and scheduled receipts may be
// replaced per project in the mrp element of the BOM definition (TMvProvider::GetBOMXML); the
// demand and result tables are fixed. One object serves one run: the creator (the built-in
// "domrp") sets dbm, mvr and the window, calls RunMRP once and frees the object. MRPTABLE is
// emptied and rebuilt by every run as one unit of work (the database manager's transaction
// guard); errors reach the caller and leave the last run's rows.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "RtlDateTime.h"
#include "uXDSPtr.h"

class TDBManager;
class TMvProvider;
class TXDS;

using TOnSetProgress = std::function<void(const QString& s)>;

// The netting state of one MRPTABLE row.
struct TMRec {
    int Recid = 0;         // the row's mrptableid
    double ItemId = 0;
    double FinalQty = 0;   // planned quantity: net requirement rounded up to the lot size
    double Safe = 0;       // safety stock of the item
    double LSize = 0;      // lot size of the item; 0 = no lot sizing
    double AvlQty = 0;     // projected available stock of the item just before this row
    double DemandQty = 0;  // the row's gross requirement
    double Received = 0;   // scheduled receipts due after the item's previous required date up to this row's
};
using pMRec = TMRec*;

class TMRPRun {
public:
    TMRPRun();
    virtual ~TMRPRun();
    TMRPRun(const TMRPRun&) = delete;
    TMRPRun& operator=(const TMRPRun&) = delete;

    // The whole run. Errors propagate; rows written before an error stay in MRPTABLE.
    void RunMRP();

    TDateTime StartDate = 0;    // first demand date of the window
    TDateTime EndDate = 0;      // last demand date of the window
    TOnSetProgress SetProgress; // copied from the creator; the run does not call it
    TDBManager* dbm = nullptr;  // session of every statement except those on MRPTABLE; not owned
    TMvProvider* mvr = nullptr; // its manager serves MRPTABLE; it supplies the BOM definition

    // The rounding of a quantity up to whole lots (lot 0: unchanged).
    static double RoundToLotSize(double q, double lot);

private:
    friend struct MRPAccess;   // lets the tests read the statements in force

    void LoadMRPQueries();
    void OpenDemand();
    void BuildMRPTable();
    void GetBOMId();
    void LoadBOM();
    void ExplodeDemand();
    void AppendMRPRow();
    void NetRequirements();
    double GetStockQty(const QString& itemText);
    void GetStockParams(double item, double& safe, double& lot);
    double GetScheduledReceipts(double item, TDateTime from, TDateTime to);
    void PropagateRequirements();
    void RenetItem(int Recid, double requirement, double item);
    void WriteFinalQuantities();
    void FreeRecords();

    // Closes ds and sets the statement; an empty statement (no mrp element) is refused.
    void Prepare(TXDS& ds, const QString& sql) const;
    // Binds the parameter of that name (any case); without one, the statement's first parameter.
    static void BindItem(TXDS& ds, const QString& name, const QString& value, const QString& type);
    QString DateLiteral(TDateTime d) const;
    void trace(const QString& line) const;

    TXDSPtr Demand, MRP, BOM, BOMMast, Work, SchRec;
    QString BOMId;
    QString LoadBOMSQL, StockSQL, SchRecSQL, StockParamSQL;
    int MRPTableId = 1;
    QList<TDateTime> ReqDateList;   // explosion: per level, the plan date of the last row there
    QList<double> QtyList;          // per level, the last row's gross (explosion) or planned quantity
    std::vector<std::unique_ptr<TMRec>> records_;   // owns the records
    QList<pMRec> IList;             // netting order: by ITEMID, then REQDATE
    QHash<int, int> positionOf_;    // Recid -> position in IList
    QHash<int, pMRec> byRecid_;     // Recid -> record (the final write and the propagation)
};
