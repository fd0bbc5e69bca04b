// Name checks and code tables of the settings object: system variables, default field names,
// keywords, name validation, workflow status codes, pick-list search modes, the application
// variables found in use, PostgreSQL connection-loss messages and the auto-number records.
#include "uGeneralFunctions.h"

#include <QRegularExpression>

#include "RtlStrings.h"
#include "cds/ClientDataSet.h"

namespace {

// Each name between semicolons, so that a look-up is one substring test.
const QString kSysVars = QStringLiteral(
    ";username;recordid;finyrst;finyred;afinyrst;afinyred;usergroup;usergroupno;activerow;"
    "_maincurr;rolename;responsibilities;siteno;wf_applevel;wf_status;wf_maxlevel;"
    "mvr_language;mvr_timezone;mvr_service;");

// Names here must be in lower case, because the look-up lowers only its argument. Each source line
// ends with a semicolon so that the joined literals keep every name enclosed on both sides.
const QString kDefaultFieldNames = QStringLiteral(
    ";cancel;sourceid;mapname;username;modifiedon;createdby;createdon;wkid;app_level;app_desc;"
    "app_slevel;cancelremarks;wfroles;");

// Reserved SQL words, further SQL and administration words, then the names of the expression
// language's built-in functions. Field and variable names must not take any of them.
const char* const kKeywords =
    "ADD, ALTER, AND, ANY, AS, ASC, AUDIT, BETWEEN, BY, CHAR, CHECK, CLUSTER, COLUMN, COMMENT, "
    "COMPRESS, CONNECT, CREATE, CURRENT, DATE, DECIMAL, DEFAULT, DELETE, DESC, DISTINCT, DROP, "
    "ELSE, EXCLUSIVE, EXISTS, FILE, FLOAT, FOR, FROM, GRANT, GROUP, HAVING, IDENTIFIED, "
    "IMMEDIATE, IN, INCREMENT, INDEX, INITIAL, INSERT, INTEGER, INTERSECT, INTO, IS, LEVEL, "
    "LIKE, LOCK, LONG, MAXEXTENTS, MINUS, MODE, MODIFY, NOAUDIT, NOCOMPRESS, NOT, NOWAIT, NULL, "
    "NUMBER, OF, OFFLINE, OPTION, OR, ORDER BY, PCTFREE, PRIOR, PRIVILEGES, PUBLIC, RAW, "
    "RENAME, RESOURCE, REVOKE, ROW, ROWID, ROWLABEL, ROWNUM, ROWS, SELECT, SESSION, SET, SHARE, "
    "SIZE, SMALLINT, START, SUCCESSFUL, SYNONYM, SYSDATE, TABLE, THEN, TO, TRIGGER, UID, UNION, "
    "UNIQUE, USER, VALIDATE, VALUES, VARCHAR, VARCHAR2, VIEW, WHENEVER, WHERE, WITH, UPDATE, "
    "FIELD, TAB, DATABASE, VALUE, JOINT, PASSWORD, NO, "
    "FieldChanged, GetRCell, Upper, Lower, DTOC, CTOD, RND, ROUND, STUFF, IIF, AmtWord, Val, "
    "STR, SUBSTR, Convert, RevConvert, Encode, Decode, HashChar, MandY, DaysElapsed, "
    "TimeElapsed, AddToTime, AddToDate, AddToMonth, IsEmptyValue, LastDayOfMonth, "
    "ValidEncodeDate, Eval, IsEmpty, Abs, MakeDate, FormatDateTime, Time, DayofDate, "
    "MonthofDate, YearofDate, Gen_id, Total, Sum, GetMax, GetValue, GetId, GetRow, GetRowCount, "
    "GetCostRate, GetAdjustedAmount, SumTill, GetCell, GETINTEGER, Power, CreatedBy, CreatedOn, "
    "MvrCeil, MvrFloor, Days360, data";

// Only ASCII letters, digits and the underscore count. An accented letter is refused, which a test
// with QChar::isLetter would let through.
bool isNameChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
           u == u'_';
}

// The name check without the length limit; "" for a valid name.
QString nameMessage(const QString& nm)
{
    // The replacement works on a copy. Because the point turns into a letter, ".5x" is checked as
    // "n5x" and passes, while "1.5" becomes "1n5" and still fails on its first digit.
    QString name = nm;
    name.replace(u'.', u'n');   // a point is allowed and counts as a letter
    // This test comes before the general one so that a space gets its own message; isNameChar
    // would refuse it too, as a special character.
    if (name.contains(u' '))
        return QStringLiteral("Space not allowed.");
    for (QChar c : name)
        if (!isNameChar(c))
            return QStringLiteral("Special characters not allowed.");
    // The empty check guards at(0), which needs at least one character. An empty name therefore
    // passes every test here and comes back as valid.
    if (!name.isEmpty() && name.at(0) >= u'0' && name.at(0) <= u'9')
        return QStringLiteral("Should not begin with number.");
    return {};
}

// One JSON string member value: backslashes and control characters escaped, the double quote
// written as "^^dq" as the readers of this text expect.
QString jsonValueText(const QString& s)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        switch (c.unicode()) {
        case u'"': out += QLatin1String("^^dq"); break;
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'\b': out += QLatin1String("\\b"); break;
        case u'\f': out += QLatin1String("\\f"); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

}  // namespace

// ---- system variables, default field names, keywords ----

bool TGeneralFunctions::IsSysVar(const QString& S)
{
    // The added semicolons make the substring test match whole names only: "user" is looked up as
    // ";user;", which does not occur inside ";username;". An empty name gives ";;", which is not
    // in the list, so the result is false.
    return kSysVars.contains(u';' + LowerCase(S) + u';');
}

bool TGeneralFunctions::IsDefaultFldName(const QString& S)
{
    return kDefaultFieldNames.contains(u';' + LowerCase(S) + u';');
}

bool TGeneralFunctions::IsKeyword(const QString& fname)
{
    // The word list is built on the first call and kept in srlKeyWords for later calls, so a
    // change to kKeywords needs no other change here.
    if (!srlKeyWords) {
        srlKeyWords = std::make_unique<TStringList>();
        srlKeyWords->CaseSensitive = false;
        const QString text = UpperCase(QString::fromLatin1(kKeywords));
        // Splitting at commas and spaces alike turns "ORDER BY" into the two keywords ORDER and
        // BY. The empty parts between a comma and the space after it must be skipped, or an empty
        // name would count as a keyword.
        for (const QString& word : text.split(QRegularExpression(QStringLiteral("[, ]")),
                                              Qt::SkipEmptyParts))
            srlKeyWords->Add(word);
    }
    return srlKeyWords->IndexOf(UpperCase(fname)) >= 0;
}

bool TGeneralFunctions::IsAppVar(const QString& S) const
{
    // As long as no variable list is loaded, every name is reported as an application variable;
    // only a loaded list can give false.
    return !AppVars || AppVars->IndexOfName(S) >= 0;
}

QString TGeneralFunctions::isValidName(const QString& nm)
{
    return nameMessage(nm);
}

QString TGeneralFunctions::isValidName(const QString& nm, int allowed)
{
    const QString message = nameMessage(nm);
    if (!message.isEmpty())
        return message;
    // The length is tested last, so a name with a bad character gets that message first. The limit
    // is inclusive: with allowed = 10, ten characters pass and eleven fail. Points count here as
    // the single characters they are.
    if (nm.length() > allowed)
        return QStringLiteral("Should not allow more than ") + QString::number(allowed) +
               QStringLiteral(" characters");
    return {};
}

// ---- field-type categories ----

QString TGeneralFunctions::GetDataType(TFieldType fldDataType)
{
    switch (fldDataType) {
    case ftString: case ftFixedChar: case ftWideString:
        return QStringLiteral("Character");
    case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency: case ftBCD:
    case ftBytes: case ftVarBytes: case ftAutoInc: case ftLargeint: case ftFMTBcd:
        return QStringLiteral("Numeric");
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp:
        return QStringLiteral("Date");
    case ftMemo: case ftFmtMemo: case ftOraClob: case ftWideMemo:
        return QStringLiteral("Text");
    case ftBlob: case ftGraphic: case ftOraBlob:
        return QStringLiteral("Image");
    case ftUnknown: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftCursor:
    case ftADT: case ftArray: case ftReference: case ftDataSet: case ftVariant: case ftInterface:
    case ftIDispatch: case ftGuid:
        return QStringLiteral("Unknown");
    // A type not listed above gives an empty string, which callers can tell apart from the
    // "Unknown" category.
    default:
        return {};
    }
}

// ---- workflow status codes ----

namespace {
struct WorkflowCode {
    int code;
    const char* text;
};
// Both directions of the conversion read this one table, so a new status needs one entry. The
// codes have a gap between 5 and 9, which is why the table is searched by code and not indexed.
const WorkflowCode kWorkflowCodes[] = {
    {0, "Created"}, {1, "Approved"}, {2, "Review"}, {3, "Return"},
    {4, "Approve"}, {5, "Rejected"}, {9, "Orphan"},
};
}  // namespace

QString TGeneralFunctions::GetWFString(int stint)
{
    for (const auto& w : kWorkflowCodes)
        if (w.code == stint)
            return QString::fromLatin1(w.text);
    // A code without an entry, such as 7, gives an empty string.
    return {};
}

int TGeneralFunctions::GetWFInt(const QString& stat)
{
    const QString s = LowerCase(stat);
    for (const auto& w : kWorkflowCodes)
        if (s == LowerCase(QString::fromLatin1(w.text)))
            return w.code;
    // "reject" is accepted as a second spelling of code 5. It does not survive a round trip, since
    // GetWFString(5) gives "Rejected".
    if (s == QLatin1String("reject"))
        return 5;
    // The value for unknown or empty text lies outside the table, where 0 already means "Created".
    return -2;
}

// ---- pick-list search modes ----

QString TGeneralFunctions::GetPickListModeValue(TPickListMode plMode)
{
    switch (plMode) {
    case plmStartwith: return QStringLiteral("s");
    case plmEndsWith: return QStringLiteral("e");
    // plmNone is written as "c" as well, so reading it back with GetPickListMode gives plmAnywhere
    // and the "not set" state is lost.
    default: return QStringLiteral("c");
    }
}

TPickListMode TGeneralFunctions::GetPickListMode(const QString& smode)
{
    const QString s = LowerCase(smode);
    if (s == QLatin1String("s"))
        return plmStartwith;
    if (s == QLatin1String("e"))
        return plmEndsWith;
    // Any other text, the empty one included, means a search anywhere; plmNone is never returned.
    return plmAnywhere;
}

QString TGeneralFunctions::GetPickListModeItem(const QString& smode)
{
    // Going through GetPickListMode keeps the caption in step with the mode that the same text
    // selects.
    switch (GetPickListMode(smode)) {
    case plmStartwith: return QStringLiteral("Starts with");
    case plmEndsWith: return QStringLiteral("Ends with");
    default: return QStringLiteral("Contains");
    }
}

QString TGeneralFunctions::GetSearchValue(TPickListMode plmode, const QString& SrchVal) const
{
    TPickListMode mode = plmode;
    // An explicit mode wins, then the form-level one, then the general PickListMode. If that is
    // plmNone too, the default branch below searches anywhere: "ab" becomes "%ab%", against "ab%"
    // for a start and "%ab" for an end match.
    if (mode == plmNone)
        mode = FormLevelPickListMode != plmNone ? FormLevelPickListMode : PickListMode;
    switch (mode) {
    case plmStartwith: return SrchVal + u'%';
    case plmEndsWith: return u'%' + SrchVal;
    default: return u'%' + SrchVal + u'%';
    }
}

// ---- application variables in use ----

namespace {

// Adds one name=value entry to the variables found in use, once (compared without regard to
// letter case, as the list compares).
void recordGlobalVar(TGeneralFunctions& gf, const QString& entry)
{
    if (!gf.GlobalVarsInSqlParams)
        gf.GlobalVarsInSqlParams = std::make_unique<TStringList>();
    // The whole entry is compared, not just the name, so "a=1" and "a=2" both stay in the list.
    if (gf.GlobalVarsInSqlParams->IndexOf(entry) < 0)
        gf.GlobalVarsInSqlParams->Add(entry);
}

}  // namespace

void TGeneralFunctions::GetUsedGlobalVarsInSqlParams(ClientDataSet* SqlCds)
{
    if (MobileWSFlag || !SqlCds)
        return;
    const SqlParams& params = SqlCds->Params();
    for (int i = 0; i < params.Count(); ++i) {
        const QString& param = params[i].Name();
        int line = -1;
        if (AppVars) {   // without loaded variables only the user name can be found
            // The name is tried as written, then in lower and in upper case, and the first hit
            // ends the search. The entry recorded below keeps the parameter's own spelling.
            for (const QString& name : {param, LowerCase(param), UpperCase(param)}) {
                line = AppVars->IndexOfName(name);
                if (line >= 0)
                    break;
            }
        }
        // A line of 0 or more is possible only when AppVars is loaded, so the access below needs
        // no further check. A loaded variable called username takes precedence over the username
        // member.
        if (line >= 0)
            recordGlobalVar(*this, param + u'=' + AppVars->ValueFromIndex(line));
        else if (LowerCase(param) == QLatin1String("username"))
            recordGlobalVar(*this, QStringLiteral("username=") + username);
    }
}

void TGeneralFunctions::GetUsedGlobalVarsInExpr(const QString& fld_expr)
{
    if (MobileWSFlag)
        return;
    const QString expr = LowerCase(fld_expr);
    if (AppVars) {   // without loaded variables there is nothing to look up
        for (int i = 0; i < AppVars->Count(); ++i) {
            const QString name = AppVars->Names(i);
            // The empty-name check matters because every text contains the empty string, so a list
            // line without a name would always be recorded. The name is searched as plain text,
            // not as a whole word: a variable "rate" is also recorded for "corporate".
            if (!name.isEmpty() && expr.contains(LowerCase(name)))
                recordGlobalVar(*this, name + u'=' + AppVars->ValueFromIndex(i));
        }
    }
    // Unlike in the parameter scan, this is no fallback: the username member is recorded even when
    // the loop has already found a variable of that name.
    if (expr.contains(QLatin1String("username")))
        recordGlobalVar(*this, QStringLiteral("username=") + username);
}

QString TGeneralFunctions::GlobalVarsInExprAndSqls() const
{
    if (!GlobalVarsInSqlParams || GlobalVarsInSqlParams->Count() == 0)
        return {};
    QStringList objects;
    for (int i = 0; i < GlobalVarsInSqlParams->Count(); ++i) {
        const QString& line = (*GlobalVarsInSqlParams)[i];
        // The split is at the first "=", so a value may hold further ones: "x=a=b" gives the name
        // "x" and the value "a=b". A line without "=" is all name, with an empty value.
        const int eq = line.indexOf(u'=');
        const QString name = eq < 0 ? line : line.left(eq);
        const QString value = eq < 0 ? QString() : line.mid(eq + 1);
        // Trimming must come before escaping; afterwards a tab at the end would already be the two
        // characters "\t" and would stay.
        objects << QStringLiteral("{\"n\":\"") + jsonValueText(Trim(name)) +
                       QStringLiteral("\",\"v\":\"") + jsonValueText(Trim(value)) +
                       QStringLiteral("\"}");
    }
    // The objects are joined by commas without enclosing brackets, for example
    // {"n":"x","v":"1"},{"n":"y","v":"2"}. A caller that needs a JSON array has to add them.
    return objects.join(u',');
}

// ---- connection-loss messages and auto-number records ----

bool TGeneralFunctions::IsDBErrMessage(const QString& sErrMsg)
{
    // Every message is logged, whether or not it matches a phrase below.
    try {
        WriteRapidImportLog(sErrMsg);
    } catch (...) {
        // the check never fails on account of the log
    }
    static const char* const phrases[] = {
        "terminating connection due to administrator command",
        "this connection has been closed",
        "an I/O error occurred while sending to the backend",
        "the database system is starting up",
        "the database system is shutting down",
    };
    // The phrases are searched inside the message, so text that a driver or server puts around
    // them, or different letter case, does not prevent a match.
    for (const char* p : phrases)
        if (sErrMsg.contains(QLatin1String(p), Qt::CaseInsensitive))
            return true;
    return false;
}

void TGeneralFunctions::ClearAutoGenData(bool DelModRec)
{
    if (!AutoGenData)
        return;
    // The loop header has no increment: after a removal the next record moves to position i. With
    // DelModRec false, a list of "new", "mod", "new" loses its first entry, steps over "mod" and
    // loses the last, leaving only "mod".
    for (int i = 0; i < AutoGenData->size();) {
        pAutoGenRec rec = AutoGenData->at(i);
        if (!DelModRec && rec && rec->RType == QLatin1String("mod")) {
            ++i;
            continue;
        }
        // The list owns its records, so pointers to them held elsewhere are invalid from here on.
        // Null entries are removed too, as deleting a null pointer does nothing.
        delete rec;   // frees its ParentList with it
        AutoGenData->removeAt(i);
    }
}
