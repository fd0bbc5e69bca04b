// The expression editor dialog: the text, the list of what the language offers, the aggregate.
#include "ExpressionEditor.h"

#include "Keyboard.h"
#include "expr/Functions.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace rpt {

namespace {

// Data roles an entry carries in column 0: the text to insert, how many characters the cursor then
// steps back, and the hint under the list. They count up from Qt::UserRole, so they stay clear of
// the roles Qt uses itself. Headings get none of them, which is how itemChosen() tells a heading
// from an entry.
enum ItemRole { InsertRole = Qt::UserRole, BackRole, HintRole };

// The shown text and the inserted text may differ: a function is listed with its arguments but
// inserted with empty parentheses, and back = 1 then puts the cursor between them. The parent item
// owns the new one.
QTreeWidgetItem* addEntry(QTreeWidgetItem* parent, const QString& shown, const QString& insert, const QString& hint, int back = 0)
{
    auto* it = new QTreeWidgetItem(parent, {shown});
    it->setData(0, InsertRole, insert);
    it->setData(0, BackRole, back);
    it->setData(0, HintRole, hint);
    it->setToolTip(0, hint);
    return it;
}

// The name goes into the accessible text, where fillItems() later finds the data sets by their
// "dataset:" prefix whatever the visible text is. With ItemIsEnabled as its only flag the heading
// opens and closes but can't be selected.
QTreeWidgetItem* addTop(QTreeWidget* tree, const QString& text, const QString& name)
{
    auto* top = new QTreeWidgetItem(tree, {text});
    top->setData(0, Qt::AccessibleTextRole, name);
    top->setFlags(Qt::ItemIsEnabled);
    return top;
}

// "(a, b)" for a function nobody described: as many arguments as it takes.
QString argumentsOf(const FunctionRegistry::Entry& e)
{
    // A description from the registry wins. Otherwise a negative maxArgs gives "(...)", 0 gives
    // "()", and minArgs 1 with maxArgs 3 gives "(Arg1, [Arg2], [Arg3])", the optional ones in
    // brackets.
    if (!e.arguments.isEmpty()) return e.arguments;
    if (e.maxArgs < 0) return QStringLiteral("(...)");
    QStringList names;
    for (int i = 1; i <= e.maxArgs; ++i) names << (i <= e.minArgs ? QStringLiteral("Arg%1").arg(i) : QStringLiteral("[Arg%1]").arg(i));
    return u'(' + names.join(QStringLiteral(", ")) + u')';
}

// Plain words for an aggregate, shown after its name in the function box. The name itself is
// looked up by kind in aggregateFunctions(), so it is not written down a second time here.
struct AggregateWords {
    AggregateKind kind;
    const char* words;
};
// The order here is the order in the function box, and the first row is the one selected when the
// dialog opens.
const AggregateWords kAggregateWords[] = {
    {AggregateKind::Sum, "total"}, {AggregateKind::Count, "number of rows"}, {AggregateKind::Avg, "average"},
    {AggregateKind::Min, "smallest value"}, {AggregateKind::Max, "largest value"},
};

// Enter on an entry of the list inserts it and leaves the dialog open (the list would hand the
// key on to the dialog, whose OK button would close it).
class EnterInserts : public QObject {
public:
    // The tree is the filter's parent and deletes it, so the callback must stay usable as long as
    // the tree lives.
    EnterInserts(QTreeWidget* tree, std::function<void(QTreeWidgetItem*)> insert) : QObject(tree), insert_(std::move(insert)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // False lets the event go on to the tree, so arrows, typing and all other keys work as
        // usual.
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        // The cast holds because the filter is installed on the tree alone. currentItem() may be
        // null, for instance before the user has moved into the list; itemChosen() checks for
        // that.
        insert_(static_cast<QTreeWidget*>(watched)->currentItem());
        return true;
    }

private:
    std::function<void(QTreeWidgetItem*)> insert_;
};

}  // namespace

ExpressionEditor::ExpressionEditor(Mode mode, const QString& text, const Sources& sources, QWidget* parent)
    : QDialog(parent), mode_(mode)
{
    setObjectName(QStringLiteral("expressionEditor"));
    setWindowTitle(mode == Mode::MemoText ? QStringLiteral("Text and expressions") : QStringLiteral("Expression"));
    auto* layout = new QVBoxLayout(this);
    auto* caption = new QLabel(mode == Mode::MemoText ? QStringLiteral("Text (expressions stand in [ ]):") : QStringLiteral("Expression:"), this);
    layout->addWidget(caption);
    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("expressionText"));
    text_->setPlainText(text);
    // Tab moves on to the lists; Ctrl+Tab types a tab.
    tabMovesOn(text_);
    caption->setBuddy(text_);
    layout->addWidget(text_, 1);

    auto* split = new QSplitter(this);
    auto* left = new QWidget(split);
    auto* ll = new QVBoxLayout(left);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->addWidget(new QLabel(QStringLiteral("Insert (Enter or double-click):"), left));
    items_ = new QTreeWidget(left);
    items_->setObjectName(QStringLiteral("expressionItems"));
    items_->setHeaderHidden(true);
    ll->addWidget(items_, 1);
    hint_ = new QLabel(left);
    hint_->setObjectName(QStringLiteral("expressionHint"));
    hint_->setWordWrap(true);
    ll->addWidget(hint_);
    split->addWidget(left);
    // Builds the right half and with it the widgets that aggregateText() and showAggregate() read.
    // It relies on mode_, which the initializer list has already set.
    split->addWidget(makeAggregateBox(sources));
    layout->addWidget(split, 2);
    // Fills the list before currentItemChanged is connected, so filling can't touch the hint.
    fillItems(sources);
    connect(items_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* it) { itemChosen(it); });
    items_->installEventFilter(new EnterInserts(items_, [this](QTreeWidgetItem* it) { itemChosen(it); }));
    // The item is null when nothing is current, and the hint is then cleared.
    connect(items_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* it) {
        hint_->setText(it ? it->data(0, HintRole).toString() : QString());
    });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("expressionButtons"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("Ok"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(760, 520);
    text_->setFocus();
    // The cursor starts behind the text handed in, so a first insertion is appended instead of
    // landing in front of it.
    text_->moveCursor(QTextCursor::End);
}

// Gives the text as it stands in the editor, after Cancel as well, so a caller has to look at the
// dialog's result before using it.
QString ExpressionEditor::text() const { return text_->toPlainText(); }

void ExpressionEditor::fillItems(const Sources& sources)
{
    for (const auto& [dataset, fields] : sources.datasets) {
        QTreeWidgetItem* top = addTop(items_, dataset, QStringLiteral("dataset:") + dataset);
        // Field "Name" of data set "Orders" is inserted as <Orders."Name">. Both names go into a
        // single arg() call, which replaces the markers in one pass, so a name that itself
        // contains "%2" is left intact.
        for (const QString& f : fields)
            addEntry(top, f, QStringLiteral("<%1.\"%2\">").arg(dataset, f), QStringLiteral("The field %1 of %2").arg(f, dataset));
    }
    if (!sources.variables.isEmpty()) {
        QTreeWidgetItem* top = addTop(items_, QStringLiteral("Variables"), QStringLiteral("variables"));
        for (const QString& v : sources.variables) addEntry(top, v, u'<' + v + u'>', QStringLiteral("The report variable %1").arg(v));
    }
    QTreeWidgetItem* system = addTop(items_, QStringLiteral("System values"), QStringLiteral("system"));
    const std::pair<const char*, const char*> systemValues[] = {
        {"Page#", "The page's number"}, {"TotalPages#", "The number of pages (the report runs twice)"},
        {"Line#", "The row's number in its data band"}, {"Date", "Today's date"}, {"Time", "The time now"}};
    for (const auto& [name, hint] : systemValues)
        addEntry(system, QString::fromLatin1(name), u'<' + QString::fromLatin1(name) + u'>', QString::fromLatin1(hint));
    QTreeWidgetItem* aggregates = addTop(items_, QStringLiteral("Aggregates"), QStringLiteral("aggregates"));
    for (const AggregateFunction& a : aggregateFunctions()) {
        const QString name = QString::fromLatin1(a.name);
        // Lists the name with its arguments but inserts it with empty parentheses; the final 1
        // steps the cursor back over the closing one.
        addEntry(aggregates, name + QString::fromLatin1(a.arguments), name + QStringLiteral("()"),
                 name + QString::fromLatin1(a.arguments) + QStringLiteral(": flags 1 count the rows of bands not shown, 2 make a running total"), 1);
    }
    QTreeWidgetItem* functions = addTop(items_, QStringLiteral("Functions"), QStringLiteral("functions"));
    // All registries share the one heading, and a null registry is skipped.
    for (const FunctionRegistry* registry : sources.functions)
        if (registry) addFunctions(functions, *registry);
    // Opening Functions shows its categories, which stay closed themselves, so a long list of
    // functions doesn't bury the rest.
    for (QTreeWidgetItem* top : {functions, aggregates, system}) top->setExpanded(true);
    for (int i = 0; i < items_->topLevelItemCount(); ++i)
        if (items_->topLevelItem(i)->data(0, Qt::AccessibleTextRole).toString().startsWith(u"dataset:")) items_->topLevelItem(i)->setExpanded(true);
}

void ExpressionEditor::addFunctions(QTreeWidgetItem* top, const FunctionRegistry& registry)
{
    for (const FunctionRegistry::Entry* e : registry.entries()) {
        const QString category = e->category.isEmpty() ? QStringLiteral("Other") : e->category;
        QTreeWidgetItem* group = nullptr;
        // Looks for the category among the groups already under the heading, including those made
        // for an earlier registry, so functions of a like category from two registries end up
        // together. The comparison is exact and case-sensitive; new groups follow in the order
        // they are first met.
        for (int i = 0; i < top->childCount() && !group; ++i)
            if (top->child(i)->text(0) == category) group = top->child(i);
        if (!group) {
            group = new QTreeWidgetItem(top, {category});
            group->setFlags(Qt::ItemIsEnabled);
        }
        const QString arguments = argumentsOf(*e);
        addEntry(group, e->name + arguments, e->name + QStringLiteral("()"), QStringLiteral("%1%2 (%3)").arg(e->name, arguments, category), 1);
    }
}

QWidget* ExpressionEditor::makeAggregateBox(const Sources& sources)
{
    auto* box = new QGroupBox(QStringLiteral("Aggregate"), this);
    box->setObjectName(QStringLiteral("aggregateBox"));
    auto* form = new QFormLayout(box);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    function_ = new QComboBox(box);
    function_->setObjectName(QStringLiteral("aggregateFunction"));
    for (const AggregateWords& a : kAggregateWords) {
        // The name stays empty if aggregateFunctions() has no entry of that kind. The item's data
        // holds the kind as an int, and aggregateText() and showAggregate() cast it back.
        QString name;
        for (const AggregateFunction& f : aggregateFunctions())
            if (f.kind == a.kind) name = QString::fromLatin1(f.name);
        function_->addItem(QStringLiteral("%1 (%2)").arg(name, QString::fromLatin1(a.words)), int(a.kind));
    }
    form->addRow(QStringLiteral("&Function"), function_);
    expression_ = new QComboBox(box);
    expression_->setObjectName(QStringLiteral("aggregateExpression"));
    expression_->setEditable(true);
    // A typed expression is used as it stands but is not added to the list of fields.
    expression_->setInsertPolicy(QComboBox::NoInsert);
    for (const auto& [dataset, fields] : sources.datasets)
        for (const QString& f : fields) expression_->addItem(QStringLiteral("<%1.\"%2\">").arg(dataset, f));
    form->addRow(QStringLiteral("Field or &expression"), expression_);
    band_ = new QComboBox(box);
    band_->setObjectName(QStringLiteral("aggregateBand"));
    // Named with their page ("Page1: MasterData1"): two pages may each have a band of a like
    // name, and the page tells which band is meant.
    for (const auto& [page, bandName] : sources.dataBands)
        band_->addItem(page.isEmpty() ? bandName : page + QStringLiteral(": ") + bandName, bandName);
    form->addRow(QStringLiteral("Data &band"), band_);
    countHidden_ = new QCheckBox(QStringLiteral("Count the rows of bands that are not shown"), box);
    countHidden_->setObjectName(QStringLiteral("aggregateCountHidden"));
    form->addRow(countHidden_);
    running_ = new QCheckBox(QStringLiteral("Running total (not reset after the group footer)"), box);
    running_->setObjectName(QStringLiteral("aggregateRunning"));
    form->addRow(running_);
    aggregateShown_ = new QLabel(box);
    aggregateShown_->setObjectName(QStringLiteral("aggregateShown"));
    aggregateShown_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    aggregateShown_->setWordWrap(true);
    form->addRow(aggregateShown_);
    insertAggregate_ = new QPushButton(QStringLiteral("&Insert the aggregate"), box);
    insertAggregate_->setObjectName(QStringLiteral("insertAggregate"));
    form->addRow(insertAggregate_);
    // The signals are connected only now, after the boxes are filled: adding the first item to a
    // combo box already changes its current index, and showAggregate() would then reach for
    // widgets not yet created. The text is built anew on each click, from the same state the label
    // shows.
    connect(insertAggregate_, &QPushButton::clicked, this, [this] { insertExpression(aggregateText()); });
    connect(function_, &QComboBox::currentIndexChanged, this, [this] { showAggregate(); });
    connect(expression_, &QComboBox::editTextChanged, this, [this] { showAggregate(); });
    connect(band_, &QComboBox::currentIndexChanged, this, [this] { showAggregate(); });
    connect(countHidden_, &QCheckBox::toggled, this, [this] { showAggregate(); });
    connect(running_, &QCheckBox::toggled, this, [this] { showAggregate(); });
    // Sets the label and the button for the starting state, as no signal has fired for it.
    showAggregate();
    return box;
}

QString ExpressionEditor::aggregateText() const
{
    const auto kind = AggregateKind(function_->currentData().toInt());
    // The two check boxes are independent bits, so both may be set in one call.
    const int flags = (countHidden_->isChecked() ? kAggregateCountInvisible : 0) | (running_->isChecked() ? kAggregateRunningTotal : 0);
    // Takes the band from the item's data, not its visible text: for "Page1: MasterData1" that is
    // MasterData1. Without any band the data is invalid and gives an empty string, which happens
    // when showAggregate() calls this with no band in the list.
    return aggregateCall(kind, expression_->currentText().trimmed(), band_->currentData().toString(), flags);
}

void ExpressionEditor::showAggregate()
{
    const auto kind = AggregateKind(function_->currentData().toInt());
    // COUNT counts the band's rows: it takes no expression.
    expression_->setEnabled(kind != AggregateKind::Count);
    // Holds the reason why nothing can be inserted yet; empty means ready. It decides both the
    // button and the label, so the two can't disagree. The missing band is tested first because no
    // expression could make up for it.
    QString why;
    if (band_->count() == 0)
        why = QStringLiteral("The report has no data band to add up.");
    else if (kind != AggregateKind::Count && expression_->currentText().trimmed().isEmpty())
        why = QStringLiteral("Choose a field or write an expression.");
    insertAggregate_->setEnabled(why.isEmpty());
    const QString call = aggregateText();
    // Shows the call exactly as insertExpression() will write it, in [ ] for a memo text, or else
    // the reason.
    aggregateShown_->setText(why.isEmpty() ? (mode_ == Mode::MemoText ? u'[' + call + u']' : call) : why);
}

void ExpressionEditor::itemChosen(QTreeWidgetItem* item)
{
    // Enter and double-click also arrive here for headings and categories, which have no text to
    // insert, and Enter may come with no current item.
    if (!item || item->data(0, InsertRole).toString().isEmpty()) return;
    insertExpression(item->data(0, InsertRole).toString(), item->data(0, BackRole).toInt());
}

void ExpressionEditor::insertExpression(const QString& expression, int cursorBack)
{
    const bool bracket = mode_ == Mode::MemoText;
    // Replaces the selection if there is one, otherwise inserts at the cursor, which ends up
    // behind the new text.
    text_->insertPlainText(bracket ? u'[' + expression + u']' : expression);
    // Into the parentheses of a function just inserted.
    QTextCursor cursor = text_->textCursor();
    // In a memo text the added "]" has to be crossed too: "[Name()]" with cursorBack 1 moves back
    // 2, to between the parentheses, while "Name()" alone moves back 1. With cursorBack 0 the
    // cursor stays behind everything, the bracket included.
    cursor.movePosition(QTextCursor::Left, QTextCursor::MoveAnchor, cursorBack + (bracket && cursorBack ? 1 : 0));
    // textCursor() returned a copy, so the move takes effect only once it is set back.
    text_->setTextCursor(cursor);
}

}  // namespace rpt
