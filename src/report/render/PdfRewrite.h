// The qpdf pass of PDF output: compresses the streams, sets the version and, when asked, encrypts.
// Kept in a file of its own with a plain-C++ interface; libqpdf is loaded at the first call.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace rpt {

// An entry of the document's outline (bookmarks): its title (UTF-8), the page it opens at
// (0-based) and how far up that page its top lies (points from the page's bottom edge), and the
// entry it stands under (an earlier one; -1: the top level).
struct PdfOutlineEntry {
    std::string title;
    int page = 0;
    double top = 0;
    int parent = -1;
};

struct PdfRewriteOptions {
    std::string userPassword;    // empty: not encrypted
    std::string ownerPassword;   // used only with a user password
    std::string version;         // empty: at least 1.7
    // Called as the outline is built (every few hundred entries) and as the write goes on
    // (about every hundredth of its objects); what it raises ends the rewrite and leaves
    // rewritePdf. Empty: the rewrite is not interrupted.
    std::function<void()> poll;
    // The outline the document gets (none when empty).
    std::vector<PdfOutlineEntry> outline;
};

// Reads the PDF file inFile and writes the rewritten document to outFile (both encoded file
// names). Raises std::exception (qpdf's own errors, or ELibraryLoadError when libqpdf cannot be
// loaded) when reading or writing fails, and what options.poll raised.
void rewritePdf(const std::string& inFile, const std::string& outFile, const PdfRewriteOptions& options);

}  // namespace rpt
