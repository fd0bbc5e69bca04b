// Memo texts: splitting at the expression delimiters, display formats, whole-memo expansion
// against real layouts' memos, and aggregate accumulators fed row by row.
#include "expr/Aggregates.h"
#include "expr/MemoText.h"
#include "ExprTestContext.h"
#include "ReportTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace rpt;
using reporttest::TestContext;

namespace {

// "L:text" and "E:expr" parts joined with "|".
QString describe(const QList<TextPart>& parts) {
    // An empty part list gives an empty string, while one empty literal part would give "L:", so
    // the empty-text case below also proves that no part is made. A "|" inside a text would read
    // as two parts, so the cases must not use one.
    QStringList out;
    for (const TextPart& p : parts)
        out << (p.isExpression ? QStringLiteral("E:") : QStringLiteral("L:")) + p.text;
    return out.join(u'|');
}

// The separators override independently of each other. With only dec set to ",", 1234.5 under
// "%2.2n" becomes "1,234,50": the decimal comma comes from the format, the thousands comma still
// from the settings in force.
DisplayFormat fmt(const char* kind, const char* formatStr, const char* dec = "", const char* thou = "") {
    DisplayFormat f;
    f.kind = QString::fromUtf8(kind);
    f.formatStr = QString::fromUtf8(formatStr);
    f.decimalSeparator = QString::fromUtf8(dec);
    f.thousandSeparator = QString::fromUtf8(thou);
    return f;
}

}  // namespace

TEST(MemoSplit, ExpressionsBetweenDelimiters) {
    // The delimiters are one string, opening and closing mark with a comma between them. Nested
    // pairs are matched and quoted text is skipped, so the "]" in 'a]b' does not end its
    // expression and "<%<%a%>%>" loses only its outer pair. An unclosed mark, or a pair holding
    // nothing but blanks, stays literal text with its brackets.
    const struct {
        const char* text;
        const char* delimiters;
        bool allow;
        const char* parts;
    } cases[] = {
        {"Page [Page#] of [TotalPages#]", "[,]", true, "L:Page |E:Page#|L: of |E:TotalPages#"},
        {"[A][B]", "[,]", true, "E:A|E:B"},
        {"[IIF(<a> > 0, '[x]', '')] end", "[,]", true, "E:IIF(<a> > 0, '[x]', '')|L: end"},
        {"[Format('%d', [1])]", "[,]", true, "E:Format('%d', [1])"},
        {"[IIF(<a>=1,'a]b','')]!", "[,]", true, "E:IIF(<a>=1,'a]b','')|L:!"},
        {"Total: <%SUM(<x>, Band1)%> EUR [not this]", "<%,%>", true, "L:Total: |E:SUM(<x>, Band1)|L: EUR [not this]"},
        {"<%<%a%>%>", "<%,%>", true, "E:<%a%>"},
        {"no expressions", "[,]", true, "L:no expressions"},
        {"open [bracket only", "[,]", true, "L:open [bracket only"},
        {"empty [] and [ ]", "[,]", true, "L:empty [] and [ ]"},
        {"[Page#] kept", "[,]", false, "L:[Page#] kept"},
        {"", "[,]", true, ""},
    };
    for (const auto& c : cases) {
        // Names the failing row by its memo text, since the rows share one assertion.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(describe(splitMemoText(QString::fromUtf8(c.text), QString::fromUtf8(c.delimiters), c.allow)),
                  QString::fromUtf8(c.parts));
    }
}

TEST(MemoFormat, DisplayFormatsByKind) {
    // Separators and date order come from the format settings, so the test settings must be in
    // place before the first formatValue call; otherwise the expected texts would depend on the
    // defaults.
    ScopedFormatSettings settings(reporttest::testFormatSettings());
    // Day, month and minute all differ (5, 3, 7), so a pattern that swaps day and month, or reads
    // "mm" where "nn" is meant, gives a visibly different text.
    const TDateTime day = EncodeDateTime(2024, 3, 5, 14, 7, 0, 0);
    // Numbers are rounded, not cut off: 2.6 under "%d" gives 3 and -0.005 under "%2.2f" gives
    // -0.01. A string is converted when it reads as a number or date and otherwise passes through
    // unchanged, as "n/a" and "soon" do. A boolean pattern lists the false text first.
    const struct {
        Value value;
        DisplayFormat format;
        // Looks at the value and not at the formatted text: numeric 0 prints nothing, but 0.001
        // still prints "0.00", and the string "0" stays because it is not a number.
        bool hideZeros;
        const char* text;
    } cases[] = {
        {Value(1234567.891), fmt("fkNumeric", "%2.2n"), false, "1,234,567.89"},
        {Value(1234567.891), fmt("fkNumeric", "%2.2n", ",", "."), false, "1.234.567,89"},
        {Value(1234.5), fmt("fkNumeric", "%2.2n", ","), false, "1,234,50"},
        {Value(-0.005), fmt("fkNumeric", "%2.2f"), false, "-0.01"},
        {Value(3), fmt("fkNumeric", "%2.2f"), false, "3.00"},
        {Value(0.5), fmt("fkNumeric", "%g"), false, "0.5"},
        {Value(2.6), fmt("fkNumeric", "%d"), false, "3"},
        {Value(1234.5), fmt("fkNumeric", "#,##0.00"), false, "1,234.50"},
        {Value(1234.5), fmt("fkNumeric", "#,##0.00", ",", " "), false, "1 234,50"},
        {Value(QStringLiteral("12.5")), fmt("fkNumeric", "%2.2f"), false, "12.50"},
        {Value(QStringLiteral("n/a")), fmt("fkNumeric", "%2.2f"), false, "n/a"},
        {Value(2.5), fmt("fkNumeric", "%s"), false, "2.5"},        // pattern that does not fit a number
        {Value(2.5), fmt("fkNumeric", ""), false, "2.5"},
        {Value::dateTime(day), fmt("fkDateTime", "dd/mm/yyyy"), false, "05/03/2024"},
        {Value::dateTime(day), fmt("fkDateTime", "dd mmm yyyy"), false, "05 Mar 2024"},
        {Value::dateTime(day), fmt("fkDateTime", "yyyy-mm-dd hh:nn"), false, "2024-03-05 14:07"},
        {Value(QStringLiteral("05/03/2024")), fmt("fkDateTime", "dd mmmm yyyy"), false, "05 March 2024"},
        {Value(QStringLiteral("soon")), fmt("fkDateTime", "dd/mm/yyyy"), false, "soon"},
        {Value(true), fmt("fkBoolean", "No,Yes"), false, "Yes"},
        {Value(false), fmt("fkBoolean", "No,Yes"), false, "No"},
        {Value(0), fmt("fkBoolean", "Nein,Ja"), false, "Nein"},
        {Value(3.14159), fmt("fkText", "%2.2f"), false, "3.14"},     // pattern without a kind
        {Value::dateTime(day), fmt("fkText", "dd.mm.yy"), false, "05.03.24"},
        {Value(QStringLiteral("text")), fmt("fkText", "%2.2f"), false, "text"},
        {Value::dateTime(EncodeDate(2024, 3, 5)), fmt("fkText", ""), false, "05/03/2024"},
        // Without a pattern: a date-time with its time, a time of day (date part zero) alone,
        // under either kind; a pattern still shows the zero date when it asks for it.
        {Value::dateTime(day), fmt("fkText", ""), false, "05/03/2024 14:07:00"},
        {Value::dateTime(EncodeTime(22, 33, 48, 0)), fmt("fkText", ""), false, "22:33:48"},
        {Value::dateTime(EncodeTime(22, 33, 48, 0)), fmt("fkDateTime", ""), false, "22:33:48"},
        {Value::dateTime(EncodeTime(0, 0, 0, 0)), fmt("fkText", ""), false, "00:00:00"},
        {Value::dateTime(EncodeTime(22, 33, 48, 0)), fmt("fkDateTime", "dd/mm/yyyy hh:nn"), false, "30/12/1899 22:33"},
        {Value::dateTime(EncodeDate(1899, 12, 31) + EncodeTime(6, 0, 0, 0)), fmt("fkText", ""), false, "31/12/1899 06:00:00"},
        {Value(2.5), fmt("fkText", ""), false, "2.5"},
        {Value(0), fmt("fkNumeric", "%2.2f"), true, ""},
        {Value(0.0), fmt("fkText", ""), true, ""},
        {Value(0.001), fmt("fkNumeric", "%2.2f"), true, "0.00"},
        {Value(QStringLiteral("0")), fmt("fkText", ""), true, "0"},
        {Value(0), fmt("fkText", ""), false, "0"},
        {Value(), fmt("fkNumeric", "%2.2f"), false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 / %2 %3").arg(c.value.toString(), c.format.kind, c.format.formatStr).toStdString());
        EXPECT_EQ(formatValue(c.value, c.format, c.hideZeros), QString::fromUtf8(c.text));
    }
}

TEST(MemoExpand, PartsTakeTheirOwnFormatsAndDelimiters) {
    ScopedFormatSettings settings(reporttest::testFormatSettings());
    TestContext ctx;
    ctx.datasets[QStringLiteral("D")] = {{QStringLiteral("A"), Value(1234.5)}, {QStringLiteral("B"), Value(0)},
                                         {QStringLiteral("N"), Value(QStringLiteral("Ann"))}};
    ctx.system[SystemVariable::Page] = Value(2);
    ctx.system[SystemVariable::TotalPages] = Value(9);

    MemoOptions two;
    // Formats are handed to the expressions in order, and the last one serves those left over: the
    // first [D."A"] gives 1,234.50, the second 1234,50, and the third reuses the second format.
    two.formats = {fmt("fkNumeric", "%2.2n"), fmt("fkNumeric", "%2.2f", ",")};
    EXPECT_EQ(MemoTemplate(QStringLiteral("[D.\"A\"] / [D.\"A\"] / [D.\"A\"]"), two).expand(ctx),
              QStringLiteral("1,234.50 / 1234,50 / 1234,50"));

    MemoOptions custom;
    // With other delimiters the square brackets are plain text, so they survive around Ann. B is 0
    // and hidden, which leaves nothing between the space and the "|".
    custom.delimiters = QStringLiteral("<%,%>");
    custom.hideZeros = true;
    EXPECT_EQ(MemoTemplate(QStringLiteral("[<%<D.\"N\">%>] <%<D.\"B\">%>|<%Page%> of <%TotalPages#%>"), custom).expand(ctx),
              QStringLiteral("[Ann] |2 of 9"));

    MemoOptions off;
    off.allowExpressions = false;
    // The data set Unknown does not exist in ctx; the text comes back as written because it is
    // never parsed or looked up.
    EXPECT_EQ(MemoTemplate(QStringLiteral("[Unknown.\"X\"]"), off).expand(ctx), QStringLiteral("[Unknown.\"X\"]"));

    // The template is built but not expanded, so a syntax error has to surface in the constructor,
    // before any data is read.
    EXPECT_THROW(MemoTemplate(QStringLiteral("[1 +]"), MemoOptions()), EExpressionError);
}

// A memo holds at most kMaxMemoLength characters, as written in its layout and as expanded from
// its data: a long memo up to the limit expands whole, one past it is refused before its text is
// parsed (its many "[1]" would each be an expression), and so is a data value that makes it longer.
TEST(MemoExpand, AMemoHoldsAtMostItsLimit) {
    TestContext ctx;
    // Exactly at the limit, so this catches a comparison that refuses one character too early.
    const QString longest(kMaxMemoLength, u'w');
    EXPECT_EQ(MemoTemplate(longest, MemoOptions()).expand(ctx), longest);
    // Grows three characters at a time until it passes 1048576, ending at 349526 copies or 1048578
    // characters, two over the limit.
    QString bracketed;
    while (bracketed.size() <= kMaxMemoLength) bracketed += QStringLiteral("[1]");
    EXPECT_EQ(testsupport::errorMessageOf<EMemoTooLong>([&] { const MemoTemplate t(bracketed, MemoOptions()); }),
              QStringLiteral("the text has %1 characters, more than the 1048576 a memo may hold").arg(bracketed.size()));
    // "Note: " takes 6 characters, so a value of the limit minus 5 expands to the limit plus 1,
    // the 1048577 in the message below.
    ctx.datasets[QStringLiteral("D")] = {{QStringLiteral("Note"), Value(QString(kMaxMemoLength - 5, u'n'))}};
    // Built outside the checked lambda because its own text is short and must be accepted; only
    // expand may throw here.
    const MemoTemplate note(QStringLiteral("Note: [D.\"Note\"]"), MemoOptions());
    EXPECT_EQ(testsupport::errorMessageOf<EMemoTooLong>([&] { note.expand(ctx); }),
              QStringLiteral("the text has 1048577 characters, more than the 1048576 a memo may hold"));
}

TEST(MemoExpand, EveryMemoOfTheSampleLayoutsParses) {
    // All expressions that real layouts hold must parse; their aggregates are found.
    size_t expressions = 0, aggregates = 0;
    for (const char* name : {"02-groups-nested-aggregates.fr3", "03-groups-aggregates-landscape-v4.fr3",
                             "04-master-detail-subdetail.fr3", "05-group-master-detail-receipt.fr3",
                             "11-boleto-barcode-picture-script.fr3", "12-label-barcode-expression-vars.fr3"}) {
        auto layout = reporttest::load(QString::fromUtf8(name));
        for (Component* c : layout->allObjects()) {
            const View v(c);
            if (v.kind() != ViewKind::Memo && v.kind() != ViewKind::SysMemo)
                continue;
            SCOPED_TRACE((QString::fromUtf8(name) + u' ' + v.text()).toStdString());
            // Catching per memo lets the loop go on, so one run reports every memo that fails to
            // parse, each with its layout name and text from the trace.
            try {
                // The options are read from the view itself, so a memo with its own delimiters, or
                // with expressions switched off, is split the way its layout asks.
                const MemoTemplate t(v.text(), MemoOptions::fromView(v));
                for (const auto& p : t.parts())
                    expressions += p.expr ? 1 : 0;
                aggregates += t.aggregates().size();
            } catch (const EExpressionError& e) {
                ADD_FAILURE() << e.what();
            }
        }
    }
    // Lower bounds over all six layouts together. They keep the test from passing when memos are
    // skipped or their expressions are taken for literal text.
    EXPECT_GT(expressions, 100u);
    EXPECT_GT(aggregates, 20u);
}

TEST(Aggregates, AccumulatorsFedRowByRow) {
    ScopedFormatSettings settings(reporttest::testFormatSettings());
    TestContext ctx;
    const ExprPtr memo = parseExpression(QStringLiteral(
        "SUM(<D.\"Q\">*<D.\"P\">, Band1) + COUNT(Band1, 2) + AVG(<D.\"Q\">) + MIN(<D.\"P\">, Band1) + MAX(<D.\"N\">, Band1, 1)"));
    // These point into the tree owned by memo and later serve as keys in ctx.aggregates, so memo
    // has to outlive them.
    std::vector<const Expr*> nodes;
    collectAggregates(*memo, nodes);
    // Fatal, because the fixed indexes below rely on five accumulators in the order written: SUM,
    // COUNT, AVG, MIN, MAX.
    ASSERT_EQ(nodes.size(), 5u);
    std::vector<AggregateAccumulator> acc;
    for (const Expr* n : nodes)
        acc.emplace_back(*n);
    // The last argument carries the flags: the 2 in COUNT makes a running total, the 1 in MAX
    // counts invisible rows, and SUM without a flag does neither.
    EXPECT_TRUE(acc[1].isRunningTotal());
    EXPECT_TRUE(acc[4].countsInvisibleRows());
    EXPECT_FALSE(acc[0].isRunningTotal() || acc[0].countsInvisibleRows());
    EXPECT_EQ(acc[0].band(), QStringLiteral("Band1"));

    // Before any row: SUM, COUNT and AVG are 0, MIN and MAX null.
    EXPECT_EQ(acc[0].value().toString() + acc[1].value().toString() + acc[2].value().toString(), QStringLiteral("000"));
    EXPECT_TRUE(acc[3].value().isNull() && acc[4].value().isNull());

    const struct { Value q, p, n; } rows[] = {
        {Value(2), Value(1.5), Value(QStringLiteral("pear"))},
        {Value(3), Value(0.25), Value()},                          // null skipped by MAX
        {Value(), Value(4.0), Value(QStringLiteral("apple"))},     // null Q: the product is null
        {Value(5), Value(2.0), Value(QStringLiteral("plum"))},
    };
    for (const auto& r : rows) {
        // Replaces the whole row before any accumulator reads it; each one evaluates its own
        // argument against ctx in addRow.
        ctx.datasets[QStringLiteral("D")] = {{QStringLiteral("Q"), r.q}, {QStringLiteral("P"), r.p}, {QStringLiteral("N"), r.n}};
        for (auto& a : acc)
            a.addRow(ctx);
    }
    // SUM is 2*1.5 + 3*0.25 + 5*2 = 13.75, with the null product left out. COUNT takes all 4 rows,
    // while AVG divides 10 by the 3 rows where Q is not null. MAX compares N as text, so "plum"
    // beats "pear".
    const char* expected[] = {"13.75", "4", "3.33333333333333", "0.25", "plum"};
    for (size_t i = 0; i < acc.size(); ++i) {
        EXPECT_EQ(acc[i].value().toString(), QString::fromUtf8(expected[i])) << i;
        // evaluate takes each aggregate's result from this map by its node, so all five must be
        // stored before the whole expression is evaluated below.
        ctx.aggregates[nodes[i]] = acc[i].value();
    }
    EXPECT_THROW(evaluate(*memo, ctx), EExpressionError);   // "plum" cannot be added to a number

    // Integer sums stay integers; reset starts over.
    const ExprPtr sumCall = parseExpression(QStringLiteral("SUM(<D.\"Q\">, Band1)"));
    AggregateAccumulator sum(*sumCall);
    // addValue feeds a value directly, without a context or the call's argument.
    sum.addValue(Value(2));
    sum.addValue(Value(40));
    EXPECT_EQ(sum.value().type(), Value::Type::Int);
    EXPECT_EQ(sum.value().toString(), QStringLiteral("42"));
    // Without the reset the next value would give 43.5. The 1.5 also shows that the sum is not
    // tied to integers by what it held before.
    sum.reset();
    sum.addValue(Value(1.5));
    EXPECT_EQ(sum.value().toString(), QStringLiteral("1.5"));
}

// A display format written inside the brackets: "#n", "#d", "#b" and the pattern after it; a "#"
// of a system variable, a character code or a quoted text is not one.
TEST(MemoExpand, InlineFormatsInsideTheBrackets) {
    ScopedFormatSettings settings(reporttest::testFormatSettings());
    TestContext ctx;
    ctx.datasets[QStringLiteral("D")] = {{QStringLiteral("AMOUNT"), Value(1234.5)}, {QStringLiteral("QTY"), Value(int64_t(7))},
                                         {QStringLiteral("DUE"), Value::dateTime(EncodeDate(2024, 3, 5))},
                                         {QStringLiteral("PAID"), Value(true)}};
    // "Page#" reads PageNumber, a different entry from the Page that a plain "Page" reads in the
    // test above.
    ctx.system[SystemVariable::PageNumber] = Value(3);
    // The letter after "#" picks the kind in either case and the rest is the pattern, so
    // "#ddd/mm/yyyy" is "d" plus "dd/mm/yyyy". A comma in "%2,2f" also sets the decimal separator.
    // The format applies to the result of the whole expression: (7 + 1) * 2 under "0.0" gives
    // 16.0.
    const struct { const char* text; const char* expected; } cases[] = {
        {"[<D.\"AMOUNT\"> #n%2,2f]", "1234,50"},
        {"[<D.\"AMOUNT\"> #n%2.2f]", "1234.50"},
        {"[<D.\"AMOUNT\"> #n%2.2n]", "1,234.50"},
        {"[<D.\"QTY\"> #n#000]", "007"},
        {"[D.\"AMOUNT\" #N#,##0.0]", "1,234.5"},
        {"[<D.\"DUE\"> #ddd/mm/yyyy]", "05/03/2024"},
        {"[<D.\"DUE\"> #Dyyyy-mm-dd]", "2024-03-05"},
        {"[<D.\"PAID\"> #bno,yes] [not <D.\"PAID\"> #bno,yes]", "yes no"},
        {"[(<D.\"QTY\"> + 1) * 2 #n#0.0]", "16.0"},
        {"['#n' + 'x'] [#65#66] [IIF(<D.\"PAID\">, 'a #b', 'c')]", "#nx AB a #b"},
        {"[Page#] [Page# #n00]", "3 03"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Default options carry no format of their own here, so the formatting seen comes from
        // inside the brackets.
        MemoTemplate t(QString::fromUtf8(c.text), MemoOptions());
        EXPECT_EQ(t.expand(ctx), QString::fromUtf8(c.expected));
    }
}
