// The recording connection: statements and bound values in order, answers from the script.
#include "sql/RecordingSqlConnection.h"
#include "sql/SqlQuery.h"

#include <gtest/gtest.h>

namespace {

TEST(RecordingSqlConnection, RecordsStatementsWithValuesAndAnswersTheScript) {
    RecordingSqlConnection conn(SqlDialect::MsSql);
    EXPECT_EQ(conn.Profile(), DriverProfile::Ado);
    EXPECT_THROW(conn.ExecDirect("select 1"), EDatabaseError);   // not open yet
    conn.Open();

    SqlRowSet answer;
    answer.columns = {SqlColumn{"sdt", ftDateTime, 0, 0}, SqlColumn{"amount", ftBCD, 2, 14}};
    answer.rows = {{QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)), QStringLiteral("10.25")}};
    // Answers are used up in the order they are queued, one for each statement: the rows go to the
    // select, the 3 to the update and the error to the insert.
    conn.AnswerRows(answer);
    conn.AnswerAffected(3);
    conn.AnswerError("Violation of PRIMARY KEY constraint 'pk_t'", "2627");

    SqlQuery q(conn);
    q.SetSQL("select getdate() as sdt, amount from t where code = :code and day < :day and code <> :code");
    q.ParamByName("code").SetString("A'1");
    q.ParamByName("day").SetDate(QDate(2024, 1, 31));
    q.Open();
    EXPECT_FALSE(q.Eof());
    // The column was scripted as "amount"; fields are found by name without regard to case.
    EXPECT_EQ(q.FieldByName("AMOUNT").value.toString(), "10.25");
    EXPECT_EQ(q.FieldByName("amount").dataType, ftBCD);

    // The begin is logged but takes no answer from the script, so the update still gets the 3.
    conn.BeginTransaction();
    q.SetSQL("update t set amount = :a where code = :c");
    q.ParamByName("a").SetDecimal("1.50");
    q.ParamByName("c").SetNull();
    EXPECT_EQ(q.ExecSQL(), 3);
    q.SetSQL("insert into t (code) values ('x')");
    try {
        q.ExecSQL();
        FAIL() << "scripted error not raised";
    } catch (const EDatabaseServerError& e) {
        EXPECT_EQ(e.Message(), "Violation of PRIMARY KEY constraint 'pk_t'");
        EXPECT_EQ(e.NativeCode(), "2627");
    }
    conn.Rollback();
    // The failed insert used up its answer too, and the rollback took none.
    EXPECT_EQ(conn.PendingAnswers(), 0);
    // With the script used up, queries answer nothing and commands affect no row.
    q.SetSQL("select 1");
    q.Open();
    EXPECT_TRUE(q.Eof());

    // Begin and rollback are left out of `Statements` but have entries in `Log`, hence four texts
    // here and six entries below. The `ExecDirect` refused before `Open` is in neither.
    EXPECT_EQ(conn.Statements(),
              (QStringList{"select getdate() as sdt, amount from t where code = :code and day < :day and code <> :code",
                           "update t set amount = :a where code = :c", "insert into t (code) values ('x')", "select 1"}));
    const auto& log = conn.Log();
    ASSERT_EQ(log.size(), 6);
    // Each use of a name becomes its own question mark with its own value: `:code` was set once
    // and appears twice, so the values are code, day, code.
    EXPECT_EQ(log[0].driverSql, "select getdate() as sdt, amount from t where code = ? and day < ? and code <> ?");
    ASSERT_EQ(log[0].values.size(), 3);
    EXPECT_EQ(log[0].values[0].Name(), "code");
    EXPECT_EQ(log[0].values[0].Value().toString(), "A'1");
    EXPECT_EQ(log[0].values[1].Value().toDate(), QDate(2024, 1, 31));
    EXPECT_EQ(log[0].values[2].Value().toString(), "A'1");
    EXPECT_EQ(log[1].kind, RecordingSqlConnection::Entry::Begin);
    EXPECT_EQ(log[2].values[0].DataType(), ftFMTBcd);
    // The decimal is kept as it was written; passing through a double would lose the final zero.
    EXPECT_EQ(log[2].values[0].Value().toString(), "1.50");
    EXPECT_TRUE(log[2].values[1].IsNull());
    EXPECT_EQ(log[4].kind, RecordingSqlConnection::Entry::Rollback);
}

TEST(RecordingSqlConnection, ScriptedOpenFailureAndMismatchedAnswer) {
    RecordingSqlConnection conn(SqlDialect::Oracle, DriverProfile::Dbx);
    // The scripted failure is used up by one `Open`: the first throws and leaves the connection
    // closed, the second succeeds.
    conn.FailNextOpen("ORA-01017: invalid username/password; logon denied");
    EXPECT_THROW(conn.Open(), EDatabaseServerError);
    EXPECT_FALSE(conn.Connected());
    conn.Open();
    conn.AnswerAffected(1);
    SqlQuery q(conn);
    q.SetSQL("select sysdate from dual");
    EXPECT_THROW(q.Open(), EDatabaseError);   // a command's answer has no rows
}

}  // namespace
