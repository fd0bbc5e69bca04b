// Which properties of the property table each kind of object has, and the editor each one gets.
#include "PropertyCatalog.h"

#include "model/Layout.h"

#include <QHash>
#include <QSet>
#include <QRegularExpression>
#include <cmath>

using namespace Qt::StringLiterals;

namespace rpt {

namespace {

// The kinds of object a property belongs to.
enum Kind : unsigned {
    kMemo = 1u << 0, kPicture = 1u << 1, kLine = 1u << 2, kShape = 1u << 3, kBarcode = 1u << 4, kCheck = 1u << 5,
    kRich = 1u << 6, kOtherView = 1u << 7,
    kDataBand = 1u << 8, kGroupHeader = 1u << 9, kGroupFooter = 1u << 10, kHeaderFooter = 1u << 11,
    kPageBand = 1u << 12, kTitleSummary = 1u << 13, kChildBand = 1u << 14, kOtherBand = 1u << 15,
    kPage = 1u << 16, kOther = 1u << 17, kHighlightObject = 1u << 18,
    kSubreport = 1u << 19, kCross = 1u << 20, kGradient = 1u << 21,
};
constexpr unsigned kViews = kMemo | kPicture | kLine | kShape | kBarcode | kCheck | kRich | kOtherView | kSubreport | kCross | kGradient;
constexpr unsigned kBands = kDataBand | kGroupHeader | kGroupFooter | kHeaderFooter | kPageBand | kTitleSummary | kChildBand | kOtherBand;
constexpr unsigned kTexts = kMemo | kRich;      // objects holding text with a font and a frame
constexpr unsigned kFramed = kMemo | kRich | kPicture | kBarcode | kCheck | kShape | kOtherView;
constexpr unsigned kDataViews = kMemo | kPicture | kBarcode | kCheck | kRich | kOtherView | kCross;
constexpr unsigned kAll = kViews | kBands | kPage | kOther | kHighlightObject;
// Bands that print in the flow of the data (a page header or footer starts no new page).
constexpr unsigned kFlowBands = kDataBand | kGroupHeader | kGroupFooter | kHeaderFooter | kTitleSummary | kChildBand;

unsigned kindOf(const Component* c) {
    const QString cls = c->className();
    switch (viewKindOf(cls)) {
    case ViewKind::NotAView: break;
    case ViewKind::Memo: case ViewKind::SysMemo: return kMemo;
    case ViewKind::RichText: return kRich;
    case ViewKind::Picture: return kPicture;
    case ViewKind::Line: return kLine;
    case ViewKind::Shape: return kShape;
    case ViewKind::Barcode: case ViewKind::Barcode2D: return kBarcode;
    case ViewKind::CheckBox: return kCheck;
    case ViewKind::Subreport: return kSubreport;
    case ViewKind::CrossTab: return kCross;
    case ViewKind::Gradient: return kGradient;
    default: return kOtherView;
    }
    const Band band(const_cast<Component*>(c));
    switch (band.kind()) {
    case BandKind::NotABand: break;
    case BandKind::GroupHeader: return kGroupHeader;
    case BandKind::GroupFooter: return kGroupFooter;
    case BandKind::Header: case BandKind::Footer: return kHeaderFooter;
    case BandKind::PageHeader: case BandKind::PageFooter: case BandKind::ColumnHeader: case BandKind::ColumnFooter: return kPageBand;
    case BandKind::ReportTitle: case BandKind::ReportSummary: return kTitleSummary;
    case BandKind::Child: return kChildBand;
    case BandKind::Overlay: return kOtherBand;
    default: return band.isDataBand() ? kDataBand : kOtherBand;
    }
    if (cls == QLatin1String("TfrxHighlight")) return kHighlightObject;
    return propertyScopeOf(c) == PropertyScope::Page ? kPage : kOther;
}

// The editor, section and kinds of a property of the table. An editor of its own kind for a
// property the table lists for more than one scope follows from the object (Stretched).
struct Entry {
    const char* attribute;
    EditorKind editor;
    const char* section;
    unsigned kinds;
    const char* hint;
};

// Sections in the order they show.
const char* const kSections[] = {"Object", "Data", "Paper", "Margins", "Text layout", "Display format", "Highlight", "Position",
                                 "Font", "Frame and fill", "Printing", "Columns", "Other"};

// Kinds 0: a property edited with another one (no row of its own).
const Entry kEntries[] = {
    {"Name", EditorKind::Text, "Object", kAll, "The name scripts and aggregates use; unique in the report."},
    {"Visible", EditorKind::Flag, "Object", kViews | kBands | kPage, "Printed at all."},
    {"Left", EditorKind::Pixels, "Position", kViews, nullptr},
    {"Top", EditorKind::Pixels, "Position", kViews | kBands, nullptr},
    {"Width", EditorKind::Pixels, "Position", kViews, nullptr},
    {"Height", EditorKind::Pixels, "Position", kViews | kBands, nullptr},
    {"DataSet", EditorKind::Dataset, "Data", kDataBand | kDataViews, "The dataset whose rows the band prints, or whose field the object shows."},
    {"DataSetName", EditorKind::Text, "Data", 0, nullptr},
    {"DataField", EditorKind::Text, "Data", kDataViews, "The field of the dataset the object shows."},
    {"Font.Name", EditorKind::Font, "Font", kTexts | kBarcode | kBands | kPage, nullptr},
    {"Font.Height", EditorKind::Integer, "Font", 0, nullptr},
    {"Font.Color", EditorKind::Colour, "Font", 0, nullptr},
    {"Font.Style", EditorKind::Integer, "Font", 0, nullptr},
    {"Font.Charset", EditorKind::Integer, "Font", 0, nullptr},
    {"ParentFont", EditorKind::Flag, "Font", kTexts | kBarcode, "Takes the band's font."},
    {"Frame.Typ", EditorKind::FrameSides, "Frame and fill", kFramed | kPage, "The sides drawn."},
    {"Frame.Color", EditorKind::Colour, "Frame and fill", kFramed | kLine | kPage, nullptr},
    {"Frame.Style", EditorKind::Choice, "Frame and fill", kFramed | kLine | kPage, nullptr},
    {"Frame.Width", EditorKind::Pixels, "Frame and fill", kFramed | kLine | kPage, nullptr},
    {"Color", EditorKind::Colour, "Frame and fill", 0, nullptr},   // the older fill: shown when stored
    {"Fill.BackColor", EditorKind::Colour, "Frame and fill", kFramed, "The background."},
    {"FillType", EditorKind::Choice, "Frame and fill", kMemo | kShape, nullptr},
    {"Stretched", EditorKind::Flag, "Printing", kBands | kPicture, nullptr},
    {"Text", EditorKind::LongText, "Data", kMemo | kBarcode, "Text with [expressions] in brackets."},
    {"HAlign", EditorKind::Choice, "Text layout", kMemo, nullptr},
    {"VAlign", EditorKind::Choice, "Text layout", kMemo, nullptr},
    {"GapX", EditorKind::Pixels, "Text layout", kMemo, "Space between the frame and the text, across."},
    {"GapY", EditorKind::Pixels, "Text layout", kMemo, "Space between the frame and the text, down."},
    {"WordWrap", EditorKind::Flag, "Text layout", kMemo, nullptr},
    {"Clipped", EditorKind::Flag, "Text layout", kMemo, "Text outside the object is cut."},
    {"Rotation", EditorKind::Degrees, "Text layout", kMemo, "Turns the text counterclockwise."},
    {"LineSpacing", EditorKind::Pixels, "Text layout", kMemo, nullptr},
    {"AllowExpressions", EditorKind::Flag, "Text layout", kMemo, "Text between the delimiters is an expression."},
    {"AllowHTMLTags", EditorKind::Flag, "Text layout", kMemo, nullptr},
    {"HideZeros", EditorKind::Flag, "Display format", kMemo, nullptr},
    {"ExpressionDelimiters", EditorKind::Text, "Text layout", kMemo, nullptr},
    {"DisplayFormat.Kind", EditorKind::Choice, "Display format", kMemo, "How the values of the expressions are written."},
    {"DisplayFormat.FormatStr", EditorKind::Text, "Display format", kMemo, "A format such as %2.2n or dd.mm.yyyy."},
    {"DisplayFormat.DecimalSeparator", EditorKind::Text, "Display format", kMemo, nullptr},
    {"DisplayFormat.ThousandSeparator", EditorKind::Text, "Display format", kMemo, nullptr},
    {"StretchMode", EditorKind::Choice, "Printing", kMemo | kRich | kPicture | kShape | kLine | kOtherView, nullptr},
    {"ShiftMode", EditorKind::Choice, "Printing", kViews, "Moves down when an object above it grows."},
    {"Style", EditorKind::Text, "Text layout", kMemo | kGradient, "A named style of the report."},   // a gradient's: its direction
    {"Diagonal", EditorKind::Flag, "Object", kLine, nullptr},
    {"Shape", EditorKind::Choice, "Object", kShape, nullptr},
    {"Curve", EditorKind::Integer, "Object", kShape, nullptr},
    {"Expression", EditorKind::Expression, "Data", kBarcode | kCheck, "The expression giving the value."},
    {"BarType", EditorKind::Choice, "Object", kBarcode, nullptr},
    {"Zoom", EditorKind::Text, "Object", kBarcode, nullptr},
    {"ShowText", EditorKind::Flag, "Object", kBarcode, nullptr},
    {"AutoSize", EditorKind::Flag, "Object", kBarcode, nullptr},
    {"WideBarRatio", EditorKind::Text, "Object", kBarcode, nullptr},
    {"Checked", EditorKind::Flag, "Object", kCheck, nullptr},
    {"CheckStyle", EditorKind::Choice, "Object", kCheck, nullptr},
    {"UncheckStyle", EditorKind::Choice, "Object", kCheck, nullptr},
    {"CheckColor", EditorKind::Colour, "Object", kCheck, nullptr},
    {"Page", EditorKind::Choice, "Data", kSubreport, "The report page printed inside this object, in place of a page of its own."},
    {"BeginColor", EditorKind::Colour, "Object", kGradient, nullptr},
    {"EndColor", EditorKind::Colour, "Object", kGradient, nullptr},
    {"RowFields.Text", EditorKind::FieldList, "Data", kCross, "The fields whose values head the rows, separated by commas."},
    {"ColumnFields.Text", EditorKind::FieldList, "Data", kCross, "The fields whose values head the columns, separated by commas."},
    {"CellFields.Text", EditorKind::FieldList, "Data", kCross, "The fields added up in the cells, separated by commas."},
    {"ShowRowHeader", EditorKind::Flag, "Object", kCross, nullptr},
    {"ShowColumnHeader", EditorKind::Flag, "Object", kCross, nullptr},
    {"ShowRowTotal", EditorKind::Flag, "Object", kCross, nullptr},
    {"ShowColumnTotal", EditorKind::Flag, "Object", kCross, nullptr},
    {"ShowTitle", EditorKind::Flag, "Object", kCross, nullptr},
    {"ShowCorner", EditorKind::Flag, "Object", kCross, nullptr},
    {"PlainCells", EditorKind::Flag, "Object", kCross, "Several cell fields side by side under their headers."},
    {"MinWidth", EditorKind::Pixels, "Object", kCross, nullptr},
    {"MaxWidth", EditorKind::Pixels, "Object", kCross, nullptr},
    {"KeepAspectRatio", EditorKind::Flag, "Object", kPicture, nullptr},
    {"Center", EditorKind::Flag, "Object", kPicture, nullptr},
    {"FileLink", EditorKind::FileLink, "Data", kPicture, "An image file read when the report is prepared (an expression in [brackets] may name it)."},
    {"Filter", EditorKind::Expression, "Data", kDataBand, "Only the rows for which this expression is true print."},
    {"Condition", EditorKind::Expression, "Data", kGroupHeader | kHighlightObject, "A new group starts where the value of this expression changes (a field, such as <Orders.\"City\">)."},
    {"RowCount", EditorKind::Integer, "Data", kDataBand, "Without a dataset: the band prints this many times."},
    {"StartNewPage", EditorKind::Flag, "Printing", kFlowBands, nullptr},
    {"KeepTogether", EditorKind::Flag, "Printing", kDataBand | kGroupHeader, "Keeps the band with its details (and a group whole) on one page."},
    {"KeepChild", EditorKind::Flag, "Printing", kBands, nullptr},
    {"KeepFooter", EditorKind::Flag, "Printing", kDataBand | kGroupHeader, nullptr},
    {"KeepHeader", EditorKind::Flag, "Printing", kDataBand | kGroupHeader, nullptr},
    {"AllowSplit", EditorKind::Flag, "Printing", kBands, nullptr},
    {"PrintOnFirstPage", EditorKind::Flag, "Printing", kPageBand, nullptr},
    {"PrintOnLastPage", EditorKind::Flag, "Printing", kPageBand, nullptr},
    {"ReprintOnNewPage", EditorKind::Flag, "Printing", kHeaderFooter | kGroupHeader | kGroupFooter, nullptr},
    {"PrintIfDetailEmpty", EditorKind::Flag, "Printing", kDataBand, nullptr},
    {"PrintChildIfInvisible", EditorKind::Flag, "Printing", kBands, nullptr},
    {"Child", EditorKind::Band, "Printing", kBands, "The child band printed after this one."},
    {"Columns", EditorKind::Integer, "Columns", kDataBand | kPage, nullptr},
    {"ColumnWidth", EditorKind::Pixels, "Columns", kDataBand | kPage, nullptr},   // the page's: mm (editorOf)
    {"ColumnGap", EditorKind::Pixels, "Columns", kDataBand, nullptr},
    {"OutlineText", EditorKind::Expression, "Data", kDataBand | kGroupHeader, nullptr},
    // A memo's highlight (the Highlight.* attributes), and the highlight objects a memo holds.
    {"Highlight.Condition", EditorKind::Expression, "Highlight", kMemo, "While this expression is true the memo takes the values below."},
    {"Highlight.Visible", EditorKind::Flag, "Highlight", kMemo, nullptr},
    {"Highlight.ApplyFont", EditorKind::Flag, "Highlight", kMemo, nullptr},
    {"Highlight.Font.Name", EditorKind::Text, "Highlight", kMemo, nullptr},
    {"Highlight.Font.Height", EditorKind::Integer, "Highlight", kMemo, nullptr},
    {"Highlight.Font.Color", EditorKind::Colour, "Highlight", kMemo, nullptr},
    {"Highlight.Font.Style", EditorKind::Integer, "Highlight", kMemo, nullptr},
    {"Highlight.ApplyFill", EditorKind::Flag, "Highlight", kMemo, nullptr},
    {"Highlight.Color", EditorKind::Colour, "Highlight", kMemo, nullptr},
    {"Highlight.FillType", EditorKind::Choice, "Highlight", kMemo, nullptr},
    {"Highlight.Fill.BackColor", EditorKind::Colour, "Highlight", kMemo, nullptr},
    {"Highlight.ApplyFrame", EditorKind::Flag, "Highlight", kMemo, nullptr},
    {"Highlight.Frame.Typ", EditorKind::FrameSides, "Highlight", kMemo, nullptr},
    {"ApplyFont", EditorKind::Flag, "Highlight", kHighlightObject, nullptr},
    {"ApplyFill", EditorKind::Flag, "Highlight", kHighlightObject, nullptr},
    {"ApplyFrame", EditorKind::Flag, "Highlight", kHighlightObject, nullptr},
    {"PaperSize", EditorKind::PaperSize, "Paper", kPage, "A paper sets the width and height below."},
    {"Orientation", EditorKind::Choice, "Paper", kPage, nullptr},
    {"PaperWidth", EditorKind::Millimetres, "Paper", kPage, nullptr},
    {"PaperHeight", EditorKind::Millimetres, "Paper", kPage, nullptr},
    {"LeftMargin", EditorKind::Millimetres, "Margins", kPage, nullptr},
    {"RightMargin", EditorKind::Millimetres, "Margins", kPage, nullptr},
    {"TopMargin", EditorKind::Millimetres, "Margins", kPage, nullptr},
    {"BottomMargin", EditorKind::Millimetres, "Margins", kPage, nullptr},
    {"TitleBeforeHeader", EditorKind::Flag, "Printing", kPage, nullptr},
    {"ResetPageNumbers", EditorKind::Flag, "Printing", kPage, nullptr},
    {"PrintOnPreviousPage", EditorKind::Flag, "Printing", kPage, nullptr},
};

// A memo's highlight, a condition and what it changes while the condition holds: rows shown
// also where the property table does not list them.
const InspectorRow kHighlight[] = {
    {u"Highlight.Condition"_s, {}, {}, false, false, EditorKind::Expression, u"Highlight"_s, {},
     u"While this expression is true the memo takes the values below."_s},
    {u"Highlight.Font.Color"_s, u"0"_s, {}, false, false, EditorKind::Colour, u"Highlight"_s, {}, {}},
    {u"Highlight.Color"_s, u"536870911"_s, {}, false, false, EditorKind::Colour, u"Highlight"_s, {}, {}},
};

QList<ChoiceValue> choicesOf(const QString& attribute) {
    static const QHash<QString, QList<ChoiceValue>> choices = {
        {u"HAlign"_s, {{u"haLeft"_s, u"Left"_s}, {u"haCenter"_s, u"Centre"_s}, {u"haRight"_s, u"Right"_s}, {u"haBlock"_s, u"Justified"_s}}},
        {u"VAlign"_s, {{u"vaTop"_s, u"Top"_s}, {u"vaCenter"_s, u"Middle"_s}, {u"vaBottom"_s, u"Bottom"_s}}},
        {u"DisplayFormat.Kind"_s, {{u"fkText"_s, u"Text as it is"_s}, {u"fkNumeric"_s, u"Number"_s},
                                    {u"fkDateTime"_s, u"Date and time"_s}, {u"fkBoolean"_s, u"Yes or no"_s}}},
        {u"StretchMode"_s, {{u"smDontStretch"_s, u"Keeps its height"_s}, {u"smActualHeight"_s, u"Grows with its text"_s},
                             {u"smMaxHeight"_s, u"Reaches the band's bottom"_s}}},
        {u"ShiftMode"_s, {{u"smAlways"_s, u"Always"_s}, {u"smNever"_s, u"Never"_s}, {u"smWhenOverlapped"_s, u"When overlapped"_s}}},
        {u"FillType"_s, {{u"ftBrush"_s, u"Plain colour"_s}, {u"ftGradient"_s, u"Gradient"_s}, {u"ftGlass"_s, u"Glass"_s}}},
        {u"Highlight.FillType"_s, {{u"ftBrush"_s, u"Plain colour"_s}, {u"ftGradient"_s, u"Gradient"_s}, {u"ftGlass"_s, u"Glass"_s}}},
        {u"Frame.Style"_s, {{u"fsSolid"_s, u"Solid"_s}, {u"fsDash"_s, u"Dashes"_s}, {u"fsDot"_s, u"Dots"_s},
                             {u"fsDashDot"_s, u"Dash and dot"_s}, {u"fsDashDotDot"_s, u"Dash and two dots"_s}, {u"fsDouble"_s, u"Double"_s}}},
        {u"Shape"_s, {{u"skRectangle"_s, u"Rectangle"_s}, {u"skRoundRectangle"_s, u"Rounded rectangle"_s}, {u"skEllipse"_s, u"Ellipse"_s},
                       {u"skTriangle"_s, u"Triangle"_s}, {u"skDiamond"_s, u"Diamond"_s}, {u"skDiagonal1"_s, u"Diagonal down"_s},
                       {u"skDiagonal2"_s, u"Diagonal up"_s}}},
        {u"BarType"_s, {{u"bcCode39"_s, u"Code 39"_s}, {u"bcCode39Extended"_s, u"Code 39 extended"_s}, {u"bcCode128"_s, u"Code 128"_s},
                         {u"bcCode93"_s, u"Code 93"_s}, {u"bcCodeEAN13"_s, u"EAN-13"_s}, {u"bcCodeEAN8"_s, u"EAN-8"_s},
                         {u"bcCodeEAN128"_s, u"GS1-128"_s}, {u"bcCodeUPC_A"_s, u"UPC-A"_s}, {u"bcCodeUPC_E0"_s, u"UPC-E"_s},
                         {u"bcCodeCodabar"_s, u"Codabar"_s}, {u"bcCode_2_5_interleaved"_s, u"2 of 5 interleaved"_s},
                         {u"bcCodeMSI"_s, u"MSI"_s}, {u"bcCodePostNet"_s, u"PostNet"_s}, {u"bcCodeQR"_s, u"QR code"_s},
                         {u"bcCodeDataMatrix"_s, u"Data Matrix"_s}, {u"bcCodePDF417"_s, u"PDF417"_s}, {u"bcCodeAztec"_s, u"Aztec"_s}}},
        {u"CheckStyle"_s, {{u"csCheck"_s, u"Check mark"_s}, {u"csCross"_s, u"Cross"_s}, {u"csPlus"_s, u"Plus"_s},
                            {u"csLineCross"_s, u"Cross in lines"_s}}},
        {u"UncheckStyle"_s, {{u"usEmpty"_s, u"Empty"_s}, {u"usCross"_s, u"Cross"_s}, {u"usMinus"_s, u"Minus"_s}}},
        {u"Orientation"_s, {{u"poPortrait"_s, u"Portrait"_s}, {u"poLandscape"_s, u"Landscape"_s}}},
    };
    if (attribute == u"Gradient.Style") {
        return {{u"gsHorizontal"_s, u"Across"_s}, {u"gsVertical"_s, u"Down"_s}, {u"gsHorizCenter"_s, u"From the middle across"_s},
                {u"gsVertCenter"_s, u"From the middle down"_s}, {u"gsElliptic"_s, u"From the centre, round"_s},
                {u"gsRectangle"_s, u"From the centre, square"_s}};
    }
    if (attribute == u"PaperSize") {
        QList<ChoiceValue> out;
        for (const Paper& p : papers()) out << ChoiceValue{QString::number(p.size), QString::fromLatin1(p.words)};
        return out;
    }
    return choices.value(attribute);
}

const Entry* entryOf(const QString& attribute) {
    static const QHash<QString, const Entry*> byName = [] {
        QHash<QString, const Entry*> h;
        for (const Entry& e : kEntries) h.insert(QString::fromLatin1(e.attribute).toLower(), &e);
        return h;
    }();
    return byName.value(attribute.toLower());
}

int sectionRank(const QString& section) {
    for (int i = 0; i < int(std::size(kSections)); ++i)
        if (section == QLatin1String(kSections[i])) return i;
    return int(std::size(kSections)) - 1;
}

// The values a choice offers on this object: a subreport's page among the report's pages, a
// gradient's direction, else the attribute's own list.
QList<ChoiceValue> choicesFor(const Component* c, const QString& attribute) {
    if (kindOf(c) == kSubreport && attribute == u"Page") {
        QList<ChoiceValue> out;
        if (c->layout())
            for (const ReportPage& p : c->layout()->pages()) out << ChoiceValue{p.name(), p.name()};
        return out;
    }
    if (kindOf(c) == kGradient && attribute == u"Style") return choicesOf(u"Gradient.Style"_s);
    return choicesOf(attribute);
}

// A property the table lists but this catalogue does not: its editor follows from its default.
EditorKind editorFromDefault(const QString& def) {
    if (def.compare(u"True", Qt::CaseInsensitive) == 0 || def.compare(u"False", Qt::CaseInsensitive) == 0) return EditorKind::Flag;
    static const QRegularExpression whole(QStringLiteral("^-?\\d+$"));
    if (whole.match(def).hasMatch()) return EditorKind::Integer;
    return EditorKind::Text;
}

}  // namespace

QList<Paper> papers() {
    return {{9, "A4", 210, 297},     {8, "A3", 297, 420},          {11, "A5", 148, 210},        {13, "B5", 182, 257},
            {1, "Letter", 215.9, 279.4}, {5, "Legal", 215.9, 355.6}, {256, "Own size", 0, 0}};
}

bool differsFromDefault(const QString& value, const QString& defaultValue) {
    if (value == defaultValue) return false;
    bool okA = false, okB = false;
    QString a = value, b = defaultValue;
    const double x = a.replace(u',', u'.').toDouble(&okA), y = b.replace(u',', u'.').toDouble(&okB);
    if (okA && okB) return std::abs(x - y) > 1e-9;
    return value.compare(defaultValue, Qt::CaseInsensitive) != 0;
}

EditorKind editorOf(const Component* c, const QString& attribute) {
    const ObjectProperty* p = objectProperty(c, attribute);
    const Entry* e = entryOf(attribute);
    if (!e) return p ? editorFromDefault(QLatin1String(p->def)) : EditorKind::Text;
    // A gradient's Style is its direction, not a named style.
    if (kindOf(c) == kGradient && attribute.compare(u"Style", Qt::CaseInsensitive) == 0) return EditorKind::Choice;
    // The page's column width is in mm like its paper; a band's in pixels like its place.
    if (propertyScopeOf(c) == PropertyScope::Page && attribute.compare(u"ColumnWidth", Qt::CaseInsensitive) == 0) return EditorKind::Millimetres;
    return e->editor;
}

QList<InspectorRow> inspectorRows(const Component* c) {
    QList<InspectorRow> rows;
    if (!c) return rows;
    const unsigned kind = kindOf(c);
    const PropertyScope scope = propertyScopeOf(c);
    QSet<QString> seen;
    auto add = [&](InspectorRow r) {
        if (seen.contains(r.attribute.toLower())) return;
        seen.insert(r.attribute.toLower());
        r.stored = c->has(r.attribute);
        r.value = r.stored ? c->attr(r.attribute) : r.defaultValue;
        r.changed = r.stored && differsFromDefault(r.value, r.defaultValue);
        if (r.editor == EditorKind::Choice || r.editor == EditorKind::PaperSize) r.choices = choicesFor(c, r.attribute);
        rows << r;
    };
    for (const ObjectProperty* entry : objectProperties()) {
        const ObjectProperty& p = *entry;
        if (p.scope != PropertyScope::Object && p.scope != scope) continue;
        const QString attribute = QString::fromLatin1(p.attribute);
        const Entry* e = entryOf(attribute);
        // One the catalogue does not list (the table answers everything real layouts store, down
        // to designer settings) has no row: where the object stores it, it is among the stored
        // attributes without an editor.
        bool applies = e && (e->kinds & kind) != 0;
        // The older fill shows for an object that stores it instead of Fill.BackColor.
        if (attribute == u"Color" && (kind & kFramed) && c->has(attribute) && !c->has(u"Fill.BackColor"_s)) applies = true;
        if (attribute == u"Fill.BackColor" && c->has(u"Color"_s) && !c->has(u"Fill.BackColor"_s)) applies = false;
        if (!applies) continue;
        InspectorRow r;
        r.attribute = attribute;
        r.defaultValue = QString::fromLatin1(p.def);
        r.editor = editorOf(c, attribute);
        r.section = e ? QString::fromLatin1(e->section) : u"Other"_s;
        if (e && e->hint) r.hint = QString::fromUtf8(e->hint);
        if (kind == kGradient && attribute == u"Style") {
            r.defaultValue = u"gsHorizontal"_s;
            r.section = u"Object"_s;
            r.hint = u"The direction the colour changes in."_s;
        }
        add(r);
    }
    if (kind & kMemo)
        for (const InspectorRow& h : kHighlight) add(h);
    // By section, within one in the catalogue's order (properties it does not list after, in
    // the table's order).
    auto rank = [](const InspectorRow& r) {
        const Entry* e = entryOf(r.attribute);
        return std::make_pair(sectionRank(r.section), e ? int(e - kEntries) : int(std::size(kEntries)));
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const InspectorRow& a, const InspectorRow& b) { return rank(a) < rank(b); });
    return rows;
}

QStringList attributesWithoutRow(const Component* c, const QList<InspectorRow>& rows) {
    QStringList out;
    if (!c) return out;
    QSet<QString> covered;
    for (const InspectorRow& r : rows) {
        covered.insert(r.attribute.toLower());
        // Edited with their row: the font's parts, the dataset's name, the older memo text.
        if (r.editor == EditorKind::Font)
            for (const char* part : {"font.height", "font.color", "font.style", "font.charset"}) covered.insert(QString::fromLatin1(part));
        if (r.editor == EditorKind::Dataset) covered.insert(u"datasetname"_s);
        if (r.attribute == u"Text" && viewKindOf(c->className()) != ViewKind::NotAView)
            for (const char* old : {"memo.utf8w", "memo.utf8", "memo.text"}) covered.insert(QString::fromLatin1(old));
    }
    for (int i = 0; i < c->attrCount(); ++i)
        if (!covered.contains(c->attrName(i).toLower())) out << c->attrName(i);
    return out;
}

QString objectKindWords(const Component* c) {
    if (!c) return {};
    const QString cls = c->className();
    QString base = cls.startsWith(u"Tfrx") ? cls.mid(4) : cls;
    if (base.endsWith(u"View") && base.size() > 4) base.chop(4);
    if (base == u"ReportPage") return u"report page"_s;
    if (base == u"DMPPage") return u"dot-matrix page"_s;
    // "GroupHeader" -> "group header", "MasterData" -> "master data band".
    QString words;
    for (qsizetype i = 0; i < base.size(); ++i) {
        if (i > 0 && base[i].isUpper() && !base[i - 1].isUpper()) words += u' ';
        words += base[i];
    }
    words = words.toLower();
    if (words.endsWith(u" data")) words += u" band";
    return words;
}

}  // namespace rpt
