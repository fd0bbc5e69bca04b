// The export fixture: a small stock list (texts, numbers, dates, frames, a picture, a line)
// prepared by the band engine from tests/fixtures/report/export.fr3 over an in-memory dataset,
// and tools to look into the files the filters write.
#pragma once
#include "RtlFormat.h"
#include "TestSupport.h"
#include "data/ReportData.h"
#include "engine/ReportEngine.h"
#include "model/Layout.h"
#include "model/Objects.h"
#include "pages/PreparedPages.h"

#include <QBuffer>
#include <QDate>
#include <QProcess>
#include <QStringList>
#include <algorithm>

namespace reporttest {

struct StockRow { const char* item; int qty; double price; QDate sold; };

inline const std::vector<StockRow>& stockRows() {
    static const std::vector<StockRow> rows = {
        {"Bolts & nuts", 40, 0.35, QDate(2026, 1, 5)},       {"Hinge <large>", 3, 1234.5, QDate(2026, 2, 17)},
        {"Scharnier Größe 3", 12, 7.2, QDate(2026, 3, 1)},    {"Washer", 500, 0.02, QDate(2026, 3, 2)},
        {"Drill 8 mm", 2, 45, QDate(2026, 4, 30)},            {"Saw blade", 7, 19.99, QDate(2026, 5, 9)},
        {"Glue", 25, 3.5, QDate(2026, 6, 11)},                {"Tape  (double)", 9, 2.25, QDate(2026, 7, 21)},
        {"Screwdriver set", 4, 28.9, QDate(2026, 8, 8)},      {"Ladder", 1, 149, QDate(2026, 9, 30)},
        {"Gloves", 60, 1.1, QDate(2026, 10, 1)},              {"Bucket", 8, 4.75, QDate(2026, 11, 12)},
        {"Brush", 15, 2.4, QDate(2026, 12, 24)},              {"Paint 5 l", 6, 37.8, QDate(2026, 12, 31)},
    };
    return rows;
}

class StockData : public rpt::DataProvider {
public:
    explicit StockData(const std::vector<StockRow>& rows)
        : items_({{QStringLiteral("item"), QMetaType::QString}, {QStringLiteral("qty"), QMetaType::Int},
                  {QStringLiteral("price"), QMetaType::Double}, {QStringLiteral("sold"), QMetaType::QDate}}) {
        for (const StockRow& r : rows) items_.addRow({QString::fromUtf8(r.item), r.qty, r.price, r.sold});
    }
    std::unique_ptr<rpt::ReportDataset> openQuery(const rpt::Query&, const QList<rpt::BoundParam>&) override { return nullptr; }
    rpt::ReportDataset* dataset(const QString& name) override {
        return name.compare(QLatin1String("Items"), Qt::CaseInsensitive) == 0 ? &items_ : nullptr;
    }
private:
    rpt::MemoryDataset items_;
};

// A 24 x 16 picture: blue with a yellow square in its top-left quarter.
inline QImage logoImage() {
    QImage img(24, 16, QImage::Format_RGB32);
    img.fill(QColor(0, 0, 200));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x) img.setPixelColor(x, y, QColor(255, 220, 0));
    return img;
}

// The fixture prepared over rows; the caller keeps FormatSettings at the defaults (".", ",").
inline rpt::PreparedReport stockReport(const std::vector<StockRow>& rows = stockRows()) {
    rpt::Layout layout;
    layout.loadFromFile(testsupport::fixturePath(QStringLiteral("report/export.fr3")));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    logoImage().save(&buffer, "PNG");
    rpt::View(layout.findObject(QStringLiteral("Logo"))).setPicture({QStringLiteral("TPngImage"), png});
    StockData data(rows);
    rpt::ReportEngine engine(layout, data);
    if (!engine.prepare()) throw Exception(engine.errors().join(u'\n'));
    rpt::PreparedReport report = engine.report();
    report.title = QStringLiteral("Stock & sales");
    return report;
}

// Every text line of the report, sorted (the order filters write them in differs).
inline QStringList sortedLines(const rpt::PreparedReport& report) {
    QStringList out;
    for (const rpt::PreparedPage& p : report.pages)
        for (const rpt::PageItem& it : p.items)
            if (const auto* t = std::get_if<rpt::TextItem>(&it))
                for (const QString& l : t->lines) out << l;
    std::sort(out.begin(), out.end());
    return out;
}

struct RunResult { int exitCode = -1; QByteArray out; QString err; };

inline RunResult run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    RunResult r;
    if (!p.waitForFinished(60000)) return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The names of a zip file's entries in their stored order.
inline QStringList zipEntries(const QString& zip) {
    return QString::fromUtf8(run(QStringLiteral("unzip"), {QStringLiteral("-Z1"), zip}).out).split(u'\n', Qt::SkipEmptyParts);
}

// One entry's bytes ("[" is a wildcard to unzip, so it is given as the class "[[]").
inline QByteArray zipEntry(const QString& zip, const QString& entry) {
    QString pattern = entry;
    pattern.replace(u'[', QStringLiteral("[[]"));
    return run(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, pattern}).out;
}

// xmllint's complaints about an XML text; empty when it is well-formed.
inline QString xmlProblems(const QByteArray& xml) {
    QProcess p;
    p.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("-")});
    p.write(xml);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) return QStringLiteral("xmllint did not finish");
    const QString err = QString::fromUtf8(p.readAllStandardError());
    return p.exitCode() == 0 && err.isEmpty() ? QString() : (err.isEmpty() ? QStringLiteral("xmllint failed") : err);
}

// What xmllint's XPath expression gives for an XML text (a string or a number).
inline QString xpath(const QByteArray& xml, const QString& expression) {
    QProcess p;
    p.start(QStringLiteral("xmllint"), {QStringLiteral("--xpath"), expression, QStringLiteral("-")});
    p.write(xml);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) return QStringLiteral("(xmllint did not finish)");
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

}  // namespace reporttest
