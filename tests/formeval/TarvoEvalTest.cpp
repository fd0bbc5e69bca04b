// The transaction evaluator object: what construction registers, the dispatcher's branches and
// its failure path, the mode properties, and construction and destruction over and over.
#include <gtest/gtest.h>

#include "EvaluatorFixture.h"
#include "uValueStock.h"
#include "uXDS.h"

namespace {

using TarvoEval = EvaluatorTest;

// The registration order is checked from both ends of each list, because later lookups depend on
// it: variables of this class come after the base's, and a built-in found twice resolves to its
// earlier entry.
TEST_F(TarvoEval, ConstructionRegistersVariablesAndBuiltinsAfterTheBase)
{
    struct Var {
        const char* name;
        char type;
        const char* value;
    };
    const Var vars[] = {
        {"Op_StockQty", 'n', "0"},  {"Rec_stockqty", 'n', "0"},  {"Iss_StockValue", 'n', "0"},
        {"ActiveRow", 'n', "0"},    {"ActivePRow", 'n', "0"},    {"WF_Applevel", 'n', "0"},
        {"WF_Status", 'c', ""},     {"WF_Maxlevel", 'n', "0"},   {"Mvr_Attachedfiles", 'c', ""},
        {"Mvr_LoadedImages", 'c', ""}, {"PriorRow", 'n', "0"},  {"NextRow", 'n', "0"},
    };
    // GetVarValue also leaves the letter of the variable it found in LastVarType, so the type has
    // to be checked straight after the value and before another lookup.
    for (const Var& v : vars) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(ev->GetVarValue(QString::fromLatin1(v.name)), QString::fromLatin1(v.value));
        EXPECT_EQ(ev->LastVarType, QString(QChar::fromLatin1(v.type)));
    }
    // Varlist holds the names in lower case, while lookups accept any case. NextRow in the last
    // place shows that nothing is registered after this class's own variables.
    EXPECT_EQ(ev->Varlist.indexOf(QStringLiteral("nextrow")), ev->Varlist.count() - 1);
    EXPECT_EQ(ev->GetVarValue(QStringLiteral("UserName")), QString());   // the base's variables stay
    EXPECT_EQ(ev->LastVarType, QStringLiteral("c"));

    // 83 base entries, then this class's 107, appended without a duplicate check.
    const QList<PFunctions>& reg = ev->FunctionList();
    // A wrong count must stop the test here, since at(83) below would be out of range on a shorter
    // list. With 83 base entries at 0 to 82, index 83 is this class's first and 189 its last.
    ASSERT_EQ(reg.count(), 190);
    EXPECT_EQ(reg.at(83)->Fname, QStringLiteral("total"));
    EXPECT_EQ(reg.last()->Fname, QStringLiteral("deletedatafromappdb"));
    int sqlregvar = 0;
    for (PFunctions f : reg)
        sqlregvar += f->Fname == u"sqlregvar";
    // Both entries stay in the list; the second is not dropped, it is just not the one
    // FindFunction returns.
    EXPECT_EQ(sqlregvar, 2);
    // The first registration of a name wins: the base's letters decide these two.
    EXPECT_EQ(ev->FindFunction(QStringLiteral("SQLREGVAR"))->FType, u'n');
    EXPECT_EQ(ev->FindFunction(QStringLiteral("getlength"))->FType, u'n');
    EXPECT_EQ(ev->FindFunction(QStringLiteral("GetValue"))->FType, u'c');

    // Store mode is on from the start although no buffer is assigned yet, so code that relies on
    // the mode still has to allow for a null StoreData.
    EXPECT_TRUE(ev->WorkOnStoreData);
    EXPECT_FALSE(ev->WorkOnStructDef);
    EXPECT_FALSE(ev->FromDev);
    EXPECT_FALSE(ev->ForMvScript);
    EXPECT_FALSE(ev->raiseonactionerr);
    EXPECT_EQ(ev->work, nullptr);
    EXPECT_EQ(ev->StoreData(), nullptr);
    ASSERT_NE(ev->valuestock, nullptr);
    // The valuator starts without a manager. It has the session's one after a CheckStock call, so
    // it must not be expected to reach the database before such a built-in has run.
    EXPECT_EQ(ev->valuestock->dbm, nullptr);
    ASSERT_NE(ev->mvds, nullptr);
    ASSERT_NE(ev->cxds, nullptr);
    EXPECT_NE(ev->mvds.get(), ev->cxds.get());
    EXPECT_EQ(ev->mvr, s.mvr.get());
    EXPECT_EQ(ev->dbm, s.dbm.get());
    EXPECT_EQ(ev->mvds->Connection, &s.con);
}

TEST_F(TarvoEval, AnApplicationVariableOfTheSameNameKeepsItsLetter)
{
    // Application variables are taken over during construction, so the fixture's evaluator is
    // dropped and a new one made once AppVars is filled.
    ev.reset();
    s.gf->AppVars = std::make_unique<TStringList>();
    s.gf->AppVars->Add(QStringLiteral("ActiveRow=7"));
    s.gf->AppVars->Add(QStringLiteral("region=north"));
    // One letter per AppVars entry, in the same order: both ActiveRow and region become 'c'.
    s.gf->AppVarTypes = QStringLiteral("cc");
    ev = std::make_unique<TTarvoEVAL>(s.mvr.get());
    // The constructor registers ActiveRow again with its own start value, so the 7 is lost and 0
    // remains, but the letter stays the application's 'c' instead of 'n'.
    EXPECT_EQ(ev->GetVarValue(QStringLiteral("activerow")), QStringLiteral("0"));
    EXPECT_EQ(ev->LastVarType, QStringLiteral("c"));
    EXPECT_EQ(ev->GetVarValue(QStringLiteral("region")), QStringLiteral("north"));
}

TEST_F(TarvoEval, ConstructionNeedsASession)
{
    // The spelling "varify" is part of the expected text and must stay as the program raises it.
    const QString noSession = QStringLiteral("Database connection not established. Please varify connection "
                                             "parameters and DB connectivity");
    EXPECT_EQ(testsupport::errorMessageOf<Exception>([] { TTarvoEVAL e(nullptr); }), noSession);
    // A provider that has lost its manager is no session either.
    TMvProvider* pro = s.mvr.get();
    pro->dbm = nullptr;
    EXPECT_EQ(testsupport::errorMessageOf<Exception>([&] { TTarvoEVAL e(pro); }), noSession);
    // A manager without a current connection fails in making the work datasets.
    TDBManager unconnected;
    unconnected.gf->Mvr_logstr = QStringLiteral("LOG");
    pro->dbm = &unconnected;
    // Any raised error will do here; the wording is left open.
    EXPECT_NE(testsupport::errorMessageOf<Exception>([&] { TTarvoEVAL e(pro); }), QStringLiteral("<no error>"));
    // The provider is shared with the fixture and unconnected is a local, so without this line the
    // provider would keep a pointer to a destroyed manager. The checks above are EXPECT, not
    // ASSERT, so that a failure still reaches it.
    pro->dbm = s.dbm.get();
}

TEST_F(TarvoEval, StructDefSwitchesToStructureModeForGood)
{
    // The call itself switches the mode, not the pointer: even a null model turns structure mode
    // on, and assigning a buffer later does not turn it off.
    ev->SetStructDef(nullptr);
    EXPECT_TRUE(ev->WorkOnStructDef);
    EXPECT_TRUE(ev->WorkOnStoreData);
    EXPECT_EQ(ev->StructDef(), nullptr);
    ev->SetStoreData(nullptr);
    EXPECT_TRUE(ev->WorkOnStructDef);
}

TEST_F(TarvoEval, RegisteredOnlyNamesYieldNothing)
{
    for (const char* expr : {"addrow(1)", "deleterow(1)", "CreateDbf({x})", "CreateFromDBf({x})",
                             "placeform({x})", "HIDEFRAME({x})", "poststring({x})"}) {
        SCOPED_TRACE(expr);
        ASSERT_TRUE(ev->Evaluate(QString::fromLatin1(expr))) << ev->ErrorMsg.toStdString();
        EXPECT_EQ(ev->Value, QString());
    }
    // The empty result joins as text, so "a" + "" + "b" gives "ab" and the expression is not cut
    // short.
    ASSERT_TRUE(ev->Evaluate(QStringLiteral("{a} + addrow(1) + {b}")));
    EXPECT_EQ(ev->Value, QStringLiteral("ab"));
    EXPECT_TRUE(failures().isEmpty());
}

TEST_F(TarvoEval, GetLengthRunsTheBaseAndThisClass)
{
    // The result counts as a number, so the plus adds: 4 + 1 gives 5, not the text "41".
    ASSERT_TRUE(ev->Evaluate(QStringLiteral("GetLength({abcd}) + 1")));
    EXPECT_EQ(ev->Value, QStringLiteral("5"));
    QString r = QStringLiteral("stale");
    TParamArray p{};
    // Passed straight to the dispatcher, this three-character argument counts as length 0. The
    // result starts as "stale" so that a call which leaves it untouched would be noticed.
    p[0] = QStringLiteral("~e~");
    ev->CallFunction(QStringLiteral("GETLENGTH"), p, 1, r);
    EXPECT_EQ(r, QStringLiteral("0"));
}

// Conversions of the arguments a branch needs fail the call; with no action error the failure is
// logged and traced and the expression goes on with an empty value.
TEST_F(TarvoEval, AFailedConversionIsLoggedAndTheExpressionGoesOn)
{
    struct Case {
        const char* expr;
        const char* message;
    };
    // Each expression ends in {!}. A value of exactly "!" shows both that the failed call added
    // nothing and that the rest was still evaluated.
    const Case cases[] = {
        {"GetValue({f}) + {!}", "'' is not a valid integer value"},
        {"GetValue({f}, {1x}) + {!}", "'1x' is not a valid integer value"},
        {"Sum({a}, {b}, {c}, {2.5}) + {!}", "'2.5' is not a valid integer value"},
        {"pad({s}, 5) + {!}", "A character is needed, the argument is empty"},
        {"GetStockValue({x}, {01/01/2024}, 1, {w}, {loc}) + {!}", "'x' is not a valid floating point value"},
        {"GetRCell({col}, {two}) + {!}", "'two' is not a valid integer value"},
    };
    int logged = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        s.trace.clear();
        ASSERT_TRUE(ev->Evaluate(QString::fromLatin1(c.expr))) << ev->ErrorMsg.toStdString();
        EXPECT_EQ(ev->Value, QStringLiteral("!"));
        const QStringList log = failures();
        // The trace is cleared for each case but the log is not, so the log must grow by exactly
        // one line per case: a second line for the same failure would fail here.
        ASSERT_EQ(log.count(), ++logged);
        EXPECT_EQ(log.last(), QStringLiteral("LOG\\uTarvoEval\\CallFunction - ") + QString::fromLatin1(c.message));
        EXPECT_TRUE(s.trace.contains(QStringLiteral("  ") + QString::fromLatin1(c.message)));
    }
    // A blank variable in the optional place selects the shorter form: no conversion, and the
    // call gives the three-argument form's answer (0 without form data).
    ev->RegisterVar(QStringLiteral("v"), u'c', QString());
    ASSERT_TRUE(ev->Evaluate(QStringLiteral("Sum({a}, {b}, {c}, v)")));
    EXPECT_EQ(ev->Value, QStringLiteral("0"));
    EXPECT_EQ(failures().count(), logged);
}

TEST_F(TarvoEval, FailuresOfAnEvaluationWithDecipheredValuesKeepThemOutOfLogAndTrace)
{
    // The row argument would normally be quoted in the message, as '1x' is above. The word
    // decryptstr is just a literal here, not a call, yet its presence in the expression is enough
    // to replace the whole message with ****, even for a call standing before it.
    ASSERT_TRUE(ev->Evaluate(QStringLiteral("GetValue({f}, {s3cret}) + {decryptstr}")));
    EXPECT_EQ(failures(), QStringList{QStringLiteral("LOG\\uTarvoEval\\CallFunction - ****")});
    for (const QString& line : s.trace)
        EXPECT_FALSE(line.contains(QStringLiteral("s3cret"))) << line.toStdString();
}

TEST_F(TarvoEval, AnActionErrorStaysPendingUntilTheHostClearsIt)
{
    ev->raiseonactionerr = true;
    // In this mode the exception leaves Evaluate, and its text is kept in the session's settings
    // object, where it outlives the call.
    EXPECT_THROW(ev->Evaluate(QStringLiteral("GetValue({f})")), Exception);
    EXPECT_EQ(s.gf->ErrorInActionExecution, QStringLiteral("'' is not a valid integer value"));

    // Switched off again: a later failure still raises, with the pending text.
    ev->raiseonactionerr = false;
    TParamArray p{};
    p[0] = QStringLiteral("f");
    p[1] = QStringLiteral("x");
    QString r;
    // The row "x" would give a message naming 'x'. The text with the empty quotes proves that the
    // earlier, pending error is what gets raised.
    EXPECT_EQ(testsupport::errorMessageOf<Exception>(
                  [&] { ev->CallFunction(QStringLiteral("getold"), p, 2, r); }),
              QStringLiteral("'' is not a valid integer value"));
    // With the pending text gone and the switch off, the very same failing call returns quietly
    // and leaves an empty result.
    s.gf->ErrorInActionExecution.clear();
    r = QStringLiteral("stale");
    EXPECT_NO_THROW(ev->CallFunction(QStringLiteral("getold"), p, 2, r));
    EXPECT_EQ(r, QString());
    // An unknown name ends with the cleared result and no error.
    r = QStringLiteral("stale");
    ev->CallFunction(QStringLiteral("nosuchbuiltin"), p, 2, r);
    EXPECT_EQ(r, QString());
}

TEST_F(TarvoEval, CopyFileReplacesTheTargetAndOnlyLogsAFailure)
{
    s.dir.write(QStringLiteral("a.txt"), "new");
    s.dir.write(QStringLiteral("b.txt"), "old contents");
    ev->RegisterVar(QStringLiteral("src"), u'c', s.dir.file(QStringLiteral("a.txt")));
    ev->RegisterVar(QStringLiteral("dst"), u'c', s.dir.file(QStringLiteral("b.txt")));
    ASSERT_TRUE(ev->Evaluate(QStringLiteral("copyfile(src, dst)")));
    EXPECT_EQ(ev->Value, QString());
    // The new contents are shorter than the old, so equality also shows that no tail of the old
    // file is left.
    EXPECT_EQ(s.dir.read(QStringLiteral("b.txt")), QByteArray("new"));

    // Registering a name again replaces its value, so the same expression now reads a missing
    // source.
    ev->RegisterVar(QStringLiteral("src"), u'c', s.dir.file(QStringLiteral("missing.txt")));
    ASSERT_TRUE(ev->Evaluate(QStringLiteral("copyfile(src, dst) + {done}")));
    EXPECT_EQ(ev->Value, QStringLiteral("done"));
    // A failed copy must leave the existing target as it was, not remove it first.
    EXPECT_EQ(s.dir.read(QStringLiteral("b.txt")), QByteArray("new"));
    const QStringList log = s.logLines().filter(QStringLiteral("\\uTarvoEval\\copyfile - Copying "));
    // One line for two copies: the successful one logs nothing under this heading.
    ASSERT_EQ(log.count(), 1);
    EXPECT_TRUE(log.first().contains(QStringLiteral("missing.txt")));
}

// Construction and destruction are on the main road (one evaluator per connection and logout);
// the AddressSanitizer run of this suite checks that nothing leaks or is freed twice.
TEST_F(TarvoEval, CreatedAndFreedManyTimes)
{
    // The fixture's own evaluator is released first, so that one evaluator at a time uses the
    // session.
    ev.reset();
    for (int i = 0; i < 200; ++i) {
        TTarvoEVAL e(s.mvr.get());
        e.RegisterVar(QStringLiteral("report"), u'c', QString::number(i));
        ASSERT_EQ(e.GetVarValue(QStringLiteral("REPORT")), QString::number(i));
        const int h = e.Prepare(QStringLiteral("ActiveRow + GetLength(report)"));
        // A negative handle means the expression was not prepared, and must not reach
        // EvalPrepared.
        ASSERT_GE(h, 0);
        ASSERT_TRUE(e.EvalPrepared(h));
        // ActiveRow is 0, so the value is the number of digits in i: 1 for 7, 2 for 42, 3 for 150.
        EXPECT_EQ(e.Value, QString::number(QString::number(i).size()));
        ASSERT_TRUE(e.Evaluate(QStringLiteral("total({x})")));
        EXPECT_EQ(e.Value, QStringLiteral("0"));
    }
}

}  // namespace
