// filewrite and writetofile over the sales form's buffer (or variables), and bulkfilewrite over
// a table on the test servers: the exact bytes of the files written.
#include <gtest/gtest.h>

#include "AnsiCodec.h"
#include "EvaluatorFixture.h"
#include "ServerEvaluator.h"
#include "uStoreData.h"

using namespace Qt::StringLiterals;

namespace {

// The lines of a text file as the built-ins write them: ANSI, CR LF after every line.
QByteArray crlf(std::initializer_list<const char*> lines)
{
    QByteArray out;
    for (const char* l : lines)
        out += QByteArray(l) + "\r\n";
    return out;
}

// The sales form with a buffer of three grid rows; every test starts without the buffer bound.
class FileOutput : public EvaluatorTest {
protected:
    void SetUp() override
    {
        EvaluatorTest::SetUp();
        form = std::make_unique<SalesForm>(s.mvr.get());
        sd = std::make_unique<TStoreData>(form->model.get(), u"sinv"_s);
        sd->SubmitValue(u"docno"_s, 1, u"INV-7"_s, QString(), 0, 0, 0);
        const char* const rows[][2] = {{"A", "2.5"}, {"a", "1"}, {"{docno}", "7"}};
        for (int r = 1; r <= 3; ++r) {
            sd->SubmitValue(u"type"_s, r, QString::fromLatin1(rows[r - 1][0]), QString(), 0, 0, 0);
            sd->SubmitValue(u"amount"_s, r, QString::fromLatin1(rows[r - 1][1]), QString(), 0, 0, 0);
        }
    }
    QString file(const char* name) const { return s.dir.file(QString::fromLatin1(name)); }

    std::unique_ptr<SalesForm> form;
    std::unique_ptr<TStoreData> sd;
};

TEST_F(FileOutput, FilewriteRepeatsAGridLinePerRowAndCountsRowsPerNameOverTheFile)
{
    s.dir.write(u"f.txt"_s, "{docno}: {type};{amount}\n{type}/{amount}\nx{nosuch}y\na}b{c} and {open\nTotal {docno}");
    ev->SetStoreData(sd.get());
    eval(u"filewrite({%1}, {%2}, {})"_s.arg(file("f.txt"), file("out.txt")));
    // The grid line repeats at the frame's first placeholder: the copies carry the line as
    // filled so far (docno's row 1), the template itself comes last and asks docno for its row
    // 2 (empty). A second line of the same frame is not repeated and goes on with the next row
    // numbers; a value holding braces is written as it is; an unknown name goes; a stray "}"
    // and an unclosed "{" are plain text.
    EXPECT_EQ(s.dir.read(u"out.txt"_s), crlf({"INV-7: A;2.5", "INV-7: a;1", ": {docno};7", "/", "xy",
                                              "a}b and {open", "Total "}));
    EXPECT_EQ(failures(), QStringList());
}

TEST_F(FileOutput, FilewriteWithoutABufferFillsEveryPlaceholderFromVariables)
{
    ev->RegisterVar(u"v1"_s, u'c', u"one"_s);
    ev->RegisterVar(u"v2"_s, u'n', u"2"_s);
    s.dir.write(u"v.txt"_s, "{v1}-{v2}-{v1}-{unknown}.");
    eval(u"filewrite({%1}, {%2}, {})"_s.arg(file("v.txt"), file("v.out")));
    EXPECT_EQ(s.dir.read(u"v.out"_s), crlf({"one-2-one-."}));
}

TEST_F(FileOutput, FormatFilesAreReadByTheirMarkAndTargetsWrittenInTheAnsiCodePage)
{
    ev->RegisterVar(u"name"_s, u'c', u"Zoë"_s);
    s.dir.write(u"u8.txt"_s, "\xEF\xBB\xBF" "caf\xC3\xA9 {name}\r\nend");
    s.dir.write(u"ansi.txt"_s, "caf\xE9 {name}");
    eval(u"filewrite({%1}, {%2}, {})"_s.arg(file("u8.txt"), file("a.out")));
    eval(u"writetofile({%1}, {%2}, {})"_s.arg(file("ansi.txt"), file("b.out")));
    EXPECT_EQ(s.dir.read(u"a.out"_s), QByteArray("caf\xE9 Zo\xEB\r\nend\r\n"));
    EXPECT_EQ(s.dir.read(u"b.out"_s), QByteArray("caf\xE9 Zo\xEB\r\n"));
}

TEST_F(FileOutput, WritetofileNeverRepeatsLinesAndCountsRowsPerName)
{
    s.dir.write(u"w.txt"_s, "{amount} x {amount}\n{type}\n{nosuch}|{docno}");
    ev->SetStoreData(sd.get());
    eval(u"writetofile({%1}, {%2}, {})"_s.arg(file("w.txt"), file("w.out")));
    EXPECT_EQ(s.dir.read(u"w.out"_s), crlf({"2.5 x 1", "A", "|INV-7"}));
    // Without a buffer both places take the variable.
    ev->SetStoreData(nullptr);
    ev->RegisterVar(u"amount"_s, u'n', u"9"_s);
    eval(u"writetofile({%1}, {%2}, {})"_s.arg(file("w.txt"), file("w.out")));
    EXPECT_EQ(s.dir.read(u"w.out"_s), crlf({"9 x 9", "", "|"}));
}

TEST_F(FileOutput, ServiceRunsReadAndWriteInTheStartFolderAndListTheTargets)
{
    s.gf->IsService = true;
    s.gf->StartPath = s.dir.file(u"start/"_s);
    s.dir.write(u"t.txt"_s, "{v}");   // the current folder: the format file's name part is read
    ev->RegisterVar(u"v"_s, u'c', u"x"_s);
    eval(u"writetofile({/elsewhere/t.txt}, {/far/away/out.txt}, {})"_s);
    EXPECT_EQ(s.dir.read(u"start/out.txt"_s), crlf({"x"}));
    EXPECT_EQ(ev->FilesGeneratedByFunctions, u"out.txt,"_s);
    EXPECT_TRUE(s.trace.contains(u"Target File Name : "_s + s.dir.file(u"start/out.txt"_s)));
}

TEST_F(FileOutput, AMissingFormatFileFailsTheCallAndWritesNothing)
{
    eval(u"filewrite({%1}, {%2}, {})"_s.arg(file("none.txt"), file("n.out")));
    EXPECT_EQ(failures().size(), 1);
    EXPECT_FALSE(QFile::exists(file("n.out")));
}

// bulkfilewrite on the test servers over a table of three rows.
class BulkFileWrite : public ServerEvaluator {
protected:
    void SetUp() override
    {
        ServerEvaluator::SetUp();
        if (!dbm)
            return;
        exec(u"drop table if exists bfrows"_s);
        exec(u"create table bfrows (name varchar(20), amount int, filename varchar(250))"_s);
        exec(u"insert into bfrows values ('pen', 3, '%1pen'), ('ink', 10, ''), ('pad', 4, '%1pad')"_s.arg(dir.path()));
        dir.write(u"r.csv"_s, "{name}\n{amount} and {name}\nend");
        dir.write(u"plain"_s, "{name}");
    }
    void TearDown() override
    {
        ServerEvaluator::TearDown();
        if (dbm)
            exec(u"drop table if exists bfrows"_s);
    }
    void bulk(const QString& format, const QString& target, const QString& sql)
    {
        evaluated(*ev, u"bulkfilewrite({%1}, {%2}, {%3})"_s.arg(format, target, sql));
    }
};

TEST_P(BulkFileWrite, OneFileForAllRowsFillsTheFirstPlaceholderOfEachLine)
{
    ev->RegisterVar(u"minamt"_s, u'n', u"3"_s);
    bulk(dir.file(u"r.csv"_s), dir.file(u"out"_s), u"select name, amount from bfrows where amount > :minamt order by name"_s);
    EXPECT_EQ(ev->BulkFileOutput, dir.file(u"out.csv"_s));
    EXPECT_EQ(dir.read(u"out.csv"_s), crlf({"ink", "10 and {name}", "end", "pad", "4 and {name}", "end"}));
    EXPECT_TRUE(trace.contains(u"File saved in :"_s + dir.file(u"out.csv"_s)));
    // No extension: ".txt"; no rows: an empty file.
    bulk(dir.file(u"plain"_s), dir.file(u"none"_s), u"select name from bfrows where 1=2"_s);
    EXPECT_EQ(ev->BulkFileOutput, dir.file(u"none.txt"_s));
    EXPECT_EQ(dir.read(u"none.txt"_s), QByteArray());
}

TEST_P(BulkFileWrite, OneFilePerRowIsNamedByTheRowAndARowWithoutANameIsSkipped)
{
    bulk(dir.file(u"plain"_s), QString(), u"select name, filename from bfrows order by name"_s);
    EXPECT_EQ(dir.read(u"pen.txt"_s), crlf({"pen"}));
    EXPECT_EQ(dir.read(u"pad.txt"_s), crlf({"pad"}));
    EXPECT_FALSE(QFile::exists(dir.file(u".txt"_s)));
    EXPECT_TRUE(trace.contains(u"Target Filename not found :"_s));
    EXPECT_EQ(ev->BulkFileOutput, dir.file(u"pen.txt"_s));
}

TEST_P(BulkFileWrite, FailuresEndInTheOutputFieldAndTheLogNeverInTheCaller)
{
    bulk(dir.file(u"r.csv"_s), dir.file(u"bad"_s), u"select nosuchcolumn from bfrows"_s);
    EXPECT_TRUE(ev->BulkFileOutput.startsWith(u"error"_s)) << ev->BulkFileOutput.toStdString();
    EXPECT_GT(ev->BulkFileOutput.size(), 5);
    EXPECT_TRUE(errorLog().contains(u"\\uTarvoEval\\BulkFileWrite - "_s));
    EXPECT_FALSE(errorLog().contains(u"CallFunction"_s));
    EXPECT_FALSE(QFile::exists(dir.file(u"bad.csv"_s)));
    // An empty format file name: nothing written, nothing reported.
    bulk(QString(), dir.file(u"x"_s), u"select 1"_s);
    EXPECT_EQ(ev->BulkFileOutput, QString());
    EXPECT_TRUE(trace.contains(u"source file not found"_s));
}

INVENTORY_ON_SERVERS(BulkFileWrite);

}  // namespace
