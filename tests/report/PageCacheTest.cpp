// Prepared pages beyond the memory bound: every item kind read back from the cache file as it
// was written, copies and edits, the file's place in the temp folder and its failures, a long
// list prepared with few pages in memory giving the same pages, PDF text and spreadsheet, and
// the preview of a long report reading only the pages it shows.
#include "PdfTools.h"
#include "ReportDbTest.h"
#include "ReportTestSupport.h"
#include "RtlExceptions.h"
#include "budget/RunBudget.h"
#include "engine/ReportEngine.h"
#include "export/XmlSpreadsheetExport.h"
#include "pages/PreparedPages.h"
#include "preview/PreviewWindow.h"
#include "render/PageRenderer.h"
#include "render/PdfOutput.h"
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <bit>
#include <csignal>
#include <sys/resource.h>

using namespace rpt;

namespace {

// A page with one item of every kind, varied by n so that no two pages are alike.
PreparedPage samplePage(int n) {
    PreparedPage page;
    page.paperMm = n % 2 ? QSizeF(148, 210) : QSizeF(210, 148);
    page.landscape = n % 2 == 0;
    TextItem t;
    t.rect = QRectF(20, 20 + n, 300, 60);
    t.lines = {QStringLiteral("Page %1").arg(n), QStringLiteral("Zweite Zeile äöü %1").arg(n * 7)};
    t.font.family = QStringLiteral("Times New Roman");
    t.font.pixelSize = 15 + n;
    t.font.bold = true;
    t.font.underline = n % 2;
    t.color = QColor(10 * n, 20, 30);
    t.hAlign = HAlign::Right;
    t.vAlign = VAlign::Center;
    t.lineHeight = 19.5;
    t.rotation = n % 2 ? 0 : 90;
    page.items.push_back(t);
    FrameItem f{QRectF(10, 100, 200, 40), true, false, true, true, Pen{Qt::red, 2, LineStyle::Dash}, Pen{}, Pen{Qt::blue, 1.5, LineStyle::Double}, Pen{Qt::green, 3, LineStyle::Dot}};
    page.items.push_back(f);
    page.items.push_back(FillItem{QRectF(220, 100, 50, 50), QColor(200, 100, n)});
    // Hatched fills, with a back colour and without, and the dotted pens fsAltDot and fsSquare.
    page.items.push_back(FillItem{QRectF(280, 100, 40, 40), QColor(255, 255, n), Hatch(1 + n % 6), QColor(n, 0, 200)});
    page.items.push_back(FillItem{QRectF(330, 100, 40, 40), QColor(), Hatch::DiagCross, Qt::darkGreen});
    page.items.push_back(LineItem{QPointF(5, 190), QPointF(300, 190), Pen{Qt::black, 2, n % 2 ? LineStyle::AltDot : LineStyle::Square}});
    page.items.push_back(LineItem{QPointF(5, 200), QPointF(300, 210 + n), Pen{Qt::darkCyan, 1, LineStyle::DashDotDot}});
    page.items.push_back(ShapeItem{QRectF(30, 230, 80, 40), ShapeKind::RoundRectangle, Pen{Qt::black, 2, LineStyle::Solid}, QColor(), 3});
    QImage rgb(7, 5, QImage::Format_ARGB32);
    rgb.fill(QColor(0, 128, 255, 100 + n));
    rgb.setPixelColor(3, 2, Qt::red);
    page.items.push_back(PictureItem{QRectF(120, 230, 70, 50), rgb, PictureFit::KeepAspect});
    QImage indexed(9, 4, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 0)});
    indexed.fill(n % 2);
    page.items.push_back(PictureItem{QRectF(200, 230, 36, 16), indexed, PictureFit::TopLeft});
    page.items.push_back(PictureItem{QRectF(240, 230, 10, 10), QImage(), PictureFit::Center});
    page.items.push_back(BarsItem{QRectF(20, 300, 60, 30), {QRectF(20, 300, 2, 30), QRectF(25 + n, 300, 3, 30)}, Qt::darkBlue});
    // What a page's items give the items after them: a turned text after a plain one of the same
    // look, a long text beyond Latin-1, more left edges and widths than are remembered (the first
    // ones coming back after they were forgotten, a negative zero among them), a frame sharing
    // some pens with the frame before, the same picture again as the page's back, a null picture
    // after a null picture.
    TextItem turned = t;
    turned.turn = 90;
    turned.turnBox = QRectF(20, 20 + n, 60, 300);
    turned.lines = {QString(300 + n, QChar(0x416)), QString()};
    page.items.push_back(turned);
    // A justified memo's paragraphs (the first line set in), and its look again without them.
    TextItem paragraphs = t;
    paragraphs.hAlign = HAlign::Justify;
    paragraphs.lines = {QStringLiteral("one two"), QStringLiteral("three"), QStringLiteral("four five")};
    paragraphs.lineMarks = QByteArray("\x01\x02\x03", 3);
    paragraphs.indent = 12.5 + n;
    page.items.push_back(paragraphs);
    paragraphs.lineMarks.clear();
    paragraphs.indent = 0;
    page.items.push_back(paragraphs);
    for (int i = 0; i < 40; ++i) {
        // Twenty lefts and widths, then the same backwards: the later ones of the first half are
        // still remembered, in places taken over from values forgotten.
        const int k = i < 20 ? i : 39 - i;
        TextItem cell;
        cell.rect = QRectF(k == 0 ? -0.0 : 5 + 1.5 * k, 400 + 18 * (i / 8), 10 + k, 18);
        cell.lines = {QString::number(i * n)};
        page.items.push_back(cell);
    }
    f.rect = QRectF(10, 140, 200, 40);
    f.rightPen = Pen{Qt::blue, 1.25, LineStyle::Double};
    page.items.push_back(f);
    // A rich-text table cell's frame (every side) and hatched shading.
    f.cell = true;
    f.top = true;
    page.items.push_back(f);
    FillItem shading{QRectF(10, 140, 200, 40), QColor(255, 255, 0), Hatch::DiagCross, Qt::black};
    shading.cell = true;
    page.items.push_back(shading);
    // Pieces of turned rich text: a cell's frame and shading, and a picture shown in the preview only.
    f.turn = 270;
    f.turnBox = QRectF(10, 100 + n, 200, 80);
    page.items.push_back(f);
    shading.turn = 90;
    shading.turnBox = f.turnBox;
    page.items.push_back(shading);
    PictureItem turnedPicture{QRectF(20, 150, 70, 50), rgb, PictureFit::Stretch};
    turnedPicture.turn = 30 + n;
    turnedPicture.turnBox = QRectF(15, 140, 90, 70);
    turnedPicture.outputs = quint8(Output::Preview);
    page.items.push_back(turnedPicture);
    page.items.push_back(PictureItem{QRectF(0, 0, 70, 50), rgb, PictureFit::Stretch, true});
    page.items.push_back(PictureItem{QRectF(240, 250, 10, 10), QImage(), PictureFit::Center});
    page.items.push_back(PictureItem{QRectF(250, 250, 10, 10), QImage(), PictureFit::TopLeft});
    // Items cut at a page's foot: a shape, a turned text and a picture shown in the preview only.
    const QRectF above(-1e6, -1e6, 2e6, 1e6 + 260 + n);
    ShapeItem oval{QRectF(30, 240, 80, 40), ShapeKind::Ellipse, Pen{}, QColor(0, 0, 255)};
    oval.cut = above;
    page.items.push_back(oval);
    turned.cut = above;
    page.items.push_back(turned);
    turnedPicture.cut = QRectF(20, 150, 70, 20);
    page.items.push_back(turnedPicture);
    return page;
}

bool sameBits(double a, double b) { return std::bit_cast<quint64>(a) == std::bit_cast<quint64>(b); }
bool sameRect(const QRectF& a, const QRectF& b) {
    return sameBits(a.x(), b.x()) && sameBits(a.y(), b.y()) && sameBits(a.width(), b.width()) && sameBits(a.height(), b.height());
}
bool samePen(const Pen& a, const Pen& b) { return a.color == b.color && sameBits(a.width, b.width) && a.style == b.style; }
bool sameLines(const QStringList& a, const QStringList& b) {
    if (a != b) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].isNull() != b[i].isNull()) return false;
    return true;
}

// Every field of two items of one kind alike; edges to the bit, null strings apart from empty.
bool sameFields(const TextItem& a, const TextItem& b) {
    return sameRect(a.rect, b.rect) && sameLines(a.lines, b.lines) && a.font == b.font && a.font.family.isNull() == b.font.family.isNull()
           && a.color == b.color && a.hAlign == b.hAlign && a.vAlign == b.vAlign && sameBits(a.lineHeight, b.lineHeight)
           && sameBits(a.gapX, b.gapX) && sameBits(a.gapY, b.gapY) && a.rotation == b.rotation && a.clip == b.clip && a.turn == b.turn
           && sameRect(a.turnBox, b.turnBox) && a.lineMarks == b.lineMarks && sameBits(a.indent, b.indent);
}
bool sameFields(const FrameItem& a, const FrameItem& b) {
    return sameRect(a.rect, b.rect) && a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom
           && samePen(a.leftPen, b.leftPen) && samePen(a.topPen, b.topPen) && samePen(a.rightPen, b.rightPen) && samePen(a.bottomPen, b.bottomPen)
           && a.cell == b.cell && a.turn == b.turn && sameRect(a.turnBox, b.turnBox);
}
bool sameFields(const FillItem& a, const FillItem& b) {
    return sameRect(a.rect, b.rect) && a.color == b.color && a.hatch == b.hatch && a.hatchColor == b.hatchColor && a.cell == b.cell
           && a.turn == b.turn && sameRect(a.turnBox, b.turnBox);
}
bool sameFields(const LineItem& a, const LineItem& b) { return a.from == b.from && a.to == b.to && samePen(a.pen, b.pen); }
bool sameFields(const ShapeItem& a, const ShapeItem& b) {
    return sameRect(a.rect, b.rect) && a.shape == b.shape && samePen(a.pen, b.pen) && a.fill == b.fill && sameBits(a.curve, b.curve);
}
bool sameFields(const PictureItem& a, const PictureItem& b) {
    return sameRect(a.rect, b.rect) && a.image == b.image && a.image.format() == b.image.format() && a.fit == b.fit && a.back == b.back
           && a.turn == b.turn && sameRect(a.turnBox, b.turnBox) && a.outputs == b.outputs;
}
bool sameFields(const BarsItem& a, const BarsItem& b) {
    return sameRect(a.rect, b.rect) && a.color == b.color
           && std::equal(a.bars.begin(), a.bars.end(), b.bars.begin(), b.bars.end(), sameRect);
}
bool sameItems(const PreparedPage& a, const PreparedPage& b) {
    if (a.items.size() != b.items.size()) return false;
    for (size_t i = 0; i < a.items.size(); ++i) {
        if (a.items[i].index() != b.items[i].index() || !sameRect(itemCut(a.items[i]), itemCut(b.items[i]))) return false;
        const bool same = std::visit([&](const auto& x) { return sameFields(x, std::get<std::decay_t<decltype(x)>>(b.items[i])); }, a.items[i]);
        if (!same) return false;
    }
    return true;
}

bool samePage(const PreparedPage& a, const PreparedPage& b) {
    if (a.paperMm != b.paperMm || a.landscape != b.landscape || a.charCell != b.charCell || !sameItems(a, b)) return false;
    return pageText(a) == pageText(b) && renderPageImage(a) == renderPageImage(b);
}

// TMPDIR set for the life of the object.
struct TempFolderScope {
    QByteArray old = qgetenv("TMPDIR");
    explicit TempFolderScope(const QString& path) { qputenv("TMPDIR", QFile::encodeName(path)); }
    ~TempFolderScope() {
        if (old.isEmpty()) qunsetenv("TMPDIR");
        else qputenv("TMPDIR", old);
    }
};

}  // namespace

TEST(PageCache, PagesInTheFileComeBackAsTheyWere) {
    std::vector<PreparedPage> originals;
    PageList pages;
    pages.setMemoryPages(3);
    for (int n = 0; n < 7; ++n) {
        originals.push_back(samplePage(n));
        pages.push_back(originals.back());
    }
    ASSERT_EQ(pages.size(), 7u);
    // The first pages and the newest stay; the ones between went to the file.
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(pages.inMemory(i), i < 2 || i == 6) << i;
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(pages.sizePixels(i), originals[i].sizePixels()) << i;
        EXPECT_TRUE(samePage(pages[i], originals[i])) << i;
    }
    // Walking twice in both directions: every page is right whatever was read before it.
    for (size_t k = 14; k-- > 0;) EXPECT_TRUE(samePage(pages[k % 7], originals[k % 7])) << k;

    // A copy shares the file and outlives the list it was made from.
    auto moved = std::make_unique<PageList>(pages);
    PageList copy = *moved;
    moved.reset();
    pages.clear();
    size_t i = 0;
    for (const PreparedPage& p : copy) EXPECT_TRUE(samePage(p, originals[i++]));
    EXPECT_EQ(i, 7u);

    // Changing a page brings it back into memory; the change stays.
    copy[3].items.push_back(FillItem{QRectF(1, 1, 2, 2), Qt::black});
    EXPECT_TRUE(copy.inMemory(3));
    EXPECT_EQ(std::as_const(copy)[3].items.size(), originals[3].items.size() + 1);
    EXPECT_TRUE(samePage(copy[4], originals[4]));
}

// Texts in turn in several fonts, with empty and null lines and families, come back with each its
// own font and lines.
TEST(PageCache, TextsInChangingFontsComeBackWithTheirOwn) {
    const QString families[] = {QStringLiteral("Arial"), QStringLiteral("Courier New"), QStringLiteral("Arial"),
                                QString(), QStringLiteral(""), QStringLiteral("Arial")};
    PreparedPage page;
    for (int i = 0; i < 6; ++i) {
        TextItem t;
        t.rect = QRectF(10, 10 + 20 * i, 200, 18);
        t.lines = {QStringLiteral("Line %1").arg(i), QString(), QStringLiteral("")};
        t.font.family = families[i];
        t.font.pixelSize = 10 + i;
        page.items.push_back(t);
    }
    PageList pages;
    pages.setMemoryPages(1);
    for (int n = 0; n < 3; ++n) pages.push_back(page);
    ASSERT_FALSE(pages.inMemory(1));
    const PreparedPage& back = std::as_const(pages)[1];
    ASSERT_EQ(back.items.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        const auto& t = std::get<TextItem>(back.items[size_t(i)]);
        EXPECT_EQ(t.font.family, families[i]) << i;
        EXPECT_EQ(t.font.family.isNull(), families[i].isNull()) << i;
        EXPECT_EQ(t.font.pixelSize, 10 + i) << i;
        EXPECT_EQ(t.lines, std::get<TextItem>(page.items[size_t(i)]).lines) << i;
        EXPECT_TRUE(t.lines[1].isNull()) << i;
        EXPECT_FALSE(t.lines[2].isNull()) << i;
        EXPECT_EQ(t.rect, QRectF(10, 10 + 20 * i, 200, 18)) << i;
    }
}

TEST(PageCache, TheFileHasNoNameAndAFolderThatCannotHoldItIsAnError) {
    QTemporaryDir folder;
    {
        TempFolderScope scope(folder.path());
        PageList pages;
        pages.setMemoryPages(2);
        for (int n = 0; n < 5; ++n) pages.push_back(samplePage(n));
        ASSERT_FALSE(pages.inMemory(2));
        // The file lives on only through the open list: nothing shows in the folder, so nothing is
        // left behind however the process ends.
        EXPECT_TRUE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
        EXPECT_TRUE(samePage(pages[2], samplePage(2)));
    }
    TempFolderScope scope(folder.filePath(QStringLiteral("missing")));
    PageList pages;
    pages.setMemoryPages(2);
    pages.push_back(samplePage(0));
    pages.push_back(samplePage(1));   // the first page stays; nothing goes to the file yet
    try {
        pages.push_back(samplePage(2));
        FAIL() << "no error without a temp folder";
    } catch (const EInOutError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("page cache file"))) << e.Message().toStdString();
    }
}

namespace {

// A page of a text and a picture of 200 x 100 pixels (80 kB of pixels).
PreparedPage pictured(int n, const QImage& image) {
    PreparedPage page;
    TextItem t;
    t.rect = QRectF(20, 20, 300, 20);
    t.lines = {QStringLiteral("Row %1").arg(n)};
    page.items.push_back(t);
    page.items.push_back(PictureItem{QRectF(20, 60, 200, 100), image, PictureFit::Stretch});
    return page;
}

QImage picture(int shade) {
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(QColor(shade % 256, 80, 160));
    return image;
}

}  // namespace

// A picture printed on page after page (the same image, or the same pixels made anew) takes its
// bytes in the file once: the file grows by the page's text alone, and the pages read back share
// one image.
TEST(PageCache, APictureOnEveryPageIsStoredOnce) {
    const QImage shared = picture(1);
    const struct Case {
        const char* name;
        QImage (*image)(const QImage& shared);
    } cases[] = {
        {"the same image", [](const QImage& s) { return s; }},
        {"the same pixels made again", [](const QImage&) { return picture(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageList pages;
        pages.setMemoryPages(2);
        for (int n = 0; n < 10; ++n) pages.push_back(pictured(n, c.image(shared)));
        const qint64 tenPages = pages.fileBytes();
        for (int n = 10; n < 60; ++n) pages.push_back(pictured(n, c.image(shared)));
        EXPECT_LT((pages.fileBytes() - tenPages) / 50, 1024);
        const QImage a = std::get<PictureItem>(std::as_const(pages)[5].items[1]).image;
        const QImage b = std::get<PictureItem>(std::as_const(pages)[40].items[1]).image;
        EXPECT_EQ(a, shared);
        EXPECT_EQ(a.cacheKey(), b.cacheKey());
    }
}

// The page file may hold what the run's budget allows; past that, or where writing it fails (a
// full disk, here a bound on the size of the process's files), the run ends with a sentence that
// names the file and the reason.
TEST(PageCache, APageFilePastItsBoundOrAFailedWriteEndsTheRun) {
    const struct Case {
        const char* name;
        bool budget;   // else the write fails
        const char* says;
    } cases[] = {
        {"over the budget", true, "would hold more than the 1 MB"},
        {"a write refused", false, "File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rlimit old{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        if (!c.budget) {
            rlimit small = old;
            small.rlim_cur = 2 << 20;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        QString message;
        {
            RunBudget::Scope scope(c.budget ? RunBudget::Limits{.pageFile = 1 << 20, .pageFilePerPage = 0} : RunBudget::Limits{});
            PageList pages;
            pages.setMemoryPages(2);
            try {
                // Every page its own picture: 80 kB more in the file for each.
                for (int n = 0; n < 100; ++n) pages.push_back(pictured(n, picture(n)));
            } catch (const Exception& e) {
                message = e.Message();
            }
            if (!c.budget) setrlimit(RLIMIT_FSIZE, &old);
        }
        std::signal(SIGXFSZ, oldSignal);
        EXPECT_TRUE(message.contains(QStringLiteral("page"))) << message.toStdString();
        EXPECT_TRUE(message.contains(QDir::tempPath())) << message.toStdString();
        EXPECT_TRUE(message.contains(QLatin1String(c.says))) << message.toStdString();
    }
}

namespace {

const char kListLayout[] = R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.9.3">
  <TfrxDataPage Name="Data" Height="1000" Left="0" Top="0" Width="1000">
    <TfrxADOQuery Name="Rows" UserName="Rows" SQL.Text="select n as id, 'Customer ' || n as name, n * 3.75 as amount from generate_series(1, 700) n order by n"/>
  </TfrxDataPage>
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" PaperSize="9" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
    <TfrxPageHeader Name="PageHeader1" Height="24" Left="0" Top="16" Width="718">
      <TfrxMemoView Name="MemoTitle" Left="0" Top="0" Width="400" Height="20" Font.Height="-16" Font.Name="Arial" Font.Style="1" Text="Customer list"/>
    </TfrxPageHeader>
    <TfrxMasterData Name="MasterData1" Height="18" Left="0" Top="60" Width="718" DataSet="Rows" DataSetName="Rows">
      <TfrxMemoView Name="M1" Left="0" Top="0" Width="60" Height="18" Font.Height="-13" Font.Name="Arial" HAlign="haRight" Text="[Rows.&#34;id&#34;]"/>
      <TfrxMemoView Name="M2" Left="70" Top="0" Width="180" Height="18" Font.Height="-13" Font.Name="Arial" Frame.Typ="15" Text="[Rows.&#34;name&#34;]"/>
      <TfrxMemoView Name="M3" Left="390" Top="0" Width="110" Height="18" Font.Height="-13" Font.Name="Arial" HAlign="haRight" DisplayFormat.FormatStr="#,##0.00" DisplayFormat.Kind="fkNumeric" Text="[Rows.&#34;amount&#34;]"/>
    </TfrxMasterData>
    <TfrxReportSummary Name="ReportSummary1" Height="24" Left="0" Top="100" Width="718">
      <TfrxMemoView Name="MemoTotal" Left="330" Top="4" Width="350" Height="18" Font.Height="-13" Font.Name="Arial" HAlign="haRight" Text="Rows: [COUNT(MasterData1)]"/>
    </TfrxReportSummary>
    <TfrxPageFooter Name="PageFooter1" Height="20" Left="0" Top="140" Width="718">
      <TfrxMemoView Name="MemoPage" Left="500" Top="0" Width="200" Height="18" Font.Height="-13" Font.Name="Arial" HAlign="haRight" Text="Page [Page#] of [TotalPages#]"/>
    </TfrxPageFooter>
  </TfrxReportPage>
</TfrxReport>
)";

class PageCacheEngineTest : public reporttest::ReportDbTest {};

}  // namespace

TEST_F(PageCacheEngineTest, FewPagesInMemoryGiveTheSamePagesAndPdfText) {
    Layout layout;
    layout.loadFromBytes(QByteArray(kListLayout));
    ReportEngine inMemory(layout, *provider_);
    ASSERT_TRUE(inMemory.prepare()) << inMemory.errors().join(QLatin1Char('\n')).toStdString();
    ReportEngine cached(layout, *provider_);
    cached.setMemoryPages(2);
    ASSERT_TRUE(cached.prepare()) << cached.errors().join(QLatin1Char('\n')).toStdString();
    const PreparedReport& a = inMemory.report();
    const PreparedReport& b = cached.report();
    ASSERT_EQ(a.pages.size(), 13u);
    ASSERT_EQ(b.pages.size(), a.pages.size());
    EXPECT_TRUE(a.pages.inMemory(3));
    EXPECT_FALSE(b.pages.inMemory(3));
    for (size_t i = 0; i < a.pages.size(); ++i) EXPECT_EQ(pageText(b.pages[i]), pageText(a.pages[i])) << i;
    EXPECT_EQ(pageText(b.pages[12]).last(), QStringLiteral("Page 13 of 13"));
    EXPECT_TRUE(pageText(b.pages[12]).contains(QStringLiteral("Rows: 700")));
    // A filter that lays all pages out before writing holds what it needs of each page itself.
    EXPECT_EQ(reportAsXmlSpreadsheet(b, {.singleSheet = true}), reportAsXmlSpreadsheet(a, {.singleSheet = true}));

    testsupport::TempDir dir;
    writePdf(a, dir.file(QStringLiteral("memory.pdf")));
    writePdf(b, dir.file(QStringLiteral("cached.pdf")));
    const QStringList memoryText = reporttest::pdfText(dir.file(QStringLiteral("memory.pdf"))).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    const QStringList cachedText = reporttest::pdfText(dir.file(QStringLiteral("cached.pdf"))).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    ASSERT_EQ(memoryText.size(), 13);
    EXPECT_EQ(cachedText, memoryText);
    EXPECT_TRUE(cachedText[3].contains(QStringLiteral("Customer 200"))) << cachedText[3].toStdString();
}

// A list whose rows are filled with a gradient, stretched to rows of changing height or all of
// one height, keeps its page file as small per page as a list of texts.
TEST(PageCache, AGradientFilledListKeepsItsPageFileSmall) {
    const struct Case {
        const char* name;
        const char* style;
        bool changing;   // rows of 1 to 3 lines, or all of one
    } cases[] = {
        {"a horizontal gradient over rows of changing height", "gsHorizontal", true},
        {"a vertical gradient over rows of changing height", "gsVertical", true},
        {"an elliptic gradient over rows of one height", "gsElliptic", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString band = QStringLiteral(R"(    <TfrxMasterData Name="Data1" Height="20" Left="0" Top="40" Width="718" DataSet="Rows" DataSetName="Rows" Stretched="True" FillType="ftGradient" Fill.StartColor="255" Fill.EndColor="16711680" Fill.GradientStyle="%1">
      <TfrxMemoView Name="Text1" Left="0" Top="0" Width="300" Height="18" StretchMode="smActualHeight" Font.Height="-13" Font.Name="Arial" Text="%2"/>
    </TfrxMasterData>
)").arg(QLatin1String(c.style), QStringLiteral("[Rows.&#34;text&#34;]"));
        Layout layout;
        layout.loadFromBytes(reporttest::pageLayoutXml(band, 210, 297, 10));
        reporttest::MemoryProvider data;
        MemoryDataset& rows = data.add(QStringLiteral("Rows"), {{QStringLiteral("text"), QMetaType::QString}});
        const QString texts[] = {QStringLiteral("one"), QStringLiteral("one\ntwo"), QStringLiteral("one\ntwo\nthree")};
        for (int n = 0; n < 1500; ++n) rows.addRow({c.changing ? texts[n % 3] : texts[0]});
        ReportEngine engine(layout, data);
        engine.setMemoryPages(2);
        ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
        const PageList& pages = engine.report().pages;
        ASSERT_GT(pages.size(), 20u);
        EXPECT_LT(pages.fileBytes() / qint64(pages.size()), 32 * 1024) << pages.fileBytes() << " bytes for " << pages.size() << " pages";
    }
}

namespace {

// A dense list: a title on each page, six texts a row in 18-pixel rows filled with an elliptic
// gradient (about 55 rows to an A4 page), and "Page n of m" below.
QByteArray denseListLayout() {
    const QString memo = QStringLiteral(R"(      <TfrxMemoView Name="M%1" Left="%2" Top="0" Width="%3" Height="18" Font.Height="-13" Font.Name="Arial"%4 Text="[Rows.&#34;%5&#34;]"/>
)");
    const struct Column {
        int left, width;
        const char* extra;
        const char* field;
    } columns[] = {
        {0, 60, R"( HAlign="haRight")", "id"},
        {70, 180, "", "name"},
        {260, 120, "", "city"},
        {390, 110, R"( HAlign="haRight" DisplayFormat.FormatStr="#,##0.00" DisplayFormat.Kind="fkNumeric")", "amount"},
        {510, 100, R"( DisplayFormat.FormatStr="dd.mm.yyyy" DisplayFormat.Kind="fkDateTime")", "since"},
        {620, 60, "", "active"},
    };
    QString bands = QStringLiteral(R"(    <TfrxPageHeader Name="Header1" Height="24" Left="0" Top="0" Width="718">
      <TfrxMemoView Name="Title" Left="0" Top="0" Width="400" Height="20" Font.Height="-16" Font.Name="Arial" Font.Style="1" Text="Customer list"/>
    </TfrxPageHeader>
    <TfrxMasterData Name="Data1" Height="18" Left="0" Top="40" Width="718" DataSet="Rows" DataSetName="Rows" FillType="ftGradient" Fill.StartColor="16777215" Fill.EndColor="12632256" Fill.GradientStyle="gsElliptic">
)");
    int n = 0;
    for (const Column& c : columns)
        bands += memo.arg(++n).arg(c.left).arg(c.width).arg(QLatin1String(c.extra), QLatin1String(c.field));
    bands += QStringLiteral(R"(    </TfrxMasterData>
    <TfrxPageFooter Name="Footer1" Height="20" Left="0" Top="100" Width="718">
      <TfrxMemoView Name="PageNo" Left="500" Top="0" Width="200" Height="18" Font.Height="-13" Font.Name="Arial" HAlign="haRight" Text="Page [Page#] of [TotalPages#]"/>
    </TfrxPageFooter>
)");
    return reporttest::pageLayoutXml(bands, 210, 297, 10);
}

}  // namespace

// Such a list takes a few kilobytes a page in the page file (its texts are nearly all of it),
// and every page read back, for the page count's pass and after it, is item for item the page
// made in memory.
TEST(PageCache, ADenseListTakesAFewKilobytesAPage) {
    Layout layout;
    layout.loadFromBytes(denseListLayout());
    reporttest::MemoryProvider data;
    MemoryDataset& rows = data.add(QStringLiteral("Rows"), {{QStringLiteral("id"), QMetaType::Int},
                                                            {QStringLiteral("name"), QMetaType::QString},
                                                            {QStringLiteral("city"), QMetaType::QString},
                                                            {QStringLiteral("amount"), QMetaType::Double},
                                                            {QStringLiteral("since"), QMetaType::QDate},
                                                            {QStringLiteral("active"), QMetaType::Bool}});
    for (int n = 1; n <= 3000; ++n)
        rows.addRow({n, QStringLiteral("Customer %1").arg(n), QStringLiteral("City %1").arg(n % 50), n * 3.75,
                     QDate(2020, 1, 1).addDays(n), n % 3 == 0});
    ReportEngine inMemory(layout, data);
    inMemory.setMemoryPages(1000);
    ASSERT_TRUE(inMemory.prepare()) << inMemory.errors().join(QLatin1Char('\n')).toStdString();
    ReportEngine cached(layout, data);
    cached.setMemoryPages(2);
    ASSERT_TRUE(cached.prepare()) << cached.errors().join(QLatin1Char('\n')).toStdString();
    const PageList& a = inMemory.report().pages;
    const PageList& b = cached.report().pages;
    ASSERT_GT(b.size(), 50u);
    ASSERT_EQ(b.size(), a.size());
    EXPECT_FALSE(b.inMemory(b.size() / 2));
    EXPECT_GT(b[b.size() / 2].items.size(), 300u);
    EXPECT_LT(b.fileBytes() / qint64(b.size()), 8 * 1024) << b.fileBytes() << " bytes for " << b.size() << " pages";
    for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(sameItems(b[i], a[i])) << i;
    EXPECT_EQ(pageText(b.back()).last(), QStringLiteral("Page %1 of %1").arg(b.size()));
}

TEST(PageCache, PreviewOfALongReportReadsOnlyThePagesItShows) {
    PreparedReport report;
    for (int n = 1; n <= 2000; ++n) {
        PreparedPage page;
        TextItem t;
        t.rect = QRectF(40, 40, 300, 20);
        t.lines = {QStringLiteral("Page %1 of 2000").arg(n)};
        page.items.push_back(t);
        report.pages.push_back(std::move(page));
    }
    ASSERT_FALSE(report.pages.inMemory(1000));
    PreviewWindow window(report);
    window.resize(800, 600);
    window.show();
    QApplication::processEvents();
    PageView* view = window.pageView();
    EXPECT_EQ(view->pageCount(), 2000);
    EXPECT_EQ(view->currentPage(), 1);
    const PageList& shown = window.report().pages;
    EXPECT_LE(shown.fileReads(), 4u);
    view->goToPage(1500);
    QApplication::processEvents();
    EXPECT_EQ(view->currentPage(), 1500);
    EXPECT_LE(shown.fileReads(), 8u);
    ASSERT_TRUE(window.find(QStringLiteral("Page 1999 of")));
    EXPECT_EQ(window.currentHit().page, 1999);
}
