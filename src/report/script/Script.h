// Layout scripts: the report's script text (a Pascal-like language) parsed into routines and a
// main block, and run over the expression layer. Expressions inside statements are the same trees
// memo expressions use, so operators, conversions and the built-in functions behave alike.
//
// What a script can reach is what its host gives it: report objects by name and their properties,
// report variables, dataset fields, the built-in functions and the host's functions. There are no
// functions for files, programs or the network, and a run that does not end is stopped.
#pragma once
#include "expr/Expr.h"
#include "expr/Functions.h"
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace rpt {

// A script that does not parse or fails while it runs; line() is the line in the script text
// (1-based, 0 when unknown). An error a statement raised also carries what an except-part's
// exception object gives: its text without the line (E.Message) and its class (E.ClassName).
class EScriptError : public EExpressionError {
public:
    EScriptError(const QString& message, int line, QString text = {}, QString className = QStringLiteral("Exception"))
        : EExpressionError(message), line_(line), text_(text.isEmpty() ? message : std::move(text)), className_(std::move(className)) {}
    int line() const { return line_; }
    const QString& text() const { return text_; }
    const QString& className() const { return className_; }
private:
    int line_;
    QString text_, className_;
};

struct ScriptStatement;
using ScriptBlock = std::vector<std::unique_ptr<ScriptStatement>>;

struct ScriptStatement {
    enum class Kind { Block, Assign, Call, If, For, While, Repeat, Case, Exit, Break, Continue, Inc, Dec, With, SetLength, Try, Raise };
    Kind kind = Kind::Block;
    int line = 0;
    // Assign, Inc/Dec, For (the loop variable), SetLength: a Name or Field node, or an item: a
    // Call "[]" (args: the array or text, the index) or "." (args: the record, the field name).
    std::shared_ptr<Expr> target;
    std::vector<QString> subjects;  // With: the objects or record variables, outermost first
    ExprPtr value;                  // Assign value, If/While/Repeat condition, For start, Case selector, Inc/Dec step, SetLength length, Raise message (none: raise again)
    ExprPtr limit;                  // For end
    bool downTo = false;
    bool overItems = false;         // For: "for V in E" (value: the array, text or list walked)
    bool finally = false;           // Try: elseBody is a finally-part (else an except-part)
    ExprPtr call;                   // Call: a Call, Name or Field node
    ScriptBlock body;               // Block, then-part, loop body, try-part
    ScriptBlock elseBody;           // else-part, except- or finally-part (with handlers: the except-part's else-part)
    QString className;              // Raise: the class whose Create made the error
    // Try: the except-part's handlers "on E: EClass do S", the first whose class the error is
    // of runs (E, when named, is the exception object in S).
    struct Handler {
        QString variable, className;
        ScriptBlock body;
    };
    std::vector<Handler> handlers;
    bool handlersElse = false;      // Try: the handlers have an else-part (elseBody)
    struct CaseArm {
        std::vector<std::pair<ExprPtr, ExprPtr>> labels;   // value or range (second set)
        ScriptBlock body;
    };
    std::vector<CaseArm> arms;
};

struct ScriptRoutine {
    QString name;
    QStringList params;     // upper-case names
    std::vector<bool> byReference;   // per parameter: declared "var" or "out" (written back to the caller's variable)
    QList<Value> defaults;   // per parameter: the value it takes when a call leaves it out (empty when it has none)
    int required = 0;        // the parameters before the first one with a default value
    bool isFunction = false;
    QHash<QString, Value> locals;   // upper-case name -> initial value by declared type
    ScriptBlock body;
    int line = 0;
    // Routines declared inside this one (upper-case name): they see its parameters and locals.
    QHash<QString, std::shared_ptr<ScriptRoutine>> nested;
    const ScriptRoutine* outer = nullptr;   // the routine this one is declared in
};

struct ScriptProgram {
    QHash<QString, Value> globals;                             // upper-case name -> initial value
    QHash<QString, Value> types;                               // upper-case type name -> a new variable's value
    QHash<QString, Value> arrayElements;                       // upper-case dynamic array name -> a new item's value
    QHash<QString, std::shared_ptr<ScriptRoutine>> routines;   // upper-case name
    ScriptBlock main;
    QStringList methodNames;   // dotted calls used in expressions ("Memo1.Memo.Count")
    std::vector<const Expr*> aggregates;   // aggregate calls in statements (SUM(<DS."F">, Band)), owned by the tree
    QStringList typeNames;   // the types it names: of variables and parameters, in casts and after "is"
    bool isEmpty() const { return main.empty() && routines.isEmpty(); }
};

// Items a declared array may hold (all of its dimensions together).
constexpr qint64 kMaxArrayItems = 1'000'000;

// Parses a script text. Raises EScriptError with the line on a syntax error, a statement or
// expression nested deeper than kMaxExpressionDepth, or an array larger than kMaxArrayItems.
std::shared_ptr<const ScriptProgram> parseScript(const QString& text);

// What the script sees of the report. Data fields, report variables, system variables and
// aggregates come through the ExprContext part; objects through the members below.
class ScriptHost : public ExprContext {
public:
    // A property of a report object ("Visible", "Memo.Text", "Font.Color"); false when there is
    // no object of that name. An unknown property raises EExpressionError.
    virtual bool objectProperty(const QString& object, const QString& property, Value& out) = 0;
    virtual bool setObjectProperty(const QString& object, const QString& property, const Value& value) = 0;
    // A method of a report object (Memo.Clear, Picture.LoadFromFile ...); false when there is no
    // object of that name.
    virtual bool callObjectMethod(const QString& object, const QString& method, const QList<Value>& args, Value& result) = 0;
    // Sets a member of what a method gives (Q.ParamByName('P').Value := v); false when the
    // object has no such method whose member can be set.
    virtual bool setCallMember(const QString& object, const QString& method, const QList<Value>& args, const QString& member, const Value& v) {
        (void)object, (void)method, (void)args, (void)member, (void)v;
        return false;
    }
    // The class of a report object ("TfrxMemoView"); empty when there is no object of that name.
    virtual QString objectClass(const QString& object) { (void)object; return QString(); }
    // Sets a report variable (Report.Variables['name'] := value, or a variable assigned by name).
    virtual void setReportVariable(const QString& name, const Value& value) = 0;
    // The memory (valueBytes) of what scripts left in the report: the variables they set and the
    // texts they gave objects. Counted with the script's own variables against one budget.
    virtual qint64 scriptHeldBytes() const { return 0; }
};

// One run of a program: its global variables live as long as the runner.
class ScriptRunner {
public:
    ScriptRunner(std::shared_ptr<const ScriptProgram> program, ScriptHost& host);
    ~ScriptRunner();
    // Runs the main block.
    void runMain();
    bool hasRoutine(const QString& name) const;
    // Calls a procedure with the sender's name as its one argument (event handlers).
    void callEvent(const QString& routine, const QString& sender);
    // Calls a procedure with these arguments (events with parameters of their own: a memo, its
    // indexes and values); a parameter it declares beyond them takes its default. Returns the
    // values its parameters hold when it ends (a var parameter's as the procedure left it).
    QList<Value> callEvent(const QString& routine, const QList<Value>& args);
    // A global variable of the script (memo expressions see them by name).
    bool globalVariable(const QString& name, Value& out) const;
    // The script's functions, then the host's functions the runner was made with: memo
    // expressions may call the script's functions too.
    const FunctionRegistry* functions() const;
    // Statements and the texts and arrays made count against the run's budget (RunBudget: its
    // step and work limits hold for the whole run, over every event call). The values a script
    // holds at once (its variables, and what it left in the report: ScriptHost::scriptHeldBytes)
    // are looked at whenever another kAuditInterval bytes were made and may not pass kHeldLimit.
    static constexpr qint64 kHeldLimit = 256 * 1024 * 1024;
    static constexpr qint64 kAuditInterval = 32 * 1024 * 1024;
private:
    class Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace rpt
