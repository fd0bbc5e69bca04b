// The values layouts store for enumerated and coded properties, as printed: every standard system
// colour fills and colours text with the default Windows palette's value, whatever form the
// layout writes it in; a value the reader does not apply or does not know prints as the
// property's default, and the run says so once, naming the object, the property and the value.
#include "PdfTools.h"
#include "PreparedLayoutTest.h"
#include "model/PropertyValues.h"
#include <QImage>
#include <gtest/gtest.h>

using namespace rpt;
using namespace Qt::StringLiterals;

namespace {

// A report of one page (margins 10 mm) holding a title band of the objects given.
QByteArray report(const QString& objects) {
    return (u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\">\n"
            "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">\n"
            "<TfrxReportTitle Name=\"Title\" Left=\"0\" Top=\"0\" Width=\"718\" Height=\"700\">\n"_s
            + objects + u"</TfrxReportTitle>\n</TfrxReportPage>\n</TfrxReport>\n"_s).toUtf8();
}

struct SystemColour {
    int index;
    const char* name;
    QRgb rgb;
};

// The standard system colours (index 25 names none) and the default Windows palette's values.
const SystemColour kSystemColours[] = {
    {0, "clScrollBar", 0xC8C8C8}, {1, "clBackground", 0x000000}, {2, "clActiveCaption", 0x99B4D1},
    {3, "clInactiveCaption", 0xBFCDDB}, {4, "clMenu", 0xF0F0F0}, {5, "clWindow", 0xFFFFFF},
    {6, "clWindowFrame", 0x646464}, {7, "clMenuText", 0x000000}, {8, "clWindowText", 0x000000},
    {9, "clCaptionText", 0x000000}, {10, "clActiveBorder", 0xB4B4B4}, {11, "clInactiveBorder", 0xF4F7FC},
    {12, "clAppWorkSpace", 0xABABAB}, {13, "clHighlight", 0x0078D7}, {14, "clHighlightText", 0xFFFFFF},
    {15, "clBtnFace", 0xF0F0F0}, {16, "clBtnShadow", 0xA0A0A0}, {17, "clGrayText", 0x6D6D6D},
    {18, "clBtnText", 0x000000}, {19, "clInactiveCaptionText", 0x000000}, {20, "clBtnHighlight", 0xFFFFFF},
    {21, "cl3DDkShadow", 0x696969}, {22, "cl3DLight", 0xE3E3E3}, {23, "clInfoText", 0x000000},
    {24, "clInfoBk", 0xFFFFE1}, {26, "clHotLight", 0x0066CC}, {27, "clGradientActiveCaption", 0xB9D1EA},
    {28, "clGradientInactiveCaption", 0xD7E4F2}, {29, "clMenuHighlight", 0x3399FF}, {30, "clMenuBar", 0xF0F0F0},
};

// The four forms a layout may store a system colour in, taken in turn: the negative decimal of
// $FF0000nn (the designer's), of $800000nn (older versions), hex, and the colour's name.
QString storedForm(const SystemColour& c, int form) {
    switch (form % 4) {
    case 0: return QString::number(qint32(0xFF000000u | quint32(c.index)));
    case 1: return QString::number(qint32(0x80000000u | quint32(c.index)));
    case 2: return u"$800000%1"_s.arg(c.index, 2, 16, QLatin1Char('0')).toUpper();
    default: return QLatin1String(c.name);
    }
}

bool near(const QColor& a, QRgb b) {
    return qAbs(a.red() - qRed(b)) <= 2 && qAbs(a.green() - qGreen(b)) <= 2 && qAbs(a.blue() - qBlue(b)) <= 2;
}

class PropertyValuesTest : public reporttest::PreparedLayoutTest {
protected:
    QImage printed() {
        const QString file = pdf();
        const QString png = dir_.file(u"page"_s);
        EXPECT_EQ(reporttest::runTool(u"pdftoppm"_s, {u"-r"_s, u"96"_s, u"-png"_s, u"-singlefile"_s, file, png}).exitCode, 0);
        return QImage(png + u".png"_s);
    }
};

}  // namespace

// Each system colour as a memo's fill (checked by the PDF's pixels) and as its text's colour
// (checked on the prepared page), in every form a layout stores it; a fill of no colour form
// leaves the memo unfilled, as the default does, and is warned of, not painted black.
TEST_F(PropertyValuesTest, EverySystemColourPrintsTheDefaultPalettesValue) {
    QString objects;
    int n = 0;
    for (const SystemColour& c : kSystemColours) {
        const QString form = storedForm(c, n);
        objects += u"<TfrxMemoView Name=\"Sys%1\" Left=\"%2\" Top=\"%3\" Width=\"60\" Height=\"20\" Fill.BackColor=\"%4\"/>\n"_s
                       .arg(c.index).arg(80 * (n % 8)).arg(30 * (n / 8)).arg(form);
        objects += u"<TfrxMemoView Name=\"Text%1\" Left=\"%2\" Top=\"%3\" Width=\"60\" Height=\"20\" Font.Color=\"%4\" Text=\"x\"/>\n"_s
                       .arg(c.index).arg(80 * (n % 8)).arg(200 + 30 * (n / 8)).arg(form);
        ++n;
    }
    objects += u"<TfrxMemoView Name=\"Odd\" Left=\"0\" Top=\"400\" Width=\"60\" Height=\"20\" Fill.BackColor=\"16777216\"/>\n"_s;
    ASSERT_TRUE(prepare(report(objects))) << errorText().toStdString();
    const QImage image = printed();
    ASSERT_FALSE(image.isNull());
    const int margin = qRound(mmToPixels(10));
    n = 0;
    for (const SystemColour& c : kSystemColours) {
        SCOPED_TRACE(u"%1 stored as %2"_s.arg(QLatin1String(c.name), storedForm(c, n)).toStdString());
        const QColor pixel = image.pixelColor(margin + 80 * (n % 8) + 30, margin + 30 * (n / 8) + 10);
        EXPECT_TRUE(near(pixel, c.rgb)) << pixel.name().toStdString() << " not " << QColor(c.rgb).name().toStdString();
        bool found = false;
        for (const PageItem& item : report_.pages.at(0).items)
            if (const auto* t = std::get_if<TextItem>(&item); t && qAbs(t->rect.top() - (margin + 200 + 30 * (n / 8))) < 1
                                                                && qAbs(t->rect.left() - (margin + 80 * (n % 8))) < 1) {
                found = true;
                EXPECT_EQ(t->color.rgb() & 0xFFFFFF, c.rgb & 0xFFFFFF) << t->color.name().toStdString();
            }
        EXPECT_TRUE(found);
        ++n;
    }
    EXPECT_EQ(image.pixelColor(margin + 30, margin + 410), QColor(Qt::white));
    EXPECT_EQ(warnings_.filter(u"Odd: property Fill.BackColor value \"16777216\" is not applied"_s).size(), 1) << errorText().toStdString();
    EXPECT_TRUE(warnings_.filter(u"Sys"_s).isEmpty()) << errorText().toStdString();
}

// A highlight's font as real layouts store it: a negative colour outside the two system forms is
// the system colour its low byte names, and a style's bits above the four styles name none.
// Neither is warned of; the highlight's text takes them.
TEST_F(PropertyValuesTest, HighlightFontsOfStoredColourAndStyleFormsPrintAsWindowsReadsThem) {
    const struct { const char* color; const char* style; QRgb rgb; bool bold, italic; } cases[] = {
        {"-370606080", "0", 0xC8C8C8, false, false},   // $E9E90000: clScrollBar
        {"-65536", "240", 0xC8C8C8, false, false},
        {"-2147418097", "241", 0xF0F0F0, true, false},   // $8001000F: clBtnFace
        {"255", "242", 0xFF0000, false, true},
    };
    QString objects;
    int n = 0;
    for (const auto& c : cases) {
        objects += u"<TfrxMemoView Name=\"Lit%1\" Left=\"0\" Top=\"%2\" Width=\"200\" Height=\"20\" Highlight.Font.Color=\"%3\" "
                   "Highlight.Font.Style=\"%4\" Highlight.Font.Height=\"-13\" Highlight.Condition=\"1 = 1\" Text=\"row %1\"/>\n"_s
                       .arg(n).arg(30 * n).arg(QLatin1String(c.color), QLatin1String(c.style));
        ++n;
    }
    ASSERT_TRUE(prepare(report(objects))) << errorText().toStdString();
    EXPECT_TRUE(warnings_.filter(u"Highlight"_s).isEmpty()) << errorText().toStdString();
    n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.color);
        const TextItem* found = nullptr;
        for (const PageItem& item : report_.pages.at(0).items)
            if (const auto* t = std::get_if<TextItem>(&item); t && t->lines.value(0) == u"row %1"_s.arg(n)) found = t;
        ++n;
        ASSERT_TRUE(found);
        EXPECT_EQ(found->color.rgb() & 0xFFFFFF, c.rgb & 0xFFFFFF) << found->color.name().toStdString();
        EXPECT_EQ(found->font.bold, c.bold);
        EXPECT_EQ(found->font.italic, c.italic);
        EXPECT_FALSE(found->font.underline || found->font.strikeOut);
    }
}

// A value the reader knows and does not apply, or does not know, prints as the property's
// default; the run says so once per property and value, naming the first object and how many
// more store it. Values it applies, and charsets (the text is Unicode), are not mentioned.
TEST_F(PropertyValuesTest, ValuesNotAppliedPrintTheDefaultAndAreWarnedOnceNamingObjectPropertyAndValue) {
    const QString objects =
        u"<TfrxMemoView Name=\"Odd1\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"20\" HAlign=\"haMiddle\" Frame.Typ=\"15\" "
        "Highlight.FillType=\"ftGradient\" Font.Style=\"[fsBold]\" Font.Charset=\"204\" Text=\"one\"/>\n"
        "<TfrxMemoView Name=\"Odd2\" Left=\"0\" Top=\"30\" Width=\"200\" Height=\"20\" HAlign=\"haMiddle\" VAlign=\"vaCenter\" Text=\"two\"/>\n"
        "<TfrxMemoView Name=\"Plain\" Left=\"0\" Top=\"60\" Width=\"200\" Height=\"20\" HAlign=\"haRight\" WordWrap=\"maybe\" Text=\"three\"/>\n"
        "<TfrxShapeView Name=\"Blob\" Left=\"300\" Top=\"0\" Width=\"50\" Height=\"50\" Shape=\"skStar\"/>\n"_s;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(prepare(report(objects))) << errorText().toStdString();
        const struct { const char* text; int count; } cases[] = {
            {"Odd1: property HAlign value \"haMiddle\" is not applied (a value the reader does not know) (nor for 1 more object)", 1},
            {"Odd1: property Font.Style value \"[fsBold]\" is not applied (a value the reader does not know)", 1},
            {"Plain: property WordWrap value \"maybe\" is not applied", 1},
            {"Blob: property Shape value \"skStar\" is not applied", 1},
            {"Odd2", 0}, {"Charset", 0}, {"haRight", 0}, {"vaCenter", 0}, {"ftGradient", 0},
        };
        for (const auto& c : cases)
            EXPECT_EQ(warnings_.filter(QLatin1String(c.text)).size(), c.count) << c.text << "\n" << errorText().toStdString();
    }
    // On the page: left-aligned, plain, a solid frame, a rectangle.
    int texts = 0;
    for (const PageItem& item : report_.pages.at(0).items) {
        if (const auto* t = std::get_if<TextItem>(&item)) {
            ++texts;
            SCOPED_TRACE(t->lines.join(u' ').toStdString());
            EXPECT_EQ(t->hAlign, t->lines.value(0) == u"three"_s ? HAlign::Right : HAlign::Left);
            EXPECT_FALSE(t->font.bold);
        } else if (const auto* f = std::get_if<FrameItem>(&item)) {
            EXPECT_EQ(f->topPen.style, LineStyle::Solid);
        } else if (const auto* s = std::get_if<ShapeItem>(&item)) {
            EXPECT_EQ(s->shape, ShapeKind::Rectangle);
        }
    }
    EXPECT_EQ(texts, 3);
}

// The reader takes a colour in each form a layout writes it, and no other: a value that is
// neither a plain colour, clNone, clDefault nor a system colour is none.
TEST(PropertyValues, ColourFormsTheReaderKnows) {
    const struct { const char* stored; std::optional<qint32> tcolor; } cases[] = {
        {"255", 0xFF}, {"16777215", 0xFFFFFF}, {"clRed", 0xFF}, {"clnone", kClNone}, {"536870912", kClDefault},
        {"-16777201", qint32(0xFF00000F)}, {"-2147483633", qint32(0x8000000F)}, {"$8000000F", qint32(0x8000000F)},
        {"0xFF000016", qint32(0xFF000016)}, {"cl3DLight", qint32(0xFF000016)}, {"clBtnFace", qint32(0xFF00000F)},
        // Another negative value: its low byte names the system colour, as Windows reads it.
        {"-65536", qint32(0xFF000000)}, {"-370606080", qint32(0xFF000000)}, {"-2147418097", qint32(0xFF00000F)},
        {"-16777191", std::nullopt}, {"-2130706407", std::nullopt},   // index 25 names none
        {"16777216", std::nullopt}, {"clNoSuchColour", std::nullopt}, {"", std::nullopt}, {"12,5", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(tcolorFromText(QLatin1String(c.stored)), c.tcolor);
    }
    EXPECT_EQ(colorFromTColor(qint32(0x80000016)), QColor(0xE3, 0xE3, 0xE3));
    EXPECT_FALSE(colorFromTColor(kClNone).isValid());
}
