// What the designer's inspector shows for an object, read from the layout's one property table
// (model/Objects.h): which of the table's properties the object's kind has, in which section, with
// which kind of editor, the values a choice offers in plain words, and what the object stores.
// No widgets: the property panel (DesignPanels.h) builds its editors from this.
#pragma once
#include "model/Objects.h"
#include <QList>
#include <QString>
#include <QStringList>

namespace rpt {

enum class EditorKind {
    Text,          // one line of text
    LongText,      // a memo's text, several lines
    Flag,          // a check box
    Integer,       // a whole number
    Pixels,        // a position or size on the page: pixels at 96 per inch, shown to 2 decimals
    Millimetres,   // paper and margins
    Degrees,       // a turn of the text
    Colour,        // TColor; "none" is clNone
    Font,          // Font.Name with the size, style and colour beside it
    FrameSides,    // Frame.Typ: a check box per side
    Choice,        // one of a list, shown in plain words
    Expression,    // an expression, with the fields, variables and system values to insert
    Dataset,       // a dataset of the report (writes DataSet and DataSetName)
    Band,          // a band of the page
    FileLink,      // a file's path, with a file dialog
    PaperSize,     // a paper, writing its width and height too
    FieldList,     // field names stored one per line, edited on one line separated by commas
    Number,        // a number without a unit, to two decimals
    Outputs,       // Visibility: a check box per output (preview, exported files, printer)
    Lines,         // several lines of plain text (the report's script)
};

// One value of a choice: as stored, and in words.
struct ChoiceValue {
    QString value;
    QString words;
};

// One row of the inspector.
struct InspectorRow {
    QString attribute;       // as the property table spells it
    QString defaultValue;    // what the object takes when it stores none
    QString value;           // what it stores, else the default
    bool stored = false;     // the object holds the attribute
    bool changed = false;    // it holds a value other than the default
    EditorKind editor = EditorKind::Text;
    QString section;
    QList<ChoiceValue> choices;   // Choice and PaperSize
    QString hint;                 // a sentence on what the property does
};

// The object's properties, section by section: every entry of the property table its kind has
// (with the default where it stores none), and the highlight of a memo. Properties edited
// together with another (the font's parts, DataSetName) have no row of their own.
QList<InspectorRow> inspectorRows(const Component* c);

// The stored attributes that have no row of the inspector (unknown ones, events, properties of
// another kind): the panel lists them as text. In stored order.
QStringList attributesWithoutRow(const Component* c, const QList<InspectorRow>& rows);

// The editor a property of the table gets on an object (Text for one the table lacks).
EditorKind editorOf(const Component* c, const QString& attribute);

// Whether a stored value differs from a default: numbers compared as numbers ("1,5" = "1.5"),
// truth values without case.
bool differsFromDefault(const QString& value, const QString& defaultValue);

// The words a kind of object is called ("memo", "group header", "report page").
QString objectKindWords(const Component* c);

// Papers: PaperSize number, words, width and height in mm (portrait).
struct Paper {
    int size;
    const char* words;
    double width, height;
};
QList<Paper> papers();

}  // namespace rpt
