// The SQL answers on the dialects no test server runs (MS SQL, Oracle, Access), through a
// recording connection: which statements are opened or executed, what is bound, and the
// column types and large-object codes of the answer.
#include <gtest/gtest.h>

#include "ProviderTestSupport.h"
#include "uMvProvider.h"

namespace {

class RecordedAnswer : public providertest::ProviderFixture, public ::testing::Test {};

SqlRowSet typedColumns() {
    SqlRowSet rs;
    const std::pair<const char*, TFieldType> cols[] = {
        {"B", ftOraBlob},    {"C", ftOraClob},    {"W", ftWideMemo},      {"S", ftString},
        {"AI", ftAutoInc},   {"BO", ftBoolean},   {"LI", ftLargeint},     {"TS", ftTimeStamp},
        {"OTS", ftOraTimeStamp}, {"WD", ftWord},  {"BCD", ftBCD},         {"T", ftTime}};
    for (const auto& [name, type] : cols) rs.columns.append(SqlColumn{QString::fromLatin1(name), type});
    return rs;
}

TEST_F(RecordedAnswer, TypeLettersAndLargeObjectCodesPerDialect) {
    const QString common = QStringLiteral(
        "<S type=\"c\"/><AI type=\"c\"/><BO type=\"c\"/><LI type=\"n\"/><TS type=\"d\"/><OTS type=\"c\"/>"
        "<WD type=\"c\"/><BCD type=\"n\"/><T type=\"d\"/></schema></root>");
    struct Case {
        const char* dbType;
        QString expected;
    };
    const Case cases[] = {
        {"oracle", QStringLiteral("<root><schema><B type=\"c\" org_datatype=\"30\"/><C type=\"c\" org_datatype=\"31\"/>"
                                  "<W type=\"c\" org_datatype=\"39\"/>") + common},
        {"ms sql", QStringLiteral("<root><schema><B type=\"c\" org_datatype=\"30\"/><C type=\"c\" org_datatype=\"31\"/>"
                                  "<W type=\"c\"/>") + common},
        {"access", QStringLiteral("<root><schema><B type=\"c\" org_datatype=\"30\"/><C type=\"c\" org_datatype=\"31\"/>"
                                  "<W type=\"c\"/>") + common},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dbType);
        auto r = record(QString::fromLatin1(c.dbType));
        TMvProvider mv(r.dbm.get());
        r.conn->AnswerRows(typedColumns());
        EXPECT_EQ(mv.ExecSQL(QStringLiteral("select * from t"), {}, {}, false)->Xml(), c.expected);
        // The buffered road never writes the large-object codes.
        r.conn->AnswerRows(typedColumns());
        const QString cds = mv.ExecSQLThroughCDS(QStringLiteral("select * from t"), {}, {}, false)->Xml();
        EXPECT_FALSE(cds.contains(u"org_datatype"));
        EXPECT_TRUE(cds.endsWith(common));
    }
}

TEST_F(RecordedAnswer, SelectIntoIsExecutedOnMsSqlOnly) {
    struct Case {
        const char* dbType;
        const char* sql;
        RecordingSqlConnection::Entry::Kind kind;
    };
    using E = RecordingSqlConnection::Entry;
    const Case cases[] = {
        {"ms sql", "select * into newt from t", E::Command},
        {"ms sql", "select a\ninto #tmp from t", E::Command},
        {"ms sql", "select maintotal, 'into' as x from t", E::Query},
        {"ms sql", "select [into] from t", E::Query},
        {"oracle", "select * into newt from t", E::Query},
        {"access", "select maintotal from t", E::Query},
        {"access", "insert into t (a) values (1)", E::Command},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dbType) + ": " + c.sql);
        auto r = record(QString::fromLatin1(c.dbType));
        TMvProvider mv(r.dbm.get());
        const QString doc = mv.ExecSQL(QString::fromLatin1(c.sql), {}, {}, true)->Xml();
        ASSERT_EQ(r.conn->Log().size(), 1);
        EXPECT_EQ(r.conn->Log()[0].kind, c.kind);
        EXPECT_EQ(r.conn->Log()[0].sql, QString::fromLatin1(c.sql));
        EXPECT_EQ(doc, c.kind == E::Command ? "<root/>" : "<root><schema/><data/></root>");
    }
}

TEST_F(RecordedAnswer, ValuesAreBoundByPositionWithTheirTypeLetters) {
    for (const char* dbType : {"ms sql", "oracle", "access"}) {
        SCOPED_TRACE(dbType);
        auto r = record(QString::fromLatin1(dbType));
        TMvProvider mv(r.dbm.get());
        const QString sql = QStringLiteral("update bulk set status = :s, errtext = :e where outfile = :f");
        EXPECT_EQ(mv.ExecSQL(sql, QStringLiteral("-1,it's <bad>,a.pdf"), QStringLiteral("ncc"), true)->Xml(), "<root/>");
        ASSERT_EQ(r.conn->Log().size(), 1);
        const auto& e = r.conn->Log()[0];
        EXPECT_EQ(e.sql, sql);
        ASSERT_EQ(e.values.size(), 3);
        EXPECT_EQ(e.values[0].Value().toDouble(), -1);
        EXPECT_EQ(e.values[1].Value().toString(), "it's <bad>");
        EXPECT_EQ(e.values[2].Value().toString(), "a.pdf");
    }
}

}  // namespace
