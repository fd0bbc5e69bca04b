// PDF output over QPdfWriter and qpdf.
#include "PdfOutput.h"
#include "PageRenderer.h"
#include "PdfRewrite.h"
#include "RtlExceptions.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryFile>
#include <exception>

namespace rpt {

namespace {

QString randomOwnerPassword() {
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toHex());
}

void drawPdf(const PreparedReport& report, QIODevice& out, const PdfOptions& options) {
    QPdfWriter writer(&out);
    writer.setResolution(600);
    writer.setCreator(QStringLiteral("Rivlet"));
    writer.setTitle(options.title.isEmpty() ? report.title : options.title);
    writer.setPdfVersion(QPagedPaintDevice::PdfVersion_1_6);
    if (!renderReport(writer, report))
        throw EInOutError(QStringLiteral("The report has no pages to write"));
}

// A version the file can claim by its header alone, without the qpdf pass: the writer's own
// (1.6), and 1.7, where what the writer draws is valid as it stands.
bool headerOnlyVersion(const QString& version) {
    return version == QLatin1String("1.6") || version == QLatin1String("1.7");
}

}  // namespace

void writePdf(const PreparedReport& report, const QString& fileName, const PdfOptions& options) {
    const QString target = QFileInfo(fileName).absoluteFilePath();
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw EFOpenError(QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(target), out.errorString()));
    const bool rewrite = !options.userPassword.isEmpty() || (!options.version.isEmpty() && !headerOnlyVersion(options.version));
    if (!rewrite) {
        drawPdf(report, out, options);
        // The file starts with the writer's "%PDF-1.6"; the version in it is three characters wide
        // either way, so setting it moves no offset of the cross-reference table.
        if (!options.version.isEmpty()) {
            const QByteArray header = "%PDF-" + options.version.toLatin1();
            if (!out.seek(0) || out.write(header) != header.size())
                throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(QDir::toNativeSeparators(target), out.errorString()));
        }
        if (!out.commit())
            throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(QDir::toNativeSeparators(target), out.errorString()));
        return;
    }
    // Draw into memory first; qpdf then writes the final file through the save file.
    QTemporaryFile raw(QDir::tempPath() + QStringLiteral("/rivlet-pdf-XXXXXX.pdf"));
    if (!raw.open()) throw EInOutError(QStringLiteral("Cannot create a temporary file. %1").arg(raw.errorString()));
    drawPdf(report, raw, options);
    raw.flush();
    QTemporaryFile done(QDir::tempPath() + QStringLiteral("/rivlet-pdf-XXXXXX.pdf"));
    if (!done.open()) throw EInOutError(QStringLiteral("Cannot create a temporary file. %1").arg(done.errorString()));
    try {
        PdfRewriteOptions pass;
        pass.userPassword = options.userPassword.toStdString();
        if (!options.userPassword.isEmpty()) pass.ownerPassword = randomOwnerPassword().toStdString();
        pass.version = options.version.toStdString();
        rewritePdf(QFile::encodeName(raw.fileName()).toStdString(), QFile::encodeName(done.fileName()).toStdString(), pass);
    } catch (const std::exception& e) {
        throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2")
                              .arg(QDir::toNativeSeparators(target), QString::fromUtf8(e.what())));
    }
    done.seek(0);
    const QByteArray bytes = done.readAll();
    if (out.write(bytes) != bytes.size() || !out.commit())
        throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(QDir::toNativeSeparators(target), out.errorString()));
}

}  // namespace rpt
