// The structure read on the PostgreSQL and MariaDB test servers: a compressed definition in
// tstructs and text definitions in the other tables read back as documents, the local cache
// under Structures/<AppName>/, the per-user forms and the not-available error.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "ProviderTestSupport.h"
#include "ThinClientPeer.h"
#include "UiServices.h"
#include "uCompress.h"
#include "uMvProvider.h"
#include "uXDS.h"

using providertest::Server;

namespace {

const QStringList kTables = {QStringLiteral("tstructs"), QStringLiteral("iviews"), QStringLiteral("lviews"),
                             QStringLiteral("mvpages"), QStringLiteral("mvprops"), QStringLiteral("tmp_tstructs")};

class StructureRead : public providertest::ServerTest {
protected:
    QString cache;

    void SetUp() override {
        ServerTest::SetUp();
        if (!mv) return;
        dbm->gf->AppName = QStringLiteral("demo");
        cache = dir.path() + QStringLiteral("Structures/demo/");
        QDir().mkpath(cache);
        const bool pg = GetParam() == Server::Postgres;
        const QString blob = pg ? QStringLiteral("bytea") : QStringLiteral("longblob");
        const QString text = pg ? QStringLiteral("text") : QStringLiteral("longtext");
        const QString head = QStringLiteral("(name varchar(50), caption varchar(100), ");
        for (const QString& t : kTables) exec(QStringLiteral("drop table if exists ") + t);
        exec(QStringLiteral("create table tstructs ") + head + QStringLiteral("props ") + blob + QStringLiteral(", blobno integer)"));
        exec(QStringLiteral("create table iviews ") + head + QStringLiteral("props ") + text + QStringLiteral(", blobno integer)"));
        exec(QStringLiteral("create table lviews ") + head + QStringLiteral("props ") + text +
             QStringLiteral(", blobno integer, username varchar(30), transid varchar(10))"));
        exec(QStringLiteral("create table tmp_tstructs ") + head + QStringLiteral("props ") + text + QStringLiteral(", blobno integer)"));
        exec(QStringLiteral("create table mvprops (name varchar(50), props ") + text + QStringLiteral(", blobno integer)"));
        exec(QStringLiteral("create table mvpages ") + head +
             QStringLiteral("img varchar(20), visible varchar(1), type varchar(2), ordno integer, levelno integer, "
                            "parent varchar(50), pagetype varchar(10), props ") + text + QStringLiteral(", blobno integer)"));
    }
    void TearDown() override { dropTables(kTables); }
    // A tstructs row whose props holds the compressed definition.
    void storeCompressed(const QString& name, const QString& caption, const QString& xml) {
        dir.write(QStringLiteral("def.xml"), xml.toUtf8());
        TCompress().CompressFile(dir.file(QStringLiteral("def.xml")), dir.file(QStringLiteral("def.cmp")));
        std::unique_ptr<TXDS> w(dbm->GetXDS());
        w->SetSqlText(QStringLiteral("insert into tstructs (name, caption, props, blobno) values (:n, :c, :p, 1)"));
        w->Dbx->ParamByName(QStringLiteral("n")).SetString(name);
        w->Dbx->ParamByName(QStringLiteral("c")).SetString(caption);
        w->Dbx->ParamByName(QStringLiteral("p")).SetBlob(dir.read(QStringLiteral("def.cmp")));
        w->execsql();
    }
    QByteArray cacheBytes(const QString& file) const { return dir.read(QStringLiteral("Structures/demo/") + file); }
    // The document inside a compressed cache file.
    QString cachedDocument(const QString& file) const {
        TCompress().DecompressFile(cache + file, dir.file(QStringLiteral("out.xml")));
        XmlDocument d;
        d.LoadFromFile(dir.file(QStringLiteral("out.xml")));
        return d.DocumentElement().Xml();
    }
    QStringList cacheFiles() const { return QDir(cache).entryList(QDir::Files, QDir::Name); }
};

TEST_P(StructureRead, CompressedFormDefinitionReadBackAndCachedAsStored) {
    storeCompressed(QStringLiteral("sales"), QStringLiteral("Sales form"),
                    QStringLiteral("<root><frame no=\"1\"><field name=\"qty\">Qty &amp; more</field></frame></root>"));
    TXmlDoc doc = mv->GetStructure(QStringLiteral("tstructs"), QStringLiteral("Sales"), QStringLiteral("Sales"), {});
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->DocumentElement().Xml(),
              "<root updusername=\"\" name=\"sales\" caption=\"Sales form\"><frame no=\"1\"><field name=\"qty\">Qty &amp; "
              "more</field></frame></root>");
    EXPECT_EQ(mv->GetStructName, "sales");
    EXPECT_EQ(mv->GetStructCaption, "Sales form");
    // The cache holds the stored large object byte for byte, and no work file is left.
    EXPECT_EQ(cacheFiles(), QStringList{QStringLiteral("sales.tstructs")});
    EXPECT_EQ(cacheBytes(QStringLiteral("sales.tstructs")), dir.read(QStringLiteral("def.cmp")));

    // Without RunMode every read goes to the database: a deleted row is missed at once.
    exec(QStringLiteral("delete from tstructs"));
    EXPECT_EQ(testsupport::errorMessageOf<Exception>(
                  [&] { mv->GetStructure(QStringLiteral("tstructs"), QStringLiteral("Sales"), {}, {}); }),
              "tstructs [Sales] is not available...");
    // With RunMode the cache file is served without touching the database.
    dbm->gf->RunMode = true;
    doc = mv->GetStructure(QStringLiteral("tstructs"), QStringLiteral("SALES"), {}, {});
    ASSERT_TRUE(doc);
    // The cache file is the stored definition itself, without the row's name and caption.
    EXPECT_EQ(doc->DocumentElement().Xml(),
              "<root updusername=\"\"><frame no=\"1\"><field name=\"qty\">Qty &amp; more</field></frame></root>");
    EXPECT_EQ(mv->GetStructName, "SALES");
    EXPECT_EQ(cacheFiles(), QStringList{QStringLiteral("sales.tstructs")});
}

TEST_P(StructureRead, TextDefinitionsAndTheirCacheFiles) {
    exec(QStringLiteral("insert into iviews (name, caption, props, blobno) values (:n, :c, :p, 1)"),
         QStringLiteral("v1,Vue \u00e9t\u00e9,<root><col name=\"a\">Gr\u00fc\u00dfe \u20ac</col></root>"), QStringLiteral("ccc"));
    exec(QStringLiteral("insert into iviews (name, caption, props, blobno) values ('bare', 'Bare', '<root/>', 1)"));
    TXmlDoc doc = mv->GetStructure(QStringLiteral("iviews"), QStringLiteral("V1"), {}, {});
    ASSERT_TRUE(doc);
    const QString expected = QStringLiteral("<root updusername=\"\" name=\"v1\" caption=\"Vue \u00e9t\u00e9\"><col name=\"a\">Gr\u00fc\u00dfe \u20ac</col></root>");
    EXPECT_EQ(doc->DocumentElement().Xml(), expected);
    EXPECT_EQ(cachedDocument(QStringLiteral("v1.iviews")), expected);
    // A document without children is not cached.
    EXPECT_EQ(mv->GetStructure(QStringLiteral("iviews"), QStringLiteral("bare"), {}, {})->DocumentElement().Xml(),
              "<root updusername=\"\" name=\"bare\" caption=\"Bare\"/>");
    // A missing row of another table answers an empty root; "template" is cached even then.
    EXPECT_EQ(mv->GetStructure(QStringLiteral("mvprops"), QStringLiteral("nothing"), {}, {})->Xml(), "<root/>");
    EXPECT_EQ(mv->GetStructure(QStringLiteral("mvprops"), QStringLiteral("template"), {}, {})->Xml(),
              "<root updusername=\"\"/>");
    EXPECT_EQ(cacheFiles(), (QStringList{QStringLiteral("template.mvprops"), QStringLiteral("v1.iviews")}));
    EXPECT_EQ(cachedDocument(QStringLiteral("template.mvprops")), "<root updusername=\"\"/>");
    EXPECT_EQ(testsupport::errorMessageOf<Exception>(
                  [&] { mv->GetStructure(QStringLiteral("iviews"), QStringLiteral("gone"), {}, {}); }),
              "iviews [gone] is not available...");
    // Definitions kept on a structure server without an address: an empty root, nothing cached.
    dbm->gf->structGetFrom = QStringLiteral("folder");
    EXPECT_EQ(mv->GetStructure(QStringLiteral("iviews"), QStringLiteral("v1"), {}, {})->Xml(), "<root/>");
    EXPECT_EQ(cacheFiles(), (QStringList{QStringLiteral("template.mvprops"), QStringLiteral("v1.iviews")}));
}

TEST_P(StructureRead, DefinitionsKeptInAFolderComeFromTheStructureServer) {
    ThinClientPeer peer;
    QStringList answers;
    peer.answerQvs([&](const ThinClientPeer::QvsCall&) -> std::optional<QString> {
        return answers.isEmpty() ? QString() : answers.takeFirst();
    });
    dbm->gf->structGetFrom = QStringLiteral("folder");
    dbm->gf->structURL = peer.qvsHost();
    answers = {QStringLiteral("<root name=\"v2\" caption=\" Remote view \"><col/></root>"),
               QStringLiteral("a note~<root/>"),
               QStringLiteral("<root name=\"pg\" caption=\"P\" img=\"i\" visible=\"T\" type=\"h\" ordno=\"2\" "
                              "levelno=\"1\" parent=\"top\" pgtype=\"web\"><x/></root>"),
               QStringLiteral("<root name=\"lv\" caption=\"L\"><c/></root>"),
               QStringLiteral("<error>no such form</error>")};
    TXmlDoc doc = mv->GetStructure(QStringLiteral("iviews"), QStringLiteral("v2"), QStringLiteral("View"), {});
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->DocumentElement().Xml(), "<root name=\"v2\" caption=\" Remote view \" updusername=\"\"><col/></root>");
    EXPECT_EQ(mv->GetStructName, "v2");
    EXPECT_EQ(mv->GetStructCaption, "Remote view");
    EXPECT_EQ(cachedDocument(QStringLiteral("v2.iviews")), doc->DocumentElement().Xml());
    // An empty answer for a form or view is the not-available error; the note before "~" is no part of it.
    EXPECT_EQ(testsupport::errorMessageOf<Exception>(
                  [&] { mv->GetStructure(QStringLiteral("iviews"), QStringLiteral("gone"), {}, {}); }),
              "iviews [gone] is not available...");
    mv->GetStructure(QStringLiteral("mvpages"), QStringLiteral("pg"), {}, {});
    EXPECT_EQ((QStringList{mv->GetPageName, mv->GetPageCaption, mv->GetPageImg, mv->GetPageVisible, mv->PageType,
                           mv->PageOrdNo, mv->PageLevelNo, mv->PageParent, mv->PageFormType}),
              (QStringList{"pg", "P", "i", "T", "h", "2", "1", "top", "web"}));
    mv->GetStructure(QStringLiteral("lviews"), QStringLiteral("lv"), {}, {}, QStringLiteral("u1"));
    EXPECT_EQ(testsupport::errorMessageOf<Exception>(
                  [&] { mv->GetStructure(QStringLiteral("iviews"), QStringLiteral("v3"), {}, {}); }),
              "no such form");

    QStringList ops;
    for (const auto& c : peer.qvsCalls()) ops << c.operation;
    EXPECT_EQ(ops, QStringList(5, QStringLiteral("GetStructure")));
    const QStringList sent = peer.qvsRequests();
    ASSERT_EQ(sent.size(), 5);
    EXPECT_TRUE(sent[0].contains("<sname>iviews</sname><name>v2</name><caption>View</caption><uname/></root>") ||
                sent[0].contains("<sname>iviews</sname><name>v2</name><caption>View</caption><uname></uname></root>"))
        << sent[0].toStdString();
    EXPECT_TRUE(sent[3].contains("<name>lv</name><caption/><uname>u1</uname>") ||
                sent[3].contains("<name>lv</name><caption></caption><uname>u1</uname>"))
        << sent[3].toStdString();
}

TEST_P(StructureRead, DraftDefinitionsPassThroughAWorkFileThatIsRemoved) {
    exec(QStringLiteral("insert into tmp_tstructs (name, caption, props, blobno) values ('d1', 'Draft', '<root><f/></root>', 1)"));
    TXmlDoc doc = mv->GetStructure(QStringLiteral("tmp_tstructs"), QStringLiteral("D1"), {}, {});
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->DocumentElement().Xml(), "<root updusername=\"\" name=\"d1\" caption=\"Draft\"><f/></root>");
    EXPECT_EQ(cacheFiles(), QStringList{QStringLiteral("d1.tmp_tstructs")});
}

TEST_P(StructureRead, PagesFillThePageFields) {
    exec(QStringLiteral("insert into mvpages (name, caption, img, visible, type, ordno, levelno, parent, pagetype, props, blobno) "
                        "values ('pg1', 'Page one', 'i.png', 'T', 'h', 3, 1, 'top', 'web', '<root><x/></root>', 1)"));
    TXmlDoc doc = mv->GetStructure(QStringLiteral("mvpages"), QStringLiteral("pg1"), {}, {});
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->DocumentElement().Xml(),
              "<root name=\"pg1\" caption=\"Page one\" img=\"i.png\" visible=\"T\" type=\"h\" ordno=\"3\" levelno=\"1\" "
              "parent=\"top\" pgtype=\"web\" updusername=\"\"><x/></root>");
    EXPECT_EQ(cachedDocument(QStringLiteral("pg1.mvpages")), doc->DocumentElement().Xml());
    EXPECT_EQ((QStringList{mv->GetPageName, mv->GetPageCaption, mv->GetPageImg, mv->GetPageVisible, mv->PageType,
                           mv->PageOrdNo, mv->PageLevelNo, mv->PageParent, mv->PageFormType}),
              (QStringList{"pg1", "Page one", "i.png", "T", "h", "3", "1", "top", "web"}));
    EXPECT_EQ(mv->GetStructure(QStringLiteral("mvpages"), QStringLiteral("none"), {}, {})->Xml(), "<root/>");
    EXPECT_TRUE(mv->GetPageName.isEmpty());
    EXPECT_TRUE(mv->GetPageCaption.isEmpty());
    EXPECT_EQ(mv->PageType, "h");   // only the first four page fields are emptied
}

TEST_P(StructureRead, PerUserFormsFallBackToAllAndServeTheCacheFirst) {
    exec(QStringLiteral("insert into lviews (name, caption, props, blobno, username, transid) values "
                        "('lv', 'List', '<root><c n=\"all\"/></root>', 1, 'all', 'x'),"
                        "('lv', 'List', '<root><c n=\"u1\"/></root>', 1, 'u1', 'sale')"));
    const auto childOf = [](const TXmlDoc& d) { return d->DocumentElement().Child(0).Attribute(QStringLiteral("n")); };
    EXPECT_EQ(childOf(mv->GetStructure(QStringLiteral("lviews"), QStringLiteral("lv"), {}, {}, QStringLiteral("u1"))), "u1");
    EXPECT_EQ(childOf(mv->GetStructure(QStringLiteral("lviews"), QStringLiteral("lv"), {}, {}, QStringLiteral("u2"))), "all");
    EXPECT_EQ(childOf(mv->GetStructure(QStringLiteral("lviews"), QStringLiteral("lv"), {}, {}, QStringLiteral("u1"),
                                       QStringLiteral("sale"))), "u1");
    EXPECT_EQ(childOf(mv->GetStructure(QStringLiteral("lviews"), QStringLiteral("lv"), {}, {}, QStringLiteral("u1"),
                                       QStringLiteral("buy"))), "all");
    EXPECT_EQ(cacheFiles(), (QStringList{"lv.lviews.buy.u1", "lv.lviews.sale.u1", "lv.lviews.u1", "lv.lviews.u2"}));
    // Cache first: the rows are gone, the cached documents are still served.
    exec(QStringLiteral("delete from lviews"));
    EXPECT_EQ(childOf(mv->GetStructure(QStringLiteral("lviews"), QStringLiteral("LV"), {}, {}, QStringLiteral("U1"))), "u1");
    EXPECT_EQ(mv->GetStructName, "LV");
    EXPECT_EQ(testsupport::errorMessageOf<Exception>(
                  [&] { mv->GetStructure(QStringLiteral("lviews"), QStringLiteral("lv"), {}, {}, QStringLiteral("u3")); }),
              "lviews [lv] is not available...");
}

TEST_P(StructureRead, NamesAreQuotedLiterals) {
    // A quote or a backslash inside a name neither breaks the statement nor widens it.
    exec(QStringLiteral("insert into iviews (name, caption, props, blobno) values (:n, 'Odd', '<root><a/></root>', 1)"),
         QStringLiteral("o'k\\"), QStringLiteral("c"));
    TXmlDoc doc = mv->GetStructure(QStringLiteral("iviews"), QStringLiteral("O'K\\"), {}, {});
    ASSERT_TRUE(doc);
    EXPECT_EQ(mv->GetStructName, "o'k\\");
    EXPECT_EQ(testsupport::errorMessageOf<Exception>(
                  [&] { mv->GetStructure(QStringLiteral("iviews"), QStringLiteral("x' or '1'='1"), {}, {}); }),
              "iviews [x' or '1'='1] is not available...");
}

TEST_P(StructureRead, EmptyNameShowsTheMessageAndReturnsNoDocument) {
    auto* ui = new NonInteractiveUi;
    SetUi(std::unique_ptr<UiServices>(ui));
    ui->SetSink([](const QString&) {});
    EXPECT_FALSE(mv->GetStructure(QStringLiteral("tstructs"), QString(), QStringLiteral("Sales"), {}));
    ASSERT_FALSE(ui->Shown().isEmpty());
    EXPECT_TRUE(ui->Shown().last().endsWith(u"Name not found... -Sales - tstructs"));
}

TEST_P(StructureRead, DamagedCacheFileFallsBackToTheDatabase) {
    exec(QStringLiteral("insert into iviews (name, caption, props, blobno) values ('v2', 'Two', '<root><b/></root>', 1)"));
    dbm->gf->RunMode = true;
    dir.write(QStringLiteral("Structures/demo/v2.iviews"), QByteArray("\x10\x00\x00\x00garbage", 11));
    TXmlDoc doc = mv->GetStructure(QStringLiteral("iviews"), QStringLiteral("v2"), {}, {});
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->DocumentElement().FindChild(QStringLiteral("b")));
    EXPECT_EQ(cacheFiles(), QStringList{QStringLiteral("v2.iviews")});
    EXPECT_TRUE(cachedDocument(QStringLiteral("v2.iviews")).contains(u"<b/>"));
}

PROVIDER_ON_SERVERS(StructureRead);

}  // namespace
