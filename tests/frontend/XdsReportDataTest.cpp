// The report data of a session's connection against the test servers: a query's rows come from
// the server as the engine walks them, datasets open side by side on the one connection each
// give all their rows, and a result that breaks off fails the run instead of writing a short
// report.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <functional>
#include <memory>
#include <vector>

#include "../report/SideBySideWalk.h"
#include "ConnectedManager.h"
#include "HeapGrowth.h"
#include "ReportRun.h"
#include "ServerWatchdog.h"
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

// A bound text that is no number (a name, a pattern) leaves the rows streaming as a bound number
// does: reading the first row of a long result does not take the rest into memory, where the
// server's warnings asked while the rows were still coming would (20000 rows of 1000 characters
// are 40 MB as the report's texts).
TEST_P(XdsReportData, ABoundTextLeavesTheRowsStreaming)
{
    constexpr int kLong = 20000;
    const QString numbers = GetParam().db == std::string("postgresql") ? QStringLiteral("generate_series(1, %1) as s(n)").arg(kLong)
                                                                        : QStringLiteral("(select seq as n from seq_1_to_%1) s").arg(kLong);
    TXdsReportData data(session.m->Connection, session.m->gf);
    const rpt::Query longList =
        query(QStringLiteral("select n, repeat('x', 1000) as pad from %1 where cast(:p as char(10)) is not null order by n").arg(numbers));
    const auto firstRowTakes = [&](const QVariant& value) {
        testsupport::HeapGrowth heap;
        std::unique_ptr<rpt::ReportDataset> ds = data.openQuery(longList, {{QStringLiteral("p"), QStringLiteral("ftString"), value}});
        EXPECT_EQ(reporttest::take(*ds, 1), QList<int>{1});
        const qint64 peak = heap.peak();
        EXPECT_EQ(reporttest::take(*ds, kLong), reporttest::range(2, kLong));   // to the end, where the check is made
        return peak;
    };
    const qint64 number = firstRowTakes(7);
    const qint64 text = firstRowTakes(QStringLiteral("%"));
    EXPECT_LT(text, number + qint64(kLong) * 1000 * 2 / 4) << "number " << number << ", text " << text;
}

// A dataset over rows without end left half read (walked again from its first row, then dropped)
// has its statement cancelled at the server before the result is freed: each returns at once,
// no statement of the session runs at the server after it, and the walk begun again gives its
// first rows. Before, freeing read the result to its end (the watchdog ends it after 60 s).
TEST_P(XdsReportData, ADatasetLeftHalfReadOverRowsWithoutEndReturnsAtOnce)
{
    const bool pg = GetParam().db == std::string("postgresql");
    const SqlDialect dialect = pg ? SqlDialect::PostgreSql : SqlDialect::MySql;
    const SqlConnectionParams params = testsupport::connectionParams(GetParam().server(), dialect);
    TXdsReportData data(session.m->Connection, session.m->gf);
    const QString id = QString::number(reporttest::take(*data.openQuery(query(pg ? QStringLiteral("select pg_backend_pid() as n")
                                                                                 : QStringLiteral("select connection_id() as n")), {}), 1)
                                           .value(0));
    const QString running = pg ? QStringLiteral("select count(*) from pg_stat_activity where pid = %1 and state <> 'idle'").arg(id)
                               : QStringLiteral("select count(*) from information_schema.processlist where id = %1 and command <> 'Sleep'").arg(id);
    auto observer = SqlConnection::Create(params);
    observer->Open();
    std::unique_ptr<rpt::ReportDataset> ds = data.openQuery(
        query(pg ? QStringLiteral("select generate_series(1, 1000000000000) as n") : QStringLiteral("select seq as n from seq_1_to_1000000000000")), {});
    EXPECT_EQ(reporttest::take(*ds, 3), reporttest::range(1, 3));
    // Freeing reads what the socket buffers held when the cancel came (some 10 MB, 400,000
    // rows): a fraction of a second in a release build, seconds under the sanitizers, where
    // every row the client library makes is an instrumented allocation. Before, it never ended.
    constexpr qint64 kPromptMs = 15000;
    const auto leave = [&](const char* road, const std::function<void()>& step, bool last) {
        SCOPED_TRACE(road);
        QElapsedTimer timer;
        timer.start();
        {
            testsupport::ServerWatchdog watchdog(params, id, std::chrono::seconds(60));
            step();
            EXPECT_FALSE(watchdog.Fired());
        }
        EXPECT_LT(timer.elapsed(), kPromptMs);
        // The walk begun again has a statement of its own running.
        if (last) {
            EXPECT_EQ(observer->RunQuery(SqlStatement{running, running, {}})->rows[0][0].toInt(), 0);
        }
    };
    leave("walked again", [&] {
        ds->first();
        EXPECT_EQ(reporttest::take(*ds, 2), reporttest::range(1, 2));
    }, false);
    leave("dropped", [&] { ds.reset(); }, true);
}

// A bound text read as a number fails the run on every server, whenever its check comes: at the
// open (PostgreSQL refuses it), at the end of the rows, before another statement runs while the
// rows are half read (a detail opened), or when the dataset is dropped half read. A text compared
// with a text column passes.
TEST_P(XdsReportData, ATextReadAsANumberFailsWhereverItsCheckComes)
{
    TXdsReportData data(session.m->Connection, session.m->gf);
    const bool pg = GetParam().db == std::string("postgresql");
    const rpt::Query byNumber = query(QStringLiteral("select n from fe_rows where n <> :p order by n"));
    const rpt::Query byLabel = query(QStringLiteral("select n from fe_rows where label <> :p order by n"));
    const rpt::Query detail = query(QStringLiteral("select n from fe_rows where n <= :top order by n desc"));
    enum class Walk { ToTheEnd, DetailBetween, DroppedHalfRead };
    const struct {
        const char* name;
        const rpt::Query* q;
        Walk walk;
        bool fails;
    } cases[] = {
        {"to the end", &byNumber, Walk::ToTheEnd, true},
        {"a detail between", &byNumber, Walk::DetailBetween, true},
        {"dropped half read", &byNumber, Walk::DroppedHalfRead, true},
        {"a text column, a detail between", &byLabel, Walk::DetailBetween, false},
        {"a text column, dropped half read", &byLabel, Walk::DroppedHalfRead, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString error = testsupport::errorMessageOf<Exception>([&] {
            std::unique_ptr<rpt::ReportDataset> ds = data.openQuery(*c.q, {{QStringLiteral("p"), QStringLiteral("ftString"), QStringLiteral("3abc")}});
            EXPECT_EQ(reporttest::take(*ds, 2), reporttest::range(1, 2));
            if (c.walk == Walk::DetailBetween) {
                std::unique_ptr<rpt::ReportDataset> d = data.openQuery(detail, {{QStringLiteral("top"), QStringLiteral("ftInteger"), 3}});
                EXPECT_EQ(reporttest::take(*d, 10), reporttest::range(3, 1, -1));
            }
            if (c.walk != Walk::DroppedHalfRead) reporttest::take(*ds, kRows);
            ds.reset();
            data.RaiseLateFailure();
        });
        if (!c.fails) {
            EXPECT_EQ(error, QStringLiteral("<no error>"));
            continue;
        }
        EXPECT_TRUE(error.startsWith(QStringLiteral("'3abc' is not a valid number"))) << error.toStdString();
        // PostgreSQL's own text follows the plain sentence.
        if (pg) {
            EXPECT_TRUE(error.contains(QStringLiteral("invalid input syntax"))) << error.toStdString();
        }
    }
}

// A detail query opened for each master row gives each master its own rows, whatever the
// master's value holds (quotes, backslashes, an empty text, NULL, text meant to widen the query,
// a value without detail rows), with another query opened and a statement run on the connection
// between the openings, and a detail dropped half read. On PostgreSQL the statement is prepared
// once on the connection and run again with each master's value.
TEST_P(XdsReportData, ADetailQueryPerMasterRowGivesEachMasterItsOwnRows)
{
    const bool pg = GetParam().db == std::string("postgresql");
    const QByteArray backslash = pg ? "chr(92)" : "char(92)";
    const auto text = [&](const QByteArray& a, const QByteArray& b) { return pg ? a + " || " + b : "concat(" + a + ", " + b + ")"; };
    const QByteArray insert = "insert into fe_detail values ('plain', 1), ('plain', 2), ('it''s', 3), (" +
                              text(text("'back'", backslash), "'slash'") + ", 4), ('', 5), (null, 6), (" +
                              text(text("'quote\" and '", backslash), "''''") + ", 7), (" + text("'tail'", backslash) + ", 8)";
    session.exec({"create temporary table fe_detail (owner varchar(40), v int)", insert.constData()});
    TXdsReportData data(session.m->Connection, session.m->gf);
    const rpt::Query detail = query(QStringLiteral("select v from fe_detail where coalesce(owner, '-null-') = coalesce(:o, '-null-') order by v"));
    const rpt::Query other = query(QStringLiteral("select n from fe_rows where n <= :top order by n"));
    const QString bs(u'\\');
    const struct {
        QVariant owner;
        QList<int> rows;
        bool dropHalfRead = false;
    } masters[] = {
        {QStringLiteral("plain"), {1, 2}},
        {QStringLiteral("it's"), {3}},
        {QStringLiteral("back") + bs + QStringLiteral("slash"), {4}},
        {QString(QStringLiteral("")), {5}},
        {QVariant(), {6}},
        {QStringLiteral("quote\" and ") + bs + u'\'', {7}},
        {QStringLiteral("tail") + bs, {8}},
        {QStringLiteral("nobody"), {}},
        {QStringLiteral("' or '1' = '1"), {}},
        {QStringLiteral("plain"), {1}, true},
        {QStringLiteral("plain"), {1, 2}},
    };
    int turn = 0;
    for (const auto& m : masters) {
        SCOPED_TRACE(m.owner.isNull() ? std::string("NULL") : m.owner.toString().toStdString());
        std::unique_ptr<rpt::ReportDataset> ds = data.openQuery(detail, {{QStringLiteral("o"), QStringLiteral("ftString"), m.owner}});
        EXPECT_EQ(reporttest::take(*ds, m.dropHalfRead ? 1 : 100), m.rows);
        ds.reset();
        // The connection serves other statements between the openings.
        if (++turn % 3 == 0) {
            std::unique_ptr<rpt::ReportDataset> o = data.openQuery(other, {{QStringLiteral("top"), QStringLiteral("ftInteger"), turn}});
            EXPECT_EQ(reporttest::take(*o, 100), reporttest::range(1, turn));
            session.exec({"update fe_rows set label = 'seen' where n = 1"});
        }
    }
    data.RaiseLateFailure();
    if (pg) {
        const rpt::Query prepared = query(QStringLiteral("select count(*) as n from pg_prepared_statements where statement like '%fe' || '_detail%'"));
        std::unique_ptr<rpt::ReportDataset> ds = data.openQuery(prepared, {});
        EXPECT_EQ(reporttest::take(*ds, 10), QList<int>{1});
    }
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
