// Colours and fonts of the desktop screens as the business layer stores them: colour values in
// the $00BBGGRR form with the named colours and the system colours of the original toolkit, and
// a font that carries, beside Qt's font, the character-set number and the colour.
#pragma once
#include <QColor>
#include <QFont>
#include <QString>
#include <cstdint>

// A colour value: $00BBGGRR for a plain colour; $FF0000nn for the system colour number nn
// (resolved through the application palette); clNone and clDefault are markers.
using TColor = int32_t;

constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                 clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF,
                 clMoneyGreen = 0xC0DCC0, clSkyBlue = 0xF0CAA6, clCream = 0xF0FBFF,
                 clMedGray = 0xA4A0A0, clNone = 0x1FFFFFFF, clDefault = 0x20000000;

constexpr TColor clSystemColor = TColor(0xFF000000u);
constexpr TColor clScrollBar = clSystemColor | 0, clBackground = clSystemColor | 1,
                 clActiveCaption = clSystemColor | 2, clInactiveCaption = clSystemColor | 3,
                 clMenu = clSystemColor | 4, clWindow = clSystemColor | 5,
                 clWindowFrame = clSystemColor | 6, clMenuText = clSystemColor | 7,
                 clWindowText = clSystemColor | 8, clCaptionText = clSystemColor | 9,
                 clActiveBorder = clSystemColor | 10, clInactiveBorder = clSystemColor | 11,
                 clAppWorkSpace = clSystemColor | 12, clHighlight = clSystemColor | 13,
                 clHighlightText = clSystemColor | 14, clBtnFace = clSystemColor | 15,
                 clBtnShadow = clSystemColor | 16, clGrayText = clSystemColor | 17,
                 clBtnText = clSystemColor | 18, clInactiveCaptionText = clSystemColor | 19,
                 clBtnHighlight = clSystemColor | 20, cl3DDkShadow = clSystemColor | 21,
                 cl3DLight = clSystemColor | 22, clInfoText = clSystemColor | 23,
                 clInfoBk = clSystemColor | 24, clHotLight = clSystemColor | 26,
                 clGradientActiveCaption = clSystemColor | 27,
                 clGradientInactiveCaption = clSystemColor | 28, clMenuHighlight = clSystemColor | 29,
                 clMenuBar = clSystemColor | 30;

// The colour's name ("clRed", "clBtnFace") when it has one, else "$" and eight upper-case
// hexadecimal digits ("$00123456").
QString ColorToString(TColor color);
// A colour name (letter case ignored) or an integer text ("$00BBGGRR" or decimal); anything else
// raises EConvertError.
TColor StringToColor(const QString& text);
// The $00BBGGRR value of a colour: system colours are looked up in the application palette.
TColor ColorToRGB(TColor color);
// The colour as Qt draws it (system colours resolved).
QColor ToQColor(TColor color);

// A font with the fields the screens store: name (the family), size in points, character set,
// bold/italic/underline/strike-out and colour. New fonts are Tahoma 8 in the window-text colour
// with the default character set (1).
class TFont : public QFont {
public:
    TFont();
    uint8_t CharSet = 1;
    TColor Color = clWindowText;

    QString Name() const { return family(); }
    void SetName(const QString& name) { setFamily(name); }
    int Size() const { return pointSize(); }
    void SetSize(int points) { setPointSize(points); }
    void ClearStyle();
    // Style as four letters "t"/"f": bold, italic, underline, strike-out.
    QString StyleFlags() const;
    // The whole font (name, character set, size, style, colour) from another one.
    void Assign(const TFont& other);
};
