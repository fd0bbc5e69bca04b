// Recursive-descent parser of memo expressions.
#include "Expr.h"
#include "budget/StackRoom.h"

namespace rpt {

// Turns the text of a memo expression into a tree of Expr nodes. parseExpression runs a Parser
// whose methods descend from the loosest operators to the tightest (relation, simple, term,
// factor), share the position p_ and build the tree as they return; it then fills in the root's
// text and step counts. The first error ends the parse with an exception. The table of aggregates
// serves both ways: call() recognises names by it and aggregateCall writes them. Destruction and
// collectAggregates use a list of pending nodes instead of recursion, since a long operator chain
// makes a deep tree.
const std::vector<AggregateFunction>& aggregateFunctions() {
    static const std::vector<AggregateFunction> functions{
        {"SUM", AggregateKind::Sum, "(Expression[, Band[, Flags]])"},
        {"COUNT", AggregateKind::Count, "(Band[, Flags])"},
        {"AVG", AggregateKind::Avg, "(Expression[, Band[, Flags]])"},
        {"MIN", AggregateKind::Min, "(Expression[, Band[, Flags]])"},
        {"MAX", AggregateKind::Max, "(Expression[, Band[, Flags]])"},
    };
    return functions;
}

// COUNT drops the expression. Flags without a band are dropped because call() takes only a bare
// name in the band's place: SUM(x,2) would be refused, so expression x, no band and flags 2 give
// SUM(x).
QString aggregateCall(AggregateKind kind, const QString& expression, const QString& band, int flags) {
    QString name;
    for (const AggregateFunction& a : aggregateFunctions())
        if (a.kind == kind)
            name = QString::fromLatin1(a.name);
    QStringList args;
    if (kind != AggregateKind::Count)
        args << expression;
    if (!band.isEmpty()) {
        args << band;
        if (flags != 0)
            args << QString::number(flags);
    }
    return name + u'(' + args.join(u',') + u')';
}

QString aggregateKey(const Expr& call) {
    QString key;
    key.reserve(call.source.size());
    // Holds the quote character that is open, null outside quotes. Only the same character closes
    // it, so an apostrophe inside double quotes is copied as it stands; a doubled quote closes and
    // reopens at once, which leaves the text unchanged.
    QChar quote;
    for (const QChar c : call.source) {
        if (!quote.isNull()) {
            key += c;
            if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
            key += c;
        } else if (!c.isSpace()) {
            key += c.toUpper();
        }
    }
    return key;
}

namespace {

using Node = std::unique_ptr<Expr>;

bool isIdentStart(QChar c) { return c.isLetter() || c == u'_'; }
bool isIdentChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

Node makeNode(Expr::Kind kind) {
    auto n = std::make_unique<Expr>();
    n->kind = kind;
    return n;
}

class Parser {
public:
    explicit Parser(const QString& text) : s_(text) {}

    // Blanks may follow the expression, but other leftovers are an error: "a b" fails at b instead
    // of being read as a.
    Node parse() {
        Node e = relation();
        skipBlanks();
        if (p_ < s_.size())
            fail(QStringLiteral("unexpected \"%1\"").arg(s_.mid(p_, 10)));
        return e;
    }

private:
    [[noreturn]] void fail(const QString& what) const {
        // One arg() call: the expression text may hold "%2" of its own ("#n%2,2f").
        throw EExpressionError(QStringLiteral("Expression \"%1\": %2 at position %3")
                                   .arg(excerpt(s_), what, QString::number(p_ + 1)));
    }

    void skipBlanks() {
        while (p_ < s_.size() && s_[p_].isSpace())
            ++p_;
    }
    // Past the end this gives a null character, which is neither a digit nor a symbol, so callers
    // can look ahead without checking the length.
    QChar peek(qsizetype ahead = 0) const { return p_ + ahead < s_.size() ? s_[p_ + ahead] : QChar(); }

    // A keyword operator (div, mod, and, ...) at the current position, not followed by more of a name.
    bool keyword(const char* word) {
        const QLatin1String w(word);
        if (s_.mid(p_, w.size()).compare(w, Qt::CaseInsensitive) != 0)
            return false;
        // Without this test "a order" would be read as a, the operator or, and a name "der".
        if (p_ + w.size() < s_.size() && isIdentChar(s_[p_ + w.size()]))
            return false;
        p_ += w.size();
        return true;
    }
    // Matches a mere prefix of what follows, so callers must try longer symbols first. p_ moves
    // only on a match.
    bool symbol(const char* sym) {
        const QLatin1String w(sym);
        if (s_.mid(p_, w.size()) != w)
            return false;
        p_ += w.size();
        return true;
    }
    void expect(QChar c) {
        skipBlanks();
        if (peek() != c)
            fail(QStringLiteral("\"%1\" expected").arg(c));
        ++p_;
    }

    // The evaluator relies on this order: it walks a chain down args[0] and evaluates args[1] as
    // the right operand.
    static Node binary(BinaryOp op, Node l, Node r) {
        Node n = makeNode(Expr::Kind::Binary);
        n->binary = op;
        n->args.push_back(std::move(l));
        n->args.push_back(std::move(r));
        return n;
    }

    // Operands nest (parentheses, lists, calls, unary operators); the bound keeps a stored text
    // from exhausting the stack of the parser or the evaluator. An operator chain (a+b+c) grows
    // the tree to the left only, which the evaluator and the tree's destruction walk without
    // recursion: it does not nest, but its length is bounded so that a huge text cannot fill
    // memory with nodes.
    void deeper() {
        if (nestsTooDeep(++depth_, kMaxExpressionDepth))
            fail(QStringLiteral("nested more than %1 levels deep").arg(kMaxExpressionDepth));
    }
    // One count serves all three operator levels: a+b*c>d counts three. It is not lowered again,
    // so it bounds the whole text and not one chain.
    void chained() {
        if (++operators_ > kMaxExpressionOperators)
            fail(QStringLiteral("more than %1 operators").arg(kMaxExpressionOperators));
    }
    // Ties the depth to the lifetime of one factor() call, whichever way that call returns. If
    // deeper() throws, the destructor does not run and depth_ stays raised, which has no effect
    // because the exception ends the parse.
    struct Nest {
        Parser& p;
        explicit Nest(Parser& parser) : p(parser) { p.deeper(); }
        ~Nest() { --p.depth_; }
    };

    // The loop makes the tree so far the left operand of the next operator, so a=b=c becomes
    // (a=b)=c. The loops in simple() and term() work the same way.
    Node relation() {
        Node l = simple();
        for (;;) {
            skipBlanks();
            BinaryOp op;
            // Two-character symbols are tried first: if "<" came before "<>", a<>b would leave ">"
            // where an operand is expected.
            if (symbol("<>")) op = BinaryOp::Ne;
            else if (symbol("<=")) op = BinaryOp::Le;
            else if (symbol(">=")) op = BinaryOp::Ge;
            else if (symbol("=")) op = BinaryOp::Eq;
            else if (symbol("<")) op = BinaryOp::Lt;
            else if (symbol(">")) op = BinaryOp::Gt;
            else
                return l;
            chained();
            l = binary(op, std::move(l), simple());
        }
    }

    // Since or stands level with + here, it binds tighter than a comparison: a or b > c compares
    // (a or b) with c.
    Node simple() {
        Node l = term();
        for (;;) {
            skipBlanks();
            BinaryOp op;
            if (symbol("+")) op = BinaryOp::Add;
            else if (symbol("-")) op = BinaryOp::Sub;
            else if (keyword("or")) op = BinaryOp::Or;
            else if (keyword("xor")) op = BinaryOp::Xor;
            else
                return l;
            chained();
            l = binary(op, std::move(l), term());
        }
    }

    // Here and binds like *, so a = 1 and b = 2 is read as (a = (1 and b)) = 2. Conditions joined
    // by and need parentheses around each comparison.
    Node term() {
        Node l = factor();
        for (;;) {
            skipBlanks();
            BinaryOp op;
            if (symbol("*")) op = BinaryOp::Mul;
            else if (symbol("/")) op = BinaryOp::Div;
            else if (keyword("div")) op = BinaryOp::IntDiv;
            else if (keyword("mod")) op = BinaryOp::Mod;
            else if (keyword("and")) op = BinaryOp::And;
            else if (keyword("shl")) op = BinaryOp::Shl;
            else if (keyword("shr")) op = BinaryOp::Shr;
            else
                return l;
            chained();
            l = binary(op, std::move(l), factor());
        }
    }

    // Takes a single factor, so the operator binds tighter than the binary ones: -a*b is (-a)*b,
    // and not a = b is (not a) = b. Operators in a row nest: - - a enters factor() three times and
    // counts three levels.
    Node unary(UnaryOp op) {
        Node n = makeNode(Expr::Kind::Unary);
        n->unary = op;
        n->args.push_back(factor());
        return n;
    }

    // Chooses the kind of operand by its first character. Parentheses, lists and call arguments go
    // back to relation(), and each such round passes through here, which is why the nesting is
    // counted in this one place.
    Node factor() {
        const Nest nest(*this);
        skipBlanks();
        if (p_ >= s_.size())
            fail(QStringLiteral("operand expected"));
        const QChar c = s_[p_];
        // Must come before the test for a name, which would take "not" as an identifier. A name
        // such as "notes" is not matched here and reaches identifier() whole.
        if (keyword("not"))
            return unary(UnaryOp::Not);
        if (c == u'-') { ++p_; return unary(UnaryOp::Neg); }
        if (c == u'+') { ++p_; return unary(UnaryOp::Plus); }
        if (c == u'(') {
            ++p_;
            // The parentheses leave no node of their own; the grouping lives on in the shape of
            // the tree.
            Node e = relation();
            expect(u')');
            return e;
        }
        if (c == u'[') {
            ++p_;
            Node n = makeNode(Expr::Kind::List);
            skipBlanks();
            // The empty list is settled here because relation() insists on an operand. For the
            // same reason [a,] fails at the closing bracket.
            if (peek() == u']') {
                ++p_;
                return n;
            }
            for (;;) {
                n->args.push_back(relation());
                skipBlanks();
                if (peek() == u',') { ++p_; continue; }
                expect(u']');
                return n;
            }
        }
        if (c == u'\'' || c == u'#')
            return stringLiteral();
        if (c.isDigit() || c == u'$')
            return number();
        if (c == u'<')
            return bracketedReference();
        if (isIdentStart(c))
            return identifier();
        fail(QStringLiteral("unexpected \"%1\"").arg(c));
    }

    // Joins quoted pieces and character codes that touch into one literal: 'a'#13'b' is a text of
    // three characters. A blank ends the literal, so the second piece of 'a' 'b' is left over and
    // the parse fails on it.
    Node stringLiteral() {
        QString out;
        for (;;) {
            if (peek() == u'\'') {
                ++p_;
                for (;;) {
                    if (p_ >= s_.size())
                        fail(QStringLiteral("unterminated string"));
                    if (s_[p_] == u'\'') {
                        // A doubled quote stands for one quote and does not end the piece: '''' is
                        // a text of a single quote.
                        if (peek(1) == u'\'') {
                            out += u'\'';
                            p_ += 2;
                            continue;
                        }
                        ++p_;
                        break;
                    }
                    out += s_[p_++];
                }
            } else if (peek() == u'#') {
                ++p_;
                const qsizetype start = p_;
                while (peek().isDigit())
                    ++p_;
                if (start == p_)
                    fail(QStringLiteral("character code expected"));
                out += QChar(char16_t(s_.mid(start, p_ - start).toUInt()));
            } else {
                break;
            }
        }
        Node n = makeNode(Expr::Kind::Literal);
        n->literal = Value(out);
        return n;
    }

    Node number() {
        Node n = makeNode(Expr::Kind::Literal);
        const qsizetype start = p_;
        if (s_[p_] == u'$') {
            ++p_;
            while (p_ < s_.size() && isxdigit(s_[p_].toLatin1()))
                ++p_;
            bool ok = false;
            const qlonglong v = s_.mid(start + 1, p_ - start - 1).toLongLong(&ok, 16);
            // Fails when no digit follows the $ and when the value does not fit a signed 64-bit
            // integer; $FF gives 255.
            if (!ok)
                fail(QStringLiteral("hexadecimal number expected"));
            n->literal = Value(int64_t(v));
            return n;
        }
        while (peek().isDigit())
            ++p_;
        bool real = false;
        // The dot belongs to the number only when a digit follows it; otherwise it stays unread.
        if (peek() == u'.' && peek(1).isDigit()) {
            real = true;
            ++p_;
            while (peek().isDigit())
                ++p_;
        }
        // An e is an exponent only with a digit after it or after its sign. The two characters
        // skipped below are therefore the e and either the sign (1e+5) or the first digit (1e5).
        if ((peek() == u'e' || peek() == u'E')
            && (peek(1).isDigit() || ((peek(1) == u'+' || peek(1) == u'-') && peek(2).isDigit()))) {
            real = true;
            p_ += 2;
            while (peek().isDigit())
                ++p_;
        }
        const QString text = s_.mid(start, p_ - start);
        bool ok = false;
        // A whole number too large for 64 bits falls through to the double below:
        // 9223372036854775808 becomes about 9.22e18. A number with a fraction or exponent is a
        // double even when its value is whole, such as 1e3.
        if (!real) {
            const qlonglong v = text.toLongLong(&ok);
            if (ok) {
                n->literal = Value(int64_t(v));
                return n;
            }
        }
        n->literal = Value(text.toDouble(&ok));
        return n;
    }

    // <DS."F">, <DS.F>, <Name>, <Page#>: up to the ">" outside double quotes. A call in angle
    // brackets (<SUM(<DS."F">, Band)>) is read as the call, up to the ">" after it.
    Node bracketedReference() {
        // Tried first because a call may hold references of its own: in <SUM(<DS.F>, B)> the first
        // ">" closes the inner one.
        if (Node call = bracketedCall())
            return call;
        const qsizetype start = ++p_;
        bool quoted = false;
        while (p_ < s_.size() && (quoted || s_[p_] != u'>')) {
            if (s_[p_] == u'"')
                quoted = !quoted;
            ++p_;
        }
        if (p_ >= s_.size())
            fail(QStringLiteral("\">\" expected"));
        const QString inner = s_.mid(start, p_ - start).trimmed();
        ++p_;
        if (inner.isEmpty())
            fail(QStringLiteral("name expected"));
        Node n;
        qsizetype dot = -1;
        quoted = false;
        // The first dot outside quotes parts the dataset from the field: <DS."a.b"> has the field
        // a.b, and <A.B.C> the dataset A with the field B.C.
        for (qsizetype i = 0; i < inner.size() && dot < 0; ++i) {
            if (inner[i] == u'"')
                quoted = !quoted;
            else if (inner[i] == u'.' && !quoted)
                dot = i;
        }
        // A dot in first place leaves no dataset name, so the whole text is then kept as a plain
        // name.
        if (dot > 0) {
            n = makeNode(Expr::Kind::Field);
            n->name = inner.left(dot).trimmed();
            const QString field = inner.mid(dot + 1).trimmed();
            n->field = unquoteField(field);
            // unquoteField shortens the text only when it removes quotes, so a difference in
            // length shows that they were there.
            n->quotedField = n->field.size() != field.size();
        } else {
            n = makeNode(Expr::Kind::Name);
            n->name = inner;
        }
        // Makes the evaluator prefer a system variable to a report variable of the same name, and
        // keeps call() from taking the reference for a band.
        n->bracketed = true;
        return n;
    }

    // Looks ahead with i and moves p_ only once a name followed by "(" is found, so after nullptr
    // the caller reads on from the same "<". Just the call may stand in the brackets: <SUM(x)+1>
    // fails because ">" is expected after the call.
    Node bracketedCall() {
        qsizetype i = p_ + 1;
        while (i < s_.size() && s_[i].isSpace())
            ++i;
        if (i >= s_.size() || !isIdentStart(s_[i]))
            return nullptr;
        while (i < s_.size() && isIdentChar(s_[i]))
            ++i;
        while (i < s_.size() && s_[i].isSpace())
            ++i;
        if (i >= s_.size() || s_[i] != u'(')
            return nullptr;
        ++p_;
        skipBlanks();
        Node n = identifier();
        skipBlanks();
        expect(u'>');
        return n;
    }

    static QString unquoteField(const QString& f) {
        // The length test keeps a lone quote from counting as both the opening and the closing
        // one.
        if (f.size() >= 2 && f.startsWith(u'"') && f.endsWith(u'"'))
            return f.mid(1, f.size() - 2);
        return f;
    }

    QString name() {
        const qsizetype start = p_;
        while (p_ < s_.size() && isIdentChar(s_[p_]))
            ++p_;
        // System variables end in "#" (Page#); "#13" after a name is not part of it.
        if (peek() == u'#' && !peek(1).isDigit())
            ++p_;
        return s_.mid(start, p_ - start);
    }

    // Reads a name and decides by what follows, blanks aside: "(" makes a call, "." a field,
    // anything else a constant or a plain name.
    Node identifier() {
        const qsizetype start = p_;
        const QString id = name();
        const qsizetype afterName = p_;
        skipBlanks();
        if (peek() == u'(') {
            ++p_;
            std::vector<Node> args;
            skipBlanks();
            if (peek() == u')') {
                ++p_;
            } else {
                for (;;) {
                    args.push_back(relation());
                    skipBlanks();
                    if (peek() == u',') { ++p_; continue; }
                    expect(u')');
                    break;
                }
            }
            // p_ now stands just after ")", so start and p_ enclose the text that an aggregate
            // keeps as its source.
            return call(id, std::move(args), start);
        }
        if (peek() == u'.') {
            ++p_;
            skipBlanks();
            Node n = makeNode(Expr::Kind::Field);
            n->name = id;
            if (peek() == u'"') {
                // This start hides the outer one and marks the first character inside the quotes.
                // The name runs to the next double quote; there is no doubling as in string
                // literals.
                const qsizetype start = ++p_;
                while (p_ < s_.size() && s_[p_] != u'"')
                    ++p_;
                if (p_ >= s_.size())
                    fail(QStringLiteral("unterminated field name"));
                n->field = s_.mid(start, p_ - start);
                ++p_;
                n->quotedField = true;
            } else if (isIdentStart(peek())) {
                n->field = name();
            } else {
                fail(QStringLiteral("field name expected"));
            }
            return n;
        }
        // Gives back the blanks skipped while looking for "(" or ".", so p_ ends right after the
        // name.
        p_ = afterName;
        // The language's constants.
        for (const auto& [word, value] : {std::pair{"True", Value(true)}, std::pair{"False", Value(false)},
                                          std::pair{"Null", Value()}}) {
            // Reached only when neither "(" nor "." follows: True.X is a field of a dataset called
            // True. <True> does not come this way and stays a name.
            if (id.compare(QLatin1String(word), Qt::CaseInsensitive) == 0) {
                Node n = makeNode(Expr::Kind::Literal);
                n->literal = value;
                return n;
            }
        }
        Node n = makeNode(Expr::Kind::Name);
        n->name = id;
        return n;
    }

    static bool isBareName(const Node& n) { return n->kind == Expr::Kind::Name && !n->bracketed; }
    // A signed number is a Unary node over a literal, so -1 is not accepted as flags.
    static bool isNumberLiteral(const Node& n) { return n->kind == Expr::Kind::Literal && n->literal.isNumber(); }

    // Builds an Aggregate node when the name is in the table and the arguments fit, otherwise a
    // Call. The name of a Call is not checked here; an unknown function is reported when the
    // expression is evaluated.
    Node call(const QString& id, std::vector<Node> args, qsizetype start) {
        for (const AggregateFunction& a : aggregateFunctions()) {
            if (id.compare(QLatin1String(a.name), Qt::CaseInsensitive) != 0)
                continue;
            // COUNT([band[, flags]]); the others take (expr[, band[, flags]]). Without a band, the
            // data band of the band the aggregate stands in (COUNT(), as a system text saves it
            // when no band was chosen). MIN and MAX with a second argument that is not a band
            // name are the two-value functions.
            const bool count = a.kind == AggregateKind::Count;
            // The band's place in args, with the flags right after it: 0 and 1 in COUNT(B,1), 1
            // and 2 in SUM(x,B,1).
            const size_t bandIndex = count ? 0 : 1;
            const bool isMinMax = a.kind == AggregateKind::Min || a.kind == AggregateKind::Max;
            // The break leads to the Call node after the loop: MAX(a,5) is a call, while MAX(a,b)
            // aggregates a over a band b. A variable as second value has to be written <b>, which
            // is not a bare name.
            if (isMinMax && args.size() >= 2 && !isBareName(args[1]))
                break;
            // The bounds on the count come first, so the later tests index args only where an
            // element exists.
            if (args.size() < bandIndex || args.size() > bandIndex + 2
                || (args.size() > bandIndex && !isBareName(args[bandIndex]))
                || (args.size() == bandIndex + 2 && !isNumberLiteral(args[bandIndex + 1])))
                fail(QStringLiteral("%1 expects %2").arg(id.toUpper(),
                     count ? QStringLiteral("([band[, flags]])") : QStringLiteral("(expression[, band[, flags]])")));
            Node n = makeNode(Expr::Kind::Aggregate);
            n->aggregate = a.kind;
            // The band moves into name and the flags into flags, which leaves args with the
            // expression alone, or empty for COUNT. AggregateAccumulator::addRow takes empty args
            // as the sign to count rows.
            n->name = args.size() > bandIndex ? args[bandIndex]->name : QString();
            n->flags = args.size() == bandIndex + 2 ? int(args[bandIndex + 1]->literal.toInt()) : 0;
            if (!count)
                n->args.push_back(std::move(args[0]));
            n->source = s_.mid(start, p_ - start);
            return n;
        }
        Node n = makeNode(Expr::Kind::Call);
        n->name = id;
        n->args = std::move(args);
        return n;
    }

    const QString& s_;
    qsizetype p_ = 0;
    int depth_ = 0;
    int operators_ = 0;
};

}  // namespace

namespace {

// The steps of the tree under e: an operator or a literal counts one, a name, a field, a call
// or an aggregate, which are looked up, four; without recursion because an operator chain is a
// deep tree. Gives its aggregates the counts of their arguments on the way.
int countSteps(Expr& e) {
    int count = 0;
    std::vector<Expr*> pending{&e};
    while (!pending.empty()) {
        Expr* n = pending.back();
        pending.pop_back();
        switch (n->kind) {
        case Expr::Kind::Name: case Expr::Kind::Field: case Expr::Kind::Call: case Expr::Kind::Aggregate: count += 4; break;
        default: ++count; break;
        }
        // Counts the argument apart for argumentSteps; its nodes are also pushed below and so
        // enter the root's total. SUM(DS.F)+1 gives 1 + 4 + 4 + 1 = 10 for the root and 4 for the
        // argument. This recursion goes one level per aggregate inside another, which the nesting
        // limit bounds.
        if (n->kind == Expr::Kind::Aggregate && !n->args.empty() && n->args[0])
            n->argumentSteps = countSteps(*n->args[0]);
        for (auto& a : n->args)
            if (a) pending.push_back(a.get());
    }
    return count;
}

}  // namespace

ExprPtr parseExpression(const QString& text) {
    // Not const until source and steps are set; callers receive it as a pointer to const.
    std::shared_ptr<Expr> e = Parser(text).parse();
    e->source = text;
    e->steps = countSteps(*e);
    return e;
}

QString excerpt(const QString& text) {
    // A text of 80 characters comes back whole, one of 81 as its first 80 and three dots.
    constexpr qsizetype kShown = 80;
    return text.size() <= kShown ? text : text.left(kShown) + QStringLiteral("...");
}

// Destroying the operands through their own destructors would take a level of stack for each
// operator of a chain. Nodes are moved to a list instead and freed one by one.
Expr::~Expr() {
    if (args.empty())
        return;
    std::vector<std::unique_ptr<Expr>> pending = std::move(args);
    while (!pending.empty()) {
        std::unique_ptr<Expr> n = std::move(pending.back());
        pending.pop_back();
        if (!n)
            continue;
        for (auto& a : n->args)
            pending.push_back(std::move(a));
        // The moved pointers are null but still elements of args; emptying it lets the destructor
        // of n return at its first test.
        n->args.clear();
    }
}

// Adds to out without clearing it. The pointers lead into the tree and hold only as long as it
// lives.
void collectAggregates(const Expr& e, std::vector<const Expr*>& out) {
    // Depth first, outer nodes before their operands, operands left to right; without recursion
    // because an operator chain is a deep tree.
    std::vector<const Expr*> pending{&e};
    while (!pending.empty()) {
        const Expr* n = pending.back();
        pending.pop_back();
        if (n->kind == Expr::Kind::Aggregate)
            out.push_back(n);
        // Pushed from last to first, so the first operand is on top and comes out next:
        // SUM(a)+SUM(b) lists SUM(a) first.
        for (auto a = n->args.rbegin(); a != n->args.rend(); ++a)
            pending.push_back(a->get());
    }
}

}  // namespace rpt
