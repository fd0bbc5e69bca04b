// Character sets, fonts stored as text, the skin file, standard button pictures, the application
// font, captions and hints from a component-properties dataset and colour texts.
#include "uGeneralFunctions.h"

#include <QFont>
#include <QMetaProperty>
#include <QWidget>

#include "RtlStrings.h"
#include "cds/ClientDataSet.h"
#include "uGraphics.h"

namespace {

// Moves ds to its first row whose field holds name (case ignored); false at the end when none
// does. A closed dataset raises EDatabaseError.
bool findRow(TClientDataSet& ds, const CdsField& field, const QString& name)
{
    for (ds.First(); !ds.Eof(); ds.Next())
        if (field.Value().toString().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The caption of a control: its "text" property (buttons, labels, edits), else its "title"
// (group boxes), else its window title.
void setCaption(QWidget* cmp, const QString& text)
{
    for (const char* name : {"text", "title"}) {
        const int i = cmp->metaObject()->indexOfProperty(name);
        if (i >= 0 && cmp->metaObject()->property(i).isWritable()) {
            cmp->setProperty(name, text);
            return;
        }
    }
    cmp->setWindowTitle(text);
}

QString fontText(const QString& name, const QString& size, const QString& style, const QString& colour)
{
    return name + u',' + size + u',' + style + u',' + colour;
}

}  // namespace

uint8_t TGeneralFunctions::getcharacterset(const QString& s)
{
    static const struct {
        const char* name;
        uint8_t charset;
    } kCharsets[] = {
        {"ansi", 0},       {"default", 1},     {"symbol", 2},       {"mac", 77},
        {"shiftjis", 128}, {"hangeul", 129},   {"johab", 130},      {"gb2312", 134},
        {"chinesebig5", 136}, {"greek", 161},  {"turkish", 162},    {"vietnamese", 0},
        {"hebrew", 177},   {"arabic", 178},    {"baltic", 186},     {"russian", 204},
        {"thai", 222},     {"easteurope", 238}, {"oem", 255},
    };
    const QString name = LowerCase(s);
    for (const auto& c : kCharsets)
        if (name == QLatin1String(c.name))
            return c.charset;
    return 0;
}

void TGeneralFunctions::LoadFont(TFont& f, const QString& fontstr, const QString& lf) const
{
    if (Trim(fontstr).isEmpty()) {
        f.SetName(QStringLiteral("Tahoma"));
        f.SetSize(8);
        f.ClearStyle();
        f.Color = clBlack;
    } else {
        const QString name = GetNthString(fontstr, 1), size = GetNthString(fontstr, 2);
        const QString third = GetNthString(fontstr, 3), fourth = GetNthString(fontstr, 4);
        if (!name.isEmpty())
            f.SetName(name);
        if (!size.isEmpty())
            f.SetSize(StrToInt(size));
        // Style and colour may come in either order; a colour text is longer than four letters.
        QString style, colour;
        if (fourth.length() > 4) {
            colour = fourth;
            style = third;
        } else if (third.length() > 4) {
            colour = third;
            style = fourth;
        } else {
            style = third.length() == 4 ? third : fourth;
        }
        if (!colour.isEmpty())
            f.Color = StringToColor(colour);
        if (!style.isEmpty()) {
            f.ClearStyle();
            auto on = [&](int i) { return i < style.length() && style[i] == u't'; };
            f.setBold(on(0));
            f.setItalic(on(1));
            f.setUnderline(on(2));
            f.setStrikeOut(on(3));
        }
    }
    if (!lf.isEmpty() && !AppFontCharSet.isEmpty()) {
        f.CharSet = getcharacterset(AppFontCharSet);
        f.SetName(AppFontName);
    }
}

void TGeneralFunctions::LoadFont(TFont& tf, const TFont& sf)
{
    tf.Assign(sf);
}

void TGeneralFunctions::SaveFont(const TFont& f, const TFont& pf, XmlNode n)
{
    const QString name = f.Name() == pf.Name() ? QString() : f.Name();
    const QString size = f.Size() == pf.Size() ? QString() : QString::number(f.Size());
    const QString style = f.StyleFlags() == pf.StyleFlags() ? QString() : f.StyleFlags();
    const QString colour = f.Color == pf.Color ? QString() : ColorToString(f.Color);
    n.SetAttribute(QStringLiteral("font"), fontText(name, size, style, colour));
}

void TGeneralFunctions::SaveFont(const TFont& f, XmlNode n)
{
    SaveFont(f, n, QStringLiteral("font"));
}

void TGeneralFunctions::SaveFont(const TFont& f, XmlNode n, const QString& Att)
{
    n.SetAttribute(Att, fontText(f.Name(), QString::number(f.Size()), f.StyleFlags(),
                                 ColorToString(f.Color)));
}

void TGeneralFunctions::StringToFont(const QString& sFont, TFont& Font)
{
    Font.SetName(GetNthString(sFont, 1));
    Font.SetSize(StrToInt(GetNthString(sFont, 2)));
    Font.Color = StringToColor(GetNthString(sFont, 4));
    const QString style = GetNthString(sFont, 3);
    Font.ClearStyle();
    Font.setBold(style.contains(QLatin1String("|Bold")));
    Font.setItalic(style.contains(QLatin1String("|Italic")));
    Font.setUnderline(style.contains(QLatin1String("|Underline")));
    Font.setStrikeOut(style.contains(QLatin1String("|Strikeout")));
}

void TGeneralFunctions::Applyskin(const QString& color)
{
    // The fonts are owned here and replaced as a whole, so a reapplied skin starts from defaults.
    QFont** const fields[7] = {&AppTitleFont, &Toplinkfont, &Titlefont, &ToolbarFont,
                               &Textfont,     &RibbonFont,  &Gridfont};
    for (int i = 0; i < 7; ++i) {
        SkinFonts[i] = std::make_shared<TFont>();
        *fields[i] = SkinFonts[i].get();
    }
    if (color.isEmpty())
        return;

    const struct {
        const char* key;
        QString TGeneralFunctions::*value;
    } kStrings[] = {
        {"Skin", &TGeneralFunctions::Skinname},
        {"Fonttype", &TGeneralFunctions::Fonttype},
        {"Background", &TGeneralFunctions::Background},
        {"Forecolor", &TGeneralFunctions::ForeColor},
        {"Toolbarcolor", &TGeneralFunctions::Toolbarcolor},
        {"Tstartcolor", &TGeneralFunctions::TBStartcolor},
        {"TEndcolor", &TGeneralFunctions::TBEndColor},
        {"BorderColor", &TGeneralFunctions::Bordercolor},
        {"GridOddRowColor", &TGeneralFunctions::GridOddRowColor},
        {"GridEvenRowColor", &TGeneralFunctions::GridEvenRowColor},
        {"PaginationPanelColor", &TGeneralFunctions::PaginationPanelColor},
        {"GridHeadColor", &TGeneralFunctions::GridHead},
        {"Buttoncaption", &TGeneralFunctions::ButCaps},
    };
    // Keys of the fonts, in the order of SkinFonts.
    const char* const kFonts[7] = {"AppTitleFont", "ToplinkFont", "TitleFont", "ToolbarFont",
                                   "Textfont",     "RibbonFont",  "GridFont"};

    TStringList lines;
    lines.LoadFromFile(color);
    for (int i = 0; i < lines.Count(); ++i) {
        const QString line = lines[i];
        const int eq = Pos(QStringLiteral("="), line);
        if (eq == 0)
            continue;
        const QString key = Copy(line, 1, eq - 1);
        const QString value = Copy(line, eq + 1);
        for (const auto& s : kStrings)
            if (key == QLatin1String(s.key))
                this->*s.value = Trim(value);
        for (int f = 0; f < 7; ++f)
            if (key == QLatin1String(kFonts[f]))
                StringToFont(value, *SkinFonts[f]);
    }
}

int TGeneralFunctions::GetDefaultImages(const QString& iname)
{
    static const struct {
        const char* caption;
        int index;
    } kImages[] = {
        {"new", 0},           {"open", 1},          {"save", 2},           {"save as", 3},
        {"preview", 4},       {"print", 5},         {"tasks", 6},          {"view", 7},
        {"find", 8},          {"analyze", 9},       {"refresh", 10},       {"delete", 11},
        {"remove", 11},       {"search", 12},       {"view attachment", 13}, {"attach", 13},
        {"email", 14},        {"params", 15},       {"parameters", 15},    {"send", 16},
        {"pdf", 17},          {"to xl", 18},        {"rapid xl export", 18}, {"to word", 19},
        {"defpage", 20},      {"combo", 22},        {"cancel", 23},        {"print form", 24},
        {"preview form", 25}, {"autogen", 26},      {"calendar", 27},      {"undo", 28},
        {"go", 29},           {"action", 30},       {"graph", 31},         {"view history", 32},
        {"page setup / printer setting", 33},       {"poptstruct", 34},    {"previous", 36},
        {"next", 37},         {"first", 38},        {"last", 39},          {"picklist", 40},
        {"popgrid", 41},      {"add", 42},          {"download", 43},      {"page refresh", 44},
    };
    const QString caption = LowerCase(iname);
    for (const auto& i : kImages)
        if (caption == QLatin1String(i.caption))
            return i.index;
    return -1;
}

void TGeneralFunctions::SetAppFont(QWidget* tfrm) const
{
    QFont font = tfrm->font();
    if (!Trim(AppFontCharSet).isEmpty())
        tfrm->setProperty("CharSet", int(getcharacterset(AppFontCharSet)));
    if (!Trim(AppFontName).isEmpty())
        font.setFamily(AppFontName);
    if (AppFontSize > 0)
        font.setPointSize(AppFontSize);
    tfrm->setFont(font);
}

QString TGeneralFunctions::setColHeadings(const QString& cName, TClientDataSet& fontCDS)
{
    if (!fontCDS.Active())
        return QString();
    if (!findRow(fontCDS, fontCDS.FieldByName(QStringLiteral("compname")), cName))
        return QString();
    return fontCDS.FieldByName(QStringLiteral("compcaption")).Value().toString();
}

QString TGeneralFunctions::GetDefName(const QString& cName, TClientDataSet& fontCDS)
{
    if (!findRow(fontCDS, fontCDS.Fields(1), cName))
        return QString();
    return fontCDS.Fields(0).Value().toString();
}

QString TGeneralFunctions::setcompprop(const QString& cname, TClientDataSet& fontCDS, QWidget* cmp)
{
    if (!findRow(fontCDS, fontCDS.FieldByName(QStringLiteral("compname")), cname))
        return QString();
    if (cmp) {
        cmp->setFont(QFont());   // an empty font follows the parent's
        const QString caption = fontCDS.FieldByName(QStringLiteral("compcaption")).Value().toString();
        if (!caption.isEmpty())
            setCaption(cmp, caption);
        const QString hint = fontCDS.FieldByName(QStringLiteral("comphint")).Value().toString();
        if (!hint.isEmpty())
            cmp->setToolTip(hint);
    }
    return QStringLiteral("yes");
}

bool TGeneralFunctions::UserAccess(const QString& cName, TClientDataSet& fontCDS)
{
    if (cName.compare(QLatin1String("inbox"), Qt::CaseInsensitive) == 0)
        return true;
    return findRow(fontCDS, fontCDS.FieldByName(QStringLiteral("name")), cName);
}

QString TGeneralFunctions::SubTotalColour(const QString& FStr)
{
    const int start = Pos(QStringLiteral("[tc"), LowerCase(FStr));
    if (start == 0)
        return QStringLiteral("clMaroon");
    const int end = Pos(QStringLiteral("tc]"), LowerCase(FStr));
    return Trim(Copy(FStr, start + 3, end - start - 3));
}

QString TGeneralFunctions::ColorToHtml(TColor DColor)
{
    const TColor rgb = ColorToRGB(DColor);
    return QStringLiteral("#%1%2%3")
        .arg(rgb & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((rgb >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((rgb >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}
