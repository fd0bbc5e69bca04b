// Fixture layouts, one per feature, prepared over PostgreSQL and written as PDF: the text of each
// page as pdftotext -layout reads it must match the stored text, the words stand where the
// layout puts them (pdftotext -bbox-layout), and the pixels of a page drawn by pdftoppm show the
// fills, frames, pictures, bars, check marks and gradients. Also the keep-together family of
// band settings over an in-memory dataset.
#include "ExprTestContext.h"
#include "PdfTools.h"
#include "ReportDbTest.h"
#include "ReportTestSupport.h"
#include "engine/ReportEngine.h"
#include "pages/PreparedPages.h"
#include "render/PdfOutput.h"
#include <QDir>
#include <QImage>
#include <QRegularExpression>

using namespace rpt;
using reporttest::pageWords;
using reporttest::Word;
using reporttest::wordBox;

namespace {

class FeatureLayoutTest : public reporttest::ReportDbTest {
protected:
    // Prepares the fixture and writes it as PDF; the file stays in RIVLET_KEEP_REPORT_OUTPUT
    // when that names a folder (to look at the pages), else in a temporary folder.
    QString preparePdf(const QString& name, Layout& layout) {
        ReportEngine engine(layout, *provider_);
        engine.setClock(EncodeDateTime(2024, 3, 5, 9, 30, 0, 0));
        EXPECT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(engine.errors().isEmpty()) << engine.errors().join(QLatin1Char('\n')).toStdString();
        const QString keep = qEnvironmentVariable("RIVLET_KEEP_REPORT_OUTPUT");
        const QString file = (keep.isEmpty() ? dir_.path() : keep) + QLatin1Char('/') + name + QStringLiteral(".pdf");
        if (!engine.report().pages.empty()) writePdf(engine.report(), file);
        return file;
    }
    QString preparePdf(const QString& name) {
        auto layout = load(name + QStringLiteral(".fr3"));
        return preparePdf(name, *layout);
    }
    // Page 1 of the PDF drawn at 96 dpi, so that pixels match layout positions.
    static QImage firstPage(const QString& pdf) {
        const QString base = pdf + QStringLiteral("-page");
        reporttest::runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-f"), QStringLiteral("1"),
                                                        QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-png"),
                                                        QStringLiteral("-singlefile"), pdf, base});
        return QImage(base + QStringLiteral(".png"));
    }
    // A colour close to the expected one (anti-aliasing and PDF colour rounding aside).
    static bool near(QColor got, QColor want) {
        return qAbs(got.red() - want.red()) < 40 && qAbs(got.green() - want.green()) < 40 && qAbs(got.blue() - want.blue()) < 40;
    }

    ScopedFormatSettings settings_{reporttest::testFormatSettings()};
    testsupport::TempDir dir_;
};

// The margins of the fixtures are 10 mm: layout pixel (x, y) inside a band at bandTop.
QPoint at(double x, double y) { return QPoint(int(mmToPixels(10) + x + 0.5), int(mmToPixels(10) + y + 0.5)); }

}  // namespace

TEST_F(FeatureLayoutTest, EachFeatureLayoutGivesTheExpectedPdfText) {
    const char* names[] = {"formats", "frames", "pictures", "barcodes", "columns", "multipage", "groups", "masterdetail", "objects"};
    for (const char* n : names) {
        const QString name = QString::fromLatin1(n);
        SCOPED_TRACE(n);
        const QString pdf = preparePdf(name);
        EXPECT_EQ(reporttest::pdfText(pdf), fixtureText(name + QStringLiteral(".txt")));
    }
}

TEST_F(FeatureLayoutTest, FillsFramesAndShapesAreDrawnWhereTheLayoutPutsThem) {
    const QImage page = firstPage(preparePdf(QStringLiteral("frames")));
    ASSERT_FALSE(page.isNull());
    // Lines are found within a pixel of their place (anti-aliasing); a side that is off leaves
    // the pixels around its place light.
    struct Probe { QPointF p; QColor color; };
    const Probe probes[] = {
        {{4, 4}, QColor(255, 255, 0)},        // memo fill (yellow)
        {{0, 15}, Qt::black},                  // its 2 px frame, left side
        {{250, 20}, QColor(255, 0, 0)},       // rectangle fill
        {{330, 20}, QColor(0, 0, 255)},       // ellipse fill
        {{302, 2}, Qt::white},                 // outside the ellipse, inside its box
        {{200, 50}, QColor(0, 128, 0)},       // 3 px green line
        {{100, 70}, Qt::black},                // "left and top": top side
        {{100, 100}, Qt::white},               //   no bottom side
        {{320, 100}, Qt::black},               // "right and bottom": bottom side
        {{320, 70}, Qt::white},                //   no top side
        {{150, 120 + 24 + 11}, QColor(240, 240, 240)},   // row fill below the title band
    };
    for (const Probe& pr : probes) {
        const QPoint c = at(pr.p.x(), pr.p.y());
        bool found = false, allLight = true;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
                const QColor got = page.pixelColor(c + QPoint(dx, dy));
                found = found || near(got, pr.color);
                allLight = allLight && got.lightness() > 200;
            }
        if (pr.color == Qt::white) EXPECT_TRUE(allLight) << pr.p.x() << "," << pr.p.y();
        else EXPECT_TRUE(found) << pr.p.x() << "," << pr.p.y() << " is " << page.pixelColor(c).name().toStdString()
                                << ", expected " << pr.color.name().toStdString();
    }
}

TEST_F(FeatureLayoutTest, PicturesAreStretchedOrKeepTheirAspect) {
    const QString pdf = preparePdf(QStringLiteral("pictures"));
    const QString images = reporttest::runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).out;
    EXPECT_GE(images.split(QLatin1Char('\n')).filter(QStringLiteral(" image ")).size(), 2) << images.toStdString();
    const QImage page = firstPage(pdf);
    ASSERT_FALSE(page.isNull());
    // Stretched: the left half red, the right half blue over the whole 120 x 60 box.
    EXPECT_TRUE(near(page.pixelColor(at(5, 35)), Qt::red));
    EXPECT_TRUE(near(page.pixelColor(at(55, 85)), Qt::red));
    EXPECT_TRUE(near(page.pixelColor(at(65, 35)), Qt::blue));
    EXPECT_TRUE(near(page.pixelColor(at(115, 85)), Qt::blue));
    // Aspect kept in a 120 x 90 box: 120 x 60, centred, white above and below.
    EXPECT_TRUE(near(page.pixelColor(at(160, 35)), Qt::white));
    EXPECT_TRUE(near(page.pixelColor(at(160, 75)), Qt::red));
    EXPECT_TRUE(near(page.pixelColor(at(260, 75)), Qt::blue));
    EXPECT_TRUE(near(page.pixelColor(at(260, 115)), Qt::white));
    // A picture's own frame: green around the kept picture's box, and on the left and top of a
    // picture that holds no image (its right and bottom sides are off).
    auto around = [&](double x, double y, QColor want) {
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (near(page.pixelColor(at(x, y) + QPoint(dx, dy)), want)) return true;
        return false;
    };
    const QColor green(0, 128, 0), red(255, 0, 0);
    EXPECT_TRUE(around(200, 30, green));
    EXPECT_TRUE(around(150, 38, green));
    EXPECT_TRUE(around(270, 110, green));
    EXPECT_TRUE(around(200, 120, green));
    EXPECT_TRUE(around(300, 60, red));
    EXPECT_TRUE(around(330, 30, red));
    EXPECT_FALSE(around(360, 60, red));
    EXPECT_FALSE(around(330, 90, red));
}

TEST_F(FeatureLayoutTest, BarcodesDrawBarsForEachRow) {
    const QImage page = firstPage(preparePdf(QStringLiteral("barcodes")));
    ASSERT_FALSE(page.isNull());
    // Bars of each kind along a line through the middle of the first row's symbols.
    auto edges = [&](double from, double to, double y) {
        int n = 0;
        bool dark = false;
        for (double x = from; x < to; x += 0.5) {
            const bool d = page.pixelColor(at(x, y)).lightness() < 128;
            if (d != dark) ++n;
            dark = d;
        }
        return n;
    };
    EXPECT_GT(edges(160, 310, 25), 40);    // Code 39 of "C-0001": 8 characters of 5 bars
    EXPECT_GT(edges(330, 470, 25), 15);    // Code 128 of "1"
    EXPECT_EQ(edges(0, 150, 50), 0);        // nothing below the customer's name
}

TEST_F(FeatureLayoutTest, GroupHeaderKeepsItsGroupOnOnePage) {
    // Without KeepTogether the Oslo footer is left alone on the second page.
    auto layout = load(QStringLiteral("groups.fr3"));
    layout->findObject(QStringLiteral("GroupHeader1"))->setBoolean(QStringLiteral("KeepTogether"), false);
    ReportEngine engine(*layout, *provider_);
    ASSERT_TRUE(engine.prepare());
    ASSERT_GE(engine.report().pages.size(), 2u);
    EXPECT_EQ(pageText(engine.report().pages[1]).value(0), QStringLiteral("Oslo total 1,445.50"));
}

// Page 55 mm high with 5 mm margins: 170 px for a title, a header, rows (with a child each when
// asked) and a footer, all 20 px high. Each case puts a break just inside what the setting keeps.
TEST(KeepTogether, BandsMoveToTheNextPageWithWhatTheyAreKeptWith) {
    struct Case {
        const char* setting;   // "" = none; else "Band.Property"
        int titleHeight;
        int rows;
        bool child;
        const char* firstOnPage2Without;
        const char* firstOnPage2With;
    };
    const Case cases[] = {
        {"MasterData1.KeepFooter", 10, 7, false, "Footer", "Row 7"},
        {"Header1.KeepHeader", 140, 2, false, "Row 1", "Header"},
        {"MasterData1.KeepChild", 10, 4, true, "Child 4", "Row 4"},
        {"MasterData1.KeepTogether", 10, 4, true, "Child 4", "Row 4"},
    };
    for (const Case& c : cases) {
        for (bool on : {false, true}) {
            SCOPED_TRACE(std::string(c.setting) + (on ? " on" : " off"));
            Layout layout;
            layout.loadFromFile(testsupport::fixturePath(QStringLiteral("report/keep.fr3")));
            layout.findObject(QStringLiteral("ReportTitle1"))->setNumber(QStringLiteral("Height"), c.titleHeight);
            if (!c.child) layout.findObject(QStringLiteral("MasterData1"))->removeAttr(QStringLiteral("Child"));
            const QStringList setting = QString::fromLatin1(c.setting).split(QLatin1Char('.'));
            layout.findObject(setting[0])->setBoolean(setting[1], on);
            reporttest::MemoryProvider data;
            data.add(QStringLiteral("Rows"), {FieldInfo{QStringLiteral("n"), QMetaType::Int}});
            for (int i = 1; i <= c.rows; ++i) data.rows(QStringLiteral("Rows")).addRow({i});
            ReportEngine engine(layout, data);
            ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
            ASSERT_EQ(engine.report().pages.size(), 2u);
            EXPECT_EQ(pageText(engine.report().pages[1]).value(0),
                      QString::fromLatin1(on ? c.firstOnPage2With : c.firstOnPage2Without));
            // Nothing is lost or shown twice by the move.
            const QStringList all = pageText(engine.report().pages[0]) + pageText(engine.report().pages[1]);
            EXPECT_EQ(all.filter(QStringLiteral("Row ")).size(), c.rows);
            EXPECT_EQ(all.count(QStringLiteral("Footer")), 1);
        }
    }
}

// Rich text: the code-page and Unicode escapes come out as text, each run in its own font, the
// tab stops hold, and the second object stands below the first one's grown height.
TEST_F(FeatureLayoutTest, RichTextRunsKeepTheirFontsTabsAndPlaces) {
    const QString pdf = preparePdf(QStringLiteral("objects"));
    const QList<Word> words = pageWords(pdf);
    const QRectF first = wordBox(words, QStringLiteral("Preços"));
    const QRectF cyrillic = wordBox(words, QStringLiteral("Привет"));
    const QRectF item = wordBox(words, QStringLiteral("Item"));
    const QRectF qtd = wordBox(words, QStringLiteral("Qtd"));
    const QRectF name = wordBox(words, QStringLiteral("Anders"));
    const QRectF second = wordBox(words, QStringLiteral("Second"));
    // Lines of 13 pt text one below the other, from the object's top (gap 1 px).
    EXPECT_NEAR(first.left(), 2, 1);
    EXPECT_GT(cyrillic.top(), first.bottom() - 1);
    EXPECT_GT(item.top(), cyrillic.bottom() - 1);
    // Default tab stops every half inch from the object's text edge (2 px in).
    EXPECT_NEAR(qtd.left(), 2 + 48, 1);
    EXPECT_NEAR(name.left(), 2 + 96, 1);
    EXPECT_NEAR(name.top(), item.top(), 1);
    // Rich2 was designed 2 px below Rich1's designed height: it moved down with Rich1's growth.
    EXPECT_GT(second.top(), name.bottom());
    EXPECT_LT(second.top(), name.bottom() + 12);
    // Centred in its 300 px box.
    const QRectF text = wordBox(words, QStringLiteral("text"));
    EXPECT_NEAR((second.left() + text.right()) / 2, 150, 2);
    const QString fonts = reporttest::runTool(QStringLiteral("pdffonts"), {pdf}).out;
    EXPECT_TRUE(fonts.contains(QStringLiteral("LiberationSerif"))) << fonts.toStdString();
    EXPECT_TRUE(fonts.contains(QStringLiteral("LiberationSans-Bold"))) << fonts.toStdString();
    // HTML tags: the superscript is set smaller and higher than the line it belongs to.
    auto layout = load(QStringLiteral("objects.fr3"));
    ReportEngine engine(*layout, *provider_);
    ASSERT_TRUE(engine.prepare());
    const TextItem* mc = nullptr;
    const TextItem* two = nullptr;
    for (const PageItem& item : engine.report().pages[0].items)
        if (const auto* t = std::get_if<TextItem>(&item)) {
            if (mc && !two) two = t;
            if (t->lines.value(0).endsWith(QStringLiteral("E=mc"))) mc = t;
        }
    ASSERT_TRUE(mc && two);
    EXPECT_EQ(two->lines, QStringList{QStringLiteral("2")});
    EXPECT_LT(two->font.pixelSize, mc->font.pixelSize);
    EXPECT_LT(two->rect.top(), mc->rect.top());
    EXPECT_NEAR(two->rect.left(), mc->rect.right(), 0.01);
}

TEST_F(FeatureLayoutTest, CheckMarksGradientsAndHtmlColoursArePainted) {
    const QImage page = firstPage(preparePdf(QStringLiteral("objects")));
    ASSERT_FALSE(page.isNull());
    struct Probe { QPointF p; QColor color; };
    const Probe probes[] = {
        {{335, 315}, QColor(255, 0, 0)},     // checked, csCross in red: the crossing
        {{323, 315}, Qt::white},             //   the cross stays inside the frame's inset
        {{375, 315}, QColor(0, 0, 255)},     // unchecked, usMinus in blue: the bar
        {{375, 306}, Qt::white},             //   nothing above it
        {{422, 315}, QColor(255, 0, 0)},     // gradient: red at the left edge
        {{520, 315}, QColor(128, 0, 128)},   //   half way
        {{618, 315}, QColor(0, 0, 255)},     //   blue at the right edge
        {{425, 342}, QColor(0, 255, 0)},     // a memo's vertical gradient fill: green at the top
        {{425, 368}, Qt::white},             //   white at the bottom
    };
    for (const Probe& pr : probes) {
        const QColor got = page.pixelColor(at(pr.p.x(), pr.p.y()));
        EXPECT_TRUE(near(got, pr.color)) << pr.p.x() << "," << pr.p.y() << " is " << got.name().toStdString()
                                         << ", expected " << pr.color.name().toStdString();
    }
    // The red word of the HTML memo is drawn red, the words around it black.
    const QList<Word> words = pageWords(preparePdf(QStringLiteral("objects")));
    auto darkest = [&](const QRectF& box) {
        QColor best = Qt::white;
        for (int x = int(box.left()) + 1; x < int(box.right()); ++x)
            for (int y = int(box.top()) + 1; y < int(box.bottom()); ++y) {
                const QColor c = page.pixelColor(at(x, y));
                if (c.lightness() < best.lightness()) best = c;
            }
        return best;
    };
    const QColor red = darkest(wordBox(words, QStringLiteral("red")));
    EXPECT_GT(red.red(), 150);
    EXPECT_LT(red.green(), 100);
    EXPECT_LT(darkest(wordBox(words, QStringLiteral("plain"))).lightness(), 80);
}

// A page of 100 x 60 mm with a page header ("Header"), a title ("Title"), a data header
// ("Columns"), a group header over Rows.g ("Group <g>") and a master band over Rows ("Row <n>");
// the tests switch bands and StartNewPage by name. TitleBeforeHeader as asked; a second report
// page holds a title that asks for a new page ("Second title").
namespace {

QByteArray startNewPageLayout(bool titleBeforeHeader, bool secondPage) {
    return QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.9.3">
  <TfrxReportPage Name="Page1" PaperWidth="100" PaperHeight="60" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10" TitleBeforeHeader="%1">
    <TfrxPageHeader Name="PageHeader1" Height="20" Left="0" Top="0" Width="300">
      <TfrxMemoView Name="HeaderText" Left="0" Top="0" Width="200" Height="18" Text="Header"/>
    </TfrxPageHeader>
    <TfrxReportTitle Name="ReportTitle1" Height="20" Left="0" Top="30" Width="300">
      <TfrxMemoView Name="TitleText" Left="0" Top="0" Width="200" Height="18" Text="Title"/>
    </TfrxReportTitle>
    <TfrxHeader Name="Header1" Height="20" Left="0" Top="60" Width="300">
      <TfrxMemoView Name="ColumnsText" Left="0" Top="0" Width="200" Height="18" Text="Columns"/>
    </TfrxHeader>
    <TfrxGroupHeader Name="GroupHeader1" Height="20" Left="0" Top="90" Width="300" Condition="Rows.&#34;g&#34;">
      <TfrxMemoView Name="GroupText" Left="0" Top="0" Width="200" Height="18" Text="Group [Rows.&#34;g&#34;]"/>
    </TfrxGroupHeader>
    <TfrxMasterData Name="MasterData1" Height="20" Left="0" Top="120" Width="300" DataSet="Rows" DataSetName="Rows">
      <TfrxMemoView Name="RowText" Left="0" Top="0" Width="200" Height="18" Text="Row [Rows.&#34;n&#34;]"/>
    </TfrxMasterData>
  </TfrxReportPage>%2
</TfrxReport>
)")
        .arg(titleBeforeHeader ? QStringLiteral("True") : QStringLiteral("False"),
             secondPage ? QStringLiteral(R"(
  <TfrxReportPage Name="Page2" PaperWidth="100" PaperHeight="60" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
    <TfrxReportTitle Name="SecondTitle" Height="20" Left="0" Top="0" Width="300" StartNewPage="True">
      <TfrxMemoView Name="SecondText" Left="0" Top="0" Width="200" Height="18" Text="Second title"/>
    </TfrxReportTitle>
  </TfrxReportPage>)")
                        : QString())
        .toUtf8();
}

}  // namespace

// A data band that starts each row on a new page takes the headers leading into a row along (its
// own header before the first row, a group header where a group starts): no header is left alone
// at the foot of a page, and no page holds only the page header. Each page is read as the texts
// placed on it, in order.
TEST(StartNewPage, ARowThatStartsAPageTakesItsHeadersAlong) {
    struct Case {
        const char* name;
        // The title, the data header and the group header shown; the group header asking for a
        // new page as well; the data header printed again on each page.
        bool title = false, dataHeader = false, groupHeader = false, groupAsks = false, reprint = false;
        QStringList pages;
    };
    const Case cases[] = {
        {.name = "data header", .dataHeader = true, .pages = {"Header|Columns|Row 1", "Header|Row 2", "Header|Row 3"}},
        {.name = "title and data header", .title = true, .dataHeader = true,
         .pages = {"Title|Header", "Header|Columns|Row 1", "Header|Row 2", "Header|Row 3"}},
        {.name = "group header", .groupHeader = true, .pages = {"Header|Group 1|Row 1", "Header|Row 2", "Header|Group 2|Row 3"}},
        {.name = "group header asking as well", .groupHeader = true, .groupAsks = true,
         .pages = {"Header|Group 1|Row 1", "Header|Row 2", "Header|Group 2|Row 3"}},
        {.name = "data and group header", .dataHeader = true, .groupHeader = true,
         .pages = {"Header|Columns|Group 1|Row 1", "Header|Row 2", "Header|Group 2|Row 3"}},
        {.name = "header printed on each page", .dataHeader = true, .reprint = true,
         .pages = {"Header|Columns|Row 1", "Header|Columns|Row 2", "Header|Columns|Row 3"}},
        {.name = "no header: the title stays alone", .title = true,
         .pages = {"Title|Header", "Header|Row 1", "Header|Row 2", "Header|Row 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout;
        layout.loadFromBytes(startNewPageLayout(true, false));
        const auto set = [&layout](const char* object, const char* property, bool value) {
            layout.findObject(QLatin1String(object))->setBoolean(QLatin1String(property), value);
        };
        set("ReportTitle1", "Visible", c.title);
        set("Header1", "Visible", c.dataHeader);
        set("Header1", "ReprintOnNewPage", c.reprint);
        set("GroupHeader1", "Visible", c.groupHeader);
        set("GroupHeader1", "StartNewPage", c.groupAsks);
        set("MasterData1", "StartNewPage", true);
        reporttest::MemoryProvider data;
        auto& rows = data.add(QStringLiteral("Rows"), {FieldInfo{QStringLiteral("n"), QMetaType::Int},
                                                       FieldInfo{QStringLiteral("g"), QMetaType::Int}});
        for (const auto& [n, g] : {std::pair{1, 1}, std::pair{2, 1}, std::pair{3, 2}}) rows.addRow({n, g});
        ReportEngine engine(layout, data);
        ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
        QStringList pages;
        for (const PreparedPage& page : engine.report().pages) {
            QStringList texts;
            for (const PageItem& item : page.items)
                if (const auto* t = std::get_if<TextItem>(&item)) texts << t->lines.join(QLatin1Char(' '));
            pages << texts.join(QLatin1Char('|'));
        }
        EXPECT_EQ(pages, c.pages);
    }
}

// StartNewPage on the first band of a page starts no new page: page 1 is never left empty (or
// holding only the page header) before a title, data or group band that asks for one. The text
// of each page is read back from the PDF; the band that asked stands at the top of its page.
TEST(StartNewPage, TheFirstBandOfAPageStartsNoNewOne) {
    struct Case {
        const char* name;
        const char* band;          // the band that asks for a new page
        bool titleBeforeHeader;    // the title printed above the page header
        bool secondPage;           // a second report page whose title asks as well
        QStringList pages;         // the first line of each PDF page
    };
    const Case cases[] = {
        {"title below the page header", "ReportTitle1", false, false, {"Header", "Header"}},
        {"title above the page header", "ReportTitle1", true, false, {"Title", "Header"}},
        {"title of a second report page", "ReportTitle1", false, true, {"Header", "Header", "Second title"}},
        {"data band without a title", "MasterData1", false, false, {"Header", "Header", "Header"}},
        {"group header without a title", "GroupHeader1", false, false, {"Header", "Header", "Header"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool title = QLatin1String(c.band) == QLatin1String("ReportTitle1");
        Layout layout;
        layout.loadFromBytes(startNewPageLayout(c.titleBeforeHeader, c.secondPage));
        layout.findObject(QStringLiteral("ReportTitle1"))->setBoolean(QStringLiteral("Visible"), title);
        layout.findObject(QStringLiteral("Header1"))->setBoolean(QStringLiteral("Visible"), false);
        // The data band's case has no group header above its rows.
        if (QLatin1String(c.band) == QLatin1String("MasterData1")) layout.findObject(QStringLiteral("GroupHeader1"))->setBoolean(QStringLiteral("Visible"), false);
        layout.findObject(QLatin1String(c.band))->setBoolean(QStringLiteral("StartNewPage"), true);
        reporttest::MemoryProvider data;
        auto& rows = data.add(QStringLiteral("Rows"), {FieldInfo{QStringLiteral("n"), QMetaType::Int}, FieldInfo{QStringLiteral("g"), QMetaType::Int}});
        // Three groups of one row; a page holds the header, a title or group and two rows.
        for (int i = 1; i <= 3; ++i) rows.addRow({i, i});
        ReportEngine engine(layout, data);
        ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
        testsupport::TempDir dir;
        const QString file = dir.file(QStringLiteral("newpage.pdf"));
        writePdf(engine.report(), file);
        QStringList pages = reporttest::pdfText(file).split(QLatin1Char('\f'));
        if (pages.last().trimmed().isEmpty()) pages.removeLast();
        QStringList firstLines;
        for (const QString& p : pages) firstLines << p.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
        EXPECT_EQ(firstLines, c.pages);
        // Page 1 holds the band that asked and the first row; that band stands at the top margin
        // or right below the page header.
        const QString page1 = pages.value(0);
        EXPECT_TRUE(page1.contains(QStringLiteral("Row 1"))) << page1.toStdString();
        const QString asked = title ? QStringLiteral("Title") : QLatin1String(c.band) == QLatin1String("GroupHeader1") ? QStringLiteral("Group") : QStringLiteral("Row");
        const double top = title && c.titleBeforeHeader ? 0 : 20;
        EXPECT_NEAR(wordBox(pageWords(file), asked).top(), top, 3);
    }
}
