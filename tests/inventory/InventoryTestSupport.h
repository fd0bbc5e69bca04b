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

// The ledger. Issues carry their value as posted; the valuator reads values of receipts only.
// Row 6 is cancelled; row 4 is at location 2.
//
//  id item date   pm qty value src loc comp br bt cancel
//   1   1  01/01  p  10   100   0   1   1   1  1   F
//   2   1  05/01  p  10   300   0   1   1   1  1   F
//   3   1  10/01  m  15   300 501   1   1   1  1   F
//   4   1  12/01  p  20   500   0   2   1   1  1   F
//   5   1  15/01  m   4    80 502   1   1   1  1   F
//   6   1  20/01  p  10   200   0   1   1   1  1   T
//   7   2  03/01  m   5    50   0   1   1   1  1   F     (issues only)
//   8   3  01/01  p   5    50   0   1   1   1  1   F     (filters)
//   9   3  02/01  p   7   140   0   1   2   1  2   F
//  10   3  03/01  p  11   330   0   1   1   2  1   F
//  11   4  01/01  p  10   100   0   1   1   1  1   F     (age)
//  12   4  20/01  p  10   200   0   1   1   1  1   F
//  13   4  01/02  m  15   250   0   1   1   1  1   F
//  14   4  25/02  p  10   300   0   1   1   1  1   F
inline const char* const kLedgerRows[] = {
    "1,1,'2026-01-01','p',10,100,0,1,1,1,1,'F'",  "2,1,'2026-01-05','p',10,300,0,1,1,1,1,'F'",
    "3,1,'2026-01-10','m',15,300,501,1,1,1,1,'F'", "4,1,'2026-01-12','p',20,500,0,2,1,1,1,'F'",
    "5,1,'2026-01-15','m',4,80,502,1,1,1,1,'F'",   "6,1,'2026-01-20','p',10,200,0,1,1,1,1,'T'",
    "7,2,'2026-01-03','m',5,50,0,1,1,1,1,'F'",     "8,3,'2026-01-01','p',5,50,0,1,1,1,1,'F'",
    "9,3,'2026-01-02','p',7,140,0,1,2,1,2,'F'",    "10,3,'2026-01-03','p',11,330,0,1,1,2,1,'F'",
    "11,4,'2026-01-01','p',10,100,0,1,1,1,1,'F'",  "12,4,'2026-01-20','p',10,200,0,1,1,1,1,'F'",
    "13,4,'2026-02-01','m',15,250,0,1,1,1,1,'F'",  "14,4,'2026-02-25','p',10,300,0,1,1,1,1,'F'",
};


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
    // The stock ledger `stockvalue` with the rows of kLedgerRows, made anew.
    void createStockLedger() {
        exec(QStringLiteral("drop table if exists stockvalue"));
        exec(QStringLiteral("create table stockvalue (stockvalueid int, itemid int, docdate date, doctime varchar(8), "
                            "plusorminus varchar(1), qty numeric(12,3), stockvalue numeric(14,3), sourceid int, "
                            "locid int, compid int, branchid int, batchid int, cancel varchar(1), "
                            "stock_qty numeric(12,3), stock_value numeric(14,3))"));
        for (const char* row : kLedgerRows)
            exec(QStringLiteral("insert into stockvalue (stockvalueid, itemid, docdate, plusorminus, qty, stockvalue, "
                                "sourceid, locid, compid, branchid, batchid, cancel) values (") +
                 QString::fromLatin1(row) + u')');
        exec(QStringLiteral("update stockvalue set doctime = '08:00', stock_qty = case when plusorminus = 'p' then "
                            "qty else -qty end, stock_value = case when plusorminus = 'p' then stockvalue else "
                            "-stockvalue end"));
    }
    void dropStockLedger() { exec(QStringLiteral("drop table if exists stockvalue")); }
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
