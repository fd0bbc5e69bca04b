// Memo expressions: the parsed tree, the context that supplies data, variables and aggregate
// values, and evaluation. Syntax and operator precedence follow the report script language:
//   not  >  * / div mod and shl shr  >  + - or xor  >  = <> < > <= >=
// Operands: True, False, Null, numbers ("1.5", "$FF"), strings ('it''s', #13), lists ([a, b]), parentheses, data
// fields (<DS."F">, <DS.F>, DS."F", DS.F), variables and system variables (<Name>, Name, Page#,
// TotalPages# (also TotalPages), Line# (also Line), CopyName#, Page, Date, Time; case-insensitive), function calls and the
// aggregates SUM/AVG/MIN/MAX(expr[, band[, flags]]) and COUNT(band[, flags]).
#pragma once
#include "Value.h"
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace rpt {

class ExprContext;
class FunctionRegistry;

enum class BinaryOp { Mul, Div, IntDiv, Mod, And, Shl, Shr, Add, Sub, Or, Xor, Eq, Ne, Lt, Gt, Le, Ge };
enum class UnaryOp { Not, Neg, Plus };
enum class AggregateKind { Sum, Count, Avg, Min, Max };
enum class SystemVariable { Page, PageNumber, TotalPages, Line, CopyName };

// Aggregate flags as layouts write them in the third argument.
constexpr int kAggregateCountInvisible = 1;   // rows of bands that are not shown count too
constexpr int kAggregateRunningTotal = 2;     // never reset by the footer that prints it

// The aggregate functions as the parser reads them, with their arguments in words (COUNT counts
// the rows of a band; the others take an expression first).
struct AggregateFunction {
    const char* name;
    AggregateKind kind;
    const char* arguments;
};
const std::vector<AggregateFunction>& aggregateFunctions();
// The text of one aggregate call as the parser reads it: COUNT(band[, flags]) or
// SUM(expression[, band[, flags]]); flags are written only with a band.
QString aggregateCall(AggregateKind kind, const QString& expression, const QString& band, int flags);

struct Expr {
    enum class Kind { Literal, Field, Name, Unary, Binary, Call, Aggregate, List };
    Kind kind = Kind::Literal;
    Value literal;               // Literal
    QString name;                // Field: dataset; Name, Call: the name; Aggregate: the band ("" = unnamed)
    QString field;               // Field
    BinaryOp binary = BinaryOp::Add;
    UnaryOp unary = UnaryOp::Not;
    AggregateKind aggregate = AggregateKind::Sum;
    int flags = 0;               // Aggregate
    bool bracketed = false;      // Name/Field written as <...>
    bool quotedField = false;    // Field written in double quotes (DS."F"): always a dataset's field
    std::vector<std::unique_ptr<Expr>> args;   // operands, call arguments, list items; Aggregate:
                                               // the argument (none for COUNT of a band)
    QString source;              // the expression text (root and Aggregate nodes)
    // Steps of the run's budget one evaluation counts: on the root of a parsed expression, its
    // nodes (0 on the nodes inside); on an Aggregate node, the nodes of its argument, which its
    // accumulator evaluates on each row.
    int steps = 0;
    int argumentSteps = 0;

    Expr() = default;
    Expr(Expr&&) = default;
    Expr& operator=(Expr&&) = default;
    // Frees the operands without recursion: a long operator chain is a deep tree.
    ~Expr();
};
using ExprPtr = std::shared_ptr<const Expr>;

// Parses one expression (the text between the delimiters). EExpressionError names the start of
// the text and the position on a syntax error, and on operands nested deeper than
// kMaxExpressionDepth (parentheses, calls, lists, unary operators; a chain of binary operators
// such as a+b+c is evaluated without recursion and does not count).
constexpr int kMaxExpressionDepth = 256;
// Binary operators one expression may hold (a memo summing many fields stays far below it).
constexpr int kMaxExpressionOperators = 100'000;
ExprPtr parseExpression(const QString& text);
// The start of an expression or script text for an error message (a long text is cut).
QString excerpt(const QString& text);

// What identifies an aggregate call whatever node holds it: its text without the blanks outside
// quotes, in upper case outside quotes ("SUM(<DS.\"v\">,DETAILDATA1)").
QString aggregateKey(const Expr& call);

// Every aggregate node in e, outer first, in source order.
void collectAggregates(const Expr& e, std::vector<const Expr*>& out);

enum class FieldLookup { Found, UnknownDataset, UnknownField };

// What an expression reads from the running report. The band engine implements it; the default
// members suit a context without page numbering or aggregates.
class ExprContext {
public:
    virtual ~ExprContext() = default;
    // The current row's value of dataset.field (names as written, matched as the data layer
    // matches them). Null for a null field.
    virtual FieldLookup field(const QString& dataset, const QString& field, Value& out) = 0;
    // The same for a field node of a parsed expression. A context that runs the same nodes
    // row after row may remember where each node's field is; the default asks field().
    virtual FieldLookup fieldOf(const Expr& node, Value& out) { return field(node.name, node.field, out); }
    // A report variable's value (false when there is none of that name). Variables are looked up
    // before the system variables, so a report variable may shadow one.
    virtual bool variable(const QString& name, Value& out);
    // Page, Page#, TotalPages#, Line#, CopyName#. The default raises EExpressionError.
    virtual Value systemVariable(SystemVariable v);
    // The clock behind Date, Time and Now.
    virtual TDateTime now();
    // The current value of an aggregate node (see AggregateAccumulator). The default raises.
    virtual Value aggregate(const Expr& call);
    // Functions the host registers (looked up after the built-in ones); nullptr when none.
    virtual const FunctionRegistry* functions() const;
    // Characters of texts a function or an operator read or made while evaluating. A context
    // that bounds a run's work (a layout script) counts them and may raise; the default ignores
    // them.
    virtual void textWork(qint64 characters);
    // A message a script shows (ShowMessage) where no host function shows it: true when the
    // context takes it on (a run prepared without a person notes it and goes on); the default
    // takes none, and the call ends the run as a name this program does not run.
    virtual bool passMessage(const QString& text);
};

// Evaluates e. Raises EExpressionError (unknown names, wrong argument counts, conversions,
// division by zero) or the run-time error of a failing function (EConvertError).
Value evaluate(const Expr& e, ExprContext& ctx);
// True for the name of a system variable, in any of its spellings and any case (Page, Page#,
// TotalPages, TotalPages#, Line, Line#, CopyName#, Date, Time).
bool isSystemVariable(const QString& name);
// Compares two values as the relational operators do (<0, 0, >0). Null sorts before any value.
int compareValues(const Value& a, const Value& b);

}  // namespace rpt
