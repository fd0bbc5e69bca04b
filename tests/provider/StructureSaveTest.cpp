// The structure save, the lock table and the deletion on the PostgreSQL and MariaDB test servers:
// definitions saved and read back through the structure read exactly, also when they take
// several rows; the stamps of new, changed and imported definitions; menu pages; per-user views;
// failures inside and outside the caller's transaction, a connection lost in the middle; locks; deletion by name and by caption.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include "ProviderTestSupport.h"
#include "SessionFault.h"
#include "UiServices.h"
#include "uMvProvider.h"
#include "uXDS.h"

using namespace Qt::StringLiterals;
using providertest::Server;

namespace {

const QStringList kTables = {u"tstructs"_s, u"iviews"_s, u"lviews"_s, u"mvpages"_s, u"structlock"_s, u"mvuseraccess"_s};

class StructureStore : public providertest::ServerTest {
protected:
    QString cache;
    NonInteractiveUi* ui = nullptr;

    void SetUp() override {
        ServerTest::SetUp();
        if (!mv) return;
        ui = new NonInteractiveUi;
        SetUi(std::unique_ptr<UiServices>(ui));
        ui->SetSink([](const QString&) {});
        dbm->gf->AppName = u"demo"_s;
        dbm->gf->username = u"user1"_s;
        dbm->gf->userroles = u"default"_s;
        cache = dir.path() + u"Structures/demo/"_s;
        QDir().mkpath(cache);
        QDir().mkpath(dir.path() + u"temp"_s);
        const bool pg = GetParam() == Server::Postgres;
        const QString blob = pg ? u"bytea"_s : u"longblob"_s;
        const QString text = pg ? u"text"_s : u"longtext"_s;
        const QString common = u"name varchar(50), caption varchar(100), blobno integer, createdon varchar(30), "
                               "createdby varchar(30), updatedon varchar(30), updatedby varchar(30), "
                               "importedon varchar(30), importedby varchar(30), "_s;
        dropTables(kTables);
        exec(u"create table tstructs ("_s + common + u"workflow varchar(1), props "_s + blob + u')');
        exec(u"create table iviews ("_s + common + u"props "_s + text + u')');
        exec(u"create table lviews ("_s + common + u"username varchar(30), transid varchar(10), props "_s + text + u')');
        exec(u"create table mvpages ("_s + common +
             u"img varchar(20), visible varchar(1), type varchar(2), ordno integer, levelno integer, "
             "parent varchar(50), category varchar(20), pagetype varchar(10), props "_s + text + u')');
        exec(u"create table structlock (sname varchar(50) primary key, cno varchar(10), lockedon varchar(30))"_s);
    }
    void TearDown() override { dropTables(kTables); }

    // The first answer row of a select as texts.
    QStringList row(const QString& sql) {
        TXmlDoc d = mv->GetOneRecord(sql, {}, {});
        QStringList out;
        const XmlNode r = d->DocumentElement().Child(0);
        for (int i = 0; i < r.ChildCount(); ++i) out << r.Child(i).TextOrEmpty();
        return out;
    }
    int count(const QString& sql) { return row(sql).value(0).toInt(); }
    QStringList cacheFiles() const { return QDir(cache).entryList(QDir::Files, QDir::Name); }
    static std::unique_ptr<XmlDocument> document(const QString& text) {
        auto d = std::make_unique<XmlDocument>();
        d->LoadFromXml(text);
        return d;
    }
    // The stamp text of the server's dialect.
    QRegularExpression stampPattern() const {
        return QRegularExpression(GetParam() == Server::Postgres ? u"^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d$"_s
                                                                 : u"^\\d{4}-\\d\\d-\\d\\d( \\d\\d:\\d\\d:\\d\\d)?$"_s);
    }
};

// Hex text of random bytes: compresses to about half its length, so the stored blob is long.
QString randomHex(int bytes) {
    QRandomGenerator gen(7);
    QByteArray b(bytes, '\0');
    for (char& c : b) c = char(gen.bounded(256));
    return QString::fromLatin1(b.toHex());
}

TEST_P(StructureStore, DefinitionsReadBackExactlyAlsoOverManyRows) {
    struct Case {
        QString table, name, body;
        bool severalRows;
    };
    QString longText;
    for (int i = 0; i < 3000; ++i) longText += u"<c n=\"%1\">Gr\u00fc\u00dfe \u20ac &amp; 'q'</c>"_s.arg(i);
    const Case cases[] = {
        {u"tstructs"_s, u"Sales"_s, u"<frame no=\"1\"><field name=\"qty\">Qty &amp; more</field></frame>"_s, false},
        {u"tstructs"_s, u"big"_s, u"<blob>"_s + randomHex(70000) + u"</blob>"_s, true},
        {u"iviews"_s, u"v1"_s, u"<col name=\"a\">Vue \u00e9t\u00e9</col>"_s, false},
        {u"iviews"_s, u"longview"_s, longText, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.table + u' ' + c.name).toStdString());
        auto doc = document(u"<root readonly=\"T\" wflow=\"t\">"_s + c.body + u"</root>"_s);
        mv->SetStructure(c.table, c.name, u"Caption of "_s + c.name, *doc, false);
        const int rows = count(u"select count(*) as n from "_s + c.table + u" where name='"_s + c.name + u'\'');
        EXPECT_EQ(rows > 1, c.severalRows) << rows;
        if (c.table == u"tstructs") {
            // The cache file written by the save is the stored blob, byte for byte.
            const QString cached = cache + c.name.toLower() + u".tstructs"_s;
            const QByteArray written = dir.read(u"Structures/demo/"_s + c.name.toLower() + u".tstructs"_s);
            dbm->ReadBlob(u"props"_s, c.table, u"name='"_s + c.name + u'\'', dir.file(u"stored.bin"_s));
            EXPECT_EQ(dir.read(u"stored.bin"_s), written);
            EXPECT_EQ(written.size() > 30000, c.severalRows);
            EXPECT_EQ(row(u"select workflow from tstructs where name='"_s + c.name + u'\''), QStringList{u"t"_s});
            QFile::remove(cached);
        }
        TXmlDoc back = mv->GetStructure(c.table, c.name, {}, {});
        ASSERT_TRUE(back);
        XmlNode root = back->DocumentElement();
        EXPECT_EQ(root.Attribute(u"updusername"_s, u"<none>"_s), u""_s);
        root.RemoveAttribute(u"updusername"_s);
        EXPECT_EQ(root.Xml(), doc->DocumentElement().Xml());
        EXPECT_EQ(doc->DocumentElement().Attribute(u"readonly"_s, u"<none>"_s), u""_s);
        if (c.table == u"iviews") {
            EXPECT_TRUE(cacheFiles().contains(c.name.toLower() + u".iviews"_s));
        }
    }
    // No work or memo file is left behind.
    EXPECT_TRUE(QDir(dir.path() + u"temp"_s).entryList(QDir::Files).isEmpty());
    for (const QString& f : cacheFiles()) EXPECT_FALSE(f.endsWith(u".xml"_s)) << f.toStdString();
}

TEST_P(StructureStore, StampsOfNewChangedAndImportedDefinitions) {
    const QString cols = u"select createdon, createdby, updatedon, updatedby, importedon, importedby from iviews where name="_s;
    // A new definition.
    auto fresh = document(u"<root><a/></root>"_s);
    mv->SetStructure(u"iviews"_s, u"fresh"_s, u"Fresh"_s, *fresh, false);
    const QString stamp = mv->getupdtime;
    EXPECT_TRUE(stampPattern().match(stamp).hasMatch()) << stamp.toStdString();
    EXPECT_EQ(row(cols + u"'fresh'"_s), (QStringList{stamp, u"user1"_s, stamp, u"user1"_s, u""_s, u""_s}));
    EXPECT_EQ(fresh->DocumentElement().Xml(),
              u"<root name=\"fresh\" caption=\"Fresh\" createdon=\"%1\" createdby=\"user1\" importedon=\"\" "
              "importedby=\"\" updatedon=\"%1\" updatedby=\"user1\"><a/></root>"_s.arg(stamp));

    // An import keeps the document's own creation and update marks and stamps the import now.
    auto imported = document(u"<root createdon=\"01/01/2020 10:00:00\" createdby=\"maker\" "
                             "updatedon=\"02/01/2020 11:00:00\" updatedby=\"editor\"><b/></root>"_s);
    mv->SetStructure(u"iviews"_s, u"imp"_s, u"Imported"_s, *imported, true);
    EXPECT_EQ(row(cols + u"'imp'"_s), (QStringList{u"01/01/2020 10:00:00"_s, u"maker"_s, u"02/01/2020 11:00:00"_s,
                                                   u"editor"_s, mv->getupdtime, u"user1"_s}));

    // A change of the imported definition with a document without marks: the creation marks
    // come from the document (none), the import marks from the row.
    const QString importStamp = mv->getupdtime;
    auto changed = document(u"<root><c/></root>"_s);
    mv->SetStructure(u"iviews"_s, u"imp"_s, u"Imported"_s, *changed, false);
    EXPECT_EQ(row(cols + u"'imp'"_s),
              (QStringList{u""_s, u""_s, mv->getupdtime, u"user1"_s, importStamp, u"user1"_s}));
    EXPECT_EQ(count(u"select count(*) as n from iviews where name='imp'"_s), 1);

    // An empty name is the first 15 characters of the caption.
    auto unnamed = document(u"<root><d/></root>"_s);
    mv->SetStructure(u"iviews"_s, {}, u"Purchase order entry form"_s, *unnamed, false);
    EXPECT_EQ(row(u"select name, caption from iviews where name='Purchase order '"_s),
              (QStringList{u"Purchase order "_s, u"Purchase order entry form"_s}));
}

TEST_P(StructureStore, ReservedNameIsRefusedAndFolderModeWritesNoRow) {
    for (const QString& name : {u"RESOURCE"_s, u"resource"_s}) {
        auto doc = document(u"<root readonly=\"T\"/>"_s);
        mv->SetStructure(u"iviews"_s, name, u"R"_s, *doc, false);
        EXPECT_EQ(doc->Xml(), u"<root readonly=\"T\"/>"_s);
        ASSERT_FALSE(ui->Shown().isEmpty());
        EXPECT_TRUE(ui->Shown().last().endsWith(u"Resource is an reserved word..Use another name to save the structure.."_s));
    }
    auto longer = document(u"<root><x/></root>"_s);
    mv->SetStructure(u"iviews"_s, u"resources"_s, u"R"_s, *longer, false);
    EXPECT_EQ(count(u"select count(*) as n from iviews"_s), 1);

    // Folder mode: the side files of the form go, no row and no cache file are written, and the
    // save's stamp is what the menu page order publishes.
    for (const char* f : {"sales.res", "sales.cls", "Sales.PFX", "sales.agf", "sales_1.cds", "SALES_grid.cds", "other.res",
                          "salesx.res", "sales.cds"})
        dir.write(u"Structures/demo/"_s + QString::fromLatin1(f), "x");
    dbm->gf->structSetTo = u"folder"_s;
    auto form = document(u"<root><f/></root>"_s);
    mv->SetStructure(u"tstructs"_s, u"Sales"_s, u"Sales"_s, *form, false);
    EXPECT_EQ(cacheFiles(), (QStringList{u"other.res"_s, u"resources.iviews"_s, u"sales.cds"_s, u"salesx.res"_s}));
    EXPECT_EQ(count(u"select count(*) as n from tstructs"_s), 0);
    EXPECT_EQ(mv->GetPageOrderXML()->DocumentElement().Attribute(u"updatedon"_s), mv->getupdtime);
}

TEST_P(StructureStore, MenuPagesKeepTheirPlaceWhenSavedAgain) {
    auto first = document(u"<root><p/></root>"_s);
    mv->SetStructure(u"mvpages"_s, u"pg1"_s, u"Page one"_s, *first, false);
    EXPECT_EQ(row(u"select type, ordno from mvpages where name='pg1'"_s), (QStringList{u""_s, u""_s}));
    EXPECT_TRUE(cacheFiles().isEmpty());   // a new page is not cached

    exec(u"update mvpages set type='h', ordno=4, levelno=1, parent='top', img='i.png', visible='T' where name='pg1'"_s);
    auto second = document(u"<root><p2/></root>"_s);
    mv->SetStructure(u"mvpages"_s, u"pg1"_s, u"Page one"_s, *second, false);
    const XmlNode root = second->DocumentElement();
    EXPECT_EQ((QStringList{root.Attribute(u"img"_s), root.Attribute(u"visible"_s), root.Attribute(u"type"_s),
                           root.Attribute(u"ordno"_s), root.Attribute(u"levelno"_s), root.Attribute(u"parent"_s)}),
              (QStringList{u"i.png"_s, u"T"_s, u"h"_s, u"4"_s, u"1"_s, u"top"_s}));
    EXPECT_EQ(row(u"select type, ordno, levelno, parent, img, visible from mvpages where name='pg1'"_s),
              (QStringList{u"h"_s, u"4"_s, u"1"_s, u"top"_s, u"i.png"_s, u"T"_s}));
    EXPECT_EQ(cacheFiles(), QStringList{u"pg1.mvpages"_s});
}

TEST_P(StructureStore, PerUserViewsAreSavedPerUserAndForm) {
    auto u1 = document(u"<root><c n=\"u1\"/></root>"_s);
    auto u2 = document(u"<root><c n=\"u2\"/></root>"_s);
    mv->SetStructure(u"lviews"_s, u"custview"_s, u"Customers"_s, u"user1"_s, *u1, false);
    mv->SetStructure(u"lviews"_s, u"custview"_s, u"Customers"_s, u"user2"_s, *u2, false);
    EXPECT_EQ(u1->DocumentElement().Attribute(u"type"_s), u"lview"_s);
    EXPECT_EQ(count(u"select count(*) as n from lviews where name='custview'"_s), 2);
    EXPECT_EQ(cacheFiles(), (QStringList{u"custview.lviews.user1"_s, u"custview.lviews.user2"_s}));

    // The form with a purpose keys the row by the form as well: two forms, two rows of one user.
    for (const QString& form : {u"sales"_s, u"buy"_s}) {
        auto d = document(u"<root><c n=\""_s + form + u"\"/></root>"_s);
        mv->SetStructure(u"lviews"_s, u"formview"_s, u"Form view"_s, u"user1"_s, form, u"any"_s, *d);
    }
    EXPECT_EQ(row(u"select count(*) as n from lviews where name='formview' and username='user1'"_s), QStringList{u"2"_s});
    EXPECT_TRUE(cacheFiles().contains(u"formview.lviews.sales.user1"_s));
    for (const QString& f : cacheFiles()) QFile::remove(cache + f);
    TXmlDoc back = mv->GetStructure(u"lviews"_s, u"formview"_s, {}, {}, u"user1"_s, u"sales"_s);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->DocumentElement().Child(0).Attribute(u"n"_s), u"sales"_s);
}

TEST_P(StructureStore, FailedSaveLeavesTheOldDefinitionInEitherTransaction) {
    auto old = document(u"<root><old/></root>"_s);
    mv->SetStructure(u"tstructs"_s, u"form1"_s, u"Form"_s, *old, false);
    mv->SetStructure(u"iviews"_s, u"view1"_s, u"View"_s, *old, false);
    for (const QString& f : cacheFiles()) QFile::remove(cache + f);
    // Without the props column the row is written but the document cannot be stored.
    exec(u"alter table tstructs drop column props"_s);
    exec(u"alter table iviews drop column props"_s);

    // Its own transaction: rolled back, raised, and the new document is not in the cache.
    auto next = document(u"<root><new/></root>"_s);
    EXPECT_NE(testsupport::errorMessageOf<Exception>(
                  [&] { mv->SetStructure(u"tstructs"_s, u"form1"_s, u"Form"_s, *next, false); }),
              u"<no error>"_s);
    EXPECT_FALSE(dbm->InTransaction());
    EXPECT_EQ(count(u"select count(*) as n from tstructs where name='form1'"_s), 1);
    EXPECT_TRUE(cacheFiles().isEmpty());
    EXPECT_TRUE(errorLog().contains(u"\\uMvprovider\\SetStructure - "_s));

    // The caller's transaction: raised, neither committed nor rolled back here.
    dbm->StartTransaction(u"pg"_s);
    EXPECT_NE(testsupport::errorMessageOf<Exception>(
                  [&] { mv->SetStructure(u"iviews"_s, u"view1"_s, u"View 2"_s, *next, false); }),
              u"<no error>"_s);
    EXPECT_TRUE(dbm->InTransaction());
    // The caller's transaction still holds the save's delete: it was not rolled back here.
    EXPECT_EQ(count(u"select count(*) as n from iviews where caption='View'"_s), 0);
    dbm->RollBack(u"pg"_s);
    EXPECT_EQ(row(u"select caption from iviews where name='view1'"_s), QStringList{u"View"_s});
    EXPECT_TRUE(cacheFiles().isEmpty());
    EXPECT_TRUE(QDir(dir.path() + u"temp"_s).entryList(QDir::Files).isEmpty());
}

TEST_P(StructureStore, ALostConnectionLeavesTheOldDefinitionAndSaysSo) {
    auto old = document(u"<root><old/></root>"_s);
    mv->SetStructure(u"tstructs"_s, u"form1"_s, u"Form"_s, *old, false);
    mv->SetStructure(u"iviews"_s, u"view1"_s, u"View"_s, *old, false);
    const bool pg = GetParam() == Server::Postgres;
    auto next = document(u"<root><new/></root>"_s);
    // The backend ends after the old rows' delete, at the new head row, and again at the
    // document's rows.
    for (int at : {2, 3}) {
        SCOPED_TRACE(at);
        SessionFault fault(*dbm, pg ? testsupport::postgresServer() : testsupport::mariadbServer(), pg,
                           SessionFault::Kind::Kill, at);
        const QString error = testsupport::errorMessageOf<Exception>(
            [&] { mv->SetStructure(u"iviews"_s, u"view1"_s, u"View 2"_s, *next, false); });
        ASSERT_TRUE(fault.Fired());
        EXPECT_TRUE(error.contains(u"the transaction was rolled back"_s)) << error.toStdString();
        EXPECT_FALSE(dbm->InTransaction());
        EXPECT_EQ(rowTexts(u"select caption, blobno from iviews where name='view1'"_s), QStringList{u"View/1"_s});
    }
    // The session is back: the next save is whole.
    mv->SetStructure(u"iviews"_s, u"view1"_s, u"View 2"_s, *next, false);
    EXPECT_EQ(rowTexts(u"select caption, blobno from iviews where name='view1'"_s), QStringList{u"View 2/1"_s});
}

TEST_P(StructureStore, LocksAreTakenOnceAndReleasedByNameOrSession) {
    dbm->gf->SesCount = 7;
    EXPECT_FALSE(mv->StructLocked(u"tsales"_s));
    EXPECT_TRUE(mv->StructLocked(u"tsales"_s));
    EXPECT_TRUE(errorLog().contains(u"\\uMvprovider\\StructLocked - "_s));
    EXPECT_EQ(row(u"select cno from structlock where sname='tsales'"_s), QStringList{u"7"_s});
    mv->UnLockStruct(u"tsales"_s);
    EXPECT_FALSE(mv->StructLocked(u"tsales"_s));

    // Another session's lock goes by name; a session's locks go by its number.
    exec(u"insert into structlock (sname, cno, lockedon) values ('tother', '12', ''), ('tthird', '12', '')"_s);
    mv->UnLockStruct(u"tother"_s);
    mv->UnLockAllStructs(u"7"_s);
    EXPECT_EQ(row(u"select count(*) as n, max(sname) as m from structlock"_s), (QStringList{u"1"_s, u"tthird"_s}));

    exec(u"drop table structlock"_s);
    EXPECT_TRUE(mv->StructLocked(u"tsales"_s));
}

TEST_P(StructureStore, DeletionByNameCaptionAndUserView) {
    for (const char* n : {"a1", "a2"}) {
        auto d = document(u"<root><x/></root>"_s);
        mv->SetStructure(u"iviews"_s, QString::fromLatin1(n), u"Sales, north "_s + QString::fromLatin1(n), *d, false);
    }
    EXPECT_EQ(cacheFiles(), (QStringList{u"a1.iviews"_s, u"a2.iviews"_s}));
    // By caption, whatever letter case the server gives the column; a comma is part of the caption.
    mv->DeleteStrucutre(u"iviews"_s, {}, u"Sales, north a1"_s);
    EXPECT_EQ(row(u"select count(*) as n, max(name) as m from iviews"_s), (QStringList{u"1"_s, u"a2"_s}));
    EXPECT_EQ(cacheFiles(), QStringList{u"a2.iviews"_s});
    // Nothing found, or a name of blanks: nothing goes.
    mv->DeleteStrucutre(u"iviews"_s, {}, u"no such caption"_s);
    mv->DeleteStrucutre(u"iviews"_s, u"   "_s, {});
    EXPECT_EQ(count(u"select count(*) as n from iviews"_s), 1);
    mv->DeleteStrucutre(u"iviews"_s, u"a2"_s, {});
    EXPECT_EQ(count(u"select count(*) as n from iviews"_s), 0);
    EXPECT_TRUE(cacheFiles().isEmpty());

    // A user's view of a form: only that user's rows and cache file.
    for (const QString& user : {u"user1"_s, u"user2"_s}) {
        auto d = document(u"<root><x/></root>"_s);
        mv->SetStructure(u"lviews"_s, u"custview"_s, u"Customers"_s, user, u"sales"_s, u"any"_s, *d);
    }
    mv->DeleteStrucutre(u"lviews"_s, u"custview"_s, {}, u"sales"_s);
    EXPECT_EQ(row(u"select count(*) as n, max(username) as m from lviews"_s), (QStringList{u"1"_s, u"user2"_s}));
    EXPECT_EQ(cacheFiles(), QStringList{u"custview.lviews.sales.user2"_s});
}

TEST_P(StructureStore, TableNamesAreIdentifiersOnly) {
    auto d = document(u"<root><x/></root>"_s);
    exec(u"insert into iviews (name, blobno) values ('keep', 1)"_s);
    EXPECT_EQ(testsupport::errorMessageOf<Exception>(
                  [&] { mv->SetStructure(u"iviews where 1=1 --"_s, u"x"_s, u"x"_s, *d, false); }),
              u"Invalid table name \"iviews where 1=1 --\""_s);
    EXPECT_EQ(testsupport::errorMessageOf<Exception>(
                  [&] { mv->DeleteStrucutre(u"iviews;delete from iviews"_s, u"keep"_s, {}); }),
              u"Invalid table name \"iviews;delete from iviews\""_s);
    EXPECT_EQ(count(u"select count(*) as n from iviews"_s), 1);
    EXPECT_EQ(d->Xml(), u"<root><x/></root>"_s);
}

PROVIDER_ON_SERVERS(StructureStore);

}  // namespace
