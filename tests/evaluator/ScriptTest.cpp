// Line scripts: blocks, loops, comments, the end marker, error lines and progress texts; and the
// reports of what prepared expressions use.
#include "EvalTestSupport.h"

namespace {

TStringList lines(std::initializer_list<const char*> l)
{
    TStringList s;
    for (const char* line : l)
        s.Add(QString::fromUtf8(line));
    return s;
}

class Script : public EvalFixture {
protected:
    // Runs the script and gives the values of the named variables, "|"-joined.
    QString run(TStringList script, const QStringList& names)
    {
        // The script was taken by value, so EvalExps works on a copy and a caller can run the same
        // list again, as the branch cases do with ifElse.
        ev->EvalExps(&script);
        QStringList values;
        for (const QString& n : names)
            values << ev->GetVarValue(n);
        return values.join(u'|');
    }
};

TEST_F(Script, BlocksAndLoopsSetTheirVariables)
{
    // Only the first branch whose test holds is run: 5 passes x > 1 and gives 2, 1 fails it but
    // meets the elseif and gives 4, and 0 is left to the else and gives 3.
    const TStringList ifElse = lines({"if x > 1", "y := 2", "elseif x = 1", "y := 4", "else", "y := 3", "end"});
    const struct {
        const char* x;
        const char* y;
    } branches[] = {{"5", "2"}, {"1", "4"}, {"0", "3"}};
    for (const auto& b : branches) {
        SCOPED_TRACE(b.x);
        ev->RegisterVar(QStringLiteral("x"), u'n', QString::fromUtf8(b.x));
        EXPECT_EQ(run(ifElse, {QStringLiteral("y")}), QString::fromUtf8(b.y));
    }
    // The result is dropped on purpose: GetVarValue also sets LastVarType for the variable it
    // looked up, which the next line checks.
    ev->GetVarValue(QStringLiteral("y"));
    EXPECT_EQ(ev->LastVarType, QStringLiteral("v"));   // a number alone sets no type

    // In the nested case k goes back to 0 in each outer pass, so the inner loop adds 3 to j twice
    // and j ends at 6. Without that reset the second outer pass would find k at 3 and j would stay
    // at 3.
    const struct {
        TStringList script;
        QString expected;   // i|j
    } loops[] = {
        {lines({"i := 0", "while i < 3", "i := i + 1", "endloop"}), QStringLiteral("3|")},
        // a break ends the loop wherever it is reached, also in a branch whose test failed
        {lines({"i := 0", "while i < 10", "i := i + 1", "if i = 99", "break", "end", "endloop"}),
         QStringLiteral("1|")},
        // a loop whose condition fails at once runs no pass, its inner loop included
        {lines({"i := 0", "while i > 5", "i := 99", "while 1", "endloop", "endloop", "j := 1"}),
         QStringLiteral("0|1")},
        {lines({"i := 0", "j := 0", "while i < 2", "i := i + 1", "k := 0", "while k < 3", "k := k + 1",
                "j := j + 1", "endloop", "endloop"}),
         QStringLiteral("2|6")},
        // comments and blank lines are skipped; a line starting with "{" ends the script
        {lines({"// i := 5", "", "  i := 7", "{ stop here", "i := 8"}), QStringLiteral("7|")},
    };
    for (const auto& l : loops) {
        SCOPED_TRACE(l.script.Text().toStdString());
        // The variables outlive a script, so j is blanked before each one. Otherwise the last
        // case, which never sets j, would still show the 6 of the nested loops.
        ev->RegisterVar(QStringLiteral("j"), u'c', QString());
        EXPECT_EQ(run(l.script, {QStringLiteral("i"), QStringLiteral("j")}), l.expected);
    }
}

TEST_F(Script, ErrorLinesEndTheScriptAndAreLogged)
{
    const struct {
        TStringList script;
        QString message;
    } cases[] = {
        {lines({"a := 1", "x := {@error*Stock is short}", "a := 2"}), QStringLiteral("@error*Stock is short")},
        {lines({"endloop"}), QStringLiteral("endloop without while at line 0")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        TStringList script = c.script;
        EXPECT_EQ(testsupport::errorMessageOf<Exception>([&] { ev->EvalExps(&script); }), c.message);
    }
    // The second script does not touch a, so the 1 comes from the first script and shows that its
    // last line, a := 2, was not reached.
    EXPECT_EQ(ev->GetVarValue(QStringLiteral("a")), QStringLiteral("1"));
    EXPECT_EQ(logLines(), (QStringList{QStringLiteral("LOG\\uParse\\EvalExprSet - @error*Stock is short"),
                                       QStringLiteral("LOG\\uParse\\EvalExprSet - endloop without while at line 0")}));
}

TEST_F(Script, EndlessLoopsStopAtTheBound)
{
    ev->MaxLoopPasses = 50;
    TStringList script = lines({"n := 0", "while 1", "n := n + 1", "endloop"});
    // The while is the second line and so has number 1. With a bound of 50 the loop completes 50
    // passes and raises instead of starting another, which leaves n at 50.
    EXPECT_EQ(testsupport::errorMessageOf<Exception>([&] { ev->EvalExps(&script); }),
              QStringLiteral("The loop at line 1 ran more than 50 times"));
    EXPECT_EQ(ev->GetVarValue(QStringLiteral("n")), QStringLiteral("50"));
}

TEST_F(Script, FailedLinesRaiseOnlyWhenAskedTo)
{
    TStringList script = lines({"a := 1", "b := a)", "c := 3"});
    // By default a line that cannot be evaluated is passed over: c is still set, and ErrorMsg
    // keeps the failure of the second line although the third one succeeded.
    ev->EvalExps(&script);
    EXPECT_EQ(ev->GetVarValue(QStringLiteral("c")), QStringLiteral("3"));
    EXPECT_EQ(ev->ErrorMsg, QStringLiteral("Invalid Expression"));

    ev->raiseonactionerr = true;
    // c still holds 3 from the first run. It is blanked so that an empty value afterwards proves
    // the script ended at the failed line.
    ev->RegisterVar(QStringLiteral("c"), u'c', QString());
    EXPECT_EQ(testsupport::errorMessageOf<Exception>([&] { ev->EvalExps(&script); }), QString());
    EXPECT_EQ(ev->GetVarValue(QStringLiteral("c")), QString());
}

TEST_F(Script, StatementsReportTheirProgress)
{
    QStringList progress;
    ev->SetProgress = [&](const QString& s) { progress << s; };
    TStringList script = lines({"// note", "if 1", "x := 1", "end", "y := x + 1"});
    ev->EvalExps(&script);
    // Only the two assignments report, each with its number counted from 0 and then an empty text
    // that clears it. The comment, the if and the end send nothing.
    EXPECT_EQ(progress, (QStringList{QStringLiteral("Evaluating Line 2"), QString(),
                                     QStringLiteral("Evaluating Line 4"), QString()}));
}

TEST_F(EvalFixture, PreparedStepsBindVariablesAtEachRun)
{
    ev->RegisterVar(QStringLiteral("qty"), u'n', QStringLiteral("3"));
    ev->RegisterVar(QStringLiteral("rate"), u'n', QStringLiteral("2.5"));
    // Prepare returns a handle, which is not negative on success. The same handle gives 3 * 2.5 =
    // 7.5 and, after both variables are registered again, 4 * 10 = 40.
    const int h = ev->Prepare(QStringLiteral("qty * rate"));
    ASSERT_GE(h, 0);
    ASSERT_TRUE(ev->EvalPrepared(h));
    EXPECT_EQ(ev->Value, QStringLiteral("7.5"));
    ev->RegisterVar(QStringLiteral("qty"), u'n', QStringLiteral("4"));
    ev->RegisterVar(QStringLiteral("rate"), u'n', QStringLiteral("10"));
    ASSERT_TRUE(ev->EvalPrepared(h));
    EXPECT_EQ(ev->Value, QStringLiteral("40"));

    // A variable registered after the preparation is bound at the next run.
    const int late = ev->Prepare(QStringLiteral("later + 1"));
    ev->RegisterVar(QStringLiteral("later"), u'n', QStringLiteral("41"));
    ASSERT_TRUE(ev->EvalPrepared(late));
    EXPECT_EQ(ev->Value, QStringLiteral("42"));

    ev->RegisterVar(QStringLiteral("b"), u'c', QStringLiteral("b"));
    // The text in braces keeps its spaces until trim removes them, and the variable b adds its
    // value. IsFunctionUsed ignores case, as TRIM finds the trim written here.
    const int call = ev->Prepare(QStringLiteral("trim({ A }) + b"));
    ASSERT_TRUE(ev->EvalPrepared(call));
    EXPECT_EQ(ev->Value, QStringLiteral("Ab"));
    EXPECT_TRUE(ev->IsFunctionUsed(QStringLiteral("TRIM")));
    EXPECT_FALSE(ev->IsFunctionUsed(QStringLiteral("makedate")));
    // An invalid handle makes the run fail and also clears Value, so the earlier Ab cannot be
    // taken for its result.
    EXPECT_FALSE(ev->EvalPrepared(-1));
    EXPECT_EQ(ev->Value, QString());
}

TEST_F(EvalFixture, VarsUsedInExprListsKnownWordsInOrder)
{
    TStringList names;
    names.Add(QStringLiteral("qty"));
    names.Add(QStringLiteral("rate"));
    // The braced {qty} is a text and is not listed. Names match without regard to case but are
    // given as written, a repeated one is listed again, and a comma follows each, the last
    // included.
    EXPECT_EQ(ev->VarsUsedInExpr(QStringLiteral("qty * {qty} + rate - QTY"), names), QStringLiteral("qty,rate,QTY,"));
    EXPECT_EQ(testsupport::errorMessageOf<Exception>([&] { ev->VarsUsedInExpr(QStringLiteral("qty}"), names); }),
              QStringLiteral("Invalid expression"));
}

}  // namespace
