// Layouts that use display formats inside the brackets and scripts that drive the engine (two
// passes, Engine.ShowBand and FreeSpace, memo lines, Set/Get, arrays, records, with), prepared
// over PostgreSQL and read back from the PDF; and the limits that end a stored layout's run with
// a clear error instead of a crash or a run of minutes.
#include "ExprTestContext.h"
#include "PdfTools.h"
#include "ReportDbTest.h"
#include "ReportTestSupport.h"
#include "engine/ReportEngine.h"
#include "render/PdfOutput.h"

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

QString escapeAttr(QString s) {
    return s.replace(QLatin1Char('&'), QLatin1String("&#38;")).replace(QLatin1Char('"'), QLatin1String("&#34;"))
        .replace(QLatin1Char('<'), QLatin1String("&#60;")).replace(QLatin1Char('>'), QLatin1String("&#62;"))
        .replace(QLatin1Char('\n'), QLatin1String("&#13;&#10;"));
}

// A page with one band of RowCount rows and one memo, and the script given.
std::unique_ptr<Layout> bandLayout(const QString& memo, const QString& script, int rowCount, const QString& bandEvent = {}) {
    const QString xml = QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.9.3" ScriptLanguage="PascalScript" ScriptText.Text="%1">
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
    <TfrxMasterData Name="MasterData1" Height="20" Left="0" Top="40" Width="700" RowCount="%3" %4>
      <TfrxMemoView Name="Memo1" Left="0" Top="0" Width="600" Height="18" Font.Height="-13" Font.Name="Arial" Text="%2"/>
    </TfrxMasterData>
  </TfrxReportPage>
</TfrxReport>
)").arg(escapeAttr(script), escapeAttr(memo)).arg(rowCount).arg(bandEvent);
    auto l = std::make_unique<Layout>();
    l->loadFromBytes(xml.toUtf8());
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
        {"a long chain in a memo", QStringLiteral("[1") + QStringLiteral("+1").repeated(5000) + QStringLiteral("]"), {}, 1, {}, 0,
         QStringLiteral("nested more than 256 levels deep")},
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
