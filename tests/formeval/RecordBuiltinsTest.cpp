// saveimage and the quoted value list in a statement on the test servers; sqlresave, FetchData, the transaction and list-view built-ins
// and GetSourceImage over the offline session.
#include <gtest/gtest.h>

#include <QDir>

#include "EvaluatorFixture.h"
#include "FormEvalTestSupport.h"
#include "ServerEvaluator.h"
#include "uStoreData.h"
#include "uXDS.h"

using namespace Qt::StringLiterals;

namespace {

SqlRowSet answer(std::initializer_list<const char*> columns, const QList<QVariantList>& rows)
{
    SqlRowSet rs;
    for (const char* c : columns)
        rs.columns.append(SqlColumn{QString::fromLatin1(c), ftString});
    rs.rows = rows;
    return rs;
}

using RecordBuiltins = EvaluatorTest;

TEST_F(RecordBuiltins, SqlresaveHandsEveryListedRecordToTheHostAndTracesItsRefusals)
{
    QStringList calls;
    ev->OnLoadAndSave = [&](const QString& t, const QString& r) {
        calls << t + u'/' + r;
        return r == u"2"_s ? u"locked"_s : QString();
    };
    s.recording->AnswerRows(answer({"transid", "recordid"}, {{u"sinv"_s, u"1"_s}, {u"sinv"_s, u"2"_s}, {u"po"_s, u"3"_s}}));
    eval(u"sqlresave({select transid, recordid from pending})"_s);
    EXPECT_EQ(calls, QStringList({u"sinv/1"_s, u"sinv/2"_s, u"po/3"_s}));
    QStringList refusals;
    for (const QString& line : s.trace)
        if (line.startsWith(u"    "_s))
            refusals << line;
    EXPECT_EQ(refusals, QStringList({u"    Error is resaving. Transid=sinv recordid=2"_s, u"    locked"_s}));
    EXPECT_EQ(ev->work, nullptr);
    // A result without recordid, or no host at all: nobody is called.
    calls.clear();
    s.recording->AnswerRows(answer({"transid"}, {{u"sinv"_s}}));
    eval(u"sqlresave({select transid from pending})"_s);
    ev->OnLoadAndSave = nullptr;
    s.recording->ClearLog();
    eval(u"sqlresave({select transid, recordid from pending})"_s);
    EXPECT_EQ(calls, QStringList());
    EXPECT_EQ(s.recording->Statements(), QStringList());
}

TEST_F(RecordBuiltins, TransactionAndListViewBuiltinsPassTheHostsAnswer)
{
    EXPECT_EQ(eval(u"WithTransaction({po}, 12)"_s), QString());   // no host
    ev->OnLoadTrans = [](const QString& t, double id) { return t + u':' + QString::number(id); };
    ev->OnEndTrans = [] { return u"closed"_s; };
    EXPECT_EQ(eval(u"WithTransaction({po}, 12)"_s), u"po:12"_s);
    EXPECT_EQ(eval(u"EndWith()"_s), u"closed"_s);
    // A list-view host's answer is an error; no answer, or no host, is none.
    EXPECT_EQ(eval(u"SaveIview({v}, {1})"_s), QString());
    ev->OnSaveIview = [](const QString&, const QString&) { return u"view v is in use"_s; };
    ev->OnDeleteIview = [](const QString&) { return QString(); };
    EXPECT_EQ(actionError(*ev, *s.gf, u"DeleteIview({v})"_s), QString());
    EXPECT_EQ(actionError(*ev, *s.gf, u"SaveIview({v}, {1})"_s), u"view v is in use"_s);
}

TEST_F(RecordBuiltins, GetSourceImageNamesTheTableOrTheFolderWithTheExactId)
{
    check({{"GetSourceImage({sorder}, {photo}, 12001)", "sorderphoto,12001"},
           {"GetSourceImage({sorder}, {photo}, 1234567890123456)", "sorderphoto,1234567890123456"},
           {"GetSourceImage({sorder}, {photo}, 12.5)", "sorderphoto,12.5"}});
    ev->RegisterVar(u"MvrImagePath"_s, u'c', u"/srv/img"_s);
    check({{"GetSourceImage({sorder}, {photo}, 12001)", "sorder\\photo,12001"}});
}

TEST_F(RecordBuiltins, FetchDataReadsASelectFieldsListAgainOnlyWhenItWasReadBuffered)
{
    SalesForm form(s.mvr.get());
    TStoreData sd(form.model.get(), u"sinv"_s);
    ev->SetStoreData(&sd);
    TFld* type = form.model->GetField(u"type"_s);
    type->QSelect.reset(s.dbm->GetXDS(nullptr));
    type->QSelect->SetClientDatasetMode(true);   // read buffered, as the form model does
    type->QSelect->CDS->CommandText = u"select code from types"_s;
    s.recording->AnswerRows(answer({"code"}, {{u"A"_s}}));
    type->QSelect->open();
    const auto fetches = [&] { return s.recording->Statements().count(u"select code from types"_s); };

    type->ModeofEntry = u"Select"_s;   // compared exactly
    eval(u"FetchData({type})"_s);
    EXPECT_EQ(fetches(), 1);
    type->ModeofEntry = u"select"_s;
    s.recording->AnswerRows(answer({"code"}, {{u"A"_s}, {u"B"_s}}));
    eval(u"FetchData({TYPE})"_s);
    EXPECT_EQ(fetches(), 2);
    EXPECT_TRUE(type->QSelect->Active());
    type->FromList = true;
    eval(u"FetchData({type})"_s);
    EXPECT_EQ(fetches(), 2);
    EXPECT_EQ(failures(), QStringList());
}

// saveimage on the test servers: the image table of form sorder's field photo.
class SaveImage : public ServerEvaluator {
protected:
    void SetUp() override
    {
        ServerEvaluator::SetUp();
        if (!dbm)
            return;
        exec(u"drop table if exists sorderphoto"_s);
        exec(u"create table sorderphoto (recordid numeric(16), blobno integer, ftype varchar(10), "
             "filename varchar(100), img "_s + (isPg() ? u"bytea"_s : u"longblob"_s) + u')');
        QDir().mkpath(dir.file(u"temp"_s));   // the provider's scratch folder
        for (int i = 0; i < 256; ++i)
            bytes += char(i);
        dir.write(u"in.bin"_s, bytes);
        // Stored under a small id, then moved to a 16-digit one.
        mv->SaveImage(dir.path(), u"in.bin"_s, {}, u"sorderphoto"_s, u"jpg"_s, 42);
        exec(u"update sorderphoto set recordid = 1234567890123456"_s);
    }
    void TearDown() override
    {
        ServerEvaluator::TearDown();
        if (dbm)
            exec(u"drop table if exists sorderphoto"_s);
    }
    void save(const QString& args) { evaluated(*ev, u"saveimage("_s + args + u')'); }

    QByteArray bytes;
};

TEST_P(SaveImage, WritesTheStoredBytesUnderTheNameWithTheStoredTypeAppended)
{
    save(u"{sorder}, { photo }, 1234567890123456, {%1}"_s.arg(dir.file(u"out/sub/a.bmp"_s)));
    EXPECT_EQ(dir.read(u"out/sub/a.bmp.jpg"_s), bytes);
    EXPECT_TRUE(trace.contains(u"   Executing SaveImage Procedure"_s));
    EXPECT_TRUE(trace.contains(u"     Image has been saved to "_s + dir.file(u"out/sub/a.bmp.jpg"_s)));
}

TEST_P(SaveImage, MissingRowsBadNamesAndBareFileNamesWriteNothingAndNeverRaise)
{
    ev->raiseonactionerr = true;
    save(u"{sorder}, {photo}, 7, {%1}"_s.arg(dir.file(u"none/a"_s)));   // no such record
    EXPECT_TRUE(trace.contains(u"   Executing SaveImage Procedure"_s));
    EXPECT_TRUE(trace.filter(u"SaveImage. "_s).isEmpty() && trace.filter(u"has been saved"_s).isEmpty());
    EXPECT_FALSE(QDir(dir.file(u"none"_s)).exists());
    save(u"{sorder}, {photo}, 1234567890123456, {a.bmp}"_s);   // no folder part
    save(u"{sorderphoto where 1=1;--}, {}, 1, {%1}"_s.arg(dir.file(u"x/a"_s)));
    EXPECT_FALSE(QFile::exists(u"a.bmp.jpg"_s));
    EXPECT_FALSE(QDir(dir.file(u"x"_s)).exists());
    EXPECT_EQ(errorLog().count(u"\\uTarvoEval\\SaveImage - "_s), 2);
    EXPECT_EQ(trace.filter(u"     Error in SaveImage. "_s).size(), 2);
    EXPECT_EQ(rows(u"select count(*) from sorderphoto"_s), QStringList({u"1"_s}));
}

INVENTORY_ON_SERVERS(SaveImage);

// getallvalues(field, t) gives a value list each server reads as the values themselves: quotes,
// backslashes (one at a value's end included) and a value that tries to widen the condition.
using ValueList = ServerEvaluator;

TEST_P(ValueList, QuotedListsAreReadByTheServerAsTheValues)
{
    exec(u"drop table if exists vl_t"_s);
    exec(u"create table vl_t (name varchar(40))"_s);
    const QStringList values{u"O'Hara"_s, u"C:\\dir\\"_s, u"a\\'b"_s, u"x') or ('1'='1"_s, u"plain"_s};
    for (const QString& v : values)
        mv->ExecSQL(u"insert into vl_t (name) values (:n)"_s, v, u"c"_s, false);
    exec(u"insert into vl_t (name) values ('other')"_s);
    SalesForm form(mv.get());
    TStoreData sd(form.model.get(), u"sinv"_s);
    for (int r = 1; r <= values.size(); ++r) {
        auto e = std::make_unique<TFieldRec>();
        e->FieldName = u"type"_s;
        e->DataType = u"c"_s;
        e->RowNo = r;
        e->Value = values[r - 1];
        sd.FieldList.push_back(std::move(e));
    }
    ev->SetStoreData(&sd);
    const QString list = evaluated(*ev, u"getallvalues(type, {t})"_s);
    EXPECT_EQ(rows(u"select count(*) from vl_t where name in ("_s + list + u")"_s), QStringList{u"5"_s}) << list.toStdString();
    ev->SetStoreData(nullptr);
    exec(u"drop table if exists vl_t"_s);
}

INVENTORY_ON_SERVERS(ValueList);

}  // namespace
