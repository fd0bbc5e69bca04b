// The RTF reader, the HTML-tag reader and the styled line layout: text and formats as the
// sources write them, and where the runs land; rich-text views and HTML-tag memos in a report.
#include "ExportFixture.h"
#include "ExprTestContext.h"
#include "PdfTools.h"
#include "ReportTestSupport.h"
#include "engine/ReportEngine.h"
#include "export/DocxExport.h"
#include "export/ExportOptions.h"
#include "export/HtmlExport.h"
#include "export/RtfExport.h"
#include "pages/RichText.h"
#include "pages/TextLayout.h"
#include "render/PdfOutput.h"
#include <QDir>
#include <QFileInfo>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <set>

using namespace rpt;
using namespace Qt::StringLiterals;

namespace {

// The document part of a report's DOCX export (the file o names), checked to be well-formed.
QByteArray docxDocument(const PreparedReport& report, const ExportOptions& o) {
    exportDocx(report, o);
    const QByteArray xml = reporttest::zipEntry(QDir(o.defaultPath).filePath(o.fileName), u"word/document.xml"_s);
    EXPECT_EQ(reporttest::xmlProblems(xml), QString());
    return xml;
}

// The paragraphs' texts, runs separated by "|".
QStringList runTexts(const RichDocument& doc) {
    QStringList out;
    for (const RichParagraph& p : doc.paragraphs) {
        QStringList runs;
        for (const RichRun& r : p.runs) runs << r.text;
        out << runs.join(u'|');
    }
    return out;
}

const RichRun* runWith(const RichDocument& doc, const QString& text) {
    for (const RichParagraph& p : doc.paragraphs)
        for (const RichRun& r : p.runs)
            if (r.text.contains(text)) return &r;
    return nullptr;
}

}  // namespace

TEST(RtfReader, TextComesOutDecodedInItsCodePage) {
    struct Case {
        const char* rtf;
        QString text;
    };
    const Case cases[] = {
        {R"({\rtf1\ansi\ansicpg1252 Pre\'e7os de ver\'e3o\par})", u"Preços de verão"_s},
        // The document's code page, and a font's charset over it.
        {R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8\'e2\'e5\'f2\par})", u"Привет"_s},
        {R"({\rtf1\ansi{\fonttbl{\f0 Arial;}{\f1\fcharset238 Arial CE;}}\f1 \'b9\'e6\f0 \'e6\par})", u"ąćæ"_s},
        // Unicode escapes skip the replacement the \uc count says (one by default).
        {R"({\rtf1\ansi \u8364?100 \uc2\u955\'3f\'3fx\par})", u"€100 λx"_s},
        {R"({\rtf1\ansi\uc0 a\u8212 b\par})", u"a—b"_s},
        // Escaped braces and backslashes, and destinations that are not text.
        {R"({\rtf1\ansi {\*\generator Writer 1.0;}{\info{\title T}}a\{b\}c\\d{\pict\pngblip 89504e47}\par})", u"a{b}c\\d"_s},
        {R"({\rtf1\ansi {\field{\*\fldinst HYPERLINK "x"}{\fldrslt shown}}\par})", u"shown"_s},
        {R"({\rtf1\ansi a\tab b\~c\emdash d\bullet\par})", u"a\tb\u00A0c\u2014d\u2022"_s},
        // A table's cells, a table nested in a cell among them.
        {R"({\rtf1\ansi \trowd\cellx900\cellx1800\pard\intbl\itap2 A\nestcell B\nestcell{\*\nesttableprops\trowd\cellx400\cellx800\nestrow})"
         R"({\nonesttables\par}\pard\intbl C\cell D\cell\row\pard E\par})", u"A\nB\nC\nD\nE"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rtf);
        EXPECT_EQ(readRtf(QByteArray(c.rtf)).plainText(), c.text);
    }
}

TEST(RtfReader, ParagraphsAndFormatsBecomeRunsAndParagraphs) {
    const QByteArray rtf = R"({\rtf1\ansi\deff0{\fonttbl{\f0\fswiss Arial;}{\f1\froman Times New Roman;}})"
                           R"({\colortbl ;\red255\green0\blue0;\red0\green0\blue255;})"
                           R"(\pard\qc\fs24 plain \b bold\b0  \i\ul it\ulnone\i0\par)"
                           R"(\pard\li720\fi-360\sb120\tx1440 \f1\fs32\cf2 big blue\cf0\f0\fs24  x\super 2\nosupersub\par)"
                           R"({\cf1 red} after\line next\par})";
    const RichDocument doc = readRtf(rtf, TextFont{u"Arial"_s, 13});
    ASSERT_EQ(runTexts(doc), (QStringList{u"plain |bold| |it"_s, u"big blue| x|2"_s, u"red| after"_s, u"next"_s}));
    EXPECT_EQ(doc.paragraphs[0].align, HAlign::Center);
    EXPECT_EQ(doc.paragraphs[0].runs[0].font.pixelSize, 16);   // 12 pt
    EXPECT_TRUE(doc.paragraphs[0].runs[1].font.bold);
    EXPECT_FALSE(doc.paragraphs[0].runs[2].font.bold);
    EXPECT_TRUE(doc.paragraphs[0].runs[3].font.italic && doc.paragraphs[0].runs[3].font.underline);
    const RichParagraph& second = doc.paragraphs[1];
    EXPECT_EQ(second.align, HAlign::Left);
    EXPECT_DOUBLE_EQ(second.leftIndent, 48);
    EXPECT_DOUBLE_EQ(second.firstIndent, -24);
    EXPECT_DOUBLE_EQ(second.spaceBefore, 8);
    EXPECT_EQ(second.tabStops, std::vector<double>{96});
    EXPECT_EQ(second.runs[0].font.family, u"Times New Roman"_s);
    EXPECT_EQ(second.runs[0].color, QColor(0, 0, 255));
    EXPECT_EQ(second.runs[2].script, RichScript::Super);
    EXPECT_EQ(runWith(doc, u"red"_s)->color, QColor(255, 0, 0));
    EXPECT_EQ(runWith(doc, u"after"_s)->color, QColor(Qt::black));   // the group's colour ended with it
}

TEST(RtfReader, BrokenInputGivesWhatItCanWithoutFailing) {
    const char* inputs[] = {"", "{", "}}}}", "{\\rtf1 \\", "{\\rtf1 \\'", "{\\rtf1 \\'zz text", "{\\rtf1 \\u-", "{\\rtf1 \\bin999999 x}",
                            "{\\rtf1 \\fs99999999999999999 big}", "{\\rtf1 {\\fonttbl{\\f0 A", "{\\rtf1 \\u1114112? \\u-1? x}",
                            // Tables cut short, nested past the bound, merged without a cell to merge with.
                            "{\\rtf1 \\itap5 a\\nestcell\\nestrow b\\cell\\row}", "{\\rtf1 \\itap99\\intbl a\\nestcell b",
                            "{\\rtf1 {\\*\\nesttableprops\\nestrow}\\nestrow\\itap-3 \\intbl x\\par}",
                            "{\\rtf1 \\trowd\\clmrg\\clvmrg\\cellx100\\clvmrg\\clmrg\\cellx50 \\intbl a\\cell b\\cell\\row\\intbl c\\cell\\row}"};
    for (const char* in : inputs) {
        SCOPED_TRACE(in);
        const RichDocument doc = readRtf(QByteArray(in));
        EXPECT_FALSE(doc.paragraphs.empty());
        EXPECT_GE(layoutRichText(doc, 300).height, 0);
    }
    EXPECT_EQ(readRtf(QByteArray(100000, '{') + "deep").plainText(), u"deep"_s);
    EXPECT_EQ(readRtf("{\\rtf1 \\fs99999999999999999 big}").paragraphs[0].runs[0].font.pixelSize, 2133);
}

// A table's rows as the reader gives them and the layout places them: cells with their
// paragraphs, borders (the row's own where a cell gives none), shading mixed from its pattern's
// percentage, vertical alignment, and the row's height and alignment.
TEST(RtfReader, TableRowsHoldTheirCellsBordersAndShading) {
    const QByteArray rtf = R"({\rtf1\ansi{\colortbl;\red0\green0\blue255;\red255\green255\blue255;\red255\green0\blue0;})"
                           R"(\trowd\trgaph60\trleft0\trqc\trrh-600\trbrdrt\brdrs\brdrw30 \trbrdrv\brdrdb\brdrw15 )"
                           R"(\clshdng2500\clbrdrl\brdrs\brdrw15\brdrcf3\cellx1440\clcfpat1\clcbpat2\clshdng5000\clvertalb\cellx2880 )"
                           R"(\pard\intbl One\par Two\cell Three\cell Four\cell\row\pard After\par})";
    const RichDocument doc = readRtf(rtf);
    ASSERT_EQ(doc.paragraphs.size(), 2u);
    const RichParagraph& row = doc.paragraphs[0];
    ASSERT_EQ(row.cells.size(), 3u);   // the third cell has no \cellx: an inch wide
    EXPECT_EQ(runTexts(RichDocument{row.cells[0].paragraphs}), (QStringList{u"One"_s, u"Two"_s}));
    EXPECT_EQ(runTexts(RichDocument{row.cells[2].paragraphs}), QStringList{u"Four"_s});
    EXPECT_EQ(runTexts(RichDocument{{doc.paragraphs[1]}}), QStringList{u"After"_s});
    EXPECT_DOUBLE_EQ(row.cells[2].right, 288);
    EXPECT_EQ(row.rowAlign, HAlign::Center);
    EXPECT_DOUBLE_EQ(row.rowHeight, -40);
    const struct {
        const RichBorder& border;
        double width;
        QColor color;
        LineStyle style;
    } borders[] = {
        {row.cells[0].left, 1, QColor(255, 0, 0), LineStyle::Solid},     // the cell's own
        {row.cells[0].top, 2, Qt::black, LineStyle::Solid},              // the row's top
        {row.cells[0].rightBorder, 1, Qt::black, LineStyle::Double},     // the row's between cells
        {row.cells[1].left, 1, Qt::black, LineStyle::Double},
        {row.cells[2].rightBorder, 0, Qt::black, LineStyle::Solid},      // none at the row's right
        {row.cells[1].bottom, 0, Qt::black, LineStyle::Solid},
    };
    for (const auto& b : borders) {
        EXPECT_DOUBLE_EQ(b.border.width, b.width);
        if (b.width > 0) {
            EXPECT_EQ(b.border.color, b.color);
            EXPECT_EQ(b.border.style, b.style);
        }
    }
    EXPECT_EQ(row.cells[0].shading, QColor(191, 191, 191));   // a quarter of black over white
    EXPECT_EQ(row.cells[1].shading, QColor(128, 128, 255));   // half of blue over white
    EXPECT_FALSE(row.cells[2].shading.isValid());
    EXPECT_EQ(row.cells[1].vAlign, VAlign::Bottom);

    // Laid out in 500 px: the row (0 to 288 px) centred, exactly 40 px high, "Three" at the
    // bottom of its cell and "After" below the row.
    const RichLayout l = layoutRichText(doc, 500);
    ASSERT_EQ(l.cells.size(), 3u);
    EXPECT_EQ(l.cells[0].rect, QRectF(106, 0, 96, 40));
    EXPECT_EQ(l.cells[2].rect, QRectF(298, 0, 96, 40));
    const double line = textLineHeight(TextFont(), 0);
    int seen = 0;
    for (const TextItem& t : l.items) {
        SCOPED_TRACE(t.lines.join(u' ').toStdString());
        seen += t.lines == QStringList{u"Three"_s} || t.lines == QStringList{u"Two"_s} || t.lines == QStringList{u"After"_s};
        if (t.lines == QStringList{u"Three"_s}) {
            EXPECT_NEAR(t.rect.left(), 206, 0.01);
            EXPECT_NEAR(t.rect.top(), 40 - line, 0.01);
        }
        if (t.lines == QStringList{u"Two"_s}) {
            EXPECT_NEAR(t.rect.top(), line, 0.01);
        }
        if (t.lines == QStringList{u"After"_s}) {
            EXPECT_NEAR(t.rect.top(), 40, 0.01);
        }
    }
    EXPECT_EQ(seen, 3);
    EXPECT_NEAR(l.height, 40 + line, 0.01);
}

TEST(HtmlTags, TagsSetTheFormatAndAnythingElseIsText) {
    const TextFont base{u"Arial"_s, 13};
    const RichDocument doc = readHtmlTags(u"<b>Bold</b> <i><u>both</i> under</u> <font color=\"#FF0000\" size=\"5\">red</font> "
                                          u"<font color=navy>navy</font> E=mc<sup>2</sup> H<sub>2</sub>O a < b &amp; c &lt;x&gt; <p>kept</p>"
                                          u"<br>next &#955;&#x3bb;&nbsp;end\r\nlast"_s,
                                          base, Qt::black);
    ASSERT_EQ(doc.paragraphs.size(), 3u);
    EXPECT_EQ(doc.paragraphs[0].runs.size() > 5, true);
    EXPECT_EQ(doc.plainText(), u"Bold both under red navy E=mc2 H2O a < b & c <x> <p>kept</p>\nnext λλ\u00A0end\nlast"_s);
    EXPECT_TRUE(runWith(doc, u"Bold"_s)->font.bold);
    EXPECT_FALSE(runWith(doc, u" plain"_s) && runWith(doc, u" plain"_s)->font.bold);
    const RichRun* both = runWith(doc, u"both"_s);
    EXPECT_TRUE(both->font.italic && both->font.underline);
    const RichRun* under = runWith(doc, u" under"_s);   // </i> closed the italic span though <u> opened later
    EXPECT_TRUE(under->font.underline && !under->font.italic);
    EXPECT_EQ(runWith(doc, u"red"_s)->color, QColor(255, 0, 0));
    EXPECT_EQ(runWith(doc, u"red"_s)->font.pixelSize, 24);   // size 5: 18 pt
    EXPECT_EQ(runWith(doc, u"navy"_s)->color, QColor(0, 0, 128));
    EXPECT_EQ(runWith(doc, u"2"_s)->script, RichScript::Super);
    EXPECT_EQ(doc.paragraphs[0].runs.back().font, base);
}

TEST(RichLayout, RunsAreWrappedAlignedAndTabbed) {
    const TextFont f{u"Arial"_s, 13};
    RichDocument doc;
    RichParagraph p;
    p.runs = {RichRun{u"Item\tQty\t"_s, f}, RichRun{u"Total"_s, TextFont{u"Arial"_s, 13, true}}};
    p.tabStops = {100};
    doc.paragraphs.push_back(p);
    RichParagraph centred;
    centred.align = HAlign::Center;
    centred.runs = {RichRun{u"one two three four five six seven eight"_s, f}};
    doc.paragraphs.push_back(centred);
    const RichLayout l = layoutRichText(doc, 200);
    ASSERT_GE(l.items.size(), 5u);
    // Tabs: the stop at 100, then the default stops every 48 px.
    EXPECT_EQ(l.items[0].lines, QStringList{u"Item"_s});
    EXPECT_DOUBLE_EQ(l.items[1].rect.left(), 100);
    EXPECT_EQ(l.items[1].lines, QStringList{u"Qty"_s});
    EXPECT_DOUBLE_EQ(l.items[2].rect.left(), 144);
    EXPECT_TRUE(l.items[2].font.bold);
    // The long paragraph wraps inside 200 px, each line centred.
    const double lineHeight = textLineHeight(f, 0);
    double y = -1;
    int lines = 0;
    for (size_t i = 3; i < l.items.size(); ++i) {
        const TextItem& t = l.items[i];
        EXPECT_LE(t.rect.right(), 200.01);
        EXPECT_NEAR(t.rect.left(), (200 - t.rect.width()) / 2, 0.01);
        if (t.rect.top() > y) ++lines;
        y = t.rect.top();
    }
    EXPECT_EQ(lines, int(l.items.size()) - 3);
    EXPECT_GE(lines, 2);
    EXPECT_NEAR(l.height, lineHeight * (1 + lines), 0.01);
}

// In a report: expressions inside the RTF are expanded (one written across two formats too),
// a view bound to a field reads the RTF the field holds, and a memo with HTML tags shows its
// text without them.
TEST(RichTextViews, ExpressionsAndBoundFieldsAreExpanded) {
    ScopedFormatSettings settings(reporttest::testFormatSettings());
    auto hex = [](const QByteArray& rtf) {
        QByteArray stream("\x08RichEdit\x0A", 10);
        const quint32 n = quint32(rtf.size());
        for (int i = 0; i < 4; ++i) stream += char((n >> (8 * i)) & 0xFF);
        return (stream + rtf).toHex().toUpper();
    };
    const QByteArray stored = R"({\rtf1\ansi Dear [Cust.\b "name"\b0 ], total [<Cust."total"> * 2]\par})";
    const QByteArray layoutXml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\">\n"
        "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">\n"
        "<TfrxMasterData Name=\"Band1\" Height=\"60\" Left=\"0\" Top=\"0\" Width=\"700\" DataSet=\"Cust\" DataSetName=\"Cust\">\n"
        "<TfrxRichView Name=\"Rich1\" Left=\"0\" Top=\"0\" Width=\"400\" Height=\"20\" PropData=\"" + hex(stored) + "\"/>\n"
        "<TfrxRichView Name=\"Rich2\" Left=\"0\" Top=\"20\" Width=\"400\" Height=\"20\" DataSet=\"Cust\" DataSetName=\"Cust\" DataField=\"note\"/>\n"
        "<TfrxMemoView Name=\"Html1\" Left=\"0\" Top=\"40\" Width=\"400\" Height=\"20\" AllowHTMLTags=\"True\" Text=\"&#60;i&#62;[Cust.&#34;name&#34;]&#60;/i&#62; &#38;amp; co\"/>\n"
        "</TfrxMasterData>\n</TfrxReportPage>\n</TfrxReport>\n";
    Layout layout;
    layout.loadFromBytes(layoutXml);
    reporttest::MemoryProvider data;
    data.add(u"Cust"_s, {FieldInfo{u"name"_s}, FieldInfo{u"total"_s, QMetaType::Int}, FieldInfo{u"note"_s}});
    data.rows(u"Cust"_s).addRow({u"Ann"_s, 21, uR"({\rtf1\ansi\ansicpg1252 Caf\'e9 {\b noir}\par})"_s});
    data.rows(u"Cust"_s).addRow({u"Bo"_s, 5, u"plain text"_s});
    ReportEngine engine(layout, data);
    ASSERT_TRUE(engine.prepare()) << engine.errors().join(u'\n').toStdString();
    QString text;
    for (const PageItem& item : engine.report().pages[0].items)
        if (const auto* t = std::get_if<TextItem>(&item)) text += t->lines.join(u' ');
    EXPECT_EQ(text, u"Dear Ann, total 42Café noirAnn & coDear Bo, total 10plain textBo & co"_s);
}

namespace {

// A rich-text view's stored RTF as its PropData holds it.
QByteArray richPropData(const QByteArray& rtf) {
    QByteArray stream("\x08RichEdit\x0A", 10);
    const quint32 n = quint32(rtf.size());
    for (int i = 0; i < 4; ++i) stream += char((n >> (8 * i)) & 0xFF);
    return (stream + rtf).toHex().toUpper();
}

}  // namespace

// Bullets and numbers written before a paragraph's text, line spacing, text in symbol fonts
// (charset 2) and a table's row, in rich-text views and a memo, as the PDF shows them: each case's view stands 100
// px below the last, and the words pdftotext finds are checked against where the case puts them.
TEST(RichTextViews, BulletsLineSpacingAndSymbolFontsInThePdf) {
    const QByteArray fonts = R"({\fonttbl{\f0 Arial;}{\f1\fcharset2 Symbol;}{\f2\fcharset2 Wingdings;}})";
    const struct {
        const char* name;
        QByteArray rtf;                  // empty: a memo in the Symbol face showing "a+b"
        const char* first;               // a word, and where the next word stands from it
        const char* second;
        double dx, dy;                   // second's left and top from first's (NaN: not checked)
        double firstLeft;                // first's left in the view (NaN: not checked)
    } cases[] = {
        // RichEdit's bullets: \pntext in the Symbol face, the text at the left indent.
        // Every view's paragraphs hang: their first line starts at 30 px, the others at 60 px.
        {"Bullets", R"({\pntext\f1\'B7\tab}Apples\par)", "\u2022", "Apples", 30, 0, 30},
        // Word's numbers: \listtext, the hanging first line tabbing to the left indent.
        {"Numbers", R"({\listtext\pard\plain 1.\tab}Ones\par)", "1.", "Ones", 30, 0, 30},
        {"Exactly", R"(\sl-600\slmult0 First\par Second\par)", "First", "Second", 0, 40, qQNaN()},
        {"AtLeast", R"(\sl450\slmult0 Third\par Fourth\par)", "Third", "Fourth", 0, 30, qQNaN()},
        {"Double", R"(\sl480\slmult1 Alpha\par Beta\par)", "Alpha", "Beta", 0, -1, qQNaN()},
        {"SymbolFaces", R"(\f1 abg\f0  and \f2\'FC\f0  done\par)", "\u03B1\u03B2\u03B3", "and", qQNaN(), qQNaN(), qQNaN()},
        {"SymbolMemo", "", "\u03B1+\u03B2", nullptr, qQNaN(), qQNaN(), qQNaN()},
        // A table's row: each cell's text at its column (the row's edges, in by the gap).
        {"TableRow", R"(\trowd\trgaph60\trleft0\cellx1500\cellx4500\pard\intbl Apple\cell Pear\cell\row)", "Apple", "Pear", 100, 0, 4},
    };
    QByteArray views;
    double top = 0;
    for (const auto& c : cases) {
        const QByteArray at = "Left=\"0\" Top=\"" + QByteArray::number(top) + "\" Width=\"400\" Height=\"90\"";
        if (c.rtf.isEmpty())
            views += "<TfrxMemoView Name=\"" + QByteArray(c.name) + "\" " + at
                     + " Font.Charset=\"2\" Font.Name=\"Symbol\" Font.Height=\"-13\" Text=\"a+b\"/>\n";
        else
            views += "<TfrxRichView Name=\"" + QByteArray(c.name) + "\" " + at + " GapX=\"2\" GapY=\"1\" PropData=\""
                     + richPropData("{\\rtf1\\ansi" + fonts + "\\pard\\fi-450\\li900\\f0\\fs20 " + c.rtf + "}") + "\"/>\n";
        top += 100;
    }
    const QByteArray layoutXml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\">\n"
        "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">\n"
        "<TfrxReportTitle Name=\"Title\" Height=\"900\" Left=\"0\" Top=\"0\" Width=\"700\">\n" + views +
        "</TfrxReportTitle>\n</TfrxReportPage>\n</TfrxReport>\n";
    Layout layout;
    layout.loadFromBytes(layoutXml);
    reporttest::MemoryProvider data;
    ReportEngine engine(layout, data);
    ASSERT_TRUE(engine.prepare()) << engine.errors().join(u'\n').toStdString();
    EXPECT_TRUE(engine.warnings().isEmpty()) << engine.warnings().join(u'\n').toStdString();
    testsupport::TempDir dir;
    const QString file = dir.file(u"rich.pdf"_s);
    writePdf(engine.report(), file);
    const QList<reporttest::Word> words = reporttest::pageWords(file);
    const double single = textLineHeight(TextFont{u"Arial"_s, 13}, 0);
    top = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first word inside this case's view.
        QRectF first, second;
        for (const reporttest::Word& w : words) {
            if (w.box.top() < top - 2 || w.box.top() > top + 92) continue;
            if (w.text == QString::fromUtf8(c.first) && first.isNull()) first = w.box;
            else if (c.second && w.text == QLatin1String(c.second) && second.isNull()) second = w.box;
        }
        top += 100;
        ASSERT_FALSE(first.isNull()) << "no " << c.first;
        if (!std::isnan(c.firstLeft)) {
            EXPECT_NEAR(first.left(), c.firstLeft + 2, 1.5);
        }
        if (!c.second) continue;
        ASSERT_FALSE(second.isNull()) << "no " << c.second;
        if (!std::isnan(c.dx)) {
            EXPECT_NEAR(second.left() - first.left(), c.dx, 1.5);
        }
        if (std::isnan(c.dy)) continue;
        const double dy = c.dy < 0 ? 2 * single : c.dy;
        EXPECT_NEAR(second.top() - first.top(), dy, 1.5);
    }
    // The Wingdings tick between "and" and "done".
    bool tick = false;
    for (const reporttest::Word& w : words) tick = tick || w.text.contains(QChar(0x2713));
    EXPECT_TRUE(tick);
}

namespace {

// A Windows metafile as RTF holds one (no placeable header): a window of 40 x 20 units, its left
// half red and its right half blue.
QByteArray rtfMetafile() {
    QByteArray body;
    const auto record = [&body](quint16 function, std::initializer_list<quint16> params) {
        const quint32 words = quint32(3 + params.size());
        for (int i = 0; i < 4; ++i) body += char((words >> (8 * i)) & 0xFF);
        body += char(function & 0xFF);
        body += char(function >> 8);
        for (quint16 v : params) {
            body += char(v & 0xFF);
            body += char(v >> 8);
        }
    };
    record(0x020B, {0, 0});
    record(0x020C, {20, 40});
    record(0x02FA, {5, 0, 0, 0, 0});
    record(0x012D, {0});
    record(0x02FC, {0, 0x00FF, 0, 0});
    record(0x012D, {1});
    record(0x041B, {20, 20, 0, 0});
    record(0x02FC, {0, 0, 0x00FF, 0});
    record(0x012D, {2});
    record(0x041B, {20, 40, 0, 20});
    record(0x0000, {});
    QByteArray head("\x01\x00\x09\x00\x00\x03", 6);
    const quint32 words = quint32(9 + body.size() / 2);
    for (int i = 0; i < 4; ++i) head += char((words >> (8 * i)) & 0xFF);
    head += QByteArray("\x03\x00\x08\x00\x00\x00\x00\x00", 8);
    return head + body;
}

}  // namespace

// Pictures in RTF (a PNG as Word writes it, inside \shppict, and a Windows metafile) stand in
// their lines at their goal size, the text after them moved on by their width; the PDF holds both
// as images, red where they are red, and the DOCX, HTML and RTF exports keep them.
TEST(RichTextViews, PicturesInRtfAreDrawnInTheirLinesAndExported) {
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    const QByteArray rtf = R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}\f0\fs20 Logo {\*\shppict{\pict\pngblip\picw8\pich8\picwgoal900\pichgoal600 )"
                           + png.toHex() + R"(}}{\nonshppict{\pict\wmetafile8 00}} after\par Chart {\pict\wmetafile8\picwgoal1200\pichgoal600 )"
                           + rtfMetafile().toHex() + R"(} end\par})";
    const QByteArray layoutXml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\">\n"
        "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">\n"
        "<TfrxReportTitle Name=\"Title\" Height=\"200\" Left=\"0\" Top=\"0\" Width=\"700\">\n"
        "<TfrxRichView Name=\"Rich1\" Left=\"0\" Top=\"0\" Width=\"400\" Height=\"150\" GapX=\"2\" GapY=\"1\" PropData=\"" + richPropData(rtf) + "\"/>\n"
        "</TfrxReportTitle>\n</TfrxReportPage>\n</TfrxReport>\n";
    Layout layout;
    layout.loadFromBytes(layoutXml);
    reporttest::MemoryProvider data;
    ReportEngine engine(layout, data);
    ASSERT_TRUE(engine.prepare()) << engine.errors().join(u'\n').toStdString();
    std::vector<const PictureItem*> pictures;
    for (const PageItem& item : engine.report().pages[0].items)
        if (const auto* p = std::get_if<PictureItem>(&item)) pictures.push_back(p);
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0]->rect.size(), QSizeF(60, 40));
    EXPECT_EQ(pictures[1]->rect.size(), QSizeF(80, 40));
    const QImage& chart = pictures[1]->image;
    ASSERT_FALSE(chart.isNull());
    EXPECT_GT(chart.pixelColor(chart.width() / 8, chart.height() / 2).red(), 200);
    EXPECT_GT(chart.pixelColor(chart.width() * 7 / 8, chart.height() / 2).blue(), 200);

    testsupport::TempDir dir;
    const QString file = dir.file(u"rich.pdf"_s);
    writePdf(engine.report(), file);
    const QList<reporttest::Word> words = reporttest::pageWords(file);
    const QRectF logo = reporttest::wordBox(words, u"Logo"_s), after = reporttest::wordBox(words, u"after"_s);
    const QRectF chartWord = reporttest::wordBox(words, u"Chart"_s), end = reporttest::wordBox(words, u"end"_s);
    EXPECT_NEAR(after.left() - logo.right(), 60 + 2 * textWidth(TextFont{u"Arial"_s, 13}, u" "_s), 2);
    EXPECT_NEAR(end.left() - chartWord.right(), 80 + 2 * textWidth(TextFont{u"Arial"_s, 13}, u" "_s), 2);
    // The line of each picture is as high as the picture: the second line starts below the logo.
    EXPECT_GT(chartWord.top() - logo.top(), 40);
    const QString images = reporttest::runTool(u"pdfimages"_s, {u"-list"_s, file}).out;
    int imageRows = 0;   // transparency masks not counted
    for (const QString& line : images.split(u'\n', Qt::SkipEmptyParts)) imageRows += line.simplified().section(u' ', 2, 2) == u"image"_s;
    EXPECT_EQ(imageRows, 2) << images.toStdString();

    const auto into = [&](const QString& name) {
        ExportOptions o;
        o.fileName = name;
        o.defaultPath = dir.path();
        return o;
    };
    exportDocx(engine.report(), into(u"out.docx"_s));
    EXPECT_EQ(reporttest::zipEntries(dir.file(u"out.docx"_s)).filter(u"word/media/"_s).size(), 2);
    EXPECT_EQ(reporttest::xmlProblems(reporttest::zipEntry(dir.file(u"out.docx"_s), u"word/document.xml"_s)), QString());
    exportHtml(engine.report(), into(u"out.html"_s));
    EXPECT_EQ(QString::fromUtf8(dir.read(u"out.html"_s)).count(u"<img "_s), 2);
    exportRtf(engine.report(), into(u"out.rtf"_s));
    EXPECT_EQ(dir.read(u"out.rtf"_s).count("{\\pict"), 2);
}

namespace {

// A report whose title holds one rich-text view of 700 x 300 px at the band's corner (gaps 2 and
// 1) showing rtf; wordBreak sets the view's WordBreak.
struct RichReport {
    explicit RichReport(const QByteArray& rtf, const QByteArray& attributes = QByteArray()) {
        const QByteArray layoutXml =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\">\n"
            "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">\n"
            "<TfrxReportTitle Name=\"Title\" Height=\"300\" Left=\"0\" Top=\"0\" Width=\"700\">\n"
            "<TfrxRichView Name=\"Rich1\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"300\" GapX=\"2\" GapY=\"1\" " + attributes
            + " PropData=\"" + richPropData(rtf) + "\"/>\n"
              "</TfrxReportTitle>\n</TfrxReportPage>\n</TfrxReport>\n";
        layout.loadFromBytes(layoutXml);
        engine = std::make_unique<ReportEngine>(layout, data);
        prepared = engine->prepare();
    }
    Layout layout;
    reporttest::MemoryProvider data;
    std::unique_ptr<ReportEngine> engine;
    bool prepared = false;
};

// Two rows of two cells (0-100 and 100-250 px, text 4 px in from each side), the first cell
// shaded yellow, every cell framed by 1-px lines; a second paragraph in the second cell.
const QByteArray kTableRtf =
    R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}{\colortbl;\red0\green0\blue0;\red255\green255\blue0;}\f0\fs20 )"
    R"(\trowd\trgaph60\trleft0\clcbpat2\clbrdrt\brdrs\brdrw15\clbrdrl\brdrs\brdrw15\clbrdrb\brdrs\brdrw15\clbrdrr\brdrs\brdrw15\cellx1500)"
    R"(\clbrdrt\brdrs\brdrw15\clbrdrl\brdrs\brdrw15\clbrdrb\brdrs\brdrw15\clbrdrr\brdrs\brdrw15\cellx3750 )"
    R"(\pard\intbl Item\cell Alpha beta gamma delta epsilon zeta eta theta\par Second\cell\row )"
    R"(\trowd\trgaph60\trleft0\clbrdrt\brdrs\brdrw15\clbrdrl\brdrs\brdrw15\clbrdrb\brdrs\brdrw15\clbrdrr\brdrs\brdrw15\cellx1500)"
    R"(\clbrdrt\brdrs\brdrw15\clbrdrl\brdrs\brdrw15\clbrdrb\brdrs\brdrw15\clbrdrr\brdrs\brdrw15\cellx3750 )"
    R"(\pard\intbl Next\cell Below\cell\row\pard After\par})";

}  // namespace

// A table in rich text: each cell's text wrapped inside its cell, the row as tall as its tallest
// cell, the cells' borders and shading drawn (the PDF's words where the cells put them, its
// pixels where the borders and shading are).
TEST(RichTextViews, TableCellsWrapInsideTheirBordersInThePdf) {
    RichReport r(kTableRtf);
    ASSERT_TRUE(r.prepared) << r.engine->errors().join(u'\n').toStdString();
    testsupport::TempDir dir;
    const QString file = dir.file(u"table.pdf"_s);
    writePdf(r.engine->report(), file);
    const QList<reporttest::Word> words = reporttest::pageWords(file);
    // The view's text starts at (2, 1): the second cell's text runs from 106 to 248 px.
    std::set<int> lineTops;
    double secondBottom = 0;
    for (const QString& w : QStringList{u"Alpha"_s, u"beta"_s, u"gamma"_s, u"delta"_s, u"epsilon"_s, u"zeta"_s, u"eta"_s, u"theta"_s, u"Second"_s}) {
        SCOPED_TRACE(w.toStdString());
        const QRectF box = reporttest::wordBox(words, w);
        EXPECT_GE(box.left(), 106 - 1.5);
        EXPECT_LE(box.right(), 248 + 1.5);
        lineTops.insert(qRound(box.top()));
        secondBottom = qMax(secondBottom, box.bottom());
    }
    EXPECT_GE(lineTops.size(), 3u);
    const QRectF item = reporttest::wordBox(words, u"Item"_s), alpha = reporttest::wordBox(words, u"Alpha"_s);
    EXPECT_NEAR(item.left(), 6, 1.5);
    EXPECT_NEAR(item.top(), alpha.top(), 1);
    // The second row starts below the first row's tallest cell, each cell's text at its column.
    const QRectF next = reporttest::wordBox(words, u"Next"_s), below = reporttest::wordBox(words, u"Below"_s);
    EXPECT_GT(next.top(), secondBottom - 1);
    EXPECT_NEAR(next.top(), below.top(), 1);
    EXPECT_NEAR(next.left(), 6, 1.5);
    EXPECT_NEAR(below.left(), 106, 1.5);
    EXPECT_GT(reporttest::wordBox(words, u"After"_s).top(), next.bottom() - 1);

    // Pixels at 96 dpi: the page's margin is 10 mm, the view's text area starts 2 px further in.
    const QString png = dir.file(u"table.png"_s);
    ASSERT_EQ(reporttest::runTool(u"pdftoppm"_s, {u"-r"_s, u"96"_s, u"-png"_s, u"-singlefile"_s, file, dir.file(u"table"_s)}).exitCode, 0);
    const QImage page(png);
    ASSERT_FALSE(page.isNull());
    const double ox = mmToPixels(10) + 2, oy = mmToPixels(10) + 1;
    auto dark = [&](double x, double y) {
        // The darkest pixel within one of (x, y): a line of one pixel lands on one of them.
        int darkest = 255;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) darkest = qMin(darkest, qGray(page.pixel(qRound(ox + x) + dx, qRound(oy + y) + dy)));
        return darkest < 100;
    };
    const double rowBottom = next.top() - 1 - 0.5;   // the border between the rows, just above "Next"
    const double middle = (alpha.top() + secondBottom) / 2;
    EXPECT_TRUE(dark(0, middle));     // the first cell's left border
    EXPECT_TRUE(dark(100, middle));   // between the cells
    EXPECT_TRUE(dark(250, middle));   // the second cell's right border
    EXPECT_TRUE(dark(50, rowBottom - 2) || dark(50, rowBottom));   // the line between the rows
    // The first cell is shaded yellow below its one word, the others are not.
    const QColor shaded = page.pixelColor(qRound(ox + 50), qRound(oy + middle + 10));
    EXPECT_GT(shaded.red(), 200);
    EXPECT_GT(shaded.green(), 200);
    EXPECT_LT(shaded.blue(), 80);
    EXPECT_EQ(page.pixelColor(qRound(ox + 230), qRound(oy + below.center().y())), QColor(Qt::white));
    EXPECT_EQ(page.pixelColor(qRound(ox + 60), qRound(oy + next.center().y())), QColor(Qt::white));
}

// WordBreak in rich text and in a memo with HTML tags: a word that does not fit the rest of its
// line is broken at a hyphenation point of its language, the hyphen ending the line in the
// format of the letter before it (also where the word changes format there, and inside a
// table's cell). Each view is as wide as the first line it should give.
TEST(RichTextViews, WordBreakHyphenatesRichTextAndHtmlMemos) {
    const TextFont plain{u"Arial"_s, 13}, bold{u"Arial"_s, 13, true};
    const QByteArray head = R"({\rtf1\ansi\ansicpg1251{\fonttbl{\f0 Arial;}}\f0\fs20 )";
    const double widest[] = {textWidth(plain, u"Отчёт органи-"_s), textWidth(plain, u"Text "_s) + textWidth(bold, u"hyphen-"_s),
                             textWidth(plain, u"Notas informa-"_s)};
    const struct {
        const char* what;
        QByteArray view;   // the view's element without its size
        double width;
        const char* broken;
        const char* rest;
    } cases[] = {
        {"Russian in RTF", "TfrxRichView PropData=\"" + richPropData(head + R"(\'ce\'f2\'f7\'b8\'f2 \'ee\'f0\'e3\'e0\'ed\'e8\'e7\'e0\'f6\'e8\'ff\par})") + "\"",
         widest[0] + 4.5, "органи-", "зация"},
        {"across formats in HTML tags", "TfrxMemoView AllowHTMLTags=\"True\" Text=\"Text &#60;b&#62;hyphen&#60;/b&#62;ation\"",
         widest[1] + 4.5, "hyphen-", "ation"},
        {"in a table's cell",
         "TfrxRichView PropData=\"" + richPropData(R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}\f0\fs20 \trowd\trgaph60\cellx)"
                                                   + QByteArray::number(qRound((widest[2] + 8.5) * 15))
                                                   + R"( \pard\intbl Notas informa\u231?\u245?es\cell\row})") + "\"",
         300, "informa-", "ções"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray layoutXml =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\">\n"
            "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">\n"
            "<TfrxReportTitle Name=\"Title\" Height=\"100\" Left=\"0\" Top=\"0\" Width=\"700\">\n<" + c.view
            + " Name=\"V\" Left=\"0\" Top=\"0\" Width=\"" + QByteArray::number(c.width) + "\" Height=\"90\" GapX=\"2\" GapY=\"1\" WordBreak=\"True\"/>\n"
              "</TfrxReportTitle>\n</TfrxReportPage>\n</TfrxReport>\n";
        Layout layout;
        layout.loadFromBytes(layoutXml);
        reporttest::MemoryProvider data;
        ReportEngine engine(layout, data);
        ASSERT_TRUE(engine.prepare()) << engine.errors().join(u'\n').toStdString();
        EXPECT_FALSE(engine.warnings().join(u'\n').contains(u"WordBreak"_s)) << engine.warnings().join(u'\n').toStdString();
        testsupport::TempDir dir;
        const QString file = dir.file(u"broken.pdf"_s);
        writePdf(engine.report(), file);
        const QList<reporttest::Word> words = reporttest::pageWords(file);
        const QRectF broken = reporttest::wordBox(words, QString::fromUtf8(c.broken)), rest = reporttest::wordBox(words, QString::fromUtf8(c.rest));
        EXPECT_GT(rest.top(), broken.bottom() - 1);   // the next line
        EXPECT_LE(broken.right(), c.width + 1);
    }
}

// A table in rich text goes to the word processors' exports as a table: each cell's paragraphs
// in a cell of its own, with the borders and shading the RTF gives (DOCX read back with unzip and
// xmllint, RTF with the reader of RTF).
TEST(RichTextViews, TablesGoToTheDocxAndRtfExportsAsTables) {
    RichReport r(kTableRtf);
    ASSERT_TRUE(r.prepared) << r.engine->errors().join(u'\n').toStdString();
    testsupport::TempDir dir;
    const auto into = [&](const QString& name) {
        ExportOptions o;
        o.fileName = name;
        o.defaultPath = dir.path();
        return o;
    };
    // The words of each cell, the cell's borders ("tlbr": the sides it has) and its shading.
    struct Cell {
        QString words, sides, shading;
    };
    const std::vector<Cell> expected = {{u"Item"_s, u"tlbr"_s, u"FFFF00"_s},
                                        {u"Alpha beta gamma delta epsilon zeta eta theta Second"_s, u"tlbr"_s, QString()},
                                        {u"Next"_s, u"tlbr"_s, QString()},
                                        {u"Below"_s, u"tlbr"_s, QString()}};
    auto simple = [](QString s) { return s.simplified(); };

    exportDocx(r.engine->report(), into(u"out.docx"_s));
    const QByteArray xml = reporttest::zipEntry(dir.file(u"out.docx"_s), u"word/document.xml"_s);
    EXPECT_EQ(reporttest::xmlProblems(xml), QString());
    std::vector<Cell> docx;
    static const QRegularExpression cellRe(u"<w:tc>(.*?)</w:tc>"_s), textRe(u"<w:t[^>]*>([^<]*)</w:t>"_s),
        shdRe(u"<w:shd [^>]*w:fill=\"([0-9A-F]+)\""_s);
    for (const QRegularExpressionMatch& m : cellRe.globalMatch(QString::fromUtf8(xml))) {
        const QString body = m.captured(1);
        Cell c;
        for (const QRegularExpressionMatch& t : textRe.globalMatch(body)) c.words += t.captured(1) + u' ';
        c.words = simple(c.words);
        if (c.words.isEmpty()) continue;
        for (const char* side : {"top", "left", "bottom", "right"})
            if (body.contains(u"<w:tcBorders>"_s) && body.contains(u"<w:"_s + QLatin1String(side) + u" w:val=\"single\""_s)) c.sides += QLatin1Char(side[0]);
        std::sort(c.sides.begin(), c.sides.end());
        c.shading = shdRe.match(body).captured(1);
        docx.push_back(c);
    }
    ASSERT_EQ(docx.size(), expected.size()) << xml.toStdString();
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].words.toStdString());
        QString sides = expected[i].sides;
        std::sort(sides.begin(), sides.end());
        EXPECT_EQ(docx[i].words, expected[i].words);
        EXPECT_EQ(docx[i].sides, sides);
        EXPECT_EQ(docx[i].shading, expected[i].shading);
    }

    exportRtf(r.engine->report(), into(u"out.rtf"_s));
    const RichDocument rtf = readRtf(dir.read(u"out.rtf"_s));
    std::vector<Cell> cells;
    for (const RichParagraph& row : rtf.paragraphs)
        for (const RichCell& cell : row.cells) {
            RichDocument one;
            one.paragraphs = cell.paragraphs;
            Cell c{simple(one.plainText()), QString(), cell.shading.isValid() ? cell.shading.name(QColor::HexRgb).mid(1).toUpper() : QString()};
            if (c.words.isEmpty()) continue;
            if (cell.top.width > 0) c.sides += u't';
            if (cell.left.width > 0) c.sides += u'l';
            if (cell.bottom.width > 0) c.sides += u'b';
            if (cell.rightBorder.width > 0) c.sides += u'r';
            cells.push_back(c);
        }
    ASSERT_EQ(cells.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].words.toStdString());
        EXPECT_EQ(cells[i].words, expected[i].words);
        EXPECT_EQ(cells[i].sides, expected[i].sides);
        EXPECT_EQ(cells[i].shading, expected[i].shading);
    }
}

namespace {

// Every side of a cell framed by a line of 1 px.
#define RTF_BOX R"(\clbrdrt\brdrs\brdrw15\clbrdrl\brdrs\brdrw15\clbrdrb\brdrs\brdrw15\clbrdrr\brdrs\brdrw15)"

// Two rows of cells 0-100, 100-200 and 200-300 px: the first row's first two merged across (the
// covered one holding a U+FFFF, as rich edit controls write it), its third merged down with the
// one below it and holding more lines than the two rows.
const QByteArray kMergedRtf =
    R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}\f0\fs20 \trowd\trgaph60\trleft0 )" RTF_BOX R"(\clmgf\cellx1500 )" RTF_BOX
    R"(\clmrg\cellx3000 )" RTF_BOX R"(\clvmgf\cellx4500 \pard\intbl Wide merged words\cell \u-1?\cell Tall one two three four five six seven eight\cell\row )"
    R"(\trowd\trgaph60\trleft0 )" RTF_BOX R"(\cellx1500 )" RTF_BOX R"(\cellx3000 )" RTF_BOX
    R"(\clvmrg\cellx4500 \pard\intbl Left\cell Mid\cell \cell\row\pard After\par})";

// A page's pixels at 96 dpi with the corner inside its 10 mm margins as origin, as the words
// of pageWords: whether a line of dark pixels runs there.
struct PagePixels {
    QImage image;
    double ox = mmToPixels(10), oy = mmToPixels(10);
    bool dark(int x, int y) const { return qGray(image.pixel(qRound(ox + x), qRound(oy + y))) < 100; }
    // A line down near x (within a pixel) from y0 to y1; one across near y from x0 to x1.
    bool lineDown(double x, double y0, double y1) const {
        for (int dx = -1; dx <= 1; ++dx) {
            bool all = true;
            for (int y = qRound(y0); y <= qRound(y1) && all; ++y) all = dark(qRound(x) + dx, y);
            if (all) return true;
        }
        return false;
    }
    bool lineAcross(double y, double x0, double x1) const {
        for (int dy = -1; dy <= 1; ++dy) {
            bool all = true;
            for (int x = qRound(x0); x <= qRound(x1) && all; ++x) all = dark(x, qRound(y) + dy);
            if (all) return true;
        }
        return false;
    }
};

PagePixels pdfPixels(const testsupport::TempDir& dir, const QString& pdf) {
    PagePixels p;
    const QString base = QFileInfo(pdf).completeBaseName() + u"-page"_s;
    EXPECT_EQ(reporttest::runTool(u"pdftoppm"_s, {u"-r"_s, u"96"_s, u"-png"_s, u"-singlefile"_s, pdf, dir.file(base)}).exitCode, 0);
    p.image = QImage(dir.file(base + u".png"_s));
    EXPECT_FALSE(p.image.isNull());
    return p;
}

}  // namespace

// Merged cells are one cell: text merged across wraps in the cells' width together, text merged
// down runs over the rows it reaches (the last of them growing for it), and one frame goes
// around each, with no border between the merged cells.
TEST(RichTextViews, MergedCellsAreOneCellInThePdf) {
    RichReport r(kMergedRtf);
    ASSERT_TRUE(r.prepared) << r.engine->errors().join(u'\n').toStdString();
    testsupport::TempDir dir;
    const QString file = dir.file(u"merged.pdf"_s);
    writePdf(r.engine->report(), file);
    const QList<reporttest::Word> words = reporttest::pageWords(file);
    const QRectF wide = reporttest::wordBox(words, u"Wide"_s), across = reporttest::wordBox(words, u"words"_s);
    EXPECT_NEAR(across.top(), wide.top(), 1);   // one line, past the first cell's right edge
    EXPECT_GT(across.right(), 102);
    const QRectF tall = reporttest::wordBox(words, u"Tall"_s), eight = reporttest::wordBox(words, u"eight"_s);
    const QRectF left = reporttest::wordBox(words, u"Left"_s), mid = reporttest::wordBox(words, u"Mid"_s);
    const QRectF after = reporttest::wordBox(words, u"After"_s);
    EXPECT_NEAR(tall.top(), wide.top(), 1);
    EXPECT_GE(tall.left(), 202);
    EXPECT_LT(left.top(), eight.top() - 1);   // the second row starts beside the merged cell's text
    EXPECT_NEAR(mid.top(), left.top(), 1);
    EXPECT_GT(after.top(), eight.bottom() - 1);   // the table ends below it

    const PagePixels page = pdfPixels(dir, file);
    // The text area starts at (2, 1): the cells' sides stand at 2, 102, 202 and 302. The line
    // between the rows runs across the first two columns, not across the merged-down cell.
    double between = -1;
    for (double y = wide.bottom() - 1; y <= left.top() + 1 && between < 0; y += 1)
        if (page.lineAcross(y, 4, 200)) between = y;
    ASSERT_GE(between, 0);
    EXPECT_FALSE(page.lineAcross(between, 207, 297));
    const double rowTop = wide.top(), tableBottom = after.top() - 2;
    EXPECT_TRUE(page.lineDown(202, rowTop, tableBottom - 1));        // the merged-down cell's left side
    EXPECT_TRUE(page.lineDown(302, rowTop, tableBottom - 1));        // and right side, over both rows
    EXPECT_FALSE(page.lineDown(102, rowTop + 1, between - 2));       // none inside the cell merged across
    EXPECT_TRUE(page.lineDown(102, between + 2, tableBottom - 1));   // the second row's cells are two
}

// Merged cells go to the word processors' exports as merged cells: one merged across spans the
// grid's columns (DOCX gridSpan; a cell as wide in RTF), one merged down is a first cell and
// cells below it that continue it (DOCX vMerge, RTF \clvmgf and \clvmrg). A table without
// borders or shading goes there as a table too, its cells without borders.
TEST(RichTextViews, MergedAndBorderlessTablesGoToTheDocxAndRtfExportsAsTables) {
    const QByteArray borderless = R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}\f0\fs20 \trowd\trgaph60\trleft0\cellx1500\cellx3000 )"
                                  R"(\pard\intbl Plain\cell Table\cell\row\pard After\par})";
    struct Cell {
        QString words, properties;   // the cell's words; DOCX: its tcPr, RTF: "across N px" and its merge
        bool borders = false;
    };
    const struct {
        const char* what;
        QByteArray rtf;
        std::vector<Cell> docx, rtfCells;   // the cells with words, then those merged down without
    } cases[] = {
        {"merged", kMergedRtf,
         {{u"Wide merged words"_s, u"<w:gridSpan w:val=\"2\"/>"_s, true},
          {u"Tall one two three four five six seven eight"_s, u"<w:vMerge w:val=\"restart\"/>"_s, true},
          {u"Left"_s, QString(), true}, {u"Mid"_s, QString(), true}, {QString(), u"<w:vMerge/>"_s, true}},
         {{u"Wide merged words"_s, u"200"_s, true}, {u"Tall one two three four five six seven eight"_s, u"100 first"_s, true},
          {u"Left"_s, u"100"_s, true}, {u"Mid"_s, u"100"_s, true}, {QString(), u"100 next"_s, true}}},
        {"without borders", borderless,
         {{u"Plain"_s, QString(), false}, {u"Table"_s, QString(), false}},
         {{u"Plain"_s, u"100"_s, false}, {u"Table"_s, u"100"_s, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RichReport r(c.rtf);
        ASSERT_TRUE(r.prepared) << r.engine->errors().join(u'\n').toStdString();
        testsupport::TempDir dir;
        ExportOptions o;
        o.defaultPath = dir.path();
        o.fileName = u"out.docx"_s;
        const QByteArray xml = docxDocument(r.engine->report(), o);
        // The cells with words or merged down, with what of their properties the case looks at.
        std::vector<Cell> docx;
        static const QRegularExpression cellRe(u"<w:tc>(.*?)</w:tc>"_s), textRe(u"<w:t[^>]*>([^<]*)</w:t>"_s),
            mergeRe(u"<w:(gridSpan w:val=\"[0-9]+\"|vMerge[^>]*)/>"_s);
        for (const QRegularExpressionMatch& m : cellRe.globalMatch(QString::fromUtf8(xml))) {
            const QString body = m.captured(1);
            Cell cell;
            for (const QRegularExpressionMatch& t : textRe.globalMatch(body)) cell.words += t.captured(1) + u' ';
            cell.words = cell.words.simplified();
            for (const QRegularExpressionMatch& p : mergeRe.globalMatch(body)) cell.properties += p.captured(0);
            cell.borders = body.contains(u"w:val=\"single\""_s);
            if (!cell.words.isEmpty() || cell.properties.contains(u"vMerge"_s)) docx.push_back(cell);
        }
        ASSERT_EQ(docx.size(), c.docx.size()) << xml.toStdString();
        for (size_t i = 0; i < docx.size(); ++i) {
            EXPECT_EQ(docx[i].words, c.docx[i].words);
            EXPECT_EQ(docx[i].properties, c.docx[i].properties) << docx[i].words.toStdString();
            EXPECT_EQ(docx[i].borders, c.docx[i].borders) << docx[i].words.toStdString();
        }

        o.fileName = u"out.rtf"_s;
        exportRtf(r.engine->report(), o);
        const RichDocument rtf = readRtf(dir.read(u"out.rtf"_s));
        std::vector<Cell> cells;
        for (const RichParagraph& row : rtf.paragraphs) {
            double left = row.rowLeft;
            for (const RichCell& cell : row.cells) {
                RichDocument one;
                one.paragraphs = cell.paragraphs;
                Cell got{one.plainText().simplified(), QString::number(qRound(cell.right - left)),
                         cell.top.width > 0 || cell.left.width > 0 || cell.rightBorder.width > 0};
                if (cell.vMerge == RichMerge::First) got.properties += u" first"_s;
                if (cell.vMerge == RichMerge::Next) got.properties += u" next"_s;
                left = cell.right;
                if (!got.words.isEmpty() || cell.vMerge == RichMerge::Next) cells.push_back(got);
            }
        }
        ASSERT_EQ(cells.size(), c.rtfCells.size());
        for (size_t i = 0; i < cells.size(); ++i) {
            EXPECT_EQ(cells[i].words, c.rtfCells[i].words);
            EXPECT_EQ(cells[i].properties, c.rtfCells[i].properties) << cells[i].words.toStdString();
            EXPECT_EQ(cells[i].borders, c.rtfCells[i].borders) << cells[i].words.toStdString();
        }
    }
}

// An empty cell of a rich-text table is a cell of the exported table in its place, with its
// borders and width: in the middle of a row, at its end and at its start (DOCX read with
// xmllint, RTF with the reader of RTF). Each row's framed cells are listed with their words and
// widths.
TEST(RichTextViews, EmptyCellsStayCellsInTheDocxAndRtfExports) {
    const QByteArray rtf = R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}\f0\fs20 )"
        R"(\trowd\trgaph60\trleft0 )" RTF_BOX R"(\cellx1500 )" RTF_BOX R"(\cellx3000 )" RTF_BOX R"(\cellx4500 \pard\intbl Alpha\cell\cell Gamma\cell\row )"
        R"(\trowd\trgaph60\trleft0 )" RTF_BOX R"(\cellx1500 )" RTF_BOX R"(\cellx3000 )" RTF_BOX R"(\cellx4500 \pard\intbl Delta\cell Epsilon\cell\cell\row )"
        R"(\trowd\trgaph60\trleft0 )" RTF_BOX R"(\cellx1500 )" RTF_BOX R"(\cellx3000 )" RTF_BOX R"(\cellx4500 \pard\intbl\cell Eta\cell Theta\cell\row )"
        R"(\pard After\par})";
    const QStringList expected = {u"Alpha|-|Gamma"_s, u"Delta|Epsilon|-"_s, u"-|Eta|Theta"_s};
    RichReport r(rtf);
    ASSERT_TRUE(r.prepared) << r.engine->errors().join(u'\n').toStdString();
    testsupport::TempDir dir;
    ExportOptions o;
    o.defaultPath = dir.path();

    o.fileName = u"out.docx"_s;
    const QByteArray xml = docxDocument(r.engine->report(), o);
    const auto xpath = [&](const QString& expression) { return reporttest::xpath(xml, expression); };
    // The framed cells of each row that has any: their words ("-" for none), and 1500 twips wide.
    const int rows = xpath(u"count(//*[local-name()='tr'])"_s).toInt();
    QStringList docx;
    for (int row = 1; row <= rows; ++row) {
        const QString cells = u"(//*[local-name()='tr'])[%1]/*[local-name()='tc'][*[local-name()='tcPr']/*[local-name()='tcBorders']]"_s.arg(row);
        const int count = xpath(u"count(%1)"_s.arg(cells)).toInt();
        if (count == 0) continue;
        QStringList words;
        for (int c = 1; c <= count; ++c) {
            const QString cell = u"(%1)[%2]"_s.arg(cells).arg(c);
            const QString text = xpath(u"string(%1)"_s.arg(cell)).simplified();
            words << (text.isEmpty() ? u"-"_s : text);
            EXPECT_EQ(xpath(u"string(%1/*[local-name()='tcPr']/*[local-name()='tcW']/@*[local-name()='w'])"_s.arg(cell)), u"1500"_s)
                << row << " " << c;
        }
        docx << words.join(u'|');
    }
    EXPECT_EQ(docx, expected) << xml.toStdString();

    o.fileName = u"out.rtf"_s;
    exportRtf(r.engine->report(), o);
    const RichDocument read = readRtf(dir.read(u"out.rtf"_s));
    QStringList rtfRows;
    for (const RichParagraph& row : read.paragraphs) {
        QStringList words;
        double left = row.rowLeft;
        for (const RichCell& cell : row.cells) {
            const bool framed = cell.top.width > 0 && cell.left.width > 0 && cell.bottom.width > 0 && cell.rightBorder.width > 0;
            RichDocument one;
            one.paragraphs = cell.paragraphs;
            const QString text = one.plainText().simplified();
            if (framed) {
                words << (text.isEmpty() ? u"-"_s : text);
                EXPECT_NEAR(cell.right - left, 100, 0.5) << text.toStdString();
            }
            left = cell.right;
        }
        if (!words.isEmpty()) rtfRows << words.join(u'|');
    }
    EXPECT_EQ(rtfRows, expected);
}

// A table nested in a cell (Word's \itap2, \nestcell, and \nestrow in \nesttableprops) is a table
// inside that cell: its cells side by side at their own edges, in by their gaps, with their
// borders and their shading over the cell's, its rows one below the other, between the cell's
// paragraphs before and after it.
TEST(RichTextViews, NestedTablesAreTablesInsideTheirCell) {
    const QByteArray nestedRow = R"({\*\nesttableprops\trowd\trgaph60\trleft0 )" RTF_BOX R"(\clcbpat2\cellx1200 )" RTF_BOX
                                 R"(\cellx2400\nestrow}{\nonesttables\par})";
    const QByteArray rtf = R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}{\colortbl;\red255\green255\blue0;\red0\green255\blue255;}\f0\fs20 )"
                           R"(\trowd\trgaph60\trleft0 )" RTF_BOX R"(\clcbpat1\cellx3000 )" RTF_BOX
                           R"(\cellx4500 \pard\intbl\itap1 Outer\par \pard\intbl\itap2 Aa\nestcell Bb\nestcell )" + nestedRow
                           + R"(\pard\intbl\itap2 Cc\nestcell Dd\nestcell )" + nestedRow + R"(\pard\intbl\itap1 Tail\cell Right\cell\row\pard After\par})";
    const RichDocument doc = readRtf(rtf);
    ASSERT_FALSE(doc.paragraphs.empty());
    ASSERT_EQ(doc.paragraphs[0].cells.size(), 2u);
    const std::vector<RichParagraph>& cell = doc.paragraphs[0].cells[0].paragraphs;
    ASSERT_EQ(cell.size(), 4u);   // Outer, the nested table's two rows, Tail
    EXPECT_EQ(cell[1].cells.size(), 2u);
    EXPECT_EQ(cell[2].cells.size(), 2u);

    RichReport r(rtf);
    ASSERT_TRUE(r.prepared) << r.engine->errors().join(u'\n').toStdString();
    testsupport::TempDir dir;
    const QString file = dir.file(u"nested.pdf"_s);
    writePdf(r.engine->report(), file);
    const QList<reporttest::Word> words = reporttest::pageWords(file);
    const QRectF outer = reporttest::wordBox(words, u"Outer"_s), a = reporttest::wordBox(words, u"Aa"_s), b = reporttest::wordBox(words, u"Bb"_s);
    const QRectF c = reporttest::wordBox(words, u"Cc"_s), d = reporttest::wordBox(words, u"Dd"_s);
    const QRectF tail = reporttest::wordBox(words, u"Tail"_s), right = reporttest::wordBox(words, u"Right"_s);
    // The text area starts at (2, 1), the outer cell's text 4 px in, each nested cell's 4 px in from its side.
    EXPECT_NEAR(outer.left(), 6, 1.5);
    EXPECT_NEAR(a.left(), 10, 1.5);
    EXPECT_NEAR(b.left(), 90, 1.5);
    EXPECT_NEAR(b.top(), a.top(), 1);
    EXPECT_GT(a.top(), outer.bottom() - 1);
    EXPECT_NEAR(c.left(), 10, 1.5);
    EXPECT_NEAR(d.left(), 90, 1.5);
    EXPECT_GT(c.top(), a.bottom() - 1);
    EXPECT_GT(tail.top(), c.bottom() - 1);
    EXPECT_NEAR(right.left(), 206, 1.5);
    EXPECT_NEAR(right.top(), outer.top(), 1);
    // The nested table's borders: its sides at 6, 86 and 166 px, from its first row to its last.
    const PagePixels page = pdfPixels(dir, file);
    for (double x : {6.0, 86.0, 166.0}) {
        SCOPED_TRACE(x);
        EXPECT_TRUE(page.lineDown(x, a.center().y(), c.center().y()));
    }
    // The outer cell is shaded yellow, the nested table's first cells cyan over it.
    const QColor outerShade = page.image.pixelColor(qRound(page.ox + 150), qRound(page.oy + a.center().y()));
    const QColor innerShade = page.image.pixelColor(qRound(page.ox + 70), qRound(page.oy + a.center().y()));
    EXPECT_GT(outerShade.red(), 200);
    EXPECT_LT(outerShade.blue(), 80);
    EXPECT_LT(innerShade.red(), 80);
    EXPECT_GT(innerShade.blue(), 200);
    // The word processors' exports write the nested table as a table inside its cell: DOCX a
    // w:tbl in the w:tc, between the cell's paragraphs (a cell ends with one), RTF rows of
    // depth 2 that read back as the cell's rows.
    ExportOptions o;
    o.defaultPath = dir.path();
    o.fileName = u"nested.docx"_s;
    const QByteArray xml = docxDocument(r.engine->report(), o);
    const auto xpath = [&](const QString& expression) { return reporttest::xpath(xml, expression); };
    const QString tc = u"//*[local-name()='tc']"_s, tbl = u"/*[local-name()='tbl']"_s;
    EXPECT_EQ(xpath(u"count("_s + tc + tbl + u")"_s), u"1"_s);
    // The nested rows with words, their cells' words (gap cells empty), and the outer cell's paragraphs around them.
    QStringList nestedRows;
    for (int i = 1; i <= 2; ++i) {
        const QString row = u"("_s + tc + tbl + u"/*[local-name()='tr'][normalize-space(.)!=''])["_s + QString::number(i) + u"]"_s;
        QString words;
        const int cells = xpath(u"count("_s + row + u"/*[local-name()='tc'])"_s).toInt();
        for (int k = 1; k <= cells; ++k) words += xpath(u"string("_s + row + u"/*[local-name()='tc']["_s + QString::number(k) + u"])"_s) + u'|';
        nestedRows << words;
    }
    EXPECT_EQ(nestedRows, QStringList({u"|Aa|Bb||"_s, u"|Cc|Dd||"_s}));
    const QString holder = u"("_s + tc + u"[*[local-name()='tbl']])[1]"_s;
    EXPECT_EQ(xpath(u"string("_s + holder + u"/*[local-name()='p'][1])"_s), u"Outer"_s);
    EXPECT_EQ(xpath(u"string("_s + holder + u"/*[local-name()='tbl']/following-sibling::*[local-name()='p'][1])"_s), u"Tail"_s);
    EXPECT_EQ(xpath(u"local-name("_s + holder + u"/*[last()])"_s), u"p"_s);   // a cell ends with a paragraph
    EXPECT_EQ(xpath(u"count("_s + tc + u"[not(.//*[local-name()='tbl'])][normalize-space(.)='Right'])"_s), u"1"_s);

    o.fileName = u"nested.rtf"_s;
    exportRtf(r.engine->report(), o);
    const RichDocument back = readRtf(dir.read(u"nested.rtf"_s));
    // The row holding the outer cell, and in that cell the nested table's rows with words.
    const RichCell* outerCell = nullptr;
    QString rightWords;
    for (const RichParagraph& row : back.paragraphs)
        for (const RichCell& cell : row.cells) {
            RichDocument one;
            one.paragraphs = cell.paragraphs;
            if (one.plainText().contains(u"Outer"_s)) outerCell = &cell;
            if (one.plainText().contains(u"Right"_s)) rightWords = one.plainText().simplified();
        }
    ASSERT_NE(outerCell, nullptr);
    EXPECT_EQ(rightWords, u"Right"_s);
    QStringList texts, rows;
    for (const RichParagraph& p : outerCell->paragraphs) {
        if (p.cells.empty()) {
            RichDocument one;
            one.paragraphs = {p};
            if (!one.plainText().simplified().isEmpty()) texts << one.plainText().simplified();
            continue;
        }
        QString row;
        for (const RichCell& cell : p.cells) {
            RichDocument one;
            one.paragraphs = cell.paragraphs;
            row += one.plainText().simplified() + u'@' + QString::number(qRound(cell.right)) + u'|';
        }
        if (row.contains(QRegularExpression(u"[a-z]"_s))) rows << row;
        if (texts.isEmpty() || texts.back() != u"(row)"_s) texts << u"(row)"_s;
    }
    // Its cells at their places in the outer cell: a gap, two cells of 80 px, a gap to the outer cell's right.
    EXPECT_EQ(rows, QStringList({u"@4|Aa@84|Bb@164|@200|"_s, u"@4|Cc@84|Dd@164|@200|"_s}));
    EXPECT_EQ(texts, QStringList({u"Outer"_s, u"(row)"_s, u"Tail"_s}));
}

// A turned rich-text view turns its table's borders and shading and its pictures with its text:
// a view of 100 x 300 px turned by a quarter lays its text out level in 300 x 100 px around the
// same centre, so its cell of 150 x 40 px at the text's corner stands at 0-40 across and
// 150-300 down, and the blue picture of 20 x 10 px in the line below the table at 40-50 across
// and 280-300 down.
TEST(RichTextViews, TurnedViewsTurnTheirTablesAndPictures) {
    QImage blue(20, 10, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    blue.save(&buffer, "PNG");
    const QByteArray rtf = R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}{\colortbl;\red255\green255\blue0;}\f0\fs20 \trowd\trgaph60\trleft0\trrh-600 )" RTF_BOX
                           R"(\clcbpat1\cellx2250 \pard\intbl Cell\cell\row\pard {\pict\pngblip\picw20\pich10\picwgoal300\pichgoal150 )"
                           + png.toHex() + R"(}\par})";
    const QByteArray layoutXml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\">\n"
        "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">\n"
        "<TfrxReportTitle Name=\"Title\" Height=\"320\" Left=\"0\" Top=\"0\" Width=\"700\">\n"
        "<TfrxRichView Name=\"Rich1\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"300\" GapX=\"0\" GapY=\"0\" Rotation=\"90\" PropData=\"" + richPropData(rtf) + "\"/>\n"
        "</TfrxReportTitle>\n</TfrxReportPage>\n</TfrxReport>\n";
    Layout layout;
    layout.loadFromBytes(layoutXml);
    reporttest::MemoryProvider data;
    ReportEngine engine(layout, data);
    ASSERT_TRUE(engine.prepare()) << engine.errors().join(u'\n').toStdString();
    testsupport::TempDir dir;
    const QString file = dir.file(u"turned.pdf"_s);
    writePdf(engine.report(), file);
    const PagePixels page = pdfPixels(dir, file);
    EXPECT_TRUE(page.lineDown(0, 155, 295));
    EXPECT_TRUE(page.lineDown(40, 155, 295));
    EXPECT_TRUE(page.lineAcross(150, 3, 37));
    EXPECT_TRUE(page.lineAcross(300, 3, 37));
    const QColor shaded = page.image.pixelColor(qRound(page.ox + 30), qRound(page.oy + 170));
    EXPECT_GT(shaded.red(), 200);
    EXPECT_GT(shaded.green(), 200);
    EXPECT_LT(shaded.blue(), 80);
    const QColor picture = page.image.pixelColor(qRound(page.ox + 45), qRound(page.oy + 290));
    EXPECT_LT(picture.red(), 80);
    EXPECT_GT(picture.blue(), 200);
    // Nothing stays where the level text would have put it: below the view's box, right of it.
    EXPECT_FALSE(page.lineAcross(140, 3, 48));
    EXPECT_EQ(page.image.pixelColor(qRound(page.ox + 30), qRound(page.oy + 120)), QColor(Qt::white));

    // The DOCX and RTF place the picture, turned, where the PDF draws it, inside the view's box:
    // a shape turned about its centre, placed by its box before turning.
    ExportOptions o;
    o.defaultPath = dir.path();
    o.fileName = u"turned.docx"_s;
    exportDocx(engine.report(), o);
    const QString xml = QString::fromUtf8(reporttest::zipEntry(dir.file(o.fileName), u"word/document.xml"_s));
    static const QRegularExpression anchorRe(u"<wp:anchor (?:(?!</wp:anchor>).)*</wp:anchor>"_s),
        placeRe(u"<wp:posOffset>(-?\\d+)</wp:posOffset></wp:positionH><wp:positionV[^>]*><wp:posOffset>(-?\\d+)</wp:posOffset>"
                "</wp:positionV><wp:extent cx=\"(\\d+)\" cy=\"(\\d+)\"/>"_s),
        rotRe(u"<a:xfrm rot=\"(\\d+)\">"_s);
    QRectF docxBox;
    QString rot;
    for (const QRegularExpressionMatch& m : anchorRe.globalMatch(xml)) {
        if (!m.captured().contains(u"<pic:pic>"_s)) continue;
        const QRegularExpressionMatch place = placeRe.match(m.captured());
        ASSERT_TRUE(place.hasMatch());
        docxBox = QRectF(place.captured(1).toDouble(), place.captured(2).toDouble(), place.captured(3).toDouble(), place.captured(4).toDouble());
        docxBox = QRectF(docxBox.topLeft() / 9525, docxBox.size() / 9525);
        rot = rotRe.match(m.captured()).captured(1);
    }
    EXPECT_EQ(rot, u"16200000"_s);
    // Turned a quarter, the box's sides swap about its centre.
    QRectF shown(0, 0, docxBox.height(), docxBox.width());
    shown.moveCenter(docxBox.center());
    const QRectF view(page.ox, page.oy, 100, 300);
    EXPECT_TRUE(shown.contains(QPointF(page.ox + 45, page.oy + 290))) << shown.x() << ' ' << shown.y();
    EXPECT_TRUE(view.adjusted(-0.5, -0.5, 0.5, 0.5).contains(shown)) << shown.x() << ' ' << shown.y();

    o.fileName = u"turned.rtf"_s;
    exportRtf(engine.report(), o);
    const QString rtfText = QString::fromLatin1(dir.read(o.fileName));
    static const QRegularExpression shapeRe(u"\\\\shpleft(\\d+)\\\\shptop(\\d+)\\\\shpright(\\d+)\\\\shpbottom(\\d+)[^{]*"
                                            "\\{\\\\sp\\{\\\\sn shapeType\\}\\{\\\\sv 75\\}\\}.*?\\{\\\\sp\\{\\\\sn rotation\\}\\{\\\\sv (\\d+)\\}\\}"_s);
    const QRegularExpressionMatch shape = shapeRe.match(rtfText);
    ASSERT_TRUE(shape.hasMatch());
    EXPECT_EQ(shape.captured(5), u"17694720"_s);
    const QRectF rtfBox = QRectF(QPointF(shape.captured(1).toDouble(), shape.captured(2).toDouble()),
                                 QPointF(shape.captured(3).toDouble(), shape.captured(4).toDouble()));
    EXPECT_NEAR(rtfBox.center().x() / 15, docxBox.center().x(), 0.1);
    EXPECT_NEAR(rtfBox.center().y() / 15, docxBox.center().y(), 0.1);
    EXPECT_NEAR(rtfBox.width() / 15, docxBox.width(), 0.1);
}

namespace {

// The string an XPath expression gives for an XML file.
QString xpathOf(const QString& file, const QString& expression) {
    return QString::fromUtf8(reporttest::run(u"xmllint"_s, {u"--xpath"_s, expression, file}).out).trimmed();
}

}  // namespace

// A turned rich-text view is turned in the file exports that can turn text: in the DOCX one text
// box holds its paragraphs and table, its text running up or down for quarter turns and the box
// turned for other angles; each HTML piece turns about the view's centre; in the RTF one text
// box holds it, its text flowing up or down, or the box turned.
TEST(RichTextViews, TurnedViewsTurnInTheDocxHtmlAndRtf) {
    struct Case {
        int rotation;
        QString vert, rot;          // the DOCX text box's text direction and shape rotation
        QByteArray rtfTurn;         // what the RTF text box says of its turn
    };
    const std::vector<Case> cases = {{90, u"vert270"_s, QString(), "{\\sp{\\sn txflTextFlow}{\\sv 2}}"},
                                     {270, u"vert"_s, QString(), "{\\sp{\\sn txflTextFlow}{\\sv 1}}"},
                                     {30, u"horz"_s, u"19800000"_s, "{\\sp{\\sn rotation}{\\sv 21626880}}"}};
    const QString words = u"Item Alpha beta gamma delta epsilon zeta eta theta Second Next Below After"_s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        // A view of 300 by 260 px whose turned box stays on the paper at any angle.
        const QByteArray layoutXml =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\">\n"
            "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">\n"
            "<TfrxReportTitle Name=\"Title\" Height=\"450\" Left=\"0\" Top=\"0\" Width=\"700\">\n"
            "<TfrxRichView Name=\"Rich1\" Left=\"100\" Top=\"150\" Width=\"300\" Height=\"260\" GapX=\"2\" GapY=\"1\" Rotation=\""
            + QByteArray::number(c.rotation) + "\" PropData=\"" + richPropData(kTableRtf) + "\"/>\n"
            "</TfrxReportTitle>\n</TfrxReportPage>\n</TfrxReport>\n";
        Layout layout;
        layout.loadFromBytes(layoutXml);
        reporttest::MemoryProvider data;
        ReportEngine engine(layout, data);
        ASSERT_TRUE(engine.prepare()) << engine.errors().join(u'\n').toStdString();
        testsupport::TempDir dir;
        ExportOptions o;
        o.defaultPath = dir.path();

        o.fileName = u"out.docx"_s;
        const QByteArray xml = docxDocument(engine.report(), o);
        const QString docXml = dir.file(u"document.xml"_s);
        {
            QFile f(docXml);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(xml);
        }
        // The text box holding the last paragraph holds the table and every word, in order.
        const QString box = u"//*[local-name()='wsp'][.//*[local-name()='t'][.='After']]"_s;
        EXPECT_EQ(xpathOf(docXml, u"count(%1)"_s.arg(box)), u"1"_s);
        EXPECT_EQ(xpathOf(docXml, u"count(%1//*[local-name()='tbl'][.//*[local-name()='t'][.='Item']])"_s.arg(box)), u"1"_s);
        EXPECT_EQ(xpathOf(docXml, u"string(%1/*[local-name()='bodyPr']/@vert)"_s.arg(box)), c.vert);
        EXPECT_EQ(xpathOf(docXml, u"string(%1/*[local-name()='spPr']/*[local-name()='xfrm']/@rot)"_s.arg(box)), c.rot);
        QString boxWords;
        for (const QString& t : xpathOf(docXml, u"%1//*[local-name()='t']/text()"_s.arg(box)).split(u'\n')) boxWords += t + u' ';
        EXPECT_EQ(boxWords.simplified(), words);

        // Every HTML piece of the view turns about the view's centre.
        o.fileName = u"out.html"_s;
        exportHtml(engine.report(), o);
        const QString html = QString::fromUtf8(dir.read(u"out.html"_s));
        const QPointF centre(mmToPixels(10) + 250, mmToPixels(10) + 280);
        static const QRegularExpression divRe(u"<div class=\"t\" style=\"left:([-0-9.]+)px;top:([-0-9.]+)px;[^\"]*?transform-origin:([-0-9.]+)px ([-0-9.]+)px;"
                                              "transform:rotate\\((-?\\d+)deg\\);[^\"]*\">(\\w+)"_s);
        QStringList turned;
        for (const QRegularExpressionMatch& m : divRe.globalMatch(html)) {
            SCOPED_TRACE(m.captured(6).toStdString());
            EXPECT_NEAR(m.captured(1).toDouble() + m.captured(3).toDouble(), centre.x(), 0.02);
            EXPECT_NEAR(m.captured(2).toDouble() + m.captured(4).toDouble(), centre.y(), 0.02);
            EXPECT_EQ(m.captured(5).toInt(), -c.rotation);
            turned << m.captured(6);
        }
        for (const char* word : {"Item", "Alpha", "Below", "After"}) EXPECT_TRUE(turned.contains(QLatin1String(word))) << word;

        // The RTF: a text box whose text holds the table and the words, with its turn.
        o.fileName = u"out.rtf"_s;
        exportRtf(engine.report(), o);
        const QByteArray rtf = dir.read(u"out.rtf"_s);
        const qsizetype after = rtf.indexOf("After");
        const qsizetype shape = rtf.lastIndexOf("{\\shp{", after);
        if (shape < 0) {
            ADD_FAILURE() << "No text box holds the words.";
            continue;
        }
        const QByteArray shp = rtf.mid(shape, after - shape);
        EXPECT_TRUE(shp.contains(c.rtfTurn)) << shp.toStdString();
        EXPECT_TRUE(shp.contains("{\\shptxt ")) << shp.toStdString();
        EXPECT_TRUE(shp.contains("\\trowd")) << shp.toStdString();
        EXPECT_TRUE(shp.contains("Item")) << shp.toStdString();
        EXPECT_TRUE(shp.contains("Below")) << shp.toStdString();
    }
}

// A line of rich text whose runs touch (a bold word between plain ones) goes to the word
// processors' exports as one paragraph of runs, each run right after the one before it: as a
// table row of cells as wide as the runs, an office program clipped the words (DOCX read with
// xmllint, RTF with the reader of RTF).
TEST(RichTextViews, TouchingRunsStayOneParagraphInTheDocxAndRtfExports) {
    RichReport r(R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}\f0\fs20 Plain {\b Bold} plain and {\b Strong} end\par})");
    ASSERT_TRUE(r.prepared) << r.engine->errors().join(u'\n').toStdString();
    testsupport::TempDir dir;
    ExportOptions o;
    o.defaultPath = dir.path();

    o.fileName = u"out.docx"_s;
    const QByteArray xml = docxDocument(r.engine->report(), o);
    const auto xpath = [&](const QString& expression) { return reporttest::xpath(xml, expression); };
    const QString line = u"//*[local-name()='p'][.//*[local-name()='t']='Bold']"_s;
    EXPECT_EQ(xpath(u"count(//*[local-name()='tbl'])"_s), u"0"_s) << xml.toStdString();
    EXPECT_EQ(xpath(u"string(%1)"_s.arg(line)), u"Plain Bold plain and Strong end"_s);
    EXPECT_EQ(xpath(u"count(%1/*[local-name()='r'][*[local-name()='rPr']/*[local-name()='b']])"_s.arg(line)), u"2"_s);
    EXPECT_EQ(xpath(u"count(%1//*[local-name()='tab'])"_s.arg(line)), u"0"_s);

    o.fileName = u"out.rtf"_s;
    exportRtf(r.engine->report(), o);
    const RichDocument rtf = readRtf(dir.read(u"out.rtf"_s));
    QStringList lines;
    for (const RichParagraph& p : rtf.paragraphs) {
        EXPECT_TRUE(p.cells.empty());
        QStringList runs;
        for (const RichRun& run : p.runs)
            if (!run.text.isEmpty()) runs << (run.font.bold ? u"*"_s + run.text + u"*"_s : run.text);
        if (!runs.isEmpty()) lines << runs.join(u'|');
    }
    EXPECT_EQ(lines, QStringList{u"Plain |*Bold*| plain and |*Strong*| end"_s});
}
