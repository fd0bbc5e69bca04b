// Stored layouts nested tens of thousands of levels deep, in each reader that recurses over what
// a layout holds (the script's parser and the types it declares, the memo expressions' parser,
// the layout XML reader, a cross-tab's levels), end their run with an error that names the object and how deep it may
// nest, never with a crash. Each runs in a child process of its own, so that a crash fails its
// row and not the suite.
#include "ReportTestSupport.h"
#include "RtlExceptions.h"
#include "engine/ReportEngine.h"
#include "model/Layout.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>

using namespace rpt;

namespace {

constexpr int kDeep = 30'000;

QString repeated(const char* text, int n) { return QString::fromLatin1(text).repeated(n); }

// A title band holding memo (an XML element, attributes and children as given).
QString title(const QString& memo) {
    return QStringLiteral("<TfrxReportTitle Name=\"Title\" Height=\"40\" Left=\"0\" Top=\"0\" Width=\"700\">%1</TfrxReportTitle>\n").arg(memo);
}
QString memo(const QString& text, const QString& children = {}) {
    const QString head = QStringLiteral("<TfrxMemoView Name=\"Memo1\" Left=\"0\" Top=\"0\" Width=\"600\" Height=\"18\" Text=\"%1\"")
                             .arg(reporttest::attrText(text));
    return children.isEmpty() ? head + QStringLiteral("/>") : head + QLatin1Char('>') + children + QStringLiteral("</TfrxMemoView>");
}

// Record types T1 .. Tn, each with the fields named holding the one before it.
QString declaredTypes(int n, const char* fields) {
    QString text = QStringLiteral("type T0 = record a: Integer; end;\n");
    for (int i = 1; i <= n; ++i) text += QStringLiteral("T%1 = record %2: T%3; end;\n").arg(i).arg(QLatin1String(fields)).arg(i - 1);
    return text;
}

// What the run of the layout said: the reader's error, or the engine's errors.
QString runOf(const QByteArray& xml) {
    Layout layout;
    try {
        layout.loadFromBytes(xml);
    } catch (const Exception& e) {
        return e.Message();
    }
    reporttest::MemoryProvider data;
    MemoryDataset& rows = data.add(QStringLiteral("Rows"), {{QStringLiteral("n"), QMetaType::Int}});
    rows.addRow({1});
    rows.addRow({2});
    ReportEngine engine(layout, data);
    if (engine.prepare()) return QStringLiteral("the report was prepared");
    return engine.errors().join(u'\n');
}

}  // namespace

TEST(DeepNesting, EndsTheRunWithAnErrorThatNamesTheObject) {
    const struct {
        const char* what;
        QByteArray layout;
        QString said;
    } cases[] = {
        {"casts of casts in the script",
         reporttest::scriptPageXml(QStringLiteral("var s: String; begin s := %1Memo1%2.Text; end.")
                                       .arg(repeated("TfrxMemoView(", kDeep), repeated(")", kDeep)),
                                   title(memo(QStringLiteral("x")))),
         QStringLiteral("Report script: Script line 1: nested more than 256 levels deep")},
        {"a chain of is tests in the script",
         reporttest::scriptPageXml(QStringLiteral("var b: Boolean; begin b := Memo1%1; end.").arg(repeated(" is TfrxMemoView", kDeep)),
                                   title(memo(QStringLiteral("x")))),
         QStringLiteral("Report script: Script line 1: nested more than 256 levels deep")},
        {"calls in a memo",
         reporttest::scriptPageXml({}, title(memo(QStringLiteral("[%1'x'%2]").arg(repeated("Trim(", kDeep), repeated(")", kDeep))))),
         QStringLiteral("Memo1: Expression \"Trim(Trim(")},
        {"elements in the layout",
         reporttest::scriptPageXml({}, title(memo(QStringLiteral("x"), repeated("<a>", kDeep) + repeated("</a>", kDeep)))),
         QStringLiteral("TfrxMemoView \"Memo1\" holds elements nested deeper than 256 levels")},
        {"record types each holding the one before",
         reporttest::scriptPageXml(declaredTypes(kDeep, "a") + QStringLiteral("var x: T%1; begin end.").arg(kDeep), title(memo(QStringLiteral("x")))),
         QStringLiteral("Report script: Script line 257: the type nests arrays and records more than 256 levels deep")},
        {"fields of a cross-tab",
         reporttest::scriptPageXml({}, title(QStringLiteral("<TfrxDBCrossView Name=\"Cross1\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" "
                                                            "DataSet=\"Rows\" DataSetName=\"Rows\" RowFields.Text=\"%1n\" "
                                                            "ColumnFields.Text=\"n\" CellFields.Text=\"n\"/>")
                                                 .arg(repeated("n&#13;&#10;", kDeep)))),
         QStringLiteral("Cross1: the cross-tab's fields nest 30001 levels deep, more than the 64 a cross-tab may have")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(
            {
                const QString said = runOf(c.layout);
                const bool ok = said.contains(c.said);
                if (!ok) std::fprintf(stderr, "said: %s\n", said.left(600).toUtf8().constData());
                std::fflush(stderr);
                // At once, without the exit handlers (the leak check would count what libraries
                // keep for the process).
                std::_Exit(ok ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// Records of two fields, each field the record type before it: sixty levels stand for 2^60
// values, which share their storage. Counting them for the run's memory stops past the most a
// variable may hold, so the run goes on at once, and the script's assignments run.
TEST(DeepNesting, RecordsThatDoubleAtEachLevelAreCountedWithoutWalkingThemAll) {
    const QByteArray layout = reporttest::scriptPageXml(
        declaredTypes(60, "a, b") + QStringLiteral("var x, y: T60; begin x := y; y.a := x.b; end."),
        title(memo(QStringLiteral("x"))));
    EXPECT_EQ(runOf(layout), QStringLiteral("the report was prepared"));
}
