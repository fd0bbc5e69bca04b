// Zip packages through libzip, assembled in a memory buffer.
#include "ZipPackage.h"
#include "RtlExceptions.h"
#include "ZipLibrary.h"
#include <cstdio>

namespace rpt {

namespace {

[[noreturn]] void fail(const char* what, zip_error_t* error) {
    const QString text = QStringLiteral("Cannot build the zip package (%1): %2")
                             .arg(QLatin1String(what), QString::fromUtf8(zipLibrary().error_strerror(error)));
    zipLibrary().error_fini(error);
    throw EInOutError(text);
}

}  // namespace

void ZipPackage::add(const QString& name, QByteArray bytes, bool stored) {
    entries_.push_back({name, std::move(bytes), stored});
}

QByteArray ZipPackage::bytes() const {
    const ZipLibrary& zip = zipLibrary();
    zip_error_t error;
    zip.error_init(&error);
    zip_source_t* buffer = zip.source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) fail("buffer", &error);
    zip.source_keep(buffer);   // the archive's close must leave the buffer for us to read
    zip_t* archive = zip.open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) {
        zip.source_free(buffer);
        fail("open", &error);
    }
    for (const Entry& e : entries_) {
        zip_source_t* data = zip.source_buffer(archive, e.bytes.constData(), zip_uint64_t(e.bytes.size()), 0);
        const QByteArray name = e.name.toUtf8();
        const zip_int64_t index = data ? zip.file_add(archive, name.constData(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
        if (index < 0) {
            if (data) zip.source_free(data);
            zip.error_set(&error, zip.error_code_zip(zip.get_error(archive)), zip.error_code_system(zip.get_error(archive)));
            zip.discard(archive);
            zip.source_free(buffer);
            fail("add", &error);
        }
        zip.set_file_compression(archive, zip_uint64_t(index), e.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    if (zip.close(archive) < 0) {
        zip.error_set(&error, zip.error_code_zip(zip.get_error(archive)), zip.error_code_system(zip.get_error(archive)));
        zip.discard(archive);
        zip.source_free(buffer);
        fail("close", &error);
    }
    QByteArray out;
    zip_stat_t st;
    if (zip.source_stat(buffer, &st) < 0 || zip.source_open(buffer) < 0) {
        zip.source_free(buffer);
        throw EInOutError(QStringLiteral("Cannot build the zip package (read)"));
    }
    out.resize(qsizetype(st.size));
    const zip_int64_t got = zip.source_read(buffer, out.data(), st.size);
    zip.source_close(buffer);
    zip.source_free(buffer);
    if (got != zip_int64_t(st.size)) throw EInOutError(QStringLiteral("Cannot build the zip package (read)"));
    zip.error_fini(&error);
    return out;
}

}  // namespace rpt
