// A band's own look and its height as a script sets it: the band's fill (stored, in an older
// layout's Color, a gradient, or given per row by a script) and frame drawn under its objects as
// high as the band is placed, in the PDF and the file exports; OnAfterCalcHeight setting the
// height the band is placed at, its objects reaching the new bottom.
#include "PdfTools.h"
#include "PreparedLayoutTest.h"
#include "ExportFixture.h"
#include "export/DocxExport.h"
#include "export/ExportOptions.h"
#include "export/HtmlExport.h"
#include "export/XlsxExport.h"
#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>

using namespace rpt;
using namespace Qt::StringLiterals;

namespace {

QByteArray report(const QString& script, const QString& bands) { return reporttest::scriptPageXml(script, bands); }

QString memo(const QString& name, double left, double top, double width, double height, const QString& text, const QString& extra = {}) {
    return u"<TfrxMemoView Name=\"%1\" Left=\"%2\" Top=\"%3\" Width=\"%4\" Height=\"%5\" Font.Height=\"-13\" Font.Name=\"Arial\" Text=\"%6\" %7/>\n"_s
        .arg(name).arg(left).arg(top).arg(width).arg(height).arg(reporttest::attrText(text), extra);
}

// A band 718 px wide below the one at top (bands are placed in order of Top).
QString band(const QString& cls, const QString& name, double top, double height, const QString& attrs, const QString& objects) {
    return u"<%1 Name=\"%2\" Left=\"0\" Top=\"%3\" Width=\"718\" Height=\"%4\" %5>\n"_s.arg(cls, name).arg(top).arg(height).arg(attrs) + objects
           + u"</%1>\n"_s.arg(cls);
}

bool near(const QColor& a, QRgb b, int by = 3) {
    return qAbs(a.red() - qRed(b)) <= by && qAbs(a.green() - qGreen(b)) <= by && qAbs(a.blue() - qBlue(b)) <= by;
}

constexpr QRgb kBlack = 0x000000, kWhite = 0xFFFFFF, kSilver = 0xC0C0C0, kYellow = 0xFFFF00, kRed = 0xFF0000, kBlue = 0x0000FF, kLime = 0x00FF00;

class BandLookTest : public reporttest::PreparedLayoutTest {
protected:
    void SetUp() override {
        auto& rows = data_.add(u"Rows"_s, {FieldInfo{u"n"_s, QMetaType::Int}});
        for (int n : {1, 2, 3, 4}) rows.addRow({n});
    }
    QImage printed() {
        const QString file = pdf();
        const QString png = dir_.file(u"page"_s);
        EXPECT_EQ(reporttest::runTool(u"pdftoppm"_s, {u"-r"_s, u"96"_s, u"-png"_s, u"-singlefile"_s, file, png}).exitCode, 0);
        return QImage(png + u".png"_s);
    }
    const TextItem* text(const QString& line) const {
        for (const PageItem& item : report_.pages.at(0).items)
            if (const auto* t = std::get_if<TextItem>(&item); t && t->lines.join(u' ') == line) return t;
        return nullptr;
    }
    static double margin() { return mmToPixels(10); }
};

}  // namespace

// The band's fill and frame as the PDF shows them, on each of four rows of a data band 30 px
// high (a memo filled red at 500 on each): probes from the band's first row's top-left corner.
TEST_F(BandLookTest, BandFillAndFrameAreDrawnUnderItsObjectsOnEveryRow) {
    struct Probe {
        double x, y;
        QRgb rgb;
    };
    const struct {
        const char* name;
        const char* bandAttrs;
        const char* onBeforePrint;   // the band's handler's statements
        std::vector<Probe> probes;
    } cases[] = {
        {"stored Fill.BackColor, the memo's fill over it", R"(Fill.BackColor="12632256")", "",
         {{200, 15, kSilver}, {200, 105, kSilver}, {717, 15, kSilver}, {550, 15, kRed}, {200, 125, kWhite}}},
        {"Color of an older layout", R"(Color="65535")", "", {{200, 15, kYellow}, {200, 75, kYellow}, {200, 125, kWhite}}},
        {"no fill with Fill.Style bsClear", R"(Fill.BackColor="255" Fill.Style="bsClear")", "", {{200, 15, kWhite}, {550, 15, kRed}}},
        {"a hatched brush fills in its back colour between its lines", R"(Fill.BackColor="65535" Fill.Style="bsCross")", "", {{200, 45, kYellow}}},
        {"frame on every side", R"(Frame.Typ="15" Frame.Width="4" Frame.Color="255")", "",
         {{0, 15, kRed}, {718, 15, kRed}, {200, 0, kRed}, {200, 30, kRed}, {200, 15, kWhite}, {20, 45, kWhite}}},
        {"frame at the bottom only", R"(Frame.Typ="8" Frame.Width="4" Frame.Color="16711680")", "",
         {{200, 30, kBlue}, {200, 60, kBlue}, {0, 15, kWhite}, {200, 15, kWhite}}},
        {"horizontal gradient", R"(FillType="ftGradient" Fill.StartColor="255" Fill.EndColor="16711680" Fill.GradientStyle="gsHorizontal")",
         "", {{2, 15, kRed}, {716, 15, kBlue}, {2, 105, kRed}}},
        {"a gradient that stores neither colour runs from white to black", R"(FillType="ftGradient")", "",
         {{2, 15, kWhite}, {359, 15, 0x808080}, {716, 15, kBlack}}},
        {"glass: its colour, the glossy top half half-way to white", R"(FillType="ftGlass" Fill.Color="255" Fill.Blend="0.5")", "",
         {{200, 5, 0xFF8080}, {200, 24, kRed}, {200, 95, 0xFF8080}, {200, 114, kRed}}},
        {"glass mirrored across: the right half light, fully", R"(FillType="ftGlass" Fill.Color="16711680" Fill.Blend="1" Fill.Orientation="foHorizontalMirror")",
         "", {{100, 15, kBlue}, {650, 45, kWhite}, {300, 75, kBlue}}},
        {"zebra list by Color", R"()",
         "if <Line#> mod 2 = 0 then Data1.Color := clSilver else Data1.Color := clWhite;",
         {{200, 15, kWhite}, {200, 45, kSilver}, {200, 75, kWhite}, {200, 105, kSilver}}},
        {"Fill.BackColor by script over a stored fill, kept for the rows after", R"(Fill.BackColor="65535")",
         "if <Line#> = 2 then Data1.Fill.BackColor := clLime;",
         {{200, 15, kYellow}, {200, 45, kLime}, {200, 75, kLime}, {200, 105, kLime}}},
        {"frame turned on by script", R"(Frame.Width="4" Frame.Color="255")", "if <Line#> = 3 then Data1.Frame.Typ := 15;",
         {{0, 15, kWhite}, {0, 75, kRed}, {0, 105, kRed}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString script = u"procedure Data1OnBeforePrint(Sender: TfrxComponent);\nbegin\n%1\nend;\n\nbegin\nend."_s
                                   .arg(QString::fromUtf8(c.onBeforePrint));
        const QString attrs = QString::fromUtf8(c.bandAttrs) + u" DataSet=\"Rows\" DataSetName=\"Rows\" OnBeforePrint=\"Data1OnBeforePrint\""_s;
        ASSERT_TRUE(prepare(report(script, band(u"TfrxMasterData"_s, u"Data1"_s, 0, 30, attrs,
                                               memo(u"Row"_s, 500, 0, 100, 30, u"[Rows.\"n\"]"_s, u"Fill.BackColor=\"255\""_s)))))
            << errorText().toStdString();
        EXPECT_TRUE(warnings_.filter(u"Data1: property"_s).isEmpty()) << errorText().toStdString();
        const QImage image = printed();
        ASSERT_FALSE(image.isNull());
        for (const Probe& p : c.probes) {
            const QColor pixel = image.pixelColor(qRound(margin() + p.x), qRound(margin() + p.y));
            EXPECT_TRUE(near(pixel, p.rgb, 8)) << "at " << p.x << "," << p.y << ": " << pixel.name().toStdString() << " not "
                                               << QColor(p.rgb).name().toStdString();
        }
    }
}

// A hatched brush draws its lines (Fill.ForeColor, blue) over its back colour (yellow), on a
// band and on a memo, in the PDF: the pixels of a 32 px square inside the box show both colours,
// the lines running across, down, "\", "/" or both ways as the style says, and nothing is warned.
TEST_F(BandLookTest, HatchedBrushesDrawTheirLinesOverTheBackColour) {
    const struct {
        const char* style;
        bool rows, columns, falling, rising;   // full rows of line, full columns, "\" and "/" lines
    } cases[] = {
        {"bsHorizontal", true, false, false, false}, {"bsVertical", false, true, false, false},
        {"bsFDiagonal", false, false, true, false},  {"bsBDiagonal", false, false, false, true},
        {"bsCross", true, true, false, false},       {"bsDiagCross", false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        const QString brush = u"Fill.BackColor=\"65535\" Fill.ForeColor=\"16711680\" Fill.Style=\"%1\""_s.arg(QLatin1String(c.style));
        ASSERT_TRUE(prepare(report(u"begin\nend."_s, band(u"TfrxReportTitle"_s, u"Title"_s, 0, 100, brush, {})
                                                         + band(u"TfrxMasterData"_s, u"Data1"_s, 200, 100, u"RowCount=\"1\""_s,
                                                                memo(u"Boxed"_s, 300, 0, 100, 100, {}, brush)))))
            << errorText().toStdString();
        EXPECT_TRUE(warnings_.filter(u"Fill.Style"_s).isEmpty()) << errorText().toStdString();
        const QImage image = printed();
        ASSERT_FALSE(image.isNull());
        for (const QPointF corner : {QPointF(40, 40), QPointF(340, 140)}) {
            SCOPED_TRACE(corner.x());
            const int x0 = qRound(margin() + corner.x()), y0 = qRound(margin() + corner.y());
            const auto line = [&](int x, int y) {
                const QColor p = image.pixelColor(x0 + x, y0 + y);
                return p.blue() > p.red() + 40;   // blue or mostly blue, not yellow
            };
            int lines = 0, back = 0, fullRows = 0, fullColumns = 0, falling = 0, rising = 0;
            for (int y = 0; y < 32; ++y) {
                bool row = true, column = true;
                for (int x = 0; x < 32; ++x) {
                    row = row && line(x, y);
                    column = column && line(y, x);
                    if (!line(x, y)) {
                        back += near(image.pixelColor(x0 + x, y0 + y), kYellow, 8);
                        continue;
                    }
                    ++lines;
                    falling += line(x + 1, y + 1) && !line(x + 1, y) && !line(x, y + 1);
                    rising += line(x - 1, y + 1) && !line(x - 1, y) && !line(x, y + 1);
                }
                fullRows += row;
                fullColumns += column;
            }
            EXPECT_GT(lines, 32 * 32 / 20);
            EXPECT_GT(back, 32 * 32 / 4);
            EXPECT_EQ(fullRows > 0, c.rows) << fullRows;
            EXPECT_EQ(fullColumns > 0, c.columns) << fullColumns;
            EXPECT_EQ(falling > lines / 8, c.falling) << falling << " of " << lines;
            EXPECT_EQ(rising > lines / 8, c.rising) << rising << " of " << lines;
        }
    }
}

// A hatched box far larger than the paper (two million pixels wide, or reaching as far off its
// left edge) prints the lines over the part the paper shows and no more: the PDF holds some
// kilobytes of them, where a path of a line every 8 px of the whole box was made before the
// clip (a box a billion pixels wide took 2 GB and crashed).
TEST_F(BandLookTest, HatchedBoxesFarLargerThanThePaperDrawWhatThePaperShows) {
    const struct {
        const char* style;
        double left;
        bool rows, columns;   // full rows of line, full columns
    } cases[] = {
        {"bsCross", 0, true, true},          {"bsVertical", 0, false, true},
        {"bsDiagCross", 0, false, false},    {"bsBDiagonal", -2'000'000 + 400, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        const QString brush = u"Fill.BackColor=\"65535\" Fill.ForeColor=\"16711680\" Fill.Style=\"%1\""_s.arg(QLatin1String(c.style));
        ASSERT_TRUE(prepare(report(u"begin\nend."_s, band(u"TfrxReportTitle"_s, u"Title"_s, 0, 100, {},
                                                         memo(u"Wide"_s, c.left, 0, 2'000'000, 100, {}, brush)))))
            << errorText().toStdString();
        const QString file = pdf();
        EXPECT_LT(QFileInfo(file).size(), 64 * 1024);
        const QImage image = printed();
        ASSERT_FALSE(image.isNull());
        int lines = 0, fullRows = 0, fullColumns = 0;
        const int x0 = qRound(margin() + 40), y0 = qRound(margin() + 40);
        for (int y = 0; y < 32; ++y) {
            bool row = true, column = true;
            for (int x = 0; x < 32; ++x) {
                const auto line = [&](int px, int py) {
                    const QColor p = image.pixelColor(x0 + px, y0 + py);
                    return p.blue() > p.red() + 40;
                };
                lines += line(x, y);
                row = row && line(x, y);
                column = column && line(y, x);
            }
            fullRows += row;
            fullColumns += column;
        }
        EXPECT_GT(lines, 32 * 32 / 20);
        EXPECT_LT(lines, 32 * 32 / 2);
        EXPECT_EQ(fullRows > 0, c.rows) << fullRows;
        EXPECT_EQ(fullColumns > 0, c.columns) << fullColumns;
    }
}

// Frame lines of the dotted styles fsAltDot and fsSquare: a 4 px top line printed at 384 dpi
// changes between ink and paper along its length, one-pixel dots (4 device pixels a period of
// 8) for fsAltDot, dots as long as the line is wide (a period of 32) for fsSquare.
TEST_F(BandLookTest, AltDotAndSquareFrameLinesAreDotted) {
    const struct { const char* style; int period; } cases[] = {{"fsAltDot", 8}, {"fsSquare", 32}, {"fsSolid", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        ASSERT_TRUE(prepare(report(u"begin\nend."_s, band(u"TfrxReportTitle"_s, u"Title"_s, 0, 100, {},
                                                         memo(u"Ruled"_s, 100, 40, 400, 40, {},
                                                              u"Frame.Typ=\"4\" Frame.Width=\"4\" Frame.Style=\"%1\""_s.arg(QLatin1String(c.style)))))))
            << errorText().toStdString();
        EXPECT_TRUE(warnings_.filter(u"Frame.Style"_s).isEmpty()) << errorText().toStdString();
        const QString png = dir_.file(u"ruled"_s);
        ASSERT_EQ(reporttest::runTool(u"pdftoppm"_s, {u"-r"_s, u"384"_s, u"-png"_s, u"-singlefile"_s, pdf(), png}).exitCode, 0);
        const QImage image(png + u".png"_s);
        ASSERT_FALSE(image.isNull());
        const int y = qRound((margin() + 40) * 4), x0 = qRound((margin() + 150) * 4);
        int changes = 0;
        bool inked = image.pixelColor(x0, y).lightness() < 128;
        for (int x = x0 + 1; x < x0 + 640; ++x) {
            const bool now = image.pixelColor(x, y).lightness() < 128;
            changes += now != inked;
            inked = now;
        }
        const int expected = c.period ? 2 * 640 / c.period : 0;
        EXPECT_NEAR(changes, expected, expected / 4 + 1);
    }
}

// A stretched band is filled and framed as high as it is placed: its box is the first of its
// items, from its top to where the next band starts.
TEST_F(BandLookTest, StretchedBandIsFilledToItsPlacedHeight) {
    const QString lines = u"one\ntwo\nthree\nfour\nfive"_s;
    ASSERT_TRUE(prepare(report(u"begin\nend."_s,
                               band(u"TfrxReportTitle"_s, u"Title"_s, 0, 20, uR"(Stretched="True" Fill.BackColor="12632256" Frame.Typ="15")"_s,
                                    memo(u"Long"_s, 0, 0, 200, 20, lines, u"StretchMode=\"smActualHeight\""_s))
                                   + band(u"TfrxMasterData"_s, u"Next"_s, 40, 20, u"RowCount=\"1\""_s, memo(u"NextText"_s, 0, 0, 200, 20, u"next band"_s)))))
        << errorText().toStdString();
    const TextItem* next = text(u"next band"_s);
    ASSERT_NE(next, nullptr);
    const double bandTop = margin();
    const double height = next->rect.top() - bandTop;
    ASSERT_GT(height, 60);
    const auto& items = report_.pages.at(0).items;
    ASSERT_GE(items.size(), 3u);
    const auto* fill = std::get_if<FillItem>(&items[0]);
    ASSERT_NE(fill, nullptr);
    EXPECT_NEAR(fill->rect.top(), bandTop, 0.01);
    EXPECT_NEAR(fill->rect.height(), height, 0.01);
    EXPECT_NEAR(fill->rect.width(), 718, 0.01);
    const auto* frame = std::get_if<FrameItem>(&items[1]);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->rect, fill->rect);
    const QImage image = printed();
    EXPECT_TRUE(near(image.pixelColor(qRound(margin() + 400), qRound(bandTop + height - 4)), kSilver));
    EXPECT_TRUE(near(image.pixelColor(qRound(margin() + 400), qRound(bandTop + height + 4)), kWhite));
}

// A band with neither fill nor frame adds no item: the page holds the memos' items only.
TEST_F(BandLookTest, PlainBandAddsNoItem) {
    ASSERT_TRUE(prepare(report(u"begin\nend."_s, band(u"TfrxMasterData"_s, u"Data1"_s, 0, 30, u"DataSet=\"Rows\" DataSetName=\"Rows\""_s,
                                                      memo(u"Row"_s, 500, 0, 100, 30, u"[Rows.\"n\"]"_s)))));
    ASSERT_EQ(report_.pages.size(), 1u);
    EXPECT_EQ(report_.pages[0].items.size(), 4u);
    for (const PageItem& item : report_.pages[0].items) EXPECT_TRUE(std::holds_alternative<TextItem>(item));
}

// A band's fill in the file exports, where they draw boxes: HTML and DOCX draw it under the
// band's text; a spreadsheet, which fills cells by the texts' own boxes, keeps every text.
TEST_F(BandLookTest, ExportsDrawTheBandsFillUnderItsText) {
    ASSERT_TRUE(prepare(report(u"begin\nend."_s, band(u"TfrxMasterData"_s, u"Data1"_s, 0, 30,
                                                      uR"(Fill.BackColor="12632256" DataSet="Rows" DataSetName="Rows")"_s,
                                                      memo(u"Row"_s, 500, 0, 100, 30, u"row [Rows.\"n\"]"_s)))));
    const auto into = [&](const QString& name) {
        ExportOptions o;
        o.fileName = name;
        o.defaultPath = dir_.path();
        return o;
    };
    exportHtml(report_, into(u"out.html"_s));
    const QString html = QString::fromUtf8(dir_.read(u"out.html"_s));
    const qsizetype fill = html.indexOf(QRegularExpression(u"background:#c0c0c0"_s, QRegularExpression::CaseInsensitiveOption));
    ASSERT_GE(fill, 0) << html.toStdString();
    // A box, under the texts (which stand above boxes).
    EXPECT_FALSE(html.mid(html.lastIndexOf(u"<div"_s, fill), fill - html.lastIndexOf(u"<div"_s, fill)).contains(u"class"_s));
    EXPECT_EQ(html.count(QRegularExpression(u"background:#c0c0c0"_s, QRegularExpression::CaseInsensitiveOption)), 4);

    exportDocx(report_, into(u"out.docx"_s));
    const QByteArray docx = reporttest::zipEntry(dir_.file(u"out.docx"_s), u"word/document.xml"_s);
    EXPECT_EQ(reporttest::xmlProblems(docx), QString());
    EXPECT_TRUE(docx.toUpper().contains("C0C0C0")) << docx.left(2000).toStdString();
    // Drawn behind the texts.
    const qsizetype shape = docx.toUpper().indexOf("C0C0C0");
    EXPECT_EQ(docx.mid(docx.lastIndexOf("behindDoc=", shape), 13), QByteArray("behindDoc=\"1\""));

    exportXlsx(report_, into(u"out.xlsx"_s));
    const QByteArray strings = reporttest::zipEntry(dir_.file(u"out.xlsx"_s), u"xl/sharedStrings.xml"_s);
    const QByteArray sheet = reporttest::zipEntry(dir_.file(u"out.xlsx"_s), u"xl/worksheets/sheet1.xml"_s);
    EXPECT_EQ(reporttest::xmlProblems(sheet), QString());
    for (const char* row : {"row 1", "row 2", "row 3", "row 4"}) EXPECT_TRUE(strings.contains(row) || sheet.contains(row)) << row;
}

// OnAfterCalcHeight: the handler reads the band's height as laid out and sets the height it is
// placed at; its objects reaching its bottom (smMaxHeight) or aligned to it (baBottom) follow,
// and the band after it moves. Each layout runs with the handler and with an empty one.
TEST_F(BandLookTest, AfterCalcHeightSetsTheHeightTheBandIsPlacedAt) {
    const struct {
        const char* name;
        const char* statements;
        const char* bandAttrs;
        const char* memoAttrs;
        double nextMoves;        // how far the next band moves down
        double memoGrows;        // how much taller the memo "Long" is placed
        double bottomMoves;      // how far the baBottom memo moves down
        bool wholeText;          // the long text shows whole (and not before)
    } cases[] = {
        {"height doubled: a cut text shows whole", "Title.Height := Title.Height * 2;", "", R"(StretchMode="smMaxHeight")",
         20, 20, 20, true},
        {"a stretched band: its baBottom memo moves to the new bottom", "Title.Height := Title.Height + 30;", R"(Stretched="True")",
         R"(StretchMode="smActualHeight")", 30, 0, 30, false},
        {"a stretched band's smMaxHeight memo reaches the new bottom", "Title.Height := Title.Height + 30;", R"(Stretched="True")",
         R"(StretchMode="smMaxHeight")", 30, 30, 30, false},
        {"a lower height", "Title.Height := 10;", "", R"(StretchMode="smMaxHeight")", -10, -10, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        struct Placed {
            double nextTop, longHeight, bottomTop;
            qsizetype lines;   // of the long text, which a box too low shows only as far as its lines fit whole
        } placed[2];
        for (int withHandler = 0; withHandler < 2; ++withHandler) {
            const QString script = u"procedure TitleOnAfterCalcHeight(Sender: TfrxComponent);\nbegin\n%1\nend;\n\nbegin\nend."_s
                                       .arg(withHandler ? QString::fromUtf8(c.statements) : QString());
            const QString objects = memo(u"Long"_s, 0, 0, 200, 20, u"first line\nlast words"_s, QString::fromUtf8(c.memoAttrs))
                                    + memo(u"Bottom"_s, 300, 4, 100, 16, u"at the bottom"_s, u"Align=\"baBottom\""_s);
            ASSERT_TRUE(prepare(report(script, band(u"TfrxReportTitle"_s, u"Title"_s, 0, 20,
                                                    QString::fromUtf8(c.bandAttrs) + u" OnAfterCalcHeight=\"TitleOnAfterCalcHeight\""_s, objects)
                                                   + band(u"TfrxMasterData"_s, u"Next"_s, 40, 20, u"RowCount=\"1\""_s,
                                                          memo(u"NextText"_s, 0, 0, 200, 20, u"next band"_s)))))
                << errorText().toStdString();
            EXPECT_TRUE(warnings_.filter(u"OnAfterCalcHeight"_s).isEmpty()) << errorText().toStdString();
            const TextItem* next = text(u"next band"_s);
            const TextItem* longText = text(u"first line last words"_s);
            if (!longText) longText = text(u"first line"_s);
            const TextItem* bottom = text(u"at the bottom"_s);
            ASSERT_TRUE(next && longText && bottom);
            placed[withHandler] = {next->rect.top(), longText->rect.height(), bottom->rect.top(), longText->lines.size()};
        }
        EXPECT_NEAR(placed[1].nextTop - placed[0].nextTop, c.nextMoves, 0.01);
        EXPECT_NEAR(placed[1].longHeight - placed[0].longHeight, c.memoGrows, 0.01);
        EXPECT_NEAR(placed[1].bottomTop - placed[0].bottomTop, c.bottomMoves, 0.01);
        if (c.wholeText) {
            EXPECT_EQ(placed[0].lines, 1);
            EXPECT_EQ(placed[1].lines, 2);
            // The PDF shows the second line: dark pixels where it stands.
            const QImage image = printed();
            int dark = 0;
            for (int y = qRound(margin() + 20); y < qRound(margin() + 38); ++y)
                for (int x = qRound(margin()); x < qRound(margin() + 100); ++x) dark += image.pixelColor(x, y).lightness() < 128;
            EXPECT_GT(dark, 20);
            EXPECT_TRUE(reporttest::pdfText(pdf()).contains(u"last words"_s));
        }
    }
}

// The handler's height holds for the print it is run for: each row starts again from the band's
// own height (doubling does not compound), and a band the handler makes taller than what is left
// of the page goes to the next one.
TEST_F(BandLookTest, AfterCalcHeightHoldsForOnePrint) {
    const QString script = u"procedure Data1OnAfterCalcHeight(Sender: TfrxComponent);\nbegin\n"
                           "if <Line#> = 3 then Data1.Height := 1000 else Data1.Height := Data1.Height * 2;\nend;\n\nbegin\nend."_s;
    ASSERT_TRUE(prepare(report(script, band(u"TfrxMasterData"_s, u"Data1"_s, 0, 30,
                                            u"DataSet=\"Rows\" DataSetName=\"Rows\" OnAfterCalcHeight=\"Data1OnAfterCalcHeight\""_s,
                                            memo(u"Row"_s, 0, 0, 100, 30, u"row [Rows.\"n\"]"_s)))))
        << errorText().toStdString();
    // Row 3 goes to page 2, and row 4 below it does not fit there.
    ASSERT_EQ(report_.pages.size(), 3u);
    const TextItem* r1 = text(u"row 1"_s);
    const TextItem* r2 = text(u"row 2"_s);
    ASSERT_TRUE(r1 && r2);
    EXPECT_NEAR(r2->rect.top() - r1->rect.top(), 60, 0.01);
    bool row3OnNextPage = false;
    for (const PageItem& item : report_.pages[1].items)
        if (const auto* t = std::get_if<TextItem>(&item); t && t->lines.join(u' ') == u"row 3"_s) row3OnNextPage = true;
    EXPECT_TRUE(row3OnNextPage);
}
