// The report as the front end drives it: file name and clear, functions the host declares and
// answers, the error list across runs, PDF export that refuses a failed preparation, and the
// preview's exports.
#include "Report.h"
#include "ReportTestSupport.h"
#include "RtlExceptions.h"
#include "preview/PreviewWindow.h"
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QScopeGuard>
#include <gtest/gtest.h>

using namespace rpt;

namespace {

const char kLayout[] = R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.9.3" ScriptLanguage="PascalScript" ScriptText.Text="begin&#13;&#10;end.">
  <TfrxReportPage Name="Page1" PaperWidth="148" PaperHeight="105">
    <TfrxMasterData Name="MasterData1" Height="20" Left="0" Top="20" Width="480" DataSet="Names" DataSetName="Names">
      <TfrxMemoView Name="MemoCode" Left="0" Top="0" Width="300" Height="18" Text="[Encrypt(&#60;Names.&#34;name&#34;&#62;)] [decrypt('x', 'y')]"/>
    </TfrxMasterData>
  </TfrxReportPage>
</TfrxReport>)";

struct Fixture {
    testsupport::TempDir dir;
    reporttest::MemoryProvider data;
    Report report;
    QList<QPair<QString, QList<Value>>> calls;
    Fixture() {
        dir.write(QStringLiteral("codes.fr3"), kLayout);
        data.add(QStringLiteral("Names"), {FieldInfo{QStringLiteral("name"), QMetaType::QString}});
        data.rows(QStringLiteral("Names")).addRow({QStringLiteral("abc")});
        report.loadFromFile(dir.file(QStringLiteral("codes.fr3")));
        report.setDataProvider(&data);
        report.setSilentMode(true);
        report.setOnUserFunction([this](const QString& method, const QList<Value>& args) {
            calls.append({method, args});
            if (method.compare(QStringLiteral("Encrypt"), Qt::CaseInsensitive) == 0) {
                QString s = args.value(0).toString();
                std::reverse(s.begin(), s.end());
                return Value(s);
            }
            return Value();
        });
    }
};

}  // namespace

TEST(Report, DeclaredFunctionsReachTheHandlerWithTheirArguments) {
    Fixture f;
    EXPECT_EQ(f.report.fileName(), f.dir.file(QStringLiteral("codes.fr3")));
    f.report.addFunction(QStringLiteral("function Encrypt(s: String): String"), QStringLiteral("Custom"), QString());
    f.report.addFunction(QStringLiteral("function Decrypt(a, b: String): String"), QStringLiteral("Custom"), QString());
    ASSERT_TRUE(f.report.prepareReport()) << f.report.errorsText().toStdString();
    EXPECT_EQ(pageText(f.report.preparedReport().pages.at(0)), QStringList{QStringLiteral("cba ")});
    ASSERT_EQ(f.calls.size(), 2);
    EXPECT_EQ(f.calls[0].first, QStringLiteral("Encrypt"));
    EXPECT_EQ(f.calls[0].second.value(0).toString(), QStringLiteral("abc"));
    EXPECT_EQ(f.calls[1].first, QStringLiteral("Decrypt"));
    EXPECT_EQ(f.calls[1].second.size(), 2);
    EXPECT_THROW(f.report.addFunction(QStringLiteral("Encrypt(s)")), EExpressionError);
}

TEST(Report, ErrorsCollectUntilClearedAndStopTheExport) {
    Fixture f;   // Encrypt is not declared: the memo cannot be evaluated
    const QString pdf = f.dir.file(QStringLiteral("out.pdf"));
    EXPECT_FALSE(f.report.prepareReport());
    ASSERT_EQ(f.report.errors().size(), 1);
    EXPECT_TRUE(f.report.errors()[0].startsWith(QStringLiteral("MemoCode: "))) << f.report.errors()[0].toStdString();
    EXPECT_FALSE(f.report.isPrepared());
    EXPECT_THROW(f.report.exportPdf(pdf), EInOutError);
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_EQ(f.report.errors().size(), 2);   // the export prepared again
    EXPECT_EQ(f.report.errorsText(), f.report.errors().join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    f.report.clearErrors();
    EXPECT_TRUE(f.report.errorsText().isEmpty());

    f.report.addFunction(QStringLiteral("function Encrypt(s: String): String"));
    f.report.addFunction(QStringLiteral("function Decrypt(a, b: String): String"));
    f.report.exportPdf(pdf);
    EXPECT_TRUE(QFile::exists(pdf));
    EXPECT_TRUE(f.report.errors().isEmpty());

    f.report.clear();
    EXPECT_TRUE(f.report.fileName().isEmpty());
    EXPECT_FALSE(f.report.isPrepared());
    EXPECT_TRUE(f.report.layout().pages().isEmpty());
}

// What the engine cannot run is a warning: the report is prepared, the warning is kept apart
// from the errors, and clearErrors() drops both.
TEST(Report, WarningsAreKeptApartFromErrors) {
    Fixture f;
    f.report.addFunction(QStringLiteral("function Encrypt(s: String): String"));
    f.report.addFunction(QStringLiteral("function Decrypt(a, b: String): String"));
    // A dialog page is left out with a warning.
    f.report.layout().loadFromBytes(
        QByteArray(kLayout).replace("</TfrxReport>", "<TfrxDialogPage Name=\"Dialog1\"/></TfrxReport>"));
    ASSERT_TRUE(f.report.prepareReport()) << f.report.errorsText().toStdString();
    EXPECT_TRUE(f.report.errors().isEmpty());
    EXPECT_TRUE(f.report.errorsText().isEmpty());
    ASSERT_EQ(f.report.warnings().size(), 1);
    EXPECT_TRUE(f.report.warnings()[0].startsWith(QStringLiteral("Warning: dialog pages are not shown")))
        << f.report.warnings()[0].toStdString();
    f.report.clearErrors();
    EXPECT_TRUE(f.report.warnings().isEmpty());
}

// The preview's file exports are written through the report under the layout's report name (not
// "report"), into the current folder when dialogs are off; the window goes with the report.
TEST(Report, PreviewExportsCarryTheReportName) {
    auto f = std::make_unique<Fixture>();
    f->report.layout().loadFromBytes(QByteArray(kLayout).replace("<TfrxReport ", "<TfrxReport ReportOptions.Name=\"Codes list\" "));
    f->report.addFunction(QStringLiteral("function Encrypt(s: String): String"));
    f->report.addFunction(QStringLiteral("function Decrypt(a, b: String): String"));
    ASSERT_TRUE(f->report.prepareReport()) << f->report.errorsText().toStdString();
    const QString before = QDir::currentPath();
    const auto back = qScopeGuard([&] { QDir::setCurrent(before); });
    ASSERT_TRUE(QDir::setCurrent(f->dir.path()));
    const QPointer<PreviewWindow> window = f->report.showPreparedReport();
    ASSERT_FALSE(window.isNull());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Codes list"));
    ASSERT_TRUE(window->exporters().run(QStringLiteral("Text file"), window->report(), window));
    QFile text(f->dir.file(QStringLiteral("Codes list.txt")));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_TRUE(text.readAll().contains("cba"));
    f.reset();
    EXPECT_TRUE(window.isNull());
}
