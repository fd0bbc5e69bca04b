// A fixture for the evaluator's SQL built-ins: an evaluator over a database manager connected to
// one of the test servers (the parameter), a temporary start folder, traces and error-log lines
// the test can read, and non-interactive UI services that record what was shown.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "../database/ConnectedManager.h"
#include "RtlFormat.h"
#include "UParse.h"
#include "UiServices.h"

class EvalOnServer : public ::testing::TestWithParam<const char*> {
protected:
    // Declared before the manager: the manager's destructor still traces into it.
    QStringList trace;
    ConnectedManager cm;
    ScopedFormatSettings formats{TFormatSettings()};
    NonInteractiveUi* ui = nullptr;
    TGeneralFunctions* gf = nullptr;
    std::unique_ptr<TEVAL> ev;

    bool pg() const { return QString::fromLatin1(GetParam()) == u"postgresql"; }
    testsupport::DbServer server() const { return pg() ? testsupport::postgresServer() : testsupport::mariadbServer(); }

    void SetUp() override
    {
        RIVLET_NEED_SERVER(server());
        auto u = std::make_unique<NonInteractiveUi>();
        u->SetSink({});
        ui = u.get();
        SetUi(std::move(u));
        cm.connect(server(), GetParam());
        gf = cm.m->gf;
        gf->Mvr_logstr = QStringLiteral("LOG");
        gf->StartPath = cm.dir.path();
        gf->DoDebug->Mvr_logfname = cm.dir.file(QStringLiteral("errors.log"));
        gf->DoDebug->Msg = [this](const QString& s) { trace.append(s); };
        ev = std::make_unique<TEVAL>(nullptr, cm.m.get());
    }
    void TearDown() override
    {
        ev.reset();
        SetUi(std::make_unique<NonInteractiveUi>());
    }

    void exec(std::initializer_list<const char*> statements) { cm.exec(statements); }
    // The value of an expression that must evaluate.
    QString eval(const QString& expr)
    {
        EXPECT_TRUE(ev->Evaluate(expr)) << expr.toStdString() << ": " << ev->ErrorMsg.toStdString();
        return ev->Value;
    }
    // The error of an expression that must fail.
    QString failure(const QString& expr)
    {
        EXPECT_FALSE(ev->Evaluate(expr)) << expr.toStdString();
        return ev->ErrorMsg;
    }
    // Lets the session hand out record ids: the connection-number objects (shared with the
    // database suite, hence its resource lock), then a number for this session.
    void takeConnectionNumber()
    {
        if (pg()) {
            exec({"drop table if exists connectinfo", "drop sequence if exists connectnoseq",
                  "create table connectinfo (connectno integer, lastnumber numeric(15,0), lastupdated timestamp, "
                  "active char(1))",
                  "create sequence connectnoseq start 41"});
        } else {
            exec({"drop view if exists CONNECTINFO", "drop table if exists connectinfo", "drop sequence if exists connectno",
                  "create table connectinfo (connectno int, lastnumber decimal(15,0), lastupdated datetime, active char(1))",
                  "create sequence connectno start with 7"});
        }
        ASSERT_TRUE(cm.m->OpenConnection()) << cm.m->ErrorStr.toStdString();
    }
    void dropConnectionNumbers()
    {
        if (pg())
            exec({"drop table if exists connectinfo", "drop sequence if exists connectnoseq"});
        else
            exec({"drop view if exists CONNECTINFO", "drop table if exists connectinfo", "drop sequence if exists connectno"});
    }
    QString errorLog() const { return QString::fromUtf8(cm.dir.read(QStringLiteral("errors.log"))); }
    QByteArray file(const QString& name) const { return cm.dir.read(name); }
    int count(const QString& table, const QString& where = QStringLiteral("1=1"))
    {
        std::unique_ptr<TXDS> x(cm.m->GetXDS());
        x->SetSqlText(QStringLiteral("select count(*) as k from ") + table + QStringLiteral(" where ") + where);
        x->open();
        return x->fieldbyname(QStringLiteral("k"))->AsInteger();
    }
};

#define EVAL_ON_SERVERS(fixture)                                                                 \
    INSTANTIATE_TEST_SUITE_P(Servers, fixture, ::testing::Values("postgresql", "mariadb"),         \
                             [](const auto& info) { return std::string(info.param); })
