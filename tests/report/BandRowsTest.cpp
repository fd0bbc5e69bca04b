// How a band goes on over pages and what a data band prints around its rows, read back from the
// PDF: a band that allows splitting starts where it stands and goes on over the next page or
// column, cut between its objects and a memo's lines; a footer after each row; a report page
// printed on the last sheet of the one before; a footer left out after a single row; blank rows
// up to a number or to the end of the page; the gaps of a band's fill.
#include "ExportFixture.h"
#include "PdfTools.h"
#include "ReportTestSupport.h"
#include "engine/ReportEngine.h"
#include "export/DocxExport.h"
#include "render/PdfOutput.h"
#include <QImage>

using namespace rpt;
using namespace Qt::StringLiterals;

namespace {

using reporttest::attrText;
using reporttest::bandXml;

// A report page of 100 x paperHeight mm, 10 mm margins, holding bands.
QString pageXml(const QString& name, const QString& bands, int paperHeight = 100, const QString& attrs = {}) {
    return uR"(  <TfrxReportPage Name="%1" PaperWidth="100" PaperHeight="%2" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10" %3>
%4  </TfrxReportPage>
)"_s.arg(name).arg(paperHeight).arg(attrs, bands);
}

// A band holding the given objects.
QString bandWith(const QString& tag, const QString& name, int top, int height, const QString& attrs, const QString& objects) {
    return uR"(    <%1 Name="%2" Height="%3" Left="0" Top="%4" Width="300" %5>
%6    </%1>
)"_s.arg(tag, name).arg(height).arg(top).arg(attrs, objects);
}

// A memo of 16 px (its text escaped, line breaks kept) at top in its band.
QString memo(const QString& name, int top, const QString& text, const QString& attrs = {}) {
    return uR"(      <TfrxMemoView Name="%1" Left="0" Top="%2" Width="200" Height="16" Font.Height="-11" Font.Name="Arial" %3 Text="%4"/>
)"_s.arg(name).arg(top).arg(attrs, attrText(text));
}

// A word on a PDF page: the page from 1, its box in layout pixels from the 10 mm margins.
struct Placed {
    int page;
    QRectF box;
};

class BandRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& rows = data_.add(u"Rows"_s, {FieldInfo{u"n"_s, QMetaType::Int}, FieldInfo{u"a"_s, QMetaType::Int}});
        for (const auto& [n, a] : {std::pair{1, 1}, std::pair{2, 1}, std::pair{3, 2}}) rows.addRow({n, a});
    }

    // Prepares the report pages and reads the PDF back: its pages' words and their boxes.
    bool run(const QString& pages, const QString& script = {}, const QString& rootAttrs = {}) {
        Layout layout;
        QString scriptAttr = script.isEmpty() ? QString() : u" ScriptLanguage=\"PascalScript\" ScriptText.Text=\"%1\""_s.arg(attrText(script));
        if (!rootAttrs.isEmpty()) scriptAttr += u' ' + rootAttrs;
        layout.loadFromBytes((u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\"%1>\n"_s.arg(scriptAttr) + pages
                              + u"</TfrxReport>\n"_s).toUtf8());
        ReportEngine engine(layout, data_);
        const bool ok = engine.prepare();
        EXPECT_TRUE(ok) << engine.errors().join(u'\n').toStdString();
        if (!ok) return false;
        warnings_ = engine.warnings();
        report_ = engine.report();
        const QString pdf = dir_.file(u"rows.pdf"_s);
        writePdf(report_, pdf);
        QStringList texts = reporttest::pdfText(pdf).split(u'\f');
        if (!texts.isEmpty() && texts.last().trimmed().isEmpty()) texts.removeLast();
        words_.clear();
        flow_.clear();
        for (int p = 1; p <= texts.size(); ++p) {
            for (const reporttest::Word& w : reporttest::inLayoutPixels(reporttest::pdfWordBoxes(pdf, p), 10)) {
                words_.insert(w.text, Placed{p, w.box});
                flow_ << w.text;
            }
        }
        pageCount_ = int(texts.size());
        return true;
    }

    // Where the one print of a word stands (a failure when it printed other than once).
    Placed one(const QString& word) const {
        const QList<Placed> all = words_.values(word);
        EXPECT_EQ(all.size(), 1) << word.toStdString();
        return all.isEmpty() ? Placed{0, {}} : all.first();
    }

    int goesOnInOrder(const QStringList& words, double left, double secondColumn, double columnTop) const;

    reporttest::MemoryProvider data_;
    testsupport::TempDir dir_;
    QStringList warnings_, flow_;
    PreparedReport report_;
    QMultiMap<QString, Placed> words_;
    int pageCount_ = 0;
};

constexpr double kContent = 80 * 96 / 25.4;   // the height a page of 100 mm holds between its margins

}  // namespace

// ---- AllowSplit ----

// A band that allows splitting and that the rest of its page does not hold starts right below
// what stands there: the objects that fit stay on the page, the first that does not and all
// below it go on at the top of the next page (or column) as far apart as in the band; a memo
// that does not fit is cut between its lines, the others go on at the top of the next part.
// So does a stretched band, a child band, a band in the page's columns, and the page count a
// page footer shows is the one printed.
TEST_F(BandRowsTest, ABandThatAllowsSplittingGoesOnOverThePageFromWhereItStands) {
    const QString objects = memo(u"O0"_s, 0, u"O0"_s) + memo(u"O40"_s, 40, u"O40"_s) + memo(u"O80"_s, 80, u"O80"_s) + memo(u"O120"_s, 120, u"O120"_s);
    const QString lines = memo(u"Lines"_s, 0, u"L1\nL2\nL3\nL4\nL5\nL6\nL7\nL8\nL9\nL10\nL11\nL12"_s, u"StretchMode=\"smActualHeight\""_s);
    const QString above = bandWith(u"TfrxReportTitle"_s, u"Above"_s, 0, 200, {}, memo(u"AboveText"_s, 0, u"Above"_s));
    const QString footer = bandXml(u"TfrxPageFooter"_s, u"Foot"_s, 600, u"Pages=[TotalPages#]"_s);
    struct Case {
        const char* name;
        QString pages;
        QList<std::tuple<const char*, int, double>> at;   // word, page, top (-1: any)
        double secondColumn = 0;                           // the left edge a word of the second column is right of
        int pageCount = 0;                                 // the pages, as the page footer counts them
    };
    const Case cases[] = {
        {"objects",
         pageXml(u"Page1"_s, above + bandWith(u"TfrxMasterData"_s, u"Split"_s, 300, 150, u"RowCount=\"1\" AllowSplit=\"True\""_s, objects)),
         {{"O0", 1, 200}, {"O40", 1, 240}, {"O80", 1, 280}, {"O120", 2, 0}}},
        {"child band",
         pageXml(u"Page1"_s, bandWith(u"TfrxReportTitle"_s, u"Above"_s, 0, 184, {}, memo(u"AboveText"_s, 0, u"Above"_s))
                                 + bandXml(u"TfrxMasterData"_s, u"Row"_s, 300, u"Row"_s, u"RowCount=\"1\" Child=\"Split\""_s)
                                 + bandWith(u"TfrxChild"_s, u"Split"_s, 400, 150, u"AllowSplit=\"True\""_s, objects)),
         {{"Row", 1, 184}, {"O0", 1, 200}, {"O80", 1, 280}, {"O120", 2, 0}}},
        {"page columns",
         pageXml(u"Page1"_s, above + bandWith(u"TfrxMasterData"_s, u"Split"_s, 300, 150, u"RowCount=\"1\" AllowSplit=\"True\""_s, objects), 100,
                 u"Columns=\"2\""_s),
         {{"O80", 1, 280}, {"O120", 1, 200}}, 150},   // the columns start below the title
        {"stretched memo and a page count",
         pageXml(u"Page1"_s, above + bandWith(u"TfrxMasterData"_s, u"Split"_s, 300, 16, u"RowCount=\"1\" AllowSplit=\"True\" Stretched=\"True\""_s, lines)
                                 + footer),
         {{"L1", 1, -1}, {"L2", 1, -1}, {"L12", 2, -1}}, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run(c.pages));
        for (const auto& [word, page, top] : c.at) {
            SCOPED_TRACE(word);
            const Placed p = words_.value(QString::fromLatin1(word), Placed{0, {}});
            EXPECT_EQ(p.page, page);
            if (top >= 0) {
                EXPECT_NEAR(p.box.top(), top, 4);
            }
        }
        if (c.secondColumn > 0) {
            EXPECT_GT(one(u"O120"_s).box.left(), c.secondColumn);
        }
        if (c.pageCount > 0) {
            EXPECT_EQ(pageCount_, c.pageCount);
            EXPECT_EQ(words_.count(u"Pages=%1"_s.arg(c.pageCount)), c.pageCount);
        }
    }
    // The memo's lines, each once and in order: those that fit right below the title, the
    // others from the top of the next page.
    const Placed first = one(u"L1"_s);
    EXPECT_NEAR(first.box.top(), 200, 4);
    int page = 1;
    double y = -1;
    for (int i = 1; i <= 12; ++i) {
        const Placed line = one(u"L%1"_s.arg(i));
        if (line.page != page) {
            EXPECT_EQ(line.page, page + 1);
            EXPECT_LT(line.box.top(), 8) << i;
            page = line.page;
        } else {
            EXPECT_GT(line.box.top(), y) << i;
        }
        EXPECT_LT(line.box.bottom(), kContent - 16) << i;   // above the page footer
        y = line.box.top();
    }
    EXPECT_EQ(page, 2);
}

// A memo whose text ends above the cut does not hold the cut up: a line number stretched over its
// band's height (smMaxHeight), or a box taller than its lines, stays on the first part, its box
// ending at the cut, and the long note beside it gives this page the lines that fit instead of
// the band going whole to the next page.
TEST_F(BandRowsTest, AMemoWhoseTextFitsStaysOnTheFirstPartOfASplitBand) {
    QStringList note;
    for (int i = 1; i <= 20; ++i) note << u"W%1"_s.arg(i);
    const auto beside = [](const QString& name, int height, const QString& text, const QString& attrs) {
        return uR"(      <TfrxMemoView Name="%1" Left="220" Top="0" Width="60" Height="%2" Font.Height="-11" Font.Name="Arial" Frame.Typ="15" %3 Text="%4"/>
)"_s.arg(name).arg(height).arg(attrs, attrText(text));
    };
    const struct {
        const char* name;
        QString object;
        QStringList words;   // its words, all on the first page
    } cases[] = {
        {"a line number stretched over the band", beside(u"Num"_s, 16, u"[Line#]"_s, u"StretchMode=\"smMaxHeight\""_s), {u"1"_s}},
        {"a box taller than its two lines", beside(u"Box"_s, 260, u"B1\nB2"_s, {}), {u"B1"_s, u"B2"_s}},
    };
    const QString above = bandWith(u"TfrxReportTitle"_s, u"Above"_s, 0, 200, {}, memo(u"AboveText"_s, 0, u"Above"_s));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run(pageXml(u"Page1"_s, above + bandWith(u"TfrxMasterData"_s, u"Split"_s, 300, 16,
                                                            u"RowCount=\"1\" AllowSplit=\"True\" Stretched=\"True\""_s,
                                                            memo(u"Note"_s, 0, note.join(u'\n'), u"StretchMode=\"smActualHeight\""_s) + c.object))));
        EXPECT_EQ(one(u"W1"_s).page, 1);
        EXPECT_NEAR(one(u"W1"_s).box.top(), 200, 4);
        EXPECT_EQ(goesOnInOrder(note, 0, 0, 0), 2);
        for (const QString& word : c.words) {
            EXPECT_EQ(one(word).page, 1) << word.toStdString();
            EXPECT_GT(one(word).box.top(), 200 - 4) << word.toStdString();
        }
        // Its frame ends where the page's part of the band does: nothing of it below the foot.
        for (const PageItem& item : report_.pages.at(0).items)
            if (const auto* frame = std::get_if<FrameItem>(&item)) {
                EXPECT_LE(frame->rect.bottom(), mmToPixels(10) + kContent + 0.01);
            }
    }
}

// The words of one text that a band split over pages or columns prints: each once, in the order
// given, those that go on to a new page or column at its top (a word whose left edge is right of
// secondColumn stands in the page's second column, which starts columnTop down on the first
// page), the left edge of each at left in its column. Returns in how many pages and columns
// the words stand.
int BandRowsTest::goesOnInOrder(const QStringList& words, double left, double secondColumn, double columnTop) const {
    int part = 0;
    std::pair<int, int> at{0, 0};   // page, column
    double y = -1;
    for (const QString& word : words) {
        SCOPED_TRACE(word.toStdString());
        const Placed p = one(word);
        const int column = secondColumn > 0 && p.box.left() > secondColumn ? 1 : 0;
        EXPECT_NEAR(p.box.left() - column * secondColumn, left, 4);
        if (std::pair{p.page, column} != at) {
            EXPECT_GT(std::pair(p.page, column), at);
            if (part > 0) {
                EXPECT_NEAR(p.box.top(), column > 0 && p.page == 1 ? columnTop : 0, 8);
            }
            at = {p.page, column};
            ++part;
        } else {
            EXPECT_GT(p.box.top(), y);
        }
        EXPECT_LT(p.box.bottom(), kContent + 1);
        y = p.box.top();
    }
    return part;
}

// A data band in columns that allows splitting: a cell the rest of the page does not hold starts
// where it stands (beside the cell before it, at the top of their row) and goes on at the same
// place across at the top of the next page, or of the page's next column; the next row of
// cells starts below it.
TEST_F(BandRowsTest, ABandInColumnsThatAllowsSplittingGoesOnInItsColumn) {
    QStringList lines;
    for (int i = 1; i <= 12; ++i) lines << u"B%1"_s.arg(i);
    auto& texts = data_.add(u"Texts"_s, {FieldInfo{u"t"_s, QMetaType::QString}});
    for (const QString& t : {u"S1"_s, lines.join(u'\n'), u"S3"_s}) texts.addRow({t});
    const QString above = bandWith(u"TfrxReportTitle"_s, u"Above"_s, 0, 200, {}, memo(u"AboveText"_s, 0, u"Above"_s));
    const auto band = [&](int columnWidth) {
        return bandWith(u"TfrxMasterData"_s, u"Cells"_s, 300, 16,
                        u"DataSet=\"Texts\" DataSetName=\"Texts\" Columns=\"2\" ColumnWidth=\"%1\" AllowSplit=\"True\" Stretched=\"True\""_s.arg(columnWidth),
                        memo(u"CellText"_s, 0, u"[Texts.\"t\"]"_s, u"Width=\"60\" StretchMode=\"smActualHeight\""_s));
    };
    const double pageColumn = mmToPixels(40);   // a page column: 80 mm in two
    const struct {
        const char* name;
        QString pages;
        double secondColumn;   // where the page's second column starts (0: none)
        int parts;
    } cases[] = {
        {"over the page", pageXml(u"Page1"_s, above + band(150)), 0, 2},
        {"over the page's columns", pageXml(u"Page1"_s, above + band(70), 100, u"Columns=\"2\""_s), pageColumn, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run(c.pages));
        const double step = c.secondColumn > 0 ? 70 : 150;
        const Placed first = one(u"S1"_s), cut = one(u"B1"_s), next = one(u"S3"_s), last = one(u"B12"_s);
        EXPECT_EQ(first.page, 1);
        EXPECT_NEAR(first.box.top(), 200, 4);
        EXPECT_EQ(cut.page, 1);
        EXPECT_NEAR(cut.box.top(), 200, 4);
        EXPECT_EQ(goesOnInOrder(lines, first.box.left() + step, c.secondColumn, 200), c.parts);
        // The next row of cells starts at the left, below the cell that went on.
        EXPECT_EQ(next.page, last.page);
        EXPECT_NEAR(next.box.left(), first.box.left() + (last.box.left() > c.secondColumn && c.secondColumn > 0 ? c.secondColumn : 0), 4);
        EXPECT_GT(next.box.top(), last.box.bottom() - 1);
    }
}

// Rich text in a band that allows splitting is cut between its lines, and a rich table between
// its rows (a row of two lines stays whole): the lines that fit stay below what stands on the
// page, the others go on at the top of the next one; memos with HTML tags alike.
TEST_F(BandRowsTest, RichTextInABandThatAllowsSplittingIsCutBetweenItsLines) {
    QStringList html, htmlWords, rtfWords;
    for (int i = 1; i <= 14; ++i) {
        html << (i % 2 ? u"<b>H%1</b>"_s.arg(i) : u"H%1 <i>h%1</i>"_s.arg(i));
        htmlWords << u"H%1"_s.arg(i);
        if (i % 2 == 0) htmlWords << u"h%1"_s.arg(i);
    }
    QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\fs20 ";
    for (int i = 1; i <= 4; ++i) {
        rtf += "P" + QByteArray::number(i) + "\\par ";
        rtfWords << u"P%1"_s.arg(i);
    }
    for (int i = 1; i <= 6; ++i) {
        const QByteArray n = QByteArray::number(i);
        rtf += "\\trowd\\trgaph60\\cellx1500\\cellx3000\\intbl R" + n + "a\\cell\\pard\\intbl R" + n + "b\\par\\intbl R" + n + "c\\cell\\row\\pard ";
        rtfWords << u"R%1a"_s.arg(i) << u"R%1b"_s.arg(i) << u"R%1c"_s.arg(i);
    }
    rtf += "}";
    QByteArray stream("\x08RichEdit\x0A", 10);
    for (int i = 0; i < 4; ++i) stream += char((quint32(rtf.size()) >> (8 * i)) & 0xFF);
    const QString above = bandWith(u"TfrxReportTitle"_s, u"Above"_s, 0, 200, {}, memo(u"AboveText"_s, 0, u"Above"_s));
    const QString split = u"RowCount=\"1\" AllowSplit=\"True\" Stretched=\"True\""_s;
    const struct {
        const char* name;
        QString view;
        QStringList words;
    } cases[] = {
        {"tags", memo(u"Tags"_s, 0, html.join(u'\n'), u"AllowHTMLTags=\"True\" StretchMode=\"smActualHeight\""_s), htmlWords},
        {"rich text",
         u"      <TfrxRichView Name=\"Rich\" Left=\"0\" Top=\"0\" Width=\"250\" Height=\"16\" StretchMode=\"smActualHeight\" PropData=\"%1\"/>\n"_s.arg(
             QString::fromLatin1((stream + rtf).toHex().toUpper())),
         rtfWords},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run(pageXml(u"Page1"_s, above + bandWith(u"TfrxMasterData"_s, u"Split"_s, 300, 16, split, c.view))));
        const Placed first = one(c.words.first());
        EXPECT_EQ(first.page, 1);
        EXPECT_NEAR(first.box.top(), 200, 6);
        // Each word once, in order; the lines of a word's row follow each other.
        int page = 1;
        double y = -1;
        for (const QString& word : c.words) {
            SCOPED_TRACE(word.toStdString());
            const Placed p = one(word);
            if (p.page != page) {
                EXPECT_EQ(p.page, page + 1);
                EXPECT_LT(p.box.top(), 8);
                page = p.page;
            } else {
                EXPECT_GE(p.box.top(), y - 1);
            }
            EXPECT_LT(p.box.bottom(), kContent + 1);
            y = p.box.top();
        }
        EXPECT_EQ(page, 2);
        for (int i = 1; i <= 6; ++i)
            if (words_.contains(u"R%1a"_s.arg(i))) {
                EXPECT_EQ(one(u"R%1a"_s.arg(i)).page, one(u"R%1c"_s.arg(i)).page) << i;
            }
    }
}

// ---- the rows of a data band ----

// FooterAfterEach: the footer follows each row (after its detail rows), its total over that row,
// instead of once after the band; group footers follow it.
TEST_F(BandRowsTest, AFooterAfterEachRowClosesEveryRow) {
    const QString rows = bandXml(u"TfrxMasterData"_s, u"Rows1"_s, 100, u"Row[Rows.\"n\"]"_s, u"DataSet=\"Rows\" DataSetName=\"Rows\" FooterAfterEach=\"True\""_s);
    const QString foot = bandXml(u"TfrxFooter"_s, u"Foot"_s, 200, u"Sum[SUM(<Rows.\"n\">,Rows1)]"_s);
    const struct {
        const char* name;
        QString bands;
        QStringList flow;
    } cases[] = {
        {"plain", rows + foot, {"Row1", "Sum1", "Row2", "Sum2", "Row3", "Sum3"}},
        {"details and groups",
         bandXml(u"TfrxGroupHeader"_s, u"Group"_s, 50, u"Group[Rows.\"a\"]"_s, u"Condition=\"Rows.&#34;a&#34;\""_s) + rows
             + bandXml(u"TfrxDetailData"_s, u"Detail"_s, 150, u"Detail"_s, u"RowCount=\"1\""_s)
             + bandXml(u"TfrxFooter"_s, u"DetailEnd"_s, 170, u"DetailEnd"_s) + foot
             + bandXml(u"TfrxGroupFooter"_s, u"GroupEnd"_s, 250, u"GroupEnd"_s),
         {"Group1", "Row1", "Detail", "DetailEnd", "Sum1", "Row2", "Detail", "DetailEnd", "Sum2", "GroupEnd", "Group2", "Row3", "Detail",
          "DetailEnd", "Sum3", "GroupEnd"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run(pageXml(u"Page1"_s, c.bands, 297)));
        EXPECT_EQ(flow_, c.flow);
    }
}

// Groups over a band that prints a number of rows without a dataset (RowCount): a group whose
// value changes closes with its footer, as over a dataset's rows.
TEST_F(BandRowsTest, GroupsOverABandOfCountedRowsCloseWithTheirFooters) {
    const QString bands = bandXml(u"TfrxGroupHeader"_s, u"Group"_s, 50, u"Group"_s, u"Condition=\"&#60;Line&#62; div 2\""_s)
                          + bandXml(u"TfrxMasterData"_s, u"Rows1"_s, 100, u"Row[Line]"_s, u"RowCount=\"3\""_s)
                          + bandXml(u"TfrxGroupFooter"_s, u"GroupEnd"_s, 150, u"End"_s);
    ASSERT_TRUE(run(pageXml(u"Page1"_s, bands, 297)));
    EXPECT_EQ(flow_, (QStringList{"Group", "Row1", "Row2", "End", "Group", "Row3", "End"}));
}

// A band stored with Visible False prints nothing itself but stands in the band tree: a hidden
// data band under a hidden group header still walks its rows, so its details, group footers and
// totals print (a purchases analysis of the public record hides both and prints its group
// footers); a hidden band a script shows prints its rows; a hidden child band stays out.
TEST_F(BandRowsTest, AHiddenBandStillWalksItsRowsAndAScriptMayShowIt) {
    const QString hidden = u"Visible=\"False\""_s;
    const QString rows = u"DataSet=\"Rows\" DataSetName=\"Rows\" "_s;
    const struct {
        const char* name;
        QString bands;
        QString script;
        QStringList flow;
    } cases[] = {
        {"hidden master and group header",
         bandXml(u"TfrxGroupHeader"_s, u"Group"_s, 50, u"Group[Rows.\"a\"]"_s, u"Condition=\"Rows.&#34;a&#34;\" "_s + hidden)
             + bandXml(u"TfrxMasterData"_s, u"Rows1"_s, 100, u"Row[Rows.\"n\"]"_s, rows + hidden)
             + bandXml(u"TfrxDetailData"_s, u"Detail"_s, 130, u"Detail"_s, u"RowCount=\"1\""_s)
             + bandXml(u"TfrxGroupFooter"_s, u"GroupEnd"_s, 150, u"End[Rows.\"a\"]:[SUM(<Rows.\"n\">,Rows1)]"_s)
             + bandXml(u"TfrxReportSummary"_s, u"Sum"_s, 250, u"All[COUNT(Rows1)]"_s),
         {},
         {"Detail", "Detail", "End1:3", "Detail", "End2:3", "All3"}},
        {"shown by the script",
         bandXml(u"TfrxMasterData"_s, u"Rows1"_s, 100, u"Row[Rows.\"n\"]"_s, rows + hidden)
             + bandXml(u"TfrxChild"_s, u"Kid"_s, 200, u"Kid"_s, hidden),
         u"begin Rows1.Visible := True; end."_s,
         {"Row1", "Row2", "Row3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString bands = c.bands;
        if (bands.contains(u"Kid"_s)) bands.replace(u"Name=\"Rows1\""_s, u"Name=\"Rows1\" Child=\"Kid\""_s);
        ASSERT_TRUE(run(pageXml(u"Page1"_s, bands, 297), c.script));
        EXPECT_EQ(flow_, c.flow);
    }
}

// A data band in columns: what a row prints below the band (its child band, its detail bands
// with their footers, a footer after each row) stands in the row's cell, from the band's bottom
// down; the next row's cell starts beside it at the top of the row of cells, and the next row of
// cells below the tallest cell (row 2 has no detail rows, so its cell is the band alone). A
// detail band in columns starts rows of cells of its own inside its master's cell. A cell whose
// details go on over the page goes on in its own column there, under the column header standing
// at its own place (and the details' header printed again on the new page in the cell), and the
// next row of cells starts below it.
TEST_F(BandRowsTest, ADataBandInColumnsHoldsWhatItsRowPrintsInItsCell) {
    const QString rows = u"DataSet=\"Rows\" DataSetName=\"Rows\" Columns=\"%1\" ColumnWidth=\"%2\" PrintIfDetailEmpty=\"True\""_s;
    const QString detail = bandXml(u"TfrxDetailData"_s, u"Detail"_s, 150, u"D[Rows.\"n\"]x[Line]"_s,
                                   u"RowCount=\"2\" Filter=\"&#60;Rows.&#34;n&#34;&#62; &#60;&#62; 2\""_s);
    const struct {
        const char* name;
        QString bands;
        QList<std::tuple<const char*, int, double, double>> at;   // word, page, left and top from R1's
        int paperHeight = 297;
    } cases[] = {
        {"child band",
         bandXml(u"TfrxMasterData"_s, u"Rows1"_s, 100, u"R[Rows.\"n\"]"_s, rows.arg(3).arg(100) + u" Child=\"Note\""_s)
             + bandXml(u"TfrxChild"_s, u"Note"_s, 200, u"N[Rows.\"n\"]"_s),
         {{"N1", 1, 0, 16}, {"R2", 1, 100, 0}, {"N2", 1, 100, 16}, {"R3", 1, 200, 0}, {"N3", 1, 200, 16}}},
        {"detail band, its footer and the footer after each row",
         bandXml(u"TfrxMasterData"_s, u"Rows1"_s, 100, u"R[Rows.\"n\"]"_s, rows.arg(2).arg(100) + u" FooterAfterEach=\"True\""_s) + detail
             + bandXml(u"TfrxFooter"_s, u"DetailEnd"_s, 170, u"E[Rows.\"n\"]"_s) + bandXml(u"TfrxFooter"_s, u"Foot"_s, 200, u"F[Rows.\"n\"]"_s)
             + bandXml(u"TfrxReportSummary"_s, u"Sum"_s, 300, u"Sum"_s),
         {{"D1x1", 1, 0, 16}, {"D1x2", 1, 0, 32}, {"E1", 1, 0, 48}, {"F1", 1, 0, 64}, {"R2", 1, 100, 0}, {"F2", 1, 100, 16}, {"R3", 1, 0, 80},
          {"D3x2", 1, 0, 112}, {"F3", 1, 0, 144}, {"Sum", 1, 0, 160}}},
        {"detail band in columns",
         bandXml(u"TfrxMasterData"_s, u"Rows1"_s, 100, u"R[Rows.\"n\"]"_s, rows.arg(2).arg(150))
             + bandXml(u"TfrxDetailData"_s, u"Detail"_s, 150, u"D[Rows.\"n\"]x[Line]"_s, u"RowCount=\"3\" Columns=\"2\" ColumnWidth=\"70\""_s),
         {{"D1x1", 1, 0, 16}, {"D1x2", 1, 70, 16}, {"D1x3", 1, 0, 32}, {"R2", 1, 150, 0}, {"D2x1", 1, 150, 16}, {"D2x2", 1, 220, 16},
          {"D2x3", 1, 150, 32}, {"R3", 1, 0, 48}, {"D3x2", 1, 70, 64}}},
        {"details over the page",
         bandXml(u"TfrxColumnHeader"_s, u"Head"_s, 20, u"Head[Page]"_s)
             + bandXml(u"TfrxMasterData"_s, u"Rows1"_s, 100, u"R[Rows.\"n\"]"_s, rows.arg(2).arg(100))
             + bandXml(u"TfrxDetailData"_s, u"Detail"_s, 150, u"D[Rows.\"n\"]x[Line]"_s, u"RowCount=\"20\" Filter=\"&#60;Rows.&#34;n&#34;&#62; = 2\""_s),
         {{"Head1", 1, 0, -16}, {"R2", 1, 100, 0}, {"D2x16", 1, 100, 256}, {"Head2", 2, 0, -16}, {"D2x17", 2, 100, 0}, {"D2x20", 2, 100, 48},
          {"R3", 2, 0, 64}},
         100},
        {"details over the page below their header printed again in the cell",
         bandXml(u"TfrxColumnHeader"_s, u"Head"_s, 20, u"Head[Page]"_s)
             + bandXml(u"TfrxMasterData"_s, u"Rows1"_s, 100, u"R[Rows.\"n\"]"_s, rows.arg(2).arg(100))
             + bandXml(u"TfrxHeader"_s, u"DetailHead"_s, 130, u"H[Rows.\"n\"]p[Page]"_s, u"ReprintOnNewPage=\"True\""_s)
             + bandXml(u"TfrxDetailData"_s, u"Detail"_s, 150, u"D[Rows.\"n\"]x[Line]"_s, u"RowCount=\"20\" Filter=\"&#60;Rows.&#34;n&#34;&#62; = 2\""_s),
         {{"Head1", 1, 0, -16}, {"R2", 1, 100, 0}, {"H2p1", 1, 100, 16}, {"D2x15", 1, 100, 256}, {"Head2", 2, 0, -16}, {"H2p2", 2, 100, 0},
          {"D2x16", 2, 100, 16}, {"D2x20", 2, 100, 80}, {"R3", 2, 0, 96}},
         100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run(pageXml(u"Page1"_s, c.bands, c.paperHeight)));
        const Placed first = one(u"R1"_s);
        for (const auto& [word, page, left, top] : c.at) {
            SCOPED_TRACE(word);
            const Placed p = one(QString::fromLatin1(word));
            EXPECT_EQ(p.page, page);
            EXPECT_NEAR(p.box.left() - first.box.left(), left, 1);
            EXPECT_NEAR(p.box.top() - first.box.top(), top, 1);
        }
    }
}

// SuppressRepeated leaves out a value equal to the one the memo printed for the band's previous
// row: in a band in columns the cells of one row of cells are rows one after another, so the
// second cell's A1 is left out; a detail band's rows under the next master row start afresh, in
// a plain list and in the masters' cells (three details S, one per master, each in its cell).
TEST_F(BandRowsTest, SuppressRepeatedComparesWithTheBandsPreviousRow) {
    const QString master = u"DataSet=\"Rows\" DataSetName=\"Rows\""_s;
    const QString suppressed = u"SuppressRepeated=\"True\""_s;
    const QString details = bandWith(u"TfrxDetailData"_s, u"Detail"_s, 150, 16, u"RowCount=\"2\""_s, memo(u"Same"_s, 0, u"S"_s, suppressed));
    const struct {
        const char* name;
        QString bands;
        QList<QPointF> s;                           // where each S stands: left and top from R1's
        QStringList once;                           // words printed once
    } cases[] = {
        {"cells of one row",
         bandWith(u"TfrxMasterData"_s, u"Rows1"_s, 100, 40, master + u" Columns=\"3\" ColumnWidth=\"100\""_s,
                  memo(u"Row"_s, 0, u"R[Rows.\"n\"]"_s) + memo(u"A"_s, 20, u"A[Rows.\"a\"]"_s, suppressed)),
         {}, {u"A1"_s, u"A2"_s}},
        {"details under each master row", bandXml(u"TfrxMasterData"_s, u"Rows1"_s, 100, u"R[Rows.\"n\"]"_s, master) + details,
         {{0, 16}, {0, 64}, {0, 112}}, {}},
        {"details in the masters' cells",
         bandXml(u"TfrxMasterData"_s, u"Rows1"_s, 100, u"R[Rows.\"n\"]"_s, master + u" Columns=\"3\" ColumnWidth=\"100\""_s) + details,
         {{0, 16}, {100, 16}, {200, 16}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run(pageXml(u"Page1"_s, c.bands, 297)));
        for (const QString& word : c.once) one(word);
        const Placed first = one(u"R1"_s);
        QList<Placed> s = words_.values(u"S"_s);
        std::sort(s.begin(), s.end(), [](const Placed& a, const Placed& b) {
            return std::pair(a.box.top(), a.box.left()) < std::pair(b.box.top(), b.box.left());
        });
        ASSERT_EQ(s.size(), c.s.size());
        for (qsizetype i = 0; i < s.size(); ++i) {
            EXPECT_NEAR(s[i].box.left() - first.box.left(), c.s[i].x(), 1) << i;
            EXPECT_NEAR(s[i].box.top() - first.box.top(), c.s[i].y(), 1) << i;
        }
    }
}

// HideIfSingleDataRecord: a group footer after a group of one row prints nothing (the group of
// two rows has it), and a data band's footer after its only row; the total of the next one
// starts again.
TEST_F(BandRowsTest, AFooterAfterASingleRowIsLeftOut) {
    const QString rows = bandXml(u"TfrxMasterData"_s, u"Rows1"_s, 100, u"Row[Rows.\"n\"]"_s, u"DataSet=\"Rows\" DataSetName=\"Rows\""_s);
    const QString group = bandXml(u"TfrxGroupHeader"_s, u"Group"_s, 50, u"Group[Rows.\"a\"]"_s, u"Condition=\"Rows.&#34;a&#34;\""_s);
    const struct {
        const char* name;
        QString bands;
        QStringList flow;
    } cases[] = {
        {"group footer",
         group + rows + bandXml(u"TfrxGroupFooter"_s, u"GroupEnd"_s, 250, u"Sum[SUM(<Rows.\"n\">,Rows1)]"_s, u"HideIfSingleDataRecord=\"True\""_s),
         {"Group1", "Row1", "Row2", "Sum3", "Group2", "Row3"}},
        {"data footer",
         bandXml(u"TfrxMasterData"_s, u"One"_s, 20, u"One"_s, u"RowCount=\"1\""_s)
             + bandXml(u"TfrxFooter"_s, u"OneEnd"_s, 40, u"OneEnd"_s, u"HideIfSingleDataRecord=\"True\""_s) + rows
             + bandXml(u"TfrxFooter"_s, u"RowsEnd"_s, 200, u"RowsEnd"_s, u"HideIfSingleDataRecord=\"True\""_s),
         {"One", "Row1", "Row2", "Row3", "RowsEnd"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run(pageXml(u"Page1"_s, c.bands, 297)));
        EXPECT_EQ(flow_, c.flow);
        EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join(u'\n').toStdString();
    }
}

// ToNRows: blank rows (the band with its fields empty, numbered on) after the three rows of data,
// up to ToNRows in all (rmCount, none when the data has as many), ToNRows more (rmAddToCount), or
// as many as the page holds with the footer below them (rmTillPageEnds): the page's 80 mm hold
// 18 bands of 16 px, 17 rows and the footer.
TEST_F(BandRowsTest, BlankRowsFollowTheDataUpToTheirNumberOrThePageEnd) {
    const struct {
        const char* mode;
        int n;
        int rows;
    } cases[] = {{"rmCount", 5, 5}, {"rmCount", 2, 3}, {"rmAddToCount", 2, 5}, {"rmTillPageEnds", 0, 17}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.n));
        const QString attrs = u"DataSet=\"Rows\" DataSetName=\"Rows\" ToNRows=\"%1\" ToNRowsMode=\"%2\""_s.arg(c.n).arg(QLatin1String(c.mode));
        ASSERT_TRUE(run(pageXml(u"Page1"_s, bandXml(u"TfrxMasterData"_s, u"Rows1"_s, 100, u"Line[Line#] n[Rows.\"n\"]"_s, attrs)
                                               + bandXml(u"TfrxFooter"_s, u"Foot"_s, 200, u"Total[SUM(<Rows.\"n\">,Rows1)]"_s))));
        EXPECT_EQ(pageCount_, 1);
        QStringList expected;
        for (int i = 1; i <= c.rows; ++i) expected << u"Line%1"_s.arg(i) << (i <= 3 ? u"n%1"_s.arg(i) : u"n"_s);
        expected << u"Total6"_s;
        EXPECT_EQ(flow_, expected);
        EXPECT_NEAR(one(u"Total6"_s).box.top(), 16 * c.rows, 3);
    }
}

// ---- report pages ----

// PrintOnPreviousPage: the second report page's title and rows go on right below the first
// page's rows on its last sheet, above its page footer, with no page header of their own
// there; what the sheet does not hold goes on to a sheet of the second page's own, with its
// page header and footer. Without it the second page starts a sheet.
TEST_F(BandRowsTest, AReportPageGoesOnOnThePreviousPagesLastSheet) {
    const QString first = pageXml(u"Page1"_s, bandXml(u"TfrxPageFooter"_s, u"Foot1"_s, 300, u"Foot1"_s)
                                                  + bandXml(u"TfrxMasterData"_s, u"Rows1"_s, 100, u"First[Rows.\"n\"]"_s, u"DataSet=\"Rows\" DataSetName=\"Rows\""_s));
    const auto second = [](int rows, bool onPrevious) {
        return pageXml(u"Page2"_s, bandXml(u"TfrxPageHeader"_s, u"Head2"_s, 0, u"Head2"_s) + bandXml(u"TfrxReportTitle"_s, u"Title2"_s, 50, u"Title2"_s)
                                       + bandXml(u"TfrxMasterData"_s, u"Rows2"_s, 100, u"Second[Line#]"_s, u"RowCount=\"%1\""_s.arg(rows))
                                       + bandXml(u"TfrxPageFooter"_s, u"Foot2"_s, 300, u"Foot2"_s),
                       100, onPrevious ? u"PrintOnPreviousPage=\"True\""_s : QString());
    };
    const struct {
        const char* name;
        int rows;
        bool onPrevious;
        QList<std::tuple<const char*, int, double>> at;   // word, page, top
    } cases[] = {
        {"fits", 2, true, {{"First3", 1, 32}, {"Title2", 1, 48}, {"Second1", 1, 64}, {"Second2", 1, 80}, {"Foot1", 1, kContent - 16}}},
        // The sheet holds 17 bands of 16 px above its page footer: three rows of the first
        // page, the title and 13 rows; the rest go on below the second page's header.
        {"goes on", 15, true, {{"Title2", 1, 48}, {"Second13", 1, 256}, {"Second14", 2, 16}, {"Second15", 2, 32}, {"Head2", 2, 0}, {"Foot2", 2, kContent - 16}}},
        {"own sheet", 2, false, {{"First3", 1, 32}, {"Title2", 2, 0}, {"Head2", 2, 16}, {"Second1", 2, 32}}},   // the title before the header
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run(first + second(c.rows, c.onPrevious)));
        for (const auto& [word, page, top] : c.at) {
            SCOPED_TRACE(word);
            const Placed p = one(QString::fromLatin1(word));
            EXPECT_EQ(p.page, page);
            EXPECT_NEAR(p.box.top(), top, 4);
        }
        EXPECT_EQ(words_.count(u"Foot1"_s) + words_.count(u"Foot2"_s), pageCount_);
    }
}

// PrintOnPreviousPage: what the sheet before does not hold below its content starts a sheet of
// its own as any page does, never below the sheet's foot: a title taller than the room left (the
// page then starts as without the flag, its title before its header), a title that grows past
// it (it breaks as a band of the page, below the new sheet's header), and a slip printed once
// for each row of the report's DataSet, seven to a sheet.
TEST_F(BandRowsTest, WhatThePreviousSheetDoesNotHoldStartsASheetOfItsOwn) {
    auto& slips = data_.add(u"Slips"_s, {FieldInfo{u"n"_s, QMetaType::Int}});
    for (int n = 1; n <= 40; ++n) slips.addRow({n});
    const QString first = pageXml(u"Page1"_s, bandXml(u"TfrxPageFooter"_s, u"Foot1"_s, 300, u"Foot1"_s)
                                                  + bandXml(u"TfrxMasterData"_s, u"Rows1"_s, 100, u"First[Rows.\"n\"]"_s, u"DataSet=\"Rows\" DataSetName=\"Rows\""_s));
    const auto second = [](const QString& title) {
        return pageXml(u"Page2"_s, bandXml(u"TfrxPageHeader"_s, u"Head2"_s, 0, u"Head2"_s) + title
                                       + bandXml(u"TfrxMasterData"_s, u"Rows2"_s, 300, u"Second[Line#]"_s, u"RowCount=\"1\""_s),
                       100, u"PrintOnPreviousPage=\"True\""_s);
    };
    QString lines;
    for (int n = 1; n <= 17; ++n) lines += u"T%1\n"_s.arg(n);
    const QString grows = bandWith(u"TfrxReportTitle"_s, u"Title2"_s, 50, 16, u"Stretched=\"True\""_s,
                                   memo(u"Grows"_s, 0, lines, u"StretchMode=\"smActualHeight\""_s));
    const struct {
        const char* name;
        QString pages, rootAttrs;
        int sheets;
        QList<std::tuple<QString, int, double>> at;   // word, page, top (any when below 0)
    } cases[] = {
        {"a title taller than the room left", first + second(bandXml(u"TfrxReportTitle"_s, u"Title2"_s, 50, u"Title2"_s, {}, 250)), {}, 2,
         {{u"First3"_s, 1, 32}, {u"Title2"_s, 2, 0}, {u"Head2"_s, 2, 250}, {u"Second1"_s, 2, 266}}},
        {"a title that grows past the foot", first + second(grows), {}, 2,
         {{u"First3"_s, 1, 32}, {u"Head2"_s, 2, 0}, {u"T1"_s, 2, 16}, {u"Second1"_s, 2, -1}}},
        {"a slip for each row of the report's DataSet",
         pageXml(u"Page1"_s, bandXml(u"TfrxReportTitle"_s, u"Slip"_s, 0, u"Slip[Slips.\"n\"]"_s, {}, 40), 100, u"PrintOnPreviousPage=\"True\""_s),
         u"DataSet=\"Slips\" DataSetName=\"Slips\""_s, 6,
         {{u"Slip1"_s, 1, 0}, {u"Slip7"_s, 1, 240}, {u"Slip8"_s, 2, 0}, {u"Slip27"_s, 4, 200}, {u"Slip28"_s, 4, 240}, {u"Slip40"_s, 6, 160}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run(c.pages, {}, c.rootAttrs));
        EXPECT_EQ(pageCount_, c.sheets);
        for (const auto& [word, page, top] : c.at) {
            SCOPED_TRACE(word.toStdString());
            const Placed p = one(word);
            EXPECT_EQ(p.page, page);
            if (top >= 0) {
                EXPECT_NEAR(p.box.top(), top, 4);
            }
        }
        // Nothing stands below the foot of its sheet.
        for (const Placed& p : std::as_const(words_)) EXPECT_LT(p.box.bottom(), kContent + 1);
    }
}

// ---- a band's fill ----

// FillGap: the band's fill leaves its gaps free inside the band (the PDF's pixels white there,
// red inside), its frame goes round the band.
TEST_F(BandRowsTest, ABandsFillLeavesItsGaps) {
    const QString band = bandWith(u"TfrxMasterData"_s, u"Filled"_s, 100, 40,
                                  u"RowCount=\"1\" Fill.BackColor=\"255\" Frame.Typ=\"15\" FillGap.Left=\"4\" FillGap.Top=\"6\" FillGap.Right=\"8\" FillGap.Bottom=\"10\""_s,
                                  memo(u"FilledText"_s, 0, u"Filled"_s));
    ASSERT_TRUE(run(pageXml(u"Page1"_s, band)));
    const double margin = mmToPixels(10);
    const QString png = dir_.file(u"page"_s);
    ASSERT_EQ(reporttest::runTool(u"pdftoppm"_s, {u"-r"_s, u"96"_s, u"-png"_s, u"-singlefile"_s, dir_.file(u"rows.pdf"_s), png}).exitCode, 0);
    const QImage page(png + u".png"_s);
    ASSERT_FALSE(page.isNull());
    const struct {
        const char* where;
        double x, y;   // from the band's top-left corner
        bool filled;
    } probes[] = {{"inside", 250, 20, true},  {"left gap", 2, 20, false},   {"top gap", 250, 3, false},
                  {"right gap", 296, 20, false}, {"bottom gap", 250, 35, false}, {"inside, near its corner", 6, 8, true}};
    for (const auto& p : probes) {
        SCOPED_TRACE(p.where);
        const QColor c = page.pixelColor(int(margin + p.x), int(margin + p.y));
        EXPECT_EQ(c.red() > 200 && c.green() < 60 && c.blue() < 60, p.filled) << c.name().toStdString();
    }
    std::vector<QRectF> frames;
    for (const PageItem& item : report_.pages.at(0).items)
        if (const auto* f = std::get_if<FrameItem>(&item)) frames.push_back(f->rect);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], QRectF(margin, margin, 300, 40));
    EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join(u'\n').toStdString();
}

// ---- what a band's OnBeforePrint sets ----

// A band's settings and place, and a memo's stretch mode, that the band's OnBeforePrint sets hold
// for that very print: the first row already prints stretched (three lines, 40 px apart from the
// next), at the left the script gives, or split over the page.
TEST_F(BandRowsTest, WhatABandsOnBeforePrintSetsHoldsForThatPrint) {
    const struct {
        const char* name;
        const char* set;          // statements of the band's OnBeforePrint
        const char* bandAttrs;
        const char* memoAttrs;
        bool stretched;           // the row as high as its three lines
        double left;              // Row1's left edge
    } cases[] = {
        {"band stretched", "Rows1.Stretched := True;", "", "StretchMode=\"smActualHeight\"", true, 0},
        {"memo stretched", "RowsText.StretchMode := smActualHeight;", "Stretched=\"True\"", "", true, 0},
        {"band moved", "Rows1.Left := 50;", "", "", false, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString script = u"procedure RowsBefore(Sender: TfrxComponent);\nbegin\n  %1\nend;\n\nbegin\nend."_s.arg(QLatin1String(c.set));
        const QString band = bandWith(u"TfrxMasterData"_s, u"Rows1"_s, 100, 16,
                                      u"DataSet=\"Rows\" DataSetName=\"Rows\" OnBeforePrint=\"RowsBefore\" "_s + QLatin1String(c.bandAttrs),
                                      memo(u"RowsText"_s, 0, u"Row[Rows.\"n\"]\nmore\nlines"_s, QLatin1String(c.memoAttrs)));
        ASSERT_TRUE(run(pageXml(u"Page1"_s, band, 297), script));
        const Placed row1 = one(u"Row1"_s), row2 = one(u"Row2"_s);
        const double step = row2.box.top() - row1.box.top();
        if (c.stretched) {
            EXPECT_GT(step, 30);
            double firstLines = 1e9;   // the third line of the first row
            for (const Placed& p : words_.values(u"lines"_s)) firstLines = qMin(firstLines, p.box.bottom());
            EXPECT_LT(firstLines, row2.box.top());
        } else {
            EXPECT_NEAR(step, 16, 1);
        }
        EXPECT_NEAR(row1.box.left(), c.left + 2, 2);   // the memo's text stands 2 px inside it
    }
}

// A band without AllowSplit that is taller than all its page holds starts a page and is cut off
// at the foot of it: the objects below it do not print, a memo (also one with HTML tags) that
// reaches below it keeps the lines that end above it, and a warning names the band. What
// follows starts the next page.
TEST_F(BandRowsTest, ABandTallerThanItsPageThatDoesNotSplitIsCutOffAtThePageFoot) {
    QStringList lines, tagged;
    for (int i = 1; i <= 30; ++i) {
        lines << u"T%1"_s.arg(i);
        tagged << (i % 2 ? u"<b>T%1</b>"_s.arg(i) : u"<i>T%1</i>"_s.arg(i));
    }
    const QString above = bandWith(u"TfrxReportTitle"_s, u"Above"_s, 0, 100, {}, memo(u"AboveText"_s, 0, u"Above"_s));
    const QString objects = memo(u"O0"_s, 0, u"O0"_s) + memo(u"O150"_s, 150, u"O150"_s) + memo(u"O290"_s, 290, u"O290"_s) + memo(u"O350"_s, 350, u"O350"_s);
    const QString stretched = u"RowCount=\"1\" Stretched=\"True\""_s;
    const struct {
        const char* name;
        QString band;
        QStringList shown, cut;   // none: the lines, those down to the foot shown, the others cut
    } cases[] = {
        {"objects", bandWith(u"TfrxMasterData"_s, u"Tall"_s, 300, 400, u"RowCount=\"1\""_s, objects), {"O0", "O150"}, {"O290", "O350"}},
        {"memo", bandWith(u"TfrxMasterData"_s, u"Tall"_s, 300, 16, stretched, memo(u"Lines"_s, 0, lines.join(u'\n'), u"StretchMode=\"smActualHeight\""_s)), {}, {}},
        {"tags",
         bandWith(u"TfrxMasterData"_s, u"Tall"_s, 300, 16, stretched,
                  memo(u"Lines"_s, 0, tagged.join(u'\n'), u"AllowHTMLTags=\"True\" StretchMode=\"smActualHeight\""_s)),
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run(pageXml(u"Page1"_s, above + c.band + bandXml(u"TfrxReportSummary"_s, u"Sum"_s, 800, u"Sum"_s))));
        QStringList shown = c.shown, cut = c.cut;
        if (shown.isEmpty()) {
            // The lines down to the page's foot print, the others not.
            int fit = 0;
            while (fit < lines.size() && words_.contains(lines[fit])) ++fit;
            shown = lines.mid(0, fit);
            cut = lines.mid(fit);
            ASSERT_GT(fit, 1);
            EXPECT_LT(kContent - one(shown.last()).box.bottom(), 16);
        }
        for (const QString& word : shown) {
            const Placed p = one(word);
            EXPECT_EQ(p.page, 2) << word.toStdString();
            EXPECT_LT(p.box.bottom(), kContent + 1) << word.toStdString();
        }
        for (const QString& word : cut) EXPECT_FALSE(words_.contains(word)) << word.toStdString();
        EXPECT_EQ(one(u"Sum"_s).page, 3);
        EXPECT_LT(one(u"Sum"_s).box.top(), 4);
        EXPECT_EQ(warnings_.filter(u"Tall: the band is taller than its page"_s).size(), 1) << warnings_.join(u'\n').toStdString();
    }
}

// Of such a band, a picture, a shape, turned text, a line and a bar code that reach below the
// page's foot lose what lies below it, as its memos do: the PDF's pixels below the foot, in the
// bottom margin and down to the paper's edge, are white, above it the object shows. The
// picture keeps the rows of its image above the foot, so the DOCX holds the cropped picture.
TEST_F(BandRowsTest, WhatACutOffBandDrawsEndsAtThePageFoot) {
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString redFile = dir_.file(u"red.png"_s);
    ASSERT_TRUE(red.save(redFile));
    // Each object spans 250 to 370 px of the band, across the foot at 302 px, and 20 to 120 px across.
    const QString box = u"Left=\"20\" Top=\"250\" Width=\"100\" Height=\"120\""_s;
    const struct {
        const char* name;
        QString object;
    } cases[] = {
        {"picture", u"<TfrxPictureView Name=\"Pic\" %1 Stretched=\"True\" FileLink=\"%2\"/>"_s.arg(box, redFile)},
        {"ellipse", u"<TfrxShapeView Name=\"Oval\" %1 Shape=\"skEllipse\" Fill.BackColor=\"255\"/>"_s.arg(box)},
        {"rectangle", u"<TfrxShapeView Name=\"Square\" %1 Frame.Width=\"3\"/>"_s.arg(box)},
        {"diagonal", u"<TfrxShapeView Name=\"Slant\" %1 Shape=\"skDiagonal1\" Frame.Width=\"3\"/>"_s.arg(box)},
        {"line", u"<TfrxLineView Name=\"Rule\" %1 Diagonal=\"True\" Frame.Width=\"3\"/>"_s.arg(box)},
        {"turned text", u"<TfrxMemoView Name=\"Turned\" %1 Rotation=\"90\" Font.Height=\"-60\" Font.Name=\"Arial\" Font.Style=\"1\" Text=\"WWWWWWWW\"/>"_s.arg(box)},
        {"bar code", u"<TfrxBarCodeView Name=\"Code\" %1 BarType=\"bcCode128\" ShowText=\"False\" Text=\"AB\"/>"_s.arg(box)},
    };
    const double margin = mmToPixels(10), foot = margin + kContent;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run(pageXml(u"Page1"_s, bandWith(u"TfrxMasterData"_s, u"Tall"_s, 0, 400, u"RowCount=\"1\""_s, c.object + u'\n'))));
        const QString png = dir_.file(u"page"_s);
        ASSERT_EQ(reporttest::runTool(u"pdftoppm"_s, {u"-r"_s, u"96"_s, u"-png"_s, u"-singlefile"_s, dir_.file(u"rows.pdf"_s), png}).exitCode, 0);
        const QImage page(png + u".png"_s);
        ASSERT_FALSE(page.isNull());
        ASSERT_GT(page.height(), foot + 30);
        int above = 0, below = 0;
        for (int x = int(margin + 18); x <= int(margin + 122); ++x) {
            for (int y = int(margin + 250); y < int(foot) - 1; ++y) above += page.pixelColor(x, y) != Qt::white;
            for (int y = int(foot) + 2; y < page.height(); ++y) below += page.pixelColor(x, y) != Qt::white;
        }
        EXPECT_GT(above, 30);
        EXPECT_EQ(below, 0);
        EXPECT_EQ(warnings_.filter(u"Tall: the band is taller than its page"_s).size(), 1) << warnings_.join(u'\n').toStdString();
        if (QLatin1String(c.name) != "picture") continue;
        // The DOCX holds the picture's part above the foot: drawn 100 px square (it keeps its
        // aspect), 52 px of it show, 21 of its 40 rows.
        ExportOptions o;
        o.fileName = u"cut.docx"_s;
        o.defaultPath = dir_.path();
        exportDocx(report_, o);
        EXPECT_EQ(QImage::fromData(reporttest::zipEntry(dir_.file(u"cut.docx"_s), u"word/media/image1.png"_s)).size(), QSize(40, 21));
    }
}

// A band of no height after a band cut off at the page's foot stands at that foot on the same
// page, in the pass that counts the pages as in the one that prints them: a double-pass report
// has as many pages as its page footer counts.
TEST_F(BandRowsTest, ABandOfNoHeightAfterABandCutOffAtTheFootKeepsThePageCount) {
    const QString above = bandWith(u"TfrxReportTitle"_s, u"Above"_s, 0, 100, {}, memo(u"AboveText"_s, 0, u"Above"_s));
    const QString tall = bandWith(u"TfrxMasterData"_s, u"Tall"_s, 300, 400, u"RowCount=\"1\""_s, memo(u"O0"_s, 0, u"O0"_s) + memo(u"O350"_s, 350, u"O350"_s));
    const QString footer = bandXml(u"TfrxPageFooter"_s, u"Foot"_s, 900, u"Page [Page#] of [TotalPages#]"_s);
    const struct {
        const char* name;
        QString after;
    } cases[] = {
        {"data band", bandWith(u"TfrxMasterData"_s, u"Flat"_s, 750, 0, u"RowCount=\"1\""_s, {})},
        {"summary", bandWith(u"TfrxReportSummary"_s, u"Flat"_s, 800, 0, {}, {})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run(pageXml(u"Page1"_s, footer + above + tall + c.after), {}, u"EngineOptions.DoublePass=\"True\""_s));
        EXPECT_EQ(pageCount_, 2);
        EXPECT_EQ(one(u"O0"_s).page, 2);
        EXPECT_FALSE(words_.contains(u"O350"_s));
        const std::string text = flow_.join(u' ').toStdString();
        EXPECT_EQ(flow_.count(u"of"_s), 2) << text;
        for (int p = 1; p <= 2; ++p) EXPECT_TRUE(flow_.join(u' ').contains(u"Page %1 of 2"_s.arg(p))) << text;
    }
}

// A title that goes on over pages on a page of two columns spans the page: each part stands at
// the page's left edge, the next one at the top of the next page (not in the page's second
// column), whether it splits (AllowSplit) or holds a subreport taller than the page. The bands
// after it flow in the columns.
TEST_F(BandRowsTest, ATitleGoingOnOverPagesOfColumnsSpansThePage) {
    QStringList lines;
    for (int i = 1; i <= 30; ++i) lines << u"T%1"_s.arg(i);
    const QString subPage = uR"(
  <TfrxReportPage Name="Page2" PaperWidth="100" PaperHeight="100" LeftMargin="5" RightMargin="5" TopMargin="5" BottomMargin="5">
    <TfrxMasterData Name="SubRows" Height="16" Left="0" Top="20" Width="300" RowCount="30">
      <TfrxMemoView Name="SubItem" Left="0" Top="0" Width="200" Height="16" Font.Height="-11" Font.Name="Arial" Text="T[Line#]"/>
    </TfrxMasterData>
  </TfrxReportPage>
)"_s;
    const QString after = bandWith(u"TfrxMasterData"_s, u"After"_s, 500, 16, u"RowCount=\"1\""_s, memo(u"AfterText"_s, 0, u"After"_s));
    const QString columns = u"Columns=\"2\""_s;
    const struct {
        const char* name;
        QString pages;
    } cases[] = {
        {"split", pageXml(u"Page1"_s,
                          bandWith(u"TfrxReportTitle"_s, u"Title"_s, 0, 16, u"AllowSplit=\"True\" Stretched=\"True\""_s,
                                   memo(u"Lines"_s, 0, lines.join(u'\n'), u"StretchMode=\"smActualHeight\""_s))
                              + after,
                          100, columns)},
        {"subreport", pageXml(u"Page1"_s,
                              bandWith(u"TfrxReportTitle"_s, u"Title"_s, 0, 16, {},
                                       u"      <TfrxSubreport Name=\"Sub\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"16\" Page=\"Page2\"/>\n"_s)
                                  + after,
                              100, columns)
                          + subPage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run(c.pages));
        int page = 1;
        double y = -1;
        for (const QString& word : lines) {
            SCOPED_TRACE(word.toStdString());
            const Placed p = one(word);
            EXPECT_LT(p.box.left(), 10);
            if (p.page != page) {
                EXPECT_EQ(p.page, page + 1);
                EXPECT_LT(p.box.top(), 4);
                page = p.page;
            } else {
                EXPECT_GT(p.box.top(), y);
            }
            EXPECT_LT(p.box.bottom(), kContent + 1);
            y = p.box.top();
        }
        EXPECT_EQ(page, 2);
        const Placed next = one(u"After"_s);
        EXPECT_EQ(next.page, 2);
        EXPECT_GT(next.box.top(), y);
    }
}

// A dataset name stored with a line break after it (as a real layout stores its band's and its
// memos' references) is the dataset's name: the band walks its rows and the memos read them.
TEST_F(BandRowsTest, ADatasetNameStoredWithALineBreakIsTheDatasetsName) {
    const struct {
        const char* name;
        QString bandName;
        QString memoText;
    } cases[] = {
        {"band and memo", u"Rows\r\n"_s, u"Row[Rows\r\n.\"n\"]"_s},
        {"band only", u" Rows "_s, u"Row[Rows.\"n\"]"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString band = bandWith(u"TfrxMasterData"_s, u"Rows1"_s, 100, 20, u"DataSet=\"RowsSet\" DataSetName=\"%1\""_s.arg(attrText(c.bandName)),
                                      memo(u"M"_s, 0, c.memoText));
        ASSERT_TRUE(run(pageXml(u"Page1"_s, band, 297)));
        EXPECT_EQ(flow_, (QStringList{"Row1", "Row2", "Row3"}));
    }
}

// COUNT() without a band (as a system text saves it when no band was chosen) counts the rows of
// the data band its footer closes, as SUM without a band adds them up.
TEST_F(BandRowsTest, CountWithoutABandCountsTheFootersDataBand) {
    const QString bands = bandXml(u"TfrxMasterData"_s, u"Rows1"_s, 100, u"Row[Rows.\"n\"]"_s, u"DataSet=\"Rows\" DataSetName=\"Rows\""_s)
                          + bandXml(u"TfrxFooter"_s, u"Foot"_s, 200, u"Count[COUNT()] Sum[SUM(<Rows.\"n\">)] Some[COUNT(Rows1)]"_s);
    ASSERT_TRUE(run(pageXml(u"Page1"_s, bands, 297)));
    EXPECT_EQ(flow_, (QStringList{"Row1", "Row2", "Row3", "Count3", "Sum6", "Some3"}));
}
