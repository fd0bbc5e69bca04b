// TValueStock: the stock valuator. It values an item's stock from the stock ledger STOCKVALUE
// (receipts "p" and issues "m", ordered by DOCDATE, DOCTIME): the value of an issue, the cost
// rate, the closing stock with its receipt, issue and opening totals, the stock check of a changed
// movement and the age analysis of the stock on hand.
//
// One valuator belongs to one transaction evaluator, which creates it and frees it. The caller
// sets `dbm` (and the mode fields) before every use and reads the result fields afterwards. The
// valuator keeps its datasets and its position between calls, so successive valuations of the
// same item continue where the previous one stopped; InitStock, a QueryMode change or another item
// or location starts a new walk. It catches nothing: database errors reach the caller as the
// dataset facade raises them.
#pragma once

#include <QString>
#include <memory>

#include "TStringList.h"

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
    // A running balance of the stock check, rounded to csdec decimals.
    double RoundQty(double x) const;

    bool fQueryMode = false;
    bool ReadValues = false;          // FIFO: the receipts dataset moved to a receipt not yet loaded
    double OldItemId = 0;             // item of the last valuation; 0 forces a new walk
    double OldLocid = 0;              // location of the last valuation
    std::unique_ptr<TXDS> StockValue; // ledger dataset of the current valuation
    std::unique_ptr<TXDS> stockplus;  // FIFO receipts dataset
    std::unique_ptr<TXDS> work;       // cancel-column probe and stock check
    double FIFOStartId = 0;           // stockvalueid of the receipt forming the current FIFO layer
    QString CancelStr;                // " and CANCEL <> 'T' " when the ledger has the column
    int csdec = 0;                    // decimals of the stock check's running balances
};
