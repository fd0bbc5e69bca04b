// A database session without a server for the transaction evaluator's tests: a manager whose
// current connection is a recording connection, the session's provider over it, and a settings
// object whose trace lines and error-log lines the test can read.
#pragma once

#include <QRegularExpression>
#include <memory>

#include "RtlFormat.h"
#include "TestSupport.h"
#include "sql/RecordingSqlConnection.h"
#include "uConnect.h"
#include "uDBManager.h"
#include "uGeneralFunctions.h"
#include "uMvProvider.h"

struct OfflineSession {
    OfflineSession() : cwd(dir.path())
    {
        con.ConnectionName = QStringLiteral("test");
        con.DbType = QStringLiteral("postgre");
        con.Driver = QStringLiteral("dbx");
        auto rec = std::make_unique<RecordingSqlConnection>(DialectFromDbType(con.DbType), DriverProfile::Dbx);
        rec->Open();
        recording = rec.get();
        con.dbx = std::move(rec);
        dbm = std::make_unique<TDBManager>();
        dbm->Connection = &con;
        gf = dbm->gf;
        gf->Mvr_logstr = QStringLiteral("LOG");
        gf->DoDebug->Mvr_logfname = dir.file(QStringLiteral("errors.log"));
        gf->DoDebug->Msg = [this](const QString& line) { trace << line; };
        mvr = std::make_unique<TMvProvider>(dbm.get());
    }

    // The error-log lines written so far.
    QStringList logLines() const
    {
        const QString text = QString::fromUtf8(dir.read(QStringLiteral("errors.log")));
        return text.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    }

    ScopedFormatSettings formats{TFormatSettings()};
    testsupport::TempDir dir;
    testsupport::CurrentDirScope cwd;   // the manager's connection registry writes its file here
    TConnection con;
    RecordingSqlConnection* recording = nullptr;
    std::unique_ptr<TDBManager> dbm;
    std::unique_ptr<TMvProvider> mvr;   // freed before the manager it works on
    TGeneralFunctions* gf = nullptr;
    QStringList trace;
};
