// Inputs whose size the run's work must follow in proportion: thousands of query objects each
// walked by a band, tens of thousands of report variables read on every row, and a QR code on
// every row are prepared and written whole to PDF. Names are looked up through an index made
// once, and a QR code printed again with the same data is encoded once.
//
// CI runs a fraction of each size; RIVLET_LARGE_INPUTS=1 runs the sizes the issue measured
// (10,000 queries, 40,000 variables, 100,000 rows of QR codes), which each took more than a
// minute before (see the issue note for the figures of a Release build).
#include "PdfTools.h"
#include "ReportTestSupport.h"
#include "Report.h"
#include "TestSupport.h"
#include "budget/RunBudget.h"
#include "engine/ReportEngine.h"
#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace rpt;

namespace {

bool fullSize() { return qEnvironmentVariableIntValue("RIVLET_LARGE_INPUTS") == 1; }

// Queries answer with one row: x is the number in the query's name (Q17: 17).
class NumberedQueries : public DataProvider {
public:
    std::unique_ptr<ReportDataset> openQuery(const Query& q, const QList<BoundParam>&) override {
        auto ds = std::make_unique<MemoryDataset>(QList<FieldInfo>{{QStringLiteral("x"), QMetaType::Int}});
        ds->addRow({q.name().mid(1).toInt()});
        return ds;
    }
};

QByteArray report(const QString& inside, const QString& bands) {
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\">") + inside +
            QStringLiteral("<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" RightMargin=\"10\" "
                           "TopMargin=\"10\" BottomMargin=\"10\">") +
            bands + QStringLiteral("</TfrxReportPage></TfrxReport>"))
        .toUtf8();
}

QString memo(const QString& name, const QString& text, int left = 0) {
    return QStringLiteral("<TfrxMemoView Name=\"%1\" Left=\"%2\" Top=\"0\" Width=\"300\" Height=\"18\" Font.Height=\"-13\" Font.Name=\"Arial\" "
                          "Text=\"%3\"/>")
        .arg(name)
        .arg(left)
        .arg(text.toHtmlEscaped());
}

// count query objects, each walked by a band of its own that shows its x.
QByteArray manyQueries(int count) {
    QString queries, bands;
    for (int n = 1; n <= count; ++n) {
        queries += QStringLiteral("<TfrxADOQuery Name=\"Q%1\" UserName=\"Q%1\" SQL.Text=\"select %1 as x\"/>").arg(n);
        bands += QStringLiteral("<TfrxMasterData Name=\"Band%1\" Height=\"20\" Left=\"0\" Top=\"%1\" Width=\"700\" DataSet=\"Q%1\" DataSetName=\"Q%1\">")
                     .arg(n) +
                 memo(QStringLiteral("Memo%1").arg(n), QStringLiteral("query [Q%1.\"x\"]").arg(n)) + QStringLiteral("</TfrxMasterData>");
    }
    return report(QStringLiteral("<TfrxDataPage Name=\"Data\">%1</TfrxDataPage>").arg(queries), bands);
}

// count report variables, the first and the last of them shown on each of count rows.
QByteArray manyVariables(int count) {
    QString variables = QStringLiteral("<Variables><item Name=\" Values\"/>");
    for (int n = 1; n <= count; ++n) variables += QStringLiteral("<item Name=\"V%1\" Value=\"%1 * 2\"/>").arg(n);
    variables += QStringLiteral("</Variables>");
    return report(variables, QStringLiteral("<TfrxMasterData Name=\"Rows\" Height=\"20\" Left=\"0\" Top=\"20\" Width=\"700\" RowCount=\"%1\">").arg(count) +
                                 memo(QStringLiteral("Row"), QStringLiteral("row [Line#]: [V1] [V%1]").arg(count)) + QStringLiteral("</TfrxMasterData>"));
}

// A QR code of the same data on each of rows rows.
QByteArray qrCodes(int rows) {
    return report({}, QStringLiteral("<TfrxMasterData Name=\"Rows\" Height=\"60\" Left=\"0\" Top=\"20\" Width=\"700\" RowCount=\"%1\">").arg(rows) +
                          memo(QStringLiteral("Row"), QStringLiteral("row [Line#]")) +
                          QStringLiteral("<TfrxBarcode2DView Name=\"QR\" Left=\"400\" Top=\"0\" Width=\"56\" Height=\"56\" BarType=\"bcCodeQR\" "
                                         "Text=\"https://example.com/pay?invoice=2024-0001&amp;amount=120.50\"/>") +
                          QStringLiteral("</TfrxMasterData>"));
}

// A QR code of the text on each of rows rows (none where the text is empty).
QByteArray qrRows(int rows, const QString& text) {
    return report({}, QStringLiteral("<TfrxMasterData Name=\"Rows\" Height=\"60\" Left=\"0\" Top=\"20\" Width=\"700\" RowCount=\"%1\">").arg(rows) +
                          memo(QStringLiteral("Row"), QStringLiteral("row [Line#]")) +
                          QStringLiteral("<TfrxBarcode2DView Name=\"QR\" Left=\"400\" Top=\"0\" Width=\"56\" Height=\"56\" BarType=\"bcCodeQR\" "
                                         "Text=\"%1\"/>").arg(text.toHtmlEscaped()) +
                          QStringLiteral("</TfrxMasterData>"));
}

}  // namespace

// Each symbol encoded costs the run a step for each of its modules: a QR code of 2,000
// characters that changes on every row costs thousands of steps a row, so that a long list of
// them ends on the run's budget within seconds (before, it cost one step, and a million rows of
// them ran for minutes), while a QR code of a few characters costs a few hundred.
TEST(LargeInputs, EachSymbolEncodedCostsTheRunAStepForEachModule) {
    constexpr int kRows = 10;
    const auto stepsOf = [](const QString& text) {
        RunBudget::Scope budget;
        Layout layout;
        layout.loadFromBytes(qrRows(kRows, text));
        NumberedQueries data;
        ReportEngine engine(layout, data);
        EXPECT_TRUE(engine.prepare()) << engine.errors().join(u'\n').toStdString();
        return budget.budget().runStepsDone();
    };
    const qint64 none = stepsOf(QString());
    const qint64 small = stepsOf(QStringLiteral("[Line#]"));
    const qint64 large = stepsOf(QStringLiteral("[Line#] ") + QStringLiteral("text of many kinds; ").repeated(100));
    // Versions 1 and 30 and more of the symbol: 21 x 21 and at least 137 x 137 modules.
    EXPECT_GE(small - none, kRows * 21 * 21);
    EXPECT_LE(small - none, kRows * 2 * 25 * 25);
    EXPECT_GE(large - none, kRows * 137 * 137);
}

// Each input is prepared and written whole: the last band's, row's or query's text is on the
// last page.
TEST(LargeInputs, ManyQueriesVariablesAndQrCodesAreWrittenWhole) {
    const bool full = fullSize();
    const int queries = full ? 10'000 : 300, variables = full ? 40'000 : 2'000, qrRows = full ? 100'000 : 400;
    const struct {
        const char* name;
        QByteArray layout;
        QString last;   // on the last page
    } cases[] = {
        {"queries", manyQueries(queries), QStringLiteral("query %1").arg(queries)},
        {"variables", manyVariables(variables), QStringLiteral("row %1: 2 %2").arg(variables).arg(variables * 2)},
        {"qrcodes", qrCodes(qrRows), QStringLiteral("row %1").arg(qrRows)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        NumberedQueries data;
        Report r;
        r.loadFromBytes(c.layout, QStringLiteral("large.fr3"));
        r.setDataProvider(&data);
        r.setSilentMode(true);
        const QString pdf = dir.file(QStringLiteral("large.pdf"));
        QElapsedTimer took;
        took.start();
        ASSERT_NO_THROW(r.exportPdf(pdf)) << r.errorsText().toStdString();
        // The time goes into the test's XML record (--gtest_output=xml) as a figure, never a limit.
        RecordProperty(std::string("seconds_") + c.name, std::to_string(took.elapsed() / 1000.0));
        const QString pages = reporttest::runTool(QStringLiteral("qpdf"), {QStringLiteral("--show-npages"), pdf}).out.trimmed();
        const QString last = reporttest::runTool(QStringLiteral("pdftotext"), {QStringLiteral("-f"), pages, QStringLiteral("-l"), pages, pdf, QStringLiteral("-")}).out;
        EXPECT_TRUE(last.contains(c.last)) << last.right(300).toStdString();
    }
}
