// The property panel, the data tree and the query editor.
#include "DesignPanels.h"

#include "DesignCanvas.h"
#include "ExpressionEditor.h"
#include "Keyboard.h"
#include "MessageBoxes.h"
#include "WindowPlacement.h"
#include "expr/Functions.h"
#include "cds/CdsFilter.h"

#include <QApplication>
#include <QPushButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QColorDialog>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QPixmap>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QSet>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace rpt {

namespace {

QString boolText(const Component* c, bool on)
{
    const bool lower = c->layout() && c->layout()->lowerCaseBooleans();
    return on ? (lower ? QStringLiteral("true") : QStringLiteral("True")) : (lower ? QStringLiteral("false") : QStringLiteral("False"));
}

QString numberText(const Component* c, double v)
{
    QString s = QString::number(v, 'g', 12);
    if (c->layout() && c->layout()->decimalSeparator() == ',') s.replace(u'.', u',');
    return s;
}

void showColour(QToolButton* b, const QColor& c)
{
    b->setText(c.isValid() ? c.name() : QStringLiteral("None"));
    QPixmap swatch(14, 14);
    swatch.fill(c.isValid() ? c : QColor(Qt::transparent));
    b->setIcon(QIcon(swatch));
    b->setProperty("colour", c);
}

}  // namespace

QString tcolorText(const QColor& color)
{
    if (!color.isValid()) return QStringLiteral("536870911");   // clNone
    return QString::number(color.red() | (color.green() << 8) | (color.blue() << 16));
}

// ---- property panel ----

struct PropertyPanel::Row {
    InspectorRow info;
    QLabel* label = nullptr;
    QWidget* editor = nullptr;
    QWidget* box = nullptr;       // what the form holds when it is more than the editor
    std::function<void()> show;   // puts the row's value into its editor
};

namespace {

constexpr double kNumberRange = 100000;

// A row's label: the attribute, or for a list stored as text (a cross-tab's fields) what it is.
// The report's and a query's rows, whose attributes are option groups and stored lists
// ("EngineOptions.PrintIfEmpty", "FieldAliases.Text"), read as words ("Print if empty").
QString rowWords(const Component* c, const QString& attribute)
{
    if (attribute == u"RowFields.Text") return QStringLiteral("Row fields");
    if (attribute == u"ColumnFields.Text") return QStringLiteral("Column fields");
    if (attribute == u"CellFields.Text") return QStringLiteral("Cell fields");
    if (propertyScopeOf(c) != PropertyScope::Report && queryKindOf(c->className()) == QueryKind::NotAQuery) return attribute;
    if (attribute == u"ReportOptions.Name") return QStringLiteral("Title");
    if (attribute == u"ScriptText.Text") return QStringLiteral("Script");
    if (attribute == u"DataSet") return QStringLiteral("Dataset");
    QString base = attribute;
    if (base.endsWith(u".Text")) base.chop(5);
    base = base.mid(base.lastIndexOf(u'.') + 1);
    // "PrintIfEmpty" -> "Print if empty"; a run of capitals ("SQL") stays as it is.
    QString words;
    for (qsizetype i = 0; i < base.size(); ++i) {
        const bool wordStarts = i > 0 && base[i].isUpper() && (!base[i - 1].isUpper() || (i + 1 < base.size() && base[i + 1].isLower()));
        if (wordStarts) words += u' ';
        const bool inCapitals = (i > 0 && base[i - 1].isUpper()) || (i + 1 < base.size() && base[i + 1].isUpper());
        words += wordStarts && !inCapitals ? base[i].toLower() : base[i];
    }
    return words;
}

// The heading of the inspector: the object's name and kind; the report by its name.
QString headingOf(const Component* c, const QString& reportName)
{
    if (propertyScopeOf(c) == PropertyScope::Report) {
        QString name = reportName.isEmpty() ? c->attr(QStringLiteral("ReportOptions.Name")) : reportName;
        return name.isEmpty() ? QStringLiteral("Report") : QStringLiteral("Report: ") + name;
    }
    return QStringLiteral("%1: %2").arg(c->name(), objectKindWords(c));
}

// A query's Filter is a condition on the query's own fields (city = 'Graz'). Written as a
// band's filter is, its references to the query's fields (<Customers."custid">) are taken as
// those fields; a reference to another dataset, or a condition that does not read, is refused
// with the reason. The fields are checked by name where they can be listed.
QString checkQueryFilter(const Component* query, QString& filter, const std::function<QStringList()>& fields)
{
    static const QRegularExpression reference(QStringLiteral("<\\s*([^<>.\"]+?)\\s*\\.\\s*(?:\"([^\"]*)\"|([A-Za-z_][\\w$]*))\\s*>"));
    const Query q(const_cast<Component*>(query));
    QString written;
    qsizetype from = 0;
    for (auto it = reference.globalMatch(filter); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString dataset = m.captured(1).trimmed();
        if (dataset.compare(q.userName(), Qt::CaseInsensitive) != 0 && dataset.compare(query->name(), Qt::CaseInsensitive) != 0)
            return QStringLiteral("The filter is refused: a query's filter is a condition on its own fields (city = 'Graz'), and %1 is "
                                  "not one of them.").arg(m.captured(0));
        QString field = m.captured(2).isEmpty() ? m.captured(3) : m.captured(2);
        // A field known by its alias ("FIELD=Alias" lines) is filtered by its own name.
        static const QRegularExpression lineBreak(QStringLiteral("[\r\n]+"));
        for (const QString& line : query->attr(QStringLiteral("FieldAliases.Text")).split(lineBreak, Qt::SkipEmptyParts))
            if (const qsizetype eq = line.indexOf(u'='); eq > 0 && line.mid(eq + 1).trimmed().compare(field, Qt::CaseInsensitive) == 0)
                field = line.left(eq).trimmed();
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][\\w$]*$"));
        written += filter.mid(from, m.capturedStart() - from) + (plain.match(field).hasMatch() ? field : u'[' + field + u']');
        from = m.capturedEnd();
    }
    written += filter.mid(from);
    QList<FieldDef> defs;
    bool named = false;
    try {
        for (const QString& f : fields()) defs << FieldDef{f, ftString, 0};
        named = !defs.isEmpty();
    } catch (const std::exception&) {
        // The fields cannot be listed now (no database): the condition's form is checked.
    }
    // Without the fields, each name the condition uses is taken as one.
    for (int tries = 0; tries < 64; ++tries) {
        try {
            CdsFilterExpr::Parse(written.trimmed(), defs);
            filter = written;
            return {};
        } catch (const EDatabaseError& e) {
            static const QRegularExpression unknown(QStringLiteral("^Field '(.*)' not found$"));
            const QRegularExpressionMatch m = unknown.match(e.Message());
            if (named || !m.hasMatch()) return QStringLiteral("The filter is refused: %1.").arg(e.Message());
            defs << FieldDef{m.captured(1), ftString, 0};
        }
    }
    return QStringLiteral("The filter is refused: it names too many fields.");
}

// The datasets a band or object may name: the report's queries and the host's datasets on the
// data page, as (component, user name).
QList<QPair<QString, QString>> datasetChoices(Layout& layout)
{
    QList<QPair<QString, QString>> out;
    for (const Query& q : layout.queries()) out << qMakePair(q.name(), q.userName());
    if (Component* data = layout.dataPage())
        for (Component* c : data->children())
            if (c->isObject() && c->has(QStringLiteral("UserName")) && queryKindOf(c->className()) == QueryKind::NotAQuery)
                out << qMakePair(c->name(), c->attr(QStringLiteral("UserName")));
    return out;
}

// The band or page an object stands on, up to its report page.
Component* pageOf(Component* c)
{
    for (; c; c = c->parent())
        if (propertyScopeOf(c) == PropertyScope::Page) return c;
    return nullptr;
}

QString numberShown(double v) { return QString::number(v, 'f', 2); }

// A stored number with more decimals than the editors show (718.1102362204), shown as they show
// it (718.11, with the layout's separator); any other text as stored.
QString valueShown(const QString& stored)
{
    static const QRegularExpression longNumber(QStringLiteral("^-?\\d+[.,]\\d{3,}$"));
    if (!longNumber.match(stored).hasMatch()) return stored;
    QString shown = numberShown(QString(stored).replace(u',', u'.').toDouble());
    if (stored.contains(u',')) shown.replace(u'.', u',');
    return shown;
}

// The wheel over a box scrolls the panel instead of changing the box, unless the user moved
// into the box by keys or clicked into its text: a pointer passing over the inspector changes
// nothing, nor does the wheel over a choice just picked with the mouse. It watches the boxes
// and the line edits inside them.
class WheelScrollsPanel : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        static const char* const kTakesWheel = "takesWheel";
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w) return false;
        switch (event->type()) {
        case QEvent::FocusIn: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (!qobject_cast<QLineEdit*>(w))
                w->setProperty(kTakesWheel, reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason);
            return false;
        }
        case QEvent::FocusOut:
            if (!qobject_cast<QLineEdit*>(w)) w->setProperty(kTakesWheel, false);
            return false;
        case QEvent::MouseButtonPress:
            // A click into the text of the box this line edit belongs to.
            if (qobject_cast<QLineEdit*>(w) && w->parentWidget()) w->parentWidget()->setProperty(kTakesWheel, true);
            return false;
        case QEvent::Wheel: break;
        default: return false;
        }
        // Over a box's line edit: the box decides when the event reaches it.
        if (qobject_cast<QLineEdit*>(w)) return false;
        if (w->hasFocus() && w->property(kTakesWheel).toBool()) return false;
        // Handed to the scroll area the panel stands in (a wheel event the program sends itself
        // would not go on to the parents).
        QAbstractScrollArea* area = nullptr;
        for (QWidget* p = w->parentWidget(); p && !area; p = p->parentWidget()) area = qobject_cast<QAbstractScrollArea*>(p);
        if (area && area->viewport()) {
            const auto* wheel = static_cast<QWheelEvent*>(event);
            const QPointF at = area->viewport()->mapFromGlobal(wheel->globalPosition());
            QWheelEvent forwarded(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                                  wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source());
            QCoreApplication::sendEvent(area->viewport(), &forwarded);
        }
        return true;
    }
};

// Runs a call when the watched widget loses the focus.
class OnFocusOut : public QObject {
public:
    OnFocusOut(QObject* parent, std::function<void()> call) : QObject(parent), call_(std::move(call)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::FocusOut) call_();
        return false;
    }

private:
    std::function<void()> call_;
};

}  // namespace

PropertyPanel::PropertyPanel(DesignDocument& doc, QWidget* parent) : QWidget(parent), doc_(doc)
{
    setObjectName(QStringLiteral("propertyPanel"));
    auto* outer = new QVBoxLayout(this);
    // The rows change with the object shown: the panel is never shorter than they need (its
    // scroll area scrolls instead of squeezing them).
    outer->setSizeConstraint(QLayout::SetMinimumSize);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("propertyTitle"));
    title_->setWordWrap(true);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    outer->addWidget(title_);
    // What the last edit could not do ("the name is used by ..."), until the next one.
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("propertyMessage"));
    message_->setWordWrap(true);
    message_->setStyleSheet(QStringLiteral("color: #a00000"));
    message_->hide();
    outer->addWidget(message_);
    formHolder_ = new QVBoxLayout;
    formHolder_->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(formHolder_);
    otherTitle_ = new QLabel(QStringLiteral("Other stored attributes"), this);
    otherTitle_->setFont(bold);
    outer->addWidget(otherTitle_);
    attrs_ = new QTableWidget(0, 2, this);
    attrs_->setObjectName(QStringLiteral("attributes"));
    attrs_->setHorizontalHeaderLabels({QStringLiteral("Attribute"), QStringLiteral("Value")});
    attrs_->verticalHeader()->hide();
    attrs_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    attrs_->horizontalHeader()->setStretchLastSection(true);
    attrs_->horizontalHeader()->resizeSection(0, 110);
    attrs_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // One stop of the panel's Tab order: Tab leaves it, the arrows walk its cells.
    attrs_->setTabKeyNavigation(false);
    attrs_->setMinimumHeight(attrs_->horizontalHeader()->sizeHint().height() + 5 * attrs_->verticalHeader()->defaultSectionSize() + 4);
    connect(attrs_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (loading_ || !object_ || item->column() != 1 || !attrs_->item(item->row(), 0)) return;
        // A value shown rounded and not changed keeps its stored text.
        const QString attribute = attrs_->item(item->row(), 0)->text();
        if (item->text() == valueShown(object_->attr(attribute))) return;
        apply({{attribute, item->text()}});
    });
    outer->addWidget(attrs_, 1);
    setObject(nullptr);
}

PropertyPanel::~PropertyPanel()
{
    // The editors go first, while the rows they write through are still there (a box that
    // loses the focus as it goes writes nothing).
    loading_ = true;
    delete form_;
}

QStringList PropertyPanel::attributes() const
{
    QStringList out;
    for (const auto& r : rows_) out << r->info.attribute;
    return out;
}

QWidget* PropertyPanel::editor(const QString& attribute) const
{
    for (const auto& r : rows_)
        if (r->info.attribute.compare(attribute, Qt::CaseInsensitive) == 0) return r->editor;
    return nullptr;
}

QLabel* PropertyPanel::label(const QString& attribute) const
{
    for (const auto& r : rows_)
        if (r->info.attribute.compare(attribute, Qt::CaseInsensitive) == 0) return r->label;
    return nullptr;
}

void PropertyPanel::setObject(Component* object)
{
    const bool same = object && object == object_;
    if (!same) typing_ = {};
    object_ = object;
    message_->hide();
    if (same)
        refresh();
    else
        rebuild();
}

void PropertyPanel::setNothing(const QString& title)
{
    object_ = nullptr;
    typing_ = {};
    rebuild();
    title_->setText(title);
}

void PropertyPanel::rebuild()
{
    loading_ = true;
    rows_.clear();
    // Built afresh for another object: its kind has other properties.
    delete form_;
    form_ = new QWidget(this);
    form_->setObjectName(QStringLiteral("propertyForm"));
    auto* form = new QFormLayout(form_);
    form->setContentsMargins(0, 0, 0, 0);
    // The panel is narrow beside the page: an editor too wide for its row goes below its label,
    // so that nothing is cut at the panel's edge (the panel scrolls up and down, never sideways).
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    formHolder_->addWidget(form_);
    if (!object_) {
        title_->setText(QStringLiteral("Nothing selected"));
        otherTitle_->hide();
        attrs_->hide();
        attrs_->setRowCount(0);
        loading_ = false;
        return;
    }
    title_->setText(headingOf(object_, reportName_));
    QString section;
    for (const InspectorRow& info : inspectorRows(object_)) {
        if (info.section != section) {
            section = info.section;
            auto* heading = new QLabel(section, form_);
            heading->setObjectName(QStringLiteral("section:") + section);
            QFont f = heading->font();
            f.setBold(true);
            heading->setFont(f);
            heading->setContentsMargins(0, 6, 0, 0);
            form->addRow(heading);
        }
        auto row = std::make_unique<Row>();
        row->info = info;
        // The font's row edits all its parts: it is called what it edits.
        const QString words = info.editor != EditorKind::Font ? rowWords(object_, info.attribute)
                              : info.attribute.startsWith(u"Highlight.") ? QStringLiteral("Highlight font") : QStringLiteral("Font");
        row->label = new QLabel(words, form_);
        row->label->setObjectName(QStringLiteral("label:") + info.attribute);
        row->editor = makeEditor(*row, form_);
        row->editor->setObjectName(info.attribute);
        row->label->setBuddy(row->editor);
        if (!info.hint.isEmpty()) row->editor->setToolTip(info.hint);
        row->editor->setAccessibleName(info.attribute);
        if (info.editor == EditorKind::Lines) {
            // Lines of script take the panel's whole width, below their label.
            form->addRow(row->label);
            form->addRow(row->box ? row->box : row->editor);
        } else {
            form->addRow(row->label, row->box ? row->box : row->editor);
        }
        rows_.push_back(std::move(row));
    }
    // Shown now, not when the layout's queued call comes: a key pressed at once finds the fields.
    form_->show();
    keepWheelAndTabs();
    for (auto& r : rows_) {
        r->show();
        showMark(*r);
    }
    fillOtherAttributes();
    loading_ = false;
}

QList<QWidget*> PropertyPanel::tabStops() const
{
    QList<QWidget*> out;
    // The rows' fields in the order they were made, which is the order they are shown; the parts
    // of a box (the line of a spin box or of an editable combo box) are the box's.
    auto add = [this, &out](QWidget* w) {
        // A button's menu or a box's list is a window of its own.
        if (w->window() != window() || !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy()) return;
        const QWidget* parent = w->parentWidget();
        if (parent && (qobject_cast<const QComboBox*>(parent) || qobject_cast<const QAbstractSpinBox*>(parent))) return;
        out << w;
    };
    for (const auto& r : rows_) {
        QWidget* top = r->box ? r->box : r->editor;
        add(top);
        for (QWidget* w : top->findChildren<QWidget*>()) add(w);
    }
    return out;
}

QWidget* PropertyPanel::firstEditor() const
{
    const QList<QWidget*> stops = tabStops();
    return stops.isEmpty() ? nullptr : stops.first();
}

void PropertyPanel::setTabAnchor(QWidget* before)
{
    tabAnchor_ = before;
    orderTabs();
}

void PropertyPanel::keepWheelAndTabs()
{
    if (!form_) return;
    auto* wheel = new WheelScrollsPanel(form_);
    for (QWidget* w : form_->findChildren<QWidget*>())
        if (qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w)) {
            // Focus comes by click or key, never by the wheel; the wheel changes a box only
            // while it has the focus.
            w->setFocusPolicy(Qt::StrongFocus);
            w->installEventFilter(wheel);
            if (auto* text = w->findChild<QLineEdit*>(); text && text->parentWidget() == w) text->installEventFilter(wheel);
        }
    // Enter presses a focused button of the form (a colour, a file, the expression editor) as
    // Space does.
    enterPressesToolButtons(form_);
    orderTabs();
}

void PropertyPanel::orderTabs()
{
    // Tab walks the editors in order from the window's key into the panel, then the table of the
    // other attributes (one stop).
    // Only once the panel stands in the window of its anchor (Qt orders one window's fields).
    QWidget* previous = tabAnchor_ && tabAnchor_->window() == window() ? tabAnchor_.data() : nullptr;
    for (QWidget* w : tabStops()) {
        if (previous) QWidget::setTabOrder(previous, w);
        previous = w;
    }
    if (previous) QWidget::setTabOrder(previous, attrs_);
}

void PropertyPanel::refresh()
{
    const QList<InspectorRow> now = inspectorRows(object_);
    bool sameRows = now.size() == qsizetype(rows_.size());
    for (qsizetype i = 0; sameRows && i < now.size(); ++i) sameRows = now[i].attribute == rows_[size_t(i)]->info.attribute;
    if (!sameRows) return rebuild();
    loading_ = true;
    title_->setText(headingOf(object_, reportName_));
    for (qsizetype i = 0; i < now.size(); ++i) {
        Row& r = *rows_[size_t(i)];
        r.info = now[i];
        r.show();
        showMark(r);
    }
    fillOtherAttributes();
    loading_ = false;
}

void PropertyPanel::showMark(Row& row)
{
    QFont f = row.label->font();
    f.setBold(row.info.changed);
    row.label->setFont(f);
    row.label->setProperty("changed", row.info.changed);
    row.label->setToolTip(row.info.changed ? QStringLiteral("Changed from the default (%1)").arg(row.info.defaultValue.isEmpty() ? QStringLiteral("empty") : row.info.defaultValue)
                                           : QStringLiteral("The default"));
}

void PropertyPanel::fillOtherAttributes()
{
    const QStringList names = attributesWithoutRow(object_, [this] {
        QList<InspectorRow> rows;
        for (const auto& r : rows_) rows << r->info;
        return rows;
    }());
    otherTitle_->setVisible(true);
    attrs_->setVisible(true);
    bool same = attrs_->rowCount() == names.size();
    for (int i = 0; same && i < names.size(); ++i) same = attrs_->item(i, 0) && attrs_->item(i, 0)->text() == names[i];
    if (!same) {
        attrs_->setRowCount(int(names.size()));
        for (int i = 0; i < names.size(); ++i) {
            auto* name = new QTableWidgetItem(names[i]);
            name->setFlags(name->flags() & ~Qt::ItemIsEditable);
            name->setToolTip(names[i]);
            attrs_->setItem(i, 0, name);
            attrs_->setItem(i, 1, new QTableWidgetItem);
        }
    }
    for (int i = 0; i < names.size(); ++i) {
        QTableWidgetItem* value = attrs_->item(i, 1);
        const QString v = object_->attr(names[i]);
        if (value->text() != valueShown(v)) value->setText(valueShown(v));
        value->setToolTip(v);
    }
}

// Field names stored one a line ("city\r\nname"), shown and typed on one line as "city, name".
QWidget* PropertyPanel::fieldListEditor(Row& row, QWidget* parent)
{
    Row* r = &row;
    // "city, name" on the line; one field a line as stored.
    auto* edit = new QLineEdit(parent);
    edit->setMinimumWidth(100);
    const auto shown = [](const QString& stored) {
        QStringList fields;
        for (const QString& f : QString(stored).replace(u'\r', u'\n').split(u'\n', Qt::SkipEmptyParts)) fields << f.trimmed();
        return fields.join(QStringLiteral(", "));
    };
    connect(edit, &QLineEdit::editingFinished, this, [this, r, edit, shown] {
        if (edit->text() == shown(r->info.value)) return;
        QStringList fields;
        for (const QString& f : edit->text().split(u',', Qt::SkipEmptyParts))
            if (!f.trimmed().isEmpty()) fields << f.trimmed();
        apply({{r->info.attribute, fields.join(QStringLiteral("\r\n"))}});
    });
    r->show = [r, edit, shown] {
        if (edit->text() != shown(r->info.value)) edit->setText(shown(r->info.value));
    };
    // Beside it, the fields of the object's dataset by name: one chosen is added to the list.
    auto* box = new QWidget(parent);
    auto* l = new QHBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    l->addWidget(edit, 1);
    auto* pick = new QToolButton(box);
    pick->setObjectName(row.info.attribute + QStringLiteral(".fields"));
    pick->setText(QStringLiteral("+"));
    pick->setToolTip(QStringLiteral("Add a field of the dataset"));
    pick->setAccessibleName(QStringLiteral("Add a field"));
    pick->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(pick);
    pick->setMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, [this, r, edit, menu, shown] {
        menu->clear();
        const QString dataset = object_ ? object_->attr(QStringLiteral("DataSetName"), object_->attr(QStringLiteral("DataSet"))) : QString();
        QStringList fields;
        QString error;
        for (const auto& [component, userName] : datasetChoices(doc_.layout())) {
            if (userName.compare(dataset, Qt::CaseInsensitive) != 0) continue;
            try {
                if (fieldsOf_)
                    if (Component* c = doc_.layout().findObject(component)) fields = fieldsOf_(c);
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            }
        }
        for (const QString& f : fields)
            menu->addAction(f, this, [r, edit, f, shown] {
                const QString now = shown(r->info.value);
                edit->setText(now.isEmpty() ? f : now + QStringLiteral(", ") + f);
                Q_EMIT edit->editingFinished();
            });
        if (dataset.isEmpty()) menu->addAction(QStringLiteral("(choose the dataset first)"))->setEnabled(false);
        else if (!error.isEmpty()) menu->addAction(QStringLiteral("(fields unavailable: %1)").arg(error))->setEnabled(false);
        else if (fields.isEmpty()) menu->addAction(QStringLiteral("(no fields)"))->setEnabled(false);
    });
    l->addWidget(pick);
    row.box = box;
    return edit;
}

QWidget* PropertyPanel::makeEditor(Row& row, QWidget* parent)
{
    Row* r = &row;
    const QString attribute = row.info.attribute;
    switch (row.info.editor) {
    case EditorKind::FieldList: return fieldListEditor(row, parent);
    case EditorKind::Text:
    case EditorKind::FileLink: {
        auto* edit = new QLineEdit(parent);
        edit->setMinimumWidth(100);
        connect(edit, &QLineEdit::editingFinished, this, [this, r, edit] {
            if (edit->text() != r->info.value) apply({{r->info.attribute, edit->text()}});
        });
        r->show = [r, edit] {
            if (edit->text() != r->info.value) edit->setText(r->info.value);
        };
        if (row.info.editor == EditorKind::Text) return edit;
        auto* box = new QWidget(parent);
        auto* l = new QHBoxLayout(box);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(edit, 1);
        edit->setObjectName(attribute + QStringLiteral(".path"));
        auto* browse = new QToolButton(box);
        browse->setObjectName(attribute + QStringLiteral(".browse"));
        browse->setText(QStringLiteral("..."));
        browse->setToolTip(QStringLiteral("Choose the file"));
        l->addWidget(browse);
        connect(browse, &QToolButton::clicked, this, [this, r, edit] {
            const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Picture file"), edit->text(),
                                                              QStringLiteral("Pictures (*.png *.jpg *.jpeg *.bmp *.gif *.svg);;All files (*)"));
            if (file.isEmpty()) return;
            edit->setText(file);
            apply({{r->info.attribute, file}});
        });
        return box;
    }
    case EditorKind::LongText: {
        auto* text = new QPlainTextEdit(parent);
        text->setMaximumHeight(70);
        text->setMinimumWidth(60);
        tabMovesOn(text);
        text->installEventFilter(new OnFocusOut(text, [this] { typing_ = {}; }));
        text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        connect(text, &QPlainTextEdit::textChanged, this, [this, text] {
            if (loading_ || !object_) return;
            View v(object_);
            if (v.text() == text->toPlainText()) return;
            // What is typed in one go is one edit (one undo step): the first change takes the
            // snapshot, the next ones join it until the box loses the focus, another object is
            // shown, or another edit, an undo or a redo comes between.
            if (typing_.object.isEmpty() || typing_.object != object_->name() || typing_.serial != doc_.editSerial()) {
                doc_.beginEdit();
                typing_ = {object_->name(), doc_.editSerial()};
            }
            // Into the attribute the memo already uses (older layouts keep "Memo.UTF8W"); a
            // binding to a field goes with the field's reference.
            DesignDocument::writeText(object_, text->toPlainText());
            Component* o = object_;
            refresh();
            Q_EMIT edited(o);
        });
        r->show = [this, text] {
            const QString t = View(object_).text();
            if (text->toPlainText() != t) text->setPlainText(t);
        };
        // The text at the panel's width and, below it, the expression editor over the whole text
        // (where a total is made), named in words.
        auto* box = new QWidget(parent);
        auto* l = new QVBoxLayout(box);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(2);
        text->setParent(box);
        l->addWidget(text, 1);
        QToolButton* editor = expressionButton(row, box, [text] { return text->toPlainText(); }, [text](const QString& t) { text->setPlainText(t); });
        editor->setText(QStringLiteral("fx Expressions and totals..."));
        l->addWidget(editor, 0, Qt::AlignRight);
        r->box = box;
        return text;
    }
    case EditorKind::Flag: {
        auto* box = new QCheckBox(parent);
        connect(box, &QCheckBox::toggled, this, [this, r](bool on) { apply({{r->info.attribute, boolText(object_, on)}}); });
        r->show = [r, box] { box->setChecked(r->info.value.compare(u"True", Qt::CaseInsensitive) == 0); };
        return box;
    }
    case EditorKind::Integer:
    case EditorKind::Degrees: {
        auto* spin = new QSpinBox(parent);
        spin->setRange(row.info.editor == EditorKind::Degrees ? -360 : -1000000, row.info.editor == EditorKind::Degrees ? 360 : 1000000);
        if (row.info.editor == EditorKind::Degrees) spin->setSuffix(QStringLiteral(" °"));
        spin->setKeyboardTracking(false);
        connect(spin, &QSpinBox::valueChanged, this, [this, r](int v) { apply({{r->info.attribute, QString::number(v)}}); });
        r->show = [r, spin] {
            QString t = r->info.value;
            const int v = int(std::lround(t.replace(u',', u'.').toDouble()));
            const QSignalBlocker block(spin);
            spin->setValue(v);
        };
        return spin;
    }
    case EditorKind::Pixels:
    case EditorKind::Millimetres:
    case EditorKind::Number: {
        auto* spin = new QDoubleSpinBox(parent);
        spin->setDecimals(2);
        spin->setRange(-kNumberRange, kNumberRange);
        if (row.info.editor != EditorKind::Number)
            spin->setSuffix(row.info.editor == EditorKind::Pixels ? QStringLiteral(" px") : QStringLiteral(" mm"));
        spin->setKeyboardTracking(false);
        connect(spin, &QDoubleSpinBox::valueChanged, this, [this, r](double v) {
            QList<QPair<QString, QString>> values{{r->info.attribute, numberText(object_, v)}};
            // Paper of its own size once its width or height is not a listed paper's.
            if (r->info.attribute == u"PaperWidth" || r->info.attribute == u"PaperHeight")
                values << qMakePair(QStringLiteral("PaperSize"), QStringLiteral("256"));
            apply(values);
        });
        r->show = [r, spin] {
            QString t = r->info.value;
            const double v = t.replace(u',', u'.').toDouble();
            // The stored value stays as written until the field is changed: compared as shown.
            if (numberShown(spin->value()) != numberShown(v)) spin->setValue(v);
        };
        return spin;
    }
    case EditorKind::Colour: return colourEditor(row, parent, attribute);
    case EditorKind::Font: return fontEditor(row, parent);
    case EditorKind::FrameSides:
        return bitsEditor(row, parent, {{u"Left"_s, u"Frame.Left"_s, u"ftLeft"_s, ftLeft}, {u"Top"_s, u"Frame.Top"_s, u"ftTop"_s, ftTop},
                                        {u"Right"_s, u"Frame.Right"_s, u"ftRight"_s, ftRight},
                                        {u"Bottom"_s, u"Frame.Bottom"_s, u"ftBottom"_s, ftBottom}}, 2);
    case EditorKind::Outputs:
        return bitsEditor(row, parent, {{u"Preview"_s, attribute + u".Preview"_s, u"vsPreview"_s, 1},
                                        {u"Export"_s, attribute + u".Export"_s, u"vsExport"_s, 2},
                                        {u"Print"_s, attribute + u".Print"_s, u"vsPrint"_s, 4}}, 3);
    case EditorKind::Lines: {
        // Lines as stored with CR LF; the text is taken when the box is left.
        auto* text = new QPlainTextEdit(parent);
        text->setMinimumHeight(90);
        text->setMinimumWidth(60);
        text->setLineWrapMode(QPlainTextEdit::NoWrap);
        text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        tabMovesOn(text);
        text->installEventFilter(new OnFocusOut(text, [this, r, text] {
            if (loading_) return;   // the editors are being replaced: r goes with them
            QString typed = text->toPlainText();
            typed.replace(u'\n', QStringLiteral("\r\n"));
            if (object_ && typed != r->info.value) apply({{r->info.attribute, typed}});
        }));
        r->show = [r, text] {
            const QString shown = QString(r->info.value).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            if (text->toPlainText() != shown) text->setPlainText(shown);
        };
        return text;
    }
    case EditorKind::Choice:
    case EditorKind::PaperSize: {
        auto* combo = new QComboBox(parent);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(8);
        for (const ChoiceValue& c : row.info.choices) combo->addItem(c.words, c.value);
        connect(combo, &QComboBox::activated, this, [this, r, combo](int i) {
            const QString value = combo->itemData(i).toString();
            if (value == r->info.value && r->info.stored) return;
            QList<QPair<QString, QString>> values{{r->info.attribute, value}};
            const ReportPage page(object_);
            const bool landscape = r->info.attribute == u"Orientation" ? value == u"poLandscape" : page.landscape();
            double w = page.paperWidth(), h = page.paperHeight();
            if (r->info.editor == EditorKind::PaperSize)
                for (const Paper& p : papers())
                    if (QString::number(p.size) == value && p.width > 0) { w = p.width; h = p.height; }
            if (r->info.editor == EditorKind::PaperSize || r->info.attribute == u"Orientation") {
                // The paper's width and height follow the paper and its orientation.
                if ((landscape && w < h) || (!landscape && w > h)) std::swap(w, h);
                if (std::abs(w - page.paperWidth()) > 1e-6) values << qMakePair(QStringLiteral("PaperWidth"), numberText(object_, w));
                if (std::abs(h - page.paperHeight()) > 1e-6) values << qMakePair(QStringLiteral("PaperHeight"), numberText(object_, h));
            }
            apply(values);
        });
        r->show = [r, combo] {
            int i = combo->findData(r->info.value);
            if (i < 0)
                for (int k = 0; k < combo->count() && i < 0; ++k)
                    if (combo->itemData(k).toString().compare(r->info.value, Qt::CaseInsensitive) == 0) i = k;
            if (i < 0) {
                // A value the list does not know is shown as stored.
                combo->addItem(r->info.value, r->info.value);
                i = combo->count() - 1;
            }
            combo->setCurrentIndex(i);
        };
        return combo;
    }
    case EditorKind::Expression: return expressionEditor(row, parent);
    case EditorKind::Dataset: {
        auto* combo = new QComboBox(parent);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(8);
        connect(combo, &QComboBox::activated, this, [this, combo](int i) {
            const QStringList v = combo->itemData(i).toStringList();
            if (v.size() != 2) return;
            apply({{QStringLiteral("DataSet"), v[0]}, {QStringLiteral("DataSetName"), v[1]}});
        });
        r->show = [this, combo] {
            combo->clear();
            combo->addItem(QStringLiteral("(none)"), QStringList{QString(), QString()});
            const QString name = object_->attr(QStringLiteral("DataSetName"));
            int current = 0;
            for (const auto& [component, userName] : datasetChoices(doc_.layout())) {
                combo->addItem(userName, QStringList{component, userName});
                if (userName.compare(name, Qt::CaseInsensitive) == 0) current = combo->count() - 1;
            }
            if (current == 0 && !name.isEmpty()) {
                // A dataset the host gives at run time, not in the report.
                combo->addItem(name, QStringList{object_->attr(QStringLiteral("DataSet")), name});
                current = combo->count() - 1;
            }
            combo->setCurrentIndex(current);
        };
        return combo;
    }
    case EditorKind::Band: {
        auto* combo = new QComboBox(parent);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(8);
        connect(combo, &QComboBox::activated, this, [this, r, combo](int i) { apply({{r->info.attribute, combo->itemData(i).toString()}}); });
        r->show = [this, r, combo] {
            combo->clear();
            combo->addItem(QStringLiteral("(none)"), QString());
            if (Component* page = pageOf(object_))
                for (const Band& b : ReportPage(page).bands())
                    if (b.component() != object_) combo->addItem(b.name(), b.name());
            int i = combo->findData(r->info.value);
            if (i < 0) {
                combo->addItem(r->info.value, r->info.value);
                i = combo->count() - 1;
            }
            combo->setCurrentIndex(i);
        };
        return combo;
    }
    }
    return new QWidget(parent);
}

// A check box for each bit of a set stored as a number or as a set of names ("[ftLeft,ftTop]",
// "[vsPreview,vsPrint]"); written as the number.
QWidget* PropertyPanel::bitsEditor(Row& row, QWidget* parent, const QList<BitBox>& bits, int columns)
{
    Row* r = &row;
    auto* box = new QWidget(parent);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    QList<std::pair<QCheckBox*, int>> boxes;
    for (const BitBox& bit : bits) {
        auto* b = new QCheckBox(bit.words, box);
        b->setObjectName(bit.objectName);
        grid->addWidget(b, int(boxes.size()) / columns, int(boxes.size()) % columns);
        boxes << std::make_pair(b, bit.bit);
    }
    for (const auto& [b, bit] : boxes)
        connect(b, &QCheckBox::toggled, this, [this, r, boxes] {
            int value = 0;
            for (const auto& [each, flag] : boxes) value |= each->isChecked() ? flag : 0;
            apply({{r->info.attribute, QString::number(value)}});
        });
    r->show = [r, boxes, bits] {
        const QString stored = r->info.value.trimmed();
        bool number = false;
        int value = stored.toInt(&number);
        if (!number) {
            value = 0;
            const QStringList names = QString(stored).remove(u'[').remove(u']').split(u',', Qt::SkipEmptyParts);
            for (const BitBox& bit : bits)
                for (const QString& n : names)
                    if (n.trimmed().compare(bit.name, Qt::CaseInsensitive) == 0) value |= bit.bit;
        }
        for (const auto& [b, bit] : boxes) {
            const QSignalBlocker block(b);
            b->setChecked(value & bit);
        }
    };
    return box;
}

QWidget* PropertyPanel::colourEditor(Row& row, QWidget* parent, const QString& attribute)
{
    Row* r = &row;
    auto* button = new QToolButton(parent);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto* menu = new QMenu(button);
    auto set = [this, attribute, button](const QColor& c) {
        showColour(button, c);
        if (attribute.startsWith(u"Font."))
            applyFont(attribute, tcolorText(c));
        else
            apply({{attribute, tcolorText(c)}});
    };
    const bool partOfFont = attribute.startsWith(u"Font.") || attribute.startsWith(u"Highlight.Font.");
    QAction* choose = menu->addAction(QStringLiteral("Choose colour..."), this, [this, button, set] {
        const QColor c = QColorDialog::getColor(button->property("colour").value<QColor>(), this);
        if (c.isValid()) set(c);
    });
    choose->setObjectName(QStringLiteral("chooseColour"));
    QAction* none = menu->addAction(QStringLiteral("None"), this, [set] { set(QColor()); });
    none->setObjectName(QStringLiteral("noColour"));
    button->setMenu(menu);
    if (!partOfFont)
        // A colour stored by name or in hex reads as the engine reads it; one of no colour form shows as none.
        r->show = [r, button] { showColour(button, colorFromTColor(tcolorFromText(r->info.value).value_or(kClNone))); };
    return button;
}

QWidget* PropertyPanel::fontEditor(Row& row, QWidget* parent)
{
    Row* r = &row;
    // The object's own font ("Font.Name") or its highlight's ("Highlight.Font.Name"): the parts
    // are stored under the same prefix.
    const QString prefix = row.info.attribute.chopped(4);
    const bool own = prefix == u"Font.";
    // The font shown: the object's; a highlight's is the memo's with the parts it stores over it,
    // as a run reads it.
    const auto shownFont = [this, prefix, own] {
        FontSpec f = View(object_).font();
        if (own) return f;
        f.name = object_->attr(prefix + QStringLiteral("Name"), f.name);
        f.height = object_->integer(prefix + QStringLiteral("Height"), f.height);
        f.color = colorAt(object_, prefix + QStringLiteral("Color"), f.color);
        f.style = object_->integer(prefix + QStringLiteral("Style"), f.style);
        return f;
    };
    const auto write = [this, own](const QString& attribute, const QString& value) {
        if (own)
            applyFont(attribute, value);
        else
            apply({{attribute, value}});
    };
    auto* box = new QWidget(parent);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    // The name as stored, also when this machine has another font in its place.
    auto* name = new QComboBox(box);
    name->setObjectName(prefix + QStringLiteral("Name.edit"));
    name->setEditable(true);
    name->setInsertPolicy(QComboBox::NoInsert);
    name->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    name->setMinimumContentsLength(6);
    name->addItems(QFontDatabase::families());
    auto* size = new QSpinBox(box);
    size->setObjectName(prefix + QStringLiteral("Size"));
    size->setRange(1, 400);
    size->setSuffix(QStringLiteral(" pt"));
    size->setKeyboardTracking(false);
    // The name on a row of its own, the size and colour below it, then the style in two columns:
    // the panel is narrow.
    grid->addWidget(name, 0, 0, 1, 2);
    grid->addWidget(size, 1, 0);
    // Made in the order they are shown, which is the order Tab walks them.
    auto* colour = qobject_cast<QToolButton*>(colourEditor(row, box, prefix + QStringLiteral("Color")));
    colour->setObjectName(prefix + QStringLiteral("Color"));
    grid->addWidget(colour, 1, 1);
    const std::pair<const char*, int> styles[] = {{"Bold", fsBold}, {"Italic", fsItalic}, {"Underline", fsUnderline}, {"StrikeOut", fsStrikeOut}};
    QList<std::pair<QCheckBox*, int>> boxes;
    int i = 0;
    for (const auto& [word, bit] : styles) {
        auto* b = new QCheckBox(QString::fromLatin1(word) == u"StrikeOut" ? QStringLiteral("Struck out") : QString::fromLatin1(word), box);
        b->setObjectName(prefix + QString::fromLatin1(word));
        grid->addWidget(b, 2 + i / 2, i % 2);
        ++i;
        boxes << std::make_pair(b, bit);
    }
    auto commitName = [name, prefix, shownFont, write] {
        const QString family = name->currentText().trimmed();
        if (!family.isEmpty() && family != shownFont().name) write(prefix + QStringLiteral("Name"), family);
    };
    connect(name, &QComboBox::activated, this, commitName);
    connect(name->lineEdit(), &QLineEdit::editingFinished, this, commitName);
    connect(size, &QSpinBox::valueChanged, this, [prefix, shownFont, write](int pt) {
        if (int(std::lround(shownFont().pointSize())) != pt) write(prefix + QStringLiteral("Height"), QString::number(-std::lround(pt * 96.0 / 72.0)));
    });
    for (const auto& [b, bit] : boxes)
        connect(b, &QCheckBox::toggled, this, [boxes, prefix, write] {
            int style = 0;
            for (const auto& [each, flag] : boxes) style |= each->isChecked() ? flag : 0;
            write(prefix + QStringLiteral("Style"), QString::number(style));
        });
    r->show = [name, size, boxes, colour, shownFont] {
        const FontSpec f = shownFont();
        const QSignalBlocker blockName(name), blockSize(size);
        if (name->currentText() != f.name) name->setEditText(f.name);
        size->setValue(int(std::lround(f.pointSize())));
        for (const auto& [b, bit] : boxes) {
            const QSignalBlocker block(b);
            b->setChecked(f.style & bit);
        }
        showColour(colour, colorFromTColor(f.color));
    };
    return box;
}

QWidget* PropertyPanel::expressionEditor(Row& row, QWidget* parent)
{
    Row* r = &row;
    auto* box = new QWidget(parent);
    auto* l = new QHBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    auto* edit = new QLineEdit(box);
    edit->setObjectName(row.info.attribute + QStringLiteral(".text"));
    edit->setMinimumWidth(100);
    l->addWidget(edit, 1);
    auto* insert = new QToolButton(box);
    insert->setObjectName(row.info.attribute + QStringLiteral(".insert"));
    insert->setText(QStringLiteral("..."));
    insert->setToolTip(QStringLiteral("Insert a field, a variable or a system value"));
    insert->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(insert);
    insert->setMenu(menu);
    l->addWidget(insert);
    l->addWidget(expressionButton(row, box, [edit] { return edit->text(); }, [this, r, edit](const QString& t) {
        edit->setText(t);
        if (t != r->info.value) apply({{r->info.attribute, t}});
    }));
    connect(edit, &QLineEdit::editingFinished, this, [this, r, edit] {
        if (edit->text() != r->info.value) apply({{r->info.attribute, edit->text()}});
    });
    connect(menu, &QMenu::aboutToShow, this, [this, r, menu, edit] {
        fillInsertMenu(menu, [this, r, edit](const QString& text) {
            edit->insert(text);
            apply({{r->info.attribute, edit->text()}});
        });
    });
    r->show = [r, edit] {
        if (edit->text() != r->info.value) edit->setText(r->info.value);
    };
    return box;
}

QToolButton* PropertyPanel::expressionButton(Row& row, QWidget* parent, const std::function<QString()>& get, const std::function<void(const QString&)>& set)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(row.info.attribute + QStringLiteral(".editor"));
    button->setText(QStringLiteral("fx"));
    button->setToolTip(QStringLiteral("Expression editor: functions, aggregates (sum, count, average, minimum, maximum), fields and variables"));
    button->setAccessibleName(QStringLiteral("Expression editor"));
    const auto mode = row.info.editor == EditorKind::LongText ? ExpressionEditor::Mode::MemoText : ExpressionEditor::Mode::Expression;
    connect(button, &QToolButton::clicked, this, [this, mode, get, set] {
        ExpressionEditor editor(mode, get(), expressionSources(), this);
        if (editor.exec() == QDialog::Accepted && editor.text() != get()) set(editor.text());
    });
    return button;
}

ExpressionEditor::Sources PropertyPanel::expressionSources() const
{
    ExpressionEditor::Sources out;
    for (const auto& [component, userName] : datasetChoices(doc_.layout())) {
        QStringList fields;
        try {
            if (fieldsOf_)
                if (Component* c = doc_.layout().findObject(component)) fields = fieldsOf_(c);
        } catch (const std::exception&) {
            // The data tree says why; the dataset is listed without its fields.
        }
        out.datasets << qMakePair(userName, fields);
    }
    for (const ReportVariable& v : doc_.layout().variables()) out.variables << v.name;
    for (const ReportPage& page : doc_.layout().pages())
        for (const Band& b : page.bands())
            if (b.isDataBand()) out.dataBands << qMakePair(page.name(), b.name());
    out.functions << &builtinFunctions();
    if (hostFunctions_) out.functions << hostFunctions_;
    return out;
}

void PropertyPanel::fillInsertMenu(QMenu* menu, const std::function<void(const QString&)>& insert)
{
    menu->clear();
    for (const auto& [component, userName] : datasetChoices(doc_.layout())) {
        QMenu* sub = menu->addMenu(userName);
        sub->setObjectName(QStringLiteral("dataset:") + userName);
        QStringList fields;
        QString error;
        try {
            if (fieldsOf_)
                if (Component* c = doc_.layout().findObject(component)) fields = fieldsOf_(c);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        for (const QString& f : fields)
            sub->addAction(f, this, [insert, ds = userName, f] { insert(QStringLiteral("<%1.\"%2\">").arg(ds, f)); });
        if (!error.isEmpty()) sub->addAction(QStringLiteral("(fields unavailable: %1)").arg(error))->setEnabled(false);
        else if (fields.isEmpty()) sub->addAction(QStringLiteral("(no fields)"))->setEnabled(false);
    }
    const QList<ReportVariable> variables = doc_.layout().variables();
    if (!variables.isEmpty()) {
        QMenu* sub = menu->addMenu(QStringLiteral("Variables"));
        for (const ReportVariable& v : variables) sub->addAction(v.name, this, [insert, n = v.name] { insert(u'<' + n + u'>'); });
    }
    QMenu* system = menu->addMenu(QStringLiteral("System"));
    for (const QString& s : {QStringLiteral("Page#"), QStringLiteral("TotalPages#"), QStringLiteral("Line#"), QStringLiteral("Date"), QStringLiteral("Time")})
        system->addAction(s, this, [insert, s] { insert(u'<' + s + u'>'); });
}

void PropertyPanel::apply(const QList<QPair<QString, QString>>& values)
{
    if (loading_ || !object_) return;
    message_->hide();
    QList<QPair<QString, QString>> taken = values;
    for (auto& [name, value] : taken) {
        if (queryKindOf(object_->className()) == QueryKind::NotAQuery || name.compare(u"Filter", Qt::CaseInsensitive) != 0 || value.trimmed().isEmpty())
            continue;
        Component* query = object_;
        const QString why = checkQueryFilter(query, value, [this, query] { return fieldsOf_ ? fieldsOf_(query) : QStringList(); });
        if (!why.isEmpty()) {
            refresh();
            message_->setText(why);
            message_->show();
            return;
        }
    }
    for (const auto& [name, value] : taken) {
        if (name.compare(u"Name", Qt::CaseInsensitive) != 0 || value == object_->name()) continue;
        // A name is how scripts, aggregates and child bands find an object: one of its own.
        static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
        QString why;
        if (!identifier.match(value).hasMatch())
            why = QStringLiteral("The name \"%1\" is refused: a name starts with a letter and holds letters, digits and underscores only.").arg(value);
        else if (Component* other = doc_.layout().findObject(value); other && other != object_)
            why = QStringLiteral("The name \"%1\" is refused: another object of the report has it.").arg(value);
        if (!why.isEmpty()) {
            refresh();
            message_->setText(why);
            message_->show();
            return;
        }
    }
    // A band is not made lower than the foot of its lowest object: a lower Height is raised to
    // it, and the panel says so.
    QList<QPair<QString, QString>> applied = taken;
    QString raised;
    if (const Component* lowest = bandKindOf(object_->className()) != BandKind::NotABand ? DesignDocument::lowestObject(object_) : nullptr)
        for (auto& [name, value] : applied) {
            const double foot = DesignDocument::footOfObjects(object_);
            bool number = false;
            const double asked = QString(value).replace(u',', u'.').toDouble(&number);
            if (name.compare(u"Height", Qt::CaseInsensitive) != 0 || !number || asked >= foot - 1e-6) continue;
            value = numberText(object_, foot);
            raised = QStringLiteral("Height raised to %1 px: %2 reaches down to there, and a band is not made lower than its objects.")
                         .arg(numberShown(foot), lowest->name());
        }
    doc_.setAttrs(object_, applied);
    Component* o = object_;
    refresh();
    if (!raised.isEmpty()) {
        message_->setText(raised);
        message_->show();
    }
    Q_EMIT edited(o);
}

void PropertyPanel::applyFont(const QString& attribute, const QString& value)
{
    if (loading_ || !object_) return;
    QList<QPair<QString, QString>> values;
    // An object that took its band's font until now gets the whole font it shows, then the change.
    if (propertyFlag(object_, "ParentFont") && viewKindOf(object_->className()) != ViewKind::NotAView) {
        const FontSpec f = View(object_).font();
        values << qMakePair(QStringLiteral("Font.Charset"), QString::number(f.charset)) << qMakePair(QStringLiteral("Font.Color"), QString::number(f.color))
               << qMakePair(QStringLiteral("Font.Height"), QString::number(f.height)) << qMakePair(QStringLiteral("Font.Name"), f.name)
               << qMakePair(QStringLiteral("Font.Style"), QString::number(f.style)) << qMakePair(QStringLiteral("ParentFont"), boolText(object_, false));
    }
    values << qMakePair(attribute, value);
    apply(values);
}

// ---- data tree ----

namespace {
enum ItemRole { KindRole = Qt::UserRole, NameRole, FieldRole };
const QStringList kSystemValues{QStringLiteral("Page#"), QStringLiteral("TotalPages#"), QStringLiteral("Date"),
                                QStringLiteral("Time"), QStringLiteral("Line#")};
}  // namespace

DataTree::DataTree(DesignDocument& doc, QWidget* parent) : QTreeWidget(parent), doc_(doc)
{
    setObjectName(QStringLiteral("dataTree"));
    setHeaderHidden(true);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    // A double click or Enter on a query opens it.
    connect(this, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        if (item->data(0, KindRole).toString() != u"query") return;
        if (Component* q = doc_.layout().findObject(item->data(0, NameRole).toString())) Q_EMIT queryActivated(q);
    });
    // The report and its queries have properties of their own: the inspector shows them.
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (Component* c = objectOf(item)) Q_EMIT objectChosen(c);
    });
}

Component* DataTree::objectOf(const QTreeWidgetItem* item) const
{
    if (!item) return nullptr;
    const QString kind = item->data(0, KindRole).toString();
    if (kind == u"report") return doc_.layout().root();
    if (kind == u"query") return doc_.layout().findObject(item->data(0, NameRole).toString());
    return nullptr;
}

void DataTree::reload()
{
    // The item chosen stays chosen (its properties are in the inspector) without a new signal.
    const QSignalBlocker block(this);
    const QString chosenKind = currentItem() ? currentItem()->data(0, KindRole).toString() : QString();
    const QString chosenName = currentItem() ? currentItem()->data(0, NameRole).toString() : QString();
    clear();
    auto* report = new QTreeWidgetItem(this, {QStringLiteral("Report")});
    report->setData(0, KindRole, QStringLiteral("report"));
    report->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    report->setToolTip(0, QStringLiteral("The report's own properties"));
    QList<Component*> sources;
    for (const Query& q : doc_.layout().queries()) sources << q.component();
    if (Component* data = doc_.layout().dataPage())
        for (Component* c : data->children())
            if (c->isObject() && c->has(QStringLiteral("UserName")) && queryKindOf(c->className()) == QueryKind::NotAQuery) sources << c;
    for (Component* c : sources) {
        const bool query = queryKindOf(c->className()) != QueryKind::NotAQuery;
        const QString userName = c->attr(QStringLiteral("UserName"), c->name());
        auto* top = new QTreeWidgetItem(this, {userName});
        top->setData(0, KindRole, query ? QStringLiteral("query") : QStringLiteral("dataset"));
        top->setData(0, NameRole, c->name());
        top->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        QStringList fields;
        QString error;
        try {
            if (fieldsOf_) fields = fieldsOf_(c);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        for (const QString& f : fields) {
            auto* it = new QTreeWidgetItem(top, {f});
            it->setData(0, KindRole, QStringLiteral("field"));
            it->setData(0, NameRole, userName);
            it->setData(0, FieldRole, f);
            it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        }
        if (!error.isEmpty()) {
            auto* it = new QTreeWidgetItem(top, {QStringLiteral("(fields unavailable: %1)").arg(error)});
            it->setFlags(Qt::NoItemFlags);
        }
        top->setExpanded(true);
    }
    auto* system = new QTreeWidgetItem(this, {QStringLiteral("System")});
    system->setFlags(Qt::ItemIsEnabled);
    for (const QString& s : kSystemValues) {
        auto* it = new QTreeWidgetItem(system, {s});
        it->setData(0, KindRole, QStringLiteral("system"));
        it->setData(0, FieldRole, s);
        it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
    }
    system->setExpanded(true);
    if (chosenKind == u"report") setCurrentItem(report);
    else if (chosenKind == u"query")
        for (int i = 0; i < topLevelItemCount(); ++i)
            if (topLevelItem(i)->data(0, KindRole) == chosenKind && topLevelItem(i)->data(0, NameRole) == chosenName) setCurrentItem(topLevelItem(i));
}

QTreeWidgetItem* DataTree::findItem(const QString& dataset, const QString& field) const
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = topLevelItem(i);
        for (int j = 0; j < top->childCount(); ++j) {
            QTreeWidgetItem* it = top->child(j);
            const QString kind = it->data(0, KindRole).toString();
            if (dataset.isEmpty() && kind == u"system" && it->data(0, FieldRole).toString() == field) return it;
            if (kind == u"field" && it->data(0, NameRole).toString().compare(dataset, Qt::CaseInsensitive) == 0 &&
                it->data(0, FieldRole).toString().compare(field, Qt::CaseInsensitive) == 0)
                return it;
        }
    }
    return nullptr;
}

QStringList DataTree::mimeTypes() const { return {QString::fromLatin1(kFieldMime), QString::fromLatin1(kExpressionMime)}; }

QMimeData* DataTree::mimeData(const QList<QTreeWidgetItem*>& items) const
{
    if (items.isEmpty()) return nullptr;
    QTreeWidgetItem* it = items.first();
    auto* mime = new QMimeData;
    const QString kind = it->data(0, KindRole).toString();
    const QString field = it->data(0, FieldRole).toString();
    if (kind == u"field") {
        const QString ds = it->data(0, NameRole).toString();
        mime->setData(QString::fromLatin1(kFieldMime), (ds + u'\t' + field).toUtf8());
        mime->setText(u'[' + ds + QStringLiteral(".\"") + field + QStringLiteral("\"]"));
    } else if (kind == u"system") {
        mime->setData(QString::fromLatin1(kExpressionMime), (u'[' + field + u']').toUtf8());
        mime->setText(u'[' + field + u']');
    }
    return mime;
}

// ---- query editor ----

QueryEditor::QueryEditor(DesignDocument& doc, Component* query, QWidget* parent) : QDialog(parent), doc_(doc), query_(query)
{
    setObjectName(QStringLiteral("queryEditor"));
    // The query's name as the user knows it (the data tree's), not its component's.
    setWindowTitle(query ? QStringLiteral("Query ") + Query(query).userName() : QStringLiteral("New query"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("queryName"));
    form->addRow(QStringLiteral("Name"), name_);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("SQL"), this));
    sql_ = new QPlainTextEdit(this);
    sql_->setObjectName(QStringLiteral("sql"));
    // Tab moves on to the parameters, as in every field; Ctrl+Tab types a tab into the SQL.
    tabMovesOn(sql_);
    layout->addWidget(sql_, 2);
    layout->addWidget(new QLabel(QStringLiteral("Parameters"), this));
    params_ = new QTableWidget(0, 4, this);
    params_->setObjectName(QStringLiteral("params"));
    params_->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("DataType"), QStringLiteral("Expression"), QStringLiteral("Value")});
    // The expression takes the room the other columns leave, so that it shows whole.
    params_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    params_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    params_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    params_->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Interactive);
    // One stop of the Tab order (the arrows walk its cells; typing, F2 or Space go into the
    // current cell's field); its rows' fields follow it in the Tab order (type, expression, "fx",
    // value), then OK and Cancel.
    params_->setTabKeyNavigation(false);
    params_->installEventFilter(this);
    layout->addWidget(params_, 1);
    sources_ = new QLabel(this);
    sources_->setObjectName(QStringLiteral("paramSources"));
    sources_->setWordWrap(true);
    sources_->hide();
    layout->addWidget(sources_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons_ = buttons;
    connect(buttons, &QDialogButtonBox::accepted, this, &QueryEditor::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(560, 420);
    if (query_) {
        const Query q(query_);
        name_->setText(q.userName());
        const QList<QueryParam> ps = q.params();
        params_->setRowCount(int(ps.size()));
        for (int i = 0; i < ps.size(); ++i) setParamRow(i, ps[i]);
        sql_->setPlainText(q.sql());
        // A stored query without its parameter list (the SQL's markers only): a row for each
        // marker, as typing the SQL makes them.
        if (ps.isEmpty() && !DesignDocument::sqlMarkers(q.sql()).isEmpty()) syncParams();
        if (params_->rowCount() > 0) params_->setCurrentCell(0, 2);
    }
    orderTabs();
    fitExpressions();
    connect(sql_, &QPlainTextEdit::textChanged, this, [this] { syncParams(); });
}

void QueryEditor::setParamSource(std::function<QString(const QueryParam& param)> source)
{
    paramSource_ = std::move(source);
    showSources();
}

// The parameters whose value the host gives, named under the table and in their empty
// expression fields.
void QueryEditor::showSources()
{
    QStringList lines;
    const QList<QueryParam> params = tableParams();
    for (int r = 0; r < params.size(); ++r) {
        const QString source = paramSource_ ? paramSource_(params[r]) : QString();
        if (QLineEdit* edit = expressionEdit(r)) edit->setPlaceholderText(source.isEmpty() ? QString() : QStringLiteral("From ") + source);
        if (!source.isEmpty()) lines << QStringLiteral(":%1 takes its value from %2.").arg(params[r].name, source);
    }
    sources_->setText(lines.join(u'\n'));
    sources_->setVisible(!lines.isEmpty());
}

// The dialog wide enough for the longest expression of its parameters to show whole (within the
// screen): the expression column takes the room the other columns leave.
void QueryEditor::fitExpressions()
{
    int need = 0;
    for (int r = 0; r < params_->rowCount(); ++r) {
        const QLineEdit* edit = expressionEdit(r);
        const QToolButton* fx = expressionButton(r);
        if (!edit || !fx) continue;
        const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
        need = std::max(need, edit->fontMetrics().horizontalAdvance(edit->text()) + 2 * frame + 8 + 2 + fx->sizeHint().width());
    }
    if (need == 0) return;
    const QHeaderView* header = params_->horizontalHeader();
    int others = params_->verticalHeader()->sizeHint().width() + 2 * params_->frameWidth()
                 + params_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, params_) + 4;
    int names = header->sectionSizeHint(0), types = header->sectionSizeHint(1);
    for (int r = 0; r < params_->rowCount(); ++r) {
        if (const QTableWidgetItem* n = params_->item(r, 0)) names = std::max(names, params_->fontMetrics().horizontalAdvance(n->text()) + 16);
        if (const QComboBox* type = typeBox(r)) types = std::max(types, type->sizeHint().width());
    }
    others += names + types + std::max(header->sectionSizeHint(3), header->sectionSize(3));
    const QMargins margins = layout()->contentsMargins();
    const int wanted = others + need + margins.left() + margins.right();
    const QRect screen = availableArea(parentWidget());
    if (wanted > width()) resize(std::min(wanted, screen.width() * 19 / 20), height());
}

QList<QueryParam> QueryEditor::tableParams() const
{
    QList<QueryParam> out;
    auto text = [this](int r, int c) { return params_->item(r, c) ? params_->item(r, c)->text() : QString(); };
    for (int r = 0; r < params_->rowCount(); ++r) out << QueryParam{text(r, 0), text(r, 1), text(r, 2), text(r, 3)};
    return out;
}

void QueryEditor::syncParams()
{
    const QList<QueryParam> old = tableParams();
    const QStringList markers = DesignDocument::sqlMarkers(sql_->toPlainText());
    params_->setRowCount(int(markers.size()));
    for (int i = 0; i < markers.size(); ++i) {
        QueryParam p{markers[i], {}, {}, {}};
        for (const QueryParam& o : old)
            if (o.name.compare(markers[i], Qt::CaseInsensitive) == 0) p = o;
        setParamRow(i, p);
    }
    if (params_->rowCount() > 0 && !params_->currentIndex().isValid()) params_->setCurrentCell(0, 2);
    orderTabs();
    showSources();
    fitExpressions();
}

// The SQL, the table, each row's fields in order, then the buttons.
void QueryEditor::orderTabs()
{
    setTabOrder(name_, sql_);
    setTabOrder(sql_, params_);
    QWidget* before = params_;
    for (int r = 0; r < params_->rowCount(); ++r)
        for (QWidget* w : {static_cast<QWidget*>(typeBox(r)), static_cast<QWidget*>(expressionEdit(r)), static_cast<QWidget*>(expressionButton(r)),
                           static_cast<QWidget*>(valueEdit(r))})
            if (w) {
                setTabOrder(before, w);
                before = w;
            }
    for (QWidget* b : {static_cast<QWidget*>(buttons_->button(QDialogButtonBox::Ok)), static_cast<QWidget*>(buttons_->button(QDialogButtonBox::Cancel))}) {
        setTabOrder(before, b);
        before = b;
    }
}

// The field of a cell: the type list, the expression (also for the name, which is not edited)
// or the value.
QWidget* QueryEditor::cellField(int row, int column) const
{
    switch (column) {
    case 1: return typeBox(row);
    case 3: return valueEdit(row);
    default: return expressionEdit(row);
    }
}

bool QueryEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == params_ && event->type() == QEvent::KeyPress) {
        // The table with the focus: F2, Space or a typed character go into the current cell's
        // field (the character typed into it); the arrows walk the cells, Enter takes the dialog.
        auto* key = static_cast<QKeyEvent*>(event);
        const QModelIndex at = params_->currentIndex();
        const bool typed = !key->text().isEmpty() && key->text().at(0).isPrint() && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (at.isValid() && (key->key() == Qt::Key_F2 || typed)) {
            QWidget* field = cellField(at.row(), at.column());
            if (!field) return false;
            field->setFocus(Qt::OtherFocusReason);
            if (typed && key->key() != Qt::Key_Space) {
                QKeyEvent again(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
                QApplication::sendEvent(field, &again);
            }
            return true;
        }
    } else if (event->type() == QEvent::FocusIn) {
        // A row's field with the focus: its cell is the table's current one, scrolled into view.
        for (int r = 0; r < params_->rowCount(); ++r)
            for (int c = 1; c < 4; ++c) {
                QWidget* cell = params_->cellWidget(r, c);
                if (cell && (cell == watched || cell->isAncestorOf(qobject_cast<QWidget*>(watched)))) {
                    const QSignalBlocker block(params_);
                    params_->setCurrentCell(r, c);
                    params_->scrollTo(params_->currentIndex());
                    return false;
                }
            }
    }
    return QDialog::eventFilter(watched, event);
}

QList<ChoiceValue> QueryEditor::parameterTypes()
{
    return {{QString(), QStringLiteral("Not set")},          {QStringLiteral("ftString"), QStringLiteral("Text")},
            {QStringLiteral("ftInteger"), QStringLiteral("Whole number")}, {QStringLiteral("ftLargeint"), QStringLiteral("Large whole number")},
            {QStringLiteral("ftSmallint"), QStringLiteral("Small whole number")}, {QStringLiteral("ftFloat"), QStringLiteral("Number")},
            {QStringLiteral("ftCurrency"), QStringLiteral("Amount")}, {QStringLiteral("ftBCD"), QStringLiteral("Decimal")},
            {QStringLiteral("ftBoolean"), QStringLiteral("Yes or no")}, {QStringLiteral("ftDate"), QStringLiteral("Date")},
            {QStringLiteral("ftDateTime"), QStringLiteral("Date and time")}, {QStringLiteral("ftTimeStamp"), QStringLiteral("Time stamp")}};
}

// One parameter's row: its name, its type from a list, its expression with the field list and
// "fx" beside it, its value. The table's items hold the values; the editors write into them.
void QueryEditor::setParamRow(int row, const QueryParam& p)
{
    auto* n = new QTableWidgetItem(p.name);
    n->setFlags(n->flags() & ~Qt::ItemIsEditable);
    params_->setItem(row, 0, n);
    for (int col : {1, 2, 3}) {
        auto* item = new QTableWidgetItem(col == 1 ? p.dataType : col == 2 ? p.expression : p.value);
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        params_->setItem(row, col, item);
    }

    auto* type = new QComboBox(params_);
    type->setObjectName(QStringLiteral("paramType"));
    for (const ChoiceValue& c : parameterTypes()) type->addItem(c.value.isEmpty() ? c.words : QStringLiteral("%1 (%2)").arg(c.words, c.value), c.value);
    int at = -1;
    for (int k = 0; k < type->count() && at < 0; ++k)
        if (type->itemData(k).toString().compare(p.dataType, Qt::CaseInsensitive) == 0) at = k;
    if (at < 0) {
        // A type the list does not know is shown as stored.
        type->addItem(p.dataType, p.dataType);
        at = type->count() - 1;
    }
    type->setCurrentIndex(at);
    connect(type, &QComboBox::currentIndexChanged, this, [this, type](int i) {
        for (int r = 0; r < params_->rowCount(); ++r)
            if (params_->cellWidget(r, 1) == type) params_->item(r, 1)->setText(type->itemData(i).toString());
    });
    type->installEventFilter(this);
    params_->setCellWidget(row, 1, type);

    auto* box = new QWidget(params_);
    auto* l = new QHBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    auto* edit = new QLineEdit(p.expression, box);
    edit->setObjectName(QStringLiteral("paramExpression"));
    edit->setToolTip(p.expression);
    edit->installEventFilter(this);
    l->addWidget(edit, 1);
    auto* fx = new QToolButton(box);
    fx->setObjectName(QStringLiteral("paramExpression.editor"));
    fx->setText(QStringLiteral("fx"));
    fx->setToolTip(QStringLiteral("Expression editor: fields, variables and functions"));
    fx->setAccessibleName(QStringLiteral("Expression editor"));
    fx->installEventFilter(this);
    l->addWidget(fx);
    connect(edit, &QLineEdit::textChanged, this, [this, box, edit](const QString& text) {
        edit->setToolTip(text);
        for (int r = 0; r < params_->rowCount(); ++r)
            if (params_->cellWidget(r, 2) == box) params_->item(r, 2)->setText(text);
        // An expression typed may take the place of the host's value, or give it back.
        showSources();
    });
    connect(fx, &QToolButton::clicked, this, [this, edit] {
        ExpressionEditor editor(ExpressionEditor::Mode::Expression, edit->text(), expressionSources ? expressionSources() : ExpressionEditor::Sources{},
                                this);
        if (editor.exec() == QDialog::Accepted) edit->setText(editor.text());
        edit->setFocus();
    });
    params_->setCellWidget(row, 2, box);

    auto* value = new QLineEdit(p.value, params_);
    value->setObjectName(QStringLiteral("paramValue"));
    value->installEventFilter(this);
    connect(value, &QLineEdit::textChanged, this, [this, value](const QString& text) {
        for (int r = 0; r < params_->rowCount(); ++r)
            if (params_->cellWidget(r, 3) == value) params_->item(r, 3)->setText(text);
    });
    params_->setCellWidget(row, 3, value);
    params_->setRowHeight(row, qMax(params_->rowHeight(row), box->sizeHint().height()));
}

QComboBox* QueryEditor::typeBox(int row) const { return qobject_cast<QComboBox*>(params_->cellWidget(row, 1)); }

QLineEdit* QueryEditor::valueEdit(int row) const { return qobject_cast<QLineEdit*>(params_->cellWidget(row, 3)); }

QToolButton* QueryEditor::expressionButton(int row) const
{
    QWidget* box = params_->cellWidget(row, 2);
    return box ? box->findChild<QToolButton*>(QStringLiteral("paramExpression.editor")) : nullptr;
}

QLineEdit* QueryEditor::expressionEdit(int row) const
{
    QWidget* box = params_->cellWidget(row, 2);
    return box ? box->findChild<QLineEdit*>(QStringLiteral("paramExpression")) : nullptr;
}

void QueryEditor::accept()
{
    const QString sql = sql_->toPlainText();
    const QString name = name_->text().trimmed();
    // A statement the database refuses is told here, in the database's whole words, before it
    // is taken: the user goes back to it, or keeps it (the report may run on another database).
    if (checkSql && (!query_ || Query(query_).sql() != sql)) {
        const QString refused = checkSql(query_, name, sql);
        if (!refused.isEmpty()) {
            const auto answer = showBox(this, QMessageBox::Warning, windowTitle(),
                                        QStringLiteral("The database refuses this query:\n\n%1\n\nKeep the query as it is?").arg(refused),
                                        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            if (answer != QMessageBox::Yes) {
                sql_->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
    }
    bool sqlChanged = true;
    if (!query_) {
        query_ = doc_.addQuery(name, sql);
        if (!query_) return QDialog::reject();
    } else {
        if (!name.isEmpty() && name != Query(query_).userName()) doc_.setAttr(query_, QStringLiteral("UserName"), name);
        sqlChanged = Query(query_).sql() != sql;
        doc_.setQuerySql(query_, sql);
    }
    if (sqlChanged && onSqlChanged) onSqlChanged(query_);
    const QList<QueryParam> wanted = tableParams();
    const QList<QueryParam> have = Query(query_).params();
    // The rows shown for a query stored without its list, left as they came, change nothing.
    const bool blank = have.isEmpty() && std::all_of(wanted.begin(), wanted.end(), [](const QueryParam& p) {
        return p.dataType.isEmpty() && p.expression.isEmpty() && p.value.isEmpty();
    });
    const bool same = blank || (wanted.size() == have.size() &&
                                std::equal(wanted.begin(), wanted.end(), have.begin(), [](const QueryParam& a, const QueryParam& b) {
                                    return a.name == b.name && a.dataType == b.dataType && a.expression == b.expression && a.value == b.value;
                                }));
    if (!same) doc_.setQueryParams(query_, wanted);
    QDialog::accept();
}

}  // namespace rpt
