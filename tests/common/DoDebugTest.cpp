// The trace and error log: what reaches the files, in which bytes, and what never fails.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "AnsiCodec.h"
#include "TestSupport.h"
#include "uDoDebug.h"
#include "uGeneralFunctions.h"

using testsupport::CurrentDirScope;
using testsupport::TempDir;

namespace {

// Keeps the ANSI code page at windows-1252 for one test and restores the previous one.
class Cp1252Scope {
public:
    // The initialiser runs before the body, so saved_ holds the previous code page before
    // windows-1252 replaces it. Declared first in a test, the object is destroyed last and covers
    // all file checks.
    Cp1252Scope() : saved_(AnsiCodePage()) { SetAnsiCodePage(QStringLiteral("windows-1252")); }
    ~Cp1252Scope() { SetAnsiCodePage(saved_); }
private:
    QString saved_;
};

}  // namespace

TEST(DoDebug, TraceFileHoldsTheFirstLineThenEachTracedLineByTheLineRules)
{
    // The expected bytes depend on this page: the euro sign becomes the single byte 0x80, and the
    // Greek capital omega, which windows-1252 lacks, becomes "?".
    Cp1252Scope cp;
    TempDir tmp;
    // Old content proves that activation replaces the file: the expected bytes below start with
    // exedetails, not with this line.
    tmp.write("trace.txt", "from an earlier session\r\n");
    TDoDebug d;
    d.filename = tmp.file("trace.txt");
    d.exedetails = QStringLiteral("Rivlet 2.4 build 17");
    d.SwitchTracing(true);
    EXPECT_TRUE(d.Active());

    // A leading ">>" puts an empty line before the text, while one arrow or a space in front does
    // not. A line containing "connectinfo" in upper or mixed case is dropped whole, yet "connect"
    // alone passes. The split literal "\xdf" "e" stops the hex escape from taking the letter e as
    // another digit.
    const struct { const char* line; const char* written; } cases[] = {
        {"SetDefaults starts", "SetDefaults starts\r\n"},
        {">>Calling web service Getcds", "\r\n>>Calling web service Getcds\r\n"},
        {">one arrow", ">one arrow\r\n"},
        {" >>not at the start", " >>not at the start\r\n"},
        {"select * from CONNECTINFO where 1=1", ""},
        {"update ConnectInfo set x = 1", ""},
        {"connect to the database", "connect to the database\r\n"},
        {"", "\r\n"},
        {"Gr\xc3\xbc\xc3\x9f\x65 \xe2\x82\xac 5", "Gr\xfc\xdf" "e \x80 5\r\n"},
        {"\xce\xa9mega", "?mega\r\n"},
    };
    // The text grows case by case and is compared with the whole file, so a dropped line must
    // leave the file exactly as it was.
    QByteArray expected = "Rivlet 2.4 build 17\r\n";
    for (const auto& c : cases) {
        d.Msg(QString::fromUtf8(c.line));
        expected += c.written;
        // Each line is on disk when Msg returns.
        EXPECT_EQ(tmp.read("trace.txt"), expected) << "after tracing " << c.line;
    }
}

TEST(DoDebug, EachActivationStartsANewFileAndSwitchingOffKeepsIt)
{
    TempDir tmp;
    TDoDebug d;
    d.filename = tmp.file("t.txt");
    d.SwitchTracing(true);
    d.Msg(QStringLiteral("first session"));
    // Changed while tracing is on, the details show up in the file because the next
    // SwitchTracing(true) writes them as its first line.
    d.exedetails = QStringLiteral("exe v2");
    // No SwitchTracing(false) comes in between: switching on twice is enough to discard "first
    // session".
    d.SwitchTracing(true);
    d.Msg(QStringLiteral("second session"));
    EXPECT_EQ(tmp.read("t.txt"), QByteArray("exe v2\r\nsecond session\r\n"));

    d.SwitchTracing(false);
    EXPECT_FALSE(d.Active());
    d.Msg(QStringLiteral("while off"));
    EXPECT_EQ(tmp.read("t.txt"), QByteArray("exe v2\r\nsecond session\r\n"));
    // With no component named, "while off" is not collected in memory either, and the lines that
    // went to the file have left nothing in this list.
    EXPECT_EQ(d.tracefile.Count(), 0);

    // An empty first line when there are no executable details.
    TDoDebug e;
    e.filename = tmp.file("e.txt");
    e.SwitchTracing(true);
    EXPECT_EQ(tmp.read("e.txt"), QByteArray("\r\n"));
}

TEST(DoDebug, TracingOffCollectsOnlyWhenAComponentIsNamed)
{
    TempDir tmp;
    TDoDebug d;
    d.filename = tmp.file("t.txt");
    EXPECT_FALSE(d.TakesLines());   // callers need not compose lines that go nowhere
    d.Msg(QStringLiteral("dropped"));
    EXPECT_EQ(d.tracefile.Count(), 0);

    // A component name makes Msg collect lines in tracefile, in memory, although tracing is off
    // and no file is created.
    d.debugcomp = QStringLiteral("uXDS");
    EXPECT_TRUE(d.TakesLines());
    d.Msg(QStringLiteral("kept 1"));
    // The "connectinfo" filter of the trace file does not apply to the collected list, so this
    // line must be kept.
    d.Msg(QStringLiteral("kept connectinfo 2"));
    EXPECT_EQ(d.tracefile.toQStringList(), QStringList({"kept 1", "kept connectinfo 2"}));
    EXPECT_FALSE(QFile::exists(tmp.file("t.txt")));

    // Service mode overrides the component name, which is still set: the count stays at 2.
    d.isservice = true;
    EXPECT_FALSE(d.TakesLines());
    d.Msg(QStringLiteral("service line"));
    EXPECT_EQ(d.tracefile.Count(), 2);

    // Any other receiver takes every line; no receiver takes none.
    QStringList seen;
    // The lambda refers to seen, which is destroyed before d because it is declared later. Msg is
    // replaced below, before that happens.
    d.Msg = [&](const QString& line) { seen << line; };
    EXPECT_TRUE(d.TakesLines());
    d.Msg = nullptr;
    EXPECT_FALSE(d.TakesLines());
    d.filename = tmp.file("on.txt");
    // isservice is still true and Msg was just set to null, so switching tracing on is by itself
    // enough for lines to be taken again.
    d.SwitchTracing(true);
    EXPECT_TRUE(d.TakesLines());
}

TEST(DoDebug, ServiceKeepsTheOldFileAndWritesNoFirstLine)
{
    TempDir tmp;
    tmp.write("t.txt", "old\r\n");
    TDoDebug d;
    // Set before SwitchTracing, because activation is what would otherwise start a new file and
    // write exedetails into it.
    d.isservice = true;
    d.filename = tmp.file("t.txt");
    d.exedetails = QStringLiteral("exe");
    d.SwitchTracing(true);
    d.Msg(QStringLiteral("svc"));
    EXPECT_EQ(tmp.read("t.txt"), QByteArray("old\r\nsvc\r\n"));

    // Naming the error log is not enough in service mode: Log leaves no file behind.
    d.Mvr_logfname = tmp.file("err.log");
    d.Log(QStringLiteral("an error"));
    EXPECT_FALSE(QFile::exists(tmp.file("err.log")));
}

TEST(DoDebug, WriteFlagOffWritesNothingNotEvenTheFirstLine)
{
    TempDir tmp;
    TDoDebug d;
    d.filename = tmp.file("t.txt");
    d.exedetails = QStringLiteral("exe");
    d.bWriteFlag = false;
    d.SwitchTracing(true);
    d.Msg(QStringLiteral("line"));
    EXPECT_FALSE(QFile::exists(tmp.file("t.txt")));
    // Raising the flag in the middle of a session lets later lines through. The first line skipped
    // at activation is not made up for, so the file holds "line" without "exe".
    d.bWriteFlag = true;
    d.Msg(QStringLiteral("line"));
    EXPECT_EQ(tmp.read("t.txt"), QByteArray("line\r\n"));
}

TEST(DoDebug, DefaultTraceFileIsInTheCurrentFolder)
{
    TempDir tmp;
    // The default name is relative, so the current folder decides where the file lands. Declared
    // after tmp, this scope ends before the folder object does.
    CurrentDirScope cwd(tmp.path());
    TDoDebug d;
    EXPECT_EQ(d.filename, QStringLiteral("tracemsg.txt"));
    d.exedetails = QStringLiteral("details");
    d.SwitchTracing(true);
    d.Msg(QStringLiteral("x"));
    EXPECT_EQ(tmp.read("tracemsg.txt"), QByteArray("details\r\nx\r\n"));

    // An empty name is replaced by the default at activation, and the file starts anew: "x" from
    // the session above is gone.
    d.filename.clear();
    d.SwitchTracing(true);
    EXPECT_EQ(d.filename, QStringLiteral("tracemsg.txt"));
    EXPECT_EQ(tmp.read("tracemsg.txt"), QByteArray("details\r\n"));
}

TEST(DoDebug, ErrorLogAppendsLinesInTheCallersFormatOnlyWhenNamed)
{
    TempDir tmp;
    TGeneralFunctions gf;
    gf.Mvr_logstr = QStringLiteral("PRJ01");
    gf.LogError(QStringLiteral("uXDS"), QStringLiteral("open"), QStringLiteral("relation does not exist"));
    EXPECT_FALSE(QFile::exists(tmp.file("err.log")));

    gf.DoDebug->Mvr_logfname = tmp.file("err.log");
    gf.LogError(QStringLiteral("uXDS"), QStringLiteral("open"), QStringLiteral("relation does not exist"));
    gf.DoDebug->Log(QStringLiteral(">>next block"));
    gf.Mvr_logstr.clear();
    gf.LogError(QStringLiteral("uDBManager"), QStringLiteral("SetDefaults"), QStringLiteral("no rows"));
    EXPECT_EQ(tmp.read("err.log"), QByteArray("PRJ01\\uXDS\\open - relation does not exist\r\n"
                                              "\r\n>>next block\r\n"
                                              "\\uDBManager\\SetDefaults - no rows\r\n"));
    // Tracing is separate from the error log.
    EXPECT_FALSE(QFile::exists(tmp.file("tracemsg.txt")));
}

TEST(DoDebug, UnwritableFilesNeverFailTheCallerAndAreReportedOnce)
{
    TempDir tmp;
    TDoDebug d;
    // The parent folder is missing, so opening either file fails until the folder is created
    // further down.
    d.filename = tmp.file("no-such-folder/trace.txt");
    d.Mvr_logfname = tmp.file("no-such-folder/err.log");
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW({
        d.SwitchTracing(true);
        d.Msg(QStringLiteral("one"));
        d.Msg(QStringLiteral(">>two"));
        d.Log(QStringLiteral("err one"));
        d.Log(QStringLiteral("err two"));
    });
    // Fetching the text also ends the capture begun above. Activation and two Msg calls could each
    // have reported the trace file, and two Log calls the error log, but one report per file is
    // expected.
    const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_EQ(err.count(QStringLiteral("trace.txt")), 1) << err.toStdString();
    EXPECT_EQ(err.count(QStringLiteral("err.log")), 1) << err.toStdString();
    EXPECT_TRUE(d.Active());

    // Usable again once the folder exists.
    QDir(tmp.path()).mkdir(QStringLiteral("no-such-folder"));
    // Opening is tried again for each line, so no new activation is needed. Lines lost earlier,
    // the first line included, are not written afterwards.
    d.Msg(QStringLiteral("three"));
    d.Log(QStringLiteral("err three"));
    EXPECT_EQ(tmp.read("no-such-folder/trace.txt"), QByteArray("three\r\n"));
    EXPECT_EQ(tmp.read("no-such-folder/err.log"), QByteArray("err three\r\n"));
}
