// xrun, the file dialogs, createworddoc and the bill-of-materials built-ins (preparebom also on
// the test servers). Programs really start: a small recorder program appends its arguments to a
// file, which the tests wait for.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include "EvaluatorFixture.h"
#include "ServerEvaluator.h"
#include "ProcessStart.h"
#include "UiServices.h"

using namespace Qt::StringLiterals;

namespace {

const QString kRecorder = QStringLiteral(RIVLET_ARGRECORDER);

class ActionBuiltins : public EvaluatorTest {
protected:
    void SetUp() override
    {
        EvaluatorTest::SetUp();
        argsFile = s.dir.file(u"args.txt"_s);
        qputenv("RIVLET_ARGS_OUT", QFile::encodeName(argsFile));
        auto ui = std::make_unique<NonInteractiveUi>();
        ui->SetSink({});
        this->ui = ui.get();
        SetUi(std::move(ui));
        SetDocumentOpener(kRecorder);
    }
    void TearDown() override
    {
        SetDocumentOpener(u"xdg-open"_s);
        SetUi(std::make_unique<NonInteractiveUi>());
        qunsetenv("RIVLET_ARGS_OUT");
    }
    // The argument lines of the programs started so far, once count of them have arrived
    // (sorted: programs started together may finish in any order).
    QStringList launches(int count)
    {
        QDeadlineTimer deadline(20000);
        QStringList lines;
        do {
            QFile f(argsFile);
            if (f.open(QIODevice::ReadOnly))
                lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
            if (lines.size() >= count)
                break;
            QThread::msleep(20);
        } while (!deadline.hasExpired());
        lines.sort();
        return lines;
    }

    QString argsFile;
    NonInteractiveUi* ui = nullptr;
};

TEST_F(ActionBuiltins, XrunStartsTheProgramWithAnArgumentVectorNeverAShell)
{
    s.dir.write(u"x"_s, "keep");
    // "file % parameters": blanks around both parts go; quotes keep blanks in one argument; a
    // shell's separators are plain text.
    eval(u"xrun({%1 % -a b})"_s.arg(kRecorder));
    eval(u"xrun({  %1  %  -a  \"; rm -rf x\"  })"_s.arg(kRecorder));
    eval(u"xrun({%1 % ; rm -rf x})"_s.arg(kRecorder));
    EXPECT_EQ(launches(3), QStringList({u"-a\t; rm -rf x"_s, u"-a\tb"_s, u";\trm\t-rf\tx"_s}));
    EXPECT_TRUE(QFile::exists(s.dir.file(u"x"_s)));
    EXPECT_EQ(failures(), QStringList());
}

TEST_F(ActionBuiltins, XrunOpensADocumentThroughTheOpener)
{
    // Each name reaches the opener whole as one argument, whatever a shell would make of it.
    QStringList docs;
    for (const QString& name : {u"notes.txt"_s, u"my notes; touch x.txt"_s, u"it's $(touch y) `touch z`.txt"_s}) {
        s.dir.write(name, "n");
        docs << s.dir.file(name);
        eval(u"xrun({%1})"_s.arg(docs.last()));
    }
    docs.sort();
    EXPECT_EQ(launches(3), docs);
    for (const QString& made : {u"x"_s, u"y"_s, u"z"_s})
        EXPECT_FALSE(QFile::exists(s.dir.file(made))) << made.toStdString();
    // An empty command opens nothing and shows nothing.
    EXPECT_EQ(eval(u"xrun({})"_s), QString());
    EXPECT_EQ(ui->Shown(), QStringList());
    EXPECT_EQ(s.logLines(), QStringList());
}

TEST_F(ActionBuiltins, XrunInServiceModeStartsNothingAndKeepsTheCommandInTheSessionId)
{
    s.gf->IsService = true;
    const QString command = u"%1 % service"_s.arg(kRecorder);
    EXPECT_EQ(eval(u"xrun({%1})"_s.arg(command)), QString());
    EXPECT_EQ(s.gf->SessionId, u"~"_s + command);
    s.gf->IsService = false;
    eval(u"xrun({%1 % desktop})"_s.arg(kRecorder));
    EXPECT_EQ(launches(1), QStringList({u"desktop"_s}));
}

TEST_F(ActionBuiltins, XrunFailuresAreLoggedAndShownAndTheEvaluationGoesOn)
{
    const QString missing = s.dir.file(u"no-such-program"_s);
    EXPECT_EQ(eval(u"xrun({%1 % a})"_s.arg(missing)), QString());
    EXPECT_EQ(eval(u"xrun({%1})"_s.arg(s.dir.file(u"no-such.pdf"_s))), QString());
    const QStringList log = s.logLines();
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].contains(u"\\uTarvoEval\\XRun - Cannot open "_s + missing)) << log[0].toStdString();
    EXPECT_EQ(ui->Shown(), QStringList({u"Cannot open "_s + missing, u"Cannot open "_s + s.dir.file(u"no-such.pdf"_s)}));
    EXPECT_EQ(failures(), QStringList());
}

TEST_F(ActionBuiltins, FileDialogsGiveTheChosenNameOrNothing)
{
    ui->QueueFileName(u"/data/in.csv"_s);
    EXPECT_EQ(eval(u"opendialog()"_s), u"/data/in.csv"_s);
    EXPECT_EQ(eval(u"savedialog()"_s), QString());   // cancelled: no name queued
    ui->QueueFileName(u"/data/out.csv"_s);
    EXPECT_EQ(eval(u"savedialog()"_s), u"/data/out.csv"_s);
    EXPECT_EQ(ui->Shown(), QStringList({u"open"_s, u"save"_s, u"save"_s}));
}

TEST_F(ActionBuiltins, CreateworddocWritesAnEmptyDocumentOnlyWhenMissingAndOpensIt)
{
    const QString docx = s.dir.file(u"letter.docx"_s);
    const QString rtf = s.dir.file(u"memo.doc"_s);
    const QString kept = s.dir.file(u"kept.docx"_s);
    s.dir.write(u"kept.docx"_s, "mine");
    for (const QString& f : {docx, rtf, kept})
        EXPECT_EQ(eval(u"createworddoc({%1})"_s.arg(f)), QString());
    EXPECT_EQ(launches(3), QStringList({kept, docx, rtf}));   // sorted
    EXPECT_EQ(s.dir.read(u"kept.docx"_s), QByteArray("mine"));
    EXPECT_TRUE(s.dir.read(u"memo.doc"_s).startsWith("{\\rtf1"));
    // The package is a sound zip holding a word-processing document.
    QProcess unzip;
    unzip.start(u"unzip"_s, {u"-l"_s, docx});
    ASSERT_TRUE(unzip.waitForFinished(20000));
    EXPECT_EQ(unzip.exitCode(), 0);
    EXPECT_TRUE(unzip.readAllStandardOutput().contains("word/document.xml"));
    unzip.start(u"unzip"_s, {u"-tq"_s, docx});
    ASSERT_TRUE(unzip.waitForFinished(20000));
    EXPECT_EQ(unzip.exitCode(), 0);
}

TEST_F(ActionBuiltins, BillOfMaterialsBuiltinsRunAFreshWorkerPerCall)
{
    // The worker reads the bill-of-materials definition (none stored), then the queue (empty).
    SqlRowSet noDefinition;
    noDefinition.columns.append(SqlColumn{u"props"_s, ftMemo});
    for (int call = 0; call < 2; ++call) {
        s.recording->ClearLog();
        s.recording->AnswerRows(noDefinition);
        eval(u"explodebom()"_s);
        EXPECT_TRUE(s.recording->Statements().contains(u"Select * from createbom"_s))
            << s.recording->Statements().join(u" | "_s).toStdString();
        EXPECT_EQ(ev->BOM, nullptr);
    }
    EXPECT_EQ(failures(), QStringList());
    // The effective date converts before any worker is made.
    s.recording->ClearLog();
    eval(u"preparebom({bomexp}, {7}, {not a date})"_s);
    EXPECT_EQ(failures().size(), 1);
    EXPECT_EQ(s.recording->Statements(), QStringList());
}


// preparebom on the test servers: the evaluator's temporary-table handler reaches the worker,
// and the items of the rewritten query are exploded into the caller's table.
class BOMBuiltins : public ServerEvaluator {
protected:
    void SetUp() override
    {
        ServerEvaluator::SetUp();
        if (!dbm)
            return;
        dropAll();
        const QString cols = u"bomid int, parentid int, childid int, orderno int, levelno int, parentqty numeric(12,3), "
                             "childqty numeric(12,3), effectivedate date, rstatus varchar(1), hasbom int, rorderno int"_s;
        exec({u"create table bomtree ("_s + cols + u')', u"create table bomexp ("_s + cols + u", connectno numeric(5))"_s,
              u"create table bomitems (itemid int)"_s, u"insert into bomitems values (10)"_s,
              u"insert into bomtree values (10, 10, 11, 1, 1, 1, 2, '2026-01-01', 'n', 0, 1)"_s});
    }
    void TearDown() override
    {
        ServerEvaluator::TearDown();
        if (dbm)
            dropAll();
    }
    void dropAll()
    {
        for (const char* t : {"bomtree", "bomexp", "bomitems"})
            exec(u"drop table if exists "_s + QString::fromLatin1(t));
    }
};

TEST_P(BOMBuiltins, PrepareBomRunsTheItemQueryAsTheHostRewroteIt)
{
    QStringList asked;
    ev->OnReplaceTempTable = [&asked](const QString& sql) {
        asked << sql;
        return QString(sql).replace(u" x "_s, u" bomitems "_s);
    };
    evaluated(*ev, u"preparebom({bomexp}, { select itemid from x order by itemid}, {01/02/2026})"_s);
    EXPECT_EQ(asked, QStringList({u" select itemid from x order by itemid"_s}));
    EXPECT_EQ(rows(u"select orderno, parentid, childid, levelno from bomexp order by orderno"_s),
              QStringList({u"1|10|10|1"_s, u"2|10|11|2"_s}));
    EXPECT_EQ(ev->BOM, nullptr);
}

INVENTORY_ON_SERVERS(BOMBuiltins);

}  // namespace
