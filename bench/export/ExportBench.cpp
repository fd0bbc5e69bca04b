// Every file format on a long stock list: the layout of the export test fixture prepared over
// 100,000 and 1,000,000 generated rows (the rows made as they are read, so the data holds no
// memory), then written by each output format. Each benchmark reports its peak resident memory
// (the process's high-water mark, reset before the run), the file size and its time against the
// PDF of the same rows (run first).
#include "TestSupport.h"
#include "data/ReportData.h"
#include "engine/ReportEngine.h"
#include "export/OutputFormats.h"
#include "model/Layout.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>

using namespace rpt;

namespace {

// The stock rows, each made from its number when it is read.
class GeneratedRows : public ReportDataset {
public:
    explicit GeneratedRows(int rows) : rows_(rows) {}
    QList<FieldInfo> fields() const override {
        return {{QStringLiteral("item"), QMetaType::QString}, {QStringLiteral("qty"), QMetaType::Int},
                {QStringLiteral("price"), QMetaType::Double}, {QStringLiteral("sold"), QMetaType::QDate}};
    }
    void first() override { i_ = 0; }
    void next() override { ++i_; }
    bool eof() const override { return i_ >= rows_; }
    bool value(const QString& field, QVariant& out) const override {
        const int index = fieldIndex(field);
        if (index < 0) return false;
        valueAt(index, out);
        return true;
    }
    void valueAt(int index, QVariant& out) const override {
        switch (index) {
        case 0: out = QStringLiteral("Article %1 size %2").arg(i_ + 1).arg(i_ % 17); break;
        case 1: out = (i_ * 7) % 500 + 1; break;
        case 2: out = double((qint64(i_) * 131) % 100000) / 100.0; break;
        default: out = QDate(2026, 1, 1).addDays(i_ % 365); break;
        }
    }

private:
    int rows_;
    int i_ = 0;
};

class StockRows : public DataProvider {
public:
    explicit StockRows(int rows) : items_(rows) {}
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

std::map<int, double> pdfSeconds;   // by rows

void exportBench(benchmark::State& state, const OutputFormat* format, int rows) {
    const PreparedReport& r = report(rows);
    testsupport::TempDir dir;
    ExportOptions o;
    o.fileName = QStringLiteral("stock") + QLatin1String(format->extension);
    o.defaultPath = dir.path();
    PeakMemory::reset();
    const long before = PeakMemory::kb();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        format->write(r, o);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    seconds /= double(state.iterations());
    if (QLatin1String(format->key) == QLatin1String("pdf")) pdfSeconds[rows] = seconds;
    if (pdfSeconds.count(rows)) state.counters["x_pdf"] = seconds / pdfSeconds[rows];
    state.counters["peak_rss_MB"] = double(PeakMemory::kb()) / 1024.0;
    state.counters["rss_before_MB"] = double(before) / 1024.0;
    state.counters["file_MB"] = double(QFileInfo(dir.file(o.fileName)).size()) / (1024.0 * 1024.0);
    state.counters["pages"] = double(r.pages.size());
}

const bool registered = [] {
    for (int rows : {100000, 1000000})
        for (const OutputFormat& f : outputFormats())
            benchmark::RegisterBenchmark((std::string("BM_Export/") + f.key + "/" + std::to_string(rows)).c_str(), exportBench, &f, rows)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
    return true;
}();

}  // namespace
