// Prepared expressions (scanned and converted once, evaluated many times with the current values
// of their variables), the reports of what an expression uses, the request-parameter record of
// mobile web-service mode, and the line script with if/elseif/else/end and while/endloop/break.
#include <QScopeGuard>

#include "RtlFormat.h"
#include "RtlStrings.h"
#include "SecretNames.h"
#include "UParse.h"
#include "uGeneralFunctions.h"

namespace {

// Stands for an empty operand. RunPreparedStep pushes it in place of a blank variable value, and
// EvalPrepared turns a final result equal to it back into an empty string, so an expression whose
// real result is this text also comes out empty.
const QString kEmpty = QStringLiteral("~e~");

// Trim(s) is empty.
bool blankText(const QString& s)
{
    // Tabs, line breaks and other control characters sort at or below the space and count as
    // blank, while a no-break space (U+00A0) counts as text. An empty string skips the loop and is
    // blank.
    for (QChar c : s)
        if (c.unicode() > u' ')
            return false;
    return true;
}

// Restores the call type when a prepared run or a preparation ends, by an error too.
class CallTypeScope {
public:
    CallTypeScope(QChar& target, QChar value) : target_(target) { target_ = value; }
    // The end value is the fixed letter 'n', whatever the target held before, so a scope opened
    // inside another one would also end the outer mode.
    ~CallTypeScope() { target_ = u'n'; }
private:
    QChar& target_;
};

// The keyword of a script line: its first field up to the first blank, lower-cased.
QString scriptKeyword(const QString& t)
{
    // Only a space ends the keyword. "If x" gives "if", but "if(x)" has no space, stays whole and
    // is run by RunScript as an ordinary expression.
    const int blank = t.indexOf(u' ');
    return LowerCase(blank < 0 ? t : t.left(blank));
}

}  // namespace

// ---- prepared expressions ----

int TEVAL::Prepare(const QString& Expr)
{
    bool ok = false;
    // The handle is the position of the expression's first step. The other methods walk from there
    // for as long as num equals the handle, so the steps of one expression must stay next to each
    // other in PrepList.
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
    // Steps go from the end only. The handles, the Targets pairs and the _xcall numbers are all
    // positions in PrepList, and removing a step from the middle would shift them.
    while (PrepList.count() > index) {
        pPrep p = PrepList.takeLast();
        // A step without ExprList is the call itself and owns its FCall. An expression step only
        // points at the call whose argument it fills, so deleting FCall there too would free it
        // twice.
        if (!p->ExprList)
            delete p->FCall;
        delete p;
    }
    // Both may still point at a step that was just deleted.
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
    {
        CallTypeScope scope(CallType, u'e');
        DynamicCompute = false;
        // This must come before the reset below, because it may rebuild Items and Targets, which
        // the reset walks.
        BindPreparedVariables(handle);
        // Every run starts from the steps as prepared: no call result of an earlier run stays.
        for (int i = handle; i < PrepList.count() && PrepList.at(i)->num == handle; ++i)
            for (const auto& [j, k] : PrepList.at(i)->Targets)
                PrepList.at(j)->Items[size_t(k)].replaced = false;
        for (int i = handle; i < PrepList.count() && PrepList.at(i)->num == handle; ++i) {
            TPrep& step = *PrepList.at(i);
            if (step.ExprList) {
                work = RunPreparedStep(step);
                // pIndex counts arguments from 1, and 0 means the step fills none. With pIndex 2
                // the result goes to FParam[1], where the call step later in the list reads it.
                if (step.pIndex > 0 && step.FCall)
                    step.FCall->FParam[step.pIndex - 1] = work;
            } else if (step.FCall) {
                QString r;
                CallFunction(step.FCall->Fname, step.FCall->FParam, step.FCall->FParamCount, r);
                work = r;
                // The results of these two functions are masked in the trace only; work keeps the
                // real value for the steps that follow.
                const bool secret = step.FCall->Fname == QLatin1String("encryptstr") ||
                                    step.FCall->Fname == QLatin1String("decryptstr");
                if (Tracing())
                    Trace(QStringLiteral("   Result of ") + step.FCall->Fname + QStringLiteral(" = ") +
                          (secret ? QStringLiteral("****") : work));
                ExpressionType = step.FCall->FType;
                // Take a call at position 2 whose placeholder is item 0 of step 3. Its Targets
                // hold the pair (3, 0), so the result lands in that item before step 3 runs and is
                // pushed there instead of the placeholder text.
                for (const auto& [j, k] : step.Targets) {
                    TPrepItem& item = PrepList.at(j)->Items[size_t(k)];
                    item.replaced = true;
                    item.result = work;
                }
                // The steps after an eval call are not run, so work still holds its result when
                // the loop ends.
                if (step.FCall->Fname == QLatin1String("eval"))
                    break;
            }
        }
    }
    // When the steps leave DynamicCompute set, work is itself an expression and is evaluated now.
    // The scope above has closed by then, so CallType is back to 'n' and this counts as an
    // ordinary evaluation.
    if (DynamicCompute) {
        DynamicCompute = false;
        Evaluate(work);
    } else {
        Value = work == kEmpty ? QString() : work;
    }
    return true;
}

void TEVAL::BindPreparedVariables(int handle)
{
    // Words are looked up again only when the variable list has changed since the last run.
    TPrep& first = *PrepList.at(handle);
    // The list counts as unchanged when both its length and the address of its storage are the
    // same. The two values are kept in the first step on behalf of the whole expression.
    if (first.boundVarCount == Varlist.count() && first.boundVarData == Varlist.constData())
        return;
    for (int i = handle; i < PrepList.count() && PrepList.at(i)->num == handle; ++i) {
        TPrep& step = *PrepList.at(i);
        if (!step.ExprList)
            continue;
        for (int k = 0; k < step.ExprList->count(); ++k) {
            if (step.TypeString.at(k) != u'u')
                continue;
            // A word found here becomes its index: if "qty" is at position 4 of Varlist, the item
            // text turns into "4" and its mark from 'u' to 'v'. A word not found keeps its mark
            // and is tried again after the next change of the list.
            const int idx = Varlist.indexOf(LowerCase(step.ExprList->at(k)));
            if (idx < 0)
                continue;
            (*step.ExprList)[k] = QString::number(idx);
            (*step.OrgList)[k] = QString::number(idx);
            step.TypeString[k] = u'v';
            (*step.ExprTypeList)[k] = QString(VarTypeStr.at(idx));
        }
    }
    // The items are copies of the lists edited above, so they are rebuilt after the binding. Doing
    // it earlier would leave them with the unbound words.
    BuildPreparedItems(handle);
    first.boundVarCount = Varlist.count();
    first.boundVarData = Varlist.constData();
}

void TEVAL::BuildPreparedItems(int handle)
{
    for (int i = handle; i < PrepList.count() && PrepList.at(i)->num == handle; ++i) {
        TPrep& step = *PrepList.at(i);
        step.Items.clear();
        step.Targets.clear();
        if (!step.ExprList)
            continue;
        const QStringList& items = *step.OrgList;
        step.Items.resize(size_t(items.count()));
        for (int k = 0; k < items.count(); ++k) {
            TPrepItem& item = step.Items[size_t(k)];
            item.text = items.at(k);
            item.mark = step.TypeString.at(k);
            const QString type = step.ExprTypeList->value(k, QStringLiteral("v"));
            // An empty type becomes a null QChar, which RunPreparedStep ignores when it picks the
            // type for the next operator.
            item.type = type.isEmpty() ? QChar() : type.at(0);
            item.isOperator = IsOperator(item.text);
            item.var = item.mark == u'v' ? item.text.toInt() : -1;
        }
    }
    // A call's result takes the place of the first item of each later step that names the
    // call's placeholder.
    for (int i = handle; i < PrepList.count() && PrepList.at(i)->num == handle; ++i) {
        if (PrepList.at(i)->ExprList)
            continue;
        // The number is the call's position in the whole PrepList, not within its expression: a
        // call at position 5 is looked up as "_xcall5" even when its expression starts at 3.
        const QString placeholder = QStringLiteral("_xcall") + QString::number(i);
        for (int j = i; j < PrepList.count() && PrepList.at(j)->num == handle; ++j) {
            if (!PrepList.at(j)->ExprList)
                continue;
            const int k = PrepList.at(j)->OrgList->indexOf(placeholder);
            if (k >= 0)
                PrepList.at(i)->Targets.emplace_back(j, k);
        }
    }
}

// Runs one converted step as a stack machine. Operands are pushed in item order, an operator works
// on those pushed last, and OperandsResult gives what remains. For the items 3, 4 and an operator,
// both numbers are on the stack when the operator is reached.
QString TEVAL::RunPreparedStep(TPrep& step)
{
    // The step's constants and variables give their letters (the last one stays the
    // expression's type when no operator follows), and the variables are traced.
    const bool tracing = Tracing();
    for (const TPrepItem& item : step.Items) {
        if (item.mark == u'c') {
            ExpressionType = u'c';
        } else if (item.mark == u'v' && item.var >= 0 && item.var < ValueList.count()) {
            ExpressionType = VarTypeStr.at(item.var);
            if (tracing)
                Trace(QStringLiteral("   ") + Varlist.at(item.var) + QStringLiteral(" = ") +
                      TraceValue(item.var, ValueList.at(item.var)));
        }
    }
    BeginOperands();
    // Holds the type of the latest operand that had a definite one, and goes with each operator
    // applied. It starts as 's' for a step whose operands give no type.
    QChar opType = u's';
    for (TPrepItem& item : step.Items) {
        QChar type = item.mark == u'c' ? QChar(u'c') : item.type;
        if (item.mark == u'v' && item.var >= 0 && item.var < ValueList.count()) {
            const QString& v = ValueList.at(item.var);
            // A variable whose current value is operator text acts as that operator and pushes
            // nothing. This has to be tested on each run, since the value can change between runs.
            if (IsOperator(v)) {
                ApplyTopOperands(v.at(0), opType);
                continue;
            }
            if (blankText(v)) {
                PushOperand(kEmpty);
            } else {
                // The number of a value is read once while the variable keeps that value: the
                // item holds the text it read, so a changed value never shares its storage.
                if (item.numEpoch != numberEpoch_ || item.seen.constData() != v.constData() ||
                    item.seen.size() != v.size()) {
                    item.numPlain = PlainNumber(v, item.num);
                    item.numEpoch = numberEpoch_;
                    item.seen = v;
                }
                if (item.numPlain)
                    PushOperand(v, item.num);
                else
                    PushOperand(v);
            }
            // The type is read from the variable list at run time, because the one stored in the
            // item dates from the last binding.
            type = VarTypeStr.at(item.var);
        } else if (item.replaced) {
            if (IsOperator(item.result)) {
                ApplyTopOperands(item.result.at(0), opType);
                continue;
            }
            PushOperand(item.result);
        } else {
            if (item.isOperator) {
                ApplyTopOperands(item.text.at(0), opType);
                continue;
            }
            // The text of a constant stays the same between rebuilds, so the epoch alone decides
            // whether its number must be read again.
            if (item.numEpoch != numberEpoch_) {
                item.numPlain = PlainNumber(item.text, item.num);
                item.numEpoch = numberEpoch_;
            }
            if (item.numPlain)
                PushOperand(item.text, item.num);
            else
                PushOperand(item.text);
        }
        // 'v' is no definite type, so such an operand leaves the type of an earlier one in place.
        if (type != u'v' && !type.isNull())
            opType = type;
    }
    return OperandsResult();
}

bool TEVAL::IsFunctionUsed(const QString& name) const
{
    const QString n = LowerCase(name);
    // The search covers all prepared expressions still held, not one handle.
    for (pPrep p : PrepList)
        if (p->FCall && p->FCall->Fname == n)
            return true;
    return false;
}

void TEVAL::ClearPrepared()
{
    // Handles given out earlier are void after this. The next Prepare starts at 0 again, so an old
    // handle could run a different expression.
    DropPreparedFrom(0);
}

QString TEVAL::VarsUsedInExpr(const QString& Expr, const TStringList& varnames)
{
    StartPass(Expr);
    QStringList words;
    ScanExpression(false, &words);
    QString result;
    // Matches keep the order of the scanned words and each is followed by a comma: "qty" and
    // "rate" give "qty,rate,". No match gives an empty string.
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
    // The first use of a word decides the ParamName stored for it; later uses leave the entry
    // alone.
    if (!Dict.contains(word))
        Dict.insert(word, ParamName);
    return true;
}

// ---- line scripts ----

void TEVAL::EvalExps(TStringList* slist)
{
    if (slist && slist->Count() > 0) {
        // ExprSet keeps pointing at the caller's list after the run, so the list must stay alive
        // while it may still be used.
        ExprSet = slist;
        EvalExprSet(0);
    }
}

bool TEVAL::EvaluateScriptLine(const QString& expr)
{
    // Without raiseonactionerr a failed line does not stop the script. With it, an error left by
    // an earlier action stops the script before this line is evaluated, and a failed evaluation
    // throws with an empty message.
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
        // Other standard exceptions leave as Exception with the same text, so callers can catch a
        // single type for both.
        const QString msg = QString::fromUtf8(e.what());
        LogError(QStringLiteral("EvalExprSet"), msg);
        throw Exception(msg);
    }
}

void TEVAL::RunScript(int startpos)
{
    gf->ErrorInActionExecution.clear();
    // An exception can leave entries of the previous run here, since the clearing at the end is
    // then skipped.
    loops.clear();
    loopcond.clear();
    QList<int> passes;   // iterations of each open loop
    // active tells whether ordinary lines run; matched tells that a branch of the current if has
    // been taken. There is one pair and no stack, so an if inside another overwrites the outer
    // state and the first end closes both.
    bool active = true, matched = false, breaking = false;
    const QString one = QStringLiteral("1");
    for (int i = startpos; i < ExprSet->Count(); ++i) {
        const QString raw = ExprSet->Strings(i);
        const QString t = TrimLeft(raw);
        if (raw.isEmpty() || t.startsWith(QStringLiteral("//")))
            continue;
        // A line starting with a brace ends the script; what follows it is not run.
        if (t.startsWith(u'{'))
            break;
        const QString keyword = scriptKeyword(t);
        if (breaking && keyword != QLatin1String("endloop"))
            continue;
        if (keyword == QLatin1String("if")) {
            EvaluateScriptLine(Trim(t.mid(2)));
            active = matched = Value == one;
        } else if (keyword == QLatin1String("elseif")) {
            // After a false if both flags are false, so active turns true and the condition is
            // tested. Once a branch has matched, active turns false and later conditions are not
            // evaluated at all.
            active = matched ? false : !active;
            if (active) {
                EvaluateScriptLine(Trim(t.mid(6)));
                active = matched = Value == one;
            }
        } else if (keyword == QLatin1String("else")) {
            if (matched) {
                active = false;
            } else {
                active = !active;
                // Marks the else branch as taken, so an elseif or else after it stays inactive.
                matched = active;
            }
        } else if (keyword == QLatin1String("end")) {
            active = true;
            matched = false;
        } else if (keyword == QLatin1String("endloop")) {
            if (loops.isEmpty())
                throw Exception(QStringLiteral("endloop without while at line ") + QString::number(i));
            // A break leaves the loop here without testing its condition again.
            if (breaking) {
                breaking = false;
                loops.removeLast();
                loopcond.removeLast();
                passes.removeLast();
            } else {
                EvaluateScriptLine(loopcond.last());
                if (Value == one) {
                    // The first pass is not counted, as it was let in by the while line. With a
                    // limit of 3, the third true test at endloop throws after three passes have
                    // run.
                    if (++passes.last() >= MaxLoopPasses)
                        throw Exception(QStringLiteral("The loop at line ") + loops.last() +
                                        QStringLiteral(" ran more than ") + QString::number(MaxLoopPasses) +
                                        QStringLiteral(" times"));
                    // Goes back to the while line, and the ++i of the for loop then moves on to
                    // the first line of the body. The condition was already tested here, so the
                    // while line is not run again.
                    i = loops.last().toInt();
                } else {
                    loops.removeLast();
                    loopcond.removeLast();
                    passes.removeLast();
                }
            }
        } else if (keyword == QLatin1String("while")) {
            const QString cond = Trim(t.mid(5));
            EvaluateScriptLine(cond);
            if (Value == one) {
                loops.append(QString::number(i));
                loopcond.append(cond);
                passes.append(0);
            } else {
                // This is the index of the matching endloop, and ++i steps past it. That endloop
                // must not be run, because no loop was pushed for it.
                i = SkipLoopBody(i);
            }
        } else if (keyword == QLatin1String("break")) {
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
            // A value assigned to a name that looks secret stays out of the trace as it is made.
            const auto restoreMask = qScopeGuard([this, outerMask = maskTrace_] { maskTrace_ = outerMask; });
            maskTrace_ = maskTrace_ || (!name.isEmpty() && IsSecretName(name));
            EvaluateScriptLine(expr);
            const bool secret = lastEvalMasked_;
            if (SetProgress)
                SetProgress(QString());
            // An error reported as a value becomes an exception before the assignment, so the
            // variable does not receive the error text.
            if (!Value.isEmpty() && Value.left(7) == QLatin1String("@error*"))
                throw Exception(Value);
            if (!name.isEmpty()) {
                const int idx = RegisterVar(name, ExpressionType, Value);
                // Remembers that the variable came from a masked evaluation, whatever its own name
                // looks like.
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
        if (keyword == QLatin1String("while"))
            ++depth;
        else if (keyword == QLatin1String("endloop") && depth-- == 0)
            return i;
    }
    // With no matching endloop the count itself is returned, which ends the script loop in
    // RunScript.
    return ExprSet->Count();
}
