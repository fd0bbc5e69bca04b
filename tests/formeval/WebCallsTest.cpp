// ExecuteAPI, FileUpLoad and FileDownLoad against loopback HTTP and HTTPS peers (certificates
// made by openssl at test time), with the job rows on the test servers.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

#include "LoopbackTlsPeer.h"
#include "ServerEvaluator.h"

using namespace Qt::StringLiterals;
using testsupport::LoopbackPeer;
using testsupport::Request;

namespace {

QByteArray reply(const QByteArray& status, const QByteArray& body, const QByteArray& extra = {})
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/plain; charset=utf-8\r\n" + extra +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Answers by path: /ok, /bad (400), /missing (404), /fail (500), /moved (to /ok), /silent
// (never), files under /files/ from the map.
std::optional<QByteArray> route(const Request& r, const QMap<QByteArray, QByteArray>& files = {})
{
    const QByteArray path = r.path.split('?').value(0);
    if (path == "/ok")
        return reply("200 OK", "answer of " + r.method);
    if (path == "/bad")
        return reply("400 Bad Request", "no");
    if (path == "/fail")
        return reply("500 Internal Server Error", "down");
    if (path == "/moved")
        return reply("302 Found", "", "Location: /ok\r\n");
    if (path == "/silent")
        return std::nullopt;
    if (path.startsWith("/files/") && files.contains(path.mid(7)))
        return reply("200 OK", files.value(path.mid(7)));
    if (path == "/files/broken")
        return reply("500 Internal Server Error", "broken");
    return reply("404 Not Found", "none");
}

class WebCalls : public ServerEvaluator {
protected:
    void SetUp() override
    {
        ServerEvaluator::SetUp();
        if (!dbm)
            return;
        const QString stamp = isPg() ? u"timestamp"_s : u"datetime"_s;
        exec(u"drop table if exists MvAPIJobDetails"_s);
        exec(u"create table MvAPIJobDetails (jobid varchar(100), starttime "_s + stamp +
             u", requestid varchar(100), Sessionid varchar(100), username varchar(50), context varchar(10), "
             "Act_Script_Name varchar(100), url varchar(500), ServiceName varchar(100), Method varchar(10), "
             "Params varchar(500), BParams varchar(500), Header varchar(500), Requeststr text, "
             "SchJobid varchar(50), responsestr text, status varchar(10), endtime "_s + stamp + u')');
        dir.write(u"mvprops.xml"_s, "<root/>");
        dbm->gf->LoadLocalSettings(dir.file(u"mvprops.xml"_s));
        dbm->gf->username = u"ann"_s;
        dbm->gf->SessionId = u"s-1"_s;
        peer.answer = [](const Request& r) { return route(r); };
    }
    void TearDown() override
    {
        ServerEvaluator::TearDown();
        if (dbm)
            exec(u"drop table if exists MvAPIJobDetails"_s);
    }
    // ExecuteAPI with the arguments given, passed through variables (a body may hold braces).
    QString call(const QString& id, const QString& url, const QString& method, const QString& params = {},
                 const QString& headers = {}, const QString& body = {}, const QString& bodyParams = {})
    {
        const QString values[] = {id, url, u"svc"_s, method, params, headers, body, QString(), bodyParams};
        QStringList names;
        for (const QString& v : values) {
            names << u"a%1"_s.arg(names.size());
            ev->RegisterVar(names.last(), u'c', v);
        }
        return evaluated(*ev, u"ExecuteAPI("_s + names.join(u", "_s) + u')');
    }
    QStringList job(const QString& id)
    {
        return rows(u"select method, status, responsestr, header, requeststr, context, username, coalesce(schjobid, '-') "
                    "from MvAPIJobDetails where requestid = '"_s + id + u'\'');
    }

    LoopbackPeer peer;
};

TEST_P(WebCalls, MethodsHeadersBodiesAndQueryStringsGoOutAsSpecified)
{
    const QString ok = peer.base() + u"ok"_s;
    EXPECT_EQ(call(u"r1"_s, ok, u"GET"_s, u"a=1&b=x y"_s), u"answer of GET\r\n"_s);
    EXPECT_EQ(call(u"r2"_s, ok, u"post"_s, u"a=1&b=2"_s, u"x-k=v,contenttype=text/plain"_s, u"{\"n\":\"é\"}"_s),
              u"answer of POST"_s);
    EXPECT_EQ(call(u"r3"_s, ok, u"delete"_s, {}, u"x-k=v"_s), u"answer of POST"_s);
    EXPECT_EQ(call(u"r4"_s, ok, u"put"_s, {}, {}, u"ignored"_s, u"a=1,\"b=x y\",contenttype=application/x-www-form-urlencoded"_s),
              u"answer of PUT"_s);
    EXPECT_EQ(call(u"r5"_s, ok, u"Patch"_s, {}, {}, u"p"_s), u"answer of PATCH"_s);

    const QList<Request> got = peer.requests();
    ASSERT_EQ(got.size(), 5);
    // GET: the query encoded, the fixed headers, no content type (no header text given).
    EXPECT_EQ(got[0].method, "GET");
    EXPECT_EQ(got[0].path, "/ok?a=1&b=x%20y");
    EXPECT_EQ(got[0].headers.value("user-agent"), "Molvar");
    EXPECT_EQ(got[0].headers.value("accept"), "*/*");
    EXPECT_EQ(got[0].headers.value("cache-control"), "no-cache");
    EXPECT_FALSE(got[0].headers.contains("content-type"));
    // POST: the query raw, the body as UTF-8, the caller's content type and header.
    EXPECT_EQ(got[1].path, "/ok?a=1&b=2");
    EXPECT_EQ(got[1].body, QByteArray("{\"n\":\"\xC3\xA9\"}"));
    EXPECT_EQ(got[1].headers.value("content-type"), "text/plain");
    EXPECT_EQ(got[1].headers.value("x-k"), "v");
    EXPECT_FALSE(got[1].headers.contains("expect"));
    // Any other method posts; a header text without a content type brings the JSON one.
    EXPECT_EQ(got[2].method, "POST");
    EXPECT_EQ(got[2].headers.value("content-type"), "application/json");
    EXPECT_EQ(got[2].body, QByteArray());
    // Body parameters replace the body text; their content type is the request's.
    EXPECT_EQ(got[3].method, "PUT");
    EXPECT_EQ(got[3].body, "a=1&b=x y");
    EXPECT_EQ(got[3].headers.value("content-type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(got[3].headers.contains("authorization"));
    EXPECT_EQ(got[4].method, "PATCH");
    EXPECT_EQ(got[4].body, "p");

    EXPECT_EQ(job(u"r1"_s), QStringList({u"get|Success|answer of GET\r\n|||Web|ann|-"_s}));
    EXPECT_EQ(job(u"r5"_s).value(0).section(u'|', 0, 1), u"patch|Success"_s);
}

TEST_P(WebCalls, ErrorAnswersBecomeTheResultAndFailTheJobRow)
{
    const QString base = peer.base();
    ev->SchJobid = u"J9"_s;
    EXPECT_EQ(call(u"e1"_s, base + u"bad"_s, u"put"_s), u"Invalid request"_s);
    EXPECT_EQ(call(u"e2"_s, base + u"missing"_s, u"get"_s), u"HTTP/1.1 404 Not Found"_s);
    EXPECT_EQ(call(u"e3"_s, base + u"fail"_s, u"post"_s), u"HTTP/1.1 500 Internal Server Error"_s);
    EXPECT_EQ(call(u"e4"_s, base + u"moved"_s, u"get"_s), u"answer of GET\r\n"_s);
    EXPECT_EQ(job(u"e1"_s).value(0).section(u'|', 0, 2), u"put|Fail|Invalid request"_s);
    EXPECT_EQ(job(u"e3"_s).value(0).section(u'|', 1, 2), u"Fail|HTTP/1.1 500 Internal Server Error"_s);
    EXPECT_EQ(job(u"e4"_s).value(0).section(u'|', 1, 1), u"Success"_s);
    EXPECT_EQ(job(u"e4"_s).value(0).section(u'|', 7, 7), u"J9"_s);
    // No server at all is an error text too, never a raised error.
    const QString closed = u"http://127.0.0.1:1/"_s;
    EXPECT_FALSE(call(u"e5"_s, closed, u"get"_s).isEmpty());
    EXPECT_EQ(job(u"e5"_s).value(0).section(u'|', 1, 1), u"Fail"_s);
    for (const char* routine : {"StoreAPIDetails", "UpdateResponse", "CallFunction"})
        EXPECT_FALSE(errorLog().contains(QString::fromLatin1(routine))) << routine;
}

TEST_P(WebCalls, ASilentServerTimesOut)
{
    dbm->gf->SetRegistry(u"apitimeout"_s, u"1"_s);
    const QString result = call(u"t1"_s, peer.base() + u"silent"_s, u"get"_s);
    EXPECT_TRUE(result.contains(u"timed out"_s, Qt::CaseInsensitive)) << result.toStdString();
    EXPECT_EQ(job(u"t1"_s).value(0).section(u'|', 1, 1), u"Fail"_s);
}

TEST_P(WebCalls, ASelfSignedCertificateIsRefusedUnlessTrusted)
{
    QProcess openssl;
    openssl.start(u"openssl"_s, {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-days"_s, u"1"_s,
                                 u"-subj"_s, u"/CN=127.0.0.1"_s, u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s,
                                 u"-keyout"_s, dir.file(u"key.pem"_s), u"-out"_s, dir.file(u"cert.pem"_s)});
    ASSERT_TRUE(openssl.waitForFinished(60000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    testsupport::LoopbackTlsPeer tls(dir.file(u"cert.pem"_s), dir.file(u"key.pem"_s));
    tls.answer = [](const Request& r) { return route(r); };
    const QString url = tls.base() + u"ok"_s;
    ASSERT_TRUE(url.startsWith(u"https://"_s));
    const QString refused = call(u"c1"_s, url, u"get"_s);
    EXPECT_TRUE(refused.contains(u"certificate"_s, Qt::CaseInsensitive)) << refused.toStdString();
    dbm->gf->SetRegistry(u"apicafile"_s, dir.file(u"cert.pem"_s));
    EXPECT_EQ(call(u"c2"_s, url, u"get"_s), u"answer of GET\r\n"_s);
    EXPECT_EQ(job(u"c1"_s).value(0).section(u'|', 1, 1), u"Fail"_s);
    EXPECT_EQ(job(u"c2"_s).value(0).section(u'|', 1, 1), u"Success"_s);
}

TEST_P(WebCalls, SecretsReachTheServerButNeverTheJobRowOrTheTrace)
{
    // Called directly: the expression scanner's own trace of variable values is not the call's.
    trace.clear();
    // Names are judged by the one rule: pin, otp and cvv count at a word's edge, "spinner" is kept.
    const QString body = u"{\"user\":\"ann\",\"password\":\"hun,ter2\",\"cvv\":\"cvvval98\",\"spinner\":\"spun\"}"_s;
    ev->ExecuteAPI(u"s1"_s, peer.base() + u"ok"_s, u"svc"_s, u"post"_s, u"apikey=k3y&userpin=pinval42&page=2"_s,
                   u"Authorization=Bearer abc123,x-api-token=t0k,X-OTP=otpval55"_s, body, QString(), QString());
    const Request sent = peer.requests().value(0);
    EXPECT_EQ(sent.headers.value("authorization"), "Bearer abc123");
    EXPECT_EQ(sent.body, body.toUtf8());
    const QString row = rows(u"select url, params, header, requeststr from MvAPIJobDetails"_s).value(0);
    EXPECT_EQ(row, peer.base() + u"ok|apikey=****&userpin=****&page=2|Authorization=****,x-api-token=****,X-OTP=****|"
                                 "{\"user\":\"ann\",\"password\":\"****\",\"cvv\":\"****\",\"spinner\":\"spun\"}"_s);
    for (const char* secret : {"abc123", "t0k", "hun,ter2", "k3y", "pinval42", "otpval55", "cvvval98"})
        EXPECT_EQ(trace.filter(QString::fromLatin1(secret)), QStringList()) << secret;
}

TEST_P(WebCalls, UploadSendsEveryFileInOneJsonBodyAndAMissingFileSendsNothing)
{
    dir.write(u"a.txt"_s, "hello");
    dir.write(u"empty.txt"_s, "");
    const QString files = dir.file(u"a.txt"_s) + u'|' + dir.file(u"empty.txt"_s);
    EXPECT_EQ(evaluated(*ev, u"FileUpLoad({%1}, {c:\\up\\docs}, {%2})"_s.arg(peer.base() + u"ok"_s, files)),
              u"answer of POST"_s);
    evaluated(*ev, u"FileUpLoad({%1}, {}, {%2})"_s.arg(peer.base() + u"ok"_s, dir.file(u"empty.txt"_s)));
    const QList<Request> got = peer.requests();
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].body, "{\"files\":[{\"filename\":\"a.txt\",\"maindir\":\"c:\\\\up\\\\docs\",\"b64filedata\":\"aGVsbG8=\"},"
                           "{\"filename\":\"empty.txt\",\"maindir\":\"c:\\\\up\\\\docs\"}],\"trace\":\"false\"}");
    EXPECT_EQ(got[1].body, "{\"files\":[{\"filename\":\"empty.txt\"}],\"trace\":\"false\"}");
    const QString reqId = rows(u"select requestid from MvAPIJobDetails order by starttime"_s).value(0);
    EXPECT_TRUE(reqId.startsWith(u"Mvr_"_s) && reqId.endsWith(u"_ann"_s)) << reqId.toStdString();

    EXPECT_TRUE(actionError(*ev, *dbm->gf, u"FileUpLoad({%1}, {}, {%2})"_s.arg(peer.base() + u"ok"_s, dir.file(u"nofile"_s)))
                    .startsWith(u"Error in FileUpload."_s));
    EXPECT_EQ(peer.requests().size(), 2);
}

TEST_P(WebCalls, DownloadNamesCollisionsMissingFilesAndNamesThatWouldLeaveTheFolder)
{
    peer.answer = [](const Request& r) {
        return route(r, {{"a.pdf", "A"}, {"b.pdf", "B"}, {"big.pdf", QByteArray(2500, 'g')}});
    };
    const QString folder = dir.file(u"dl"_s);
    QDir().mkpath(folder);
    dir.write(u"dl/a.pdf"_s, "old");
    dir.write(u"dl/a (1).pdf"_s, "old1");
    const QString files = peer.base() + u"files"_s;
    EXPECT_EQ(evaluated(*ev, u"FileDownLoad({%1}, {%2}, {a.pdf|b.pdf})"_s.arg(files, folder)), QString());
    EXPECT_EQ(dir.read(u"dl/a (2).pdf"_s), "A");
    EXPECT_EQ(dir.read(u"dl/b.pdf"_s), "B");
    EXPECT_EQ(dir.read(u"dl/a.pdf"_s), "old");

    const auto fails = [&](const QString& names, const QString& folderArg) {
        return actionError(*ev, *dbm->gf, u"FileDownLoad({%1}, {%2}, {%3})"_s.arg(files, folderArg, names));
    };
    EXPECT_EQ(fails(u"x.pdf|b.pdf|y.pdf"_s, folder), u"Error in FileDownLoad.File[s] x.pdf,y.pdf not found."_s);
    EXPECT_FALSE(QFile::exists(dir.file(u"dl/x.pdf"_s)));
    EXPECT_EQ(dir.read(u"dl/b (1).pdf"_s), "B");
    EXPECT_TRUE(fails(u"broken"_s, folder).startsWith(u"Error in FileDownLoad.File[s] broken (HTTP/1.1 500"_s));
    EXPECT_FALSE(QFile::exists(dir.file(u"dl/broken"_s)));
    // A disk that fills before the last bytes are written: an error, and no short file is left.
    {
        const testsupport::FileSizeLimit full(1500);
        const QString error = fails(u"big.pdf"_s, folder);
        EXPECT_TRUE(error.startsWith(u"Error in FileDownLoad.File[s] big.pdf (Cannot write file"_s)) << error.toStdString();
    }
    EXPECT_FALSE(QFile::exists(dir.file(u"dl/big.pdf"_s)));
    EXPECT_EQ(fails(QString(), folder), u"Error in FileDownLoad.Filename is not specified in FileDownload function"_s);
    const int before = int(peer.requests().size());
    for (const char* bad : {"../evil.pdf", "sub/a.pdf", "..", "c:\\x.pdf"})
        EXPECT_TRUE(fails(QString::fromLatin1(bad), folder).startsWith(u"Error in FileDownLoad.Invalid file name"_s)) << bad;
    EXPECT_EQ(peer.requests().size(), before);
    EXPECT_FALSE(QFile::exists(dir.file(u"evil.pdf"_s)));
}

INVENTORY_ON_SERVERS(WebCalls);

}  // namespace
