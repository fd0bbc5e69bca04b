// The office filters on a 10,000-row stock list: the layout of the export test fixture prepared
// once over generated rows, then written to XLSX and to DOCX. Each benchmark reports its peak
// resident memory (the process's high-water mark, reset before the run) and the file size.
#include "TestSupport.h"
#include "data/ReportData.h"
#include "engine/ReportEngine.h"
#include "export/DocxExport.h"
#include "export/XlsxExport.h"
#include "model/Layout.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fstream>
#include <memory>

using namespace rpt;

namespace {

constexpr int kRows = 10000;

class StockRows : public DataProvider {
public:
    StockRows()
        : items_({{QStringLiteral("item"), QMetaType::QString}, {QStringLiteral("qty"), QMetaType::Int},
                  {QStringLiteral("price"), QMetaType::Double}, {QStringLiteral("sold"), QMetaType::QDate}}) {
        for (int i = 0; i < kRows; ++i)
            items_.addRow({QStringLiteral("Article %1 size %2").arg(i + 1).arg(i % 17), (i * 7) % 500 + 1,
                           double((i * 131) % 100000) / 100.0, QDate(2026, 1, 1).addDays(i % 365)});
    }
    std::unique_ptr<ReportDataset> openQuery(const Query&, const QList<BoundParam>&) override { return nullptr; }
    ReportDataset* dataset(const QString& name) override {
        return name.compare(QLatin1String("Items"), Qt::CaseInsensitive) == 0 ? &items_ : nullptr;
    }

private:
    MemoryDataset items_;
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

const PreparedReport& report() {
    static const PreparedReport r = [] {
        Layout layout;
        layout.loadFromFile(testsupport::fixturePath(QStringLiteral("report/export.fr3")));
        StockRows data;
        ReportEngine engine(layout, data);
        const auto start = std::chrono::steady_clock::now();
        if (!engine.prepare()) qFatal("%s", qPrintable(engine.errors().join(u'\n')));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "prepared %d rows on %zu pages in %.2f s\n", kRows, engine.report().pages.size(), seconds);
        return engine.report();
    }();
    return r;
}

template <typename Write>
void exportBench(benchmark::State& state, const QString& name, Write write) {
    const PreparedReport& r = report();
    testsupport::TempDir dir;
    ExportOptions o;
    o.fileName = name;
    o.defaultPath = dir.path();
    PeakMemory::reset();
    const long before = PeakMemory::kb();
    for (auto _ : state) write(r, o);
    state.counters["peak_rss_MB"] = double(PeakMemory::kb()) / 1024.0;
    state.counters["rss_before_MB"] = double(before) / 1024.0;
    state.counters["file_MB"] = double(QFileInfo(dir.file(name)).size()) / (1024.0 * 1024.0);
    state.counters["pages"] = double(r.pages.size());
}

void BM_Xlsx10k(benchmark::State& state) {
    exportBench(state, QStringLiteral("stock.xlsx"), [](const PreparedReport& r, const ExportOptions& o) { exportXlsx(r, o); });
}
void BM_Docx10k(benchmark::State& state) {
    exportBench(state, QStringLiteral("stock.docx"), [](const PreparedReport& r, const ExportOptions& o) { exportDocx(r, o); });
}

}  // namespace

BENCHMARK(BM_Xlsx10k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Docx10k)->Unit(benchmark::kMillisecond)->Iterations(3);
