// The walk that shows a data provider's datasets open side by side on one connection each give
// all their rows, shared by the tests of the providers that read rows as the engine walks them.
#pragma once
#include "data/ReportData.h"
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace reporttest {

// The first column of the next count rows (fewer at the end).
inline QList<int> take(rpt::ReportDataset& ds, int count) {
    QList<int> out;
    for (; count > 0 && !ds.eof(); --count, ds.next()) {
        QVariant v;
        ds.valueAt(0, v);
        out << v.toInt();
    }
    return out;
}

inline QList<int> range(int from, int to, int step = 1) {
    QList<int> out;
    for (int n = from; step > 0 ? n <= to : n >= to; n += step) out << n;
    return out;
}

// all lists n and label ("row <n>") of a table holding n = 1..rows, in order of n; down lists
// its n up to the parameter top, descending. A detail opened while its master is half read, a
// second one while the first is half read, the first dropped and `between` run while the second
// is read: every dataset gives its own rows, in order, to the end. Returns the master at its end.
inline std::unique_ptr<rpt::ReportDataset> walkSideBySide(rpt::DataProvider& provider, const rpt::Query& all, const rpt::Query& down,
                                                          int rows, const std::function<void()>& between = {}) {
    std::unique_ptr<rpt::ReportDataset> master = provider.openQuery(all, {});
    EXPECT_EQ(take(*master, 3), range(1, 3));
    std::unique_ptr<rpt::ReportDataset> dropped = provider.openQuery(down, {{QStringLiteral("top"), QStringLiteral("ftInteger"), 200}});
    EXPECT_EQ(take(*dropped, 10), range(200, 191, -1));
    std::unique_ptr<rpt::ReportDataset> detail = provider.openQuery(down, {{QStringLiteral("top"), QStringLiteral("ftInteger"), 5}});
    EXPECT_EQ(take(*detail, 1), QList<int>{5});
    dropped.reset();
    if (between) between();
    EXPECT_EQ(take(*master, 2), range(4, 5));
    EXPECT_EQ(take(*detail, 100), range(4, 1, -1));
    EXPECT_TRUE(detail->eof());
    QVariant label;
    EXPECT_TRUE(master->value(QStringLiteral("LABEL"), label));
    EXPECT_EQ(label.toString(), QStringLiteral("row 6"));
    EXPECT_EQ(take(*master, rows), range(6, rows));
    EXPECT_TRUE(master->eof());
    return master;
}

}  // namespace reporttest
