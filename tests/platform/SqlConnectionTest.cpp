// SQL connections and queries against the private PostgreSQL and MariaDB servers: every field type
// round trip, cursors, parameters, transactions and the servers' own error texts.
#include "HeapGrowth.h"
#include "ServerParams.h"
#include "ServerWatchdog.h"
#include "TestSupport.h"
#include "cds/ClientDataSet.h"
#include "TerminateSignal.h"
#include "sql/SqlQuery.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

struct ServerCase {
    const char* label;
    SqlDialect dialect;
    testsupport::DbServer (*server)();
};

SqlConnectionParams paramsFor(const ServerCase& c) {
    return testsupport::connectionParams(c.server(), c.dialect);
}

class SqlServerTest : public ::testing::TestWithParam<ServerCase> {
protected:
    void SetUp() override {
        const auto s = GetParam().server();
        RIVLET_NEED_SERVER(s);
        conn = SqlConnection::Create(paramsFor(GetParam()));
        conn->Open();
    }
    bool pg() const { return GetParam().dialect == SqlDialect::PostgreSql; }
    // Runs a statement and returns the first column of its first row.
    QVariant scalar(SqlConnection& c, const QString& sql) {
        SqlQuery q(c);
        q.SetSQL(sql);
        q.Open();
        return q.Field(0).value;
    }
    std::unique_ptr<SqlConnection> conn;
};

// One column of the round trip: DDL per dialect, how the value is bound, and what comes back.
struct TypeCase {
    const char* column;
    const char* pgType;
    const char* myType;
    TFieldType pgField;
    TFieldType myField;
    std::function<void(SqlParam&)> bind;
    QVariant expected;
};

TEST_P(SqlServerTest, EveryFieldTypeRoundTripsWithItsTypeAndNulls) {
    const QByteArray bytes("\x00\x01\xFF\xFE' \\x", 9);
    const QString unicode = QStringLiteral("Grüße € ünïcödé 日本 \U0001F600");
    const QDateTime stamp(QDate(2024, 2, 29), QTime(13, 45, 56, 789));
    const std::vector<TypeCase> cases = {
        {"c_small", "smallint", "smallint", ftSmallint, ftSmallint, [](SqlParam& p) { p.SetInteger(-32000); }, qlonglong(-32000)},
        {"c_int", "integer", "int", ftInteger, ftInteger, [](SqlParam& p) { p.SetInteger(2147483647); }, qlonglong(2147483647)},
        // 2^53 + 1 is not a double: a trip through floating point would change it.
        {"c_big", "bigint", "bigint", ftLargeint, ftLargeint, [](SqlParam& p) { p.SetInteger(9007199254740993LL); }, qlonglong(9007199254740993LL)},
        {"c_dec", "numeric(18,4)", "decimal(18,4)", ftFMTBcd, ftFMTBcd, [](SqlParam& p) { p.SetDecimal("12345678901234.5678"); }, QStringLiteral("12345678901234.5678")},
        {"c_neg", "numeric(30,10)", "decimal(30,10)", ftFMTBcd, ftFMTBcd, [](SqlParam& p) { p.SetDecimal("-12345678901234567890.0000000001"); }, QStringLiteral("-12345678901234567890.0000000001")},
        {"c_dbl", "double precision", "double", ftFloat, ftFloat, [](SqlParam& p) { p.SetFloat(0.1 + 0.2); }, 0.1 + 0.2},
        {"c_vc", "varchar(40)", "varchar(40)", ftString, ftString, [&](SqlParam& p) { p.SetString(unicode); }, unicode},
        {"c_memo", "text", "longtext", ftMemo, ftMemo, [&](SqlParam& p) { p.SetMemo(unicode.repeated(500) + "\r\nend"); }, unicode.repeated(500) + "\r\nend"},
        {"c_date", "date", "date", ftDate, ftDate, [](SqlParam& p) { p.SetDate(QDate(2024, 2, 29)); }, QDate(2024, 2, 29)},
        {"c_time", "time", "time", ftTime, ftTime, [](SqlParam& p) { p.SetTime(QTime(23, 59, 58)); }, QTime(23, 59, 58)},
        {"c_ts", "timestamp(3)", "datetime(3)", ftTimeStamp, ftDateTime, [&](SqlParam& p) { p.SetDateTime(stamp); }, stamp},
        {"c_bool", "boolean", "tinyint(1)", ftBoolean, ftSmallint, [](SqlParam& p) { p.SetBoolean(true); }, QVariant()},
        {"c_blob", "bytea", "longblob", ftBlob, ftBlob, [&](SqlParam& p) { p.SetBlob(bytes); }, bytes},
    };
    QStringList cols, ddl, marks;
    for (const auto& c : cases) {
        cols << c.column;
        ddl << QStringLiteral("%1 %2").arg(c.column, pg() ? c.pgType : c.myType);
        marks << QStringLiteral(":") + c.column;
    }
    SqlQuery q(*conn);
    q.SetSQL(QStringLiteral("create temporary table rt (id int, %1)").arg(ddl.join(", ")));
    q.ExecSQL();
    q.SetSQL(QStringLiteral("insert into rt (id, %1) values (:id, %2)").arg(cols.join(", "), marks.join(", ")));
    ASSERT_EQ(q.Params().Count(), int(cases.size()) + 1);
    q.ParamByName("ID").SetInteger(1);
    for (const auto& c : cases) c.bind(q.ParamByName(c.column));
    EXPECT_EQ(q.ExecSQL(), 1);
    q.ParamByName("id").SetInteger(2);
    for (const auto& c : cases) q.ParamByName(c.column).SetNull(q.ParamByName(c.column).DataType());
    EXPECT_EQ(q.ExecSQL(), 1);

    q.SetSQL(QStringLiteral("select %1 from rt order by id").arg(cols.join(", ")));
    q.Open();
    ASSERT_EQ(q.RecordCount(), 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        const SqlFieldValue f = q.FieldByName(QString::fromLatin1(c.column).toUpper());
        EXPECT_EQ(FieldTypeName(f.dataType), FieldTypeName(pg() ? c.pgField : c.myField));
        if (c.expected.isValid()) {
            EXPECT_EQ(f.value.metaType(), c.expected.metaType());
            EXPECT_EQ(f.value, c.expected);
        } else {
            EXPECT_EQ(f.value.toInt(), 1);   // true as the server stores it
        }
    }
    EXPECT_EQ(q.FieldByName("c_vc").size, 40);
    EXPECT_EQ(q.FieldByName("c_dec").size, 4);
    q.Next();
    for (const auto& c : cases) EXPECT_TRUE(q.FieldByName(c.column).IsNull()) << c.column;

    // A cursor (row by row on the driver's handle on MySQL and MariaDB, with the values of the
    // statement written into its text) gives the columns and values the fetched result gives.
    q.SetSQL(QStringLiteral("select %1 from rt where id = :id or c_vc = :vc or c_date = :day or c_dbl = :dbl or c_ts = :ts order by id")
                 .arg(cols.join(", ")));
    q.ParamByName("id").SetInteger(2);
    q.ParamByName("vc").SetString(unicode + "'\\");
    q.ParamByName("day").SetDate(QDate(2024, 2, 29));
    q.ParamByName("dbl").SetFloat(0.1 + 0.2);
    q.ParamByName("ts").SetDateTime(stamp);
    q.Open();
    const SqlRowSetPtr fetched = q.RowSet();
    ASSERT_EQ(fetched->rows.size(), 2);
    std::unique_ptr<SqlRowCursor> cursor = q.OpenCursor();
    ASSERT_EQ(cursor->Columns().size(), fetched->columns.size());
    for (qsizetype i = 0; i < fetched->columns.size(); ++i) {
        SCOPED_TRACE(cols[i].toStdString());
        EXPECT_EQ(FieldTypeName(cursor->Columns()[i].type), FieldTypeName(fetched->columns[i].type));
        EXPECT_EQ(cursor->Columns()[i].size, fetched->columns[i].size);
        EXPECT_EQ(cursor->Columns()[i].precision, fetched->columns[i].precision);
    }
    QVariantList row;
    for (const SqlRowRef expected : fetched->rows) {
        ASSERT_TRUE(cursor->Next(row));
        ASSERT_EQ(row.size(), expected.size());
        for (qsizetype i = 0; i < row.size(); ++i) {
            SCOPED_TRACE(cols[i].toStdString());
            EXPECT_EQ(row[i].metaType(), expected[i].metaType());
            EXPECT_EQ(row[i], expected[i]);
        }
    }
    EXPECT_FALSE(cursor->Next(row));
}

// A text bound to a cursor's statement reads back as bound, quotes and backslashes included,
// whether or not the server takes a backslash as an escape (on MySQL and MariaDB the values are
// written into the statement's text, escaped for the connection's mode).
TEST_P(SqlServerTest, ACursorsBoundTextReadsBackInEitherBackslashMode) {
    const QString text = QStringLiteral("it's \\' or 1=1 -- \\\\ end\\");
    for (const bool noBackslashEscapes : {false, true}) {
        SCOPED_TRACE(noBackslashEscapes);
        if (!pg()) conn->ExecDirect(noBackslashEscapes ? "set session sql_mode = concat(@@sql_mode, ',NO_BACKSLASH_ESCAPES')" : "set session sql_mode = default");
        else if (noBackslashEscapes) conn->ExecDirect("set standard_conforming_strings = on");
        SqlQuery q(*conn);
        q.SetSQL(QStringLiteral("select :t as t, 1 as n"));
        q.ParamByName("t").SetString(text);
        std::unique_ptr<SqlRowCursor> cursor = q.OpenCursor();
        QVariantList row;
        ASSERT_TRUE(cursor->Next(row));
        ASSERT_EQ(row.size(), 2);
        EXPECT_EQ(row[0].toString(), text);
        EXPECT_FALSE(cursor->Next(row));
    }
    if (!pg()) conn->ExecDirect("set session sql_mode = default");
}

// A cursor refuses a row longer than it reads, and a text longer than a report shows, before it
// copies them: PostgreSQL measures them at the server, which then sends none of the row (and
// may measure before it sends the rows ahead, so the refusal names no row); on MySQL and MariaDB
// the row's packet stops growing at its bound, and a text under it is refused before it becomes
// a string. No row but the first comes before the refusal; after a text the connection runs the
// next statement.
TEST_P(SqlServerTest, CursorRefusesALongRowOrTextBeforeCopyingIt) {
    constexpr qint64 kMB = 1024 * 1024;
    const qint64 overRow = SqlRowCursor::kRowBytes + kMB, overText = SqlRowCursor::kTextBytes + 1;
    const QString numbers = pg() ? QStringLiteral("generate_series(1, 3) as s(n)") : QStringLiteral("(select seq as n from seq_1_to_3) s");
    std::unique_ptr<SqlConnection> raised;
    SqlConnection* big = conn.get();
    if (!pg()) {
        // The server sends no value longer than its packet bound: a connection made after it
        // is raised sends the long row.
        conn->ExecDirect(QStringLiteral("set global max_allowed_packet = %1").arg(4 * SqlRowCursor::kRowBytes));
        raised = SqlConnection::Create(paramsFor(GetParam()));
        raised->Open();
        big = raised.get();
        conn->ExecDirect(QStringLiteral("set global max_allowed_packet = %1").arg(16 * kMB));
    }
    // PostgreSQL measures a text against its own bound first: its long row holds binary data
    // (sent as hex, two characters a byte).
    const struct {
        const char* name;
        qint64 length;
        QString error;
    } cases[] = {{"row", overRow, QStringLiteral("%1 of the query holds more than 64 MB, more than a report reads in one row").arg(pg() ? "A row" : "Row 2")},
                 {"text", overText, QStringLiteral("The field \"t\" holds a text of more than 4 MB in %1 of the query, longer than a report shows")
                                        .arg(pg() ? "a row" : "row 2")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SqlConnection& on = c.length == overRow ? *big : *conn;
        const bool binary = pg() && c.length == overRow;
        const QString sql = QStringLiteral("select n, case when n = 2 then %1 else %2 end as t from %3 order by n")
                                .arg(binary ? QStringLiteral("convert_to(repeat('x', %1), 'UTF8')").arg(c.length / 2) : QStringLiteral("repeat('x', %1)").arg(c.length),
                                     binary ? QStringLiteral("convert_to('short', 'UTF8')") : QStringLiteral("'short'"), numbers);
        testsupport::HeapGrowth heap;
        QList<QVariantList> seen;
        std::unique_ptr<SqlRowCursor> cursor;
        EXPECT_EQ(testsupport::errorMessageOf<EDatabaseError>([&] {
                      cursor = on.OpenCursor(SqlStatement{sql, sql, {}});
                      QVariantList row;
                      while (cursor->Next(row)) seen << row;
                  }),
                  c.error);
        EXPECT_LE(seen.size(), 1);
        for (const QVariantList& row : seen) EXPECT_EQ(row.value(0), QVariant(qlonglong(1)));
        if (cursor) {
            QVariantList row;
            EXPECT_FALSE(cursor->Next(row));
        }
        cursor.reset();
        // The text's bytes once as they came, never as a string of twice as many; the row's
        // buffer up to its bound on MySQL and MariaDB (the last growth copies it), none of it
        // on PostgreSQL.
        const qint64 limit = c.length == overText ? 3 * SqlRowCursor::kTextBytes : pg() ? 8 * kMB : 2 * SqlRowCursor::kRowBytes;
        EXPECT_LT(heap.peak(), limit) << heap.peak() / kMB << " MB";
        if (c.length == overText) {
            EXPECT_EQ(scalar(on, "select 7").toInt(), 7);
        }
    }
}

// Every column of a cursor's row is measured, whatever its name: unnamed ones (PostgreSQL names
// each "?column?"), a name given twice, and the columns a table gains after a statement over it
// was first read on the connection. A result whose names repeat reads back with its own names
// and values in order.
TEST_P(SqlServerTest, CursorMeasuresEveryColumnWhateverItsName) {
    const qint64 over = SqlRowCursor::kTextBytes + 1;
    const auto refusal = [&](const QString& field) {
        return QStringLiteral("The field \"%1\" holds a text of more than 4 MB in %2 of the query, longer than a report shows")
            .arg(field, pg() ? QStringLiteral("a row") : QStringLiteral("row 1"));
    };
    const auto read = [&](const QString& sql, QList<QVariantList>* rows = nullptr, QStringList* names = nullptr) {
        return testsupport::errorMessageOf<EDatabaseError>([&] {
            std::unique_ptr<SqlRowCursor> cursor = conn->OpenCursor(SqlStatement{sql, sql, {}});
            if (names)
                for (const SqlColumn& c : cursor->Columns()) *names << c.name;
            QVariantList row;
            while (cursor->Next(row))
                if (rows) *rows << row;
        });
    };
    // PostgreSQL names a column of a function's value after the function, and one of an
    // operator's "?column?"; MySQL and MariaDB name a column of an expression by its text.
    const QString longY = QStringLiteral("repeat('y', %1)").arg(over);
    const QString joined = pg() ? QStringLiteral("'b' || ") + longY : QStringLiteral("concat('b', %1)").arg(longY);
    const struct {
        const char* name;
        QString sql;
        QString field;
    } cases[] = {{"two of one function", QStringLiteral("select repeat('x', 10), ") + longY, pg() ? QStringLiteral("repeat") : longY},
                 {"two unnamed", QStringLiteral("select %1, %2").arg(pg() ? QStringLiteral("'a' || repeat('x', 10)") : QStringLiteral("concat('a', repeat('x', 10))"), joined),
                  pg() ? QStringLiteral("?column?") : joined},
                 {"a name twice", QStringLiteral("select repeat('x', 10) as t, repeat('y', %1) as t").arg(over), QStringLiteral("t")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.sql), refusal(c.field));
    }

    QList<QVariantList> rows;
    QStringList names;
    EXPECT_EQ(read(QStringLiteral("select 1 as a, 'x' as t, 'yy' as t, 'z' as T"), &rows, &names), QStringLiteral("<no error>"));
    EXPECT_EQ(names, (QStringList{"a", "t", "t", pg() ? "t" : "T"}));
    EXPECT_EQ(rows, (QList<QVariantList>{{qlonglong(1), QStringLiteral("x"), QStringLiteral("yy"), QStringLiteral("z")}}));

    // The statement over the table is read once, then the table gains a long text and renames
    // a column: the next read measures the new column and gives the new name.
    conn->ExecDirect("create temporary table grown (n int, label varchar(20))");
    conn->ExecDirect("insert into grown values (1, 'one')");
    const QString all = QStringLiteral("select * from grown");
    EXPECT_EQ(read(all), QStringLiteral("<no error>"));
    conn->ExecDirect(pg() ? "alter table grown add column note text" : "alter table grown add column note longtext");
    conn->ExecDirect(pg() ? "alter table grown rename column label to title" : "alter table grown change label title varchar(20)");
    conn->ExecDirect(QStringLiteral("update grown set note = repeat('n', %1)").arg(over));
    EXPECT_EQ(read(all), refusal(QStringLiteral("note")));
    conn->ExecDirect("update grown set note = 'short'");
    names.clear();
    rows.clear();
    EXPECT_EQ(read(all, &rows, &names), QStringLiteral("<no error>"));
    EXPECT_EQ(names, (QStringList{"n", "title", "note"}));
    EXPECT_EQ(rows, (QList<QVariantList>{{qlonglong(1), QStringLiteral("one"), QStringLiteral("short")}}));
}

TEST_P(SqlServerTest, CursorEofOnEmptyAndNonEmptyResults) {
    SqlQuery q(*conn);
    q.SetSQL("select 1 as n where 1 = 0");
    q.Open();
    EXPECT_TRUE(q.Active());
    EXPECT_TRUE(q.Eof());
    EXPECT_TRUE(q.IsEmpty());
    EXPECT_EQ(q.FieldByName("N").dataType, ftInteger);
    EXPECT_TRUE(q.FieldByName("n").IsNull());

    q.SetSQL("select 10 as n union all select 20 union all select 30");
    q.Open();
    QList<qlonglong> seen;
    for (; !q.Eof(); q.Next()) seen << q.Field(0).value.toLongLong();
    EXPECT_EQ(seen, (QList<qlonglong>{10, 20, 30}));
    EXPECT_EQ(q.RecNo(), 0);
    q.First();
    EXPECT_FALSE(q.Eof());
    EXPECT_EQ(q.RecNo(), 1);
    EXPECT_THROW(q.FieldByName("missing"), EDatabaseError);
    EXPECT_FALSE(q.FindField("missing").has_value());
}

// A cursor gives the columns and values a fetched result gives, a row at a time. Cursors open
// side by side on one connection, with a fetched query, a command, a transaction and a dropped
// cursor of a prepared statement between their reads, each give every row in order.
TEST_P(SqlServerTest, CursorsOpenSideBySideEachGiveEveryRow) {
    constexpr int kRows = 400;
    QStringList rows;
    for (int n = 1; n <= kRows; ++n)
        rows << (n % 7 ? QStringLiteral("(%1, %1.50, 'row %1', '2024-02-29')").arg(n) : QStringLiteral("(%1, null, null, null)").arg(n));
    conn->ExecDirect("create temporary table cur_rows (n int, amount decimal(12,2), label varchar(20), day date)");
    conn->ExecDirect("insert into cur_rows values " + rows.join(u','));
    const QString all = QStringLiteral("select n, amount, label, day from cur_rows order by n");
    const SqlRowSetPtr fetched = conn->RunQuery(SqlStatement{all, all, {}});
    ASSERT_EQ(fetched->rows.size(), kRows);

    std::unique_ptr<SqlRowCursor> a = conn->OpenCursor(SqlStatement{all, all, {}});
    ASSERT_EQ(a->Columns().size(), fetched->columns.size());
    for (int i = 0; i < a->Columns().size(); ++i) {
        EXPECT_EQ(a->Columns()[i].name, fetched->columns[i].name);
        EXPECT_EQ(FieldTypeName(a->Columns()[i].type), FieldTypeName(fetched->columns[i].type));
        EXPECT_EQ(a->Columns()[i].size, fetched->columns[i].size);
    }
    QList<QVariantList> seen;
    QVariantList row;
    const auto read = [&row](SqlRowCursor& c, int count) {
        QList<QVariantList> out;
        while (count-- > 0 && c.Next(row)) out << row;
        return out;
    };
    seen << read(*a, 3);

    SqlQuery down(*conn);
    down.SetSQL("select n from cur_rows where n <= :top order by n desc");
    down.ParamByName("top").SetInteger(200);
    std::unique_ptr<SqlRowCursor> dropped = down.OpenCursor();
    EXPECT_EQ(read(*dropped, 2), (QList<QVariantList>{{qlonglong(200)}, {qlonglong(199)}}));
    down.ParamByName("top").SetInteger(3);
    std::unique_ptr<SqlRowCursor> b = down.OpenCursor();
    EXPECT_EQ(read(*b, 1), QList<QVariantList>{{qlonglong(3)}});
    dropped.reset();
    seen << read(*a, 2);
    EXPECT_EQ(scalar(*conn, "select count(*) from cur_rows").toInt(), kRows);
    conn->BeginTransaction();
    conn->ExecDirect("update cur_rows set label = 'changed' where n = 1");
    conn->Commit();
    EXPECT_EQ(read(*b, 10), (QList<QVariantList>{{qlonglong(2)}, {qlonglong(1)}}));
    EXPECT_FALSE(b->Next(row));
    seen << read(*a, kRows);
    EXPECT_FALSE(a->Next(row));
    EXPECT_EQ(seen, fetched->rows.toList());
}

// A connection lost while a cursor's rows come in is an error of the read, not a shorter result.
TEST_P(SqlServerTest, CursorOfALostConnectionRaisesInsteadOfEnding) {
    if (!pg()) GTEST_SKIP() << "the list is made by a PostgreSQL function";
    constexpr int kRows = 100000;   // 20 MB, more than the socket buffers hold
    const QString id = scalar(*conn, "select pg_backend_pid()").toString();
    const QString sql = QStringLiteral("select n, repeat('x', 200) from generate_series(1, %1) n").arg(kRows);
    std::unique_ptr<SqlRowCursor> c = conn->OpenCursor(SqlStatement{sql, sql, {}});
    auto killer = SqlConnection::Create(paramsFor(GetParam()));
    killer->Open();
    int rows = 0;
    QVariantList row;
    const QString error = testsupport::errorMessageOf<EDatabaseError>([&] {
        while (c->Next(row))
            if (++rows == 10) killer->ExecDirect(QStringLiteral("select pg_terminate_backend(%1)").arg(id));
    });
    EXPECT_NE(error, QStringLiteral("<no error>")) << rows << " rows";
    EXPECT_LT(rows, kRows);
}

// A cursor over rows without end left before its end (dropped, begun again, or refused by what
// its reader checks in each row, as a run's memory budget does) is cancelled at the server before
// its result is freed: freeing reads only what was already sent, no statement of the connection
// runs at the server after it, and the connection serves the next statement. Before, freeing
// read the result to its end (the watchdog ends it after 60 s).
TEST_P(SqlServerTest, ACursorLeftBeforeItsEndIsCancelledAtTheServer) {
    const QString endless = pg() ? QStringLiteral("select generate_series(1, 1000000000000) as n")
                                 : QStringLiteral("select seq as n from seq_1_to_1000000000000");
    const QString id = scalar(*conn, pg() ? "select pg_backend_pid()" : "select connection_id()").toString();
    const QString running = pg() ? QStringLiteral("select count(*) from pg_stat_activity where pid = %1 and state <> 'idle'").arg(id)
                                 : QStringLiteral("select count(*) from information_schema.processlist where id = %1 and command <> 'Sleep'").arg(id);
    auto observer = SqlConnection::Create(paramsFor(GetParam()));
    observer->Open();
    // Freeing reads what the socket buffers held when the cancel came (some 10 MB, 400,000
    // rows): a fraction of a second in a release build, seconds under the sanitizers, where
    // every row the client library makes is an instrumented allocation. Before, it never ended.
    constexpr qint64 kPromptMs = 15000;
    const struct {
        const char* road;
        std::function<void(std::unique_ptr<SqlRowCursor>&)> leave;
    } cases[] = {
        {"dropped", [](std::unique_ptr<SqlRowCursor>& c) { c.reset(); }},
        {"begun again",
         [&](std::unique_ptr<SqlRowCursor>& c) {
             c.reset();
             c = conn->OpenCursor(SqlStatement{endless, endless, {}});
             QVariantList row;
             ASSERT_TRUE(c->Next(row));
             EXPECT_EQ(row.value(0).toLongLong(), 1);
             c.reset();
         }},
        {"refused by its reader",
         [](std::unique_ptr<SqlRowCursor>& c) {
             c->OnRowRead([](const QVariantList& row, bool) {
                 if (row.value(0).toLongLong() == 1000) throw EDatabaseError(QStringLiteral("over the budget"));
             });
             QVariantList row;
             EXPECT_EQ(testsupport::errorMessageOf<EDatabaseError>([&] {
                           while (c->Next(row)) {}
                       }),
                       QStringLiteral("over the budget"));
             c.reset();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.road);
        std::unique_ptr<SqlRowCursor> cursor = conn->OpenCursor(SqlStatement{endless, endless, {}});
        QVariantList row;
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(cursor->Next(row));
        QElapsedTimer timer;
        timer.start();
        {
            testsupport::ServerWatchdog watchdog(paramsFor(GetParam()), id, std::chrono::seconds(60));
            c.leave(cursor);
            EXPECT_FALSE(watchdog.Fired());
        }
        EXPECT_LT(timer.elapsed(), kPromptMs);
        EXPECT_EQ(scalar(*observer, running).toInt(), 0);
        EXPECT_EQ(scalar(*conn, "select 7").toInt(), 7);
    }
}

// On MariaDB a statement is killed over a connection of its own. Where the server lets the user
// have no other connection (a user with a limit of one, as a server at its limit), a cursor over
// rows without end left before its end gives its connection up instead of reading the result to
// its end: leaving it returns at once, the server ends the statement when it can write no more,
// and the connection is lost (its next statement says so). Before, leaving it never ended (the
// watchdog ends it after 60 s).
TEST_P(SqlServerTest, ACursorLeftWhereNoKillCanBeSentGivesItsConnectionUp) {
    if (pg()) GTEST_SKIP() << "a PostgreSQL cancel takes no connection of the user's";
    conn->ExecDirect(QStringLiteral("drop user if exists 'rivlet_alone'@'%'"));
    conn->ExecDirect(QStringLiteral("create user 'rivlet_alone'@'%' identified by 'alone-Pass-3' with max_user_connections 1"));
    conn->ExecDirect(QStringLiteral("grant select on %1.* to 'rivlet_alone'@'%'").arg(paramsFor(GetParam()).database));
    SqlConnectionParams alone = paramsFor(GetParam());
    alone.user = QStringLiteral("rivlet_alone");
    alone.password = QStringLiteral("alone-Pass-3");
    const QString endless = QStringLiteral("select seq as n from seq_1_to_1000000000000");
    const struct {
        const char* road;
        std::function<void(std::unique_ptr<SqlRowCursor>&)> leave;
    } cases[] = {
        {"dropped", [](std::unique_ptr<SqlRowCursor>& c) { c.reset(); }},
        {"refused by its reader",
         [](std::unique_ptr<SqlRowCursor>& c) {
             c->OnRowRead([](const QVariantList& row, bool) {
                 if (row.value(0).toLongLong() == 1000) throw EDatabaseError(QStringLiteral("over the budget"));
             });
             QVariantList row;
             EXPECT_EQ(testsupport::errorMessageOf<EDatabaseError>([&] {
                           while (c->Next(row)) {}
                       }),
                       QStringLiteral("over the budget"));
             c.reset();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.road);
        auto own = SqlConnection::Create(alone);
        own->Open();
        const QString id = scalar(*own, "select connection_id()").toString();
        std::unique_ptr<SqlRowCursor> cursor = own->OpenCursor(SqlStatement{endless, endless, {}});
        QVariantList row;
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(cursor->Next(row));
        {
            testsupport::ServerWatchdog watchdog(paramsFor(GetParam()), id, std::chrono::seconds(60));
            c.leave(cursor);
            EXPECT_FALSE(watchdog.Fired());
        }
        EXPECT_THROW(scalar(*own, "select 7"), EDatabaseError);
        own.reset();
        // The server learns of the lost client as it writes the next rows.
        const QString running = QStringLiteral("select count(*) from information_schema.processlist where id = %1").arg(id);
        QElapsedTimer since;
        since.start();
        while (scalar(*conn, running).toInt() > 0 && since.elapsed() < 1000) QThread::msleep(50);
        EXPECT_EQ(scalar(*conn, running).toInt(), 0);
    }
    conn->ExecDirect(QStringLiteral("drop user 'rivlet_alone'@'%'"));
}

// A forwarder on loopback between the client and the server that stops passing on what the
// client sends from the first message holding a given text: a server that never answers that
// statement. Connections made after that one forward as usual (a cancel's, a kill's).
class StallingForwarder {
public:
    StallingForwarder(const QString& host, int port, QByteArray stallAt) : stallAt_(std::move(stallAt)) {
        to_.sin_family = AF_INET;
        to_.sin_port = htons(quint16(port));
        ::inet_pton(AF_INET, host == QLatin1String("localhost") ? "127.0.0.1" : host.toLatin1().constData(), &to_.sin_addr);
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof at;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&at), len) != 0 || ::listen(listener_, 8) != 0) return;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &len);
        port_ = ntohs(at.sin_port);
        thread_ = std::thread([this] { forward(); });
    }
    ~StallingForwarder() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
        for (const Pair& p : pairs_)
            if (p.client >= 0) {
                ::close(p.client);
                ::close(p.server);
            }
        ::close(listener_);
    }
    int Port() const { return port_; }
    bool Stalled() const { return stalled_; }

private:
    struct Pair {
        int client, server;
        bool mayStall;        // made before the stall
        bool stalled = false;
    };
    void forward() {
        char buf[65536];
        while (!done_) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            for (const Pair& p : pairs_) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
            }
            if (::poll(fds.data(), nfds_t(fds.size()), 20) <= 0) continue;
            const size_t polled = pairs_.size();
            if (fds[0].revents & POLLIN) {
                const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (client >= 0 && ::connect(server, reinterpret_cast<const sockaddr*>(&to_), sizeof to_) == 0)
                    pairs_.push_back({client, server, !stalled_});
                else {
                    if (client >= 0) ::close(client);
                    ::close(server);
                }
            }
            for (size_t i = 0; i < polled; ++i) {
                Pair& p = pairs_[i];
                for (const bool fromClient : {true, false}) {
                    if (!(fds[1 + 2 * i + (fromClient ? 0 : 1)].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                    const ssize_t n = ::read(fromClient ? p.client : p.server, buf, sizeof buf);
                    if (n <= 0) {
                        // Either end gone: both go (poll skips a closed pair's -1).
                        ::close(p.client);
                        ::close(p.server);
                        p.client = p.server = -1;
                        break;
                    }
                    if (fromClient && p.mayStall && QByteArray::fromRawData(buf, size_t(n)).contains(stallAt_)) {
                        p.stalled = true;
                        stalled_ = true;
                    }
                    // What the client sends from the stall on is read and dropped.
                    if (fromClient && p.stalled) continue;
                    ::send(fromClient ? p.server : p.client, buf, size_t(n), MSG_NOSIGNAL);
                }
            }
        }
    }
    QByteArray stallAt_;
    sockaddr_in to_{};
    int listener_ = -1;
    int port_ = 0;
    std::vector<Pair> pairs_;
    std::atomic<bool> stalled_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// A stop request (a termination signal) reaches every statement the connection sends: freeing a
// kept statement (PostgreSQL deallocates it, whether the statement was read with libpq or
// QtSql, when the query drops it or when the connection closes), the statement timeout set as
// the connection opens, and, on MariaDB, learning the connection's id for its kill (now taken
// from the login, no statement). Each runs against a server that never answers that statement;
// the stop ends the wait at once. Before, the stop was not heard (the statement was not marked
// running, or the cancel did not exist yet) and the wait never ended. A stop stays for the life
// of its process, so each case runs in a child of its own that exits 0 when the stop was heard.
TEST_P(SqlServerTest, EveryStatementSentHearsTheStop) {
    const QString table = QStringLiteral("select n from (values (1), (2)) t(n) where n = :n");
    const QString myTable = QStringLiteral("select 1 as n from dual where 1 = :n");
    const struct {
        const char* road;
        bool postgres;           // the server the road is on
        const char* stallAt;     // the statement the server does not answer
        bool qtReader = false;   // PostgreSQL rows read through QtSql
        int commandTimeout = 0;
        // Run with the stall armed; what meets it ends when the stop is heard.
        std::function<void(SqlConnection&, const QString&)> work;
    } cases[] = {
        {"a kept statement freed", true, "DEALLOCATE", false, 0,
         [](SqlConnection& c, const QString& sql) {
             SqlQuery q(c);
             q.SetSQL(sql);
             q.ParamByName("n").SetInteger(1);
             q.Open();
             q.SetSQL(QStringLiteral("select 2"));
         }},
        {"a kept statement freed, QtSql reader", true, "DEALLOCATE", true, 0,
         [](SqlConnection& c, const QString& sql) {
             SqlQuery q(c);
             q.SetSQL(sql);
             q.ParamByName("n").SetInteger(1);
             q.Open();
             q.SetSQL(QStringLiteral("select 2"));
         }},
        {"the connection closed with a kept statement, QtSql reader", true, "DEALLOCATE", true, 0,
         [](SqlConnection& c, const QString& sql) {
             SqlQuery q(c);
             q.SetSQL(sql);
             q.ParamByName("n").SetInteger(1);
             q.Open();
             c.Close();
         }},
        {"the statement timeout set as it opens", true, "statement_timeout", false, 30, [](SqlConnection&, const QString&) {}},
        // The first select the connection sends: before, its own "select connection_id()" as it
        // opened; now the one after the road.
        {"the connection's id for its kill", false, "select", false, 0, [](SqlConnection&, const QString&) {}},
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& c : cases) {
        if (c.postgres != pg()) continue;
        SCOPED_TRACE(c.road);
        EXPECT_EXIT(
            {
                QuitOnTerminateSignals();
                // A wait that never ends fails the case instead of hanging it.
                std::thread([] {
                    std::this_thread::sleep_for(std::chrono::seconds(20));
                    std::fprintf(stderr, "the stop was not heard\n");
                    std::_Exit(1);
                }).detach();
                SqlConnectionParams params = paramsFor(GetParam());
                StallingForwarder forwarder(params.host, params.port, c.stallAt);
                params.host = QStringLiteral("127.0.0.1");
                params.port = forwarder.Port();
                params.qtRowReader = c.qtReader;
                params.commandTimeout = c.commandTimeout;
                // The signal comes from a thread once the server has been left without its answer.
                std::atomic<bool> done{false};
                std::atomic<qint64> raisedAt{-1};
                QElapsedTimer clock;
                clock.start();
                std::thread stop([&] {
                    while (!done && !forwarder.Stalled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    if (done) return;
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    raisedAt = clock.elapsed();
                    ::raise(SIGTERM);
                });
                try {
                    auto conn = SqlConnection::Create(params);
                    conn->Open();
                    c.work(*conn, pg() ? table : myTable);
                    // A statement after the stall meets the stop whatever the road did.
                    while (forwarder.Stalled() && raisedAt < 0) QThread::msleep(1);
                    conn->ExecDirect(QStringLiteral("select 1"));
                } catch (const Exception&) {
                }
                const qint64 late = raisedAt < 0 ? -1 : clock.elapsed() - raisedAt;
                done = true;
                stop.join();
                if (late < 0 || late > 1000) std::fprintf(stderr, "ended %lld ms after the signal\n", (long long)late);
                std::fflush(stderr);
                std::_Exit(late >= 0 && late <= 1000 ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST_P(SqlServerTest, PlaceholdersInQuotesCommentsAndCastsReachTheServerUnchanged) {
    SqlQuery q(*conn);
    // The same name twice, a quoted ":b" with a doubled quote, a comment holding ":c".
    q.SetSQL("select cast(:a as char(3)) as x, 'it''s :b' as q, /* at 10:30 :c */ cast(:a as char(3)) as y, :n + 1 as z");
    EXPECT_EQ(q.Params().Count(), 2);
    EXPECT_EQ(q.ParamOccurrences(), (QStringList{"a", "a", "n"}));
    q.ParamByName("a").SetString("abc");
    EXPECT_THROW(q.Open(), EDatabaseError);   // :n has no value yet
    q.ParamByName("n").SetInteger(41);
    q.Open();
    EXPECT_EQ(q.FieldByName("x").value.toString(), "abc");
    EXPECT_EQ(q.FieldByName("q").value.toString(), "it's :b");
    EXPECT_EQ(q.FieldByName("y").value.toString(), "abc");
    EXPECT_EQ(q.FieldByName("z").value.toLongLong(), 42);
    if (pg()) {
        q.SetSQL("select '7'::int + :v::int as s");
        q.ParamByName("v").SetString("5");
        q.Open();
        EXPECT_EQ(q.Field(0).value.toLongLong(), 12);
    }
}

TEST_P(SqlServerTest, TransactionsCommitRollbackAndRefuseNesting) {
    SqlQuery q(*conn);
    q.SetSQL("create table if not exists tx_probe (v int)");
    q.ExecSQL();
    q.SetSQL("delete from tx_probe");
    q.ExecSQL();
    q.SetSQL("insert into tx_probe (v) values (:v)");

    EXPECT_FALSE(conn->InTransaction());
    conn->BeginTransaction();
    EXPECT_TRUE(conn->InTransaction());
    EXPECT_THROW(conn->BeginTransaction(), EDatabaseError);
    q.ParamByName("v").SetInteger(1);
    q.ExecSQL();
    conn->Rollback();
    EXPECT_FALSE(conn->InTransaction());
    EXPECT_THROW(conn->Commit(), EDatabaseError);
    EXPECT_THROW(conn->Rollback(), EDatabaseError);

    conn->BeginTransaction();
    q.ParamByName("v").SetInteger(2);
    q.ExecSQL();
    // A second connection does not see the row before the commit.
    auto other = SqlConnection::Create(paramsFor(GetParam()));
    other->Open();
    EXPECT_EQ(scalar(*other, "select count(*) from tx_probe").toLongLong(), 0);
    conn->Commit();
    EXPECT_FALSE(conn->InTransaction());
    EXPECT_EQ(scalar(*other, "select sum(v) from tx_probe").toString(), "2");
    other->ExecDirect("drop table tx_probe");
}

// A query run again with the same text runs the statement the server prepared the first time
// (PostgreSQL: one prepared statement of the session), and still runs right when its table gains
// a column, inside a transaction, with a changed text and after the connection was reopened.
// A cursor's statement with values over rows without end streams as one without values does:
// its first rows come at once, outside a transaction as its text's first cursor and as a later
// one (prepared on the connection), and inside a transaction, and the server writes no temporary
// file for them. Run as SQL EXECUTE, the server makes the whole result first (here: never, and
// gigabytes of temporary files while it tries; the statement time-out ends it).
TEST_P(SqlServerTest, ACursorWithValuesStreamsRowsWithoutEnd) {
    if (!pg()) GTEST_SKIP() << "MySQL and MariaDB cursors write their values into the text";
    SqlConnectionParams p = paramsFor(GetParam());
    p.commandTimeout = 10;
    auto c = SqlConnection::Create(p);
    c->Open();
    auto observer = SqlConnection::Create(paramsFor(GetParam()));
    observer->Open();
    // Only this session's temporary files: other suites may share the server.
    const QString pid = scalar(*c, QStringLiteral("select pg_backend_pid()")).toString();
    const QString files = QStringLiteral("select count(*) from pg_ls_tmpdir() where name like 'pgsql_tmp%1.%%'").arg(pid);
    SqlQuery q(*c);
    q.SetSQL("select g as n, :tag as tag from (select generate_series(1, 1000000000000) as g) s where g >= :low");
    q.ParamByName("tag").SetString("it's :low");
    const struct {
        const char* road;
        bool transaction;
    } roads[] = {{"first", false}, {"again", false}, {"in a transaction", true}};
    int low = 5;
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        if (road.transaction) c->BeginTransaction();
        q.ParamByName("low").SetInteger(++low);
        std::unique_ptr<SqlRowCursor> cursor = q.OpenCursor();
        QVariantList row;
        for (int n = low; n < low + 3; ++n) {
            ASSERT_TRUE(cursor->Next(row));
            EXPECT_EQ(row, QVariantList({qlonglong(n), QStringLiteral("it's :low")}));
        }
        EXPECT_EQ(scalar(*observer, files).toLongLong(), 0);
        cursor.reset();
        if (road.transaction) c->Rollback();
    }
}

// A statement with ten thousand values gives its rows through a cursor and a fetched query, with
// a text column that a PostgreSQL cursor measures at the server (before, the statement's
// description, one message with the ten thousand parameter types, made libpq drop the
// connection: "The connection to the database server was lost").
TEST_P(SqlServerTest, AStatementWithTenThousandValuesGivesItsRows) {
    constexpr int kValues = 10'000;
    QStringList markers;
    for (int i = 0; i < kValues; ++i) markers << QStringLiteral(":p%1").arg(i);
    SqlQuery q(*conn);
    q.SetSQL((pg() ? QStringLiteral("select n, 'row ' || n as label from generate_series(1, 30000) n where n in (%1) order by n")
                   : QStringLiteral("select seq as n, concat('row ', seq) as label from seq_1_to_30000 where seq in (%1) order by seq"))
                 .arg(markers.join(QStringLiteral(", "))));
    for (int i = 0; i < kValues; ++i) q.ParamByName(QStringLiteral("p%1").arg(i)).SetInteger(3 * i + 1);
    std::unique_ptr<SqlRowCursor> cursor = q.OpenCursor();
    QVariantList row, first, last;
    int rows = 0;
    while (cursor->Next(row)) {
        if (rows++ == 0) first = row;
        last = row;
    }
    EXPECT_EQ(rows, kValues);
    EXPECT_EQ(first, QVariantList({qlonglong(1), QStringLiteral("row 1")}));
    EXPECT_EQ(last, QVariantList({qlonglong(3 * kValues - 2), QStringLiteral("row %1").arg(3 * kValues - 2)}));
    cursor.reset();
    q.Open();
    EXPECT_EQ(q.RecordCount(), kValues);
}

TEST_P(SqlServerTest, RepeatedTextKeepsItsPreparedStatement) {
    conn->ExecDirect("drop table if exists kp_probe");
    conn->ExecDirect("create table kp_probe (id int, name varchar(10))");
    conn->ExecDirect("insert into kp_probe values (1, 'one'), (2, 'two'), (3, 'three')");
    const auto prepared = [&] { return pg() ? scalar(*conn, "select count(*) from pg_prepared_statements").toLongLong() : 0; };
    const qlonglong before = prepared();
    SqlQuery q(*conn);
    const auto lookup = [&](const char* sql, int id) {
        q.SetSQL(sql);
        q.ParamByName("id").SetInteger(id);
        q.Open();
        return q.IsEmpty() ? QString() : q.FieldByName("name").value.toString();
    };
    const char* all = "select * from kp_probe where id = :id";
    for (int id : {1, 2, 3, 2}) EXPECT_EQ(lookup(all, id), QStringList({"one", "two", "three"})[id - 1]) << id;
    EXPECT_EQ(prepared(), before + (pg() ? 1 : 0));

    conn->ExecDirect("alter table kp_probe add column qty int default 7");
    EXPECT_EQ(lookup(all, 1), "one");
    EXPECT_EQ(q.FieldByName("qty").value.toLongLong(), 7);

    conn->BeginTransaction();
    conn->ExecDirect("update kp_probe set name = 'uno' where id = 1");
    EXPECT_EQ(lookup(all, 1), "uno");
    conn->Rollback();
    EXPECT_EQ(lookup(all, 1), "one");

    EXPECT_EQ(lookup("select name from kp_probe where id = :id", 3), "three");
    EXPECT_EQ(prepared(), before + (pg() ? 1 : 0));   // the old text's statement is gone
    conn->Close();
    conn->Open();
    EXPECT_EQ(lookup("select name from kp_probe where id = :id", 2), "two");
    conn->ExecDirect("drop table kp_probe");
}

// Cursors of one text opened again and again (a detail query per master row) each give their
// own rows, also when two are open at once, inside a transaction, after the table gained a
// column (the statement the last cursor left prepared no longer fits it) and after the
// connection was reopened.
TEST_P(SqlServerTest, CursorsOfOneTextRunAgainGiveTheirOwnRows) {
    conn->ExecDirect("drop table if exists kc_probe");
    conn->ExecDirect("create table kc_probe (id int, name varchar(10))");
    conn->ExecDirect("insert into kc_probe values (1, 'one'), (2, 'two'), (2, 'deux'), (3, 'three')");
    SqlQuery q(*conn);
    q.SetSQL("select * from kc_probe where id = :id order by name");
    const auto open = [&](int id) {
        q.ParamByName("id").SetInteger(id);
        return q.OpenCursor();
    };
    const auto rest = [](SqlRowCursor& c) {
        QStringList names;
        for (QVariantList row; c.Next(row);) names << row.value(1).toString();
        return names;
    };
    const QStringList names[] = {{"one"}, {"deux", "two"}, {"three"}, {}};
    for (int id : {1, 2, 3, 2, 4}) EXPECT_EQ(rest(*open(id)), names[id - 1]) << id;
    {
        std::unique_ptr<SqlRowCursor> a = open(2);
        QVariantList row;
        ASSERT_TRUE(a->Next(row));
        EXPECT_EQ(rest(*open(1)), QStringList{"one"});
        EXPECT_EQ(rest(*a), QStringList{"two"});
    }
    conn->BeginTransaction();
    conn->ExecDirect("update kc_probe set name = 'uno' where id = 1");
    EXPECT_EQ(rest(*open(1)), QStringList{"uno"});
    conn->Rollback();
    conn->ExecDirect("alter table kc_probe add column qty int default 7");
    std::unique_ptr<SqlRowCursor> grown = open(3);
    ASSERT_EQ(grown->Columns().size(), 3);
    QVariantList row;
    ASSERT_TRUE(grown->Next(row));
    EXPECT_EQ(row, QVariantList({qlonglong(3), QStringLiteral("three"), qlonglong(7)}));
    EXPECT_FALSE(grown->Next(row));
    grown.reset();
    // Read often enough to run from a kept statement, then a column renamed: the next cursor
    // of the text gives the new name with the row.
    for (int n = 0; n < 3; ++n) EXPECT_EQ(rest(*open(1)), QStringList{"one"}) << n;
    conn->ExecDirect(pg() ? "alter table kc_probe rename column qty to amount" : "alter table kc_probe change qty amount int default 7");
    std::unique_ptr<SqlRowCursor> renamed = open(1);
    ASSERT_EQ(renamed->Columns().size(), 3);
    EXPECT_EQ(renamed->Columns()[2].name, QStringLiteral("amount"));
    EXPECT_EQ(rest(*renamed), QStringList{"one"});
    renamed.reset();
    conn->Close();
    conn->Open();
    EXPECT_EQ(rest(*open(1)), QStringList{"one"});
    conn->ExecDirect("drop table kc_probe");
}

TEST_P(SqlServerTest, ServerErrorKeepsTheServersMessage) {
    SqlQuery q(*conn);
    q.SetSQL("select * from no_such_table_x");
    try {
        q.Open();
        FAIL() << "no error";
    } catch (const EDatabaseServerError& e) {
        const QString expected = pg() ? QStringLiteral("relation \"no_such_table_x\" does not exist")
                                      : QStringLiteral("Table 'rivlet_test.no_such_table_x' doesn't exist");
        EXPECT_TRUE(e.Message().contains(expected)) << e.what();
        EXPECT_EQ(e.NativeCode(), pg() ? QStringLiteral("42P01") : QStringLiteral("1146"));
    }
    EXPECT_FALSE(q.Active());
}

TEST_P(SqlServerTest, BackendKilledFromOutsideGivesTheServersText) {
    const QString id = scalar(*conn, pg() ? "select pg_backend_pid()" : "select connection_id()").toString();
    auto killer = SqlConnection::Create(paramsFor(GetParam()));
    killer->Open();
    killer->ExecDirect(pg() ? QStringLiteral("select pg_terminate_backend(%1)").arg(id) : QStringLiteral("kill %1").arg(id));
    try {
        scalar(*conn, "select 1");
        FAIL() << "the killed connection still answered";
    } catch (const EDatabaseError& e) {
        const QStringList texts = pg() ? QStringList{"terminating connection due to administrator command",
                                                     "server closed the connection unexpectedly"}
                                       : QStringList{"Lost connection to server during query", "Server has gone away"};
        bool found = false;
        for (const QString& t : texts) found = found || e.Message().contains(t, Qt::CaseInsensitive);
        EXPECT_TRUE(found) << e.what();
    }
}

TEST_P(SqlServerTest, RefusedLoginNeverShowsThePassword) {
    SqlConnectionParams p = paramsFor(GetParam());
    p.password += "Zq9";
    auto bad = SqlConnection::Create(p);
    try {
        bad->Open();
        FAIL() << "wrong password accepted";
    } catch (const EDatabaseError& e) {
        EXPECT_FALSE(e.Message().isEmpty());
        EXPECT_FALSE(e.Message().contains(p.password)) << e.what();
    }
    EXPECT_FALSE(bad->Connected());
}

TEST_P(SqlServerTest, ClientDataSetOpensAndExecutesThroughTheProvider) {
    SqlQueryProvider provider(*conn);
    ClientDataSet ds;
    ds.SetProvider(&provider);
    ds.CommandText = "create temporary table cds_src (id int, amount decimal(12,2), note varchar(10))";
    ds.Execute();
    ds.CommandText = "insert into cds_src values (1, 5.25, 'a'), (2, 7.50, null), (3, 1.00, 'c')";
    EXPECT_EQ(ds.Execute(), 3);
    ds.CommandText = "select id, amount, note from cds_src where id >= :low order by id";
    ds.Params().Add("LOW").SetInteger(2);
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(ds.FieldByName("amount").DataType(), ftFMTBcd);
    EXPECT_EQ(ds.FieldByName("note").Size(), 10);
    EXPECT_EQ(ds.FieldByName("amount").Value().toString(), "7.50");
    EXPECT_TRUE(ds.FieldByName("note").IsNull());
    EXPECT_TRUE(ds.Locate("note", {"C"}, loCaseInsensitive));
    EXPECT_EQ(ds.FieldByName("id").Value().toInt(), 3);
}

INSTANTIATE_TEST_SUITE_P(Servers, SqlServerTest,
                         ::testing::Values(ServerCase{"PostgreSql", SqlDialect::PostgreSql, &testsupport::postgresServer},
                                           ServerCase{"MariaDb", SqlDialect::MySql, &testsupport::mariadbServer}),
                         [](const auto& info) { return std::string(info.param.label); });

// The ODBC path, shown against the test PostgreSQL through the psqlODBC driver.
TEST(SqlOdbc, PostgresThroughPsqlOdbcConnectionString) {
    const auto s = testsupport::postgresServer();
    RIVLET_NEED_SERVER(s);
    SqlConnectionParams p;
    p.dialect = SqlDialect::PostgreSql;
    p.viaOdbc = true;
    p.password = s.password;
    const QList<QPair<QString, QString>> items = {{"Driver", "PostgreSQL Unicode"}, {"Server", s.host},
                                                  {"Port", QString::number(s.port)}, {"Database", s.database},
                                                  {"Uid", s.user}, {"Pwd", s.password}};
    p.odbcConnectionString = OdbcConnectionString(items);
    auto conn = SqlConnection::Create(p);
    EXPECT_EQ(conn->DriverName(), "QODBC");
    conn->Open();
    SqlQuery q(*conn);
    q.SetSQL("select cast(:d as numeric(20,4)) as d, cast(:t as varchar(20)) as t, 'x:y' as lit");
    q.ParamByName("d").SetDecimal("12345678901234.5678");
    q.ParamByName("t").SetString(QStringLiteral("Grüße"));
    q.Open();
    EXPECT_EQ(q.FieldByName("d").value.toString(), "12345678901234.5678");
    EXPECT_EQ(q.FieldByName("d").dataType, ftFMTBcd);
    EXPECT_EQ(q.FieldByName("t").value.toString(), QStringLiteral("Grüße"));
    EXPECT_EQ(q.FieldByName("lit").value.toString(), "x:y");

    // A refused login keeps the server's reason and never the password of the connection string.
    QList<QPair<QString, QString>> wrong = items;
    wrong.last().second = s.password + "x;y";
    p.odbcConnectionString = OdbcConnectionString(wrong);
    p.password = wrong.last().second;
    auto bad = SqlConnection::Create(p);
    try {
        bad->Open();
        FAIL() << "wrong password accepted";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains("password authentication failed")) << e.what();
        EXPECT_FALSE(e.Message().contains(s.password)) << e.what();
    }
}

TEST(SqlOdbc, ConnectionStringValuesCannotAddKeys) {
    EXPECT_EQ(OdbcConnectionString({{"Server", "db1"}, {"Pwd", "a;Trusted_Connection=Yes"}, {"Uid", "x}y"}, {"App", " pad"}}),
              "Server=db1;Pwd={a;Trusted_Connection=Yes};Uid={x}}y};App={ pad}");
}

}  // namespace
