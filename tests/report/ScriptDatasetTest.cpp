// The report's own datasets and queries as layout scripts reach them: a dataset's row count, its
// one cursor (Eof, RecNo, First, Next, Last) and the current row's fields (FieldByName), also
// through a data band (Band.DataSet.X); a query closed, given a parameter value and opened again,
// and counted at the server, on PostgreSQL and MariaDB; and the members that would change data or
// reach outside the run, refused by name. Each case is a small layout run to PDF and read back.
#include "ExprTestContext.h"
#include "PdfTools.h"
#include "Report.h"
#include "ReportTestSupport.h"
#include "budget/RunBudget.h"
#include "data/SqlDataProvider.h"
#include "engine/ReportEngine.h"
#include "render/PdfOutput.h"
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace rpt;

namespace {

// A report page: the title, a master band over dataset M (rowEvents: its events) and the summary,
// each with one memo (TitleText, RowsText, SummaryText); the title's and the summary's
// OnBeforePrint run TitleBefore and SummaryBefore. Then a data page with the queries given as XML.
QByteArray datasetLayout(const QString& script, const QString& rowEvents, const QString& queries = {}) {
    const QString bands = reporttest::bandXml(QStringLiteral("TfrxReportTitle"), QStringLiteral("Title"), 0, QString(),
                                              QStringLiteral(R"(OnBeforePrint="TitleBefore")"))
                          + reporttest::bandXml(QStringLiteral("TfrxMasterData"), QStringLiteral("Rows"), 30,
                                                QStringLiteral("row [M.\"id\"]"),
                                                QStringLiteral(R"(DataSet="M" DataSetName="M" )") + rowEvents)
                          + reporttest::bandXml(QStringLiteral("TfrxReportSummary"), QStringLiteral("Summary"), 60, QString(),
                                                QStringLiteral(R"(OnBeforePrint="SummaryBefore")"));
    QByteArray xml = reporttest::scriptPageXml(script, bands);
    if (!queries.isEmpty())
        xml.replace("</TfrxReport>", (QStringLiteral("<TfrxDataPage Name=\"Data\">") + queries + QStringLiteral("</TfrxDataPage>\n</TfrxReport>")).toUtf8());
    return xml;
}

// The script's routines: the title's and the summary's events, each empty unless given.
QString scriptOf(const QString& title, const QString& summary, const QString& more = {}) {
    return more + QStringLiteral("procedure TitleBefore(Sender: TfrxComponent);\nbegin\n") + title
           + QStringLiteral("\nend;\nprocedure SummaryBefore(Sender: TfrxComponent);\nbegin\n") + summary + QStringLiteral("\nend;\nbegin end.");
}

// The text of the layout's PDF, or the run's errors after "errors: " when it fails.
QString runText(const QByteArray& xml, DataProvider& data, const testsupport::TempDir& dir, const QString& name) {
    Layout layout;
    layout.loadFromBytes(xml);
    ReportEngine engine(layout, data);
    if (!engine.prepare()) return QStringLiteral("errors: ") + engine.errors().join(QLatin1Char('\n'));
    const QString file = dir.file(name + QStringLiteral(".pdf"));
    writePdf(engine.report(), file);
    return reporttest::pdfText(file);
}

struct Case {
    const char* name;
    QString script;
    const char* rowEvents;
    QStringList shown;   // lines of the PDF's text, or the words of the error
};

void expectCases(const std::vector<Case>& cases, DataProvider& data, const QString& queries = {}) {
    ScopedFormatSettings settings(reporttest::testFormatSettings());
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = runText(datasetLayout(c.script, QLatin1String(c.rowEvents), queries), data, dir, QLatin1String(c.name));
        for (const QString& line : c.shown) EXPECT_TRUE(text.contains(line)) << line.toStdString() << "\n--- in ---\n" << text.toStdString();
    }
}

struct Rows : reporttest::MemoryProvider {
    Rows() {
        auto& m = add(QStringLiteral("M"), {{QStringLiteral("id"), QMetaType::Int}, {QStringLiteral("name"), QMetaType::QString},
                                             {QStringLiteral("amount"), QMetaType::Double}});
        m.addRow({1, QStringLiteral("Anna"), 12.5});
        m.addRow({2, QStringLiteral("Bo"), 7.25});
        m.addRow({3, QStringLiteral("Cy"), QVariant()});
        auto& l = add(QStringLiteral("L"), {{QStringLiteral("label"), QMetaType::QString}});
        for (const char* label : {"x", "y", "z"}) l.addRow({QString::fromLatin1(label)});
    }
};

const char* const kRowBefore = R"(OnBeforePrint="RowBefore")";

}  // namespace

// A dataset's row count (its own, and through the band that walks it), the cursor a band walks
// (RecNo and Eof of the current row, Eof after the walk), the current row's fields with their
// members, and a cursor only the script moves (First, Next, Last).
TEST(ScriptDatasets, MembersOfTheReportsDatasets) {
    Rows data;
    expectCases({
        {"record count", scriptOf(QStringLiteral("TitleText.Text := 'count ' + IntToStr(M.RecordCount) + ' band ' + "
                                                 "IntToStr(Rows.DataSet.RecordCount);"), QString()),
         "", {QStringLiteral("count 3 band 3")}},
        {"cursor of the walk", scriptOf(QString(), QStringLiteral("if M.Eof then SummaryText.Text := 'after ' + IntToStr(M.RecNo) + ' at end';"),
                                        QStringLiteral("procedure RowBefore(Sender: TfrxComponent);\nbegin\n"
                                                       "  if not Rows.DataSet.Eof then RowsText.Text := 'rec ' + IntToStr(M.RecNo) + ' of ' + IntToStr(M.RecordCount);\n"
                                                       "end;\n")),
         kRowBefore, {QStringLiteral("rec 1 of 3"), QStringLiteral("rec 2 of 3"), QStringLiteral("rec 3 of 3"), QStringLiteral("after 3 at end")}},
        {"fields of the current row",
         scriptOf(QString(), QString(),
                  QStringLiteral("procedure RowBefore(Sender: TfrxComponent);\nbegin\n"
                                 "  RowsText.Text := M.FieldByName('name').AsString + ' ' + IntToStr(M.FieldByName('ID').AsInteger * 10) + ' ' +\n"
                                 "    FormatFloat('0.00', M.FieldByName('amount').AsFloat) + ' ' + Rows.DataSet.FieldByName('amount').AsString;\n"
                                 "  if M.FieldByName('amount').IsNull then RowsText.Text := RowsText.Text + 'none';\n"
                                 "end;\n")),
         kRowBefore, {QStringLiteral("Anna 10 12.50 12.5"), QStringLiteral("Bo 20 7.25 7.25"), QStringLiteral("Cy 30 0.00 none")}},
        {"a cursor the script moves",
         scriptOf(QStringLiteral("TitleText.Text := 'labels';\nL.First;\nwhile not L.Eof do begin\n"
                                 "  TitleText.Text := TitleText.Text + ' ' + IntToStr(L.RecNo) + L.FieldByName('label').Value;\n  L.Next;\nend;\n"
                                 "L.First; L.Next; TitleText.Text := TitleText.Text + ' second ' + L.FieldByName('label').AsString;\n"
                                 "L.Last; if L.Eof then TitleText.Text := TitleText.Text + ' last ' + L.FieldByName('label').AsString + IntToStr(L.RecNo);"),
                  QString()),
         "", {QStringLiteral("labels 1x 2y 3z second y last z3")}},
    }, data);
}

// Close in the event of the band that walks the dataset ends the walk after the row it prints,
// whose fields the band's memo still reads (before, that read opened the dataset again and the
// walk went on from its first row until the page bound); Open after the walk runs it again.
TEST(ScriptDatasets, CloseUnderTheBandsOwnWalkEndsItAfterItsRow) {
    Rows data;
    ScopedFormatSettings settings(reporttest::testFormatSettings());
    testsupport::TempDir dir;
    const struct {
        const char* name;
        const char* closeAt;   // the condition on RecNo under which RowBefore closes M
        QStringList shown, notShown;
    } cases[] = {
        {"first row", "M.RecNo = 1", {QStringLiteral("row 1")}, {QStringLiteral("row 2"), QStringLiteral("row 3")}},
        {"second row", "M.RecNo = 2", {QStringLiteral("row 1"), QStringLiteral("row 2")}, {QStringLiteral("row 3")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString script = scriptOf(QString(),
                                        QStringLiteral("if not M.Active then SummaryText.Text := 'closed';\nM.Open;\n"
                                                       "SummaryText.Text := SummaryText.Text + ' then ' + M.FieldByName('name').AsString;"),
                                        QStringLiteral("procedure RowBefore(Sender: TfrxComponent);\nbegin\n  if %1 then M.Close;\nend;\n")
                                            .arg(QLatin1String(c.closeAt)));
        const QString text = runText(datasetLayout(script, QLatin1String(kRowBefore)), data, dir, QLatin1String(c.name));
        for (const QString& line : c.shown) EXPECT_TRUE(text.contains(line)) << line.toStdString() << "\n--- in ---\n" << text.left(2000).toStdString();
        for (const QString& line : c.notShown) EXPECT_FALSE(text.contains(line)) << line.toStdString() << "\n--- in ---\n" << text.left(2000).toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("closed then Anna"))) << text.left(2000).toStdString();
    }
}

// A band whose OnBeforePrint reopens its own dataset prints its own row, read again, and its
// walk goes on after it; one that moves the cursor back to the first row prints that row, as
// the script asked, and goes on after its own row too; a move forward is the walk's next step.
// Before, a reopening on every row printed the first row again and again without end (here the
// budget ends such a run within seconds, where a real one ran until it was stopped).
TEST(ScriptDatasets, MovedBackUnderItsOwnWalkTheBandGoesOnAfterItsRow) {
    Rows data;
    ScopedFormatSettings settings(reporttest::testFormatSettings());
    testsupport::TempDir dir;
    const struct {
        const char* name;
        const char* rowBefore;   // the body of RowBefore
        std::vector<int> printed;   // how often "row 1", "row 2" and "row 3" print
    } cases[] = {
        {"Close and Open", "M.Close; M.Open;", {1, 1, 1}},
        {"Active off and on", "M.Active := False; M.Active := True;", {1, 1, 1}},
        {"First", "M.First;", {3, 0, 0}},
        {"Next on the first row", "if M.RecNo = 1 then M.Next;", {0, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString script = scriptOf(QString(), QStringLiteral("SummaryText.Text := 'the end';"),
                                        QStringLiteral("procedure RowBefore(Sender: TfrxComponent);\nbegin\n  %1\nend;\n").arg(QLatin1String(c.rowBefore)));
        const RunBudget::Scope budget(RunBudget::Limits{.runSteps = 100'000, .runStepsPerPage = 0, .runStepsPerItem = 0,
                                                        .runStepsPerPageWritten = 0, .runStepsPerRow = 0});
        const QString text = runText(datasetLayout(script, QLatin1String(kRowBefore)), data, dir, QLatin1String(c.name));
        EXPECT_TRUE(text.contains(QStringLiteral("the end"))) << text.left(2000).toStdString();
        for (int n = 1; n <= 3; ++n) EXPECT_EQ(text.count(QStringLiteral("row %1").arg(n)), c.printed[size_t(n - 1)]) << n;
    }
}

// What would change data or reach outside the run ends it with a sentence naming the member and
// the object; so do a field or a parameter the dataset does not have.
TEST(ScriptDatasets, RefusedMembersAreNamed) {
    Rows data;
    const QString query = QStringLiteral(R"(<TfrxADOQuery Name="Q" UserName="Q" SQL.Text="select 1 as n"/>)");
    expectCases({
        {"statement", scriptOf(QStringLiteral("Q.ExecSQL;"), QString()), "", {QStringLiteral("Q.ExecSQL: a script runs no statement")}},
        {"sql text", scriptOf(QStringLiteral("Q.Close; Q.SQL.Text := 'delete from t'; Q.Open;"), QString()), "",
         {QStringLiteral("Q.SQL.Text: a script may not change a query's SQL text")}},
        {"sql added", scriptOf(QStringLiteral("Q.SQL.Add('or 1 = 1');"), QString()), "", {QStringLiteral("Q.SQL.Add: a script may not change")}},
        {"connection", scriptOf(QStringLiteral("Q.Database := 'other';"), QString()), "",
         {QStringLiteral("Q.Database: a script may not move a query to another connection")}},
        {"no field", scriptOf(QStringLiteral("TitleText.Text := M.FieldByName('nope').AsString;"), QString()), "",
         {QStringLiteral("M.FieldByName: the dataset has no field \"nope\"")}},
        {"no parameters", scriptOf(QStringLiteral("M.ParamByName('id').Value := 1;"), QString()), "",
         {QStringLiteral("M.ParamByName: the dataset is no query")}},
    }, data, query);
}

namespace {

struct Server {
    const char* driver;
    testsupport::DbServer (*server)();
    const char* manyRows;   // a query of kManyRows rows
    const char* longRows;   // a query of 200,000 rows
};
constexpr qint64 kManyRows = 2'000'000;
const Server kServers[] = {{"QPSQL", testsupport::postgresServer, "select n from generate_series(1, 2000000) n",
                            "select n from generate_series(1, 200000) n"},
                           {"QMYSQL", testsupport::mariadbServer, "select seq as n from seq_1_to_2000000", "select seq as n from seq_1_to_200000"}};

// The SQL provider, telling the SQL of each query it ran.
class WatchedProvider : public SqlDataProvider {
public:
    using SqlDataProvider::SqlDataProvider;
    std::unique_ptr<ReportDataset> openQuery(const Query& query, const QList<BoundParam>& params) override {
        ran << query.sql();
        return SqlDataProvider::openQuery(query, params);
    }
    QStringList ran;
};

class ScriptQueries : public ::testing::TestWithParam<Server> {
protected:
    void SetUp() override {
        const testsupport::DbServer server = GetParam().server();
        RIVLET_NEED_SERVER(server);
        db_ = testsupport::openQtConnection(GetParam().driver, server, QStringLiteral("rptscriptds"));
        ASSERT_TRUE(db_.isOpen()) << db_.lastError().text().toStdString();
        QSqlQuery q(db_);
        ASSERT_TRUE(q.exec(QStringLiteral("create temporary table rpt_people (id int, name varchar(20))")));
        ASSERT_TRUE(q.exec(QStringLiteral("insert into rpt_people values (1, 'Ida'), (2, 'Jon'), (3, 'Kai'), (4, 'Liv')")))
            << q.lastError().text().toStdString();
        provider_ = std::make_unique<WatchedProvider>(db_);
        master_ = std::make_unique<MemoryDataset>(QList<FieldInfo>{{QStringLiteral("id"), QMetaType::Int}});
        for (int id : {3, 1}) master_->addRow({id});
        provider_->addDataset(QStringLiteral("M"), master_.get());
    }
    void TearDown() override {
        provider_.reset();
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("rptscriptds"));
    }
    QSqlDatabase db_;
    std::unique_ptr<WatchedProvider> provider_;
    std::unique_ptr<MemoryDataset> master_;
};

// A query of the layout; its ":id" marker is a parameter without a stored value.
QString queryXml(const QString& name, const QString& sql) {
    return QStringLiteral(R"(<TfrxADOQuery Name="%1" UserName="%1" SQL.Text="%2"/>)").arg(name, sql.toHtmlEscaped());
}

}  // namespace

// Close, a parameter's new value and Open run the query again at once with it (a lookup read in
// each master row's event); a value given before the query opens binds when it opens. The row
// count is a COUNT at the server: the query counted is never opened for its rows, however many it
// has, and a count follows the parameter's value (none given: null, no row).
TEST_P(ScriptQueries, ReopenedWithNewParametersAndCountedAtTheServer) {
    const QString queries = queryXml(QStringLiteral("Who"), QStringLiteral("select name from rpt_people where id = :id"))
                            + queryXml(QStringLiteral("From"), QStringLiteral("select id from rpt_people where id >= :id order by id"))
                            + QStringLiteral(R"(<TfrxADOQuery Name="Many" UserName="Many" SQL.Text="%1"/>)").arg(QLatin1String(GetParam().manyRows));
    const QString script = scriptOf(
        QStringLiteral("TitleText.Text := 'many ' + IntToStr(Many.RecordCount) + ' from ' + IntToStr(From.RecordCount);\n"
                       "From.ParamByName('id').AsInteger := 3;\n"
                       "TitleText.Text := TitleText.Text + ' then ' + IntToStr(From.RecordCount) + ' first ' + From.FieldByName('id').AsString;"),
        QStringLiteral("From.Close; From.Params.ParamByName('id').Value := 4; From.Open;\n"
                       "SummaryText.Text := 'last ' + From.FieldByName('id').AsString + ' of ' + IntToStr(From.RecordCount);"),
        QStringLiteral("procedure RowBefore(Sender: TfrxComponent);\nbegin\n"
                       "  Who.Close;\n  Who.ParamByName('id').Value := <M.\"id\">;\n  Who.Open;\n"
                       "  RowsText.Text := 'row ' + IntToStr(<M.\"id\">) + ' ' + Who.FieldByName('name').AsString;\nend;\n"));
    ScopedFormatSettings settings(reporttest::testFormatSettings());
    testsupport::TempDir dir;
    const QString text = runText(datasetLayout(script, QLatin1String(kRowBefore), queries), *provider_, dir, QStringLiteral("queries"));
    for (const QString& line : {QStringLiteral("many %1 from 0 then 2 first 3").arg(kManyRows), QStringLiteral("row 3 Kai"),
                                QStringLiteral("row 1 Ida"), QStringLiteral("last 4 of 1")})
        EXPECT_TRUE(text.contains(line)) << line.toStdString() << "\n--- in ---\n" << text.toStdString();
    // Many ran once, inside its count.
    const QString many = QLatin1String(GetParam().manyRows);
    const QStringList ranMany = provider_->ran.filter(many);
    ASSERT_EQ(ranMany.size(), 1) << provider_->ran.join(u'\n').toStdString();
    EXPECT_TRUE(ranMany.first().startsWith(QLatin1String("select count(*) from ("))) << ranMany.first().toStdString();
}

// A detail query whose parameter reads a report variable that the report's events set (to the
// master's key before its band prints, back to 0 after each detail row): the detail is looked at
// for each master row before the band's event has run, with the value of 0, which matches
// 200,000 rows no band prints. Each master prints its own two rows, and the query runs once
// per master with its key and once with 0 (its first row told whether it has rows, asked again
// on every master). Before, each master ran the query with 0 too and left it after its first
// rows (on MariaDB the rest was taken into memory when the next statement ran); later, the
// opening with 0 fell out of those remembered behind 64 masters' own and ran again (305 runs).
TEST_P(ScriptQueries, ADetailOpenedWithAStaleValuePrintsItsRowsAndRunsNoMore) {
    constexpr int kMasters = 300;
    const bool pg = QLatin1String(GetParam().driver) == QLatin1String("QPSQL");
    QSqlQuery q(db_);
    ASSERT_TRUE(q.exec(QStringLiteral("create temporary table rpt_detail (k int, d int)")));
    ASSERT_TRUE(q.exec(pg ? QStringLiteral("insert into rpt_detail select case when g <= 200000 then 0 else (g - 199999) / 2 end, g "
                                           "from generate_series(1, %1) g").arg(200000 + 2 * kMasters)
                          : QStringLiteral("insert into rpt_detail select case when seq <= 200000 then 0 else (seq - 199999) div 2 end, seq "
                                           "from seq_1_to_%1").arg(200000 + 2 * kMasters)))
        << q.lastError().text().toStdString();
    MemoryDataset masters(QList<FieldInfo>{{QStringLiteral("id"), QMetaType::Int}});
    for (int id = 1; id <= kMasters; ++id) masters.addRow({id});
    provider_->addDataset(QStringLiteral("Masters"), &masters);
    const QString detailSql = QStringLiteral("select d from rpt_detail where k = :k");
    const QString bands =
        reporttest::bandXml(QStringLiteral("TfrxMasterData"), QStringLiteral("Rows"), 0, QStringLiteral("master [Masters.\"id\"]"),
                            QStringLiteral(R"(DataSet="Masters" DataSetName="Masters" OnBeforePrint="RowBefore")"))
        + reporttest::bandXml(QStringLiteral("TfrxDetailData"), QStringLiteral("Details"), 30, QStringLiteral("detail [D.\"d\"]"),
                              QStringLiteral(R"(DataSet="D" DataSetName="D" OnAfterPrint="RowAfter")"));
    QByteArray xml = reporttest::scriptPageXml(QStringLiteral("procedure RowBefore(Sender: TfrxComponent);\nbegin\n  Set('Key', <Masters.\"id\">);\nend;\n"
                                                              "procedure RowAfter(Sender: TfrxComponent);\nbegin\n  Set('Key', 0);\nend;\nbegin end."),
                                               bands);
    xml.replace("</TfrxReport>", (QStringLiteral("<TfrxDataPage Name=\"Data\">") + queryXml(QStringLiteral("D"), detailSql) +
                                  QStringLiteral("</TfrxDataPage>\n<Variables><item Name=\" Run\"/><item Name=\"Key\" Value=\"0\"/></Variables>\n</TfrxReport>"))
                                     .toUtf8());
    Report report;
    report.layout().loadFromBytes(xml);
    Query detail = report.layout().queries().first();
    detail.setParams({QueryParam{QStringLiteral("k"), QStringLiteral("ftInteger"), QStringLiteral("<Key>"), QString()}});
    report.setDataProvider(provider_.get());
    ScopedFormatSettings settings(reporttest::testFormatSettings());
    ASSERT_TRUE(report.prepareReport()) << report.errors().join(u'\n').toStdString();
    testsupport::TempDir dir;
    const QString file = dir.file(QStringLiteral("stale.pdf"));
    writePdf(report.preparedReport(), file);
    const QString text = reporttest::pdfText(file);
    for (const int id : {1, 2, 150, kMasters}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(text.contains(QStringLiteral("master %1").arg(id)));
        for (const int d : {200000 + 2 * id - 1, 200000 + 2 * id}) EXPECT_TRUE(text.contains(QStringLiteral("detail %1").arg(d))) << d;
    }
    // Every detail row printed is a master's own: none of the stale value's.
    qsizetype printed = 0;
    static const QRegularExpression detailRow(QStringLiteral("detail (\\d+)"));
    for (auto it = detailRow.globalMatch(text); it.hasNext(); ++printed) EXPECT_GT(it.next().captured(1).toInt(), 200000);
    EXPECT_EQ(printed, 2 * kMasters);
    const qsizetype ran = provider_->ran.filter(detailSql).size();
    EXPECT_EQ(ran, kMasters + 1);
}

// The band's own query of 200,000 rows opened anew on each of its rows (Close and Open, or First,
// in the band's event): each run of its statement takes what the server takes for the whole
// result, and is charged by its time, so the run ends naming those statements after a few runs,
// where it used to run thousands of them (one row further each time) for minutes.
TEST_P(ScriptQueries, ALongQueryOpenedAnewUnderItsOwnWalkEndsOnItsStatements) {
    const QString sql = QLatin1String(GetParam().longRows);
    for (const char* body : {"Q.Close; Q.Open;", "Q.First;"}) {
        SCOPED_TRACE(body);
        provider_->ran.clear();
        const QString bands = reporttest::bandXml(QStringLiteral("TfrxMasterData"), QStringLiteral("Rows"), 0, QStringLiteral("row [Q.\"n\"]"),
                                                  QStringLiteral(R"(DataSet="Q" DataSetName="Q" OnBeforePrint="RowBefore")"));
        QByteArray xml = reporttest::scriptPageXml(
            QStringLiteral("procedure RowBefore(Sender: TfrxComponent);\nbegin\n  %1\nend;\nbegin end.").arg(QLatin1String(body)), bands);
        xml.replace("</TfrxReport>", (QStringLiteral("<TfrxDataPage Name=\"Data\">") + queryXml(QStringLiteral("Q"), sql) +
                                      QStringLiteral("</TfrxDataPage>\n</TfrxReport>")).toUtf8());
        Layout layout;
        layout.loadFromBytes(xml);
        ReportEngine engine(layout, *provider_);
        const RunBudget::Scope budget(RunBudget::Limits{.runSteps = 2'000'000});
        EXPECT_FALSE(engine.prepare());
        ASSERT_EQ(engine.errors().size(), 1);
        EXPECT_TRUE(engine.errors().first().contains(QStringLiteral("were statements run again under the band that walks their dataset")))
            << engine.errors().first().toStdString();
        EXPECT_LT(provider_->ran.size(), 100) << provider_->ran.size();
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, ScriptQueries, ::testing::ValuesIn(kServers),
                         [](const ::testing::TestParamInfo<Server>& info) { return std::string(info.param.driver).substr(1); });

namespace {

// M and L in memory, and query Q's rows (k, label) given as a copy each time it is opened.
struct QueryRows : Rows {
    QueryRows() {
        auto& q = add(QStringLiteral("Q rows"), {{QStringLiteral("k"), QMetaType::Int}, {QStringLiteral("label"), QMetaType::QString}});
        for (const auto& [k, label] : {std::pair{1, "a"}, std::pair{2, "b"}, std::pair{1, "c"}}) q.addRow({k, QString::fromLatin1(label)});
    }
    std::unique_ptr<ReportDataset> openQuery(const Query&, const QList<BoundParam>&) override {
        MemoryDataset& src = rows(QStringLiteral("Q rows"));
        auto copy = std::make_unique<MemoryDataset>(src.fields());
        for (src.first(); !src.eof(); src.next()) {
            QVariant k, label;
            src.value(QStringLiteral("k"), k);
            src.value(QStringLiteral("label"), label);
            copy->addRow({k, label});
        }
        return copy;
    }
};

}  // namespace

// A query's Filter (and Filtered) set by a script keeps the rows it matches from then on, for
// each master row its own (as a layout of the public record picks a detail's rows); the layout's
// own Filter comes back when the run ends.
TEST(ScriptDatasets, AScriptsFilterKeepsTheQuerysMatchingRows) {
    QueryRows data;
    const QString query = QStringLiteral(R"(<TfrxADOQuery Name="Q" UserName="Q" SQL.Text="select k, label from t" Filtered="True" Filter="k = 9"/>)");
    const QString labels = QStringLiteral("  s := '';\n  Q.First;\n  while not Q.Eof do begin s := s + Q.FieldByName('label').AsString; Q.Next; end;\n");
    const auto rowScript = [&](const QString& set) {
        return scriptOf(QString(), QString(), QStringLiteral("procedure RowBefore(Sender: TfrxComponent);\nvar s: String;\nbegin\n") + set + labels
                                                  + QStringLiteral("  RowsText.Text := 'row ' + IntToStr(<M.\"id\">) + ' (' + s + ')';\nend;\n"));
    };
    expectCases({
        {"stored filter", rowScript(QString()), kRowBefore, {QStringLiteral("row 1 ()"), QStringLiteral("row 3 ()")}},
        {"per master row", rowScript(QStringLiteral("  Q.Filter := 'k = ' + IntToStr(<M.\"id\">);\n")), kRowBefore,
         {QStringLiteral("row 1 (ac)"), QStringLiteral("row 2 (b)"), QStringLiteral("row 3 ()")}},
        {"filter off", rowScript(QStringLiteral("  Q.Filtered := False;\n")), kRowBefore, {QStringLiteral("row 2 (abc)")}},
        {"a host's dataset", scriptOf(QStringLiteral("M.Filter := 'id = 1';"), QString()), "",
         {QStringLiteral("M.Filter: the dataset is no query of the report")}},
    }, data, query);
    Layout layout;
    layout.loadFromBytes(datasetLayout(rowScript(QStringLiteral("  Q.Filter := 'k = 2';\n")), QLatin1String(kRowBefore), query));
    ReportEngine engine(layout, data);
    ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(layout.findObject(QStringLiteral("Q"))->attr(QStringLiteral("Filter")), QStringLiteral("k = 9"));
}
