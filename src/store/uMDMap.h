// TMDMap: the master-data maps of a form and the queue of updates they derive from its
// transactions.
//
// A definition (TDef) says how the rows of one frame of one form post into one target table: key
// entries ("@" + column, fed by a source field) select the target row, and every other entry adds
// ("+"), subtracts ("-"), keeps the highest (">") or lowest ("<") value or replaces ("*") a column
// from a source field. Definitions come from the form's structure document (one node per field
// pair, or a script node) and from the form model's expression-set list (uMDMap.cpp).
//
// Posting (uMDMap_post.cpp) reads a transaction only through the two callbacks GetFieldData and
// GetRowCount and queues one TData per target row: its SQLString is the target table, " where "
// and the key conditions, and two postings with the same text share one queued update. Nothing is
// written until DoUpdate (uMDMap_update.cpp), which the host calls inside its database transaction:
// it extends the queue to ancestor rows (tree maps), writes every queued update under the target
// row's lock, and empties the queue, also when writing fails, so that a save tried again after a
// rollback queues its updates once. On PostgreSQL, MySQL and MariaDB the rows of each target
// table are locked and read with one statement per table (keys in order) before the writes; a
// queued update whose row that read cannot tell for certain reads and locks its row on its own.
//
// Amounts travel as text: fixed notation with the entry's decimal places. Key values enter the
// selection text as literals: texts quoted with quotes doubled (and backslashes doubled on MySQL
// and MariaDB), numbers parsed and written again with "." as the separator, dates through the
// dialect's template. Table and column names that reach SQL text are checked as identifiers.
//
// A member marked "kept for hosts" has no caller in this program: the platform's hosts call it
// by that name.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "TStringList.h"
#include "XmlDoc.h"
#include "uStructDef.h"
#include "uXDS.h"

class TDBManager;
class TGeneralFunctions;

// One definition: the rows of one frame of one form posting into one target table.
struct TDef {
    QString Transid;       // source form, lower-cased
    QString Table;         // target table (without the schema of CompanyName)
    QString ControlField;  // source field that switches posting per row; empty for none
    QString TargetTypes;   // one type letter ("n", "d", "c") per target entry
    QString TreeTable;     // table that lists a target row's ancestors; empty means Table
    QString TreeLink;      // key column linking a row to its ancestors; empty means Table + "id"
    QString CompanyName;   // "schema." of the target table, or empty
    TStringList target, source, decs;   // parallel: operator + column, source field, decimals
    int SourceFrame = 0;
    bool Append = false, Tree = false, InitOnDel = false, PostOnApprove = false, PostOnReject = false;
};
using pDef = TDef*;

// The key a queued update selects its target row by, kept as the queue writes it into the
// selection text: each column once, with its type letter ("n" or "c") and its value's literal.
// Empty where the selection is no such key (a column named twice, a date or another type, a key
// without a value); such an update reads its row on its own.
struct TRowKey {
    QStringList columns, literals;
    QString types;
    // Whether a value written as a literal of type typ can be a key's: a text, or a number as
    // FloatToStr writes a finite one (it writes infinities and NaN as words).
    static bool Plain(const QString& typ, const QString& literal) {
        return !literal.isEmpty() && (typ == u"c" || (typ == u"n" && literal.back().isDigit()));
    }
};

// One queued update of one target row.
struct TData {
    QString SQLString;     // target table, " where ", key conditions
    TRowKey key;           // the key conditions, column by column
    QString table;
    QString TargetTypes;
    TStringList target, source, value, decs;
    bool Append = false, NoChange = false, Positive = false;
    pDef def = nullptr;
};
using pData = TData*;

using TGetFieldData = std::function<void(const QString& FieldName, int RowNo, pFieldData FieldData)>;
using TGetRowcount = std::function<int(int FrameNo)>;

class TMDMap {
public:
    TMDMap();
    virtual ~TMDMap();
    TMDMap(const TMDMap&) = delete;
    TMDMap& operator=(const TMDMap&) = delete;

    // ---- definitions (uMDMap.cpp) ----
    // Adds the maps of the form: its mdmap nodes (a node that cannot be read is traced, logged and
    // passed over), then its expression-set list read as a script (errors there are raised).
    void LoadDef(TStructDef* pStruct);   // kept for hosts
    std::vector<std::unique_ptr<TDef>>& GetDefList() { return defs; }   // kept for hosts
    void ShowDefList();   // kept for hosts
    // Empties the queue.
    void ClearDataList();

    // ---- posting (uMDMap_post.cpp) ----
    // Queues every row of every definition of the form; Delete takes the rows' old values back.
    void Submit(const QString& Transid, bool Delete);
    // As Submit, for the definitions bound to the current workflow step only.
    void SubmitOnApprove(const QString& transid, bool Delete);   // kept for hosts
    // Takes back the old values of one row of one frame.
    void DeleteRow(const QString& transid, int FrameNo, int RowNo);

    // ---- writing (uMDMap_update.cpp) ----
    // Writes the queue (or its statements, for a rapid import) and empties it.
    void DoUpdate();   // kept for hosts
    void ShowDataList(int i);

    // ---- state ----
    pData data = nullptr;
    pData sdata = nullptr;
    pDef def = nullptr;
    std::vector<std::unique_ptr<TData>> datalist;
    std::vector<std::unique_ptr<TDef>> defs;
    std::unique_ptr<TFieldData> FieldData;
    bool positive = false, Treecall = false, ControlChanged = false, LinkChanged = false, InitOld = false;
    TXDSPtr QUAL, QUA, Upd, w, QTree, QMaxMin, QUS;
    TXDSPtr QLocked;   // the run's locked read of a target table's rows
    TStringList Parents;
    QString ParentId, MTransid;
    TStructDef* sdef = nullptr;   // not owned
    pFld fld = nullptr;
    XmlNode map;
    TGetFieldData GetFieldData;
    TGetRowcount GetRowCount;
    bool NewTrans = true;
    QString CompanyName;
    QString WorkFlow;
    bool SetInitOld = true, HasWorkFlow = false, ForRapidImport = false;
    TStringList DataQryStr;

private:
    TDBManager& dbm() const;
    TGeneralFunctions& gf() const;
    void trace(const QString& line) const;
    // Definitions.
    void loadNode(const XmlNode& node);
    void loadFieldMapNode(const XmlNode& node);
    QString GetOperator(const XmlNode& node) const;
    int GetSourceFrame(const XmlNode& node);
    int FindDef(const QString& transid, const QString& table, const QString& key, const QString& skey,
                const QString& control) const;
    QString GetSchemaName(const QString& transid);
    QString GetColumnType(const QString& table, const QString& column);
    void SetAutoIncDec(TDef& d, int i);
    void LoadScript(const QStringList& lines);
    void ReadScriptLine(TDef& d, const QString& line);
    void SetTargetTypes(TDef& d);
    // Posting.
    bool postsNow(const TDef& d, bool onApprove);
    void submitDefs(const QString& Transid, bool Delete, bool onApprove);
    // The selection texts of a row (s) and of its old key values (os, empty when they are the
    // same), with their keys.
    void BuildWhere(int row, QString& s, QString& os, TRowKey& key, TRowKey& okey);
    void GetKeyValues(const QString& field, const QString& typ, int row, QString& v, QString& ov);
    QString SQLValue(const QString& value, const QString& typ) const;
    void QueueUpdate(const QString& selection, const TRowKey& key, int row);
    pData FindData(const QString& selection) const;
    pData newData(const QString& selection, const TRowKey& key);
    int PairIndex(int i);
    void fieldData(const QString& name, int row);
    void PostPositive(int row);
    void PostNegative(int row);
    void PostPositiveTree();
    void PostNegativeTree();
    void postTree(bool forward);
    double CompareValues(const QString& a, const QString& b, const QString& typ) const;
    // Whether candidate is a new highest (op ">") or lowest ("<") value against cur.
    bool Extends(char16_t op, const QString& candidate, const QString& cur, const QString& typ) const;
    // A "*" entry taken back: emptied with InitOnDel, else left out of the write.
    void TakeBackReplacement(QString& cur);
    QString amount(double v, int decimals) const;
    double number(const QString& text) const;
    // Writing.
    void LockTargetRows();
    void UpdateTree();
    void LoadParents(const QString& id);
    static QString ReplaceKeyValue(const QString& text, const QString& link, const QString& v);
    void MarkGroupStatus();
    void ApplyData(bool script);
    // cur: the column's text in the target row ("" for a new row).
    void ApplyMaxMin(int j, bool highest, const QString& cur);
    static QString WhereTable(const QString& sql);
    static QString WhereCondition(const QString& sql);
    TXDS& dataset(TXDSPtr& slot);

    // The queued update of each selection text (FindData without a walk of the queue).
    QHash<QString, pData> dataIndex_;
    // The target rows a run's locked reads returned, each with the table it was read from, by the
    // queued update it serves. A queued update without one reads and locks its row on its own.
    struct LockedRow {
        QString table;
        QList<TXFieldValue> fields;
    };
    std::unordered_map<const TData*, LockedRow> lockedRows_;
};
