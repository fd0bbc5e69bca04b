// The plain Qt connection the database benchmarks measure the facade against.
#pragma once
#include <QSqlDatabase>

#include "TestSupport.h"

inline QSqlDatabase openPlainPostgres(const testsupport::DbServer& pg, const QString& name)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(pg.host);
    db.setPort(pg.port);
    db.setDatabaseName(pg.database);
    db.setUserName(pg.user);
    db.setPassword(pg.password);
    db.open();
    return db;
}
