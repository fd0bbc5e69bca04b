// Memo expressions: operators and precedence, data references, system variables, functions,
// null handling, host functions and the errors that name what is unknown.
#include "expr/Expr.h"
#include "expr/Functions.h"
#include "ExprTestContext.h"

#include <gtest/gtest.h>

using namespace rpt;
using reporttest::TestContext;

namespace {

// One row of a table that check runs. The type is held apart from the text because the text alone
// can't tell an integer from a float: 6 / 3 gives a Float whose text is "2", just as an Int 2
// would read.
struct Case {
    const char* expr;
    Value::Type type;
    const char* text;   // the value's text
};

// Googletest builds a new fixture for each TEST_F, so a variable, host function or aggregate value
// that one test puts into ctx is gone before the next. SetUp fills ctx, and tests may then add to
// it before they call run or check.
class ExprTest : public ::testing::Test {
protected:
    // The expected texts depend on these settings, such as "31/01/2024" for a date and "1,234.50"
    // for a number. Being declared before ctx, they are in force before it is built and until
    // after it is destroyed.
    ScopedFormatSettings settings{reporttest::testFormatSettings()};
    TestContext ctx;

    void SetUp() override {
        // The fields cover the kinds of value the tests need. CODE is text that looks like a
        // number, WHEN is a date at midnight, STAMP is the same day at 08:05:09, and NOTE is null.
        // Many expected results are worked out from QTY 4 and PRICE 2.5, so changing either means
        // recalculating those rows.
        ctx.datasets[QStringLiteral("Orders")] = {
            {QStringLiteral("QTY"), Value(4)},
            {QStringLiteral("PRICE"), Value(2.5)},
            {QStringLiteral("NAME"), Value(QStringLiteral("Widget"))},
            {QStringLiteral("CODE"), Value(QStringLiteral("42"))},
            {QStringLiteral("WHEN"), Value::dateTime(EncodeDate(2024, 1, 31))},
            {QStringLiteral("STAMP"), Value::dateTime(EncodeDateTime(2024, 1, 31, 8, 5, 9, 0))},
            {QStringLiteral("PAID"), Value(true)},
            {QStringLiteral("NOTE"), Value()},
        };
        ctx.variables[QStringLiteral("Title")] = Value(QStringLiteral("Sales"));
        // Page and PageNumber hold the same number, so the rows for Page, PAGE# and <Page#> + 1
        // all start from 3.
        ctx.system[SystemVariable::Page] = Value(3);
        ctx.system[SystemVariable::PageNumber] = Value(3);
        ctx.system[SystemVariable::TotalPages] = Value(7);
        ctx.system[SystemVariable::Line] = Value(12);
        ctx.system[SystemVariable::CopyName] = Value(QStringLiteral("Copy 1"));
    }

    // Parses and evaluates in one step against the fixture's ctx. The parsed tree is a temporary
    // that lasts until evaluate has returned, so nothing may keep a pointer to its nodes; the
    // aggregate test, which needs such pointers, holds the tree itself. Exceptions from either
    // step go on to the caller.
    Value run(const QString& text) { return evaluate(*parseExpression(text), ctx); }

    // Evaluates each row on its own and compares type and text. An Exception is caught inside the
    // loop and counted as a failure of that row, so one bad expression doesn't keep the later rows
    // from running.
    void check(const Case* cases, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            const QString expr = QString::fromUtf8(cases[i].expr);
            // Failures are reported at the lines of this helper, which are the same for every row;
            // the trace adds the expression that failed.
            SCOPED_TRACE(expr.toStdString());
            try {
                const Value v = run(expr);
                // Comparing the names of the types, not the enum values, makes a mismatch readable
                // in the test output.
                EXPECT_EQ(typeName(v.type()), typeName(cases[i].type));
                EXPECT_EQ(v.toString(), QString::fromUtf8(cases[i].text));
            } catch (const Exception& e) {
                ADD_FAILURE() << e.what();
            }
        }
    }
};

// Turns an expected exception into a string that can be compared. If f doesn't throw, the marker
// text comes back, which equals no expected message, so a missing error fails the comparison.
// Exceptions not derived from Exception pass through.
QString errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

}  // namespace

// Rows without parentheses are chosen so that a wrong grouping changes the result. True or False
// and False is True only if "and" goes first; from left to right it would be False. Likewise not
// True or True is True only if "not" takes just the first operand.
TEST_F(ExprTest, OperatorsFollowTheScriptPrecedence) {
    // The slash gives a Float even when the division is exact, while div gives an Int cut towards
    // zero, so -7 div 2 is -3 and not -4. On integers the logical words work bit by bit: 6 and 3
    // is 110 and 011, which leaves 010, or 2. $10 is hexadecimal, so 1.5e2 + $10 is 150 + 16. A
    // string that holds a number is converted when a number is added to it.
    const Case cases[] = {
        {"1 + 2 * 3", Value::Type::Int, "7"},
        {"(1 + 2) * 3", Value::Type::Int, "9"},
        {"10 - 3 - 2", Value::Type::Int, "5"},
        {"7 / 2", Value::Type::Float, "3.5"},
        {"6 / 3", Value::Type::Float, "2"},
        {"7 div 2", Value::Type::Int, "3"},
        {"-7 div 2", Value::Type::Int, "-3"},
        {"7 mod 3", Value::Type::Int, "1"},
        // The smallest integer: its quotient by -1 and its negation wrap; the remainder is 0.
        {"(-9223372036854775807 - 1) div -1", Value::Type::Int, "-9223372036854775808"},
        {"(-9223372036854775807 - 1) mod -1", Value::Type::Int, "0"},
        {"-(-9223372036854775807 - 1)", Value::Type::Int, "-9223372036854775808"},
        {"2 * -3", Value::Type::Int, "-6"},
        {"1.5e2 + $10", Value::Type::Float, "166"},
        {"2 + 3 = 5", Value::Type::Bool, "True"},
        {"2 * 3 > 5", Value::Type::Bool, "True"},
        {"1 <> 1", Value::Type::Bool, "False"},
        {"2 <= 2", Value::Type::Bool, "True"},
        {"3 >= 4", Value::Type::Bool, "False"},
        {"1 < 2", Value::Type::Bool, "True"},
        // "and" binds tighter than "=": 1 = (1 and 2) = 2 is (1 = 0) = 2.
        {"1 = 1 and 2 = 2", Value::Type::Bool, "False"},
        {"(1 = 1) and (2 = 2)", Value::Type::Bool, "True"},
        {"True or False and False", Value::Type::Bool, "True"},
        {"not True or True", Value::Type::Bool, "True"},
        {"not (True or True)", Value::Type::Bool, "False"},
        {"True xor True", Value::Type::Bool, "False"},
        {"6 and 3", Value::Type::Int, "2"},
        {"6 or 3", Value::Type::Int, "7"},
        {"6 xor 3", Value::Type::Int, "5"},
        {"not 0", Value::Type::Int, "-1"},
        {"1 shl 4", Value::Type::Int, "16"},
        {"'a' + 'b' + 'c'", Value::Type::String, "abc"},
        {"'it''s'", Value::Type::String, "it's"},
        {"'a'#65'b'", Value::Type::String, "aAb"},
        {"'10' + 5", Value::Type::Float, "15"},
        {"'abc' < 'abd'", Value::Type::Bool, "True"},
        {"'abc' = 'ABC'", Value::Type::Bool, "False"},
        {"0.1 + 0.2", Value::Type::Float, "0.3"},
    };
    check(cases, std::size(cases));
}

// Quotes, angle brackets and the trailing # are optional in these rows, and system names match in
// any case. Date, Time and Now expect a fixed clock of 15/03/2024 10:30:00, which SetUp does not
// set.
TEST_F(ExprTest, FieldsVariablesAndSystemVariablesInEveryWrittenForm) {
    // Dates count in days: adding 1 to 31 January gives 1 February and is still a DateTime, but
    // the difference of two dates is a Float, here 30. A string compared with a date has to match
    // as a date: WHEN equals '31/01/2024', and STAMP, eight hours into that day, is not less than
    // it.
    const Case cases[] = {
        {"<Orders.\"QTY\"> * <Orders.\"PRICE\">", Value::Type::Float, "10"},
        {"Orders.\"NAME\"", Value::Type::String, "Widget"},
        {"Orders.NAME", Value::Type::String, "Widget"},
        {"<Orders.NAME>", Value::Type::String, "Widget"},
        {"< Orders . \"QTY\" > + 1", Value::Type::Int, "5"},
        {"<Orders.\"QTY\">*<Orders.\"PRICE\">*(1-0.2)", Value::Type::Float, "8"},
        {"-<Orders.\"QTY\">", Value::Type::Int, "-4"},
        {"<Orders.\"WHEN\">", Value::Type::DateTime, "31/01/2024"},
        {"<Orders.\"STAMP\">", Value::Type::DateTime, "31/01/2024 08:05:09"},
        {"<Orders.\"WHEN\"> + 1", Value::Type::DateTime, "01/02/2024"},
        {"<Orders.\"WHEN\"> - StrToDate('01/01/2024')", Value::Type::Float, "30"},
        {"<Orders.\"WHEN\"> = '31/01/2024'", Value::Type::Bool, "True"},
        {"<Orders.\"STAMP\"> < '31/01/2024'", Value::Type::Bool, "False"},
        {"Title", Value::Type::String, "Sales"},
        {"<Title> + ':'", Value::Type::String, "Sales:"},
        {"Page", Value::Type::Int, "3"},
        {"<Page#> + 1", Value::Type::Int, "4"},
        {"PAGE#", Value::Type::Int, "3"},
        {"TotalPages#", Value::Type::Int, "7"},
        {"line#", Value::Type::Int, "12"},
        {"<Line> mod 2", Value::Type::Int, "0"},
        {"CopyName#", Value::Type::String, "Copy 1"},
        {"Date", Value::Type::DateTime, "15/03/2024"},
        {"DATE", Value::Type::DateTime, "15/03/2024"},
        {"Time", Value::Type::DateTime, "10:30:00"},
        {"Now", Value::Type::DateTime, "15/03/2024 10:30:00"},
    };
    check(cases, std::size(cases));
}

TEST_F(ExprTest, ReportVariableShadowsASystemName) {
    // The bare name finds the report variable first. With parentheses the same word is a function
    // call, which the variable does not hide.
    ctx.variables[QStringLiteral("Date")] = Value(QStringLiteral("yesterday"));
    EXPECT_EQ(run(QStringLiteral("Date")).toString(), QStringLiteral("yesterday"));
    EXPECT_EQ(run(QStringLiteral("Date()")).toString(), QStringLiteral("15/03/2024"));
}

// Arithmetic, joining strings and "not" give Null as soon as an operand is null, but a comparison
// gives a Bool even then. Null equals only Null, not 0 or an empty string, and sorts below 0. This
// is why IIF on NOTE = 0 takes its last argument, and why Length of a null is 0 and not Null.
TEST_F(ExprTest, NullsPropagateThroughArithmeticAndEqualOnlyNull) {
    const Case cases[] = {
        {"<Orders.\"NOTE\"> + 1", Value::Type::Null, ""},
        {"'x' + <Orders.\"NOTE\">", Value::Type::Null, ""},
        {"not <Orders.\"NOTE\">", Value::Type::Null, ""},
        {"<Orders.\"NOTE\"> = 0", Value::Type::Bool, "False"},
        {"<Orders.\"NOTE\"> <> ''", Value::Type::Bool, "True"},
        {"<Orders.\"NOTE\"> = <Orders.\"NOTE\">", Value::Type::Bool, "True"},
        {"<Orders.\"NOTE\"> = Null", Value::Type::Bool, "True"},
        {"<Orders.\"NOTE\"> < 0", Value::Type::Bool, "True"},
        {"IIF(<Orders.\"NOTE\"> = 0, 'zero', 'other')", Value::Type::String, "other"},
        {"Length(<Orders.\"NOTE\">)", Value::Type::Int, "0"},
    };
    check(cases, std::size(cases));
}

// Functions convert their arguments where they can, so FormatDateTime takes the string
// '31/01/2024' as a date. Min and Max keep the type of the value they pick: Min(3, 5) is an Int,
// Max(3, 5.5) a Float and Max('a', 'b') a String.
TEST_F(ExprTest, BuiltInFunctions) {
    // String positions start at 1: Pos gives 0 for text not found, and Copy treats a start of 0 as
    // 1. Round takes halves away from zero, so 2.5 gives 3 and -2.5 gives -3. Int drops the
    // fraction but stays a Float, where Trunc gives an Int. IncMonth falls back to the last day of
    // a shorter month: 31 January 2024 becomes 29 February, and two months earlier it is 30
    // November 2023. In a mask, the middle part says whether the input already holds the literal
    // characters (1) or not (0).
    const Case cases[] = {
        {"IIF(<Orders.\"QTY\"> > 3, 'many', 'few')", Value::Type::String, "many"},
        {"IIF(0 = 0, 0, 1 / 0)", Value::Type::Int, "0"},   // only the chosen branch runs
        {"IIF(<Orders.\"PAID\">, 'Sim', 'Não')", Value::Type::String, "Sim"},
        {"'-' + IntToStr(Round(0.25 * 100)) + '%'", Value::Type::String, "-25%"},
        {"FormatFloat(',0.00', 1234.5)", Value::Type::String, "1,234.50"},
        {"FormatFloat('0.##', 2.5)", Value::Type::String, "2.5"},
        {"FormatDateTime('yyyy-mm-dd hh:nn', <Orders.\"STAMP\">)", Value::Type::String, "2024-01-31 08:05"},
        {"FormatDateTime('dd mmm yyyy', '31/01/2024')", Value::Type::String, "31 Jan 2024"},
        {"FormatMaskText('(000) 000-0000;0;_', '5551234567')", Value::Type::String, "(555) 123-4567"},
        {"FormatMaskText('(000) 000-0000;0;_', '555')", Value::Type::String, "(555) ___-____"},
        {"FormatMaskText('>LL-00;1; ', 'ab-12')", Value::Type::String, "AB-12"},
        {"Format('%d items at %.2f, %s', [3, 2.5, 'ok'])", Value::Type::String, "3 items at 2.50, ok"},
        {"Format('%5s|', ['ab'])", Value::Type::String, "   ab|"},
        {"Copy('abcdef', 2, 3)", Value::Type::String, "bcd"},
        {"Copy('abc', 0, 2)", Value::Type::String, "ab"},
        {"Pos('cd', 'abcdef')", Value::Type::Int, "3"},
        {"Pos('x', 'abc')", Value::Type::Int, "0"},
        {"Length('Widget')", Value::Type::Int, "6"},
        {"Trim('  a b  ')", Value::Type::String, "a b"},
        {"UpperCase('abc ёж')", Value::Type::String, "ABC ЁЖ"},
        {"LowerCase('ABC Ж')", Value::Type::String, "abc ж"},
        {"QuotedStr('it''s')", Value::Type::String, "'it''s'"},
        {"IntToStr(<Orders.\"QTY\">)", Value::Type::String, "4"},
        {"FloatToStr(<Orders.\"PRICE\">)", Value::Type::String, "2.5"},
        {"StrToInt(<Orders.\"CODE\">) + 1", Value::Type::Int, "43"},
        {"StrToFloat('1.25') * 2", Value::Type::Float, "2.5"},
        {"DateToStr(<Orders.\"STAMP\">)", Value::Type::String, "31/01/2024"},
        {"TimeToStr(<Orders.\"STAMP\">)", Value::Type::String, "08:05:09"},
        {"StrToDate('29/02/2024')", Value::Type::DateTime, "29/02/2024"},
        {"Round(2.5)", Value::Type::Int, "3"},
        {"Round(-2.5)", Value::Type::Int, "-3"},
        {"Round(1.005 * 1000)", Value::Type::Int, "1005"},
        {"Trunc(-2.7)", Value::Type::Int, "-2"},
        {"Int(2.7)", Value::Type::Float, "2"},
        {"Frac(2.75)", Value::Type::Float, "0.75"},
        {"Abs(-3)", Value::Type::Int, "3"},
        {"Abs(-3.5)", Value::Type::Float, "3.5"},
        {"Min(3, 5)", Value::Type::Int, "3"},
        {"Max(3, 5.5)", Value::Type::Float, "5.5"},
        {"Max('a', 'b')", Value::Type::String, "b"},
        {"Now()", Value::Type::DateTime, "15/03/2024 10:30:00"},
        {"Date() + 1", Value::Type::DateTime, "16/03/2024"},
        {"DayOf(<Orders.\"WHEN\">)", Value::Type::Int, "31"},
        {"MonthOf(<Orders.\"WHEN\">)", Value::Type::Int, "1"},
        {"YearOf(<Orders.\"WHEN\">)", Value::Type::Int, "2024"},
        {"IncMonth(<Orders.\"WHEN\">)", Value::Type::DateTime, "29/02/2024"},
        {"IncMonth(<Orders.\"WHEN\">, -2)", Value::Type::DateTime, "30/11/2023"},
        {"iif(1 > 0, copy('abc', 2, 1), '')", Value::Type::String, "b"},
    };
    check(cases, std::size(cases));
}

TEST_F(ExprTest, HostFunctionsAreCalledByNameInAnyCase) {
    // The function is added to this test's ctx before the expression is run. It reverses its own
    // copy of the argument's text, so "Widget" comes back as "tegdiW" and the field keeps its
    // value.
    ctx.hostFunctions.add(QStringLiteral("Encrypt"), 1, 1, [](const QList<Value>& a, ExprContext&) {
        QString s = a[0].toString();
        std::reverse(s.begin(), s.end());
        return Value(s);
    });
    EXPECT_EQ(run(QStringLiteral("ENCRYPT(<Orders.\"NAME\">)")).toString(), QStringLiteral("tegdiW"));
    // The message repeats the name as the expression spells it.
    EXPECT_EQ(errorOf([&] { run(QStringLiteral("Decrypt('x')")); }), QStringLiteral("Unknown function \"Decrypt\""));
}

// Messages are compared whole, so any change of wording has to be made here too. Syntax errors
// quote the full expression and a position counted from 1; input that ends too soon is reported
// one past its last character, as in "(1 + 2", which has six characters and fails at position 7.
TEST_F(ExprTest, ErrorsNameWhatIsWrong) {
    const struct {
        const char* expr;
        const char* message;
    } cases[] = {
        {"<Missing.\"F\">", "Unknown dataset \"Missing\""},
        {"Orders.\"NOPE\" + 1", "Unknown field \"NOPE\" in dataset \"Orders\""},
        {"<Nobody>", "Unknown variable \"Nobody\""},
        {"Whatever + 1", "Unknown variable \"Whatever\""},
        {"Frobnicate(1)", "Unknown function \"Frobnicate\""},
        {"Copy('a')", "Function \"Copy\" expects 3 argument(s), not 1"},
        {"1 / 0", "Division by zero"},
        {"5 mod 0", "Division by zero"},
        // Numbers past the 64-bit range cannot become integers.
        {"1e300 div 2", "Integer overflow"},
        {"Round(1e19)", "Integer overflow"},
        {"Trunc(-1e19)", "Integer overflow"},
        {"IntToStr(Round(1e300 * 1e300))", "Integer overflow"},
        {"'abc' + 1", "Could not convert variant of type (String) into type (Double)"},
        {"StrToInt('x1')", "'x1' is not a valid integer value"},
        {"(1 + 2", "Expression \"(1 + 2\": \")\" expected at position 7"},
        {"1 +", "Expression \"1 +\": operand expected at position 4"},
        {"'open", "Expression \"'open\": unterminated string at position 6"},
        {"1 2", "Expression \"1 2\": unexpected \"2\" at position 3"},
        {"SUM(1, 2)", "Expression \"SUM(1, 2)\": SUM expects (expression[, band[, flags]]) at position 10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        // Both parsing and evaluation happen inside errorOf, so the table can mix syntax errors
        // with those that show up only once values are looked up.
        EXPECT_EQ(errorOf([&] { run(QString::fromUtf8(c.expr)); }), QString::fromUtf8(c.message));
    }
}

// The first half checks only what the parser puts into a node. The second half plays the engine's
// part: it collects the nodes, gives each a value and evaluates the tree.
TEST_F(ExprTest, AggregatesParseIntoNodesTheEngineAnswers) {
    const struct {
        const char* expr;
        AggregateKind kind;
        // Empty when the expression names no band.
        const char* band;
        int flags;
        // False for COUNT, whose first argument is the band itself, so the node has no expression
        // to evaluate.
        bool hasArgument;
    } cases[] = {
        {"SUM(<Orders.\"QTY\">*<Orders.\"PRICE\">, MasterData1)", AggregateKind::Sum, "MasterData1", 0, true},
        {"sum(<Orders.\"QTY\">, MasterData1, 1)", AggregateKind::Sum, "MasterData1", 1, true},
        {"AVG(<Orders.\"PRICE\">)", AggregateKind::Avg, "", 0, true},
        {"COUNT(MasterData1, 2)", AggregateKind::Count, "MasterData1", 2, false},
        {"MIN(<Orders.\"PRICE\">, Detail)", AggregateKind::Min, "Detail", 0, true},
        {"Max(<Orders.\"PRICE\">)", AggregateKind::Max, "", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        const ExprPtr e = parseExpression(QString::fromUtf8(c.expr));
        // A wrong kind ends the whole test here, before the fields that matter only for an
        // aggregate are read.
        ASSERT_EQ(e->kind, Expr::Kind::Aggregate);
        EXPECT_EQ(e->aggregate, c.kind);
        // In an aggregate node, name holds the band; which function it is stands in the aggregate
        // field.
        EXPECT_EQ(e->name, QString::fromUtf8(c.band));
        EXPECT_EQ(e->flags, c.flags);
        EXPECT_EQ(e->args.size(), c.hasArgument ? 1u : 0u);
    }

    // Inside a larger expression the engine supplies each node's value.
    const ExprPtr e = parseExpression(QStringLiteral(
        "(IIF(SUM(<Orders.\"QTY\">)=0,0,  (SUM(<Orders.\"PRICE\">)/SUM(<Orders.\"QTY\">) )*100   ))"));
    // These pointers lead into the tree owned by e, so e has to outlive them and the entries made
    // from them in ctx.aggregates.
    std::vector<const Expr*> nodes;
    collectAggregates(*e, nodes);
    // The nodes come in the order they are written: the SUM of QTY in the condition, then the SUM
    // of PRICE, then the second SUM of QTY. The assertion also guards the indexing below.
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[1]->source, QStringLiteral("SUM(<Orders.\"PRICE\">)"));
    // Values are keyed by node, so the two sums of QTY need an entry each although their text is
    // the same. With the condition's sum at 0, IIF takes its second argument, and the other two
    // nodes can do without a value.
    ctx.aggregates[nodes[0]] = Value(0);
    EXPECT_EQ(evaluate(*e, ctx).toString(), QStringLiteral("0"));
    // A sum that is not 0 leads to the division, so now all three nodes need values: 2 / 8 * 100
    // is 25.
    ctx.aggregates[nodes[0]] = Value(8);
    ctx.aggregates[nodes[1]] = Value(2);
    ctx.aggregates[nodes[2]] = Value(8);
    EXPECT_EQ(evaluate(*e, ctx).toString(), QStringLiteral("25"));
    // Min and Max of two plain values stay functions.
    EXPECT_EQ(parseExpression(QStringLiteral("Min(1, <Orders.\"QTY\">)"))->kind, Expr::Kind::Call);
    // Without a running report an aggregate is an error, not a silent zero.
    TestContext bare;
    // The expression parses without trouble; the error comes from evaluate, since bare holds no
    // value for the node. The message quotes the aggregate as it was written.
    EXPECT_EQ(errorOf([&] { evaluate(*parseExpression(QStringLiteral("SUM(1, Band1)")), bare); }),
              QStringLiteral("Aggregate \"SUM(1, Band1)\" is only known while a report is prepared"));
}
