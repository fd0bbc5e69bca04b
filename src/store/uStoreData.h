// TStoreData: one transaction of one form held in memory, and its life in the form's tables.
//
// The buffer (`FieldList`) holds one TFieldRec per field value and row; a row of a frame is the
// set of entries sharing FrameNo and RowNo. Rows count from 1 within a frame; RowNo -1 marks a
// deleted row whose stored record saving still has to remove. Sub-form rows (frames listed in
// SubFrames) belong to a row of their parent frame through ParentRowNo.
//
// Every field of the form model keeps in `DataRows` the buffer positions (decimal text) of its
// entries; a sort or removal makes them stale and `AfterSort` rebuilds them.
//
// The record-id list holds one fixed-width entry per stored row whose record id is known: frame
// (3 characters), row (5), id (gf.MaxRecid, 15), then the table name. The form model uses the
// same format, and hosts read it.
//
// The grid row map (`RowList`) translates the screen, page and stored-data numbering of a
// host's grid rows; the store only owns it.
//
// Files: uStoreData.cpp (construction, the value rule, lookups, sort orders, record-id list),
// uStoreData_rows.cpp (row and sub-form row operations, counts, service notes, currency
// decimals), uStoreData_rowmap.cpp (the grid row map), and by area of a transaction's life:
// _save, _autogen, _load, _post (master-data posting), _delete, _history, _files (attachments),
// _trees (tree-table links), _repl (replication packets and the outbound queue).
//
// A member marked "kept for hosts" has no caller in this program: the platform's hosts (form
// screens, services) call it by that name. Keep it, its name and its behaviour.
#pragma once

#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "TStringList.h"
#include "uStructDef.h"

class TDBManager;
class TEVAL;
class TMDMap;
class TXDS;
class TGeneralFunctions;
struct TConnection;

// One value of one field in one row of the buffer.
struct TFieldRec {
    QString TableName;      // upper-cased; empty for a value that is never saved
    QString FieldName;      // as the caller wrote it; compared without regard to case
    QString DataType;       // one lower-case type letter
    int RowNo = 0;          // from 1; -1 for a deleted row
    QString Value;
    double IdValue = 0;
    QString OldValue;
    double OldIdValue = 0;
    int FrameNo = 0;
    double RecordId = 0;    // record id of the stored row; 0 for a row not stored yet
    QChar PrimaryTable;     // sort class: 'a' primary table, 'b' other table, 'x' sub-form table
    int Orders = 0;
    int OldRow = 0;
    bool SourceKey = false;
    int ParentRowNo = 0;
    int OldParentRow = 0;
    bool ZeroValue = false;
    bool AutoValue = false;
    bool ClientNotify = false;
    pFld fld = nullptr;     // the field's definition; null when the model has none
    QString webvalue;
};
using pFieldRec = TFieldRec*;

// One row of one grid in the grid row map: frame, screen row, page row, stored-data row and the
// page row of the parent row (0 when not set).
struct TRowRec {
    int FrmNo = 0;
    int SgRow = 0;
    int PgRow = 0;
    int SdRow = 0;
    int PPgRow = 0;
};
using pRowRec = TRowRec*;

// After an auto-number is taken: a non-empty answer is raised as the error text.
using TRefreshAutoGen = std::function<QString(TXDS* ModTable, const QString& FieldName, const QString& NewValue)>;
// A field's current decimals changed.
using TRefreshCurrencyFld = std::function<void(pFld cFld)>;
// Shows a progress text (the host's progress panel).
using TShowProgressText = std::function<void(const QString& caption)>;

class TStoreData {
public:
    TStoreData(TStructDef* Sdef, const QString& pTransid);
    virtual ~TStoreData();
    TStoreData(const TStoreData&) = delete;
    TStoreData& operator=(const TStoreData&) = delete;

    // ---- properties ----
    const QString& TransType() const { return fTransType; }
    // Re-creates the datasets and recomputes the outbound lookup; nothing when unchanged.
    virtual void SetTransType(const QString& Value);
    const QString& CompanyName() const { return fCompanyName; }
    void SetCompanyName(const QString& Value);   // "schema." or empty
    const QString& PrimaryTableName() const { return fPrimaryTableName; }
    // Probes the primary table's system columns (skipped in mobile-service and quick-load mode).
    virtual void SetPrimaryTableName(const QString& Value);   // kept for hosts
    int siteno() const { return fsiteno; }
    void Setsiteno(int Value);   // kept for hosts

    // ---- putting values into the buffer ----
    void SetFieldValue(const QString& FieldName, const QString& DataType, const QString& TableName,
                       const QString& Value, const QString& OldValue, int RowNo, double IdValue, double OldIdValue,
                       int FrameNo, double Recordid, bool SourceKey);
    void SubmitValue(const QString& FieldName, int RowNo, const QString& Value, const QString& OldValue,
                     double IdValue, double OldIdValue, double Recordid);
    void SubmitValue(pFld fp, const QString& FieldName, int RowNo, const QString& Value, const QString& OldValue,
                     double IdValue, double OldIdValue, double Recordid);
    // Always appends (no lookup).
    void DirectSubmitValue(pFld fld, const QString& Value, const QString& OldValue, int RowNo, double IdValue,
                           double OldIdValue, double RecordId);   // kept for hosts
    // Updates the entry of that record id, or appends one that saving stores as a new record.
    void SetRecFieldValue(const QString& FieldName, const QString& DataType, const QString& TableName,
                          const QString& Value, const QString& OldValue, int RowNo, double IdValue,
                          double OldIdValue, int FrameNo, double RecordId, bool SourceKey);   // kept for hosts

    // ---- lookups (first match; names compared without regard to case) ----
    int GetFieldIndex(const QString& FieldName, int RowNo) const;
    int GetFieldFirstIndex(const QString& FieldName) const;   // kept for hosts
    int GetRecIndex(const QString& FieldName, const QString& TableName, double RecordId) const;
    QString GetFieldValue(const QString& FieldName, int RowNo);
    QString GetOldValue(const QString& FieldName, int RowNo) const;
    pFieldRec GetFieldRec(const QString& FieldName, int RowNo) const;
    pFieldRec GetFieldRec(pFld fld, int RowNo) const;

    // ---- whole buffer ----
    void ClearFieldList();
    void ClearDataRows();
    void AfterSort();
    void FreeDataSets();
    bool IsEmptyDate(const QString& Value) const;
    bool IsTransChanged();   // kept for hosts
    // Saving order: sort class, table (ordinal), row, record id.
    static int CompareFieldRecs(const TFieldRec* a, const TFieldRec* b);
    // Form order: frame, row, field order.
    static int CompareFieldRecsByFrame(const TFieldRec* a, const TFieldRec* b);
    // Sorts FieldList (stable) with one of the orders above; the caller runs AfterSort.
    void SortFieldList(int (*compare)(const TFieldRec*, const TFieldRec*));

    // ---- record-id list ----
    double GetParentDocId(int FrameNo, int RowNo) const;
    int GetParentRowNo(int FrameNo, double RecordId) const;
    void SetParentDocId(const QString& TableName, int FrameNo);
    // The fixed-width entry; EListError when a part does not fit its column.
    QString RecordIdEntry(int FrameNo, int RowNo, double RecordId, const QString& TableName) const;

    // ---- rows and sub-form rows (uStoreData_rows.cpp) ----
    void DeleteRow(int FrameNo, int Row);
    void DeleteRow(int FrameNo, int Row, bool init);
    void DeleteSubFormRow(int FrameNo, int ParentRow, int Row);   // kept for hosts
    void DeleteSubFormBreakup(int FrameNo, int ParentRowNo);   // kept for hosts
    void InsertRow(int FrameNo, int RowNo);
    void InsertFrameRow(int FrameNo, int Row);   // kept for hosts
    void AddGridRow(int FrameNo);
    void SetParentRowNo(const QString& FieldName, int RowNo, int ParentRowNo);
    int GetRowCount(int FrameNo) const;
    // EListError for a frame number the model does not have.
    int RowCount(int FrameNo) const;
    int GetSubFormLastRow(int FrameNo, int ParentRowNo) const;   // kept for hosts
    int GetSubFormRowCount(int FrameNo, int ParentRowNo) const;
    // Total of a field over the live sub-form rows of a parent row, summed in ten-thousandths.
    double GetBreakupCumilation(int Frameno, int ParentRowno, const QString& Fieldname);   // kept for hosts
    void AddSubFormIdElement(const QString& Fieldname, const QString& DataType, const QString& Value,
                             double IdValue, int FrameNo, int Rowno, bool SourceKey);   // kept for hosts
    bool CheckIdFieldChanged(const QString& idField, const QString& value, int FrameNo, int Rowno, double idvalue,
                             bool Sourcekey) const;   // kept for hosts
    double GetFrameRowRecordId(int FrameNo, int Row) const;
    double GetTableRecordId(const QString& TableName) const;
    void SubmitParentRecordId(int Index);
    void UpdateAutoGenRecordIds(int Rowno);
    void InitRecordIds();   // kept for hosts
    void NoteInsertedRow(int FrameNo, int Row);
    void NoteDeletedRecordId(const QString& RecordId, const QString& FrameNo);
    void CheckCurrencyDecimals(const QString& Value, int RowNo);
    void ShowProgress(const QString& CStr) const;

    // ---- grid row map (uStoreData_rowmap.cpp) ----
    void AddRowRec(int FrmNo, int SgRow, int PgRow, int SdRow, int PPgRow);   // kept for hosts
    void AddStaticRowRec(int FrmNo, int SgRow);   // kept for hosts
    void InsertRowRec(int FrmNo, int SgRow, int PgRow, int SdRow, int PPgRow);   // kept for hosts
    void InsertStaticRowRec(int FrmNo, int SgRow);   // kept for hosts
    void SetRowRec(int FrmNo, int SgRow, int PgRow, int SdRow, int PPgRow);   // kept for hosts
    void DeleteRowRec(int FrmNo, int SgRow);   // kept for hosts
    void DelRowRecWithSdRow(int FrmNo, int SdRow);   // kept for hosts
    void DeleteRowList(int FrmNo);   // kept for hosts
    void ClearRowList();
    int FindRowRec(int FrmNo, int SgRow) const;
    int Sg2Pg(int FrmNo, int SgRow) const;   // kept for hosts
    int Pg2Sg(int FrmNo, int PgRow) const;   // kept for hosts
    int Pg2Sd(int FrmNo, int PgRow) const;   // kept for hosts
    int Sg2Sd(int FrmNo, int SgRow) const;   // kept for hosts
    int Sd2Sg(int FrmNo, int SdRow) const;   // kept for hosts
    int Sd2Pg(int FrmNo, int SdRow) const;   // kept for hosts
    int PrPg2Sd(int FrmNo, int PPgRow, int PgRow) const;   // kept for hosts
    int GetSubRowCount(int FrmNo, int PPgRow) const;   // kept for hosts

    // Whether saves of the form go to the outbound queue (needs gf.mvrdataexchange).
    bool CheckOutboundExchange(const QString& transid);

    // ---- saving (uStoreData_save.cpp); the caller owns the database transaction ----
    virtual void StoreTrans();
    virtual void OpenRecord(int Index);
    virtual void AppendRecord();
    void RemoveDeletedRows();
    void EndSave();   // kept for hosts
    void UpdateNonGridRecordId();   // kept for hosts
    void StoreChildTrans(const QString& pMapName, double pSourceId, double pSrcPrimaryId);   // kept for hosts
    void SetRecid(double rid);   // kept for hosts

    // ---- master-data posting (uStoreData_post.cpp) ----
    // The posting map's field callback: the entry of the field at RowNo (row 1 for a header
    // field asked for a grid row), with fixed answers for __autoinc, __autodec and the primary
    // table's id.
    void GetFieldData(const QString& FieldName, int RowNo, pFieldData FieldData);

    // ---- deleting and cancelling (uStoreData_delete.cpp); the caller owns the transaction ----
    // Empty when deletion is allowed, else the reason.
    QString CanDeleteTrans();   // kept for hosts
    virtual void DeleteTrans();   // kept for hosts
    virtual void CancelTrans(const QString& Rem);   // kept for hosts
    void SaveCancelHistory(bool TransDeleted, const QString& Rem);

    // ---- change history (uStoreData_history.cpp) ----
    void MakeList(bool TransDeleted);   // kept for hosts
    void SaveHistoryToTable(bool TransDeleted);
    void PrepareHistoryDetails(bool TransDeleted);   // kept for hosts
    // A detail form writes into its parent's text (the list stays the parent's).
    void SetChildTrackListToParent(TStringList* cTrackList);   // kept for hosts
    int GetMaxModNo(double RecordId);
    void AddTrackEntry(int Index);
    void WriteHistoryRow(int Index, int ModNo, bool TransDeleted);

    // ---- images and attachments (uStoreData_files.cpp) ----
    void SaveImages(int Index);
    void DeleteImages();
    void DeleteGridAttachments();
    QString ParseImageFileNames(const QString& Value);
    static int CountAtSigns(const QString& Value);

    // ---- tree-table links (uStoreData_trees.cpp) ----
    // "add" copies the parent's links for the record just written; any other mode removes the
    // links of the transaction's record.
    void UpdateTreeLinks(const QString& mode);

    // ---- replication packets and the outbound queue (uStoreData_repl.cpp) ----
    void SendToSites(TSend op);
    void InsertinOutboundTable(const QString& transid, double recordid);
    // Appends a dump of the buffer to "slist.txt" (diagnosis).
    void SaveList(const QString& source);   // kept for hosts

    // ---- auto-numbers (uStoreData_autogen.cpp) ----
    void LoadAutoGenDefs();
    QString GetLastNo(const QString& FieldName, bool OnlyGet);
    void CheckUniqueNumber();
    // Whether CheckUniqueNumber can change the record being written (a new transaction with an
    // auto-number of the record's table).
    bool HasNumberToCheck() const;
    void SetPrefix(const QString& Transid, const QString& FieldName, const QString& Prefix);
    QString GetUserActivePrefix(const QString& transid, const QString& fieldname);
    QString GetActivePrefix(const QString& transid, const QString& fieldname);   // kept for hosts
    void NoAutoGen(const QString& FieldName);   // kept for hosts
    void RemoveNoAutoGen(const QString& FieldName);   // kept for hosts

    // ---- loading (uStoreData_load.cpp) ----
    void LoadTrans(double RecordId);
    void LoadTransForWeb(double RecordId);   // kept for hosts
    void LoadChildTrans(const QString& pMapName, double pSourceId);   // kept for hosts
    int RowCountForWeb(int FrameNo) const;
    // The statement that loads the run of fields starting at model position Index (the model
    // sorted by frame and table, TableName and FirstTableName set as a load sets them).
    QString LoadStatement(int Index);

    // ---- form and connection ----
    TStructDef* structdef = nullptr;   // not owned
    QString tables;                    // "," + lower-cased table list of the model + ","
    TConnection* connection = nullptr;
    QString databasename, xml, UserId, OptionName;
    TEVAL* Parser = nullptr;           // not owned
    TMDMap* MDMap = nullptr;           // not owned
    bool TrackChanges = false;

    // ---- the buffer ----
    std::vector<std::unique_ptr<TFieldRec>> FieldList;
    TStringList RecordIdList;
    std::vector<std::unique_ptr<TRowRec>> RowList;
    pRowRec RowRec = nullptr;
    TStringList RowCountList;
    TStringList SubFrames, SubFramesParent;
    int FieldOrder = 0;
    double LastIdValue = 0;

    // ---- datasets (owned) ----
    TXDSPtr ModTable, xtemp, work, DQLoad, DQLoadQualified, DQTrackFields, QSeq, QLockSeq, Qupdseq, historytable,
        qpkt, tlink, tparents;

    // ---- saving state ----
    QString TableName;
    double NewRecId = 0, PrimaryTableId = 0, RecId = 0, LastSavedRecordId = 0;
    bool NewTrans = false, first = false;
    QString MasterTableName, FirstTableName;
    pFld fld = nullptr;
    QString CreatedOn, CreatedBy, SUserName, SSiteNo, SModifiedOn;
    QString UserName, ModifiedOn;
    double timezone_diff = 0;
    bool HasWorkFlow = false, DetailStruct = false;
    QString DetailTableName;
    double MasterRecord = 0, SecondaryRecord = 0;
    bool DataValidate = true;

    // ---- approval and control ----
    int Approval = 0, MaxApproved = 0, ApprovalNo = 0;
    QString ApprovalStatus;
    bool ApprovalDefined = false;
    QString ControlField, DeleteControl, NoChange;
    int ParentControl = 0;

    // ---- child transactions ----
    QString MapName;
    double SourceId = 0, PublicSourceId = 0, SourcePrimaryId = 0, MapParentRecordId = 0;
    bool ChildTrans = false;
    QString ChildDoc = QStringLiteral("F");

    // ---- state flags ----
    bool Cancelled = false, CancelledTrans = false, Deleted = false, EntryDocLoaded = false, UndoAmendment = false,
         DataClosed = false, IsCancelDefined = false, IsTransidDefined = false;
    QString CancelRemarks;
    bool IsCreatedOnDefined = false, IsModifiedOnDefined = false, IsUserNameDefined = false,
         IsSiteNoDefined = false, IsMapNameDefined = false;
    bool HasSendToSite = false, IsInsertToOutbound = false, IsFromWqx = false;

    // ---- auto-numbers ----
    TStringList AutogenFields, Autogentransid, Prefixes, PrefixFields, AutoGenVals, AutoFields;
    QString NoAutoGenStr;

    // ---- replication ----
    QString tosites, SendTransid, SyncAction;
    bool data_exchange = false;

    // ---- history ----
    TStringList* tracklist = nullptr;   // owned unless DetailStruct (then the parent's list)
    TStringList TrackFieldsList;
    int newvaluesize = 0, oldvaluesize = 0;

    // ---- rows ----
    TStringList ins_del_rows, subgrid_del_recid_list;
    QString ParentRowDefined;   // one character per SubFrames entry: "t" when its table has parentrow
    QString Parent_Row_Field_Caption;

    // ---- images ----
    QString ImgPath, MvrImagePath, Attachment_files;
    bool GridDc_Attach = false;

    // ---- other ----
    TStringList StatusidFieldList, StatusflagFieldList, StatusidValuelist;
    TStringList* NoSaveFldDcs = nullptr;   // not owned
    TShowProgressText ProgressBar;
    bool webdata = false, ClientNotify = false, depCall = false, ForRapidImport = false;

    // ---- events ----
    TRefreshAutoGen RefreshAutoGen;
    TRefreshCurrencyFld RefreshCurrencyFld;

protected:
    TDBManager& dbm() const;
    TGeneralFunctions& gf() const;
    void trace(const QString& line) const;
    // False when a traced line would go nowhere, so that a long loop may skip composing it.
    bool tracingOn() const;
    void logError(const QString& routine, const QString& message) const;
    // A new dataset of the store's database manager.
    TXDSPtr newDataSet() const;

private:
    int GetTableFieldIndex(const QString& FieldName, const QString& TableName, int RowNo) const;
    int GetRowParentNo(int FrameNo, int RowNo) const;
    // The frame number of the parent of a sub-form frame; 0 for any other frame.
    int ParentFrameOf(int FrameNo) const;
    bool IsSubFrame(int FrameNo) const;
    QChar SortClass(const QString& TableName, int FrameNo) const;
    // Whether a value of a field of type `type` (lower case) is a date on or before the last day of
    // 1900, which counts as no date. Text made only of blanks and separators is not (it is the
    // empty date of ApplyValue); EConvertError for other text that is not a date.
    bool isNoDate(const QString& type, const QString& Value) const;
    // The parts of an entry the value rule appends; the rest of the entry is left to ApplyValue.
    struct EntryParts {
        QString type;        // lower case
        int frameNo = 0;
        double recordId = 0;
        QString fieldName;
        QString table;       // upper-cased
        int rowNo = 0;
        bool sourceKey = false;
        QChar sortClass;     // SortClass's answer
        QString oldValue;    // an empty old number is kept as "0"
        double oldIdValue = 0;
        pFld fld = nullptr;  // the field's definition (its order), or null
    };
    // Appends a new entry made of those parts to the buffer and answers it.
    TFieldRec& appendEntry(EntryParts&& parts);
    // Steps 6 to 9 of the value rule on entry e at position index; webOn: record webvalue.
    // appended: e was just added at the end of the buffer.
    void ApplyValue(TFieldRec& e, int index, const QString& DataType, const QString& Value, double IdValue,
                    bool appended);
    void deleteRowCommon(int FrameNo, int Row, bool twoArgs, bool init);
    // Posting-map reversal of a stored row (master-data posting).
    void PostingDeleteRow(int FrameNo, int Row);
    void traceRowRec(const QString& label, int FrmNo, int SgRow, int PgRow, int SdRow, int PPgRow) const;
    // Saving.
    bool isPrimary(const QString& table) const;
    bool hasColumn(const QString& name) const;
    bool rowValue(const QString& name, int row, QString& value) const;
    QString shiftedDate(const QString& text, bool withTime) const;
    void SubmitFieldValue(int Index);
    void CloseRecord(int cur, const QString& last);
    void SubmitSystemColumns(int Index);
    void CompleteRecordIds();
    // The records the write loop appends with a new record id from the database manager.
    int NewIdsNeeded() const;
    // Steps of other parts of a save (uStoreData_post.cpp and the files by area).
    [[noreturn]] void notAvailable(const char* what) const;
    void ImagesBeforeSave();
    void TreeLinksAdd();
    void PostingSubmit();
    // Hands the posting map this store's callbacks and new-transaction state.
    void bindPosting(bool newTrans);
    // Deleting and cancelling.
    void deleteGuards(bool cancelling);
    // Removes the attachment and history rows of a deleted transaction.
    void removeKeptRows();
    // History.
    bool isTracked(const TFieldRec& e, bool detailCounts) const;
    bool amendmentSuppressed() const;
    QString historyTable() const;
    QString historyRowText(const TFieldRec& e, int& row, QString& flag) const;
    // Attachments.
    QStringList imageNames(const QString& value);
    void deleteAttachment(const QString& field, const QString& fileName);
    // Tree links.
    void AddTreeLinks(const QString& table, double child, double parent);
    void DeleteTreeLinks(const QString& table, double id);
    // Replication.
    void SendToSiteList();
    void WriteSendPkt(int site);
    // Auto-numbers.
    QString GetPrefixFieldValue(const QString& fieldName, const QString& spec, const QString& transid, bool OnlyGet,
                                int digits);
    QString sequenceTable();
    QString lower(const QString& column) const;
    QString lockedTable(const QString& table, bool lock) const;
    QString lockTail(bool lock) const;
    bool isAccessConnection() const;
    void openLocked(TXDS& q);
    static void bind(TXDS& q, const QList<QPair<QString, QString>>& values);
    QString placeholder() const;
    void appendDeferred(const QString& fieldName, const QString& prefix, const QString& memNo, const QString& prefixField,
                        bool active);
    void refreshAutoGen(const QString& fieldName, const QString& value);
    QString autoGenCacheBase() const;
    // Loading.
    void beginLoad(double RecordId);
    // What a load works out once per statement for a field it reads into the buffer.
    struct LoadedField;
    // loadedNames: the lower-cased names of the fields loaded so far by this load.
    void loadGroup(size_t from, size_t to, QSet<QString>& loadedNames);
    // Appends the entry of a loaded value as the value rule would for a field with no entry yet
    // (parentRow < 0: none known).
    void appendLoaded(const LoadedField& lf, const QString& Value, int RowNo, double IdValue, double Recordid,
                      int parentRow);
    void addRowOneEntry(const TFrm& frame);
    void setRowCount(int frameNo, int rows);
    void readFirstRowState(TXDS& q);
    // The head and the source of the load statement of TableName (TStructDef::LoadStart), for
    // the form model to write it.
    TStructDef::TLoadStart loadStart() const;
    void openLoad(const QString& statement);
    void LoadIntoDataSet(int Index);
    QString WebLoadStatement(const TFrm& frame);
    QString GetValueFromTable(int RowNo);
    void LoadNoSaveFields();
    // Moves the later rows of a frame (screen rows from SgRow on) by delta.
    void shiftRowRecs(int FrmNo, int fromSgRow, int delta, bool pageRowsToo);

    // The lookup index of a running load or save (uStoreData_index.cpp): while a scope lives,
    // the buffer and record-id lookups below answer from it instead of scanning.
    class LookupIndex;
    struct LookupIndexDeleter {
        void operator()(LookupIndex* p) const;
    };
    struct IndexScope {
        explicit IndexScope(TStoreData& s);
        ~IndexScope();
        IndexScope(const IndexScope&) = delete;
        IndexScope& operator=(const IndexScope&) = delete;
        TStoreData& s_;
        bool own_ = false;
    };
    // Each answers false when there is no index or it cannot answer; the caller then scans.
    bool indexedFieldIndex(const QString& FieldName, int RowNo, int& at) const;
    bool indexedTableFieldIndex(const QString& FieldName, const QString& TableName, int RowNo, int& at) const;
    bool indexedParentDocId(int FrameNo, int RowNo, double& id) const;
    bool indexedParentRowNo(int FrameNo, double RecordId, int& row) const;
    bool indexedTableEntry(const QString& TableName, int& at, double& id) const;
    std::unique_ptr<LookupIndex, LookupIndexDeleter> index_;
    // Set while a load fills the buffer: the value rule leaves the fields' DataRows to the one
    // rebuild (AfterSort) that follows the load.
    bool deferDataRows_ = false;
    // The probes of new records (id 0) of a running save, by lower-cased table.
    std::map<QString, TXDSPtr> newRecordProbes_;
    bool cacheProbes_ = false;   // set while StoreTrans runs

    QString fTransType, fCompanyName, fPrimaryTableName;
    int fsiteno = 0;
    std::unique_ptr<TStringList> ownTrackList_;
    std::unique_ptr<TStringList> ownNoSaveFldDcs_;
};
