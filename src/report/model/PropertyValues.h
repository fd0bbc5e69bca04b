// The values of enumerated, set and coded properties (alignments, frame and fill styles, frame
// sides, font styles and charsets, colours, bar-code types, shape kinds, display-format kinds,
// stretch and shift modes, truth values, ...): which values the reader knows, and what a run does
// with each. The property table (Objects.h) answers each property by name; this table answers
// each value of a property the run applies. A value it does not apply, or does not know, is
// never read as another without a word: the run warns once, naming the object, the property and
// the value, and prints the property's default.
#pragma once
#include "Component.h"
#include <QString>
#include <QStringList>

namespace rpt {

// What a run does with one stored value.
enum class ValueAnswer {
    Applied,      // the reader uses it
    NoEffect,     // it changes nothing on the page (a charset: the text is stored as Unicode)
    NotApplied,   // the reader knows it and does not apply it: the run warns, the default prints
    Unknown,      // the reader does not know it: the run warns, the default prints
    ByProperty,   // the property as a whole is not applied or has no effect (Objects.h answers it)
};

struct ValueVerdict {
    ValueAnswer answer = ValueAnswer::Unknown;
    QString value;   // as the census lists it: the value, a colour's name ("clBtnFace"), or "RGB colour"
};

// True when attribute of component c holds an enumerated, set or coded value.
bool isCodedProperty(const Component* c, const QString& attribute);
// The verdict for a value stored in a coded property of c (attribute: as stored, any case).
ValueVerdict valueVerdict(const Component* c, const QString& attribute, const QString& value);
// A value of an enumerated property as the table spells it ("haCenter" for "HACENTER"); empty
// for a name that is none (layout scripts take them as named constants).
QString codedValueName(const QString& name);
// What a run says of the coded values under root it does not apply: one warning for each
// property and value, naming the first object that stores it and how many more do.
QStringList valueWarnings(const Component* root);

}  // namespace rpt
