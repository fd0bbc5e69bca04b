// PostgreSQL results read with libpq against the same statements read through QtSql on the test
// server: columns, values of every type (nulls and the odd values of each), bound values, kept
// statements and the errors must come out the same.
#include "ServerParams.h"
#include "TestSupport.h"
#include "sql/SqlQuery.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Both connections go to the same server with the same parameters and differ only in
// `qtRowReader`, so a difference in their results comes from the reader and not from the data or
// the login.
std::unique_ptr<SqlConnection> openPostgres(bool qtRowReader) {
    SqlConnectionParams p = testsupport::connectionParams(testsupport::postgresServer(), SqlDialect::PostgreSql);
    p.qtRowReader = qtRowReader;
    auto c = SqlConnection::Create(p);
    c->Open();
    return c;
}

// A value with its type, in a form that tells apart what QVariant's == does not (time specs and
// offsets, NaN, -0, invalid dates, null from empty).
QString dump(const QVariant& v) {
    // This returns before the type name is added, so a null prints as plain "null" whatever its
    // type. An empty text keeps its type and prints as "QString:", which keeps the two apart.
    if (v.isNull()) return QStringLiteral("null");
    QString text;
    switch (v.typeId()) {
    case QMetaType::Double: {
        const double d = v.toDouble();
        // Seventeen significant digits are enough to tell any two doubles apart: 0.1 + 0.2 prints
        // as 0.30000000000000004, not 0.3. The sign mark is added to every negative number, but it
        // matters for -0, which compares equal to 0. NaN takes the other branch and gets no mark.
        text = std::isnan(d) ? QStringLiteral("nan") : QString::number(d, 'g', 17) + (std::signbit(d) ? "(-)" : "");
        break;
    }
    case QMetaType::QDateTime: {
        const QDateTime t = v.toDateTime();
        // Two date-times for the same instant compare equal even when one is in UTC and the other
        // in local time, so the spec and the offset go into the text as well.
        text = t.isValid() ? t.toString(Qt::ISODateWithMs) + QStringLiteral(" spec %1 offset %2").arg(int(t.timeSpec())).arg(t.offsetFromUtc())
                           : QStringLiteral("invalid");
        break;
    }
    case QMetaType::QDate: text = v.toDate().isValid() ? v.toDate().toString(Qt::ISODate) : QStringLiteral("invalid"); break;
    case QMetaType::QTime: text = v.toTime().isValid() ? v.toTime().toString(Qt::ISODateWithMs) : QStringLiteral("invalid"); break;
    // Hex keeps zero bytes and bytes that are no valid text visible in a failure message.
    case QMetaType::QByteArray: text = QString::fromLatin1(v.toByteArray().toHex()); break;
    default: text = v.toString();
    }
    // The type name in front makes the same number read as another type a difference: "int:1" is
    // not "qlonglong:1".
    return QString::fromLatin1(v.typeName()) + u':' + text;
}

// Gives one line for each column, then one for each row, so a result of 4 columns and 3 rows has 7
// lines. The tests check sizes and pick lines by this layout; a line added here would shift them.
QStringList dump(const SqlRowSet& rs) {
    QStringList out;
    for (const SqlColumn& c : rs.columns)
        out << QStringLiteral("column %1 %2 size %3 precision %4").arg(c.name, FieldTypeName(c.type)).arg(c.size).arg(c.precision);
    int n = 0;
    for (const SqlRowRef row : rs.rows) {
        QStringList values;
        for (const QVariant& v : row) values << dump(v);
        out << QStringLiteral("row %1: ").arg(++n) + values.join(u" | ");
    }
    return out;
}

class PgResultReaderTest : public ::testing::Test {
protected:
    // Runs before each test, so every test starts with two new sessions and finds no statements
    // kept by an earlier one.
    void SetUp() override {
        RIVLET_NEED_SERVER(testsupport::postgresServer());
        libpq = openPostgres(false);
        qt = openPostgres(true);
    }
    // The statement run on both connections; the two results as text.
    using Bind = std::function<void(SqlQuery&)>;
    // Runs the statement through libpq first, then through QtSql, with a new query on each, so
    // nothing a query keeps carries over to the next call. Values are bound after `SetSQL`, as the
    // parameters are found by the names in that text, and the rows are turned into text while
    // their query still exists. An empty `bind` is skipped because calling an empty
    // `std::function` throws.
    std::pair<QStringList, QStringList> both(const QString& sql, const Bind& bind = {}) {
        const auto read = [&](SqlConnection& c) {
            SqlQuery q(c);
            q.SetSQL(sql);
            if (bind) bind(q);
            q.Open();
            return dump(*q.RowSet());
        };
        return {read(*libpq), read(*qt)};
    }
    // The error both connections give for the statement: message and code.
    std::pair<QString, QString> failure(SqlConnection& c, const QString& sql) {
        SqlQuery q(c);
        q.SetSQL(sql);
        // The server error is caught first for its code. Any other database error gets a fixed
        // text in place of the code, so a failure reported by the server on one connection only
        // shows as a difference.
        try {
            q.Open();
        } catch (const EDatabaseServerError& e) {
            return {e.Message(), e.NativeCode()};
        } catch (const EDatabaseError& e) {
            return {e.Message(), QStringLiteral("(no server code)")};
        }
        return {QStringLiteral("(no error)"), QString()};
    }
    std::unique_ptr<SqlConnection> libpq, qt;
};

TEST_F(PgResultReaderTest, EveryColumnTypeReadsAsTheQtReaderReadsIt) {
    // Type and literal of each column; a second row holds the nulls of the same types.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"boolean", "true"}, {"boolean", "false"},
        {"smallint", "-32768"}, {"integer", "2147483647"}, {"integer", "-2147483648"},
        {"bigint", "-9223372036854775808"}, {"bigint", "9223372036854775807"},
        {"oid", "4294967295"}, {"regproc", "'boolin'"}, {"xid", "'4000000000'"},
        {"numeric", "0"}, {"numeric(18,4)", "-12345678901234.5678"}, {"numeric", "'NaN'"},
        {"numeric(40,20)", "'0.00000000000000000001'"}, {"numeric", "1e30"},
        {"real", "1.1"}, {"real", "'-Infinity'"}, {"double precision", "0.30000000000000004"},
        {"double precision", "'NaN'"}, {"double precision", "'Infinity'"}, {"double precision", "'-0'"},
        {"double precision", "1e308"}, {"double precision", "5e-324"}, {"money", "12.34"},
        {"char(5)", "'ab'"}, {"\"char\"", "'x'"}, {"name", "'a name'"}, {"varchar(12)", "'Grüße €'"},
        {"text", "E'tab\\there\\nline ünïcödé 日本 \U0001F600'"}, {"text", "''"},
        {"json", "'{\"a\": [1, 2]}'"}, {"jsonb", "'{\"b\": null}'"}, {"xml", "'<a>x</a>'"},
        {"uuid", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'"},
        {"date", "'2024-02-29'"}, {"date", "'0044-03-15 BC'"}, {"date", "'12345-01-01'"},
        {"date", "'infinity'"}, {"date", "'-infinity'"},
        {"time", "'23:59:58'"}, {"time(6)", "'00:00:00.123456'"}, {"timetz", "'12:34:56+02'"},
        {"timestamp(3)", "'2024-02-29 13:45:56.789'"}, {"timestamp", "'1999-12-31 23:59:59.999999'"},
        {"timestamp", "'infinity'"}, {"timestamp", "'0500-01-01 BC'"},
        {"timestamptz", "'2024-02-29 13:45:56+05:30'"},
        {"bytea", "'\\x0001ff275c78'"}, {"bytea", "''"},
        {"interval", "'1 day 02:00'"}, {"integer[]", "'{1,NULL,3}'"}, {"inet", "'10.1.2.3/8'"},
        {"bit(3)", "B'101'"}, {"varbit(8)", "B'11'"}, {"point", "'(1,2)'"},
    };
    QStringList values, nulls;
    for (size_t i = 0; i < cases.size(); ++i) {
        // The first `arg` fills the literal and the type, the second fills the column number. A
        // literal with a percent sign and a digit in it would be taken for a place to fill, so new
        // cases must not contain one.
        values << QStringLiteral("cast(%1 as %2) as c%3").arg(cases[i].second, cases[i].first).arg(i);
        nulls << QStringLiteral("cast(null as %1)").arg(cases[i].first);
    }
    // The nulls are cast to the same types because both halves of a union must agree column by
    // column. It has to be `union all`: a plain union compares rows to drop duplicates, and types
    // such as json have no equality to compare with.
    const auto [direct, reference] =
        both(QStringLiteral("select %1 union all select %2").arg(values.join(", "), nulls.join(", ")));
    // One line for each case's column, plus the values row and the nulls row. A wrong count stops
    // the test here, before the loop reads both lists by index.
    ASSERT_EQ(direct.size(), int(cases.size()) + 2);
    for (qsizetype i = 0; i < direct.size(); ++i) EXPECT_EQ(direct[i], reference[i]) << "line " << i;
    // The nulls row reads as nulls, not as empty values.
    EXPECT_EQ(direct.last().count(QStringLiteral("null")), int(cases.size()));
}

TEST_F(PgResultReaderTest, BoundValuesReachTheServerAsThroughTheQtDriver) {
    struct Case {
        const char* label;
        const char* sql;
        Bind bind;
    };
    // Quotes, a backslash and a character outside the 16-bit range: text that is changed by wrong
    // escaping or a wrong encoding.
    const QString unicode = QStringLiteral("it's \\ a ünïcödé 日本 \U0001F600 \"q\"");
    // The values are ones that a detour through another type would change. -9007199254740993 is
    // one beyond what a double holds exactly and would come back ending in 992. The `isnull`
    // column shows whether the server itself received a null or an empty text. The byte array is
    // given its length because it starts with a zero byte, where a C string would end.
    const std::vector<Case> cases = {
        {"text", "select cast(:p as text) as v, cast(:p as text) is null as isnull", [&](SqlQuery& q) { q.ParamByName("p").SetString(unicode); }},
        {"empty text", "select cast(:p as text) as v, cast(:p as text) is null as isnull", [](SqlQuery& q) { q.ParamByName("p").SetString(""); }},
        {"null text", "select cast(:p as text) as v, cast(:p as text) is null as isnull", [](SqlQuery& q) { q.ParamByName("p").SetString(QString()); }},
        {"typed null", "select cast(:p as integer) as v", [](SqlQuery& q) { q.ParamByName("p").SetNull(ftInteger); }},
        {"integer", "select cast(:p as bigint) + 0 as v", [](SqlQuery& q) { q.ParamByName("p").SetInteger(-9007199254740993LL); }},
        {"decimal", "select cast(:p as numeric) * 2 as v", [](SqlQuery& q) { q.ParamByName("p").SetDecimal("-12345678901234567890.0000000001"); }},
        {"float", "select cast(:p as double precision) as v", [](SqlQuery& q) { q.ParamByName("p").SetFloat(0.1 + 0.2); }},
        {"float nan", "select cast(:p as double precision) as v", [](SqlQuery& q) { q.ParamByName("p").SetFloat(std::nan("")); }},
        {"date", "select cast(:p as date) + 1 as v", [](SqlQuery& q) { q.ParamByName("p").SetDate(QDate(2024, 2, 28)); }},
        {"time", "select cast(:p as time) as v", [](SqlQuery& q) { q.ParamByName("p").SetTime(QTime(13, 5, 7, 250)); }},
        {"date-time", "select cast(:p as timestamp) as v, cast(:p as timestamptz) as z",
         [](SqlQuery& q) { q.ParamByName("p").SetDateTime(QDateTime(QDate(2024, 2, 29), QTime(13, 45, 56, 789))); }},
        {"boolean", "select not :p as v", [](SqlQuery& q) { q.ParamByName("p").SetBoolean(true); }},
        {"bytes", "select cast(:p as bytea) as v, length(cast(:p as bytea)) as n",
         [](SqlQuery& q) { q.ParamByName("p").SetBlob(QByteArray("\x00\x01\xFF\xFE' \\x", 9)); }},
        {"repeated and mixed", "select cast(:a as text) || cast(:b as text) || cast(:a as text) as v, :n + 1 as m",
         [](SqlQuery& q) {
             // `:a` stands twice in the statement but is set once. The quote and the question mark
             // are data and must not be read as syntax or as a placeholder: v should be x'?x' and
             // m should be 42.
             q.ParamByName("a").SetString("x'");
             q.ParamByName("b").SetMemo("?");
             q.ParamByName("n").SetInteger(41);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto [direct, reference] = both(QString::fromUtf8(c.sql), c.bind);
        EXPECT_EQ(direct, reference);
        EXPECT_GE(direct.size(), 2);   // columns and a row
    }
}

TEST_F(PgResultReaderTest, LongResultsAndKeptStatementsMatch) {
    // Many rows in single-row mode, through a statement the query keeps and runs again.
    const QString sql = QStringLiteral(
        "select g as id, g * 1.5 as amount, case when g % 3 = 0 then null else 'r' || g end as note, "
        "date '2020-01-01' + g as day from generate_series(1, :n) g order by g");
    // With 0 rows the four column lines must still come out, and 5000 rows give 5004 lines. Each
    // count runs in new queries; the rerun within one query is tested below.
    for (int n : {0, 1, 5000, 3}) {
        SCOPED_TRACE(n);
        const auto [direct, reference] = both(sql, [n](SqlQuery& q) { q.ParamByName("n").SetInteger(n); });
        EXPECT_EQ(direct.size(), 4 + n);
        EXPECT_EQ(direct, reference);
    }
    // The kept statement is the reader's own, on the server under its own name.
    SqlQuery q(*libpq);
    q.SetSQL(sql);
    q.ParamByName("n").SetInteger(2);
    q.Open();
    // The second run of the same text must use the statement again, so the count below is 1 and
    // not 2.
    q.Open();
    // The view `pg_prepared_statements` lists only the statements of its own session, so the count
    // has to run on the same connection as `q`.
    SqlQuery names(*libpq);
    names.SetSQL("select count(*) from pg_prepared_statements where name like 'rivlet_pgstmt_%'");
    names.Open();
    EXPECT_EQ(names.Field(0).value.toLongLong(), 1);
    // Setting a new text is enough to drop the kept statement; `q` is not opened again before the
    // count.
    q.SetSQL("select 1");
    names.Open();
    EXPECT_EQ(names.Field(0).value.toLongLong(), 0);   // dropped with the text that kept it
}

TEST_F(PgResultReaderTest, ErrorsCarryTheSameTextsAndCodes) {
    // In the second statement g = 1 and g = 2 give 5 and 10, and g = 3 divides by zero, so the
    // error arrives when rows have already been read. The update has a false condition and changes
    // nothing in the catalog.
    const char* const statements[] = {
        "select * from no_such_table_x",                                 // before any row
        "select 10 / (3 - g) from generate_series(1, 5) g",              // after two rows
        "select cast('abc' as integer)",
        "update pg_class set relname = relname where false",             // no result set
        "",                                                              // nothing to run
    };
    for (const char* sql : statements) {
        SCOPED_TRACE(sql);
        const auto direct = failure(*libpq, QString::fromUtf8(sql));
        EXPECT_EQ(direct, failure(*qt, QString::fromUtf8(sql)));
        // Without this, two runs that both succeed would count as equal errors.
        EXPECT_NE(direct.first, QStringLiteral("(no error)"));
    }
    // The connection answers normally after each failure, and a text of two statements gives the
    // first one's rows.
    const auto [direct, reference] = both(QStringLiteral("select 1 as a; select 2 as b"));
    EXPECT_EQ(direct, reference);
    EXPECT_EQ(direct.value(1), QStringLiteral("row 1: qlonglong:1"));
}

}  // namespace
