// File export filters: the dot-matrix text grid, HTML, the XML spreadsheet, and the file naming,
// folder and whole-file rules they share.
#include "export/ExportOptions.h"
#include "export/DocxExport.h"
#include "export/HtmlExport.h"
#include "export/OdsExport.h"
#include "export/RtfExport.h"
#include "export/TextExport.h"
#include "export/XlsxExport.h"
#include "export/XmlSpreadsheetExport.h"
#include "render/PdfOutput.h"
#include "RtlExceptions.h"
#include "RtlFormat.h"
#include "TestSupport.h"
#include "XmlDoc.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <map>

using namespace rpt;

namespace {

TextItem text(const QRectF& rect, const QStringList& lines, HAlign h = HAlign::Left, VAlign v = VAlign::Top) {
    TextItem t;
    t.rect = rect;
    t.lines = lines;
    t.hAlign = h;
    t.vAlign = v;
    return t;
}

// A dot-matrix page: one cell is 9.6 x 17 pixels.
PreparedPage dotMatrixPage(std::vector<PageItem> items) {
    PreparedPage p;
    p.charCell = QSizeF(kDotMatrixCharWidth, kDotMatrixLineHeight);
    p.items = std::move(items);
    return p;
}

FrameItem frame(const QRectF& r) {
    FrameItem f;
    f.rect = r;
    f.left = f.top = f.right = f.bottom = true;
    return f;
}

// Two pages with texts, numbers, a date, frames, lines and a picture.
PreparedReport sampleReport() {
    PreparedReport r;
    r.title = QStringLiteral("Sales & <Returns>");
    PreparedPage p1;
    QImage red(8, 6, QImage::Format_RGB32);
    red.fill(Qt::red);
    LineItem slant;
    slant.from = QPointF(10, 300);
    slant.to = QPointF(200, 340);
    PictureItem pic;
    pic.rect = QRectF(400, 10, 80, 60);
    pic.image = red;
    p1.items = {frame(QRectF(0, 0, 300, 80)), text(QRectF(0, 0, 100, 20), {QStringLiteral("Item")}),
                text(QRectF(100, 0, 100, 20), {QStringLiteral("Qty")}, HAlign::Right),
                text(QRectF(0, 20, 100, 20), {QStringLiteral("<b>Tom & Jerry</b>")}),
                text(QRectF(100, 20, 100, 20), {QStringLiteral("1,234.50")}, HAlign::Right),
                text(QRectF(200, 20, 100, 20), {QStringLiteral("13/12/2026")}),
                text(QRectF(0, 40, 100, 20), {QStringLiteral("007")}),
                text(QRectF(100, 40, 100, 20), {QStringLiteral("-3")}, HAlign::Right), slant, pic};
    PreparedPage p2;
    p2.items = {text(QRectF(0, 0, 100, 20), {QStringLiteral("Total")}),
                text(QRectF(100, 0, 100, 20), {QStringLiteral("42")}, HAlign::Right)};
    r.pages = {p1, p2};
    return r;
}

struct Tool { int exitCode; QString errors; };

Tool runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000)) return {-1, QStringLiteral("did not finish")};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

ExportOptions into(const testsupport::TempDir& dir, const QString& name) {
    ExportOptions o;
    o.fileName = name;
    o.defaultPath = dir.path();
    return o;
}

}  // namespace

TEST(ExportTest, TextGridPlacesEachTextOnItsCells) {
    const double cw = kDotMatrixCharWidth, lh = kDotMatrixLineHeight;
    struct Case { const char* what; std::vector<PageItem> items; QStringList lines; };
    const std::vector<Case> cases = {
        {"left at the origin", {text(QRectF(0, 0, 10 * cw, lh), {"Invoice"})}, {"Invoice"}},
        {"right aligned in ten cells from column 5, row 2",
         {text(QRectF(5 * cw, 2 * lh, 10 * cw, lh), {"Total"}, HAlign::Right)}, {"", "", "          Total"}},
        {"centred lines at the bottom of three rows",
         {text(QRectF(0, lh, 10 * cw, 3 * lh), {"ab", "cdef"}, HAlign::Center, VAlign::Bottom)},
         {"", "", "    ab", "   cdef"}},
        {"a text longer than its cells runs on, a later text writes over it",
         {text(QRectF(0, 0, 3 * cw, lh), {"abcdef"}), text(QRectF(4 * cw, 0, 2 * cw, lh), {"XY"})}, {"abcdXY"}},
        {"frames and lines leave no trace",
         {frame(QRectF(0, 0, 20 * cw, 3 * lh)), LineItem{QPointF(0, lh), QPointF(20 * cw, lh), {}},
          text(QRectF(cw, lh, 5 * cw, lh), {"x"})},
         {"", " x"}},
        {"positions off the grid snap to the nearest cell",
         {text(QRectF(2 * cw + 3, lh - 4, 5 * cw, lh), {"snap"})}, {"", "  snap"}},
    };
    for (const Case& c : cases) {
        PreparedReport r;
        r.pages = {dotMatrixPage(c.items)};
        EXPECT_EQ(reportAsText(r), c.lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")) << c.what;
    }
}

TEST(ExportTest, TextPageBreaksOnOrOff) {
    PreparedReport r;
    r.pages = {dotMatrixPage({text(QRectF(0, 0, 96, 17), {"one"})}), dotMatrixPage({text(QRectF(0, 17, 96, 17), {"two"})})};
    // A form feed between the pages and none after the last, which would print an empty page;
    // the file the filter writes page by page is the same text.
    EXPECT_EQ(reportAsText(r), QStringLiteral("one\r\n\f\r\ntwo\r\n"));
    testsupport::TempDir dir;
    exportText(r, into(dir, QStringLiteral("two.txt")));
    EXPECT_EQ(dir.read(QStringLiteral("two.txt")), QByteArray("one\r\n\f\r\ntwo\r\n"));
    PreparedReport one;
    one.pages = {r.pages[0]};
    EXPECT_EQ(reportAsText(one), QStringLiteral("one\r\n"));
    // Without breaks every row of the page is written: A4 is 1122.5 px high, 66 rows of 17 px.
    const QStringList rows = reportAsText(r, {.pageBreaks = false}).split(QStringLiteral("\r\n"));
    ASSERT_EQ(rows.size(), 2 * 66 + 1);
    EXPECT_EQ(rows[0], QStringLiteral("one"));
    EXPECT_EQ(rows[66 + 1], QStringLiteral("two"));
    EXPECT_FALSE(rows.join(QString()).contains(u'\f'));
    EXPECT_TRUE(rows.last().isEmpty());
    // An ordinary page takes the grid of the settings.
    PreparedReport plain;
    plain.pages.emplace_back();
    plain.pages[0].items = {text(QRectF(40, 40, 80, 20), {"x"})};
    EXPECT_EQ(reportAsText(plain, {.cell = QSizeF(20, 20)}), QStringLiteral("\r\n\r\n  x\r\n"));
}

TEST(ExportTest, HtmlIsWellFormedWithPicturesBesideIt) {
    testsupport::TempDir dir;
    exportHtml(sampleReport(), into(dir, QStringLiteral("sales.html")));
    const QString html = QString::fromUtf8(dir.read(QStringLiteral("sales.html")));
    const Tool lint = runTool(QStringLiteral("xmllint"), {QStringLiteral("--html"), QStringLiteral("--noout"), dir.file(QStringLiteral("sales.html"))});
    EXPECT_EQ(lint.exitCode, 0);
    EXPECT_EQ(lint.errors, QString());
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;Tom &amp; Jerry&lt;/b&gt;")));
    EXPECT_FALSE(html.contains(QStringLiteral("<b>Tom")));
    EXPECT_TRUE(html.contains(QStringLiteral("<title>Sales &amp; &lt;Returns&gt;</title>")));
    // Every picture the page refers to is a PNG in the folder named after the file.
    const QRegularExpression src(QStringLiteral("<img src=\"([^\"]+)\""));
    int pictures = 0;
    for (auto m = src.globalMatch(html); m.hasNext(); ++pictures) {
        const QString rel = m.next().captured(1);
        EXPECT_TRUE(rel.startsWith(QStringLiteral("sales_files/"))) << rel.toStdString();
        QFile f(dir.file(rel));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << rel.toStdString();
        EXPECT_EQ(f.read(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
    }
    EXPECT_EQ(pictures, 2);   // the picture and the slanted line
    EXPECT_EQ(QDir(dir.file(QStringLiteral("sales_files"))).entryList(QDir::Files).size(), pictures);
}

TEST(ExportTest, SpreadsheetNumbers) {
    struct Case { const char* text; const char* number; };
    const Case dotCases[] = {{"1,234.50", "1234.50"}, {"-3", "-3"}, {" 42 ", "42"}, {"0.5", "0.5"}, {".5", "0.5"},
                             {"12,345,678", "12345678"}, {"007", ""}, {"1,23", ""}, {"1234,567", ""}, {"1.5e3", ""},
                             {"13/12/2026", ""}, {".", ""}, {"-", ""}, {"12 kg", ""}, {"", ""}};
    for (const Case& c : dotCases) EXPECT_EQ(spreadsheetNumber(QString::fromUtf8(c.text)), QString::fromUtf8(c.number)) << c.text;
    TFormatSettings comma;
    comma.DecimalSeparator = u',';
    comma.ThousandSeparator = u'.';
    ScopedFormatSettings scope(comma);
    EXPECT_EQ(spreadsheetNumber(QStringLiteral("1.234,5")), QStringLiteral("1234.5"));
    EXPECT_EQ(spreadsheetNumber(QStringLiteral("1,234.5")), QString());
}

namespace {

// The cells of a workbook: (sheet name, row, column) -> (type, value), honouring ss:Index.
using Grid = std::map<std::tuple<QString, int, int>, std::pair<QString, QString>>;

Grid readWorkbook(const QString& file, std::map<QString, QStringList>* breaks = nullptr) {
    XmlDocument doc;
    doc.LoadFromFile(file);
    Grid grid;
    const XmlNode root = doc.DocumentElement();
    for (int s = 0; s < root.ChildCount(); ++s) {
        const XmlNode sheet = root.Child(s);
        if (sheet.NodeName() != QLatin1String("Worksheet")) continue;
        const QString name = sheet.Attribute(QStringLiteral("ss:Name"));
        const XmlNode table = sheet.FindChild(QStringLiteral("Table"));
        int row = 0;
        for (int r = 0; r < table.ChildCount(); ++r) {
            const XmlNode rowNode = table.Child(r);
            if (rowNode.NodeName() != QLatin1String("Row")) continue;
            row = rowNode.HasAttribute(QStringLiteral("ss:Index")) ? rowNode.Attribute(QStringLiteral("ss:Index")).toInt() : row + 1;
            int col = 0;
            for (int c = 0; c < rowNode.ChildCount(); ++c) {
                const XmlNode cell = rowNode.Child(c);
                col = cell.HasAttribute(QStringLiteral("ss:Index")) ? cell.Attribute(QStringLiteral("ss:Index")).toInt() : col + 1;
                const XmlNode data = cell.FindChild(QStringLiteral("Data"));
                grid[{name, row, col}] = {data.Attribute(QStringLiteral("ss:Type")), data.Text()};
            }
        }
        if (breaks) {
            const XmlNode rb = sheet.FindChild(QStringLiteral("WorksheetOptions")).FindChild(QStringLiteral("PageBreaks")).FindChild(QStringLiteral("RowBreaks"));
            for (int i = 0; rb && i < rb.ChildCount(); ++i) (*breaks)[name] += rb.Child(i).ChildText(QStringLiteral("Row"));
        }
    }
    return grid;
}

}  // namespace

TEST(ExportTest, XmlSpreadsheetCellsAndSheets) {
    testsupport::TempDir dir;
    const PreparedReport report = sampleReport();
    exportXmlSpreadsheet(report, into(dir, QStringLiteral("perpage.xml")));
    exportXmlSpreadsheet(report, into(dir, QStringLiteral("single.xml")), {.singleSheet = true});
    for (const QString& name : {QStringLiteral("perpage.xml"), QStringLiteral("single.xml")}) {
        const Tool lint = runTool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), dir.file(name)});
        EXPECT_EQ(lint.exitCode, 0) << name.toStdString();
        EXPECT_EQ(lint.errors, QString()) << name.toStdString();
    }
    const QString s = QStringLiteral("String"), n = QStringLiteral("Number");
    const QString p1 = QStringLiteral("Page 1"), p2 = QStringLiteral("Page 2");
    // The frame round the first page's texts, a box without text, keeps the cells it covers
    // that hold no text as empty cells (its sides on them).
    const Grid expected = {
        {{p1, 1, 1}, {s, "Item"}}, {{p1, 1, 2}, {s, "Qty"}}, {{p1, 1, 3}, {}},
        {{p1, 2, 1}, {s, "<b>Tom & Jerry</b>"}}, {{p1, 2, 2}, {n, "1234.50"}}, {{p1, 2, 3}, {s, "13/12/2026"}},
        {{p1, 3, 1}, {s, "007"}}, {{p1, 3, 2}, {n, "-3"}}, {{p1, 3, 3}, {}},
        {{p2, 1, 1}, {s, "Total"}}, {{p2, 1, 2}, {n, "42"}},
    };
    EXPECT_EQ(readWorkbook(dir.file(QStringLiteral("perpage.xml"))), expected);
    // One sheet: the second page's rows follow the first's, with a break after the first page's three rows.
    std::map<QString, QStringList> breaks;
    const Grid single = readWorkbook(dir.file(QStringLiteral("single.xml")), &breaks);
    Grid shifted;
    for (const auto& [key, value] : expected) {
        const auto& [sheet, row, col] = key;
        shifted[{QStringLiteral("Report"), sheet == p1 ? row : row + 3, col}] = value;
    }
    EXPECT_EQ(single, shifted);
    EXPECT_EQ(breaks[QStringLiteral("Report")], QStringList{QStringLiteral("3")});
}

TEST(ExportTest, FileNamesAndFolders) {
    struct NameCase { const char* outfile; const char* report; const char* ext; const char* name; };
    const NameCase names[] = {{"", "Sales", ".pdf", "Sales.pdf"}, {"inv.pdf", "Sales", ".pdf", "inv.pdf"},
                              {"inv", "Sales", ".pdf", "inv.pdf"}, {"inv.pdf.old", "Sales", ".pdf", "inv.pdf.old"},
                              {"inv.htm", "Sales", ".html", "inv.htm.html"}};
    for (const NameCase& c : names)
        EXPECT_EQ(exportFileName(QString::fromUtf8(c.outfile), QString::fromUtf8(c.report), QString::fromUtf8(c.ext)),
                  QString::fromUtf8(c.name)) << c.outfile;

    testsupport::TempDir dir;
    ExportOptions o = into(dir, QStringLiteral("a.txt"));
    EXPECT_EQ(exportTarget(o), dir.file(QStringLiteral("a.txt")));
    // A name with a folder is used as it stands.
    o.fileName = dir.file(QStringLiteral("b.txt"));
    o.defaultPath = QStringLiteral("/nonexistent-folder");
    EXPECT_EQ(exportTarget(o), dir.file(QStringLiteral("b.txt")));
    // A missing default folder is created only when asked.
    const QString missing = dir.file(QStringLiteral("out/deep"));
    ExportOptions m;
    m.fileName = QStringLiteral("r.xml");
    m.defaultPath = missing;
    EXPECT_THROW(exportXmlSpreadsheet(sampleReport(), m), EFOpenError);
    EXPECT_FALSE(QFileInfo::exists(missing));
    m.createDefaultPath = true;
    exportXmlSpreadsheet(sampleReport(), m);
    EXPECT_TRUE(QFileInfo(missing + QStringLiteral("/r.xml")).isFile());
    m.fileName.clear();
    EXPECT_THROW(exportTarget(m), EFOpenError);
}

namespace {

using Filter = std::function<void(const ExportOptions&)>;

// A file name and a writer for each format, text, HTML and XML spreadsheet first; the writers
// refer to `report`, which must outlive them.
std::vector<std::pair<QString, Filter>> formatWriters(const PreparedReport& report) {
    return {
        {QStringLiteral("r.txt"), [&](const ExportOptions& o) { exportText(report, o); }},
        {QStringLiteral("r.html"), [&](const ExportOptions& o) { exportHtml(report, o); }},
        {QStringLiteral("r.xml"), [&](const ExportOptions& o) { exportXmlSpreadsheet(report, o); }},
        {QStringLiteral("r.rtf"), [&](const ExportOptions& o) { exportRtf(report, o); }},
        {QStringLiteral("r.docx"), [&](const ExportOptions& o) { exportDocx(report, o); }},
        {QStringLiteral("r.xlsx"), [&](const ExportOptions& o) { exportXlsx(report, o); }},
        {QStringLiteral("r.ods"), [&](const ExportOptions& o) { exportOds(report, o); }},
        {QStringLiteral("r.pdf"), [&](const ExportOptions& o) { writePdf(report, exportTarget(o)); }},
    };
}

}  // namespace

TEST(ExportTest, OpenAfterExportGetsTheWrittenFile) {
    const PreparedReport report = sampleReport();
    std::vector<std::pair<QString, Filter>> filters = formatWriters(report);
    filters.resize(3);   // text, HTML and XML spreadsheet
    for (const auto& [name, write] : filters) {
        for (const bool open : {false, true}) {
            testsupport::TempDir dir;
            ExportOptions o = into(dir, name);
            o.openAfterExport = open;
            QStringList opened;
            o.opener = [&](const QString& f) { opened += f; return QFileInfo(f).size() > 0; };
            write(o);
            EXPECT_EQ(opened, open ? QStringList{dir.file(name)} : QStringList{}) << name.toStdString();
        }
    }
}

TEST(ExportTest, FailedWriteLeavesNoPartialFile) {
    testsupport::TempDir dir;
    // The HTML's picture folder cannot be made: a file stands in its place. The old HTML stays.
    dir.write(QStringLiteral("r.html"), "old");
    dir.write(QStringLiteral("r_files"), "in the way");
    EXPECT_THROW(exportHtml(sampleReport(), into(dir, QStringLiteral("r.html"))), EStreamError);
    EXPECT_EQ(dir.read(QStringLiteral("r.html")), QByteArray("old"));
    // A target that is a folder: nothing written beside it.
    QDir(dir.path()).mkdir(QStringLiteral("t.txt"));
    EXPECT_THROW(exportText(sampleReport(), into(dir, QStringLiteral("t.txt"))), EStreamError);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 3);
}

// A disk that fills while an export is written (here the process's file size limit): every format
// raises, and the file that was there before stays whole with nothing beside it. Small outputs
// sit in the file's write buffer until the end, where a failure used to go unnoticed and left an
// empty file reported as written.
TEST(ExportTest, AnExportThatRunsOutOfRoomRaisesAndKeepsTheOldFile) {
    const PreparedReport report = sampleReport();
    for (const auto& writer : formatWriters(report)) {
        const QString& name = writer.first;
        const Filter& write = writer.second;
        testsupport::TempDir dir;
        dir.write(name, "old");
        const ExportOptions o = into(dir, name);
        write(o);   // the format writes more than the limit below
        ASSERT_GT(QFileInfo(dir.file(name)).size(), 64) << name.toStdString();
        dir.write(name, "old");
        {
            const testsupport::FileSizeLimit full(64);
            // The message says why, as the system gives it.
            const QString error = testsupport::errorMessageOf<Exception>([&] { write(o); });
            EXPECT_TRUE(error.contains(QStringLiteral("File too large"))) << name.toStdString() << ": " << error.toStdString();
        }
        EXPECT_EQ(dir.read(name), QByteArray("old")) << name.toStdString();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name}) << name.toStdString();
    }
}

// The same on a long report whose files run out of room part way through: a file's buffer that
// filled the disk while a write flushed it used to fail with "Unknown error" (PDF drawn straight
// to the target, with a version in its header or through the rewrite with a password, HTML, text,
// RTF and the temporary files of the XML-based formats). Every writer raises with the system's
// reason and leaves the old file alone, with nothing beside it.
TEST(ExportTest, ALongExportThatRunsOutOfRoomMidwaySaysWhy) {
    const auto longReport = [](int pages) {
        PreparedReport report = sampleReport();
        for (int i = 0; i < pages; ++i) {
            PreparedPage page = report.pages[i % 2];
            for (int row = 0; row < 40; ++row)
                page.items.push_back(text(QRectF(0, 100 + 20 * row, 400, 20), {QStringLiteral("Page %1, row %2: a line of the list").arg(i).arg(row)}));
            report.pages.push_back(page);
        }
        return report;
    };
    // The zipped formats need many pages for files of that size; a PDF, with its fonts, far fewer.
    const PreparedReport report = longReport(100), shorter = longReport(12);
    std::vector<std::pair<QString, Filter>> writers = formatWriters(report);
    writers.back().second = [&](const ExportOptions& o) { writePdf(shorter, exportTarget(o)); };
    writers.emplace_back(QStringLiteral("v.pdf"), [&](const ExportOptions& o) { writePdf(shorter, exportTarget(o), {{}, QStringLiteral("1.7"), {}, {}}); });
    writers.emplace_back(QStringLiteral("p.pdf"), [&](const ExportOptions& o) { writePdf(shorter, exportTarget(o), {QStringLiteral("pw"), {}, {}, {}}); });
    for (const auto& writer : writers) {
        const QString& name = writer.first;
        const Filter& write = writer.second;
        testsupport::TempDir dir;
        const ExportOptions o = into(dir, name);
        write(o);
        const qint64 whole = QFileInfo(dir.file(name)).size();
        ASSERT_GT(whole, 20000) << name.toStdString();   // more than a file's 16 KB buffer
        QDir(dir.file(QStringLiteral("r_files"))).removeRecursively();
        for (const qint64 limit : {whole / 3, whole * 2 / 3}) {
            dir.write(name, "old");
            {
                const testsupport::FileSizeLimit full(limit);
                const QString error = testsupport::errorMessageOf<Exception>([&] { write(o); });
                EXPECT_TRUE(error.endsWith(QStringLiteral("File too large"))) << name.toStdString() << " at " << limit << ": " << error.toStdString();
            }
            EXPECT_EQ(dir.read(name), QByteArray("old")) << name.toStdString();
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{name})
                << name.toStdString();
        }
    }
}
