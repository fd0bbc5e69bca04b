// The SQL provider's datasets read rows from the server as they are walked: datasets open side by
// side on one connection each give all their rows, a dataset walked to its end starts again, and
// a connection lost midway is an error.
#include "ReportDbTest.h"
#include "SideBySideWalk.h"
#include "RtlExceptions.h"
#include <memory>
#include <vector>

using namespace rpt;

namespace {

struct Server {
    const char* driver;
    testsupport::DbServer (*server)();
};
const Server kServers[] = {{"QPSQL", testsupport::postgresServer}, {"QMYSQL", testsupport::mariadbServer}};

class SqlDataProviderTest : public ::testing::TestWithParam<Server> {
protected:
    void SetUp() override {
        const testsupport::DbServer server = GetParam().server();
        RIVLET_NEED_SERVER(server);
        db_ = testsupport::openQtConnection(GetParam().driver, server, QStringLiteral("rptstream"));
        ASSERT_TRUE(db_.isOpen()) << db_.lastError().text().toStdString();
        QSqlQuery q(db_);
        ASSERT_TRUE(q.exec(QStringLiteral("create temporary table rpt_numbers (n int, label varchar(20))")));
        QStringList rows;
        for (int n = 1; n <= kRows; ++n) rows << QStringLiteral("(%1, 'row %1')").arg(n);
        ASSERT_TRUE(q.exec(QStringLiteral("insert into rpt_numbers values ") + rows.join(u','))) << q.lastError().text().toStdString();
    }
    void TearDown() override {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("rptstream"));
    }

    // A query object with that SQL, in a layout of its own that lives as long as the test.
    Query query(const QString& sql) {
        layouts_.push_back(std::make_unique<Layout>());
        layouts_.back()->loadFromBytes(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport><TfrxDataPage Name=\"Data\">"
                                             "<TfrxADOQuery Name=\"Q\" UserName=\"Q\" SQL.Text=\"%1\"/></TfrxDataPage></TfrxReport>")
                                  .arg(sql.toHtmlEscaped())
                                  .toUtf8());
        return layouts_.back()->queries().first();
    }
    static constexpr int kRows = 300;
    QSqlDatabase db_;
    std::vector<std::unique_ptr<Layout>> layouts_;
};

}  // namespace

// A detail opened while its master is half read, a second detail opened while the first is half
// read, and the first dropped while the second is being read: every dataset gives its own rows,
// in order, to the end.
TEST_P(SqlDataProviderTest, DatasetsOpenSideBySideEachGiveAllTheirRows) {
    SqlDataProvider provider(db_);
    std::unique_ptr<ReportDataset> master =
        reporttest::walkSideBySide(provider, query(QStringLiteral("select n, label from rpt_numbers order by n")),
                                   query(QStringLiteral("select n from rpt_numbers where n <= :top order by n desc")), kRows);

    // Walked to its end, the dataset starts again from its first row.
    master->first();
    EXPECT_EQ(reporttest::take(*master, kRows + 1), reporttest::range(1, kRows));
}

INSTANTIATE_TEST_SUITE_P(Servers, SqlDataProviderTest, ::testing::ValuesIn(kServers),
                         [](const ::testing::TestParamInfo<Server>& p) { return std::string(p.param.driver); });

// A connection lost while the rows come in (here its server process is ended from another
// connection) is an error of the walk, not a shorter list.
TEST(SqlDataProviderErrors, ConnectionLostMidwayIsAnError) {
    const testsupport::DbServer server = testsupport::postgresServer();
    RIVLET_NEED_SERVER(server);
    constexpr int kRows = 100000;   // 20 MB, more than the socket buffers hold
    {
        QSqlDatabase db = testsupport::openQtConnection("QPSQL", server, QStringLiteral("rptlost"));
        QSqlDatabase other = testsupport::openQtConnection("QPSQL", server, QStringLiteral("rptkiller"));
        ASSERT_TRUE(db.isOpen() && other.isOpen()) << db.lastError().text().toStdString();
        QSqlQuery pid(db);
        ASSERT_TRUE(pid.exec(QStringLiteral("select pg_backend_pid()")) && pid.next());
        const qlonglong backend = pid.value(0).toLongLong();
        pid.finish();
        Layout layout;
        layout.loadFromBytes(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport><TfrxDataPage Name=\"Data\">"
                                            "<TfrxADOQuery Name=\"Q\" UserName=\"Q\" SQL.Text=\"select n, repeat(&#39;x&#39;, 200) from generate_series(1, %1) n\"/>"
                                            "</TfrxDataPage></TfrxReport>").arg(kRows).toUtf8());
        SqlDataProvider provider(db);
        int rows = 0;
        QString error;
        try {
            std::unique_ptr<ReportDataset> ds = provider.openQuery(layout.queries().first(), {});
            for (ds->first(); !ds->eof(); ds->next())
                if (++rows == 10) {
                    QSqlQuery kill(other);
                    ASSERT_TRUE(kill.exec(QStringLiteral("select pg_terminate_backend(%1)").arg(backend))) << kill.lastError().text().toStdString();
                }
        } catch (const EDatabaseError& e) {
            error = e.Message();
        }
        EXPECT_FALSE(error.isEmpty()) << rows << " rows";
        EXPECT_LT(rows, kRows);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("rptlost"));
    QSqlDatabase::removeDatabase(QStringLiteral("rptkiller"));
}
