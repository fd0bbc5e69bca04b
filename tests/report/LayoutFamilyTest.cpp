// Layouts that name a parent layout (ParentReport): the child is read joined with its parent,
// found among the host's stored layouts or beside the child on disk, and prints what it
// inherits with its changes and additions; a parent that is not found is told once and the
// child's own objects print; a chain of parents that comes back to itself ends the read with a
// sentence naming the layouts.
#include "ExprTestContext.h"
#include "PdfTools.h"
#include "Report.h"
#include "ReportTestSupport.h"
#include "model/LayoutFamily.h"
#include <gtest/gtest.h>
#include <QHash>

using namespace rpt;
using namespace Qt::StringLiterals;

namespace {

const char kHead[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

QString memo(const QString& name, int left, const QString& text) {
    return uR"(<TfrxMemoView Name="%1" Left="%2" Top="0" Width="200" Height="18" Font.Name="Arial" Font.Height="-13" Text="%3"/>)"_s
        .arg(name)
        .arg(left)
        .arg(text);
}

// The base of the families below: a title and two rows on one page; the title's memo reads the
// report variable Greeting.
QByteArray baseLayout(const QString& title = u"Base title"_s) {
    return (QLatin1String(kHead) +
           uR"(<TfrxReport Version="6.9.3" ScriptLanguage="PascalScript" ScriptText.Text="begin end.">)"
           uR"(<Variables><item Name="Greeting" Value="'hello'"/></Variables>)"
           uR"(<TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">)"
           uR"(<TfrxReportTitle Name="Title" Left="0" Top="20" Width="700" Height="20">)"_s +
           memo(u"TitleMemo"_s, 0, title) + memo(u"GreetingMemo"_s, 400, u"say [Greeting]"_s) +
           uR"(</TfrxReportTitle><TfrxMasterData Name="Rows" Left="0" Top="60" Width="700" Height="20" RowCount="2">)"_s +
           memo(u"RowMemo"_s, 0, u"Row [Line#]"_s) + uR"(</TfrxMasterData></TfrxReportPage></TfrxReport>)"_s).toUtf8();
}

QByteArray childLayout(const QString& parent, const QString& body) {
    return kHead + (uR"(<inherited Version="6.9.3" ParentReport="%1">)"_s.arg(parent) + body + u"</inherited>"_s).toUtf8();
}

QString ownPage(const QString& text) {
    return uR"(<TfrxReportPage Name="Own" PaperWidth="210" PaperHeight="297" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">)"
           uR"(<TfrxReportTitle Name="OwnTitle" Left="0" Top="20" Width="700" Height="20">)"_s +
           memo(u"OwnMemo"_s, 0, text) + u"</TfrxReportTitle></TfrxReportPage>"_s;
}

class LayoutFamily : public ::testing::Test {
protected:
    // Prepares the report read from the file; its PDF's text, or the errors.
    QString printed(Report& report) {
        if (!report.prepareReport()) return u"ERRORS: "_s + report.errors().join(u'\n');
        const QString pdf = dir_.file(u"out.pdf"_s);
        report.exportPdf(pdf);
        return reporttest::pdfText(pdf).simplified();
    }
    QString printedFile(const QString& name, Report& report) {
        report.loadFromFile(dir_.file(name));
        return printed(report);
    }
    ScopedFormatSettings settings_{reporttest::testFormatSettings()};
    testsupport::TempDir dir_;
};

}  // namespace

// Each child beside its parent on disk prints the parent's objects with the child's changes and
// additions, in the parent's order with the child's after them.
TEST_F(LayoutFamily, ChildOnDiskPrintsWhatItInheritsWithItsChangesAndAdditions) {
    const struct {
        const char* what;
        QString parentName;   // as the child names it
        QString body;
        QString expected;     // the PDF's text, blanks simplified
    } cases[] = {
        {"a memo's text changed, nothing else stored", u"base.fr3"_s,
         uR"(<inherited Name="Page1"><inherited Name="Title"><inherited Name="TitleMemo" Text="Child title"/></inherited></inherited>)"_s,
         u"Child title say hello Row 1 Row 2"_s},
        {"an inherited element named anywhere in the report", u"base.fr3"_s,
         uR"(<inherited Name="TitleMemo" Text="Child title"/><inherited Name="Rows" RowCount="3"/>)"_s,
         u"Child title say hello Row 1 Row 2 Row 3"_s},
        {"a memo added inside an inherited band", u"base.fr3"_s,
         uR"(<inherited Name="Page1"><inherited Name="Rows">)"_s + memo(u"Added"_s, 300, u"added [Line#]"_s) +
             u"</inherited></inherited>"_s,
         u"Base title say hello Row 1 added 1 Row 2 added 2"_s},
        {"a band added to an inherited page", u"base.fr3"_s,
         uR"(<inherited Name="Page1"><TfrxReportSummary Name="Sum" Left="0" Top="120" Width="700" Height="20">)"_s +
             memo(u"SumMemo"_s, 0, u"The end"_s) + u"</TfrxReportSummary></inherited>"_s,
         u"Base title say hello Row 1 Row 2 The end"_s},
        {"a page of the child's own after the parent's", u"base.fr3"_s, ownPage(u"Own page"_s),
         u"Base title say hello Row 1 Row 2 Own page"_s},
        {"the report's variables stored whole by the child", u"base.fr3"_s,
         uR"(<Variables><item Name="Greeting" Value="'goodbye'"/></Variables>)"_s,
         u"Base title say goodbye Row 1 Row 2"_s},
        {"a parent named with a Windows folder, in other letters", u"C:\\Program Files\\App\\Reports\\BASE.FR3"_s,
         uR"(<inherited Name="TitleMemo" Text="Found"/>)"_s, u"Found say hello Row 1 Row 2"_s},
        {"a parent named without its extension", u"base"_s, uR"(<inherited Name="TitleMemo" Text="Found"/>)"_s,
         u"Found say hello Row 1 Row 2"_s},
    };
    dir_.write(u"base.fr3"_s, baseLayout());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dir_.write(u"child.fr3"_s, childLayout(c.parentName.toHtmlEscaped(), c.body));
        Report report;
        EXPECT_EQ(printedFile(u"child.fr3"_s, report), c.expected);
        EXPECT_EQ(report.warnings(), QStringList());
        // The joined report is one of its own: it names no parent.
        EXPECT_TRUE(parentLayoutName(report.layout()).isEmpty());
    }
}

// A parent that is itself a child: the chain is joined from its first layout down, each child's
// changes over its parent's, and a parent's own parent is found beside the parent's file.
TEST_F(LayoutFamily, ParentOfAParentIsJoinedFirst) {
    QDir(dir_.path()).mkpath(u"common"_s);
    dir_.write(u"common/base.fr3"_s, baseLayout());
    dir_.write(u"common/middle.fr3"_s,
               childLayout(u"base.fr3"_s, uR"(<inherited Name="TitleMemo" Text="Middle title"/><inherited Name="Rows">)"_s +
                                              memo(u"MiddleMemo"_s, 300, u"middle"_s) + u"</inherited>"_s));
    dir_.write(u"common/child.fr3"_s, childLayout(u"middle.fr3"_s, uR"(<inherited Name="MiddleMemo" Text="child"/>)"_s));
    Report report;
    EXPECT_EQ(printedFile(u"common/child.fr3"_s, report), u"Middle title say hello Row 1 child Row 2 child"_s);
    EXPECT_EQ(report.warnings(), QStringList());
}

// The host's stored layout of the name the child gives wins over a file beside the child.
TEST_F(LayoutFamily, StoredParentIsFoundByItsNameBeforeAFileBesideTheChild) {
    dir_.write(u"base.fr3"_s, baseLayout(u"Disk title"_s));
    QHash<QString, QByteArray> store{{u"base"_s, baseLayout(u"Stored title"_s)}};
    QStringList asked;
    Report report;
    report.setStoredLayouts([&](const QString& name) -> std::optional<QByteArray> {
        asked << name;
        if (!store.contains(name)) return std::nullopt;
        return store.value(name);
    });
    report.loadFromBytes(childLayout(u"Reports\\base.fr3"_s, uR"(<inherited Name="Rows" RowCount="1"/>)"_s), dir_.file(u"child.fr3"_s));
    EXPECT_EQ(printed(report), u"Stored title say hello Row 1"_s);
    EXPECT_EQ(asked, QStringList{u"base"_s});
    // Not stored: the file beside the child.
    store.clear();
    report.loadFromBytes(childLayout(u"base.fr3"_s, uR"(<inherited Name="Rows" RowCount="1"/>)"_s), dir_.file(u"child.fr3"_s));
    EXPECT_EQ(printed(report), u"Disk title say hello Row 1"_s);
}

// Without its parent a child prints its own pages and the objects it adds, and the run says
// once which parent it lacks; a parent that lacks an object the child changes is told by name.
TEST_F(LayoutFamily, WhatIsNotFoundIsToldOnce) {
    const QString body = uR"(<inherited Name="Page1"><inherited Name="Rows" RowCount="5">)"_s + memo(u"Added"_s, 300, u"added"_s) +
                         uR"(</inherited><inherited Name="TitleMemo" Text="x"/></inherited>)"_s + ownPage(u"Own page"_s);
    dir_.write(u"child.fr3"_s, childLayout(u"missing.fr3"_s, body));
    Report report;
    const QString text = printedFile(u"child.fr3"_s, report);
    EXPECT_TRUE(text.contains(u"added"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"Own page"_s)) << text.toStdString();
    EXPECT_EQ(report.warnings(),
              QStringList{u"The parent layout 'missing.fr3' of 'child.fr3' was not found: the report prints only what 'child.fr3' holds of its own"_s});

    dir_.write(u"base.fr3"_s, baseLayout());
    dir_.write(u"child.fr3"_s, childLayout(u"base.fr3"_s, uR"(<inherited Name="Page1"><inherited Name="Gone" Text="x">)"_s +
                                                          memo(u"Kept"_s, 300, u"kept"_s) + u"</inherited></inherited>"_s));
    Report other;
    const QString joined = printedFile(u"child.fr3"_s, other);
    for (const QString& part : {u"Base title"_s, u"Row 2"_s, u"kept"_s}) EXPECT_TRUE(joined.contains(part)) << joined.toStdString();
    EXPECT_EQ(other.warnings(),
              QStringList{u"The parent layout 'base.fr3' holds no object 'Gone' that the report changes: its changes are left out"_s});
}

// A chain of parents that comes back to one of its layouts, or one longer than the bound, ends
// the read with a sentence naming the layouts.
TEST_F(LayoutFamily, ChainsThatComeBackOrRunTooLongEndTheRead) {
    dir_.write(u"a.fr3"_s, childLayout(u"b.fr3"_s, QString()));
    dir_.write(u"b.fr3"_s, childLayout(u"a.fr3"_s, QString()));
    dir_.write(u"self.fr3"_s, childLayout(u"self.fr3"_s, QString()));
    const auto readError = [&](const QString& name) {
        Report report;
        return testsupport::errorMessageOf<ELayoutForm>([&] { report.loadFromFile(dir_.file(name)); });
    };
    EXPECT_EQ(readError(u"a.fr3"_s), u"The parent layouts of 'a.fr3' come back to 'a.fr3': a.fr3 -> b.fr3 -> a.fr3"_s);
    EXPECT_EQ(readError(u"self.fr3"_s), u"The parent layouts of 'self.fr3' come back to 'self.fr3': self.fr3 -> self.fr3"_s);

    // A chain as long as the bound is read; one more parent is refused.
    dir_.write(u"p0.fr3"_s, baseLayout());
    for (int i = 1; i <= kMaxParentLayouts + 1; ++i)
        dir_.write(u"p%1.fr3"_s.arg(i), childLayout(u"p%1.fr3"_s.arg(i - 1), uR"(<inherited Name="TitleMemo" Text="level %1"/>)"_s.arg(i)));
    Report deep;
    EXPECT_EQ(printedFile(u"p%1.fr3"_s.arg(kMaxParentLayouts), deep), u"level %1 say hello Row 1 Row 2"_s.arg(kMaxParentLayouts));
    EXPECT_TRUE(readError(u"p%1.fr3"_s.arg(kMaxParentLayouts + 1)).startsWith(u"The layout 'p17.fr3' has more than 16 parent layouts"_s));
}
