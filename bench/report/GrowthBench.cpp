// Work that must grow with the input in proportion.
//
// BM_Lookup*: lookups by name as a layout grows: a report whose rows read two of V report
// variables, and one of N query objects each walked by a band of its own, prepared by the
// engine; each against a plain loop in the same run that does the same work by hand (a hash of
// the variables' values read twice a row; a dataset of one row opened per query and its value
// read). The counter `ratio` (engine time / plain loop time) stays about the same as V and N
// grow when each name is looked up through an index, and grows with them when it is searched.
//
// BM_LargeInput/<case>: the sizes the issue measured, each prepared and written to PDF once
// through rpt::Report (seconds, pages, and whether it ended with the budget's sentence): 10,000
// query objects, 40,000 report variables read on 40,000 rows, a QR code of the same data and one
// of the row's own data on each of 100,000 rows, and 100,000 pages each printing one line while
// a memo without width adds up 10,000 terms. The QR cases also write as many pages by hand
// (counter plain_s): the first page's text lines and bar rectangles drawn with QPainter into a
// QPdfWriter, each symbol's rectangles in one drawRects call; `ratio` is engine / plain.
//   bench_report --benchmark_filter='Lookup|LargeInput'
#include "Report.h"
#include "RtlExceptions.h"
#include "data/ReportData.h"
#include "engine/ReportEngine.h"
#include "model/Layout.h"
#include <QElapsedTimer>
#include <QHash>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int kRows = 2000;

QByteArray report(const QString& inside, const QString& bands) {
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\">") + inside +
            QStringLiteral("<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" RightMargin=\"10\" "
                           "TopMargin=\"10\" BottomMargin=\"10\">") +
            bands + QStringLiteral("</TfrxReportPage></TfrxReport>"))
        .toUtf8();
}

QString memo(const QString& text, int width = 300) {
    return QStringLiteral("<TfrxMemoView Name=\"M\" Left=\"0\" Top=\"0\" Width=\"%1\" Height=\"18\" Text=\"%2\"/>").arg(width).arg(text.toHtmlEscaped());
}

class NumberedQueries : public rpt::DataProvider {
public:
    std::unique_ptr<rpt::ReportDataset> openQuery(const rpt::Query& q, const QList<rpt::BoundParam>&) override {
        auto ds = std::make_unique<rpt::MemoryDataset>(QList<rpt::FieldInfo>{{QStringLiteral("x"), QMetaType::Int}});
        ds->addRow({q.name().mid(1).toInt()});
        return ds;
    }
};

// Prepares the layout and gives the time it took, in seconds.
double prepareSeconds(const QByteArray& xml, benchmark::State& state) {
    rpt::Layout layout;
    layout.loadFromBytes(xml);
    NumberedQueries data;
    rpt::ReportEngine engine(layout, data);
    QElapsedTimer t;
    t.start();
    if (!engine.prepare()) state.SkipWithError(engine.errors().join(QLatin1Char('\n')).toUtf8().constData());
    return double(t.nsecsElapsed()) / 1e9;
}

template <typename Plain>
void compare(benchmark::State& state, const QByteArray& xml, Plain plain) {
    double engine = 0, byHand = 0;
    for (auto _ : state) {
        engine += prepareSeconds(xml, state);
        QElapsedTimer t;
        t.start();
        benchmark::DoNotOptimize(plain());
        byHand += double(t.nsecsElapsed()) / 1e9;
        state.SetIterationTime(engine + byHand);
    }
    state.counters["engine_ms"] = benchmark::Counter(engine * 1000, benchmark::Counter::kAvgIterations);
    state.counters["plain_ms"] = benchmark::Counter(byHand * 1000, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = byHand > 0 ? engine / byHand : 0;
}

// kRows rows, each showing the first and the last of V variables.
void BM_LookupVariables(benchmark::State& state) {
    const int v = int(state.range(0));
    QString variables = QStringLiteral("<Variables>");
    for (int n = 1; n <= v; ++n) variables += QStringLiteral("<item Name=\"V%1\" Value=\"%1\"/>").arg(n);
    variables += QStringLiteral("</Variables>");
    const QByteArray xml = report(variables, QStringLiteral("<TfrxMasterData Name=\"Rows\" Height=\"20\" Left=\"0\" Top=\"20\" Width=\"700\" RowCount=\"%1\">").arg(kRows) +
                                                 memo(QStringLiteral("[V1] [V%1]").arg(v)) + QStringLiteral("</TfrxMasterData>"));
    compare(state, xml, [v] {
        QHash<QString, QString> values;
        for (int n = 1; n <= v; ++n) values.insert(QStringLiteral("V%1").arg(n), QString::number(n));
        const QString last = QStringLiteral("v%1").arg(v);
        qsizetype total = 0;
        for (int row = 0; row < kRows; ++row)
            total += (values.value(QStringLiteral("v1").toUpper()) + u' ' + values.value(last.toUpper())).size();
        return total;
    });
}

// N query objects, each walked by a band of its own.
void BM_LookupQueries(benchmark::State& state) {
    const int count = int(state.range(0));
    QString queries, bands;
    for (int n = 1; n <= count; ++n) {
        queries += QStringLiteral("<TfrxADOQuery Name=\"Q%1\" SQL.Text=\"select %1\"/>").arg(n);
        bands += QStringLiteral("<TfrxMasterData Name=\"B%1\" Height=\"20\" Left=\"0\" Top=\"%1\" Width=\"700\" DataSet=\"Q%1\" DataSetName=\"Q%1\">").arg(n) +
                 memo(QStringLiteral("[Q%1.\"x\"]").arg(n)) + QStringLiteral("</TfrxMasterData>");
    }
    const QByteArray xml = report(QStringLiteral("<TfrxDataPage Name=\"Data\">%1</TfrxDataPage>").arg(queries), bands);
    compare(state, xml, [count] {
        qsizetype total = 0;
        for (int n = 1; n <= count; ++n) {
            rpt::MemoryDataset ds({{QStringLiteral("x"), QMetaType::Int}});
            ds.addRow({n});
            ds.first();
            QVariant x;
            ds.value(QStringLiteral("x"), x);
            total += x.toString().size();
        }
        return total;
    });
}

// ---- the issue's sizes, whole ----

QByteArray rowsLayout(int rows, const QString& objects, const QString& inside = {}, const QString& bandAttributes = {}) {
    return report(inside, QStringLiteral("<TfrxMasterData Name=\"Rows\" Height=\"60\" Left=\"0\" Top=\"20\" Width=\"700\" RowCount=\"%1\" %2>")
                              .arg(rows)
                              .arg(bandAttributes) +
                              objects + QStringLiteral("</TfrxMasterData>"));
}

QByteArray largeInput(const std::string& name) {
    if (name == "queries") {
        QString queries, bands;
        for (int n = 1; n <= 10000; ++n) {
            queries += QStringLiteral("<TfrxADOQuery Name=\"Q%1\" SQL.Text=\"select %1\"/>").arg(n);
            bands += QStringLiteral("<TfrxMasterData Name=\"B%1\" Height=\"20\" Left=\"0\" Top=\"%1\" Width=\"700\" DataSet=\"Q%1\" DataSetName=\"Q%1\">").arg(n) +
                     memo(QStringLiteral("query [Q%1.\"x\"]").arg(n)) + QStringLiteral("</TfrxMasterData>");
        }
        return report(QStringLiteral("<TfrxDataPage Name=\"Data\">%1</TfrxDataPage>").arg(queries), bands);
    }
    if (name == "variables") {
        QString variables = QStringLiteral("<Variables>");
        for (int n = 1; n <= 40000; ++n) variables += QStringLiteral("<item Name=\"V%1\" Value=\"%1 * 2\"/>").arg(n);
        variables += QStringLiteral("</Variables>");
        return rowsLayout(40000, memo(QStringLiteral("row [Line#]: [V1] [V40000]")), variables);
    }
    const QString qr = QStringLiteral("<TfrxBarcode2DView Name=\"QR\" Left=\"400\" Top=\"0\" Width=\"56\" Height=\"56\" BarType=\"bcCodeQR\" Text=\"%1\"/>");
    if (name == "qr-same")
        return rowsLayout(100000, memo(QStringLiteral("row [Line#]")) + qr.arg(QStringLiteral("https://example.com/pay?invoice=2024-0001&amp;amount=120.50")));
    if (name == "qr-distinct")
        return rowsLayout(100000, memo(QStringLiteral("row [Line#]")) + qr.arg(QStringLiteral("https://example.com/pay?invoice=[Line#]")));
    // Hidden work: each row a page of its own that prints one line, and a memo without width
    // adding up 10,000 terms (some 50,000 steps, what each page earned before, whatever it printed).
    const QString sum = QStringLiteral("[Line#") + QStringLiteral("+Line#").repeated(9999) + u']';
    return rowsLayout(100000, memo(QStringLiteral("row [Line#]")) + memo(sum, 0), {}, QStringLiteral("StartNewPage=\"True\""));
}

// Writes `pages` copies of the page's texts and bars to a PDF file with QPainter; the seconds.
double plainPdfSeconds(const rpt::PreparedPage& page, size_t pages, const QString& file) {
    QElapsedTimer t;
    t.start();
    QPdfWriter writer(file);
    writer.setResolution(96);
    writer.setPageSize(QPageSize(page.sizePixels().toSize() * 72 / 96, QPageSize::Point));
    writer.setPageMargins(QMarginsF());
    QPainter p(&writer);
    for (size_t n = 0; n < pages; ++n) {
        if (n > 0) writer.newPage();
        for (const rpt::PageItem& item : page.items) {
            if (const auto* text = std::get_if<rpt::TextItem>(&item)) {
                p.setPen(Qt::black);
                p.drawText(text->rect, text->lines.join(QLatin1Char('\n')));
            } else if (const auto* bars = std::get_if<rpt::BarsItem>(&item)) {
                p.setPen(Qt::NoPen);
                p.setBrush(bars->color);
                p.drawRects(bars->bars.data(), int(bars->bars.size()));
                p.setBrush(Qt::NoBrush);
            }
        }
    }
    p.end();
    return double(t.nsecsElapsed()) / 1e9;
}

void BM_LargeInput(benchmark::State& state, const std::string& name) {
    const QByteArray xml = largeInput(name);
    QTemporaryDir dir;
    for (auto _ : state) {
        NumberedQueries data;
        rpt::Report r;
        r.loadFromBytes(xml, QStringLiteral("large.fr3"));
        r.setDataProvider(&data);
        r.setSilentMode(true);
        QElapsedTimer t;
        t.start();
        bool failed = false;
        try {
            r.exportPdf(dir.filePath(QStringLiteral("large.pdf")));
        } catch (const Exception&) {
            failed = true;
        }
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        state.counters["pages"] = double(r.preparedReport().pages.size());
        state.counters["ended_with_error"] = failed ? 1 : 0;
        if (failed) state.SetLabel(r.errorsText().left(200).toStdString());
        const rpt::PageList& pages = r.preparedReport().pages;
        if (!failed && name.rfind("qr", 0) == 0 && pages.size() > 0) {
            const double plain = plainPdfSeconds(pages[0], pages.size(), dir.filePath(QStringLiteral("plain.pdf")));
            state.counters["plain_s"] = plain;
            state.counters["ratio"] = plain > 0 ? seconds / plain : 0;
        }
    }
}

}  // namespace

BENCHMARK_CAPTURE(BM_LargeInput, queries, std::string("queries"))->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_LargeInput, variables, std::string("variables"))->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_LargeInput, qr_same, std::string("qr-same"))->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_LargeInput, qr_distinct, std::string("qr-distinct"))->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_LargeInput, hidden_pages, std::string("hidden"))->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_LookupVariables)->Arg(100)->Arg(1000)->Arg(10000)->Arg(40000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LookupQueries)->Arg(100)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
