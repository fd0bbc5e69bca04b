// The designer's side panels: the property panel of the selected object, the data tree of the
// report's queries and datasets with their fields (dragged onto a band), and the query editor
// (SQL text and parameters).
#pragma once
#include "DesignDocument.h"
#include <QDialog>
#include <QTreeWidget>
#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QTableWidget;
class QToolButton;

namespace rpt {

// TColor (0x00BBGGRR) from a colour and back; an invalid colour is "clNone".
QString tcolorText(const QColor& color);

// The properties of one object: position and size, text and data field, font, frame, fill,
// alignment, display format and visibility, and every attribute of the element as written
// (unknown ones included) in a table that edits them as text.
class PropertyPanel : public QWidget {
    Q_OBJECT
public:
    PropertyPanel(DesignDocument& doc, QWidget* parent = nullptr);
    // The object shown (nullptr: none). Reads its values into the fields.
    void setObject(Component* object);
    Component* object() const { return object_; }

Q_SIGNALS:
    // A value was changed through the panel (the model holds it already).
    void edited(Component* object);

private:
    void load();
    void apply(const QList<QPair<QString, QString>>& values);
    void applyFont();
    void applyFrame();
    void applyGeometry();

    DesignDocument& doc_;
    Component* object_ = nullptr;
    bool loading_ = false;
    QLabel* title_;
    QWidget* form_;
    QDoubleSpinBox *left_, *top_, *width_, *height_;
    QPlainTextEdit* text_;
    QLineEdit* dataSet_;
    QLineEdit* dataField_;
    QFontComboBox* fontName_;
    QSpinBox* fontSize_;
    QCheckBox *bold_, *italic_, *underline_;
    QToolButton* fontColor_;
    QCheckBox *frameLeft_, *frameTop_, *frameRight_, *frameBottom_;
    QDoubleSpinBox* frameWidth_;
    QToolButton* fill_;
    QComboBox *hAlign_, *vAlign_;
    // The font as loaded: a value is written only when its field was changed.
    QString loadedFamily_;
    int loadedSize_ = 0;
    bool familyTouched_ = false, colorTouched_ = false;
    QComboBox* formatKind_;
    QLineEdit* formatStr_;
    QCheckBox* visible_;
    QTableWidget* attrs_;
};

// The report's queries and host datasets, each with its fields, and the system values
// (Page#, TotalPages#, Date, Time, Line#). A field drags as a field, a system value as its
// expression. Fields are read by opening the query through fieldsOf.
class DataTree : public QTreeWidget {
    Q_OBJECT
public:
    using FieldLister = std::function<QStringList(Component* query)>;
    DataTree(DesignDocument& doc, QWidget* parent = nullptr);
    void setFieldLister(FieldLister lister) { fieldsOf_ = std::move(lister); }
    void reload();
    // The mime data a drag of these items carries (also what a drop receives).
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
    QStringList mimeTypes() const override;
    // The tree item of a query's field, or of a system value when field is empty.
    QTreeWidgetItem* findItem(const QString& dataset, const QString& field) const;

Q_SIGNALS:
    // A query's entry was double-clicked (opens the query editor).
    void queryActivated(Component* query);

private:
    DesignDocument& doc_;
    FieldLister fieldsOf_;
};

// The SQL text and the parameters of one query. The parameter table follows the SQL's ":name"
// markers as the text is typed; accepting applies the SQL (the "SQL changed" hook runs) and
// then the parameters' types, expressions and values.
class QueryEditor : public QDialog {
    Q_OBJECT
public:
    // query: the query to edit; nullptr makes a new one when the editor is accepted.
    QueryEditor(DesignDocument& doc, Component* query, QWidget* parent = nullptr);
    Component* query() const { return query_; }
    QPlainTextEdit* sqlEdit() const { return sql_; }
    QLineEdit* nameEdit() const { return name_; }
    QTableWidget* paramTable() const { return params_; }
    // Runs after the SQL of the query was changed (the host's hook).
    std::function<void(Component* query)> onSqlChanged;
    void accept() override;

private:
    void syncParams();
    QList<QueryParam> tableParams() const;

    DesignDocument& doc_;
    Component* query_;
    QLineEdit* name_;
    QPlainTextEdit* sql_;
    QTableWidget* params_;
};

}  // namespace rpt
