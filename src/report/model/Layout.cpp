// Layout document: loading, saving and report-level accessors.
#include "Layout.h"
#include "AtomicSave.h"
#include "LayoutForm.h"
#include "LayoutParser.h"
#include "budget/RunBudget.h"
#include "RtlExceptions.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>

namespace rpt {

namespace {

const char kEmptyReport[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n<TfrxReport/>\n";

// The text a value of an item's property stream stands for as an attribute: strings as they
// are, integers and booleans as written, numbers in full, a date as its day number; null and
// nil (a value never set) are empty.
QString streamValueText(const PropValue& v) {
    switch (v.kind) {
    case PropKind::Extended: case PropKind::Single: case PropKind::Double: case PropKind::Date: case PropKind::Currency:
        return QString::number(v.real(), 'g', QLocale::FloatingPointShortest);
    default: return v.text();
    }
}

// An item that keeps its Value in a property stream of its own (a "PropData" attribute holding a
// "Value" property, written so for values that are no plain text) reads as one with a Value
// attribute. An item that has both keeps its attribute.
void valueFromPropData(std::vector<RawAttribute>& attrs) {
    const auto named = [&](const char* name) {
        return std::find_if(attrs.begin(), attrs.end(),
                            [&](const RawAttribute& a) { return a.name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; });
    };
    const auto data = named("PropData");
    if (data == attrs.end() || named("Value") != attrs.end()) return;
    const PropStream stream = decodePropDataHex(data->value);
    const PropProperty* value = findProperty(stream, "Value");
    if (!value) return;
    RawAttribute a;
    a.name = QStringLiteral("Value");
    a.value = streamValueText(value->value);
    attrs.push_back(a);
}

// Items of a "Datasets"/"Variables" element, or of the root PropData list of that name.
QList<std::vector<RawAttribute>> listItems(const Component* root, const QString& listName) {
    QList<std::vector<RawAttribute>> out;
    if (const Component* list = root->findChild(listName)) {
        for (const Component* item : list->children()) {
            if (item->className() != QLatin1String("item")) continue;
            std::vector<RawAttribute> attrs;
            for (int i = 0; i < item->attrCount(); ++i) {
                RawAttribute a;
                a.name = item->attrName(i);
                a.value = item->attrValue(i);
                attrs.push_back(a);
            }
            valueFromPropData(attrs);
            out << attrs;
        }
        return out;
    }
    out = propDataItems(root, listName);
    for (std::vector<RawAttribute>& attrs : out) valueFromPropData(attrs);
    return out;
}

QString itemValue(const std::vector<RawAttribute>& attrs, const char* name) {
    for (const RawAttribute& a : attrs)
        if (a.name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return a.value;
    return QString();
}

}  // namespace

Layout::Layout() { clear(); }
Layout::~Layout() = default;

void Layout::clear() { loadFromBytes(QByteArray(kEmptyReport)); }

void Layout::loadFromBytes(const QByteArray& bytes) {
    // Reading a layout is part of the run that uses it: its budget (or one of its own when none
    // is open) bounds the memory of the component tree and hears a stop request.
    const RunBudget::Scope budget;
    // The file's form (packing, UTF-16, a declared code page) is taken off and kept for saving;
    // the parser reads the XML inside.
    LayoutFileForm form;
    const QByteArray xml = unwrapLayout(bytes, form);
    LayoutParser::Result r = LayoutParser::parse(xml);
    // An inherited report (<inherited>) holds the report as <TfrxReport> does: it is read as one,
    // and its root is written back as read.
    r.root->className_ = reportRootClass(r.root->rawTag, r.epilog.view());
    root_ = std::move(r.root);
    prolog_ = r.prolog;
    epilog_ = std::move(r.epilog);
    form_ = form;
    attach(root_.get());
    const qsizetype nl = xml.indexOf('\n');
    eol_ = (nl > 0 && xml[nl - 1] == '\r') ? QByteArray("\r\n") : QByteArray("\n");
    detectStyle();
}

void Layout::loadFromFile(const QString& path) { loadFromBytes(ReadFileBytes(path)); }

void Layout::swap(Layout& other) {
    std::swap(root_, other.root_);
    std::swap(prolog_, other.prolog_);
    std::swap(epilog_, other.epilog_);
    std::swap(form_, other.form_);
    std::swap(decimalSep_, other.decimalSep_);
    std::swap(lowerBools_, other.lowerBools_);
    std::swap(eol_, other.eol_);
    attach(root_.get());
    other.attach(other.root_.get());
}

QByteArray Layout::saveToBytes() const {
    QByteArray out = prolog_;
    root_->write(out);
    out += epilog_.view();
    return wrapLayout(out, form_);
}

void Layout::saveToFile(const QString& path) const { SaveBytesAtomically(path, saveToBytes()); }

void Layout::attach(Component* c) {
    c->layout_ = this;
    c->parent_ = nullptr;
    for (Component* ch : c->children()) c->adopt(ch);
}

void Layout::detectStyle() {
    lowerBools_ = root_->attr(QStringLiteral("DotMatrixReport")) == QLatin1String("false")
               || root_->attr(QStringLiteral("DotMatrixReport")) == QLatin1String("true");
    static const QRegularExpression fraction(QStringLiteral("^-?\\d+([.,])\\d+$"));
    static const QStringList numeric = {
        QStringLiteral("Left"), QStringLiteral("Top"), QStringLiteral("Width"), QStringLiteral("Height"),
        QStringLiteral("PaperWidth"), QStringLiteral("PaperHeight"),
        QStringLiteral("ReportOptions.CreateDate"), QStringLiteral("ReportOptions.LastChange")};
    QList<Component*> all = root_->allObjects();
    all.prepend(root_.get());
    for (const Component* c : all) {
        RunBudget::consult();
        for (const QString& n : numeric) {
            const QRegularExpressionMatch m = fraction.match(c->attr(n));
            if (m.hasMatch()) {
                decimalSep_ = m.captured(1).at(0).toLatin1();
                return;
            }
        }
    }
    decimalSep_ = '.';
}

QString Layout::version() const { return root_->attr(QStringLiteral("Version")); }
bool Layout::dotMatrixReport() const { return root_->boolean(QStringLiteral("DotMatrixReport")); }
void Layout::setDotMatrixReport(bool on) { root_->setBoolean(QStringLiteral("DotMatrixReport"), on); }
QString Layout::scriptLanguage() const { return root_->attr(QStringLiteral("ScriptLanguage"), QStringLiteral("PascalScript")); }
QString Layout::scriptText() const { return root_->attr(QStringLiteral("ScriptText.Text")); }
void Layout::setScriptText(const QString& text) { root_->setAttr(QStringLiteral("ScriptText.Text"), text); }

ReportOptions Layout::reportOptions() const {
    ReportOptions o;
    o.name = root_->attr(QStringLiteral("ReportOptions.Name"));
    o.author = root_->attr(QStringLiteral("ReportOptions.Author"));
    o.description = root_->attr(QStringLiteral("ReportOptions.Description.Text"));
    o.createDate = root_->number(QStringLiteral("ReportOptions.CreateDate"));
    o.lastChange = root_->number(QStringLiteral("ReportOptions.LastChange"));
    return o;
}

QList<DatasetLink> Layout::datasets() const {
    QList<DatasetLink> out;
    for (const auto& item : listItems(root_.get(), QStringLiteral("Datasets")))
        out << DatasetLink{itemValue(item, "DataSet"), itemValue(item, "DataSetName")};
    return out;
}

QList<ReportVariable> Layout::variables() const {
    QList<ReportVariable> out;
    QString category;
    for (const auto& item : listItems(root_.get(), QStringLiteral("Variables"))) {
        const QString n = itemValue(item, "Name");
        if (n.startsWith(QLatin1Char(' '))) {
            category = n.mid(1);
            continue;
        }
        out << ReportVariable{n, itemValue(item, "Value"), category};
    }
    return out;
}

QStringList Layout::variableCategories() const {
    QStringList out;
    for (const auto& item : listItems(root_.get(), QStringLiteral("Variables"))) {
        const QString n = itemValue(item, "Name");
        if (n.startsWith(QLatin1Char(' '))) out << n.mid(1);
    }
    return out;
}

QList<Component*> Layout::styles() const {
    QList<Component*> out;
    if (const Component* s = root_->findChild(QStringLiteral("Styles")))
        for (Component* item : s->children())
            if (item->className() == QLatin1String("item")) out << item;
    return out;
}

Component* Layout::findStyle(const QString& styleName) const {
    for (Component* s : styles())
        if (s->name().compare(styleName, Qt::CaseInsensitive) == 0) return s;
    return nullptr;
}

Component* Layout::dataPage() const { return root_->findChild(QStringLiteral("TfrxDataPage")); }

QList<ReportPage> Layout::pages() const {
    QList<ReportPage> out;
    for (Component* c : root_->children())
        if (c->className() == QLatin1String("TfrxReportPage") || c->className() == QLatin1String("TfrxDMPPage"))
            out << ReportPage(c);
    return out;
}

QList<Component*> Layout::dialogPages() const {
    QList<Component*> out;
    for (Component* c : root_->children())
        if (c->className() == QLatin1String("TfrxDialogPage")) out << c;
    return out;
}

QList<Query> Layout::queries() const {
    QList<Query> out;
    for (Component* c : allObjects())
        if (queryKindOf(c->className()) != QueryKind::NotAQuery) out << Query(c);
    return out;
}

QList<Component*> Layout::allObjects() const { return root_->allObjects(); }

Component* Layout::findObject(const QString& objectName) const {
    for (Component* c : allObjects())
        if (c->name().compare(objectName, Qt::CaseInsensitive) == 0) return c;
    return nullptr;
}

}  // namespace rpt
