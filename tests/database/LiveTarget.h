// A facade target on the test servers: dialect and driver profile, the server behind it, and a
// fresh open connection to it.
#pragma once
#include <memory>

#include "TestSupport.h"
#include "sql/SqlConnection.h"

struct LiveTarget {
    const char* name;
    const char* dbType;
    const char* driver;

    bool isPg() const { return QString::fromLatin1(dbType) == u"postgre"; }
    bool isAdo() const { return QString::fromLatin1(driver) == u"ado"; }
    testsupport::DbServer server() const {
        return isPg() ? testsupport::postgresServer() : testsupport::mariadbServer();
    }
    std::unique_ptr<SqlConnection> open() const {
        const testsupport::DbServer s = server();
        SqlConnectionParams p;
        p.dialect = DialectFromDbType(QString::fromLatin1(dbType));
        p.profile = ProfileFromName(QString::fromLatin1(driver));
        p.host = s.host;
        p.port = s.port;
        p.database = s.database;
        p.user = s.user;
        p.password = s.password;
        auto c = SqlConnection::Create(p);
        c->Open();
        return c;
    }
};

// The three targets the servers here can run: PostgreSQL on both profiles, MariaDB on dbExpress.
#define RIVLET_LIVE_TARGETS                                                     \
    ::testing::Values(LiveTarget{"PostgresDbx", "postgre", "dbx"},              \
                      LiveTarget{"PostgresAdo", "postgre", "ado"},              \
                      LiveTarget{"MariaDbDbx", "mariadb", "dbx"}),              \
        [](const auto& info) { return std::string(info.param.name); }
