// A connection for the dialects no server here can run (MS SQL, Oracle, Access): it answers from
// a script the test gives and records every statement, with its bound values, in order. Tests
// construct it explicitly; SqlConnection::Create never returns one.
#pragma once
#include "sql/SqlConnection.h"

#include <deque>
#include <optional>

class RecordingSqlConnection final : public SqlConnection {
public:
    struct Entry {
        enum Kind { Query, Command, Begin, Commit, Rollback };
        Kind kind;
        QString sql;              // as the caller wrote it (":name" placeholders)
        QString driverSql;        // as the driver would receive it
        QList<SqlParam> values;   // one per placeholder, in order
    };

    explicit RecordingSqlConnection(SqlDialect dialect, DriverProfile profile = DriverProfile::Ado);

    QString DriverName() const override { return QStringLiteral("RECORDING"); }
    PlaceholderStyle Placeholders() const override { return PlaceholderStyle::Question; }
    void Open() override;
    void Close() override;
    bool Connected() const override { return open_; }
    SqlRowSetPtr RunQuery(const SqlStatement& st) override;
    qint64 RunCommand(const SqlStatement& st) override;

    // The script, consumed one answer per statement in order. With nothing queued a query
    // answers an empty result without columns and a command affects 0 rows.
    void AnswerRows(const SqlRowSet& rows);
    void AnswerAffected(qint64 rows);
    void AnswerError(const QString& message, const QString& nativeCode = {});
    // The next Open fails with this message.
    void FailNextOpen(const QString& message);
    int PendingAnswers() const { return int(script_.size()); }

    const QList<Entry>& Log() const { return log_; }
    // The caller's texts of the statements run (queries and commands), in order.
    QStringList Statements() const;
    void ClearLog() { log_.clear(); }

protected:
    void doBegin() override;
    void doCommit() override;
    void doRollback() override;

private:
    struct Answer {
        enum Kind { Rows, Affected, Error } kind;
        SqlRowSet rows;
        qint64 affected = 0;
        QString message, code;
    };
    std::optional<Answer> next(const Entry& e);
    void requireOpen() const;

    std::deque<Answer> script_;
    QList<Entry> log_;
    QString openError_;
    bool open_ = false;
};
