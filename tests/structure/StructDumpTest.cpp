// The structdump program: the invoice fixture's model as text, and its refusals.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include "StructTestSupport.h"
#include "TestSupport.h"

namespace {

// Runs the structdump executable as a child process through structdump(), which returns its exit
// code and both output streams as a DumpRun, and compares these with a stored model text or with
// the expected refusals.
struct DumpRun {
    int code = -1;
    QString out, err;
};

DumpRun structdump(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(RIVLET_STRUCTDUMP), args);
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

TEST(StructDump, PrintsTheInvoiceModelWithoutADatabase) {
    const DumpRun r = structdump({testsupport::fixturePath(QStringLiteral("structure/sinv.xml"))});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, structtest::fixtureText(QStringLiteral("sinv.dump")));
}

TEST(StructDump, RefusesWhatItCannotLoad) {
    DumpRun r = structdump({});
    EXPECT_EQ(r.code, 2);
    // A record id without --connection is refused with code 2 before the document is opened.
    r = structdump({testsupport::fixturePath(QStringLiteral("structure/sinv.xml")), QStringLiteral("--rapid-load"),
                    QStringLiteral("5")});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("--connection"))) << r.err.toStdString();
    testsupport::TempDir dir;
    dir.write(QStringLiteral("bad.xml"), "<root><h><a1>x</a1></h><dc1 cat=\"dc\"><a3>one</a3></dc1></root>");
    // The arguments are fine here, so the refusal is an exception during the load: code 1, with
    // its message and a newline on standard error, hence trimmed().
    r = structdump({dir.file(QStringLiteral("bad.xml"))});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.trimmed(), QStringLiteral("'one' is not a valid integer value"));
}

}  // namespace
