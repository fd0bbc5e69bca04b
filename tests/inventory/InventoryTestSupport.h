// Shared pieces of the inventory tests: a manager connected to a test server (or to a recording
// connection) through the provider tests' fixture, statements run directly, and dates.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "ProviderTestSupport.h"
#include "RtlDateTime.h"
#include "RtlFormat.h"
#include "uDBManager.h"
#include "uXDS.h"

namespace inventorytest {

using providertest::Server;

inline TDateTime day(int y, int m, int d) { return EncodeDate(y, m, d); }

// A manager connected to the test server of the parameter; derived fixtures go on only when dbm
// is set (the test is skipped or failed otherwise).
class ServerFixture : public providertest::ProviderFixture, public ::testing::TestWithParam<Server> {
protected:
    std::unique_ptr<TDBManager> dbm;

    bool isPg() const { return GetParam() == Server::Postgres; }
    void SetUp() override {
        dbm = connect(GetParam());
        if (!dbm) {
            if (testsupport::databaseRequired()) FAIL() << "test database server missing";
            GTEST_SKIP() << "no test database server (run scripts/testdb start)";
        }
    }
    void exec(const QString& sql) {
        std::unique_ptr<TXDS> x(dbm->GetXDS());
        x->SetSqlText(sql);
        x->execsql();
    }
    void exec(std::initializer_list<QString> statements) {
        for (const QString& s : statements) exec(s);
    }
    // The rows of a query, each as its columns' texts joined by "|".
    QStringList rows(const QString& sql) {
        std::unique_ptr<TXDS> x(dbm->GetXDS());
        x->SetSqlText(sql);
        x->open();
        QStringList out;
        for (; !x->eof(); x->next()) {
            QStringList cols;
            for (const TXFieldValue& f : x->GetFields()) cols << f.value;
            out << cols.join(u'|');
        }
        return out;
    }
};

#define INVENTORY_ON_SERVERS(fixture)                                                                     \
    INSTANTIATE_TEST_SUITE_P(Servers, fixture,                                                            \
                             ::testing::Values(::providertest::Server::Postgres, ::providertest::Server::MariaDb), \
                             [](const auto& info) { return std::string(::providertest::serverName(info.param)); })

}  // namespace inventorytest
