/*
 * Builds a disposable project on a test server and stores report layouts in it. The database is
 * dropped and created through a session in the server's own database, then filled through a second
 * session in the new one. The start folder's "mvapps.xml" describes that database under a
 * connection name; the layout functions connect by this name through TDBManager and hand its
 * connection to TReportStorage. The order is therefore createDatabase, writeStartFolder, then
 * storeLayout or storeLayouts; postgresProject does the first two.
 */
#include "DemoProject.h"

#include <QDir>
#include <QFile>

#include "ReportStorage.h"
#include "sql/SqlConnection.h"
#include "sql/SqlQuery.h"
#include "uDBManager.h"
#include "uGeneralFunctions.h"

namespace demo {

namespace {

// The database comes as a parameter and s.db.database is not read here, so the same login serves
// both the administrative session and the project's. The caller owns the returned connection.
std::unique_ptr<SqlConnection> open(const Server& s, const QString& database)
{
    SqlConnectionParams p;
    p.dialect = s.kind == Kind::Postgres ? SqlDialect::PostgreSql : SqlDialect::MySql;
    p.profile = DriverProfile::Dbx;
    p.host = s.db.host;
    p.port = s.db.port;
    p.database = database;
    p.user = s.db.user;
    p.password = s.db.password;
    auto c = SqlConnection::Create(p);
    c->Open();
    return c;
}

void writeFile(const QString& fileName, const QByteArray& bytes)
{
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw EFOpenError(fileName);
    f.write(bytes);
}

}  // namespace

std::unique_ptr<SqlConnection> connect(const Server& server) { return open(server, server.database); }

// An existing database of that name is lost. The rows are computed from loop counters alone, so
// each run with the same moveRows gets the same data and tests can expect exact values.
void createDatabase(const Server& server, int moveRows)
{
    const bool pg = server.kind == Kind::Postgres;
    {
        // PostgreSQL refuses to drop the database a session is connected to, so server.database
        // must differ from server.db.database. There "with (force)" also ends sessions left in the
        // old database, which would otherwise block the drop. The block ends this session before
        // the project's own begins.
        auto admin = open(server, server.db.database);
        if (pg)
            admin->ExecDirect(QStringLiteral("drop database if exists %1 with (force)").arg(server.database));
        else
            admin->ExecDirect(QStringLiteral("drop database if exists %1").arg(server.database));
        admin->ExecDirect(QStringLiteral("create database %1").arg(server.database));
    }
    auto c = connect(server);
    const QString blob = pg ? QStringLiteral("bytea") : QStringLiteral("longblob");
    for (const QString& ddl : {
             QStringLiteral("create table molvarreports (caption varchar(100), design %1, blobno integer)").arg(blob),
             QStringLiteral("create table rivletlink (caption varchar(100), transid varchar(20), output varchar(20), "
                            "efont varchar(50))"),
             QStringLiteral("create table tstructs (name varchar(20), caption varchar(100), blobno integer)"),
             QStringLiteral("create table demo_customers (custid integer primary key, name varchar(60), city varchar(40))"),
             QStringLiteral("create table demo_invoices (invno varchar(20), custid integer, item varchar(60), "
                            "qty integer, amount numeric(12,2))"),
             QStringLiteral("create table demo_moves (moveid integer primary key, item varchar(60), qty integer, "
                            "amount numeric(12,2))")})
        c->ExecDirect(ddl);
    // The objects every project database holds for connection numbers and record ids. The
    // statements name the table in upper and lower case; MariaDB on Linux tells them apart.
    c->ExecDirect(QStringLiteral("create table connectinfo (connectno integer, lastnumber numeric(15,0), "
                                 "lastupdated %1, active char(1))").arg(pg ? QStringLiteral("timestamp") : QStringLiteral("datetime")));
    // PostgreSQL folds unquoted names to lower case, so both spellings reach the one table. The
    // other branch adds a view for the upper-case spelling.
    if (pg) {
        c->ExecDirect(QStringLiteral("create sequence connectnoseq"));
    } else {
        c->ExecDirect(QStringLiteral("create sequence connectno"));
        c->ExecDirect(QStringLiteral("create view CONNECTINFO as select * from connectinfo"));
    }
    c->ExecDirect(QStringLiteral("insert into tstructs (name, caption, blobno) values ('sales', 'Sales invoice', 1), "
                                 "('stock', 'Stock movement', 1)"));
    static const char* cities[] = {"Porto", "Lyon", "Graz"};
    QStringList customers, invoices;
    for (int id = 1; id <= 9; ++id) {
        // The remainder picks the city: customer 7 gets cities[1], Lyon, and customer 9 gets
        // cities[0], Porto.
        customers << QStringLiteral("(%1, 'Customer %1', '%2')").arg(id).arg(QLatin1String(cities[id % 3]));
        // Three invoices per customer, 27 in all. Customer 7 with n = 2 gives 'INV-7-2', 'Item
        // 7.2', quantity 4 and amount 72.50.
        for (int n = 1; n <= 3; ++n)
            invoices << QStringLiteral("('INV-%1-%2', %1, 'Item %1.%2', %3, %4.50)").arg(id).arg(n).arg(n * 2).arg(id * 10 + n);
    }
    c->ExecDirect(QStringLiteral("insert into demo_customers (custid, name, city) values ") + customers.join(u','));
    c->ExecDirect(QStringLiteral("insert into demo_invoices (invno, custid, item, qty, amount) values ") +
                  invoices.join(u','));
    // Inserts at most 1000 rows per statement to keep each one's text bounded: 2500 rows go in as
    // 1000, 1000 and 500. With moveRows 0 the loop never runs, so no insert with an empty value
    // list is sent.
    for (int from = 1; from <= moveRows; from += 1000) {
        QStringList rows;
        // Quantities run from 1 to 13 and amounts from 0.25 to 499.25. Row 1000 is 'Article 30',
        // quantity 13, amount 0.25.
        for (int id = from; id < from + 1000 && id <= moveRows; ++id)
            rows << QStringLiteral("(%1, 'Article %2', %3, %4.25)").arg(id).arg(id % 97).arg(id % 13 + 1).arg(id % 500);
        c->ExecDirect(QStringLiteral("insert into demo_moves (moveid, item, qty, amount) values ") + rows.join(u','));
    }
}

void writeStartFolder(const QString& folder, const QString& connectionName, const Server& server)
{
    const bool pg = server.kind == Kind::Postgres;
    // The parts are joined by backslashes: user u and database d give u\d\public on PostgreSQL and
    // u\d on MariaDB.
    const QString dbuser = server.db.user + u'\\' + server.database + (pg ? QStringLiteral("\\public") : QString());
    // connectionName becomes an element name, so it must be a valid XML name, without spaces. The
    // user text and the password are filled in by one arg call, which does not search inserted
    // text for markers; a "%6" within the user text would stay as it is.
    const QString xml =
        QStringLiteral("<connections><%1><type>db</type><structurl></structurl><db>%2</db><driver>dbx</driver>"
                       "<version></version><dbcon>%3:%4</dbcon><dbuser>%5</dbuser><pwd>%6</pwd><dataurl></dataurl>"
                       "</%1></connections>")
            .arg(connectionName, pg ? QStringLiteral("postgre") : QStringLiteral("mariadb"), server.db.host)
            .arg(server.db.port)
            .arg(dbuser.toHtmlEscaped(), TGeneralFunctions::EncryptPwd(server.db.password));
    writeFile(QDir(folder).filePath(QStringLiteral("mvapps.xml")), xml.toUtf8());
    writeFile(QDir(folder).filePath(QStringLiteral("mvprops.xml")), "<root/>");
}

Server postgresProject(const QString& startFolder, const QString& database, int moveRows, const QString& connectionName)
{
    // kind keeps its default, Kind::Postgres, and both calls below choose their SQL and settings
    // by it.
    Server server;
    server.db = testsupport::postgresServer();
    server.database = database;
    createDatabase(server, moveRows);
    writeStartFolder(startFolder, connectionName, server);
    return server;
}

namespace {

// Runs f with the program's report storage on connectionName, connected from startFolder.
template <typename F>
void withStorage(const QString& startFolder, const QString& connectionName, const QString& sourceFolder, F f)
{
    // The folder stays current until f has returned. Pass startFolder and sourceFolder as absolute
    // paths, since relative ones would be resolved after this change.
    testsupport::CurrentDirScope cd(startFolder);
    // Declared before storage, which is built from its connection and gf, and so destroyed after
    // it.
    TDBManager dbm;
    dbm.ConnectToDatabase(connectionName);
    if (!dbm.Connection) throw Exception(QStringLiteral("demo: no connection ") + dbm.ErrorStr);
    TReportStorage storage(dbm.Connection, dbm.gf);
    // "layouts" and "layouts/" both end up as "layouts/".
    storage.fastpath = sourceFolder.endsWith(u'/') ? sourceFolder : sourceFolder + u'/';
    QDir(startFolder).mkpath(QStringLiteral("work"));
    storage.temppath = QDir(startFolder).filePath(QStringLiteral("work/"));
    f(storage);
}

}  // namespace

void storeLayout(const QString& startFolder, const QString& connectionName, const QString& caption,
                 const QString& sourceFolder)
{
    withStorage(startFolder, connectionName, sourceFolder, [&](TReportStorage& s) { s.SaveReportToDB(caption); });
}

void storeLayouts(const QString& startFolder, const QString& connectionName)
{
    // All three saves and both links share one connection; biglist is stored without a link.
    withStorage(startFolder, connectionName, testsupport::fixturePath(QStringLiteral("frontend/")), [](TReportStorage& s) {
        for (const char* name : {"invoice", "customers", "biglist"}) s.SaveReportToDB(QString::fromLatin1(name));
        s.InsertReportLink(QStringLiteral("invoice"), QStringLiteral("sales"), QStringLiteral("pdf"));
        s.InsertReportLink(QStringLiteral("customers"), QStringLiteral("sales"), QString());
    });
}

}  // namespace demo
