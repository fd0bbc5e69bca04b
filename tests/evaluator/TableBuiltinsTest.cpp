// Table construction and posting: the column types and the construction statements of every
// dialect name as text (a recording connection), then constructtable, posttotable, verifytree
// and setdeps on PostgreSQL and MariaDB, with a column replaced while the connection is lost.
#include "../database/SessionFault.h"
#include "../provider/ProviderTestSupport.h"
#include "EvalOnServer.h"
#include "UiServices.h"
#include "uDBManager.h"

using namespace Qt::StringLiterals;

namespace {

// An evaluator over a manager whose registered connection records its statements (the
// definition rows are answered from the script).
struct RecordedEval : providertest::ProviderFixture {
    explicit RecordedEval(const QString& dbType)
    {
        r = record(dbType);
        rec = r.conn;
        ev = std::make_unique<TEVAL>(nullptr, r.dbm.get());
    }
    // The definition rows (name, letter, width, decimals) as the next answer.
    void answerDefinition(const QList<QVariantList>& rows)
    {
        SqlRowSet rs;
        for (const char* c : {"name", "letter", "width", "decs"})
            rs.columns.append(SqlColumn{QString::fromLatin1(c), ftString});
        rs.rows = rows;
        rec->AnswerRows(rs);
    }
    Recorded r;
    RecordingSqlConnection* rec = nullptr;
    std::unique_ptr<TEVAL> ev;
};

const QList<QVariantList> kCustRows = {{u"code"_s, u"c"_s, u"10"_s, u"0"_s}, {u"amt"_s, u"N"_s, u"12"_s, u"2"_s}};

TEST(TableText, ColumnTypesPerDialect)
{
    struct Case {
        const char* dbType;
        const char* letter;
        int width, dec;
        const char* expected;
    };
    const Case cases[] = {
        {"ms sql", "c", 10, 0, "code Varchar(10)"},
        {"ms sql", "n", 12, 2, "code  NUMERIC(14,2)"},
        {"access", "c", 10, 0, "code Text(10)"},
        {"access", "n", 4, 0, "code  INTEGER"},
        {"access", "n", 6, 0, "code  DOUBLE"},
        {"access", "c", 300, 0, "code Memo "},
        {"ms sql", "c", 300, 0, "code varchar(max) "},
        {"mysql", "c", 300, 0, "code Text "},
        {"postgre", "c", 300, 0, "code Text "},
        {"oracle", "c", 300, 0, "code CLOB "},
        {"oracle", "c", 254, 0, "code Varchar2(254)"},
        // MariaDB writes MySQL's types, never Oracle's.
        {"mariadb", "c", 20, 0, "code Varchar(20)"},
        {"mariadb", "t", 0, 0, "code Text "},
        {"mysql", "d", 0, 0, "code  DATETIME"},
        {"postgre", "d", 0, 0, "code  DATE"},
        {"ms sql", "i", 0, 0, "code varbinary(max) "},
        {"postgre", "i", 0, 0, "code BYTEA "},
        {"postgre", "x", 5, 0, "code"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dbType) + " " + c.letter + " " + std::to_string(c.width));
        RecordedEval r(QString::fromLatin1(c.dbType));
        EXPECT_EQ(r.ev->SQLColumnType(u"code"_s, QString::fromLatin1(c.letter), c.width, c.dec), QString::fromLatin1(c.expected));
    }
}

TEST(TableText, CreateStatementOfEveryDialect)
{
    const std::pair<const char*, const char*> cases[] = {
        {"ms sql", "create table cust(  code Varchar(10), amt  NUMERIC(14,2) )"},
        {"access", "create table cust(  code Text(10), amt  DOUBLE )"},
        {"postgre", "create table cust(  code Varchar(10), amt  NUMERIC(14,2) )"},
        {"oracle", "create table cust(  code Varchar2(10), amt  NUMERIC(14,2) )"},
        {"mysql", "create table cust(  code Varchar(10), amt  NUMERIC(14,2) )"},
        {"mariadb", "create table cust(  code Varchar(10), amt  NUMERIC(14,2) )"},
    };
    for (const auto& [dbType, create] : cases) {
        SCOPED_TRACE(dbType);
        RecordedEval r(QString::fromLatin1(dbType));
        r.answerDefinition(kCustRows);
        r.rec->AnswerError(u"no such table"_s);   // the table is not there
        ASSERT_TRUE(r.ev->Evaluate(u"constructtable({select name, letter, width, decs from coldefs}, {cust})"_s))
            << r.ev->ErrorMsg.toStdString();
        const QStringList st = r.rec->Statements();
        ASSERT_EQ(st.size(), 3);
        EXPECT_EQ(st[0], u"select name, letter, width, decs from coldefs"_s);
        EXPECT_TRUE(st[1].endsWith(u" where 1=2"_s)) << st[1].toStdString();
        EXPECT_EQ(st[2], QString::fromLatin1(create));
    }
}

TEST(TableText, ReplacedColumnIsOneUnitWhereTheDatabaseAllowsIt)
{
    // The table exists with code as a number; the definition makes it a text column.
    for (const char* dbType : {"ms sql", "mariadb", "oracle"}) {
        SCOPED_TRACE(dbType);
        RecordedEval r(QString::fromLatin1(dbType));
        r.answerDefinition({{u"code"_s, u"c"_s, u"10"_s, u"0"_s}});
        SqlRowSet desc;
        desc.columns = {SqlColumn{u"code"_s, ftFloat}};
        r.rec->AnswerRows(desc);   // the table is found
        r.rec->AnswerRows(desc);   // its description
        auto ui = std::make_unique<NonInteractiveUi>();
        ui->SetSink({});
        ui->QueueAnswer(UiAnswer::Yes);
        NonInteractiveUi* shown = ui.get();
        SetUi(std::move(ui));
        ASSERT_TRUE(r.ev->Evaluate(u"constructtable({select * from coldefs}, {cust})"_s)) << r.ev->ErrorMsg.toStdString();
        EXPECT_EQ(shown->Shown().value(0), u"FieldType of code is changed \rDelete and Recreate the field code?"_s);
        QString kinds;
        for (const auto& e : r.rec->Log())
            kinds += u"QCBMR"_s.at(int(e.kind));
        const QStringList st = r.rec->Statements().mid(3);
        if (QString::fromLatin1(dbType) == u"ms sql") {
            EXPECT_EQ(st, (QStringList{u"alter table cust drop column code"_s, u"alter table cust add code Varchar(10)"_s}));
            EXPECT_EQ(kinds, u"QQQBCCM"_s);
        } else if (QString::fromLatin1(dbType) == u"mariadb") {
            EXPECT_EQ(st, QStringList{u"alter table cust drop column code, add code Varchar(10)"_s});
        } else {
            EXPECT_EQ(st, (QStringList{u"alter table cust drop column code"_s, u"alter table cust add code Varchar2(10)"_s}));
        }
        SetUi(std::make_unique<NonInteractiveUi>());
    }
}

TEST(TableText, NamesAreIdentifiersBeforeAnyStatement)
{
    RecordedEval r(u"postgre"_s);
    r.answerDefinition(kCustRows);
    EXPECT_FALSE(r.ev->Evaluate(u"constructtable({select * from coldefs}, {cust;drop table x})"_s));
    EXPECT_EQ(r.ev->ErrorMsg, u"Invalid table name \"cust;drop table x\""_s);
    r.answerDefinition({{u"code varchar(1)); drop table y; --"_s, u"c"_s, u"1"_s, u"0"_s}});
    EXPECT_FALSE(r.ev->Evaluate(u"constructtable({select * from coldefs}, {cust})"_s));
    EXPECT_TRUE(r.ev->ErrorMsg.startsWith(u"Invalid field name"_s)) << r.ev->ErrorMsg.toStdString();
    // Only the two definition selects ran.
    EXPECT_EQ(r.rec->Statements().size(), 2);

    r.rec->ClearLog();
    r.ev->RegisterVar(u"code"_s, u'c', u"A1"_s);
    EXPECT_FALSE(r.ev->Evaluate(u"posttotable({cust}, {code=1 or 1}, {})"_s));
    EXPECT_FALSE(r.ev->Evaluate(u"verifytree({acc where 1=1 --})"_s));
    EXPECT_FALSE(r.ev->Evaluate(u"setdeps({deps d, users})"_s));
    EXPECT_EQ(r.rec->Statements(), QStringList());
}

// ---- on the servers ----

class TableBuiltins : public EvalOnServer {
protected:
    void SetUp() override
    {
        EvalOnServer::SetUp();
        if (!ev)
            return;
        drop();
    }
    void TearDown() override
    {
        if (ev)
            drop();
        EvalOnServer::TearDown();
    }
    void drop()
    {
        exec({"drop table if exists ct_def", "drop table if exists ct_cust", "drop table if exists pt_cust",
              "drop table if exists master", "drop table if exists acgpmaster", "drop table if exists vttree",
              "drop table if exists vttreelink", "drop table if exists sd_deps"});
    }
    QStringList column(const QString& sql)
    {
        std::unique_ptr<TXDS> x(cm.m->GetXDS());
        x->SetSqlText(sql);
        x->open();
        QStringList out;
        for (; !x->eof(); x->next())
            out << x->GetFields().first().value;
        return out;
    }
    // The type letter constructtable reads for each column of the table.
    QString letters(const QString& table)
    {
        std::unique_ptr<TXDS> x(cm.m->GetXDS());
        x->SetSqlText(u"select * from "_s + table + u" where 1=2"_s);
        x->open();
        QString out;
        for (const TXFieldValue& f : x->GetFields())
            out += f.name.toLower() + u':' + TEVAL::FieldTypeLetter(f.DataType) + u' ';
        return out.trimmed();
    }
};

TEST_P(TableBuiltins, ConstructTableCreatesAddsAndReplacesColumns)
{
    exec({"create table ct_def (ord int, name varchar(20), letter varchar(2), width varchar(5), decs varchar(5))",
          "insert into ct_def values (1, 'code', 'c', '10', '0')", "insert into ct_def values (2, 'amt', 'n', '12', '2')",
          "insert into ct_def values (3, 'due', 'd', '', '')"});
    const QString call = u"constructtable({select name, letter, width, decs from ct_def order by ord}, {ct_cust})"_s;
    eval(call);
    EXPECT_EQ(letters(u"ct_cust"_s), u"code:c amt:n due:d"_s);
    // The precision is the width plus the decimals: twelve digits before the point.
    exec({"insert into ct_cust (code, amt) values ('A1', 123456789012.25)"});
    EXPECT_EQ(column(u"select amt from ct_cust"_s), QStringList{u"123456789012.25"_s});

    // A new definition row adds its column; the others are left as they are.
    exec({"insert into ct_def values (4, 'note', 't', '0', '0')"});
    eval(call);
    EXPECT_EQ(letters(u"ct_cust"_s), u"code:c amt:n due:d note:t"_s);

    // code becomes a number: without a Yes (the unattended default) the table stays as it was.
    exec({"update ct_def set letter = 'n', width = '8' where name = 'code'"});
    eval(call);
    EXPECT_EQ(ui->Shown().filter(u"Delete and Recreate the field code?"_s).size(), 1);
    EXPECT_EQ(letters(u"ct_cust"_s), u"code:c amt:n due:d note:t"_s);
    EXPECT_EQ(column(u"select code from ct_cust"_s), QStringList{u"A1"_s});

    // A service asks no one and keeps the column.
    gf->IsService = true;
    eval(call);
    gf->IsService = false;
    EXPECT_EQ(letters(u"ct_cust"_s), u"code:c amt:n due:d note:t"_s);
    EXPECT_TRUE(errorLog().contains(u"LOG\\uParse\\ConstructTable - FieldType of code is changed; the column is kept"_s));

    // Yes: the column is dropped and added with the new type.
    ui->QueueAnswer(UiAnswer::Yes);
    eval(call);
    EXPECT_EQ(letters(u"ct_cust"_s), u"amt:n due:d note:t code:n"_s);
    EXPECT_EQ(column(u"select amt from ct_cust"_s), QStringList{u"123456789012.25"_s});
}

TEST_P(TableBuiltins, AColumnReplacedWhileTheConnectionIsLostStaysAsItWas)
{
    // Only PostgreSQL runs the drop and the add in one transaction; MariaDB commits each DDL.
    if (!pg())
        GTEST_SKIP() << "MariaDB commits each column change by itself";
    exec({"create table ct_def (ord int, name varchar(20), letter varchar(2), width varchar(5), decs varchar(5))",
          "insert into ct_def values (1, 'code', 'c', '10', '0')", "create table ct_cust (code varchar(10))",
          "insert into ct_cust values ('A1')", "update ct_def set letter = 'n', width = '8' where name = 'code'"});
    const QString call = u"constructtable({select name, letter, width, decs from ct_def order by ord}, {ct_cust})"_s;
    ui->QueueAnswer(UiAnswer::Yes);
    {
        // The backend ends after the drop, before the add.
        SessionFault fault(*cm.m, server(), pg(), SessionFault::Kind::Kill, 2);
        eval(call);
        ASSERT_TRUE(fault.Fired());
    }
    EXPECT_TRUE(errorLog().contains(u"ConstructTable - The database connection was lost and the transaction was rolled back"_s))
        << errorLog().toStdString();
    EXPECT_EQ(letters(u"ct_cust"_s), u"code:c"_s);
    EXPECT_EQ(column(u"select code from ct_cust"_s), QStringList{u"A1"_s});
    ui->QueueAnswer(UiAnswer::Yes);
    eval(call);
    EXPECT_EQ(letters(u"ct_cust"_s), u"code:n"_s);
}

TEST_P(TableBuiltins, ConstructTableFailuresAreLoggedAndShown)
{
    exec({"create table ct_def (ord int, name varchar(20), letter varchar(2), width varchar(5), decs varchar(5))"});
    // An empty definition changes nothing.
    const QString call = u"constructtable({select name, letter, width, decs from ct_def order by ord}, {ct_cust})"_s;
    eval(call);
    EXPECT_TRUE(ui->Shown().isEmpty());
    EXPECT_EQ(errorLog(), QString());

    // A precision of 2002 digits is more than either server takes: nothing is created, and the
    // failure is logged and shown instead of raised.
    exec({"insert into ct_def values (1, 'code', 'c', '10', '0')", "insert into ct_def values (2, 'amt', 'n', '2000', '2')"});
    eval(call);
    EXPECT_TRUE(errorLog().contains(u"LOG\\uParse\\ConstructTable - "_s));
    EXPECT_EQ(ui->Shown().size(), 1);
    std::unique_ptr<TXDS> x(cm.m->GetXDS());
    x->SetSqlText(u"select * from ct_cust"_s);
    EXPECT_THROW(x->open(), Exception);
}

TEST_P(TableBuiltins, PostToTableUpdatesTheFoundRowOrInsertsANewOne)
{
    takeConnectionNumber();
    exec({"create table pt_cust (pt_custid numeric(16), code varchar(20), amt numeric(14,2), name varchar(30), "
          "extra varchar(5))",
          "insert into pt_cust (pt_custid, code, amt, name, extra) values (1, 'A1', 5, 'old', 'keep')"});
    ev->RegisterVar(u"code"_s, u'c', u"A1"_s);
    ev->RegisterVar(u"amt"_s, u'n', u"1,234.50"_s);
    ev->RegisterVar(u"name"_s, u'c', u"O'Brien"_s);
    eval(u"posttotable({PT_Cust}, {code}, {})"_s);
    EXPECT_EQ(count(u"pt_cust"_s), 1);
    EXPECT_EQ(column(u"select name from pt_cust where pt_custid = 1"_s), QStringList{u"O'Brien"_s});
    EXPECT_EQ(column(u"select amt from pt_cust where pt_custid = 1"_s), QStringList{u"1234.5"_s});
    EXPECT_EQ(column(u"select extra from pt_cust where pt_custid = 1"_s), QStringList{u"keep"_s});

    // No row for B2: a new one with its record id.
    ev->RegisterVar(u"code"_s, u'c', u"B2"_s);
    eval(u"posttotable({pt_cust}, {code}, {F})"_s);
    EXPECT_EQ(count(u"pt_cust"_s), 2);
    const QStringList ids = column(u"select pt_custid from pt_cust where code = 'B2'"_s);
    ASSERT_EQ(ids.size(), 1);
    EXPECT_GT(ids.first().toDouble(), 1);

    // The flag "T": nothing is appended.
    ev->RegisterVar(u"code"_s, u'c', u"C3"_s);
    eval(u"posttotable({pt_cust}, {code}, {T})"_s);
    EXPECT_EQ(count(u"pt_cust"_s), 2);

    // A search value with quotes finds nothing and breaks nothing; later calls keep searching by
    // the first call's fields.
    ev->RegisterVar(u"code"_s, u'c', u"x\\' or '1'='1"_s);
    ev->RegisterVar(u"name"_s, u'c', u"second"_s);
    eval(u"posttotable({pt_cust}, {name}, {})"_s);
    EXPECT_EQ(count(u"pt_cust"_s), 3);
    EXPECT_EQ(count(u"pt_cust"_s, u"name = 'second'"_s), 1);
    dropConnectionNumbers();
}

TEST_P(TableBuiltins, VerifyTreeReportsTheFirstFailedCheck)
{
    exec({"create table master (masterid int)", "create table acgpmaster (acgpmasterid int)",
          "create table vttree (recordid int, transid varchar(10), treelevel int)", "create table vttreelink (id int)",
          "insert into master values (1)", "insert into master values (2)", "insert into acgpmaster values (10)",
          "insert into vttree values (10, 'g', 1)", "insert into vttree values (1, 'a', 2)",
          "insert into vttree values (2, 'a', 2)", "insert into vttreelink values (1)", "insert into vttreelink values (2)"});
    EXPECT_EQ(eval(u"verifytree({vt})"_s), QString());
    exec({"insert into vttreelink values (3)"});
    EXPECT_EQ(eval(u"verifytree({vt})"_s), u"Treelink is not proper"_s);
    exec({"update vttree set transid = null where recordid = 2"});
    EXPECT_EQ(eval(u"verifytree({vt})"_s), u"transid is improper in tree"_s);
    exec({"insert into acgpmaster values (11)"});
    EXPECT_EQ(eval(u"verifytree({vt})"_s), u"mismatch in group count"_s);
    exec({"delete from vttree where recordid = 1"});
    EXPECT_EQ(eval(u"verifytree({vt})"_s), u"mismatch in account count"_s);
    EXPECT_TRUE(trace.contains(u"   >> Executing verifytree"_s));
}

TEST_P(TableBuiltins, SetDepsListsWhatDependsOnEachChangedVariable)
{
    exec({"create table sd_deps (varname varchar(20), expr varchar(50), deps varchar(50), dirty varchar(1))",
          "insert into sd_deps values ('a', 'b+1', 'old', 't')", "insert into sd_deps values ('b', 'c*2', null, 'T')",
          "insert into sd_deps values ('c', null, 'x', 't')", "insert into sd_deps values ('d', 'a+1', 'untouched', 'f')"});
    // The call stands inside a larger expression, whose other calls still fold.
    EXPECT_EQ(eval(u"IIF(1, Upper({ok}), setdeps({sd_deps}))"_s), u"OK"_s);
    EXPECT_EQ(column(u"select deps from sd_deps where varname = 'c'"_s), QStringList{u"a,b"_s});
    EXPECT_EQ(column(u"select deps from sd_deps where varname = 'b'"_s), QStringList{u"a"_s});
    const QStringList a = column(u"select deps from sd_deps where varname = 'a'"_s);
    ASSERT_EQ(a.size(), 1);
    EXPECT_EQ(a.first(), QString());
    EXPECT_EQ(column(u"select deps from sd_deps where varname = 'd'"_s), QStringList{u"untouched"_s});
    EXPECT_EQ(count(u"sd_deps"_s, u"dirty = 'f'"_s), 4);
    EXPECT_EQ(ev->GetVarValue(u"c"_s), u"0"_s);
}

EVAL_ON_SERVERS(TableBuiltins);

}  // namespace
