// The qpdf pass of PDF output (built as C++17, see PdfRewrite.h).
#include "PdfRewrite.h"
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

namespace rpt {

void rewritePdf(const std::string& inFile, const std::string& outFile, const PdfRewriteOptions& options) {
    // The writer keeps the file name and the passwords until write(): every string handed to it
    // lives in the caller's options or in these parameters for the whole call.
    QPDF pdf;
    pdf.processFile(inFile.c_str());
    QPDFWriter w(pdf, outFile.c_str());
    w.setStreamDataMode(qpdf_s_compress);
    if (!options.userPassword.empty()) {
        w.setR6EncryptionParameters(options.userPassword.c_str(), options.ownerPassword.c_str(),
                                    true,    // accessibility
                                    true,    // copy (extract)
                                    true,    // assemble
                                    true,    // annotate and fill forms
                                    true,    // fill forms
                                    true,    // modify other
                                    qpdf_r3p_full, true);
    }
    // AES-256 needs 1.7 at least (qpdf adds the extension level it requires).
    if (options.userPassword.empty() && !options.version.empty())
        w.forcePDFVersion(options.version);
    else
        w.setMinimumPDFVersion(options.version.empty() ? std::string("1.7") : options.version);
    w.write();
}

}  // namespace rpt
