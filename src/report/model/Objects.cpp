// Typed views over pages, bands, views and queries.
#include "Objects.h"
#include "RtlExceptions.h"

#include <QHash>
#include <algorithm>
#include <vector>
#include <QtEndian>

namespace rpt {

namespace {

const QString kPropData = QStringLiteral("PropData");
const QString kPictureData = QStringLiteral("Picture.PropData");

// The text of one list item: an item is a list holding one string, or a bare string.
const PropValue* itemString(const PropValue& item) {
    if (item.isString()) return &item;
    if (item.kind == PropKind::List && item.items.size() == 1 && item.items[0].isString()) return &item.items[0];
    return nullptr;
}

QByteArray itemBytes(const PropValue& s) {
    // 8-bit strings hold the attribute text as written (possibly in the ANSI code page).
    if (s.kind == PropKind::String || s.kind == PropKind::LString) return s.bytes;
    return s.text().toUtf8();
}

QString attrOf(const std::vector<RawAttribute>& attrs, const char* name) {
    for (const RawAttribute& a : attrs)
        if (a.name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return a.value;
    return QString();
}

// Sets name=value in an item's attribute list; an empty value removes an optional attribute.
void setItemAttr(std::vector<RawAttribute>& attrs, const char* name, const QString& value, bool optional) {
    for (auto it = attrs.begin(); it != attrs.end(); ++it) {
        if (it->name.compare(QLatin1String(name), Qt::CaseInsensitive) != 0) continue;
        if (it->value == value) return;
        if (optional && value.isEmpty()) { attrs.erase(it); return; }
        it->value = value;
        it->rawValue = escapeAttributeValue(value, it->quote);
        return;
    }
    if (optional && value.isEmpty()) return;
    RawAttribute a;
    a.lead = " ";
    a.rawName = name;
    a.name = QLatin1String(name);
    a.eq = "=";
    a.value = value;
    a.rawValue = escapeAttributeValue(value);
    attrs.push_back(std::move(a));
}

int frameTyp(const Component* c) {
    const QString t = c->attr(QStringLiteral("Frame.Typ"));
    bool ok = false;
    const int n = t.toInt(&ok);
    if (ok) return n;
    int bits = 0;   // the set form "[ftLeft,ftTop]"
    if (t.contains(QLatin1String("ftLeft"))) bits |= ftLeft;
    if (t.contains(QLatin1String("ftRight"))) bits |= ftRight;
    if (t.contains(QLatin1String("ftTop"))) bits |= ftTop;
    if (t.contains(QLatin1String("ftBottom"))) bits |= ftBottom;
    return bits;
}

bool hasFont(const Component* c) {
    for (int i = 0; i < c->attrCount(); ++i)
        if (c->attrName(i).startsWith(QLatin1String("Font."))) return true;
    return false;
}

}  // namespace

QColor colorFromTColor(qint64 tcolor) {
    if (tcolor == 0x1FFFFFFF || tcolor == 0x20000000) return QColor();
    if (tcolor < 0) {
        switch (int(tcolor & 0xFF)) {
        case 5: case 14: return QColor(255, 255, 255);   // window, highlighted text
        case 13: return QColor(0, 120, 215);              // highlight
        case 15: case 4: return QColor(240, 240, 240);    // button face, menu
        case 16: return QColor(160, 160, 160);            // button shadow
        case 17: return QColor(109, 109, 109);            // grey text
        case 24: return QColor(255, 255, 225);            // info background
        default: return QColor(0, 0, 0);                  // window text and the other text colours
        }
    }
    return QColor(int(tcolor & 0xFF), int((tcolor >> 8) & 0xFF), int((tcolor >> 16) & 0xFF));
}

BandKind bandKindOf(const QString& className) {
    static const QHash<QString, BandKind> kinds = {
        {QStringLiteral("TfrxReportTitle"), BandKind::ReportTitle},
        {QStringLiteral("TfrxReportSummary"), BandKind::ReportSummary},
        {QStringLiteral("TfrxPageHeader"), BandKind::PageHeader},
        {QStringLiteral("TfrxPageFooter"), BandKind::PageFooter},
        {QStringLiteral("TfrxColumnHeader"), BandKind::ColumnHeader},
        {QStringLiteral("TfrxColumnFooter"), BandKind::ColumnFooter},
        {QStringLiteral("TfrxHeader"), BandKind::Header},
        {QStringLiteral("TfrxFooter"), BandKind::Footer},
        {QStringLiteral("TfrxMasterData"), BandKind::MasterData},
        {QStringLiteral("TfrxDetailData"), BandKind::DetailData},
        {QStringLiteral("TfrxSubdetailData"), BandKind::SubdetailData},
        {QStringLiteral("TfrxDataBand4"), BandKind::DataBand4},
        {QStringLiteral("TfrxDataBand5"), BandKind::DataBand5},
        {QStringLiteral("TfrxDataBand6"), BandKind::DataBand6},
        {QStringLiteral("TfrxGroupHeader"), BandKind::GroupHeader},
        {QStringLiteral("TfrxGroupFooter"), BandKind::GroupFooter},
        {QStringLiteral("TfrxChild"), BandKind::Child},
        {QStringLiteral("TfrxOverlay"), BandKind::Overlay},
    };
    return kinds.value(className, BandKind::NotABand);
}

QString bandClassName(BandKind kind) {
    static const char* names[] = {"", "TfrxReportTitle", "TfrxReportSummary", "TfrxPageHeader", "TfrxPageFooter",
        "TfrxColumnHeader", "TfrxColumnFooter", "TfrxHeader", "TfrxFooter", "TfrxMasterData", "TfrxDetailData",
        "TfrxSubdetailData", "TfrxDataBand4", "TfrxDataBand5", "TfrxDataBand6", "TfrxGroupHeader",
        "TfrxGroupFooter", "TfrxChild", "TfrxOverlay"};
    return QLatin1String(names[int(kind)]);
}

ViewKind viewKindOf(const QString& className) {
    static const QHash<QString, ViewKind> kinds = {
        {QStringLiteral("TfrxMemoView"), ViewKind::Memo},
        {QStringLiteral("TfrxDMPMemoView"), ViewKind::Memo},
        {QStringLiteral("TfrxSysMemoView"), ViewKind::SysMemo},
        {QStringLiteral("TfrxLineView"), ViewKind::Line},
        {QStringLiteral("TfrxDMPLineView"), ViewKind::Line},
        {QStringLiteral("TfrxShapeView"), ViewKind::Shape},
        {QStringLiteral("TfrxPictureView"), ViewKind::Picture},
        {QStringLiteral("TfrxBarCodeView"), ViewKind::Barcode},
        {QStringLiteral("TfrxBarcode2DView"), ViewKind::Barcode2D},
        {QStringLiteral("TfrxCheckBoxView"), ViewKind::CheckBox},
        {QStringLiteral("TfrxRichView"), ViewKind::RichText},
        {QStringLiteral("TfrxDBCrossView"), ViewKind::CrossTab},
        {QStringLiteral("TfrxCrossView"), ViewKind::CrossTab},
        {QStringLiteral("TfrxSubreport"), ViewKind::Subreport},
        {QStringLiteral("TfrxChartView"), ViewKind::Chart},
        {QStringLiteral("TfrxGradientView"), ViewKind::Gradient},
        {QStringLiteral("TfrxDMPCommand"), ViewKind::Other},
    };
    const ViewKind k = kinds.value(className, ViewKind::NotAView);
    if (k == ViewKind::NotAView && className.startsWith(QLatin1String("Tfrx")) && className.endsWith(QLatin1String("View")))
        return ViewKind::Other;
    return k;
}

QueryKind queryKindOf(const QString& className) {
    if (className == QLatin1String("TfrxADOQuery")) return QueryKind::Ado;
    if (className == QLatin1String("TfrxDBXQuery")) return QueryKind::Dbx;
    if (className == QLatin1String("TfrxFIBQuery")) return QueryKind::Fib;
    if (className == QLatin1String("TfrxIBXQuery")) return QueryKind::Ibx;
    if (className.startsWith(QLatin1String("Tfrx")) && className.endsWith(QLatin1String("Query"))) return QueryKind::Other;
    return QueryKind::NotAQuery;
}

QList<std::vector<RawAttribute>> propDataItems(const Component* c, const QString& listName) {
    QList<std::vector<RawAttribute>> out;
    if (!c->has(kPropData)) return out;
    const PropStream stream = decodePropDataHex(c->attr(kPropData));
    const PropProperty* p = findProperty(stream, listName.toLatin1().constData());
    if (!p || p->value.kind != PropKind::List) return out;
    for (const PropValue& item : p->value.items) {
        const PropValue* s = itemString(item);
        if (!s) throw EReadError(QStringLiteral("Property stream: unexpected item in %1").arg(listName));
        out << parseAttributeList(itemBytes(*s));
    }
    return out;
}

// ---- View ----

namespace {
const char* const kTextAttrs[] = {"Text", "Memo.UTF8W", "Memo.UTF8", "Memo.Text"};
}

QString View::text() const {
    for (const char* n : kTextAttrs)
        if (c_->has(QLatin1String(n))) return c_->attr(QLatin1String(n));
    return QString();
}

void View::setText(const QString& text) {
    for (const char* n : kTextAttrs)
        if (c_->has(QLatin1String(n))) { c_->setAttr(QLatin1String(n), text); return; }
    c_->setAttr(QStringLiteral("Text"), text);
}

FontSpec View::font() const {
    const Component* c = c_;
    // A component without font attributes that takes its parent's font (the default) inherits
    // from the band, then the page.
    while (c && !hasFont(c) && propertyFlag(c, "ParentFont") && c->parent() && c->parent()->isObject()
           && c->parent()->className() != QLatin1String("TfrxReport"))
        c = c->parent();
    FontSpec f;
    if (!c || !hasFont(c)) return f;
    f.name = propertyText(c, "Font.Name");
    f.height = propertyInt(c, "Font.Height");
    f.color = propertyInt(c, "Font.Color");
    f.style = propertyInt(c, "Font.Style");
    f.charset = propertyInt(c, "Font.Charset");
    return f;
}

FrameSpec View::frame() const {
    FrameSpec f;
    f.typ = frameTyp(c_);
    FrameLine base;
    base.color = propertyInt(c_, "Frame.Color");
    base.style = propertyText(c_, "Frame.Style");
    base.width = propertyNumber(c_, "Frame.Width");
    auto line = [&](const char* side) {
        FrameLine l = base;
        const QString prefix = QStringLiteral("Frame.%1Line.").arg(QLatin1String(side));
        l.color = c_->integer(prefix + QStringLiteral("Color"), l.color);
        l.style = c_->attr(prefix + QStringLiteral("Style"), l.style);
        l.width = c_->number(prefix + QStringLiteral("Width"), l.width);
        return l;
    };
    f.left = line("Left");
    f.top = line("Top");
    f.right = line("Right");
    f.bottom = line("Bottom");
    return f;
}

QColor View::fillColor() const {
    if (c_->has(QStringLiteral("Fill.BackColor"))) return colorFromTColor(c_->integer(QStringLiteral("Fill.BackColor")));
    if (c_->has(QStringLiteral("Color"))) return colorFromTColor(c_->integer(QStringLiteral("Color")));
    return QColor();
}

DisplayFormat View::displayFormat() const {
    DisplayFormat d;
    d.kind = propertyText(c_, "DisplayFormat.Kind");
    d.formatStr = propertyText(c_, "DisplayFormat.FormatStr");
    d.decimalSeparator = propertyText(c_, "DisplayFormat.DecimalSeparator");
    d.thousandSeparator = propertyText(c_, "DisplayFormat.ThousandSeparator");
    return d;
}

QList<DisplayFormat> View::displayFormats() const {
    const DisplayFormat own = displayFormat();
    const Component* formats = c_->findChild(QStringLiteral("Formats"));
    if (!formats) return {own};
    // An empty item takes the memo's own DisplayFormat.
    QList<DisplayFormat> out;
    for (const Component* item : formats->children()) {
        if (item->attrCount() == 0) { out << own; continue; }
        DisplayFormat d;
        d.kind = item->attr(QStringLiteral("Kind"), d.kind);
        d.formatStr = item->attr(QStringLiteral("FormatStr"));
        d.decimalSeparator = item->attr(QStringLiteral("DecimalSeparator"));
        d.thousandSeparator = item->attr(QStringLiteral("ThousandSeparator"));
        out << d;
    }
    return out;
}

PictureData pictureFromStream(const QByteArray& stored) {
    PictureData p;
    QByteArray raw = stored;
    if (raw.isEmpty()) return p;
    // Property-first: a short-string property name ("Data"), the binary marker and a 4-byte
    // length, then the class-name-first form below.
    const int nameLength = quint8(raw[0]);
    if (nameLength > 0 && nameLength + 6 <= raw.size() && raw[1] != 'T' && raw[1 + nameLength] == char(PropKind::Binary)) {
        const qint32 length = qFromLittleEndian<qint32>(raw.constData() + 2 + nameLength);
        if (length >= 0 && 6 + nameLength + qint64(length) <= raw.size()) raw = raw.mid(6 + nameLength, length);
    }
    // A short-string graphic class name, then the graphic's data; bitmaps carry a 4-byte size first.
    const int n = quint8(raw[0]);
    if (n == 0 || n >= raw.size() || raw[1] != 'T') {
        p.bytes = raw;
        return p;
    }
    p.graphicClass = QString::fromLatin1(raw.mid(1, n));
    p.bytes = raw.mid(1 + n);
    if (p.bytes.size() >= 4 && qFromLittleEndian<qint32>(p.bytes.constData()) == p.bytes.size() - 4)
        p.bytes = p.bytes.mid(4);
    return p;
}

PictureData View::picture() const {
    return pictureFromStream(QByteArray::fromHex(c_->attr(kPictureData).toLatin1()));
}

void View::setPicture(const PictureData& picture) {
    if (picture.bytes.isEmpty()) {
        c_->removeAttr(kPictureData);
        return;
    }
    QByteArray raw;
    const QByteArray cls = picture.graphicClass.toLatin1();
    raw.append(char(cls.size()));
    raw.append(cls);
    if (picture.graphicClass == QLatin1String("TBitmap")) {
        char b[4];
        qToLittleEndian(qint32(picture.bytes.size()), b);
        raw.append(b, 4);
    }
    raw.append(picture.bytes);
    c_->setAttr(kPictureData, QString::fromLatin1(raw.toHex().toUpper()));
}

QByteArray View::richText() const {
    if (!c_->has(kPropData)) return QByteArray();
    const PropStream s = decodePropDataHex(c_->attr(kPropData));
    const PropProperty* p = findProperty(s, "RichEdit");
    return p && p->value.kind == PropKind::Binary ? p->value.bytes : QByteArray();
}

// ---- Band ----

bool Band::isDataBand() const {
    switch (kind()) {
    case BandKind::MasterData: case BandKind::DetailData: case BandKind::SubdetailData:
    case BandKind::DataBand4: case BandKind::DataBand5: case BandKind::DataBand6:
        return true;
    default:
        return false;
    }
}

QList<View> Band::views() const {
    QList<View> out;
    for (Component* c : c_->children())
        if (viewKindOf(c->className()) != ViewKind::NotAView) out << View(c);
    return out;
}

// ---- the properties the reader knows ----

namespace {

// Every property the reader reads for objects, with the value it takes where the layout has
// none. An attribute may be listed for two scopes with different defaults (a band is not
// stretched unless it says so; a picture is).
constexpr ObjectProperty kObjectProperties[] = {
    {"Name", "", PropertyScope::Object}, {"Left", "0", PropertyScope::Object}, {"Top", "0", PropertyScope::Object},
    {"Width", "0", PropertyScope::Object}, {"Height", "0", PropertyScope::Object}, {"Visible", "True", PropertyScope::Object},
    {"DataSet", "", PropertyScope::Object}, {"DataSetName", "", PropertyScope::Object}, {"DataField", "", PropertyScope::Object},
    {"Font.Name", "Arial", PropertyScope::Object}, {"Font.Height", "-13", PropertyScope::Object},
    {"Font.Color", "0", PropertyScope::Object}, {"Font.Style", "0", PropertyScope::Object}, {"Font.Charset", "1", PropertyScope::Object},
    {"ParentFont", "True", PropertyScope::Object}, {"Frame.Typ", "0", PropertyScope::Object}, {"Frame.Color", "0", PropertyScope::Object},
    {"Frame.Style", "fsSolid", PropertyScope::Object}, {"Frame.Width", "1", PropertyScope::Object},
    {"Color", "536870911", PropertyScope::Object}, {"Fill.BackColor", "536870911", PropertyScope::Object},
    {"FillType", "ftBrush", PropertyScope::Object}, {"Stretched", "False", PropertyScope::Band}, {"Stretched", "True", PropertyScope::View},
    // views
    {"Text", "", PropertyScope::View}, {"HAlign", "haLeft", PropertyScope::View}, {"VAlign", "vaTop", PropertyScope::View},
    {"GapX", "2", PropertyScope::View}, {"GapY", "1", PropertyScope::View}, {"WordWrap", "True", PropertyScope::View},
    {"Clipped", "True", PropertyScope::View}, {"Rotation", "0", PropertyScope::View}, {"LineSpacing", "2", PropertyScope::View},
    {"AllowExpressions", "True", PropertyScope::View}, {"AllowHTMLTags", "False", PropertyScope::View},
    {"HideZeros", "False", PropertyScope::View}, {"ExpressionDelimiters", "[,]", PropertyScope::View},
    {"DisplayFormat.Kind", "fkText", PropertyScope::View}, {"DisplayFormat.FormatStr", "", PropertyScope::View},
    {"DisplayFormat.DecimalSeparator", "", PropertyScope::View}, {"DisplayFormat.ThousandSeparator", "", PropertyScope::View},
    {"StretchMode", "smDontStretch", PropertyScope::View}, {"ShiftMode", "smAlways", PropertyScope::View},
    {"Style", "", PropertyScope::View}, {"Diagonal", "False", PropertyScope::View}, {"Shape", "skRectangle", PropertyScope::View},
    {"Curve", "2", PropertyScope::View}, {"Expression", "", PropertyScope::View}, {"BarType", "bcCode39", PropertyScope::View},
    {"Zoom", "1", PropertyScope::View}, {"ShowText", "True", PropertyScope::View}, {"AutoSize", "True", PropertyScope::View},
    {"WideBarRatio", "2", PropertyScope::View}, {"Checked", "True", PropertyScope::View},
    {"CheckStyle", "csCheck", PropertyScope::View}, {"UncheckStyle", "usEmpty", PropertyScope::View},
    {"CheckColor", "0", PropertyScope::View}, {"KeepAspectRatio", "True", PropertyScope::View},
    {"Center", "False", PropertyScope::View}, {"FileLink", "", PropertyScope::View},
    // bands
    {"Filter", "", PropertyScope::Band}, {"Condition", "", PropertyScope::Band}, {"RowCount", "0", PropertyScope::Band},
    {"StartNewPage", "False", PropertyScope::Band}, {"KeepTogether", "False", PropertyScope::Band},
    {"KeepChild", "False", PropertyScope::Band}, {"KeepFooter", "False", PropertyScope::Band},
    {"KeepHeader", "False", PropertyScope::Band}, {"AllowSplit", "False", PropertyScope::Band},
    {"PrintOnFirstPage", "True", PropertyScope::Band}, {"PrintOnLastPage", "True", PropertyScope::Band},
    {"ReprintOnNewPage", "False", PropertyScope::Band}, {"PrintIfDetailEmpty", "False", PropertyScope::Band},
    {"PrintChildIfInvisible", "False", PropertyScope::Band}, {"Child", "", PropertyScope::Band},
    {"Columns", "0", PropertyScope::Band}, {"ColumnWidth", "0", PropertyScope::Band}, {"ColumnGap", "0", PropertyScope::Band},
    {"OutlineText", "", PropertyScope::Band},
    // report pages
    {"PaperWidth", "210", PropertyScope::Page}, {"PaperHeight", "297", PropertyScope::Page}, {"PaperSize", "9", PropertyScope::Page},
    {"Orientation", "poPortrait", PropertyScope::Page}, {"LeftMargin", "10", PropertyScope::Page},
    {"RightMargin", "10", PropertyScope::Page}, {"TopMargin", "10", PropertyScope::Page}, {"BottomMargin", "10", PropertyScope::Page},
    {"Columns", "0", PropertyScope::Page}, {"ColumnWidth", "0", PropertyScope::Page},
    {"TitleBeforeHeader", "True", PropertyScope::Page}, {"ResetPageNumbers", "False", PropertyScope::Page},
    {"PrintOnPreviousPage", "False", PropertyScope::Page}, {"PrintIfEmpty", "True", PropertyScope::Page},
    {"EndlessHeight", "False", PropertyScope::Page}, {"EndlessWidth", "False", PropertyScope::Page},
    {"MirrorMargins", "False", PropertyScope::Page},
    // conditional highlights: a memo's own (Highlight.*; font attributes it does not store are
    // the memo's) and the TfrxHighlight objects it holds (these attributes without the prefix,
    // with Font.*, Fill.BackColor or Color, Frame.* and Visible)
    {"Highlight.Condition", "", PropertyScope::View}, {"Highlight.Visible", "True", PropertyScope::View},
    {"Highlight.ApplyFont", "True", PropertyScope::View}, {"Highlight.ApplyFill", "True", PropertyScope::View},
    {"Highlight.ApplyFrame", "False", PropertyScope::View}, {"Highlight.Font.Name", "Arial", PropertyScope::View},
    {"Highlight.Font.Height", "-13", PropertyScope::View}, {"Highlight.Font.Color", "0", PropertyScope::View},
    {"Highlight.Font.Style", "0", PropertyScope::View}, {"Highlight.Color", "536870911", PropertyScope::View},
    {"Highlight.FillType", "ftBrush", PropertyScope::View}, {"Highlight.Fill.BackColor", "536870911", PropertyScope::View},
    {"Highlight.Font.Charset", "1", PropertyScope::View}, {"Highlight.Frame.Typ", "0", PropertyScope::View},
    {"Highlight.Frame.Color", "0", PropertyScope::View}, {"Highlight.Frame.Style", "fsSolid", PropertyScope::View},
    {"Highlight.Frame.Width", "1", PropertyScope::View}, {"Condition", "", PropertyScope::Object},
    {"ApplyFont", "True", PropertyScope::Object}, {"ApplyFill", "True", PropertyScope::Object},
    {"ApplyFrame", "False", PropertyScope::Object},
};

PropertyScope scopeOf(const Component* c) {
    const QString cls = c->className();
    if (viewKindOf(cls) != ViewKind::NotAView) return PropertyScope::View;
    if (bandKindOf(cls) != BandKind::NotABand) return PropertyScope::Band;
    if (cls == QLatin1String("TfrxReportPage") || cls == QLatin1String("TfrxDMPPage")) return PropertyScope::Page;
    return PropertyScope::Object;
}

// The entry for an attribute in the component's scope (attribute: any string type of Qt's).
template <typename Name>
const ObjectProperty* findProperty(const Component* c, Name attribute) {
    const PropertyScope scope = scopeOf(c);
    for (const ObjectProperty& p : kObjectProperties)
        if ((p.scope == PropertyScope::Object || p.scope == scope) && attribute.compare(QLatin1String(p.attribute), Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

// The entry for an attribute spelt as the table spells it, as the typed views ask, found without
// going through the whole table: they ask for every object drawn.
const ObjectProperty& knownProperty(const Component* c, const char* attribute) {
    static const std::vector<const ObjectProperty*> sorted = [] {
        std::vector<const ObjectProperty*> v;
        for (const ObjectProperty& p : kObjectProperties) v.push_back(&p);
        std::stable_sort(v.begin(), v.end(), [](const ObjectProperty* a, const ObjectProperty* b) { return qstrcmp(a->attribute, b->attribute) < 0; });
        return v;
    }();
    // Every attribute the typed views read is in the table; one that is not reads as stored.
    static const ObjectProperty unknown{"", "", PropertyScope::Object};
    auto it = std::lower_bound(sorted.begin(), sorted.end(), attribute,
                               [](const ObjectProperty* p, const char* name) { return qstrcmp(p->attribute, name) < 0; });
    if (it == sorted.end() || qstrcmp((*it)->attribute, attribute) != 0) return unknown;
    // Only an attribute listed for more than one scope needs the object's.
    if (it + 1 == sorted.end() || qstrcmp(it[1]->attribute, attribute) != 0) return **it;
    const PropertyScope scope = scopeOf(c);
    for (; it != sorted.end() && qstrcmp((*it)->attribute, attribute) == 0; ++it)
        if ((*it)->scope == PropertyScope::Object || (*it)->scope == scope) return **it;
    return unknown;
}

}  // namespace

const ObjectProperty* objectProperty(const Component* c, const QString& attribute) { return findProperty(c, QStringView(attribute)); }

PropertyScope propertyScopeOf(const Component* c) { return scopeOf(c); }

QList<const ObjectProperty*> objectProperties() {
    QList<const ObjectProperty*> out;
    for (const ObjectProperty& p : kObjectProperties) out << &p;
    return out;
}

QString propertyText(const Component* c, const char* attribute) {
    return c->attr(QLatin1String(attribute), QLatin1String(knownProperty(c, attribute).def));
}

double propertyNumber(const Component* c, const char* attribute) {
    return c->number(QLatin1String(attribute), QByteArrayView(knownProperty(c, attribute).def).toDouble());
}

int propertyInt(const Component* c, const char* attribute) {
    return c->integer(QLatin1String(attribute), QByteArrayView(knownProperty(c, attribute).def).toInt());
}

bool propertyFlag(const Component* c, const char* attribute) {
    return c->boolean(QLatin1String(attribute), qstrcmp(knownProperty(c, attribute).def, "True") == 0);
}

// ---- the events layouts store ----

bool isEventAttribute(const QString& attribute) {
    return attribute.size() > 2 && attribute.startsWith(QLatin1String("On")) && attribute.at(2).isUpper();
}

EventAnswer eventAnswer(const Component* c, const QString& event) {
    // Clicks and the pointer over the preview.
    static const char* const pointer[] = {"OnClick", "OnDblClick", "OnPreviewClick", "OnPreviewDblClick", "OnMouseDown",
        "OnMouseUp", "OnMouseMove", "OnMouseEnter", "OnMouseLeave", "OnClickObject", "OnDblClickObject", "OnMouseOverObject"};
    for (const char* e : pointer)
        if (event.compare(QLatin1String(e), Qt::CaseInsensitive) == 0) return EventAnswer::NoEffect;
    const auto is = [&](const char* e) { return event.compare(QLatin1String(e), Qt::CaseInsensitive) == 0; };
    const QString cls = c->className();
    const Component* parent = c->parent();
    const bool onPage = parent && (parent->className() == QLatin1String("TfrxReportPage") || parent->className() == QLatin1String("TfrxDMPPage"));
    if (cls == QLatin1String("TfrxReport")) return is("OnStartReport") || is("OnStopReport") ? EventAnswer::Runs : EventAnswer::NotRun;
    if (cls == QLatin1String("TfrxReportPage") || cls == QLatin1String("TfrxDMPPage"))
        return is("OnBeforePrint") || is("OnAfterPrint") ? EventAnswer::Runs : EventAnswer::NotRun;
    if (bandKindOf(cls) != BandKind::NotABand) return onPage && (is("OnBeforePrint") || is("OnAfterPrint")) ? EventAnswer::Runs : EventAnswer::NotRun;
    // Views the run draws, standing on a band or a page (not the memos a cross-tab keeps).
    const ViewKind kind = viewKindOf(cls);
    const bool drawnView = kind != ViewKind::NotAView && kind != ViewKind::Chart && kind != ViewKind::Other
                           && cls != QLatin1String("TfrxCrossView") && parent
                           && (onPage || bandKindOf(parent->className()) != BandKind::NotABand);
    if (drawnView && (is("OnBeforePrint") || is("OnAfterPrint") || is("OnAfterData"))) return EventAnswer::Runs;
    return EventAnswer::NotRun;
}

// ---- ReportPage ----

bool ReportPage::isDotMatrix() const { return c_->className() == QLatin1String("TfrxDMPPage"); }

QStringList ReportPage::columnPositions() const {
    const QString t = c_->attr(QStringLiteral("ColumnPositions.Text"));
    return t.isEmpty() ? QStringList() : t.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

QList<Band> ReportPage::bands() const {
    QList<Band> out;
    for (Component* c : c_->children())
        if (bandKindOf(c->className()) != BandKind::NotABand) out << Band(c);
    return out;
}

QList<View> ReportPage::looseViews() const {
    QList<View> out;
    for (Component* c : c_->children())
        if (viewKindOf(c->className()) != ViewKind::NotAView) out << View(c);
    return out;
}

// ---- Query ----

QList<QueryParam> Query::params() const {
    QList<QueryParam> out;
    for (const auto& item : propDataItems(c_, QStringLiteral("Parameters")))
        out << QueryParam{attrOf(item, "Name"), attrOf(item, "DataType"), attrOf(item, "Expression"), attrOf(item, "Value")};
    return out;
}

void Query::setParams(const QList<QueryParam>& params) {
    PropStream stream;
    if (c_->has(kPropData)) stream = decodePropDataHex(c_->attr(kPropData));
    PropProperty* p = findProperty(stream, "Parameters");
    if (!p) {
        stream.push_back(PropProperty{QByteArrayLiteral("Parameters"), PropValue::list()});
        p = &stream.back();
    }
    std::vector<PropValue> oldItems = std::move(p->value.items);
    p->value = PropValue::list();
    for (qsizetype i = 0; i < params.size(); ++i) {
        const QueryParam& q = params[i];
        // Start from the item at the same place, so that untouched items keep their bytes.
        PropValue item;
        std::vector<RawAttribute> attrs;
        if (size_t(i) < oldItems.size() && itemString(oldItems[size_t(i)])) {
            item = oldItems[size_t(i)];
            attrs = parseAttributeList(itemBytes(*itemString(item)));
        } else {
            item = PropValue::list({PropValue::fromString(QString())});
        }
        const QByteArray before = writeAttributeList(attrs);
        setItemAttr(attrs, "Name", q.name, false);
        setItemAttr(attrs, "DataType", q.dataType, true);
        setItemAttr(attrs, "Expression", q.expression, true);
        setItemAttr(attrs, "Value", q.value, true);
        if (writeAttributeList(attrs) != before || itemString(item)->bytes.isEmpty()) {
            // A changed item is written afresh as UTF-8 text (the old bytes may be 8-bit).
            for (RawAttribute& a : attrs) a.rawValue = escapeAttributeValue(a.value, a.quote);
            PropValue* s = item.isString() ? &item : &item.items[0];
            s->setText(QString::fromUtf8(writeAttributeList(attrs)));
        }
        p->value.items.push_back(std::move(item));
    }
    c_->setAttr(kPropData, encodePropDataHex(stream));
}

}  // namespace rpt
