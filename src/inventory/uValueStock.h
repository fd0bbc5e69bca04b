// TValueStock: the stock valuator. It values an item's stock from the stock ledger STOCKVALUE
// (receipts "p" and issues "m", ordered by DOCDATE, DOCTIME): the value of an issue, the cost
// rate, the closing stock with its receipt, issue and opening totals, the stock check of a changed
// movement and the age analysis of the stock on hand.
//
// One valuator belongs to one transaction evaluator, which creates it and frees it. The caller
// sets `dbm` (and the mode fields) before every use and reads the result fields afterwards. The
// valuator keeps the rows it has read and its position between calls, so successive valuations of the
// same item continue where the previous one stopped; InitStock, a QueryMode change or another item
// or location starts a new walk. It catches nothing: database errors reach the caller as the
// dataset facade raises them.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "RtlDateTime.h"
#include "TStringList.h"
#include "uXDSPtr.h"

class TDBManager;
class TXDS;

class TValueStock {
public:
    TValueStock();
    virtual ~TValueStock();
    TValueStock(const TValueStock&) = delete;
    TValueStock& operator=(const TValueStock&) = delete;

    // The next valuation walks the ledger again instead of continuing the last walk.
    void InitStock();

    // False (the default): ledger statements read only rows up to the date bound; true: they read
    // all rows of the item and the walks stop at the date themselves. Setting it (to either value)
    // also forgets the cached item and the document being edited.
    bool QueryMode() const { return fQueryMode; }
    void SetQueryMode(bool Value);

    // ---- valuations (uValueStock_value.cpp) ----
    // VMethod "w" (weighted average) or "f" (first in, first out), any case; another letter gives
    // 0. pLocid is the location as text (blank = none); a filter value of 0 or less is not
    // applied.
    // The value of an issue of IssueQty at DocDate. The first call for an item and location walks
    // the ledger up to the day before DocDate; every call then takes the next ledger row: a
    // receipt answers its own value, an issue the cost of IssueQty.
    double GetStockValue(double ItemId, TDateTime DocDate, double IssueQty, const QString& VMethod,
                         const QString& pLocid, double pCompid, double pBranchid, double pBatchid);
    // The unit cost of issuing IssueQty at DocDate (the walk always starts anew and runs through
    // DocDate itself).
    double GetCostRate(double ItemId, TDateTime DocDate, double IssueQty, const QString& VMethod,
                       const QString& pLocid, double pCompid, double pBranchid, double pBatchid);
    // Weighted: the closing quantity at DocDate; FIFO: the quantity still open in the current
    // layer. Both leave the received, issued and opening totals in the result fields.
    double GetClosingStock(double ItemId, TDateTime DocDate, const QString& VMethod, const QString& pLocid,
                           double pCompid, double pBranchid, double pBatchid);
    // ---- end of valuations ----

    // ---- stock check and stock age (uValueStock_check.cpp) ----
    // "T" when the movement (new, or changed from its stored item, location, date and quantity)
    // leaves no stock of its item negative at its date or at any later movement; otherwise
    // "Not enough stock on " followed by the first date that would be short. All arguments are
    // text; a text that does not convert raises the conversion error.
    QString CheckStock(const QString& pitemid, const QString& poldid, const QString& docdate,
                       const QString& olddate, const QString& porm, const QString& pqty, const QString& poldqty,
                       const QString& dec, const QString& plocid, const QString& poldlocid);
    // Spreads the FIFO closing stock at DocDate over the age buckets of PeriodStr ("0-30,31-60"):
    // SRange, ERange and RValue hold the buckets' first and last days and quantities. Answers "".
    QString GetStockAge(double ItemId, TDateTime DocDate, const QString& PeriodStr, const QString& pLocid);
    // ---- end of stock check and stock age ----

    TDBManager* dbm = nullptr;    // the database session; not owned, set by the caller before use
    double ParentDocId = 0;       // the document being edited (its ledger rows are its own); 0 = new
    double TotalValue = 0;        // running value: whole stock (weighted) or current layer (FIFO)
    double TotalQty = 0;          // running quantity, in the same sense
    double IQty = 0;              // issue quantity still to be drawn
    double IssueRate = 0;         // current unit rate
    double Rec_StockQty = 0;      // results: received up to the date (closing stock) ...
    double Rec_StockValue = 0;
    double Iss_StockQty = 0;      // ... issued up to the date ...
    double Iss_StockValue = 0;
    double Op_StockQty = 0;       // ... and the opening stock before the document date
    double Op_StockValue = 0;
    std::unique_ptr<TStringList> SRange;   // age buckets: first day of each bucket
    std::unique_ptr<TStringList> ERange;   // age buckets: last day of each bucket
    std::unique_ptr<TStringList> RValue;   // age buckets: quantity in each bucket
    bool getcostrate_w_rebuild = true;     // weighted average: walk row by row (else one aggregate)
    QString w_costquery;                   // head of the aggregate statement; empty = the built-in one

private:
    friend struct ValueStockAccess;   // lets the tests reach the shared helpers

    // A new dataset of that name on dbm's connection and settings object; the caller keeps it.
    std::unique_ptr<TXDS> CreateNamedDataset(const QString& Name) const;
    // Probes the ledger for a `cancel` column and sets CancelStr; every public operation runs it
    // first, so a column added to the ledger takes effect at the next call.
    void ReadCancelFilter();
    // CancelStr for a ledger with or without the column.
    void SetCancelFilter(bool hasColumn);
    // A running balance of the stock check, rounded to csdec decimals.
    double RoundQty(double x) const;

    // The optional filters of a valuation; a value of 0 or less is not applied.
    struct Filters {
        double Locid = 0, Compid = 0, Branchid = 0, Batchid = 0;
    };
    // Step 1 of every valuation: the cancel probe, the location as a number, the ledger dataset.
    // method is the lower-cased valuation method.
    Filters BeginValuation(const QString& pLocid, double pCompid, double pBranchid, double pBatchid,
                           const QString& method);
    // plusorminus of a ledger row: "p" or "m" in either case, or anything else.
    enum class Mark : char { Other, Receipt, Issue };
    // One ledger row as the walks read it; `valid` is false past the end of the rows.
    struct LedgerRow {
        bool valid = false;
        Mark mark = Mark::Other;
        // The mark is null or ASCII text without a trailing blank: every dialect's
        // "lower(plusorminus) = 'p'" then holds exactly for a Receipt mark.
        bool plainMark = true;
        double item = 0, qty = 0, value = 0, id = 0, source = 0;
        TDateTime date = 0;
    };
    // Closes ds and gives it the statement; then binds its parameters by name (i item, d date
    // bound, l c br bt the filters).
    void BindLedger(TXDS& ds, const QString& text, double ItemId, TDateTime ToDate, const Filters& f);
    // The same, then opens it (the aggregate statement, whose one row is read through the facade).
    void OpenLedger(TXDS& ds, const QString& text, double ItemId, TDateTime ToDate, const Filters& f);
    // Runs a ledger statement on ds and reads all its rows into rows, each value once; ds is left
    // closed. (The whole result fetched at once reads faster than a row cursor does.) True when
    // the result has a `cancel` column.
    bool ReadLedger(TXDS& ds, const QString& text, double ItemId, TDateTime ToDate, const Filters& f,
                    std::vector<LedgerRow>& rows);
    void PrepareAverageQuery(double ItemId, const Filters& f, TDateTime ToDate);
    // The FIFO ledger and its receipts. The receipts are the ledger's own rows marked "p" when
    // every mark is plain; otherwise the receipts statement runs.
    void PrepareFIFOQueries(double ItemId, const Filters& f, TDateTime ToDate);
    // The current ledger row and receipt (an invalid row past the end), and the moves to the next.
    const LedgerRow& Ledger() const;
    void NextLedger();
    const LedgerRow& Receipt() const;
    void NextReceipt();
    // True when r is a row of the item dated on or before ToDate (the walks' bound).
    static bool InWalk(const LedgerRow& r, double ItemId, TDateTime ToDate);
    // A row of the document being edited.
    bool IsEditedDoc(const LedgerRow& r) const { return ParentDocId > 0 && r.valid && r.source == ParentDocId; }
    void RecomputeRate();
    // Weighted average. A receipt joins the running stock; on stock short of zero it first fills
    // the shortfall (see the .cpp). Returns what the units issued short are worth more at the
    // receipt's rate than they were issued at (0 when the stock was not short).
    double AddAverageReceipt(double qty, double value, bool keepSigns);
    double AverageWalk(double ItemId, const Filters& f, TDateTime ToDate, double IssueQty);
    double AverageNextRow(double ItemId, double IssueQty);
    double AverageRateWalk(double ItemId, const Filters& f, TDateTime DocDate, double IssueQty);
    double AverageClosing(double ItemId, const Filters& f, TDateTime DocDate);
    // FIFO: layers over the receipts dataset.
    void FIFOWalk(double ItemId, const Filters& f, TDateTime ToDate, bool forRate);
    void DrawLayers(double ItemId, TDateTime ToDate, double Qty, bool opening);
    double FIFONextRow(double ItemId, TDateTime DocDate, double IssueQty);
    double CostFromLayers(double ItemId, TDateTime Date, double Qty, bool& loadPending);
    double FIFORateWalk(double ItemId, const Filters& f, TDateTime DocDate, double IssueQty);
    double FIFOClosing(double ItemId, const Filters& f, TDateTime DocDate);
    // Stock check.
    QString CheckMovement(double item, double loc, TDateTime date, const QString& porm, double change);
    QString CheckMovedDate(double item, double loc, TDateTime newDate, TDateTime storedDate, const QString& porm,
                           double newQty, double storedQty);
    // The statements of the check, in the connection's dialect.
    QString BalanceSql(double loc) const;
    QString LaterMovementsSql(double loc) const;
    void BindCheck(TXDS& ds, double item, TDateTime date, double loc);

    bool fQueryMode = false;
    bool ReadValues = false;          // FIFO: the receipts moved to a receipt not yet loaded
    double OldItemId = 0;             // item of the last valuation; 0 forces a new walk
    double OldLocid = 0;              // location of the last valuation
    TXDSPtr StockValue;               // runs the ledger statements
    TXDSPtr stockplus;                // runs the FIFO receipts statement when receipts are not derived
    TXDSPtr work;                     // cancel-column probe and stock check
    double FIFOStartId = 0;           // stockvalueid of the receipt forming the current FIFO layer
    QString CancelStr;                // " and CANCEL <> 'T' " when the ledger has the column
    bool noCancelKnown_ = false;      // the last probe or whole-row read found no cancel column
    std::vector<LedgerRow> ledger_;   // the rows of the current walk ...
    size_t ledgerAt_ = 0;             // ... and the current one
    std::vector<LedgerRow> receipts_; // FIFO: the receipts of the current walk ...
    size_t receiptAt_ = 0;            // ... and the one forming the current layer
    bool haveReceipts_ = false;       // a FIFO walk has read its receipts
    int csdec = 0;                    // decimals of the stock check's running balances
};
