// The run's budget over what a layout makes the run do rather than what it prints: empty
// subreports run a billion times, a memo of a hundred thousand additions on each of a million
// rows, a thousand totals over a million rows, a cross-tab of millions of cells, subreports
// nested without end and paper of no real size all end with an error that names what was too
// much; a long list is written whole to every file output, each page written adding to what
// the run may do as each page made does.
#include "ReportTestSupport.h"
#include "EnhancedMetafiles.h"
#include "WindowsMetafiles.h"
#include "Report.h"
#include "RtlExceptions.h"
#include "budget/RunBudget.h"
#include "engine/ReportEngine.h"
#include "export/ExportOptions.h"
#include "export/OutputFormats.h"
#include "render/PdfOutput.h"
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <chrono>
#include <functional>
#include <limits>
#include <thread>

using namespace rpt;

namespace {

// A report of the pages given (XML of <TfrxReportPage> elements).
QByteArray reportXml(const QString& pages) {
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\">\n") + pages +
            QStringLiteral("</TfrxReport>\n"))
        .toUtf8();
}

// A report page of A4 (or the attributes given) holding bands.
QString pageXml(const QString& name, const QString& bands, const QString& paper = {}) {
    return QStringLiteral("<TfrxReportPage Name=\"%1\" %2>\n%3</TfrxReportPage>\n")
        .arg(name,
             paper.isEmpty() ? QStringLiteral("PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" RightMargin=\"10\" "
                                              "TopMargin=\"10\" BottomMargin=\"10\"")
                             : paper,
             bands);
}

// A data band of rowCount rows (no dataset) holding the objects given.
QString rowsBand(const QString& name, int rowCount, const QString& objects, int height = 20) {
    return QStringLiteral("<TfrxMasterData Name=\"%1\" Height=\"%2\" Left=\"0\" Top=\"40\" Width=\"700\" RowCount=\"%3\">%4</TfrxMasterData>\n")
        .arg(name)
        .arg(height)
        .arg(rowCount)
        .arg(objects);
}

QString memo(const QString& name, const QString& text, int left = 0, int width = 600) {
    return QStringLiteral("<TfrxMemoView Name=\"%1\" Left=\"%2\" Top=\"0\" Width=\"%3\" Height=\"18\" Font.Height=\"-13\" "
                          "Font.Name=\"Arial\" Text=\"%4\"/>")
        .arg(name)
        .arg(left)
        .arg(width)
        .arg(text.toHtmlEscaped());
}

QString subreport(const QString& name, const QString& page) {
    return QStringLiteral("<TfrxSubreport Name=\"%1\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"18\" Page=\"%2\"/>").arg(name, page);
}

// A chain of subreports `depth` deep: each page's one row holds the subreport of the next page;
// the last page's row says "deepest".
QByteArray subreportChain(int depth) {
    QString pages;
    for (int n = 1; n <= depth; ++n)
        pages += pageXml(QStringLiteral("Page%1").arg(n),
                         rowsBand(QStringLiteral("Rows%1").arg(n), 1, subreport(QStringLiteral("Sub%1").arg(n), QStringLiteral("Page%1").arg(n + 1))));
    pages += pageXml(QStringLiteral("Page%1").arg(depth + 1), rowsBand(QStringLiteral("Rows%1").arg(depth + 1), 1, memo(QStringLiteral("Deepest"), QStringLiteral("deepest"))));
    return reportXml(pages);
}

// The texts of a prepared report's pages, one item a line.
QString textsOf(const PreparedReport& report) {
    QStringList out;
    for (const PreparedPage& p : report.pages)
        for (const PageItem& item : p.items)
            if (const auto* t = std::get_if<TextItem>(&item)) out << t->lines.join(QLatin1Char(' '));
    return out.join(QLatin1Char('\n'));
}

// A plain list of rows rows: eight short memos a row.
QByteArray plainList(int rows) {
    QString memos;
    const char* words[] = {"Row [Line#]", "north", "Customer name", "2024-03-05", "120.50", "open", "note", "[Line# * 2]"};
    for (int i = 0; i < 8; ++i) memos += memo(QStringLiteral("Col%1").arg(i), QString::fromLatin1(words[i]), i * 88, 86);
    return reportXml(pageXml(QStringLiteral("Page1"), rowsBand(QStringLiteral("List"), rows, memos)));
}

// A title holding a picture view named Drawing with the stored picture given, or a rich-text
// view named Drawing with the PropData given.
QByteArray drawingPictureLayout(const QByteArray& stored) {
    return reportXml(pageXml(QStringLiteral("Page1"), QStringLiteral("<TfrxReportTitle Name=\"Title\" Height=\"120\" Left=\"0\" Top=\"0\" "
                                                                       "Width=\"700\"><TfrxPictureView Name=\"Drawing\" Left=\"0\" Top=\"0\" "
                                                                       "Width=\"100\" Height=\"100\" Picture.PropData=\"%1\"/></TfrxReportTitle>\n")
                                                            .arg(QString::fromLatin1(stored.toHex().toUpper()))));
}

QByteArray drawingRichLayout(const QByteArray& propData) {
    return reportXml(pageXml(QStringLiteral("Page1"), QStringLiteral("<TfrxReportTitle Name=\"Title\" Height=\"120\" Left=\"0\" Top=\"0\" "
                                                                       "Width=\"700\"><TfrxRichView Name=\"Drawing\" Left=\"0\" Top=\"0\" "
                                                                       "Width=\"400\" Height=\"100\" PropData=\"%1\"/></TfrxReportTitle>\n")
                                                            .arg(QString::fromLatin1(propData))));
}

}  // namespace

// Work out of proportion to the pages and data rows a layout makes ends with the budget's error,
// which names what the run did most; a subreport chain past the bound ends naming the subreport,
// and a page of paper no printer takes ends naming the page. Each of them would otherwise run
// for minutes, crash or print an empty page. No file is left.
TEST(RunBudget, WorkOutOfProportionToPagesAndRowsEndsWithItsMessage) {
    QString additions = QStringLiteral("[1");
    for (int n = 1; n < 100'000; ++n) additions += QStringLiteral("+1");
    additions += u']';
    QString sums;
    for (int n = 1; n <= 1000; ++n)
        sums += QStringLiteral("<TfrxMemoView Name=\"Sum%1\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"18\" Text=\"[SUM(&#60;Line#&#62;, Rows)]\"/>").arg(n);
    // A billion empty rows: three levels of a thousand, the inner two in subreports.
    const QByteArray emptySubreports =
        reportXml(pageXml(QStringLiteral("Page1"), rowsBand(QStringLiteral("Outer"), 1000, subreport(QStringLiteral("Middle"), QStringLiteral("Page2")))) +
                  pageXml(QStringLiteral("Page2"), rowsBand(QStringLiteral("Rows2"), 1000, subreport(QStringLiteral("Inner"), QStringLiteral("Page3")))) +
                  pageXml(QStringLiteral("Page3"), rowsBand(QStringLiteral("Rows3"), 1000, QString(), 0)));
    // A cross-tab over 3,000 rows, each its own row and column: 9,000,000 cells.
    const QByteArray crossTab = reportXml(pageXml(
        QStringLiteral("Page1"),
        QStringLiteral("<TfrxReportTitle Name=\"Title\" Height=\"20\" Left=\"0\" Top=\"0\" Width=\"700\">"
                       "<TfrxDBCrossView Name=\"Wide\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" DataSet=\"Cells\" DataSetName=\"Cells\" "
                       "RowFields.Text=\"r\" ColumnFields.Text=\"c\" CellFields.Text=\"v\"/></TfrxReportTitle>\n")));
    const auto paper = [](const QString& attributes) {
        return reportXml(pageXml(QStringLiteral("Wide"), rowsBand(QStringLiteral("Rows"), 1, memo(QStringLiteral("M"), QStringLiteral("x"))), attributes));
    };
    // The steps of the run are a tenth of the 20 million of a real one, so that the table takes
    // seconds under the sanitizers too.
    struct Case {
        const char* name;
        QByteArray layout;
        QString expected;
        RunBudget::Limits limits = RunBudget::Limits{.runSteps = 2'000'000};
    };
    const Case cases[] = {
        // Each empty row places its empty band: rows walked and bands placed run even.
        {"a billion empty rows in subreports", emptySubreports, QStringLiteral("0 data rows allow (the most, ")},
        {"a hundred thousand additions on each of a million rows",
         reportXml(pageXml(QStringLiteral("Page1"), rowsBand(QStringLiteral("Rows"), 1'000'000, memo(QStringLiteral("Adds"), additions)))),
         QStringLiteral("Adds: the report took more than the 2002000 steps its 1 pages, 0 items printed and 0 data rows allow")},
        {"a thousand totals over a million rows",
         reportXml(pageXml(QStringLiteral("Page1"), rowsBand(QStringLiteral("Rows"), 1'000'000, QString(), 0) +
                                                        QStringLiteral("<TfrxReportSummary Name=\"Totals\" Height=\"20\" Left=\"0\" Top=\"100\" Width=\"700\">") +
                                                        sums + QStringLiteral("</TfrxReportSummary>\n"))),
         QStringLiteral("were rows added to aggregates)")},
        {"a cross-tab of 3,000 x 3,000 cells", crossTab, QStringLiteral("were cross-tab cells added up and laid out)")},
        {"a subreport chain 3,000 deep", subreportChain(3000), QStringLiteral("Sub65: subreports are nested more than 64 deep here")},
        {"a page a million metres wide", paper(QStringLiteral("PaperWidth=\"1e9\" PaperHeight=\"297\"")),
         QStringLiteral("Wide: the paper width of 1e+09 mm is out of range")},
        {"a page of negative height", paper(QStringLiteral("PaperWidth=\"210\" PaperHeight=\"-297\"")),
         QStringLiteral("Wide: the paper height of -297 mm is out of range")},
        {"a negative margin", paper(QStringLiteral("PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"-5\"")),
         QStringLiteral("Wide: LeftMargin of -5 mm is out of range")},
        {"margins leaving nothing to print on",
         paper(QStringLiteral("PaperWidth=\"210\" PaperHeight=\"297\" TopMargin=\"150\" BottomMargin=\"150\"")),
         QStringLiteral("Wide: the margins leave no room to print on its paper of 210 x 297 mm")},
        // Text laid out (to place it on the pages made and then written) is named as such.
        {"a list laying out more text than its pages allow", plainList(2000),
         QStringLiteral("the report's pages laid out more than 1 MB of text"), RunBudget::Limits{.work = 1 << 20, .workPerPage = 0}},
    };
    reporttest::MemoryProvider data;
    auto& cells = data.add(QStringLiteral("Cells"), {{QStringLiteral("r"), QMetaType::Int}, {QStringLiteral("c"), QMetaType::Int},
                                                     {QStringLiteral("v"), QMetaType::Int}});
    for (int i = 0; i < 3000; ++i) cells.addRow({i, i, 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        Report report;
        report.loadFromBytes(c.layout, QStringLiteral("hostile.fr3"));
        report.setDataProvider(&data);
        report.setSilentMode(true);
        const QString pdf = dir.file(QStringLiteral("hostile.pdf"));
        {
            const RunBudget::Scope budget(c.limits);
            EXPECT_THROW(report.exportPdf(pdf), EInOutError);
        }
        ASSERT_EQ(report.errors().size(), 1) << report.errorsText().toStdString();
        EXPECT_TRUE(report.errors().first().contains(c.expected)) << report.errors().first().toStdString();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }
}

// Windows metafiles out of proportion to what they draw end the run with the budget's error
// naming the picture, as a picture and inside rich text: clip records each played through the
// clip region all those before them made (its steps), saved states that each copy that region
// (its memory), clip records of one square that each leave libwmf holding the region they
// replaced (which each of its frees then looks through: its steps too, where 350,000 of them
// printed after minutes), and lines that make megabytes of SVG (what the picture decodes to).
// libwmf ran each of them outside the budget: the clip records for minutes, the lines into a
// whole SVG text parsed at once. The limits are scaled down, so that each ends in a second.
TEST(RunBudget, MetafilesOutOfProportionEndNamingThePicture) {
    using wmftest::wmfRecord;
    QByteArray lines = wmfRecord(0x020B, {0, 0}) + wmfRecord(0x020C, {1000, 1000});
    for (int i = 0; i < 30'000; ++i) lines += wmfRecord(0x0214, {quint16(i % 1000), 0}) + wmfRecord(0x0213, {quint16(i % 1000), 1000});
    // The clip region of a thousand squares, saved a thousand times.
    const QByteArray savedStates = wmftest::excludedSquares(1000, wmfRecord(0x001E, {}).repeated(1000));
    const auto picture = [](const QByteArray& wmf) { return drawingPictureLayout(wmftest::storedMetafile(wmf)); };
    const auto rich = [](const QByteArray& wmf) { return drawingRichLayout(wmftest::richPropData(wmftest::rtfWithMetafile(wmf))); };
    const QString steps = QStringLiteral("were metafile records played");
    const QString memory = QStringLiteral("(its metafile's player) would take");
    const QString svg = QStringLiteral("of its metafile's drawing): the report's pictures decode to more than 4 MB together");
    struct Case {
        const char* name;
        QByteArray layout;
        QString expected;
        RunBudget::Limits limits;
    };
    // Each case is ended by the one limit it is about, the others out of its reach: the process's
    // memory is measured whole, so what the rest of the process did before (or does meanwhile)
    // must not decide which limit a case meets first.
    constexpr qint64 kUnbounded = std::numeric_limits<qint64>::max() / 4;
    const RunBudget::Limits onSteps{.memory = 1LL << 30, .runSteps = 2'000'000};
    const RunBudget::Limits onMemory{.memory = 24 << 20, .pictures = kUnbounded, .runSteps = kUnbounded};
    const RunBudget::Limits onPictures{.memory = 1LL << 30, .pictures = 4 << 20, .runSteps = kUnbounded};
    const Case cases[] = {
        {"clip records, a picture", picture(wmftest::excludedSquares(3000)), steps, onSteps},
        {"clip records, in rich text", rich(wmftest::excludedSquares(3000)), steps, onSteps},
        // The same square excluded again and again: the region stays small, but each record
        // leaves libwmf holding one block more, which each of its frees looks through.
        {"clip records of one square, a picture", picture(wmftest::sameSquareExcluded(12'000)), steps, onSteps},
        {"clip records of one square, in rich text", rich(wmftest::sameSquareExcluded(12'000)), steps, onSteps},
        {"clip records of one square, each state saved", picture(wmftest::sameSquareExcluded(6'000, wmfRecord(0x001E, {}))), steps, onSteps},
        {"saved states of a large clip region", picture(savedStates), memory, onMemory},
        {"lines making megabytes of SVG, a picture", picture(wmftest::placeableMetafile(lines, 100, 100)), svg, onPictures},
        {"lines making megabytes of SVG, in rich text", rich(wmftest::placeableMetafile(lines, 100, 100)), svg, onPictures},
    };
    reporttest::MemoryProvider data;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        Report report;
        report.loadFromBytes(c.layout, QStringLiteral("hostile.fr3"));
        report.setDataProvider(&data);
        report.setSilentMode(true);
        const QString pdf = dir.file(QStringLiteral("hostile.pdf"));
        {
            const RunBudget::Scope budget(c.limits);
            EXPECT_THROW(report.exportPdf(pdf), EInOutError);
        }
        EXPECT_EQ(report.errors().size(), 1) << report.errorsText().toStdString();
        if (report.errors().isEmpty()) continue;
        EXPECT_TRUE(report.errors().first().contains(c.expected)) << report.errors().first().toStdString();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }
}

// Enhanced metafiles out of proportion to their bytes end the run with the budget's error naming
// the picture, as a picture and inside rich text, before the converter runs: PNGs of many pixels
// that say they are one (what the picture decodes to; the SVG renderer decoded them whole, 1.6 GB
// for the issue's sixteen), rectangles each over the whole picture (the converter's work, as
// steps) and the SVG they make (the converter's memory). They were converted and drawn outside
// the budget. The limits are scaled down, so that each ends in a second.
TEST(RunBudget, EnhancedMetafilesOutOfProportionEndNamingThePicture) {
    QByteArray bitmaps;
    const QByteArray png = emftest::onePng(2000);
    for (int i = 0; i < 4; ++i) bitmaps += emftest::pngBitmap(png);
    const QByteArray manyPixels = emftest::enhancedMetafile(bitmaps);
    const QByteArray rectangles = emftest::coveringRectangles(60'000);
    const auto picture = [](const QByteArray& emf) { return drawingPictureLayout(emftest::storedMetafile(emf)); };
    const auto rich = [](const QByteArray& emf) { return drawingRichLayout(emftest::richPropData(emftest::rtfWithMetafile(emf))); };
    const QString pixels = QStringLiteral("(4 bitmaps of 16000000 pixels in its metafile): the report's pictures decode to more than 32 MB together");
    const QString steps = QStringLiteral("were metafile records played");
    const QString memory = QStringLiteral("(its metafile's converter) would take");
    struct Case {
        const char* name;
        QByteArray layout;
        QString expected;
        RunBudget::Limits limits;
    };
    const Case cases[] = {
        {"PNGs of many pixels, a picture", picture(manyPixels), pixels, RunBudget::Limits{.pictures = 32 << 20}},
        {"PNGs of many pixels, in rich text", rich(manyPixels), pixels, RunBudget::Limits{.pictures = 32 << 20}},
        {"covering rectangles, a picture", picture(rectangles), steps, RunBudget::Limits{.runSteps = 200'000}},
        {"covering rectangles, in rich text", rich(rectangles), steps, RunBudget::Limits{.runSteps = 200'000}},
        {"the SVG of many rectangles", picture(rectangles), memory, RunBudget::Limits{.memory = 24 << 20}},
    };
    reporttest::MemoryProvider data;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        Report report;
        report.loadFromBytes(c.layout, QStringLiteral("hostile.fr3"));
        report.setDataProvider(&data);
        report.setSilentMode(true);
        const QString pdf = dir.file(QStringLiteral("hostile.pdf"));
        {
            const RunBudget::Scope budget(c.limits);
            EXPECT_THROW(report.exportPdf(pdf), EInOutError);
        }
        ASSERT_EQ(report.errors().size(), 1) << report.errorsText().toStdString();
        EXPECT_TRUE(report.errors().first().contains(c.expected)) << report.errors().first().toStdString();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }
}

// A page earns steps for what it prints: a layout that does work printing nothing on page
// after page (a memo without width adding up 10,000 terms, thousands of hidden objects, a
// hidden band of them, a memo a highlight hides after adding up its condition) ends with the
// steps' message naming that work, where each page used to earn 50,000 steps whatever it printed
// and such a layout ran to its 100,000th page for minutes. A plain list under the same base
// amount is prepared whole: its pages pay for it.
TEST(RunBudget, WorkThatPrintsNothingIsNotPaidByThePagesItRunsOn) {
    const QString sum = QStringLiteral("1") + QStringLiteral("+1").repeated(10'000);
    QString hidden;
    for (int n = 0; n < 5000; ++n)
        hidden += QStringLiteral("<TfrxMemoView Name=\"H%1\" Left=\"0\" Top=\"0\" Width=\"10\" Height=\"10\" Visible=\"False\" Text=\"h\"/>").arg(n);
    const auto pages = [](const QString& objects, const QString& after = {}) {
        // 200 rows, each on a page of its own, printing "Row n" and holding the work given.
        return reportXml(pageXml(QStringLiteral("Page1"),
                                 QStringLiteral("<TfrxMasterData Name=\"Rows\" Height=\"20\" Left=\"0\" Top=\"40\" Width=\"700\" RowCount=\"200\" "
                                                "StartNewPage=\"True\" Child=\"Hidden\">") +
                                     memo(QStringLiteral("Row"), QStringLiteral("Row [Line#]")) + objects + QStringLiteral("</TfrxMasterData>\n") + after));
    };
    const QString hiddenBand = QStringLiteral("<TfrxChild Name=\"Hidden\" Height=\"20\" Left=\"0\" Top=\"80\" Width=\"700\" Visible=\"False\">") + hidden +
                               QStringLiteral("</TfrxChild>\n");
    const struct {
        const char* name;
        QByteArray layout;
        QString most;
    } cases[] = {
        {"a memo without width", pages(QStringLiteral("<TfrxMemoView Name=\"Sum\" Left=\"0\" Top=\"0\" Width=\"0\" Height=\"18\" Text=\"[%1]\"/>").arg(sum)),
         QStringLiteral("were expressions evaluated")},
        {"hidden objects", pages(hidden), QStringLiteral("were objects drawn")},
        {"a hidden band", pages({}, hiddenBand), QStringLiteral("were objects drawn")},
        {"a memo its highlight hides",
         pages(QStringLiteral("<TfrxMemoView Name=\"Lit\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"18\" Text=\"x\" "
                              "Highlight.Condition=\"%1 &#62; 0\" Highlight.Visible=\"False\"/>").arg(sum)),
         QStringLiteral("were expressions evaluated")},
    };
    const RunBudget::Limits limits{.runSteps = 100'000};
    reporttest::MemoryProvider data;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout;
        layout.loadFromBytes(c.layout);
        ReportEngine engine(layout, data);
        const RunBudget::Scope budget(limits);
        EXPECT_FALSE(engine.prepare());
        ASSERT_EQ(engine.errors().size(), 1);
        EXPECT_TRUE(engine.errors().first().contains(QStringLiteral("items printed and 0 data rows allow")) && engine.errors().first().contains(c.most))
            << engine.errors().first().toStdString();
    }
    Layout list;
    list.loadFromBytes(plainList(2000));
    ReportEngine engine(list, data);
    const RunBudget::Scope budget(limits);
    ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(textsOf(engine.report()).contains(QStringLiteral("Row 2000")));
}

// Real nesting stays well inside the bound: a chain of 64 subreports prints its deepest row.
TEST(RunBudget, SubreportsNestedToTheBoundRun) {
    Layout layout;
    layout.loadFromBytes(subreportChain(ReportEngine::kMaxSubreportDepth));
    reporttest::MemoryProvider data;
    ReportEngine engine(layout, data);
    ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(textsOf(engine.report()).contains(QStringLiteral("deepest")));
}

// Writing a page adds to the run's work and steps as making one does: a list is prepared and
// written whole, in one budget, to every file output; the budget counts each page once as made
// and once as written (a writer that reads the pages twice adds nothing more). RTF and DOCX lay
// each page's text out again as they write it: they do more work than the base amount and the
// pages made allow, which only the pages written make room for.
TEST(RunBudget, EachPageWrittenAddsToTheRunsBudget) {
    constexpr int kRows = 1500;
    testsupport::TempDir dir;
    reporttest::MemoryProvider data;
    // A page of the list lays out some 60 KB of text as it is made, and as much again or less
    // as it is written.
    const RunBudget::Limits limits{.work = 1 << 20, .workPerPage = 64 << 10};
    for (const OutputFormat& format : outputFormats()) {
        SCOPED_TRACE(format.key);
        Report report;
        report.loadFromBytes(plainList(kRows), QStringLiteral("list.fr3"));
        report.setDataProvider(&data);
        report.setSilentMode(true);
        ExportOptions options;
        options.fileName = dir.file(QStringLiteral("list") + QLatin1String(format.extension));
        RunBudget::Scope budget(limits);
        ASSERT_NO_THROW(report.exportTo(format, options)) << report.errorsText().toStdString();
        const qint64 pages = qint64(report.preparedReport().pages.size());
        ASSERT_GT(pages, 20);
        EXPECT_EQ(budget.budget().pages(), 2 * pages);
        if (qstrcmp(format.key, "rtf") == 0 || qstrcmp(format.key, "docx") == 0) {
            EXPECT_GT(budget.budget().workDone(), limits.work + pages * limits.workPerPage);
        }
        EXPECT_GT(QFileInfo(options.fileName).size(), 0);
    }
}

namespace {

// Answers every query with rows rows of n (1, 2, ...).
class CountingQueries : public reporttest::MemoryProvider {
public:
    explicit CountingQueries(int rows) : rows_(rows) {}
    std::unique_ptr<ReportDataset> openQuery(const Query&, const QList<BoundParam>&) override {
        auto ds = std::make_unique<MemoryDataset>(QList<FieldInfo>{{QStringLiteral("n"), QMetaType::Int}});
        for (int n = 1; n <= rows_; ++n) ds->addRow({n});
        return ds;
    }

private:
    int rows_;
};

}  // namespace

// Rows a query's Filter passes over are rows read: each earns the allowance of a row read, so a
// Filter that keeps one row of many prints it where it used to end on the steps of the rows it
// passed over (one step each, and nothing earned).
TEST(RunBudget, RowsAQuerysFilterPassesOverEarnTheirAllowance) {
    constexpr int kRows = 60'000;
    const QByteArray layout =
        reportXml(pageXml(QStringLiteral("Page1"),
                          QStringLiteral("<TfrxMasterData Name=\"Rows\" Height=\"20\" Left=\"0\" Top=\"40\" Width=\"700\" DataSet=\"Q\" DataSetName=\"Q\">") +
                              memo(QStringLiteral("Row"), QStringLiteral("Row [Q.\"n\"]")) + QStringLiteral("</TfrxMasterData>\n")) +
                  QStringLiteral("<TfrxDataPage Name=\"Data\"><TfrxADOQuery Name=\"Q\" UserName=\"Q\" SQL.Text=\"select n\" Filtered=\"True\" "
                                 "Filter=\"n = %1\"/></TfrxDataPage>\n").arg(kRows));
    CountingQueries data(kRows);
    Layout parsed;
    parsed.loadFromBytes(layout);
    ReportEngine engine(parsed, data);
    RunBudget::Scope budget(RunBudget::Limits{.runSteps = kRows / 2});
    ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(textsOf(engine.report()), QStringLiteral("Row %1").arg(kRows));
    EXPECT_EQ(budget.budget().rows(), kRows);
}

namespace {

// Answers every query with rows rows of n (1, 2, ...) after waiting wait as a server would, and
// counts the openings of each query by its name.
class SlowQueries : public reporttest::MemoryProvider {
public:
    SlowQueries(int rows, std::chrono::milliseconds wait) : rows_(rows), wait_(wait) {}
    std::unique_ptr<ReportDataset> openQuery(const Query& query, const QList<BoundParam>&) override {
        ++opened[query.userName()];
        std::this_thread::sleep_for(wait_);
        auto ds = std::make_unique<MemoryDataset>(QList<FieldInfo>{{QStringLiteral("n"), QMetaType::Int}});
        for (int n = 1; n <= rows_; ++n) ds->addRow({n});
        return ds;
    }
    QHash<QString, int> opened;

private:
    int rows_;
    std::chrono::milliseconds wait_;
};

// A layout whose script holds RowBefore (body given), run before each row of a master band over
// the dataset given (its memo "row [dataset.n]"), with queries Q and L, then a detail band over
// the dataset detail (none when empty); query D has the Filter given and a parameter k.
QByteArray masterOver(const QString& dataset, const QString& rowBefore, const QString& detail = {}, const QString& filter = {}) {
    const QString bands =
        reporttest::bandXml(QStringLiteral("TfrxMasterData"), QStringLiteral("Rows"), 0, QStringLiteral("row [%1.\"n\"]").arg(dataset),
                            QStringLiteral(R"(DataSet="%1" DataSetName="%1" OnBeforePrint="RowBefore")").arg(dataset)) +
        (detail.isEmpty() ? QString()
                          : reporttest::bandXml(QStringLiteral("TfrxDetailData"), QStringLiteral("Details"), 30,
                                                QStringLiteral("detail [%1.\"n\"]").arg(detail),
                                                QStringLiteral(R"(DataSet="%1" DataSetName="%1")").arg(detail)));
    QByteArray xml = reporttest::scriptPageXml(
        QStringLiteral("procedure RowBefore(Sender: TfrxComponent);\nbegin\n%1\nend;\nbegin end.").arg(rowBefore), bands);
    const QString filtered = filter.isEmpty() ? QString() : QStringLiteral(R"( Filtered="True" Filter="%1")").arg(filter.toHtmlEscaped());
    xml.replace("</TfrxReport>", QStringLiteral("<TfrxDataPage Name=\"Data\"><TfrxADOQuery Name=\"Q\" UserName=\"Q\" SQL.Text=\"select n\"/>"
                                                "<TfrxADOQuery Name=\"D\" UserName=\"D\" SQL.Text=\"select n where :k &gt; 0\"%1/>"
                                                "<TfrxADOQuery Name=\"L\" UserName=\"L\" SQL.Text=\"select n\"/></TfrxDataPage>\n</TfrxReport>")
                                     .arg(filtered).toUtf8());
    return xml;
}

// Query D's parameter k takes the master's n: each master row opens D with a value of its own.
void bindToMaster(Layout& layout, const QString& master) {
    for (Query q : layout.queries())
        if (q.name() == QLatin1String("D"))
            q.setParams({QueryParam{QStringLiteral("k"), QStringLiteral("ftInteger"), QStringLiteral("<%1.\"n\">").arg(master), QString()}});
}

}  // namespace

// A script that opens anew the query its band walks, on each row (Close and Open in the band's
// event), runs the statement again and reads its rows up to the walk's again: the budget charges
// that by the time it takes (what a server takes to compute a long result is known by nothing
// else), so the run ends naming it after a few hundred openings where it used to run thousands
// (each statement of a long query taking longer on the server, for minutes). A lookup query
// opened anew on each row of a band over another dataset prints every row.
TEST(RunBudget, AQueryOpenedAnewUnderItsOwnWalkIsChargedByItsTime) {
    SlowQueries data(3000, std::chrono::milliseconds(2));
    auto& m = data.add(QStringLiteral("M"), {{QStringLiteral("n"), QMetaType::Int}});
    for (int n = 1; n <= 300; ++n) m.addRow({n});
    {
        SCOPED_TRACE("the band's own query");
        Layout layout;
        layout.loadFromBytes(masterOver(QStringLiteral("Q"), QStringLiteral("Q.Close; Q.Open;")));
        ReportEngine engine(layout, data);
        const RunBudget::Scope budget(RunBudget::Limits{.runSteps = 2'000'000});
        EXPECT_FALSE(engine.prepare());
        ASSERT_EQ(engine.errors().size(), 1);
        EXPECT_TRUE(engine.errors().first().contains(QStringLiteral("were statements run again under the band that walks their dataset")))
            << engine.errors().first().toStdString();
        EXPECT_LT(data.opened.value(QStringLiteral("Q")), 300);
    }
    {
        SCOPED_TRACE("a lookup query");
        Layout layout;
        layout.loadFromBytes(masterOver(QStringLiteral("M"), QStringLiteral("L.Close; L.Open;")));
        ReportEngine engine(layout, data);
        const RunBudget::Scope budget(RunBudget::Limits{.runSteps = 2'000'000});
        ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
        const QString text = textsOf(engine.report());
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (int n = 1; n <= 300; ++n) EXPECT_TRUE(lines.contains(QStringLiteral("row %1").arg(n))) << n;
        EXPECT_EQ(data.opened.value(QStringLiteral("L")), 300);
    }
}

// A detail whose Filter keeps none of its many rows, opened again under each master (with the
// master's value for its parameter): the rows
// it passes over earn their allowance the first time only, and each later pass over them costs
// more than a step, so the run ends naming them after some masters, where it used to walk
// hundreds (a real one of 2,000 masters over a million rows ran a minute). A filtered detail
// under a few masters prints the rows its Filter keeps under each.
TEST(RunBudget, RowsAFilterPassesOverAgainUnderEachMasterAreCharged) {
    SlowQueries data(20'000, std::chrono::milliseconds(0));
    auto& m = data.add(QStringLiteral("M"), {{QStringLiteral("n"), QMetaType::Int}});
    for (int n = 1; n <= 1000; ++n) m.addRow({n});
    {
        SCOPED_TRACE("a Filter that keeps none, under a thousand masters");
        Layout layout;
        layout.loadFromBytes(masterOver(QStringLiteral("M"), QString(), QStringLiteral("D"), QStringLiteral("n = 0")));
        bindToMaster(layout, QStringLiteral("M"));
        ReportEngine engine(layout, data);
        const RunBudget::Scope budget(RunBudget::Limits{.runSteps = 2'000'000});
        EXPECT_FALSE(engine.prepare());
        ASSERT_EQ(engine.errors().size(), 1);
        EXPECT_TRUE(engine.errors().first().contains(QStringLiteral("were rows a query's Filter passed over again")))
            << engine.errors().first().toStdString();
        EXPECT_LT(data.opened.value(QStringLiteral("D")), 100);
    }
    {
        SCOPED_TRACE("a Filter that keeps three rows, under five masters");
        auto& few = data.add(QStringLiteral("F"), {{QStringLiteral("n"), QMetaType::Int}});
        for (int n = 1; n <= 5; ++n) few.addRow({n * 10});
        Layout layout;
        layout.loadFromBytes(masterOver(QStringLiteral("F"), QString(), QStringLiteral("D"), QStringLiteral("n >= 19998")));
        bindToMaster(layout, QStringLiteral("F"));
        ReportEngine engine(layout, data);
        const RunBudget::Scope budget(RunBudget::Limits{.runSteps = 2'000'000});
        ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
        QStringList expected;
        for (int n = 1; n <= 5; ++n)
            expected << QStringLiteral("row %1").arg(n * 10) << QStringLiteral("detail 19998") << QStringLiteral("detail 19999")
                     << QStringLiteral("detail 20000");
        EXPECT_EQ(textsOf(engine.report()), expected.join(QLatin1Char('\n')));
    }
}

// A PDF's outline is held whole by the rewrite that adds it, some kilobytes an entry: it is
// announced to the run's budget before the rewrite builds it, and a run of more entries than its
// memory holds ends naming the outline, whether its entries are one a row or groups nested 250
// deep over every row (each used to take gigabytes before the write measured anything). An
// outline of a few thousand entries is written under the same budget.
TEST(RunBudget, APdfOutlineIsChargedBeforeItIsBuilt) {
    const auto entryPerRow = [](int rows) {
        return reportXml(pageXml(QStringLiteral("Page1"),
                                 QStringLiteral("<TfrxMasterData Name=\"Rows\" Height=\"1\" Left=\"0\" Top=\"40\" Width=\"700\" RowCount=\"%1\" "
                                                "OutlineText=\"'Row ' + IntToStr(&#60;Line#&#62;)\"/>\n").arg(rows)));
    };
    QString groups;
    for (int g = 0; g < 250; ++g)
        groups += QStringLiteral("<TfrxGroupHeader Name=\"G%1\" Height=\"0\" Left=\"0\" Top=\"%2\" Width=\"700\" Condition=\"Rows.&#34;n&#34;\" "
                                 "OutlineText=\"'Level %1'\"/>\n").arg(g).arg(20 + g);
    const QByteArray deepGroups = reportXml(pageXml(
        QStringLiteral("Page1"), groups + QStringLiteral("<TfrxMasterData Name=\"Rows\" Height=\"1\" Left=\"0\" Top=\"400\" Width=\"700\" "
                                                         "DataSet=\"Rows\" DataSetName=\"Rows\"/>\n")));
    reporttest::MemoryProvider data;
    auto& rows = data.add(QStringLiteral("Rows"), {{QStringLiteral("n"), QMetaType::Int}});
    for (int n = 1; n <= 60; ++n) rows.addRow({n});
    const struct {
        const char* name;
        QByteArray layout;
        QString error;   // empty: written
    } cases[] = {
        {"an entry on each of 15,000 rows", entryPerRow(15'000), QStringLiteral("The PDF's outline of 15000 entries would take")},
        {"groups 250 deep over 60 rows", deepGroups, QStringLiteral("The PDF's outline of 15000 entries would take")},
        {"an entry on each of 1,000 rows", entryPerRow(1'000), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        Report report;
        report.loadFromBytes(c.layout, QStringLiteral("outline.fr3"));
        report.setDataProvider(&data);
        report.setSilentMode(true);
        const QString pdf = dir.file(QStringLiteral("outline.pdf"));
        const RunBudget::Scope budget(RunBudget::Limits{.memory = 24LL << 20});
        if (c.error.isEmpty()) {
            ASSERT_NO_THROW(report.exportPdf(pdf)) << report.errorsText().toStdString();
            EXPECT_GT(QFileInfo(pdf).size(), 0);
            continue;
        }
        try {
            report.exportPdf(pdf);
            ADD_FAILURE() << "the PDF was written";
        } catch (const ERunBudget& e) {
            EXPECT_TRUE(e.Message().contains(c.error)) << e.what();
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }
}

// Shaping costs by the runs a text falls into: right-to-left text of mixed scripts whose
// embeddings, overrides and isolates never close costs each measurement many runs, and a memo of
// it ends on the text its pages laid out (it used to be charged its bytes, a measurement of
// hundreds of runs as one of a plain word, and ran past a minute). Plain Hebrew text of the same
// length lays out under the same budget.
TEST(RunBudget, ShapedTextIsChargedByItsRuns) {
    const QString hebrew = QString::fromUtf8("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D ");
    const QString open = QString::fromUtf8("\xE2\x80\xAB") + hebrew + QStringLiteral("abc ") + QString::fromUtf8("\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85\xE2\x80\xAE 123 \xE2\x81\xA7");
    const auto memoOf = [](const QString& text) {
        return reportXml(pageXml(QStringLiteral("Page1"), QStringLiteral("<TfrxReportTitle Name=\"Title\" Height=\"20\" Left=\"0\" Top=\"0\" Width=\"700\">") +
                                                              memo(QStringLiteral("Rtl"), text).replace(QStringLiteral("/>"), QStringLiteral(" RTLReading=\"True\"/>")) +
                                                              QStringLiteral("</TfrxReportTitle>\n")));
    };
    const struct {
        const char* name;
        QString text;
        bool laidOut;
    } cases[] = {
        {"open embeddings of mixed scripts", open.repeated(10'000 / open.size()), false},
        {"plain Hebrew", hebrew.repeated(10'000 / hebrew.size()), true},
    };
    reporttest::MemoryProvider data;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout;
        layout.loadFromBytes(memoOf(c.text));
        ReportEngine engine(layout, data);
        const RunBudget::Scope budget(RunBudget::Limits{.work = 2 << 20, .workPerPage = 0});
        EXPECT_EQ(engine.prepare(), c.laidOut) << engine.errors().join(QLatin1Char('\n')).toStdString();
        if (!c.laidOut) {
            ASSERT_EQ(engine.errors().size(), 1);
            EXPECT_TRUE(engine.errors().first().contains(QStringLiteral("laid out more than 2 MB of text"))) << engine.errors().first().toStdString();
        }
    }
}
