// Typed views over pages, bands, views and queries.
#include "Objects.h"
#include "Layout.h"
#include "RtlExceptions.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <functional>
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

int frameTyp(const Component* c, const QString& prefix) {
    const QString t = c->attr(prefix + QStringLiteral("Frame.Typ"));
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

namespace {

// The standard system colours by index (COLOR_SCROLLBAR = 0 ... COLOR_MENUBAR = 30) with the
// default Windows palette's value for each; index 25 names no colour.
struct SystemColour {
    const char* name;
    QRgb rgb;
};
constexpr SystemColour kSystemColours[31] = {
    {"clScrollBar", 0xC8C8C8}, {"clBackground", 0x000000}, {"clActiveCaption", 0x99B4D1},
    {"clInactiveCaption", 0xBFCDDB}, {"clMenu", 0xF0F0F0}, {"clWindow", 0xFFFFFF}, {"clWindowFrame", 0x646464},
    {"clMenuText", 0x000000}, {"clWindowText", 0x000000}, {"clCaptionText", 0x000000},
    {"clActiveBorder", 0xB4B4B4}, {"clInactiveBorder", 0xF4F7FC}, {"clAppWorkSpace", 0xABABAB},
    {"clHighlight", 0x0078D7}, {"clHighlightText", 0xFFFFFF}, {"clBtnFace", 0xF0F0F0}, {"clBtnShadow", 0xA0A0A0},
    {"clGrayText", 0x6D6D6D}, {"clBtnText", 0x000000}, {"clInactiveCaptionText", 0x000000},
    {"clBtnHighlight", 0xFFFFFF}, {"cl3DDkShadow", 0x696969}, {"cl3DLight", 0xE3E3E3}, {"clInfoText", 0x000000},
    {"clInfoBk", 0xFFFFE1}, {nullptr, 0}, {"clHotLight", 0x0066CC}, {"clGradientActiveCaption", 0xB9D1EA},
    {"clGradientInactiveCaption", 0xD7E4F2}, {"clMenuHighlight", 0x3399FF}, {"clMenuBar", 0xF0F0F0},
};

// The named colours that are not system colours, as TColor (blue in the high byte).
constexpr struct { const char* name; qint32 tcolor; } kNamedColours[] = {
    {"clBlack", 0x000000}, {"clMaroon", 0x000080}, {"clGreen", 0x008000}, {"clOlive", 0x008080},
    {"clNavy", 0x800000}, {"clPurple", 0x800080}, {"clTeal", 0x808000}, {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0}, {"clRed", 0x0000FF}, {"clLime", 0x00FF00}, {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000}, {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00}, {"clLtGray", 0xC0C0C0},
    {"clDkGray", 0x808080}, {"clWhite", 0xFFFFFF}, {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF}, {"clMedGray", 0xA4A0A0}, {"clNone", kClNone}, {"clDefault", kClDefault},
};

}  // namespace

int systemColourIndex(qint64 tcolor) {
    const quint32 v = quint32(tcolor);
    const quint32 form = v & 0xFFFFFF00u;
    if (tcolor < qint64(INT32_MIN) || tcolor > qint64(UINT32_MAX) || (form != 0x80000000u && form != 0xFF000000u)) return -1;
    const int index = int(v & 0xFF);
    return index < 31 && kSystemColours[index].name ? index : -1;
}

QString systemColourName(int index) {
    return index >= 0 && index < 31 && kSystemColours[index].name ? QLatin1String(kSystemColours[index].name) : QString();
}

std::optional<qint32> tcolorFromText(const QString& stored) {
    const QString t = stored.trimmed();
    if (t.isEmpty()) return std::nullopt;
    qint64 v = 0;
    bool ok = false;
    if (t.startsWith(QLatin1Char('$'))) v = t.mid(1).toLongLong(&ok, 16);
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) v = t.mid(2).toLongLong(&ok, 16);
    else if (t.startsWith(QLatin1String("-0x"), Qt::CaseInsensitive)) v = -t.mid(3).toLongLong(&ok, 16);
    else if (t.startsWith(QLatin1String("cl"), Qt::CaseInsensitive)) {
        for (const auto& n : kNamedColours)
            if (t.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) return n.tcolor;
        for (int i = 0; i < 31; ++i)
            if (kSystemColours[i].name && t.compare(QLatin1String(kSystemColours[i].name), Qt::CaseInsensitive) == 0)
                return qint32(0xFF000000u | quint32(i));
        return std::nullopt;
    } else v = t.toLongLong(&ok);
    if (!ok || v < qint64(INT32_MIN) || v > qint64(UINT32_MAX)) return std::nullopt;
    // A plain colour (0 to $FFFFFF), clNone, clDefault, or a system colour in either form.
    if ((v >= 0 && v <= 0xFFFFFF) || v == kClNone || v == kClDefault || systemColourIndex(v) >= 0) return qint32(quint32(v));
    // Any other negative value is drawn as Windows draws it: the low byte names the system
    // colour ($FFFF0000 is clScrollBar), the other bits are not read.
    if (v < 0 || v >= 0x80000000LL) {
        const qint32 system = qint32(0xFF000000u | (quint32(v) & 0xFFu));
        if (systemColourIndex(system) >= 0) return system;
    }
    return std::nullopt;
}

int colorAt(const Component* c, const QString& attribute, int def) {
    return c->has(attribute) ? tcolorFromText(c->attr(attribute)).value_or(def) : def;
}

int colorProperty(const Component* c, const char* attribute) {
    return colorAt(c, QLatin1String(attribute), QByteArrayView(knownPropertyDefault(c, attribute)).toInt());
}

QColor colorFromTColor(qint64 tcolor) {
    if (tcolor == kClNone || tcolor == kClDefault) return QColor();
    if (const int index = systemColourIndex(tcolor); index >= 0) return QColor::fromRgb(kSystemColours[index].rgb);
    // A value of no known form is never read as a colour (tcolorFromText refuses it); black.
    if (tcolor < 0 || tcolor > 0xFFFFFF) return QColor(0, 0, 0);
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
        {QStringLiteral("TfrxQRcode"), ViewKind::Barcode2D},   // a QR code object of its own class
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

// ---- ObjectRef ----

QString ObjectRef::dataSetName() const {
    // A name stored with a line break or spaces around it (typed into the name's box) is the
    // dataset's name without them, as an expression reads it (<D\r\n."F"> is D's field F).
    if (c_->has(QStringLiteral("DataSetName")) || !c_->has(QStringLiteral("DataSet")) || !c_->layout()) return propertyText(c_, "DataSetName").trimmed();
    // An object that names only its dataset component (as QR code objects do) uses the name the
    // report's dataset list gives that component.
    const QString component = c_->attr(QStringLiteral("DataSet"));
    for (const DatasetLink& link : c_->layout()->datasets())
        if (link.dataSet.compare(component, Qt::CaseInsensitive) == 0) return link.dataSetName;
    return QString();
}

// ---- View ----

QString View::barType() const {
    if (c_->className() == QLatin1String("TfrxQRcode")) return QStringLiteral("bcCodeQR");
    return propertyText(c_, "BarType");
}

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
    f.color = colorProperty(c, "Font.Color");
    f.style = propertyInt(c, "Font.Style");
    f.charset = propertyInt(c, "Font.Charset");
    return f;
}

FrameSpec frameAt(const Component* c, const QString& prefix) {
    FrameSpec f;
    f.typ = frameTyp(c, prefix);
    FrameLine base;
    base.color = colorAt(c, prefix + QStringLiteral("Frame.Color"), base.color);
    base.style = c->attr(prefix + QStringLiteral("Frame.Style"), base.style);
    base.width = c->number(prefix + QStringLiteral("Frame.Width"), base.width);
    const auto line = [&](const char* side) {
        FrameLine l = base;
        const QString at = prefix + QStringLiteral("Frame.%1Line.").arg(QLatin1String(side));
        l.color = colorAt(c, at + QStringLiteral("Color"), l.color);
        l.style = c->attr(at + QStringLiteral("Style"), l.style);
        l.width = c->number(at + QStringLiteral("Width"), l.width);
        return l;
    };
    f.left = line("Left");
    f.top = line("Top");
    f.right = line("Right");
    f.bottom = line("Bottom");
    return f;
}

FrameSpec View::frame() const { return frameAt(c_, {}); }

QColor View::fillColor() const {
    // A value of no known form leaves the object unfilled, as the default does (and is warned of).
    if (c_->has(QStringLiteral("Fill.BackColor"))) return colorFromTColor(colorAt(c_, QStringLiteral("Fill.BackColor"), kClNone));
    if (c_->has(QStringLiteral("Color"))) return colorFromTColor(colorAt(c_, QStringLiteral("Color"), kClNone));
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

// Short names for the scopes and answers of the entries below.
constexpr PropertyScope sReport = PropertyScope::Report, sData = PropertyScope::Data, sItem = PropertyScope::Item,
                        sClass = PropertyScope::Class, sView = PropertyScope::View, sBand = PropertyScope::Band,
                        sPage = PropertyScope::Page;
constexpr PropertyEffect notApplied = PropertyEffect::NotApplied, noEffect = PropertyEffect::NoEffect;

// Every property the reader reads for objects, with the value it takes where the layout has
// none, and what a run does with it. An attribute may be listed for two scopes with different
// defaults (a band is not stretched unless it says so; a picture is) or answers (a query's Left
// has no effect on output, a memo's places it). Every class, property and event that the real layouts of
// tests/fixtures store is answered here (the census test checks it); PROPERTIES.md counts them.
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
    // a glass fill (FillType ftGlass): its colour, how light its glossy half is, which half, lines
    {"Fill.Color", "536870911", PropertyScope::Object}, {"Fill.Blend", "0.5", PropertyScope::Object},
    {"Fill.Orientation", "foVertical", PropertyScope::Object}, {"Fill.Hatch", "False", PropertyScope::Object},
    // a gradient fill (FillType ftGradient) of a view, a band or a highlight
    {"Fill.StartColor", "16777215", PropertyScope::Object}, {"Fill.EndColor", "0", PropertyScope::Object},
    {"Fill.GradientStyle", "gsHorizontal", PropertyScope::Object},
    // each side's own line over the common one, for views, bands, pages and highlights alike
    {"Frame.LeftLine.Width", "1", PropertyScope::Object}, {"Frame.RightLine.Width", "1", PropertyScope::Object},
    {"Frame.TopLine.Width", "1", PropertyScope::Object}, {"Frame.BottomLine.Width", "1", PropertyScope::Object},
    {"Frame.LeftLine.Color", "0", PropertyScope::Object}, {"Frame.RightLine.Color", "0", PropertyScope::Object},
    {"Frame.TopLine.Color", "0", PropertyScope::Object}, {"Frame.BottomLine.Color", "0", PropertyScope::Object},
    {"Frame.LeftLine.Style", "fsSolid", PropertyScope::Object}, {"Frame.RightLine.Style", "fsSolid", PropertyScope::Object},
    {"Frame.TopLine.Style", "fsSolid", PropertyScope::Object}, {"Frame.BottomLine.Style", "fsSolid", PropertyScope::Object},
    // views
    {"Text", "", PropertyScope::View}, {"HAlign", "haLeft", PropertyScope::View}, {"VAlign", "vaTop", PropertyScope::View},
    {"GapX", "2", PropertyScope::View}, {"GapY", "1", PropertyScope::View}, {"WordWrap", "True", PropertyScope::View},
    {"Clipped", "True", PropertyScope::View}, {"Rotation", "0", PropertyScope::View}, {"LineSpacing", "2", PropertyScope::View},
    {"AllowExpressions", "True", PropertyScope::View}, {"AllowHTMLTags", "False", PropertyScope::View},
    {"HideZeros", "False", PropertyScope::View}, {"ExpressionDelimiters", "[,]", PropertyScope::View},
    {"DisplayFormat.Kind", "fkText", PropertyScope::View}, {"DisplayFormat.FormatStr", "", PropertyScope::View},
    {"DisplayFormat.DecimalSeparator", "", PropertyScope::View}, {"DisplayFormat.ThousandSeparator", "", PropertyScope::View},
    {"StretchMode", "smDontStretch", PropertyScope::View}, {"ShiftMode", "smAlways", PropertyScope::View},
    {"Style", "", PropertyScope::View, PropertyEffect::NoEffect},   // a named style, copied into the object
    {"Diagonal", "False", PropertyScope::View}, {"Shape", "skRectangle", PropertyScope::View},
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
    {"PaperWidth", "210", PropertyScope::Page}, {"PaperHeight", "297", PropertyScope::Page},
    {"PaperSize", "9", PropertyScope::Page, PropertyEffect::NoEffect},   // the paper's width and height are read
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
    {"Highlight.Frame.LeftLine.Width", "1", sView}, {"Highlight.Frame.RightLine.Width", "1", sView},
    {"Highlight.Frame.TopLine.Width", "1", sView}, {"Highlight.Frame.BottomLine.Width", "1", sView},
    {"Highlight.Frame.LeftLine.Color", "0", sView}, {"Highlight.Frame.RightLine.Color", "0", sView},
    {"Highlight.Frame.TopLine.Color", "0", sView}, {"Highlight.Frame.BottomLine.Color", "0", sView},
    {"Highlight.Frame.LeftLine.Style", "fsSolid", sView}, {"Highlight.Frame.RightLine.Style", "fsSolid", sView},
    {"Highlight.Frame.TopLine.Style", "fsSolid", sView}, {"Highlight.Frame.BottomLine.Style", "fsSolid", sView},
    {"Highlight.Fill.ForeColor", "0", sView, noEffect},   // a hatched fill's lines: the fill is solid
    // a highlight's gradient and glass fills, as an object's
    {"Highlight.Fill.StartColor", "16777215", sView}, {"Highlight.Fill.EndColor", "0", sView},
    {"Highlight.Fill.GradientStyle", "gsHorizontal", sView}, {"Highlight.Fill.Color", "536870911", sView},
    {"Highlight.Fill.Blend", "0.5", sView}, {"Highlight.Fill.Orientation", "foVertical", sView},
    {"Highlight.Fill.Hatch", "False", sView},
    {"ApplyFont", "True", PropertyScope::Object}, {"ApplyFill", "True", PropertyScope::Object},
    {"ApplyFrame", "False", PropertyScope::Object},

    // ---- classes ----
    {"TfrxReport", "", sClass}, {"TfrxReportPage", "", sClass}, {"TfrxDMPPage", "", sClass},
    {"TfrxDataPage", "", sClass, noEffect},   // holds the data objects, answered on their own
    {"TfrxReportTitle", "", sClass}, {"TfrxReportSummary", "", sClass}, {"TfrxPageHeader", "", sClass},
    {"TfrxPageFooter", "", sClass}, {"TfrxColumnHeader", "", sClass}, {"TfrxColumnFooter", "", sClass},
    {"TfrxHeader", "", sClass}, {"TfrxFooter", "", sClass}, {"TfrxMasterData", "", sClass},
    {"TfrxDetailData", "", sClass}, {"TfrxSubdetailData", "", sClass}, {"TfrxDataBand4", "", sClass},
    {"TfrxDataBand5", "", sClass}, {"TfrxDataBand6", "", sClass}, {"TfrxGroupHeader", "", sClass},
    {"TfrxGroupFooter", "", sClass}, {"TfrxChild", "", sClass}, {"TfrxOverlay", "", sClass},
    {"TfrxMemoView", "", sClass}, {"TfrxDMPMemoView", "", sClass}, {"TfrxSysMemoView", "", sClass},
    {"TfrxLineView", "", sClass}, {"TfrxDMPLineView", "", sClass}, {"TfrxShapeView", "", sClass},
    {"TfrxPictureView", "", sClass}, {"TfrxBarCodeView", "", sClass}, {"TfrxBarcode2DView", "", sClass},
    {"TfrxCheckBoxView", "", sClass}, {"TfrxRichView", "", sClass}, {"TfrxDBCrossView", "", sClass},
    {"TfrxSubreport", "", sClass}, {"TfrxGradientView", "", sClass}, {"TfrxQRcode", "", sClass},
    {"TfrxHighlight", "", sClass}, {"Highlights", "", sClass},   // a memo's conditional highlights
    // The engine leaves these out with a warning of its own.
    {"TfrxCrossView", "", sClass, notApplied}, {"TfrxChartView", "", sClass, notApplied},
    {"TfrxDialogPage", "", sClass, notApplied}, {"TfrxButtonControl", "", sClass, notApplied},
    {"TfrxBitBtnControl", "", sClass, notApplied}, {"TfrxLabelControl", "", sClass, notApplied},
    {"TfrxEditControl", "", sClass, notApplied}, {"TfrxMemoControl", "", sClass, notApplied},
    {"TfrxMaskEditControl", "", sClass, notApplied}, {"TfrxDateEditControl", "", sClass, notApplied},
    {"TfrxCheckBoxControl", "", sClass, notApplied}, {"TfrxRadioButtonControl", "", sClass, notApplied},
    {"TfrxComboBoxControl", "", sClass, notApplied}, {"TfrxListBoxControl", "", sClass, notApplied},
    {"TfrxDBLookupComboBox", "", sClass, notApplied}, {"TfrxGroupBoxControl", "", sClass, notApplied},
    {"TfrxPanelControl", "", sClass, notApplied},
    // Tables of cells: left out, with the run's warning.
    {"TfrxTableObject", "", sClass, notApplied}, {"TfrxTableRow", "", sClass, notApplied},
    {"TfrxTableColumn", "", sClass, notApplied}, {"TfrxTableCell", "", sClass, notApplied},
    // Data objects: queries run through the program's data provider on its own connection.
    {"TfrxADOQuery", "", sClass}, {"TfrxDBXQuery", "", sClass}, {"TfrxFIBQuery", "", sClass},
    {"TfrxIBXQuery", "", sClass},
    // A dataset object stored with the layout: bands bind to the program's dataset of its name.
    {"TfrxDBDataset", "", sClass},
    {"TfrxADODatabase", "", sClass, noEffect},
    {"TfrxFIBDatabase", "", sClass, noEffect}, {"TfrxIBXDatabase", "", sClass, noEffect},
    {"TfrxDBXDatabase", "", sClass, noEffect}, {"TfrxADOTable", "", sClass, notApplied},
    // List elements and their items.
    // The designer copies a named style's font, frame and fill into each object that names it
    // (Style); the objects' own attributes are what prints.
    {"Styles", "", sClass, noEffect},
    {"Datasets", "", sClass}, {"Variables", "", sClass}, {"Formats", "", sClass},
    {"item", "", sClass},

    // ---- the report ----
    {"Name", "", sReport, noEffect}, {"Version", "", sReport, noEffect}, {"DotMatrixReport", "False", sReport, noEffect},
    {"IniFile", "", sReport, noEffect}, {"PreviewOptions.AllowEdit", "True", sReport, noEffect},
    {"PreviewOptions.Buttons", "", sReport, noEffect}, {"PreviewOptions.Modal", "True", sReport, noEffect},
    {"PreviewOptions.OutlineVisible", "False", sReport, noEffect}, {"PreviewOptions.ShowCaptions", "False", sReport, noEffect},
    {"PreviewOptions.ThumbnailVisible", "False", sReport, noEffect}, {"PreviewOptions.Zoom", "1", sReport, noEffect},
    {"PreviewOptions.ZoomMode", "zmDefault", sReport, noEffect},
    {"PreviewOptions.PictureCacheInFile", "False", sReport, noEffect}, {"Preview", "", sReport, noEffect}, {"PreviewOptions.DoubleBuffered", "True", sReport, noEffect},
    {"PrintOptions.Printer", "Default", sReport, noEffect}, {"PrintOptions.PrintOnSheet", "0", sReport, noEffect},
    {"PrintOptions.ShowDialog", "True", sReport, noEffect}, {"ReportOptions.CreateDate", "", sReport, noEffect},
    {"ReportOptions.LastChange", "", sReport, noEffect}, {"ReportOptions.Description.Text", "", sReport, noEffect},
    {"ReportOptions.Author", "", sReport}, {"ReportOptions.Name", "", sReport},   // the document's author and title
    {"ReportOptions.VersionBuild", "", sReport, noEffect}, {"ReportOptions.VersionMajor", "", sReport, noEffect},
    {"ReportOptions.VersionMinor", "", sReport, noEffect}, {"ReportOptions.VersionRelease", "", sReport, noEffect},
    {"ScriptLanguage", "PascalScript", sReport, notApplied},   // scripts are read as Pascal script
    {"ScriptText.Text", "", sReport}, {"PropData", "", sReport},
    {"EngineOptions.DoublePass", "False", sReport}, {"EngineOptions.UseFileCache", "False", sReport, noEffect},
    {"EngineOptions.SilentMode", "False", sReport, noEffect}, {"EngineOptions.NewSilentMode", "simMessageBoxes", sReport, noEffect},
    {"EngineOptions.MaxMemSize", "10000000", sReport, noEffect}, {"EngineOptions.PrintIfEmpty", "True", sReport},
    {"ShowProgress", "True", sReport, noEffect}, {"OldStyleProgress", "False", sReport, noEffect},
    {"StoreInDFM", "True", sReport, noEffect}, {"Tag", "0", sReport, noEffect},
    // The parent layout a child names is joined with it as the layout is read.
    {"ParentReport", "", sReport},
    // A dataset the whole report is printed once for each row of.
    {"DataSet", "", sReport}, {"DataSetName", "", sReport},

    // ---- report pages ----
    {"Name", "", sPage}, {"Font.Name", "Arial", sPage}, {"ColumnPositions.Text", "", sPage}, {"HGuides.Text", "", sPage, noEffect},
    {"VGuides.Text", "", sPage, noEffect}, {"LargeDesignHeight", "False", sPage, noEffect},
    {"Duplex", "dmNone", sPage, noEffect},   // a printer setting: the pages stay the same
    {"MirrorMode", "0", sPage},
    // The page's frame: drawn around its printable area on every page.
    {"Frame.Typ", "0", sPage}, {"Frame.Style", "fsSolid", sPage}, {"Frame.Width", "1", sPage}, {"Frame.Color", "0", sPage},
    // The back picture: stretched over the whole paper under everything on each of the page's
    // pages, unless BackPicturePrintable is False; BackPictureVisible is the designer's showing.
    {"BackPicture.PropData", "", sPage}, {"BackPicturePrintable", "True", sPage},
    {"BackPictureVisible", "True", sPage, noEffect},
    {"FontStyle", "0", sPage},   // a dot-matrix printer's font style

    // ---- bands ----
    // A band's Frame, Fill.BackColor (Color in older layouts) and gradient FillType are drawn as
    // a box under its objects (the entries for any object above); its brush is solid, none
    // (bsClear) or hatched: lines in its fore colour over its back colour.
    {"Fill.ForeColor", "0", sBand}, {"Fill.Style", "bsSolid", sBand},
    {"FillGap.Top", "0", sBand}, {"FillGap.Left", "0", sBand},
    {"FillGap.Bottom", "0", sBand}, {"FillGap.Right", "0", sBand},
    {"FooterAfterEach", "False", sBand}, {"HideIfSingleDataRecord", "False", sBand},
    {"ToNRows", "0", sBand}, {"ToNRowsMode", "rmCount", sBand},
    {"Vertical", "False", sBand}, {"ResetPageNumbers", "False", sBand},
    {"AllowMirrorMode", "True", sBand},   // with the page's MirrorMode

    // ---- views ----
    {"Memo.Text", "", sView}, {"Memo.UTF8W", "", sView}, {"Memo.UTF8", "", sView}, {"PropData", "", sView},
    {"Picture.PropData", "", sView}, {"Page", "", sView},
    {"BeginColor", "16777215", sView}, {"EndColor", "0", sView},
    {"Fill.ForeColor", "0", sView}, {"Fill.Style", "bsSolid", sView},   // a memo's hatched brush, as a band's
    // Older layouts' memos: the brush's style (Fill.Style's older name; the hatch takes the colour
    // of Fill.ForeColor), the first line of each paragraph set in by ParagraphGap pixels, and a
    // rule under each line of text across the box (Underlines) in the frame's colour and width.
    {"BrushStyle", "bsSolid", sView}, {"ParagraphGap", "0", sView}, {"Underlines", "False", sView},
    // cross-tabs
    {"RowFields.Text", "", sView}, {"ColumnFields.Text", "", sView}, {"CellFields.Text", "", sView},
    {"ShowColumnTotal", "True", sView}, {"ShowRowTotal", "True", sView}, {"ShowColumnHeader", "True", sView},
    {"ShowRowHeader", "True", sView}, {"ShowCorner", "True", sView}, {"ShowTitle", "True", sView},
    {"PlainCells", "False", sView}, {"MaxWidth", "200", sView}, {"MinWidth", "0", sView},
    {"RowLevels", "0", sView, noEffect}, {"ColumnLevels", "0", sView, noEffect},
    {"CellLevels", "0", sView, noEffect},   // the lengths of the field lists, which are read
    {"DownThenAcross", "False", sView}, {"AddHeight", "0", sView},
    // The cross-tab it names prints beside it, NextCrossGap to the right.
    {"AddWidth", "0", sView}, {"NextCross", "", sView}, {"NextCrossGap", "0", sView},
    {"JoinEqualCells", "False", sView}, {"RepeatHeaders", "True", sView},
    // designer and preview settings
    {"AllowVectorExport", "False", sView, noEffect}, {"IndexTag", "0", sView, noEffect},
    {"Restrictions", "0", sView, noEffect}, {"ShowHint", "True", sView, noEffect}, {"Hint", "", sView, noEffect},
    {"Cursor", "crDefault", sView, noEffect}, {"TagStr", "", sView, noEffect}, {"Description", "", sView, noEffect},
    {"GroupIndex", "0", sView, noEffect}, {"Hyperlink.Kind", "hkURL", sView, noEffect},
    {"ContentScaleOptions.Constraints.MaxIterationValue", "0", sView, noEffect},
    {"ContentScaleOptions.Constraints.MinIterationValue", "0", sView, noEffect},
    {"ArrowWidth", "5", sView, noEffect},   // only with an arrow
    {"HightQuality", "False", sView, noEffect},   // pictures are always scaled smoothly
    // not applied yet
    // A memo as wide as its text, from its left edge.
    {"AutoWidth", "False", sView},
    // The designer stores an aligned object where its alignment puts it in its band; as a
    // stretched band grows, baBottom stays at its bottom and baClient reaches down to it.
    {"Align", "baNone", sView},
    {"WordBreak", "False", sView}, {"CharSpacing", "0", sView},
    // A value the memo printed just before on the same page is left out.
    {"SuppressRepeated", "False", sView},
    {"TruncOutboundText", "True", sView},
    // The text a memo does not hold goes on in the memo named.
    {"FlowTo", "", sView},
    // Its items show only in the outputs named (preview, exported files, printer).
    {"Visibility", "7", sView}, {"Printable", "True", sView},
    // A picture's pixels of TransparentColor show what lies under it.
    {"Transparent", "False", sView}, {"TransparentColor", "16777215", sView},
    // Every subreport prints inside its object, on its parent band, as True asks.
    {"PrintOnParent", "False", sView},
    {"RTLReading", "False", sView}, {"Frame.ShadowWidth", "4", sView, noEffect},   // only with a shadow
    {"FontStyle", "0", sView},
    {"FontScaled", "False", sView},   // a 2D code's text no wider than its symbol
    // bar codes
    // Kinds whose check character is optional get one.
    {"CalcCheckSum", "False", sView},
    // The bars' colour; the text as UTF-16 in hex digits, taking the place of Text.
    {"ColorBar", "0", sView},
    {"HexData", "", sView},
    {"TestLine", "False", sView, noEffect},   // a linear code prints the same either way
    // 2D codes: the quiet zone and QR error correction level stored, modules of PixelSize pixels
    // at the object's Zoom; the text's bytes as Encoding names them.
    {"BarProperties.QuietZone", "0", sView}, {"QuietZone", "0", sView}, {"BarProperties.ErrorLevels", "ecL", sView},
    {"BarProperties.Encoding", "qrAuto", sView}, {"BarProperties.PixelSize", "2", sView},
    {"BarProperties.CodePage", "0", sView, notApplied}, {"BarProperties.GraphicMarker.ShowGraphicMarker", "False", sView, notApplied},
    {"BarProperties.GraphicMarker.Distance", "0", sView, noEffect}, {"BarProperties.GraphicMarker.WidthLine", "0", sView, noEffect},
    {"BarProperties.Logo.Height", "0", sView, noEffect}, {"BarProperties.Logo.Width", "0", sView, noEffect},
    // QR code objects: the quiet zone and the side of a module, in modules and pixels.
    {"CodeParams.Margin", "4", sView}, {"CodeParams.PixelSize", "2", sView},

    // ---- data objects ----
    {"UserName", "", sData}, {"SQL.Text", "", sData}, {"Master", "", sData}, {"PropData", "", sData},
    {"Left", "0", sData, noEffect}, {"Top", "0", sData, noEffect}, {"Width", "0", sData, noEffect},
    {"Height", "0", sData, noEffect}, {"HGuides.Text", "", sData, noEffect}, {"VGuides.Text", "", sData, noEffect},
    {"Font.Name", "Arial", sData, noEffect}, {"Font.Height", "-13", sData, noEffect}, {"Font.Color", "0", sData, noEffect},
    {"Font.Style", "0", sData, noEffect}, {"Font.Charset", "1", sData, noEffect},
    // the program's own connection and driver settings
    {"Database", "", sData, noEffect}, {"DatabaseName", "", sData, noEffect}, {"LoginPrompt", "True", sData, noEffect},
    {"Connected", "False", sData, noEffect},
    {"BCDToCurrency", "False", sData, noEffect}, {"CloseDataSource", "False", sData, noEffect},
    {"IgnoreDupParams", "False", sData, noEffect}, {"UniDirectional", "False", sData, noEffect},
    {"RangeEndCount", "0", sData, noEffect}, {"CommandTimeout", "30", sData, noEffect}, {"SQLSchema", "", sData, noEffect},
    {"FieldAliases.Text", "", sData},   // "FIELD=Alias": the names expressions use for a query's fields
    {"Filtered", "False", sData}, {"Filter", "", sData},
    {"TableName", "", sData, notApplied},

    // ---- list items ----
    {"Value", "", sItem}, {"Kind", "fkText", sItem}, {"FormatStr", "", sItem}, {"DecimalSeparator", "", sItem},
    {"ThousandSeparator", "", sItem},
    // named styles (see Styles above)
    {"Font.Name", "Arial", sItem, noEffect}, {"Font.Height", "-13", sItem, noEffect}, {"Font.Color", "0", sItem, noEffect},
    {"Font.Style", "0", sItem, noEffect}, {"Font.Charset", "1", sItem, noEffect}, {"Frame.Typ", "0", sItem, noEffect},
    {"Frame.Width", "1", sItem, noEffect}, {"Frame.Color", "0", sItem, noEffect}, {"Frame.Style", "fsSolid", sItem, noEffect},
    {"Fill.BackColor", "536870911", sItem, noEffect}, {"Color", "536870911", sItem, noEffect},
};

PropertyScope scopeOf(const Component* c) {
    const QString cls = c->className();
    if (viewKindOf(cls) != ViewKind::NotAView) return PropertyScope::View;
    if (bandKindOf(cls) != BandKind::NotABand) return PropertyScope::Band;
    if (cls == QLatin1String("TfrxReportPage") || cls == QLatin1String("TfrxDMPPage")) return PropertyScope::Page;
    if (!c->isObject()) return PropertyScope::Item;
    if (!c->parent()) return PropertyScope::Report;
    // Data objects stand on the data page (or, in old files, on a report page); dialog controls
    // on a dialog page.
    for (const Component* p = c; p; p = p->parent()) {
        if (p->className() == QLatin1String("TfrxDataPage")) return PropertyScope::Data;
        if (p->className() == QLatin1String("TfrxDialogPage")) return PropertyScope::Dialog;
    }
    if (queryKindOf(cls) != QueryKind::NotAQuery || cls.endsWith(QLatin1String("Database")) || cls.endsWith(QLatin1String("Table"))
        || cls.endsWith(QLatin1String("DataSet"), Qt::CaseInsensitive))
        return PropertyScope::Data;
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

namespace {

// The answers by scope and lower-case attribute: the scope's own entry wins over one for every
// object (a band's frame is not drawn, a view's is).
const QHash<QString, const ObjectProperty*>& answerIndex() {
    static const QHash<QString, const ObjectProperty*> index = [] {
        QHash<QString, const ObjectProperty*> h;
        for (const ObjectProperty& p : kObjectProperties) {
            const QString key = QString::number(int(p.scope)) + QLatin1Char(':') + QLatin1String(p.attribute).toString().toLower();
            if (!h.contains(key)) h.insert(key, &p);
        }
        return h;
    }();
    return index;
}

const ObjectProperty* answerIn(PropertyScope scope, const QString& attribute) {
    return answerIndex().value(QString::number(int(scope)) + QLatin1Char(':') + attribute.toLower());
}

}  // namespace

const ObjectProperty* propertyAnswer(const Component* c, const QString& attribute) {
    if (const ObjectProperty* own = answerIn(scopeOf(c), attribute)) return own;
    return answerIn(PropertyScope::Object, attribute);
}

const ObjectProperty* classAnswer(const QString& className) { return answerIn(PropertyScope::Class, className); }

const Component* notAppliedClassAround(const Component* c) {
    for (; c; c = c->parent())
        if (const ObjectProperty* a = classAnswer(c->className()); a && a->effect == PropertyEffect::NotApplied) return c;
    return nullptr;
}

bool isDefaultValue(const ObjectProperty& entry, const QString& value) {
    const QString def = QLatin1String(entry.def);
    if (value.compare(def, Qt::CaseInsensitive) == 0) return true;
    // An empty set is written "0" by newer designers and "[]" by older ones.
    const bool emptySet = value == QLatin1String("[]") || value == QLatin1String("0");
    return emptySet && (def == QLatin1String("0") || def == QLatin1String("[]"));
}

QString objectLabel(const Component* c) {
    if (!c->name().isEmpty()) return c->name();
    // The report itself has no name in the layouts: scripts call it Report.
    return c->parent() ? c->className() : QStringLiteral("Report");
}

namespace {

// A stored value as a warning quotes it: on one line, and cut short (a picture's data runs to
// megabytes).
QString quotedValue(const QString& value) {
    constexpr qsizetype kLongest = 40;
    QString v = value;
    v.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (v.size() > kLongest) v = v.left(kLongest) + QStringLiteral("...");
    return QLatin1Char('"') + v + QLatin1Char('"');
}

}  // namespace

QStringList notAppliedWarnings(const Component* root) {
    // One use per property: a table entry the engine does not apply, or an attribute the table
    // does not know (per scope: a band's Text is not a memo's).
    struct Use { const Component* first; QString attribute, value; bool unknown; int more = 0; };
    QHash<QString, int> index;
    std::vector<Use> uses;
    QSet<QString> toldClasses;
    QStringList out;
    const std::function<void(const Component*)> visit = [&](const Component* c) {
        if (c != root) {
            const ObjectProperty* cls = classAnswer(c->className());
            if (cls && cls->effect == PropertyEffect::NotApplied) {
                // Told once, for the outermost object; views and dialog pages the engine tells itself.
                const PropertyScope scope = scopeOf(c);
                if (scope != PropertyScope::View && scope != PropertyScope::Dialog)
                    out << QStringLiteral("%1: %2 objects are not supported and are left out").arg(objectLabel(c), c->className());
                return;
            }
            if (!cls) {
                // A parent layout's object a child layout changes is joined with it where the
                // layout is read; a view of a class the engine does not know it tells of itself
                // where it builds it.
                if (c->className() == QLatin1String("inherited") || viewKindOf(c->className()) == ViewKind::Other) return;
                if (!toldClasses.contains(c->className())) {
                    toldClasses.insert(c->className());
                    if (c->isObject()) {
                        out << QStringLiteral("%1: %2 objects are not supported and are left out").arg(objectLabel(c), c->className());
                    } else {
                        const Component* owner = c->parent();
                        while (owner->parent() && !owner->isObject()) owner = owner->parent();
                        out << QStringLiteral("%1: %2 elements are not supported and are left out").arg(objectLabel(owner), c->className());
                    }
                }
                return;
            }
        }
        for (int i = 0; i < c->attrCount(); ++i) {
            const QString attribute = c->attrName(i);
            // Events are answered by eventAnswer, and the run warns of those it does not run.
            if (isEventAttribute(attribute)) continue;
            const ObjectProperty* a = propertyAnswer(c, attribute);
            if (a && (a->effect != PropertyEffect::NotApplied || isDefaultValue(*a, c->attrValue(i)))) continue;
            const QString key = a ? QString::number(quintptr(a)) : QString::number(int(scopeOf(c))) + QLatin1Char(':') + attribute.toLower();
            if (const auto it = index.constFind(key); it != index.constEnd()) {
                ++uses[size_t(*it)].more;
                continue;
            }
            index.insert(key, int(uses.size()));
            uses.push_back(Use{c, a ? QLatin1String(a->attribute).toString() : attribute, c->attrValue(i), !a});
        }
        for (const Component* child : c->children()) visit(child);
    };
    visit(root);
    for (const Use& u : uses) {
        QString text = QStringLiteral("%1: property %2 = %3 is not applied").arg(objectLabel(u.first), u.attribute, quotedValue(u.value));
        if (u.unknown) text += QStringLiteral(" (a property the reader does not know)");
        if (u.more) text += QStringLiteral(" (nor for %1 more %2)").arg(u.more).arg(u.more == 1 ? QStringLiteral("object") : QStringLiteral("objects"));
        out << text;
    }
    return out;
}

QList<const ObjectProperty*> objectProperties() {
    QList<const ObjectProperty*> out;
    for (const ObjectProperty& p : kObjectProperties) out << &p;
    return out;
}

const char* knownPropertyDefault(const Component* c, const char* attribute) { return knownProperty(c, attribute).def; }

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
    if (cls == QLatin1String("TfrxReport")) {
        // OnReportPrint runs as prepared pages go to a printer: they are made by then, so what
        // it does cannot change what prints.
        if (is("OnReportPrint")) return EventAnswer::NoEffect;
        return is("OnStartReport") || is("OnStopReport") ? EventAnswer::Runs : EventAnswer::NotRun;
    }
    if (cls == QLatin1String("TfrxReportPage") || cls == QLatin1String("TfrxDMPPage"))
        return is("OnBeforePrint") || is("OnAfterPrint") || is("OnManualBuild") ? EventAnswer::Runs : EventAnswer::NotRun;
    if (const BandKind band = bandKindOf(cls); band != BandKind::NotABand) {
        const bool data = band >= BandKind::MasterData && band <= BandKind::DataBand6;
        return onPage && (is("OnBeforePrint") || is("OnAfterPrint") || is("OnAfterCalcHeight") || (data && is("OnMasterDetail")))
                   ? EventAnswer::Runs : EventAnswer::NotRun;
    }
    // Views the run draws, standing on a band or a page (not the memos a cross-tab keeps).
    const ViewKind kind = viewKindOf(cls);
    const bool drawnView = kind != ViewKind::NotAView && kind != ViewKind::Chart && kind != ViewKind::Other
                           && cls != QLatin1String("TfrxCrossView") && parent
                           && (onPage || bandKindOf(parent->className()) != BandKind::NotABand);
    if (drawnView && (is("OnBeforePrint") || is("OnAfterPrint") || is("OnAfterData"))) return EventAnswer::Runs;
    // A cross-tab's cells and headers as they print, and its columns' and rows' sizes.
    if (drawnView && kind == ViewKind::CrossTab
        && (is("OnPrintCell") || is("OnPrintColumnHeader") || is("OnPrintRowHeader") || is("OnCalcWidth") || is("OnCalcHeight")))
        return EventAnswer::Runs;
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
