// Cross-tabs over an in-memory dataset: headers nested over two column fields with subtotals,
// each cell function, the sort orders, a caption per row field, several cell fields one below
// the other or side by side, and what is an error or a warning.
#include "ExprTestContext.h"
#include "ReportTestSupport.h"
#include "PdfTools.h"
#include "engine/ReportEngine.h"
#include "render/PdfOutput.h"
#include <gtest/gtest.h>
#include <map>

using namespace rpt;
using namespace Qt::StringLiterals;

namespace {

// A layout with one cross-tab in the title band; memos holds the stored lists (functions, sorts).
// rowFields and cellFields are lists of lines; extra holds further attributes of the cross-tab.
QByteArray crossLayout(const QString& cellFields, const QByteArray& lists, const QString& className = u"TfrxDBCrossView"_s,
                       const QString& rowFields = u"region"_s, const QString& extra = {}) {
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
           " RowFields.Text=\"" + rowFields.toUtf8() + "\" ColumnFields.Text=\"year&#13;&#10;month\" CellFields.Text=\"" + cellFields.toUtf8() + "\" "
           + extra.toUtf8() + propData + "/>\n"
           "</TfrxReportTitle>\n</TfrxReportPage>\n</TfrxReport>\n";
}

class CrossTabTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& ds = data_.add(u"Sales"_s, {FieldInfo{u"region"_s, QMetaType::QString}, FieldInfo{u"year"_s, QMetaType::Int},
                                         FieldInfo{u"month"_s, QMetaType::Int}, FieldInfo{u"amount"_s, QMetaType::Double},
                                         FieldInfo{u"city"_s, QMetaType::QString}, FieldInfo{u"qty"_s, QMetaType::Int}});
        ds.addRow({u"North"_s, 2023, 1, 10.0, u"Bodo"_s, 1});
        ds.addRow({u"South"_s, 2023, 1, 7.0, u"Oslo"_s, 2});
        ds.addRow({u"North"_s, 2023, 2, 20.0, u"Tromso"_s, 3});
        ds.addRow({u"North"_s, 2024, 1, 5.0, u"Bodo"_s, 4});
        ds.addRow({u"South"_s, 2024, 2, QVariant(), u"Oslo"_s, 5});
    }
    // The texts of each line of the table, top to bottom, left to right, joined by "|".
    QStringList prepare(const QByteArray& bytes) {
        layout_.loadFromBytes(bytes);
        ReportEngine engine(layout_, data_);
        ok_ = engine.prepare();
        errors_ = engine.errors();
        warnings_ = engine.warnings();
        if (!ok_) return {};
        report_ = engine.report();
        texts_.clear();
        std::map<int, std::map<double, QString>> lines;
        for (const PageItem& item : engine.report().pages[0].items)
            if (const auto* t = std::get_if<TextItem>(&item)) {
                lines[qRound(t->rect.top())][t->rect.left()] = t->lines.join(u' ');
                texts_.insert(t->lines.join(u' '), t->rect);
            }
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
    PreparedReport report_;
    QMultiMap<QString, QRectF> texts_;   // where each text of the last table stands
    bool ok_ = false;
    QStringList errors_, warnings_;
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
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join(u'\n').toStdString();
    ASSERT_EQ(warnings_.size(), 1);
    EXPECT_TRUE(warnings_[0].startsWith(u"Cross1: script-filled cross-tab"_s)) << warnings_[0].toStdString();
    // A memo document that is not XML leaves the cross-tab out with a warning, not the report.
    prepare(crossLayout(u"amount"_s, "<cellmemos><TfrxMemoView"));
    EXPECT_TRUE(ok_);
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join(u'\n').toStdString();
    ASSERT_EQ(warnings_.size(), 1);
    EXPECT_TRUE(warnings_[0].contains(u"stored definition cannot be read"_s)) << warnings_[0].toStdString();
}

// Each row field has its caption over its own header column, not one caption over all of them.
TEST_F(CrossTabTest, EachRowFieldHasItsCaptionOverItsColumn) {
    const QStringList lines = prepare(crossLayout(u"amount"_s, {}, u"TfrxDBCrossView"_s, u"region&#13;&#10;city"_s));
    ASSERT_TRUE(ok_) << errors_.join(u'\n').toStdString();
    const QStringList want = {
        u"amount|year, month"_s,
        u"region|city|2023|2024|Grand Total"_s,
        u"1|2|Total|1|2|Total"_s,
        u"North|Bodo|10|10|5|5|15"_s,
        u"Tromso|20|20|20"_s,
        u"Total|10|20|30|5|5|35"_s,
        u"South|Oslo|7|7|7"_s,
        u"Total|7|7|7"_s,
        u"Grand Total|17|20|37|5|5|42"_s,
    };
    EXPECT_EQ(lines, want);
    // The captions stand over the columns of the region and city headers, as wide as they are.
    const QRectF region = texts_.value(u"region"_s), city = texts_.value(u"city"_s);
    const QRectF north = texts_.value(u"North"_s), tromso = texts_.value(u"Tromso"_s);
    EXPECT_DOUBLE_EQ(region.left(), north.left());
    EXPECT_DOUBLE_EQ(region.width(), north.width());
    EXPECT_DOUBLE_EQ(city.left(), tromso.left());
    EXPECT_DOUBLE_EQ(city.width(), tromso.width());
    EXPECT_DOUBLE_EQ(city.left(), region.right());
    // In the PDF both captions stand on one line, each over the column of its headers.
    testsupport::TempDir dir;
    const QString file = dir.file(u"captions.pdf"_s);
    writePdf(report_, file);
    const QList<reporttest::Word> words = reporttest::pageWords(file);
    const QRectF regionWord = reporttest::wordBox(words, u"region"_s), cityWord = reporttest::wordBox(words, u"city"_s);
    const QRectF northWord = reporttest::wordBox(words, u"North"_s), bodoWord = reporttest::wordBox(words, u"Bodo"_s);
    EXPECT_NEAR(regionWord.top(), cityWord.top(), 1);
    EXPECT_LT(regionWord.right(), bodoWord.left());
    EXPECT_GT(cityWord.left(), northWord.right());
    EXPECT_LT(cityWord.right(), reporttest::wordBox(words, u"10"_s).left());
}

// Several cell fields: one below the other in each row, or with PlainCells side by side in
// each column under their cell headers.
TEST_F(CrossTabTest, PlainCellsPutCellFieldsSideBySideUnderTheirHeaders) {
    struct Case {
        const char* plain;
        QStringList want;
    };
    const Case cases[] = {
        // One below the other: each line named by its cell header right of the row headers.
        {"False",
         {u"amount, qty|year, month"_s, u"region|2023|2024|Grand Total"_s, u"1|2|Total|1|2|Total"_s,
          u"North|amount|10|20|30|5|5|35"_s, u"qty|1|3|4|4|4|8"_s, u"South|amount|7|7|7"_s, u"qty|2|2|5|5|7"_s,
          u"Grand Total|amount|17|20|37|5|5|42"_s, u"qty|3|3|6|4|5|9|15"_s}},
        {"True",
         {u"amount, qty|year, month"_s, u"region|2023|2024|Grand Total"_s, u"1|2|Total|1|2|Total"_s,
          u"amount|qty|amount|qty|amount|qty|amount|qty|amount|qty|amount|qty|amount|qty"_s,
          u"North|10|1|20|3|30|4|5|4|5|4|35|8"_s, u"South|7|2|7|2|5|5|7|7"_s,
          u"Grand Total|17|3|20|3|37|6|5|4|5|5|9|42|15"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        const QStringList lines = prepare(crossLayout(u"amount&#13;&#10;qty"_s, {}, u"TfrxDBCrossView"_s, u"region"_s,
                                                      u"PlainCells=\"%1\""_s.arg(QLatin1String(c.plain))));
        ASSERT_TRUE(ok_) << errors_.join(u'\n').toStdString();
        EXPECT_EQ(lines, c.want);
    }
    // Side by side: each cell header stands over its values, the year over all of its cells.
    const QList<QRectF> amounts = texts_.values(u"amount"_s), qtys = texts_.values(u"qty"_s);
    ASSERT_EQ(amounts.size(), 7);
    ASSERT_EQ(qtys.size(), 7);
    const QRectF ten = texts_.value(u"10"_s);
    QRectF firstAmount = amounts.first(), firstQty = qtys.first();
    for (const QRectF& r : amounts) if (r.left() < firstAmount.left()) firstAmount = r;
    for (const QRectF& r : qtys) if (r.left() < firstQty.left()) firstQty = r;
    EXPECT_DOUBLE_EQ(firstAmount.left(), ten.left());
    EXPECT_DOUBLE_EQ(firstQty.left(), ten.right());
    EXPECT_DOUBLE_EQ(firstAmount.top(), firstQty.top());
    EXPECT_LT(firstAmount.bottom(), ten.top() + 0.01);
    const QRectF y2023 = texts_.value(u"2023"_s);
    EXPECT_DOUBLE_EQ(y2023.left(), firstAmount.left());
    // In the PDF the cell headers stand side by side on one line, seven pairs, each over its
    // own values: the first qty after the first amount and before the second column's 20.
    testsupport::TempDir dir;
    const QString file = dir.file(u"plain.pdf"_s);
    writePdf(report_, file);
    const QList<reporttest::Word> words = reporttest::pageWords(file);
    // (The title names both fields as well, above the headers.)
    const QRectF amountWord = reporttest::wordBox(words, u"amount"_s);
    QList<QRectF> amountLine, qtyLine;
    for (const reporttest::Word& w : words)
        if (qAbs(w.box.top() - amountWord.top()) < 1 && (w.text == u"qty"_s || w.text == u"amount"_s))
            (w.text == u"qty"_s ? qtyLine : amountLine) << w.box;
    EXPECT_EQ(amountLine.size(), 7);
    ASSERT_EQ(qtyLine.size(), 7);
    const QRectF qtyWord = qtyLine.first();
    EXPECT_GT(qtyWord.left(), amountWord.right());
    EXPECT_GT(qtyWord.left(), reporttest::wordBox(words, u"10"_s).right());
    EXPECT_LT(qtyWord.right(), reporttest::wordBox(words, u"20"_s).left());

    // Stored cell headers show their own text, an empty one none: the field's name is only for
    // a header the layout does not store.
    const QByteArray stored = "<cellheadermemos><TfrxMemoView Text=\"Amount in EUR\" Frame.Typ=\"15\"/>"
                              "<TfrxMemoView Text=\"\" Frame.Typ=\"15\"/></cellheadermemos>";
    const QStringList headers = prepare(crossLayout(u"amount&#13;&#10;qty"_s, stored, u"TfrxDBCrossView"_s, u"region"_s, u"PlainCells=\"True\""_s));
    ASSERT_TRUE(ok_) << errors_.join(u'\n').toStdString();
    ASSERT_GE(headers.size(), 4);
    EXPECT_EQ(headers[3], QStringList(7, u"Amount in EUR"_s).join(u'|'));
    EXPECT_FALSE(texts_.contains(u"qty"_s));
}

namespace {

// One stored memo of the cross-tab's memo document.
QByteArray memo(const char* attrs) {
    return QByteArray("<TfrxMemoView Left=\"0\" Top=\"0\" Width=\"0\" Height=\"0\" ") + attrs + "/>";
}

const TextItem* textNamed(const PreparedReport& report, const QString& text) {
    for (const PageItem& item : report.pages[0].items)
        if (const auto* t = std::get_if<TextItem>(&item); t && t->lines.join(u' ') == text) return t;
    return nullptr;
}

bool filledAt(const PreparedReport& report, const QRectF& rect, const QColor& color) {
    for (const PageItem& item : report.pages[0].items)
        if (const auto* f = std::get_if<FillItem>(&item); f && f->rect == rect && f->color == color) return true;
    return false;
}

}  // namespace

// The designer stores a corner memo per row field after the three fixed ones: each is
// drawn over its header column with its own text, font, fill and alignment, never the field's
// name. Stored headers and totals keep their own text and look too.
TEST_F(CrossTabTest, StoredCornerHeaderAndTotalMemosAreDrawnAsStored) {
    const QByteArray corners = "<cornermemos>" + memo("Text=\"amount\"") + memo("Text=\"year, month\"") + memo("Visible=\"False\" Text=\"Data\"")
                               + memo("Text=\"Sales Region\" Font.Style=\"1\" Color=\"255\" HAlign=\"haRight\" Frame.Typ=\"15\"")
                               + memo("Text=\"Town\" Font.Name=\"Courier New\" HAlign=\"haCenter\"") + "</cornermemos>";
    const QByteArray totals = "<rowtotalmemos>" + memo("Text=\"All regions\" Font.Style=\"2\"") + memo("Text=\"Region sum\"") + "</rowtotalmemos>";
    const QByteArray headers = "<rowmemos>" + memo("Color=\"65280\"") + memo("") + "</rowmemos>";
    // The memos in the object's property stream, or as its own child elements.
    const QByteArray inStream = crossLayout(u"amount"_s, corners + totals + headers, u"TfrxDBCrossView"_s, u"region&#13;&#10;city"_s);
    QByteArray asChildren = crossLayout(u"amount"_s, {}, u"TfrxDBCrossView"_s, u"region&#13;&#10;city"_s);
    asChildren.replace("/>\n</TfrxReportTitle>", ">" + corners + totals + headers + "</TfrxDBCrossView>\n</TfrxReportTitle>");
    ASSERT_TRUE(asChildren.contains("</TfrxDBCrossView>"));
    const QStringList fromChildren = prepare(asChildren);
    ASSERT_TRUE(ok_) << errors_.join(u'\n').toStdString();
    const QStringList lines = prepare(inStream);
    ASSERT_TRUE(ok_) << errors_.join(u'\n').toStdString();
    EXPECT_EQ(fromChildren, lines);
    ASSERT_GE(lines.size(), 9);
    EXPECT_EQ(lines[1], u"Sales Region|Town|2023|2024|Grand Total"_s);
    EXPECT_EQ(lines[5], u"Region sum|10|20|30|5|5|35"_s);
    EXPECT_EQ(lines[8], u"All regions|17|20|37|5|5|42"_s);
    const TextItem* region = textNamed(report_, u"Sales Region"_s);
    const TextItem* town = textNamed(report_, u"Town"_s);
    ASSERT_TRUE(region && town);
    EXPECT_TRUE(region->font.bold);
    EXPECT_EQ(region->hAlign, HAlign::Right);
    EXPECT_TRUE(filledAt(report_, region->rect, QColor(255, 0, 0)));
    EXPECT_EQ(town->font.family, u"Courier New"_s);
    EXPECT_FALSE(town->font.bold);
    EXPECT_EQ(town->hAlign, HAlign::Center);
    EXPECT_DOUBLE_EQ(town->rect.left(), region->rect.right());
    // Each caption stands over its own header column; the row header memo fills "North".
    const TextItem* north = textNamed(report_, u"North"_s);
    ASSERT_TRUE(north);
    EXPECT_DOUBLE_EQ(region->rect.left(), north->rect.left());
    EXPECT_DOUBLE_EQ(region->rect.width(), north->rect.width());
    EXPECT_TRUE(filledAt(report_, north->rect, QColor(0, 255, 0)));
    EXPECT_TRUE(textNamed(report_, u"All regions"_s)->font.italic);
    for (const QString& fieldName : {u"region"_s, u"city"_s}) EXPECT_FALSE(textNamed(report_, fieldName)) << fieldName.toStdString();
    // In the PDF the captions stand on one line, each over its column.
    testsupport::TempDir dir;
    const QString file = dir.file(u"corners.pdf"_s);
    writePdf(report_, file);
    const QList<reporttest::Word> words = reporttest::pageWords(file);
    const QRectF sales = reporttest::wordBox(words, u"Sales"_s), townWord = reporttest::wordBox(words, u"Town"_s);
    EXPECT_NEAR(sales.top(), townWord.top(), 1);
    EXPECT_LT(sales.right(), townWord.left());
    EXPECT_LT(townWord.right(), reporttest::wordBox(words, u"2023"_s).left());
}

// A value cell's memo with highlights: each cell takes those whose condition holds for its own
// value (Value), the others print as stored; the condition may read Value in brackets too.
TEST_F(CrossTabTest, ValueCellsTakeTheHighlightsTheirValuesMeet) {
    const struct { const char* condition; std::vector<const char*> lit, plain; } cases[] = {
        {"Value &gt; 15", {"20", "30", "35", "17", "37", "42"}, {"10", "7", "5"}},
        {"[Value] &lt; 8", {"7", "5"}, {"10", "20", "30", "35", "17", "42"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.condition);
        const QByteArray cells = "<cellmemos>"
                                 + memo((QByteArray("HAlign=\"haRight\" Highlight.Condition=\"") + c.condition
                                         + "\" Highlight.Font.Color=\"255\" Highlight.Font.Style=\"1\" Highlight.Fill.BackColor=\"65535\"").constData())
                                 + "</cellmemos>";
        const QStringList lines = prepare(crossLayout(u"amount"_s, cells));
        ASSERT_TRUE(ok_) << errors_.join(u'\n').toStdString();
        ASSERT_GE(lines.size(), 4);
        EXPECT_EQ(lines[3], u"North|10|20|30|5|5|35"_s);
        for (const char* text : c.lit) {
            SCOPED_TRACE(text);
            const TextItem* t = textNamed(report_, QLatin1String(text));
            ASSERT_TRUE(t);
            EXPECT_EQ(t->color, QColor(255, 0, 0));
            EXPECT_TRUE(t->font.bold);
            EXPECT_TRUE(filledAt(report_, t->rect, QColor(255, 255, 0)));
        }
        for (const char* text : c.plain) {
            SCOPED_TRACE(text);
            const TextItem* t = textNamed(report_, QLatin1String(text));
            ASSERT_TRUE(t);
            EXPECT_EQ(t->color, QColor(0, 0, 0));
            EXPECT_FALSE(t->font.bold);
            EXPECT_FALSE(filledAt(report_, t->rect, QColor(255, 255, 0)));
        }
    }
}

// A value cell's highlight with a glass fill fills the cells whose values meet it with its glass,
// as it fills a memo in a band; the others keep the memo's own look.
TEST_F(CrossTabTest, AValueCellsHighlightFillsItWithItsGlass) {
    const QByteArray cells = "<cellmemos>"
                             + memo("HAlign=\"haRight\" Highlight.Condition=\"Value &gt; 15\" Highlight.ApplyFont=\"False\" "
                                    "Highlight.FillType=\"ftGlass\" Highlight.Fill.Color=\"255\" Highlight.Fill.Blend=\"0.5\"")
                             + "</cellmemos>";
    prepare(crossLayout(u"amount"_s, cells));
    ASSERT_TRUE(ok_) << errors_.join(u'\n').toStdString();
    for (const char* text : {"20", "30", "35", "17", "37", "42", "10", "7", "5"}) {
        SCOPED_TRACE(text);
        const TextItem* t = textNamed(report_, QLatin1String(text));
        ASSERT_TRUE(t);
        EXPECT_EQ(filledAt(report_, t->rect, QColor(255, 0, 0)), QByteArray(text).toInt() > 15);
    }
}

// Without row fields the cell memos of the column totals follow the plain one directly.
TEST_F(CrossTabTest, WithoutRowFieldsTheColumnTotalsTakeTheirStoredCellMemos) {
    const QByteArray cells = "<cellmemos>" + memo("HAlign=\"haRight\"") + memo("HAlign=\"haRight\" Font.Style=\"1\"")
                             + memo("HAlign=\"haRight\" Font.Style=\"2\"") + memo("HAlign=\"haRight\" Font.Style=\"4\"") + "</cellmemos>";
    const QStringList lines = prepare(crossLayout(u"amount"_s, cells, u"TfrxDBCrossView"_s, QString()));
    ASSERT_TRUE(ok_) << errors_.join(u'\n').toStdString();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[3], u"17|20|37|5|5|42"_s);
    // 17 and 5: plain cells; 37 and 5: the year subtotals (the second memo); 42 the grand total.
    EXPECT_FALSE(textNamed(report_, u"17"_s)->font.bold);
    EXPECT_TRUE(textNamed(report_, u"37"_s)->font.bold);
    EXPECT_TRUE(textNamed(report_, u"42"_s)->font.italic);
}

// Without AutoSize the table takes the sizes of its stored memos: each column the width of its
// cell memo, each row its height, the header rows and the row header column theirs.
TEST_F(CrossTabTest, WithoutAutoSizeThePartsTakeTheSizesOfTheirStoredMemos) {
    const QByteArray stored = "<cellmemos><TfrxMemoView Width=\"60\" Height=\"30\" HAlign=\"haRight\"/></cellmemos>"
                              "<rowmemos><TfrxMemoView Width=\"90\" Height=\"30\"/></rowmemos>"
                              "<columnmemos><TfrxMemoView Width=\"120\" Height=\"25\"/><TfrxMemoView Width=\"60\" Height=\"24\"/></columnmemos>";
    for (const bool autoSize : {false, true}) {
        SCOPED_TRACE(autoSize);
        const QStringList lines = prepare(crossLayout(u"amount"_s, stored, u"TfrxDBCrossView"_s, u"region"_s,
                                                      autoSize ? QString() : u"AutoSize=\"False\""_s));
        ASSERT_TRUE(ok_) << errors_.join(u'\n').toStdString();
        ASSERT_GE(lines.size(), 4);
        EXPECT_EQ(lines[3], u"North|10|20|30|5|5|35"_s);
        const QRectF north = texts_.value(u"North"_s), ten = texts_.value(u"10"_s), year = texts_.value(u"2023"_s);
        const QRectF thirty = texts_.value(u"30"_s), total = texts_.value(u"35"_s);
        if (autoSize) {
            EXPECT_LT(ten.width(), 60);
            EXPECT_LT(north.width(), 90);
            continue;
        }
        EXPECT_DOUBLE_EQ(north.width(), 90);
        EXPECT_DOUBLE_EQ(north.height(), 30);
        for (const QRectF& cell : {ten, thirty, total}) {
            EXPECT_DOUBLE_EQ(cell.width(), 60);
            EXPECT_DOUBLE_EQ(cell.height(), 30);
        }
        EXPECT_DOUBLE_EQ(year.height(), 25);
        EXPECT_DOUBLE_EQ(texts_.value(u"Total"_s).height(), 24);
        EXPECT_DOUBLE_EQ(ten.left(), north.right());
        EXPECT_DOUBLE_EQ(ten.top(), year.bottom() + 24);
    }
}

// Three fixed corner memos, then one caption per row field: with one, two or three row fields
// (4, 5 or 6 corner memos) each caption stands over its own header column, level with the
// others, and no field's name shows in their place.
TEST_F(CrossTabTest, EachStoredCaptionStandsOverItsOwnRowField) {
    struct Case {
        const char* rowFields;
        QStringList captions;
        QStringList headers;   // a header standing in each row field's column
    };
    const Case cases[] = {
        {"region", {u"Area"_s}, {u"North"_s}},
        {"region&#13;&#10;city", {u"Area"_s, u"Town"_s}, {u"North"_s, u"Tromso"_s}},
        {"region&#13;&#10;city&#13;&#10;qty", {u"Area"_s, u"Town"_s, u"Pieces"_s}, {u"North"_s, u"Tromso"_s, u"3"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rowFields);
        QByteArray corners = "<cornermemos>" + memo("Text=\"amount\"") + memo("Text=\"year, month\"") + memo("Visible=\"False\" Text=\"Data\"");
        for (const QString& caption : c.captions) corners += memo(("Text=\"" + caption + "\"").toUtf8().constData());
        corners += "</cornermemos>";
        const QStringList lines = prepare(crossLayout(u"amount"_s, corners, u"TfrxDBCrossView"_s, QString::fromLatin1(c.rowFields)));
        ASSERT_TRUE(ok_) << errors_.join(u'\n').toStdString();
        ASSERT_GE(lines.size(), 4);
        EXPECT_TRUE(lines[1].startsWith(c.captions.join(u'|') + u"|2023|2024|Grand Total"_s)) << lines[1].toStdString();
        for (qsizetype k = 0; k < c.captions.size(); ++k) {
            ASSERT_EQ(texts_.count(c.captions[k]), 1);
            const QRectF caption = texts_.value(c.captions[k]);
            ASSERT_EQ(texts_.count(c.headers[k]), 1) << c.headers[k].toStdString();
            const QRectF header = texts_.value(c.headers[k]);
            EXPECT_DOUBLE_EQ(caption.left(), header.left()) << c.captions[k].toStdString();
            EXPECT_DOUBLE_EQ(caption.width(), header.width()) << c.captions[k].toStdString();
            EXPECT_DOUBLE_EQ(caption.top(), texts_.value(c.captions[0]).top());
        }
        for (const QString& field : {u"region"_s, u"city"_s, u"qty"_s}) EXPECT_EQ(texts_.count(field), 0) << field.toStdString();
    }
}

namespace {

// A page with a data band over Sales holding a cross-tab of Sales (region rows, year and month
// columns, amount); with a master band over Regions above it when detail is set, the band a
// detail band whose Filter keeps its region's rows.
QByteArray crossInBand(bool detail) {
    const QByteArray master = detail
        ? "<TfrxMasterData Name=\"Regions\" Height=\"20\" Left=\"0\" Top=\"0\" Width=\"1000\" DataSet=\"Regions\" DataSetName=\"Regions\">\n"
          "<TfrxMemoView Name=\"RegionName\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"18\" Text=\"Region [Regions.&#34;name&#34;]\"/>\n"
          "</TfrxMasterData>\n"
        : QByteArray();
    const QByteArray cls = detail ? "TfrxDetailData" : "TfrxMasterData";
    const QByteArray filter = detail ? " Filter=\"&#60;Sales.&#34;region&#34;&#62; = &#60;Regions.&#34;name&#34;&#62;\"" : "";
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\">\n"
           "<TfrxReportPage Name=\"Page1\" PaperWidth=\"297\" PaperHeight=\"210\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">\n"
           + master + "<" + cls + " Name=\"Rows\" Height=\"20\" Left=\"0\" Top=\"40\" Width=\"1000\" DataSet=\"Sales\" DataSetName=\"Sales\"" + filter + ">\n"
           "<TfrxDBCrossView Name=\"Cross1\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" DataSet=\"Sales\" DataSetName=\"Sales\""
           " RowFields.Text=\"region\" ColumnFields.Text=\"year&#13;&#10;month\" CellFields.Text=\"amount\"/>\n"
           "</" + cls + ">\n</TfrxReportPage>\n</TfrxReport>\n";
}

}  // namespace

// A cross-tab in a data band walking the cross-tab's own dataset is one table for each pass of
// the band, over the rows of that pass: one table of all five rows for a master band, one per
// region for a detail band whose Filter keeps the region's rows.
TEST_F(CrossTabTest, InADataBandOverItsOwnDatasetOneTablePerPass) {
    QStringList lines = prepare(crossInBand(false));
    ASSERT_TRUE(ok_) << errors_.join(u'\n').toStdString();
    EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join(u'\n').toStdString();
    EXPECT_EQ(report_.pages.size(), 1u);
    const QStringList whole = {
        u"amount|year, month"_s,
        u"region|2023|2024|Grand Total"_s,
        u"1|2|Total|1|2|Total"_s,
        u"North|10|20|30|5|5|35"_s,
        u"South|7|7|7"_s,
        u"Grand Total|17|20|37|5|5|42"_s,
    };
    EXPECT_EQ(lines, whole);

    auto& regions = data_.add(u"Regions"_s, {FieldInfo{u"name"_s, QMetaType::QString}});
    regions.addRow({u"North"_s});
    regions.addRow({u"South"_s});
    lines = prepare(crossInBand(true));
    ASSERT_TRUE(ok_) << errors_.join(u'\n').toStdString();
    EXPECT_EQ(report_.pages.size(), 1u);
    const QStringList perRegion = {
        u"Region North"_s,
        u"amount|year, month"_s,
        u"region|2023|2024|Grand Total"_s,
        u"1|2|Total|1|Total"_s,
        u"North|10|20|30|5|5|35"_s,
        u"Grand Total|10|20|30|5|5|35"_s,
        u"Region South"_s,
        u"amount|year, month"_s,
        u"region|2023|2024|Grand Total"_s,
        u"1|Total|2|Total"_s,
        u"South|7|7|7"_s,
        u"Grand Total|7|7|7"_s,
    };
    EXPECT_EQ(lines, perRegion);
}

// AddWidth widens each column of cells by its amount and AddHeight heightens each line of cells;
// the row headers' column keeps its width.
TEST_F(CrossTabTest, AddWidthAndAddHeightEnlargeEachCell) {
    prepare(crossLayout(u"amount"_s, {}));
    ASSERT_TRUE(ok_) << errors_.join(u'\n').toStdString();
    const QRectF north = texts_.value(u"North"_s), ten = texts_.value(u"10"_s), south = texts_.value(u"South"_s);
    const double toGrandTotal = texts_.value(u"42"_s).left() - ten.left();
    const struct { double addWidth, addHeight; } cases[] = {{30, 0}, {0, 12}, {25, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.addWidth * 100 + c.addHeight);
        prepare(crossLayout(u"amount"_s, {}, u"TfrxDBCrossView"_s, u"region"_s, u"AddWidth=\"%1\" AddHeight=\"%2\""_s.arg(c.addWidth).arg(c.addHeight)));
        ASSERT_TRUE(ok_) << errors_.join(u'\n').toStdString();
        EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join(u'\n').toStdString();
        EXPECT_NEAR(texts_.value(u"10"_s).width(), ten.width() + c.addWidth, 0.01);
        EXPECT_NEAR(texts_.value(u"10"_s).height(), ten.height() + c.addHeight, 0.01);
        EXPECT_NEAR(texts_.value(u"North"_s).width(), north.width(), 0.01);
        EXPECT_NEAR(texts_.value(u"South"_s).top() - texts_.value(u"North"_s).top(), south.top() - north.top() + c.addHeight, 0.01);
        // Every column of cells is wider: six columns stand between January 2023 and the grand total.
        EXPECT_NEAR(texts_.value(u"42"_s).left() - texts_.value(u"10"_s).left(), toGrandTotal + 6 * c.addWidth, 0.01);
    }
}

// JoinEqualCells: a cell with the text of the one above it in the same column (both of plain
// rows and columns) is drawn once over both lines. With the year as cell value (function none:
// the last value), the column of January 2023 holds 2023 for North and South; the total columns
// and rows are never joined.
TEST_F(CrossTabTest, JoinEqualCellsDrawsEqualCellsBelowEachOtherAsOne) {
    const QByteArray lists = "<cellfunctions><item 0/></cellfunctions>";
    prepare(crossLayout(u"year"_s, lists));
    ASSERT_TRUE(ok_) << errors_.join(u'\n').toStdString();
    const qsizetype apart = texts_.count(u"2023"_s);
    const QRectF north = texts_.value(u"North"_s), south = texts_.value(u"South"_s);
    for (const char* join : {"False", "True"}) {
        SCOPED_TRACE(join);
        prepare(crossLayout(u"year"_s, lists, u"TfrxDBCrossView"_s, u"region"_s, u"JoinEqualCells=\"%1\""_s.arg(QLatin1String(join))));
        ASSERT_TRUE(ok_) << errors_.join(u'\n').toStdString();
        EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join(u'\n').toStdString();
        const bool joined = join == std::string("True");
        EXPECT_EQ(texts_.count(u"2023"_s), apart - (joined ? 1 : 0));
        int spanning = 0;
        for (const QRectF& r : texts_.values(u"2023"_s))
            if (qAbs(r.top() - north.top()) < 0.01 && qAbs(r.bottom() - south.bottom()) < 0.01) ++spanning;
        EXPECT_EQ(spanning, joined ? 1 : 0);
    }
    // A joined cell takes the highlights its own value meets, not those of the cell below it: the
    // count of January 2023 is 1 for North and South (joined, lit) and 2 in the total row.
    const QByteArray lit = "<cellfunctions><item 5/></cellfunctions><cellmemos>"
                           + memo("HAlign=\"haRight\" Highlight.Condition=\"Value = 1\" Highlight.Fill.BackColor=\"65535\"") + "</cellmemos>";
    prepare(crossLayout(u"amount"_s, lit, u"TfrxDBCrossView"_s, u"region"_s, u"JoinEqualCells=\"True\""_s));
    ASSERT_TRUE(ok_) << errors_.join(u'\n').toStdString();
    const QRectF northCount = texts_.value(u"North"_s), southCount = texts_.value(u"South"_s);
    int joinedLit = 0;
    for (const QRectF& r : texts_.values(u"1"_s))
        if (qAbs(r.top() - northCount.top()) < 0.01 && qAbs(r.bottom() - southCount.bottom()) < 0.01)
            joinedLit += filledAt(report_, r, QColor(255, 255, 0)) ? 1 : 0;
    EXPECT_EQ(joinedLit, 1);
}

// NextCross: the cross-tab it names prints beside it, NextCrossGap right of its table and level
// with its top, even from another band, and not in its own place.
TEST_F(CrossTabTest, NextCrossPrintsTheNamedCrossTabBesideIt) {
    const auto cross = [](const char* name, const char* rows, const char* cells, const char* extra) {
        return QByteArray("<TfrxDBCrossView Name=\"") + name + "\" Left=\"20\" Top=\"10\" Width=\"100\" Height=\"20\" DataSet=\"Sales\" DataSetName=\"Sales\""
               " RowFields.Text=\"" + rows + "\" ColumnFields.Text=\"year\" CellFields.Text=\"" + cells + "\" " + extra + "/>\n";
    };
    const QByteArray layout = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\">\n"
        "<TfrxReportPage Name=\"Page1\" PaperWidth=\"297\" PaperHeight=\"210\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">\n"
        "<TfrxReportTitle Name=\"Title\" Height=\"40\" Left=\"0\" Top=\"0\" Width=\"1000\">\n"
        + cross("Cross1", "region", "amount", "NextCross=\"Cross2\" NextCrossGap=\"40\"")
        + "</TfrxReportTitle>\n<TfrxReportSummary Name=\"Summary\" Height=\"40\" Left=\"0\" Top=\"100\" Width=\"1000\">\n"
        + cross("Cross2", "city", "qty", "")
        + "<TfrxMemoView Name=\"After\" Left=\"0\" Top=\"0\" Width=\"10\" Height=\"18\" Text=\"x\"/>\n"
        + "</TfrxReportSummary>\n</TfrxReportPage>\n</TfrxReport>\n";
    prepare(layout);
    ASSERT_TRUE(ok_) << errors_.join(u'\n').toStdString();
    EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join(u'\n').toStdString();
    ASSERT_EQ(texts_.count(u"region"_s), 1);
    ASSERT_EQ(texts_.count(u"city"_s), 1);
    double firstRight = 0;
    for (const PageItem& item : report_.pages[0].items)
        if (const auto* t = std::get_if<TextItem>(&item); t && t->rect.top() < texts_.value(u"x"_s).top() && t->rect.left() < texts_.value(u"city"_s).left())
            firstRight = qMax(firstRight, t->rect.right());
    EXPECT_NEAR(texts_.value(u"city"_s).left(), firstRight + 40, 0.01);
    EXPECT_NEAR(texts_.value(u"city"_s).top(), texts_.value(u"region"_s).top(), 0.01);
    // The summary holds only its memo: the table printed beside the first is not printed again.
    EXPECT_LT(texts_.value(u"city"_s).bottom(), texts_.value(u"x"_s).top());
}

namespace {

// Where the grid stands: in the title of the page, in the title of a subreport's page (its object
// in the page's title), or in a data band of one row printed in two columns of 340 px.
enum class Holder { Title, Subreport, Columns };

// A cross-tab of the Grid dataset (rows r001.., columns c01.., cell v) on an A4 page, at least
// MinWidth wide a column; extra holds further attributes.
QByteArray gridLayout(const QString& extra, Holder holder = Holder::Title) {
    const QByteArray grid = "<TfrxDBCrossView Name=\"Grid\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" DataSet=\"Grid\" DataSetName=\"Grid\" MinWidth=\"60\""
                            " RowFields.Text=\"r\" ColumnFields.Text=\"c\" CellFields.Text=\"v\" ShowColumnTotal=\"False\" ShowRowTotal=\"False\" "
                            + extra.toUtf8() + "/>\n";
    const QByteArray page = "<TfrxReportPage Name=\"%1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">\n";
    QByteArray pages = QByteArray(page).replace("%1", "Page1");
    switch (holder) {
    case Holder::Title:
        pages += "<TfrxReportTitle Name=\"Title\" Height=\"20\" Left=\"0\" Top=\"0\" Width=\"718\">\n" + grid + "</TfrxReportTitle>\n</TfrxReportPage>\n";
        break;
    case Holder::Subreport:
        pages += "<TfrxReportTitle Name=\"Title\" Height=\"20\" Left=\"0\" Top=\"0\" Width=\"718\">\n"
                 "<TfrxSubreport Name=\"Sub\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" Page=\"Page2\"/>\n"
                 "</TfrxReportTitle>\n</TfrxReportPage>\n"
                 + QByteArray(page).replace("%1", "Page2")
                 + "<TfrxReportTitle Name=\"SubTitle\" Height=\"20\" Left=\"0\" Top=\"0\" Width=\"718\">\n" + grid + "</TfrxReportTitle>\n</TfrxReportPage>\n";
        break;
    case Holder::Columns:
        pages += "<TfrxMasterData Name=\"Cells\" Height=\"20\" Left=\"0\" Top=\"0\" Width=\"718\" RowCount=\"1\" Columns=\"2\" ColumnWidth=\"340\">\n"
                 + grid + "</TfrxMasterData>\n</TfrxReportPage>\n";
        break;
    }
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\">\n" + pages + "</TfrxReport>\n";
}

}  // namespace

// A table wider than its page is cut between columns into parts and one taller than its page
// between rows into pieces, each starting a page: every cell prints once and inside the page,
// each piece under the column headers and beside the row headers again (RepeatHeaders, True by
// default; without it only the first piece has them). DownThenAcross takes the first part down
// all its pages before the next part; else each page's rows go across all parts first. So does a
// table in a subreport, and one in a band in columns, cut to the width of its cell.
TEST_F(CrossTabTest, AWideOrTallTableGoesOnOverPagesWithItsHeaders) {
    const auto fill = [](reporttest::MemoryProvider& data, int rowCount, int columnCount) {
        auto& ds = data.add(u"Grid"_s, {FieldInfo{u"r"_s, QMetaType::QString}, FieldInfo{u"c"_s, QMetaType::QString}, FieldInfo{u"v"_s, QMetaType::Int}});
        for (int r = 1; r <= rowCount; ++r)
            for (int c = 1; c <= columnCount; ++c) ds.addRow({u"r%1"_s.arg(r, 3, 10, QChar(u'0')), u"c%1"_s.arg(c, 2, 10, QChar(u'0')), r * 100 + c});
    };
    struct Case {
        const char* name;
        int rows, columns;
        const char* extra;
        bool repeat;
        Holder holder = Holder::Title;
    };
    const Case cases[] = {
        {"wide", 3, 30, "", true},
        {"wide once", 3, 30, "RepeatHeaders=\"False\"", false},
        {"tall", 120, 3, "", true},
        {"tall once", 120, 3, "RepeatHeaders=\"False\"", false},
        {"both across", 120, 30, "", true},
        {"both down", 120, 30, "DownThenAcross=\"True\"", true},
        {"wide in a subreport", 3, 30, "", true, Holder::Subreport},
        {"both across in a subreport", 120, 30, "", true, Holder::Subreport},
        {"wide in columns", 3, 30, "", true, Holder::Columns},
        {"both down in columns", 120, 30, "DownThenAcross=\"True\"", true, Holder::Columns},
    };
    const double bottom = mmToPixels(287) + 0.01;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reporttest::MemoryProvider data;
        fill(data, c.rows, c.columns);
        layout_.loadFromBytes(gridLayout(QString::fromLatin1(c.extra), c.holder));
        const double right = (c.holder == Holder::Columns ? mmToPixels(10) + 340 : mmToPixels(200)) + 0.01;
        ReportEngine engine(layout_, data);
        ASSERT_TRUE(engine.prepare()) << engine.errors().join(u'\n').toStdString();
        EXPECT_TRUE(engine.warnings().isEmpty()) << engine.warnings().join(u'\n').toStdString();
        const auto& pages = engine.report().pages;
        QMap<QString, int> seen;
        // Per page: the first column header and the first row header on it (top-most, left-most).
        QStringList firstColumn, firstRow;
        int pagesWithColumnHeaders = 0, pagesWithRowHeaders = 0, firstRowHeads = 0, titles = 0;
        for (const PreparedPage& page : pages) {
            std::map<std::pair<double, double>, QString> columnHeads, rowHeads;
            for (const PageItem& item : page.items)
                if (const auto* t = std::get_if<TextItem>(&item)) {
                    const QString text = t->lines.join(u' ');
                    EXPECT_LE(t->rect.right(), right) << text.toStdString();
                    EXPECT_LE(t->rect.bottom(), bottom) << text.toStdString();
                    if (text == u"c"_s) ++titles;
                    else if (text.startsWith(u'c')) columnHeads[{t->rect.top(), t->rect.left()}] = text;
                    else if (text.startsWith(u'r') && text.size() == 4) {
                        rowHeads[{t->rect.left(), t->rect.top()}] = text;
                        firstRowHeads += text == u"r001"_s ? 1 : 0;
                    }
                    else if (text != u"v"_s && text != u"r"_s) ++seen[text];
                }
            pagesWithColumnHeaders += columnHeads.empty() ? 0 : 1;
            pagesWithRowHeaders += rowHeads.empty() ? 0 : 1;
            firstColumn << (columnHeads.empty() ? QString() : columnHeads.begin()->second);
            firstRow << (rowHeads.empty() ? QString() : rowHeads.begin()->second);
        }
        // Every cell once.
        EXPECT_EQ(seen.size(), c.rows * c.columns);
        EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; }));
        // The first row header stands once on each part (its first piece), or on the first only.
        const int parts = c.repeat ? firstRowHeads : 1;
        if (c.repeat) {
            EXPECT_EQ(parts > 1, c.columns > 10);
        }
        if (c.rows < 100) {   // one page high: one piece a part, each under its title
            EXPECT_EQ(titles > 1, c.columns > 10);
            EXPECT_EQ(firstRowHeads, c.repeat ? titles : 1);
        }
        if (c.rows > 100) {
            EXPECT_GT(int(pages.size()), parts);
        }
        EXPECT_EQ(pagesWithColumnHeaders, c.repeat ? int(pages.size()) : 1);
        // Each piece's rows have their headers; a part after the first has them again only when repeated.
        EXPECT_EQ(pagesWithRowHeaders, int(pages.size()));
        if (c.rows > 100 && c.columns > 10) {
            // Across: the parts follow each other page by page; down: a part's pages come together.
            const bool down = QByteArray(c.extra).contains("True");
            for (int i = 1; i < int(pages.size()); ++i) {
                const bool samePart = firstColumn[i] == firstColumn[i - 1];
                EXPECT_EQ(samePart, down ? i % (int(pages.size()) / parts) != 0 : false) << i;
                if (!down) {
                    EXPECT_EQ(firstRow[i] == firstRow[i - 1], i % parts != 0) << i;
                }
            }
        }
    }
}

namespace {

// The Grid dataset: rows r001.., columns c01.., cell v = row * 100 + column.
void fillGrid(reporttest::MemoryProvider& data, int rowCount, int columnCount) {
    auto& ds = data.add(u"Grid"_s, {FieldInfo{u"r"_s, QMetaType::QString}, FieldInfo{u"c"_s, QMetaType::QString}, FieldInfo{u"v"_s, QMetaType::Int}});
    for (int r = 1; r <= rowCount; ++r)
        for (int c = 1; c <= columnCount; ++c) ds.addRow({u"r%1"_s.arg(r, 3, 10, QChar(u'0')), u"c%1"_s.arg(c, 2, 10, QChar(u'0')), r * 100 + c});
}

// An A4 page with margins of 10 mm holding bands, and the pages of its subreports after it
// (subpage()); the Grid cross-tab is gridView().
QByteArray pageOf(const QByteArray& bands, const QByteArray& subpages = {}) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\">\n"
           "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">\n"
           + bands + "</TfrxReportPage>\n" + subpages + "</TfrxReport>\n";
}
QByteArray subpage(const QByteArray& name, const QByteArray& bands) {
    return "<TfrxReportPage Name=\"" + name + "\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">\n"
           + bands + "</TfrxReportPage>\n";
}
QByteArray subreportView(const QByteArray& page) {
    return "<TfrxSubreport Name=\"Sub" + page + "\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" Page=\"" + page + "\"/>\n";
}
QByteArray gridView() {
    return "<TfrxDBCrossView Name=\"Grid\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" DataSet=\"Grid\" DataSetName=\"Grid\" MinWidth=\"60\""
           " RowFields.Text=\"r\" ColumnFields.Text=\"c\" CellFields.Text=\"v\" ShowColumnTotal=\"False\" ShowRowTotal=\"False\"/>\n";
}

// The words of each page of the PDF in layout pixels from the margins' corner.
QList<QList<reporttest::Word>> pdfPages(const PreparedReport& report, const QString& file) {
    writePdf(report, file);
    QList<QList<reporttest::Word>> pages;
    for (int i = 1; i <= int(report.pages.size()); ++i) pages << reporttest::inLayoutPixels(reporttest::pdfWordBoxes(file, i), 10);
    return pages;
}

}  // namespace

// A band holding a table taller than a page that lands on the next page after it was laid out
// (it asks for a new page, or the keep it is in moves there) is cut for where it lands, and one
// that only with what stands above it in its band is taller than a page is cut from where it
// stands: each page holds the column headers once, over as many rows as it has room for, and no
// row is lost or printed twice. So is a table in a subreport (in a subreport) whose object's band
// lands elsewhere, and what the subreport prints below it follows its last row.
TEST_F(CrossTabTest, ATableIsCutAgainWhereItsBandLands) {
    struct Case {
        const char* name;
        QByteArray bands;
        int tables, rows = 120;
        QByteArray subpages = {};
    };
    // A subreport page with the table in its title and a memo in its summary.
    const QByteArray tablePage = subpage("Inner", "<TfrxReportTitle Name=\"SubTitle\" Height=\"20\" Left=\"0\" Top=\"0\" Width=\"718\">\n" + gridView()
                                                      + "</TfrxReportTitle>\n<TfrxReportSummary Name=\"SubSummary\" Height=\"20\" Left=\"0\" Top=\"40\" Width=\"718\">\n"
                                                        "<TfrxMemoView Name=\"AfterText\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"18\" Text=\"After\"/></TfrxReportSummary>\n");
    const Case cases[] = {
        {"new page", "<TfrxMasterData Name=\"Tables\" Height=\"20\" Left=\"0\" Top=\"0\" Width=\"718\" RowCount=\"2\" StartNewPage=\"True\">\n"
                     + gridView() + "</TfrxMasterData>\n", 2},
        {"keep child", "<TfrxReportTitle Name=\"Title\" Height=\"500\" Left=\"0\" Top=\"0\" Width=\"718\">\n"
                       "<TfrxMemoView Name=\"Intro\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"18\" Text=\"Intro\"/></TfrxReportTitle>\n"
                       "<TfrxMasterData Name=\"Lead\" Height=\"30\" Left=\"0\" Top=\"520\" Width=\"718\" RowCount=\"1\" Child=\"Tables\" KeepChild=\"True\">\n"
                       "<TfrxMemoView Name=\"LeadText\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"18\" Text=\"Lead\"/></TfrxMasterData>\n"
                       "<TfrxChild Name=\"Tables\" Height=\"20\" Left=\"0\" Top=\"580\" Width=\"718\">\n" + gridView() + "</TfrxChild>\n", 1},
        // A table that fits a page but not below what stands above it in its band: the band goes
        // on over pages from where it stands, and so does the table.
        {"below other objects", "<TfrxMasterData Name=\"Tables\" Height=\"420\" Left=\"0\" Top=\"0\" Width=\"718\" RowCount=\"1\">\n"
                                "<TfrxMemoView Name=\"Above\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"18\" Text=\"Above\"/>\n"
                                + gridView().replace("Top=\"0\"", "Top=\"400\"") + "</TfrxMasterData>\n", 1, 35},
        {"subreport, new page", "<TfrxMasterData Name=\"Tables\" Height=\"20\" Left=\"0\" Top=\"0\" Width=\"718\" RowCount=\"2\" StartNewPage=\"True\">\n"
                                + subreportView("Inner") + "</TfrxMasterData>\n", 2, 120, tablePage},
        {"subreport in a subreport, keep child",
         "<TfrxReportTitle Name=\"Title\" Height=\"500\" Left=\"0\" Top=\"0\" Width=\"718\">\n"
         "<TfrxMemoView Name=\"Intro\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"18\" Text=\"Intro\"/></TfrxReportTitle>\n"
         "<TfrxMasterData Name=\"Lead\" Height=\"30\" Left=\"0\" Top=\"520\" Width=\"718\" RowCount=\"1\" Child=\"Tables\" KeepChild=\"True\">\n"
         "<TfrxMemoView Name=\"LeadText\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"18\" Text=\"Lead\"/></TfrxMasterData>\n"
         "<TfrxChild Name=\"Tables\" Height=\"20\" Left=\"0\" Top=\"580\" Width=\"718\">\n" + subreportView("Outer") + "</TfrxChild>\n",
         1, 120,
         subpage("Outer", "<TfrxReportTitle Name=\"OuterTitle\" Height=\"40\" Left=\"0\" Top=\"0\" Width=\"718\">\n"
                          "<TfrxMemoView Name=\"OuterText\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"18\" Text=\"Outer\"/>\n"
                          + subreportView("Inner").replace("Top=\"0\"", "Top=\"20\"") + "</TfrxReportTitle>\n")
             + tablePage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reporttest::MemoryProvider data;
        fillGrid(data, c.rows, 3);
        layout_.loadFromBytes(pageOf(c.bands, c.subpages));
        ReportEngine engine(layout_, data);
        ASSERT_TRUE(engine.prepare()) << engine.errors().join(u'\n').toStdString();
        testsupport::TempDir dir;
        const auto pages = pdfPages(engine.report(), dir.file(u"landed.pdf"_s));
        ASSERT_GE(pages.size(), 2);
        QMap<QString, int> rows;
        QList<int> rowsOnPage;
        int afters = 0;
        for (int i = 0; i < pages.size(); ++i) {
            int heads = 0, here = 0;
            double leadBottom = -1, firstRow = 1e9, lastRow = -1, after = -1;
            for (const reporttest::Word& w : pages[i]) {
                if (w.text == u"c01"_s) ++heads;
                if (w.text == u"Lead"_s) leadBottom = w.box.bottom();
                if (w.text == u"After"_s) after = w.box.top();
                afters += w.text == u"After"_s ? 1 : 0;
                if (w.text.size() == 4 && w.text.startsWith(u'r')) {
                    ++rows[w.text];
                    ++here;
                    firstRow = qMin(firstRow, w.box.top());
                    lastRow = qMax(lastRow, w.box.bottom());
                }
            }
            EXPECT_EQ(heads, here > 0 ? 1 : 0) << "page " << i + 1;
            // What a subreport prints below its table follows the table's last row closely.
            if (after >= 0) {
                EXPECT_GT(after, lastRow) << "page " << i + 1;
                EXPECT_LT(after, lastRow + 20) << "page " << i + 1;
                EXPECT_EQ(rows.value(u"r%1"_s.arg(c.rows, 3, 10, QChar(u'0'))), afters) << "page " << i + 1;
            }
            rowsOnPage << here;
            // The keep holds the lead with the first rows of its table, on the page it moved to.
            if (leadBottom >= 0) {
                EXPECT_GT(i, 0);
                EXPECT_LT(leadBottom, firstRow);
            }
        }
        EXPECT_EQ(rows.size(), c.rows);
        for (auto it = rows.begin(); it != rows.end(); ++it) EXPECT_EQ(it.value(), c.tables) << it.key().toStdString();
        EXPECT_EQ(afters, c.subpages.isEmpty() ? 0 : c.tables);
        // The second table starts at the top of its page and fills it as the first one did.
        if (c.tables == 2) {
            int second = 0;
            for (int i = 1; i < pages.size(); ++i)
                for (const reporttest::Word& w : pages[i])
                    if (w.text == u"r001"_s) second = i;
            ASSERT_GT(second, 0);
            EXPECT_EQ(rowsOnPage[second], rowsOnPage[0]);
        }
    }
}

// A title whose table goes on over pages has the page header and the column header once at the
// top of each page it goes on to, also on the page where it ends (they are not printed again
// below it), with the title before the page header or after it.
TEST_F(CrossTabTest, ATitleGoingOnOverPagesHasEachPagesHeadersOnce) {
    for (const char* before : {"True", "False"}) {
        SCOPED_TRACE(before);
        const QByteArray bands = "<TfrxPageHeader Name=\"Header\" Height=\"20\" Left=\"0\" Top=\"0\" Width=\"718\">\n"
                                 "<TfrxMemoView Name=\"HeadText\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"18\" Text=\"Head\"/></TfrxPageHeader>\n"
                                 "<TfrxReportTitle Name=\"Title\" Height=\"20\" Left=\"0\" Top=\"40\" Width=\"718\">\n" + gridView() + "</TfrxReportTitle>\n"
                                 "<TfrxColumnHeader Name=\"Columns\" Height=\"20\" Left=\"0\" Top=\"80\" Width=\"718\">\n"
                                 "<TfrxMemoView Name=\"ColsText\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"18\" Text=\"Cols\"/></TfrxColumnHeader>\n"
                                 "<TfrxMasterData Name=\"Rows\" Height=\"20\" Left=\"0\" Top=\"120\" Width=\"718\" RowCount=\"3\">\n"
                                 "<TfrxMemoView Name=\"Row\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"18\" Text=\"row\"/></TfrxMasterData>\n";
        QByteArray layout = pageOf(bands);
        layout.replace("BottomMargin=\"10\">", "BottomMargin=\"10\" TitleBeforeHeader=\"" + QByteArray(before) + "\">");
        reporttest::MemoryProvider data;
        fillGrid(data, 120, 3);
        layout_.loadFromBytes(layout);
        ReportEngine engine(layout_, data);
        ASSERT_TRUE(engine.prepare()) << engine.errors().join(u'\n').toStdString();
        testsupport::TempDir dir;
        const auto pages = pdfPages(engine.report(), dir.file(u"title.pdf"_s));
        ASSERT_GT(pages.size(), 2);
        int rows = 0;
        for (int i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE(i + 1);
            int heads = 0, cols = 0;
            for (const reporttest::Word& w : pages[i]) {
                heads += w.text == u"Head"_s ? 1 : 0;
                cols += w.text == u"Cols"_s ? 1 : 0;
                rows += w.text == u"row"_s ? 1 : 0;
            }
            // The first page is the title's, whole: what prints after the title is not on it.
            const bool titleFirst = i == 0 && QByteArray(before) == "True";
            EXPECT_EQ(heads, titleFirst ? 0 : 1);
            EXPECT_EQ(cols, i == 0 ? 0 : 1);
        }
        EXPECT_EQ(rows, 3);
    }
}

// A table in a band a page repeats is drawn whole on each page in the band's place: what does
// not fit inside the band is left out, and the band keeps its height, so the rows below a page
// header start where it ends and those above a page footer end where it starts.
TEST_F(CrossTabTest, ATableInAPageHeaderOrFooterIsClippedToItsBand) {
    const double bandHeight = 100, content = mmToPixels(277);
    for (const bool header : {true, false}) {
        SCOPED_TRACE(header ? "page header" : "page footer");
        const QByteArray kind = header ? "TfrxPageHeader" : "TfrxPageFooter";
        const QByteArray bands = "<" + kind + " Name=\"Repeated\" Height=\"100\" Left=\"0\" Top=\"0\" Width=\"718\">\n" + gridView() + "</" + kind + ">\n"
                                 "<TfrxMasterData Name=\"Rows\" Height=\"20\" Left=\"0\" Top=\"200\" Width=\"718\" RowCount=\"90\">\n"
                                 "<TfrxMemoView Name=\"Row\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"18\" Text=\"row\"/></TfrxMasterData>\n";
        reporttest::MemoryProvider data;
        fillGrid(data, 10, 3);
        layout_.loadFromBytes(pageOf(bands));
        ReportEngine engine(layout_, data);
        ASSERT_TRUE(engine.prepare()) << engine.errors().join(u'\n').toStdString();
        testsupport::TempDir dir;
        const auto pages = pdfPages(engine.report(), dir.file(u"repeated.pdf"_s));
        ASSERT_GE(pages.size(), 2);
        const double top = header ? 0 : content - bandHeight, bottom = top + bandHeight;
        for (int i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE(i + 1);
            bool first = false, last = false;
            double rowsTop = 1e9, rowsBottom = 0;
            for (const reporttest::Word& w : pages[i]) {
                if (w.text == u"row"_s) {
                    rowsTop = qMin(rowsTop, w.box.top());
                    rowsBottom = qMax(rowsBottom, w.box.bottom());
                    continue;
                }
                first = first || w.text == u"r001"_s;
                last = last || w.text == u"r010"_s;
                EXPECT_GE(w.box.top(), top - 1) << w.text.toStdString();
                EXPECT_LE(w.box.bottom(), bottom + 1) << w.text.toStdString();
            }
            EXPECT_TRUE(first);
            EXPECT_FALSE(last);
            if (header) {
                EXPECT_GE(rowsTop, bottom - 1);
            } else {
                EXPECT_LE(rowsBottom, top + 1);
            }
        }
    }
}

namespace {

// crossLayout's report with a Pascal script.
QByteArray withScript(QByteArray layout, const QString& script) {
    layout.replace("<TfrxReport Version=\"6.9.3\">",
                   "<TfrxReport Version=\"6.9.3\" ScriptLanguage=\"PascalScript\" ScriptText.Text=\"" + reporttest::attrText(script).toUtf8() + "\">");
    return layout;
}

}  // namespace

// The print events run for each cell and header with a copy of its memo and the indexes and
// values the event passes: what the handler leaves of the copy (text, fill, font, visibility)
// prints, the columns measured with the handler's texts, and each cell starts from the stored
// memo again. Rows: North, South, Grand Total; columns: 2023/1, 2023/2, 2023 total, 2024/1,
// 2024/2, 2024 total, Grand Total.
TEST_F(CrossTabTest, PrintEventsChangeWhatCellsAndHeadersPrint) {
    const QString script = uR"(
procedure Cross1OnPrintCell(Memo: TfrxMemoView; RowIndex, ColumnIndex, CellIndex: Integer; RowValues, ColumnValues, Value: Variant);
begin
  if (Memo.Text = '20') and (RowIndex = 0) then
    Memo.Text := 'T' + IntToStr(RowIndex) + IntToStr(ColumnIndex) + IntToStr(CellIndex) + RowValues[0]
      + IntToStr(ColumnValues[0]) + '-' + IntToStr(ColumnValues[1]) + '=' + IntToStr(Value);
  if Memo.Text = '7' then
  begin
    Memo.Color := clYellow;
    Memo.Font.Style := fsBold;
  end;
  if (RowIndex = 2) and (ColumnIndex = 3) then Memo.Visible := False;
end;

procedure Cross1OnPrintColumnHeader(Memo: TfrxMemoView; HeaderIndexes, HeaderValues, Value: Variant);
begin
  if Memo.Text = '2024' then Memo.Text := 'Y' + IntToStr(HeaderIndexes[0]) + '-' + IntToStr(HeaderValues[0]) + '-' + IntToStr(Value);
  if Memo.Text = '2' then
    if HeaderValues[0] = 2024 then
      Memo.Text := 'M' + IntToStr(HeaderIndexes[0]) + IntToStr(HeaderIndexes[1]) + '-' + IntToStr(HeaderValues[1]);
  if Memo.Text = 'Total' then Memo.Text := 'Total' + IntToStr(HeaderIndexes[1]) + IntToStr(HeaderValues[0]) + VarToStr(HeaderValues[1]);
  if Memo.Text = 'Grand Total' then Memo.Text := 'All:' + Value + VarToStr(HeaderValues[0]);
end;

procedure Cross1OnPrintRowHeader(Memo: TfrxMemoView; HeaderIndexes, HeaderValues, Value: Variant);
begin
  if Memo.Text = 'South' then Memo.Text := 'S' + IntToStr(HeaderIndexes[0]) + HeaderValues[0] + Value;
end;

begin
end.
)"_s;
    const QString events = u"OnPrintCell=\"Cross1OnPrintCell\" OnPrintColumnHeader=\"Cross1OnPrintColumnHeader\" "
                           "OnPrintRowHeader=\"Cross1OnPrintRowHeader\""_s;
    const QStringList lines = prepare(withScript(crossLayout(u"amount"_s, {}, u"TfrxDBCrossView"_s, u"region"_s, events), script));
    ASSERT_TRUE(ok_) << errors_.join(u'\n').toStdString();
    EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join(u'\n').toStdString();
    const QStringList want = {
        u"amount|year, month"_s,
        u"region|2023|Y1-2024-2024|All:Grand Total"_s,
        u"1|2|Total22023|1|M11-2|Total22024"_s,
        u"North|10|T010North2023-2=20|30|5|5|35"_s,
        u"S1SouthSouth|7|7|7"_s,
        u"Grand Total|17|20|37|5|42"_s,
    };
    EXPECT_EQ(lines, want);
    // The handler's look, on the cells it gave it only.
    for (const QRectF& seven : texts_.values(u"7"_s)) EXPECT_TRUE(filledAt(report_, seven, QColor(255, 255, 0)));
    EXPECT_TRUE(textNamed(report_, u"7"_s)->font.bold);
    for (const char* plain : {"10", "17", "42"}) {
        EXPECT_FALSE(textNamed(report_, QLatin1String(plain))->font.bold) << plain;
        EXPECT_FALSE(filledAt(report_, texts_.value(QLatin1String(plain)), QColor(255, 255, 0))) << plain;
    }
    // In the PDF the longer texts stand whole in columns measured for them, left of their
    // neighbours.
    testsupport::TempDir dir;
    const QString file = dir.file(u"events.pdf"_s);
    writePdf(report_, file);
    const QList<reporttest::Word> words = reporttest::pageWords(file);
    const QRectF cell = reporttest::wordBox(words, u"T010North2023-2=20"_s);
    EXPECT_LT(reporttest::wordBox(words, u"10"_s).right(), cell.left());
    EXPECT_LT(cell.right(), reporttest::wordBox(words, u"30"_s).left());
    EXPECT_LT(reporttest::wordBox(words, u"S1SouthSouth"_s).right(), reporttest::wordBox(words, u"7"_s).left());
    const QRectF year = reporttest::wordBox(words, u"Y1-2024-2024"_s);
    EXPECT_GT(year.left(), reporttest::wordBox(words, u"2023"_s).right());
    EXPECT_NEAR(year.top(), reporttest::wordBox(words, u"2023"_s).top(), 1);
}

// OnCalcWidth gives each column of cells its width and OnCalcHeight each row its height, from
// the measured one, the index and the fields' values; a column given no width prints nothing.
TEST_F(CrossTabTest, SizeEventsSetColumnWidthsAndRowHeights) {
    const QString script = uR"(
procedure Cross1OnCalcWidth(ColumnIndex: Integer; ColumnValues: Variant; var Width: Extended);
begin
  if ColumnIndex = 1 then Width := 0;
  if (ColumnIndex = 3) and (ColumnValues[0] = 2024) and (ColumnValues[1] = 1) then Width := Width + 100;
end;

procedure Cross1OnCalcHeight(RowIndex: Integer; RowValues: Variant; var Height: Extended);
begin
  if RowValues[0] = 'South' then Height := 60;
end;

begin
end.
)"_s;
    prepare(crossLayout(u"amount"_s, {}));
    ASSERT_TRUE(ok_) << errors_.join(u'\n').toStdString();
    const QRectF ten = texts_.value(u"10"_s);
    const QRectF plainFive = texts_.value(u"35"_s);
    const QStringList lines = prepare(withScript(crossLayout(u"amount"_s, {}, u"TfrxDBCrossView"_s, u"region"_s,
                                                             u"OnCalcWidth=\"Cross1OnCalcWidth\" OnCalcHeight=\"Cross1OnCalcHeight\""_s), script));
    ASSERT_TRUE(ok_) << errors_.join(u'\n').toStdString();
    EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join(u'\n').toStdString();
    // 2023/2 (North's 20 and the total's 20) has no width: nothing of it prints.
    EXPECT_EQ(texts_.count(u"20"_s), 0);
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines[3], u"North|10|30|5|5|35"_s);
    const QRectF south = texts_.value(u"South"_s), grand = texts_.value(u"Grand Total"_s);
    EXPECT_DOUBLE_EQ(south.height(), 60);
    EXPECT_DOUBLE_EQ(grand.top(), south.bottom());
    EXPECT_DOUBLE_EQ(texts_.value(u"10"_s).height(), ten.height());
    // 2024/1 is 100 wider than measured; the grand total column keeps its width.
    EXPECT_DOUBLE_EQ(texts_.value(u"35"_s).width(), plainFive.width());
    testsupport::TempDir dir;
    const QString file = dir.file(u"sizes.pdf"_s);
    writePdf(report_, file);
    const QList<reporttest::Word> words = reporttest::pageWords(file);
    EXPECT_FALSE(std::any_of(words.begin(), words.end(), [](const reporttest::Word& w) { return w.text == u"20"_s; }));
    // From the 2023 total (30) to the grand total (35): the 2024 columns, one 100 wider.
    const double across = reporttest::wordBox(words, u"35"_s).right() - reporttest::wordBox(words, u"30"_s).right();
    prepare(crossLayout(u"amount"_s, {}));
    writePdf(report_, file);
    const QList<reporttest::Word> plain = reporttest::pageWords(file);
    EXPECT_NEAR(across, reporttest::wordBox(plain, u"35"_s).right() - reporttest::wordBox(plain, u"30"_s).right() + 100, 1);
    // Both headers centred down their rows: South's in its 60 pixels, the grand total's in its own.
    EXPECT_NEAR(reporttest::wordBox(words, u"Grand"_s).top() - reporttest::wordBox(words, u"South"_s).top(), 30 + ten.height() / 2, 1);
}

// Several cell fields one below the other: a column right of the row headers names each line's
// cell field (the stored cell headers), and the corner memo beside the column headers stands
// over it, drawn with its text, frame and fill; the title's corner spans it too.
TEST_F(CrossTabTest, TheCornerBesideTheColumnHeadersStandsOverTheCellHeaders) {
    const QByteArray stored = "<cornermemos>" + memo("Text=\"Figures\" Frame.Typ=\"15\"") + memo("Text=\"year, month\"")
                              + memo("Text=\"Data\" Color=\"65535\" Frame.Typ=\"15\" Frame.Width=\"2\"") + memo("Text=\"Area\"") + "</cornermemos>"
                              + "<cellheadermemos>" + memo("Text=\"Sum\" Frame.Typ=\"15\"") + memo("Text=\"Pieces\" Frame.Typ=\"15\"")
                              + "</cellheadermemos>";
    const QStringList lines = prepare(crossLayout(u"amount&#13;&#10;qty"_s, stored));
    ASSERT_TRUE(ok_) << errors_.join(u'\n').toStdString();
    EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join(u'\n').toStdString();
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines[1], u"Area|Data|2023|2024|Grand Total"_s);
    EXPECT_EQ(lines[3], u"North|Sum|10|20|30|5|5|35"_s);
    EXPECT_EQ(lines[4], u"Pieces|1|3|4|4|4|8"_s);
    const QRectF data = texts_.value(u"Data"_s), sum = texts_.value(u"Sum"_s), area = texts_.value(u"Area"_s);
    const QRectF north = texts_.value(u"North"_s), ten = texts_.value(u"10"_s), year = texts_.value(u"2023"_s);
    // Data over the cell headers' column, beside the column headers, from the title down to the cells.
    EXPECT_DOUBLE_EQ(data.left(), sum.left());
    EXPECT_DOUBLE_EQ(data.right(), ten.left());
    EXPECT_DOUBLE_EQ(data.left(), area.right());
    EXPECT_DOUBLE_EQ(data.top(), year.top());
    EXPECT_DOUBLE_EQ(data.bottom(), ten.top());
    EXPECT_DOUBLE_EQ(sum.left(), north.right());
    EXPECT_TRUE(filledAt(report_, data, QColor(255, 255, 0)));
    EXPECT_DOUBLE_EQ(texts_.value(u"Figures"_s).right(), data.right());
    int frames = 0;
    for (const PageItem& item : report_.pages[0].items)
        if (const auto* f = std::get_if<FrameItem>(&item); f && f->rect == data && f->left && f->right && f->top && f->bottom)
            frames += qAbs(f->topPen.width - 2) < 0.01 ? 1 : 0;
    EXPECT_EQ(frames, 1);
    // In the PDF: Data on the captions' line between Area and 2023, each cell header on its line.
    testsupport::TempDir dir;
    const QString file = dir.file(u"corner.pdf"_s);
    writePdf(report_, file);
    const QList<reporttest::Word> words = reporttest::pageWords(file);
    const QRectF dataWord = reporttest::wordBox(words, u"Data"_s), areaWord = reporttest::wordBox(words, u"Area"_s);
    EXPECT_GT(dataWord.left(), areaWord.right());
    EXPECT_LT(dataWord.right(), reporttest::wordBox(words, u"10"_s).left());
    EXPECT_GT(dataWord.bottom(), reporttest::wordBox(words, u"2023"_s).top());
    EXPECT_LT(dataWord.top(), reporttest::wordBox(words, u"Total"_s).bottom());
    const QRectF pieces = reporttest::wordBox(words, u"Pieces"_s);
    EXPECT_NEAR(pieces.center().y(), reporttest::wordBox(words, u"8"_s).center().y(), 3);
    EXPECT_GT(pieces.left(), reporttest::wordBox(words, u"North"_s).right());
    // Hidden as stored, the corner leaves its place empty.
    QByteArray hidden = stored;
    hidden.replace("Text=\"Data\"", "Visible=\"False\" Text=\"Data\"");
    prepare(crossLayout(u"amount&#13;&#10;qty"_s, hidden));
    ASSERT_TRUE(ok_) << errors_.join(u'\n').toStdString();
    EXPECT_FALSE(texts_.contains(u"Data"_s));
    EXPECT_DOUBLE_EQ(texts_.value(u"Sum"_s).left(), texts_.value(u"North"_s).right());
}

// A band going on over pages that lands at the foot of a page, or too near it for the first
// line of its table or row of its subreport, starts on the next page: nothing of it prints
// below the foot, and each page's table has both its header lines over its rows.
TEST_F(CrossTabTest, ABandGoingOnOverPagesFromThePageFootStartsOnTheNext) {
    // The content of the page is 277 mm high: a title of that height leaves no room below it.
    const double content = 277 / 25.4 * 96;
    const auto title = [](const char* height) {
        return "<TfrxReportTitle Name=\"Title\" Height=\"" + QByteArray(height) + "\" Left=\"0\" Top=\"0\" Width=\"718\">\n"
               "<TfrxMemoView Name=\"Intro\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"18\" Text=\"Intro\"/></TfrxReportTitle>\n";
    };
    const auto band = [](const QByteArray& view) {
        return "<TfrxMasterData Name=\"Tables\" Height=\"20\" Left=\"0\" Top=\"1100\" Width=\"718\" RowCount=\"1\">\n" + view + "</TfrxMasterData>\n";
    };
    const QByteArray tablePage = subpage("Inner", "<TfrxReportTitle Name=\"SubTitle\" Height=\"20\" Left=\"0\" Top=\"0\" Width=\"718\">\n" + gridView()
                                                      + "</TfrxReportTitle>\n");
    const QByteArray rowsPage = subpage("Inner", "<TfrxMasterData Name=\"SubRows\" Height=\"22\" Left=\"0\" Top=\"0\" Width=\"718\" DataSet=\"Grid\" DataSetName=\"Grid\">\n"
                                                 "<TfrxMemoView Name=\"RowText\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"22\" Text=\"[Grid.&quot;r&quot;]\"/></TfrxMasterData>\n");
    struct Case {
        const char* name;
        QByteArray layout;
        int rows, printed;   // the grid's rows, and how often each prints
    };
    const Case cases[] = {
        {"table at the foot", pageOf(title("1046.9291338583") + band(gridView())), 120, 1},
        {"subreport's table at the foot", pageOf(title("1046.9291338583") + band(subreportView("Inner")), tablePage), 120, 1},
        {"subreport's rows near the foot", pageOf(title("1036") + band(subreportView("Inner")), rowsPage), 40, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reporttest::MemoryProvider data;
        fillGrid(data, c.rows, 3);
        layout_.loadFromBytes(c.layout);
        ReportEngine engine(layout_, data);
        ASSERT_TRUE(engine.prepare()) << engine.errors().join(u'\n').toStdString();
        testsupport::TempDir dir;
        const auto pages = pdfPages(engine.report(), dir.file(u"foot.pdf"_s));
        ASSERT_GE(pages.size(), 3);
        QMap<QString, int> rows;
        for (int i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE(i + 1);
            int fields = 0, columns = 0, here = 0;
            for (const reporttest::Word& w : pages[i]) {
                EXPECT_LT(w.box.bottom(), content + 0.5) << w.text.toStdString();
                fields += w.text == u"v"_s ? 1 : 0;
                columns += w.text == u"c01"_s ? 1 : 0;
                if (w.text.size() == 4 && w.text.startsWith(u'r')) {
                    ++rows[w.text];
                    ++here;
                }
            }
            EXPECT_EQ(fields, columns);
            // The first page holds the title alone.
            EXPECT_EQ(here > 0, i > 0);
        }
        EXPECT_EQ(rows.size(), c.rows);
        for (auto it = rows.begin(); it != rows.end(); ++it) EXPECT_EQ(it.value(), c.printed) << it.key().toStdString();
    }
}

// A subreport going on over pages (a table, another one below it) cuts its second table where
// the page ends as a table that with what stands above it is taller than a page: the column
// headers again at the top of the next page, over the rows that go on there, also where the
// first table took pages; and so where the subreport's band lands on a page of its own.
TEST_F(CrossTabTest, ATableLowInASubreportGoingOnOverPagesHasItsHeadersOnEachPage) {
    const QByteArray inner = subpage("Inner", "<TfrxReportTitle Name=\"SubTitle\" Height=\"20\" Left=\"0\" Top=\"0\" Width=\"718\">\n" + gridView()
                                                  + "</TfrxReportTitle>\n<TfrxReportSummary Name=\"SubSummary\" Height=\"20\" Left=\"0\" Top=\"40\" Width=\"718\">\n"
                                                  + gridView().replace("<TfrxDBCrossView Name=\"Grid\"", "<TfrxDBCrossView Name=\"Grid2\"") + "</TfrxReportSummary>\n");
    for (const int count : {30, 120})
        for (const char* newPage : {"False", "True"}) {
            SCOPED_TRACE(std::to_string(count) + " rows, new page " + newPage);
            reporttest::MemoryProvider data;
            fillGrid(data, count, 3);
            layout_.loadFromBytes(pageOf("<TfrxMasterData Name=\"Tables\" Height=\"20\" Left=\"0\" Top=\"0\" Width=\"718\" RowCount=\"2\" StartNewPage=\""
                                         + QByteArray(newPage) + "\">\n" + subreportView("Inner") + "</TfrxMasterData>\n", inner));
            ReportEngine engine(layout_, data);
            ASSERT_TRUE(engine.prepare()) << engine.errors().join(u'\n').toStdString();
            testsupport::TempDir dir;
            const auto pages = pdfPages(engine.report(), dir.file(u"low.pdf"_s));
            ASSERT_GE(pages.size(), 2);
            QMap<QString, int> rows;
            for (int i = 0; i < pages.size(); ++i) {
                SCOPED_TRACE(i + 1);
                double heads = 1e9, first = 1e9;
                for (const reporttest::Word& w : pages[i]) {
                    if (w.text == u"c01"_s) heads = qMin(heads, w.box.top());
                    if (w.text.size() == 4 && w.text.startsWith(u'r')) {
                        ++rows[w.text];
                        first = qMin(first, w.box.top());
                    }
                }
                if (first < 1e9) {
                    EXPECT_LT(heads, first);
                }
            }
            // Two tables in each of the two prints.
            EXPECT_EQ(rows.size(), count);
            for (auto it = rows.begin(); it != rows.end(); ++it) EXPECT_EQ(it.value(), 4) << it.key().toStdString();
        }
}
