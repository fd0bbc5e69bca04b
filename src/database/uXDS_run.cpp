// TXDS running statements: open, close and execsql with timing, the error log, the reconnect
// loop after a lost connection, the PostgreSQL savepoint guard, and the backend routines of the
// ADO and dbExpress profiles.
#include "uXDS.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <utility>

#include "RtlFormat.h"
#include "TerminateSignal.h"
#include "UiServices.h"

namespace {

// After a successful reconnection a statement is tried again at most this often; then its
// error is raised, so that an error that only looks like a lost connection cannot loop.
constexpr int kMaxRunsAfterReconnect = 2;

const QString kAborted = QStringLiteral("Operation aborted: database connection lost");
const QString kNetworkIssue = QStringLiteral("Network issue. Please try again.");

}  // namespace

bool TXDS::IsNetworkError(const QString& message, const QString& dbType) {
    const QString m = message.toLower();
    // A missing table on PostgreSQL ("relation ... does not exist") is never a lost connection.
    if (DbDialectOf(dbType) == TDbDialect::PostGre && m.contains(QLatin1String("relation")) &&
        m.contains(QLatin1String("does not exist")))
        return false;
    // "gone away": the MySQL/MariaDB client's text for a connection the server has closed.
    static const char* const kWords[] = {"shared", "memory", "pipe", "catastrophic", "oracle",
                                         "connect", "communication", "link", "gone away"};
    for (const char* w : kWords)
        if (m.contains(QLatin1String(w))) return true;
    return false;
}

QString TXDS::TransactionLostMessage(const QString& cause) {
    QString m = QStringLiteral("The database connection was lost and the transaction was rolled back");
    if (!cause.isEmpty()) m += QStringLiteral(": ") + cause;
    return m;
}

QString TXDS::RolledBackByServerMessage(const QString& cause) {
    QString m = QStringLiteral("The database server rolled the transaction back; nothing of it was stored");
    if (!cause.isEmpty()) m += QStringLiteral(": ") + cause;
    return m;
}

QString TXDS::TransactionEndedMessage(TTransactionEnd why, const QString& cause) {
    return why == TTransactionEnd::RolledBackByServer ? RolledBackByServerMessage(cause) : TransactionLostMessage(cause);
}

namespace {

SqlConnection* sessionOf(pConnection c) { return c->Driver == u"ado" ? c->ado.get() : c->dbx.get(); }

// When the statement failed because the connection was lost inside a transaction: opens the
// connection again and raises TransactionLostMessage (the Abort of the reconnect raises its
// own error); otherwise returns.
void raiseIfConnectionLost(pConnection c, TGeneralFunctions* gf, const Exception& e) {
    if (!c || !gf || !gf->ReConnectDB || !c->ReConnectToDatabase || !TXDS::IsNetworkError(e.Message(), c->DbType))
        return;
    SqlConnection* session = sessionOf(c);
    if (!session || !session->InTransaction()) return;
    // A text that only looks like a lost connection (a table named connectinfo) leaves a session
    // that still answers: the error is the statement's own, and the transaction goes on.
    try {
        session->ExecDirect(c->Dialect() == TDbDialect::Oracle ? QStringLiteral("select 1 from dual")
                                                               : QStringLiteral("select 1"));
        return;
    } catch (const Exception&) {
    }
    // The reconnect closes the lost session, which ends its transaction here as the server has
    // ended it there; the next transaction begins on the new session once this unit has ended.
    c->TransactionEnded = TTransactionEnd::ConnectionLost;
    if (!c->ReConnectToDatabase()) throw Exception(kAborted + QStringLiteral("; the transaction was rolled back"));
    throw Exception(TXDS::TransactionLostMessage(e.Message()));
}

// Whether the MySQL or MariaDB server still holds the session's transaction. A server that
// cannot say (a MySQL without @@in_transaction) counts as not holding it: the unit then ends,
// which stores nothing, instead of going on in autocommit.
bool mySqlTransactionOpen(SqlConnection& session) {
    try {
        const SqlRowSetPtr rows = session.RunQuery(SqlStatement{QStringLiteral("select @@in_transaction"),
                                                                QStringLiteral("select @@in_transaction"), {}});
        return rows && rows->rows.size() == 1 && rows->rows[0][0].toLongLong() == 1;
    } catch (const Exception&) {
        return false;
    }
}

// Whether PostgreSQL has aborted the session's transaction: it then refuses every statement
// (SQLSTATE 25P02) until the transaction ends. A probe that fails for another reason (the
// session gone) says nothing about it.
bool postgresTransactionAborted(SqlConnection& session) {
    try {
        session.ExecDirect(QStringLiteral("select 1"));
        return false;
    } catch (const EDatabaseServerError& probe) {
        return probe.NativeCode() == u"25P02" ||
               probe.Message().contains(QLatin1String("current transaction is aborted"), Qt::CaseInsensitive);
    } catch (const Exception&) {
        return false;
    }
}

}  // namespace

void TXDS::RaiseIfRolledBackByServer(pConnection c, const Exception& e, bool underSavepoint) {
    const auto* server = dynamic_cast<const EDatabaseServerError*>(&e);
    if (!c || !server) return;
    SqlConnection* session = sessionOf(c);
    if (!session || !session->InTransaction()) return;
    const QString& code = server->NativeCode();
    bool ended = false;
    switch (c->Dialect()) {
    case TDbDialect::MySql:
    case TDbDialect::MariaDb:
        // A deadlock rolls the whole transaction back; a lock wait time-out only the statement,
        // unless the server runs with innodb_rollback_on_timeout: the server's state decides.
        ended = (code == u"1213" || code == u"1205") && !mySqlTransactionOpen(*session);
        break;
    case TDbDialect::PostGre:
        // 25P02: the transaction was aborted already (by a statement that ran without a
        // savepoint); the savepoint itself is refused then.
        ended = code == u"40P01" || code == u"25P02" || (!underSavepoint && postgresTransactionAborted(*session));
        break;
    default:
        break;
    }
    if (!ended) return;
    c->TransactionEnded = TTransactionEnd::RolledBackByServer;
    // The session's side of the transaction ends as well: on PostgreSQL this lets go of the
    // victim's locks at once; on MySQL the server has nothing open any more.
    try {
        session->Rollback();
    } catch (const Exception&) {
        // The unit is marked; its owner's RollBack ends it.
    }
    throw Exception(RolledBackByServerMessage(e.Message()));
}

void TXDS::RaiseIfTransactionLost(pConnection c, TGeneralFunctions* gf, const Exception& e) {
    raiseIfConnectionLost(c, gf, e);
    RaiseIfRolledBackByServer(c, e);
}

void TXDS::RequireTransactionKept(pConnection c) {
    if (c && c->TransactionEnded != TTransactionEnd::None)
        throw Exception(TransactionEndedMessage(c->TransactionEnded, QString()));
}

void TXDS::raiseIfRolledBackByServer(const Exception& e) {
    // On PostgreSQL the dbExpress statements run under the facade's savepoint guard.
    const bool underSavepoint = batched_ || (Connection && Connection->Driver == u"dbx");
    RaiseIfRolledBackByServer(Connection, e, underSavepoint);
}

void TXDS::raiseIfTransactionLost(const Exception& e) {
    raiseIfConnectionLost(Connection, gf, e);
    raiseIfRolledBackByServer(e);
}

bool TXDS::reconnectAfter(const Exception& e, int& reconnects) {
    raiseIfConnectionLost(Connection, gf, e);
    // A program told to stop gives its connections up; it runs nothing again.
    if (TerminateSignalReceived()) return false;
    if (!gf || !gf->ReConnectDB || !IsNetworkError(e.Message(), Connection->DbType)) return false;
    // A session inside a transaction that still answers keeps it: reconnecting would end it.
    SqlConnection* session = Connection->Driver == u"ado" ? Connection->ado.get() : Connection->dbx.get();
    if (session && session->InTransaction()) return false;
    if (reconnects >= kMaxRunsAfterReconnect || !Connection->ReConnectToDatabase) return false;
    if (!Connection->ReConnectToDatabase()) throw Exception(kAborted);
    ++reconnects;
    return true;
}

int TXDS::runTimed(const TXOpen& slot, const char* what) {
    QElapsedTimer timer;
    timer.start();
    call(slot, what)();
    const int ms = int(timer.elapsed());
    if (gf) gf->dbtimetaken += ms;
    trace(QStringLiteral("Time elapsed = ") + IntToStr(ms));
    return ms;
}

void TXDS::requireTransactionKept() const { RequireTransactionKept(Connection); }

void TXDS::open() {
    requireTransactionKept();
    if (gf && gf->SysCrossDate) CheckDayChange();
    for (int reconnects = 0;;) {
        try {
            const int ms = runTimed(XOpen, "open");
            if (gf) gf->sqltimetaken = ms;
            return;
        } catch (const Exception& e) {
            if (gf) gf->sql_query += QStringLiteral(" $ Open Error msg : ") + e.Message();
            logError(QStringLiteral("open"), e.Message());
            // The client-dataset open has already decided about reconnecting.
            if (std::exchange(reconnectHandled_, false)) throw Exception(e.Message());
            raiseIfRolledBackByServer(e);
            // A service and a local-database session never retry an open.
            if (gf && (gf->IsService || gf->MvrLocalDB)) throw Exception(e.Message());
            trace(QStringLiteral("XDS Open Error Msg : ") + e.Message().toLower());
            if (!reconnectAfter(e, reconnects)) throw Exception(e.Message());
        }
    }
}

std::unique_ptr<SqlRowCursor> TXDS::OpenCursor() {
    if (fcds || (backend_ != Backend::Ado && backend_ != Backend::Dbx)) return nullptr;
    std::unique_ptr<SqlRowCursor> cursor;
    cursorTarget_ = &cursor;
    const auto reset = qScopeGuard([this] { cursorTarget_ = nullptr; });
    open();
    return cursor;
}

void TXDS::execsql() {
    requireTransactionKept();
    for (int reconnects = 0;;) {
        try {
            runTimed(xexecsql, "execsql");
            return;
        } catch (const Exception& e) {
            logError(QStringLiteral("execsql"), e.Message());
            if (std::exchange(reconnectHandled_, false)) throw Exception(e.Message());
            raiseIfRolledBackByServer(e);
            if (gf && gf->IsService) throw Exception(e.Message());
            if (!reconnectAfter(e, reconnects)) throw Exception(e.Message());
            if (gf->RaiseErrOnDBReconnect) {
                gf->RaiseErrOnDBReconnect = false;
                throw Exception(kNetworkIssue);
            }
        }
    }
}

void TXDS::close() {
    call(XClose, "close")();
    mvr_dateparams = QStringLiteral(",");
}

void TXDS::guarded(const std::function<void()>& op, bool retried) {
    SqlConnection* c =
        Connection->Dialect() == TDbDialect::PostGre && Connection->dbx ? std::to_address(Connection->dbx) : nullptr;
    if (!c || !c->InTransaction() || (batched_ && !retried)) {
        op();
        return;
    }
    c->ExecDirect(QStringLiteral("savepoint a"));
    try {
        op();
    } catch (const Exception&) {
        // Keeps the surrounding transaction usable after the failed statement.
        if (c->InTransaction()) c->ExecDirect(QStringLiteral("rollback to a"));
        throw;
    }
    // Released after a success: savepoints left in place would nest, one per statement, and the
    // server's work for every later statement of the transaction grows with their number.
    if (c->InTransaction()) c->ExecDirect(QStringLiteral("release savepoint a"));
}

// ---- statement batch ----

namespace {

const QString kBatchSavepoint = QStringLiteral("savepoint rivlet_batch");
const QString kBatchRollback = QStringLiteral("rollback to savepoint rivlet_batch");
const QString kBatchRelease = QStringLiteral("release savepoint rivlet_batch");

}  // namespace

TStatementBatch::TStatementBatch(pConnection c) {
    // The connection whose statements the guard would put under a savepoint of their own.
    if (!c || c->Dialect() != TDbDialect::PostGre || !c->dbx || !c->dbx->InTransaction()) return;
    c->dbx->ExecDirect(kBatchSavepoint);
    sql_ = c->dbx.get();
}

TStatementBatch::~TStatementBatch() {
    uncover();
    SqlConnection* c = std::exchange(sql_, nullptr);
    if (!c || !c->InTransaction()) return;
    try {
        c->ExecDirect(kBatchRollback);
        c->ExecDirect(kBatchRelease);
    } catch (...) {
        // The error that ended the run is the one to report; the transaction's owner rolls
        // back what could not go back to the savepoint.
    }
}

void TStatementBatch::Cover(TXDS* x) {
    if (!sql_ || !x) return;
    covered_.emplace_back(x, x->batched_);
    x->batched_ = true;
}

void TStatementBatch::uncover() {
    for (auto it = covered_.rbegin(); it != covered_.rend(); ++it) it->first->batched_ = it->second;
    covered_.clear();
}

void TStatementBatch::Release() {
    uncover();
    if (!sql_) return;
    if (sql_->InTransaction()) sql_->ExecDirect(kBatchRelease);
    sql_ = nullptr;
}

void TXDS::requireConnected(const SqlQuery& q) const {
    // The driver gives no text of its own for a connection it has already dropped.
    if (!q.Connection().Connected())
        throw EDatabaseError(QStringLiteral("The database connection is not open"));
}

void TXDS::setAdoCommandTimeout() {
    // The time-out itself is a connection setting underneath; the trace shows the one in force.
    trace(QStringLiteral("SqlTimeout for Sqlserver : ") + IntToStr(Connection->dbtimeout) +
          QStringLiteral("\r\n"));
}

void TXDS::aopen() {
    requireConnected(*Ado);
    const QString sql = Ado->SQL();
    trace(sql);
    if (gf) gf->sql_query = QStringLiteral("ado query : ") + sql;
    setAdoCommandTimeout();
    fieldEdits_.clear();
    if (cursorTarget_) *cursorTarget_ = Ado->OpenCursor();
    else Ado->Open();
}

void TXDS::dopen() {
    requireConnected(*Dbx);
    trace(Dbx->SQL());
    if (LowersTableNames())
        Dbx->SetSQL(TGeneralFunctions::CallChangeTableNametoLowercase(Dbx->SQL(), QStringLiteral(" from ")));
    if (gf) gf->sql_query = QStringLiteral("dbx query : ") + Dbx->SQL();
    fieldEdits_.clear();
    guarded([this] {
        if (cursorTarget_) *cursorTarget_ = Dbx->OpenCursor();
        else Dbx->Open();
    });
}

void TXDS::aexecsql() {
    requireConnected(*Ado);
    trace(Ado->SQL());
    setAdoCommandTimeout();
    Ado->ExecSQL();
    if (UpdateChanges) UpdateChanges(Ado->SQL());
}

void TXDS::dexecsql() {
    requireConnected(*Dbx);
    trace(Dbx->SQL());
    if (LowersTableNames()) lowerCaseTableNames();
    guarded([this] { Dbx->ExecSQL(); });
    if (UpdateChanges) UpdateChanges(Dbx->SQL());
}

void TXDS::lowerCaseTableNames() {
    // The keyword after which the table name stands, by the statement's first word (tested on
    // the lower-cased text as it is, without trimming).
    const QString sql = Dbx->SQL();
    const QString low = sql.toLower();
    const auto starts = [&low](const char* w) { return low.startsWith(QLatin1String(w)); };
    QString changed;
    if (starts("delete ") || starts("select "))
        changed = TGeneralFunctions::CallChangeTableNametoLowercase(sql, QStringLiteral(" from "));
    else if (starts("update "))
        changed = TGeneralFunctions::CallChangeTableNametoLowercase(u' ' + sql, QStringLiteral(" update "));
    else if (starts("insert "))
        changed = TGeneralFunctions::CallChangeTableNametoLowercase(sql, QStringLiteral(" into "));
    else if (starts("alter ") || starts("create ") || starts("drop "))
        changed = TGeneralFunctions::CallChangeTableNametoLowercase(sql, QStringLiteral(" table "));
    else
        return;
    Dbx->SetSQL(changed);
}

void TXDS::CheckDayChange() {
    if (gf->IsService || !Connection->ServerDateTime) return;
    const TFormatSettings& fs = gf->ShortDateFormat;
    const auto dayOf = [&fs](TDateTime dt) {
        return StrToDate(FormatDateTime(fs.ShortDateFormat, dt, fs), fs);
    };
    // Off while the server-date query runs, so that it does not run this guard again.
    gf->SysCrossDate = false;
    TDateTime serverDay = 0;
    {
        const auto reset = qScopeGuard([this] { gf->SysCrossDate = true; });
        serverDay = dayOf(Connection->ServerDateTime());
    }
    const TDateTime loginDay = dayOf(gf->AppVarsLoadDateTime);
    if (serverDay > loginDay) {
        Ui().ShowMessage(QStringLiteral("Logged in Molvar on ") +
                         FormatDateTime(fs.ShortDateFormat, loginDay, fs) +
                         QStringLiteral(". Needs to login again..."));
        Ui().RequestTerminate();
    }
}
