// How a memo looks for the row it prints: conditional highlights (the older Highlight.*
// attributes and TfrxHighlight objects, applied in the order stored), text turned to any angle,
// and date-time values without a display format.
#include "ExprTestContext.h"
#include "PdfTools.h"
#include "PreparedLayoutTest.h"
#include "ReportTestSupport.h"
#include "engine/ReportEngine.h"
#include "export/HtmlExport.h"
#include "render/PageRenderer.h"
#include "render/PdfOutput.h"
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTime>
#include <cmath>
#include <gtest/gtest.h>

using namespace rpt;
using namespace Qt::StringLiterals;

namespace {

QString escapeAttr(QString s) {
    return s.replace(u'&', u"&#38;"_s).replace(u'"', u"&#34;"_s).replace(u'<', u"&#60;"_s).replace(u'>', u"&#62;"_s);
}

// A report of one page holding the bands given.
QByteArray report(const QString& bands) {
    return (u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\">\n"
            "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">\n"_s
            + bands + u"</TfrxReportPage>\n</TfrxReport>\n"_s).toUtf8();
}

// A data band over Rows holding one memo (attributes and children given) 200 x 20 at its left edge.
QString rowsBand(const QString& memoAttrs, const QString& memoChildren = {}) {
    return u"<TfrxMasterData Name=\"Data1\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"20\" DataSet=\"Rows\" DataSetName=\"Rows\">\n"
           "<TfrxMemoView Name=\"Amount\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"20\" Font.Name=\"Arial\" Font.Height=\"-13\" "
           "Font.Color=\"0\" Font.Style=\"0\" Text=\"[Rows.&#34;amount&#34;]\" "_s
           + memoAttrs + u">\n"_s + memoChildren + u"</TfrxMemoView>\n</TfrxMasterData>\n"_s;
}

QString highlightObject(const QString& attrs) { return u"<TfrxHighlight "_s + attrs + u"/>\n"_s; }

// What one printed row of the memo looks like.
struct RowLook {
    QString text;     // empty: the memo was not drawn
    QColor color;
    bool bold = false;
    QColor fill;      // invalid: no fill
    bool framed = false;
    QString describe() const {
        return u"%1 %2%3 fill %4%5"_s.arg(text, color.name(), bold ? u" bold"_s : QString(),
                                          fill.isValid() ? fill.name() : u"none"_s, framed ? u" framed"_s : QString());
    }
};

class MemoLookTest : public reporttest::PreparedLayoutTest {
protected:
    void SetUp() override {
        auto& rows = data_.add(u"Rows"_s, {FieldInfo{u"amount"_s, QMetaType::Int}});
        for (int amount : {3, -2, 8, 0}) rows.addRow({amount});
    }
    // The look of each of the four rows (20 px apart from the page's top margin).
    std::vector<RowLook> rows() const {
        std::vector<RowLook> out(4);
        const double top = mmToPixels(10);
        for (const PageItem& item : report_.pages.at(0).items) {
            const int row = int(std::floor((itemRect(item).center().y() - top) / 20));
            if (row < 0 || row >= 4) continue;
            if (const auto* t = std::get_if<TextItem>(&item)) {
                out[row].text = t->lines.join(u' ');
                out[row].color = t->color;
                out[row].bold = t->font.bold;
            } else if (const auto* f = std::get_if<FillItem>(&item)) {
                out[row].fill = f->color;
            } else if (std::holds_alternative<FrameItem>(item)) {
                out[row].framed = true;
            }
        }
        return out;
    }
    std::vector<QString> describeRows() const {
        std::vector<QString> out;
        for (const RowLook& r : rows()) out.push_back(r.describe());
        return out;
    }
};

// The dark pixels of an image in the rectangle given: their centre and the direction of their
// longest extent, in degrees counter-clockwise from the x axis (-90 to 90).
struct InkShape {
    int count = 0;
    QPointF centre;
    double angle = 0;
};

InkShape inkShape(const QImage& image, const QRect& area) {
    double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qGray(image.pixel(x, y)) > 128) continue;
            const double fx = x, fy = -y;   // y up
            n += 1;
            sx += fx;
            sy += fy;
            sxx += fx * fx;
            syy += fy * fy;
            sxy += fx * fy;
        }
    InkShape s;
    s.count = int(n);
    if (n < 1) return s;
    const double mx = sx / n, my = sy / n;
    const double cxx = sxx / n - mx * mx, cyy = syy / n - my * my, cxy = sxy / n - mx * my;
    s.centre = QPointF(mx, -my);
    s.angle = 0.5 * std::atan2(2 * cxy, cxx - cyy) * 180 / M_PI;
    return s;
}

}  // namespace

// Each stored form of a highlight, applied to the rows whose condition holds (amounts 3, -2, 8, 0
// on lines 1 to 4), later highlights over earlier ones.
TEST_F(MemoLookTest, HighlightsApplyTheirFontFillFrameAndVisibilityInTheOrderStored) {
    const struct {
        const char* name;
        QString attrs;
        QString children;
        std::vector<QString> looks;
    } cases[] = {
        {"older attributes: font and colour on odd lines",
         uR"(Highlight.Condition="&#60;Line#&#62; mod 2 = 1" Highlight.Font.Name="Arial" Highlight.Font.Height="-13" Highlight.Font.Color="255" Highlight.Font.Style="1" Highlight.Color="65535")"_s,
         {},
         {u"3 #ff0000 bold fill #ffff00"_s, u"-2 #000000 fill none"_s, u"8 #ff0000 bold fill #ffff00"_s, u"0 #000000 fill none"_s}},
        {"older attributes: a fill only on even lines, the memo's own fill elsewhere",
         uR"(Fill.BackColor="16777215" Highlight.Condition="&#60;Line&#62; mod 2 = 0" Highlight.ApplyFont="False" Highlight.Font.Color="255" Highlight.FillType="ftBrush" Highlight.Fill.BackColor="15000804")"_s,
         {},
         {u"3 #000000 fill #ffffff"_s, u"-2 #000000 fill #e4e4e4"_s, u"8 #000000 fill #ffffff"_s, u"0 #000000 fill #e4e4e4"_s}},
        {"objects: the memo's value, a field in brackets, a frame, a later highlight over an earlier one",
         {},
         highlightObject(uR"(Condition="Value &#60; 0" Font.Color="255" Font.Style="1" ApplyFill="False" Fill.BackColor="65535")"_s)
             + highlightObject(uR"(Condition="[Rows.&#34;amount&#34;] &#62; 5" ApplyFont="False" Fill.BackColor="65280" ApplyFrame="True" Frame.Typ="15")"_s)
             + highlightObject(uR"(Condition="Value &#60; -1" Font.Color="16711680")"_s),
         {u"3 #000000 fill none"_s, u"-2 #0000ff fill none"_s, u"8 #000000 fill #00ff00 framed"_s, u"0 #000000 fill none"_s}},
        {"objects: a highlight that hides the memo",
         {},
         highlightObject(uR"(Condition="Value = 0" Visible="False")"_s) + highlightObject(uR"(Condition="Value = 8" Font.Color="255")"_s),
         {u"3 #000000 fill none"_s, u"-2 #000000 fill none"_s, u"8 #ff0000 fill none"_s, u" #000000 fill none"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(prepare(report(rowsBand(c.attrs, c.children)))) << errors_.join(u'\n').toStdString();
        EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join(u'\n').toStdString();
        const std::vector<QString> looks = describeRows();
        EXPECT_EQ(looks, c.looks) << QStringList(looks.begin(), looks.end()).join(u" | "_s).toStdString();
    }
}

// A highlight's font sets the text's size too (the lines are laid out in it), and a condition
// that does not read is an error naming the memo.
TEST_F(MemoLookTest, AHighlightsFontLaysOutTheTextAndABadConditionIsAnError) {
    ASSERT_TRUE(prepare(report(rowsBand({}, highlightObject(uR"(Condition="Value &#62; 5" Font.Name="Arial" Font.Height="-30")"_s)))));
    std::vector<const TextItem*> texts;
    for (const PageItem& item : report_.pages.at(0).items)
        if (const auto* t = std::get_if<TextItem>(&item)) texts.push_back(t);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[2]->font.pixelSize, 30);
    EXPECT_EQ(texts[0]->font.pixelSize, 13);

    EXPECT_FALSE(prepare(report(rowsBand({}, highlightObject(uR"(Condition="Value &#62;")"_s)))));
    EXPECT_TRUE(errors_.join(u'\n').contains(u"Amount: highlight condition"_s)) << errors_.join(u'\n').toStdString();
}

// Shaded lines reach the PDF and the exports: the even rows' fill is in the PDF's pixels where
// the odd rows stay white, and the HTML export colours the highlighted text.
TEST_F(MemoLookTest, HighlightsReachThePdfAndTheExports) {
    ASSERT_TRUE(prepare(report(rowsBand(
        uR"(Highlight.Condition="&#60;Line#&#62; mod 2 = 0" Highlight.Font.Color="255" Highlight.Fill.BackColor="65535")"_s))));
    const QString pdf = dir_.file(u"rows.pdf"_s);
    writePdf(report_, pdf);
    const QString png = dir_.file(u"rows"_s);
    ASSERT_EQ(reporttest::runTool(u"pdftoppm"_s, {u"-r"_s, u"96"_s, u"-png"_s, u"-singlefile"_s, pdf, png}).exitCode, 0);
    const QImage image(png + u".png"_s);
    ASSERT_FALSE(image.isNull());
    const int left = qRound(mmToPixels(10)) + 150, top = qRound(mmToPixels(10));
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row + 1);
        const QColor c = image.pixelColor(left, top + row * 20 + 10);
        if (row % 2 == 1) EXPECT_TRUE(c.red() > 240 && c.green() > 240 && c.blue() < 30) << c.name().toStdString();
        else EXPECT_EQ(c, QColor(Qt::white)) << c.name().toStdString();
    }
    ExportOptions options;
    options.fileName = dir_.file(u"rows.html"_s);
    exportHtml(report_, options);
    QFile html(options.fileName);
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(html.readAll());
    EXPECT_EQ(text.count(u"color:#ff0000"_s), 2) << text.toStdString();
    EXPECT_EQ(text.count(u"background:#ffff00"_s), 2) << text.toStdString();
}

// A highlight's gradient or glass fill takes the place of the memo's fill on the rows it holds
// for, drawn as the memo's own would be; a brush highlight's colour takes the place of the memo's
// own gradient. In the PDF the highlighted row runs from the start colour to the end colour.
TEST_F(MemoLookTest, AHighlightsGradientAndGlassFillTheMemoAsItsOwnWould) {
    // Each row's fills in the order drawn: a picture by its left and right pixels (each channel
    // on or off: they are the gradient at their centres), a fill by its colour and height.
    const auto coarse = [](QColor c) { return QColor(c.red() > 127 ? 255 : 0, c.green() > 127 ? 255 : 0, c.blue() > 127 ? 255 : 0).name(); };
    const auto fills = [this, &coarse] {
        std::vector<QString> out(4);
        const double top = mmToPixels(10);
        for (const PageItem& item : report_.pages.at(0).items) {
            const int row = int(std::floor((itemRect(item).center().y() - top) / 20));
            if (row < 0 || row >= 4) continue;
            QString& look = out[size_t(row)];
            if (const auto* p = std::get_if<PictureItem>(&item))
                look += u"picture %1-%2 "_s.arg(coarse(p->image.pixelColor(0, 0)), coarse(p->image.pixelColor(p->image.width() - 1, 0)));
            else if (const auto* f = std::get_if<FillItem>(&item))
                look += u"fill %1 %2 "_s.arg(f->color.isValid() ? f->color.name() : u"none"_s).arg(f->rect.height());
        }
        return out;
    };
    const struct {
        const char* name;
        QString attrs;
        QString children;
        std::vector<QString> looks;
    } cases[] = {
        {"an object's gradient over the memo's colour",
         uR"(Fill.BackColor="16777215")"_s,
         highlightObject(uR"(Condition="Value &#62; 5" ApplyFont="False" FillType="ftGradient" Fill.StartColor="255" Fill.EndColor="16711680" Fill.GradientStyle="gsHorizontal")"_s),
         {u"fill #ffffff 20 "_s, u"fill #ffffff 20 "_s, u"picture #ff0000-#0000ff "_s, u"fill #ffffff 20 "_s}},
        {"the older attributes' glass: its colour, the top half half-way to white",
         uR"(Highlight.Condition="Value &#60; 0" Highlight.ApplyFont="False" Highlight.FillType="ftGlass" Highlight.Fill.Color="255" Highlight.Fill.Blend="0.5")"_s,
         {},
         {QString(), u"fill #ff0000 20 fill #ff8080 10 "_s, QString(), QString()}},
        {"a brush highlight over the memo's own gradient",
         uR"(FillType="ftGradient" Fill.StartColor="65280" Fill.EndColor="65280")"_s,
         highlightObject(uR"(Condition="Value = 0" ApplyFont="False" Fill.BackColor="65535")"_s),
         {u"picture #00ff00-#00ff00 "_s, u"picture #00ff00-#00ff00 "_s, u"picture #00ff00-#00ff00 "_s, u"fill #ffff00 20 "_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(prepare(report(rowsBand(c.attrs, c.children)))) << errors_.join(u'\n').toStdString();
        EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join(u'\n').toStdString();
        const std::vector<QString> looks = fills();
        EXPECT_EQ(looks, c.looks) << QStringList(looks.begin(), looks.end()).join(u" | "_s).toStdString();
    }

    ASSERT_TRUE(prepare(report(rowsBand(uR"(HAlign="haCenter")"_s,
                                        highlightObject(uR"(Condition="Value &#62; 5" ApplyFont="False" FillType="ftGradient" Fill.StartColor="255" Fill.EndColor="16711680")"_s)))));
    const QString pdf = dir_.file(u"gradient.pdf"_s);
    writePdf(report_, pdf);
    const QString png = dir_.file(u"gradient"_s);
    ASSERT_EQ(reporttest::runTool(u"pdftoppm"_s, {u"-r"_s, u"96"_s, u"-png"_s, u"-singlefile"_s, pdf, png}).exitCode, 0);
    const QImage image(png + u".png"_s);
    ASSERT_FALSE(image.isNull());
    const int left = qRound(mmToPixels(10)), top = qRound(mmToPixels(10)) + 2 * 20 + 10;
    const QColor start = image.pixelColor(left + 2, top), end = image.pixelColor(left + 197, top);
    EXPECT_TRUE(start.red() > 220 && start.blue() < 35) << start.name().toStdString();
    EXPECT_TRUE(end.blue() > 220 && end.red() < 35) << end.name().toStdString();
    EXPECT_EQ(image.pixelColor(left + 197, top - 20), QColor(Qt::white));
}

// The stored property stream of a rich-text view holding rtf.
static QString richTextData(const QByteArray& rtf) {
    QByteArray stream("\x08RichEdit\x0A", 10);
    const quint32 n = quint32(rtf.size());
    for (int i = 0; i < 4; ++i) stream += char((n >> (8 * i)) & 0xFF);
    return QString::fromLatin1((stream + rtf).toHex().toUpper());
}

// Memos turned to any angle, plain, with HTML tags and rich-text views, drawn turned around their
// box's centre: the ink's longest extent runs at the angle, its centre stays at the box's centre;
// in the PDF too.
TEST_F(MemoLookTest, TextTurnsToAnyAngleAroundItsBoxsCentre) {
    const QString text = u"MMMMMMMMMMMMMM"_s;
    enum Kind { Plain, Html, Rich };
    for (int angle : {0, 17, 45, 90, 300}) {
        for (Kind kind : {Plain, Html, Rich}) {
            SCOPED_TRACE(u"%1 degrees, %2"_s.arg(angle).arg(kind == Plain ? u"plain"_s : kind == Html ? u"HTML tags"_s : u"rich text"_s).toStdString());
            QString view = u"<TfrxMemoView Name=\"Mark\" AllowHTMLTags=\"%1\" Text=\"%2\""_s.arg(
                kind == Html ? u"True"_s : u"False"_s, escapeAttr(kind == Html ? u"<b>"_s + text + u"</b>"_s : text));
            if (kind == Rich)
                view = u"<TfrxRichView Name=\"Mark\" PropData=\"%1\""_s.arg(richTextData("{\\rtf1\\ansi\\qc\\fs30 " + text.toLatin1() + "\\par}"));
            const QString memo = u"<TfrxReportTitle Name=\"Title\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"420\">\n"_s + view
                                 + u" Left=\"100\" Top=\"100\" Width=\"300\" Height=\"300\" Font.Name=\"Arial\" Font.Height=\"-20\" "
                                   "HAlign=\"haCenter\" VAlign=\"vaCenter\" Rotation=\"%1\"/>\n</TfrxReportTitle>\n"_s.arg(angle);
            ASSERT_TRUE(prepare(report(memo))) << errors_.join(u'\n').toStdString();
            const QImage image = renderPageImage(report_.pages.at(0), 1);
            const QPointF boxCentre(mmToPixels(10) + 250, mmToPixels(10) + 250);
            const InkShape ink = inkShape(image, QRect(0, 0, image.width(), int(mmToPixels(10) + 450)));
            ASSERT_GT(ink.count, 200);
            const double expected = angle > 90 ? angle - 360 : angle;
            EXPECT_NEAR(std::abs(ink.angle - expected) > 170 ? 180 - std::abs(ink.angle - expected) : ink.angle - expected, 0, 2.5);
            EXPECT_NEAR(ink.centre.x(), boxCentre.x(), 4);
            EXPECT_NEAR(ink.centre.y(), boxCentre.y(), 4);
            if (angle == 17 && kind != Html) {
                const QString pdf = dir_.file(u"turned.pdf"_s);
                writePdf(report_, pdf);
                const QString png = dir_.file(u"turned"_s);
                ASSERT_EQ(reporttest::runTool(u"pdftoppm"_s, {u"-r"_s, u"96"_s, u"-png"_s, u"-singlefile"_s, pdf, png}).exitCode, 0);
                const QImage printed(png + u".png"_s);
                ASSERT_FALSE(printed.isNull());
                const InkShape p = inkShape(printed, QRect(0, 0, printed.width(), int(mmToPixels(10) + 450)));
                EXPECT_NEAR(p.angle, 17, 2.5);
                EXPECT_NEAR(p.centre.x(), boxCentre.x(), 4);
                EXPECT_NEAR(p.centre.y(), boxCentre.y(), 4);
                // The PDF keeps the text as text (pdftotext may set turned letters apart).
                EXPECT_EQ(reporttest::pdfText(pdf).count(u'M'), text.size()) << reporttest::pdfText(pdf).toStdString();
            }
        }
    }
}

// A time of day (a date-time whose date part is zero) prints as its time, a value at midnight
// as its date, any other as both, when the memo has no display format.
TEST_F(MemoLookTest, DateTimesWithoutAFormatShowTheirTimeOnlyWhenTheirDateIsZero) {
    auto& times = data_.add(u"Times"_s, {FieldInfo{u"at"_s, QMetaType::QTime}, FieldInfo{u"stamp"_s, QMetaType::QDateTime}});
    times.addRow({QTime(22, 33, 48), QDateTime(QDate(2024, 3, 5), QTime(0, 0))});
    times.addRow({QTime(0, 0, 5), QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))});
    const QString band = u"<TfrxMasterData Name=\"Data1\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"20\" DataSet=\"Times\" DataSetName=\"Times\">\n"
                         "<TfrxMemoView Name=\"Shown\" Left=\"0\" Top=\"0\" Width=\"600\" Height=\"20\" "
                         "Text=\"[Times.&#34;at&#34;]|[Times.&#34;stamp&#34;]|[Time]|[Date]\"/>\n</TfrxMasterData>\n"_s;
    ASSERT_TRUE(prepare(report(band))) << errors_.join(u'\n').toStdString();
    const QStringList lines = pageText(report_.pages.at(0));
    ASSERT_EQ(lines.size(), 2);
    static const QRegularExpression shown(u"^(\\d\\d:\\d\\d:\\d\\d)\\|([^|]*)\\|(\\d\\d:\\d\\d:\\d\\d)\\|(\\d\\d/\\d\\d/\\d\\d\\d\\d)$"_s);
    const QRegularExpressionMatch first = shown.match(lines[0]), second = shown.match(lines[1]);
    ASSERT_TRUE(first.hasMatch()) << lines[0].toStdString();
    ASSERT_TRUE(second.hasMatch()) << lines[1].toStdString();
    EXPECT_EQ(first.captured(1), u"22:33:48"_s);
    EXPECT_EQ(first.captured(2), u"05/03/2024"_s);
    EXPECT_EQ(second.captured(1), u"00:00:05"_s);
    EXPECT_EQ(second.captured(2), u"05/03/2024 14:07:09"_s);
}

// A clipped memo whose lines overflow its box leaves out the lines it would cut through their
// letters, the first lines set as its vertical alignment says, in the PDF: where those lines fit
// whole no word's box crosses the memo's edges (a centred one-row box of two lines would
// otherwise cut both). Without Clipped the text runs over the box as ever.
TEST_F(MemoLookTest, AnOverflowingClippedMemoLeavesOutTheLinesItWouldCutThrough) {
    const struct {
        const char* name;
        const char* attrs;
        double height;
        QString text;
        QStringList shown;
        bool inside;   // every word shown lies within the box
    } cases[] = {
        {"centred, one row, two lines", R"(VAlign="vaCenter")", 19, u"one\ntwo"_s, {u"one"_s}, true},
        {"centred, one row, three lines", R"(VAlign="vaCenter")", 19, u"one\ntwo\nthree"_s, {u"one"_s}, true},
        {"centred, two rows, five lines", R"(VAlign="vaCenter")", 38, u"one\ntwo\nthree\nfour\nfive"_s, {u"one"_s, u"two"_s}, true},
        {"centred, wrapped in a narrow box", R"(VAlign="vaCenter")", 19, u"alpha bravo charlie"_s, {u"alpha"_s}, true},
        {"at the top, a row and a half", R"(VAlign="vaTop")", 26, u"one\ntwo\nthree"_s, {u"one"_s}, true},
        {"at the bottom, one row", R"(VAlign="vaBottom")", 19, u"one\ntwo"_s, {u"one"_s}, true},
        {"turned a quarter, centred", R"(VAlign="vaCenter" Rotation="90")", 19, u"one\ntwo"_s, {u"one"_s}, true},
        {"not clipped: all of it runs over", R"(VAlign="vaCenter" Clipped="False")", 19, u"one\ntwo"_s, {u"one"_s, u"two"_s}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool turned = QByteArray(c.attrs).contains("Rotation");
        const double width = turned ? c.height : 60, height = turned ? 60 : c.height;
        const QString memo = u"<TfrxReportTitle Name=\"Title\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"200\">\n"
                             "<TfrxMemoView Name=\"Cell\" Left=\"100\" Top=\"50\" Width=\"%1\" Height=\"%2\" Font.Name=\"Arial\" "
                             "Font.Height=\"-13\" Text=\"%3\" %4/>\n</TfrxReportTitle>\n"_s
                                 .arg(width).arg(height).arg(reporttest::attrText(c.text), QString::fromUtf8(c.attrs));
        ASSERT_TRUE(prepare(report(memo))) << errors_.join(u'\n').toStdString();
        const QList<reporttest::Word> words = reporttest::pageWords(pdf());
        QStringList texts;
        for (const reporttest::Word& w : words) texts << w.text;
        EXPECT_EQ(texts, c.shown);
        if (!c.inside) continue;
        const QRectF box(100, 50, width, height);
        for (const reporttest::Word& w : words)
            EXPECT_TRUE(box.adjusted(-0.5, -0.5, 0.5, 0.5).contains(w.box))
                << w.text.toStdString() << " at " << w.box.top() << "-" << w.box.bottom() << ", " << w.box.left() << "-" << w.box.right();
        if (QByteArray(c.attrs).contains("vaCenter") && !words.isEmpty()) {   // the lines shown stand in the middle of the box
            QRectF shown;
            for (const reporttest::Word& w : words) shown |= w.box;
            EXPECT_NEAR(turned ? shown.center().x() : shown.center().y(), turned ? box.center().x() : box.center().y(), 2.5);
        }
    }
}

// A clipped memo shows each line whose letters stand in its box, from the height of its capitals
// down to its baseline; the clip cuts only what reaches past the box (descenders). So the lines
// its author sized the box for all print, also in a box a handler sized (OnAfterCalcHeight) and
// in a centred block a pixel taller than its box. A line whose baseline falls below the box is
// still left out.
TEST_F(MemoLookTest, AClippedMemoShowsEachLineWhoseLettersStandInItsBox) {
    const struct {
        const char* name;
        const char* attrs;
        double height;
        QString text;
        QStringList shown;
        const char* handler;   // the title's OnAfterCalcHeight
    } cases[] = {
        {"two lines of bold 16 in 37.8 px", R"(Font.Height="-16" Font.Style="1" HAlign="haCenter")", 37.8,
         u"CERTIFICATE\nEXCELLENCE"_s, {u"CERTIFICATE"_s, u"EXCELLENCE"_s}, ""},
        {"three short lines of 13 in 47.33 px", R"(Font.Height="-13")", 47.33, u"Invoice\nCopy\nPaid"_s,
         {u"Invoice"_s, u"Copy"_s, u"Paid"_s}, ""},
        {"five captions of 12 in 75.6 px", R"(Font.Height="-12")", 75.6, u"Name:\nStreet:\nCity:\nPhone:\nTotal:"_s,
         {u"Name:"_s, u"Street:"_s, u"City:"_s, u"Phone:"_s, u"Total:"_s}, ""},
        {"a box a handler makes twice as high for a second line", R"(Font.Height="-16" Font.Style="1")", 18.9,
         u"Opened\nSettled"_s, {u"Opened"_s, u"Settled"_s}, "Cell.Height := Cell.Height * 2;"},
        {"two lines centred in a box a pixel too low", R"(Font.Height="-13" VAlign="vaCenter")", 32, u"upper\nlower"_s,
         {u"upper"_s, u"lower"_s}, ""},
        {"a third line whose baseline falls below the box", R"(Font.Height="-13")", 44, u"one\ntwo\nthree"_s,
         {u"one"_s, u"two"_s}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString script = u"procedure TitleOnAfterCalcHeight(Sender: TfrxComponent);\nbegin\n%1\nend;\n\nbegin\nend."_s
                                   .arg(QString::fromUtf8(c.handler));
        const QString band = u"<TfrxReportTitle Name=\"Title\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"200\" "
                             "OnAfterCalcHeight=\"TitleOnAfterCalcHeight\">\n"
                             "<TfrxMemoView Name=\"Cell\" Left=\"100\" Top=\"50\" Width=\"200\" Height=\"%1\" Font.Name=\"Arial\" "
                             "Text=\"%2\" %3/>\n</TfrxReportTitle>\n"_s
                                 .arg(c.height).arg(reporttest::attrText(c.text), QString::fromUtf8(c.attrs));
        ASSERT_TRUE(prepare(reporttest::scriptPageXml(script, band))) << errorText().toStdString();
        const double height = *c.handler ? 2 * c.height : c.height;
        const QList<reporttest::Word> words = reporttest::pageWords(pdf());
        QStringList texts;
        for (const reporttest::Word& w : words) {
            texts << w.text;
            EXPECT_GT(w.box.top(), 50 - 1) << w.text.toStdString();
            EXPECT_LT(w.box.top(), 50 + height) << w.text.toStdString();
        }
        EXPECT_EQ(texts, c.shown);
    }
}

// Characters no installed font can draw (private-use code points: no font has them) are named in
// one warning for the whole run: the first object that holds one, and every such character with
// its code point, whatever the object, row or line. Text every installed face draws (Latin,
// Cyrillic, Greek, blanks, tabs and format controls) is not named.
TEST_F(MemoLookTest, CharactersNoInstalledFontDrawsAreNamedOnceForTheRun) {
    const auto memo = [](const QString& name, int top, const QString& text) {
        return u"<TfrxMemoView Name=\"%1\" Left=\"0\" Top=\"%2\" Width=\"300\" Height=\"40\" Font.Name=\"Arial\" Font.Height=\"-13\" Text=\"%3\"/>\n"_s
            .arg(name)
            .arg(top)
            .arg(escapeAttr(text));
    };
    const auto title = [](const QString& memos) {
        return u"<TfrxReportTitle Name=\"Title\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"200\">\n"_s + memos + u"</TfrxReportTitle>\n"_s;
    };
    const struct {
        const char* what;
        QString bands;
        QString warning;   // empty: none
    } cases[] = {
        {"every script the installed faces hold",
         title(memo(u"Words"_s, 0, u"Größe Итого Ωμέγα ÆØÅ €"_s) + memo(u"Controls"_s, 50, u"soft\u00ADhyphen join\u200Ded\tTab\r\nnext line"_s)), {}},
        {"a private-use character",
         title(memo(u"Plain"_s, 0, u"Total 42"_s) + memo(u"Mark"_s, 50, u"Total \uE777 42"_s)),
         u"Mark: no installed font can draw the characters \"\uE777\" (U+E777)"_s},
        {"characters of several objects and lines, one beyond the first plane",
         title(memo(u"First"_s, 0, u"a\uE777b\uE777"_s) + memo(u"Second"_s, 50, u"line\r\n\U000F0001 and \uE778"_s)),
         u"First: no installed font can draw the characters \"\uE777\U000F0001\uE778\" (U+E777 U+F0001 U+E778)"_s},
        {"a memo printed on every row", rowsBand(u""_s).replace(u"&#34;]\""_s, u"&#34;] \uE000\""_s),
         u"Amount: no installed font can draw the characters \"\uE000\" (U+E000)"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(prepare(report(c.bands))) << errorText().toStdString();
        const QStringList named = warnings_.filter(u"no installed font"_s);
        if (c.warning.isEmpty()) {
            EXPECT_TRUE(named.isEmpty()) << named.join(u'\n').toStdString();
            continue;
        }
        ASSERT_EQ(named.size(), 1) << warnings_.join(u'\n').toStdString();
        EXPECT_TRUE(named.first().startsWith(c.warning)) << named.first().toStdString();
    }
}
