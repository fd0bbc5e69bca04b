// Bar codes as layouts store them, written to PDF and read back: the kinds of the bar type list
// decoded with zbarimg, linear codes turned by their Rotation, the bars' colour, a text stored
// as HexData, the module size of 2D codes, and EAN digits set in OCR-B.
#include "PdfTools.h"
#include "PreparedLayoutTest.h"
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

using namespace rpt;
using namespace Qt::StringLiterals;

namespace {

QString title(const QString& objects, double height = 700) {
    return uR"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.9.3">
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
    <TfrxReportTitle Name="Title" Left="0" Top="0" Width="718" Height="%2">
%1    </TfrxReportTitle>
  </TfrxReportPage>
</TfrxReport>
)"_s.arg(objects).arg(height);
}

QString code(const QString& name, double left, double top, double width, double height, const QString& barType, const QString& text,
             const QString& extra = {}) {
    return uR"(<TfrxBarCodeView Name="%1" Left="%2" Top="%3" Width="%4" Height="%5" BarType="%6" Text="%7" Font.Height="-12" Font.Name="Arial" %8/>
)"_s.arg(name).arg(left).arg(top).arg(width).arg(height).arg(barType, reporttest::attrText(text), extra);
}

class BarCodeLookTest : public reporttest::PreparedLayoutTest {
protected:
    // The symbols zbarimg reads from page 1 drawn at dpi, one "TYPE:data" a line.
    QString scan(int dpi = 200) {
        const QString file = pdf(), png = dir_.file(u"page"_s);
        reporttest::runTool(u"pdftoppm"_s, {u"-r"_s, QString::number(dpi), u"-f"_s, u"1"_s, u"-l"_s, u"1"_s, u"-png"_s, u"-singlefile"_s, file, png});
        return reporttest::runTool(u"zbarimg"_s, {u"-q"_s, png + u".png"_s}).out;
    }
    std::vector<const BarsItem*> bars() const {
        std::vector<const BarsItem*> out;
        for (const PageItem& item : report_.pages.at(0).items)
            if (const auto* b = std::get_if<BarsItem>(&item)) out.push_back(b);
        return out;
    }
    QStringList barTypeWarnings() const { return warnings_.filter(u"BarType"_s); }
};

}  // namespace

// Every kind of the bar type list has its own symbology: those zbar reads decode to their value,
// the postal and pharmaceutical ones draw their own bars (not Code 128's), and none is warned
// about as a kind the engine does not know.
TEST_F(BarCodeLookTest, EveryBarTypeDrawsItsOwnSymbology) {
    const struct { const char* type; const char* value; const char* read; } decoded[] = {
        {"bcCodeEAN128", "(01)09501101530003", "CODE-128:0109501101530003"},
        {"bcCodeEAN128A", "0109501101530003", "CODE-128:0109501101530003"},
        {"bcCodeEAN128B", "(10)ABC123", "CODE-128:10ABC123"},
        {"bcCodeEAN128C", "00123456789012345675", "CODE-128:00123456789012345675"},
        {"bcGS1Code128", "(01)09501101530003(10)X7", "CODE-128:0109501101530003"},
        {"bcCode_ITF_14", "1540014128876", "I2/5:15400141288763"},
    };
    QString objects;
    double top = 0;
    for (const auto& d : decoded) {
        objects += code(u"Code%1"_s.arg(int(top)), 20, top, 300, 50, QString::fromLatin1(d.type), QString::fromLatin1(d.value), u"Zoom=\"2\" ShowText=\"False\""_s);
        top += 80;
    }
    // Not read by zbar: each is compared with Code 128 of the same value.
    const struct { const char* type; const char* value; } drawn[] = {
        {"bcCodeUSPSIntelligentMail", "01234567094987654321"}, {"bcCodePlessey", "0123456789ABCDEF"},
        {"bcPharmacode", "123456"}, {"bcDeutsche_Post_Identcode", "01234567890"}, {"bcDeutsche_Post_Leitcode", "0123456789012"},
    };
    for (const auto& d : drawn) {
        objects += code(u"Own%1"_s.arg(int(top)), 20, top, 300, 30, QString::fromLatin1(d.type), QString::fromLatin1(d.value), u"ShowText=\"False\""_s);
        objects += code(u"Plain%1"_s.arg(int(top)), 400, top, 300, 30, u"bcCode128"_s, QString::fromLatin1(d.value), u"ShowText=\"False\""_s);
        top += 40;
    }
    ASSERT_TRUE(prepare(title(objects, top).toUtf8())) << errorText().toStdString();
    EXPECT_TRUE(barTypeWarnings().isEmpty()) << barTypeWarnings().join(u'\n').toStdString();
    const auto symbols = bars();
    ASSERT_EQ(symbols.size(), std::size(decoded) + 2 * std::size(drawn));
    for (size_t i = 0; i < std::size(drawn); ++i) {
        const BarsItem* own = symbols[std::size(decoded) + 2 * i];
        const BarsItem* plain = symbols[std::size(decoded) + 2 * i + 1];
        EXPECT_NE(own->bars.size(), plain->bars.size()) << drawn[i].type;
    }
    // Intelligent Mail: 65 bars of four states, not all from the top.
    const BarsItem* mail = symbols[std::size(decoded)];
    EXPECT_EQ(mail->bars.size(), 65u);
    EXPECT_TRUE(std::any_of(mail->bars.begin(), mail->bars.end(), [&](const QRectF& b) { return b.top() > mail->rect.top() + 1; }));
    const QString read = scan();
    for (const auto& d : decoded) EXPECT_TRUE(read.contains(QString::fromLatin1(d.read))) << d.type << " not in:\n" << read.toStdString();
}

// Rotation turns a linear code counter-clockwise with its text: at 90 degrees the bars lie across
// the object and the text stands at its right, reading upwards; every turned code still scans.
TEST_F(BarCodeLookTest, LinearCodesTurnWithTheirRotation) {
    const int turns[] = {0, 90, 180, 270};
    QString objects;
    for (int i = 0; i < 4; ++i) {
        const bool across = turns[i] == 90 || turns[i] == 270;
        objects += code(u"Turned%1"_s.arg(turns[i]), 20 + 170 * i, 20, across ? 70 : 150, across ? 150 : 70, u"bcCode128"_s,
                        u"ROT-%1"_s.arg(turns[i]), u"Rotation=\"%1\" AutoSize=\"False\""_s.arg(turns[i]));
    }
    ASSERT_TRUE(prepare(title(objects, 300).toUtf8())) << errorText().toStdString();
    const double margin = mmToPixels(10);
    std::vector<const TextItem*> texts;
    for (const PageItem& item : report_.pages.at(0).items)
        if (const auto* t = std::get_if<TextItem>(&item)) texts.push_back(t);
    const auto symbols = bars();
    ASSERT_EQ(symbols.size(), 4u);
    ASSERT_EQ(texts.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(turns[i]);
        const bool across = turns[i] == 90 || turns[i] == 270;
        const QRectF object(margin + 20 + 170 * i, margin + 20, across ? 70 : 150, across ? 150 : 70);
        const BarsItem* b = symbols[size_t(i)];
        const TextItem* t = texts[size_t(i)];
        EXPECT_EQ(t->rotation, turns[i]);
        EXPECT_TRUE(object.adjusted(-0.01, -0.01, 0.01, 0.01).contains(b->rect)) << b->rect.x() << " " << b->rect.y();
        EXPECT_TRUE(object.adjusted(-0.01, -0.01, 0.01, 0.01).contains(t->rect));
        for (const QRectF& bar : b->bars) EXPECT_EQ(across, bar.width() > bar.height());
        const QPointF bc = b->rect.center(), tc = t->rect.center();
        switch (turns[i]) {
        case 0: EXPECT_GT(tc.y(), bc.y()); break;
        case 90: EXPECT_GT(tc.x(), bc.x()); break;
        case 180: EXPECT_LT(tc.y(), bc.y()); break;
        default: EXPECT_LT(tc.x(), bc.x()); break;
        }
    }
    const QString read = scan();
    for (int r : turns) EXPECT_TRUE(read.contains(u"CODE-128:ROT-%1"_s.arg(r))) << r << " not in:\n" << read.toStdString();
}

// ColorBar colours the bars (red here, a TColor of $0000FF); a text stored as HexData (UTF-16,
// low byte first) is the code's value in place of its Text.
TEST_F(BarCodeLookTest, BarsTakeColorBarAndHexDataGivesTheText) {
    const QString hex = QString::fromLatin1(QByteArray::fromRawData(reinterpret_cast<const char*>(u"HEX-7"), 10).toHex()).toUpper();
    const QString objects = code(u"Red"_s, 20, 20, 200, 60, u"bcCode128"_s, u"RED-1"_s, u"ColorBar=\"255\" ShowText=\"False\" Zoom=\"2\""_s)
                            + code(u"Hex"_s, 300, 20, 200, 60, u"bcCode128"_s, u"12345678"_s, u"HexData=\"%1\" ShowText=\"False\" Zoom=\"2\""_s.arg(hex));
    ASSERT_TRUE(prepare(title(objects, 100).toUtf8())) << errorText().toStdString();
    const QString file = pdf(), png = dir_.file(u"colour"_s);
    reporttest::runTool(u"pdftoppm"_s, {u"-r"_s, u"96"_s, u"-png"_s, u"-singlefile"_s, file, png});
    const QImage page(png + u".png"_s);
    ASSERT_FALSE(page.isNull());
    const auto symbols = bars();
    ASSERT_EQ(symbols.size(), 2u);
    int red = 0, black = 0;
    for (const QRectF& bar : symbols[0]->bars) {
        const QColor c = page.pixelColor(bar.center().toPoint());
        if (c.red() > 200 && c.green() < 80 && c.blue() < 80) ++red;
        if (c.lightness() < 60) ++black;
    }
    EXPECT_GT(red, int(symbols[0]->bars.size()) / 2);
    EXPECT_EQ(black, 0);
    const QString read = scan();
    EXPECT_TRUE(read.contains(u"CODE-128:RED-1"_s)) << read.toStdString();
    EXPECT_TRUE(read.contains(u"CODE-128:HEX-7"_s)) << read.toStdString();
    EXPECT_FALSE(read.contains(u"CODE-128:12345678"_s)) << read.toStdString();
}

// A 2D code's modules are PixelSize pixels at the object's Zoom (a QR code object's
// CodeParams.PixelSize), whatever the size of its object; without AutoSize a symbol larger than
// its object is scaled down into it. "Pixel" is a 21 x 21 QR code without a quiet zone.
TEST_F(BarCodeLookTest, TwoDimensionalModulesTakeTheirPixelSize) {
    const struct { const char* object; double side; } cases[] = {
        {R"(<TfrxBarcode2DView Name="P4" Left="0" Top="0" Width="200" Height="200" BarType="bcCodeQR" BarProperties.QuietZone="0" BarProperties.PixelSize="4" Text="Pixel"/>)", 84},
        {R"(<TfrxBarcode2DView Name="P6Z" Left="220" Top="0" Width="200" Height="200" BarType="bcCodeQR" BarProperties.QuietZone="0" BarProperties.PixelSize="6" Zoom="0.5" Text="Pixel"/>)", 63},
        {R"(<TfrxBarcode2DView Name="Fit" Left="440" Top="0" Width="50" Height="50" BarType="bcCodeQR" BarProperties.QuietZone="0" BarProperties.PixelSize="4" AutoSize="False" ShowText="False" Text="Pixel"/>)", 50},
        {R"(<TfrxQRcode Name="Own" Left="0" Top="250" Width="200" Height="200" Text="Pixel" CodeParams.Margin="4" CodeParams.PixelSize="3"/>)", 87},
    };
    QString objects;
    for (const auto& c : cases) objects += QString::fromLatin1(c.object) + u'\n';
    ASSERT_TRUE(prepare(title(objects, 500).toUtf8())) << errorText().toStdString();
    EXPECT_TRUE(warnings_.filter(u"PixelSize"_s).isEmpty()) << warnings_.join(u'\n').toStdString();
    const auto symbols = bars();
    ASSERT_EQ(symbols.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_NEAR(symbols[i]->rect.width(), cases[i].side, 0.01) << cases[i].object;
        EXPECT_NEAR(symbols[i]->rect.height(), cases[i].side, 0.01) << cases[i].object;
    }
    EXPECT_EQ(scan().count(u"QR-Code:Pixel"_s), int(std::size(cases)));
}

// The digits of EAN and UPC codes are set in OCR-B, embedded in the PDF, whatever the view's font.
TEST_F(BarCodeLookTest, UpcEanDigitsAreSetInOcrB) {
    const QString objects = code(u"Ean"_s, 20, 20, 190, 80, u"bcCodeEAN13"_s, u"4006381333931"_s, u"Zoom=\"2\""_s)
                            + code(u"Upc"_s, 300, 20, 190, 80, u"bcCodeUPC_A"_s, u"036000291452"_s, u"Zoom=\"2\""_s);
    ASSERT_TRUE(prepare(title(objects, 120).toUtf8())) << errorText().toStdString();
    int digits = 0;
    for (const PageItem& item : report_.pages.at(0).items)
        if (const auto* t = std::get_if<TextItem>(&item)) {
            EXPECT_EQ(t->font.family, u"OCR B"_s);
            ++digits;
        }
    EXPECT_EQ(digits, 3 + 4);   // EAN-13: its first digit and two groups; UPC-A: two groups and a digit on either side
    const QString file = pdf();
    const QString fonts = reporttest::runTool(u"pdffonts"_s, {file}).out;
    const QStringList lines = fonts.split(u'\n').filter(u"OCR"_s);
    ASSERT_EQ(lines.size(), 1) << fonts.toStdString();
    EXPECT_TRUE(lines[0].contains(u" yes "_s)) << lines[0].toStdString();   // embedded
    const QString text = reporttest::pdfText(file);
    for (const char* group : {"006381", "333931", "36000", "29145"}) EXPECT_TRUE(text.contains(QString::fromLatin1(group))) << text.toStdString();
}

// A 2D code's text goes into the symbol as its UTF-8 bytes (Encoding qrAuto): a payment code's
// Cyrillic name (its "ST00012" declares UTF-8) and Portuguese letters come back byte for byte.
TEST_F(BarCodeLookTest, TwoDimensionalTextIsEncodedAsUtf8) {
    const char* const texts[] = {"ST00012|Name=ООО Ромашка|PersonalAcc=40702810938000000001", "Ação nº 7", "Plain 123"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(prepare(title(uR"(<TfrxBarcode2DView Name="Q" Left="0" Top="0" Width="200" Height="200" BarType="bcCodeQR" BarProperties.Encoding="qrAuto" BarProperties.PixelSize="4" Text="%1"/>)"_s
                                      .arg(reporttest::attrText(QString::fromUtf8(text))))
                                .toUtf8()))
            << errorText().toStdString();
        const QString png = dir_.file(u"page"_s);
        reporttest::runTool(u"pdftoppm"_s, {u"-r"_s, u"200"_s, u"-f"_s, u"1"_s, u"-l"_s, u"1"_s, u"-png"_s, u"-singlefile"_s, pdf(), png});
        // The symbol's bytes as they stand, not as zbar would turn them into text.
        QProcess zbar;
        zbar.start(u"zbarimg"_s, {u"-q"_s, u"--raw"_s, u"-Sbinary"_s, png + u".png"_s});
        ASSERT_TRUE(zbar.waitForFinished(60000));
        EXPECT_EQ(zbar.readAllStandardOutput().toHex(' '), QByteArray(text).toHex(' '));
        EXPECT_TRUE(warnings_.filter(u"Encoding"_s).isEmpty()) << warnings_.join(u'\n').toStdString();
    }
}

// The bytes a 2D code holds are those its Encoding names: UTF-8 with or without the byte order
// mark, Latin-1 (letters it does not hold left out), or only the digits or the characters of
// the QR code's alphanumeric set. A name not known is warned of and read as qrAuto (UTF-8).
TEST_F(BarCodeLookTest, TwoDimensionalTextTakesTheBytesItsEncodingNames) {
    const QString text = u"Ação Ж 12-ab"_s;
    const struct { const char* encoding; QByteArray bytes; bool warned; } cases[] = {
        {"qrUTF8NoBOM", text.toUtf8(), false},
        {"qrUTF8BOM", "\xEF\xBB\xBF" + text.toUtf8(), false},
        {"qrISO88591", "A\xE7\xE3o  12-ab", false},
        {"qrNumeric", "12", false},
        {"qrAlphanumeric", "A  12-", false},
        {"qrShift_JIS", text.toUtf8(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        ASSERT_TRUE(prepare(title(uR"(<TfrxBarcode2DView Name="Q" Left="0" Top="0" Width="200" Height="200" BarType="bcCodeQR" BarProperties.Encoding="%1" BarProperties.PixelSize="4" ShowText="False" Text="%2"/>)"_s
                                      .arg(QString::fromLatin1(c.encoding), reporttest::attrText(text)))
                                .toUtf8()))
            << errorText().toStdString();
        const QString png = dir_.file(u"page"_s);
        reporttest::runTool(u"pdftoppm"_s, {u"-r"_s, u"200"_s, u"-f"_s, u"1"_s, u"-l"_s, u"1"_s, u"-png"_s, u"-singlefile"_s, pdf(), png});
        QProcess zbar;
        zbar.start(u"zbarimg"_s, {u"-q"_s, u"--raw"_s, u"-Sbinary"_s, png + u".png"_s});
        ASSERT_TRUE(zbar.waitForFinished(60000));
        EXPECT_EQ(zbar.readAllStandardOutput().toHex(' '), c.bytes.toHex(' '));
        EXPECT_EQ(warnings_.filter(u"Encoding"_s).size(), c.warned ? 1 : 0) << warnings_.join(u'\n').toStdString();
    }
}

// TestLine changes nothing a linear code prints, and is not warned of.
TEST_F(BarCodeLookTest, TestLineOfALinearCodeChangesNothing) {
    const QString objects = code(u"Plain"_s, 0, 0, 200, 60, u"bcCode128"_s, u"ABC-123"_s, u"TestLine=\"False\""_s);
    ASSERT_TRUE(prepare(title(objects, 100).toUtf8())) << errorText().toStdString();
    const std::vector<PageItem> plain = report_.pages.at(0).items;
    ASSERT_TRUE(prepare(title(QString(objects).replace(u"TestLine=\"False\""_s, u"TestLine=\"True\""_s), 100).toUtf8())) << errorText().toStdString();
    ASSERT_EQ(bars().size(), 1u);
    ASSERT_EQ(report_.pages.at(0).items.size(), plain.size());
    EXPECT_EQ(bars()[0]->bars, std::get<BarsItem>(plain.front()).bars);
    EXPECT_TRUE(warnings_.filter(u"TestLine"_s).isEmpty()) << warnings_.join(u'\n').toStdString();
    EXPECT_TRUE(scan().contains(u"CODE-128:ABC-123"_s));
}

// FontScaled sizes the text printed with a code; the layouts that store it (QR codes of bills and
// labels) hide that text (ShowText False), so it changes nothing drawn and is not warned of.
TEST_F(BarCodeLookTest, FontScaledOfATwoDimensionalCodeChangesNothing) {
    const QString qr = uR"(<TfrxBarcode2DView Name="Q" Left="0" Top="0" Width="42" Height="42" BarType="bcCodeQR" BarProperties.PixelSize="2" ShowText="False" Text="12345678" %1/>)"_s;
    ASSERT_TRUE(prepare(title(qr.arg(QString())).toUtf8())) << errorText().toStdString();
    const std::vector<PageItem> plain = report_.pages.at(0).items;
    ASSERT_TRUE(prepare(title(qr.arg(u"FontScaled=\"True\""_s)).toUtf8())) << errorText().toStdString();
    ASSERT_EQ(bars().size(), 1u);
    EXPECT_EQ(report_.pages.at(0).items.size(), plain.size());
    EXPECT_EQ(bars()[0]->bars, std::get<BarsItem>(plain.back()).bars);
    EXPECT_TRUE(warnings_.filter(u"FontScaled"_s).isEmpty()) << warnings_.join(u'\n').toStdString();
}

// A 2D code view with ShowText (its default) prints its text in one line under the symbol,
// centred on it, in its font; FontScaled keeps that line within the symbol's width, and without
// AutoSize the symbol leaves the line its room in the object. A QR code object of its own class
// and a view with ShowText False print none. Every symbol still reads back.
TEST_F(BarCodeLookTest, TwoDimensionalCodesPrintTheirTextUnderTheSymbol) {
    const QString view = uR"(<TfrxBarcode2DView Name="%1" Left="%2" Top="%3" Width="%4" Height="%4" BarType="bcCodeQR" BarProperties.QuietZone="0" BarProperties.PixelSize="4" Font.Name="Arial" Font.Height="-13" Text="%5" %6/>
)"_s;
    const struct {
        const char* text;
        double left, top, side;
        const char* attrs;
        bool shown;
        bool withinSymbol;   // the line no wider than the symbol
    } cases[] = {
        {"Shown", 0, 0, 200, "", true, true},
        {"FontScaledLineOfALongerText", 250, 0, 200, "FontScaled=\"True\"", true, true},
        {"UnscaledLineOfALongerText", 500, 0, 200, "", true, false},
        {"Hidden", 0, 300, 200, "ShowText=\"False\"", false, true},
        // An object 60 px high: the symbol of 84 px shrinks to leave its line room.
        {"Fit", 250, 300, 60, "AutoSize=\"False\"", true, true},
    };
    QString objects;
    for (const auto& c : cases)
        objects += view.arg(QString::fromLatin1(c.text)).arg(c.left).arg(c.top).arg(c.side).arg(QString::fromLatin1(c.text), QString::fromLatin1(c.attrs));
    objects += uR"(<TfrxQRcode Name="Own" Left="500" Top="300" Width="58" Height="58" Text="OwnObject" CodeParams.Margin="4" CodeParams.PixelSize="2"/>
)"_s;
    ASSERT_TRUE(prepare(title(objects, 500).toUtf8())) << errorText().toStdString();
    const QList<reporttest::Word> words = reporttest::pageWords(pdf());
    const auto find = [&](const QString& text) -> const reporttest::Word* {
        for (const reporttest::Word& w : words)
            if (w.text == text) return &w;
        return nullptr;
    };
    const auto symbols = bars();
    ASSERT_EQ(symbols.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.text);
        const reporttest::Word* word = find(QString::fromLatin1(c.text));
        ASSERT_EQ(word != nullptr, c.shown);
        if (!word) continue;
        // The symbol in the words' pixels, from the margins.
        const QRectF symbol = symbols[i]->rect.translated(-mmToPixels(10), -mmToPixels(10));
        EXPECT_NEAR(word->box.center().x(), symbol.center().x(), 2);
        EXPECT_NEAR(word->box.top(), symbol.bottom(), 3);
        EXPECT_LE(word->box.bottom(), c.top + qMax(c.side, symbol.height() + 20));
        if (c.withinSymbol) EXPECT_LE(word->box.width(), symbol.width() + 1);
        else EXPECT_GT(word->box.width(), symbol.width() * 1.5);
    }
    EXPECT_LT(symbols[4]->rect.height(), 60 - 10);
    EXPECT_EQ(find(u"OwnObject"_s), nullptr);
    const QString read = scan();
    for (const auto& c : cases) EXPECT_TRUE(read.contains(u"QR-Code:"_s + QString::fromLatin1(c.text))) << c.text << "\n" << read.toStdString();
    EXPECT_TRUE(read.contains(u"QR-Code:OwnObject"_s)) << read.toStdString();
}

// The text under a code prints in the object's Font.Color, as a memo's does: a linear code's
// line, EAN digits and a 2D code's line, and a colour a script gives the object. Each text's
// inked pixels are the colour asked for, none of them black.
TEST_F(BarCodeLookTest, CodeTextTakesTheFontColor) {
    const QString objects
        = code(u"Linear"_s, 20, 20, 250, 80, u"bcCode128"_s, u"RED-128"_s, u"Font.Color=\"255\" Font.Height=\"-16\" AutoSize=\"False\""_s)
          + code(u"Ean"_s, 320, 20, 250, 80, u"bcCodeEAN13"_s, u"4006381333931"_s, u"Font.Color=\"255\" Font.Height=\"-16\" AutoSize=\"False\""_s)
          + code(u"Scripted"_s, 20, 150, 250, 80, u"bcCode128"_s, u"BLUE-1"_s, u"Font.Height=\"-16\" AutoSize=\"False\" OnBeforePrint=\"CodeBefore\""_s)
          + uR"(<TfrxBarcode2DView Name="Qr" Left="320" Top="150" Width="200" Height="200" BarType="bcCodeQR" BarProperties.PixelSize="4" Font.Name="Arial" Font.Height="-16" Font.Color="255" Text="RED-QR"/>
)"_s;
    const QString script = u"procedure CodeBefore(Sender: TfrxComponent);\nbegin\n  Scripted.Font.Color := clBlue;\nend;\nbegin end."_s;
    QString layout = title(objects, 400);
    layout.replace(u"<TfrxReport Version=\"6.9.3\">"_s,
                   u"<TfrxReport Version=\"6.9.3\" ScriptLanguage=\"PascalScript\" ScriptText.Text=\"%1\">"_s.arg(reporttest::attrText(script)));
    ASSERT_TRUE(prepare(layout.toUtf8())) << errorText().toStdString();
    const QString png = dir_.file(u"colour"_s);
    reporttest::runTool(u"pdftoppm"_s, {u"-r"_s, u"96"_s, u"-png"_s, u"-singlefile"_s, pdf(), png});
    const QImage page(png + u".png"_s);
    ASSERT_FALSE(page.isNull());
    std::vector<const TextItem*> texts;
    for (const PageItem& item : report_.pages.at(0).items)
        if (const auto* t = std::get_if<TextItem>(&item)) texts.push_back(t);
    ASSERT_EQ(texts.size(), 1u + 3u + 1u + 1u);   // EAN-13: its first digit and two groups
    for (const TextItem* t : texts) {
        const bool blue = t->lines.value(0) == u"BLUE-1"_s;
        SCOPED_TRACE(t->lines.join(u' ').toStdString());
        int coloured = 0, black = 0;
        const QRect box = t->rect.adjusted(1, 1, -1, -1).toAlignedRect().intersected(page.rect());
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor c = page.pixelColor(x, y);
                const int main = blue ? c.blue() : c.red();
                if (main > 200 && c.green() < 80 && (blue ? c.red() : c.blue()) < 80) ++coloured;
                if (c.lightness() < 60) ++black;
            }
        EXPECT_GT(coloured, 10);
        EXPECT_EQ(black, 0);
    }
}

// A value a code's bar type cannot encode does not end the run: the report prints, that code's
// box stays without bars, and a warning names the object and the value, once per object. The
// other codes and texts of the page print as they would.
TEST_F(BarCodeLookTest, AValueThatCannotBeEncodedLeavesItsCodeWithoutBarsAndIsNamed) {
    const QString longText(8000, u'x');
    const struct {
        const char* kind;
        QString object;   // the code, named Bad, at 20,100
        QString value;
    } cases[] = {
        {"EAN-13, wrong check digit", code(u"Bad"_s, 20, 100, 200, 60, u"bcCodeEAN13"_s, u"4006381333932"_s), u"4006381333932"_s},
        {"EAN-8, a letter", code(u"Bad"_s, 20, 100, 200, 60, u"bcCodeEAN8"_s, u"1234567A"_s), u"1234567A"_s},
        {"UPC-A, wrong check digit", code(u"Bad"_s, 20, 100, 200, 60, u"bcCodeUPC_A"_s, u"036000291453"_s), u"036000291453"_s},
        {"2 of 5 interleaved, letters", code(u"Bad"_s, 20, 100, 200, 60, u"bcCode_2_5_interleaved"_s, u"12AB"_s), u"12AB"_s},
        {"Code 39, a character it has not", code(u"Bad"_s, 20, 100, 200, 60, u"bcCode39"_s, u"A~B"_s), u"A~B"_s},
        {"a 2D bar type the engine has not", uR"(<TfrxBarcode2DView Name="Bad" Left="20" Top="100" Width="200" Height="200" BarType="bcCodeNoSuch" Text="123"/>
)"_s, u"123"_s},
        {"QR code, too long", uR"(<TfrxBarcode2DView Name="Bad" Left="20" Top="100" Width="200" Height="200" BarType="bcCodeQR" Text="%1"/>
)"_s.arg(longText), longText},
        {"Data Matrix, too long", uR"(<TfrxBarcode2DView Name="Bad" Left="20" Top="100" Width="200" Height="200" BarType="bcCodeDataMatrix" Text="%1"/>
)"_s.arg(longText), longText},
        {"QR code object, too long", uR"(<TfrxQRcode Name="Bad" Left="20" Top="100" Width="200" Height="200" Text="%1"/>
)"_s.arg(longText), longText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const QString objects = uR"(<TfrxMemoView Name="Note" Left="300" Top="20" Width="200" Height="20" Font.Name="Arial" Font.Height="-13" Text="Total 42"/>
)"_s + code(u"Good"_s, 20, 20, 200, 60, u"bcCode128"_s, u"GOOD-1"_s, u"ShowText=\"False\""_s) + c.object;
        ASSERT_TRUE(prepare(title(objects, 400).toUtf8())) << errorText().toStdString();
        EXPECT_TRUE(errors_.isEmpty()) << errors_.join(u'\n').toStdString();
        const auto symbols = bars();
        ASSERT_EQ(symbols.size(), 1u);   // the good code's
        EXPECT_LT(symbols[0]->rect.top(), mmToPixels(10) + 100);
        const QStringList named = warnings_.filter(u"Bad: the bar code's value \""_s + c.value.left(40));
        EXPECT_EQ(named.size(), 1) << warnings_.join(u'\n').toStdString();
        EXPECT_TRUE(reporttest::pdfText(pdf()).contains(u"Total 42"_s));
    }
}
