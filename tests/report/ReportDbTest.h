// A PostgreSQL test database for the report tests: customers (with dates, flags and amounts) and
// their orders in temporary tables, and a provider over the connection.
#pragma once
#include "TestSupport.h"
#include "data/SqlDataProvider.h"
#include "model/Layout.h"
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <memory>

namespace reporttest {

// Gives each test its own PostgreSQL session filled with a small fixed set of customers and
// orders. SetUp opens the connection, creates and fills the tables, then builds the provider over
// that same connection; TearDown undoes this in reverse. The tables are temporary, so only this
// session sees them and they vanish when it closes. Tests therefore have to read them through db_
// or provider_.
struct Customer { int id; const char* name; const char* city; double amount; const char* since; bool active; };
// Rows of one city are not adjacent: Oslo has ids 1, 3 and 6, so a query meant to group by city
// must sort.
inline const Customer kCustomers[] = {
    {1, "Anders Holm", "Oslo", 120.5, "2019-04-01", true},    {2, "Berta Kranz", "Berlin", 1999.99, "2020-11-15", true},
    {3, "Carl Øberg", "Oslo", 75, "2018-01-31", false},       {4, "Dora Weiß", "Berlin", 310.25, "2021-06-09", true},
    {5, "Emil Sand", "Paris", 42, "2022-02-28", false},       {6, "Frida Lund", "Oslo", 1250, "2017-12-24", true},
    {7, "Gustav Roth", "Paris", 880.8, "2023-07-04", true},   {8, "Hanna Berg", "Berlin", 15.75, "2016-09-30", false},
};
struct Order { int custid; const char* item; int qty; };
// Customer 1 has two orders, customer 3 has one and the others none, which covers details with
// several rows, one row and no rows.
inline const Order kOrders[] = {{1, "Bolts", 40}, {1, "Nuts", 25}, {3, "Washers", 7}};

class ReportDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto server = testsupport::postgresServer();
        RIVLET_NEED_SERVER(server);
        db_ = testsupport::openQtConnection("QPSQL", server, QStringLiteral("rptengine"));
        ASSERT_TRUE(db_.isOpen()) << db_.lastError().text().toStdString();
        QSqlQuery q(db_);
        ASSERT_TRUE(q.exec(QStringLiteral("create temp table rpt_customers (id int, name text, city text, amount numeric(12,2), "
                                          "since date, active boolean)")));
        ASSERT_TRUE(q.exec(QStringLiteral("create temp table rpt_orders (custid int, item text, qty int)")));
        for (const Customer& c : kCustomers) {
            // Values bind by position, so the order of the addBindValue calls must match the
            // column order of the create statement.
            q.prepare(QStringLiteral("insert into rpt_customers values (?, ?, ?, ?, ?, ?)"));
            q.addBindValue(c.id); q.addBindValue(QString::fromUtf8(c.name));
            q.addBindValue(QString::fromUtf8(c.city)); q.addBindValue(c.amount);
            q.addBindValue(QDate::fromString(QString::fromLatin1(c.since), Qt::ISODate)); q.addBindValue(c.active);
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        }
        for (const Order& o : kOrders) {
            q.prepare(QStringLiteral("insert into rpt_orders values (?, ?, ?)"));
            q.addBindValue(o.custid); q.addBindValue(QString::fromUtf8(o.item)); q.addBindValue(o.qty);
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        }
        provider_ = std::make_unique<rpt::SqlDataProvider>(db_);
    }
    // GoogleTest runs this even when SetUp stopped early, so provider_ may still be null here;
    // reset() accepts that.
    void TearDown() override {
        provider_.reset();
        db_.close();
        // Dropping this handle comes before removeDatabase, because Qt warns about a connection
        // that is still in use when it is removed.
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("rptengine"));
    }

    // A layout from tests/fixtures/report.
    static std::unique_ptr<rpt::Layout> load(const QString& name) {
        auto l = std::make_unique<rpt::Layout>();
        l->loadFromFile(testsupport::fixturePath(QStringLiteral("report/") + name));
        return l;
    }
    static QString fixtureText(const QString& name) {
        QFile f(testsupport::fixturePath(QStringLiteral("report/") + name));
        // ASSERT_TRUE cannot be used in a function that returns a value; a file that fails to open
        // records a failure and yields an empty string.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        return QString::fromUtf8(f.readAll());
    }

    QSqlDatabase db_;
    std::unique_ptr<rpt::SqlDataProvider> provider_;
};

}  // namespace reporttest
