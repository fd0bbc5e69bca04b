// The rows of a result kept in blocks of values: row boundaries (rows of different widths among
// them), rows built value by value, long and wide rows, and the conversions to and from lists of
// rows.
#include "sql/SqlTypes.h"

#include <gtest/gtest.h>

namespace {

QList<QVariantList> ragged() {
    return {{1, QStringLiteral("a")}, {}, {QVariant(), 2.5, QStringLiteral("c")}, {QStringLiteral("d")}};
}

TEST(SqlRows, RowsOfDifferentWidthsKeepTheirOwnValues) {
    const SqlRows rows(ragged());
    ASSERT_EQ(rows.size(), 4);
    const QList<qsizetype> widths{2, 0, 3, 1};
    for (qsizetype r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(rows[r].size(), widths[r]);
        EXPECT_EQ(rows[r].toList(), ragged()[r]);
    }
    EXPECT_TRUE(rows[2][0].isNull());
    EXPECT_EQ(rows[2][2].toString(), QStringLiteral("c"));
    // Past the row's own width there is no value, even where the next row has one.
    EXPECT_TRUE(rows[0].value(2).isNull());
    EXPECT_TRUE(rows[1].value(0).isNull());
    EXPECT_TRUE(rows[0].value(-1).isNull());
    EXPECT_EQ(rows.toList(), ragged());

    QList<QVariantList> walked;
    for (const SqlRowRef row : rows) walked.append(row);
    EXPECT_EQ(walked, ragged());
}

TEST(SqlRows, RowsBuiltValueByValueEqualAppendedRows) {
    SqlRows built;
    for (const QVariantList& row : ragged()) {
        for (const QVariant& v : row) built.AppendValue(v);
        built.EndRow();
    }
    SqlRows appended;
    for (const QVariantList& row : ragged()) appended << row;
    EXPECT_EQ(built, appended);
    EXPECT_EQ(built.toList(), ragged());
    // A row set of one empty row is not empty; clearing forgets every row.
    SqlRows one{QVariantList{}};
    EXPECT_FALSE(one.isEmpty());
    EXPECT_EQ(one[0].size(), 0);
    built.clear();
    EXPECT_TRUE(built.isEmpty());
    EXPECT_TRUE(built.toList().isEmpty());
}

// Long results: rows that do not fit in what is left of a block, and a row wider than a block,
// keep every value in order whether they are appended whole or value by value.
TEST(SqlRows, LongAndWideRowsKeepEveryValueInOrder) {
    QList<QVariantList> rows;
    int next = 0;
    for (const int width : {1500, 1500, 7, 5000, 0, 3000, 12}) {
        QVariantList row;
        for (int i = 0; i < width; ++i) row << next++;
        rows << row;
    }
    for (int i = 0; i < 400; ++i) rows << QVariantList{next++, QString::number(next), QVariant()};
    SqlRows built;
    for (const QVariantList& row : rows) {
        for (const QVariant& v : row) built.AppendValue(v);
        built.EndRow();
    }
    const SqlRows appended(rows);
    EXPECT_EQ(built.toList(), rows);
    EXPECT_EQ(appended.toList(), rows);
    ASSERT_EQ(built.size(), rows.size());
    EXPECT_EQ(built[3].size(), 5000);
    EXPECT_EQ(built[3][4999].toInt(), 3000 + 7 + 4999);
    // A copy keeps its rows when the original grows afterwards.
    SqlRows copy = built;
    built.append({QStringLiteral("tail")});
    EXPECT_EQ(copy.toList(), rows);
    EXPECT_EQ(built[built.size() - 1][0].toString(), QStringLiteral("tail"));
}

// A row replaced (by as many values or by another number) or removed changes that row alone,
// and a copy made before keeps the rows it had.
TEST(SqlRows, ReplacedAndRemovedRowsLeaveOthersAndCopiesAsTheyWere) {
    SqlRows rows(ragged());
    const SqlRows copy = rows;
    rows.replace(0, {7, QStringLiteral("x")});
    rows.replace(2, {QStringLiteral("wide"), 1, 2, 3});
    rows.replace(1, {QStringLiteral("was empty")});
    EXPECT_EQ(rows.toList(), (QList<QVariantList>{{7, QStringLiteral("x")},
                                                  {QStringLiteral("was empty")},
                                                  {QStringLiteral("wide"), 1, 2, 3},
                                                  {QStringLiteral("d")}}));
    rows.removeAt(1);
    rows.append({QStringLiteral("e")});
    EXPECT_EQ(rows.toList(), (QList<QVariantList>{{7, QStringLiteral("x")},
                                                  {QStringLiteral("wide"), 1, 2, 3},
                                                  {QStringLiteral("d")},
                                                  {QStringLiteral("e")}}));
    EXPECT_EQ(copy.toList(), ragged());
}

}  // namespace
