// What one object does to another's data or space, read back from the page. A dataset has one
// cursor: a detail band, a subreport's band or a cross-tab over the dataset a band is walking
// walks it from its first row to its end, and the band walking it stops after its current row
// (the band prints once, what follows stands right below), with a detail band, a child band,
// columns, groups and keeps around it. A grown cross-tab or subreport pushes the objects below
// it as their ShiftMode says, and one taller than a page goes on over the next pages.
#include "PdfTools.h"
#include "ReportTestSupport.h"
#include "engine/ReportEngine.h"
#include "render/PdfOutput.h"
#include <algorithm>

using namespace rpt;
using namespace Qt::StringLiterals;

namespace {

// A cross-tab of Stock: item rows, store columns, the quantity in the cells.
QString grid(const QString& name = u"Cross1"_s, int top = 0) {
    return uR"(      <TfrxDBCrossView Name="%1" Left="0" Top="%2" Width="100" Height="20" DataSet="Stock" DataSetName="Stock" RowFields.Text="item" ColumnFields.Text="store" CellFields.Text="qty"/>
)"_s.arg(name).arg(top);
}

// A band holding the given objects (no memo of its own).
QString bandWith(const QString& tag, const QString& name, int top, int height, const QString& attrs, const QString& objects) {
    return uR"(    <%1 Name="%2" Height="%3" Left="0" Top="%4" Width="700" %5>
%6    </%1>
)"_s.arg(tag, name).arg(height).arg(top).arg(attrs, objects);
}

QString memo(const QString& name, int top, const QString& text, const QString& attrs = {}) {
    return uR"(      <TfrxMemoView Name="%1" Left="0" Top="%2" Width="300" Height="16" Font.Height="-11" Font.Name="Arial" %3 Text="%4"/>
)"_s.arg(name).arg(top).arg(attrs, text.toHtmlEscaped());
}

const QString kStockData = uR"(DataSet="Stock" DataSetName="Stock")"_s;

// A text printed on a prepared page, with where it stands.
struct Printed {
    size_t page;
    QRectF rect;
};

class BandInterplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& stock = data_.add(u"Stock"_s, {FieldInfo{u"store"_s, QMetaType::QString}, FieldInfo{u"item"_s, QMetaType::QString},
                                             FieldInfo{u"qty"_s, QMetaType::Int}});
        const struct { const char* store; const char* item; int qty; } rows[] = {
            {"A", "Bolts", 1}, {"A", "Nuts", 2}, {"A", "Screws", 3}, {"B", "Bolts", 4}, {"B", "Nuts", 5}, {"B", "Washers", 6}};
        for (const auto& r : rows) stock.addRow({QString::fromLatin1(r.store), QString::fromLatin1(r.item), r.qty});
        auto& stores = data_.add(u"Stores"_s, {FieldInfo{u"name"_s, QMetaType::QString}});
        stores.addRow({u"A"_s});
        stores.addRow({u"B"_s});
    }

    // Prepares a page of paperHeight mm (10 mm margins) holding the bands (more: further report
    // pages), writes it as PDF, and keeps the texts of each page as pdftotext reads them and where
    // each text item stands. False when preparing failed.
    bool run(const QString& bands, int paperHeight = 297, const QString& more = {}) {
        QByteArray xml = reporttest::pageLayoutXml(bands, 210, paperHeight, 10);
        xml.replace("</TfrxReport>", more.toUtf8() + "</TfrxReport>");
        layout_.loadFromBytes(xml);
        if (!script_.isEmpty()) layout_.setScriptText(script_);
        ReportEngine engine(layout_, data_);
        const bool ok = engine.prepare();
        EXPECT_TRUE(ok) << engine.errors().join(u'\n').toStdString();
        if (!ok) return false;
        warnings_ = engine.warnings();
        at_.clear();
        const PreparedReport& report = engine.report();
        for (size_t p = 0; p < report.pages.size(); ++p)
            for (const PageItem& item : report.pages[p].items)
                if (const auto* t = std::get_if<TextItem>(&item)) at_.insert(t->lines.join(u' '), Printed{p, t->rect});
        const QString pdf = dir_.file(u"interplay.pdf"_s);
        writePdf(report, pdf);
        pdfPages_ = reporttest::pdfText(pdf).split(u'\f');
        if (!pdfPages_.isEmpty() && pdfPages_.last().trimmed().isEmpty()) pdfPages_.removeLast();
        return true;
    }
    // Where the one print of text stands (a failure when it printed other than once).
    Printed one(const QString& text) const {
        const QList<Printed> all = at_.values(text);
        EXPECT_EQ(all.size(), 1) << text.toStdString();
        return all.isEmpty() ? Printed{} : all.first();
    }
    // How many grids the pages hold (each has one "qty" caption), and where the lowest row of
    // the one on page p ends.
    qsizetype grids() const { return at_.count(u"qty"_s); }
    double gridBottom(size_t p, double above = 1e9) const {
        double bottom = -1;
        for (const Printed& g : at_.values(u"Grand Total"_s))
            if (g.page == p && g.rect.top() < above) bottom = qMax(bottom, g.rect.bottom());
        EXPECT_GE(bottom, 0) << "no grid on page " << p;
        return bottom;
    }
    // The texts of PDF page p, with their runs of blanks closed up.
    QString pdfPage(int p) const { return pdfPages_.value(p).simplified(); }

    static double top() { return mmToPixels(10); }

    reporttest::MemoryProvider data_;
    QString script_;
    Layout layout_;
    testsupport::TempDir dir_;
    QStringList warnings_, pdfPages_;
    QMultiMap<QString, Printed> at_;
};

}  // namespace

// A master band over Stock (six rows) holding a cross-tab of Stock prints once: one grid of all
// six rows, the band as high as the grid or its own height when that is larger, the footer (its
// total over the one row the band printed) and the next band right below, one page (where six
// bands of 35 mm would take two).
TEST_F(BandInterplayTest, ACrossTabOverItsBandsDatasetPrintsTheBandOnceForThePass) {
    for (int height : {132, 10}) {   // 35 mm (more than the grid) and less than the grid
        SCOPED_TRACE(height);
        ASSERT_TRUE(run(bandWith(u"TfrxMasterData"_s, u"StockRows"_s, 0, height, kStockData, grid())
                        + reporttest::bandXml(u"TfrxFooter"_s, u"StockFooter"_s, 200, u"Stock total [SUM(<Stock.\"qty\">,StockRows)]"_s)
                        + reporttest::bandXml(u"TfrxMasterData"_s, u"Next"_s, 300, u"Next band"_s, u"RowCount=\"1\""_s),
                        210));   // 190 mm to print on: six bands of 35 mm would not fit
        EXPECT_EQ(pdfPages_.size(), 1);
        EXPECT_EQ(grids(), 1);
        const double bottom = gridBottom(0);
        EXPECT_GT(bottom - top(), 60);   // header lines, four items and the total
        const Printed footer = one(u"Stock total 1"_s);
        EXPECT_DOUBLE_EQ(footer.rect.top(), qMax(top() + height, bottom));
        EXPECT_DOUBLE_EQ(one(u"Next band"_s).rect.top(), footer.rect.top() + 16);
        EXPECT_TRUE(pdfPage(0).contains(u"Washers"_s)) << pdfPage(0).toStdString();
        EXPECT_TRUE(pdfPage(0).endsWith(u"Stock total 1 Next band"_s)) << pdfPage(0).toStdString();
    }
}

// The same with a master band over Stores and the grid in its detail band over Stock (Filter:
// the store's rows, which the grid reads as the band does): each master row starts a new walk of
// Stock, so one grid per store over its own three rows, each detail footer (the one detail row
// printed) right below its grid and the next store right below that footer, one page.
TEST_F(BandInterplayTest, ACrossTabInADetailBandPrintsOnceForEachMasterRow) {
    const QString filter = uR"(Filter="&#60;Stock.&#34;store&#34;&#62; = &#60;Stores.&#34;name&#34;&#62;")"_s;
    ASSERT_TRUE(run(reporttest::bandXml(u"TfrxMasterData"_s, u"StoreRows"_s, 0, u"Store [Stores.\"name\"]"_s, u"DataSet=\"Stores\" DataSetName=\"Stores\""_s)
                    + bandWith(u"TfrxDetailData"_s, u"StockRows"_s, 100, 20, kStockData + u' ' + filter, grid())
                    + reporttest::bandXml(u"TfrxFooter"_s, u"StockFooter"_s, 200, u"Store total [SUM(<Stock.\"qty\">,StockRows)]"_s)
                    + reporttest::bandXml(u"TfrxFooter"_s, u"StoreFooter"_s, 300, u"All stores"_s)));
    EXPECT_EQ(pdfPages_.size(), 1);
    EXPECT_EQ(grids(), 2);
    const Printed a = one(u"Store A"_s), b = one(u"Store B"_s), totalA = one(u"Store total 1"_s), totalB = one(u"Store total 4"_s);
    EXPECT_DOUBLE_EQ(a.rect.top(), top());
    EXPECT_DOUBLE_EQ(totalA.rect.top(), gridBottom(0, b.rect.top()));
    EXPECT_DOUBLE_EQ(b.rect.top(), totalA.rect.top() + 16);
    EXPECT_DOUBLE_EQ(totalB.rect.top(), gridBottom(0));
    EXPECT_DOUBLE_EQ(one(u"All stores"_s).rect.top(), totalB.rect.top() + 16);
    // Each grid holds its store's items only: Screws in A's, Washers in B's.
    EXPECT_LT(one(u"Screws"_s).rect.top(), b.rect.top());
    EXPECT_GT(one(u"Washers"_s).rect.top(), b.rect.top());
    EXPECT_EQ(at_.count(u"Bolts"_s), 2);
}

// Around the band whose cross-tab walks its dataset: a child band (kept with it) prints once
// right below the grid, a grid in the data band's child band walks it as well (the row prints
// once, its grid below it), a band in columns fills one cell; the footer (the one row) follows
// below.
TEST_F(BandInterplayTest, AChildBandOrColumnsAroundTheGridPrintOnce) {
    const QString footer = reporttest::bandXml(u"TfrxFooter"_s, u"StockFooter"_s, 200, u"Stock total [SUM(<Stock.\"qty\">,StockRows)]"_s);
    const struct {
        const char* name;
        QString bands;
        QString above, below;   // the texts right above and right below the grid, if any
    } cases[] = {
        {"child", bandWith(u"TfrxMasterData"_s, u"StockRows"_s, 0, 10, kStockData + uR"( Child="Note" KeepChild="True")"_s, grid())
                      + reporttest::bandXml(u"TfrxChild"_s, u"Note"_s, 150, u"Note under the grid"_s),
         {}, u"Note under the grid"_s},
        {"grid in the child", reporttest::bandXml(u"TfrxMasterData"_s, u"StockRows"_s, 0, u"Row [Line#]"_s, kStockData + uR"( Child="GridChild")"_s)
                                  + bandWith(u"TfrxChild"_s, u"GridChild"_s, 150, 10, {}, grid()),
         u"Row 1"_s, {}},
        {"columns", bandWith(u"TfrxMasterData"_s, u"StockRows"_s, 0, 10, kStockData + uR"( Columns="2" ColumnWidth="300")"_s, grid()), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run(c.bands + footer));
        EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join(u'\n').toStdString();
        EXPECT_EQ(pdfPages_.size(), 1);
        EXPECT_EQ(grids(), 1);
        if (!c.above.isEmpty()) {
            EXPECT_DOUBLE_EQ(one(c.above).rect.top(), top());
        }
        EXPECT_DOUBLE_EQ(one(u"qty"_s).rect.top(), c.above.isEmpty() ? top() : top() + 16);
        double y = gridBottom(0);
        if (!c.below.isEmpty()) {
            EXPECT_DOUBLE_EQ(one(c.below).rect.top(), y);
            y += 16;
        }
        EXPECT_DOUBLE_EQ(one(u"Stock total 1"_s).rect.top(), y);
    }
}

// With a group over the store around the band, the grid on the first row walks all six rows
// and the band stops there: one grid under the first group's header, then the group's footer
// as at the end of the rows (on the last row, store B, over the one row printed), then the
// band's footer right below.
TEST_F(BandInterplayTest, WithGroupsTheGridWalksEveryRowAndTheGroupsCloseAtTheEnd) {
    ASSERT_TRUE(run(reporttest::bandXml(u"TfrxGroupHeader"_s, u"ByStore"_s, 0, u"Store [Stock.\"store\"]"_s, uR"(Condition="Stock.&#34;store&#34;")"_s)
                    + bandWith(u"TfrxMasterData"_s, u"StockRows"_s, 50, 10, kStockData, grid())
                    + reporttest::bandXml(u"TfrxGroupFooter"_s, u"StoreEnd"_s, 100, u"End of [Stock.\"store\"]: [SUM(<Stock.\"qty\">,StockRows)]"_s)
                    + reporttest::bandXml(u"TfrxFooter"_s, u"StockFooter"_s, 200, u"Stock total [SUM(<Stock.\"qty\">,StockRows)]"_s)));
    EXPECT_EQ(pdfPages_.size(), 1);
    EXPECT_EQ(grids(), 1);
    EXPECT_DOUBLE_EQ(one(u"Store A"_s).rect.top(), top());
    EXPECT_EQ(at_.count(u"Store B"_s), 0);
    const Printed end = one(u"End of B: 1"_s);
    EXPECT_DOUBLE_EQ(end.rect.top(), gridBottom(0));
    EXPECT_DOUBLE_EQ(one(u"Stock total 1"_s).rect.top(), end.rect.top() + 16);
    EXPECT_LT(one(u"Washers"_s).rect.top(), end.rect.top());
}

// A grid that fits at the foot of a page while its footer does not: KeepFooter takes the grid
// to the next page with its footer (the rows the grid read do not end the keep); without it the
// grid stays and the footer alone goes over.
TEST_F(BandInterplayTest, KeepFooterHoldsTheGridWithItsFooter) {
    const auto layout = [&](int titleHeight, bool keepFooter) {
        return bandWith(u"TfrxReportTitle"_s, u"Title"_s, 0, titleHeight, {}, memo(u"TitleText"_s, 0, u"Title"_s))
               + bandWith(u"TfrxMasterData"_s, u"StockRows"_s, 400, 10, kStockData + (keepFooter ? u" KeepFooter=\"True\""_s : QString()), grid())
               + reporttest::bandXml(u"TfrxFooter"_s, u"StockFooter"_s, 500, u"Stock total [SUM(<Stock.\"qty\">,StockRows)]"_s);
    };
    // The grid's height, measured; then a title that leaves room for the grid and 8 px more.
    ASSERT_TRUE(run(layout(20, false), 120));
    const double gridHeight = gridBottom(0) - top() - 20;
    const double room = mmToPixels(100);
    const int title = int(room - gridHeight - 8);
    for (bool keepFooter : {false, true}) {
        SCOPED_TRACE(keepFooter);
        ASSERT_TRUE(run(layout(title, keepFooter), 120));
        ASSERT_EQ(pdfPages_.size(), 2);
        EXPECT_EQ(grids(), 1);
        const Printed total = one(u"Stock total 1"_s);
        EXPECT_EQ(total.page, 1u);
        if (keepFooter) {
            EXPECT_DOUBLE_EQ(gridBottom(1) , total.rect.top());
            EXPECT_EQ(pdfPage(0), u"Title"_s);
        } else {
            EXPECT_NEAR(gridBottom(0), top() + title + gridHeight, 0.01);
            EXPECT_DOUBLE_EQ(total.rect.top(), top());
        }
    }
}

// A cross-tab or subreport that grows past its designed height (20 px) pushes the objects below
// it as their ShiftMode says, in a band that is Stretched (with a stretching memo beside) or not:
// always by its growth (and what stands below those as well), when overlapped to its bottom,
// never not at all; the band ends at its lowest object and the next band follows there.
TEST_F(BandInterplayTest, AGrownGridOrSubreportPushesTheObjectsBelowIt) {
    const QString subPage = uR"(
  <TfrxReportPage Name="Page2" PaperWidth="100" PaperHeight="100" LeftMargin="5" RightMargin="5" TopMargin="5" BottomMargin="5">
    <TfrxMasterData Name="SubStores" Height="20" Left="0" Top="20" Width="100" DataSet="Stores" DataSetName="Stores">
      <TfrxMemoView Name="SubStore" Left="0" Top="0" Width="100" Height="18" Text="in [Stores.&#34;name&#34;]"/>
    </TfrxMasterData>
  </TfrxReportPage>
)"_s;
    const QString sub = uR"(      <TfrxSubreport Name="Sub" Left="0" Top="0" Width="100" Height="20" Page="Page2"/>
)"_s;
    for (bool subreport : {false, true}) {
        for (bool stretched : {false, true}) {
            SCOPED_TRACE(testing::Message() << (subreport ? "subreport" : "cross-tab") << (stretched ? ", stretched" : ""));
            const auto below = [](const char* name, int left, const char* shift, int top = 24) {
                return uR"(      <TfrxMemoView Name="%1" Left="%2" Top="%4" Width="30" Height="16" Font.Height="-11" Font.Name="Arial" ShiftMode="%3" Text="%1"/>
)"_s.arg(QLatin1String(name)).arg(left).arg(QLatin1String(shift)).arg(top);
            };
            // Ch stands under Al: the shift carries on down the chain.
            QString objects = (subreport ? sub : grid()) + below("Al", 0, "smAlways") + below("Ov", 32, "smWhenOverlapped")
                              + below("Nv", 64, "smDontShift") + below("Ch", 0, "smAlways", 44);
            if (stretched)
                objects += uR"(      <TfrxMemoView Name="Beside" Left="200" Top="0" Width="200" Height="16" StretchMode="smActualHeight" Text="beside"/>
)"_s;
            ASSERT_TRUE(run(bandWith(u"TfrxMasterData"_s, u"Holder"_s, 0, 40, uR"(RowCount="1" Stretched="%1")"_s.arg(stretched ? u"True"_s : u"False"_s), objects)
                                + reporttest::bandXml(u"TfrxMasterData"_s, u"Next"_s, 100, u"Next band"_s, u"RowCount=\"1\""_s),
                            297, subreport ? subPage : QString()));
            // The container's bottom: the grid's last row, or the subreport's two rows of 20 px.
            const double bottom = subreport ? top() + 40 : gridBottom(0);
            if (subreport) {
                EXPECT_DOUBLE_EQ(one(u"in B"_s).rect.top(), top() + 20);
            }
            const double growth = bottom - top() - 20;
            ASSERT_GT(growth, 16);
            EXPECT_DOUBLE_EQ(one(u"Al"_s).rect.top(), top() + 24 + growth);
            EXPECT_DOUBLE_EQ(one(u"Ov"_s).rect.top(), bottom);
            EXPECT_DOUBLE_EQ(one(u"Nv"_s).rect.top(), top() + 24);
            EXPECT_DOUBLE_EQ(one(u"Ch"_s).rect.top(), top() + 44 + growth);
            EXPECT_DOUBLE_EQ(one(u"Next band"_s).rect.top(), top() + 44 + growth + 16);
            EXPECT_EQ(pdfPages_.size(), 1);
        }
    }
}

// One dataset, one cursor: a detail band, a subreport's band or a cross-tab over the dataset a
// band is walking starts at its first row and runs to its end, and the band walking it finds the
// end on its next step: it stops after its current row, and its footers, group footers and the
// aggregates in them (the rows it printed) follow as at the end of its rows. A band whose walk
// starts later walks from the first row again. Each case prints the list once, on one page of
// 100 mm (a walk going on after the inner one, printing the list once per row, takes two or
// more), with what stands where the case says (y from the top of the page's content).
TEST_F(BandInterplayTest, OneDatasetOneCursor) {
    const QString stockSub = uR"(
  <TfrxReportPage Name="Page2" PaperWidth="100" PaperHeight="100" LeftMargin="5" RightMargin="5" TopMargin="5" BottomMargin="5">
    <TfrxMasterData Name="SubRows" Height="16" Left="0" Top="20" Width="300" DataSet="Stock" DataSetName="Stock">
      <TfrxMemoView Name="SubItem" Left="0" Top="0" Width="300" Height="16" Text="sub [Stock.&#34;item&#34;] [Stock.&#34;qty&#34;]"/>
    </TfrxMasterData>
  </TfrxReportPage>
)"_s;
    const QString gridSub = uR"(
  <TfrxReportPage Name="Page2" PaperWidth="100" PaperHeight="100" LeftMargin="5" RightMargin="5" TopMargin="5" BottomMargin="5">
    <TfrxMasterData Name="SubHolder" Height="20" Left="0" Top="20" Width="300" RowCount="1">
)"_s + grid() + uR"(    </TfrxMasterData>
  </TfrxReportPage>
)"_s;
    const QString sub = uR"(      <TfrxSubreport Name="Sub" Left="20" Top="18" Width="300" Height="16" Page="Page2"/>
)"_s;
    const QString rowText = memo(u"RowText"_s, 0, u"row [Line#] [Stock.\"item\"]"_s);
    const QString items = uR"(Filter="&#60;Stock.&#34;item&#34;&#62; = '%1'")"_s;
    const QString footer = reporttest::bandXml(u"TfrxFooter"_s, u"StockFooter"_s, 300, u"Total [SUM(<Stock.\"qty\">,StockRows)] [Stock.\"item\"]"_s);
    const QString list = u"sub Bolts 1 sub Nuts 2 sub Screws 3 sub Bolts 4 sub Nuts 5 sub Washers 6"_s;
    const struct {
        const char* name;
        QString bands, more;
        int grids;
        int rows;               // how many rows of the outer band print
        QString text;           // the PDF's text, its blanks closed up
        QString at;             // a text printed once, standing at y
        double y;
    } cases[] = {
        {"an empty 4-px master with groups, a detail below",
         reporttest::bandXml(u"TfrxGroupHeader"_s, u"ByStore"_s, 0, u"Store [Stock.\"store\"]"_s, uR"(Condition="Stock.&#34;store&#34;")"_s)
             + bandWith(u"TfrxMasterData"_s, u"StockRows"_s, 50, 4, kStockData, {})
             + reporttest::bandXml(u"TfrxDetailData"_s, u"Items"_s, 100, u"[Line#] [Stock.\"item\"] [Stock.\"qty\"]"_s, kStockData)
             + reporttest::bandXml(u"TfrxGroupFooter"_s, u"StoreEnd"_s, 200, u"End of [Stock.\"store\"]: [COUNT(StockRows)] [SUM(<Stock.\"qty\">,Items)]"_s)
             + reporttest::bandXml(u"TfrxReportSummary"_s, u"Sum"_s, 400, u"Rows [COUNT(StockRows)], items [COUNT(Items)]"_s),
         {}, 0, 0,
         u"Store A 1 Bolts 1 2 Nuts 2 3 Screws 3 4 Bolts 4 5 Nuts 5 6 Washers 6 End of B: 1 21 Rows 1, items 6"_s,
         u"End of B: 1 21"_s, 16 + 4 + 6 * 16},
        {"a detail holding a subreport over its dataset",
         reporttest::bandXml(u"TfrxMasterData"_s, u"Top"_s, 0, u"List"_s, uR"(RowCount="1")"_s)
             + bandWith(u"TfrxDetailData"_s, u"StockRows"_s, 50, 36, kStockData, rowText + sub) + footer,
         stockSub, 0, 1, u"List row 1 Bolts "_s + list + u" Total 1 Washers"_s, u"Total 1 Washers"_s, 16 + 18 + 6 * 16},
        {"a master holding a subreport over its dataset",
         bandWith(u"TfrxMasterData"_s, u"StockRows"_s, 0, 36, kStockData, rowText + sub) + footer,
         stockSub, 0, 1, u"row 1 Bolts "_s + list + u" Total 1 Washers"_s, u"Total 1 Washers"_s, 18 + 6 * 16},
        {"two details over the master's dataset, then a master over it",
         reporttest::bandXml(u"TfrxMasterData"_s, u"StockRows"_s, 0, u"row [Line#] [Stock.\"item\"]"_s, kStockData)
             + reporttest::bandXml(u"TfrxDetailData"_s, u"NutRows"_s, 50, u"nuts in [Stock.\"store\"]"_s, kStockData + u' ' + items.arg(u"Nuts"_s))
             + reporttest::bandXml(u"TfrxDetailData"_s, u"BoltRows"_s, 100, u"bolts [Line#] in [Stock.\"store\"]"_s, kStockData + u' ' + items.arg(u"Bolts"_s))
             + reporttest::bandXml(u"TfrxFooter"_s, u"StockFooter"_s, 200, u"Rows [COUNT(StockRows)]"_s)
             + reporttest::bandXml(u"TfrxMasterData"_s, u"Again"_s, 300, u"again [Line#] [Stock.\"item\"]"_s, kStockData),
         {}, 0, 1,
         u"row 1 Bolts nuts in A nuts in B bolts 1 in A bolts 2 in B Rows 1 again 1 Bolts again 2 Nuts again 3 Screws "
         u"again 4 Bolts again 5 Nuts again 6 Washers"_s,
         u"again 1 Bolts"_s, 6 * 16},
        {"a grid in a subreport inside the band",
         bandWith(u"TfrxMasterData"_s, u"StockRows"_s, 0, 36, kStockData, rowText + sub) + footer, gridSub, 1, 1, {}, u"row 1 Bolts"_s, 0},
        {"a grid in the band's header: no row left for the band, the grid in its footer walks again",
         bandWith(u"TfrxHeader"_s, u"StockHeader"_s, 0, 10, {}, grid(u"HeaderGrid"_s))
             + reporttest::bandXml(u"TfrxMasterData"_s, u"StockRows"_s, 100, u"row [Line#] [Stock.\"item\"]"_s, kStockData)
             + bandWith(u"TfrxFooter"_s, u"StockFooter"_s, 200, 10, {}, grid(u"FooterGrid"_s)),
         {}, 2, 0, {}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run(c.bands, 120, c.more));
        EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join(u'\n').toStdString();
        EXPECT_EQ(pdfPages_.size(), 1);
        EXPECT_EQ(grids(), c.grids);
        if (!c.text.isEmpty()) {
            EXPECT_EQ(pdfPage(0), c.text);
        }
        if (!c.at.isEmpty()) {
            const Printed at = one(c.at);
            EXPECT_EQ(at.page, 0u);
            EXPECT_DOUBLE_EQ(at.rect.top(), top() + c.y);
        }
        const QStringList texts = at_.keys();
        EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](const QString& t) { return t.startsWith(u"row "_s); }), c.rows);
        if (c.grids > 0) {
            // Each grid holds all six rows: its grand total is theirs.
            EXPECT_EQ(at_.count(u"21"_s), c.grids);
            EXPECT_EQ(at_.count(u"Washers"_s), c.grids);
        }
    }
}

// A total a header or group header adds up ahead counts the rows its band prints: where a row
// walks the band's dataset again (a detail band, a subreport or a cross-tab over it), the band
// stops after that row, and the header's total is that row's, as the band's footer's is. Without
// such a walk (a detail over another dataset) the header counts all six rows.
TEST_F(BandInterplayTest, AHeadersTotalCountsTheRowsItsBandPrints) {
    const QString stockSub = uR"(
  <TfrxReportPage Name="Page2" PaperWidth="100" PaperHeight="100" LeftMargin="5" RightMargin="5" TopMargin="5" BottomMargin="5">
    <TfrxMasterData Name="SubRows" Height="16" Left="0" Top="20" Width="300" DataSet="Stock" DataSetName="Stock">
      <TfrxMemoView Name="SubItem" Left="0" Top="0" Width="300" Height="16" Text="sub [Stock.&#34;item&#34;]"/>
    </TfrxMasterData>
  </TfrxReportPage>
)"_s;
    const QString header = reporttest::bandXml(u"TfrxHeader"_s, u"StockHeader"_s, 0, u"Ahead [COUNT(StockRows)] [SUM(<Stock.\"qty\">)]"_s);
    const QString group = reporttest::bandXml(u"TfrxGroupHeader"_s, u"ByStore"_s, 20, u"Store [Stock.\"store\"] [SUM(<Stock.\"qty\">)]"_s,
                                              uR"(Condition="Stock.&#34;store&#34;")"_s);
    const QString rowText = memo(u"RowText"_s, 0, u"row [Stock.\"item\"]"_s);
    const QString storesDetail = reporttest::bandXml(u"TfrxDetailData"_s, u"StoreRows"_s, 100, u"store [Stores.\"name\"]"_s,
                                                     uR"(DataSet="Stores" DataSetName="Stores")"_s);
    const struct {
        const char* name;
        QString bands, more;
        QString header, group;   // what the header and the group header print
    } cases[] = {
        {"a detail over the dataset",
         header + group + reporttest::bandXml(u"TfrxMasterData"_s, u"StockRows"_s, 50, u"row [Stock.\"item\"]"_s, kStockData)
             + reporttest::bandXml(u"TfrxDetailData"_s, u"Items"_s, 100, u"item [Stock.\"item\"]"_s, kStockData),
         {}, u"Ahead 1 1"_s, u"Store A 1"_s},
        {"a subreport over the dataset in the band's child",
         header + group + reporttest::bandXml(u"TfrxMasterData"_s, u"StockRows"_s, 50, u"row [Stock.\"item\"]"_s, kStockData + uR"( Child="Kid")"_s)
             + bandWith(u"TfrxChild"_s, u"Kid"_s, 80, 20, {}, uR"(      <TfrxSubreport Name="Sub" Left="20" Top="0" Width="300" Height="16" Page="Page2"/>
)"_s),
         stockSub, u"Ahead 1 1"_s, u"Store A 1"_s},
        {"a cross-tab over the dataset in a detail's band",
         header + group + reporttest::bandXml(u"TfrxMasterData"_s, u"StockRows"_s, 50, u"row [Stock.\"item\"]"_s, kStockData)
             + bandWith(u"TfrxDetailData"_s, u"StoreRows"_s, 100, 30, uR"(DataSet="Stores" DataSetName="Stores" Filter="&#60;Stores.&#34;name&#34;&#62; = 'A'")"_s, grid()),
         {}, u"Ahead 1 1"_s, u"Store A 1"_s},
        {"a detail over another dataset",
         header + group + reporttest::bandXml(u"TfrxMasterData"_s, u"StockRows"_s, 50, u"row [Stock.\"item\"]"_s, kStockData) + storesDetail,
         {}, u"Ahead 6 21"_s, u"Store A 6"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run(c.bands, 297, c.more));
        EXPECT_EQ(at_.count(c.header), 1) << pdfPage(0).toStdString();
        EXPECT_EQ(at_.count(c.group), 1) << pdfPage(0).toStdString();
    }
}

// A subreport or cross-tab taller than a page goes on over the next pages instead of running off
// the first one: it starts right below the title, each page is cut above the first row that does
// not fit above the page footer, the next page goes on at its top, and the next band follows
// the last row. The page count of the first pass (TotalPages#) is the pages printed. (The grid
// does not repeat its headers here, so its rows go on at the top of the next page too.)
TEST_F(BandInterplayTest, ASubreportOrGridTallerThanAPageGoesOnOverTheNextPages) {
    auto& many = data_.add(u"Many"_s, {FieldInfo{u"name"_s, QMetaType::QString}, FieldInfo{u"side"_s, QMetaType::QString},
                                       FieldInfo{u"v"_s, QMetaType::Int}});
    for (int i = 1; i <= 80; ++i) many.addRow({u"line %1"_s.arg(i, 2, 10, QChar(u'0')), i % 2 ? u"odd"_s : u"even"_s, 1});
    const QString subPage = uR"(
  <TfrxReportPage Name="Page2" PaperWidth="100" PaperHeight="100" LeftMargin="5" RightMargin="5" TopMargin="5" BottomMargin="5">
    <TfrxMasterData Name="SubRows" Height="20" Left="0" Top="20" Width="300" DataSet="Many" DataSetName="Many">
      <TfrxMemoView Name="SubItem" Left="0" Top="0" Width="300" Height="16" Text="[Many.&#34;name&#34;]"/>
    </TfrxMasterData>
  </TfrxReportPage>
)"_s;
    const QString sub = uR"(      <TfrxSubreport Name="Sub" Left="20" Top="0" Width="300" Height="16" Page="Page2"/>
)"_s;
    const QString cross = uR"(      <TfrxDBCrossView Name="Cross1" Left="20" Top="0" Width="100" Height="20" DataSet="Many" DataSetName="Many" RowFields.Text="name" ColumnFields.Text="side" CellFields.Text="v" RepeatHeaders="False"/>
)"_s;
    for (bool subreport : {true, false}) {
        SCOPED_TRACE(subreport ? "subreport" : "cross-tab");
        ASSERT_TRUE(run(reporttest::bandXml(u"TfrxPageFooter"_s, u"Foot"_s, 400, u"Page [Page#] of [TotalPages#]"_s)
                            + reporttest::bandXml(u"TfrxReportTitle"_s, u"T"_s, 0, u"Title"_s)
                            + bandWith(u"TfrxMasterData"_s, u"Holder"_s, 50, 36, u"RowCount=\"1\""_s, subreport ? sub : cross)
                            + reporttest::bandXml(u"TfrxMasterData"_s, u"Next"_s, 100, u"Next band"_s, u"RowCount=\"1\""_s),
                        297, subreport ? subPage : QString()));
        const qsizetype pages = pdfPages_.size();
        ASSERT_EQ(pages, 2);
        for (int p = 1; p <= pages; ++p) EXPECT_EQ(one(u"Page %1 of %2"_s.arg(p).arg(pages)).page, size_t(p - 1));
        const double limit = mmToPixels(297 - 10) - 16;
        double last = 0;
        size_t lastPage = 0;
        for (int i = 1; i <= 80; ++i) {
            SCOPED_TRACE(i);
            const Printed line = one(u"line %1"_s.arg(i, 2, 10, QChar(u'0')));
            EXPECT_LE(line.rect.bottom(), limit + 0.01);
            // Rows of the subreport 20 px apart, lines of the grid one under the other.
            const double pitch = subreport ? 20 : line.rect.height();
            if (i == 1) {
                EXPECT_EQ(line.page, 0u);
                EXPECT_NEAR(line.rect.top(), top() + 16 + (subreport ? 0 : 2 * pitch), 0.01);
            } else if (line.page == lastPage) {
                EXPECT_NEAR(line.rect.top(), last + pitch, 0.01);
            } else {
                EXPECT_EQ(line.page, lastPage + 1);
                EXPECT_NEAR(line.rect.top(), top(), 0.01);
                EXPECT_GT(last + pitch + line.rect.height(), limit);   // it did not fit on the page before
            }
            last = line.rect.top();
            lastPage = line.page;
        }
        const Printed next = one(u"Next band"_s);
        EXPECT_EQ(next.page, size_t(pages - 1));
        EXPECT_DOUBLE_EQ(next.rect.top(), subreport ? last + 20 : gridBottom(size_t(pages - 1)));
    }
}

// A band going on over pages prints nothing below a page's foot. A piece of it taller than a
// page (a stretched memo in a subreport's row, a memo under a cross-tab) starts a page and is
// cut off at its foot as a band that does not split is: the memo keeps the lines that end above
// the foot, a warning names the band, and the next band starts the page after. A first piece
// that the rest of the page does not hold (the subreport's first row at the page's foot) goes
// to the next page with what follows it.
TEST_F(BandInterplayTest, NothingOfABandGoingOnOverPagesPrintsBelowThePageFoot) {
    QStringList lines;
    for (int i = 1; i <= 80; ++i) lines << u"T%1"_s.arg(i);
    auto& many = data_.add(u"Many"_s, {FieldInfo{u"name"_s, QMetaType::QString}});
    for (int i = 1; i <= 80; ++i) many.addRow({u"line %1"_s.arg(i, 2, 10, QChar(u'0'))});
    const QString subPage = uR"(
  <TfrxReportPage Name="Page2" PaperWidth="100" PaperHeight="100" LeftMargin="5" RightMargin="5" TopMargin="5" BottomMargin="5">
    <TfrxMasterData Name="SubRows" Height="20" Left="0" Top="20" Width="300" %1>
      <TfrxMemoView Name="SubItem" Left="0" Top="0" Width="300" Height="16" StretchMode="smActualHeight" Text="%2"/>
    </TfrxMasterData>
  </TfrxReportPage>
)"_s;
    const QString sub = uR"(      <TfrxSubreport Name="Sub" Left="20" Top="0" Width="300" Height="16" Page="Page2"/>
)"_s;
    const struct {
        const char* name;
        int titleHeight;
        QString objects, more;
        bool tall;   // the memo of lines T1... taller than a page, else the subreport's rows
    } cases[] = {
        {"memo in a subreport", 20, sub, subPage.arg(u"RowCount=\"1\" Stretched=\"True\""_s, lines.join(u"&#13;&#10;"_s)), true},
        {"memo under a cross-tab", 20, grid() + memo(u"Tall"_s, 30, lines.join(u'\n'), u"StretchMode=\"smActualHeight\""_s), {}, true},
        {"first row at the foot", 1040, sub, subPage.arg(u"DataSet=\"Many\" DataSetName=\"Many\""_s, u"[Many.&#34;name&#34;]"_s), false},
    };
    const double limit = mmToPixels(297 - 10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run(bandWith(u"TfrxReportTitle"_s, u"T"_s, 0, c.titleHeight, {}, memo(u"TitleText"_s, 0, u"Title"_s))
                            + bandWith(u"TfrxMasterData"_s, u"Holder"_s, 1100, 16, u"RowCount=\"1\" Stretched=\"True\""_s, c.objects)
                            + reporttest::bandXml(u"TfrxMasterData"_s, u"Next"_s, 1200, u"Next band"_s, u"RowCount=\"1\""_s),
                        297, c.more));
        for (auto it = at_.cbegin(); it != at_.cend(); ++it) EXPECT_LE(it.value().rect.bottom(), limit + 0.01) << it.key().toStdString();
        const Printed next = one(u"Next band"_s);
        if (c.tall) {
            QStringList shown;
            Printed memo{};
            for (auto it = at_.cbegin(); it != at_.cend(); ++it)
                if (it.key().startsWith(u"T1 "_s)) {
                    shown = it.key().split(u' ');
                    memo = it.value();
                }
            ASSERT_GT(shown.size(), 40);
            EXPECT_EQ(shown, lines.mid(0, shown.size()));
            EXPECT_LT(shown.size(), 80);
            EXPECT_EQ(memo.page, 1u);
            EXPECT_NEAR(memo.rect.top(), top(), 0.01);
            EXPECT_EQ(next.page, 2u);
            EXPECT_NEAR(next.rect.top(), top(), 0.01);
            EXPECT_EQ(warnings_.filter(u"Holder: an object of the band is taller than its page"_s).size(), 1) << warnings_.join(u'\n').toStdString();
        } else {
            std::pair<size_t, double> last{0, 0};
            for (int i = 1; i <= 80; ++i) {
                const Printed line = one(u"line %1"_s.arg(i, 2, 10, QChar(u'0')));
                EXPECT_GT(std::make_pair(line.page, line.rect.top()), last) << i;
                last = {line.page, line.rect.top()};
            }
            EXPECT_EQ(one(u"line 01"_s).page, 1u);
            EXPECT_NEAR(one(u"line 01"_s).rect.top(), top(), 0.01);
            EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join(u'\n').toStdString();
        }
    }
}

// A tall subreport in a group kept together (KeepTogether) that starts half way down a page: the
// group moves to a fresh page with its header, and the subreport goes on over the pages after
// it; every row prints once, in order, above the page's foot.
TEST_F(BandInterplayTest, ATallSubreportInAKeptGroupGoesOnAfterTheGroupMoves) {
    auto& many = data_.add(u"Many"_s, {FieldInfo{u"name"_s, QMetaType::QString}});
    for (int i = 1; i <= 80; ++i) many.addRow({u"line %1"_s.arg(i, 2, 10, QChar(u'0'))});
    const QString subPage = uR"(
  <TfrxReportPage Name="Page2" PaperWidth="100" PaperHeight="100" LeftMargin="5" RightMargin="5" TopMargin="5" BottomMargin="5">
    <TfrxMasterData Name="SubRows" Height="20" Left="0" Top="20" Width="300" DataSet="Many" DataSetName="Many">
      <TfrxMemoView Name="SubItem" Left="0" Top="0" Width="300" Height="16" Text="[Many.&#34;name&#34;]"/>
    </TfrxMasterData>
  </TfrxReportPage>
)"_s;
    ASSERT_TRUE(run(bandWith(u"TfrxReportTitle"_s, u"T"_s, 0, 500, {}, memo(u"TitleText"_s, 0, u"Title"_s))
                        + reporttest::bandXml(u"TfrxGroupHeader"_s, u"G"_s, 600, u"Group [Stores.\"name\"]"_s,
                                              uR"(Condition="Stores.&#34;name&#34;" KeepTogether="True")"_s)
                        + bandWith(u"TfrxMasterData"_s, u"Holder"_s, 650, 36, uR"(DataSet="Stores" DataSetName="Stores")"_s,
                                   uR"(      <TfrxSubreport Name="Sub" Left="20" Top="0" Width="300" Height="16" Page="Page2"/>
)"_s),
                    297, subPage));
    const double limit = mmToPixels(297 - 10);
    for (const char* store : {"A", "B"}) {
        SCOPED_TRACE(store);
        const Printed header = one(u"Group %1"_s.arg(QLatin1String(store)));
        if (store == std::string("A")) {
            EXPECT_EQ(header.page, 1u);   // moved whole from below the title
            EXPECT_NEAR(header.rect.top(), top(), 0.01);
        }
        std::pair<size_t, double> last{header.page, header.rect.top()};
        const QList<Printed> lines = at_.values(u"line 01"_s);
        ASSERT_EQ(lines.size(), 2);
        for (int i = 1; i <= 80; ++i) {
            SCOPED_TRACE(i);
            const QString text = u"line %1"_s.arg(i, 2, 10, QChar(u'0'));
            // The i-th line after this header: the first print below it, in page order.
            Printed line{};
            bool found = false;
            for (const Printed& p : at_.values(text))
                if (std::make_pair(p.page, p.rect.top()) > last && (!found || std::make_pair(p.page, p.rect.top()) < std::make_pair(line.page, line.rect.top()))) {
                    line = p;
                    found = true;
                }
            ASSERT_TRUE(found);
            if (i == 1) {
                EXPECT_EQ(line.page, header.page);
                EXPECT_NEAR(line.rect.top(), header.rect.top() + 16, 0.01);
            }
            EXPECT_LE(line.rect.bottom(), limit + 0.01);
            last = {line.page, line.rect.top()};
        }
    }
    EXPECT_EQ(at_.count(u"line 80"_s), 2);
}

// A subreport in a list of many rows prints each row's own subreport, whatever the rows before it
// printed: its stretched memo as high as this row's text, a text the script set on an earlier
// row gone again, its line numbers and total started afresh, and a value left out as repeated
// only within one print. Each row's subreport stands right below the row before it.
TEST_F(BandInterplayTest, ASubreportInEveryRowOfAListPrintsThatRowsOwn) {
    constexpr int kRows = 60;
    auto& outer = data_.add(u"Outer"_s, {FieldInfo{u"id"_s, QMetaType::Int}, FieldInfo{u"store"_s, QMetaType::QString},
                                         FieldInfo{u"note"_s, QMetaType::QString}});
    const auto noteOf = [](int id) {
        QStringList lines;
        for (int k = 1; k <= id % 3 + 1; ++k) lines << u"n%1-%2"_s.arg(id).arg(k);
        return lines.join(u'\n');
    };
    for (int id = 1; id <= kRows; ++id) outer.addRow({id, id <= kRows / 2 ? u"A"_s : u"B"_s, noteOf(id)});
    const QString subPage = uR"(
  <TfrxReportPage Name="Page2" PaperWidth="100" PaperHeight="100" LeftMargin="5" RightMargin="5" TopMargin="5" BottomMargin="5">
    <TfrxReportTitle Name="SubHead" Height="16" Left="0" Top="0" Width="300" Stretched="True">
      <TfrxMemoView Name="SubNote" Left="0" Top="0" Width="300" Height="16" StretchMode="smActualHeight" Font.Height="-11" Font.Name="Arial" OnBeforePrint="SubNoteOnBeforePrint" Text="[Outer.&#34;note&#34;]"/>
    </TfrxReportTitle>
    <TfrxMasterData Name="SubRows" Height="16" Left="0" Top="40" Width="300" DataSet="Stock" DataSetName="Stock" Filter="&#60;Stock.&#34;store&#34;&#62; = &#60;Outer.&#34;store&#34;&#62;">
      <TfrxMemoView Name="SubLine" Left="0" Top="0" Width="150" Height="16" Font.Height="-11" Font.Name="Arial" Text="[Outer.&#34;id&#34;].[Line#] [Stock.&#34;item&#34;]"/>
      <TfrxMemoView Name="SubStore" Left="160" Top="0" Width="100" Height="16" Font.Height="-11" Font.Name="Arial" SuppressRepeated="True" Text="store [Stock.&#34;store&#34;]"/>
    </TfrxMasterData>
    <TfrxReportSummary Name="SubSum" Height="16" Left="0" Top="80" Width="300">
      <TfrxMemoView Name="SubTotal" Left="0" Top="0" Width="300" Height="16" Font.Height="-11" Font.Name="Arial" Text="sum [Outer.&#34;id&#34;] [SUM(&#60;Stock.&#34;qty&#34;&#62;,SubRows)]"/>
    </TfrxReportSummary>
  </TfrxReportPage>
)"_s;
    script_ = uR"(procedure SubNoteOnBeforePrint(Sender: TfrxComponent);
begin
  if <Outer."id"> mod 7 = 2 then SubNote.Text := 'set by script';
end;
begin
end.)"_s;
    // A row's subreport that does not fit below the one before starts the next page.
    ASSERT_TRUE(run(bandWith(u"TfrxMasterData"_s, u"Holder"_s, 0, 16, uR"(DataSet="Outer" DataSetName="Outer")"_s,
                             uR"(      <TfrxSubreport Name="Sub" Left="0" Top="0" Width="300" Height="16" Page="Page2"/>
)"_s),
                    297, subPage));
    const char* items[2][3] = {{"Bolts", "Nuts", "Screws"}, {"Bolts", "Nuts", "Washers"}};
    double noteHeight[4] = {};   // by line count
    std::pair<size_t, double> last{0, 0};
    for (int id = 1; id <= kRows; ++id) {
        SCOPED_TRACE(id);
        const bool scripted = id % 7 == 2;
        const int store = id <= kRows / 2 ? 0 : 1;
        const Printed first = one(u"%1.1 %2"_s.arg(id).arg(QLatin1String(items[store][0])));
        // The script's text prints on several rows: this row's stands right above its first line.
        Printed head = scripted ? Printed{} : one(noteOf(id).replace(u'\n', u' '));
        if (scripted)
            for (const Printed& p : at_.values(u"set by script"_s))
                if (p.page == first.page && qAbs(p.rect.bottom() - first.rect.top()) < 0.01) head = p;
        ASSERT_GT(head.rect.height(), 0);
        const int lines = scripted ? 1 : id % 3 + 1;
        if (noteHeight[lines] == 0) noteHeight[lines] = head.rect.height();
        EXPECT_DOUBLE_EQ(head.rect.height(), noteHeight[lines]);
        if (id > 1) {
            EXPECT_GE(std::make_pair(head.page, head.rect.top()), last);
            if (head.page == last.first) {
                EXPECT_NEAR(head.rect.top(), last.second, 0.01);
            }
        }
        double below = head.rect.bottom();
        for (int line = 1; line <= 3; ++line) {
            const Printed row = one(u"%1.%2 %3"_s.arg(id).arg(line).arg(QLatin1String(items[store][line - 1])));
            if (row.page == head.page) {
                EXPECT_NEAR(row.rect.top(), below, 0.01);
            }
            below = row.rect.bottom();
        }
        const Printed total = one(u"sum %1 %2"_s.arg(id).arg(store ? 15 : 6));
        last = {total.page, total.rect.bottom()};
    }
    EXPECT_GT(noteHeight[3], noteHeight[1]);
    EXPECT_EQ(at_.count(u"set by script"_s), (kRows - 2) / 7 + 1);
    // Each print shows its store once, on its first row.
    EXPECT_EQ(at_.count(u"store A"_s), kRows / 2);
    EXPECT_EQ(at_.count(u"store B"_s), kRows / 2);
}
