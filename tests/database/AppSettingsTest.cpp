// The application settings read from the "app" row of mvprops after a connection, on the test
// PostgreSQL server.
#include <gtest/gtest.h>

#include <memory>

#include "ConnectedManager.h"
#include "RtlDateTime.h"
#include "RtlFormat.h"
#include "XmlDoc.h"
#include "uConnect.h"
#include "uDoDebug.h"

namespace {

class AppSettings : public ::testing::Test {
protected:
    testsupport::DbServer pg = testsupport::postgresServer();
    TFormatSettings fs;
    std::unique_ptr<ScopedFormatSettings> scoped;
    QStringList traced;

    void SetUp() override
    {
        RIVLET_NEED_SERVER(pg);
        fs.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
        fs.DateSeparator = u'/';
        scoped = std::make_unique<ScopedFormatSettings>(fs);
    }
    // Stores props as the "app" row and connects; the settings load runs at the end of connecting.
    std::unique_ptr<ConnectedManager> connectWith(const QString& props, bool constraintsTable = false)
    {
        {
            ConnectedManager setup;
            setup.m->SetDefaultValues = false;
            setup.connect(pg, "postgresql");
            setup.exec({"drop table if exists mvprops", "drop table if exists mvconstraints",
                        "create table mvprops (name varchar(20), props text, blobno int)"});
            if (constraintsTable) setup.exec({"create table mvconstraints (constraint_name varchar(60), msg varchar(200))"});
            std::unique_ptr<TXDS> x(setup.m->GetXDS());
            x->SetSqlText(QStringLiteral("insert into mvprops values ('App', :p, 1)"));
            x->parambyname(QStringLiteral("p"))->SetAsString(props);
            x->execsql();
        }
        auto c = std::make_unique<ConnectedManager>();
        c->m->gf->DoDebug->Msg = [this](const QString& line) { traced << line; };
        c->m->gf->DoDebug->Mvr_logfname = c->dir.file(QStringLiteral("errors.log"));
        c->m->gf->GlobalSerialNo = 41;
        c->m->gf->SiteNo = 7;
        c->connect(pg, "postgresql");
        return c;
    }
};

TEST_F(AppSettings, DocumentReadIntoTheSettingsObject)
{
    auto c = connectWith(QStringLiteral(
        "  <root><props><readonlyprops readonly_fontcolor=\"clRed\" readonly_bgcolor=\" \"/>"
        "<showchngpwd>f</showchngpwd><mail><server>smtp.local</server></mail>"
        "<envvar><siteno>12</siteno><currency>INR</currency><millions>T</millions><postauto>t</postauto>"
        "<finyrst>04/30/2024</finyrst><finyred>31/03/2025</finyred><oraerrfrom>20000</oraerrfrom>"
        "<oraerrto>20999</oraerrto><cursep>,</cursep></envvar>"
        "<pwdsetting><maxlogintry>3</maxlogintry><pwdminchars></pwdminchars><ispwdalphanum>T</ispwdalphanum>"
        "</pwdsetting></props></root>\n"));
    TGeneralFunctions& gf = *c->m->gf;
    const int maxSite = gf.MaxSiteNo;
    EXPECT_EQ(gf.ReadOnly_FontColor, "clRed");
    EXPECT_EQ(gf.ReadOnly_BgColor, "clWindow");
    EXPECT_TRUE(gf.ShowChangePwd);
    EXPECT_EQ(gf.SiteNo, 12);
    EXPECT_EQ(c->m->Connection->SiteNo, 12);
    EXPECT_EQ(gf.MaxSiteNo, maxSite);
    EXPECT_EQ(gf._MainCurr, "INR");
    EXPECT_TRUE(gf.Millions);
    EXPECT_TRUE(gf.PostAutoGen);
    EXPECT_EQ(gf.finyrst, EncodeDate(2024, 4, 30));
    EXPECT_EQ(gf.finyred, EncodeDate(2025, 3, 31));
    EXPECT_EQ(gf.OraErrFrom, 20000);
    EXPECT_EQ(gf.OraErrTo, 20999);
    EXPECT_TRUE(gf.CurrencySeparator.isEmpty());
    EXPECT_EQ(gf.pwdmaxlogintry, 3);
    EXPECT_EQ(gf.pwdminchars, 0);
    EXPECT_TRUE(gf.pwdalphanum);
    EXPECT_EQ(gf.GlobalSerialNo, 1);
    ASSERT_TRUE(gf.GlobalProps);
    EXPECT_EQ(gf.GlobalProps.NodeName(), "props");
    ASSERT_TRUE(gf.mailprops);
    EXPECT_EQ(gf.mailprops.ChildText(QStringLiteral("server")), "smtp.local");
    // Missing elements exist in the in-memory document only.
    EXPECT_TRUE(gf.AppXML->DocumentElement().FindChild(QStringLiteral("props")).FindChild(QStringLiteral("envvar")).FindChild(
        QStringLiteral("siteno")));
    // No MVCONSTRAINTS table: the probe's failure is logged and the connection goes on.
    EXPECT_FALSE(gf.MvConstraintExist);
    EXPECT_TRUE(QString::fromUtf8(c->dir.read(QStringLiteral("errors.log"))).contains(u"\\uDBManager\\SetDefaults - "));
    EXPECT_TRUE(traced.contains(QStringLiteral("SetDefaults ends ")));
}

TEST_F(AppSettings, EdgeDocuments)
{
    {
        SCOPED_TRACE("empty memo: nothing after the document");
        auto c = connectWith(QString());
        TGeneralFunctions& gf = *c->m->gf;
        EXPECT_EQ(gf.AppXML->DocumentElement().NodeName(), "root");
        EXPECT_EQ(gf.SiteNo, 7);
        EXPECT_GE(gf.GlobalSerialNo, 41);   // not reset to 1
        EXPECT_FALSE(traced.contains(QStringLiteral("SetDefaults ends ")));
    }
    {
        SCOPED_TRACE("capital F, and the table present");
        traced.clear();
        auto c = connectWith(QStringLiteral("<root><props><showchngpwd>F</showchngpwd></props></root>"), true);
        EXPECT_FALSE(c->m->gf->ShowChangePwd);
        EXPECT_EQ(c->m->gf->SiteNo, 1);
        EXPECT_TRUE(c->m->gf->MvConstraintExist);
    }
    {
        SCOPED_TRACE("a date that is not dd/mm/yyyy aborts the rest, the connection stands");
        traced.clear();
        auto c = connectWith(QStringLiteral(
            "<root><props><envvar><finyrst>2024-04-01</finyrst><oraerrfrom>5</oraerrfrom></envvar></props></root>"));
        EXPECT_EQ(c->m->gf->OraErrFrom, 0);
        EXPECT_GE(c->m->gf->GlobalSerialNo, 41);
        EXPECT_TRUE(std::any_of(traced.begin(), traced.end(),
                                [](const QString& l) { return l.startsWith(u"Error in SetDefaults "); }));
        EXPECT_TRUE(c->m->Connection->dbx->Connected());
    }
    {
        SCOPED_TRACE("mvrman reads nothing");
        traced.clear();
        ConnectedManager c;
        c.m->gf->dbmflag = QStringLiteral("mvrman");
        c.m->gf->DoDebug->Msg = [this](const QString& line) { traced << line; };
        c.connect(pg, "postgresql", true);   // this mode takes the stored password as it stands
        EXPECT_FALSE(c.m->gf->AppXML && !c.m->gf->AppXML->IsEmpty());
        const qsizetype at = traced.indexOf(QStringLiteral("SetDefaults starts"));
        ASSERT_GE(at, 0);
        EXPECT_FALSE(traced.mid(at).join(u'\n').contains(u"Laoded xmldata"));
    }
}

TEST_F(AppSettings, ReadAgainAtEveryConnectionWithTheirDefaults)
{
    auto c = connectWith(QStringLiteral(
        "<root><props><readonlyprops readonly_fontcolor=\"clRed\" readonly_bgcolor=\"clYellow\"/>"
        "<showchngpwd>F</showchngpwd><envvar><siteno>5</siteno><currency>INR</currency><millions>t</millions>"
        "<postauto>t</postauto><finyrst>01/04/2024</finyrst><finyred>31/03/2025</finyred><oraerrfrom>20000</oraerrfrom>"
        "<oraerrto>20999</oraerrto></envvar><pwdsetting><maxlogintry>3</maxlogintry><pwdaes>T</pwdaes></pwdsetting>"
        "</props></root>"));
    TGeneralFunctions& gf = *c->m->gf;
    ASSERT_EQ(gf.SiteNo, 5);
    ASSERT_EQ(gf.finyrst, EncodeDate(2024, 4, 1));
    {
        std::unique_ptr<TXDS> x(c->m->GetXDS());
        x->SetSqlText(QStringLiteral("update mvprops set props = :p"));
        x->parambyname(QStringLiteral("p"))->SetAsString(QStringLiteral("<root><props/></root>"));
        x->execsql();
    }
    traced.clear();
    c->m->ConnectToDatabase(QStringLiteral("c"));
    // The next connection reads the row again: what it no longer holds falls back to the
    // defaults, while the password policy keeps the values of the earlier connection.
    EXPECT_EQ(gf.ReadOnly_FontColor, "clBlack");
    EXPECT_EQ(gf.ReadOnly_BgColor, "clWindow");
    EXPECT_TRUE(gf.ShowChangePwd);
    EXPECT_EQ(gf.SiteNo, 1);
    EXPECT_EQ(gf._MainCurr, "");
    EXPECT_FALSE(gf.Millions);
    EXPECT_FALSE(gf.PostAutoGen);
    EXPECT_EQ(gf.finyrst, c->m->ServerDateTime);
    EXPECT_EQ(gf.finyred, c->m->ServerDateTime);
    EXPECT_EQ(gf.OraErrFrom, 0);
    EXPECT_EQ(gf.OraErrTo, 0);
    EXPECT_EQ(gf.pwdmaxlogintry, 3);
    EXPECT_TRUE(gf.pwd_AES);
    EXPECT_TRUE(traced.contains(QStringLiteral("SetDefaults ends ")));
}

}  // namespace
