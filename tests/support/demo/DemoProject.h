// A small project for the front end's tests, the end-to-end runs and the benchmarks: a database
// of its own on a test server with the definition tables (tstructs, molvarreports, rivletlink)
// and business tables (customers, invoices, stock movements), the stored layouts of
// tests/fixtures/frontend, and a start folder with "mvapps.xml" and "mvprops.xml".
#pragma once
#include <QString>
#include <memory>

#include "TestSupport.h"

class SqlConnection;

namespace demo {

enum class Kind { Postgres, MariaDb };

struct Server {
    Kind kind = Kind::Postgres;
    testsupport::DbServer db;
    QString database;   // the project's own database on that server
};

// Drops and creates server.database and fills it: customers 1..9 with invoices (customer 7 has
// the invoice numbers "INV-7-..."), moveRows stock movements, and the tables molvarreports,
// rivletlink and tstructs (forms "sales" and "stock").
void createDatabase(const Server& server, int moveRows = 20);

// A connection to server.database (open).
std::unique_ptr<SqlConnection> connect(const Server& server);

// Writes "mvapps.xml" with one connection named connectionName and an empty "mvprops.xml" into
// folder.
void writeStartFolder(const QString& folder, const QString& connectionName, const Server& server);

// The project database on the PostgreSQL test server (created and filled as createDatabase
// does) and its connection connectionName written into startFolder as writeStartFolder does. The
// server must be running: a test checks testsupport::postgresServer() with RIVLET_NEED_SERVER
// first.
Server postgresProject(const QString& startFolder, const QString& database, int moveRows = 20,
                       const QString& connectionName = QStringLiteral("demo"));

// Stores the layouts invoice, customers and biglist (compressed) and links invoice and
// customers to the form "sales" with output "pdf"; through the program's own report storage,
// connecting connectionName from the start folder.
void storeLayouts(const QString& startFolder, const QString& connectionName);
// Stores sourceFolder/<caption>.fr3 under caption the same way.
void storeLayout(const QString& startFolder, const QString& connectionName, const QString& caption,
                 const QString& sourceFolder);

}  // namespace demo
