// The file built-ins over temporary folders (each flag, ":var" arguments, the report texts, paths
// that climb out of the project's folders), the CSV header, the string cipher and the cache pair.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "EvalTestSupport.h"

namespace {

// Calls the file, CSV header, cipher and cache built-ins through real expressions, then checks the
// bytes on disk, the expression's value and the lines reported. The start folder is the test's
// temporary folder, so a bare file name lands there. The call helper wraps arguments in brace
// literals, clears the trace and requires success with an empty value; reports then picks the
// lines that reached both the trace and the error log. Because each call clears the trace, reports
// has to be read before the next one.
class FileBuiltins : public EvalFixture {
protected:
    void SetUp() override
    {
        // The base SetUp creates gf and its log file settings, so it must come before the start
        // folder is set.
        EvalFixture::SetUp();
        gf->StartPath = dir.path();
    }
    QString path(const QString& name) const { return dir.file(name); }
    void put(const QString& name, const QByteArray& bytes) const
    {
        // Creates the parent folders first, so a name such as src/sub/c.txt can be given without
        // preparing src/sub.
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        dir.write(name, bytes);
    }
    bool exists(const QString& name) const { return QFileInfo::exists(path(name)); }
    // Runs one call that must not fail the expression; its arguments are brace literals.
    void call(const QString& builtin, const QStringList& args)
    {
        QStringList quoted;
        // The arguments are joined into text such as createfile({note.txt},{second},{false}). A
        // brace literal ends at its matching brace, so an argument with unbalanced braces would
        // break the expression.
        for (const QString& a : args)
            quoted << u'{' + a + u'}';
        const QString expr = builtin + u'(' + quoted.join(u',') + u')';
        trace.clear();
        // A failed assertion leaves only this helper, not the test that called it, so the checks
        // after the call still run.
        ASSERT_TRUE(ev->Evaluate(expr)) << expr.toStdString() << ": " << ev->ErrorMsg.toStdString();
        EXPECT_EQ(ev->Value, QString());
    }
    // The report lines of the last call: trace lines that went to the error log as well.
    QStringList reports() const
    {
        QStringList out;
        // The log file grows through the whole test, while the trace starts anew with each call.
        // Taking the trace lines that are also in the log leaves the reports of the last call and
        // drops ordinary trace lines.
        const QStringList log = logLines();
        for (const QString& t : trace)
            if (log.contains(t))
                out << t;
        return out;
    }
};

TEST_F(FileBuiltins, CreateFileWritesOneLineAndAppendsUnlessTold)
{
    ev->RegisterVar(QStringLiteral("flag"), u'c', QStringLiteral("TRUE"));
    call(QStringLiteral("createfile"), {QStringLiteral("note.txt"), QStringLiteral("first é")});
    // The é is stored as the single byte E9, and each line ends in CR LF.
    EXPECT_EQ(dir.read(QStringLiteral("note.txt")), QByteArray("first \xE9\r\n"));   // the start folder, ANSI
    call(QStringLiteral("createfile"), {QStringLiteral("note.txt"), QStringLiteral("second"), QStringLiteral("false")});
    // An empty flag appends just as "false" does, and the full path reaches the same file as the
    // bare name.
    call(QStringLiteral("createfile"), {path(QStringLiteral("note.txt")), QStringLiteral("third"), QString()});
    EXPECT_EQ(dir.read(QStringLiteral("note.txt")), QByteArray("first \xE9\r\nsecond\r\nthird\r\n"));
    // The colon makes the argument the value of the variable flag. Its TRUE counts in upper case
    // too, and the file is replaced instead of extended.
    call(QStringLiteral("createfile"), {QStringLiteral("note.txt"), QStringLiteral("only"), QStringLiteral(":flag")});
    EXPECT_EQ(dir.read(QStringLiteral("note.txt")), QByteArray("only\r\n"));
    // A missing folder is made with its parents; "\" separates folders too.
    call(QStringLiteral("createfile"), {path(QStringLiteral("a\\b\\c.txt")), QStringLiteral("x")});
    EXPECT_EQ(dir.read(QStringLiteral("a/b/c.txt")), QByteArray("x\r\n"));
    EXPECT_TRUE(reports().isEmpty());

    // A file another holder keeps open is left alone and reported.
    QFile held(path(QStringLiteral("note.txt")));
    // The handle stays open during the call. The flag "true" would replace the content, so finding
    // the old line after the close shows that the file was not touched.
    ASSERT_TRUE(held.open(QIODevice::ReadWrite));
    call(QStringLiteral("createfile"), {QStringLiteral("note.txt"), QStringLiteral("lost"), QStringLiteral("true")});
    EXPECT_EQ(reports(), QStringList{QStringLiteral("Error in CreateFile : ") + path(QStringLiteral("note.txt")) +
                                     QStringLiteral(" File is being accessed by some other process.")});
    held.close();
    EXPECT_EQ(dir.read(QStringLiteral("note.txt")), QByteArray("only\r\n"));
}

TEST_F(FileBuiltins, CopiesAndMovesOfFilesFollowTheirFlags)
{
    put(QStringLiteral("src.txt"), "new");
    put(QStringLiteral("kept.txt"), "old");
    ev->RegisterVar(QStringLiteral("source"), u'c', path(QStringLiteral("src.txt")));
    const QString missing = path(QStringLiteral("missing.txt"));

    call(QStringLiteral("clonefile"), {missing, path(QStringLiteral("x.txt"))});
    // Report texts are compared letter for letter, so a change of wording in the built-in needs
    // the same change here.
    EXPECT_EQ(reports(), QStringList{QStringLiteral("Source file :") + missing + QStringLiteral(" deos not exits")});
    // For clonefile "True" protects an existing target: the copy is refused with a report and the
    // old content stays. With "no" on the next call the same target is overwritten.
    call(QStringLiteral("clonefile"), {QStringLiteral(":source"), path(QStringLiteral("kept.txt")), QStringLiteral("True")});
    ASSERT_EQ(reports().size(), 1);
    EXPECT_TRUE(reports().first().startsWith(QStringLiteral("Error in CloneFile : ")));
    EXPECT_EQ(dir.read(QStringLiteral("kept.txt")), QByteArray("old"));
    call(QStringLiteral("clonefile"), {QStringLiteral(":source"), path(QStringLiteral("kept.txt")), QStringLiteral("no")});
    EXPECT_EQ(dir.read(QStringLiteral("kept.txt")), QByteArray("new"));
    call(QStringLiteral("clonefile"), {QStringLiteral(":source"), path(QStringLiteral("deep/er/copy.txt"))});
    EXPECT_EQ(dir.read(QStringLiteral("deep/er/copy.txt")), QByteArray("new"));
    EXPECT_TRUE(reports().isEmpty());
    // The name alone has 300 characters, over the limit of 255 that the report states.
    call(QStringLiteral("clonefile"), {QStringLiteral(":source"), path(QString(300, u'n'))});
    EXPECT_EQ(reports(), QStringList{QStringLiteral("Error in CloneFile : The file name (filepath+filename) is larger than is "
                                                    "supported by the file system.It should have lesss than 255 characters.")});

    // xcopyfile moves; an existing target stays unless the flag is "false".
    put(QStringLiteral("m1.txt"), "one");
    put(QStringLiteral("m2.txt"), "two");
    call(QStringLiteral("xcopyfile"), {missing, path(QStringLiteral("y.txt"))});
    EXPECT_EQ(reports(), QStringList{QStringLiteral("Source file (") + missing + QStringLiteral(") does not exists.")});
    // Here the refusal is silent, unlike in clonefile: no report appears, and both files keep
    // their content. A caller learns of it only by looking at the files.
    call(QStringLiteral("xcopyfile"), {path(QStringLiteral("m1.txt")), path(QStringLiteral("m2.txt")), QStringLiteral("true")});
    EXPECT_TRUE(reports().isEmpty());
    EXPECT_EQ(dir.read(QStringLiteral("m1.txt")), QByteArray("one"));
    EXPECT_EQ(dir.read(QStringLiteral("m2.txt")), QByteArray("two"));
    // The flag is read without regard to case. The move replaces the target and removes the
    // source.
    call(QStringLiteral("xcopyfile"), {path(QStringLiteral("m1.txt")), path(QStringLiteral("m2.txt")), QStringLiteral("FALSE")});
    EXPECT_FALSE(exists(QStringLiteral("m1.txt")));
    EXPECT_EQ(dir.read(QStringLiteral("m2.txt")), QByteArray("one"));
    call(QStringLiteral("xcopyfile"), {path(QStringLiteral("m2.txt")), path(QStringLiteral("moved/m.txt"))});
    EXPECT_EQ(dir.read(QStringLiteral("moved/m.txt")), QByteArray("one"));
    EXPECT_FALSE(exists(QStringLiteral("m2.txt")));

    // removefile: a missing file is no error.
    call(QStringLiteral("removefile"), {missing});
    call(QStringLiteral("removefile"), {path(QStringLiteral("moved/m.txt"))});
    EXPECT_FALSE(exists(QStringLiteral("moved/m.txt")));
    EXPECT_TRUE(reports().isEmpty());
}

TEST_F(FileBuiltins, FolderCopiesMovesAndDeletes)
{
    put(QStringLiteral("src/a.txt"), "a");
    put(QStringLiteral("src/b.txt"), "b");
    put(QStringLiteral("src/sub/c.txt"), "c");
    put(QStringLiteral("dst/b.txt"), "old b");
    put(QStringLiteral("dst/mine.txt"), "mine");

    // clonedir copies the files (not the folders), overwriting.
    call(QStringLiteral("clonedir"), {path(QStringLiteral("src\\")), path(QStringLiteral("dst"))});
    EXPECT_EQ(dir.read(QStringLiteral("dst/a.txt")), QByteArray("a"));
    EXPECT_EQ(dir.read(QStringLiteral("dst/b.txt")), QByteArray("b"));
    EXPECT_FALSE(exists(QStringLiteral("dst/sub")));
    call(QStringLiteral("clonedir"), {path(QStringLiteral("src")), path(QStringLiteral("new/dst"))});
    EXPECT_TRUE(exists(QStringLiteral("new/dst/a.txt")));
    // A missing source folder fails the whole expression instead of being reported, so this goes
    // to Evaluate directly; the call helper would count it as a test failure.
    EXPECT_FALSE(ev->Evaluate(QStringLiteral("clonedir({") + path(QStringLiteral("nosrc")) + QStringLiteral("}, {x})")));
    EXPECT_EQ(ev->ErrorMsg, QStringLiteral("Source directory does not found."));

    // A copy that stops takes back what it added, and only that.
    const QString longTarget = path(QString(60, u't'));
    put(QString(60, u't') + QStringLiteral("/mine.txt"), "mine");
    put(QStringLiteral("s2/a.txt"), "a");
    // The name's length is set so that the temporary folder's own length cancels out. The source
    // path comes to about 203 characters and the target, with 60 letters of folder name, to about
    // 261, so only the target passes the limit of 255, wherever the temporary folder lies.
    put(QStringLiteral("s2/") + QString(200 - dir.path().size(), u'z'), "z");
    call(QStringLiteral("clonedir"), {path(QStringLiteral("s2")), longTarget});
    ASSERT_EQ(reports().size(), 1);
    EXPECT_TRUE(reports().first().startsWith(QStringLiteral("Error in CloneDir : The file name (filepath+filename) is larger")));
    // No copy of a.txt may remain after the failure, while mine.txt, which was there before, has
    // to survive the clean-up.
    EXPECT_FALSE(QFileInfo::exists(longTarget + QStringLiteral("/a.txt")));
    EXPECT_TRUE(QFileInfo::exists(longTarget + QStringLiteral("/mine.txt")));

    // xcopydir moves files and folders; an entry that fails does not stop the others.
    put(QStringLiteral("to/sub/keep.txt"), "blocks the folder move");
    call(QStringLiteral("xcopydir"), {path(QStringLiteral("src")), path(QStringLiteral("to"))});
    EXPECT_EQ(dir.read(QStringLiteral("to/a.txt")), QByteArray("a"));
    EXPECT_EQ(dir.read(QStringLiteral("to/b.txt")), QByteArray("b"));
    EXPECT_TRUE(exists(QStringLiteral("src/sub/c.txt")));
    EXPECT_TRUE(trace.contains(path(QStringLiteral("src/sub")) + QStringLiteral(" file is not Moved to ") +
                               path(QStringLiteral("to/sub"))));
    // The "is not Moved to" line above goes to the trace only; the single report is the one that
    // also reached the log.
    ASSERT_EQ(reports().size(), 1);
    EXPECT_TRUE(reports().first().startsWith(QStringLiteral("XCopyDir Error : ")));
    // The earlier failure left sub in src, and with no folder of that name in the way it now moves
    // with its content.
    call(QStringLiteral("xcopydir"), {path(QStringLiteral("src")), path(QStringLiteral("fresh"))});
    EXPECT_EQ(dir.read(QStringLiteral("fresh/sub/c.txt")), QByteArray("c"));
    call(QStringLiteral("xcopydir"), {path(QStringLiteral("nosrc")), path(QStringLiteral("fresh"))});
    EXPECT_EQ(reports(), QStringList{QStringLiteral("SourceDir (") + path(QStringLiteral("nosrc")) + QStringLiteral(") does not exist.")});
    // An empty target is reported as missing and is not taken to mean the start folder.
    call(QStringLiteral("xcopydir"), {path(QStringLiteral("fresh")), QString()});
    EXPECT_EQ(reports(), QStringList{QStringLiteral("TargetDir () does not exist.")});

    // deletedir: the folder with its contents; a missing one is no error.
    call(QStringLiteral("deletedir"), {path(QStringLiteral("fresh/"))});
    EXPECT_FALSE(exists(QStringLiteral("fresh")));
    call(QStringLiteral("deletedir"), {path(QStringLiteral("fresh"))});
    EXPECT_TRUE(reports().isEmpty());
}

TEST_F(FileBuiltins, PathsThatClimbOutOfTheProjectAreRefused)
{
    put(QStringLiteral("in/a.txt"), "a");
    const QString outside = dir.path() + QStringLiteral("../escaped.txt");
    call(QStringLiteral("createfile"), {outside, QStringLiteral("x")});
    call(QStringLiteral("clonefile"), {path(QStringLiteral("in/a.txt")), outside});
    // Backslashes count as separators in this check too: the path enters in, goes up to the start
    // folder and then one level above it.
    call(QStringLiteral("createfile"), {QStringLiteral("in\\..\\..\\escaped.txt"), QStringLiteral("x")});
    EXPECT_FALSE(QFileInfo::exists(outside));
    // This covers the last call only. The call helper also shows that a refused path leaves the
    // expression successful with an empty value.
    EXPECT_EQ(reports().size(), 1);
    EXPECT_TRUE(reports().first().endsWith(QStringLiteral(" leads out of the project's folders")));
    // ".." that stays inside is a path like any other.
    call(QStringLiteral("createfile"), {path(QStringLiteral("in/../in/b.txt")), QStringLiteral("b")});
    EXPECT_EQ(dir.read(QStringLiteral("in/b.txt")), QByteArray("b\r\n"));
}

TEST_F(FileBuiltins, CsvHeaderIsTheFirstLine)
{
    // Without a mark at the start the byte EF is read as ANSI and gives ï. The second file starts
    // with the UTF-8 mark EF BB BF, so C3 A4 is read as ä, and the mark itself must not show up in
    // the header.
    put(QStringLiteral("plain.csv"), "id,na\xEFme\r\n1,2\r\n");
    put(QStringLiteral("bom.csv"), "\xEF\xBB\xBFid,n\xC3\xA4me\n1\n");
    put(QStringLiteral("empty.csv"), "");
    const struct {
        const char* file;
        QString header;
    } cases[] = {
        {"plain.csv", QStringLiteral("id,naïme")},
        {"bom.csv", QStringLiteral("id,näme")},
        {"empty.csv", QString()},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(ev->Evaluate(QStringLiteral("GetCsvHeader({") + path(QString::fromLatin1(c.file)) + QStringLiteral("})")));
        EXPECT_EQ(ev->Value, c.header) << c.file;
    }
    // These calls bypass the call helper, which expects an empty value, so the trace is cleared by
    // hand to make reports cover only the missing file.
    trace.clear();
    ASSERT_TRUE(ev->Evaluate(QStringLiteral("GetCsvHeader({") + path(QStringLiteral("none.csv")) + QStringLiteral("})")));
    EXPECT_EQ(ev->Value, QString());
    ASSERT_EQ(reports().size(), 1);
    EXPECT_TRUE(reports().first().startsWith(QStringLiteral("GetCsvHeader Error : ")));
}

TEST_F(FileBuiltins, CipherRoundTripsAndTheCacheKeepsNothing)
{
    ev->RegisterVar(QStringLiteral("secret"), u'c', QStringLiteral("  pa55 wörd "));
    ASSERT_TRUE(ev->Evaluate(QStringLiteral("encryptstr({:secret})")));
    const QString cipher = ev->Value;
    // The blanks at both ends are encrypted with the rest, since the result equals that of the
    // untrimmed text.
    EXPECT_EQ(cipher, gf->EncryptStr(QStringLiteral("  pa55 wörd ")));
    // The clear text has 12 characters, 0C in hex, written as four bytes with the lowest first.
    // Each block after that takes 32 hex digits, which is 16 bytes.
    EXPECT_EQ(cipher.left(8), QStringLiteral("0C000000"));   // the clear length, then whole blocks
    EXPECT_EQ((cipher.size() - 8) % 32, 0);
    ev->RegisterVar(QStringLiteral("c"), u'c', cipher);
    ASSERT_TRUE(ev->Evaluate(QStringLiteral("decryptstr({:c})")));
    // The value comes back without its outer blanks, so text whose leading or trailing blanks
    // matter doesn't survive this round trip.
    EXPECT_EQ(ev->Value, QStringLiteral("pa55 wörd"));
    for (const QString& line : trace)
        EXPECT_FALSE(line.contains(QStringLiteral("pa55"))) << line.toStdString();

    ASSERT_TRUE(ev->Evaluate(QStringLiteral("settoredis({k}, {v}, {host}, {pw}, 30)")));
    // The value stored just before is not found again: the read succeeds and gives an empty text,
    // so callers must cope with a miss every time.
    ASSERT_TRUE(ev->Evaluate(QStringLiteral("getfromredis({k}, {host}, {pw})")));
    EXPECT_EQ(ev->Value, QString());
    // Leaving out the fifth argument fails the expression.
    EXPECT_FALSE(ev->Evaluate(QStringLiteral("settoredis({k}, {v}, {host}, {pw})")));
}

}  // namespace
