// Prepared pages drawn by the QPainter renderer and written as PDF: wrapping, pixels of the
// drawn items, text and fonts in the file, the user password and the version.
#include "PdfTools.h"
#include "TestSupport.h"
#include "RtlExceptions.h"
#include "pages/PreparedPages.h"
#include "pages/TextLayout.h"
#include "render/PageRenderer.h"
#include "render/PdfOutput.h"
#include "render/PdfRewrite.h"
#include <QFile>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace rpt;

namespace {

TextItem text(const QRectF& r, const QStringList& lines, HAlign h = HAlign::Left, const QString& family = QStringLiteral("Arial")) {
    TextItem t;
    t.rect = r;
    t.lines = lines;
    t.font.family = family;
    t.hAlign = h;
    t.lineHeight = textLineHeight(t.font, 2);
    return t;
}

}  // namespace

TEST(PreparedText, WrapKeepsWordsAndWidth) {
    const TextFont font;
    struct Case { QString text; double width; bool wrap; };
    const Case cases[] = {
        {QStringLiteral("The quick brown fox jumps over the lazy dog"), 80, true},
        {QStringLiteral("Short"), 200, true},
        {QStringLiteral("Line one\r\nLine two that is rather longer than the box"), 90, true},
        {QStringLiteral("Averyveryverylongwordwithoutanyblanks"), 50, true},
    };
    for (const Case& c : cases) {
        const QStringList lines = wrapText(c.text, font, c.width, c.wrap);
        QString joined;
        for (const QString& l : lines) {
            EXPECT_LE(textWidth(font, l), c.width) << l.toStdString();
            EXPECT_FALSE(l.endsWith(QLatin1Char(' ')));
            joined += l;
        }
        QString plain = c.text;
        plain.remove(QLatin1Char(' ')).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        EXPECT_EQ(joined.remove(QLatin1Char(' ')), plain);
    }
    // Without word wrap only the line ends break.
    EXPECT_EQ(wrapText(QStringLiteral("a b c d e f g h\nx"), font, 5, false),
              QStringList({QStringLiteral("a b c d e f g h"), QStringLiteral("x")}));
    // A wide box keeps a paragraph whole; a narrow one breaks it at the blank.
    EXPECT_EQ(wrapText(QStringLiteral("alpha beta"), font, 500, true).size(), 1);
    EXPECT_EQ(wrapText(QStringLiteral("alpha beta"), font, textWidth(font, QStringLiteral("alpha beta")) - 1, true),
              QStringList({QStringLiteral("alpha"), QStringLiteral("beta")}));
}

// A one-word text stays whole exactly when its measured width fits, at the edge of the box too:
// wide capitals, accented Latin-1, tabs and characters the font has no glyph for, in two fonts.
TEST(PreparedText, OneWordStaysWholeExactlyWhenItsWidthFits) {
    TextFont regular, bold;
    bold.pixelSize = 19;
    bold.bold = true;
    const QString texts[] = {
        QStringLiteral("100000"), QStringLiteral("1,234,567.89"), QStringLiteral("WWWWWW"), QStringLiteral("@@@@"),
        QString::fromUtf8("\u00c6\u00c6\u00c6\u00c6"), QStringLiteral("1\t\t\t2"),
        QString::fromUtf8("\u6f22\u5b57\u6f22\u5b57"), QStringLiteral("iiiiiiii"), QStringLiteral("officeffle"),
    };
    for (const TextFont& font : {regular, bold})
        for (const QString& t : texts) {
            const double w = textWidth(font, t);
            ASSERT_GT(w, 0) << t.toStdString();
            for (const double width : {w - 0.25, w, w + 0.25, 2 * w}) {
                const QStringList lines = wrapText(t, font, width, true);
                EXPECT_EQ(lines == QStringList{t}, w <= width) << t.toStdString() << " in " << width;
            }
        }
}

// Numbers and dates are measured as the shaped text measures, to the last bit, in the families
// layouts use, in several sizes and styles; so is a text with other characters.
TEST(PreparedText, NumberWidthsAreTheShapedWidths) {
    const char* families[] = {"Arial", "Times New Roman", "Courier New", "Calibri", "Verdana", "Tahoma"};
    const QString texts[] = {
        QStringLiteral("100000"), QStringLiteral("1,234,567.89"), QStringLiteral("-0.50"), QStringLiteral("12/31/2024"),
        QStringLiteral("10:45"), QStringLiteral("+1 234"), QStringLiteral(" 7 "), QStringLiteral(""),
        QStringLiteral("1111111111"), QStringLiteral("Page 3 of 12"), QStringLiteral("12 kg"),
    };
    for (const char* family : families)
        for (const int size : {7, 12, 13, 19, 40})
            for (const int style : {0, 1, 2}) {
                TextFont font;
                font.family = QString::fromLatin1(family);
                font.pixelSize = size;
                font.bold = style == 1;
                font.italic = style == 2;
                const QFontMetricsF fm(qfontOf(font));
                for (const QString& t : texts)
                    EXPECT_EQ(textWidth(font, t), fm.horizontalAdvance(t)) << family << " " << size << " " << style << " \"" << t.toStdString() << "\"";
            }
}

// The quick width a fit check or a clip check relies on is never less than the measured width,
// and is the measured width itself for Latin-1 text, whose letters are never joined into
// ligatures (office, fluffy) and are set one advance after the other.
TEST(PreparedText, WidthBoundNeverUnderstatesTheShapedWidth) {
    const char* families[] = {"Arial", "Times New Roman", "Calibri", "Verdana"};
    const struct { QString text; bool exact; } cases[] = {
        {QStringLiteral("Customer 12345"), true}, {QStringLiteral("City 7"), true}, {QStringLiteral("WAVE Tower"), true},
        {QStringLiteral("office fluffy affinity"), true}, {QString::fromUtf8("Caf\u00e9 \u00c6ble \u00f8l"), true},
        {QStringLiteral("a\tb"), false}, {QString::fromUtf8("\u6f22\u5b57"), false},
    };
    for (const char* family : families)
        for (const bool bold : {false, true}) {
            TextFont font;
            font.family = QString::fromLatin1(family);
            font.bold = bold;
            for (const auto& c : cases) {
                const double shaped = textWidth(font, c.text);
                EXPECT_GE(textWidthAtMost(font, c.text), shaped) << family << " \"" << c.text.toStdString() << "\"";
                if (c.exact) {
                    EXPECT_EQ(textWidthAtMost(font, c.text), shaped) << family << " \"" << c.text.toStdString() << "\"";
                }
            }
        }
}

// Widths are kept per font for the texts measured last: the same text in another font, or after
// thousands of other texts, still measures as the font's metrics do.
TEST(PreparedText, KeptWidthsFollowTheFontAndOutliveOtherTexts) {
    TextFont small, bold;
    bold.pixelSize = 20;
    bold.bold = true;
    const QString text = QStringLiteral("Article 42");
    const double smallWidth = QFontMetricsF(qfontOf(small)).horizontalAdvance(text);
    const double boldWidth = QFontMetricsF(qfontOf(bold)).horizontalAdvance(text);
    ASSERT_GT(boldWidth, smallWidth);
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(textWidth(small, text), smallWidth) << round;
        EXPECT_EQ(textWidth(bold, text), boldWidth) << round;
        for (int n = 0; n < 5000; ++n) textWidth(small, QString::number(n));
    }
    EXPECT_EQ(textWidth(small, QStringLiteral("4999")), QFontMetricsF(qfontOf(small)).horizontalAdvance(QStringLiteral("4999")));
}

TEST(PageRenderer, DrawsFillsFramesShapesAndLines) {
    PreparedPage page;
    page.paperMm = QSizeF(50, 50);
    page.items.push_back(FillItem{QRectF(10, 10, 40, 20), QColor(Qt::red)});
    FrameItem frame;
    frame.rect = QRectF(10, 10, 40, 20);
    frame.top = frame.bottom = true;   // left and right stay off
    frame.topPen.width = frame.bottomPen.width = 2;
    frame.topPen.color = frame.bottomPen.color = QColor(Qt::blue);
    page.items.push_back(frame);
    ShapeItem ellipse;
    ellipse.rect = QRectF(100, 100, 60, 60);
    ellipse.shape = ShapeKind::Ellipse;
    ellipse.fill = QColor(Qt::green);
    page.items.push_back(ellipse);
    ShapeItem diamond = ellipse;
    diamond.rect = QRectF(100, 10, 60, 60);
    diamond.shape = ShapeKind::Diamond;
    page.items.push_back(diamond);
    page.items.push_back(LineItem{QPointF(10, 150), QPointF(80, 150), Pen{QColor(Qt::black), 3, LineStyle::Solid}});

    const QImage img = renderPageImage(page, 2.0);
    ASSERT_EQ(img.size(), QSize(qRound(50 * 96 / 25.4 * 2), qRound(50 * 96 / 25.4 * 2)));
    auto at = [&](double x, double y) { return QColor(img.pixel(int(x * 2), int(y * 2))); };
    EXPECT_EQ(at(30, 20), QColor(Qt::red));       // fill inside
    EXPECT_EQ(at(30, 10), QColor(Qt::blue));      // top side
    EXPECT_EQ(at(10, 20), QColor(Qt::red));       // left side is off: the fill shows
    EXPECT_EQ(at(5, 5), QColor(Qt::white));
    EXPECT_EQ(at(130, 130), QColor(Qt::green));   // ellipse centre
    EXPECT_EQ(at(102, 102), QColor(Qt::white));   // outside the ellipse, inside its box
    EXPECT_EQ(at(130, 40), QColor(Qt::green));    // diamond centre
    EXPECT_EQ(at(103, 13), QColor(Qt::white));    // diamond corner box
    EXPECT_EQ(at(40, 150), QColor(Qt::black));
    EXPECT_EQ(at(40, 155), QColor(Qt::white));
}

TEST(PageRenderer, AlignsTextInItsBox) {
    PreparedPage page;
    page.paperMm = QSizeF(60, 30);
    page.items.push_back(text(QRectF(0, 0, 200, 20), {QStringLiteral("IIII")}, HAlign::Left));
    page.items.push_back(text(QRectF(0, 30, 200, 20), {QStringLiteral("IIII")}, HAlign::Right));
    page.items.push_back(text(QRectF(0, 60, 200, 20), {QStringLiteral("IIII")}, HAlign::Center));
    const QImage img = renderPageImage(page);
    auto inkSpan = [&](int top) {
        int lo = img.width(), hi = -1;
        for (int y = top; y < top + 20; ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qGray(img.pixel(x, y)) < 128) { lo = qMin(lo, x); hi = qMax(hi, x); }
        return std::pair<int, int>(lo, hi);
    };
    const auto left = inkSpan(0), right = inkSpan(30), centre = inkSpan(60);
    ASSERT_GE(left.second, 0);
    EXPECT_LE(left.first, 5);
    EXPECT_GE(right.second, 193);
    EXPECT_NEAR((centre.first + centre.second) / 2.0, 100, 3);
}

namespace {

PreparedReport twoPages() {
    PreparedReport r;
    for (int i = 1; i <= 2; ++i) {
        PreparedPage p;
        p.items.push_back(text(QRectF(38, 38, 400, 20), {QStringLiteral("Customer list")}));
        p.items.push_back(text(QRectF(38, 60, 200, 20), {QStringLiteral("Café Ølsen")}, HAlign::Left, QStringLiteral("Times New Roman")));
        p.items.push_back(text(QRectF(500, 1050, 200, 20), {QStringLiteral("Page %1 of 2").arg(i)}, HAlign::Right, QStringLiteral("Courier New")));
        r.pages.push_back(p);
    }
    return r;
}

}  // namespace

TEST(PdfOutput, WritesTextWithEmbeddedLiberationFonts) {
    testsupport::TempDir dir;
    const QString file = dir.file(QStringLiteral("plain.pdf"));
    writePdf(twoPages(), file);
    const QString txt = reporttest::pdfText(file);
    const QStringList pages = txt.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    ASSERT_GE(pages.size(), 2);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Café Ølsen")));
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Page 1 of 2")));
    EXPECT_TRUE(pages[1].contains(QStringLiteral("Page 2 of 2")));

    const QString fonts = reporttest::runTool(QStringLiteral("pdffonts"), {file}).out;
    for (const char* family : {"LiberationSans", "LiberationSerif", "LiberationMono"}) {
        const QStringList hit = fonts.split(QLatin1Char('\n')).filter(QString::fromLatin1(family));
        ASSERT_FALSE(hit.isEmpty()) << family << "\n" << fonts.toStdString();
        EXPECT_TRUE(hit.first().contains(QStringLiteral(" yes "))) << hit.first().toStdString();
    }
    EXPECT_EQ(reporttest::runTool(QStringLiteral("qpdf"), {QStringLiteral("--requires-password"), file}).exitCode, 2);
}

// A clipped text item whose text lies inside its box is written without a clip path (a save, a
// path and a restore for every memo would double the file of a long list); one that reaches
// past its box is still cut at it.
TEST(PdfOutput, ClipIsWrittenOnlyWhereTextReachesPastItsBox) {
    auto clipped = [](const QRectF& r, const QString& line, HAlign h) {
        TextItem t = text(r, {line}, h);
        t.clip = true;
        return t;
    };
    struct Case { const char* name; std::vector<TextItem> items; int clips; };
    const Case cases[] = {
        {"inside", {clipped(QRectF(40, 40, 180, 18), QStringLiteral("Customer 12345"), HAlign::Left),
                    clipped(QRectF(40, 60, 110, 18), QStringLiteral("37,500.00"), HAlign::Right),
                    clipped(QRectF(40, 80, 100, 18), QStringLiteral("yes"), HAlign::Center)}, 0},
        {"too wide", {clipped(QRectF(40, 40, 60, 18), QStringLiteral("WWWWWWWWWWWW"), HAlign::Left)}, 1},
        {"too tall", {clipped(QRectF(40, 40, 180, 10), QStringLiteral("Customer"), HAlign::Left)}, 1},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        PreparedReport r;
        PreparedPage page;
        for (const TextItem& t : c.items) page.items.push_back(t);
        r.pages.push_back(page);
        const QString file = dir.file(QString::fromLatin1(c.name) + QStringLiteral(".pdf"));
        const QString open = dir.file(QString::fromLatin1(c.name) + QStringLiteral("-qdf.pdf"));
        writePdf(r, file);
        ASSERT_EQ(reporttest::runTool(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), file, open}).exitCode, 0) << c.name;
        QFile f(open);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.name;
        const QString content = QString::fromLatin1(f.readAll());
        EXPECT_EQ(content.count(QRegularExpression(QStringLiteral("\\bW\\*? n\\b"))), c.clips) << c.name;
        const QString txt = reporttest::pdfText(file);
        if (c.clips == 0) {
            for (const TextItem& t : c.items) EXPECT_TRUE(txt.contains(t.lines.first())) << c.name << ": " << txt.toStdString();
        }
    }
}

// Windows families map to installed fonts with their metrics, so a memo sized for the original
// breaks where it did; the fonts drawn are embedded in the PDF.
TEST(PdfOutput, WindowsFamiliesUseMetricTwinsAndAreEmbedded) {
    const struct { const char* layout; const char* drawn; } cases[] = {
        {"Arial", "Liberation Sans"},          {"@Arial Unicode MS", "Liberation Sans"},
        {"Tahoma", "Liberation Sans"},         {"Segoe UI", "Liberation Sans"},
        {"MS Sans Serif", "Liberation Sans"},  {"Verdana", "DejaVu Sans"},
        {"Times New Roman", "Liberation Serif"}, {"Courier New", "Liberation Mono"},
        {"Calibri", "Carlito"},                {"Calibri Light", "Carlito"},
        {"Cambria", "Caladea"},                {"@Cambria", "Caladea"},
    };
    for (const auto& c : cases) {
        TextFont f;
        f.family = QString::fromLatin1(c.layout);
        EXPECT_EQ(QFontInfo(qfontOf(f)).family(), QString::fromLatin1(c.drawn)) << c.layout;
    }
    // A fixed-width date memo: fits on one line in Arial's widths, wraps in a wider face.
    TextFont arial;
    arial.family = QStringLiteral("@Arial Unicode MS");
    TextFont wide;
    wide.family = QStringLiteral("DejaVu Sans");
    const QString date = QStringLiteral("02/02/2024");
    const double width = textWidth(arial, date) + 1;
    ASSERT_GT(textWidth(wide, date), width);
    EXPECT_EQ(wrapText(date, arial, width, true), QStringList{date});
    for (const char* family : {"Tahoma", "Segoe UI"}) {
        TextFont f;
        f.family = QString::fromLatin1(family);
        EXPECT_EQ(wrapText(QStringLiteral("1,000.25"), f, textWidth(arial, QStringLiteral("1,000.25")) + 1, true).size(), 1) << family;
    }

    testsupport::TempDir dir;
    const QString file = dir.file(QStringLiteral("fonts.pdf"));
    PreparedReport r;
    PreparedPage p;
    p.items.push_back(text(QRectF(40, 40, 300, 20), {QStringLiteral("Calibri text")}, HAlign::Left, QStringLiteral("Calibri Light")));
    p.items.push_back(text(QRectF(40, 80, 300, 20), {QStringLiteral("Cambria text")}, HAlign::Left, QStringLiteral("Cambria")));
    p.items.push_back(text(QRectF(40, 120, 300, 20), {QStringLiteral("Vertical face")}, HAlign::Left, QStringLiteral("@Arial Unicode MS")));
    r.pages.push_back(p);
    writePdf(r, file);
    const QString fonts = reporttest::runTool(QStringLiteral("pdffonts"), {file}).out;
    for (const char* family : {"Carlito", "Caladea", "LiberationSans"}) {
        const QStringList hit = fonts.split(QLatin1Char('\n')).filter(QString::fromLatin1(family));
        ASSERT_FALSE(hit.isEmpty()) << family << "\n" << fonts.toStdString();
        EXPECT_TRUE(hit.first().contains(QStringLiteral(" yes "))) << hit.first().toStdString();
    }
    EXPECT_FALSE(fonts.contains(QStringLiteral("DejaVu"))) << fonts.toStdString();
}

// The Chinese, Japanese and Korean faces layouts name, under their English and their own names,
// reach the CJK face scripts/setup installs: their characters are drawn, written into the PDF's
// text and the face embedded; a Latin face's Han characters come from the same face.
TEST(PdfOutput, ChineseJapaneseAndKoreanFacesDrawTheirCharacters) {
    const char* cjkFaces[] = {"SimSun", "\u5B8B\u4F53", "@SimSun", "simhei", "Microsoft YaHei", "\u5FAE\u8F6F\u96C5\u9ED1",
                              "PMingLiU", "MS Mincho", "\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF", "Malgun Gothic", "\uAD74\uB9BC"};
    for (const char* face : cjkFaces) {
        TextFont f;
        f.family = QString::fromUtf8(face);
        EXPECT_EQ(QFontInfo(qfontOf(f)).family(), QStringLiteral("WenQuanYi Micro Hei")) << face;
    }
    const QString lines[] = {QStringLiteral("\u5408\u8BA1 \u91D1\u984D 42"), QStringLiteral("\u3072\u3089\u304C\u306A \u30AB\u30BF\u30AB\u30CA"),
                             QStringLiteral("\uD55C\uAE00 12"), QStringLiteral("Total \u4E2D\u6587")};
    for (const QString& line : lines)
        for (const char32_t u : line.toUcs4()) EXPECT_TRUE(installedFontsDraw(u)) << line.toStdString();
    testsupport::TempDir dir;
    const QString file = dir.file(QStringLiteral("cjk.pdf"));
    PreparedReport r;
    PreparedPage p;
    p.items.push_back(text(QRectF(40, 40, 300, 20), {lines[0]}, HAlign::Left, QStringLiteral("\u5B8B\u4F53")));
    p.items.push_back(text(QRectF(40, 80, 300, 20), {lines[1]}, HAlign::Left, QStringLiteral("MS Mincho")));
    p.items.push_back(text(QRectF(40, 120, 300, 20), {lines[2]}, HAlign::Left, QStringLiteral("Malgun Gothic")));
    p.items.push_back(text(QRectF(40, 160, 300, 20), {lines[3]}, HAlign::Left, QStringLiteral("Arial")));
    r.pages.push_back(p);
    writePdf(r, file);
    const QString words = reporttest::pdfText(file);
    for (const QString& line : lines) EXPECT_TRUE(words.contains(line)) << line.toStdString() << " not in:\n" << words.toStdString();
    const QString fonts = reporttest::runTool(QStringLiteral("pdffonts"), {file}).out;
    const QStringList hit = fonts.split(QLatin1Char('\n')).filter(QStringLiteral("WenQuanYi"));
    ASSERT_FALSE(hit.isEmpty()) << fonts.toStdString();
    for (const QString& h : hit) EXPECT_TRUE(h.contains(QStringLiteral(" yes "))) << h.toStdString();
}

// Words with letter pairs that fonts such as Carlito join into ligatures come out of the PDF's
// text layer as written, drawn as whole lines, as the words of a justified line and as the part
// of a clipped line that shows; in the preview's picture each character is a glyph of its own.
TEST(PdfOutput, LigatureWordsComeOutOfTheTextLayerAsWritten) {
    const QStringList words = {
        QStringLiteral("Cortines"), QString::fromUtf8("Számla típusa"), QStringLiteral("fi fl ti ffi tt ff ffl ft"),
        QStringLiteral("office affluent attitude fjord"), QString::fromUtf8("Kőröstető Ætterni définitif"),
    };
    PreparedReport r;
    PreparedPage p;
    double y = 40;
    for (const char* family : {"Calibri", "Cambria", "Arial"})
        for (const bool bold : {false, true})
            for (const QString& w : words) {
                TextItem t = text(QRectF(40, y, 500, 20), {w}, HAlign::Left, QString::fromLatin1(family));
                t.font.bold = bold;
                p.items.push_back(t);
                y += 20;
            }
    // A justified first line, drawn a word at a time, and a line clipped at both ends.
    TextItem justified = text(QRectF(40, y, 400, 40), {words[3], QStringLiteral("end")}, HAlign::Justify, QStringLiteral("Calibri"));
    p.items.push_back(justified);
    TextItem clipped = text(QRectF(40, y + 50, 60, 20), {QStringLiteral("xxxxxxx office xxxxxxx")}, HAlign::Center, QStringLiteral("Calibri"));
    clipped.clip = true;
    p.items.push_back(clipped);
    r.pages.push_back(p);

    testsupport::TempDir dir;
    const QString file = dir.file(QStringLiteral("ligatures.pdf"));
    writePdf(r, file);
    QStringList lines;
    for (const QString& line : reporttest::pdfText(file).split(QLatin1Char('\n')))
        if (!line.simplified().isEmpty()) lines += line.simplified();
    int n = 0;
    for (const char* family : {"Calibri", "Cambria", "Arial"})
        for (const bool bold : {false, true})
            for (const QString& w : words) {
                ASSERT_LT(n, lines.size());
                EXPECT_EQ(lines[n++], w) << family << (bold ? " bold" : "");
            }
    const QString rest = lines.mid(n).join(QLatin1Char('\n'));
    EXPECT_TRUE(rest.startsWith(words[3])) << rest.toStdString();
    EXPECT_TRUE(rest.contains(QStringLiteral("office"))) << rest.toStdString();

    // The preview draws the same way: "ffi" looks as its three letters set one after the other.
    TextFont calibri;
    calibri.family = QStringLiteral("Calibri");
    calibri.pixelSize = 40;
    PreparedPage whole, apart;
    whole.paperMm = apart.paperMm = QSizeF(60, 20);
    TextItem ffi = text(QRectF(10, 10, 200, 50), {QStringLiteral("ffi")}, HAlign::Left, calibri.family);
    ffi.font = calibri;
    whole.items.push_back(ffi);
    double x = 10;
    for (const QString& letter : {QStringLiteral("f"), QStringLiteral("f"), QStringLiteral("i")}) {
        TextItem one = ffi;
        one.rect.moveLeft(x);
        one.lines = {letter};
        apart.items.push_back(one);
        x += textWidth(calibri, letter);
    }
    EXPECT_EQ(textWidth(calibri, QStringLiteral("ffi")), x - 10);
    EXPECT_EQ(renderPageImage(whole), renderPageImage(apart));
}

TEST(PdfOutput, UserPasswordAndVersion) {
    testsupport::TempDir dir;
    // A version alone is declared in the writer's header where the file meets it, and left to the
    // rewrite where it does not; qpdf --check proves the cross-reference offsets still hold.
    struct Case { QString password; QString version; int requiresPassword; const char* shown; };
    const Case cases[] = {
        {QStringLiteral("s3cret"), QStringLiteral("1.7"), 0, "1\\.7"},
        {QString(), QStringLiteral("1.7"), 2, "1\\.7"},
        {QString(), QStringLiteral("1.6"), 2, "1\\.6"},
        {QString(), QStringLiteral("1.5"), 2, "1\\.5"},
        {QStringLiteral("pässword"), QString(), 0, "1\\.7"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString file = dir.file(QStringLiteral("out%1.pdf").arg(++n));
        writePdf(twoPages(), file, PdfOptions{c.password, c.version, {}, {}});
        EXPECT_EQ(reporttest::runTool(QStringLiteral("qpdf"), {QStringLiteral("--requires-password"), file}).exitCode,
                  c.requiresPassword) << n;
        QStringList info{file};
        if (!c.password.isEmpty()) info = QStringList{QStringLiteral("-upw"), c.password, file};
        const QString pdfinfo = reporttest::runTool(QStringLiteral("pdfinfo"), info).out;
        EXPECT_TRUE(pdfinfo.contains(QRegularExpression(QStringLiteral("PDF version:\\s+") + QLatin1String(c.shown))))
            << n << "\n" << pdfinfo.toStdString();
        QStringList check{QStringLiteral("--check"), file};
        if (!c.password.isEmpty()) check.prepend(QStringLiteral("--password=") + c.password);
        const auto checked = reporttest::runTool(QStringLiteral("qpdf"), check);
        EXPECT_EQ(checked.exitCode, 0) << n << "\n" << checked.out.toStdString();
        EXPECT_TRUE(reporttest::pdfText(file, c.password).contains(QStringLiteral("Page 2 of 2"))) << n;
        if (!c.password.isEmpty()) {
            EXPECT_TRUE(reporttest::pdfText(file).isEmpty()) << "opened without the password";
            const QString perms = reporttest::runTool(QStringLiteral("qpdf"),
                {QStringLiteral("--password=") + c.password, QStringLiteral("--show-encryption"), file}).out;
            for (const char* allowed : {"print high resolution: allowed", "modify other: allowed",
                                        "extract for any purpose: allowed", "modify annotations: allowed"})
                EXPECT_TRUE(perms.contains(QString::fromLatin1(allowed))) << allowed << "\n" << perms.toStdString();
        }
    }
}

// The report's author (or the one the caller gives) is the document's, as its title is, on each
// way the file is written: straight from the writer, and through the rewrite an outline or a
// password takes. qpdf --check finds the file sound, and the text and the title are still there.
TEST(PdfOutput, TheAuthorReachesTheDocumentInformation) {
    testsupport::TempDir dir;
    struct Case {
        const char* name;
        QString reportAuthor, givenAuthor, password;
        bool outline;
        QString shown;
    };
    const Case cases[] = {
        {"the report's", QStringLiteral("Anna Berg"), {}, {}, false, QStringLiteral("Anna Berg")},
        {"the caller's over the report's", QStringLiteral("Anna Berg"), QStringLiteral("Jürgen Ødegård (Sales) \\ 2"), {}, false,
         QStringLiteral("Jürgen Ødegård (Sales) \\ 2")},
        {"with an outline", QStringLiteral("Anna Berg"), {}, {}, true, QStringLiteral("Anna Berg")},
        {"with a password", QStringLiteral("Анна"), {}, QStringLiteral("s3cret"), false, QStringLiteral("Анна")},
        {"none", {}, {}, {}, false, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreparedReport report = twoPages();
        report.title = QStringLiteral("Customers");
        report.author = c.reportAuthor;
        if (c.outline) report.outline.push_back(OutlineItem{QStringLiteral("Page two"), 1, 100, -1});
        const QString file = dir.file(QStringLiteral("author%1.pdf").arg(++n));
        writePdf(report, file, PdfOptions{c.password, {}, {}, c.givenAuthor});
        QStringList info{file};
        if (!c.password.isEmpty()) info = QStringList{QStringLiteral("-upw"), c.password, file};
        const QString pdfinfo = reporttest::runTool(QStringLiteral("pdfinfo"), info).out;
        QString author;
        for (const QString& line : pdfinfo.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("Author:"))) author = line.mid(7).trimmed();
        EXPECT_EQ(author, c.shown) << pdfinfo.toStdString();
        EXPECT_TRUE(pdfinfo.contains(QRegularExpression(QStringLiteral("Title:\\s+Customers")))) << pdfinfo.toStdString();
        QStringList check{QStringLiteral("--check"), file};
        if (!c.password.isEmpty()) check.prepend(QStringLiteral("--password=") + c.password);
        const auto checked = reporttest::runTool(QStringLiteral("qpdf"), check);
        EXPECT_EQ(checked.exitCode, 0) << checked.out.toStdString();
        EXPECT_TRUE(reporttest::pdfText(file, c.password).contains(QStringLiteral("Page 2 of 2")));
    }
}

TEST(PdfOutput, UnwritableTargetRaisesAndLeavesNothing) {
    testsupport::TempDir dir;
    const QString file = dir.file(QStringLiteral("missing/sub/out.pdf"));
    EXPECT_THROW(writePdf(twoPages(), file), EFOpenError);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_THROW(writePdf(PreparedReport{}, dir.file(QStringLiteral("empty.pdf"))), EInOutError);
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("empty.pdf"))));
}

// On a full disk (here the process's file size limit) the direct and the rewritten PDF raise and
// keep the old file; the rewrite refuses a damaged drawn file instead of repairing it.
TEST(PdfOutput, AFullDiskRaisesAndTheRewriteRefusesADamagedFile) {
    testsupport::TempDir dir;
    const QString file = dir.file(QStringLiteral("out.pdf"));
    for (const QString& password : {QString(), QStringLiteral("s3cret")}) {
        dir.write(QStringLiteral("out.pdf"), "old");
        {
            const testsupport::FileSizeLimit full(4000);
            EXPECT_THROW(writePdf(twoPages(), file, PdfOptions{password, {}, {}, {}}), EInOutError) << password.toStdString();
        }
        EXPECT_EQ(dir.read(QStringLiteral("out.pdf")), QByteArray("old"));
    }
    writePdf(twoPages(), dir.file(QStringLiteral("whole.pdf")));
    const QByteArray whole = dir.read(QStringLiteral("whole.pdf"));
    ASSERT_GT(whole.size(), 4000);
    // Its end says where the cross-reference table starts; pointing that elsewhere makes a file
    // qpdf can read only by rebuilding the table.
    QByteArray damaged = whole;
    const qsizetype at = damaged.lastIndexOf("startxref\n") + qsizetype(strlen("startxref\n"));
    ASSERT_GT(at, 10);
    damaged.replace(at, damaged.indexOf('\n', at) - at, "17");
    dir.write(QStringLiteral("damaged.pdf"), damaged);
    PdfRewriteOptions pass;
    pass.userPassword = "s3cret";
    pass.ownerPassword = "owner";
    try {
        rewritePdf(QFile::encodeName(dir.file(QStringLiteral("damaged.pdf"))).toStdString(),
                   QFile::encodeName(dir.file(QStringLiteral("rewritten.pdf"))).toStdString(), pass);
        ADD_FAILURE() << "a damaged file was rewritten";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("The drawn PDF is damaged"))) << e.what();
    }
}
