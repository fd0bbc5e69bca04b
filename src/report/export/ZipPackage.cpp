// Zip packages through libzip: entries spooled to temporary files, zipped straight into the file.
#include "ZipPackage.h"
#include "AtomicSave.h"
#include "RtlExceptions.h"
#include "ZipLibrary.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace rpt {

namespace {

QString zipProblem(const char* what, zip_error_t* error) {
    const QString text = QStringLiteral("Cannot build the zip package (%1): %2")
                             .arg(QLatin1String(what), QString::fromUtf8(zipLibrary().error_strerror(error)));
    zipLibrary().error_fini(error);
    return text;
}

}  // namespace

ZipPackage::ZipPackage() = default;
ZipPackage::~ZipPackage() = default;

QTemporaryFile* ZipPackage::newFile() {
    auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/rivlet-zip-XXXXXX"));
    if (!file->open()) throw EInOutError(QStringLiteral("Cannot create a temporary file: %1").arg(file->errorString()));
    files_.push_back(std::move(file));
    return files_.back().get();
}

void ZipPackage::add(const QString& name, const QByteArray& bytes, bool stored) {
    if (!spool_) spool_ = newFile();
    const qint64 at = spool_->size();
    if (!spool_->seek(at) || !WriteAll(*spool_, bytes))
        throw EInOutError(QStringLiteral("Cannot write a temporary file: %1").arg(spool_->errorString()));
    entries_.push_back({name, spool_, at, bytes.size(), stored});
}

QIODevice* ZipPackage::addStream(const QString& name, bool stored) {
    QTemporaryFile* file = newFile();
    entries_.push_back({name, file, 0, -1, stored});
    return file;
}

void ZipPackage::write(const QString& target) {
    for (const auto& f : files_)
        if (!FlushAll(*f)) throw EInOutError(QStringLiteral("Cannot write a temporary file: %1").arg(f->errorString()));
    const ZipLibrary& zip = zipLibrary();
    zip_error_t error;
    zip.error_init(&error);
    // A temporary name beside the target, renamed over it when whole.
    QTemporaryFile out(QFileInfo(target).absolutePath() + QStringLiteral("/.zip-XXXXXX"));
    if (!out.open())
        throw EFOpenError(QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(target), out.errorString()));
    out.close();
    int errorCode = 0;
    zip_t* archive = zip.open(QFile::encodeName(out.fileName()).constData(), ZIP_CREATE | ZIP_TRUNCATE, &errorCode);
    if (!archive) {
        zip.error_init_with_code(&error, errorCode);
        throw EFOpenError(zipProblem("open", &error));
    }
    auto failed = [&](const char* what) {
        zip.error_set(&error, zip.error_code_zip(zip.get_error(archive)), zip.error_code_system(zip.get_error(archive)));
        zip.discard(archive);
        throw EInOutError(zipProblem(what, &error));
    };
    for (const Entry& e : entries_) {
        const qint64 length = e.length < 0 ? e.file->size() - e.offset : e.length;
        zip_source_t* data = length == 0 ? zip.source_buffer(archive, nullptr, 0, 0)
                                         : zip.source_file(archive, QFile::encodeName(e.file->fileName()).constData(),
                                                           zip_uint64_t(e.offset), zip_int64_t(length));
        const QByteArray name = e.name.toUtf8();
        const zip_int64_t index = data ? zip.file_add(archive, name.constData(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
        if (index < 0) {
            if (data) zip.source_free(data);
            failed("add");
        }
        zip.set_file_compression(archive, zip_uint64_t(index), e.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    if (zip.close(archive) < 0) failed("close");
    zip.error_fini(&error);
    QFile::setPermissions(out.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        throw EInOutError(QStringLiteral("Cannot write file \"%1\"").arg(QDir::toNativeSeparators(target)));
    out.setAutoRemove(false);
}

}  // namespace rpt
