// The SQL answers in XML on the PostgreSQL and MariaDB test servers: the answer and one-record
// documents exact to the byte, parameters bound by position, the parameter list, the column
// probe and the statement hook.
#include <gtest/gtest.h>

#include "ProviderTestSupport.h"
#include "uMvProvider.h"
#include "uXDS.h"

using providertest::Server;

namespace {

class SqlAnswer : public providertest::ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (!mv) return;
        const bool pg = GetParam() == Server::Postgres;
        run(QStringLiteral("drop table if exists prov_items"));
        run(pg ? QStringLiteral("create table prov_items (id integer, amount numeric(10,2), name varchar(40), born date, "
                                "stamp timestamp, note text, pic bytea)")
               : QStringLiteral("create table prov_items (id int, amount decimal(10,2), name varchar(40), born date, "
                                "stamp datetime, note text, pic blob)"));
    }
    void TearDown() override { dropTables({QStringLiteral("prov_items")}); }
    QString run(const QString& sql, const QString& values = {}, const QString& types = {}, bool withData = true) {
        return mv->ExecSQL(sql, values, types, withData)->Xml();
    }
};

TEST_P(SqlAnswer, StatementsAnswerExactDocuments) {
    const bool pg = GetParam() == Server::Postgres;
    const QString all = QStringLiteral("select id, amount, name, born, stamp, note, pic from prov_items order by id");
    const QString schema = QStringLiteral(
        "<schema><id type=\"n\"/><amount type=\"n\"/><name type=\"c\"/><born type=\"d\"/><stamp type=\"d\"/>"
        "<note type=\"c\"/><pic type=\"c\"/></schema>");
    const QString row1 = QStringLiteral(
        "<row><id>1</id><amount>12.5</amount><name>O'Neil \"&lt;&amp;&gt;\"</name><born>29/02/2024</born>"
        "<stamp>29/02/2024 13:45:10</stamp><note>memo text</note><pic>abc</pic></row>");
    struct Case {
        QString sql, values, types;
        bool withData;
        QString expected;
    };
    const Case cases[] = {
        // Nothing yet: schema, and data only when rows are asked for.
        {all, {}, {}, true, QStringLiteral("<root>") + schema + QStringLiteral("<data/></root>")},
        {all, {}, {}, false, QStringLiteral("<root>") + schema + QStringLiteral("</root>")},
        // Rows written with typed parameters: number, number, text with quotes and markup, dates.
        {QStringLiteral("insert into prov_items (id, amount, name, born, stamp, note) values (:id, :amt, :nm, :b, :st, :nt)"),
         QStringLiteral("1,12.50,O'Neil \"<&>\",29/02/2024,29/02/2024 13:45:10,memo text"), QStringLiteral("nncddc"), true,
         QStringLiteral("<root/>")},
        {QStringLiteral("insert into prov_items (id, amount, name) values (:id, :amt, :nm)"), QStringLiteral("2,-3,plain"),
         QStringLiteral("nnc"), true, QStringLiteral("<root/>")},
        {pg ? QStringLiteral("update prov_items set pic = decode('616263', 'hex') where id = 1")
            : QStringLiteral("update prov_items set pic = x'616263' where id = 1"),
         {}, {}, true, QStringLiteral("<root/>")},
        // Nulls answer empty elements; the large object answers its content.
        {all, {}, {}, true,
         QStringLiteral("<root>") + schema + QStringLiteral("<data>") + row1 +
             QStringLiteral("<row><id>2</id><amount>-3</amount><name>plain</name><born/><stamp/><note/><pic/></row>"
                            "</data></root>")},
        // The value is bound, never part of the statement: a quote cannot widen the condition.
        {QStringLiteral("select id from prov_items where name = :nm"), QStringLiteral("x' or '1'='1"), QStringLiteral("c"),
         true, QStringLiteral("<root><schema><id type=\"n\"/></schema><data/></root>")},
        {QStringLiteral("select id from prov_items where name = :nm"), QStringLiteral("O'Neil \"<&>\""),
         QStringLiteral("c"), true, QStringLiteral("<root><schema><id type=\"n\"/></schema><data><row><id>1</id></row></data></root>")},
        // The first empty value ends the list: only 2 is bound.
        {QStringLiteral("select name from prov_items where id = :i"), QStringLiteral("2,,1"), QStringLiteral("nnn"), true,
         QStringLiteral("<root><schema><name type=\"c\"/></schema><data><row><name>plain</name></row></data></root>")},
        // A change statement answers an empty root, rows asked for or not; capitals still open.
        {QStringLiteral("update prov_items set note = :n where id = :i"), QStringLiteral("changed,2"), QStringLiteral("cn"),
         true, QStringLiteral("<root/>")},
        {QStringLiteral("SELECT note FROM prov_items WHERE id = 2"), {}, {}, true,
         QStringLiteral("<root><schema><note type=\"c\"/></schema><data><row><note>changed</note></row></data></root>")},
        // Only "select" and one blank as the first seven characters open a statement.
        {QStringLiteral(" select id from prov_items"), {}, {}, true, QStringLiteral("<root/>")},
        {QStringLiteral("select\nid from prov_items"), {}, {}, true, QStringLiteral("<root/>")},
        {QStringLiteral("delete from prov_items where id = :i"), QStringLiteral("2"), QStringLiteral("n"), true,
         QStringLiteral("<root/>")},
        {QStringLiteral("select count(*) as n from prov_items"), {}, {}, true,
         QStringLiteral("<root><schema><n type=\"n\"/></schema><data><row><n>1</n></row></data></root>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        EXPECT_EQ(run(c.sql, c.values, c.types, c.withData), c.expected);
    }
}

TEST_P(SqlAnswer, OneRecordAnswerListsEveryRow) {
    run(QStringLiteral("insert into prov_items (id, name) values (1, 'a<b'), (2, null), (3, 'c')"));
    EXPECT_EQ(mv->GetOneRecord(QStringLiteral("select id, name from prov_items where id >= :i order by id"),
                               QStringLiteral("1"), QStringLiteral("n"))->Xml(),
              "<root><row><id>1</id><name>a&lt;b</name></row><row><id>2</id><name/></row>"
              "<row><id>3</id><name>c</name></row></root>");
    EXPECT_EQ(mv->GetOneRecord(QStringLiteral("select id from prov_items where id > 9"), {}, {})->Xml(), "<root/>");
    EXPECT_EQ(mv->GetOneRecord(QStringLiteral("delete from prov_items where id = 3"), {}, {})->Xml(), "<root/>");
    EXPECT_EQ(mv->GetOneRecord(QStringLiteral("select count(*) as n from prov_items"), {}, {})->Xml(),
              "<root><row><n>2</n></row></root>");
}

TEST_P(SqlAnswer, ParametersListedAndColumnsProbed) {
    EXPECT_EQ(mv->GetParam(QStringLiteral("select * from prov_items where id = :id and name = :nm or id = :id"))->Xml(),
              "<root><id/><nm/></root>");
    EXPECT_EQ(mv->GetParam(QStringLiteral("select * from prov_items"))->Xml(), "<root/>");

    EXPECT_TRUE(mv->FieldFound(QStringLiteral("amount"), QStringLiteral("prov_items")));
    EXPECT_TRUE(errorLog().isEmpty());
    EXPECT_FALSE(mv->FieldFound(QStringLiteral("nosuchcol"), QStringLiteral("prov_items")));
    EXPECT_TRUE(errorLog().contains(u"\\uMvprovider\\FieldFound - ")) << errorLog().toStdString();
    EXPECT_FALSE(mv->FieldFound(QStringLiteral("id"), QStringLiteral("prov_nosuchtable")));
    // The provider's own dataset is untouched by a failed probe.
    EXPECT_EQ(run(QStringLiteral("select count(*) as n from prov_items")),
              "<root><schema><n type=\"n\"/></schema><data><row><n>0</n></row></data></root>");
}

TEST_P(SqlAnswer, ErrorsReachTheCallerAfterTheFacadeLoggedThem) {
    EXPECT_NE(testsupport::errorMessageOf<Exception>([&] { run(QStringLiteral("select nosuchcol from prov_items")); }),
              "<no error>");
    EXPECT_TRUE(errorLog().contains(u"\\uXDS\\open - "));
    EXPECT_NE(testsupport::errorMessageOf<Exception>([&] { run(QStringLiteral("update prov_nosuchtable set a = 1")); }),
              "<no error>");
    EXPECT_TRUE(errorLog().contains(u"\\uXDS\\execsql - "));
}

TEST_P(SqlAnswer, EveryColumnComesBackUnderAValidName) {
    // Columns without an alias, or with one that is no element name: a call is named by its
    // function, other names have "_" for what an element name cannot hold. Each server names an
    // expression its own way ("?column?" on PostgreSQL, the expression's text on MariaDB).
    const bool pg = GetParam() == Server::Postgres;
    run(QStringLiteral("insert into prov_items (id, name) values (1, 'a'), (2, 'b')"));
    struct Case {
        QString sql, expected;
    };
    const Case cases[] = {
        {QStringLiteral("select count(*) from prov_items"),
         QStringLiteral("<root><schema><count type=\"n\"/></schema><data><row><count>2</count></row></data></root>")},
        {QStringLiteral("select max(id), min(name) from prov_items"),
         QStringLiteral("<root><schema><max type=\"n\"/><min type=\"c\"/></schema><data><row><max>2</max><min>a</min></row>"
                        "</data></root>")},
        // Names that collide: a name the statement gives is kept (by its first column); every
        // other column gets "_2", "_3", ... in column order, the first suffix no name of the
        // answer has.
        {QStringLiteral("select 1 as \"a b\", id, id from prov_items where id = 1"),
         QStringLiteral("<root><schema><a_b type=\"n\"/><id type=\"n\"/><id_2 type=\"n\"/></schema><data><row><a_b>1</a_b>"
                        "<id>1</id><id_2>1</id_2></row></data></root>")},
        {QStringLiteral("select count(*), count(id), count(name) from prov_items"),
         QStringLiteral("<root><schema><count type=\"n\"/><count_2 type=\"n\"/><count_3 type=\"n\"/></schema><data><row>"
                        "<count>2</count><count_2>2</count_2><count_3>2</count_3></row></data></root>")},
        {QStringLiteral("select 1 as a_b, 2 as \"a b\", 3 as a_b_2 from prov_items where id = 1"),
         QStringLiteral("<root><schema><a_b type=\"n\"/><a_b_3 type=\"n\"/><a_b_2 type=\"n\"/></schema><data><row>"
                        "<a_b>1</a_b><a_b_3>2</a_b_3><a_b_2>3</a_b_2></row></data></root>")},
        // PostgreSQL names both calls "count", MariaDB "count(*)" and "count(id)": the alias
        // count_2 keeps its name on both, and the second call takes count_3.
        {QStringLiteral("select count(*), count(id), 9 as count_2 from prov_items"),
         QStringLiteral("<root><schema><count type=\"n\"/><count_3 type=\"n\"/><count_2 type=\"n\"/></schema><data><row>"
                        "<count>2</count><count_3>2</count_3><count_2>9</count_2></row></data></root>")},
        {QStringLiteral("select 9 as count_2, id as count_3, count(*) from prov_items where id = 1 group by id"),
         QStringLiteral("<root><schema><count_2 type=\"n\"/><count_3 type=\"n\"/><count type=\"n\"/></schema><data><row>"
                        "<count_2>9</count_2><count_3>1</count_3><count>1</count></row></data></root>")},
        {QStringLiteral("select count(*), count(id), 7 as count_2, 8 as count_3 from prov_items"),
         QStringLiteral("<root><schema><count type=\"n\"/><count_4 type=\"n\"/><count_2 type=\"n\"/><count_3 type=\"n\"/>"
                        "</schema><data><row><count>2</count><count_4>2</count_4><count_2>7</count_2><count_3>8</count_3>"
                        "</row></data></root>")},
        // An alias the same as a call's name: PostgreSQL names the call "count" too, so the first
        // column keeps it; MariaDB's call is named by its text, and the alias keeps its name.
        {QStringLiteral("select count(*), 9 as count from prov_items"),
         pg ? QStringLiteral("<root><schema><count type=\"n\"/><count_2 type=\"n\"/></schema><data><row><count>2</count>"
                             "<count_2>9</count_2></row></data></root>")
            : QStringLiteral("<root><schema><count_2 type=\"n\"/><count type=\"n\"/></schema><data><row><count_2>2</count_2>"
                             "<count>9</count></row></data></root>")},
        {QStringLiteral("select id+1 from prov_items where id = 1"),
         pg ? QStringLiteral("<root><schema><_column_ type=\"n\"/></schema><data><row><_column_>2</_column_></row></data></root>")
            : QStringLiteral("<root><schema><id_1 type=\"n\"/></schema><data><row><id_1>2</id_1></row></data></root>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        EXPECT_EQ(run(c.sql), c.expected);
    }
    EXPECT_EQ(mv->GetOneRecord(QStringLiteral("select count(*) from prov_items"), {}, {})->Xml(),
              "<root><row><count>2</count></row></root>");
    EXPECT_EQ(mv->GetOneRecord(QStringLiteral("select max(id), max(name) from prov_items"), {}, {})->Xml(),
              "<root><row><max>2</max><max_2>b</max_2></row></root>");
    EXPECT_EQ(mv->ExecSQLThroughCDS(QStringLiteral("select count(*) from prov_items"), {}, {}, true)->Xml(),
              "<root><schema><count type=\"n\"/></schema><data><row><count>2</count></row></data></root>");
}

TEST_P(SqlAnswer, HookReportsExecutedStatementsWhileSet) {
    QStringList seen;
    mv->UpdateChanges = [&seen](const QString& sql) { seen << sql; };
    const QString ins = QStringLiteral("insert into prov_items (id) values (:i)");
    run(ins, QStringLiteral("1"), QStringLiteral("n"));
    mv->SetUpdateChanges(true);
    run(ins, QStringLiteral("2"), QStringLiteral("n"));
    run(QStringLiteral("select id from prov_items"));
    mv->SetUpdateChanges(false);
    run(ins, QStringLiteral("3"), QStringLiteral("n"));
    EXPECT_EQ(seen, QStringList{ins});
}

PROVIDER_ON_SERVERS(SqlAnswer);

}  // namespace
