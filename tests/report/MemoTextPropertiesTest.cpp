// How a memo's text properties change the text printed: words hyphenated where they do not fit
// (WordBreak), a dot-matrix memo's text cut at its box or running on past it
// (TruncOutboundText), extra space between characters (CharSpacing), and the outputs a memo
// shows in (Visibility, Printable), justified paragraphs and older layouts' ParagraphGap,
// Underlines and BrushStyle. Each layout is prepared, and read back from its prepared pages or
// from the PDF written from them.
#include "PdfTools.h"
#include "PreparedLayoutTest.h"
#include "export/TextExport.h"
#include "pages/TextLayout.h"
#include "preview/ReportPrint.h"
#include "render/PageRenderer.h"
#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QPrinter>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

using namespace rpt;
using namespace Qt::StringLiterals;

namespace {

// A report of one page (a dot-matrix page with dotMatrix) whose title band holds the memos given.
QByteArray titleReport(const QString& memos, bool dotMatrix = false) {
    const QString page = dotMatrix ? u"TfrxDMPPage"_s : u"TfrxReportPage"_s;
    return (u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\""_s
            + (dotMatrix ? u" DotMatrixReport=\"True\""_s : QString()) + u">\n<"_s + page
            + u" Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">\n"
              "<TfrxReportTitle Name=\"Title\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"200\">\n"_s
            + memos + u"</TfrxReportTitle>\n</"_s + page + u">\n</TfrxReport>\n"_s).toUtf8();
}

QString memo(const QString& name, double left, double top, double width, double height, const QString& text, const QString& attrs) {
    return u"<TfrxMemoView Name=\"%1\" Left=\"%2\" Top=\"%3\" Width=\"%4\" Height=\"%5\" Font.Name=\"Arial\" Font.Height=\"-13\" "
           "Font.Color=\"0\" Font.Style=\"0\" Text=\"%6\" %7/>\n"_s
        .arg(name).arg(left).arg(top).arg(width).arg(height).arg(text, attrs);
}

TextFont arial13() {
    TextFont f;
    f.family = u"Arial"_s;
    f.pixelSize = 13;
    return f;
}

// The text lines pdftotext reads from the file, blank ones left out.
QStringList pdfLines(const QString& pdf) {
    QStringList out;
    for (const QString& line : reporttest::pdfText(pdf).split(u'\n'))
        if (!line.trimmed().isEmpty()) out << line.trimmed();
    return out;
}

}  // namespace

class MemoTextPropertiesTest : public reporttest::PreparedLayoutTest {};

// WordBreak: a word that does not fit the rest of its line is broken at a hyphenation point of
// its language, the hyphen drawn at the line's end; a word wider than the memo too. The memo is
// as wide as the first line it should give (its gaps and half a pixel included).
TEST_F(MemoTextPropertiesTest, WordBreakHyphenatesWordsInTheirLanguage) {
    const struct {
        const char* language;
        const char* text;
        QStringList lines;
        const char* widest;   // the widest line the memo must hold
    } cases[] = {
        {"Russian", "Отчёт организация", {u"Отчёт органи-"_s, u"зация"_s}, "Отчёт органи-"},
        {"Portuguese (ç, õ)", "Notas informações", {u"Notas informa-"_s, u"ções"_s}, "Notas informa-"},
        {"English", "Text hyphenation", {u"Text hyphen-"_s, u"ation"_s}, "Text hyphen-"},
        {"Spanish (ñ)", "Año proveedor", {u"Año provee-"_s, u"dor"_s}, "Año provee-"},
        {"a word wider than the memo", "переносов", {u"пере-"_s, u"носов"_s}, "носов"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        const double width = qMax(textWidth(arial13(), QString::fromUtf8(c.widest)), textWidth(arial13(), c.lines[0])) + 4.5;
        ASSERT_TRUE(prepare(titleReport(memo(u"M"_s, 0, 0, width, 100, QString::fromUtf8(c.text), u"WordBreak=\"True\""_s))))
            << errorText().toStdString();
        EXPECT_EQ(pdfLines(pdf()), c.lines);
        // The exports write the lines as laid out, hyphens and all.
        EXPECT_TRUE(reportAsText(report_).contains(c.lines[0])) << reportAsText(report_).toStdString();
        EXPECT_FALSE(warnings_.join(u'\n').contains(u"WordBreak"_s)) << warnings_.join(u'\n').toStdString();
    }
}

// TruncOutboundText (dot-matrix memos, True by default): the text is cut at the memo's box, in
// the printer's character grid as in PDF; False lets it run on past the box, across and down.
TEST_F(MemoTextPropertiesTest, DotMatrixTextIsCutAtItsBoxUnlessTruncOutboundTextIsFalse) {
    const double cell = kDotMatrixCharWidth;
    const struct {
        const char* what;
        const char* text;
        const char* attrs;
        QStringList rows;     // the character grid's rows, from the memo's column on
        const char* inPdf;    // what the PDF shows of the text
        const char* notInPdf; // and what it does not
    } cases[] = {
        {"a line wider than the memo, cut", "ABCDEFGHIJ", "WordWrap=\"False\"", {u"ABCDE"_s}, "ABCDE", "ABCDEFGHIJ"},
        {"a line wider than the memo, running on", "ABCDEFGHIJ", "WordWrap=\"False\" TruncOutboundText=\"False\"",
         {u"ABCDEFGHIJ"_s}, "ABCDEFGHIJ", ""},
        {"more lines than the memo holds, cut", "ABC DEF", "", {u"ABC"_s}, "ABC", "DEF"},
        {"more lines than the memo holds, running on", "ABC DEF", "TruncOutboundText=\"False\"", {u"ABC"_s, u"DEF"_s}, "DEF", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString m = u"<TfrxDMPMemoView Name=\"M\" Left=\"%1\" Top=\"0\" Width=\"%2\" Height=\"17\" Text=\"%3\" %4/>\n"_s
                              .arg(10 * cell).arg(5 * cell).arg(QString::fromUtf8(c.text), QString::fromUtf8(c.attrs));
        ASSERT_TRUE(prepare(titleReport(m, true))) << errorText().toStdString();
        QStringList rows;
        for (const QString& row : reportAsText(report_).split(u"\r\n"_s))
            if (!row.trimmed().isEmpty()) rows << row;
        const QString margin(int(std::floor(mmToPixels(10) / cell + 0.5)) + 10, u' ');
        QStringList expected;
        for (const QString& row : c.rows) expected << margin + row;
        EXPECT_EQ(rows, expected);
        const QString text = reporttest::pdfText(pdf());
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.inPdf))) << text.toStdString();
        if (*c.notInPdf) {
            EXPECT_FALSE(text.contains(QString::fromUtf8(c.notInPdf))) << text.toStdString();
        }
    }
}

// Text running on past its box is drawn only where it lands on the paper: a dot-matrix memo of
// 200,000 characters (one line, or lines wrapped down far below the paper) and a spaced memo
// that is not clipped used to put every character into the file, each on its own, some
// megabytes of PDF for one page. The paper's width of characters shows, the rest does not.
TEST_F(MemoTextPropertiesTest, TextRunningOnPastItsBoxIsDrawnOnlyOnThePaper) {
    const QString text = u"ABCDEFGHIJ"_s.repeated(20'000);
    const struct {
        const char* what;
        QString memo;
        bool dotMatrix;
    } cases[] = {
        {"a dot-matrix line", u"<TfrxDMPMemoView Name=\"M\" Left=\"0\" Top=\"0\" Width=\"96\" Height=\"17\" WordWrap=\"False\" "
                              "TruncOutboundText=\"False\" Text=\"%1\"/>\n"_s.arg(text), true},
        {"dot-matrix lines wrapped below the paper", u"<TfrxDMPMemoView Name=\"M\" Left=\"0\" Top=\"0\" Width=\"96\" Height=\"17\" "
                                                     "TruncOutboundText=\"False\" Text=\"%1\"/>\n"_s.arg(QString(text).replace(u"J"_s, u"J "_s)), true},
        {"a spaced line not clipped", memo(u"M"_s, 0, 0, 100, 20, text, u"Clipped=\"False\" WordWrap=\"False\" CharSpacing=\"1\""_s), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(prepare(titleReport(c.memo, c.dotMatrix))) << errorText().toStdString();
        const QString file = pdf();
        EXPECT_LT(QFileInfo(file).size(), 200'000);
        const QString shown = reporttest::pdfText(file).remove(u' ').remove(u'\n');
        EXPECT_TRUE(shown.startsWith(u"ABCDEFGHIJABCDEFGHIJ"_s)) << shown.left(100).toStdString();
        EXPECT_LT(shown.size(), 20'000);
    }
}

// A dot-matrix memo's FontStyle sets its character cells (10, 12 or 15 to the inch, condensed;
// wide text keeps the cells of its pitch, in which its box is sized): its box holds as many
// characters as fit at that pitch, lines wrap so, and the PDF draws each character in its cell;
// bold and italic take the face's bold and italic.
TEST_F(MemoTextPropertiesTest, DotMatrixFontStyleSetsTheCellsAndTheFace) {
    const double cell = kDotMatrixCharWidth;
    const struct {
        const char* what;
        int style;
        int cells;          // the memo's width in cells of ten to the inch
        const char* attrs;
        QStringList lines;  // what the memo shows
        double pitch;       // the width of each character in pixels
    } cases[] = {
        {"plain, a word filling its cells", 0, 10, "", {u"ABCDEFGHIJ"_s, u"KLMNO"_s}, 9.6},
        {"condensed", 32, 7, "WordWrap=\"False\"", {u"ABCDEFGHIJKL"_s}, 5.6},
        {"condensed, wrapped", 32, 7, "", {u"ABCDEFGHIJKL"_s, u"MNOP"_s}, 5.6},
        {"wide", 64, 10, "WordWrap=\"False\"", {u"ABCDEFGHIJ"_s}, 9.6},
        {"12 cpi", 128, 10, "WordWrap=\"False\"", {u"ABCDEFGHIJKL"_s}, 8},
        {"15 cpi", 256, 10, "WordWrap=\"False\"", {u"ABCDEFGHIJKLMNO"_s}, 6.4},
        {"condensed 12 cpi", 160, 10, "WordWrap=\"False\"", {u"ABCDEFGHIJKLMNOPQRST"_s}, 4.8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString text = c.lines.size() > 1 ? c.lines.join(u' ') : u"ABCDEFGHIJKLMNOPQRSTUVWXYZ"_s;
        const QString m = u"<TfrxDMPMemoView Name=\"M\" Left=\"0\" Top=\"0\" Width=\"%1\" Height=\"34\" Text=\"%2\" "
                          "FontStyle=\"%3\" ParentFont=\"False\" %4/>\n"_s.arg(c.cells * cell).arg(text).arg(c.style).arg(QString::fromUtf8(c.attrs));
        ASSERT_TRUE(prepare(titleReport(m, true))) << errorText().toStdString();
        EXPECT_EQ(pdfLines(pdf()), c.lines);
        const QRectF box = reporttest::wordBox(reporttest::pageWords(pdf()), c.lines[0]);
        EXPECT_NEAR(box.left(), 0, 1.5);
        EXPECT_NEAR(box.width(), c.lines[0].size() * c.pitch, 1.5);
        // The plain text keeps every character the memo shows, one to a column.
        for (const QString& line : c.lines) EXPECT_TRUE(reportAsText(report_).contains(line)) << reportAsText(report_).toStdString();
    }
    ASSERT_TRUE(prepare(titleReport(u"<TfrxDMPMemoView Name=\"B\" Left=\"0\" Top=\"0\" Width=\"96\" Height=\"17\" Text=\"Bold\" FontStyle=\"1\" ParentFont=\"False\"/>\n"
                                    "<TfrxDMPMemoView Name=\"I\" Left=\"0\" Top=\"17\" Width=\"96\" Height=\"17\" Text=\"Italic\" FontStyle=\"2\" ParentFont=\"False\"/>\n"_s,
                                    true)))
        << errorText().toStdString();
    const QString fonts = reporttest::runTool(u"pdffonts"_s, {pdf()}).out;
    EXPECT_TRUE(fonts.contains(u"LiberationMono-Bold"_s)) << fonts.toStdString();
    EXPECT_TRUE(fonts.contains(u"LiberationMono-Italic"_s)) << fonts.toStdString();
}

// The blanks that end a wrapped line are dropped: a line that fits its box without the blank
// before its line break (or the text's end) stays one line, with no empty line after it, which
// pushed the next line out of the box and lifted a centred line by half a line.
TEST_F(MemoTextPropertiesTest, TheBlanksEndingAWrappedLineAreDropped) {
    TextFont bold = arial13();
    bold.bold = true;
    // The box (2 px of gap a side) holds "% av alla" and not the blank after it.
    const double width = 60.47, height = 37.8;
    ASSERT_LE(textWidth(bold, u"% av alla"_s) + 4, width);
    ASSERT_GT(textWidth(bold, u"% av alla "_s) + 4, width);
    const struct {
        const char* what;
        QString text;
        const char* attrs;
        QStringList lines;
    } cases[] = {
        {"a blank before a line break", u"% av alla \nstopp"_s, "", {u"% av alla"_s, u"stopp"_s}},
        {"several blanks before a line break", u"% av alla   \nstopp"_s, "", {u"% av alla"_s, u"stopp"_s}},
        {"a blank at the end, centred", u"% av alla "_s, R"(VAlign="vaCenter")", {u"% av alla"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(prepare(titleReport(memo(u"M"_s, 0, 0, width, height, reporttest::attrText(c.text),
                                             QString::fromUtf8(c.attrs)).replace(u"Font.Style=\"0\""_s, u"Font.Style=\"1\""_s))))
            << errorText().toStdString();
        EXPECT_EQ(pdfLines(pdf()), c.lines);
        if (QByteArray(c.attrs).contains("vaCenter")) {
            EXPECT_NEAR(reporttest::wordBox(reporttest::pageWords(pdf()), u"alla"_s).center().y(), height / 2, 2.5);
        }
    }
}

// Wide dot-matrix text is laid out in the cells of ten to the inch its authors size its boxes in
// (a wide label's box as wide as its characters at that pitch): the labels of a page printed
// wide, centred in boxes one row high, show whole on their row, and the printer is told to
// print them wide.
TEST_F(MemoTextPropertiesTest, WideDotMatrixTextTakesTheCellsItsBoxIsSizedIn) {
    const double cell = kDotMatrixCharWidth;
    const struct {
        const char* text;
        int cells;
        const char* attrs;
    } labels[] = {
        {"Placa:", 10, ""},
        {"Ano fabrica\u00e7\u00e3o:", 15, ""},
        {"Ordem de servi\u00e7o", 19, "HAlign=\"haCenter\""},
        {"SP", 3, ""},
    };
    QString memos;
    for (size_t i = 0; i < std::size(labels); ++i)
        memos += u"<TfrxDMPMemoView Name=\"L%1\" Left=\"0\" Top=\"%2\" Width=\"%3\" Height=\"17\" VAlign=\"vaCenter\" Text=\"%4\" %5/>\n"_s
                     .arg(i).arg(17 * 2 * i).arg(labels[i].cells * cell).arg(QString::fromUtf8(labels[i].text), QString::fromUtf8(labels[i].attrs));
    ASSERT_TRUE(prepare(titleReport(memos, true).replace("<TfrxDMPPage Name", "<TfrxDMPPage FontStyle=\"64\" Name"))) << errorText().toStdString();
    QStringList shown;
    for (const auto& label : labels) shown << QString::fromUtf8(label.text);
    EXPECT_EQ(pdfLines(pdf()), shown);
    const QString text = reportAsText(report_);
    for (const QString& label : shown) EXPECT_TRUE(text.contains(label)) << text.toStdString();
    QBuffer job;
    job.open(QIODevice::WriteOnly);
    ASSERT_TRUE(writeReportText(report_, job, {.pageBreaks = false, .output = Output::Print, .printerCodes = true}));
    const QByteArray printed = job.data();
    EXPECT_TRUE(printed.contains(QByteArray("\x1bW\x01Placa:\x1bW\x00", 12))) << printed.toStdString();
}

// CharSpacing: each character takes that many pixels more, in the layout (lines wrap sooner,
// right-aligned text starts further left) as in the PDF drawn.
TEST_F(MemoTextPropertiesTest, CharSpacingSpreadsTheCharactersAndWrapsSooner) {
    const double wide = textWidth(arial13(), u"WIDE text"_s) + 4.5;   // holds it on one line without spacing
    ASSERT_TRUE(prepare(titleReport(memo(u"Plain"_s, 0, 0, 200, 20, u"PLAIN"_s, {})
                                    + memo(u"Spaced"_s, 0, 40, 200, 20, u"SPACED"_s, u"CharSpacing=\"4\""_s)
                                    + memo(u"Right"_s, 300, 0, 200, 20, u"RIGHT"_s, u"HAlign=\"haRight\" CharSpacing=\"4\""_s)
                                    + memo(u"Wrapped"_s, 0, 80, wide, 60, u"WIDE text"_s, u"CharSpacing=\"2\""_s))))
        << errorText().toStdString();
    const QList<reporttest::Word> words = reporttest::pageWords(pdf());
    // What the PDF shows inside a memo's box (spaced characters may read as words of their own):
    // the letters in reading order, the box around them and how many lines they take.
    struct Shown {
        QString letters;
        QRectF box;
        int lines = 0;
    };
    const auto shownIn = [&](const QRectF& area) {
        Shown s;
        QList<double> tops;
        for (const reporttest::Word& w : words) {
            if (!area.contains(w.box.center())) continue;
            s.letters += w.text;
            s.box = s.box.isNull() ? w.box : s.box.united(w.box);
            if (std::none_of(tops.begin(), tops.end(), [&](double t) { return std::abs(t - w.box.top()) < 3; })) tops << w.box.top();
        }
        s.lines = int(tops.size());
        return s;
    };
    const Shown plain = shownIn(QRectF(0, 0, 200, 20)), spaced = shownIn(QRectF(0, 40, 200, 20)),
                right = shownIn(QRectF(300, 0, 200, 20)), wrapped = shownIn(QRectF(0, 80, wide, 60));
    QString read;
    for (const reporttest::Word& w : words)
        read += u"%1 (%2,%3)-(%4,%5)\n"_s.arg(w.text).arg(w.box.left()).arg(w.box.top()).arg(w.box.right()).arg(w.box.bottom());
    EXPECT_EQ(plain.letters + spaced.letters + right.letters + wrapped.letters, u"PLAINSPACEDRIGHTWIDEtext"_s) << read.toStdString();
    // The spacing after each character, perhaps but the last.
    EXPECT_NEAR(plain.box.width() - textWidth(arial13(), u"PLAIN"_s), 0, 1.5);
    EXPECT_NEAR(spaced.box.width() - textWidth(arial13(), u"SPACED"_s), 5 * 4 + 2, 2.5);
    EXPECT_NEAR(right.box.width() - textWidth(arial13(), u"RIGHT"_s), 4 * 4 + 2, 2.5);
    // Set right, it ends at the memo's inner edge, where its spaced width puts it.
    EXPECT_LE(right.box.right(), 300 + 200 - 2 + 1);
    EXPECT_GE(right.box.right(), 300 + 200 - 2 - 4 - 1);
    // The spaced text no longer fits one line.
    EXPECT_EQ(plain.lines, 1);
    EXPECT_EQ(wrapped.lines, 2);
    EXPECT_FALSE(warnings_.join(u'\n').contains(u"CharSpacing"_s)) << warnings_.join(u'\n').toStdString();
}

// Visibility (a number or a set of vsPreview, vsExport and vsPrint) and Printable: a memo shows
// in the preview, the exported files (PDF, the text grid) and on the printer only as they say.
TEST_F(MemoTextPropertiesTest, VisibilityAndPrintableChooseTheOutputsAMemoShowsIn) {
    const struct {
        const char* word;
        const char* attrs;
        bool preview, exported, printed;
    } cases[] = {
        {"ALWAYS", "", true, true, true},
        {"NOPRINT", "Visibility=\"3\"", true, true, false},
        {"UNPRINTABLE", "Printable=\"False\"", true, true, false},
        {"PRINTONLY", "Visibility=\"[vsPrint]\"", false, false, true},
        {"EXPORTONLY", "Visibility=\"[vsExport]\"", false, true, false},
    };
    QString memos;
    for (size_t i = 0; i < std::size(cases); ++i)
        memos += memo(u"M%1"_s.arg(i), 130.0 * double(i), 0, 120, 20, QString::fromUtf8(cases[i].word), QString::fromUtf8(cases[i].attrs));
    ASSERT_TRUE(prepare(titleReport(memos))) << errorText().toStdString();
    EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join(u'\n').toStdString();

    const QString exported = reporttest::pdfText(pdf());
    const QString grid = reportAsText(report_);
    const QString printedFile = dir_.file(u"printed.pdf"_s);
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(printedFile);
    PrintOptions options;
    options.showDialog = false;
    ASSERT_TRUE(printReport(report_, printer, options));
    const QString printed = reporttest::pdfText(printedFile);
    const QImage preview = renderPageImage(report_.pages.at(0));
    // The page as it comes back from the page file keeps where each item shows.
    PageList list;
    list.setMemoryPages(2);
    for (int n = 0; n < 3; ++n) list.push_back(report_.pages.at(0));
    ASSERT_FALSE(list.inMemory(1));
    const PreparedPage& readBack = list[1];
    ASSERT_EQ(readBack.items.size(), report_.pages.at(0).items.size());
    for (size_t i = 0; i < readBack.items.size(); ++i)
        EXPECT_EQ(itemOutputs(readBack.items[i]), itemOutputs(report_.pages.at(0).items[i])) << i;

    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.word);
        const QString word = QString::fromUtf8(c.word);
        EXPECT_EQ(exported.contains(word), c.exported);
        EXPECT_EQ(grid.contains(word), c.exported);
        EXPECT_EQ(printed.contains(word), c.printed);
        const QRect box = QRectF(mmToPixels(10) + 130.0 * double(i), mmToPixels(10), 120, 20).toRect();
        int ink = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) ink += qGray(preview.pixel(x, y)) < 128;
        EXPECT_EQ(ink > 0, c.preview) << ink;
    }
}

// FlowTo: the lines a memo does not hold go on in the memo it names (here in the summary band,
// wider), and only there.
TEST_F(MemoTextPropertiesTest, FlowToContinuesTheTextThatDoesNotFitInTheMemoNamed) {
    const QString text = u"alpha beta gamma delta epsilon zeta theta iota kappa lambda omicron sigma upsilon omega"_s;
    const double lineHeight = textLineHeight(arial13(), 2);
    const double height = 2 * lineHeight + 2 + 0.5;   // two lines and the gaps
    const QString page = u"<TfrxReportTitle Name=\"Title\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"100\">\n"_s
                         + memo(u"Source"_s, 0, 0, 200, height, text, u"FlowTo=\"Rest\""_s)
                         + u"</TfrxReportTitle>\n<TfrxReportSummary Name=\"Summary\" Left=\"0\" Top=\"200\" Width=\"700\" Height=\"100\">\n"_s
                         + memo(u"Rest"_s, 0, 0, 600, 100, QString(), {}) + u"</TfrxReportSummary>\n"_s;
    ASSERT_TRUE(prepare((u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\">\n"
                         "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" RightMargin=\"10\" "
                         "TopMargin=\"10\" BottomMargin=\"10\">\n"_s + page + u"</TfrxReportPage>\n</TfrxReport>\n"_s).toUtf8()))
        << errorText().toStdString();
    EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join(u'\n').toStdString();
    const QStringList lines = wrapText(text, arial13(), 200 - 4, true);
    ASSERT_GT(lines.size(), 2);
    const QList<reporttest::Word> words = reporttest::pageWords(pdf());
    const QStringList all = text.split(u' ');
    ASSERT_EQ(words.size(), all.size());
    const QStringList held = (lines[0] + u' ' + lines[1]).split(u' ');
    for (const QString& word : all) {
        SCOPED_TRACE(word.toStdString());
        const QRectF box = reporttest::wordBox(words, word);
        if (held.contains(word)) {
            EXPECT_LT(box.bottom(), height + 1);
        } else {
            EXPECT_GE(box.top(), 100 - 1);   // in the summary, below the title
            EXPECT_LT(box.top(), 100 + 2 * lineHeight);   // on the summary memo's first lines
        }
    }
}

// FlowTo moves data on, never code: the text that goes on in the other memo prints as it stands,
// brackets and all, where it used to be evaluated there again (a remark holding "[urgent]" ended
// the run with an unknown variable, one holding "[Line#]" printed a number). A text a script
// gives the other memo whole is expanded as before.
TEST_F(MemoTextPropertiesTest, FlowToMovesTextThatIsNeverEvaluatedAgain) {
    const double oneLine = textLineHeight(arial13(), 2) + 2 + 0.5;
    const struct {
        const char* name;
        const char* moved;   // the expression whose value goes on in the other memo
        QString script;      // the other memo's OnBeforePrint, when given
        QStringList lines;
    } cases[] = {
        {"a remark naming no variable", "'call [urgent] today'", {}, {u"Kept"_s, u"call [urgent] today"_s}},
        {"a remark naming the line", "'remark [Line#]'", {}, {u"Kept"_s, u"remark [Line#]"_s}},
        {"a line a script adds", "'remark [Line#]'", u"Rest.Lines.Add('[Page#] added');"_s, {u"Kept"_s, u"remark [Line#]"_s, u"[Page#] added"_s}},
        {"a text a script gives", "'remark [Line#]'", u"Rest.Text := 'page [Page#]';"_s, {u"Kept"_s, u"page 1"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = memo(u"Source"_s, 0, 0, 300, oneLine, u"Kept&#13;&#10;[%1]"_s.arg(QString::fromLatin1(c.moved).toHtmlEscaped()),
                                    u"FlowTo=\"Rest\""_s);
        const QString events = c.script.isEmpty() ? QString() : u"OnBeforePrint=\"RestBefore\""_s;
        QByteArray xml = titleReport(source + memo(u"Rest"_s, 0, 100, 300, 60, QString(), events));
        if (!c.script.isEmpty())
            xml.replace("<TfrxReport Version=\"6.9.3\"",
                        (u"<TfrxReport Version=\"6.9.3\" ScriptLanguage=\"PascalScript\" ScriptText.Text=\"%1\""_s)
                            .arg(reporttest::attrText(u"procedure RestBefore(Sender: TfrxComponent);\nbegin\n  "_s + c.script + u"\nend;\nbegin end."_s))
                            .toUtf8());
        ASSERT_TRUE(prepare(xml)) << errorText().toStdString();
        EXPECT_EQ(pdfLines(pdf()), c.lines);
    }
}

// RTLReading: the memo's lines are read right to left, so the full stop that ends a Latin line
// stands at its left end; without it, at its right end.
TEST_F(MemoTextPropertiesTest, RtlReadingOrdersALineRightToLeft) {
    const struct {
        const char* attrs;
        const char* shown;
    } cases[] = {
        {"", "abc def."},
        {"RTLReading=\"True\"", ".abc def"},
        {"RTLReading=\"True\" HAlign=\"haRight\"", ".abc def"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attrs);
        ASSERT_TRUE(prepare(titleReport(memo(u"M"_s, 0, 0, 300, 20, u"abc def."_s, QString::fromUtf8(c.attrs)))))
            << errorText().toStdString();
        EXPECT_EQ(pdfLines(pdf()), QStringList{QString::fromUtf8(c.shown)});
    }
}

// Justified text (haBlock) spreads each line that wraps to the box's right edge; the last line of
// every paragraph keeps its words' own spacing, not only the memo's last. ParagraphGap sets the
// first line of each paragraph in by so many pixels, and that line wraps in what is left (an
// AutoWidth memo widens by it). Each
// word's place is read back from the PDF (the memo at the band's left edge, its gap 2 pixels).
TEST_F(MemoTextPropertiesTest, ParagraphsEndUnspreadAndStartSetInByParagraphGap) {
    const QString twelve = u"one two three four five six seven eight nine ten eleven twelve"_s;
    const double tail = textWidth(arial13(), u"eight nine ten eleven twelve"_s);
    const double alphaBeta = textWidth(arial13(), u"alpha beta"_s) + 4.5;   // holds the words on one line, no more
    struct Edge {
        const char* word;
        bool right;   // the word's right edge, else its left
        double at;
    };
    const struct {
        const char* name;
        double width;
        QString text, attrs;
        std::vector<Edge> edges;
    } cases[] = {
        {"a paragraph, an empty line, a last one", 200, twelve + u"&#13;&#10;&#13;&#10;end"_s, u"HAlign=\"haBlock\""_s,
         {{"seven", true, 198}, {"eight", false, 2}, {"twelve", true, 2 + tail}, {"end", false, 2}}},
        {"a paragraph right before the last", 200, twelve + u"&#13;&#10;end of it"_s, u"HAlign=\"haBlock\""_s,
         {{"seven", true, 198}, {"twelve", true, 2 + tail}, {"it", true, 2 + textWidth(arial13(), u"end of it"_s)}}},
        {"ParagraphGap: each paragraph's first line", 300, u"alpha beta&#13;&#10;gamma"_s, u"ParagraphGap=\"20\""_s,
         {{"alpha", false, 22}, {"gamma", false, 22}}},
        {"ParagraphGap: the first line wraps in what is left", alphaBeta, u"alpha beta"_s, u"ParagraphGap=\"20\""_s,
         {{"alpha", false, 22}, {"beta", false, 2}}},
        {"ParagraphGap with justified text", 200, twelve, u"HAlign=\"haBlock\" ParagraphGap=\"30\""_s,
         {{"one", false, 32}}},
        {"ParagraphGap: an AutoWidth memo is as wide as its set-in line", 0, u"alpha beta"_s,
         u"AutoWidth=\"True\" ParagraphGap=\"20\""_s, {{"alpha", false, 22}, {"beta", true, 22 + textWidth(arial13(), u"alpha beta"_s)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(prepare(titleReport(memo(u"M"_s, 0, 0, c.width, 100, c.text, c.attrs)))) << errorText().toStdString();
        const QList<reporttest::Word> words = reporttest::pageWords(pdf());
        for (const Edge& e : c.edges) {
            const QRectF box = reporttest::wordBox(words, QString::fromUtf8(e.word));
            EXPECT_NEAR(e.right ? box.right() : box.left(), e.at, 1.5) << e.word;
        }
    }
}

// Underlines: a rule at the foot of each line's row, across the whole box, in the frame's colour
// and width, where the vertical alignment puts the lines; none for a memo without it.
TEST_F(MemoTextPropertiesTest, UnderlinesRuleEachLineAcrossTheBox) {
    const double lineHeight = textLineHeight(arial13(), 2);
    const struct {
        const char* attrs;
        int rules;
        double firstFoot;   // below the box's top
    } cases[] = {
        {"Underlines=\"True\"", 3, 1 + lineHeight},
        {"Underlines=\"True\" VAlign=\"vaBottom\"", 3, 80 - 1 - 2 * lineHeight},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attrs);
        ASSERT_TRUE(prepare(titleReport(memo(u"M"_s, 10, 5, 150, 80, u"a&#13;&#10;b&#13;&#10;c"_s,
                                             u"Frame.Color=\"255\" Frame.Width=\"2\" "_s + QString::fromUtf8(c.attrs)))))
            << errorText().toStdString();
        ASSERT_EQ(report_.pages.size(), 1u);
        const PreparedPage& page = report_.pages[0];
        QRectF box;
        std::vector<LineItem> rules;
        for (const PageItem& item : page.items) {
            if (const auto* t = std::get_if<TextItem>(&item)) box = t->rect;
            if (const auto* l = std::get_if<LineItem>(&item)) rules.push_back(*l);
        }
        ASSERT_EQ(int(rules.size()), c.rules);
        for (size_t i = 0; i < rules.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(rules[i].from.y(), box.top() + c.firstFoot + double(i) * lineHeight, 0.01);
            EXPECT_EQ(rules[i].from.y(), rules[i].to.y());
            EXPECT_EQ(rules[i].from.x(), box.left());
            EXPECT_EQ(rules[i].to.x(), box.right());
            EXPECT_EQ(rules[i].pen.color, QColor(Qt::red));
            EXPECT_EQ(rules[i].pen.width, 2);
        }
    }
}

// BrushStyle, the older layouts' name for Fill.Style: its hatch is drawn over the memo's colour
// in Fill.ForeColor; Fill.Style, where a layout stores both, is the one that holds.
TEST_F(MemoTextPropertiesTest, BrushStyleHatchesTheMemosBackground) {
    const struct {
        const char* attrs;
        Hatch hatch;
    } cases[] = {
        {"BrushStyle=\"bsBDiagonal\"", Hatch::BDiagonal},
        {"BrushStyle=\"bsCross\" Fill.ForeColor=\"255\"", Hatch::Cross},
        {"BrushStyle=\"bsCross\" Fill.Style=\"bsHorizontal\"", Hatch::Horizontal},
        {"BrushStyle=\"bsSolid\"", Hatch::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attrs);
        ASSERT_TRUE(prepare(titleReport(memo(u"M"_s, 0, 0, 150, 40, u"x"_s, u"Color=\"16777215\" "_s + QString::fromUtf8(c.attrs)))))
            << errorText().toStdString();
        EXPECT_TRUE(warnings_.isEmpty()) << errorText().toStdString();
        ASSERT_EQ(report_.pages.size(), 1u);
        const FillItem* fill = nullptr;
        for (const PageItem& item : report_.pages[0].items)
            if (const auto* f = std::get_if<FillItem>(&item)) fill = f;
        ASSERT_TRUE(fill);
        EXPECT_EQ(fill->color, QColor(Qt::white));
        EXPECT_EQ(fill->hatch, c.hatch);
        if (c.hatch != Hatch::None) {
            EXPECT_EQ(fill->hatchColor, QString::fromUtf8(c.attrs).contains(u"ForeColor"_s) ? QColor(Qt::red) : QColor(Qt::black));
        }
    }
}
