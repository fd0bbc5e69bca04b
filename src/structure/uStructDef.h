// TStructDef: the in-memory model of one form definition, read from the form's structure
// document: its header values, frames (TFrm), fields (TFld), fill grids (TFg) and pop grids
// (TPopgrid). The same object holds the values of one transaction of the form, row by row, loads
// and saves such a transaction directly ("rapid" path, scripts collected for the host), and can
// create frames and fields one by one on demand (selective loading).
//
// Loading a document (uStructDef_load.cpp, uStructDef_fields.cpp): the root's first element child
// is the header; every later child is read by its attribute `cat` ("dc" frame, "field" field,
// "fillgrid" fill grid; "iframes" children are skipped). Fields belong to the last frame node
// before them, so `flds` ends up in document order with each frame's fields contiguous, and
// `frames[k]` is the frame numbered k+1 when the frame nodes are numbered 1, 2, 3 in order.
//
// Values (uStructDef_values.cpp): a non-grid field has one value; a grid field keeps five
// parallel "row=value" lists. `Loading` decides whether the as-loaded values and record ids are
// overwritten. Record ids of loaded or saved rows sit in `RecordIdList` as fixed-width entries
// (frame 3, row 5, id 15 characters, then the table name), a format the transaction store shares.
//
// Rapid path (uStructDef_rapid.cpp): one statement per table loads a stored transaction; a save
// edits or appends every row through SaveXDS and appends the generated statements to
// `QueryStrList` without running them. A failed load or save leaves no half state behind: the
// field order and the Loading flag are restored, and scripts of a failed save are dropped.
//
// The object owns its lists, records and datasets; it owns neither the provider nor the
// evaluator in `Parser`. The structure document is shared with whoever handed it in.
#pragma once

#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "TStringList.h"
#include "XmlDoc.h"
#include "uGeneralFunctions.h"
#include "uMvProvider.h"
#include "uXDSPtr.h"

class TXDS;
struct TConnection;
class TEVAL;

// Events a host may assign; the loaders leave them unassigned.
using TEnterFieldProc = std::function<bool(int RowNo, bool FieldEmpty)>;
using TEnterAcceptField = TEnterFieldProc;
using TEnterAutoGenField = TEnterFieldProc;
using TEnterCalculateField = TEnterFieldProc;
using TEnterFillField = TEnterFieldProc;
using TEnterSelectField = TEnterFieldProc;
using TEnterSelectFromListField = TEnterFieldProc;
using TEnterSelectPickListField = TEnterFieldProc;
using TSubmitMDMap = std::function<void()>;

// An owned dataset that may be made when first reached for. A field's query is declared while
// the form loads, with the dataset's name drawn then (the numbering of datasets is as if it were
// made at once) and the connection of that moment; the dataset is made, in client-dataset mode
// holding the statement and its parameter names, by the first get(), ->, or *. A form whose
// queries are never used makes none. Used like TXDSPtr otherwise.
class TDeferredXDS {
public:
    TDeferredXDS() = default;
    TDeferredXDS(TDeferredXDS&&) noexcept = default;
    TDeferredXDS& operator=(TDeferredXDS&&) noexcept = default;
    ~TDeferredXDS();
    explicit operator bool() const { return ds_ || pending_; }   // held or declared
    bool made() const { return bool(ds_); }
    TXDS* get();
    TXDS* operator->() { return get(); }
    TXDS& operator*() { return *get(); }
    void reset(TXDS* x = nullptr);
    void declare(QString name, TConnection* connection, TGeneralFunctions* gf, QString statement,
                 QStringList params);

private:
    struct Pending {
        QString name;
        TConnection* connection = nullptr;
        TGeneralFunctions* gf = nullptr;
        QString statement;
        QStringList params;
    };
    std::unique_ptr<Pending> pending_;
    TXDSPtr ds_;
};

// One frame ("dc") of the form.
struct TFrm {
    int FrameNo = 0;
    int Parent = 0;
    int PageNo = -1;
    int PopParent = -1;     // index in popgrids of the pop grid whose parent is this frame
    int PopIndex = -1;      // index in popgrids of this frame's own pop grid
    int StartIndex = -1;    // index in flds of the frame's first field
    int FieldCount = 0;
    int Rowcount = 0;
    int LastFieldNo = 0;
    QString TableName;
    QString caption;
    bool AsGrid = false;
    bool Popup = false;
    bool AllowChange = false;
    bool ReadOnly = true;
    bool AllowEmpty = false;
    bool HasDataRows = false;
    bool AllowAddRow = false;
    bool AllowDeleteRow = false;
    std::unique_ptr<TStringList> PopupOn;      // not filled here
    std::unique_ptr<TStringList> OnValidate;   // not filled here
    void* Comp = nullptr;                      // a host's control for the frame; not owned
    QString ActRowDeps;
    QString jsonstr;
    QString mustloadsql;
};
using pfrm = TFrm*;

// One field. Lists that are "nil when none" are null pointers; the value lists always exist.
struct TFld {
    QString FieldName;
    QString Tablename;       // the frame's table when the value is saved, else empty
    QString DataType;        // one lower-case letter ("c", "n", "d", "t", "i", ...)
    QString ModeofEntry;     // "accept", "calculate", "select", "fill", "autogenerate", ...
    QString Caption;         // with "*" when the value may not be empty
    QString LinkField;
    QString SourceField;
    QString Sourcetable;
    QString SourceTransid;
    QString CField;
    QString sgwidth;
    QString ComponentType;   // "cl", "cb", "rg", "rb" or empty
    QString SelType;         // "", "t", "s", "l" or "p"
    std::unique_ptr<TStringList> SQL;
    std::unique_ptr<TStringList> SearchSQL;
    std::unique_ptr<TStringList> displaydetail;
    std::unique_ptr<TStringList> prefixflds;
    std::unique_ptr<TStringList> Dependents;
    QString DispName;
    QString Mask;
    QString Pattern;
    QString Hint;
    QString DetTransid;
    QString DetCondition;
    QString DepFrames;
    QString DependentTypes;
    int FrameNo = 0;
    int Width = 0;
    int Dec = 0;
    int CurDec = 0;
    int Exprn = -1;
    int ValExprn = -1;
    int orderno = 0;
    int searchcol = 1;
    int sgheight = 0;
    int PopIndex = -1;
    bool SourceKey = false;
    bool AsGrid = false;
    bool NoDuplicate = false;
    bool Empty = false;
    bool Suggestive = false;
    bool hidden = false;
    bool Autoselect = false;
    bool readonly = false;
    bool multiline = false;
    bool ClientValidation = false;
    bool HasGridParents = false;
    bool HasHyperLink = false;
    bool AllowChange = false;
    bool DisplayTotal = false;
    bool HasParams = false;
    bool SetCarry = false;
    bool Refresh = false;
    bool FromList = false;
    bool ApplyComma = false;
    bool OnlyPositive = false;
    bool DynamicParams = false;
    bool DispField = false;
    bool IsBtnField = false;
    bool IsParentField = false;
    bool RefreshOnChange = false;
    bool cl_multiselect = false;
    QString cexp;
    QString cvalexp;
    char pwchar = 0;
    TDeferredXDS QSelect;
    std::unique_ptr<TStringList> deps;
    std::unique_ptr<TStringList> detmap;
    std::unique_ptr<TStringList> pickfields;
    std::unique_ptr<TStringList> pickcaptions;
    bool CommaSelection = false;
    bool txtSelection = false;
    bool SaveValue = false;
    XmlNode SequenceNode;
    bool Tabstop = false;
    QString FontStr;
    QString ColorStr;
    QString CustType;
    QString Separator;
    QString Kind;
    bool UsedQuotedStr = false;
    double DepOrdNo = 0;
    TPickListMode PickListMode = plmNone;
    bool PickRecFound = false;
    int PickListLevel = 0;
    bool WordSearch = false;
    QString tlhw;
    QString lbltlhw;
    int Parser_Idx = -1;
    QString DefCaption;

    // A value of this field as a trace may show it: "*****" for a password field (pwchar set)
    // or a field whose name looks secret (TracedValue), unless the value is empty.
    QString TracedValue(const QString& value) const;

    // Values of one transaction, and members a load leaves empty. They sit in a block of their
    // own, made on the first call of a non-const accessor: the field record stays small, and a
    // form whose values are never set carries none. A const accessor of a field without the
    // block reads the members' initial values.
    bool HoldsValues() const { return bool(extra_); }   // the block has been made
    QString& FieldValue() { return extra().FieldValue; }
    const QString& FieldValue() const { return extraOrEmpty().FieldValue; }
    QString& OldFieldValue() { return extra().OldFieldValue; }
    const QString& OldFieldValue() const { return extraOrEmpty().OldFieldValue; }
    TStringList& FieldValList() { return extra().FieldValList; }
    const TStringList& FieldValList() const { return extraOrEmpty().FieldValList; }
    TStringList& OldFieldValList() { return extra().OldFieldValList; }
    const TStringList& OldFieldValList() const { return extraOrEmpty().OldFieldValList; }
    double& IDValue() { return extra().IDValue; }
    double IDValue() const { return extraOrEmpty().IDValue; }
    double& OldIDValue() { return extra().OldIDValue; }
    double OldIDValue() const { return extraOrEmpty().OldIDValue; }
    double& RecId() { return extra().RecId; }
    double RecId() const { return extraOrEmpty().RecId; }
    TStringList& IDValList() { return extra().IDValList; }
    const TStringList& IDValList() const { return extraOrEmpty().IDValList; }
    TStringList& OldIDValList() { return extra().OldIDValList; }
    const TStringList& OldIDValList() const { return extraOrEmpty().OldIDValList; }
    TStringList& RecIDList() { return extra().RecIDList; }
    const TStringList& RecIDList() const { return extraOrEmpty().RecIDList; }
    TStringList& QParamvalues() { return extra().QParamvalues; }
    TStringList& QParamNames() { return extra().QParamNames; }
    TStringList& LRUList() { return extra().LRUList; }
    std::array<TXDSPtr, 11>& QSelectCDS() { return extra().QSelectCDS; }
    TEnterFieldProc& EnterFieldProc() { return extra().EnterFieldProc; }
    TXDSPtr& RapidQuery() { return extra().RapidQuery; }
    int& RapidQSelectCDSIndex() { return extra().RapidQSelectCDSIndex; }
    bool& ValueSubmitted() { return extra().ValueSubmitted; }
    bool ValueSubmitted() const { return extraOrEmpty().ValueSubmitted; }
    // Positions of the field's entries in a transaction store's buffer (that store's list).
    TStringList* DataRows() { return &extra().DataRows; }
    const TStringList* DataRows() const { return &extraOrEmpty().DataRows; }
    std::unique_ptr<TStringList>& listvals() { return extra().listvals; }
    TStringList& FldUX() { return extra().FldUX; }
    QString& PickListDef() { return extra().PickListDef; }
    QString& RefOnChngFlds() { return extra().RefOnChngFlds; }

private:
    struct Extra {
        QString FieldValue, OldFieldValue;
        TStringList FieldValList, OldFieldValList;
        double IDValue = 0, OldIDValue = 0, RecId = 0;
        TStringList IDValList, OldIDValList, RecIDList;
        TStringList QParamvalues, QParamNames;
        TStringList LRUList;
        std::array<TXDSPtr, 11> QSelectCDS;
        TEnterFieldProc EnterFieldProc;
        TXDSPtr RapidQuery;
        int RapidQSelectCDSIndex = -1;
        bool ValueSubmitted = false;
        std::unique_ptr<TStringList> listvals;
        TStringList FldUX;
        TStringList DataRows;
        QString PickListDef;
        QString RefOnChngFlds;
    };
    // Inline: the accessors run for every value of a long grid; only the first call makes the block.
    Extra& extra() {
        if (!extra_) [[unlikely]] makeExtra();
        return *extra_;
    }
    const Extra& extraOrEmpty() const { return extra_ ? *extra_ : emptyExtra(); }
    void makeExtra();
    static const Extra& emptyExtra();
    std::unique_ptr<Extra> extra_;
};
using pFld = TFld*;

// One fill grid.
struct TFg {
    QString fname, name, SQLText, colwidths, Groupfield, SelectOn, FooterStr, VExp, ParamNames;
    TStringList Map, Caps;
    bool FromIView = false, MultiSelect = false, AutoShow = false, ValidateRow = false, HasParams = false,
         DynamicParams = false, ExecuteOnSave = false, firmbind = false, SelectAllRows = false;
    int TargetFrame = 0, SourceFrame = 0, AddRows = 0;
    QString TargetDcName, SourceDcName, cAddRows;
    TXDSPtr q;   // null when the grid has no query
};
using pfg = TFg*;

// One pop grid.
struct TPopgrid {
    int FrameNo = 0, ParentFrameNo = 0, PopAt = 0;
    QString popname, Heading, Parent, ParentField, Popcond, ShowButtons, inode, keyCols, DispField, SumFormat,
        Delimiter;
    bool AutoShow = false, FirmBind = false, AutoFillFld = false;
    std::unique_ptr<TStringList> AutoFill;   // null when empty
};
using pPopgrid = TPopgrid*;

class TStructDef {
public:
    // The transaction evaluator's constructor: the structure of pName from the store (x null) or
    // x. Transid stays pName; the property XML is x as given (null when x is null).
    TStructDef(TMvProvider* mvprovide, const QString& pName, TXmlDoc x);
    // x null: the store is asked (twice when the first answer is no document).
    TStructDef(TMvProvider* mvprovide, const QString& pName, const QString& pCaption, const QString& Purpose,
               TXmlDoc x);
    TStructDef(TMvProvider* mvprovide, const QString& pName, const QString& pCaption, const QString& Purpose);
    ~TStructDef();
    TStructDef(const TStructDef&) = delete;
    TStructDef& operator=(const TStructDef&) = delete;

    // ---- definition lookups (uStructDef.cpp) ----
    // First field of that name, any case; null when none. With quickload a missing field is
    // created from its node first.
    pFld GetField(const QString& fieldname);
    int GetFieldIndex(const QString& fieldname) const;
    pFld SearchDisplayName(const QString& s) const;
    // "dc3" gives frame 3; null when no frame has the number; EConvertError for a rest that is
    // not an integer.
    pfrm GetFrame(const QString& framename) const;
    int GetFrameNo(const QString& fldname);
    int GetFirstFieldIndex(int Frameno) const;
    int GetLastFieldIndex(int Frameno) const;
    QString GetFirstEnabledFldName(int Frameno) const;
    void SetLastEnabledFieldNo();
    QString GetParents(const QString& fldname) const;
    QString GetPopParents(int frmno) const;
    void AddToDynamicLabel(const QString& lblName);
    // Field orderings for sorting flds: frame, table (ordinal), orderno; frame, orderno.
    static int CompareFieldsByFrameTable(const TFld* a, const TFld* b);
    static int CompareFieldsByFrame(const TFld* a, const TFld* b);
    void SortFields(int (*compare)(const TFld*, const TFld*));
    // frames[FrameNo - 1]; EListError for a number outside the frames.
    pfrm FrameAt(int FrameNo) const;

    // The structure document. Writing it loads it (adding to what is loaded already).
    TXmlDoc XML() const { return fXML; }
    void SetXML(TXmlDoc value);

    // ---- per-row values (uStructDef_values.cpp) ----
    void SetFieldValue(pFld TempFld, int RowNo, const QString& FVal, const QString& FOldVal, double IdValue,
                       double OldIdValue, double Recordid);
    void SetFieldValue(const QString& Fname, int RowNo, const QString& FVal, const QString& FOldVal, double IdValue,
                       double OldIdValue, double Recordid);
    void SetFieldValue(int FldIdx, int RowNo, const QString& FVal, const QString& FOldVal, double IdValue,
                       double OldIdValue, double Recordid);
    QString GetFieldValue(pFld TempFld, int RowNo) const;
    QString GetFieldValue(const QString& Fname, int RowNo);
    QString GetFieldValue(int FldIdx, int RowNo);
    double GetIDValue(pFld TempFld, int RowNo) const;
    double GetIDValue(const QString& Fname, int RowNo);
    double GetIDValue(int FldIdx, int RowNo);
    double GetRecordId(pFld TempFld, int RowNo) const;
    double GetRecordId(const QString& Fname, int RowNo);
    double GetRecordId(int FldIdx, int RowNo);
    bool IsFieldValExists(pFld TempFld, int Rowno) const;
    bool IsFieldValExists(const QString& FName, int Rowno);
    int GetRowCount(int frmno) const;
    void ClearList();
    void InsertRow(int FrameNo, int Row);
    void DeleteRow(int FrameNo, int Row);
    void AddGridRow(int FrmNo);
    void DeleteExtraRows();
    double GetParentDocId(int FrameNo, int RowNo) const;
    double GetTableId(const QString& TblName) const;
    double GetRecId(int FrameNo, int Rowno) const;
    void GetFieldData(const QString& FieldName, int RowNo, pFieldData FieldData);
    // The fixed-width RecordIdList entry; EListError when a part does not fit its width.
    QString RecordIdEntry(int frameNo, int rowNo, double id, const QString& table) const;

    // ---- rapid load and save (uStructDef_rapid.cpp) ----
    void RapidLoadTrans(double RecordId);
    void RapidSaveRow();
    void RapidStoreChildTrans(const QString& pMapName, double pSourceId, double pSrcPrimaryId);
    void RapidLoadChildTrans(const QString& pMapName, double pSourceId);
    void GenerateInsertQuery(const QString& tname);
    // ---- the load statement of one table, shared with the transaction store ----
    // What a load statement reads: the table loaded (alias a) with its schema prefix, the first
    // table loaded and the primary table, and which transaction.
    struct TLoadSource {
        QString schema;   // "<schema>." or empty
        QString table, firstTable, primaryTable;
        bool access = false;       // on Access only the table name is quoted: ACCT."SINV" as a
        bool childFirst = false;   // a child transaction's first table, found by source and map name
        bool lowerNames = false;   // the dataset lowers only the first table: the joined one is written lower-case
        double recid = 0, primaryId = 0;
        QString mapName;
    };
    // The from and where parts. When the primary table is not the first table loaded it is
    // joined as alias b, found by its own id (the record id), and the table loaded joins it on
    // that id, which every table of the transaction carries. Otherwise a child transaction's first
    // table is found by its source id and map name, and any other table by the first table's id.
    static QString LoadFromWhere(const TLoadSource& s);
    // The whole load statement of the fields flds[index...] that share the source's table (an
    // "i" field ends them): select (the id and system columns, and any columns before the
    // fields') followed by one column per field, cast to text on MS SQL from 2012 (castText),
    // the table's row column for a grid table other than the primary one, from, where, and the
    // order: order (an ordering of its own, or empty) followed by the row column when selected.
    QString LoadStatement(int index, QString select, const QString& order, bool castText,
                          const TLoadSource& source) const;
    // The system columns the first table of a transaction has, as a load statement selects them.
    struct TSystemColumns {
        bool MapName = false, Cancel = false, Approval = false, CreatedOn = false, ModifiedOn = false,
             UserName = false, SiteNo = false;
    };
    // "Select a.<table>id, a.SourceId " followed by the system columns the table has.
    static QString FirstTableSelect(const QString& table, const TSystemColumns& has);
    // The head and the source of a load statement as the form model's load and the store's load
    // both write them. The head: FirstTableSelect(table, has) for the transaction's first table,
    // "Select a.<table>id" for any other. The source: s as given (schema, tables, ids, map
    // name), with what follows from the session: access from the connection's dialect,
    // childFirst for the first table of a child transaction (childTrans), lowerNames from the
    // dataset that runs the statement (load; none: false).
    struct TLoadStart {
        QString head;
        TLoadSource source;
    };
    static TLoadStart LoadStart(TLoadSource s, bool childTrans, const TConnection* connection, const TXDS* load,
                                const TSystemColumns& has);
    // The reading of a transaction's primary table and header row that the form model's direct
    // load and the transaction store share. The probe "select * from <prefix><table> where
    // <table>id=0" (the name checked as an identifier first) tells which system columns the table
    // has, by name in any case.
    struct TProbedColumns {
        bool CreatedOn = false, ModifiedOn = false, UserName = false, SiteNo = false, Cancel = false,
             TransId = false, MapName = false, AppDesc = false;
    };
    static QString SystemColumnProbe(const QString& companyPrefix, const QString& table);
    static TProbedColumns ReadSystemColumns(TXDS& openedProbe);
    // A stored cancel flag: true when its text, trimmed, begins with T or Y (either case), as the
    // "T" the platform writes and a server's boolean "true" do, or is a number other than 0.
    static bool IsCancelledValue(const QString& text);
    // The loaded row's "mvr_parentcontrol" as a whole number: 0 without the column, for null or
    // for a text that is no number; a decimal number ("1.000" of a numeric column) is truncated.
    static int ParentControlValue(TXDS& loaded);

    // ---- selective loading (uStructDef_select.cpp) ----
    void CreateSelectedFlds(const QString& act, const QString& sname, const QString& fldlist,
                            const QString& visibleDCs, const QString& fglist, const QString& fillgriddc);
    // Null for a name the document does not hold or whose loading fails (the failure is logged).
    pfg CreateFgsInActions(const QString& fgname);
    void MakeProperStartIndex();

    // ---- owned lists and records ----
    std::vector<std::unique_ptr<TFld>> flds;
    std::vector<std::unique_ptr<TFrm>> frames;
    std::vector<std::unique_ptr<TFg>> fgs;
    std::vector<std::unique_ptr<TPopgrid>> popgrids;

    pFld tmpfld = nullptr;
    TStringList ExprSetList, TrackFieldsList, ParentList, PopParentList, ImgFldList;
    QString framenames, gridstring, NoChange, DocDateField, PrimaryTable, Caption, Transid, treetables,
        treeparents, tree, primaryfield, savecontrol, delcontrol, tables, PrimaryFields;
    int fcount = 0, framecount = 0, ActiveRow = 0, FailCount = 0, ActiveFrame = 1, ActiveField = 0,
        NormalFrames = 0;
    TXmlDoc propsxml;
    TMvProvider* mvprovider = nullptr;
    bool track = false, TrackAllFields = false, HasDetStruct = false;
    bool attach = false, ListView = false, WorkFlow = false, Traceability = false, sdraft = false;
    int LastFieldNo = 0;
    QString SchemaName, MastFrameNos, stype;
    bool HasViewImgFlds = false, HasImage = false, HasImgPath = false;
    QString NoEmptyImgFlds;
    bool track_chng = false;
    TStringList oldfields, TableList;
    QString DynamicLabels;
    bool HasWorkFlow = false, HasAutoGenFields = false, quickload = false, GetDependants = true, GetPList = false,
         QuickDataFlag = false, HasPickListFlds = false;
    QString SearchCond;
    std::string visibleDCs;
    TEVAL* Parser = nullptr;   // the host's evaluator for selective loading; not owned
    bool FldLoadedDuringStructLoad = true;
    TStringList QueryStrList;
    double timezone_diff = 0;
    TEnterAcceptField EnterAcceptField;
    TEnterAutoGenField EnterAutoGenField;
    TEnterCalculateField EnterCalculateField;
    TEnterFillField EnterFillField;
    TEnterSelectField EnterSelectField;
    TEnterSelectFromListField EnterSelectFromListField;
    TEnterSelectPickListField EnterSelectPickListField;
    bool IsCreatedOnDefined = false, IsModifiedOnDefined = false, IsUserNameDefined = false,
         IsSiteNoDefined = false, IsMapNameDefined = false, IsCancelDefined = false, IsTransIdDefined = false,
         IsAppDescDefined = false;
    double PrimaryTableId = 0, Recid = 0, NewRecid = 0, LastSavedRecordid = 0;
    TStringList AutogenFields;
    bool NewTrans = false;
    TSubmitMDMap SubmitMDMap;
    TStringList RecordIdList, RowCountList;
    bool EntryDocLoaded = false, Cancelled = false, Deleted = false, CancelledTrans = false;
    QString CancelRemarks;
    bool ChildTrans = false;
    QString ChildDoc = QStringLiteral("F");
    QString companyname;
    QString MapName;
    double SourceId = 0, PublicSourceId = 0, MapParentRecordId = 0, SourcePrimaryId = 0;
    bool Loading = false;
    int ParentControl = 0;
    QString TableName, FirstTableName, MasterTableName;
    QString CreatedOn, CreatedBy, SUserName, SSiteNo, SModifiedOn;

    TXDS* SaveDataset() const { return SaveXDS.get(); }

private:
    friend struct StructDefLoader;

    void Init(TMvProvider* mvprovide, const QString& name, const QString& caption, const QString& purpose,
              TXmlDoc x);
    void ClearFields();
    void CreateRapidObjects();
    void FreeRapidObjects();
    TGeneralFunctions& gf() const;
    void logError(const QString& routine, const QString& message) const;
    void trace(const QString& line) const;
    bool tracingOn() const;          // false when a traced line would go nowhere
    XmlNode rootNode() const;        // the loaded document's root; raises when there is none

    // ---- loading (uStructDef_load.cpp) ----
    void loadDocument(const TXmlDoc& doc);
    // The root's child of that name. While a document loads, from an index of the root's
    // children made when first asked (dependents in child-node form ask for many); otherwise,
    // or when the root has gained a child since, by a walk.
    XmlNode rootChild(const QString& name);
    void LoadHeader(const XmlNode& node);
    void LoadFrame(const XmlNode& node);
    int LoadPopGrid(const XmlNode& node);
    void LoadFillGrid(const XmlNode& node);
    void BuildTableList();
    void AddHyperlinkNode(pFld f);
    void CheckSystemColumns();

    // ---- field loading (uStructDef_fields.cpp) ----
    // A new field from its node (the steps both readers share); selective is the variant of
    // selective loading.
    std::unique_ptr<TFld> readField(const XmlNode& node, bool selective);
    void xloadfield(const XmlNode& node);
    void NormalizeModeOfEntry(pFld f);
    void selectionSteps(pFld f, const XmlChildIndex& a7, bool selective);
    void loadStaticList(pFld f, const XmlNode& a25);
    void querySteps(pFld f, const XmlChildIndex& a7);
    void componentType(pFld f, const XmlChildIndex& node, bool selective);
    void ParseDynamicFilters(pFld f);
    void ParseFirstSelectColumn(pFld f);
    void LoadDependents(pFld f, const XmlChildIndex& node);
    void LoadDetailStruct(pFld f, const XmlChildIndex& node);
    void AddDependentFields(pFld f, const QString& list, int level);
    void AddDependentFillGrids(pFld f, const QString& list);
    void AddDependentLabels(pFld f, const QString& list);
    void AddDependentFrames(pFld f, const QString& list, int level);
    void AddPopParents(const QString& list, const QString& fieldname);
    void CheckDependents();
    void LoadOldFields();
    // StartPath/Structures/<AppName>/<Transid>_<Field>.cds, or "" when a name part is unsafe.
    QString staticListCacheFile(const QString& fieldName) const;

    // ---- rapid path (uStructDef_rapid.cpp) ----
    void loadTransaction(double RecordId);
    void LoadIntoDataSet(int Index);
    // The display value of source-key field f for a row whose id column reads idColumnText.
    QString GetValueFromTable(pFld f, int RowNo, const QString& idColumnText);
    void LoadNoSaveFields();
    struct LoadedRow;
    void appendLoadedRow(pFld f, const LoadedRow& row, const QString& value, double id);
    void saveRows();
    void SaveRow(const QString& tname, int row, int frameno, double recid);
    void AppendRecord(const QString& tname);
    QString timeStamp();

    // ---- selective loading (uStructDef_select.cpp) ----
    void LoadSelectedField(const XmlNode& node);
    void LoadSelectedFrame(const XmlNode& node);
    void SetCurrentFrame(const QString& dcno);
    void CreateAllFrames();
    void LoadSelectedFields(const QString& fldlist, const QString& visibleDCs, const QString& fglist,
                            const QString& fillgriddc);
    void LoadParentFields();
    void LoadFrameFields(const QString& dcno, const QString& fldnames);
    QString LoadGridForFrame(const QString& fldlist, const QString& visibleDCs, const QString& dcname,
                             const QString& fglist);
    QString LoadFillGridsSelective(const QString& fldlist, const QString& visibleDCs, const QString& fillgriddc,
                                   const QString& fglist);
    void LoadFillGridMapFields();
    int childIndex(const XmlNode& node) const;
    // Drops the frames, fields and grids a full load made, with their derived lists.
    void forgetDefinition();
    // GetField's on-demand branch: the field of that node name, created when not yet there.
    pFld fieldOnDemand(const QString& fieldname);

    pfg fg = nullptr;
    pfrm frm = nullptr;
    pPopgrid popgrid = nullptr;
    pFld fld = nullptr;
    int fieldno = 1;
    int priorfrmno = 0;
    TXmlDoc fXML;
    TXmlDoc loadedDoc_;   // the document the nodes held by the model live in (kept even when XML is null)
    bool indexingRoot_ = false;                // a document is loading: rootIndex_ may be made
    std::unique_ptr<XmlChildIndex> rootIndex_;   // see rootChild
    QString rPurpose;
    QString oldfieldslist;
    TXDSPtr SaveXDS;
    std::unique_ptr<TStringList> CeatedFlds, CreatedDcs, FldCreaedOrder;
    bool ForDep = false;
    TXDSPtr DQLoad, DQLoadQualified, xtemp;
};
