// The expression editor: a dialog over one expression of the inspector (a Condition, a Filter, a
// memo's text) with a large box to write in and, beside it, what the report language offers: the
// functions by category with their arguments (read from the function registries the run uses),
// the aggregates, the datasets with their fields, the report's variables and the system values.
// An aggregate is made by choosing its function, the field or expression, the data band and the
// options the aggregate call stores (rows of hidden bands counted, running total).
#pragma once
#include "expr/Expr.h"
#include <QDialog>
#include <QList>
#include <QPair>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace rpt {

class FunctionRegistry;

class ExpressionEditor : public QDialog {
    Q_OBJECT
public:
    // Expression: the text is one expression (a Condition); MemoText: a memo's text, in which an
    // expression stands in square brackets ("Total [SUM(...)]").
    enum class Mode { Expression, MemoText };
    struct Sources {
        QList<QPair<QString, QStringList>> datasets;   // user name, its fields
        QStringList variables;
        // The bands an aggregate may add up: the report page each stands on, and its name.
        QList<QPair<QString, QString>> dataBands;
        QList<const FunctionRegistry*> functions;       // the built-in ones first
    };
    ExpressionEditor(Mode mode, const QString& text, const Sources& sources, QWidget* parent = nullptr);

    QString text() const;
    QPlainTextEdit* textEdit() const { return text_; }
    QTreeWidget* items() const { return items_; }
    QComboBox* aggregateFunction() const { return function_; }
    QComboBox* aggregateExpression() const { return expression_; }
    QComboBox* aggregateBand() const { return band_; }
    QCheckBox* countHidden() const { return countHidden_; }
    QCheckBox* runningTotal() const { return running_; }
    QPushButton* insertAggregateButton() const { return insertAggregate_; }
    // The aggregate call the choices make, as it would be inserted ("SUM(<DS."F">,MasterData1)").
    QString aggregateText() const;
    // Inserts an expression at the cursor (in a memo's text, within square brackets).
    void insertExpression(const QString& expression, int cursorBack = 0);

private:
    void fillItems(const Sources& sources);
    void addFunctions(QTreeWidgetItem* top, const FunctionRegistry& registry);
    QWidget* makeAggregateBox(const Sources& sources);
    void itemChosen(QTreeWidgetItem* item);
    void showAggregate();

    Mode mode_;
    QPlainTextEdit* text_;
    QTreeWidget* items_;
    QLabel* hint_;
    QComboBox* function_ = nullptr;
    QComboBox* expression_ = nullptr;
    QComboBox* band_ = nullptr;
    QCheckBox* countHidden_ = nullptr;
    QCheckBox* running_ = nullptr;
    QLabel* aggregateShown_ = nullptr;
    QPushButton* insertAggregate_ = nullptr;
};

}  // namespace rpt
