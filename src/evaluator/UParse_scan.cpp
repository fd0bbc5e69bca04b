// Scanning and evaluation of one expression: the character scanner with brace literals, the
// folding of built-in calls from the innermost outward, the conversion to postfix order with the
// language's precedence table, and the operators working under one type letter.
//
// The language's rules are kept exactly, since stored expressions rely on them: there is no unary
// minus ("-5" is 5, "3 * -2" is -2), the comparison operators bind tighter than arithmetic and
// from right to left ("a + 1 = 2" is "a + (1 = 2)"), an operator works under the type of the most
// recent typed operand, and a division by zero gives 0.
#include <QRegularExpression>

#include "RtlFormat.h"
#include "RtlStrings.h"
#include "UParse.h"
#include "uGeneralFunctions.h"

namespace {

// Marks an empty value. Empty items are dropped while calls are folded, so an operand that is
// empty but must still count needs this text; the operators and Evaluate turn it back into an
// empty one.
const QString kEmpty = QStringLiteral("~e~");
// Control characters mark where a call begins and ends in the item list, which keeps them apart
// from the "(" and ")" of plain grouping.
const QString kCallStart = QString(QChar(1));
const QString kCallEnd = QString(QChar(2));
const QString kStdOperators = QStringLiteral("#$&*+-/<=>|");
const QString kStdDelimiters = QStringLiteral(" (),");
// An expression whose passes keep asking for another evaluation (Eval of an Eval ...) stops
// after this many passes instead of running for ever.
constexpr int kMaxEvalPasses = 100;

// The first letter of a type text; null for an empty one.
QChar letterOf(const QString& type)
{
    return type.isEmpty() ? QChar() : type.at(0);
}

bool isNull(const QString& s)
{
    return SameText(Trim(s), QStringLiteral("null"));
}

// Expressions that run the cipher built-ins carry secrets: their values stay out of the trace.
bool mentionsSecrets(const QString& expr)
{
    // A plain text search, so the name inside a literal masks the trace as well.
    return expr.contains(QStringLiteral("encryptstr"), Qt::CaseInsensitive) ||
           expr.contains(QStringLiteral("decryptstr"), Qt::CaseInsensitive);
}

}  // namespace

void TEVAL::RestoreCharacterSets()
{
    Operators = kStdOperators;
    Delimiters = kStdDelimiters;
}

// An empty text passes as numeral; FinishWord tests for that case first.
bool TEVAL::Isnumeral(const QString& s) const
{
    for (QChar c : s)
        if (!numbers.contains(c))
            return false;
    return true;
}

double TEVAL::Val(const QString& StrNum)
{
    QString s = gf->RemoveCommas(StrNum);
    if (s.isEmpty())
        return 0;
    // Takes off the first and the last character, so "(123)" reads as 123 and not as a negative
    // amount.
    if (s.startsWith(u'('))
        s = Copy(s, 2, Length(s) - 2);
    // Everything from the first blank on is ignored, so "12 kg" reads as 12.
    const int blank = Pos(QStringLiteral(" "), s);
    if (blank > 0)
        s = Copy(s, 1, blank - 1);
    s = Trim(s);
    double d = 0;
    // A text that is no number is logged and counts as 0, so the expression goes on. StrToFloat
    // would raise instead.
    if (!TryStrToFloat(s, d)) {
        LogError(QStringLiteral("Val"),
                 QStringLiteral("'") + s + QStringLiteral("' is not a valid floating point value"));
        return 0;
    }
    return d;
}

// ---- Evaluate ----

bool TEVAL::Evaluate(const QString& Expr)
{
    // An evaluation that begins masked stays masked, and the former setting is put back on the
    // normal and the failing way out alike.
    const bool outerMask = maskTrace_;
    maskTrace_ = outerMask || mentionsSecrets(Expr);
    if (Tracing())
        Trace(QStringLiteral("   Evaluating ") + (maskTrace_ ? QStringLiteral("****") : Expr));
    // Called functions report failure through this shared text, so a leftover from an earlier
    // evaluation must not be there.
    gf->ErrorInActionExecution.clear();
    DynamicCompute = false;
    Value.clear();
    try {
        QString expr = Expr;
        for (int pass = 1;; ++pass) {
            StartPass(expr);
            ScanExpression(true, nullptr);
            FoldFunctionCalls();
            if (!gf->ErrorInActionExecution.isEmpty())
                break;
            QString r = EvaluateItems(ExpList, ExpTypeList);
            Value = r == kEmpty ? QString() : r;
            // Another pass runs when Eval was called during this one, and not in the other call
            // types. The flag is reset next, so the new pass is the last unless it calls Eval
            // itself.
            if (!(DynamicCompute && CallType == u'n'))
                break;
            DynamicCompute = false;
            if (pass >= kMaxEvalPasses)
                throw Exception(QStringLiteral("Eval nested too deeply"));
            expr = Value;
            // The text that Eval produced may name a cipher built-in that the first expression did
            // not mention, so the mask is worked out again. It can be switched on here but not
            // off.
            maskTrace_ = maskTrace_ || mentionsSecrets(expr);
        }
        ClearPendingCalls();
        if (Tracing())
            Trace(QStringLiteral("   Result = ") + (maskTrace_ ? QStringLiteral("****") : Value));
        if (!gf->ErrorInActionExecution.isEmpty())
            throw Exception(gf->ErrorInActionExecution);
        // Keeps whether this evaluation was masked, which would be lost once the outer setting
        // returns.
        lastEvalMasked_ = maskTrace_;
        maskTrace_ = outerMask;
        return true;
    } catch (const Exception& e) {
        ErrorMsg = e.Message();
    } catch (const std::exception& e) {
        ErrorMsg = QString::fromUtf8(e.what());
    }
    Trace(QStringLiteral("   Error while evaluating - ") + ErrorMsg);
    ClearPendingCalls();
    lastEvalMasked_ = maskTrace_;
    maskTrace_ = outerMask;
    // An error reported by a called function leaves Evaluate as an exception. Any other failure
    // returns false with its text in ErrorMsg.
    if (!gf->ErrorInActionExecution.isEmpty())
        throw Exception(gf->ErrorInActionExecution);
    return false;
}

// Resets the scanner state for one pass. The item list starts with one empty item because the
// scanner appends characters to the item at ExpIndex, and the type list must keep the same length.
void TEVAL::StartPass(const QString& expr)
{
    ExpStrPos = 1;
    Bracket.clear();
    ClearPendingCalls();
    Expression = Trim(expr);
    ExpList = QStringList{QString()};
    ExpTypeList = QStringList{QStringLiteral("v")};
    ExpIndex = 0;
    Error = 0;
    StrCount = 0;
    ExpressionType = u'v';
    // An earlier pass may have failed inside a literal, where both sets are empty; scanning with
    // them would find no word ends.
    RestoreCharacterSets();
}

// ---- scanner ----

void TEVAL::BeginStringLiteral()
{
    // StrCount is the depth of open braces. With both character sets empty, blanks, commas,
    // brackets and operators inside a literal are plain text, until the outermost brace closes.
    ++StrCount;
    Operators.clear();
    Delimiters.clear();
}

void TEVAL::EndStringLiteral()
{
    // A closing brace without an opening one fails here, before the depth could go below zero.
    if (StrCount == 0)
        throw Exception(QStringLiteral("Invalid expression"));
    --StrCount;
    if (StrCount == 0)
        RestoreCharacterSets();
}

void TEVAL::AddItem(const QString& text, const QString& type)
{
    ExpList.append(text);
    ExpTypeList.append(type);
    ExpIndex = ExpList.count() - 1;
}

// Splits the expression into items: words, literals, operators, brackets and call marks. The loop
// runs one position past the end and reads a blank there, so the last word is finished like the
// others.
void TEVAL::ScanExpression(bool lookup, QStringList* words)
{
    bool literalClosed = false;
    while (ExpStrPos <= Expression.length() + 1) {
        const QChar ch = ExpStrPos <= Expression.length() ? Expression.at(ExpStrPos - 1) : QChar(u' ');
        bool dropBrace = false;
        if (ch == u'{') {
            BeginStringLiteral();
            // Only the outermost pair of braces is dropped; inner ones belong to the text, so
            // "{a{b}c}" becomes "a{b}c".
            dropBrace = StrCount == 1;
        } else if (ch == u'}') {
            EndStringLiteral();
            literalClosed = true;
            ExpressionType = u'c';
            if (StrCount == 0) {
                dropBrace = true;
                // While an expression is prepared, this prefix marks constant text.
                // EvaluatePostfix strips it and records the letter "c" for the item.
                if (CallType == u'p' && lookup)
                    ExpList[ExpIndex].prepend(QStringLiteral("_c_"));
            }
        }
        if (Delimiters.contains(ch) || Operators.contains(ch)) {
            // A literal keeps its text and type "c" and skips the word lookup, so a literal that
            // happens to spell a variable or function name is not replaced.
            if (literalClosed) {
                literalClosed = false;
                ExpTypeList[ExpIndex] = QStringLiteral("c");
            } else {
                // A word counts as a number until the lookup says otherwise, so the type has to be
                // set before FinishWord, which may change it.
                ExpTypeList[ExpIndex] = QStringLiteral("n");
                FinishWord(lookup, words);
            }
            // Bracket holds "F" for a call waiting for its bracket and "(" for each open one. In
            // "abs(x)" it grows to "F" and "F("; the closing bracket cuts it back to "F", which
            // shows that a call ends, and then to empty.
            if (ch == u'(') {
                if (!Bracket.endsWith(u'F'))
                    AddItem(QStringLiteral("("), QStringLiteral("v"));
                Bracket.append(u'(');
            } else if (ch == u')') {
                Bracket.chop(1);
                if (Bracket.endsWith(u'F')) {
                    AddItem(kCallEnd, QStringLiteral("v"));
                    Bracket.chop(1);
                } else {
                    AddItem(QStringLiteral(")"), QStringLiteral("v"));
                }
            } else if (ch != u' ') {
                AddItem(QString(ch), QStringLiteral("v"));
            }
            // A fresh empty item collects the next word. Those that stay empty, as between ")" and
            // an operator, are left out during folding.
            AddItem(QString(), QStringLiteral("v"));
        } else if (!dropBrace) {
            ExpList[ExpIndex].append(ch);
        }
        ++ExpStrPos;
    }
}

// Without lookup it just gathers the words for the caller. Otherwise variable, function and
// parameter are tried in that order and the first match ends the search, so a variable hides a
// function of the same name.
void TEVAL::FinishWord(bool lookup, QStringList* words)
{
    const QString word = ExpList[ExpIndex];
    if (!lookup) {
        if (words && !word.isEmpty())
            words->append(word);
        return;
    }
    if (IsVariable(word) || IsFunction(word) || RecordParamUse(word))
        return;
    // An unknown word is an error only under MobileWSFlag and outside preparation; elsewhere it
    // stays in the list as its own text.
    if (gf->MobileWSFlag && CallType != u'p' && !word.isEmpty() && word != kCallStart &&
        word != kCallEnd && !Isnumeral(word))
        throw Exception(word + QStringLiteral(" is not defined"));
}

bool TEVAL::IsFunction(const QString& word)
{
    const PFunctions entry = FindFunction(Trim(word));
    if (!entry)
        return false;
    // A record for this one call, owned by FncList until CallPendingFunction or ClearPendingCalls
    // deletes it. The word becomes a mark, so the name survives only in the record, and marks and
    // records must keep the same order.
    auto* call = new TFunctions;
    call->Fname = entry->Fname;
    call->FType = entry->FType;
    call->FParamCount = 0;
    call->FParamIndex = 1;
    FncList.append(call);
    Bracket.append(u'F');
    ExpList[ExpIndex] = kCallStart;
    ExpTypeList[ExpIndex] = QStringLiteral("v");
    return true;
}

// ---- call folding ----

void TEVAL::FoldFunctionCalls()
{
    FunList.clear();
    FunTypeList.clear();
    // Walks from the last call mark to the first, so calls nested in an argument are already
    // values when their outer call is reached. In "f(1, g(2))" g is folded first, and its mark
    // matches the last record in FncList.
    for (int k = ExpList.count() - 1; k >= 0; --k) {
        if (ExpList.at(k) != kCallStart)
            continue;
        if (FncList.isEmpty())
            throw Exception(QStringLiteral("Invalid expression"));
        FunList.clear();
        FunTypeList.clear();
        bool closed = false;
        // Items are removed right behind the mark, so the list shrinks while k stays on the mark
        // that will receive the result.
        while (k + 1 < ExpList.count()) {
            const QString item = ExpList.at(k + 1);
            const QString type = ExpTypeList.at(k + 1);
            ExpList.removeAt(k + 1);
            ExpTypeList.removeAt(k + 1);
            // A comma or the end mark completes an argument. A call with empty brackets therefore
            // still passes one argument, an empty text.
            if (item == QLatin1String(",") || item == kCallEnd) {
                AddCallArgument(EvaluateItems(FunList, FunTypeList));
                FunList.clear();
                FunTypeList.clear();
                if (item == kCallEnd) {
                    closed = true;
                    break;
                }
            } else if (!item.isEmpty()) {
                FunList.append(item);
                FunTypeList.append(type);
            }
        }
        if (!closed)
            throw Exception(QStringLiteral("Missing argument list of ") + FncList.last()->Fname);
        // The type is read before the call because CallPendingFunction deletes the record.
        ExpTypeList[k] = QString(FncList.last()->FType);
        ExpList[k] = CallPendingFunction();
        if (!gf->ErrorInActionExecution.isEmpty())
            break;
    }
    // Goes from the end so that a removal does not shift items still to be looked at. Both lists
    // must lose the same index.
    for (int i = ExpList.count() - 1; i >= 0; --i) {
        if (ExpList.at(i).isEmpty()) {
            ExpList.removeAt(i);
            ExpTypeList.removeAt(i);
        }
    }
    ExpIndex = ExpList.count() - 1;
    if (!gf->ErrorInActionExecution.isEmpty())
        throw Exception(gf->ErrorInActionExecution);
}

void TEVAL::AddCallArgument(const QString& text)
{
    PFunctions call = FncList.last();
    // A call has room for 20 arguments; more would write past its argument array.
    if (call->FParamIndex > static_cast<int>(call->FParam.size()))
        throw Exception(QStringLiteral("Too many arguments in the call of ") + call->Fname);
    // FParamIndex counts from 1 and names the next free argument, while the array starts at 0.
    call->FParam[call->FParamIndex - 1] = text;
    // EvaluateItems has just made prep for this argument; the step now learns which argument of
    // which call its value belongs to.
    if (CallType == u'p' && prep) {
        prep->pIndex = call->FParamIndex;
        prep->FCall = call;
    }
    ++call->FParamIndex;
}

// Completes the innermost pending call. While preparing it records a step and returns "_xcall"
// with the step's index in PrepList as its operand; otherwise it runs the function and returns its
// result.
QString TEVAL::CallPendingFunction()
{
    PFunctions call = FncList.last();
    QString result;
    if (CallType == u'p') {
        auto* step = new TPrep;
        step->num = Prepnum;
        // The step needs a copy because the pending record is deleted at the end of this method.
        step->FCall = new TFunctions(*call);
        step->pIndex = -1;
        PrepList.append(step);
        const int index = PrepList.count() - 1;
        // The argument steps of this call refer to the pending record; they now take the step's
        // own copy, which lives as long as the prepared expression.
        for (pPrep p : PrepList)
            if (p->num == Prepnum && p->ExprList && p->FCall == call)
                p->FCall = step->FCall;
        fprep = step;
        result = QStringLiteral("_xcall") + QString::number(index);
    } else {
        const bool secret = call->Fname == QLatin1String("encryptstr") || call->Fname == QLatin1String("decryptstr");
        if (Tracing())
            Trace(QStringLiteral("   Calling function ") + call->Fname);
        CallFunction(call->Fname, call->FParam, call->FParamCount, result);
        if (Tracing())
            Trace(QStringLiteral("   Result of ") + call->Fname + QStringLiteral(" = ") +
                  (secret || maskTrace_ ? QStringLiteral("****") : result));
        ExpressionType = call->FType;
        // In a service a non-empty result of these two functions is treated as an error text and
        // fails the evaluation.
        if ((call->Fname == QLatin1String("bulkexecute") || call->Fname == QLatin1String("savesqlresult")) &&
            gf->IsService && !result.isEmpty())
            throw Exception(result);
    }
    // Deleted last, as the record is used up to here. If the call raises, the record stays in
    // FncList and ClearPendingCalls in Evaluate frees it.
    delete FncList.takeLast();
    return result;
}

void TEVAL::ClearPendingCalls()
{
    for (PFunctions f : FncList)
        delete f;
    FncList.clear();
}

// ---- postfix conversion and evaluation ----

QString TEVAL::EvaluateItems(QStringList& items, QStringList& types)
{
    NewExprTypeList.clear();
    InfixToPostfix(items, types);
    // Cpf and NewExprTypeList are working lists of the object that each conversion clears, so the
    // evaluation gets its own copies. The items list passed in comes back with a ")" added.
    const QStringList postfix = Cpf;
    const QStringList letters = NewExprTypeList;
    return EvaluatePostfix(postfix, letters);
}

// An incoming item pops stack items whose stack value is higher. "+" enters with 5 against 6, so
// equal operators run left to right; a comparison enters with 10 against 9 and runs right to left.
// For "a + 1 = 2" the postfix order is a 1 2 = +.
int TEVAL::InputPrecedence(const QString& item)
{
    if (item.length() == 1) {
        switch (item.at(0).unicode()) {
        case u')': return 0;
        case u'(': return 13;
        case u'|': return 1;
        case u'&': return 3;
        case u'+': case u'-': return 5;
        case u'*': case u'/': return 7;
        case u'>': case u'=': case u'<': case u'#': case u'$': case u'^': return 10;
        default: break;
        }
    }
    return 11;
}

// The counterpart for items already on the stack; change both tables together. An operand's 12
// exceeds every input value but that of "(", so it moves out at the next item, and "(" matches the
// input value of ")" at 0.
int TEVAL::StackPrecedence(const QString& item)
{
    if (item.length() == 1) {
        switch (item.at(0).unicode()) {
        case u'(': return 0;
        case u'|': return 2;
        case u'&': return 4;
        case u'+': case u'-': return 6;
        case u'*': case u'/': return 8;
        case u'>': case u'=': case u'<': case u'#': case u'$': case u'^': return 9;
        default: break;
        }
    }
    return 12;
}

void TEVAL::InfixToPostfix(QStringList& items, QStringList& types)
{
    Cpf.clear();
    StkList.clear();
    StkTypeList.clear();
    NewExprTypeList.clear();
    // The added closing bracket meets the opening one put on the stack below, which drives the
    // remaining operators out without a separate step at the end.
    items.append(QStringLiteral(")"));
    types.append(QStringLiteral("v"));
    StkList.append(QStringLiteral("("));
    StkTypeList.append(QStringLiteral("v"));
    for (int i = 0; i < items.count(); ++i) {
        const QString& item = items.at(i);
        // An unmatched ")" fails the evaluation: going on with the items converted so far would
        // report a wrong result as success.
        if (StkList.isEmpty())
            throw Exception(QStringLiteral("Invalid Expression"));
        const int in = InputPrecedence(item);
        while (!StkList.isEmpty() && in < StackPrecedence(StkList.last())) {
            Cpf.append(StkList.takeLast());
            NewExprTypeList.append(StkTypeList.takeLast());
        }
        // Equal values occur just for a ")" meeting its "(": both are dropped, as postfix order
        // needs no brackets.
        if (!StkList.isEmpty() && in == StackPrecedence(StkList.last())) {
            StkList.removeLast();
            StkTypeList.removeLast();
        } else {
            StkList.append(item);
            StkTypeList.append(types.value(i, QStringLiteral("v")));
        }
    }
}

bool TEVAL::IsOperator(const QString& item)
{
    return item.length() == 1 && kStdOperators.contains(item.at(0));
}

QString TEVAL::EvaluatePostfix(const QStringList& postfix, const QStringList& types)
{
    if (CallType == u'p') {
        // While preparing nothing is computed. The step keeps the items and one letter for each:
        // "c" for constant text, "v" for a marked variable, "o" for an operator, "u" for the rest.
        auto* step = new TPrep;
        step->num = Prepnum;
        step->ExprList = std::make_unique<QStringList>();
        step->ExprTypeList = std::make_unique<QStringList>(types);
        for (const QString& item : postfix) {
            if (item.startsWith(QStringLiteral("_c_"))) {
                step->ExprList->append(item.mid(3));
                step->TypeString.append(u'c');
            } else if (item.startsWith(QStringLiteral("_v_"))) {
                step->ExprList->append(item.mid(3));
                step->TypeString.append(u'v');
            } else {
                step->ExprList->append(item);
                step->TypeString.append(IsOperator(item) ? u'o' : u'u');
            }
        }
        step->OrgList = std::make_unique<QStringList>(*step->ExprList);
        PrepList.append(step);
        prep = step;
        return QString();
    }
    BeginOperands();
    // "s" stands for "no typed operand yet" and is handled as text by the operators.
    QChar opType = u's';
    for (int i = 0; i < postfix.count(); ++i) {
        const QString& item = postfix.at(i);
        if (IsOperator(item)) {
            ApplyTopOperands(item.at(0), opType);
            continue;
        }
        const QChar type = letterOf(types.value(i, QStringLiteral("v")));
        PushOperand(item);
        // The latest typed operand sets the type for the operators that follow. "5 + {ab}"
        // therefore joins to "5ab", while "{ab} + 5" adds as numbers, logs "ab" as no number and
        // gives 5.
        if (type != u'v' && !type.isNull())
            opType = type;
    }
    return OperandsResult();
}

// ---- the operand stack ----
//
// Operands are texts, as the language defines them. A number operator's result is kept as the
// number its text reads back as, and written out as text only when something needs the text (a
// text operator, a call's argument, the result), so a chain of arithmetic does not go through
// text at every step. The number stands exactly for the text: FloatToStr's 15 digits are
// applied to every result, and a number that would not read back silently (not finite, beyond
// the double range) is kept as its text instead.

void TEVAL::BeginOperands()
{
    operands_.clear();
    const QChar ds = FormatSettings.DecimalSeparator;
    const QString& ts = gf->LocThousandSeparator;
    // The separators can differ from one evaluation to the next, so they are compared each time
    // and the test below is repeated only after a change. An epoch of 0 means it has not run yet.
    if (numberEpoch_ == 0 || ds != numberDs_ || ts != numberTs_) {
        numberDs_ = ds;
        numberTs_ = ts;
        ++numberEpoch_;
        // Val reads a number's text as StrToFloat does unless its thousands separator can occur
        // in it, or the decimal separator is one Val cuts at or one that reads as part of a number.
        bool safe = ds.unicode() > u' ' && ds != u'(' && !ds.isDigit() && ds != u'-' && ds != u'+' &&
                    ds != u'E' && ds != u'e';
        for (QChar c : ts)
            if (c.isDigit() || c == u'-' || c == u'E' || c == ds)
                safe = false;
        numbersKeepText_ = safe;
    }
}

void TEVAL::PushOperand(const QString& text)
{
    operands_.emplace_back();
    operands_.back().text = text;
}

// The number must be what the text reads as: later operators use it without looking at the text
// again.
void TEVAL::PushOperand(const QString& text, double num)
{
    operands_.emplace_back();
    TOperand& o = operands_.back();
    o.text = text;
    o.num = num;
    o.hasNum = true;
}

QString TEVAL::OperandText(const TOperand& o) const
{
    return o.hasText ? o.text : FloatToStr(o.num);
}

QString TEVAL::OperandsResult()
{
    // A well-formed expression leaves one operand. None or several, as in "5 6" with no operator
    // between, give an empty result.
    QString r = operands_.size() == 1 ? OperandText(operands_.front()) : QString();
    operands_.clear();
    return r;
}

bool TEVAL::PlainNumber(const QString& s, double& out) const
{
    // Val takes such a text as it is: nothing to remove, no brackets, no blank to cut at.
    if (s.isEmpty() || s.at(0) == u'(')
        return false;
    // A separator longer than one character is searched for below; the blank used here in its
    // place is already refused by the other half of the loop's test.
    const char16_t ts = numberTs_.size() == 1 ? numberTs_.at(0).unicode() : u' ';
    for (QChar c : s)
        if (c.unicode() <= u' ' || c.unicode() == ts)
            return false;
    if (numberTs_.size() > 1 && s.contains(numberTs_))
        return false;
    return TryStrToFloat(s, out);
}

namespace {

const QString kZero = QStringLiteral("0");
const QString kOne = QStringLiteral("1");

// Trim(s) is empty or "null" in any letter case.
bool blankOrNull(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b).unicode() <= u' ')
        ++b;
    while (e > b && s.at(e - 1).unicode() <= u' ')
        --e;
    if (b == e)
        return true;
    if (e - b != 4)
        return false;
    const char16_t* n = u"null";
    for (int i = 0; i < 4; ++i) {
        char16_t c = s.at(b + i).unicode();
        if (c >= u'A' && c <= u'Z')
            c += 32;
        if (c != n[i])
            return false;
    }
    return true;
}

// Whether the operand's text is "1" (the number operators' true).
bool isTrue(const TOperand& o)
{
    // A text must be exactly "1", so "1.0" is not true.
    return o.hasText ? o.text == kOne : o.num == 1;
}

}  // namespace

double TEVAL::NumberOperand(TOperand& o)
{
    // A number found earlier is reused, so an operand is converted once.
    if (o.hasNum || !o.hasText)
        return o.num;
    if (o.text == kEmpty)
        o.text.clear();
    if (blankOrNull(o.text)) {
        // The text changes along with the number, because the division and the tests for true may
        // look at the text afterwards.
        o.text = kZero;
        o.num = 0;
        o.hasNum = true;
        return 0;
    }
    double d = 0;
    if (PlainNumber(o.text, d)) {
        o.num = d;
        o.hasNum = true;
        return d;
    }
    return Val(o.text);   // logs a text that is no number, every time it is read
}

void TEVAL::SetNumberResult(TOperand& target, double v)
{
    double back = 0;
    // Keeps the number the text reads back as, not v itself. 0.1 + 0.2 is held as 0.3 and not
    // 0.30000000000000004, so "(0.1 + 0.2) = 0.3" gives 1.
    if (numbersKeepText_ && FloatToStrValue(v, back)) {
        target.text.clear();
        target.num = back;
        target.hasText = false;
        target.hasNum = true;
    } else {
        target.text = FloatToStr(v);
        target.hasText = true;
        target.hasNum = false;
    }
}

void TEVAL::ApplyTopOperands(QChar op, QChar type)
{
    TOperand right;
    // With a single operand the right side stays empty and counts as 0 among numbers. This is how
    // "-5" becomes 5 - 0 and gives 5.
    if (operands_.size() > 1) {
        right = std::move(operands_.back());
        operands_.pop_back();
    }
    if (operands_.empty())
        throw Exception(QStringLiteral("Operator ") + QString(op) + QStringLiteral(" has no operand"));
    TOperand& left = operands_.back();
    const QChar t = type == u's' ? QChar(u'c') : type;
    // Text and date operators work on texts; the unchanged type goes along so that ExpressionType
    // records it.
    if (t != u'n') {
        const QString r = ApplyOperator(OperandText(left), OperandText(right), op, type);
        left = TOperand();
        left.text = r;
        return;
    }
    ExpressionType = type;
    const double l = NumberOperand(left);
    const double r = NumberOperand(right);
    // Stores a truth value as text and number at once, so either kind of operator can use it next.
    // The argument is computed before left is reset, which lets the calls below read left.
    auto flag = [&](bool b) {
        left = TOperand();
        left.text = b ? kOne : kZero;
        left.num = b ? 1 : 0;
        left.hasNum = true;
    };
    switch (op.unicode()) {
    case u'+': SetNumberResult(left, l + r); break;
    case u'-': SetNumberResult(left, l - r); break;
    case u'*': SetNumberResult(left, l * r); break;
    case u'/':
        // The divisor's text decides, strictly: one that Val reads leniently may raise here.
        if ((right.hasNum ? r : StrToFloat(right.text)) == 0)
            flag(false);
        else
            SetNumberResult(left, l / r);
        break;
    case u'>': flag(l > r); break;
    case u'<': flag(l < r); break;
    case u'=': flag(l == r); break;
    case u'#': flag(l != r); break;
    case u'&': flag(isTrue(left) && isTrue(right)); break;
    case u'|': flag(isTrue(left) || isTrue(right)); break;
    default:
        // The "$" operator has no meaning among numbers and leaves an empty operand.
        left = TOperand();
        break;
    }
}

QString TEVAL::ApplyOperator(QString left, QString right, QChar op, QChar type)
{
    ExpressionType = type;
    const QChar t = type == u's' ? QChar(u'c') : type;
    if (left == kEmpty)
        left.clear();
    if (right == kEmpty)
        right.clear();
    const QString yes = QStringLiteral("1"), no = QStringLiteral("0");
    auto flag = [&](bool b) { return b ? yes : no; };

    // Holds the same number rules as ApplyTopOperands, which handles numbers itself and does not
    // come here for them. A change to one has to be made in the other.
    if (t == u'n') {
        if (Trim(left).isEmpty() || isNull(left))
            left = no;
        if (Trim(right).isEmpty() || isNull(right))
            right = no;
        const double l = Val(left), r = Val(right);
        switch (op.unicode()) {
        case u'+': return FloatToStr(l + r);
        case u'-': return FloatToStr(l - r);
        case u'*': return FloatToStr(l * r);
        case u'/': return StrToFloat(right) == 0 ? no : FloatToStr(l / r);
        case u'>': return flag(l > r);
        case u'<': return flag(l < r);
        case u'=': return flag(l == r);
        case u'#': return flag(l != r);
        case u'&': return flag(left == yes && right == yes);
        case u'|': return flag(left == yes || right == yes);
        default: return QString();
        }
    }
    if (t == u'c' || t == u't') {
        // A null text counts as empty, so null and an empty text compare as equal.
        if (isNull(left))
            left.clear();
        if (isNull(right))
            right.clear();
        switch (op.unicode()) {
        case u'+': return left + right;
        // Type "t" has no order and no "&"; those operators give an empty result for it, while
        // "|", "=", "#", "+" and "$" work as for "c".
        case u'>': return t == u'c' ? flag(CompareStr(left, right) > 0) : QString();
        case u'<': return t == u'c' ? flag(CompareStr(left, right) < 0) : QString();
        case u'=': return flag(left == right);
        case u'#': return flag(left != right);
        case u'&': return t == u'c' ? flag(left == yes && right == yes) : QString();
        case u'|': return flag(left == yes || right == yes);
        // Tells whether the right text contains the left one, so "{b} $ {abc}" gives 1. An empty
        // left side gives 0, although contains() would accept it.
        case u'$': return flag(!left.isEmpty() && right.contains(left));
        default: return QString();
        }
    }
    if (t == u'd') {
        const QChar sep = gf->ShortDateFormat.DateSeparator;
        // What an unfilled date mask looks like after trimming: two separators with two blanks
        // between them.
        const QString mask = QString(sep) + QStringLiteral("  ") + sep;
        auto blankDate = [&](const QString& s) { return Trim(s).isEmpty() || isNull(s) || Trim(s) == mask; };
        // A blank date is replaced so that StrToDate gets a date to convert; two blank dates
        // therefore compare as equal.
        if (blankDate(left))
            left = gf->DummyDate;
        if (blankDate(right))
            right = gf->DummyDate;
        switch (op.unicode()) {
        case u'+': return FloatToStr(StrToDate(left) + StrToDate(right));
        // Dates are counted in days, so two dates a week apart give "7".
        case u'-': return FloatToStr(StrToDate(left) - StrToDate(right));
        case u'>': return flag(StrToDate(left) > StrToDate(right));
        case u'<': return flag(StrToDate(left) < StrToDate(right));
        // Equality compares the texts, while ">" and "<" compare the converted dates. The same day
        // written in two ways is therefore neither equal, greater nor less.
        case u'=': return flag(left == right);
        case u'#': return flag(left != right);
        case u'&': return flag(left == yes && right == yes);
        case u'|': return flag(left == yes || right == yes);
        default: return QString();
        }
    }
    return QString();
}
