// The qpdf pass of PDF output, through qpdf's C interface: libqpdf is loaded at the first PDF
// that needs the pass (see LoadedLibrary.h), so plain PDF output never loads it.
#include "PdfRewrite.h"
#include "LoadedLibrary.h"
#include <qpdf/qpdf-c.h>
#include <exception>
#include <memory>
#include <stdexcept>

namespace rpt {

namespace {

struct QpdfLibrary {
    decltype(&qpdf_init) init = nullptr;
    decltype(&qpdf_cleanup) cleanup = nullptr;
    decltype(&qpdf_silence_errors) silence_errors = nullptr;
    decltype(&qpdf_set_suppress_warnings) set_suppress_warnings = nullptr;
    decltype(&qpdf_has_error) has_error = nullptr;
    decltype(&qpdf_get_error) get_error = nullptr;
    decltype(&qpdf_get_error_full_text) get_error_full_text = nullptr;
    decltype(&qpdf_more_warnings) more_warnings = nullptr;
    decltype(&qpdf_next_warning) next_warning = nullptr;
    decltype(&qpdf_read) read = nullptr;
    decltype(&qpdf_init_write) init_write = nullptr;
    decltype(&qpdf_set_stream_data_mode) set_stream_data_mode = nullptr;
    decltype(&qpdf_set_r6_encryption_parameters2) set_r6_encryption_parameters2 = nullptr;
    decltype(&qpdf_force_pdf_version) force_pdf_version = nullptr;
    decltype(&qpdf_set_minimum_pdf_version) set_minimum_pdf_version = nullptr;
    decltype(&qpdf_register_progress_reporter) register_progress_reporter = nullptr;
    decltype(&qpdf_write) write = nullptr;
};

const QpdfLibrary& qpdfLibrary() {
    return LoadedLibrary::table<QpdfLibrary>(RIVLET_LIBQPDF, [](const LoadedLibrary& lib, QpdfLibrary& t) {
        lib.bind(t.init, "qpdf_init");
        lib.bind(t.cleanup, "qpdf_cleanup");
        lib.bind(t.silence_errors, "qpdf_silence_errors");
        lib.bind(t.set_suppress_warnings, "qpdf_set_suppress_warnings");
        lib.bind(t.has_error, "qpdf_has_error");
        lib.bind(t.get_error, "qpdf_get_error");
        lib.bind(t.get_error_full_text, "qpdf_get_error_full_text");
        lib.bind(t.more_warnings, "qpdf_more_warnings");
        lib.bind(t.next_warning, "qpdf_next_warning");
        lib.bind(t.read, "qpdf_read");
        lib.bind(t.init_write, "qpdf_init_write");
        lib.bind(t.set_stream_data_mode, "qpdf_set_stream_data_mode");
        lib.bind(t.set_r6_encryption_parameters2, "qpdf_set_r6_encryption_parameters2");
        lib.bind(t.force_pdf_version, "qpdf_force_pdf_version");
        lib.bind(t.set_minimum_pdf_version, "qpdf_set_minimum_pdf_version");
        lib.bind(t.register_progress_reporter, "qpdf_register_progress_reporter");
        lib.bind(t.write, "qpdf_write");
    });
}

// The writer's progress (a report for each hundredth of its objects) asks the caller's poll. What
// the poll raises is kept, and the write is ended by an error that qpdf's interface catches: no
// exception of ours passes through the library.
struct PollDuringWrite {
    const std::function<void()>* poll;
    std::exception_ptr raised;
    static void report(int, void* data) {
        auto* self = static_cast<PollDuringWrite*>(data);
        if (self->raised) throw std::runtime_error("the write was ended");
        try {
            (*self->poll)();
        } catch (...) {
            self->raised = std::current_exception();
            throw std::runtime_error("the write was ended");
        }
    }
};

}  // namespace

void rewritePdf(const std::string& inFile, const std::string& outFile, const PdfRewriteOptions& options) {
    const QpdfLibrary& q = qpdfLibrary();
    // The writer keeps the file name and the passwords until the write: every string handed to it
    // lives in the caller's options or in these parameters for the whole call.
    const auto release = [&q](qpdf_data d) { q.cleanup(&d); };
    const std::unique_ptr<std::remove_pointer_t<qpdf_data>, decltype(release)> pdf(q.init(), release);
    qpdf_data d = pdf.get();
    q.silence_errors(d);   // errors are raised below with qpdf's own text, never printed
    q.set_suppress_warnings(d, QPDF_TRUE);   // so are warnings of the read
    // qpdf's error of the last step, as the exception its C++ interface raises.
    const auto check = [&q, d] {
        if (q.has_error(d)) throw std::runtime_error(q.get_error_full_text(d, q.get_error(d)));
    };
    q.read(d, inFile.c_str(), nullptr);
    check();
    // The input is a file the program has just drawn: one that qpdf can read only by repairing it
    // (cut short on a full disk) is refused, not written out with what could be recovered.
    if (q.more_warnings(d))
        throw std::runtime_error(std::string("The drawn PDF is damaged: ") +
                                 q.get_error_full_text(d, q.next_warning(d)));
    q.init_write(d, outFile.c_str());
    check();
    q.set_stream_data_mode(d, qpdf_s_compress);
    if (!options.userPassword.empty()) {
        q.set_r6_encryption_parameters2(d, options.userPassword.c_str(), options.ownerPassword.c_str(),
                                        QPDF_TRUE,   // accessibility
                                        QPDF_TRUE,   // copy (extract)
                                        QPDF_TRUE,   // assemble
                                        QPDF_TRUE,   // annotate and fill forms
                                        QPDF_TRUE,   // fill forms
                                        QPDF_TRUE,   // modify other
                                        qpdf_r3p_full, QPDF_TRUE);
    }
    // AES-256 needs 1.7 at least (qpdf adds the extension level it requires).
    const std::string version = options.version.empty() ? std::string("1.7") : options.version;
    if (options.userPassword.empty() && !options.version.empty())
        q.force_pdf_version(d, version.c_str());
    else
        q.set_minimum_pdf_version(d, version.c_str());
    check();
    PollDuringWrite polling{&options.poll, nullptr};
    if (options.poll) q.register_progress_reporter(d, &PollDuringWrite::report, &polling);
    q.write(d);
    if (polling.raised) {
        if (q.has_error(d)) q.get_error(d);   // the error that ended the write is taken, not left to be warned about
        std::rethrow_exception(polling.raised);
    }
    check();
}

}  // namespace rpt
