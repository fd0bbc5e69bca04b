// The band engine over PostgreSQL: a grouped list with totals and page numbers written as PDF,
// query parameters from expressions and values, master/detail, and the error list.
#include "PdfTools.h"
#include "ReportDbTest.h"
#include "engine/ReportEngine.h"
#include "pages/PreparedPages.h"
#include "render/PdfOutput.h"

using namespace rpt;

using reporttest::Customer;
using reporttest::kCustomers;

namespace {

// Layouts are run through the band engine against the fixture's database, and what comes out is
// compared: page text, the text of a written PDF, errors and warnings. A test first loads or
// builds a layout and changes it in memory, then makes an engine over that layout and the
// fixture's provider, and calls prepare(). Only after that does it read the pages or the messages.
// Expected customer names come from the shared kCustomers table or are spelled out in the test, so
// a change to the sample data reaches these expectations too.
class ReportEngineTest : public reporttest::ReportDbTest {
protected:
    // Replaces the whole parameter list of the layout's first query with the single integer
    // parameter minid. The change goes through the Query object into the layout itself, so it has
    // to come before prepare().
    static void setMinIdParam(Layout& l, const QString& expression, const QString& value) {
        Query q = l.queries().first();
        q.setParams({QueryParam{QStringLiteral("minid"), QStringLiteral("ftInteger"), expression, value}});
    }
    // Gives the layout's own component, so setAttr on the result changes what the engine will
    // read. Callers dereference it at once: the name must exist in the layout.
    static Component* object(Layout& l, const char* name) { return l.findObject(QString::fromLatin1(name)); }
};

}  // namespace

TEST_F(ReportEngineTest, GroupedListWithTotalsAndPageNumbersAsPdf) {
    auto layout = load(QStringLiteral("list.fr3"));
    // Expression and value disagree on purpose: the expression wins, so minid is the variable
    // mincount (2) and not 5, and the expected text has to be the longer list.
    setMinIdParam(*layout, QStringLiteral("<mincount>"), QStringLiteral("5"));
    ReportEngine engine(*layout, *provider_);
    ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(engine.errors().isEmpty());
    // Page numbers and running on to a next page only show with two pages or more; with fewer, the
    // test stops before writing the PDF.
    ASSERT_GE(engine.report().pages.size(), 2u);
    testsupport::TempDir dir;
    const QString file = dir.file(QStringLiteral("list.pdf"));
    writePdf(engine.report(), file);
    // The text is read back out of the written file, so this covers the PDF writer as well as the
    // engine.
    EXPECT_EQ(reporttest::pdfText(file), fixtureText(QStringLiteral("list.txt")));
}

TEST_F(ReportEngineTest, ParameterTakesExpressionWhenNotBlankElseValue) {
    struct Case { QString expression; QString value; int minId; };
    // The last case holds three spaces: an expression of blanks counts as none, so the value 6 is
    // taken. In the second case there is no value to fall back on, and 7 can only come from
    // evaluating 3 + 4.
    const Case cases[] = {
        {QStringLiteral("<mincount>"), QStringLiteral("5"), 2},   // variable mincount = 2
        {QStringLiteral("3 + 4"), QString(), 7},
        {QString(), QStringLiteral("5"), 5},
        {QStringLiteral("   "), QStringLiteral("6"), 6},
    };
    for (const Case& c : cases) {
        // Loaded anew for each case, so that no parameter set by an earlier case remains.
        auto layout = load(QStringLiteral("list.fr3"));
        setMinIdParam(*layout, c.expression, c.value);
        ReportEngine engine(*layout, *provider_);
        ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
        QStringList shown, expected;
        for (const PreparedPage& p : engine.report().pages) shown += pageText(p);
        for (const Customer& k : kCustomers)
            if (k.id >= c.minId) expected << QString::fromUtf8(k.name);
        // Walks kCustomers and not the printed text, so both lists are in table order and the
        // report's own sorting and grouping do not matter. A name counts only when it is a whole
        // text entry of a page, and counts once however often it is printed.
        QStringList names;
        for (const Customer& k : kCustomers)
            if (shown.contains(QString::fromUtf8(k.name))) names << QString::fromUtf8(k.name);
        EXPECT_EQ(names, expected) << c.expression.toStdString() << " / " << c.value.toStdString();
    }
}

TEST_F(ReportEngineTest, DetailRowsFollowTheirMaster) {
    auto layout = load(QStringLiteral("masterdetail.fr3"));
    ReportEngine engine(*layout, *provider_);
    ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(engine.report().pages.size(), 1u);
    // Berta Kranz has no orders: her name stands alone, without detail rows or a summary line, and
    // the next master follows. The sums start again for each master: 40 + 25 = 65 for the first, 7
    // for the third.
    EXPECT_EQ(pageText(engine.report().pages[0]),
              QStringList({QStringLiteral("Orders by customer"),
                           QStringLiteral("Anders Holm"), QStringLiteral("Bolts"), QStringLiteral("40"),
                           QStringLiteral("Nuts"), QStringLiteral("25"), QStringLiteral("2 order lines, 65 pieces"),
                           QStringLiteral("Berta Kranz"),
                           QStringLiteral("Carl Øberg"), QStringLiteral("Washers"), QStringLiteral("7"),
                           QStringLiteral("1 order lines, 7 pieces")}));
}

// A detail query opens again for each master row: host code that changes its SQL or its stored
// parameters between rows (here a function the detail band's memo calls) has the next row's
// opening take the new form.
TEST_F(ReportEngineTest, DetailQueryTakesTheSqlAndParametersItWasGivenLast) {
    Layout layout;
    // M gives four rows, n = 1 to 4 with q = 1000 to 4000, and D one row per opening. The detail
    // memo names the field first and Turn second, so a change made by Turn comes too late for its
    // own row and shows in the next one.
    layout.loadFromBytes(R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.9.3">
  <TfrxDataPage Name="Data" Height="1000" Left="0" Top="0" Width="1000">
    <TfrxADOQuery Name="M" UserName="M" SQL.Text="select n, n * 1000 as q from generate_series(1, 4) as s(n) order by n"/>
    <TfrxADOQuery Name="D" UserName="D" Master="M" SQL.Text="select :p as d"/>
  </TfrxDataPage>
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
    <TfrxMasterData Name="MasterData1" Height="20" Left="0" Top="20" Width="700" DataSet="M" DataSetName="M">
      <TfrxMemoView Name="MemoN" Left="0" Top="0" Width="300" Height="18" Font.Height="-13" Font.Name="Arial" Text="[M.&#34;n&#34;]"/>
    </TfrxMasterData>
    <TfrxDetailData Name="DetailData1" Height="20" Left="0" Top="60" Width="700" DataSet="D" DataSetName="D">
      <TfrxMemoView Name="MemoD" Left="40" Top="0" Width="300" Height="18" Font.Height="-13" Font.Name="Arial" Text="[D.&#34;d&#34;][Turn(0)]"/>
    </TfrxDetailData>
  </TfrxReportPage>
</TfrxReport>
)");
    Query d(layout.findObject(QStringLiteral("D")));
    const auto setExpression = [&d](const char* expression) {
        d.setParams({QueryParam{QStringLiteral("p"), QStringLiteral("ftInteger"), QString::fromLatin1(expression), {}}});
    };
    // The form for the first two master rows: 1 + 100 = 101 and 2 + 100 = 102.
    setExpression("<M.\"n\"> + 100");
    // After the second master row's detail the SQL changes (a marker of the master's field q
    // joins), after the third the parameter's expression.
    int printed = 0;
    FunctionRegistry functions;
    // Counts the detail rows by its own calls, so it relies on the memo being evaluated once per
    // row. It holds references to the test's locals, which must live as long as the engine may
    // call it.
    functions.add(QStringLiteral("Turn"), 1, 1, [&](const QList<Value>&, ExprContext&) {
        ++printed;
        // The parameter list has no q, so :q is filled from the master's field. Third row: (3 +
        // 100) * 2 + 3000 = 3206.
        if (printed == 2) d.setSql(QStringLiteral("select :p * 2 + :q as d"));
        // The SQL stays as changed before and only the expression differs. Fourth row: (4 + 500) *
        // 2 + 4000 = 5008.
        if (printed == 3) setExpression("<M.\"n\"> + 500");
        return Value(QString());
    });
    ReportEngine engine(layout, *provider_);
    // Needed before prepare(), which evaluates the memo calling Turn.
    engine.setFunctions(&functions);
    ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
    QStringList shown;
    for (const PreparedPage& p : engine.report().pages) shown += pageText(p);
    EXPECT_EQ(shown, QStringList({QStringLiteral("1"), QStringLiteral("101"), QStringLiteral("2"), QStringLiteral("102"),
                                  QStringLiteral("3"), QStringLiteral("3206"), QStringLiteral("4"), QStringLiteral("5008")}));
}

TEST_F(ReportEngineTest, UnknownFieldOrDatasetEndsPreparationWithError) {
    struct Case { const char* object; const char* attr; QString value; QString error; };
    const Case cases[] = {
        {"MemoName", "Text", QStringLiteral("[Customers.\"nosuch\"]"), QStringLiteral("MemoName: Unknown field \"nosuch\" in dataset \"Customers\"")},
        {"MemoName", "Text", QStringLiteral("[Other.\"name\"]"), QStringLiteral("MemoName: Unknown dataset \"Other\"")},
        {"MasterData1", "DataSetName", QStringLiteral("Nothing"), QStringLiteral("MasterData1: unknown dataset \"Nothing\"")},
    };
    for (const Case& c : cases) {
        auto layout = load(QStringLiteral("list.fr3"));
        setMinIdParam(*layout, {}, QStringLiteral("1"));
        // One attribute is broken per case, so exactly one error is expected.
        object(*layout, c.object)->setAttr(QString::fromLatin1(c.attr), c.value);
        ReportEngine engine(*layout, *provider_);
        EXPECT_FALSE(engine.prepare()) << c.value.toStdString();
        EXPECT_TRUE(engine.hasErrors());
        // The whole list is compared: the error stands once, with the object's name in front, and
        // is not repeated for further rows.
        EXPECT_EQ(engine.errors(), QStringList{c.error});
        // A failed preparation leaves no half-made pages behind.
        EXPECT_TRUE(engine.report().pages.empty());
    }
}

TEST_F(ReportEngineTest, EmptyScriptsAndUncalledRoutinesAddNothing) {
    struct Case { QString script; bool warns; };
    // The last script has a routine with a statement in it, but its main block is empty and
    // nothing calls X, so it counts like an empty script.
    const Case cases[] = {
        {QString(), false},
        {QStringLiteral("begin\r\n\r\nend."), false},
        {QStringLiteral("BEGIN END"), false},
        {QStringLiteral("procedure X;\r\nbegin\r\n  ShowMessage('x');\r\nend;\r\nbegin\r\nend."), false},
    };
    for (const Case& c : cases) {
        auto layout = load(QStringLiteral("list.fr3"));
        setMinIdParam(*layout, {}, QStringLiteral("1"));
        layout->setScriptText(c.script);
        ReportEngine engine(*layout, *provider_);
        EXPECT_TRUE(engine.prepare());
        EXPECT_FALSE(engine.hasErrors());
        EXPECT_FALSE(engine.report().pages.empty());
        EXPECT_TRUE(engine.errors().isEmpty()) << c.script.toStdString();
        EXPECT_EQ(engine.warnings().size(), c.warns ? 1 : 0) << c.script.toStdString();
    }
}

// An expression of the layout that does not parse stops the preparation naming its object.
TEST_F(ReportEngineTest, AnExpressionThatDoesNotParseNamesItsObject) {
    auto layout = load(QStringLiteral("list.fr3"));
    setMinIdParam(*layout, {}, QStringLiteral("1"));
    // The plus has no right operand, so the memo's text cannot be parsed.
    object(*layout, "MemoCity")->setAttr(QStringLiteral("Text"), QStringLiteral("[1 +]"));
    ReportEngine engine(*layout, *provider_);
    EXPECT_FALSE(engine.prepare());
    // Stops here on any other count, as first() needs an entry.
    ASSERT_EQ(engine.errors().size(), 1);
    // Only the object's name is fixed; the wording after it is left to the parser.
    EXPECT_TRUE(engine.errors().first().startsWith(QStringLiteral("MemoCity: "))) << engine.errors().first().toStdString();
}

// One query, one cursor: a band walking the query a master band over it stands in starts at the
// query's first row and leaves the master at the end, so the list prints once. With the master
// over groups (empty, 4 px) the detail lists every customer under the first group's header and
// the group footer follows at the end; with the master's Filter passing its first row late (the
// streamed result has gone past its first row) the query runs again for the detail.
TEST_F(ReportEngineTest, ABandOverTheQueryItsMasterWalksPrintsTheListOnce) {
    const QString rows = QStringLiteral("Berta Kranz|Dora Weiß|Hanna Berg|Anders Holm|Carl Øberg|Frida Lund|Emil Sand|Gustav Roth");
    // The master text continues an open start tag, so it must bring the Height and close the tag
    // itself. In "groups" the footer reads "end Paris 1 8": one master row, eight detail rows, and
    // the city of the last row. In "filter" Emil Sand is the first to pass, yet the detail starts
    // again at Berta Kranz; Gustav Roth, also in Paris, gets no master line because the detail has
    // left the query at its end.
    const struct {
        const char* name;
        QString master;   // the master band's attributes and objects
        QString before;   // bands above it
        QStringList text;
    } cases[] = {
        {"groups", QStringLiteral(R"(Height="4">)"),
         QStringLiteral(R"(<TfrxGroupHeader Name="G" Height="20" Left="0" Top="20" Width="700" Condition="Cust.&#34;city&#34;"><TfrxMemoView Name="GT" Left="0" Top="0" Width="300" Height="18" Text="[Cust.&#34;city&#34;]"/></TfrxGroupHeader>
<TfrxGroupFooter Name="GF" Height="20" Left="0" Top="200" Width="700"><TfrxMemoView Name="GFT" Left="0" Top="0" Width="300" Height="18" Text="end [Cust.&#34;city&#34;] [COUNT(MasterData1)] [COUNT(DetailData1)]"/></TfrxGroupFooter>)"),
         QStringList{QStringLiteral("Berlin")} + rows.split(QLatin1Char('|')) + QStringList{QStringLiteral("end Paris 1 8")}},
        {"filter", QStringLiteral(R"(Height="20" Filter="&#60;Cust.&#34;city&#34;&#62; = 'Paris'"><TfrxMemoView Name="MT" Left="0" Top="0" Width="300" Height="18" Text="master [Cust.&#34;name&#34;]"/>)"),
         {}, QStringList{QStringLiteral("master Emil Sand")} + rows.split(QLatin1Char('|'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout;
        layout.loadFromBytes(QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.9.3">
  <TfrxDataPage Name="Data" Height="1000" Left="0" Top="0" Width="1000">
    <TfrxADOQuery Name="qCust" UserName="Cust" SQL.Text="select name, city from rpt_customers order by city, id"/>
  </TfrxDataPage>
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
%1
    <TfrxMasterData Name="MasterData1" Left="0" Top="60" Width="700" DataSet="qCust" DataSetName="Cust" %2</TfrxMasterData>
    <TfrxDetailData Name="DetailData1" Height="18" Left="0" Top="100" Width="700" DataSet="qCust" DataSetName="Cust">
      <TfrxMemoView Name="MemoName" Left="40" Top="0" Width="200" Height="18" Text="[Cust.&#34;name&#34;]"/>
    </TfrxDetailData>
  </TfrxReportPage>
</TfrxReport>
)").arg(c.before, c.master).toUtf8());
        ReportEngine engine(layout, *provider_);
        ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(engine.report().pages.size(), 1u);
        QStringList shown;
        for (const PreparedPage& p : engine.report().pages) shown += pageText(p);
        EXPECT_EQ(shown, c.text);
    }
}
