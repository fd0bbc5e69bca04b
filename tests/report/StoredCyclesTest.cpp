// Walks over what a stored layout references: chains of child bands, report variables that read
// other variables, query parameters that read other queries, subreports, bands a script shows,
// script routines and declared types, and expressions nested in themselves. Each walk ends at a
// cycle and past its depth bound with one sentence naming the object, never with a crash; a
// chain as deep as the bound still prints.
#include "ReportTestSupport.h"
#include "RtlExceptions.h"
#include "engine/ReportEngine.h"
#include "expr/Expr.h"
#include "model/Layout.h"
#include <gtest/gtest.h>
#include <functional>

using namespace rpt;

namespace {

// Escapes <, >, & and double quotes so that any text can sit inside a double-quoted XML attribute.
// The tests need this: a variable value such as <V2> + 1 is stored as &lt;V2&gt; + 1, and without
// it the layout would not be well-formed XML.
QString attr(const QString& text) { return text.toHtmlEscaped(); }

// A report of the pages given (XML of <TfrxReportPage> elements), with a script and the
// variables given (name, value) and the XML of a data page.
QByteArray reportXml(const QString& pages, const QString& script = {}, const QList<std::pair<QString, QString>>& variables = {},
                     const QString& dataPage = {}) {
    // Stays empty when there are no variables, so the report then has no Variables element at all.
    QString vars;
    if (!variables.isEmpty()) {
        vars = QStringLiteral("<Variables>");
        // Both values go into one arg call, which fills the two markers together, so a percent
        // sequence inside a name cannot be taken for the marker of the value.
        for (const auto& [name, value] : variables) vars += QStringLiteral("<item Name=\"%1\" Value=\"%2\"/>").arg(attr(name), attr(value));
        vars += QStringLiteral("</Variables>");
    }
    // Only the script passes through arg. The variables, data page and pages are joined on
    // afterwards as plain text, so percent signs in them are left alone. An empty script is
    // replaced by the smallest valid program, an empty main block.
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\" ScriptLanguage=\"PascalScript\" "
                           "ScriptText.Text=\"%1\">")
                .arg(attr(script.isEmpty() ? QStringLiteral("begin end.") : script)) +
            vars + dataPage + pages + QStringLiteral("</TfrxReport>"))
        .toUtf8();
}

// The name and the bands are inserted unescaped: bands must already be XML, as band() returns it,
// and a name must hold no character special to XML. The page is A4 in millimetres with margins of
// 10 on each side.
QString pageXml(const QString& name, const QString& bands) {
    return QStringLiteral("<TfrxReportPage Name=\"%1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" RightMargin=\"10\" "
                          "TopMargin=\"10\" BottomMargin=\"10\">%2</TfrxReportPage>")
        .arg(name, bands);
}

// A band of the kind given (tag) holding one memo of the text given; attributes added as written.
QString band(const QString& tag, const QString& name, int top, const QString& text, const QString& attributes = {}) {
    // Markers are filled lowest number first: tag and name, then the position, then attributes and
    // text. The free text comes in with the last call, so a percent sequence in it is not filled
    // by a later one. The name is used twice, so a band Rows holds a memo RowsMemo. Only the text
    // is escaped here; attributes must be ready XML with their own quotes.
    return QStringLiteral("<%1 Name=\"%2\" Height=\"20\" Left=\"0\" Top=\"%3\" Width=\"700\" %4>"
                          "<TfrxMemoView Name=\"%2Memo\" Left=\"0\" Top=\"0\" Width=\"600\" Height=\"18\" Font.Height=\"-13\" "
                          "Font.Name=\"Arial\" Text=\"%5\"/></%1>")
        .arg(tag, name)
        .arg(top)
        .arg(attributes, attr(text));
}

// The default attribute makes the band print one row without a dataset. An argument replaces that
// default instead of adding to it, so callers that pass Child or OnBeforePrint repeat
// RowCount="1", while those that bind a dataset leave it out.
QString rows(const QString& name, int top, const QString& text, const QString& attributes = QStringLiteral("RowCount=\"1\"")) {
    return band(QStringLiteral("TfrxMasterData"), name, top, text, attributes);
}

// The memo shows the band's own name. An empty childName leaves out the Child attribute, which
// ends the chain at this band.
QString child(const QString& name, int top, const QString& childName = {}) {
    return band(QStringLiteral("TfrxChild"), name, top, name,
                childName.isEmpty() ? QString() : QStringLiteral("Child=\"%1\"").arg(childName));
}

// A master band whose child chain is `length` bands long (the last one says "last").
QByteArray childChain(int length) {
    // Rows always names C1 as its child, so length must be at least 1 for that reference to have a
    // target.
    QString bands = rows(QStringLiteral("Rows"), 0, QStringLiteral("row"), QStringLiteral("RowCount=\"1\" Child=\"C1\""));
    // Each band is placed 20 below the one before, which is the height of a band. For length 3 the
    // chain is Rows, C1, C2, C3: C1 and C2 name their successor, and C3 names none and prints
    // "last".
    for (int n = 1; n <= length; ++n)
        bands += n < length ? child(QStringLiteral("C%1").arg(n), 20 * n, QStringLiteral("C%1").arg(n + 1))
                            : band(QStringLiteral("TfrxChild"), QStringLiteral("C%1").arg(n), 20 * n, QStringLiteral("last"));
    return reportXml(pageXml(QStringLiteral("Page1"), bands));
}

// Variables V1 ... V<count>, each the next one plus 1; the last is 1. A memo shows V1.
QByteArray variableChain(int count) {
    QList<std::pair<QString, QString>> variables;
    // Each value adds 1 to the next variable, so the result counts the levels: for count 3, V3 is
    // 1, V2 is 2 and V1 is 3. In general V1 equals count, which lets a test check that the whole
    // chain was evaluated.
    for (int n = 1; n < count; ++n) variables.append({QStringLiteral("V%1").arg(n), QStringLiteral("<V%1> + 1").arg(n + 1)});
    // The constant ends the chain. With count 1 the loop above adds nothing and V1 is this
    // constant.
    variables.append({QStringLiteral("V%1").arg(count), QStringLiteral("1")});
    return reportXml(pageXml(QStringLiteral("Page1"), rows(QStringLiteral("Rows"), 0, QStringLiteral("value [V1]"))), {}, variables);
}

// Queries Q1 ... Q<count> on the data page (their parameters set by setQueryParameters); a band
// walks Q1.
QByteArray queryChain(int count) {
    QString queries;
    // The queries are written without a parameter list, so nothing links them yet. The links come
    // from the expressions that setQueryParameters stores after loading, and the same XML
    // therefore serves both for a cycle and for a straight chain.
    for (int n = 1; n <= count; ++n)
        queries += QStringLiteral("<TfrxADOQuery Name=\"Q%1\" UserName=\"Q%1\" SQL.Text=\"select :p as x\"/>").arg(n);
    const QString dataPage = QStringLiteral("<TfrxDataPage Name=\"Data\">%1</TfrxDataPage>").arg(queries);
    // Binding the band to Q1 is what opens the first query; the others are reached only through
    // parameters that read them.
    return reportXml(pageXml(QStringLiteral("Page1"), rows(QStringLiteral("Rows"), 0, QStringLiteral("[Q1.\"x\"]"),
                                                           QStringLiteral("DataSet=\"Q1\" DataSetName=\"Q1\""))),
                     {}, {}, dataPage);
}

// Queries answer with one row whose field x is the value of their parameter.
class QueryProvider : public DataProvider {
public:
    // The query itself is ignored, so no database or SQL is involved. Returning the first
    // parameter as field x makes a value travel back along a chain of queries: whatever Q2 yields
    // can be read by the expression for Q1's parameter. Without parameters x is a null QVariant.
    std::unique_ptr<ReportDataset> openQuery(const Query&, const QList<BoundParam>& params) override {
        auto ds = std::make_unique<MemoryDataset>(QList<FieldInfo>{{QStringLiteral("x"), QMetaType::Int}});
        ds->addRow({params.isEmpty() ? QVariant() : params.first().value});
        return ds;
    }
};

// Gives each query Qn of the layout the parameter p with the expression given for n.
void setQueryParameters(Layout& layout, const std::function<QString(int)>& expression) {
    // The loop variable is a copy, so the tests depend on setParams reaching the layout's query
    // through it. The number comes from the name after its first character, so Q12 calls
    // expression(12); a name without digits there would give 0.
    for (Query q : layout.queries())
        q.setParams({QueryParam{QStringLiteral("p"), QStringLiteral("ftInteger"), expression(q.name().mid(1).toInt()), QString()}});
}

// Collects only the text items, in page and item order, and skips other kinds of item. The lines
// of one item are joined by spaces and the items by line breaks, so a line break in the result
// marks the start of another item.
QString pageText(const PreparedReport& report) {
    QStringList out;
    for (const PreparedPage& p : report.pages)
        for (const PageItem& item : p.items)
            if (const auto* t = std::get_if<TextItem>(&item)) out << t->lines.join(QLatin1Char(' '));
    return out.join(QLatin1Char('\n'));
}

// Copies of what a run left behind, so that tests can look at the outcome after the layout and the
// engine are gone.
struct Prepared {
    bool ok = false;
    QStringList errors;
    QString text;
};

// Loads, adjusts, then prepares. The adjustment has to come after loading, since it edits the
// queries read from the XML, and before the engine runs, since the engine evaluates their
// parameters.
Prepared prepare(const QByteArray& xml, const std::function<void(Layout&)>& adjust = {}) {
    Layout layout;
    layout.loadFromBytes(xml);
    if (adjust) adjust(layout);
    // The layout and the provider are declared before the engine, so they are destroyed after it
    // and outlive its use of them.
    QueryProvider data;
    ReportEngine engine(layout, data);
    Prepared p;
    p.ok = engine.prepare();
    p.errors = engine.errors();
    // Taken whether or not the run succeeded, so after a failure it may hold only part of the
    // report; tests check ok before relying on it.
    p.text = pageText(engine.report());
    return p;
}

}  // namespace

// Every walk that follows a reference a layout stores ends at a cycle and past its bound with
// one sentence that names the object where it ends; before, a child band whose chain came back
// to itself and 40,000 variables each defined by the next crashed the run (stack overflow).
TEST(StoredCycles, EachWalkOverStoredReferencesEndsWithASentenceNamingTheObject) {
    // Builds a script whose procedure Show displays the band given. It takes effect only in a
    // layout where some band names Show in OnBeforePrint.
    const auto showBand = [](const QString& band) {
        return QStringLiteral("procedure Show(Sender: TfrxComponent); begin Engine.ShowBand(%1); end; begin end.").arg(band);
    };
    // The nesting is in a declared type, not in an expression or a value, so the declaration alone
    // must trigger the refusal: the main block is empty.
    QString nestedArrays = QStringLiteral("var a: ");
    for (int n = 0; n < 100'000; ++n) nestedArrays += QStringLiteral("array of ");
    nestedArrays += QStringLiteral("Integer; begin end.");
    QString nestedRecords = QStringLiteral("var r: ");
    for (int n = 0; n < 100'000; ++n) nestedRecords += QStringLiteral("record f: ");
    // Each opened record needs its own end, so the closing part is repeated as often as the
    // opening. The text is then balanced, and depth is the only reason to refuse it.
    nestedRecords += QStringLiteral("Integer") + QStringLiteral("; end").repeated(100'000) + QStringLiteral("; begin end.");
    QString groups;
    // The tops run from 1 to 3000, so the headers stay in order and all lie above the master band
    // placed at 4000. G1 is the outermost, which is why the expected message names the header one
    // past the bound.
    for (int n = 1; n <= 3000; ++n)
        groups += band(QStringLiteral("TfrxGroupHeader"), QStringLiteral("G%1").arg(n), n, QStringLiteral("g"), QStringLiteral("Condition=\"1\""));
    // One faulty layout and the sentence it must produce. The expected text is matched as a part
    // of the message, so a case can leave out what it does not fix, such as which of two bands
    // showing each other is named.
    struct Case {
        const char* name;
        QByteArray layout;
        QString expected;
        // Empty for layouts that are complete as XML; the query cases use it to link their
        // queries.
        std::function<void(Layout&)> adjust = {};
    };
    // Names that depend on a bound are computed from the engine's constant, so the cases hold for
    // any bound below the chain lengths used. Variables, queries and groups count from the start:
    // V1 is level 1, so the first one too deep is the bound plus 1. Child chains count from the
    // end: with a bound of 100, C2901 to C3000 are exactly 100 bands, so C2900 is the one named.
    // For the two queries, n % 2 + 1 turns 1 into 2 and 2 into 1, which closes the cycle.
    const Case cases[] = {
        {"a child band whose chain comes back to itself",
         reportXml(pageXml(QStringLiteral("Page1"), rows(QStringLiteral("Rows"), 0, QStringLiteral("row"), QStringLiteral("RowCount=\"1\" Child=\"ChildA\"")) +
                                                        child(QStringLiteral("ChildA"), 40, QStringLiteral("ChildB")) +
                                                        child(QStringLiteral("ChildB"), 80, QStringLiteral("ChildA")))),
         QStringLiteral("ChildA: the chain of child bands comes back to ChildA")},
        {"two child bands each other's child, reached by none",
         reportXml(pageXml(QStringLiteral("Page1"), rows(QStringLiteral("Rows"), 0, QStringLiteral("row")) +
                                                        child(QStringLiteral("ChildA"), 40, QStringLiteral("ChildB")) +
                                                        child(QStringLiteral("ChildB"), 80, QStringLiteral("ChildA")))),
         QStringLiteral("ChildA: the chain of child bands comes back to ChildA")},
        {"a band its own child",
         reportXml(pageXml(QStringLiteral("Page1"), rows(QStringLiteral("Rows"), 0, QStringLiteral("row"), QStringLiteral("RowCount=\"1\" Child=\"Rows\"")))),
         QStringLiteral("Rows: the chain of child bands comes back to Rows")},
        {"a chain of 3,000 child bands", childChain(3000),
         QStringLiteral("C%1: its chain of child bands is longer than %2 bands").arg(3000 - ReportEngine::kMaxChildChain).arg(ReportEngine::kMaxChildChain)},
        {"a band of another page a script shows, whose chain comes back",
         reportXml(pageXml(QStringLiteral("Page1"), rows(QStringLiteral("Rows"), 0, QStringLiteral("row"), QStringLiteral("RowCount=\"1\" OnBeforePrint=\"Show\""))) +
                       pageXml(QStringLiteral("Page2"), child(QStringLiteral("OtherA"), 0, QStringLiteral("OtherB")) +
                                                            child(QStringLiteral("OtherB"), 40, QStringLiteral("OtherA"))),
                   showBand(QStringLiteral("OtherA"))),
         QStringLiteral("OtherA: the chain of child bands comes back to OtherA")},
        {"40,000 variables each defined by the next", variableChain(40'000),
         QStringLiteral("V%1: report variables refer to each other more than %2 deep here").arg(ReportEngine::kMaxVariableDepth + 1).arg(ReportEngine::kMaxVariableDepth)},
        {"two variables defined by each other",
         reportXml(pageXml(QStringLiteral("Page1"), rows(QStringLiteral("Rows"), 0, QStringLiteral("[A]"))), {},
                   {{QStringLiteral("A"), QStringLiteral("<B> + 1")}, {QStringLiteral("B"), QStringLiteral("<A> + 1")}}),
         QStringLiteral("A: the chain of report variables comes back to A")},
        {"a variable whose value does not parse",
         reportXml(pageXml(QStringLiteral("Page1"), rows(QStringLiteral("Rows"), 0, QStringLiteral("[A]"))), {}, {{QStringLiteral("A"), QStringLiteral("1 +")}}),
         QStringLiteral("A: Expression \"1 +\": operand expected")},
        {"two queries whose parameters read each other", queryChain(2), QStringLiteral("Q1: the query's parameters read datasets that come back to Q1"),
         [](Layout& l) { setQueryParameters(l, [](int n) { return QStringLiteral("<Q%1.\"x\">").arg(n % 2 + 1); }); }},
        {"3,000 queries each reading the next for its parameter", queryChain(3000),
         QStringLiteral("Q%1: queries open each other for their parameters more than %2 deep here").arg(ReportEngine::kMaxQueryDepth + 1).arg(ReportEngine::kMaxQueryDepth),
         [](Layout& l) { setQueryParameters(l, [](int n) { return n < 3000 ? QStringLiteral("<Q%1.\"x\">").arg(n + 1) : QStringLiteral("1"); }); }},
        {"subreports that come back to their page",
         reportXml(pageXml(QStringLiteral("Page1"), rows(QStringLiteral("Rows1"), 0, QString()).replace(
                                                        QStringLiteral("<TfrxMemoView"), QStringLiteral("<TfrxSubreport Name=\"Sub1\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"18\" Page=\"Page2\"/><TfrxMemoView"))) +
                   pageXml(QStringLiteral("Page2"), rows(QStringLiteral("Rows2"), 0, QString()).replace(
                                                        QStringLiteral("<TfrxMemoView"), QStringLiteral("<TfrxSubreport Name=\"Sub2\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"18\" Page=\"Page3\"/><TfrxMemoView"))) +
                   pageXml(QStringLiteral("Page3"), rows(QStringLiteral("Rows3"), 0, QString()).replace(
                                                        QStringLiteral("<TfrxMemoView"), QStringLiteral("<TfrxSubreport Name=\"Sub3\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"18\" Page=\"Page2\"/><TfrxMemoView")))),
         QStringLiteral("Sub3: subreport page \"Page2\" contains itself")},
        {"a band whose event shows it",
         reportXml(pageXml(QStringLiteral("Page1"), rows(QStringLiteral("Rows"), 0, QStringLiteral("row"), QStringLiteral("RowCount=\"1\" OnBeforePrint=\"Show\""))),
                   showBand(QStringLiteral("Rows"))),
         QStringLiteral("Rows: bands shown by Engine.ShowBand are nested more than %1 deep here").arg(ReportEngine::kMaxShownDepth)},
        {"two bands whose events show each other",
         reportXml(pageXml(QStringLiteral("Page1"), rows(QStringLiteral("Rows"), 0, QStringLiteral("row"), QStringLiteral("RowCount=\"1\" OnBeforePrint=\"ShowA\"")) +
                                                        band(QStringLiteral("TfrxChild"), QStringLiteral("ChildA"), 40, QStringLiteral("a"), QStringLiteral("OnBeforePrint=\"ShowB\"")) +
                                                        band(QStringLiteral("TfrxChild"), QStringLiteral("ChildB"), 80, QStringLiteral("b"), QStringLiteral("OnBeforePrint=\"ShowA\""))),
                   QStringLiteral("procedure ShowA(Sender: TfrxComponent); begin Engine.ShowBand(ChildA); end; "
                                  "procedure ShowB(Sender: TfrxComponent); begin Engine.ShowBand(ChildB); end; begin end.")),
         QStringLiteral("bands shown by Engine.ShowBand are nested more than %1 deep here").arg(ReportEngine::kMaxShownDepth)},
        {"two routines calling each other",
         reportXml(pageXml(QStringLiteral("Page1"), rows(QStringLiteral("Rows"), 0, QStringLiteral("[F(1)]"))),
                   QStringLiteral("function F(n: Integer): Integer; begin Result := G(n); end; "
                                  "function G(n: Integer): Integer; begin Result := F(n); end; begin end.")),
         QStringLiteral("calls itself too deeply")},
        {"group headers 3,000 deep",
         reportXml(pageXml(QStringLiteral("Page1"), groups + rows(QStringLiteral("Rows"), 4000, QStringLiteral("row")))),
         QStringLiteral("G%1: group headers are nested more than %2 deep here").arg(ReportEngine::kMaxGroupDepth + 1).arg(ReportEngine::kMaxGroupDepth)},
        {"arrays of arrays 100,000 deep", reportXml(pageXml(QStringLiteral("Page1"), rows(QStringLiteral("Rows"), 0, QStringLiteral("row"))), nestedArrays),
         QStringLiteral("nested more than %1 levels deep").arg(kMaxExpressionDepth)},
        {"records in records 100,000 deep", reportXml(pageXml(QStringLiteral("Page1"), rows(QStringLiteral("Rows"), 0, QStringLiteral("row"))), nestedRecords),
         QStringLiteral("nested more than %1 levels deep").arg(kMaxExpressionDepth)},
    };
    for (const Case& c : cases) {
        // The cases share the checks below, so the trace adds the case name to a failure.
        SCOPED_TRACE(c.name);
        const Prepared p = prepare(c.layout, c.adjust);
        EXPECT_FALSE(p.ok);
        // Exactly one error is required: a fault met at thousands of levels must not be reported
        // again at each of them. The assertion also protects the first() call below from an empty
        // list, and it ends the whole test, so later cases do not run after it fails. Messages are
        // cut because these inputs can make them very long.
        ASSERT_EQ(p.errors.size(), 1) << p.errors.join(QLatin1Char('\n')).left(2000).toStdString();
        EXPECT_TRUE(p.errors.first().contains(c.expected)) << p.errors.first().left(2000).toStdString();
    }
}

// Expressions nested 100,000 deep in every form the parser nests (parentheses, unary operators,
// calls, lists, each also as the right operand of an operator) are refused with the depth in
// the message, in a memo, a report variable and a script.
TEST(StoredCycles, ExpressionsNestedWithoutEndAreRefused) {
    constexpr int kDeep = 100'000;
    // The forms with brackets are closed as often as they are opened, so they would be valid at a
    // small depth, as in (((1))), and cannot be refused for a missing bracket. The two unary forms
    // need no closing part.
    const QStringList forms = {
        QString(kDeep, u'(') + u'1' + QString(kDeep, u')'),
        QStringLiteral("1+(").repeated(kDeep) + u'1' + QString(kDeep, u')'),
        QStringLiteral("-").repeated(kDeep) + u'1',
        QStringLiteral("not ").repeated(kDeep) + QStringLiteral("True"),
        QStringLiteral("Abs(").repeated(kDeep) + u'1' + QString(kDeep, u')'),
        QString(kDeep, u'[') + u'1' + QString(kDeep, u']'),
    };
    // One wording serves all three routes below, since the limit belongs to the expression parser
    // and not to the place where the expression is stored.
    const QString expected = QStringLiteral("nested more than %1 levels deep").arg(kMaxExpressionDepth);
    for (const QString& form : forms) {
        // Only the start is shown, enough to tell the forms apart; the whole text has at least
        // 100,000 characters.
        SCOPED_TRACE(form.left(12).toStdString());
        try {
            // Called directly first, to show that the parser itself throws. Returning normally is
            // a failure, and an exception of another type is not caught here, so it fails the test
            // as well.
            parseExpression(form);
            ADD_FAILURE() << "parsed";
        } catch (const EExpressionError& ex) {
            EXPECT_TRUE(ex.Message().contains(expected)) << ex.Message().toStdString();
        }
        // The memo reads Deep, so the variable's value is needed during the run, and the parser's
        // exception has to arrive as an error of the report.
        const Prepared asVariable = prepare(reportXml(pageXml(QStringLiteral("Page1"), rows(QStringLiteral("Rows"), 0, QStringLiteral("[Deep]"))), {},
                                                      {{QStringLiteral("Deep"), form}}));
        ASSERT_EQ(asVariable.errors.size(), 1);
        // The message must begin with the variable's name, because the parser's own sentence does
        // not say where the expression is stored.
        EXPECT_TRUE(asVariable.errors.first().startsWith(QStringLiteral("Deep: ")) && asVariable.errors.first().contains(expected))
            << asVariable.errors.first().left(300).toStdString();
        // A Variant can take each of the forms, whether number, Boolean or list, so the type of
        // the variable gives no other reason to refuse the script.
        const Prepared inScript = prepare(reportXml(pageXml(QStringLiteral("Page1"), rows(QStringLiteral("Rows"), 0, QStringLiteral("row"))),
                                                    QStringLiteral("var v: Variant; begin v := %1; end.").arg(form)));
        ASSERT_EQ(inScript.errors.size(), 1);
        // No prefix is required here, unlike for the variable; only the sentence about the depth
        // is checked.
        EXPECT_TRUE(inScript.errors.first().contains(expected)) << inScript.errors.first().left(300).toStdString();
    }
}

// A script that nests a list in itself 300,000 times (the statements allow it) runs, and its
// value is freed without a call per level when the run ends; passed on to a query's parameter it
// is refused with a sentence.
TEST(StoredCycles, AListNestedInItselfIsFreedWithoutRecursion) {
    // Each pass wraps the previous value in a new one-element list: v, then [v], then [[v]]. The
    // expression in the source is only one level deep, so the parser's limit does not apply and
    // the depth exists only in the value at run time.
    const QString script = QStringLiteral("var v: Variant; i: Integer; begin for i := 1 to 300000 do v := [v]; end.");
    // The engine is local to prepare, so it has been destroyed by the time this returns. If
    // freeing the value used one call per level, the stack would run out in here and the process
    // would end before any check.
    const Prepared nested = prepare(reportXml(pageXml(QStringLiteral("Page1"), rows(QStringLiteral("Rows"), 0, QStringLiteral("done"))), script));
    ASSERT_TRUE(nested.ok) << nested.errors.join(QLatin1Char('\n')).toStdString();
    // Compared as a whole: the single row prints its one memo and nothing else.
    EXPECT_EQ(nested.text, QStringLiteral("done"));

    // The same script, now with a query whose parameter expression is the script variable v.
    // Opening Q1 for the band evaluates v and would hand the nested list to the data provider,
    // which is the step that must be refused.
    const Prepared passed = prepare(reportXml(pageXml(QStringLiteral("Page1"), rows(QStringLiteral("Rows"), 0, QStringLiteral("[Q1.\"x\"]"),
                                                                                 QStringLiteral("DataSet=\"Q1\" DataSetName=\"Q1\""))),
                                              script, {}, QStringLiteral("<TfrxDataPage Name=\"Data\"><TfrxADOQuery Name=\"Q1\" SQL.Text=\"select :p as x\"/></TfrxDataPage>")),
                                    [](Layout& l) { setQueryParameters(l, [](int) { return QStringLiteral("v"); }); });
    // The script alone has just been shown to run, so the one error expected here comes from
    // passing the value on.
    ASSERT_EQ(passed.errors.size(), 1);
    EXPECT_TRUE(passed.errors.first().contains(QStringLiteral("A list nested more than %1 levels deep cannot be passed on").arg(kMaxExpressionDepth)))
        << passed.errors.first().toStdString();
}

// Chains as deep as their bounds print: child bands, variables and queries reading each other.
TEST(StoredCycles, ChainsAsDeepAsTheirBoundsPrint) {
    // One less than the bound, because the master band counts as part of the chain: Rows and bound
    // minus 1 children make exactly as many bands as allowed. One more child would be refused.
    const Prepared children = prepare(childChain(ReportEngine::kMaxChildChain - 1));
    ASSERT_TRUE(children.ok) << children.errors.join(QLatin1Char('\n')).toStdString();
    // The line break before the word shows that the last band printed as an item of its own after
    // earlier ones, so the chain was followed to its end.
    EXPECT_TRUE(children.text.contains(QStringLiteral("\nlast")));

    // Here the count equals the bound, since V1 is itself the first level. The value printed is
    // that count, because each level adds 1.
    const Prepared variables = prepare(variableChain(ReportEngine::kMaxVariableDepth));
    ASSERT_TRUE(variables.ok) << variables.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(variables.text.contains(QStringLiteral("value %1").arg(ReportEngine::kMaxVariableDepth)));

    const int queries = ReportEngine::kMaxQueryDepth;
    // The lambdas capture the local count by reference, which is sound because prepare calls them
    // before it returns. Each query yields its parameter, that is the next query's x plus 1, and
    // the last yields 1: with three queries, Q3 gives 1, Q2 gives 2 and Q1 gives 3.
    const Prepared chained = prepare(queryChain(queries), [&](Layout& l) {
        setQueryParameters(l, [&](int n) { return n < queries ? QStringLiteral("<Q%1.\"x\"> + 1").arg(n + 1) : QStringLiteral("1"); });
    });
    ASSERT_TRUE(chained.ok) << chained.errors.join(QLatin1Char('\n')).toStdString();
    // Q1 returns one row and the band has one memo, so the whole text is the number of queries. A
    // smaller number would mean that the chain was cut short.
    EXPECT_EQ(chained.text, QString::number(queries));
}
