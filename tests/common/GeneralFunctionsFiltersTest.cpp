// Filter conditions written as expression-language text, and the caption brace helpers.
#include <gtest/gtest.h>

#include "uGeneralFunctions.h"

namespace {

// One condition, given to both ConvertToExpr and GetCondStr. An empty expected text means that the
// method does not recognise the operator as written.
struct CondCase {
    const char* field;
    // n writes the value bare, c puts it in braces and d wraps it in ctod.
    const char* type;
    // Letter case does not matter. ConvertToExpr takes words joined by spaces or by underscores,
    // GetCondStr the spaced form alone, so less_than gives an empty condition there.
    const char* op;
    // In comparisons a leading colon marks a variable: :fromdate is written as fromdate, without
    // braces or ctod.
    const char* value;
    // Upper bound of between; the other operators in the table leave it out of the result.
    const char* value1;
    const char* expr;  // ConvertToExpr
    const char* cond;  // GetCondStr
};

// Inclusive limits are spelled out as a pair: at least 100 becomes (amount > 100) | (amount =
// 100), and between joins two such pairs with &. ConvertToExpr wraps the condition in iif with {T}
// and {F}, except for isempty, where both methods return the same isemptyvalue call.
const CondCase kCondCases[] = {
    {"amount", "n", "Greater Than or Equal to", "100", "", "iif ((amount > 100) | (amount = 100), {T} , {F})",
     "((amount > 100) | (amount = 100))"},
    {"x", "n", "greater_than_or_equal_to", "3", "", "iif ((x > 3) | (x = 3), {T} , {F})", ""},
    {"x", "n", "less than or equal to", "5", "", "iif ((x < 5) | (x = 5), {T} , {F})", "((x < 5) | (x = 5))"},
    {"x", "c", "LESS_THAN_OR_EQUAL_TO", "k", "", "iif ((x < {k}) | (x = {k}), {T} , {F})", ""},
    {"amount", "c", "equal_to", "A", "", "iif (amount = {A} , {T} , {F})", ""},
    {"amount", "c", "Equal To", "A", "", "iif (amount = {A} , {T} , {F})", "(amount = {A})"},
    {"x", "c", "not equal to", "a", "", "iif (x # {a} , {T} , {F})", "(x # {a})"},
    {"x", "n", "not_equal_to", "7", "", "iif (x # 7 , {T} , {F})", ""},
    {"amount", "d", "less than", "01/04/2024", "", "iif (amount < ctod({01/04/2024}) , {T} , {F})",
     "(amount < ctod({01/04/2024}))"},
    {"amount", "d", "less than", ":fromdate", "", "iif (amount < fromdate , {T} , {F})", "(amount < fromdate)"},
    {"amount", "c", "less than", ":fromdate", "", "iif (amount < fromdate , {T} , {F})", "(amount < fromdate)"},
    {"x", "n", "less_than", "5", "", "iif (x < 5 , {T} , {F})", ""},
    {"x", "n", "greater than", "5", "", "iif (x > 5 , {T} , {F})", "(x > 5)"},
    // The type letter is compared exactly: "D" is written as a character constant.
    {"x", "D", "greater than", "5", "", "iif (x > {5} , {T} , {F})", "(x > {5})"},
    {"name", "c", "between", "A", "M", "iif (((name > A) | (name = A)) & ((name < M) | (name = M)), {T} , {F})",
     "(((name > A) | (name = A)) & ((name < M) | (name = M)))"},
    {"x", "n", "Between", ":lo", "10", "iif (((x > lo) | (x = lo)) & ((x < 10) | (x = 10)), {T} , {F})",
     "(((x > lo) | (x = lo)) & ((x < 10) | (x = 10)))"},
    {"x", "d", "between", "01/01/2024", ":hi",
     "iif (((x > ctod({01/01/2024})) | (x = ctod({01/01/2024}))) & ((x < hi) | (x = hi)), {T} , {F})",
     "(((x > ctod({01/01/2024})) | (x = ctod({01/01/2024}))) & ((x < hi) | (x = hi)))"},
    {"x", "d", "isempty", "ignored", "ignored", "isemptyvalue (x , {d})", "isemptyvalue (x , {d})"},
    // "containing" keeps the value in braces as given, colon included.
    {"name", "c", "containing", "ab", "", "iif ({ab} $ name , {T} , {F})", "({ab} $ name)"},
    {"name", "c", "containing", ":ab", "", "iif ({:ab} $ name , {T} , {F})", "({:ab} $ name)"},
    {"x", "n", "like", "5", "", "", ""},
    {"x", "n", "less  than", "5", "", "", ""},
};

struct TextCase {
    const char* in;
    const char* out;
};

// Checks one text operation of the settings object against a table of inputs and outputs.
void expectTexts(QString (TGeneralFunctions::*operation)(const QString&), std::initializer_list<TextCase> cases) {
    // One object serves the whole table, so a result carried over from an earlier row would show
    // up.
    TGeneralFunctions gf;
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ((gf.*operation)(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
    }
}

TEST(GeneralFunctionsFilters, ConditionsFromFieldTypeOperatorAndValues) {
    TGeneralFunctions gf;
    for (const CondCase& c : kCondCases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 '%3' %4").arg(c.field, c.type, c.op, c.value).toStdString());
        EXPECT_EQ(gf.ConvertToExpr(c.field, c.type, c.op, c.value, c.value1), QString::fromUtf8(c.expr));
        EXPECT_EQ(gf.GetCondStr(c.field, c.type, c.op, c.value, c.value1), QString::fromUtf8(c.cond));
    }
}

TEST(GeneralFunctionsFilters, WordedConditions) {
    // The operator has to be written with these capitals: amount greater than 100 gives an empty
    // text. No type is known here, so values go in braces even for numbers. The blank after the
    // field name stays, hence two spaces before the sign. For Between, a colon on the first value
    // decides for both: :lo,:hi loses its colons, while 1,:hi keeps {:hi}. With no comma both
    // bounds come out empty.
    expectTexts(&TGeneralFunctions::ConvertToExprSet, {
        {"amount Greater Than 100", "amount -iif (amount  > {100} , {T} , {F})"},
        {"amount Greater Than   100  ", "amount -iif (amount  > {100} , {T} , {F})"},
        {"qty Less Than :maxqty", "qty -iif (qty  < maxqty , {T} , {F})"},
        {"qty Less Than or Equal to 5", "qty -iif ((qty  < {5}) | (qty  = {5}), {T} , {F})"},
        {"qty Greater Than or Equal to :m", "qty -iif ((qty  > m) | (qty  = m), {T} , {F})"},
        {"a Not Equal to b", "a -iif (a  # {b} , {T} , {F})"},
        {"a Equal to b c", "a -iif (a  = {b c} , {T} , {F})"},
        {"name Contains ab", "-iif ({ab} $ name  , {T} , {F})"},
        {"name Contains :ab", "-iif ({:ab} $ name  , {T} , {F})"},
        {"qty Between 1,5", "qty -iif ((qty  > {1}) | (qty  = {1}) & (qty  < {5}) | (qty  = {5}), {T} , {F})"},
        {"qty Between :lo,:hi", "qty -iif ((qty  > lo) | (qty  = lo) & (qty  < hi) | (qty  = hi), {T} , {F})"},
        {"qty Between 1,:hi", "qty -iif ((qty  > {1}) | (qty  = {1}) & (qty  < {:hi}) | (qty  = {:hi}), {T} , {F})"},
        {"qty Between 1, 5", "qty -iif ((qty  > {1}) | (qty  = {1}) & (qty  < { 5}) | (qty  = { 5}), {T} , {F})"},
        {"qty Between 5", "qty -iif ((qty  > {}) | (qty  = {}) & (qty  < {}) | (qty  = {}), {T} , {F})"},
        // "." is the symbol searched, so a qualified field name is cut at its own dot.
        {"t.amount Between 1,5",
         "t-iif ((t > {amount . 1}) | (t = {amount . 1}) & (t < {5}) | (t = {5}), {T} , {F})"},
        {"name Is Empty", "name -isemptyvalue (name  , {})"},
        {"amount greater than 100", ""},
        {"amount > 100", ""},
    });
}

TEST(GeneralFunctionsFilters, DynamicFilterMarkersAreCut) {
    // A marker runs from {dynamicfilter, in any letter case, to the next closing brace, and a text
    // may hold several. The umlauts check that the text beside a marker comes through unchanged.
    expectTexts(&TGeneralFunctions::RemoveDynamicFilterCBraces, {
        {"Sales{DynamicFilter x=1} by month", "Sales by month"},
        {"{dynamicfilter a}A{DYNAMICFILTER b}B", "AB"},
        {"Keep {other} braces", "Keep {other} braces"},
        {"Sales {DynamicFilter x=1", "Sales "},  // unterminated: cut to the end
        {"Ünits{dynamicfilter}Ä", "ÜnitsÄ"},
    });
}

TEST(GeneralFunctionsFilters, TextsBetweenBraces) {
    // Texts are joined with commas, but a comma is added only once something has been collected:
    // {x}{} gives x and a comma, while {}{x} gives plain x, so a leading empty pair leaves no
    // trace. A stray closing brace and an unclosed opening one yield nothing.
    expectTexts(&TGeneralFunctions::getValueBetweenCurlyBraces, {
        {"a {x} b {y}", "x,y"},
        {"{x}{}{y}", "x,,y"},
        {"{x}{}", "x,"},
        {"{}{x}", "x"},
        {"}a{b}", "b"},
        {"no braces", ""},
        {"{open only", ""},
    });
}

}  // namespace
