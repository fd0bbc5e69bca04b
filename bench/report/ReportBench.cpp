// A 10,000-row list report from PostgreSQL to PDF (page header, a data band of six memos with
// display formats, a page footer with "Page n of m"), against a plain loop that runs the same
// query and draws the same strings at the same places with QPainter on QPdfWriter; and the same
// list with a script handler on its data band's OnBeforePrint (hiding a memo by the row's value),
// to be compared with the list without it.
// Needs the test server (scripts/testdb). Peak memory: the counter peak_rss_mb, or run one
// benchmark under /usr/bin/time -v with --benchmark_filter.
//
// BM_ListWholeProcess runs the list at 10,000 and 100,000 rows as whole processes (this
// executable in a child mode, see ChildRun.h): the plain loop and the engine in interleaved
// pairs, with the wall and CPU time and peak memory of each and their ratios. One child by hand:
//   bench_report --child=engine-list 1000000 /tmp/list.pdf   (or --child=plain-list)
#include "ChildRun.h"
#include "PlainPdf.h"
#include "TestSupport.h"
#include "data/SqlDataProvider.h"
#include "engine/ReportEngine.h"
#include "model/Layout.h"
#include "render/PdfOutput.h"
#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

QString listSql(int rows) {
    return QStringLiteral("select n as id, 'Customer ' || n as name, 'City ' || (n % 50) as city, n * 3.75 as amount, "
                          "date '2020-01-01' + n as since, (n % 3 = 0) as active from generate_series(1, %1) n order by n").arg(rows);
}

const char kLayout[] = R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.9.3" ScriptLanguage="PascalScript" ScriptText.Text="%SCRIPT%">
  <TfrxDataPage Name="Data" Height="1000" Left="0" Top="0" Width="1000">
    <TfrxADOQuery Name="Rows" UserName="Rows" SQL.Text="%SQL%"/>
  </TfrxDataPage>
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" PaperSize="9" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
    <TfrxPageHeader Name="PageHeader1" Height="24" Left="0" Top="16" Width="718">
      <TfrxMemoView Name="MemoTitle" Left="0" Top="0" Width="400" Height="20" Font.Height="-16" Font.Name="Arial" Font.Style="1" Text="Customer list"/>
    </TfrxPageHeader>
    <TfrxMasterData Name="MasterData1" Height="18" Left="0" Top="60" Width="718" DataSet="Rows" DataSetName="Rows"%EVENT%>
      <TfrxMemoView Name="M1" Left="0" Top="0" Width="60" Height="18" Font.Height="-13" Font.Name="Arial" HAlign="haRight" DisplayFormat.FormatStr="%d" DisplayFormat.Kind="fkNumeric" Text="[Rows.&#34;id&#34;]"/>
      <TfrxMemoView Name="M2" Left="70" Top="0" Width="180" Height="18" Font.Height="-13" Font.Name="Arial" Text="[Rows.&#34;name&#34;]"/>
      <TfrxMemoView Name="M3" Left="260" Top="0" Width="120" Height="18" Font.Height="-13" Font.Name="Arial" Text="[Rows.&#34;city&#34;]"/>
      <TfrxMemoView Name="M4" Left="390" Top="0" Width="110" Height="18" Font.Height="-13" Font.Name="Arial" HAlign="haRight" DisplayFormat.FormatStr="#,##0.00" DisplayFormat.Kind="fkNumeric" Text="[Rows.&#34;amount&#34;]"/>
      <TfrxMemoView Name="M5" Left="510" Top="0" Width="100" Height="18" Font.Height="-13" Font.Name="Arial" DisplayFormat.FormatStr="dd.mm.yyyy" DisplayFormat.Kind="fkDateTime" Text="[Rows.&#34;since&#34;]"/>
      <TfrxMemoView Name="M6" Left="620" Top="0" Width="60" Height="18" Font.Height="-13" Font.Name="Arial" DisplayFormat.FormatStr="no,yes" DisplayFormat.Kind="fkBoolean" Text="[Rows.&#34;active&#34;]"/>
    </TfrxMasterData>
    <TfrxPageFooter Name="PageFooter1" Height="20" Left="0" Top="120" Width="718">
      <TfrxMemoView Name="MemoPage" Left="500" Top="0" Width="200" Height="18" Font.Height="-13" Font.Name="Arial" HAlign="haRight" Text="Page [Page#] of [TotalPages#]"/>
    </TfrxPageFooter>
  </TfrxReportPage>
</TfrxReport>
)";

QSqlDatabase connect() {
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("bench"), false);
    if (db.isValid() && db.isOpen()) return db;
    return testsupport::openQtConnection("QPSQL", testsupport::postgresServer(), QStringLiteral("bench"));
}

double peakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

const char kNoScript[] = "begin&#13;&#10;&#13;&#10;end.";
const char kScript[] = "procedure MasterData1OnBeforePrint(Sender: TfrxComponent);&#13;&#10;begin&#13;&#10;"
                       "  if &#60;Rows.&#34;amount&#34;&#62; &#62; 100 then M6.Visible := True else M6.Visible := False;&#13;&#10;"
                       "end;&#13;&#10;&#13;&#10;begin&#13;&#10;end.";

QByteArray layoutText(bool withScript, int rows = 10000) {
    return QByteArray(kLayout)
        .replace("%SQL%", listSql(rows).toUtf8())
        .replace("%SCRIPT%", withScript ? kScript : kNoScript)
        .replace("%EVENT%", withScript ? " OnBeforePrint=\"MasterData1OnBeforePrint\"" : "");
}

void report(benchmark::State& state, const QString& version, bool withScript = false) {
    QSqlDatabase db = connect();
    if (!db.isOpen()) {
        state.SkipWithError("PostgreSQL test server not running (scripts/testdb start)");
        return;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("list.pdf"));
    size_t pages = 0;
    for (auto _ : state) {
        rpt::Layout layout;
        layout.loadFromBytes(layoutText(withScript));
        rpt::SqlDataProvider data(db);
        rpt::ReportEngine engine(layout, data);
        if (!engine.prepare()) {
            state.SkipWithError(engine.errors().join(QLatin1Char('\n')).toUtf8().constData());
            return;
        }
        pages = engine.report().pages.size();
        rpt::writePdf(engine.report(), file, rpt::PdfOptions{{}, version, {}, {}});
    }
    state.counters["pages"] = double(pages);
    state.counters["peak_rss_mb"] = peakRssMb();
}

void BM_ReportEngineToPdf(benchmark::State& state) { report(state, QString()); }
void BM_ReportEngineToPdf17(benchmark::State& state) { report(state, QStringLiteral("1.7")); }
void BM_ReportEngineScriptEventToPdf(benchmark::State& state) { report(state, QString(), true); }

// The same query and strings, drawn straight at the band positions: 55 rows a page. Returns the
// page count.
int plainLoop(QSqlDatabase& db, const QString& file, int rowCount) {
    const QLocale c = QLocale::c();
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.exec(listSql(rowCount));
        QStringList rows[6];
        while (q.next()) {
            rows[0] << QString::number(q.value(0).toInt());
            rows[1] << q.value(1).toString();
            rows[2] << q.value(2).toString();
            rows[3] << c.toString(q.value(3).toDouble(), 'f', 2);
            rows[4] << q.value(4).toDate().toString(QStringLiteral("dd.MM.yyyy"));
            rows[5] << (q.value(5).toBool() ? QStringLiteral("yes") : QStringLiteral("no"));
        }
        const int count = int(rows[0].size());
        const double margin = 10 * 96 / 25.4;
        const double pageHeight = 297 * 96 / 25.4;
        const int perPage = int((pageHeight - 2 * margin - 24 - 20) / 18);
        const int pageCount = (count + perPage - 1) / perPage;
        benchchild::PlainPdf pdf(file);
        QPdfWriter& writer = pdf.writer;
        QPainter& p = pdf.painter;
        const QFont title = benchchild::PlainPdf::font(16, true), body = benchchild::PlainPdf::font(13);
        const double lefts[6] = {0, 70, 260, 390, 510, 620};
        const double widths[6] = {60, 180, 120, 110, 100, 60};
        const Qt::Alignment aligns[6] = {Qt::AlignRight, Qt::AlignLeft, Qt::AlignLeft, Qt::AlignRight, Qt::AlignLeft, Qt::AlignLeft};
        for (int page = 0; page < pageCount; ++page) {
            if (page > 0) writer.newPage();
            p.setFont(title);
            p.drawText(QRectF(margin + 2, margin + 1, 396, 18), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Customer list"));
            p.setFont(body);
            double y = margin + 24;
            for (int r = page * perPage; r < qMin(count, (page + 1) * perPage); ++r, y += 18)
                for (int col = 0; col < 6; ++col)
                    p.drawText(QRectF(margin + lefts[col] + 2, y + 1, widths[col] - 4, 16), aligns[col] | Qt::AlignTop, rows[col][r]);
            p.drawText(QRectF(margin + 502, pageHeight - margin - 20 + 1, 196, 16), Qt::AlignRight | Qt::AlignTop,
                       QStringLiteral("Page %1 of %2").arg(page + 1).arg(pageCount));
        }
        p.end();
        return pageCount;
    }
}

void BM_PlainQPainterLoop(benchmark::State& state) {
    QSqlDatabase db = connect();
    if (!db.isOpen()) {
        state.SkipWithError("PostgreSQL test server not running (scripts/testdb start)");
        return;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("plain.pdf"));
    for (auto _ : state) state.counters["pages"] = plainLoop(db, file, 10000);
    state.counters["peak_rss_mb"] = peakRssMb();
}

// ---- whole processes ----

// Child modes: "<rows> <pdf file>".
int plainListChild(const QStringList& args) {
    QSqlDatabase db = connect();
    if (!db.isOpen() || args.size() < 2) return 1;
    return plainLoop(db, args[1], args[0].toInt()) > 0 ? 0 : 1;
}

int engineListChild(const QStringList& args) {
    QSqlDatabase db = connect();
    if (!db.isOpen() || args.size() < 2) return 1;
    rpt::Layout layout;
    layout.loadFromBytes(layoutText(false, args[0].toInt()));
    rpt::SqlDataProvider data(db);
    rpt::ReportEngine engine(layout, data);
    if (!engine.prepare()) {
        fprintf(stderr, "%s\n", qPrintable(engine.errors().join(QLatin1Char('\n'))));
        return 1;
    }
    rpt::writePdf(engine.report(), args[1]);
    return 0;
}

const benchchild::RegisterChild plainChild("plain-list", plainListChild);
const benchchild::RegisterChild engineChild("engine-list", engineListChild);

void BM_ListWholeProcess(benchmark::State& state) {
    if (!connect().isOpen()) {
        state.SkipWithError("PostgreSQL test server not running (scripts/testdb start)");
        return;
    }
    QTemporaryDir dir;
    const QStringList args{QString::number(state.range(0)), dir.filePath(QStringLiteral("list.pdf"))};
    benchchild::runPairs(state, {"plain", [&] { return benchchild::runSelf("plain-list", args); }},
                         {"engine", [&] { return benchchild::runSelf("engine-list", args); }}, 3);
}

}  // namespace

BENCHMARK(BM_ListWholeProcess)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_PlainQPainterLoop)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReportEngineToPdf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReportEngineToPdf17)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReportEngineScriptEventToPdf)->Unit(benchmark::kMillisecond)->Iterations(3);
