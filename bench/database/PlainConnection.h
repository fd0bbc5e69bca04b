// The plain Qt connection the database benchmarks measure the facade against.
#pragma once
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include "TestSupport.h"
#include "uDBManager.h"
#include "uGeneralFunctions.h"

#include <memory>
#include <stdexcept>

inline QSqlDatabase openPlainPostgres(const testsupport::DbServer& pg, const QString& name)
{
    return testsupport::openQtConnection("QPSQL", pg, name);
}

// Writes "mvapps.xml" into folder with the connection "pg" to the PostgreSQL test server, for the
// program's own database manager.
inline void writePgConnections(const QString& folder, const testsupport::DbServer& pg)
{
    QFile f(QDir(folder).filePath(QStringLiteral("mvapps.xml")));
    f.open(QIODevice::WriteOnly);
    f.write(QStringLiteral("<connections><pg><type>db</type><db>postgresql</db><driver>dbx</driver><dbcon>%1:%2</dbcon>"
                           "<dbuser>%3\\%4\\public</dbuser><pwd>%5</pwd></pg></connections>")
                .arg(pg.host)
                .arg(pg.port)
                .arg(pg.user, pg.database, TGeneralFunctions::EncryptPwd(pg.password))
                .toUtf8());
}

// A session of the program's own database manager on the PostgreSQL test server: the connection
// "pg" written into folder (the current folder from now on) and connected. Without a connection
// number the session only runs statements (e.g. making the connection-number objects a session
// that takes one reads); it cannot make record ids.
inline std::unique_ptr<TDBManager> openBenchSession(const QString& folder, const testsupport::DbServer& pg,
                                                    bool takeConnectionNumber = true)
{
    QDir::setCurrent(folder);
    writePgConnections(folder, pg);
    auto dbm = std::make_unique<TDBManager>();
    dbm->GetServerDT = false;
    dbm->remoteOpen = takeConnectionNumber;
    dbm->ConnectToDatabase(QStringLiteral("pg"));
    return dbm;
}

// The connection-number table and sequence a session that takes a connection number reads, made
// once on the test server if missing (left in place so that sessions already open keep theirs).
inline void ensureConnectionNumberObjects(const testsupport::DbServer& pg)
{
    {
        QSqlDatabase db = openPlainPostgres(pg, QStringLiteral("bench_connection_numbers"));
        QSqlQuery q(db);
        for (const char* sql : {"create table if not exists connectinfo (connectno integer, lastnumber numeric(15,0), "
                                "lastupdated timestamp, active char(1))",
                                "create sequence if not exists connectnoseq minvalue 1 maxvalue 99 cycle"})
            if (!q.exec(QString::fromLatin1(sql)))
                throw std::runtime_error(("connection-number objects: " + q.lastError().text()).toStdString());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench_connection_numbers"));
}
