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
    decltype(&qpdf_get_root) get_root = nullptr;
    decltype(&qpdf_get_num_pages) get_num_pages = nullptr;
    decltype(&qpdf_get_page_n) get_page_n = nullptr;
    decltype(&qpdf_make_indirect_object) make_indirect_object = nullptr;
    decltype(&qpdf_oh_new_dictionary) new_dictionary = nullptr;
    decltype(&qpdf_oh_new_array) new_array = nullptr;
    decltype(&qpdf_oh_new_name) new_name = nullptr;
    decltype(&qpdf_oh_new_unicode_string) new_unicode_string = nullptr;
    decltype(&qpdf_oh_new_integer) new_integer = nullptr;
    decltype(&qpdf_oh_new_real_from_double) new_real_from_double = nullptr;
    decltype(&qpdf_oh_new_null) new_null = nullptr;
    decltype(&qpdf_oh_append_item) append_item = nullptr;
    decltype(&qpdf_oh_replace_key) replace_key = nullptr;
    decltype(&qpdf_oh_release) release = nullptr;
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
        lib.bind(t.get_root, "qpdf_get_root");
        lib.bind(t.get_num_pages, "qpdf_get_num_pages");
        lib.bind(t.get_page_n, "qpdf_get_page_n");
        lib.bind(t.make_indirect_object, "qpdf_make_indirect_object");
        lib.bind(t.new_dictionary, "qpdf_oh_new_dictionary");
        lib.bind(t.new_array, "qpdf_oh_new_array");
        lib.bind(t.new_name, "qpdf_oh_new_name");
        lib.bind(t.new_unicode_string, "qpdf_oh_new_unicode_string");
        lib.bind(t.new_integer, "qpdf_oh_new_integer");
        lib.bind(t.new_real_from_double, "qpdf_oh_new_real_from_double");
        lib.bind(t.new_null, "qpdf_oh_new_null");
        lib.bind(t.append_item, "qpdf_oh_append_item");
        lib.bind(t.replace_key, "qpdf_oh_replace_key");
        lib.bind(t.release, "qpdf_oh_release");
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

// The document's outline: an /Outlines dictionary in the catalogue over one item per entry, each
// with its title, its place among its siblings and a destination at its page and height. Entries
// whose page the document does not have are left out with those under them. poll is asked every
// kPollEvery entries (a document of a million entries takes seconds to build), and what it raises
// leaves here: this loop is the program's own, no frame of the library lies between.
//
// Every handle the C interface gives out stays in its table until it is released or the document
// is freed: the values put into a dictionary or an array are released at once, and an entry's item
// holds a handle only from its parent's turn (where it is made) to its own, so a long outline keeps
// about one handle for each entry waiting for its turn rather than some ten for every entry.
void addOutline(const QpdfLibrary& q, qpdf_data d, const std::vector<PdfOutlineEntry>& entries, const std::function<void()>& poll) {
    constexpr size_t kPollEvery = 256;
    const int pages = q.get_num_pages(d);
    const size_t n = entries.size();
    std::vector<std::vector<size_t>> children(n + 1);   // children[n]: the top level
    std::vector<bool> kept(n, false);
    for (size_t i = 0; i < n; ++i) {
        if (poll && i % kPollEvery == 0) poll();
        const PdfOutlineEntry& e = entries[i];
        const bool parentKept = e.parent < 0 || (size_t(e.parent) < i && kept[size_t(e.parent)]);
        kept[i] = parentKept && e.page >= 0 && e.page < pages;
        if (kept[i]) children[e.parent < 0 ? n : size_t(e.parent)].push_back(i);
    }
    if (children[n].empty()) return;
    // Every entry is shown open: /Count is the number of entries under it at any depth.
    std::vector<long long> count(n + 1, 0);
    for (size_t i = n; i-- > 0;)
        if (kept[i]) count[entries[i].parent < 0 ? n : size_t(entries[i].parent)] += 1 + count[i];
    // value goes into the dictionary or array and its handle is released.
    const auto put = [&](qpdf_oh into, const char* key, qpdf_oh value) {
        q.replace_key(d, into, key, value);
        q.release(d, value);
    };
    const auto append = [&](qpdf_oh array, qpdf_oh value) {
        q.append_item(d, array, value);
        q.release(d, value);
    };
    std::vector<qpdf_oh> items(n + 1, 0);
    const auto itemOf = [&](size_t i) {
        if (!items[i]) {
            const qpdf_oh dictionary = q.new_dictionary(d);
            items[i] = q.make_indirect_object(d, dictionary);
            q.release(d, dictionary);
        }
        return items[i];
    };
    // The item of i (the top level first, then the entries in order: an entry comes after the one
    // it stands under, so its item was made at that one's turn) linked to those under it.
    const auto turn = [&](size_t i) {
        const qpdf_oh item = itemOf(i);
        const std::vector<size_t>& under = children[i];
        if (!under.empty()) {
            q.replace_key(d, item, "/First", itemOf(under.front()));
            q.replace_key(d, item, "/Last", itemOf(under.back()));
            put(item, "/Count", q.new_integer(d, count[i]));
        }
        for (size_t k = 0; k < under.size(); ++k) {
            const qpdf_oh child = itemOf(under[k]);
            q.replace_key(d, child, "/Parent", item);
            if (k > 0) q.replace_key(d, child, "/Prev", itemOf(under[k - 1]));
            if (k + 1 < under.size()) q.replace_key(d, child, "/Next", itemOf(under[k + 1]));
        }
        if (i == n) return;
        const PdfOutlineEntry& e = entries[i];
        put(item, "/Title", q.new_unicode_string(d, e.title.c_str()));
        const qpdf_oh dest = q.new_array(d);
        append(dest, q.get_page_n(d, size_t(e.page)));
        append(dest, q.new_name(d, "/XYZ"));
        append(dest, q.new_integer(d, 0));
        append(dest, q.new_real_from_double(d, e.top, 2));
        append(dest, q.new_null(d));
        put(item, "/Dest", dest);
        q.release(d, item);
        items[i] = 0;
    };
    turn(n);
    put(items[n], "/Type", q.new_name(d, "/Outlines"));
    for (size_t i = 0; i < n; ++i) {
        if (poll && i % kPollEvery == 0) poll();
        if (kept[i]) turn(i);
    }
    const qpdf_oh root = q.get_root(d);
    put(root, "/Outlines", items[n]);
    put(root, "/PageMode", q.new_name(d, "/UseOutlines"));
    q.release(d, root);
}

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
    if (!options.outline.empty()) {
        addOutline(q, d, options.outline, options.poll);
        check();
    }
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
