// Long lists' RTF and DOCX opened by the office suite: LibreOffice headless converts each file to
// PDF with a profile of its own (made once, so no run pays for the suite's first start), as a
// child process whose wall time is read from outside. Each file is measured against the same
// words written as plain paragraphs (each line of a page's text one paragraph, a page break
// between pages) and opened the same way, in interleaved rounds, and against the time the report
// takes to make its own PDF in this process.
//
// BM_OfficeOpens/<list>/<format>/<rows>:
//   list     "list": the 10,000-row movement list of the program's tests (A4, four memos a row,
//            182 pages at 10,000 rows); "framed": the export fixture's stock list, whose rows
//            carry frames and a shaded header (small pages)
//   counters office_wall_s and plain_wall_s (medians), wall_ratio (office / plain, median of the
//            rounds' ratios), pdf_make_s (the report's PDF), x_pdf (office / pdf_make_s),
//            s_per_page (office / pages: the same at both sizes when the time grows in step with
//            the pages), pages, file_MB
// Without LibreOffice on the PATH the benchmarks are skipped (scripts/setup installs it).
#include "ChildRun.h"
#include "GeneratedRows.h"
#include "TestSupport.h"
#include "data/ReportData.h"
#include "engine/ReportEngine.h"
#include "export/DocxExport.h"
#include "export/RtfExport.h"
#include "export/ZipPackage.h"
#include "model/Layout.h"
#include "render/PdfOutput.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>

using namespace rpt;

namespace {

using benchchild::GeneratedRows;

class ListData : public DataProvider {
public:
    explicit ListData(int rows) : rows_(rows), items_(rows, GeneratedRows::Kind::Stock) {}
    std::unique_ptr<ReportDataset> openQuery(const Query&, const QList<BoundParam>&) override { return std::make_unique<GeneratedRows>(rows_, GeneratedRows::Kind::Movements); }
    ReportDataset* dataset(const QString& name) override {
        return name.compare(QLatin1String("Items"), Qt::CaseInsensitive) == 0 ? &items_ : nullptr;
    }

private:
    int rows_;
    GeneratedRows items_;
};

PreparedReport prepare(bool framed, int rows) {
    Layout layout;
    layout.loadFromFile(testsupport::fixturePath(framed ? QStringLiteral("report/export.fr3") : QStringLiteral("frontend/biglist.fr3")));
    ListData data(rows);
    ReportEngine engine(layout, data);
    if (!engine.prepare()) qFatal("%s", qPrintable(engine.errors().join(u'\n')));
    return engine.report();
}

// ---- the same words as plain paragraphs ----

QByteArray rtfEscaped(const QString& s) {
    QByteArray out;
    for (QChar c : s) {
        const ushort u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') out += '\\' + QByteArray(1, char(u));
        else if (u >= 0x20 && u < 0x80) out += char(u);
        else if (u >= 0x80) out += "\\u" + QByteArray::number(qint16(u)) + '?';
    }
    return out;
}

void writePlainRtf(const PreparedReport& report, const QString& file) {
    QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil Arial;}}\n";
    for (size_t p = 0; p < report.pages.size(); ++p) {
        if (p > 0) rtf += "\\page\n";
        for (const QString& line : pageText(report.pages[p])) rtf += "\\pard\\plain\\f0\\fs20 " + rtfEscaped(line.simplified()) + "\\par\n";
    }
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(rtf + "}\n") < 0) qFatal("cannot write %s", qPrintable(file));
}

void writePlainDocx(const PreparedReport& report, const QString& file) {
    QString body;
    for (size_t p = 0; p < report.pages.size(); ++p) {
        if (p > 0) body += QStringLiteral("<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>");
        for (const QString& line : pageText(report.pages[p]))
            body += QStringLiteral("<w:p><w:r><w:t xml:space=\"preserve\">%1</w:t></w:r></w:p>").arg(line.simplified().toHtmlEscaped());
    }
    ZipPackage zip;
    zip.add(QStringLiteral("[Content_Types].xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>");
    zip.add(QStringLiteral("_rels/.rels"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
            "Target=\"word/document.xml\"/></Relationships>");
    zip.add(QStringLiteral("word/document.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document "
            "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
                + body.toUtf8() + "</w:body></w:document>");
    zip.write(file);
}

// ---- the office suite ----

QString officeProgram() {
    for (const char* name : {"libreoffice", "soffice"})
        if (const QString found = QStandardPaths::findExecutable(QLatin1String(name)); !found.isEmpty()) return found;
    return {};
}

// The folder of the suite's profile, made on first use and started once: it records the
// suite's version, without which every start runs the first-start checks.
const QString& profile(const testsupport::TempDir& dir) {
    static QString path;
    if (path.isEmpty()) {
        QProcess p;
        p.start(officeProgram(), {QStringLiteral("--version")});
        p.waitForFinished(60000);
        const QString release = QRegularExpression(QStringLiteral("\\b(\\d+\\.\\d+)\\.")).match(QString::fromUtf8(p.readAllStandardOutput())).captured(1);
        path = dir.file(QStringLiteral("profile"));
        QDir().mkpath(path + QStringLiteral("/user"));
        dir.write(QStringLiteral("profile/user/registrymodifications.xcu"),
                               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                               "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
                               "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" oor:op=\"fuse\"><value>"
                                   + release.toUtf8() + "</value></prop></item>\n</oor:items>\n");
    }
    return path;
}

// One conversion of file to PDF into dir/out.
benchchild::ChildStats openInOffice(const testsupport::TempDir& dir, const QString& file) {
    const QString out = dir.file(QStringLiteral("out"));
    QFile::remove(out + u'/' + QFileInfo(file).completeBaseName() + QStringLiteral(".pdf"));
    benchchild::ChildStats s = benchchild::runChild(
        officeProgram(), {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile(dir)).toString(), QStringLiteral("--headless"),
                          QStringLiteral("--norestore"), QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"), out, file});
    if (s.ok && !QFile::exists(out + u'/' + QFileInfo(file).completeBaseName() + QStringLiteral(".pdf"))) {
        s.ok = false;
        s.error = QStringLiteral("the office suite wrote no PDF of ") + file;
    }
    return s;
}

void officeOpens(benchmark::State& state, bool framed, bool docx, int rows) {
    if (officeProgram().isEmpty()) {
        state.SkipWithError("libreoffice is not installed (scripts/setup installs it)");
        return;
    }
    static testsupport::TempDir dir;
    const PreparedReport report = prepare(framed, rows);
    const QString ext = docx ? QStringLiteral(".docx") : QStringLiteral(".rtf");
    const QString file = dir.file(QStringLiteral("report") + ext), plain = dir.file(QStringLiteral("plain") + ext);
    if (docx) {
        rpt::ExportOptions o;
        o.fileName = file;
        exportDocx(report, o);
        writePlainDocx(report, plain);
    } else {
        rpt::ExportOptions o;
        o.fileName = file;
        exportRtf(report, o);
        writePlainRtf(report, plain);
    }
    std::vector<double> pdfMake;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        writePdf(report, dir.file(QStringLiteral("report.pdf")));
        pdfMake.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    openInOffice(dir, plain);   // the profile's first start, not measured
    const benchchild::Side plainSide{"plain", [&] { return openInOffice(dir, plain); }};
    const benchchild::Side officeSide{"office", [&] { return openInOffice(dir, file); }};
    benchchild::runPairs(state, plainSide, officeSide, 2);
    const double pdf = benchchild::median(pdfMake);
    state.counters["pdf_make_s"] = pdf;
    if (state.counters.count("office_wall_s")) {
        const double office = state.counters["office_wall_s"];
        state.counters["x_pdf"] = office / pdf;
        state.counters["s_per_page"] = office / double(report.pages.size());
    }
    state.counters["pages"] = double(report.pages.size());
    state.counters["file_MB"] = double(QFileInfo(file).size()) / (1024.0 * 1024.0);
}

const bool registered = [] {
    struct List { const char* name; bool framed; int rows[2]; };
    for (const List& l : {List{"list", false, {2500, 10000}}, List{"framed", true, {600, 2400}}})
        for (bool docx : {false, true})
            for (int rows : l.rows)
                benchmark::RegisterBenchmark((std::string("BM_OfficeOpens/") + l.name + (docx ? "/docx/" : "/rtf/") + std::to_string(rows)).c_str(),
                                             officeOpens, l.framed, docx, rows)
                    ->Unit(benchmark::kMillisecond)
                    ->UseManualTime()
                    ->Iterations(1);
    return true;
}();

}  // namespace
