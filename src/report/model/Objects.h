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

namespace rpt {

// ---- small value types ----

struct DatasetLink {
    QString dataSet;       // the owner's component (may be module-qualified: "Form1.frxDB")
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

// "clNone" (0x1FFFFFFF) and "clDefault" give an invalid colour; system colours (negative
// values) map to the usual light-theme colours.
QColor colorFromTColor(qint64 tcolor);
constexpr double kPixelsPerMm = 96.0 / 25.4;
inline double mmToPixels(double mm) { return mm * kPixelsPerMm; }
inline double pixelsToMm(double px) { return px / kPixelsPerMm; }

// ---- wrappers ----

class ObjectRef {
public:
    explicit ObjectRef(Component* c = nullptr) : c_(c) {}
    explicit operator bool() const { return c_ != nullptr; }
    Component* component() const { return c_; }
    QString className() const { return c_->className(); }
    QString name() const { return c_->name(); }
    double left() const { return c_->number(QStringLiteral("Left")); }
    double top() const { return c_->number(QStringLiteral("Top")); }
    double width() const { return c_->number(QStringLiteral("Width")); }
    double height() const { return c_->number(QStringLiteral("Height")); }
    bool visible() const { return c_->boolean(QStringLiteral("Visible"), true); }
    // Dataset binding (bands, views, cross views).
    QString dataSet() const { return c_->attr(QStringLiteral("DataSet")); }
    QString dataSetName() const { return c_->attr(QStringLiteral("DataSetName")); }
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
    QString dataField() const { return c_->attr(QStringLiteral("DataField")); }

    // The font as written, or inherited from the band/page when the object carries none.
    FontSpec font() const;
    FrameSpec frame() const;
    // The background: "Fill.BackColor" or the older "Color"; invalid colour = transparent.
    QColor fillColor() const;
    QString fillType() const { return c_->attr(QStringLiteral("FillType"), QStringLiteral("ftBrush")); }
    QString hAlign() const { return c_->attr(QStringLiteral("HAlign"), QStringLiteral("haLeft")); }
    QString vAlign() const { return c_->attr(QStringLiteral("VAlign"), QStringLiteral("vaTop")); }
    // "Formats/item" entries when present (one per [...] part), else "DisplayFormat.*".
    QList<DisplayFormat> displayFormats() const;
    DisplayFormat displayFormat() const;
    bool hideZeros() const { return c_->boolean(QStringLiteral("HideZeros")); }
    bool allowExpressions() const { return c_->boolean(QStringLiteral("AllowExpressions"), true); }
    QString expressionDelimiters() const { return c_->attr(QStringLiteral("ExpressionDelimiters"), QStringLiteral("[,]")); }
    QString stretchMode() const { return c_->attr(QStringLiteral("StretchMode"), QStringLiteral("smDontStretch")); }
    bool wordWrap() const { return c_->boolean(QStringLiteral("WordWrap"), true); }
    bool allowHtmlTags() const { return c_->boolean(QStringLiteral("AllowHTMLTags")); }
    double gapX() const { return c_->number(QStringLiteral("GapX"), 2); }
    double gapY() const { return c_->number(QStringLiteral("GapY"), 1); }
    int rotation() const { return c_->integer(QStringLiteral("Rotation")); }
    QString styleName() const { return c_->attr(QStringLiteral("Style")); }

    // Lines: a diagonal line runs from (left, top) to (left+width, top+height).
    bool diagonal() const { return c_->boolean(QStringLiteral("Diagonal")); }
    // Shapes: skRectangle, skRoundRectangle, skEllipse, skTriangle, skDiamond, skDiagonal1/2.
    QString shape() const { return c_->attr(QStringLiteral("Shape"), QStringLiteral("skRectangle")); }
    // Pictures: the embedded image, empty when none is stored.
    PictureData picture() const;
    void setPicture(const PictureData& picture);
    // Bar codes and check boxes: the expression giving the value ("<ds."F">").
    QString expression() const { return c_->attr(QStringLiteral("Expression")); }
    QString barType() const { return c_->attr(QStringLiteral("BarType"), QStringLiteral("bcCode39")); }
    bool checked() const { return c_->boolean(QStringLiteral("Checked"), true); }
    QString checkStyle() const { return c_->attr(QStringLiteral("CheckStyle"), QStringLiteral("csCheck")); }
    // Rich text views: the RTF document kept in the object's property stream, empty when none.
    QByteArray richText() const;
};

class Band : public ObjectRef {
public:
    using ObjectRef::ObjectRef;
    BandKind kind() const { return bandKindOf(c_->className()); }
    bool isDataBand() const;
    QString filter() const { return c_->attr(QStringLiteral("Filter")); }
    QString condition() const { return c_->attr(QStringLiteral("Condition")); }   // group header
    int rowCount() const { return c_->integer(QStringLiteral("RowCount")); }
    bool startNewPage() const { return c_->boolean(QStringLiteral("StartNewPage")); }
    bool keepTogether() const { return c_->boolean(QStringLiteral("KeepTogether")); }
    bool keepChild() const { return c_->boolean(QStringLiteral("KeepChild")); }
    bool keepFooter() const { return c_->boolean(QStringLiteral("KeepFooter")); }
    bool keepHeader() const { return c_->boolean(QStringLiteral("KeepHeader")); }
    bool stretched() const { return c_->boolean(QStringLiteral("Stretched")); }
    bool allowSplit() const { return c_->boolean(QStringLiteral("AllowSplit")); }
    bool printOnFirstPage() const { return c_->boolean(QStringLiteral("PrintOnFirstPage"), true); }
    bool printOnLastPage() const { return c_->boolean(QStringLiteral("PrintOnLastPage"), true); }
    bool reprintOnNewPage() const { return c_->boolean(QStringLiteral("ReprintOnNewPage")); }
    bool printIfDetailEmpty() const { return c_->boolean(QStringLiteral("PrintIfDetailEmpty")); }
    bool printChildIfInvisible() const { return c_->boolean(QStringLiteral("PrintChildIfInvisible")); }
    // Name of the child band printed after this one.
    QString childBand() const { return c_->attr(QStringLiteral("Child")); }
    int columns() const { return c_->integer(QStringLiteral("Columns")); }
    double columnWidth() const { return c_->number(QStringLiteral("ColumnWidth")); }
    double columnGap() const { return c_->number(QStringLiteral("ColumnGap")); }
    QString outlineText() const { return c_->attr(QStringLiteral("OutlineText")); }
    QList<View> views() const;
};

class ReportPage : public ObjectRef {
public:
    using ObjectRef::ObjectRef;
    bool isDotMatrix() const;
    double paperWidth() const { return c_->number(QStringLiteral("PaperWidth"), 210); }    // mm
    double paperHeight() const { return c_->number(QStringLiteral("PaperHeight"), 297); }  // mm
    int paperSize() const { return c_->integer(QStringLiteral("PaperSize"), 9); }           // 9 = A4
    bool landscape() const { return c_->attr(QStringLiteral("Orientation")) == QLatin1String("poLandscape"); }
    double leftMargin() const { return c_->number(QStringLiteral("LeftMargin"), 10); }
    double rightMargin() const { return c_->number(QStringLiteral("RightMargin"), 10); }
    double topMargin() const { return c_->number(QStringLiteral("TopMargin"), 10); }
    double bottomMargin() const { return c_->number(QStringLiteral("BottomMargin"), 10); }
    int columns() const { return c_->integer(QStringLiteral("Columns")); }
    double columnWidth() const { return c_->number(QStringLiteral("ColumnWidth")); }   // mm
    QStringList columnPositions() const;
    bool titleBeforeHeader() const { return c_->boolean(QStringLiteral("TitleBeforeHeader"), true); }
    bool resetPageNumbers() const { return c_->boolean(QStringLiteral("ResetPageNumbers")); }
    bool printOnPreviousPage() const { return c_->boolean(QStringLiteral("PrintOnPreviousPage")); }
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
