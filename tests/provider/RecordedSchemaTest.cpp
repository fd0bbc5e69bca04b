// The schema, catalogue and page-order statements as text, through a recording connection: every
// dialect name for the DDL, MS SQL, Oracle and Access for the catalogues, and what runs (and what
// does not) around transactions and refused names.
#include <gtest/gtest.h>

#include "ProviderTestSupport.h"
#include "UiServices.h"
#include "uMvProvider.h"

using namespace Qt::StringLiterals;
using E = RecordingSqlConnection::Entry;

namespace {

class RecordedSchema : public providertest::ProviderFixture, public ::testing::Test {
protected:
    void SetUp() override {
        auto* ui = new NonInteractiveUi;
        SetUi(std::unique_ptr<UiServices>(ui));
        ui->SetSink([](const QString&) {});
    }
    // The kinds of the logged entries, as letters: Q query, C command, B begin, M commit, R rollback.
    static QString kinds(const RecordingSqlConnection& c) {
        QString out;
        for (const E& e : c.Log()) out += QStringLiteral("QCBMR").at(int(e.kind));
        return out;
    }
    // Rows of the columns NAME and CAPTION (the caption repeats the name).
    static SqlRowSet names(const QStringList& values) {
        SqlRowSet rs;
        rs.columns.append(SqlColumn{u"NAME"_s, ftString});
        rs.columns.append(SqlColumn{u"CAPTION"_s, ftString});
        for (const QString& v : values) rs.rows.append(QVariantList{v, v});
        return rs;
    }
};


TEST_F(RecordedSchema, ColumnDefinitionsPerDialect) {
    struct Case {
        const char* dbType;
        const char* letter;
        int width, dec;
        bool modify;
        const char* expected;
    };
    const Case cases[] = {
        {"access", "N", 5, 0, false, "[qty]  INTEGER"},
        {"access", "N", 6, 0, false, "[qty]  DOUBLE"},
        {"access", "n", 5, 1, false, "[qty]  DOUBLE"},
        {"access", "C", 254, 0, false, "[qty]  Text(254)"},
        {"access", "C", 255, 0, false, "[qty] Memo"},
        {"ms sql", "N", 10, 2, false, "[qty]  NUMERIC(10,2)"},
        {"ms sql", "C", 20, 0, false, "[qty]  VARCHAR(20)"},
        {"ms sql", "T", 0, 0, false, "[qty]  VARCHAR(MAX)"},
        {"ms sql", "D", 0, 0, false, "[qty]  DATETIME"},
        {"mysql", "T", 0, 0, false, "qty Text "},
        {"mysql", "I", 0, 0, false, "qty BLOB "},
        {"mariadb", "I", 0, 0, false, "qty BLOB "},
        {"mariadb", "C", 8, 0, true, "qty  VARCHAR(8)"},
        {"oracle", "C", 8, 0, false, "qty  VARCHAR2(8)"},
        {"oracle", "T", 0, 0, false, "qty  NCLOB"},
        {"oracle", "I", 0, 0, false, "qty  BLOB"},
        {"postgre", "N", 10, 2, true, "qty type   NUMERIC(10,2) USING qty::  NUMERIC(10,2)"},
        {"postgre", "I", 0, 0, false, "qty BYTEA "},
        {"postgre", "X", 0, 0, true, "qty type  USING qty::"},
        {"oracle", "NC", 3, 0, false, "qty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dbType) + " " + c.letter);
        auto r = record(QString::fromLatin1(c.dbType));
        TMvProvider mv(r.dbm.get());
        EXPECT_EQ(mv.GetJoinStr(u"qty"_s, QString::fromLatin1(c.letter), c.width, c.dec, c.modify),
                  QString::fromLatin1(c.expected));
    }
    // The unicode marker of an MS SQL project.
    auto r = record(u"ms sql"_s);
    r.dbm->gf->MsSql_Unicode_Char = u"N"_s;
    TMvProvider mv(r.dbm.get());
    EXPECT_EQ(mv.GetJoinStr(u"qty"_s, u"C"_s, 20, 0, false), u"[qty] NVARCHAR(20)"_s);
    EXPECT_EQ(mv.GetJoinStr(u"qty"_s, u"T"_s, 0, 0, false), u"[qty] NVARCHAR(MAX)"_s);
}

TEST_F(RecordedSchema, StatementsOfEveryDialect) {
    struct Expected {
        const char* dbType;
        const char* createKey;
        const char* addField;
        const char* editField;
        const char* dropField;
        const char* addConstraint;
        const char* dropKey;
        const char* dropOther;
        const char* found;
    };
    const Expected cases[] = {
        {"access", "Create Table [CUST] (custid double)", "Alter table [CUST] add [amt]  DOUBLE",
         "Alter table [CUST] modify [amt]  DOUBLE", "Alter table [CUST] Drop Column [amt]",
         "Alter table [CUST] add constraint PK_CUST primary key (custid)", "Alter table [CUST] drop constraint PK_CUST",
         "Alter table [CUST] drop constraint fk_x", "Select * from [CUST]  where 1=2 "},
        {"ms sql", "Create Table [CUST] (custid integer)", "Alter table [CUST] add [amt]  NUMERIC(12,2)",
         "Alter table [CUST] alter column [amt]  NUMERIC(12,2)", "Alter table [CUST] Drop Column [amt]",
         "Alter table [CUST] add Constraint PK_CUST primary key (custid)", "Alter table [CUST] drop Constraint PK_CUST",
         "Alter table [CUST] drop Constraint fk_x", "Select * from [CUST]  where 1=2 "},
        {"oracle", "Create Table CUST(custid integer)", "Alter table CUST add amt  NUMERIC(12,2)",
         "Alter table CUST modify amt  NUMERIC(12,2)", "Alter table CUST Drop Column amt",
         "Alter table CUST add Constraint PK_CUST primary key (custid)", "Alter table CUST drop Constraint PK_CUST",
         "Alter table CUST drop Constraint fk_x", "Select * from CUST where 1=2 "},
        {"postgre", "Create Table CUST(custid numeric(16))", "Alter table CUST add amt  NUMERIC(12,2)",
         "Alter table CUST alter column amt type   NUMERIC(12,2) USING amt::  NUMERIC(12,2)",
         "Alter table CUST Drop Column amt", "Alter table CUST add Constraint PK_CUST primary key (custid)",
         "Alter table CUST drop Constraint PK_CUST", "Alter table CUST drop Constraint fk_x",
         "Select * from CUST where 1=2 "},
        // MySQL and MariaDB keep the table's letter case: the server tells cases apart there.
        {"mysql", "Create Table cust(custid decimal(16)) ENGINE=InnoDB", "Alter table cust add amt  NUMERIC(12,2)",
         "Alter table cust modify amt  NUMERIC(12,2)", "Alter table cust Drop Column amt",
         "Alter table cust add Constraint PK_CUST primary key (custid)", "Alter table cust drop primary key ",
         "Alter table cust drop foreign key fk_x", "Select * from cust where 1=2 "},
        {"mariadb", "Create Table cust(custid decimal(16)) ENGINE=InnoDB", "Alter table cust add amt  NUMERIC(12,2)",
         "Alter table cust modify amt  NUMERIC(12,2)", "Alter table cust Drop Column amt",
         "Alter table cust add Constraint PK_CUST primary key (custid)", "Alter table cust drop primary key ",
         "Alter table cust drop foreign key fk_x", "Select * from cust where 1=2 "},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.dbType);
        auto r = record(QString::fromLatin1(c.dbType));
        TMvProvider mv(r.dbm.get());
        mv.CreateTable(u"cust"_s, {});
        mv.CreateField(u"cust"_s, u"amt"_s, u"N"_s, 12, 2);
        mv.EditField(u"cust"_s, u"amt"_s, u"N"_s, 12, 2);
        mv.Deletefields(u"cust"_s, u"amt"_s);
        mv.AddConstraint(u"cust"_s, u"PK_CUST primary key (custid)"_s);
        mv.DropConstraint(u"cust"_s, u"PK_CUST"_s);
        mv.DropConstraint(u"cust"_s, u"fk_x"_s);
        mv.TableFound(u"cust"_s);
        const QString dbType = QString::fromLatin1(c.dbType);
        const QString table = dbType == u"mysql" || dbType == u"mariadb" ? u"cust"_s : u"CUST"_s;
        mv.DropTable(u"cust"_s);
        // PostgreSQL's savepoints around a statement inside a transaction are the facade's.
        QStringList run = r.conn->Statements();
        run.removeAll(u"savepoint a"_s);
        run.removeAll(u"release savepoint a"_s);
        EXPECT_EQ(run,
                  (QStringList{QString::fromLatin1(c.createKey), QString::fromLatin1(c.addField),
                               QString::fromLatin1(c.editField), QString::fromLatin1(c.dropField),
                               QString::fromLatin1(c.addConstraint), QString::fromLatin1(c.dropKey),
                               QString::fromLatin1(c.dropOther), QString::fromLatin1(c.found),
                               u"Drop Table "_s + table}));
    }
}

TEST_F(RecordedSchema, HistoryTableColumnsPerDialect) {
    struct Case {
        const char* dbType;
        bool unicode;
        const char* head;
        const char* oldvalue;
        const char* tail;
    };
    const Case cases[] = {
        {"ms sql", true, "Create Table [HIST] (recordid numeric(16), modifieddate datetime, username varchar(30), ",
         "oldvalue nvarchar(250)", "canceltrans varchar(1), cancelremarks nvarchar(250))"},
        {"ms sql", false, "Create Table [HIST] (recordid numeric(16), modifieddate datetime, ", "oldvalue varchar(250)",
         "cancelremarks varchar(250))"},
        {"mariadb", false, "Create Table hist(recordid numeric(16), modifieddate date, username varchar(30), ",
         "oldvalue varchar(250)", "cancelremarks varchar(250)) ENGINE=InnoDB"},
        {"postgre", false, "Create Table HIST(recordid numeric(16), modifieddate timestamp, ", "oldvalue varchar(250)",
         "cancelremarks varchar(250))"},
        {"oracle", false, "Create Table HIST(recordid numeric(16), modifieddate date, username varchar2(30), ",
         "oldvalue varchar2(250)", "canceltrans varchar2(1), cancelremarks varchar2(250))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dbType);
        auto r = record(QString::fromLatin1(c.dbType));
        if (c.unicode) r.dbm->gf->MsSql_Unicode_Char = u"N"_s;
        TMvProvider mv(r.dbm.get());
        EXPECT_TRUE(mv.CreateHistoryTable(u"hist"_s));
        ASSERT_EQ(r.conn->Statements().size(), 1);
        const QString sql = r.conn->Statements()[0];
        EXPECT_TRUE(sql.startsWith(QString::fromLatin1(c.head))) << sql.toStdString();
        EXPECT_TRUE(sql.contains(QString::fromLatin1(c.oldvalue))) << sql.toStdString();
        EXPECT_TRUE(sql.endsWith(QString::fromLatin1(c.tail))) << sql.toStdString();
        EXPECT_EQ(sql.count(u','), 17);
    }
}

TEST_F(RecordedSchema, ColumnChangesOwnATransactionOnlyWhenNoneIsOpen) {
    for (const char* dbType : {"ms sql", "oracle"}) {
        SCOPED_TRACE(dbType);
        auto r = record(QString::fromLatin1(dbType));
        TMvProvider mv(r.dbm.get());
        EXPECT_TRUE(mv.CreateField(u"cust"_s, u"amt"_s, u"N"_s, 12, 2));
        EXPECT_EQ(kinds(*r.conn), u"BCM"_s);
        r.conn->ClearLog();
        r.conn->AnswerError(u"column exists"_s);
        EXPECT_FALSE(mv.CreateField(u"cust"_s, u"amt"_s, u"N"_s, 12, 2));
        EXPECT_EQ(kinds(*r.conn), u"BCR"_s);
        r.conn->ClearLog();
        r.conn->AnswerError(u"cannot narrow"_s);
        EXPECT_EQ(mv.EditField(u"cust"_s, u"amt"_s, u"N"_s, 5, 0), u"error"_s);
        EXPECT_EQ(kinds(*r.conn), u"BCR"_s);

        // Inside the caller's transaction: the statements only, on success and on failure.
        r.dbm->StartTransaction(u"rec"_s);
        r.conn->ClearLog();
        EXPECT_TRUE(mv.CreateField(u"cust"_s, u"amt"_s, u"N"_s, 12, 2));
        r.conn->AnswerError(u"column exists"_s);
        EXPECT_FALSE(mv.CreateField(u"cust"_s, u"amt"_s, u"N"_s, 12, 2));
        r.conn->AnswerError(u"cannot narrow"_s);
        EXPECT_EQ(mv.EditField(u"cust"_s, u"amt"_s, u"N"_s, 5, 0), u"error"_s);
        EXPECT_EQ(mv.EditField(u"cust"_s, u"amt"_s, u"N"_s, 14, 2), u""_s);
        EXPECT_EQ(kinds(*r.conn), u"CCCC"_s);
        EXPECT_TRUE(r.dbm->InTransaction());
    }
}

TEST_F(RecordedSchema, NamesThatAreNotIdentifiersRunNothing) {
    auto r = record(u"ms sql"_s);
    TMvProvider mv(r.dbm.get());
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"Invalid table name \"cust];drop table x;--\"", [&] { mv.CreateTable(u"cust];drop table x;--"_s, {}); }},
        {"Invalid table name \"1cust\"", [&] { mv.TableFound(u"1cust"_s); }},
        {"Invalid field name \"a b\"", [&] { mv.CreateField(u"cust"_s, u"a b"_s, u"N"_s, 5, 0); }},
        {"Invalid field name \"amt]\"", [&] { mv.EditField(u"cust"_s, u"amt]"_s, u"N"_s, 5, 0); }},
        {"Invalid field name \"\"", [&] { mv.Deletefields(u"cust"_s, {}); }},
        {"Invalid table name \"t x\"", [&] { mv.DropTable(u"t x"_s); }},
        {"Invalid constraint name \"pk;x\"", [&] { mv.DropConstraint(u"cust"_s, u"pk;x"_s); }},
        {"Invalid table name \"a'b\"", [&] { mv.GetAllStructures(u"a'b"_s); }},
    };
    for (const auto& [message, call] : calls) {
        SCOPED_TRACE(message);
        EXPECT_EQ(testsupport::errorMessageOf<Exception>(call), QString::fromUtf8(message));
    }
    EXPECT_TRUE(r.conn->Log().isEmpty());
    // Schema, dotted and dollar names are identifiers.
    EXPECT_TRUE(IsIdentifier(u"dbo.cust_1$x"_s));
}

TEST_F(RecordedSchema, CatalogueStatementsOnTheOtherDialects) {
    struct Case {
        const char* dbType;
        const char* printsFiltered;
        const char* newName;
    };
    const Case cases[] = {
        {"ms sql",
         "select name,caption from Prints where blobno=1 and substring(sname,2,6) in (SELECT SNAME FROM mvuseraccess "
         "WHERE STYPE = 'p' AND RNAME IN ('sales','hr')) order by lower(caption)",
         "select name from iviews where  name like  'iview%'  and isnumeric(SUBSTRING(name,6,4)) = 1 order by (select "
         "CONVERT(INT,SUBSTRING(name,6,4))) desc"},
        {"oracle",
         "select name,caption from Prints where blobno=1 and substr(sname,2,6) in (SELECT SNAME FROM mvuseraccess "
         "WHERE STYPE = 'p' AND RNAME IN ('sales','hr')) order by lower(caption)",
         "select name from iviews where  name like  'iview%' and LENGTH(TRANSLATE(substr(name,6,4), 'x0123456789', "
         "'x')) IS  NULL  order by to_number(substr(name,6,4))  desc"},
        {"access",
         "select name,caption from Prints where blobno=1 and substr(sname,2,6) in (SELECT SNAME FROM mvuseraccess "
         "WHERE STYPE = 'p' AND RNAME IN ('sales','hr')) order by lcase(caption)",
         "select name from iviews where  name like  'iview%' and LENGTH(TRANSLATE(substr(name,6,4), 'x0123456789', "
         "'x')) IS  NULL  order by to_number(substr(name,6,4))  desc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dbType);
        auto r = record(QString::fromLatin1(c.dbType));
        r.dbm->gf->userroles = u"sales,hr"_s;
        r.dbm->gf->inuserroles = u"'sales','hr'"_s;
        TMvProvider mv(r.dbm.get());
        r.conn->AnswerRows(names({u"p1"_s}));
        EXPECT_EQ(mv.GetAllStructures(u"Prints"_s)->Xml(), u"<root><p1>p1</p1></root>"_s);
        // Numeric order is the server's: the first row that is a number decides.
        r.conn->AnswerRows(names({u"iview10"_s, u"iview9"_s}));
        EXPECT_EQ(mv.GetNewName(), u"iview11"_s);
        r.conn->AnswerRows(names({u"iview1234x"_s}));
        EXPECT_EQ(mv.GetNewName(), u"iview0"_s);
        EXPECT_EQ(mv.GetNewName(), u"iview1"_s);
        EXPECT_EQ(r.conn->Statements().mid(0, 2), (QStringList{QString::fromLatin1(c.printsFiltered),
                                                               QString::fromLatin1(c.newName)}));
    }
}

TEST_F(RecordedSchema, ChangeListStatementsAndTheirRepair) {
    // MS SQL: the statement the date template builds; a failing section stays empty, unrepaired.
    auto r = record(u"ms sql"_s);
    r.dbm->gf->lastlogintime = u"05/17/2024 10:30:00"_s;
    TMvProvider mv(r.dbm.get());
    r.conn->AnswerRows(names({}));
    r.conn->AnswerError(u"conversion failed"_s);
    EXPECT_EQ(mv.GetAllStructDTime()->Xml(),
              u"<root><mvprops/><mvpages/><tstructs/><iviews/><lviews/><pdfprops/><printprops/><images/></root>"_s);
    const QStringList sql = r.conn->Statements();
    ASSERT_EQ(sql.size(), 8);
    EXPECT_EQ(sql[1], u"select name,updatedon from mvpages where (blobno=1) and (updatedon not like '%M%') and "
                      "datediff(minute,CONVERT(VARCHAR(23), '05/17/2024 10:30:00', 101) , CONVERT(VARCHAR(23), "
                      "updatedon, 101)) > 0 order by name"_s);
    EXPECT_TRUE(errorLog().contains(u"\\uMvprovider\\GetAllStructDTime - conversion failed"_s));

    // Oracle: a failing section is repaired (day-first, 24-hour times) and read again.
    auto o = record(u"oracle"_s);
    o.dbm->gf->lastlogintime = u"17/05/2024 10:30:00"_s;
    TMvProvider mvo(o.dbm.get());
    SqlRowSet changed;
    changed.columns = {SqlColumn{u"NAME"_s, ftString}, SqlColumn{u"UPDATEDON"_s, ftString}};
    changed.rows.append(QVariantList{u"sales"_s, u"18/05/2024 09:00:00"_s});
    o.conn->AnswerRows(names({}));      // mvprops
    o.conn->AnswerError(u"ORA-01843"_s);  // mvpages
    for (int i = 0; i < 3; ++i) o.conn->AnswerAffected(0);
    o.conn->AnswerRows(changed);
    EXPECT_EQ(mvo.GetAllStructDTime()->DocumentElement().Child(1).Xml(),
              u"<mvpages><sales>18/05/2024 09:00:00</sales></mvpages>"_s);
    const QStringList osql = o.conn->Statements();
    ASSERT_GE(osql.size(), 6);
    EXPECT_EQ(osql[1], u"select name,updatedon from mvpages where (blobno=1) and (updatedon not like '%M%') and "
                       "((to_date(updatedon,'dd/mm/yyyy hh24:mi:ss') - to_date('17/05/2024 10:30:00','dd/mm/yyyy "
                       "hh24:mi:ss') > 0 or to_date(importedon,'dd/mm/yyyy hh24:mi:ss') > to_date(updatedon,'dd/mm/yyyy "
                       "hh24:mi:ss'))) order by name"_s);
    EXPECT_EQ(osql[4], u"update mvpages s  set s.updatedon=to_char(sysdate,'dd/mm/yyyy hh24:mi:ss') where s.updatedon is null"_s);
    EXPECT_EQ(osql[5], u"select name,updatedon from mvpages where (blobno=1) and (updatedon not like '%M%') and "
                       "(to_date(updatedon,'dd/mm/yyyy hh24:mi:ss') - to_date('17/05/2024 10:30:00','dd/mm/yyyy "
                       "hh24:mi:ss')) > 0 order by name"_s);
}

TEST_F(RecordedSchema, GrantedPagesAreGatheredInBlocksOf499Rows) {
    auto r = record(u"oracle"_s);
    r.dbm->gf->userroles = u"clerk"_s;
    r.dbm->gf->inuserroles = u"'clerk'"_s;
    TMvProvider mv(r.dbm.get());
    SqlRowSet granted;
    for (const char* c : {"NAME", "PARENT"}) granted.columns.append(SqlColumn{QString::fromLatin1(c), ftString});
    for (int i = 1; i <= 500; ++i) granted.rows.append(QVariantList{u"p%1"_s.arg(i), u"top"_s});
    r.conn->AnswerRows(granted);
    mv.GetPageOrderXML();
    const QStringList sql = r.conn->Statements();
    ASSERT_EQ(sql.size(), 2);
    EXPECT_EQ(sql[0], u"select name,caption,type,visible,img,parent,levelno,category,pagetype from mvpages where "
                      "blobno=1 and (pagetype <> 'web' or pagetype is null) and name in (SELECT SNAME FROM mvuseraccess "
                      "WHERE RNAME IN ('clerk') and stype = 'p' ) order by ordno ,levelno "_s);
    const QString head = u" select name,caption,type,visible,img,parent,ordno,levelno,category,pagetype from mvpages "
                         "where blobno=1 and (pagetype <> 'web' or pagetype is null) and name in"_s;
    EXPECT_EQ(sql[1].count(u" Union "_s), 1);
    EXPECT_TRUE(sql[1].startsWith(u"select * from ("_s + head + u" ( 'p1','top','p2',"_s));
    EXPECT_TRUE(sql[1].contains(u"'p499' )  Union "_s + head + u" ( 'p500','top' ) "_s));
    EXPECT_TRUE(sql[1].endsWith(u"'p500','top' ) ) a  order by ordno ,levelno "_s));

    // No granted row at all.
    SqlRowSet none;
    none.columns = granted.columns;
    r.conn->AnswerRows(none);
    EXPECT_EQ(testsupport::errorMessageOf<Exception>([&] { mv.GetPageOrderXML(); }),
              u"User Roles not defined for this user"_s);
}

}  // namespace
