// The corpus's output record: what each corpus layout prints, page by page, held against the
// record stored in tests/fixtures/corpus-record (one file per layout). A change that alters what
// the engine prints alters the record; the failure names each layout whose output changed, with
// its first differing line. scripts/corpus-record writes the record anew.
#include "LayoutCensus.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <gtest/gtest.h>

using namespace reporttest;

namespace {

const char* const kWriteVariable = "RIVLET_WRITE_RECORD";

QString recordFolder() { return testsupport::fixturePath(QStringLiteral("corpus-record")); }

// A layout's record file: its name without the layout's extension, as text.
QString recordName(const QString& layoutFile) { return QFileInfo(layoutFile).completeBaseName() + QStringLiteral(".txt"); }

QByteArray recordText(const CorpusRun& run) {
    QByteArray out;
    for (const QString& line : run.record) out += line.toUtf8() + '\n';
    return out;
}

// Where two records part: "line N: expected ... got ...", or "" when they are the same.
QString firstDifference(const QByteArray& expected, const QByteArray& got) {
    if (expected == got) return QString();
    const QList<QByteArray> a = expected.split('\n'), b = got.split('\n');
    qsizetype i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    const auto line = [](const QList<QByteArray>& lines, qsizetype n) {
        return n < lines.size() && !(n == lines.size() - 1 && lines[n].isEmpty()) ? QStringLiteral("\"%1\"").arg(QString::fromUtf8(lines[n]))
                                                                                 : QStringLiteral("(end of record)");
    };
    return QStringLiteral("line %1:\n    expected %2\n    got      %3").arg(i + 1).arg(line(a, i), line(b, i));
}

// Writes every run's record to folder, and removes the records of layouts the corpus no longer has.
void writeRecords(const QString& folder) {
    QDir dir(folder);
    ASSERT_TRUE(dir.mkpath(QStringLiteral("."))) << folder.toStdString();
    QSet<QString> written;
    for (const CorpusRun& run : corpusRuns()) {
        QFile f(dir.filePath(recordName(run.file)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << f.fileName().toStdString();
        f.write(recordText(run));
        written.insert(recordName(run.file));
    }
    for (const QString& old : dir.entryList({QStringLiteral("*.txt")}, QDir::Files))
        if (!written.contains(old)) dir.remove(old);
}

}  // namespace

TEST(CorpusRecord, EachLayoutPrintsAsRecorded) {
    ASSERT_GE(corpusRuns().size(), 200);
    if (const QByteArray out = qgetenv(kWriteVariable); !out.isEmpty()) writeRecords(QString::fromLocal8Bit(out));
    const QDir dir(recordFolder());
    QStringList differ;
    QSet<QString> expected;
    for (const CorpusRun& run : corpusRuns()) {
        expected.insert(recordName(run.file));
        QFile f(dir.filePath(recordName(run.file)));
        if (!f.open(QIODevice::ReadOnly)) {
            differ << run.file + QStringLiteral(": no record (") + f.fileName() + QLatin1Char(')');
            continue;
        }
        if (const QString d = firstDifference(f.readAll(), recordText(run)); !d.isEmpty()) differ << run.file + QStringLiteral(", ") + d;
    }
    for (const QString& stored : dir.entryList({QStringLiteral("*.txt")}, QDir::Files))
        if (!expected.contains(stored)) differ << stored + QStringLiteral(": a record of no corpus layout");
    EXPECT_TRUE(differ.isEmpty()) << differ.size() << " layouts print other than their record:\n"
                                  << differ.join(QLatin1Char('\n')).toStdString()
                                  << "\nIf each change is right, write the record anew with scripts/corpus-record (or run this test "
                                     "with "
                                  << kWriteVariable << "=" << recordFolder().toStdString()
                                  << "), review `git diff tests/fixtures/corpus-record` and say in the commit which layouts changed and why.";
}
