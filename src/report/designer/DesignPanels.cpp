// The property panel, the data tree and the query editor.
#include "DesignPanels.h"

#include "DesignCanvas.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace rpt {

namespace {

bool isMemoKind(ViewKind k) { return k == ViewKind::Memo || k == ViewKind::SysMemo || k == ViewKind::RichText; }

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
    b->setText(c.isValid() ? c.name() : QStringLiteral("none"));
    b->setProperty("colour", c);
}

}  // namespace

QString tcolorText(const QColor& color)
{
    if (!color.isValid()) return QStringLiteral("536870911");   // clNone
    return QString::number(color.red() | (color.green() << 8) | (color.blue() << 16));
}

// ---- property panel ----

PropertyPanel::PropertyPanel(DesignDocument& doc, QWidget* parent) : QWidget(parent), doc_(doc)
{
    setObjectName(QStringLiteral("propertyPanel"));
    auto* outer = new QVBoxLayout(this);
    title_ = new QLabel(this);
    title_->setWordWrap(true);
    outer->addWidget(title_);
    form_ = new QWidget(this);
    auto* form = new QFormLayout(form_);
    // The panel is narrow beside the page: a field too wide for its row goes below its label,
    // and the rows of check boxes wrap, so that nothing is cut at the panel's edge (the panel
    // scrolls up and down, never sideways).
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    outer->addWidget(form_);
    auto spin = [this](const char* name) {
        auto* s = new QDoubleSpinBox(form_);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(-100000, 100000);
        s->setDecimals(2);
        s->setKeyboardTracking(false);
        connect(s, &QDoubleSpinBox::valueChanged, this, [this] { applyGeometry(); });
        return s;
    };
    left_ = spin("left");
    top_ = spin("top");
    width_ = spin("width");
    height_ = spin("height");
    form->addRow(QStringLiteral("Left"), left_);
    form->addRow(QStringLiteral("Top"), top_);
    form->addRow(QStringLiteral("Width"), width_);
    form->addRow(QStringLiteral("Height"), height_);

    text_ = new QPlainTextEdit(form_);
    text_->setObjectName(QStringLiteral("text"));
    text_->setMaximumHeight(70);
    text_->setMinimumWidth(60);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    connect(text_, &QPlainTextEdit::textChanged, this, [this] {
        if (loading_ || !object_) return;
        View v(object_);
        if (v.text() == text_->toPlainText()) return;
        doc_.beginEdit();
        v.setText(text_->toPlainText());
        Q_EMIT edited(object_);
    });
    form->addRow(QStringLiteral("Text"), text_);
    dataSet_ = new QLineEdit(form_);
    dataSet_->setObjectName(QStringLiteral("dataSet"));
    dataField_ = new QLineEdit(form_);
    dataField_->setObjectName(QStringLiteral("dataField"));
    connect(dataSet_, &QLineEdit::editingFinished, this, [this] { apply({{QStringLiteral("DataSetName"), dataSet_->text()}}); });
    connect(dataField_, &QLineEdit::editingFinished, this, [this] { apply({{QStringLiteral("DataField"), dataField_->text()}}); });
    form->addRow(QStringLiteral("Data set"), dataSet_);
    form->addRow(QStringLiteral("Data field"), dataField_);

    auto* fontRow = new QWidget(form_);
    auto* fl = new QHBoxLayout(fontRow);
    fl->setContentsMargins(0, 0, 0, 0);
    fontName_ = new QFontComboBox(fontRow);
    fontName_->setObjectName(QStringLiteral("fontName"));
    // As wide as the panel gives it, not as the longest font name installed.
    fontName_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    fontName_->setMinimumContentsLength(6);
    fontSize_ = new QSpinBox(fontRow);
    fontSize_->setObjectName(QStringLiteral("fontSize"));
    fontSize_->setRange(1, 400);
    fl->addWidget(fontName_, 1);
    fl->addWidget(fontSize_);
    form->addRow(QStringLiteral("Font"), fontRow);
    auto* styleRow = new QWidget(form_);
    auto* sl = new QGridLayout(styleRow);
    sl->setContentsMargins(0, 0, 0, 0);
    bold_ = new QCheckBox(QStringLiteral("Bold"), styleRow);
    bold_->setObjectName(QStringLiteral("bold"));
    italic_ = new QCheckBox(QStringLiteral("Italic"), styleRow);
    italic_->setObjectName(QStringLiteral("italic"));
    underline_ = new QCheckBox(QStringLiteral("Underline"), styleRow);
    underline_->setObjectName(QStringLiteral("underline"));
    fontColor_ = new QToolButton(styleRow);
    fontColor_->setObjectName(QStringLiteral("fontColor"));
    fontColor_->setToolTip(QStringLiteral("Font colour"));
    sl->addWidget(bold_, 0, 0);
    sl->addWidget(italic_, 0, 1);
    sl->addWidget(underline_, 1, 0);
    sl->addWidget(fontColor_, 1, 1, Qt::AlignLeft);
    form->addRow(QStringLiteral("Style"), styleRow);
    connect(fontName_, &QFontComboBox::currentFontChanged, this, [this] {
        if (loading_) return;
        familyTouched_ = true;
        applyFont();
    });
    connect(fontSize_, &QSpinBox::valueChanged, this, [this] { applyFont(); });
    for (QCheckBox* b : {bold_, italic_, underline_}) connect(b, &QCheckBox::toggled, this, [this] { applyFont(); });
    connect(fontColor_, &QToolButton::clicked, this, [this] {
        const QColor c = QColorDialog::getColor(fontColor_->property("colour").value<QColor>(), this);
        if (!c.isValid()) return;
        showColour(fontColor_, c);
        colorTouched_ = true;
        applyFont();
    });

    auto* frameRow = new QWidget(form_);
    auto* frl = new QGridLayout(frameRow);
    frl->setContentsMargins(0, 0, 0, 0);
    frameLeft_ = new QCheckBox(QStringLiteral("Left"), frameRow);
    frameTop_ = new QCheckBox(QStringLiteral("Top"), frameRow);
    frameRight_ = new QCheckBox(QStringLiteral("Right"), frameRow);
    frameBottom_ = new QCheckBox(QStringLiteral("Bottom"), frameRow);
    frameLeft_->setObjectName(QStringLiteral("frameLeft"));
    frameTop_->setObjectName(QStringLiteral("frameTop"));
    frameRight_->setObjectName(QStringLiteral("frameRight"));
    frameBottom_->setObjectName(QStringLiteral("frameBottom"));
    frameWidth_ = new QDoubleSpinBox(frameRow);
    frameWidth_->setObjectName(QStringLiteral("frameWidth"));
    frameWidth_->setRange(0, 50);
    frameWidth_->setKeyboardTracking(false);
    int side = 0;
    for (QCheckBox* b : {frameLeft_, frameTop_, frameRight_, frameBottom_}) {
        frl->addWidget(b, side / 2, side % 2);
        ++side;
        connect(b, &QCheckBox::toggled, this, [this] { applyFrame(); });
    }
    connect(frameWidth_, &QDoubleSpinBox::valueChanged, this, [this] { applyFrame(); });
    form->addRow(QStringLiteral("Frame"), frameRow);
    form->addRow(QStringLiteral("Frame width"), frameWidth_);

    fill_ = new QToolButton(form_);
    fill_->setObjectName(QStringLiteral("fill"));
    fill_->setPopupMode(QToolButton::InstantPopup);
    auto* fillMenu = new QMenu(fill_);
    auto applyFill = [this](const QColor& c) {
        if (!object_) return;
        const QString attr = object_->has(QStringLiteral("Color")) && !object_->has(QStringLiteral("Fill.BackColor"))
                                 ? QStringLiteral("Color") : QStringLiteral("Fill.BackColor");
        showColour(fill_, c);
        apply({{attr, tcolorText(c)}});
    };
    fillMenu->addAction(QStringLiteral("Colour..."), this, [this, applyFill] {
        const QColor c = QColorDialog::getColor(Qt::white, this);
        if (c.isValid()) applyFill(c);
    });
    fillMenu->addAction(QStringLiteral("No fill"), this, [applyFill] { applyFill(QColor()); });
    fill_->setMenu(fillMenu);
    form->addRow(QStringLiteral("Fill"), fill_);

    hAlign_ = new QComboBox(form_);
    hAlign_->setObjectName(QStringLiteral("hAlign"));
    hAlign_->addItems({QStringLiteral("haLeft"), QStringLiteral("haCenter"), QStringLiteral("haRight"), QStringLiteral("haBlock")});
    vAlign_ = new QComboBox(form_);
    vAlign_->setObjectName(QStringLiteral("vAlign"));
    vAlign_->addItems({QStringLiteral("vaTop"), QStringLiteral("vaCenter"), QStringLiteral("vaBottom")});
    connect(hAlign_, &QComboBox::textActivated, this, [this](const QString& t) { apply({{QStringLiteral("HAlign"), t}}); });
    connect(vAlign_, &QComboBox::textActivated, this, [this](const QString& t) { apply({{QStringLiteral("VAlign"), t}}); });
    form->addRow(QStringLiteral("Horizontal"), hAlign_);
    form->addRow(QStringLiteral("Vertical"), vAlign_);

    formatKind_ = new QComboBox(form_);
    formatKind_->setObjectName(QStringLiteral("formatKind"));
    formatKind_->addItems({QStringLiteral("fkText"), QStringLiteral("fkNumeric"), QStringLiteral("fkDateTime"), QStringLiteral("fkBoolean")});
    formatStr_ = new QLineEdit(form_);
    formatStr_->setObjectName(QStringLiteral("formatStr"));
    connect(formatKind_, &QComboBox::textActivated, this,
            [this](const QString& t) { apply({{QStringLiteral("DisplayFormat.Kind"), t}}); });
    connect(formatStr_, &QLineEdit::editingFinished, this,
            [this] { apply({{QStringLiteral("DisplayFormat.FormatStr"), formatStr_->text()}}); });
    form->addRow(QStringLiteral("Format"), formatKind_);
    form->addRow(QStringLiteral("Format text"), formatStr_);

    visible_ = new QCheckBox(QStringLiteral("Visible"), form_);
    visible_->setObjectName(QStringLiteral("visible"));
    connect(visible_, &QCheckBox::toggled, this, [this](bool on) {
        if (object_) apply({{QStringLiteral("Visible"), boolText(object_, on)}});
    });
    form->addRow(QString(), visible_);

    attrs_ = new QTableWidget(0, 2, this);
    attrs_->setObjectName(QStringLiteral("attributes"));
    attrs_->setHorizontalHeaderLabels({QStringLiteral("Property"), QStringLiteral("Value")});
    // The two columns share the panel's width (a long name or value shows whole in its tool tip
    // and in the editor), and the table shows a good number of rows: the panel scrolls to it.
    attrs_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    attrs_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    attrs_->verticalHeader()->hide();
    attrs_->setMinimumHeight(attrs_->horizontalHeader()->sizeHint().height() + 10 * attrs_->verticalHeader()->defaultSectionSize() + 4);
    connect(attrs_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (loading_ || !object_ || item->column() != 1) return;
        // The table is filled again once this item's signal is over, not while it is sent.
        doc_.setAttrs(object_, {{attrs_->item(item->row(), 0)->text(), item->text()}});
        QMetaObject::invokeMethod(this, [this] { load(); }, Qt::QueuedConnection);
        Q_EMIT edited(object_);
    });
    outer->addWidget(attrs_, 1);
    setObject(nullptr);
}

void PropertyPanel::setObject(Component* object)
{
    object_ = object;
    load();
}

void PropertyPanel::load()
{
    loading_ = true;
    const QSignalBlocker blockers[] = {QSignalBlocker(left_), QSignalBlocker(top_), QSignalBlocker(width_), QSignalBlocker(height_),
                                       QSignalBlocker(fontName_), QSignalBlocker(fontSize_), QSignalBlocker(bold_),
                                       QSignalBlocker(italic_), QSignalBlocker(underline_), QSignalBlocker(frameLeft_),
                                       QSignalBlocker(frameTop_), QSignalBlocker(frameRight_), QSignalBlocker(frameBottom_),
                                       QSignalBlocker(frameWidth_), QSignalBlocker(visible_)};
    form_->setEnabled(object_ != nullptr);
    attrs_->setRowCount(0);
    if (!object_) {
        title_->setText(QStringLiteral("No object selected"));
        text_->clear();
        loading_ = false;
        return;
    }
    title_->setText(object_->name() + QStringLiteral(" (") + object_->className() + u')');
    const QRectF g = DesignDocument::geometry(object_);
    left_->setValue(g.left());
    top_->setValue(g.top());
    width_->setValue(g.width());
    height_->setValue(g.height());
    View v(object_);
    const bool memo = isMemoKind(v.kind());
    text_->setEnabled(memo);
    text_->setPlainText(memo ? v.text() : QString());
    dataSet_->setText(object_->attr(QStringLiteral("DataSetName")));
    dataField_->setText(object_->attr(QStringLiteral("DataField")));
    const FontSpec f = v.font();
    // The combo may show an installed twin of the font: the name written stays the layout's
    // until another font is chosen.
    loadedFamily_ = f.name;
    loadedSize_ = int(std::lround(f.pointSize()));
    familyTouched_ = colorTouched_ = false;
    fontName_->setCurrentFont(QFont(f.name));
    fontSize_->setValue(loadedSize_);
    bold_->setChecked(f.style & fsBold);
    italic_->setChecked(f.style & fsItalic);
    underline_->setChecked(f.style & fsUnderline);
    showColour(fontColor_, colorFromTColor(f.color));
    const FrameSpec fr = v.frame();
    frameLeft_->setChecked(fr.typ & ftLeft);
    frameTop_->setChecked(fr.typ & ftTop);
    frameRight_->setChecked(fr.typ & ftRight);
    frameBottom_->setChecked(fr.typ & ftBottom);
    frameWidth_->setValue(object_->number(QStringLiteral("Frame.Width"), 1));
    showColour(fill_, v.fillColor());
    hAlign_->setCurrentText(v.hAlign());
    vAlign_->setCurrentText(v.vAlign());
    formatKind_->setCurrentText(object_->attr(QStringLiteral("DisplayFormat.Kind"), QStringLiteral("fkText")));
    formatStr_->setText(object_->attr(QStringLiteral("DisplayFormat.FormatStr")));
    visible_->setChecked(v.visible());
    attrs_->setRowCount(object_->attrCount());
    for (int i = 0; i < object_->attrCount(); ++i) {
        auto* name = new QTableWidgetItem(object_->attrName(i));
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        name->setToolTip(object_->attrName(i));
        attrs_->setItem(i, 0, name);
        auto* value = new QTableWidgetItem(object_->attrValue(i));
        value->setToolTip(object_->attrValue(i));
        attrs_->setItem(i, 1, value);
    }
    loading_ = false;
}

void PropertyPanel::apply(const QList<QPair<QString, QString>>& values)
{
    if (loading_ || !object_) return;
    doc_.setAttrs(object_, values);
    Component* o = object_;
    load();
    Q_EMIT edited(o);
}

void PropertyPanel::applyGeometry()
{
    if (loading_ || !object_) return;
    doc_.setGeometry(object_, QRectF(left_->value(), top_->value(), width_->value(), height_->value()));
    Component* o = object_;
    load();
    Q_EMIT edited(o);
}

void PropertyPanel::applyFont()
{
    if (loading_ || !object_) return;
    const int style = (bold_->isChecked() ? fsBold : 0) | (italic_->isChecked() ? fsItalic : 0) |
                      (underline_->isChecked() ? fsUnderline : 0) | (View(object_).font().style & fsStrikeOut);
    QList<QPair<QString, QString>> values{{QStringLiteral("Font.Style"), QString::number(style)}};
    if (familyTouched_) values << QPair<QString, QString>{QStringLiteral("Font.Name"), fontName_->currentFont().family()};
    if (fontSize_->value() != loadedSize_)
        values << QPair<QString, QString>{QStringLiteral("Font.Height"), QString::number(-std::lround(fontSize_->value() * 96.0 / 72.0))};
    if (colorTouched_)
        values << QPair<QString, QString>{QStringLiteral("Font.Color"), tcolorText(fontColor_->property("colour").value<QColor>())};
    // Font values of an object that took its band's font until now.
    if (object_->has(QStringLiteral("ParentFont"))) values << QPair<QString, QString>{QStringLiteral("ParentFont"), boolText(object_, false)};
    apply(values);
}

void PropertyPanel::applyFrame()
{
    if (loading_ || !object_) return;
    const int typ = (frameLeft_->isChecked() ? ftLeft : 0) | (frameRight_->isChecked() ? ftRight : 0) |
                    (frameTop_->isChecked() ? ftTop : 0) | (frameBottom_->isChecked() ? ftBottom : 0);
    QList<QPair<QString, QString>> values{{QStringLiteral("Frame.Typ"), QString::number(typ)}};
    if (std::abs(frameWidth_->value() - object_->number(QStringLiteral("Frame.Width"), 1)) > 1e-6)
        values << QPair<QString, QString>{QStringLiteral("Frame.Width"), numberText(object_, frameWidth_->value())};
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
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (item->data(0, KindRole).toString() != u"query") return;
        if (Component* q = doc_.layout().findObject(item->data(0, NameRole).toString())) Q_EMIT queryActivated(q);
    });
}

void DataTree::reload()
{
    clear();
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
    setWindowTitle(query ? QStringLiteral("Query ") + query->name() : QStringLiteral("New query"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("queryName"));
    form->addRow(QStringLiteral("Name"), name_);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("SQL"), this));
    sql_ = new QPlainTextEdit(this);
    sql_->setObjectName(QStringLiteral("sql"));
    layout->addWidget(sql_, 2);
    layout->addWidget(new QLabel(QStringLiteral("Parameters"), this));
    params_ = new QTableWidget(0, 4, this);
    params_->setObjectName(QStringLiteral("params"));
    params_->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("DataType"), QStringLiteral("Expression"), QStringLiteral("Value")});
    params_->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(params_, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QueryEditor::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(560, 420);
    if (query_) {
        const Query q(query_);
        name_->setText(q.userName());
        const QList<QueryParam> ps = q.params();
        params_->setRowCount(int(ps.size()));
        for (int i = 0; i < ps.size(); ++i) {
            auto* n = new QTableWidgetItem(ps[i].name);
            n->setFlags(n->flags() & ~Qt::ItemIsEditable);
            params_->setItem(i, 0, n);
            params_->setItem(i, 1, new QTableWidgetItem(ps[i].dataType));
            params_->setItem(i, 2, new QTableWidgetItem(ps[i].expression));
            params_->setItem(i, 3, new QTableWidgetItem(ps[i].value));
        }
        sql_->setPlainText(q.sql());
    }
    connect(sql_, &QPlainTextEdit::textChanged, this, [this] { syncParams(); });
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
        auto* n = new QTableWidgetItem(p.name);
        n->setFlags(n->flags() & ~Qt::ItemIsEditable);
        params_->setItem(i, 0, n);
        params_->setItem(i, 1, new QTableWidgetItem(p.dataType));
        params_->setItem(i, 2, new QTableWidgetItem(p.expression));
        params_->setItem(i, 3, new QTableWidgetItem(p.value));
    }
}

void QueryEditor::accept()
{
    const QString sql = sql_->toPlainText();
    const QString name = name_->text().trimmed();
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
    const bool same = wanted.size() == have.size() &&
                      std::equal(wanted.begin(), wanted.end(), have.begin(), [](const QueryParam& a, const QueryParam& b) {
                          return a.name == b.name && a.dataType == b.dataType && a.expression == b.expression && a.value == b.value;
                      });
    if (!same) doc_.setQueryParams(query_, wanted);
    QDialog::accept();
}

}  // namespace rpt
