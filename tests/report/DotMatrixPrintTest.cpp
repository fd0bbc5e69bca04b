// Dot-matrix printing: the character grid handed to a stand-in "lp" on PATH that records its
// arguments and the file it was given, the network printer description and its errors.
#include "ExportFixture.h"
#include "export/DotMatrixPrint.h"
#include "RtlExceptions.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

using namespace rpt;
using namespace reporttest;

namespace {

// An "lp" stand-in first on PATH for the life of the object. It writes its arguments one per
// line to <dir>/lp.args, copies the file it was given to <dir>/lp.data, and exits with
// $RIVLET_LP_EXIT after printing $RIVLET_LP_ERROR on stderr.
class FakeLp {
public:
    FakeLp() : oldPath_(qgetenv("PATH")) {
        QDir(dir_.path()).mkdir(QStringLiteral("bin"));
        const QString script = dir_.file(QStringLiteral("bin/lp"));
        dir_.write(QStringLiteral("bin/lp"),
                   "#!/bin/sh\n"
                   "rec=\"$(dirname \"$0\")/..\"\n"
                   ": > \"$rec/lp.args\"\n"
                   "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$rec/lp.args\"; last=\"$a\"; done\n"
                   "cp \"$last\" \"$rec/lp.data\"\n"
                   "if [ -n \"$RIVLET_LP_ERROR\" ]; then echo \"$RIVLET_LP_ERROR\" >&2; fi\n"
                   "exit ${RIVLET_LP_EXIT:-0}\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(dir_.file(QStringLiteral("bin"))) + ':' + oldPath_);
    }
    ~FakeLp() {
        qputenv("PATH", oldPath_);
        qunsetenv("RIVLET_LP_EXIT");
        qunsetenv("RIVLET_LP_ERROR");
    }
    bool called() const { return QFile::exists(dir_.file(QStringLiteral("lp.args"))); }
    QStringList args() const { return QString::fromUtf8(dir_.read(QStringLiteral("lp.args"))).split(u'\n', Qt::SkipEmptyParts); }
    QByteArray data() const { return dir_.read(QStringLiteral("lp.data")); }

private:
    testsupport::TempDir dir_;
    QByteArray oldPath_;
};

struct PrintRun {
    testsupport::TempDir start;
    QStringList traces;
    DotMatrixPrintSettings settings() {
        DotMatrixPrintSettings s;
        s.startPath = start.path();
        s.trace = [this](const QString& line) { traces << line; };
        return s;
    }
    QStringList leftovers() const {
        return QDir(start.path()).entryList({QStringLiteral("DPfile*")}, QDir::Files | QDir::Hidden);
    }
};

QByteArray expectedText() {
    QFile f(testsupport::fixturePath(QStringLiteral("report/export.txt")));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

}  // namespace

TEST(DotMatrixPrintTest, LocalPrinterGetsTheTextRaw) {
    FakeLp lp;
    PrintRun run;
    printDotMatrix(stockReport(), run.settings());
    ASSERT_TRUE(lp.called());
    const QStringList args = lp.args();
    ASSERT_EQ(args.size(), 4);
    EXPECT_EQ(args.mid(0, 3), QStringList({QStringLiteral("-o"), QStringLiteral("raw"), QStringLiteral("--")}));
    const QString file = args[3];
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(QDir(run.start.path()).absolutePath())
                                   + QStringLiteral("/DPfile[A-Za-z0-9]+\\.txt$")).match(file).hasMatch()) << file.toStdString();
    // The grid byte for byte: ANSI, CR LF, every row of each page and no form feeds.
    EXPECT_EQ(lp.data(), expectedText());
    EXPECT_EQ(run.traces, QStringList({QStringLiteral("Dos-filename :") + file, QStringLiteral("Connecting Local printer... ")}));
    EXPECT_TRUE(run.leftovers().isEmpty());
}

TEST(DotMatrixPrintTest, NetworkPrinterFromPrinterDetails) {
    FakeLp lp;
    PrintRun run;
    // Whatever the lines hold reaches lp as single arguments: nothing is run by a shell.
    run.start.write(QStringLiteral("PrinterDetails.txt"), "print-server.local\r\nLabel Printer; touch /tmp/owned\r\n");
    printDotMatrix(stockReport(), run.settings());
    const QStringList args = lp.args();
    ASSERT_EQ(args.size(), 8);
    EXPECT_EQ(args.mid(0, 7), QStringList({QStringLiteral("-h"), QStringLiteral("print-server.local"), QStringLiteral("-d"),
                                           QStringLiteral("Label Printer; touch /tmp/owned"), QStringLiteral("-o"),
                                           QStringLiteral("raw"), QStringLiteral("--")}));
    EXPECT_EQ(lp.data(), expectedText());
    EXPECT_EQ(run.traces.value(1), QStringLiteral("Connecting Network printer... "));
}

TEST(DotMatrixPrintTest, IncompletePrinterDetailsAndFailingLp) {
    struct Case { const char* details; const char* error; };
    const Case cases[] = {
        {"print-server.local\r\n", "Printer information not found in the file ''PrinterDetails.txt'"},
        {"", "Printer information not found in the file ''PrinterDetails.txt'"},
        {"  \r\nLabel\r\n", "Please provide the computer name or the IP address where the printer is located in the file 'PrinterDetails.txt'"},
        {"print-server.local\n \n", "Please provide the share name of the printer in the file ''PrinterDetails.txt'"},
    };
    const PreparedReport report = stockReport();
    for (const Case& c : cases) {
        FakeLp lp;
        PrintRun run;
        run.start.write(QStringLiteral("PrinterDetails.txt"), c.details);
        try {
            printDotMatrix(report, run.settings());
            ADD_FAILURE() << "no error for: " << c.details;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.error));
        }
        EXPECT_EQ(run.traces.value(run.traces.size() - 1), QString::fromUtf8(c.error));
        EXPECT_FALSE(lp.called()) << c.details;
        EXPECT_TRUE(run.leftovers().isEmpty()) << c.details;
    }
    // lp refusing the job is an error with lp's reason, not a print.
    FakeLp lp;
    PrintRun run;
    qputenv("RIVLET_LP_EXIT", "1");
    qputenv("RIVLET_LP_ERROR", "lp: The printer or class does not exist.");
    try {
        printDotMatrix(report, run.settings());
        ADD_FAILURE() << "a failed lp was taken for success";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("lp: The printer or class does not exist."))) << e.what();
        EXPECT_EQ(run.traces.last(), e.Message());
    }
    EXPECT_TRUE(run.leftovers().isEmpty());
}
