// The query built-ins on PostgreSQL and MariaDB: named queries (firesql, sqlget, findrecord),
// parameters bound from variables, getdelimitedstr and sqlregvar.
#include "EvalOnServer.h"

namespace {

class SqlBuiltins : public EvalOnServer {
protected:
    void SetUp() override
    {
        EvalOnServer::SetUp();
        if (!ev)
            return;
        exec({"drop table if exists evq_t"});
        cm.exec({pg() ? "create table evq_t (id int, code varchar(10), name varchar(20), amt numeric(10,2), "
                        "note text, pic bytea)"
                      : "create table evq_t (id int, code varchar(10), name varchar(20), amt numeric(10,2), "
                        "note longtext, pic longblob)"});
        exec({"insert into evq_t (id, code, name, amt, note) values (1, 'A1', 'abcd', 12.5, 'first')",
              "insert into evq_t (id, code, name, amt, note) values (2, 'B2', 'ABC', 5, 'second')",
              "insert into evq_t (id, code, name, amt, note) values (12, 'C3', 'xyz', 7, 'third')"});
    }
    void TearDown() override
    {
        if (ev)
            exec({"drop table if exists evq_t"});
        EvalOnServer::TearDown();
    }
};

TEST_P(SqlBuiltins, NamedQueriesHoldSelectsAndReadTheirCurrentRow)
{
    ev->RegisterVar(QStringLiteral("c"), u'c', QStringLiteral("B2"));
    // Leading blanks and capitals: still a select, held under its name.
    eval(QStringLiteral("firesql({cust}, {   SELECT id, name from evq_t where code = :c})"));
    EXPECT_EQ(eval(QStringLiteral("sqlget({cust}, {name})")), QStringLiteral("ABC"));
    EXPECT_EQ(eval(QStringLiteral("sqlget({cust}, {id}) + 1")), QStringLiteral("3"));
    // Names differ by case.
    EXPECT_EQ(eval(QStringLiteral("sqlget({Cust}, {name})")), QString());

    // Firing the name again replaces the result.
    eval(QStringLiteral("firesql({cust}, {select name from evq_t where id > 1 order by id desc})"));
    EXPECT_EQ(eval(QStringLiteral("sqlget({cust}, {name})")), QStringLiteral("xyz"));
    EXPECT_EQ(failure(QStringLiteral("sqlget({cust}, {id})")), QStringLiteral("Unable to Evaluate an expression : SQLGet"));

    // A statement that returns no rows runs and is not held; a held name fired with one is released.
    ev->RegisterVar(QStringLiteral("id"), u'n', QStringLiteral("12"));
    eval(QStringLiteral("firesql({upd}, {update evq_t set name = 'changed' where id = :id})"));
    EXPECT_EQ(count(QStringLiteral("evq_t"), QStringLiteral("name = 'changed'")), 1);
    EXPECT_EQ(eval(QStringLiteral("sqlget({upd}, {name})")), QString());
    eval(QStringLiteral("firesql({cust}, {update evq_t set name = 'again' where id = :id})"));
    EXPECT_EQ(count(QStringLiteral("evq_t"), QStringLiteral("name = 'again'")), 1);
    EXPECT_EQ(eval(QStringLiteral("sqlget({cust}, {name})")), QString());
    EXPECT_TRUE(ev->QueryList.empty());

    EXPECT_EQ(failure(QStringLiteral("firesql({bad name}, {select 1})")),
              QStringLiteral("'Expr_bad name' is not a valid component name"));
}

TEST_P(SqlBuiltins, ValuesAreBoundNeverSpliced)
{
    ev->RegisterVar(QStringLiteral("c"), u'c', QStringLiteral("x' or '1'='1"));
    eval(QStringLiteral("firesql({q}, {select name from evq_t where code = :c})"));
    EXPECT_EQ(eval(QStringLiteral("sqlget({q}, {name})")), QString());
    EXPECT_EQ(eval(QStringLiteral("getdelimitedstr({select name from evq_t where code = :c}, {name}, {})")), QString());
    ev->RegisterVar(QStringLiteral("sql"), u'c', QStringLiteral("select count(*) as k from evq_t where code = :c"));
    eval(QStringLiteral("sqlregvar(sql, {t})"));
    EXPECT_EQ(ev->GetVarValue(QStringLiteral("k")), QStringLiteral("0"));

    // A numeric variable left empty is bound as 0; a name without a variable as an empty text.
    ev->RegisterVar(QStringLiteral("lim"), u'n', QString());
    eval(QStringLiteral("firesql({q}, {select count(*) as k from evq_t where id > :lim})"));
    EXPECT_EQ(eval(QStringLiteral("sqlget({q}, {k})")), QStringLiteral("3"));
    eval(QStringLiteral("firesql({q}, {select count(*) as k from evq_t where code = :nosuch})"));
    EXPECT_EQ(eval(QStringLiteral("sqlget({q}, {k})")), QStringLiteral("0"));

    // Macros build statement text from variables; values still go in as parameters.
    ev->RegisterVar(QStringLiteral("tbl"), u'c', QStringLiteral("evq_t"));
    ev->RegisterVar(QStringLiteral("c"), u'c', QStringLiteral("A1"));
    eval(QStringLiteral("firesql({q}, {select name from {tbl} where code = :c})"));
    EXPECT_EQ(eval(QStringLiteral("sqlget({q}, {name})")), QStringLiteral("abcd"));
    ev->RegisterVar(QStringLiteral("bad"), u'c', QStringLiteral("select name from {tbl where code = :c"));
    EXPECT_EQ(failure(QStringLiteral("firesql({q}, bad)")),
              QStringLiteral("Invalid sql select name from {tbl where code = :c"));
}

TEST_P(SqlBuiltins, FindRecordMovesTheCurrentRow)
{
    eval(QStringLiteral("firesql({q}, {select id, name from evq_t order by id})"));
    // An integer column is searched as a number.
    EXPECT_EQ(eval(QStringLiteral("findrecord({q}, {id}, {12})")), QStringLiteral("T"));
    EXPECT_EQ(eval(QStringLiteral("sqlget({q}, {name})")), QStringLiteral("xyz"));
    EXPECT_EQ(eval(QStringLiteral("findrecord({q}, {id}, {2})")), QStringLiteral("T"));
    EXPECT_EQ(eval(QStringLiteral("sqlget({q}, {name})")), QStringLiteral("ABC"));
    // Not found: the scan ends on the last row.
    EXPECT_EQ(eval(QStringLiteral("findrecord({q}, {id}, {99})")), QStringLiteral("F"));
    EXPECT_EQ(eval(QStringLiteral("sqlget({q}, {id})")), QStringLiteral("12"));

    // A text column matches the whole value without regard to case; without a match the row stays.
    EXPECT_EQ(eval(QStringLiteral("findrecord({q}, {name}, {abc})")), QStringLiteral("T"));
    EXPECT_EQ(eval(QStringLiteral("sqlget({q}, {id})")), QStringLiteral("2"));
    EXPECT_EQ(eval(QStringLiteral("findrecord({q}, {name}, {abcde})")), QStringLiteral("F"));
    EXPECT_EQ(eval(QStringLiteral("sqlget({q}, {id})")), QStringLiteral("2"));

    EXPECT_EQ(failure(QStringLiteral("findrecord({q}, {nosuch}, {1})")),
              QStringLiteral("Unable to Evaluate an expression : SQLGetnosuch"));
    EXPECT_EQ(eval(QStringLiteral("findrecord({never}, {id}, {1})")), QString());
}

TEST_P(SqlBuiltins, GetDelimitedStrJoinsAColumn)
{
    const struct {
        const char* expr;
        const char* value;
    } cases[] = {
        {"getdelimitedstr({select code from evq_t order by id}, {code}, {})", "A1,B2,C3"},
        {"getdelimitedstr({select code from evq_t order by id}, {code}, {; })", "A1; B2; C3"},
        {"getdelimitedstr({select code from evq_t where id < 0}, {code}, {})", ""},
        {"getdelimitedstr({select code from evq_t}, {nosuch}, {})", ""},
        // Not a select: nothing runs (the statement would fail).
        {"getdelimitedstr({with x as (select 1) select nosuch from x}, {code}, {})", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(QString::fromUtf8(c.expr)), QString::fromUtf8(c.value)) << c.expr;
}

TEST_P(SqlBuiltins, SqlRegVarRegistersColumnsOrNameValueRows)
{
    exec({"update evq_t set pic = null"});
    eval(QStringLiteral("sqlregvar({select id, name, amt, note, pic from evq_t where id < 10 order by id}, {True})"));
    // The last row's values remain; the image column is left out; long text counts as characters.
    EXPECT_EQ(ev->GetVarValue(QStringLiteral("name")), QStringLiteral("ABC"));
    EXPECT_EQ(ev->GetVarValue(QStringLiteral("id")), QStringLiteral("2"));
    EXPECT_EQ(ev->LastVarType, QStringLiteral("n"));
    EXPECT_EQ(ev->GetVarValue(QStringLiteral("note")), QStringLiteral("second"));
    EXPECT_EQ(ev->LastVarType, QStringLiteral("c"));
    EXPECT_EQ(ev->Varlist.indexOf(QStringLiteral("pic")), -1);
    EXPECT_EQ(ev->MemVarList, (QStringList{QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("amt"),
                                           QStringLiteral("note")}));
    EXPECT_EQ(ev->MemValList.at(1), QStringLiteral("ABC"));
    EXPECT_EQ(ev->MemTypeStr, QStringLiteral("ncnc"));

    eval(QStringLiteral("sqlregvar({select 'qty' as varname, '7' as varvalue, 'n' as vartype from evq_t where id = 1}, {})"));
    EXPECT_EQ(ev->GetVarValue(QStringLiteral("qty")), QStringLiteral("7"));
    EXPECT_EQ(ev->LastVarType, QStringLiteral("n"));
    // Without the column vartype nothing is registered.
    eval(QStringLiteral("sqlregvar({select 'other' as varname, '7' as varvalue from evq_t where id = 1}, {f})"));
    EXPECT_EQ(ev->Varlist.indexOf(QStringLiteral("other")), -1);
}

TEST_P(SqlBuiltins, APostgresCallRunsAsASelectAndIsNotHeld)
{
    if (!pg())
        GTEST_SKIP() << "the call rewrite is PostgreSQL's";
    exec({"create or replace function evq_touch() returns void as $$ update evq_t set name = 'touched' where id = 1 $$ "
          "language sql"});
    eval(QStringLiteral("firesql({p}, {CALL evq_touch()})"));
    EXPECT_EQ(count(QStringLiteral("evq_t"), QStringLiteral("name = 'touched'")), 1);
    // (PostgreSQL refuses CALL for a function: the rewrite is what made it run.)
    EXPECT_EQ(eval(QStringLiteral("sqlget({p}, {x})")), QString());
    EXPECT_TRUE(ev->QueryList.empty());
    exec({"drop function evq_touch()"});
}

EVAL_ON_SERVERS(SqlBuiltins);

}  // namespace
