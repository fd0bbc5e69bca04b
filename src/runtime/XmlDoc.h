// XML documents over pugixml, shaped like the DOM the business layer was written against:
// ordered attributes and children, element text, deep copies, and a Text() that refuses an
// element holding further elements (reading a value that is really a subtree is an error).
#pragma once
#include <QString>
#include <QStringList>
#include <QVarLengthArray>
#include <memory>

namespace pugi { struct xml_node_struct; class xml_document; }

class XmlDocument;

// A handle to an element (or, rarely, another node) inside a document. Handles are cheap values;
// they stay valid while their document lives and the node is not removed. A null handle is false.
class XmlNode {
public:
    XmlNode() = default;
    explicit operator bool() const { return node_ != nullptr; }
    bool IsNull() const { return node_ == nullptr; }
    bool operator==(const XmlNode& o) const { return node_ == o.node_; }

    QString NodeName() const;
    bool NameIs(const char* utf8) const;   // NodeName() == utf8, without making the name
    void SetNodeName(const QString& name);
    bool IsElement() const;
    bool IsTextElement() const;   // an element without element children
    bool HasChildNodes() const;   // element children

    // Text of an element: the concatenated text and CDATA children. EXmlError
    // "Element \"<name>\" does not contain a single text node" when it holds elements.
    QString Text() const;
    void SetText(const QString& text);   // replaces all children by one text node
    // Text() == the UTF-8 text `utf8`, without making the text; raises as Text() does.
    bool TextIs(const char* utf8) const;
    // The text of an element holding no more than one text node, as UTF-8 read in place ("" when
    // it holds none); null for any other node, where Text() composes the text or raises. Valid
    // while the element is unchanged.
    const char* TextInPlace() const;
    // Text() when the element has no element children, otherwise "" (never raises).
    QString TextOrEmpty() const;

    // Attributes, in document order.
    bool HasAttribute(const QString& name) const;
    QString Attribute(const QString& name, const QString& def = QString()) const;
    // The value of the attribute `name` (UTF-8, NUL-terminated) as UTF-8 read in place; null when
    // there is no such attribute. Valid while the attribute is unchanged.
    const char* AttributeInPlace(const char* name) const;
    // AttributeInPlace of each of the `count` names, in one pass over the attributes: values[i]
    // is the value of the attribute names[i], or null when there is none.
    void AttributesInPlace(const char* const* names, const char** values, int count) const;
    void SetAttribute(const QString& name, const QString& value);   // appended when new
    void RemoveAttribute(const QString& name);
    int AttributeCount() const;
    QString AttributeName(int index) const;
    QString AttributeValue(int index) const;

    // Element children, in document order.
    int ChildCount() const;
    XmlNode Child(int index) const;                      // null when out of range
    XmlNode FindChild(const QString& name) const;        // first element child with that exact name
    XmlNode FindChildNoCase(const QString& name) const;
    QString ChildText(const QString& name, const QString& def = QString()) const;
    XmlNode AddChild(const QString& name);               // appended
    XmlNode InsertChild(int index, const QString& name);
    XmlNode AppendCopy(const XmlNode& source);           // deep copy of source (any document) as last child
    void RemoveChild(const XmlNode& child);
    void RemoveChildren();
    XmlNode Parent() const;
    XmlNode NextSibling() const;

    // The element and its subtree as text, without a declaration.
    QString Xml() const;

private:
    friend class XmlDocument;
    friend class XmlChildIndex;
    explicit XmlNode(pugi::xml_node_struct* n) : node_(n) {}
    pugi::xml_node_struct* node_ = nullptr;
};

// The element children of one element by name, gathered in one pass over them: a reader that
// asks one element for many children by name finds each without walking all children again.
// Structure documents name nearly all their elements "a" and a number: those children sit in a
// table by number; children of other names are kept sorted by name and found by a binary search.
// Names compare exactly, as FindChild; of several children with one name the first in document
// order is found. The texts of the children are read in the same pass, so that a reader asking for
// the text of a child finds it without asking the child again. Valid while the element's children
// are neither added, removed, renamed nor given new texts.
class XmlChildIndex {
public:
    explicit XmlChildIndex(const XmlNode& parent);
    XmlNode Parent() const { return parent_; }
    // The first element child named `name` (UTF-8, NUL-terminated); null when there is none.
    // Always inline, so that a literal numbered name is worked out where it is asked for.
    Q_ALWAYS_INLINE XmlNode Find(const char* name) const {
        const int no = Number(name);
        if (no < 0) return FindOther(name);
        return has(no) ? XmlNode(numbered_[no]) : XmlNode();
    }
    // The text of the first child named `name` as XmlNode::TextInPlace gives it, read when the
    // index was made; "" when there is no such child (whose text reads empty); null when the child
    // holds more than one text node or any element, where XmlNode::Text composes the text or raises.
    Q_ALWAYS_INLINE const char* FindTextInPlace(const char* name) const {
        const int no = Number(name);
        if (no < 0) return FindOtherText(name);
        return has(no) ? numberedText_[no] : "";
    }

    static constexpr int kNumbered = 100;   // "a1" to "a99"
    // n for a name "a<n>" with 0 < n < kNumbered, written without leading zeros; -1 for any other.
    // Always inline, so that it is worked out while compiling for a literal name.
    Q_ALWAYS_INLINE static constexpr int Number(const char* name) {
        static_assert(kNumbered == 100, "numbered names have one or two digits");
        if (name[0] != 'a') return -1;
        const unsigned first = unsigned(name[1] - '1');   // 0 to 8 for '1' to '9'
        if (first > 8) return -1;
        if (name[2] == 0) return int(first) + 1;
        const unsigned second = unsigned(name[2] - '0');
        if (second > 9 || name[3] != 0) return -1;
        return int(first + 1) * 10 + int(second);
    }

private:
    XmlNode FindOther(const char* name) const;
    const char* FindOtherText(const char* name) const;
    struct Entry {
        const char* name;
        int order;
        pugi::xml_node_struct* node;
        const char* text;
    };
    const Entry* findOther(const char* name) const;
    bool has(int no) const { return (present_[no / 64] >> (no % 64)) & 1; }
    XmlNode parent_;
    // numbered_[n] is set only where the bit n of present_ is: an element with few children does
    // not clear the whole table.
    unsigned long long present_[(kNumbered + 63) / 64] = {};
    pugi::xml_node_struct* numbered_[kNumbered];
    const char* numberedText_[kNumbered];
    QVarLengthArray<Entry, 8> others_;
};

// Whether the text is a valid name for an element or attribute.
bool IsXmlName(const QString& name);

class XmlDocument {
public:
    XmlDocument();
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // EXmlError with the parser's description and offset on malformed text.
    void LoadFromXml(const QString& text);
    // Reads the file's bytes and decodes them (BOM, declared encoding, UTF-8, else ANSI).
    void LoadFromFile(const QString& fileName);
    // Writes UTF-8 with an XML declaration. Atomic: a temporary file beside it, then a rename.
    void SaveToFile(const QString& fileName) const;
    QString Xml() const;   // the whole document, with declaration when one was read or set

    XmlNode DocumentElement() const;                 // null for an empty document
    XmlNode CreateDocumentElement(const QString& name);   // replaces any existing root
    std::unique_ptr<XmlDocument> Clone() const;      // deep copy
    bool IsEmpty() const;
    void Clear();

private:
    std::unique_ptr<pugi::xml_document> doc_;
};
