// What the report as a whole asks of a run, read back from the PDF: its pages once per row of its
// own dataset, no pages for empty data where it must not print empty, a query's Filter keeping
// rows before any band sees them, and page numbers that start again with a group.
#include "PdfTools.h"
#include "ReportTestSupport.h"
#include "engine/ReportEngine.h"
#include "render/PdfOutput.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <functional>

using namespace rpt;
using namespace Qt::StringLiterals;

namespace {

using reporttest::bandXml;

// The PDF's pages, each the list of its texts top to bottom (texts on one line told apart by the
// gap between them); none when the report has no pages.
QList<QStringList> preparedPages(const QByteArray& xml, DataProvider& data, const testsupport::TempDir& dir, QString* errors = nullptr) {
    Layout layout;
    layout.loadFromBytes(xml);
    ReportEngine engine(layout, data);
    const bool ok = engine.prepare();
    if (errors) *errors = engine.errors().join(u'\n');
    else EXPECT_TRUE(ok) << engine.errors().join(u'\n').toStdString();
    if (engine.report().pages.empty()) return {};
    const QString file = dir.file(u"runs.pdf"_s);
    writePdf(engine.report(), file);
    QStringList pages = reporttest::pdfText(file).split(u'\f');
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

QByteArray withRoot(QByteArray xml, const QString& rootAttrs) {
    return xml.replace("<TfrxReport Version=\"6.9.3\">", (u"<TfrxReport Version=\"6.9.3\" "_s + rootAttrs + u">"_s).toUtf8());
}

// ---- the report's dataset ----

// A slip per person of dataset `people`: the title names the person, the master band lists the
// lines whose "emp" is the person's id (its Filter), the summary adds them up and the page
// footer numbers the pages.
QByteArray slipLayout(const QString& people, const QString& rootAttrs) {
    const QString person = u"<%1.\"id\">"_s.arg(people);
    QString bands;
    bands += bandXml(u"TfrxReportTitle"_s, u"ReportTitle1"_s, 0, u"Slip [%1.\"name\"]"_s.arg(people));
    bands += bandXml(u"TfrxMasterData"_s, u"MasterData1"_s, 20, u"Line [Lines.\"n\"]"_s,
                     u"DataSet=\"Lines\" DataSetName=\"Lines\" Filter=\"&#60;Lines.&#34;emp&#34;&#62; = %1\""_s.arg(reporttest::attrText(person)));
    bands += bandXml(u"TfrxReportSummary"_s, u"ReportSummary1"_s, 40, u"Sum [SUM(<Lines.\"n\">,MasterData1)]"_s);
    bands += bandXml(u"TfrxPageFooter"_s, u"PageFooter1"_s, 60, u"Page [Page#] of [TotalPages#]"_s);
    // The report's list of datasets names the host's component of Emp.
    return withRoot(reporttest::pageLayoutXml(bands, 210, 297, 10), rootAttrs)
        .replace("</TfrxReport>", "  <Datasets>\n    <item DataSet=\"Form1.dsEmp\" DataSetName=\"Emp\"/>\n  </Datasets>\n</TfrxReport>");
}

struct People : reporttest::MemoryProvider {
    People() {
        const QList<FieldInfo> fields{{u"id"_s, QMetaType::Int}, {u"name"_s, QMetaType::QString}};
        auto& emp = add(u"Emp"_s, fields);
        emp.addRow({1, u"Ann"_s});
        emp.addRow({2, u"Bob"_s});
        emp.addRow({3, u"Cat"_s});
        add(u"Nobody"_s, fields);
        add(u"Stranger"_s, fields).addRow({9, u"Zed"_s});
        auto& lines = add(u"Lines"_s, {{u"emp"_s, QMetaType::Int}, {u"n"_s, QMetaType::Int}});
        for (const auto& [emp, n] : {std::pair{1, 10}, {3, 7}, {1, 5}}) lines.addRow({emp, n});
    }
};

}  // namespace

// The report's DataSet prints all its pages once per row, reading that row (page numbers and
// TotalPages# go on over all of them, totals are each row's own); an empty one prints them once,
// or not at all without EngineOptions.PrintIfEmpty, which also leaves out a report whose data
// bands printed no row.
TEST(ReportRuns, TheReportsDatasetPrintsItsPagesOncePerRow) {
    struct Case {
        const char* name;
        QString people, rootAttrs;
        QList<QStringList> pages;
    };
    const QString noEmpty = u"EngineOptions.PrintIfEmpty=\"False\""_s;
    const Case cases[] = {
        {"a page per person", u"Emp"_s, u"DataSet=\"Emp\" DataSetName=\"Emp\""_s,
         {{u"Slip Ann"_s, u"Line 10"_s, u"Line 5"_s, u"Sum 15"_s, u"Page 1 of 3"_s},
          {u"Slip Bob"_s, u"Sum 0"_s, u"Page 2 of 3"_s},
          {u"Slip Cat"_s, u"Line 7"_s, u"Sum 7"_s, u"Page 3 of 3"_s}}},
        {"named by its component only", u"Emp"_s, u"DataSet=\"Form1.dsEmp\""_s,
         {{u"Slip Ann"_s, u"Line 10"_s, u"Line 5"_s, u"Sum 15"_s, u"Page 1 of 3"_s},
          {u"Slip Bob"_s, u"Sum 0"_s, u"Page 2 of 3"_s},
          {u"Slip Cat"_s, u"Line 7"_s, u"Sum 7"_s, u"Page 3 of 3"_s}}},
        {"an empty dataset prints once", u"Nobody"_s, u"DataSetName=\"Nobody\""_s, {{u"Slip"_s, u"Sum 0"_s, u"Page 1 of 1"_s}}},
        {"an empty dataset, not printed empty", u"Nobody"_s, u"DataSetName=\"Nobody\" "_s + noEmpty, {}},
        {"rows shown, not printed empty", u"Emp"_s, noEmpty, {{u"Slip Ann"_s, u"Line 10"_s, u"Line 5"_s, u"Sum 15"_s, u"Page 1 of 1"_s}}},
        {"no row shown, printed empty", u"Stranger"_s, QString(), {{u"Slip Zed"_s, u"Sum 0"_s, u"Page 1 of 1"_s}}},
        {"no row shown, not printed empty", u"Stranger"_s, noEmpty, {}},
    };
    People data;
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(preparedPages(slipLayout(c.people, c.rootAttrs), data, dir), c.pages);
    }
}

namespace {

// ---- a query's Filter ----

// Answers every query with the same four rows (NAME, AMOUNT, KIND), and counts them all.
class SalesQueries : public reporttest::MemoryProvider {
public:
    std::unique_ptr<ReportDataset> openQuery(const Query&, const QList<BoundParam>&) override {
        auto ds = std::make_unique<MemoryDataset>(
            QList<FieldInfo>{{u"NAME"_s, QMetaType::QString}, {u"AMOUNT"_s, QMetaType::Int}, {u"KIND"_s, QMetaType::QString}});
        for (const auto& [name, amount, kind] : {std::tuple{"A", 10, "x"}, {"B", 20, "y"}, {"C", 40, "x"}, {"D", 80, "y"}})
            ds->addRow({QString::fromLatin1(name), amount, QString::fromLatin1(kind)});
        return ds;
    }
    qint64 countQuery(const Query&, const QList<BoundParam>&) override { return 4; }
};

// The title counts the query's rows (RecordCount), the master band lists them with Line#, a
// header adds up the rows to come and the summary those shown.
QByteArray salesLayout(const QString& queryAttrs) {
    const QString script = u"procedure TitleBefore(Sender: TfrxComponent);\nbegin\n  TitleText.Text := 'Count ' + IntToStr(Sales.RecordCount);\nend;\nbegin end."_s;
    QString bands;
    bands += bandXml(u"TfrxReportTitle"_s, u"Title"_s, 0, QString(), u"OnBeforePrint=\"TitleBefore\""_s);
    bands += bandXml(u"TfrxHeader"_s, u"Header1"_s, 20, u"Ahead [SUM(<Sales.\"AMOUNT\">,MasterData1)]"_s);
    bands += bandXml(u"TfrxMasterData"_s, u"MasterData1"_s, 40, u"[Line#]. [Sales.\"NAME\"] [Sales.\"AMOUNT\"]"_s,
                     u"DataSet=\"Sales\" DataSetName=\"Sales\""_s);
    bands += bandXml(u"TfrxReportSummary"_s, u"Summary"_s, 60, u"Total [SUM(<Sales.\"AMOUNT\">,MasterData1)] of [COUNT(MasterData1)]"_s);
    QByteArray xml = reporttest::scriptPageXml(script, bands);
    xml.replace("</TfrxReport>", (u"<TfrxDataPage Name=\"Data\"><TfrxADOQuery Name=\"Q\" UserName=\"Sales\" SQL.Text=\"select * from sales\" "_s
                                  + queryAttrs + u"/></TfrxDataPage>\n</TfrxReport>"_s).toUtf8());
    return xml;
}

}  // namespace

// A query's Filter (with Filtered) passes over the rows it does not match as they are read: no
// band, Line#, aggregate (also one added up ahead) or RecordCount sees them. Without Filtered it
// is not applied; one that cannot be read ends the run naming the query.
TEST(ReportRuns, AQuerysFilterKeepsRowsBeforeBandsSeeThem) {
    struct Case {
        QString attrs;
        QStringList texts;   // or the error
    };
    const Case cases[] = {
        {u"Filtered=\"False\" Filter=\"KIND = 'x'\""_s,
         {u"Count 4"_s, u"Ahead 150"_s, u"1. A 10"_s, u"2. B 20"_s, u"3. C 40"_s, u"4. D 80"_s, u"Total 150 of 4"_s}},
        {u"Filtered=\"True\" Filter=\"KIND = 'x'\""_s, {u"Count 2"_s, u"Ahead 50"_s, u"1. A 10"_s, u"2. C 40"_s, u"Total 50 of 2"_s}},
        {u"Filtered=\"True\" Filter=\"(AMOUNT &gt; 10) and not (KIND = 'y')\""_s,
         {u"Count 1"_s, u"Ahead 40"_s, u"1. C 40"_s, u"Total 40 of 1"_s}},
        {u"Filtered=\"True\" Filter=\"KIND &lt;&gt; 'x'\""_s, {u"Count 2"_s, u"Ahead 100"_s, u"1. B 20"_s, u"2. D 80"_s, u"Total 100 of 2"_s}},
        {u"Filtered=\"True\" Filter=\"KIND = 'z'\""_s, {u"Count 0"_s, u"Total 0 of 0"_s}},
        {u"Filtered=\"True\" Filter=\"NOSUCH = 1\""_s, {u"Sales: Filter: Field 'NOSUCH' not found"_s}},
    };
    SalesQueries data;
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs.toStdString());
        QString errors;
        const QList<QStringList> pages = preparedPages(salesLayout(c.attrs), data, dir, &errors);
        if (!errors.isEmpty()) {
            EXPECT_EQ(QStringList{errors}, c.texts);
            continue;
        }
        ASSERT_EQ(pages.size(), 1);
        EXPECT_EQ(pages.first(), c.texts);
    }
}

namespace {

// ---- page numbers per group ----

// Rows in groups "a" (5 rows) and "b" (2), three rows to a page; each group header may start a
// new page and its numbers again; the page footer numbers the pages.
QByteArray groupPagesLayout(const QString& headerAttrs) {
    QString bands;
    bands += bandXml(u"TfrxGroupHeader"_s, u"GroupHeader1"_s, 0, u"Group [Rows.\"g\"]"_s, u"Condition=\"Rows.&#34;g&#34;\" "_s + headerAttrs);
    bands += bandXml(u"TfrxMasterData"_s, u"MasterData1"_s, 20, u"Row [Rows.\"n\"]"_s, u"DataSet=\"Rows\" DataSetName=\"Rows\""_s, 80);
    bands += bandXml(u"TfrxPageFooter"_s, u"PageFooter1"_s, 120, u"Page [Page#] of [TotalPages#]"_s);
    return reporttest::pageLayoutXml(bands, 210, 100, 10);
}

}  // namespace

// A group header's ResetPageNumbers starts Page# again at 1 on the page its group starts, and
// TotalPages# counts the pages of that run of numbers; a group that starts inside a page starts
// its numbers with that page, or with the next one when a keep takes it there.
TEST(ReportRuns, AGroupHeaderStartsPageNumbersAgain) {
    struct Case {
        QString headerAttrs;
        QList<QStringList> pages;
    };
    const Case cases[] = {
        {u"StartNewPage=\"True\""_s,
         {{u"Group a"_s, u"Row 1"_s, u"Row 2"_s, u"Row 3"_s, u"Page 1 of 3"_s}, {u"Row 4"_s, u"Row 5"_s, u"Page 2 of 3"_s},
          {u"Group b"_s, u"Row 6"_s, u"Row 7"_s, u"Page 3 of 3"_s}}},
        {u"StartNewPage=\"True\" ResetPageNumbers=\"True\""_s,
         {{u"Group a"_s, u"Row 1"_s, u"Row 2"_s, u"Row 3"_s, u"Page 1 of 2"_s}, {u"Row 4"_s, u"Row 5"_s, u"Page 2 of 2"_s},
          {u"Group b"_s, u"Row 6"_s, u"Row 7"_s, u"Page 1 of 1"_s}}},
        {u"ResetPageNumbers=\"True\""_s,
         {{u"Group a"_s, u"Row 1"_s, u"Row 2"_s, u"Row 3"_s, u"Page 1 of 1"_s},
          {u"Row 4"_s, u"Row 5"_s, u"Group b"_s, u"Row 6"_s, u"Page 1 of 2"_s}, {u"Row 7"_s, u"Page 2 of 2"_s}}},
        // Group b, kept together, moves to the next page and starts its numbers there.
        {u"KeepTogether=\"True\" ResetPageNumbers=\"True\""_s,
         {{u"Group a"_s, u"Row 1"_s, u"Row 2"_s, u"Row 3"_s, u"Page 1 of 2"_s}, {u"Row 4"_s, u"Row 5"_s, u"Page 2 of 2"_s},
          {u"Group b"_s, u"Row 6"_s, u"Row 7"_s, u"Page 1 of 1"_s}}},
    };
    reporttest::MemoryProvider data;
    auto& rows = data.add(u"Rows"_s, {{u"g"_s, QMetaType::QString}, {u"n"_s, QMetaType::Int}});
    for (int n = 1; n <= 7; ++n) rows.addRow({n <= 5 ? u"a"_s : u"b"_s, n});
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headerAttrs.toStdString());
        EXPECT_EQ(preparedPages(groupPagesLayout(c.headerAttrs), data, dir), c.pages);
    }
}

namespace {

// ---- the outline ----

// The PDF's outline as qpdf reads it: an entry per line, "title p<page>" indented by two spaces
// for each level, and each entry's destination top (points from the page's bottom) by title.
QStringList pdfOutline(const QString& pdf, QHash<QString, double>* tops = nullptr) {
    const reporttest::ToolResult r = reporttest::runTool(u"qpdf"_s, {u"--json"_s, u"--json-key=outlines"_s, pdf});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    QStringList out;
    const std::function<void(const QJsonArray&, int)> walk = [&](const QJsonArray& entries, int depth) {
        for (const QJsonValue& v : entries) {
            const QJsonObject o = v.toObject();
            const QString title = o.value(u"title"_s).toString();
            out << QString(depth * 2, u' ') + title + u" p"_s + QString::number(o.value(u"destpageposfrom1"_s).toInt());
            const QJsonArray dest = o.value(u"dest"_s).toArray();
            if (tops && dest.size() == 5) tops->insert(title, dest.at(3).toDouble());
            walk(o.value(u"kids"_s).toArray(), depth + 1);
        }
    };
    walk(QJsonDocument::fromJson(r.out.toUtf8()).object().value(u"outlines"_s).toArray(), 0);
    return out;
}

}  // namespace

// A band's OutlineText gives it an entry in the PDF's outline where it prints: a group header's
// stands over what its group prints, a row's over its details; a group kept together that moves
// to the next page takes its entries along. Headers printed again on a new page add none.
TEST(ReportRuns, OutlineTextMakesThePdfsOutline) {
    struct Case {
        QString headerAttrs;
        QStringList outline;
    };
    const QString rows = u"Condition=\"Rows.&#34;g&#34;\" OutlineText=\"'Group ' + &#60;Rows.&#34;g&#34;&#62;\" ReprintOnNewPage=\"True\" "_s;
    const Case cases[] = {
        {rows + u"StartNewPage=\"True\""_s,
         {u"Group a p1"_s, u"  Row 1 p1"_s, u"  Row 2 p1"_s, u"  Row 3 p1"_s, u"  Row 4 p2"_s, u"  Row 5 p2"_s,
          u"Group b p3"_s, u"  Row 6 p3"_s, u"  Row 7 p3"_s}},
        {rows + u"KeepTogether=\"True\""_s,
         {u"Group a p1"_s, u"  Row 1 p1"_s, u"  Row 2 p1"_s, u"  Row 3 p1"_s, u"  Row 4 p2"_s, u"  Row 5 p2"_s,
          u"Group b p3"_s, u"  Row 6 p3"_s, u"  Row 7 p3"_s}},
    };
    reporttest::MemoryProvider data;
    auto& table = data.add(u"Rows"_s, {{u"g"_s, QMetaType::QString}, {u"n"_s, QMetaType::Int}});
    for (int n = 1; n <= 7; ++n) table.addRow({n <= 5 ? u"a"_s : u"b"_s, n});
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headerAttrs.toStdString());
        QString bands;
        bands += bandXml(u"TfrxGroupHeader"_s, u"GroupHeader1"_s, 0, u"Group [Rows.\"g\"]"_s, c.headerAttrs);
        bands += bandXml(u"TfrxMasterData"_s, u"MasterData1"_s, 20, u"Row [Rows.\"n\"]"_s,
                         u"DataSet=\"Rows\" DataSetName=\"Rows\" OutlineText=\"'Row ' + IntToStr(&#60;Rows.&#34;n&#34;&#62;)\""_s, 80);
        Layout layout;
        layout.loadFromBytes(reporttest::pageLayoutXml(bands, 210, 100, 10));
        ReportEngine engine(layout, data);
        ASSERT_TRUE(engine.prepare()) << engine.errors().join(u'\n').toStdString();
        EXPECT_EQ(engine.report().pages.size(), 3u);
        const QString file = dir.file(u"outline.pdf"_s);
        writePdf(engine.report(), file);
        QHash<QString, double> tops;
        EXPECT_EQ(pdfOutline(file, &tops), c.outline);
        // Row 4 is the first band below the reprinted header of page 2 (16 px under the 10 mm
        // margin); Group b's entry is at the top of page 3, whichever way it got there.
        const double pagePt = 100 * 72 / 25.4, marginPt = 10 * 72 / 25.4;
        EXPECT_NEAR(tops.value(u"Row 4"_s), pagePt - marginPt - 16 * 0.75, 0.5);
        EXPECT_NEAR(tops.value(u"Group b"_s), pagePt - marginPt, 0.5);
    }
}

// ---- what a layout names that the report does not have, and bound codes ----

namespace {

// One band of dataset Badge holding the objects given.
QByteArray badgeLayout(const QString& objects, const QString& rootAttrs = {}) {
    const QString band = u"    <TfrxMasterData Name=\"Band\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"60\" DataSet=\"Badge\" DataSetName=\"Badge\">\n"_s
                         + objects + u"    </TfrxMasterData>\n"_s;
    return withRoot(reporttest::pageLayoutXml(band, 210, 297, 10), rootAttrs);
}

struct Badges : reporttest::MemoryProvider {
    Badges() { add(u"Badge"_s, {{u"code"_s, QMetaType::QString}, {u"ok"_s, QMetaType::Bool}}).addRow({u"12345"_s, false}); }
};

}  // namespace

// A bar code or check box bound to a field shows the field's value whatever Expression it still
// keeps (layouts keep a stale one, often a bare name that reads nothing); the Expression serves
// only an object bound to no field.
TEST(ReportRuns, ABoundBarCodeOrCheckBoxShowsItsFieldNotItsStoredExpression) {
    const QString code = u"<TfrxBarCodeView Name=\"Code\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"40\" BarType=\"bcCode128\" ShowText=\"True\" "
                         "Font.Height=\"-12\" Font.Name=\"Arial\" %1/>\n"_s;
    const QString check = u"<TfrxCheckBoxView Name=\"Check\" Left=\"300\" Top=\"0\" Width=\"20\" Height=\"20\" CheckStyle=\"csCross\" %1/>\n"_s;
    const QString bound = u"DataSet=\"Badge\" DataSetName=\"Badge\" "_s;
    struct Case {
        const char* name;
        QString objects;
        QString text;   // the bar code's printed text
        int marks;      // lines of the check box's mark
    };
    const Case cases[] = {
        {"bound, with a stale expression", code.arg(bound + u"DataField=\"code\" Expression=\"OldName\""_s)
                                               + check.arg(bound + u"DataField=\"ok\" Expression=\"1 = 1\""_s), u"12345"_s, 0},
        {"bound, without an expression", code.arg(bound + u"DataField=\"code\""_s) + check.arg(bound + u"DataField=\"ok\""_s), u"12345"_s, 0},
        {"unbound, with an expression", code.arg(u"Expression=\"'A' + &#60;Badge.&#34;code&#34;&#62;\""_s)
                                            + check.arg(u"Expression=\"1 = 1\""_s), u"A12345"_s, 2},
    };
    Badges data;
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout;
        layout.loadFromBytes(badgeLayout(c.objects));
        ReportEngine engine(layout, data);
        ASSERT_TRUE(engine.prepare()) << engine.errors().join(u'\n').toStdString();
        ASSERT_EQ(engine.report().pages.size(), 1u);
        int marks = 0;
        for (const PageItem& item : engine.report().pages[0].items)
            if (const auto* l = std::get_if<LineItem>(&item); l && l->from.x() >= 300) ++marks;
        EXPECT_EQ(marks, c.marks);
        const QString file = dir.file(u"badge.pdf"_s);
        writePdf(engine.report(), file);
        EXPECT_EQ(reporttest::pdfText(file).trimmed(), c.text);
    }
}

// The report's DataSet naming a dataset the report does not have is warned of once, and the
// pages print once, as they do without a DataSet.
TEST(ReportRuns, AReportDatasetTheReportDoesNotHavePrintsThePagesOnce) {
    People data;
    testsupport::TempDir dir;
    for (const QString& rootAttrs : {u"DataSet=\"Gone\" DataSetName=\"Gone\""_s, u"DataSetName=\"Gone\" EngineOptions.PrintIfEmpty=\"False\""_s}) {
        SCOPED_TRACE(rootAttrs.toStdString());
        Layout layout;
        layout.loadFromBytes(slipLayout(u"Emp"_s, rootAttrs));
        ReportEngine engine(layout, data);
        ASSERT_TRUE(engine.prepare()) << engine.errors().join(u'\n').toStdString();
        EXPECT_EQ(engine.warnings().filter(u"Gone"_s),
                  QStringList{u"Report: its dataset \"Gone\" is not a dataset of the report: its pages print once"_s});
        EXPECT_EQ(preparedPages(slipLayout(u"Emp"_s, rootAttrs), data, dir),
                  (QList<QStringList>{{u"Slip Ann"_s, u"Line 10"_s, u"Line 5"_s, u"Sum 15"_s, u"Page 1 of 1"_s}}));
    }
}
