// Names layout scripts take from the engine: the named constants of its types, its classes and
// which class is a kind of which (the `is` operator and typecasts).
#pragma once
#include "expr/Value.h"
#include <QString>

namespace rpt {

class Component;

// A named constant: a colour by its name (clRed, clBtnFace, clNone: its TColor), a font style
// (fsBold, fsItalic, fsUnderline, fsStrikeOut) and a frame side (ftLeft, ftRight, ftTop,
// ftBottom) as the bits of their sets, a value of an enumerated property (haCenter, vaBottom,
// ftGradient, ...: its name, as a layout stores it), a dialog's modal result (mrOk, ...), a unit
// of length in pixels (fr01cm, fr1cm, fr01in, fr1in).
bool scriptConstant(const QString& name, Value& out);

// True for the name of one of the engine's classes or of a class it descends from
// ("TfrxMemoView", "TfrxView", "TfrxComponent", "TfrxBrushFill").
bool isScriptClass(const QString& name);

// True when an object of class objectClass is a type: the class itself or one it descends from
// (a TfrxMasterData is a TfrxDataBand, a TfrxBand, a TfrxComponent).
bool classIs(const QString& objectClass, const QString& type);

// What a run does with a name scripts use that is none of the layout's objects, properties,
// datasets or variables, nor a function of the expression layer: "applied", "warned" (the run goes
// on and warns once, naming it), "refused" (the run ends with an error naming it; what the script
// meant would be silently wrong without it, or would change data or reach outside the run), or ""
// for a name the engine does not list. Members are written as scripts write them after an object
// ("Memo.Clear", "Picture.LoadFromFile", "Engine.ShowBand"); those of the report's datasets and
// queries after "DataSet." ("DataSet.FieldByName"). The census of real layouts' scripts checks that every name
// they use is answered here or by the layout.
QString scriptNameAnswer(const QString& name);

// True when a script reads and sets this property of c (the run's own properties, and those the
// layout reader knows or c stores). Defined with the engine's script host.
bool scriptPropertyKnown(const Component* c, const QString& property);

}  // namespace rpt
