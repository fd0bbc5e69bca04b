// Prepared expressions (scanned and converted once, evaluated many times with the current values
// of their variables), the reports of what an expression uses, the request-parameter record of
// mobile web-service mode, and the line script with if/elseif/else/end and while/endloop/break.
#include "RtlFormat.h"
#include "RtlStrings.h"
#include "UParse.h"
#include "uGeneralFunctions.h"

namespace {

const QString kEmpty = QStringLiteral("~e~");

// Restores the call type when a prepared run or a preparation ends, by an error too.
class CallTypeScope {
public:
    CallTypeScope(QChar& target, QChar value) : target_(target) { target_ = value; }
    ~CallTypeScope() { target_ = u'n'; }
private:
    QChar& target_;
};

// The keyword of a script line: its first field up to the first blank, lower-cased.
QString scriptKeyword(const QString& t)
{
    const int blank = t.indexOf(u' ');
    return LowerCase(blank < 0 ? t : t.left(blank));
}

}  // namespace

// ---- prepared expressions ----

int TEVAL::Prepare(const QString& Expr)
{
    bool ok = false;
    const int handle = PrepList.count();
    {
        CallTypeScope scope(CallType, u'p');
        Prepnum = handle;
        prep = nullptr;
        fprep = nullptr;
        ok = Evaluate(Expr);
    }
    if (!ok) {
        // A half-prepared expression would run with steps missing; drop it.
        DropPreparedFrom(handle);
        return -1;
    }
    return handle;
}

void TEVAL::DropPreparedFrom(int index)
{
    while (PrepList.count() > index) {
        pPrep p = PrepList.takeLast();
        if (!p->ExprList)
            delete p->FCall;
        delete p;
    }
    prep = nullptr;
    fprep = nullptr;
}

bool TEVAL::EvalPrepared(int handle)
{
    Value.clear();
    if (handle < 0 || handle >= PrepList.count())
        return false;
    QString work;
    ExpressionType = u'v';   // no type of an earlier evaluation leaks into this result
    auto restore = [&] {
        for (int i = handle; i < PrepList.count() && PrepList.at(i)->num == handle; ++i)
            if (PrepList.at(i)->ExprList)
                *PrepList.at(i)->ExprList = *PrepList.at(i)->OrgList;
    };
    {
        CallTypeScope scope(CallType, u'e');
        DynamicCompute = false;
        BindPreparedVariables(handle);
        try {
            for (int i = handle; i < PrepList.count() && PrepList.at(i)->num == handle; ++i) {
                TPrep& step = *PrepList.at(i);
                if (step.ExprList) {
                    BindPreparedValues(step);
                    work = EvaluatePostfix(*step.ExprList, *step.ExprTypeList);
                    if (step.pIndex > 0 && step.FCall)
                        step.FCall->FParam[step.pIndex - 1] = work;
                } else if (step.FCall) {
                    QString r;
                    CallFunction(step.FCall->Fname, step.FCall->FParam, step.FCall->FParamCount, r);
                    work = r;
                    const bool secret = step.FCall->Fname == u"encryptstr" || step.FCall->Fname == u"decryptstr";
                    Trace(QStringLiteral("   Result of ") + step.FCall->Fname + QStringLiteral(" = ") +
                          (secret ? QStringLiteral("****") : work));
                    ExpressionType = step.FCall->FType;
                    ReplaceCallPlaceholder(handle, i, work);
                    if (step.FCall->Fname == u"eval")
                        break;
                }
            }
        } catch (...) {
            restore();
            throw;
        }
    }
    if (DynamicCompute) {
        DynamicCompute = false;
        Evaluate(work);
    } else {
        Value = work == kEmpty ? QString() : work;
    }
    restore();
    return true;
}

void TEVAL::BindPreparedVariables(int handle)
{
    for (int i = handle; i < PrepList.count() && PrepList.at(i)->num == handle; ++i) {
        TPrep& step = *PrepList.at(i);
        if (!step.ExprList)
            continue;
        for (int k = 0; k < step.ExprList->count(); ++k) {
            if (step.TypeString.at(k) != u'u')
                continue;
            const int idx = Varlist.indexOf(LowerCase(step.ExprList->at(k)));
            if (idx < 0)
                continue;
            (*step.ExprList)[k] = QString::number(idx);
            (*step.OrgList)[k] = QString::number(idx);
            step.TypeString[k] = u'v';
            (*step.ExprTypeList)[k] = QString(VarTypeStr.at(idx));
        }
    }
}

void TEVAL::BindPreparedValues(TPrep& step)
{
    for (int k = 0; k < step.ExprList->count(); ++k) {
        const QChar mark = step.TypeString.at(k);
        if (mark == u'c') {
            (*step.ExprTypeList)[k] = QStringLiteral("c");
            ExpressionType = u'c';
        } else if (mark == u'v') {
            const int idx = step.ExprList->at(k).toInt();
            if (idx < 0 || idx >= ValueList.count())
                continue;
            const QString& v = ValueList.at(idx);
            (*step.ExprList)[k] = Trim(v).isEmpty() ? kEmpty : v;
            (*step.ExprTypeList)[k] = QString(VarTypeStr.at(idx));
            ExpressionType = VarTypeStr.at(idx);
            Trace(QStringLiteral("   ") + Varlist.at(idx) + QStringLiteral(" = ") + TraceValue(idx, v));
        }
    }
}

void TEVAL::ReplaceCallPlaceholder(int handle, int callIndex, const QString& text)
{
    const QString placeholder = QStringLiteral("_xcall") + QString::number(callIndex);
    for (int i = callIndex; i < PrepList.count() && PrepList.at(i)->num == handle; ++i) {
        QStringList* items = PrepList.at(i)->ExprList.get();
        if (!items)
            continue;
        const int k = items->indexOf(placeholder);
        if (k >= 0)
            (*items)[k] = text;
    }
}

bool TEVAL::IsFunctionUsed(const QString& name) const
{
    const QString n = LowerCase(name);
    for (pPrep p : PrepList)
        if (p->FCall && p->FCall->Fname == n)
            return true;
    return false;
}

void TEVAL::ClearPrepared()
{
    DropPreparedFrom(0);
}

QString TEVAL::VarsUsedInExpr(const QString& Expr, const TStringList& varnames)
{
    StartPass(Expr);
    QStringList words;
    ScanExpression(false, &words);
    QString result;
    for (const QString& w : words)
        if (varnames.IndexOf(w) >= 0)
            result += w + u',';
    return result;
}

// ---- request parameters (mobile web-service mode) ----

bool TEVAL::RecordParamUse(const QString& word)
{
    if (!gf->MobileWSFlag)
        return true;
    if (!slParams.contains(word))
        return false;
    if (!Dict.contains(word))
        Dict.insert(word, ParamName);
    return true;
}

// ---- line scripts ----

void TEVAL::EvalExps(TStringList* slist)
{
    if (slist && slist->Count() > 0) {
        ExprSet = slist;
        EvalExprSet(0);
    }
}

bool TEVAL::EvaluateScriptLine(const QString& expr)
{
    if (!raiseonactionerr)
        return Evaluate(expr);
    if (!gf->ErrorInActionExecution.isEmpty())
        throw Exception(gf->ErrorInActionExecution);
    if (!Evaluate(expr))
        throw Exception(QString());
    return true;
}

void TEVAL::EvalExprSet(int startpos)
{
    if (!ExprSet || ExprSet->Count() == 0)
        return;
    try {
        RunScript(startpos);
    } catch (const Exception& e) {
        LogError(QStringLiteral("EvalExprSet"), e.Message());
        throw;
    } catch (const std::exception& e) {
        const QString msg = QString::fromUtf8(e.what());
        LogError(QStringLiteral("EvalExprSet"), msg);
        throw Exception(msg);
    }
}

void TEVAL::RunScript(int startpos)
{
    gf->ErrorInActionExecution.clear();
    loops.clear();
    loopcond.clear();
    QList<int> passes;   // iterations of each open loop
    bool active = true, matched = false, breaking = false;
    const QString one = QStringLiteral("1");
    for (int i = startpos; i < ExprSet->Count(); ++i) {
        const QString raw = ExprSet->Strings(i);
        const QString t = TrimLeft(raw);
        if (raw.isEmpty() || t.startsWith(QStringLiteral("//")))
            continue;
        if (t.startsWith(u'{'))
            break;
        const QString keyword = scriptKeyword(t);
        if (breaking && keyword != u"endloop")
            continue;
        if (keyword == u"if") {
            EvaluateScriptLine(Trim(t.mid(2)));
            active = matched = Value == one;
        } else if (keyword == u"elseif") {
            active = matched ? false : !active;
            if (active) {
                EvaluateScriptLine(Trim(t.mid(6)));
                active = matched = Value == one;
            }
        } else if (keyword == u"else") {
            if (matched) {
                active = false;
            } else {
                active = !active;
                matched = active;
            }
        } else if (keyword == u"end") {
            active = true;
            matched = false;
        } else if (keyword == u"endloop") {
            if (loops.isEmpty())
                throw Exception(QStringLiteral("endloop without while at line ") + QString::number(i));
            if (breaking) {
                breaking = false;
                loops.removeLast();
                loopcond.removeLast();
                passes.removeLast();
            } else {
                EvaluateScriptLine(loopcond.last());
                if (Value == one) {
                    if (++passes.last() >= MaxLoopPasses)
                        throw Exception(QStringLiteral("The loop at line ") + loops.last() +
                                        QStringLiteral(" ran more than ") + QString::number(MaxLoopPasses) +
                                        QStringLiteral(" times"));
                    i = loops.last().toInt();
                } else {
                    loops.removeLast();
                    loopcond.removeLast();
                    passes.removeLast();
                }
            }
        } else if (keyword == u"while") {
            const QString cond = Trim(t.mid(5));
            EvaluateScriptLine(cond);
            if (Value == one) {
                loops.append(QString::number(i));
                loopcond.append(cond);
                passes.append(0);
            } else {
                i = SkipLoopBody(i);
            }
        } else if (keyword == u"break") {
            breaking = true;
            active = true;
            matched = false;
        } else if (active) {
            if (SetProgress)
                SetProgress(QStringLiteral("Evaluating Line ") + QString::number(i));
            QString name, expr = raw;
            const int assign = raw.indexOf(QStringLiteral(":="));
            if (assign >= 0) {
                name = Trim(raw.left(assign));
                expr = raw.mid(assign + 2);
            }
            EvaluateScriptLine(expr);
            const bool secret = lastEvalMasked_;
            if (SetProgress)
                SetProgress(QString());
            if (!Value.isEmpty() && Value.left(7) == u"@error*")
                throw Exception(Value);
            if (!name.isEmpty()) {
                const int idx = RegisterVar(name, ExpressionType, Value);
                if (secret && idx >= 0)
                    secretVars_.insert(idx);
            }
        }
    }
    loops.clear();
    loopcond.clear();
}

int TEVAL::SkipLoopBody(int whileLine)
{
    // A loop whose condition is false when first reached runs no pass: the script goes on after
    // its own endloop (loops inside it counted), leaving the loop stack as it was.
    int depth = 0;
    for (int i = whileLine + 1; i < ExprSet->Count(); ++i) {
        const QString keyword = scriptKeyword(TrimLeft(ExprSet->Strings(i)));
        if (keyword == u"while")
            ++depth;
        else if (keyword == u"endloop" && depth-- == 0)
            return i;
    }
    return ExprSet->Count();
}
