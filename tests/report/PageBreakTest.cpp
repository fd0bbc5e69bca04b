// Page breaks of the band engine, read back from the PDF: every band that may ask for a new page
// (StartNewPage) takes the headers leading into it along and leaves no page holding only page
// bands and headers; keeps nested in keeps (groups at every depth, a row with its details, its
// child, its footers, a header with its first row) hold inside an outer one that could not be kept.
#include "PdfTools.h"
#include "ReportTestSupport.h"
#include "engine/ReportEngine.h"
#include "render/PdfOutput.h"
#include <QRegularExpression>

using namespace rpt;
using namespace Qt::StringLiterals;

namespace {

using reporttest::bandXml;

QString field(const char* name) { return u"[Rows.\"%1\"]"_s.arg(QLatin1String(name)); }

// The PDF's pages as pdftotext -layout reads them, each a list of the texts on it, top to bottom
// (texts on one line are told apart by the gap between them).
QList<QStringList> pdfPages(const QString& pdf) {
    QStringList pages = reporttest::pdfText(pdf).split(u'\f');
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
    static const QRegularExpression gap(u"\\s{2,}"_s);
    QList<QStringList> out;
    for (const QString& page : pages) {
        QStringList texts;
        for (const QString& line : page.split(u'\n'))
            for (const QString& t : line.trimmed().split(gap, Qt::SkipEmptyParts)) texts << t;
        out << texts;
    }
    return out;
}

// Prepares the layout over the data and writes it as PDF into dir; the engine's errors fail the test.
QString preparePdf(Layout& layout, DataProvider& data, const testsupport::TempDir& dir) {
    ReportEngine engine(layout, data);
    EXPECT_TRUE(engine.prepare()) << engine.errors().join(u'\n').toStdString();
    const QString file = dir.file(u"pages.pdf"_s);
    if (!engine.report().pages.empty()) writePdf(engine.report(), file);
    return file;
}

// The top of the highest word `text` on a page, in layout pixels below the top margin.
double topOf(const QString& pdf, int page, const QString& text, double marginMm) {
    double top = 1e9;
    for (const reporttest::Word& w : reporttest::inLayoutPixels(reporttest::pdfWordBoxes(pdf, page, true), marginMm))
        if (w.text == text) top = qMin(top, w.box.top());
    EXPECT_LT(top, 1e9) << "no word " << text.toStdString() << " on page " << page;
    return top;
}

// ---- StartNewPage ----

// A page of 120 x 250 mm (10 mm margins) holding every kind of band, all 16 px high, in the order
// a report prints them: page header, column header, an optional title, the master's header
// ("Columns"), an outer and an inner group, the master row with a child ("Note n"), a detail band
// of one row with its header and footer and a sub-detail band of one row ("Sub n") with its header
// and footer ("Subs", "Subs end") below each detail row, the group footers, the master's footer ("Total"), the
// summary, column and page footers and an overlay. The page holds all of it, so each page break
// is one a band asked for. childOfOuter links a child band ("Outer note a") to the outer group's
// header.
QByteArray newPageLayout(bool title, bool childOfOuter) {
    QString bands;
    bands += bandXml(u"TfrxPageHeader"_s, u"PageHeader1"_s, 0, u"Header"_s);
    bands += bandXml(u"TfrxColumnHeader"_s, u"ColumnHeader1"_s, 20, u"ColHead"_s);
    if (title) bands += bandXml(u"TfrxReportTitle"_s, u"ReportTitle1"_s, 40, u"Title"_s);
    bands += bandXml(u"TfrxHeader"_s, u"Header1"_s, 60, u"Columns"_s);
    bands += bandXml(u"TfrxGroupHeader"_s, u"GroupHeader1"_s, 80, u"Outer "_s + field("a"),
                  u"Condition=\"Rows.&#34;a&#34;\""_s + (childOfOuter ? u" Child=\"OuterChild\""_s : QString()));
    bands += bandXml(u"TfrxGroupHeader"_s, u"GroupHeader2"_s, 100, u"Inner "_s + field("b"), u"Condition=\"Rows.&#34;b&#34;\""_s);
    bands += bandXml(u"TfrxMasterData"_s, u"MasterData1"_s, 120, u"Row "_s + field("n"), u"DataSet=\"Rows\" DataSetName=\"Rows\" Child=\"Child1\""_s);
    bands += bandXml(u"TfrxHeader"_s, u"Header2"_s, 140, u"Details"_s);
    bands += bandXml(u"TfrxDetailData"_s, u"DetailData1"_s, 160, u"Detail "_s + field("n"), u"RowCount=\"1\""_s);
    bands += bandXml(u"TfrxHeader"_s, u"Header3"_s, 165, u"Subs"_s);
    bands += bandXml(u"TfrxSubdetailData"_s, u"SubdetailData1"_s, 170, u"Sub "_s + field("n"), u"RowCount=\"1\""_s);
    bands += bandXml(u"TfrxFooter"_s, u"Footer3"_s, 175, u"Subs end"_s);
    bands += bandXml(u"TfrxFooter"_s, u"Footer2"_s, 180, u"Detail end"_s);
    bands += bandXml(u"TfrxGroupFooter"_s, u"GroupFooter2"_s, 200, u"Inner end"_s);
    bands += bandXml(u"TfrxGroupFooter"_s, u"GroupFooter1"_s, 220, u"Outer end"_s);
    bands += bandXml(u"TfrxFooter"_s, u"Footer1"_s, 240, u"Total"_s);
    bands += bandXml(u"TfrxReportSummary"_s, u"ReportSummary1"_s, 260, u"Summary"_s);
    bands += bandXml(u"TfrxColumnFooter"_s, u"ColumnFooter1"_s, 280, u"ColFoot"_s);
    bands += bandXml(u"TfrxPageFooter"_s, u"PageFooter1"_s, 300, u"Page [Page#] of [TotalPages#]"_s);
    bands += bandXml(u"TfrxChild"_s, u"Child1"_s, 320, u"Note "_s + field("n"));
    bands += bandXml(u"TfrxChild"_s, u"OuterChild"_s, 340, u"Outer note "_s + field("a"));
    bands += bandXml(u"TfrxOverlay"_s, u"Overlay1"_s, 800, u"Overlay"_s);
    return reporttest::pageLayoutXml(bands, 120, 250, 10);
}

bool isPageBand(const QString& text) {
    static const QRegularExpression pageFooter(u"^Page \\d+ of \\d+$"_s);
    return text == u"Header"_s || text == u"ColHead"_s || text == u"ColFoot"_s || text == u"Overlay"_s || pageFooter.match(text).hasMatch();
}

bool isHeader(const QString& text) {
    return text == u"Columns"_s || text == u"Details"_s || text == u"Subs"_s || text.startsWith(u"Outer note"_s)
           || ((text.startsWith(u"Outer "_s) || text.startsWith(u"Inner "_s)) && !text.endsWith(u" end"_s));
}

}  // namespace

// Each band that may ask for a new page asks in turn. The bands follow each other as without
// any break (nothing lost, shown twice or out of order); each page starts with the band that
// asked or the headers leading into it, right below the page and column headers; no page holds
// only page bands and headers; the page numbers count the pages there are. Page bands asking
// start no page.
TEST(PageBreak, EveryBandThatAsksForANewPageTakesItsHeadersAlong) {
    struct Case {
        const char* band;                 // the band asking for a new page
        bool title = false, childOfOuter = false;
        QStringList starts;               // the first text on each page below the page bands
        int pageColumns = 1;              // the report page's columns (the bands fit in the first)
    };
    const Case cases[] = {
        {"GroupHeader1", false, false, {"Columns", "Outer 2"}},
        {"GroupHeader1", true, false, {"Title", "Columns", "Outer 2"}},
        {"GroupHeader1", false, false, {"Columns", "Outer 2"}, 2},
        {"GroupHeader2", false, false, {"Columns", "Inner 2", "Outer 2"}},
        {"MasterData1", false, false, {"Columns", "Inner 2", "Outer 2", "Row 4"}},
        {"MasterData1", true, false, {"Title", "Columns", "Inner 2", "Outer 2", "Row 4"}},
        {"Child1", false, false, {"Columns", "Note 1", "Note 2", "Note 3", "Note 4"}},
        {"OuterChild", false, true, {"Columns", "Outer 2"}},
        {"Header1", false, false, {"Columns"}},
        {"Header1", true, false, {"Title", "Columns"}},
        {"Header2", false, false, {"Columns", "Details", "Details", "Details", "Details"}},
        {"DetailData1", false, false, {"Columns", "Details", "Details", "Details", "Details"}},
        {"Header3", false, false, {"Columns", "Subs", "Subs", "Subs", "Subs"}},
        {"SubdetailData1", false, false, {"Columns", "Subs", "Subs", "Subs", "Subs"}},
        {"Footer3", false, false, {"Columns", "Subs end", "Subs end", "Subs end", "Subs end"}},
        {"Footer2", false, false, {"Columns", "Detail end", "Detail end", "Detail end", "Detail end"}},
        {"GroupFooter2", false, false, {"Columns", "Inner end", "Inner end", "Inner end"}},
        {"GroupFooter1", false, false, {"Columns", "Outer end", "Outer end"}},
        {"Footer1", false, false, {"Columns", "Total"}},
        {"ReportSummary1", false, false, {"Columns", "Summary"}},
        {"ReportTitle1", true, false, {"Title"}},
        {"PageHeader1", false, false, {"Columns"}},
        {"PageFooter1", false, false, {"Columns"}},
        {"ColumnHeader1", false, false, {"Columns"}},
        {"ColumnFooter1", false, false, {"Columns"}},
        {"Overlay1", false, false, {"Columns"}},
    };
    reporttest::MemoryProvider data;
    auto& rows = data.add(u"Rows"_s, {FieldInfo{u"a"_s, QMetaType::Int}, FieldInfo{u"b"_s, QMetaType::Int}, FieldInfo{u"n"_s, QMetaType::Int}});
    for (const auto& [a, b, n] : {std::tuple{1, 1, 1}, std::tuple{1, 2, 2}, std::tuple{2, 3, 3}, std::tuple{2, 3, 4}}) rows.addRow({a, b, n});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.band) + (c.title ? " with a title" : "") + (c.pageColumns > 1 ? " in columns" : ""));
        Layout layout;
        layout.loadFromBytes(newPageLayout(c.title, c.childOfOuter));
        layout.findObject(QLatin1String(c.band))->setBoolean(u"StartNewPage"_s, true);
        layout.findObject(u"Page1"_s)->setNumber(u"Columns"_s, c.pageColumns);
        testsupport::TempDir dir;
        const QString pdf = preparePdf(layout, data, dir);
        const QList<QStringList> pages = pdfPages(pdf);
        QStringList flow, starts;
        for (int i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE(u"page %1: %2"_s.arg(i + 1).arg(pages[i].join(u'|')).toStdString());
            QStringList content;
            for (const QString& t : pages[i])
                if (!isPageBand(t)) content << t;
            // Never a page of page bands and headers alone.
            EXPECT_FALSE(std::all_of(content.begin(), content.end(), isHeader));
            if (content.isEmpty()) continue;
            starts << content.first();
            flow << content;
            EXPECT_TRUE(pages[i].contains(u"Page %1 of %2"_s.arg(i + 1).arg(pages.size())));
            // The page header and column header are 16 px each: a new page's first band stands below them.
            if (i > 0) {
                EXPECT_NEAR(topOf(pdf, i + 1, content.first().section(u' ', 0, 0), 10), 32, 3);
            }
        }
        EXPECT_EQ(starts, c.starts);
        QStringList whole;
        if (c.title) whole << u"Title"_s;
        whole << u"Columns"_s << u"Outer 1"_s;
        if (c.childOfOuter) whole << u"Outer note 1"_s;
        whole << u"Inner 1"_s << u"Row 1"_s << u"Note 1"_s << u"Details"_s << u"Detail 1"_s << u"Subs"_s << u"Sub 1"_s << u"Subs end"_s << u"Detail end"_s << u"Inner end"_s
              << u"Inner 2"_s << u"Row 2"_s << u"Note 2"_s << u"Details"_s << u"Detail 2"_s << u"Subs"_s << u"Sub 2"_s << u"Subs end"_s << u"Detail end"_s << u"Inner end"_s
              << u"Outer end"_s << u"Outer 2"_s;
        if (c.childOfOuter) whole << u"Outer note 2"_s;
        whole << u"Inner 3"_s << u"Row 3"_s << u"Note 3"_s << u"Details"_s << u"Detail 3"_s << u"Subs"_s << u"Sub 3"_s << u"Subs end"_s << u"Detail end"_s
              << u"Row 4"_s << u"Note 4"_s << u"Details"_s << u"Detail 4"_s << u"Subs"_s << u"Sub 4"_s << u"Subs end"_s << u"Detail end"_s << u"Inner end"_s << u"Outer end"_s
              << u"Total"_s << u"Summary"_s;
        EXPECT_EQ(flow, whole);
    }
}

// ---- keeps inside keeps ----

namespace {

// A page of 120 x 60 mm with 5 mm margins: nine bands of 20 px. Three nested groups ("Zone z",
// "Area a", "Block b"; only the blocks have a footer, "Block end b") over the master rows
// ("Row n"); the data header ("Columns"), the row's child ("Child n") and two detail rows per
// row ("Detail n", under a header "Details" when asked) when asked. Zone and area hold more than a page and start at its top, so they
// cannot be kept.
QByteArray keepLayout(bool dataHeader, bool child, bool details, bool detailHeader) {
    QString bands;
    if (dataHeader) bands += bandXml(u"TfrxHeader"_s, u"Header1"_s, 0, u"Columns"_s, {}, 20);
    bands += bandXml(u"TfrxGroupHeader"_s, u"GroupHeader0"_s, 30, u"Zone "_s + field("z"), u"Condition=\"Rows.&#34;z&#34;\""_s, 20);
    bands += bandXml(u"TfrxGroupHeader"_s, u"GroupHeader1"_s, 60, u"Area "_s + field("a"), u"Condition=\"Rows.&#34;a&#34;\""_s, 20);
    bands += bandXml(u"TfrxGroupHeader"_s, u"GroupHeader2"_s, 90, u"Block "_s + field("b"), u"Condition=\"Rows.&#34;b&#34;\""_s, 20);
    bands += bandXml(u"TfrxMasterData"_s, u"MasterData1"_s, 120, u"Row "_s + field("n"),
                  u"DataSet=\"Rows\" DataSetName=\"Rows\""_s + (child ? u" Child=\"Child1\""_s : QString()), 20);
    if (detailHeader) bands += bandXml(u"TfrxHeader"_s, u"Header2"_s, 140, u"Details"_s, {}, 20);
    if (details) bands += bandXml(u"TfrxDetailData"_s, u"DetailData1"_s, 150, u"Detail "_s + field("n"), u"RowCount=\"2\""_s, 20);
    bands += bandXml(u"TfrxGroupFooter"_s, u"GroupFooter2"_s, 180, u"Block end "_s + field("b"), {}, 20);
    bands += bandXml(u"TfrxChild"_s, u"Child1"_s, 210, u"Child "_s + field("n"), {}, 20);
    return reporttest::pageLayoutXml(bands, 120, 60, 5);
}

}  // namespace

// Each keep of the family stands where page 1 ends, inside the zone and area groups. Whether
// those ask to be kept together or not, the inner keep moves whole to page 2 with the headers
// leading into it; without it the break falls inside. Rows per inner group put the break just
// inside what the keep holds.
TEST(PageBreak, AKeepInsideKeepsThatCannotBeKeptHolds) {
    struct Case {
        const char* setting;        // "Band.Property" of the inner keep
        QList<int> rowsPerGroup;    // rows of the blocks 1, 2 ... (all in area 1; then area 2 with one row)
        bool dataHeader, child, details, detailHeader;
        const char* page2Without;   // the first text of page 2 without the inner keep
        const char* page2With;
    };
    const Case cases[] = {
        {"GroupHeader2.KeepTogether", {2, 4}, false, false, false, false, "Row 5", "Block 2"},
        {"MasterData1.KeepTogether", {1, 3}, false, false, true, false, "Detail 2", "Block 2"},
        {"MasterData1.KeepChild", {3, 1}, true, true, false, false, "Child 3", "Row 3"},
        {"MasterData1.KeepFooter", {2, 2}, false, false, false, false, "Block end 2", "Row 4"},
        {"GroupHeader2.KeepHeader", {4, 2}, false, false, false, false, "Row 5", "Block 2"},
        {"Header2.KeepHeader", {2, 1}, false, false, true, true, "Detail 2", "Details"},
    };
    for (const Case& c : cases) {
        reporttest::MemoryProvider data;
        auto& rows = data.add(u"Rows"_s, {FieldInfo{u"z"_s, QMetaType::Int}, FieldInfo{u"a"_s, QMetaType::Int},
                                          FieldInfo{u"b"_s, QMetaType::Int}, FieldInfo{u"n"_s, QMetaType::Int}});
        int n = 0;
        for (int b = 0; b < c.rowsPerGroup.size(); ++b)
            for (int i = 0; i < c.rowsPerGroup[b]; ++i) rows.addRow({1, 1, b + 1, ++n});
        rows.addRow({1, 2, int(c.rowsPerGroup.size()) + 1, ++n});
        for (bool outer : {false, true}) {
            for (bool inner : {false, true}) {
                SCOPED_TRACE(std::string(c.setting) + (inner ? " on" : " off") + (outer ? ", zone and area kept" : ""));
                Layout layout;
                layout.loadFromBytes(keepLayout(c.dataHeader, c.child, c.details, c.detailHeader));
                for (const char* group : {"GroupHeader0", "GroupHeader1"})
                    layout.findObject(QLatin1String(group))->setBoolean(u"KeepTogether"_s, outer);
                const QStringList setting = QString::fromLatin1(c.setting).split(u'.');
                layout.findObject(setting[0])->setBoolean(setting[1], inner);
                testsupport::TempDir dir;
                const QString pdf = preparePdf(layout, data, dir);
                const QList<QStringList> pages = pdfPages(pdf);
                ASSERT_GE(pages.size(), 2);
                ASSERT_FALSE(pages[1].isEmpty());
                EXPECT_EQ(pages[1].first(), QLatin1String(inner ? c.page2With : c.page2Without)) << pages[1].join(u'|').toStdString();
                // The moved bands start at the top of page 2.
                EXPECT_NEAR(topOf(pdf, 2, pages[1].first().section(u' ', 0, 0), 5), 0, 3);
                // Nothing is lost or shown twice by the move.
                QStringList all;
                for (const QStringList& p : pages) all << p;
                EXPECT_EQ(all.filter(QRegularExpression(u"^Row \\d+$"_s)).size(), n);
                EXPECT_EQ(all.filter(QRegularExpression(u"^Block end \\d+$"_s)).size(), c.rowsPerGroup.size() + 1);
                EXPECT_EQ(all.count(u"Zone 1"_s), 1);
            }
        }
    }
}

// ---- headers leading into a keep that moves ----

namespace {

// A page of 120 x 60 mm with 5 mm margins (189 px): a title of the given height, then bands of
// 20 px: the master's header ("Columns", with a child "Columns note" when asked), a group header
// ("Group g", with a child "Group note g" when asked), the master rows ("Row n") with two detail
// rows each ("Detail n") and the group footer ("Group end g").
QByteArray leadLayout(int titleHeight, bool children) {
    QString bands;
    bands += bandXml(u"TfrxReportTitle"_s, u"ReportTitle1"_s, 0, u"Title"_s, {}, titleHeight);
    bands += bandXml(u"TfrxHeader"_s, u"Header1"_s, 200, u"Columns"_s, children ? u"Child=\"HeaderNote\""_s : QString(), 20);
    bands += bandXml(u"TfrxGroupHeader"_s, u"GroupHeader1"_s, 230, u"Group "_s + field("g"),
                  u"Condition=\"Rows.&#34;g&#34;\""_s + (children ? u" Child=\"GroupNote\""_s : QString()), 20);
    bands += bandXml(u"TfrxMasterData"_s, u"MasterData1"_s, 260, u"Row "_s + field("n"), u"DataSet=\"Rows\" DataSetName=\"Rows\""_s, 20);
    bands += bandXml(u"TfrxDetailData"_s, u"DetailData1"_s, 290, u"Detail "_s + field("n"), u"RowCount=\"2\""_s, 20);
    bands += bandXml(u"TfrxGroupFooter"_s, u"GroupFooter1"_s, 320, u"Group end "_s + field("g"), {}, 20);
    bands += bandXml(u"TfrxChild"_s, u"HeaderNote"_s, 350, u"Columns note"_s, {}, 20);
    bands += bandXml(u"TfrxChild"_s, u"GroupNote"_s, 380, u"Group note "_s + field("g"), {}, 20);
    return reporttest::pageLayoutXml(bands, 120, 60, 5);
}

}  // namespace

// A keep (a group, a row with its details, a row kept with its footer) that starts right below
// the headers leading into it and does not fit moves to page 2 with those headers: page 1 never
// ends in a header whose band moved on, and a reprinted header (ReprintOnNewPage) that moved
// along prints once (the data header, a group header while its group lasts). One that did not move
// is reprinted above what moved.
TEST(PageBreak, HeadersLeadingIntoAMovedKeepGoAlong) {
    struct Case {
        const char* setting;        // "Band.Property" of the keep
        int titleHeight;
        bool children;
        const char* reprint;        // the header that asks to be reprinted on a new page, if any
        QList<int> rowsPerGroup;
        QStringList pages;          // each page's texts, "|" between them
    };
    const QString oneGroup = u"Columns|Group 1|Row 1|Detail 1|Detail 1|Group end 1"_s;
    const QString firstGroup = u"Title|Columns|Group 1|Row 1|Detail 1|Detail 1|Group end 1"_s;
    const Case cases[] = {
        {"GroupHeader1.KeepTogether", 100, false, nullptr, {1}, {u"Title"_s, oneGroup}},
        {"GroupHeader1.KeepTogether", 100, false, "Header1", {1}, {u"Title"_s, oneGroup}},
        {"MasterData1.KeepTogether", 100, false, nullptr, {1}, {u"Title"_s, oneGroup}},
        {"MasterData1.KeepTogether", 100, false, "Header1", {1}, {u"Title"_s, oneGroup}},
        {"MasterData1.KeepTogether", 60, true, "Header1", {1},
         {u"Title"_s, u"Columns|Columns note|Group 1|Group note 1|Row 1|Detail 1|Detail 1|Group end 1"_s}},
        {"MasterData1.KeepTogether", 20, false, nullptr, {1, 1}, {firstGroup, u"Group 2|Row 2|Detail 2|Detail 2|Group end 2"_s}},
        {"MasterData1.KeepTogether", 20, false, "Header1", {1, 1}, {firstGroup, u"Columns|Group 2|Row 2|Detail 2|Detail 2|Group end 2"_s}},
        {"MasterData1.KeepFooter", 20, false, "Header1", {1, 1}, {firstGroup, u"Columns|Group 2|Row 2|Detail 2|Detail 2|Group end 2"_s}},
        {"GroupHeader1.KeepTogether", 100, false, "GroupHeader1", {1}, {u"Title"_s, oneGroup}},
        // A group header reprinted while its group lasts, once when it moves along.
        {"MasterData1.KeepTogether", 20, false, "GroupHeader1", {1, 3},
         {firstGroup, u"Group 2|Row 2|Detail 2|Detail 2|Row 3|Detail 3|Detail 3"_s, u"Group 2|Row 4|Detail 4|Detail 4|Group end 2"_s}},
        // A band asking for a new page takes a reprinted header along the same way.
        {"MasterData1.StartNewPage", 20, false, "Header1", {1, 1},
         {u"Title"_s, oneGroup, u"Columns|Group 2|Row 2|Detail 2|Detail 2|Group end 2"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + ", title " + std::to_string(c.titleHeight) + (c.children ? ", child bands" : "")
                     + (c.reprint ? std::string(", reprinted ") + c.reprint : std::string()));
        reporttest::MemoryProvider data;
        auto& rows = data.add(u"Rows"_s, {FieldInfo{u"g"_s, QMetaType::Int}, FieldInfo{u"n"_s, QMetaType::Int}});
        int n = 0;
        for (int g = 0; g < c.rowsPerGroup.size(); ++g)
            for (int i = 0; i < c.rowsPerGroup[g]; ++i) rows.addRow({g + 1, ++n});
        Layout layout;
        layout.loadFromBytes(leadLayout(c.titleHeight, c.children));
        const QStringList setting = QString::fromLatin1(c.setting).split(u'.');
        layout.findObject(setting[0])->setBoolean(setting[1], true);
        if (c.reprint) layout.findObject(QLatin1String(c.reprint))->setBoolean(u"ReprintOnNewPage"_s, true);
        testsupport::TempDir dir;
        const QString pdf = preparePdf(layout, data, dir);
        QStringList pages;
        for (const QStringList& p : pdfPages(pdf)) pages << p.join(u'|');
        EXPECT_EQ(pages, c.pages);
        // What moved starts at the top of page 2.
        if (pages.size() == 2) {
            EXPECT_NEAR(topOf(pdf, 2, c.pages[1].section(u' ', 0, 0).section(u'|', 0, 0), 5), 0, 3);
        }
    }
}
