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

// A report with dataset D, the report's and the page's attributes given, and bands.
QByteArray eventLayout(const QString& script, const QString& reportAttrs, const QString& pageAttrs, const QString& bands) {
    return QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.9.3" ScriptLanguage="PascalScript" ScriptText.Text="%1" %2>
  <TfrxDataPage Name="Data" Height="1000" Left="0" Top="0" Width="1000">
    <TfrxDBDataset Name="D" UserName="D"/>
  </TfrxDataPage>
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10" %3>
%4  </TfrxReportPage>
</TfrxReport>
)").arg(reporttest::attrText(script), reportAttrs, pageAttrs, bands).toUtf8();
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
        {"routine the script lacks", u"OnReportPrint=\"frxReportOnReportPrint\""_s, {}, {}},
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
