// A layout save whose server session ends half-way, for real on both servers: the backend killed
// at a chosen piece of a layout stored in pieces, or the server restarted. The stored layout stays
// the old one byte for byte, the error says the transaction was rolled back, and the next save
// works on the session opened again.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "ConnectedManager.h"
#include "DemoProject.h"
#include "ReportStorage.h"
#include "SessionFault.h"
#include "UiServices.h"
#include "sql/SqlQuery.h"

using namespace Qt::StringLiterals;
using testsupport::errorMessageOf;

namespace {

const QString kLost = u"The database connection was lost and the transaction was rolled back"_s;

class LayoutSaveFault : public ::testing::TestWithParam<demo::Kind> {
protected:
    demo::Server server;
    testsupport::DbServer target;   // server.db on the project's own database
    ConnectedManager cm;

    bool isPg() const { return GetParam() == demo::Kind::Postgres; }
    TDBManager& m() { return *cm.m; }

    void SetUp() override
    {
        server.kind = GetParam();
        server.db = isPg() ? testsupport::postgresServer() : testsupport::mariadbServer();
        RIVLET_NEED_SERVER(server.db);
        server.database = isPg() ? u"fe_layout_fault_pg"_s : u"fe_layout_fault_my"_s;
        demo::createDatabase(server, 0);
        target = server.db;
        target.database = server.database;
        auto u = std::make_unique<NonInteractiveUi>();
        u->SetSink({});
        u->SetRetryPause(0);
        SetUi(std::move(u));
        cm.connect(target, isPg() ? "postgresql" : "mariadb");
        m().gf->DoDebug->Mvr_logfname = cm.dir.file(u"errors.log"_s);
        // Layouts in pieces of 30000 bytes: a save is several statements.
        m().gf->bIsBelow9x = true;
        QDir().mkpath(cm.dir.file(u"fast"_s));
        QDir().mkpath(cm.dir.file(u"temp"_s));
    }
    void TearDown() override { SetUi(std::make_unique<NonInteractiveUi>()); }

    std::unique_ptr<TReportStorage> storage(bool managed)
    {
        auto s = std::make_unique<TReportStorage>(m().Connection, m().gf, managed ? &m() : nullptr);
        s->fastpath = cm.dir.file(u"fast/"_s);
        s->temppath = cm.dir.file(u"temp/"_s);
        return s;
    }
    // A layout of three pieces whose bytes differ from piece to piece and from save to save.
    static QByteArray layout(char fill)
    {
        QByteArray b = "<?xml version=\"1.0\"?><TfrxReport Name=\"";
        for (int i = 0; i < 65000; ++i) b += char(fill + i / 30000);
        return b + "\"/>";
    }
    // The stored pieces of "inv", joined in blobno order, read on a session of the test's own.
    QByteArray stored()
    {
        auto c = demo::connect(server);
        SqlQuery q(*c);
        q.SetSQL(u"select design from molvarreports where caption = 'inv' order by blobno"_s);
        q.Open();
        QByteArray all;
        for (; !q.Eof(); q.Next()) all += q.Field(0).value.toByteArray();
        return all;
    }
    void save(TReportStorage& s, const QByteArray& bytes)
    {
        cm.dir.write(u"fast/inv.fr3"_s, bytes);
        s.SaveReportToDB(u"inv"_s);
    }
    // Saves a new layout over the stored one with the fault at the at-th write statement; then
    // the stored layout must be the old one, and the next save must store the new one whole.
    void faultCase(bool managed, SessionFault::Kind kind, int at)
    {
        auto s = storage(managed);
        save(*s, layout('a'));
        const QByteArray old = stored();
        ASSERT_EQ(old, layout('a'));
        QString error;
        {
            SessionFault fault(m(), target, isPg(), kind, at);
            error = errorMessageOf<Exception>([&] { save(*s, layout('k')); });
            ASSERT_TRUE(fault.Fired()) << error.toStdString();
        }
        EXPECT_TRUE(error.startsWith(kLost + u": "_s)) << error.toStdString();
        EXPECT_EQ(stored(), old);
        EXPECT_FALSE(m().InTransaction());
        EXPECT_EQ(m().Connection->TransactionEnded, TTransactionEnd::None);
        save(*s, layout('n'));
        EXPECT_EQ(stored(), layout('n'));
        EXPECT_EQ(s->ReadStoredLayout(u"inv"_s), layout('n'));
    }
};

}  // namespace

TEST_P(LayoutSaveFault, ABackendKilledAtAnyPieceKeepsTheOldLayout)
{
    // Over a stored layout of three pieces the save deletes the upper pieces (1), replaces the
    // first (2) and inserts the second (3) and the last (4).
    struct Case {
        const char* what;
        bool managed;
        int at;
    } cases[] = {
        {"the second piece, through the manager's guard", true, 3},
        {"the last piece, through the manager's guard", true, 4},
        {"the second piece, on a connection handed without its manager", false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        faultCase(c.managed, SessionFault::Kind::Kill, c.at);
    }
}

TEST_P(LayoutSaveFault, AServerRestartedDuringTheSaveKeepsTheOldLayout)
{
    if (!SessionFault::RestartAllowed()) GTEST_SKIP() << "server restarts run in the serial registration";
    faultCase(true, SessionFault::Kind::Restart, 3);
}

INSTANTIATE_TEST_SUITE_P(Servers, LayoutSaveFault, ::testing::Values(demo::Kind::Postgres, demo::Kind::MariaDb),
                         [](const auto& info) { return info.param == demo::Kind::Postgres ? "Postgres" : "MariaDb"; });
