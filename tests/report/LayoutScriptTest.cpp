// Layout scripts run by the band engine: handlers that hide memos, keep running totals, change a
// band's height; functions of the script called from memos; errors with their object and line;
// and what a script cannot do (files, endless loops).
#include "ExprTestContext.h"
#include "ReportTestSupport.h"
#include "engine/ReportEngine.h"
#include "script/Script.h"
#include <gtest/gtest.h>

using namespace rpt;

namespace {

// A list over dataset D (name, amount): a data band with two memos and a footer with one. The
// dataset object named D stands in the layout too; <D."amount"> in a script still reads the field.
std::unique_ptr<Layout> listLayout(const QString& script, const QString& bandEvents, const QString& footerText,
                                   const QString& memoEvents = {}) {
    // The multi-argument arg() fills %1 to %4 in one pass, so a percent sign followed by a digit
    // inside the script is not replaced again. The script (%1) and the footer text (%3) go through
    // attrText() because they hold quotes and line breaks. The event arguments (%2 and %4) are
    // pasted as they are, so a caller passes whole attributes such as OnBeforePrint="P", or
    // nothing. In the memo texts &#34; is XML for a quote: the first memo's text reads [D."name"].
    const QString xml = QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.9.3" ScriptLanguage="PascalScript" ScriptText.Text="%1">
  <TfrxDataPage Name="Data" Height="1000" Left="0" Top="0" Width="1000">
    <TfrxDBDataset Name="D" UserName="D"/>
  </TfrxDataPage>
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
    <TfrxMasterData Name="MasterData1" Height="20" Left="0" Top="40" Width="700" DataSet="D" DataSetName="D" %2>
      <TfrxMemoView Name="MemoName" Left="0" Top="0" Width="200" Height="18" Font.Height="-13" Font.Name="Arial" Text="[D.&#34;name&#34;]"/>
      <TfrxMemoView Name="MemoAmount" Left="300" Top="0" Width="200" Height="18" Font.Height="-13" Font.Name="Arial" Text="amount [D.&#34;amount&#34;]" %4/>
    </TfrxMasterData>
    <TfrxFooter Name="Footer1" Height="20" Left="0" Top="80" Width="700">
      <TfrxMemoView Name="MemoTotal" Left="0" Top="0" Width="600" Height="18" Font.Height="-13" Font.Name="Arial" WordWrap="False" Text="%3"/>
    </TfrxFooter>
  </TfrxReportPage>
</TfrxReport>
)").arg(reporttest::attrText(script), bandEvents, reporttest::attrText(footerText), memoEvents);
    // The caller owns the layout and keeps it in a local declared before the engine, so it
    // outlives the engine that is built on it.
    auto l = std::make_unique<Layout>();
    // The bytes must be UTF-8, as the XML declaration says; one test passes Cyrillic text through
    // here.
    l->loadFromBytes(xml.toUtf8());
    return l;
}

// The three rows behind the list. Bert's zero amount is the special row that scripts test for, and
// the amounts add up to 12.5 + 0 + 30 = 42.5. Changing a value here changes the expected texts and
// positions of several tests.
struct Rows : reporttest::MemoryProvider {
    Rows() {
        // Held by reference: a plain auto would copy the dataset, and the rows below would be
        // added to the copy.
        auto& d = add(QStringLiteral("D"), {{QStringLiteral("name"), QMetaType::QString}, {QStringLiteral("amount"), QMetaType::Double}});
        d.addRow({QStringLiteral("Anna"), 12.5});
        d.addRow({QStringLiteral("Bert"), 0.0});
        d.addRow({QStringLiteral("Cleo"), 30.0});
    }
};

// Gives the first text item, in page and item order, whose first line starts with the given text,
// or null if there is none. Later lines of an item are not looked at. The result points into the
// report passed in, so it must not be used after that report is gone.
const TextItem* findText(const PreparedReport& r, const QString& start) {
    for (const PreparedPage& p : r.pages)
        for (const PageItem& item : p.items)
            if (const auto* t = std::get_if<TextItem>(&item); t && !t->lines.isEmpty() && t->lines.first().startsWith(start)) return t;
    return nullptr;
}

// Joins the text of the pages with line breaks, so a check with contains() does not depend on the
// page a memo landed on.
QString allText(const PreparedReport& r) {
    QStringList out;
    for (const PreparedPage& p : r.pages) out << pageText(p);
    return out.join(QLatin1Char('\n'));
}

}  // namespace

// Two events of one band share the script's global variables, and the footer memo reads the same
// variables after the last row.
TEST(LayoutScript, HandlersHideMemosKeepTotalsAndResizeBands) {
    ScopedFormatSettings settings(reporttest::testFormatSettings());
    // The main block sets total but not rows, so the expected count of 3 also relies on an Integer
    // global starting at zero. The height is assigned in both branches of the if, which makes each
    // row state its own height whatever the row before it left behind.
    const QString script = QStringLiteral(
        "var\n"
        "  total: Double;\n"
        "  rows: Integer;\n"
        "procedure MasterData1OnBeforePrint(Sender: TfrxComponent);\n"
        "begin\n"
        "  MemoAmount.Visible := <D.\"amount\"> <> 0;\n"
        "  if <D.\"name\"> = 'Bert' then MasterData1.Height := 60 else MasterData1.Height := 20;\n"
        "end;\n"
        "procedure MasterData1OnAfterPrint(Sender: TfrxComponent);\n"
        "begin\n"
        "  total := total + <D.\"amount\">;\n"
        "  Inc(rows);\n"
        "end;\n"
        "begin\n"
        "  total := 0;\n"
        "end.");
    // The footer text mixes script variables with a function call. With the amounts 12.5, 0 and 30
    // it prints "3 rows, total 42.50", where the two decimals come from the '0.00' format.
    auto layout = listLayout(script, QStringLiteral(R"(OnBeforePrint="MasterData1OnBeforePrint" OnAfterPrint="MasterData1OnAfterPrint")"),
                             QStringLiteral("[rows] rows, total [FormatFloat('0.00', total)]"));
    Rows data;
    ReportEngine engine(*layout, data);
    // A failed run ends the test here, since everything after it reads the prepared pages.
    ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(engine.errors().isEmpty()) << engine.errors().join(QLatin1Char('\n')).toStdString();
    const QString text = allText(engine.report());
    EXPECT_TRUE(text.contains(QStringLiteral("amount 12.5")));
    EXPECT_TRUE(text.contains(QStringLiteral("amount 30")));
    // Only Bert's memo could print "amount 0". The texts of the other two rows, "amount 12.5" and
    // "amount 30", do not contain it, so this check fails exactly when the memo was not hidden.
    EXPECT_FALSE(text.contains(QStringLiteral("amount 0"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("3 rows, total 42.50"))) << text.toStdString();
    // Bert's band is 60 px high: Cleo's row starts 60 px below Bert's, Bert's 20 below Anna's.
    const TextItem* anna = findText(engine.report(), QStringLiteral("Anna"));
    const TextItem* bert = findText(engine.report(), QStringLiteral("Bert"));
    const TextItem* cleo = findText(engine.report(), QStringLiteral("Cleo"));
    // Stops the test if a row is missing, because the lines below dereference the three pointers.
    ASSERT_TRUE(anna && bert && cleo);
    // The distance between two rows is the height of the upper one. Anna's band is 20 high, so
    // Bert starts 20 lower; Bert's is 60 high, so Cleo starts 60 lower. A height set in
    // OnBeforePrint therefore counts for the row being printed, not for the next one.
    EXPECT_DOUBLE_EQ(bert->rect.top() - anna->rect.top(), 20);
    EXPECT_DOUBLE_EQ(cleo->rect.top() - bert->rect.top(), 60);
}

TEST(LayoutScript, AfterDataSeesTheMemoTextAndMayReplaceIt) {
    ScopedFormatSettings settings(reporttest::testFormatSettings());
    // The handler compares with 'amount 0', the finished text, and not with the expression stored
    // in the layout. The replacement holds an expression in brackets on purpose, to show whether
    // it would be evaluated afterwards.
    const QString script = QStringLiteral(
        "procedure MemoAmountOnAfterData(Sender: TfrxComponent);\n"
        "begin\n"
        "  if MemoAmount.Text = 'amount 0' then MemoAmount.Text := 'none for [D.\"name\"]';\n"
        "end;\n"
        "begin end.");
    // The handler is attached to the amount memo through the last argument; the band itself gets
    // no events.
    auto layout = listLayout(script, {}, QStringLiteral("end"), QStringLiteral(R"(OnAfterData="MemoAmountOnAfterData")"));
    Rows data;
    ReportEngine engine(*layout, data);
    ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
    const QString text = allText(engine.report());
    // The handler's text prints as written: the memo's data was read before it ran.
    EXPECT_TRUE(text.contains(QStringLiteral("none for [D.\"name\"]"))) << text.toStdString();
    // This text would appear if the engine evaluated the memo again after the handler.
    EXPECT_FALSE(text.contains(QStringLiteral("none for Bert"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("amount 30")));
}

// The number-to-words function of a real layout (fixture 07), called from a memo.
TEST(LayoutScript, RealScriptFunctionRunsFromAMemo) {
    ScopedFormatSettings settings(reporttest::testFormatSettings());
    // Only the script text of this layout is used. Its pages and queries play no part, because the
    // script is put into the small list layout.
    auto real = reporttest::load(QStringLiteral("07-queries-params-big-script.fr3"));
    // The bar after the closing bracket is plain memo text. It marks where the function's result
    // ends, so that a trailing blank in the result can be checked.
    auto layout = listLayout(real->scriptText(), {}, QStringLiteral("[SumNumToFull(1234.56, 'руб.', 'коп.')]|"));
    Rows data;
    ReportEngine engine(*layout, data);
    ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
    // Blanks are compared exactly: two before the first unit, and one between the last unit and
    // the bar. The fraction .56 comes out as digits while the whole part comes out as words.
    EXPECT_TRUE(allText(engine.report()).contains(QStringLiteral("одна тысяча двести тридцать четыре  руб. 56 коп. |")))
        << allText(engine.report()).toStdString();
}

TEST(LayoutScript, ErrorsNameTheObjectAndLine) {
    ScopedFormatSettings settings(reporttest::testFormatSettings());
    // One failing script: the attributes that attach it to the band, if any, and the pieces its
    // error message must hold.
    struct Case {
        const char* name;
        QString script;
        QString events;
        QStringList expected;   // parts of the one error
    };
    const Case cases[] = {
        {"syntax", QStringLiteral("procedure P(Sender: TfrxComponent);\nbegin\n  x := ;\nend;\nbegin end."), QString(),
         {QStringLiteral("Report script"), QStringLiteral("line 3")}},
        {"run time", QStringLiteral("procedure P(Sender: TfrxComponent);\nvar n: Integer;\nbegin\n  n := 0;\n  n := 10 div n;\nend;\nbegin end."),
         QStringLiteral(R"(OnBeforePrint="P")"), {QStringLiteral("MasterData1"), QStringLiteral("line 5"), QStringLiteral("Division by zero")}},
        {"unknown object", QStringLiteral("procedure P(Sender: TfrxComponent);\nbegin\n  Memo99.Visible := False;\nend;\nbegin end."),
         QStringLiteral(R"(OnBeforePrint="P")"), {QStringLiteral("line 3"), QStringLiteral("Memo99")}},
        {"main block", QStringLiteral("begin\n  if showfooter_ = 0 then Footer1.Visible := False;\nend."), QString(),
         {QStringLiteral("line 2"), QStringLiteral("showfooter_")}},
        {"endless", QStringLiteral("procedure P(Sender: TfrxComponent);\nbegin\n  while True do ;\nend;\nbegin end."),
         QStringLiteral(R"(OnBeforePrint="P")"), {QStringLiteral("line 3"), QStringLiteral("ran too long")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto layout = listLayout(c.script, c.events, QStringLiteral("end"));
        Rows data;
        ReportEngine engine(*layout, data);
        // A failed run leaves no pages behind, not even a part of the report.
        EXPECT_FALSE(engine.prepare());
        EXPECT_TRUE(engine.report().pages.empty());
        // Exactly one error, although the band has three rows: the run ends at the first failure
        // instead of repeating it for each row. The check is an ASSERT because first() below needs
        // an entry in the list.
        ASSERT_EQ(engine.errors().size(), 1) << engine.errors().join(QLatin1Char('\n')).toStdString();
        for (const QString& part : c.expected) EXPECT_TRUE(engine.errors().first().contains(part)) << engine.errors().first().toStdString();
    }
}

// A script cannot reach files: loading a picture from a file is a warning and the report goes on.
TEST(LayoutScript, FilesAreNotReadAndMissingHandlersAreWarnings) {
    ScopedFormatSettings settings(reporttest::testFormatSettings());
    // The picture is asked of a text memo, and the handler is attached to a band that prints three
    // times.
    const QString script = QStringLiteral(
        "procedure P(Sender: TfrxComponent);\nbegin\n  MemoName.Picture.LoadFromFile('/etc/passwd');\nend;\nbegin end.");
    // OnAfterPrint names a procedure that the script does not have. This too has to be a warning
    // and must not stop the run.
    auto layout = listLayout(script, QStringLiteral(R"(OnBeforePrint="P" OnAfterPrint="NotThere")"), QStringLiteral("end"));
    Rows data;
    ReportEngine engine(*layout, data);
    ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(engine.errors().isEmpty()) << engine.errors().join(QLatin1Char('\n')).toStdString();
    // Both events fire for each of the three rows, yet two warnings are expected in all: one per
    // problem, not one per row.
    ASSERT_EQ(engine.warnings().size(), 2) << engine.warnings().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(engine.warnings().filter(QStringLiteral("do not read files")).size() == 1);
    EXPECT_TRUE(engine.warnings().filter(QStringLiteral("NotThere")).size() == 1);
    // The word "root" is in this file on ordinary Unix systems, so it would show up if the file's
    // content had reached the page.
    EXPECT_FALSE(allText(engine.report()).contains(QStringLiteral("root")));
}

namespace {

// A host with report variables only: no data, no objects.
struct VariablesHost : ScriptHost {
    // Keys are stored in upper case, because names in the script language do not depend on case. A
    // test that reads or fills this map directly has to use the upper-case form, such as OUT for
    // Report.Variables['out'].
    QHash<QString, Value> vars;
    FieldLookup field(const QString&, const QString&, Value&) override { return FieldLookup::UnknownDataset; }
    // Returns false and leaves out untouched for a name that is not in the map, which tells the
    // interpreter that the host does not know it.
    bool variable(const QString& name, Value& out) override {
        if (!vars.contains(name.toUpper())) return false;
        out = vars.value(name.toUpper());
        return true;
    }
    bool objectProperty(const QString&, const QString&, Value&) override { return false; }
    bool setObjectProperty(const QString&, const QString&, const Value&) override { return false; }
    bool callObjectMethod(const QString&, const QString&, const QList<Value>&, Value&) override { return false; }
    // Overwrites an earlier value. This is how the tests get results out of a script: it assigns
    // Report.Variables['out'], and the test reads OUT from the map.
    void setReportVariable(const QString& name, const Value& v) override { vars.insert(name.toUpper(), v); }
};

// A whole script and a part of the message it must fail with.
struct ScriptErrorCase {
    const char* text;
    const char* error;
};

// Each script fails when it runs with an error whose message holds the case's text.
template <size_t N>
void expectScriptErrors(const ScriptErrorCase (&cases)[N]) {
    for (const ScriptErrorCase& e : cases) {
        SCOPED_TRACE(e.text);
        // A fresh host for each case, so variables set by one script are not seen by the next.
        VariablesHost host;
        // Parsing and running are both inside the try, so a case passes no matter which of the two
        // steps finds the error.
        try {
            ScriptRunner runner(parseScript(QString::fromUtf8(e.text)), host);
            runner.runMain();
            // Reached only if nothing was thrown. ADD_FAILURE does not leave the function, so the
            // remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const EScriptError& ex) {
            EXPECT_TRUE(ex.Message().contains(QString::fromUtf8(e.error))) << ex.Message().toStdString();
        }
    }
}

}  // namespace

// Statements and expressions of the language, run through the interpreter alone.
TEST(LayoutScript, LanguageStatements) {
    ScopedFormatSettings settings(reporttest::testFormatSettings());
    // Each body leaves its result in s. In the while case i goes 3, 6, 9 and the break comes at 9,
    // the first value above 6. The repeat case tests after the step: 4, 3, 2. The call case joins
    // 'abab', 'ell' and '!', as the first l of 'hello' is at position 3. In the number case 17 mod
    // 5 = 2 and 17 div 5 = 3 give "23", and the separators of 1,234.50 come from the format
    // settings set above. In the last case #65#66 is 'AB' and a doubled quote stands for one.
    const struct { const char* body; const char* expected; } cases[] = {
        {"for i := 1 to 5 do s := s + IntToStr(i);", "12345"},
        {"for i := 3 downto 1 do begin if i = 2 then continue; s := s + IntToStr(i); end;", "31"},
        {"i := 0; while i < 10 do begin Inc(i, 3); if i > 6 then break; end; s := IntToStr(i);", "9"},
        {"i := 5; repeat Dec(i); until i < 3; s := IntToStr(i);", "2"},
        {"case 7 of 1..5: s := 'low'; 6, 7: s := 'six or seven'; else s := 'high'; end;", "six or seven"},
        {"case 'b' of 'a': s := 'A'; else s := 'other'; end;", "other"},
        {"s := Twice('ab') + Copy('hello', 2, 3) + IIF(Pos('l', 'hello') = 3, '!', '?');", "ababell!"},
        {"s := Trim('  x  ') + FormatFloat('#,##0.00', 1234.5) + ' ' + IntToStr(17 mod 5) + IntToStr(17 div 5);", "x1,234.50 23"},
        {"Report.Variables['v'] := 'set'; s := Report.Variables['v'] + '/' + v;", "set/set"},
        {"s := ''; { a comment } (* another *) // and a line one\n s := s + #65#66 + 'it''s';", "ABit's"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // The frame around each body declares s, i and Twice, and copies s to a report variable at
        // the end. A body that needs other names has to get them here.
        const QString text = QStringLiteral("var s: String; i: Integer;\n"
                                             "function Twice(x: String): String;\nbegin\n  Result := x + x;\nend;\n"
                                             "begin\n%1\nReport.Variables['out'] := s;\nend.").arg(QString::fromUtf8(c.body));
        VariablesHost host;
        // The case with 'v' also reads v as a bare name. The script does not declare it, so the
        // value comes from the host, which has to know the name.
        host.vars.insert(QStringLiteral("V"), Value(QString()));
        ScriptRunner runner(parseScript(text), host);
        runner.runMain();
        // If the script never wrote the variable, value() gives an empty value and the comparison
        // fails with a readable message.
        EXPECT_EQ(host.vars.value(QStringLiteral("OUT")).toString(), QString::fromUtf8(c.expected));
    }
}

// Arrays (static with any low bound, several dimensions, dynamic with SetLength), records, and
// with-statements over records; their errors name the index or the field.
TEST(LayoutScript, ArraysRecordsAndWith) {
    ScopedFormatSettings settings(reporttest::testFormatSettings());
    // Shared by all the bodies below. The constant N serves as an array bound, and TLine nests two
    // TPoint records. Sum never sets Result before adding to it, so it relies on Result starting
    // at zero; it uses Low and High because the array it is given may start at any index.
    const QString declarations = QStringLiteral(
        "const N = 3;\n"
        "type\n"
        "  TPoint = record X, Y: Integer; end;\n"
        "  TLine = record A, B: TPoint; Name: String; end;\n"
        "var s: String; i, j: Integer;\n"
        "  a: array[1..N] of Integer;\n"
        "  m: array[0..1, 0..2] of String;\n"
        "  d: array of Double;\n"
        "  p: TPoint; l: TLine;\n"
        "  lines: array[1..2] of TLine;\n"
        "function Sum(v: array of Integer): Integer;\n"
        "var k: Integer;\n"
        "begin\n  for k := Low(v) to High(v) do Result := Result + v[k];\nend;\n");
    // Sum gives 1 + 4 + 9 = 14. m[1, 2] and m[1][2] are the same item, and the untouched m[0, 0]
    // is an empty string. The second SetLength keeps the 2.5 and adds a zero item. In "with l, B"
    // the names X and Y belong to the inner record B, while Name is found in l: X becomes 7 + 1 =
    // 8. The line records are separate, so lines[1].A.X is still 0 and the text ends in "50".
    // Strings are indexed from 1, so 'abc'[2] is 'b'.
    const struct { const char* body; const char* expected; } cases[] = {
        {"for i := 1 to N do a[i] := i * i; s := IntToStr(Sum(a)) + ' ' + IntToStr(Low(a)) + '..' + IntToStr(High(a));", "14 1..3"},
        {"m[1, 2] := 'x'; m[0][1] := 'y'; s := m[0, 0] + m[1][2] + m[0, 1] + IntToStr(Length(m[1]));", "xy3"},
        {"SetLength(d, 2); d[1] := 2.5; SetLength(d, 3); s := FloatToStr(d[0] + d[1] + d[2]) + '/' + IntToStr(Length(d));", "2.5/3"},
        {"p.X := 4; with p do Y := X * 2; s := IntToStr(p.X) + ',' + IntToStr(p.Y);", "4,8"},
        {"l.B.Y := 7; with l, B do begin Name := 'diag'; X := Y + 1; end; s := l.Name + IntToStr(l.B.X);", "diag8"},
        {"lines[2].A.X := 5; lines[2].Name := 'second'; s := lines[2].Name + IntToStr(lines[2].A.X) + IntToStr(lines[1].A.X);", "second50"},
        {"s := 'abc'; s := s[2] + IntToStr(High(s));", "b3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const QString text = declarations + QStringLiteral("begin\n%1\nReport.Variables['out'] := s;\nend.").arg(QString::fromUtf8(c.body));
        VariablesHost host;
        ScriptRunner runner(parseScript(text), host);
        runner.runMain();
        EXPECT_EQ(host.vars.value(QStringLiteral("OUT")).toString(), QString::fromUtf8(c.expected));
    }
    // Nesting is counted per statement: many item assignments one after another are no nesting.
    EXPECT_NO_THROW(parseScript(QStringLiteral("var a: array[0..1] of Integer; r: TPoint;\nbegin\n%1end.")
                                    .arg(QStringLiteral("a[0] := a[1] + r.X;\n").repeated(600))
                                    .prepend(QStringLiteral("type TPoint = record X: Integer; end;\n"))));
    // The third script has an empty main block, so declaring the array is enough to fail: 2000 *
    // 2000 = 4000000 items are above the limit of 1000000. The index errors show the index that
    // was used, and the first one also shows the declared bounds.
    const ScriptErrorCase errors[] = {
        {"var a: array[1..3] of Integer; begin a[4] := 1; end.", "Index 4 is outside the array (1 to 3)"},
        {"var a: array[1..3] of Integer; i: Integer; begin i := a[0]; end.", "Index 0 is outside the array"},
        {"var a: array[1..2000, 1..2000] of Integer; begin end.", "at most 1000000 items"},
        {"var a: array of Integer; begin SetLength(a, -1); end.", "SetLength"},
        {"type T = record X: Integer; end; var t: T; begin t.Z := 1; end.", "t.Z"},
        {"var i: Integer; begin i := 1; i[1] := 2; end.", "Integer value has no items"},
    };
    expectScriptErrors(errors);
}

// The run-time procedures that change the variables they are given (a plain variable, an array
// item, a record field), a script's own routine of the same name coming first, StringReplace's
// flags, and the errors of a call that gives no variable.
TEST(LayoutScript, RunTimeProceduresChangeTheirVariables) {
    ScopedFormatSettings settings(reporttest::testFormatSettings());
    // The result is s, a blank and t. Delete(s, 2, 3) takes out 'bcd'; a count running past the
    // end removes only what is there, and an insert position past the end appends. DecodeTime
    // reuses y, m and d for hour, minute and second. With rfReplaceAll alone the capital A stays,
    // giving 'bAb'. With rfIgnoreCase alone only the first match is replaced, and that is the
    // small a, giving 'cAa'. The flags may be a set in brackets or a single name. VarToStr(Null)
    // adds nothing.
    const struct { const char* body; const char* expected; } cases[] = {
        {"s := 'abcdef'; Delete(s, 2, 3); t := 'abcdef'; Delete(t, 5, 100);", "aef abcd"},
        {"s := 'abcdef'; Insert('XY', s, 3); t := 'ab'; Insert('!', t, 99);", "abXYcdef ab!"},
        {"a[1] := 'one'; Delete(a[1], 1, 1); p.Name := 'x'; Insert('y', p.Name, 1); s := a[1]; t := p.Name;", "ne yx"},
        {"DecodeDate(EncodeDate(2024, 2, 29), y, m, d); s := IntToStr(y) + '-' + IntToStr(m) + '-' + IntToStr(d);"
         "DecodeTime(EncodeTime(13, 45, 7, 250), y, m, d, ms); t := IntToStr(y) + ':' + IntToStr(m) + ':' + IntToStr(d) + '.' + IntToStr(ms);",
         "2024-2-29 13:45:7.250"},
        {"s := StringReplace('aAa', 'a', 'b', [rfReplaceAll]); t := StringReplace('aAa', 'A', 'c', rfIgnoreCase);", "bAb cAa"},
        {"s := VarToStr(Null) + VarToStr(12) + VarToStr(True); t := DateTimeToStr(StrToDateTime('05/03/2024 09:30:00'));",
         "12True 05/03/2024 09:30:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // The frame offers one target of each kind: plain variables, an array of strings and a
        // record with a string field.
        const QString text = QStringLiteral("type TItem = record Name: String; end;\n"
                                             "var s, t: String; y, m, d, ms: Integer; a: array[1..2] of String; p: TItem;\n"
                                             "begin\n%1\nReport.Variables['out'] := s + ' ' + t;\nend.").arg(QString::fromUtf8(c.body));
        VariablesHost host;
        ScriptRunner runner(parseScript(text), host);
        runner.runMain();
        EXPECT_EQ(host.vars.value(QStringLiteral("OUT")).toString(), QString::fromUtf8(c.expected));
    }
    {
        VariablesHost host;
        // The script's Delete takes its first parameter by value, so the literal 'abc' is fine
        // here. The built-in Delete refuses the same call, as the first error case below shows, so
        // this passes only if the script's own procedure is chosen.
        ScriptRunner runner(parseScript(QStringLiteral("var s: String;\nprocedure Delete(x: String; i, n: Integer);\nbegin\n  s := 'own ' + x;\nend;\n"
                                                       "begin\n  Delete('abc', 1, 1);\n  Report.Variables['out'] := s;\nend.")),
                            host);
        runner.runMain();
        EXPECT_EQ(host.vars.value(QStringLiteral("OUT")).toString(), QStringLiteral("own abc"));
    }
    // Arguments are numbered from 1. Insert changes its second argument, and s + 'y' is an
    // expression with no variable to write to. The third case gives a variable but too few
    // arguments, and the last one calls a function that does not exist.
    const ScriptErrorCase errors[] = {
        {"begin Delete('abc', 1, 1); end.", "Script line 1: Delete: argument 1 must be a variable"},
        {"var s: String; begin Insert('x', s + 'y', 1); end.", "Insert: argument 2 must be a variable"},
        {"var s: String; begin Delete(s, 1); end.", "Procedure \"Delete\" expects 3 argument(s), not 2"},
        {"var s: String; begin s := VarToString(1); end.", "Unknown function \"VarToString\""},
    };
    expectScriptErrors(errors);
}

// A run shows no dialog: its controls read, in memos and scripts, as the layout stores them (the
// values the dialog opens with), or as the control's empty state where it stores none; what a
// script gives a control stays for the rest of the run.
TEST(LayoutScript, DialogControlsReadAsStored) {
    ScopedFormatSettings settings(reporttest::testFormatSettings());
    // The order of the lines matters: MemoS reads eName.Text while it is still the stored '09',
    // and MemoSet reads it after the assignment and gets 'set'. Trim removes the leading blank
    // stored in n3.
    const QString script = QStringLiteral(
        "procedure T(Sender: TfrxComponent);\nbegin\n"
        "  MemoS.Text := DateToStr(dtFrom.Date) + '|' + eName.Text + '|' + IntToStr(cmb.ItemIndex) + '|' + IntToStr(cmbNone.ItemIndex);\n"
        "  if cbAll.Checked and not cbOn.Checked then MemoC.Text := 'checked as stored';\n"
        "  eName.Text := 'set';\n"
        "  MemoSet.Text := eName.Text + '|' + Trim(n3.Text);\n"
        "end;\nbegin end.");
    // The date is stored as a day number with a decimal comma. Day 0 is 30 December 1899, so 41319
    // is 14 February 2013, and the fraction is the time of day. cbOn stores no Checked and cmbNone
    // no ItemIndex; they stand for the empty state, False and -1. ItemIndex counts from 0, so 2 is
    // the third entry, c. MemoE reads the controls without any script, and the other three memos
    // are empty until the title's handler fills them.
    const QString xml = QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.9.3" ScriptLanguage="PascalScript" ScriptText.Text="%1">
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
    <TfrxReportTitle Name="Title" Height="120" Left="0" Top="0" Width="700" OnBeforePrint="T">
      <TfrxMemoView Name="MemoE" Left="0" Top="0" Width="600" Height="18" Text="E [dtFrom.Date #dd.mm.yyyy] [cbAll.Checked] [cbOn.Checked]"/>
      <TfrxMemoView Name="MemoS" Left="0" Top="20" Width="600" Height="18" Text=""/>
      <TfrxMemoView Name="MemoC" Left="0" Top="40" Width="600" Height="18" Text=""/>
      <TfrxMemoView Name="MemoSet" Left="0" Top="60" Width="600" Height="18" Text=""/>
    </TfrxReportTitle>
  </TfrxReportPage>
  <TfrxDialogPage Name="Ask">
    <TfrxDateEditControl Name="dtFrom" Date="41319,7114914468" Time="41319,7114914468"/>
    <TfrxEditControl Name="eName" Text="09"/>
    <TfrxMaskEditControl Name="n3" MaxLength="0" Text=" 21.54"/>
    <TfrxCheckBoxControl Name="cbOn" Caption="on"/>
    <TfrxCheckBoxControl Name="cbAll" Caption="all" Checked="True" State="cbChecked"/>
    <TfrxComboBoxControl Name="cmb" Items.Text="a&#13;&#10;b&#13;&#10;c" ItemIndex="2"/>
    <TfrxComboBoxControl Name="cmbNone" Items.Text="a"/>
  </TfrxDialogPage>
</TfrxReport>
)").arg(reporttest::attrText(script));
    Layout layout;
    layout.loadFromBytes(xml.toUtf8());
    // The layout has no data band; the rows are here because the engine takes a data provider.
    Rows data;
    ReportEngine engine(layout, data);
    ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
    const QString text = allText(engine.report());
    // One expected line per memo. The same date appears in two forms: MemoE gives its own format
    // with dots, while DateToStr in the script follows the format settings of the test and prints
    // slashes.
    for (const char* line : {"E 14.02.2013 True False", "14/02/2013|09|2|-1", "checked as stored", "set|21.54"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << "\n" << text.toStdString();
}

// <Page> and <Line> in a script's angle brackets are the report's numbers, also in a layout
// that has a memo called Page (bare, the name is the memo).
TEST(LayoutScript, BracketedPageIsThePageNumberBesideAMemoOfThatName) {
    ScopedFormatSettings settings(reporttest::testFormatSettings());
    // The bracketed name is written in both cases to show that case does not matter, and adding 1
    // shows that it is a number. Page.Name without brackets has to reach the memo instead.
    const QString script = QStringLiteral(
        "procedure T(Sender: TfrxComponent);\nbegin\n"
        "  MemoS.Text := 'p ' + IntToStr(<page>) + '|' + IntToStr(<Page> + 1) + '|' + Page.Name;\n"
        "end;\nbegin end.");
    // The memo called Page prints [Page#] and [TotalPages#] in its own text, so the page number
    // must also work inside the object that shares its name.
    const QString xml = QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.9.3" ScriptLanguage="PascalScript" ScriptText.Text="%1">
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
    <TfrxReportTitle Name="Title" Height="60" Left="0" Top="0" Width="700" OnBeforePrint="T">
      <TfrxMemoView Name="Page" Left="0" Top="0" Width="300" Height="18" Text="[Page#] of [TotalPages#]"/>
      <TfrxMemoView Name="MemoS" Left="0" Top="20" Width="600" Height="18" Text=""/>
    </TfrxReportTitle>
  </TfrxReportPage>
</TfrxReport>
)").arg(reporttest::attrText(script));
    Layout layout;
    layout.loadFromBytes(xml.toUtf8());
    Rows data;
    ReportEngine engine(layout, data);
    ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
    const QString text = allText(engine.report());
    // On page 1 the parts are <page> = 1, <Page> + 1 = 2, and the memo's name.
    EXPECT_TRUE(text.contains(QStringLiteral("p 1|2|Page"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("1 of 1"))) << text.toStdString();
}

// A message a script shows waits for no one in a run that shows no dialog: it is named in a
// warning (where it was shown, once per text) and the pages stay, OnStopReport's too. A
// question (MessageDlg) has an answer the run cannot give, and still ends it.
TEST(LayoutScript, ShowMessageIsAWarningAndThePagesStay) {
    ScopedFormatSettings settings(reporttest::testFormatSettings());
    // One script with the place it is attached to: the band through events, or the report itself
    // through reportEvents.
    struct Case {
        const char* name;
        QString script;
        QString events;
        QString reportEvents;
        QString warning;   // empty: the run ends with an error naming MessageDlg
    };
    // The warning names the object and the handler, then the message; for the main block "Report
    // script" stands in place of both. In the first case the handler runs for three rows but
    // builds the same text, 'row 1', each time, so one warning is expected.
    const Case cases[] = {
        {"in a band's event, each row", QStringLiteral("procedure P(Sender: TfrxComponent);\nbegin\n  ShowMessage('row ' + IntToStr(1));\nend;\nbegin end."),
         QStringLiteral(R"(OnBeforePrint="P")"), QString(), QStringLiteral("MasterData1: P: the script's message \"row 1\" is not shown")},
        {"when the report stops", QStringLiteral("procedure S(Sender: TfrxComponent);\nbegin\n  ShowMessage('done');\nend;\nbegin end."),
         QString(), QStringLiteral(R"(OnStopReport="S")"), QStringLiteral("Report: S: the script's message \"done\" is not shown")},
        {"in the main block", QStringLiteral("begin\n  ShowMessage('hello');\nend."), QString(), QString(),
         QStringLiteral("Report script: the script's message \"hello\" is not shown")},
        {"a question", QStringLiteral("procedure P(Sender: TfrxComponent);\nbegin\n  if MessageDlg('go?', mtConfirmation, mbYesNo, 0) = mrYes then MemoName.Visible := False;\nend;\nbegin end."),
         QStringLiteral(R"(OnBeforePrint="P")"), QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto layout = listLayout(c.script, c.events, QStringLiteral("end"));
        // listLayout() has no place for attributes of the report element, so the event is set on
        // the root before the engine is built. Only whether reportEvents is empty counts here; the
        // handler has to be called S.
        if (!c.reportEvents.isEmpty()) layout->root()->setAttr(QStringLiteral("OnStopReport"), QStringLiteral("S"));
        Rows data;
        ReportEngine engine(*layout, data);
        // Kept in a variable because the cases expect different results: the question must make
        // the run fail, the messages must not.
        const bool prepared = engine.prepare();
        if (c.warning.isEmpty()) {
            EXPECT_FALSE(prepared);
            EXPECT_TRUE(engine.report().pages.empty());
            EXPECT_TRUE(engine.errors().join(QLatin1Char('\n')).contains(QStringLiteral("MessageDlg"))) << engine.errors().join(QLatin1Char('\n')).toStdString();
            continue;
        }
        ASSERT_TRUE(prepared) << engine.errors().join(QLatin1Char('\n')).toStdString();
        // Cleo is the last row, so finding her shows that the list was printed to its end after
        // the message.
        EXPECT_TRUE(allText(engine.report()).contains(QStringLiteral("Cleo")));
        // Exactly one match: none would mean that the message was lost, and more that it was
        // repeated for each row.
        EXPECT_EQ(engine.warnings().filter(c.warning).size(), 1) << engine.warnings().join(QLatin1Char('\n')).toStdString();
    }
}
