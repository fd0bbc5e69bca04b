// Stock, sequence and system built-ins: the valuations and the stock check through the
// evaluator's stock valuator, setvalue in both modes, the sequence and signing requests handed to
// the host, sqlregvar over a buffered dataset, and setsystemvar.
//
// Before each valuation the valuator is prepared from evaluator variables: m_getcostrate_w_rebuild
// ("f"/"false" in any case reads one aggregate statement instead of walking the ledger),
// m_w_costquery (head of that statement), the session's manager and the document being edited.
#include <QDir>
#include <algorithm>
#include <QScopeGuard>

#include "UTarvoEVAL.h"
#include "UTarvoEVAL_args.h"
#include "uDBManager.h"
#include "uGeneralFunctions.h"
#include "uStructDef.h"
#include "uValueStock.h"
#include "uXDS.h"

using namespace tarvoargs;

namespace {

// The company, branch and batch of a valuation's long form, which starts at argument `first`
// (counted from 0); 0, 0, 0 when that argument is not given.
struct LongForm {
    double comp = 0, branch = 0, batch = 0;
    LongForm(const TParamArray& p, int first)
    {
        if (p[first].isEmpty())
            return;
        comp = toNum(p[first]);
        branch = toNum(p[first + 1]);
        batch = toNum(p[first + 2]);
    }
};

// The file-name part of a path written with either delimiter.
QString fileNamePart(const QString& path)
{
    const qsizetype cut = std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'));
    return path.mid(cut + 1);
}

}  // namespace

bool TTarvoEVAL::CallStockBuiltin(Fn f, const TParamArray& p, QString& Result)
{
    switch (f) {
    case Fn::GetStockValue:
    case Fn::GetCostRate: {
        const double item = toNum(p[0]);
        const TDateTime date = toDateTime(p[1]);
        const double qty = toNum(p[2]);
        const LongForm more(p, 5);
        Result = real(f == Fn::GetStockValue
                          ? GetStockValue(item, date, qty, p[3], p[4], more.comp, more.branch, more.batch)
                          : GetCostRate(item, date, qty, p[3], p[4], more.comp, more.branch, more.batch));
        return true;
    }
    case Fn::GetClosingStock: {
        const double item = toNum(p[0]);
        const TDateTime date = toDateTime(p[1]);
        const LongForm more(p, 4);
        Result = real(GetClosingStock(item, date, p[2], p[3], more.comp, more.branch, more.batch));
        return true;
    }
    case Fn::CheckStock:
        valuestock->dbm = dbm;
        // While a transaction is being loaded ("l") the check has nothing to check.
        if (GetVarValue(QStringLiteral("onsave")) == u"l")
            Result = QStringLiteral("T");
        else
            Result = valuestock->CheckStock(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9]);
        return true;
    case Fn::FieldChanged:
        Result = FieldChanged(p[0], toInt(p[1]));
        return true;
    case Fn::setvalue:
        Result = SetValue(p[0], toInt(p[1]), p[2]);
        return true;
    case Fn::setsequence:
        Result = SetSequence(p[0], p[1]);
        return true;
    case Fn::setextsequence:
        Result = SetExtSequence(p[0], p[1], p[2]);
        return true;
    case Fn::sqlregvar:
        // The base's sqlregvar has run already with both arguments.
        SQLRegVar(p[0]);
        return true;
    case Fn::setsystemvar:
        Result = SetSystemVar(p[0], p[1]);
        return true;
    case Fn::SendToSign:
        SendToSign(p[0], p[1]);   // its "T" is not the built-in's
        return true;
    default:
        return false;
    }
}

// ---- valuations ----

void TTarvoEVAL::PrepareValuator(double parentDocId)
{
    const QString rebuild = GetVarValue(QStringLiteral("m_getcostrate_w_rebuild")).toLower();
    valuestock->getcostrate_w_rebuild = !(rebuild == u"f" || rebuild == u"false");
    valuestock->w_costquery = GetVarValue(QStringLiteral("m_w_costquery"));
    valuestock->dbm = dbm;
    valuestock->ParentDocId = parentDocId;
}

double TTarvoEVAL::GetCostRate(double ItemId, TDateTime DocDate, double IssueQty, const QString& VMethod,
                               const QString& plocid, double pCompid, double pBranchid, double pBatchid)
{
    if (!valuestock || (!fStoreData && !valuestock->QueryMode()))
        return 0;
    PrepareValuator(0);
    // The current grid row; 1 for a position the host has not registered.
    auto position = [this](const char* name) {
        const QString v = GetVarValue(QString::fromLatin1(name));
        return LastVarType.isEmpty() ? 1 : toInt(v);
    };
    const int frameNo = position("ActiveFrame");
    const int rowNo = position("ActiveRow");
    if (fStoreData && GetVarValue(QStringLiteral("recordid")) != u"0")
        valuestock->ParentDocId = StoreParentDocId(frameNo, rowNo);
    return valuestock->GetCostRate(ItemId, DocDate, IssueQty, VMethod, plocid, pCompid, pBranchid, pBatchid);
}

double TTarvoEVAL::GetStockValue(double ItemId, TDateTime DocDate, double IssueQty, const QString& VMethod,
                                 const QString& plocid, double pCompid, double pBranchid, double pBatchid)
{
    if (!valuestock)
        return 0;
    PrepareValuator(0);
    const double v =
        valuestock->GetStockValue(ItemId, DocDate, IssueQty, VMethod, plocid, pCompid, pBranchid, pBatchid);
    RegisterVar(QStringLiteral("Op_StockQty"), u'n', real(valuestock->Op_StockQty));
    RegisterVar(QStringLiteral("Op_StockValue"), u'n', real(valuestock->Op_StockValue));
    return v;
}

double TTarvoEVAL::GetClosingStock(double ItemId, TDateTime DocDate, const QString& VMethod, const QString& plocid,
                                   double pCompid, double pBranchid, double pBatchid)
{
    if (!valuestock)
        return 0;
    PrepareValuator(0);
    const double v = valuestock->GetClosingStock(ItemId, DocDate, VMethod, plocid, pCompid, pBranchid, pBatchid);
    RegisterVar(QStringLiteral("Op_StockQty"), u'n', real(valuestock->Op_StockQty));
    RegisterVar(QStringLiteral("Op_StockValue"), u'n', real(valuestock->Op_StockValue));
    RegisterVar(QStringLiteral("Rec_StockQty"), u'n', real(valuestock->Rec_StockQty));
    RegisterVar(QStringLiteral("Rec_StockValue"), u'n', real(valuestock->Rec_StockValue));
    RegisterVar(QStringLiteral("Iss_StockQty"), u'n', real(valuestock->Iss_StockQty));
    RegisterVar(QStringLiteral("Iss_StockValue"), u'n', real(valuestock->Iss_StockValue));
    return v;
}

// ---- form values ----

QString TTarvoEVAL::SetValue(const QString& FieldName, int Rowno, const QString& Value)
{
    RecordFieldUse(FieldName);
    if ((WorkOnStoreData && !fStoreData) || (WorkOnStructDef && !fStructDef) || FieldName.isEmpty() || Rowno < 1)
        return QStringLiteral("F");
    if (WorkOnStructDef) {
        TFld* fld = fStructDef->GetField(FieldName);
        // A field the form does not have has no value to set: nothing changes, the host is not told.
        if (!fld)
            return QStringLiteral("F");
        bool replaced = false;
        for (int i = 0; i < fld->FieldValList().Count() && !replaced; ++i) {
            int row = 0;
            if (TryStrToInt(fld->FieldValList().Names(i), row) && row == Rowno) {
                fld->FieldValList().SetString(i, QString::number(Rowno) + u'=' + Value);
                replaced = true;
            }
        }
        if (!replaced)
            fStructDef->SetFieldValue(fld, Rowno, Value, QString(), 0, 0, 0);
        RegisterVar(fld->FieldName, fld->DataType.isEmpty() ? QChar(u'c') : fld->DataType.at(0), Value);
    } else if (WorkOnStoreData) {
        SetStoreValue(FieldName, Rowno, Value);
    }
    if (OnSetValue)
        OnSetValue(FieldName, Rowno, Value);
    return QStringLiteral("T");
}

// ---- host requests ----

QString TTarvoEVAL::SetSequence(const QString& FieldName, const QString& Prefix)
{
    return SetExtSequence(QString(), FieldName, Prefix);
}

QString TTarvoEVAL::SetExtSequence(const QString& sTransid, const QString& FieldName, const QString& Prefix)
{
    if (OnSetSequnce)
        OnSetSequnce(sTransid, FieldName, Prefix);
    return QStringLiteral("T");
}

QString TTarvoEVAL::SendToSign(const QString& TransId, const QString& FormName)
{
    if (OnSendToSign) {
        // The folder of the session's documents; it is neither checked nor created here.
        const QString path = QDir::currentPath() + QStringLiteral("/Molvar/") + gf->SessionId + u'/' +
                             fileNamePart(FormName);
        OnSendToSign(TransId, FormName, path);
    }
    return QStringLiteral("T");
}

// ---- variables ----

void TTarvoEVAL::SQLRegVar(const QString& SQLText)
{
    if (!dbm)
        return;
    std::unique_ptr<TXDS> q(dbm->GetXDS(work));
    work = q.get();
    const auto release = qScopeGuard([this] { work = nullptr; });
    q->SetClientDatasetMode(true);
    q->SetSqlText(SQLText);
    ReplaceParams(q.get());
    q->open();
    if (q->findfield(QStringLiteral("varname")) && q->findfield(QStringLiteral("varvalue")) &&
        q->findfield(QStringLiteral("vartype"))) {
        for (q->first(); !q->eof(); q->next()) {
            const QString type = q->fieldbyname(QStringLiteral("vartype"))->AsString();
            // A row without a type registers a character variable.
            RegisterVar(q->fieldbyname(QStringLiteral("varname"))->AsString(),
                        type.isEmpty() ? QChar(u'c') : type.at(0),
                        q->fieldbyname(QStringLiteral("varvalue"))->AsString());
        }
    }
    q->close();
}

QString TTarvoEVAL::SetSystemVar(const QString& Name, const QString& Value)
{
    const QString name = Name.toLower();
    // The plain texts: the settings field, then the variable of that name.
    const struct {
        const char* name;
        QString TGeneralFunctions::*field;
        const char* var;
    } texts[] = {
        {"companyname", &TGeneralFunctions::companyname, "CompanyName"},
        {"username", &TGeneralFunctions::username, "UserName"},
        {"usercategory", &TGeneralFunctions::usercategory, "UserCategory"},
        {"userdepartment", &TGeneralFunctions::userdepartment, "UserDepartment"},
        {"dbrep", &TGeneralFunctions::dbrep, "DbRep"},
        {"crrep", &TGeneralFunctions::crrep, "CrRep"},
        {"tarvopath", &TGeneralFunctions::tarvopath, "TarvoPath"},
        {"molvarpath", &TGeneralFunctions::MolvarPath, "MolvarPath"},
        {"_maincurr", &TGeneralFunctions::_MainCurr, "_MainCurr"},
        {"_subcurr", &TGeneralFunctions::_SubCurr, "_subCurr"},
    };
    for (const auto& t : texts)
        if (name == QLatin1String(t.name)) {
            gf->*t.field = Value;
            RegisterVar(QString::fromLatin1(t.var), u'c', Value);
            return QString();
        }
    const struct {
        const char* name;
        TDateTime TGeneralFunctions::*field;
    } dates[] = {
        {"finyrst", &TGeneralFunctions::finyrst},
        {"finyred", &TGeneralFunctions::finyred},
        {"afinyrst", &TGeneralFunctions::afinyrst},
        {"afinyred", &TGeneralFunctions::afinyred},
    };
    for (const auto& d : dates)
        if (name == QLatin1String(d.name)) {
            // Converted first: a value that is no date changes neither the field nor the variable.
            gf->*d.field = StrToDateTime(Value);
            RegisterVar(QString::fromLatin1(d.name), u'd', Value);
            return QString();
        }
    if (name == u"_currdecimal") {
        gf->_CurrDecimal = toInt(Value);
        RegisterVar(QStringLiteral("_CurrDecimal"), u'n', Value);
    } else if (name == u"basecurrencyid") {
        gf->BaseCurrencyId = toNum(Value);
        RegisterVar(QStringLiteral("basecurrencyid"), u'n', Value);
    } else if (name == u"_millions") {
        gf->Millions = Value == u"t";
        RegisterVar(QStringLiteral("_millions"), u'c', Value.toUpper());
    }
    return QString();
}
