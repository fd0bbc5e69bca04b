// Layouts written here for the rules stored layouts rely on: data bands printed across in
// columns, stretched bands with their shift modes, bar codes at the module width the layout asks
// for, and memo text clipped at the object. Each is prepared over PostgreSQL, written as PDF and
// read back with pdftotext (text and word boxes), pdftoppm (pixels) and zbarimg (at 200 dpi).
#include "ExprTestContext.h"
#include "PdfTools.h"
#include "ReportDbTest.h"
#include "ReportTestSupport.h"
#include "engine/ReportEngine.h"
#include "pages/PreparedPages.h"
#include "render/PdfOutput.h"
#include <QImage>
#include <QRegularExpression>
#include <algorithm>

using namespace rpt;

namespace {

using reporttest::Word;

class LayoutRulesTest : public reporttest::ReportDbTest {
protected:
    QString preparePdf(const QString& name) {
        auto layout = load(name + QStringLiteral(".fr3"));
        ReportEngine engine(*layout, *provider_);
        EXPECT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(engine.errors().isEmpty()) << engine.errors().join(QLatin1Char('\n')).toStdString();
        pages_ = engine.report().pages.size();
        const QString keep = qEnvironmentVariable("RIVLET_KEEP_REPORT_OUTPUT");
        const QString file = (keep.isEmpty() ? dir_.path() : keep) + QLatin1Char('/') + name + QStringLiteral(".pdf");
        if (pages_ > 0) writePdf(engine.report(), file);
        if (pages_ > 0) report_ = engine.report();
        return file;
    }
    // The words of page 1 in layout pixels (96 dpi) from the paper's corner.
    static QList<Word> words(const QString& pdf) { return reporttest::inLayoutPixels(reporttest::pdfWordBoxes(pdf)); }
    // The box of the only word with that text (an empty box, and a failure, when it is not there once).
    static QRectF box(const QList<Word>& ws, const QString& text) {
        QList<QRectF> found;
        for (const Word& w : ws)
            if (w.text == text) found << w.box;
        EXPECT_EQ(found.size(), 1) << text.toStdString();
        return found.value(0);
    }
    static QImage render(const QString& pdf, int dpi) {
        const QString base = pdf + QStringLiteral("-%1").arg(dpi);
        reporttest::runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"), QStringLiteral("1"),
                                                        QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-png"),
                                                        QStringLiteral("-singlefile"), pdf, base});
        return QImage(base + QStringLiteral(".png"));
    }

    ScopedFormatSettings settings_{reporttest::testFormatSettings()};
    testsupport::TempDir dir_;
    size_t pages_ = 0;
    PreparedReport report_;
};

}  // namespace

TEST_F(LayoutRulesTest, DataBandColumnsPrintRowsAcrossThenDown) {
    const QString pdf = preparePdf(QStringLiteral("labels"));
    EXPECT_EQ(pages_, 1u);
    EXPECT_EQ(reporttest::pdfText(pdf), fixtureText(QStringLiteral("labels.txt")));
    // ColumnWidth 200 + ColumnGap 30: each label 230 px right of the one before; three to a row
    // of 60 px; the footer below the last, half-filled row.
    const QList<Word> ws = words(pdf);
    const QRectF first = box(ws, QStringLiteral("Anders"));
    const struct { const char* word; int column, row; } labels[] = {
        {"Berta", 1, 0}, {"Carl", 2, 0}, {"Dora", 0, 1}, {"Emil", 1, 1}, {"Frida", 2, 1}, {"Gustav", 0, 2}, {"Hanna", 1, 2}};
    for (const auto& l : labels) {
        const QRectF b = box(ws, QString::fromLatin1(l.word));
        EXPECT_NEAR(b.left() - first.left(), 230.0 * l.column, 0.5) << l.word;
        EXPECT_NEAR(b.top() - first.top(), 60.0 * l.row, 0.5) << l.word;
    }
    EXPECT_NEAR(box(ws, QStringLiteral("labels")).top() - first.top(), 3 * 60.0 + 4, 0.5);
}

TEST_F(LayoutRulesTest, StretchedBandGrowsAndShiftsObjectsByTheirShiftMode) {
    const QString pdf = preparePdf(QStringLiteral("stretch"));
    const QList<Word> ws = words(pdf);
    const double margin = mmToPixels(10);
    auto tops = [&](const QString& text) {
        QList<double> t;
        for (const Word& w : ws)
            if (w.text == text) t << w.box.top();
        std::sort(t.begin(), t.end());
        return t;
    };
    const QList<double> below = tops(QStringLiteral("below")), fixed = tops(QStringLiteral("fixed")), when = tops(QStringLiteral("when"));
    ASSERT_EQ(below.size(), 3);
    ASSERT_EQ(fixed.size(), 3);
    ASSERT_EQ(when.size(), 3);
    // The lines of a note column in each row (the rows end at their "below" memo).
    auto noteLines = [&](double x0, double x1, int row, double until) {
        QList<double> t;
        for (const Word& w : ws)
            if (w.box.left() >= margin + x0 && w.box.left() < margin + x1 && w.box.top() < until - 0.1
                && (row == 0 || w.box.top() > below[row - 1] + 0.1) && w.text != QLatin1String("below") && !t.contains(w.box.top()))
                t << w.box.top();
        std::sort(t.begin(), t.end());
        return t;
    };
    QList<QList<double>> a;
    for (int r = 0; r < 3; ++r) a << noteLines(0, 140, r, below[r]);
    ASSERT_EQ(a[0].size(), 1);
    ASSERT_EQ(a[1].size(), 3);   // note A of row 2 wraps to three lines and grows the band
    ASSERT_EQ(a[2].size(), 1);
    const double lineHeight = a[1][1] - a[1][0];
    EXPECT_GT(lineHeight, 12);
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        // Shift always: "below" keeps its distance to note A's bottom, whatever note A's lines.
        EXPECT_NEAR(below[r] - a[r].back(), below[0] - a[0].back(), 0.5);
        // No shift: "fixed" stays 24 px below the row's top even where note B grows over it.
        EXPECT_NEAR(fixed[r] - a[r].front(), 24, 0.5);
    }
    // Shift when overlapped: "when" stays where designed (44 px down) while note B ends above it,
    // and in row 3, where note B's three lines reach into it, goes to just below note B.
    EXPECT_NEAR(when[0] - a[0].front(), 44, 0.5);
    EXPECT_NEAR(when[1] - a[1].front(), 44, 0.5);
    const QList<double> b3 = noteLines(150, 290, 2, when[2]);
    ASSERT_EQ(b3.size(), 4);   // three lines of note B and "fixed 3" among them
    EXPECT_NEAR(when[2] - b3.back(), lineHeight + 2, 0.5);
    // The band's height is that of its lowest object: "when" (60 px) in row 1, the shifted
    // "below" (16 px high) in row 2.
    EXPECT_NEAR(a[1].front() - a[0].front(), 60, 0.5);
    EXPECT_NEAR(a[2].front() - below[1], 16, 0.5);
    // smMaxHeight: the city frame and the line reach the bottom of every band, so the grid runs
    // on without a gap from the first band's top to the last one's.
    const QImage page = render(pdf, 96);
    ASSERT_FALSE(page.isNull());
    for (double x : {300.0, 400.0, 420.0}) {
        int light = 0;
        for (int y = int(a[0].front() + 2); y < int(a[2].front() + 18); ++y) {
            bool dark = false;
            for (int dx = -1; dx <= 1; ++dx) dark = dark || page.pixelColor(int(margin + x) + dx, y).lightness() < 160;
            if (!dark) ++light;
        }
        EXPECT_EQ(light, 0) << "grid line at x " << x;
    }
    // A band of smMaxHeight cells only: the cell with the most text sets the row's height and
    // every cell of the row reaches down to it, so the table's rules meet.
    const QList<double> rows = tops(QStringLiteral("row"));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_NEAR(rows[1] - rows[0], 20, 0.5);
    EXPECT_NEAR(rows[2] - rows[1], 3 * lineHeight + 2, 0.5);
    for (double x : {0.0, 60.0, 200.0, 280.0}) {
        int light = 0;
        for (int y = int(rows[0] + 1); y < int(rows[2] + 16); ++y) {
            bool dark = false;
            for (int dx = -1; dx <= 1; ++dx) dark = dark || page.pixelColor(int(margin + x) + dx, y).lightness() < 160;
            if (!dark) ++light;
        }
        EXPECT_EQ(light, 0) << "table rule at x " << x;
    }
}

TEST_F(LayoutRulesTest, LinearBarCodesTakeTheirModuleWidthAndScanAt200Dpi) {
    const QString pdf = preparePdf(QStringLiteral("scan"));
    ASSERT_EQ(pages_, 1u);
    // Symbol widths: one pixel a module (Zoom 2: two), wide elements WideBarRatio modules (2 when
    // not stored); a symbol without AutoSize fills its object.
    std::vector<double> widths;
    for (const PageItem& item : report_.pages[0].items)
        if (const auto* bars = std::get_if<BarsItem>(&item)) widths.push_back(bars->rect.width());
    ASSERT_EQ(widths.size(), 11u);
    EXPECT_GE(widths[0], 150);                 // 16 characters of Code 128 in a 79 px object
    EXPECT_NEAR(widths[1], 10 * 13 - 1, 0.01);  // "*LABEL-42*": 13 modules a character
    EXPECT_NEAR(widths[2], 4 + 5 * 18 + 5, 0.01);   // 2 of 5 interleaved, 10 digits, ratio 3
    EXPECT_NEAR(widths[3], 95, 0.01);           // EAN-13
    EXPECT_NEAR(widths[6], 300, 0.01);          // AutoSize off: stretched over the object
    EXPECT_NEAR(widths[7], 2 * (4 * 13 - 1), 0.01);   // "*Z2*" at Zoom 2
    EXPECT_NEAR(widths[8], 67, 0.01);           // EAN-8 given with its check digit
    // Every symbol reads back from the page drawn at 200 dpi.
    const QImage page = render(pdf, 200);
    ASSERT_FALSE(page.isNull());
    const QString scanned = reporttest::runTool(QStringLiteral("zbarimg"), {QStringLiteral("-q"), pdf + QStringLiteral("-200.png")}).out;
    const char* expected[] = {"CODE-128:RIV-2024-0001234", "CODE-39:LABEL-42", "I2/5:1234567890", "EAN-13:4006381333931",
                              "Codabar:A40156B", "CODE-93:CODE93", "CODE-128:STRETCHED", "CODE-39:Z2",
                              "EAN-8:96385074", "EAN-13:0036000291452" /* UPC-A, as zbar names it */, "CODE-128:Lot b-17"};
    for (const char* e : expected) EXPECT_TRUE(scanned.contains(QString::fromLatin1(e))) << e << " not in:\n" << scanned.toStdString();
}

TEST_F(LayoutRulesTest, ClippedMemoTextStaysInsideItsObject) {
    const QString pdf = preparePdf(QStringLiteral("clipping"));
    EXPECT_EQ(reporttest::pdfText(pdf), fixtureText(QStringLiteral("clipping.txt")));
    const QList<Word> ws = words(pdf);
    const double left = mmToPixels(10), top = mmToPixels(10) + 16;
    // Not wrapped and clipped: the letters reach the object's right edge and stop there (the
    // last one may be cut through), before the neighbour's text.
    const QRectF cut = box(ws, QStringLiteral("ABCDEFGHIJKL"));
    EXPECT_GT(cut.right(), left + 100 - 2);
    EXPECT_LT(cut.right(), left + 100 + 10);
    EXPECT_LT(cut.right(), box(ws, QStringLiteral("next")).left());
    // Clipped="False": drawn in full past the object.
    EXPECT_GT(box(ws, QStringLiteral("abcdefghijklmnopqrstuvwxyz")).right(), left + 150);
    // Of the wrapped lines only those the object holds whole are drawn (36 px: two lines and part
    // of a third, which is left out), so nothing of it overlaps the memo below.
    const double underTop = box(ws, QStringLiteral("under")).top();
    for (const Word& w : ws) {
        if (w.box.left() < left + 90 && w.box.top() > top + 55 && w.box.top() < underTop - 0.1) {
            EXPECT_LT(w.box.top(), top + 60 + 36) << w.text.toStdString();
        }
    }
    for (const char* gone : {"seven", "nine", "ten", "eleven", "twelve"})
        EXPECT_FALSE(std::any_of(ws.begin(), ws.end(), [&](const Word& w) { return w.text == QLatin1String(gone); })) << gone;
    // Right-aligned and too long: the start of the text is cut at the object's left edge.
    const QRectF rightAligned = box(ws, QStringLiteral("56789012345"));
    EXPECT_GT(rightAligned.left(), left + 250 - 10);
    EXPECT_NEAR(rightAligned.right(), left + 330 - 2, 1.5);
}
