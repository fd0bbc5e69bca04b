// TXDS: the dataset facade through which every statement of the program runs. A facade is built
// over one connection record; its public operations forward to slots that the constructor fills
// with the routines of its backend ("ado" or "dbx" profile over one SQL query, the client dataset,
// the thin-client backend). TXField and TXParam are the facade's reused field and parameter
// holders: name, value as text ("" for null), data type, and conversions on demand.
#pragma once

#include <QHash>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "RtlStreams.h"
#include "TStringList.h"
#include "cds/ClientDataSet.h"
#include "XmlDoc.h"
#include "sql/SqlQuery.h"
#include "uConnect.h"
#include "uGeneralFunctions.h"
#include "uXDSPtr.h"

class RGWThinClient;

class TXDS;
class TXField;
class TXParam;

using TXSetValue = std::function<void(const QString& Name, const QString& Value)>;
using TXFieldByName = std::function<TXField*(const QString& s)>;
using TXParamByName = std::function<TXParam*(const QString& s)>;
using TXSetSQL = std::function<void(const QStringList& s)>;
using TXGetSQL = std::function<QStringList()>;
using TXSetSQLText = std::function<void(const QString& s)>;
using TXGetSQLText = std::function<QString()>;
using TXOpen = std::function<void()>;
using TXEof = std::function<bool()>;
using TXInsert = std::function<void(const QString& table)>;
using TXUpdate = std::function<void(const QString& table, const QString& where)>;
using TXFindRecord = std::function<bool(const QString& table, const QString& where)>;
using TXSetActive = std::function<void(bool f)>;
using TXAssignParam = std::function<void(int ParamNo, const QString& ParamValue, const QString& ParamType)>;
using TXQuote = std::function<QString(const QString& tablename)>;
using TXStoredProcExec = std::function<QString(const QString& spname, const QString& invars, const QString& outvars)>;
using TNotifyEvent = std::function<void(TXDS* Sender)>;
// Memo, blob and stream columns (uXDS_lob.cpp).
using TXWriteMemo = std::function<void(const QString& fname, const QString& table, const QString& where, const QString& filename)>;
using TXWriteStream = std::function<void(const QString& fname, const QString& table, const QString& where, TStringStream& stm, bool isblob)>;
using TXReadMemo = std::function<void(const QString& fname, const QString& filename)>;
using TXReadStream = std::function<void(const QString& fname, const QString& sname, TStringStream& stm)>;
using TXWriteBlob = TXWriteMemo;
using TXReadBlob = TXReadMemo;

// One column of an open statement: its name as the driver reports it, its field type and the
// current row's value as the field holder gives it ("" for null or when there is no row).
struct TXFieldValue {
    QString name;
    TFieldType DataType = ftUnknown;
    QString value;
};

// ---- client-dataset mode: the dataset provider ----
// The provider of a facade's client dataset: the client's command text replaces the statement of
// the facade's query, which fetches the rows or runs the statement. Without a query (the
// thin-client facade) it has no source and refuses.
class TXDSProvider : public DataSetProvider {
public:
    TXDSProvider(QString name, SqlQuery* source) : Name(std::move(name)), Source(source) {}
    SqlRowSetPtr Fetch(const QString& commandText, const SqlParams& params) override;
    qint64 Execute(const QString& commandText, const SqlParams& params) override;
    QString Name;               // "PV__" followed by the facade's name
    SqlQuery* Source;           // the facade's ADO or dbExpress query, not owned; null for none
    // Copies the client's parameters by position into the query's (set by the facade).
    std::function<void(SqlQuery&, const SqlParams&)> AssignParams;
private:
    SqlQuery& source() const;
};
// ---- end of client-dataset mode: the dataset provider ----

// What the field and parameter holders share: the value as text and its conversions. Readers use
// the process's default format settings; writers set `value` and push it through XSetValue.
class TXValueHolder {
public:
    QString name;
    QString value;   // "" stands for null
    TXSetValue XSetValue;
    TFieldType DataType = ftUnknown;

    QString AsString() const { return value; }
    int AsInteger() const;        // 0 for ""
    double AsFloat() const;       // 0 for ""
    TDateTime AsDate() const;     // the settings object's DummyDate for ""
    TDateTime AsDateTime() const; // the settings object's DummyDate for ""

    void SetAsString(const QString& v);
    void SetAsInteger(int v);
    void SetAsFloat(double v);
    void SetAsDate(TDateTime v);

protected:
    friend class TXDS;
    void push();
    TGeneralFunctions* gf = nullptr;
    pConnection Connection = nullptr;
};

class TXField : public TXValueHolder {
public:
    int DataSize = 0;
    // The dialect's date-time text of v (the time only when there is one).
    void SetAsDateTime(TDateTime v);
    bool AsBoolean() const { return value.toLower() == QLatin1String("t"); }
    // "t" or "f" into `value` only; the backend field is left as it is.
    void SetAsBoolean(bool v) { value = v ? QStringLiteral("t") : QStringLiteral("f"); }
};

class TXParam : public TXValueHolder {
public:
    // The dialect's date template (DbDateString) holding the date-time text of v: a complete
    // SQL date expression.
    void SetAsDateTime(TDateTime v);
};

class TXDS : public QObject {
public:
    // Raises "Database connection not established. ..." when c is null. AOwner (optional) frees
    // the facade with itself.
    TXDS(const QString& SName, QObject* AOwner, pConnection c, TGeneralFunctions* gfun);
    ~TXDS() override;

    // The connection record (not owned) and the backend queries (owned; null when the backend
    // has none).
    pConnection Connection = nullptr;
    std::unique_ptr<SqlQuery> Dbx;
    std::unique_ptr<SqlQuery> Ado;

    int Tag = 0;
    bool Editing = false, Inserting = false;
    TNotifyEvent BeforePost;
    TStringList ParamNames;
    TUpdateChanges UpdateChanges;   // the text of every statement execsql ran
    QString CDSName;

    // Client-dataset mode: switching it on is one-way (switching off changes the flag only).
    bool buffered() const { return fcds; }
    void SetClientDatasetMode(bool Value);

    // The statement as lines (a copy: assign it back to change it) or as one text.
    QStringList SQL() { return call(xgetsql, "SQL")(); }
    void SetSQL(const QStringList& s) { call(xsetsql, "SQL")(s); }
    QString SqlText() { return call(xgetsqltext, "SqlText")(); }
    void SetSqlText(const QString& s) { call(xsetsqltext, "SqlText")(s); }
    bool Active() { return call(XGetActive, "Active")(); }
    void SetActive(bool f) { call(XSetActive, "Active")(f); }

    bool eof() { return call(xeof, "eof")(); }
    bool isempty() { return call(xisempty, "isempty")(); }
    void first() { call(xfirst, "first")(); }
    void next() { call(xnext, "next")(); }
    QString Quote(const QString& TableName) { return call(XQuote, "Quote")(TableName); }
    QString GetTable() const { return Updatetable; }
    // Whether the statements run here have the table name after "from" (and after update, into,
    // table) lower-cased: the settings ask for it and the connection runs through the dbExpress
    // profile. Only the first table after each keyword is lowered, so a statement that names
    // further tables writes them in lower case itself.
    bool LowersTableNames() const;

    TXField* fieldbyname(const QString& s);
    TXField* findfield(const QString& s);   // null when the dataset has no such field
    // The open statement's columns, in order, with the current row's values.
    QList<TXFieldValue> GetFields();
    // The same into out, reusing its storage (one call per row of a long result).
    void GetFields(QList<TXFieldValue>& out);
    TXParam* parambyname(const QString& s);

    void open();
    // Runs the statement as open() does (trace, timing, reconnection, the savepoint guard) but
    // leaves its rows on the server, read forward through the cursor returned; the facade stays
    // closed. Null for a facade without an ADO or dbExpress query (the client-dataset and
    // thin-client backends keep their whole rows: open() those).
    std::unique_ptr<SqlRowCursor> OpenCursor();
    void close();
    void execsql();

    // True for an error text that looks like a lost connection (see IsNetworkError in the .cpp).
    static bool IsNetworkError(const QString& message, const QString& dbType);
    // The error of a statement whose connection was lost inside a transaction: the server has
    // rolled the transaction back with the session, so nothing of it is tried again.
    static QString TransactionLostMessage(const QString& cause);
    // The error of a statement of a unit whose transaction the server rolled back by itself.
    static QString RolledBackByServerMessage(const QString& cause);
    // The message for a unit whose transaction ended as why says (cause: the statement's error,
    // "" for the later statements and the commit).
    static QString TransactionEndedMessage(TTransactionEnd why, const QString& cause);
    // The facade's rules for a statement that runs on c's session outside a facade (a query that
    // binds values the facade cannot, such as a blob): RequireTransactionKept before it, and
    // RaiseIfTransactionLost with its error, which raises when the error ended the transaction
    // (RaiseIfRolledBackByServer) or the session died inside one (it then opens the connection
    // again and raises TransactionLostMessage), and otherwise returns.
    static void RequireTransactionKept(pConnection c);
    static void RaiseIfTransactionLost(pConnection c, TGeneralFunctions* gf, const Exception& e);
    // After a statement on c's session failed with e inside a transaction: when the server has
    // ended that transaction, rolls the session's transaction back, marks the unit as rolled
    // back by the server and raises RolledBackByServerMessage; otherwise returns. The server
    // has ended it after a deadlock (MySQL/MariaDB error 1213, PostgreSQL 40P01: there the
    // victim's whole unit ends too, as on MariaDB, and its locks go at once), after a MySQL or
    // MariaDB lock wait time-out (1205) that rolled the transaction back (the server says
    // whether: @@in_transaction), and on PostgreSQL after any error that was not undone to a
    // savepoint (the transaction is aborted: the server refuses every later statement, 25P02).
    // underSavepoint: the statement ran under a savepoint its failure goes back to (the
    // facade's own on PostgreSQL, or a statement batch's), which keeps the transaction usable.
    static void RaiseIfRolledBackByServer(pConnection c, const Exception& e, bool underSavepoint = false);

    // ---- client-dataset mode (uXDS_client.cpp) ----
    // Created by the first SetClientDatasetMode(true) and owned by the facade. In this mode the
    // statement is CDS's command text with CDS's parameters, and the rows are read from CDS
    // (the facade's own cursor and fields address the query, which holds the same rows).
    std::unique_ptr<TXDSProvider> Provider;
    std::unique_ptr<ClientDataSet> CDS;
    // ---- end of client-dataset mode ----

    // ---- parameters by position and the write buffer (uXDS_params.cpp, uXDS_write.cpp) ----
    // Values come as text with a one-letter type: "n" number in the regional format (empty is 0),
    // "d" date-time in the regional format, any other letter text.
    TStringList* GetParamNames();   // the statement's parameter names, owned by the facade
    void AssignParam(int ParamNo, const QString& ParamValue, const QString& ParamType);
    // The statement with the date parameter passed through the dialect's date function.
    QString ConvertDateParam(const QString& SqlText, const QString& ParamName);
    // Records one field of the row to write; DataType is one letter.
    void Submit(const QString& FieldName, const QString& FieldValue, const QString& DataType);
    // The insert (after Append) or update statement for the buffer, with literal values.
    QString GenerateInsertQuery(const QString& TableName);
    void ClearEdit();
    // ---- end of parameters and write buffer ----

    // ---- row editing (uXDS_edit.cpp) ----
    // Direct style, after Submit: the buffered row is written and the buffer cleared. An empty
    // where means no condition. A BeforePost handler is called before each attempt; with one
    // assigned, the literal-form routines try a failed statement again (nine attempts in all).
    void insert(const QString& table);
    void update(const QString& table, const QString& where);
    void AddOrEdit(const QString& table, const QString& where);   // update when a row matches, else insert
    bool FindRecord(const QString& table, const QString& where);
    void DeleteRecord(const QString& table, const QString& where);
    // Record style: Append or Edit, then Submit, then Post.
    void Edit(const QString& table, const QString& where);
    void Append(const QString& table);
    void Post();
    // The fields of the backend dataset's current row (name, type, size and value).
    QList<SqlFieldValue> Fields() const { return ReadFieldList(); }
    // ---- end of row editing ----

    // ---- memo, blob and stream columns, stored procedures (uXDS_lob.cpp) ----
    // Readers copy column fname of the current row; writers run
    // "UPDATE <table> SET <fname> = :MemoParam WHERE <where>" at once (no reconnect, no retry).
    void ReadMemo(const QString& fname, const QString& filename);
    void ReadBlob(const QString& fname, const QString& filename);
    // sname "tstructs" copies the stored bytes exactly; other tables get the trimmed text.
    void ReadStream(const QString& fname, const QString& sname, TStringStream& stm);
    void WriteMemo(const QString& fname, const QString& table, const QString& where, const QString& filename);
    void WriteBlob(const QString& fname, const QString& table, const QString& where, const QString& filename);
    void WriteStream(const QString& fname, const QString& table, const QString& where, TStringStream& stm, bool isblob);
    // invars: inputs separated by "~"; outvars: output names separated by ","; the result
    // "name=value~" per output name.
    QString StoredProcExec(const QString& spName, const QString& invars, const QString& outvars);
    // "n" for numeric fields, "d" for date and time fields, "c" for every other type.
    QString GetFieldType(const QString& fname);
    static QString FieldTypeLetter(TFieldType t);
    // Client-dataset mode: every parameter of CDS becomes unbound. Otherwise nothing happens.
    void ClearParams();
    // ---- end of memo, blob and stream columns ----

    // ---- thin-client backend and local dataset cache (uXDS_remote.cpp, uLDSCache.cpp) ----
    // The remote backend keeps its rows in CDS (above), named "CDS__" + the facade's name; its
    // CommandText is the statement and its Params the statement's parameters.
    XmlNode pnode;   // the "params" element of pdoc: one child "p<n>" per parameter
    // The cache name of the next open; closing a remote facade clears it.
    void SetCDSName(const QString& Name);
    // One GetCds call for the current statement, with up to three retries of a transient failure;
    // the answer is loaded into CDS.
    void GetDataFromServer();
    // Builds the request document (kept as the last request text), sends it and answers the bytes.
    QByteArray BuildRequestXml(RGWThinClient& client);
    QString LastRequestXml() const { return LDS_RequestXML; }
    void AddConnectionNode(XmlNode root);
    void AddPropsNode(XmlNode root);
    void AssignCdsParamsToParamsNode();
    static bool IsRetryableServiceError(const QString& message);
    // Whether the request stored in fileName asked for the current statement and parameters.
    bool IsLDSRequestSame(const QString& fileName);
    static void WriteTextFile(const QString& fileName, const QString& text);
    // The text form of a value, as a dataset field's AsString gives it.
    static QString ValueText(const QVariant& v, TFieldType t);
    // The parameter values of a request text replaced by "***" (for the error log).
    static QString MaskedRequest(const QString& xml);

private:
    friend struct XdsRemoteAccess;   // lets the remote tests reach the write routines
    void createRemoteDataSet();
    void RSetParamValue(const QString& Name, const QString& Value);
    void RAssignParam(int ParamNo, const QString& ParamValue, const QString& ParamType);
    void rsetsqltext(const QString& s);
    void rfillField(const QString& s);
    void ropen();
    void rclose();
    void rexec();
    void rinsert(const QString& table);
    void rupdate(const QString& table, const QString& where);
    void rdelete(const QString& table, const QString& where);
    bool RFindRecord(const QString& table, const QString& where);
    void RWriteMemo(const QString& fname, const QString& table, const QString& where, const QString& filename);
    void RWriteBlob(const QString& fname, const QString& table, const QString& where, const QString& filename);
    void RWriteStream(const QString& fname, const QString& table, const QString& where, TStringStream& stm,
                      bool isblob);
    void RReadBlob(const QString& fname, const QString& filename);
    void RReadStream(const QString& fname, const QString& table, TStringStream& stm);
    // Sends the statement when the session saves directly (IsLDSDirectSave or bIsRivlet).
    void sendWrite();
    // Runs one large-object statement with the single parameter MemoParam.
    void writeLob(const QString& field, const QString& table, const QString& where, const SqlParam& value);
    QString literalStatement(bool insert, const QString& table, const QString& where);
    QString cacheKey() const;
    bool cacheOff(const QString& key) const;
    bool loadCachedSlot(const QString& fileName);
    void storeSlot(int slot);
    void resetRows();
    void logLine(const QString& line) const;   // one error-log line as it is
    QString remoteError_, serviceError_;
    QString lastPacketRequest_;   // the ldsrequestxml parameter of the last loaded packet
    bool packetLoaded_ = false;   // the last service call loaded a packet
public:
    // ---- end of thin-client backend and local dataset cache ----

private:
    enum class Backend { Ado, Dbx, Remote, None };
    template <typename F> const F& call(const F& f, const char* what) const {
        if (!f) notAvailable(what);
        return f;
    }
    [[noreturn]] void notAvailable(const char* what) const;
    void trace(const QString& line) const;
    void logError(const QString& routine, const QString& message) const;
    SqlQuery& query() const;   // the ADO or dbExpress query of this facade
    void createQueryComponents();
    void bindAdo();
    void bindDbx();
    void bindRemote();
    void bindQueryCommon(SqlQuery* q);
    void fillField(const SqlFieldValue& f, bool normaliseDateTime);
    QString fieldText(const QString& name, TFieldType type, const QVariant& v, bool normaliseDateTime) const;
    // Runs op inside the PostgreSQL savepoint guard (a bare run on other dialects). Under a
    // statement batch the batch's savepoint stands in for it, except for a statement that is
    // tried again after a failure (retried): only its own savepoint keeps the transaction
    // usable for the next attempt.
    void guarded(const std::function<void()>& op, bool retried = false);
    friend class TStatementBatch;
    bool batched_ = false;   // a statement batch covers this facade's statements
    void requireConnected(const SqlQuery& q) const;
    void setAdoCommandTimeout();
    void aopen();
    void dopen();
    void aexecsql();
    void dexecsql();
    void lowerCaseTableNames();
    void CheckDayChange();
    // Runs a statement slot; adds its milliseconds to dbtimetaken, traces and returns them.
    int runTimed(const TXOpen& slot, const char* what);
    // The reconnect decision after a failed attempt: true to run the statement again. Inside a
    // transaction a lost connection is opened again for the next unit, and the statement fails
    // with TransactionLostMessage: on the new session it would commit by itself.
    bool reconnectAfter(const Exception& e, int& reconnects);
    // After a failed statement: when the server ended the transaction (RaiseIfRolledBackByServer)
    // or the connection was lost inside it (then the connection is opened again and the error is
    // TransactionLostMessage; the Abort of the reconnect raises its own error), raises;
    // otherwise returns.
    void raiseIfTransactionLost(const Exception& e);
    // RaiseIfRolledBackByServer for a statement of this facade.
    void raiseIfRolledBackByServer(const Exception& e);
    // Raises the unit's message while the unit whose transaction ended before it (a lost
    // connection, a rollback by the server) has not ended: its later statements would each
    // commit by themselves.
    void requireTransactionKept() const;

    // ---- client-dataset mode: backend routines ----
    void copen();
    void cclose();
    void cexecsql();
    void OpenCdsThroughQuery();
    // Copies CDS's parameters by position into the query: as text (ADO) or, for numeric types,
    // as a number (dbExpress). A failure is logged and raised.
    void AssignCdsParams(SqlQuery& q, const SqlParams& from);
    // After a failed client-dataset statement: true to run it again after a reconnect; otherwise
    // raises, marking the error as handled so that open/execsql do not reconnect a second time.
    // clearSetting: a reconnection reported as "Network issue" also switches that report off.
    bool clientRetry(const Exception& e, int& reconnects, bool clearSetting = false);
    bool reconnectHandled_ = false;
    // Set while OpenCursor runs: the ADO and dbExpress opens put their cursor here.
    std::unique_ptr<SqlRowCursor>* cursorTarget_ = nullptr;
    // The buffered row through CDS in the parameter form, under the PostgreSQL savepoint, tried
    // again after a reconnection.
    void cinsert(const QString& table);
    void cupdate(const QString& table, const QString& where);
    void clientWrite(const QString& routine, const QString& statement);
    // Binds into CDS's parameter ParamNo.
    void CAssignParam(int ParamNo, const QString& ParamValue, const QString& ParamType);
    // CDS's command text, with its parameter list made to hold the statement's placeholders.
    void setCdsCommand(const QString& s);
    bool clientWrites_ = false;   // the insert and update slots run through CDS
    // ---- end of client-dataset mode: backend routines ----

    // ---- parameters and write buffer: backend routines and generators ----
    friend struct XdsWriteAccess;   // lets the write tests read the generated pieces
    void AAssignParam(int ParamNo, const QString& ParamValue, const QString& ParamType);
    void DAssignParam(int ParamNo, const QString& ParamValue, const QString& ParamType);
    QString WrapDateParam(const QString& SqlText, const QString& ParamName);
    QString ReplaceDateParam(const QString& SqlText, const QString& ParamName);
    // Regional number and date-time texts; a failure is logged under routine and gives 0 or DummyDate.
    double paramNumber(const QString& text, const QString& routine) const;
    TDateTime paramDate(const QString& text, const QString& routine) const;
    QString statementDateText(TDateTime dt) const;   // the date text the wrapped parameter expects
    void GenerateValueLists();
    void GeneratePlainValueLists();
    void GenerateParamLists();
    // Binds the pieces of prmFields in order through AssignParam.
    void AssignParamList();
    // ---- end of parameters and write buffer: backend routines and generators ----

    // ---- row editing: backend routines ----
    void bindEditSlots(bool ado);
    bool paramFormWrites() const;
    // The fields of the ADO or dbExpress query, or of CDS for a facade without a query.
    QList<SqlFieldValue> ReadFieldList() const;
    // The literal-form insert or update with its retries (ADO, and dbExpress on PostgreSQL).
    void literalWrite(const QString& table, const QString& where, bool isInsert, bool ado);
    void ainsert(const QString& table) { literalWrite(table, QString(), true, true); }
    void aupdate(const QString& table, const QString& where) { literalWrite(table, where, false, true); }
    void pinsert(const QString& table) { literalWrite(table, QString(), true, false); }
    void pupdate(const QString& table, const QString& where) { literalWrite(table, where, false, false); }
    void dinsert(const QString& table);
    void dupdate(const QString& table, const QString& where);
    bool AFindRecord(const QString& table, const QString& where) { return queryFindRecord(table, where, true); }
    bool DFindRecord(const QString& table, const QString& where) { return queryFindRecord(table, where, false); }
    bool queryFindRecord(const QString& table, const QString& where, bool ado);
    void adelete(const QString& table, const QString& where) { queryDelete(table, where, true); }
    void ddelete(const QString& table, const QString& where) { queryDelete(table, where, false); }
    void queryDelete(const QString& table, const QString& where, bool ado);
    // ---- end of row editing: backend routines ----

    // ---- memo, blob and stream columns: backend routines ----
    void bindLobSlots(bool ado);
    void runMemoParam(const QString& fname, const QString& table, const QString& where, const SqlParam& value,
                      bool ado, bool guard);
    QString storedProc(const QString& name, const QString& invars, const QString& outvars, const QString& routine);
    TXReadMemo XReadMemo, XReadBlob;
    TXWriteMemo XWriteMemo, XWriteBlob;
    TXReadStream XReadStream;
    TXWriteStream XWriteStream;
    // ---- end of memo, blob and stream columns: backend routines ----

    bool fcds = false;
    Backend backend_ = Backend::None;
    TXField xfield;
    // Values written through the field holder into the fetched rows: (row, lower-case name).
    QHash<QPair<int, QString>, QString> fieldEdits_;
    TXParam XParam;

    TXFieldByName XFieldByName;
    TXParamByName XParamByName;
    TXSetSQL xsetsql;
    TXGetSQL xgetsql;
    TXSetSQLText xsetsqltext;
    TXGetSQLText xgetsqltext;
    TXOpen XOpen, XClose, xexecsql;
    TXEof xeof, xisempty;
    TXOpen xfirst, xnext;
    TXFieldByName XFindField;
    TXInsert XInsert;
    TXUpdate XUpdate;
    TXFindRecord XFindRecord;
    TXUpdate XDelete;
    TXEof XGetActive;
    TXSetActive XSetActive;
    TXAssignParam XAssignParam;
    TXStoredProcExec XStoredProcExec;
    TXQuote XQuote;

    // Write-path state of the row-editing routines.
    QString InsFields, FTypes, InsValues, UpdFields, Updatetable, prmFields, prmValues, pTypes,
        updatecondition, Commands;
    TStringList Flds, Vals;
    std::unique_ptr<XmlDocument> pdoc;
    int prmNo = 0;

    TGeneralFunctions* gf = nullptr;
    QString mvr_dateparams = QStringLiteral(",");
    QString LDS_RequestXML;
    bool bIsLOBField = false;
    int GetDataRetries = 0;
};
// A run of statements inside a PostgreSQL transaction under one savepoint, taken when the batch
// begins, instead of one per statement: for a run whose every failure fails the whole run. The
// statements of the facades it covers run without their own savepoint; a failed one raises as
// before, and the batch, ended without Release, rolls back to its savepoint, so that the
// transaction stays usable and keeps nothing of the run. On other dialects, and outside a
// transaction, the batch does nothing. A covered facade must outlive the batch.
class TStatementBatch {
public:
    explicit TStatementBatch(pConnection c);
    ~TStatementBatch();
    TStatementBatch(const TStatementBatch&) = delete;
    TStatementBatch& operator=(const TStatementBatch&) = delete;
    // Puts x's statements under the batch until it ends.
    void Cover(TXDS* x);
    // Ends a run that succeeded: the savepoint is released. When that fails, the batch still
    // rolls back when it goes.
    void Release();

private:
    void uncover();
    SqlConnection* sql_ = nullptr;                   // set while the savepoint is held
    std::vector<std::pair<TXDS*, bool>> covered_;   // each facade with its state before
};

// The connection element of thin-client requests (the connections file's form, without the
// password) and the copy of the local settings without its secret settings.
void AppendConnectionElement(XmlNode root, const TConnection& c);
void AppendLocalSettingsCopy(XmlNode root, const XmlNode& props);
