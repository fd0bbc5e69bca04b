// Tree views, tree tables and role rows; print templates, PDF forms and report links, on the
// PostgreSQL and MariaDB test servers.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "ProviderTestSupport.h"
#include "RtlStreams.h"
#include "uMvProvider.h"
#include "uXDS.h"

using namespace Qt::StringLiterals;
using providertest::Server;

namespace {

// Runs the provider's tree, role, print, PDF and report-link methods against tables built anew for
// each test, then reads the outcome back through SQL, XML child names or files in the temporary
// folder. SetUp drops and creates the tables with column types that suit the server under test,
// and TearDown drops them again, so no test sees another's rows. Template files travel between the
// docs and in folders below dir and the prints table. A test returns at once when the base fixture
// has left mv null.
const QStringList kTables = {u"mvrtreeviews"_s, u"treetab"_s, u"roles"_s,      u"prints"_s,
                             u"printprops"_s,   u"pdfprops"_s, u"rivletlink"_s, u"molvarreports"_s};

// Flattens the root's children to "name=text" in document order, so that one list comparison
// checks element names, texts and order together. A root without children gives an empty list.
QStringList childNames(const TXmlDoc& d) {
    QStringList out;
    const XmlNode root = d->DocumentElement();
    for (int i = 0; i < root.ChildCount(); ++i) out << root.Child(i).NodeName() + u'=' + root.Child(i).TextOrEmpty();
    return out;
}

class TreesAndPrints : public providertest::ServerTest {
protected:
    // The base SetUp has to run first: mv, which it may leave null, decides whether anything below
    // is done.
    void SetUp() override {
        ServerTest::SetUp();
        if (!mv) return;
        const bool pg = GetParam() == Server::Postgres;
        // MariaDB's plain text and blob types end at 65535 bytes, so the long types are used
        // there; PostgreSQL's text and bytea have no such low limit.
        const QString blob = pg ? u"bytea"_s : u"longblob"_s, text = pg ? u"text"_s : u"longtext"_s;
        dropTables(kTables);
        dbm->gf->AppName = u"demo"_s;
        dbm->gf->username = u"ann"_s;
        // The folder names are appended without a separator, so this relies on dir.path() ending
        // in a slash. mkpath also makes the missing parent of Structures/demo.
        for (const char* d : {"temp", "docs", "in", "Structures/demo"}) QDir().mkpath(dir.path() + QString::fromLatin1(d));
        exec(u"create table mvrtreeviews (vname varchar(30), viewname varchar(30), treename varchar(30), "
             "applyon varchar(30), type varchar(5), img varchar(30))"_s);
        // Each name in the loop adds its own trailing comma, and recordid, added after it, closes
        // the list. Every column is text, so an order of 2 is compared as "2".
        QString tree = u"create table treetab ("_s;
        for (const char* c : {"name", "transid", "transdesc", "treeorder", "treelevel", "transidname", "parent", "gori",
                              "ptable", "pfield"})
            tree += QString::fromLatin1(c) + u" varchar(30), "_s;
        exec(tree + u"recordid varchar(20))"_s);
        exec(u"create table roles (rolename varchar(30), blobno integer, updatedon varchar(30), roleaccess "_s + text +
             u')');
        exec(u"create table prints (name varchar(30), caption varchar(30), sname varchar(30), printdoctype varchar(10), "
             "blobno integer, template "_s + blob + u')');
        exec(u"create table printprops (name varchar(50), caption varchar(100), blobno integer, createdon varchar(30), "
             "createdby varchar(30), updatedon varchar(30), updatedby varchar(30), importedon varchar(30), "
             "importedby varchar(30), props "_s + text + u')');
        exec(u"create table pdfprops (transid varchar(10), caption varchar(30), name varchar(30))"_s);
        exec(u"create table rivletlink (transid varchar(10), caption varchar(30), output varchar(10))"_s);
        exec(u"create table molvarreports (caption varchar(30))"_s);
    }
    void TearDown() override { dropTables(kTables); }

    // The filter given by the tests names the role and no blobno, so the text comes back joined
    // from whatever rows the role has.
    QString memo(const QString& where) {
        TStringStream stm;
        dbm->ReadMemo(u"roleaccess"_s, u"roles"_s, where, stm);
        return stm.DataString();
    }
};

TEST_P(TreesAndPrints, TreeViewsAndNodesAreKeyedWithoutLetterCase) {
    if (!mv) return;
    mv->SaveTreeViews(u"v1"_s, u"Stock"_s, u"ITEMTREE"_s, u"all"_s, u"T"_s, u"a.png"_s);
    mv->SaveTreeViews(u"v2"_s, u"Main"_s, u"ITEMTREE"_s, u"all"_s, u"F"_s, u""_s);
    // V1 meets the row saved as v1 and replaces it, spelling of the key included, so a single
    // Stock row is left with the new values.
    mv->SaveTreeViews(u"V1"_s, u"Stock2"_s, u"ITEMTREE"_s, u"some"_s, u"F"_s, u"b.png"_s);
    EXPECT_EQ(rowTexts(u"select vname, viewname, applyon, type, img from mvrtreeviews where viewname like 'Stock%'"_s),
              QStringList{u"V1/Stock2/some/F/b.png"_s});
    // The tree name is matched without case too, and the row elements are numbered from 1.
    EXPECT_EQ(childNames(mv->GetTreeViews(u"ItemTree"_s)), (QStringList{u"row1=Main"_s, u"row2=Stock2"_s}));
    // An unknown tree still yields a document with a root, only without children.
    EXPECT_TRUE(childNames(mv->GetTreeViews(u"other"_s)).isEmpty());

    mv->SetTreeTable(u"treetab"_s, u"Node"_s, u"t1"_s, u"d"_s, u"1"_s, u"0"_s, u"tn"_s, u""_s, u"g"_s, u"pt"_s, u"pf"_s,
                     u"42"_s);
    // The transid, parent and recordid differ from the first call, so the single row left shows
    // that the name alone, without its case, is the key.
    mv->SetTreeTable(u"treetab"_s, u"NODE"_s, u"t2"_s, u"d"_s, u"2"_s, u"1"_s, u"tn"_s, u"root"_s, u"i"_s, u"pt"_s,
                     u"pf"_s, u"43"_s);
    EXPECT_EQ(rowTexts(u"select name, transid, treeorder, parent, gori, recordid from treetab"_s),
              QStringList{u"NODE/t2/2/root/i/43"_s});
    // The table name is an argument, and one that holds more than a name is refused with an
    // exception.
    EXPECT_THROW(mv->SetTreeTable(u"treetab;drop"_s, u"n"_s, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}), Exception);
}

TEST_P(TreesAndPrints, ARolesAccessTextIsReplacedWholeAndKeptByAStampOnlySave) {
    if (!mv) return;
    // 70001 characters, blanks and line breaks on every piece edge: all of them come back.
    QString longText;
    for (int i = 0; longText.size() < 70001; ++i) longText += u" access:"_s + QString::number(i) + u" ;\n"_s;
    // Cutting to 70000 and adding one blank fixes the length at 70001 and makes the last character
    // a blank, which a trimming read or write would lose.
    longText.truncate(70000);
    longText += u' ';
    dir.write(u"in/long.txt"_s, longText.toUtf8());
    dir.write(u"in/short.txt"_s, "short access");
    mv->SetRoles(u"roles"_s, dir.file(u"in/long.txt"_s), u"clerk"_s);
    // The sizes are compared first and end the test on a mismatch, before the two long texts would
    // be printed in a failure message.
    ASSERT_EQ(memo(u"rolename ='clerk'"_s).size(), longText.size());
    EXPECT_EQ(memo(u"rolename ='clerk'"_s), longText);
    // An empty file name renews the stamp of the head row only: the long text stays readable.
    exec(u"update roles set updatedon='old'"_s);
    mv->SetRoles(u"roles"_s, {}, u"clerk"_s);
    EXPECT_EQ(memo(u"rolename ='clerk'"_s), longText);
    // All rows were set to 'old' just before, so this counts exactly the rows that the save
    // stamped.
    EXPECT_EQ(rowTexts(u"select count(*) as n from roles where updatedon <> 'old'"_s), QStringList{u"1"_s});
    mv->SetRoles(u"roles"_s, dir.file(u"in/short.txt"_s), u"clerk"_s);
    EXPECT_EQ(memo(u"rolename ='clerk'"_s), u"short access"_s);
    // The short text needs one row; rows left over from the long text would raise the count.
    EXPECT_EQ(rowTexts(u"select count(*) as n from roles"_s), QStringList{u"1"_s});
}

TEST_P(TreesAndPrints, PrintTemplatesAreStoredStagedAndImported) {
    if (!mv) return;
    const QByteArray rtf = "{\\rtf1 template}";
    dir.write(u"docs/inv.rtf"_s, rtf);
    XmlDocument layout;
    // The folder in this path plays no part outside import mode: the bytes stored are those of
    // docs/inv.rtf, found by the last part of the path.
    layout.LoadFromXml(u"<root filename=\"C:\\forms\\inv.rtf\"/>"_s);
    mv->SetPrintTemplate(u"Invoice"_s, u"tsales"_s, u"rtf"_s, layout);
    // The name doubles as the caption, the type is stored in capitals, and the 16-byte template
    // fits in one row, numbered 1.
    EXPECT_EQ(rowTexts(u"select name, caption, sname, printdoctype, blobno from prints"_s),
              QStringList{u"Invoice/Invoice/tsales/RTF/1"_s});
    EXPECT_EQ(rowTexts(u"select name from printprops"_s), QStringList{u"Invoice"_s});
    // "Sales" finds the row stored under tsales, so the form is given here without the leading t
    // and in any case.
    EXPECT_TRUE(mv->CheckPrinForms(u"Sales"_s));
    EXPECT_FALSE(mv->CheckPrinForms(u"Stock"_s));

    // Staging: an existing file is left alone; a missing one is read from prints.
    dir.write(u"docs/inv.rtf"_s, "local copy");
    mv->GetPrintTemplate(u"printprops"_s, u"invoice"_s, u"inv.rtf"_s);
    EXPECT_EQ(dir.read(u"docs/inv.rtf"_s), QByteArray("local copy"));
    QFile::remove(dir.file(u"docs/inv.rtf"_s));
    mv->GetPrintTemplate(u"printprops"_s, u"invoice"_s, u"inv.rtf"_s);
    EXPECT_EQ(dir.read(u"docs/inv.rtf"_s), rtf);
    // Without a stored template no empty file stands in for it.
    mv->GetPrintTemplate(u"printprops"_s, u"none"_s, u"none.rtf"_s);
    EXPECT_FALSE(QFile::exists(dir.file(u"docs/none.rtf"_s)));
    // A file name that leads out of the docs folder is refused before the question of a stored
    // template matters.
    EXPECT_THROW(mv->GetPrintTemplate(u"printprops"_s, u"none"_s, u"../none.rtf"_s), Exception);

    // Import mode: the layout keeps the name after "$", the template comes from the full path.
    dir.write(u"in/x12$Receipt.docx"_s, "docx bytes");
    XmlDocument imported;
    imported.LoadFromXml(u"<root filename=\""_s + dir.file(u"in/x12$Receipt.docx"_s) + u"\"/>"_s);
    // The switch stays set on mv until it is cleared, so it is turned off again after each import.
    mv->bImportPrintDoc = true;
    mv->SetPrintTemplate(u"Receipt"_s, u"tsales"_s, u"docx"_s, imported);
    // SetPrintTemplate changes the caller's document: x12$Receipt.docx loses the part up to "$"
    // and its extension.
    EXPECT_EQ(imported.DocumentElement().Attribute(u"filename"_s), u"Receipt"_s);
    mv->bImportPrintDoc = false;
    mv->GetPrintTemplate(u"printprops"_s, u"receipt"_s, u"r.docx"_s);
    EXPECT_EQ(dir.read(u"docs/r.docx"_s), QByteArray("docx bytes"));

    // A template file that is missing leaves the stored template as it was.
    QFile::remove(dir.file(u"in/x12$Receipt.docx"_s));
    // The first import left only "Receipt" in this attribute, so the full path has to be put back
    // to reach import of the missing file.
    imported.DocumentElement().SetAttribute(u"filename"_s, dir.file(u"in/x12$Receipt.docx"_s));
    mv->bImportPrintDoc = true;
    EXPECT_THROW(mv->SetPrintTemplate(u"Receipt"_s, u"tsales"_s, u"docx"_s, imported), Exception);
    mv->bImportPrintDoc = false;
    EXPECT_EQ(rowTexts(u"select count(*) as n from prints where name='Receipt'"_s), QStringList{u"1"_s});

    // The call names only printprops, yet the form's row in prints has to go as well.
    mv->DeletePrintForm(u"printprops"_s, u"Invoice"_s);
    EXPECT_EQ(rowTexts(u"select name from prints"_s), QStringList{u"Receipt"_s});
    EXPECT_EQ(rowTexts(u"select name from printprops"_s), QStringList{u"Receipt"_s});
}

TEST_P(TreesAndPrints, ReportLinksAndPdfFormsOfAForm) {
    if (!mv) return;
    for (const char* row : {"'sales','Bill','MsWord'", "'sales','Bill','doc'", "'sales','Bill',''",
                            "'sales','Bill','XLSX'", "'stock','Other','pdf'"})
        exec(u"insert into rivletlink values ("_s + QString::fromLatin1(row) + u')');
    QStringList reports = childNames(mv->GetReportLinks(u"SALES"_s));
    // Sorting keeps the order in which the server returns the rows out of the check.
    reports.sort();
    // Four sales rows give three links: MsWord and doc both become doc and count once, the empty
    // output becomes pdf, and XLSX is put in lower case.
    EXPECT_EQ(reports, (QStringList{u"Bill.doc=Bill"_s, u"Bill.pdf=Bill"_s, u"Bill.xlsx=Bill"_s}));

    exec(u"delete from rivletlink where output in ('MsWord','doc','')"_s);
    // The caption is matched without case and without .fr3, while the extension keeps the case
    // stored in the table, unlike in GetReportLinks.
    EXPECT_EQ(mv->GetReportFileExt(u"Sales"_s, u"bill.fr3"_s), u".XLSX"_s);
    // A report without a link falls back to .pdf.
    EXPECT_EQ(mv->GetReportFileExt(u"Sales"_s, u"nothing.fr3"_s), u".pdf"_s);
    EXPECT_TRUE(mv->CheckReportLink(u"'pdf','xlsx'"_s, u"SALES"_s));
    // The only pdf row left belongs to stock, so this also shows that the form limits the search.
    EXPECT_FALSE(mv->CheckReportLink(u"'pdf'"_s, u"sales"_s));
    EXPECT_FALSE(mv->CheckReportLink(u"'pdf') or (1=1"_s, u"sales"_s)) << "the list stays a list of values";

    exec(u"insert into molvarreports values ('Bill')"_s);
    exec(u"insert into molvarreports values ('Stock')"_s);
    EXPECT_EQ(mv->FindPrintSourceFormat(u"sales"_s, u"Bill.fr3,Stock"_s, false), u"rivlet"_s);
    // Stock does have a row, so the empty result comes from stopping at the empty item after x.
    EXPECT_EQ(mv->FindPrintSourceFormat(u"sales"_s, u"x,,Stock"_s, false), QString()) << "the list ends at ,,";

    for (const char* row : {"'sales','Zeta','inv'", "'sales','Alpha','inv'", "'sales','Cash','cash'"})
        exec(u"insert into pdfprops values ("_s + QString::fromLatin1(row) + u')');
    // Zeta was inserted first, yet Alpha stands for inv: captions are taken in alphabetical order
    // and a name already used is not added again.
    EXPECT_EQ(childNames(mv->GetPDFs(u"Sales"_s)), (QStringList{u"inv=Alpha"_s, u"cash=Cash"_s}));
    EXPECT_EQ(mv->FindPrintSourceFormat(u"SALES"_s, u"cash"_s, true), u"pdf"_s);
    EXPECT_EQ(mv->FindPrintSourceFormat(u"stock"_s, u"cash"_s, true), QString());

    exec(u"drop table rivletlink"_s);
    // A missing table gives an empty string, to be told apart from the .pdf given for a missing
    // row.
    EXPECT_EQ(mv->GetReportFileExt(u"Sales"_s, u"bill.fr3"_s), QString());
}

PROVIDER_ON_SERVERS(TreesAndPrints);

}  // namespace
