// The qpdf pass of PDF output: compresses the streams, sets the version and, when asked, encrypts.
// Kept in a file of its own with a plain-C++ interface: qpdf's headers instantiate vectors of
// incomplete types that clang rejects under C++20, so this one file builds as C++17.
#pragma once
#include <string>

namespace rpt {

struct PdfRewriteOptions {
    std::string userPassword;    // empty: not encrypted
    std::string ownerPassword;   // used only with a user password
    std::string version;         // empty: at least 1.7
};

// Reads the PDF file inFile and writes the rewritten document to outFile (both encoded file
// names). Raises std::exception (qpdf's own errors) when reading or writing fails.
void rewritePdf(const std::string& inFile, const std::string& outFile, const PdfRewriteOptions& options);

}  // namespace rpt
