// Pagination: the page and count forms of each dialect as exact text, and pages read for real
// from the test PostgreSQL and MariaDB servers.
#include <gtest/gtest.h>

#include <memory>

#include "ConnectedManager.h"
#include "RtlExceptions.h"
#include "TestSupport.h"
#include "uConnect.h"
#include "uDBManager.h"
#include "uGeneralFunctions.h"
#include "uXDS.h"

using testsupport::DbServer;

namespace {

// A manager whose current connection record carries only the dialect: enough for the rewrite.
struct DialectManager {
    // The manager's registry creates its connections file in the current folder.
    testsupport::TempDir dir;
    testsupport::CurrentDirScope cwd{dir.path()};
    TDBManager m;
    TConnection record;
    explicit DialectManager(const char* dbType, int page, int size)
    {
        record.DbType = QString::fromLatin1(dbType);
        m.Connection = &record;
        m.gf->pagination_pageno = page;
        m.gf->pagination_pagesize = size;
    }
    ~DialectManager() { m.Connection = nullptr; }
};

TEST(Pagination, FormsPerDialect)
{
    const QString q = QStringLiteral("select id from t order by id");
    struct Case {
        const char* dbType;
        int page, size;
        bool count;
        QString expected;
    };
    const Case cases[] = {
        {"postgre", 0, 25, false, q},
        {"postgre", 0, 25, true, q},
        {"mysql", 1, 25, false, q + " LIMIT 25"},
        {"MySQL", 3, 25, false, q + " LIMIT 25 OFFSET 50"},
        {"postgre", 2, 10, false, q + " LIMIT 10 OFFSET 10"},
        {"mysql", 3, 25, true, "select  count(*) recno from (select  a.*   from ( " + q + " )a) aa"},
        {"oracle", 2, 500, false,
         "select  *  from (select  a.* , rownum mvrnum  from ( " + q + " )a  ) where mvrnum between 501 and 1000"},
        {"oracle", 2, 500, true, "select  count(*) recno from (select  a.* , rownum rnum  from ( " + q + " )a)"},
        {"access", 2, 10, false, q},
        {"access", 2, 10, true, q},
        {"mariadb", 2, 10, false, q},
        {"mariadb", 2, 10, true, q},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dbType) + " page " + std::to_string(c.page) + (c.count ? " count" : ""));
        DialectManager d(c.dbType, c.page, c.size);
        EXPECT_EQ(d.m.ChangeSqlForPagination(q, c.count), c.expected);
    }

    DialectManager first("mysql", -1, 25);
    EXPECT_EQ(first.m.ChangeSqlForPagination(q, false), q + " LIMIT 25");
    EXPECT_EQ(first.m.gf->pagination_pageno, 1);
}

TEST(Pagination, MsSqlRowNumberWindow)
{
    struct Case {
        const char* what;
        QString sql;
        bool count;
        QString expected;
    };
    const Case cases[] = {
        {"joined column with prefix, not selected",
         "select a.name from orders a join cust b on a.cid=b.id\r\norder by b.city", false,
         "select * from (select *,row_number() over (  order by city ) as mvrnum from ( select a.name,b.city   from "
         "orders a join cust b on a.cid=b.id ) as abc  ) xy  where mvrnum between 11 and 20 order by mvrnum"},
        {"same, count form", "select a.name from orders a join cust b on a.cid=b.id order by b.city", true,
         "select count(*) recno from (select row_number() over (  order by city ) as mvrnum, * from ( select "
         "a.name,b.city   from orders a join cust b on a.cid=b.id ) as abc  ) xy"},
        {"position of an aliased item",
         "select a.id, b.name as custname from orders a join cust b on a.cid=b.id order by a.id, 2 desc", false,
         "select * from (select *,row_number() over (  order by id,custname desc ) as mvrnum from ( select a.id, "
         "b.name as custname from orders a join cust b on a.cid=b.id ) as abc  ) xy  where mvrnum between 11 and "
         "20 order by mvrnum"},
        {"items with their own directions",
         "select a.id, b.name from orders a join cust b on a.cid=b.id order by a.id desc, 2 asc", false,
         "select * from (select *,row_number() over (  order by id desc,name asc ) as mvrnum from ( select a.id, "
         "b.name from orders a join cust b on a.cid=b.id ) as abc  ) xy  where mvrnum between 11 and 20 order by "
         "mvrnum"},
        {"distinct gets no extra column", "select distinct a.name from orders a order by a.city, a.name", false,
         "select * from (select *,row_number() over (  order by city,name ) as mvrnum from ( select distinct "
         "a.name from orders a ) as abc  ) xy  where mvrnum between 11 and 20 order by mvrnum"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DialectManager d("ms sql", 2, 10);
        EXPECT_EQ(d.m.ChangeSqlForPagination(c.sql, c.count), c.expected);
    }

    const QString unordered = QStringLiteral("select id from t");
    DialectManager ms("ms sql", 1, 10);
    EXPECT_EQ(testsupport::errorMessageOf<Exception>([&] { ms.m.ChangeSqlForPagination(unordered, false); }),
              "Order by clause is must for SQL pagination. Please check the defined SQL");
    DialectManager my("mysql", 1, 10);
    EXPECT_EQ(my.m.ChangeSqlForPagination(unordered, false), unordered + " LIMIT 10");
}

// Page 2 of five rows in pages of two, and the count, on the real servers.
TEST(Pagination, PagesReadFromRealServers)
{
    struct Server {
        const char* name;
        DbServer server;
        const char* db;
    };
    const Server servers[] = {{"postgre", testsupport::postgresServer(), "postgresql"},
                              {"maria", testsupport::mariadbServer(), "mariadb"}};
    for (const Server& s : servers) {
        SCOPED_TRACE(s.name);
        RIVLET_NEED_SERVER(s.server);
        ConnectedManager c;
        c.connect(s.server, s.db);
        TDBManager* m = c.m.get();
        c.exec({"drop table if exists pagerows", "create table pagerows (id int, name varchar(10))",
                "insert into pagerows values (1,'a'),(2,'b'),(3,'c'),(4,'d'),(5,'e')"});
        std::unique_ptr<TXDS> x(m->GetXDS());
        m->gf->pagination_pageno = 2;
        m->gf->pagination_pagesize = 2;
        const QString q = QStringLiteral("select id, name from pagerows order by id");
        x->SetSqlText(m->ChangeSqlForPagination(q, false));
        x->open();
        QStringList names;
        for (; !x->eof(); x->next()) names << x->fieldbyname(QStringLiteral("name"))->AsString();
        x->close();
        EXPECT_EQ(names, QStringList({"c", "d"}));

        x->SetSqlText(m->ChangeSqlForPagination(q, true));
        x->open();
        EXPECT_EQ(x->fieldbyname(QStringLiteral("recno"))->AsInteger(), 5);
        x->close();
        x->SetSqlText(QStringLiteral("drop table pagerows"));
        x->execsql();
    }
}

}  // namespace
