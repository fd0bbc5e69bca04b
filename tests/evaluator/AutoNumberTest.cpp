// Auto-number posting on PostgreSQL and MariaDB: sequence rows, dynamic prefixes, the parent's
// value, a connection lost between the counter and the record, and two sessions in separate
// processes taking numbers at the same time.
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>

#include "EvalOnServer.h"
#include "../database/SessionFault.h"
#include "uGeneralFunctions.h"
#include "uMvProvider.h"

using namespace Qt::StringLiterals;

namespace {

class AutoNumber : public EvalOnServer {
protected:
    std::unique_ptr<TMvProvider> mv;

    void SetUp() override
    {
        EvalOnServer::SetUp();
        if (!ev)
            return;
        mv = std::make_unique<TMvProvider>(cm.m.get());
        drop();
        exec({"create table t26sequence (sequenceid numeric(16), prefix varchar(20), transtype varchar(20), "
              "fieldname varchar(20), activesequence varchar(1), description varchar(50), prefixfield varchar(50), "
              "lastno numeric(15), noofdigits numeric(3), unique (transtype, fieldname, prefix))",
              "create table t26inv (invid numeric(16), docno varchar(30))", "insert into t26inv values (1, null)",
              "insert into t26inv values (2, null)"});
    }
    void TearDown() override
    {
        if (ev) {
            gf->ClearAutoGenData(true);
            drop();
        }
        mv.reset();
        EvalOnServer::TearDown();
    }
    void drop() { exec({"drop table if exists t26sequence", "drop table if exists t26inv"}); }

    QString scalar(const QString& sql)
    {
        std::unique_ptr<TXDS> x(cm.m->GetXDS());
        x->SetSqlText(sql);
        x->open();
        return x->eof() ? u"<none>"_s : x->GetFields().first().value;
    }
    // A record of the field docno of form "sales" in the form table t26inv.
    static TAutoGenRec record(const QString& prefix, double recordId = 1)
    {
        TAutoGenRec r;
        r.Transid = u"Sales"_s;
        r.FieldName = u"DocNo"_s;
        r.Prefix = prefix;
        r.Schema = u"t26"_s;
        r.TableName = u"inv"_s;
        r.RType = u"auto"_s;
        r.RecordId = recordId;
        return r;
    }
    QString post(TAutoGenRec& r)
    {
        ev->AutoGenPost(&r, mv.get());
        return r.Value;
    }
    QString docno(int id) { return scalar(u"select docno from t26inv where invid = "_s + QString::number(id)); }

    // Runs two sessions in worker processes, started together, each taking count numbers.
    QStringList takeInTwoProcesses(int count, const QStringList& record)
    {
        QProcess workers[2];
        for (QProcess& p : workers) {
            p.setWorkingDirectory(cm.dir.path());
            p.setProgram(qEnvironmentVariable("RIVLET_BINARY_DIR") + u"/tests/evaluator/autonumberworker"_s);
            p.setArguments(QStringList{QString::number(count)} + record);
            p.start();
        }
        for (QProcess& p : workers) {
            while (!p.canReadLine() && p.state() != QProcess::NotRunning)
                p.waitForReadyRead(60000);
            EXPECT_EQ(p.readLine().trimmed(), "ready") << p.readAllStandardError().toStdString();
        }
        for (QProcess& p : workers) {
            p.write("go\n");
            p.closeWriteChannel();
        }
        QStringList values;
        for (QProcess& p : workers) {
            EXPECT_TRUE(p.waitForFinished(300000));
            EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
            const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
            EXPECT_EQ(lines.size(), count) << lines.join(u" | "_s).toStdString();
            values += lines;
        }
        return values;
    }
};

TEST_P(AutoNumber, SequenceRowGivesPrefixZerosAndNumber)
{
    exec({"insert into t26sequence values (1, 'INV', 'sales', 'docno', 'F', '', '', 7, 4)",
          "insert into t26sequence values (2, 'OLD', 'sales', 'docno', 'T', '', '', 3, 2)"});
    TAutoGenRec r = record(u"INV"_s);
    EXPECT_EQ(post(r), u"INV0007"_s);
    EXPECT_EQ(docno(1), u"INV0007"_s);
    EXPECT_EQ(scalar(u"select lastno from t26sequence where prefix = 'INV'"_s), u"8"_s);

    // A number longer than the digits stays whole.
    exec({"update t26sequence set lastno = 12345 where prefix = 'INV'"});
    TAutoGenRec r2 = record(u"INV"_s, 2);
    EXPECT_EQ(post(r2), u"INV12345"_s);
    EXPECT_EQ(docno(2), u"INV12345"_s);

    // The active row is found whatever its prefix; the value still begins with the record's.
    TAutoGenRec active = record(u"PO"_s);
    active.Active = true;
    EXPECT_EQ(post(active), u"PO03"_s);
    EXPECT_EQ(scalar(u"select lastno from t26sequence where prefix = 'OLD'"_s), u"4"_s);

    // Without a row the empty value is still written, and the gap is logged.
    TAutoGenRec none = record(u"XYZ"_s);
    EXPECT_EQ(post(none), QString());
    EXPECT_EQ(docno(1), QString());
    EXPECT_TRUE(errorLog().contains(u"LOG\\uParse\\NextSequenceNumber - No sequence row for Sales.DocNo"_s));
}

TEST_P(AutoNumber, ALostConnectionTakesNoNumberAndSaysSo)
{
    exec({"insert into t26sequence values (1, 'INV', 'sales', 'docno', 'F', '', '', 7, 4)"});
    TAutoGenRec r = record(u"INV"_s);
    {
        // The backend ends after the counter's update, before the record's.
        SessionFault fault(*cm.m, server(), pg(), SessionFault::Kind::Kill, 2);
        const QString error = testsupport::errorMessageOf<Exception>([&] { post(r); });
        ASSERT_TRUE(fault.Fired());
        EXPECT_TRUE(error.startsWith(u"The database connection was lost and the transaction was rolled back"_s))
            << error.toStdString();
    }
    EXPECT_EQ(scalar(u"select lastno from t26sequence where prefix = 'INV'"_s), u"7"_s);
    EXPECT_EQ(docno(1), QString());
    // The number is taken on the reconnected session.
    TAutoGenRec again = record(u"INV"_s);
    EXPECT_EQ(post(again), u"INV0007"_s);
    EXPECT_EQ(docno(1), u"INV0007"_s);
}

TEST_P(AutoNumber, DynamicPrefixRowsStartAtTheirFirstNumber)
{
    takeConnectionNumber();
    exec({"insert into t26sequence values (1, '', 'sales', 'docno', 'T', '', 'prefixfield,100,5', 1, 0)"});
    TAutoGenRec r = record(u"DP"_s);
    r.Active = true;
    r.PrefixField = u"branch,100,5"_s;
    EXPECT_EQ(post(r), u"DP00100"_s);
    EXPECT_EQ(scalar(u"select lastno from t26sequence where prefix = 'DP'"_s), u"101"_s);
    EXPECT_EQ(scalar(u"select noofdigits from t26sequence where prefix = 'DP'"_s), u"5"_s);
    EXPECT_EQ(scalar(u"select description from t26sequence where prefix = 'DP'"_s), u"~dynamic prefix"_s);
    EXPECT_EQ(post(r), u"DP00101"_s);
    EXPECT_EQ(docno(1), u"DP00101"_s);
    // Defaults: the first number 1, no zeros. An empty prefix gives the empty value.
    TAutoGenRec plain = record(u"Q'1"_s);
    plain.Active = true;
    plain.PrefixField = u"branch"_s;
    EXPECT_EQ(post(plain), u"Q'11"_s);
    EXPECT_EQ(post(plain), u"Q'12"_s);
    TAutoGenRec empty = record(QString());
    empty.Active = true;
    empty.PrefixField = u"branch,5,2"_s;
    EXPECT_EQ(post(empty), QString());
    dropConnectionNumbers();
}

TEST_P(AutoNumber, OtherRecordsCopyTheParentsValue)
{
    gf->AutoGenData = std::make_unique<QList<pAutoGenRec>>();
    auto* parent = new TAutoGenRec(record(QString()));
    parent->Value = u"SO-17"_s;
    gf->AutoGenData->append(parent);
    TAutoGenRec child = record(QString());
    child.RType = u"parent"_s;
    child.ParentTransid = u"Sales"_s;
    child.ParentFldName = u"DocNo"_s;
    EXPECT_EQ(post(child), u"SO-17"_s);
    EXPECT_EQ(docno(1), u"SO-17"_s);
    child.ParentFldName = u"docno"_s;   // compared exactly
    EXPECT_EQ(post(child), QString());
}

TEST_P(AutoNumber, NamesAreIdentifiers)
{
    TAutoGenRec r = record(u"INV"_s);
    r.TableName = u"inv set docno = 1 --"_s;
    EXPECT_THROW(post(r), Exception);
    r = record(u"INV"_s);
    r.FieldName = u"docno=docno"_s;
    EXPECT_THROW(post(r), Exception);
    EXPECT_EQ(docno(1), QString());
}

TEST_P(AutoNumber, ASessionWaitsForTheRowAnotherHoldsAndTakesTheNextNumber)
{
    exec({"insert into t26sequence values (1, 'INV', 'sales', 'docno', 'F', '', '', 7, 4)"});
    // This session takes INV0007 in a transaction it keeps open: the sequence row stays locked.
    const QString name = cm.m->Connection->ConnectionName;
    cm.m->StartTransaction(name);
    TAutoGenRec r = record(u"INV"_s, 2);
    EXPECT_EQ(post(r), u"INV0007"_s);

    QProcess worker;
    worker.setWorkingDirectory(cm.dir.path());
    worker.setProgram(qEnvironmentVariable("RIVLET_BINARY_DIR") + u"/tests/evaluator/autonumberworker"_s);
    worker.setArguments({u"1"_s, u"sales"_s, u"docno"_s, u"INV"_s, QString(), u"0"_s, u"t26"_s, u"inv"_s});
    worker.start();
    while (!worker.canReadLine() && worker.state() != QProcess::NotRunning)
        worker.waitForReadyRead(60000);
    ASSERT_EQ(worker.readLine().trimmed(), "ready") << worker.readAllStandardError().toStdString();
    worker.write("go\n");
    worker.closeWriteChannel();
    // The other session must come to wait for the row before this one lets it go.
    const QString waiting = pg() ? u"select count(*) from pg_stat_activity where wait_event_type = 'Lock'"_s
                                 : u"select count(*) from information_schema.processlist where id <> connection_id() "
                                   "and info like 'Select * FROM t26sequence%for update%'"_s;
    QElapsedTimer clock;
    clock.start();
    while (scalar(waiting) == u"0"_s && worker.state() != QProcess::NotRunning && clock.elapsed() < 60000)
        worker.waitForFinished(20);
    EXPECT_EQ(scalar(waiting), u"1"_s) << QString::fromUtf8(worker.readAllStandardOutput()).toStdString();
    cm.m->Commit(name);
    ASSERT_TRUE(worker.waitForFinished(60000));
    EXPECT_EQ(worker.readAllStandardOutput().trimmed(), "INV0008");
    EXPECT_EQ(scalar(u"select lastno from t26sequence where sequenceid = 1"_s), u"9"_s);
}

TEST_P(AutoNumber, TwoSessionsInSeparateProcessesNeverShareANumber)
{
    exec({"insert into t26sequence values (1, 'INV', 'sales', 'docno', 'F', '', '', 1, 4)",
          "insert into t26sequence values (2, '', 'sales', 'docno', 'T', '', 'branch,1,3', 1, 0)",
          "insert into t26sequence values (3, 'DP', 'sales', 'docno', 'F', '~dynamic prefix', '', 1, 3)"});
    // Enough numbers that the two loops overlap for most of their run.
    const int count = 100;
    const QStringList plain = takeInTwoProcesses(count, {u"sales"_s, u"docno"_s, u"INV"_s, QString(), u"0"_s, u"t26"_s, u"inv"_s});
    EXPECT_EQ(QSet<QString>(plain.begin(), plain.end()).size(), 2 * count) << plain.join(u' ').toStdString();
    EXPECT_EQ(scalar(u"select lastno from t26sequence where sequenceid = 1"_s), QString::number(2 * count + 1));

    const QStringList dynamic =
        takeInTwoProcesses(count, {u"sales"_s, u"docno"_s, u"DP"_s, u"branch,1,3"_s, u"1"_s, u"t26"_s, u"inv"_s});
    EXPECT_EQ(QSet<QString>(dynamic.begin(), dynamic.end()).size(), 2 * count) << dynamic.join(u' ').toStdString();
    EXPECT_EQ(scalar(u"select lastno from t26sequence where sequenceid = 3"_s), QString::number(2 * count + 1));
}

EVAL_ON_SERVERS(AutoNumber);

}  // namespace
