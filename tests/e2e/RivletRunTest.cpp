// The built program run as a user runs it: one argument naming a project, a report, an output
// and the report's parameters, against a demo project on PostgreSQL and on MariaDB. The program
// is copied into a start folder of its own, beside its "mvprops.xml".
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string_view>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QThread>
#include <QtEndian>

#include "../report/PdfTools.h"
#include "DemoProject.h"
#include "PrintServer.h"
#include "SilentDisplay.h"
#include "sql/SqlConnection.h"
#include "sql/SqlQuery.h"
#include "TestSupport.h"
#include "uCompress.h"

using testsupport::TempDir;

namespace {

struct RunResult {
    int status = -1;
    QString err;
    QString out;
};

// The environment of a run in folder, with the extra variables: no display, no printer of the
// machine's choosing, and the programs in folder/bin (stand-ins for the desktop's opener and
// the printer) first on PATH.
QProcessEnvironment runEnvironment(const QString& folder, const QList<std::pair<QString, QString>>& extra = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("PRINTER"));   // the machine's choice of printer stays out
    env.remove(QStringLiteral("LPDEST"));
    env.insert(QStringLiteral("PATH"), QDir(folder).filePath(QStringLiteral("bin")) + u':' + env.value(QStringLiteral("PATH")));
    for (const auto& [name, value] : extra) env.insert(name, value);
    return env;
}

// Runs the program in folder with the argument (none when arg is null) and the extra
// environment variables (see runEnvironment).
RunResult runRivlet(const QString& folder, const char* arg, const QList<std::pair<QString, QString>>& extra = {})
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessEnvironment(runEnvironment(folder, extra));
    p.start(QDir(folder).filePath(QStringLiteral("rivlet")), arg ? QStringList{QString::fromUtf8(arg)} : QStringList{});
    RunResult r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("<timed out>");
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = QString::fromUtf8(p.readAllStandardError());
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    return r;
}

// Puts a stand-in for the program name into folder/bin: a shell script that appends its
// arguments, one a line, to the file record, runs extra and then creates record + ".done".
void standIn(const QString& folder, const QString& name, const QString& record, const QString& extra = QString())
{
    QDir(folder).mkpath(QStringLiteral("bin"));
    QFile f(QDir(folder).filePath(QStringLiteral("bin/") + name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '%1'\n%2\ntouch '%1.done'\n").arg(record, extra).toUtf8());
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

// The lines a stand-in recorded. The opener runs detached from the program, so it may finish
// after the program has ended: the record's folder is watched until the stand-in is done (at
// most 30 seconds).
QStringList recordOf(const QString& record)
{
    const QString done = record + QStringLiteral(".done");
    e2e::waitForFile(done, [&] { return QFile::exists(done); });
    QFile f(record);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

void copyProgram(const QString& folder)
{
    const QString target = QDir(folder).filePath(QStringLiteral("rivlet"));
    QFile::remove(target);
    ASSERT_TRUE(QFile::copy(QStringLiteral(RIVLET_EXE), target));
}

class RivletRun : public ::testing::TestWithParam<demo::Kind> {
protected:
    static void SetUpTestSuite()
    {
        for (demo::Kind k : {demo::Kind::Postgres, demo::Kind::MariaDb}) {
            demo::Server s;
            s.kind = k;
            s.db = k == demo::Kind::Postgres ? testsupport::postgresServer() : testsupport::mariadbServer();
            if (!s.db.available()) continue;
            s.database = k == demo::Kind::Postgres ? QStringLiteral("fe_e2e_pg") : QStringLiteral("fe_e2e_my");
            demo::createDatabase(s, 20);
            TempDir setup;
            demo::writeStartFolder(setup.path(), QStringLiteral("demo"), s);
            demo::storeLayouts(setup.path(), QStringLiteral("demo"));
            // A layout that is no report document, stored compressed like the others.
            QDir(setup.path()).mkpath(QStringLiteral("src"));
            setup.write(QStringLiteral("src/broken.fr3"), "<TfrxReport><unclosed></TfrxReport>");
            demo::storeLayout(setup.path(), QStringLiteral("demo"), QStringLiteral("broken"), setup.file(QStringLiteral("src")));
        }
    }

    void SetUp() override
    {
        server.kind = GetParam();
        server.db = GetParam() == demo::Kind::Postgres ? testsupport::postgresServer() : testsupport::mariadbServer();
        RIVLET_NEED_SERVER(server.db);
        server.database = GetParam() == demo::Kind::Postgres ? QStringLiteral("fe_e2e_pg") : QStringLiteral("fe_e2e_my");
        demo::writeStartFolder(dir.path(), QStringLiteral("demo"), server);
        copyProgram(dir.path());
    }

    QString pdf(const QString& relative, const QString& password = {}) { return reporttest::pdfText(dir.file(relative), password); }

    demo::Server server;
    TempDir dir;
};

}  // namespace

// The libraries only some runs need (HTTP and mail, the PDF rewrite, exports, barcodes, pictures)
// are opened on first use: none of them is loaded when the program starts.
TEST(RivletProgram, StartsWithoutTheLibrariesOfOptionalWork)
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(RIVLET_EXE)});
    ASSERT_TRUE(ldd.waitForFinished(30000));
    const QString loaded = QString::fromUtf8(ldd.readAllStandardOutput());
    ASSERT_TRUE(loaded.contains(QStringLiteral("libQt6Core"))) << loaded.toStdString();
    for (const char* lib : {"libcurl", "libqpdf", "libzip", "libxlsxwriter", "libzint", "libemf2svg", "libfreexl"})
        EXPECT_FALSE(loaded.contains(QLatin1String(lib))) << lib;
}

TEST_P(RivletRun, InvoiceOfOneCustomerToPdf)
{
    // A placeholder a crashed designer left behind goes at the report's look-up.
    demo::connect(server)->ExecDirect(QStringLiteral("insert into molvarreports(caption) values('draft')"));
    const RunResult r = runRivlet(dir.path(), "project=demo,report=invoice,mode=run,output=pdf,custid=7");
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QString text = pdf(QStringLiteral("reports/demo/invoice.pdf"));
    EXPECT_TRUE(text.contains(QStringLiteral("Invoice for Customer 7"))) << text.toStdString();
    for (int n = 1; n <= 3; ++n) EXPECT_TRUE(text.contains(QStringLiteral("INV-7-%1").arg(n)));
    EXPECT_FALSE(text.contains(QStringLiteral("INV-3-"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Total: 217.50"))) << text.toStdString();
    EXPECT_TRUE(QDir(dir.file(QStringLiteral("temp/reporttemp"))).exists());
    EXPECT_TRUE(QDir(dir.file(QStringLiteral("LDS/demo/Local"))).exists());   // the project's local dataset folders
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("Rivletlog.txt"))));   // no tracing asked for
    auto c = demo::connect(server);
    SqlQuery q(*c);
    q.SetSQL(QStringLiteral("select count(*) from molvarreports where blobno is null"));
    q.Open();
    EXPECT_EQ(q.Field(0).value.toInt(), 0);
}

TEST_P(RivletRun, OutfileOutpathPasswordAndTrace)
{
    // The project and the trace named after other pairs are read all the same.
    const QString arg = QStringLiteral("custid=7,project=demo,trace=true,report=Invoice,output=pdf,outfile=Inv7,"
                                       "outpath=%1,pdf_password=Se cret,token=T0ken,api_key=K3y")
                            .arg(dir.file(QStringLiteral("Out/Deep")));
    const RunResult r = runRivlet(dir.path(), arg.toUtf8().constData());
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("reports/demo/invoice.pdf"))));
    EXPECT_FALSE(pdf(QStringLiteral("Out/Deep/inv7.pdf")).contains(QStringLiteral("INV-7-1")));
    EXPECT_TRUE(pdf(QStringLiteral("Out/Deep/inv7.pdf"), QStringLiteral("Se cret")).contains(QStringLiteral("INV-7-1")));

    const QString trace = QString::fromUtf8(dir.read(QStringLiteral("Rivletlog.txt")));
    for (const char* line : {"  Get parameters for connecting app", "  Parameters :custid=7,project=demo,trace=true",
                             "pdf_password=*****,token=*****,api_key=*****", "   Executing  ConnectToProject.", "  Exectuing InitAppAfterDbConnect...",
                             "   Executing Mono print ", "   Mono print executed successfully"})
        EXPECT_TRUE(trace.contains(QString::fromLatin1(line))) << line << "\n" << trace.toStdString();
    for (const char* secret : {"Se cret", "T0ken", "K3y"}) EXPECT_FALSE(trace.contains(QString::fromLatin1(secret))) << secret;
    // The trace is the owner's alone.
    EXPECT_EQ(QFile(dir.file(QStringLiteral("Rivletlog.txt"))).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
}

// Word, DOCX and XLSX files land in the created folder under the report's name with their
// extension, and hold the customer's rows.
TEST_P(RivletRun, DocumentOutputsWriteTheirFiles)
{
    const struct {
        const char* output;
        const char* file;
        const char* part;   // a package part that carries the text; empty: the file itself
    } cases[] = {{"msword", "docs/invoice.doc", ""},
                 {"docx", "docs/invoice.docx", "word/document.xml"},
                 {"xlsx", "docs/invoice.xlsx", "xl/worksheets/sheet1.xml"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const QString arg = QStringLiteral("project=demo,report=invoice,output=%1,outpath=%2,custid=7")
                                .arg(QString::fromLatin1(c.output), dir.file(QStringLiteral("docs")));
        const RunResult r = runRivlet(dir.path(), arg.toUtf8().constData());
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        const QString file = dir.file(QString::fromLatin1(c.file));
        ASSERT_TRUE(QFile::exists(file));
        QString text;
        if (*c.part) {
            QProcess unzip;
            unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), file, QString::fromLatin1(c.part)});
            ASSERT_TRUE(unzip.waitForFinished(30000));
            ASSERT_EQ(unzip.exitCode(), 0);
            text = QString::fromUtf8(unzip.readAllStandardOutput());
        } else {
            text = QString::fromLatin1(dir.read(QString::fromLatin1(c.file)));
            EXPECT_TRUE(text.startsWith(QStringLiteral("{\\rtf1")));
        }
        EXPECT_TRUE(text.contains(QStringLiteral("INV-7-1"))) << text.left(400).toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("INV-3-")));
    }
}

// html and xml write into an existing folder.
TEST_P(RivletRun, PageOutputsWriteTheirFiles)
{
    QDir(dir.path()).mkpath(QStringLiteral("pages"));
    for (const char* output : {"html", "xml"}) {
        SCOPED_TRACE(output);
        const QString arg = QStringLiteral("project=demo,report=invoice,output=%1,outpath=%2,custid=7")
                                .arg(QString::fromLatin1(output), dir.file(QStringLiteral("pages")));
        const RunResult r = runRivlet(dir.path(), arg.toUtf8().constData());
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        const QByteArray text = dir.read(QStringLiteral("pages/invoice.") + QString::fromLatin1(output));
        EXPECT_TRUE(text.contains("INV-7-1")) << text.left(400).toStdString();
        EXPECT_FALSE(text.contains("INV-3-"));
    }
}

// The preview is shown for output=preview, for mode=run without an output and for any other
// mode; an unattended run has no display for it, so each of them fails and writes no file.
TEST_P(RivletRun, PreviewRoadsNeedADisplay)
{
    for (const char* arg : {"project=demo,report=invoice,mode=run,output=preview,custid=7",
                            "project=demo,report=invoice,mode=run,custid=7",
                            "project=demo,report=invoice,mode=show,output=pdf,custid=7"}) {
        SCOPED_TRACE(arg);
        const RunResult r = runRivlet(dir.path(), arg);
        EXPECT_GT(r.status, 0);
        EXPECT_TRUE(r.err.contains(QStringLiteral("The preview needs a display"))) << r.err.toStdString();
    }
    EXPECT_TRUE(QDir(dir.file(QStringLiteral("reports/demo"))).entryList(QDir::Files).isEmpty());
}

// A run that ends before any page draws no text and reads no font configuration, not even on its
// way out; a run that draws does (fontconfig's debug output on stdout names every file it loads).
TEST_P(RivletRun, ARunThatFailsBeforeAnyPageReadsNoFontConfiguration)
{
    const QList<std::pair<QString, QString>> fontDebug{{QStringLiteral("FC_DEBUG"), QStringLiteral("1024")}};
    const RunResult failed = runRivlet(dir.path(), "project=demo,report=nosuchreport,mode=run,output=pdf", fontDebug);
    EXPECT_GT(failed.status, 0);
    EXPECT_FALSE(failed.out.contains(QStringLiteral("Loading config file"))) << failed.out.toStdString();
    const RunResult drawn = runRivlet(dir.path(), "project=demo,report=invoice,mode=run,output=pdf,custid=7", fontDebug);
    ASSERT_EQ(drawn.status, 0) << drawn.err.toStdString();
    EXPECT_TRUE(drawn.out.contains(QStringLiteral("Loading config file"))) << drawn.out.toStdString();
}

// On a desktop, a run that shows no window draws off screen all the same: it runs where the
// display named in the environment cannot be reached.
TEST_P(RivletRun, ARunThatShowsNoWindowNeedsNoDisplay)
{
    const QList<std::pair<QString, QString>> unreachable{{QStringLiteral("DISPLAY"), QStringLiteral(":987")}};
    for (const char* arg : {"project=demo,report=invoice,mode=run,output=pdf,custid=7", "project=demo,report=invoice,output=html,custid=7"}) {
        SCOPED_TRACE(arg);
        const RunResult r = runRivlet(dir.path(), arg, unreachable);
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
    }
    EXPECT_TRUE(pdf(QStringLiteral("reports/demo/invoice.pdf")).contains(QStringLiteral("Total: 217.50")));
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("reports/demo/invoice.html"))));
}

// A display named in the environment that does not answer (an X display nobody serves, a Wayland
// socket nobody listens on) is no display: a run that would show a window ends as it does
// without one, with status 1 and one line saying there is no display to connect to, instead of
// Qt ending the process. A run that needs no window still runs, a print without its dialog too,
// and an argument that cannot run ends with its own error.
TEST_P(RivletRun, ADisplayThatDoesNotAnswerIsNoDisplay)
{
    const QString xProblem = QStringLiteral("there is none to connect to (the X display :987 named by DISPLAY does not answer)");
    const QList<std::pair<QString, QString>> deadX{{QStringLiteral("DISPLAY"), QStringLiteral(":987")}};
    const struct {
        const char* arg;
        QString message;
    } cases[] = {
        {"project=demo,report=invoice,mode=run,output=preview,custid=7", QStringLiteral("The preview needs a display, and ") + xProblem},
        {nullptr, QStringLiteral("The login form needs a display, and ") + xProblem},
        {"report=invoice,output=pdf", QStringLiteral("The command line names no project, and choosing one needs a display, and ") + xProblem},
        {"project=demo", QStringLiteral("The workbench needs a display, and ") + xProblem},
        {"project=demo,report=invoice,mode=define", QStringLiteral("The designer needs a display, and ") + xProblem},
        {"project=demo,report=invoice,output=print,printdialog=true,custid=7",
         QStringLiteral("The print dialog needs a display, and ") + xProblem},
        {"project=demo,report=nosuch,mode=preview", QStringLiteral("No report named nosuch is stored for this project")},
        {"project=demo,report=invoice,mode=preview,output=fax", QStringLiteral("Unknown output 'fax'")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg ? c.arg : "<no argument>");
        const RunResult r = runRivlet(dir.path(), c.arg, deadX);
        EXPECT_EQ(r.status, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("rivlet: ") + c.message)) << r.err.toStdString();
        EXPECT_EQ(r.err.count(QStringLiteral("rivlet: ")), 1) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("Reinstalling"))) << r.err.toStdString();
    }
    // Only a Wayland socket named, and nobody listening on it.
    const QList<std::pair<QString, QString>> deadWayland{{QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-9")},
                                                         {QStringLiteral("XDG_RUNTIME_DIR"), dir.path()}};
    const RunResult wayland = runRivlet(dir.path(), "project=demo,report=invoice,mode=preview,custid=7", deadWayland);
    EXPECT_EQ(wayland.status, 1) << wayland.err.toStdString();
    EXPECT_TRUE(wayland.err.contains(QStringLiteral(
        "rivlet: The preview needs a display, and there is none to connect to (the Wayland display wayland-9 named by "
        "WAYLAND_DISPLAY does not answer)")))
        << wayland.err.toStdString();
    EXPECT_EQ(wayland.err.count(QStringLiteral("rivlet: ")), 1) << wayland.err.toStdString();
    EXPECT_TRUE(QDir(dir.file(QStringLiteral("reports/demo"))).entryList(QDir::Files).isEmpty());
}

// showfile=true hands the written file to the desktop's opener; any other value, or none,
// opens nothing.
TEST_P(RivletRun, ShowfileOpensTheWrittenFile)
{
    const QString record = dir.file(QStringLiteral("opened.txt"));
    standIn(dir.path(), QStringLiteral("xdg-open"), record);
    for (const char* arg : {"project=demo,report=invoice,output=pdf,outfile=plain,custid=7",
                            "project=demo,report=invoice,output=pdf,outfile=one,showfile=1,custid=7",
                            "project=demo,report=invoice,output=pdf,outfile=shown,showfile=TRUE,custid=7"}) {
        const RunResult r = runRivlet(dir.path(), arg);
        ASSERT_EQ(r.status, 0) << arg << r.err.toStdString();
    }
    EXPECT_EQ(recordOf(record), QStringList{dir.file(QStringLiteral("reports/demo/shown.pdf"))});
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("reports/demo/one.pdf"))));
}

// The dot-matrix print hands its text file to lp as a raw job, to the default printer or to the
// one "PrinterDetails.txt" names; the text file goes once lp has queued it.
TEST_P(RivletRun, DotMatrixPrintReachesThePrinter)
{
    const struct {
        const char* details;   // "PrinterDetails.txt"; null: none
        QStringList options;
    } cases[] = {{nullptr, {"-o", "raw", "--"}},
                 {"printhost\nOffice Laser\n", {"-h", "printhost", "-d", "Office Laser", "-o", "raw", "--"}}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.details ? c.details : "default printer");
        const QString record = dir.file(QStringLiteral("lp%1.txt").arg(++n));
        standIn(dir.path(), QStringLiteral("lp"), record, QStringLiteral("for a; do job=\"$a\"; done; cp \"$job\" '%1.job'").arg(record));
        if (c.details) dir.write(QStringLiteral("PrinterDetails.txt"), c.details);
        const RunResult r = runRivlet(dir.path(), "project=demo,report=invoice,output=dos,custid=7");
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        const QStringList args = recordOf(record);
        ASSERT_EQ(args.size(), c.options.size() + 1) << args.join(u' ').toStdString();
        EXPECT_EQ(args.mid(0, c.options.size()), c.options);
        EXPECT_EQ(QFileInfo(args.last()).absolutePath() + u'/', dir.path());
        EXPECT_TRUE(QFileInfo(args.last()).fileName().startsWith(QStringLiteral("DPfile")));
        EXPECT_FALSE(QFile::exists(args.last()));
        const QByteArray job = dir.read(QFileInfo(record).fileName() + QStringLiteral(".job"));
        EXPECT_TRUE(job.contains("INV-7-1")) << job.left(400).toStdString();
        EXPECT_FALSE(job.contains("INV-3-"));
    }
}

// The print output sends the prepared report to the default printer of the print server that
// the environment names: the queue receives one PDF job with the customer's rows.
TEST_P(RivletRun, PrintReachesTheDefaultPrinter)
{
    RIVLET_NEED_CUPS();
    e2e::PrintServer printer;
    const QString problem = printer.start();
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    const RunResult r = runRivlet(dir.path(), "project=demo,report=invoice,mode=run,output=print,custid=7",
                                  {{QStringLiteral("CUPS_SERVER"), printer.address()}});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QByteArray job = printer.job();
    ASSERT_TRUE(job.startsWith("%PDF-")) << job.left(200).toStdString() << "\n" << printer.log().toStdString();
    const QString text = reporttest::pdfText(printer.jobFile());
    EXPECT_TRUE(text.contains(QStringLiteral("Invoice for Customer 7"))) << text.toStdString();
    for (int n = 1; n <= 3; ++n) EXPECT_TRUE(text.contains(QStringLiteral("INV-7-%1").arg(n)));
    EXPECT_FALSE(text.contains(QStringLiteral("INV-3-"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Total: 217.50"))) << text.toStdString();
}

// A print that reaches no printer fails with the reason: a print server that does not answer,
// a queue that refuses jobs, a server without a default printer. None of them writes a job.
TEST_P(RivletRun, PrintWithoutAPrinterFails)
{
    RIVLET_NEED_CUPS();
    e2e::PrintServer printer;
    const QString problem = printer.start();
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    const struct {
        const char* command;   // run on the server first; null: point the program at a closed port
        QStringList args;
        const char* message;
    } cases[] = {{nullptr, {}, "there is no default printer"},
                 {"cupsreject", {"rivlet_test"}, "not accepting jobs"},
                 {"lpadmin", {"-x", "rivlet_test"}, "there is no default printer"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command ? c.command : "closed port");
        if (c.command) {
            ASSERT_EQ(printer.admin(c.command, c.args), QString());
        }
        const QString server = c.command ? printer.address() : QStringLiteral("127.0.0.1:1");
        const RunResult r = runRivlet(dir.path(), "project=demo,report=invoice,mode=run,output=print,custid=7",
                                      {{QStringLiteral("CUPS_SERVER"), server}});
        EXPECT_GT(r.status, 0);
        EXPECT_TRUE(r.err.contains(QStringLiteral("rivlet: The report was not printed: "))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.message))) << r.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(printer.jobFile()));
}

// Each failure ends the run by itself, with a failure status and its one error line; none
// waits for an answer (the runs end within seconds).
TEST_P(RivletRun, FailuresEndWithAStatusAndAMessage)
{
    struct Case {
        const char* arg;
        const char* message;   // part of stderr
    } cases[] = {
        {"project=demo,report=invoice' or '1'='1,output=pdf,transid=sales,custid=7",
         "No report named invoice' or '1' is stored for this project"},
        {"project=demo,report=invoice,output=fax,custid=7", "Unknown output 'fax'"},
        {"project=demo,report=nosuch,mode=preview", "No report named nosuch is stored for this project"},
        {"project=demo,report=invoice,output=emailpdf,custid=7,host=127.0.0.1,port=1", "sender"},
        {"project=demo,report=invoice,output=pdf,port=x", "not a valid integer"},
        // No project, and no display to choose one in: the run ends instead of waiting.
        {",,,,", "The command line names no project"},
        {"custid=7,report=invoice,output=pdf", "The command line names no project"},
        // Windows nobody could see: the login form, the workbench, the designer (on a stored report
        // and on a new one), the print dialog.
        {nullptr, "The login form needs a display"},
        {"project=demo", "The workbench needs a display"},
        {"project=demo,report=invoice,mode=define,custid=7", "The designer needs a display"},
        {"project=demo,report=newone,mode=define,transid=sales", "The designer needs a display"},
        {"project=demo,report=invoice,mode=run,output=print,printdialog=true,custid=7", "The print dialog needs a display"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg ? c.arg : "<no argument>");
        const RunResult r = runRivlet(dir.path(), c.arg);
        EXPECT_GT(r.status, 0);
        EXPECT_FALSE(r.err.trimmed().isEmpty());
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.message))) << r.err.toStdString();
        EXPECT_EQ(r.err.count(QStringLiteral("rivlet: ")), 1) << r.err.toStdString();   // one error line
    }
    EXPECT_TRUE(QDir(dir.file(QStringLiteral("reports/demo"))).entryList(QDir::Files).isEmpty());
}

// A parameter compared with a number column must be a number on every server: MariaDB would
// otherwise read "3abc" as customer 3 and PostgreSQL refuse it with an error of its own.
TEST_P(RivletRun, AParameterReadAsANumberMustBeOne)
{
    const RunResult bad = runRivlet(dir.path(), "project=demo,report=invoice,mode=run,output=pdf,custid=3abc");
    EXPECT_GT(bad.status, 0);
    EXPECT_TRUE(bad.err.contains(QStringLiteral("'3abc' is not a valid number"))) << bad.err.toStdString();
    EXPECT_EQ(bad.err.count(QStringLiteral("rivlet: ")), 1) << bad.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("reports/demo/invoice.pdf"))));

    const RunResult good = runRivlet(dir.path(), "project=demo,report=invoice,mode=run,output=pdf,custid=3");
    ASSERT_EQ(good.status, 0) << good.err.toStdString();
    const QString text = pdf(QStringLiteral("reports/demo/invoice.pdf"));
    EXPECT_TRUE(text.contains(QStringLiteral("Invoice for Customer 3"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("INV-3-1"))) << text.toStdString();
}

// The files (or, with folders, the files and folders) below folder, relative to it, sorted.
QStringList contentsOf(const QString& folder, bool folders)
{
    QStringList out;
    const QDir::Filters filters = (folders ? QDir::AllEntries : QDir::Files) | QDir::NoDotAndDotDot | QDir::Hidden;
    QDirIterator it(folder, filters, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

// A project the connections file does not hold, a connections file that is missing, a key given
// twice and a report that is not stored each fail with their own cause, and leave the start
// folder and the report table as they were.
TEST_P(RivletRun, ErrorsNameTheirCauseAndWriteNothing)
{
    const QString folder = QDir::toNativeSeparators(QDir(dir.path()).canonicalPath());
    const struct {
        const char* arg;
        bool dropConnections;   // run without "mvapps.xml"
        QString message;
    } cases[] = {
        // An output that does not exist is refused before the project is looked up or connected.
        {"project=demo,report=invoice,output=fax,custid=7", false, QStringLiteral("Unknown output 'fax'")},
        {"project=nosuch,report=nothere,mode=preview,output=fax", false, QStringLiteral("Unknown output 'fax'")},
        {"project=demo,report=invoice,output=fax", true, QStringLiteral("Unknown output 'fax'")},
        {"project=nosuch,report=invoice,output=pdf,custid=7", false, QStringLiteral("There is no project named nosuch in mvapps.xml.")},
        {"project=demo,report=invoice,output=pdf,custid=7", true, QStringLiteral("The connections file mvapps.xml is not in ") + folder},
        {"project=demo,report=invoice,output=pdf,Report=statement,custid=7", false,
         QStringLiteral("Duplicate key report on the command line.")},
        {"project=demo,report=nothere,output=pdf", false, QStringLiteral("No report named nothere is stored for this project")},
        {"project=demo,report=nothere,output=pdf,transid=sales", false,
         QStringLiteral("No report named nothere is stored for this project")},
    };
    const auto reportRows = [&] {
        auto c = demo::connect(server);
        SqlQuery q(*c);
        q.SetSQL(QStringLiteral("select count(*) from molvarreports"));
        q.Open();
        return q.Field(0).value.toInt();
    };
    const int rowsBefore = reportRows();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        if (c.dropConnections) {
            ASSERT_TRUE(QFile::remove(dir.file(QStringLiteral("mvapps.xml"))));
        }
        // A report that is not stored is looked up in a prepared session, whose folders stay;
        // the other failures come before any connection and make no folder either.
        const bool connects = c.message.startsWith(QStringLiteral("No report"));
        const QStringList before = contentsOf(dir.path(), !connects);
        const RunResult r = runRivlet(dir.path(), c.arg);
        EXPECT_GT(r.status, 0);
        EXPECT_TRUE(r.err.contains(QStringLiteral("rivlet: ") + c.message)) << r.err.toStdString();
        EXPECT_EQ(contentsOf(dir.path(), !connects), before);
        if (c.dropConnections) demo::writeStartFolder(dir.path(), QStringLiteral("demo"), server);
    }
    EXPECT_EQ(reportRows(), rowsBefore);
}

// With tracing asked for, each failure also writes a trace line that carries the error shown
// on stderr (the trace keeps the error's own text; stderr ends it as a sentence, and a text with
// a driver's words is its sentence with the whole text on a details line).
TEST_P(RivletRun, UnreachableDatabaseBadLayoutAndMissingSettings)
{
    const auto expectFailure = [&](const char* arg, const QString& message) {
        SCOPED_TRACE(arg);
        QFile::remove(dir.file(QStringLiteral("Rivletlog.txt")));
        const RunResult r = runRivlet(dir.path(), arg);
        EXPECT_GT(r.status, 0);
        EXPECT_TRUE(r.err.contains(message)) << r.err.toStdString();
        QString error;   // the program's own error line on stderr, or the whole text under it
        for (const QString& line : r.err.split(u'\n')) {
            if (line.startsWith(QStringLiteral("rivlet: "))) error = line.mid(8).trimmed();
            if (line.startsWith(QStringLiteral("  details: "))) error = line.mid(11).trimmed();
        }
        const QString trace = QString::fromUtf8(dir.read(QStringLiteral("Rivletlog.txt")));
        ASSERT_FALSE(error.isEmpty());
        if (error.endsWith(u'.')) error.chop(1);
        // (The details line has the text's line breaks as blanks.)
        EXPECT_TRUE(trace.contains(QStringLiteral("  ") + error) || trace.contains(QStringLiteral("  :") + error) ||
                    trace.simplified().contains(error))
            << error.toStdString() << "\n" << trace.toStdString();
    };

    // A report that is not stored, and a stored layout that is no report document.
    expectFailure("project=demo,trace=1,report=nothere,output=pdf,transid=sales", QStringLiteral("No report named nothere"));
    EXPECT_FALSE(QString::fromUtf8(dir.read(QStringLiteral("Rivletlog.txt"))).contains(QStringLiteral("executed successfully")));
    expectFailure("project=demo,trace=1,report=broken,output=pdf", QStringLiteral("line"));
    const QString brokenTrace = QString::fromUtf8(dir.read(QStringLiteral("Rivletlog.txt")));
    EXPECT_TRUE(brokenTrace.contains(QStringLiteral("Error while export to pdf  :")));
    EXPECT_FALSE(brokenTrace.contains(QStringLiteral("executed successfully")));

    // A server that does not answer.
    demo::Server gone = server;
    gone.db.port = 1;
    demo::writeStartFolder(dir.path(), QStringLiteral("demo"), gone);
    expectFailure("project=demo,trace=1,report=invoice,output=pdf,custid=7", QString());

    // No settings file beside the program.
    demo::writeStartFolder(dir.path(), QStringLiteral("demo"), server);
    QFile::remove(dir.file(QStringLiteral("mvprops.xml")));
    expectFailure("project=demo,trace=1,report=invoice,output=pdf,custid=7", QStringLiteral("mvprops.xml"));
}

// ---- the bulk run ----

namespace {

// The rows of a bulk table as "jobid:status:errormessage", in jobid order.
QStringList bulkRows(SqlConnection& c, const QString& table)
{
    SqlQuery q(c);
    q.SetSQL(QStringLiteral("select jobid, status, errormessage from %1 order by jobid").arg(table));
    q.Open();
    QStringList out;
    for (; !q.Eof(); q.Next())
        out << QStringLiteral("%1:%2:%3").arg(q.Field(0).value.toString(), q.Field(1).value.toString(), q.Field(2).value.toString());
    return out;
}

// A bulk table; withKey gives it a primary key, otherwise its rows are told apart by their values.
void createBulkTable(const demo::Server& server, const QString& table, bool withKey, const QStringList& rows)
{
    auto c = demo::connect(server);
    // MariaDB reserves the word outfile.
    const QString outfile = server.kind == demo::Kind::MariaDb ? QStringLiteral("`outfile`") : QStringLiteral("outfile");
    c->ExecDirect(QStringLiteral("drop table if exists ") + table);
    c->ExecDirect(QStringLiteral("create table %1 (jobid integer%2, report varchar(40), output varchar(20), "
                                 "%3 varchar(60), custid integer, status integer, errormessage varchar(400))")
                      .arg(table, withKey ? QStringLiteral(" primary key") : QString(), outfile));
    c->ExecDirect(QStringLiteral("insert into %1 (jobid, report, output, %2, custid, status, errormessage) values ")
                      .arg(table, outfile) +
                  rows.join(u','));
}

}  // namespace

// Each row runs its own report with its own options and ends with its own status and error
// text: a report that is not stored, an output that does not exist (an error text with quotes
// and a backslash), two rows sharing an outfile (one failing), mixed-case outfile names and one
// outfile for two outputs. Rows already done or failed are left alone, and a second run does
// nothing.
TEST_P(RivletRun, BulkRunMarksEachRowByItself)
{
    const QString backslash = server.kind == demo::Kind::MariaDb ? QStringLiteral("\\\\") : QStringLiteral("\\");
    createBulkTable(server, QStringLiteral("bulkjobs"), true,
                    {QStringLiteral("(1, 'invoice', 'pdf', 'Inv7A', 7, 0, null)"),
                     QStringLiteral("(2, 'nothere', 'pdf', 'Missing', 7, 0, null)"),
                     QStringLiteral("(3, 'Invoice', 'fa%1x', 'Shared', 7, 0, null)").arg(backslash),
                     QStringLiteral("(4, 'invoice', 'pdf', 'Shared', 3, 0, null)"),
                     QStringLiteral("(5, 'invoice', 'XLSX', 'Inv7A', 7, 0, null)"),
                     QStringLiteral("(6, 'invoice', 'pdf', 'Old', 7, 1, null)"),
                     QStringLiteral("(7, 'invoice', 'pdf', 'Failed', 7, -1, 'earlier')"),
                     QStringLiteral("(8, 'nothere', 'Fax', 'Fax', 7, 0, null)")});
    // An output that does not exist fails its row before the report is looked up.
    const QStringList expected{"1:1:", "2:-1:Report doesn't exists", "3:-1:Unknown output 'fa\\x'", "4:1:", "5:1:",
                               "6:1:", "7:-1:earlier", "8:-1:Unknown output 'fax'"};
    const RunResult r = runRivlet(dir.path(), "project=demo,source=BulkJobs,trace=true");
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(bulkRows(*demo::connect(server), QStringLiteral("bulkjobs")), expected);
    const QString out = dir.file(QStringLiteral("reports/demo"));
    EXPECT_EQ(contentsOf(out, false), (QStringList{"inv7a.pdf", "inv7a.xlsx", "shared.pdf"}));
    const QString seven = pdf(QStringLiteral("reports/demo/inv7a.pdf"));
    EXPECT_TRUE(seven.contains(QStringLiteral("INV-7-1")) && !seven.contains(QStringLiteral("INV-3-"))) << seven.toStdString();
    const QString three = pdf(QStringLiteral("reports/demo/shared.pdf"));
    EXPECT_TRUE(three.contains(QStringLiteral("INV-3-1")) && !three.contains(QStringLiteral("INV-7-"))) << three.toStdString();
    EXPECT_TRUE(QString::fromUtf8(dir.read(QStringLiteral("Rivletlog.txt"))).contains(QStringLiteral("   Bulk print executed successfully ")));

    // Nothing is pending any more: the second run writes no file and changes no row.
    for (const QString& f : contentsOf(out, false)) QFile::remove(out + u'/' + f);
    const RunResult again = runRivlet(dir.path(), "project=demo,source=bulkjobs");
    ASSERT_EQ(again.status, 0) << again.err.toStdString();
    EXPECT_EQ(bulkRows(*demo::connect(server), QStringLiteral("bulkjobs")), expected);
    EXPECT_TRUE(contentsOf(out, false).isEmpty());

    // A source that is no table name runs nothing.
    const RunResult bad = runRivlet(dir.path(), "project=demo,source=bulkjobs where 1=1");
    EXPECT_GT(bad.status, 0);
    EXPECT_TRUE(bad.err.contains(QStringLiteral("is not a table name"))) << bad.err.toStdString();
}

// A run killed after some rows leaves the finished ones marked and the rest pending; the next
// run finishes the rest and runs no finished row again. The table has no primary key: its rows
// are told apart by their values.
TEST_P(RivletRun, KilledBulkRunResumesWithoutRepeating)
{
    constexpr int kRows = 20;
    QStringList rows;
    for (int n = 1; n <= kRows; ++n) rows << QStringLiteral("(%1, 'invoice', 'pdf', 'K%1', %2, 0, null)").arg(n).arg(n % 9 + 1);
    createBulkTable(server, QStringLiteral("bulkkill"), false, rows);
    auto c = demo::connect(server);
    const auto statusCount = [&](int status) {
        int n = 0;
        for (const QString& row : bulkRows(*c, QStringLiteral("bulkkill"))) n += row.section(u':', 1, 1).toInt() == status;
        return n;
    };

    QProcess p;
    p.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(dir.file(QStringLiteral("rivlet")), {QStringLiteral("project=demo,source=bulkkill")});
    ASSERT_TRUE(p.waitForStarted());
    bool killed = false;
    while (!p.waitForFinished(5)) {
        if (statusCount(1) >= 2) {
            p.kill();
            p.waitForFinished();
            killed = true;
            break;
        }
    }
    ASSERT_TRUE(killed) << "the bulk run ended before it could be killed";

    QSet<int> finished;
    for (const QString& row : bulkRows(*c, QStringLiteral("bulkkill"))) {
        const int status = row.section(u':', 1, 1).toInt();
        ASSERT_TRUE(status == 0 || status == 1) << row.toStdString();
        if (status == 1) finished.insert(row.section(u':', 0, 0).toInt());
    }
    ASSERT_GE(finished.size(), 2);
    ASSERT_LT(finished.size(), kRows);
    for (int n : finished) {
        const QString file = dir.file(QStringLiteral("reports/demo/k%1.pdf").arg(n));
        EXPECT_TRUE(QFile::exists(file)) << n;
        QFile::remove(file);
    }

    const RunResult r = runRivlet(dir.path(), "project=demo,source=bulkkill");
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(statusCount(1), kRows);
    for (int n = 1; n <= kRows; ++n)
        EXPECT_EQ(QFile::exists(dir.file(QStringLiteral("reports/demo/k%1.pdf").arg(n))), !finished.contains(n)) << n;
}

// ---- hostile layouts, warnings, parallel runs ----

namespace {

// Stores design as the caption's layout row as it is, whatever it holds.
void storeDesign(const demo::Server& server, const QString& caption, const QByteArray& design)
{
    auto c = demo::connect(server);
    SqlQuery del(*c);
    del.SetSQL(QStringLiteral("delete from molvarreports where caption = :c"));
    del.ParamByName(QStringLiteral("c")).SetString(caption);
    del.ExecSQL();
    SqlQuery q(*c);
    q.SetSQL(QStringLiteral("insert into molvarreports(caption, design, blobno) values(:c, :d, 1)"));
    q.ParamByName(QStringLiteral("c")).SetString(caption);
    q.ParamByName(QStringLiteral("d")).SetBlob(design);
    q.ExecSQL();
}

// The stored form of data: its length (4 bytes, little-endian) and its zlib stream.
QByteArray packed(const QByteArray& data)
{
    TMemoryStream in(data);
    return TCompress().CompressStream(in)->Bytes();
}

// A stored form that declares another length than its data have.
QByteArray declaring(QByteArray stored, quint32 length)
{
    qToLittleEndian(length, stored.data());
    return stored;
}

// A one-page layout whose title band holds views.
QByteArray titleLayout(const QByteArray& views, const QByteArray& more = {})
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<TfrxReport Version=\"6.9.3\" ScriptLanguage=\"PascalScript\" ScriptText.Text=\"begin&#13;&#10;end.\">"
           "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" RightMargin=\"10\" "
           "TopMargin=\"10\" BottomMargin=\"10\"><TfrxReportTitle Name=\"ReportTitle1\" Height=\"400\" Left=\"0\" Top=\"16\" "
           "Width=\"718\">" +
           views + "</TfrxReportTitle></TfrxReportPage>" + more + "</TfrxReport>";
}

QByteArray memoLayout(const QByteArray& text)
{
    return titleLayout("<TfrxMemoView Name=\"MemoLong\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"380\" Font.Height=\"-13\" "
                       "Font.Name=\"Arial\" Text=\"" + text + "\"/>");
}

// A one-page layout with a data band of rows rows (no dataset) holding a memo, and a script.
QByteArray rowsLayout(int rows, const QByteArray& memo, const QByteArray& script = "begin&#13;&#10;end.",
                      const QByteArray& bandEvent = {})
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<TfrxReport Version=\"6.9.3\" ScriptLanguage=\"PascalScript\" ScriptText.Text=\"" + script + "\">"
           "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" RightMargin=\"10\" "
           "TopMargin=\"10\" BottomMargin=\"10\"><TfrxMasterData Name=\"MasterData1\" Height=\"20\" Left=\"0\" Top=\"16\" "
           "Width=\"718\" RowCount=\"" + QByteArray::number(rows) + "\" " + bandEvent + ">"
           "<TfrxMemoView Name=\"MemoRow\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"18\" Font.Height=\"-13\" "
           "Font.Name=\"Arial\" Text=\"" + memo + "\"/></TfrxMasterData></TfrxReportPage></TfrxReport>";
}

// A plain list of rows rows (no dataset): eight short memos a row, the first "Row <n>".
QByteArray listLayout(int rows, int rowHeight = 18)
{
    const char* texts[] = {"Row [Line#]", "north", "Customer name", "2024-03-05", "120.50", "open", "a note", "[Line# * 2]"};
    QByteArray memos;
    for (int i = 0; i < 8; ++i)
        memos += "<TfrxMemoView Name=\"Col" + QByteArray::number(i) + "\" Left=\"" + QByteArray::number(i * 88) +
                 "\" Top=\"0\" Width=\"86\" Height=\"16\" Font.Height=\"-11\" Font.Name=\"Arial\" Text=\"" + texts[i] + "\"/>";
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\">"
           "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" RightMargin=\"10\" "
           "TopMargin=\"10\" BottomMargin=\"10\"><TfrxMasterData Name=\"List\" Height=\"" + QByteArray::number(rowHeight) +
           "\" Left=\"0\" Top=\"16\" Width=\"718\" RowCount=\"" + QByteArray::number(rows) + "\">" + memos +
           "</TfrxMasterData></TfrxReportPage></TfrxReport>";
}

// A picture view of the title band as the layout stores it (class name first, in hex).
QByteArray pictureView(int n, const char* graphicClass, const QByteArray& data)
{
    QByteArray stored(1, char(qstrlen(graphicClass)));
    stored += graphicClass;
    stored += data;
    return "<TfrxPictureView Name=\"Picture" + QByteArray::number(n) + "\" Left=\"" + QByteArray::number((n % 8) * 90) +
           "\" Top=\"" + QByteArray::number(30 + (n / 8) % 8 * 45) + "\" Width=\"80\" Height=\"40\" Picture.PropData=\"" +
           stored.toHex().toUpper() + "\"/>";
}

// An enhanced metafile drawing one rectangle whose frame says 10,000 x 10,000 pixels: drawn
// whole it is an image of 400 MB.
QByteArray metafileBomb()
{
    QByteArray emf;
    const auto put = [&emf](std::initializer_list<quint32> values) {
        for (quint32 v : values) {
            char c[4];
            qToLittleEndian(v, c);
            emf.append(c, 4);
        }
    };
    constexpr quint32 kFrame = 264583;   // 10,000 pixels in hundredths of a millimetre
    // The header (88 bytes), a red brush selected, a rectangle, the end-of-file record.
    put({1, 88, 0, 0, 39, 19, 0, 0, kFrame, kFrame, 0x464D4520u, 0x10000u, 168, 5, 2, 0, 0, 0, 1024, 768, 320, 240});
    put({39, 24, 1, 0, 0x0000FF, 0});
    put({37, 12, 1});
    put({43, 24, 0, 0, 39, 19});
    put({14, 20, 0, 16, 20});
    return emf;
}

// A PNG of 5,600 x 5,600 pixels of one colour (some 90 KB).
QByteArray largePng()
{
    QImage image(5600, 5600, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct MeasuredRun {
    int status = -1;
    QString err;
    long peakKb = 0;   // the run's peak resident memory
};

// Runs the program as runRivlet does, through peak_rss, which gives its peak resident memory.
MeasuredRun runRivletMeasured(const QString& folder, const QString& arg)
{
    TempDir figures;
    const QString peakFile = figures.file(QStringLiteral("peak.txt"));
    QProcess p;
    p.setWorkingDirectory(folder);
    QProcessEnvironment env = runEnvironment(folder);
    // The address sanitizer holds freed memory back to catch uses after free (256 MB by
    // default), which a run that makes and frees much would show as its own: it holds less here.
    if (env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":quarantine_size_mb=64"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PEAK_RSS_EXE), {peakFile, QDir(folder).filePath(QStringLiteral("rivlet")), arg});
    MeasuredRun r;
    if (!p.waitForFinished(1800000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = QString::fromUtf8(p.readAllStandardError());
    r.peakKb = figures.read(QStringLiteral("peak.txt")).trimmed().toLong();
    return r;
}

// "Well under 1 GB" for a run under the sanitizers, whose own bookkeeping is part of it: a
// plain run of the invoice peaks at about 160 MB here, and freed memory is held back (up to
// 64 MB in these runs) to catch uses after free.
constexpr long kPeakLimitKb = 600 * 1024;

// Rows of a list that prepares in a few seconds under the sanitizers and takes a while to write.
constexpr int kLongListRows = 40'000;

}  // namespace

// Stored layouts that would unpack to gigabytes, hold a memo of millions of characters or
// objects by the hundred thousand, or take any other road to gigabytes or minutes (pictures that
// decode to gigabytes, arrays declared by the thousand megabytes, texts copied over the rows' events, a memo building a million
// characters on every row, references that come back to themselves or nest without end) end
// their run with an error that says so, in little memory, never with a crash, and leave no file
// behind; a real long memo and forty metafiles that would each be 400 MB drawn whole
// still run.
TEST_P(RivletRun, HostileStoredLayoutsEndWithTheirErrorInLittleMemory)
{
    const QByteArray zeros = packed(QByteArray(256 << 20, '\0'));   // 256 MiB in about 256 KB
    QByteArray words;
    for (int n = 1; words.size() < 300000; ++n) words += QByteArray::number(n).prepend("word") + ' ';
    const QByteArray huge = memoLayout(QByteArray(100'000'000, 'A'));
    const QByteArray large = memoLayout(QByteArray(50'000'000, 'A'));
    QByteArray bombs = "<TfrxMemoView Name=\"MemoTitle\" Left=\"0\" Top=\"0\" Width=\"400\" Height=\"24\" Font.Height=\"-13\" "
                       "Font.Name=\"Arial\" Text=\"Forty pictures\"/>";
    for (int n = 0; n < 40; ++n) bombs += pictureView(n, "TMetafile", metafileBomb());
    QByteArray pngs;
    const QByteArray png = largePng();
    for (int n = 0; n < 100; ++n) pngs += pictureView(n, "TPngImage", png);
    QByteArray arrays = "var ";
    for (int n = 1; n <= 200; ++n) arrays += "a" + QByteArray::number(n) + ": array[1..1000000] of Integer; ";
    QByteArray million = "'x'";
    for (int n = 0; n < 6; ++n) million = "StringReplace(" + million + ", 'x', 'xxxxxxxxxx', [rfReplaceAll])";
    const QByteArray doubling = "s := 'x'; while Length(s) &#60; 8000000 do s := s + s;";
    // Some 100,000 report pages in 35 MB: read whole, their objects would take gigabytes.
    QByteArray pages = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\">";
    for (int n = 1; n <= 100'001; ++n) {
        const QByteArray i = QByteArray::number(n);
        pages += "<TfrxReportPage Name=\"Page" + i + "\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" RightMargin=\"10\" "
                 "TopMargin=\"10\" BottomMargin=\"10\"><TfrxReportTitle Name=\"Title" + i + "\" Height=\"40\" Left=\"0\" Top=\"16\" "
                 "Width=\"718\"><TfrxMemoView Name=\"Memo" + i + "\" Left=\"0\" Top=\"0\" Width=\"400\" Height=\"24\" "
                 "Text=\"Page " + i + "\"/></TfrxReportTitle></TfrxReportPage>";
    }
    pages += "</TfrxReport>";
    // A band whose chain of child bands comes back to itself, and 40,000 report variables each
    // defined by the next: both took the run down with a stack overflow.
    QByteArray childCycle = rowsLayout(1, "row");
    childCycle.replace("RowCount=\"1\" ", "RowCount=\"1\" Child=\"ChildA\" ");
    childCycle.replace("</TfrxMasterData>", "</TfrxMasterData><TfrxChild Name=\"ChildA\" Height=\"20\" Left=\"0\" Top=\"60\" Width=\"718\" "
                                            "Child=\"ChildB\"/><TfrxChild Name=\"ChildB\" Height=\"20\" Left=\"0\" Top=\"100\" Width=\"718\" "
                                            "Child=\"ChildA\"/>");
    QByteArray variables = "<Variables>";
    for (int n = 1; n < 40'000; ++n) variables += "<item Name=\"V" + QByteArray::number(n) + "\" Value=\"&#60;V" + QByteArray::number(n + 1) + "&#62; + 1\"/>";
    variables += "<item Name=\"V40000\" Value=\"1\"/></Variables>";
    QByteArray variableChain = rowsLayout(1, "[V1]");
    variableChain.replace("<TfrxReportPage", variables + "<TfrxReportPage");
    const struct {
        const char* caption;
        QByteArray design;
        QString message;   // empty: the run succeeds
        QString text = {};   // what the PDF of a run that succeeds shows
    } cases[] = {
        {"bomb", declaring(zeros, 0x7fffffff),
         QStringLiteral("The stored layout of report 'bomb' is too large: it declares 2147483647 bytes, more than the limit of 67108864 bytes")},
        {"liar", declaring(zeros, 1000),
         QStringLiteral("The stored layout of report 'liar' is damaged: The compressed data hold more than the stored length of 1000 bytes")},
        {"hugememo", packed(huge),
         QStringLiteral("The stored layout of report 'hugememo' is too large: it declares %1 bytes, more than the limit of 67108864 bytes").arg(huge.size())},
        {"largememo", packed(large), QStringLiteral("MemoLong: the text has 50000000 characters, more than the 1048576 a memo may hold")},
        {"longmemo", packed(memoLayout(words)), QString(), QStringLiteral("word1 word2 word3")},
        {"metafiles", packed(titleLayout(bombs)), QString(), QStringLiteral("Forty pictures")},
        {"pngs", packed(titleLayout(pngs)), QStringLiteral("the report's pictures decode to more than 2048 MB together")},
        {"arrays", packed(rowsLayout(1, "x", arrays + "begin end.")), QStringLiteral("The variables the script declares would take")},
        {"nestedarray", packed(rowsLayout(1, "x", "var a: array[1..1000000] of array[1..1000000] of Integer; begin end.")),
         QStringLiteral("an array holds at most 1000000 items (all its levels together)")},
        {"eventcopies",
         packed(rowsLayout(4, "x", "var s, t: String; i: Integer; procedure P(Sender: TfrxComponent); begin for i := 1 to 10 do "
                                   "t := s + 'y'; end; begin " + doubling + " end.", "OnBeforePrint=\"P\"")),
         QStringLiteral("made or copied more than 257 MB of texts and arrays")},
        {"memowork", packed(rowsLayout(1000, "[" + million + "]")), QStringLiteral("report's pages laid out more than 257 MB of text")},
        {"manypages", packed(pages), QStringLiteral("The stored layout of report 'manypages' cannot be opened: the layout holds more than 50000 objects")},
        {"childcycle", packed(childCycle), QStringLiteral("ChildA: the chain of child bands comes back to ChildA")},
        {"variablechain", packed(variableChain), QStringLiteral("V65: report variables refer to each other more than 64 deep here")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        const QString caption = QString::fromLatin1(c.caption);
        storeDesign(server, caption, c.design);
        const MeasuredRun r = runRivletMeasured(dir.path(), QStringLiteral("project=demo,report=%1,mode=run,output=pdf").arg(caption));
        // The peak goes into the test's XML record (--gtest_output=xml) as a figure.
        RecordProperty(std::string("peak_kb_") + c.caption, std::to_string(r.peakKb));
        EXPECT_LT(r.peakKb, kPeakLimitKb) << c.caption << " peaked at " << r.peakKb / 1024 << " MB";
        const QString pdfFile = dir.file(QStringLiteral("reports/demo/") + caption + QStringLiteral(".pdf"));
        if (c.message.isEmpty()) {
            ASSERT_EQ(r.status, 0) << r.err.toStdString();
            EXPECT_TRUE(reporttest::pdfText(pdfFile).contains(c.text));
            EXPECT_EQ(contentsOf(dir.file(QStringLiteral("temp/reporttemp")), false), QStringList());
            continue;
        }
        EXPECT_GT(r.status, 0);
        EXPECT_TRUE(r.err.contains(QStringLiteral("rivlet: ")) && r.err.contains(c.message)) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(pdfFile));
        EXPECT_EQ(contentsOf(dir.file(QStringLiteral("temp/reporttemp")), false), QStringList());
    }
}

// A long plain list is written whole to every file output of the command line and to the
// dot-matrix printer (the text lp gets), in flat memory: one budget serves the run from reading
// the layout to the last byte written, and each page written adds to it as each page made does.
// A run's peak stays within that of a list of a tenth of the rows and the budget's memory.
// RIVLET_LONG_LIST_ROWS sets the rows (990,000 in the Release check; CI writes 5,000, some 90
// pages: that each page written adds to the budget is shown with small limits in the report
// suite's RunBudget tests); RIVLET_LONG_LIST_OUTPUTS (say "dos,pdf") picks outputs for a check
// by hand, and RIVLET_LONG_LIST_ROW_HEIGHT the height of a row in pixels (18, some 58 rows a page;
// 104 puts 10 on a page, so 990,000 rows make 99,000 pages).
TEST_P(RivletRun, ALongListIsWrittenWholeToEveryFileOutputInFlatMemory)
{
    if (GetParam() != demo::Kind::Postgres) GTEST_SKIP() << "the list reads no database";
    const int rows = qEnvironmentVariableIsSet("RIVLET_LONG_LIST_ROWS") ? qEnvironmentVariableIntValue("RIVLET_LONG_LIST_ROWS") : 5'000;
    const int rowHeight = qEnvironmentVariableIsSet("RIVLET_LONG_LIST_ROW_HEIGHT") ? qEnvironmentVariableIntValue("RIVLET_LONG_LIST_ROW_HEIGHT") : 18;
    storeDesign(server, QStringLiteral("longlist"), packed(listLayout(rows, rowHeight)));
    storeDesign(server, QStringLiteral("shortlist"), packed(listLayout(rows / 10, rowHeight)));
    const QByteArray last = "Row " + QByteArray::number(rows);
    const struct {
        const char* output;
        const char* extension;
        bool zipped;
    } cases[] = {{"pdf", "pdf", false},   {"msword", "doc", false}, {"docx", "docx", true},
                 {"xlsx", "xlsx", true},  {"html", "html", false},  {"xml", "xml", false},
                 {"dos", nullptr, false}};
    QDir(dir.path()).mkpath(QStringLiteral("lists"));
    // The stand-in lp keeps the job it is handed: the text the printer gets.
    const QString lpRecord = dir.file(QStringLiteral("lp.txt"));
    standIn(dir.path(), QStringLiteral("lp"), lpRecord, QStringLiteral("for a; do job=\"$a\"; done; cp \"$job\" '%1.job'").arg(lpRecord));
    const QStringList picked = qEnvironmentVariable("RIVLET_LONG_LIST_OUTPUTS").split(u',', Qt::SkipEmptyParts);
    for (const auto& c : cases) {
        if (!picked.isEmpty() && !picked.contains(QString::fromLatin1(c.output))) continue;
        SCOPED_TRACE(c.output);
        const auto run = [&](const char* report) {
            return runRivletMeasured(dir.path(), QStringLiteral("project=demo,report=%1,mode=run,output=%2,outpath=%3")
                                                     .arg(QString::fromLatin1(report), QString::fromLatin1(c.output), dir.file(QStringLiteral("lists"))));
        };
        const MeasuredRun small = run("shortlist");
        ASSERT_EQ(small.status, 0) << small.err.toStdString();
        const MeasuredRun r = run("longlist");
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        RecordProperty(std::string("peak_kb_") + c.output, std::to_string(r.peakKb));
        RecordProperty(std::string("peak_kb_tenth_") + c.output, std::to_string(small.peakKb));
        // Ten times the rows grow the run by no more than its budget's memory, and stay well
        // under 1 GB.
        EXPECT_LT(r.peakKb, small.peakKb + 256 * 1024) << "peaked at " << r.peakKb / 1024 << " MB, a tenth of the rows at " << small.peakKb / 1024 << " MB";
        EXPECT_LT(r.peakKb, kPeakLimitKb);
        if (!c.extension) {
            // The text ends with the last row (after the page's margin): its number (cut where
            // the next column starts on the character grid) and its last column, twice the number.
            QByteArray text = dir.read(QStringLiteral("lp.txt.job"));
            while (text.endsWith("\r\n")) text.chop(2);
            const QByteArray lastLine = text.mid(text.lastIndexOf("\r\n") + 2).trimmed();
            EXPECT_TRUE(lastLine.startsWith(last.left(9)) && lastLine.endsWith(QByteArray::number(2 * qint64(rows))))
                << "the text the printer got ends with: " << lastLine.constData();
            EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("DPfile*")}, QDir::Files).isEmpty());
            QFile::remove(dir.file(QStringLiteral("lp.txt.job")));
            continue;
        }
        const QString file = dir.file(QStringLiteral("lists/longlist.") + QString::fromLatin1(c.extension));
        QByteArray text;
        if (qstrcmp(c.output, "pdf") == 0) {
            // The last page's text (the whole of a long list takes pdftotext minutes).
            const QString pages = reporttest::runTool(QStringLiteral("qpdf"), {QStringLiteral("--show-npages"), file}).out.trimmed();
            text = reporttest::runTool(QStringLiteral("pdftotext"), {QStringLiteral("-f"), pages, QStringLiteral("-l"), pages, file, QStringLiteral("-")})
                       .out.toUtf8();
        } else if (c.zipped) {
            QProcess unzip;
            unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), file});
            ASSERT_TRUE(unzip.waitForFinished(300000));
            ASSERT_EQ(unzip.exitCode(), 0);
            text = unzip.readAllStandardOutput();
        } else {
            text = dir.read(QStringLiteral("lists/longlist.") + QString::fromLatin1(c.extension));
        }
        EXPECT_TRUE(text.contains(last)) << last.constData() << " is not in the " << c.output << " file";
        QFile::remove(file);
    }
}

// A layout over query M, with query D a detail of M's rows when detailSql is given (its :n is
// M's field n): a band of each, of the given heights, showing their field n and d, and a summary
// counting the rows of both.
QByteArray queriesLayout(const QByteArray& masterSql, int masterHeight, const QByteArray& detailSql = {}, int detailHeight = 0)
{
    const auto band = [](const char* cls, const char* name, const char* ds, int height, const char* field, int top) {
        return QByteArray("<") + cls + " Name=\"" + name + "\" Height=\"" + QByteArray::number(height) + "\" Left=\"0\" Top=\"" +
               QByteArray::number(top) + "\" Width=\"718\" DataSet=\"" + ds + "\" DataSetName=\"" + ds + "\">" +
               (height > 0 ? QByteArray("<TfrxMemoView Name=\"Memo") + name + "\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"" +
                                 QByteArray::number(height) + "\" Font.Height=\"-11\" Font.Name=\"Arial\" Text=\"[" + ds + ".&#34;" + field +
                                 "&#34;]\"/>"
                           : QByteArray()) +
               "</" + cls + ">";
    };
    const bool detail = !detailSql.isEmpty();
    const QByteArray counts = "Rows [COUNT(MasterData1)]" + QByteArray(detail ? " details [COUNT(DetailData1)]" : "") + " end";
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\">"
           "<TfrxDataPage Name=\"Data\" Height=\"1000\" Left=\"0\" Top=\"0\" Width=\"1000\">"
           "<TfrxDBXQuery Name=\"M\" UserName=\"M\" SQL.Text=\"" + masterSql + "\"/>" +
           (detail ? "<TfrxDBXQuery Name=\"D\" UserName=\"D\" Master=\"M\" SQL.Text=\"" + detailSql + "\"/>" : QByteArray()) +
           "</TfrxDataPage><TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" "
           "RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">" +
           band("TfrxMasterData", "MasterData1", "M", masterHeight, "n", 20) +
           (detail ? band("TfrxDetailData", "DetailData1", "D", detailHeight, "d", 60) : QByteArray()) +
           "<TfrxReportSummary Name=\"ReportSummary1\" Height=\"30\" Left=\"0\" Top=\"120\" Width=\"718\">"
           "<TfrxMemoView Name=\"MemoCount\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"20\" Font.Height=\"-13\" "
           "Font.Name=\"Arial\" Text=\"" + counts + "\"/></TfrxReportSummary></TfrxReportPage></TfrxReport>";
}

// The size an environment variable gives, or the default.
int sizeFromEnvironment(const char* name, int fallback)
{
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariableIntValue(name) : fallback;
}

// Query results of any length, and values of any size, are read within the run's memory on both
// servers: the rows come from the server one at a time as the engine walks them and each counts
// against the run's budget; a row over what a report reads is refused before it reaches the
// program. Ordinary long work ends whole: a master with a detail query for each of its rows, and
// a detail band that prints nothing over many rows. Release sizes (the CI sizes are small, for
// the sanitizers): RIVLET_QUERY_ROWS=5000000, RIVLET_QUERY_TEXT_MB=400, RIVLET_MASTER_ROWS=200000,
// RIVLET_DETAIL_ROWS=1000000.
TEST_P(RivletRun, QueryResultsOfAnySizeAreReadWithinTheRunsMemory)
{
    const bool pg = server.kind == demo::Kind::Postgres;
    const int rows = sizeFromEnvironment("RIVLET_QUERY_ROWS", 5'000);
    const int textMb = sizeFromEnvironment("RIVLET_QUERY_TEXT_MB", 70);
    const int masters = sizeFromEnvironment("RIVLET_MASTER_ROWS", 200);
    const int details = sizeFromEnvironment("RIVLET_DETAIL_ROWS", 5'000);
    const auto numbers = [pg](int count) {
        return pg ? QByteArray("select n, 'row ' || n as label from generate_series(1, ") + QByteArray::number(count) + ") as s(n) order by n"
                  : QByteArray("select seq as n, concat('row ', seq) as label from seq_1_to_") + QByteArray::number(count) + " order by n";
    };
    if (!pg) {
        // The server sends no value longer than its packet bound; raised, it sends the long text.
        auto c = demo::connect(server);
        c->ExecDirect(QStringLiteral("set global max_allowed_packet = %1").arg(qint64(textMb + 64) * 1024 * 1024));
    }
    const QByteArray detailRows = QByteArray(pg ? "select n as d from generate_series(1, %1) as s(n) where :n > 0 order by n"
                                                : "select seq as d from seq_1_to_%1 where :n > 0 order by seq")
                                      .replace("%1", QByteArray::number(details));
    const QByteArray text = "select 1 as n, repeat('x', " + QByteArray::number(qint64(textMb) * 1024 * 1024) + ") as t";
    const struct {
        const char* caption;
        QByteArray design;
        QString expected;   // the summary's text, or the error
        bool fails;
    } cases[] = {
        {"manyrows", queriesLayout(numbers(rows), 0), QStringLiteral("Rows %1 end").arg(rows), false},
        // PostgreSQL measures the text at the server; MySQL and MariaDB stop reading the row.
        {"longtext", queriesLayout(text, 16),
         pg ? QStringLiteral("The field \"t\" holds a text of more than 4 MB in a row of the query, longer than a report shows")
            : QStringLiteral("Row 1 of the query holds more than 64 MB, more than a report reads in one row"),
         true},
        {"masterdetails", queriesLayout(numbers(masters), 16, "select :n * 2 as d", 16), QStringLiteral("Rows %1 details %1 end").arg(masters), false},
        {"silentdetail", queriesLayout(numbers(1), 16, detailRows, 0),
         QStringLiteral("Rows 1 details %1 end").arg(details), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        const QString caption = QString::fromLatin1(c.caption);
        storeDesign(server, caption, packed(c.design));
        QElapsedTimer timer;
        timer.start();
        const MeasuredRun r = runRivletMeasured(dir.path(), QStringLiteral("project=demo,report=%1,mode=run,output=pdf").arg(caption));
        RecordProperty(std::string("peak_kb_") + c.caption, std::to_string(r.peakKb));
        RecordProperty(std::string("ms_") + c.caption, std::to_string(timer.elapsed()));
        EXPECT_LT(r.peakKb, kPeakLimitKb) << c.caption << " peaked at " << r.peakKb / 1024 << " MB";
        const QString pdfFile = dir.file(QStringLiteral("reports/demo/") + caption + QStringLiteral(".pdf"));
        if (c.fails) {
            EXPECT_GT(r.status, 0);
            EXPECT_TRUE(r.err.contains(c.expected)) << r.err.toStdString();
            EXPECT_FALSE(QFile::exists(pdfFile));
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        const QString pages = reporttest::runTool(QStringLiteral("qpdf"), {QStringLiteral("--show-npages"), pdfFile}).out.trimmed();
        const QString last = reporttest::runTool(QStringLiteral("pdftotext"), {QStringLiteral("-f"), pages, QStringLiteral("-l"), pages, pdfFile, QStringLiteral("-")}).out;
        EXPECT_TRUE(last.simplified().contains(c.expected)) << last.toStdString();
        QFile::remove(pdfFile);
    }
    if (!pg) demo::connect(server)->ExecDirect(QStringLiteral("set global max_allowed_packet = %1").arg(16 * 1024 * 1024));
}

// A list over query M whose rows are wide (pad) but print only their n, with a second dataset read
// while M streams: a memo reading the one row of query C (lookup), or a detail band over M itself
// (shared), and a summary counting the rows printed.
QByteArray secondDatasetLayout(const QByteArray& masterSql, bool shared)
{
    const QByteArray memo = shared ? "[M.&#34;n&#34;]" : "[M.&#34;n&#34;] [C.&#34;name&#34;]";
    const QByteArray master = "<TfrxMasterData Name=\"MasterData1\" Height=\"16\" Left=\"0\" Top=\"20\" Width=\"718\" DataSet=\"M\" "
                              "DataSetName=\"M\"><TfrxMemoView Name=\"MemoM\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"16\" "
                              "Font.Height=\"-11\" Font.Name=\"Arial\" Text=\"" + memo + "\"/></TfrxMasterData>";
    const QByteArray detail = "<TfrxDetailData Name=\"DetailData1\" Height=\"16\" Left=\"0\" Top=\"60\" Width=\"718\" DataSet=\"M\" "
                              "DataSetName=\"M\"><TfrxMemoView Name=\"MemoD\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"16\" "
                              "Font.Height=\"-11\" Font.Name=\"Arial\" Text=\"d [M.&#34;n&#34;]\"/></TfrxDetailData>";
    const QByteArray counts = shared ? "Rows [COUNT(MasterData1)] details [COUNT(DetailData1)] end" : "Rows [COUNT(MasterData1)] end";
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\">"
           "<TfrxDataPage Name=\"Data\" Height=\"1000\" Left=\"0\" Top=\"0\" Width=\"1000\">"
           "<TfrxDBXQuery Name=\"M\" UserName=\"M\" SQL.Text=\"" + masterSql + "\"/>"
           "<TfrxDBXQuery Name=\"C\" UserName=\"C\" SQL.Text=\"select 'Company' as name\"/></TfrxDataPage>"
           "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" RightMargin=\"10\" "
           "TopMargin=\"10\" BottomMargin=\"10\">" + master + (shared ? detail : QByteArray()) +
           "<TfrxReportSummary Name=\"ReportSummary1\" Height=\"30\" Left=\"0\" Top=\"120\" Width=\"718\">"
           "<TfrxMemoView Name=\"MemoCount\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"20\" Font.Height=\"-13\" "
           "Font.Name=\"Arial\" Text=\"" + counts + "\"/></TfrxReportSummary></TfrxReportPage></TfrxReport>";
}

// A list whose band reads a second dataset while its own rows stream (a lookup of one row in a
// memo; a detail band over the master's own dataset) keeps no rows that will not print: the
// second dataset reads on a connection of the run's own, so the list's rows stay at the server
// and the run ends whole in the memory of a plain list, where taking them into memory ran past
// the run's 256 MB. Rows of 20,000 characters make the CI size (8,000 rows, 320 MB as texts)
// show it; RIVLET_SECOND_DATASET_ROWS sets the rows (1,000,000 with RIVLET_SECOND_DATASET_PAD=100
// by hand in a release build).
TEST_P(RivletRun, AListReadingASecondDatasetHoldsNoRowsItWillNotPrint)
{
    const bool pg = server.kind == demo::Kind::Postgres;
    const int rows = sizeFromEnvironment("RIVLET_SECOND_DATASET_ROWS", 8'000);
    const int pad = sizeFromEnvironment("RIVLET_SECOND_DATASET_PAD", 20'000);
    // Fifty values a row: the preparation reads the first 50,000 values of a query ahead (1,000
    // rows here), whatever their size.
    QByteArray more;
    for (int i = 1; i <= 48; ++i) more += ", 0 as c" + QByteArray::number(i);
    const QByteArray sql = (pg ? QByteArray("select n, repeat('x', %2) as pad%3 from generate_series(1, %1) as s(n) order by n")
                               : QByteArray("select seq as n, repeat('x', %2) as pad%3 from seq_1_to_%1 order by seq"))
                               .replace("%1", QByteArray::number(rows))
                               .replace("%2", QByteArray::number(pad))
                               .replace("%3", more);
    const struct {
        const char* caption;
        bool shared;
        QString expected;
    } cases[] = {
        {"lookup", false, QStringLiteral("Rows %1 end").arg(rows)},
        {"shared", true, QStringLiteral("Rows 1 details %1 end").arg(rows)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        const QString caption = QString::fromLatin1(c.caption);
        storeDesign(server, caption, packed(secondDatasetLayout(sql, c.shared)));
        QElapsedTimer timer;
        timer.start();
        const MeasuredRun r = runRivletMeasured(dir.path(), QStringLiteral("project=demo,report=%1,mode=run,output=pdf").arg(caption));
        RecordProperty(std::string("peak_kb_") + c.caption, std::to_string(r.peakKb));
        RecordProperty(std::string("ms_") + c.caption, std::to_string(timer.elapsed()));
        std::fprintf(stderr, "%s: peak %ld MB, %lld ms\n", c.caption, r.peakKb / 1024, qint64(timer.elapsed()));
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_LT(r.peakKb, kPeakLimitKb) << c.caption << " peaked at " << r.peakKb / 1024 << " MB";
        const QString pdfFile = dir.file(QStringLiteral("reports/demo/") + caption + QStringLiteral(".pdf"));
        const QString pages = reporttest::runTool(QStringLiteral("qpdf"), {QStringLiteral("--show-npages"), pdfFile}).out.trimmed();
        const QString last = reporttest::runTool(QStringLiteral("pdftotext"), {QStringLiteral("-f"), pages, QStringLiteral("-l"), pages, pdfFile, QStringLiteral("-")}).out;
        EXPECT_TRUE(last.simplified().contains(c.expected)) << last.toStdString();
        if (!c.shared) {
            EXPECT_TRUE(last.contains(QStringLiteral("%1 Company").arg(rows))) << last.toStdString();
        }
        QFile::remove(pdfFile);
    }
}

// A stored layout over the limit, split over many rows or held in one large row, is refused
// with a sentence naming it and its size before its bytes are read: the run ends at once, in
// little memory, and writes no file. Release sizes (the CI sizes are small, for the sanitizers):
// RIVLET_STORED_PIECES=20000 (600 MB in pieces of 30,000 bytes), RIVLET_STORED_ROW_MB=400.
TEST_P(RivletRun, StoredLayoutsOverTheLimitAreRefusedBeforeTheyAreRead)
{
    const bool pg = server.kind == demo::Kind::Postgres;
    const qint64 pieces = sizeFromEnvironment("RIVLET_STORED_PIECES", 2'300);
    const qint64 rowBytes = qint64(sizeFromEnvironment("RIVLET_STORED_ROW_MB", 70)) * 1024 * 1024;
    if (!pg) {
        // The server makes and sends no value longer than its packet bound.
        demo::connect(server)->ExecDirect(QStringLiteral("set global max_allowed_packet = %1").arg(rowBytes + 64 * 1024 * 1024));
    }
    const auto restore = qScopeGuard([&] {
        if (!pg) demo::connect(server)->ExecDirect(QStringLiteral("set global max_allowed_packet = %1").arg(16 * 1024 * 1024));
    });
    {
        auto c = demo::connect(server);
        c->ExecDirect(QStringLiteral("delete from molvarreports where caption in ('manypieces', 'onelargerow')"));
        const QString bytes = pg ? QStringLiteral("convert_to(repeat('x', %1), 'UTF8')") : QStringLiteral("repeat('x', %1)");
        c->ExecDirect(QStringLiteral("insert into molvarreports(caption, design, blobno) select 'manypieces', %1, n from %2")
                          .arg(bytes.arg(30000), pg ? QStringLiteral("generate_series(1, %1) as s(n)").arg(pieces)
                                                    : QStringLiteral("(select seq as n from seq_1_to_%1) s").arg(pieces)));
        c->ExecDirect(QStringLiteral("insert into molvarreports(caption, design, blobno) values('onelargerow', %1, 1)").arg(bytes.arg(rowBytes)));
    }
    const struct {
        const char* caption;
        qint64 size;
    } cases[] = {{"manypieces", pieces * 30000}, {"onelargerow", rowBytes}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        const QString caption = QString::fromLatin1(c.caption);
        const MeasuredRun r = runRivletMeasured(dir.path(), QStringLiteral("project=demo,report=%1,mode=run,output=pdf").arg(caption));
        RecordProperty(std::string("peak_kb_") + c.caption, std::to_string(r.peakKb));
        std::fprintf(stderr, "%s: peak %ld MB\n", c.caption, r.peakKb / 1024);
        EXPECT_LT(r.peakKb, 300 * 1024) << c.caption << " peaked at " << r.peakKb / 1024 << " MB";
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.contains(QStringLiteral("The stored layout of report '%1' is too large: it takes %2 bytes in the database")
                                       .arg(caption)
                                       .arg(c.size)))
            << r.err.toStdString();
        EXPECT_EQ(contentsOf(dir.file(QStringLiteral("reports/demo")), false), QStringList());
        EXPECT_EQ(contentsOf(dir.file(QStringLiteral("temp/reporttemp")), false), QStringList());
    }
}

// A one-page layout over the rows of a query, with the bands given (by default a data band
// listing its column n) and the script.
QByteArray queryLayout(const QByteArray& sql, const QByteArray& bands = {}, const QByteArray& script = "begin&#13;&#10;end.")
{
    const QByteArray list = "<TfrxMasterData Name=\"MasterData1\" Height=\"20\" Left=\"0\" Top=\"16\" "
                            "Width=\"718\" DataSet=\"Slow\" DataSetName=\"Slow\" RowCount=\"0\">"
                            "<TfrxMemoView Name=\"MemoRow\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"18\" Font.Height=\"-13\" "
                            "Font.Name=\"Arial\" Text=\"[Slow.&#34;n&#34;]\"/></TfrxMasterData>";
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<TfrxReport Version=\"6.9.3\" ScriptLanguage=\"PascalScript\" ScriptText.Text=\"" + script + "\">"
           "<Datasets><item DataSet=\"Slow\" DataSetName=\"Slow\"/></Datasets>"
           "<TfrxDataPage Name=\"Data\" Height=\"1000\" Left=\"0\" Top=\"0\" Width=\"1000\">"
           "<TfrxDBXQuery Name=\"Slow\" UserName=\"Slow\" SQL.Text=\"" + sql + "\"/></TfrxDataPage>"
           "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" RightMargin=\"10\" "
           "TopMargin=\"10\" BottomMargin=\"10\">" + (bands.isEmpty() ? list : bands) + "</TfrxReportPage></TfrxReport>";
}

// A query of rows n, m and v without end (two thousand million rows, each n its own value). The
// series is made in the select list, so the server streams its rows: made in the from list, it
// would first be written whole to the server's disk as temporary rows (gigabytes a second).
constexpr char kEndlessRows[] = "select g as n, g % 3 as m, 1 as v from (select generate_series(1, 2000000000) as g) s";

// A data band of no height over the query that holds nothing: each row places nothing.
constexpr char kEmptyBand[] = "<TfrxMasterData Name=\"MasterData1\" Height=\"0\" Left=\"0\" Top=\"16\" Width=\"718\" "
                              "DataSet=\"Slow\" DataSetName=\"Slow\" RowCount=\"0\"/>";

// A cross-tab over the query in the title band: a row of its own for each n.
constexpr char kCrossTab[] = "<TfrxReportTitle Name=\"Title\" Height=\"20\" Left=\"0\" Top=\"0\" Width=\"718\">"
                             "<TfrxDBCrossView Name=\"Cross1\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" DataSet=\"Slow\" "
                             "DataSetName=\"Slow\" RowFields.Text=\"n\" ColumnFields.Text=\"m\" CellFields.Text=\"v\"/></TfrxReportTitle>";

// A layout of some 10 MB that reads in a second or more: pages of memos, a long text each.
QByteArray largeLayout()
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\">";
    const QByteArray text = QByteArray(2000, 'x') + "&#13;&#10;" + QByteArray(2000, 'y');
    for (int n = 1; xml.size() < 10'000'000; ++n) {
        const QByteArray i = QByteArray::number(n);
        xml += "<TfrxReportPage Name=\"Page" + i + "\" PaperWidth=\"210\" PaperHeight=\"297\"><TfrxReportTitle Name=\"Title" + i +
               "\" Height=\"40\" Left=\"0\" Top=\"16\" Width=\"718\"><TfrxMemoView Name=\"Memo" + i +
               "\" Left=\"0\" Top=\"0\" Width=\"400\" Height=\"24\" Text=\"" + text + "\"/></TfrxReportTitle></TfrxReportPage>";
    }
    return xml + "</TfrxReport>";
}

// Stores layout as the caption's rows in pieces of piece bytes, cut at the server.
void storePieces(const demo::Server& server, const QString& caption, const QByteArray& layout, int piece)
{
    const bool pg = server.kind == demo::Kind::Postgres;
    auto c = demo::connect(server);
    SqlQuery del(*c);
    del.SetSQL(QStringLiteral("delete from molvarreports where caption = :c"));
    del.ParamByName(QStringLiteral("c")).SetString(caption);
    del.ExecSQL();
    const qint64 count = (layout.size() + piece - 1) / piece;
    SqlQuery q(*c);
    q.SetSQL(QStringLiteral("insert into molvarreports(caption, design, blobno) select :c, substring(%1, (n - 1) * %2 + 1, %2), n from %3")
                 .arg(pg ? QStringLiteral("cast(:d as bytea)") : QStringLiteral(":d"))
                 .arg(piece)
                 .arg(pg ? QStringLiteral("generate_series(1, %1) as s(n)").arg(count) : QStringLiteral("(select seq as n from seq_1_to_%1) s").arg(count)));
    q.ParamByName(QStringLiteral("c")).SetString(caption);
    q.ParamByName(QStringLiteral("d")).SetBlob(layout);
    q.ExecSQL();
}

// How long after its signal a run told to stop may take to end. A stop is seen within 100 ms
// wherever the run is; the rest is the way out (closing the connections, removing the working
// files) under the sanitizers, on a loaded machine.
constexpr qint64 kStopWithinMs = 3000;

// A run told to stop (SIGTERM, SIGINT) ends with the signal's status in whatever it is doing:
// waiting for a statement the server would run for 90 seconds (cancelled there), preparing a
// long report, walking rows without end that place nothing (2 s and 10 s into it), adding up a
// cross-tab over rows without end, starting up with a layout of 10 MB to read, writing each file
// format, waiting for an lp that would take 60 seconds (ended). It ends within a few seconds of
// the signal (the time is printed and recorded), long before the step itself would, writes no file, leaves no working file (its own
// folder under TMPDIR, the stored layout's file), and a bulk run leaves the row it was running,
// and those after it, pending for the next run.
TEST_P(RivletRun, ARunToldToStopEndsWithTheSignalsStatusAndNoFile)
{
    const bool postgres = server.kind == demo::Kind::Postgres;
    // A million rows: minutes of preparation.
    storeDesign(server, QStringLiteral("endless"), packed(rowsLayout(1'000'000, "Row [Line#] of a long list")));
    // A list that prepares in seconds and takes seconds to write.
    storeDesign(server, QStringLiteral("longlist"),
                packed(rowsLayout(kLongListRows, "Row [Line#] of a list written at length, [Line#] times over")));
    storeDesign(server, QStringLiteral("slowquery"),
                packed(queryLayout(postgres ? "select 1 as n from pg_sleep(90)" : "select sleep(90) as n")));
    if (postgres) {
        storeDesign(server, QStringLiteral("emptyband"), packed(queryLayout(kEndlessRows, kEmptyBand)));
        storeDesign(server, QStringLiteral("crosstab"), packed(queryLayout(kEndlessRows, kCrossTab)));
        storeDesign(server, QStringLiteral("largelayout"), packed(largeLayout()));
    }
    // A layout of 10 MB stored in pieces of 50 bytes: its rows take a while to read.
    storePieces(server, QStringLiteral("slowread"), largeLayout(), 50);
    createBulkTable(server, QStringLiteral("bulkstop"), true,
                    {QStringLiteral("(1, 'endless', 'pdf', 'Stop1', 7, 0, null)"), QStringLiteral("(2, 'endless', 'pdf', 'Stop2', 7, 0, null)")});
    const QString lpRecord = dir.file(QStringLiteral("lp.txt"));
    standIn(dir.path(), QStringLiteral("lp"), lpRecord, QStringLiteral("exec sleep 60"));
    const QString tmp = dir.file(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(tmp));
    const QString outputs = dir.file(QStringLiteral("reports/demo"));
    // The run has begun to write: it has made its working folder, which the writers of these
    // formats make as they begin (their working files have no name until they need one).
    const auto writing = [&] { return !QDir(tmp).entryList({QStringLiteral("rivlet-run-*")}, QDir::Dirs).isEmpty(); };
    const auto printing = [&] { return QFile::exists(lpRecord); };
    // The server is sending the stored layout's rows (PostgreSQL shows a prepared statement by
    // its execution, which names the report, and waits for the program to take the rows; the
    // statements before the read, which name it too, send none).
    const auto watcher = demo::connect(server);
    const auto reading = [&] {
        SqlQuery q(*watcher);
        q.SetSQL(postgres ? QStringLiteral("select count(*) from pg_stat_activity where pid <> pg_backend_pid() and state = 'active' "
                                           "and wait_event = 'ClientWrite' and query like '%slowread%'")
                          : QStringLiteral("select count(*) from information_schema.processlist where id <> connection_id() "
                                           "and info like 'select blobno, design from molvarreports%slowread%'"));
        q.Open();
        return q.Field(0).value.toInt() > 0;
    };
    const struct {
        const char* arg;
        int signal;
        std::function<bool()> ready;   // the run has reached the step; none: it is `after` ms into it
        int after = 5000;
        qint64 within = kStopWithinMs;
    } cases[] = {{"project=demo,report=slowread,mode=run,output=pdf", SIGTERM, reading, 0, 1000},
                 {"project=demo,report=slowread,mode=run,output=pdf", SIGINT, reading, 0, 1000},
                 {"project=demo,report=endless,mode=run,output=pdf", SIGTERM, nullptr},
                 {"project=demo,report=endless,mode=run,output=pdf", SIGINT, nullptr},
                 {"project=demo,source=bulkstop", SIGTERM, nullptr},
                 {"project=demo,report=slowquery,mode=run,output=pdf", SIGTERM, nullptr},
                 {"project=demo,report=invoice,output=dos,custid=7", SIGTERM, printing},
                 // Rows that place nothing, walked without end; a cross-tab adding up rows without end.
                 {"project=demo,report=emptyband,mode=run,output=pdf", SIGTERM, nullptr, 2000},
                 {"project=demo,report=emptyband,mode=run,output=pdf", SIGTERM, nullptr, 10000},
                 {"project=demo,report=crosstab,mode=run,output=pdf", SIGTERM, nullptr},
                 // A layout of 10 MB read, prepared or written (the reading itself is shown in the report suite).
                 {"project=demo,report=largelayout,mode=run,output=pdf", SIGTERM, nullptr, 3000},
                 {"project=demo,report=longlist,mode=run,output=pdf,pdf_password=secret", SIGTERM, writing},
                 {"project=demo,report=longlist,mode=run,output=msword", SIGTERM, writing},
                 {"project=demo,report=longlist,mode=run,output=docx", SIGTERM, writing},
                 {"project=demo,report=longlist,mode=run,output=xlsx", SIGTERM, writing},
                 {"project=demo,report=longlist,mode=run,output=xml", SIGTERM, writing}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.arg) + " " + std::to_string(c.signal) + " " + std::to_string(c.after));
        // Walking, adding up, reading and writing go the same way whichever server the rows
        // came from: one server runs them.
        const QByteArray arg(c.arg);
        // On PostgreSQL the read binds the report's name as a value of the statement, whose text
        // at the server then does not name it: the step cannot be told from the others there.
        if (postgres && arg.contains("report=slowread")) continue;
        if (!postgres && (arg.contains("report=longlist") || arg.contains("report=emptyband") || arg.contains("report=crosstab") ||
                          arg.contains("report=largelayout")))
            continue;
        QFile::remove(lpRecord);
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.setProcessEnvironment(runEnvironment(dir.path(), {{QStringLiteral("TMPDIR"), tmp}}));
        p.start(dir.file(QStringLiteral("rivlet")), {QString::fromLatin1(c.arg)});
        ASSERT_TRUE(p.waitForStarted());
        if (!c.ready) {
            ASSERT_FALSE(p.waitForFinished(c.after)) << p.readAllStandardError().toStdString();
        } else {
            QElapsedTimer since;
            since.start();
            while (!c.ready()) {
                ASSERT_FALSE(p.waitForFinished(5)) << "the run ended before the step: " << p.readAllStandardError().toStdString();
                ASSERT_LT(since.elapsed(), 120000) << "the run did not reach the step";
            }
        }
        QElapsedTimer sinceSignal;
        sinceSignal.start();
        ::kill(pid_t(p.processId()), c.signal);
        // The step itself would go on for a minute or more: the run ends long before.
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            FAIL() << "the run went on after it was told to stop";
        }
        const qint64 took = sinceSignal.elapsed();
        RecordProperty(std::string("stop_ms_") + c.arg + "_" + std::to_string(c.after), std::to_string(took));
        std::fprintf(stderr, "stop: %s after %d ms: ended %lld ms after the signal\n", c.arg, c.after, (long long)took);
        EXPECT_LT(took, c.within);
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 128 + c.signal);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_TRUE(err.contains(QStringLiteral("the run was told to stop"), Qt::CaseInsensitive)) << err.toStdString();
        EXPECT_EQ(contentsOf(outputs, false), QStringList());
        EXPECT_EQ(contentsOf(dir.file(QStringLiteral("temp/reporttemp")), false), QStringList());
        // The user's runtime folder (made when the environment names none) serves every run: it
        // is no file of this one.
        QStringList left = QDir(tmp).entryList({QStringLiteral("*rivlet*")}, QDir::AllEntries | QDir::Hidden);
        left.removeIf([](const QString& name) { return name.startsWith(QStringLiteral("rivlet-runtime-")); });
        EXPECT_EQ(left, QStringList());
        EXPECT_EQ(contentsOf(dir.path(), false).filter(QStringLiteral("DPfile")), QStringList());
        QDir(outputs).removeRecursively();   // whatever a failed case left does not start the next one early
    }
    EXPECT_EQ(bulkRows(*demo::connect(server), QStringLiteral("bulkstop")), (QStringList{"1:0:", "2:0:"}));
}

// A file output that cannot be written ends the run before the report is prepared (its query
// would fail, with an error of its own), with status 1, an error that names the file and why,
// and no file or folder made: a folder where the file would go, a folder nobody may write in
// (not even root), one that its mode makes read-only (not for root, which writes there all the
// same: that row is left out under root), a file where a folder would be, a name and a path
// too long. PDF and DOCX, both of which create a missing folder.
TEST_P(RivletRun, AnOutputFileThatCannotBeWrittenEndsTheRunBeforeItIsPrepared)
{
    if (GetParam() != demo::Kind::Postgres) GTEST_SKIP() << "the run ends before its query reaches the server";
    storeDesign(server, QStringLiteral("noquery"), packed(queryLayout("select n from no_such_table")));
    const QString out = dir.file(QStringLiteral("out"));
    for (const char* taken : {"/taken.pdf", "/taken.docx", "/locked"}) ASSERT_TRUE(QDir().mkpath(out + QLatin1String(taken)));
    ASSERT_TRUE(QFile::setPermissions(out + QStringLiteral("/locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    dir.write(QStringLiteral("out/plain"), "a file");
    const QString longName(300, QLatin1Char('n'));
    QString deep = out;
    while (deep.size() < 4200) deep += QLatin1Char('/') + QString(200, QLatin1Char('d'));
    const bool root = ::geteuid() == 0;
    const struct {
        QString options;
        QString file;    // without its extension
        QString cause;   // with the extension's length where it counts
        bool notForRoot = false;
    } rows[] = {
        {QStringLiteral("outpath=") + out + QStringLiteral(",outfile=taken"), out + QStringLiteral("/taken"), QStringLiteral("It is a folder")},
        {QStringLiteral("outpath=/proc/sys,outfile=x"), QStringLiteral("/proc/sys/x"), QStringLiteral("The folder \"/proc/sys\" is read-only")},
        {QStringLiteral("outpath=") + out + QStringLiteral("/locked,outfile=x"), out + QStringLiteral("/locked/x"), QStringLiteral("The folder \"") + out + QStringLiteral("/locked\" is read-only"), true},
        {QStringLiteral("outpath=") + out + QStringLiteral("/plain/sub,outfile=x"), out + QStringLiteral("/plain/sub/x"), QStringLiteral("\"") + out + QStringLiteral("/plain\" is a file, not a folder")},
        {QStringLiteral("outpath=") + out + QStringLiteral(",outfile=") + longName, out + QLatin1Char('/') + longName, QStringLiteral("The name \"") + longName + QStringLiteral("%1\" is too long")},
        {QStringLiteral("outpath=") + deep + QStringLiteral(",outfile=x"), deep + QStringLiteral("/x"), QStringLiteral("The path is too long")},
    };
    const QStringList before = contentsOf(out, true);
    for (const char* output : {"pdf", "docx"}) {
        const QString ext = QLatin1Char('.') + QLatin1String(output);
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(output) + " " + row.options.left(200).toStdString());
            if (row.notForRoot && root) {
                std::fprintf(stderr, "left out under root, which writes into a folder its mode makes read-only: %s\n", qPrintable(row.options));
                continue;
            }
            const QString arg = QStringLiteral("project=demo,report=noquery,mode=run,output=") + QLatin1String(output) + QLatin1Char(',') + row.options;
            const RunResult r = runRivlet(dir.path(), arg.toUtf8().constData());
            EXPECT_EQ(r.status, 1);
            const QString said = QStringLiteral("Cannot write file \"") + row.file + ext + QStringLiteral("\". ") + QString(row.cause).replace(QStringLiteral("%1"), ext);
            EXPECT_TRUE(r.err.contains(said)) << r.err.toStdString();
            EXPECT_FALSE(r.err.contains(QStringLiteral("no_such_table"))) << r.err.toStdString();
            EXPECT_EQ(contentsOf(out, true), before);
        }
    }
    QFile::setPermissions(out + QStringLiteral("/locked"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The statements still running at the server in the run's database, seen from a connection of
// the test's own.
int statementsRunning(const demo::Server& server)
{
    auto c = demo::connect(server);
    const QString sql = server.kind == demo::Kind::Postgres
                            ? QStringLiteral("select count(*) from pg_stat_activity where datname = '%1' and state <> 'idle' "
                                             "and pid <> pg_backend_pid()").arg(server.database)
                            : QStringLiteral("select count(*) from information_schema.processlist where db = '%1' "
                                             "and command not in ('Sleep', 'Daemon') and id <> connection_id()").arg(server.database);
    const SqlRowSetPtr rows = c->RunQuery(SqlStatement{sql, sql, {}});
    return rows->rows.size() == 1 ? rows->rows[0][0].toInt() : -1;
}

// The project's connection for a user of the server that may hold no more connections than
// the run opens itself, with the rights of the project's own user on its tables: whatever needs
// a connection of its own (MariaDB's kill of a statement) cannot have one.
demo::Server withoutSpareConnections(const demo::Server& server)
{
    constexpr int runConnections = 1;
    demo::Server one = server;
    one.db.user = QStringLiteral("rivlet_one");
    one.db.password = QStringLiteral("one-Pass-7");
    auto c = demo::connect(server);
    if (server.kind == demo::Kind::Postgres) {
        c->ExecDirect(QStringLiteral("drop role if exists rivlet_one"));
        c->ExecDirect(QStringLiteral("create role rivlet_one login password '%1' connection limit %2 in role %3")
                          .arg(one.db.password).arg(runConnections).arg(server.db.user));
    } else {
        c->ExecDirect(QStringLiteral("drop user if exists 'rivlet_one'@'%'"));
        c->ExecDirect(QStringLiteral("create user 'rivlet_one'@'%' identified by '%1' with max_user_connections %2")
                          .arg(one.db.password).arg(runConnections));
        c->ExecDirect(QStringLiteral("grant all on %1.* to 'rivlet_one'@'%'").arg(server.database));
    }
    return one;
}

// The statements running at the server in the run's database whose text holds the words.
int queriesRunning(const demo::Server& server, const char* words)
{
    auto c = demo::connect(server);
    const QString sql = server.kind == demo::Kind::Postgres
                            ? QStringLiteral("select count(*) from pg_stat_activity where datname = '%1' and state <> 'idle' "
                                             "and pid <> pg_backend_pid() and strpos(query, '%2') > 0").arg(server.database, QLatin1String(words))
                            : QStringLiteral("select count(*) from information_schema.processlist where db = '%1' "
                                             "and command = 'Query' and id <> connection_id() and instr(info, '%2') > 0")
                                  .arg(server.database, QLatin1String(words));
    const SqlRowSetPtr rows = c->RunQuery(SqlStatement{sql, sql, {}});
    return rows->rows.size() == 1 ? rows->rows[0][0].toInt() : -1;
}

// The statements of the run's database that sleep at the server (PostgreSQL's pg_sleep, MariaDB's
// SLEEP), seen from a connection of the test's own.
int statementsAsleep(const demo::Server& server)
{
    auto c = demo::connect(server);
    const QString sql = server.kind == demo::Kind::Postgres
                            ? QStringLiteral("select count(*) from pg_stat_activity where datname = '%1' and state = 'active' "
                                             "and wait_event = 'PgSleep' and pid <> pg_backend_pid()").arg(server.database)
                            : QStringLiteral("select count(*) from information_schema.processlist where db = '%1' "
                                             "and command = 'Query' and state = 'User sleep' and id <> connection_id()")
                                  .arg(server.database);
    const SqlRowSetPtr rows = c->RunQuery(SqlStatement{sql, sql, {}});
    return rows->rows.size() == 1 ? rows->rows[0][0].toInt() : -1;
}

// A query of 100,000 rows n, m and v whose every run but the first waits 90 seconds at the server
// before its first row (the runs are counted by the sequence rivlet_rerun_calls, which the test
// restarts before each run); made in the server's database, the query's text returned as a
// layout stores it.
QByteArray createRerunRows(const demo::Server& server)
{
    auto c = demo::connect(server);
    c->ExecDirect(QStringLiteral("drop sequence if exists rivlet_rerun_calls"));
    if (server.kind == demo::Kind::Postgres) {
        c->ExecDirect(QStringLiteral("create sequence rivlet_rerun_calls"));
        c->ExecDirect(QStringLiteral("create or replace function rivlet_rerun_rows() returns table(n bigint) language plpgsql as $f$ "
                                     "begin if nextval('rivlet_rerun_calls') > 1 then perform pg_sleep(90); end if; "
                                     "return query select generate_series(1, 100000)::bigint; end $f$"));
        return "select n, 0 as m, 1 as v from rivlet_rerun_rows()";
    }
    c->ExecDirect(QStringLiteral("create sequence rivlet_rerun_calls nocache"));
    return "select seq as n, 0 as m, 1 as v from seq_1_to_100000 cross join "
           "(select sleep(if(nextval(rivlet_rerun_calls) &#62; 1, 90, 0)) as s) w";
}

// Ends the statements the user runs in the server's database (MariaDB), from a connection of the
// test's own.
void killStatementsOf(const demo::Server& server, const QString& user)
{
    auto c = demo::connect(server);
    const QString sql = QStringLiteral("select id from information_schema.processlist where user = '%1' and command = 'Query'").arg(user);
    const SqlRowSetPtr rows = c->RunQuery(SqlStatement{sql, sql, {}});
    for (const SqlRowRef row : rows->rows) c->ExecDirect(QStringLiteral("kill query %1").arg(row[0].toLongLong()));
    QThread::msleep(500);
}

// A run that ends before the last row of its query (told to stop while the rows stream in or while
// the server prepares the first of them; ended by its memory budget; stopped by its script) does not
// wait for the rest of the result: the statement is cancelled at the server, the run's connection
// dropped when the run is ending, and no statement of the run runs at the server a second after
// the program has ended. So too when the server lets the run's user have no connection besides
// the run's own (no kill can be sent on MariaDB): the run gives its connection up instead of
// reading the result to its end, and the server ends the statement as it can send no more rows
// (one it works on without sending any goes on: nothing but a kill reaches it). Before, freeing
// the half-read result read it to its end: a run over rows without end never ended.
// So too while the server prepares the first row of a query run again: a cross-tab in a data band
// over the band's own query walks that query from its first row once the band has passed the rows
// read ahead (its Filter leaves the first 500 out), and the second run of the query waits at the
// server before its first row. So too while a lookup the band reads waits at the server on the
// second connection the run opened for it while the list's rows stream: the stop cancels the
// statements of that connection as well (on MariaDB the run otherwise waits for the lookup).
// The stop ends the run within a second of its signal on an idle machine; the bound adds room for
// the sanitizers on a loaded one (see kStopWithinMs), far below the minutes the step would take.
TEST_P(RivletRun, ARunLeavingAQueryBeforeItsEndDoesNotWaitForTheServer)
{
    const bool pg = server.kind == demo::Kind::Postgres;
    // Rows that stream without end; rows whose first the server looks for without end (each row
    // it makes is refused by the condition; nothing is kept, so the server's disk stays out of it).
    const QByteArray streaming = pg ? "select generate_series(1, 1000000000000) as n, 0 as m, 1 as v"
                                    : "select seq as n, 0 as m, 1 as v from seq_1_to_1000000000000";
    const QByteArray preparing = pg ? "select n, 0 as m, 1 as v from (select generate_series(1, 1000000000000) as n) s where n < 0"
                                    : "select seq as n, 0 as m, 1 as v from seq_1_to_1000000000000 where seq + 0 < 0";
    // A script that stops the report at the 20000th row of rows without end.
    const QByteArray stopScript = "var i: Integer;&#13;&#10;procedure Counted(Sender: TfrxComponent);&#13;&#10;begin&#13;&#10;"
                                  "i := i + 1;&#13;&#10;if i = 20000 then Engine.StopReport;&#13;&#10;end;&#13;&#10;"
                                  "begin&#13;&#10;i := 0;&#13;&#10;end.";
    const QByteArray countedBand = "<TfrxMasterData Name=\"MasterData1\" Height=\"0\" Left=\"0\" Top=\"16\" Width=\"718\" "
                                   "DataSet=\"Slow\" DataSetName=\"Slow\" RowCount=\"0\" OnBeforePrint=\"Counted\"/>";
    storeDesign(server, QStringLiteral("streaming"), packed(queryLayout(streaming, kEmptyBand)));
    storeDesign(server, QStringLiteral("preparing"), packed(queryLayout(preparing, kEmptyBand)));
    storeDesign(server, QStringLiteral("crossbudget"), packed(queryLayout(streaming, kCrossTab)));
    storeDesign(server, QStringLiteral("stopreport"), packed(queryLayout(streaming, countedBand, stopScript)));
    const QByteArray rerunBand = "<TfrxMasterData Name=\"MasterData1\" Height=\"20\" Left=\"0\" Top=\"16\" Width=\"718\" "
                                 "DataSet=\"Slow\" DataSetName=\"Slow\" RowCount=\"0\" Filter=\"&#60;Slow.&#34;n&#34;&#62; &#62; 500\">"
                                 "<TfrxDBCrossView Name=\"Cross1\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" DataSet=\"Slow\" "
                                 "DataSetName=\"Slow\" RowFields.Text=\"m\" ColumnFields.Text=\"m\" CellFields.Text=\"v\"/></TfrxMasterData>";
    storeDesign(server, QStringLiteral("rerun"), packed(queryLayout(createRerunRows(server), rerunBand)));
    // Rows without end whose band reads a lookup the server takes 90 seconds to answer: the
    // lookup opens on a second connection while the list's rows stream.
    const QByteArray lookupSql = pg ? "select 'Company' as name from pg_sleep(90)" : "select 'Company' as name, sleep(90) as s";
    storeDesign(server, QStringLiteral("lookup"),
                packed("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\">"
                       "<TfrxDataPage Name=\"Data\" Height=\"1000\" Left=\"0\" Top=\"0\" Width=\"1000\">"
                       "<TfrxDBXQuery Name=\"Slow\" UserName=\"Slow\" SQL.Text=\"" + streaming + "\"/>"
                       "<TfrxDBXQuery Name=\"C\" UserName=\"C\" SQL.Text=\"" + lookupSql + "\"/></TfrxDataPage>"
                       "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\"><TfrxMasterData Name=\"MasterData1\" "
                       "Height=\"16\" Left=\"0\" Top=\"20\" Width=\"718\" DataSet=\"Slow\" DataSetName=\"Slow\"><TfrxMemoView "
                       "Name=\"MemoM\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"16\" Text=\"[Slow.&#34;n&#34;] [C.&#34;name&#34;]\"/>"
                       "</TfrxMasterData></TfrxReportPage></TfrxReport>"));
    const demo::Server alone = withoutSpareConnections(server);
    const QString outputs = dir.file(QStringLiteral("reports/demo"));
    const struct {
        const char* report;
        int after;            // ms after the query is first seen at the server that the signal comes;
                              // 0: no signal, the run ends by itself
        int signal = SIGTERM;
        bool spare = true;    // the run's user may open connections besides the run's own
    } cases[] = {{"streaming", 1000}, {"streaming", 8000}, {"preparing", 1000}, {"rerun", 100}, {"lookup", 100}, {"crossbudget", 0}, {"stopreport", 0},
                 {"streaming", 1000, SIGTERM, false}, {"streaming", 1000, SIGINT, false}, {"preparing", 1000, SIGTERM, false},
                 {"rerun", 100, SIGTERM, false}, {"crossbudget", 0, SIGTERM, false}, {"stopreport", 0, SIGTERM, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.report) + " " + std::to_string(c.after) + " " + std::to_string(c.signal) + (c.spare ? "" : " alone"));
        demo::writeStartFolder(dir.path(), QStringLiteral("demo"), c.spare ? server : alone);
        const bool stopReport = qstrcmp(c.report, "stopreport") == 0;
        const bool rerun = qstrcmp(c.report, "rerun") == 0;
        // The statement the signal waits for sleeps at the server: the query's second run, or
        // the lookup on the second connection.
        const bool asleep = rerun || qstrcmp(c.report, "lookup") == 0;
        if (rerun) demo::connect(server)->ExecDirect(QStringLiteral("alter sequence rivlet_rerun_calls restart"));
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.setProcessEnvironment(runEnvironment(dir.path()));
        p.start(dir.file(QStringLiteral("rivlet")), {QStringLiteral("project=demo,report=%1,mode=run,output=pdf").arg(QLatin1String(c.report))});
        ASSERT_TRUE(p.waitForStarted());
        QElapsedTimer since;
        since.start();
        if (c.after > 0) {
            // The run has begun its query, or the statement that sleeps (a program that starts
            // slowly on a loaded machine is not told to stop before it can hear it).
            while (asleep ? statementsAsleep(server) == 0 : queriesRunning(server, "1000000000000") == 0) {
                ASSERT_FALSE(p.waitForFinished(5)) << "the run ended before its query: " << p.readAllStandardError().toStdString();
                ASSERT_LT(since.elapsed(), 120000) << "the run did not reach its query";
            }
            ASSERT_FALSE(p.waitForFinished(c.after)) << p.readAllStandardError().toStdString();
            since.restart();
            ::kill(pid_t(p.processId()), c.signal);
        }
        // The budget's end comes within a minute of rows, the script's stop within seconds;
        // before, the run never ended.
        if (!p.waitForFinished(c.after > 0 ? 20000 : 120000)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "the run did not end";
        }
        const qint64 took = since.elapsed();
        std::fprintf(stderr, "%s after %d ms%s: ended %lld ms after it\n", c.report, c.after, c.spare ? "" : " alone", (long long)took);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        if (c.after > 0) {
            EXPECT_LT(took, kStopWithinMs);
            EXPECT_EQ(p.exitCode(), 128 + c.signal) << err.toStdString();
            EXPECT_TRUE(err.contains(QStringLiteral("the run was told to stop"), Qt::CaseInsensitive)) << err.toStdString();
        } else if (stopReport) {
            // The pages made until the script stopped the report are written.
            EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
            EXPECT_LT(took, 60000);
        } else {
            EXPECT_GT(p.exitCode(), 0);
            EXPECT_FALSE(err.contains(QStringLiteral("told to stop"), Qt::CaseInsensitive)) << err.toStdString();
            // The budget's own words (its memory, or the steps of the cells added up); on MariaDB,
            // where no kill could be sent (or none answered in time), the connection given up may
            // speak first.
            EXPECT_TRUE(err.contains(QStringLiteral("the run took more than")) || err.contains(QStringLiteral("the report took more than")) ||
                        (!pg && err.contains(QStringLiteral("Lost connection"))))
                << err.toStdString();
        }
        if (!stopReport) {
            EXPECT_EQ(contentsOf(outputs, false), QStringList());
        }
        QThread::msleep(1000);
        // A statement MariaDB works on without sending rows hears of nothing but a kill, which
        // needs a connection of its own: it goes on after the run (until it would send a row),
        // and the test ends it.
        if (!pg && !c.spare && (qstrcmp(c.report, "preparing") == 0 || rerun)) {
            EXPECT_EQ(statementsRunning(server), 1);
            killStatementsOf(server, alone.db.user);
        }
        EXPECT_EQ(statementsRunning(server), 0);
        QDir(outputs).removeRecursively();
    }
    demo::writeStartFolder(dir.path(), QStringLiteral("demo"), server);
}

// A run told to stop while one of its statements waits at the server for a table or a row
// another session has locked (the stored layout's pieces being read; the report's query being
// described and opened; a bulk run marking its row done) ends at once, and the statement is
// cancelled there: none of the run's statements is left at the server a second after the program
// has ended. Before, a statement run again after the cancel had ended its first run went on
// waiting for the lock after the program had gone.
TEST_P(RivletRun, AStatementWaitingForALockedTableIsCancelledByTheStop)
{
    const bool pg = server.kind == demo::Kind::Postgres;
    {
        auto c = demo::connect(server);
        c->ExecDirect(QStringLiteral("drop table if exists rivlet_locked"));
        c->ExecDirect(QStringLiteral("create table rivlet_locked(n integer)"));
        c->ExecDirect(QStringLiteral("insert into rivlet_locked values (1), (2)"));
    }
    storeDesign(server, QStringLiteral("lockedrows"), packed(queryLayout("select n, 0 as m, 1 as v from rivlet_locked")));
    createBulkTable(server, QStringLiteral("bulklocked"), true, {QStringLiteral("(1, 'lockedrows', 'pdf', 'Locked1', 7, 0, null)")});
    const struct {
        const char* lock;     // taken while the run starts
        const char* arg;
    } cases[] = {{"molvarreports", "project=demo,report=lockedrows,mode=run,output=pdf"},
                 {"rivlet_locked", "project=demo,report=lockedrows,mode=run,output=pdf"},
                 // The bulk run reads its rows and runs the report; marking the row waits.
                 {"bulklocked where jobid = 1", "project=demo,source=bulklocked"}};
    // The statements of the run's database that wait for a lock, and those that run, seen from
    // a connection of the test's own (the session holding the lock runs none).
    const auto count = [&](bool waiting) {
        auto c = demo::connect(server);
        const QString sql =
            pg ? QStringLiteral("select count(*) from pg_stat_activity where datname = '%1' and state = 'active' and pid <> pg_backend_pid()%2")
                     .arg(server.database, waiting ? QStringLiteral(" and wait_event_type = 'Lock'") : QString())
               : QStringLiteral("select count(*) from information_schema.processlist where db = '%1' "
                                "and command in ('Query', 'Execute') and id <> connection_id()%2")
                     .arg(server.database, waiting ? QStringLiteral(" and (state like 'Waiting for table%' or info like 'update %')") : QString());
        const SqlRowSetPtr rows = c->RunQuery(SqlStatement{sql, sql, {}});
        return rows->rows.size() == 1 ? rows->rows[0][0].toInt() : -1;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lock);
        const QString lock = QLatin1String(c.lock);
        const bool row = lock.contains(QLatin1String(" where "));
        auto locker = demo::connect(server);
        if (pg || row) locker->BeginTransaction();
        if (row)
            locker->ExecDirect(QStringLiteral("select * from %1 for update").arg(lock));
        else if (pg)
            locker->ExecDirect(QStringLiteral("lock table %1 in access exclusive mode").arg(lock));
        else
            locker->ExecDirect(QStringLiteral("lock tables %1 write").arg(lock));
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.setProcessEnvironment(runEnvironment(dir.path()));
        p.start(dir.file(QStringLiteral("rivlet")), {QString::fromLatin1(c.arg)});
        ASSERT_TRUE(p.waitForStarted());
        QElapsedTimer since;
        since.start();
        while (count(true) == 0) {
            ASSERT_FALSE(p.waitForFinished(5)) << "the run ended before it waited: " << p.readAllStandardError().toStdString();
            ASSERT_LT(since.elapsed(), 120000) << "the run did not wait for the lock";
        }
        since.restart();
        ::kill(pid_t(p.processId()), SIGTERM);
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "the run did not end";
        }
        EXPECT_LT(since.elapsed(), kStopWithinMs);
        EXPECT_EQ(p.exitCode(), 128 + SIGTERM) << p.readAllStandardError().toStdString();
        QThread::msleep(1000);
        EXPECT_EQ(count(false), 0);
        if (pg || row)
            locker->Rollback();
        else
            locker->ExecDirect(QStringLiteral("unlock tables"));
    }
    // The bulk run wrote its report before it came to mark the row.
    QDir(dir.file(QStringLiteral("reports/demo"))).removeRecursively();
}

// A run killed while it packages (SIGKILL: nothing of its own runs) leaves its working folder
// behind; the next run clears it whatever it does: one that writes HTML (no package), one that
// fails at once (given the killed run's folder again). The folder of a run still alive stays.
TEST_P(RivletRun, AnyNextRunClearsTheWorkingFolderOfAKilledRun)
{
    if (GetParam() != demo::Kind::Postgres) GTEST_SKIP() << "the list reads no database";
    // A list that takes a second or more to write.
    storeDesign(server, QStringLiteral("longlist"), packed(rowsLayout(kLongListRows / 4, "Row [Line#] of a list written at length")));
    const QString tmp = dir.file(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(tmp));
    const auto runFolders = [&] { return QDir(tmp).entryList({QStringLiteral("rivlet-run-*")}, QDir::Dirs); };
    // This test's own process is a run still alive: its folder is named as a run names its own.
    QFile stat(QStringLiteral("/proc/self/stat"));
    ASSERT_TRUE(stat.open(QIODevice::ReadOnly));
    const QByteArray self = stat.readAll();
    const QString live = QStringLiteral("rivlet-run-%1-%2").arg(::getpid()).arg(QString::fromLatin1(self.mid(self.lastIndexOf(')') + 2).split(' ').value(19)));
    ASSERT_TRUE(QDir().mkpath(QDir(tmp).filePath(live)));
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.setProcessEnvironment(runEnvironment(dir.path(), {{QStringLiteral("TMPDIR"), tmp}}));
    p.start(dir.file(QStringLiteral("rivlet")), {QStringLiteral("project=demo,report=longlist,mode=run,output=docx")});
    ASSERT_TRUE(p.waitForStarted());
    QElapsedTimer since;
    since.start();
    while (runFolders().size() < 2) {
        ASSERT_FALSE(p.waitForFinished(5)) << "the run ended before it packaged: " << p.readAllStandardError().toStdString();
        ASSERT_LT(since.elapsed(), 120000) << "the run did not begin to package";
    }
    p.kill();
    p.waitForFinished();
    QStringList left = runFolders();
    left.removeOne(live);
    ASSERT_EQ(left.size(), 1);
    const QString killed = left[0];
    for (const char* next : {"project=demo,report=invoice,output=html,custid=7", "project=demo,report=nosuchreport,mode=run,output=pdf"}) {
        SCOPED_TRACE(next);
        ASSERT_TRUE(QDir().mkpath(QDir(tmp).filePath(killed + QStringLiteral("/sub"))));
        QProcess after;
        after.setWorkingDirectory(dir.path());
        after.setProcessEnvironment(runEnvironment(dir.path(), {{QStringLiteral("TMPDIR"), tmp}}));
        after.start(dir.file(QStringLiteral("rivlet")), {QString::fromLatin1(next)});
        ASSERT_TRUE(after.waitForFinished(120000));
        EXPECT_EQ(runFolders(), QStringList{live});
    }
    QDir(QDir(tmp).filePath(live)).removeRecursively();
}

// What the engine leaves out (a picture it cannot read, a chart, a dialog page) leaves the run
// a success, and each is told on stderr and in the trace.
TEST_P(RivletRun, WarningsOfAnUnattendedRunAreToldOnStderrAndInTheTrace)
{
    const QByteArray picture = QByteArray("\x09TPngImage" "not a picture").toHex().toUpper();
    QDir(dir.path()).mkpath(QStringLiteral("src"));
    dir.write(QStringLiteral("src/warned.fr3"),
              titleLayout("<TfrxMemoView Name=\"MemoTitle\" Left=\"0\" Top=\"0\" Width=\"400\" Height=\"24\" Font.Height=\"-13\" "
                          "Font.Name=\"Arial\" Text=\"Sales overview\"/>"
                          "<TfrxPictureView Name=\"Logo\" Left=\"0\" Top=\"30\" Width=\"80\" Height=\"40\" Picture.PropData=\"" +
                              picture + "\"/><TfrxChartView Name=\"SalesChart\" Left=\"100\" Top=\"30\" Width=\"300\" Height=\"150\"/>",
                          "<TfrxDialogPage Name=\"AskDates\"/>"));
    demo::storeLayout(dir.path(), QStringLiteral("demo"), QStringLiteral("warned"), dir.file(QStringLiteral("src")));

    const RunResult r = runRivlet(dir.path(), "project=demo,report=warned,mode=run,output=pdf,trace=true");
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(pdf(QStringLiteral("reports/demo/warned.pdf")).contains(QStringLiteral("Sales overview")));
    const QString trace = QString::fromUtf8(dir.read(QStringLiteral("Rivletlog.txt")));
    for (const char* warning : {"Warning: Logo: the picture cannot be read and is left out: the picture data (TPngImage) is not an image format that can be read",
                                "Warning: SalesChart: chart objects are not supported and are left out",
                                "Warning: dialog pages are not shown; the report is prepared without them"}) {
        const QString line = QStringLiteral("Report warned: ") + QString::fromLatin1(warning);
        EXPECT_EQ(r.err.count(QStringLiteral("rivlet: ") + line + QStringLiteral(".\n")), 1) << r.err.toStdString();
        EXPECT_TRUE(trace.contains(QStringLiteral("  ") + line)) << trace.toStdString();
    }
    EXPECT_TRUE(trace.contains(QStringLiteral("   Mono print executed successfully")));
}

// Twenty runs of one report from one start folder at once, round after round: each reads the
// stored layout into a working file of its own, so every run ends well with a whole PDF, and no
// working file stays behind.
TEST_P(RivletRun, ParallelRunsOfOneReportEachHaveTheirOwnWorkingFiles)
{
    constexpr int kRuns = 20, kRounds = 3;
    for (int round = 1; round <= kRounds; ++round) {
        std::vector<std::unique_ptr<QProcess>> runs;
        for (int n = 1; n <= kRuns; ++n) {
            auto p = std::make_unique<QProcess>();
            p->setWorkingDirectory(dir.path());
            p->setProcessEnvironment(runEnvironment(dir.path()));
            p->start(dir.file(QStringLiteral("rivlet")),
                     {QStringLiteral("project=demo,report=invoice,mode=run,output=pdf,outfile=r%1n%2,custid=7").arg(round).arg(n)});
            runs.push_back(std::move(p));
        }
        for (int n = 1; n <= kRuns; ++n) {
            SCOPED_TRACE(QStringLiteral("round %1, run %2").arg(round).arg(n).toStdString());
            QProcess& p = *runs[size_t(n - 1)];
            ASSERT_TRUE(p.waitForFinished(600000));
            EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
            const QString file = dir.file(QStringLiteral("reports/demo/r%1n%2.pdf").arg(round).arg(n));
            EXPECT_EQ(reporttest::runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), file}).exitCode, 0);
            EXPECT_TRUE(reporttest::pdfText(file).contains(QStringLiteral("Total: 217.50")));
        }
    }
    EXPECT_EQ(contentsOf(dir.file(QStringLiteral("temp/reporttemp")), false), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Servers, RivletRun, ::testing::Values(demo::Kind::Postgres, demo::Kind::MariaDb),
                         [](const auto& info) { return info.param == demo::Kind::Postgres ? "Postgres" : "MariaDb"; });

// A display that takes the connection and never answers, and a platform whose plugin is not
// installed: every road that would show a window ends with status 1 and its one line, nothing
// of Qt's around it, instead of waiting for ever or aborting; a run that shows no window runs.
TEST_P(RivletRun, ASilentDisplayOrAMissingPlatformEndsWithOneLine)
{
    const testsupport::SilentDisplay silent(testsupport::SilentDisplay::Kind::Tcp);
    ASSERT_FALSE(silent.name().isEmpty());
    const QString name = QString::fromLatin1(silent.name());
    const struct {
        QList<std::pair<QString, QString>> env;
        QString problem;
    } displays[] = {
        {{{QStringLiteral("DISPLAY"), name}},
         QStringLiteral("there is none to connect to (the X display %1 named by DISPLAY does not answer)").arg(name)},
        {{{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("nosuchplatform")}},
         QStringLiteral("there is none to connect to (Qt's platform plugin nosuchplatform named by QT_QPA_PLATFORM is not installed)")},
    };
    const struct {
        const char* arg;
        const char* window;
    } roads[] = {
        {nullptr, "The login form"},
        {"project=demo", "The workbench"},
        {"project=demo,report=invoice,mode=define", "The designer"},
        {"project=demo,report=invoice,mode=preview,custid=7", "The preview"},
    };
    for (const auto& d : displays) {
        SCOPED_TRACE(d.problem.toStdString());
        // Each probe of the silent display waits its few seconds: two roads show it.
        const bool silentDisplay = d.problem.contains(u"DISPLAY");
        for (const auto& road : roads) {
            if (silentDisplay && road.arg && std::string_view(road.arg) != "project=demo") continue;
            SCOPED_TRACE(road.arg ? road.arg : "<no argument>");
            const RunResult r = runRivlet(dir.path(), road.arg, d.env);
            EXPECT_EQ(r.status, 1) << r.err.toStdString();
            const QStringList lines = r.err.trimmed().split(u'\n');
            ASSERT_EQ(lines.size(), 1) << r.err.toStdString();
            EXPECT_TRUE(lines[0].startsWith(QStringLiteral("rivlet: ") + QString::fromLatin1(road.window) +
                                            QStringLiteral(" needs a display, and ") + d.problem))
                << lines[0].toStdString();
            EXPECT_TRUE(lines[0].endsWith(u'.')) << lines[0].toStdString();
        }
        const RunResult file = runRivlet(dir.path(), "project=demo,report=invoice,output=pdf,outfile=silent,custid=7", d.env);
        EXPECT_EQ(file.status, 0) << file.err.toStdString();
        EXPECT_TRUE(pdf(QStringLiteral("reports/demo/silent.pdf")).contains(QStringLiteral("Total: 217.50")));
        QFile::remove(dir.file(QStringLiteral("reports/demo/silent.pdf")));
    }
}
