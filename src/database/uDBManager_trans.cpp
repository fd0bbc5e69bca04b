// TDBManager transactions on a named connection, datasets by table, closing the datasets of a
// connection, and reconnecting after a lost connection.
#include "uDBManager.h"

#include "RtlStrings.h"
#include "UiServices.h"
#include "uXDS.h"

#include <QScopeGuard>
#include <optional>
#include <utility>

namespace {

// The connection object of a record's driver profile, or none.
SqlConnection* driverObject(pConnection c)
{
    if (!c) return nullptr;
    if (c->Driver == u"ado") return c->ado.get();
    if (c->Driver == u"dbx") return c->dbx.get();
    return nullptr;
}

// A transaction state as the trace writes it.
QString stateText(bool inTransaction) { return inTransaction ? QStringLiteral("-1") : QStringLiteral("0"); }

}  // namespace

bool TDBManager::InTransaction()
{
    SqlConnection* c = driverObject(Connection);
    return c && c->InTransaction();
}

bool TDBManager::InTransaction(const QString& ConnectionName)
{
    int index = -1;
    SqlConnection* c = driverObject(Connect->GetConnectionRecord(Trim(ConnectionName), index));
    return c && c->InTransaction();
}

QString TDBManager::SessionConnectionName() const
{
    if (!gf->connectionname.isEmpty()) return gf->connectionname;
    return Connection ? Connection->ConnectionName : QString();
}

void TDBManager::StartTransaction(const QString& ConnectionName)
{
    trace(QStringLiteral("Starting Transaction"));
    if (gf->MvrLocalDB) return;
    trace(QStringLiteral("Start Transaction Status : ") + stateText(InTransaction(ConnectionName)));
    int index = -1;
    Connection = Connect->GetConnectionRecord(Trim(ConnectionName), index);
    if (!Connection) {
        ErrorStr = QStringLiteral("Invalid project name in StartTransaction.");
        throw Exception(ErrorStr);
    }
    // The unit whose transaction ended before it (a lost connection, a rollback by the server)
    // has not ended yet: a transaction begun now would hold only the rest of that unit's work.
    if (Connection->TransactionEnded != TTransactionEnd::None) {
        const QString message = TXDS::TransactionEndedMessage(Connection->TransactionEnded, QString());
        logError(QStringLiteral("StartTransaction"), message);
        throw Exception(message);
    }
    for (int reconnects = 0;;) {
        try {
            if (SqlConnection* c = driverObject(Connection)) {
                c->BeginTransaction();
                started_[Connection->ConnectionName] = StartedTransaction{c, c->TransactionSerial()};
            }
            break;
        } catch (const Exception& e) {
            logError(QStringLiteral("StartTransaction"), e.Message());
            if (gf->IsService) throw Exception(e.Message());
            // Bounded: an error that only looks like a lost connection cannot loop.
            if (!TXDS::IsNetworkError(e.Message(), QString()) || reconnects >= 2 || !Connection->ReConnectToDatabase)
                throw Exception(e.Message());
            if (!Connection->ReConnectToDatabase())
                throw Exception(QStringLiteral("Operation aborted: database connection lost"));
            ++reconnects;
        }
    }
    trace(QStringLiteral("End of Starting Transaction"));
    trace(QStringLiteral("Start Transaction Status : ") + stateText(InTransaction()));
}

void TDBManager::Commit(const QString& Connectionname)
{
    trace(QStringLiteral("Committing Transaction"));
    if (gf->MvrLocalDB) return;
    int index = -1;
    const pConnection named = Connect->GetConnectionRecord(Trim(Connectionname), index);
    // The named record's state decides; a name the registry does not hold is judged by the
    // current connection's and raises below unless that has nothing to commit either.
    const bool inTransaction = named ? InTransaction(Connectionname) : InTransaction();
    trace(QStringLiteral("Committing Transaction Status : ") + stateText(inTransaction));
    const pConnection judged = named ? named : Connection;
    const bool oracle = judged && judged->Dialect() == TDbDialect::Oracle;
    // The transaction StartTransaction began on this record, if any: it is committed here or
    // reported lost.
    std::optional<StartedTransaction> started;
    if (named) {
        if (const auto it = started_.find(named->ConnectionName); it != started_.end()) {
            started = it->second;
            started_.erase(it);
        }
    }
    if (!oracle && !started && !inTransaction) return;
    try {
        Connection = named;
        if (!Connection) {
            ErrorStr = QStringLiteral("Invalid project name in DbAccess.SetProjectName.");
            throw Exception(ErrorStr);
        }
        SqlConnection* c = driverObject(Connection);
        // A transaction that ended before the unit (the server rolled it back, a lost session)
        // and a session that changed since the begin (a reconnect after a lost connection,
        // another begin in between) hold none of the unit's work.
        const TTransactionEnd ended = std::exchange(Connection->TransactionEnded, TTransactionEnd::None);
        if (ended != TTransactionEnd::None) throw Exception(TXDS::TransactionEndedMessage(ended, QString()));
        if (started && (c != started->session || !c->InTransaction() || c->TransactionSerial() != started->serial))
            throw Exception(TXDS::TransactionLostMessage(QString()));
        // Oracle commits even when no transaction was begun here: nothing is open to commit then.
        if (c && c->InTransaction()) c->Commit();
    } catch (const Exception& e) {
        logError(QStringLiteral("Commit"), e.Message());
        logError(QStringLiteral("Commit"), stateText(InTransaction()));
        throw Exception(e.Message());
    }
    trace(QStringLiteral("End of Committing Transaction"));
    trace(QStringLiteral("Committing Transaction Status : ") + stateText(InTransaction()));
}

void TDBManager::RollBack(const QString& ConnectionName)
{
    trace(QStringLiteral("RollBack Transaction"));
    if (gf->MvrLocalDB) return;
    trace(QStringLiteral("RollBack Transaction Status : ") + stateText(InTransaction(ConnectionName)));
    int index = -1;
    Connection = Connect->GetConnectionRecord(Trim(ConnectionName), index);
    if (!Connection) return;
    // The unit ends here, also one whose transaction ended before it.
    started_.erase(Connection->ConnectionName);
    Connection->TransactionEnded = TTransactionEnd::None;
    SqlConnection* c = driverObject(Connection);
    if (c && c->InTransaction()) c->Rollback();
    trace(QStringLiteral("End of RollBack Transaction"));
    trace(QStringLiteral("RollBack Transaction Status : ") + stateText(InTransaction()));
}

TXDS* TDBManager::GetData(TXDS* x, const QString& table, const QString& where)
{
    TXDS* ds = x;
    if (ds) ds->close();
    else ds = GetXDS();
    ds->CDSName = QStringLiteral("DBManager_GetData_") + table + u'_' + where;
    ds->SetSqlText(QStringLiteral("select * from ") + table + QStringLiteral(" where ") + where);
    return ds;
}

void TDBManager::CloseAllDS()
{
    if (Connection && Connection->Driver == u"dbx" && Connection->dbx) Connection->dbx->CloseDataSets();
}

bool TDBManager::ReConnectToDatabase()
{
    if (!Connection) return false;
    // The MySQL branch reads the registry's record, whose dialect a MariaDB connect has set to
    // "mysql".
    TDbDialect dialect = Connection->Dialect();
    if (Connect->Connection && Connect->Connection->Dialect() == TDbDialect::MySql) dialect = TDbDialect::MySql;
    // Without a connect routine nothing can be opened again: the caller gives up. A record
    // still named "mariadb" never connected directly, so it has nothing to open again either.
    if (dialect == TDbDialect::None || dialect == TDbDialect::MariaDb) return false;
    for (;;) {
        Ui().SetBusy(true);
        try {
            for (SqlConnection* c : {Connection->dbx.get(), Connection->ado.get()})
                if (c) c->Close();
            ErrorStr.clear();
            runConnectRoutine(dialect);
            // Oracle reports through ErrorStr instead of raising.
            if (!ErrorStr.isEmpty()) throw Exception(ErrorStr);
            Ui().SetBusy(false);
            return true;
        } catch (const Exception& e) {
            logError(QStringLiteral("ReConnectToDatabase"), e.Message());
            Ui().SetBusy(false);
            if (Ui().RetryAbort(QStringLiteral("DataBase Connection lost due to Network problem."), UiAnswer::Retry) ==
                UiAnswer::Retry)
                continue;
            Ui().ShowMessage(QStringLiteral("Please contact Network Administrator."));
            Ui().RequestTerminate();
            return false;
        }
    }
}

void TDBManager::RunAsUnit(TDBManager* dbm, pConnection c, const std::function<void()>& op)
{
    SqlConnection* session = c ? driverObject(c) : nullptr;
    if (!session || !session->Connected()) {
        op();
        return;
    }
    int index = -1;
    if (dbm && dbm->Connect && dbm->Connect->GetConnectionRecord(c->ConnectionName, index) == c) {
        // The unit on c leaves the manager's current connection as it found it: a caller whose
        // own unit runs on another connection goes on there.
        const pConnection current = dbm->Connection;
        const auto keepCurrent = qScopeGuard([&] { dbm->Connection = current; });
        TDBTransaction unit(*dbm, c->ConnectionName);
        op();
        unit.Commit();
        return;
    }
    // A unit whose transaction ended before it (a lost session, a rollback by the server) has
    // not ended yet: a transaction begun now would hold only the rest of its work.
    TXDS::RequireTransactionKept(c);
    // Whether this is the whole unit: no outer transaction open.
    const bool whole = !session->InTransaction();
    const auto endUnit = qScopeGuard([&] {
        if (whole) c->TransactionEnded = TTransactionEnd::None;
    });
    SqlTransaction unit(session, [dbm](const QString& error) {
        if (dbm) dbm->logError(QStringLiteral("RollBack"), error);
    });
    op();
    // The transaction ended under op, which carried on: the unit stored nothing.
    if (whole) TXDS::RequireTransactionKept(c);
    unit.Commit();
}

// ---- the transaction guard ----

TDBTransaction::TDBTransaction(TDBManager& dbm, QString connectionName, bool wanted)
    : dbm_(dbm), name_(std::move(connectionName))
{
    // The named record's own session: the manager's current connection may be another one.
    if (!wanted || dbm_.InTransaction(name_)) return;
    dbm_.StartTransaction(name_);
    open_ = true;
}

TDBTransaction::TDBTransaction(TDBManager& dbm, bool wanted)
    : TDBTransaction(dbm, dbm.SessionConnectionName(), wanted)
{
}

TDBTransaction::~TDBTransaction()
{
    if (!open_) return;
    try {
        dbm_.RollBack(name_);
    } catch (const Exception& e) {
        // The error that left the scope is the caller's; a rollback that fails with it (the
        // session already gone) is only traced.
        dbm_.logError(QStringLiteral("RollBack"), e.Message());
        dbm_.trace(QStringLiteral("RollBack failed : ") + e.Message());
    } catch (...) {
        dbm_.trace(QStringLiteral("RollBack failed"));
    }
}

void TDBTransaction::Commit()
{
    if (!open_) return;
    // A commit that fails (a lost session, a refused commit) leaves the unit open, so that the
    // destructor rolls it back and clears the manager's and the session's transaction state.
    dbm_.Commit(name_);
    open_ = false;
}

void TDBTransaction::Rollback()
{
    if (!std::exchange(open_, false)) return;
    dbm_.RollBack(name_);
}
