// The ":name" scanner: what it finds and how it rewrites, across quoting, comments and casts.
#include "sql/SqlPlaceholders.h"

#include <gtest/gtest.h>

namespace {

// Each case pairs one SQL text with the rewritten text and the names the scanner should report for
// a dialect and a placeholder style. The parameterized test below parses it once and checks both
// results, so a colon wrongly taken as a placeholder shows up in the names even where the text is
// kept as it was. The later tests use the Keep style to check how the occurrences reduce to
// distinct names.
struct ScanCase {
    // Becomes the suffix of the generated test's name, so it must be unique in the list and hold
    // only letters, digits and underscores.
    const char* label;
    SqlDialect dialect;
    PlaceholderStyle style;
    const char* sql;
    const char* expectedText;
    // One entry per placeholder in text order, repeats included, spelled as in the SQL.
    QStringList expectedNames;
};

class PlaceholderScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(PlaceholderScan, FindsAndRewritesOnlyRealPlaceholders) {
    const ScanCase c = GetParam();
    const ParsedSql r = ParseSqlParams(QString::fromUtf8(c.sql), c.dialect, c.style);
    // EXPECT rather than ASSERT, so a wrong text still lets the names be compared.
    EXPECT_EQ(r.text, QString::fromUtf8(c.expectedText));
    EXPECT_EQ(r.occurrences, c.expectedNames);
}

const SqlDialect PG = SqlDialect::PostgreSql, MY = SqlDialect::MySql, MS = SqlDialect::MsSql, ORA = SqlDialect::Oracle;
const PlaceholderStyle Q = PlaceholderStyle::Question, D = PlaceholderStyle::Dollar, K = PlaceholderStyle::Keep;

// With the Question style a colon inside a comment gets a space after it, so "10:30" becomes "10:
// 30", while quoted text stays untouched; Keep changes neither. An unclosed quote or comment runs
// to the end of the text. In the MySQL backslash case the SQL holds a\', which does not close the
// string, so :x is still quoted and only :y counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlaceholderScan,
    ::testing::Values(
        ScanCase{"Numbered", PG, D, "select * from t where a = :a and b=:b_2", "select * from t where a = $1 and b=$2", {"a", "b_2"}},
        ScanCase{"RepeatedNameEachOccurrence", MY, Q, "where a = :id or b = :ID", "where a = ? or b = ?", {"id", "ID"}},
        ScanCase{"QuotedTimeFormat", ORA, Q, "to_date(:p,'dd/mm/yyyy hh24:mi:ss')", "to_date(?,'dd/mm/yyyy hh24:mi:ss')", {"p"}},
        ScanCase{"DoubledQuote", PG, D, "select 'it''s :x' || :y", "select 'it''s :x' || $1", {"y"}},
        ScanCase{"QuotedIdentifier", PG, D, "select \"a:b\"\"c:d\" from t where c = :c", "select \"a:b\"\"c:d\" from t where c = $1", {"c"}},
        ScanCase{"PostgresCasts", PG, D, "select :v::int, x::text, ':w'::text", "select $1::int, x::text, ':w'::text", {"v"}},
        ScanCase{"Comments", PG, Q, "-- :a at 10:30\nselect :b /* :c */", "-- : a at 10: 30\nselect ? /* : c */", {"b"}},
        ScanCase{"UnclosedComment", PG, Q, "select :b /* :c", "select ? /* : c", {"b"}},
        ScanCase{"MySqlBackslashAndHash", MY, Q, "select 'a\\' :x', `c:d`, :y # :z", "select 'a\\' :x', `c:d`, ? # : z", {"y"}},
        ScanCase{"BracketsOutsidePostgres", MS, Q, "select [a:b] from t where c = :c", "select [a:b] from t where c = ?", {"c"}},
        ScanCase{"BareColons", MY, Q, "set @a := :v; select ':' , x : y", "set @a := ?; select ':' , x : y", {"v"}},
        ScanCase{"UnicodeNameAndKeep", PG, K, "update t set f = :MemoParam where g = :größe", "update t set f = :MemoParam where g = :größe", {"MemoParam", "größe"}},
        ScanCase{"UnclosedQuote", MY, Q, "select :a, 'open :b", "select ?, 'open :b", {"a"}},
        ScanCase{"KeepLeavesCommentsAndCasts", MY, K, "select :a::int -- :b at 10:30\n/* :c */ # :d\n:e", "select :a::int -- :b at 10:30\n/* :c */ # :d\n:e", {"a", "e"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(PlaceholderNames, DistinctNamesIgnoreCaseAndKeepFirstSpelling) {
    const ParsedSql r = ParseSqlParams("select :Id, :name, :ID, :Name, :x", SqlDialect::PostgreSql, PlaceholderStyle::Keep);
    EXPECT_EQ(r.occurrences.size(), 5);
    // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(r.Names(), (QStringList{"Id", "name", "x"}));
}

// The distinct names wherever the first repeat falls: none, right after the first name, at the
// end, several, and one name only.
TEST(PlaceholderNames, DistinctWhereverTheFirstRepeatFalls) {
    // In the longest mixed row, seven occurrences give four names: the second :a, :B and :C are
    // dropped, yet :d after the first repeats is still kept.
    const struct { const char* sql; QStringList names; } cases[] = {
        {"select 1", {}},
        {":a", {"a"}},
        {":a, :b, :c", {"a", "b", "c"}},
        {":a, :A, :b", {"a", "b"}},
        {":a, :b, :c, :B", {"a", "b", "c"}},
        {":a, :b, :a, :c, :B, :d, :C", {"a", "b", "c", "d"}},
        {":x, :x, :X", {"x"}},
    };
    // Streaming the SQL names the failing case, since all share one loop.
    for (const auto& c : cases)
        EXPECT_EQ(ParseSqlParams(c.sql, SqlDialect::PostgreSql, PlaceholderStyle::Keep).Names(), c.names) << c.sql;
}

}  // namespace
