// The structure catalogues and the menu page order on the PostgreSQL and MariaDB test servers:
// lists filtered by the user's roles, new view names, definitions changed since the last login,
// the page order with roles, parents and categories, and the component list of a form.
#include <gtest/gtest.h>

#include <QDir>
#include <QScopeGuard>

#include "ProviderTestSupport.h"
#include "ThinClientPeer.h"
#include "uMvProvider.h"

using namespace Qt::StringLiterals;
using providertest::Server;

namespace {

const QStringList kTables = {u"tstructs"_s, u"iviews"_s, u"mvpages"_s, u"mvuseraccess"_s, u"prints"_s, u"images"_s,
                             u"mvprops"_s, u"lviews"_s, u"pdfprops"_s, u"printprops"_s};

class Catalogue : public providertest::ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (!mv) return;
        const bool pg = GetParam() == Server::Postgres;
        dbm->gf->AppName = u"demo"_s;
        dbm->gf->username = u"user1"_s;
        QDir().mkpath(dir.path() + u"Structures/demo"_s);
        QDir().mkpath(dir.path() + u"temp"_s);
        dropTables(kTables);
        const QString stamps = u"createdon varchar(30), createdby varchar(30), updatedon varchar(30), "
                               "updatedby varchar(30), importedon varchar(30), importedby varchar(30)"_s;
        const QString text = pg ? u"text"_s : u"longtext"_s;
        for (const QString& t : {u"iviews"_s, u"mvprops"_s, u"lviews"_s, u"pdfprops"_s, u"printprops"_s, u"images"_s})
            exec(u"create table "_s + t + u" (name varchar(50), caption varchar(100), blobno integer, props "_s + text +
                 u", "_s + stamps + u')');
        exec(u"create table tstructs (name varchar(50), caption varchar(100), blobno integer, workflow varchar(1), "
             "props "_s + (pg ? u"bytea"_s : u"longblob"_s) + u", "_s + stamps + u')');
        exec(u"create table mvpages (name varchar(50), caption varchar(100), blobno integer, type varchar(2), "
             "visible varchar(1), img varchar(20), parent varchar(50), ordno integer, levelno integer, "
             "category varchar(20), pagetype varchar(10), props "_s + text + u", "_s + stamps + u')');
        exec(u"create table mvuseraccess (rname varchar(30), sname varchar(50), stype varchar(1))"_s);
        exec(u"create table prints (name varchar(50), caption varchar(100), printdoctype varchar(10), "
             "sname varchar(50), blobno integer)"_s);
    }
    void TearDown() override { dropTables(kTables); }
    void roles(const QString& userroles, const QString& inuserroles) {
        dbm->gf->userroles = userroles;
        dbm->gf->inuserroles = inuserroles;
    }
    QString rootXml(const TXmlDoc& d) const { return d->DocumentElement().Xml(); }
    // Save times compared as a project database does: on PostgreSQL its datediff (minutes from the
    // second time to the first) and day-first dates. True on PostgreSQL.
    bool projectDates() {
        if (GetParam() != Server::Postgres) return false;
        exec(u"create or replace function datediff(unit text, a timestamp, b timestamp) returns integer as "
             "$$ select cast(extract(epoch from (a - b)) / 60 as integer) $$ language sql"_s);
        exec(u"set datestyle to 'ISO, DMY'"_s);
        return true;
    }
};

TEST_P(Catalogue, ListsFollowTheUsersRoles) {
    exec(u"insert into tstructs (name, caption, blobno, workflow) values ('sales', 'Sales', 1, 'T'), "
         "('sales', 'Sales', 2, 'T'), ('buy', 'buying', 1, 'f'), ('stock', 'Stock', 1, null)"_s);
    exec(u"insert into mvuseraccess (rname, sname, stype) values ('clerk', 'sales', 't'), ('clerk', 'buy', 'i')"_s);
    struct Case {
        const char* userroles;
        const char* inuserroles;
        const char* structures;
        const char* workflow;
    };
    const Case cases[] = {
        {"clerk,default", "'clerk','default'", "<root><buy>buying</buy><sales>Sales</sales><stock>Stock</stock></root>",
         "<root><sales>Sales</sales></root>"},
        {"clerk", "'clerk'", "<root><sales>Sales</sales></root>", "<root><sales>Sales</sales></root>"},
        // A role that only contains the word is not the role "default".
        {"nodefaults", "'nodefaults'", "<root/>", "<root/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userroles);
        roles(QString::fromLatin1(c.userroles), QString::fromLatin1(c.inuserroles));
        EXPECT_EQ(rootXml(mv->GetAllStructures(u"tstructs"_s)), QString::fromLatin1(c.structures));
        EXPECT_EQ(rootXml(mv->GetAllWorkFlowTStructs()), QString::fromLatin1(c.workflow));
    }
    EXPECT_EQ(rootXml(mv->B4SaveCheckExisting(u"tstructs"_s, u"SALES"_s)), u"<root><sales>Sales</sales></root>"_s);

    exec(u"insert into prints (name, caption, printdoctype, sname, blobno) values ('inv', 'Invoice', 'pdf', 'tsales', 1), "
         "('inv', 'Invoice', 'rtf', 'tsales', 1), ('dn', 'Delivery', 'pdf', 'tbuy', 1)"_s);
    const QString forms = rootXml(mv->GetPrintForms(u"TSales"_s));
    EXPECT_EQ(forms, u"<root><inv>Invoice</inv><inv>Invoice</inv></root>"_s);
    exec(u"insert into images (name, blobno) values ('logo', 1), ('bg', 1), ('bg', 2)"_s);
    EXPECT_EQ(rootXml(mv->GetAllImages()), u"<root><bg/><logo/></root>"_s);
}

TEST_P(Catalogue, ListsAlsoAskASeparateStructureServerAndTakeOnlyWhatTheyLack) {
    const bool pg = projectDates();
    dbm->gf->lastlogintime = pg ? u"17/05/2023 10:30:00"_s : u"2023-05-17 10:30:00"_s;
    const QString changed = pg ? u"18/05/2024 09:00:00"_s : u"2024-05-18 09:00:00"_s;
    exec(u"insert into tstructs (name, caption, blobno, workflow, updatedon, importedon) "
         "values ('sales', 'Sales', 1, 't', '%1', '%1')"_s.arg(changed));
    exec(u"insert into prints (name, caption, printdoctype, sname, blobno) values ('inv', 'Invoice', 'pdf', 'tsales', 1)"_s);
    exec(u"alter table pdfprops add transid varchar(50)"_s);
    exec(u"insert into pdfprops (name, caption, blobno, transid) values ('inv', 'Local', 1, 'sales'), "
         "('cash', 'Cash', 1, 'sales')"_s);
    roles(u"default"_s, u"'default'"_s);
    ThinClientPeer peer;
    QStringList answers;
    peer.answerQvs([&](const ThinClientPeer::QvsCall&) -> std::optional<QString> {
        return answers.isEmpty() ? QString() : answers.takeFirst();
    });
    QStringList traced;
    dbm->gf->DoDebug->Msg = [&](const QString& line) { traced.append(line); };
    const auto untrace = qScopeGuard([this] { dbm->gf->DoDebug->Msg = nullptr; });

    // Without a structure address (or with the data address) nothing is asked.
    EXPECT_EQ(rootXml(mv->GetAllStructures(u"tstructs"_s)), u"<root><sales>Sales</sales></root>"_s);
    dbm->gf->structURL = dbm->gf->dataURL = u"10.0.0.1"_s;
    mv->GetPrintForms(u"TSales"_s);
    EXPECT_TRUE(peer.qvsCalls().isEmpty());

    dbm->gf->dataURL.clear();
    dbm->gf->structURL = peer.qvsHost();
    answers = {u"<root><sales>Remote</sales><buy>Buying</buy></root>"_s,
               u"<root><inv>Remote</inv><dn>Delivery</dn></root>"_s,
               u"<root><sales>Remote</sales></root>"_s,
               u"<root><flow>Flow</flow></root>"_s,
               u"<root><tstructs><sales>r1</sales><sales>r2</sales><buy>r3</buy></tstructs></root>"_s,
               u"<root><web>Web form</web><inv>Remote</inv></root>"_s};
    EXPECT_EQ(rootXml(mv->GetAllStructures(u"tstructs"_s)), u"<root><sales>Sales</sales><buy>Buying</buy></root>"_s);
    EXPECT_EQ(rootXml(mv->GetPrintForms(u"TSales"_s)), u"<root><inv>Invoice</inv><dn>Delivery</dn></root>"_s);
    EXPECT_EQ(rootXml(mv->B4SaveCheckExisting(u"tstructs"_s, u"SALES"_s)), u"<root><sales>Sales</sales></root>"_s);
    EXPECT_EQ(rootXml(mv->GetAllWorkFlowTStructs()), u"<root><sales>Sales</sales><flow>Flow</flow></root>"_s);
    // Sections: only names the local section held, the server's first entry of each, at the end.
    EXPECT_EQ(rootXml(mv->GetAllStructDTime()),
              u"<root><mvprops/><mvpages/><tstructs><sales>%1</sales><sales>r1</sales></tstructs><iviews/><lviews/>"
              "<pdfprops/><printprops/><images/></root>"_s.arg(changed));
    // The forms of a structure server come first; local rows add what it lacks.
    EXPECT_EQ(rootXml(mv->GetPDFs(u"Sales"_s)), u"<root><web>Web form</web><inv>Remote</inv><cash>Cash</cash></root>"_s);

    QStringList ops;
    for (const auto& c : peer.qvsCalls()) ops << c.operation;
    EXPECT_EQ(ops, (QStringList{u"GetAllStructures"_s, u"GetAllPrintforms"_s, u"GetAllStructures"_s,
                                u"GetAllWorkFlowTStructs"_s, u"GetAllStructDTime"_s, u"GetPDFs"_s}));
    const QStringList sent = peer.qvsRequests();
    ASSERT_EQ(sent.size(), 6);
    // No service session exists: application and trace flag only; names as passed (forms lower-cased).
    EXPECT_EQ(sent[0], u"<root mvrapp=\"demo\" trace=\"false\"><sname>tstructs</sname></root>"_s);
    EXPECT_EQ(sent[1], u"<root mvrapp=\"demo\" trace=\"false\"><sname>tsales</sname></root>"_s);
    EXPECT_EQ(sent[2], u"<root mvrapp=\"demo\" trace=\"false\"><sname>SALES</sname></root>"_s);
    EXPECT_EQ(sent[3], u"<root mvrapp=\"demo\" trace=\"false\"><sname>tstructs</sname></root>"_s);
    EXPECT_EQ(sent[4], u"<root mvrapp=\"demo\" trace=\"false\"/>"_s);
    EXPECT_TRUE(sent[5].contains(u"<stransid>Sales</stransid>"_s)) << sent[5].toStdString();

    for (const char* line : {">>Calling GetallStructures webservice", ">>Calling GetAllPrintForms webservice",
                             ">>Calling GetallWorkFlowTStructs webservice", ">>Calling GetAllStruct DateTime webservice"})
        EXPECT_TRUE(traced.contains(QString::fromLatin1(line))) << line;

    // An error answer raises with its text.
    answers = {u"<error>structure server down</error>"_s};
    try {
        mv->GetAllStructures(u"tstructs"_s);
        ADD_FAILURE() << "an error answer was taken";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"structure server down"_s);
    }
}

TEST_P(Catalogue, NewViewNamesCountOnNumerically) {
    EXPECT_EQ(mv->GetNewName(), u"iview1"_s);
    exec(u"insert into iviews (name, blobno) values ('iview9', 1), ('iview10', 1), ('iviewx', 1), ('other', 1)"_s);
    EXPECT_EQ(mv->GetNewName(), u"iview11"_s);
}

TEST_P(Catalogue, ChangesSinceTheLastLogin) {
    const bool pg = projectDates();
    const auto stamp = [pg](int day, int year) {
        return pg ? u"%1/05/%2 09:00:00"_s.arg(day).arg(year) : u"%2-05-%1 09:00:00"_s.arg(day).arg(year);
    };
    // MySQL subtracts the date texts as numbers (their years): the rows differ by years there.
    dbm->gf->lastlogintime = pg ? u"17/05/2023 10:30:00"_s : u"2023-05-17 10:30:00"_s;
    const QString insert = u"insert into %1 (name, blobno, updatedon, importedon) values ('%2', 1, '%3', '%4')"_s;
    exec(insert.arg(u"tstructs"_s, u"changed"_s, stamp(18, 2024), stamp(18, 2024)));
    exec(insert.arg(u"tstructs"_s, u"old"_s, stamp(18, 2022), stamp(18, 2022)));
    exec(insert.arg(u"tstructs"_s, u"reimported"_s, stamp(18, 2022), stamp(19, 2024)));
    exec(insert.arg(u"iviews"_s, u"ampm"_s, u"5/18/2024 9:00:00 AM"_s, stamp(18, 2022)));
    exec(insert.arg(u"images"_s, u"logo"_s, stamp(18, 2024), stamp(18, 2024)));
    exec(insert.arg(u"mvprops"_s, u"app"_s, stamp(18, 2024), stamp(18, 2024)));
    EXPECT_EQ(rootXml(mv->GetAllStructDTime()),
              u"<root><mvprops><app>%1</app></mvprops><mvpages/><tstructs><changed>%1</changed><reimported>%2"
              "</reimported></tstructs><iviews/><lviews/><pdfprops/><printprops/><images><logo>%1</logo></images></root>"_s
                  .arg(stamp(18, 2024), stamp(18, 2022)));
}

TEST_P(Catalogue, PageOrderByRolesParentsAndCategories) {
    exec(u"insert into mvpages (name, caption, blobno, type, visible, img, parent, ordno, levelno, category, pagetype) "
         "values ('top', 'Top', 1, 'h', 'T', 't.png', '', 1, 0, '', 'menu'), "
         "('sub', 'Sub', 1, 'h', 'T', '', 'top', 2, 1, null, 'menu'), "
         "('p1', 'One', 1, 'p', 'T', '', 'sub', 3, 2, 'Sales', 'menu'), "
         "('p2', 'Two', 1, 'h', 'F', '', 'sub', 4, 2, 'stock', 'menu'), "
         "('w1', 'Web', 1, 'p', 'T', '', 'top', 5, 1, null, 'web'), "
         "('n1', 'Untyped', 1, 'p', 'T', '', 'top', 6, 1, null, null)"_s);
    const auto names = [](const TXmlDoc& d) {
        QStringList out;
        for (int i = 0; i < d->DocumentElement().ChildCount(); ++i) out << d->DocumentElement().Child(i).NodeName();
        return out;
    };
    roles(u"default"_s, u"'default'"_s);
    TXmlDoc all = mv->GetPageOrderXML();
    EXPECT_EQ(names(all), (QStringList{u"top"_s, u"sub"_s, u"p1"_s, u"p2"_s, u"n1"_s}));
    EXPECT_EQ(all->DocumentElement().Child(0).Xml(),
              u"<top group=\"true\" img=\"t.png\" visible=\"T\" parent=\"\" levelno=\"0\" pagetype=\"menu\" type=\"h\">Top</top>"_s);
    EXPECT_EQ(all->DocumentElement().Child(1).Attribute(u"group"_s), u"pop"_s);
    EXPECT_EQ(all->DocumentElement().Child(3).Attribute(u"group"_s), u"subpop"_s);
    EXPECT_EQ(all->DocumentElement().Child(2).Attribute(u"group"_s), u"false"_s);
    mv->wTName = u"page open"_s;
    EXPECT_EQ(names(mv->GetPageOrderXML()), (QStringList{u"top"_s, u"sub"_s, u"p1"_s, u"p2"_s}));
    EXPECT_EQ(names(mv->GetPageOrderXMLForPageCreatedThroughWeb(true)),
              (QStringList{u"top"_s, u"sub"_s, u"p1"_s, u"p2"_s, u"w1"_s, u"n1"_s}));
    EXPECT_EQ(mv->GetPageOrderXMLForPageDesign()->DocumentElement().Child(0).Xml(),
              u"<top group=\"true\" img=\"t.png\" visible=\"T\" parent=\"\">Top</top>"_s);

    // A clerk granted p1 sees it with its parent, not the parent's parent; categories filter.
    mv->wTName.clear();
    roles(u"clerk"_s, u"'clerk'"_s);
    EXPECT_EQ(testsupport::errorMessageOf<Exception>([&] { mv->GetPageOrderXML(); }),
              u"User Roles not defined for this user"_s);
    exec(u"insert into mvuseraccess (rname, sname, stype) values ('clerk', 'p1', 'p'), ('clerk', 'p2', 'p'), "
         "('clerk', 'w1', 'p')"_s);
    EXPECT_EQ(names(mv->GetPageOrderXML()), (QStringList{u"sub"_s, u"p1"_s, u"p2"_s}));
    EXPECT_EQ(names(mv->GetPageOrderXMLForPageDesign()), (QStringList{u"top"_s, u"sub"_s, u"p1"_s, u"p2"_s, u"w1"_s}));
    dbm->gf->pageaccess = u"sales,hr"_s;
    EXPECT_EQ(names(mv->GetPageOrderXML()), (QStringList{u"sub"_s, u"p1"_s}));

    // The structure read answers "pageorder" with the menu and caches it.
    TXmlDoc read = mv->GetAllPages(u"anything"_s);
    EXPECT_EQ(names(read), (QStringList{u"sub"_s, u"p1"_s}));
    EXPECT_TRUE(QFile::exists(dir.path() + u"Structures/demo/pageorder.mvprops"_s));
}

TEST_P(Catalogue, ComponentsOfAForm) {
    auto form = std::make_unique<XmlDocument>();
    form->LoadFromXml(u"<root><dc1 cat=\"dc\"><a2>Header</a2><a6>F</a6></dc1><qty cat=\"field\"><a2>Quantity</a2>"
                      "<a3>n</a3></qty><btn cat=\"button\"><a2>Go</a2></btn></root>"_s);
    mv->SetStructure(u"tstructs"_s, u"order"_s, u"Order"_s, *form, false);
    EXPECT_EQ(rootXml(mv->GetTStructComp(u"order"_s, u"field"_s)),
              u"<root><qty cat=\"field\" ftype=\"n\">Quantity</qty></root>"_s);
    EXPECT_EQ(rootXml(mv->GetTStructComp(u"order"_s, {})),
              u"<root><dc1 cat=\"dc\" grid=\"F\">Header</dc1><qty cat=\"field\">Quantity</qty><btn cat=\"button\">Go</btn></root>"_s);
    // Frames alone carry their grid flag; a category the form lacks gives an empty list.
    EXPECT_EQ(rootXml(mv->GetTStructComp(u"order"_s, u"dc"_s)), u"<root><dc1 cat=\"dc\" grid=\"F\">Header</dc1></root>"_s);
    EXPECT_EQ(rootXml(mv->GetTStructComp(u"order"_s, u"Field"_s)), u"<root/>"_s);
    // A form that is not stored: the structure read's error reaches the caller.
    EXPECT_EQ(testsupport::errorMessageOf<Exception>([&] { mv->GetTStructComp(u"nosuch"_s, {}); }),
              u"tstructs [nosuch] is not available..."_s);
}

PROVIDER_ON_SERVERS(Catalogue);

}  // namespace
