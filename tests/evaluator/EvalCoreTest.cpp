// Expressions: results and type letters, the language's rules, errors, prepared runs, and a
// derived evaluator that adds built-ins and variables of its own.
#include <QRegularExpression>

#include "EvalTestSupport.h"
#include "RtlStrings.h"

namespace {

// Runs expressions through an evaluator and checks the value, the type letter, the error text, the
// trace and the error log they leave. One table of cases feeds both Evaluate and the Prepare and
// EvalPrepared pair, so the two ways of running must agree. The fixture registers a fixed set of
// variables before each test, and the table's expected values depend on them. Later tests change
// variables, separators, host events or the settings object between runs, and some build
// evaluators of their own that override CallFunction or IsVariable.
struct Case {
    const char* expr;
    const char* value;
    char type;
};

// Variables of every type that the cases below use.
void registerSample(TEVAL& ev)
{
    ev.RegisterVar(QStringLiteral("price"), u'n', QStringLiteral("10"));
    ev.RegisterVar(QStringLiteral("name"), u'c', QStringLiteral("Bob"));
    ev.RegisterVar(QStringLiteral("blank"), u'c', QString());
    ev.RegisterVar(QStringLiteral("d1"), u'd', QStringLiteral("10/01/2024"));
    ev.RegisterVar(QStringLiteral("d2"), u'd', QStringLiteral("01/01/2024"));
    ev.RegisterVar(QStringLiteral("memo"), u't', QStringLiteral("long text"));
    ev.RegisterVar(QStringLiteral("sval"), u's', QStringLiteral("abc"));
    // The upper-case letter and the empty value are both deliberate inputs: amount + 1 must still
    // count as a number and give 1, and isvarempty({AMOUNT}) must find the variable whatever the
    // case of its name.
    ev.RegisterVar(QStringLiteral("amount"), u'N', QString());
}

// Expected values follow from rewriting each intermediate result as text. 1 / 3 becomes
// 0.333333333333333, so times 3 it gives 0.999999999999999, while 2 / 3 becomes 0.666666666666667
// and its triple rounds back to 2. Comparisons bind before arithmetic: price + 1 = 11 first
// compares 1 with 11, gets 0, and adds that to 10. 5 / (1 - 0.9 - 0.1) divides by an exact 0
// because 0.1 was rounded to text on the way, and a division by zero gives 0.
const Case kCases[] = {
    // literals and precedence
    {"42", "42", 'v'},
    {"foo", "foo", 'v'},
    {"2 + 3 * 4", "14", 'n'},
    {"(2 + 3) * 4", "20", 'n'},
    {"10 - 4 - 3", "3", 'n'},
    {"7 / 2", "3.5", 'n'},
    {"0.1 + 0.2", "0.3", 'n'},
    {"1 | 0", "1", 'n'},
    {"1 & 0", "0", 'n'},
    {"(price", "10", 'n'},
    // the language's quirks: no unary minus, comparisons first and right to left, x / 0 = 0
    {"-5", "5", 'n'},
    {"0 - 5", "-5", 'n'},
    {"3 * -2", "-2", 'n'},
    {"1 + 1 = 2", "1", 'n'},
    {"price + 1 = 11", "10", 'n'},
    {"1 / 0", "0", 'n'},
    // a number between two operators is its 15-digit text, not the binary value
    {"0.1 + 0.2 - 0.3", "0", 'n'},
    {"1 / 3 * 3", "0.999999999999999", 'n'},
    {"2 / 3 * 3", "2", 'n'},
    {"10 / 3 + 10 / 3 + 10 / 3", "9.99999999999999", 'n'},
    {"(0.1 + 0.2) = 0.3", "1", 'n'},
    {"((1 / 3) * 3) = 1", "0", 'n'},
    {"5 / (1 - 0.9 - 0.1)", "0", 'n'},
    {"price / 4 * 3", "7.5", 'n'},
    {"123456789012345678 + 1", "1.23456789012346E17", 'n'},
    {"99999999999999.99 * 10", "1E15", 'n'},
    {"0.00001 * 3", "3E-5", 'n'},
    {"0.00001 * 3 * 100000", "3", 'n'},
    {"1E300 * 1E300", "INF", 'n'},
    {"1E300 * 1E300 + 1", "1", 'n'},
    {"1 & 0.5 + 0.5", "1", 'n'},
    {"0 | 1.0", "0", 'n'},
    {"2 + {x}", "2x", 'c'},
    {"round(price / 3, 4) * 3", "9.9999", 'n'},
    {"getlength(2 / 3)", "17", 'n'},
    {"trim(1 / 3 * 3)", "0.999999999999999", 's'},
    // variables of every type
    {"price * 2", "20", 'n'},
    {"price > 5 & price < 20", "1", 'n'},
    {"name = {Bob}", "1", 'c'},
    {"{b} > {a}", "1", 'c'},
    {"{B} > {a}", "0", 'c'},
    {"d1 - d2", "9", 'd'},
    {"d1 > d2", "1", 'd'},
    {"d1 < d2", "0", 'd'},
    {"{!} + memo", "!long text", 't'},
    {"sval + {d}", "abcd", 'c'},
    {"{x} + sval", "xabc", 's'},
    {"amount + 1", "1", 'n'},
    // brace literals
    {"{abc} + {def}", "abcdef", 'c'},
    {"{a{b}c}", "a{b}c", 'c'},
    {"{a b} + {c}", "a bc", 'c'},
    {"{abc} $ {xabcx}", "1", 'c'},
    {"{} $ {abc}", "0", 'c'},
    // empty values
    {"blank + 5", "5", 'n'},
    {"{x} + blank", "x", 'c'},
    {"{~e~}", "", 'c'},
    {"isempty(blank)", "T", 'c'},
    {"isempty({null})", "T", 'c'},
    // calls, nested and in operands
    {"trim({  x  }) + {y}", "xy", 'c'},
    {"trimspace({ a b c })", "abc", 's'},
    {"mvrceil(val({(12.5)}))", "-12", 'n'},
    {"mvrfloor({12.5}) + 1", "13", 'n'},
    {"isempty(trim({   }))", "T", 'c'},
    {"isvarempty({AMOUNT})", "T", 's'},
    {"isemptyvalue({/  /}, {D})", "T", 'c'},
    {"val({1,000.5})", "1000.5", 'n'},
    {"val()", "0", 'n'},
    {"makedate(1, 2, 2024)", "01/02/2024", 'd'},
    {"makedate(31, 2, 2024)", "", 'd'},
    {"dayofdate({15/03/2024 10:30:00}) + monthofdate(d1)", "16", 'n'},
    {"yearofdate(d2)", "2024", 'n'},
    {"formatdatetime({yyyy-mm-dd}, d1)", "2024-01-10", 'c'},
    {"sqlpost({select 1}, {t}, {g}, {p}, {q})", "", 's'},
};

class EvalCore : public EvalFixture {
protected:
    void SetUp() override
    {
        // The base SetUp creates ev, so it has to run before registerSample uses it.
        EvalFixture::SetUp();
        registerSample(*ev);
    }
};

TEST_F(EvalCore, ExpressionsGiveTheirValueAndTypeLetter)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.expr);
        // A failed evaluation ends the whole loop here, since Value and ExpressionType would say
        // nothing about the case. The scoped trace names the expression that failed.
        ASSERT_TRUE(ev->Evaluate(QString::fromUtf8(c.expr))) << ev->ErrorMsg.toStdString();
        EXPECT_EQ(ev->Value, QString::fromUtf8(c.value));
        EXPECT_EQ(ev->ExpressionType, QChar::fromLatin1(c.type));
    }
}

TEST_F(EvalCore, PreparedExpressionsGiveTheSameResults)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.expr);
        // A handle of 0 or more is valid; -1 means the expression could not be scanned. The handle
        // belongs to the evaluator that prepared it, and each pass of the loop prepares one more
        // on the same ev.
        const int handle = ev->Prepare(QString::fromUtf8(c.expr));
        ASSERT_GE(handle, 0) << ev->ErrorMsg.toStdString();
        ASSERT_TRUE(ev->EvalPrepared(handle));
        EXPECT_EQ(ev->Value, QString::fromUtf8(c.value));
        EXPECT_EQ(ev->ExpressionType, QChar::fromLatin1(c.type));
        // A second run over the restored steps gives the same again.
        ASSERT_TRUE(ev->EvalPrepared(handle));
        EXPECT_EQ(ev->Value, QString::fromUtf8(c.value));
    }
}

// A prepared expression reads its variables at every run, however the value was changed, and
// reads numbers with the separators of the moment.
TEST_F(EvalCore, PreparedRunsReadTheCurrentValuesAndSeparators)
{
    ev->RegisterVar(QStringLiteral("qty"), u'n', QStringLiteral("3"));
    ev->RegisterVar(QStringLiteral("rate"), u'n', QStringLiteral("2.5"));
    // The position in Varlist is also the position in ValueList, which lets the test change the
    // stored value directly, past SetVarValue.
    const int rate = ev->Varlist.indexOf(QStringLiteral("rate"));
    const int h = ev->Prepare(QStringLiteral("qty * rate + 0.5"));
    ASSERT_GE(h, 0);
    // Each call runs the same handle again without preparing it anew, so a changed result can only
    // come from the variables or separators read during that run.
    auto run = [&] {
        EXPECT_TRUE(ev->EvalPrepared(h));
        return ev->Value;
    };
    EXPECT_EQ(run(), QStringLiteral("8"));
    // Only the first character is replaced, turning 2.5 into 3.5: 3 * 3.5 + 0.5 is 11. A prepared
    // run that kept a parsed copy of the number, or watched only for assignments, would still give
    // 8.
    ev->ValueList[rate][0] = u'3';   // changed where it stands
    EXPECT_EQ(run(), QStringLiteral("11"));
    // A value of blanks counts as 0, so only the 0.5 remains.
    ev->ValueList[rate] = QStringLiteral("  ");
    EXPECT_EQ(run(), QStringLiteral("0.5"));
    ev->SetVarValue(rate, u'n', QStringLiteral("1,250"));
    EXPECT_EQ(run(), QStringLiteral("3750.5"));
    // Parentheses around a number are dropped and don't negate it: 3 * 2 + 0.5 is 6.5.
    ev->ValueList[rate] = QStringLiteral("(2)");
    EXPECT_EQ(run(), QStringLiteral("6.5"));
    // With "." as the thousands separator "0.5" reads as 5 and "2.5" as 25.
    ev->ValueList[rate] = QStringLiteral("2.5");
    gf->LocThousandSeparator = QStringLiteral(".");
    // 3 * 25 + 5 is 80. The literal 0.5 changes its meaning too, so prepared steps can't hold
    // numbers converted at scan time. The direct evaluation below must agree with the prepared
    // one.
    EXPECT_EQ(run(), QStringLiteral("80"));
    ASSERT_TRUE(ev->Evaluate(QStringLiteral("qty * rate + 0.5")));
    EXPECT_EQ(ev->Value, QStringLiteral("80"));
}

TEST_F(EvalCore, ErrorsLeaveTheirTextAndReturnFalse)
{
    QString args;
    // Builds the list 1, 2, ... 21, which is one call with more arguments than the evaluator
    // accepts.
    for (int i = 1; i <= 21; ++i)
        args += (i > 1 ? QStringLiteral(", ") : QString()) + QString::number(i);
    // scanError: the expression fails while it is scanned, so it cannot be prepared either;
    // the others fail when they run, prepared or not.
    const struct {
        QString expr;
        QString message;
        bool scanError;
    } cases[] = {
        {QStringLiteral("a}"), QStringLiteral("Invalid expression"), true},
        {QStringLiteral("price)"), QStringLiteral("Invalid Expression"), true},
        {QStringLiteral("trim"), QStringLiteral("Missing argument list of trim"), true},
        {QStringLiteral("trim(") + args + u')', QStringLiteral("Too many arguments in the call of trim"), true},
        {QStringLiteral("+"), QStringLiteral("Operator + has no operand"), false},
        {QStringLiteral("{x} - d1"), QStringLiteral("'x' is not a valid date"), false},
        {QStringLiteral("mvrceil({abc})"), QStringLiteral("'abc' is not a valid floating point value"), false},
        {QStringLiteral("makedate({x}, 1, 2024)"), QStringLiteral("'x' is not a valid integer value"), false},
        {QStringLiteral("10 / 2x"), QStringLiteral("'2x' is not a valid floating point value"), false},
        {QStringLiteral("getdelimitedstr({select a from t}, {a}, {})"),
         QStringLiteral("Database connection not established. Please varify connection parameters and DB connectivity"),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr.toStdString());
        // Evaluate turns these failures into a false return, with the text in ErrorMsg and, behind
        // a fixed prefix, in the trace. The texts are compared letter for letter, so "Invalid
        // expression" for a stray brace and "Invalid Expression" for a stray parenthesis are
        // different messages.
        EXPECT_FALSE(ev->Evaluate(c.expr));
        EXPECT_EQ(ev->ErrorMsg, c.message);
        EXPECT_TRUE(trace.contains(QStringLiteral("   Error while evaluating - ") + c.message));
        const int handle = ev->Prepare(c.expr);
        if (c.scanError) {
            EXPECT_EQ(handle, -1);
            // Running the handle -1 returns false and raises nothing, so a caller that skips the
            // check of Prepare still gets a failure.
            EXPECT_FALSE(ev->EvalPrepared(handle));
        } else {
            // Scanning succeeded, so the failure appears only on the run. Unlike Evaluate,
            // EvalPrepared lets the exception out, and its caller has to catch it.
            ASSERT_GE(handle, 0);
            // A missing body is not an Exception: dispatchers that drop failing built-ins let it pass.
            const QString message = c.message.startsWith(QStringLiteral("Built-in "))
                ? testsupport::errorMessageOf<EBuiltinNotAvailable>([&] { ev->EvalPrepared(handle); })
                : testsupport::errorMessageOf<Exception>([&] { ev->EvalPrepared(handle); });
            EXPECT_EQ(message, c.message);
        }
    }
    // The next evaluation after an unclosed literal scans with the standard sets again.
    ev->Evaluate(QStringLiteral("{abc"));
    ASSERT_TRUE(ev->Evaluate(QStringLiteral("2 + 2")));
    EXPECT_EQ(ev->Value, QStringLiteral("4"));
}

TEST_F(EvalCore, FailuresInsideBuiltinsAndNumberReadingAreLogged)
{
    // These three failures don't fail their expressions: the impossible date gives an empty
    // result, and the unreadable numbers count as 0, so 2x + 1 is 1. The same 2x as a divisor is
    // an error, as the table of the previous test shows.
    ASSERT_TRUE(ev->Evaluate(QStringLiteral("makedate(31, 2, 2024)")));
    ASSERT_TRUE(ev->Evaluate(QStringLiteral("val({12abc})")));
    EXPECT_EQ(ev->Value, QStringLiteral("0"));
    ASSERT_TRUE(ev->Evaluate(QStringLiteral("2x + 1")));
    EXPECT_EQ(ev->Value, QStringLiteral("1"));
    // The second part of each line tells where the text was read: inside a built-in it is
    // CallFunction, for an operand of an operator it is Val. The whole list is compared, so the
    // order and the absence of further lines count too.
    EXPECT_EQ(logLines(),
              (QStringList{QStringLiteral("LOG\\uParse\\CallFunction - Invalid argument to date encode"),
                           QStringLiteral("LOG\\uParse\\CallFunction - '12abc' is not a valid floating point value"),
                           QStringLiteral("LOG\\uParse\\Val - '2x' is not a valid floating point value")}));
}

TEST_F(EvalCore, OperatorsReadNumbersWithTheSessionSeparators)
{
    EXPECT_EQ(ev->Val(QStringLiteral("1,234.5")), 1234.5);
    EXPECT_EQ(ev->Val(QStringLiteral("(12.5)")), 12.5);   // no negation for the operators
    EXPECT_EQ(ev->Val(QStringLiteral("7 kg")), 7);
    EXPECT_EQ(ev->Val(QString()), 0);
    ev->RegisterVar(QStringLiteral("big"), u'c', QStringLiteral("1,000"));
    ASSERT_TRUE(ev->Evaluate(QStringLiteral("big + 1")));
    EXPECT_EQ(ev->Value, QStringLiteral("1001"));     // typed by the right-hand number
    ASSERT_TRUE(ev->Evaluate(QStringLiteral("1 + big")));
    EXPECT_EQ(ev->Value, QStringLiteral("11,000"));   // typed by the right-hand character variable
    EXPECT_EQ(ev->ExpressionType, u'c');
    // The product comes first and is typed by the number 2, giving 2000, so the plus now adds
    // instead of joining text as it did in 1 + big.
    ASSERT_TRUE(ev->Evaluate(QStringLiteral("1 + big * 2")));
    EXPECT_EQ(ev->Value, QStringLiteral("2001"));
}

TEST_F(EvalCore, VariablesNamedLikeBuiltinsHideThem)
{
    // Variable names are looked up before built-ins and without regard to case. Without this
    // variable, a bare trim fails for its missing argument list.
    ev->RegisterVar(QStringLiteral("Trim"), u'c', QStringLiteral("mine"));
    ASSERT_TRUE(ev->Evaluate(QStringLiteral("trim + {!}")));
    EXPECT_EQ(ev->Value, QStringLiteral("mine!"));
}

TEST_F(EvalCore, ScannedVariablesAreRecordedOnceAndTraced)
{
    // Varsused gathers names across evaluations until someone clears it, so it is emptied to hold
    // just the names of the next expression, in the order of their first use.
    ev->Varsused.clear();
    ASSERT_TRUE(ev->Evaluate(QStringLiteral("price * price + blank")));
    EXPECT_EQ(ev->Varsused, (QStringList{QStringLiteral("price"), QStringLiteral("blank")}));
    EXPECT_TRUE(trace.contains(QStringLiteral("   Evaluating price * price + blank")));
    EXPECT_TRUE(trace.contains(QStringLiteral("   price = 10")));
    EXPECT_TRUE(trace.contains(QStringLiteral("   Result = 100")));
}

TEST_F(EvalCore, MobileModeRejectsUnknownWordsAndRecordsParameterUse)
{
    // With this flag an unknown word is an error, whereas the table's foo simply evaluates to its
    // own text. A word listed in slParams is let through even when no variable has that name.
    gf->MobileWSFlag = true;
    ev->slParams = QStringList{QStringLiteral("price"), QStringLiteral("qty")};
    ev->ParamName = QStringLiteral("req1");
    EXPECT_FALSE(ev->Evaluate(QStringLiteral("bogus + 1")));
    EXPECT_EQ(ev->ErrorMsg, QStringLiteral("bogus is not defined"));
    ASSERT_TRUE(ev->Evaluate(QStringLiteral("price + qty + 2")));
    // The unregistered qty counts as 0, so the sum is 10 + 0 + 2.
    EXPECT_EQ(ev->Value, QStringLiteral("12"));   // qty is a parameter name but no variable
    // Dict maps each parameter the expression mentions to the ParamName in force at that time,
    // whether or not a variable backs it.
    EXPECT_EQ(ev->Dict.value(QStringLiteral("price")), QStringLiteral("req1"));
    EXPECT_EQ(ev->Dict.value(QStringLiteral("qty")), QStringLiteral("req1"));
}

TEST_F(EvalCore, ActionErrorsAreRaisedToTheCaller)
{
    // The handler returns a normal value and reports its failure only through the settings object.
    // The evaluator has to look there after the call, and it raises this error to the caller where
    // other failures make Evaluate return false.
    ev->OnSQLPost = [this](const QString&, const QString&, const QString&, const QString&, const QString&) {
        gf->ErrorInActionExecution = QStringLiteral("posting failed");
        return QStringLiteral("x");
    };
    EXPECT_EQ(testsupport::errorMessageOf<Exception>([&] { ev->Evaluate(QStringLiteral("sqlpost({a},{b},{c},{d},{e}) + trim({q})")); }),
              QStringLiteral("posting failed"));
    EXPECT_EQ(ev->ErrorMsg, QStringLiteral("posting failed"));
}

TEST_F(EvalCore, HostEventsRunTheirBuiltins)
{
    QStringList seen;
    // The hooks hand back results in different ways: OnSQLGet fills its reference parameter,
    // OnCreateTStruct returns the text, and OnFireSQL has no result, so the test records what it
    // received.
    ev->OnSQLGet = [&](const QString& q, const QString& f, QString& r) { r = q + u'.' + f; };
    ev->OnFireSQL = [&](const QString& q, const QString& sql) { seen << q + u'=' + sql; };
    ev->OnCreateTStruct = [&](const QString& t) { return QStringLiteral("made ") + t; };
    ASSERT_TRUE(ev->Evaluate(QStringLiteral("sqlget({q1}, {amt})")));
    EXPECT_EQ(ev->Value, QStringLiteral("q1.amt"));
    ASSERT_TRUE(ev->Evaluate(QStringLiteral("firesql({q1}, {select 1})")));
    EXPECT_EQ(seen, QStringList{QStringLiteral("q1=select 1")});
    ASSERT_TRUE(ev->Evaluate(QStringLiteral("createtstruct({sales})")));
    EXPECT_EQ(ev->Value, QStringLiteral("made sales"));
}

// A derived evaluator as the form layer builds one: built-ins registered after the base ones, an
// override of CallFunction that runs the base first, and words of its own.
class DerivedEval : public TEVAL {
public:
    // Names are matched without regard to case, and Twice is found again under the stored name
    // twice. The letter given here is the type of the call's result.
    explicit DerivedEval(TGeneralFunctions* g) : TEVAL(nullptr, g)
    {
        RegisterFnc(QStringLiteral("Twice"), u'n');
        RegisterFnc(QStringLiteral("trim"), u'n');   // already registered: the first stays
        RegisterFnc(QStringLiteral("again"), u'v');
    }
    void CallFunction(const QString& FName, TParamArray Params, int ParamCount, QString& Result) override
    {
        const QString name = LowerCase(FName);
        Result.clear();
        // The base runs on an emptied Result and leaves it alone for names it doesn't know, so the
        // branches below can fill it for twice and again. For trim neither branch applies and the
        // base's result stands.
        TEVAL::CallFunction(name, Params, ParamCount, Result);
        if (name == u"twice") {
            Result = FloatToStr(2 * StrToFloat(Params[0]));
        } else if (name == u"again") {
            Result = Params[0];
            // Asks the evaluator to take Result as an expression and evaluate it in turn:
            // again({price * 3}) first yields the text price * 3 and then 30, with the letter n of
            // that inner expression.
            DynamicCompute = true;
        }
    }
    bool IsVariable(const QString& token) override
    {
        if (token.startsWith(u'@')) {
            // An override that accepts a word must do the base's work for it: store the value and
            // its letter at ExpIndex, set ExpressionType and return true. Here @alice becomes the
            // text ALICE. Words without the @ go to the base, or ordinary variables would no
            // longer be found.
            ExpList[ExpIndex] = token.mid(1).toUpper();
            ExpTypeList[ExpIndex] = QStringLiteral("c");
            ExpressionType = u'c';
            return true;
        }
        return TEVAL::IsVariable(token);
    }
};

TEST_F(EvalCore, DerivedEvaluatorAddsBuiltinsAndWords)
{
    DerivedEval d(gf.get());
    d.RegisterVar(QStringLiteral("price"), u'n', QStringLiteral("10"));
    // The letter is still s although the constructor registered trim again with n, so the first
    // registration wins.
    EXPECT_EQ(d.FindFunction(QStringLiteral("TRIM"))->FType, u's');
    EXPECT_EQ(d.FindFunction(QStringLiteral("twice"))->Fname, QStringLiteral("twice"));
    const Case cases[] = {
        {"twice(price) + 1", "21", 'n'},
        {"twice(twice({1.5}))", "6", 'n'},
        {"trim({ a })", "a", 's'},
        {"@alice + {!}", "ALICE!", 'c'},
        {"again({price * 3})", "30", 'n'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        ASSERT_TRUE(d.Evaluate(QString::fromUtf8(c.expr))) << d.ErrorMsg.toStdString();
        EXPECT_EQ(d.Value, QString::fromUtf8(c.value));
        EXPECT_EQ(d.ExpressionType, QChar::fromLatin1(c.type));
        const int h = d.Prepare(QString::fromUtf8(c.expr));
        ASSERT_TRUE(d.EvalPrepared(h));
        EXPECT_EQ(d.Value, QString::fromUtf8(c.value));
    }
    // The base dispatcher leaves a name it does not know untouched.
    QString result = QStringLiteral("keep");
    // The qualified call skips the override in DerivedEval and reaches the base dispatcher
    // directly.
    d.TEVAL::CallFunction(QStringLiteral("twice"), TParamArray{}, 0, result);
    EXPECT_EQ(result, QStringLiteral("keep"));
    // An Eval chain that never ends fails instead of running for ever.
    d.RegisterVar(QStringLiteral("loop"), u'c', QStringLiteral("again(loop)"));
    EXPECT_FALSE(d.Evaluate(QStringLiteral("again(loop)")));
    EXPECT_EQ(d.ErrorMsg, QStringLiteral("Eval nested too deeply"));
}

TEST_F(EvalCore, CipherResultsStayOutOfTheTrace)
{
    class CipherEval : public TEVAL {
    public:
        using TEVAL::TEVAL;
        void CallFunction(const QString& FName, TParamArray Params, int ParamCount, QString& Result) override
        {
            // Returns a fixed clear text, so the test knows exactly which characters to search for
            // in the trace and needs no real key or cipher.
            if (LowerCase(FName) == u"decryptstr")
                Result = QStringLiteral("s3cret");
            else
                TEVAL::CallFunction(FName, Params, ParamCount, Result);
        }
    } c(nullptr, gf.get());
    TStringList script;
    script.Add(QStringLiteral("p := decryptstr({A1B2})"));
    // The second line reads the result through a variable, so the trace has to protect the value
    // beyond the decryptstr call itself.
    script.Add(QStringLiteral("q := p + {!}"));
    c.EvalExps(&script);
    EXPECT_EQ(c.GetVarValue(QStringLiteral("q")), QStringLiteral("s3cret!"));
    // Without this check the loop below would also pass on an empty trace and prove nothing.
    EXPECT_FALSE(trace.isEmpty());
    for (const QString& line : trace)
        EXPECT_FALSE(line.contains(QStringLiteral("s3cret"))) << line.toStdString();
}

TEST_F(EvalCore, ValuesOfSecretNamesStayOutOfTheTrace)
{
    TEVAL e(nullptr, gf.get());
    e.RegisterVar(QStringLiteral("userpin"), u'c', QStringLiteral("4321"));
    // The name contains the letters pin but must not be masked, so a plain substring search for
    // secret words would be too broad.
    e.RegisterVar(QStringLiteral("spinner"), u'c', QStringLiteral("spun"));
    TStringList script;
    script.Add(QStringLiteral("otpcode := {778899}"));
    script.Add(QStringLiteral("apiSig := userpin + {-x}"));
    script.Add(QStringLiteral("shown := spinner + {!}"));
    // The target's name is harmless, yet its value ends in the pin. The result has to be hidden
    // because of what the expression reads, not because of where it is stored.
    script.Add(QStringLiteral("joined := spinner + userpin"));
    e.EvalExps(&script);
    // Masking touches only the trace; the stored values stay whole. Names are found here without
    // regard to case as well.
    EXPECT_EQ(e.GetVarValue(QStringLiteral("apisig")), QStringLiteral("4321-x"));
    EXPECT_EQ(e.GetVarValue(QStringLiteral("joined")), QStringLiteral("spun4321"));
    // Reading a secret name shows its name only; a kept name shows its value, and so does the
    // result of an expression that reads nothing secret.
    EXPECT_TRUE(trace.contains(QStringLiteral("   userpin = ****"))) << trace.join(u'\n').toStdString();
    EXPECT_TRUE(trace.contains(QStringLiteral("   spinner = spun"))) << trace.join(u'\n').toStdString();
    EXPECT_TRUE(trace.contains(QStringLiteral("   Result = spun!"))) << trace.join(u'\n').toStdString();
    for (const QString& line : trace) {
        EXPECT_FALSE(line.contains(QStringLiteral("4321"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("778899"))) << line.toStdString();
    }
}

}  // namespace
