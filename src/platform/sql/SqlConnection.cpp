// The connection base (transactions, secrets in messages) and the QtSql connection.
#include "sql/SqlConnection.h"
#include "sql/CursorsApart.h"
#include "sql/MyRowReader.h"
#include "sql/PgResultReader.h"
#include "sql/PgRowBound.h"
#include "sql/SqlQuery.h"
#include "TerminateSignal.h"

#include <QAtomicInteger>
#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <libpq-fe.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <utility>

// ---- connection base ----

QString OdbcConnectionString(const QList<QPair<QString, QString>>& items) {
    QStringList parts;
    for (const auto& [key, value] : items) {
        const bool quote = value.contains(u';') || value.contains(u'{') || value.contains(u'}') ||
                           value.contains(u'=') || value != value.trimmed();
        QString v = value;
        if (quote) v = u'{' + QString(value).replace(QStringLiteral("}"), QStringLiteral("}}")) + u'}';
        parts.append(key + u'=' + v);
    }
    return parts.join(u';');
}

void SqlConnection::BeginTransaction() {
    if (inTransaction_) throw EDatabaseError(QStringLiteral("A transaction is already active"));
    doBegin();
    inTransaction_ = true;
    ++transactionSerial_;
}

SqlTransaction::SqlTransaction(SqlConnection* connection, std::function<void(const QString&)> onRollbackError)
    : onRollbackError_(std::move(onRollbackError)) {
    if (!connection || connection->InTransaction()) return;
    connection->BeginTransaction();
    own_ = connection;
}

SqlTransaction::~SqlTransaction() {
    if (!own_ || !own_->InTransaction()) return;
    try {
        own_->Rollback();
    } catch (const Exception& e) {
        if (onRollbackError_) onRollbackError_(e.Message());
    } catch (...) {
        // A destructor never throws; the error that left the scope is the one to report.
    }
}

void SqlTransaction::Commit() {
    if (!own_) return;
    SqlConnection* c = std::exchange(own_, nullptr);
    c->Commit();
}

void SqlConnection::Commit() {
    if (!inTransaction_) throw EDatabaseError(QStringLiteral("No transaction is active"));
    // A failed commit ends the transaction as well: the server has rolled it back.
    inTransaction_ = false;
    doCommit();
}

void SqlConnection::Rollback() {
    if (!inTransaction_) throw EDatabaseError(QStringLiteral("No transaction is active"));
    inTransaction_ = false;
    doRollback();
}

qint64 SqlConnection::ExecDirect(const QString& sql) {
    return RunCommand(SqlStatement{sql, sql, {}});
}

QString SqlConnection::MaskSecrets(const QString& message) const {
    QString m = message;
    static const QRegularExpression kv(QStringLiteral("\\b(pwd|password)\\s*=\\s*(\\{(?:[^}]|\\}\\})*\\}|[^;\\s]*)"),
                                       QRegularExpression::CaseInsensitiveOption);
    m.replace(kv, QStringLiteral("\\1=***"));
    // Very short passwords would blank out ordinary words; the key=value form above still goes.
    if (params_.password.size() >= 3) m.replace(params_.password, QStringLiteral("***"));
    return m;
}

namespace {

// The rows of a fetched result handed out one at a time.
class RowSetCursor final : public SqlRowCursor {
public:
    explicit RowSetCursor(SqlRowSetPtr rows) : rows_(std::move(rows)) { columns_ = rows_->columns; }
    bool Next(QVariantList& row) override {
        if (next_ >= rows_->rows.size()) return false;
        row = rows_->rows[next_++].toList();
        return true;
    }

private:
    SqlRowSetPtr rows_;
    qsizetype next_ = 0;
};

}  // namespace

std::unique_ptr<SqlRowCursor> SqlConnection::OpenCursor(const SqlStatement& st) {
    return std::make_unique<RowSetCursor>(RunQuery(st));
}

EDatabaseError CursorRowTooLarge(qint64 row, const QString& field) {
    constexpr qint64 kMB = 1024 * 1024;
    const QString which = row > 0 ? QStringLiteral("row %1").arg(row) : QStringLiteral("a row");
    if (field.isEmpty())
        return EDatabaseError(QStringLiteral("%1 of the query holds more than %2 MB, more than a report reads in one row")
                                  .arg(row > 0 ? QStringLiteral("Row %1").arg(row) : QStringLiteral("A row")).arg(SqlRowCursor::kRowBytes / kMB));
    return EDatabaseError(QStringLiteral("The field \"%1\" holds a text of more than %2 MB in %3 of the query, longer than "
                                         "a report shows")
                              .arg(field).arg(SqlRowCursor::kTextBytes / kMB).arg(which));
}

// ---- QtSql connection ----

namespace {

QAtomicInteger<quint64> g_connectionSerial;

// The database's own words: the server's text when there is one, else the driver's.
QString errorText(const QSqlError& e) {
    const QString db = e.databaseText().trimmed();
    return db.isEmpty() ? e.driverText().trimmed() : db;
}

// A QSqlQuery prepared on one connection for one driver text. The connection empties it when it
// closes (an empty text marks it so), so no query outlives the Qt connection it was made on.
// Freeing the query deallocates it at the server (QPSQL), a statement marked running as the
// connection's own are.
struct StatementCancel;
struct QtPrepared final : SqlPrepared {
    ~QtPrepared() override;
    QString driverSql;
    QSqlQuery query;
    StatementCancel* cancel = nullptr;   // of the connection that made it, while it is open
};

class QtSqlConnection;

// What a cursor and its connection share: the executed statement and the rows taken from it
// before the cursor asked for them. The connection empties the statement when it closes.
struct QtCursorRows {
    QtSqlConnection* owner = nullptr;   // null once the connection has closed
    QSqlQuery query;
    QString keptText;                   // query is prepared for this text, to be kept when read through
    std::unique_ptr<MyRowReader> my;    // set instead of query on MySQL and MariaDB
    std::unique_ptr<PgRowStream> pg;    // set instead of query on PostgreSQL read with libpq
    QSqlError pgError;                  // why pg could not be started
    bool rowBounded = false;            // PostgreSQL: the server refuses a row over the bound
    QStringList columnNames;            // of the bounded form, for its refusal of a text
    qint64 rowsRead = 0;
    SqlRowCursor::RowSeen seen;
    QList<TFieldType> types;
    std::deque<QVariantList> held;
    std::exception_ptr failure;         // raised once the held rows are handed out
    bool reading = true;                // the statement has rows left on the server
    std::function<void()> check;        // run once, before other statements or at the end
};

class QtRowCursor final : public SqlRowCursor {
public:
    QtRowCursor(QList<SqlColumn> columns, std::shared_ptr<QtCursorRows> rows, SqlConnection* on) : rows_(std::move(rows)), on_(on) {
        columns_ = std::move(columns);
    }
    ~QtRowCursor() override;
    QtRowCursor(const QtRowCursor&) = delete;
    QtRowCursor& operator=(const QtRowCursor&) = delete;
    bool Next(QVariantList& row) override;
    void CheckBeforeOthers(std::function<void()> check) override;
    void OnRowRead(RowSeen seen) override;

    SqlConnection* on() const { return on_; }

private:
    std::shared_ptr<QtCursorRows> rows_;
    SqlConnection* on_;   // the connection that opened the statement
};

// Gives a connection up without reading what the server still sends. Its descriptor is made to
// stand for a socket whose other end is closed, so that the client library's next read finds the
// connection ended: what the server had sent already and still waits in the socket's buffers
// (megabytes of rows, which freeing the result would otherwise read and drop one row at a time)
// is never read. The socket itself is shut, which ends every wait on it at once (another
// thread's too), and closed with a reset as the last wait on it ends, so that a server waiting
// to write rows nobody reads any more learns at once that its client is gone and ends the
// statement (a statement blocked on its write takes no cancel). The descriptor's number stays
// the client library's until it closes the connection, so no other file can take it meanwhile.
// The socket fd stands for as the connection was armed (its device and inode): a library that
// closed its socket after a failure leaves the number free for a file opened since, which a
// give-up must not touch.
struct SocketIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;
};

SocketIdentity socketIdentity(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
    return {st.st_dev, st.st_ino, true};
}

void giveUpSocket(int fd, const SocketIdentity& armed) {
    if (fd < 0 || !armed.known) return;
    const SocketIdentity now = socketIdentity(fd);
    if (!now.known || now.device != armed.device || now.inode != armed.inode) return;
    const int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (held < 0) return;
    const linger reset{1, 0};
    ::setsockopt(held, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
        ::close(ends[1]);
        ::dup3(ends[0], fd, O_CLOEXEC);
        ::close(ends[0]);
    }
    ::shutdown(held, SHUT_RDWR);
    ::close(held);
}

// A program told to stop runs no statement any more: the stop cancels only the statements that
// run when it comes, so one begun after it (a query run again, or again on a new connection
// after the stop gave the old one up) would run to its end.
void refuseAfterStop() {
    if (TerminateSignalReceived())
        throw EDatabaseError(QStringLiteral("The statement was not run: the program was told to stop"));
}

// What cancels the statement a connection runs at the server: from the watcher thread on a stop
// request (see StopAction), and from the connection's own thread before it frees a result left
// before its end (so that freeing reads at most the rows the server has already sent, not the
// rest of a result that may have no end). PostgreSQL takes a cancel request (libpq's, made for
// use from another thread); MySQL and MariaDB a "kill query" for the connection's thread, sent
// over a connection of its own. Where no cancel can be sent (MariaDB at its connection limit, or
// a user who may hold no more connections), the connection is given up instead.
struct StatementCancel {
    std::atomic<bool> running{false};   // written by the connection's thread only
    std::atomic<bool> givenUp{false};   // the socket is shut: nothing is left to cancel
    PGcancel* pg = nullptr;
    QString driver, host, user, password, database, options;
    int port = 0;
    qint64 threadId = 0;
    int socket = -1;                    // the connection's socket
    SocketIdentity socketId;            // what that socket is, to tell it from a file given its number since

    // On a stop request: the connection is given up, so that the wait on it ends at once
    // whatever it waits for (a statement the cancel does not reach, rows being read to free a
    // result), and the running statement (or the result being freed) is then cancelled where a
    // cancel can be sent, for the server ends what the cancel did not. The connection goes
    // first: a statement the cancel ends fails at once, and what its connection's thread sends
    // next (a statement run again after its failure) would otherwise reach the server before
    // the connection went, and wait there (for a lock, say) long after the program has ended.
    void stop() {
        if (!running.load(std::memory_order_relaxed) || givenUp.load()) return;
        giveUp();
        cancelAtServer();
    }
    void giveUp() {
        givenUp.store(true);
        giveUpSocket(socket, socketId);
    }
    // From the watcher thread: the kill goes over a connection made for it. Whether the cancel
    // was sent.
    bool cancelAtServer() const {
        if (pg) {
            char reason[256];
            return PQcancel(pg, reason, int(sizeof reason)) == 1;
        }
        if (threadId <= 0) return true;
        static QAtomicInteger<quint64> serial;
        const QString name = QStringLiteral("rivlet_cancel_%1").arg(++serial);
        const bool sent = killQueryOver(name);
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return sent;
    }
    // From the connection's own thread: the kill goes over a connection kept for it (a detail
    // left half read on each row of its master kills as often), closed with the cancel.
    // Whether the cancel was sent.
    bool cancelAtServerHere() {
        if (pg) return cancelAtServer();
        if (threadId <= 0) return true;
        if (killer.isEmpty()) killer = QStringLiteral("rivlet_kill_%1").arg(++g_connectionSerial);
        return killQueryOver(killer);
    }
    ~StatementCancel() {
        if (pg) PQfreeCancel(pg);
        if (killer.isEmpty()) return;
        {
            QSqlDatabase db = QSqlDatabase::database(killer, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(killer);
    }

private:
    QString killer;   // the kept connection of cancelAtServerHere, once made

    // "kill query" for the connection's thread over the connection of that name, opened first
    // when it is not open.
    bool killQueryOver(const QString& name) const {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (!db.isValid()) {
            db = QSqlDatabase::addDatabase(driver, name);
            db.setHostName(host);
            if (port > 0) db.setPort(port);
            db.setDatabaseName(database);
            db.setUserName(user);
            db.setPassword(password);
            // A cancel must not wait long for a server that does not answer.
            db.setConnectOptions(options + (options.isEmpty() ? QString() : QStringLiteral(";")) +
                                 QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=2;MYSQL_OPT_READ_TIMEOUT=2;MYSQL_OPT_WRITE_TIMEOUT=2"));
        }
        // A kept connection the server has ended meanwhile is made again once.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!db.isOpen() && !db.open()) return false;
            if (QSqlQuery(db).exec(QStringLiteral("kill query %1").arg(threadId))) return true;
            db.close();
        }
        return false;
    }
};

// Marks a statement of the connection as running at the server while it lives (nested: a cursor
// read inside a statement's run keeps the mark).
class RunningStatement {
public:
    explicit RunningStatement(StatementCancel* c) : c_(c) {
        if (c_) {
            before_ = c_->running.load(std::memory_order_relaxed);
            c_->running.store(true, std::memory_order_relaxed);
        }
    }
    ~RunningStatement() {
        if (c_) c_->running.store(before_, std::memory_order_relaxed);
    }
    RunningStatement(const RunningStatement&) = delete;
    RunningStatement& operator=(const RunningStatement&) = delete;

private:
    StatementCancel* c_;
    bool before_ = false;
};

QtPrepared::~QtPrepared() {
    const RunningStatement running(cancel);
    query = QSqlQuery();
}

PGconn* pgConnectionOf(const QSqlDriver* driver);
bool pgResultArrived(PGconn* conn);

class QtSqlConnection final : public SqlConnection {
public:
    explicit QtSqlConnection(const SqlConnectionParams& p) : SqlConnection(p) {
        const SqlDialect d = p.dialect;
        if (p.viaOdbc || d == SqlDialect::MsSql || d == SqlDialect::Access)
            driver_ = QStringLiteral("QODBC");
        else if (d == SqlDialect::PostgreSql)
            driver_ = QStringLiteral("QPSQL");
        else if (d == SqlDialect::MySql)
            driver_ = QStringLiteral("QMYSQL");
        else
            driver_ = DriverAvailable(QStringLiteral("QOCI")) ? QStringLiteral("QOCI") : QStringLiteral("QODBC");
        name_ = QStringLiteral("rivlet_sql_%1").arg(++g_connectionSerial);
    }
    ~QtSqlConnection() override { Close(); }

    QString DriverName() const override { return driver_; }
    PlaceholderStyle Placeholders() const override {
        return driver_ == u"QPSQL" ? PlaceholderStyle::Dollar : PlaceholderStyle::Question;
    }

    void Open() override {
        if (Connected()) return;
        const SqlConnectionParams& p = Params();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(driver_, name_);
            if (!db.isValid()) {
                db = QSqlDatabase();
                QSqlDatabase::removeDatabase(name_);
                throw EDatabaseError(QStringLiteral("The database driver %1 is not installed").arg(driver_));
            }
            if (driver_ == u"QODBC" && !p.odbcConnectionString.isEmpty()) {
                db.setDatabaseName(p.odbcConnectionString);
            } else {
                db.setHostName(p.host);
                if (p.port > 0) db.setPort(p.port);
                db.setDatabaseName(p.database);
                db.setUserName(p.user);
                db.setPassword(p.password);
            }
            db.setConnectOptions(connectOptions());
            if (!db.open()) {
                const QSqlError e = db.lastError();
                db = QSqlDatabase();
                QSqlDatabase::removeDatabase(name_);
                throw EDatabaseServerError(MaskSecrets(errorText(e)), e.nativeErrorCode());
            }
            open_ = true;
        }
        // The cancel is armed before the connection's first statement of its own.
        armCancel();
        if (p.commandTimeout > 0 && driver_ == u"QPSQL")
            ExecDirect(QStringLiteral("SET statement_timeout = %1").arg(qint64(p.commandTimeout) * 1000));
    }

    void Close() override {
        if (!open_) return;
        // The open cursors keep what the server still has for them; a cursor that cannot read
        // it any more reports that when it gets there. A program told to stop keeps nothing.
        if (!TerminateSignalReceived()) holdCursors(nullptr);
        for (const std::weak_ptr<QtCursorRows>& w : cursors_)
            if (const std::shared_ptr<QtCursorRows> c = w.lock()) {
                releaseRows(*c);
                c->query = QSqlQuery();
                c->owner = nullptr;
            }
        cursors_.clear();
        {
            // Freeing a prepared query deallocates it at the server: a stop cancels that as it
            // cancels any statement.
            const RunningStatement running(cancel_.get());
            for (const std::weak_ptr<QtPrepared>& w : prepared_)
                if (const std::shared_ptr<QtPrepared> p = w.lock()) {
                    p->query = QSqlQuery();
                    p->driverSql.clear();
                    p->cancel = nullptr;
                }
            prepared_.clear();
            idleStatements_.clear();
        }
        // The watcher is done with the cancel before the connection goes.
        stopCancel_.reset();
        cancel_.reset();
        transactionEnded();
        boundForms_.clear();
        pgKept_.clear();
        for (const std::weak_ptr<PgPrepared>& w : pgPrepared_)
            if (const std::shared_ptr<PgPrepared> p = w.lock()) p->Forget();
        pgPrepared_.clear();
        {
            QSqlDatabase db = QSqlDatabase::database(name_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name_);
        open_ = false;
    }

    bool Connected() const override { return open_ && QSqlDatabase::database(name_, false).isOpen(); }

    SqlRowSetPtr RunQuery(const SqlStatement& st) override {
        if (driver_ == u"QPSQL" && !Params().qtRowReader) return runPostgres(st);
        return run(st, [this](QSqlQuery& q) { return readRows(q); });
    }

    qint64 RunCommand(const SqlStatement& st) override {
        return run(st, [](QSqlQuery& q) { return q.numRowsAffected(); });
    }

    std::unique_ptr<SqlRowCursor> OpenCursor(const SqlStatement& st) override {
        refuseAfterStop();
        if (std::unique_ptr<SqlRowCursor> apart = openApart(st)) return apart;
        holdCursors(nullptr);
        const RunningStatement running(cancel_.get());
        auto rows = std::make_shared<QtCursorRows>();
        QList<SqlColumn> columns;
        try {
            columns = driver_ == u"QMYSQL" ? startMyRows(*rows, st) : QList<SqlColumn>();
            if (!rows->my) {
                QSqlQuery& q = rows->query = QSqlQuery(handle());
                q.setForwardOnly(true);
                q.setNumericalPrecisionPolicy(QSql::HighPrecision);
                if (!executeRowBounded(*rows, st) && !executeCursor(*rows, st.driverSql, st.values)) fail(cursorError(*rows));
                if (rows->pg) {
                    columns = rows->pg->Columns();
                } else {
                    if (!q.isSelect()) throw EDatabaseError(QStringLiteral("The statement returned no result set"));
                    columns = describe(q);
                }
            }
        } catch (...) {
            // Whatever the statement still has at the server is cancelled (or the connection
            // given up) before its query is freed, which would read it to its end.
            releaseRows(*rows);
            throw;
        }
        for (const SqlColumn& c : columns) rows->types.append(c.type);
        rows->owner = this;
        std::erase_if(cursors_, [](const std::weak_ptr<QtCursorRows>& w) { return w.expired(); });
        cursors_.push_back(rows);
        return std::make_unique<QtRowCursor>(std::move(columns), std::move(rows), this);
    }

    // The next row of the cursor's statement; false at its end. A result that breaks off is an
    // error, not a shorter one; so is a row over the bounds, and what the cursor's seen raises:
    // the cursor then reads no more.
    bool readCursorRow(QtCursorRows& c, QVariantList& row, bool held = false) const {
        if (!c.reading) return false;
        const RunningStatement running(cancel_.get());
        try {
            if (!(c.my ? readMyRow(c, row) : c.pg ? readPgRow(c, row) : readQtRow(c, row))) return false;
            ++c.rowsRead;
            if (c.seen) c.seen(row, held);
        } catch (...) {
            releaseRows(c);
            throw;
        }
        return true;
    }

    // Frees what the server still has for the cursor's statement. A statement left before its
    // end is cancelled at the server first, so that freeing reads at most the rows it has already
    // sent (a result without end would otherwise be read to its end). Freeing is a wait on the
    // server like a statement's run: a stop meanwhile cancels again.
    // A result the driver holds whole (MySQL's without a reader) and, on PostgreSQL, one whose
    // end has already come need no cancel (a detail opened only to learn whether it has rows
    // usually has).
    void releaseRows(QtCursorRows& c) const {
        const RunningStatement running(cancel_.get());
        const bool serverSends = c.my || (driver_ == u"QPSQL" && (c.query.isActive() || c.pg) && !pgResultEnded());
        // A program told to stop waits on the server for nothing: the rows already sent would
        // still be read one by one (seconds of them on PostgreSQL), so the connection is given
        // up instead and freeing ends at once; so too when no cancel could be sent (the rest of
        // the result would be read, and it may have no end). The connection is lost from then on.
        if (c.reading && cancel_ && serverSends && !cancel_->givenUp.load() &&
            (!cancel_->cancelAtServerHere() || TerminateSignalReceived()))
            cancel_->giveUp();
        c.reading = false;
        c.my.reset();
        c.pg.reset();
        c.query.finish();
    }

    bool readQtRow(QtCursorRows& c, QVariantList& row) const {
        if (!c.query.next()) {
            c.reading = false;
            const QSqlError e = c.query.lastError();
            c.query.finish();
            if (e.isValid()) {
                if (c.rowBounded) refuseIfMarked(c, e);
                fail(e);
            }
            keepIdle(c);
            return false;
        }
        if (c.rowBounded) refuseLongTexts(c);
        const qsizetype width = c.types.size();
        row.clear();
        row.reserve(width);
        for (qsizetype i = 0; i < width; ++i) row.append(normalise(c.types[i], c.query.value(int(i))));
        return true;
    }

    bool readMyRow(QtCursorRows& c, QVariantList& row) const {
        QSqlError e;
        QVariantList values;
        if (!c.my->Next(values, e)) {
            c.reading = false;
            c.my.reset();
            if (e.isValid()) fail(e);
            return false;
        }
        const qsizetype width = c.types.size();
        row.clear();
        row.reserve(width);
        for (qsizetype i = 0; i < width; ++i) row.append(normalise(c.types[i], std::move(values[i])));
        return true;
    }

    // PostgreSQL read with libpq: the next row of the cursor's statement as it comes.
    bool readPgRow(QtCursorRows& c, QVariantList& row) const {
        if (!c.pg->Advance()) {
            c.reading = false;
            const QSqlError e = c.pg->Error();
            c.pg.reset();
            if (e.isValid()) {
                if (c.rowBounded) refuseIfMarked(c, e);
                fail(e);
            }
            return false;
        }
        if (c.rowBounded) refuseLongTextsIn(c.pg->Row(), c.pg->RowIndex(), c.rowsRead);
        c.pg->Values(row);
        return true;
    }

    // Every open cursor but except takes its unread rows into memory, so that the connection
    // is free for another statement. A read that fails waits in the cursor for its reader.
    // A cursor's check runs first, while its statement is still the last one (the statement the
    // check runs holds the cursors in its turn).
    void holdCursors(const QtCursorRows* except) const {
        for (const std::weak_ptr<QtCursorRows>& w : cursors_) {
            const std::shared_ptr<QtCursorRows> c = w.lock();
            if (!c || c.get() == except) continue;
            try {
                if (c->check) std::exchange(c->check, nullptr)();
                QVariantList row;
                while (readCursorRow(*c, row, true)) c->held.push_back(std::move(row));
            } catch (const Exception&) {
                c->failure = std::current_exception();
            }
        }
    }

    bool pgResultEnded() const {
        PGconn* conn = pgConnection();
        return conn && pgResultArrived(conn);
    }

    // The libpq connection under a QPSQL connection that is open, else null.
    PGconn* pgConnection() const {
        if (driver_ != u"QPSQL" || !open_) return nullptr;
        return pgConnectionOf(QSqlDatabase::database(name_, false).driver());
    }

    // Freeing a prepared statement runs one on the connection (PostgreSQL deallocates it), so
    // the other cursors take their rows first.
    void dropCursor(QtCursorRows& c) {
        holdCursors(&c);
        const RunningStatement running(cancel_.get());
        releaseRows(c);
        c.query = QSqlQuery();
        c.owner = nullptr;
    }

protected:
    void doBegin() override {
        holdCursors(nullptr);
        const RunningStatement running(cancel_.get());
        QSqlDatabase db = handle();
        if (!db.transaction()) fail(db.lastError());
    }
    void doCommit() override {
        holdCursors(nullptr);
        const RunningStatement running(cancel_.get());
        QSqlDatabase db = handle();
        if (!db.commit()) fail(db.lastError());
    }
    void doRollback() override {
        holdCursors(nullptr);
        const RunningStatement running(cancel_.get());
        QSqlDatabase db = handle();
        if (!db.rollback()) fail(db.lastError());
    }

private:
    // The result's columns with their field types and declared sizes.
    QList<SqlColumn> describe(const QSqlQuery& q) const { return columnsOf(q.record()); }

    SqlRowSetPtr readRows(QSqlQuery& q) const {
        if (!q.isSelect()) throw EDatabaseError(QStringLiteral("The statement returned no result set"));
        auto rs = std::make_shared<SqlRowSet>();
        rs->columns = columnsOf(q.record());
        // The types are read once; each value goes straight into the blocks of the rows.
        const int width = int(rs->columns.size());
        QList<TFieldType> types;
        types.reserve(width);
        for (const SqlColumn& c : rs->columns) types.append(c.type);
        while (q.next()) {
            for (int i = 0; i < width; ++i) rs->rows.AppendValue(normalise(types[i], q.value(i)));
            rs->rows.EndRow();
        }
        if (q.lastError().isValid()) fail(q.lastError());
        return rs;
    }

    QList<SqlColumn> columnsOf(const QSqlRecord& rec) const {
        QList<SqlColumn> columns;
        for (int i = 0; i < rec.count(); ++i) {
            const QSqlField f = rec.field(i);
            const auto meta = static_cast<QMetaType::Type>(f.metaType().id());
            SqlColumn c;
            c.name = f.name();
            c.type = FieldTypeFromColumn(Dialect(), driver_ == u"QODBC", f.typeID(), meta,
                                         Profile() == DriverProfile::Ado);
            columnSize(c, f);
            columns.append(c);
        }
        return columns;
    }

    // A select on PostgreSQL, read with libpq on the driver's own connection (the same statements
    // and values as QPSQL would give, without its per-value layers). A kept statement follows the
    // rules of keptFor.
    SqlRowSetPtr runPostgres(const SqlStatement& st) {
        refuseAfterStop();
        holdCursors(nullptr);   // the connection serves one result at a time
        const RunningStatement running(cancel_.get());
        PgResultReader reader(handle().driver(),
                              {[this](const QSqlRecord& rec) { return columnsOf(rec); }, &normalise, &storedType});
        // An empty text is refused by QtSql before it reaches the server.
        if (!reader.Usable() || st.driverSql.isEmpty()) return run(st, [this](QSqlQuery& q) { return readRows(q); });
        if (st.keep && !st.values.isEmpty() && !InTransaction()) {
            auto kept = std::dynamic_pointer_cast<PgPrepared>(*st.keep);
            if (!kept || !kept->Usable() || kept->DriverSql() != st.driverSql) {
                kept = reader.Prepare(st.driverSql);
                if (!kept) fail(reader.Error());
                if (cancel_) kept->MarkRunningIn(&cancel_->running);
                std::erase_if(pgPrepared_, [](const std::weak_ptr<PgPrepared>& w) { return w.expired(); });
                pgPrepared_.push_back(kept);
                *st.keep = kept;
            }
            if (SqlRowSetPtr rs = reader.Execute(*kept, st)) return rs;
            // As in run(): the failed kept statement goes and the statement is prepared afresh.
            st.keep->reset();
        }
        SqlRowSetPtr rs = reader.Run(st);
        if (!rs) fail(reader.Error());
        return rs;
    }

    QSqlDatabase handle() const {
        if (!open_) throw EDatabaseError(QStringLiteral("The database connection is not open"));
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        // The driver closes its handle when it finds the server gone (freeing a kept statement
        // can be the first to find it); what runs next must say so, not fail without a text.
        if (!db.isOpen())
            throw EDatabaseError(QStringLiteral("The connection to the database server was lost"));
        return db;
    }

    [[noreturn]] void fail(const QSqlError& e) const {
        throw EDatabaseServerError(MaskSecrets(errorText(e)), e.nativeErrorCode());
    }

    // The prepared statement st keeps for its text, made when there is none. Only PostgreSQL
    // keeps statements: it refuses a kept select whose table changed its columns (and run() then
    // prepares it afresh), where another driver could read the new columns with the old
    // description. Inside a transaction none is kept: after that refusal the transaction is
    // aborted and the statement could not be run again.
    std::shared_ptr<QtPrepared> keptFor(const SqlStatement& st) {
        if (!st.keep || st.values.isEmpty() || driver_ != u"QPSQL" || InTransaction()) return nullptr;
        auto kept = std::dynamic_pointer_cast<QtPrepared>(*st.keep);
        if (kept && !kept->driverSql.isEmpty() && kept->driverSql == st.driverSql) return kept;
        kept = std::make_shared<QtPrepared>();
        kept->query = QSqlQuery(handle());
        kept->query.setForwardOnly(true);
        kept->query.setNumericalPrecisionPolicy(QSql::HighPrecision);
        if (!kept->query.prepare(st.driverSql)) fail(kept->query.lastError());
        kept->driverSql = st.driverSql;
        kept->cancel = cancel_.get();
        std::erase_if(prepared_, [](const std::weak_ptr<QtPrepared>& w) { return w.expired(); });
        prepared_.push_back(kept);
        *st.keep = kept;
        return kept;
    }

    // Runs st and hands the executed query to use; a kept statement stays prepared, its result
    // released.
    template <class Use>
    std::invoke_result_t<Use, QSqlQuery&> run(const SqlStatement& st, Use use) {
        refuseAfterStop();
        holdCursors(nullptr);
        const RunningStatement running(cancel_.get());
        if (std::shared_ptr<QtPrepared> kept = keptFor(st)) {
            QSqlQuery& q = kept->query;
            for (int i = 0; i < st.values.size(); ++i) q.bindValue(i, st.values[i].BindValue());
            if (q.exec()) {
                const auto done = qScopeGuard([&q] { q.finish(); });
                return use(q);
            }
            // A kept statement that fails is dropped and the statement is prepared afresh below:
            // a table that changed its columns ("cached plan must not change result type") runs
            // then, and any other failure (a lost connection among them) is reported the way a
            // fresh statement reports it, which the reconnection logic recognises. Kept
            // statements run only outside transactions, so the failed run changed nothing.
            st.keep->reset();
        }
        QSqlQuery q(handle());
        q.setForwardOnly(true);
        q.setNumericalPrecisionPolicy(QSql::HighPrecision);
        if (!execute(q, st)) fail(q.lastError());
        return use(q);
    }

    // PostgreSQL reads a row whole into client memory before any of it can be looked at, so a
    // cursor's statement runs in its bounded form (PgRowBound.h): the server refuses a row over
    // kRowBytes or a text over kTextBytes and sends none of it. The form is made once per text
    // while the connection is open. True when the statement ran so; false when it was not tried
    // (other drivers, a transaction, which a refused describe would abort) or needs no bound,
    // or the server found the form wrong for it, and the caller runs it as it is. A kept form
    // the server finds wrong (the statement's table changed its columns since) is made again
    // once.
    bool executeRowBounded(QtCursorRows& c, const SqlStatement& st) {
        if (driver_ != u"QPSQL" || InTransaction() || st.driverSql.isEmpty() || st.values.size() > kMaxDescribedValues) return false;
        for (bool fresh = false;;) {
            auto known = boundForms_.find(st.driverSql);
            if (known == boundForms_.end()) {
                const QVariant h = handle().driver()->handle();
                pg_conn* conn = h.isValid() && qstrcmp(h.typeName(), "pg_conn*") == 0 ? *static_cast<pg_conn* const*>(h.constData()) : nullptr;
                BoundForm form;
                form.text = pgrowbound::BoundedSelect(conn, st.driverSql, SqlRowCursor::kRowBytes, SqlRowCursor::kTextBytes, form.columns);
                if (boundForms_.size() >= kMaxBoundForms) boundForms_.clear();
                known = boundForms_.insert(st.driverSql, form);
                fresh = true;
            }
            if (known->text.isEmpty()) return false;
            c.columnNames = known->columns;
            if (executeCursor(c, known->text, st.values)) {
                c.rowBounded = true;
                return true;
            }
            const QSqlError e = cursorError(c);
            refuseIfMarked(c, e);
            // Syntax and the rules of a query (SQLSTATE classes 42 and 0A): the form no longer
            // fits the statement, which runs as it is (and says what is wrong with it, if anything).
            const QString state = e.nativeErrorCode();
            if (!state.startsWith(QLatin1String("42")) && !state.startsWith(QLatin1String("0A"))) fail(e);
            boundForms_.erase(known);
            if (fresh) return false;
        }
    }

    // The bounded form's refusal as the cursor's error, naming the field of a text. The server
    // may measure rows before it sends the ones ahead of them (for a sort inside the statement),
    // so the refusal names no row.
    static void refuseIfMarked(const QtCursorRows& c, const QSqlError& e) {
        constexpr qint64 row = 0;
        const QString text = e.databaseText();
        if (text.contains(QLatin1String(pgrowbound::kRowMark))) throw CursorRowTooLarge(row);
        const qsizetype at = text.indexOf(QLatin1String(pgrowbound::kTextMark));
        if (at < 0) return;
        const int column = text.mid(at + qsizetype(qstrlen(pgrowbound::kTextMark))).trimmed().section(u' ', 0, 0).toInt();
        throw CursorRowTooLarge(row, c.columnNames.value(column));
    }

    // Refuses a text over kTextBytes in the row the bounded query stands on, before the driver
    // copies it into a string.
    void refuseLongTexts(const QtCursorRows& c) const {
        const QSqlResult* result = c.query.result();
        const QVariant h = result ? result->handle() : QVariant();
        if (!h.isValid() || (qstrcmp(h.typeName(), "pg_result*") != 0 && qstrcmp(h.typeName(), "PGresult*") != 0)) return;
        const PGresult* r = *static_cast<const PGresult* const*>(h.constData());
        if (!r || PQntuples(r) != 1) return;
        refuseLongTextsIn(r, 0, c.rowsRead);
    }

    // Refuses a text over kTextBytes in row index of r, the row after rowsRead rows.
    static void refuseLongTextsIn(const PGresult* r, int index, qint64 rowsRead) {
        constexpr Oid kBytea = 17;
        for (int i = 0; i < PQnfields(r); ++i)
            if (PQftype(r, i) != kBytea && !PQgetisnull(r, index, i) && PQgetlength(r, index, i) > SqlRowCursor::kTextBytes)
                throw CursorRowTooLarge(rowsRead + 1, QString::fromUtf8(PQfname(r, i)));
    }

    // A cursor's statement with values on PostgreSQL, outside a transaction, stays prepared on
    // the connection once its rows are read through, for the next cursor of the same text (a
    // detail query opened for each master row binds the master's values and runs at once: one
    // round trip instead of prepare, run and deallocate). A kept statement that fails (its table
    // changed since) is dropped and the text prepared afresh, as run() does. Kept statements
    // stay out of transactions, where that failure would abort the transaction. Elsewhere the
    // cursor's query runs text as it is.
    bool executeCursor(QtCursorRows& c, const QString& text, const QList<SqlParam>& values) {
        if (streamsWithLibpq(text)) return startPgStream(c, text, values);
        if (values.isEmpty() || driver_ != u"QPSQL" || InTransaction()) return execute(c.query, SqlStatement{QString(), text, values});
        const auto bindAndRun = [&values](QSqlQuery& q) {
            for (int i = 0; i < values.size(); ++i) q.bindValue(i, values[i].BindValue());
            return q.exec();
        };
        if (const auto idle = idleStatements_.find(text); idle != idleStatements_.end() && !idle->empty()) {
            c.query = std::move(idle->back());
            idle->pop_back();
            c.keptText = text;
            if (bindAndRun(c.query)) return true;
        }
        c.query = QSqlQuery(handle());
        c.query.setForwardOnly(true);
        c.query.setNumericalPrecisionPolicy(QSql::HighPrecision);
        c.keptText = text;
        return c.query.prepare(text) && bindAndRun(c.query);
    }

    // A cursor read through gives its prepared statement back for the next cursor of its text
    // (a few of each, for cursors of the same text open at once, and a bounded number of texts:
    // one past them is freed as before).
    void keepIdle(QtCursorRows& c) const {
        if (c.keptText.isEmpty()) return;
        const QString text = std::exchange(c.keptText, QString());
        auto idle = idleStatements_.find(text);
        if (idle == idleStatements_.end() && idleStatements_.size() < kMaxIdleTexts) idle = idleStatements_.insert(text, {});
        if (idle == idleStatements_.end() || idle->size() >= kMaxIdlePerText) return;
        idle->push_back(std::move(c.query));
        c.query = QSqlQuery();
    }

    // ---- cursors apart (sql/CursorsApart.h) ----

public:
    void AllowCursorsApart(bool allowed) {
        apartAllowed_ = allowed;
        if (allowed) return;
        apart_.reset();
        apartState_ = ApartState::Unknown;
        apartSettings_.clear();
        apartFailed_.clear();
    }
    int ConnectionsMadeForCursors() const { return apartMade_; }

private:
    // The cursor opened on the second connection, or null when it runs here (see
    // AllowCursorsApart). A statement that fails there runs here, where it may well succeed.
    std::unique_ptr<SqlRowCursor> openApart(const SqlStatement& st) {
        if (!apartAllowed_ || InTransaction() || driver_ == u"QODBC" || driver_ == u"QOCI") return nullptr;
        if (!anyCursorReading()) {
            learnSession();
            return nullptr;
        }
        if (apartState_ != ApartState::Usable || apartFailed_.contains(st.driverSql)) return nullptr;
        QtSqlConnection* other = apartConnection();
        if (!other) return nullptr;
        try {
            return other->OpenCursor(st);
        } catch (const Exception&) {
            if (TerminateSignalReceived()) throw;
            apartFailed_.insert(st.driverSql);
            return nullptr;
        }
    }

    bool anyCursorReading() const {
        return std::any_of(cursors_.begin(), cursors_.end(), [](const std::weak_ptr<QtCursorRows>& w) {
            const std::shared_ptr<QtCursorRows> c = w.lock();
            return c && c->reading;
        });
    }

    // While this connection is free: what a second connection needs to read as this one does
    // (PostgreSQL: the settings made in the session; none while the session has temporary
    // tables, which the second connection would not see).
    void learnSession() {
        if (apartState_ != ApartState::Unknown) return;
        apartState_ = ApartState::Unusable;
        if (driver_ == u"QPSQL") {
            try {
                const QString temp = QStringLiteral("select exists (select 1 from pg_class where relnamespace = pg_my_temp_schema())");
                if (RunQuery(SqlStatement{temp, temp, {}})->rows[0][0].toBool()) return;
                const QString settings = QStringLiteral("select name, setting from pg_settings where source = 'session'");
                const SqlRowSetPtr set = RunQuery(SqlStatement{settings, settings, {}});
                for (const SqlRowRef row : set->rows) apartSettings_.append({row[0].toString(), row[1].toString()});
            } catch (const Exception&) {
                // The statement that follows meets what failed here, and says so.
                if (TerminateSignalReceived()) throw;
                return;
            }
        }
        apartState_ = ApartState::Usable;
    }

    // The second connection, made and given the session's settings on first need; null when it
    // cannot be made (the cursors then run here for the rest of the run).
    QtSqlConnection* apartConnection() {
        if (apart_) return apart_.get();
        auto other = std::make_unique<QtSqlConnection>(Params());
        try {
            other->Open();
            ++apartMade_;
            const QString set = QStringLiteral("select set_config($1, $2, false)");
            for (const auto& [name, value] : apartSettings_) {
                QList<SqlParam> values{SqlParam(QStringLiteral("n")), SqlParam(QStringLiteral("v"))};
                values[0].SetString(name);
                values[1].SetString(value);
                other->RunQuery(SqlStatement{set, set, values});
            }
        } catch (const Exception&) {
            if (TerminateSignalReceived()) throw;
            apartState_ = ApartState::Unusable;
            return nullptr;
        }
        apart_ = std::move(other);
        return apart_.get();
    }

    // ---- PostgreSQL cursors read with libpq ----

    // Whether a cursor's statement runs and streams with libpq on the driver's connection (its
    // values bound at the protocol level), rather than through QtSql.
    bool streamsWithLibpq(const QString& text) const {
        return driver_ == u"QPSQL" && !Params().qtRowReader && !text.isEmpty() && pgConnection() != nullptr;
    }

    PgResultReader::Hooks readerHooks() const {
        return {[this](const QSqlRecord& rec) { return columnsOf(rec); }, &normalise, &storedType};
    }

    // Starts the cursor's statement with libpq. Outside a transaction a text with values is
    // prepared on the connection from its second cursor on and run from there with each
    // cursor's values (a detail query opened for each master row: one round trip, no planning
    // again); its first cursor, and every one inside a transaction, runs it as the unnamed
    // statement, also one round trip. A kept statement that fails (its table changed its columns
    // since) is dropped and the text runs as the unnamed statement: kept statements run only
    // outside transactions, so the failed run changed nothing.
    bool startPgStream(QtCursorRows& c, const QString& text, const QList<SqlParam>& values) {
        PgResultReader reader(handle().driver(), readerHooks());
        PgShapePtr* shape = nullptr;
        const QByteArray name = values.isEmpty() || InTransaction() ? QByteArray() : keptStatementFor(reader, text, shape);
        c.pg = reader.Stream(name, text, values, shape);
        if (!c.pg && !name.isEmpty()) {
            dropKept(text);
            c.pg = reader.Stream(QByteArray(), text, values);
        }
        if (!c.pg) c.pgError = reader.Error();
        return c.pg != nullptr;
    }

    // The name text is prepared under on the connection: made on the text's second cursor;
    // empty before, for texts past the bound, and when the server refuses to prepare it (the
    // unnamed statement then says why). With a name, shape points to the shape of its results.
    QByteArray keptStatementFor(PgResultReader& reader, const QString& text, PgShapePtr*& shape) {
        const auto kept = pgKept_.find(text);
        if (kept == pgKept_.end()) {
            if (pgKept_.size() < kMaxIdleTexts) pgKept_.insert(text, PgKept());
            return QByteArray();
        }
        if (kept->name.isEmpty()) {
            const QByteArray name = PgResultReader::FreshName();
            if (!reader.PrepareNamed(name, text)) return QByteArray();
            kept->name = name;
        }
        shape = &kept->shape;
        return kept->name;
    }

    void dropKept(const QString& text) {
        const QByteArray name = pgKept_.take(text).name;
        const RunningStatement running(cancel_.get());
        if (PGconn* conn = pgConnection(); conn && !name.isEmpty()) PQclear(PQexec(conn, ("DEALLOCATE " + name).constData()));
    }

    // Why the cursor's statement did not start.
    static QSqlError cursorError(const QtCursorRows& c) { return c.pgError.isValid() ? c.pgError : c.query.lastError(); }

    // MySQL and MariaDB: st read row by row on the driver's handle (MyRowReader), its values
    // written into its text. The columns; none, and rows left without a reader, when the driver
    // has no handle to read on or a value no literal gives back (the driver then reads it).
    QList<SqlColumn> startMyRows(QtCursorRows& c, const SqlStatement& st) const {
        st_mysql* mysql = MyRowReader::HandleOf(handle().driver());
        if (!mysql || st.driverSql.isEmpty()) return {};
        QString text = st.driverSql;
        if (!st.values.isEmpty()) {
            const ParsedSql parsed = ParseSqlParams(st.sql, Dialect(), Placeholders());
            if (parsed.text != st.driverSql || parsed.markers.size() != st.values.size()) return {};
            QVariantList values;
            for (const SqlParam& v : st.values) values.append(v.BindValue());
            text = MyRowReader::WithLiterals(mysql, st.driverSql, parsed.markers, values);
            if (text.isEmpty()) return {};
        }
        QSqlError e;
        c.my = MyRowReader::Start(mysql, text, {SqlRowCursor::kRowBytes, SqlRowCursor::kTextBytes}, e);
        if (!c.my) fail(e);
        if (!c.my->IsSelect()) {
            c.my.reset();
            throw EDatabaseError(QStringLiteral("The statement returned no result set"));
        }
        return columnsOf(c.my->Record());
    }

    // Runs st on a fresh query: as it is without values, prepared with its values bound.
    static bool execute(QSqlQuery& q, const SqlStatement& st) {
        if (st.values.isEmpty()) return q.exec(st.driverSql);
        if (!q.prepare(st.driverSql)) return false;
        for (const SqlParam& v : st.values) q.addBindValue(v.BindValue());
        return q.exec();
    }

    // Makes the open connection's statements cancellable by a stop request (PostgreSQL, MySQL
    // and MariaDB; other drivers run their statements to the end).
    void armCancel() {
        auto c = std::make_unique<StatementCancel>();
        QSqlDatabase db = handle();
        if (driver_ == u"QPSQL") {
            PGconn* conn = pgConnection();
            if (!conn || !(c->pg = PQgetCancel(conn))) return;
            c->socket = PQsocket(conn);
            c->socketId = socketIdentity(c->socket);
        } else if (driver_ == u"QMYSQL") {
            // The connection's id as the server gave it at the login: no statement is sent
            // before the cancel exists.
            st_mysql* mysql = MyRowReader::HandleOf(db.driver());
            if (!mysql || (c->threadId = MyRowReader::ThreadIdOf(mysql)) <= 0) return;
            c->socket = MyRowReader::SocketOf(mysql);
            c->socketId = socketIdentity(c->socket);
            const SqlConnectionParams& p = Params();
            c->driver = driver_;
            c->host = p.host;
            c->port = p.port;
            c->user = p.user;
            c->password = p.password;
            c->database = p.database;
            c->options = p.driverOptions;
        } else {
            return;
        }
        cancel_ = std::move(c);
        stopCancel_ = std::make_unique<StopAction>([c = cancel_.get()] { c->stop(); });
    }

    QString connectOptions() const {
        const SqlConnectionParams& p = Params();
        QStringList o;
        if (!p.driverOptions.isEmpty()) o.append(p.driverOptions);
        if (driver_ == u"QPSQL" && p.connectTimeout > 0)
            o.append(QStringLiteral("connect_timeout=%1").arg(p.connectTimeout));
        if (driver_ == u"QMYSQL") {
            if (p.connectTimeout > 0) o.append(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1").arg(p.connectTimeout));
            if (p.commandTimeout > 0) {
                o.append(QStringLiteral("MYSQL_OPT_READ_TIMEOUT=%1").arg(p.commandTimeout));
                o.append(QStringLiteral("MYSQL_OPT_WRITE_TIMEOUT=%1").arg(p.commandTimeout));
            }
        }
        if (driver_ == u"QODBC" && p.connectTimeout > 0)
            o.append(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(p.connectTimeout));
        return o.join(u';');
    }

    void columnSize(SqlColumn& c, const QSqlField& f) const {
        const int len = qMax(0, int(f.length()));
        const int prec = qMax(0, int(f.precision()));
        switch (c.type) {
        case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar:
            // MySQL reports byte lengths in the connection's character set (utf8mb4: 4 per character).
            c.size = driver_ == u"QMYSQL" ? len / 4 : len;
            break;
        case ftBytes: case ftVarBytes: c.size = len; break;
        case ftBCD: case ftFMTBcd:
            c.size = prec;
            // MySQL counts the sign and the decimal point in the length.
            c.precision = driver_ == u"QMYSQL" ? qMax(0, len - 1 - (prec > 0 ? 1 : 0)) : len;
            break;
        default: break;
        }
    }

    // The value in the form SqlRowSet documents for the field type. A value the driver already
    // gives in that form is kept as it is, without a conversion.
    static QVariant normalise(TFieldType t, QVariant v) {
        if (v.isNull()) return QVariant();
        if (v.typeId() == storedType(t)) return v;
        switch (t) {
        case ftBCD: case ftFMTBcd: return v.toString();
        case ftSmallint: case ftInteger: case ftWord: case ftLargeint: case ftAutoInc: case ftLongWord:
        case ftShortint: case ftByte: return v.toLongLong();
        case ftFloat: case ftCurrency: case ftExtended: case ftSingle: return v.toDouble();
        case ftBoolean: return v.toBool();
        case ftDate: return v.toDate();
        case ftTime: return v.toTime();
        case ftDateTime: case ftTimeStamp: return v.toDateTime();
        case ftBlob: case ftBytes: case ftVarBytes: case ftGraphic: case ftOraBlob: return v.toByteArray();
        case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftMemo:
        case ftWideMemo: case ftFmtMemo: case ftOraClob: case ftGuid: return v.toString();
        default: return v;
        }
    }

    static int storedType(TFieldType t) {
        switch (t) {
        case ftBCD: case ftFMTBcd: case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar:
        case ftMemo: case ftWideMemo: case ftFmtMemo: case ftOraClob: case ftGuid: return QMetaType::QString;
        case ftSmallint: case ftInteger: case ftWord: case ftLargeint: case ftAutoInc: case ftLongWord:
        case ftShortint: case ftByte: return QMetaType::LongLong;
        case ftFloat: case ftCurrency: case ftExtended: case ftSingle: return QMetaType::Double;
        case ftBoolean: return QMetaType::Bool;
        case ftDate: return QMetaType::QDate;
        case ftTime: return QMetaType::QTime;
        case ftDateTime: case ftTimeStamp: return QMetaType::QDateTime;
        case ftBlob: case ftBytes: case ftVarBytes: case ftGraphic: case ftOraBlob: return QMetaType::QByteArray;
        default: return QMetaType::UnknownType;
        }
    }

    QString driver_;
    QString name_;
    bool open_ = false;
    std::vector<std::weak_ptr<QtPrepared>> prepared_;   // emptied when the connection closes
    std::vector<std::weak_ptr<PgPrepared>> pgPrepared_; // forgotten when the connection closes
    std::vector<std::weak_ptr<QtCursorRows>> cursors_;  // the cursors open on this connection
    // PostgreSQL cursors: the bounded form of each statement text (executeRowBounded). It is
    // made from the statement's description, whose list of parameter types is one message of
    // 4 bytes a parameter; libpq takes a message of that kind over 30,000 bytes for a broken
    // stream and drops the connection. A statement with more values than fit runs as it is.
    static constexpr qsizetype kMaxDescribedValues = 7000;
    struct BoundForm {
        QString text;   // empty: the statement runs as it is
        QStringList columns;
    };
    static constexpr qsizetype kMaxBoundForms = 256;
    QHash<QString, BoundForm> boundForms_;
    // PostgreSQL cursors: prepared statements read through, by text, for the next cursor of the
    // text (executeCursor, keepIdle).
    static constexpr qsizetype kMaxIdleTexts = 64;
    static constexpr size_t kMaxIdlePerText = 4;
    mutable QHash<QString, std::vector<QSqlQuery>> idleStatements_;
    // Cursors apart (AllowCursorsApart): whether they are allowed, the second connection once
    // made, whether this session can have one, its settings to copy, and the texts that failed
    // there.
    enum class ApartState { Unknown, Usable, Unusable };
    bool apartAllowed_ = false;
    std::unique_ptr<QtSqlConnection> apart_;
    ApartState apartState_ = ApartState::Unknown;
    QList<QPair<QString, QString>> apartSettings_;
    QSet<QString> apartFailed_;
    int apartMade_ = 0;
    // PostgreSQL cursors read with libpq: by text, the name of its statement prepared on the
    // connection (empty: seen once, not prepared yet).
    struct PgKept {
        QByteArray name;
        PgShapePtr shape;   // of the statement's results, once one has been read
    };
    QHash<QString, PgKept> pgKept_;
    std::unique_ptr<StatementCancel> cancel_;           // set while open, for the drivers that cancel
    std::unique_ptr<StopAction> stopCancel_;            // runs cancel_ on a stop request
};

// The libpq connection under a QPSQL driver, else null.
PGconn* pgConnectionOf(const QSqlDriver* driver) {
    const QVariant h = driver ? driver->handle() : QVariant();
    const char* type = h.isValid() ? h.typeName() : nullptr;
    if (!type || (qstrcmp(type, "pg_conn*") != 0 && qstrcmp(type, "PGconn*") != 0)) return nullptr;
    return *static_cast<PGconn* const*>(h.constData());
}

// Whether the end of the connection's result has already come from the server: what has
// arrived is read without waiting and its rows dropped (the result is being freed). A lost
// connection has nothing left to wait for either.
bool pgResultArrived(PGconn* conn) {
    if (!PQconsumeInput(conn)) return true;
    while (!PQisBusy(conn)) {
        PGresult* r = PQgetResult(conn);
        if (!r) return true;
        PQclear(r);
    }
    return false;
}

QtRowCursor::~QtRowCursor() {
    if (!rows_->owner) return;
    try {
        rows_->owner->dropCursor(*rows_);
    } catch (...) {
        // A destructor never throws; the other cursors keep their own failures.
    }
}

bool QtRowCursor::Next(QVariantList& row) {
    QtCursorRows& c = *rows_;
    if (!c.held.empty()) {
        row = std::move(c.held.front());
        c.held.pop_front();
        return true;
    }
    if (c.failure) std::rethrow_exception(std::exchange(c.failure, nullptr));
    if (c.owner && c.owner->readCursorRow(c, row)) return true;
    if (c.check) std::exchange(c.check, nullptr)();
    return false;
}

void QtRowCursor::CheckBeforeOthers(std::function<void()> check) {
    rows_->check = std::move(check);
}

void QtRowCursor::OnRowRead(RowSeen seen) {
    rows_->seen = std::move(seen);
}

}  // namespace

void CancelUnreadRows(const QSqlQuery& q) {
    if (!q.isActive()) return;
    PGconn* conn = pgConnectionOf(q.driver());
    if (!conn || pgResultArrived(conn)) return;
    if (PGcancel* cancel = PQgetCancel(conn)) {
        char reason[256];
        PQcancel(cancel, reason, int(sizeof reason));
        PQfreeCancel(cancel);
    }
}

std::unique_ptr<SqlConnection> SqlConnection::Create(const SqlConnectionParams& params) {
    return std::make_unique<QtSqlConnection>(params);
}

bool SqlConnection::DriverAvailable(const QString& qtDriver) {
    return QSqlDatabase::isDriverAvailable(qtDriver);
}

void SqlConnection::CloseDataSets() {
    // Closing a query takes it off the list: walk a copy.
    const QSet<SqlQuery*> open = *open_;
    for (SqlQuery* q : open) q->Close();
}

void AllowCursorsApart(SqlConnection& connection, bool allowed) {
    if (auto* c = dynamic_cast<QtSqlConnection*>(&connection)) c->AllowCursorsApart(allowed);
}

int ConnectionsMadeForCursors(const SqlConnection& connection) {
    const auto* c = dynamic_cast<const QtSqlConnection*>(&connection);
    return c ? c->ConnectionsMadeForCursors() : 0;
}

SqlConnection* ConnectionOfCursor(const SqlRowCursor& cursor) {
    const auto* c = dynamic_cast<const QtRowCursor*>(&cursor);
    return c ? c->on() : nullptr;
}
