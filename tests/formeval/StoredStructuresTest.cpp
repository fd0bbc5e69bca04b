// The built-ins that work on saved structures, on the test servers: DoMassUpdate over
// structures in tstructs with their MvrFlds rows, and SaveDataToAppDB / DeleteDataFromAppDB
// between the test database and a second database of the same server or of the other server;
// both also with the connection lost in the middle.
#include <gtest/gtest.h>

#include <QDir>

#include "../database/SessionFault.h"
#include "ServerEvaluator.h"
#include "StructTestSupport.h"
#include "uStoreData.h"

using namespace Qt::StringLiterals;
using structtest::fieldNode;
using structtest::frameNode;

namespace {

// A provider and an evaluator over the test server, the structure store's tables, and saving
// of structure documents.
class StoredStructures : public ServerEvaluator {
protected:
    void SetUp() override
    {
        ServerEvaluator::SetUp();
        if (!dbm)
            return;
        dbm->gf->AppName = u"demo"_s;
        dbm->gf->username = u"user1"_s;
        dbm->gf->connectionname = u"pg"_s;   // the session's connection, as the front end names it
        QDir().mkpath(dir.path() + u"Structures/demo"_s);
        QDir().mkpath(dir.path() + u"temp"_s);
        blob = isPg() ? u"bytea"_s : u"longblob"_s;
        text = isPg() ? u"text"_s : u"longtext"_s;
        dropAll();
        exec(u"create table tstructs (name varchar(50), caption varchar(100), blobno integer, createdon varchar(30), "
             "createdby varchar(30), updatedon varchar(30), updatedby varchar(30), importedon varchar(30), "
             "importedby varchar(30), workflow varchar(1), props "_s + blob + u')');
        exec(u"create table structlock (sname varchar(50) primary key, cno varchar(10), lockedon varchar(30))"_s);
    }
    void TearDown() override
    {
        ServerEvaluator::TearDown();
        if (dbm)
            dropAll();
    }
    virtual QStringList ownTables() const { return {}; }
    void dropAll()
    {
        for (const QString& t : QStringList({u"tstructs"_s, u"structlock"_s}) + ownTables())
            exec(u"drop table if exists "_s + t);
    }
    void saveStructure(const QString& name, const QString& xml)
    {
        auto d = structtest::parse(xml);
        mv->SetStructure(u"tstructs"_s, name, name, *d, false);
    }

    QString blob, text;
};

// ---- DoMassUpdate ----

class MassUpdate : public StoredStructures {
protected:
    void SetUp() override
    {
        StoredStructures::SetUp();
        if (!dbm)
            return;
        exec(u"create table Mvr_AppMgr (tstruct varchar(50), fname varchar(50))"_s);
        exec(u"create table MvrFlds (tstruct varchar(50), fname varchar(50), caption varchar(100), "
             "expression varchar(200), valexpr varchar(200), srcfld varchar(50), fldSQl "_s + text +
             u", hidden varchar(1), readonly varchar(1))"_s);
        const QString qty = fieldNode(u"qty"_s, u"<a2>Order qty</a2><a7><a22><l>select 1</l></a22></a7>"_s);
        for (const char* s : {"sa", "sb"}) {
            saveStructure(QString::fromLatin1(s), structtest::doc(frameNode(1, u"t"_s) + qty));
            exec(u"insert into MvrFlds values ('%1', 'qty', 'Order qty', '', '', '', 'select 1', 'F', 'F')"_s.arg(
                QString::fromLatin1(s)));
        }
        exec(u"insert into Mvr_AppMgr values ('sb', 'QTY'), ('sa', 'qty'), ('sa', 'nosuch')"_s);
        form = std::make_unique<TStructDef>(
            mv.get(), u"chg"_s,
            structtest::parse(structtest::doc(frameNode(1, u"chg"_s) + fieldNode(u"changewhat"_s) +
                                              fieldNode(u"searchstr"_s) + fieldNode(u"replacestr"_s) +
                                              fieldNode(u"readonly"_s) + fieldNode(u"visible"_s))));
        sd = std::make_unique<TStoreData>(form.get(), u"chg"_s);
        ev->SetStoreData(sd.get());
        ev->OnCallStoreDependency = [this](const std::shared_ptr<XmlDocument>&, const QString& t) {
            checked << t;
            return t == u"sb"_s ? u"cycle found"_s : QString();
        };
        ev->OnShowReport = [this] { shown = dir.read(u"Results.txt"_s); };
    }
    QStringList ownTables() const override { return {u"Mvr_AppMgr"_s, u"MvrFlds"_s}; }
    void change(const QString& what, const QString& search, const QString& replace, const QString& ro,
                const QString& vis)
    {
        const std::pair<const char*, QString> values[] = {
            {"changewhat", what}, {"searchstr", search}, {"replacestr", replace}, {"readonly", ro}, {"visible", vis}};
        for (const auto& [name, value] : values)
            sd->SubmitValue(QString::fromLatin1(name), 1, value, QString(), 0, 0, 0);
    }
    XmlNode qtyNode(const QString& structure)
    {
        stored = mv->GetStructure(u"tstructs"_s, structure, QString(), QString());
        return stored->DocumentElement().FindChild(u"qty"_s);
    }

    std::unique_ptr<TStructDef> form;
    std::unique_ptr<TStoreData> sd;
    TXmlDoc stored;
    QStringList checked;
    QByteArray shown;
};

TEST_P(MassUpdate, OneFailingStructureRollsBackAloneAndTheSummaryIsExact)
{
    change(u"CAPTION"_s, u"QTY"_s, u"Quantity"_s, u"yes"_s, u"n/a"_s);
    evaluated(*ev, u"DoMassUpdate()"_s);
    EXPECT_EQ(checked, QStringList({u"sa"_s, u"sb"_s}));
    const QByteArray summary = "Change Management Console Update Summary\r\n************************************\r\n"
                               "Updating Tstruct : sa\r\nTstruct : sa has been updated successfully.\r\n\r\n"
                               "Updating Tstruct : sb\r\nError : cycle found\r\n\r\n";
    EXPECT_EQ(dir.read(u"Results.txt"_s), summary);
    EXPECT_EQ(shown, summary);

    const XmlNode sa = qtyNode(u"sa"_s);
    EXPECT_EQ(sa.FindChild(u"a2"_s).Text(), u"Order Quantity"_s);
    EXPECT_EQ(sa.FindChild(u"a10"_s).Text(), u"True"_s);   // made: the node had none
    EXPECT_FALSE(sa.FindChild(u"a8"_s));                     // visible n/a: left alone
    EXPECT_EQ(stored->DocumentElement().Attribute(u"mupd"_s), u"y"_s);
    EXPECT_EQ(qtyNode(u"sb"_s).FindChild(u"a2"_s).Text(), u"Order qty"_s);
    EXPECT_EQ(rows(u"select tstruct, caption, hidden, readonly from MvrFlds order by tstruct"_s),
              QStringList({u"sa|Order Quantity|F|T"_s, u"sb|Order qty|F|F"_s}));
}

TEST_P(MassUpdate, AStructureWhoseConnectionIsLostIsRolledBackAloneAndSaysSo)
{
    change(u"CAPTION"_s, u"QTY"_s, u"Quantity"_s, u"yes"_s, u"n/a"_s);
    ev->OnCallStoreDependency = [](const std::shared_ptr<XmlDocument>&, const QString&) { return QString(); };
    {
        // The backend ends after sa's field row is changed, as its structure is saved.
        SessionFault fault(*dbm, isPg() ? testsupport::postgresServer() : testsupport::mariadbServer(), isPg(),
                           SessionFault::Kind::Kill, 2);
        evaluated(*ev, u"DoMassUpdate()"_s);
        ASSERT_TRUE(fault.Fired());
    }
    const QString summary = QString::fromUtf8(dir.read(u"Results.txt"_s));
    EXPECT_TRUE(summary.contains(u"Updating Tstruct : sa\r\nError : The database connection was lost and the "
                                 "transaction was rolled back"_s))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains(u"Tstruct : sb has been updated successfully."_s)) << summary.toStdString();
    EXPECT_EQ(qtyNode(u"sa"_s).FindChild(u"a2"_s).Text(), u"Order qty"_s);
    EXPECT_EQ(qtyNode(u"sb"_s).FindChild(u"a2"_s).Text(), u"Order Quantity"_s);
    EXPECT_EQ(rows(u"select tstruct, caption from MvrFlds order by tstruct"_s),
              QStringList({u"sa|Order qty"_s, u"sb|Order Quantity"_s}));
}

TEST_P(MassUpdate, WithoutANamedConnectionTheUnitsRunOnTheCurrentOne)
{
    // A host that never named the session's connection: each structure's unit runs on the
    // manager's current connection.
    dbm->gf->connectionname.clear();
    change(u"CAPTION"_s, u"QTY"_s, u"Quantity"_s, u"n/a"_s, u"n/a"_s);
    ev->OnCallStoreDependency = [](const std::shared_ptr<XmlDocument>&, const QString&) { return QString(); };
    evaluated(*ev, u"DoMassUpdate()"_s);
    EXPECT_EQ(rows(u"select tstruct, caption from MvrFlds order by tstruct"_s),
              QStringList({u"sa|Order Quantity"_s, u"sb|Order Quantity"_s}))
        << dir.read(u"Results.txt"_s).toStdString();
    EXPECT_EQ(qtyNode(u"sb"_s).FindChild(u"a2"_s).Text(), u"Order Quantity"_s);
}

TEST_P(MassUpdate, SqlIsStoredInLinesOfAHundredAndWithoutAHandlerNothingIsSaved)
{
    QString sql;
    for (int i = 0; sql.size() < 250; ++i)
        sql += QString::number(i % 10);
    change(u"sql"_s, QString(), sql, u"n/a"_s, u"no"_s);
    ev->OnCallStoreDependency = [](const std::shared_ptr<XmlDocument>&, const QString&) { return QString(); };
    evaluated(*ev, u"DoMassUpdate()"_s);
    const XmlNode a22 = qtyNode(u"sa"_s).FindChild(u"a7"_s).FindChild(u"a22"_s);
    ASSERT_EQ(a22.ChildCount(), 3);
    EXPECT_EQ(a22.Child(0).Text(), sql.left(100));
    EXPECT_EQ(a22.Child(2).Text(), sql.mid(200));
    EXPECT_EQ(qtyNode(u"sa"_s).FindChild(u"a8"_s).Text(), u"True"_s);
    EXPECT_EQ(rows(u"select fldsql, hidden from MvrFlds where tstruct = 'sa'"_s), QStringList({sql + u"|T"_s}));

    // No dependency handler: every structure is rolled back, no success line.
    ev->OnCallStoreDependency = nullptr;
    change(u"caption"_s, QString(), u"Gone"_s, u"n/a"_s, u"n/a"_s);
    evaluated(*ev, u"DoMassUpdate()"_s);
    EXPECT_EQ(dir.read(u"Results.txt"_s), QByteArray("Change Management Console Update Summary\r\n"
                                                     "************************************\r\n"
                                                     "Updating Tstruct : sa\r\nUpdating Tstruct : sb\r\n"));
    EXPECT_EQ(rows(u"select caption from MvrFlds order by tstruct"_s), QStringList({u"Order qty"_s, u"Order qty"_s}));
    EXPECT_FALSE(dbm->InTransaction());
}

INVENTORY_ON_SERVERS(MassUpdate);

// ---- SaveDataToAppDB, DeleteDataFromAppDB ----

class CopyToAppDb : public StoredStructures {
protected:
    void SetUp() override
    {
        StoredStructures::SetUp();
        if (!dbm)
            return;
        // The second database, on the same server or on the other one, and a connections file
        // naming the session's database and it.
        targetPg = acrossServers() ? !isPg() : isPg();
        const testsupport::DbServer srv = isPg() ? testsupport::postgresServer() : testsupport::mariadbServer();
        const testsupport::DbServer dst = targetPg ? testsupport::postgresServer() : testsupport::mariadbServer();
        if (!dst.available()) {
            if (testsupport::databaseRequired())
                FAIL() << "test database server missing";
            GTEST_SKIP() << "the other test database server is not running";
        }
        {
            auto admin = OpenServerConnection(dst, targetPg ? SqlDialect::PostgreSql : SqlDialect::MySql);
            if (!targetPg)
                admin->ExecDirect(u"create database if not exists rivlet_copy"_s);
            else if (admin->RunQuery(SqlStatement{u"select 1 from pg_database where datname = 'rivlet_copy'"_s,
                                                  u"select 1 from pg_database where datname = 'rivlet_copy'"_s})
                         ->rows.isEmpty())
                admin->ExecDirect(u"create database rivlet_copy"_s);
        }
        QString xml = u"<connections>"_s;
        for (const char* name : {"pg", "dst"}) {
            const bool source = QString::fromLatin1(name) == u"pg"_s;
            const testsupport::DbServer& server = source ? srv : dst;
            const bool pg = source ? isPg() : targetPg;
            const QString db = source ? srv.database : u"rivlet_copy"_s;
            xml += u"<%1><type>db</type><db>%2</db><driver>dbx</driver><dbcon>%3:%4</dbcon><dbuser>%5</dbuser>"
                   "<pwd>%6</pwd></%1>"_s.arg(QString::fromLatin1(name), pg ? u"postgresql"_s : u"mariadb"_s,
                                              server.host, QString::number(server.port),
                                              (server.user + u'\\' + db + (pg ? u"\\public"_s : QString())).toHtmlEscaped(),
                                              pg ? TGeneralFunctions::EncryptPwd(server.password) : QString());
        }
        dir.write(u"mvapps.xml"_s, (xml + u"</connections>"_s).toUtf8());
        // A MariaDB login takes its password from the user's file, which wins over the password of
        // the connection entry. The two test servers share the user name, not the password: for a
        // PostgreSQL target the session's MariaDB file goes once the session is connected.
        if (!targetPg)
            dir.write(dst.user + u".pwd"_s, TGeneralFunctions::EncryptPwd(dst.password).toUtf8());
        else if (acrossServers())
            QFile::remove(dir.file(srv.user + u".pwd"_s));
        target = manager();
        target->remoteOpen = false;
        target->ConnectToDatabase(u"dst"_s);
        for (TDBManager* m : {dbm.get(), target.get()}) {
            const bool pg = m == dbm.get() ? isPg() : targetPg;
            on(*m, u"drop table if exists sinv"_s);
            on(*m, u"drop table if exists sinvdet"_s);
            on(*m, u"create table sinv (sinvid numeric(16), docno varchar(20), note "_s +
                       (pg ? u"text"_s : u"longtext"_s) + u", photo "_s + (pg ? u"bytea"_s : u"longblob"_s) +
                       u", docdate date)"_s);
            on(*m, u"create table sinvdet (sinvdetid numeric(16), sinvid numeric(16), item varchar(20), qty int)"_s);
        }
        saveStructure(u"sinv"_s, structtest::doc(frameNode(1, u"sinv"_s) + fieldNode(u"docno"_s) +
                                                 frameNode(2, u"sinvdet"_s, true) + fieldNode(u"item"_s) +
                                                 frameNode(3, u"sinvdet"_s, true) + fieldNode(u"qty"_s)));
        // The source record: a 16-digit id, a picture of every byte value, two grid rows.
        for (int i = 0; i < 256; ++i)
            photo += char(i);
        dir.write(u"photo.bin"_s, photo);
        exec(u"insert into sinv (sinvid, docno, note, docdate) values (1234567890123457, 'INV''7', "
             "'line 1\nline 2 é', '2026-03-04')"_s);
        std::unique_ptr<TXDS>(dbm->GetXDS())->WriteBlob(u"photo"_s, u"sinv"_s, u"sinvid=1234567890123457"_s,
                                                      dir.file(u"photo.bin"_s));
        exec(u"insert into sinvdet values (11, 1234567890123457, 'pen', 2), (12, 1234567890123457, 'ink', 3), "
             "(13, 99, 'other', 1)"_s);
        // The target's older copy holds three grid rows; another record stays untouched.
        on(*target, u"insert into sinv (sinvid, docno) values (1234567890123457, 'old'), (5, 'keep')"_s);
        on(*target, u"insert into sinvdet values (11, 1234567890123457, 'x', 1), (14, 1234567890123457, 'y', 1), "
                    "(15, 1234567890123457, 'z', 1), (16, 5, 'keep', 1)"_s);
    }
    void TearDown() override
    {
        if (target) {
            try {
                on(*target, u"drop table if exists sinv"_s);
                on(*target, u"drop table if exists sinvdet"_s);
            } catch (const Exception& e) {   // a target never connected: the set-up already failed
                ADD_FAILURE() << e.Message().toStdString();
            }
            target.reset();
        }
        StoredStructures::TearDown();
    }
    QStringList ownTables() const override { return {u"sinv"_s, u"sinvdet"_s}; }
    // The target database on the other server than the session's.
    virtual bool acrossServers() const { return false; }
    static void on(TDBManager& m, const QString& sql)
    {
        std::unique_ptr<TXDS> x(m.GetXDS());
        x->SetSqlText(sql);
        x->execsql();
    }
    static QStringList rowsOn(TDBManager& m, const QString& sql)
    {
        std::unique_ptr<TXDS> x(m.GetXDS());
        x->SetSqlText(sql);
        x->open();
        QStringList out;
        for (; !x->eof(); x->next()) {
            QStringList cols;
            for (const TXFieldValue& f : x->GetFields())
                cols << f.value;
            out << cols.join(u'|');
        }
        return out;
    }
    QByteArray targetPhoto()
    {
        std::unique_ptr<TXDS> x(target->GetXDS());
        x->SetSqlText(u"select photo from sinv where sinvid=1234567890123457"_s);
        x->open();
        x->ReadBlob(u"photo"_s, dir.file(u"back.bin"_s));
        return dir.read(u"back.bin"_s);
    }

    // Copies the record over the target's older copy, then deletes it there again.
    void copyAndDeleteAgain()
    {
        evaluated(*ev, u"SaveDataToAppDB({dst}, {sinv}, 1234567890123457)"_s);
        EXPECT_FALSE(errorLog().contains(u"SaveDataToAppDB"_s));
        EXPECT_EQ(rowsOn(*target, u"select sinvid, docno, note from sinv order by sinvid"_s),
                  QStringList({u"5|keep|"_s, u"1234567890123457|INV'7|line 1\nline 2 é"_s}));
        EXPECT_EQ(targetPhoto(), photo);
        EXPECT_EQ(rowsOn(*target, u"select sinvdetid, sinvid, item, qty from sinvdet order by sinvdetid"_s),
                  QStringList({u"11|1234567890123457|pen|2"_s, u"12|1234567890123457|ink|3"_s, u"16|5|keep|1"_s}));
        EXPECT_EQ(rowsOn(*target, u"select docdate from sinv where sinvid=1234567890123457"_s),
                  QStringList({u"04/03/2026"_s}));
        EXPECT_TRUE(trace.contains(u"SaveDataToAppDB method ends."_s));

        // The copy deleted again: only the record's rows go.
        evaluated(*ev, u"DeleteDataFromAppDB({dst}, {sinv}, 1234567890123457)"_s);
        EXPECT_EQ(rowsOn(*target, u"select sinvid from sinv"_s), QStringList({u"5"_s}));
        EXPECT_EQ(rowsOn(*target, u"select sinvdetid from sinvdet"_s), QStringList({u"16"_s}));
        // Deleting a record the target no longer holds changes nothing and is no error.
        evaluated(*ev, u"DeleteDataFromAppDB({dst}, {sinv}, 1234567890123457)"_s);
        EXPECT_FALSE(errorLog().contains(u"DeleteDataFromAppDB"_s));
        EXPECT_EQ(rowsOn(*target, u"select sinvid from sinv"_s), QStringList({u"5"_s}));
        EXPECT_EQ(trace.filter(u"DeleteDataFromAppDB method ends."_s).size(), 2);
    }

    std::unique_ptr<TDBManager> target;
    QByteArray photo;
    bool targetPg = false;
};

TEST_P(CopyToAppDb, TheRecordReplacesTheTargetsCopyByteForByte)
{
    copyAndDeleteAgain();
}

// From PostgreSQL to MariaDB (the Postgres case) and back: ids, texts, the picture's bytes and
// the date arrive as on the source.
class CopyAcrossServers : public CopyToAppDb {
protected:
    bool acrossServers() const override { return true; }
};

TEST_P(CopyAcrossServers, TheRecordReplacesTheTargetsCopyByteForByte)
{
    copyAndDeleteAgain();
}

TEST_P(CopyToAppDb, AMissingTargetTableRollsEverythingBack)
{
    on(*target, u"drop table sinvdet"_s);
    const QString error = actionError(*ev, *dbm->gf, u"SaveDataToAppDB({dst}, {sinv}, 1234567890123457)"_s);
    EXPECT_TRUE(error.startsWith(u"Error in SaveDataToAppDB."_s)) << error.toStdString();
    EXPECT_GT(error.size(), u"Error in SaveDataToAppDB."_s.size());
    EXPECT_EQ(rowsOn(*target, u"select sinvid, docno from sinv order by sinvid"_s),
              QStringList({u"5|keep"_s, u"1234567890123457|old"_s}));
    EXPECT_TRUE(errorLog().contains(u"\\uTarvoEval\\SaveDataToAppDB - "_s));
}

TEST_P(CopyToAppDb, ALostTargetConnectionLeavesTheTargetsCopyAndSaysSo)
{
    // The target's sessions end once its head row is copied: the source's read of the grid rows
    // comes between the two, and a second connection ends every session of the target database.
    bool fired = false;
    dbm->gf->DoDebug->Msg = [&](const QString& line) {
        trace << line;
        if (fired || !line.contains(u"from sinvdet"_s))
            return;
        fired = true;
        const testsupport::DbServer srv = isPg() ? testsupport::postgresServer() : testsupport::mariadbServer();
        auto admin = OpenServerConnection(srv, isPg() ? SqlDialect::PostgreSql : SqlDialect::MySql);
        if (isPg()) {
            admin->ExecDirect(u"select pg_terminate_backend(pid, 10000) from pg_stat_activity "
                              "where datname = 'rivlet_copy' and pid <> pg_backend_pid()"_s);
            return;
        }
        SqlRowSetPtr ids = admin->RunQuery(SqlStatement{
            u"select id from information_schema.processlist where db = 'rivlet_copy' and id <> connection_id()"_s,
            u"select id from information_schema.processlist where db = 'rivlet_copy' and id <> connection_id()"_s});
        for (qsizetype i = 0; i < ids->rows.size(); ++i)
            admin->ExecDirect(u"kill connection "_s + ids->rows[i].value(0).toString());
    };
    const QString error = actionError(*ev, *dbm->gf, u"SaveDataToAppDB({dst}, {sinv}, 1234567890123457)"_s);
    ASSERT_TRUE(fired);
    EXPECT_TRUE(error.startsWith(u"Error in SaveDataToAppDB.The database connection was lost and the transaction was "
                                 "rolled back"_s))
        << error.toStdString();
    EXPECT_EQ(rowsOn(*target, u"select sinvid, docno from sinv order by sinvid"_s),
              QStringList({u"5|keep"_s, u"1234567890123457|old"_s}));
    EXPECT_EQ(rowsOn(*target, u"select sinvdetid from sinvdet order by sinvdetid"_s),
              QStringList({u"11"_s, u"14"_s, u"15"_s, u"16"_s}));
}

TEST_P(CopyToAppDb, InvalidArgumentsAreTracedAndChangeNothing)
{
    trace.clear();
    ev->SaveDataToAppDB(u"dst"_s, u"sinv"_s, 0);
    EXPECT_EQ(trace, QStringList({u"SaveDataToAppDB method starts."_s, u"Invalid param values."_s,
                                  u"TargetConnectionName=dst"_s, u"Transid=sinv"_s, u"Recid=0"_s}));
    EXPECT_EQ(rowsOn(*target, u"select count(*) from sinv"_s), QStringList({u"2"_s}));
    // A connection the file does not name ends the call before anything is written.
    EXPECT_TRUE(actionError(*ev, *dbm->gf, u"SaveDataToAppDB({nowhere}, {sinv}, 1234567890123457)"_s)
                    .startsWith(u"Error in SaveDataToAppDB."_s));
}

INVENTORY_ON_SERVERS(CopyToAppDb);
INVENTORY_ON_SERVERS(CopyAcrossServers);

}  // namespace
