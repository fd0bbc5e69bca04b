// TBOM: the bill-of-materials worker. ExplodeBOM works off the request queue CreateBOM: a request
// with action "new" rebuilds the item's exploded tree in bomtree from the project's own tree query;
// any other action applies revisions to the item's tree and carries the revised tree into every
// bill that contains the item. PrepareBOM copies the exploded tree of one item (or of each item a
// select lists) into a caller-named table, tagged with the connection number, keeping only the
// lines that hold on a date.
//
// The statements that know the project's item and BOM tables come from the xbom element of the
// project's BOM definition (TMvProvider::GetBOMXML). bomtree, bomtemp and the work tables have
// the same columns in the same order: rows move between them with "select *". A worker lives for
// one call: its creator sets dbm and mvr, calls one operation and frees it. Each request of the
// queue and each PrepareBOM is one unit of work (the database manager's transaction guard);
// database errors reach the caller, missing definitions and cycles are shown through the UI
// services and count as handled.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "RtlDateTime.h"
#include "TStringList.h"
#include "uXDSPtr.h"

class TDBManager;
class TMvProvider;
class TXDS;

// The host's rewrite of a query text before the worker opens it (table names of its own).
using TOnReplaceTempTable = std::function<QString(const QString& s)>;

class TBOM {
public:
    TBOM();
    virtual ~TBOM();
    TBOM(const TBOM&) = delete;
    TBOM& operator=(const TBOM&) = delete;

    // Handles every queued request of CreateBOM in the order read, deleting each when handled.
    void ExplodeBOM();
    // Explodes Itemid, or every item of the select that Itemid holds, into TableName as of
    // EffectiveDate. TableName must be a plain identifier.
    void PrepareBOM(const QString& TableName, const QString& Itemid, TDateTime EffectiveDate);

    TDBManager* dbm = nullptr;   // not owned; set by the creator
    TMvProvider* mvr = nullptr;  // not owned; set by the creator
    TOnReplaceTempTable OnReplaceTempTable;

private:
    friend struct BOMAccess;   // lets the tests reach the steps

    void RebuildBOMTree(const QString& item, const QString& XML);
    void ReviseBOMTree(const QString& item, const QString& XML);
    // Renumbers the rows of bom id's sub-tree in bomtemp from start + 1 (dated versions of one
    // line keep one number); answers the sub-tree's rows + 1.
    int RenumberSubBOM(const QString& bomId, int start);
    // Replaces every occurrence of item's sub-tree in the tree of bill by item's current tree.
    void PropagateRevision(const QString& bill, const QString& item);
    void ExplodeItem(const QString& T, const QString& item, TDateTime date);
    // Rows of an open dataset; leaves it on its first row.
    static int CountRows(TXDS& ds);

    // A new dataset on the manager's connection.
    std::unique_ptr<TXDS> NewDataset(const QString& name) const;
    // Closes ds, gives it the statement and binds its parameters by name (any case): an int
    // value as a number, a text as text. Names without a value stay unbound.
    struct Param {
        QString name;
        QString text;
        bool number = false;
    };
    void Prepare(TXDS& ds, const QString& sql, const std::vector<Param>& params) const;
    void Exec(const QString& sql, const std::vector<Param>& params);
    void trace(const QString& line) const;

    std::unique_ptr<TXDS> work;
    TStringList ords;      // rebuild: the order numbers of the tree rows in their final order
    TStringList parents;   // rebuild: the chain of parents from the item to the current one
    std::vector<TXDSPtr> QList;   // rebuild: the open child queries, one per level
};
