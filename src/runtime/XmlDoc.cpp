// The XML wrapper over pugixml: element handles, the Text rule, name checks, file encodings and
// atomic saves.
#include "XmlDoc.h"

#include "AnsiCodec.h"
#include "AtomicSave.h"
#include "RtlExceptions.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <new>
#include <pugixml.hpp>
#include <string>

namespace {

// Declarations, comments, processing instructions and DOCTYPE are kept so that a document saved
// unchanged keeps them; whitespace-only text is dropped except as the only content of an element.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_declaration | pugi::parse_comments |
                                   pugi::parse_pi | pugi::parse_doctype | pugi::parse_ws_pcdata_single;
constexpr const char* kIndent = "  ";

std::string utf8(const QString& s) {
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), size_t(b.size()));
}

QString fromUtf8(const char* s) { return QString::fromUtf8(s); }

// A name as NUL-terminated UTF-8 for the parser's lookups. Names are short and nearly always
// ASCII: those are copied into the object itself, so a lookup allocates nothing.
class Utf8Name {
public:
    explicit Utf8Name(const QString& s) {
        const qsizetype n = s.size();
        if (n < qsizetype(sizeof(buf_))) {
            const QChar* p = s.constData();
            qsizetype i = 0;
            for (; i < n && p[i].unicode() < 0x80; ++i) buf_[i] = char(p[i].unicode());
            if (i == n) {
                buf_[n] = 0;
                return;
            }
        }
        heap_ = utf8(s);
        ptr_ = heap_.c_str();
    }
    Utf8Name(const Utf8Name&) = delete;
    Utf8Name& operator=(const Utf8Name&) = delete;
    const char* c_str() const { return ptr_; }

private:
    char buf_[64];
    std::string heap_;
    const char* ptr_ = buf_;
};

struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

bool isNameStart(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(char32_t c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

bool validName(const QString& name) {
    const QList<uint> cps = name.toUcs4();
    bool ok = !cps.isEmpty() && isNameStart(cps.front());
    for (qsizetype i = 1; ok && i < cps.size(); ++i) ok = isNameChar(cps[i]);
    return ok;
}

// Element and attribute names must be XML names; anything else would write a document that
// cannot be read back.
void checkName(const QString& name) {
    if (!validName(name)) throw EXmlError(QStringLiteral("\"%1\" is not a valid XML name").arg(name));
}

// Whether the NUL-terminated names a and b are equal. Names are short: compared inline, they are
// done with before a library call would have started.
Q_ALWAYS_INLINE bool sameName(const char* a, const char* b) {
    for (; *a == *b; ++a, ++b)
        if (!*a) return true;
    return false;
}

bool isText(pugi::xml_node n) { return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata; }

// Every accessor of the parser is a call into it: the walks below ask each node as little as they
// can. The type of a null node is node_null, which ends a walk without asking whether the node is null.

// XmlNode::TextInPlace of the element e. Inline: the child index reads it for each child.
Q_ALWAYS_INLINE const char* elementTextInPlace(pugi::xml_node e) {
    const pugi::xml_node first = e.first_child();
    switch (first.type()) {
    case pugi::node_null:
        return "";
    case pugi::node_pcdata:
    case pugi::node_cdata:
        return first.next_sibling().type() == pugi::node_null ? first.value() : nullptr;
    default:
        return nullptr;
    }
}

pugi::xml_node elementAt(pugi::xml_node parent, int index) {
    if (index < 0) return {};
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && index-- == 0) return c;
    return {};
}

// The first element from n on (n itself when it is one); null when there is none.
pugi::xml_node elementFrom(pugi::xml_node n) {
    for (;; n = n.next_sibling()) {
        const pugi::xml_node_type t = n.type();
        if (t == pugi::node_element || t == pugi::node_null) return n;
    }
}

pugi::xml_node nextElement(pugi::xml_node n) { return elementFrom(n.next_sibling()); }

pugi::xml_node firstElement(pugi::xml_node parent) { return elementFrom(parent.first_child()); }

// Bytes enough for the UTF-8 form of s: a surrogate pair takes four, any other unit at most three
// (an unpaired surrogate is written as a replacement character). Counted eight units at a time
// where all eight are ASCII (a byte each), unit by unit through a block holding any other.
size_t utf8Size(QStringView s) {
    const qsizetype n = s.size();
    const char16_t* p = s.utf16();
    size_t size = 0;
    qsizetype i = 0;
    while (i < n) {
#if defined(__SSE2__)
        if (i + 8 <= n) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(short(0xFF80))),
                                                  _mm_setzero_si128())) == 0xFFFF) {
                size += 8;
                i += 8;
                continue;
            }
        }
#endif
        // A pair may end past the block: the next block starts after it.
        for (const qsizetype stop = std::min(n, i + 8); i < stop; ++i) {
            const char16_t c = p[i];
            if (c < 0x80) {
                size += 1;
            } else if (c < 0x800) {
                size += 2;
            } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
                size += 4;
                ++i;
            } else {
                size += 3;
            }
        }
    }
    return size;
}

// The UTF-8 form of text in a buffer from the parser's allocator, which the document takes over;
// `size` is set to its length. ASCII is its own UTF-8: the leading ASCII run, most documents
// whole, is narrowed into a buffer of a byte a unit in the same pass that checks it (the converter
// and a count before it would read the text twice). From the first unit beyond ASCII the rest is
// counted, the buffer made as large as the whole needs, and the rest encoded by the converter.
char* utf8Buffer(const QString& text, size_t& size) {
    const qsizetype n = text.size();
    const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
    const auto allocate = [](size_t bytes) {
        char* b = static_cast<char*>(pugi::get_memory_allocation_function()(bytes > 0 ? bytes : 1));
        if (!b) throw std::bad_alloc();
        return b;
    };
    // UTF-8 takes at least a byte a unit (a pair takes four for its two units).
    char* bytes = allocate(size_t(n));
    qsizetype i = 0;
#if defined(__SSE2__)
    // 64 units in eight loads: their bits above the ASCII range, gathered, are tested once; a
    // block all ASCII is packed to its 64 bytes.
    const __m128i above = _mm_set1_epi16(short(0xFF80));
    for (constexpr qsizetype kBlock = 64; i + kBlock <= n; i += kBlock) {
        // Written out: as an array and loops the units were kept in memory, not in registers.
        const __m128i* q = reinterpret_cast<const __m128i*>(p + i);
        const __m128i u0 = _mm_loadu_si128(q), u1 = _mm_loadu_si128(q + 1), u2 = _mm_loadu_si128(q + 2),
                      u3 = _mm_loadu_si128(q + 3), u4 = _mm_loadu_si128(q + 4), u5 = _mm_loadu_si128(q + 5),
                      u6 = _mm_loadu_si128(q + 6), u7 = _mm_loadu_si128(q + 7);
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_or_si128(u0, u1), _mm_or_si128(u2, u3)),
                                         _mm_or_si128(_mm_or_si128(u4, u5), _mm_or_si128(u6, u7)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(any, above), _mm_setzero_si128())) != 0xFFFF) break;
        __m128i* out = reinterpret_cast<__m128i*>(bytes + i);
        _mm_storeu_si128(out, _mm_packus_epi16(u0, u1));
        _mm_storeu_si128(out + 1, _mm_packus_epi16(u2, u3));
        _mm_storeu_si128(out + 2, _mm_packus_epi16(u4, u5));
        _mm_storeu_si128(out + 3, _mm_packus_epi16(u6, u7));
    }
#endif
    // A surrogate is not ASCII: the run never ends inside a pair.
    for (; i < n && p[i] < 0x80; ++i) bytes[i] = char(p[i]);
    if (i == n) {
        size = size_t(n);
        return bytes;
    }
    // Any other unit takes more than a byte: the buffer is made again at the size counted.
    const QStringView rest = QStringView(text).sliced(i);
    char* larger;
    try {
        larger = allocate(size_t(i) + utf8Size(rest));
    } catch (...) {
        pugi::get_memory_deallocation_function()(bytes);
        throw;
    }
    std::memcpy(larger, bytes, size_t(i));
    pugi::get_memory_deallocation_function()(bytes);
    bytes = larger;
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const char* end = encoder.appendToBuffer(bytes + i, rest);
    size = size_t(end - bytes);
    return bytes;
}

// Parsed as a fragment so that text beside the root element shows up and can be refused; the
// parser alone would drop it silently.
void parseInto(pugi::xml_document& doc, const QString& text) {
    // The text is encoded straight into a buffer the document takes over and parses in place,
    // a buffer of the encoded size: the encoder's own bound is three times the text.
    size_t size = 0;
    char* bytes = utf8Buffer(text, size);
    const pugi::xml_parse_result r =
        doc.load_buffer_inplace_own(bytes, size, kParseOptions | pugi::parse_fragment, pugi::encoding_utf8);
    QString error;
    if (!r) error = QStringLiteral("%1 at offset %2").arg(fromUtf8(r.description())).arg(r.offset);
    int roots = 0;
    for (pugi::xml_node c = doc.first_child(); c && error.isEmpty();) {
        const pugi::xml_node next = c.next_sibling();
        if (c.type() == pugi::node_element) {
            if (++roots > 1) error = QStringLiteral("Only one top level element is allowed");
        } else if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
            if (!QString::fromUtf8(c.value()).trimmed().isEmpty()) error = QStringLiteral("Text is not allowed outside the root element");
            doc.remove_child(c);
        }
        c = next;
    }
    if (error.isEmpty() && roots == 0) error = QStringLiteral("No document element found");
    if (!error.isEmpty()) {
        doc.reset();
        throw EXmlError(error);
    }
}

// The text of an XML file's bytes: a BOM decides, then the bytes of a UTF-16 "<?", then the
// declared encoding; UTF-8 (declared or not) that is not valid UTF-8 is read in the ANSI code page.
QString decodeXmlBytes(const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return DecodeTextBytes(bytes);
    if (bytes.startsWith(QByteArrayView("<\0?\0", 4)) || bytes.startsWith(QByteArrayView("\0<\0?", 4))) {
        const bool le = bytes.at(0) == '<';
        QStringDecoder dec(le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE, QStringConverter::Flag::Stateless);
        return dec(bytes);
    }
    QString encoding;
    if (bytes.startsWith("<?xml")) {
        const qsizetype end = bytes.indexOf("?>");
        static const QRegularExpression re(QStringLiteral("encoding\\s*=\\s*[\"']([^\"']*)[\"']"));
        const QRegularExpressionMatch m = re.match(QString::fromLatin1(bytes.left(end < 0 ? 0 : end)));
        if (m.hasMatch()) encoding = m.captured(1).trimmed().toLower();
    }
    if (encoding == u"windows-1252" || encoding == u"cp1252") return FromCp1252(bytes);
    if (encoding == u"iso-8859-1" || encoding == u"latin1" || encoding == u"latin-1") return QString::fromLatin1(bytes);
    if (!encoding.isEmpty() && encoding != u"utf-8" && encoding != u"utf8") {
        QStringDecoder dec(encoding.toLatin1().constData(), QStringConverter::Flag::Stateless);
        if (dec.isValid()) return dec(bytes);
    }
    return DecodeTextBytes(bytes);
}

}  // namespace

bool IsXmlName(const QString& name) { return validName(name); }

// ---- XmlNode ----

QString XmlNode::NodeName() const { return fromUtf8(pugi::xml_node(node_).name()); }

bool XmlNode::NameIs(const char* utf8) const { return sameName(pugi::xml_node(node_).name(), utf8); }

void XmlNode::SetNodeName(const QString& name) {
    checkName(name);
    pugi::xml_node(node_).set_name(utf8(name).c_str());
}

bool XmlNode::IsElement() const { return pugi::xml_node(node_).type() == pugi::node_element; }

bool XmlNode::IsTextElement() const { return IsElement() && !HasChildNodes(); }

bool XmlNode::HasChildNodes() const { return bool(firstElement(pugi::xml_node(node_))); }

QString XmlNode::Text() const {
    const pugi::xml_node n(node_);
    if (n.type() != pugi::node_element) return fromUtf8(n.value());
    // Nearly every element holds one text node: its value is the text.
    if (const char* text = elementTextInPlace(n)) return *text ? fromUtf8(text) : QString();
    QString text;
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element)
            throw EXmlError(QStringLiteral("Element \"%1\" does not contain a single text node").arg(NodeName()));
        if (isText(c)) text += fromUtf8(c.value());
    }
    return text;
}

bool XmlNode::TextIs(const char* utf8) const {
    if (const char* text = TextInPlace()) return std::strcmp(text, utf8) == 0;
    return Text() == QString::fromUtf8(utf8);
}

const char* XmlNode::TextInPlace() const {
    const pugi::xml_node n(node_);
    return n.type() == pugi::node_element ? elementTextInPlace(n) : nullptr;
}

void XmlNode::SetText(const QString& text) {
    pugi::xml_node n(node_);
    n.remove_children();
    if (!text.isEmpty()) n.append_child(pugi::node_pcdata).set_value(text.toUtf8().constData());
}

QString XmlNode::TextOrEmpty() const { return HasChildNodes() ? QString() : Text(); }

bool XmlNode::HasAttribute(const QString& name) const {
    return bool(pugi::xml_node(node_).attribute(Utf8Name(name).c_str()));
}

QString XmlNode::Attribute(const QString& name, const QString& def) const {
    const pugi::xml_attribute a = pugi::xml_node(node_).attribute(Utf8Name(name).c_str());
    return a ? fromUtf8(a.value()) : def;
}

// The attributes are walked here and their names compared inline: the parser's lookup by name
// compares each name by a library call. The name of the null attribute that ends a walk is "",
// which no attribute's is (names are checked when set and when parsed), so no call asks whether
// an attribute is null.
const char* XmlNode::AttributeInPlace(const char* name) const {
    for (pugi::xml_attribute a = pugi::xml_node(node_).first_attribute();; a = a.next_attribute()) {
        const char* own = a.name();
        if (!*own) return nullptr;
        if (sameName(own, name)) return a.value();
    }
}

void XmlNode::AttributesInPlace(const char* const* names, const char** values, int count) const {
    std::fill(values, values + count, nullptr);
    int missing = count;
    for (pugi::xml_attribute a = pugi::xml_node(node_).first_attribute(); missing > 0; a = a.next_attribute()) {
        const char* name = a.name();
        if (!*name) return;
        for (int i = 0; i < count; ++i) {
            // Of several attributes with one name the first is kept, as AttributeInPlace finds it.
            if (!values[i] && sameName(name, names[i])) {
                values[i] = a.value();
                --missing;
                break;
            }
        }
    }
}

void XmlNode::SetAttribute(const QString& name, const QString& value) {
    pugi::xml_node n(node_);
    const Utf8Name key(name);
    pugi::xml_attribute a = n.attribute(key.c_str());
    if (!a) {
        checkName(name);
        a = n.append_attribute(key.c_str());
    }
    a.set_value(utf8(value).c_str());
}

void XmlNode::RemoveAttribute(const QString& name) { pugi::xml_node(node_).remove_attribute(Utf8Name(name).c_str()); }

int XmlNode::AttributeCount() const {
    int count = 0;
    for (pugi::xml_attribute a = pugi::xml_node(node_).first_attribute(); a; a = a.next_attribute()) ++count;
    return count;
}

namespace {
pugi::xml_attribute attributeAt(pugi::xml_node n, int index) {
    if (index < 0) return {};
    pugi::xml_attribute a = n.first_attribute();
    while (a && index-- > 0) a = a.next_attribute();
    return a;
}
}  // namespace

QString XmlNode::AttributeName(int index) const { return fromUtf8(attributeAt(pugi::xml_node(node_), index).name()); }

QString XmlNode::AttributeValue(int index) const { return fromUtf8(attributeAt(pugi::xml_node(node_), index).value()); }

int XmlNode::ChildCount() const {
    int count = 0;
    for (pugi::xml_node c = firstElement(pugi::xml_node(node_)); c; c = nextElement(c)) ++count;
    return count;
}

XmlNode XmlNode::Child(int index) const { return XmlNode(elementAt(pugi::xml_node(node_), index).internal_object()); }

XmlNode XmlNode::FindChild(const QString& name) const {
    return XmlNode(pugi::xml_node(node_).child(Utf8Name(name).c_str()).internal_object());
}

XmlNode XmlNode::FindChildNoCase(const QString& name) const {
    for (pugi::xml_node c = firstElement(pugi::xml_node(node_)); c; c = nextElement(c))
        if (fromUtf8(c.name()).compare(name, Qt::CaseInsensitive) == 0) return XmlNode(c.internal_object());
    return {};
}

QString XmlNode::ChildText(const QString& name, const QString& def) const {
    const XmlNode c = FindChild(name);
    return c ? c.Text() : def;
}

XmlNode XmlNode::AddChild(const QString& name) {
    checkName(name);
    return XmlNode(pugi::xml_node(node_).append_child(utf8(name).c_str()).internal_object());
}

XmlNode XmlNode::InsertChild(int index, const QString& name) {
    checkName(name);
    pugi::xml_node n(node_);
    const pugi::xml_node before = elementAt(n, index < 0 ? 0 : index);
    pugi::xml_node made = before ? n.insert_child_before(pugi::node_element, before) : n.append_child(pugi::node_element);
    made.set_name(utf8(name).c_str());
    return XmlNode(made.internal_object());
}

XmlNode XmlNode::AppendCopy(const XmlNode& source) {
    return XmlNode(pugi::xml_node(node_).append_copy(pugi::xml_node(source.node_)).internal_object());
}

void XmlNode::RemoveChild(const XmlNode& child) { pugi::xml_node(node_).remove_child(pugi::xml_node(child.node_)); }

void XmlNode::RemoveChildren() { pugi::xml_node(node_).remove_children(); }

XmlNode XmlNode::Parent() const {
    const pugi::xml_node p = pugi::xml_node(node_).parent();
    return p.type() == pugi::node_element ? XmlNode(p.internal_object()) : XmlNode();
}

XmlNode XmlNode::NextSibling() const { return XmlNode(nextElement(pugi::xml_node(node_)).internal_object()); }

QString XmlNode::Xml() const {
    StringWriter w;
    pugi::xml_node(node_).print(w, "", pugi::format_raw, pugi::encoding_utf8);
    return QString::fromUtf8(w.out.data(), qsizetype(w.out.size()));
}

// ---- XmlChildIndex ----

XmlChildIndex::XmlChildIndex(const XmlNode& parent) : parent_(parent) {
    int order = 0;
    for (pugi::xml_node c = pugi::xml_node(parent.node_).first_child();; c = c.next_sibling()) {
        const pugi::xml_node_type t = c.type();
        if (t != pugi::node_element) {
            if (t == pugi::node_null) break;
            continue;
        }
        const char* name = c.name();
        const int no = Number(name);
        if (no < 0) {
            others_.append(Entry{name, order++, c.internal_object(), elementTextInPlace(c)});
        } else if (!has(no)) {
            numbered_[no] = c.internal_object();
            numberedText_[no] = elementTextInPlace(c);
            present_[no / 64] |= 1ULL << (no % 64);
        }
    }
    std::sort(others_.begin(), others_.end(), [](const Entry& a, const Entry& b) {
        const int k = std::strcmp(a.name, b.name);
        return k != 0 ? k < 0 : a.order < b.order;
    });
}

const XmlChildIndex::Entry* XmlChildIndex::findOther(const char* name) const {
    const auto at = std::lower_bound(others_.begin(), others_.end(), name,
                                     [](const Entry& e, const char* n) { return std::strcmp(e.name, n) < 0; });
    return at != others_.end() && std::strcmp(at->name, name) == 0 ? &*at : nullptr;
}

XmlNode XmlChildIndex::FindOther(const char* name) const {
    const Entry* e = findOther(name);
    return e ? XmlNode(e->node) : XmlNode();
}

const char* XmlChildIndex::FindOtherText(const char* name) const {
    const Entry* e = findOther(name);
    return e ? e->text : "";
}

// ---- XmlDocument ----

XmlDocument::XmlDocument() : doc_(std::make_unique<pugi::xml_document>()) {}

XmlDocument::~XmlDocument() = default;

void XmlDocument::LoadFromXml(const QString& text) { parseInto(*doc_, text); }

void XmlDocument::LoadFromFile(const QString& fileName) { parseInto(*doc_, decodeXmlBytes(ReadFileBytes(fileName))); }

void XmlDocument::SaveToFile(const QString& fileName) const {
    // The declaration is written fresh: the text is always UTF-8, whatever the loaded file declared.
    StringWriter w;
    w.out = "<?xml version=\"1.0\" encoding=\"UTF-8\"";
    for (pugi::xml_node c = doc_->first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_declaration && c.attribute("standalone"))
            w.out += std::string(" standalone=\"") + c.attribute("standalone").value() + "\"";
    w.out += "?>\n";
    for (pugi::xml_node c = doc_->first_child(); c; c = c.next_sibling())
        if (c.type() != pugi::node_declaration) c.print(w, kIndent, pugi::format_indent, pugi::encoding_utf8);
    SaveBytesAtomically(fileName, QByteArray(w.out.data(), qsizetype(w.out.size())));
}

QString XmlDocument::Xml() const {
    StringWriter w;
    doc_->save(w, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return QString::fromUtf8(w.out.data(), qsizetype(w.out.size()));
}

XmlNode XmlDocument::DocumentElement() const { return XmlNode(doc_->document_element().internal_object()); }

XmlNode XmlDocument::CreateDocumentElement(const QString& name) {
    checkName(name);
    while (pugi::xml_node old = doc_->document_element()) doc_->remove_child(old);
    return XmlNode(doc_->append_child(utf8(name).c_str()).internal_object());
}

std::unique_ptr<XmlDocument> XmlDocument::Clone() const {
    auto copy = std::make_unique<XmlDocument>();
    copy->doc_->reset(*doc_);
    return copy;
}

bool XmlDocument::IsEmpty() const { return !doc_->document_element(); }

void XmlDocument::Clear() { doc_->reset(); }
