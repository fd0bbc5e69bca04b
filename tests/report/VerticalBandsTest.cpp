// Vertical bands read back from the PDF: a vertical data band prints a column per row of its
// dataset, left to right from where the first vertical band starts (its header before, its footer
// after), and the objects of the horizontal bands within a vertical band's extent print in each
// of its columns with the rows of both datasets; columns past the page's right edge go on on
// further sheets of the page.
#include "PdfTools.h"
#include "ReferencedData.h"
#include "ReportTestSupport.h"
#include "engine/ReportEngine.h"
#include "render/PdfOutput.h"

using namespace rpt;
using namespace Qt::StringLiterals;

namespace {

using reporttest::attrText;

QString memo(const QString& name, int left, int width, const QString& text) {
    return uR"(      <TfrxMemoView Name="%1" Left="%2" Top="0" Width="%3" Height="16" Font.Height="-11" Font.Name="Arial" Text="%4"/>
)"_s.arg(name).arg(left).arg(width).arg(attrText(text));
}

QString band(const QString& tag, const QString& name, int top, const QString& attrs, const QString& objects) {
    return uR"(    <%1 Name="%2" Height="20" Left="0" Top="%3" Width="680" %4>
%5    </%1>
)"_s.arg(tag, name).arg(top).arg(attrs, objects);
}

// A vertical band: Left and Width across the page, as high as the page.
QString vertical(const QString& tag, const QString& name, int left, int width, const QString& attrs = {}) {
    return uR"(    <%1 Name="%2" Height="300" Left="%3" Top="0" Vertical="True" Width="%4" %5/>
)"_s.arg(tag, name).arg(left).arg(width).arg(attrs);
}

struct Placed {
    int page;
    QRectF box;
};

class VerticalBandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& rows = data_.add(u"Rows"_s, {FieldInfo{u"n"_s, QMetaType::Int}});
        for (int n : {1, 2}) rows.addRow({n});
        auto& cols = data_.add(u"Cols"_s, {FieldInfo{u"c"_s, QMetaType::QString}, FieldInfo{u"g"_s, QMetaType::QString},
                                           FieldInfo{u"w"_s, QMetaType::Int}});
        for (const char* c : {"A", "B", "C", "D"}) cols.addRow({QString::fromLatin1(c), c[0] < 'C' ? u"G1"_s : u"G2"_s, (c[0] - 'A' + 1) * 10});
    }

    // Prepares a page of 200 x 100 mm (10 mm margins) holding bands over data_, and reads
    // the PDF's words back, their boxes in layout pixels from the margins.
    void run(const QString& bands, const QString& script = {}) {
        Layout layout;
        const QString scriptAttr = script.isEmpty() ? QString() : u" ScriptLanguage=\"PascalScript\" ScriptText.Text=\"%1\""_s.arg(attrText(script));
        layout.loadFromBytes(uR"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.9.3"%1>
  <TfrxReportPage Name="Page1" PaperWidth="200" PaperHeight="100" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10"%3>
%2  </TfrxReportPage>
</TfrxReport>
)"_s.arg(scriptAttr, bands, pageAttrs_).toUtf8());
        ReportEngine engine(layout, data_);
        ASSERT_TRUE(engine.prepare()) << engine.errors().join(u'\n').toStdString();
        warnings_ = engine.warnings();
        read(engine.report());
    }

    void read(const PreparedReport& report) {
        const QString pdf = dir_.file(u"vertical.pdf"_s);
        writePdf(report, pdf);
        pages_ = int(report.pages.size());
        words_.clear();
        texts_.clear();
        for (const PreparedPage& page : report.pages)
            for (const PageItem& item : page.items)
                if (const auto* t = std::get_if<TextItem>(&item)) ++texts_[t->lines.join(u' ')];
        for (int p = 1; p <= pages_; ++p)
            for (const reporttest::Word& w : reporttest::inLayoutPixels(reporttest::pdfWordBoxes(pdf, p), 10)) words_.insert(w.text, Placed{p, w.box});
    }

    // The left edges of the memos that print a word, page by page (a memo's text starts 2 px in).
    QList<std::pair<int, int>> at(const QString& word) const {
        QList<std::pair<int, int>> out;
        for (const Placed& p : words_.values(word)) out << std::pair{p.page, int(std::lround(p.box.left() - 2))};
        std::sort(out.begin(), out.end());
        return out;
    }

    reporttest::MemoryProvider data_;
    testsupport::TempDir dir_;
    QString pageAttrs_;   // more attributes of the report page
    QStringList warnings_;
    QMultiMap<QString, Placed> words_;
    std::map<QString, int> texts_;   // the texts of the prepared pages, how often each (the PDF's words merge those that overlap)
    int pages_ = 0;
};

using Prints = QList<std::pair<int, int>>;   // (page, left edge) of each print of a word

}  // namespace

// The horizontal bands' objects within a vertical band's extent print once per column, side by
// side from where the first vertical band starts (the vertical header at 120, then a column of
// 60 px per row of Cols, then the vertical footer), level with their band, each reading its
// column's row and its band's row; the objects outside print once where they stand. A vertical
// group header prints a column where its condition changes; a vertical band's Filter leaves rows
// out of the columns, and so does its OnBeforePrint when it hides the band.
TEST_F(VerticalBandsTest, CellsPrintInEachColumnWithTheRowsOfBothDatasets) {
    const QString horizontal = band(u"TfrxHeader"_s, u"Head"_s, 20, {}, memo(u"Title"_s, 0, 100, u"Number"_s) + memo(u"HeadCell"_s, 122, 26, u"T"_s)
                                                                             + memo(u"GroupCell"_s, 150, 45, u"[Cols.\"g\"]"_s)
                                                                             + memo(u"ColCell"_s, 200, 50, u"h[Cols.\"c\"]"_s))
                               + band(u"TfrxMasterData"_s, u"Data"_s, 60, u"DataSet=\"Rows\" DataSetName=\"Rows\""_s,
                                      memo(u"N"_s, 0, 100, u"n[Rows.\"n\"]"_s) + memo(u"Cell"_s, 205, 50, u"[Rows.\"n\"][Cols.\"c\"]"_s)
                                          + memo(u"FootCell"_s, 602, 50, u"end[Rows.\"n\"]"_s));
    const QString data = u"DataSet=\"Cols\" DataSetName=\"Cols\""_s;
    struct Case {
        const char* name;
        QString verticals;
        std::map<QString, Prints> prints;
        QString script = {};
    };
    const Case cases[] = {
        {"a header, the rows and a footer",
         vertical(u"TfrxHeader"_s, u"VHead"_s, 120, 80) + vertical(u"TfrxMasterData"_s, u"VData"_s, 200, 60, data)
             + vertical(u"TfrxFooter"_s, u"VFoot"_s, 600, 50),
         {{u"Number"_s, {{1, 0}}}, {u"T"_s, {{1, 122}}}, {u"G1"_s, {{1, 150}}}, {u"hA"_s, {{1, 200}}}, {u"hB"_s, {{1, 260}}},
          {u"hD"_s, {{1, 380}}}, {u"n1"_s, {{1, 0}}}, {u"1A"_s, {{1, 205}}}, {u"1C"_s, {{1, 325}}}, {u"2D"_s, {{1, 385}}},
          {u"end1"_s, {{1, 442}}}, {u"end2"_s, {{1, 442}}}}},
        {"group headers where the condition changes, a Filter",
         vertical(u"TfrxGroupHeader"_s, u"VGroup"_s, 120, 80, u"Condition=\"Cols.&#34;g&#34;\""_s)
             + vertical(u"TfrxMasterData"_s, u"VData"_s, 200, 60, data + u" Filter=\"&#60;Cols.&#34;c&#34;&#62; &#60;&#62; 'B'\""_s),
         {{u"T"_s, {{1, 122}, {1, 262}}}, {u"G1"_s, {{1, 150}}}, {u"G2"_s, {{1, 290}}}, {u"hA"_s, {{1, 200}}}, {u"hB"_s, {}},
          {u"hC"_s, {{1, 340}}}, {u"hD"_s, {{1, 400}}}, {u"1D"_s, {{1, 405}}}, {u"end1"_s, {{1, 602}}}}},
        {"a script hides a column",
         vertical(u"TfrxMasterData"_s, u"VData"_s, 200, 60, data + u" OnBeforePrint=\"VDataOnBeforePrint\""_s),
         {{u"hA"_s, {{1, 200}}}, {u"hB"_s, {}}, {u"hC"_s, {{1, 260}}}, {u"2D"_s, {{1, 325}}}, {u"end2"_s, {{1, 602}}}},
         u"procedure VDataOnBeforePrint(Sender: TfrxComponent);\nbegin\n  VData.Visible := <Cols.\"c\"> <> 'B';\nend;\n\nbegin\nend."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(horizontal + c.verticals, c.script);
        EXPECT_EQ(pages_, 1);
        for (const auto& [word, prints] : c.prints) EXPECT_EQ(at(word), prints) << word.toStdString();
        // Every cell of a row stands level with the row's own object.
        for (const Placed& p : words_.values(u"1A"_s)) EXPECT_NEAR(p.box.top(), words_.value(u"n1"_s).box.top(), 1);
    }
}

// Totals in cells. One in a vertical footer's or group footer's column adds up the vertical
// band's rows of that print (each horizontal row its own total across, its group's columns for
// a group footer); one over a horizontal band standing in a vertical data band's column adds up
// per column, each column's rows with the vertical dataset on that column's row (a footer's
// total per month under each month's column), in a header ahead of the rows.
TEST_F(VerticalBandsTest, TotalsInCellsAddUpPerColumnAndAcrossTheColumns) {
    const QString bands =
        band(u"TfrxHeader"_s, u"Head"_s, 20, {}, memo(u"HeadTotal"_s, 205, 50, u"a[SUM(<Rows.\"n\"> * <Cols.\"w\">, Data)]"_s))
        + band(u"TfrxMasterData"_s, u"Data"_s, 60, u"DataSet=\"Rows\" DataSetName=\"Rows\""_s,
             memo(u"N"_s, 0, 100, u"n[Rows.\"n\"]"_s) + memo(u"Cell"_s, 205, 50, u"[Rows.\"n\"][Cols.\"c\"]"_s)
                 + memo(u"GroupTotal"_s, 302, 45, u"g[SUM(<Cols.\"w\">)]"_s)
                 + memo(u"RowTotal"_s, 602, 45, u"t[SUM(<Rows.\"n\"> * <Cols.\"w\">, VData)]"_s))
        + band(u"TfrxFooter"_s, u"Foot"_s, 100, {},
               memo(u"ColTotal"_s, 205, 50, u"s[SUM(<Rows.\"n\"> * <Cols.\"w\">, Data)]"_s)
                   + memo(u"Count"_s, 0, 100, u"c[COUNT(Data)]"_s))
        + vertical(u"TfrxGroupHeader"_s, u"VGroup"_s, 120, 80, u"Condition=\"Cols.&#34;g&#34;\""_s)
        + vertical(u"TfrxMasterData"_s, u"VData"_s, 200, 60, u"DataSet=\"Cols\" DataSetName=\"Cols\""_s)
        + vertical(u"TfrxGroupFooter"_s, u"VGroupFoot"_s, 300, 50) + vertical(u"TfrxFooter"_s, u"VFoot"_s, 600, 50);
    run(bands);
    EXPECT_EQ(pages_, 1);
    // Columns: G1 at 120, A 200, B 260, its group footer 320, G2 370, C 450, D 510, its group
    // footer 570, the footer 620.
    const std::map<QString, Prints> prints{
        {u"1A"_s, {{1, 205}}}, {u"2D"_s, {{1, 515}}}, {u"g30"_s, {{1, 322}, {1, 322}}}, {u"g70"_s, {{1, 572}, {1, 572}}},
        {u"t100"_s, {{1, 622}}}, {u"t200"_s, {{1, 622}}}, {u"s30"_s, {{1, 205}}}, {u"s60"_s, {{1, 265}}},
        {u"s90"_s, {{1, 455}}}, {u"s120"_s, {{1, 515}}}, {u"c2"_s, {{1, 0}}}, {u"a30"_s, {{1, 205}}}, {u"a120"_s, {{1, 515}}}};
    for (const auto& [word, at] : prints) EXPECT_EQ(this->at(word), at) << word.toStdString();
}

// The vertical page bands print as columns of their own: the page header's first and the page
// footer's at the right edge (on every sheet), the title's before the first column and the
// summary's after the last; a vertical band's child bands print a column right after each of
// its columns. An overlay left of them takes no part in where the columns start.
TEST_F(VerticalBandsTest, PageBandsAndChildBandsPrintColumnsOfTheirOwn) {
    const QString bands =
        band(u"TfrxMasterData"_s, u"Data"_s, 60, u"DataSet=\"Rows\" DataSetName=\"Rows\""_s,
             memo(u"N"_s, 0, 45, u"n[Rows.\"n\"]"_s) + memo(u"PageHeadCell"_s, 52, 40, u"p[Rows.\"n\"]"_s)
                 + memo(u"TitleCell"_s, 102, 36, u"t[Rows.\"n\"]"_s) + memo(u"Cell"_s, 205, 50, u"[Rows.\"n\"][Cols.\"c\"]"_s)
                 + memo(u"ChildCell"_s, 262, 26, u"k[Cols.\"c\"]"_s) + memo(u"SummaryCell"_s, 402, 45, u"z[Rows.\"n\"]"_s)
                 + memo(u"PageFootCell"_s, 602, 26, u"f[Rows.\"n\"]"_s))
        + vertical(u"TfrxPageHeader"_s, u"VPageHead"_s, 50, 50) + vertical(u"TfrxReportTitle"_s, u"VTitle"_s, 100, 40)
        + vertical(u"TfrxMasterData"_s, u"VData"_s, 200, 60, u"DataSet=\"Cols\" DataSetName=\"Cols\" Child=\"VChild\""_s)
        + vertical(u"TfrxChild"_s, u"VChild"_s, 260, 30) + vertical(u"TfrxReportSummary"_s, u"VSummary"_s, 400, 50)
        + vertical(u"TfrxPageFooter"_s, u"VPageFoot"_s, 600, 30) + vertical(u"TfrxOverlay"_s, u"VOverlay"_s, 0, 10);
    run(bands);
    EXPECT_EQ(pages_, 1);
    // The page header at 50, the title at 100, A at 140 and its child at 200, ... D at 410 and
    // its child at 470, the summary at 500 and the page footer at 680 - 30.
    const std::map<QString, Prints> prints{
        {u"n1"_s, {{1, 0}}},   {u"p1"_s, {{1, 52}}},  {u"t1"_s, {{1, 102}}}, {u"1A"_s, {{1, 145}}}, {u"kA"_s, {{1, 202}, {1, 202}}},
        {u"1B"_s, {{1, 235}}}, {u"2D"_s, {{1, 415}}}, {u"kD"_s, {{1, 472}, {1, 472}}}, {u"z2"_s, {{1, 502}}}, {u"f2"_s, {{1, 652}}}};
    for (const auto& [word, at] : prints) EXPECT_EQ(this->at(word), at) << word.toStdString();
}

// A vertical column header prints a column at the start of each sheet (after the page header's),
// in each column of the page, a vertical column footer one right after the last column of each
// sheet (the columns leave it room), and a vertical overlay's cells print where they stand on
// each sheet, over the columns, taking no width; left of the columns they come with the copy of
// what the page prints there.
TEST_F(VerticalBandsTest, ColumnHeadersFootersAndOverlaysPrintAcross) {
    const auto rows = [](int overlayCell) {
        return band(u"TfrxMasterData"_s, u"Data"_s, 60, u"DataSet=\"Rows\" DataSetName=\"Rows\""_s,
                    memo(u"N"_s, 0, 45, u"n[Rows.\"n\"]"_s) + memo(u"Cell"_s, 205, 30, u"[Rows.\"n\"][Cols.\"c\"]"_s)
                        + memo(u"ColHeadCell"_s, 362, 28, u"c[Rows.\"n\"]"_s) + memo(u"ColFootCell"_s, 422, 28, u"e[Rows.\"n\"]"_s)
                        + memo(u"OverCell"_s, overlayCell, 40, u"o[Rows.\"n\"]"_s));
    };
    const QString data = u"DataSet=\"Cols\" DataSetName=\"Cols\""_s;
    struct Case {
        const char* name;
        QString pageAttrs;
        int rows;
        QString bands;
        std::map<QString, Prints> prints;
    };
    const Case cases[] = {
        // The column header 200-250, A and B 150 px each, the column footer at 550: C would
        // reach past 680 - 60 and starts the second sheet after the column header. The overlay
        // stands at 630 on both sheets.
        {"on a page",
         {},
         2,
         rows(632) + vertical(u"TfrxMasterData"_s, u"VData"_s, 200, 150, data) + vertical(u"TfrxColumnHeader"_s, u"VColHead"_s, 360, 50)
             + vertical(u"TfrxColumnFooter"_s, u"VColFoot"_s, 420, 60) + vertical(u"TfrxOverlay"_s, u"VOverlay"_s, 630, 50),
         {{u"c1"_s, {{1, 202}, {2, 202}}},
          {u"1A"_s, {{1, 255}}},
          {u"1B"_s, {{1, 405}}},
          {u"1C"_s, {{2, 255}}},
          {u"1D"_s, {{2, 405}}},
          {u"e2"_s, {{1, 552}, {2, 552}}},
          {u"o1"_s, {{1, 632}, {2, 632}}},
          {u"n1"_s, {{1, 0}, {2, 0}}}}},
        // Two columns of the page of 340 px: the column header 200-230, A and B 40 px each, the
        // column footer at 310; the rows 16 to 20 in the second column of the page, 340 px
        // further. The overlay left of the columns prints once on each sheet.
        {"on a page in columns",
         u" Columns=\"2\" ColumnWidth=\"90\""_s,
         20,
         rows(102) + vertical(u"TfrxOverlay"_s, u"VOverlay"_s, 100, 50) + vertical(u"TfrxMasterData"_s, u"VData"_s, 200, 40, data)
             + vertical(u"TfrxColumnHeader"_s, u"VColHead"_s, 360, 30) + vertical(u"TfrxColumnFooter"_s, u"VColFoot"_s, 420, 30),
         {{u"c1"_s, {{1, 202}, {2, 202}}},
          {u"c20"_s, {{1, 542}, {2, 542}}},
          {u"1A"_s, {{1, 235}}},
          {u"1B"_s, {{1, 275}}},
          {u"1C"_s, {{2, 235}}},
          {u"20D"_s, {{2, 615}}},
          {u"e1"_s, {{1, 312}, {2, 312}}},
          {u"e20"_s, {{1, 652}, {2, 652}}},
          {u"o1"_s, {{1, 102}, {2, 102}}},
          {u"o20"_s, {{1, 442}, {2, 442}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pageAttrs_ = c.pageAttrs;
        for (int n = int(data_.rows(u"Rows"_s).rowCount()) + 1; n <= c.rows; ++n) data_.rows(u"Rows"_s).addRow({n});
        run(c.bands);
        EXPECT_EQ(pages_, 2);
        for (const auto& [word, prints] : c.prints) {
            EXPECT_EQ(at(word), prints) << word.toStdString();
            EXPECT_EQ(texts_[word], int(prints.size())) << word.toStdString();
        }
    }
}

// On a further sheet of a page the vertical page header's column comes first, then the vertical
// headers that print again (ReprintOnNewPage) while their rows go on; a header that keeps with
// its rows (KeepHeader) is not left alone at the end of a sheet but starts the next one.
TEST_F(VerticalBandsTest, AFurtherSheetRepeatsTheVerticalHeadersThatAskForIt) {
    const QString horizontal = band(u"TfrxHeader"_s, u"Head"_s, 20, {}, memo(u"HeadCell"_s, 122, 70, u"[Cols.\"g\"]"_s)
                                                                             + memo(u"ColCell"_s, 200, 50, u"h[Cols.\"c\"]"_s))
                               + band(u"TfrxMasterData"_s, u"Data"_s, 60, u"DataSet=\"Rows\" DataSetName=\"Rows\""_s,
                                      memo(u"N"_s, 0, 45, u"n[Rows.\"n\"]"_s) + memo(u"PageHeadCell"_s, 52, 40, u"p[Rows.\"n\"]"_s)
                                          + memo(u"HeaderCell"_s, 122, 50, u"r[Rows.\"n\"]"_s) + memo(u"Cell"_s, 205, 50, u"[Rows.\"n\"][Cols.\"c\"]"_s));
    const QString data = u"DataSet=\"Cols\" DataSetName=\"Cols\""_s;
    struct Case {
        const char* name;
        QString verticals;
        std::map<QString, Prints> prints;
    };
    const Case cases[] = {
        // The page header 50-120, the header 120-200, A, B and C 150 px each; D on the next sheet.
        {"a header printed again",
         vertical(u"TfrxPageHeader"_s, u"VPageHead"_s, 50, 70) + vertical(u"TfrxHeader"_s, u"VHead"_s, 120, 80, u"ReprintOnNewPage=\"True\""_s)
             + vertical(u"TfrxMasterData"_s, u"VData"_s, 200, 150, data),
         {{u"hC"_s, {{1, 500}}}, {u"hD"_s, {{2, 200}}}, {u"2D"_s, {{2, 205}}}, {u"r1"_s, {{1, 122}, {2, 122}}}, {u"p2"_s, {{1, 52}, {2, 52}}},
          {u"n2"_s, {{1, 0}, {2, 0}}}}},
        // G1 120-200, A, B; G2 would end the first sheet alone: it starts the second one with C.
        {"a group header kept with its rows",
         vertical(u"TfrxGroupHeader"_s, u"VGroup"_s, 120, 80, u"Condition=\"Cols.&#34;g&#34;\""_s)
             + vertical(u"TfrxMasterData"_s, u"VData"_s, 200, 150, data + u" KeepHeader=\"True\""_s),
         {{u"G1"_s, {{1, 122}}}, {u"G2"_s, {{2, 122}}}, {u"hB"_s, {{1, 350}}}, {u"hC"_s, {{2, 200}}}, {u"hD"_s, {{2, 350}}},
          {u"r1"_s, {{1, 122}, {2, 122}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(horizontal + c.verticals);
        EXPECT_EQ(pages_, 2);
        for (const auto& [word, prints] : c.prints) EXPECT_EQ(at(word), prints) << word.toStdString();
    }
}

// Columns that the page's width does not hold go on on a further sheet right after each page,
// again from where the first vertical band starts, beside copies of what the page prints left of
// it (the rows' own objects, the page's bands); the sheets of a page share its page number.
TEST_F(VerticalBandsTest, ColumnsPastThePageEdgeGoOnOnAFurtherSheetOfThePage) {
    const QString bands = band(u"TfrxPageFooter"_s, u"Foot"_s, 280, {}, memo(u"Number"_s, 0, 100, u"p[Page#]/[TotalPages#]"_s))
                          + band(u"TfrxHeader"_s, u"Head"_s, 20, {}, memo(u"ColCell"_s, 200, 50, u"h[Cols.\"c\"]"_s))
                          + band(u"TfrxMasterData"_s, u"Data"_s, 60, u"DataSet=\"Rows\" DataSetName=\"Rows\""_s,
                                 memo(u"N"_s, 0, 100, u"n[Rows.\"n\"]"_s) + memo(u"Cell"_s, 205, 50, u"[Rows.\"n\"][Cols.\"c\"]"_s))
                          + vertical(u"TfrxMasterData"_s, u"VData"_s, 200, 150, u"DataSet=\"Cols\" DataSetName=\"Cols\""_s);
    // 180 mm between the margins hold the columns from 200 to 650 px; twenty rows take two pages.
    for (int n = 3; n <= 20; ++n) data_.rows(u"Rows"_s).addRow({n});
    run(bands);
    EXPECT_EQ(pages_, 4);
    const std::map<QString, Prints> prints{
        {u"hA"_s, {{1, 200}}}, {u"hC"_s, {{1, 500}}}, {u"hD"_s, {{2, 200}}}, {u"1C"_s, {{1, 505}}}, {u"2D"_s, {{2, 205}}},
        {u"20C"_s, {{3, 505}}}, {u"20D"_s, {{4, 205}}}, {u"n1"_s, {{1, 0}, {2, 0}}}, {u"n20"_s, {{3, 0}, {4, 0}}},
        {u"p1/2"_s, {{1, 0}, {2, 0}}}, {u"p2/2"_s, {{3, 0}, {4, 0}}}};
    for (const auto& [word, at] : prints) EXPECT_EQ(this->at(word), at) << word.toStdString();
    EXPECT_NEAR(words_.value(u"2D"_s).box.top(), words_.value(u"2C"_s).box.top(), 1);
}

// On a page in columns the columns of the vertical bands go on to a further sheet past the
// right edge of the page's column, not of the page: two columns of 90 mm (340 px) hold A, B and
// C from 100 px; D goes on on the sheet after, in the same column of the page, beside copies of
// the rows' own objects of each column of the page.
TEST_F(VerticalBandsTest, OnAPageInColumnsAColumnOfThePageHoldsTheColumns) {
    pageAttrs_ = u" Columns=\"2\" ColumnWidth=\"90\""_s;
    const QString bands = band(u"TfrxMasterData"_s, u"Data"_s, 60, u"DataSet=\"Rows\" DataSetName=\"Rows\""_s,
                               memo(u"N"_s, 0, 45, u"n[Rows.\"n\"]"_s) + memo(u"Cell"_s, 105, 50, u"[Rows.\"n\"][Cols.\"c\"]"_s))
                          + vertical(u"TfrxMasterData"_s, u"VData"_s, 100, 80, u"DataSet=\"Cols\" DataSetName=\"Cols\""_s);
    // Fifteen rows of 20 px fill the first column of the page, the other five go to the second.
    for (int n = 3; n <= 20; ++n) data_.rows(u"Rows"_s).addRow({n});
    run(bands);
    EXPECT_EQ(pages_, 2);
    const std::map<QString, Prints> prints{{u"1A"_s, {{1, 105}}},  {u"1C"_s, {{1, 265}}},  {u"1D"_s, {{2, 105}}},
                                           {u"20C"_s, {{1, 605}}}, {u"20D"_s, {{2, 445}}}, {u"n1"_s, {{1, 0}, {2, 0}}},
                                           {u"n20"_s, {{1, 340}, {2, 340}}}};
    for (const auto& [word, at] : prints) EXPECT_EQ(this->at(word), at) << word.toStdString();
}

// A layout of the corpus: a list of accounts with a column per tariff of the account's list
// (its detail dataset on a vertical master data band at 725.7 px with an empty vertical header from
// 362.8 to 706.8 px left of it). The columns start where the header ends, 75.6 px each, the
// tariff's name over each in the header, its norm and price in each account's row.
TEST_F(VerticalBandsTest, ACorpusListPrintsAColumnPerTariff) {
    Layout layout;
    layout.loadFromFile(testsupport::fixturePath(u"fr3-corpus/093-kevinlexus-listTar1.fr3"_s));
    const std::map<QString, QStringList> given{{u"FRXDBDS_DETAIL.NM2"_s, {u"Water"_s, u"Gas"_s}},
                                               {u"FRXDBDS_DETAIL.VAL_GROUP2"_s, {u"7"_s, u"8"_s}},
                                               {u"FRXDBDS_DETAIL.CENA"_s, {u"31"_s, u"32"_s}}};
    reporttest::ReferencedData data(layout, given);
    ReportEngine engine(layout, data);
    // The title's variables, which the host program sets.
    engine.setVariable(u"obj_"_s, Value(u"House"_s));
    engine.setVariable(u"period_"_s, Value(u"2024"_s));
    ASSERT_TRUE(engine.prepare()) << engine.errors().join(u'\n').toStdString();
    EXPECT_FALSE(engine.warnings().join(u'\n').contains(u"Vertical"_s)) << engine.warnings().join(u'\n').toStdString();
    read(engine.report());
    EXPECT_EQ(pages_, 1);
    const double header = 362.83488 + 343.93723, column = 75.5906;
    // The names stand centred over their columns.
    EXPECT_NEAR(words_.value(u"Water"_s).box.center().x(), header + column / 2, 1);
    EXPECT_NEAR(words_.value(u"Gas"_s).box.center().x(), header + column * 1.5, 1);
    EXPECT_EQ(words_.values(u"Gas"_s).size(), 1);
    const std::map<QString, Prints> prints{
        {u"7"_s, {{1, int(std::lround(header + 1))}, {1, int(std::lround(header + 1))}}},
        {u"32"_s, {{1, int(std::lround(header + column + 37.7953))}, {1, int(std::lround(header + column + 37.7953))}}}};
    for (const auto& [word, at] : prints) EXPECT_EQ(this->at(word), at) << word.toStdString();
}
