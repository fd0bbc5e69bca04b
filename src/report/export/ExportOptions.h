// What every file export filter shares: where the file goes, whether the desktop opens it
// afterwards, and the whole-file write. Filters never show a dialog or a progress window.
#pragma once
#include "RtlExceptions.h"
#include "render/PdfOutput.h"
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <functional>

namespace rpt {

struct ExportOptions {
    // The file to write. A name that holds no folder is written into defaultPath; a name with a
    // folder is used as it stands.
    QString fileName;
    QString defaultPath;
    // Create defaultPath with its parents when it is missing; otherwise a missing folder is an error.
    bool createDefaultPath = false;
    // Open the written file with the desktop's program for it.
    bool openAfterExport = false;
    // How to open it; empty: the desktop's opener (QDesktopServices, which starts xdg-open with an
    // argument vector, never a shell).
    std::function<bool(const QString& file)> opener;
    // The PDF writer's own settings (password, version); the other filters ignore them.
    PdfOptions pdf;
};

// The output file's name: outfile when it is not empty, with ext (".pdf") added when outfile does
// not contain it anywhere; otherwise reportName + ext.
QString exportFileName(const QString& outfile, const QString& reportName, const QString& ext);

// The absolute path a filter writes for these options. Creates defaultPath when asked to; raises
// EFOpenError when the file name is empty, its folder does not exist, or targetProblem finds
// another reason the file could not be written.
QString exportTarget(const ExportOptions& options);

// Why no file could be written at target, as the sentence that ends the error ("It is a
// folder", "The folder \"/x\" is read-only for this user", "\"/x/f\" is a file, not a folder",
// "The name \"...\" is too long (300 bytes; a name may have 255)", "The folder does not
// exist"); empty when nothing that can be seen beforehand stands in the way. A missing folder is
// none when mayCreateFolder is set and the nearest folder above it that exists can be written.
// Looks only: makes nothing.
QString targetProblem(const QString& target, bool mayCreateFolder);

// The check of exportTarget without creating anything, for a run to make before it prepares the
// report: raises its EFOpenError ("Cannot write file \"<target>\". <the problem>").
void checkExportTarget(const ExportOptions& options);

// Writes bytes to target replacing the file whole: nothing is left behind on failure and an
// existing file stays as it was. Raises EFOpenError / EInOutError.
void saveWholeFile(const QString& target, const QByteArray& bytes);

// Copies the rest of from to to in blocks (a part written aside into the file being written).
// Raises EInOutError when either fails.
// The error of a working file in the temporary folder that could not be written, naming the folder.
EInOutError temporaryWriteFailure(const QString& reason);
// The error of a write to `to` that failed: "Cannot write file "<name>". <reason>" for a file.
EInOutError writeFailure(const QIODevice& to);
void copyDevice(QIODevice& from, QIODevice& to);

// The step after a successful write: opens target when openAfterExport is on. A desktop that
// cannot open the file does not undo the export; the result says whether it was opened.
bool finishExport(const ExportOptions& options, const QString& target);

}  // namespace rpt
