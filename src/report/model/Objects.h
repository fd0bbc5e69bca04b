// Typed views over single components: pages, bands, views and query objects. A view holds a
// pointer into the layout (no copy) and is valid while that component lives. Values absent from
// the file take the defaults the designer leaves unwritten.
#pragma once
#include "Component.h"
#include "PropData.h"
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace rpt {

// ---- small value types ----

struct DatasetLink {
    QString dataSet;       // the owner's component (may be module-qualified: "Form1.dsOrders")
    QString dataSetName;   // the name expressions use
};

struct ReportVariable {
    QString name;
    QString value;         // an expression (e.g. "'text'", "0", "<ds."F">")
    QString category;      // the category entry above it, without its leading blank
};

struct QueryParam {
    QString name;
    QString dataType;      // "ftDate", "ftInteger", ... ("" when unset)
    QString expression;    // evaluated when the query opens, e.g. "<beg_date>"
    QString value;
};

enum FontStyleFlag { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

struct FontSpec {
    QString name = QStringLiteral("Arial");
    int height = -13;        // negative: character height in pixels at 96 dpi
    int color = 0;           // TColor
    int style = 0;           // FontStyleFlag bits
    int charset = 1;
    double pointSize() const { return height < 0 ? -height * 72.0 / 96.0 : height * 72.0 / 96.0; }
};

enum FrameLineFlag { ftLeft = 1, ftRight = 2, ftTop = 4, ftBottom = 8 };

struct FrameLine {
    int color = 0;
    QString style = QStringLiteral("fsSolid");
    double width = 1;
};

struct FrameSpec {
    int typ = 0;                    // FrameLineFlag bits
    FrameLine left, top, right, bottom;
};

// The frame stored under prefix ("" for an object's own, "Highlight." for its highlight's):
// Frame.Typ as a number or as a set of sides, then each side's line over the common one.
FrameSpec frameAt(const Component* c, const QString& prefix);

struct DisplayFormat {
    QString kind = QStringLiteral("fkText");   // fkText, fkNumeric, fkDateTime, fkBoolean
    QString formatStr;
    QString decimalSeparator;
    QString thousandSeparator;
};

// Picture bytes from "Picture.PropData": the graphic class the original wrote ("TPngImage",
// "TBitmap", "TJPEGImage", ...) and the image file bytes.
struct PictureData {
    QString graphicClass;
    QByteArray bytes;
};
// Reads a stored picture: class-name-first ("\x09TPngImage" + data), property-first ("\x04Data",
// the binary marker, a 4-byte length, then the class-name-first form), or plain image bytes (a
// BLOB field holding a PNG) kept as they are.
PictureData pictureFromStream(const QByteArray& stored);

// ---- helpers ----

// Colours are stored as TColor: $00BBGGRR, clNone ($1FFFFFFF), clDefault ($20000000), or one of
// the 31 system colour indexes in the form $800000nn or $FF0000nn (written as a negative
// decimal, or in hex); a layout may also spell any of them by name ("clBtnFace", "cl3DLight").
constexpr qint32 kClNone = 0x1FFFFFFF, kClDefault = 0x20000000;
// clNone and clDefault give an invalid colour (nothing painted); system colours the default
// Windows palette's value.
QColor colorFromTColor(qint64 tcolor);
// The TColor a stored text spells (a number in decimal or hex, or a colour's name); none for a
// text of no colour form the reader knows (such as a value above $FFFFFF that is not negative
// as a 32-bit number). Another negative value is the system colour its low byte names.
std::optional<qint32> tcolorFromText(const QString& stored);
// The system colour index (0-30) of a TColor, or -1 when it is not a system colour.
int systemColourIndex(qint64 tcolor);
QString systemColourName(int index);   // "clBtnFace"; "" for an index that names none
// A colour attribute as the reader takes it: its TColor, or def where it is absent or of no
// known form (the run warns of such a value: valueWarnings in PropertyValues.h).
int colorAt(const Component* c, const QString& attribute, int def);
constexpr double kPixelsPerMm = 96.0 / 25.4;
inline double mmToPixels(double mm) { return mm * kPixelsPerMm; }
inline double pixelsToMm(double px) { return px / kPixelsPerMm; }

// ---- the properties the reader knows ----

// Which objects a property belongs to: every object, views, bands, report pages, the report
// itself, data objects (the data page and its queries, databases and tables), dialog pages and
// their controls, or items of a list element ("Datasets", "Variables", "Styles", "Formats").
// Class entries answer for an object class (or list element) as a whole: their attribute is the
// class name.
enum class PropertyScope { Object, View, Band, Page, Report, Data, Dialog, Item, Class };

// What a run does with a stored property, event or class: applies it (the engine uses it), does
// not apply it yet (the run warns once, naming the object and the property, where a layout stores
// a value other than the default), or stores something that changes no output (designer
// settings, guides, the preview's buttons).
enum class PropertyEffect { Applied, NotApplied, NoEffect };

// One property of the layout's objects as the reader reads it: the attribute that holds it and
// the value it takes where the layout leaves the attribute out (what the designer does not
// write). The typed views below read through this table, and layout scripts read and set the
// properties of objects through it.
struct ObjectProperty {
    const char* attribute;
    const char* def;
    PropertyScope scope;
    PropertyEffect effect = PropertyEffect::Applied;
};
// The reader's entry for an attribute (any case) of component c; null when it knows none.
const ObjectProperty* objectProperty(const Component* c, const QString& attribute);

// The table's answer for an attribute component c stores (an entry of c's own scope before one
// for every object), or for a class (className as the attribute of a Class entry); null when the
// table does not answer it.
const ObjectProperty* propertyAnswer(const Component* c, const QString& attribute);
const ObjectProperty* classAnswer(const QString& className);
// The nearest of c and its ancestors whose class the table answers as not applied (or null):
// what such an object stores is answered by its class.
const Component* notAppliedClassAround(const Component* c);
// True when a stored value is the entry's default ("0" and "[]" are both an empty set).
bool isDefaultValue(const ObjectProperty& entry, const QString& value);
// What a run says of the layout under root that it does not apply: one warning for each
// property answered "not applied" that objects of one scope store with a value other than the
// default, and for each attribute the table does not answer (per scope), naming the first such
// object, the property and its value; one for each object of a class left out that the engine
// does not warn about itself (it does for views and dialog pages), and one for each class or
// element the table does not know (a view of such a class the engine tells of where it builds
// it). Events are answered by eventAnswer below.
QStringList notAppliedWarnings(const Component* root);
// The name a warning gives an object: its own, else "Report" for the report, else its class.
QString objectLabel(const Component* c);
// A property's value: the attribute as stored, else the table's default (numbers with "," or
// ".", truth values as the reader takes them).
QString propertyText(const Component* c, const char* attribute);
double propertyNumber(const Component* c, const char* attribute);
int propertyInt(const Component* c, const char* attribute);
int colorProperty(const Component* c, const char* attribute);   // through colorAt
const char* knownPropertyDefault(const Component* c, const char* attribute);
bool propertyFlag(const Component* c, const char* attribute);
// The scope component c's properties are looked up in.
PropertyScope propertyScopeOf(const Component* c);
// Every entry of the table, in order (the designer's inspector lists an object's from them, the
// census of stored layouts reads them).
QList<const ObjectProperty*> objectProperties();

// ---- the events layouts store ----

// An event attribute names a script routine: "On" and a capital letter ("OnBeforePrint").
bool isEventAttribute(const QString& attribute);
// What a report run does with an event stored on c: runs it where the designer's format does,
// leaves it without effect on output (the preview's pointer events: there is no one to click
// in a run), or does not run it (the run warns once, naming the object and the event).
enum class EventAnswer { Runs, NoEffect, NotRun };
EventAnswer eventAnswer(const Component* c, const QString& event);

// ---- wrappers ----

class ObjectRef {
public:
    explicit ObjectRef(Component* c = nullptr) : c_(c) {}
    explicit operator bool() const { return c_ != nullptr; }
    Component* component() const { return c_; }
    QString className() const { return c_->className(); }
    QString name() const { return c_->name(); }
    double left() const { return propertyNumber(c_, "Left"); }
    double top() const { return propertyNumber(c_, "Top"); }
    double width() const { return propertyNumber(c_, "Width"); }
    double height() const { return propertyNumber(c_, "Height"); }
    bool visible() const { return propertyFlag(c_, "Visible"); }
    // Dataset binding (bands, views, cross views).
    QString dataSet() const { return propertyText(c_, "DataSet"); }
    // DataSetName, or for an object that names only its dataset component (DataSet), the name
    // the report's dataset list gives that component.
    QString dataSetName() const;
protected:
    Component* c_;
};

enum class BandKind {
    NotABand, ReportTitle, ReportSummary, PageHeader, PageFooter, ColumnHeader, ColumnFooter,
    Header, Footer, MasterData, DetailData, SubdetailData, DataBand4, DataBand5, DataBand6,
    GroupHeader, GroupFooter, Child, Overlay
};
BandKind bandKindOf(const QString& className);
// The class name for a band kind ("" for NotABand).
QString bandClassName(BandKind kind);

enum class ViewKind {
    NotAView, Memo, SysMemo, Line, Shape, Picture, Barcode, Barcode2D, CheckBox, RichText,
    CrossTab, Subreport, Chart, Gradient, Other
};
ViewKind viewKindOf(const QString& className);

enum class QueryKind { NotAQuery, Ado, Dbx, Fib, Ibx, Other };
QueryKind queryKindOf(const QString& className);

class View : public ObjectRef {
public:
    using ObjectRef::ObjectRef;
    ViewKind kind() const { return viewKindOf(c_->className()); }

    // Memo text: "Text", or the older "Memo.UTF8W", "Memo.UTF8", "Memo.Text".
    QString text() const;
    void setText(const QString& text);   // into the attribute the memo already uses
    QString dataField() const { return propertyText(c_, "DataField"); }

    // The font as written, or inherited from the band/page when the object carries none.
    FontSpec font() const;
    FrameSpec frame() const;
    // The background: "Fill.BackColor" or the older "Color"; invalid colour = transparent.
    QColor fillColor() const;
    QString fillType() const { return propertyText(c_, "FillType"); }
    QString hAlign() const { return propertyText(c_, "HAlign"); }
    QString vAlign() const { return propertyText(c_, "VAlign"); }
    // "Formats/item" entries when present (one per [...] part), else "DisplayFormat.*".
    QList<DisplayFormat> displayFormats() const;
    DisplayFormat displayFormat() const;
    bool hideZeros() const { return propertyFlag(c_, "HideZeros"); }
    bool allowExpressions() const { return propertyFlag(c_, "AllowExpressions"); }
    QString expressionDelimiters() const { return propertyText(c_, "ExpressionDelimiters"); }
    QString stretchMode() const { return propertyText(c_, "StretchMode"); }
    bool wordWrap() const { return propertyFlag(c_, "WordWrap"); }
    bool allowHtmlTags() const { return propertyFlag(c_, "AllowHTMLTags"); }
    double gapX() const { return propertyNumber(c_, "GapX"); }
    double gapY() const { return propertyNumber(c_, "GapY"); }
    int rotation() const { return propertyInt(c_, "Rotation"); }
    QString styleName() const { return propertyText(c_, "Style"); }

    // Lines: a diagonal line runs from (left, top) to (left+width, top+height).
    bool diagonal() const { return propertyFlag(c_, "Diagonal"); }
    // Shapes: skRectangle, skRoundRectangle, skEllipse, skTriangle, skDiamond, skDiagonal1/2.
    QString shape() const { return propertyText(c_, "Shape"); }
    // Pictures: the embedded image, empty when none is stored.
    PictureData picture() const;
    void setPicture(const PictureData& picture);
    // Bar codes and check boxes: the expression giving the value ("<ds."F">").
    QString expression() const { return propertyText(c_, "Expression"); }
    // QR code objects (TfrxQRcode) are QR codes whatever they store.
    QString barType() const;
    bool checked() const { return propertyFlag(c_, "Checked"); }
    QString checkStyle() const { return propertyText(c_, "CheckStyle"); }
    // Rich text views: the RTF document kept in the object's property stream, empty when none.
    QByteArray richText() const;
};

class Band : public ObjectRef {
public:
    using ObjectRef::ObjectRef;
    BandKind kind() const { return bandKindOf(c_->className()); }
    bool isDataBand() const;
    QString filter() const { return propertyText(c_, "Filter"); }
    QString condition() const { return propertyText(c_, "Condition"); }   // group header
    int rowCount() const { return propertyInt(c_, "RowCount"); }
    bool startNewPage() const { return propertyFlag(c_, "StartNewPage"); }
    bool keepTogether() const { return propertyFlag(c_, "KeepTogether"); }
    bool keepChild() const { return propertyFlag(c_, "KeepChild"); }
    bool keepFooter() const { return propertyFlag(c_, "KeepFooter"); }
    bool keepHeader() const { return propertyFlag(c_, "KeepHeader"); }
    bool stretched() const { return propertyFlag(c_, "Stretched"); }
    bool allowSplit() const { return propertyFlag(c_, "AllowSplit"); }
    bool printOnFirstPage() const { return propertyFlag(c_, "PrintOnFirstPage"); }
    bool printOnLastPage() const { return propertyFlag(c_, "PrintOnLastPage"); }
    bool reprintOnNewPage() const { return propertyFlag(c_, "ReprintOnNewPage"); }
    bool printIfDetailEmpty() const { return propertyFlag(c_, "PrintIfDetailEmpty"); }
    bool printChildIfInvisible() const { return propertyFlag(c_, "PrintChildIfInvisible"); }
    // Name of the child band printed after this one.
    QString childBand() const { return propertyText(c_, "Child"); }
    int columns() const { return propertyInt(c_, "Columns"); }
    double columnWidth() const { return propertyNumber(c_, "ColumnWidth"); }
    double columnGap() const { return propertyNumber(c_, "ColumnGap"); }
    QString outlineText() const { return propertyText(c_, "OutlineText"); }
    bool resetPageNumbers() const { return propertyFlag(c_, "ResetPageNumbers"); }   // group headers
    QList<View> views() const;
};

class ReportPage : public ObjectRef {
public:
    using ObjectRef::ObjectRef;
    bool isDotMatrix() const;
    double paperWidth() const { return propertyNumber(c_, "PaperWidth"); }    // mm
    double paperHeight() const { return propertyNumber(c_, "PaperHeight"); }  // mm
    int paperSize() const { return propertyInt(c_, "PaperSize"); }           // 9 = A4
    bool landscape() const { return propertyText(c_, "Orientation") == QLatin1String("poLandscape"); }
    double leftMargin() const { return propertyNumber(c_, "LeftMargin"); }
    double rightMargin() const { return propertyNumber(c_, "RightMargin"); }
    double topMargin() const { return propertyNumber(c_, "TopMargin"); }
    double bottomMargin() const { return propertyNumber(c_, "BottomMargin"); }
    int columns() const { return propertyInt(c_, "Columns"); }
    double columnWidth() const { return propertyNumber(c_, "ColumnWidth"); }   // mm
    QStringList columnPositions() const;
    bool titleBeforeHeader() const { return propertyFlag(c_, "TitleBeforeHeader"); }
    bool resetPageNumbers() const { return propertyFlag(c_, "ResetPageNumbers"); }
    bool printOnPreviousPage() const { return propertyFlag(c_, "PrintOnPreviousPage"); }
    // A page whose master data bands have no rows prints nothing unless PrintIfEmpty.
    bool printIfEmpty() const { return propertyFlag(c_, "PrintIfEmpty"); }
    // The page grows down (across) to hold what it prints instead of breaking.
    bool endlessHeight() const { return propertyFlag(c_, "EndlessHeight"); }
    bool endlessWidth() const { return propertyFlag(c_, "EndlessWidth"); }
    // The left and right margins change places on even pages.
    bool mirrorMargins() const { return propertyFlag(c_, "MirrorMargins"); }
    QList<Band> bands() const;
    // Views standing directly on the page, outside any band.
    QList<View> looseViews() const;
};

class Query : public ObjectRef {
public:
    using ObjectRef::ObjectRef;
    QueryKind kind() const { return queryKindOf(c_->className()); }
    QString userName() const { return c_->attr(QStringLiteral("UserName"), c_->name()); }
    QString sql() const { return c_->attr(QStringLiteral("SQL.Text")); }
    void setSql(const QString& sql) { c_->setAttr(QStringLiteral("SQL.Text"), sql); }
    // Master query (detail queries take parameters without Expression from the master's fields).
    QString master() const { return c_->attr(QStringLiteral("Master")); }
    // Parameters, decoded from the "Parameters" list of the PropData stream.
    QList<QueryParam> params() const;
    // Re-encodes the list; items that are unchanged keep their bytes. Raises EReadError when
    // the existing stream cannot be decoded.
    void setParams(const QList<QueryParam>& params);
};

// A plain dataset object (TfrxDBDataset, TfrxUserDataSet ...): Name, UserName, DataSet.
class DbDataset : public ObjectRef {
public:
    using ObjectRef::ObjectRef;
    QString userName() const { return c_->attr(QStringLiteral("UserName"), c_->name()); }
};

// Reads "Name"/"Value"-style attribute items from the list property listName in a PropData
// stream (empty when absent). Each item is the attribute text of one entry.
QList<std::vector<RawAttribute>> propDataItems(const Component* c, const QString& listName);

}  // namespace rpt
