// A stop request (a termination signal) ends the work that runs long without coming back to the
// event loop: reading a layout, compressing a zip package, waiting for lp. A stop request stays
// for the life of its process, so each case runs in a child process of its own (a death test
// that must exit with status 0); there the signal comes from a thread once the work is under way.
// Beside them: a layout out of proportion to its memory ends with the budget's error, and the
// working files of runs no longer alive are cleared.
#include "ExportFixture.h"
#include "RtlExceptions.h"
#include "RunFolder.h"
#include "TerminateSignal.h"
#include "budget/RunBudget.h"
#include "export/DotMatrixPrint.h"
#include "export/ZipPackage.h"
#include "model/Layout.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

using namespace rpt;

namespace {

// Raises SIGTERM (with the program's handlers installed) from a thread once ready() holds.
class StopWhen {
public:
    explicit StopWhen(std::function<bool()> ready) {
        QuitOnTerminateSignals();
        thread_ = std::thread([this, ready = std::move(ready)] {
            while (!done_ && !ready()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!done_) ::raise(SIGTERM);
        });
    }
    ~StopWhen() {
        done_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Ends the child: status 0 when the check holds, else 1 with the reason on stderr. At once,
// without the exit handlers: the leak check would count what libraries keep for the process.
[[noreturn]] void finish(bool ok, const QString& why) {
    if (!ok) std::fprintf(stderr, "%s\n", why.toUtf8().constData());
    std::fflush(stderr);
    std::_Exit(ok ? 0 : 1);
}

bool filesIn(const QString& folder, const QString& pattern) {
    return !QDir(folder).entryList({pattern}, QDir::Files | QDir::Hidden).isEmpty();
}

// Bytes that deflate cannot shrink, so that compressing them takes a while.
QByteArray noise(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    quint64 x = 88172645463325252ULL;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        bytes[i] = char(x);
    }
    return bytes;
}

// A layout of n report pages, each with a memo.
QByteArray manyPages(int n) {
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\">";
    for (int i = 0; i < n; ++i)
        xml += "<TfrxReportPage Name=\"Page" + QByteArray::number(i) +
               "\" PaperWidth=\"210\" PaperHeight=\"297\"><TfrxMemoView Name=\"Memo" + QByteArray::number(i) +
               "\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" Text=\"x\"/></TfrxReportPage>";
    return xml + "</TfrxReport>";
}

}  // namespace

TEST(StopRequest, EndsTheReadingOfALayout) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // A layout that is read whole in the blink of an eye: the stop must be heard inside.
            const QByteArray xml = manyPages(40'000);
            {
                StopWhen stop([] { return true; });
                while (!TerminateSignalReceived()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            try {
                Layout layout;
                layout.loadFromBytes(xml);
                finish(false, QStringLiteral("the layout was read whole"));
            } catch (const ERunStopped& e) {
                finish(e.Message().contains(QStringLiteral("told to stop")), e.Message());
            }
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(StopRequest, EndsTheCompressionOfAPackageAndLeavesNoFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            testsupport::TempDir out;
            const QString target = out.file(QStringLiteral("book.xlsx"));
            {
                ZipPackage zip;
                zip.add(QStringLiteral("a.xml"), "<a/>");
                QIODevice* part = zip.addStream(QStringLiteral("big.bin"));
                part->write(noise(24 * 1024 * 1024));
                // The signal comes once the package is being compressed in the run's folder.
                const QString folder = RunFolder();
                StopWhen stop([folder] { return filesIn(folder, QStringLiteral("package-*")); });
                try {
                    zip.write(target);
                    finish(false, QStringLiteral("the package was written whole"));
                } catch (const ERunStopped&) {
                }
            }
            const QStringList left = QDir(out.path()).entryList(QDir::Files | QDir::Hidden);
            const QStringList working = QDir(RunFolder()).entryList(QDir::Files | QDir::Hidden);
            QDir(RunFolder()).removeRecursively();   // the exit handlers that would remove it do not run
            finish(left.isEmpty() && working.isEmpty(),
                   QStringLiteral("left behind: %1 / %2").arg(left.join(u' '), working.join(u' ')));
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(StopRequest, EndsLpAndThePrint) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            testsupport::TempDir start;
            // An lp that takes its time: it writes its process id and sleeps.
            const QString lp = start.file(QStringLiteral("lp"));
            start.write(QStringLiteral("lp"), QStringLiteral("#!/bin/sh\necho $$ > '%1.pid'\nexec sleep 60\n").arg(lp).toUtf8());
            QFile::setPermissions(lp, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            DotMatrixPrintSettings settings;
            settings.startPath = start.path();
            settings.lpProgram = lp;
            StopWhen stop([&] { return QFile(lp + QStringLiteral(".pid")).size() > 0; });
            try {
                printDotMatrix(reporttest::stockReport(), settings);
                finish(false, QStringLiteral("the print went on"));
            } catch (const ERunStopped&) {
            }
            const qint64 pid = start.read(QStringLiteral("lp.pid")).trimmed().toLongLong();
            // Ended and reaped: no such process any more.
            const bool ended = pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
            finish(ended && !filesIn(start.path(), QStringLiteral("DPfile*")), QStringLiteral("lp %1 still runs or the file stayed").arg(pid));
        },
        ::testing::ExitedWithCode(0), "");
}

// A layout whose objects would take far more memory than its run may grow by ends with the
// budget's error while it is read, not once the process holds it whole. (One of more elements
// than any report holds is the stored layouts' program test.)
TEST(StopRequest, ALayoutOutOfProportionEndsWithTheBudgetsError) {
    // 80,000 elements (within the bound of elements) that take far more than 8 MB.
    const QByteArray xml = manyPages(40'000);
    {
        RunBudget::Limits limits;
        limits.memory = 8LL * 1024 * 1024;
        const RunBudget::Scope budget(limits);
        Layout layout;
        try {
            layout.loadFromBytes(xml);
            ADD_FAILURE() << "the layout was read whole";
        } catch (const ERunBudget& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("memory"))) << e.what();
        }
    }
}

// The working folders of runs no longer alive, and their files beside an output, go when the next
// run clears them; those of live runs stay.
TEST(StopRequest, WorkingFilesOfEndedRunsAreCleared) {
    testsupport::TempDir tmp, out;
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    // A process that has ended (and been reaped): its id names no process now.
    QProcess gone;
    gone.start(QStringLiteral("true"));
    ASSERT_TRUE(gone.waitForFinished());
    const qint64 deadPid = gone.processId() > 0 ? gone.processId() : 999999;
    QFile stat(QStringLiteral("/proc/self/stat"));
    ASSERT_TRUE(stat.open(QIODevice::ReadOnly));
    const QByteArray self = stat.readAll();
    const QByteArray start = self.mid(self.lastIndexOf(')') + 2).split(' ').value(19);
    const QString live = QStringLiteral("%1-%2").arg(::getpid()).arg(QString::fromLatin1(start));
    const QString dead = QStringLiteral("%1-%2").arg(deadPid).arg(QString::fromLatin1(start));
    // This process's id with another start time: an earlier process that had the same id.
    const QString reused = QStringLiteral("%1-1").arg(::getpid());
    for (const QString& run : {live, dead, reused}) {
        QDir(tmp.path()).mkpath(QStringLiteral("rivlet-run-") + run + QStringLiteral("/sub"));
        tmp.write(QStringLiteral("rivlet-run-") + run + QStringLiteral("/sub/part"), "x");
        out.write(QStringLiteral(".rivlet-run-") + run + QStringLiteral("-Ab12Cd"), "x");
    }
    out.write(QStringLiteral("report.docx"), "kept");
    ClearFilesOfEndedRuns(out.path());
    if (oldTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTmp);
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("rivlet-run-") + live});
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{QStringLiteral(".rivlet-run-") + live + QStringLiteral("-Ab12Cd"), QStringLiteral("report.docx")}));
}
