// Tokenizer and recursive-descent parser of layout scripts: declarations, statements, and
// expressions built as the expression layer's trees.
#include "Script.h"
#include "ScriptNames.h"
#include "budget/RunBudget.h"
#include "budget/StackRoom.h"
#include <algorithm>
#include <cctype>

namespace rpt {

namespace {

// Turns the text of a layout script into a ScriptProgram: its globals, types, routines and main
// block, with the type names, method names and aggregates met on the way. The text is first cut
// whole into tokens that remember their line and place. The parser then moves forward through
// them, one method for each construct, and each level of operators calls the next tighter one.
// Expressions come out as trees of the expression layer; bracketed references and aggregate calls
// go back to that layer's own parser as text. Errors end the parse as an EScriptError with a line.
struct Token {
    enum class Kind { End, Ident, Number, String, Symbol, Bracketed, QuotedName };
    Kind kind = Kind::End;
    QString text;    // identifier, symbol, string contents, bracketed reference inside
    Value number;
    int line = 1;
    qsizetype pos = 0, end = 0;   // where it stands in the script text
};

// Reads the text in one pass. p_ is the next character to read and line_ the line it stands on, so
// each helper must leave p_ just after what it read and count the line breaks it crosses.
class Lexer {
public:
    explicit Lexer(const QString& s) : s_(s) {}

    // The list ends with one End token, even for an empty text. The parser depends on it: its at()
    // answers with the last token when asked to look further ahead than the script goes.
    std::vector<Token> tokens() {
        std::vector<Token> out;
        for (;;) {
            skipBlanksAndComments();
            Token t;
            t.line = line_;
            t.pos = t.end = p_;
            if (p_ >= s_.size()) {
                out.push_back(t);
                return out;
            }
            const QChar c = s_[p_];
            if (c.isLetter() || c == u'_') {
                const qsizetype start = p_;
                while (p_ < s_.size() && (s_[p_].isLetterOrNumber() || s_[p_] == u'_')) ++p_;
                // System variables end in "#" (Page#).
                if (p_ < s_.size() && s_[p_] == u'#' && !(p_ + 1 < s_.size() && s_[p_ + 1].isDigit())) ++p_;
                // A "#" before a digit is left out of the name, because there it starts a
                // character code: Page# is one name, while S#13 gives the name S and then a string
                // token for #13.
                t.kind = Token::Kind::Ident;
                t.text = s_.mid(start, p_ - start);
            } else if (c.isDigit() || (c == u'$' && p_ + 1 < s_.size() && isxdigit(s_[p_ + 1].toLatin1()))) {
                // A "$" gets here only with a hexadecimal digit after it; otherwise it falls
                // through to the symbols below.
                t.kind = Token::Kind::Number;
                t.number = number();
            } else if (c == u'\'' || c == u'#') {
                t.kind = Token::Kind::String;
                t.text = string();
            } else if (c == u'"') {
                // A field name in double quotes: DS."FIELD".
                const qsizetype start = ++p_;
                while (p_ < s_.size() && s_[p_] != u'"' && s_[p_] != u'\n') ++p_;
                // The scan above also stops at a line break, so a missing quote is reported on its
                // own line instead of swallowing the script up to the next quote.
                if (p_ >= s_.size() || s_[p_] != u'"') fail(QStringLiteral("field name not closed"));
                t.kind = Token::Kind::QuotedName;
                t.text = s_.mid(start, p_ - start);
                ++p_;
            } else if (c == u'<' && bracketedAhead()) {
                const qsizetype start = ++p_;
                // A ">" inside double quotes belongs to the field name, as in <DS."A>B">. The
                // quotes are tracked just as bracketedAhead does, so the loop stops at the ">"
                // that check found and the step over it stays inside the text.
                bool quoted = false;
                while (p_ < s_.size() && (quoted || s_[p_] != u'>')) {
                    if (s_[p_] == u'"') quoted = !quoted;
                    ++p_;
                }
                t.kind = Token::Kind::Bracketed;
                t.text = s_.mid(start, p_ - start).trimmed();
                ++p_;
            } else {
                // Two-character symbols must win over their first character: without this table
                // ":=" would come out as ":" and "=". No two entries are equal, so at most one
                // replaces the single character set below.
                static const char* const two[] = {":=", "<>", "<=", ">=", ".."};
                t.kind = Token::Kind::Symbol;
                t.text = QString(c);
                for (const char* sym : two)
                    if (s_.mid(p_, 2) == QLatin1String(sym)) t.text = QLatin1String(sym);
                // The length of the symbol chosen, 1 or 2, is also the distance to move on.
                p_ += t.text.size();
            }
            t.end = p_;
            out.push_back(std::move(t));
        }
    }

private:
    [[noreturn]] void fail(const QString& what) const { throw EScriptError(QStringLiteral("Script line %1: %2").arg(line_).arg(what), line_); }

    // Loops because blanks and comments may follow each other in any order; it returns when
    // neither is ahead. A "//" comment stops before its line break, which the blanks loop then
    // counts. At the end of the text mid() gives an empty string, so the comparisons fail without
    // reading past it.
    void skipBlanksAndComments() {
        for (;;) {
            while (p_ < s_.size() && s_[p_].isSpace()) {
                if (s_[p_] == u'\n') ++line_;
                ++p_;
            }
            if (s_.mid(p_, 2) == QLatin1String("//")) {
                while (p_ < s_.size() && s_[p_] != u'\n') ++p_;
            } else if (p_ < s_.size() && s_[p_] == u'{') {
                skipUntil(QStringLiteral("}"));
            } else if (s_.mid(p_, 2) == QLatin1String("(*")) {
                skipUntil(QStringLiteral("*)"));
            } else {
                return;
            }
        }
    }
    // Moves past the first occurrence of close, so comments do not nest: the first "}" ends a
    // comment opened by "{", whatever was opened inside it.
    void skipUntil(const QString& close) {
        const int startLine = line_;
        for (;;) {
            if (p_ >= s_.size()) {
                // The error names the line where the comment began. By now line_ has reached the
                // last line of the script, which would not help to find the unclosed one.
                line_ = startLine;
                fail(QStringLiteral("comment not closed"));
            }
            if (s_.mid(p_, close.size()) == close) {
                p_ += close.size();
                return;
            }
            if (s_[p_] == u'\n') ++line_;
            ++p_;
        }
    }

    // "<" starts a data reference (<DS."F">, <Var>) when a name and ">" follow on the same line.
    bool bracketedAhead() const {
        qsizetype i = p_ + 1;
        // A blank or a digit right after "<" makes it the operator: "a < b" and "x<5" are decided
        // here without looking further.
        if (i >= s_.size() || !(s_[i].isLetter() || s_[i] == u'_')) return false;
        bool quoted = false;
        // Up to the ">", only characters of names, dots, "#" and spaces may stand outside quotes.
        // In "(i<n) or (j>0)" the ")" after n ends the search, so "<" stays an operator even
        // though a ">" follows on the line.
        for (; i < s_.size() && s_[i] != u'\n'; ++i) {
            if (s_[i] == u'"') quoted = !quoted;
            else if (!quoted && s_[i] == u'>') return true;
            else if (!quoted && !(s_[i].isLetterOrNumber() || s_[i] == u'_' || s_[i] == u'.' || s_[i] == u'#' || s_[i] == u' '))
                return false;
        }
        return false;
    }

    // Gives an integer value unless the text has a fraction or an exponent, or does not fit in 64
    // bits. A sign is not part of the number; the parser applies it as a unary operator.
    Value number() {
        const qsizetype start = p_;
        if (s_[p_] == u'$') {
            ++p_;
            while (p_ < s_.size() && isxdigit(s_[p_].toLatin1())) ++p_;
            // The "$" is cut off before converting: $FF gives 255.
            return Value(int64_t(s_.mid(start + 1, p_ - start - 1).toLongLong(nullptr, 16)));
        }
        while (p_ < s_.size() && s_[p_].isDigit()) ++p_;
        bool real = false;
        // The digit after the point is required so that ranges survive: "1..3" is read as 1, "..",
        // 3, while "1.5" is one number.
        if (p_ + 1 < s_.size() && s_[p_] == u'.' && s_[p_ + 1].isDigit()) {
            real = true;
            ++p_;
            while (p_ < s_.size() && s_[p_].isDigit()) ++p_;
        }
        if (p_ < s_.size() && (s_[p_] == u'e' || s_[p_] == u'E')) {
            // Looks ahead with q and moves p_ only when a digit follows the "e" and its optional
            // sign. "2e-3" is one real number; in "2else" the number ends at 2 and "else" is left
            // for the next token.
            qsizetype q = p_ + 1;
            if (q < s_.size() && (s_[q] == u'+' || s_[q] == u'-')) ++q;
            if (q < s_.size() && s_[q].isDigit()) {
                real = true;
                p_ = q;
                while (p_ < s_.size() && s_[p_].isDigit()) ++p_;
            }
        }
        const QString text = s_.mid(start, p_ - start);
        bool ok = false;
        if (!real) {
            const qlonglong v = text.toLongLong(&ok);
            // An integer too large for 64 bits falls through and becomes a real:
            // 9223372036854775808, one more than the largest, is kept as a double.
            if (ok) return Value(int64_t(v));
        }
        return Value(text.toDouble());
    }

    // Joins quoted parts and character codes that touch each other into one string: 'A'#66'C'
    // gives ABC. A blank between two parts ends the string token.
    QString string() {
        QString out;
        for (;;) {
            if (p_ < s_.size() && s_[p_] == u'\'') {
                ++p_;
                for (;;) {
                    // A string cannot run over a line break, so a forgotten quote is reported on
                    // the line where it is missing. A break inside a text is written by its codes,
                    // as in 'a'#13#10'b'.
                    if (p_ >= s_.size() || s_[p_] == u'\n') fail(QStringLiteral("string not closed"));
                    if (s_[p_] == u'\'') {
                        // Two quotes in a row stand for one in the text: 'It''s' gives It's. This
                        // must be tested before a quote is taken as the closing one.
                        if (p_ + 1 < s_.size() && s_[p_ + 1] == u'\'') {
                            out += u'\'';
                            p_ += 2;
                            continue;
                        }
                        ++p_;
                        break;
                    }
                    out += s_[p_++];
                }
            } else if (p_ < s_.size() && s_[p_] == u'#') {
                const qsizetype start = ++p_;
                while (p_ < s_.size() && s_[p_].isDigit()) ++p_;
                if (start == p_) fail(QStringLiteral("character code expected after \"#\""));
                // The code is decimal and becomes one UTF-16 unit: #65 gives A.
                out += QChar(char16_t(s_.mid(start, p_ - start).toUInt()));
            } else {
                return out;
            }
        }
    }

    // Held by reference: the text must outlive the lexer, and a temporary string must not be
    // passed in.
    const QString& s_;
    qsizetype p_ = 0;
    int line_ = 1;
};

using Node = std::unique_ptr<Expr>;

Node makeNode(Expr::Kind kind) {
    auto n = std::make_unique<Expr>();
    n->kind = kind;
    return n;
}

// Values a declared variable starts with.
Value initialValue(const QString& type) {
    static const char* const ints[] = {"INTEGER", "BYTE", "WORD", "LONGINT", "CARDINAL", "SMALLINT", "SHORTINT", "INT64", "LONGWORD"};
    static const char* const reals[] = {"REAL", "DOUBLE", "EXTENDED", "SINGLE", "CURRENCY"};
    const QString t = type.toUpper();
    // The tables are in capitals and t was raised to capitals above, so "integer" and "Integer"
    // find the same entry.
    for (const char* n : ints)
        if (t == QLatin1String(n)) return Value(0);
    for (const char* n : reals)
        if (t == QLatin1String(n)) return Value(0.0);
    if (t == QLatin1String("BOOLEAN")) return Value(false);
    if (t == QLatin1String("STRING") || t == QLatin1String("CHAR") || t == QLatin1String("WIDESTRING")) return Value(QString());
    if (t == QLatin1String("TDATETIME") || t == QLatin1String("TDATE") || t == QLatin1String("TTIME")) return Value::dateTime(0);
    return Value();   // Variant and object types
}

// A recursive-descent parser over the finished tokens. i_ is the current token: each method starts
// with it on the first token of its construct and leaves it on the first one after. Statements
// leave the ";" that follows them to the caller, which decides whether it is needed.
class Parser {
public:
    // The tokens must come from this same text, because aggregate() cuts pieces out of it by their
    // positions. The text is held by reference and must outlive the parser.
    Parser(std::vector<Token> tokens, const QString& text) : t_(std::move(tokens)), text_(text) {}

    // Reads declarations in any order up to the main block, which must come last. prog_ lets the
    // other methods add to the program while it is being built. Names are stored in capitals, as
    // the script's names ignore case.
    std::shared_ptr<ScriptProgram> program() {
        auto prog = std::make_shared<ScriptProgram>();
        prog_ = prog.get();
        for (;;) {
            if (isWord("var") || isWord("const")) {
                // Read before the word is stepped over, since isWord looks at the current token.
                const bool isConst = isWord("const");
                ++i_;
                if (isConst) constants(prog->globals);
                else variables(prog->globals);
            } else if (isWord("type")) {
                ++i_;
                types();
            } else if (isWord("procedure") || isWord("function")) {
                const auto r = routine(nullptr);
                prog->routines.insert(r->name.toUpper(), r);
            } else if (isWord("begin")) {
                prog->main = compound();
                if (isSymbol(".")) ++i_;
                break;
            } else if (at().kind == Token::Kind::End) {
                // A script without a main block is accepted: it may hold only declarations, and
                // main then stays empty.
                break;
            } else if (isWord("uses")) {
                while (at().kind != Token::Kind::End && !isSymbol(";")) ++i_;
                // The unit names are skipped unread. The loop above also stops at the end of the
                // script, and a missing ";" is then reported here.
                expectSymbol(";");
            } else {
                fail(QStringLiteral("\"begin\" expected, found \"%1\"").arg(at().text));
            }
        }
        if (at().kind != Token::Kind::End) fail(QStringLiteral("text after the end of the script"));
        // Done after parsing, when the blocks are complete and no longer move their statements.
        collectBlockAggregates(prog->main);
        for (const auto& r : std::as_const(prog->routines)) collectRoutineAggregates(*r);
        return prog;
    }

private:
    // The aggregate calls of the statements, for the report to set up before they are called.
    void collectBlockAggregates(const ScriptBlock& block) {
        for (const auto& st : block) {
            // A statement leaves null the expressions its kind does not use, such as the value of
            // a bare "raise", so each is checked before it is walked.
            for (const Expr* e : {static_cast<const Expr*>(st->target.get()), st->value.get(), st->limit.get(), st->call.get()})
                if (e) collectAggregates(*e, prog_->aggregates);
            for (const auto& arm : st->arms) {
                // The second expression of a label is null unless the label is a range such as
                // 1..5.
                for (const auto& [from, to] : arm.labels)
                    for (const Expr* e : {from.get(), to.get()})
                        if (e) collectAggregates(*e, prog_->aggregates);
                collectBlockAggregates(arm.body);
            }
            collectBlockAggregates(st->body);
            collectBlockAggregates(st->elseBody);
        }
    }

    void collectRoutineAggregates(const ScriptRoutine& r) {
        collectBlockAggregates(r.body);
        for (const auto& n : r.nested) collectRoutineAggregates(*n);
    }

    // Keeps each type name once, in the spelling met first. Declarations, casts and the operators
    // "is" and "as" all report here.
    void noteType(const QString& name) {
        if (!prog_->typeNames.contains(name, Qt::CaseInsensitive)) prog_->typeNames << name;
    }

    // Looking past the end gives the End token again, so callers may test at(1) or at(k + 2)
    // without checking how many tokens are left.
    const Token& at(size_t ahead = 0) const { return t_[qMin(i_ + ahead, t_.size() - 1)]; }
    // Keywords are ordinary identifier tokens told apart here, in any case. A string 'end' or a
    // field name in double quotes never matches, because its kind differs.
    bool isWord(const char* w, size_t ahead = 0) const {
        return at(ahead).kind == Token::Kind::Ident && at(ahead).text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
    }
    bool isSymbol(const char* s) const { return at().kind == Token::Kind::Symbol && at().text == QLatin1String(s); }
    // Reports the line of the current token, so a method that has already moved past the wrong
    // token would name a later place. The checks below therefore test before they advance.
    [[noreturn]] void fail(const QString& what) const {
        throw EScriptError(QStringLiteral("Script line %1: %2").arg(at().line).arg(what), at().line);
    }
    void expectSymbol(const char* s) {
        if (!isSymbol(s)) fail(QStringLiteral("\"%1\" expected, found \"%2\"").arg(QLatin1String(s), describe()));
        ++i_;
    }
    void expectWord(const char* w) {
        if (!isWord(w)) fail(QStringLiteral("\"%1\" expected, found \"%2\"").arg(QLatin1String(w), describe()));
        ++i_;
    }
    // Statements and operands nest; one bound keeps a stored script from exhausting the stack of
    // the parser or of the run (see kMaxExpressionDepth). An operator chain (a+b+c) does not
    // nest: the evaluator walks it without recursion. Its length is bounded as in the layout's
    // expressions (kMaxExpressionOperators per statement), so that one step of the run stays
    // bounded as well.
    void deeper() {
        // Callers without a Nest raise the depth with this directly and must put depth_ back
        // themselves, as items() and expressionNode() do.
        if (nestsTooDeep(++depth_, kMaxExpressionDepth)) fail(QStringLiteral("nested more than %1 levels deep").arg(kMaxExpressionDepth));
    }
    void chained() {
        // Counts binary operators; statement() sets the count back to zero. Signs and "not" are
        // held by the nesting bound instead, since unary() goes through factor() once for each of
        // them.
        if (++operators_ > kMaxExpressionOperators)
            fail(QStringLiteral("more than %1 operators").arg(kMaxExpressionOperators));
    }
    // Holds one level for as long as it lives, so each way out of a method, by return or by
    // exception, gives the level back.
    struct Nest {
        Parser& p;
        explicit Nest(Parser& parser) : p(parser) { p.deeper(); }
        ~Nest() { --p.depth_; }
    };

    QString describe() const { return at().kind == Token::Kind::End ? QStringLiteral("end of script") : at().text; }
    // Takes reserved words as well, as for a member name after a dot. Callers that must stop at a
    // reserved word test isReserved first, as variables() does.
    QString ident() {
        if (at().kind != Token::Kind::Ident) fail(QStringLiteral("name expected, found \"%1\"").arg(describe()));
        // The step forward cannot leave the list: an identifier is never its last token, End is.
        return t_[i_++].text;
    }

    static bool isReserved(const QString& w) {
        // Words left out of this list, such as "in", "on", "out" or "shl", can still be used as
        // names; the places that give them a meaning test for them on their own.
        static const char* const words[] = {"begin", "end", "if", "then", "else", "for", "to", "downto", "do", "while",
            "repeat", "until", "case", "of", "var", "const", "procedure", "function", "and", "or", "not", "xor", "div", "mod",
            "type", "with", "record", "array", "is", "as", "try", "except", "finally", "raise"};
        for (const char* r : words)
            if (w.compare(QLatin1String(r), Qt::CaseInsensitive) == 0) return true;
        return false;
    }

    // var a, b: Integer; s: String;  (until a reserved word)
    void variables(QHash<QString, Value>& into) {
        // The section has no closing word. It ends where a reserved word starts the next part,
        // such as "begin", "procedure" or another "var".
        while (at().kind == Token::Kind::Ident && !isReserved(at().text)) {
            QStringList names{ident()};
            while (isSymbol(",")) {
                ++i_;
                names << ident();
            }
            expectSymbol(":");
            Value element;
            const Value initial = typeValue(&element);
            // What a variable holds counts at once, all its items as if written.
            charge(declaredItems(initial) * qint64(sizeof(Value)) * names.size());
            if (isSymbol("=")) {   // an initial value
                // The type has been read and charged by now, but the value stored is that of the
                // expression. It is worked out at once, while parsing, so it can use only names
                // already known.
                ++i_;
                ExprPtr e = expression();
                for (const QString& n : names) into.insert(n.toUpper(), evaluateConstant(*e));
            } else {
                for (const QString& n : names) {
                    into.insert(n.toUpper(), initial);
                    // An empty list that is not a record is an array without bounds. It has no
                    // item to copy from when it grows, so the value for new items is kept apart
                    // under the variable's name.
                    if (initial.type() == Value::Type::List && !initial.isRecord() && initial.items().isEmpty())
                        prog_->arrayElements.insert(n.toUpper(), element);
                }
            }
            expectSymbol(";");
        }
    }

    // type TPoint = record X, Y: Integer; end;  TRow = array[1..3] of String;
    void types() {
        while (at().kind == Token::Kind::Ident && !isReserved(at().text)) {
            const QString name = ident();
            expectSymbol("=");
            // The name is entered only after its value is complete. A type that names itself
            // inside its own declaration therefore does not find itself, and the value cannot
            // contain itself without end.
            prog_->types.insert(name.toUpper(), typeValue());
            // typeDepth_ still holds the depth of the value just stored. With A = array[1..2] of
            // Integer and B = array[1..2] of A, A is kept with 1 and B with 2.
            typeDepths_.insert(name.toUpper(), typeDepth_);
            expectSymbol(";");
        }
    }

    // How deep the value typeValue returned last nests arrays and records. A declared type is
    // copied whole where its name is used, so a chain of types each holding the one before
    // nests as deep as the chain is long, which the parser's own nesting does not see: the
    // bound is on the value's depth.
    void nestTypes(int depth) {
        if (depth > kMaxExpressionDepth)
            fail(QStringLiteral("the type nests arrays and records more than %1 levels deep").arg(kMaxExpressionDepth));
        typeDepth_ = depth;
    }

    // The value a new variable of the type written here starts with: arrays hold their items'
    // values (a dynamic array none; element gets what SetLength adds), records their fields'.
    Value typeValue(Value* element = nullptr) {
        // "array of array of ..." and records in records nest as statements do.
        const Nest nest(*this);
        // "packed" is accepted and changes nothing.
        if (isWord("packed")) ++i_;
        if (isWord("array")) {
            ++i_;
            std::vector<std::pair<int64_t, int64_t>> bounds;
            if (isSymbol("[")) {
                ++i_;
                for (;;) {
                    // A bound may be a constant declared before or a sum of them: array[1..N-1].
                    // The lower bound may be negative; only a range with its end before its start
                    // is refused.
                    const int64_t low = constantInt();
                    expectSymbol("..");
                    const int64_t high = constantInt();
                    if (high < low) fail(QStringLiteral("array bounds %1..%2 are empty").arg(low).arg(high));
                    bounds.emplace_back(low, high);
                    if (!isSymbol(",")) break;
                    ++i_;
                }
                expectSymbol("]");
            }
            expectWord("of");
            Value item = typeValue();
            // Each pair of bounds is a level of its own, and an array without bounds counts as
            // one: array[1..2, 1..3] of Integer has depth 2. This must follow the reading of the
            // item type, which sets typeDepth_.
            nestTypes(typeDepth_ + int(std::max<size_t>(bounds.size(), 1)));
            if (bounds.empty()) {
                if (element) *element = item;
                // An array without bounds starts empty and is indexed from 0. The caller gets the
                // value of its items only when it passed element.
                return Value::array({}, 0);
            }
            // The items of all levels count: an array of arrays holds their items too.
            qint64 count = declaredItems(item);
            for (const auto& [low, high] : bounds) {
                // Each range is cut to one more than the limit, which is enough to fail the test
                // and keeps the product small. For array[1..3, 1..4] of Integer the count goes 1,
                // 3, 12. The test comes before any list is made.
                count *= qMin<qint64>(high - low + 1, kMaxArrayItems + 1);
                if (count > kMaxArrayItems) fail(QStringLiteral("an array holds at most %1 items (all its levels together)").arg(kMaxArrayItems));
            }
            // Built from the last bounds to the first, so the first index is the outermost.
            // array[1..2, 1..3] makes a list of 3 items, then a list of 2 copies of that one, and
            // a[2, 3] picks the second copy and then its third item.
            for (auto b = bounds.rbegin(); b != bounds.rend(); ++b) {
                const qint64 n = b->second - b->first + 1;
                // Charges the list made at this level only: 3 and then 2 values for array[1..2,
                // 1..3]. variables() charges the full 6 for each variable of the type.
                charge(n * qint64(sizeof(Value)));
                QList<Value> items(n, item);
                item = Value::array(items, b->first);
            }
            return item;
        }
        if (isWord("record")) {
            ++i_;
            QStringList names;
            QList<Value> values;
            // The deepest field so far. It has to be collected here because each call of typeValue
            // overwrites typeDepth_.
            int depth = 0;
            while (!isWord("end")) {
                QStringList fields{ident()};
                while (isSymbol(",")) {
                    ++i_;
                    fields << ident();
                }
                expectSymbol(":");
                const Value v = typeValue();
                depth = std::max(depth, typeDepth_);
                for (const QString& f : fields) {
                    names << f;
                    values << v;
                }
                // The ";" may be left out after the last field, before "end".
                if (isSymbol(";")) ++i_;
                else if (!isWord("end")) fail(QStringLiteral("\";\" expected, found \"%1\"").arg(describe()));
            }
            expectWord("end");
            // The record adds one level to its deepest field: with two Integer fields it has depth
            // 1, and with a field that is such a record, 2.
            nestTypes(depth + 1);
            return Value::record(names, values);
        }
        const QString type = ident();
        noteType(type);
        const auto declared = prog_->types.constFind(type.toUpper());
        // A type without entries in typeDepths_ is a single value and has depth 0. The depth must
        // be set on this path too, or the one of an earlier type would be added to the array or
        // record around this one.
        typeDepth_ = declared != prog_->types.constEnd() ? typeDepths_.value(type.toUpper()) : 0;
        // Types the script declares are looked up first, so they take precedence over a built-in
        // type of the same name.
        if (declared != prog_->types.constEnd()) return *declared;
        return initialValue(type);
    }

    // The values a declared value holds, all levels together (the items of a declared array
    // are alike: the first stands for all of them). Records count their fields.
    // The count stops past kMaxArrayItems: records of records of two fields each double at
    // every level, and counting them all would take as long as they hold values.
    static qint64 declaredItems(const Value& v) {
        if (v.type() != Value::Type::List) return 1;
        if (v.isRecord()) {
            // The record counts as one value besides its fields: a record of X and Y counts 3, and
            // array[1..10] of it 30.
            qint64 n = 1;
            for (const Value& field : v.items()) {
                n += declaredItems(field);
                if (n > kMaxArrayItems) return kMaxArrayItems + 1;
            }
            return n;
        }
        const QList<Value>& items = v.items();
        // An empty array still takes one value, the list itself. The product is cut to one past
        // the limit, like the sum above, so callers can go on multiplying it.
        return items.isEmpty() ? 1 : qMin(items.size() * declaredItems(items.first()), kMaxArrayItems + 1);
    }
    // Declared values count against the run's memory before they are made.
    void charge(qint64 bytes) {
        // The budget's error has no place in the script; fail() gives it the line of the
        // declaration being read.
        try {
            RunBudget::allocate(bytes, QStringLiteral("The variables the script declares"));
        } catch (const ERunBudget& e) {
            fail(e.Message());
        }
    }

    // Reads with simple(), one level below comparisons, so sums and products are taken and the
    // ".." or "]" after the bound is left for the caller.
    int64_t constantInt() {
        const Node e = simple();
        return evaluateConstant(*e).toInt();
    }

    void constants(QHash<QString, Value>& into) {
        while (at().kind == Token::Kind::Ident && !isReserved(at().text)) {
            const QString name = ident();
            // The type of a typed constant is read and dropped: in "const N: Integer = 5" the
            // value alone decides what N holds.
            if (isSymbol(":")) {
                ++i_;
                ident();
            }
            expectSymbol("=");
            ExprPtr e = expression();
            into.insert(name.toUpper(), evaluateConstant(*e));
            expectSymbol(";");
        }
    }

    // Evaluates an expression during the parse and returns its value. Anything the expression
    // layer throws, such as for a name it cannot resolve, is passed on as a script error at the
    // current line.
    Value evaluateConstant(const Expr& e) const {
        // Constants declared before (array bounds, initial values) are known by name.
        class NoData : public ExprContext {
        public:
            explicit NoData(const ScriptProgram* prog) : prog_(prog) {}
            // There is no data while a script is parsed, so a field reference is answered as
            // belonging to an unknown dataset.
            FieldLookup field(const QString&, const QString&, Value&) override { return FieldLookup::UnknownDataset; }
            bool variable(const QString& name, Value& out) override {
                // globals holds variables as well as constants, so a variable declared before
                // answers with its starting value.
                const auto it = prog_->globals.constFind(name.toUpper());
                if (it == prog_->globals.constEnd()) return false;
                out = *it;
                return true;
            }
        private:
            const ScriptProgram* prog_;
        } ctx(prog_);
        try {
            return evaluate(e, ctx);
        } catch (const Exception& ex) {
            throw EScriptError(QStringLiteral("Script line %1: %2").arg(at().line).arg(ex.Message()), at().line);
        }
    }

    // A procedure or function; outer: the routine it is declared in (it sees its locals), or null.
    std::shared_ptr<ScriptRoutine> routine(const ScriptRoutine* outer) {
        const Nest nest(*this);   // routines declared in routines declared in ...
        auto r = std::make_shared<ScriptRoutine>();
        // A plain pointer without ownership: the outer routine owns the inner one through its
        // nested table, so it must not be owned back.
        r->outer = outer;
        r->isFunction = isWord("function");
        r->line = at().line;
        ++i_;
        r->name = ident();
        // Lets aggregate() see that a call by this name is the routine calling itself. A function
        // named Sum is entered in the program's routines only after its body is read. The previous
        // name is kept and put back at the end, for routines within routines.
        const QString outerName = std::exchange(routineName_, r->name);   // it may call itself before it is known
        if (isSymbol("(")) {
            ++i_;
            while (!isSymbol(")")) {
                // "var" and "out" both mean by reference. "const" is read and dropped, which
                // leaves such a parameter passed by value.
                const bool byReference = isWord("var") || isWord("out");
                if (byReference || isWord("const")) ++i_;
                QStringList names{ident()};
                while (isSymbol(",")) {
                    ++i_;
                    names << ident();
                }
                if (isSymbol(":")) {
                    ++i_;
                    // Read for its syntax, its limits and its type names; the value itself is not
                    // used.
                    typeValue();
                }
                // "S: String = ''": a call may leave the parameter out, and the ones after it.
                Value defaultValue;
                const bool hasDefault = isSymbol("=");
                if (hasDefault) {
                    ++i_;
                    defaultValue = evaluateConstant(*expression());
                } else if (r->required < r->params.size()) {
                    fail(QStringLiteral("parameter \"%1\" needs a default value: it follows one that has one").arg(names.first()));
                }
                for (const QString& n : names) {
                    r->params << n.toUpper();
                    r->byReference.push_back(byReference);
                    r->defaults << defaultValue;
                    // Ends as the number of arguments a call must give. For (A, B: Integer; C:
                    // Integer = 0) it is 2 while params has 3 names; a further parameter without a
                    // default then finds 2 < 3 and is refused above.
                    if (!hasDefault) r->required = int(r->params.size());
                }
                if (isSymbol(";")) ++i_;
                else if (!isSymbol(")")) fail(QStringLiteral("\")\" expected, found \"%1\"").arg(describe()));
            }
            ++i_;
        }
        if (r->isFunction) {
            expectSymbol(":");
            // The function's result is a local variable that starts with the value of its declared
            // type, like any other variable of that type.
            r->locals.insert(QStringLiteral("RESULT"), typeValue());
        }
        expectSymbol(";");
        while (isWord("var") || isWord("const") || isWord("procedure") || isWord("function")) {
            if (isWord("procedure") || isWord("function")) {
                // The inner routine gets a pointer to this one, which stays valid because r
                // already lives in shared memory and is not moved when it is returned.
                const auto inner = routine(r.get());
                routineName_ = r->name;
                r->nested.insert(inner->name.toUpper(), inner);
                continue;
            }
            const bool isConst = isWord("const");
            ++i_;
            if (isConst) constants(r->locals);
            else variables(r->locals);
        }
        r->body = compound();
        expectSymbol(";");
        routineName_ = outerName;
        return r;
    }

    // begin ... end
    ScriptBlock compound() {
        // The closing "end" is taken here and what follows is left: "." after the main block, ";"
        // after a routine, or the rest of the enclosing statement.
        expectWord("begin");
        ScriptBlock block = statementsUntil("end");
        expectWord("end");
        return block;
    }

    // Reads statements up to a closing word and leaves that word unread, so the caller can see
    // which of two it was: "try" needs to know whether "except" or "finally" came.
    ScriptBlock statementsUntil(const char* closer, const char* closer2 = nullptr) {
        ScriptBlock block;
        for (;;) {
            if (isWord(closer) || (closer2 && isWord(closer2))) return block;
            if (at().kind == Token::Kind::End) fail(QStringLiteral("\"%1\" expected").arg(QLatin1String(closer)));
            // Extra semicolons are empty statements and leave nothing in the block.
            if (isSymbol(";")) {
                ++i_;
                continue;
            }
            if (auto s = statement()) block.push_back(std::move(s));
            // The last statement before the closing word needs no ";". Anywhere else a missing one
            // is an error, since two statements would run together.
            if (isSymbol(";")) ++i_;
            else if (!isWord(closer) && !(closer2 && isWord(closer2)))
                fail(QStringLiteral("\";\" expected, found \"%1\"").arg(describe()));
        }
    }

    // Takes the line of the current token, so it is called before the keyword is stepped over.
    std::unique_ptr<ScriptStatement> make(ScriptStatement::Kind kind) {
        auto s = std::make_unique<ScriptStatement>();
        s->kind = kind;
        s->line = at().line;
        return s;
    }

    // One statement as a block (the branch of an if, the body of a loop).
    ScriptBlock single() {
        ScriptBlock b;
        // An empty statement: "while X do ;" or "if A then else B". The token is left for the
        // caller, and the block stays empty.
        if (isSymbol(";") || isWord("end") || isWord("else") || isWord("until") || isWord("except") || isWord("finally")) return b;
        if (auto s = statement()) b.push_back(std::move(s));
        return b;
    }

    std::unique_ptr<ScriptStatement> statement() {
        const Nest nest(*this);
        // The operator limit is per statement, so each one starts again from zero, a statement
        // inside another included.
        operators_ = 0;
        if (isWord("begin")) {
            auto s = make(ScriptStatement::Kind::Block);
            s->body = compound();
            return s;
        }
        if (isWord("if")) {
            auto s = make(ScriptStatement::Kind::If);
            ++i_;
            s->value = expression();
            expectWord("then");
            s->body = single();
            // An "else" goes to the nearest "if": in "if A then if B then X else Y", single()
            // reads the whole inner "if" with its "else" before the outer one looks here.
            if (isWord("else")) {
                ++i_;
                s->elseBody = single();
            }
            return s;
        }
        if (isWord("while")) {
            auto s = make(ScriptStatement::Kind::While);
            ++i_;
            s->value = expression();
            expectWord("do");
            s->body = single();
            return s;
        }
        if (isWord("repeat")) {
            auto s = make(ScriptStatement::Kind::Repeat);
            ++i_;
            s->body = statementsUntil("until");
            expectWord("until");
            s->value = expression();
            return s;
        }
        if (isWord("for")) return forStatement();
        if (isWord("case")) return caseStatement();
        if (isWord("try")) {
            // try S... except S... end | try S... finally S... end
            // | try S... except on E: EClass do S; ... [else S...] end
            auto s = make(ScriptStatement::Kind::Try);
            ++i_;
            s->body = statementsUntil("except", "finally");
            // Read before the word is stepped over. elseBody then holds the finally-part or the
            // except-part, and this flag tells them apart.
            s->finally = isWord("finally");
            ++i_;
            // "on" is not reserved, so it starts a handler only when a name follows. An
            // except-part that begins with a variable called on, as in "on := 1", is read as plain
            // statements.
            if (!s->finally && isWord("on") && at(1).kind == Token::Kind::Ident) {
                while (isWord("on")) {
                    ++i_;
                    ScriptStatement::Handler h;
                    // With a ":" after the first name, that name is the variable for the
                    // exception, as in "on E: EClass do". Without it the name is already the
                    // class.
                    if (at(1).kind == Token::Kind::Symbol && at(1).text == QLatin1String(":")) {
                        h.variable = ident();
                        ++i_;
                    }
                    h.className = ident();
                    expectWord("do");
                    h.body = single();
                    s->handlers.push_back(std::move(h));
                    if (isSymbol(";")) ++i_;
                }
                if (isWord("else")) {
                    ++i_;
                    // Tells an empty else-part from none at all; elseBody is empty in both cases.
                    s->handlersElse = true;
                    s->elseBody = statementsUntil("end");
                }
            } else {
                s->elseBody = statementsUntil("end");
            }
            expectWord("end");
            return s;
        }
        if (isWord("raise")) {
            // raise; (again, in an except-part) | raise Exception.Create(message) | raise message
            auto s = make(ScriptStatement::Kind::Raise);
            ++i_;
            if (isSymbol(";") || isWord("end") || isWord("else") || isWord("until") || isWord("except") || isWord("finally"))
                return s;
            // Recognised by its shape alone, any name followed by ".Create". For
            // Exception.Create('x') className becomes Exception and the value is 'x'; the three
            // tokens skipped are the name, the dot and Create. Any other expression leaves
            // className empty.
            if (at().kind == Token::Kind::Ident && at(1).kind == Token::Kind::Symbol && at(1).text == QLatin1String(".")
                && at(2).kind == Token::Kind::Ident && at(2).text.compare(QLatin1String("Create"), Qt::CaseInsensitive) == 0) {
                s->className = at().text;
                i_ += 3;
                expectSymbol("(");
                s->value = expression();
                expectSymbol(")");
            } else {
                s->value = expression();
            }
            return s;
        }
        for (const auto& [word, kind] : {std::pair{"exit", ScriptStatement::Kind::Exit}, std::pair{"break", ScriptStatement::Kind::Break},
                                         std::pair{"continue", ScriptStatement::Kind::Continue}}) {
            // Followed by ":=", the word is a variable of the script by that name and goes on to
            // the assignment.
            if (isWord(word) && !(at(1).kind == Token::Kind::Symbol && at(1).text == QLatin1String(":="))) {
                auto s = make(kind);
                ++i_;
                return s;
            }
        }
        if (isWord("with")) return withStatement();
        // Has a statement kind of its own because its first argument is the array to change, kept
        // as a target and not as a value. Without "(" the word is an ordinary name.
        if (isWord("setlength") && at(1).kind == Token::Kind::Symbol && at(1).text == QLatin1String("(")) {
            auto s = make(ScriptStatement::Kind::SetLength);
            i_ += 2;
            s->target = designator();
            expectSymbol(",");
            s->value = expression();
            expectSymbol(")");
            return s;
        }
        if ((isWord("inc") || isWord("dec")) && at(1).kind == Token::Kind::Symbol && at(1).text == QLatin1String("(")) {
            // Which word it was is asked before the two tokens, the word and its "(", are skipped.
            // Without a second argument value stays null.
            auto s = make(isWord("inc") ? ScriptStatement::Kind::Inc : ScriptStatement::Kind::Dec);
            i_ += 2;
            s->target = designator();
            if (isSymbol(",")) {
                ++i_;
                s->value = expression();
            }
            expectSymbol(")");
            return s;
        }
        return assignOrCall();
    }

    // for V := A to|downto B do S
    std::unique_ptr<ScriptStatement> forStatement() {
        auto s = make(ScriptStatement::Kind::For);
        ++i_;
        // The loop variable is a plain name; an item or a property cannot count a loop.
        auto var = makeNode(Expr::Kind::Name);
        var->name = ident();
        s->target = std::move(var);
        if (isWord("in")) {
            // for V in E do S: the items of an array or a list, the characters of a text
            ++i_;
            s->overItems = true;
            s->value = expression();
            expectWord("do");
            s->body = single();
            return s;
        }
        expectSymbol(":=");
        s->value = expression();
        // The direction word is checked first and stepped over below, once for both cases.
        if (isWord("downto")) s->downTo = true;
        else if (!isWord("to")) fail(QStringLiteral("\"to\" or \"downto\" expected"));
        ++i_;
        s->limit = expression();
        expectWord("do");
        s->body = single();
        return s;
    }

    // case E of labels: S; ... [else S...] end
    std::unique_ptr<ScriptStatement> caseStatement() {
        auto s = make(ScriptStatement::Kind::Case);
        ++i_;
        s->value = expression();
        expectWord("of");
        while (!isWord("end") && !isWord("else")) {
            if (isSymbol(";")) {
                ++i_;
                continue;
            }
            ScriptStatement::CaseArm arm;
            for (;;) {
                // No operator starts with "..", so in "1..5" the first expression stops there and
                // the range is seen. Labels are full expressions and are not evaluated here.
                ExprPtr from = expression();
                ExprPtr to;
                if (isSymbol("..")) {
                    ++i_;
                    to = expression();
                }
                // A single label is stored with a null second part. "1, 3..5" gives (1, null) and
                // (3, 5).
                arm.labels.emplace_back(from, to);
                if (!isSymbol(",")) break;
                ++i_;
            }
            expectSymbol(":");
            arm.body = single();
            s->arms.push_back(std::move(arm));
            if (isSymbol(";")) ++i_;
            else if (!isWord("end") && !isWord("else")) fail(QStringLiteral("\";\" expected, found \"%1\"").arg(describe()));
        }
        // The else-part runs to "end" and may hold several statements without begin and end,
        // unlike the arms.
        if (isWord("else")) {
            ++i_;
            s->elseBody = statementsUntil("end");
        }
        expectWord("end");
        return s;
    }

    // with Subject[, Subject] do S
    std::unique_ptr<ScriptStatement> withStatement() {
        auto s = make(ScriptStatement::Kind::With);
        ++i_;
        for (;;) {
            // with Memo1 do, with R.Inner do, with TfrxMasterData(Sender) do
            const std::shared_ptr<Expr> d = designator();
            if (isWord("as")) {
                // with Sender as TfrxMemoView do: the object itself
                ++i_;
                // The class is only noted. The subject is stored as a path, so "with Sender as T
                // do" and "with Sender do" give the same subject.
                noteType(ident());
            }
            // Subjects are kept as text, in the order written: R.Inner is stored as "R.Inner".
            // Calls, items and fields in double quotes have no such path and are refused.
            if (d->kind == Expr::Kind::Name) s->subjects.push_back(d->name);
            else if (d->kind == Expr::Kind::Field && !d->quotedField) s->subjects.push_back(d->name + QLatin1Char('.') + d->field);
            else fail(QStringLiteral("\"with\" takes an object or a record"));
            if (!isSymbol(",")) break;
            ++i_;
        }
        expectWord("do");
        s->body = single();
        return s;
    }

    // An assignment (designator := expression) or a call of a routine or method.
    std::unique_ptr<ScriptStatement> assignOrCall() {
        if (at().kind != Token::Kind::Ident && !castInParens()) fail(QStringLiteral("statement expected, found \"%1\"").arg(describe()));
        // Kept before the designator is read: it may run over several lines, and make() would take
        // the line where it ends.
        const int line = at().line;
        std::shared_ptr<Expr> d = designator();
        if (isSymbol(":=")) {
            ++i_;
            auto s = make(ScriptStatement::Kind::Assign);
            s->line = line;
            // What can be assigned is a name, a property path, or one of the call nodes that stand
            // for a place: a report variable, an item or field of one, or a member of an object
            // value. An ordinary call such as F(1) := 2 is refused.
            if (d->kind != Expr::Kind::Name && d->kind != Expr::Kind::Field
                && !(d->kind == Expr::Kind::Call && (isVariablesIndex(*d) || isItem(*d) || d->name == QLatin1String("@member"))))
                fail(QStringLiteral("cannot assign to \"%1\"").arg(d->name));
            s->target = d;
            s->value = expression();
            return s;
        }
        auto s = make(ScriptStatement::Kind::Call);
        s->line = line;
        // Without ":=" the designator itself is the call. A routine called without parentheses is
        // therefore a Name or Field node here, not a Call node.
        s->call = d;
        return s;
    }

    static bool isVariablesIndex(const Expr& e) { return e.name == QLatin1String("Report.Variables[]"); }
    static bool isItem(const Expr& e) { return e.name == QLatin1String("[]") || e.name == QLatin1String("."); }

    // The designator written so far as a node: a name, or an object's property path.
    static Node pathNode(const QStringList& path) {
        if (path.size() == 1) {
            auto n = makeNode(Expr::Kind::Name);
            n->name = path.first();
            return n;
        }
        auto n = makeNode(Expr::Kind::Field);
        n->name = path.first();
        // The first name is the object and the rest one joined path: Memo1.Font.Size gives name
        // Memo1 and field Font.Size.
        n->field = path.mid(1).join(QLatin1Char('.'));
        return n;
    }

    // Items and fields after an indexed designator: a[i, j], a[i][j], a[i].Name.
    // A call's arguments from its "(" to its ")", after the arguments n holds already.
    void callArguments(Expr& n) {
        expectSymbol("(");
        if (!isSymbol(")")) {
            for (;;) {
                n.args.push_back(expressionNode());
                if (!isSymbol(",")) break;
                ++i_;
            }
        }
        expectSymbol(")");
    }

    Node items(Node base) {
        // Each step wraps the tree so far in a new node, so the tree grows deeper though this loop
        // does not recurse. The depth is counted step by step and put back when the designator
        // ends.
        const int depth = depth_;
        for (;;) {
            if (isSymbol("[")) {
                ++i_;
                for (;;) {
                    // An index list is unrolled into one node per index, so a[i, j] builds the
                    // same tree as a[i][j]: the item i of a, then the item j of that.
                    auto n = makeNode(Expr::Kind::Call);
                    n->name = QStringLiteral("[]");
                    n->args.push_back(std::move(base));
                    n->args.push_back(expressionNode());
                    base = std::move(n);
                    deeper();
                    if (!isSymbol(",")) break;
                    ++i_;
                }
                expectSymbol("]");
            } else if (isSymbol(".")) {
                ++i_;
                auto n = makeNode(Expr::Kind::Call);
                n->name = QStringLiteral(".");
                n->args.push_back(std::move(base));
                auto fieldName = makeNode(Expr::Kind::Literal);
                // The field's name goes in as a literal, so it is not looked up as a variable.
                fieldName->literal = Value(ident());
                n->args.push_back(std::move(fieldName));
                base = std::move(n);
                deeper();
            } else {
                depth_ = depth;
                return base;
            }
        }
    }

    // name(.name | ."field" | [index] | (args))*
    // "(Name.Path as T)" ahead: a typecast written with "as"; the path may call a method
    // ("(Report.FindObject('M') as T)").
    bool castInParens() const {
        // Looks ahead only and never moves i_. For (Report.FindObject('M') as T), k goes from 2
        // over ".FindObject" to 4 and over "('M')" to 7, where "as" stands, with T and ")" after
        // it. For (a + b) it stops at "+" and answers false.
        if (!isSymbol("(") || at(1).kind != Token::Kind::Ident) return false;
        size_t k = 2;
        for (;;) {
            if (at(k).kind == Token::Kind::Symbol && at(k).text == QLatin1String(".") && at(k + 1).kind == Token::Kind::Ident) {
                k += 2;
            } else if (at(k).kind == Token::Kind::Symbol && at(k).text == QLatin1String("(")) {
                // The arguments, to the parenthesis that closes them.
                int open = 0;
                do {
                    // Needed for the loop to end: at() repeats the End token without limit, so an
                    // unclosed "(" would otherwise never bring open back to 0.
                    if (at(k).kind == Token::Kind::End) return false;
                    if (at(k).kind == Token::Kind::Symbol && at(k).text == QLatin1String("(")) ++open;
                    else if (at(k).kind == Token::Kind::Symbol && at(k).text == QLatin1String(")")) --open;
                    ++k;
                } while (open > 0);
            } else {
                break;
            }
        }
        return isWord("as", k) && at(k + 1).kind == Token::Kind::Ident && at(k + 2).kind == Token::Kind::Symbol
               && at(k + 2).text == QLatin1String(")");
    }

    // A path indexed as a line of an object's text (Memo[0], Lines[0], Memo.Strings[0],
    // Lines.Strings[0]) ends in "Lines", the property of the text's lines; the first fixed
    // elements of the path (the object's name) stay as they are.
    static void linesPath(QStringList& path, qsizetype fixed) {
        const auto is = [](const QString& s, const char* name) { return s.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
        // Other last names, "Lines" itself among them, need no change. The length test keeps an
        // object that is itself called Memo from being renamed.
        if (path.size() <= fixed || !(is(path.last(), "Memo") || is(path.last(), "Strings"))) return;
        // Asked before the last name is overwritten on the next line.
        const bool strings = is(path.last(), "Strings");
        path.last() = QStringLiteral("Lines");
        // Memo1.Memo.Strings[0] has become Memo1.Memo.Lines here and loses the middle name, giving
        // Memo1.Lines. The length test makes sure the name removed is not one of the fixed ones.
        if (strings && path.size() > fixed + 1 && (is(path[path.size() - 2], "Memo") || is(path[path.size() - 2], "Lines")))
            path.removeAt(path.size() - 2);
    }

    // Members after the object a value gives (a typecast of a call: TfrxMemoView(Report.FindObject
    // ('M')).Memo.Text): a property path ("@member": the value, the path), a method of it
    // ("@call": the value, the path, the arguments), then items and fields of what they give.
    Node objectMembers(Node base) {
        // Without a member, the value may still be indexed; items() gives it back unchanged when
        // nothing follows.
        if (!isSymbol(".")) return items(std::move(base));
        QStringList path;
        while (isSymbol(".") && at(1).kind == Token::Kind::Ident) {
            ++i_;
            path << ident();
        }
        if (path.isEmpty()) fail(QStringLiteral("a member name is expected after \".\""));
        auto n = makeNode(Expr::Kind::Call);
        const bool isCall = isSymbol("(");
        // TfrxMemoView(...).Memo[0] and .Lines[0]: a line of the object's text.
        if (!isCall && isSymbol("[")) linesPath(path, 0);
        n->name = isCall ? QStringLiteral("@call") : QStringLiteral("@member");
        n->args.push_back(std::move(base));
        auto member = makeNode(Expr::Kind::Literal);
        member->literal = Value(path.join(QLatin1Char('.')));
        n->args.push_back(std::move(member));
        if (isCall) callArguments(*n);
        return items(std::move(n));
    }

    // Reads whatever names a place, an object or a call, starting with a cast if there is one. A
    // cast of a name or path disappears from the tree and only its class is noted; one of a call
    // goes on through objectMembers, as the object is known only when the call runs.
    std::shared_ptr<Expr> designator() {
        if (castInParens()) {
            // (Sender as TfrxMemoView).Memo.Text: as TfrxMemoView(Sender).Memo.Text
            ++i_;
            const Nest nest(*this);
            std::shared_ptr<Expr> inner = designator();
            expectWord("as");
            const QString typeName = ident();
            noteType(typeName);
            expectSymbol(")");
            if (inner->kind == Expr::Kind::Call) {
                // (Report.FindObject('M') as TfrxMemoView).Text: the object the call gives, when
                // it is one of the class.
                auto cast = makeNode(Expr::Kind::Call);
                // The class stays in the tree in this form, whereas Class(call) below keeps only
                // the object the call gives.
                cast->name = QStringLiteral("as");
                cast->args.push_back(std::make_unique<Expr>(std::move(*inner)));
                auto type = makeNode(Expr::Kind::Literal);
                type->literal = Value(typeName);
                cast->args.push_back(std::move(type));
                return std::shared_ptr<Expr>(objectMembers(std::move(cast)).release());
            }
            // A cast with nothing after it is just the object it was written around.
            if (!isSymbol(".")) return inner;
            if (inner->kind != Expr::Kind::Name && (inner->kind != Expr::Kind::Field || inner->quotedField))
                fail(QStringLiteral("\"as\" casts an object or a property of one"));
            // The path is taken apart again so that the members after the cast join it:
            // (Memo1.Fill as T).BackColor goes on from Memo1, Fill. A "." follows here, so the
            // path grows past one name and the token position passed is not used for an aggregate.
            return designatorRest(inner->kind == Expr::Kind::Name ? QStringList{inner->name} : QStringList{inner->name} + inner->field.split(QLatin1Char('.')), i_);
        }
        const size_t firstToken = i_;
        const QString first = ident();
        QStringList path{first};
        // Without "(" the name of a class is an ordinary first name.
        if (isScriptClass(first) && isSymbol("(")) {
            // A typecast: TfrxMemoView(Sender) is the object itself, and
            // TfrxBrushFill(Memo1.Fill).BackColor the property path it goes on with.
            ++i_;
            noteType(first);
            const Nest nest(*this);   // a cast of a cast of ...
            std::shared_ptr<Expr> inner = designator();
            expectSymbol(")");
            if (inner->kind == Expr::Kind::Name) path = QStringList{inner->name};
            else if (inner->kind == Expr::Kind::Field && !inner->quotedField) path = QStringList{inner->name} + inner->field.split(QLatin1Char('.'));
            // The object a method gives (TfrxBand(Report.FindObject('Band1'))), as a value, and
            // its members (TfrxMemoView(Report.FindObject('M')).Memo.Text).
            else if (inner->kind == Expr::Kind::Call)
                return std::shared_ptr<Expr>(objectMembers(std::make_unique<Expr>(std::move(*inner))).release());
            else fail(QStringLiteral("\"%1(...)\" casts an object or a property of one").arg(first));
            if (!isSymbol(".")) return inner;
        }
        return designatorRest(path, firstToken);
    }

    // The designator after its first name (or cast): .name, ."field", [index], (args).
    std::shared_ptr<Expr> designatorRest(QStringList path, size_t firstToken) {
        // Collects names until something other than "." follows, then decides by that token: an
        // index, a call, or the end of the path.
        for (;;) {
            if (isSymbol(".")) {
                ++i_;
                if (at().kind == Token::Kind::String || at().kind == Token::Kind::QuotedName) {
                    // DS."FIELD"
                    auto n = makeNode(Expr::Kind::Field);
                    // All names before the quoted one form the dataset's name, dots included. The
                    // quoted field ends the designator, and quotedField keeps it from being taken
                    // for a property path.
                    n->name = path.join(QLatin1Char('.'));
                    n->field = t_[i_++].text;
                    n->quotedField = true;
                    return n;
                }
                path << ident();
                continue;
            }
            if (isSymbol("[")) {
                // Report.Variables['name'] (also Report.Variables.Variables['name'])
                const QString last = path.last();
                if (path.first().compare(QLatin1String("Report"), Qt::CaseInsensitive) != 0
                    || last.compare(QLatin1String("Variables"), Qt::CaseInsensitive) != 0) {
                    // An array or text item, or a line of a memo (Memo1.Lines[0], Memo1.Memo[0]).
                    if (path.size() > 1) linesPath(path, 1);
                    // The "[" is still unread; items() starts with it. The path before it becomes
                    // the innermost node.
                    Node n = items(pathNode(path));
                    return std::shared_ptr<Expr>(n.release());
                }
                ++i_;
                auto n = makeNode(Expr::Kind::Call);
                // This fixed name is what isVariablesIndex() looks for, which makes the node
                // assignable.
                n->name = QStringLiteral("Report.Variables[]");
                n->args.push_back(expressionNode());
                expectSymbol("]");
                return n;
            }
            break;
        }
        if (isSymbol("(")) {
            auto n = makeNode(Expr::Kind::Call);
            n->name = path.join(QLatin1Char('.'));
            callArguments(*n);
            // Only a bare name can be an aggregate. The arguments are read first as an ordinary
            // call, which moves i_ past the ")" and lets aggregate() find where the call ends; if
            // it is an aggregate, the node built here is dropped.
            if (path.size() == 1)
                if (Node a = aggregate(firstToken)) return std::shared_ptr<Expr>(a.release());
            // Methods are listed once each by their full path, such as Engine.ShowBand.
            if (path.size() > 1 && !prog_->methodNames.contains(n->name, Qt::CaseInsensitive)) prog_->methodNames << n->name;
            // Report.FindObject('M').Memo.Text: a member of the object the call finds.
            if (isSymbol(".") && path.last().compare(QLatin1String("FindObject"), Qt::CaseInsensitive) == 0)
                return std::shared_ptr<Expr>(objectMembers(std::move(n)).release());
            // Q.FieldByName('F').AsString: a member of what the call gives.
            if (isSymbol(".") || isSymbol("[")) return std::shared_ptr<Expr>(items(std::move(n)).release());
            return n;
        }
        return pathNode(path);
    }

    // SUM(<DS."F">, Band) and the other aggregates, read from the call's text by the memo
    // expressions' own parser (the same node a memo holds); nullptr for any other call, and for
    // MIN and MAX of two values, and for a routine of the script by that name declared before.
    Node aggregate(size_t firstToken) {
        const QString& name = t_[firstToken].text;
        // The script's own routine wins over the aggregate of the same name. The second test
        // covers the routine being read, which is not in the table yet.
        if (prog_->routines.contains(name.toUpper()) || name.compare(routineName_, Qt::CaseInsensitive) == 0) return nullptr;
        if (std::none_of(aggregateFunctions().begin(), aggregateFunctions().end(),
                         [&name](const AggregateFunction& a) { return name.compare(QLatin1String(a.name), Qt::CaseInsensitive) == 0; }))
            return nullptr;
        // From the start of the name to the end of the ")" just read, which is the token before
        // i_. This is the script's own text, so the other parser sees the call as it was written.
        const QString source = text_.mid(t_[firstToken].pos, t_[i_ - 1].end - t_[firstToken].pos);
        ExprPtr parsed;
        try {
            parsed = parseExpression(source);
        } catch (const Exception& ex) {
            fail(ex.Message());
        }
        // A name that can be an aggregate may still give another node, as MIN(a, b) does; the
        // caller then keeps the ordinary call it has built.
        if (parsed->kind != Expr::Kind::Aggregate) return nullptr;
        // The parsed tree is ours alone: its root moves into the statement.
        return std::make_unique<Expr>(std::move(const_cast<Expr&>(*parsed)));
    }

    // Turns the single owner of the tree into a shared, read-only one for the statements to keep.
    ExprPtr expression() { return ExprPtr(expressionNode().release()); }

    // The loosest level: comparisons, "is" and "as", taken from left to right. As in Pascal, "and"
    // and "or" bind tighter: a > 0 and b > 0 reads as (a > (0 and b)) > 0, so scripts put each
    // comparison in parentheses.
    Node expressionNode() {
        // "a is T is U ...": each test takes the one before as its operand, a level deeper.
        const int depth = depth_;
        Node l = simple();
        for (;;) {
            BinaryOp op;
            if (isSymbol("<>")) op = BinaryOp::Ne;
            else if (isSymbol("<=")) op = BinaryOp::Le;
            else if (isSymbol(">=")) op = BinaryOp::Ge;
            else if (isSymbol("=")) op = BinaryOp::Eq;
            else if (isSymbol("<")) op = BinaryOp::Lt;
            else if (isSymbol(">")) op = BinaryOp::Gt;
            else if (isWord("is") || isWord("as")) {
                // Sender is TfrxMemoView; Sender as TfrxMemoView (the object, when it is one)
                Node n = makeNode(Expr::Kind::Call);
                n->name = isWord("is") ? QStringLiteral("is") : QStringLiteral("as");
                ++i_;
                n->args.push_back(std::move(l));
                Node type = makeNode(Expr::Kind::Literal);
                type->literal = Value(ident());
                noteType(type->literal.toString());
                n->args.push_back(std::move(type));
                l = std::move(n);
                // The loop does not recurse but the tree deepens with each test, so the level is
                // counted here and put back when the expression ends.
                deeper();
                continue;
            } else {
                depth_ = depth;
                return l;
            }
            ++i_;
            l = binary(op, std::move(l), simple());
        }
    }
    // Sums, with "or" and "xor" at the same level. The operand read so far becomes the left side
    // of the next operator: 10 - 3 - 2 is (10 - 3) - 2 = 5.
    Node simple() {
        Node l = term();
        for (;;) {
            BinaryOp op;
            if (isSymbol("+")) op = BinaryOp::Add;
            else if (isSymbol("-")) op = BinaryOp::Sub;
            else if (isWord("or")) op = BinaryOp::Or;
            else if (isWord("xor")) op = BinaryOp::Xor;
            else
                return l;
            ++i_;
            l = binary(op, std::move(l), term());
        }
    }
    // Products, with "and" and the shifts at the same level: 2 + 3 * 4 reads 2 in its own term and
    // 3 * 4 in the next, giving 14.
    Node term() {
        Node l = factor();
        for (;;) {
            BinaryOp op;
            if (isSymbol("*")) op = BinaryOp::Mul;
            else if (isSymbol("/")) op = BinaryOp::Div;
            else if (isWord("div")) op = BinaryOp::IntDiv;
            else if (isWord("mod")) op = BinaryOp::Mod;
            else if (isWord("and")) op = BinaryOp::And;
            else if (isWord("shl")) op = BinaryOp::Shl;
            else if (isWord("shr")) op = BinaryOp::Shr;
            else
                return l;
            ++i_;
            l = binary(op, std::move(l), factor());
        }
    }
    Node binary(BinaryOp op, Node l, Node r) {
        // The one place where operators are counted, for all three levels above.
        chained();
        Node n = makeNode(Expr::Kind::Binary);
        n->binary = op;
        n->args.push_back(std::move(l));
        n->args.push_back(std::move(r));
        return n;
    }
    Node unary(UnaryOp op) {
        ++i_;
        Node n = makeNode(Expr::Kind::Unary);
        n->unary = op;
        // The operand is a single factor, so a sign or "not" binds tighter than any binary
        // operator: "not a and b" is (not a) and b, and "2 * -3" needs no parentheses.
        n->args.push_back(factor());
        return n;
    }

    Node factor() {
        // Parentheses, signs, list items and call arguments all come back through here, so this
        // one level bounds the recursion of expressions.
        const Nest nest(*this);
        // A reference into the token list, which is not changed while parsing, so t still names
        // the first token after i_ has moved on.
        const Token& t = at();
        switch (t.kind) {
        case Token::Kind::Number: {
            Node n = makeNode(Expr::Kind::Literal);
            n->literal = t.number;
            ++i_;
            return n;
        }
        case Token::Kind::String: {
            Node n = makeNode(Expr::Kind::Literal);
            n->literal = Value(t.text);
            ++i_;
            return n;
        }
        case Token::Kind::Bracketed: {
            // Parsed by the expression layer itself: <DS."F">, <Variable>, <Page#>.
            ++i_;
            ExprPtr e;
            try {
                // The lexer took the angle brackets off and they are put back, because they are
                // what marks a reference for that parser.
                e = parseExpression(QLatin1Char('<') + t.text + QLatin1Char('>'));
            } catch (const Exception& ex) {
                fail(ex.Message());
            }
            // A reference has no operands: its node is copied field by field.
            Node n = makeNode(e->kind);
            n->name = e->name;
            n->field = e->field;
            n->bracketed = e->bracketed;
            n->quotedField = e->quotedField;
            n->literal = e->literal;
            if (!e->args.empty()) fail(QStringLiteral("\"<%1>\" is not a data reference").arg(t.text));
            return n;
        }
        case Token::Kind::Symbol:
            // Must come before the plain parenthesis. That branch would read the cast as an
            // expression and leave the ".Memo.Text" after it unread.
            if (castInParens()) {
                std::shared_ptr<Expr> d = designator();
                return std::make_unique<Expr>(std::move(*d));
            }
            if (t.text == QLatin1String("(")) {
                ++i_;
                Node e = expressionNode();
                expectSymbol(")");
                return e;
            }
            if (t.text == QLatin1String("@")) {
                // @ButtonClick: a routine by its name, as an event property takes it.
                ++i_;
                Node n = makeNode(Expr::Kind::Literal);
                // The routine's name becomes a text value; whether such a routine exists is not
                // checked here.
                n->literal = Value(ident());
                return n;
            }
            if (t.text == QLatin1String("-")) return unary(UnaryOp::Neg);
            if (t.text == QLatin1String("+")) return unary(UnaryOp::Plus);
            if (t.text == QLatin1String("[")) {
                ++i_;
                // Items are separated by commas, and "[]" gives a list without any.
                Node n = makeNode(Expr::Kind::List);
                while (!isSymbol("]")) {
                    n->args.push_back(expressionNode());
                    if (!isSymbol(",")) break;
                    ++i_;
                }
                expectSymbol("]");
                return n;
            }
            break;
        case Token::Kind::Ident: {
            if (isWord("not")) return unary(UnaryOp::Not);
            // A reserved word cannot be an operand: "x := end" leaves the switch and is reported
            // as a missing operand, not read as a variable called end.
            if (isReserved(t.text)) break;
            for (const auto& [word, value] : {std::pair{"True", Value(true)}, std::pair{"False", Value(false)}, std::pair{"Null", Value()},
                                              std::pair{"nil", Value()}}) {
                if (isWord(word)) {
                    // These words are values before any name is looked up, so a variable called
                    // True cannot be read. Null and nil give the same empty value.
                    ++i_;
                    Node n = makeNode(Expr::Kind::Literal);
                    n->literal = value;
                    return n;
                }
            }
            std::shared_ptr<Expr> d = designator();
            return std::make_unique<Expr>(std::move(*d));
        }
        case Token::Kind::End:
        case Token::Kind::QuotedName: break;
        }
        // Reached by each break above: a symbol that starts no operand, a reserved word, a field
        // name without its dataset, or the end of the script.
        fail(QStringLiteral("operand expected, found \"%1\"").arg(describe()));
    }

    std::vector<Token> t_;
    const QString& text_;
    size_t i_ = 0;
    // One count for statements, expressions, types and nested routines together, so that mixing
    // them does not get round the bound.
    int depth_ = 0;
    int operators_ = 0;   // in the statement being read
    int typeDepth_ = 0;                 // of the value typeValue returned last
    QHash<QString, int> typeDepths_;    // of each declared type, by its name in capitals
    ScriptProgram* prog_ = nullptr;
    // Read by aggregate() and empty while the main block is being read.
    QString routineName_;   // the routine being read
};

}  // namespace

// The whole text is cut into tokens before parsing starts, so a string or comment left open near
// the end is reported ahead of a syntax error nearer the top. Throws EScriptError and returns no
// partial program. The result does not keep the text by reference through the lexer or parser,
// which both end here.
std::shared_ptr<const ScriptProgram> parseScript(const QString& text) {
    Lexer lexer(text);
    Parser parser(lexer.tokens(), text);
    return parser.program();
}

}  // namespace rpt
