// Local-database mode against the loopback thin-client service of the tests, which runs every
// request on the demo project's PostgreSQL database: the program's run through the service, the
// replacement of a layout's queries by report datasets over the session's facades, and a report
// run again from the cached copies once the service is gone.
#include <gtest/gtest.h>

#include <QFile>

#include "../report/PdfTools.h"
#include "DemoProject.h"
#include "DialogDriver.h"
#include "ReportRun.h"
#include "TestSupport.h"
#include "ThinClientPeer.h"
#include "uDBManager.h"
#include "uGeneralFunctions.h"
#include "uMvReportInterface.h"
#include "uRivlet.h"

using namespace Qt::StringLiterals;
using testsupport::TempDir;

namespace {

class LocalBinding : public ::testing::Test {
protected:
    void SetUp() override
    {
        RIVLET_NEED_SERVER(testsupport::postgresServer());
        server = demo::postgresProject(dir.path(), u"fe_lds_pg"_s, 5);
        // The application settings a local-database session reads when it connects (none here).
        demo::connect(server)->ExecDirect(u"create table mvprops (name varchar(20), props text, blobno integer)"_s);
        demo::storeLayouts(dir.path(), u"demo"_s);
        const demo::Server s = server;
        peer = std::make_unique<ThinClientPeer>([s] { return demo::connect(s); });
        dir.write(u"config.ini"_s, u"[thinclient]\nurl=%1\nhttptimeout=5000\nremoteproject=demo\n"_s.arg(peer->base()).toUtf8());
        dir.write(u"mvprops.xml"_s, "<root><lds>true</lds></root>");
        cwd = std::make_unique<testsupport::CurrentDirScope>(dir.path());
    }

    // A session of the program's kind on the thin-client road, as the main window prepares it.
    std::unique_ptr<TDBManager> session()
    {
        auto dbm = std::make_unique<TDBManager>();
        dbm->gf->bIsRivlet = true;
        dbm->gf->MvrLocalDB = true;
        dbm->gf->InternetCheck = [] { return true; };
        dbm->gf->IntializeLDSObjects(u"demo"_s);
        dbm->ConnectToDatabase(u"demo"_s);
        return dbm;
    }

    // The invoice of customer custid through the replacement, written as PDF; its text.
    QString invoicePdf(TLocalReportData& data, const QString& custid, const QString& outfile)
    {
        rpt::Report report;
        report.loadFromFile(testsupport::fixturePath(u"frontend/invoice.fr3"_s));
        report.setDataProvider(&data);
        data.setReportName(u"invoice"_s);
        data.clearDatasets();
        PrepareReportQueries(report.layout(), [&](const QString&) { return custid; }, QString());
        EXPECT_EQ(ExecuteQueryAndAssignDataSet(report, data, {}), 1);
        TExportContext ctx;
        ctx.value = u"invoice"_s;
        ctx.fastpath = dir.path();
        ctx.options.outfile = outfile;
        QString docerror;
        return reporttest::pdfText(ExportReport(report, u"pdf"_s, ctx, docerror));
    }

    demo::Server server;
    TempDir dir;
    std::unique_ptr<ThinClientPeer> peer;
    std::unique_ptr<testsupport::CurrentDirScope> cwd;
};

}  // namespace

// With lds on, the program connects through the service, reads the stored layout through it and
// runs the report's query there; the answer lands in the local dataset cache under the report's
// and the query's names with the parameter value.
TEST_F(LocalBinding, TheProgramRunsAReportThroughTheService)
{
    TfmRivlet w({u"rivlet"_s, u"project=demo,report=invoice,output=pdf,custid=7"_s}, dir.path());
    w.dbm()->gf->InternetCheck = [] { return true; };   // the service is on loopback, whatever the routes
    w.FormShow();
    ClearPendingQuit();
    ASSERT_EQ(w.ExitCode, 0) << w.Errstr.toStdString();
    ASSERT_NE(w.dbm()->Connection, nullptr);
    EXPECT_FALSE(w.dbm()->Connection->dbx || w.dbm()->Connection->ado);   // no direct connection at all
    const QString text = reporttest::pdfText(dir.file(u"reports/demo/invoice.pdf"_s));
    EXPECT_TRUE(text.contains(u"Invoice for Customer 7"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"Total: 217.50"_s)) << text.toStdString();
    EXPECT_FALSE(text.contains(u"INV-3-"_s));
    const QStringList requests = peer->requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const QString& r) { return r.contains(u"molvarreports"_s); }));
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const QString& r) { return r.contains(u"demo_invoices"_s); }));
    EXPECT_TRUE(dir.read(u"LDS/demo/Local/LocalDataSets.LDS"_s).contains("report_invoice_Lines~7")) << dir.read(u"LDS/demo/Local/LocalDataSets.LDS"_s).toStdString();
}

// A report run online leaves its answers in the cache; with the service gone the same report
// runs from them and gives the same text. A customer never asked for has no cached answer and
// fails instead of printing an empty invoice.
TEST_F(LocalBinding, OfflineTheCachedCopiesGiveTheSameReport)
{
    auto dbm = session();
    TLocalReportData data(dbm.get());
    const QString online = invoicePdf(data, u"7"_s, u"online"_s);
    EXPECT_TRUE(online.contains(u"INV-7-1"_s) && online.contains(u"Total: 217.50"_s)) << online.toStdString();
    EXPECT_FALSE(online.contains(u"INV-3-"_s));
    const QString other = invoicePdf(data, u"3"_s, u"other"_s);
    EXPECT_TRUE(other.contains(u"INV-3-1"_s) && !other.contains(u"INV-7-"_s)) << other.toStdString();

    peer.reset();   // offline: nothing listens at the service's address any more
    EXPECT_EQ(invoicePdf(data, u"7"_s, u"offline"_s), online);
    EXPECT_EQ(invoicePdf(data, u"3"_s, u"offline3"_s), other);
    rpt::Report report;
    report.loadFromFile(testsupport::fixturePath(u"frontend/invoice.fr3"_s));
    PrepareReportQueries(report.layout(), [](const QString&) { return u"5"_s; }, QString());
    EXPECT_ANY_THROW(ExecuteQueryAndAssignDataSet(report, data, {}));
}

// Every query becomes a report dataset of its Name and UserName, listed once among the report's
// datasets; the band and the memo that named it (the memo in other letter case) show the
// replacement. A parameter the SQL names twice gets its value at both markers, and one the SQL
// does not name is not sent.
TEST_F(LocalBinding, ReplacementKeepsNamesAndRebindsBandsAndViews)
{
    auto dbm = session();
    TLocalReportData data(dbm.get());
    data.setReportName(u"custs"_s);
    rpt::Report report;
    report.layout().loadFromBytes(
        "<TfrxReport><Datasets><item DataSet=\"Custs\" DataSetName=\"Custs\"/></Datasets>"
        "<TfrxDataPage Name=\"Data\">"
        "<TfrxADOQuery Name=\"Custs\" UserName=\"Custs\" SQL.Text=\"select custid, name from demo_customers "
        "where custid = :id or custid = :id + 1 order by custid\"/>"
        "<TfrxDBXQuery Name=\"Moves\" UserName=\"MovesU\" SQL.Text=\"select count(*) as n from demo_moves\"/>"
        "</TfrxDataPage>"
        "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\">"
        "<TfrxReportTitle Name=\"T\" Height=\"20\" Width=\"700\">"
        "<TfrxMemoView Name=\"Count\" Width=\"300\" Height=\"18\" Text=\"moves [MovesU.&#34;n&#34;]\"/></TfrxReportTitle>"
        "<TfrxMasterData Name=\"M\" Top=\"40\" Height=\"20\" Width=\"700\" DataSet=\"Custs\" DataSetName=\"Custs\">"
        "<TfrxMemoView Name=\"Line\" Width=\"300\" Height=\"18\" DataSet=\"custs\" DataSetName=\"custs\" "
        "Text=\"[custs.&#34;name&#34;]\"/></TfrxMasterData>"
        "</TfrxReportPage></TfrxReport>");
    report.setDataProvider(&data);
    rpt::Query(report.layout().findObject(u"Custs"_s))
        .setParams({{u"id"_s, u"ftInteger"_s, {}, u"4"_s}, {u"unused"_s, u"ftString"_s, {}, u"x"_s}});

    EXPECT_EQ(ExecuteQueryAndAssignDataSet(report, data, {}), 2);
    rpt::Layout& l = report.layout();
    EXPECT_TRUE(l.queries().isEmpty());
    for (const auto& [name, user] : {std::pair{u"Custs"_s, u"Custs"_s}, std::pair{u"Moves"_s, u"MovesU"_s}}) {
        const rpt::Component* ds = l.findObject(name);
        ASSERT_NE(ds, nullptr) << name.toStdString();
        EXPECT_EQ(ds->className(), u"TfrxDBDataset"_s);
        EXPECT_EQ(ds->attr(u"UserName"_s), user);
    }
    QStringList listed;
    for (const rpt::DatasetLink& d : l.datasets()) listed << d.dataSet + u'/' + d.dataSetName;
    listed.sort();
    EXPECT_EQ(listed, (QStringList{u"Custs/Custs"_s, u"Moves/MovesU"_s}));
    EXPECT_EQ(l.findObject(u"Line"_s)->attr(u"DataSetName"_s), u"Custs"_s);
    EXPECT_EQ(l.findObject(u"M"_s)->attr(u"DataSet"_s), u"Custs"_s);

    const QStringList requests = peer->requests();
    const auto custs = std::find_if(requests.begin(), requests.end(), [](const QString& r) { return r.contains(u"demo_customers"_s); });
    ASSERT_NE(custs, requests.end());
    EXPECT_TRUE(custs->contains(u"<p0 type=\"n\">4</p0>"_s)) << custs->toStdString();
    EXPECT_FALSE(custs->contains(u"<p1"_s));   // the name once; "unused" is not sent

    ASSERT_TRUE(report.prepareReport()) << report.errors().join(u'\n').toStdString();
    const QString text = rpt::pageText(report.preparedReport().pages[0]).join(u'|');
    EXPECT_TRUE(text.contains(u"moves 5"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"Customer 4|Customer 5"_s)) << text.toStdString();
}
