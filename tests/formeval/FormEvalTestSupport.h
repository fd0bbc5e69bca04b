// Shared pieces of the transaction evaluator's tests: a database session without a server (a
// manager whose current connection is a recording connection, the session's provider over it,
// and a settings object whose trace lines and error-log lines the test can read) and a small form
// model holding one transaction.
#pragma once

#include <QRegularExpression>
#include <memory>

#include "RtlFormat.h"
#include "StructTestSupport.h"
#include "TestSupport.h"
#include "sql/RecordingSqlConnection.h"
#include "uConnect.h"
#include "uDBManager.h"
#include "uGeneralFunctions.h"
#include "uMvProvider.h"
#include "uStructDef.h"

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

// A small sales form over the offline session: a header frame (docno, a character field outside
// grids) and a grid frame of five rows (type, amount with 2 decimals, qty, flag). The model
// holds one transaction:
//
//   row  type  amount   qty  flag
//    1    A    2.5       1    t
//    2    a    1         2    f
//    3    A    0.75      0    T
//    4    B    1.5E20    0    f
//    5    A    (empty)   0    f
struct SalesForm {
    explicit SalesForm(TMvProvider* mvr)
    {
        using structtest::fieldNode;
        using structtest::frameNode;
        const QString numeric = QStringLiteral("<a3>Numeric</a3><a4>10</a4><a5>2</a5>");
        model = std::make_unique<TStructDef>(
            mvr, QStringLiteral("sinv"),
            structtest::parse(structtest::doc(
                frameNode(1, QStringLiteral("sinv")) + fieldNode(QStringLiteral("docno")) +
                frameNode(2, QStringLiteral("sinvdet"), true) + fieldNode(QStringLiteral("type")) +
                fieldNode(QStringLiteral("amount"), numeric) + fieldNode(QStringLiteral("qty"), numeric) +
                fieldNode(QStringLiteral("flag"), QStringLiteral("<a4>1</a4>")))));
        model->SetFieldValue(QStringLiteral("docno"), 1, QStringLiteral("INV-7"), QString(), 0, 0, 0);
        const char* const rows[][4] = {{"A", "2.5", "1", "t"}, {"a", "1", "2", "f"}, {"A", "0.75", "0", "T"},
                                       {"B", "1.5E20", "0", "f"}, {"A", "", "0", "f"}};
        for (int r = 1; r <= 5; ++r) {
            const char* const* row = rows[r - 1];
            model->SetFieldValue(QStringLiteral("type"), r, QString::fromLatin1(row[0]), QString(), 10 + r, 0, 0);
            model->SetFieldValue(QStringLiteral("amount"), r, QString::fromLatin1(row[1]), QString(), 0, 0, 0);
            model->SetFieldValue(QStringLiteral("qty"), r, QString::fromLatin1(row[2]), QString(), 0, 0, 0);
            model->SetFieldValue(QStringLiteral("flag"), r, QString::fromLatin1(row[3]), QString(), 0, 0, 0);
        }
    }
    std::unique_ptr<TStructDef> model;
};

// An expression and the text it must give.
struct ExprCase {
    const char* expr;
    const char* expected;
};
