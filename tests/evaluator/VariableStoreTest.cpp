// The evaluator object: system and application variables at construction, the variable store
// with its zero flags, and the emptiness tests.
#include "EvalTestSupport.h"

namespace {

TEST_F(EvalFixture, ConstructionRegistersSystemVariablesAndBuiltins)
{
    // This has to be an ASSERT: the index reads below, such as at(25), are only valid once the
    // count is known to be right.
    ASSERT_EQ(ev->Varlist.count(), 32);
    EXPECT_EQ(ev->Varlist.first(), QStringLiteral("approvalno"));
    EXPECT_EQ(ev->Varlist.at(25), QStringLiteral("_connectno"));
    EXPECT_EQ(ev->Varlist.last(), QStringLiteral("mvr_md5pwd"));
    // One type letter per entry of Varlist, matched by position, so adding or moving a system
    // variable shifts this string, the count and the index checked above together.
    EXPECT_EQ(ev->VarTypeStr, QStringLiteral("nnccccccccccccccccnddddnccnncncc"));
    EXPECT_EQ(ev->FunctionList().count(), 83);
    EXPECT_EQ(ev->FunctionList().first()->Fname, QStringLiteral("power"));
    EXPECT_EQ(ev->FindFunction(QStringLiteral("UPPER"))->Fname, QStringLiteral("upper"));
    EXPECT_EQ(ev->FindFunction(QStringLiteral("iif"))->FType, u'v');
    // An unknown name gives a null pointer, so a caller must test the result before reading Fname
    // or FType.
    EXPECT_EQ(ev->FindFunction(QStringLiteral("nosuch")), nullptr);
    EXPECT_EQ(gf->datemode, QStringLiteral("8909mode"));
}

TEST_F(EvalFixture, SystemVariablesComeFromTheSettings)
{
    gf->username = QStringLiteral("maria");
    gf->SesCount = 17;
    gf->finyrst = EncodeDate(2024, 4, 1);
    gf->BaseCurrencyId = 2.5;
    gf->Millions = true;
    gf->pwd_AES = true;
    // A second evaluator is built because the settings are changed after the fixture has already
    // made ev.
    TEVAL e(nullptr, gf.get());
    // Names are looked up without regard to case, dates read day first (1 April 2024 gives
    // 01/04/2024) and flags read as T or F.
    const struct {
        const char* name;
        const char* value;
    } cases[] = {{"UserName", "maria"}, {"_connectno", "17"}, {"finyrst", "01/04/2024"},
                 {"basecurrencyid", "2.5"}, {"_millions", "T"}, {"mvr_md5pwd", "F"}, {"mvr_service", "F"}};
    for (const auto& c : cases)
        EXPECT_EQ(e.GetVarValue(QString::fromUtf8(c.name)), QString::fromUtf8(c.value)) << c.name;
    // For a remote login _connectno carries the session id instead of SesCount. "S-9" is not a
    // number, so the variable has to be of a character type.
    gf->RemoteLogin = true;
    gf->SessionId = QStringLiteral("S-9");
    EXPECT_EQ(TEVAL(nullptr, gf.get()).GetVarValue(QStringLiteral("_ConnectNo")), QStringLiteral("S-9"));
}

TEST_F(EvalFixture, ApplicationVariablesAndTheirReadBacks)
{
    const struct {
        const char* lines;
        const char* types;
        const char* datemode;
        bool multilingual;   // before: true
        bool exchange;
    } cases[] = {
        {"mvr_datemode=1,mvr_multilanguage=no,mvr_dataexchange=YES", "", "8907mode", true, true},
        {"mvr_datemode=2,mvr_dataexchange=no", "", "8909mode", true, false},
    };
    // Row one leaves datemode at 8907mode and mvrdataexchange true in the shared settings, so row
    // two passes only if building an evaluator writes both again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        gf->AppVars = std::make_unique<TStringList>();
        gf->AppVars->SetCommaText(QString::fromUtf8(c.lines));
        gf->AppVarTypes = QString::fromUtf8(c.types);
        gf->multilingual = true;
        TEVAL e(nullptr, gf.get());
        EXPECT_EQ(gf->datemode, QString::fromUtf8(c.datemode));
        EXPECT_EQ(gf->multilingual, c.multilingual);
        EXPECT_EQ(gf->mvrdataexchange, c.exchange);
    }
    // Comma text also splits inside "rate=1,5", giving the entries siteno=abc, rate=1, 5 and
    // city=Pune. City is therefore fourth, beyond the three letters of "ccN", and reads back as
    // "c".
    gf->AppVars->SetCommaText(QStringLiteral("siteno=abc,rate=1,5,city=Pune"));
    gf->AppVarTypes = QStringLiteral("ccN");
    TEVAL e(nullptr, gf.get());
    EXPECT_EQ(e.GetVarValue(QStringLiteral("SiteNo")), QStringLiteral("abc"));   // keeps the letter "n" ...
    EXPECT_EQ(e.LastVarType, QStringLiteral("n"));                               // ... of the system variable
    EXPECT_EQ(e.GetVarValue(QStringLiteral("city")), QStringLiteral("Pune"));
    EXPECT_EQ(e.LastVarType, QStringLiteral("c"));
}

TEST_F(EvalFixture, RegisteringKeepsIndexAndFirstLetter)
{
    // An empty number is stored as "0", and the flag F at its index records that no value was
    // given. That is how IsVarEmpty tells it from the real zero registered below, which has the
    // same text.
    const int idx = ev->RegisterVar(QStringLiteral("Amount"), u'N', QString());
    EXPECT_EQ(ev->GetVarValue(QStringLiteral("amount")), QStringLiteral("0"));
    EXPECT_EQ(ev->LastVarType, QStringLiteral("n"));
    EXPECT_EQ(ev->ZeroValue.at(idx), u'F');
    EXPECT_EQ(ev->IsVarEmpty(QStringLiteral("AMOUNT")), QStringLiteral("T"));
    EXPECT_EQ(ev->RegisterVar(QStringLiteral("AMOUNT"), u'n', QStringLiteral("0")), idx);
    EXPECT_EQ(ev->IsVarEmpty(QStringLiteral("amount")), QStringLiteral("F"));

    // With "n" only digits and the decimal separator survive here: "Rs. 45" keeps its dot and
    // becomes ".45", while "abc" becomes empty rather than "0". The letter passed in the call
    // decides this, so the last row keeps its comma.
    const struct {
        char letter;
        const char* given;
        const char* stored;
    } numbers[] = {{'n', "1,234.50", "1234.50"}, {'n', "12abc3", "123"}, {'n', "abc", ""},
                   {'n', "Rs. 45", ".45"}, {'c', "1,234.50", "1,234.50"}};
    for (const auto& n : numbers) {
        ev->RegisterVar(QStringLiteral("v"), QChar::fromLatin1(n.letter), QString::fromUtf8(n.given));
        EXPECT_EQ(ev->GetVarValue(QStringLiteral("v")), QString::fromUtf8(n.stored)) << n.given;
    }
    // "v" was first registered with "n": a later "c" keeps "n" and the number rules.
    ev->GetVarValue(QStringLiteral("v"));
    // GetVarValue sets LastVarType as a side effect, so the lookup must come first. The letter is
    // still "n" although the last row passed "c".
    EXPECT_EQ(ev->LastVarType, QStringLiteral("n"));

    // The explicit zero above had cleared the empty mark; storing an empty string by index sets it
    // to F again.
    ev->SetVarValue(idx, u'n', QString());
    EXPECT_EQ(ev->ZeroValue.at(idx), u'F');
    ev->SetVarValue(idx, u'n', QStringLiteral("2,000"));
    EXPECT_EQ(ev->GetVarValue(QStringLiteral("amount")), QStringLiteral("2000"));
    EXPECT_EQ(ev->ZeroValue.at(idx), u'F');   // only RegisterVar sets the flag back
    // An index of -1 must be tolerated; nothing is asserted, the test only has to carry on.
    ev->SetVarValue(-1, u'n', QStringLiteral("5"));

    EXPECT_EQ(ev->GetVarValue(QStringLiteral("nosuch")), QString());
    // The previous lookup left "n" here, so a failed lookup clears the letter as well.
    EXPECT_EQ(ev->LastVarType, QString());
    EXPECT_EQ(ev->IsVarEmpty(QStringLiteral("nosuch")), QStringLiteral("T"));
}

TEST_F(EvalFixture, DecimalCommaSessionsKeepTheComma)
{
    // The separators must be set before the evaluator is built. The dot then groups thousands and
    // is dropped, so "1.234,5" becomes "1234,5", and "12.5" no longer counts as a number.
    gf->LocDecimalSeparator = QStringLiteral(",");
    gf->LocThousandSeparator = QStringLiteral(".");
    TEVAL e(nullptr, gf.get());
    e.RegisterVar(QStringLiteral("n"), u'n', QStringLiteral("1.234,5"));
    EXPECT_EQ(e.GetVarValue(QStringLiteral("n")), QStringLiteral("1234,5"));
    EXPECT_TRUE(e.Isnumeral(QStringLiteral("-12,5")));
    EXPECT_FALSE(e.Isnumeral(QStringLiteral("12.5")));
}

TEST_F(EvalFixture, EmptinessTests)
{
    // NULL counts as empty even with blanks around it, a bare "/  /" only for a date type, and
    // zero never does.
    const struct {
        const char* value;
        const char* type;
        const char* expected;
    } cases[] = {{"", "c", "T"}, {" NULL ", "c", "T"}, {"/  /", "D", "T"}, {"/  /", "c", "F"},
                 {"0", "n", "F"}, {"x", "d", "F"}};
    for (const auto& c : cases)
        EXPECT_EQ(ev->IsEmptyValue(QString::fromUtf8(c.value), QString::fromUtf8(c.type)),
                  QString::fromUtf8(c.expected))
            << c.value << "/" << c.type;
    EXPECT_EQ(ev->IsEmpty(QStringLiteral(" null")), QStringLiteral("T"));
    EXPECT_EQ(ev->IsEmpty(QStringLiteral("0")), QStringLiteral("F"));
}

TEST_F(EvalFixture, AssignCopiesTheVariables)
{
    TEVAL other(nullptr, gf.get());
    other.RegisterVar(QStringLiteral("only"), u'n', QString());
    ev->RegisterVar(QStringLiteral("mine"), u'c', QStringLiteral("x"));
    // Assigning null leaves the variables alone, whereas a real source replaces the whole store,
    // so "mine" is gone afterwards.
    ev->Assign(nullptr);
    EXPECT_EQ(ev->GetVarValue(QStringLiteral("mine")), QStringLiteral("x"));
    ev->Assign(&other);
    EXPECT_EQ(ev->GetVarValue(QStringLiteral("mine")), QString());
    // A missing name would also give T; the equal name lists checked next show that "only" was
    // copied, with its empty mark.
    EXPECT_EQ(ev->IsVarEmpty(QStringLiteral("only")), QStringLiteral("T"));
    EXPECT_EQ(ev->Varlist, other.Varlist);
}

TEST_F(EvalFixture, RegVarBuiltinRegistersWithTheGivenLetter)
{
    // Braces delimit literal text, so the comma in {1,234.5} does not start a fourth argument.
    ASSERT_TRUE(ev->Evaluate(QStringLiteral("regvar({Total}, {N}, {1,234.5})")));
    EXPECT_EQ(ev->Value, QString());
    EXPECT_EQ(ev->GetVarValue(QStringLiteral("total")), QStringLiteral("1234.5"));
    EXPECT_EQ(ev->LastVarType, QStringLiteral("n"));
    // An empty type letter makes Evaluate return false, with the variable named in ErrorMsg.
    EXPECT_FALSE(ev->Evaluate(QStringLiteral("regvar({x}, {}, {1})")));
    EXPECT_EQ(ev->ErrorMsg, QStringLiteral("RegVar needs a type letter for x"));
}

}  // namespace
