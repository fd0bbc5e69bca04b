// A report page's own events and settings: OnBeforePrint and OnAfterPrint as each of its pages
// starts and ends, a page that is hidden or empty printing nothing, pages that grow to hold
// their content (EndlessHeight, EndlessWidth), margins mirrored on even pages, OnStopReport,
// and the one warning for each stored event that a run does not run. Checked in the PDF's text
// with positions and its page count and sizes.
#include "ExprTestContext.h"
#include "PdfTools.h"
#include "PreparedLayoutTest.h"
#include "ReportTestSupport.h"
#include "engine/ReportEngine.h"
#include "render/PdfOutput.h"
#include <gtest/gtest.h>
#include <algorithm>

using namespace rpt;
using namespace Qt::StringLiterals;

namespace {

QByteArray report(const QString& script, const QString& pages, const QString& reportAttrs = {}) {
    return (u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\" ScriptLanguage=\"PascalScript\" ScriptText.Text=\""_s
            + reporttest::attrText(script) + u"\" "_s + reportAttrs + u">\n"_s + pages + u"</TfrxReport>\n"_s).toUtf8();
}

// An A4 report page with 10 mm margins unless attrs say otherwise.
QString page(const QString& name, const QString& bands, const QString& attrs = {}) {
    QString margins = u"LeftMargin=\"10\" RightMargin=\"10\" "_s;
    if (attrs.contains(u"LeftMargin"_s)) margins.clear();
    return u"<TfrxReportPage Name=\""_s + name + u"\" PaperWidth=\"210\" PaperHeight=\"297\" "_s + margins
           + u"TopMargin=\"10\" BottomMargin=\"10\" "_s + attrs + u">\n"_s + bands + u"</TfrxReportPage>\n"_s;
}

// A band of one memo; rows > 0 makes it a master data band of that many rows.
QString band(const QString& cls, const QString& name, double top, double height, const QString& text, const QString& attrs = {}) {
    return u"<%1 Name=\"%2\" Left=\"0\" Top=\"%3\" Width=\"700\" Height=\"%4\" %5>\n"
           "<TfrxMemoView Name=\"%2Memo\" Left=\"0\" Top=\"0\" Width=\"400\" Height=\"%4\" Font.Height=\"-13\" Font.Name=\"Arial\" Text=\"%6\"/>\n</%1>\n"_s
        .arg(cls, name).arg(top).arg(height).arg(attrs, reporttest::attrText(text));
}

class PageEventsTest : public reporttest::PreparedLayoutTest {
protected:
    // pdfinfo's page count and the size of each page in points.
    static int pdfPages(const QString& file) {
        const QString info = reporttest::runTool(u"pdfinfo"_s, {file}).out;
        return QRegularExpression(u"Pages:\\s+(\\d+)"_s).match(info).captured(1).toInt();
    }
    static QSizeF pdfPageSize(const QString& file, int page) {
        const QString p = QString::number(page);
        const QString info = reporttest::runTool(u"pdfinfo"_s, {u"-f"_s, p, u"-l"_s, p, file}).out;
        const auto m = QRegularExpression(u"Page\\s+%1 size:\\s+([\\d.]+) x ([\\d.]+)"_s.arg(page)).match(info);
        return QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
    }
    static bool hasWord(const QList<reporttest::Word>& words, const QString& text) {
        return std::any_of(words.begin(), words.end(), [&](const reporttest::Word& w) { return w.text == text; });
    }
};

constexpr double kPtPerMm = 72.0 / 25.4;

}  // namespace

// An invoice whose page hides a band of notes from its OnBeforePrint: the notes would fill two
// more pages; hidden before the page starts, the invoice is one page and reads "1/1".
TEST_F(PageEventsTest, PageOnBeforePrintHidesABandBeforeThePageStarts) {
    const QString script = uR"(procedure Page1OnBeforePrint(Sender: TfrxComponent);
begin
  Notes.Visible := False;
end;
begin
end.)"_s;
    const QString bands = band(u"TfrxReportTitle"_s, u"Title"_s, 0, 30, u"Invoice 17"_s)
                          + band(u"TfrxMasterData"_s, u"Items"_s, 40, 20, u"item [Line#]"_s, u"RowCount=\"3\""_s)
                          + band(u"TfrxMasterData"_s, u"Notes"_s, 80, 20, u"note [Line#]"_s, u"RowCount=\"110\""_s)
                          + band(u"TfrxPageFooter"_s, u"Footer"_s, 200, 20, u"[Page#]/[TotalPages#]"_s);
    for (const bool withEvent : {true, false}) {
        SCOPED_TRACE(withEvent);
        const QString attrs = withEvent ? u"OnBeforePrint=\"Page1OnBeforePrint\""_s : QString();
        ASSERT_TRUE(prepare(report(script, page(u"Page1"_s, bands, attrs)))) << errorText().toStdString();
        EXPECT_TRUE(warnings_.isEmpty()) << errorText().toStdString();
        const QString file = pdf();
        const QString text = reporttest::pdfText(file);
        if (withEvent) {
            EXPECT_EQ(pdfPages(file), 1);
            EXPECT_TRUE(text.contains(u"1/1"_s)) << text.toStdString();
            EXPECT_FALSE(text.contains(u"note"_s)) << text.toStdString();
            EXPECT_TRUE(text.contains(u"item 3"_s)) << text.toStdString();
        } else {
            EXPECT_EQ(pdfPages(file), 3);
            EXPECT_TRUE(text.contains(u"3/3"_s)) << text.toStdString();
        }
    }
}

// OnBeforePrint runs as each page of the report page starts (before its header), OnAfterPrint
// as each ends (after its footer): the header of page n has seen n starts and n - 1 ends.
// OnStopReport runs after the last page.
TEST_F(PageEventsTest, PageEventsRunAsEachPageStartsAndEnds) {
    const QString script = uR"(var begun, ended: Integer;
procedure PageStarts(Sender: TfrxComponent);
begin
  begun := begun + 1;
end;
procedure PageEnds(Sender: TfrxComponent);
begin
  ended := ended + 1;
end;
procedure ReportStops(Sender: TfrxComponent);
begin
  Engine.NewPage;
end;
begin
end.)"_s;
    const QString bands = band(u"TfrxPageHeader"_s, u"Header"_s, 0, 20, u"started [begun] ended [ended]"_s)
                          + band(u"TfrxMasterData"_s, u"Rows"_s, 40, 20, u"row [Line#]"_s, u"RowCount=\"110\""_s);
    const QString pageAttrs = u"OnBeforePrint=\"PageStarts\" OnAfterPrint=\"PageEnds\""_s;
    ASSERT_TRUE(prepare(report(script, page(u"Page1"_s, bands, pageAttrs)))) << errorText().toStdString();
    const QString file = pdf();
    ASSERT_EQ(pdfPages(file), 3);
    for (int p = 1; p <= 3; ++p) {
        const QList<reporttest::Word> words = reporttest::pdfWordBoxes(file, p);
        ASSERT_GE(words.size(), 4);
        QStringList header;
        for (int i = 0; i < 4; ++i) header << words[i].text;
        EXPECT_EQ(header.join(u' '), u"started %1 ended %2"_s.arg(p).arg(p - 1));
    }
    // OnStopReport runs: the page break it asks for ends the run with an error naming it, as
    // no page is open then.
    ASSERT_FALSE(prepare(report(script, page(u"Page1"_s, bands, pageAttrs), u"OnStopReport=\"ReportStops\""_s)));
    EXPECT_TRUE(errors_.join(u'\n').contains(u"ReportStops"_s)) << errorText().toStdString();
    EXPECT_TRUE(errors_.join(u'\n').contains(u"cannot break a page"_s)) << errorText().toStdString();
    // A page's own event that breaks the page would start pages without end: an error too.
    const QString breaking = uR"(procedure PageStarts(Sender: TfrxComponent);
begin
  Engine.NewPage;
end;
begin
end.)"_s;
    ASSERT_FALSE(prepare(report(breaking, page(u"Page1"_s, bands, u"OnBeforePrint=\"PageStarts\""_s))));
    EXPECT_TRUE(errors_.join(u'\n').contains(u"PageStarts"_s)) << errorText().toStdString();
}

// A report page hidden in the layout, or by its own OnBeforePrint, prints nothing; the pages
// around it print, and its objects are told why they were not drawn.
TEST_F(PageEventsTest, HiddenPagesDoNotPrint) {
    const QString script = uR"(procedure ThirdStarts(Sender: TfrxComponent);
begin
  Third.Visible := False;
end;
begin
end.)"_s;
    const QString pages = page(u"First"_s, band(u"TfrxReportTitle"_s, u"T1"_s, 0, 20, u"first page"_s))
                          + page(u"Second"_s, band(u"TfrxReportTitle"_s, u"T2"_s, 0, 20, u"second page"_s), u"Visible=\"False\""_s)
                          + page(u"Third"_s, band(u"TfrxReportTitle"_s, u"T3"_s, 0, 20, u"third page"_s), u"OnBeforePrint=\"ThirdStarts\""_s)
                          + page(u"Fourth"_s, band(u"TfrxReportTitle"_s, u"T4"_s, 0, 20, u"fourth page [Page#]"_s));
    ASSERT_TRUE(prepare(report(script, pages))) << errorText().toStdString();
    EXPECT_TRUE(warnings_.isEmpty()) << errorText().toStdString();
    const QString file = pdf();
    ASSERT_EQ(pdfPages(file), 2);
    const QString text = reporttest::pdfText(file);
    EXPECT_TRUE(text.contains(u"first page"_s));
    EXPECT_TRUE(text.contains(u"fourth page 2"_s)) << text.toStdString();
    EXPECT_FALSE(text.contains(u"second"_s));
    EXPECT_FALSE(text.contains(u"third"_s));
}

// PrintIfEmpty False: a page whose master data band has no rows prints nothing; one with rows
// prints, and so does an empty one that leaves PrintIfEmpty as it is.
TEST_F(PageEventsTest, PrintIfEmptyLeavesOutAPageWithoutRows) {
    data_.add(u"Lines"_s, {FieldInfo{u"name"_s, QMetaType::QString}});
    data_.add(u"Empty"_s, {FieldInfo{u"name"_s, QMetaType::QString}});
    data_.rows(u"Lines"_s).addRow({u"alpha"_s});
    struct Case {
        const char* dataset;
        const char* printIfEmpty;
        int pages;
    };
    const Case cases[] = {{"Empty", "False", 1}, {"Lines", "False", 2}, {"Empty", "True", 2}, {"Empty", nullptr, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dataset) + " " + (c.printIfEmpty ? c.printIfEmpty : "-"));
        const QString ds = QString::fromLatin1(c.dataset);
        const QString attrs = c.printIfEmpty ? u"PrintIfEmpty=\"%1\""_s.arg(QLatin1String(c.printIfEmpty)) : QString();
        const QString second = band(u"TfrxReportTitle"_s, u"T2"_s, 0, 20, u"list title"_s)
                               + band(u"TfrxMasterData"_s, u"M2"_s, 40, 20, u"[%1.\"name\"]"_s.arg(ds),
                                      u"DataSet=\"%1\" DataSetName=\"%1\""_s.arg(ds));
        ASSERT_TRUE(prepare(report(u""_s, page(u"Cover"_s, band(u"TfrxReportTitle"_s, u"T1"_s, 0, 20, u"cover"_s))
                                             + page(u"List"_s, second, attrs)))) << errorText().toStdString();
        const QString file = pdf();
        EXPECT_EQ(pdfPages(file), c.pages);
        EXPECT_EQ(reporttest::pdfText(file).contains(u"list title"_s), c.pages == 2);
    }
}

// EndlessHeight: 150 rows of 20 px (some 800 mm) on one page that grows to hold them, the
// footer right below the last row; without it they take three pages. The page never grows
// past what PDF readers take (5080 mm): 1200 rows break onto a second page.
TEST_F(PageEventsTest, EndlessHeightGrowsThePageToHoldItsBands) {
    const auto layout = [&](int rows, bool endless) {
        const QString bands = band(u"TfrxMasterData"_s, u"Rows"_s, 40, 20, u"row [Line#]"_s, u"RowCount=\"%1\""_s.arg(rows))
                              + band(u"TfrxPageFooter"_s, u"Footer"_s, 200, 20, u"footer [Page#]"_s);
        return report(u""_s, page(u"Page1"_s, bands, endless ? u"EndlessHeight=\"True\""_s : QString()));
    };
    ASSERT_TRUE(prepare(layout(150, false))) << errorText().toStdString();
    EXPECT_EQ(pdfPages(pdf()), 3);
    ASSERT_TRUE(prepare(layout(150, true))) << errorText().toStdString();
    const QString file = pdf();
    ASSERT_EQ(pdfPages(file), 1);
    const QSizeF size = pdfPageSize(file, 1);
    EXPECT_NEAR(size.width(), 210 * kPtPerMm, 1);
    // 10 mm top margin, 150 rows, the footer and the 10 mm bottom margin.
    const double wantHeight = (20 + pixelsToMm(150 * 20 + 20)) * kPtPerMm;
    EXPECT_NEAR(size.height(), wantHeight, 1);
    const QList<reporttest::Word> words = reporttest::pdfWordBoxes(file, 1);
    double lastRow = 0, footer = 0;
    for (int i = 0; i + 1 < words.size(); ++i) {
        if (words[i].text == u"row"_s && words[i + 1].text == u"150"_s) lastRow = words[i].box.top();
        if (words[i].text == u"footer"_s) footer = words[i].box.top();
    }
    EXPECT_NEAR(lastRow, (10 + pixelsToMm(149 * 20)) * kPtPerMm, 3);
    EXPECT_NEAR(footer - lastRow, 20 * 72.0 / 96.0, 1);
    ASSERT_TRUE(prepare(layout(1200, true))) << errorText().toStdString();
    const QString big = pdf();
    EXPECT_EQ(pdfPages(big), 2);
    EXPECT_LE(pdfPageSize(big, 1).height(), 5080 * kPtPerMm + 1);
}

// EndlessWidth: a page grows across to hold an object standing past its right edge, with the
// right margin beside it; it stays as designed where everything fits.
TEST_F(PageEventsTest, EndlessWidthGrowsThePageToHoldItsWidestObject) {
    const QString wide = u"<TfrxReportTitle Name=\"T\" Left=\"0\" Top=\"0\" Width=\"1200\" Height=\"20\">\n"
                         "<TfrxMemoView Name=\"Far\" Left=\"900\" Top=\"0\" Width=\"300\" Height=\"20\" Font.Height=\"-13\" Font.Name=\"Arial\" Text=\"far right\"/>\n"
                         "</TfrxReportTitle>\n"_s;
    ASSERT_TRUE(prepare(report(u""_s, page(u"Page1"_s, wide, u"EndlessWidth=\"True\""_s)))) << errorText().toStdString();
    const QString file = pdf();
    EXPECT_NEAR(pdfPageSize(file, 1).width(), (10 + pixelsToMm(1200) + 10) * kPtPerMm, 1);
    EXPECT_NEAR(pdfPageSize(file, 1).height(), 297 * kPtPerMm, 1);
    EXPECT_TRUE(hasWord(reporttest::pdfWordBoxes(file, 1), u"far"_s));
    ASSERT_TRUE(prepare(report(u""_s, page(u"Page1"_s, band(u"TfrxReportTitle"_s, u"T"_s, 0, 20, u"near"_s), u"EndlessWidth=\"True\""_s))));
    EXPECT_NEAR(pdfPageSize(pdf(), 1).width(), 210 * kPtPerMm, 1);
}

// MirrorMargins: odd pages have the left margin on the left, even pages the right one.
TEST_F(PageEventsTest, MirrorMarginsSwapTheSideMarginsOnEvenPages) {
    const QString bands = band(u"TfrxMasterData"_s, u"Rows"_s, 0, 20, u"row [Line#]"_s, u"RowCount=\"120\""_s);
    for (const bool mirror : {true, false}) {
        SCOPED_TRACE(mirror);
        const QString attrs = u"LeftMargin=\"30\" RightMargin=\"12\" "_s + (mirror ? u"MirrorMargins=\"True\""_s : QString());
        ASSERT_TRUE(prepare(report(u""_s, page(u"Page1"_s, bands, attrs)))) << errorText().toStdString();
        const QString file = pdf();
        ASSERT_EQ(pdfPages(file), 3);
        for (int p = 1; p <= 3; ++p) {
            const QList<reporttest::Word> words = reporttest::pdfWordBoxes(file, p);
            ASSERT_FALSE(words.isEmpty());
            // The memo's text starts 2 px (its GapX) inside the margin.
            const double margin = (mirror && p % 2 == 0) ? 12 : 30;
            EXPECT_NEAR(words[0].box.left(), (margin + pixelsToMm(2)) * kPtPerMm, 1.5) << "page " << p;
        }
    }
}

// MirrorMode: even pages have the side margins the other way round and each band's objects
// mirrored across the band, an object as far from its right edge as it stands from its left
// (its text read as ever); a band with AllowMirrorMode False keeps its objects where they are.
TEST_F(PageEventsTest, MirrorModeMirrorsMarginsAndObjectsOnEvenPages) {
    const struct {
        const char* what;
        const char* pageAttrs;
        const char* bandAttrs;
        double evenLeft;   // where page 2's text starts, in layout pixels from the paper's edge
    } cases[] = {
        {"mirrored", "MirrorMode=\"1\"", "", mmToPixels(12) + 700 - 400 + 2},
        {"a band that does not take part", "MirrorMode=\"1\"", "AllowMirrorMode=\"False\"", mmToPixels(12) + 2},
        {"not mirrored", "MirrorMode=\"0\"", "", mmToPixels(30) + 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString bands = band(u"TfrxMasterData"_s, u"Rows"_s, 0, 20, u"row [Line#]"_s, u"RowCount=\"120\" "_s + QString::fromUtf8(c.bandAttrs));
        ASSERT_TRUE(prepare(report(u""_s, page(u"Page1"_s, bands, u"LeftMargin=\"30\" RightMargin=\"12\" "_s + QString::fromUtf8(c.pageAttrs)))))
            << errorText().toStdString();
        const QString file = pdf();
        ASSERT_EQ(pdfPages(file), 3);
        for (int p = 1; p <= 3; ++p) {
            const QList<reporttest::Word> words = reporttest::pdfWordBoxes(file, p);
            ASSERT_FALSE(words.isEmpty());
            const double left = p % 2 == 0 ? c.evenLeft : mmToPixels(30) + 2;
            EXPECT_NEAR(words[0].box.left() / kPtPerMm, pixelsToMm(left), 0.4) << "page " << p;
            EXPECT_EQ(words[0].text, u"row"_s) << "page " << p;
        }
        EXPECT_TRUE(warnings_.filter(u"Mirror"_s).isEmpty()) << warnings_.join(u'\n').toStdString();
    }
}

// Events the run does not run are named once each, whatever the number of rows, objects
// printed or passes (a band's OnAfterCalcHeight runs, and is not named); events of the preview's pointer and the
// report's OnReportPrint (run as pages go to a printer) have no effect on output and are not
// warned about, nor are the events of dialog pages (which are not shown, with a warning of
// their own).
TEST_F(PageEventsTest, EachEventNotRunIsWarnedOnceNamingObjectAndEvent) {
    const QString script = uR"(procedure Any(Sender: TfrxComponent);
begin
end;
begin
end.)"_s;
    const QString bands =
        u"<TfrxMasterData Name=\"Rows\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"20\" RowCount=\"60\" OnAfterCalcHeight=\"Any\" OnBeforePrint=\"Any\">\n"
        "<TfrxMemoView Name=\"RowMemo\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" Text=\"[Page#]/[TotalPages#]\" OnPreviewClick=\"Any\" OnClick=\"Any\""
        " OnMouseEnter=\"Any\" OnAfterData=\"Any\" OnContentChanged=\"Any\"/>\n</TfrxMasterData>\n"_s;
    const QString dialog = u"<TfrxDialogPage Name=\"Ask\"><TfrxButtonControl Name=\"Ok\" OnClick=\"Any\" OnEnter=\"Any\"/></TfrxDialogPage>\n"_s;
    ASSERT_TRUE(prepare(report(script, page(u"Page1"_s, bands, u"OnAfterPrint=\"Any\""_s) + dialog,
                               u"OnStartReport=\"Any\" OnReportPrint=\"Any\" OnRunDialogs=\"Any\""_s))) << errorText().toStdString();
    ASSERT_EQ(report_.pages.size(), 2u);
    QStringList events;
    for (const QString& w : warnings_)
        if (w.contains(u" event "_s)) events << w;
    const QStringList want = {
        u"Report: its OnRunDialogs event (\"Any\") is not run; the report is prepared without it"_s,
        u"RowMemo: its OnContentChanged event (\"Any\") is not run; the report is prepared without it"_s,
    };
    EXPECT_EQ(events, want) << errorText().toStdString();
    EXPECT_EQ(warnings_.size(), events.size() + 1) << errorText().toStdString();   // and the dialog page's
}
