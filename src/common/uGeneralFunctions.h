// TGeneralFunctions: the settings and session object of one database session (reached by every
// business object as `gf`), the records and enumerations shared beside it, and the general helper
// library. The helpers live in uGeneralFunctions_<area>.cpp files, one per area; each area keeps
// its declarations in its own section below.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include <QByteArray>
#include <QList>
#include <QVector>
#include <cstdint>

#include "RtlDateTime.h"
#include "RtlExceptions.h"
#include "RtlFormat.h"
#include "TStringList.h"
#include "XmlDoc.h"
#include "sql/FieldType.h"
#include "uDoDebug.h"

// ---- shared records and enumerations ----

class ClientDataSet;    // the in-memory client dataset of the platform layer (cds/ClientDataSet.h)
using TClientDataSet = ClientDataSet;
class THTTPRIO;         // the SOAP client of the thin-client and application-server services
class QFont;            // fonts of the look-and-feel helpers (Qt Gui, above this layer)

// How a pick-list search text matches a value: at the start, anywhere, at the end, not at all.
enum TPickListMode { plmStartwith, plmAnywhere, plmEndsWith, plmNone };

// One field value handed between business objects.
struct TFieldData {
    QString Value;
    QString OldValue;
    QString datatype;   // a type letter
    QString table;      // the table of the field
    double id = 0;      // record id
    double oldid = 0;   // previous record id
};
using pFieldData = TFieldData*;

// One auto-numbered field value of the current transaction, kept in AutoGenData.
struct TAutoGenRec {
    QString Transid;
    QString FieldName;
    QString Prefix;
    QString Schema;
    QString TableName;
    QString RType;
    QString Expression;
    QString SQLString;
    QString MemNo;
    QString ParentTransid;
    QString ParentFldName;
    QString Value;
    QString PrefixField;
    double RecordId = 0;
    int Rowno = 0;
    std::unique_ptr<TStringList> ParentList;   // when the record has one
    bool Active = false;
    bool RecordidUpdated = false;
};
using pAutoGenRec = TAutoGenRec*;

// A language and its character set.
struct TTransRec {
    uint16_t Lang = 0;
    uint16_t CharSet = 0;
};
using TTransRecArray = QVector<TTransRec>;

// The kind of a transaction packet: new, deleted, cancelled.
enum TSend { NewTran, DelTran, CancelTran };

// Receives the text of every statement that a dataset executes.
using TUpdateChanges = std::function<void(const QString& SqlText)>;

// ---- end of shared records and enumerations ----

class TGeneralFunctions {
public:
    TGeneralFunctions();
    virtual ~TGeneralFunctions();
    TGeneralFunctions(const TGeneralFunctions&) = delete;
    TGeneralFunctions& operator=(const TGeneralFunctions&) = delete;

    // ---- fields: session, dialect profile, settings ----

    // Trace and logging.
    std::unique_ptr<TDoDebug> DoDebug;   // the session's trace and error log
    QString Mvr_logstr;                  // prefix of every error-log line (see LogError)
    bool IsService = false;              // inside a service host: database errors are raised
    bool TraceAppLoad = false, trace_servicesql = false, chkdebug = false, Mvr_Molvarlog = false;
    int dbtimetaken = 0, sqltimetaken = 0, dbconnectiontime = 0;   // milliseconds

    // Identity and session.
    QString username;
    int userid = 0, usercategoryid = 0, UserLevel = 0, LoginLevel = 0;
    QString usergroup, usergroupno, userroles, inuserroles, team, usercategory, userdepartment,
        UserType, pageaccess, proj_usergroup_cond;
    bool AcsBuild = false, AcsManage = false, AcsTools = false, AcsWorkFlow = false,
         AcsSend = false, AcsImportStruct = false, AcsLanguage = false, AcsExportStruct = false,
         AcsMolvarManager = true, AcsAppParams = false, AcsAppManager = false;
    bool KioskLogin = false, RemoteLogin = false;   // RemoteLogin: a thin-client session
    QString SessionId;
    QString d_sessionid;   // session id of thin-client requests; NowString stands in when empty
    QString AppName;       // the application (project) name, sent as mvrapp
    QString connectionname, projectname, schemaname, dbase;
    QString companyname, AppTitle, Applanguage, currlang;
    bool multilingual = false;
    QString lastlogintime, LoginSysIP, ClientIP, WinUserName, DomainName;
    QString pwd;   // the login password, kept for thin-client requests; never traced
    QString MailFrom, MailHost, MailPort, MailUserId, MailPassword;

    // Paths, versions and run mode.
    QString StartPath;   // the start folder, ending with a path separator
    QString exepath;     // the program folder (driver libraries, password files)
    QString MolvarPath, tarvopath, dbrep, crrep, PktFolder, ReportPrintPath;
    QString fileverno, appverno, exeverno, verno, AppVarComments;
    bool RunMode = false, AppTerminate = false;

    // Dialect profile and database behaviour (filled when a connection opens).
    QString SQLLower;        // "lower" or "lcase"
    QString SqlNull;         // the null function
    QString forupdate;       // the row-lock clause
    QString dbdateformat;    // the date format of date literals
    QString DbDateString;    // the date-literal template with its ":value" place-holder
    QString nullcds;         // the blank-row query
    QString remotedbType;    // the database type of a thin-client session
    QString currencytable;   // the currency table as written in SQL
    QString MsSql_Unicode_Char;   // "N" for Unicode literals on MS SQL, else empty
    QString postgre_search_path;
    bool lowercase_tablenames = false;
    QString dbmflag;         // "mvrman", "mvrmandrop" or empty
    int defaultdbtimeout = 30;
    bool ReConnectDB = true;
    bool RaiseErrOnDBReconnect = false;
    bool ServiceReconnected = false, SysCrossDate = false, ConnectRestDll = false,
         Mvr_LockOnRead = false;
    int Mvr_Timeout = 0;
    QString sql_query;       // the last statement opened, for error reports
    bool MvConstraintExist = false;
    double OraErrFrom = 0, OraErrTo = 0;

    // Record ids, serials and counters.
    int SiteNo = 0;
    int SesCount = 0;          // the session's connection number
    int remoteConnectNo = 0;
    double LastConnectNo = 0;
    bool NewGen = false;
    double GlobalSerialNo = 0; // the session serial counter
    int MaxSiteNo = 999;
    int LenMaxSiteNo = 0;
    double MaxConnectNo = 9999;
    double MaxLastNo = 999999999;
    int MaxRecid = 0;
    int nownum = 0;
    QString lastnowstring;
    QString numbers = QStringLiteral("0123456789");   // the characters that count as digits

    // Separators, dates and currency.
    TFormatSettings ShortDateFormat;   // this object's own format settings
    QString DummyDate;                 // "01<sep>01<sep>1900"
    QString LocDecimalSeparator = QStringLiteral(".");
    QString LocThousandSeparator = QStringLiteral(",");
    QString CurrencySeparator;
    QString datemode = QStringLiteral("8909mode");
    int DayLen = 0, MonLen = 0, YearLen = 0;
    TDateTime finyrst = 0, finyred = 0;
    TDateTime afinyrst = 0, afinyred = 0;
    int timezone_diff = 0;
    QString _MainCurr, _SubCurr, _Millions, currencyname;
    bool Millions = false;
    int _CurrDecimal = 0;
    double BaseCurrencyId = 0;

    // Application settings (filled when a connection opens). GlobalProps and mailprops are deep
    // copies, each held in its own document.
    std::unique_ptr<XmlDocument> AppXML;
    std::unique_ptr<XmlDocument> GlobalPropsDoc;
    XmlNode GlobalProps;
    std::unique_ptr<XmlDocument> MailPropsDoc;
    XmlNode mailprops;
    QString ReadOnly_FontColor, ReadOnly_BgColor;
    bool ShowChangePwd = false;
    bool PostAutoGen = false;
    int pwdmaxlogintry = 0, pwdexpdays = 0, pwdalterdays = 0, pwdminchars = 0, pwdprevnos = 0,
        pwdexpdayswithin = 0;
    bool pwdalphanum = false;
    bool pwd_AES = false;

    // Local settings and lists of the front end.
    std::unique_ptr<XmlDocument> MvProps;   // the local settings document ("mvprops.xml")
    XmlNode LocalProps;                     // the root element of MvProps
    std::unique_ptr<XmlDocument> WebAppConXML;
    QString structGetFrom, structSetTo;
    QString listvieworderby, selectTable;
    int pagination_pageno = 0, pagination_pagesize = 0, pagination_totalrows = 0;
    TPickListMode PickListMode = plmAnywhere, FormLevelPickListMode = plmAnywhere,
                  CompLevelPickListMode = plmAnywhere;
    bool bIsRivlet = false;
    bool bIsBelow9x = false;
    bool IsGetStruct = false, MvrLocalDB = false;
    bool DisplayTotRows = true, GetTotalRowsForWeb = false, IViewSQLPagination = false,
         PerfIview = false, MobileWSFlag = false, FastDataFlag = false;
    bool mvpublish = false, PublishMvprops = false, Mvhelp = false;

    // Look and feel. The fonts belong to the look-and-feel helpers; this object only points.
    QString AppFontName, AppFontCharSet;
    int AppFontSize = 0;
    QFont* AppTitleFont = nullptr;
    QFont* Toplinkfont = nullptr;
    QFont* Titlefont = nullptr;
    QFont* ToolbarFont = nullptr;
    QFont* Textfont = nullptr;
    QFont* RibbonFont = nullptr;
    QFont* Gridfont = nullptr;
    QString Skinname, Background, ForeColor, GridHead, Fonttype, Bordercolor, Toolbarcolor,
        TBStartcolor, TBEndColor, PaginationPanelColor, ButCaps, GridColorfromGUI, GFontProps;
    QString HeadColor, GridHeadColor, HeadFont, GridHeadFont, ContainerColor, GridOddRowColor,
        GridEvenRowColor, defbackcolor;
    bool DFont = false, biDirectional = false;
    int Zoomvalue = 0, menu_pnl_width = 0;
    TClientDataSet* AppfontCDS = nullptr;   // the application's font table; not owned
    std::unique_ptr<TStringList> Registered, BtnActions;   // created by their first user

    // Thin client and local datasets.
    QString URL, wsdl, mvrservice, mvrport, structURL, dataURL;
    THTTPRIO* POSHTTPRio = nullptr;   // SOAP clients: set and owned by the thin-client layer
    THTTPRIO* AMSCall = nullptr;
    THTTPRIO* AESCall = nullptr;
    THTTPRIO* AMSDataCall = nullptr;
    int iHTTPReceiveTimeoutInMs = 0;
    QString RemoteProject, Mvr_ServiceCallType, MvrDbDirPath;
    // The local-dataset configuration; owned. Created empty (no fields, closed) with the object.
    std::shared_ptr<TClientDataSet> LDS_Config_CDS;
    TStringList localDataSetNames, LocalDataSetNamesWithDTime, LDSAutoGenList,
        LDSUniqueStructFieldList, LDSTstructDataList;
    TStringList LDSKeys;   // filter keys of local datasets (name=comparison)
    QString LocalDataSet, LocalDataSetDTime, LDSAutoGen, LDSUniqueStructFields, LDSTstructData;
    QString LDSLocalPath, LDSDownloadPath, LDSUploadPath, LDSHoldPath, LDSArchivePath,
        LDSConfigPath;
    QString NYKPingPath, NYKUploadPath, NYKDownloadPath, NYKRequestFilePath;
    bool EnableNoLds = false, IsForValidation = false, IsLDSDirectSave = false,
         bShow_OFFLINE_Msg = false, bStartNYKWithMolvarThinClient = false,
         CallGetOutputFormat = false, bSilentNYKStart = false, bIsPOSscreenActive = false,
         bEnablePOSLog = false;
    bool IsPOSCSVExport = true, bDoNYKPingCheck = true;
    int nNYKInterval = 0;

    // Form transactions and evaluator state.
    std::unique_ptr<TStringList> AppVars, UserVars;   // name=value lines, assigned by hosts
    QString AppVarTypes;
    TDateTime AppVarsLoadDateTime = 0;
    std::unique_ptr<QList<pAutoGenRec>> AutoGenData;   // owns its records
    int AutoMemNo = 0;
    std::unique_ptr<TStringList> GlobalVarsInSqlParams;
    TStringList SQLValuePair;
    std::unique_ptr<TStringList> srlKeyWords;   // built by the first keyword look-up
    bool NewTrans = false, CopyTrans = false, IsRapidPost = false, FillAllFields = false,
         EvalCopy = false, mvrdataexchange = false, IcompChanged = false, TcompChanged = false,
         GenMapTrans = false, ForRepostGenMaps = false, breakonerror = false,
         ConfigTblFound = false, SaveAllImagesInDB = false, UsedQuotedStr = false,
         MutexFlag = false;
    int TransCheckCount = 0, totalmsg = 0, readmsg = 0, dtopint = 0;
    QString ErrorInActionExecution, execActName, RecordLockedBy;
    QString defstrtrns;   // the comma list of system structures

    // Network drive and key-value store.
    bool IsConnectMap = false;
    QString Mvr_MapDriveLetter, sMapUserName, sMapPassword;
    QString RedisHost, RedisPwd;
    int RedisPort = 0;
    QByteArray WebRedisHost, WebRedisPwd;
    QString redis_errmsg;

    // ---- end of fields ----

    // ---- local settings store, serials, record-id widths, Boolean texts ----

    // Local settings ("mvprops.xml"). LoadLocalSettings reads the document into MvProps and
    // LocalProps (a missing file raises EFOpenError; an empty file counts as "<root/>").
    void LoadLocalSettings(const QString& fileName);
    // Writes one local setting (name lower-cased) and saves the whole document to
    // StartPath + "mvprops.xml".
    void SetRegistry(const QString& RegistryString, const QString& KeyValue);
    // The text of the child of LocalProps named exactly RegistryString; "" when absent.
    QString GetRegistry(const QString& RegistryString) const;
    // The text of the child of GlobalProps named exactly propname; "" when absent.
    QString GetGlobalProperty(const QString& propname) const;
    // StartPath joined with a file name (the current folder while StartPath is empty).
    QString StartPathFile(const QString& name) const;

    // Three-character prefix of an option type; "RGW" for any unknown type.
    static QString GetOptionNamePrefix(const QString& OptionType);
    // Virtual-key code of a function-key name ("f2".."f10", "f12"); 0 otherwise.
    static uint16_t GetKeyCode(const QString& KeyString);

    // Session serials: SesCount padded to 3 digits, then the incremented GlobalSerialNo padded
    // to 5 digits. GenerateNumber and Gen_id give the number, GetNumber the text.
    double GenerateNumber();
    QString GetNumber();
    // prefix followed by the next serial's number as GenerateNumber gives it, written without
    // decimals ("xds" and the serial "00000001" give "xds1"); draws the serial as GetNumber does.
    QString NextSerialName(QLatin1StringView prefix);
    double Gen_id(const QString& TableName, int Incr);
    // Time-based unique text: yyyymmddhhnnss, the per-second counter (4 digits), SesCount (4
    // digits), SiteNo (LenMaxSiteNo digits). NowStringAt takes the local time to use.
    QString NowString();
    QString NowStringAt(TDateTime now);
    // Derives LenMaxSiteNo, MaxConnectNo, MaxLastNo and MaxRecid from MaxSiteNo.
    void SetConnectVariables();

    // Booleans of settings: "t" and "f"; only "t" or "T" reads as true.
    static QString Bool2Str(bool f);
    static bool Str2Bool(const QString& s);

    // Appends "<Mvr_logstr>\<unit>\<routine> - <message>" to the error log.
    void LogError(const QString& unit, const QString& routine, const QString& message);

    // ---- end of local settings store ----

    // ---- text and number helpers ----
    // Fields of delimited text (1-based; a missing or empty field gives "").
    static QString GetNthString(const QString& SrcString, int StrPos);
    static QString GetNthString(const QString& SrcString, int StrPos, QChar Separator);
    static QString GetNthString(const QString& SrcString, int StrPos, const QString& Separator);
    static std::unique_ptr<TStringList> SplitString(const QString& S, const QString& Delimiter);
    static QString GetQuotedStr(const QString& DelimitedStr, const QString& Delimiter);
    static QString GetValueFromStringList(const QString& InputStr, const QString& ValSide);
    static int CountNumberOfComma(const QString& FieldValue);
    static int GetSeperatorCount(const QString& SrcStr, QChar Seperator);
    static int PosOfLastSeperator(const QString& Str, const QString& Seperator);
    static int SubStringOccurences(const QString& subString, const QString& sourceString,
                                   bool caseSensitive);
    static QString ReadFileName(const QString& FileWithPath, QString& pFilePath);

    // Padding and repetition; padding never cuts a longer text.
    static QString Pad(const QString& S, int MaxLength, QChar c);
    static QString RightPad(const QString& S, int MaxLength, QChar c);
    static QString LeftPad(const QString& S, int MaxLength, QChar c);
    static QString AddString(const QString& str, int RepeatTime);
    static QString RepeatString(const QString& s, int n);

    // Replacing and removing characters.
    static QString FindAndReplace(const QString& S, const QString& FindWhat, const QString& ReplaceWith);
    static QString RemoveSpecificChar(QChar ch, const QString& S);
    static QString RemoveAmpherSand(const QString& PString);
    static QString RemoveSlash(const QString& PString);
    static QString RemoveSpace(const QString& PString);
    static QString RemoveExtraSpaces(const QString& PString);
    static QString TrimToSingleSpace(const QString& s);
    static QString ReplaceSpecialChars(const QString& sVal);
    static QString ReplaceInvalidFileNameChars(const QString& FileName);
    static QString FormatXmlString(const QString& str);
    static QString DoubleQuotedStr(const QString& S);

    // Number text with the session's separators.
    QString InsertCommas(const QString& Value) const;
    QString InsertSeparator(const QString& S) const;
    QString RemoveCommas(const QString& S) const;
    QString RemoveSeparator(const QString& S) const;
    QString FormatValue(const QString& value, int Declen) const;
    QString MakeFormatString(int Width, int Decimals) const;
    int strtointz(const QString& s) const;
    double strtofloatz(const QString& s) const;
    TDateTime strtodtz(const QString& s) const;
    static double GetNumericVerNo(const QString& verno);
    QString IsEmptyValue(const QString& Value, const QString& DataType) const;
    bool Isnumeral(const QString& s) const;

    // Rounding: RealRound and PRound round half away from zero on the decimal value;
    // RoundEx rounds ties to even.
    double RealRound(double num, int d) const;
    double PRound(double num, int d) const;
    static double RoundEx(double AInput, int APlaces);

    // Character-class checks.
    static bool IsAlphaNumeric(const QString& s);
    static bool IsAlphaNumeric(const QString& s, const QString& schar);
    static bool AlphaNumericCheck(const QString& s);
    static bool IsValidEmailid(const QString& Mailid);
    static bool CheckMatch(const QString& matchstring, const QString& value);
    static int ConvertCRCNo(int Total);

    // Moves Q to the first row whose field FName, read as a number, equals FValue exactly; false
    // with Q at its end when there is none. A closed dataset or an unknown field raises
    // EDatabaseError, a text value that is not a number EConvertError.
    static bool QueryLocate(TClientDataSet& Q, const QString& FName, double FValue);

    // ---- end of text and number helpers ----

    // ---- dialect date literals and date helpers ----

    // The value text of a date-time for a database dialect (bound values and written field values).
    QString ConvertToDBDateTime(const QString& dbtype, TDateTime Dt);
    // An SQL expression that yields the date-time in the dialect.
    QString ConvertDateTime(const QString& dbtype, TDateTime Dt);
    // The opening of a trimmed lower-case expression; the caller appends the column and "))".
    QString SQLTrimLower(const QString& dbtype);
    // A dialect's date text ("2024-03-12" for mysql) written with the local short date pattern.
    QString ToShortDateFormat(const QString& dbtype, const QString& MyDate);
    // A partly typed date completed from today's date (missing day, month or year).
    TDateTime GetAutoFilledDate(const QString& ADate);
    // An eight-digit yyyymmdd text as a date in the default rendering.
    QString GetFormatedDate(const QString& dtStr);
    // "Sun" .. "Sat", whatever the locale.
    QString GetDayOf(TDateTime DT);

protected:
    bool IsValidDateText(const QString& text);
    // Splits a typed date into parts behind `separator`; a missing part reads "X".
    QString CompleteDateParts(const QString& text, QChar separator);

public:
    // ---- end of dialect date helpers ----

    // ---- filter-to-expression builders ----

    // A condition stated as field, type letter, operator in words and values, written as an
    // expression-language conditional that yields {T} or {F}.
    QString ConvertToExpr(const QString& fldname, const QString& dtype, const QString& op,
                          const QString& fldvalue, const QString& fldvalue1);
    // The same condition without the conditional around it.
    QString GetCondStr(const QString& fldname, const QString& dtype, const QString& op,
                       const QString& fldvalue, const QString& fldvalue1);
    // "amount Greater Than 100" as "amount -iif (...)".
    QString ConvertToExprSet(const QString& exprstr);
    // Removes every "{dynamicfilter...}" marker, in any letter case.
    QString RemoveDynamicFilterCBraces(const QString& Input);
    // The texts between braces, joined by ",".
    QString getValueBetweenCurlyBraces(const QString& dccaptionStr);

    // ---- end of filter builders ----

    // ---- names, keywords, variables and code tables ----

    // System variables and default field names: true when ";" + lower-cased S + ";" occurs in
    // the semicolon-delimited list (so "username;recordid" counts too).
    static bool IsSysVar(const QString& S);
    static bool IsDefaultFldName(const QString& S);
    // SQL words and the expression language's function names, without regard to letter case;
    // builds srlKeyWords on the first call.
    bool IsKeyword(const QString& fname);
    // True when AppVars is not loaded or one of its lines has the name S.
    bool IsAppVar(const QString& S) const;
    // "" for a valid field or variable name, otherwise the reason: "Space not allowed.",
    // "Special characters not allowed." (anything but a-z, A-Z, 0-9, "_" and "."), "Should not
    // begin with number.", or with allowed, "Should not allow more than <allowed> characters".
    // An empty name gives "": whether a name is required is the caller's check.
    static QString isValidName(const QString& nm);
    static QString isValidName(const QString& nm, int allowed);
    // The category of a dataset field type: "Character", "Numeric", "Date", "Text", "Image",
    // "Unknown", or "" for the types outside those groups (Boolean among them).
    static QString GetDataType(TFieldType fldDataType);
    // Workflow status texts of the codes 0-5 and 9; "" for any other code, -2 for any other text.
    static QString GetWFString(int stint);
    static int GetWFInt(const QString& stat);
    // Pick-list search modes: the letters "s", "c", "e", their captions and the search pattern
    // with "%" wildcards. plmNone takes FormLevelPickListMode, then PickListMode.
    static QString GetPickListModeValue(TPickListMode plMode);
    static TPickListMode GetPickListMode(const QString& smode);
    static QString GetPickListModeItem(const QString& smode);
    QString GetSearchValue(TPickListMode plmode, const QString& SrchVal) const;
    // Records in GlobalVarsInSqlParams the application variables that the dataset's parameters
    // name (looked up as named, lower-cased, upper-cased), "username" falling back to the
    // session's user; nothing without a dataset or parameters, or while MobileWSFlag is set.
    void GetUsedGlobalVarsInSqlParams(class ClientDataSet* SqlCds);
    // Records in GlobalVarsInSqlParams the application variables (and the user name) that an
    // expression mentions (plain substring test); nothing while MobileWSFlag is set.
    void GetUsedGlobalVarsInExpr(const QString& fld_expr);
    // The recorded variables as {"n":"<name>","v":"<value>"} objects joined by commas; a double
    // quote is written "^^dq", backslashes and control characters are escaped as in JSON.
    QString GlobalVarsInExprAndSqls() const;
    // Whether an error text reports a lost or refused PostgreSQL connection.
    bool IsDBErrMessage(const QString& sErrMsg);
    // Frees the auto-number records; with DelModRec false the records of type "mod" stay.
    void ClearAutoGenData(bool DelModRec);


    // ---- end of names and keywords ----

    // ---- XML node helpers and small settings files ----

    // The first element child of N named exactly Name that has the attribute Attr with the value
    // Value (exact comparisons); a null node when there is none.
    static XmlNode SeekNode(const XmlNode& N, const QString& Name, const QString& Attr,
                            const QString& Value);
    // The first element child of N named exactly Name whose text equals Value; an empty child has
    // no value and matches nothing. A child of that name holding elements raises EXmlError.
    static XmlNode SeekNode(const XmlNode& N, const QString& Name, const QString& Value);
    // The first element child of n whose name equals name, letter case ignored.
    static XmlNode FindNode(const XmlNode& n, const QString& name);
    // Sets the text of pnode's child named exactly name, appending the child when missing.
    static XmlNode writenode(XmlNode pnode, const QString& name, const QString& value);
    // A new font from the children "name", "size", "charset" and "style" (letters b, u, i, s) of
    // xnode; missing or empty children keep the defaults. A size that is no integer raises
    // EConvertError.
    static std::unique_ptr<class TFont> GetFontProp(const XmlNode& xnode);
    // The value of the pair named SearchStr in a "name=value,name=value" text (the first pair
    // when SearchStr does not occur).
    static QString GetFontProps(const QString& OrgStr, const QString& SearchStr);
    // The value of the first "name=value" line of the file whose name is key (case ignored);
    // empty when the file or the line is missing. Files without a byte-order mark are read in
    // the ANSI code page, as the program's other list files.
    static QString ReadListFile(const QString& filename, const QString& key);
    // A key of a section of the INI file IniFolder + ININame. IWrite creates the file and the
    // section; IRead gives "" for a missing file, section or key.
    void IWrite(const QString& ININame, const QString& Context, const QString& RegistryString,
                const QString& KeyValue) const;
    QString IRead(const QString& ININame, const QString& Context,
                  const QString& RegistryString) const;
    // The folder of IWrite and IRead; empty means the program's folder.
    QString IniFolder;
    // Appends "<date and time> : <message>" to the day's rapid-import error log,
    // StartPath + "RapidImportLog/MvrRapidImport_RapidImportError_<y><m><d>.log" (no leading
    // zeros). A file that cannot be opened raises EInOutError. WriteRapidImportLogAt takes the
    // local time to use.
    void WriteRapidImportLog(const QString& message);
    void WriteRapidImportLogAt(const QString& message, TDateTime now);

    // ---- end of XML helpers ----

    // ---- fonts, colours, skins, grids and layout ----
    // Widgets stand in for the original controls: a frame or windowed control is a QWidget, a
    // panel a QFrame, a speed or bitmap button a QAbstractButton, a pop-up menu a QMenu, a canvas
    // a QPainter; colours are TColor values (uGraphics.h).
    using TColor = int32_t;

    // Character-set number of a name ("russian" 204, "vietnamese" 0...); 0 for unknown names.
    static uint8_t getcharacterset(const QString& s);
    // Fills f from a font text "name,size,style,colour" (colour and style in either order); an
    // empty text gives Tahoma 8, plain, black. With lf not empty and AppFontCharSet set, the
    // application font's name and character set replace the text's.
    void LoadFont(class TFont& f, const QString& fontstr, const QString& lf) const;
    // Copies name, character set, size, style and colour of sf into tf.
    static void LoadFont(class TFont& tf, const class TFont& sf);
    // Writes "name,size,style,colour" into the attribute "font" of n, each field empty when it
    // equals the parent font's (a font equal to its parent gives ",,,").
    static void SaveFont(const class TFont& f, const class TFont& pf, XmlNode n);
    // Writes the whole font text into the attribute "font", or the attribute named Att.
    static void SaveFont(const class TFont& f, XmlNode n);
    static void SaveFont(const class TFont& f, XmlNode n, const QString& Att);
    // Fills Font from a skin font text "name,size,|Bold|Italic|Underline|Strikeout,colour";
    // a missing or bad size or colour raises EConvertError.
    static void StringToFont(const QString& sFont, class TFont& Font);
    // Replaces the seven skin fonts by new default fonts, then applies the skin file's
    // "key=value" lines (keys exact) to the skin colours and fonts. An unreadable file raises
    // EFOpenError.
    void Applyskin(const QString& color);
    // The seven skin fonts that AppTitleFont, Toplinkfont, Titlefont, ToolbarFont, Textfont,
    // RibbonFont and Gridfont point at, in that order; owned here, replaced by Applyskin.
    std::shared_ptr<class TFont> SkinFonts[7];
    // Index of a caption's standard button picture ("save as" 3); -1 for other captions.
    static int GetDefaultImages(const QString& iname);
    // Applies AppFontCharSet (kept as the widget's "CharSet" property), AppFontName and
    // AppFontSize, each when set, to the frame's font.
    void SetAppFont(class QWidget* tfrm) const;
    // Look-ups in a component-properties dataset (columns compname, compcaption, comphint and
    // name; AppfontCDS is one), scanned from its first row to the first match, names compared
    // ignoring case. Except for setColHeadings, a closed dataset raises EDatabaseError.
    // setColHeadings: the caption of the component cName; empty for no match or a closed dataset.
    static QString setColHeadings(const QString& cName, TClientDataSet& fontCDS);
    // The first column of the row whose second column is cName; empty when none is.
    static QString GetDefName(const QString& cName, TClientDataSet& fontCDS);
    // Lets cmp follow its parent's font and gives it the row's caption and hint, each when not
    // empty; "yes", or empty (cmp untouched) when no row is the component cname.
    static QString setcompprop(const QString& cname, TClientDataSet& fontCDS, class QWidget* cmp);
    // "inbox" (any case) is always allowed; any other name when a row's name is cName.
    static bool UserAccess(const QString& cName, TClientDataSet& fontCDS);
    // Registered buttons: parallel lists Registered (captions) and BtnActions, created by the
    // first registration. ButtonRegister returns the new entry's position; ButtonUnRegister
    // removes the first entry with that caption (case ignored).
    int ButtonRegister(const QString& cap, const QString& act);
    void ButtonUnRegister(const QString& cap);
    // Flattens the panel and puts one-pixel lines (tag 500) on the edges named in Edges ("l",
    // "t", "r", "b"); the bottom line is always silver. A panel that has them already is left.
    static void DrawBorder(class QFrame* pnl, TColor clr, const QString& Edges);
    // True when the object or one of its parents is exactly a QWidget (iswincontrol) or exactly
    // a QFrame (isframe); instances of derived classes do not count.
    static bool iswincontrol(const class QObject* wc);
    static bool isframe(const class QObject* wc);
    // Opens the menu just below the button (ShowPopupMenu, ShowPopupMenuB) or above it, 15
    // pixels higher for each of its items (ShowPopupMenuUp).
    static void ShowPopupMenu(class QAbstractButton* Btn, class QMenu* PopMenu);
    static void ShowPopupMenuUp(class QAbstractButton* Btn, class QMenu* PopMenu);
    static void ShowPopupMenuB(class QAbstractButton* Btn, class QMenu* PopMenu);
    // A new grid in which each data row of sg absorbs the following rows whose last column
    // begins with "1" (cell texts joined); the first column of data rows is not carried over.
    std::unique_ptr<class TStringGrid> GridConvert(const class TStringGrid& sg) const;
    // Stores "top,left,height,width" (pixels) as percentages of the parent's size, 4 decimals,
    // in the attribute "ptlhw" of n. A control without a parent raises Exception.
    static void StoreInPercentage(XmlNode n, const QString& tlhwstr, const class QWidget* wc);
    // Turns "top,left,height,width" percentages into pixels of the parent's client area.
    static QString GetTlhw(const QString& tlhwstr, const class QWidget* wc);
    // Draws ctxt clipped to PRect, aligned as the text-alignment flags say: 0 left, 6 centred,
    // 2 right; other values draw nothing. The painter stands for both canvas and device context.
    static void AlignTextinGrid(class QPainter* PCanvas, int PAlignment, const class QRect& PRect,
                                const QString& ctxt);
    // The colour between "[tc" and "tc]" (case ignored) of a format text, else "clMaroon".
    static QString SubTotalColour(const QString& FStr);
    // "#RRGGBB" of a colour, system colours resolved.
    static QString ColorToHtml(TColor DColor);
    // Right-to-left layout for the control when biDirectional is set.
    void SetBiDiMode(class QWidget* wc) const;

    // ---- end of look-and-feel helpers ----

    // ---- files, folders, versions and processes ----

    // Paths name files directly or, in their last part, by a pattern ("*", "?", "[...]"; "*.*"
    // stands for every name). Folders and files are handled through the file system only.

    // Deletes the files (never folders) that the path or pattern names; failures are skipped.
    void DeleteFilesFromFolder(const QString& PathWithPattern);
    // Read-only means without the owner's write permission; a missing path counts as
    // read-only. RemoveReadOnly gives the owner write permission and tells whether it worked.
    static bool RemoveReadOnly(const QString& FileName);
    static bool FileIsReadOnly(const QString& FileName);
    // True when the folder holds nothing but "thumbs.db" (any case), which is deleted on the
    // way; a missing folder counts as empty.
    static bool IsDirectoryEmpty(const QString& directory);
    // Removes the folder and then each parent in turn while it is empty. Never removes the
    // start folder (the current folder while StartPath is empty), anything above it, or any
    // folder outside it. Never raises.
    void DeleteDirectories(const QString& DirName);
    // Deletes the "*.res" and "*.cls" files of StartPath/Structures/<AppName>/.
    void DeleteStructureResource();
    // Runs an executable file, or hands any other file to the desktop's opener (xdg-open), and
    // waits for that process while processing events, until it ends or the application ends.
    // The program the opener starts cannot be waited for. False for a missing file, a launch
    // that fails, and an opener that reports failure.
    bool ShellExecute_WithInfo(const QString& FileWithPathName);
    // The size in bytes of a file, of the files a pattern matches, or, for a folder named
    // without an extension, of the files directly inside it (64 bits; subfolders count 0).
    static int64_t FileSize(const QString& fileName);
    // "[Compiled on <modification time of the file>" and, for the program's own file, its
    // version data: "] [File Version : <a.b.c.d>]] [Product Version : <version>][<comments>]".
    // Fills exeverno and AppVarComments from the program's version data. "" for a missing file.
    QString GetVersion(const QString& sFileName);
    // The full path of the program's executable file.
    static QString GetRealExeName();
    // Fills fl with the names of the entries matching fpath, oldest modification first.
    static void GetSortedFileList(TStringList& fl, const QString& fpath);
    // Deletes a read-only file, tracing each step; failures go to the trace and the error log.
    void DeleteReadOnlyFile(const QString& ReadOnlyFile);
    // Whether a file is in use: open by a process this user may inspect (including this one),
    // locked, or not openable for reading and writing. Cannot see files that other users'
    // processes hold or that are only mapped into memory. False for a missing file.
    static bool IsFileInUse(const QString& FileName);
    // Whether a running process has the executable name (file-name part or full path, any
    // letter case).
    static bool processExists(const QString& exeFileName);
    // Returns freed heap memory to the system and processes pending events.
    static void TrimAppMemorySize();
    // Lower-cases the table name after each occurrence of Sub_Str (a lower-case keyword with a
    // blank on each side, such as " from ") outside quoted text; line breaks outside quoted
    // text become blanks. Sub-queries and string literals are left alone.
    static QString CallChangeTableNametoLowercase(const QString& ORG_SQL, const QString& Sub_Str);
    // Replaces findstr (case-sensitive) and searches again from the start until none is left,
    // so text formed by a replacement is replaced too; when replstr itself holds findstr, one
    // pass over the text instead.
    static QString ReplaceStr(const QString& s, const QString& findstr, const QString& replstr);
    // True for a non-empty text without any of the characters " * / : < > ? \ |.
    static bool IsCleanFileName(const QString& text);


    // ---- end of files and processes ----

    // ---- ciphers, digests and encodings ----

    // The string cipher with the key of the local setting `aeskey` (the built-in key when the
    // setting is empty). Text goes through the ANSI code page; DecryptStr trims the result,
    // which drops the zero bytes that filled the last block.
    QString EncryptStr(const QString& Value) const;
    QString DecryptStr(const QString& Value) const;
    // 64 lower-case hexadecimal digits of the SHA-256 digest of the bytes.
    static QByteArray GetSHA256Str(const QByteArray& str);
    // Base64 of one byte per character, without "=" padding.
    static QString Encode64(const QString& S);
    // Decodes padded or unpadded Base64 (line breaks and blanks ignored) and writes the bytes at
    // the stream's position. Other characters raise EConvertError.
    static void DecodeB64ToStream(const QByteArray& base64, class TMemoryStream& stream);
    // New pictures owned by the caller; data that is no picture of the kind raises Exception.
    static std::unique_ptr<class QImage> PNGfromBase64(const QString& base64);
    static std::unique_ptr<class QImage> BitmapFromBase64(const QString& base64);

    // ---- end of ciphers and digests ----

    // ---- network drives, machine, user, locale ----

    // Network folders. There are no drive letters here: a folder ("\\server\share\dir",
    // "//server/share/dir" or "smb://server/share/dir") is reached through SMB with sMapUserName
    // and sMapPassword, and Mvr_MapDriveLetter only names the session's connection in the traces.
    // Without a user name or password no check is made and the answer is true. A wrong user name
    // or password (logon failure 1326) gives false; any other failure raises
    // "ErrorCode.<n> NetWorkMapping connection problem.".
    bool IsAccessiblePath(const QString& sPath);
    // Releases the session's connection; keeps its name when IsInitCall. Never raises.
    bool DisconnectMap(const QString& sPath, bool IsInitCall);

    // The machine, its addresses and the logged-on user.
    static QString GetLocalSystemName();
    // The first address of the machine's interfaces: a non-loopback IPv4 address when there is one.
    static QString GetIP();
    // The first IPv4 address the machine's host name resolves to; "No. IP Address" on failure.
    QString GetIPAddress();
    // The user name of the process's user; "Unknown" when the system has none.
    static QString GetUserFromWindows();

    // Fills LocDecimalSeparator and LocThousandSeparator from the locale; a CurrencySeparator
    // that differs from the locale's thousands separator replaces it and installs new
    // process-wide FormatSettings (thousands CurrencySeparator, decimal "," for "." else ".").
    void MvrGetLocaleInfo();

    // Local time to GMT and back with the bias of the local time zone now in force.
    TDateTime LocaleToGMT(TDateTime Value);
    TDateTime GMTToLocale(TDateTime Value);

    // True when the machine has a default route (IPv4 or IPv6); no remote host is contacted.
    static bool IsInterNetConnected();
    // The same, read from routing tables in the format of /proc/net/route and /proc/net/ipv6_route.
    static bool IsInterNetConnected(const QString& ipv4RouteFile, const QString& ipv6RouteFile);

private:
    bool ConnectMap(const QString& RemoteName, const QString& DriveLetter, const QString& UserName,
                    const QString& Password);
    QString GetDriveLetter();
    // Minutes with UTC = local time + bias.
    static int32_t GetLocalTimeBias();
    void traceMachine(const QString& line);

public:
    // ---- end of machine helpers ----

    // ---- password scrambling, session ids, crypto library ----

    // Database passwords in the scrambled digit form: the length as four digits, one four-digit
    // group per character (its code plus the code of the scramble key's character at the same
    // place), then the whole scramble key (its body and the body's length as four digits).
    // EncryptPwd raises Exception for a character whose group would exceed 9999, since such a
    // text could not be restored.
    static QString EncryptPwd(const QString& pwd);
    // The password of a scrambled text; "" for "". EConvertError when a length or group is not a
    // decimal number.
    static QString GetPassword(const QString& PwdStr);
    // The password of its four-digit groups (mid) and the key body (dtid).
    static QString Get_Password(const QString& dtid, const QString& mid);
    // The session-id text of a date-time: DateTimeToStr under the process-wide settings, each
    // character's code raised by one (code 255 dropped), then ":" -> "N", ";" -> "S", "!" -> "Y".
    static QString EncryptString(TDateTime datetime);
    // The MD5 password text unchanged; the access code is not used.
    static QString EncryptPassword(const QString& Org_Md5_pwd, const QString& Access_code);

    // The field-value crypto library, bound once per process (see CryptoLibrary.h).
    // LoadCryptoLibrary raises the library's load errors.
    static void LoadCryptoLibrary();
    static void UnloadCryptoLibrary();
    // Value through the library's Encrypt / Decrypt entry. While the entry is not bound the value
    // comes back unchanged and the first such call of the session traces that values pass
    // through unencrypted. dt is not used.
    QString EncryptFldValue(const QString& Value, const QString& dt);
    QString DecryptFldValue(const QString& Value, const QString& dt);

    // Key-value store operations of the expression evaluator: no store is available, so they do
    // nothing and set redis_errmsg to say so.
    void SetValuesToRedis(const QString& KeyName, const QString& KeyValue, const QString& HostName,
                          const QString& pwd, int timeout);
    QString GetValuesFromRedis(const QString& KeyName, const QString& Hostname, const QString& pwd);
    void DeleteKeyFromRedis(const QString& KeyName, const QString& Hostname, const QString& pwd);
    int GetRedisKeyCount(const QString& KeyName, const QString& Hostname, const QString& pwd);

private:
    bool cryptoPassThroughTraced_ = false;   // the pass-through was traced in this session
    void traceCryptoPassThrough();

public:
    // ---- end of password helpers ----

    // ---- thin-client client settings ----

    // The section "thinclient" of "config.ini" with the defaults of missing keys. A Boolean key
    // is true exactly when its lower-cased text is "true"; an integer key that is no integer
    // counts as its default.
    struct TThinClientConfig {
        QString url;                      // base address of the service, ending with "/"
        int httptimeout = 0;              // milliseconds
        QString remoteproject;
        bool startnykwithmolvar = false;
        int interval = 300000;            // milliseconds
        bool nykpingcheck = true;
        bool silentnykstart = false;
        bool poslog = false;
    };
    // Reads the section from an existing INI file.
    static TThinClientConfig ReadThinClientConfig(const QString& iniFileName);
    // A client for the named service of the session's thin-client server: the address is URL,
    // the upper-cased service name, ".dll/soap/" and the upper-cased name again. Reads
    // "config.ini" first (its errors pass unchanged); RemoteProject falls back to
    // connectionname, and without either the answer is none. A new client on every call.
    std::shared_ptr<class RGWThinClient> SetHttpRio(const QString& service);
    // Reads url (only while URL is empty), httptimeout and remoteproject (always) from
    // "config.ini" in the current folder. Never answers false: a missing file raises
    // "Config.ini config file is missing.", after tracing the error.
    bool InitPOSHTTPRIO();

    // ---- end of thin-client settings ----

    // ---- local dataset cache ----

    // Prepares the cache folders and list files of an application (under the current folder's
    // "LDS/<AppName>/"), reads the companion service's keys of "config.ini", loads the lists,
    // cleans the archive of the day and drops an outdated "LDSTstructData" file. The folders
    // are made private to the user (0700), as the cached rows and requests are the project's
    // data. An application name that could leave its folder (a path separator, a leading dot)
    // raises EInOutError.
    void IntializeLDSObjects(const QString& AppName);
    // Reads startnykwithmolvar, interval, nykpingcheck, silentnykstart and poslog; false (after a
    // trace line) without "config.ini" or on a read error (after an error-log line).
    bool ReadConfig();
    // Fills LDSKeys with the filter keys of local datasets.
    void InitLDSKeys();
    // Removes the rows older than 30 days (by their mvldsdatadatetime) from the archive files of
    // the current weekday and saves each file back in the XML form.
    void CleanLDSArchive();
    // The internet-connection test of the thin-client backend; IsInterNetConnected when unset.
    std::function<bool()> InternetCheck;

    // ---- end of local dataset cache ----

    // ---- compressed files ----

    // True when the file name (without its folder) begins with "c__", case-sensitively.
    static bool CheckIfCompressedFile(const QString& PFileName);
    // Restores the compressed cache file PFileName into the same folder under its name without
    // the first three characters, and returns that path; a missing PFileName is returned as it
    // is and nothing is touched. A failed restore is traced, logged and raised; the target then
    // keeps what it held before.
    QString DeCompressFile(const QString& PFileName);

    // ---- end of compressed files ----

private:
    // ---- private state ----

    QString nextSerialText();

    // ---- end of private state ----
};
