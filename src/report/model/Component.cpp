// Component tree: attributes, typed values, editing and writing.
#include "Component.h"
#include "Layout.h"
#include "LayoutParser.h"

#include <cmath>

namespace rpt {

namespace {

// Numbers in layouts carry "," or "." as decimal separator, depending on the machine that saved them.
bool parseLayoutNumber(const QString& text, double& out) {
    QString t = text.trimmed();
    if (t.isEmpty()) return false;
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (ok) out = v;
    return ok;
}

QString formatLayoutNumber(double v, char sep) {
    if (v == std::floor(v) && std::fabs(v) < 1e15) return QString::number(qint64(v));
    QString s = QString::number(v, 'g', 15);
    if (sep != '.') s.replace(QLatin1Char('.'), QLatin1Char(sep));
    return s;
}

bool onlySpaces(const QByteArray& b) {
    for (char c : b)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    return true;
}

}  // namespace

Component::~Component() = default;

bool Component::isObject() const {
    return className_.size() > 1 && className_[0] == QLatin1Char('T') && className_[1].isLetter();
}

const RawAttribute* Component::findAttr(const QString& attrName) const {
    for (const RawAttribute& a : attrs_)
        if (a.name == attrName) return &a;
    for (const RawAttribute& a : attrs_)
        if (a.name.compare(attrName, Qt::CaseInsensitive) == 0) return &a;
    return nullptr;
}

RawAttribute* Component::findAttr(const QString& attrName) {
    return const_cast<RawAttribute*>(static_cast<const Component*>(this)->findAttr(attrName));
}

bool Component::has(const QString& attrName) const { return findAttr(attrName) != nullptr; }

QString Component::attr(const QString& attrName, const QString& def) const {
    const RawAttribute* a = findAttr(attrName);
    return a ? a->value : def;
}

void Component::setAttr(const QString& attrName, const QString& value) {
    if (RawAttribute* a = findAttr(attrName)) {
        if (a->value == value) return;
        a->value = value;
        a->rawValue = escapeAttributeValue(value, a->quote);
        return;
    }
    RawAttribute a;
    a.lead = " ";
    a.rawName = attrName.toUtf8();
    a.name = attrName;
    a.eq = "=";
    a.value = value;
    a.rawValue = escapeAttributeValue(value);
    attrs_.push_back(std::move(a));
}

void Component::removeAttr(const QString& attrName) {
    const RawAttribute* a = findAttr(attrName);
    if (a) attrs_.erase(attrs_.begin() + (a - attrs_.data()));
}

std::optional<RawAttribute> Component::rawAttr(const QString& attrName) const {
    const RawAttribute* a = findAttr(attrName);
    return a ? std::optional<RawAttribute>(*a) : std::nullopt;
}

void Component::restoreAttr(const QString& attrName, const std::optional<RawAttribute>& raw) {
    if (!raw) {
        removeAttr(attrName);
        return;
    }
    if (RawAttribute* a = findAttr(attrName)) *a = *raw;
    else attrs_.push_back(*raw);
}

double Component::number(const QString& attrName, double def) const {
    double v = def;
    const RawAttribute* a = findAttr(attrName);
    if (a && parseLayoutNumber(a->value, v)) return v;
    return def;
}

int Component::integer(const QString& attrName, int def) const {
    const RawAttribute* a = findAttr(attrName);
    if (!a) return def;
    bool ok = false;
    const qint64 v = a->value.trimmed().toLongLong(&ok);
    if (ok) return int(v);
    double d;
    return parseLayoutNumber(a->value, d) ? int(std::lround(d)) : def;
}

bool Component::boolean(const QString& attrName, bool def) const {
    const RawAttribute* a = findAttr(attrName);
    if (!a) return def;
    const QString v = a->value.trimmed();
    if (v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || v == QLatin1String("1")) return true;
    if (v.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || v == QLatin1String("0")) return false;
    return def;
}

void Component::setNumber(const QString& attrName, double value) {
    double current;
    if (const RawAttribute* a = findAttr(attrName); a && parseLayoutNumber(a->value, current) && current == value) return;
    setAttr(attrName, formatLayoutNumber(value, layout_ ? layout_->decimalSeparator() : '.'));
}

void Component::setInteger(const QString& attrName, int value) {
    if (has(attrName) && integer(attrName, value + 1) == value) return;
    setAttr(attrName, QString::number(value));
}

void Component::setBoolean(const QString& attrName, bool value) {
    if (has(attrName) && boolean(attrName, !value) == value) return;
    const bool lower = layout_ && layout_->lowerCaseBooleans();
    setAttr(attrName, value ? (lower ? QStringLiteral("true") : QStringLiteral("True"))
                            : (lower ? QStringLiteral("false") : QStringLiteral("False")));
}

Component* Component::child(int i) const {
    return i >= 0 && i < childCount() ? children_[size_t(i)].get() : nullptr;
}

QList<Component*> Component::children() const {
    QList<Component*> out;
    out.reserve(childCount());
    for (const auto& c : children_) out << c.get();
    return out;
}

int Component::indexOf(const Component* c) const {
    for (int i = 0; i < childCount(); ++i)
        if (children_[size_t(i)].get() == c) return i;
    return -1;
}

Component* Component::findChild(const QString& className) const {
    for (const auto& c : children_)
        if (c->className_ == className) return c.get();
    return nullptr;
}

Component* Component::findByName(const QString& objectName) {
    if (isObject() && name().compare(objectName, Qt::CaseInsensitive) == 0) return this;
    for (const auto& c : children_)
        if (Component* f = c->findByName(objectName)) return f;
    return nullptr;
}

QList<Component*> Component::allObjects() const {
    QList<Component*> out;
    for (const auto& c : children_) {
        if (c->isObject()) out << c.get();
        out += c->allObjects();
    }
    return out;
}

void Component::adopt(Component* c) {
    c->parent_ = this;
    c->layout_ = layout_;
    for (const auto& g : c->children_) c->adopt(g.get());
}

QByteArray Component::lineBreak() const { return layout_ ? layout_->lineBreak() : QByteArray("\n"); }

QByteArray Component::indentation() const {
    const qsizetype nl = lead.lastIndexOf('\n');
    return nl < 0 ? QByteArray() : lead.mid(nl + 1);
}

Component* Component::addChild(const QString& className, const QString& objectName, int index) {
    auto c = LayoutParser::create(className);
    if (!objectName.isEmpty()) c->setAttr(QStringLiteral("Name"), objectName);
    if (children_.empty()) {
        if (selfClosing || onlySpaces(trailing)) {
            selfClosing = false;
            trailing = lineBreak() + indentation();
            endTag = "</" + rawTag + ">";
        }
        c->lead = lineBreak() + indentation() + "  ";
    } else {
        const bool inside = index >= 0 && index < childCount();
        c->lead = inside ? children_[size_t(index)]->lead : children_.back()->lead;
    }
    if (index < 0 || index > childCount()) index = childCount();
    Component* raw = c.get();
    children_.insert(children_.begin() + index, std::move(c));
    adopt(raw);
    return raw;
}

void Component::moveTo(Component* newParent, int index) {
    if (!parent_ || !newParent) return;
    for (const Component* p = newParent; p; p = p->parent_)
        if (p == this) return;
    Component* oldParent = parent_;
    const int at = oldParent->indexOf(this);
    std::unique_ptr<Component> self = std::move(oldParent->children_[size_t(at)]);
    oldParent->children_.erase(oldParent->children_.begin() + at);
    if (oldParent->children_.empty() && onlySpaces(oldParent->trailing)) {
        oldParent->selfClosing = true;
        oldParent->trailing.clear();
        oldParent->endTag.clear();
    }
    // Placed as a new child would be, then given its element back.
    Component* slot = newParent->addChild(QStringLiteral("x"), QString(), index);
    const int i = newParent->indexOf(slot);
    self->lead = slot->lead;
    newParent->children_[size_t(i)] = std::move(self);
    newParent->adopt(newParent->children_[size_t(i)].get());
}

void Component::removeChild(Component* c) {
    const int i = indexOf(c);
    if (i < 0) return;
    children_.erase(children_.begin() + i);
    if (children_.empty() && onlySpaces(trailing)) {
        selfClosing = true;
        trailing.clear();
        endTag.clear();
    }
}

void Component::write(QByteArray& out) const {
    out += '<';
    out += rawTag;
    out += writeAttributeList(attrs_);
    out += tagTail;
    if (selfClosing) {
        out += "/>";
        return;
    }
    out += '>';
    for (const auto& c : children_) {
        out += c->lead;
        c->write(out);
    }
    out += trailing;
    out += endTag;
}

QByteArray Component::toXml() const {
    QByteArray out;
    write(out);
    return out;
}

}  // namespace rpt
