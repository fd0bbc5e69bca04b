// Zip packages through libzip: entries spooled to temporary files, zipped straight into the file.
#include "ZipPackage.h"
#include "AtomicSave.h"
#include "ExportOptions.h"
#include "RtlExceptions.h"
#include "RunFolder.h"
#include "ZipLibrary.h"
#include "budget/RunBudget.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

namespace rpt {

namespace {

QString zipProblem(const char* what, zip_error_t* error) {
    const QString text = QStringLiteral("Cannot build the zip package (%1): %2")
                             .arg(QLatin1String(what), QString::fromUtf8(zipLibrary().error_strerror(error)));
    zipLibrary().error_fini(error);
    return text;
}

}  // namespace

ZipPackage::ZipPackage(const QString& target) : target_(target) {}
ZipPackage::~ZipPackage() = default;

EInOutError ZipPackage::writeFailed(const QString& reason) const {
    if (target_.isEmpty()) return temporaryWriteFailure(reason);
    return EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(QDir::toNativeSeparators(target_), reason));
}

QTemporaryFile* ZipPackage::newFile() {
    auto file = std::make_unique<QTemporaryFile>(RunFolder() + QStringLiteral("/zip-part-XXXXXX"));
    if (!file->open()) throw EInOutError(QStringLiteral("Cannot create a temporary file: %1").arg(file->errorString()));
    files_.push_back(std::move(file));
    return files_.back().get();
}

void ZipPackage::add(const QString& name, const QByteArray& bytes, bool stored) {
    if (!spool_) spool_ = newFile();
    const qint64 at = spool_->size();
    if (!spool_->seek(at) || !WriteAll(*spool_, bytes)) throw writeFailed(spool_->errorString());
    entries_.push_back({name, spool_, at, bytes.size(), stored});
}

QIODevice* ZipPackage::addStream(const QString& name, bool stored) {
    QTemporaryFile* file = newFile();
    entries_.push_back({name, file, 0, -1, stored});
    return file;
}

namespace {

// Asked by libzip while it compresses the package: the run's budget is consulted, and what it
// raises waits here until the package is given up.
struct CompressionConsult {
    std::exception_ptr raised;
    static int ask(zip_t*, void* self) {
        auto* c = static_cast<CompressionConsult*>(self);
        try {
            RunBudget::consult();
            RunBudget::throwIfStopRequested();
            return 0;
        } catch (...) {
            c->raised = std::current_exception();
            return 1;
        }
    }
};

// Moves the whole package over target: a rename, or across file systems a copy into a working
// file beside the target (named after the run, see RunFileTemplate) renamed over it when whole.
void moveOver(const QString& package, const QString& target) {
    const QByteArray to = QFile::encodeName(target);
    if (::rename(QFile::encodeName(package).constData(), to.constData()) == 0) return;
    const QString failed = QStringLiteral("Cannot write file \"%1\"").arg(QDir::toNativeSeparators(target));
    const auto why = [] { return QStringLiteral(". ") + QString::fromLocal8Bit(std::strerror(errno)); };
    if (errno != EXDEV) throw EInOutError(failed + why());
    QFile in(package);
    QTemporaryFile out(RunFileTemplate(QFileInfo(target).absolutePath()));
    if (!in.open(QIODevice::ReadOnly) || !out.open())
        throw EFOpenError(QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(target), out.errorString()));
    QByteArray chunk;
    while (!(chunk = in.read(1024 * 1024)).isEmpty()) {
        RunBudget::consult();
        RunBudget::throwIfStopRequested();
        if (!WriteAll(out, chunk)) throw EInOutError(failed + QStringLiteral(". ") + out.errorString());
    }
    if (in.error() != QFileDevice::NoError || !FlushAll(out)) throw EInOutError(failed + QStringLiteral(". ") + out.errorString());
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (::rename(QFile::encodeName(out.fileName()).constData(), to.constData()) != 0) throw EInOutError(failed + why());
    out.setAutoRemove(false);
}

}  // namespace

void ZipPackage::write(const QString& target) {
    target_ = target;
    for (const auto& f : files_)
        if (!FlushAll(*f)) throw writeFailed(f->errorString());
    const ZipLibrary& zip = zipLibrary();
    zip_error_t error;
    zip.error_init(&error);
    // The package is made in the run's folder and moved over the target when whole: a run that
    // fails or is stopped leaves nothing under the target's name, and one that is killed leaves
    // its working files where the next run clears them.
    ClearFilesOfEndedRuns(QFileInfo(target).absolutePath());
    QTemporaryFile out(RunFolder() + QStringLiteral("/package-XXXXXX"));
    if (!out.open())
        throw EFOpenError(QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(target), out.errorString()));
    out.close();
    int errorCode = 0;
    zip_t* archive = zip.open(QFile::encodeName(out.fileName()).constData(), ZIP_CREATE | ZIP_TRUNCATE, &errorCode);
    if (!archive) {
        zip.error_init_with_code(&error, errorCode);
        throw EFOpenError(zipProblem("open", &error));
    }
    CompressionConsult consult;
    auto failed = [&](const char* what) {
        zip.error_set(&error, zip.error_code_zip(zip.get_error(archive)), zip.error_code_system(zip.get_error(archive)));
        zip.discard(archive);
        if (consult.raised) {
            zip.error_fini(&error);
            std::rethrow_exception(consult.raised);
        }
        throw writeFailed(zipProblem(what, &error));
    };
    // Compressing a large package takes seconds: the budget is consulted as it goes.
    zip.register_cancel_callback_with_state(archive, &CompressionConsult::ask, nullptr, &consult);
    for (const Entry& e : entries_) {
        RunBudget::consult();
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
    RunBudget::throwIfStopRequested();
    QFile::setPermissions(out.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    moveOver(out.fileName(), target);   // a package copied across file systems goes with out
}

}  // namespace rpt
