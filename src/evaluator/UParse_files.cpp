// File, cipher and cache built-ins of the evaluator: createfile, removefile, clonefile, clonedir,
// xcopyfile, xcopydir, deletedir, GetCsvHeader, encryptstr, decryptstr, settoredis and
// getfromredis (the spreadsheet conversion is in UParse_sheets.cpp).
//
// The file built-ins report their failures (one trace line and one error-log line with the same
// text) and give an empty result; only the folder failures of clonedir and xcopyfile reach the
// expression. Script paths may use "\" as the separator. A path whose ".." parts lead out of the
// project's folders is refused. Files are written whole through a temporary file in the target's
// folder, so a failed write leaves the previous file as it was.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <system_error>

#include "AnsiCodec.h"
#include "AtomicSave.h"
#include "RtlFormat.h"
#include "RtlStrings.h"
#include "UParse.h"
#include "uGeneralFunctions.h"

namespace fs = std::filesystem;

namespace {

// The two long-name texts differ only in "lesss" and "less". The clonefile built-in raises this
// one, CopyFolderFiles and XCopyDir raise the other, so merging them would change a reported
// message.
const QString kLongNameLesss = QStringLiteral(
    "The file name (filepath+filename) is larger than is supported by the file system.It should have lesss "
    "than 255 characters.");
const QString kLongNameLess = QStringLiteral(
    "The file name (filepath+filename) is larger than is supported by the file system.It should have less "
    "than 255 characters.");

// Encodes the name as Qt's own file calls do, so std::filesystem and QFileInfo mean the same file
// when a name has characters outside ASCII.
fs::path toPath(const QString& s)
{
    return fs::path(QFile::encodeName(s).toStdString());
}

QString systemMessage(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QString systemMessage(const std::error_code& ec)
{
    return QString::fromLocal8Bit(ec.message().c_str());
}

// Lets callers append "/" and a name without doubling the separator: "data/" gives "data", while
// "/" alone stays, since cutting it would leave an empty path.
QString stripOneSeparator(const QString& s)
{
    return s.endsWith(u'/') && s.size() > 1 ? s.left(s.size() - 1) : s;
}

// Creates a folder with its parents; raises the system's message when that fails.
void forceDirectories(const QString& folder)
{
    std::error_code ec;
    // The error_code form turns a failure into the EInOutError that the built-ins handle; an
    // exception of std::filesystem would pass by their handlers. A folder that already exists is
    // no error here.
    fs::create_directories(toPath(folder), ec);
    if (ec)
        throw EInOutError(systemMessage(ec));
}

// A temporary name beside target, for writing it whole before it replaces the target.
QString temporaryBeside(const QString& target)
{
    // The temporary file has to be in the target's own folder, because a rename works only within
    // one file system. For "out/a.csv" the name is the absolute path of "out" followed by
    // "/.a.csv.part".
    const QFileInfo info(target);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".part");
}

// Copies source to target through a temporary file beside the target. Without overwrite an
// existing target is an error (the system's "file exists" message).
void copyWhole(const QString& source, const QString& target, bool overwrite)
{
    // Tested before anything is written, because the rename further down replaces an existing
    // target without asking.
    if (!overwrite && QFileInfo::exists(target))
        throw EInOutError(systemMessage(EEXIST));
    const QString part = temporaryBeside(target);
    std::error_code ec;
    // The overwrite option concerns the temporary file, so one left behind by an interrupted copy
    // does not block this one. It has no say over the target.
    fs::copy_file(toPath(source), toPath(part), fs::copy_options::overwrite_existing, ec);
    if (!ec)
        fs::rename(toPath(part), toPath(target), ec);
    if (ec) {
        // The clean-up has an error code of its own, since reusing ec would lose the cause that is
        // thrown next.
        std::error_code ignored;
        fs::remove(toPath(part), ignored);
        throw EInOutError(systemMessage(ec));
    }
}

}  // namespace

// ---- paths and reports ----

QString TEVAL::ScriptPath(const QString& path) const
{
    QString p = path;
    p.replace(u'\\', u'/');
    // Only a whole part equal to ".." counts as climbing: "a/../b" does, a file name such as
    // "a..b" does not.
    bool climbs = false;
    for (const QString& part : p.split(u'/'))
        if (part == QLatin1String(".."))
            climbs = true;
    // A path without a climbing part returns here with just its separators changed; the folder
    // comparison below concerns climbing paths.
    if (!climbs)
        return p;
    // cleanPath drops a trailing separator, which the comparison with root + "/" below relies on.
    // Without a StartPath the current folder is the root.
    const QString root = QDir::cleanPath(gf->StartPath.isEmpty() ? QDir::currentPath()
                                                                   : QDir(gf->StartPath).absolutePath());
    // Relative paths are resolved from the current folder, not from StartPath. With both at
    // /srv/app, "out/../data/x.csv" becomes /srv/app/data/x.csv and passes, while "../x.csv"
    // becomes /srv/x.csv and is refused.
    const QString resolved = QDir::cleanPath(QDir::current().absoluteFilePath(p));
    // The added "/" keeps a sibling such as /srv/app2 from matching the root /srv/app. The caller
    // gets the path as written, with its ".." parts, not the resolved one.
    if (resolved == root || resolved.startsWith(root + u'/'))
        return p;
    throw Exception(QStringLiteral("The path ") + path + QStringLiteral(" leads out of the project's folders"));
}

void TEVAL::Report(const QString& text) const
{
    Trace(text);
    if (gf->DoDebug)
        gf->DoDebug->Log(text);
}

// ---- dispatch ----

bool TEVAL::CallFileBuiltin(const QString& name, const TParamArray& params, QString& result)
{
    // For these names an argument that starts with ":" is replaced by the value of the variable
    // named after the colon. The other built-ins of this dispatcher receive such an argument
    // unchanged.
    static const QSet<QString> withVariables = {
        QStringLiteral("encryptstr"), QStringLiteral("decryptstr"), QStringLiteral("createfile"),
        QStringLiteral("removefile"), QStringLiteral("clonefile"),  QStringLiteral("clonedir"),
        QStringLiteral("xcopyfile"),  QStringLiteral("xcopydir"),   QStringLiteral("deletedir"),
    };
    TParamArray a = params;
    if (withVariables.contains(name))
        for (QString& arg : a)
            if (arg.startsWith(u':'))
                arg = GetVarValue(arg.mid(1));

    if (name == QLatin1String("createfile")) {
        try {
            QString file = ScriptPath(a[0]);
            // A bare file name has no folder part and is placed through StartPathFile; a name with
            // a folder keeps its path, and a missing folder is created first.
            const QString folder = ExtractFilePath(file);
            if (folder.isEmpty())
                file = gf->StartPathFile(file);
            else if (!QFileInfo(folder).isDir())
                forceDirectories(folder);
            const bool exists = QFileInfo::exists(file);
            if (exists && TGeneralFunctions::IsFileInUse(file))
                throw EInOutError(file + QStringLiteral(" File is being accessed by some other process."));
            QByteArray bytes;
            // Just "true", in any letter case, starts the file afresh. Any other third argument,
            // an empty one included, keeps the old bytes and adds the new line after them.
            if (exists && LowerCase(a[2]) != QLatin1String("true"))
                bytes = ReadFileBytes(file);
            bytes += ToAnsi(a[1]);
            // The line break is written after the text on each call, so the next appending call
            // starts on a line of its own.
            bytes += "\r\n";
            SaveBytesAtomically(file, bytes);
        } catch (const Exception& e) {
            Report(QStringLiteral("Error in CreateFile : ") + e.Message());
        }
    } else if (name == QLatin1String("removefile")) {
        try {
            const QString file = ScriptPath(a[0]);
            // exists() follows links and is false for a link whose target is gone; the second test
            // lets such a link be removed too.
            if (QFileInfo::exists(file) || QFileInfo(file).isSymLink()) {
                std::error_code ec;
                // A folder is not removed here (deletedir does that).
                if (QFileInfo(file).isDir() && !QFileInfo(file).isSymLink())
                    ec = std::make_error_code(std::errc::is_a_directory);
                // A code already set for a folder ends the condition before fs::remove runs, which
                // would otherwise delete an empty folder.
                if (ec || !fs::remove(toPath(file), ec) || ec) {
                    const QString line = QStringLiteral("Error in RemoveFile : ") + systemMessage(ec);
                    if (gf->DoDebug)
                        gf->DoDebug->Log(line);
                    // A refused permission is logged and then handed to DeleteReadOnlyFile; no
                    // trace line is written in that case. Other failures get both lines.
                    if (ec == std::errc::permission_denied)
                        gf->DeleteReadOnlyFile(file);
                    else
                        Trace(line);
                }
            }
        } catch (const Exception& e) {
            Report(QStringLiteral("Error in RemoveFile : ") + e.Message());
        }
    } else if (name == QLatin1String("clonefile")) {
        try {
            const QString source = ScriptPath(a[0]);
            const QString target = ScriptPath(a[1]);
            if (!QFileInfo(source).isFile()) {
                Report(QStringLiteral("Source file :") + a[0] + QStringLiteral(" deos not exits"));
            } else {
                const QString folder = ExtractFilePath(target);
                if (!folder.isEmpty() && !QFileInfo(folder).isDir())
                    forceDirectories(folder);
                // The limit is applied to the path as the script gave it, folder part included,
                // and counts characters rather than encoded bytes.
                if (target.size() > 255)
                    throw EInOutError(kLongNameLesss);
                // The third argument means "fail if the target exists", so "true" forbids
                // replacing. That is the opposite sense of createfile, where "true" discards the
                // old content.
                copyWhole(source, target, LowerCase(a[2]) != QLatin1String("true"));
            }
        } catch (const Exception& e) {
            Report(QStringLiteral("Error in CloneFile : ") + e.Message());
        }
    } else if (name == QLatin1String("clonedir")) {
        CloneDir(a[0], a[1]);
    } else if (name == QLatin1String("xcopyfile")) {
        XCopyFile(a[0], a[1], a[2]);
    } else if (name == QLatin1String("xcopydir")) {
        XCopyDir(a[0], a[1]);
    } else if (name == QLatin1String("deletedir")) {
        try {
            const QString folder = stripOneSeparator(ScriptPath(a[0]));
            if (QFileInfo(folder).isDir()) {
                if (!TGeneralFunctions::IsDirectoryEmpty(folder)) {
                    std::error_code ec;
                    // remove_all takes the folder itself along with its content. The plain remove
                    // below does the work for a folder that was empty from the start, and its
                    // failure is not reported.
                    fs::remove_all(toPath(folder), ec);
                    if (ec)
                        throw EInOutError(systemMessage(ec));
                }
                std::error_code ignored;
                fs::remove(toPath(folder), ignored);
            }
        } catch (const Exception& e) {
            Report(QStringLiteral("DeleteDir Error : ") + e.Message());
        }
    } else if (name == QLatin1String("getcsvheader")) {
        // Of the names handled here, getcsvheader, encryptstr, decryptstr and getfromredis assign
        // the result; the others leave it as it came in.
        result = GetCsvHeader(a[0]);
    } else if (name == QLatin1String("convertexceltocsvfile")) {
        ConvertExcelToCSVFile(a[0], a[1], a[2], a[3]);
    } else if (name == QLatin1String("encryptstr")) {
        result = gf->EncryptStr(a[0]);
    } else if (name == QLatin1String("decryptstr")) {
        result = gf->DecryptStr(a[0]);
    } else if (name == QLatin1String("settoredis")) {
        const int timeout = StrToInt(a[4]);
        gf->SetValuesToRedis(a[0], a[1], a[2], a[3], timeout);
    } else if (name == QLatin1String("getfromredis")) {
        result = gf->GetValuesFromRedis(a[0], a[1], a[2]);
    } else {
        return false;
    }
    return true;
}

// ---- folders ----

void TEVAL::CopyFolderFiles(const QString& sourceFolder, const QString& targetFolder, QStringList* copied)
{
    // Copies the files directly in the folder, hidden ones included, and does not descend into
    // subfolders. Both folder arguments must come without a trailing separator, as CloneDir passes
    // them.
    QDir dir(sourceFolder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString target = targetFolder + u'/' + entry.fileName();
        // Raised outside the try below, so a name that is too long ends the whole run, whereas a
        // file that fails to copy is reported and the loop goes on.
        if (target.size() > 255)
            throw EInOutError(kLongNameLess);
        // Has to be read before the copy, after which the target exists either way. Files that
        // were already there are kept out of the list CloneDir deletes from.
        const bool existed = QFileInfo::exists(target);
        try {
            copyWhole(entry.filePath(), target, true);
            if (copied && !existed)
                copied->append(target);
        } catch (const Exception& e) {
            const QString line = sourceFolder + u'/' + entry.fileName() + QStringLiteral(" file is not copied to ") + target;
            Trace(line);
            Trace(QStringLiteral("Error : ") + e.Message());
            if (gf->DoDebug) {
                gf->DoDebug->Log(line);
                gf->DoDebug->Log(QStringLiteral("CopyFiles Error : ") + e.Message());
            }
        }
    }
}

// The path and folder checks stand outside the try, so a refused path, a missing source or a
// target that cannot be created raises to the caller. Failures while copying are reported instead.
void TEVAL::CloneDir(const QString& sourceArg, const QString& targetArg)
{
    const QString source = stripOneSeparator(ScriptPath(sourceArg));
    const QString target = stripOneSeparator(ScriptPath(targetArg));
    if (!QFileInfo(source).isDir())
        throw Exception(QStringLiteral("Source directory does not found."));
    if (!QFileInfo(target).isDir())
        forceDirectories(target);
    QStringList copied;
    try {
        // Failures of single files are dealt with inside the call; a name over the limit is what
        // gets out and starts the removal below. Files it replaced keep their new content.
        CopyFolderFiles(source, target, &copied);
    } catch (const Exception& e) {
        // Only what this call added goes again; files the folder held before stay.
        for (const QString& f : copied)
            QFile::remove(f);
        Report(QStringLiteral("Error in CloneDir : ") + e.Message());
    }
}

// Moves the file by renaming it, so after success the source is gone. The flag "false" replaces an
// existing target; any other flag leaves an existing target alone.
void TEVAL::XCopyFile(const QString& sourceArg, const QString& targetArg, const QString& flag)
{
    const QString source = ScriptPath(sourceArg);
    const QString target = ScriptPath(targetArg);
    const QString folder = ExtractFilePath(target);
    if (!folder.isEmpty() && !QFileInfo(folder).isDir())
        forceDirectories(folder);
    if (!QFileInfo::exists(source)) {
        Report(QStringLiteral("Source file (") + sourceArg + QStringLiteral(") does not exists."));
        return;
    }
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    int rc;
    if (LowerCase(flag) == QLatin1String("false")) {
        rc = std::rename(from.constData(), to.constData());
    } else {
        // RENAME_NOREPLACE makes the system test for the target and move in one step, so a file
        // that appears in between cannot be overwritten. The call is specific to Linux.
        rc = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        // The target exists: both files stay where they are, and that is no failure.
        if (rc != 0 && errno == EEXIST)
            return;
    }
    // A rename does not cross file systems; such a move fails, is reported here and leaves the
    // source in place.
    if (rc != 0)
        Report(QStringLiteral("Error in XCopy : ") + systemMessage(errno));
}

// Moves the entries of the source folder, subfolders included, into the target. The source folder
// itself stays behind.
void TEVAL::XCopyDir(const QString& sourceArg, const QString& targetArg)
{
    // Declared outside the try so the last handler can still name them; entryName is empty there
    // when the failure came before the first entry.
    QString source, target, entryName;
    try {
        source = ScriptPath(sourceArg);
        target = ScriptPath(targetArg);
        if (source.isEmpty() || !QFileInfo(source).isDir()) {
            Report(QStringLiteral("SourceDir (") + sourceArg + QStringLiteral(") does not exist."));
            return;
        }
        if (target.isEmpty()) {
            Report(QStringLiteral("TargetDir (") + targetArg + QStringLiteral(") does not exist."));
            return;
        }
        if (!QFileInfo(target).isDir())
            forceDirectories(target);
        if (!source.endsWith(u'/'))
            source += u'/';
        if (!target.endsWith(u'/'))
            target += u'/';
        // The list is complete before the first rename, so moving entries does not disturb the
        // walk.
        const QFileInfoList entries = QDir(source).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& entry : entries) {
            entryName = entry.fileName();
            const QString to = target + entryName;
            try {
                if (to.size() > 255)
                    throw EInOutError(kLongNameLess);
                // A file of the same name in the target is replaced. A subfolder moves with its
                // whole content in one rename, which fails when the target holds a non-empty
                // folder of that name. A failure is reported and the next entry is tried.
                if (std::rename(QFile::encodeName(source + entryName).constData(), QFile::encodeName(to).constData()) != 0)
                    throw EInOutError(systemMessage(errno));
            } catch (const Exception& e) {
                Trace(source + entryName + QStringLiteral(" file is not Moved to ") + to);
                Report(QStringLiteral("XCopyDir Error : ") + e.Message());
            }
        }
    } catch (const Exception& e) {
        Trace(source + entryName + QStringLiteral(" file is not Moved to ") + target + entryName);
        Report(QStringLiteral("XCopyDir Error : ") + e.Message());
    }
}

// ---- CSV header ----

QString TEVAL::GetCsvHeader(const QString& fileName)
{
    try {
        QFile f(ScriptPath(fileName));
        if (!f.open(QIODevice::ReadOnly))
            throw EFOpenError(QStringLiteral("Cannot open file \"") + fileName + QStringLiteral("\". ") + f.errorString());
        // Reads until the first line break; the rest of the file is not needed.
        QByteArray bytes;
        // Reads blocks of 64 KB until one holds a line feed byte. A file with carriage returns
        // alone is read to its end, and the cut below still finds its first line.
        while (!f.atEnd() && !bytes.contains('\n'))
            bytes += f.read(65536);
        f.close();
        // The byte order mark for UTF-8 or either UTF-16 order decides the decoding; without one
        // the bytes pass through FromAnsi. Decoding comes before the search because a UTF-16 line
        // break is not a single byte.
        const bool bom = bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
        const QString text = bom ? DecodeTextBytes(bytes) : FromAnsi(bytes);
        // Cuts at whichever break comes first, so "a,b\r\n1,2" gives "a,b" without the carriage
        // return. A text with no break is returned whole.
        const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
        return end < 0 ? text : text.left(end);
    } catch (const Exception& e) {
        Report(QStringLiteral("GetCsvHeader Error : ") + e.Message());
        return QString();
    }
}
