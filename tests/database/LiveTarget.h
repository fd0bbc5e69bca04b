// Connection records for the database tests: a facade target on the test servers (dialect,
// driver profile, the server behind it, a fresh open connection), and a record over a recording
// connection for the dialects without a server here.
#pragma once
#include <memory>

#include "ServerParams.h"
#include "TestSupport.h"
#include "sql/RecordingSqlConnection.h"
#include "sql/SqlConnection.h"
#include "uConnect.h"

// A plain connection to a test server in the given dialect and driver profile, opened.
inline std::unique_ptr<SqlConnection> OpenServerConnection(const testsupport::DbServer& s, SqlDialect dialect,
                                                           DriverProfile profile = DriverProfile::Dbx) {
    auto c = SqlConnection::Create(testsupport::connectionParams(s, dialect, profile));
    c->Open();
    return c;
}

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
        return OpenServerConnection(server(), DialectFromDbType(QString::fromLatin1(dbType)),
                                    ProfileFromName(QString::fromLatin1(driver)));
    }
    // Makes con a record of this target with an open connection in its driver's slot.
    void connect(TConnection& con) const {
        con.DbType = QString::fromLatin1(dbType);
        con.Driver = QString::fromLatin1(driver);
        (isAdo() ? con.ado : con.dbx) = open();
    }
};

// Makes con a record of the dialect over an open recording connection, which it returns.
inline RecordingSqlConnection* RecordInto(TConnection& con, const QString& dbType, const QString& driver) {
    con.DbType = dbType;
    con.Driver = driver;
    const bool ado = driver == u"ado";
    auto r = std::make_unique<RecordingSqlConnection>(DialectFromDbType(dbType), ado ? DriverProfile::Ado : DriverProfile::Dbx);
    r->Open();
    RecordingSqlConnection* rec = r.get();
    (ado ? con.ado : con.dbx) = std::move(r);
    return rec;
}

// The three targets the servers here can run: PostgreSQL on both profiles, MariaDB on dbExpress.
#define RIVLET_LIVE_TARGETS                                                     \
    ::testing::Values(LiveTarget{"PostgresDbx", "postgre", "dbx"},              \
                      LiveTarget{"PostgresAdo", "postgre", "ado"},              \
                      LiveTarget{"MariaDbDbx", "mariadb", "dbx"}),              \
        [](const auto& info) { return std::string(info.param.name); }
