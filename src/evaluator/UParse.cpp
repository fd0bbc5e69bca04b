// The evaluator object: construction, the variable store, the emptiness tests, the built-in
// registry and the dispatcher with the bodies written inside it.
#include "UParse.h"

#include <cmath>
#include <limits>

#include "RtlFormat.h"
#include "RtlStrings.h"
#include "SecretNames.h"
#include "uDBManager.h"
#include "uGeneralFunctions.h"
#include "uXDS.h"

namespace {

// The built-ins this class registers, in registration order, with their result letters.
struct BuiltinEntry {
    // Mixed case is fine here, since both RegisterFnc and builtinNames fold the name to lower case
    // before it is compared with anything.
    const char* name;
    // RegisterFnc stores this letter as it stands, without the folding that RegisterVar applies,
    // so it has to be given in lower case.
    char type;
};
// A name listed here needs a body in one of the Call...Builtin groups: CallFunction raises
// EBuiltinNotAvailable for a listed name that no group takes.
constexpr BuiltinEntry kBuiltins[] = {
    {"Power", 'n'}, {"abs", 'n'}, {"IsEmpty", 'c'}, {"IsEmptyValue", 'c'}, {"Upper", 'c'},
    {"Lower", 'c'}, {"DTOC", 'c'}, {"CMonthYear", 'c'}, {"CTOD", 'd'}, {"MakeDate", 'd'},
    {"Rnd", 'n'}, {"Stuff", 'n'}, {"Round", 'n'}, {"IIF", 'v'}, {"AmtWord", 'c'},
    {"CurrAmtWord", 'c'}, {"Val", 'n'}, {"Str", 'c'}, {"SubStr", 'c'}, {"AddToDate", 'd'},
    {"Date", 'd'}, {"Time", 's'}, {"dayofdate", 'n'}, {"monthofdate", 'n'}, {"yearofdate", 'n'},
    {"MandY", 'c'}, {"DaysElapsed", 'n'}, {"TimeElapsed", 'n'}, {"GetLength", 'n'},
    {"AddToTime", 'c'}, {"FormatDateTime", 'c'}, {"AddToMonth", 'd'}, {"LastDayOfMonth", 'd'},
    {"ValidEncodeDate", 'd'}, {"Eval", 's'}, {"Trim", 's'}, {"RegVar", 's'}, {"IsVarEmpty", 's'},
    {"sqlget", 's'}, {"findrecord", 's'}, {"firesql", 's'}, {"getdelimitedstr", 's'},
    {"extractnum", 's'}, {"trimspace", 's'}, {"findandreplace", 's'}, {"domrp", 's'},
    {"mod", 'n'}, {"verifytree", 's'}, {"buildtreelink", 's'}, {"convertmd5", 's'},
    {"bulkexecute", 's'}, {"constructtable", 's'}, {"posttotable", 's'}, {"settoredis", 's'},
    {"getfromredis", 's'}, {"savesqlresult", 's'}, {"setdeps", 's'}, {"doStoredProc", 's'},
    {"sqlpost", 's'}, {"nowstring", 's'}, {"exportsql", 's'}, {"postfromiview", 's'},
    {"downloadattachment", 's'}, {"MvrCeil", 'n'}, {"MvrFloor", 'n'}, {"Days360", 'n'},
    {"NetWorkDays", 'n'}, {"SQLRegVar", 'n'}, {"encryptstr", 's'}, {"decryptstr", 's'},
    {"CreateTStruct", 's'}, {"DeleteStructure", 's'}, {"clonedir", 's'}, {"clonefile", 's'},
    {"createfile", 's'}, {"removefile", 's'}, {"xcopydir", 's'}, {"xcopyfile", 's'},
    {"deletedir", 's'}, {"GetCsvHeader", 's'}, {"ConvertExcelToCSVFile", 's'},
    {"CopyFileFromTableToFolder", 's'}, {"ExtractQueryParams", 's'},
};

const QSet<QString>& builtinNames()
{
    // Built once, on the first call, and shared by all evaluators. The entries are lower-cased
    // because CallFunction looks up the name it has already folded.
    static const QSet<QString> names = [] {
        QSet<QString> s;
        for (const BuiltinEntry& e : kBuiltins)
            s.insert(QString::fromLatin1(e.name).toLower());
        return s;
    }();
    return names;
}

// LowerCase(s), without a copy for a name that is lower case already (as registered).
QString lowerName(const QString& s)
{
    // Only A to Z trigger the conversion; a name without them is returned as it came.
    for (QChar c : s)
        if (c >= u'A' && c <= u'Z')
            return LowerCase(s);
    return s;
}

// Type letters given in upper case are folded by adding 32 below "a".
QChar foldLetter(QChar c)
{
    // Works for letters only: 'N' is 78, below 'a' at 97, and becomes 110, which is 'n'. A letter
    // already in lower case passes through.
    return c.unicode() < u'a' ? QChar(c.unicode() + 32) : c;
}

QString emptyDateMask(const TGeneralFunctions& gf)
{
    const QChar sep = gf.ShortDateFormat.DateSeparator;
    // What is left of an unfilled date entry once its outer blanks are trimmed: with "/" as the
    // separator, "  /  /    " becomes "/  /". IsEmptyValue compares against the trimmed text, so
    // the mask has no outer blanks either.
    return QString(sep) + QStringLiteral("  ") + sep;
}

QString boolText(bool b)
{
    return b ? QStringLiteral("T") : QStringLiteral("F");
}

}  // namespace

// ---- construction and destruction ----

TEVAL::TEVAL(TMvProvider* MvPro, TGeneralFunctions* Settings) : mvr(MvPro), gf(Settings)
{
    // Without settings from the caller the evaluator makes and owns a default set, so gf can be
    // used below without a null test. Settings passed in stay the caller's and are not deleted
    // here.
    if (!gf) {
        ownSettings_ = std::make_unique<TGeneralFunctions>();
        gf = ownSettings_.get();
    }
    // Capacity hints that save regrowing; none of these numbers is a limit.
    Varlist.reserve(500);
    ValueList.reserve(500);
    ValidFncList.reserve(500);
    ExpList.reserve(300);
    ExpTypeList.reserve(300);
    NewExprTypeList.reserve(300);
    PrepList.reserve(500);

    Error = 0;
    ExpIndex = 0;
    StrCount = 0;
    RestoreCharacterSets();
    // The characters that GetNumber lets through. This must be set before the first RegisterVar
    // call below, because number values are filtered with it; with another decimal separator than
    // "." the comma takes the place of the point.
    numbers = QStringLiteral("-.0123456789");
    if (gf->LocDecimalSeparator != QStringLiteral("."))
        numbers = QStringLiteral("-,0123456789");

    // The destructor does not run for an object whose constructor throws, so the function entries
    // allocated below have to be freed by the handler at the end.
    try {
        const TGeneralFunctions& g = *gf;
        const struct {
            const char* name;
            char type;
            QString value;
        } system[] = {
            {"ApprovalNo", 'n', QStringLiteral("0")},
            {"Recordid", 'n', QStringLiteral("0")},
            {"ApprovalStatus", 'c', QString()},
            {"CompanyName", 'c', g.companyname},
            {"UserName", 'c', g.username},
            {"UserGroup", 'c', g.usergroup},
            {"UserGroupNo", 'c', g.usergroupno},
            {"GroupNo", 'c', g.usergroupno},
            {"UserRoles", 'c', g.userroles},
            {"UserCategory", 'c', g.usercategory},
            {"UserDepartment", 'c', g.userdepartment},
            {"DbRep", 'c', g.dbrep},
            {"CrRep", 'c', g.crrep},
            {"TarvoPath", 'c', g.tarvopath},
            {"MolvarPath", 'c', g.MolvarPath},
            {"ConnectionName", 'c', g.connectionname},
            {"_MainCurr", 'c', g._MainCurr},
            {"_SubCurr", 'c', g._SubCurr},
            {"_currdecimal", 'n', IntToStr(g._CurrDecimal)},
            {"finyrst", 'd', DateTimeToStr(g.finyrst)},
            {"finyred", 'd', DateTimeToStr(g.finyred)},
            {"afinyrst", 'd', DateTimeToStr(g.afinyrst)},
            {"afinyred", 'd', DateTimeToStr(g.afinyred)},
            {"basecurrencyid", 'n', FloatToStr(g.BaseCurrencyId)},
            {"_millions", 'c', boolText(g.Millions)},
            {"_ConnectNo", 'c', g.RemoteLogin ? g.SessionId : IntToStr(g.SesCount)},
            {"SiteNo", 'n', IntToStr(g.SiteNo)},
            {"mvr_timezone", 'n', QStringLiteral("0")},
            {"mvr_language", 'c', g.Applanguage},
            {"mvr_datemode", 'n', QStringLiteral("0")},
            {"mvr_service", 'c', boolText(g.IsService)},
            {"mvr_md5pwd", 'c', boolText(!g.pwd_AES)},
        };
        // These go in before the application variables, so that an application variable of the
        // same name replaces the default value given here.
        for (const auto& v : system)
            RegisterVar(QString::fromLatin1(v.name), QChar::fromLatin1(v.type), v.value);

        for (const BuiltinEntry& e : kBuiltins)
            RegisterFnc(QString::fromLatin1(e.name), QChar::fromLatin1(e.type));

        // Decides what IsVariable puts in place of a variable's name: its value for 'n', a "_v_"
        // reference with the variable's index for 'p'.
        CallType = u'n';
        ExprSet = nullptr;
        SetProgress = nullptr;

        if (gf->AppVars) {
            const TStringList& apps = *gf->AppVars;
            for (int i = 0; i < apps.Count(); ++i) {
                const QString name = apps.Names(i);
                // The type letters run parallel to AppVars by position; a variable beyond the end
                // of the letters is taken as text.
                const QChar letter = gf->AppVarTypes.length() >= i + 1 ? gf->AppVarTypes.at(i) : u'c';
                RegisterVar(name, letter, apps.Values(name));
            }
        }

        // Read after the application variables are in, since those can supply or override the
        // values. This writes to the settings object, so everything that shares gf sees the
        // result. A variable that is not registered reads as empty and gives false.
        gf->mvrdataexchange = LowerCase(GetVarValue(QStringLiteral("mvr_dataexchange"))) == QLatin1String("yes");
        // Only ever switched on here: a "no" leaves a flag set earlier as it is, unlike
        // mvrdataexchange above.
        if (LowerCase(GetVarValue(QStringLiteral("mvr_multilanguage"))) == QLatin1String("yes"))
            gf->multilingual = true;
        // The system default is "0", which gives "8909mode"; an application variable mvr_datemode
        // with the value "1" replaces it and gives "8907mode".
        gf->datemode = GetVarValue(QStringLiteral("mvr_datemode")) == QLatin1String("1")
                           ? QStringLiteral("8907mode")
                           : QStringLiteral("8909mode");
    } catch (...) {
        for (PFunctions f : ValidFncList)
            delete f;
        ValidFncList.clear();
        throw;
    }
}

TEVAL::~TEVAL()
{
    // The function entries are owned through raw pointers, so clearing ValidFncList alone would
    // leak them.
    QueryList.clear();
    for (PFunctions f : ValidFncList)
        delete f;
    ValidFncList.clear();
    ClearPendingCalls();
    ClearPrepared();
}

// A null manager is allowed: the other constructor then receives null settings and creates its
// own.
TEVAL::TEVAL(TMvProvider* MvPro, TDBManager* Dbm) : TEVAL(MvPro, Dbm ? Dbm->gf : nullptr)
{
    dbm = Dbm;
}

// ---- trace and error log ----

bool TEVAL::Tracing() const
{
    // Lets a caller skip building a trace line that nobody takes; Trace makes its own test before
    // it sends one.
    return gf->DoDebug && gf->DoDebug->TakesLines();
}

void TEVAL::Trace(const QString& line) const
{
    if (gf->DoDebug && gf->DoDebug->Msg)
        gf->DoDebug->Msg(line);
}

void TEVAL::LogError(const QString& routine, const QString& message) const
{
    // Without a debug object the message is dropped, so a built-in that only logs its failure then
    // fails without any sign.
    if (gf->DoDebug)
        gf->LogError(QStringLiteral("uParse"), routine, message);
}

// ---- variable store ----

int TEVAL::RegisterVar(const QString& VarName, QChar VarType, const QString& Value)
{
    // The return value is the variable's index in the store, or -1 for an empty name. Varlist,
    // VarTypeStr, ValueList and ZeroValue are parallel, so an append must reach all four.
    // Registering a known name again keeps its index, so references to it stay valid.
    const QChar letter = foldLetter(VarType);
    QString value = Value;
    QChar zero = u'T';
    if (letter == u'n' && value.isEmpty()) {
        value = QStringLiteral("0");
        // 'F' records that the number was given as empty. Both an empty value and a submitted "0"
        // are stored as "0", but IsVarEmpty reports T for the first and F for the second.
        zero = u'F';
    }
    if (VarName.isEmpty())
        return -1;
    if (letter == u'n')
        value = GetNumber(gf->RemoveCommas(value));
    const QString name = LowerCase(VarName);
    const int idx = Varlist.indexOf(name);
    if (idx < 0) {
        // Taken before the append, so the current size is the index the new variable is about to
        // get.
        if (IsSecretName(name))
            secretNames_.insert(int(Varlist.size()));
        Varlist.append(name);
        VarTypeStr.append(letter);
        ValueList.append(value);
        ZeroValue.append(zero);
        return ValueList.count() - 1;
    }
    ValueList[idx] = value;
    ZeroValue[idx] = zero;
    // The mark belongs to the value just replaced. A variable that is secret by its name stays in
    // secretNames_ and goes on being masked.
    secretVars_.remove(idx);
    return idx;
}

void TEVAL::SetVarValue(int posn, QChar VarType, const QString& value)
{
    // An index outside the store is ignored without an error. The letter passed in only governs
    // how the value is treated; the variable keeps its stored type.
    if (posn < 0 || posn >= ValueList.count())
        return;
    const QChar letter = foldLetter(VarType);
    QString v = value;
    if (letter == u'n' && v.isEmpty()) {
        v = QStringLiteral("0");
        ZeroValue[posn] = u'F';
    }
    if (letter == u'n')
        v = GetNumber(gf->RemoveCommas(v));
    ValueList[posn] = v;
}

QString TEVAL::GetVarValue(const QString& VarName)
{
    // Cleared first so that a caller can tell an unknown name, which leaves no type, from a known
    // variable whose value is empty.
    LastVarType.clear();
    const int idx = Varlist.indexOf(LowerCase(VarName));
    if (idx < 0)
        return QString();
    LastVarType = VarTypeStr.at(idx);
    return ValueList.at(idx);
}

bool TEVAL::IsVariable(const QString& token)
{
    const QString name = LowerCase(token);
    const int idx = Varlist.indexOf(name);
    if (idx < 0)
        return false;
    // Has to come before the substitutions below, while the slot still holds the token as written.
    RecordParamUse(ExpList[ExpIndex]);
    if (!Varsused.contains(name))
        Varsused.append(name);
    if (CallType == u'p')
        ExpList[ExpIndex] = QStringLiteral("_v_") + QString::number(idx);
    const QChar letter = VarTypeStr.at(idx);
    ExpTypeList[ExpIndex] = letter;
    ExpressionType = letter;
    if (CallType == u'n') {
        const QString& v = ValueList.at(idx);
        // A marked value is masked even when empty; a variable secret by name only when it holds
        // something. TraceValue applies the same rule and the two must agree.
        if (secretVars_.contains(idx) || (secretNames_.contains(idx) && !v.isEmpty()))
            maskTrace_ = true;
        // A blank value is replaced by the marker "~e~", so that the slot is not left empty;
        // CallFunction turns the marker back into an empty string.
        ExpList[ExpIndex] = Trim(v).isEmpty() ? QStringLiteral("~e~") : v;
        if (Tracing())
            Trace(QStringLiteral("   ") + token + QStringLiteral(" = ") + TraceValue(idx, v));
    }
    return true;
}

QString TEVAL::TraceValue(int varIndex, const QString& value) const
{
    if (secretVars_.contains(varIndex)) return QStringLiteral("****");
    return secretNames_.contains(varIndex) && !value.isEmpty() ? QStringLiteral("****") : value;
}

QString TEVAL::IsEmpty(const QString& value) const
{
    // The word null counts as empty in any letter case, with or without blanks around it.
    const QString t = Trim(value);
    return boolText(t.isEmpty() || SameText(t, QStringLiteral("null")));
}

QString TEVAL::IsEmptyValue(const QString& Value, const QString& DataType) const
{
    const QString t = Trim(Value);
    if (t.isEmpty() || SameText(t, QStringLiteral("null")))
        return QStringLiteral("T");
    // A date field with nothing but its separators is empty too; the same text in any other type
    // is an ordinary value.
    return boolText(LowerCase(DataType) == QLatin1String("d") && t == emptyDateMask(*gf));
}

QString TEVAL::IsVarEmpty(const QString& VarName) const
{
    const int idx = Varlist.indexOf(LowerCase(VarName));
    // An unknown variable counts as empty; it is not an error.
    if (idx < 0)
        return QStringLiteral("T");
    const QString& value = ValueList.at(idx);
    const QChar letter = VarTypeStr.at(idx);
    // The flag alone is not enough, because SetVarValue can store a number later without resetting
    // it: registered as empty and then set to 5, the variable still has 'F' but is not empty.
    if (letter == u'n' && ZeroValue.at(idx) == u'F') {
        double d = 0;
        if (TryStrToFloat(value, d) && d == 0)
            return QStringLiteral("T");
    }
    return IsEmptyValue(value, QString(letter));
}

QString TEVAL::GetNumber(const QString& s) const
{
    // A filter, not a parser: "12 kg" becomes "12", and text without any listed character becomes
    // empty.
    QString r;
    for (QChar c : s)
        if (numbers.contains(c))
            r.append(c);
    return r;
}

void TEVAL::Assign(const TEVAL* source)
{
    if (!source)
        return;
    // The lists and the secret marks refer to each other by index, so they are copied together;
    // copying only some would pair values with the wrong names or unmask a secret. Functions and
    // expression state stay the target's own.
    Varlist = source->Varlist;
    ValueList = source->ValueList;
    VarTypeStr = source->VarTypeStr;
    ZeroValue = source->ZeroValue;
    secretVars_ = source->secretVars_;
    secretNames_ = source->secretNames_;
}

// ---- registry ----

void TEVAL::RegisterFnc(const QString& FncName, QChar FncType)
{
    auto* f = new TFunctions;
    f->Fname = LowerCase(FncName);
    f->FType = FncType;
    // Duplicates are not checked: FindFunction scans from the front, so the earliest registration
    // of a name wins.
    ValidFncList.append(f);
}

PFunctions TEVAL::FindFunction(const QString& name) const
{
    const QString n = LowerCase(name);
    for (PFunctions f : ValidFncList)
        if (f->Fname == n)
            return f;
    return nullptr;
}

// ---- dispatcher ----

void TEVAL::CallFunction(const QString& FName, TParamArray Params, int ParamCount, QString& Result)
{
    // Params is a copy, so clearing the markers here does not change the caller's array.
    for (QString& p : Params)
        if (p == QLatin1String("~e~"))
            p.clear();
    const QString name = lowerName(FName);
    // The groups are asked in this order and the first that takes the name ends the call, so a
    // name handled in two groups runs the earlier body.
    if (CallCoreBuiltin(name, Params, Result) || CallNumberTextBuiltin(name, Params, Result) ||
        CallDateBuiltin(name, Params, Result) || CallSqlBuiltin(name, Params, Result) ||
        CallFileBuiltin(name, Params, Result) || CallTableBuiltin(name, Params, Result) ||
        CallPlanningBuiltin(name, Params, Result))
        return;
    // A name that is not a registered built-in falls through without an error and leaves Result
    // untouched.
    if (builtinNames().contains(name))
        throw EBuiltinNotAvailable(name);
}

bool TEVAL::CallCoreBuiltin(const QString& name, const TParamArray& a, QString& result)
{
    // The comparisons expect a name already in lower case. The return value says that the name was
    // taken here, not that the work succeeded.
    if (name == QLatin1String("isempty")) {
        result = IsEmpty(a[0]);
    } else if (name == QLatin1String("isemptyvalue")) {
        result = IsEmptyValue(a[0], a[1]);
    } else if (name == QLatin1String("isvarempty")) {
        result = IsVarEmpty(a[0]);
    } else if (name == QLatin1String("makedate")) {
        // The arguments come as day, month, year. For 31, 2, 2024 no such date exists: the error
        // is logged and result keeps what it held.
        const int d = StrToInt(a[0]), m = StrToInt(a[1]), y = StrToInt(a[2]);
        TDateTime dt = 0;
        if (TryEncodeDate(y, m, d, dt))
            result = DateToStr(dt);
        else
            LogError(QStringLiteral("CallFunction"), QStringLiteral("Invalid argument to date encode"));
    } else if (name == QLatin1String("val")) {
        QString s = gf->RemoveCommas(a[0].isEmpty() ? QStringLiteral("0") : a[0]);
        double d = 0;
        bool ok;
        // Parentheses mean a negative amount: for "(1250)" the copy takes four characters from the
        // second one on, "1250", and the sign is turned to give -1250.
        if (s.startsWith(u'(')) {
            ok = TryStrToFloat(Copy(s, 2, Length(s) - 2), d);
            d = -d;
        } else {
            ok = TryStrToFloat(s, d);
        }
        if (ok) {
            result = FloatToStr(d);
        } else {
            LogError(QStringLiteral("CallFunction"),
                     QStringLiteral("'") + s + QStringLiteral("' is not a valid floating point value"));
            // Text that is not a number yields "0" after the log entry, so the expression goes on.
            result = QStringLiteral("0");
        }
    } else if (name == QLatin1String("date")) {
        result = DateToStr(Date());
    } else if (name == QLatin1String("time")) {
        result = TimeToStr(Time());
    } else if (name == QLatin1String("dayofdate")) {
        result = IntToStr(DayOf(StrToDateTime(a[0])));
    } else if (name == QLatin1String("monthofdate")) {
        result = IntToStr(MonthOf(StrToDateTime(a[0])));
    } else if (name == QLatin1String("yearofdate")) {
        result = IntToStr(YearOf(StrToDateTime(a[0])));
    } else if (name == QLatin1String("formatdatetime")) {
        result = FormatDateTime(a[0], StrToDateTime(a[1]));
    } else if (name == QLatin1String("trim")) {
        result = Trim(a[0]);
    } else if (name == QLatin1String("trimspace")) {
        result = a[0];
        // Removes the spaces inside the text as well: "a b c" becomes "abc", where trim would
        // leave it alone.
        result.remove(u' ');
    } else if (name == QLatin1String("regvar")) {
        // Tested first because at(0) below needs at least one character.
        if (a[1].isEmpty())
            throw Exception(QStringLiteral("RegVar needs a type letter for ") + a[0]);
        RegisterVar(a[0], a[1].at(0), a[2]);
    } else if (name == QLatin1String("mvrceil") || name == QLatin1String("mvrfloor")) {
        const double d = StrToFloat(a[0]);
        const double r = name == QLatin1String("mvrceil") ? std::ceil(d) : std::floor(d);
        // Checked before the cast, since converting a double outside the 32-bit range is undefined
        // in C++. Within it, -2.1 gives -2 for mvrceil and -3 for mvrfloor.
        if (r > std::numeric_limits<int32_t>::max() || r < std::numeric_limits<int32_t>::min())
            throw EConvertError(FloatToStr(d) + QStringLiteral(" is out of the integer range"));
        result = IntToStr(static_cast<int32_t>(r));
    } else if (name == QLatin1String("nowstring")) {
        result = gf->NowString();
    } else if (name == QLatin1String("sqlpost")) {
        // Without a handler the name still counts as taken and result stays as it came in; the
        // handler tests down to copyfilefromtabletofolder work the same way.
        if (OnSQLPost)
            result = OnSQLPost(a[0], a[1], a[2], a[3], a[4]);
    } else if (name == QLatin1String("postfromiview")) {
        if (OnPostFromIview)
            result = OnPostFromIview(a[0], a[1], a[2], a[3]);
    } else if (name == QLatin1String("downloadattachment")) {
        if (OnDownLoadAttachment)
            OnDownLoadAttachment(a[0], a[1], a[2], a[3]);
    } else if (name == QLatin1String("createtstruct")) {
        if (OnCreateTStruct)
            result = OnCreateTStruct(a[0]);
    } else if (name == QLatin1String("deletestructure")) {
        if (OnDeleteTStructure)
            result = OnDeleteTStructure(a[0]);
    } else if (name == QLatin1String("copyfilefromtabletofolder")) {
        if (OnCopyFileFromTableToFolder)
            OnCopyFileFromTableToFolder(a[0], a[1]);
    } else if (name == QLatin1String("sqlget") && OnSQLGet) {
        // From here on the handler is part of the condition: when it is not set, the name goes on
        // to the later groups instead of ending here.
        result.clear();
        OnSQLGet(a[0], a[1], result);
    } else if (name == QLatin1String("findrecord") && OnFindRecord) {
        OnFindRecord(a[0], a[1], a[2], result);
    } else if (name == QLatin1String("firesql") && OnFireSQL) {
        OnFireSQL(a[0], a[1]);
    } else if (name == QLatin1String("exportsql") && OnExportSQL) {
        OnExportSQL(a[0], a[1], a[2], a[3], a[4]);
        result.clear();
    } else {
        // Tells CallFunction to try the next group.
        return false;
    }
    return true;
}
