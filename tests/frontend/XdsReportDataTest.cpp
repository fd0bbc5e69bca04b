// The report data of a session's connection against the test servers: a query's rows come from
// the server as the engine walks them, datasets open side by side on the one connection each
// give all their rows, and a result that breaks off fails the run instead of writing a short
// report.
#include <gtest/gtest.h>

#include <QFile>
#include <memory>
#include <vector>

#include "../report/SideBySideWalk.h"
#include "ConnectedManager.h"
#include "ReportRun.h"
#include "TestSupport.h"

namespace {

struct Server {
    const char* db;
    testsupport::DbServer (*server)();
};
const Server kServers[] = {{"postgresql", testsupport::postgresServer}, {"mariadb", testsupport::mariadbServer}};

// A layout with one query object Q, and a list of Q's first column when withList.
QByteArray layoutWith(const QString& sql, bool withList = false)
{
    const QString list = QStringLiteral(
        "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" LeftMargin=\"10\" "
        "RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">"
        "<TfrxMasterData Name=\"MasterData1\" Height=\"18\" Left=\"0\" Top=\"20\" Width=\"718\" DataSet=\"Q\" DataSetName=\"Q\">"
        "<TfrxMemoView Name=\"MemoN\" Left=\"0\" Top=\"0\" Width=\"80\" Height=\"16\" Text=\"[Q.&#34;n&#34;]\"/>"
        "</TfrxMasterData></TfrxReportPage>");
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport><TfrxDataPage Name=\"Data\">"
                          "<TfrxDBXQuery Name=\"Q\" UserName=\"Q\" SQL.Text=\"%1\"/></TfrxDataPage>%2</TfrxReport>")
        .arg(sql.toHtmlEscaped(), withList ? list : QString())
        .toUtf8();
}

class XdsReportData : public ::testing::TestWithParam<Server> {
protected:
    void SetUp() override
    {
        const testsupport::DbServer server = GetParam().server();
        RIVLET_NEED_SERVER(server);
        session.connect(server, GetParam().db);
        QStringList rows;
        for (int n = 1; n <= kRows; ++n) rows << QStringLiteral("(%1, 'row %1', %1.25)").arg(n);
        const QByteArray insert = (QStringLiteral("insert into fe_rows values ") + rows.join(u',')).toUtf8();
        session.exec({"create temporary table fe_rows (n int, label varchar(20), amount decimal(12,2))", insert.constData()});
    }

    // The query object of a layout of its own that lives as long as the test.
    rpt::Query query(const QString& sql)
    {
        layouts_.push_back(std::make_unique<rpt::Layout>());
        layouts_.back()->loadFromBytes(layoutWith(sql));
        return layouts_.back()->queries().first();
    }
    static constexpr int kRows = 300;
    ConnectedManager session;
    std::vector<std::unique_ptr<rpt::Layout>> layouts_;
};

}  // namespace

// Datasets open side by side on the session's one connection, with a statement of the session
// run between their reads, each give all their rows; exact decimals come as numbers.
TEST_P(XdsReportData, DatasetsOpenSideBySideEachGiveAllTheirRows)
{
    TXdsReportData data(session.m->Connection, session.m->gf);
    const rpt::Query all = query(QStringLiteral("select n, label, amount from fe_rows order by n"));
    std::unique_ptr<rpt::ReportDataset> master = reporttest::walkSideBySide(
        data, all, query(QStringLiteral("select n from fe_rows where n <= :top order by n desc")), kRows,
        [this] { session.exec({"update fe_rows set label = 'changed' where n = 1"}); });

    // Walked to its end, the dataset runs again from its first row, and sees the update.
    master->first();
    QVariant v;
    ASSERT_TRUE(master->value(QStringLiteral("label"), v));
    EXPECT_EQ(v.toString(), QStringLiteral("changed"));
    ASSERT_TRUE(master->value(QStringLiteral("amount"), v));
    EXPECT_EQ(v.typeId(), QMetaType::Double);
    EXPECT_EQ(v.toDouble(), 1.25);
    EXPECT_EQ(reporttest::take(*master, kRows + 1), reporttest::range(1, kRows));
}

INSTANTIATE_TEST_SUITE_P(Servers, XdsReportData, ::testing::ValuesIn(kServers),
                         [](const ::testing::TestParamInfo<Server>& p) { return std::string(p.param.db); });

// The server ends the connection while the rows of a long list come in: the run fails with the
// server's error and writes no file, where a walk that took the break for the end of the rows
// would write a short report as if it had run.
TEST(XdsReportDataErrors, ConnectionLostMidListFailsTheRun)
{
    const testsupport::DbServer server = testsupport::postgresServer();
    RIVLET_NEED_SERVER(server);
    ConnectedManager session;
    session.connect(server, "postgresql");
    TXdsReportData data(session.m->Connection, session.m->gf);
    rpt::Report report;
    report.layout().loadFromBytes(layoutWith(
        QStringLiteral("select n, repeat('x', 200) as pad, case when n = 20000 then pg_terminate_backend(pg_backend_pid()) end as ended "
                       "from generate_series(1, 100000) n"),
        true));
    report.setDataProvider(&data);
    testsupport::TempDir dir;
    TExportContext ctx;
    ctx.value = QStringLiteral("list");
    ctx.fastpath = dir.path() + u'/';
    ctx.options.showfile = QStringLiteral("false");
    QString docerror;
    const QString error = testsupport::errorMessageOf<EReportRunError>([&] { ExportReport(report, QStringLiteral("pdf"), ctx, docerror); });
    EXPECT_TRUE(error.contains(QStringLiteral("terminating connection"), Qt::CaseInsensitive) ||
                error.contains(QStringLiteral("closed the connection"), Qt::CaseInsensitive))
        << error.toStdString();
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("list.pdf"))));
}
