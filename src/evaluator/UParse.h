// TEVAL: the platform's expression evaluator. Every value is a text with one type letter ("n"
// number, "c" character, "d" date, "t" long text, "s" built-in string result, "v" untyped); the
// evaluator keeps a variable store, scans and evaluates expressions, prepares expressions for
// repeated runs, runs line scripts and dispatches the built-in functions.
//
// Files:
//   UParse.cpp          construction, variable store, emptiness tests, registry and dispatcher
//   UParse_scan.cpp     scanning, call folding, postfix conversion and evaluation, operators
//   UParse_script.cpp   prepared expressions, line scripts, request-parameter record
//   UParse_numbers.cpp, UParse_text.cpp   number and text built-ins
//   UParse_dates.cpp    date and time built-ins
//   UParse_sql.cpp      statement macros and parameter names
//   UParse_sqlbuiltins.cpp   named queries (firesql, sqlget, findrecord), getdelimitedstr,
//                       sqlregvar, and the parameter binding of every statement
//   UParse_sqlexport.cpp     bulkexecute, dostoredproc, savesqlresult, exportsql
//   UParse_files.cpp    file and folder built-ins, CSV header, string cipher, cache pair
//   UParse_sheets.cpp   workbooks (.xlsx, .xls) saved as CSV
//   UParse_autonumber.cpp    auto-number posting (sequence rows, dynamic prefixes)
//   UParse_tables.cpp   constructtable, posttotable, verifytree, setdeps, buildtreelink
//   UParse_planning.cpp domrp (over the planning layer's runner) and mod
//
// How the built-ins are dispatched. The registry (`RegisterFnc`, `FindFunction`) holds the names
// and result letters; the constructor registers all built-ins of this class. `CallFunction`
// turns "~e~" arguments into empty texts, lower-cases the name and offers the call, in this
// order, to
//   1. CallCoreBuiltin        (UParse.cpp): the bodies written inside the dispatcher itself
//                              (IsEmpty, MakeDate, Val, Trim, RegVar, ...) and the host events;
//   2. CallNumberTextBuiltin  (UParse_numbers.cpp): the number and text built-ins;
//   3. CallDateBuiltin        (UParse_dates.cpp): the date and time built-ins;
//   4. CallSqlBuiltin         (UParse_sqlbuiltins.cpp): the query, export and procedure built-ins;
//   5. CallFileBuiltin        (UParse_files.cpp): the file, spreadsheet, cipher and cache built-ins;
//   6. CallTableBuiltin       (UParse_tables.cpp): table construction and posting;
//   7. CallPlanningBuiltin    (UParse_planning.cpp): domrp and mod.
// Each returns true when it knew the name. A name of this class's registry that none of them
// handles raises EBuiltinNotAvailable "Built-in <name> is not available" (its area is not part
// of this build), so a missing body never passes for an empty result: the error is not of the
// general exception class, so a derived dispatcher's failure path lets it through and
// `Evaluate` answers false with its text. A name outside this class's registry leaves
// the result untouched, so a derived evaluator's override of `CallFunction` can handle it
// after calling this one.
#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "RtlDateTime.h"
#include "RtlExceptions.h"
#include "TStringList.h"
#include "sql/FieldType.h"

class TDBManager;
class TGeneralFunctions;
class TXDS;
class TMvProvider;   // the session's data provider (not owned; may be absent)
struct TAutoGenRec;
using pAutoGenRec = TAutoGenRec*;

// A built-in whose body is not part of this build. Deliberately not an `Exception`: dispatchers
// that log and drop failing built-ins let it pass, so the evaluation fails with its text instead
// of going on with an empty result.
class EBuiltinNotAvailable : public std::exception {
public:
    explicit EBuiltinNotAvailable(const QString& name)
        : msg_(QStringLiteral("Built-in ") + name + QStringLiteral(" is not available")), utf8_(msg_.toUtf8()) {}
    const QString& Message() const noexcept { return msg_; }
    const char* what() const noexcept override { return utf8_.constData(); }
private:
    QString msg_;
    QByteArray utf8_;
};

// The arguments of one built-in call: 20 texts, argument 1 at index 0.
using TParamArray = std::array<QString, 20>;

// A registry entry (Fname, FType) or a pending call (all five fields).
struct TFunctions {
    QString Fname;       // lower case
    QChar FType;         // result type letter
    TParamArray FParam;
    int FParamCount = 0;
    int FParamIndex = 1;
};
using PFunctions = TFunctions*;

// One postfix item of a prepared step as a run reads it.
struct TPrepItem {
    QString text;          // the item as prepared; a variable's index for "v"
    QChar mark;            // "c" constant, "v" variable, "o" operator, "u" other
    QChar type;            // the type letter as prepared; null for none
    bool isOperator = false;   // text is an operator
    int var = -1;          // "v": the variable's index
    double num = 0;        // the number the operators read from text (numEpoch current)
    unsigned numEpoch = 0; // number settings num was read under; 0: not read
    bool numPlain = false; // text read as a plain number under numEpoch
    QString seen;          // "v": the value num was read from
    bool replaced = false; // this run: a call's result took the place of the item
    QString result;        // that result
};

// One step of a prepared expression.
struct TPrep {
    int num = 0;           // handle of the expression the step belongs to
    int pIndex = -1;       // argument steps: the argument's position from 1; else -1
    PFunctions FCall = nullptr;   // call step: owned call record; argument step: the call's record
    std::unique_ptr<QStringList> ExprList;       // postfix items; null for a call step
    std::unique_ptr<QStringList> ExprTypeList;   // one type letter per item
    std::unique_ptr<QStringList> OrgList;        // the items as prepared
    QString TypeString;    // per item: "c" constant, "v" variable index, "o" operator, "u" other
    // The items as the runs read them, built from the lists above; the first step of an
    // expression records the variable list they were bound against.
    std::vector<TPrepItem> Items;
    // Call step: the items its result replaces, one per later step of the expression that
    // names its placeholder (the step's index in PrepList, the item's index).
    std::vector<std::pair<int, int>> Targets;
    qsizetype boundVarCount = -1;
    const void* boundVarData = nullptr;
};
using pPrep = TPrep*;

// A value on the operator stack: a text, or the number a number operator gave, which stands
// for its FloatToStr text until something needs the text.
struct TOperand {
    QString text;
    double num = 0;
    bool hasText = true;   // false: the text is FloatToStr(num), not written out
    bool hasNum = false;   // num is what Val and StrToFloat both read from the text
};

// Events through which a host takes over built-ins.
using TOnSetProgress = std::function<void(const QString& s)>;
using TOnSQLGet = std::function<void(const QString& SQLName, const QString& FieldName, QString& ResultStr)>;
using TOnFindRecord = std::function<void(const QString& SQLName, const QString& SearchField,
                                         const QString& SearchValue, QString& found)>;
using TOnFireSql = std::function<void(const QString& SQLName, const QString& SqlText)>;
using TOnDOMRP = std::function<void(const QString& sdate, const QString& edate)>;
using TOnDisplayMessage = std::function<void(const QString& s, const QString& HideStatusBar)>;
using TOnSQLPost = std::function<QString(const QString& SQLText, const QString& Target,
                                         const QString& GroupField, const QString& PrimaryField,
                                         const QString& SQLName)>;
using TOnExportSQL = std::function<void(const QString& SQLText, const QString& FormatString,
                                        const QString& FileName, const QString& Delimiter,
                                        const QString& withheader)>;
using TOnPostFromIview = std::function<QString(const QString& Target, const QString& GroupField,
                                               const QString& PrimaryField, const QString& Map)>;
using TOnDownLoadAttachment = std::function<void(const QString& Transid, const QString& RecordId,
                                                 const QString& AttachmentNames,
                                                 const QString& FilePath)>;
using TCreateTStruct = std::function<QString(const QString& transid)>;
using TDeleteTStructure = std::function<QString(const QString& sname)>;
using TOnCopyFileFromTableToFolder = std::function<void(const QString& TblName, const QString& FolderName)>;

class TEVAL {
public:
    // MvPro: the session's provider (may be null until the provider layer exists). Settings: the
    // session's settings object, which the provider's manager holds (`mvr->dbm->gf`); when it is
    // null the evaluator works on a default settings object of its own. Neither is owned.
    explicit TEVAL(TMvProvider* MvPro, TGeneralFunctions* Settings = nullptr);
    // The same over the provider's database manager (`mvr->dbm`): the evaluator takes its
    // datasets from Dbm and works on Dbm's settings object. Neither is owned.
    TEVAL(TMvProvider* MvPro, TDBManager* Dbm);
    virtual ~TEVAL();
    TEVAL(const TEVAL&) = delete;
    TEVAL& operator=(const TEVAL&) = delete;

    // ---- variable store ----
    int RegisterVar(const QString& VarName, QChar VarType, const QString& Value);
    void SetVarValue(int posn, QChar VarType, const QString& value);
    QString GetVarValue(const QString& VarName);
    // Scanner hook: whether the word in the current item is a variable (replacing the item).
    virtual bool IsVariable(const QString& token);
    QString IsEmpty(const QString& value) const;
    QString IsEmptyValue(const QString& Value, const QString& DataType) const;
    QString IsVarEmpty(const QString& VarName) const;
    QString GetNumber(const QString& s) const;
    void Assign(const TEVAL* source);

    // ---- registry and dispatch ----
    void RegisterFnc(const QString& FncName, QChar FncType);
    PFunctions FindFunction(const QString& name) const;
    const QList<PFunctions>& FunctionList() const { return ValidFncList; }
    // Runs one built-in; a name this class does not know leaves Result untouched.
    virtual void CallFunction(const QString& FName, TParamArray Params, int ParamCount, QString& Result);

    // ---- evaluation ----
    // True when evaluated (result in Value, type in ExpressionType); false with ErrorMsg set.
    // Raises when a built-in left an action error in the settings object.
    bool Evaluate(const QString& Expr);
    bool Isnumeral(const QString& s) const;
    // The number of a text as the operators read it (thousands separators removed, a text in
    // parentheses read without them, cut at the first blank; 0 and a log line when unreadable).
    double Val(const QString& StrNum);

    // ---- prepared expressions and line scripts ----
    int Prepare(const QString& Expr);          // a handle, or -1 when the expression fails
    bool EvalPrepared(int handle);
    bool IsFunctionUsed(const QString& name) const;
    QString VarsUsedInExpr(const QString& Expr, const TStringList& varnames);
    void EvalExprSet(int startpos);
    void EvalExps(TStringList* slist);

    // ---- public state ----
    TMvProvider* mvr = nullptr;
    TDBManager* dbm = nullptr;         // the provider's database manager; null without a session
    TGeneralFunctions* gf = nullptr;   // the settings object: settings, trace and error log
    QString ErrorMsg;
    QString Value;                     // the last result
    int Error = 0;
    QChar ExpressionType = u'v';
    QString Expression;
    QString LastVarType;

    // Variables: parallel lists addressed by one index, names in lower case.
    QStringList Varlist;
    QStringList ValueList;
    QString VarTypeStr;
    QString ZeroValue;                 // "F": numeric and last given empty; else "T"
    QStringList MemVarList, MemValList;
    QString MemTypeStr;
    QStringList Varsused;              // names referred to by scanned expressions, each once

    bool raiseonactionerr = false;
    QString ExpSqlFileName;
    bool firstCall = true;
    QString FilesGeneratedByFunctions;
    QMap<QString, QString> Dict;       // variable -> request parameter names (mobile mode)
    QStringList slParams;
    QString ParamName;
    TStringList* ExprSet = nullptr;    // the script being run; owned by the caller
    // The named queries that firesql holds open (selects only), in the order first fired. A
    // query's dataset is named "Expr_" + its name; `row` is its current row (1-based, 0 for none),
    // which only the query built-ins move.
    struct THeldQuery {
        std::unique_ptr<TXDS> ds;
        int row = 0;
    };
    std::vector<THeldQuery> QueryList;
    // Upper bound of the passes of one loop of a line script; a loop that runs longer fails the
    // script instead of hanging the session.
    int MaxLoopPasses = 1000000;

    TOnSetProgress SetProgress;
    TOnSQLGet OnSQLGet;
    TOnFireSql OnFireSQL;
    TOnFindRecord OnFindRecord;
    TOnDOMRP OnDoMRP;
    TOnDisplayMessage OnDisplayMessage;
    TOnSQLPost OnSQLPost;
    TOnExportSQL OnExportSQL;
    TOnPostFromIview OnPostFromIview;
    TOnDownLoadAttachment OnDownLoadAttachment;
    TCreateTStruct OnCreateTStruct;
    TDeleteTStructure OnDeleteTStructure;
    TOnCopyFileFromTableToFolder OnCopyFileFromTableToFolder;

    // ---- number and text built-ins ----
    // Runs the number or text built-in of that (lower-case) name; false for other names.
    bool CallNumberTextBuiltin(const QString& name, const TParamArray& a, QString& result);
    // Absolute value of a number text, as a number text.
    QString Abs(const QString& s);
    // base ^ exponent as a four-decimal currency text; "0" (and a log line) when it cannot be computed.
    QString EvaluatePower(const QString& base, const QString& exponent);
    // Rounds to a multiple of RV hundredths after cutting the decimals beyond the second: a
    // remainder of at least RV div 2 hundredths rounds away from zero, a smaller one toward zero,
    // a value already on a multiple stays. RV = 0 raises "Division by zero".
    double Rnd(double Frm, int RV);
    // Rounds to D decimals, half away from zero; a number written with fewer decimals stays.
    double Round(double Num, int D);
    QString Str(double Num);
    QString SubStr(const QString& S, int Sposn, int Num);
    QString Stuff(const QString& Str1, const QString& Str2, int P);
    QString Upper(const QString& s) const;   // only a-z change
    QString Lower(const QString& s) const;   // only A-Z change
    QString GetLength(const QString& s) const;
    QString ExtractNum(const QString& s) const;
    QString FindAndReplace(const QString& s, const QString& find, const QString& replacement) const;
    QString ConvertMD5(const QString& s) const;
    QString IIF(bool BoolExpression, const QString& True_Res, const QString& False_Res) const;
    QString Eval(const QString& Expr);
    QString Lpad(const QString& str, int Width, QChar padChar) const;
    QString Rpad(const QString& str, int Width, QChar padChar) const;
    // The parameter names (":name" markers) of a statement after its macros are expanded, joined
    // by ","; the statement is parsed by a dataset of its own, taken from dbm and freed again.
    QString ExtractQueryParams(const QString& sql);
    // Words of 1 to 9 digits on the lakh and crore scale; "" and a log line for longer texts.
    QString NumToWords(const QString& digits);
    // Words of a whole amount on the million scale.
    QString NumToWordsMillion(const QString& digits);
    // An amount in words with "Rupees" and "Paise"; "" for zero and, with a log line, for
    // amounts the word tables cannot spell (negative, or too long for the lakh scale).
    QString AmtWord(double Act_Num);
    QString CurrAmtWord(double Act_Num, const QString& CurcyName, const QString& SubCurcyName,
                        bool MRep, int DecWidth);
    // ---- end of number and text built-ins ----

    // ---- date and time built-ins ----
    // Runs the date or time built-in of that (lower-case) name; false for other names.
    bool CallDateBuiltin(const QString& name, const TParamArray& a, QString& result);
    QString DTOC(TDateTime PDate);
    TDateTime CTOD(const QString& PDate);          // the current date-time when PDate is no date
    QString MandY(TDateTime PDateTime);            // "mmm yyyy"
    QString CMonthYear(TDateTime Dt);              // "mmmm yyyy"
    TDateTime AddToDate(TDateTime Dt, int count);
    TDateTime AddToMonth(TDateTime Dt, int N);     // the day clamps to the new month's last day
    TDateTime LastDayOfMonth(TDateTime Dt);
    // The date of y-m-d; an invalid day falls back by up to three days, each failure logged.
    TDateTime ValidEncodeDate(uint16_t y, uint16_t m, uint16_t d);
    double DaysElapsed(const QString& D1, const QString& D2);
    double TimeElapsed(const QString& T1, const QString& T2);   // hours + minutes / 100
    QString AddToTime(const QString& Timestr, double AddTime);
    int Days360(TDateTime StartDate, TDateTime EndDate, const QString& Method);
    int NetWorkDays(TDateTime StartDate, TDateTime EndDate, int Holidays, const QString& Method);
    // ---- end of date and time built-ins ----

    // ---- file, cipher, query, posting and planning built-ins ----
    // Replaces each macro "{name}" of a statement by the value of the variable name; values that
    // hold macros are expanded in turn. Raises "Invalid sql <text>" for a "{" without a later "}",
    // and for macros that keep expanding (a value that reproduces its own macro). Values are
    // inserted as they stand: macros exist to build statement text; values that must not change
    // what a statement does go in as ":name" parameters (ReplaceParams).
    QString ExpandSQLMacros(const QString& text);

    // ---- named queries and SQL built-ins (UParse_sqlbuiltins.cpp) ----
    // Runs the query, export and procedure built-ins of that (lower-case) name; false for others.
    bool CallSqlBuiltin(const QString& name, const TParamArray& a, QString& result);
    // Expands Q's macros and binds each ":name" parameter of its statement to the variable of
    // that name with the variable's type letter (an empty number as "0"; an unknown name as an
    // empty text without a letter). Values are always bound, never written into the text.
    void ReplaceParams(TXDS* Q);
    // Registers the columns of the statement's rows as variables: "true"/"t" each column by its
    // name and type (direct mode, also kept in MemVarList/MemValList/MemTypeStr), otherwise the
    // rows' varname, varvalue and vartype columns.
    void SQLRegVar(const QString& SQLText, const QString& Direct);
    void FireSQL(const QString& name, const QString& statement);
    QString SQLGet(const QString& name, const QString& field);
    QString FindRecord(const QString& name, const QString& field, const QString& value);
    QString GetDelimitedStr(const QString& select, const QString& field, const QString& delimiter);
    // ---- end of named queries and SQL built-ins ----

    // ---- statement lists, procedures, result files (UParse_sqlexport.cpp) ----
    // Each returns "" or the error text of the first failure.
    QString BulkExecute(const QString& s);
    QString SaveSqlResult(const QString& sqltext, const QString& filename, const QString& delimitchar);
    // Always "false"; outputs reach the script as character variables, failures the error log.
    QString doStoredProc(const QString& name, const QString& invars, const QString& outvars);
    void ExportSQL(const QString& select, const QString& format, const QString& fileName,
                   const QString& delimiter, const QString& withHeader);
    // ---- end of statement lists, procedures, result files ----

    // ---- file, spreadsheet, cipher and cache built-ins (UParse_files.cpp, UParse_sheets.cpp) ----
    bool CallFileBuiltin(const QString& name, const TParamArray& a, QString& result);
    // Saves the active sheet of a workbook (.xlsx, or the older binary .xls) as comma-separated
    // values; failures are reported (trace and error log), never raised.
    void ConvertExcelToCSVFile(const QString& eFilePath, const QString& eFileName, const QString& tfilepath,
                               const QString& tfilename);
    // ---- end of file, spreadsheet, cipher and cache built-ins ----

    // ---- auto-number posting (UParse_autonumber.cpp) ----
    // Gives the auto-numbered field of arec its value (the next number of its sequence row, or
    // the parent form's value for a record that is not "auto"), leaves it in arec->Value and
    // writes it into the form row. The number is taken under the sequence row's lock: in the
    // caller's transaction, or in one of its own (committed at the end) when there is none.
    void AutoGenPost(pAutoGenRec arec, TMvProvider* mvr);
    // The next value of the form field's sequence row; "" when there is none. Runs in the
    // caller's transaction: the row stays locked until that ends.
    QString NextSequenceNumber(pAutoGenRec arec, TMvProvider* mvr);
    // The next value of the dynamic-prefix row of arec->Prefix, inserting the row on first use.
    QString GetPrefixFieldValue(pAutoGenRec arec, TMvProvider* mvr);
    // The value the parent form's auto-numbered field received earlier in the session.
    QString ParentAutoGenValue(pAutoGenRec arec, TMvProvider* mvr);
    pAutoGenRec autorec = nullptr;     // the record of the last AutoGenPost
    // ---- end of auto-number posting ----

    // ---- table construction and posting (UParse_tables.cpp) ----
    // Runs constructtable, posttotable, verifytree, setdeps and buildtreelink; false for others.
    bool CallTableBuiltin(const QString& name, const TParamArray& a, QString& result);
    // Creates the table from the definition select s (rows: name, type letter, width, decimals),
    // or adds the missing columns to an existing one and, after a Yes to the question, replaces
    // a column whose type letter changed. Failures are logged (and shown unless running as a
    // service) and end the call without raising.
    void ConstructTable(const QString& s, const QString& tablename);
    // The column definition: the name followed by the dialect's type text for the letter.
    QString SQLColumnType(const QString& name, const QString& letter, int width, int decimals) const;
    // The definition letter of a column of that field type ("" for types outside the table).
    static QString FieldTypeLetter(TFieldType t);
    // Writes the variables into the row of table that the search fields find, or into a new row
    // with a new record id (unless the table's no-append flag is "T").
    void PostToTable(const QString& table, const QString& searchFields, const QString& noAppend);
    // The message of the first failed check of the account tree prefix + "tree"; "" when it holds.
    QString VerifyTree(const QString& prefix);
    // Recomputes the dependants list (deps) of every changed (dirty) row of the table.
    void SetDeps(const QString& table);
    QString NoAppend;                  // the no-append flags of the last posttotable
    // ---- end of table construction and posting ----

    // ---- planning built-in and remainder (UParse_planning.cpp) ----
    // The material requirements run between two dates, with the host's progress receiver; raises
    // on failure. The planning layer sits above this one: whoever embeds the evaluator with it
    // (the transaction evaluator) sets the runner; without one domrp is not available.
    using TMRPRunner = std::function<void(TDateTime StartDate, TDateTime EndDate, const TOnSetProgress& progress)>;
    TMRPRunner MRPRunner;
    // Runs domrp and mod; false for other names.
    bool CallPlanningBuiltin(const QString& name, const TParamArray& a, QString& result);
    // Plans the demand between start and end; a blank date takes the first or last demand date.
    // A failing run is logged and swallowed.
    void DoMRP(const QString& start, const QString& end);
    // The remainder of the division truncated toward zero (the sign of the dividend).
    static int Modulo(int dividend, int divisor);
    // ---- end of planning built-in and remainder ----
    // ---- end of file, cipher, query, posting and planning built-ins ----

protected:
    // Character sets of the scanner.
    QString Operators;
    QString Delimiters;
    QString numbers;

    // Registry and scanning.
    QList<PFunctions> ValidFncList;
    QList<PFunctions> FncList;         // pending calls, innermost last
    QString Bracket;                   // "F" for a call's name, "(" per open bracket
    QStringList ExpList, ExpTypeList, NewExprTypeList;
    int ExpIndex = 0;
    int StrCount = 0;
    bool DynamicCompute = false;       // set by Eval: evaluate the result again
    QStringList FunList, FunTypeList, StkList, StkTypeList, Cpf;
    int ExpStrPos = 1;

    // Prepared expressions.
    pPrep prep = nullptr;
    pPrep fprep = nullptr;
    QChar CallType = u'n';             // "n" normal, "p" preparing, "e" evaluating prepared
    QList<pPrep> PrepList;
    int Prepnum = 0;

    // Line script.
    QStringList loops, loopcond;

    // Trace and log through the settings object.
    void Trace(const QString& line) const;
    // Whether a traced line goes anywhere; lines need not be composed otherwise.
    bool Tracing() const;
    // True while the running evaluation handles results of the cipher built-ins: values must stay
    // out of traces and logs.
    bool HandlesSecrets() const { return maskTrace_; }
    void LogError(const QString& routine, const QString& message) const;

    // Bodies written inside the dispatcher and the host events; false for other names.
    bool CallCoreBuiltin(const QString& name, const TParamArray& a, QString& result);
    // A new dataset on the session's connection, owned by the caller; raises without a session.
    std::unique_ptr<TXDS> NewDataset(const QString& name);
    // The held query of that name (case counts); null when none.
    THeldQuery* HeldQuery(const QString& name);
    // A path a file built-in was given: "\" read as "/"; a path whose ".." parts lead out of the
    // project's folders (the start folder, or the current folder when there is none) raises.
    QString ScriptPath(const QString& path) const;
    // One failure of a file built-in: the text as a trace line and as an error-log line.
    void Report(const QString& text) const;
    // The file built-ins with bodies of their own (UParse_files.cpp).
    void CloneDir(const QString& source, const QString& target);
    void XCopyFile(const QString& source, const QString& target, const QString& flag);
    void XCopyDir(const QString& source, const QString& target);
    QString GetCsvHeader(const QString& fileName);
    // Copies the files (not the folders) of sourceFolder into targetFolder, overwriting. A file
    // that fails is traced and logged and the copy goes on; a target name over 255 characters
    // raises and ends the copy. copied receives the targets that did not exist before.
    void CopyFolderFiles(const QString& sourceFolder, const QString& targetFolder, QStringList* copied);

    // Scanning and evaluation.
    void BeginStringLiteral();
    void EndStringLiteral();
    bool IsFunction(const QString& word);
    void FoldFunctionCalls();
    void AddCallArgument(const QString& text);
    QString CallPendingFunction();
    void ClearPendingCalls();
    QString EvaluateItems(QStringList& items, QStringList& types);
    void InfixToPostfix(QStringList& items, QStringList& types);
    static int InputPrecedence(const QString& item);
    static int StackPrecedence(const QString& item);
    QString EvaluatePostfix(const QStringList& postfix, const QStringList& types);
    static bool IsOperator(const QString& item);
    QString ApplyOperator(QString left, QString right, QChar op, QChar type);

    // The operand stack of EvaluatePostfix and the prepared runs.
    void BeginOperands();
    void PushOperand(const QString& text);
    void PushOperand(const QString& text, double num);
    void ApplyTopOperands(QChar op, QChar type);
    QString OperandsResult();
    QString OperandText(const TOperand& o) const;
    double NumberOperand(TOperand& o);
    void SetNumberResult(TOperand& target, double v);
    // Val of a text that Val reads as it stands (no separator to remove, nothing to cut); false
    // for any other text and for one that is no number.
    bool PlainNumber(const QString& s, double& out) const;

    // Prepared expressions and request parameters.
    void BindPreparedVariables(int handle);
    void BuildPreparedItems(int handle);
    QString RunPreparedStep(TPrep& step);
    bool RecordParamUse(const QString& word);
    void ClearPrepared();

    // Auto-number posting: the form-row writer and the sequence readers, made on first use.
    std::unique_ptr<TXDS> ModTable, QSeq, QLockSeq;
    // Table posting: one dataset per posted table (named after it, its query built once), the
    // writer, and the search fields each table's query was built with.
    std::vector<std::unique_ptr<TXDS>> CopyTables;
    TXDS* CopyTable = nullptr;
    std::unique_ptr<TXDS> CopyPost;
    QMap<QString, QString> CopyRecordIds;
    void PrepareCopyTables(const QString& tables);
    void PostCopyTables(const QString& tables);
    TXDS* GetCopyTable(const QString& name);
    // True when the table exists (its description opens on ds, which stays open); logged, never raised.
    bool TableFound(const QString& table, TXDS& ds);
    // The variables expr refers to, found by evaluating it while an evaluation is in progress
    // (a built-in's): the caller's scanner state is put aside and restored.
    QStringList VariablesUsedAside(const QString& expr);

private:
    std::unique_ptr<TGeneralFunctions> ownSettings_;
    bool maskTrace_ = false;           // the evaluation handles secrets: keep values out of traces
    bool lastEvalMasked_ = false;      // the last evaluation handled secrets
    QSet<int> secretVars_;             // variables that hold results of the cipher built-ins
    QSet<int> secretNames_;            // variables whose names look secret (IsSecretName)
    std::vector<TOperand> operands_;
    QChar numberDs_;                   // number settings the operand numbers were read under
    QString numberTs_;
    unsigned numberEpoch_ = 0;
    bool numbersKeepText_ = false;     // a number result may stand for its text

    void StartPass(const QString& expr);
    // Scans Expression; with lookup false only collects the finished words (not literals).
    void ScanExpression(bool lookup, QStringList* words);
    void FinishWord(bool lookup, QStringList* words);
    void AddItem(const QString& text, const QString& type);
    void RestoreCharacterSets();
    // A variable's value as the trace shows it: "****" for a result of the cipher built-ins, and
    // for a value that is not empty of a variable whose name looks secret (IsSecretName). An
    // evaluation that reads either kind keeps its result out of the trace too.
    QString TraceValue(int varIndex, const QString& value) const;
    bool EvaluateScriptLine(const QString& expr);
    void RunScript(int startpos);
    int SkipLoopBody(int whileLine);
    void DropPreparedFrom(int index);
};
