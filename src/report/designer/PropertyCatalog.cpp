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
    // Each kind is one bit, so a row of kEntries can name several kinds in one mask and
    // inspectorRows can test it with a single AND against what kindOf returns. A new kind needs a
    // bit of its own above those in use. If two kinds shared a bit, each would show the other's
    // rows.
    kMemo = 1u << 0, kPicture = 1u << 1, kLine = 1u << 2, kShape = 1u << 3, kBarcode = 1u << 4, kCheck = 1u << 5,
    kRich = 1u << 6, kOtherView = 1u << 7,
    // Here the bits stand for groups of bands that have the same rows, not for single band
    // classes. kindOf folds Header and Footer into kHeaderFooter, and the report title and summary
    // into kTitleSummary.
    kDataBand = 1u << 8, kGroupHeader = 1u << 9, kGroupFooter = 1u << 10, kHeaderFooter = 1u << 11,
    kPageBand = 1u << 12, kTitleSummary = 1u << 13, kChildBand = 1u << 14, kOtherBand = 1u << 15,
    // These kinds are neither views nor bands: the page, the highlight object, the query and the
    // report, with kOther for what remains. Some later view kinds also have bits up here, so test
    // a kind against kViews or kBands and never by comparing its number.
    kPage = 1u << 16, kOther = 1u << 17, kHighlightObject = 1u << 18,
    kSubreport = 1u << 19, kCross = 1u << 20, kGradient = 1u << 21, kCode2D = 1u << 22, kQuery = 1u << 23, kReport = 1u << 24,
};
// Both sorts of bar code share most rows. Rows that suit just one name kBarcode alone
// (WideBarRatio, CalcCheckSum) or kCode2D alone (the BarProperties rows).
constexpr unsigned kBarcodes = kBarcode | kCode2D;
// A view kind must be in this mask to get Left and Width, and the ShiftMode, Align, Visibility and
// Printable rows. A kind added to the enum but not here would lose them without any error.
constexpr unsigned kViews = kMemo | kPicture | kLine | kShape | kBarcodes | kCheck | kRich | kOtherView | kSubreport | kCross | kGradient;
// Rows for bands in general use this mask, and one that does not suit a certain band takes it out
// again, as Vertical does with kBands & ~kChildBand. Bands have Top and Height rows but no Left or
// Width, which are listed for kViews alone.
constexpr unsigned kBands = kDataBand | kGroupHeader | kGroupFooter | kHeaderFooter | kPageBand | kTitleSummary | kChildBand | kOtherBand;
constexpr unsigned kTexts = kMemo | kRich;      // objects holding text with a font and a frame
// Lines are left out because they have no sides to choose. The colour, style and width rows of the
// frame add kLine themselves, while Frame.Typ and the rows of the single sides do not.
constexpr unsigned kFramed = kMemo | kRich | kPicture | kBarcodes | kCheck | kShape | kOtherView;
// The views that can be tied to a dataset and a field: these get the DataSet and DataField rows.
// Lines, shapes, subreports and gradients are not among them.
constexpr unsigned kDataViews = kMemo | kPicture | kBarcodes | kCheck | kRich | kOtherView | kCross;
// The mask of the Name row. kReport is not in it, so the report gets no Name row from the
// catalogue; its title is edited as ReportOptions.Name.
constexpr unsigned kAll = kViews | kBands | kPage | kOther | kHighlightObject | kQuery;
// Objects whose fill may be a gradient or glass (FillType) or hatched.
constexpr unsigned kFilled = kMemo | kShape | kBands;
// Bands that print in the flow of the data (a page header or footer starts no new page).
constexpr unsigned kFlowBands = kDataBand | kGroupHeader | kGroupFooter | kHeaderFooter | kTitleSummary | kChildBand;

// Sorts an object into exactly one kind by asking in turn whether it is a view, a band, a
// highlight, a query, and last a page or the report. The first answer wins. The other functions
// here compare the result with == as well as with masks, which works only while a single bit comes
// back.
unsigned kindOf(const Component* c) {
    const QString cls = c->className();
    switch (viewKindOf(cls)) {
    // Leaves the switch and goes on to the band test. Without this case an object that is no view
    // would fall to the default and be taken for kOtherView.
    case ViewKind::NotAView: break;
    // A system memo counts as a memo and so gets the same rows. Where the two must be told apart,
    // viewKindOf has to be asked again, as choicesFor does for FlowTo.
    case ViewKind::Memo: case ViewKind::SysMemo: return kMemo;
    case ViewKind::RichText: return kRich;
    case ViewKind::Picture: return kPicture;
    case ViewKind::Line: return kLine;
    case ViewKind::Shape: return kShape;
    case ViewKind::Barcode: return kBarcode;
    case ViewKind::Barcode2D: return kCode2D;
    case ViewKind::CheckBox: return kCheck;
    case ViewKind::Subreport: return kSubreport;
    case ViewKind::CrossTab: return kCross;
    case ViewKind::Gradient: return kGradient;
    // A view kind without a case above still gets the rows that kViews, kFramed and kDataViews
    // give to kOtherView, so a new ViewKind shows a usable set of rows before it has a kind of its
    // own.
    default: return kOtherView;
    }
    // Band is built from a non-const Component, so the const of the parameter has to be cast away.
    // Only kind() and isDataBand() are asked of it here; do not change the object through this
    // wrapper, as callers pass it as const.
    const Band band(const_cast<Component*>(c));
    switch (band.kind()) {
    // As with the views, an object that is no band goes on to the tests below instead of reaching
    // the default.
    case BandKind::NotABand: break;
    case BandKind::GroupHeader: return kGroupHeader;
    case BandKind::GroupFooter: return kGroupFooter;
    case BandKind::Header: case BandKind::Footer: return kHeaderFooter;
    // Column headers and footers are grouped with those of the page, so they get the
    // PrintOnFirstPage and PrintOnLastPage rows, and no StartNewPage row, since kFlowBands leaves
    // kPageBand out.
    case BandKind::PageHeader: case BandKind::PageFooter: case BandKind::ColumnHeader: case BandKind::ColumnFooter: return kPageBand;
    case BandKind::ReportTitle: case BandKind::ReportSummary: return kTitleSummary;
    case BandKind::Child: return kChildBand;
    case BandKind::Overlay: return kOtherBand;
    // The data bands have no cases of their own: isDataBand() gathers them, whatever their level.
    // A band that has no case and is no data band becomes kOtherBand, the same as an overlay.
    default: return band.isDataBand() ? kDataBand : kOtherBand;
    }
    // Highlight objects are known by their exact class name, compared with case. They are what the
    // ApplyFont, ApplyFill and ApplyFrame rows are for, and they share the Condition row with the
    // group header.
    if (cls == QLatin1String("TfrxHighlight")) return kHighlightObject;
    if (queryKindOf(cls) != QueryKind::NotAQuery) return kQuery;
    // What is left is told apart by its scope in the property table. An object of kOther gets just
    // the Name row from the catalogue, plus the applied properties of its scope that the catalogue
    // does not list.
    switch (propertyScopeOf(c)) {
    case PropertyScope::Page: return kPage;
    case PropertyScope::Report: return kReport;
    default: return kOther;
    }
}

// The editor, section and kinds of a property of the table. An editor of its own kind for a
// property the table lists for more than one scope follows from the object (Stretched).
struct Entry {
    // The property's name as the property table spells it. entryOf looks it up without regard to
    // case.
    const char* attribute;
    // The usual editor. editorOf is the one to ask for a given object, because it replaces this
    // value for a gradient's Style, a query's Filter and a page's ColumnWidth.
    EditorKind editor;
    // Has to be one of the names in kSections, letter for letter. Any other text is ranked with
    // "Other" by sectionRank, so its rows would sort among the last ones.
    const char* section;
    // The kinds that show this row, as a mask. With 0 the row is hidden, but the entry still
    // matters: it keeps inspectorRows from showing the property as an unlisted one. Color is the
    // exception, as inspectorRows shows it by a rule of its own.
    unsigned kinds;
    // May be null, and the row then has an empty hint. Where kinds share an entry the text serves
    // them together, unless inspectorRows replaces it, as it does for a query's Filter.
    const char* hint;
    // Shown only on an object that stores it (an older spelling of another row's property).
    bool onlyStored = false;
};

// Sections in the order they show.
const char* const kSections[] = {"Report", "Object", "Data", "Paper", "Margins", "Text layout", "Display format", "Highlight", "Position",
                                 "Font", "Frame and fill", "Printing", "Columns", "Cross-tab", "Bar code", "Other"};

// Kinds 0: a property edited with another one (no row of its own).
const Entry kEntries[] = {
    {"Name", EditorKind::Text, "Object", kAll, "The name scripts and aggregates use; unique in the report."},
    {"Visible", EditorKind::Flag, "Object", kViews | kBands | kPage, "Printed at all."},
    {"Left", EditorKind::Pixels, "Position", kViews, nullptr},
    {"Top", EditorKind::Pixels, "Position", kViews | kBands, nullptr},
    {"Width", EditorKind::Pixels, "Position", kViews, nullptr},
    {"Height", EditorKind::Pixels, "Position", kViews | kBands, nullptr},
    {"DataSet", EditorKind::Dataset, "Data", kDataBand | kDataViews | kReport,
     "The dataset whose rows the band prints, or whose field the object shows (the report's: it prints once for each row)."},
    {"DataSetName", EditorKind::Text, "Data", 0, nullptr},
    // Edited elsewhere: a picture's or the page's back picture's data (from a file), the
    // older spellings of a memo's text (its Text row), a query's SQL and parameters (the query
    // editor), the report's variables.
    {"PropData", EditorKind::Text, "Data", 0, nullptr},
    {"Picture.PropData", EditorKind::Text, "Data", 0, nullptr},
    {"BackPicture.PropData", EditorKind::Text, "Data", 0, nullptr},
    {"Memo.Text", EditorKind::Text, "Data", 0, nullptr},
    {"Memo.UTF8W", EditorKind::Text, "Data", 0, nullptr},
    {"Memo.UTF8", EditorKind::Text, "Data", 0, nullptr},
    {"SQL.Text", EditorKind::Text, "Data", 0, nullptr},
    {"Highlight.Font.Charset", EditorKind::Integer, "Highlight", 0, nullptr},
    {"DataField", EditorKind::Text, "Data", kDataViews, "The field of the dataset the object shows."},
    {"Font.Name", EditorKind::Font, "Font", kTexts | kBarcodes | kBands | kPage, nullptr},
    {"Font.Height", EditorKind::Integer, "Font", 0, nullptr},
    {"Font.Color", EditorKind::Colour, "Font", 0, nullptr},
    {"Font.Style", EditorKind::Integer, "Font", 0, nullptr},
    {"Font.Charset", EditorKind::Integer, "Font", 0, nullptr},
    {"ParentFont", EditorKind::Flag, "Font", kTexts | kBarcodes, "Takes the band's font."},
    {"Frame.Typ", EditorKind::FrameSides, "Frame and fill", kFramed | kBands | kPage, "The sides drawn."},
    {"Frame.Color", EditorKind::Colour, "Frame and fill", kFramed | kLine | kBands | kPage, nullptr},
    {"Frame.Style", EditorKind::Choice, "Frame and fill", kFramed | kLine | kBands | kPage, nullptr},
    {"Frame.Width", EditorKind::Pixels, "Frame and fill", kFramed | kLine | kBands | kPage, nullptr},
    // Each side of the frame on its own, over the frame's width, colour and style.
    {"Frame.LeftLine.Width", EditorKind::Pixels, "Frame and fill", kFramed, nullptr},
    {"Frame.LeftLine.Color", EditorKind::Colour, "Frame and fill", kFramed, nullptr},
    {"Frame.LeftLine.Style", EditorKind::Choice, "Frame and fill", kFramed, nullptr},
    {"Frame.TopLine.Width", EditorKind::Pixels, "Frame and fill", kFramed, nullptr},
    {"Frame.TopLine.Color", EditorKind::Colour, "Frame and fill", kFramed, nullptr},
    {"Frame.TopLine.Style", EditorKind::Choice, "Frame and fill", kFramed, nullptr},
    {"Frame.RightLine.Width", EditorKind::Pixels, "Frame and fill", kFramed, nullptr},
    {"Frame.RightLine.Color", EditorKind::Colour, "Frame and fill", kFramed, nullptr},
    {"Frame.RightLine.Style", EditorKind::Choice, "Frame and fill", kFramed, nullptr},
    {"Frame.BottomLine.Width", EditorKind::Pixels, "Frame and fill", kFramed, nullptr},
    {"Frame.BottomLine.Color", EditorKind::Colour, "Frame and fill", kFramed, nullptr},
    {"Frame.BottomLine.Style", EditorKind::Choice, "Frame and fill", kFramed, nullptr},
    {"Color", EditorKind::Colour, "Frame and fill", 0, nullptr},   // the older fill: shown when stored
    {"Fill.BackColor", EditorKind::Colour, "Frame and fill", kFramed | kBands, "The background."},
    {"FillType", EditorKind::Choice, "Frame and fill", kFilled, nullptr},
    {"Fill.Style", EditorKind::Choice, "Frame and fill", kMemo | kBands, "A plain, empty or hatched background."},
    {"BrushStyle", EditorKind::Choice, "Frame and fill", kMemo, "The background's style, as older layouts store it.", true},
    {"Fill.ForeColor", EditorKind::Colour, "Frame and fill", kMemo | kBands, "The lines of a hatched background."},
    {"Fill.StartColor", EditorKind::Colour, "Frame and fill", kFilled, "A gradient's first colour."},
    {"Fill.EndColor", EditorKind::Colour, "Frame and fill", kFilled, "A gradient's last colour."},
    {"Fill.GradientStyle", EditorKind::Choice, "Frame and fill", kFilled, nullptr},
    {"Fill.Color", EditorKind::Colour, "Frame and fill", kFilled, "A glass fill's colour."},
    {"Fill.Blend", EditorKind::Number, "Frame and fill", kFilled, "How much lighter a glass fill's glossy half is, from 0 to 1."},
    {"Fill.Orientation", EditorKind::Choice, "Frame and fill", kFilled, nullptr},
    {"Fill.Hatch", EditorKind::Flag, "Frame and fill", kFilled, "Diagonal lines over a glass fill."},
    {"FillGap.Left", EditorKind::Pixels, "Frame and fill", kBands, "Space left free of the fill inside the frame."},
    {"FillGap.Top", EditorKind::Pixels, "Frame and fill", kBands, nullptr},
    {"FillGap.Right", EditorKind::Pixels, "Frame and fill", kBands, nullptr},
    {"FillGap.Bottom", EditorKind::Pixels, "Frame and fill", kBands, nullptr},
    {"Stretched", EditorKind::Flag, "Printing", kBands | kPicture, nullptr},
    {"Text", EditorKind::LongText, "Data", kMemo | kBarcodes, "Text with [expressions] in brackets."},
    {"HAlign", EditorKind::Choice, "Text layout", kMemo, nullptr},
    {"VAlign", EditorKind::Choice, "Text layout", kMemo, nullptr},
    {"GapX", EditorKind::Pixels, "Text layout", kMemo, "Space between the frame and the text, across."},
    {"GapY", EditorKind::Pixels, "Text layout", kMemo, "Space between the frame and the text, down."},
    {"WordWrap", EditorKind::Flag, "Text layout", kMemo, nullptr},
    {"Clipped", EditorKind::Flag, "Text layout", kMemo, "Text outside the object is cut."},
    {"Rotation", EditorKind::Degrees, "Text layout", kMemo, "Turns the text counterclockwise."},
    {"LineSpacing", EditorKind::Pixels, "Text layout", kMemo, nullptr},
    {"ParagraphGap", EditorKind::Pixels, "Text layout", kMemo, "How far the first line of each paragraph is set in."},
    {"Underlines", EditorKind::Flag, "Text layout", kMemo, "A rule under each line of text, across the box."},
    {"CharSpacing", EditorKind::Pixels, "Text layout", kMemo, "Space added between the characters."},
    {"WordBreak", EditorKind::Flag, "Text layout", kMemo, "A word too long for a line is broken."},
    {"AutoWidth", EditorKind::Flag, "Text layout", kMemo, "As wide as its text, from its left edge."},
    {"TruncOutboundText", EditorKind::Flag, "Text layout", kMemo, "Text below the object's bottom is left out."},
    {"RTLReading", EditorKind::Flag, "Text layout", kMemo, "Right to left."},
    {"FlowTo", EditorKind::Choice, "Text layout", kMemo, "The memo the text goes on in when this one is full."},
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
    {"Align", EditorKind::Choice, "Position", kViews, "Where the object stays in its band as the band grows."},
    {"SuppressRepeated", EditorKind::Flag, "Printing", kMemo, "A value the memo printed just before on the page is left out."},
    {"Visibility", EditorKind::Outputs, "Printing", kViews, "Where the object shows: preview, exported files, printer."},
    {"Printable", EditorKind::Flag, "Printing", kViews, "Printed on paper (else only shown and exported)."},
    {"FontStyle", EditorKind::Integer, "Font", kMemo | kLine | kPage, "The dot-matrix printer's styles."},   // dot-matrix objects only
    {"Style", EditorKind::Text, "Text layout", kMemo | kGradient, "A named style of the report."},   // a gradient's: its direction
    {"Diagonal", EditorKind::Flag, "Object", kLine, nullptr},
    {"Shape", EditorKind::Choice, "Object", kShape, nullptr},
    {"Curve", EditorKind::Integer, "Object", kShape, nullptr},
    {"Expression", EditorKind::Expression, "Data", kBarcodes | kCheck, "The expression giving the value."},
    {"BarType", EditorKind::Choice, "Object", kBarcodes, nullptr},
    {"Zoom", EditorKind::Number, "Object", kBarcodes, nullptr},
    {"ShowText", EditorKind::Flag, "Object", kBarcodes, nullptr},
    {"AutoSize", EditorKind::Flag, "Object", kBarcodes, nullptr},
    {"WideBarRatio", EditorKind::Number, "Bar code", kBarcode, nullptr},
    {"CalcCheckSum", EditorKind::Flag, "Bar code", kBarcode, "Adds the check character where the kind makes it optional."},
    {"ColorBar", EditorKind::Colour, "Bar code", kBarcodes, "The bars' colour."},
    {"HexData", EditorKind::Text, "Bar code", kBarcodes, "The text as UTF-16 in hex digits, in place of Text."},
    {"FontScaled", EditorKind::Flag, "Bar code", kCode2D, "The text no wider than the symbol."},
    {"BarProperties.ErrorLevels", EditorKind::Choice, "Bar code", kCode2D, nullptr},
    {"BarProperties.Encoding", EditorKind::Choice, "Bar code", kCode2D, nullptr},
    {"BarProperties.QuietZone", EditorKind::Integer, "Bar code", kCode2D, "The free margin round the symbol, in modules."},
    {"QuietZone", EditorKind::Integer, "Bar code", kCode2D, nullptr, true},
    {"BarProperties.PixelSize", EditorKind::Integer, "Bar code", kCode2D, "The side of a module in pixels."},
    {"CodeParams.Margin", EditorKind::Integer, "Bar code", kCode2D, "The free margin round the symbol, in modules."},
    {"CodeParams.PixelSize", EditorKind::Integer, "Bar code", kCode2D, "The side of a module in pixels."},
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
    {"DownThenAcross", EditorKind::Flag, "Cross-tab", kCross, "A grid too wide for the page goes on below before across."},
    {"RepeatHeaders", EditorKind::Flag, "Cross-tab", kCross, "Each part of a split grid repeats its headers."},
    {"JoinEqualCells", EditorKind::Flag, "Cross-tab", kCross, "Equal headers side by side are joined."},
    {"AddHeight", EditorKind::Pixels, "Cross-tab", kCross, "Added to each cell's height."},
    {"AddWidth", EditorKind::Pixels, "Cross-tab", kCross, "Added to each cell's width."},
    {"NextCross", EditorKind::Choice, "Cross-tab", kCross, "The cross-tab printed beside this one."},
    {"NextCrossGap", EditorKind::Pixels, "Cross-tab", kCross, "The space before the next cross-tab."},
    {"KeepAspectRatio", EditorKind::Flag, "Object", kPicture, nullptr},
    {"Center", EditorKind::Flag, "Object", kPicture, nullptr},
    {"FileLink", EditorKind::FileLink, "Data", kPicture, "An image file read when the report is prepared (an expression in [brackets] may name it)."},
    {"Transparent", EditorKind::Flag, "Object", kPicture, "Pixels of the transparent colour show what lies under the picture."},
    {"TransparentColor", EditorKind::Colour, "Object", kPicture, nullptr},
    {"PrintOnParent", EditorKind::Flag, "Printing", kSubreport, "Prints inside its object on the parent band."},
    {"Filter", EditorKind::Expression, "Data", kDataBand | kQuery, "Only the rows for which this expression is true print."},
    {"Filtered", EditorKind::Flag, "Data", kQuery, "The query's Filter applies."},
    {"UserName", EditorKind::Text, "Object", kQuery, "The name expressions use for the query."},
    {"Master", EditorKind::Choice, "Data", kQuery, "The query whose current row gives this one's parameters."},
    {"FieldAliases.Text", EditorKind::FieldList, "Data", kQuery, "FIELD=Alias: the names expressions use for the query's fields, separated by commas."},
    {"Condition", EditorKind::Expression, "Data", kGroupHeader | kHighlightObject, "A new group starts where the value of this expression changes (a field, such as <Orders.\"City\">)."},
    {"RowCount", EditorKind::Integer, "Data", kDataBand, "Without a dataset: the band prints this many times."},
    {"ToNRows", EditorKind::Integer, "Data", kDataBand, "Blank rows printed after the last one, as ToNRowsMode counts them."},
    {"ToNRowsMode", EditorKind::Choice, "Data", kDataBand, nullptr},
    {"FooterAfterEach", EditorKind::Flag, "Printing", kDataBand, "The footer closes each row instead of the band."},
    {"HideIfSingleDataRecord", EditorKind::Flag, "Printing", kHeaderFooter | kGroupFooter, "Not printed after a single row."},
    {"Vertical", EditorKind::Flag, "Printing", kBands & ~kChildBand, "Prints across the page, column by column."},
    {"AllowMirrorMode", EditorKind::Flag, "Printing", kBands, "Mirrored on even pages with the page's mirror mode."},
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
    {"Highlight.Font.Name", EditorKind::Font, "Highlight", kMemo, "The font while the condition holds (with Apply font)."},
    {"Highlight.Font.Height", EditorKind::Integer, "Highlight", 0, nullptr},
    {"Highlight.Font.Color", EditorKind::Colour, "Highlight", 0, nullptr},
    {"Highlight.Font.Style", EditorKind::Integer, "Highlight", 0, nullptr},
    {"Highlight.Font.Charset", EditorKind::Integer, "Highlight", 0, nullptr},
    {"Highlight.ApplyFill", EditorKind::Flag, "Highlight", kMemo, nullptr},
    {"Highlight.Color", EditorKind::Colour, "Highlight", kMemo, nullptr},
    {"Highlight.FillType", EditorKind::Choice, "Highlight", kMemo, nullptr},
    {"Highlight.Fill.BackColor", EditorKind::Colour, "Highlight", kMemo, nullptr},
    {"Highlight.ApplyFrame", EditorKind::Flag, "Highlight", kMemo, nullptr},
    {"Highlight.Frame.Typ", EditorKind::FrameSides, "Highlight", kMemo, nullptr},
    {"Highlight.Frame.Color", EditorKind::Colour, "Highlight", kMemo, nullptr},
    {"Highlight.Frame.Style", EditorKind::Choice, "Highlight", kMemo, nullptr},
    {"Highlight.Frame.Width", EditorKind::Pixels, "Highlight", kMemo, nullptr},
    // A highlight's own sides: shown where a layout stores them.
    {"Highlight.Frame.LeftLine.Width", EditorKind::Pixels, "Highlight", kMemo, nullptr, true},
    {"Highlight.Frame.LeftLine.Color", EditorKind::Colour, "Highlight", kMemo, nullptr, true},
    {"Highlight.Frame.LeftLine.Style", EditorKind::Choice, "Highlight", kMemo, nullptr, true},
    {"Highlight.Frame.TopLine.Width", EditorKind::Pixels, "Highlight", kMemo, nullptr, true},
    {"Highlight.Frame.TopLine.Color", EditorKind::Colour, "Highlight", kMemo, nullptr, true},
    {"Highlight.Frame.TopLine.Style", EditorKind::Choice, "Highlight", kMemo, nullptr, true},
    {"Highlight.Frame.RightLine.Width", EditorKind::Pixels, "Highlight", kMemo, nullptr, true},
    {"Highlight.Frame.RightLine.Color", EditorKind::Colour, "Highlight", kMemo, nullptr, true},
    {"Highlight.Frame.RightLine.Style", EditorKind::Choice, "Highlight", kMemo, nullptr, true},
    {"Highlight.Frame.BottomLine.Width", EditorKind::Pixels, "Highlight", kMemo, nullptr, true},
    {"Highlight.Frame.BottomLine.Color", EditorKind::Colour, "Highlight", kMemo, nullptr, true},
    {"Highlight.Frame.BottomLine.Style", EditorKind::Choice, "Highlight", kMemo, nullptr, true},
    {"Highlight.Fill.StartColor", EditorKind::Colour, "Highlight", kMemo, nullptr},
    {"Highlight.Fill.EndColor", EditorKind::Colour, "Highlight", kMemo, nullptr},
    {"Highlight.Fill.GradientStyle", EditorKind::Choice, "Highlight", kMemo, nullptr},
    {"Highlight.Fill.Color", EditorKind::Colour, "Highlight", kMemo, nullptr},
    {"Highlight.Fill.Blend", EditorKind::Number, "Highlight", kMemo, nullptr},
    {"Highlight.Fill.Orientation", EditorKind::Choice, "Highlight", kMemo, nullptr},
    {"Highlight.Fill.Hatch", EditorKind::Flag, "Highlight", kMemo, nullptr},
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
    {"ResetPageNumbers", EditorKind::Flag, "Printing", kPage | kGroupHeader, "Page numbers start again from 1 (a group's: at each group)."},
    {"PrintOnPreviousPage", EditorKind::Flag, "Printing", kPage, nullptr},
    {"PrintIfEmpty", EditorKind::Flag, "Printing", kPage, "Printed also when its data bands have no rows."},
    {"EndlessHeight", EditorKind::Flag, "Paper", kPage, "As high as its content: one page."},
    {"EndlessWidth", EditorKind::Flag, "Paper", kPage, "As wide as its content."},
    {"MirrorMargins", EditorKind::Flag, "Margins", kPage, "Even pages have the left and right margins the other way round."},
    {"MirrorMode", EditorKind::Choice, "Margins", kPage, nullptr},
    {"BackPicturePrintable", EditorKind::Flag, "Printing", kPage, "The back picture prints (else it only shows)."},
    {"ColumnPositions.Text", EditorKind::FieldList, "Columns", kPage, "Where each column starts, in mm, separated by commas."},
    // the report's own
    {"ReportOptions.Name", EditorKind::Text, "Report", kReport, "The title of the documents made from it."},
    {"ReportOptions.Author", EditorKind::Text, "Report", kReport, "The author of the documents made from it."},
    {"EngineOptions.DoublePass", EditorKind::Flag, "Report", kReport, "Prepared twice, so that the total of pages is known."},
    {"EngineOptions.PrintIfEmpty", EditorKind::Flag, "Report", kReport, "Printed also when its data have no rows."},
    {"ScriptText.Text", EditorKind::Lines, "Report", kReport, "The report's script."},
};

// A memo's highlight, a condition and what it changes while the condition holds: rows shown
// also where the property table does not list them.
const InspectorRow kHighlight[] = {
    {u"Highlight.Condition"_s, {}, {}, false, false, EditorKind::Expression, u"Highlight"_s, {},
     u"While this expression is true the memo takes the values below."_s},
    {u"Highlight.Font.Name"_s, u"Arial"_s, {}, false, false, EditorKind::Font, u"Highlight"_s, {},
     u"The font while the condition holds (with Apply font)."_s},
    {u"Highlight.Color"_s, u"536870911"_s, {}, false, false, EditorKind::Colour, u"Highlight"_s, {}, {}},
};

// Gives the values an attribute may take, each as the text that is stored and the words that are
// shown. It knows nothing of the object, so choicesFor settles the cases that depend on it first.
// Names are compared with case here, unlike in entryOf, and an attribute without a list gives an
// empty one.
QList<ChoiceValue> choicesOf(const QString& attribute) {
    // Built once, at the first call, and shared by later calls. The lists keep the order written
    // here, though the order of the attributes themselves means nothing in a hash. BarType2D is no
    // attribute but a key that choicesFor asks for in place of BarType on a 2D code.
    static const QHash<QString, QList<ChoiceValue>> choices = {
        {u"HAlign"_s, {{u"haLeft"_s, u"Left"_s}, {u"haCenter"_s, u"Centre"_s}, {u"haRight"_s, u"Right"_s}, {u"haBlock"_s, u"Justified"_s}}},
        {u"VAlign"_s, {{u"vaTop"_s, u"Top"_s}, {u"vaCenter"_s, u"Middle"_s}, {u"vaBottom"_s, u"Bottom"_s}}},
        {u"DisplayFormat.Kind"_s, {{u"fkText"_s, u"Text as it is"_s}, {u"fkNumeric"_s, u"Number"_s},
                                    {u"fkDateTime"_s, u"Date and time"_s}, {u"fkBoolean"_s, u"Yes or no"_s}}},
        {u"StretchMode"_s, {{u"smDontStretch"_s, u"Keeps its height"_s}, {u"smActualHeight"_s, u"Grows with its text"_s},
                             {u"smActualHeightMinHeight"_s, u"Grows with its text, never below its height"_s},
                             {u"smMaxHeight"_s, u"Reaches the band's bottom"_s}}},
        {u"ShiftMode"_s, {{u"smAlways"_s, u"Always"_s}, {u"smDontShift"_s, u"Never"_s}, {u"smWhenOverlapped"_s, u"When overlapped"_s}}},
        {u"FillType"_s, {{u"ftBrush"_s, u"Plain colour"_s}, {u"ftGradient"_s, u"Gradient"_s}, {u"ftGlass"_s, u"Glass"_s}}},
        {u"Frame.Style"_s, {{u"fsSolid"_s, u"Solid"_s}, {u"fsDash"_s, u"Dashes"_s}, {u"fsDot"_s, u"Dots"_s},
                             {u"fsDashDot"_s, u"Dash and dot"_s}, {u"fsDashDotDot"_s, u"Dash and two dots"_s}, {u"fsDouble"_s, u"Double"_s},
                             {u"fsAltDot"_s, u"Fine dots"_s}, {u"fsSquare"_s, u"Square dots"_s}}},
        {u"Fill.Style"_s, {{u"bsSolid"_s, u"Plain"_s}, {u"bsClear"_s, u"None"_s}, {u"bsHorizontal"_s, u"Lines across"_s},
                            {u"bsVertical"_s, u"Lines down"_s}, {u"bsFDiagonal"_s, u"Lines falling"_s}, {u"bsBDiagonal"_s, u"Lines rising"_s},
                            {u"bsCross"_s, u"Grid"_s}, {u"bsDiagCross"_s, u"Diagonal grid"_s}}},
        {u"BrushStyle"_s, {{u"bsSolid"_s, u"Plain"_s}, {u"bsClear"_s, u"None"_s}, {u"bsHorizontal"_s, u"Lines across"_s},
                            {u"bsVertical"_s, u"Lines down"_s}, {u"bsFDiagonal"_s, u"Lines falling"_s}, {u"bsBDiagonal"_s, u"Lines rising"_s},
                            {u"bsCross"_s, u"Grid"_s}, {u"bsDiagCross"_s, u"Diagonal grid"_s}}},
        {u"Fill.Orientation"_s, {{u"foVertical"_s, u"Glossy top half"_s}, {u"foHorizontal"_s, u"Glossy left half"_s},
                                  {u"foVerticalMirror"_s, u"Glossy bottom half"_s}, {u"foHorizontalMirror"_s, u"Glossy right half"_s}}},
        {u"Align"_s, {{u"baNone"_s, u"Where it is placed"_s}, {u"baLeft"_s, u"Left"_s}, {u"baRight"_s, u"Right"_s},
                       {u"baCenter"_s, u"Centre"_s}, {u"baWidth"_s, u"The band's width"_s}, {u"baBottom"_s, u"Bottom"_s},
                       {u"baClient"_s, u"The whole band"_s}}},
        {u"ToNRowsMode"_s, {{u"rmCount"_s, u"Up to that many rows in all"_s}, {u"rmAddToCount"_s, u"That many more rows"_s},
                             {u"rmTillPageEnds"_s, u"Until the page is full"_s}}},
        {u"BarProperties.ErrorLevels"_s, {{u"ecL"_s, u"Low (7 %)"_s}, {u"ecM"_s, u"Medium (15 %)"_s}, {u"ecQ"_s, u"Quartile (25 %)"_s},
                                           {u"ecH"_s, u"High (30 %)"_s}}},
        {u"BarProperties.Encoding"_s, {{u"qrAuto"_s, u"UTF-8"_s}, {u"qrUTF8NoBOM"_s, u"UTF-8 without mark"_s},
                                        {u"qrUTF8BOM"_s, u"UTF-8 after a byte order mark"_s}, {u"qrISO88591"_s, u"Latin-1"_s},
                                        {u"qrNumeric"_s, u"Digits"_s}, {u"qrAlphanumeric"_s, u"Letters and digits"_s}}},
        {u"MirrorMode"_s, {{u"0"_s, u"Only the margins"_s}, {u"1"_s, u"The objects too"_s}}},
        {u"Shape"_s, {{u"skRectangle"_s, u"Rectangle"_s}, {u"skRoundRectangle"_s, u"Rounded rectangle"_s}, {u"skEllipse"_s, u"Ellipse"_s},
                       {u"skTriangle"_s, u"Triangle"_s}, {u"skDiamond"_s, u"Diamond"_s}, {u"skDiagonal1"_s, u"Diagonal down"_s},
                       {u"skDiagonal2"_s, u"Diagonal up"_s}}},
        {u"BarType"_s, {{u"bcCode39"_s, u"Code 39"_s}, {u"bcCode39Extended"_s, u"Code 39 extended"_s}, {u"bcCode128"_s, u"Code 128"_s},
                         {u"bcCode128A"_s, u"Code 128 A"_s}, {u"bcCode128B"_s, u"Code 128 B"_s}, {u"bcCode128C"_s, u"Code 128 C"_s},
                         {u"bcCode93"_s, u"Code 93"_s}, {u"bcCode93Extended"_s, u"Code 93 extended"_s}, {u"bcCodeEAN13"_s, u"EAN-13"_s},
                         {u"bcCodeEAN8"_s, u"EAN-8"_s}, {u"bcCodeEAN128"_s, u"EAN-128"_s}, {u"bcCodeEAN128A"_s, u"EAN-128 A"_s},
                         {u"bcCodeEAN128B"_s, u"EAN-128 B"_s}, {u"bcCodeEAN128C"_s, u"EAN-128 C"_s}, {u"bcGS1Code128"_s, u"GS1-128"_s},
                         {u"bcCodeUPC_A"_s, u"UPC-A"_s}, {u"bcCodeUPC_E0"_s, u"UPC-E0"_s}, {u"bcCodeUPC_E1"_s, u"UPC-E1"_s},
                         {u"bcCodeUPC_Supp2"_s, u"UPC 2-digit supplement"_s}, {u"bcCodeUPC_Supp5"_s, u"UPC 5-digit supplement"_s},
                         {u"bcCodeCodabar"_s, u"Codabar"_s}, {u"bcCode_2_5_interleaved"_s, u"2 of 5 interleaved"_s},
                         {u"bcCode_2_5_industrial"_s, u"2 of 5 industrial"_s}, {u"bcCode_2_5_matrix"_s, u"2 of 5 matrix"_s},
                         {u"bcCode_ITF_14"_s, u"ITF-14"_s}, {u"bcCodeMSI"_s, u"MSI"_s}, {u"bcCodePlessey"_s, u"Plessey"_s},
                         {u"bcPharmacode"_s, u"Pharmacode"_s}, {u"bcCodePostNet"_s, u"PostNet"_s},
                         {u"bcCodeUSPSIntelligentMail"_s, u"USPS Intelligent Mail"_s},
                         {u"bcDeutsche_Post_Identcode"_s, u"Deutsche Post Identcode"_s},
                         {u"bcDeutsche_Post_Leitcode"_s, u"Deutsche Post Leitcode"_s}}},
        {u"BarType2D"_s, {{u"bcCodeQR"_s, u"QR code"_s}, {u"bcCodeMicroQR"_s, u"Micro QR code"_s}, {u"bcCodeDataMatrix"_s, u"Data Matrix"_s},
                           {u"bcGS1DataMatrix"_s, u"GS1 Data Matrix"_s}, {u"bcCodePDF417"_s, u"PDF417"_s}, {u"bcCodeAztec"_s, u"Aztec"_s}}},
        {u"CheckStyle"_s, {{u"csCheck"_s, u"Check mark"_s}, {u"csCross"_s, u"Cross"_s}, {u"csPlus"_s, u"Plus"_s},
                            {u"csLineCross"_s, u"Cross in lines"_s}, {u"csMinus"_s, u"Minus"_s}}},
        {u"UncheckStyle"_s, {{u"usEmpty"_s, u"Empty"_s}, {u"usCross"_s, u"Cross"_s}, {u"usLineCross"_s, u"Cross in lines"_s},
                              {u"usMinus"_s, u"Minus"_s}}},
        {u"Orientation"_s, {{u"poPortrait"_s, u"Portrait"_s}, {u"poLandscape"_s, u"Landscape"_s}}},
    };
    // A key used inside this catalogue, not a property with an entry. Two attributes lead to it:
    // Fill.GradientStyle, below, and the Style of a gradient object, through choicesFor.
    if (attribute == u"Gradient.Style") {
        return {{u"gsHorizontal"_s, u"Across"_s}, {u"gsVertical"_s, u"Down"_s}, {u"gsHorizCenter"_s, u"From the middle across"_s},
                {u"gsVertCenter"_s, u"From the middle down"_s}, {u"gsElliptic"_s, u"From the centre, round"_s},
                {u"gsRectangle"_s, u"From the centre, square"_s}};
    }
    // The sides of a frame, a highlight's frame and fill: as the frame's and the fill's own.
    static const QRegularExpression sameAs(QStringLiteral("^(?:Highlight\\.)?(?:Frame\\.\\w+Line\\.)?(.*)$"));
    // Takes the prefix off and asks again with the rest. Highlight.FillType becomes FillType.
    // Highlight.Frame.LeftLine.Style leaves only Style, which has no list, so names under a frame
    // are sent to Frame.Style instead. The recursion ends because Frame.Style and the bare names
    // have no prefix to lose: there the captured text equals the attribute and the code goes on
    // below.
    if (const QString base = sameAs.match(attribute).captured(1); base != attribute)
        return choicesOf(attribute.startsWith(u"Frame.") || attribute.startsWith(u"Highlight.Frame.") ? u"Frame.Style"_s : base);
    // Comes after the prefix is removed, so Highlight.Fill.GradientStyle arrives here too, on the
    // second call, as Fill.GradientStyle.
    if (attribute == u"Fill.GradientStyle") return choicesOf(u"Gradient.Style"_s);
    // Built from papers(), so a paper added there is offered here without another change. The
    // stored text is the paper's number and the shown one its name: A4 gives "9" and "A4".
    if (attribute == u"PaperSize") {
        QList<ChoiceValue> out;
        for (const Paper& p : papers()) out << ChoiceValue{QString::number(p.size), QString::fromLatin1(p.words)};
        return out;
    }
    // An attribute that is not in the hash gives an empty list, not an error. A new entry with a
    // Choice editor therefore needs a list here or a case in choicesFor, or its row has nothing to
    // choose.
    return choices.value(attribute);
}

// Finds the catalogue's entry for an attribute without regard to case, or null where the catalogue
// has none. The pointer goes into kEntries itself, and inspectorRows relies on that when it
// subtracts the start of the table to get the entry's position.
const Entry* entryOf(const QString& attribute) {
    // The index is filled on the first call only. It can hold plain pointers because kEntries is a
    // constant table that lives as long as the program.
    static const QHash<QString, const Entry*> byName = [] {
        QHash<QString, const Entry*> h;
        // Inserting a name again replaces the earlier pointer. Of two entries with the same name
        // the later one is found, and its position is the one that counts for the order of the
        // rows.
        for (const Entry& e : kEntries) h.insert(QString::fromLatin1(e.attribute).toLower(), &e);
        return h;
    }();
    // A name that is not listed gives a null pointer, the default value of the hash's type.
    // Callers must test for it.
    return byName.value(attribute.toLower());
}

// The place of a section in kSections, which is the order the inspector shows: "Report" gives 0,
// "Object" 1 and "Position" 8. Moving a name in that list moves the whole section.
int sectionRank(const QString& section) {
    for (int i = 0; i < int(std::size(kSections)); ++i)
        if (section == QLatin1String(kSections[i])) return i;
    // An unknown section ranks with the last name in the list, "Other". That name has to stay last
    // for this to hold.
    return int(std::size(kSections)) - 1;
}

// The values a choice offers on this object: a subreport's page among the report's pages, a
// gradient's direction, else the attribute's own list.
QList<ChoiceValue> choicesFor(const Component* c, const QString& attribute) {
    // A subreport refers to its page by name, so the name is both the stored value and the shown
    // text. An object that belongs to no layout gets an empty list.
    if (kindOf(c) == kSubreport && attribute == u"Page") {
        QList<ChoiceValue> out;
        if (c->layout())
            for (const ReportPage& p : c->layout()->pages()) out << ChoiceValue{p.name(), p.name()};
        return out;
    }
    // Style and BarType mean something else on these kinds than on a memo or a linear bar code, so
    // they are sent to other keys before the general lookup at the end can see the plain name.
    if (kindOf(c) == kGradient && attribute == u"Style") return choicesOf(u"Gradient.Style"_s);
    if (kindOf(c) == kCode2D && attribute == u"BarType") return choicesOf(u"BarType2D"_s);
    // Another object of the report: the memo the text flows on in, the cross-tab printed beside,
    // the master query; or none.
    const auto others = [c](auto wanted) {
        // The list starts with an empty value shown as "(none)", so a link can be taken away
        // again. It is there even when the object has no layout or no other object fits.
        QList<ChoiceValue> out{{QString(), u"(none)"_s}};
        // Goes through the objects of the whole layout, not just those on the same page or band.
        // The object itself is left out, so it cannot be chosen as its own target.
        if (c->layout())
            for (Component* o : c->layout()->allObjects())
                if (o != c && wanted(o)) out << ChoiceValue{o->name(), o->name()};
        return out;
    };
    // Asks for ViewKind::Memo and not for kMemo, so system memos, which kindOf counts as memos,
    // are not offered as a place for the text to go on.
    if (attribute == u"FlowTo") return others([](const Component* o) { return viewKindOf(o->className()) == ViewKind::Memo; });
    if (attribute == u"NextCross") return others([](const Component* o) { return viewKindOf(o->className()) == ViewKind::CrossTab; });
    // Any kind of query can be the master of another; what is excluded is the query being edited.
    if (attribute == u"Master")
        return others([](const Component* o) { return queryKindOf(o->className()) != QueryKind::NotAQuery; });
    // The lists that are the same for any object. This has to come last, after the cases that
    // depend on the object or its layout.
    return choicesOf(attribute);
}

// Properties only some classes of a kind have: a dot-matrix object's printer styles, a QR code
// object's margin and module (other 2D codes store them as BarProperties).
bool ofItsClass(const Component* c, const QString& attribute) {
    // A second filter after the kinds mask, for cases where one kind holds classes with different
    // properties. inspectorRows asks it only about attributes that have an entry, and an attribute
    // not named here passes.
    const QString cls = c->className();
    // A prefix test, since dot-matrix memos, lines and pages are separate classes that share their
    // kinds with the ordinary ones. TfrxDMPPage passes, while TfrxReportPage gets no FontStyle
    // row.
    if (attribute == u"FontStyle") return cls.startsWith(u"TfrxDMP");
    const bool qrObject = cls == u"TfrxQRcode";
    // Together with the next test this splits the 2D codes in two: the QR object shows
    // CodeParams.Margin and CodeParams.PixelSize, the others BarProperties.QuietZone and
    // BarProperties.PixelSize. No object shows both sets, which would put two rows for the same
    // measure side by side.
    if (attribute.startsWith(u"CodeParams.")) return qrObject;
    if (attribute.startsWith(u"BarProperties.") || attribute == u"QuietZone") return !qrObject;
    return true;
}

// A property the table lists but this catalogue does not: its editor follows from its default.
EditorKind editorFromDefault(const QString& def) {
    // The default is the one clue to the type of an unlisted property, so the order is from the
    // narrowest test to the widest. "True" or "false" in any case gives a check box, "12" or "-1"
    // an integer, and a default such as "1.5" or "Arial" plain text.
    if (def.compare(u"True", Qt::CaseInsensitive) == 0 || def.compare(u"False", Qt::CaseInsensitive) == 0) return EditorKind::Flag;
    static const QRegularExpression whole(QStringLiteral("^-?\\d+$"));
    // The pattern is anchored at both ends, so a number with a fraction or a unit does not pass
    // and is edited as text, where nothing of it gets lost.
    if (whole.match(def).hasMatch()) return EditorKind::Integer;
    return EditorKind::Text;
}

}  // namespace

// Number, name, and width and height in millimetres, written upright. The last one has no measures
// of its own, so code that takes a size from this list must not use its zeros as a paper.
// choicesOf offers the papers in this order.
QList<Paper> papers() {
    return {{9, "A4", 210, 297},     {8, "A3", 297, 420},          {11, "A5", 148, 210},        {13, "B5", 182, 257},
            {1, "Letter", 215.9, 279.4}, {5, "Legal", 215.9, 355.6}, {256, "Own size", 0, 0}};
}

// Compares two stored texts by meaning and not by spelling. They count as equal if the texts
// match, if both are numbers of the same value, or if they differ only in case. So "1,50" equals
// "1.5" and "true" equals "True", and neither marks a row as changed.
bool differsFromDefault(const QString& value, const QString& defaultValue) {
    if (value == defaultValue) return false;
    bool okA = false, okB = false;
    // Copies, because replace() changes the string it is called on, and the text comparison at the
    // end needs the originals.
    QString a = value, b = defaultValue;
    const double x = a.replace(u',', u'.').toDouble(&okA), y = b.replace(u',', u'.').toDouble(&okB);
    // Both sides must be numbers for this to decide. The small tolerance absorbs rounding in the
    // conversion: 0.1 and 0.10000000001 count as the same, 0.1 and 0.101 do not.
    if (okA && okB) return std::abs(x - y) > 1e-9;
    // Reached when at least one side is not a number. Ignoring case suits flags and names of
    // values, but it also means that a text changed only in its capitals does not count as
    // different.
    return value.compare(defaultValue, Qt::CaseInsensitive) != 0;
}

// The editor for an attribute on a given object. An unlisted attribute gets one from its default,
// then come three exceptions that depend on the object, then the catalogue's own choice. The
// attribute may come in any case, as the lookup in entryOf and the comparisons here ignore it.
EditorKind editorOf(const Component* c, const QString& attribute) {
    const ObjectProperty* p = objectProperty(c, attribute);
    const Entry* e = entryOf(attribute);
    // Must come before the lines below, which end by reading the entry. An attribute that neither
    // the catalogue nor the property table knows is edited as text.
    if (!e) return p ? editorFromDefault(QLatin1String(p->def)) : EditorKind::Text;
    // A gradient's Style is its direction, not a named style.
    if (kindOf(c) == kGradient && attribute.compare(u"Style", Qt::CaseInsensitive) == 0) return EditorKind::Choice;
    // A query's filter is a condition on its own fields (city = 'Graz'), not a report expression.
    if (kindOf(c) == kQuery && attribute.compare(u"Filter", Qt::CaseInsensitive) == 0) return EditorKind::Text;
    // The page's column width is in mm like its paper; a band's in pixels like its place.
    if (propertyScopeOf(c) == PropertyScope::Page && attribute.compare(u"ColumnWidth", Qt::CaseInsensitive) == 0) return EditorKind::Millimetres;
    // The entry's kinds are not looked at here, so an attribute gets its editor even on an object
    // that would show no row for it.
    return e->editor;
}

// Builds the inspector's rows in three steps: it picks the properties that suit the object from
// the property table, adds the highlight rows of a memo where the table lacks them, and sorts the
// result by section. Each row leaves with its value, whether it is stored, whether it differs from
// the default, and its choices.
QList<InspectorRow> inspectorRows(const Component* c) {
    QList<InspectorRow> rows;
    // No object gives no rows. The test has to stand before kindOf, which reads the object's class
    // at once.
    if (!c) return rows;
    const unsigned kind = kindOf(c);
    // Kind and scope are two separate filters: the scope picks lines of the property table, the
    // kind picks entries of this catalogue.
    const PropertyScope scope = propertyScopeOf(c);
    // Names already added, in lower case, so that an attribute spelled with other capitals does
    // not get a second row.
    QSet<QString> seen;
    // Completes a row from the object and appends it. The caller fills in the attribute, default,
    // editor, section and hint; this adds what depends on the stored state. The row is taken by
    // value because it is changed here, which also lets the constant rows of kHighlight be passed
    // in.
    auto add = [&](InspectorRow r) {
        // The first row for a name wins, so the order of the calls matters: rows from the property
        // table are added before those of kHighlight.
        if (seen.contains(r.attribute.toLower())) return;
        seen.insert(r.attribute.toLower());
        r.stored = c->has(r.attribute);
        // A property that is not stored shows its default, so the default must be final before add
        // is called.
        r.value = r.stored ? c->attr(r.attribute) : r.defaultValue;
        // Stored and changed are not the same: an object that stores "1,50" where the default is
        // "1.5" has stored set and changed clear.
        r.changed = r.stored && differsFromDefault(r.value, r.defaultValue);
        // These two editors are the ones that pick from a list. For the others the list stays
        // empty, which spares a walk through the layout for rows that would not use it.
        if (r.editor == EditorKind::Choice || r.editor == EditorKind::PaperSize) r.choices = choicesFor(c, r.attribute);
        rows << r;
    };
    for (const ObjectProperty* entry : objectProperties()) {
        const ObjectProperty& p = *entry;
        // Properties of the Object scope are considered for whatever object is shown, and the
        // kinds mask narrows them down. Those of another scope pass only where it is the object's
        // own, so ColumnWidth can be listed for more than one scope with different defaults.
        if (p.scope != PropertyScope::Object && p.scope != scope) continue;
        const QString attribute = QString::fromLatin1(p.attribute);
        // Null for a property that the catalogue does not list; the lines below have to allow for
        // that.
        const Entry* e = entryOf(attribute);
        // One the catalogue does not list shows for its scope when a run applies it, with an
        // editor following its default; one that changes no output (designer settings) has no
        // row: where the object stores it, it is among the stored attributes without an editor.
        bool applies = e ? (e->kinds & kind) != 0 && (!e->onlyStored || c->has(attribute)) && ofItsClass(c, attribute)
                         : p.effect == PropertyEffect::Applied;
        // The older fill shows for an object that stores it instead of Fill.BackColor.
        if (attribute == u"Color" && (kind & (kFramed | kBands)) && c->has(attribute) && !c->has(u"Fill.BackColor"_s)) applies = true;
        // The other half of the rule above: the two fills take turns, so the background has one
        // row. With just Color stored that row is Color; with neither or both stored it is
        // Fill.BackColor, and a stored Color is then left to attributesWithoutRow.
        if (attribute == u"Fill.BackColor" && c->has(u"Color"_s) && !c->has(u"Fill.BackColor"_s)) applies = false;
        if (!applies) continue;
        InspectorRow r;
        r.attribute = attribute;
        r.defaultValue = QString::fromLatin1(p.def);
        // Asks editorOf and not the entry, as the entry may be null and the editor may depend on
        // the object.
        r.editor = editorOf(c, attribute);
        // Unlisted properties are gathered in the last section, where their rank also puts them
        // behind the listed ones.
        r.section = e ? QString::fromLatin1(e->section) : u"Other"_s;
        // Hints are read as UTF-8, unlike the attribute and section names, so they may hold
        // letters outside Latin-1.
        if (e && e->hint) r.hint = QString::fromUtf8(e->hint);
        // The Filter entry is shared with data bands, and its hint speaks of a report expression.
        // A query filters on its own fields and only while Filtered is set, so the text is
        // replaced.
        if (kind == kQuery && attribute == u"Filter")
            r.hint = u"While Filtered: only the rows for which this condition on the query's fields holds (city = 'Graz')."_s;
        // The Style entry describes a memo's named style. On a gradient the property is a
        // direction, so default, section and hint are replaced here, before add is called: add
        // takes the shown value from this default and compares a stored one with it.
        if (kind == kGradient && attribute == u"Style") {
            r.defaultValue = u"gsHorizontal"_s;
            r.section = u"Object"_s;
            r.hint = u"The direction the colour changes in."_s;
        }
        add(r);
    }
    // kHighlight fills gaps only. Where the property table has already given a row for one of
    // these attributes, add drops this one, and the table's default stands.
    if (kind & kMemo)
        for (const InspectorRow& h : kHighlight) add(h);
    // By section, within one in the catalogue's order (properties it does not list after, in
    // the table's order).
    auto rank = [](const InspectorRow& r) {
        // The entry is looked up again by name, so the rows from kHighlight get the same places as
        // if they had come from the property table.
        const Entry* e = entryOf(r.attribute);
        // A pair compares its first part first: section, then position in kEntries. Visible gives
        // (1, 1) and Left (8, 2), so Visible comes first. An unlisted property gets the size of
        // the table, one more than the last position, and so follows the listed ones of its
        // section.
        return std::make_pair(sectionRank(r.section), e ? int(e - kEntries) : int(std::size(kEntries)));
    };
    // The sort has to be stable: unlisted properties share one rank, and only a stable sort leaves
    // them in the order in which they were added.
    std::stable_sort(rows.begin(), rows.end(), [&](const InspectorRow& a, const InspectorRow& b) { return rank(a) < rank(b); });
    return rows;
}

// Lists what the object stores but the given rows do not let the user edit. It gathers the names
// the rows cover, with those edited through another row, and returns the stored attributes that
// remain. The rows should be those of inspectorRows for the same object, or attributes would be
// reported wrongly.
QStringList attributesWithoutRow(const Component* c, const QList<InspectorRow>& rows) {
    QStringList out;
    if (!c) return out;
    QSet<QString> covered;
    for (const InspectorRow& r : rows) {
        // Names are kept in lower case, and the stored ones are lowered before the lookup, so a
        // layout that spells an attribute differently still matches its row.
        covered.insert(r.attribute.toLower());
        // Edited with their row: the font's parts, the dataset's name, the older memo text.
        if (r.editor == EditorKind::Font) {
            // "Font.Name" or "Highlight.Font.Name": the other parts under the same prefix.
            const QString prefix = r.attribute.chopped(4).toLower();
            // The prefix is the row's name less its last four letters, "Name":
            // "Highlight.Font.Name" gives "highlight.font." and so covers "highlight.font.height"
            // and the rest. A row with a Font editor must therefore have an attribute that ends in
            // "Name".
            for (const char* part : {"height", "color", "style", "charset"}) covered.insert(prefix + QString::fromLatin1(part));
        }
        // DataSetName has an entry with no kinds and so no row of its own. It counts as covered
        // only when the object has a DataSet row.
        if (r.editor == EditorKind::Dataset) covered.insert(u"datasetname"_s);
        // The older spellings hold the same text as the Text row, which is why they are not
        // reported beside it. This applies to views only; on another object that has such a row
        // they would still be listed.
        if (r.attribute == u"Text" && viewKindOf(c->className()) != ViewKind::NotAView)
            for (const char* old : {"memo.utf8w", "memo.utf8", "memo.text"}) covered.insert(QString::fromLatin1(old));
    }
    // Goes through the attributes in the object's own order and returns them in their stored
    // spelling, not in the lower case used for the comparison.
    for (int i = 0; i < c->attrCount(); ++i)
        if (!covered.contains(c->attrName(i).toLower())) out << c->attrName(i);
    return out;
}

// Turns a class name into words for the user by taking off the common prefix and ending and
// splitting it at the capitals: "TfrxMemoView" becomes "memo". Since it works on the name alone, a
// class unknown to the catalogue gets a readable name too.
QString objectKindWords(const Component* c) {
    if (!c) return {};
    const QString cls = c->className();
    // A class without the prefix is kept whole and goes through the same steps.
    QString base = cls.startsWith(u"Tfrx") ? cls.mid(4) : cls;
    // The length test keeps a class whose name is just "View" from ending up with no name at all.
    if (base.endsWith(u"View") && base.size() > 4) base.chop(4);
    // The two pages have fixed words, because the splitting below would not give them: "DMPPage"
    // has its capitals in one run and would come out as "dmppage".
    if (base == u"ReportPage") return u"report page"_s;
    if (base == u"DMPPage") return u"dot-matrix page"_s;
    // "GroupHeader" -> "group header", "MasterData" -> "master data band".
    QString words;
    for (qsizetype i = 0; i < base.size(); ++i) {
        // A space goes before a capital only if the letter before it is not one, so a run of
        // capitals stays together, and the first letter gets no space in front of it.
        if (i > 0 && base[i].isUpper() && !base[i - 1].isUpper()) words += u' ';
        words += base[i];
    }
    // Made lower case only after the split, which needs the capitals to find where the words
    // begin.
    words = words.toLower();
    // The space in front makes this match "data" as a separate last word, as in "detail data",
    // which becomes "detail data band". Other bands, such as "group header", keep their words as
    // they are.
    if (words.endsWith(u" data")) words += u" band";
    return words;
}

}  // namespace rpt
