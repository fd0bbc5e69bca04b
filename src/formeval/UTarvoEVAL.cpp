// The transaction evaluator object: construction and destruction, its variables, its built-in
// registry and the dispatcher with its failure path.
#include "UTarvoEVAL.h"

#include <QFile>
#include <QHash>
#include <filesystem>
#include <system_error>

#include "RtlFormat.h"
#include "UTarvoEVAL_args.h"
#include "RtlStrings.h"
#include "uDBManager.h"
#include "uGeneralFunctions.h"
#include "uMRPRun.h"
#include "uMvProvider.h"
#include "uValueStock.h"
#include "uXDS.h"

namespace {

// One registry entry: the name as registered, its result letter and its branch. conv gives the
// argument conversions that a built-in outside this build still makes before it fails, one
// letter per argument: s text, i integer, f number, t date-time, d date, c first character; the
// letters after a "?" apply only when the argument right after it is given.
struct Builtin {
    const char* name;
    char type;
    TTarvoEVAL::Fn fn;
    const char* conv;
};

using Fn = TTarvoEVAL::Fn;
constexpr Builtin kBuiltins[] = {
    {"Total", 'n', Fn::Total, ""},
    {"Sum", 'n', Fn::Sum, ""},
    {"SumTill", 'n', Fn::SumTill, ""},
    {"GetMax", 'n', Fn::GetMax, ""},
    {"GetMin", 'n', Fn::GetMin, ""},
    {"GetValue", 'c', Fn::GetValue, ""},
    {"GetId", 'n', Fn::GetId, ""},
    {"GetRow", 'n', Fn::GetRow, ""},
    {"GetRowCount", 'n', Fn::GetRowCount, ""},
    {"GetStockValue", 'n', Fn::GetStockValue, ""},
    {"GetCostRate", 'n', Fn::GetCostRate, ""},
    {"GetClosingStock", 'n', Fn::GetClosingStock, ""},
    {"CheckStock", 'c', Fn::CheckStock, ""},
    {"Getinteger", 'n', Fn::Getinteger, ""},
    {"GetLength", 'n', Fn::GetLength, ""},
    {"GetMod", 'n', Fn::GetMod, ""},
    {"FieldChanged", 's', Fn::FieldChanged, ""},
    {"setvalue", 's', Fn::setvalue, ""},
    {"addrow", 's', Fn::addrow, ""},
    {"deleterow", 's', Fn::deleterow, ""},
    {"setsequence", 's', Fn::setsequence, ""},
    {"setextsequence", 's', Fn::setextsequence, ""},
    {"formatamount", 's', Fn::formatamount, ""},
    {"formataccamount", 's', Fn::formataccamount, ""},
    {"leftpad", 's', Fn::leftpad, ""},
    {"pad", 's', Fn::pad, ""},
    {"CreateDbf", 's', Fn::CreateDbf, ""},
    {"CreateFromDBf", 's', Fn::CreateFromDBf, ""},
    {"getold", 's', Fn::getold, ""},
    {"getoldid", 'n', Fn::getoldid, ""},
    {"sqlregvar", 's', Fn::sqlregvar, ""},
    {"getroundoff", 'n', Fn::getroundoff, ""},
    {"setsystemvar", 's', Fn::setsystemvar, ""},
    {"xrun", 's', Fn::xrun, ""},
    {"opendialog", 's', Fn::opendialog, ""},
    {"savedialog", 's', Fn::savedialog, ""},
    {"placeform", 's', Fn::placeform, ""},
    {"hideframe", 's', Fn::hideframe, ""},
    {"activatetotal", 's', Fn::activatetotal, ""},
    {"hidecolumn", 's', Fn::hidecolumn, ""},
    {"explodebom", 's', Fn::explodebom, ""},
    {"preparebom", 's', Fn::preparebom, "sst"},
    {"poststring", 's', Fn::poststring, ""},
    {"filewrite", 's', Fn::filewrite, ""},
    {"bulkfilewrite", 's', Fn::bulkfilewrite, ""},
    {"writetofile", 's', Fn::writetofile, ""},
    {"createworddoc", 's', Fn::createworddoc, ""},
    {"copyfile", 's', Fn::copyfile, ""},
    {"getallvalues", 's', Fn::getallvalues, ""},
    {"getdependency", 's', Fn::getdependency, ""},
    {"GetRCell", 's', Fn::GetRCell, ""},
    {"getledgerdetails", 's', Fn::getledgerdetails, ""},
    {"GetCell", 'c', Fn::GetCell, ""},
    {"getsubtotal", 'n', Fn::getsubtotal, ""},
    {"getsubdelimitedstr", 's', Fn::getsubdelimitedstr, ""},
    {"fill", 's', Fn::fill, ""},
    {"bulkprinting", 's', Fn::bulkprinting, ""},
    {"initgrid", 's', Fn::initgrid, ""},
    {"refreshframe", 's', Fn::refreshframe, ""},
    {"dofillgrid", 's', Fn::dofillgrid, ""},
    {"createpkt", 's', Fn::createpkt, ""},
    {"loadandsave", 's', Fn::loadandsave, ""},
    {"savetrans", 's', Fn::savetrans, ""},
    {"validatetrans", 's', Fn::validatetrans, ""},
    {"randomno", 's', Fn::randomno, ""},
    {"saveimage", 's', Fn::saveimage, "ssfs"},
    {"copytrans", 's', Fn::copytrans, ""},
    {"duptrans", 's', Fn::duptrans, ""},
    {"sqlresave", 's', Fn::sqlresave, ""},
    {"WithTransaction", 's', Fn::WithTransaction, "sf"},
    {"EndWith", 's', Fn::EndWith, ""},
    {"SetValidValue", 's', Fn::SetValidValue, ""},
    {"FetchData", 's', Fn::FetchData, ""},
    {"SetCaption", 's', Fn::SetCaption, ""},
    {"NewTrans", 's', Fn::NewTrans, ""},
    {"refreshfield", 's', Fn::refreshfield, ""},
    {"SetTabStop", 's', Fn::SetTabStop, ""},
    {"SendMail", 's', Fn::SendMail, ""},
    {"GetSourceImage", 's', Fn::GetSourceImage, "ssf"},
    {"SetFont", 's', Fn::SetFont, ""},
    {"SetFieldStatus", 's', Fn::SetFieldStatus, ""},
    {"SetBtnStatus", 's', Fn::SetBtnStatus, ""},
    {"SetDcStatus", 's', Fn::SetDcStatus, ""},
    {"FillOnLoad", 's', Fn::FillOnLoad, ""},
    {"DoMassUpdate", 's', Fn::DoMassUpdate, ""},
    {"SendToSign", 's', Fn::SendToSign, ""},
    {"DupRow", 's', Fn::DupRow, ""},
    {"SelectFirst", 's', Fn::SelectFirst, ""},
    {"SelectNext", 's', Fn::SelectNext, ""},
    {"setfocus", 's', Fn::setfocus, ""},
    {"PostRowDataFromIview", 's', Fn::PostRowDataFromIview, ""},
    {"ReSendWorkFlowMail", 's', Fn::ReSendWorkFlowMail, ""},
    {"ExecuteAPI", 's', Fn::ExecuteAPI, ""},
    {"SaveJSONData", 's', Fn::SaveJSONData, ""},
    {"GetJSONValue", 's', Fn::GetJSONValue, ""},
    {"RapidImport", 's', Fn::RapidImport, ""},
    {"CreateIview", 's', Fn::CreateIview, ""},
    {"SaveIview", 's', Fn::SaveIview, ""},
    {"DeleteIview", 's', Fn::DeleteIview, ""},
    {"SendEMail", 's', Fn::SendEMail, ""},
    {"MvPrint", 's', Fn::MvPrint, ""},
    {"MvImport", 's', Fn::MvImport, ""},
    {"MvExecuteAPI", 's', Fn::MvExecuteAPI, ""},
    {"FileUpLoad", 's', Fn::FileUpLoad, ""},
    {"FileDownLoad", 's', Fn::FileDownLoad, ""},
    {"SaveDataToAppDB", 's', Fn::SaveDataToAppDB, "ssf"},
    {"DeleteDataFromAppDB", 's', Fn::DeleteDataFromAppDB, "ssf"},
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

// One conversion of a built-in outside this build.
void convert(QChar kind, const QString& s)
{
    switch (kind.unicode()) {
    case u'i':
        tarvoargs::toInt(s);
        break;
    case u'f':
        tarvoargs::toNum(s);
        break;
    case u't':
        tarvoargs::toDateTime(s);
        break;
    case u'd':
        tarvoargs::toDate(s);
        break;
    case u'c':
        tarvoargs::toChar(s);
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
    // Each closed quietly: a dataset of a session that has gone away is freed all the same.
    mvds.reset();
    cxds.reset();
}

void TTarvoEVAL::SetStructDef(TStructDef* Value)
{
    fStructDef = Value;
    WorkOnStructDef = true;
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
    switch (b->fn) {
    case Fn::addrow:
    case Fn::deleterow:
    case Fn::CreateDbf:
    case Fn::CreateFromDBf:
    case Fn::placeform:
    case Fn::hideframe:
    case Fn::poststring:
        // Registered only: the scanner accepts them, nothing happens.
        return;
    case Fn::copyfile:
        CopyFile(p[0], p[1]);
        return;
    default:
        break;
    }
    if (CallFormDataBuiltin(b->fn, p, Result) || CallEventBuiltin(b->fn, p, Result) ||
        CallStockBuiltin(b->fn, p, Result) || CallFormatBuiltin(b->fn, p, Result) ||
        CallActionBuiltin(b->fn, p, Result) || CallFileBuiltin(b->fn, p, Result) ||
        CallRecordBuiltin(b->fn, p, Result) || CallWebBuiltin(b->fn, p, Result) ||
        CallAppDbBuiltin(b->fn, p, Result))
        return;
    convertArguments(b->conv, p);
    throw EBuiltinNotAvailable(name);
}

void TTarvoEVAL::LogLine(const QString& routine, const QString& message) const
{
    gf->LogError(QStringLiteral("uTarvoEval"), routine, message);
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
