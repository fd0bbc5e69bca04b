// PDF output: the prepared pages drawn on QPdfWriter with the fonts embedded, then, when a user
// password or a version other than 1.6 or 1.7 is asked, rewritten by qpdf with the password and
// the version (1.6 and 1.7 are set in the file's header as it is written; the writer's 1.6
// content is valid in both). The writer's document information lacks the author: it is added by
// an update appended to the writer's file, which leaves the writer's bytes as they are.
#pragma once
#include "pages/PreparedPages.h"
#include <QString>

namespace rpt {

struct PdfOptions {
    QString userPassword;   // empty: not encrypted
    QString version;        // "" keeps the writer's version; e.g. "1.7"
    QString title;          // document information; empty: the report's title
    QString author;         // document information; empty: the report's author
};

// Writes the report to fileName, replacing the file whole (nothing is left behind on failure).
// With a user password the file is encrypted (AES-256) with printing, changing, copying and
// annotating allowed; its owner password is random, so the user password cannot be lifted by
// opening the file as its owner. Raises EFOpenError when the file cannot be created and
// EInOutError when writing or encrypting fails.
void writePdf(const PreparedReport& report, const QString& fileName, const PdfOptions& options = {});

}  // namespace rpt
