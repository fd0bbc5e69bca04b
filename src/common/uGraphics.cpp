// Colour names and values, system colours over the application palette, and the stored font.
#include "uGraphics.h"

#include <QGuiApplication>
#include <QPalette>

#include "RtlFormat.h"
#include "RtlStrings.h"

namespace {

struct NamedColor {
    TColor value;
    const char* name;
};

// The named colours, in the order the original toolkit listed them.
const NamedColor kColorNames[] = {
    {clBlack, "clBlack"}, {clMaroon, "clMaroon"}, {clGreen, "clGreen"}, {clOlive, "clOlive"},
    {clNavy, "clNavy"}, {clPurple, "clPurple"}, {clTeal, "clTeal"}, {clGray, "clGray"},
    {clSilver, "clSilver"}, {clRed, "clRed"}, {clLime, "clLime"}, {clYellow, "clYellow"},
    {clBlue, "clBlue"}, {clFuchsia, "clFuchsia"}, {clAqua, "clAqua"}, {clWhite, "clWhite"},
    {clMoneyGreen, "clMoneyGreen"}, {clSkyBlue, "clSkyBlue"}, {clCream, "clCream"},
    {clMedGray, "clMedGray"}, {clActiveBorder, "clActiveBorder"},
    {clActiveCaption, "clActiveCaption"}, {clAppWorkSpace, "clAppWorkSpace"},
    {clBackground, "clBackground"}, {clBtnFace, "clBtnFace"}, {clBtnHighlight, "clBtnHighlight"},
    {clBtnShadow, "clBtnShadow"}, {clBtnText, "clBtnText"}, {clCaptionText, "clCaptionText"},
    {clDefault, "clDefault"}, {clGradientActiveCaption, "clGradientActiveCaption"},
    {clGradientInactiveCaption, "clGradientInactiveCaption"}, {clGrayText, "clGrayText"},
    {clHighlight, "clHighlight"}, {clHighlightText, "clHighlightText"},
    {clHotLight, "clHotLight"}, {clInactiveBorder, "clInactiveBorder"},
    {clInactiveCaption, "clInactiveCaption"}, {clInactiveCaptionText, "clInactiveCaptionText"},
    {clInfoBk, "clInfoBk"}, {clInfoText, "clInfoText"}, {clMenu, "clMenu"},
    {clMenuBar, "clMenuBar"}, {clMenuHighlight, "clMenuHighlight"}, {clMenuText, "clMenuText"},
    {clNone, "clNone"}, {clScrollBar, "clScrollBar"}, {cl3DDkShadow, "cl3DDkShadow"},
    {cl3DLight, "cl3DLight"}, {clWindow, "clWindow"}, {clWindowFrame, "clWindowFrame"},
    {clWindowText, "clWindowText"},
};

// System colour numbers and the palette entries that stand in for them.
struct SystemRole {
    int index;
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

const SystemRole kSystemRoles[] = {
    {0, QPalette::Active, QPalette::Button},              // scroll bar
    {1, QPalette::Active, QPalette::Window},              // desktop background
    {2, QPalette::Active, QPalette::Highlight},           // active caption
    {3, QPalette::Inactive, QPalette::Highlight},         // inactive caption
    {4, QPalette::Active, QPalette::Window},              // menu
    {5, QPalette::Active, QPalette::Base},                // window
    {6, QPalette::Active, QPalette::Shadow},              // window frame
    {7, QPalette::Active, QPalette::WindowText},          // menu text
    {8, QPalette::Active, QPalette::Text},                // window text
    {9, QPalette::Active, QPalette::HighlightedText},     // caption text
    {10, QPalette::Active, QPalette::Window},             // active border
    {11, QPalette::Inactive, QPalette::Window},           // inactive border
    {12, QPalette::Active, QPalette::Mid},                // application work space
    {13, QPalette::Active, QPalette::Highlight},          // highlight
    {14, QPalette::Active, QPalette::HighlightedText},    // highlighted text
    {15, QPalette::Active, QPalette::Button},             // button face
    {16, QPalette::Active, QPalette::Dark},               // button shadow
    {17, QPalette::Disabled, QPalette::Text},             // grey text
    {18, QPalette::Active, QPalette::ButtonText},         // button text
    {19, QPalette::Inactive, QPalette::HighlightedText},  // inactive caption text
    {20, QPalette::Active, QPalette::Light},              // button highlight
    {21, QPalette::Active, QPalette::Shadow},             // 3-D dark shadow
    {22, QPalette::Active, QPalette::Midlight},           // 3-D light
    {23, QPalette::Active, QPalette::ToolTipText},        // info text
    {24, QPalette::Active, QPalette::ToolTipBase},        // info background
    {26, QPalette::Active, QPalette::Link},               // hot light
    {27, QPalette::Active, QPalette::Highlight},          // gradient active caption
    {28, QPalette::Inactive, QPalette::Highlight},        // gradient inactive caption
    {29, QPalette::Active, QPalette::Highlight},          // menu highlight
    {30, QPalette::Active, QPalette::Window},             // menu bar
};

TColor fromQColor(const QColor& c)
{
    return TColor(c.red() | (c.green() << 8) | (c.blue() << 16));
}

}  // namespace

QString ColorToString(TColor color)
{
    for (const NamedColor& n : kColorNames)
        if (n.value == color)
            return QString::fromLatin1(n.name);
    return QStringLiteral("$") + IntToHex(uint32_t(color), 8);
}

TColor StringToColor(const QString& text)
{
    for (const NamedColor& n : kColorNames)
        if (SameText(text, QString::fromLatin1(n.name)))
            return n.value;
    return StrToInt(text);
}

TColor ColorToRGB(TColor color)
{
    if (color >= 0)
        return color;
    const int index = color & 0xFF;
    const QPalette palette = qGuiApp ? QGuiApplication::palette() : QPalette();
    for (const SystemRole& r : kSystemRoles)
        if (r.index == index)
            return fromQColor(palette.color(r.group, r.role));
    return clBlack;   // a system colour number without a stand-in
}

QColor ToQColor(TColor color)
{
    const TColor rgb = ColorToRGB(color);
    return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

TFont::TFont() : QFont(QStringLiteral("Tahoma"), 8) {}

void TFont::ClearStyle()
{
    setBold(false);
    setItalic(false);
    setUnderline(false);
    setStrikeOut(false);
}

QString TFont::StyleFlags() const
{
    QString s;
    for (bool on : {bold(), italic(), underline(), strikeOut()})
        s += on ? u't' : u'f';
    return s;
}

void TFont::Assign(const TFont& other)
{
    SetName(other.Name());
    CharSet = other.CharSet;
    SetSize(other.Size());
    setBold(other.bold());
    setItalic(other.italic());
    setUnderline(other.underline());
    setStrikeOut(other.strikeOut());
    Color = other.Color;
}
