// The corpus's output record: what each corpus layout prints, page by page, held against the
// record stored in tests/fixtures/corpus-record (one file per layout). A change that alters what
// the engine prints alters the record; the failure names each layout whose output changed, with
// the lines it no longer prints and those it prints instead. Each layout's pages are also
// written to PDF: a recorded text line its page's PDF does not show fails the test, naming the
// layout and the line. scripts/corpus-record writes the record anew.
#include "LayoutCensus.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <gtest/gtest.h>
#include <algorithm>
#include <vector>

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

// The text an item's record line stands for: its own line when it is a text line, else the first
// text line below an item's head (a text's head is followed by its lines), or "" for an item
// that prints no text.
QString textOf(const QList<QByteArray>& lines, qsizetype n) {
    static const QByteArray textLine("  | ");
    if (lines[n].startsWith(textLine)) return QString();
    if (n + 1 < lines.size() && lines[n + 1].startsWith(textLine)) return QStringLiteral(" (the text \"%1\")").arg(QString::fromUtf8(lines[n + 1].mid(textLine.size())));
    return QString();
}

// Where two records part: the lines the record holds and the run no longer prints ("-") and
// those the run prints instead ("+"), found by the records' longest common run of lines, each
// item's head named with its text, so that a text moved, restyled or lost is named by its
// words; "" when the records are the same.
QString difference(const QByteArray& expected, const QByteArray& got) {
    if (expected == got) return QString();
    QList<QByteArray> a = expected.split('\n'), b = got.split('\n');
    if (!a.isEmpty() && a.constLast().isEmpty()) a.removeLast();
    if (!b.isEmpty() && b.constLast().isEmpty()) b.removeLast();
    // The lines both share at their start and end, then the common lines of what lies between.
    qsizetype first = 0, tail = 0;
    while (first < a.size() && first < b.size() && a[first] == b[first]) ++first;
    while (tail < a.size() - first && tail < b.size() - first && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
    const qsizetype n = a.size() - first - tail, m = b.size() - first - tail;
    // common[i][j]: the common lines of a's and b's middles from i and j on (a table of up to
    // some millions of cells, made only for a record that differs; past that, every line of
    // the middles counts as changed).
    constexpr qsizetype kMaxCells = 16'000'000;
    std::vector<quint16> common;
    const bool matched = (n + 1) * (m + 1) <= kMaxCells && n < 65535 && m < 65535;
    const auto at = [&](qsizetype i, qsizetype j) -> quint16& { return common[size_t(i * (m + 1) + j)]; };
    if (matched) {
        common.assign(size_t((n + 1) * (m + 1)), 0);
        for (qsizetype i = n - 1; i >= 0; --i)
            for (qsizetype j = m - 1; j >= 0; --j)
                at(i, j) = a[first + i] == b[first + j] ? quint16(at(i + 1, j + 1) + 1) : std::max(at(i + 1, j), at(i, j + 1));
    }
    constexpr int kShown = 8;
    int shown = 0, more = 0;
    QString out;
    const auto note = [&](char sign, const QList<QByteArray>& lines, qsizetype line) {
        if (shown++ >= kShown) {
            ++more;
            return;
        }
        out += QStringLiteral("\n    %1 line %2: %3%4").arg(QString(QLatin1Char(sign))).arg(line + 1).arg(QString::fromUtf8(lines[line]), textOf(lines, line));
    };
    qsizetype i = 0, j = 0;
    while (i < n || j < m) {
        if (matched && i < n && j < m && a[first + i] == b[first + j]) ++i, ++j;
        else if (j >= m || (i < n && (!matched || at(i + 1, j) >= at(i, j + 1)))) note('-', a, first + i++);
        else note('+', b, first + j++);
    }
    if (more > 0) out += QStringLiteral("\n    ... %1 changed lines more").arg(more);
    return out;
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
        if (const QString d = difference(f.readAll(), recordText(run)); !d.isEmpty()) differ << run.file + QStringLiteral(":") + d;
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

TEST(CorpusRecord, EachRecordedLineIsInThePdf) {
    ASSERT_GE(corpusRuns().size(), 200);
    QStringList missing;
    // A layout's first lines missed: once a line is missed, the lines looked for after it may
    // be missed too.
    constexpr qsizetype kShown = 5;
    for (const CorpusRun& run : corpusRuns()) {
        for (const QString& m : run.missingFromPdf.mid(0, kShown)) missing << run.file + QStringLiteral(": ") + m;
        if (run.missingFromPdf.size() > kShown) missing << run.file + QStringLiteral(": ... %1 lines more").arg(run.missingFromPdf.size() - kShown);
    }
    EXPECT_TRUE(missing.isEmpty()) << "recorded text lines are not in the PDF the renderer writes:\n"
                                   << missing.join(QLatin1Char('\n')).toStdString();
}
