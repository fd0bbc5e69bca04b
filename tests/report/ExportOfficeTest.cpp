// The office filters over the export fixture: DOCX and RTF in the flow of their pages, ODS and
// XLSX. Each file is taken apart again (unzip, xmllint, a reader of its XML or RTF) and must hold
// every text of the prepared pages (DOCX and RTF: each at its place), numbers as numbers, the
// frames, the picture and the page breaks.
#include "ExportFixture.h"
#include "PdfTools.h"
#include "export/DocxExport.h"
#include "export/ExportPictures.h"
#include "export/PageFlow.h"
#include "export/HtmlExport.h"
#include "export/OdsExport.h"
#include "export/RtfExport.h"
#include "export/XlsxExport.h"
#include "export/XmlSpreadsheetExport.h"
#include "render/PdfOutput.h"
#include "RtlExceptions.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>
#include <map>
#include <set>

using namespace rpt;
using namespace reporttest;

namespace {

ExportOptions into(const testsupport::TempDir& dir, const QString& name) {
    ExportOptions o;
    o.fileName = name;
    o.defaultPath = dir.path();
    return o;
}

// Every XML part of a package is well-formed.
void expectWellFormed(const QString& zip) {
    const QStringList entries = zipEntries(zip);
    ASSERT_FALSE(entries.isEmpty()) << zip.toStdString();
    for (const QString& e : entries) {
        if (e.endsWith(QLatin1String(".xml")) || e.endsWith(QLatin1String(".rels"))) {
            EXPECT_EQ(xmlProblems(zipEntry(zip, e)), QString()) << e.toStdString();
        }
    }
}

void expectLogo(const QByteArray& png) {
    const QImage img = QImage::fromData(png, "PNG");
    ASSERT_EQ(img.size(), QSize(24, 16));
    EXPECT_EQ(img.pixelColor(2, 2), QColor(255, 220, 0));
    EXPECT_EQ(img.pixelColor(20, 12), QColor(0, 0, 200));
}

// ---- DOCX and RTF: texts in the flow of their pages ----

// A text line as a word processor places it: the page (section), where its anchor stands from
// the page's left edge (its start, end or middle by its alignment), where its line starts from
// the page's top, and the frame sides and fill of its table cell.
struct FoundText {
    int page = 0;
    QString text;
    double x = 0, top = 0;
    HAlign align = HAlign::Left;
    std::set<QString> borders;   // "top:6", "left:6", ... (DOCX: size in eighths of a point)
    QString fill;
    QStringList controls;        // RTF: the control words of its paragraph and cell
};

// Every text line of the report where it stands: its alignment's anchor and its line's top.
std::vector<FoundText> expectedPlaces(const PreparedReport& report) {
    std::vector<FoundText> out;
    for (size_t p = 0; p < report.pages.size(); ++p)
        for (const PageItem& it : report.pages[p].items)
            if (const auto* t = std::get_if<TextItem>(&it); t && t->rotation == 0) {
                const double left = t->rect.left() + t->gapX, right = t->rect.right() - t->gapX;
                const HAlign a = t->hAlign == HAlign::Justify ? HAlign::Left : t->hAlign;
                for (int i = 0; i < t->lines.size(); ++i)
                    if (!t->lines[i].isEmpty())
                        out.push_back({int(p), t->lines[i], a == HAlign::Right ? right : a == HAlign::Center ? (left + right) / 2 : left,
                                       t->rect.top() + firstLineOffset(*t) + i * t->lineHeight, a, {}, {}, {}});
            }
    return out;
}

// Each text of the report is found once on its page, at its place to the pixel and with its
// alignment; found texts are matched to expected ones of the same page and text top down.
void expectPlaces(const PreparedReport& report, std::vector<FoundText> found) {
    std::vector<FoundText> want = expectedPlaces(report);
    auto order = [](const FoundText& a, const FoundText& b) { return std::tie(a.page, a.text, a.top) < std::tie(b.page, b.text, b.top); };
    std::sort(want.begin(), want.end(), order);
    std::sort(found.begin(), found.end(), order);
    ASSERT_EQ(found.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(QStringLiteral("page %1: %2").arg(want[i].page + 1).arg(want[i].text).toStdString());
        ASSERT_EQ(found[i].page, want[i].page);
        ASSERT_EQ(found[i].text, want[i].text);
        EXPECT_NEAR(found[i].x, want[i].x, 1.0);
        EXPECT_NEAR(found[i].top, want[i].top, 1.0);
        EXPECT_EQ(int(found[i].align), int(want[i].align));
    }
}

const FoundText* findText(const std::vector<FoundText>& found, const QString& text) {
    for (const FoundText& f : found)
        if (f.text == text) return &f;
    return nullptr;
}

struct Docx {
    std::vector<FoundText> texts;   // in the flow
    QStringList boxTexts;           // in text boxes
    std::vector<int> pageWidths;    // twips, one per section
    QStringList embeds;
    QStringList lineShapes;         // "x,y,width,height,pen" of line shapes, pixels and EMU
    int tables = 0;
};

// A reader of what the filter writes, laying out its flow as a word processor does: a section's
// top margin, then paragraphs of exact height with the space before and after them, tables of
// rows of exact height; a paragraph's first text at its indent, the others at their tab stops;
// a cell's texts at its left or right indent by their alignment.
Docx readDocx(const QByteArray& xml) {
    Docx d;
    QXmlStreamReader r(xml);
    auto px = [&](QLatin1String name) { return r.attributes().value(name).toDouble() / 15; };
    struct Tab { double at; HAlign align; };
    struct Piece { QString text; int tab = 0; };
    int page = 0;
    size_t sectionStart = 0;
    double y = 0;                                    // from the section's top margin
    double before = 0, after = 0, height = 0, indLeft = 0, indRight = 0;
    HAlign jc = HAlign::Left;
    std::vector<Tab> tabs;
    std::vector<Piece> pieces;
    bool inRow = false, inBox = false, inShape = false;
    double rowTop = 0, rowHeight = 0, cellLeft = 0, cellRight = 0, cellY = 0;
    std::set<QString> borders;
    QString fill, shapeGeometry, shapeWidth, shapeX, shapeY, extent;
    bool inBorders = false, vertical = false, inParagraph = false, sectionEnds = false;
    double margin = 0;
    struct Saved { double before, after, height, indLeft, indRight; HAlign jc; std::vector<Tab> tabs; std::vector<Piece> pieces; };
    Saved saved{};
    // The section's top margin moves all its texts down.
    auto endSection = [&] {
        for (size_t i = sectionStart; i < d.texts.size(); ++i) d.texts[i].top += margin;
        ++page;
        sectionStart = d.texts.size();
        y = 0;
        sectionEnds = false;
    };
    while (!r.atEnd()) {
        r.readNext();
        const QStringView n = r.name();
        if (r.isStartElement()) {
            if (n == u"txbxContent") {
                inBox = true;
                saved = {before, after, height, indLeft, indRight, jc, tabs, pieces};
            } else if (n == u"wsp") { inShape = true; shapeGeometry.clear(); shapeWidth.clear(); }
            else if (n == u"positionH" || n == u"positionV") vertical = n == u"positionV";
            else if (n == u"posOffset") (vertical ? shapeY : shapeX) = r.readElementText();
            else if (n == u"extent") extent = r.attributes().value(QLatin1String("cx")).toString() + u',' + r.attributes().value(QLatin1String("cy")).toString();
            else if (n == u"prstGeom" && inShape) shapeGeometry = r.attributes().value(QLatin1String("prst")).toString();
            else if (n == u"ln" && inShape) shapeWidth = r.attributes().value(QLatin1String("w")).toString();
            else if (n == u"tbl") ++d.tables;
            else if (n == u"tr") { inRow = true; rowTop = y; cellRight = 0; }
            else if (n == u"trHeight") rowHeight = px(QLatin1String("w:val"));
            else if (n == u"tc") { cellLeft = cellRight; cellY = rowTop; borders.clear(); fill.clear(); }
            else if (n == u"tcW") cellRight = cellLeft + px(QLatin1String("w:w"));
            else if (n == u"tcBorders") inBorders = true;
            else if (inBorders && r.attributes().hasAttribute(QLatin1String("w:sz")))
                borders.insert(n.toString() + u':' + r.attributes().value(QLatin1String("w:sz")).toString());
            else if (n == u"shd") fill = r.attributes().value(QLatin1String("w:fill")).toString();
            else if (n == u"p") { inParagraph = !inBox; before = after = height = indLeft = indRight = 0; jc = HAlign::Left; tabs.clear(); pieces = {Piece{}}; }
            else if (n == u"spacing") { before = px(QLatin1String("w:before")); after = px(QLatin1String("w:after")); height = px(QLatin1String("w:line")); }
            else if (n == u"ind") { indLeft = px(QLatin1String("w:left")); indRight = px(QLatin1String("w:right")); }
            else if (n == u"jc") {
                const QStringView v = r.attributes().value(QLatin1String("w:val"));
                jc = v == u"right" ? HAlign::Right : v == u"center" ? HAlign::Center : HAlign::Left;
            } else if (n == u"tab" && r.attributes().hasAttribute(QLatin1String("w:pos"))) {
                const QStringView v = r.attributes().value(QLatin1String("w:val"));
                tabs.push_back({px(QLatin1String("w:pos")), v == u"right" ? HAlign::Right : v == u"center" ? HAlign::Center : HAlign::Left});
            } else if (n == u"tab") pieces.push_back({QString(), int(pieces.size())});
            else if (n == u"t") pieces.back().text += r.readElementText();
            else if (n == u"pgSz") d.pageWidths.push_back(r.attributes().value(QLatin1String("w:w")).toInt());
            else if (n == u"pgMar") margin = px(QLatin1String("w:top"));
            else if (n == u"blip") d.embeds << r.attributes().value(QLatin1String("r:embed")).toString();
        } else if (r.isEndElement()) {
            if (n == u"txbxContent") {
                // The paragraph holding the text box goes on after it.
                inBox = false;
                std::tie(before, after, height, indLeft, indRight, jc, tabs, pieces) =
                    std::tie(saved.before, saved.after, saved.height, saved.indLeft, saved.indRight, saved.jc, saved.tabs, saved.pieces);
            } else if (n == u"tcBorders") inBorders = false;
            else if (n == u"wsp") {
                inShape = false;
                if (shapeGeometry == u"line") d.lineShapes << shapeX + u',' + shapeY + u',' + extent + u',' + shapeWidth;
            } else if (n == u"tr") { inRow = false; y = rowTop + rowHeight; }
            else if (n == u"p" && inBox) {
                for (const Piece& p : pieces)
                    if (!p.text.isEmpty()) d.boxTexts << p.text;
            } else if (n == u"p") {
                const double top = (inRow ? cellY : y) + before;
                for (const Piece& p : pieces) {
                    if (p.text.isEmpty()) continue;
                    FoundText f{page, p.text, 0, top, HAlign::Left, {}, {}, {}};
                    if (inRow) {
                        f.align = jc;
                        f.x = jc == HAlign::Right ? cellRight - indRight : jc == HAlign::Center ? (cellLeft + indLeft + cellRight - indRight) / 2 : cellLeft + indLeft;
                        f.borders = borders;
                        f.fill = fill;
                    } else if (p.tab == 0) {
                        f.x = indLeft;
                    } else if (size_t(p.tab) <= tabs.size()) {
                        f.x = tabs[size_t(p.tab) - 1].at;
                        f.align = tabs[size_t(p.tab) - 1].align;
                    }
                    d.texts.push_back(f);
                }
                if (inRow) cellY = top + height;
                else y = top + height + after;
                inParagraph = false;
                if (sectionEnds) endSection();
            } else if (n == u"sectPr") {
                // A section ends after the paragraph that holds its settings.
                if (inParagraph) sectionEnds = true;
                else endSection();
            }
        }
    }
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    return d;
}

}  // namespace

// DOCX keeps every text at its place: the list's framed rows as table rows with the frames and
// fill as cell borders and shading, the title, total and page numbers as paragraphs at their
// tab stops; the line under the total and the logo placed on the page.
TEST(ExportOfficeTest, DocxKeepsEveryTextAtItsPlaceInTheFlowOfItsPage) {
    testsupport::TempDir dir;
    const PreparedReport report = stockReport();
    ASSERT_EQ(report.pages.size(), 2u);
    exportDocx(report, into(dir, QStringLiteral("stock.docx")));
    const QString file = dir.file(QStringLiteral("stock.docx"));
    expectWellFormed(file);
    const QStringList entries = zipEntries(file);
    for (const char* part : {"[Content_Types].xml", "_rels/.rels", "word/document.xml", "word/_rels/document.xml.rels", "docProps/core.xml"})
        EXPECT_TRUE(entries.contains(QLatin1String(part))) << part;
    EXPECT_TRUE(QString::fromUtf8(zipEntry(file, QStringLiteral("docProps/core.xml"))).contains(QStringLiteral("<dc:title>Stock &amp; sales</dc:title>")));

    const Docx d = readDocx(zipEntry(file, QStringLiteral("word/document.xml")));
    ASSERT_EQ(d.pageWidths.size(), 2u);
    EXPECT_EQ(d.pageWidths[0], int(std::lround(report.pages[0].sizePixels().width() * 15)));
    EXPECT_EQ(d.tables, 2);   // the framed rows of each page
    EXPECT_TRUE(d.boxTexts.isEmpty());
    expectPlaces(report, d.texts);

    // Framed memos carry all four borders, 1 px wide (6 eighths of a point); the shaded header
    // keeps its fill; the total has no frame.
    const std::set<QString> box = {QStringLiteral("top:6"), QStringLiteral("left:6"), QStringLiteral("bottom:6"), QStringLiteral("right:6")};
    for (const char* framed : {"Item", "Qty", "Hinge <large>", "1,234.50", "17.02.2026", "Scharnier Größe 3"}) {
        const FoundText* f = findText(d.texts, QString::fromUtf8(framed));
        ASSERT_TRUE(f) << framed;
        EXPECT_EQ(f->borders, box) << framed;
    }
    EXPECT_EQ(findText(d.texts, QStringLiteral("Item"))->fill, QStringLiteral("F0F0F0"));
    EXPECT_TRUE(findText(d.texts, QStringLiteral("Total"))->borders.empty());
    // The 2 px line under the total: a line shape where the layout draws it, as long and as wide.
    QStringList lines;
    for (const PageItem& it : report.pages[1].items)
        if (const auto* l = std::get_if<LineItem>(&it))
            lines << QStringLiteral("%1,%2,%3,0,%4").arg(std::llround(l->from.x() * 9525)).arg(std::llround(l->from.y() * 9525))
                         .arg(std::llround((l->to.x() - l->from.x()) * 9525)).arg(std::llround(l->pen.width * 9525));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QLatin1String(",19050")));
    EXPECT_EQ(d.lineShapes, lines);

    ASSERT_EQ(d.embeds, QStringList{QStringLiteral("rIdImg1")});
    const QString rels = QString::fromUtf8(zipEntry(file, QStringLiteral("word/_rels/document.xml.rels")));
    EXPECT_TRUE(rels.contains(QStringLiteral("Id=\"rIdImg1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" Target=\"media/image1.png\"")));
    expectLogo(zipEntry(file, QStringLiteral("word/media/image1.png")));
}

namespace {

// ---- ODS ----

struct OdsCell { QString type, value, text; };
struct Ods {
    std::map<std::pair<int, int>, OdsCell> cells;   // (row, column), 0-based
    std::vector<int> breakRows;
    QStringList images;
};

Ods readOds(const QByteArray& xml) {
    Ods o;
    std::set<QString> breakStyles;
    QXmlStreamReader r(xml);
    int row = -1, col = 0;
    QString currentStyle;
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement()) continue;
        const QStringView n = r.name();
        const QXmlStreamAttributes a = r.attributes();
        if (n == u"style") currentStyle = a.value(QLatin1String("style:name")).toString();
        else if (n == u"table-row-properties" && a.value(QLatin1String("fo:break-before")) == u"page") breakStyles.insert(currentStyle);
        else if (n == u"table-row") {
            ++row;
            col = 0;
            if (breakStyles.count(a.value(QLatin1String("table:style-name")).toString())) o.breakRows.push_back(row);
        } else if (n == u"covered-table-cell") {
            col += std::max(1, a.value(QLatin1String("table:number-columns-repeated")).toInt());
        } else if (n == u"table-cell") {
            const int repeat = std::max(1, a.value(QLatin1String("table:number-columns-repeated")).toInt());
            OdsCell c{a.value(QLatin1String("office:value-type")).toString(), a.value(QLatin1String("office:value")).toString(), {}};
            const int at = col;
            col += repeat;
            QStringList paras;
            // The cell's paragraphs; <text:s text:c="n"/> stands for n blanks.
            while (!(r.isEndElement() && r.name() == u"table-cell") && !r.atEnd()) {
                r.readNext();
                if (r.isStartElement() && r.name() == u"p") paras << QString();
                else if (r.isStartElement() && r.name() == u"s") paras.last() += QString(std::max(1, r.attributes().value(QLatin1String("text:c")).toInt()), u' ');
                else if (r.isStartElement() && r.name() == u"image") o.images << r.attributes().value(QLatin1String("xlink:href")).toString();
                else if (r.isCharacters() && !paras.isEmpty()) paras.last() += r.text();
            }
            c.text = paras.join(u'\n');
            if (!c.text.isEmpty() || !c.type.isEmpty()) o.cells[{row, at}] = c;
        }
    }
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    return o;
}

int rowOf(const std::map<std::pair<int, int>, OdsCell>& cells, const QString& text, int nth = 0) {
    for (const auto& [key, c] : cells)
        if (c.text == text && nth-- == 0) return key.first;
    return -1;
}

// Each stock row: name, quantity and price on one row, the numbers as floats, the date as text;
// the price shows with its thousand separator and two decimals, as in the report.
void expectStockRows(const Ods& o) {
    for (const StockRow& s : stockRows()) {
        const int row = rowOf(o.cells, QString::fromUtf8(s.item));
        ASSERT_GE(row, 0) << s.item;
        ASSERT_TRUE(o.cells.count({row, 2}) && o.cells.count({row, 3}) && o.cells.count({row, 4})) << s.item;
        const OdsCell& qty = o.cells.at({row, 2});
        const OdsCell& price = o.cells.at({row, 3});
        const OdsCell& sold = o.cells.at({row, 4});
        EXPECT_EQ(qty.type, QStringLiteral("float")) << s.item;
        EXPECT_EQ(qty.value.toInt(), s.qty) << s.item;
        EXPECT_EQ(price.type, QStringLiteral("float")) << s.item;
        EXPECT_DOUBLE_EQ(price.value.toDouble(), s.price) << s.item;
        EXPECT_EQ(sold.type, QStringLiteral("string")) << s.item;
        EXPECT_EQ(sold.text, s.sold.toString(QStringLiteral("dd.MM.yyyy"))) << s.item;
    }
    EXPECT_EQ(o.cells.at({rowOf(o.cells, QStringLiteral("Hinge <large>")), 3}).text, QStringLiteral("1,234.50"));
}

}  // namespace

TEST(ExportOfficeTest, OdsHoldsNumbersAsFloatsWithTheirTexts) {
    testsupport::TempDir dir;
    const PreparedReport report = stockReport();
    exportOds(report, into(dir, QStringLiteral("stock.ods")));
    const QString file = dir.file(QStringLiteral("stock.ods"));
    expectWellFormed(file);
    // "mimetype" opens the package, stored, so that the type can be read at a fixed offset.
    const QByteArray raw = dir.read(QStringLiteral("stock.ods"));
    EXPECT_EQ(raw.mid(8, 2), QByteArray(2, '\0'));
    EXPECT_EQ(raw.mid(30, 8), QByteArray("mimetype"));
    EXPECT_EQ(raw.mid(38, 46), QByteArray("application/vnd.oasis.opendocument.spreadsheet"));

    const Ods o = readOds(zipEntry(file, QStringLiteral("content.xml")));
    QStringList texts;
    for (const auto& [key, c] : o.cells) texts += c.text.split(u'\n');
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, sortedLines(report));

    expectStockRows(o);
    // The second page starts on the row of its repeated header.
    EXPECT_EQ(o.breakRows, std::vector<int>{rowOf(o.cells, QStringLiteral("Item"), 1)});
    ASSERT_EQ(o.images, QStringList{QStringLiteral("Pictures/img1.png")});
    expectLogo(zipEntry(file, o.images[0]));
    EXPECT_TRUE(QString::fromUtf8(zipEntry(file, QStringLiteral("META-INF/manifest.xml"))).contains(QStringLiteral("manifest:full-path=\"Pictures/img1.png\"")));
}

namespace {

// ---- XLSX ----

struct XlsxCell { bool number = false; QString value; int style = 0; };

// The cells of the first worksheet by reference ("C5"), and its row breaks.
std::map<QString, XlsxCell> readSheet(const QByteArray& xml, std::vector<int>* breaks = nullptr) {
    std::map<QString, XlsxCell> cells;
    QXmlStreamReader r(xml);
    QString ref;
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement()) continue;
        if (r.name() == u"c") {
            ref = r.attributes().value(QLatin1String("r")).toString();
            cells[ref].number = !r.attributes().hasAttribute(QLatin1String("t"));
            cells[ref].style = r.attributes().value(QLatin1String("s")).toInt();
        } else if (r.name() == u"v" || r.name() == u"t") {
            cells[ref].value = r.readElementText();
        } else if (r.name() == u"brk" && breaks) {
            breaks->push_back(r.attributes().value(QLatin1String("id")).toInt());
        }
    }
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    return cells;
}

// The 1-based row of the nth cell (top to bottom) holding text; -1 when there is none.
int xlsxRow(const std::map<QString, XlsxCell>& cells, const QString& text, int nth = 0) {
    std::vector<int> rows;
    for (const auto& [ref, c] : cells)
        if (c.value == text) rows.push_back(QStringView(ref).mid(1).toInt());
    std::sort(rows.begin(), rows.end());
    return nth < int(rows.size()) ? rows[size_t(nth)] : -1;
}

}  // namespace

TEST(ExportOfficeTest, XlsxNumbersInTheirCellsWithBreaksAndEmptyRows) {
    testsupport::TempDir dir;
    const PreparedReport report = stockReport();
    exportXlsx(report, into(dir, QStringLiteral("stock.xlsx")));
    const QString file = dir.file(QStringLiteral("stock.xlsx"));
    expectWellFormed(file);
    // Only the workbook is left in the folder: the temporary file was renamed onto it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("stock.xlsx")});

    std::vector<int> breaks;
    const auto cells = readSheet(zipEntry(file, QStringLiteral("xl/worksheets/sheet1.xml")), &breaks);
    QStringList texts;
    for (const auto& [ref, c] : cells)
        if (!c.value.isEmpty() && !c.number) texts << c.value;
    for (const StockRow& s : stockRows()) {
        const int row = xlsxRow(cells, QString::fromUtf8(s.item));
        ASSERT_GT(row, 0) << s.item;
        const QString r = QString::number(row);
        EXPECT_EQ(cells.at(u'A' + r).number, false) << s.item;
        EXPECT_TRUE(cells.at(u'C' + r).number) << s.item;
        EXPECT_EQ(cells.at(u'C' + r).value.toInt(), s.qty) << s.item;
        EXPECT_TRUE(cells.at(u'D' + r).number) << s.item;
        EXPECT_DOUBLE_EQ(cells.at(u'D' + r).value.toDouble(), s.price) << s.item;
        EXPECT_FALSE(cells.at(u'E' + r).number) << s.item;
        EXPECT_EQ(cells.at(u'E' + r).value, s.sold.toString(QStringLiteral("dd.MM.yyyy"))) << s.item;
    }
    const int total = xlsxRow(cells, QStringLiteral("Total"));
    EXPECT_TRUE(cells.at(QStringLiteral("C%1").arg(total)).number);
    EXPECT_EQ(cells.at(QStringLiteral("C%1").arg(total)).value, QStringLiteral("692"));
    // The price keeps its look as the cell's number format.
    EXPECT_TRUE(QString::fromUtf8(zipEntry(file, QStringLiteral("xl/styles.xml"))).contains(QStringLiteral("formatCode=\"#,##0.00\"")));

    // A break before the second page's header (ids count the rows above the break).
    const int secondHeader = xlsxRow(cells, QStringLiteral("Item"), 1);
    EXPECT_EQ(breaks, std::vector<int>{secondHeader - 1});
    // The gap between the title and the header stays an empty row; without empty lines it goes.
    const int title = xlsxRow(cells, QStringLiteral("Stock & <sales>"));
    EXPECT_EQ(xlsxRow(cells, QStringLiteral("Item")), title + 2);
    exportXlsx(report, into(dir, QStringLiteral("tight.xlsx")), {.emptyLines = false, .pageBreaks = false});
    std::vector<int> noBreaks;
    const auto tight = readSheet(zipEntry(dir.file(QStringLiteral("tight.xlsx")), QStringLiteral("xl/worksheets/sheet1.xml")), &noBreaks);
    EXPECT_EQ(xlsxRow(tight, QStringLiteral("Item")), xlsxRow(tight, QStringLiteral("Stock & <sales>")) + 1);
    EXPECT_TRUE(noBreaks.empty());

    expectLogo(zipEntry(file, QStringLiteral("xl/media/image1.png")));
    EXPECT_TRUE(QString::fromUtf8(zipEntry(file, QStringLiteral("xl/drawings/drawing1.xml"))).contains(QStringLiteral("<xdr:col>0</xdr:col>")));
}

namespace {

// ---- RTF ----

struct Rtf {
    std::vector<FoundText> texts;       // in the flow
    QStringList boxTexts;               // in text boxes
    std::vector<QByteArray> pictures;   // \pngblip data
    QStringList lineShapes;             // "left,top,right,bottom,width" of line shapes, twips and EMU
    int sections = 0;
    bool balanced = true;
};

// A reader of what the filter writes, laying out its flow as a word processor does (see
// readDocx): groups, control words, \uN?, escaped characters; the font table, colour table and
// document information are skipped, shapes read for their kind, place and text, pictures kept as
// bytes.
Rtf readRtf(const QByteArray& rtf) {
    Rtf out;
    struct Tab { double at; HAlign align; };
    struct Piece { QString text; int tab = 0; };
    struct Cell { double right; std::set<QString> borders; QString fill; };
    std::vector<int> skipDepth;   // depths of groups whose text is not document text
    int depth = 0;
    QByteArray picture;
    bool inPicture = false;
    int pictureDepth = 0, shapeDepth = -1;
    // Paragraph and row settings since \pard and \trowd.
    double li = 0, ri = 0, sb = 0, sa = 0, sl = 0;
    HAlign q = HAlign::Left, nextTab = HAlign::Left;
    bool intbl = false;
    std::vector<Tab> tabs;
    std::vector<Piece> pieces{Piece{}};
    QStringList controls;
    std::vector<Cell> cells;
    std::set<QString> cellBorders;
    QString cellFill;
    std::map<QByteArray, QByteArray> shape;   // the shape's position words and properties
    QByteArray propertyName;
    QByteArray* property = nullptr;           // where the text of {\sn name} or {\sv value} goes
    int propertyDepth = -1;
    double y = 0, rowTop = 0, rowHeight = 0, cellY = 0;
    size_t cell = 0;
    // A shape's text has paragraphs of its own; the paragraph holding the shape goes on after it.
    struct Saved { double li, ri, sb, sa, sl; HAlign q; bool intbl; std::vector<Tab> tabs; std::vector<Piece> pieces; QStringList controls; };
    Saved saved{};
    auto endParagraph = [&] {
        if (shapeDepth >= 0) {
            for (const Piece& p : pieces)
                if (!p.text.isEmpty()) out.boxTexts << p.text;
        } else {
            const double top = (intbl ? cellY : y) + sb;
            const double left = intbl && cell > 0 && cell <= cells.size() ? cells[cell - 1].right : 0;
            const double right = intbl && cell < cells.size() ? cells[cell].right : 0;
            for (const Piece& p : pieces) {
                if (p.text.isEmpty()) continue;
                FoundText f{out.sections, p.text, 0, top, HAlign::Left, {}, {}, controls};
                if (intbl) {
                    f.align = q;
                    f.x = q == HAlign::Right ? right - ri : q == HAlign::Center ? (left + li + right - ri) / 2 : left + li;
                    if (cell < cells.size()) {
                        f.borders = cells[cell].borders;
                        f.fill = cells[cell].fill;
                    }
                } else if (p.tab == 0) {
                    f.x = li;
                } else if (size_t(p.tab) <= tabs.size()) {
                    f.x = tabs[size_t(p.tab) - 1].at;
                    f.align = tabs[size_t(p.tab) - 1].align;
                }
                out.texts.push_back(f);
            }
            if (intbl) cellY = top + sl;
            else y = top + sl + sa;
        }
        pieces = {Piece{}};
    };
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        const char c = rtf[i];
        const bool skipping = !skipDepth.empty();
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (inPicture && depth == pictureDepth) {
                out.pictures.push_back(QByteArray::fromHex(picture));
                picture.clear();
                inPicture = false;
            }
            if (!skipDepth.empty() && skipDepth.back() == depth) skipDepth.pop_back();
            if (propertyDepth == depth) property = nullptr;
            if (shapeDepth == depth) {
                if (!pieces.front().text.isEmpty() || pieces.size() > 1) endParagraph();   // a text box's last paragraph
                if (shape["shapeType"] == "20")
                    out.lineShapes << QString::fromLatin1(shape["shpleft"] + ',' + shape["shptop"] + ',' + shape["shpright"] + ',' + shape["shpbottom"] + ','
                                                          + shape["lineWidth"]);
                shapeDepth = -1;
                shape.clear();
                li = saved.li, ri = saved.ri, sb = saved.sb, sa = saved.sa, sl = saved.sl, q = saved.q, intbl = saved.intbl;
                tabs = saved.tabs;
                pieces = saved.pieces;
                controls = saved.controls;
            }
            if (--depth < 0) out.balanced = false;
        } else if (c == '\\') {
            const char n = i + 1 < rtf.size() ? rtf[i + 1] : 0;
            if (n == '\\' || n == '{' || n == '}') {
                if (!skipping) pieces.back().text += QChar::fromLatin1(n);
                ++i;
                continue;
            }
            if (n == '*') {
                ++i;
                continue;
            }
            qsizetype j = i + 1;
            while (j < rtf.size() && std::isalpha(uchar(rtf[j]))) ++j;
            const QByteArray word = rtf.mid(i + 1, j - i - 1);
            qsizetype k = j;
            if (k < rtf.size() && (rtf[k] == '-' || std::isdigit(uchar(rtf[k])))) {
                ++k;
                while (k < rtf.size() && std::isdigit(uchar(rtf[k]))) ++k;
            }
            const QByteArray argText = rtf.mid(j, k - j);
            const double arg = argText.toDouble(), px = std::abs(arg) / 15;
            if (k < rtf.size() && rtf[k] == ' ') ++k;
            i = k - 1;
            if (word == "fonttbl" || word == "colortbl" || word == "info") skipDepth.push_back(depth);
            else if (word == "pict") { inPicture = true; pictureDepth = depth; skipDepth.push_back(depth); }
            else if (word == "shp") {
                shapeDepth = depth;
                saved = {li, ri, sb, sa, sl, q, intbl, tabs, pieces, controls};
                pieces = {Piece{}};
            }
            else if (word.startsWith("shp") && word != "shpinst" && word != "shptxt") shape[word] = argText;
            else if (word == "sn" || word == "sv") {
                skipDepth.push_back(depth);
                if (word == "sn") propertyName.clear();
                property = word == "sn" ? &propertyName : &shape[propertyName];
                propertyDepth = depth;
            }
            else if (skipping) continue;
            else if (word == "par") endParagraph();
            else if (word == "tab") pieces.push_back({QString(), int(pieces.size())});
            else if (word == "sect") ++out.sections;
            else if (word == "u") { pieces.back().text += QChar(ushort(qint16(arg))); if (i + 1 < rtf.size() && rtf[i + 1] == '?') ++i; }
            else if (word == "pard") { li = ri = sb = sa = sl = 0; q = nextTab = HAlign::Left; intbl = false; tabs.clear(); controls.clear(); }
            else if (word == "margtsxn") y = px;
            else if (word == "li") li = px;
            else if (word == "ri") ri = px;
            else if (word == "sb") sb = px;
            else if (word == "sa") sa = px;
            else if (word == "sl") sl = px;
            else if (word == "ql" || word == "qj") q = HAlign::Left;
            else if (word == "qr") q = HAlign::Right;
            else if (word == "qc") q = HAlign::Center;
            else if (word == "tqr") nextTab = HAlign::Right;
            else if (word == "tqc") nextTab = HAlign::Center;
            else if (word == "tx") { tabs.push_back({px, nextTab}); nextTab = HAlign::Left; }
            else if (word == "intbl") intbl = true;
            else if (word == "trowd") { rowTop = y; cellY = y; cells.clear(); cell = 0; cellBorders.clear(); cellFill.clear(); }
            else if (word == "trrh") rowHeight = px;
            else if (word.startsWith("clbrdr")) cellBorders.insert(QString::fromLatin1(word.mid(6)));
            else if (word == "clcbpat") cellFill = QString::fromLatin1(argText);
            else if (word == "cellx") { cells.push_back({px, cellBorders, cellFill}); cellBorders.clear(); cellFill.clear(); }
            else if (word == "cell") { endParagraph(); ++cell; cellY = rowTop; }
            else if (word == "row") y = rowTop + rowHeight;
            else controls << QString::fromLatin1(word);
        } else if (c == '\n' || c == '\r') {
            continue;
        } else if (inPicture) {
            picture += c;
        } else if (property) {
            *property += c;
        } else if (!skipDepth.empty()) {
            continue;
        } else {
            pieces.back().text += QChar::fromLatin1(c);
        }
    }
    if (depth != 0) out.balanced = false;
    return out;
}

}  // namespace

// RTF keeps every text at its place as DOCX does: the framed rows as table rows with cell
// borders and shading, the other texts as paragraphs at their tab stops, the line and the logo as
// shapes placed on the page.
TEST(ExportOfficeTest, RtfKeepsEveryTextAtItsPlaceInTheFlowOfItsPage) {
    testsupport::TempDir dir;
    const PreparedReport report = stockReport();
    exportRtf(report, into(dir, QStringLiteral("stock.doc")));
    const QByteArray bytes = dir.read(QStringLiteral("stock.doc"));
    ASSERT_TRUE(bytes.startsWith("{\\rtf1\\ansi"));
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; }));
    const Rtf rtf = readRtf(bytes);
    EXPECT_TRUE(rtf.balanced);
    EXPECT_EQ(rtf.sections, 1);   // two pages
    EXPECT_EQ(bytes.count("\\pgwsxn" + QByteArray::number(qint64(std::lround(report.pages[0].sizePixels().width() * 15)))), 2);
    EXPECT_EQ(bytes.count("\\phpg"), 0);   // no text stands in a positioned frame
    EXPECT_TRUE(rtf.boxTexts.isEmpty());
    expectPlaces(report, rtf.texts);

    for (const char* framed : {"Qty", "Hinge <large>", "1,234.50", "Scharnier Größe 3"}) {
        const FoundText* f = findText(rtf.texts, QString::fromUtf8(framed));
        ASSERT_TRUE(f) << framed;
        EXPECT_EQ(f->borders, (std::set<QString>{QStringLiteral("t"), QStringLiteral("l"), QStringLiteral("b"), QStringLiteral("r")})) << framed;
    }
    EXPECT_TRUE(findText(rtf.texts, QStringLiteral("Total"))->borders.empty());
    EXPECT_FALSE(findText(rtf.texts, QStringLiteral("Item"))->fill.isEmpty());
    EXPECT_TRUE(findText(rtf.texts, QStringLiteral("Item"))->controls.contains(QStringLiteral("b")));
    EXPECT_TRUE(findText(rtf.texts, QStringLiteral("Stock & <sales>"))->controls.contains(QStringLiteral("b")));
    // The 2 px line under the total: a line shape where the layout draws it.
    QStringList lines;
    for (const PageItem& it : report.pages[1].items)
        if (const auto* l = std::get_if<LineItem>(&it))
            lines << QStringLiteral("%1,%2,%3,%2,%4").arg(std::lround(l->from.x() * 15)).arg(std::lround(l->from.y() * 15))
                         .arg(std::lround(l->to.x() * 15)).arg(std::llround(l->pen.width * 9525));
    EXPECT_EQ(rtf.lineShapes, lines);
    ASSERT_EQ(rtf.pictures.size(), 1u);
    expectLogo(rtf.pictures[0]);
}

TEST(ExportOfficeTest, FiltersRefuseAMissingFolderAndLeaveNothing) {
    testsupport::TempDir dir;
    const PreparedReport report = stockReport();
    using Filter = std::function<void(const ExportOptions&)>;
    const std::vector<std::pair<QString, Filter>> filters = {
        {QStringLiteral("r.docx"), [&](const ExportOptions& o) { exportDocx(report, o); }},
        {QStringLiteral("r.ods"), [&](const ExportOptions& o) { exportOds(report, o); }},
        {QStringLiteral("r.xlsx"), [&](const ExportOptions& o) { exportXlsx(report, o); }},
        {QStringLiteral("r.doc"), [&](const ExportOptions& o) { exportRtf(report, o); }},
    };
    for (const auto& [name, write] : filters) {
        ExportOptions o = into(dir, name);
        o.defaultPath = dir.file(QStringLiteral("missing/") + name);
        EXPECT_THROW(write(o), EFOpenError) << name.toStdString();
        o.createDefaultPath = true;
        QStringList opened;
        o.openAfterExport = true;
        o.opener = [&](const QString& f) { opened << f; return true; };
        write(o);
        EXPECT_EQ(opened, QStringList{o.defaultPath + u'/' + name}) << name.toStdString();
        EXPECT_EQ(QDir(o.defaultPath).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    }
}

namespace {

// ---- pictures placed under their fit ----

// One page holding the 24 x 16 logo in a 90 x 30 box at (20, 10) with the given fit.
PreparedReport logoPage(PictureFit fit) {
    PreparedReport report;
    report.pages.emplace_back();
    report.pages[0].paperMm = QSizeF(100, 60);
    report.pages[0].items.push_back(PictureItem{QRectF(20, 10, 90, 30), logoImage(), fit});
    return report;
}

QSizeF emuSize(const QString& xml, const QString& element) {
    const auto m = QRegularExpression(u'<' + element + QStringLiteral(" cx=\"(\\d+)\" cy=\"(\\d+)\"")).match(xml);
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble() / 9525, m.captured(2).toDouble() / 9525) : QSizeF();
}

// The size in pixels each filter gives the page's one picture.
struct PictureSizeCase {
    const char* name;
    std::function<QSizeF(const PreparedReport&, const testsupport::TempDir&)> placedSize;
};

const std::vector<PictureSizeCase>& pictureSizeCases() {
    static const std::vector<PictureSizeCase> cases = {
        {"docx", [](const PreparedReport& r, const testsupport::TempDir& dir) {
             exportDocx(r, into(dir, QStringLiteral("p.docx")));
             return emuSize(QString::fromUtf8(zipEntry(dir.file(QStringLiteral("p.docx")), QStringLiteral("word/document.xml"))), QStringLiteral("wp:extent"));
         }},
        {"rtf", [](const PreparedReport& r, const testsupport::TempDir& dir) {
             exportRtf(r, into(dir, QStringLiteral("p.doc")));
             const auto m = QRegularExpression(QStringLiteral("\\\\picwgoal(\\d+)\\\\pichgoal(\\d+)")).match(QString::fromLatin1(dir.read(QStringLiteral("p.doc"))));
             return m.hasMatch() ? QSizeF(m.captured(1).toDouble() / 15, m.captured(2).toDouble() / 15) : QSizeF();
         }},
        {"xlsx", [](const PreparedReport& r, const testsupport::TempDir& dir) {
             exportXlsx(r, into(dir, QStringLiteral("p.xlsx")));
             return emuSize(QString::fromUtf8(zipEntry(dir.file(QStringLiteral("p.xlsx")), QStringLiteral("xl/drawings/drawing1.xml"))), QStringLiteral("a:ext"));
         }},
        {"ods", [](const PreparedReport& r, const testsupport::TempDir& dir) {
             exportOds(r, into(dir, QStringLiteral("p.ods")));
             const auto m = QRegularExpression(QStringLiteral("svg:width=\"([\\d.]+)pt\" svg:height=\"([\\d.]+)pt\""))
                                .match(QString::fromUtf8(zipEntry(dir.file(QStringLiteral("p.ods")), QStringLiteral("content.xml"))));
             return m.hasMatch() ? QSizeF(m.captured(1).toDouble() / 0.75, m.captured(2).toDouble() / 0.75) : QSizeF();
         }},
        {"html", [](const PreparedReport& r, const testsupport::TempDir& dir) {
             exportHtml(r, into(dir, QStringLiteral("p.html")));
             const auto m = QRegularExpression(QStringLiteral("<img [^>]*width:([\\d.]+)px;height:([\\d.]+)px")).match(QString::fromUtf8(dir.read(QStringLiteral("p.html"))));
             return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
         }},
    };
    return cases;
}

}  // namespace

TEST(ExportOfficeTest, PicturesKeepTheirAspectWhereTheLayoutAsks) {
    for (const PictureSizeCase& c : pictureSizeCases()) {
        testsupport::TempDir stretched, kept;
        // To the pixel: the workbook's drawing units round.
        EXPECT_EQ(c.placedSize(logoPage(PictureFit::Stretch), stretched).toSize(), QSize(90, 30)) << c.name;
        // 24 x 16 scaled into 90 x 30 keeps 3:2.
        EXPECT_EQ(c.placedSize(logoPage(PictureFit::KeepAspect), kept).toSize(), QSize(45, 30)) << c.name;
    }
}

TEST(ExportOfficeTest, PlacedPictureIsThePartInsideItsBox) {
    // The logo is yellow where x < 12 and y < 8, blue elsewhere.
    const QColor yellow(255, 220, 0), blue(0, 0, 200);
    struct Case {
        const char* name;
        QRectF box;
        PictureFit fit;
        QRectF rect;            // where it shows
        QSize imageSize;        // what of it shows
        QColor topLeft, bottomRight;
    } cases[] = {
        {"stretched", QRectF(5, 5, 90, 30), PictureFit::Stretch, QRectF(5, 5, 90, 30), QSize(24, 16), yellow, blue},
        {"aspect kept", QRectF(5, 5, 90, 30), PictureFit::KeepAspect, QRectF(5, 5, 45, 30), QSize(24, 16), yellow, blue},
        {"centred in a large box", QRectF(0, 0, 100, 100), PictureFit::Center, QRectF(38, 42, 24, 16), QSize(24, 16), yellow, blue},
        {"centred in a small box", QRectF(10, 10, 12, 8), PictureFit::Center, QRectF(10, 10, 12, 8), QSize(12, 8), yellow, blue},
        {"top left in a small box", QRectF(10, 10, 12, 8), PictureFit::TopLeft, QRectF(10, 10, 12, 8), QSize(12, 8), yellow, yellow},
    };
    for (const Case& c : cases) {
        const PlacedPicture placed = placedPicture(PictureItem{c.box, logoImage(), c.fit});
        EXPECT_EQ(placed.rect, c.rect) << c.name;
        ASSERT_EQ(placed.image.size(), c.imageSize) << c.name;
        EXPECT_EQ(placed.image.pixelColor(0, 0), c.topLeft) << c.name;
        EXPECT_EQ(placed.image.pixelColor(c.imageSize.width() - 1, c.imageSize.height() - 1), c.bottomRight) << c.name;
    }
}

namespace {

// ---- read back by an office suite ----

QString officeProgram() {
    for (const char* name : {"libreoffice", "soffice"})
        if (const QString found = QStandardPaths::findExecutable(QLatin1String(name)); !found.isEmpty()) return found;
    return {};
}

// A missing office suite fails the run that promises every tool (scripts/test installs it first
// and sets RIVLET_REQUIRE_DB; CI sets CI) and skips the test elsewhere.
#define NEED_OFFICE(program)                                                                                   \
    do {                                                                                                       \
        if ((program).isEmpty()) {                                                                             \
            if (testsupport::databaseRequired() || qEnvironmentVariableIsSet("CI"))                            \
                FAIL() << "libreoffice is not installed: scripts/setup installs libreoffice-writer-nogui and " \
                          "libreoffice-calc-nogui";                                                            \
            GTEST_SKIP() << "libreoffice is not installed (scripts/setup installs it)";                        \
        }                                                                                                      \
    } while (0)

// Converts files headless into <dir>/out with a profile of their own under dir, so that runs
// never share one. The profile records the suite's version beforehand: a profile without it makes
// every start run the suite's first-start graphics checks, which take about a minute. Returns
// the converted files' paths, or an empty list with the reason in problem.
QStringList officeConvert(const QString& office, const testsupport::TempDir& dir, const QString& format, const QStringList& files,
                          QString* problem) {
    const RunResult version = run(office, {QStringLiteral("--version")});
    const QString release = QRegularExpression(QStringLiteral("\\b(\\d+\\.\\d+)\\.")).match(QString::fromUtf8(version.out)).captured(1);
    const QString profile = dir.file(QStringLiteral("profile"));
    QDir().mkpath(profile + QStringLiteral("/user"));
    if (!QFile::exists(profile + QStringLiteral("/user/registrymodifications.xcu")) && !release.isEmpty())
        dir.write(QStringLiteral("profile/user/registrymodifications.xcu"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                  "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
                  "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" oor:op=\"fuse\"><value>"
                      + release.toUtf8() + "</value></prop></item>\n</oor:items>\n");
    QProcess p;
    p.start(office, QStringList{QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(), QStringLiteral("--headless"),
                                QStringLiteral("--norestore"), QStringLiteral("--convert-to"), format, QStringLiteral("--outdir"),
                                dir.file(QStringLiteral("out"))}
                        + files);
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished(10000);
        *problem = QStringLiteral("libreoffice did not finish within five minutes");
        return {};
    }
    const QString log = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    QStringList out;
    for (const QString& f : files) {
        const QString converted = dir.file(QStringLiteral("out/") + QFileInfo(f).completeBaseName() + u'.' + format);
        if (!QFile::exists(converted)) {
            *problem = QStringLiteral("libreoffice wrote no %1 (exit %2): %3").arg(converted).arg(p.exitCode()).arg(log);
            return {};
        }
        out << converted;
    }
    return out;
}

// The report's texts in reading order (page by page, top to bottom, left to right), runs of
// blanks made one.
QStringList readingOrder(const PreparedReport& report) {
    QStringList out;
    for (const PreparedPage& page : report.pages)
        for (const QString& line : pageText(page))
            if (!line.simplified().isEmpty()) out << line.simplified();
    return out;
}

// The first expected text that does not follow the ones before it in text (blanks made one), with
// what was left to search; empty when all appear in order.
QString firstOutOfOrder(const QString& text, const QStringList& expected) {
    const QString flat = text.simplified();
    qsizetype at = 0;
    for (const QString& e : expected) {
        const qsizetype found = flat.indexOf(e, at);
        if (found < 0) return QStringLiteral("\"%1\" not found in: %2").arg(e, flat.mid(at, 300));
        at = found + e.size();
    }
    return {};
}

}  // namespace

TEST(ExportOfficeTest, OfficeSuiteOpensDocxOdsAndRtfWithEveryTextInOrder) {
    const QString office = officeProgram();
    NEED_OFFICE(office);
    testsupport::TempDir dir;
    const PreparedReport report = stockReport();
    exportDocx(report, into(dir, QStringLiteral("stock.docx")));
    exportOds(report, into(dir, QStringLiteral("stock.ods")));
    exportRtf(report, into(dir, QStringLiteral("stock.rtf")));
    const QStringList sources = {dir.file(QStringLiteral("stock.docx")), dir.file(QStringLiteral("stock.ods")), dir.file(QStringLiteral("stock.rtf"))};
    QString problem;
    const QStringList pdfs = officeConvert(office, dir, QStringLiteral("pdf"), sources, &problem);
    ASSERT_EQ(pdfs.size(), sources.size()) << problem.toStdString();

    const QStringList expected = readingOrder(report);
    // The fixture's texts, numbers and dates are all among them.
    for (const char* s : {"Stock & <sales>", "Scharnier Größe 3", "Tape (double)", "1,234.50", "0.02", "17.02.2026", "31.12.2026", "692", "Page 2 of 2"})
        EXPECT_TRUE(expected.contains(QString::fromUtf8(s))) << s;
    for (const QString& pdf : pdfs) {
        const QString text = pdfText(pdf);
        EXPECT_EQ(firstOutOfOrder(text, expected), QString()) << pdf.toStdString();
    }
}

TEST(ExportOfficeTest, OfficeSuiteReadsXlsxNumbersAsNumbers) {
    const QString office = officeProgram();
    NEED_OFFICE(office);
    testsupport::TempDir dir;
    const PreparedReport report = stockReport();
    exportXlsx(report, into(dir, QStringLiteral("stock.xlsx")));
    // The suite reads the workbook and writes it again as ODS, where every cell states its type.
    QString problem;
    const QStringList converted = officeConvert(office, dir, QStringLiteral("ods"), {dir.file(QStringLiteral("stock.xlsx"))}, &problem);
    ASSERT_EQ(converted.size(), 1) << problem.toStdString();
    const Ods o = readOds(zipEntry(converted[0], QStringLiteral("content.xml")));
    expectStockRows(o);
    if (testing::Test::HasFatalFailure()) return;
    const int total = rowOf(o.cells, QStringLiteral("Total"));
    ASSERT_GE(total, 0);
    EXPECT_EQ(o.cells.at({total, 2}).type, QStringLiteral("float"));
    EXPECT_EQ(o.cells.at({total, 2}).value, QStringLiteral("692"));
}

namespace {

// ---- free-form layouts read back by the office suite ----

// Two A4 pages of a form: a framed background shape, the logo, an ellipse and a slanted line
// behind positioned memos, a caption turned a quarter, framed memos of several lines.
PreparedReport formReport() {
    PreparedReport report;
    report.title = QStringLiteral("Order form");
    for (int p = 1; p <= 2; ++p) {
        PreparedPage page;
        Pen pen;
        auto memo = [&](QRectF r, QStringList lines, int rotation = 0, int size = 13) {
            TextItem t;
            t.rect = r;
            t.lines = std::move(lines);
            t.font.pixelSize = size;
            t.lineHeight = size + 3;
            t.rotation = rotation;
            page.items.push_back(t);
        };
        page.items.push_back(ShapeItem{QRectF(20, 20, 754, 1080), ShapeKind::RoundRectangle, pen, QColor(245, 245, 235), 2});
        page.items.push_back(PictureItem{QRectF(620, 40, 120, 80), logoImage(), PictureFit::Stretch});
        page.items.push_back(ShapeItem{QRectF(560, 400, 160, 90), ShapeKind::Ellipse, pen, QColor(), 2});
        page.items.push_back(LineItem{QPointF(60, 1000), QPointF(360, 1060), pen});
        memo(QRectF(80, 40, 420, 32), {QStringLiteral("Order form %1").arg(p)}, 0, 24);
        memo(QRectF(30, 300, 24, 240), {QStringLiteral("Shipping address")}, 90);
        memo(QRectF(80, 140, 300, 20), {QStringLiteral("Customer: Miller & Sons")});
        memo(QRectF(420, 140, 300, 40), {QStringLiteral("Delivery to the back door"), QStringLiteral("between eight and noon")});
        memo(QRectF(80, 300, 260, 60), {QStringLiteral("Harbour road 12"), QStringLiteral("4410 Lakeside"), QStringLiteral("Ref <A-%1>").arg(p)});
        page.items.push_back(FrameItem{QRectF(80, 300, 260, 60), true, true, true, true, pen, pen, pen, pen});
        memo(QRectF(380, 520, 120, 20), {QStringLiteral("Quantity 17")});
        memo(QRectF(560, 520, 180, 20), {QStringLiteral("Total 1,234.50")});
        memo(QRectF(80, 900, 400, 20), {QStringLiteral("Signed in Lakeside on 17.02.2026")});
        report.pages.push_back(std::move(page));
    }
    return report;
}

// A list of three small pages whose page header and footer both say "Page N of M", the footer's
// over a rule and overlapping the box of the note beside it, prepared by the band engine.
PreparedReport numberedReport() {
    static const char* const kLayout = R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.9.3" ReportOptions.Name="Numbered pages">
  <Datasets><item DataSet="Items" DataSetName="Items"/></Datasets>
  <TfrxReportPage Name="Page1" PaperWidth="148" PaperHeight="105" PaperSize="256" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
    <TfrxPageHeader Name="PageHeader1" Height="24" Left="0" Top="0" Width="480">
      <TfrxMemoView Name="HeadTitle" Left="0" Top="0" Width="240" Height="18" Font.Height="-13" Font.Name="Arial" Font.Style="1" Text="Stock by page"/>
      <TfrxMemoView Name="HeadPage" Left="280" Top="0" Width="200" Height="18" Font.Height="-13" Font.Name="Arial" HAlign="haRight" Text="Page [Page#] of [TotalPages#]"/>
    </TfrxPageHeader>
    <TfrxMasterData Name="MasterData1" Height="20" Left="0" Top="40" Width="480" DataSet="Items" DataSetName="Items" RowCount="0">
      <TfrxMemoView Name="MemoItem" Left="0" Top="0" Width="300" Height="20" Font.Height="-13" Font.Name="Arial" Frame.Typ="15" Text="[Items.&#34;item&#34;]"/>
      <TfrxMemoView Name="MemoQty" Left="300" Top="0" Width="180" Height="20" Font.Height="-13" Font.Name="Arial" Frame.Typ="15" Fill.BackColor="15790320" HAlign="haRight" Text="[Items.&#34;qty&#34;]"/>
    </TfrxMasterData>
    <TfrxPageFooter Name="PageFooter1" Height="20" Left="0" Top="200" Width="480">
      <TfrxLineView Name="FootRule" Left="0" Top="0" Width="480" Height="0" Frame.Typ="4"/>
      <TfrxMemoView Name="FootNote" Left="0" Top="2" Width="320" Height="16" Font.Height="-11" Font.Name="Arial" Text="Counted in the north store"/>
      <TfrxMemoView Name="FootPage" Left="300" Top="4" Width="180" Height="14" Font.Height="-11" Font.Name="Arial" HAlign="haRight" Text="Page [Page#] of [TotalPages#]"/>
    </TfrxPageFooter>
  </TfrxReportPage>
</TfrxReport>)";
    Layout layout;
    layout.loadFromBytes(QByteArray(kLayout));
    StockData data(stockRows());
    ReportEngine engine(layout, data);
    if (!engine.prepare()) throw Exception(engine.errors().join(u'\n'));
    PreparedReport report = engine.report();
    report.title = QStringLiteral("Numbered pages");
    return report;
}

// The text of one page of a PDF, in pdftotext's reading order or laid out.
QString pdfPageText(const QString& pdf, int page, bool layout) {
    QStringList args{QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page)};
    if (layout) args << QStringLiteral("-layout");
    return runTool(QStringLiteral("pdftotext"), args << pdf << QStringLiteral("-")).out;
}

int pdfPages(const QString& pdf) {
    const QString info = runTool(QStringLiteral("pdfinfo"), {pdf}).out;
    return QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info).captured(1).toInt();
}

int pdfImages(const QString& pdf) {
    const QStringList rows = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).out.split(u'\n', Qt::SkipEmptyParts);
    return std::max(0, int(rows.size()) - 2);   // two header rows
}

// The words of one page of a PDF that show, in pdftotext's order: each word pdftotext places must
// have ink inside its box on the page drawn at 72 dpi (one pixel a point). A text its table cell
// clips away is still in the file, but nothing of it is drawn.
QString visibleWords(const QString& pdf, int page) {
    const QString p = QString::number(page);
    QTemporaryDir dir;
    const QString base = dir.path() + QStringLiteral("/page");
    runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-f"), p, QStringLiteral("-l"), p,
                                         QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, base});
    const QImage image(base + QStringLiteral(".png"));
    EXPECT_FALSE(image.isNull()) << pdf.toStdString() << " page " << page;
    QStringList shown;
    for (const Word& w : pdfWordBoxes(pdf, page)) {
        const QRect box = w.box.toAlignedRect() & image.rect();
        bool ink = false;
        for (int y = box.top(); y <= box.bottom() && !ink; ++y)
            for (int x = box.left(); x <= box.right() && !ink; ++x) ink = qGray(image.pixel(x, y)) < 160;
        if (ink) shown << w.text;
    }
    return shown.join(u' ');
}

// The words of a page of the report's own PDF that the other PDF does not show where they
// stand: each word's nearest namesake must start within 3 points of it across and down. Words
// in widened: their place across is not checked (the suite's RTF reader widens a run of
// blanks, so what follows one moves right).
QString misplacedWords(const QString& own, const QString& other, int page, const QStringList& widened = {}) {
    const QList<Word> want = pdfWordBoxes(own, page), have = pdfWordBoxes(other, page);
    QStringList out;
    for (const Word& w : want) {
        const bool across = !widened.contains(w.text);
        double nearest = 1e9;
        for (const Word& h : have)
            if (h.text == w.text)
                nearest = std::min(nearest, std::max(across ? std::abs(h.box.left() - w.box.left()) : 0.0, std::abs(h.box.top() - w.box.top())));
        if (nearest > 3) out << QStringLiteral("%1 (%2 pt off)").arg(w.text).arg(nearest);
    }
    return out.join(QStringLiteral(", "));
}

// The words that follow a run of two blanks or more in a text of the page.
QStringList afterBlankRuns(const PreparedPage& page) {
    static const QRegularExpression run(QStringLiteral("  +(\\S+)"));
    QStringList out;
    for (const PageItem& it : page.items)
        if (const auto* t = std::get_if<TextItem>(&it))
            for (const QString& line : t->lines)
                for (const QRegularExpressionMatch& m : run.globalMatch(line)) out << m.captured(1);
    return out;
}

// The words of a text missing from another, each as often as it is missing.
QStringList missingWords(const QString& want, const QString& have) {
    std::map<QString, int> count;
    for (const QString& w : have.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) ++count[w];
    QStringList missing;
    for (const QString& w : want.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        if (count[w]-- <= 0) missing << w;
    return missing;
}

// The upright texts of a page in reading order.
QStringList uprightLines(const PreparedPage& page) {
    PreparedPage upright = page;
    std::erase_if(upright.items, [](const PageItem& it) { return std::holds_alternative<TextItem>(it) && std::get<TextItem>(it).rotation != 0; });
    QStringList out;
    for (const QString& line : pageText(upright))
        if (!line.simplified().isEmpty()) out << line.simplified();
    return out;
}

}  // namespace

// Every export of a free-form form, of a list and of a list with page numbers in its page header
// and footer, converted to PDF by the office suite in one run, shows every word of the report's
// own PDF (drawn, not only present in the file) with the upright lines in order and each picture;
// in DOCX and RTF each word also stands where the report's PDF has it.
// Formats with pages of their own (DOCX, RTF) are compared page by page; the spreadsheets and
// HTML, which the suite cuts into pages its own way, as a whole. One run of the suite converts
// all fifteen files: its start-up is most of the test's time (about 15 s on two cores). The XML
// spreadsheet is left out: the suite's reader of it drops line breaks and turned cells.
TEST(ExportOfficeTest, OfficeSuiteShowsEveryWordAndPictureOfFormsAndLists) {
    const QString office = officeProgram();
    NEED_OFFICE(office);
    testsupport::TempDir dir;
    struct Source { const char* name; PreparedReport report; int pictures; };
    const Source sources[] = {{"form", formReport(), 2}, {"list", stockReport(), 1}, {"numbered", numberedReport(), 0}};
    struct Format { const char* ext; bool paged; std::function<void(const PreparedReport&, const ExportOptions&)> write; };
    const Format formats[] = {
        {"docx", true, [](const PreparedReport& r, const ExportOptions& o) { exportDocx(r, o); }},
        {"rtf", true, [](const PreparedReport& r, const ExportOptions& o) { exportRtf(r, o); }},
        {"ods", false, [](const PreparedReport& r, const ExportOptions& o) { exportOds(r, o); }},
        {"xlsx", false, [](const PreparedReport& r, const ExportOptions& o) { exportXlsx(r, o); }},
        {"html", false, [](const PreparedReport& r, const ExportOptions& o) { exportHtml(r, o); }},
    };
    QStringList files;
    for (const Source& s : sources) {
        writePdf(s.report, dir.file(QStringLiteral("%1.pdf").arg(QLatin1String(s.name))));
        for (const Format& f : formats) {
            const QString name = QStringLiteral("%1-%2.%2").arg(QLatin1String(s.name), QLatin1String(f.ext));
            f.write(s.report, into(dir, name));
            files << dir.file(name);
        }
    }
    QString problem;
    const QStringList pdfs = officeConvert(office, dir, QStringLiteral("pdf"), files, &problem);
    ASSERT_EQ(pdfs.size(), files.size()) << problem.toStdString();

    int k = 0;
    for (const Source& s : sources) {
        const QString own = dir.file(QStringLiteral("%1.pdf").arg(QLatin1String(s.name)));
        const int pages = int(s.report.pages.size());
        ASSERT_EQ(pdfPages(own), pages);
        for (const Format& f : formats) {
            const QString pdf = pdfs[k++];
            const std::string what = QFileInfo(pdf).fileName().toStdString();
            if (f.paged) {
                ASSERT_EQ(pdfPages(pdf), pages) << what;
                for (int p = 1; p <= pages; ++p) {
                    // Turned texts too: both formats turn them in text boxes.
                    EXPECT_EQ(missingWords(pdfPageText(own, p, false), visibleWords(pdf, p)), QStringList()) << what << " page " << p;
                    const bool rtf = QLatin1String(f.ext) == QLatin1String("rtf");
                    EXPECT_EQ(misplacedWords(own, pdf, p, rtf ? afterBlankRuns(s.report.pages[size_t(p) - 1]) : QStringList()), QString())
                        << what << " page " << p;
                    EXPECT_EQ(firstOutOfOrder(pdfPageText(pdf, p, true), uprightLines(s.report.pages[size_t(p) - 1])), QString())
                        << what << " page " << p;
                }
            } else {
                QString want, have = pdfText(pdf);
                QStringList lines;
                for (int p = 1; p <= pages; ++p) {
                    want += pdfPageText(own, p, false);
                    lines += uprightLines(s.report.pages[size_t(p) - 1]);
                }
                QString shown;
                for (int p = 1; p <= pdfPages(pdf); ++p) shown += visibleWords(pdf, p) + u' ';
                EXPECT_EQ(missingWords(want, shown), QStringList()) << what;
                EXPECT_EQ(firstOutOfOrder(have, lines), QString()) << what;
                // The suite's web document starts with the report's first line, on its first page.
                if (QLatin1String(f.ext) == QLatin1String("html")) {
                    const QString first = pdfPageText(pdf, 1, false).simplified();
                    EXPECT_TRUE(first.startsWith(lines.value(0))) << what << ": " << first.toStdString();
                }
            }
            EXPECT_GE(pdfImages(pdf), s.pictures) << what;
        }
    }
}

// A page's back picture under the texts of a sheet: the office suite prints the XLSX sheet's
// background picture and the ODS default page style's under the cells, the texts drawn over
// it (the picture is pale, the texts black).
TEST(ExportOfficeTest, OfficeSuitePrintsTheBackPictureUnderTheCellsOfTheSheets) {
    const QString office = officeProgram();
    NEED_OFFICE(office);
    const QColor pale(255, 240, 160);
    QImage letterhead(40, 30, QImage::Format_RGB32);
    letterhead.fill(pale);
    PreparedReport report;
    report.pages.emplace_back();
    PreparedPage& page = report.pages[0];
    page.paperMm = QSizeF(148, 105);
    page.items.push_back(PictureItem{QRectF(0, 0, 559, 397), letterhead, PictureFit::Stretch, true});
    for (const auto& [top, line] : {std::pair{60, "Delivered over the letterhead"}, std::pair{160, "Signed at the counter"}}) {
        TextItem t;
        t.rect = QRectF(60, top, 300, 20);
        t.lines = {QString::fromLatin1(line)};
        page.items.push_back(t);
    }
    testsupport::TempDir dir;
    exportXlsx(report, into(dir, QStringLiteral("letter.xlsx")));
    exportOds(report, into(dir, QStringLiteral("letter-ods.ods")));
    QString problem;
    const QStringList pdfs = officeConvert(office, dir, QStringLiteral("pdf"), {dir.file(QStringLiteral("letter.xlsx")), dir.file(QStringLiteral("letter-ods.ods"))}, &problem);
    ASSERT_EQ(pdfs.size(), 2) << problem.toStdString();
    for (const QString& pdf : pdfs) {
        SCOPED_TRACE(QFileInfo(pdf).fileName().toStdString());
        EXPECT_EQ(missingWords(QStringLiteral("Delivered over the letterhead Signed at the counter"), visibleWords(pdf, 1)), QStringList());
        EXPECT_GE(pdfImages(pdf), 1);
        // Between the two lines, in the first column: the picture.
        const QList<Word> words = pdfWordBoxes(pdf, 1);
        QRectF first, second;
        for (const Word& w : words) {
            if (w.text == u"Delivered") first = w.box;
            if (w.text == u"Signed") second = w.box;
        }
        ASSERT_TRUE(first.isValid() && second.isValid());
        const QTemporaryDir pngs;
        const QString base = pngs.path() + QStringLiteral("/page");
        runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                             QStringLiteral("1"), QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, base});
        const QImage shown(base + QStringLiteral(".png"));
        ASSERT_FALSE(shown.isNull());
        const QColor under = shown.pixelColor(QPointF(first.left() + 2, (first.bottom() + second.top()) / 2).toPoint());
        EXPECT_TRUE(std::abs(under.red() - pale.red()) < 30 && std::abs(under.green() - pale.green()) < 30 && std::abs(under.blue() - pale.blue()) < 30)
            << under.name().toStdString();
    }
}

namespace {

// ---- frames and fills of the spreadsheets ----

// How a spreadsheet shows the cell of a text: its fill ("#f0f0f0", empty for none) and its
// framed sides ("bottom", "left", ...).
struct CellLook {
    QString fill;
    std::set<QString> sides;
};

// The style each cell text names, from the cells of a sheet: cellElement's styleAttribute, its text
// the characters inside it.
std::map<QString, QString> styleOfText(const QByteArray& xml, QStringView cellElement, const QString& styleAttribute) {
    std::map<QString, QString> out;
    QXmlStreamReader r(xml);
    QString style, text;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == cellElement) {
            style = r.attributes().value(styleAttribute).toString();
            text.clear();
        } else if (r.isCharacters()) {
            text += r.text();
        } else if (r.isEndElement() && r.name() == cellElement && !text.trimmed().isEmpty()) {
            out.emplace(text.trimmed(), style);
        }
    }
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    return out;
}

// XLSX: the look of each cell format (xf) by its index; an xf names a fill (a solid pattern's
// colour) and a border (its sides with a style).
std::vector<CellLook> xlsxFormatLooks(const QString& file) {
    const QByteArray styles = zipEntry(file, QStringLiteral("xl/styles.xml"));
    std::vector<QString> fills, xfs;
    std::vector<std::set<QString>> borders;
    std::vector<std::pair<int, int>> xfFillBorder;
    QXmlStreamReader r(styles);
    QString section;
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement()) continue;
        const QStringView n = r.name();
        if (n == u"fills" || n == u"borders" || n == u"cellXfs" || n == u"cellStyleXfs") section = n.toString();
        else if (section == u"fills" && n == u"fill") fills.emplace_back();
        else if (section == u"fills" && n == u"fgColor") fills.back() = u'#' + r.attributes().value(QLatin1String("rgb")).mid(2).toString().toLower();
        else if (section == u"borders" && n == u"border") borders.emplace_back();
        else if (section == u"borders" && r.attributes().hasAttribute(QLatin1String("style"))) borders.back().insert(n.toString());
        else if (section == u"cellXfs" && n == u"xf")
            xfFillBorder.emplace_back(r.attributes().value(QLatin1String("fillId")).toInt(), r.attributes().value(QLatin1String("borderId")).toInt());
    }
    std::vector<CellLook> out;
    for (const auto& [fill, border] : xfFillBorder)
        out.push_back(CellLook{size_t(fill) < fills.size() ? fills[size_t(fill)] : QString(),
                               size_t(border) < borders.size() ? borders[size_t(border)] : std::set<QString>{}});
    return out;
}

// XLSX: the look of each text's cell.
std::map<QString, CellLook> xlsxLooks(const QString& file) {
    const std::vector<CellLook> formats = xlsxFormatLooks(file);
    std::map<QString, CellLook> out;
    for (const auto& [ref, c] : readSheet(zipEntry(file, QStringLiteral("xl/worksheets/sheet1.xml"))))
        if (!c.value.isEmpty() && size_t(c.style) < formats.size()) out.emplace(c.value, formats[size_t(c.style)]);
    return out;
}

// ODS and the XML spreadsheet: each named style's look, ODS's from style:table-cell-properties,
// the XML spreadsheet's from the Interior and Border children of Style.
std::map<QString, CellLook> styleLooks(const QByteArray& xml, QStringView styleElement, const QString& styleName) {
    std::map<QString, CellLook> looks;
    QXmlStreamReader r(xml);
    QString current;
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement()) continue;
        const QXmlStreamAttributes a = r.attributes();
        if (r.name() == styleElement) looks[current = a.value(styleName).toString()];
        else if (r.name() == u"table-cell-properties") {
            looks[current].fill = a.value(QLatin1String("fo:background-color")).toString();
            for (const char* side : {"left", "top", "right", "bottom"})
                if (a.hasAttribute(QLatin1String("fo:border-") + QLatin1String(side))) looks[current].sides.insert(QLatin1String(side));
        } else if (r.name() == u"Interior") looks[current].fill = a.value(QLatin1String("ss:Color")).toString().toLower();
        else if (r.name() == u"Border") looks[current].sides.insert(a.value(QLatin1String("ss:Position")).toString().toLower());
    }
    return looks;
}

// ODS and the XML spreadsheet: a named style per cell, its fill and sides as attributes.
std::map<QString, CellLook> namedStyleLooks(const QByteArray& xml, QStringView cellElement, const QString& cellStyle, QStringView styleElement,
                                            const QString& styleName) {
    std::map<QString, CellLook> looks = styleLooks(xml, styleElement, styleName);
    std::map<QString, CellLook> out;
    for (const auto& [text, style] : styleOfText(xml, cellElement, cellStyle)) out.emplace(text, looks[style]);
    return out;
}

}  // namespace

// The spreadsheets keep the frames and fills of the texts' boxes on their cells, as DOCX, RTF and
// HTML do: the shaded, framed header, the framed rows, the total without either.
TEST(ExportOfficeTest, SpreadsheetsKeepFramesAndFills) {
    testsupport::TempDir dir;
    const PreparedReport report = stockReport();
    exportXlsx(report, into(dir, QStringLiteral("stock.xlsx")));
    exportOds(report, into(dir, QStringLiteral("stock.ods")));
    exportXmlSpreadsheet(report, into(dir, QStringLiteral("stock.xml")), {.singleSheet = true});
    const QByteArray ods = zipEntry(dir.file(QStringLiteral("stock.ods")), QStringLiteral("content.xml"));
    const QByteArray xml = dir.read(QStringLiteral("stock.xml"));
    EXPECT_EQ(xmlProblems(xml), QString());
    const struct {
        const char* name;
        std::map<QString, CellLook> looks;
    } formats[] = {
        {"xlsx", xlsxLooks(dir.file(QStringLiteral("stock.xlsx")))},
        {"ods", namedStyleLooks(ods, u"table-cell", QStringLiteral("table:style-name"), u"style", QStringLiteral("style:name"))},
        {"xml", namedStyleLooks(xml, u"Cell", QStringLiteral("ss:StyleID"), u"Style", QStringLiteral("ss:ID"))},
    };
    const std::set<QString> box = {QStringLiteral("left"), QStringLiteral("top"), QStringLiteral("right"), QStringLiteral("bottom")};
    const struct {
        const char* text;
        const char* fill;
        bool framed;
    } expected[] = {
        {"Item", "#f0f0f0", true}, {"Qty", "", true}, {"Hinge <large>", "", true}, {"Washer", "", true}, {"Total", "", false},
    };
    for (const auto& f : formats) {
        for (const auto& e : expected) {
            SCOPED_TRACE(std::string(f.name) + ": " + e.text);
            const auto look = f.looks.find(QString::fromUtf8(e.text));
            ASSERT_NE(look, f.looks.end());
            EXPECT_EQ(look->second.fill, QLatin1String(e.fill));
            EXPECT_EQ(look->second.sides, e.framed ? box : std::set<QString>{});
        }
    }
    // XLSX draws a merged range's frame from the cells along its edges: every cell a text's range
    // covers carries the text's style.
    const QByteArray sheet = zipEntry(dir.file(QStringLiteral("stock.xlsx")), QStringLiteral("xl/worksheets/sheet1.xml"));
    const auto cells = readSheet(sheet);
    static const QRegularExpression mergeRef(QStringLiteral(R"(<mergeCell ref="([A-Z])(\d+):([A-Z])\d+"/>)"));
    int framedMerges = 0;
    for (auto it = mergeRef.globalMatch(QString::fromUtf8(sheet)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const XlsxCell& first = cells.at(m.captured(1) + m.captured(2));
        SCOPED_TRACE(first.value.toStdString());
        for (QChar c = QChar(m.captured(1).at(0).unicode() + 1); c <= m.captured(3).at(0); c = QChar(c.unicode() + 1)) {
            const auto covered = cells.find(c + m.captured(2));
            ASSERT_NE(covered, cells.end()) << QString(c + m.captured(2)).toStdString();
            EXPECT_EQ(covered->second.style, first.style);
        }
        for (const auto& e : expected)
            if (e.framed && first.value == QString::fromUtf8(e.text)) ++framedMerges;
    }
    EXPECT_GT(framedMerges, 0);
}

namespace {

using reporttest::xpath;

// An element by its local name, whatever its namespace, for XPath.
QString el(const char* name) { return QStringLiteral("*[local-name()='%1']").arg(QLatin1String(name)); }

// A page of three texts: one spaced 3 px apart, a framed right-to-left one (a table cell in DOCX
// and RTF), a plain one.
PreparedReport spacedAndRightToLeft() {
    PreparedReport report;
    report.pages.emplace_back();
    report.pages[0].paperMm = QSizeF(100, 60);
    const auto text = [&](double top, const QString& line) -> TextItem& {
        TextItem t;
        t.rect = QRectF(20, top, 200, 20);
        t.lines = {line};
        report.pages[0].items.push_back(t);
        return std::get<TextItem>(report.pages[0].items.back());
    };
    text(10, QStringLiteral("Spaced letters")).font.charSpacing = 3;
    text(40, QStringLiteral("שלום עולם.")).rightToLeft = true;
    Pen pen;
    report.pages[0].items.push_back(FrameItem{QRectF(20, 40, 200, 20), true, true, true, true, pen, pen, pen, pen});
    text(70, QStringLiteral("Plain"));
    return report;
}

}  // namespace

// A text's character spacing and right-to-left reading reach each office format that can hold
// them, read back from the files: DOCX as run spacing in twentieths of a point and right-to-left
// runs and paragraphs, RTF as \expndtw, \rtlch and \rtlpar, XLSX and the XML spreadsheet as the
// cell's reading order (their fonts have no spacing), ODS as the cell's writing mode and letter
// spacing. A plain text carries none of it.
TEST(ExportOfficeTest, CharSpacingAndRightToLeftReadingReachTheOfficeFormats) {
    testsupport::TempDir dir;
    const PreparedReport report = spacedAndRightToLeft();
    const QString rtl = QStringLiteral("שלום עולם.");
    exportDocx(report, into(dir, QStringLiteral("t.docx")));
    const QByteArray docx = zipEntry(dir.file(QStringLiteral("t.docx")), QStringLiteral("word/document.xml"));
    const QString run = QStringLiteral("//%1[%2='%3']/%4/").arg(el("r"), el("t"));
    const QString para = QStringLiteral("//%1[.//%2='%3']/%4/").arg(el("p"), el("t"));
    EXPECT_EQ(xpath(docx, QStringLiteral("string(") + run.arg(QStringLiteral("Spaced letters"), el("rPr")) + el("spacing") + QStringLiteral("/@*[local-name()='val'])")),
              QStringLiteral("45"));
    EXPECT_EQ(xpath(docx, QStringLiteral("count(") + run.arg(rtl, el("rPr")) + el("rtl") + u')'), QStringLiteral("1"));
    EXPECT_EQ(xpath(docx, QStringLiteral("count(") + para.arg(rtl, el("pPr")) + el("bidi") + u')'), QStringLiteral("1"));
    // Left in a right-to-left paragraph is the side its lines end on.
    EXPECT_EQ(xpath(docx, QStringLiteral("string(") + para.arg(rtl, el("pPr")) + el("jc") + QStringLiteral("/@*[local-name()='val'])")),
              QStringLiteral("right"));
    EXPECT_EQ(xpath(docx, QStringLiteral("count(//%1/%2) + count(//%1/%3) + count(//%4/%5)").arg(el("rPr"), el("spacing"), el("rtl"), el("pPr"), el("bidi"))),
              QStringLiteral("3"));

    exportRtf(report, into(dir, QStringLiteral("t.rtf")));
    const QString rtf = QString::fromLatin1(dir.read(QStringLiteral("t.rtf")));
    const auto groups = [&rtf](const QString& pattern) { return int(rtf.count(QRegularExpression(pattern))); };
    EXPECT_EQ(groups(QStringLiteral(R"(\{\\f\d+\\fs\d+\\expndtw45\\cf\d+ Spaced letters\})")), 1) << rtf.toStdString();
    EXPECT_EQ(groups(QStringLiteral(R"(\\rtlpar\\ql[^{}]*\{[^{}]*\\rtlch\\af\d+\\afs\d+\\cf\d+ \\u1513\?)")), 1) << rtf.toStdString();
    EXPECT_EQ(groups(QStringLiteral(R"(\\expndtw|\\rtlch|\\rtlpar)")), 3);

    // The cell holding each text names a style; what that style says.
    exportXlsx(report, into(dir, QStringLiteral("t.xlsx")));
    const QByteArray styles = zipEntry(dir.file(QStringLiteral("t.xlsx")), QStringLiteral("xl/styles.xml"));
    std::map<QString, QString> xlsxOrder;
    for (const auto& [ref, c] : readSheet(zipEntry(dir.file(QStringLiteral("t.xlsx")), QStringLiteral("xl/worksheets/sheet1.xml"))))
        xlsxOrder[c.value] = xpath(styles, QStringLiteral("string(//%1/%2[%3]/%4/@readingOrder)").arg(el("cellXfs"), el("xf")).arg(c.style + 1).arg(el("alignment")));
    EXPECT_EQ(xlsxOrder, (std::map<QString, QString>{{QStringLiteral("Spaced letters"), {}}, {rtl, QStringLiteral("2")}, {QStringLiteral("Plain"), {}}}));

    exportOds(report, into(dir, QStringLiteral("t.ods")));
    const QByteArray ods = zipEntry(dir.file(QStringLiteral("t.ods")), QStringLiteral("content.xml"));
    std::map<QString, QString> odsLook;
    for (const auto& [text, style] : styleOfText(ods, u"table-cell", QStringLiteral("table:style-name"))) {
        const QString of = QStringLiteral("//%1[@*[local-name()='name']='%2']/").arg(el("style"), style);
        odsLook[text] = xpath(ods, QStringLiteral("concat(%1%2/@*[local-name()='writing-mode'], '|', %1%3/@*[local-name()='letter-spacing'])")
                                       .arg(of, el("paragraph-properties"), el("text-properties")));
    }
    EXPECT_EQ(odsLook, (std::map<QString, QString>{{QStringLiteral("Spaced letters"), QStringLiteral("|2.25pt")}, {rtl, QStringLiteral("rl-tb|")},
                                                   {QStringLiteral("Plain"), QStringLiteral("|")}}));

    exportXmlSpreadsheet(report, into(dir, QStringLiteral("t.xml")), {.singleSheet = true});
    const QByteArray xml = dir.read(QStringLiteral("t.xml"));
    std::map<QString, QString> xmlOrder;
    for (const auto& [text, style] : styleOfText(xml, u"Cell", QStringLiteral("ss:StyleID")))
        xmlOrder[text] = xpath(xml, QStringLiteral("string(//%1[@*[local-name()='ID']='%2']/%3/@*[local-name()='ReadingOrder'])").arg(el("Style"), style, el("Alignment")));
    EXPECT_EQ(xmlOrder, (std::map<QString, QString>{{QStringLiteral("Spaced letters"), {}}, {rtl, QStringLiteral("RightToLeft")}, {QStringLiteral("Plain"), {}}}));
}

namespace {

// The style of each styled cell of the first sheet by its place (row, column, from 0), in ODS
// (cells repeated, spanned and covered counted) and in the XML spreadsheet (ss:Index counted).
std::map<std::pair<int, int>, QString> stylesByPlace(const QByteArray& xml, bool ods) {
    std::map<std::pair<int, int>, QString> out;
    QXmlStreamReader r(xml);
    int row = -1, col = 0, tables = 0;
    while (!r.atEnd() && tables < 2) {
        r.readNext();
        if (!r.isStartElement()) continue;
        const QXmlStreamAttributes a = r.attributes();
        const QStringView n = r.name();
        if (n == (ods ? u"table" : u"Table")) ++tables;
        else if (n == (ods ? u"table-row" : u"Row")) {
            row = !ods && a.hasAttribute(QLatin1String("ss:Index")) ? a.value(QLatin1String("ss:Index")).toInt() - 1 : row + 1;
            col = 0;
        } else if (ods && (n == u"table-cell" || n == u"covered-table-cell")) {
            if (a.hasAttribute(QLatin1String("table:style-name"))) out[{row, col}] = a.value(QLatin1String("table:style-name")).toString();
            col += std::max(1, a.value(QLatin1String("table:number-columns-repeated")).toInt());
        } else if (!ods && n == u"Cell") {
            if (a.hasAttribute(QLatin1String("ss:Index"))) col = a.value(QLatin1String("ss:Index")).toInt() - 1;
            out[{row, col}] = a.value(QLatin1String("ss:StyleID")).toString();
            col += 1 + a.value(QLatin1String("ss:MergeAcross")).toInt();
        }
    }
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    return out;
}

QString describe(const CellLook& look) {
    QStringList sides;
    for (const char* side : {"left", "top", "right", "bottom"})
        if (look.sides.count(QLatin1String(side))) sides << QLatin1String(side);
    return look.fill + u'|' + sides.join(u' ');
}

}  // namespace

// The spreadsheets keep the frames and fills of boxes without text on the cells those boxes
// cover, as the PDF shows them: a rectangle shape between two texts, an empty framed and filled
// memo three columns wide (its sides along its edges), a band's fill under a framed text (on the
// band's empty cells and under the text's own frame) and under a text two columns wide (which
// keeps its columns).
TEST(ExportOfficeTest, SpreadsheetsKeepTheFramesAndFillsOfBoxesWithoutText) {
    PreparedReport report;
    report.pages.emplace_back();
    report.pages[0].paperMm = QSizeF(100, 60);
    std::vector<PageItem>& items = report.pages[0].items;
    const Pen pen;
    const auto text = [&items](QRectF r, const char* line) {
        TextItem t;
        t.rect = r;
        t.lines = {QString::fromLatin1(line)};
        items.push_back(t);
    };
    text(QRectF(20, 10, 100, 20), "Left");
    items.push_back(ShapeItem{QRectF(120, 10, 100, 20), ShapeKind::Rectangle, pen, QColor(255, 255, 0), 2});
    text(QRectF(220, 10, 100, 20), "Right");
    items.push_back(FillItem{QRectF(20, 40, 300, 40), QColor(0, 255, 255)});
    items.push_back(FrameItem{QRectF(20, 40, 300, 40), true, true, true, true, pen, pen, pen, pen});
    items.push_back(FillItem{QRectF(20, 80, 300, 20), QColor(192, 192, 192)});
    text(QRectF(120, 80, 100, 20), "Under");
    items.push_back(FrameItem{QRectF(120, 80, 100, 20), true, true, true, true, pen, pen, pen, pen});
    items.push_back(FillItem{QRectF(20, 100, 300, 20), QColor(192, 192, 192)});
    text(QRectF(20, 100, 200, 20), "Wide");
    const std::map<std::pair<int, int>, QString> expected = {
        {{0, 0}, u"|"_qs}, {{0, 1}, u"#ffff00|left top right bottom"_qs}, {{0, 2}, u"|"_qs},
        {{1, 0}, u"#00ffff|left top bottom"_qs}, {{1, 1}, u"#00ffff|top bottom"_qs}, {{1, 2}, u"#00ffff|top right bottom"_qs},
        {{2, 0}, u"#c0c0c0|"_qs}, {{2, 1}, u"#c0c0c0|left top right bottom"_qs}, {{2, 2}, u"#c0c0c0|"_qs},
        {{3, 0}, u"#c0c0c0|"_qs}, {{3, 2}, u"#c0c0c0|"_qs},   // "Wide" over two columns, the second covered
    };

    testsupport::TempDir dir;
    exportXlsx(report, into(dir, QStringLiteral("b.xlsx")));
    exportOds(report, into(dir, QStringLiteral("b.ods")));
    exportXmlSpreadsheet(report, into(dir, QStringLiteral("b.xml")));
    std::map<std::string, std::map<std::pair<int, int>, QString>> looks;
    const std::vector<CellLook> formats = xlsxFormatLooks(dir.file(QStringLiteral("b.xlsx")));
    for (const auto& [ref, c] : readSheet(zipEntry(dir.file(QStringLiteral("b.xlsx")), QStringLiteral("xl/worksheets/sheet1.xml"))))
        looks["xlsx"][{QStringView(ref).mid(1).toInt() - 1, ref.at(0).unicode() - 'A'}] = describe(formats.at(size_t(c.style)));
    const QByteArray ods = zipEntry(dir.file(QStringLiteral("b.ods")), QStringLiteral("content.xml"));
    const std::map<QString, CellLook> odsStyles = styleLooks(ods, u"style", QStringLiteral("style:name"));
    for (const auto& [place, style] : stylesByPlace(ods, true)) looks["ods"][place] = describe(odsStyles.at(style));
    const QByteArray xml = dir.read(QStringLiteral("b.xml"));
    EXPECT_EQ(xmlProblems(xml), QString());
    const std::map<QString, CellLook> xmlStyles = styleLooks(xml, u"Style", QStringLiteral("ss:ID"));
    for (const auto& [place, style] : stylesByPlace(xml, false)) looks["xml"][place] = describe(xmlStyles.at(style));
    for (const auto& [format, cells] : looks) {
        SCOPED_TRACE(format);
        // XLSX writes the cells a text covers, with its style.
        auto expect = expected;
        if (format == "xlsx") expect[{3, 1}] = expect[{3, 0}];
        EXPECT_EQ(cells, expect);
    }
    EXPECT_EQ(looks.size(), 3u);
}

namespace {

// A page of shapes and lines around two texts: a filled ellipse in a red outline two pixels
// wide, a triangle, a diamond and a round rectangle on one row, a diagonal shape, a dashed line
// rising to the right and a level line, and a filled ellipse with a text drawn on it.
PreparedReport shapesReport() {
    PreparedReport report;
    report.pages.emplace_back();
    report.pages[0].paperMm = QSizeF(100, 60);
    std::vector<PageItem>& items = report.pages[0].items;
    const auto text = [&items](QRectF r, const char* line) {
        TextItem t;
        t.rect = r;
        t.lines = {QString::fromLatin1(line)};
        items.push_back(t);
    };
    const Pen pen;
    text(QRectF(20, 10, 100, 20), "Top");
    items.push_back(ShapeItem{QRectF(120, 10, 100, 40), ShapeKind::Ellipse, Pen{QColor(255, 0, 0), 2}, QColor(255, 255, 0), 2});
    items.push_back(ShapeItem{QRectF(20, 60, 60, 40), ShapeKind::Triangle, pen, QColor(), 2});
    items.push_back(ShapeItem{QRectF(100, 60, 60, 40), ShapeKind::Diamond, pen, QColor(), 2});
    items.push_back(ShapeItem{QRectF(180, 60, 80, 40), ShapeKind::RoundRectangle, pen, QColor(), 2});
    items.push_back(ShapeItem{QRectF(20, 110, 100, 30), ShapeKind::Diagonal1, pen, QColor(), 2});
    items.push_back(LineItem{QPointF(120, 140), QPointF(220, 110), Pen{QColor(0, 0, 255), 1, LineStyle::Dash}});
    items.push_back(LineItem{QPointF(20, 150), QPointF(260, 150), pen});
    items.push_back(ShapeItem{QRectF(20, 160, 100, 40), ShapeKind::Ellipse, pen, QColor(0, 255, 0), 2});
    text(QRectF(30, 170, 80, 20), "On");
    return report;
}

}  // namespace

// XLSX and ODS draw the shapes other than rectangles and the lines over their cells, each with
// its outline's colour, width and dashes and its fill, read back from the files: XLSX as shapes
// of preset geometries and line connectors anchored to the cells their corners fall in (a line
// rising to the right flipped), ODS as ellipses, polygons, a round rectangle and lines in their
// cells. A filled shape with a text drawn on it keeps its fill on the cells, where it does not
// hide the text, and is drawn as its outline. Every part of both packages stays well-formed
// and the drawing is a related part of its own type.
TEST(ExportOfficeTest, SpreadsheetsDrawShapesAndLinesOverTheirCells) {
    testsupport::TempDir dir;
    const PreparedReport report = shapesReport();
    exportXlsx(report, into(dir, QStringLiteral("s.xlsx")));
    const QString xlsx = dir.file(QStringLiteral("s.xlsx"));
    expectWellFormed(xlsx);
    EXPECT_TRUE(zipEntry(xlsx, QStringLiteral("[Content_Types].xml")).contains("PartName=\"/xl/drawings/drawing1.xml\""));
    EXPECT_TRUE(zipEntry(xlsx, QStringLiteral("xl/worksheets/_rels/sheet1.xml.rels")).contains("Target=\"../drawings/drawing1.xml\""));
    EXPECT_EQ(xpath(zipEntry(xlsx, QStringLiteral("xl/worksheets/sheet1.xml")), QStringLiteral("count(//%1)").arg(el("drawing"))), u"1"_qs);
    const QByteArray drawing = zipEntry(xlsx, QStringLiteral("xl/drawings/drawing1.xml"));
    const QString geometry = QStringLiteral("//%1/%2/%3[@prst='%4']").arg(el("twoCellAnchor"), u"%1"_qs, el("spPr") + u'/' + el("prstGeom"));
    for (const auto& [prst, object, count] : {std::tuple{"ellipse", "sp", 2}, {"triangle", "sp", 1}, {"diamond", "sp", 1}, {"roundRect", "sp", 1}, {"line", "cxnSp", 3}}) {
        SCOPED_TRACE(prst);
        EXPECT_EQ(xpath(drawing, QStringLiteral("count(") + geometry.arg(el(object), QLatin1String(prst)) + u')'), QString::number(count));
    }
    EXPECT_EQ(xpath(drawing, QStringLiteral("count(//%1)").arg(el("twoCellAnchor"))), u"8"_qs);
    EXPECT_EQ(xpath(drawing, QStringLiteral("count(//%1[@flipV='1'])").arg(el("xfrm"))), u"2"_qs);
    // The first ellipse: its fill, its outline two pixels wide, from the corner of the cell it
    // starts in (the fourth column) to 40 px into the fifth and the first row (as high as the ellipse).
    const QString ellipse = QStringLiteral("(//%1[.//%2/@prst='ellipse'])[1]").arg(el("twoCellAnchor"), el("prstGeom"));
    EXPECT_EQ(xpath(drawing, QStringLiteral("concat(%1/%2/%3/%4/@val, '|', %1/%2/%5/@w, '|', %1/%2/%5/%3/%4/@val)")
                                 .arg(ellipse + u'/' + el("sp"), el("spPr"), el("solidFill"), el("srgbClr"), el("ln"))),
              u"FFFF00|19050|FF0000"_qs);
    const QString corner = QStringLiteral("concat(%1/%2/%3, ',', %1/%2/%4, ',', %1/%2/%5, ',', %1/%2/%6)");
    EXPECT_EQ(xpath(drawing, corner.arg(ellipse, el("from"), el("col"), el("colOff"), el("row"), el("rowOff"))), u"3,0,0,0"_qs);
    EXPECT_EQ(xpath(drawing, corner.arg(ellipse, el("to"), el("col"), el("colOff"), el("row"), el("rowOff"))), u"4,381000,0,381000"_qs);
    EXPECT_EQ(xpath(drawing, QStringLiteral("string(//%1[@prst='roundRect']//%2/@fmla)").arg(el("prstGeom"), el("gd"))), u"val 20000"_qs);
    EXPECT_EQ(xpath(drawing, QStringLiteral("string(//%1/@val)").arg(el("prstDash"))), u"dash"_qs);
    // The ellipse under "On" has no fill of its own: the text's cell has it.
    EXPECT_EQ(xpath(drawing, QStringLiteral("count(//%1[%2/@prst='ellipse']/%3)").arg(el("spPr"), el("prstGeom"), el("noFill"))), u"1"_qs);
    EXPECT_EQ(xlsxLooks(xlsx).at(u"On"_qs).fill, u"#00ff00"_qs);

    exportOds(report, into(dir, QStringLiteral("s.ods")));
    expectWellFormed(dir.file(QStringLiteral("s.ods")));
    const QByteArray ods = zipEntry(dir.file(QStringLiteral("s.ods")), QStringLiteral("content.xml"));
    const QString inCell = QStringLiteral("count(//%1/%2)").arg(el("table-cell"));
    for (const auto& [shape, count] : {std::pair{"ellipse", 2}, {"polygon", 2}, {"rect", 1}, {"line", 3}}) {
        SCOPED_TRACE(shape);
        EXPECT_EQ(xpath(ods, inCell.arg(el(shape))), QString::number(count));
    }
    EXPECT_EQ(xpath(ods, QStringLiteral("string(//%1/@*[local-name()='corner-radius'])").arg(el("rect"))), u"6.00pt"_qs);
    EXPECT_EQ(xpath(ods, QStringLiteral("count(//%1[@*[local-name()='points']='500,0 1000,1000 0,1000'])").arg(el("polygon"))), u"1"_qs);
    const auto graphic = [&ods](const QString& element) {
        const QString style = xpath(ods, QStringLiteral("string(%1/@*[local-name()='style-name'])").arg(element));
        return xpath(ods, QStringLiteral("concat(%1@*[local-name()='fill'], '|', %1@*[local-name()='fill-color'], '|', %1@*[local-name()='stroke-color'], '|', %1@*[local-name()='stroke-width'])")
                              .arg(QStringLiteral("//%1[@*[local-name()='name']='%2']/%3/").arg(el("style"), style, el("graphic-properties"))));
    };
    EXPECT_EQ(graphic(QStringLiteral("(//%1)[1]").arg(el("ellipse"))), u"solid|#ffff00|#ff0000|1.50pt"_qs);
    EXPECT_EQ(graphic(QStringLiteral("(//%1)[2]").arg(el("ellipse"))), u"none||#000000|0.75pt"_qs);
    EXPECT_EQ(namedStyleLooks(ods, u"table-cell", QStringLiteral("table:style-name"), u"style", QStringLiteral("style:name")).at(u"On"_qs).fill, u"#00ff00"_qs);
    // The dashed line names a dash of the document's styles.
    const QString dash = xpath(ods, QStringLiteral("string(//%1[@*[local-name()='stroke']='dash']/@*[local-name()='stroke-dash'])").arg(el("graphic-properties")));
    EXPECT_EQ(dash, u"Dash"_qs);
    const QByteArray odsStyles = zipEntry(dir.file(QStringLiteral("s.ods")), QStringLiteral("styles.xml"));
    EXPECT_EQ(xpath(odsStyles, QStringLiteral("string(//%1[@*[local-name()='name']='%2']/@*[local-name()='dots1-length'])").arg(el("stroke-dash"), dash)), u"400%"_qs);
    EXPECT_TRUE(zipEntry(dir.file(QStringLiteral("s.ods")), QStringLiteral("META-INF/manifest.xml")).contains("manifest:full-path=\"styles.xml\""));
    // The diagonal and the line rising to the right start at their bottom-left corners.
    EXPECT_EQ(xpath(ods, QStringLiteral("count(//%1[number(substring-before(@*[local-name()='y1'], 'pt')) > number(substring-before(@*[local-name()='y2'], 'pt'))])")
                             .arg(el("line"))),
              u"2"_qs);
}

// The office suite opens the XLSX and the ODS with every shape and line: each converted to ODS
// by it holds eight drawn objects, the dashed line among them dashed.
TEST(ExportOfficeTest, OfficeSuiteOpensTheSpreadsheetsShapes) {
    const QString office = officeProgram();
    NEED_OFFICE(office);
    testsupport::TempDir dir;
    const PreparedReport report = shapesReport();
    exportXlsx(report, into(dir, QStringLiteral("x.xlsx")));
    exportOds(report, into(dir, QStringLiteral("o.ods")));
    QString problem;
    const QStringList converted = officeConvert(office, dir, QStringLiteral("ods"), {dir.file(QStringLiteral("x.xlsx")), dir.file(QStringLiteral("o.ods"))}, &problem);
    ASSERT_EQ(converted.size(), 2) << problem.toStdString();
    for (const QString& file : converted) {
        SCOPED_TRACE(file.toStdString());
        const QByteArray content = zipEntry(file, QStringLiteral("content.xml"));
        EXPECT_EQ(xpath(content, QStringLiteral("count(//*[namespace-uri()='urn:oasis:names:tc:opendocument:xmlns:drawing:1.0' and "
                                                "(local-name()='custom-shape' or local-name()='ellipse' or local-name()='polygon' or "
                                                "local-name()='rect' or local-name()='line' or local-name()='connector' or local-name()='path')])")),
                  u"8"_qs);
        // The dashed line stays dashed.
        EXPECT_EQ(xpath(content, QStringLiteral("count(//%1[@*[local-name()='stroke']='dash'])").arg(el("graphic-properties"))), u"1"_qs);
    }
}

// A text turned by any angle keeps it in the spreadsheets' cells as far as each format holds
// it: ODS any angle as it is; XLSX 1 to 90 degrees counter-clockwise as they are and clockwise
// as 91 to 180; the XML spreadsheet -90 to 90. A text upside down takes its line's angle turned
// half round, level when it is upside down level.
TEST(ExportOfficeTest, SpreadsheetsTurnTextsByTheirAngle) {
    const struct {
        int rotation;
        const char* xlsx;
        const char* xml;
    } cases[] = {{45, "45", "45"}, {300, "150", "-60"}, {135, "135", "-45"}, {90, "90", "90"}, {270, "180", "-90"}, {180, "", ""}, {0, "", ""}};
    PreparedReport report;
    report.pages.emplace_back();
    report.pages[0].paperMm = QSizeF(100, 200);
    double top = 10;
    for (const auto& c : cases) {
        TextItem t;
        t.rect = QRectF(20, top, 60, 60);
        t.lines = {QStringLiteral("Turned %1").arg(c.rotation)};
        t.rotation = c.rotation;
        report.pages[0].items.push_back(t);
        top += 70;
    }
    testsupport::TempDir dir;
    exportXlsx(report, into(dir, QStringLiteral("t.xlsx")));
    exportOds(report, into(dir, QStringLiteral("t.ods")));
    exportXmlSpreadsheet(report, into(dir, QStringLiteral("t.xml")));
    const QString xlsx = dir.file(QStringLiteral("t.xlsx"));
    const QByteArray styles = zipEntry(xlsx, QStringLiteral("xl/styles.xml"));
    std::map<QString, QString> xlsxTurn;
    for (const auto& [ref, c] : readSheet(zipEntry(xlsx, QStringLiteral("xl/worksheets/sheet1.xml"))))
        xlsxTurn[c.value] = xpath(styles, QStringLiteral("string(//%1/%2[%3]/%4/@textRotation)").arg(el("cellXfs"), el("xf")).arg(c.style + 1).arg(el("alignment")));
    const QByteArray ods = zipEntry(dir.file(QStringLiteral("t.ods")), QStringLiteral("content.xml"));
    std::map<QString, QString> odsTurn;
    for (const auto& [text, style] : styleOfText(ods, u"table-cell", QStringLiteral("table:style-name")))
        odsTurn[text] = xpath(ods, QStringLiteral("string(//%1[@*[local-name()='name']='%2']/%3/@*[local-name()='rotation-angle'])").arg(el("style"), style, el("table-cell-properties")));
    const QByteArray xml = dir.read(QStringLiteral("t.xml"));
    EXPECT_EQ(xmlProblems(xml), QString());
    std::map<QString, QString> xmlTurn;
    for (const auto& [text, style] : styleOfText(xml, u"Cell", QStringLiteral("ss:StyleID")))
        xmlTurn[text] = xpath(xml, QStringLiteral("string(//%1[@*[local-name()='ID']='%2']/%3/@*[local-name()='Rotate'])").arg(el("Style"), style, el("Alignment")));
    for (const auto& c : cases) {
        const QString text = QStringLiteral("Turned %1").arg(c.rotation);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(xlsxTurn[text], QLatin1String(c.xlsx));
        EXPECT_EQ(xmlTurn[text], QLatin1String(c.xml));
        EXPECT_EQ(odsTurn[text], c.rotation ? QString::number(c.rotation) : QString());
    }
}

// A memo the PDF cuts at its edges keeps in the file exports the lines that fit its box (the
// first two of four, the third's characters reach below it); a memo of the same lines that is
// not clipped keeps them all.
TEST(ExportOfficeTest, FileExportsKeepTheLinesThatFitAClippedMemo) {
    PreparedReport report;
    report.pages.emplace_back();
    report.pages[0].paperMm = QSizeF(100, 60);
    const auto memo = [&report](double left, QStringList lines, bool clip) {
        TextItem t;
        t.rect = QRectF(left, 10, 120, 35);
        t.lines = std::move(lines);
        t.clip = clip;
        report.pages[0].items.push_back(t);
    };
    memo(20, {u"One"_qs, u"Two"_qs, u"Three"_qs, u"Four"_qs}, true);
    memo(200, {u"Five"_qs, u"Six"_qs, u"Seven"_qs, u"Eight"_qs}, false);
    testsupport::TempDir dir;
    exportDocx(report, into(dir, QStringLiteral("c.docx")));
    exportRtf(report, into(dir, QStringLiteral("c.rtf")));
    exportXlsx(report, into(dir, QStringLiteral("c.xlsx")));
    exportOds(report, into(dir, QStringLiteral("c.ods")));
    exportXmlSpreadsheet(report, into(dir, QStringLiteral("c.xml")));
    const std::pair<const char*, QString> files[] = {
        {"docx", QString::fromUtf8(zipEntry(dir.file(QStringLiteral("c.docx")), QStringLiteral("word/document.xml")))},
        {"rtf", QString::fromLatin1(dir.read(QStringLiteral("c.rtf")))},
        {"xlsx", QString::fromUtf8(zipEntry(dir.file(QStringLiteral("c.xlsx")), QStringLiteral("xl/worksheets/sheet1.xml")))},
        {"ods", QString::fromUtf8(zipEntry(dir.file(QStringLiteral("c.ods")), QStringLiteral("content.xml")))},
        {"xml", QString::fromUtf8(dir.read(QStringLiteral("c.xml")))},
    };
    for (const auto& [format, text] : files) {
        SCOPED_TRACE(format);
        QStringList kept;
        for (const char* word : {"One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight"})
            if (text.contains(QLatin1String(word))) kept << QLatin1String(word);
        EXPECT_EQ(kept, QStringList({u"One"_qs, u"Two"_qs, u"Five"_qs, u"Six"_qs, u"Seven"_qs, u"Eight"_qs}));
    }
}
