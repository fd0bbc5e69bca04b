// The report as the front end drives it: file name and clear, a layout loaded from its bytes, functions the host declares and
// answers, the error list across runs, PDF export that refuses a failed preparation, and the
// preview's exports and warnings.
#include "Report.h"
#include "ReportTestSupport.h"
#include "RtlExceptions.h"
#include "budget/RunBudget.h"
#include "engine/ReportEngine.h"
#include "preview/PreviewWindow.h"
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QApplication>
#include <QFileDialog>
#include <QTimer>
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

TEST(Report, ALayoutLoadsFromItsBytesUnderTheNameItIsGiven) {
    Fixture f;
    f.report.addFunction(QStringLiteral("function Encrypt(s: String): String"));
    f.report.addFunction(QStringLiteral("function Decrypt(a, b: String): String"));
    ASSERT_TRUE(f.report.prepareReport()) << f.report.errorsText().toStdString();
    ASSERT_TRUE(f.report.isPrepared());
    const QString name = f.dir.file(QStringLiteral("stored.fr3"));
    f.report.loadFromBytes(QByteArray(kLayout), name);
    // The earlier pages go, the name is taken and no file of it is read or written.
    EXPECT_FALSE(f.report.isPrepared());
    EXPECT_EQ(f.report.fileName(), name);
    EXPECT_FALSE(QFile::exists(name));
    EXPECT_EQ(f.report.layout().saveToBytes(), QByteArray(kLayout));
    // The functions stay declared: the loaded layout prepares as the first did.
    ASSERT_TRUE(f.report.prepareReport()) << f.report.errorsText().toStdString();
    EXPECT_EQ(pageText(f.report.preparedReport().pages.at(0)), QStringList{QStringLiteral("cba ")});
    EXPECT_THROW(f.report.loadFromBytes(QByteArrayLiteral("<TfrxReport"), name), EXmlError);
}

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
    EXPECT_TRUE(f.report.warnings()[0].startsWith(QStringLiteral("dialog pages are not shown")))
        << f.report.warnings()[0].toStdString();
    // The preview says so under its pages; a preview of a report without warnings has no such line.
    const auto warningLine = [&f] {
        const std::unique_ptr<PreviewWindow> w(f.report.showPreparedReport());
        const auto* line = w->findChild<QLabel*>(QStringLiteral("previewWarnings"));
        return line && line->isVisible() ? line->text() : QString();
    };
    EXPECT_TRUE(warningLine().startsWith(QStringLiteral("Warning: dialog pages are not shown"))) << warningLine().toStdString();
    f.report.clearErrors();
    EXPECT_TRUE(f.report.warnings().isEmpty());
    EXPECT_EQ(warningLine(), QString());
}

// A query's rows come once per opening from a provider that counts its openings.
class CountingQueries : public DataProvider {
public:
    explicit CountingQueries(int rows) : rows_(rows) {}
    std::unique_ptr<ReportDataset> openQuery(const Query&, const QList<BoundParam>&) override {
        ++opens;
        auto ds = std::make_unique<MemoryDataset>(QList<FieldInfo>{{QStringLiteral("n"), QMetaType::LongLong}, {QStringLiteral("label"), QMetaType::QString}});
        for (int n = 1; n <= rows_; ++n) ds->addRow({qlonglong(n), QStringLiteral("row %1").arg(n)});
        return ds;
    }
    int opens = 0;
private:
    int rows_;
};

// One preparation reads a short query once however often the engine opens it (here for the
// page total's counting pass); a long one is handed on as it comes, the rows read to find its
// length first, and runs again: every row is listed once, in order, on both sides of the rows
// read ahead.
TEST(Report, OnePreparationKeepsShortResultsAndStreamsLongOnes) {
    const QByteArray layout = R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport><TfrxDataPage Name="Data"><TfrxADOQuery Name="Q" UserName="Q" SQL.Text="select n, label from t"/></TfrxDataPage>
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297">
    <TfrxMasterData Name="MasterData1" Height="12" Left="0" Top="20" Width="480" DataSet="Q" DataSetName="Q">
      <TfrxMemoView Name="MemoN" Left="0" Top="0" Width="300" Height="12" Text="[Q.&#34;label&#34;]"/>
    </TfrxMasterData>
    <TfrxPageFooter Name="PageFooter1" Height="20" Left="0" Top="100" Width="480">
      <TfrxMemoView Name="MemoPage" Left="0" Top="0" Width="200" Height="18" Text="[Page#]/[TotalPages#]"/>
    </TfrxPageFooter>
  </TfrxReportPage>
</TfrxReport>)";
    struct Case {
        int rows;
        int opens;
    } cases[] = {{100, 1}, {30000, 2}};   // 60,000 values are past the bound
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        CountingQueries data(c.rows);
        Report report;
        report.layout().loadFromBytes(layout);
        report.setDataProvider(&data);
        ASSERT_TRUE(report.prepareReport()) << report.errorsText().toStdString();
        EXPECT_EQ(data.opens, c.opens);
        const PageList& pages = report.preparedReport().pages;
        QStringList listed;
        for (size_t i = 0; i < pages.size(); ++i)
            for (const QString& t : pageText(pages[i]))
                if (t.startsWith(QStringLiteral("row "))) listed << t;
        ASSERT_EQ(listed.size(), c.rows);
        for (int n = 1; n <= c.rows; ++n)
            if (listed[n - 1] != QStringLiteral("row %1").arg(n)) FAIL() << "line " << n << ": " << listed[n - 1].toStdString();
        EXPECT_TRUE(pageText(pages.back()).contains(QStringLiteral("%1/%1").arg(pages.size())));
    }
}

// A master query of numbered rows and a detail query giving one row for the n bound to it,
// counting the openings of each.
class MasterDetailQueries : public DataProvider {
public:
    explicit MasterDetailQueries(int rows) : rows_(rows) {}
    std::unique_ptr<ReportDataset> openQuery(const Query& q, const QList<BoundParam>& params) override {
        auto ds = std::make_unique<MemoryDataset>(QList<FieldInfo>{{QStringLiteral("n"), QMetaType::LongLong}});
        if (q.userName() == u"M") {
            ++masterOpens;
            for (int n = 1; n <= rows_; ++n) ds->addRow({qlonglong(n)});
        } else {
            ++detailOpens;
            ds->addRow({params.value(0).value.toLongLong() * 10});
        }
        return ds;
    }
    int masterOpens = 0, detailOpens = 0;
private:
    int rows_;
};

// A detail query runs once for each master row, and the master once: the band walks the opening
// made to learn whether the row has details (and the master's, made to learn whether the page
// has rows) instead of opening it again; every detail shows under its own row. The engine
// opens its provider's queries itself; a report's preparation keeps short results, so the
// counting pass of a page total reads them from its copy (found by a hash of text and values).
TEST(Report, EachMasterRowOpensItsDetailOnce) {
    const QByteArray layout = R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport><TfrxDataPage Name="Data"><TfrxADOQuery Name="M" UserName="M" SQL.Text="select n from t"/>
  <TfrxADOQuery Name="D" UserName="D" Master="M" SQL.Text="select n from d where n = :n"/></TfrxDataPage>
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297">
    <TfrxMasterData Name="MasterData1" Height="12" Left="0" Top="20" Width="480" DataSet="M" DataSetName="M">
      <TfrxMemoView Name="MemoM" Left="0" Top="0" Width="300" Height="12" Text="master [M.&#34;n&#34;]"/>
    </TfrxMasterData>
    <TfrxDetailData Name="DetailData1" Height="12" Left="0" Top="40" Width="480" DataSet="D" DataSetName="D">
      <TfrxMemoView Name="MemoD" Left="0" Top="0" Width="300" Height="12" Text="detail [D.&#34;n&#34;]"/>
    </TfrxDetailData>
    PAGEFOOTER
  </TfrxReportPage>
</TfrxReport>)";
    constexpr int kRows = 300;
    for (const bool total : {false, true}) {
        SCOPED_TRACE(total ? "with a page total" : "one pass");
        MasterDetailQueries data(kRows);
        Report report;
        report.layout().loadFromBytes(QByteArray(layout).replace(
            "PAGEFOOTER", total ? R"(<TfrxPageFooter Name="PageFooter1" Height="20" Left="0" Top="100" Width="480"><TfrxMemoView Name="MemoPage" Left="0" Top="0" Width="200" Height="18" Text="[Page#]/[TotalPages#]"/></TfrxPageFooter>)"
                                : ""));
        PreparedReport own;
        const PreparedReport* prepared = &own;
        if (total) {
            report.setDataProvider(&data);
            ASSERT_TRUE(report.prepareReport()) << report.errorsText().toStdString();
            prepared = &report.preparedReport();
        } else {
            ReportEngine engine(report.layout(), data);
            ASSERT_TRUE(engine.prepare()) << engine.errors().join(u'\n').toStdString();
            own = engine.takeReport();
        }
        EXPECT_EQ(data.masterOpens, 1);
        EXPECT_EQ(data.detailOpens, kRows);
        QStringList lines;
        const PageList& pages = prepared->pages;
        for (size_t i = 0; i < pages.size(); ++i)
            for (const QString& t : pageText(pages[i]))
                if (t.startsWith(QStringLiteral("master ")) || t.startsWith(QStringLiteral("detail "))) lines << t;
        ASSERT_EQ(lines.size(), 2 * kRows);
        for (int n = 1; n <= kRows; ++n) {
            EXPECT_EQ(lines[2 * n - 2], QStringLiteral("master %1").arg(n));
            EXPECT_EQ(lines[2 * n - 1], QStringLiteral("detail %1").arg(n * 10));
        }
    }
}

// Numbered rows made as they are read, each a step of the run as a row read from a server is.
class StreamedRows : public ReportDataset {
public:
    StreamedRows(int rows, qint64& made) : rows_(rows), made_(made) { first(); }
    QList<FieldInfo> fields() const override { return {{QStringLiteral("n"), QMetaType::LongLong}}; }
    void first() override {
        n_ = 0;
        next();
    }
    void next() override {
        if (n_ > rows_) return;
        if (++n_ <= rows_) {
            ++made_;
            RunBudget::consult();
        }
    }
    bool eof() const override { return n_ > rows_; }
    bool value(const QString& field, QVariant& out) const override {
        if (field.compare(QStringLiteral("n"), Qt::CaseInsensitive) != 0) return false;
        out = qlonglong(n_);
        return true;
    }

private:
    int rows_;
    qint64& made_;
    int n_ = 0;
};

class StreamedQueries : public DataProvider {
public:
    explicit StreamedQueries(int rows) : rows_(rows) {}
    std::unique_ptr<ReportDataset> openQuery(const Query&, const QList<BoundParam>&) override {
        return std::make_unique<StreamedRows>(rows_, made);
    }
    qint64 made = 0;   // rows read from every opening

private:
    int rows_;
};

// An opening made only to learn whether a master row has details (here a detail band over the
// master's own rows, which a row without details leaves out unless PrintIfDetailEmpty), left
// after its first row, costs what the run read of it: the steps and rows of a run with it are
// those without it and a few more, where it read 50,000 values ahead before. Every row still
// prints under the detail band.
TEST(Report, AnOpeningLeftEarlyCostsWhatTheRunReadOfIt) {
    const QByteArray layout = R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport><TfrxDataPage Name="Data"><TfrxADOQuery Name="M" UserName="M" SQL.Text="select n from t"/></TfrxDataPage>
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297">
    <TfrxMasterData Name="MasterData1" Height="12" Left="0" Top="20" Width="480" DataSet="M" DataSetName="M" PrintIfDetailEmpty="PROBE"/>
    <TfrxDetailData Name="DetailData1" Height="0" Left="0" Top="40" Width="480" DataSet="M" DataSetName="M"/>
    <TfrxReportSummary Name="ReportSummary1" Height="20" Left="0" Top="100" Width="480">
      <TfrxMemoView Name="MemoCount" Left="0" Top="0" Width="300" Height="18" Text="details [COUNT(DetailData1)]"/>
    </TfrxReportSummary>
  </TfrxReportPage>
</TfrxReport>)";
    constexpr int kRows = 60000;
    const auto run = [&](bool probe, qint64& steps) {
        StreamedQueries data(kRows);
        Report report;
        report.layout().loadFromBytes(QByteArray(layout).replace("PROBE", probe ? "False" : "True"));
        report.setDataProvider(&data);
        RunBudget::Scope budget;
        EXPECT_TRUE(report.prepareReport()) << report.errorsText().toStdString();
        steps = budget.budget().runStepsDone();
        const PageList& pages = report.preparedReport().pages;
        EXPECT_TRUE(pageText(pages.back()).contains(QStringLiteral("details %1").arg(kRows)));
        return data.made;
    };
    qint64 stepsWith = 0, stepsWithout = 0;
    const qint64 rowsWith = run(true, stepsWith);
    const qint64 rowsWithout = run(false, stepsWithout);
    EXPECT_LT(rowsWith, rowsWithout + 2000) << rowsWith << " rows read with the opening, " << rowsWithout << " without";
    EXPECT_LT(stepsWith, stepsWithout + 2000) << stepsWith << " steps with the opening, " << stepsWithout << " without";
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
    // Silent mode keeps boxes away, not the question where the file goes: the dialog proposes
    // the report's name in the current folder.
    QString proposed;
    QTimer answer;
    answer.setInterval(5);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            proposed = dialog->selectedFiles().value(0);
            QMetaObject::invokeMethod(dialog, "accept");
        }
    });
    answer.start();
    ASSERT_TRUE(window->exporters().run(QStringLiteral("Text file"), window->report(), window));
    answer.stop();
    EXPECT_EQ(proposed, QDir(f->dir.path()).absoluteFilePath(QStringLiteral("Codes list.txt")));
    QFile text(f->dir.file(QStringLiteral("Codes list.txt")));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_TRUE(text.readAll().contains("cba"));
    f.reset();
    EXPECT_TRUE(window.isNull());
}
