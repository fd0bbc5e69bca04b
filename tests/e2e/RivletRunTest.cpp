// The built program run as a user runs it: one argument naming a project, a report, an output
// and the report's parameters, against a demo project on PostgreSQL and on MariaDB. The program
// is copied into a start folder of its own, beside its "mvprops.xml".
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "../report/PdfTools.h"
#include "DemoProject.h"
#include "TestSupport.h"

using testsupport::TempDir;

namespace {

struct RunResult {
    int status = -1;
    QString err;
};

// Runs the program in folder with the argument (none when arg is null).
RunResult runRivlet(const QString& folder, const char* arg)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    p.setProcessEnvironment(env);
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
    return r;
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

TEST_P(RivletRun, InvoiceOfOneCustomerToPdf)
{
    const RunResult r = runRivlet(dir.path(), "project=demo,report=invoice,mode=run,output=pdf,custid=7");
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QString text = pdf(QStringLiteral("fastreports/demo/invoice.pdf"));
    EXPECT_TRUE(text.contains(QStringLiteral("Invoice for Customer 7"))) << text.toStdString();
    for (int n = 1; n <= 3; ++n) EXPECT_TRUE(text.contains(QStringLiteral("INV-7-%1").arg(n)));
    EXPECT_FALSE(text.contains(QStringLiteral("INV-3-"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Total: 217.50"))) << text.toStdString();
    EXPECT_TRUE(QDir(dir.file(QStringLiteral("temp/frxtemp"))).exists());
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("Rivletlog.txt"))));   // no tracing asked for
}

TEST_P(RivletRun, OutfileOutpathPasswordAndTrace)
{
    const QString arg = QStringLiteral("project=demo,trace=true,report=Invoice,output=pdf,outfile=Inv7,"
                                       "outpath=%1,pdf_password=Se cret,custid=7")
                            .arg(dir.file(QStringLiteral("Out/Deep")));
    const RunResult r = runRivlet(dir.path(), arg.toUtf8().constData());
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("fastreports/demo/invoice.pdf"))));
    EXPECT_FALSE(pdf(QStringLiteral("Out/Deep/inv7.pdf")).contains(QStringLiteral("INV-7-1")));
    EXPECT_TRUE(pdf(QStringLiteral("Out/Deep/inv7.pdf"), QStringLiteral("Se cret")).contains(QStringLiteral("INV-7-1")));

    const QString trace = QString::fromUtf8(dir.read(QStringLiteral("Rivletlog.txt")));
    for (const char* line : {"  Get parameters for connecting app", "  Parameters :project=demo,trace=true",
                             "pdf_password=*****,custid=7", "   Executing  ConnectToProject.", "  Exectuing InitAppAfterDbConnect...",
                             "   Executing Mono print ", "   Mono print executed successfully"})
        EXPECT_TRUE(trace.contains(QString::fromLatin1(line))) << line << "\n" << trace.toStdString();
    EXPECT_FALSE(trace.contains(QStringLiteral("Se cret")));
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

TEST_P(RivletRun, FailuresEndWithAStatusAndAMessage)
{
    struct Case {
        const char* arg;
        const char* message;   // part of stderr
    } cases[] = {
        {"project=demo,report=nothere,output=pdf", "Molvar form (transid) is not defined."},
        {"project=demo,report=nothere,output=pdf,transid=sales", "not stored"},
        {"project=demo,report=invoice,output=fax,custid=7", "Unknown output 'fax'"},
        {"project=demo,report=invoice,output=emailpdf,custid=7,host=127.0.0.1,port=1", "sender"},
        {"project=demo,report=invoice,output=pdf,port=x", "not a valid integer"},
        {"project=nosuch,report=invoice,output=pdf", ""},
        {nullptr, "login form"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg ? c.arg : "<no argument>");
        const RunResult r = runRivlet(dir.path(), c.arg);
        EXPECT_GT(r.status, 0);
        EXPECT_FALSE(r.err.trimmed().isEmpty());
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.message))) << r.err.toStdString();
    }
    EXPECT_TRUE(QDir(dir.file(QStringLiteral("fastreports/demo"))).entryList(QDir::Files).isEmpty());
}

TEST_P(RivletRun, UnreachableDatabaseBadLayoutAndMissingSettings)
{
    // A stored layout that is no report document.
    RunResult r = runRivlet(dir.path(), "project=demo,report=broken,output=pdf");
    EXPECT_GT(r.status, 0);
    EXPECT_TRUE(r.err.contains(QStringLiteral("line"))) << r.err.toStdString();

    // A server that does not answer.
    demo::Server gone = server;
    gone.db.port = 1;
    demo::writeStartFolder(dir.path(), QStringLiteral("demo"), gone);
    r = runRivlet(dir.path(), "project=demo,report=invoice,output=pdf,custid=7");
    EXPECT_GT(r.status, 0);
    EXPECT_FALSE(r.err.trimmed().isEmpty());

    // No settings file beside the program.
    demo::writeStartFolder(dir.path(), QStringLiteral("demo"), server);
    QFile::remove(dir.file(QStringLiteral("mvprops.xml")));
    r = runRivlet(dir.path(), "project=demo,report=invoice,output=pdf,custid=7");
    EXPECT_GT(r.status, 0);
    EXPECT_TRUE(r.err.contains(QStringLiteral("mvprops.xml"))) << r.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, RivletRun, ::testing::Values(demo::Kind::Postgres, demo::Kind::MariaDb),
                         [](const auto& info) { return info.param == demo::Kind::Postgres ? "Postgres" : "MariaDb"; });
