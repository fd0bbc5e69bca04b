// Shared pieces of the provider tests: a temporary current folder with a connections file, and
// database managers connected to the test servers or to a recording connection.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "RtlFormat.h"
#include "TestSupport.h"
#include "sql/RecordingSqlConnection.h"
#include "uDBManager.h"
#include "uMvProvider.h"

namespace providertest {

enum class Server { Postgres, MariaDb };

inline const char* serverName(Server s) { return s == Server::Postgres ? "postgres" : "mariadb"; }

// A temporary current folder (the start folder) with fixed format settings and an error log.
class ProviderFixture {
protected:
    testsupport::TempDir dir;
    testsupport::CurrentDirScope cwd{dir.path()};
    ScopedFormatSettings formats{TFormatSettings()};

    // Writes one connection into "mvapps.xml" of the folder.
    void writeConnection(const QString& name, const QString& db, const QString& driver, const QString& dbcon,
                         const QString& dbuser, const QString& pwd) const;
    // A manager whose settings object logs errors to "errors.log" of the folder.
    std::unique_ptr<TDBManager> manager() const;
    // A manager connected to the server; null when it is not running. takeNumber: the session
    // takes a connection number (the database must hold the connection-number objects).
    std::unique_ptr<TDBManager> connect(Server s, bool takeNumber = false);
    // A manager on a recording connection of the dialect dbType (any of the six dialect names).
    struct Recorded {
        std::unique_ptr<TDBManager> dbm;
        RecordingSqlConnection* conn = nullptr;
    };
    Recorded record(const QString& dbType);
    QString errorLog() const { return QString::fromUtf8(dir.read(QStringLiteral("errors.log"))); }
};

// A provider over a manager connected to the test server of the parameter. Derived fixtures call
// SetUp first and go on only when mv is set (the test is skipped or failed otherwise).
class ServerTest : public ProviderFixture, public ::testing::TestWithParam<Server> {
protected:
    std::unique_ptr<TDBManager> dbm;
    std::unique_ptr<TMvProvider> mv;

    void SetUp() override;
    void exec(const QString& sql, const QString& values = {}, const QString& types = {}) {
        mv->ExecSQL(sql, values, types, false);
    }
    // Each answer row of a select as its values joined by "/" (a null is empty).
    QStringList rowTexts(const QString& sql);
    // Drops the tables when the test had a connection.
    void dropTables(const QStringList& tables);
    // The server's blob column type.
    QString blobType() const;
    // The picture and attachment tables the provider's file routines read and write: images,
    // pics and atts.
    void createFileTables();
};

// The two servers as test parameters, named in the test names.
#define PROVIDER_ON_SERVERS(fixture)                                                                      \
    INSTANTIATE_TEST_SUITE_P(Servers, fixture,                                                            \
                             ::testing::Values(::providertest::Server::Postgres, ::providertest::Server::MariaDb), \
                             [](const auto& info) { return std::string(::providertest::serverName(info.param)); })

}  // namespace providertest
