// One element of a report layout: a report object (class name such as "TfrxMemoView") or a
// property element ("Datasets", "item", "Formats"). Every element keeps the exact bytes it was read
// from, so that a layout loaded and saved without change is written back byte for byte; a value
// that is changed is re-escaped in the layout's own style, and everything else stays as read.
#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace rpt {

class Layout;

// One attribute as read: the whitespace before it, its name, the text between name and value
// (normally "="), the quote character, the value exactly as written and the decoded value.
struct RawAttribute {
    QByteArray lead;
    QByteArray rawName;
    QByteArray eq;
    char quote = '"';
    QByteArray rawValue;
    QString name;
    QString value;
};

// Parses an attribute list such as ` Name="d1" DataType="ftDate"` (the form the parameter and
// dataset items inside binary property streams use). Throws EXmlError on malformed text.
std::vector<RawAttribute> parseAttributeList(const QByteArray& text);
// Writes an attribute list back: unchanged entries as read, changed ones escaped.
QByteArray writeAttributeList(const std::vector<RawAttribute>& attrs);
// Value escaping in the layout style: & " < > and control characters as decimal character
// references ("&#34;", "&#13;&#10;"); the result is UTF-8.
QByteArray escapeAttributeValue(const QString& value, char quote = '"');
// Text bytes from a layout: UTF-8 when valid, otherwise the ANSI code page (older designers
// wrote 8-bit text into files declared as UTF-8). No byte-order mark is interpreted.
QString decodeLayoutBytes(const QByteArray& bytes);
// Decodes character and entity references. Bytes that are not valid UTF-8 are read in the
// ANSI code page (older designers wrote such attributes).
QString unescapeAttributeValue(const QByteArray& raw);

class Component {
public:
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
    ~Component();

    // ---- identity ----
    QString className() const { return className_; }
    QString name() const { return attr(QStringLiteral("Name")); }
    // A report object (its element name is a class name starting with "T"), as opposed to a
    // property element such as "Datasets" or "item".
    bool isObject() const;

    // ---- attributes, in document order ----
    bool has(const QString& attrName) const;
    // The decoded value, or def when the attribute is absent.
    QString attr(const QString& attrName, const QString& def = QString()) const;
    // Changes the value in place, or appends the attribute when it is new. Setting the value it
    // already has changes nothing, so the original text is kept.
    void setAttr(const QString& attrName, const QString& value);
    void removeAttr(const QString& attrName);
    // One attribute exactly as read (null when absent), and putting such a snapshot back byte
    // for byte (null: the attribute is removed), so that a temporary change leaves no trace.
    std::optional<RawAttribute> rawAttr(const QString& attrName) const;
    void restoreAttr(const QString& attrName, const std::optional<RawAttribute>& raw);
    int attrCount() const { return int(attrs_.size()); }
    QString attrName(int i) const { return attrs_.at(i).name; }
    QString attrValue(int i) const { return attrs_.at(i).value; }

    // ---- typed attribute access (numbers with "," or "." as decimal separator) ----
    double number(const QString& attrName, double def = 0) const;
    int integer(const QString& attrName, int def = 0) const;
    // "True"/"true"/"1" and "False"/"false"/"0"; def when absent or unreadable.
    bool boolean(const QString& attrName, bool def = false) const;
    // Written with the layout's decimal separator and boolean spelling.
    void setNumber(const QString& attrName, double value);
    void setInteger(const QString& attrName, int value);
    void setBoolean(const QString& attrName, bool value);

    // ---- tree ----
    Component* parent() const { return parent_; }
    Layout* layout() const { return layout_; }
    int childCount() const { return int(children_.size()); }
    Component* child(int i) const;
    QList<Component*> children() const;
    int indexOf(const Component* c) const;
    // First direct child with this element name (exact match).
    Component* findChild(const QString& className) const;
    // First object with this Name in this subtree (the component itself included), case-insensitive.
    Component* findByName(const QString& objectName);
    // Every object below this one, in document order (depth first).
    QList<Component*> allObjects() const;
    // Inserts a new empty element at index (-1 = at the end), indented like its siblings. When
    // objectName is not empty it becomes the first attribute, Name.
    Component* addChild(const QString& className, const QString& objectName = QString(), int index = -1);
    // Removes and destroys a direct child.
    void removeChild(Component* c);
    // Moves this element with its subtree under newParent at index (-1 = at the end), indented
    // like its new siblings. Nothing happens when newParent lies inside this element.
    void moveTo(Component* newParent, int index = -1);

    // The element and its subtree exactly as it will be written (no declaration).
    QByteArray toXml() const;

private:
    friend class Layout;
    friend class LayoutParser;
    friend class LayoutScanner;
    Component() = default;
    const RawAttribute* findAttr(const QString& attrName) const;
    RawAttribute* findAttr(const QString& attrName);
    void adopt(Component* c);
    void write(QByteArray& out) const;
    QByteArray indentation() const;
    QByteArray lineBreak() const;

    QString className_;
    QByteArray rawTag;         // the element name as written
    std::vector<RawAttribute> attrs_;
    QByteArray tagTail;        // whitespace before ">" or "/>"
    bool selfClosing = false;
    QByteArray lead;           // text before this element inside its parent (indentation)
    QByteArray trailing;       // text between the last child and the end tag
    QByteArray endTag;         // "</Name>" as written
    std::vector<std::unique_ptr<Component>> children_;
    Component* parent_ = nullptr;
    Layout* layout_ = nullptr;
};

}  // namespace rpt
