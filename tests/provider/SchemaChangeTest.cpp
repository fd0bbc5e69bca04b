// Schema changes on the PostgreSQL and MariaDB test servers: tables created, altered, constrained
// and dropped for real, probed before and after; failures reported by the result with their
// messages; a column change inside the caller's transaction.
#include <gtest/gtest.h>

#include "ProviderTestSupport.h"
#include "UiServices.h"
#include "uMvProvider.h"

using namespace Qt::StringLiterals;
using providertest::Server;

namespace {

// Runs the provider's schema calls against a live server and checks each change by probing the
// catalogue or reading data back. The fixture installs a non-interactive UI, so a message that
// would be shown to a user can be read through lastShown(), while failures that are only logged
// are looked up in errorLog(). The tests share four table names, dropped before and after each
// test, so every test creates the tables it needs. Within a test the steps build on each other:
// later calls rely on the columns and constraints left by earlier ones.
class SchemaChange : public providertest::ServerTest {
protected:
    // Not owned: SetUi takes the object over, and this pointer is kept only to read what was
    // shown.
    NonInteractiveUi* ui = nullptr;

    // If the base leaves mv null, nothing is prepared and ui stays null. Dropping the tables here
    // as well as in TearDown clears what an interrupted run left behind.
    void SetUp() override {
        ServerTest::SetUp();
        if (!mv) return;
        ui = new NonInteractiveUi;
        SetUi(std::unique_ptr<UiServices>(ui));
        ui->SetSink([](const QString&) {});
        dropTables({u"prov_cust"_s, u"prov_hist"_s, u"prov_list"_s, u"prov_log"_s});
    }
    void TearDown() override { dropTables({u"prov_cust"_s, u"prov_hist"_s, u"prov_list"_s, u"prov_log"_s}); }
    QString lastShown() const { return ui->Shown().isEmpty() ? QString() : ui->Shown().last(); }
    // Takes the first column of the first row: the answer is root, row, column, hence the two
    // Child(0) steps. Use it with queries that return a row, such as a count.
    QString value(const QString& sql) {
        return mv->GetOneRecord(sql, {}, {})->DocumentElement().Child(0).Child(0).TextOrEmpty();
    }
};

TEST_P(SchemaChange, TablesAreCreatedAlteredConstrainedAndDropped) {
    EXPECT_FALSE(mv->TableFound(u"prov_cust"_s));
    // A probe that finds nothing also leaves a log entry, so an entry from TableFound does not
    // mean that a change failed.
    EXPECT_TRUE(errorLog().contains(u"\\uMvprovider\\TableFound - "_s));
    ASSERT_TRUE(mv->CreateTable(u"prov_cust"_s, {}));
    EXPECT_TRUE(mv->TableFound(u"prov_cust"_s));
    // With an empty column list the new table still gets an id column, named after the table:
    // prov_cust gives prov_custid.
    EXPECT_TRUE(mv->FieldFound(u"prov_custid"_s, u"prov_cust"_s));

    // One column of every type letter, then a wider number.
    const std::tuple<const char*, const char*, int, int> columns[] = {
        {"qty", "n", 10, 2}, {"code", "C", 20, 0}, {"born", "D", 0, 0}, {"note", "T", 0, 0}, {"pic", "I", 0, 0}};
    // The type letters come in both cases here ("n" and "C"). Width and decimals are 0 for the
    // types that take none.
    for (const auto& [name, letter, w, d] : columns) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(mv->CreateField(u"prov_cust"_s, QString::fromLatin1(name), QString::fromLatin1(letter), w, d));
        EXPECT_TRUE(mv->FieldFound(QString::fromLatin1(name), u"prov_cust"_s));
    }
    EXPECT_FALSE(dbm->InTransaction());
    // EditField reports through text: empty on success, "error" on failure. The value inserted
    // next has 11 digits before the point, which NUMERIC(14,3) holds and the former NUMERIC(10,2),
    // with room for 8, would not.
    EXPECT_EQ(mv->EditField(u"prov_cust"_s, u"qty"_s, u"N"_s, 14, 3), u""_s);
    mv->ExecSQL(u"insert into prov_cust (prov_custid, qty, code) values (1, 12345678901.125, 'a')"_s, {}, {}, false);
    EXPECT_EQ(value(u"select qty from prov_cust"_s), u"12345678901.125"_s);

    // A key, which then refuses a second row of the same id, and goes again.
    ASSERT_TRUE(mv->AddConstraint(u"prov_cust"_s, u"PK_PROV_CUST primary key (prov_custid)"_s));
    // The row with id 1 exists already, so the key must refuse this one. The same insert succeeds
    // once the constraint is dropped, which shows that the key was the cause.
    EXPECT_ANY_THROW(mv->ExecSQL(u"insert into prov_cust (prov_custid) values (1)"_s, {}, {}, false));
    ASSERT_TRUE(mv->DropConstraint(u"prov_cust"_s, u"PK_PROV_CUST"_s));
    mv->ExecSQL(u"insert into prov_cust (prov_custid) values (1)"_s, {}, {}, false);
    EXPECT_FALSE(mv->DropConstraint(u"prov_cust"_s, u"PK_PROV_CUST"_s));
    EXPECT_TRUE(errorLog().contains(u"\\uMvprovider\\DropConstraint - "_s));

    EXPECT_TRUE(mv->Deletefields(u"prov_cust"_s, u"note"_s));
    EXPECT_FALSE(mv->FieldFound(u"note"_s, u"prov_cust"_s));
    // Counted before the failing call, so the comparison sees only what that call adds.
    const int shown = int(ui->Shown().size());
    EXPECT_FALSE(mv->Deletefields(u"prov_cust"_s, u"note"_s));
    EXPECT_EQ(int(ui->Shown().size()), shown);   // logged, not shown
    EXPECT_TRUE(errorLog().contains(u"\\uMvprovider\\Deletefields - "_s));

    ASSERT_TRUE(mv->CreateHistoryTable(u"prov_hist"_s));
    EXPECT_TRUE(mv->FieldFound(u"cancelremarks"_s, u"prov_hist"_s));
    ASSERT_TRUE(mv->CreateTable(u"prov_list"_s, u"code varchar(10), amt numeric(12,2)"_s));
    EXPECT_TRUE(mv->FieldFound(u"amt"_s, u"prov_list"_s));

    for (const QString& t : {u"prov_cust"_s, u"prov_hist"_s, u"prov_list"_s}) {
        EXPECT_TRUE(mv->DropTable(t));
        EXPECT_FALSE(mv->TableFound(t));
    }
    // The loop has already dropped prov_cust. Unlike Deletefields, a failed DropTable shows its
    // message to the user.
    EXPECT_FALSE(mv->DropTable(u"prov_cust"_s));
    EXPECT_TRUE(lastShown().contains(u"Cannot Drop Table  ~ prov_cust  "_s)) << lastShown().toStdString();
}

TEST_P(SchemaChange, FailuresAreReportedWithTheirMessages) {
    ASSERT_TRUE(mv->CreateTable(u"prov_cust"_s, {}));
    EXPECT_FALSE(mv->CreateTable(u"prov_cust"_s, {}));
    EXPECT_TRUE(lastShown().contains(u"TablesCreated ~ prov_cust  "_s)) << lastShown().toStdString();

    ASSERT_TRUE(mv->CreateField(u"prov_cust"_s, u"qty"_s, u"N"_s, 5, 0));
    EXPECT_FALSE(mv->CreateField(u"prov_cust"_s, u"qty"_s, u"N"_s, 5, 0));
    // The message ends with the column definition built from the arguments: letter N, width 5 and
    // 0 decimals become NUMERIC(5,0).
    EXPECT_TRUE(lastShown().endsWith(u"\rqty  NUMERIC(5,0)"_s)) << lastShown().toStdString();
    // A host that saves a definition does not want the message.
    const int shown = int(ui->Shown().size());
    // The flag silences the message only; the call still returns false.
    mv->IsMvrDefStructure = true;
    EXPECT_FALSE(mv->CreateField(u"prov_cust"_s, u"qty"_s, u"N"_s, 5, 0));
    EXPECT_EQ(int(ui->Shown().size()), shown);

    EXPECT_EQ(mv->EditField(u"prov_cust"_s, u"nosuch"_s, u"N"_s, 5, 0), u"error"_s);
    EXPECT_TRUE(lastShown().endsWith(u"Column to be modified must be empty to decrease width or decimal."_s));
    EXPECT_FALSE(dbm->InTransaction());
}

TEST_P(SchemaChange, ColumnChangesLeaveTheCallersTransactionToTheCaller) {
    ASSERT_TRUE(mv->CreateTable(u"prov_log"_s, u"id integer"_s));
    dbm->StartTransaction(u"pg"_s);
    mv->ExecSQL(u"insert into prov_log (id) values (1)"_s, {}, {}, false);
    EXPECT_TRUE(mv->CreateField(u"prov_log"_s, u"amt"_s, u"N"_s, 8, 2));
    EXPECT_TRUE(dbm->InTransaction());
    // On PostgreSQL an error normally blocks the rest of a transaction, so the EditField that
    // succeeds after this failure also shows that the transaction stayed usable.
    EXPECT_FALSE(mv->CreateField(u"prov_log"_s, u"amt"_s, u"N"_s, 8, 2));
    EXPECT_TRUE(dbm->InTransaction());
    EXPECT_EQ(mv->EditField(u"prov_log"_s, u"amt"_s, u"N"_s, 10, 2), u""_s);
    EXPECT_TRUE(dbm->InTransaction());
    dbm->RollBack(u"pg"_s);
    // MariaDB commits implicitly when a table is altered, so the rollback cannot take the row or
    // the column back there.
    if (GetParam() == Server::Postgres) {
        // PostgreSQL changes its schema inside the transaction: the caller's rollback takes the
        // row and the column back.
        EXPECT_EQ(value(u"select count(*) as n from prov_log"_s), u"0"_s);
        EXPECT_FALSE(mv->FieldFound(u"amt"_s, u"prov_log"_s));
    }
}

PROVIDER_ON_SERVERS(SchemaChange);

}  // namespace
