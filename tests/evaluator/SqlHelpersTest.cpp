// Macro expansion of statements and the parameter names of a statement.
#include <gtest/gtest.h>

#include "EvalTestSupport.h"
#include "sql/RecordingSqlConnection.h"
#include "uConnect.h"
#include "uDBManager.h"

namespace {

using SqlHelpers = EvalFixture;

TEST_F(SqlHelpers, MacrosTakeVariableValuesAndExpandInTurn)
{
    ev->RegisterVar(QStringLiteral("tbl"), u'c', QStringLiteral("sales"));
    ev->RegisterVar(QStringLiteral("cond"), u'c', QStringLiteral("region = '{Region}'"));
    ev->RegisterVar(QStringLiteral("region"), u'c', QStringLiteral("north"));
    struct Case {
        const char* text;
        const char* expanded;
    };
    const Case cases[] = {
        {"select * from t", "select * from t"},
        {"select * from {TBL} where {cond}", "select * from sales where region = 'north'"},
        {"select '{unknown}' from {tbl}", "select '' from sales"},
        {"{tbl}{tbl}", "salessales"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ev->ExpandSQLMacros(QString::fromUtf8(c.text)), QString::fromUtf8(c.expanded)) << c.text;

    EXPECT_EQ(testsupport::errorMessageOf<Exception>([&] { ev->ExpandSQLMacros(QStringLiteral("select {tbl")); }),
              QStringLiteral("Invalid sql select {tbl"));
    // A value that reproduces its own macro would expand for ever.
    ev->RegisterVar(QStringLiteral("self"), u'c', QStringLiteral("x{self}"));
    const QString msg = testsupport::errorMessageOf<Exception>([&] { ev->ExpandSQLMacros(QStringLiteral("a {self}")); });
    EXPECT_TRUE(msg.startsWith(QStringLiteral("Invalid sql a {self}"))) << msg.toStdString();
}

TEST_F(SqlHelpers, ExtractQueryParamsListsTheMarkersOfTheExpandedStatement)
{
    testsupport::CurrentDirScope cwd(dir.path());   // the manager's connection registry writes here
    TConnection con;
    con.DbType = QStringLiteral("postgre");
    con.Driver = QStringLiteral("dbx");
    auto rec = std::make_unique<RecordingSqlConnection>(SqlDialect::PostgreSql, DriverProfile::Dbx);
    rec->Open();
    con.dbx = std::move(rec);
    TDBManager dbm;
    dbm.Connection = &con;
    TEVAL e(nullptr, &dbm);
    EXPECT_EQ(e.gf, dbm.gf);
    e.RegisterVar(QStringLiteral("extra"), u'c', QStringLiteral("and c = :third"));
    struct Case {
        const char* sql;
        const char* names;
    };
    const Case cases[] = {
        {"select * from t", ""},
        {"select * from t where a = :first and b = :Second {extra}", "first,Second,third"},
        {"select a::text, ':quoted' from t where x = :x", "x"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(e.Evaluate(QStringLiteral("ExtractQueryParams({") + QString::fromUtf8(c.sql) +
                               QStringLiteral("})")))
            << e.ErrorMsg.toStdString();
        EXPECT_EQ(e.Value, QString::fromUtf8(c.names)) << c.sql;
    }
    // Without a session there is no dataset to parse the statement.
    EXPECT_FALSE(ev->Evaluate(QStringLiteral("ExtractQueryParams({select :a from t})")));
    EXPECT_TRUE(ev->ErrorMsg.startsWith(QStringLiteral("Database connection not established")));
}

}  // namespace
