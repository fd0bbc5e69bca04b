// The command-line driver: variables and an expression or a script file in, the result with its
// type letter (or each variable a script leaves) or the error text out, and its exit status.
#include <gtest/gtest.h>

#include <QProcess>

#include "TestSupport.h"

namespace {

// Each test starts the evaluator's command-line program as a child process and compares its exit
// status and the exact text of its standard output. runDriver starts it, waits, decodes the output
// and returns both in one DriverRun. The cases expect status 0 for a result, 1 for a failing
// expression or script with its error text, and 2 with no output for a wrong argument list.
struct DriverRun {
    // Stays -1 when the child crashes or outlasts the 30 seconds, so such a run can't match an
    // expected status.
    int status = -1;
    QString out;
};

DriverRun runDriver(const QStringList& args)
{
    QProcess p;
    p.setProgram(qEnvironmentVariable("RIVLET_BINARY_DIR") + QStringLiteral("/tests/evaluator/evaldriver"));
    p.setArguments(args);
    p.start();
    if (!p.waitForFinished(30000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput())};
}

TEST(EvalDriver, PrintsTheResultAndItsLetterOrTheError)
{
    // In the first case 12 * 4.125 is 49.5, and the 7 characters of AB-1234 bring it to 56.5.
    const struct {
        QStringList args;
        int status;
        const char* out;
    } cases[] = {
        {{QStringLiteral("qty=12:n"), QStringLiteral("rate=4.125:n"), QStringLiteral("code=AB-1234:c"),
          QStringLiteral("Round(qty * rate, 2) + GetLength(code)")},
         0, "56.5:n\n"},
        {{QStringLiteral("name=Bob:c"), QStringLiteral("{Hello } + name")}, 0, "Hello Bob:c\n"},
        {{QStringLiteral("d1=10/01/2024:d"), QStringLiteral("d2=01/01/2024:d"), QStringLiteral("d1 - d2")}, 0, "9:d\n"},
        {{QStringLiteral("price)")}, 1, "error: Invalid Expression\n"},
        {{QStringLiteral("a}")}, 1, "error: Invalid expression\n"},
        {{}, 2, ""},
        {{QStringLiteral("1"), QStringLiteral("2")}, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const DriverRun r = runDriver(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, QString::fromUtf8(c.out));
    }
}

TEST(EvalDriver, RunsAScriptAndPrintsTheVariablesItLeaves)
{
    testsupport::TempDir dir;
    // With step 2 the loop adds 2, 4 and 6, so total is 12 and i leaves at 4. Both keep the letter
    // of their first assignment.
    dir.write(QStringLiteral("sum.txt"), "// sum of 1 to 3\n"
                                         "total := 0\n"   // a bare literal has the letter v
                                         "i := 1\n"
                                         "while i < 4\n"
                                         "total := total + i * step\n"
                                         "i := i + 1\n"
                                         "endloop\n");
    DriverRun r = runDriver({QStringLiteral("step=2:n"), QStringLiteral("-f"), dir.file(QStringLiteral("sum.txt"))});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, QStringLiteral("step=2:n\ntotal=12:v\ni=4:v\n"));

    // The condition holds, so the assignment runs; its @error text stops the script and no
    // variable is printed.
    dir.write(QStringLiteral("fail.txt"), "x := 1\nif x = 1\ny := {@error*stopped}\nend\n");
    r = runDriver({QStringLiteral("-f"), dir.file(QStringLiteral("fail.txt"))});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, QStringLiteral("error: @error*stopped\n"));
}

}  // namespace
