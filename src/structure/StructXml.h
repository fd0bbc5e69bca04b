// Reading conventions of structure documents, shared by the loaders: the text of a child element
// (absent = empty; an element holding elements raises the XML library's error), "is True" (the
// exact text "True"), the lines of an element, required integers, and comma-list walking.
#pragma once

#include <QString>
#include <QStringList>

#include "RtlFormat.h"
#include "XmlDoc.h"

namespace structxml {

// Text of the child `name` of n; "" when absent. EXmlError when it holds elements.
inline QString textOf(const XmlNode& n, const QString& name) {
    const XmlNode c = n.FindChild(name);
    return c ? c.Text() : QString();
}
inline bool isTrue(const XmlNode& n, const QString& name) { return textOf(n, name) == u"True"; }

// The lines of the child `name`: each element child's value in order, or, without element
// children, its own text unless blank. Empty when the element is absent or has no lines.
inline QStringList linesOf(const XmlNode& n, const QString& name) {
    QStringList lines;
    const XmlNode c = n.FindChild(name);
    if (!c) return lines;
    if (c.HasChildNodes()) {
        for (int i = 0; i < c.ChildCount(); ++i) lines << c.Child(i).TextOrEmpty();
    } else {
        const QString t = c.TextOrEmpty();
        if (!t.trimmed().isEmpty()) lines << t;
    }
    return lines;
}

// A required integer: EConvertError for blank or non-numeric text.
inline int requiredInt(const QString& text) { return StrToInt(text); }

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
