// A data band's Filter, read back from the PDF: a row it leaves out is passed over as if its
// dataset did not hold it, at the master, detail and sub-detail level (no band, no details, no
// Line#, no aggregate, no group change); a Filter that cannot be evaluated ends the run naming
// its band.
#include "PdfTools.h"
#include "ReportTestSupport.h"
#include "engine/ReportEngine.h"
#include "render/PdfOutput.h"

using namespace rpt;
using namespace Qt::StringLiterals;

namespace {

using reporttest::bandXml;

// Customers grouped by country ("Country c (rows in the group)", "Total" of their amounts), each
// with its orders (the detail band's Filter ties them to the customer) and each order with its
// lines (the sub-detail band's Filter ties them to the order); the summary counts the customers.
QByteArray filterLayout() {
    QString bands;
    bands += bandXml(u"TfrxReportTitle"_s, u"ReportTitle1"_s, 0, u"Report"_s);
    bands += bandXml(u"TfrxHeader"_s, u"Header1"_s, 20, u"Customers"_s);
    bands += bandXml(u"TfrxGroupHeader"_s, u"GroupHeader1"_s, 40, u"Country [Rows.\"country\"] ([COUNT(MasterData1)])"_s,
                  u"Condition=\"Rows.&#34;country&#34;\""_s);
    bands += bandXml(u"TfrxMasterData"_s, u"MasterData1"_s, 60, u"[Line#]. [Rows.\"name\"]"_s, u"DataSet=\"Rows\" DataSetName=\"Rows\""_s);
    bands += bandXml(u"TfrxDetailData"_s, u"DetailData1"_s, 80, u"Order [Orders.\"item\"]"_s,
                  u"DataSet=\"Orders\" DataSetName=\"Orders\" Filter=\"&#60;Orders.&#34;cust&#34;&#62; = &#60;Rows.&#34;id&#34;&#62;\""_s);
    bands += bandXml(u"TfrxSubdetailData"_s, u"SubdetailData1"_s, 100, u"Line [Lines.\"n\"]"_s,
                  u"DataSet=\"Lines\" DataSetName=\"Lines\" Filter=\"&#60;Lines.&#34;item&#34;&#62; = &#60;Orders.&#34;item&#34;&#62;\""_s);
    bands += bandXml(u"TfrxGroupFooter"_s, u"GroupFooter1"_s, 120, u"Total [SUM(<Rows.\"amount\">,MasterData1)]"_s);
    bands += bandXml(u"TfrxReportSummary"_s, u"ReportSummary1"_s, 140, u"Rows [COUNT(MasterData1)]"_s);
    return reporttest::pageLayoutXml(bands, 210, 297, 10);
}

// The customers (Cole's country between Canadian ones), their orders (a2 has no lines) and lines.
void addData(reporttest::MemoryProvider& data) {
    auto& rows = data.add(u"Rows"_s, {FieldInfo{u"id"_s, QMetaType::Int}, FieldInfo{u"country"_s, QMetaType::QString},
                                      FieldInfo{u"name"_s, QMetaType::QString}, FieldInfo{u"amount"_s, QMetaType::Int}});
    rows.addRow({1, u"CA"_s, u"Alba"_s, 10});
    rows.addRow({2, u"CA"_s, u"Bern"_s, 20});
    rows.addRow({3, u"US"_s, u"Cole"_s, 40});
    rows.addRow({4, u"CA"_s, u"Dyer"_s, 80});
    rows.addRow({5, u"MX"_s, u"Egan"_s, 160});
    auto& orders = data.add(u"Orders"_s, {FieldInfo{u"cust"_s, QMetaType::Int}, FieldInfo{u"item"_s, QMetaType::QString}});
    for (const auto& [cust, item] : {std::pair{1, "a1"}, {2, "b1"}, {3, "c1"}, {4, "d1"}, {5, "e1"}, {1, "a2"}})
        orders.addRow({cust, QString::fromLatin1(item)});
    auto& lines = data.add(u"Lines"_s, {FieldInfo{u"item"_s, QMetaType::QString}, FieldInfo{u"n"_s, QMetaType::Int}});
    for (const auto& [item, n] : {std::pair{"a1", 1}, {"b1", 2}, {"c1", 3}, {"d1", 4}, {"e1", 5}, {"a1", 6}})
        lines.addRow({QString::fromLatin1(item), n});
}

}  // namespace

// The master's Filter over the same detail and sub-detail Filters: an order whose lines are all
// left out is left out itself (PrintIfDetailEmpty is off).
TEST(DataFilter, RowsLeftOutAreAsIfNotInTheDataset) {
    struct Case {
        QString filter;           // the master band's
        QStringList texts;        // the report's texts, top to bottom
    };
    const Case cases[] = {
        {{}, {u"Report"_s, u"Customers"_s, u"Country CA (2)"_s, u"1. Alba"_s, u"Order a1"_s, u"Line 1"_s, u"Line 6"_s,
              u"2. Bern"_s, u"Order b1"_s, u"Line 2"_s, u"Total 30"_s, u"Country US (1)"_s, u"3. Cole"_s, u"Order c1"_s, u"Line 3"_s,
              u"Total 40"_s, u"Country CA (1)"_s, u"4. Dyer"_s, u"Order d1"_s, u"Line 4"_s, u"Total 80"_s,
              u"Country MX (1)"_s, u"5. Egan"_s, u"Order e1"_s, u"Line 5"_s, u"Total 160"_s, u"Rows 5"_s}},
        {u"  "_s, {}},   // an empty Filter shows every row, as none does
        // Cole left out: the Canadian rows around him are one group.
        {u"<Rows.\"country\"> <> 'US'"_s,
         {u"Report"_s, u"Customers"_s, u"Country CA (3)"_s, u"1. Alba"_s, u"Order a1"_s, u"Line 1"_s, u"Line 6"_s,
          u"2. Bern"_s, u"Order b1"_s, u"Line 2"_s, u"3. Dyer"_s, u"Order d1"_s, u"Line 4"_s, u"Total 110"_s,
          u"Country MX (1)"_s, u"4. Egan"_s, u"Order e1"_s, u"Line 5"_s, u"Total 160"_s, u"Rows 4"_s}},
        // The first and last rows left out.
        {u"(<Rows.\"id\"> > 1) and (<Rows.\"id\"> < 5)"_s,
         {u"Report"_s, u"Customers"_s, u"Country CA (1)"_s, u"1. Bern"_s, u"Order b1"_s, u"Line 2"_s, u"Total 20"_s,
          u"Country US (1)"_s, u"2. Cole"_s, u"Order c1"_s, u"Line 3"_s, u"Total 40"_s, u"Country CA (1)"_s, u"3. Dyer"_s,
          u"Order d1"_s, u"Line 4"_s, u"Total 80"_s, u"Rows 3"_s}},
        // No row passes: neither the header nor the groups show.
        {u"<Rows.\"amount\"> > 1000"_s, {u"Report"_s, u"Rows 0"_s}},
    };
    reporttest::MemoryProvider data;
    addData(data);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter.toStdString());
        Layout layout;
        layout.loadFromBytes(filterLayout());
        layout.findObject(u"MasterData1"_s)->setAttr(u"Filter"_s, c.filter);
        ReportEngine engine(layout, data);
        ASSERT_TRUE(engine.prepare()) << engine.errors().join(u'\n').toStdString();
        testsupport::TempDir dir;
        const QString pdf = dir.file(u"filter.pdf"_s);
        writePdf(engine.report(), pdf);
        const QStringList pages = reporttest::pdfText(pdf).split(u'\f', Qt::SkipEmptyParts);
        ASSERT_EQ(pages.size(), 1);
        QStringList texts;
        for (const QString& line : pages.first().split(u'\n'))
            if (!line.trimmed().isEmpty()) texts << line.trimmed();
        EXPECT_EQ(texts, c.texts.isEmpty() ? cases[0].texts : c.texts);
    }
}

// A Filter that does not parse, or names what is not there, ends the run with an error naming the
// band, at each level.
TEST(DataFilter, AFilterThatCannotBeEvaluatedNamesItsBand) {
    struct Case {
        const char* band;
        QString filter;
    };
    const Case cases[] = {
        {"MasterData1", u"<Rows.\"country\"> ="_s},
        {"MasterData1", u"<Rows.\"nosuch\"> = 1"_s},
        {"DetailData1", u"<Nothing.\"cust\"> = 1"_s},
        {"SubdetailData1", u"<Lines.\"item\"> = (1"_s},
    };
    reporttest::MemoryProvider data;
    addData(data);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter.toStdString());
        Layout layout;
        layout.loadFromBytes(filterLayout());
        layout.findObject(QLatin1String(c.band))->setAttr(u"Filter"_s, c.filter);
        ReportEngine engine(layout, data);
        EXPECT_FALSE(engine.prepare());
        ASSERT_EQ(engine.errors().size(), 1);
        EXPECT_TRUE(engine.errors().first().startsWith(QLatin1String(c.band) + u": Filter: "_s)) << engine.errors().first().toStdString();
        EXPECT_TRUE(engine.report().pages.empty());
    }
}
