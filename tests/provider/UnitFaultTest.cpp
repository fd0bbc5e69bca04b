// The provider's units of work with the server session killed half-way, on the PostgreSQL and
// MariaDB test servers: a role's access text, catalogue pictures, record pictures and attachments
// stored in several pieces, and column changes. Each is stored whole or not at all, the caller's
// error says the transaction was rolled back, and the next unit works.
#include <gtest/gtest.h>

#include <QDir>
#include <functional>

#include "ProviderTestSupport.h"
#include "RtlStreams.h"
#include "SessionFault.h"
#include "UiServices.h"
#include "uMvProvider.h"
#include "uXDS.h"

using namespace Qt::StringLiterals;
using providertest::Server;
using testsupport::errorMessageOf;

namespace {

// Takes each kind of save through three rounds on one connection manager: a good save, the same
// save with the session killed inside it, and another good save. The values of the rounds differ
// in their bytes, so a mix of old and new pieces cannot pass as either. Saves of files report the
// loss by an exception, whereas column changes return a failure value and show a message, which
// the fixture's UI sink gathers in shown. A fault is held in a block of its own and is gone before
// the checks that use the database again.
const QString kLost = u"The database connection was lost and the transaction was rolled back"_s;
const QStringList kTables = {u"roles"_s, u"images"_s, u"pics"_s, u"atts"_s, u"fx_cols"_s};

class UnitFault : public providertest::ServerTest {
protected:
    QStringList shown;   // the messages the provider showed

    void SetUp() override {
        ServerTest::SetUp();
        if (!mv) return;
        auto u = std::make_unique<NonInteractiveUi>();
        u->SetSink([this](const QString& m) { shown << m; });
        // Without a pause, retries cost the test no waiting time.
        u->SetRetryPause(0);
        SetUi(std::move(u));
        const bool pg = GetParam() == Server::Postgres;
        const QString text = pg ? u"text"_s : u"longtext"_s;
        dropTables(kTables);
        for (const char* d : {"temp", "images", "in"}) QDir().mkpath(dir.path() + QString::fromLatin1(d));
        exec(u"create table roles (rolename varchar(30), blobno integer, updatedon varchar(30), roleaccess "_s + text +
             u')');
        createFileTables();
        exec(u"create table fx_cols (id integer)"_s);
    }
    void TearDown() override {
        dropTables(kTables);
        // The sink set in SetUp captures this fixture, so the UI has to be replaced before the
        // fixture is destroyed.
        SetUi(std::make_unique<NonInteractiveUi>());
    }
    testsupport::DbServer server() const {
        return GetParam() == Server::Postgres ? testsupport::postgresServer() : testsupport::mariadbServer();
    }
    // The caller owns the fault and keeps it alive during the call that is to fail.
    std::unique_ptr<SessionFault> killAt(int statement) {
        return std::make_unique<SessionFault>(*dbm, server(), GetParam() == Server::Postgres, SessionFault::Kind::Kill,
                                              statement);
    }
    // A value of three pieces (30000 bytes each), different for each fill.
    static QByteArray value(char fill) {
        // 70000 bytes make pieces of 30000, 30000 and 10000.
        QByteArray b(70000, fill);
        // Every 997th byte is changed, so shifted or swapped pieces show up: with 'a', byte 0
        // becomes 'b', byte 997 'e' and byte 1994 'h'. The bytes stay ASCII, which lets the same
        // value pass through the role's text column unchanged.
        for (int i = 0; i < b.size(); i += 997) b[i] = char(fill + 1 + i % 7);
        return b;
    }
    QByteArray stored(const QString& column, const QString& table, const QString& where) {
        const QString out = dir.file(u"out.bin"_s);
        // Removing the file first keeps bytes of an earlier read from passing as the result of
        // this one.
        QFile::remove(out);
        dbm->ReadBlob(column, table, where, out);
        return dir.read(u"out.bin"_s);
    }
};

TEST_P(UnitFault, ValuesInPiecesAreStoredWholeOrNotAtAll) {
    if (!mv) return;
    struct Case {
        const char* what;
        std::function<void(const QByteArray&)> store;   // stores the bytes as the value
        std::function<QByteArray()> read;                // the stored value
    } cases[] = {
        {"a role's access text",
         [&](const QByteArray& b) {
             // The source file already holds the new bytes when the save fails, so old bytes read
             // afterwards can only come from the table.
             dir.write(u"in/access.txt"_s, b);
             mv->SetRoles(u"roles"_s, dir.file(u"in/access.txt"_s), u"clerk"_s);
         },
         [&] {
             TStringStream stm;
             dbm->ReadMemo(u"roleaccess"_s, u"roles"_s, u"rolename ='clerk'"_s, stm);
             return stm.DataString().toUtf8();
         }},
        {"a catalogue picture",
         [&](const QByteArray& b) {
             // SetImage gets a bare name, so the file has to lie in the images folder.
             dir.write(u"images/logo.png"_s, b);
             mv->SetImage(u"images"_s, u"logo.png"_s);
         },
         [&] { return stored(u"img"_s, u"images"_s, u"name='logo.png'"_s); }},
        {"a record's picture",
         [&](const QByteArray& b) {
             dir.write(u"in/a.jpg"_s, b);
             mv->SaveImage(dir.path() + u"in/"_s, u"a.jpg"_s, u"pics"_s, 42);
         },
         [&] { return stored(u"img"_s, u"pics"_s, u"filename='a.jpg' and recordid=42"_s); }},
        {"an attachment",
         [&](const QByteArray& b) {
             dir.write(u"in/r.pdf"_s, b);
             // The row's key joins the record and the file name: 42 and r.pdf give '42-r.pdf',
             // which the read below uses.
             mv->SetAttachments(u"atts"_s, u"42"_s, dir.path() + u"in/r.pdf"_s);
         },
         [&] { return stored(u"template"_s, u"atts"_s, u"recid='42-r.pdf'"_s); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray old = value('a'), fresh = value('n');
        c.store(old);
        ASSERT_EQ(c.read(), old);
        // The session ends as the second piece of the new value is written.
        QString error;
        {
            auto fault = killAt(3);
            error = errorMessageOf<Exception>([&] { c.store(value('k')); });
            // If the save ended before the third statement, the fault would not fire and the
            // checks below would prove nothing.
            ASSERT_TRUE(fault->Fired()) << error.toStdString();
        }
        // Only the start is compared, which leaves room for further detail after it.
        EXPECT_TRUE(error.startsWith(kLost)) << error.toStdString();
        EXPECT_FALSE(dbm->InTransaction());
        // This read uses the dbm whose session was killed, so it also needs a working connection
        // again.
        EXPECT_EQ(c.read(), old);
        c.store(fresh);
        EXPECT_EQ(c.read(), fresh);
    }
}

TEST_P(UnitFault, AColumnChangeOnAKilledSessionSaysSoAndTheNextWorks) {
    if (!mv) return;
    {
        auto fault = killAt(1);
        // The loss does not reach the caller as an exception here: CreateField returns false, and
        // the reason is found only in shown.
        EXPECT_FALSE(mv->CreateField(u"fx_cols"_s, u"amt"_s, u"N"_s, 8, 2));
        ASSERT_TRUE(fault->Fired());
    }
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(kLost)) << shown[0].toStdString();
    EXPECT_FALSE(mv->FieldFound(u"amt"_s, u"fx_cols"_s));
    EXPECT_FALSE(dbm->InTransaction());
    // Stops the test on failure, since the edits below need the column.
    ASSERT_TRUE(mv->CreateField(u"fx_cols"_s, u"amt"_s, u"N"_s, 8, 2));

    // Emptied so that the count of 1 below covers the message of EditField alone.
    shown.clear();
    {
        auto fault = killAt(1);
        // EditField reports through its text: "error" on failure, an empty string on success.
        EXPECT_EQ(mv->EditField(u"fx_cols"_s, u"amt"_s, u"N"_s, 12, 2), u"error"_s);
        ASSERT_TRUE(fault->Fired());
    }
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(kLost)) << shown[0].toStdString();
    EXPECT_FALSE(dbm->InTransaction());
    EXPECT_EQ(mv->EditField(u"fx_cols"_s, u"amt"_s, u"N"_s, 12, 2), u""_s);
    // The value has ten digits before the point, which 12,2 holds and 8,2, with room for six, does
    // not, so it proves that the column was widened.
    exec(u"insert into fx_cols (id, amt) values (1, 1234567890.25)"_s);
    EXPECT_EQ(rowTexts(u"select amt from fx_cols"_s), QStringList{u"1234567890.25"_s});
}

PROVIDER_ON_SERVERS(UnitFault);

}  // namespace
