// The events a layout stores beyond a band's and an object's print: a page the script builds
// (OnManualBuild), a master row's OnMasterDetail, the report's OnReportPrint; prepared over
// rows in memory, written to PDF and read back.
#include "ExprTestContext.h"
#include "PdfTools.h"
#include "ReportTestSupport.h"
#include "engine/ReportEngine.h"
#include "render/PdfOutput.h"
#include <gtest/gtest.h>

using namespace rpt;
using namespace Qt::StringLiterals;

namespace {

struct Rows : reporttest::MemoryProvider {
    Rows() {
        auto& d = add(u"D"_s, {{u"name"_s, QMetaType::QString}, {u"amount"_s, QMetaType::Double}});
        d.addRow({u"Anna"_s, 12.5});
        d.addRow({u"Bert"_s, 0.0});
        d.addRow({u"Cleo"_s, 30.0});
    }
};

// A report with dataset D, the report's and the page's attributes given, and bands, on paper
// paperHeight mm high.
QByteArray eventLayout(const QString& script, const QString& reportAttrs, const QString& pageAttrs, const QString& bands,
                       int paperHeight = 297) {
    return QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.9.3" ScriptLanguage="PascalScript" ScriptText.Text="%1" %2>
  <TfrxDataPage Name="Data" Height="1000" Left="0" Top="0" Width="1000">
    <TfrxDBDataset Name="D" UserName="D"/>
  </TfrxDataPage>
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="%5" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10" %3>
%4  </TfrxReportPage>
</TfrxReport>
)").arg(reporttest::attrText(script), reportAttrs, pageAttrs, bands, QString::number(paperHeight)).toUtf8();
}

// Each page's text (trimmed) of the PDF the prepared report writes.
QStringList pdfPages(const ReportEngine& engine, const QString& file) {
    writePdf(engine.report(), file);
    QStringList pages = reporttest::pdfText(file).split(u'\f');
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
    for (QString& page : pages) page = page.trimmed();
    return pages;
}

const QString kTitle = reporttest::bandXml(u"TfrxReportTitle"_s, u"Title1"_s, 0, u"The title"_s);
const QString kMaster = reporttest::bandXml(u"TfrxMasterData"_s, u"MasterData1"_s, 40, u"row [D.\"name\"]"_s,
                                            u"DataSet=\"D\" DataSetName=\"D\""_s);

}  // namespace

TEST(ScriptEvents, EventsRunWhereTheFormatRunsThem) {
    ScopedFormatSettings settings(reporttest::testFormatSettings());
    testsupport::TempDir dir;
    struct Case {
        const char* name;
        QString script, reportAttrs, pageAttrs, bands;
        QStringList pages;        // the text each page holds, in order
        QStringList absent;       // texts no page holds
    } cases[] = {
        // The script shows the rows it picks, in its own order, and breaks the page itself; the
        // title comes as on any page and the data band is not walked. The footer's total adds
        // up the rows shown, and starts again after the footer printed.
        {"manual build",
         u"procedure Page1OnManualBuild(Sender: TfrxComponent);\n"
         "begin\n"
         "  D.First;\n"
         "  while not D.Eof do begin\n"
         "    if <D.\"amount\"> > 0 then Engine.ShowBand(MasterData1);\n"
         "    D.Next;\n"
         "  end;\n"
         "  Engine.ShowBand(Footer1);\n"
         "  Engine.NewPage;\n"
         "  D.First;\n"
         "  Engine.ShowBand(MasterData1);\n"
         "  Engine.ShowBand(Footer1);\n"
         "end;\n"
         "begin end."_s,
         {}, u"OnManualBuild=\"Page1OnManualBuild\""_s,
         kTitle + kMaster + reporttest::bandXml(u"TfrxFooter"_s, u"Footer1"_s, 80, u"total [SUM(<D.\"amount\">, MasterData1)]"_s),
         {u"The title\\s+row Anna\\s+row Cleo\\s+total 42[.,]5\\s*$"_s, u"^\\s*row Anna\\s+total 12[.,]5\\s*$"_s},
         {u"row Bert"_s}},
        // After each master row, before its detail band: the detail shows what the event set.
        {"master detail",
         u"var detail: String;\n"
         "procedure MasterData1OnMasterDetail(Sender: TfrxComponent);\n"
         "begin\n"
         "  detail := 'details of ' + <D.\"name\">;\n"
         "end;\n"
         "begin detail := 'none'; end."_s,
         {}, {},
         reporttest::bandXml(u"TfrxMasterData"_s, u"MasterData1"_s, 40, u"row [D.\"name\"]"_s,
                             u"DataSet=\"D\" DataSetName=\"D\" OnMasterDetail=\"MasterData1OnMasterDetail\""_s)
             + reporttest::bandXml(u"TfrxDetailData"_s, u"DetailData1"_s, 80, u"[detail]"_s, u"RowCount=\"1\""_s),
         {u"row Anna\\s+details of Anna\\s+row Bert\\s+details of Bert\\s+row Cleo\\s+details of Cleo\\s*$"_s},
         {u"none"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout;
        layout.loadFromBytes(eventLayout(c.script, c.reportAttrs, c.pageAttrs, c.bands));
        Rows rows;
        ReportEngine engine(layout, rows);
        if (!engine.prepare()) {
            ADD_FAILURE() << engine.errors().join(u'\n').toStdString();
            continue;
        }
        EXPECT_TRUE(engine.warnings().isEmpty()) << engine.warnings().join(u'\n').toStdString();
        const QString file = dir.path() + u"/events.pdf"_s;
        writePdf(engine.report(), file);
        QStringList pages = reporttest::pdfText(file).split(u'\f');
        if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
        if (pages.size() != c.pages.size()) {
            ADD_FAILURE() << "pages: " << pages.size() << "\n" << pages.join(u"\n----\n"_s).toStdString();
            continue;
        }
        for (qsizetype i = 0; i < pages.size(); ++i)
            EXPECT_TRUE(QRegularExpression(c.pages[i]).match(pages[i].trimmed()).hasMatch())
                << "page " << i + 1 << ":\n" << pages[i].toStdString();
        for (const QString& text : c.absent) EXPECT_FALSE(pages.join(u'\n').contains(text)) << text.toStdString();
    }
}

// OnReportPrint runs as the prepared pages go to a printer, after they are made: a report that
// names it (the designer stores its default name whether the script has the routine or not)
// prepares as without it, and is not told that an event was left out. An event the run does
// not run still says so.
TEST(ScriptEvents, ReportPrintLeavesThePreparedPagesAsTheyAre) {
    ScopedFormatSettings settings(reporttest::testFormatSettings());
    struct Case {
        const char* name;
        QString reportAttrs, pageAttrs;
        QString warning;   // a part of the one warning, or empty for none
    } cases[] = {
        {"routine the script lacks", u"OnReportPrint=\"Report1OnReportPrint\""_s, {}, {}},
        {"routine of the script", u"OnReportPrint=\"Printed\""_s, {}, {}},
        {"an event not run", {}, u"OnClick=\"Printed\" OnDeactivate=\"Printed\""_s, u"its OnDeactivate event (\"Printed\") is not run"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout;
        layout.loadFromBytes(eventLayout(u"procedure Printed(Sender: TfrxComponent);\nbegin Title1Text.Text := 'changed'; end;\nbegin end."_s,
                                         c.reportAttrs, c.pageAttrs, kTitle + kMaster));
        Rows rows;
        ReportEngine engine(layout, rows);
        ASSERT_TRUE(engine.prepare()) << engine.errors().join(u'\n').toStdString();
        if (c.warning.isEmpty()) EXPECT_TRUE(engine.warnings().isEmpty()) << engine.warnings().join(u'\n').toStdString();
        else EXPECT_TRUE(engine.warnings().size() == 1 && engine.warnings().first().contains(c.warning)) << engine.warnings().join(u'\n').toStdString();
        const QString text = pageText(engine.report().pages.at(0)).join(u'\n');
        EXPECT_TRUE(text.contains(u"The title"_s) && text.contains(u"row Cleo"_s)) << text.toStdString();
    }
}

// What a script sets on a band (its keeps, child band, Condition, Filter) or a view (its field,
// expression and how its text holds expressions) holds for the band's or view's next print, here
// the one whose OnBeforePrint set it, as the band's other settings do. Paper of 100 mm holds
// 302 px between its margins: a 280 px title leaves room for one 16 px band.
TEST(ScriptEvents, PropertiesAScriptSetsHoldForThatPrint) {
    ScopedFormatSettings settings(reporttest::testFormatSettings());
    testsupport::TempDir dir;
    const QString onBefore = u"OnBeforePrint=\"RowBefore\""_s;
    const QString master = reporttest::bandXml(u"TfrxMasterData"_s, u"MasterData1"_s, 300, u"row [D.\"name\"]"_s,
                                               u"DataSet=\"D\" DataSetName=\"D\" "_s + onBefore);
    const QString child = reporttest::bandXml(u"TfrxChild"_s, u"Child1"_s, 400, u"child [D.\"name\"]"_s);
    const auto title = [](int height) { return reporttest::bandXml(u"TfrxReportTitle"_s, u"Title1"_s, 0, u"The title"_s, {}, height); };
    const auto routine = [](const QString& body) { return u"procedure RowBefore(Sender: TfrxComponent);\nbegin\n"_s + body + u"\nend;\nbegin end."_s; };
    struct Case {
        const char* name;
        QString script, bands;
        int paperHeight;
        QStringList pages;   // a pattern for each page's text, in order
    } cases[] = {
        {"keep child", routine(u"MasterData1.KeepChild := True;"_s),
         title(280) + reporttest::bandXml(u"TfrxMasterData"_s, u"MasterData1"_s, 300, u"row [D.\"name\"]"_s,
                                          u"DataSet=\"D\" DataSetName=\"D\" Child=\"Child1\" "_s + onBefore) + child,
         100, {u"^The title$"_s, u"^row Anna\\s+child Anna\\s+row Bert\\s+child Bert\\s+row Cleo\\s+child Cleo$"_s}},
        {"keep together", routine(u"MasterData1.KeepTogether := True;"_s),
         title(280) + reporttest::bandXml(u"TfrxMasterData"_s, u"MasterData1"_s, 300, u"row [D.\"name\"]"_s,
                                          u"DataSet=\"D\" DataSetName=\"D\" Child=\"Child1\" "_s + onBefore) + child,
         100, {u"^The title$"_s, u"^row Anna\\s+child Anna\\s+row Bert\\s+child Bert\\s+row Cleo\\s+child Cleo$"_s}},
        // The last row goes with the footer that does not fit below it.
        {"keep footer", routine(u"MasterData1.KeepFooter := True;"_s),
         title(250) + master + reporttest::bandXml(u"TfrxFooter"_s, u"Footer1"_s, 500, u"the end"_s), 100,
         {u"^The title\\s+row Anna\\s+row Bert$"_s, u"^row Cleo\\s+the end$"_s}},
        {"child", routine(u"if <D.\"name\"> = 'Bert' then MasterData1.Child := 'Child1' else MasterData1.Child := '';"_s),
         master + child, 297, {u"^row Anna\\s+row Bert\\s+child Bert\\s+row Cleo$"_s}},
        // The rows read after the Filter was set are left out by it.
        {"filter", routine(u"MasterData1.Filter := '<D.\"amount\"> > 20';"_s), master, 297, {u"^row Anna\\s+row Cleo$"_s}},
        // The next row's group value is the new Condition's: Bert and Cleo are one group.
        {"condition", routine(u"GroupHeader1.Condition := '''one group''';"_s),
         reporttest::bandXml(u"TfrxGroupHeader"_s, u"GroupHeader1"_s, 200, u"group [D.\"name\"]"_s, u"Condition=\"D.&quot;name&quot;\""_s)
             + master,
         297, {u"^group Anna\\s+row Anna\\s+group Bert\\s+row Bert\\s+row Cleo$"_s}},
        {"data field", routine(u"if <D.\"name\"> = 'Bert' then MasterData1Text.DataField := 'amount';"_s),
         reporttest::bandXml(u"TfrxMasterData"_s, u"MasterData1"_s, 300, u"unbound"_s, u"DataSet=\"D\" DataSetName=\"D\" "_s + onBefore)
             .replace(u"Text=\"unbound\""_s, u"DataSet=\"D\" DataSetName=\"D\" DataField=\"name\" Text=\"\""_s),
         297, {u"^Anna\\s+0\\s+30$"_s}},
        {"allow expressions", routine(u"if <D.\"name\"> = 'Bert' then MasterData1Text.AllowExpressions := False;"_s), master, 297,
         {u"^row Anna\\s+row \\[D.\"name\"\\]\\s+row \\[D.\"name\"\\]$"_s}},
        {"expression delimiters", routine(u"if <D.\"name\"> = 'Bert' then MasterData1Text.ExpressionDelimiters := '<%,%>';"_s),
         reporttest::bandXml(u"TfrxMasterData"_s, u"MasterData1"_s, 300, u"x [1+1] <%2+2%>"_s, u"DataSet=\"D\" DataSetName=\"D\" "_s + onBefore),
         297, {u"^x 2 <%2\\+2%>\\s+x \\[1\\+1\\] 4\\s+x \\[1\\+1\\] 4$"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout;
        layout.loadFromBytes(eventLayout(c.script, {}, {}, c.bands, c.paperHeight));
        Rows rows;
        ReportEngine engine(layout, rows);
        if (!engine.prepare()) {
            ADD_FAILURE() << engine.errors().join(u'\n').toStdString();
            continue;
        }
        const QStringList pages = pdfPages(engine, dir.path() + u"/edits.pdf"_s);
        if (pages.size() != c.pages.size()) {
            ADD_FAILURE() << "pages: " << pages.size() << "\n" << pages.join(u"\n----\n"_s).toStdString();
            continue;
        }
        for (qsizetype i = 0; i < pages.size(); ++i)
            EXPECT_TRUE(QRegularExpression(c.pages[i]).match(pages[i]).hasMatch()) << "page " << i + 1 << ":\n" << pages[i].toStdString();
    }
}

// Engine.CurLine is the line of the row printing; Engine.CurX set moves the bands placed after
// it across, here from Bert's row on.
TEST(ScriptEvents, EngineLineAndPlaceAcross) {
    ScopedFormatSettings settings(reporttest::testFormatSettings());
    testsupport::TempDir dir;
    Layout layout;
    layout.loadFromBytes(eventLayout(u"procedure RowBefore(Sender: TfrxComponent);\nbegin\n"
                                     "  MasterData1Text.Text := 'row ' + IntToStr(Engine.CurLine) + ' [D.\"name\"]';\n"
                                     "  if <D.\"name\"> = 'Bert' then Engine.CurX := 200;\nend;\nbegin end."_s,
                                     {}, {}, reporttest::bandXml(u"TfrxMasterData"_s, u"MasterData1"_s, 40, u"row"_s,
                                                                 u"DataSet=\"D\" DataSetName=\"D\" OnBeforePrint=\"RowBefore\""_s)));
    Rows rows;
    ReportEngine engine(layout, rows);
    ASSERT_TRUE(engine.prepare()) << engine.errors().join(u'\n').toStdString();
    const QString file = dir.path() + u"/across.pdf"_s;
    EXPECT_TRUE(QRegularExpression(u"^row 1 Anna\\s+row 2 Bert\\s+row 3 Cleo$"_s).match(pdfPages(engine, file).value(0)).hasMatch())
        << pdfPages(engine, file).value(0).toStdString();
    const QList<reporttest::Word> words = reporttest::pageWords(file);
    const double anna = reporttest::wordBox(words, u"Anna"_s).left();
    EXPECT_NEAR(reporttest::wordBox(words, u"Bert"_s).left() - anna, 200, 1);
    EXPECT_NEAR(reporttest::wordBox(words, u"Cleo"_s).left() - anna, 200, 1);
}

// A band of another report page that the script shows adds up the rows of this page: unnamed,
// its first master band's; named, the band it names.
TEST(ScriptEvents, ABandOfAnotherPageAddsUpThisPagesRows) {
    ScopedFormatSettings settings(reporttest::testFormatSettings());
    testsupport::TempDir dir;
    const QString otherPage = u"  </TfrxReportPage>\n  <TfrxReportPage Name=\"Page2\" Visible=\"False\">\n"_s
        + reporttest::bandXml(u"TfrxReportSummary"_s, u"Total2"_s, 0,
                              u"sum [SUM(<D.\"amount\">)] of [SUM(<D.\"amount\">, MasterData1)] rows [COUNT(MasterData1)]"_s);
    Layout layout;
    layout.loadFromBytes(eventLayout(u"procedure FooterAfter(Sender: TfrxComponent);\nbegin\n  Engine.ShowBand(Total2);\nend;\nbegin end."_s,
                                     {}, {},
                                     kMaster + reporttest::bandXml(u"TfrxFooter"_s, u"Footer1"_s, 80, u"the end"_s, u"OnAfterPrint=\"FooterAfter\""_s)
                                         + otherPage));
    Rows rows;
    ReportEngine engine(layout, rows);
    ASSERT_TRUE(engine.prepare()) << engine.errors().join(u'\n').toStdString();
    const QStringList pages = pdfPages(engine, dir.path() + u"/other.pdf"_s);
    ASSERT_EQ(pages.size(), 1) << pages.join(u"\n----\n"_s).toStdString();
    EXPECT_TRUE(QRegularExpression(u"^row Anna\\s+row Bert\\s+row Cleo\\s+the end\\s+sum 42[.,]5 of 42[.,]5 rows 3$"_s).match(pages[0]).hasMatch())
        << pages[0].toStdString();
}

// A band of another report page that the script shows by a name it computes adds up the rows of
// this page as one the call names does.
TEST(ScriptEvents, ABandShownByAComputedNameAddsUpThisPagesRows) {
    ScopedFormatSettings settings(reporttest::testFormatSettings());
    testsupport::TempDir dir;
    const QString otherPage = u"  </TfrxReportPage>\n  <TfrxReportPage Name=\"Page2\" Visible=\"False\">\n"_s
        + reporttest::bandXml(u"TfrxReportSummary"_s, u"Total2"_s, 0,
                              u"sum [SUM(<D.\"amount\">)] of [SUM(<D.\"amount\">, MasterData1)] rows [COUNT(MasterData1)]"_s);
    const struct {
        const char* name;
        QString body;
    } cases[] = {
        {"text variable", u"var B: String;\nbegin\n  B := 'Total' + IntToStr(2);\n  Engine.ShowBand(B);\nend;"_s},
        {"object variable", u"var B: TfrxBand;\nbegin\n  B := Total2;\n  Engine.ShowBand(B);\nend;"_s},
        {"routine", u"  function Shown(I: Integer): String;\n  begin\n    Result := 'Total' + IntToStr(I);\n  end;\n"
                    "begin\n  Engine.ShowBand(Shown(2));\nend;"_s},
        {"found object", u"var I: Integer;\nbegin\n  I := 2;\n  if Report.FindObject('Total9') = nil then\n"
                         "    Engine.ShowBand(TfrxBand(Report.FindObject('Total' + IntToStr(I))));\nend;"_s},
        {"with", u"begin\n  with Engine do ShowBand(Total2);\nend;"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout;
        layout.loadFromBytes(eventLayout(u"procedure FooterAfter(Sender: TfrxComponent);\n"_s + c.body + u"\nbegin end."_s, {}, {},
                                         kMaster + reporttest::bandXml(u"TfrxFooter"_s, u"Footer1"_s, 80, u"the end"_s, u"OnAfterPrint=\"FooterAfter\""_s)
                                             + otherPage));
        Rows rows;
        ReportEngine engine(layout, rows);
        if (!engine.prepare()) {
            ADD_FAILURE() << engine.errors().join(u'\n').toStdString();
            continue;
        }
        const QStringList pages = pdfPages(engine, dir.path() + u"/computed.pdf"_s);
        EXPECT_TRUE(pages.size() == 1 && QRegularExpression(u"^row Anna\\s+row Bert\\s+row Cleo\\s+the end\\s+sum 42[.,]5 of 42[.,]5 rows 3$"_s).match(pages[0]).hasMatch())
            << pages.join(u"\n----\n"_s).toStdString();
    }
}
