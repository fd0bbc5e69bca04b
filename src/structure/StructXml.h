// Reading conventions of structure documents, shared by the loaders: the text of a child element
// (absent = empty; an element holding elements raises the XML library's error), "is True" (the
// exact text "True"), the lines of an element, required integers, and comma-list walking. Each
// reading by child name comes for a plain element and for an element's child index (XmlChildIndex),
// which a reader asking one element for many children builds once.
#pragma once

#include <QString>
#include <QStringList>
#include <cstring>

#include "RtlFormat.h"
#include "XmlDoc.h"

namespace structxml {

// Text of the element c; "" when c is null. EXmlError when it holds elements.
inline QString textOf(const XmlNode& c) { return c ? c.Text() : QString(); }

// Text of the child `name` of n; "" when absent. EXmlError when it holds elements.
inline QString textOf(const XmlNode& n, const QString& name) { return textOf(n.FindChild(name)); }
// True for the UTF-8 text "True", compared here rather than by a library call.
inline bool isTrueText(const char* t) { return t[0] == 'T' && t[1] == 'r' && t[2] == 'u' && t[3] == 'e' && t[4] == 0; }

// The text of the UTF-8 text t (not empty). Texts in ASCII, nearly all of a structure document,
// are found eight bytes at a time and widened by the library's Latin-1 conversion (the same
// characters for ASCII), without the decoder.
inline QString utf8Text(const char* t) {
    const size_t n = std::strlen(t);
    quint64 high = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 w;
        std::memcpy(&w, t + i, 8);
        high |= w;
    }
    for (; i < n; ++i) high |= uchar(t[i]);
    if (high & 0x8080808080808080ULL) return QString::fromUtf8(t, qsizetype(n));
    return QString::fromLatin1(t, qsizetype(n));
}

// The index's text read in place serves the common case; other texts are read from the child.
// The readings by index are always inlined, so that the index finds a literal name by its number.
Q_ALWAYS_INLINE QString textOf(const XmlChildIndex& n, const char* name) {
    if (const char* t = n.FindTextInPlace(name)) return *t ? utf8Text(t) : QString();
    return textOf(n.Find(name));
}
inline bool isTrue(const XmlNode& n, const QString& name) { return textOf(n, name) == u"True"; }
Q_ALWAYS_INLINE bool isTrue(const XmlChildIndex& n, const char* name) {
    if (const char* t = n.FindTextInPlace(name)) return isTrueText(t);
    return n.Find(name).TextIs("True");
}

// The attribute `name` of n as XmlNode::Attribute gives it (null when absent), looked up without
// converting the name.
inline QString attributeOf(const XmlNode& n, const char* name) {
    const char* v = n.AttributeInPlace(name);
    return !v ? QString() : *v ? utf8Text(v) : QString::fromUtf8(v);
}
// True when n has the attribute `name` with exactly the UTF-8 text `value`; read in place.
inline bool attributeIs(const XmlNode& n, const char* name, const char* value) {
    const char* v = n.AttributeInPlace(name);
    return v && std::strcmp(v, value) == 0;
}

// The lines of the element c: each element child's value in order, or, without element
// children, its own text unless blank. Empty when c is null or has no lines.
inline QStringList linesOf(const XmlNode& c) {
    QStringList lines;
    if (!c) return lines;
    if (c.HasChildNodes()) {
        for (XmlNode l = c.Child(0); l; l = l.NextSibling()) lines << l.TextOrEmpty();
    } else {
        const QString t = c.TextOrEmpty();
        if (!t.trimmed().isEmpty()) lines << t;
    }
    return lines;
}
inline QStringList linesOf(const XmlNode& n, const QString& name) { return linesOf(n.FindChild(name)); }
inline QStringList linesOf(const XmlChildIndex& n, const char* name) { return linesOf(n.Find(name)); }

// A required integer: EConvertError for blank or non-numeric text.
inline int requiredInt(const QString& text) { return StrToInt(text); }
// requiredInt of the text of the child `name`; plain digits, the common case, are read in place.
Q_ALWAYS_INLINE int requiredInt(const XmlChildIndex& n, const char* name) {
    if (const char* t = n.FindTextInPlace(name)) {
        int value = 0, k = 0;
        for (; k < 9 && t[k] >= '0' && t[k] <= '9'; ++k) value = value * 10 + (t[k] - '0');
        if (k > 0 && t[k] == 0) return value;
    }
    return requiredInt(textOf(n, name));
}

// Calls each(item) for the comma items of a list up to the first empty one, untrimmed, as views
// into list; stops early when each answers false.
template <typename Each>
void forEachCommaItem(QStringView list, Each&& each) {
    for (qsizetype from = 0;;) {
        const qsizetype comma = list.indexOf(u',', from);
        const QStringView item = comma < 0 ? list.sliced(from) : list.sliced(from, comma - from);
        if (item.isEmpty() || !each(item) || comma < 0) return;
        from = comma + 1;
    }
}

// The comma items of a list up to the first empty one, untrimmed.
inline QStringList commaItems(const QString& list) {
    QStringList out;
    for (const QString& item : list.split(u',')) {
        if (item.isEmpty()) break;
        out << item;
    }
    return out;
}

}  // namespace structxml
