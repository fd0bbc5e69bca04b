// PDF output over QPdfWriter and qpdf.
#include "RunFolder.h"
#include "PdfOutput.h"
#include "AtomicSave.h"
#include "PageRenderer.h"
#include "PdfRewrite.h"
#include "RtlExceptions.h"
#include "budget/RunBudget.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryFile>
#include <exception>
#include <functional>

namespace rpt {

namespace {

QString randomOwnerPassword() {
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toHex());
}

// The writer's PDF version and the header it starts a file with.
constexpr QPagedPaintDevice::PdfVersion kWriterVersion = QPagedPaintDevice::PdfVersion_1_6;
constexpr char kWriterHeader[] = "%PDF-1.6";
constexpr qint64 kHeaderLength = sizeof(kWriterHeader) - 1;

// What an entry of the outline takes while the rewrite builds and writes the document: its item
// and destination as objects of the document, with the writer's tables for them (measured
// about 1 kB; a long title takes more).
constexpr qint64 kOutlineEntryBytes = 2048;

// Versions the writer's files meet as they are: declaring one takes only the header.
bool declaredInHeader(const QString& version) {
    return version == QLatin1String("1.6") || version == QLatin1String("1.7");
}

// Passes the writer's bytes on to a device and keeps the first write that failed: the PDF
// writer itself goes on drawing after one, so the pages drawn after it are asked whether to stop.
// Given a version, the one in the file's header is replaced by it (of the same length, so the
// cross-reference offsets stay right); a file that does not start with the writer's header is
// then refused rather than passed on with the wrong version.
class HeaderVersionDevice : public QIODevice {
public:
    HeaderVersionDevice(QIODevice& target, const QString& version)
        : target_(target), header_(version.isEmpty() ? QByteArray() : QByteArrayLiteral("%PDF-") + version.toLatin1()) {
        Q_ASSERT(header_.isEmpty() || header_.size() == kHeaderLength);
        open(QIODevice::WriteOnly);
    }
    bool isSequential() const override { return true; }
    // Whether the whole header went through and every write reached the target.
    bool ok() const { return !failed_ && (header_.isEmpty() || written_ >= kHeaderLength); }
    bool failed() const { return failed_; }
    // The bytes passed on so far: the file's length, and where the next write lands.
    qint64 length() const { return written_; }
    // The file's first bytes (where the writer puts its document information) and its last ones
    // (its trailer), as the writer wrote them.
    const QByteArray& head() const { return head_; }
    const QByteArray& tail() const { return tail_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override {
        if (failed_) return -1;
        qint64 sent = 0;
        if (!header_.isEmpty() && written_ < kHeaderLength) {
            QByteArray head(data, qMin(length, kHeaderLength - written_));
            for (qsizetype i = 0; i < head.size(); ++i) {
                if (head[i] != kWriterHeader[written_ + i]) return fail(QStringLiteral("The PDF writer began the file with an unknown header"));
                head[i] = header_[written_ + i];
            }
            if (!WriteAll(target_, head)) return fail(target_.errorString());
            sent = head.size();
        }
        if (sent < length && !WriteAll(target_, data + sent, length - sent)) return fail(target_.errorString());
        written_ += length;
        if (head_.size() < kHeadKept) head_.append(data, qMin(length, kHeadKept - head_.size()));
        const qint64 last = qMin(length, qint64(kTailKept));
        tail_.append(data + length - last, last);
        if (tail_.size() > kTailKept) tail_.remove(0, tail_.size() - kTailKept);
        return length;
    }

private:
    qint64 fail(const QString& why) {
        failed_ = true;
        setErrorString(why);
        return -1;
    }
    static constexpr qsizetype kHeadKept = 64 * 1024, kTailKept = 1024;
    QIODevice& target_;
    QByteArray header_;
    QByteArray head_, tail_;
    qint64 written_ = 0;
    bool failed_ = false;
};

// A PDF string of any text: UTF-16 (big-endian, with its byte order mark) in hex.
QByteArray pdfTextString(const QString& text) {
    QByteArray utf16("\xFE\xFF", 2);
    for (const QChar ch : text) utf16.append(char(ch.unicode() >> 8)).append(char(ch.unicode() & 0xFF));
    return '<' + utf16.toHex().toUpper() + '>';
}

// The writer fills the document information with the title, the creator and the producer
// only: the author is added by an update appended to the file as PDF allows (a new version of
// the information object, a cross-reference section for it and a trailer pointing back to the
// writer's), which leaves every byte the writer wrote where it is. Left out when the writer's
// file does not read as expected (its information object among its first bytes, a plain
// trailer and cross-reference table at its end).
bool appendAuthor(HeaderVersionDevice& out, const QString& author) {
    static const QRegularExpression trailer(QStringLiteral(
        "trailer\\s*<<(.*)>>\\s*startxref\\s+(\\d+)\\s*%%EOF\\s*$"), QRegularExpression::DotMatchesEverythingOption);
    const QString tail = QString::fromLatin1(out.tail());
    const QRegularExpressionMatch t = trailer.match(tail);
    if (!t.hasMatch()) return false;
    const QString dictionary = t.captured(1);
    const auto entry = [&dictionary](const char* pattern) {
        return QRegularExpression(QString::fromLatin1(pattern)).match(dictionary).captured(1);
    };
    const QString size = entry("/Size\\s+(\\d+)"), info = entry("/Info\\s+(\\d+)\\s+0\\s+R"), root = entry("/Root\\s+(\\d+)\\s+0\\s+R");
    if (size.isEmpty() || info.isEmpty() || root.isEmpty()) return false;
    // The writer's information object: "<<" and its entries up to the ">>" before "endobj".
    const QByteArray head = out.head();
    const QByteArray opening = '\n' + info.toLatin1() + " 0 obj\n";
    const qsizetype at = head.indexOf(opening);
    const qsizetype open = at < 0 ? -1 : head.indexOf("<<", at + opening.size());
    const qsizetype end = open < 0 ? -1 : head.indexOf("endobj", open);
    const qsizetype close = end < 0 ? -1 : head.lastIndexOf(">>", end);
    if (close <= open) return false;
    const QByteArray entries = head.mid(open + 2, close - open - 2);
    if (entries.contains("/Author")) return false;
    const qint64 object = out.length() + 1;
    const QByteArray update = '\n' + info.toLatin1() + " 0 obj\n<<\n/Author " + pdfTextString(author) + entries + ">>\nendobj\n";
    const qint64 xref = object + update.size() - 1;
    const QByteArray section = "xref\n" + info.toLatin1() + " 1\n" + QByteArray::number(object).rightJustified(10, '0') +
                               " 00000 n \ntrailer\n<<\n/Size " + size.toLatin1() + "\n/Info " + info.toLatin1() + " 0 R\n/Root " +
                               root.toLatin1() + " 0 R\n/Prev " + t.captured(2).toLatin1() + "\n>>\nstartxref\n" +
                               QByteArray::number(xref) + "\n%%EOF\n";
    return out.write(update + section) == update.size() + section.size();
}

// Draws the report through `out`; a write that fails ends the drawing after its page with the
// error `cannotWrite` makes of the reason.
void drawPdf(const PreparedReport& report, HeaderVersionDevice& out, const PdfOptions& options,
             const std::function<EInOutError(const QString&)>& cannotWrite) {
    QPdfWriter writer(&out);
    writer.setResolution(600);
    writer.setCreator(QStringLiteral("Rivlet"));
    writer.setTitle(options.title.isEmpty() ? report.title : options.title);
    writer.setPdfVersion(kWriterVersion);
    const auto stopAtAFailedWrite = [&] {
        if (out.failed()) throw cannotWrite(out.errorString());
    };
    if (!renderReport(writer, report, 1, 0, stopAtAFailedWrite, Output::Export))
        throw EInOutError(QStringLiteral("The report has no pages to write"));
    const QString author = options.author.isEmpty() ? report.author : options.author;
    if (!author.isEmpty() && out.ok()) appendAuthor(out, author);
    if (!out.ok()) throw cannotWrite(out.errorString());
}

}  // namespace

void writePdf(const PreparedReport& report, const QString& fileName, const PdfOptions& options) {
    const QString target = QFileInfo(fileName).absoluteFilePath();
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw EFOpenError(QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(target), out.errorString()));
    const auto cannotWrite = [&target](const QString& why) {
        return EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(QDir::toNativeSeparators(target), why));
    };
    if (options.userPassword.isEmpty() && report.outline.empty() && (options.version.isEmpty() || declaredInHeader(options.version))) {
        // The writer's file goes straight to the target, with the version asked in its header.
        // The rewrite below is kept for what needs it: it holds every object of the file in
        // memory at once, which grows with the number of pages.
        HeaderVersionDevice watched(out, options.version);
        drawPdf(report, watched, options, cannotWrite);
        if (!CommitSaveFile(out)) throw cannotWrite(out.errorString());
        return;
    }
    // Draw into a temporary file first; qpdf then writes the final file, copied through the save file.
    QTemporaryFile raw(RunFolder() + QStringLiteral("/pdf-XXXXXX.pdf"));
    if (!raw.open()) throw EInOutError(QStringLiteral("Cannot create a temporary file. %1").arg(raw.errorString()));
    const auto cannotWriteWorkingFile = [](const QString& why) {
        return EInOutError(QStringLiteral("Cannot write a temporary file in \"%1\": %2").arg(QDir::toNativeSeparators(QDir::tempPath()), why));
    };
    HeaderVersionDevice watched(raw, QString());
    drawPdf(report, watched, options, cannotWriteWorkingFile);
    if (!FlushAll(raw) || raw.error() != QFileDevice::NoError) throw cannotWriteWorkingFile(raw.errorString());
    QTemporaryFile done(RunFolder() + QStringLiteral("/pdf-XXXXXX.pdf"));
    if (!done.open()) throw EInOutError(QStringLiteral("Cannot create a temporary file. %1").arg(done.errorString()));
    try {
        PdfRewriteOptions pass;
        pass.userPassword = options.userPassword.toStdString();
        if (!options.userPassword.isEmpty()) pass.ownerPassword = randomOwnerPassword().toStdString();
        pass.version = options.version.toStdString();
        pass.poll = [] { RunBudget::poll(); };   // a stop or Cancel ends the rewrite of a long document
        // The report's outline as the document's, each entry at its height on its page (points
        // from the page's bottom edge, as PDF measures). Its entries become objects of the
        // document that the rewrite holds in memory until it has written them: they are
        // announced to the run's budget before any is made.
        pass.outline.reserve(report.outline.size());
        qint64 titles = 0;
        for (const OutlineItem& item : report.outline) {
            RunBudget::poll();
            const double pageHeight = item.page >= 0 && size_t(item.page) < report.pages.size() ? report.pages.sizePixels(size_t(item.page)).height() : 0;
            pass.outline.push_back(PdfOutlineEntry{item.text.toStdString(), item.page, qMax(0.0, (pageHeight - item.y) * 0.75), item.parent});
            titles += qint64(pass.outline.back().title.size());
        }
        if (!pass.outline.empty())
            RunBudget::allocate(qint64(pass.outline.size()) * kOutlineEntryBytes + 2 * titles,
                                QStringLiteral("The PDF's outline of %1 entries").arg(pass.outline.size()));
        rewritePdf(QFile::encodeName(raw.fileName()).toStdString(), QFile::encodeName(done.fileName()).toStdString(), pass);
    } catch (const ERunBudget&) {
        throw;
    } catch (const std::exception& e) {
        throw cannotWrite(QString::fromUtf8(e.what()));
    }
    // Copied a block at a time: the file can be far larger than what is worth holding in memory.
    done.seek(0);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        RunBudget::poll();
        const qint64 n = done.read(block.data(), block.size());
        if (n < 0) throw cannotWrite(done.errorString());
        if (n == 0) break;
        if (!WriteAll(out, block.constData(), n)) throw cannotWrite(out.errorString());
    }
    if (!CommitSaveFile(out)) throw cannotWrite(out.errorString());
}

}  // namespace rpt
