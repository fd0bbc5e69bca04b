// Layouts that use display formats inside the brackets and scripts that drive the engine (two
// passes, Engine.ShowBand and FreeSpace, memo lines, Set/Get, arrays, records, with), prepared
// over PostgreSQL and read back from the PDF; and the limits that end a stored layout's run with
// a clear error instead of a crash or a run of minutes.
#include "ExprTestContext.h"
#include "HeapGrowth.h"
#include "PdfTools.h"
#include "ReportDbTest.h"
#include "ReportTestSupport.h"
#include "budget/RunBudget.h"
#include "engine/ReportEngine.h"
#include "Report.h"
#include "RtlExceptions.h"
#include "render/PdfOutput.h"
#include <QDir>

using namespace rpt;

namespace {

class ScriptLayoutPdfTest : public reporttest::ReportDbTest {
protected:
    QString pdfTextOf(const QString& name) {
        auto layout = load(name);
        ReportEngine engine(*layout, *provider_);
        engine.setClock(EncodeDateTime(2024, 3, 5, 9, 30, 0, 0));
        EXPECT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(engine.errors().isEmpty()) << engine.errors().join(QLatin1Char('\n')).toStdString();
        if (engine.report().pages.empty()) return {};
        const QString file = dir_.path() + QStringLiteral("/") + name + QStringLiteral(".pdf");
        writePdf(engine.report(), file);
        return reporttest::pdfText(file);
    }
    ScopedFormatSettings settings_{reporttest::testFormatSettings()};
    testsupport::TempDir dir_;
};

// Each line of want appears in the text (pdftotext keeps the words of a line in order).
void expectLines(const QString& text, const QStringList& want) {
    for (const QString& line : want) EXPECT_TRUE(text.contains(line)) << line.toStdString() << "\n--- in ---\n" << text.toStdString();
}

// A page with one band of RowCount rows and one memo (with more attributes), and the script given.
QString bandLayoutXml(const QString& memo, const QString& script, int rowCount, const QString& bandEvent = {},
                      const QString& memoAttributes = {}) {
    return QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.9.3" ScriptLanguage="PascalScript" ScriptText.Text="%1">
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
    <TfrxMasterData Name="MasterData1" Height="20" Left="0" Top="40" Width="700" RowCount="%3" %4>
      <TfrxMemoView Name="Memo1" Left="0" Top="0" Width="600" Height="18" Font.Height="-13" Font.Name="Arial" Text="%2" %5/>
    </TfrxMasterData>
  </TfrxReportPage>
</TfrxReport>
)").arg(reporttest::attrText(script), reporttest::attrText(memo), QString::number(rowCount), bandEvent, memoAttributes);
}
std::unique_ptr<Layout> bandLayout(const QString& memo, const QString& script, int rowCount, const QString& bandEvent = {}) {
    auto l = std::make_unique<Layout>();
    l->loadFromBytes(bandLayoutXml(memo, script, rowCount, bandEvent).toUtf8());
    return l;
}

}  // namespace

TEST_F(ScriptLayoutPdfTest, InlineFormatsShowEachValueAsTheirLetterSays) {
    const QString text = pdfTextOf(QStringLiteral("inline-formats.fr3"));
    expectLines(text, {
        QStringLiteral("Printed 2024-03-05 at 09:30, page 01"),
        QStringLiteral("Anders Holm | 120,50 | 001 | 01/04/2019 | yes | 120.50 | #b"),
        QStringLiteral("Berta Kranz | 1999,99 | 002 | 15/11/2020 | yes | 1,999.99 | #b"),
        QStringLiteral("Carl Øberg | 75,00 | 003 | 31/01/2018 | no | 75.00 | [x]"),
        QStringLiteral("Hanna Berg | 15,75 | 008 | 30/09/2016 | no | 15.75 | [x]"),
    });
}

// The layout asks for two passes: the title shows in the final pass what the rows Set in the
// first; the summary fills its memo's lines from a record and an array the rows filled, and shows
// a band of its own with Engine.ShowBand when the page has room.
TEST_F(ScriptLayoutPdfTest, EngineObjectLinesAndTwoPassesDriveTheReport) {
    const QString text = pdfTextOf(QStringLiteral("script-engine.fr3"));
    expectLines(text, {
        QStringLiteral("Customers: 8 (final pass)"),
        QStringLiteral("Anders Holm"),
        QStringLiteral("count 8, sum 4694.29 in 3 lines"),
        QStringLiteral("starts with B: Berta Kranz"),
        QStringLiteral("grid 13 2"),
        QStringLiteral("a band the script showed,"),
    });
    EXPECT_FALSE(text.contains(QStringLiteral("counting")));
    // ShowBand places the extra band where the summary would have started: above the summary.
    EXPECT_LT(text.indexOf(QStringLiteral("a band the script showed")), text.indexOf(QStringLiteral("count 8")));
}

// The band is named like its dataset: a quoted field (<Customers."name">, Customers."city") reads
// the dataset, the band's own properties (Customers.Height) stay the band's. The run-time
// functions and procedures real scripts call (Delete and Insert change their variable), and a
// sum of 300 terms in the script and in a memo.
TEST_F(ScriptLayoutPdfTest, QuotedFieldsAndRunTimeFunctionsOfRealScripts) {
    const QString text = pdfTextOf(QStringLiteral("script-names-functions.fr3"));
    expectLines(text, {
        QStringLiteral("*HOLM | 0sl0 | 01.04.2019 | 2019/4/1 | 2 | band 18 True"),
        QStringLiteral("*KRANZ | Berlin | 15.11.2020 | 2020/11/15 | 1 | band 18 True"),
        QStringLiteral("*ØBERG | 0sl0 | 31.01.2018 | 2018/1/31 | 4 | band 18 True"),
        QStringLiteral("script sum 45150, weekdays 214, null is \"\", 04/04/2024"),
        QStringLiteral("memo sum 45150"),
    });
}

// Stored layouts that would crash or run for minutes end with one clear error and no pages.
TEST(LayoutLimits, RunsEndWithAClearError) {
    ScopedFormatSettings settings(reporttest::testFormatSettings());
    const QString deep = QString(4000, QLatin1Char('(')) + QStringLiteral("1") + QString(4000, QLatin1Char(')'));
    QString nestedBlocks;
    for (int i = 0; i < 4000; ++i) nestedBlocks += QStringLiteral("begin ");
    for (int i = 0; i < 4000; ++i) nestedBlocks += QStringLiteral("end; ");
    struct Case {
        const char* name;
        QString memo, script;
        int rowCount;
        QString bandEvent;
        int pageLimit;
        QString expected;
    };
    const Case cases[] = {
        {"parentheses in a memo", QStringLiteral("[%1]").arg(deep), {}, 1, {}, 0, QStringLiteral("nested more than 256 levels deep")},
        {"a chain of too many operators in a memo", QStringLiteral("[1") + QStringLiteral("+1").repeated(100001) + QStringLiteral("]"), {}, 1,
         {}, 0, QStringLiteral("Expression \"%1...\": more than 100000 operators").arg(QStringLiteral("1+").repeated(40))},
        {"parentheses in a script", QStringLiteral("x"), QStringLiteral("var i: Integer; begin i := %1; end.").arg(deep), 1, {}, 0,
         QStringLiteral("nested more than 256 levels deep")},
        {"blocks in a script", QStringLiteral("x"), QStringLiteral("begin %1 end.").arg(nestedBlocks), 1, {}, 0,
         QStringLiteral("nested more than 256 levels deep")},
        {"a routine that calls itself", QStringLiteral("[F(1)]"),
         QStringLiteral("function F(n: Integer): Integer; begin Result := F(n + 1); end; begin end."), 1, {}, 0,
         QStringLiteral("calls itself too deeply")},
        {"a text doubled 40 times", QStringLiteral("x"),
         QStringLiteral("var s: String; i: Integer; begin s := 'ab'; for i := 1 to 40 do s := s + s; end."), 1, {}, 0,
         QStringLiteral("at most 16777216 characters")},
        {"RowCount without a dataset", QStringLiteral("row [Line#]"), {}, 2000000000, {}, 0,
         QStringLiteral("RowCount 2000000000 is more than a band without data prints")},
        {"more pages than the limit", QStringLiteral("row [Line#]"), {}, 5000, {}, 20, QStringLiteral("more than 20 pages")},
        {"a band that shows itself", QStringLiteral("x"),
         QStringLiteral("procedure P(Sender: TfrxComponent); begin Engine.ShowBand(MasterData1); end; begin end."), 1,
         QStringLiteral(R"(OnBeforePrint="P")"), 0, QStringLiteral("more than 32 deep")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto layout = bandLayout(c.memo, c.script, c.rowCount, c.bandEvent);
        reporttest::MemoryProvider data;
        ReportEngine engine(*layout, data);
        if (c.pageLimit > 0) engine.setPageLimit(c.pageLimit);
        EXPECT_FALSE(engine.prepare());
        EXPECT_TRUE(engine.report().pages.empty());
        ASSERT_EQ(engine.errors().size(), 1) << engine.errors().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(engine.errors().first().contains(c.expected)) << engine.errors().first().toStdString();
        // The error quotes the start of a long text, never all of it.
        EXPECT_LT(engine.errors().first().size(), 400);
    }
}

// A chain of operators is not nesting: the longest chain the parser takes is evaluated and freed
// without recursion (the sanitizers' stack would overflow otherwise), in a memo and in a script.
TEST(LayoutLimits, LongOperatorChainsAreNotNesting) {
    reporttest::TestContext ctx;
    const QString chain = QStringLiteral("1") + QStringLiteral("+1").repeated(kMaxExpressionOperators);
    EXPECT_EQ(evaluate(*parseExpression(chain), ctx).toInt(), kMaxExpressionOperators + 1);
    EXPECT_EQ(evaluate(*parseExpression(QStringLiteral("2") + QStringLiteral("*1-1").repeated(50000)), ctx).toInt(), -49998);

    auto layout = bandLayout(QStringLiteral("[n]"), QStringLiteral("var n: Integer; begin n := %1; end.").arg(chain), 1);
    reporttest::MemoryProvider data;
    ReportEngine engine(*layout, data);
    ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(pageText(engine.report().pages.at(0)), QStringList{QString::number(kMaxExpressionOperators + 1)});
    // One operator more is refused, in a script as in a memo.
    for (const bool inScript : {true, false}) {
        SCOPED_TRACE(inScript ? "script" : "memo");
        const QString longer = chain + QStringLiteral("+1");
        auto refused = inScript ? bandLayout(QStringLiteral("[n]"), QStringLiteral("var n: Integer; begin n := %1; end.").arg(longer), 1)
                                : bandLayout(QStringLiteral("[%1]").arg(longer), QString(), 1);
        ReportEngine again(*refused, data);
        EXPECT_FALSE(again.prepare());
        EXPECT_TRUE(again.errors().join(QLatin1Char('\n')).contains(QStringLiteral("more than 100000 operators")))
            << again.errors().join(QLatin1Char('\n')).left(300).toStdString();
    }
}

// Scripts and memos that grow texts, arrays or report variables past what a run may hold, declare
// arrays of gigabytes, or repeat large copies or statements over the rows' events, end with a
// clear error; each takes well under 1 GB (the heap's growth over the case, so that what earlier
// tests of this process took does not count) and the export leaves no file. The work and the
// statements count over the whole run, not per event call.
TEST(LayoutLimits, HostileScriptsEndWithinTheRunsBudget) {
    ScopedFormatSettings settings(reporttest::testFormatSettings());
    // s: 8,388,608 characters.
    const QString big = QStringLiteral("s := 'x'; while Length(s) < 8000000 do s := s + s; ");
    const auto inMain = [](const QString& body) {
        return QStringLiteral("var s, t: String; i: Integer; a: array of String; begin %1 end.").arg(body);
    };
    QString arrays;   // 200 arrays of a million integers, each declared by itself
    for (int n = 1; n <= 200; ++n) arrays += QStringLiteral("a%1: array[1..1000000] of Integer; ").arg(n);
    // A million characters built by a memo without a script: 'x' made ten times longer six times.
    QString million = QStringLiteral("'x'");
    for (int n = 0; n < 6; ++n) million = QStringLiteral("StringReplace(%1, 'x', 'xxxxxxxxxx', [rfReplaceAll])").arg(million);
    struct Case {
        const char* name;
        QString script, expected;
        int rows = 1;
        QString bandEvent = {}, memo = QStringLiteral("x");
        RunBudget::Limits limits = {};
        QString memoAttributes = {};
    };
    const Case cases[] = {
        {"Format doubling a text", inMain(QStringLiteral("s := 'ab'; for i := 1 to 31 do s := Format('%s%s', [s, s]);")),
         QStringLiteral("Format: the text would be longer than 16777216 characters")},
        {"QuotedStr doubling a text", inMain(QStringLiteral("s := ''''; for i := 1 to 31 do s := QuotedStr(s);")),
         QStringLiteral("QuotedStr: a text may hold at most 16777216 characters")},
        {"one argument written again and again", inMain(QStringLiteral("s := '%0:s'; for i := 1 to 22 do s := s + s; s := Format(s, ['abcdefgh']);")),
         QStringLiteral("Format: the text would be longer than 16777216 characters")},
        {"StringReplace growing a text", inMain(big + QStringLiteral("s := StringReplace(s, 'x', 'xyz', [rfReplaceAll]);")),
         QStringLiteral("StringReplace: a text may hold at most 16777216 characters")},
        {"1000 texts of 8M characters in an array",
         inMain(big + QStringLiteral("SetLength(a, 1000); for i := 0 to 999 do a[i] := s + IntToStr(i);")),
         QStringLiteral("more than 256 MB")},
        {"1000 report variables of 8M characters",
         inMain(big + QStringLiteral("for i := 1 to 1000 do Set('v' + IntToStr(i), s + IntToStr(i));")),
         QStringLiteral("more than 256 MB")},
        {"millions of copies of a long text", inMain(big + QStringLiteral("for i := 1 to 10000000 do t := s + 'y';")),
         QStringLiteral("made or copied more than 256 MB of texts and arrays")},
        {"millions of searches in a long text", inMain(big + QStringLiteral("for i := 1 to 10000000 do t := IntToStr(Pos('y', s));")),
         QStringLiteral("made or copied more than 256 MB of texts and arrays")},
        {"200 declared arrays of a million items", QStringLiteral("var %1 begin end.").arg(arrays),
         QStringLiteral("The variables the script declares would take")},
        {"an array of a million arrays of a million items",
         QStringLiteral("var a: array[1..1000000] of array[1..1000000] of Integer; begin a[1][1] := 1; end."),
         QStringLiteral("an array holds at most 1000000 items (all its levels together)")},
        {"an array shared by every item of another",
         QStringLiteral("var b: array[1..1000000] of Integer; c: array[1..1000] of array of Integer; i: Integer; s, t: String; "
                        "begin for i := 1 to 1000 do c[i] := b; %1 for i := 1 to 100 do t := s + 'y'; end.").arg(big),
         QStringLiteral("made or copied more than 256 MB of texts and arrays")},
        // Each row's event copies 128 MB: the third row is over the run's work (256 MB, and 1 MB
        // for the page it is on).
        {"copies spread over the rows' events",
         QStringLiteral("var s, t: String; i: Integer; procedure P(Sender: TfrxComponent); begin for i := 1 to 8 do t := s + 'y'; end; "
                        "begin %1 end.").arg(big),
         QStringLiteral("made or copied more than 257 MB of texts and arrays"), 5, QStringLiteral(R"(OnBeforePrint="P")")},
        // Each row's event runs 100,000 statements against a run of 250,000 (and 2,000 for the
        // page it is on).
        {"statements spread over the rows' events",
         QStringLiteral("var t: String; i: Integer; procedure P(Sender: TfrxComponent); begin for i := 1 to 50000 do t := 'y'; end; "
                        "begin end."),
         QStringLiteral("ran too long (more than 252000 statements in this run)"), 5, QStringLiteral(R"(OnBeforePrint="P")"),
         QStringLiteral("x"), RunBudget::Limits{.steps = 250'000}},
        // An except-part that calls the routine again doubles the calls at each level: the
        // run's statements end it, which no except-part catches.
        {"a routine calling itself again from its except-part",
         QStringLiteral("procedure R; begin try R; except R; end; end; begin R; end."),
         QStringLiteral("ran too long (more than 20000 statements in this run)"), 1, QString(), QStringLiteral("x"),
         RunBudget::Limits{.steps = 20'000}},
        // Lists of texts count their texts against the run's work, and their number is bounded.
        {"a list growing without end",
         QStringLiteral("var L: TStringList; s: String; begin L := TStringList.Create; %1 try while True do L.Add(s); except end; end.").arg(big),
         QStringLiteral("made or copied more than 256 MB of texts and arrays")},
        {"lists made without end", QStringLiteral("var L: TStringList; begin while True do L := TStringList.Create; end."),
         QStringLiteral("A script may make at most 1000000 lists")},
        // Laying a memo of a million characters out measures it many times over: that is what
        // the message names.
        {"a memo building a million characters on every row", QString(),
         QStringLiteral("the report's pages laid out more than 257 MB of text (1 pages made and 0 written"), 1000, QString(), QStringLiteral("[%1]").arg(million)},
        {"a memo with HTML tags building a million characters on every row", QString(),
         QStringLiteral("the report's pages laid out more than 257 MB of text (1 pages made and 0 written"), 1000, QString(),
         QStringLiteral("<b>[%1]</b>").arg(QString(million).replace(QStringLiteral("'xxxxxxxxxx'"), QStringLiteral("'xxxx xxxx '"))),
         {}, QStringLiteral(R"(AllowHTMLTags="True")")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        dir.write(QStringLiteral("hostile.fr3"), bandLayoutXml(c.memo, c.script, c.rows, c.bandEvent, c.memoAttributes).toUtf8());
        reporttest::MemoryProvider data;
        Report report;
        report.loadFromFile(dir.file(QStringLiteral("hostile.fr3")));
        report.setDataProvider(&data);
        report.setSilentMode(true);
        const QString pdf = dir.file(QStringLiteral("hostile.pdf"));
        const testsupport::HeapGrowth growth;
        {
            // The report's run joins the budget opened here (the limits of the case).
            const RunBudget::Scope budget(c.limits);
            EXPECT_THROW(report.exportPdf(pdf), EInOutError);
        }
        EXPECT_LT(growth.peak(), qint64(1) << 30);
        ASSERT_EQ(report.errors().size(), 1) << report.errorsText().toStdString();
        EXPECT_TRUE(report.errors().first().contains(c.expected)) << report.errors().first().toStdString();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("hostile.fr3")});
    }
}

// A character of a text changed in place makes nothing new: a text of 2,000 characters built a
// character at a time on each of 60 rows prints whole (each change was charged the whole text,
// 8 MB a row, and the run was refused for making more than 256 MB of texts). A text another
// variable shares is copied for its change, and that copy is counted as before.
TEST(LayoutLimits, ACharacterChangedInPlaceCostsOnlyWhatIsCopied) {
    ScopedFormatSettings settings(reporttest::testFormatSettings());
    const struct {
        const char* name;
        const char* change;   // run for i from 1 to 2000 on each row, s holding 2000 characters
        bool prints;
    } cases[] = {
        {"in place", "s[i] := Chr(65 + i mod 26)", true},
        {"in a copy of a shared text", "begin t := s; t[i] := 'y'; end", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString script = QStringLiteral("var s, t: String; i: Integer;\nprocedure P(Sender: TfrxComponent);\nbegin\n"
                                              "  SetLength(s, 2000);\n  for i := 1 to 2000 do %1;\nend;\nbegin end.")
                                   .arg(QLatin1String(c.change));
        Layout layout;
        layout.loadFromBytes(bandLayoutXml(QStringLiteral("[Line#] [Copy(s, 1, 3)][Copy(s, 1998, 3)]"), script, 60,
                                           QStringLiteral(R"(OnBeforePrint="P")")).toUtf8());
        reporttest::MemoryProvider data;
        ReportEngine engine(layout, data);
        const RunBudget::Scope budget;
        if (!c.prints) {
            EXPECT_FALSE(engine.prepare());
            EXPECT_TRUE(engine.errors().join(u'\n').contains(QStringLiteral("made or copied more than"))) << engine.errors().join(u'\n').toStdString();
            continue;
        }
        ASSERT_TRUE(engine.prepare()) << engine.errors().join(u'\n').toStdString();
        QStringList texts;
        for (const PreparedPage& page : engine.report().pages)
            for (const PageItem& item : page.items)
                if (const auto* t = std::get_if<TextItem>(&item)) texts << t->lines.join(u' ');
        EXPECT_EQ(texts.size(), 60);
        EXPECT_EQ(texts.value(59), QStringLiteral("60 BCDWXY"));
    }
}

// An expression error names the position: the text's own "%2" is not taken for a placeholder.
TEST(LayoutLimits, ExpressionErrorsNameTheirPosition) {
    try {
        parseExpression(QStringLiteral("<D.\"A\"> #q%2,2f"));
        ADD_FAILURE() << "no error";
    } catch (const EExpressionError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Expression \"<D.\"A\"> #q%2,2f\": unexpected \"#q%2,2f\" at position 9"));
    }
}
