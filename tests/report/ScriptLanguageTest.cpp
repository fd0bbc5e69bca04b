// The script language as real layouts write it: the `is` operator, typecasts as values, in `with`
// and on the left of `:=`, the named constants of the engine's types and sets of them,
// aggregates a script calls or a memo holds in angle brackets or is given by a script, and var
// parameters. Each case is a small master-detail layout run to PDF and read back.
#include "ExprTestContext.h"
#include "PdfTools.h"
#include "ReportTestSupport.h"
#include "engine/ReportEngine.h"
#include "render/PdfOutput.h"
#include <gtest/gtest.h>

using namespace rpt;

namespace {

// One master row over M, the rows of ds (v = 5, -20, 3) in DetailData1, its footer with
// MemoTotal. Events are attributes of the detail band, the footer and MemoTotal.
std::unique_ptr<Layout> detailLayout(const QString& script, const QString& totalText, const QString& detailEvents,
                                     const QString& footerEvents, const QString& totalEvents) {
    const QString xml = QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.9.3" ScriptLanguage="PascalScript" ScriptText.Text="%1">
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
    <TfrxMasterData Name="MasterData1" Height="20" Left="0" Top="20" Width="700" DataSet="M" DataSetName="M">
      <TfrxMemoView Name="MemoMaster" Left="0" Top="0" Width="300" Height="18" Font.Height="-13" Font.Name="Arial" Text="master [M.&#34;id&#34;]"/>
    </TfrxMasterData>
    <TfrxDetailData Name="DetailData1" Height="20" Left="0" Top="60" Width="700" DataSet="ds" DataSetName="ds" %3>
      <TfrxMemoView Name="MemoV" Left="0" Top="0" Width="300" Height="18" Font.Height="-13" Font.Name="Arial" Text="v [ds.&#34;v&#34;]"/>
    </TfrxDetailData>
    <TfrxFooter Name="Footer1" Height="20" Left="0" Top="100" Width="700" %4>
      <TfrxMemoView Name="MemoTotal" Left="0" Top="0" Width="600" Height="18" Font.Height="-13" Font.Name="Arial" Text="%2" %5/>
    </TfrxFooter>
  </TfrxReportPage>
</TfrxReport>
)").arg(reporttest::attrText(script), reporttest::attrText(totalText), detailEvents, footerEvents, totalEvents);
    auto l = std::make_unique<Layout>();
    l->loadFromBytes(xml.toUtf8());
    return l;
}

struct Rows : reporttest::MemoryProvider {
    Rows() {
        add(QStringLiteral("M"), {{QStringLiteral("id"), QMetaType::Int}}).addRow({7});
        auto& d = add(QStringLiteral("ds"), {{QStringLiteral("v"), QMetaType::Int}});
        for (int v : {5, -20, 3}) d.addRow({v});
    }
};

const TextItem* findText(const PreparedReport& r, const QString& start) {
    for (const PreparedPage& p : r.pages)
        for (const PageItem& item : p.items)
            if (const auto* t = std::get_if<TextItem>(&item); t && !t->lines.isEmpty() && t->lines.first().startsWith(start)) return t;
    return nullptr;
}

// The fill drawn under the text that starts with start.
QColor fillUnder(const PreparedReport& r, const QString& start) {
    const TextItem* t = findText(r, start);
    if (!t) return {};
    for (const PreparedPage& p : r.pages)
        for (const PageItem& item : p.items)
            if (const auto* f = std::get_if<FillItem>(&item); f && f->rect.contains(t->rect.center())) return f->color;
    return {};
}

struct Case {
    const char* name;
    const char* script;
    const char* totalText;
    const char* detailEvents;
    const char* footerEvents;
    const char* totalEvents;
    QStringList shown;      // lines the PDF's text holds
    QStringList notShown;   // texts it does not hold
    std::function<void(const PreparedReport&)> look;   // what the page shows beyond its text
};

void runCases(const std::vector<Case>& cases) {
    ScopedFormatSettings settings(reporttest::testFormatSettings());
    testsupport::TempDir dir;
    Rows data;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto layout = detailLayout(QString::fromUtf8(c.script), QString::fromUtf8(c.totalText), QLatin1String(c.detailEvents),
                                   QLatin1String(c.footerEvents), QLatin1String(c.totalEvents));
        ReportEngine engine(*layout, data);
        ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
        const QString file = dir.file(QLatin1String(c.name) + QStringLiteral(".pdf"));
        writePdf(engine.report(), file);
        const QString text = reporttest::pdfText(file);
        for (const QString& line : c.shown) EXPECT_TRUE(text.contains(line)) << line.toStdString() << "\n--- in ---\n" << text.toStdString();
        for (const QString& gone : c.notShown) EXPECT_FALSE(text.contains(gone)) << gone.toStdString() << "\n--- in ---\n" << text.toStdString();
        if (c.look) c.look(engine.report());
    }
}

}  // namespace

// Sender is a class or one it descends from; a typecast is the object itself, as a value, as the
// subject of with and on the left of an assignment.
TEST(ScriptLanguage, IsOperatorAndTypecasts) {
    runCases({
        {"is", R"(procedure TotalBefore(Sender: TfrxComponent);
begin
  MemoTotal.Text := 'sender';
  if Sender is TfrxMemoView then MemoTotal.Text := MemoTotal.Text + ' memo';
  if Sender is TfrxView then MemoTotal.Text := MemoTotal.Text + ' view';
  if Sender is TfrxBand then MemoTotal.Text := MemoTotal.Text + ' band';
end;
procedure FooterBefore(Sender: TfrxComponent);
begin
  if (Sender is TfrxBand) and not (Sender is TfrxDataBand) then MemoTotal.Font.Height := -20;
end;
begin end.)",
         "total", "", R"(OnBeforePrint="FooterBefore")", R"(OnBeforePrint="TotalBefore")",
         {QStringLiteral("sender memo view")}, {QStringLiteral("band")},
         [](const PreparedReport& r) {
             const TextItem* t = findText(r, QStringLiteral("sender"));
             ASSERT_TRUE(t);
             EXPECT_EQ(t->font.pixelSize, 20);
         }},
        {"cast in with", R"(procedure DetailBefore(Sender: TfrxComponent);
begin
  with TfrxDetailData(Sender) do Visible := <ds."v"> >= 0;
end;
begin end.)",
         "total", R"(OnBeforePrint="DetailBefore")", "", "", {QStringLiteral("v5"), QStringLiteral("v3")}, {QStringLiteral("v-20"), QStringLiteral("v -20")}, nullptr},
        {"cast as value and on the left", R"(procedure TotalBefore(Sender: TfrxComponent);
var M: TfrxMemoView;
begin
  M := TfrxMemoView(Sender);
  M.Text := 'named ' + M.Name;
  TfrxBrushFill(MemoTotal.Fill).BackColor := $E0E0E0;
  with TfrxMemoView(Sender) do TfrxMemoView(Sender).Font.Color := clRed;
end;
begin end.)",
         "total", "", "", R"(OnBeforePrint="TotalBefore")", {QStringLiteral("named MemoTotal")}, {},
         [](const PreparedReport& r) {
             EXPECT_EQ(fillUnder(r, QStringLiteral("named")), QColor(0xE0, 0xE0, 0xE0));
             const TextItem* t = findText(r, QStringLiteral("named"));
             ASSERT_TRUE(t);
             EXPECT_EQ(t->color, QColor(Qt::red));
         }},
    });
}

// Font styles alone, or'ed and as sets; colours beyond the sixteen; alignments by name.
TEST(ScriptLanguage, NamedConstantsOfTheEnginesTypes) {
    struct Style {
        const char* statement;
        bool bold, italic, underline;
    };
    const Style styles[] = {
        {"MemoTotal.Font.Style := fsBold", true, false, false},
        {"MemoTotal.Font.Style := fsBold or fsItalic", true, true, false},
        {"MemoTotal.Font.Style := [fsBold]", true, false, false},
        {"MemoTotal.Font.Style := [fsItalic, fsUnderline]", false, true, true},
        {"MemoTotal.Font.Style := []", false, false, false},
    };
    std::vector<Case> cases;
    std::vector<QByteArray> scripts;
    for (const Style& s : styles)
        scripts.push_back(QByteArrayLiteral("procedure TotalBefore(Sender: TfrxComponent);\nbegin\n  MemoTotal.Font.Style := fsBold + fsItalic;\n  ")
                          + s.statement + ";\nend;\nbegin end.");
    for (size_t i = 0; i < std::size(styles); ++i) {
        const Style s = styles[i];
        cases.push_back({styles[i].statement, scripts[i].constData(), "styled", "", "", R"(OnBeforePrint="TotalBefore")",
                         {QStringLiteral("styled")}, {}, [s](const PreparedReport& r) {
                             const TextItem* t = findText(r, QStringLiteral("styled"));
                             ASSERT_TRUE(t);
                             EXPECT_EQ(t->font.bold, s.bold);
                             EXPECT_EQ(t->font.italic, s.italic);
                             EXPECT_EQ(t->font.underline, s.underline);
                         }});
    }
    cases.push_back({"colours and alignments", R"(procedure TotalBefore(Sender: TfrxComponent);
begin
  MemoTotal.Font.Color := clSkyBlue;
  MemoTotal.Fill.BackColor := clBtnFace;
  MemoTotal.HAlign := haRight;
  if MemoTotal.HAlign = haRight then MemoTotal.Text := 'right';
  if clNone <> clWhite then MemoTotal.Text := MemoTotal.Text + ' aligned';
end;
begin end.)",
                     "x", "", "", R"(OnBeforePrint="TotalBefore")", {QStringLiteral("right aligned")}, {}, [](const PreparedReport& r) {
                         const TextItem* t = findText(r, QStringLiteral("right"));
                         ASSERT_TRUE(t);
                         EXPECT_EQ(t->color, QColor(0xA6, 0xCA, 0xF0));
                         EXPECT_EQ(t->hAlign, HAlign::Right);
                         EXPECT_EQ(fillUnder(r, QStringLiteral("right")), QColor(0xF0, 0xF0, 0xF0));
                     }});
    runCases(cases);
}

// The rows of DetailData1 add up to -12: a script's call, a call in angle brackets in a memo,
// and a memo text a script gives that holds the stored memo's aggregate all answer it.
TEST(ScriptLanguage, AggregatesInScriptsAndMemos) {
    runCases({
        {"called in a script", R"(procedure FooterBefore(Sender: TfrxComponent);
begin
  if SUM(<ds."v">, DetailData1) < 0 then
    MemoTotal.Text := 'negative ' + IntToStr(SUM(<ds."v">,DetailData1)) + ' of ' + IntToStr(COUNT(DetailData1));
end;
begin end.)",
         "total", "", R"(OnBeforePrint="FooterBefore")", "", {QStringLiteral("negative -12 of 3")}, {}, nullptr},
        {"in angle brackets", "begin end.", "total [<SUM(<ds.\"v\">,DetailData1)>] max [<MAX(<ds.\"v\">, DetailData1)>]", "", "", "",
         {QStringLiteral("total -12 max 5")}, {}, nullptr},
        {"a text a script gives", R"(procedure TotalBefore(Sender: TfrxComponent);
begin
  MemoTotal.Text := 'sum is [SUM(<ds."v">, DetailData1)]';
end;
begin end.)",
         "[SUM(<ds.\"v\">,DetailData1)]", "", "", R"(OnBeforePrint="TotalBefore")", {QStringLiteral("sum is -12")}, {}, nullptr},
    });
}

// What a routine leaves in a var parameter is the caller's variable's afterwards.
TEST(ScriptLanguage, VarParametersWriteBack) {
    runCases({
        {"var parameter", R"(procedure ReplaceAll(var S: string; Search, Dest: string);
var I: Integer;
begin
  I := Pos(Search, S);
  while I > 0 do
  begin
    Delete(S, I, Length(Search));
    Insert(Dest, S, I);
    I := Pos(Search, S);
  end;
end;
procedure Twice(var A: Integer; B: Integer);
begin
  A := A * 2;
  B := B * 2;
end;
procedure TotalBefore(Sender: TfrxComponent);
var T: String; X, Y: Integer;
begin
  T := 'a b c';
  ReplaceAll(T, ' ', '_');
  X := 3; Y := 4;
  Twice(X, Y);
  MemoTotal.Text := T + ' ' + IntToStr(X) + ' ' + IntToStr(Y);
end;
begin end.)",
         "total", "", "", R"(OnBeforePrint="TotalBefore")", {QStringLiteral("a_b_c 6 4")}, {}, nullptr},
    });
}

// A parameter with a default value may be left out of a call, in an expression, in a call
// statement with var parameters and in an event, whose only argument is the sender.
TEST(ScriptLanguage, DefaultParameterValues) {
    runCases({
        {"default values", R"(function Pad(S: String; N: Integer = 3; C: String = '*'): String;
begin
  Result := S;
  while Length(Result) < N do Result := Result + C;
end;
procedure Tag(var S: String; Mark: String = '!');
begin
  S := S + Mark;
end;
procedure TotalBefore(Sender: TfrxComponent; Extra: String = 'e');
var T: String;
begin
  T := 'x';
  Tag(T);
  Tag(T, '?');
  MemoTotal.Text := Pad('a') + ' ' + Pad('b', 5) + ' ' + Pad('c', 4, '-') + ' ' + T + ' ' + Extra;
end;
begin end.)",
         "total", "", "", R"(OnBeforePrint="TotalBefore")", {QStringLiteral("a** b**** c--- x!? e")}, {}, nullptr},
    });
}

// A routine the script declares under the name of a built-in function is the one its calls and
// the memos' expressions reach.
TEST(ScriptLanguage, TheScriptsOwnRoutineComesBeforeABuiltInOfItsName) {
    runCases({
        {"own Round", R"(function Round(X: Extended; Places: Integer): String;
begin
  Result := 'mine ' + IntToStr(Places);
end;
procedure TotalBefore(Sender: TfrxComponent);
begin
  MemoTotal.Text := Round(2.5, 2);
end;
begin end.)",
         "total", "", "", R"(OnBeforePrint="TotalBefore")", {QStringLiteral("mine 2")}, {}, nullptr},
        {"in a memo", "function UpperCase(S: String): String;\nbegin\n  Result := 'own ' + S;\nend;\nbegin end.",
         "[UpperCase('x')]", "", "", "", {QStringLiteral("own x")}, {}, nullptr},
    });
}

// An error of the try-part runs the except-part and the script goes on; a finally-part runs
// however its try-part ends (an error, raise, exit); raise alone raises the caught error again.
TEST(ScriptLanguage, TryExceptFinallyAndRaise) {
    runCases({
        {"try", "var s: String; n: Integer;\n"
                "procedure P;\nbegin\n  try\n    Exit;\n  finally\n    s := s + 'exit;';\n  end;\n  s := s + 'never;';\nend;\n"
                "begin\n  s := '';\n"
                "  try\n    n := StrToInt('abc');\n    s := s + 'not here;';\n  except\n    s := s + 'caught;';\n  end;\n"
                "  try\n    s := s + 'body;';\n  finally\n    s := s + 'finally;';\n  end;\n"
                "  try\n    try\n      raise Exception.Create('inner');\n    finally\n      s := s + 'cleanup;';\n    end;\n"
                "  except\n    s := s + 'outer;';\n  end;\n"
                "  try\n    try\n      raise 'again';\n    except\n      s := s + 'first;';\n      raise;\n    end;\n"
                "  except\n    s := s + 'second;';\n  end;\n"
                "  P;\n  MemoTotal.Text := s;\nend.",
         "total", "", "", "", {QStringLiteral("caught;body;finally;cleanup;outer;first;second;exit;")}, {QStringLiteral("not here"), QStringLiteral("never")}, nullptr},
    });
}

// Handlers of an except-part: the first whose class the error is of runs, with its exception
// object (Message without the line, ClassName); a conversion is an EConvertError, a raise is of
// the class it creates; the else-part takes what no handler does, and an error no handler takes
// goes on up, as does one a handler raises again.
TEST(ScriptLanguage, ExceptionHandlersAndTheirObjects) {
    runCases({
        {"handlers", "var s: String; n: Integer;\n"
                     "procedure P;\nbegin\n  try\n    raise Exception.Create('inner ' + IntToStr(2));\n"
                     "  except\n    on E: Exception do begin s := s + E.ClassName + ':' + E.Message + ';'; raise; end;\n  end;\nend;\n"
                     "begin\n  s := '';\n"
                     "  try n := StrToInt('abc'); except on E: EConvertError do s := s + 'conv:' + E.Message + ';'; on E: Exception do s := s + 'wrong;'; end;\n"
                     "  try raise EMine.Create('mine'); except on EConvertError do s := s + 'wrong;'; on X: EMine do s := s + X.ClassName + ';'; end;\n"
                     "  try raise Exception.Create('x'); except on EConvertError do s := s + 'wrong;' else s := s + 'else;'; end;\n"
                     "  try P; except on E: Exception do s := s + 'again:' + E.Message + ';'; end;\n"
                     "  try\n    try raise Exception.Create('up'); except on EConvertError do s := s + 'wrong;'; end;\n"
                     "  except\n    on E: Exception do s := s + 'passed ' + E.Message + ';';\n  end;\n"
                     "  MemoTotal.Text := s;\nend.",
         "total", "", "", "",
         {QStringLiteral("conv:'abc' is not a valid integer value;EMine;else;Exception:inner 2;again:inner 2;passed up;")},
         {QStringLiteral("wrong")}, nullptr},
    });
}

// for ... in over an array and a text's characters; routines declared inside a routine see its
// parameters and locals (two of one name in different routines); a character set into a text.
TEST(ScriptLanguage, ForInNestedRoutinesAndCharactersOfTexts) {
    runCases({
        {"for in", "var a: array[1..3] of Integer; x, total: Integer; c, s, t: String;\n"
                   "function Outer(k: Integer): Integer;\nvar acc: Integer;\n"
                   "  procedure AddTo(x: Integer);\n  begin\n    acc := acc + x * k;\n  end;\n"
                   "  function Twice(x: Integer): Integer;\n  begin\n    Result := x * 2;\n  end;\n"
                   "begin\n  acc := 0;\n  AddTo(1);\n  AddTo(2);\n  Result := Twice(acc);\nend;\n"
                   "function Other: Integer;\n  function Twice(x: Integer): Integer;\n  begin\n    Result := x * 3;\n  end;\n"
                   "begin\n  Result := Twice(1);\nend;\n"
                   "begin\n  a[1] := 4; a[2] := 5; a[3] := 6;\n  total := 0;\n  for x in a do total := total + x;\n"
                   "  t := '';\n  for c in 'abc' do t := c + t;\n"
                   "  s := 'hello';\n  s[1] := 'J';\n  s[5] := UpperCase(s[5]);\n"
                   "  MemoTotal.Text := IntToStr(total) + ' ' + t + ' ' + s + ' ' + IntToStr(Outer(10)) + ' ' + IntToStr(Other);\nend.",
         "total", "", "", "", {QStringLiteral("15 cba JellO 60 3")}, {}, nullptr},
    });
}

// Sender as TfrxMemoView is the object when it is one: as a value, cast in parentheses and as
// the subject of with.
TEST(ScriptLanguage, AsOperator) {
    runCases({
        {"as", "var m: TfrxMemoView;\n"
               "procedure MemoTotalOnBeforePrint(Sender: TfrxComponent);\nbegin\n"
               "  m := Sender as TfrxMemoView;\n  (Sender as TfrxMemoView).Text := 'as ' + m.Name;\n"
               "  with Sender as TfrxView do Text := Text + '!';\nend;\nbegin end.",
         "total", "", "", "OnBeforePrint=\"MemoTotalOnBeforePrint\"", {QStringLiteral("as MemoTotal!")}, {}, nullptr},
    });
}

// Members right after a typecast of what a method gives, as real scripts write them
// (TfrxMemoView(Report.FindObject('M')).Memo.Text := ...): read, set, indexed and called, a font's
// colour, a member chain, the "as" form in parentheses, a list the script made, and nil compared.
TEST(ScriptLanguage, MembersOfAnObjectAMethodGives) {
    runCases({
        {"set and read", "begin\n"
                         "  TfrxMemoView(Report.FindObject('MemoTotal')).Memo.Text := 'found';\n"
                         "  TfrxMemoView(Report.FindObject('Memo' + 'Total')).Text := TfrxMemoView(Report.FindObject('MemoTotal')).Text + ' '\n"
                         "    + LowerCase(TfrxMemoView(Report.FindObject('MemoTotal')).Name);\n"
                         "  TfrxMemoView(Report.FindObject('MemoV')) .Visible := False;\n"
                         "  TfrxMemoView(Report.FindObject('MemoTotal')).Font.Color := clRed;\n"
                         "  TfrxMemoView(Report.FindObject('MemoTotal')).DisplayFormat.FormatStr := '%2.2f';\n"
                         "  TfrxMemoView(Report.FindObject('MemoTotal')).Text := TfrxMemoView(Report.FindObject('MemoTotal')).Text\n"
                         "    + ' ' + TfrxMemoView(Report.FindObject('MemoTotal')).DisplayFormat.FormatStr;\n"
                         "end.",
         "placeholder", "", "", "", {QStringLiteral("found memototal %2.2f")}, {QStringLiteral("v 5"), QStringLiteral("placeholder")},
         [](const PreparedReport& r) {
             const TextItem* t = findText(r, QStringLiteral("found"));
             ASSERT_TRUE(t);
             EXPECT_EQ(t->color, QColor(Qt::red));
         }},
        {"lines and methods", "var s: String;\nbegin\n"
                              "  TfrxMemoView(Report.FindObject('MemoTotal')).Memo.Clear;\n"
                              "  TfrxMemoView(Report.FindObject('MemoTotal')).Memo.Add('one');\n"
                              "  TfrxMemoView(Report.FindObject('MemoTotal')).Lines.Add('two');\n"
                              "  TfrxMemoView(Report.FindObject('MemoTotal')).Memo[0] := 'first';\n"
                              "  s := TfrxMemoView(Report.FindObject('MemoTotal')).Lines[0] + ' ' + TfrxMemoView(Report.FindObject('MemoTotal')).Memo[1]\n"
                              "    + IntToStr(TfrxMemoView(Report.FindObject('MemoTotal')).Memo.Count);\n"
                              "  TfrxMemoView(Report.FindObject('MemoTotal')).Memo.Text := s;\n"
                              "end.",
         "placeholder", "", "", "", {QStringLiteral("first two2")}, {QStringLiteral("one"), QStringLiteral("placeholder")}, nullptr},
        {"a line through Strings", "begin\n"
                                   "  TfrxMemoView(Report.FindObject('MemoTotal')).Memo.Strings[0] := 'cast';\n"
                                   "  MemoTotal.Memo.Add('second');\n"
                                   "  MemoTotal.Memo.Strings[1] := MemoTotal.Memo.Strings[0] + ' ' + MemoTotal.Lines.Strings[1]\n"
                                   "    + ' ' + TfrxMemoView(Report.FindObject('MemoTotal')).Lines.Strings[0];\n"
                                   "  MemoTotal.Text := MemoTotal.Memo.Strings[1];\n"
                                   "end.",
         "placeholder", "", "", "", {QStringLiteral("cast second cast")}, {QStringLiteral("placeholder")}, nullptr},
        {"found without a cast", "begin\n"
                                 "  Report.FindObject('MemoTotal').Memo.Text := 'plain';\n"
                                 "  Report.FindObject('MemoTotal').Memo.Add(Report.FindObject('MemoV').Name);\n"
                                 "  Report.FindObject('MemoTotal').Text := Report.FindObject('MemoTotal').Memo[0] + ' ' + Report.FindObject('MemoTotal').Lines[1];\n"
                                 "end.",
         "placeholder", "", "", "", {QStringLiteral("plain MemoV")}, {QStringLiteral("placeholder")}, nullptr},
        {"as in parentheses", "begin\n"
                              "  (Report.FindObject('MemoTotal') as TfrxMemoView).Text := 'as ' + (Report.FindObject('MemoV') as TfrxView).Name;\n"
                              "end.",
         "placeholder", "", "", "", {QStringLiteral("as MemoV")}, {QStringLiteral("placeholder")}, nullptr},
        {"nil and lists", "var L: TStringList;\nfunction Made: TStringList;\nbegin\n  Result := L;\nend;\nbegin\n"
                          "  L := TStringList.Create;\n  L.Add('a');\n"
                          "  (Made() as TStringList).Add('b');\n  (Made() as TStringList).Strings[0] := 'A';\n"
                          "  if TfrxMemoView(Report.FindObject('Nope')) <> nil then\n"
                          "    TfrxMemoView(Report.FindObject('Nope')).Text := 'never'\n"
                          "  else\n"
                          "    TfrxMemoView(Report.FindObject('MemoTotal')).Text := 'none ' + (Made() as TStringList).CommaText + IntToStr((Made() as TStringList).Count);\n"
                          "end.",
         "total", "", "", "", {QStringLiteral("none A,b2")}, {QStringLiteral("never")}, nullptr},
    });
}

// A list of texts the script makes: items added, inserted, set, deleted, sorted and found; its
// texts as CommaText, DelimitedText and Text, set and read; two variables share one list.
TEST(ScriptLanguage, StringListsTheScriptMakes) {
    runCases({
        {"list", "var L, M: TStringList; i: Integer; s, t: String;\n"
                 "begin\n  L := TStringList.Create;\n  try\n"
                 "    L.Add('pear'); L.Add('apple'); L.Add('fig tree');\n    L.Sort;\n"
                 "    s := L.CommaText + ' | ' + IntToStr(L.Count) + ' ' + L[0] + ' ' + L.Strings[2] + ' ' + IntToStr(L.IndexOf('PEAR'));\n"
                 "    L.Delimiter := ';';\n    L.DelimitedText := 'a;b c;\"d;e\"';\n"
                 "    for i := 0 to L.Count - 1 do s := s + ' (' + L[i] + ')';\n"
                 "    M := L;\n    M.Insert(0, 'z');\n    L[1] := 'A';\n    M.Delete(2);\n    s := s + ' ' + L.DelimitedText;\n"
                 "    L.Text := 'x' + #13#10 + 'y' + #13#10;\n    for t in L do s := s + ' ' + t;\n    s := s + ' ' + IntToStr(L.Count);\n"
                 "  finally\n    L.Free;\n  end;\n  MemoTotal.Text := s;\nend.",
         "total", "", "", "", {QStringLiteral("apple,\"fig tree\",pear | 3 apple pear 2 (a) (b) (c) (d;e) z;A;c;\"d;e\" x y 2")}, {}, nullptr},
    });
}

// What a script cannot do ends the run with an error naming it, not a report silently wrong.
TEST(ScriptLanguage, UnsoundUsesEndWithAnError) {
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"procedure T(var S: string); begin S := 'x'; end;\nbegin MemoTotal.Text := IntToStr(Length(T('a'))); end.", "call it as a statement"},
        {"procedure T(var S: string); begin S := 'x'; end;\nbegin T('a'); end.", "argument 1 must be a variable"},
        {"begin MemoTotal.Font.Style := [1, 3]; end.", "cannot take this set"},
        {"function F(A: Integer = 1; B: Integer): Integer; begin Result := A + B; end;\nbegin end.", "needs a default value"},
        {"function F(A: Integer; B: Integer = 1): Integer; begin Result := A + B; end;\nbegin MemoTotal.Text := IntToStr(F()); end.", "\"F\" expects 1 to 2 argument(s), not 0"},
        {"begin MemoTotal.Text := IntToStr(SUM(<ds.\"v\">, NoSuchBand)); end.", "has no band to add up"},
        // An error no except-part catches, and errors that end the run whatever the script does.
        {"begin raise Exception.Create('boom'); end.", "Script line 1: boom"},
        {"begin try MessageDlg('x', mtConfirmation, mbYesNo, 0); except MemoTotal.Text := 'swallowed'; end; end.", "which this program does not run"},
        {"begin try MessageDlg('x', mtConfirmation, mbYesNo, 0); except on E: Exception do MemoTotal.Text := E.Message; end; end.", "which this program does not run"},
        {"var L: TStringList; s: String; i: Integer;\nbegin L := TStringList.Create; s := 'x'; for i := 1 to 17 do s := s + s;\n"
         "try while True do L.Add(s); except MemoTotal.Text := 'swallowed'; end; end.", "made or copied more than"},
        {"var L: TStringList;\nbegin L := TStringList.Create; L.Free; L.Add('x'); end.", "used after it was freed"},
        {"var L: TStringList;\nbegin L := TStringList.Create; L.LoadFromFile('/etc/passwd'); end.", "scripts do not read or write files"},
        {"var F: TFileStream;\nbegin F := TFileStream.Create('/tmp/x', 0); end.", "TFileStream"},
        {"begin MemoTotal.Text := MemoV as TfrxPictureView; end.", "Invalid typecast: \"MemoV\" is not a TfrxPictureView"},
        // A member of nil: the object a method gives where the report has none.
        {"begin TfrxMemoView(Report.FindObject('Nope')).Text := 'x'; end.", "Script line 1: The object is nil (the report has no such object): its \"Text\" cannot be set."},
        {"begin MemoTotal.Text := TfrxMemoView(Report.FindObject('Nope')).Memo.Text; end.", "its \"Memo.Text\" cannot be read."},
        {"begin TfrxMemoView(Report.FindObject('Nope')).Memo.Add('x'); end.", "its \"Memo.Add\" cannot be called."},
        {"begin (Report.FindObject('MemoV') as TfrxPictureView).Visible := False; end.", "Invalid typecast: \"MemoV\" is not a TfrxPictureView"},
    };
    Rows data;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto layout = detailLayout(QString::fromUtf8(c.script), QStringLiteral("total"), {}, {}, {});
        ReportEngine engine(*layout, data);
        EXPECT_FALSE(engine.prepare());
        EXPECT_TRUE(engine.errors().join(QLatin1Char('\n')).contains(QLatin1String(c.error))) << engine.errors().join(QLatin1Char('\n')).toStdString();
    }
}
