// Ends a database manager's server session in the middle of a unit of work, at a chosen write
// statement: the backend is killed from a second connection (pg_terminate_backend, KILL
// CONNECTION) or the whole server is restarted. The fault fires from the manager's trace, which
// names each statement just before it runs, so the statement hits the ended session.
#pragma once
#include <gtest/gtest.h>

#include <QProcess>
#include <memory>

#include "LiveTarget.h"
#include "TestSupport.h"
#include "uDBManager.h"
#include "uDoDebug.h"
#include "uGeneralFunctions.h"
#include "uXDS.h"

class SessionFault {
public:
    enum class Kind { Kill, Restart };

    // Restarts end the sessions of every suite on the servers: those cases run only in the
    // registration that runs alone (RIVLET_RESTART_TESTS=1), on servers scripts/testdb started
    // (their folder is found from RIVLET_MY_SOCKET).
    static bool RestartAllowed()
    {
        return qEnvironmentVariableIntValue("RIVLET_RESTART_TESTS") == 1 && qEnvironmentVariableIsSet("RIVLET_MY_SOCKET");
    }

    // Arms the fault on m, connected to s: the at-th write statement (insert, update, delete, alter)
    // the session traces from now on runs on a session the server has ended. m's earlier trace
    // receiver still hears every line.
    SessionFault(TDBManager& m, testsupport::DbServer s, bool pg, Kind kind, int at)
        : m_(m), server_(std::move(s)), pg_(pg), kind_(kind), at_(at)
    {
        std::unique_ptr<TXDS> x(m_.GetXDS());
        x->SetSqlText(pg_ ? QStringLiteral("select pg_backend_pid() as pid") : QStringLiteral("select connection_id() as pid"));
        x->open();
        pid_ = x->fieldbyname(QStringLiteral("pid"))->AsString();
        x->close();
        previous_ = m_.gf->DoDebug->Msg;
        m_.gf->DoDebug->Msg = [this](const QString& line) {
            if (previous_) previous_(line);
            const QString head = line.trimmed().section(u' ', 0, 0).toLower();
            if (fired_ || !(head == u"insert" || head == u"update" || head == u"delete" || head == u"alter")) return;
            if (++seen_ == at_) fire();
        };
    }
    ~SessionFault() { m_.gf->DoDebug->Msg = previous_; }
    SessionFault(const SessionFault&) = delete;
    SessionFault& operator=(const SessionFault&) = delete;

    // Whether the fault happened: a unit that never reached the chosen statement proves nothing.
    bool Fired() const { return fired_; }
    // Ends the session now, between two statements (before a commit, say), instead of at one.
    void Fire() { fire(); }

private:
    void fire()
    {
        fired_ = true;
        if (kind_ == Kind::Restart) {
            // The servers' folder: the MariaDB socket lies in <folder>/my.
            const QString socket = qEnvironmentVariable("RIVLET_MY_SOCKET");
            const QString folder = socket.section(u'/', 0, -3);
            QProcess p;
            // The servers' users may not enter the test's own folder.
            p.setWorkingDirectory(QStringLiteral("/"));
            p.start(testsupport::sourceDir() + QStringLiteral("/scripts/testdb"),
                    {QStringLiteral("restart"), folder, pg_ ? QStringLiteral("pg") : QStringLiteral("my")});
            if (!p.waitForFinished(120000) || p.exitCode() != 0)
                ADD_FAILURE() << "the server restart failed: " << p.readAllStandardError().toStdString();
            return;
        }
        auto admin = OpenServerConnection(server_, pg_ ? SqlDialect::PostgreSql : SqlDialect::MySql);
        admin->ExecDirect(pg_ ? QStringLiteral("select pg_terminate_backend(%1, 10000)").arg(pid_)
                              : QStringLiteral("kill connection %1").arg(pid_));
    }

    TDBManager& m_;
    testsupport::DbServer server_;
    bool pg_;
    Kind kind_;
    int at_;
    int seen_ = 0;
    bool fired_ = false;
    QString pid_;
    TOnDebug previous_;
};
