// The values of coded properties: the table of what the reader knows, and the run's warnings.
#include "PropertyValues.h"
#include "Objects.h"

#include <QHash>
#include <QRegularExpression>
#include <vector>

namespace rpt {

namespace {

// How a coded property's value is read: one of a list of names, a colour (TColor), the sides of
// a frame (a number 0-15 or a set of ftLeft, ftRight, ftTop, ftBottom), font styles (a number
// 0-15: bold, italic, underline, strike-out), a font charset, an angle in whole degrees, or a
// truth value.
enum class Coding { Names, Colour, FrameSides, FontStyle, PrinterStyle, Charset, Angle, Truth, Outputs };

struct CodedProperty {
    QStringList attributes;   // as the table spells them
    Coding coding;
    QStringList applied;      // Names: the values the reader applies
    QStringList notApplied;   // Names: values the reader knows and leaves at the default
    QString onlyClass;        // the class (or "List/item") it is coded for; "" for every object
};

const QStringList kPenStyles{QStringLiteral("fsSolid"), QStringLiteral("fsDash"), QStringLiteral("fsDot"),
                             QStringLiteral("fsDashDot"), QStringLiteral("fsDashDotDot"), QStringLiteral("fsDouble"),
                             QStringLiteral("fsAltDot"), QStringLiteral("fsSquare")};
const QStringList kGradientStyles{QStringLiteral("gsHorizontal"), QStringLiteral("gsVertical"), QStringLiteral("gsHorizCenter"),
                                  QStringLiteral("gsVertCenter"), QStringLiteral("gsElliptic"), QStringLiteral("gsRectangle")};
const QStringList kFormatKinds{QStringLiteral("fkText"), QStringLiteral("fkNumeric"), QStringLiteral("fkDateTime"),
                               QStringLiteral("fkBoolean")};

// The table, in the order it is consulted (an entry for one class before one for every object).
// The names are those the engine's readers compare with: HAlign and VAlign (ViewStyle::of),
// pen styles (penOf), shapes (addShapeItem), bar types (symbologyOf, symbology2DOf), check
// marks (addCheckMark), gradients (gradientImage), display formats (formatValue), stretch,
// shift and Align (the band tree), the page's orientation, a data band's ToNRowsMode.
const std::vector<CodedProperty>& codedProperties() {
    static const std::vector<CodedProperty> table = {
        {{QStringLiteral("Style")}, Coding::Names, kGradientStyles, {}, QStringLiteral("TfrxGradientView")},
        {{QStringLiteral("BarType")}, Coding::Names,
         {QStringLiteral("bcCodeQR"), QStringLiteral("bcCodeDataMatrix"), QStringLiteral("bcCodePDF417"), QStringLiteral("bcCodeAztec"),
          QStringLiteral("bcGS1DataMatrix"), QStringLiteral("bcCodeMicroQR")},
         {}, QStringLiteral("TfrxBarcode2DView")},
        {{QStringLiteral("BarType")}, Coding::Names,
         {QStringLiteral("bcCode39"), QStringLiteral("bcCode39Extended"), QStringLiteral("bcCode128"), QStringLiteral("bcCode128A"),
          QStringLiteral("bcCode128B"), QStringLiteral("bcCode128C"), QStringLiteral("bcCode93"), QStringLiteral("bcCode93Extended"),
          QStringLiteral("bcCodeEAN13"), QStringLiteral("bcCodeEAN8"), QStringLiteral("bcCodeUPC_A"), QStringLiteral("bcCodeUPC_E0"),
          QStringLiteral("bcCodeUPC_E1"), QStringLiteral("bcCodeUPC_Supp2"), QStringLiteral("bcCodeUPC_Supp5"),
          QStringLiteral("bcCodeCodabar"), QStringLiteral("bcCode_2_5_interleaved"), QStringLiteral("bcCode_2_5_industrial"),
          QStringLiteral("bcCode_2_5_matrix"), QStringLiteral("bcCodeMSI"), QStringLiteral("bcCodePostNet"),
          QStringLiteral("bcCodeEAN128"), QStringLiteral("bcCodeEAN128A"), QStringLiteral("bcCodeEAN128B"),
          QStringLiteral("bcCodeEAN128C"), QStringLiteral("bcGS1Code128"), QStringLiteral("bcCodeUSPSIntelligentMail"),
          QStringLiteral("bcCodePlessey"), QStringLiteral("bcPharmacode"), QStringLiteral("bcDeutsche_Post_Identcode"),
          QStringLiteral("bcDeutsche_Post_Leitcode"), QStringLiteral("bcCode_ITF_14")},
         {}, QStringLiteral("TfrxBarCodeView")},
        {{QStringLiteral("Kind")}, Coding::Names, kFormatKinds, {}, QStringLiteral("Formats/item")},
        {{QStringLiteral("DisplayFormat.Kind")}, Coding::Names, kFormatKinds, {}, {}},
        {{QStringLiteral("HAlign")}, Coding::Names,
         {QStringLiteral("haLeft"), QStringLiteral("haRight"), QStringLiteral("haCenter"), QStringLiteral("haBlock")}, {}, {}},
        {{QStringLiteral("VAlign")}, Coding::Names, {QStringLiteral("vaTop"), QStringLiteral("vaCenter"), QStringLiteral("vaBottom")}, {}, {}},
        {{QStringLiteral("Frame.Style"), QStringLiteral("Frame.LeftLine.Style"), QStringLiteral("Frame.TopLine.Style"),
          QStringLiteral("Frame.RightLine.Style"), QStringLiteral("Frame.BottomLine.Style"), QStringLiteral("Highlight.Frame.Style")},
         Coding::Names, kPenStyles, {}, {}},
        {{QStringLiteral("FillType"), QStringLiteral("Highlight.FillType")}, Coding::Names,
         {QStringLiteral("ftBrush"), QStringLiteral("ftGradient"), QStringLiteral("ftGlass")}, {}, {}},
        {{QStringLiteral("Fill.Orientation"), QStringLiteral("Highlight.Fill.Orientation")}, Coding::Names,
         {QStringLiteral("foVertical"), QStringLiteral("foHorizontal"), QStringLiteral("foVerticalMirror"), QStringLiteral("foHorizontalMirror")},
         {}, {}},
        {{QStringLiteral("Fill.GradientStyle"), QStringLiteral("Highlight.Fill.GradientStyle")}, Coding::Names, kGradientStyles, {}, {}},
        // A band's or memo's brush: solid, none, or hatched (lines in its fore colour).
        {{QStringLiteral("Fill.Style"), QStringLiteral("BrushStyle")}, Coding::Names,
         {QStringLiteral("bsSolid"), QStringLiteral("bsClear"), QStringLiteral("bsHorizontal"), QStringLiteral("bsVertical"),
          QStringLiteral("bsFDiagonal"), QStringLiteral("bsBDiagonal"), QStringLiteral("bsCross"), QStringLiteral("bsDiagCross")},
         {}, {}},
        {{QStringLiteral("Shape")}, Coding::Names,
         {QStringLiteral("skRectangle"), QStringLiteral("skRoundRectangle"), QStringLiteral("skEllipse"), QStringLiteral("skTriangle"),
          QStringLiteral("skDiamond"), QStringLiteral("skDiagonal1"), QStringLiteral("skDiagonal2")},
         {}, {}},
        {{QStringLiteral("StretchMode")}, Coding::Names,
         {QStringLiteral("smDontStretch"), QStringLiteral("smActualHeight"), QStringLiteral("smMaxHeight"),
          QStringLiteral("smActualHeightMinHeight")},
         {}, {}},
        {{QStringLiteral("ShiftMode")}, Coding::Names,
         {QStringLiteral("smAlways"), QStringLiteral("smDontShift"), QStringLiteral("smWhenOverlapped")}, {}, {}},
        // The designer stores an aligned object where its alignment puts it in its band.
        {{QStringLiteral("Align")}, Coding::Names,
         {QStringLiteral("baNone"), QStringLiteral("baLeft"), QStringLiteral("baRight"), QStringLiteral("baCenter"),
          QStringLiteral("baWidth"), QStringLiteral("baBottom"), QStringLiteral("baClient")},
         {}, {}},
        {{QStringLiteral("CheckStyle")}, Coding::Names,
         {QStringLiteral("csCross"), QStringLiteral("csCheck"), QStringLiteral("csLineCross"), QStringLiteral("csPlus"),
          QStringLiteral("csMinus")},
         {}, {}},
        {{QStringLiteral("UncheckStyle")}, Coding::Names,
         {QStringLiteral("usEmpty"), QStringLiteral("usCross"), QStringLiteral("usLineCross"), QStringLiteral("usMinus")}, {}, {}},
        {{QStringLiteral("Orientation")}, Coding::Names, {QStringLiteral("poPortrait"), QStringLiteral("poLandscape")}, {}, {}},
        {{QStringLiteral("ToNRowsMode")}, Coding::Names,
         {QStringLiteral("rmCount"), QStringLiteral("rmAddToCount"), QStringLiteral("rmTillPageEnds")}, {}, {}},
        // A 2D code's text as bytes: UTF-8 (qrAuto, qrUTF8NoBOM), after a byte order mark
        // (qrUTF8BOM), Latin-1 (qrISO88591), or only its digits or alphanumeric characters.
        {{QStringLiteral("BarProperties.Encoding")}, Coding::Names,
         {QStringLiteral("qrAuto"), QStringLiteral("qrNumeric"), QStringLiteral("qrAlphanumeric"), QStringLiteral("qrISO88591"),
          QStringLiteral("qrUTF8NoBOM"), QStringLiteral("qrUTF8BOM")},
         {}, {}},
        {{QStringLiteral("BarProperties.ErrorLevels")}, Coding::Names,
         {QStringLiteral("ecL"), QStringLiteral("ecM"), QStringLiteral("ecQ"), QStringLiteral("ecH")}, {}, {}},
        // Enumerations of properties answered as a whole (not applied, or no effect on output):
        // their values take the property's answer.
        {{QStringLiteral("Duplex"), QStringLiteral("PreviewOptions.ZoomMode"), QStringLiteral("Hyperlink.Kind"),
          QStringLiteral("EngineOptions.NewSilentMode"),
          QStringLiteral("PaperSize"), QStringLiteral("ScriptLanguage"),
          QStringLiteral("Cursor")},
         Coding::Names, {}, {}, {}},
        {{QStringLiteral("FontStyle")}, Coding::PrinterStyle, {}, {}, {}},
        // A report page's MirrorMode: its first element mirrors the even pages; no other is read.
        {{QStringLiteral("MirrorMode")}, Coding::Names, {QStringLiteral("0"), QStringLiteral("1")}, {}, {}},
        {{QStringLiteral("Visibility")}, Coding::Outputs, {}, {}, {}},
        {{QStringLiteral("Frame.Typ"), QStringLiteral("Highlight.Frame.Typ")}, Coding::FrameSides, {}, {}, {}},
        {{QStringLiteral("Font.Style"), QStringLiteral("Highlight.Font.Style")}, Coding::FontStyle, {}, {}, {}},
        {{QStringLiteral("Font.Charset"), QStringLiteral("Highlight.Font.Charset")}, Coding::Charset, {}, {}, {}},
        {{QStringLiteral("Rotation")}, Coding::Angle, {}, {}, {}},
        {{QStringLiteral("Font.Color"), QStringLiteral("Frame.Color"), QStringLiteral("Frame.LeftLine.Color"),
          QStringLiteral("Frame.TopLine.Color"), QStringLiteral("Frame.RightLine.Color"), QStringLiteral("Frame.BottomLine.Color"),
          QStringLiteral("Color"), QStringLiteral("Fill.BackColor"), QStringLiteral("Fill.ForeColor"), QStringLiteral("Fill.Color"), QStringLiteral("Highlight.Font.Color"),
          QStringLiteral("Highlight.Color"), QStringLiteral("Highlight.Fill.BackColor"), QStringLiteral("Highlight.Frame.Color"),
          QStringLiteral("Fill.StartColor"), QStringLiteral("Fill.EndColor"), QStringLiteral("Highlight.Fill.StartColor"),
          QStringLiteral("Highlight.Fill.EndColor"), QStringLiteral("Highlight.Fill.Color"), QStringLiteral("BeginColor"),
          QStringLiteral("EndColor"), QStringLiteral("CheckColor")},
         Coding::Colour, {}, {}, {}},
    };
    return table;
}

// The class a component's values are coded for: its class, or for a list item "List/item".
QString classKey(const Component* c) {
    if (c->isObject() || !c->parent() || c->parent()->isObject()) return c->className();
    return c->parent()->className() + QLatin1Char('/') + c->className();
}

// The entries by lower-case attribute, in table order: a run asks for every attribute stored.
const QHash<QString, std::vector<const CodedProperty*>>& codedIndex() {
    static const QHash<QString, std::vector<const CodedProperty*>> index = [] {
        QHash<QString, std::vector<const CodedProperty*>> h;
        for (const CodedProperty& p : codedProperties())
            for (const QString& a : p.attributes) h[a.toLower()].push_back(&p);
        return h;
    }();
    return index;
}

const CodedProperty* codedEntry(const Component* c, const QString& attribute) {
    const auto it = codedIndex().constFind(attribute.toLower());
    if (it == codedIndex().constEnd()) return nullptr;
    for (const CodedProperty* p : *it)
        if (p->onlyClass.isEmpty() || p->onlyClass == classKey(c)) return p;
    return nullptr;
}

bool isTruthProperty(const ObjectProperty* a) {
    return a && (qstrcmp(a->def, "True") == 0 || qstrcmp(a->def, "False") == 0);
}

// Windows font charsets: the text is stored as Unicode and printed as stored, so the charset
// changes nothing; SYMBOL_CHARSET (2) shows the text as the symbol font does (SymbolFonts.h).
ValueVerdict charsetVerdict(const QString& value) {
    static const int charsets[] = {0, 1, 77, 128, 129, 130, 134, 136, 161, 162, 163, 177, 178, 186, 204, 222, 238, 255};
    bool ok = false;
    const int n = value.trimmed().toInt(&ok);
    if (ok && n == 2) return {ValueAnswer::Applied, value};
    if (ok)
        for (int cs : charsets)
            if (cs == n) return {ValueAnswer::NoEffect, value};
    return {ValueAnswer::Unknown, value};
}

// A number of no colour form (above $FFFFFF and not negative, or a negative one whose low byte
// names no system colour) is known not to be a colour: not applied. Text that is no number nor
// name: unknown.
ValueVerdict colourVerdict(const QString& value) {
    const std::optional<qint32> tcolor = tcolorFromText(value);
    bool number = false;
    value.trimmed().toLongLong(&number);
    if (!tcolor) return {number ? ValueAnswer::NotApplied : ValueAnswer::Unknown, value};
    if (*tcolor == kClNone) return {ValueAnswer::Applied, QStringLiteral("clNone")};
    if (*tcolor == kClDefault) return {ValueAnswer::Applied, QStringLiteral("clDefault")};
    if (const int index = systemColourIndex(*tcolor); index >= 0) return {ValueAnswer::Applied, systemColourName(index)};
    return {ValueAnswer::Applied, QStringLiteral("RGB colour")};
}

ValueVerdict frameSidesVerdict(const QString& value) {
    bool ok = false;
    const int n = value.trimmed().toInt(&ok);
    if (ok) return {n >= 0 && n <= 15 ? ValueAnswer::Applied : ValueAnswer::Unknown, value};
    static const QRegularExpression set(QStringLiteral("^\\[\\s*((ftLeft|ftRight|ftTop|ftBottom)(\\s*,\\s*(ftLeft|ftRight|ftTop|ftBottom))*)?\\s*\\]$"));
    return {set.match(value.trimmed()).hasMatch() ? ValueAnswer::Applied : ValueAnswer::Unknown, value};
}

// The outputs an object shows in: a number of their bits (0 to 7), or a set of their names.
ValueVerdict outputsVerdict(const QString& value) {
    bool ok = false;
    const int n = value.trimmed().toInt(&ok);
    if (ok) return {n >= 0 && n <= 7 ? ValueAnswer::Applied : ValueAnswer::Unknown, value};
    static const QRegularExpression set(QStringLiteral("^\\[\\s*((vsPreview|vsExport|vsPrint)(\\s*,\\s*(vsPreview|vsExport|vsPrint))*)?\\s*\\]$"));
    return {set.match(value.trimmed()).hasMatch() ? ValueAnswer::Applied : ValueAnswer::Unknown, value};
}

ValueVerdict namesVerdict(const CodedProperty& p, const QString& value) {
    if (p.applied.contains(value)) return {ValueAnswer::Applied, value};
    if (p.notApplied.contains(value)) return {ValueAnswer::NotApplied, value};
    return {ValueAnswer::Unknown, value};
}

ValueVerdict codedVerdict(const CodedProperty& p, const QString& value) {
    bool ok = false;
    switch (p.coding) {
    case Coding::Names: return namesVerdict(p, value);
    case Coding::Colour: return colourVerdict(value);
    case Coding::FrameSides: return frameSidesVerdict(value);
    case Coding::FontStyle: {
        // Bold, italic, underline and strike-out are bits 0-3; a higher bit names no style and
        // is not read (a style of 240 is plain), as a set of four styles stored in a byte.
        const int n = value.trimmed().toInt(&ok);
        if (!ok || n < 0 || n > 255) return {ValueAnswer::Unknown, value};
        return {ValueAnswer::Applied, value};
    }
    case Coding::PrinterStyle: {
        // A dot-matrix font style: a set of nine styles stored as their bits.
        const int n = value.trimmed().toInt(&ok);
        return {ok && n >= 0 && n <= 511 ? ValueAnswer::Applied : ValueAnswer::Unknown, value};
    }
    case Coding::Charset: return charsetVerdict(value);
    case Coding::Angle: value.trimmed().toInt(&ok); return {ok ? ValueAnswer::Applied : ValueAnswer::Unknown, value};
    case Coding::Outputs: return outputsVerdict(value);
    case Coding::Truth: break;
    }
    return {ValueAnswer::Unknown, value};
}

ValueVerdict truthVerdict(const QString& value) {
    const QString v = value.trimmed();
    const bool known = v.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || v.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0
                       || v == QLatin1String("1") || v == QLatin1String("0");
    return {known ? ValueAnswer::Applied : ValueAnswer::Unknown, value};
}

}  // namespace

QString codedValueName(const QString& name) {
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> h;
        for (const CodedProperty& p : codedProperties())
            if (p.coding == Coding::Names)
                for (const QStringList* list : {&p.applied, &p.notApplied})
                    for (const QString& v : *list) h.insert(v.toLower(), v);
        return h;
    }();
    return names.value(name.toLower());
}

bool isCodedProperty(const Component* c, const QString& attribute) {
    return codedEntry(c, attribute) || isTruthProperty(propertyAnswer(c, attribute));
}

ValueVerdict valueVerdict(const Component* c, const QString& attribute, const QString& value) {
    const CodedProperty* coded = codedEntry(c, attribute);
    const ObjectProperty* a = propertyAnswer(c, attribute);
    // A property answered as a whole (not applied, or no effect; or not answered, which the
    // census tells by name) answers for its values; an entry for one class is that class's own
    // reading (a gradient object's Style).
    if ((!a || a->effect != PropertyEffect::Applied) && !(coded && !coded->onlyClass.isEmpty()))
        return {ValueAnswer::ByProperty, coded && coded->coding == Coding::Colour ? colourVerdict(value).value : value};
    if (coded) return codedVerdict(*coded, value);
    if (isTruthProperty(a)) return truthVerdict(value);
    return {ValueAnswer::Applied, value};
}

QStringList valueWarnings(const Component* root) {
    struct Use { const Component* first; QString attribute, value; ValueAnswer answer; int more = 0; };
    QHash<QString, int> index;   // lower-case attribute + value -> uses
    std::vector<Use> uses;
    QList<const Component*> all{root};
    for (const Component* c : root->allObjects()) all << c;
    for (const Component* c : all) {
        if (notAppliedClassAround(c)) continue;   // told with its class
        for (int i = 0; i < c->attrCount(); ++i) {
            const QString attribute = c->attrName(i);
            if (isEventAttribute(attribute) || !isCodedProperty(c, attribute)) continue;
            const QString value = c->attrValue(i);
            const ValueVerdict v = valueVerdict(c, attribute, value);
            if (v.answer != ValueAnswer::NotApplied && v.answer != ValueAnswer::Unknown) continue;
            const QString key = attribute.toLower() + QLatin1Char('\n') + value;
            if (auto it = index.find(key); it != index.end()) {
                ++uses[size_t(*it)].more;
                continue;
            }
            index.insert(key, int(uses.size()));
            uses.push_back(Use{c, attribute, value, v.answer});
        }
    }
    QStringList out;
    for (const Use& u : uses) {
        const QString name = objectLabel(u.first);
        QString text = QStringLiteral("%1: property %2 value \"%3\" is not applied").arg(name, u.attribute, u.value);
        if (u.answer == ValueAnswer::Unknown) text += QStringLiteral(" (a value the reader does not know)");
        if (u.more) text += QStringLiteral(" (nor for %1 more %2)").arg(u.more).arg(u.more == 1 ? QStringLiteral("object") : QStringLiteral("objects"));
        out << text;
    }
    return out;
}

}  // namespace rpt
