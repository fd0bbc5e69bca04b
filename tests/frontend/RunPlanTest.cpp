// The run plan: the command line read once into a road and the answers every later step takes
// from it, the outputs the command line names, and the display question asked before the GUI
// application (a display that does not answer is no display).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <functional>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "RunPlan.h"
#include "SilentDisplay.h"
#include "TestSupport.h"
#include "export/OutputFormats.h"

using namespace Qt::StringLiterals;
using testsupport::TempDir;

namespace {

const char* roadName(RunRoad r)
{
    switch (r) {
    case RunRoad::Login: return "login";
    case RunRoad::ProjectPanel: return "panel";
    case RunRoad::Workbench: return "workbench";
    case RunRoad::Designer: return "designer";
    case RunRoad::Preview: return "preview";
    case RunRoad::Output: return "output";
    case RunRoad::Bulk: return "bulk";
    case RunRoad::Refused: return "refused";
    }
    return "?";
}

// Sets (or, with a null value, removes) an environment variable for the life of the object.
class EnvOverride {
public:
    EnvOverride(const char* name, const char* value) : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name))
    {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~EnvOverride()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// A Unix socket listening at path, as a compositor listens; closed with the object.
class ListeningSocket {
public:
    explicit ListeningSocket(const QByteArray& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::copy(path.begin(), path.end(), addr.sun_path);
        listening_ = fd_ >= 0 && path.size() < qsizetype(sizeof addr.sun_path) &&
                     ::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 4) == 0;
    }
    ~ListeningSocket()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    bool listening() const { return listening_; }

private:
    int fd_;
    bool listening_ = false;
};

}  // namespace

// Every question about a run is answered from the one reading: its road, whether a person is at
// the screen (dialogs, error boxes), and whether it shows no window (it then draws off screen).
// An argument the run would reject is refused by the reading itself, and shows no window.
TEST(RunPlan, OneReadingAnswersEveryQuestion)
{
    const struct {
        const char* arg;
        const char* road;
        bool interactive;
        bool noWindow;
    } cases[] = {
        {"", "login", true, false},
        {",,,,", "panel", true, false},
        {"custid=7,report=invoice,output=pdf", "panel", true, false},
        {"project=demo", "workbench", true, false},
        {"project=demo,report= ,output=pdf", "workbench", true, false},
        {"project=demo,report=invoice,mode=define,output=pdf", "designer", true, false},
        {"project=demo,report=invoice,mode=run", "preview", true, false},
        {"project=demo,report=invoice,mode=run,output=preview", "preview", true, false},
        {"project=demo,report=invoice,mode=show,output=pdf", "preview", true, false},
        {"project=demo,report=invoice,mode=run,output=pdf,custid=7", "output", false, true},
        {"Project=Demo,Report=Invoice,Output=XLSX", "output", false, true},   // names and values in any case
        {"report=invoice,project=demo,output=msword", "output", false, true},
        {"project=demo,report=invoice,output=html,showfile=false", "output", false, true},
        {"project=demo,report=invoice,output=emailxml,host=mail,<?mailto>a@b</mailto>", "output", false, true},
        {"project=demo,report=invoice,output=pdf,showfile=True", "output", false, false},   // opens a desktop program
        {"project=demo,report=invoice,output=print", "output", false, false},
        {"project=demo,report=invoice,output=dos", "output", false, false},
        {"project=demo,source=jobs,output=fax,port=x", "bulk", false, false},   // the rows hold the options
        {"project=demo,report=invoice,output=fax", "refused", false, true},
        {"project=demo,report=invoice,mode=preview,output=fax", "refused", false, true},
        {"report=invoice,output=fax", "refused", false, true},
        {"project=demo,report=invoice,output=pdf,output=html", "refused", false, true},
        {"project=demo,report=invoice,output=emailpdf,port=x", "refused", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        const RunPlan p = ReadRunPlan(QString::fromUtf8(c.arg));
        EXPECT_STREQ(roadName(p.road), c.road);
        EXPECT_EQ(p.Interactive(), c.interactive);
        EXPECT_EQ(p.ShowsNoWindow(), c.noWindow);
        EXPECT_EQ(p.error.isEmpty(), p.road != RunRoad::Refused) << p.error.toStdString();
        EXPECT_EQ(p.output != nullptr, p.road == RunRoad::Output);
    }
}

// The reading keeps what the session needs later: the connection pairs, the run options and the
// report parameters in their order; a refused argument says why as its run ends.
TEST(RunPlan, KeepsBothReadingsAndSaysWhyItRefuses)
{
    const RunPlan p = ReadRunPlan(u"project=Demo,trace=1,report=Invoice,output=PDF,custid=7,Region=North"_s);
    EXPECT_EQ(p.connect.Projectname, u"demo"_s);
    EXPECT_EQ(p.connect.Trace, u"true"_s);
    EXPECT_EQ(p.options.reportname, u"invoice"_s);
    ASSERT_EQ(p.parameters.size(), 3);
    EXPECT_EQ(p.parameters[0].name, u"trace"_s);
    EXPECT_EQ(p.parameters[1].name, u"custid"_s);
    EXPECT_EQ(p.parameters[2].name, u"region"_s);
    EXPECT_EQ(p.parameters[2].value, u"North"_s);
    EXPECT_STREQ(p.output->key, "pdf");

    EXPECT_EQ(ReadRunPlan(u"project=demo,report=invoice,output=fax"_s).error, u"Unknown output 'fax'"_s);
    EXPECT_EQ(ReadRunPlan(u"project=demo,report=invoice,output=pdf,Report=x"_s).error,
              u"duplicate key report on the command line"_s);
    const RunPlan badPort = ReadRunPlan(u"project=demo,trace=true,report=invoice,output=pdf,port=x"_s);
    EXPECT_TRUE(badPort.error.contains(u"not a valid integer"_s)) << badPort.error.toStdString();
    EXPECT_EQ(badPort.connect.Trace, u"true"_s);   // the connection reading stands: the trace tells the error
}

// The command line names a column of the outputs table: each name finds the row whose road it
// takes, and only the file rows are what the preview's export menu offers.
TEST(RunPlan, TheCommandLineNamesAColumnOfTheOutputs)
{
    const struct {
        const char* name;
        const char* key;   // nullptr: no output of that name
    } cases[] = {
        {"pdf", "pdf"},   {"msword", "rtf"}, {"docx", "docx"}, {"xlsx", "xlsx"},      {"html", "html"},
        {"xml", "xml"},   {"print", "print"}, {"dos", "dos"},  {"emailpdf", "mail"},  {"emailxml", "mail"},
        {"emailhtml", "mail"}, {"rtf", nullptr}, {"ods", nullptr}, {"text", nullptr}, {"mail", nullptr},
        {"email", nullptr}, {"preview", nullptr}, {"PDF", nullptr}, {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const rpt::OutputFormat* row = rpt::findCommandLineOutput(QString::fromLatin1(c.name));
        EXPECT_STREQ(row ? row->key : nullptr, c.key);
    }
    for (const rpt::OutputFormat& f : rpt::outputs()) {
        SCOPED_TRACE(f.key);
        const bool file = f.kind == rpt::OutputKind::File;
        EXPECT_EQ(rpt::findOutputFormat(QLatin1String(f.key)) == &f, file);
        EXPECT_EQ(f.write != nullptr, file);
    }
    EXPECT_EQ(rpt::outputFormats().size(), 8u);
    EXPECT_EQ(RunOutputError(u"preview"_s), QString());
    EXPECT_EQ(RunOutputError(QString()), QString());
    EXPECT_EQ(RunOutputError(u"ods"_s), u"Unknown output 'ods'"_s);
}

// A display that does not answer is no display: the program then draws off screen and says why
// when a window is asked for, where Qt would have ended the process. A platform named in the
// environment is kept unless its display does not answer; a run that shows no window is not
// asked about a display at all.
TEST(RunPlan, ADisplayThatDoesNotAnswerIsNoDisplay)
{
    TempDir dir;
    EnvOverride wayland("WAYLAND_DISPLAY", nullptr);
    EnvOverride runtime("XDG_RUNTIME_DIR", qPrintable(dir.path()));
    const RunPlan preview = ReadRunPlan(u"project=demo,report=invoice,mode=preview"_s);
    {
        EnvOverride platform("QT_QPA_PLATFORM", nullptr);
        EnvOverride display("DISPLAY", ":987");
        RunPlan p = preview;
        ChooseDisplay(p);
        EXPECT_FALSE(p.display);
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "offscreen");
        EXPECT_EQ(p.NoDisplayText(), u"there is none to connect to (the X display :987 named by DISPLAY does not answer)"_s);
    }
    {
        EnvOverride platform("QT_QPA_PLATFORM", "xcb");
        EnvOverride display("DISPLAY", ":987");
        EnvOverride compositor("WAYLAND_DISPLAY", "wayland-9");
        RunPlan p = preview;
        ChooseDisplay(p);
        EXPECT_FALSE(p.display);
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "offscreen");
    }
    {
        EnvOverride platform("QT_QPA_PLATFORM", nullptr);
        EnvOverride display("DISPLAY", nullptr);
        EnvOverride compositor("WAYLAND_DISPLAY", "wayland-9");
        RunPlan p = preview;
        ChooseDisplay(p);
        EXPECT_FALSE(p.display);
        EXPECT_TRUE(p.displayProblem.contains(u"wayland-9 named by WAYLAND_DISPLAY does not answer"_s)) << p.displayProblem.toStdString();
    }
    {
        // Nothing named: no display, and nothing to explain.
        EnvOverride platform("QT_QPA_PLATFORM", nullptr);
        EnvOverride display("DISPLAY", nullptr);
        RunPlan p = preview;
        ChooseDisplay(p);
        EXPECT_FALSE(p.display);
        EXPECT_EQ(p.NoDisplayText(), u"there is none"_s);
    }
    {
        // A platform without a display is kept as it is named.
        EnvOverride platform("QT_QPA_PLATFORM", "minimal");
        EnvOverride display("DISPLAY", ":987");
        RunPlan p = preview;
        ChooseDisplay(p);
        EXPECT_FALSE(p.display);
        EXPECT_TRUE(p.displayProblem.isEmpty());
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "minimal");
    }
    // A socket path with nobody listening, and one a compositor (a socket of the test here) listens on.
    EXPECT_FALSE(WaylandAnswers("wayland-9", dir.path().toLocal8Bit()));
    EXPECT_FALSE(WaylandAnswers("wayland-9", QByteArray()));
    const ListeningSocket compositor(dir.file(u"wayland-1"_s).toLocal8Bit());
    ASSERT_TRUE(compositor.listening());
    EXPECT_TRUE(WaylandAnswers("wayland-1", dir.path().toLocal8Bit()));
    EXPECT_TRUE(WaylandAnswers(dir.file(u"wayland-1"_s).toLocal8Bit(), QByteArray()));
    // X displays that cannot answer: none named, a number nobody serves, a host that refuses.
    EXPECT_FALSE(XServerAnswers(QByteArray()));
    EXPECT_FALSE(XServerAnswers(":987"));
    EXPECT_FALSE(XServerAnswers("127.0.0.1:987"));
}

// Without XDG_RUNTIME_DIR (Qt says so on stderr at every start) the display question gives the
// process a private runtime folder: its own name in the temporary folder, mode 0700, made or
// closed to others; a link under that name is not followed, a fresh folder is made instead. One
// that is set is left alone.
TEST(RunPlan, APrivateRuntimeFolderWhenNoneIsSet)
{
    TempDir tmp;
    EnvOverride tmpdir("TMPDIR", qPrintable(tmp.path()));
    EnvOverride platform("QT_QPA_PLATFORM", "offscreen");
    const QString own = tmp.file(u"rivlet-runtime-%1"_s.arg(::getuid()));
    TempDir elsewhere;
    const struct {
        const char* what;
        std::function<void()> before;
        bool ownName;
    } cases[] = {
        {"none there", [] {}, true},
        {"ours, open to all", [&] { ::chmod(QFile::encodeName(own).constData(), 0755); }, true},
        {"a link to another folder", [&] {
             QDir(own).removeRecursively();
             QFile::link(elsewhere.path(), own);
         }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        EnvOverride runtime("XDG_RUNTIME_DIR", nullptr);
        RunPlan p = ReadRunPlan(u"project=demo,report=invoice,mode=preview"_s);
        ChooseDisplay(p);
        const QString dir = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
        EXPECT_EQ(dir == own, c.ownName) << dir.toStdString();
        EXPECT_TRUE(dir.startsWith(tmp.file(u"rivlet-runtime-"_s))) << dir.toStdString();
        struct stat st{};
        ASSERT_EQ(::lstat(QFile::encodeName(dir).constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, ::getuid());
    }
    EnvOverride set("XDG_RUNTIME_DIR", qPrintable(elsewhere.path()));
    EnsurePrivateRuntimeDir();
    EXPECT_EQ(qgetenv("XDG_RUNTIME_DIR"), elsewhere.path().toLocal8Bit());
}

// An X server that answers is a display: a virtual one (Xvfb) started for the test. The run is
// given its display, and a run that shows no window still draws off screen.
TEST(RunPlan, AnXServerThatAnswersIsADisplay)
{
    const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_s);
    if (xvfb.isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
    QProcess server;
    // -displayfd: the server picks a free display number and writes it once it accepts clients.
    server.start(xvfb, {u"-displayfd"_s, u"1"_s, u"-nolisten"_s, u"tcp"_s, u"-screen"_s, u"0"_s, u"640x480x24"_s});
    ASSERT_TRUE(server.waitForStarted());
    QByteArray number;
    while (!number.contains('\n') && server.waitForReadyRead(30000)) number += server.readAllStandardOutput();
    ASSERT_TRUE(number.contains('\n')) << server.readAllStandardError().toStdString();
    const QByteArray display = ':' + number.trimmed();
    EXPECT_TRUE(XServerAnswers(display));
    {
        EnvOverride platform("QT_QPA_PLATFORM", nullptr);
        EnvOverride x("DISPLAY", display.constData());
        EnvOverride compositor("WAYLAND_DISPLAY", nullptr);
        RunPlan preview = ReadRunPlan(u"project=demo,report=invoice,mode=preview"_s);
        ChooseDisplay(preview);
        EXPECT_TRUE(preview.display);
        EXPECT_TRUE(qgetenv("QT_QPA_PLATFORM").isEmpty());   // Qt's own choice of platform stands
        RunPlan file = ReadRunPlan(u"project=demo,report=invoice,output=pdf"_s);
        ChooseDisplay(file);
        EXPECT_FALSE(file.display);
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "offscreen");
    }
    server.terminate();
    server.waitForFinished();
}


// A display that takes the connection and never answers its setup is no display (libxcb would
// wait for it for ever), over TCP and on a local socket; and a platform whose plugin is not
// installed is none either (Qt would end the process as the application is made). Either way
// the run draws off screen and says why when a window is asked for.
TEST(RunPlan, ASilentDisplayOrAMissingPlatformPluginIsNoDisplay)
{
    for (const auto kind : {testsupport::SilentDisplay::Kind::Tcp, testsupport::SilentDisplay::Kind::Local}) {
        const testsupport::SilentDisplay silent(kind);
        ASSERT_FALSE(silent.name().isEmpty());
        SCOPED_TRACE(silent.name().toStdString());
        EnvOverride platform("QT_QPA_PLATFORM", nullptr);
        EnvOverride display("DISPLAY", silent.name().constData());
        EnvOverride compositor("WAYLAND_DISPLAY", nullptr);
        RunPlan p = ReadRunPlan(u"project=demo"_s);
        ChooseDisplay(p);
        EXPECT_FALSE(p.display);
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "offscreen");
        EXPECT_EQ(p.NoDisplayText(), u"there is none to connect to (the X display %1 named by DISPLAY does not answer)"_s.arg(
                                         QString::fromLatin1(silent.name())));
    }
    {
        EnvOverride platform("QT_QPA_PLATFORM", "nosuchplatform");
        RunPlan p = ReadRunPlan(u"project=demo,report=invoice,mode=preview"_s);
        ChooseDisplay(p);
        EXPECT_FALSE(p.display);
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "offscreen");
        EXPECT_EQ(p.NoDisplayText(),
                  u"there is none to connect to (Qt's platform plugin nosuchplatform named by QT_QPA_PLATFORM is not installed)"_s);
    }
    {
        // An installed one (Qt's X platform comes with every Qt) goes on to its display.
        EnvOverride platform("QT_QPA_PLATFORM", "xcb");
        EnvOverride display("DISPLAY", nullptr);
        RunPlan p = ReadRunPlan(u"project=demo,report=invoice,mode=preview"_s);
        ChooseDisplay(p);
        EXPECT_FALSE(p.display);
        EXPECT_EQ(p.NoDisplayText(), u"there is none"_s);
    }
}
