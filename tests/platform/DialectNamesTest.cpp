// Reading a connection's database type as a dialect: the names as connection files write them,
// other spellings of them, and a type no dialect profile knows.
#include "sql/SqlTypes.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

using namespace Qt::StringLiterals;

TEST(DialectNames, KnownTypesInAnySpellingAndUnknownOnes)
{
    using D = SqlDialect;
    struct Case {
        QString dbType;
        std::optional<SqlDialect> dialect;
    };
    const Case cases[] = {
        {u"postgre"_s, D::PostgreSql}, {u"postgresql"_s, D::PostgreSql}, {u"mysql"_s, D::MySql},
        {u"mariadb"_s, D::MySql},      {u"ms sql"_s, D::MsSql},          {u"oracle"_s, D::Oracle},
        {u"access"_s, D::Access},      {u" MS SQL "_s, D::MsSql},        {u"MariaDB"_s, D::MySql},
        {u"PostgreSQL\t"_s, D::PostgreSql},
        {u""_s, std::nullopt},         {u"mssql"_s, std::nullopt},       {u"sqlite"_s, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dbType.toStdString());
        EXPECT_EQ(TryDialectFromDbType(c.dbType), c.dialect);
        if (c.dialect)
            EXPECT_EQ(DialectFromDbType(c.dbType), *c.dialect);
        else
            EXPECT_EQ(testsupport::errorMessageOf<EDatabaseError>([&] { DialectFromDbType(c.dbType); }),
                      u"Unknown database type: "_s + c.dbType);
    }
}
