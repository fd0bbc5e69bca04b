// Every file format on a long stock list: the layout of the export test fixture prepared over
// 100,000 and 1,000,000 generated rows (the rows made as they are read, so the data holds no
// memory), then written by each output format. Each benchmark reports its peak resident memory
// (the process's high-water mark, reset before the run), the file size, its wall and CPU time and
// both against the PDF of the same rows (run first), and the machine's load average.
//
// BM_ExportPair/<format>/<rows> writes the PDF and another format in turn, a few rounds: the
// ratios are medians of the rounds' own ratios, so a load that changes during the run weighs on
// both sides alike (every format at 100,000 rows, the DOCX at 1,000,000).
// "dos" is the dot-matrix printer's output: the text written to its print file and handed to a
// stand-in lp that takes it at once (`true`), so its figures are those of writing the text.
#include "ChildRun.h"
#include "GeneratedRows.h"
#include "TestSupport.h"
#include "data/ReportData.h"
#include "engine/ReportEngine.h"
#include "export/DotMatrixPrint.h"
#include "export/OutputFormats.h"
#include "model/Layout.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <vector>
#include <memory>

using namespace rpt;

namespace {

using benchchild::loadAverage;
using benchchild::median;

using benchchild::GeneratedRows;

class StockRows : public DataProvider {
public:
    explicit StockRows(int rows) : items_(rows, GeneratedRows::Kind::Stock) {}
    std::unique_ptr<ReportDataset> openQuery(const Query&, const QList<BoundParam>&) override { return nullptr; }
    ReportDataset* dataset(const QString& name) override {
        return name.compare(QLatin1String("Items"), Qt::CaseInsensitive) == 0 ? &items_ : nullptr;
    }

private:
    GeneratedRows items_;
};

// Resident memory high-water mark in kB; reset() starts it again from the current size.
struct PeakMemory {
    static void reset() { std::ofstream("/proc/self/clear_refs") << "5"; }
    static long kb() {
        QFile f(QStringLiteral("/proc/self/status"));
        if (!f.open(QIODevice::ReadOnly)) return -1;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
        return -1;
    }
};

// The report over that many rows; only the last one asked for is kept (its pages are in the
// page cache file).
const PreparedReport& report(int rows) {
    static int preparedRows = -1;
    static std::unique_ptr<PreparedReport> r;
    if (preparedRows != rows) {
        r.reset();
        Layout layout;
        layout.loadFromFile(testsupport::fixturePath(QStringLiteral("report/export.fr3")));
        StockRows data(rows);
        ReportEngine engine(layout, data);
        const auto start = std::chrono::steady_clock::now();
        if (!engine.prepare()) qFatal("%s", qPrintable(engine.errors().join(u'\n')));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "prepared %d rows on %zu pages in %.2f s\n", rows, engine.report().pages.size(), seconds);
        r = std::make_unique<PreparedReport>(engine.report());
        preparedRows = rows;
    }
    return *r;
}

// Wall and CPU time of one call, in seconds.
struct Timed {
    double wall = 0, cpu = 0;
};
double cpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}
template <typename F> Timed timed(F f) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = cpuNow();
    f();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), cpuNow() - cpu};
}

std::map<int, Timed> pdfTimes;   // by rows

void exportBench(benchmark::State& state, const OutputFormat* format, int rows) {
    const PreparedReport& r = report(rows);
    testsupport::TempDir dir;
    ExportOptions o;
    o.fileName = QStringLiteral("stock") + QLatin1String(format->extension);
    o.defaultPath = dir.path();
    PeakMemory::reset();
    const long before = PeakMemory::kb();
    Timed t;
    for (auto _ : state) {
        const Timed one = timed([&] { format->write(r, o); });
        t.wall += one.wall;
        t.cpu += one.cpu;
    }
    t.wall /= double(state.iterations());
    t.cpu /= double(state.iterations());
    if (QLatin1String(format->key) == QLatin1String("pdf")) pdfTimes[rows] = t;
    if (pdfTimes.count(rows)) {
        state.counters["x_pdf"] = t.wall / pdfTimes[rows].wall;
        state.counters["x_pdf_cpu"] = t.cpu / pdfTimes[rows].cpu;
    }
    state.counters["wall_s"] = t.wall;
    state.counters["cpu_s"] = t.cpu;
    state.counters["load_1min"] = loadAverage();
    state.counters["peak_rss_MB"] = double(PeakMemory::kb()) / 1024.0;
    state.counters["rss_before_MB"] = double(before) / 1024.0;
    state.counters["file_MB"] = double(QFileInfo(dir.file(o.fileName)).size()) / (1024.0 * 1024.0);
    state.counters["pages"] = double(r.pages.size());
}

void exportPair(benchmark::State& state, const OutputFormat* format, int rows, int rounds) {
    const PreparedReport& r = report(rows);
    const OutputFormat* pdf = findOutputFormat(QStringLiteral("pdf"));
    testsupport::TempDir dir;
    ExportOptions po, o;
    po.fileName = QStringLiteral("stock.pdf");
    o.fileName = QStringLiteral("stock") + QLatin1String(format->extension);
    po.defaultPath = o.defaultPath = dir.path();
    std::vector<double> pdfWall, pdfCpu, wall, cpu, wallRatio, cpuRatio;
    for (auto _ : state) {
        for (int n = 0; n < rounds; ++n) {
            const Timed a = timed([&] { pdf->write(r, po); });
            const Timed b = timed([&] { format->write(r, o); });
            pdfWall.push_back(a.wall);
            pdfCpu.push_back(a.cpu);
            wall.push_back(b.wall);
            cpu.push_back(b.cpu);
            wallRatio.push_back(b.wall / a.wall);
            cpuRatio.push_back(b.cpu / a.cpu);
        }
    }
    state.counters["pdf_wall_s"] = median(pdfWall);
    state.counters["pdf_cpu_s"] = median(pdfCpu);
    state.counters["wall_s"] = median(wall);
    state.counters["cpu_s"] = median(cpu);
    state.counters["x_pdf"] = median(wallRatio);
    state.counters["x_pdf_cpu"] = median(cpuRatio);
    state.counters["load_1min"] = loadAverage();
}

void printDotMatrixText(const PreparedReport& r, const ExportOptions& o) {
    DotMatrixPrintSettings s;
    s.startPath = o.defaultPath;
    s.lpProgram = QStringLiteral("true");
    printDotMatrix(r, s);
}
const OutputFormat kDotMatrix{"dos", OutputKind::DotMatrix, "dos", "", ".txt", "", false, printDotMatrixText};

// Rows by rows, so that each report is prepared once: every format alone, then the pairs.
const bool registered = [] {
    std::vector<const OutputFormat*> formats;
    for (const OutputFormat& f : outputFormats()) formats.push_back(&f);
    formats.push_back(&kDotMatrix);
    for (int rows : {100000, 1000000}) {
        const std::string suffix = "/" + std::to_string(rows);
        for (const OutputFormat* f : formats)
            benchmark::RegisterBenchmark(("BM_Export/" + std::string(f->key) + suffix).c_str(), exportBench, f, rows)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        // At a million rows a PDF takes minutes: only the DOCX, the one format whose time comes
        // near the PDF's, is paired there.
        for (const OutputFormat* f : formats)
            if (QLatin1String(f->key) != QLatin1String("pdf") && (rows == 100000 || QLatin1String(f->key) == QLatin1String("docx")))
                benchmark::RegisterBenchmark(("BM_ExportPair/" + std::string(f->key) + suffix).c_str(), exportPair, f, rows,
                                             rows > 100000 ? 2 : 3)
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(1);
    }
    return true;
}();

}  // namespace
