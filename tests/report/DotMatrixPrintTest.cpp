// Dot-matrix printing: the character grid handed to a stand-in "lp" on PATH that records its
// arguments and the file it was given, the network printer description and its errors.
#include "ExportFixture.h"
#include "PreparedLayoutTest.h"
#include "export/DotMatrixPrint.h"
#include "export/TextExport.h"
#include "RtlExceptions.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

using namespace rpt;
using namespace reporttest;
using namespace Qt::StringLiterals;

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

namespace {

// A dot-matrix report without margins whose title band holds the memos given; pageStyle: the
// page's FontStyle.
QByteArray dotMatrixReport(int pageStyle, const QString& memos) {
    return (u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\" DotMatrixReport=\"True\">\n"
            "<TfrxDMPPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"60\" LeftMargin=\"0\" RightMargin=\"0\" "
            "TopMargin=\"0\" BottomMargin=\"0\" FontStyle=\"%1\">\n"
            "<TfrxReportTitle Name=\"Title\" Left=\"0\" Top=\"0\" Width=\"790\" Height=\"34\">\n%2"
            "</TfrxReportTitle>\n</TfrxDMPPage>\n</TfrxReport>\n"_s).arg(pageStyle).arg(memos).toUtf8();
}

QString dmpMemo(double left, double width, const QString& text, const QString& attrs) {
    return u"<TfrxDMPMemoView Name=\"M%1\" Left=\"%2\" Top=\"0\" Width=\"%3\" Height=\"17\" Text=\"%4\" %5/>\n"_s
        .arg(int(left)).arg(left).arg(width).arg(text, attrs);
}

class DotMatrixStyleTest : public PreparedLayoutTest {
protected:
    // The first row of the job the printer is given for the report prepared.
    QByteArray printedRow() {
        FakeLp lp;
        PrintRun run;
        printDotMatrix(report_, run.settings());
        return lp.data().left(lp.data().indexOf("\r\n"));
    }
};

}  // namespace

// A dot-matrix memo's FontStyle (its own, or with ParentFont the page's) reaches the printer as
// its escape codes around the memo's text, and the row ends in the plain style.
TEST_F(DotMatrixStyleTest, FontStylesReachThePrinterAsItsCodes) {
    const double cell = kDotMatrixCharWidth;
    const struct {
        const char* what;
        int pageStyle;
        const char* attrs;
        QByteArray codes;   // before the text
        QByteArray after;   // after it
    } cases[] = {
        {"bold", 0, "FontStyle=\"1\" ParentFont=\"False\"", "\x1b" "E", "\x1b" "F"},
        {"italic", 0, "FontStyle=\"2\" ParentFont=\"False\"", "\x1b" "4", "\x1b" "5"},
        {"underline", 0, "FontStyle=\"4\" ParentFont=\"False\"", QByteArray("\x1b-\x01", 3), QByteArray("\x1b-\x00", 3)},
        {"superscript", 0, "FontStyle=\"8\" ParentFont=\"False\"", QByteArray("\x1bS\x00", 3), "\x1bT"},
        {"subscript", 0, "FontStyle=\"16\" ParentFont=\"False\"", QByteArray("\x1bS\x01", 3), "\x1bT"},
        {"condensed", 0, "FontStyle=\"32\" ParentFont=\"False\"", "\x0f", "\x12"},
        {"wide", 0, "FontStyle=\"64\" ParentFont=\"False\"", QByteArray("\x1bW\x01", 3), QByteArray("\x1bW\x00", 3)},
        {"12 cpi", 0, "FontStyle=\"128\" ParentFont=\"False\"", "\x1bM", "\x1bP"},
        {"15 cpi", 0, "FontStyle=\"256\" ParentFont=\"False\"", "\x1bg", "\x1bP"},
        {"bold and condensed", 0, "FontStyle=\"33\" ParentFont=\"False\"", "\x0f\x1b" "E", "\x12\x1b" "F"},
        {"the page's style", 64, "", QByteArray("\x1bW\x01", 3), QByteArray("\x1bW\x00", 3)},
        {"its own plain style over the page's", 64, "FontStyle=\"0\" ParentFont=\"False\"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(prepare(dotMatrixReport(c.pageStyle, dmpMemo(2 * cell, 10 * cell, u"AB"_s, QString::fromUtf8(c.attrs)))))
            << errorText().toStdString();
        EXPECT_EQ(printedRow(), "  " + c.codes + "AB" + c.after);
    }
    // After condensed characters the printer's head stands between the columns: the next text
    // is reached by its absolute place (ESC $, in sixtieths of an inch: 10 cells are 60).
    ASSERT_TRUE(prepare(dotMatrixReport(0, dmpMemo(0, 10 * cell, u"ABCDEFG"_s, u"FontStyle=\"32\" ParentFont=\"False\""_s)
                                                 + dmpMemo(10 * cell, 5 * cell, u"X"_s, {}))))
        << errorText().toStdString();
    EXPECT_EQ(printedRow(), QByteArray("\x0f" "ABCDEFG\x12\x1b$\x3c\x00X", 14));
    // The plain text export writes no codes: each character in a column of its own.
    EXPECT_TRUE(reportAsText(report_).startsWith(u"ABCDEFG   X\r\n"_s)) << reportAsText(report_).toStdString();
}
