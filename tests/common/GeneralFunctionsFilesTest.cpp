// Files, folders, versions and processes of the settings object, in private temporary folders.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <filesystem>

#include <sys/stat.h>
#include <sys/time.h>

#include "RtlFormat.h"
#include "TestSupport.h"
#include "uGeneralFunctions.h"

using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

// Hidden files are listed too, so a leftover .hidden.txt cannot go unnoticed, and the order by
// name lets callers compare with a fixed list. Folders appear beside files, but their contents are
// not visited.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDir::Name);
}

// Each file holds its own relative name, so its size is the length of that name: f/one.txt has 9
// bytes. The parent folder is made first, and mkpath also succeeds when it already exists.
void makeFiles(const TempDir& dir, const QStringList& names)
{
    for (const QString& n : names) {
        QDir().mkpath(QFileInfo(dir.file(n)).path());
        dir.write(n, n.toUtf8());
    }
}

// An ASSERT in a helper returns from the helper alone: the calling test is marked as failed but
// carries on. ReadWrite keeps the contents, and setFileTime needs an open file.
void setModified(const QString& file, const QDateTime& when)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

}  // namespace

TEST(GeneralFunctionsFiles, DeletingFilesByPatternLeavesFoldersAndOtherFiles)
{
    // The lists show how patterns are read: *.* also takes noext, which has no dot, and
    // .hidden.txt; *.txt takes .hidden.txt as well; ?.txt wants exactly one character before the
    // dot, so a.txt and c.txt go while .hidden.txt stays.
    const struct { const char* pattern; QStringList left; } cases[] = {
        {"*.*", {"sub"}},
        {"*", {"sub"}},
        {"*.txt", {"b.dat", "noext", "sub"}},
        {"a.txt", {".hidden.txt", "b.dat", "c.txt", "noext", "sub"}},
        {"?.txt", {".hidden.txt", "b.dat", "noext", "sub"}},
        {"missing.txt", {".hidden.txt", "a.txt", "b.dat", "c.txt", "noext", "sub"}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        makeFiles(dir, {"a.txt", "b.dat", "c.txt", "noext", ".hidden.txt", "sub/inner.txt"});
        TGeneralFunctions gf;
        // The pattern is joined to the path without a separator, so dir.path() must end in one.
        gf.DeleteFilesFromFolder(dir.path() + c.pattern);
        EXPECT_EQ(entries(dir.path()), c.left) << c.pattern;
        EXPECT_TRUE(QFile::exists(dir.file("sub/inner.txt"))) << c.pattern;
    }
}

// FileIsReadOnly and RemoveReadOnly work as a pair, but a missing file counts as read-only and
// cannot be made writable, so a true from the first does not prove that the file exists.
TEST(GeneralFunctionsFiles, ReadOnlyIsTheMissingWriteBit)
{
    TempDir dir;
    makeFiles(dir, {"w.txt", "r.txt"});
    // All three write bits go, so that the check further down can tell which of them
    // RemoveReadOnly puts back.
    fs::permissions(dir.file("r.txt").toStdString(), fs::perms::owner_write | fs::perms::group_write |
                    fs::perms::others_write, fs::perm_options::remove);

    EXPECT_FALSE(TGeneralFunctions::FileIsReadOnly(dir.file("w.txt")));
    EXPECT_TRUE(TGeneralFunctions::FileIsReadOnly(dir.file("r.txt")));
    EXPECT_TRUE(TGeneralFunctions::FileIsReadOnly(dir.file("missing.txt")));

    EXPECT_TRUE(TGeneralFunctions::RemoveReadOnly(dir.file("w.txt")));
    EXPECT_TRUE(TGeneralFunctions::RemoveReadOnly(dir.file("r.txt")));
    EXPECT_FALSE(TGeneralFunctions::FileIsReadOnly(dir.file("r.txt")));
    const auto perms = fs::status(dir.file("r.txt").toStdString()).permissions();
    EXPECT_EQ(perms & (fs::perms::group_write | fs::perms::others_write), fs::perms::none)
        << "only the owner gets write permission";
    EXPECT_FALSE(TGeneralFunctions::RemoveReadOnly(dir.file("missing.txt")));
}

TEST(GeneralFunctionsFiles, DeletingAReadOnlyFileTracesEachStep)
{
    TempDir dir;
    makeFiles(dir, {"r.txt", "w.txt"});
    fs::permissions(dir.file("r.txt").toStdString(), fs::perms::owner_write, fs::perm_options::remove);
    TGeneralFunctions gf;
    QStringList trace;
    gf.DoDebug->Msg = [&trace](const QString& line) { trace << line; };
    gf.DoDebug->Mvr_logfname = dir.file("error.log");

    gf.DeleteReadOnlyFile(dir.file("w.txt"));   // not read-only: left alone
    EXPECT_TRUE(QFile::exists(dir.file("w.txt")));
    EXPECT_TRUE(trace.isEmpty());

    gf.DeleteReadOnlyFile(dir.file("r.txt"));
    EXPECT_FALSE(QFile::exists(dir.file("r.txt")));
    EXPECT_EQ(trace, QStringList({"Removing ReadOnly mode from the file", "Deleting the file again",
                                  "File has been deleted successfully."}));

    // A missing path counts as read-only; its deletion fails into the trace and the error log.
    trace.clear();
    gf.DeleteReadOnlyFile(dir.file("gone.txt"));
    ASSERT_EQ(trace.size(), 4);
    EXPECT_EQ(trace[2], "Error while deleting file " + dir.file("gone.txt"));
    EXPECT_TRUE(trace[3].startsWith("Error : ")) << qPrintable(trace[3]);
    // The prefix "Error : " is 8 characters long, so a greater size means that a reason follows
    // it.
    EXPECT_GT(trace[3].size(), 8);
    EXPECT_TRUE(dir.read("error.log").contains("uGeneralFunction\\DeleteReadOnlyFile - Error : "));
}

// The check changes the folder: Thumbs.db is deleted, and a folder that held nothing else then
// counts as empty. A missing folder counts as empty too. In mixed, z.txt keeps the folder from
// being empty and must survive.
TEST(GeneralFunctionsFiles, EmptyFolderCheckDeletesThumbnailCaches)
{
    TempDir dir;
    makeFiles(dir, {"thumbs/Thumbs.db", "full/a.txt", "mixed/thumbs.db", "mixed/z.txt"});
    QDir().mkpath(dir.file("empty"));

    EXPECT_TRUE(TGeneralFunctions::IsDirectoryEmpty(dir.file("thumbs")));
    EXPECT_FALSE(QFile::exists(dir.file("thumbs/Thumbs.db")));
    EXPECT_TRUE(TGeneralFunctions::IsDirectoryEmpty(dir.file("empty")));
    EXPECT_TRUE(TGeneralFunctions::IsDirectoryEmpty(dir.file("missing")));
    EXPECT_FALSE(TGeneralFunctions::IsDirectoryEmpty(dir.file("full")));
    EXPECT_FALSE(TGeneralFunctions::IsDirectoryEmpty(dir.file("mixed")));
    EXPECT_TRUE(QFile::exists(dir.file("mixed/z.txt")));
}

TEST(GeneralFunctionsFiles, RemovingEmptyFoldersWalksUpButNeverToTheStartFolder)
{
    // Traced for a/b/c with a/keep.txt: c is empty and goes, then b is empty and goes, then a
    // still holds keep.txt and the walk stops. A trailing slash or a .. inside the path must not
    // change the result.
    const struct {
        const char* remove;
        QStringList files;     // beside the folder chain a/b/c
        QStringList survivors; // folders left under the start folder
    } cases[] = {
        {"a/b/c", {"a/keep.txt"}, {"a"}},
        {"a/b/c/", {"a/keep.txt"}, {"a"}},
        {"a/b/c", {}, {}},                              // everything up to the start folder
        {"a/b/c", {"a/b/keep.txt"}, {"a", "a/b"}},
        {"a/b", {}, {"a", "a/b", "a/b/c"}},             // b still holds c
        {"a/b/c/../c", {"a/keep.txt"}, {"a"}},
    };
    for (const auto& c : cases) {
        TempDir outer;
        const QString start = outer.file("start/");
        QDir().mkpath(start + "a/b/c");
        for (const QString& f : c.files) {
            QFile file(start + f);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        TGeneralFunctions gf;
        gf.StartPath = start;
        gf.DeleteDirectories(start + c.remove);
        QStringList folders;
        for (const char* f : {"a", "a/b", "a/b/c"})
            if (QFileInfo(start + f).isDir())
                folders << f;
        EXPECT_EQ(folders, c.survivors) << c.remove;
        EXPECT_TRUE(QFileInfo(start).isDir()) << "the start folder stays";
    }
}

// Both other/x and start are empty, so it is the start folder boundary, not their contents, that
// must keep them. The path start/../other/x begins with the text of StartPath yet leads outside
// it, so comparing prefixes of the raw text would not be enough.
TEST(GeneralFunctionsFiles, RemovingEmptyFoldersOutsideOrAtTheStartFolderDoesNothing)
{
    TempDir outer;
    QDir().mkpath(outer.file("start"));
    QDir().mkpath(outer.file("other/x"));
    TGeneralFunctions gf;
    gf.StartPath = outer.file("start/");
    gf.DeleteDirectories(outer.file("other/x"));
    gf.DeleteDirectories(outer.file("start"));
    gf.DeleteDirectories(outer.file("start/.."));
    gf.DeleteDirectories(outer.file("start/../other/x"));
    gf.DeleteDirectories("");
    EXPECT_TRUE(QFileInfo(outer.file("other/x")).isDir());
    EXPECT_TRUE(QFileInfo(outer.file("start")).isDir());
}

// StartPath and AppName together form the folder to clean, so both are set before the call. With
// sales as the name, a.res and b.cls go, c.xml stays, and neither the stock folder nor the
// subfolder is touched.
TEST(GeneralFunctionsFiles, StructureSideFilesOfTheApplicationAreDeleted)
{
    TempDir dir;
    makeFiles(dir, {"Structures/sales/a.res", "Structures/sales/b.cls", "Structures/sales/c.xml",
                    "Structures/stock/d.res", "Structures/sales/sub/e.res"});
    TGeneralFunctions gf;
    gf.StartPath = dir.path();
    gf.AppName = "sales";
    gf.DeleteStructureResource();
    EXPECT_EQ(entries(dir.file("Structures/sales")), QStringList({"c.xml", "sub"}));
    EXPECT_TRUE(QFile::exists(dir.file("Structures/stock/d.res")));
    EXPECT_TRUE(QFile::exists(dir.file("Structures/sales/sub/e.res")));
}

TEST(GeneralFunctionsFiles, SizesOfFilesPatternsAndFoldersIn64Bits)
{
    TempDir dir;
    makeFiles(dir, {"f/one.txt", "f/three.dat", "f/sub/ignored.txt", "plain"});
    // The two files have 9 and 11 bytes, so the folder and *.* must both report 20;
    // f/sub/ignored.txt would raise that total if subfolders were counted.
    const qint64 one = QFileInfo(dir.file("f/one.txt")).size();
    const qint64 three = QFileInfo(dir.file("f/three.dat")).size();
    const struct { QString path; qint64 size; } cases[] = {
        {dir.file("f"), one + three},            // a folder: the files directly inside
        {dir.file("f/"), one + three},
        {dir.file("f/one.txt"), one},
        {dir.file("f/*.txt"), one},
        {dir.file("f/*.*"), one + three},
        {dir.file("plain"), QFileInfo(dir.file("plain")).size()},
        {dir.file("f/missing.txt"), 0},
        {dir.file("nofolder"), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TGeneralFunctions::FileSize(c.path), c.size) << qPrintable(c.path);

    // A sparse file beyond 4 GiB keeps its full size.
    const qint64 big = (qint64(5) << 30) + 7;
    // 5 GiB plus 7 bytes is 5368709127. Cut to 32 bits it would come back as 1073741831, so a size
    // that passes through a 32-bit value fails both checks below.
    QFile sparse(dir.file("big/huge.bin"));
    QDir().mkpath(dir.file("big"));
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    // resize sets the length without writing data, so the file takes hardly any disk space where
    // sparse files are supported.
    ASSERT_TRUE(sparse.resize(big));
    sparse.close();
    EXPECT_EQ(TGeneralFunctions::FileSize(dir.file("big/huge.bin")), big);
    EXPECT_EQ(TGeneralFunctions::FileSize(dir.file("big")), big);
}

TEST(GeneralFunctionsFiles, SortedFileListIsOldestFirstWithNamesForTies)
{
    TempDir dir;
    makeFiles(dir, {"new.txt", "old.txt", "mid.txt", "tie_b.txt", "tie_a.txt", "other.dat"});
    QDir().mkpath(dir.file("folder.txt"));
    const QDateTime base(QDate(2024, 3, 5), QTime(10, 0, 0));
    setModified(dir.file("old.txt"), base);
    setModified(dir.file("mid.txt"), base.addSecs(60));
    // tie_b.txt is created and stamped before tie_a.txt, so the expected order of the two comes
    // from their names.
    setModified(dir.file("tie_b.txt"), base.addSecs(120));
    setModified(dir.file("tie_a.txt"), base.addSecs(120));
    setModified(dir.file("new.txt"), base.addSecs(600));
    // This is the oldest entry, but it is outside the pattern: it would head the list if *.txt
    // were not applied.
    setModified(dir.file("other.dat"), base.addSecs(-600));
    // setModified opens its target for writing, which fails on a folder, so this time is set by
    // path. A null time array means now, which is later than the 2024 stamps and puts folder.txt
    // last.
    ASSERT_EQ(::utimes(dir.file("folder.txt").toLocal8Bit().constData(), nullptr), 0);

    TStringList fl;
    // The call must replace the contents of the list, not add to them.
    fl.Add("stale");
    TGeneralFunctions::GetSortedFileList(fl, dir.file("*.txt"));
    EXPECT_EQ(fl.toQStringList(),
              QStringList({"old.txt", "mid.txt", "tie_a.txt", "tie_b.txt", "new.txt", "folder.txt"}));

    TGeneralFunctions::GetSortedFileList(fl, dir.file("*.none"));
    EXPECT_EQ(fl.Count(), 0);
}

TEST(GeneralFunctionsFiles, FilesInUseAreThoseSomeProcessHoldsOpen)
{
    TempDir dir;
    makeFiles(dir, {"held.txt", "closed.txt"});
    EXPECT_FALSE(TGeneralFunctions::IsFileInUse(dir.file("closed.txt")));
    EXPECT_FALSE(TGeneralFunctions::IsFileInUse(dir.file("missing.txt")));

    // Another program keeps the file open for writing until its input ends.
    QProcess writer;
    writer.setStandardOutputFile(dir.file("held.txt"), QIODevice::Append);
    writer.start("cat", {});
    ASSERT_TRUE(writer.waitForStarted());
    EXPECT_TRUE(TGeneralFunctions::IsFileInUse(dir.file("held.txt")));
    // End of input makes cat exit. The test has to wait for that, because the file stays open
    // until the process is gone.
    writer.closeWriteChannel();
    ASSERT_TRUE(writer.waitForFinished());
    EXPECT_FALSE(TGeneralFunctions::IsFileInUse(dir.file("held.txt")));

    // So does this process.
    QFile own(dir.file("closed.txt"));
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    // A handle for reading is enough, and the process that asks is not left out.
    EXPECT_TRUE(TGeneralFunctions::IsFileInUse(dir.file("closed.txt")));
}

TEST(GeneralFunctionsFiles, CleanFileNames)
{
    // Spaces, parentheses and dots pass. Both slashes, the colon, wildcards, the double quote,
    // angle brackets and the bar are refused even where the platform would allow them, and so is
    // an empty name.
    const struct { const char* name; bool clean; } cases[] = {
        {"report1", true}, {"my report (2).txt", true}, {"", false}, {"a/b", false},
        {"a\\b", false},   {"a:b", false},   {"a*", false}, {"a?", false},
        {"a\"b", false},   {"<a>", false},   {"a|b", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TGeneralFunctions::IsCleanFileName(c.name), c.clean) << c.name;
}

TEST(GeneralFunctionsFiles, ReplaceStrRescansAndAlwaysEnds)
{
    // Traced for aaaab with ab replaced by b: aaab, aab, ab, b, since an occurrence formed by a
    // replacement is replaced again. Rescanning would not end if the replacement held the search
    // text, so a to aa passes over banana once. An empty search text leaves the input unchanged.
    const struct { const char* s; const char* find; const char* repl; const char* result; } cases[] = {
        {"banana", "a", "b", "bbnbnb"},
        {"aab", "ab", "b", "b"},              // a replacement forms a new occurrence
        {"aaaab", "ab", "b", "b"},
        {"xaaby", "aab", "a", "xay"},
        {"abc", "", "x", "abc"},
        {"abc", "x", "y", "abc"},
        {"Abc", "a", "", "Abc"},              // case-sensitive
        {"a.b.c", ".", "", "abc"},
        {"banana", "a", "aa", "baanaanaa"},   // the replacement holds the search text: one pass
        {"aXb", "X", "XX", "aXXb"},
        {"", "a", "b", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TGeneralFunctions::ReplaceStr(c.s, c.find, c.repl), QString::fromLatin1(c.result))
            << c.s << " " << c.find << " " << c.repl;
}

TEST(GeneralFunctionsFiles, TableNamesAfterKeywordsAreLowerCased)
{
    // The keyword is matched in either letter case, with its surrounding spaces, and outside
    // quotes; the one name after it is lowered, also inside backticks. Line breaks outside quotes
    // turn into spaces one for one, so CR LF gives two, while a break inside quotes stays. In a
    // comma list the second table keeps its case, as Items does.
    const struct { const char* sql; const char* keyword; const char* result; } cases[] = {
        {"select A from MyTable where X=1", " from ", "select A from mytable where X=1"},
        {"select A FROM MyTable", " from ", "select A FROM mytable"},
        {"select A from MyTable", " from ", "select A from mytable"},
        {"select * from (select A from Inner_T) Q", " from ", "select * from (select A from inner_t) Q"},
        {"select A from", " from ", "select A from"},
        {"select A from ", " from ", "select A from "},
        {"delete from T1 where a in (select b from T2)", " from ", "delete from t1 where a in (select b from t2)"},
        {"select A\r\nfrom\nBig\nwhere X=1", " from ", "select A  from big where X=1"},
        {"insert into A select ' Big', x from Big", " into ", "insert into a select ' Big', x from Big"},
        {"insert into A select ' Big', x from Big", " from ", "insert into A select ' Big', x from big"},
        {"select 'a from B' from C", " from ", "select 'a from B' from c"},
        {"select 'it''s from X' from Y", " from ", "select 'it''s from X' from y"},
        {"select \"Col from T\" from Tab", " from ", "select \"Col from T\" from tab"},
        {"select A from `MyTab` where B='Q\nR'", " from ", "select A from `mytab` where B='Q\nR'"},
        {"select T.A from T", " from ", "select T.A from t"},
        {" update Stock set Qty=1", " update ", " update stock set Qty=1"},
        {"alter table Items add x int", " table ", "alter table items add x int"},
        {"select A from Sales, Items", " from ", "select A from sales, Items"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TGeneralFunctions::CallChangeTableNametoLowercase(c.sql, c.keyword),
                  QString::fromLatin1(c.result)) << c.sql;
}

TEST(GeneralFunctionsFiles, ProgramAndProcessesAreFoundByName)
{
    const QString exe = TGeneralFunctions::GetRealExeName();
    EXPECT_TRUE(QFileInfo(exe).isAbsolute());
    EXPECT_TRUE(QFileInfo(exe) == QFileInfo(QCoreApplication::applicationFilePath())) << qPrintable(exe);

    const QString name = QFileInfo(exe).fileName();
    // The running test program serves as the process to find. Letter case and a leading path do
    // not matter, but the name has to match in full: one character less or an added ending finds
    // nothing.
    EXPECT_TRUE(TGeneralFunctions::processExists(name));
    EXPECT_TRUE(TGeneralFunctions::processExists(name.toUpper()));
    EXPECT_TRUE(TGeneralFunctions::processExists(exe));
    EXPECT_FALSE(TGeneralFunctions::processExists(name + "_no_such_program"));
    EXPECT_FALSE(TGeneralFunctions::processExists(name.left(name.size() - 1)));
}

TEST(GeneralFunctionsFiles, StartingAFileWaitsForTheProgramAndReportsFailedLaunches)
{
    TempDir dir;
    // The script writes its marker beside itself through $0, so the result does not depend on the
    // current folder.
    dir.write("run.sh", "#!/bin/sh\nprintf done > \"$(dirname \"$0\")/marker\"\n");
    // The literal is split because E is a hex digit and would otherwise join the \x7f escape. The
    // length 25 is that one byte plus 24 characters of text.
    dir.write("garbage", QByteArray("\x7f" "ELF not really a program", 25));
    // garbage needs the execute bit too, so that its launch fails over its contents and not its
    // permissions.
    for (const char* f : {"run.sh", "garbage"})
        fs::permissions(dir.file(f).toStdString(), fs::perms::owner_exec, fs::perm_options::add);

    TGeneralFunctions gf;
    EXPECT_FALSE(gf.ShellExecute_WithInfo(dir.file("missing.sh")));
    EXPECT_TRUE(gf.ShellExecute_WithInfo(dir.file("run.sh")));
    EXPECT_EQ(dir.read("marker"), "done") << "the call returns after the program has ended";
    EXPECT_FALSE(gf.ShellExecute_WithInfo(dir.file("garbage")));
}

TEST(GeneralFunctionsFiles, VersionTextOfAFileAndOfTheProgram)
{
    // The expected texts depend on these settings, so they are fixed for the test. In this test fs
    // means the settings and hides the std::filesystem alias.
    TFormatSettings fs;
    fs.ShortDateFormat = "dd/mm/yyyy";
    fs.LongTimeFormat = "hh:nn:ss";
    fs.DateSeparator = u'/';
    fs.TimeSeparator = u':';
    ScopedFormatSettings scoped(fs);

    TempDir dir;
    dir.write("tool.bin", "x");
    setModified(dir.file("tool.bin"), QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    TGeneralFunctions gf;
    gf.exeverno = "kept";
    // Without version data the text is the time stamp alone; the closing bracket comes with the
    // version part, as the last check shows.
    EXPECT_EQ(gf.GetVersion(dir.file("tool.bin")), "[Compiled on 05/03/2024 14:07:09");
    {
        testsupport::CurrentDirScope cd(dir.path());
        EXPECT_EQ(gf.GetVersion("tool.bin"), "[Compiled on 05/03/2024 14:07:09");
    }
    EXPECT_EQ(gf.GetVersion(dir.file("missing.bin")), "");
    EXPECT_EQ(gf.exeverno, "kept") << "a file without version data changes nothing";

    // The program's own file carries the build's version data.
    const QString exe = TGeneralFunctions::GetRealExeName();
    const QString text = gf.GetVersion(exe);
    const QString expectedVersion = QStringLiteral(RIVLET_TEST_PROJECT_VERSION ".0");
    EXPECT_EQ(gf.exeverno, expectedVersion);
    EXPECT_TRUE(gf.AppVarComments.startsWith("Built ")) << qPrintable(gf.AppVarComments);
    const QString compiled = "[Compiled on " +
                             DateTimeToStr(QDateTimeToDateTime(QFileInfo(exe).lastModified()));
    EXPECT_EQ(text, compiled + "] [File Version : " + expectedVersion + "]] [Product Version : " +
                        RIVLET_TEST_PROJECT_VERSION + "][" + gf.AppVarComments + "]");
}
