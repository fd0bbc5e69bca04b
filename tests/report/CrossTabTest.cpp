// Cross-tabs over an in-memory dataset: headers nested over two column fields with subtotals,
// each cell function, the sort orders, and what is an error or a warning.
#include "ExprTestContext.h"
#include "ReportTestSupport.h"
#include "engine/ReportEngine.h"
#include <gtest/gtest.h>
#include <map>

using namespace rpt;
using namespace Qt::StringLiterals;

namespace {

// A layout with one cross-tab in the title band; memos holds the stored lists (functions, sorts).
QByteArray crossLayout(const QString& cellFields, const QByteArray& lists, const QString& className = u"TfrxDBCrossView"_s) {
    QByteArray propData;
    if (!lists.isEmpty()) {
        const QByteArray doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?><cross>" + lists + "</cross>";
        QByteArray stream = QByteArray("\x05Memos\x0A", 7);
        const quint32 n = quint32(doc.size());
        stream += char(n & 0xFF);
        stream += char((n >> 8) & 0xFF);
        stream += char((n >> 16) & 0xFF);
        stream += char((n >> 24) & 0xFF);
        stream += doc;
        propData = " PropData=\"" + stream.toHex().toUpper() + "\"";
    }
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\">\n"
           "<TfrxReportPage Name=\"Page1\" PaperWidth=\"297\" PaperHeight=\"210\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">\n"
           "<TfrxReportTitle Name=\"Title\" Height=\"20\" Left=\"0\" Top=\"0\" Width=\"1000\">\n"
           "<" + className.toUtf8() + " Name=\"Cross1\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" DataSet=\"Sales\" DataSetName=\"Sales\""
           " RowFields.Text=\"region\" ColumnFields.Text=\"year&#13;&#10;month\" CellFields.Text=\"" + cellFields.toUtf8() + "\"" + propData + "/>\n"
           "</TfrxReportTitle>\n</TfrxReportPage>\n</TfrxReport>\n";
}

class CrossTabTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& ds = data_.add(u"Sales"_s, {FieldInfo{u"region"_s, QMetaType::QString}, FieldInfo{u"year"_s, QMetaType::Int},
                                         FieldInfo{u"month"_s, QMetaType::Int}, FieldInfo{u"amount"_s, QMetaType::Double}});
        ds.addRow({u"North"_s, 2023, 1, 10.0});
        ds.addRow({u"South"_s, 2023, 1, 7.0});
        ds.addRow({u"North"_s, 2023, 2, 20.0});
        ds.addRow({u"North"_s, 2024, 1, 5.0});
        ds.addRow({u"South"_s, 2024, 2, QVariant()});
    }
    // The texts of each line of the table, top to bottom, left to right, joined by "|".
    QStringList prepare(const QByteArray& bytes) {
        layout_.loadFromBytes(bytes);
        ReportEngine engine(layout_, data_);
        ok_ = engine.prepare();
        errors_ = engine.errors();
        if (!ok_) return {};
        std::map<int, std::map<double, QString>> lines;
        for (const PageItem& item : engine.report().pages[0].items)
            if (const auto* t = std::get_if<TextItem>(&item)) lines[qRound(t->rect.top())][t->rect.left()] = t->lines.join(u' ');
        QStringList out;
        for (const auto& [y, cells] : lines) {
            QStringList texts;
            for (const auto& [x, text] : cells) texts << text;
            out << texts.join(u'|');
        }
        return out;
    }
    ScopedFormatSettings settings_{reporttest::testFormatSettings()};
    reporttest::MemoryProvider data_;
    Layout layout_;
    bool ok_ = false;
    QStringList errors_;
};

}  // namespace

TEST_F(CrossTabTest, NestedColumnsHaveSubtotalsAndGrandTotals) {
    const QStringList lines = prepare(crossLayout(u"amount"_s, {}));
    ASSERT_TRUE(ok_) << errors_.join(u'\n').toStdString();
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join(u'\n').toStdString();
    // A header row per column field; the grand total's header spans both, a year's header its
    // months and their total. Rows of regions, then the grand total row; an empty cell is blank.
    const QStringList want = {
        u"amount|year, month"_s,
        u"region|2023|2024|Grand Total"_s,
        u"1|2|Total|1|2|Total"_s,
        u"North|10|20|30|5|5|35"_s,
        u"South|7|7|7"_s,
        u"Grand Total|17|20|37|5|5|42"_s,
    };
    EXPECT_EQ(lines, want);
}

TEST_F(CrossTabTest, CellFunctionsAndSortOrdersAreTheStoredOnes) {
    struct Case {
        const char* lists;
        const char* north;
        const char* header;
    };
    const Case cases[] = {
        {"<cellfunctions><item 1/></cellfunctions>", "North|10|20|30|5|5|35", "region|2023|2024|Grand Total"},
        {"<cellfunctions><item 2/></cellfunctions>", "North|10|20|10|5|5|5", "region|2023|2024|Grand Total"},
        {"<cellfunctions><item 3/></cellfunctions>", "North|10|20|20|5|5|20", "region|2023|2024|Grand Total"},
        {"<cellfunctions><item 4/></cellfunctions>", "North|10|20|15|5|5|11.6666666666667", "region|2023|2024|Grand Total"},
        {"<cellfunctions><item 5/></cellfunctions>", "North|1|1|2|1|1|3", "region|2023|2024|Grand Total"},
        // Years descending, months as read; regions descending put South first.
        {"<cellfunctions><item 1/></cellfunctions><columnsort><item 1/><item 2/></columnsort>", "North|5|5|10|20|30|35", "region|2024|2023|Grand Total"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lists);
        const QStringList lines = prepare(crossLayout(u"amount"_s, QByteArray(c.lists)));
        ASSERT_TRUE(ok_) << errors_.join(u'\n').toStdString();
        ASSERT_GE(lines.size(), 4);
        EXPECT_EQ(lines[1], QString::fromLatin1(c.header));
        EXPECT_EQ(lines[3], QString::fromLatin1(c.north));
    }
    const QStringList south = prepare(crossLayout(u"amount"_s, "<rowsort><item 1/></rowsort>"));
    ASSERT_GE(south.size(), 4);
    EXPECT_EQ(south[3], u"South|7|7|7"_s);
}

TEST_F(CrossTabTest, AMissingFieldIsAnErrorAndAScriptFilledCrossTabAWarning) {
    prepare(crossLayout(u"price"_s, {}));
    EXPECT_FALSE(ok_);
    EXPECT_TRUE(errors_.join(u'\n').contains(u"no field \"price\""_s)) << errors_.join(u'\n').toStdString();
    const QStringList lines = prepare(crossLayout(u"amount"_s, {}, u"TfrxCrossView"_s));
    EXPECT_TRUE(ok_);
    EXPECT_TRUE(lines.isEmpty());
    ASSERT_EQ(errors_.size(), 1);
    EXPECT_TRUE(errors_[0].startsWith(u"Warning: Cross1: script-filled cross-tab"_s)) << errors_[0].toStdString();
    // A memo document that is not XML leaves the cross-tab out with a warning, not the report.
    prepare(crossLayout(u"amount"_s, "<cellmemos><TfrxMemoView"));
    EXPECT_TRUE(ok_);
    ASSERT_EQ(errors_.size(), 1);
    EXPECT_TRUE(errors_[0].contains(u"stored definition cannot be read"_s)) << errors_[0].toStdString();
}
