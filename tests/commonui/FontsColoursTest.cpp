// Colours as names and $00BBGGRR texts, fonts stored as text, the skin file and the application
// font.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPalette>
#include <QWidget>

#include "RtlExceptions.h"
#include "TestSupport.h"
#include "uGeneralFunctions.h"
#include "uGraphics.h"

namespace {

// The whole font as its stored text: name, size, style letters, colour.
QString fontText(const TFont& f)
{
    XmlDocument doc;
    XmlNode n = doc.CreateDocumentElement("n");
    TGeneralFunctions::SaveFont(f, n);
    return n.Attribute("font");
}

TFont fontOf(const QString& text)
{
    TGeneralFunctions gf;
    TFont f;
    gf.LoadFont(f, text, "");
    return f;
}

TEST(Colours, NamesAndHexTextsBothWays)
{
    const struct {
        const char* text;    // read with StringToColor
        TColor value;
        const char* written; // ColorToString of the value
    } cases[] = {
        {"clRed", clRed, "clRed"},
        {"clred", clRed, "clRed"},
        {"$000000FF", 0x0000FF, "clRed"},
        {"255", 0x0000FF, "clRed"},
        {"clBtnFace", TColor(0xFF00000F), "clBtnFace"},
        {"$FF000005", clWindow, "clWindow"},
        {"clMoneyGreen", 0xC0DCC0, "clMoneyGreen"},
        {"clNone", 0x1FFFFFFF, "clNone"},
        {"$00123456", 0x123456, "$00123456"},
        {"$00abcdef", 0xABCDEF, "$00ABCDEF"},
        {"0", clBlack, "clBlack"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StringToColor(c.text), c.value);
        EXPECT_EQ(ColorToString(c.value), c.written);
    }
    for (const char* bad : {"", "red", "clReddish", "$00GG0000"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(StringToColor(bad), EConvertError);
    }
}

TEST(Colours, ColorToHtml)
{
    const QPalette saved = QGuiApplication::palette();
    QPalette palette = saved;
    palette.setColor(QPalette::Active, QPalette::Button, QColor(1, 2, 0xAB));
    palette.setColor(QPalette::Active, QPalette::Text, QColor(0x10, 0x20, 0x30));
    QGuiApplication::setPalette(palette);
    const struct {
        TColor colour;
        const char* html;
    } cases[] = {
        {clRed, "#FF0000"},
        {clBlue, "#0000FF"},
        {clLime, "#00FF00"},
        {0x123456, "#563412"},
        {clBtnFace, "#0102AB"},
        {clWindowText, "#102030"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(TGeneralFunctions::ColorToHtml(c.colour), c.html);
    }
    QGuiApplication::setPalette(saved);
}

TEST(FontTexts, LoadFontReadsStyleAndColourInEitherOrder)
{
    // Every case starts from Courier 14, bold and italic, green, so that untouched settings show.
    const struct {
        const char* text;
        const char* result;
    } cases[] = {
        {"Arial,10,clRed,tfff", "Arial,10,tfff,clRed"},
        {"Arial,10,tfff,clRed", "Arial,10,tfff,clRed"},
        {"Arial,10,clRed,ff", "Arial,10,ffff,clRed"},      // short style: cleared, nothing set
        {"Arial,10,ffft", "Arial,10,ffft,clGreen"},        // no colour
        {"Arial,10,t,clBlue", "Arial,10,tfff,clBlue"},
        {"Arial,10,fTft,$00102030", "Arial,10,ffft,$00102030"},   // only lower-case t counts
        {",,,", "Courier,14,ttff,clGreen"},                 // empty fields change nothing
        {"Verdana", "Verdana,14,ttff,clGreen"},
        {",12", "Courier,12,ttff,clGreen"},
        {"   ", "Tahoma,8,ffff,clBlack"},                  // empty text: the default font
    };
    TGeneralFunctions gf;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TFont f;
        gf.LoadFont(f, "Courier,14,ttff,clGreen", "");
        gf.LoadFont(f, c.text, "");
        EXPECT_EQ(fontText(f), c.result);
    }
}

TEST(FontTexts, LoadFontErrorsAndApplicationCharacterSet)
{
    TGeneralFunctions gf;
    TFont f;
    EXPECT_THROW(gf.LoadFont(f, "Arial,ten,tfff,clRed", ""), EConvertError);
    EXPECT_EQ(f.Name(), "Arial");   // set before the bad size
    EXPECT_THROW(gf.LoadFont(f, "Arial,10,tfff,clPink", ""), EConvertError);

    gf.AppFontCharSet = "Arabic";
    gf.AppFontName = "Noto Sans";
    TFont plain;
    gf.LoadFont(plain, "Arial,10,tfff,clRed", "");   // lf empty: the text's name stays
    EXPECT_EQ(plain.Name(), "Arial");
    EXPECT_EQ(plain.CharSet, 1);
    TFont local;
    gf.LoadFont(local, "Arial,10,tfff,clRed", "l");
    EXPECT_EQ(local.Name(), "Noto Sans");
    EXPECT_EQ(local.CharSet, 178);
    EXPECT_EQ(local.Size(), 10);
    gf.AppFontCharSet.clear();
    TFont none;
    gf.LoadFont(none, "Arial,10,tfff,clRed", "l");
    EXPECT_EQ(none.Name(), "Arial");
}

TEST(FontTexts, SaveFontAgainstTheParent)
{
    const struct {
        const char* font;
        const char* parent;
        const char* stored;
    } cases[] = {
        {"Arial,10,ffff,clBlack", "Arial,10,ffff,clBlack", ",,,"},
        {"Arial,10,tfff,clRed", "Arial,10,ffff,clBlack", ",,tfff,clRed"},
        {"Verdana,10,ffff,clBlack", "Arial,10,ffff,clBlack", "Verdana,,,"},
        {"Arial,12,ffff,clBlack", "Arial,10,ffff,clBlack", ",12,,"},
        {"Arial,10,ffff,clBtnFace", "Arial,10,ffff,clBlack", ",,,clBtnFace"},
        {"Arial,10,ffft,$00112233", "Tahoma,8,ffff,clBlack", "Arial,10,ffft,$00112233"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.font);
        XmlDocument doc;
        XmlNode n = doc.CreateDocumentElement("n");
        TGeneralFunctions::SaveFont(fontOf(c.font), fontOf(c.parent), n);
        EXPECT_EQ(n.Attribute("font"), c.stored);
        TGeneralFunctions::SaveFont(fontOf(c.font), n, "headfont");
        EXPECT_EQ(n.Attribute("headfont"), c.font);
    }
}

TEST(FontTexts, CopyTakesEverySetting)
{
    TFont source = fontOf("Verdana,15,ftft,clNavy");
    source.CharSet = 204;
    TFont target;
    TGeneralFunctions::LoadFont(target, source);
    EXPECT_EQ(fontText(target), "Verdana,15,ftft,clNavy");
    EXPECT_EQ(target.CharSet, 204);
}

TEST(FontTexts, SkinFontWords)
{
    const struct {
        const char* text;
        const char* result;
    } cases[] = {
        {"Verdana,11,|Bold|Underline,clNavy", "Verdana,11,tftf,clNavy"},
        {"Arial,9,|Strikeout|Italic,$00112233", "Arial,9,ftft,$00112233"},
        {"Arial,9,,clRed", "Arial,9,ffff,clRed"},
        {"Arial,9,|bold Bold,clRed", "Arial,9,ffff,clRed"},   // the words are case-sensitive
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TFont f = fontOf("Courier,14,tttt,clGreen");
        TGeneralFunctions::StringToFont(c.text, f);
        EXPECT_EQ(fontText(f), c.result);
    }
    // Size and colour are required; what came before the bad field stays set.
    TFont f = fontOf("Courier,14,tttt,clGreen");
    EXPECT_THROW(TGeneralFunctions::StringToFont("Arial,,|Bold,clRed", f), EConvertError);
    EXPECT_EQ(fontText(f), "Arial,14,tttt,clGreen");
    EXPECT_THROW(TGeneralFunctions::StringToFont("Verdana,9,|Bold,", f), EConvertError);
    EXPECT_EQ(fontText(f), "Verdana,9,tttt,clGreen");
}

TEST(FontTexts, FontFromXmlNode)
{
    const struct {
        const char* xml;
        const char* result;
        int charset;
    } cases[] = {
        {"<f><name>Arial</name><size>12</size><charset>Greek</charset><style>bi</style></f>",
         "Arial,12,ttff,clWindowText", 161},
        {"<f><style>ub</style></f>", "Tahoma,8,tftf,clWindowText", 1},
        {"<f><name></name><size/><style/></f>", "Tahoma,8,ffff,clWindowText", 1},
        {"<f><style>sxy</style><charset>nothing</charset></f>", "Tahoma,8,ffft,clWindowText", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        XmlDocument doc;
        doc.LoadFromXml(c.xml);
        const auto f = TGeneralFunctions::GetFontProp(doc.DocumentElement());
        EXPECT_EQ(fontText(*f), c.result);
        EXPECT_EQ(f->CharSet, c.charset);
    }
    XmlDocument bad;
    bad.LoadFromXml("<f><size>big</size></f>");
    EXPECT_THROW(TGeneralFunctions::GetFontProp(bad.DocumentElement()), EConvertError);
}

TEST(Skin, FileFillsColoursAndFonts)
{
    testsupport::TempDir dir;
    dir.write("blue.skin",
              "Skin= Blue \r\n"
              "Fonttype=Modern\r\n"
              "Background=clWhite\r\n"
              "Forecolor=clBlack\r\n"
              "Toolbarcolor=$00F0E0D0\r\n"
              "Tstartcolor=clSkyBlue\r\n"
              "TEndcolor=clNavy\r\n"
              "BorderColor=clSilver\r\n"
              "GridOddRowColor=clCream\r\n"
              "GridEvenRowColor=clWhite\r\n"
              "PaginationPanelColor=clBtnFace\r\n"
              "GridHeadColor=clTeal\r\n"
              "Buttoncaption=Yes\r\n"
              "AppTitleFont=Verdana,14,|Bold,clNavy\r\n"
              "ToplinkFont=Arial,8,|Underline,clBlue\r\n"
              "TitleFont=Arial,12,|Bold|Italic,clMaroon\r\n"
              "ToolbarFont=Tahoma,9,,clBlack\r\n"
              "Textfont=Tahoma,8,,$00333333\r\n"
              "GridFont=Segoe UI,9,|Strikeout,clGray\r\n"
              "RibbonFont= Calibri,10,,clWhite\r\n"
              "skin=lower case key\r\n"
              "Fonttype\r\n"
              "Buttoncaption=No\r\n");
    TGeneralFunctions gf;
    gf.Applyskin(dir.file("blue.skin"));

    const struct {
        const char* key;
        QString value;
        const char* expected;
    } strings[] = {
        {"Skin", gf.Skinname, "Blue"},
        {"Fonttype", gf.Fonttype, "Modern"},
        {"Background", gf.Background, "clWhite"},
        {"Forecolor", gf.ForeColor, "clBlack"},
        {"Toolbarcolor", gf.Toolbarcolor, "$00F0E0D0"},
        {"Tstartcolor", gf.TBStartcolor, "clSkyBlue"},
        {"TEndcolor", gf.TBEndColor, "clNavy"},
        {"BorderColor", gf.Bordercolor, "clSilver"},
        {"GridOddRowColor", gf.GridOddRowColor, "clCream"},
        {"GridEvenRowColor", gf.GridEvenRowColor, "clWhite"},
        {"PaginationPanelColor", gf.PaginationPanelColor, "clBtnFace"},
        {"GridHeadColor", gf.GridHead, "clTeal"},
        {"Buttoncaption", gf.ButCaps, "No"},   // the later line wins
    };
    for (const auto& s : strings) {
        SCOPED_TRACE(s.key);
        EXPECT_EQ(s.value, s.expected);
    }
    const struct {
        const char* key;
        QFont* field;
        const char* expected;
    } fonts[] = {
        {"AppTitleFont", gf.AppTitleFont, "Verdana,14,tfff,clNavy"},
        {"ToplinkFont", gf.Toplinkfont, "Arial,8,fftf,clBlue"},
        {"TitleFont", gf.Titlefont, "Arial,12,ttff,clMaroon"},
        {"ToolbarFont", gf.ToolbarFont, "Tahoma,9,ffff,clBlack"},
        {"Textfont", gf.Textfont, "Tahoma,8,ffff,$00333333"},
        {"RibbonFont", gf.RibbonFont, " Calibri,10,ffff,clWhite"},   // font values are not trimmed
        {"GridFont", gf.Gridfont, "Segoe UI,9,ffft,clGray"},
    };
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(fonts[i].key);
        ASSERT_EQ(fonts[i].field, gf.SkinFonts[i].get());
        EXPECT_EQ(fontText(*gf.SkinFonts[i]), fonts[i].expected);
    }

    // An empty name gives seven new default fonts and keeps the colours.
    gf.Applyskin("");
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(fontText(*gf.SkinFonts[i]), "Tahoma,8,ffff,clWindowText");
    EXPECT_EQ(gf.AppTitleFont, gf.SkinFonts[0].get());
    EXPECT_EQ(gf.Skinname, "Blue");

    // A missing file raises after the fonts were replaced.
    gf.Applyskin(dir.file("blue.skin"));
    EXPECT_THROW(gf.Applyskin(dir.file("missing.skin")), EFOpenError);
    EXPECT_EQ(fontText(*gf.SkinFonts[0]), "Tahoma,8,ffff,clWindowText");
}

TEST(ApplicationFont, SetOnAFrame)
{
    const struct {
        const char* charset;
        const char* name;
        int size;
        const char* family;
        int points;
        int charsetProperty;   // -1: not set
    } cases[] = {
        {"russian", "Verdana", 11, "Verdana", 11, 204},
        {" ", " ", 0, "Courier", 13, -1},
        {"", "Arial", -2, "Arial", 13, -1},
        {"thai", "", 9, "Courier", 9, 222},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TGeneralFunctions gf;
        gf.AppFontCharSet = c.charset;
        gf.AppFontName = c.name;
        gf.AppFontSize = c.size;
        QWidget frame;
        frame.setFont(QFont("Courier", 13));
        gf.SetAppFont(&frame);
        EXPECT_EQ(frame.font().family(), c.family);
        EXPECT_EQ(frame.font().pointSize(), c.points);
        const QVariant charset = frame.property("CharSet");
        EXPECT_EQ(charset.isValid() ? charset.toInt() : -1, c.charsetProperty);
    }
}

}  // namespace
