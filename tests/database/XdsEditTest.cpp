// Row editing through the facade: direct and record style on the test PostgreSQL and MariaDB
// servers, the retries that a BeforePost handler allows, and the statement texts of the dialects
// without a server here through a recording connection.
#include <gtest/gtest.h>

#include "LiveTarget.h"
#include "RtlFormat.h"
#include "uDBManager.h"
#include "uXDS.h"

using testsupport::errorMessageOf;

namespace {

class XdsEditLive : public ::testing::TestWithParam<LiveTarget> {
protected:
    void SetUp() override {
        RIVLET_NEED_SERVER(GetParam().server());
        GetParam().connect(con);
        WriteDialectProfile(gf, con.DbType, false);
        gf.DoDebug->Mvr_logfname = dir.file(QStringLiteral("errors.log"));
        sql().ExecDirect(QStringLiteral("drop table if exists xe_t"));
        sql().ExecDirect(QStringLiteral("create table xe_t (id int primary key, name varchar(30), amount numeric(12,2), "
                                        "due %1, grp varchar(5))")
                             .arg(GetParam().isPg() ? QStringLiteral("timestamp") : QStringLiteral("datetime")));
    }
    void TearDown() override {
        if (con.dbx || con.ado) {
            if (sql().InTransaction()) sql().Rollback();
            sql().ExecDirect(QStringLiteral("drop table if exists xe_t"));
        }
    }
    SqlConnection& sql() { return GetParam().isAdo() ? *con.ado : *con.dbx; }
    // The literal form with retries: the ADO profile and PostgreSQL.
    bool retries() const { return GetParam().isAdo() || GetParam().isPg(); }
    std::unique_ptr<TXDS> facade() { return std::make_unique<TXDS>(QStringLiteral("xds1"), nullptr, &con, &gf); }
    QString logText() const { return QString::fromUtf8(dir.read(QStringLiteral("errors.log"))); }
    // "id:name:amount:due:grp" of every row, in id order.
    QStringList rows() {
        auto x = facade();
        x->SetSqlText(QStringLiteral("select * from xe_t order by id"));
        x->open();
        QStringList out;
        for (; !x->eof(); x->next()) {
            QStringList r;
            for (const char* f : {"id", "name", "amount", "due", "grp"}) {
                TXField* v = x->fieldbyname(QString::fromLatin1(f));
                r << (v->name == u"amount" && !v->value.isEmpty() ? FloatToStr(v->AsFloat()) : v->AsString());
            }
            out << r.join(u':');
        }
        return out;
    }
    void submitRow(TXDS& x, int id, const QString& name, const QString& grp) {
        x.Submit(QStringLiteral("id"), QString::number(id), QStringLiteral("n"));
        x.Submit(QStringLiteral("name"), name, QStringLiteral("c"));
        x.Submit(QStringLiteral("amount"), QStringLiteral("2.5"), QStringLiteral("n"));
        x.Submit(QStringLiteral("due"), QStringLiteral("24/12/2024 08:15:00"), QStringLiteral("d"));
        x.Submit(QStringLiteral("grp"), grp, QStringLiteral("c"));
    }

    ScopedFormatSettings formats{TFormatSettings()};
    testsupport::TempDir dir;
    TGeneralFunctions gf;
    TConnection con;
};

TEST_P(XdsEditLive, DirectStyleInsertsUpdatesFindsAndDeletes) {
    auto x = facade();
    submitRow(*x, 1, QStringLiteral("O'Brien"), QStringLiteral("a"));
    x->insert(QStringLiteral("xe_t"));
    submitRow(*x, 2, QStringLiteral("two"), QStringLiteral("a"));
    x->insert(QStringLiteral("xe_t"));
    EXPECT_EQ(rows(), (QStringList{"1:O'Brien:2.5:24/12/2024 08:15:00:a", "2:two:2.5:24/12/2024 08:15:00:a"}));

    EXPECT_TRUE(x->FindRecord(QStringLiteral("xe_t"), QStringLiteral("grp = 'a'")));
    EXPECT_FALSE(x->FindRecord(QStringLiteral("xe_t"), QStringLiteral("grp = 'b'")));

    // A condition that matches two rows updates both; one that matches none inserts.
    x->Submit(QStringLiteral("name"), QStringLiteral("both"), QStringLiteral("c"));
    x->AddOrEdit(QStringLiteral("xe_t"), QStringLiteral("grp = 'a'"));
    submitRow(*x, 3, QStringLiteral("new"), QStringLiteral("b"));
    x->AddOrEdit(QStringLiteral("xe_t"), QStringLiteral("id = 3"));
    EXPECT_EQ(rows(), (QStringList{"1:both:2.5:24/12/2024 08:15:00:a", "2:both:2.5:24/12/2024 08:15:00:a",
                                   "3:new:2.5:24/12/2024 08:15:00:b"}));

    // An empty text updates to an empty string, an empty date to null.
    x->Submit(QStringLiteral("name"), QString(), QStringLiteral("c"));
    x->Submit(QStringLiteral("due"), QString(), QStringLiteral("d"));
    x->update(QStringLiteral("xe_t"), QStringLiteral("id = 3"));
    EXPECT_EQ(rows().last(), QStringLiteral("3::2.5::b"));

    x->DeleteRecord(QStringLiteral("xe_t"), QStringLiteral("grp = 'a'"));
    EXPECT_EQ(rows(), QStringList{"3::2.5::b"});
    x->DeleteRecord(QStringLiteral("xe_t"), QString());
    EXPECT_TRUE(rows().isEmpty());
}

TEST_P(XdsEditLive, RecordStyleAppendEditPost) {
    auto x = facade();
    gf.dbtimetaken = 0;
    x->Append(QStringLiteral("xe_t"));
    EXPECT_TRUE(x->Inserting);
    EXPECT_EQ(x->GetTable(), QStringLiteral("xe_t"));
    submitRow(*x, 7, QStringLiteral("seven"), QStringLiteral("c"));
    x->Post();
    EXPECT_EQ(rows(), QStringList{"7:seven:2.5:24/12/2024 08:15:00:c"});
    EXPECT_TRUE(x->Inserting);   // kept until the next Edit
    EXPECT_EQ(x->GetTable(), QString());

    x->Edit(QStringLiteral("xe_t"), QStringLiteral("id = 7"));
    EXPECT_TRUE(x->Editing);
    EXPECT_FALSE(x->Inserting);
    x->Submit(QStringLiteral("amount"), QStringLiteral("-4.75"), QStringLiteral("n"));
    x->Post();
    EXPECT_FALSE(x->Editing);
    EXPECT_EQ(rows(), QStringList{"7:seven:-4.75:24/12/2024 08:15:00:c"});

    // Append and Post without a field runs nothing.
    x->Append(QStringLiteral("xe_t"));
    x->Post();
    EXPECT_EQ(rows().size(), 1);
}

TEST_P(XdsEditLive, BeforePostIsCalledBeforeEveryAttempt) {
    {
        auto seed = facade();
        submitRow(*seed, 1, QStringLiteral("taken"), QStringLiteral("a"));
        seed->insert(QStringLiteral("xe_t"));
    }
    // The handler hands out taken ids twice, then a free one (as a renumbering handler would).
    auto x = facade();
    int calls = 0;
    x->BeforePost = [&calls](TXDS* sender) {
        ++calls;
        sender->Submit(QStringLiteral("id"), calls < 3 ? QStringLiteral("1") : QStringLiteral("5"), QStringLiteral("n"));
    };
    submitRow(*x, 1, QStringLiteral("retried"), QStringLiteral("b"));
    const QString routine = QStringLiteral("\\uXDS\\ainsert - ");
    if (retries()) {
        x->insert(QStringLiteral("xe_t"));
        EXPECT_EQ(calls, 3);
        EXPECT_EQ(logText().count(routine), 2);
        EXPECT_EQ(rows().last().section(u':', 0, 1), QStringLiteral("5:retried"));

        // A statement that always fails: nine attempts, nine log lines, then the error.
        calls = 0;
        x->BeforePost = [&calls](TXDS* sender) {
            ++calls;
            sender->Submit(QStringLiteral("id"), QStringLiteral("1"), QStringLiteral("n"));
        };
        submitRow(*x, 1, QStringLiteral("never"), QStringLiteral("b"));
        EXPECT_NE(errorMessageOf<Exception>([&] { x->insert(QStringLiteral("xe_t")); }), QStringLiteral("<no error>"));
        EXPECT_EQ(calls, 9);
        EXPECT_EQ(logText().count(routine), 2 + 9);
    } else {
        // The parameter form calls the handler once and does not try again.
        EXPECT_NE(errorMessageOf<Exception>([&] { x->insert(QStringLiteral("xe_t")); }), QStringLiteral("<no error>"));
        EXPECT_EQ(calls, 1);
    }

    // Without a handler a failing insert is tried once.
    auto plain = facade();
    submitRow(*plain, 1, QStringLiteral("dup"), QStringLiteral("b"));
    const int before = logText().count(routine);
    EXPECT_NE(errorMessageOf<Exception>([&] { plain->insert(QStringLiteral("xe_t")); }), QStringLiteral("<no error>"));
    EXPECT_EQ(logText().count(routine), before + (retries() ? 1 : 0));
}

TEST_P(XdsEditLive, AFailedWriteLeavesTheTransactionUsable) {
    if (!GetParam().isPg() || GetParam().isAdo()) GTEST_SKIP() << "the savepoint guard belongs to dbExpress on PostgreSQL";
    auto x = facade();
    sql().BeginTransaction();
    submitRow(*x, 1, QStringLiteral("one"), QStringLiteral("a"));
    x->insert(QStringLiteral("xe_t"));
    submitRow(*x, 1, QStringLiteral("dup"), QStringLiteral("a"));
    EXPECT_NE(errorMessageOf<Exception>([&] { x->insert(QStringLiteral("xe_t")); }), QStringLiteral("<no error>"));
    EXPECT_NE(errorMessageOf<Exception>([&] { x->FindRecord(QStringLiteral("xe_t"), QStringLiteral("nosuch = 1")); }),
              QStringLiteral("<no error>"));
    x->ClearEdit();
    submitRow(*x, 2, QStringLiteral("two"), QStringLiteral("a"));
    x->insert(QStringLiteral("xe_t"));
    sql().Commit();
    EXPECT_EQ(rows().size(), 2);
}

TEST_P(XdsEditLive, TextInANumberColumnIsRefusedAndTheSaveLeavesNothingWritten) {
    // An insert and an update of the same save, each with a number column given "abc": the write
    // raises on every dialect and profile (bound or literal), and the save's rollback leaves the
    // table as it was.
    auto x = facade();
    submitRow(*x, 1, QStringLiteral("kept"), QStringLiteral("a"));
    x->insert(QStringLiteral("xe_t"));
    const QStringList before = rows();
    for (const bool update : {false, true}) {
        SCOPED_TRACE(update ? "update" : "insert");
        sql().BeginTransaction();
        x->ClearEdit();
        submitRow(*x, 2, QStringLiteral("other"), QStringLiteral("b"));
        x->insert(QStringLiteral("xe_t"));
        x->ClearEdit();
        submitRow(*x, update ? 1 : 3, QStringLiteral("changed"), QStringLiteral("c"));
        x->Submit(QStringLiteral("amount"), QStringLiteral("abc"), QStringLiteral("n"));
        const QString error = errorMessageOf<Exception>([&] {
            if (update) x->update(QStringLiteral("xe_t"), QStringLiteral("id = 1"));
            else x->insert(QStringLiteral("xe_t"));
        });
        EXPECT_TRUE(error.contains(QStringLiteral("'abc' is not a valid number"))) << error.toStdString();
        sql().Rollback();
        EXPECT_EQ(rows(), before);
    }
}

TEST_P(XdsEditLive, AStatementBatchIsKeptOrGoesBackAsAWhole) {
    if (!GetParam().isPg() || GetParam().isAdo()) GTEST_SKIP() << "the savepoint guard belongs to dbExpress on PostgreSQL";
    const auto write = [](TXDS& x, int id, const QString& name) {
        x.Submit(QStringLiteral("id"), QString::number(id), QStringLiteral("n"));
        x.Submit(QStringLiteral("name"), name, QStringLiteral("c"));
        x.insert(QStringLiteral("xe_t"));
    };
    auto x = facade();
    sql().BeginTransaction();
    write(*x, 1, QStringLiteral("before"));
    {
        TStatementBatch batch(&con);
        batch.Cover(x.get());
        write(*x, 2, QStringLiteral("dropped"));
        // A write with a handler keeps its own savepoint: its failed attempt does not end the run.
        int calls = 0;
        x->BeforePost = [&calls](TXDS* sender) {
            ++calls;
            sender->Submit(QStringLiteral("id"), calls < 2 ? QStringLiteral("1") : QStringLiteral("3"), QStringLiteral("n"));
        };
        write(*x, 1, QStringLiteral("retried"));
        EXPECT_EQ(calls, 2);
        x->BeforePost = nullptr;
        EXPECT_NE(errorMessageOf<Exception>([&] { write(*x, 1, QStringLiteral("dup")); }), QStringLiteral("<no error>"));
    }   // ended without Release: back to its savepoint
    // The facade has its own guard again.
    EXPECT_NE(errorMessageOf<Exception>([&] { write(*x, 1, QStringLiteral("dup")); }), QStringLiteral("<no error>"));
    write(*x, 4, QStringLiteral("after"));
    {
        TStatementBatch batch(&con);
        batch.Cover(x.get());
        write(*x, 5, QStringLiteral("kept"));
        batch.Release();
    }
    QStringList names;
    for (const QString& r : rows()) names << r.section(u':', 0, 1);
    EXPECT_EQ(names, (QStringList{QStringLiteral("1:before"), QStringLiteral("4:after"), QStringLiteral("5:kept")}));
    // Neither batch left its savepoint behind.
    EXPECT_NE(errorMessageOf<Exception>([&] { sql().ExecDirect(QStringLiteral("release savepoint rivlet_batch")); }),
              QStringLiteral("<no error>"));
}

INSTANTIATE_TEST_SUITE_P(Servers, XdsEditLive, RIVLET_LIVE_TARGETS);

// ---- statement texts of the other dialects ----

struct Recorded {
    Recorded(const QString& dbType, const QString& driver) {
        rec = RecordInto(con, dbType, driver);
        WriteDialectProfile(gf, dbType, false);
        x = std::make_unique<TXDS>(QStringLiteral("xds1"), nullptr, &con, &gf);
    }
    // One result row, so that a row test finds something.
    void answerFound() {
        SqlRowSet rows;
        rows.columns = {SqlColumn{QStringLiteral("id"), ftInteger}};
        rows.rows = {{QVariant(1)}};
        rec->AnswerRows(rows);
    }
    ScopedFormatSettings formats{TFormatSettings()};
    TGeneralFunctions gf;
    TConnection con;
    RecordingSqlConnection* rec = nullptr;
    std::unique_ptr<TXDS> x;
};

TEST(XdsEditText, MsSqlQuotesTheTableOfAdoInsertsAndUpdates) {
    Recorded r(QStringLiteral("ms sql"), QStringLiteral("ado"));
    r.gf.MsSql_Unicode_Char = QStringLiteral("N");
    r.x->Submit(QStringLiteral("Name"), QStringLiteral("abc"), QStringLiteral("c"));
    r.x->Submit(QStringLiteral("due"), QStringLiteral("24/12/2024"), QStringLiteral("d"));
    r.x->insert(QStringLiteral("orders"));
    r.x->Submit(QStringLiteral("name"), QStringLiteral("x"), QStringLiteral("c"));
    r.x->update(QStringLiteral("orders"), QStringLiteral("id = 1"));
    r.x->DeleteRecord(QStringLiteral("orders"), QStringLiteral("id = 2"));
    r.answerFound();
    EXPECT_TRUE(r.x->FindRecord(QStringLiteral("orders"), QStringLiteral("id = 3")));
    EXPECT_EQ(r.rec->Statements(),
              (QStringList{"insert into \"orders\" (name,due) values (N'abc',CONVERT(VARCHAR(23), '12/24/2024', 101))",
                           "update \"orders\" set name=N'x'\n where id = 1", "delete from orders\n where id = 2",
                           "select * from orders where id = 3"}));
}

TEST(XdsEditText, AccessQuotesTheTableOfRowTestsAndDeletes) {
    Recorded r(QStringLiteral("access"), QStringLiteral("ado"));
    r.x->Submit(QStringLiteral("id"), QStringLiteral("4"), QStringLiteral("n"));
    // The row test runs on the quoted name; the insert that follows on the plain one.
    r.x->AddOrEdit(QStringLiteral("t"), QStringLiteral("id = 4"));
    r.x->DeleteRecord(QStringLiteral("t"), QString());
    EXPECT_EQ(r.rec->Statements(),
              (QStringList{"select * from \"t\" where id = 4", "insert into t (id) values (4)", "delete from \"t\""}));
}

TEST(XdsEditText, AccessDeletesAreTriedAgainUpToNinetyNineTimes) {
    Recorded r(QStringLiteral("access"), QStringLiteral("ado"));
    testsupport::TempDir dir;
    r.gf.DoDebug->Mvr_logfname = dir.file(QStringLiteral("errors.log"));
    for (int i = 0; i < 98; ++i) r.rec->AnswerError(QStringLiteral("Could not delete; currently locked."));
    r.x->DeleteRecord(QStringLiteral("t"), QStringLiteral("id = 1"));
    EXPECT_EQ(r.rec->Statements().size(), 99);
    EXPECT_EQ(QString::fromUtf8(dir.read(QStringLiteral("errors.log"))).count(QStringLiteral("\\uXDS\\DeleteRecord - ")), 98);
    for (int i = 0; i < 99; ++i) r.rec->AnswerError(QStringLiteral("Could not delete; currently locked."));
    EXPECT_EQ(errorMessageOf<Exception>([&] { r.x->DeleteRecord(QStringLiteral("t"), QStringLiteral("id = 1")); }),
              QStringLiteral("Could not delete; currently locked."));
}

TEST(XdsEditText, OracleBindsTheParameterFormAndLowersTableNames) {
    Recorded r(QStringLiteral("oracle"), QStringLiteral("dbx"));
    r.gf.lowercase_tablenames = true;
    r.x->Submit(QStringLiteral("ID"), QStringLiteral("9"), QStringLiteral("n"));
    r.x->Submit(QStringLiteral("name"), QStringLiteral("it's"), QStringLiteral("c"));
    r.x->Submit(QStringLiteral("due"), QStringLiteral("24/12/2024 08:15:00"), QStringLiteral("d"));
    r.x->Submit(QStringLiteral("note"), QString(), QStringLiteral("c"));
    r.x->insert(QStringLiteral("ORDERS"));
    r.x->Submit(QStringLiteral("name"), QStringLiteral("b"), QStringLiteral("c"));
    r.x->update(QStringLiteral("ORDERS"), QStringLiteral("id = 9"));
    r.x->FindRecord(QStringLiteral("ORDERS"), QString());
    const auto& log = r.rec->Log();
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log[0].sql, QStringLiteral("insert into orders (id,name,due,note) values "
                                         "(:id,:name,to_date(:due,'dd/mm/yyyy hh24:mi:ss'),null)"));
    QStringList bound;
    for (const SqlParam& p : log[0].values) bound << p.Value().toString();
    EXPECT_EQ(bound, (QStringList{"9", "it's", "24/12/2024 08:15:00"}));
    EXPECT_EQ(log[1].sql, QStringLiteral("update orders set name=:name\n where id = 9"));
    // An empty condition leaves the statement ending in " where ", for the database to refuse.
    EXPECT_EQ(log[2].sql, QStringLiteral("select * from orders where "));
}

}  // namespace
