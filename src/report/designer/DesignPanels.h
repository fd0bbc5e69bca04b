// The designer's side panels: the property panel of the selected object, the data tree of the
// report's queries and datasets with their fields (dragged onto a band), and the query editor
// (SQL text and parameters).
#pragma once
#include "DesignDocument.h"
#include "PropertyCatalog.h"
#include "ExpressionEditor.h"
#include <QDialog>
#include <QPointer>
#include <QTreeWidget>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QFontComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QTableWidget;
class QMenu;
class QVBoxLayout;
class QToolButton;

namespace rpt {

// TColor (0x00BBGGRR) from a colour and back; an invalid colour is "clNone".
QString tcolorText(const QColor& color);

// The inspector: every property the selected object's kind has, read from the layout's property
// table (PropertyCatalog.h), section by section, each with an editor of its kind: check boxes,
// numbers in pixels or mm to two decimals, colours, the font by its stored name, choices in plain
// words, expressions with the fields, variables and system values to insert, datasets and bands
// chosen from lists. Defaults show where the object stores nothing; a stored value other than
// the default is marked (its label bold). The attributes the object stores that have no row
// (unknown ones, events) are listed below as text, editable. A value is written only when its
// editor is changed, so that an untouched value keeps its stored text.
class PropertyPanel : public QWidget {
    Q_OBJECT
public:
    using FieldLister = std::function<QStringList(Component* source)>;
    PropertyPanel(DesignDocument& doc, QWidget* parent = nullptr);
    ~PropertyPanel() override;
    // The object shown (nullptr: none; the window gives the page when nothing is selected).
    // The same object again shows its values afresh, keeping the editors (and the focus).
    void setObject(Component* object);
    Component* object() const { return object_; }
    // Shown instead of an object: "3 objects selected".
    void setNothing(const QString& title);
    // The report's name as the user knows it (its file's), for the heading of its properties.
    void setReportName(const QString& name) { reportName_ = name; }
    // The fields of a query or dataset, for the expression editors' lists.
    void setFieldLister(FieldLister lister) { fieldsOf_ = std::move(lister); }

    // The properties shown with an editor, in order; the editor and the label of one.
    QStringList attributes() const;
    QWidget* editor(const QString& attribute) const;
    QLabel* label(const QString& attribute) const;
    QTableWidget* otherAttributes() const { return attrs_; }
    // The editors' fields in Tab order, and the first of them (nullptr when none).
    QList<QWidget*> tabStops() const;
    QWidget* firstEditor() const;
    // The widget whose Tab leads to the first editor (the page); the last editor leads to the
    // table of the other attributes.
    void setTabAnchor(QWidget* before);
    // The functions the expression editor lists besides the built-in ones (the host's).
    void setHostFunctions(const FunctionRegistry* functions) { hostFunctions_ = functions; }
    QLabel* message() const { return message_; }
    // What the expression editor offers over this report: its datasets with their fields, its
    // variables, its data bands with their pages and the functions.
    ExpressionEditor::Sources expressionSources() const;

Q_SIGNALS:
    // A value was changed through the panel (the model holds it already).
    void edited(Component* object);

private:
    struct Row;
    void rebuild();
    void refresh();
    void fillOtherAttributes();
    QWidget* makeEditor(Row& row, QWidget* parent);
    QWidget* expressionEditor(Row& row, QWidget* parent);
    QWidget* fieldListEditor(Row& row, QWidget* parent);
    struct BitBox {
        QString words, objectName;
        QString name;   // in a stored set of names
        int bit;
    };
    QWidget* bitsEditor(Row& row, QWidget* parent, const QList<BitBox>& bits, int columns);
    QWidget* colourEditor(Row& row, QWidget* parent, const QString& attribute);
    QWidget* fontEditor(Row& row, QWidget* parent);
    void keepWheelAndTabs();
    void orderTabs();
    QToolButton* expressionButton(Row& row, QWidget* parent, const std::function<QString()>& get, const std::function<void(const QString&)>& set);
    void fillInsertMenu(QMenu* menu, const std::function<void(const QString&)>& insert);
    void apply(const QList<QPair<QString, QString>>& values);
    void applyFont(const QString& attribute, const QString& value);
    void showMark(Row& row);

    DesignDocument& doc_;
    Component* object_ = nullptr;
    FieldLister fieldsOf_;
    bool loading_ = false;
    // The text being typed into the Text box: its object's name, and the edit its snapshot began.
    struct Typing {
        QString object;
        quint64 serial = 0;
    } typing_;
    QString reportName_;
    QLabel* title_;
    QLabel* message_;
    QWidget* form_ = nullptr;
    QVBoxLayout* formHolder_;
    std::vector<std::unique_ptr<Row>> rows_;
    QLabel* otherTitle_;
    QTableWidget* attrs_;
    QPointer<QWidget> tabAnchor_;
    const FunctionRegistry* hostFunctions_ = nullptr;
};

// The report itself, its queries and host datasets, each with its fields, and the system values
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
    // The object an item stands for: the report (the first item) or a query; else null.
    Component* objectOf(const QTreeWidgetItem* item) const;

Q_SIGNALS:
    // A query's entry was double-clicked (opens the query editor).
    void queryActivated(Component* query);
    // The report's or a query's entry became the current one (the inspector shows it).
    void objectChosen(Component* object);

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
    // Runs a new or changed statement before it is taken (query: nullptr for a new one); what
    // the database answered when it refused it, else empty.
    std::function<QString(Component* query, const QString& userName, const QString& sql)> checkSql;
    // What the "fx" button of a parameter's expression offers (the report's datasets with
    // their fields, variables and functions).
    std::function<ExpressionEditor::Sources()> expressionSources;
    // Where the host takes a parameter's value from when it runs the report, in words ("the
    // form's record"), or empty when the parameter's own expression or value gives it; the
    // dialog names those parameters under the table and in their empty expression fields.
    void setParamSource(std::function<QString(const QueryParam& param)> source);
    // A parameter row's type list and expression field (with its "fx" button beside it).
    QComboBox* typeBox(int row) const;
    QLineEdit* expressionEdit(int row) const;
    QToolButton* expressionButton(int row) const;
    QLineEdit* valueEdit(int row) const;
    void accept() override;

    // The types a parameter is given, as stored and in words.
    static QList<ChoiceValue> parameterTypes();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void syncParams();
    void setParamRow(int row, const QueryParam& p);
    void showSources();
    void fitExpressions();
    void orderTabs();
    QWidget* cellField(int row, int column) const;
    QList<QueryParam> tableParams() const;

    DesignDocument& doc_;
    Component* query_;
    QLineEdit* name_;
    QPlainTextEdit* sql_;
    QTableWidget* params_;
    QLabel* sources_ = nullptr;
    std::function<QString(const QueryParam& param)> paramSource_;
    QDialogButtonBox* buttons_ = nullptr;
};

}  // namespace rpt
