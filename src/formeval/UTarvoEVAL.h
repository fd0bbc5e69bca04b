// TTarvoEVAL: the expression evaluator bound to the data of one form transaction. It keeps
// everything of TEVAL and adds the variables of stock valuation, grid position, workflow and
// attachments, its own built-in functions (registered after the base's, so a name both register
// keeps the base's result letter), the two ways of reaching form data (a structure model or a
// transaction buffer, both owned by the host), the host events through which expressions ask the
// program that drives the form to act, and a stock valuator made and freed with it.
//
// Dispatch: CallFunction clears the result, turns "~e~" arguments into empty texts, runs the base
// dispatcher for every name and then this class's branch of the name, converting the arguments
// the branch needs (integer, number, date-time, date, first character). A failing built-in is
// logged ("\uTarvoEval\CallFunction - ") and traced, and raised only while `raiseonactionerr` is
// set or an action error is pending in the settings object; otherwise evaluation goes on with the
// result the call had when it failed. A built-in whose body is not part of this build raises
// EBuiltinNotAvailable, which passes that path, so the evaluation fails with its text.
//
// Files:
//   UTarvoEVAL.cpp           construction, registry, dispatcher and its failure path
//   UTarvoEVAL_events.cpp    the built-ins that only fire a host event
//   UTarvoEVAL_formdata.cpp  form-data functions: entries, structure twins, randomno
//   UTarvoEVAL_storedata.cpp the store twins and the functions that only the buffer answers
//   UTarvoEVAL_stock.cpp     stock valuations, setvalue, sequences, signing, sqlregvar, setsystemvar
//   UTarvoEVAL_format.cpp    number and text formatting
//   UTarvoEVAL_args.h        the argument conversions every area shares
#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>

#include "RtlDateTime.h"
#include "UParse.h"
#include "XmlDoc.h"
#include "uBOM.h"   // TOnReplaceTempTable
#include "uXDSPtr.h"

class TDBTransaction;

class TDBManager;
class TMvProvider;
class TStoreData;
class TStructDef;
class TValueStock;
class TXDS;
struct TFld;
struct HttpRequest;

// The host events. An empty function is an unassigned event: the built-in that would fire it
// yields its fallback (empty text, 0 or -1) and converts none of its arguments. A reference
// parameter is one the handler may change and the evaluator reads back.
using TOnGetValue = std::function<void(const QString& FieldName, int Rowno, QString& Value, double& IdValue)>;
using TOnGetSubValue = std::function<QString(const QString& Fieldname, int RowNo, int ParentRowNo)>;
using TOnSetValue = std::function<void(const QString& FieldName, int Rowno, const QString& Value)>;
using TOnGetLedgerDetails =
    std::function<void(const QString& Refno, TDateTime RefDt, const QString& ChequeNo, TDateTime ChqDt,
                       const QString& BnkName, const QString& t1narr, double trans1id, const QString& Mname,
                       QString& ResultStr)>;
using TOnSetSequence = std::function<void(const QString& sTransid, const QString& FieldName, const QString& Prefix)>;
using TOnGetRCell = std::function<QString(const QString& ColName, int RowNo)>;
using TonHidecolumn = std::function<void(const QString& columnname)>;
using TonActivateTotal = std::function<void(const QString& ordno, const QString& active)>;
using TOnGetCell = std::function<QString(const QString& ColName, const QString& RColName, const QString& Rvalue)>;
using TOnGetSubTotal = std::function<double(const QString& DetFldName, int ParentRowNo)>;
using TOnGetSubDelimiterStr = std::function<QString(const QString& DetFldName, const QString& Delimiter,
                                                    const QString& Quoted, int ParentRowNo)>;
using TOnFill = std::function<void(const QString& xmlstring)>;
using TOnBulkPrinting = std::function<void(const QString& sqlstring)>;
using TOnGetSubRow = std::function<int(const QString& Fieldname, const QString& FieldValue, int ParentRowNo)>;
using TOnSubSumTill = std::function<double(const QString& ClassificationFld, const QString& ClassificationValue,
                                           const QString& CumulationFld, int Rowno, int ParentRowNo)>;
using TOnSubSum = std::function<double(const QString& ClassificationFld, const QString& ClassificationValue,
                                       const QString& CumulationFld, int ParentRowNo)>;
using TOnInitGrid = std::function<void(int FrameNo)>;
using TOnDoFillGrid = std::function<void(const QString& FgName)>;
using TOnRefreshFrame = std::function<void(int FrmNo)>;
using TOnCreatePkt = std::function<void(const QString& sTransid, const QString& recid)>;
using TOnLoadAndSave = std::function<QString(const QString& pTransid, const QString& pRecordid)>;
using TOnSaveTrans = std::function<QString()>;
using TOnValidateTrans = std::function<QString()>;
using TOnCopyTrans = std::function<void(double pRecordId)>;
using TOnCopyTransAndSave = std::function<void(const QString& SrcTransid, double SrcRecid, const QString& FldDets)>;
using TOnDupTrans =
    std::function<void(const QString& sTransid, double sRecId, const QString& tTransid, double tRecid)>;
using TOnLoadTrans = std::function<QString(const QString& Transid, double Recordid)>;
using TOnEndTrans = std::function<QString()>;
using TOnWithTransSetValue = std::function<void(const QString& FieldName, int Rowno, const QString& Value)>;
using TOnSetValidValue = std::function<QString(const QString& FldName, int RowNo)>;
using TOnSetCaption = std::function<void(const QString& FldName, const QString& FldCaption)>;
using TOnRefreshField = std::function<QString(const QString& FldName, int RowNo)>;
using TOnNewTrans = std::function<void()>;
using TOnSetTabStop = std::function<void(const QString& FldList)>;
using TOnSetFont = std::function<void(const QString& Fieldname, const QString& Condition, const QString& TrueStr,
                                      const QString& FalseStr)>;
using TOnSetFieldStatus = std::function<void(const QString& FldDet)>;
using TOnSetFocus = std::function<void(const QString& Ffld, int FRow)>;
using TOnSetBtnStatus = std::function<void(const QString& BtnDet)>;
using TOnSetDcStatus = std::function<void(const QString& DcDet)>;
using TOnSendMail = std::function<QString(const XmlNode& XmlString)>;
using TFillOnLoad = std::function<void(const QString& SQLText)>;
using TOnCallStoreDependency = std::function<QString(const std::shared_ptr<XmlDocument>& SXML, const QString& Transid)>;
using TOnShowReport = std::function<void()>;
using TOnSendToSign = std::function<QString(const QString& Transid, const QString& FormName, const QString& FieldName)>;
using TOnDupRow = std::function<void(int nFrmNo, int SrcRow, int TgtRow)>;
using TOnSelectNext = std::function<void(const QString& FldName, int RowNo)>;
using TOnSelectFirst = std::function<void(const QString& FldName, int RowNo)>;
using TPostRowDataFromIview =
    std::function<void(const QString& pTransid, const QString& primaryfield, const QString& mapstring)>;
using TReSendWorkFlowMail = std::function<void(const QString& sTransid, double sRecid, int sAppLevel)>;
using TOnSaveJSONData = std::function<QString(const QString& JSONStr)>;
using TOnGetJsonValue = std::function<QString(const QString& JsonInput, const QString& Class1, const QString& Class2,
                                              const QString& Class3, const QString& Class4, const QString& Class5)>;
using TOnRapidImport = std::function<void(const QString& ImpJobid, const QString& ImpJobValue,
                                          const QString& BackgroundProcess,
                                          const QString& BackgroundProcessFromInMemory, const QString& HostName,
                                          const QString& pwd, int timeout)>;
using TOnCreateIview = std::function<QString(const QString& ivName, const QString& ivCap, const QString& sqltext,
                                             const QString& paramtext)>;
using TOnSaveIview = std::function<QString(const QString& ivname, const QString& defaultPage)>;
using TOnDeleteIview = std::function<QString(const QString& ivName)>;
using TOnSendEMail = std::function<void(const QString& EMailDefName, const QString& ParamString)>;
using TOnMvPrint = std::function<QString(const QString& Source, const QString& StructureName,
                                         const QString& ParamString, const QString& PrintForms,
                                         const QString& FileServerName, const QString& File_Type,
                                         const QString& DirectPrint, const QString& OutputFilePathAndName)>;
using TOnMvImport = std::function<void(const QString& MvImpDefName, const QString& SourceFilePathAndName,
                                       const QString& MvImpUserName)>;
using TOnMvExecuteAPI = std::function<QString(const QString& ExecAPIDefName)>;

class TTarvoEVAL : public TEVAL {
public:
    // MvPro: the session's provider (not owned). Its manager `MvPro->dbm` is the connection's and
    // must have a current connection: the two work datasets are made on it. A failure frees what
    // was built and passes the error on.
    explicit TTarvoEVAL(TMvProvider* MvPro);
    ~TTarvoEVAL() override;

    void CallFunction(const QString& FncName, TParamArray Params, int ParamCount, QString& Result) override;

    // Form data, owned by the host. Assigning a structure model (null included) switches to
    // structure mode; nothing switches back except a host clearing WorkOnStructDef.
    TStoreData* StoreData() const { return fStoreData; }
    void SetStoreData(TStoreData* Value) { fStoreData = Value; }
    TStoreData* WithTransStoreData() const { return wStoreData; }
    void SetWithTransStoreData(TStoreData* Value) { wStoreData = Value; }
    TStructDef* StructDef() const { return fStructDef; }
    void SetStructDef(TStructDef* Value);

    // ---- form-data functions (UTarvoEVAL_formdata.cpp) ----
    // Two-mode functions run their structure twin (WorkOnStructDef), else their store twin
    // (WorkOnStoreData), else give their fallback: 0, "", or -1 for GetMax, GetMin and GetRow.
    // Names compare without regard to case, values exactly. A value that must be a number and is
    // not raises the conversion error (GetMax and GetMin log it and count it as 0).
    double Total(const QString& PFieldName);
    double Sum(const QString& ClassificationFld, const QString& ClassificationValue, const QString& CumulationFld);
    double Sum(const QString& ClassificationFld, const QString& ClassificationValue, const QString& CumulationFld,
               int ParentRowNo);
    double SumTill(const QString& ClassificationFld, const QString& ClassificationValue,
                   const QString& CumulationFld, int Rowno);
    double SumTill(const QString& ClassificationFld, const QString& ClassificationValue,
                   const QString& CumulationFld, int Rowno, int ParentRowNo);
    int GetMax(const QString& pFieldName);
    int GetMin(const QString& pFieldName);
    QString GetValue(const QString& pFieldname, int RowNo);
    QString GetValue(const QString& pFieldname, int RowNo, int ParentRowNo);
    double GetId(const QString& pFieldName, int RowNo);
    int GetRow(const QString& pFieldName, const QString& Fieldvalue);
    int GetRow(const QString& pFieldName, const QString& Fieldvalue, int ParentRowNo);
    int GetRowCount(const QString& pFieldName);
    double GetSubTotal(const QString& DetFldName, int ParentRowNo);
    QString GetSubDelimitedStr(const QString& DetFldName, const QString& Delimiter, const QString& Quoted,
                               int ParentRowNo);
    // Site number, the clock to the second, a counter within that second and the session's
    // connection number; RandomNoAt takes the local time to use.
    QString RandomNo();
    QString RandomNoAt(const QDateTime& now);
    // Adds the lower-case name to Varsused while FromDev is on.
    void RecordFieldUse(const QString& name);

    // Values that only the transaction buffer holds.
    QString GetOld(const QString& pFieldName, int RowNo);
    double GetOldId(const QString& pFieldName, int RowNo);
    QString GetAllValues(const QString& FName, const QString& Quoted, const QString& UniqueVal);
    QString GetDependency(const QString& PFieldName);

    // Store twins (UTarvoEVAL_storedata.cpp).
    double TotalFromSD(const QString& PFieldName);
    double SumFromSD(const QString& ClassificationFld, const QString& ClassificationValue,
                     const QString& CumulationFld);
    double SumTillFromSD(const QString& ClassificationFld, const QString& ClassificationValue,
                         const QString& CumulationFld, int Rowno);
    int GetMaxFromSD(const QString& pFieldName);
    int GetminFromSD(const QString& pFieldName);
    QString GetValueFromSD(const QString& pFieldname, int RowNo);
    double GetIdFromSD(const QString& pFieldName, int RowNo);
    int GetRowFromSD(const QString& pFieldName, const QString& Fieldvalue);
    int GetRowCountFromSD(const QString& pFieldName);

    // Structure twins.
    double TotalFromSDef(const QString& PFieldName);
    double SumFromSDef(const QString& ClassificationFld, const QString& ClassificationValue,
                       const QString& CumulationFld);
    double SumTillFromSDef(const QString& ClassificationFld, const QString& ClassificationValue,
                           const QString& CumulationFld, int Rowno);
    int GetMaxFromSDef(const QString& pFieldName);
    int GetMinFromSDef(const QString& pFieldName);
    QString GetValueFromSDef(const QString& pFieldname, int RowNo);
    double GetIdFromSDef(const QString& pFieldName, int RowNo);
    int GetRowFromSDef(const QString& pFieldName, const QString& Fieldvalue);
    int GetRowCountFromSDef(const QString& pFieldName);
    // ---- end of form-data functions ----

    // ---- stock, sequence and system built-ins (UTarvoEVAL_stock.cpp) ----
    double GetCostRate(double ItemId, TDateTime DocDate, double IssueQty, const QString& VMethod,
                       const QString& plocid, double pCompid, double pBranchid, double pBatchid);
    double GetStockValue(double ItemId, TDateTime DocDate, double IssueQty, const QString& VMethod,
                         const QString& plocid, double pCompid, double pBranchid, double pBatchid);
    double GetClosingStock(double ItemId, TDateTime DocDate, const QString& VMethod, const QString& plocid,
                           double pCompid, double pBranchid, double pBatchid);
    // "T" when the buffer entry of a loaded row differs from the value it was loaded with (the
    // variable of the field holds the current value); numeric fields compare as numbers.
    QString FieldChanged(const QString& FieldName, int RowNo);
    // Stores the value in the bound form data and in the variable of the field, then tells the
    // host; "F" when there is nothing to store it in or the row is below 1.
    QString SetValue(const QString& FieldName, int Rowno, const QString& Value);
    QString SetSequence(const QString& FieldName, const QString& Prefix);
    QString SetExtSequence(const QString& sTransid, const QString& FieldName, const QString& Prefix);
    QString SendToSign(const QString& TransId, const QString& FormName);
    void SQLRegVar(const QString& SQLText);
    QString SetSystemVar(const QString& Name, const QString& Value);
    // ---- end of stock, sequence and system built-ins ----

    // ---- formatting (UTarvoEVAL_format.cpp) ----
    double Getinteger(double Value) const;
    // The length of a text in 16-bit units (the base's getlength answers the same).
    int GetLength(const QString& value) const;
    // The remainder with the sign of Value; a zero divisor raises "Division by zero".
    int GetMod(int Value, int Divisor) const;
    QString FormatAmount(double Value, int DecLen, const QString& withComma, const QString& MillionRep,
                         const QString& NegativeRep, const QString& PositiveRep) const;
    QString FormatAccAmount(double Value, int DecLen, const QString& withComma, const QString& MillionRep,
                            const QString& MALIE, const QString& Rep) const;
    // The fraction cut (never rounded) or zero-padded to Declen digits; grouped with "," when
    // ApplyCommas is "t" (three-digit groups when MillionRep is "t", else two-digit groups before
    // the last three).
    QString FormatValue(const QString& value, int Declen, const QString& ApplyCommas,
                        const QString& MillionRep) const;
    QString LeftPad(const QString& S, int MaxLength, QChar c) const;   // never cuts
    QString Pad(const QString& S, int MaxLength, QChar c) const;       // never cuts
    // The amount that brings the sum of ColumnName over the rows flagged "t" in RowId (up to
    // SumTill when it is above 0) to a multiple of RoundTo hundredths.
    double GetRoundOff(const QString& ColumnName, const QString& RowId, int SumTill, int RoundTo);
    // ---- end of formatting ----

    // ---- shell, dialogs, documents, bills of materials (UTarvoEVAL_actions.cpp) ----
    // Opens a file or starts a program: "file % parameters" starts file with the parameters
    // split into an argument vector (quotes keep blanks together), never through a shell. In
    // service mode nothing starts: SessionId becomes "~" + Command. A failure is logged and shown.
    void XRun(const QString& Command);
    // The file name the user picks; empty when cancelled or when nobody can be asked.
    QString RunOpenDialog();
    QString RunSaveDialog();
    // Writes an empty document when FileName does not exist (RTF for ".doc" and ".rtf", DOCX for
    // any other name), then opens it with the desktop's program for it.
    void CreateWordDoc(const QString& FileName);
    // ---- end of shell, dialogs, documents, bills of materials ----

    // ---- file output from format files (UTarvoEVAL_files.cpp) ----
    // Fills the {name} placeholders of a format file from the transaction buffer (or variables
    // without one) and writes TargetFile; a line with a grid field repeats once per grid row.
    void DoFileWrite(const QString& Formatfile, const QString& TargetFile, const QString& Instructions);
    // Fills the format file once per row of Sql; BulkFileOutput names the file written, or holds
    // "error" + the message. Never raises.
    void BulkFileWrite(const QString& Formatfile, const QString& TargetFile, const QString& Sql);
    // As DoFileWrite without repeating lines for grid rows; service runs write into StartPath.
    void WriteToFile(const QString& Formatfile, const QString& TargetFile, const QString& Third);
    // ---- end of file output ----

    // ---- records, images, transactions (UTarvoEVAL_records.cpp) ----
    // Writes the image a record keeps in the table transid+fieldname to filename + "." + its
    // stored type. Never raises: failures are logged and traced.
    void SaveImage(const QString& transid, const QString& fieldname, double recordid, const QString& filename);
    QString WithTransaction(const QString& Transid, double Recordid);
    QString EndWith();
    // Hands every (transid, recordid) row of the query to OnLoadAndSave.
    void SQLReSave(const QString& SQLText);
    // Reopens the selection dataset of a "select" field of the buffer's form.
    void FetchData(const QString& FldName);
    QString GetSourceImage(const QString& Transid, const QString& ImgFldName, double Recid);
    // The host's non-empty answer is raised as the error.
    QString CreateIview(const QString& ivName, const QString& ivCap, const QString& sqltext,
                        const QString& paramtext);
    QString SaveIview(const QString& ivname, const QString& defaultPage);
    QString DeleteIview(const QString& ivName);
    // The text of a record id in statements and answers: a whole number as its exact digits (16
    // digits included), any other number in the general format.
    static QString IdText(double id);
    // ---- end of records, images, transactions ----

    // ---- web calls (UTarvoEVAL_web.cpp) ----
    // One request; the answer text, or the error text ("Invalid request" for a 400). Writes the
    // call's job row at its start and end. Never raises.
    QString ExecuteAPI(const QString& ReqId, const QString& UrlStr, const QString& ServiceName,
                       const QString& ServiceMethod, const QString& ParamStr, const QString& HeaderStr,
                       const QString& ReqStr, const QString& ScrptName, const QString& BodyParamStr);
    // Sends the files (names split at "|") as Base64 in one JSON body; a file that cannot be read
    // raises "Error in FileUpload." + message before anything is sent.
    QString FileUpLoad(const QString& URL, const QString& TargetDir, const QString& FileNamesWithPath);
    // Fetches URL + name for each name into the folder ("stem (n).ext" when taken). Names must be
    // plain file names. Failures raise "Error in FileDownLoad." + message; a file that failed is
    // removed.
    QString FileDownLoad(const QString& URL, const QString& TargetFolder, const QString& FileNames);
    // The text with the values of credential pairs and JSON members replaced by "****".
    static QString MaskSecrets(const QString& text);
    // ---- end of web calls ----

    // ---- mass update of structure definitions (UTarvoEVAL_massupdate.cpp) ----
    // Applies the change held in the buffer's row 1 (changewhat, searchstr, replacestr, readonly,
    // visible) to every field Mvr_AppMgr lists; one transaction per structure; writes
    // StartPath + "Results.txt" and tells the host through OnShowReport. Store mode only.
    void DoMassUpdate();
    // The element a change names ("caption" gives "a2"); empty for an unknown change.
    static QString ChangeWhatToElement(const QString& ChangeWhat);
    // ---- end of mass update ----

    // ---- copying a record to another project database (UTarvoEVAL_appdb.cpp) ----
    // Replaces the target's rows of the record (every table of the form) by the source's, in
    // one target transaction; a failure rolls it back and raises "Error in SaveDataToAppDB." +
    // message. Invalid arguments are traced and change nothing.
    void SaveDataToAppDB(const QString& TargetConnectionName, const QString& Transid, double Recid);
    void DeleteDataFromAppDB(const QString& TargetConnectionName, const QString& Transid, double Recid);
    // ---- end of copying a record ----

    TXDS* work = nullptr;               // working dataset of the actions; made by them
    TBOM* BOM = nullptr;                // bill-of-materials worker, made and freed per call
    int FieldWidth = 0;                 // width of the field last read by GetValue; 0 = none
    int FieldDec = 0;                   // its decimals
    QString lastRandomNo;               // clock part of the last randomno
    int nownum = 0;                     // randomno counter within one second
    std::unique_ptr<TValueStock> valuestock;
    bool WorkOnStoreData = true;
    bool WorkOnStructDef = false;

    // ---- host events (fired as the built-ins' comments in UTarvoEVAL_events.cpp say) ----
    TOnGetValue OnGetValue;
    TOnGetSubValue OnGetSubValue;
    TOnSetValue OnSetValue;
    TOnGetLedgerDetails OnGetLedgerDetails;
    TOnSetSequence OnSetSequnce;
    TOnReplaceTempTable OnReplaceTempTable;
    TOnGetRCell OnGetRCell;
    TonHidecolumn OnHidecolumn;
    TonActivateTotal onActivateTotal;
    TOnGetCell OnGetCell;
    TOnGetSubTotal OnGetSubTotal;
    TOnGetSubDelimiterStr OnGetSubDelimitedStr;
    TOnFill OnFill;
    TOnBulkPrinting OnBulkPrinting;
    TOnGetSubRow OnGetSubRow;
    TOnSubSumTill OnSubSumTill;
    TOnSubSum OnSubSum;
    TOnInitGrid OnInitGrid;
    TOnDoFillGrid OnDoFillGrid;
    TOnRefreshFrame OnRefreshFrame;
    TOnCreatePkt OnCreatePkt;
    TOnLoadAndSave OnLoadAndSave;
    TOnSaveTrans OnSaveTrans;
    TOnValidateTrans OnValidateTrans;
    TOnCopyTrans OnCopyTrans;
    TOnCopyTransAndSave OnCopyTransAndSave;
    TOnDupTrans OnDupTrans;
    TOnLoadTrans OnLoadTrans;
    TOnEndTrans OnEndTrans;
    TOnWithTransSetValue OnWithTransSetValue;   // declared for hosts; never fired
    TOnSetValidValue OnSetValidValue;
    TOnSetCaption OnSetCaption;
    TOnRefreshField OnRefreshField;
    TOnNewTrans OnNewTrans;
    TOnSetTabStop OnSetTabStop;
    TOnSetFont OnSetFont;
    TOnSetFieldStatus OnSetFieldStatus;
    TOnSetFocus OnSetFocus;
    TOnSetBtnStatus OnSetBtnStatus;
    TOnSetDcStatus OnSetDcStatus;
    TOnSendMail OnSendMail;
    TFillOnLoad OnFillOnLoad;
    TOnCallStoreDependency OnCallStoreDependency;
    TOnShowReport OnShowReport;
    TOnSendToSign OnSendToSign;
    TOnDupRow OnDupRow;
    TOnSelectNext OnSelectNext;
    TOnSelectFirst OnSelectFirst;
    TPostRowDataFromIview PostRowDataFromIview;
    TReSendWorkFlowMail ReSendWorkFlowMail;
    TOnSaveJSONData OnSaveJSONData;
    TOnGetJsonValue OnGetJsonValue;
    TOnRapidImport OnRapidImport;
    TOnCreateIview OnCreateIview;
    TOnSaveIview OnSaveIview;
    TOnDeleteIview OnDeleteIview;
    TOnSendEMail OnSendEMail;
    TOnMvPrint OnMvPrint;
    TOnMvImport OnMvImport;
    TOnMvExecuteAPI OnMvExecuteAPI;
    // ---- end of host events ----

    bool FromDev = false;               // form-data functions record the fields they touch
    QString BulkFileOutput;
    TXDSPtr mvds;                       // work dataset of the web calls' job rows
    TXDSPtr cxds;                       // a second work dataset on the same connection
    QString SchJobid;
    bool ForMvScript = false;

    // The built-ins of this class, in registration order.
    enum class Fn : unsigned char {
        Total, Sum, SumTill, GetMax, GetMin, GetValue, GetId, GetRow, GetRowCount, GetStockValue,
        GetCostRate, GetClosingStock, CheckStock, Getinteger, GetLength, GetMod, FieldChanged, setvalue,
        addrow, deleterow, setsequence, setextsequence, formatamount, formataccamount, leftpad, pad,
        CreateDbf, CreateFromDBf, getold, getoldid, sqlregvar, getroundoff, setsystemvar, xrun, opendialog,
        savedialog, placeform, hideframe, activatetotal, hidecolumn, explodebom, preparebom, poststring,
        filewrite, bulkfilewrite, writetofile, createworddoc, copyfile, getallvalues, getdependency,
        GetRCell, getledgerdetails, GetCell, getsubtotal, getsubdelimitedstr, fill, bulkprinting, initgrid,
        refreshframe, dofillgrid, createpkt, loadandsave, savetrans, validatetrans, randomno, saveimage,
        copytrans, duptrans, sqlresave, WithTransaction, EndWith, SetValidValue, FetchData, SetCaption,
        NewTrans, refreshfield, SetTabStop, SendMail, GetSourceImage, SetFont, SetFieldStatus, SetBtnStatus,
        SetDcStatus, FillOnLoad, DoMassUpdate, SendToSign, DupRow, SelectFirst, SelectNext, setfocus,
        PostRowDataFromIview, ReSendWorkFlowMail, ExecuteAPI, SaveJSONData, GetJSONValue, RapidImport,
        CreateIview, SaveIview, DeleteIview, SendEMail, MvPrint, MvImport, MvExecuteAPI, FileUpLoad,
        FileDownLoad, SaveDataToAppDB, DeleteDataFromAppDB,
    };

private:
    // This class's branch of a (lower-case) name after the base dispatcher has run.
    void Dispatch(const QString& name, const TParamArray& p, QString& Result);
    // The branches of one area each; false for a built-in of another area.
    bool CallEventBuiltin(Fn f, const TParamArray& p, QString& Result);
    bool CallFormDataBuiltin(Fn f, const TParamArray& p, QString& Result);
    bool CallStockBuiltin(Fn f, const TParamArray& p, QString& Result);
    bool CallFormatBuiltin(Fn f, const TParamArray& p, QString& Result);
    bool CallActionBuiltin(Fn f, const TParamArray& p, QString& Result);
    bool CallFileBuiltin(Fn f, const TParamArray& p, QString& Result);
    bool CallRecordBuiltin(Fn f, const TParamArray& p, QString& Result);
    bool CallWebBuiltin(Fn f, const TParamArray& p, QString& Result);
    // A request with the time-out and certificate settings of the session.
    HttpRequest NewWebRequest() const;
    // The body of "a=1,b=2,contenttype=t": "a=1&b=2", with t as the request's content type.
    QString BuildBodyParams(const QString& BodyParamStr, HttpRequest& r) const;
    void StoreAPIDetails(const QString& ReqId, const QString& UrlStr, const QString& ServiceName,
                         const QString& Method, const QString& ParamStr, const QString& HeaderStr,
                         const QString& ReqStr, const QString& ScrptName, const QString& BodyParamStr);
    void UpdateResponse(const QString& ReqId, const QString& response, const QString& status);
    // A text in single quotes, quotes inside doubled.
    static QString QuotedText(const QString& s);
    QString DefaultDownloadFolder() const;
    bool CallAppDbBuiltin(Fn f, const TParamArray& p, QString& Result);
    // Saves (or rolls back) one structure of the mass update, the unit of its transaction, and
    // writes its result lines.
    void FinishMassUpdate(const QString& S, const std::shared_ptr<XmlDocument>& doc, QStringList& results,
                          TDBTransaction& unit);
    // Keeps the MvrFlds row of one field in step; a failure is traced only.
    void UpdateFieldRow(const QString& TStruct, const QString& FName, const QString& Value);
    // A second manager connected to the named connection, with this session's user and settings.
    std::unique_ptr<TDBManager> TargetManager(const QString& ConnectionName) const;
    bool AppDbArgumentsValid(const QString& TargetConnectionName, const QString& Transid, double Recid);
    QStringList ExistingTables(TDBManager& target, const QStringList& tables) const;
    // Traces and logs the failure of routine and raises "Error in <routine>." + message.
    [[noreturn]] void AppDbFailed(const QString& routine, const Exception& e);
    // The deletes and (copy) the copy of one record, in one target transaction.
    void ReplaceInAppDB(const QString& routine, const QString& TargetConnectionName, const QString& Transid,
                        double Recid, bool copy);
    // Copies the record's rows of each table from this session's database to the target.
    void CopyRows(TDBManager& target, const QStringList& tables, const QString& condition);
    // Deletes the record's rows from the tables, last table first.
    static void DeleteFromTarget(TDBManager& target, const QStringList& tables, const QString& condition);
    // The bill-of-materials worker of one explodebom or preparebom call, in BOM while it runs.
    void RunBOM(const std::function<void(TBOM&)>& job);
    // Fills the placeholders of one format file; grid: repeat lines for grid rows (filewrite).
    QStringList FillFormat(const QStringList& lines, bool grid);
    // In service runs a file goes into StartPath under its file-name part (the folder made).
    QString ServiceTarget(const QString& file) const;
    void CopyFile(const QString& source, const QString& target);
    // A log line "<prefix>\uTarvoEval\<routine> - <message>".
    void LogLine(const QString& routine, const QString& message) const;
    // The structure field of a name (lower-cased first); null without a model or field.
    TFld* StructField(const QString& name) const;
    // The running extreme of GetMax (max) or GetMin: the row of the best candidate so far.
    struct ExtremeRow {
        explicit ExtremeRow(bool isMax) : max(isMax) {}
        bool max;
        int row = -1;
        double best = 0;
        QString bestText;
    };
    // Offers one candidate; a numeric value that does not convert is logged under routine and
    // counts as 0.
    void OfferExtreme(ExtremeRow& e, int row, const QString& value, bool numeric, const QString& routine) const;
    int ExtremeRowFromSDef(const QString& pFieldName, bool max, const QString& routine);
    int ExtremeRowFromSD(const QString& pFieldName, bool max, const QString& routine);

    // Readies the stock valuator for a valuation (mode variables, session, edited document).
    void PrepareValuator(double parentDocId);
    // The buffer's parts of setvalue and getcostrate (UTarvoEVAL_storedata.cpp).
    void SetStoreValue(const QString& FieldName, int Rowno, const QString& Value);
    double StoreParentDocId(int FrameNo, int RowNo) const;

    TStoreData* fStoreData = nullptr;
    TStoreData* wStoreData = nullptr;
    TStructDef* fStructDef = nullptr;
};
