// The transaction evaluator object: construction and destruction, its variables, its built-in
// registry and the dispatcher with its failure path.
#include "UTarvoEVAL.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <filesystem>
#include <system_error>

#include "RtlFormat.h"
#include "RtlStrings.h"
#include "uDBManager.h"
#include "uGeneralFunctions.h"
#include "uMRPRun.h"
#include "uMvProvider.h"
#include "uValueStock.h"
#include "uXDS.h"

namespace {

// What the dispatcher does for a name.
enum class Branch {
    Worker,      // converts the arguments it needs, then runs the name's worker
    Event,       // hands the call to the host's event
    Registered,  // registered only: accepted by the scanner, no action, empty result
    Own,         // handled in Dispatch itself
};

// One registry entry. conv gives the argument conversions of a worker, one letter per argument:
// s text, i integer, f number, t date-time, d date, c first character. The letters after a "?"
// apply only when the argument right after it is given (the call takes its longer form).
struct Builtin {
    const char* name;
    char type;
    Branch branch;
    const char* conv;
};

using B = Branch;
constexpr Builtin kBuiltins[] = {
    {"Total", 'n', B::Worker, "s"},
    {"Sum", 'n', B::Worker, "sss?i"},
    {"SumTill", 'n', B::Worker, "sssi?i"},
    {"GetMax", 'n', B::Worker, "s"},
    {"GetMin", 'n', B::Worker, "s"},
    {"GetValue", 'c', B::Worker, "si?i"},
    {"GetId", 'n', B::Worker, "si"},
    {"GetRow", 'n', B::Worker, "ss?i"},
    {"GetRowCount", 'n', B::Worker, "s"},
    {"GetStockValue", 'n', B::Worker, "ftfss?fff"},
    {"GetCostRate", 'n', B::Worker, "ftfss?fff"},
    {"GetClosingStock", 'n', B::Worker, "ftss?fff"},
    {"CheckStock", 'c', B::Own, ""},
    {"Getinteger", 'n', B::Worker, "f"},
    {"GetLength", 'n', B::Own, ""},
    {"GetMod", 'n', B::Worker, "ii"},
    {"FieldChanged", 's', B::Worker, "si"},
    {"setvalue", 's', B::Worker, "sis"},
    {"addrow", 's', B::Registered, ""},
    {"deleterow", 's', B::Registered, ""},
    {"setsequence", 's', B::Worker, ""},
    {"setextsequence", 's', B::Worker, ""},
    {"formatamount", 's', B::Worker, "fissss"},
    {"formataccamount", 's', B::Worker, "fissss"},
    {"leftpad", 's', B::Worker, "sic"},
    {"pad", 's', B::Worker, "sic"},
    {"CreateDbf", 's', B::Registered, ""},
    {"CreateFromDBf", 's', B::Registered, ""},
    {"getold", 's', B::Worker, "si"},
    {"getoldid", 'n', B::Worker, "si"},
    {"sqlregvar", 's', B::Worker, ""},
    {"getroundoff", 'n', B::Own, ""},
    {"setsystemvar", 's', B::Worker, ""},
    {"xrun", 's', B::Worker, ""},
    {"opendialog", 's', B::Worker, ""},
    {"savedialog", 's', B::Worker, ""},
    {"placeform", 's', B::Registered, ""},
    {"hideframe", 's', B::Registered, ""},
    {"activatetotal", 's', B::Event, ""},
    {"hidecolumn", 's', B::Event, ""},
    {"explodebom", 's', B::Worker, ""},
    {"preparebom", 's', B::Worker, "sst"},
    {"poststring", 's', B::Registered, ""},
    {"filewrite", 's', B::Worker, ""},
    {"bulkfilewrite", 's', B::Worker, ""},
    {"writetofile", 's', B::Worker, ""},
    {"createworddoc", 's', B::Worker, ""},
    {"copyfile", 's', B::Own, ""},
    {"getallvalues", 's', B::Worker, ""},
    {"getdependency", 's', B::Worker, ""},
    {"GetRCell", 's', B::Event, "si"},
    {"getledgerdetails", 's', B::Event, ""},
    {"GetCell", 'c', B::Event, ""},
    {"getsubtotal", 'n', B::Worker, "si"},
    {"getsubdelimitedstr", 's', B::Worker, "sssi"},
    {"fill", 's', B::Event, ""},
    {"bulkprinting", 's', B::Event, ""},
    {"initgrid", 's', B::Event, ""},
    {"refreshframe", 's', B::Event, ""},
    {"dofillgrid", 's', B::Event, ""},
    {"createpkt", 's', B::Event, ""},
    {"loadandsave", 's', B::Event, ""},
    {"savetrans", 's', B::Event, ""},
    {"validatetrans", 's', B::Event, ""},
    {"randomno", 's', B::Worker, ""},
    {"saveimage", 's', B::Worker, "ssfs"},
    {"copytrans", 's', B::Event, ""},
    {"duptrans", 's', B::Event, ""},
    {"sqlresave", 's', B::Worker, ""},
    {"WithTransaction", 's', B::Worker, "sf"},
    {"EndWith", 's', B::Worker, ""},
    {"SetValidValue", 's', B::Event, ""},
    {"FetchData", 's', B::Worker, ""},
    {"SetCaption", 's', B::Event, ""},
    {"NewTrans", 's', B::Event, ""},
    {"refreshfield", 's', B::Event, ""},
    {"SetTabStop", 's', B::Event, ""},
    {"SendMail", 's', B::Event, ""},
    {"GetSourceImage", 's', B::Worker, "ssf"},
    {"SetFont", 's', B::Event, ""},
    {"SetFieldStatus", 's', B::Event, ""},
    {"SetBtnStatus", 's', B::Event, ""},
    {"SetDcStatus", 's', B::Event, ""},
    {"FillOnLoad", 's', B::Event, ""},
    {"DoMassUpdate", 's', B::Worker, ""},
    {"SendToSign", 's', B::Worker, ""},
    {"DupRow", 's', B::Event, ""},
    {"SelectFirst", 's', B::Event, ""},
    {"SelectNext", 's', B::Event, ""},
    {"setfocus", 's', B::Event, ""},
    {"PostRowDataFromIview", 's', B::Event, ""},
    {"ReSendWorkFlowMail", 's', B::Event, ""},
    {"ExecuteAPI", 's', B::Worker, ""},
    {"SaveJSONData", 's', B::Event, ""},
    {"GetJSONValue", 's', B::Event, ""},
    {"RapidImport", 's', B::Event, ""},
    {"CreateIview", 's', B::Worker, ""},
    {"SaveIview", 's', B::Worker, ""},
    {"DeleteIview", 's', B::Worker, ""},
    {"SendEMail", 's', B::Event, ""},
    {"MvPrint", 's', B::Event, ""},
    {"MvImport", 's', B::Event, ""},
    {"MvExecuteAPI", 's', B::Event, ""},
    {"FileUpLoad", 's', B::Worker, ""},
    {"FileDownLoad", 's', B::Worker, ""},
    {"SaveDataToAppDB", 's', B::Worker, "ssf"},
    {"DeleteDataFromAppDB", 's', B::Worker, "ssf"},
};

// The registry entry of each lower-case name.
const QHash<QString, const Builtin*>& builtinIndex()
{
    static const QHash<QString, const Builtin*> index = [] {
        QHash<QString, const Builtin*> h;
        for (const Builtin& b : kBuiltins)
            h.insert(QString::fromLatin1(b.name).toLower(), &b);
        return h;
    }();
    return index;
}

// The variables of stock valuation, grid position, workflow and attachments, registered without
// values: "0" for the numeric ones, the empty text for the others.
constexpr struct {
    const char* name;
    char type;
} kVariables[] = {
    {"Op_StockQty", 'n'},   {"Op_StockValue", 'n'}, {"Rec_stockqty", 'n'},      {"Rec_StockValue", 'n'},
    {"Iss_StockQty", 'n'},  {"Iss_StockValue", 'n'}, {"ActiveRow", 'n'},        {"ActiveCol", 'n'},
    {"ActivePRow", 'n'},    {"WF_Applevel", 'n'},   {"WF_Status", 'c'},         {"WF_Maxlevel", 'n'},
    {"Mvr_Attachedfiles", 'c'}, {"Mvr_LoadedImages", 'c'}, {"PriorRow", 'n'}, {"NextRow", 'n'},
};

// ---- argument conversions: each fails the call on a text that does not fit ----

int toInt(const QString& s)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    int i = 0;
    if (!decimal.match(s).hasMatch() || !TryStrToInt(s, i))
        throw EConvertError(QStringLiteral("'") + s + QStringLiteral("' is not a valid integer value"));
    return i;
}

void convert(QChar kind, const QString& s)
{
    switch (kind.unicode()) {
    case u'i':
        toInt(s);
        break;
    case u'f':
        if (s.isEmpty())
            throw EConvertError(QStringLiteral("'' is not a valid floating point value"));
        StrToFloat(s);
        break;
    case u't':
        StrToDateTime(s);
        break;
    case u'd':
        StrToDate(s);
        break;
    case u'c':
        if (s.isEmpty())
            throw EConvertError(QStringLiteral("A character is needed, the argument is empty"));
        break;
    default:
        break;
    }
}

// Converts the arguments as conv says (see Builtin).
void convertArguments(const char* conv, const TParamArray& p)
{
    int arg = 0;
    for (const char* c = conv; *c; ++c) {
        if (*c == '?') {
            if (p[arg].isEmpty())
                return;
            continue;
        }
        convert(QChar::fromLatin1(*c), p[arg++]);
    }
}

}  // namespace

// ---- construction and destruction ----

TTarvoEVAL::TTarvoEVAL(TMvProvider* MvPro) : TEVAL(MvPro, MvPro ? MvPro->dbm : nullptr)
{
    // The base is built: a failure below frees the members made so far and then the base.
    if (!dbm)
        throw Exception(QStringLiteral("Database connection not established. Please varify connection "
                                       "parameters and DB connectivity"));
    for (const auto& v : kVariables)
        RegisterVar(QString::fromLatin1(v.name), QChar::fromLatin1(v.type), QString());
    for (const Builtin& b : kBuiltins)
        RegisterFnc(QString::fromLatin1(b.name), QChar::fromLatin1(b.type));
    WorkOnStoreData = true;
    WorkOnStructDef = false;
    valuestock = std::make_unique<TValueStock>();
    FromDev = false;
    work = nullptr;
    mvds.reset(dbm->GetXDS(nullptr));
    cxds.reset(dbm->GetXDS(nullptr));
    SchJobid.clear();
    ForMvScript = false;
    // domrp: one material requirements run per call, over this evaluator's session.
    MRPRunner = [this](TDateTime StartDate, TDateTime EndDate, const TOnSetProgress& progress) {
        TMRPRun run;
        run.dbm = dbm;
        run.mvr = mvr;
        run.StartDate = StartDate;
        run.EndDate = EndDate;
        run.SetProgress = progress;
        run.RunMRP();
    };
}

TTarvoEVAL::~TTarvoEVAL()
{
    valuestock.reset();
    for (std::unique_ptr<TXDS>* ds : {&mvds, &cxds}) {
        if (!*ds)
            continue;
        try {
            (*ds)->close();
        } catch (const Exception&) {
            // A dataset of a session that has gone away is freed all the same.
        }
        ds->reset();
    }
}

void TTarvoEVAL::SetStructDef(TStructDef* Value)
{
    fStructDef = Value;
    WorkOnStructDef = true;
}

int TTarvoEVAL::GetLength(const QString& value) const
{
    return value.size();
}

// ---- dispatcher ----

void TTarvoEVAL::CallFunction(const QString& FncName, TParamArray Params, int ParamCount, QString& Result)
{
    Result.clear();
    for (QString& p : Params)
        if (p == u"~e~")
            p.clear();
    try {
        const QString name = LowerCase(FncName);
        TEVAL::CallFunction(name, Params, ParamCount, Result);
        Dispatch(name, Params, Result);
    } catch (const Exception& e) {
        // Without a session there is no log to report to.
        if (!mvr && !dbm)
            return;
        // A message may quote an argument; an evaluation that handles deciphered values keeps
        // them out of the log and the trace.
        const QString shown = HandlesSecrets() ? QStringLiteral("****") : e.Message();
        gf->LogError(QStringLiteral("uTarvoEval"), QStringLiteral("CallFunction"), shown);
        if (gf->DoDebug && gf->DoDebug->Msg)
            gf->DoDebug->Msg(QStringLiteral("  ") + shown);
        if (raiseonactionerr)
            gf->ErrorInActionExecution = e.Message();
        if (!gf->ErrorInActionExecution.isEmpty())
            throw Exception(gf->ErrorInActionExecution);
    }
}

void TTarvoEVAL::Dispatch(const QString& name, const TParamArray& p, QString& Result)
{
    const Builtin* b = builtinIndex().value(name);
    if (!b)
        return;
    switch (b->branch) {
    case Branch::Registered:
        return;
    case Branch::Worker:
        convertArguments(b->conv, p);
        throw EBuiltinNotAvailable(name);
    case Branch::Event:
        // The host events are not part of this build, so no host can take these calls.
        convertArguments(b->conv, p);
        throw EBuiltinNotAvailable(name);
    case Branch::Own:
        break;
    }
    if (name == u"getlength") {
        Result = IntToStr(GetLength(p[0]));
    } else if (name == u"checkstock") {
        valuestock->dbm = dbm;
        // While a transaction is being loaded ("l") the check has nothing to check.
        if (GetVarValue(QStringLiteral("onsave")) == u"l") {
            Result = QStringLiteral("T");
            return;
        }
        throw EBuiltinNotAvailable(name);
    } else if (name == u"getroundoff") {
        FieldWidth = 0;
        FieldDec = 0;
        convertArguments("ssii", p);
        throw EBuiltinNotAvailable(name);
    } else if (name == u"copyfile") {
        CopyFile(p[0], p[1]);
    }
}

void TTarvoEVAL::CopyFile(const QString& source, const QString& target)
{
    std::error_code ec;
    std::filesystem::copy_file(QFile::encodeName(source).toStdString(), QFile::encodeName(target).toStdString(),
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (!ec)
        return;
    // The copy reports no failure to the expression; the log and the trace keep it.
    const QString message = QStringLiteral("Copying ") + source + QStringLiteral(" to ") + target +
                            QStringLiteral(" failed: ") + QString::fromLocal8Bit(ec.message().c_str());
    gf->LogError(QStringLiteral("uTarvoEval"), QStringLiteral("copyfile"), message);
    if (gf->DoDebug && gf->DoDebug->Msg)
        gf->DoDebug->Msg(QStringLiteral("  ") + message);
}
