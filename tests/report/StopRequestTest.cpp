// A stop request (a termination signal) ends the work that runs long without coming back to the
// event loop within a second: reading a layout, walking rows, adding up a cross-tab, writing each
// file format, compressing a zip package, waiting for lp. A stop request stays
// for the life of its process, so each case runs in a child process of its own (a death test
// that must exit with status 0); there the signal comes from a thread once the work is under way.
// Beside them: a layout out of proportion to its memory ends with the budget's error, and the
// working files of runs no longer alive are cleared.
#include "ExportFixture.h"
#include "RtlExceptions.h"
#include "RunFolder.h"
#include "TerminateSignal.h"
#include "EnhancedMetafiles.h"
#include "WindowsMetafiles.h"
#include "budget/RunBudget.h"
#include "data/RowStream.h"
#include "engine/ReportEngine.h"
#include "export/ExportOptions.h"
#include "export/OutputFormats.h"
#include "export/DotMatrixPrint.h"
#include "export/ZipPackage.h"
#include "model/Layout.h"
#include "render/PageRenderer.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QProcess>
#include <QStringEncoder>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <optional>
#include <sched.h>
#include <sys/mount.h>

using namespace rpt;

namespace {

// Raises SIGTERM (with the program's handlers installed) from a thread once ready() holds, and
// tells how long ago that was.
class StopWhen {
public:
    explicit StopWhen(std::function<bool()> ready) {
        QuitOnTerminateSignals();
        thread_ = std::thread([this, ready = std::move(ready)] {
            while (!done_ && !ready()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (done_) return;
            raisedAt_ = std::chrono::steady_clock::now();
            raised_ = true;
            ::raise(SIGTERM);
        });
    }
    ~StopWhen() {
        done_ = true;
        thread_.join();
    }
    // Milliseconds since the signal (-1 before it).
    qint64 msSince() const {
        if (!raised_) return -1;
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - raisedAt_.load()).count();
    }

private:
    std::atomic<bool> done_{false};
    std::atomic<bool> raised_{false};
    std::atomic<std::chrono::steady_clock::time_point> raisedAt_{};
    std::thread thread_;
};

// The same, ms milliseconds after it is made.
class StopAfter : public StopWhen {
public:
    explicit StopAfter(int ms)
        : StopWhen([until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)] { return std::chrono::steady_clock::now() >= until; }) {}
};

// How long after the signal the work may go on: a stop is seen within 100 ms wherever the work
// is; the rest is margin for the sanitizers on a loaded machine.
constexpr qint64 kStopWithinMs = 1000;

// Ends the child: status 0 when the check holds, else 1 with the reason on stderr. At once,
// without the exit handlers: the leak check would count what libraries keep for the process.
[[noreturn]] void finish(bool ok, const QString& why) {
    if (!ok) std::fprintf(stderr, "%s\n", why.toUtf8().constData());
    std::fflush(stderr);
    std::_Exit(ok ? 0 : 1);
}

bool filesIn(const QString& folder, const QString& pattern) {
    return !QDir(folder).entryList({pattern}, QDir::Files | QDir::Hidden).isEmpty();
}

// Bytes that deflate cannot shrink, so that compressing them takes a while; another seed gives
// other bytes.
QByteArray noise(qsizetype size, quint64 seed = 0) {
    QByteArray bytes(size, Qt::Uninitialized);
    quint64 x = 88172645463325252ULL + seed;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        bytes[i] = char(x);
    }
    return bytes;
}

// A layout of n report pages, each with a memo.
QByteArray manyPages(int n) {
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\">";
    for (int i = 0; i < n; ++i)
        xml += "<TfrxReportPage Name=\"Page" + QByteArray::number(i) +
               "\" PaperWidth=\"210\" PaperHeight=\"297\"><TfrxMemoView Name=\"Memo" + QByteArray::number(i) +
               "\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" Text=\"x\"/></TfrxReportPage>";
    return xml + "</TfrxReport>";
}

// Rows without end: n counts up from 1 (each row a value of its own), m is n modulo 3, v is 1.
class EndlessRows : public ReportDataset {
public:
    QList<FieldInfo> fields() const override {
        return {{QStringLiteral("n"), QMetaType::Int}, {QStringLiteral("m"), QMetaType::Int}, {QStringLiteral("v"), QMetaType::Int}};
    }
    void first() override { n_ = 1; }
    void next() override { ++n_; }
    bool eof() const override { return false; }
    bool value(const QString& field, QVariant& out) const override {
        const int i = fieldIndex(field);
        if (i < 0) return false;
        valueAt(i, out);
        return true;
    }
    void valueAt(int index, QVariant& out) const override { out = index == 0 ? n_ : index == 1 ? n_ % 3 : 1; }

private:
    qint64 n_ = 1;
};

// A query's result without end, as a streamed dataset reads it.
class EndlessSource : public RowSource {
public:
    QList<FieldInfo> fields() const override { return {{QStringLiteral("n"), QMetaType::Int}}; }
    bool read(QVariantList& r) override {
        r = {++n_};
        return true;
    }
    void rerun() override { n_ = 0; }

private:
    qint64 n_ = 0;
};

class EndlessData : public DataProvider {
public:
    std::unique_ptr<ReportDataset> openQuery(const Query&, const QList<BoundParam>&) override { return nullptr; }
    ReportDataset* dataset(const QString& name) override { return name.compare(QLatin1String("Rows"), Qt::CaseInsensitive) == 0 ? &rows_ : nullptr; }

private:
    EndlessRows rows_;
};

// A one-page layout with the bands given.
QByteArray pageLayout(const QByteArray& bands) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\"><TfrxReportPage Name=\"Page1\" "
           "PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">" +
           bands + "</TfrxReportPage></TfrxReport>";
}

// Checks in a child that work on the layout stopped by a signal ms into it ends with ERunStopped
// (or the engine's error that says so) within kStopWithinMs of the signal.
void expectStopWithin(int ms, const std::function<QByteArray()>& layout, const std::function<QString(const QByteArray&)>& work) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const QByteArray bytes = layout();
            QString said;
            qint64 late = -1;
            {
                StopAfter stop(ms);
                try {
                    said = work(bytes);
                } catch (const ERunStopped& e) {
                    said = e.Message();
                } catch (const Exception& e) {
                    said = QStringLiteral("not a stop: ") + e.Message();
                }
                late = stop.msSince();
            }
            finish(late >= 0 && late < kStopWithinMs && said.contains(QStringLiteral("told to stop")),
                   QStringLiteral("ended %1 ms after the signal: %2").arg(late).arg(said));
        },
        ::testing::ExitedWithCode(0), "");
}

// A layout of about size bytes: pages with a memo each whose text is a long line.
QByteArray largeLayout(qsizetype size) {
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\">";
    const QByteArray text = QByteArray(2000, 'x') + "&#13;&#10;" + QByteArray(2000, 'y');
    for (int n = 1; xml.size() < size; ++n) {
        const QByteArray i = QByteArray::number(n);
        xml += "<TfrxReportPage Name=\"Page" + i + "\" PaperWidth=\"210\" PaperHeight=\"297\"><TfrxReportTitle Name=\"Title" + i +
               "\" Height=\"40\" Left=\"0\" Top=\"16\" Width=\"718\"><TfrxMemoView Name=\"Memo" + i +
               "\" Left=\"0\" Top=\"0\" Width=\"400\" Height=\"24\" Text=\"" + text + "\"/></TfrxReportTitle></TfrxReportPage>";
    }
    return xml + "</TfrxReport>";
}

// A layout of about size bytes under a declared ISO-8859-8, a long text of Hebrew letters with
// one byte the code page lacks near its end.
QByteArray hebrewLayout(qsizetype size) {
    QByteArray text(size, '\xE0');   // alef
    text[size - 100] = '\xA1';
    return pageLayout("<TfrxReportTitle Name=\"Title\" Height=\"20\" Left=\"0\" Top=\"0\" Width=\"718\"><TfrxMemoView Name=\"Memo1\" "
                      "Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" Text=\"" + text + "\"/></TfrxReportTitle>")
        .replace("encoding=\"utf-8\"", "encoding=\"ISO-8859-8\"");
}

// A layout whose memo holds a text of size characters, c over and over.
QByteArray longTextLayout(const QByteArray& c, qsizetype size) {
    return pageLayout("<TfrxReportTitle Name=\"Title\" Height=\"20\" Left=\"0\" Top=\"0\" Width=\"718\"><TfrxMemoView Name=\"Memo1\" "
                      "Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" Text=\"" + c.repeated(size / c.size()) + "\"/></TfrxReportTitle>");
}

// A title holding a picture of 7000 x 7000 pixels with a transparent colour, fitted into a box
// of 100 x 100: decoded, keyed and scaled down in seconds under the sanitizers.
QByteArray largeTransparentPicture() {
    QImage image(7000, 7000, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));
    for (int y = 0; y < image.height(); y += 7) std::fill_n(reinterpret_cast<QRgb*>(image.scanLine(y)), image.width() / 2, qRgb(0, 0, 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const QByteArray stream = QByteArray(1, char(9)) + "TPngImage" + png;
    return pageLayout("<TfrxReportTitle Name=\"Title\" Height=\"120\" Left=\"0\" Top=\"0\" Width=\"718\"><TfrxPictureView "
                      "Name=\"Picture1\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"100\" Transparent=\"True\" "
                      "TransparentColor=\"16711935\" Picture.PropData=\"" + stream.toHex().toUpper() + "\"/></TfrxReportTitle>");
}

// A title holding a PNG of 7000 x 7000 pixels of one shade in the given format, fitted into a
// box of 100 x 100: some hundred kilobytes that decode to 50 million pixels. A grey picture of
// 16-bit samples was converted and scaled by the toolkit's reader in one piece after its decode.
QByteArray largePictureOfOneShade(QImage::Format format) {
    QImage image(7000, 7000, format);
    image.fill(QColor(40, 90, 160));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const QByteArray stream = QByteArray(1, char(9)) + "TPngImage" + png;
    return pageLayout("<TfrxReportTitle Name=\"Title\" Height=\"120\" Left=\"0\" Top=\"0\" Width=\"718\"><TfrxPictureView "
                      "Name=\"Picture1\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"100\" Picture.PropData=\"" +
                      stream.toHex().toUpper() + "\"/></TfrxReportTitle>");
}

// A title holding a Windows metafile of 6,000 clip-excluding records, each played through the
// clip region of all those before it (some twenty seconds of libwmf's work in one call), as a
// picture or as a picture in rich text.
QByteArray clipRecordsPicture() {
    return pageLayout("<TfrxReportTitle Name=\"Title\" Height=\"120\" Left=\"0\" Top=\"0\" Width=\"718\"><TfrxPictureView "
                      "Name=\"Picture1\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"100\" Picture.PropData=\"" +
                      wmftest::storedMetafile(wmftest::excludedSquares(6'000)).toHex().toUpper() + "\"/></TfrxReportTitle>");
}

QByteArray clipRecordsInRichText() {
    return pageLayout("<TfrxReportTitle Name=\"Title\" Height=\"120\" Left=\"0\" Top=\"0\" Width=\"718\"><TfrxRichView "
                      "Name=\"Rich1\" Left=\"0\" Top=\"0\" Width=\"400\" Height=\"100\" PropData=\"" +
                      wmftest::richPropData(wmftest::rtfWithMetafile(wmftest::excludedSquares(6'000))) + "\"/></TfrxReportTitle>");
}

// A title holding an enhanced metafile of 60,000 rectangles, each over the whole picture of
// 700 x 900 pixels: a minute of drawing that the SVG renderer did in one call, as a picture or
// as a picture in rich text.
QByteArray coveringRectanglesPicture() {
    return pageLayout("<TfrxReportTitle Name=\"Title\" Height=\"920\" Left=\"0\" Top=\"0\" Width=\"718\"><TfrxPictureView "
                      "Name=\"Picture1\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"900\" Stretched=\"True\" Picture.PropData=\"" +
                      emftest::storedMetafile(emftest::coveringRectangles(60'000, 700, 900)).toHex().toUpper() + "\"/></TfrxReportTitle>");
}

QByteArray coveringRectanglesInRichText() {
    return pageLayout("<TfrxReportTitle Name=\"Title\" Height=\"920\" Left=\"0\" Top=\"0\" Width=\"718\"><TfrxRichView "
                      "Name=\"Rich1\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"900\" PropData=\"" +
                      emftest::richPropData(emftest::rtfWithMetafile(emftest::coveringRectangles(60'000, 700, 900))) +
                      "\"/></TfrxReportTitle>");
}

// 9 MB of short comments.
QByteArray comments() {
    QByteArray c;
    c.reserve(9'000'000);
    while (c.size() < 9'000'000) c += "<!---->\n";
    return c;
}

// The files left in out and in the run's folder after a write that was stopped ("" when none);
// the run's folder goes (the exit handlers that would remove it do not run in a child ended at
// once).
QString leftBehind(const QString& out) {
    const QStringList left = QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const QStringList working = QDir(RunFolder()).entryList(QDir::Files | QDir::Hidden);
    QDir(RunFolder()).removeRecursively();
    return left.isEmpty() && working.isEmpty() ? QString() : left.join(u' ') + QStringLiteral(" / ") + working.join(u' ');
}

}  // namespace

// Each loop that may run long sees a stop within a fraction of a second: rows walked that place
// nothing, rows read again by a band that reopens its own dataset, a cross-tab adding up rows
// without end, rows held for another query, a large layout
// read (as many pages, as one long text, as a long text checked against its declared code page,
// stored as UTF-16, with megabytes of comments between its elements or after it), a large
// picture decoded, keyed or scaled down.
TEST(StopRequest, EveryLongLoopEndsSoonAfterTheSignal) {
    const auto prepare = [](const QByteArray& bytes) {
        Layout layout;
        layout.loadFromBytes(bytes);
        EndlessData data;
        ReportEngine engine(layout, data);
        engine.prepare();
        return engine.errors().join(u'\n');
    };
    const auto read = [](const QByteArray& bytes) {
        Layout layout;
        layout.loadFromBytes(bytes);
        return QStringLiteral("the layout was read whole");
    };
    // The same under steps without end and room for a gigabyte, so that only the stop ends work
    // the budget would end (a sanitized build holds what libwmf frees in its quarantine, which
    // the measured memory counts).
    const auto prepareAtLength = [prepare](const QByteArray& bytes) {
        const RunBudget::Scope budget(RunBudget::Limits{.memory = 1024LL * 1024 * 1024, .runSteps = std::numeric_limits<qint64>::max() / 2});
        return prepare(bytes);
    };
    const struct {
        const char* what;
        int after;   // ms into the work
        std::function<QByteArray()> layout;   // made in the child, before the clock starts
        std::function<QString(const QByteArray&)> work;
    } cases[] = {
        {"rows that place nothing", 300, [] { return
         pageLayout("<TfrxMasterData Name=\"Rows1\" Height=\"0\" Left=\"0\" Top=\"16\" Width=\"718\" DataSet=\"Rows\" DataSetName=\"Rows\"/>"); },
         prepare},
        // A band reopening its own rows in its OnBeforePrint: each row is read again up to the
        // walk's own (rows without end: the walk never ends by itself).
        {"a band reopening its own rows", 300, [] {
             QByteArray xml = pageLayout("<TfrxMasterData Name=\"Rows1\" Height=\"16\" Left=\"0\" Top=\"16\" Width=\"718\" DataSet=\"Rows\" "
                                         "DataSetName=\"Rows\" OnBeforePrint=\"Again\"><TfrxMemoView Name=\"N\" Left=\"0\" Top=\"0\" "
                                         "Width=\"100\" Height=\"16\" Text=\"[Rows.&#34;n&#34;]\"/></TfrxMasterData>");
             return xml.replace("<TfrxReport Version=\"6.9.3\">",
                                "<TfrxReport Version=\"6.9.3\" ScriptLanguage=\"PascalScript\" ScriptText.Text=\"procedure Again(Sender: "
                                "TfrxComponent);&#13;&#10;begin&#13;&#10;  Rows.Close;&#13;&#10;  Rows.Open;&#13;&#10;end;&#13;&#10;begin end.\">");
         },
         prepare},
        {"a cross-tab adding up", 300, [] { return
         pageLayout("<TfrxReportTitle Name=\"Title\" Height=\"20\" Left=\"0\" Top=\"0\" Width=\"718\"><TfrxDBCrossView Name=\"Cross1\" "
                    "Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" DataSet=\"Rows\" DataSetName=\"Rows\" RowFields.Text=\"n\" "
                    "ColumnFields.Text=\"m\" CellFields.Text=\"v\"/></TfrxReportTitle>"); },
         prepare},
        // The unread rows of a dataset, taken into memory before another query runs on its
        // connection.
        {"rows held for another query", 200, [] { return QByteArray(); },
         [](const QByteArray&) {
             const RunBudget::Scope budget;
             const auto streams = std::make_shared<RowStreams>();
             RowStream rows(std::make_unique<EndlessSource>(), streams);
             streams->holdAll();
             return QStringLiteral("the rows were held whole");
         }},
        {"a layout of many pages", 50, [] { return largeLayout(6'000'000); }, read},
        {"a layout of one long text", 50, [] { return
         pageLayout("<TfrxReportTitle Name=\"Title\" Height=\"20\" Left=\"0\" Top=\"0\" Width=\"718\"><TfrxMemoView Name=\"Memo1\" "
                    "Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" Text=\"" + QByteArray(6'000'000, 'x').replace("xxxxx", "&#10;x") +
                    "\"/></TfrxReportTitle>"); },
         read},
        {"a code-page check of a large layout", 20, [] { return hebrewLayout(24'000'000); }, read},
        {"a layout stored as UTF-16", 50, [] {
             QStringEncoder utf16(QStringConverter::Utf16LE);
             const QByteArray text = utf16.encode(QString::fromUtf8(longTextLayout("\xD0\x96", 60'000'000)));
             return QByteArray("\xFF\xFE") + text;
         }, read},
        {"comments between the elements", 50, [] {
             return pageLayout(comments() + "<TfrxReportTitle Name=\"Title\" Height=\"20\" Left=\"0\" Top=\"0\" Width=\"718\"/>"); },
         read},
        {"comments after the report", 20, [] { return pageLayout({}) + comments(); }, read},
        // A large picture with a transparent colour: stopped while it is decoded, and later,
        // while it is keyed or scaled down.
        {"a large transparent picture, early", 100, largeTransparentPicture, prepare},
        {"a large transparent picture, later", 500, largeTransparentPicture, prepare},
        // A large PNG of one colour stopped while it is decoded (a few reads of its bytes for
        // all its rows); one of one grey of 16-bit samples while it is decoded or scaled down
        // (its whole preparation takes under a second on a fast machine, so the signal comes
        // well inside it).
        {"a large picture of one colour", 300, [] { return largePictureOfOneShade(QImage::Format_RGB32); }, prepare},
        {"a large picture of one grey", 450, [] { return largePictureOfOneShade(QImage::Format_Grayscale16); }, prepare},
        // A Windows metafile whose clip records libwmf plays for seconds, alone and in rich text
        // (stopped once its text is read, while libwmf plays: each record keeps the region it
        // replaced, so on a fast machine the player holds a gigabyte within a second and a half).
        {"a metafile of many clip records", 600, clipRecordsPicture, prepareAtLength},
        {"a metafile of many clip records in rich text", 600, clipRecordsInRichText, prepareAtLength},
        // An enhanced metafile whose SVG takes seconds to draw, alone and in rich text.
        {"an enhanced metafile of covering rectangles", 1500, coveringRectanglesPicture, prepareAtLength},
        {"an enhanced metafile of covering rectangles in rich text", 1500, coveringRectanglesInRichText, prepareAtLength},
        // A hatch over a box of twenty million pixels a side, on a device that shows all it is
        // given (a recording): its lines are made for the whole box.
        {"a hatch over a box a recording shows whole", 100, [] { return QByteArray(); },
         [](const QByteArray&) {
             const RunBudget::Scope budget;
             PreparedPage page;
             page.items.push_back(FillItem{QRectF(0, 0, 2e7, 2e7), QColor(), Hatch::Cross, Qt::black});
             QPicture recording;
             QPainter painter(&recording);
             renderPage(painter, page);
             return QStringLiteral("the hatch was drawn whole");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectStopWithin(c.after, c.layout, c.work);
    }
}

// A file written from many pages (read back from the page cache, laid out, assembled) is given
// up soon after the signal, and nothing of it stays: neither the file nor a working file.
// (Packaging: see the compression test below.)
TEST(StopRequest, EveryFileFormatEndsSoonAfterTheSignalAndLeavesNoFile) {
    // The formats assembled from parts (a run's e2e test stops PDF, Word, DOCX, XLSX and XML
    // writing from outside; ODS and HTML are reached only here).
    for (const char* key : {"rtf", "docx", "xlsx", "ods", "html"}) {
        SCOPED_TRACE(key);
        const OutputFormat* format = findOutputFormat(QLatin1String(key));
        ASSERT_TRUE(format);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(
            {
                // 600 pages of forty lines: a second or more of writing for every format.
                PreparedReport report;
                for (int n = 1; n <= 600; ++n) {
                    PreparedPage page;
                    for (int row = 0; row < 40; ++row) {
                        TextItem t;
                        t.rect = QRectF(0, 40 + 20 * row, 500, 20);
                        t.lines = QStringList{QStringLiteral("Page %1, row %2 of a long list").arg(n).arg(row)};
                        page.items.emplace_back(std::move(t));
                    }
                    report.pages.push_back(std::move(page));
                }
                testsupport::TempDir out;
                ExportOptions options;
                options.fileName = out.file(QStringLiteral("list") + QLatin1String(format->extension));
                QString said = QStringLiteral("the file was written whole");
                qint64 late = -1;
                {
                    const RunBudget::Scope budget;
                    StopAfter stop(100);
                    try {
                        format->write(report, options);
                    } catch (const ERunStopped& e) {
                        said = e.Message();
                    } catch (const Exception& e) {
                        said = QStringLiteral("not a stop: ") + e.Message();
                    }
                    late = stop.msSince();
                }
                const QString left = leftBehind(out.path());
                finish(late >= 0 && late < kStopWithinMs && said.contains(QStringLiteral("told to stop")) && left.isEmpty(),
                       QStringLiteral("ended %1 ms after the signal: %2; left behind: %3").arg(late).arg(said, left));
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// The rewrite of a PDF given a password (its streams compressed again and encrypted, by a
// library that runs it in one call) hears the stop between its objects: a document of large
// pictures stopped while the rewrite writes them ends soon after the signal, and nothing of it
// stays.
TEST(StopRequest, EndsTheRewriteOfAPdfWithAPasswordAndLeavesNoFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            PreparedReport report;
            // Some 70 MB of pictures that do not compress: seconds of rewriting.
            for (int n = 0; n < 240; ++n) {
                PictureItem picture;
                picture.rect = QRectF(0, 0, 700, 700);
                picture.image = QImage(520, 520, QImage::Format_RGB32);
                const QByteArray pixels = noise(picture.image.sizeInBytes(), quint64(n));
                std::memcpy(picture.image.bits(), pixels.constData(), size_t(pixels.size()));
                PreparedPage page;
                page.items.emplace_back(std::move(picture));
                report.pages.push_back(std::move(page));
            }
            testsupport::TempDir out;
            ExportOptions options;
            options.fileName = out.file(QStringLiteral("pictures.pdf"));
            options.pdf.userPassword = QStringLiteral("secret");
            QString said = QStringLiteral("the file was written whole");
            qint64 late = -1;
            {
                const RunBudget::Scope budget;
                // The drawn file and the rewrite's own are both in the run's folder, and the rewrite
                // has written a megabyte of objects (reading the file and setting up the write,
                // some tenths of a second before the first object, run in one call each).
                const QString folder = RunFolder();
                StopWhen stop([folder] {
                    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("pdf-*")}, QDir::Files);
                    return files.size() >= 2 && std::min(files[0].size(), files[1].size()) > 1024 * 1024;
                });
                try {
                    findOutputFormat(u"pdf")->write(report, options);
                } catch (const ERunStopped& e) {
                    said = e.Message();
                } catch (const Exception& e) {
                    said = QStringLiteral("not a stop: ") + e.Message();
                }
                late = stop.msSince();
            }
            const QString left = leftBehind(out.path());
            finish(late >= 0 && late < kStopWithinMs && said.contains(QStringLiteral("told to stop")) && left.isEmpty(),
                   QStringLiteral("ended %1 ms after the signal: %2; left behind: %3").arg(late).arg(said, left));
        },
        ::testing::ExitedWithCode(0), "");
}

// The rewrite that gives a PDF its outline hears the stop while it builds the outline's objects
// (seconds for a long one, in a loop of the program's own around the library's calls), not only
// once it writes them: stopped as it starts, it ends soon after the signal and leaves no file.
TEST(StopRequest, EndsTheBuildingOfAPdfsOutlineAndLeavesNoFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            PreparedReport report;
            PreparedPage page;
            TextItem t;
            t.rect = QRectF(0, 40, 500, 20);
            t.lines = QStringList{QStringLiteral("A page of many bookmarks")};
            page.items.emplace_back(std::move(t));
            report.pages.push_back(std::move(page));
            for (int n = 0; n < 150'000; ++n) report.outline.push_back(OutlineItem{QStringLiteral("Entry %1").arg(n), 0, double(n % 1000), -1});
            testsupport::TempDir out;
            ExportOptions options;
            options.fileName = out.file(QStringLiteral("outline.pdf"));
            QString said = QStringLiteral("the file was written whole");
            qint64 late = -1;
            {
                // Room for the outline's objects: the stop is what ends the run.
                const RunBudget::Scope budget(RunBudget::Limits{.memory = 4LL << 30});
                // The drawn file is whole and the rewrite's own file is made: the outline is next.
                const QString folder = RunFolder();
                StopWhen stop([folder] { return QDir(folder).entryInfoList({QStringLiteral("pdf-*")}, QDir::Files).size() >= 2; });
                try {
                    findOutputFormat(u"pdf")->write(report, options);
                } catch (const ERunStopped& e) {
                    said = e.Message();
                } catch (const Exception& e) {
                    said = QStringLiteral("not a stop: ") + e.Message();
                }
                late = stop.msSince();
            }
            const QString left = leftBehind(out.path());
            finish(late >= 0 && late < kStopWithinMs && said.contains(QStringLiteral("told to stop")) && left.isEmpty(),
                   QStringLiteral("ended %1 ms after the signal: %2; left behind: %3").arg(late).arg(said, left));
        },
        ::testing::ExitedWithCode(0), "");
}

// An export written where the room runs out (a file system that is full, a file size limit)
// ends at the first write that fails, with an error that names the file and the reason, and
// leaves nothing behind: the writing of the pages after it is not gone through first. The full
// file system is a small tmpfs in a mount namespace of the child's own, where the test may make one.
TEST(StopRequest, AWriteThatFailsEndsAnExportAtOnceNamingTheFile) {
    const struct {
        const char* what;
        bool fullDisk;
        const char* reason;
    } rooms[] = {{"a file size limit", false, "File too large"}, {"a full file system", true, "No space left on device"}};
    // Every format meets the size limit; a full file system fails the same writes, shown for two.
    // The sheets read every page for their columns before they write a row: for them, what was
    // read does not tell where the writing ended.
    const struct {
        const char* format;
        const char* file;
        bool fullDisk;
        bool readsAllFirst;
    } formats[] = {{"docx", "list.docx", true, false}, {"pdf", "list.pdf", true, false},   {"rtf", "list.rtf", false, false},
                   {"xml", "list.xml", false, true},   {"html", "list.html", false, false}, {"text", "list.txt", false, false},
                   {"xlsx", "list.xlsx", false, true},  {"ods", "list.ods", false, true}};
    for (const auto& format : formats)
    for (const auto& c : rooms) {
        if (c.fullDisk && !format.fullDisk) continue;
        SCOPED_TRACE(std::string(format.format) + ", " + c.what);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(
            {
                testsupport::TempDir room;
                std::optional<testsupport::FileSizeLimit> limit;
                if (c.fullDisk) {
                    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                        || ::mount("tmpfs", QFile::encodeName(room.path()).constData(), "tmpfs", 0, "size=128k") != 0)
                        finish(true, QString());   // no mount namespace here: the size limit stands for it
                } else {
                    limit.emplace(128 * 1024);
                }
                // The working files go where the room runs out too.
                QDir(room.path()).mkpath(QStringLiteral("tmp"));
                QDir(room.path()).mkpath(QStringLiteral("out"));
                qputenv("TMPDIR", QFile::encodeName(room.file(QStringLiteral("tmp"))));
                // 2,000 pages of forty lines, kept in memory: some 20 MB of document.
                PreparedReport report;
                report.pages.setMemoryPages(2000);
                for (int n = 1; n <= 2000; ++n) {
                    PreparedPage page;
                    for (int row = 0; row < 40; ++row) {
                        TextItem t;
                        t.rect = QRectF(0, 40 + 20 * row, 500, 20);
                        t.lines = QStringList{QStringLiteral("Page %1, row %2 of a long list").arg(n).arg(row)};
                        page.items.emplace_back(std::move(t));
                    }
                    report.pages.push_back(std::move(page));
                }
                ExportOptions options;
                options.fileName = room.file(QStringLiteral("out/") + QLatin1String(format.file));
                QString said = QStringLiteral("the file was written whole");
                qint64 pagesRead = 0;
                try {
                    RunBudget::Scope budget;   // counts the pages the writer reads
                    try {
                        findOutputFormat(QLatin1String(format.format))->write(report, options);
                    } catch (const Exception& e) {
                        said = e.Message();
                    }
                    pagesRead = budget.budget().pagesRead();
                } catch (const Exception& e) {
                    said = QStringLiteral("the budget ended it: ") + e.Message();
                }
                const QString left = leftBehind(room.file(QStringLiteral("out")));
                // A working file in the temporary folder may be the first to meet the want of room.
                const QString expected = QStringLiteral("Cannot write file \"%1\". %2").arg(options.fileName, QLatin1String(c.reason));
                const QString working = QStringLiteral("Cannot write a temporary file in \"%1\": %2")
                                            .arg(room.file(QStringLiteral("tmp")), QLatin1String(c.reason));
                finish((said == expected || said == working) && left.isEmpty() && (format.readsAllFirst || pagesRead < 2000),
                       QStringLiteral("said: %1; left behind: %2; pages read: %3").arg(said, left).arg(pagesRead));
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST(StopRequest, EndsTheReadingOfALayout) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // A layout that is read whole in the blink of an eye: the stop must be heard inside.
            const QByteArray xml = manyPages(40'000);
            {
                StopWhen stop([] { return true; });
                while (!TerminateSignalReceived()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            try {
                Layout layout;
                layout.loadFromBytes(xml);
                finish(false, QStringLiteral("the layout was read whole"));
            } catch (const ERunStopped& e) {
                finish(e.Message().contains(QStringLiteral("told to stop")), e.Message());
            }
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(StopRequest, EndsTheCompressionOfAPackageAndLeavesNoFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            testsupport::TempDir out;
            const QString target = out.file(QStringLiteral("book.xlsx"));
            {
                ZipPackage zip;
                zip.add(QStringLiteral("a.xml"), "<a/>");
                QIODevice* part = zip.addStream(QStringLiteral("big.bin"));
                part->write(noise(24 * 1024 * 1024));
                // The signal comes once the package is being compressed in the run's folder.
                const QString folder = RunFolder();
                StopWhen stop([folder] { return filesIn(folder, QStringLiteral("package-*")); });
                try {
                    zip.write(target);
                    finish(false, QStringLiteral("the package was written whole"));
                } catch (const ERunStopped&) {
                }
                if (stop.msSince() >= kStopWithinMs) finish(false, QStringLiteral("ended %1 ms after the signal").arg(stop.msSince()));
            }
            const QString left = leftBehind(out.path());
            finish(left.isEmpty(), QStringLiteral("left behind: ") + left);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(StopRequest, EndsLpAndThePrint) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            testsupport::TempDir start;
            // An lp that takes its time: it writes its process id and sleeps.
            const QString lp = start.file(QStringLiteral("lp"));
            start.write(QStringLiteral("lp"), QStringLiteral("#!/bin/sh\necho $$ > '%1.pid'\nexec sleep 60\n").arg(lp).toUtf8());
            QFile::setPermissions(lp, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            DotMatrixPrintSettings settings;
            settings.startPath = start.path();
            settings.lpProgram = lp;
            StopWhen stop([&] { return QFile(lp + QStringLiteral(".pid")).size() > 0; });
            try {
                printDotMatrix(reporttest::stockReport(), settings);
                finish(false, QStringLiteral("the print went on"));
            } catch (const ERunStopped&) {
            }
            const qint64 pid = start.read(QStringLiteral("lp.pid")).trimmed().toLongLong();
            // Ended and reaped: no such process any more.
            const bool ended = pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
            finish(ended && !filesIn(start.path(), QStringLiteral("DPfile*")), QStringLiteral("lp %1 still runs or the file stayed").arg(pid));
        },
        ::testing::ExitedWithCode(0), "");
}

// A layout whose objects would take far more memory than its run may grow by ends with the
// budget's error while it is read, not once the process holds it whole. (One of more elements
// than any report holds is the stored layouts' program test.)
TEST(StopRequest, ALayoutOutOfProportionEndsWithTheBudgetsError) {
    // 80,000 elements (within the bound of elements) that take far more than 8 MB.
    const QByteArray xml = manyPages(40'000);
    {
        RunBudget::Limits limits;
        limits.memory = 8LL * 1024 * 1024;
        const RunBudget::Scope budget(limits);
        Layout layout;
        try {
            layout.loadFromBytes(xml);
            ADD_FAILURE() << "the layout was read whole";
        } catch (const ERunBudget& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("memory"))) << e.what();
        }
    }
}

// The working folders of runs no longer alive, and their files beside an output, go when the next
// run clears them; those of live runs stay.
TEST(StopRequest, WorkingFilesOfEndedRunsAreCleared) {
    testsupport::TempDir tmp, out;
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    // A process that has ended (and been reaped): its id names no process now.
    QProcess gone;
    gone.start(QStringLiteral("true"));
    ASSERT_TRUE(gone.waitForFinished());
    const qint64 deadPid = gone.processId() > 0 ? gone.processId() : 999999;
    QFile stat(QStringLiteral("/proc/self/stat"));
    ASSERT_TRUE(stat.open(QIODevice::ReadOnly));
    const QByteArray self = stat.readAll();
    const QByteArray start = self.mid(self.lastIndexOf(')') + 2).split(' ').value(19);
    const QString live = QStringLiteral("%1-%2").arg(::getpid()).arg(QString::fromLatin1(start));
    const QString dead = QStringLiteral("%1-%2").arg(deadPid).arg(QString::fromLatin1(start));
    // This process's id with another start time: an earlier process that had the same id.
    const QString reused = QStringLiteral("%1-1").arg(::getpid());
    for (const QString& run : {live, dead, reused}) {
        QDir(tmp.path()).mkpath(QStringLiteral("rivlet-run-") + run + QStringLiteral("/sub"));
        tmp.write(QStringLiteral("rivlet-run-") + run + QStringLiteral("/sub/part"), "x");
        out.write(QStringLiteral(".rivlet-run-") + run + QStringLiteral("-Ab12Cd"), "x");
    }
    out.write(QStringLiteral("report.docx"), "kept");
    ClearFilesOfEndedRuns(out.path());
    if (oldTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTmp);
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("rivlet-run-") + live});
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{QStringLiteral(".rivlet-run-") + live + QStringLiteral("-Ab12Cd"), QStringLiteral("report.docx")}));
}

