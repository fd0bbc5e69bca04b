// The run as expressions and scripts see it: fields, variables and aggregates of expressions,
// the properties and methods of objects and of the Engine object, an object's state and events.
#include "ReportEngineRun.h"
#include "script/ScriptNames.h"
#include "RtlExceptions.h"
#include <QScopeGuard>
#include <algorithm>
#include <cmath>
#include <utility>

namespace rpt {

namespace {

bool isCategoryName(const QString& name) { return name.startsWith(QLatin1Char(' ')); }

}  // namespace

// ---- ExprContext ----

FieldLookup ReportEngine::Run::field(const QString& dataset, const QString& fieldName, Value& out) {
    OpenDataset* od = findDataset(dataset, true);
    // [Engine.FreeSpace] in a memo reads the engine as a script does.
    if (!od && script_ && isEngine(dataset, fieldName) && !objectNamed(dataset)) {
        engineProperty(engineMember(dataset, fieldName), out);
        return FieldLookup::Found;
    }
    if (!od) {
        // [dtBegin.Date] in a memo reads a dialog's control.
        if (const Component* control = dialogControl(dataset); control && !objectNamed(dataset)) {
            if (!controlProperty(control, fieldName, out))
                throw EExpressionError(QStringLiteral("%1: property \"%2\" cannot be read by a script").arg(control->name(), fieldName));
            return FieldLookup::Found;
        }
        return FieldLookup::UnknownDataset;
    }
    const int i = od->fieldIndex(fieldName);
    if (i < 0) return FieldLookup::UnknownField;
    const QVariantList& r = od->showPrevious ? od->previous : od->row;
    out = i < r.size() ? Value::fromVariant(r[i]) : Value();
    return FieldLookup::Found;
}

// A field node is matched by name once; after that its dataset and column are remembered
// until a dataset is opened again or dropped.
FieldLookup ReportEngine::Run::fieldOf(const Expr& node, Value& out) {
    auto it = fieldBindings_.find(&node);
    // The binding holds the node's names, so equal text pointers mean the same names even
    // where a node was freed and another one took its place.
    if (it == fieldBindings_.end() || it->second.generation != datasetGeneration_
        || it->second.dataset.constData() != node.name.constData() || it->second.field.constData() != node.field.constData()) {
        OpenDataset* od = findDataset(node.name, true);
        if (!od) return field(node.name, node.field, out);   // the Engine object, or unknown
        const int i = od->fieldIndex(node.field);
        if (i < 0) return FieldLookup::UnknownField;
        if (fieldBindings_.size() > 4096) fieldBindings_.clear();
        it = fieldBindings_.insert_or_assign(&node, FieldBinding{od, i, datasetGeneration_, node.name, node.field}).first;
    }
    const FieldBinding& b = it->second;
    const QVariantList& r = b.od->showPrevious ? b.od->previous : b.od->row;
    out = b.index < r.size() ? Value::fromVariant(r[b.index]) : Value();
    return FieldLookup::Found;
}

bool ReportEngine::Run::variable(const QString& name, Value& out) {
    // In a highlight's condition Value is the memo's value.
    if (memoValue_ && name.compare(QLatin1String("Value"), Qt::CaseInsensitive) == 0) {
        out = *memoValue_;
        return true;
    }
    const QString key = name.toUpper();
    if (script_) {
        if (script_->globalVariable(name, out)) return true;
        auto byScript = scriptVariables_.constFind(key);
        if (byScript != scriptVariables_.constEnd()) { out = *byScript; return true; }
    }
    auto set = e_.variables_.constFind(key);
    if (set != e_.variables_.constEnd()) { out = *set; return true; }
    const auto layout = variableIndex_.constFind(key);
    if (layout == variableIndex_.constEnd()) return false;
    out = variableValue(layoutVariables_.at(*layout), key);
    return true;
}

// A layout variable's value: its expression evaluated now (parsed once). A variable whose value
// reads variables that come back to it, or that nest deeper than kMaxVariableDepth, ends the
// run naming it.
Value ReportEngine::Run::variableValue(const ReportVariable& v, const QString& key) {
    if (v.value.trimmed().isEmpty()) return Value(QString());
    if (std::find(evaluating_.begin(), evaluating_.end(), key) != evaluating_.end())
        throw StopPreparation{QStringLiteral("%1: the chain of report variables comes back to %1").arg(v.name)};
    if (evaluating_.size() >= size_t(kMaxVariableDepth))
        throw StopPreparation{QStringLiteral("%1: report variables refer to each other more than %2 deep here").arg(v.name).arg(kMaxVariableDepth)};
    if (stackRunsLow()) nestedTooDeeply(v.name);
    evaluating_.push_back(key);
    const auto done = qScopeGuard([this] { evaluating_.pop_back(); });
    auto& parsed = variableExprs_[key];
    try {
        if (!parsed) parsed = parseExpression(v.value);
    } catch (const Exception& ex) {
        throw StopPreparation{QStringLiteral("%1: %2").arg(v.name, ex.Message())};
    }
    return evaluate(*parsed, *this);
}

// The layout's variables, queries and bands by name, for lookups by name while the run goes on.
void ReportEngine::Run::indexNames() {
    for (int i = 0; i < layoutVariables_.size(); ++i)
        if (!isCategoryName(layoutVariables_[i].name)) insertFirst(variableIndex_, layoutVariables_[i].name.toUpper(), i);
    for (const Query& q : e_.layout_.queries()) {
        insertFirst(queriesByName_, q.userName().toUpper(), q);
        insertFirst(queriesByName_, q.name().toUpper(), q);
    }
    for (const ReportPage& page : e_.layout_.pages())
        for (const Band& band : page.bands()) insertFirst(reportBands_, band.name().toUpper(), band.component());
}

Value ReportEngine::Run::systemVariable(SystemVariable v) {
    switch (v) {
    case SystemVariable::Page:
    case SystemVariable::PageNumber: return Value(pageNumber_);
    case SystemVariable::TotalPages: return Value(totalPages());
    case SystemVariable::Line: return Value(currentLine_);
    case SystemVariable::CopyName: return Value(QString());
    }
    return Value();
}

// An aggregate node of a stored memo is known by its address; one of a text a script gave a memo,
// or of the script itself, by its text (the first of the page's bands that holds it).
Value ReportEngine::Run::aggregate(const Expr& call) {
    auto it = pg_.accumulators.find(&call);
    if (it == pg_.accumulators.end()) {
        if (const auto byKey = pg_.accumulatorsByKey.find(aggregateKey(call)); byKey != pg_.accumulatorsByKey.end())
            it = pg_.accumulators.find(byKey->second);
    }
    if (it == pg_.accumulators.end())
        throw EExpressionError(QStringLiteral("Aggregate \"%1\" has no band to add up").arg(call.source));
    // A per-column total read in a column's cell: that column's (none yet: its empty value).
    const Accumulator& a = it->second;
    if (a.perColumn && columnSlot_ >= 0) {
        if (size_t(columnSlot_) < a.columnTotals.size()) return a.columnTotals[size_t(columnSlot_)].value();
        return AggregateAccumulator(a.acc.call()).value();
    }
    return a.acc.value();
}

// ---- ScriptHost ----

namespace {

// Where a property that scripts read and set lives: in what the run keeps of the object
// (position, visibility, text, the colours a script gave) or in one of its attributes.
enum class Where { Visible, Left, Top, Width, Height, Name, Text, Lines, LineCount, FontColor, Fill, FontSize, Attribute };

struct ScriptProperty {
    const char* name;       // as scripts write it, upper case
    Where where;
    const char* attribute;  // the attribute the layout keeps it in
};

// The properties the run keeps for each object while it prints, or that scripts name
// differently from the layout's attribute. Every other property is one the layout reader knows
// (objectProperty, with the default it takes), or an attribute the object stores; a script reads
// and sets them all through scriptProperty, one table for both.
constexpr ScriptProperty kRunProperties[] = {
    {"VISIBLE", Where::Visible, "Visible"}, {"LEFT", Where::Left, "Left"}, {"TOP", Where::Top, "Top"},
    {"WIDTH", Where::Width, "Width"}, {"HEIGHT", Where::Height, "Height"}, {"NAME", Where::Name, "Name"},
    {"TEXT", Where::Text, "Text"}, {"MEMO", Where::Text, "Text"}, {"MEMO.TEXT", Where::Text, "Text"},
    {"LINES.TEXT", Where::Text, "Text"}, {"VALUE", Where::Text, "Text"}, {"LINES", Where::Lines, "Text"},
    {"LINES.COUNT", Where::LineCount, "Text"}, {"MEMO.COUNT", Where::LineCount, "Text"},
    {"FONT.COLOR", Where::FontColor, "Font.Color"}, {"COLOR", Where::Fill, "Color"},
    {"FILL.BACKCOLOR", Where::Fill, "Fill.BackColor"}, {"FONT.SIZE", Where::FontSize, "Font.Height"},
};

// Where a property of object c lives and the attribute that holds it; false when c has no such
// property.
bool scriptProperty(const Component* c, const QString& name, Where& where, QString& attribute) {
    const QString upper = name.toUpper();
    for (const ScriptProperty& p : kRunProperties)
        if (upper == QLatin1String(p.name)) {
            where = p.where;
            attribute = QLatin1String(p.attribute);
            return true;
        }
    where = Where::Attribute;
    if (const ObjectProperty* known = objectProperty(c, name)) {
        attribute = QLatin1String(known->attribute);
        return true;
    }
    for (int i = 0; i < c->attrCount(); ++i)
        if (c->attrName(i).compare(name, Qt::CaseInsensitive) == 0) {
            attribute = c->attrName(i);
            return true;
        }
    return false;
}

}  // namespace

bool scriptPropertyKnown(const Component* c, const QString& property) {
    Where where;
    QString attribute;
    return scriptProperty(c, property, where, attribute);
}

namespace {

const char* const kFontParts[] = {"Font.Name", "Font.Height", "Font.Color", "Font.Style", "Font.Charset"};

// One part of the font the object draws with (its own or the one it inherits), as the layout
// writes it; null when attribute is not a part of the font.
QString fontPart(const Component* c, const QString& attribute) {
    const FontSpec f = View(const_cast<Component*>(c)).font();
    const QString parts[] = {f.name, QString::number(f.height), QString::number(f.color), QString::number(f.style), QString::number(f.charset)};
    for (size_t i = 0; i < std::size(kFontParts); ++i)
        if (attribute.compare(QLatin1String(kFontParts[i]), Qt::CaseInsensitive) == 0) return parts[i];
    return QString();
}

// A set a script gives a property ([fsBold, fsItalic], [ftLeft, ftTop]): the bits of its
// members, as the layout stores the set. A set of anything but such bits is refused.
Value setBits(const Component* c, const QString& property, const Value& set) {
    int64_t bits = 0;
    for (const Value& member : set.items()) {
        if (member.type() != Value::Type::Int || member.toInt() <= 0 || (member.toInt() & (member.toInt() - 1)) != 0)
            throw EExpressionError(QStringLiteral("%1: property \"%2\" cannot take this set").arg(objectLabel(c), property));
        bits |= member.toInt();
    }
    return Value(bits);
}

// An attribute's text as a script value: a number, a truth value or a text.
Value attributeValue(const QString& text) {
    bool ok = false;
    if (const qlonglong i = text.toLongLong(&ok); ok) return Value(int64_t(i));
    double d = 0;
    if (!text.isEmpty() && text.count(QLatin1Char(',')) + text.count(QLatin1Char('.')) == 1) {
        QString t = text;
        t.replace(QLatin1Char(','), QLatin1Char('.'));
        d = t.toDouble(&ok);
        if (ok) return Value(d);
    }
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return Value(true);
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return Value(false);
    return Value(text);
}

}  // namespace

bool ReportEngine::Run::objectProperty(const QString& object, const QString& property, Value& out) {
    Component* c = objectNamed(object);
    if (!c && isEngine(object, property)) return engineProperty(engineMember(object, property), out);
    QString member;
    if (const QString ds = scriptDataset(object, property, member); !ds.isEmpty() && datasetProperty(ds, member, out)) return true;
    // A picture object's Picture, read to be given to another (Logo_2.Picture.Assign(Logo_1.Picture)):
    // the object itself, held by its name as Report.FindObject holds one.
    if (c && View(c).kind() == ViewKind::Picture && property.compare(QLatin1String("Picture"), Qt::CaseInsensitive) == 0) {
        out = Value(c->name());
        return true;
    }
    if (!c) {
        const Component* control = dialogControl(object);
        if (control && !controlProperty(control, property, out))
            throw EExpressionError(QStringLiteral("%1: property \"%2\" cannot be read by a script").arg(control->name(), property));
        return control != nullptr;
    }
    ObjectState& st = stateOf(c);
    Where where;
    QString attribute;
    if (!scriptProperty(c, property, where, attribute))
        throw EExpressionError(QStringLiteral("%1: property \"%2\" cannot be read by a script").arg(objectLabel(c), property));
    // The attribute as stored, else what the reader takes for it (a font it inherits included).
    const auto stored = [&] {
        if (const QString font = fontPart(c, attribute); !font.isNull()) return font;
        const ObjectProperty* known = rpt::objectProperty(c, attribute);
        return c->attr(attribute, known ? QLatin1String(known->def) : QString());
    };
    switch (where) {
    case Where::Visible: out = Value(st.visible); break;
    case Where::Left: out = Value(st.left); break;
    case Where::Top: out = Value(st.top); break;
    case Where::Width: out = Value(st.width); break;
    case Where::Height: out = Value(st.height); break;
    case Where::Name: out = Value(c->name()); break;
    case Where::Text: out = Value(shownText(c, st)); break;
    case Where::Lines: {
        QList<Value> lines;
        for (const QString& line : linesOf(shownText(c, st))) lines << Value(line);
        out = Value::array(lines, 0);
        break;
    }
    case Where::LineCount: out = Value(int64_t(linesOf(shownText(c, st)).size())); break;
    case Where::FontColor:
    case Where::Fill: {
        const QColor given = where == Where::FontColor ? st.fontColor : st.fillColor;
        out = given.isValid() ? Value(int64_t(given.red() | given.green() << 8 | given.blue() << 16)) : attributeValue(stored());
        break;
    }
    case Where::FontSize: out = Value(View(c).font().pointSize()); break;
    case Where::Attribute: out = attributeValue(stored()); break;
    }
    return true;
}

// A property of a dialog's control: what a script set in this run, else what the layout
// stores, else what the control opens with when the layout stores nothing (an empty text, an
// unchecked box, no item chosen, today). False when the control has no such property.
bool ReportEngine::Run::controlProperty(const Component* control, const QString& property, Value& out) const {
    const QString upper = property.toUpper();
    if (const auto set = controlValues_.constFind(control->name().toUpper() + QLatin1Char('|') + upper); set != controlValues_.constEnd()) {
        out = *set;
        return true;
    }
    QString stored;
    bool isStored = false;
    for (int i = 0; i < control->attrCount() && !isStored; ++i)
        if (control->attrName(i).compare(property, Qt::CaseInsensitive) == 0) {
            stored = control->attrValue(i);
            isStored = true;
        }
    const auto storedDate = [&] {
        QString t = stored.trimmed();
        t.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double d = t.toDouble(&ok);
        return ok ? d : now_;
    };
    if (upper == QLatin1String("DATE") || upper == QLatin1String("DATETIME")) {
        // A date edit edits a date: its Date is the day, without the time it was saved at.
        const double d = isStored ? storedDate() : now_;
        out = Value::dateTime(upper == QLatin1String("DATE") ? std::floor(d) : d);
    } else if (upper == QLatin1String("TIME")) {
        const double d = isStored ? storedDate() : now_;
        out = Value::dateTime(d - std::floor(d));
    } else if (upper == QLatin1String("TEXT") || upper == QLatin1String("CAPTION") || upper == QLatin1String("HINT")
               || upper == QLatin1String("EDITMASK") || upper == QLatin1String("ITEMS.TEXT") || upper == QLatin1String("LINES.TEXT")) {
        out = Value(stored);
    } else if (upper == QLatin1String("CHECKED")) {
        out = Value(isStored && stored.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0);
    } else if (upper == QLatin1String("VISIBLE") || upper == QLatin1String("ENABLED")) {
        out = Value(!isStored || stored.compare(QLatin1String("False"), Qt::CaseInsensitive) != 0);
    } else if (upper == QLatin1String("ITEMINDEX")) {
        out = Value(int64_t(isStored ? stored.toInt() : -1));
    } else if (upper == QLatin1String("NAME")) {
        out = Value(control->name());
    } else if (isStored) {
        out = attributeValue(stored);
    } else {
        return false;
    }
    return true;
}

QString ReportEngine::Run::objectClass(const QString& object) {
    const Component* c = object.isEmpty() ? nullptr : objectNamed(object);
    if (c) return c->className();
    // A query or dataset of the report (a variable may hold one).
    if (object.isEmpty() || !knownDataset(object)) return QString();
    const Query q = queryNamed(object);
    return q ? q.component()->className() : QStringLiteral("TfrxDataSet");
}

qint64 ReportEngine::Run::scriptHeldBytes() const {
    qint64 bytes = 0;
    for (const Value& v : scriptVariables_) bytes += valueBytes(v);
    for (const auto& [component, st] : states_)
        if (st.textSet) bytes += qint64(st.text.size()) * qint64(sizeof(QChar));
    return bytes;
}

bool ReportEngine::Run::setObjectProperty(const QString& object, const QString& property, const Value& v) {
    Component* c = objectNamed(object);
    if (!c && isEngine(object, property)) return setEngineProperty(engineMember(object, property), v);
    QString member;
    if (const QString ds = scriptDataset(object, property, member); !ds.isEmpty()) return setDatasetProperty(ds, member, v);
    if (!c) {
        // A dialog's control keeps what a script gives it for the rest of the run.
        const Component* control = dialogControl(object);
        if (control) controlValues_.insert(control->name().toUpper() + QLatin1Char('|') + property.toUpper(), v);
        return control != nullptr;
    }
    ObjectState& st = stateOf(c);
    Where where;
    QString attribute;
    if (!scriptProperty(c, property, where, attribute) || where == Where::Name || where == Where::LineCount
        || (where == Where::Lines && v.type() != Value::Type::List))
        throw EExpressionError(QStringLiteral("%1: property \"%2\" cannot be set by a script").arg(objectLabel(c), property));
    if (where != Where::Lines && v.type() == Value::Type::List && !v.isRecord())
        return setObjectProperty(object, property, setBits(c, property, v));
    switch (where) {
    case Where::Visible: st.visible = v.toBool(); break;
    case Where::Left: st.left = v.toDouble(); break;
    case Where::Top: st.top = v.toDouble(); break;
    case Where::Width: st.width = v.toDouble(); break;
    case Where::Height: st.height = qMax(0.0, v.toDouble()); break;
    case Where::Text:
        st.textSet = true;
        st.textIsData = false;
        st.text = v.toString();
        st.shown.clear();
        break;
    case Where::Lines: {
        QStringList lines;
        for (const Value& line : v.items()) lines << line.toString();
        st.textSet = true;
        st.textIsData = false;
        st.text = lines.join(QStringLiteral("\r\n"));
        st.shown.clear();
        break;
    }
    case Where::FontColor: st.fontColor = colorFromTColor(v.toInt()); break;
    case Where::Fill: st.fillColor = colorFromTColor(v.toInt()); break;
    case Where::FontSize: setAttribute(c, st, attribute, Value(int64_t(-qRound(v.toDouble() * 96.0 / 72.0)))); break;
    case Where::Attribute: setAttribute(c, st, attribute, v); break;
    case Where::Name:
    case Where::LineCount: break;
    }
    return true;
}

// An attribute a script sets: changed on the layout's object for the rest of the run (what the
// object draws is read from there), and put back as read when the run ends.
void ReportEngine::Run::setAttribute(Component* c, ObjectState& st, const QString& attribute, const Value& v) {
    if (v.isNull() || v.type() == Value::Type::List)
        throw EExpressionError(QStringLiteral("%1: property \"%2\" cannot take this value").arg(objectLabel(c), attribute));
    const auto keep = [&](const QString& name) {
        if (eventMemos_.contains(c)) return;
        const QString key = QString::number(quintptr(c)) + QLatin1Char('|') + name;
        if (layoutEdits_.changed.contains(key)) return;
        layoutEdits_.changed.insert(key);
        layoutEdits_.undo.push_back(LayoutEdits::Undo{c, name, c->rawAttr(name)});
    };
    // An object that inherits its font gets a font of its own, the inherited one, before one
    // part of it changes (as the designer does when ParentFont is turned off).
    if (!fontPart(c, attribute).isNull()) {
        bool ownFont = false;
        for (int i = 0; i < c->attrCount() && !ownFont; ++i) ownFont = c->attrName(i).startsWith(QLatin1String("Font."));
        if (!ownFont) {
            QStringList inherited;
            for (const char* part : kFontParts) inherited << fontPart(c, QLatin1String(part));
            for (size_t i = 0; i < std::size(kFontParts); ++i) {
                keep(QLatin1String(kFontParts[i]));
                c->setAttr(QLatin1String(kFontParts[i]), inherited[qsizetype(i)]);
            }
        }
    }
    keep(attribute);
    if (v.type() == Value::Type::Bool) c->setBoolean(attribute, v.toBool());
    else if (v.type() == Value::Type::Int) c->setInteger(attribute, int(qBound(int64_t(INT_MIN), v.toInt(), int64_t(INT_MAX))));
    else if (v.type() == Value::Type::Float) c->setNumber(attribute, v.toDouble());
    else c->setAttr(attribute, v.toString());
    ++st.attrEdits;
}

bool ReportEngine::Run::callObjectMethod(const QString& object, const QString& method, const QList<Value>& args, Value& result) {
    Component* c = objectNamed(object);
    // Report.FindObject('Memo1'): the object of that name (held by its name, as a variable holds
    // one), nil when the report has none.
    if (!c && object.compare(QLatin1String("Report"), Qt::CaseInsensitive) == 0
        && method.compare(QLatin1String("FindObject"), Qt::CaseInsensitive) == 0 && args.size() == 1) {
        const Component* found = objectNamed(args[0].toString());
        result = found ? Value(found->name()) : Value();
        return true;
    }
    if (!c && isEngine(object, method)) {
        result = Value();
        return engineMethod(engineMember(object, method), args);
    }
    QString member;
    if (const QString ds = scriptDataset(object, method, member); !ds.isEmpty()) return datasetMethod(ds, member, args, result);
    if (!c) return false;
    ObjectState& st = stateOf(c);
    const QString m = method.toUpper();
    if (m == QLatin1String("MEMO.CLEAR") || m == QLatin1String("LINES.CLEAR")) {
        st.textSet = true;
        st.textIsData = false;
        st.text.clear();
        st.shown.clear();
    } else if ((m == QLatin1String("MEMO.ADD") || m == QLatin1String("LINES.ADD")) && args.size() == 1) {
        if (!st.textSet) st.text = View(c).text();
        if (qint64(st.text.size()) + args[0].toString().size() + 2 > kMaxTextLength)
            throw EExpressionError(QStringLiteral("%1: a text may hold at most %2 characters").arg(c->name()).arg(kMaxTextLength));
        // Appended in place: a memo filled line by line is not copied once per line. Lines added
        // to the text another memo moved on (FlowTo) stay text, as that text does.
        if (!st.text.isEmpty()) st.text += QStringLiteral("\r\n");
        st.text += args[0].toString();
        st.textSet = true;
        st.shown.clear();
    } else if ((m == QLatin1String("MEMO.DELETE") || m == QLatin1String("LINES.DELETE")) && args.size() == 1) {
        QStringList lines = linesOf(st.textSet ? st.text : View(c).text());
        const int64_t i = args[0].toInt();
        if (i < 0 || i >= lines.size())
            throw EExpressionError(QStringLiteral("%1: there is no line %2").arg(c->name()).arg(i));
        lines.removeAt(i);
        st.text = lines.join(QStringLiteral("\r\n"));
        st.textSet = true;
        st.shown.clear();
    } else if (m == QLatin1String("PICTURE.ASSIGN") && args.size() == 1 && View(c).kind() == ViewKind::Picture) {
        // The picture the other object holds for this run (what its layout stores: a script's
        // LoadFromFile is not run), or none for nil.
        const Component* from = args[0].isNull() ? nullptr : objectNamed(args[0].toString());
        if (!args[0].isNull() && (!from || View(const_cast<Component*>(from)).kind() != ViewKind::Picture))
            throw EExpressionError(QStringLiteral("%1: Picture.Assign takes the Picture of a picture object").arg(c->name()));
        const QString data = from ? from->attr(QStringLiteral("Picture.PropData")) : QString();
        if (data != c->attr(QStringLiteral("Picture.PropData"))) setAttribute(c, st, QStringLiteral("Picture.PropData"), Value(data));
    } else if (m.endsWith(QLatin1String("LOADFROMFILE"))) {
        // Scripts do not reach the file system: the object keeps what the layout stored.
        const QString key = c->name() + QLatin1Char('|') + method;
        if (!warnedFiles_.contains(key)) {
            warnedFiles_.insert(key);
            e_.warnings_ << QStringLiteral("%1: the script's %2 is not run; scripts do not read files").arg(objectLabel(c), method);
        }
    } else {
        throw EExpressionError(QStringLiteral("%1: method \"%2\" is not available to scripts").arg(objectLabel(c), method));
    }
    result = Value();
    return true;
}

// ---- the Engine object of scripts ----

// "Engine" (a script's Engine.FreeSpace), also as Report.Engine; a layout object of that
// name comes first.
bool ReportEngine::Run::isEngine(const QString& object, const QString& member) {
    return object.compare(QLatin1String("Engine"), Qt::CaseInsensitive) == 0
        || (object.compare(QLatin1String("Report"), Qt::CaseInsensitive) == 0
            && member.startsWith(QLatin1String("Engine."), Qt::CaseInsensitive));
}

QString ReportEngine::Run::engineMember(const QString& object, const QString& member) {
    const QString m = member.toUpper();
    return object.compare(QLatin1String("Engine"), Qt::CaseInsensitive) == 0 ? m : m.mid(7);
}

bool ReportEngine::Run::engineProperty(const QString& p, Value& out) {
    if (p == QLatin1String("FINALPASS")) out = Value(!counting_);
    else if (p == QLatin1String("DOUBLEPASS")) out = Value(e_.doublePass_);
    else if (p == QLatin1String("FREESPACE")) out = Value(qMax(0.0, bottomLimit() - pg_.y));
    else if (p == QLatin1String("CURY")) out = Value(pg_.y - mmToPixels(pg_.geometry.topMargin));
    else if (p == QLatin1String("CURX")) out = Value(pg_.columnX);
    else if (p == QLatin1String("CURCOLUMN")) out = Value(pg_.column + 1);
    else if (p == QLatin1String("CURLINE")) out = Value(currentLine_);
    else if (p == QLatin1String("PAGEHEIGHT")) out = Value(pageHeightPx() - mmToPixels(pg_.geometry.topMargin + pg_.geometry.bottomMargin));
    else if (p == QLatin1String("PAGEWIDTH")) out = Value(mmToPixels(paper().width() - pg_.page.leftMargin() - pg_.page.rightMargin()));
    else if (p == QLatin1String("PAGENO") || p == QLatin1String("CURPAGE")) out = Value(pageNumber_);
    else if (p == QLatin1String("TOTALPAGES")) out = Value(totalPages_ > 0 ? totalPages() : totalPages_);
    else if (p == QLatin1String("NAME")) out = Value(QStringLiteral("Engine"));
    else throw EExpressionError(QStringLiteral("Engine: property \"%1\" cannot be read by a script").arg(p));
    return true;
}

// CurY moves where the next band goes down the page; CurX where the bands placed after it stand
// across, from the left margin, until the next column or page starts (the column's own offset).
bool ReportEngine::Run::setEngineProperty(const QString& p, const Value& v) {
    if (p == QLatin1String("CURY")) pg_.y = mmToPixels(pg_.geometry.topMargin) + qMax(0.0, v.toDouble());
    else if (p == QLatin1String("CURX")) pg_.columnX = v.toDouble();
    else throw EExpressionError(QStringLiteral("Engine: property \"%1\" cannot be set by a script").arg(p));
    return true;
}

bool ReportEngine::Run::engineMethod(const QString& m, const QList<Value>& args) {
    if (m == QLatin1String("SHOWBAND") && args.size() == 1) {
        BandNode* b = bandByName(args[0].toString());
        if (!b) b = bandOfReport(args[0].toString());
        if (!b) throw EExpressionError(QStringLiteral("Engine.ShowBand: there is no band \"%1\" in the report").arg(args[0].toString()));
        if (!pg_.current) throw EExpressionError(QStringLiteral("Engine.ShowBand: no page has started yet"));
        // A band whose own event shows it again would never end; a chain of bands that show
        // each other is a cycle no event may end: both end at the bound.
        if (shownByScript_ >= kMaxShownDepth)
            throw StopPreparation{QStringLiteral("%1: bands shown by Engine.ShowBand are nested more than %2 deep here").arg(b->band.name()).arg(kMaxShownDepth)};
        if (stackRunsLow()) nestedTooDeeply(b->band.name());
        ++shownByScript_;
        const auto done = qScopeGuard([this] { --shownByScript_; });
        DataNode* row = manualBuild_ ? dataNodeOf(b) : nullptr;
        if (row) {
            currentLine_ = ++row->line;
            feedAggregates(row);
        }
        showBand(b, inPageEvent_ == 0);
        if (manualBuild_ && (b->kind == BandKind::Footer || b->kind == BandKind::GroupFooter)) resetAccumulators(b);
    } else if ((m == QLatin1String("NEWPAGE") || m == QLatin1String("NEWCOLUMN")) && args.isEmpty()) {
        // A page's own events run while it starts or ends: a page started there would start
        // or end another one, without end.
        if (!pg_.current || inPageEvent_ > 0)
            throw EExpressionError(QStringLiteral("Engine.%1: a report page's own events, OnStartReport and OnStopReport cannot break a page")
                                       .arg(m == QLatin1String("NEWPAGE") ? QStringLiteral("NewPage") : QStringLiteral("NewColumn")));
        if (m == QLatin1String("NEWPAGE")) newPage();
        else if (inSubreport_ == 0) newColumnOrPage();
    } else if (m == QLatin1String("STOPREPORT") && args.isEmpty()) {
        stopped_ = true;
    } else {
        throw EExpressionError(QStringLiteral("Engine: method \"%1\" is not available to scripts").arg(m));
    }
    return true;
}

// A band of another page of the report, which a script shows where it asks: built like the
// bands of the running page, once, with its objects, events and chain of child bands. It
// belongs to no data band of this page. The chain is followed without recursion and ends as a
// page's chains do (checkChildChains): a chain that comes back to one of its bands, or one
// longer than kMaxChildChain, ends the run.
BandNode* ReportEngine::Run::bandOfReport(const QString& name) {
    const Band first(reportBands_.value(name.toUpper()));
    if (!first) return nullptr;
    if (auto known = otherPageBands_.find(first.component()); known != otherPageBands_.end() && known->second.chain > 0)
        return known->second.node.get();
    // The bands not linked yet, from the one asked for down to a linked one or the chain's end.
    std::vector<Band> path;
    QSet<const Component*> onPath;
    int below = 0;   // the length of the linked chain the path ends at
    BandNode* end = nullptr;
    for (Band b = first; b;) {
        if (auto known = otherPageBands_.find(b.component()); known != otherPageBands_.end() && known->second.chain > 0) {
            below = known->second.chain;
            end = known->second.node.get();
            break;
        }
        if (onPath.contains(b.component()))
            throw StopPreparation{QStringLiteral("%1: the chain of child bands comes back to %1").arg(b.name())};
        onPath.insert(b.component());
        path.push_back(b);
        const QString child = b.childBand();
        b = Band(child.isEmpty() ? nullptr : reportBands_.value(child.toUpper()));
    }
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if (++below > kMaxChildChain)
            throw StopPreparation{QStringLiteral("%1: its chain of child bands is longer than %2 bands").arg(it->name()).arg(kMaxChildChain)};
        BandNode* node = otherPageBand(*it);
        node->child = end;
        otherPageBands_[it->component()].chain = below;
        end = node;
    }
    return end;
}

// A band of another page as the run keeps it, without its child band (built once).
BandNode* ReportEngine::Run::otherPageBand(const Band& band) {
    OtherPageBand& slot = otherPageBands_[band.component()];
    if (slot.node) return slot.node.get();
    slot.node = std::make_unique<BandNode>();
    readBandBasics(*slot.node, band);
    return slot.node.get();
}

// The text a memo shows (or was given by a script) and its lines.
QString ReportEngine::Run::shownText(Component* c, const ObjectState& st) {
    return st.textSet && st.shown.isEmpty() ? st.text : st.shown.isEmpty() ? View(c).text() : st.shown;
}

QStringList ReportEngine::Run::linesOf(const QString& text) {
    if (text.isEmpty()) return {};
    QStringList lines = QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")).split(QLatin1Char('\n'));
    return lines;
}

// ---- script state and events ----

ObjectState& ReportEngine::Run::stateOf(const Component* c) {
    auto [it, added] = states_.try_emplace(c);
    if (added) {
        ObjectState& st = it->second;
        st.visible = c->boolean(QStringLiteral("Visible"), true);
        st.hiddenInLayout = !st.visible;
        st.left = c->number(QStringLiteral("Left"));
        st.top = c->number(QStringLiteral("Top"));
        st.width = c->number(QStringLiteral("Width"));
        st.height = c->number(QStringLiteral("Height"));
    }
    return it->second;
}

// The script routine an event attribute names; empty when there is none to run.
QString ReportEngine::Run::handler(const Component* c, const char* event) {
    const QString name = c->attr(QLatin1String(event)).trimmed();
    if (name.isEmpty()) return QString();
    if (!script_ || !script_->hasRoutine(name)) {
        if (!warnedHandlers_.contains(name)) {
            warnedHandlers_.insert(name);
            e_.warnings_ << QStringLiteral("%1: %2 names \"%3\", which the report script does not define").arg(objectLabel(c), QLatin1String(event), name);
        }
        return QString();
    }
    return name;
}

void ReportEngine::Run::firePageEvent(const QString& routine, const ObjectRef& page) {
    if (routine.isEmpty()) return;
    ++inPageEvent_;
    const auto done = qScopeGuard([this] { --inPageEvent_; });
    fire(routine, page);
}

// Every event attribute stored on the report and its objects (those of dialog pages, which are
// not shown, aside) that the run neither runs nor leaves without effect: one warning each.
void ReportEngine::Run::warnEventsNotRun() {
    QSet<const Component*> dialogs;
    for (Component* d : e_.layout_.dialogPages()) {
        dialogs.insert(d);
        for (Component* c : d->allObjects()) dialogs.insert(c);
    }
    QList<Component*> all = e_.layout_.allObjects();
    all.prepend(e_.layout_.root());
    for (const Component* c : all) {
        if (dialogs.contains(c)) continue;
        for (int i = 0; i < c->attrCount(); ++i) {
            const QString event = c->attrName(i);
            if (!isEventAttribute(event) || c->attr(event).trimmed().isEmpty() || eventAnswer(c, event) != EventAnswer::NotRun) continue;
            const QString name = objectLabel(c);
            const QString key = QStringLiteral("event ") + name + QLatin1Char('|') + event;
            if (warned_.contains(key)) continue;
            warned_.insert(key);
            e_.warnings_ << QStringLiteral("%1: its %2 event (\"%3\") is not run; the report is prepared without it").arg(name, event, c->attr(event).trimmed());
        }
    }
}

void ReportEngine::Run::fire(const QString& routine, const ObjectRef& sender) {
    if (routine.isEmpty()) return;
    // The report itself usually has no name: scripts call it Report.
    const QString senderName = sender.name().isEmpty() && sender.component() == e_.layout_.root() ? QStringLiteral("Report") : sender.name();
    const QString outer = std::exchange(firing_, senderName + QStringLiteral(": ") + routine);
    const auto restore = qScopeGuard([&] { firing_ = outer; });
    try {
        script_->callEvent(routine, sender.name());
    } catch (const EScriptError& ex) {
        throw StopPreparation{QStringLiteral("%1: %2: %3").arg(senderName, routine, ex.Message())};
    }
}

// ShowMessage in a run that shows no dialog: the message is named in a warning (once for each
// text) and the run goes on, its pages kept; nothing waits for the box to be closed.
bool ReportEngine::Run::passMessage(const QString& text) {
    const QString where = firing_.isEmpty() ? QStringLiteral("Report script") : firing_;
    const QString key = QStringLiteral("message ") + where + QLatin1Char('|') + text;
    if (!warned_.contains(key)) {
        warned_.insert(key);
        e_.warnings_ << QStringLiteral("%1: the script's message \"%2\" is not shown; the report is prepared without a person to read it").arg(where, text.left(200));
    }
    return true;
}

}  // namespace rpt
