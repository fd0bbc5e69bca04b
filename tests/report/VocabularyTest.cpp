// The engine's vocabulary as layouts in the public record spell it (LayoutCensus.h:
// publicVocabulary): the system variables in their other spellings and wherever they are read,
// the script's units of length, functions, and the names a run ends at with a sentence naming
// them. Each case is a small two-page list run to PDF and read back, or run to its error.
#include "ExprTestContext.h"
#include "LayoutCensus.h"
#include "PdfTools.h"
#include "ReportTestSupport.h"
#include "engine/ReportEngine.h"
#include "render/PdfOutput.h"
#include <gtest/gtest.h>

using namespace rpt;

namespace {

// A title memo, a page footer's memo and 100 rows of ds: two pages. The script's TitleBefore and
// FooterBefore, where it has them, run before the title memo and the footer print.
std::unique_ptr<Layout> listLayout(const QString& script, const QString& titleText, const QString& footerText) {
    // Called once for each of the two routines, and gives either a whole attribute or an empty
    // text.
    const auto event = [&](const char* routine) {
        // A handler is named only when the script's text holds the routine's name, so a case with
        // an empty script gets a layout without handlers. This is a plain text search: the name
        // inside a script's comment or string would count too.
        return script.contains(QLatin1String(routine)) ? QStringLiteral("OnBeforePrint=\"%1\"").arg(QLatin1String(routine)) : QString();
    };
    // All five texts go into one arg call, which fills the places in a single pass: a %1 inside a
    // script or memo text stays as it is, where chained calls would replace it.
    const QString xml = QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.9.3" ScriptLanguage="PascalScript" ScriptText.Text="%1">
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
    <TfrxReportTitle Name="ReportTitle1" Height="20" Left="0" Top="0" Width="700">
      <TfrxMemoView Name="MemoTitle" Left="0" Top="0" Width="600" Height="18" Font.Height="-13" Font.Name="Arial" Text="%2" %4/>
    </TfrxReportTitle>
    <TfrxPageFooter Name="PageFooter1" Height="20" Left="0" Top="1000" Width="700" %5>
      <TfrxMemoView Name="MemoFoot" Left="0" Top="0" Width="600" Height="18" Font.Height="-13" Font.Name="Arial" Text="%3"/>
    </TfrxPageFooter>
    <TfrxMasterData Name="MasterData1" Height="16" Left="0" Top="40" Width="700" DataSet="ds" DataSetName="ds">
      <TfrxMemoView Name="MemoRow" Left="0" Top="0" Width="300" Height="14" Font.Height="-11" Font.Name="Arial" Text="row [ds.&#34;v&#34;]"/>
    </TfrxMasterData>
  </TfrxReportPage>
</TfrxReport>
)").arg(reporttest::attrText(script), reporttest::attrText(titleText), reporttest::attrText(footerText), event("TitleBefore"),
        event("FooterBefore"));
    auto l = std::make_unique<Layout>();
    l->loadFromBytes(xml.toUtf8());
    return l;
}

// At 96 units to the inch the page has 277 mm, about 1046.9 units, between its margins. Title and
// footer take 40 of them, which leaves room for 62 rows of 16 on the first page and puts the other
// 38 on the second. Changing the row count or a band's height can break the totals the footer
// cases expect.
struct Rows : reporttest::MemoryProvider {
    Rows() {
        auto& d = add(QStringLiteral("ds"), {{QStringLiteral("v"), QMetaType::Int}});
        // The values start at 1 because the title's SimpleRoundTo case reads v there: 1 * 0.125 is
        // 0.125, which rounds to 0.13.
        for (int v = 1; v <= 100; ++v) d.addRow({v});
    }
};

// The name labels a failure and also becomes the PDF's file name, so it has to be unique and
// usable as one.
struct Case {
    const char* name;
    const char* script;
    const char* title;
    const char* footer;
    QStringList shown;   // texts the PDF holds, or
    // Null means that the run must succeed. Otherwise it must fail, and shown is not looked at.
    const char* error;   // the text the run's error holds
};

}  // namespace

TEST(Vocabulary, PublicRecordNamesAreAppliedOrRefusedNamingThem) {
    const char* const title = "procedure TitleBefore(Sender: TfrxComponent);\nbegin\n  %1\nend;\nbegin end.";
    // Returns a std::string rather than a pointer so that each script built here has an owner. The
    // table keeps only c_str() pointers, so these strings must live as long as the cases do.
    const auto titleScript = [&](const char* statement) { return QString::fromLatin1(title).arg(QLatin1String(statement)).toStdString(); };
    // An inch is 96 units, so a centimetre is 96 / 2.54 = 37.795: 1.75 of them give 66.14, and 277
    // tenths give 1046.93. FR1IN is in capitals to show that case does not matter.
    const std::string units = titleScript("MemoTitle.Text := FormatFloat('0.00', 1.75 * fr1cm) + ' ' + FormatFloat('0.00', 277 * fr01cm)"
                                          " + ' ' + FormatFloat('0.0', fr01in) + ' ' + FormatFloat('0', FR1IN);");
    const std::string charCell = titleScript("MemoTitle.Left := 2 * fr1CharX;");
    // Two refused names stand in one expression; the expected error quotes the first, mbYes.
    const std::string buttons = titleScript("MemoTitle.Text := IntToStr(mbYes + mbNo);");
    // The text is set only if all three conditions hold: Null is null, while an empty text and a
    // field with a value are not. Chr(33) adds the exclamation mark that the expected text ends
    // with.
    const std::string nullInScript = titleScript("if VarIsNull(Null) and not VarIsNull('') and not VarIsNull(<ds.\"v\">) then\n"
                                                 "    MemoTitle.Text := 'an empty text is not null' + Chr(33);");
    // The public record's colour from a hexadecimal text: Ord of one character of it.
    const char* const hexColour =
        "function HexNibble(c: Char): Integer;\nbegin\n  if (c >= '0') and (c <= '9') then Result := Ord(c) - Ord('0')\n"
        "  else if (c >= 'A') and (c <= 'F') then Result := Ord(c) - Ord('A') + 10\n  else Result := -1;\nend;\n"
        "procedure TitleBefore(Sender: TfrxComponent);\nvar s: String;\nbegin\n  s := '#1F';\n"
        "  MemoTitle.Text := IntToStr(HexNibble(s[2]) * 16 + HexNibble(s[3])) + ' ' + IntToStr(Ord(True)) + ' ' + IntToStr(Ord(7));\n"
        "end;\nbegin end.";
    // Some expected values, worked out. Ord: s[1] is '#', so s[2] and s[3] give 1 * 16 + 15 = 31.
    // Footer script: the page equals the total on page 2 only, so each of its two texts prints
    // once. SimpleRoundTo: without a second argument it rounds to hundredths, 2 rounds 1250 to
    // hundreds (1300), and -0.004 must print as 0 without a minus sign. CurrToStr: a currency
    // value has four decimals, so 2.00005 becomes 2.0001, and 1E16 is beyond its limit of about
    // 9.2E14. Chr: 55296 is 0xD800, the first surrogate.
    const std::vector<Case> cases = {
        // System variables.
        {"TotalPages", "", "", "[Page] de [TotalPages]", {QStringLiteral("1 de 2"), QStringLiteral("2 de 2")}, nullptr},
        {"spellings", "", "", "[<Page>] of [<TOTALPAGES#>] [<totalpages>]", {QStringLiteral("1 of 2 2"), QStringLiteral("2 of 2 2")}, nullptr},
        {"TotalPages# read only by the script",
         "procedure FooterBefore(Sender: TfrxComponent);\nbegin\n  if <Page#> = <TotalPages#> then MemoFoot.Text := 'last page'\n"
         "  else MemoFoot.Text := 'more follows';\nend;\nbegin end.",
         "", "foot", {QStringLiteral("more follows"), QStringLiteral("last page")}, nullptr},
        // Constants.
        {"units of length", units.c_str(), "title", "", {QStringLiteral("66.14 1046.93 9.6 96")}, nullptr},
        {"a dot-matrix character cell", charCell.c_str(), "title", "", {}, "uses \"fr1CharX\", which this program does not run"},
        {"a message box's buttons", buttons.c_str(), "title", "", {}, "uses \"mbYes\", which this program does not run"},
        // Functions.
        {"DaysInMonth", "", "[DaysInMonth(2024, 2)] [DaysInMonth(2023, 2)] [DaysInMonth(2023, 12)]", "", {QStringLiteral("29 28 31")}, nullptr},
        {"Chr", "", "[Chr(72)][Chr(105)][Chr(33)] [Length(Chr(13) + Chr(10))] [Chr(0) = '']", "", {QStringLiteral("Hi! 2 False")}, nullptr},
        {"Chr past 65535", "", "[Chr(65536)]", "", {}, "Chr: 65536 is not a character code"},
        {"Chr below 0", "", "[Chr(-1)]", "", {}, "Chr: -1 is not a character code"},
        {"Chr of half a surrogate pair", "", "[Chr(55296)]", "", {}, "Chr: 55296 is half of a surrogate pair"},
        {"Ord", hexColour, "title", "", {QStringLiteral("31 1 7")}, nullptr},
        {"Ord of a text of two characters", "", "[Ord('ab')]", "", {}, "Ord: 'ab' is not one character"},
        {"Ord of a fraction", "", "[Ord(1.5)]", "", {}, "Ord needs a character, an integer or a truth value, not 1.5"},
        {"VarIsNull", "", "[IIF(VarIsNull(Null), 'null', 'set')] [IIF(VarIsNull(<ds.\"v\">), 'null', 'set')]", "",
         {QStringLiteral("null set")}, nullptr},
        {"VarIsNull and Chr in a script", nullInScript.c_str(), "title", "", {QStringLiteral("an empty text is not null!")}, nullptr},
        // Halves away from zero, as the value is written (1.005 is 1.00499... in binary).
        {"SimpleRoundTo", "",
         "[SimpleRoundTo(1.005)] [SimpleRoundTo(2.675, -2)] [SimpleRoundTo(-2.5, 0)] [SimpleRoundTo(1250, 2)] "
         "[SimpleRoundTo(-0.004)] [SimpleRoundTo(<ds.\"v\"> * 0.125, -2)]",
         "", {QStringLiteral("1.01 2.68 -3 1300 0 0.13")}, nullptr},
        {"SimpleRoundTo past 37 digits", "", "[SimpleRoundTo(1, 38)]", "", {}, "SimpleRoundTo: the digit position 38 is outside -37 to 37"},
        {"AnsiUpperCase", "", "[AnsiUpperCase('Ça et là')]", "", {QStringLiteral("ÇA ET LÀ")}, nullptr},
        {"CurrToStr", "", "[CurrToStr(1/3)] [CurrToStr(12.5)] [CurrToStr(2.00005)]", "", {QStringLiteral("0.3333 12.5 2.0001")}, nullptr},
        {"CurrToStr past the currency range", "", "[CurrToStr(1e16)]", "", {}, "CurrToStr: 1E16 is outside the range of a currency value"},
        {"MessageDlg", "begin\n  if MessageDlg('Go on?', mtConfirmation, mbYesNo, 0) = mrYes then MemoTitle.Text := 'yes';\nend.", "title", "",
         {}, "uses \"MessageDlg\", which this program does not run: message boxes"},
        // A message waits for no one: a warning names it (LayoutScript.ShowMessageIsAWarningAndThePagesStay).
        {"ShowMessage", "begin ShowMessage('hello'); end.", "title", "", {QStringLiteral("title")}, nullptr},
        {"InputBox", "", "[InputBox('Name', 'Your name', 'x')]", "", {}, "uses \"InputBox\", which this program does not run"},
    };
    // Set before the first run and kept through the loop, since the expected texts are fixed
    // spellings of formatted numbers.
    ScopedFormatSettings settings(reporttest::testFormatSettings());
    testsupport::TempDir dir;
    Rows data;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The literals are read as UTF-8 because one of them holds accented letters, which Latin-1
        // decoding would turn into two characters each.
        auto layout = listLayout(QString::fromUtf8(c.script), QString::fromUtf8(c.title), QString::fromUtf8(c.footer));
        // Layout and engine are new for each case, so a memo text changed by a script or an error
        // from a refused run cannot reach the next one. Only the data is shared.
        ReportEngine engine(*layout, data);
        const bool prepared = engine.prepare();
        const QString errors = engine.errors().join(QLatin1Char('\n'));
        // A refused case has to fail and also give the expected reason; there is then no report to
        // write, so the loop moves on.
        if (c.error) {
            EXPECT_FALSE(prepared);
            EXPECT_TRUE(errors.contains(QLatin1String(c.error))) << errors.toStdString();
            continue;
        }
        EXPECT_TRUE(prepared) << errors.toStdString();
        // EXPECT_TRUE does not stop the test, so this keeps a failed run from being written as a
        // PDF while the remaining cases still run.
        if (!prepared) continue;
        const QString file = dir.file(QLatin1String(c.name) + QStringLiteral(".pdf"));
        writePdf(engine.report(), file);
        const QString text = reporttest::pdfText(file);
        // The count must be exactly one over both pages, so a title printed twice fails just as a
        // missing one does.
        for (const QString& line : c.shown) EXPECT_EQ(text.count(line), 1) << line.toStdString() << "\n--- in ---\n" << text.toStdString();
    }
    // Every name the public record holds has an answer.
    for (const reporttest::VocabularyName& n : reporttest::publicVocabulary())
        EXPECT_FALSE(reporttest::vocabularyAnswer(n).isEmpty()) << n.name;
}
