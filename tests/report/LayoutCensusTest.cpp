// The corpus of real layouts against the property table: every class, property and event they
// store, and every value of a coded property, is answered (applied, not applied with a warning, or no effect on output), each file
// loads and prepares without a crash, PROPERTIES.md is the corpus's census, and a property the
// engine does not apply is told once per run, naming the object and the property.
#include "LayoutCensus.h"
#include "ReferencedData.h"
#include "ReportTestSupport.h"
#include "engine/ReportEngine.h"
#include "model/Objects.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace rpt;
using namespace reporttest;

namespace {

QStringList layoutFiles(const QString& folder) {
    const QDir dir(testsupport::fixturePath(folder));
    QStringList out;
    for (const QString& f : dir.entryList({QStringLiteral("*.fr3")}, QDir::Files, QDir::Name)) out << dir.filePath(f);
    return out;
}

QString sourcePath(const QString& relative) { return testsupport::sourceDir() + QLatin1Char('/') + relative; }

// The corpus's census, taken once for the tests that read it.
const Census& corpusCensus() {
    static const Census census = [] {
        Census c = takeCensus(layoutFiles(QStringLiteral("fr3-corpus")));
        c.warned = warningTally(corpusRuns());
        return c;
    }();
    return census;
}

}  // namespace

TEST(LayoutCensus, EveryStoredClassPropertyAndEventIsAnswered) {
    const QStringList corpus = layoutFiles(QStringLiteral("fr3-corpus"));
    ASSERT_GE(corpus.size(), 100);
    for (const QStringList& files : {corpus, layoutFiles(QStringLiteral("fr3")), layoutFiles(QStringLiteral("report")),
                                     layoutFiles(QStringLiteral("frontend"))}) {
        const Census census = files == corpus ? corpusCensus() : takeCensus(files);
        EXPECT_TRUE(census.loadErrors.isEmpty()) << census.loadErrors.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(census.files, files.size());
        EXPECT_TRUE(census.unanswered.isEmpty()) << census.unanswered.join(QLatin1Char('\n')).toStdString();
    }
}

TEST(LayoutCensus, PropertiesDocumentIsTheCorpusCensus) {
    const QByteArray made = censusMarkdown(corpusCensus());
    const QString docPath = sourcePath(QStringLiteral("src/report/model/PROPERTIES.md"));
    if (const QByteArray out = qgetenv("RIVLET_WRITE_CENSUS"); !out.isEmpty()) {
        QFile f(QString::fromLocal8Bit(out));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(made);
    }
    QFile doc(docPath);
    ASSERT_TRUE(doc.open(QIODevice::ReadOnly)) << docPath.toStdString();
    EXPECT_EQ(doc.readAll(), made) << "PROPERTIES.md is out of date: run this test with RIVLET_WRITE_CENSUS=" << docPath.toStdString();
}

// Each corpus layout prepares over data made from what it refers to: what the engine cannot do
// ends in a warning or an error of the run, never in a crash; and no warning is said twice.
TEST(LayoutCensus, EachCorpusLayoutPreparesWithoutCrash) {
    int prepared = 0;
    for (const CorpusRun& run : corpusRuns()) {
        SCOPED_TRACE(run.file.toStdString());
        if (run.prepared) ++prepared;
        else EXPECT_FALSE(run.errors.isEmpty());
        EXPECT_EQ(QSet<QString>(run.warnings.begin(), run.warnings.end()).size(), run.warnings.size()) << run.warnings.join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_EQ(corpusRuns().size(), layoutFiles(QStringLiteral("fr3-corpus")).size());
    EXPECT_GT(prepared, 0);
}

// A property the engine does not apply is told once per run, naming the first object that stores
// it with a value other than the default, the property and the value; so is an attribute the
// engine does not know (per scope: a band's Text is not a memo's); a class it leaves out or does
// not know once per object or class, an element it does not know likewise; a default value, a
// no-effect property and an applied one not at all. The report is named "Report".
TEST(LayoutCensus, NotAppliedIsToldOncePerRunNamingObjectPropertyAndValue) {
    const QString xml = QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.0" Tint="7" OnStartReport="NoSuchRoutine">
  <TfrxReportPage Name="Page1">
    <TfrxReportTitle Name="Title" Height="60" Top="0" Width="400" FooterAfterEach="False" Vertical="True" Text="band text">
      <TfrxMemoView Name="First" Left="0" Top="0" Width="100" Height="16" BarProperties.GraphicMarker.ShowGraphicMarker="True" BarProperties.CodePage="65001" AllowVectorExport="True" Text="a" Shadow="3"/>
      <TfrxMemoView Name="Second" Left="0" Top="20" Width="100" Height="16" BarProperties.GraphicMarker.ShowGraphicMarker="True" Text="b" Shadow="5"/>
      <TfrxMemoView Name="Third" Left="0" Top="40" Width="100" Height="16" BarProperties.GraphicMarker.ShowGraphicMarker="False" Text="c" Restrictions="8"/>
      <TfrxTableObject Name="Grid" Left="200" Top="0">
        <TfrxTableColumn Name="Col" Width="50"/>
      </TfrxTableObject>
      <TfrxMapObject Name="Map" Left="300" Top="0" Zoom="3">
        <TfrxMapLayer Name="Layer"/>
      </TfrxMapObject>
      <TfrxMapObject Name="Map2" Left="300" Top="20"/>
      <TfrxMemoView Name="Shaded" Left="0" Top="40" Width="100" Height="16" Text="d">
        <Shading Depth="2"/>
      </TfrxMemoView>
    </TfrxReportTitle>
  </TfrxReportPage>
</TfrxReport>
)");
    Layout layout;
    layout.loadFromBytes(xml.toUtf8());
    MemoryProvider data;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ReportEngine engine(layout, data);
        ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
        const QStringList w = engine.warnings();
        const struct { const char* needle; int count; } cases[] = {
            {"First: property BarProperties.GraphicMarker.ShowGraphicMarker = \"True\" is not applied (nor for 1 more object)", 1},
            {"ShowGraphicMarker", 1},
            {"First: property BarProperties.CodePage = \"65001\" is not applied", 1},
            // attributes the engine does not know, per scope
            {"First: property Shadow = \"3\" is not applied (a property the reader does not know) (nor for 1 more object)", 1},
            {"Title: property Text = \"band text\" is not applied (a property the reader does not know)", 1},
            {"Report: property Tint = \"7\" is not applied (a property the reader does not know)", 1},
            // classes and elements the engine does not know, once each, and nothing of what they hold
            {"Map: TfrxMapObject objects are not supported and are left out", 1},
            {"TfrxMapObject", 1},
            {"Layer", 0},
            {"Zoom", 0},
            {"Shaded: Shading elements are not supported and are left out", 1},
            {"Depth", 0},
            // the report's own events name it
            {"Report: OnStartReport names \"NoSuchRoutine\", which the report script does not define", 1},
            {"Vertical", 0},            // applied
            {"FooterAfterEach", 0},     // stored at its default
            {"AllowVectorExport", 0},   // no effect on output
            {"Restrictions", 0},        // no effect on output
            {"Third", 0},               // ShowGraphicMarker at its default
            {"Grid: TfrxTableObject objects are not supported and are left out", 1},
            {"Col", 0},                 // told with its table
        };
        for (const auto& c : cases)
            EXPECT_EQ(w.filter(QLatin1String(c.needle)).size(), c.count) << c.needle << "\n" << w.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(w.join(QLatin1Char('\n')).contains(QLatin1String("\n: "))) << w.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(w.first().startsWith(QLatin1String(": ")));
    }
}

// A value too long for a warning (a picture's data) is cut short, and one of several lines is
// quoted on one.
TEST(LayoutCensus, AWarningQuotesAValueOnOneLineAndCutShort) {
    Layout layout;
    layout.loadFromBytes(QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.0">
  <TfrxReportPage Name="Page1">
    <TfrxReportTitle Name="Title" Height="60" Top="0" Width="400">
      <TfrxMemoView Name="A" Width="100" Height="16" Logo.PropData="%1" Note="two&#13;&#10;lines"/>
    </TfrxReportTitle>
  </TfrxReportPage>
</TfrxReport>
)").arg(QString(200, QLatin1Char('F'))).toUtf8());
    const QStringList w = notAppliedWarnings(layout.root());
    EXPECT_EQ(w, (QStringList{
                     QStringLiteral("A: property Logo.PropData = \"%1...\" is not applied (a property the reader does not know)").arg(QString(40, QLatin1Char('F'))),
                     QStringLiteral("A: property Note = \"two lines\" is not applied (a property the reader does not know)")}));
}

TEST(LayoutCensus, TableAnswersPreferTheScopesOwnEntry) {
    Layout layout;
    layout.loadFromBytes(R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.0">
  <TfrxDataPage Name="Data"><TfrxFIBQuery Name="Q" Left="10" SQL.Text="select 1"/></TfrxDataPage>
  <TfrxReportPage Name="Page1" Frame.Typ="15">
    <TfrxMasterData Name="Band" Frame.Typ="15"><TfrxMemoView Name="Memo" Frame.Typ="15"/></TfrxMasterData>
  </TfrxReportPage>
</TfrxReport>
)");
    const struct { const char* object; const char* attribute; PropertyEffect effect; } cases[] = {
        {"Memo", "Frame.Typ", PropertyEffect::Applied},
        {"Band", "Frame.Typ", PropertyEffect::Applied}, {"Band", "FillGap.Top", PropertyEffect::Applied},
        {"Page1", "frame.typ", PropertyEffect::Applied},
        {"Page1", "MirrorMode", PropertyEffect::Applied}, {"Page1", "Duplex", PropertyEffect::NoEffect},
        {"Q", "SQL.Text", PropertyEffect::Applied},
        {"Q", "Left", PropertyEffect::NoEffect},
        {"Memo", "Left", PropertyEffect::Applied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.object) + "." + c.attribute);
        const Component* comp = layout.findObject(QLatin1String(c.object));
        ASSERT_TRUE(comp);
        const ObjectProperty* a = propertyAnswer(comp, QLatin1String(c.attribute));
        ASSERT_TRUE(a);
        EXPECT_EQ(a->effect, c.effect);
    }
    EXPECT_EQ(propertyAnswer(layout.findObject(QStringLiteral("Memo")), QStringLiteral("NoSuchThing")), nullptr);
    ASSERT_TRUE(classAnswer(QStringLiteral("TfrxTableCell")));
    EXPECT_EQ(classAnswer(QStringLiteral("TfrxTableCell"))->effect, PropertyEffect::NotApplied);
}

// A value of a coded property the table does not know is unanswered (the census test fails on
// it); one it applies is answered "applied", and a system colour is listed by its name.
TEST(LayoutCensus, ValuesTheTableDoesNotKnowAreUnanswered) {
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("values.fr3"));
    dir.write(QStringLiteral("values.fr3"), R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.0">
  <TfrxReportPage Name="Page1">
    <TfrxReportTitle Name="Title" Height="60" Top="0" Width="400">
      <TfrxMemoView Name="A" HAlign="haMiddle" Highlight.FillType="ftGradient" Fill.BackColor="-16777194" VAlign="vaCenter"/>
    </TfrxReportTitle>
  </TfrxReportPage>
</TfrxReport>
)");
    const Census census = takeCensus({path});
    EXPECT_EQ(census.unanswered, QStringList{QStringLiteral("values.fr3: TfrxMemoView.HAlign = haMiddle")});
    const auto answerOf = [&](const char* name, const char* value) {
        for (const CensusValue& v : census.values)
            if (v.name == QLatin1String(name) && v.value == QLatin1String(value)) return v.answer;
        return QStringLiteral("(not listed)");
    };
    EXPECT_EQ(answerOf("HAlign", "haMiddle"), QString());
    EXPECT_EQ(answerOf("Highlight.FillType", "ftGradient"), QStringLiteral("applied"));
    EXPECT_EQ(answerOf("Fill.BackColor", "cl3DLight"), QStringLiteral("applied"));
    EXPECT_EQ(answerOf("VAlign", "vaCenter"), QStringLiteral("applied"));
}

// A name a script uses where the engine runs it is unanswered until the engine answers it; one
// named only in a dialog's routine is never run; the layout's objects stand for their class.
TEST(LayoutCensus, ScriptNamesTheEngineDoesNotAnswerAreUnanswered) {
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("script.fr3"));
    dir.write(QStringLiteral("script.fr3"), R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.0" ScriptText.Text="procedure TitleBefore(Sender: TfrxComponent);&#13;&#10;begin&#13;&#10;  if Sender is TfrxBand then Memo1.Font.Style := [fsBold];&#13;&#10;  Memo1.Text := NoSuchFunction(1);&#13;&#10;end;&#13;&#10;procedure ButtonClick(Sender: TfrxComponent);&#13;&#10;begin&#13;&#10;  AlsoUnknown(2);&#13;&#10;end;&#13;&#10;begin end.">
  <TfrxReportPage Name="Page1">
    <TfrxReportTitle Name="Title" Height="60" Top="0" Width="400" OnBeforePrint="TitleBefore">
      <TfrxMemoView Name="Memo1" Left="0" Top="0" Width="100" Height="16" Text="a"/>
    </TfrxReportTitle>
  </TfrxReportPage>
</TfrxReport>
)");
    const Census census = takeCensus({path});
    EXPECT_EQ(census.unanswered, QStringList{QStringLiteral("script.fr3: script Function NoSuchFunction")});
    const auto answerOf = [&](const char* scope, const char* name) {
        for (const CensusEntry& e : census.scripts)
            if (e.scope == QLatin1String(scope) && e.name == QLatin1String(name)) return e.answer;
        return QStringLiteral("(not listed)");
    };
    EXPECT_EQ(answerOf("Function", "AlsoUnknown"), QStringLiteral("never run"));
    EXPECT_EQ(answerOf("Construct", "operator is"), QStringLiteral("applied"));
    EXPECT_EQ(answerOf("Constant", "fsBold"), QStringLiteral("applied"));
    EXPECT_EQ(answerOf("Property", "TfrxMemoView.Font.Style"), QStringLiteral("applied"));
    EXPECT_EQ(answerOf("Type", "TfrxComponent"), QStringLiteral("applied"));
}
