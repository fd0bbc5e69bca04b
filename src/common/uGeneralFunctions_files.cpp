// Files, folders, versions and processes of the settings object: deleting files by pattern,
// write permission as the read-only mark, empty folders, sizes and sorted listings, starting a
// file's opener, the program's version text, finding processes by name, and lower-casing table
// names inside SQL text. Files and folders go through std::filesystem and POSIX calls only;
// no shell is ever started.
#include "uGeneralFunctions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <fnmatch.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include "RtlFormat.h"
#include "RtlStrings.h"

namespace fs = std::filesystem;

#ifndef RIVLET_FILE_VERSION
#define RIVLET_FILE_VERSION 0, 0, 0, 0
#endif
#ifndef RIVLET_PRODUCT_VERSION
#define RIVLET_PRODUCT_VERSION "0.0.0"
#endif
#ifndef RIVLET_BUILD_DATE
#define RIVLET_BUILD_DATE ""
#endif

namespace {

fs::path toPath(const QString& s)
{
    return fs::path(s.toStdString());
}

QString fromPath(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

bool hasWildcard(const QString& name)
{
    return name.contains(u'*') || name.contains(u'?') || name.contains(u'[');
}

// The entries of one folder that a path matches: the path itself when its last part holds no
// wildcard, otherwise every entry of its folder whose name fits the pattern ("*.*" stands for
// every name, dotted or not). Sorted by name, so the order does not depend on the file system.
std::vector<fs::directory_entry> matchingEntries(const QString& pathWithPattern)
{
    std::vector<fs::directory_entry> found;
    const QString pattern = ExtractFileName(pathWithPattern);
    std::error_code ec;
    if (!hasWildcard(pattern)) {
        fs::directory_entry entry(toPath(pathWithPattern), ec);
        if (!ec && !pattern.isEmpty() && entry.exists(ec))
            found.push_back(entry);
        return found;
    }
    QString folder = ExtractFilePath(pathWithPattern);
    if (folder.isEmpty())
        folder = QStringLiteral(".");
    const QByteArray glob = (pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern).toUtf8();
    for (fs::directory_iterator it(toPath(folder), ec), end; !ec && it != end; it.increment(ec))
        if (fnmatch(glob.constData(), it->path().filename().c_str(), 0) == 0)
            found.push_back(*it);
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    return found;
}

// Removes the regular files (and links) among the entries; folders are left alone and a
// failed deletion is skipped.
void deleteMatchingFiles(const QString& pathWithPattern)
{
    for (const auto& entry : matchingEntries(pathWithPattern)) {
        std::error_code ec;
        if (!entry.is_directory(ec) || entry.is_symlink(ec))
            fs::remove(entry.path(), ec);
    }
}

// Whether `inner` lies strictly below `outer`, both made absolute and free of "." and "..".
bool isStrictlyBelow(const fs::path& inner, const fs::path& outer)
{
    std::error_code ec;
    const fs::path a = fs::weakly_canonical(fs::absolute(inner, ec), ec);
    const fs::path b = fs::weakly_canonical(fs::absolute(outer, ec), ec);
    if (ec)
        return false;
    auto ai = a.begin();
    for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
        if (bi->empty())
            continue;   // the trailing separator of a folder name
        if (ai == a.end() || *ai != *bi)
            return false;
    }
    for (; ai != a.end(); ++ai)
        if (!ai->empty())
            return true;
    return false;
}

// The folders of the running processes under /proc.
std::vector<fs::path> processFolders()
{
    std::vector<fs::path> folders;
    std::error_code ec;
    for (fs::directory_iterator proc("/proc", ec), end; !ec && proc != end; proc.increment(ec)) {
        const std::string pid = proc->path().filename().string();
        if (!pid.empty() && std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
            folders.push_back(proc->path());
    }
    return folders;
}

// ---- version data of the program ----

// The version data of a file: the fixed file version (two 32-bit words holding the major,
// minor, release and build numbers), a translation table and string values keyed by
// "\StringFileInfo\<translation key>\<name>". Only the program itself carries such data.
struct TVersionBlock {
    uint32_t FileVersionMS = 0;
    uint32_t FileVersionLS = 0;
    TTransRecArray Translations;
    QMap<QString, QString> Values;
};

TVersionBlock programVersionBlock()
{
    const uint16_t v[4] = {RIVLET_FILE_VERSION};
    TVersionBlock block;
    block.FileVersionMS = (uint32_t(v[0]) << 16) | v[1];
    block.FileVersionLS = (uint32_t(v[2]) << 16) | v[3];
    TTransRec tr;
    tr.Lang = 0x0409;      // English (United States)
    tr.CharSet = 0x04B0;   // Unicode
    block.Translations.append(tr);
    const QString prefix = QStringLiteral("\\StringFileInfo\\040904B0\\");
    block.Values.insert(prefix + QStringLiteral("ProductVersion"),
                        QStringLiteral(RIVLET_PRODUCT_VERSION));
    const QString buildDate = QStringLiteral(RIVLET_BUILD_DATE);
    if (!buildDate.isEmpty())
        block.Values.insert(prefix + QStringLiteral("Comments"), QStringLiteral("Built ") + buildDate);
    return block;
}

TTransRecArray GetTranslations(const TVersionBlock& block)
{
    return block.Translations;
}

// "%4.4x%4.4x" of the language and the code page, in upper case.
QString GetTranslationKey(int index, const TTransRecArray& translations)
{
    const TTransRec& tr = translations.at(index);
    return QStringLiteral("%1%2")
        .arg(tr.Lang, 4, 16, QLatin1Char('0'))
        .arg(tr.CharSet, 4, 16, QLatin1Char('0'))
        .toUpper();
}

QString GetVersionValue(const TVersionBlock& block, const QString& key, const QString& name)
{
    return block.Values.value(QStringLiteral("\\StringFileInfo\\") + key + u'\\' + name);
}

// ---- table names to lower case ----

// For each character, the quote of the quoted text it lies in ('...', "..." or `...`, the
// quotes included), or 0 outside quoted text. A doubled quote inside such text keeps it open.
QVector<char16_t> quoteMap(const QString& sql)
{
    QVector<char16_t> quotes(sql.size(), 0);
    char16_t open = 0;
    for (int i = 0; i < sql.size(); ++i) {
        const char16_t c = sql.at(i).unicode();
        if (open == 0) {
            if (c == u'\'' || c == u'"' || c == u'`') {
                open = c;
                quotes[i] = c;
            }
        } else {
            quotes[i] = open;
            if (c == open)
                open = 0;
        }
    }
    return quotes;
}

// Lower-cases the table name that follows a keyword: from the keyword's closing blank at
// `pos` (0-based) up to the first blank, "(" or ")" after the name. A sub-query (a name that
// starts with "(") is left alone, and so are string literals; a quoted identifier is part of
// the name.
void LowerTableNameAt(QString& sql, const QString& lower, const QVector<char16_t>& quotes, int pos)
{
    int end = pos;
    bool seenName = false;
    for (; end < sql.size(); ++end) {
        const QChar c = lower.at(end);
        if (seenName && (c == u' ' || c == u'(' || c == u')'))
            break;
        if (c != u' ')
            seenName = true;
    }
    if (Trim(lower.mid(pos, end - pos)).startsWith(u'('))
        return;
    for (int i = pos; i < end; ++i)
        if (quotes[i] != u'\'')
            sql[i] = lower.at(i);
}

// Every occurrence of the keyword outside quoted text, from the end of the statement
// towards its start; an occurrence that ends the statement has no name after it.
void LowerTableNamesAfter(QString& sql, const QString& keyword)
{
    QString lower = sql;   // lower-cased character by character, so positions stay the same
    for (QChar& c : lower)
        c = c.toLower();
    const QVector<char16_t> quotes = quoteMap(sql);
    for (int start = sql.size() - keyword.size() - 1; start >= 0; --start) {
        if (QStringView(lower).mid(start, keyword.size()) != keyword)
            continue;
        const bool inQuotes = std::any_of(quotes.begin() + start,
                                          quotes.begin() + start + keyword.size(),
                                          [](char16_t q) { return q != 0; });
        if (!inQuotes)
            LowerTableNameAt(sql, lower, quotes, start + keyword.size() - 1);
    }
}

}  // namespace

// ---- files and folders ----

void TGeneralFunctions::DeleteFilesFromFolder(const QString& PathWithPattern)
{
    deleteMatchingFiles(PathWithPattern);
}

bool TGeneralFunctions::FileIsReadOnly(const QString& FileName)
{
    struct stat st;
    if (FileName.isEmpty() || ::stat(QFile::encodeName(FileName).constData(), &st) != 0)
        return true;   // a missing path counts as read-only
    return (st.st_mode & S_IWUSR) == 0;
}

bool TGeneralFunctions::RemoveReadOnly(const QString& FileName)
{
    if (!FileIsReadOnly(FileName))
        return true;
    std::error_code ec;
    fs::permissions(toPath(FileName), fs::perms::owner_write, fs::perm_options::add, ec);
    return !FileIsReadOnly(FileName);
}

bool TGeneralFunctions::IsDirectoryEmpty(const QString& directory)
{
    std::error_code ec;
    for (fs::directory_iterator it(toPath(directory), ec), end; !ec && it != end; it.increment(ec)) {
        if (QString::fromStdString(it->path().filename().string())
                .compare(QLatin1String("thumbs.db"), Qt::CaseInsensitive) != 0)
            return false;
        std::error_code rmError;
        fs::remove(it->path(), rmError);
    }
    return true;
}

void TGeneralFunctions::DeleteDirectories(const QString& DirName)
{
    // Only folders strictly below the start folder are ever removed; without a start folder
    // the current folder is the limit.
    std::error_code ec;
    const fs::path limit = StartPath.isEmpty() ? fs::current_path(ec) : toPath(StartPath);
    if (DirName.isEmpty() || ec)
        return;
    QString name = QDir::cleanPath(QFileInfo(DirName).absoluteFilePath());
    while (!name.isEmpty()) {
        const fs::path dir = toPath(name);
        if (!isStrictlyBelow(dir, limit) || !fs::is_directory(dir, ec) || !IsDirectoryEmpty(name))
            return;
        if (!fs::remove(dir, ec) || ec)
            return;
        const int sep = name.lastIndexOf(u'/');
        if (sep <= 0)
            return;
        name.truncate(sep);
    }
}

void TGeneralFunctions::DeleteStructureResource()
{
    const QString folder =
        IncludeTrailingPathDelimiter(StartPathFile(QStringLiteral("Structures")) + u'/' + AppName);
    deleteMatchingFiles(folder + QStringLiteral("*.res"));
    deleteMatchingFiles(folder + QStringLiteral("*.cls"));
}

int64_t TGeneralFunctions::FileSize(const QString& fileName)
{
    QString path = fileName;
    std::error_code ec;
    if (ExtractFileExt(path).isEmpty() && fs::is_directory(toPath(path), ec))
        path = IncludeTrailingPathDelimiter(path) + QStringLiteral("*.*");
    int64_t total = 0;
    for (const auto& entry : matchingEntries(path)) {
        std::error_code sizeError;
        if (entry.is_regular_file(sizeError)) {
            const auto size = entry.file_size(sizeError);
            if (!sizeError)
                total += int64_t(size);
        }
    }
    return total;
}

void TGeneralFunctions::GetSortedFileList(TStringList& fl, const QString& fpath)
{
    struct Item {
        QString name;
        fs::file_time_type written;
    };
    std::vector<Item> items;
    for (const auto& entry : matchingEntries(fpath)) {
        std::error_code ec;
        items.push_back({fromPath(entry.path().filename()), entry.last_write_time(ec)});
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.written < b.written; });
    fl.Clear();
    for (const Item& item : items)
        fl.Add(item.name);
}

void TGeneralFunctions::DeleteReadOnlyFile(const QString& ReadOnlyFile)
{
    if (!FileIsReadOnly(ReadOnlyFile))
        return;
    const auto trace = [this](const QString& line) {
        if (DoDebug && DoDebug->Msg)
            DoDebug->Msg(line);
    };
    try {
        trace(QStringLiteral("Removing ReadOnly mode from the file"));
        std::error_code ec;
        fs::permissions(toPath(ReadOnlyFile), fs::perms::owner_write, fs::perm_options::add, ec);
        trace(QStringLiteral("Deleting the file again"));
        if (::unlink(QFile::encodeName(ReadOnlyFile).constData()) != 0)
            throw EInOutError(QString::fromLocal8Bit(std::strerror(errno)));
        trace(QStringLiteral("File has been deleted successfully."));
    } catch (const Exception& e) {
        trace(QStringLiteral("Error while deleting file ") + ReadOnlyFile);
        trace(QStringLiteral("Error : ") + e.Message());
        if (DoDebug)
            DoDebug->Log(QStringLiteral("uGeneralFunction\\DeleteReadOnlyFile - Error : ") + e.Message());
    }
}

bool TGeneralFunctions::IsFileInUse(const QString& FileName)
{
    const QByteArray name = QFile::encodeName(FileName);
    struct stat target;
    if (FileName.isEmpty() || ::stat(name.constData(), &target) != 0)
        return false;

    // Another process holding the file open: any descriptor of a visible process that refers
    // to the same file.
    for (const fs::path& proc : processFolders()) {
        std::error_code fdError;
        for (fs::directory_iterator fd(proc / "fd", fdError), fdEnd;
             !fdError && fd != fdEnd; fd.increment(fdError)) {
            struct stat st;
            if (::stat(fd->path().c_str(), &st) == 0 && st.st_dev == target.st_dev &&
                st.st_ino == target.st_ino)
                return true;
        }
    }

    // Not openable for reading and writing, or locked by another process.
    const int handle = ::open(name.constData(), O_RDWR | O_CLOEXEC);
    if (handle < 0)
        return true;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool locked = ::fcntl(handle, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(handle);
    return locked;
}

// ---- file-name text ----

bool TGeneralFunctions::IsCleanFileName(const QString& text)
{
    if (text.isEmpty())
        return false;
    static const QString invalid = QStringLiteral("\"*/:<>?\\|");
    for (QChar c : text)
        if (invalid.contains(c))
            return false;
    return true;
}

QString TGeneralFunctions::ReplaceStr(const QString& s, const QString& findstr, const QString& replstr)
{
    if (findstr.isEmpty())
        return s;
    QString result = s;
    if (replstr.contains(findstr))   // rescanning would never end: one pass instead
        return result.replace(findstr, replstr);
    // Text before a replacement holds no occurrence, so a new one can only start where it
    // overlaps the replaced part; searching from there equals searching from the start.
    qsizetype at = result.indexOf(findstr);
    while (at >= 0) {
        result.replace(at, findstr.size(), replstr);
        at = result.indexOf(findstr, std::max<qsizetype>(0, at - findstr.size() + 1));
    }
    return result;
}

// ---- programs and processes ----

bool TGeneralFunctions::ShellExecute_WithInfo(const QString& FileWithPathName)
{
    const QFileInfo info(FileWithPathName);
    if (!info.exists())
        return false;
    // A program runs itself; any other file goes to the desktop's opener, which hands it to
    // the handling program and ends: only the opener can be waited for.
    const bool program = info.isFile() && info.isExecutable();
    auto process = std::make_unique<QProcess>();
    if (program)
        process->start(info.absoluteFilePath(), QStringList());
    else
        process->start(QStringLiteral("xdg-open"), {info.absoluteFilePath()});
    if (!process->waitForStarted())
        return false;
    while (!process->waitForFinished(50) && process->state() != QProcess::NotRunning) {
        QCoreApplication::processEvents();
        if ((AppTerminate || QCoreApplication::closingDown()) &&
            process->state() != QProcess::NotRunning) {
            // The program goes on; its watcher deletes itself when it ends.
            QProcess* running = process.release();
            QObject::connect(running, &QProcess::finished, running, &QObject::deleteLater);
            return true;
        }
    }
    return program || (process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0);
}

QString TGeneralFunctions::GetRealExeName()
{
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? QCoreApplication::applicationFilePath() : fromPath(exe);
}

bool TGeneralFunctions::processExists(const QString& exeFileName)
{
    const auto matches = [&exeFileName](const QString& name) {
        return !name.isEmpty() && (name.compare(exeFileName, Qt::CaseInsensitive) == 0 ||
                                   ExtractFileName(name).compare(exeFileName, Qt::CaseInsensitive) == 0);
    };
    for (const fs::path& proc : processFolders()) {
        std::error_code linkError;
        const fs::path exe = fs::read_symlink(proc / "exe", linkError);
        if (!linkError && matches(fromPath(exe)))
            return true;
        QFile comm(fromPath(proc / "comm"));
        if (comm.open(QIODevice::ReadOnly) && matches(QString::fromLocal8Bit(comm.readAll()).trimmed()))
            return true;
        QFile cmdline(fromPath(proc / "cmdline"));   // argv[0], readable for every process
        if (cmdline.open(QIODevice::ReadOnly) &&
            matches(QString::fromLocal8Bit(cmdline.readAll().split('\0').value(0))))
            return true;
    }
    return false;
}

void TGeneralFunctions::TrimAppMemorySize()
{
    ::malloc_trim(0);
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

// ---- version text ----

QString TGeneralFunctions::GetVersion(const QString& sFileName)
{
    const QFileInfo info(sFileName);
    if (sFileName.isEmpty() || !info.exists())
        return {};
    QString result = QStringLiteral("[Compiled on ") +
                     DateTimeToStr(QDateTimeToDateTime(info.lastModified()));

    // Only the program itself carries version data.
    std::error_code ec;
    if (!fs::equivalent(toPath(sFileName), toPath(GetRealExeName()), ec) || ec)
        return result;
    const TVersionBlock block = programVersionBlock();
    const QString fileVersion = QStringLiteral("%1.%2.%3.%4")
                                    .arg(block.FileVersionMS >> 16)
                                    .arg(block.FileVersionMS & 0xFFFF)
                                    .arg(block.FileVersionLS >> 16)
                                    .arg(block.FileVersionLS & 0xFFFF);
    result += QStringLiteral("] [File Version : ") + fileVersion + u']';
    exeverno = fileVersion;
    const TTransRecArray translations = GetTranslations(block);
    for (int i = 0; i < translations.size(); ++i) {
        const QString key = GetTranslationKey(i, translations);
        result += QStringLiteral("] [Product Version : ") +
                  GetVersionValue(block, key, QStringLiteral("ProductVersion")) + u']';
        AppVarComments = GetVersionValue(block, key, QStringLiteral("Comments"));
        result += u'[' + AppVarComments + u']';
    }
    return result;
}

// ---- table names in SQL text ----

QString TGeneralFunctions::CallChangeTableNametoLowercase(const QString& ORG_SQL, const QString& Sub_Str)
{
    if (Sub_Str.isEmpty())
        return ORG_SQL;
    // Line breaks become blanks, except inside quoted text where they are data.
    QString sql = ORG_SQL;
    const QVector<char16_t> quotes = quoteMap(sql);
    for (int i = 0; i < sql.size(); ++i)
        if (quotes[i] == 0 && (sql.at(i) == u'\n' || sql.at(i) == u'\r'))
            sql[i] = u' ';
    LowerTableNamesAfter(sql, Sub_Str);
    return sql;
}
