// The scripted, recording connection.
#include "sql/RecordingSqlConnection.h"

namespace {
SqlConnectionParams recordingParams(SqlDialect dialect, DriverProfile profile) {
    SqlConnectionParams p;
    p.dialect = dialect;
    p.profile = profile;
    return p;
}
}  // namespace

RecordingSqlConnection::RecordingSqlConnection(SqlDialect dialect, DriverProfile profile)
    : SqlConnection(recordingParams(dialect, profile)) {}

void RecordingSqlConnection::Open() {
    // The message is copied and cleared before the throw, so a queued failure hits one Open and
    // the next one succeeds. The failed call leaves open_ as it was.
    if (!openError_.isEmpty()) {
        const QString m = openError_;
        openError_.clear();
        throw EDatabaseServerError(m, {});
    }
    open_ = true;
}

void RecordingSqlConnection::Close() {
    open_ = false;
    transactionEnded();
}

void RecordingSqlConnection::requireOpen() const {
    if (!open_) throw EDatabaseError(QStringLiteral("The database connection is not open"));
}

// Shared by queries and commands. A closed connection throws before anything is logged or
// consumed; on an open one the statement is logged first, so one answered with an error still
// appears in the log.
std::optional<RecordingSqlConnection::Answer> RecordingSqlConnection::next(const Entry& e) {
    requireOpen();
    log_.append(e);
    if (script_.empty()) return std::nullopt;
    // The answer leaves the queue before its kind is looked at, so a scripted error is raised once
    // and the next statement gets the answer after it.
    Answer a = std::move(script_.front());
    script_.pop_front();
    if (a.kind == Answer::Error) throw EDatabaseServerError(a.message, a.code);
    return a;
}

SqlRowSetPtr RecordingSqlConnection::RunQuery(const SqlStatement& st) {
    auto a = next(Entry{Entry::Query, st.sql, st.driverSql, st.values});
    if (!a) return std::make_shared<SqlRowSet>();
    // The mismatched answer is already consumed and the query logged by now.
    if (a->kind != Answer::Rows) throw EDatabaseError(QStringLiteral("The statement returned no result set"));
    return std::make_shared<SqlRowSet>(std::move(a->rows));
}

qint64 RecordingSqlConnection::RunCommand(const SqlStatement& st) {
    auto a = next(Entry{Entry::Command, st.sql, st.driverSql, st.values});
    if (!a) return 0;
    // Scripted rows count as affected rows: an answer of three rows gives 3.
    return a->kind == Answer::Rows ? a->rows.rows.size() : a->affected;
}

void RecordingSqlConnection::AnswerRows(const SqlRowSet& rows) { script_.push_back(Answer{Answer::Rows, rows, 0, {}, {}}); }
void RecordingSqlConnection::AnswerAffected(qint64 rows) { script_.push_back(Answer{Answer::Affected, {}, rows, {}, {}}); }
void RecordingSqlConnection::AnswerError(const QString& message, const QString& nativeCode) {
    script_.push_back(Answer{Answer::Error, {}, 0, message, nativeCode});
}
// An empty message arms nothing, and a second call before Open replaces the first.
void RecordingSqlConnection::FailNextOpen(const QString& message) { openError_ = message; }

QStringList RecordingSqlConnection::Statements() const {
    QStringList out;
    for (const Entry& e : log_)
        if (e.kind == Entry::Query || e.kind == Entry::Command) out.append(e.sql);
    return out;
}

// Transaction steps are logged but take no answer, so a queued error waits for the next query or
// command.
void RecordingSqlConnection::doBegin() {
    requireOpen();
    log_.append(Entry{Entry::Begin, {}, {}, {}});
}
void RecordingSqlConnection::doCommit() {
    requireOpen();
    log_.append(Entry{Entry::Commit, {}, {}, {}});
}
void RecordingSqlConnection::doRollback() {
    requireOpen();
    log_.append(Entry{Entry::Rollback, {}, {}, {}});
}
