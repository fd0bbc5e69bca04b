// domrp over a stand-in for the material requirements run (the planning layer sits above the
// evaluator and installs the real one), and mod.
#include "EvalOnServer.h"
#include "EvalTestSupport.h"

using namespace Qt::StringLiterals;

namespace {

class Remainder : public EvalFixture {};

// The remainder follows a division cut towards zero: -7 is -2 times 3 with -1 left over, and 7 is
// -2 times -3 with 1 left over. The sign of the divisor does not change the result.
TEST_F(Remainder, ModKeepsTheSignOfTheDividend)
{
    ev->RegisterVar(u"minus7"_s, u'n', u"-7"_s);
    ev->RegisterVar(u"minus3"_s, u'n', u"-3"_s);
    const std::pair<const char*, const char*> cases[] = {
        {"mod(7, 3)", "1"}, {"mod(minus7, 3)", "-1"}, {"mod(7, minus3)", "1"}, {"mod(6, 3)", "0"}, {"mod(2, 5)", "2"}};
    for (const auto& [expr, expected] : cases) {
        SCOPED_TRACE(expr);
        ASSERT_TRUE(ev->Evaluate(QString::fromLatin1(expr))) << ev->ErrorMsg.toStdString();
        EXPECT_EQ(ev->Value, QString::fromLatin1(expected));
        EXPECT_EQ(ev->ExpressionType, u'n');
    }
    // A zero divisor, a text in braces and a fractional operand each make Evaluate return false;
    // 7.5 is neither rounded nor cut.
    EXPECT_FALSE(ev->Evaluate(u"mod(7, 0)"_s));
    EXPECT_EQ(ev->ErrorMsg, u"Division by zero"_s);
    EXPECT_FALSE(ev->Evaluate(u"mod({seven}, 3)"_s));
    EXPECT_FALSE(ev->Evaluate(u"mod(7.5, 3)"_s));
}

// This test sets no MRPRunner, and the call must then fail with a message instead of passing as an
// empty run.
TEST_F(Remainder, DomrpWithoutAPlanningLayerIsNotAvailable)
{
    EXPECT_FALSE(ev->Evaluate(u"domrp({01/01/2026}, {31/01/2026})"_s));
    EXPECT_EQ(ev->ErrorMsg, u"Built-in domrp is not available"_s);
}

class Planning : public EvalOnServer {
protected:
    struct Call {
        TDateTime from, to;
    };
    QList<Call> calls;
    // When not empty, the runner throws this text after it has recorded the call, so a failing run
    // still counts in calls.
    QString failWith;
    QStringList progress;

    void SetUp() override
    {
        EvalOnServer::SetUp();
        // ev can be null after the base set-up; the table and the callbacks are then left out, and
        // TearDown makes the same test.
        if (!ev)
            return;
        exec({"drop table if exists demand", "create table demand (demanddate date, demandqty numeric(12,3))"});
        ev->SetProgress = [this](const QString& s) { progress << s; };
        ev->MRPRunner = [this](TDateTime from, TDateTime to, const TOnSetProgress& p) {
            calls.append(Call{from, to});
            if (p)
                p(u"planning"_s);
            if (!failWith.isEmpty())
                throw Exception(failWith);
        };
    }
    void TearDown() override
    {
        if (ev)
            exec({"drop table if exists demand"});
        EvalOnServer::TearDown();
    }
    static TDateTime day(int y, int m, int d) { return EncodeDate(y, m, d); }
};

TEST_P(Planning, BlankDatesTakeTheFirstAndLastDemandDate)
{
    // The earliest date is in the second row, so a start taken from the first row inserted would
    // be 15 February and fail.
    exec({"insert into demand values ('2026-02-15', 1)", "insert into demand values ('2026-01-05', 2)",
          "insert into demand values ('2026-03-31', 3)"});
    EXPECT_EQ(eval(u"domrp({}, {})"_s), QString());
    // Braces holding only spaces count as a blank date. Dates are read day first: 10/02/2026 is 10
    // February.
    EXPECT_EQ(eval(u"domrp({10/02/2026}, {  })"_s), QString());
    EXPECT_EQ(eval(u"domrp({}, {20/03/2026})"_s), QString());
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[0].from, day(2026, 1, 5));
    EXPECT_EQ(calls[0].to, day(2026, 3, 31));
    EXPECT_EQ(calls[1].from, day(2026, 2, 10));
    EXPECT_EQ(calls[1].to, day(2026, 3, 31));
    EXPECT_EQ(calls[2].from, day(2026, 1, 5));
    EXPECT_EQ(calls[2].to, day(2026, 3, 20));
    EXPECT_EQ(progress, (QStringList{u"planning"_s, u"planning"_s, u"planning"_s}));
}

TEST_P(Planning, AFailingRunIsLoggedAndTheScriptGoesOn)
{
    failWith = u"no bill for item 7"_s;
    // The runner's exception does not reach the script: the value is empty, as after a good run,
    // and the message is logged once.
    EXPECT_EQ(eval(u"domrp({01/03/2026}, {31/03/2026})"_s), QString());
    EXPECT_EQ(calls.size(), 1);
    EXPECT_EQ(errorLog().count(u"LOG\\uParse\\DoMRP - no bill for item 7"_s), 1);
}

TEST_P(Planning, AnEmptyDemandTableStopsOnlyARunThatNeedsItsDates)
{
    EXPECT_EQ(eval(u"domrp({01/03/2026}, {31/03/2026})"_s), QString());
    EXPECT_EQ(calls.size(), 1);
    // A blank start finds no first date in the empty table, and 32/03/2026 is no date. Both fail
    // before the runner is called, so the count stays at 1.
    failure(u"domrp({}, {31/03/2026})"_s);
    failure(u"domrp({32/03/2026}, {31/03/2026})"_s);
    EXPECT_EQ(calls.size(), 1);
}

EVAL_ON_SERVERS(Planning);

}  // namespace
