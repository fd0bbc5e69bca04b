// The expression language: any text evaluates or fails with the evaluator's error. Only the
// built-ins without side effects run: the ones that reach a database, files, folders or the
// network are refused, so the fuzzer cannot touch the machine it runs on.
#include "FuzzSupport.h"
#include "RtlExceptions.h"
#include "UParse.h"
#include <QSet>

namespace {

// Feeds arbitrary text to the expression evaluator, with a filter in front of its built-in
// functions. PureEvaluator registers a few variables for expressions to use and overrides
// CallFunction, so a name outside its list raises EBuiltinNotAvailable instead of reaching TEVAL.
// Each input is evaluated directly and then, if that did not throw, prepared and evaluated through
// its handle.
class PureEvaluator : public TEVAL {
public:
    PureEvaluator() : TEVAL(static_cast<TMvProvider*>(nullptr))
    {
        RegisterVar(QStringLiteral("amount"), u'n', QStringLiteral("1234.5"));
        RegisterVar(QStringLiteral("name"), u'c', QStringLiteral("Customer 7"));
        RegisterVar(QStringLiteral("due"), u'd', QStringLiteral("14/12/2026"));
        RegisterVar(QStringLiteral("note"), u't', QStringLiteral("a long, long text"));
    }
    void CallFunction(const QString& FName, TParamArray Params, int ParamCount, QString& Result) override
    {
        // A list of what may run, not of what may not: a built-in added to TEVAL stays refused
        // until it is named here. Names must be in lower case, because the lookup lowers FName
        // first.
        static const QSet<QString> pure = [] {
            QSet<QString> s;
            for (const char* n : {"power", "abs", "isempty", "isemptyvalue", "upper", "lower", "dtoc", "cmonthyear", "ctod",
                                  "makedate", "rnd", "stuff", "round", "iif", "amtword", "curramtword", "val", "str", "substr",
                                  "addtodate", "date", "time", "dayofdate", "monthofdate", "yearofdate", "mandy", "dayselapsed",
                                  "timeelapsed", "getlength", "addtotime", "formatdatetime", "addtomonth", "lastdayofmonth",
                                  "validencodedate", "eval", "trim", "regvar", "isvarempty", "getdelimitedstr", "extractnum",
                                  "trimspace", "findandreplace", "mod", "convertmd5", "nowstring", "mvrceil", "mvrfloor",
                                  "days360", "networkdays", "encryptstr", "decryptstr"})
                s.insert(QString::fromLatin1(n));
            return s;
        }();
        if (!pure.contains(FName.toLower())) throw EBuiltinNotAvailable(FName);
        TEVAL::CallFunction(FName, Params, ParamCount, Result);
    }
};

}  // namespace

// libFuzzer calls this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz::textOf(data, size);
    // A new evaluator for each input, so variables registered by one expression do not carry over
    // to the next.
    PureEvaluator ev;
    try {
        ev.Evaluate(text);
        const int handle = ev.Prepare(text);
        // A negative handle is not evaluated.
        if (handle >= 0) ev.EvalPrepared(handle);
    } catch (const Exception&) {
    } catch (const EBuiltinNotAvailable&) {
    }
    return 0;
}
