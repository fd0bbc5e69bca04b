// The thin-client service client against a SOAP peer on 127.0.0.1 in this process, and the
// "config.ini" settings that choose its address and time-out.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QMutex>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>
#include <pugixml.hpp>
#include <thread>

#include "LoopbackHttpPeer.h"
#include "TestSupport.h"
#include "http/SoapClient.h"
#include "uGeneralFunctions.h"
#include "uRGWThinClient.h"

using testsupport::CurrentDirScope;
using testsupport::LoopbackPeer;
using testsupport::Request;
using testsupport::envelope;
using testsupport::httpResponse;
using testsupport::returnAnswer;
using testsupport::TempDir;

namespace {

// The call element of a request body: its local name, namespace and parameters in order.
struct Call {
    QString name, ns;
    QStringList paramNames, paramValues, paramTypes;
};

Call callOf(const QByteArray& body) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_buffer(body.constData(), size_t(body.size())));
    const pugi::xml_node env = doc.first_child();
    EXPECT_STREQ(env.name(), "SOAP-ENV:Envelope");
    EXPECT_STREQ(env.attribute("xmlns:SOAP-ENV").value(), "http://schemas.xmlsoap.org/soap/envelope/");
    const pugi::xml_node bodyNode = env.child("SOAP-ENV:Body");
    EXPECT_STREQ(bodyNode.attribute("SOAP-ENV:encodingStyle").value(), "http://schemas.xmlsoap.org/soap/encoding/");
    const pugi::xml_node call = bodyNode.first_child();
    Call c;
    const QString qname = QString::fromUtf8(call.name());
    c.name = qname.mid(qname.indexOf(QLatin1Char(':')) + 1);
    c.ns = QString::fromUtf8(call.attribute(("xmlns:" + qname.left(qname.indexOf(QLatin1Char(':')))).toUtf8().constData()).value());
    for (pugi::xml_node p = call.first_child(); p; p = p.next_sibling()) {
        c.paramNames << QString::fromUtf8(p.name());
        c.paramValues << QString::fromUtf8(p.child_value());
        c.paramTypes << QString::fromUtf8(p.attribute("xsi:type").value());
    }
    return c;
}

TEST(ThinClient, GetCdsPostsTheRpcEnvelopeAndDecodesTheBase64Answer)
{
    LoopbackPeer peer;
    const QByteArray payload("\x00\x01 cds\xff\xfe packet", 16);
    peer.answer = [&](const Request&) { return returnAnswer("GetCds", "xsd:base64Binary", payload.toBase64()); };
    const QString request = QStringLiteral("<root sessionid=\"a&b\"><sql>select 1 < 2</sql></root>");

    const auto client = GetRGWThinClient(false, peer.base() + QStringLiteral("X/RGWTHINCLIENT.dll/soap/RGWTHINCLIENT"));
    EXPECT_EQ(client->GetCds(request), payload);

    const QList<Request> seen = peer.requests();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/X/RGWTHINCLIENT.dll/soap/RGWTHINCLIENT");
    EXPECT_EQ(seen[0].headers.value("soapaction"), "\"urn:uRGWThinClient-RGWThinClient#GetCds\"");
    EXPECT_TRUE(seen[0].headers.value("content-type").startsWith("text/xml"));
    const Call c = callOf(seen[0].body);
    EXPECT_EQ(c.name, QStringLiteral("GetCds"));
    EXPECT_EQ(c.ns, QStringLiteral("urn:uRGWThinClient-RGWThinClient"));
    EXPECT_EQ(c.paramNames, QStringList{QStringLiteral("xml")});
    EXPECT_EQ(c.paramValues, QStringList{request});
    EXPECT_EQ(c.paramTypes, QStringList{QStringLiteral("xsd:string")});
}

TEST(ThinClient, EachOperationSendsItsOwnParameterNamesAndAction)
{
    struct Case {
        const char* op;
        std::function<QString(RGWThinClient&)> invoke;
        QStringList names;
    };
    const QString a = QStringLiteral("first"), b = QStringLiteral("second");
    const QStringList xmlSxml{QStringLiteral("xml"), QStringLiteral("sxml")};
    const QStringList sSxml{QStringLiteral("s"), QStringLiteral("sxml")};
    const QStringList bigSSxml{QStringLiteral("S"), QStringLiteral("sxml")};
    const Case cases[] = {
        {"DoFormLoad", [&](RGWThinClient& c) { return c.DoFormLoad(a, b); }, xmlSxml},
        {"LoadData", [&](RGWThinClient& c) { return c.LoadData(a, b); }, sSxml},
        {"SetAtachments", [&](RGWThinClient& c) { return c.SetAtachments(a, b); }, bigSSxml},
        {"DeleteData", [&](RGWThinClient& c) { return c.DeleteData(a); }, {QStringLiteral("S")}},
        {"WorkFlowAction", [&](RGWThinClient& c) { return c.WorkFlowAction(a); }, {QStringLiteral("xml")}},
        {"FastFieldChoices", [&](RGWThinClient& c) { return c.FastFieldChoices(a, b); }, xmlSxml},
        {"UploadFile", [&](RGWThinClient& c) { return c.UploadFile(a); }, {QStringLiteral("xml")}},
    };
    LoopbackPeer peer;
    peer.answer = [](const Request& r) {
        return returnAnswer("Any", "xsd:string", "answer of " + callOf(r.body).name.toUtf8());
    };
    const auto client = GetRGWThinClient(false, peer.base() + QStringLiteral("soap"));
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.op);
        EXPECT_EQ(tc.invoke(*client), QStringLiteral("answer of ") + QLatin1String(tc.op));
        const Request r = peer.requests().constLast();
        EXPECT_EQ(r.headers.value("soapaction"), "\"urn:uRGWThinClient-RGWThinClient#" + QByteArray(tc.op) + '"');
        const Call c = callOf(r.body);
        EXPECT_EQ(c.name, QLatin1String(tc.op));
        EXPECT_EQ(c.paramNames, tc.names);
        EXPECT_EQ(c.paramValues, (QStringList{a, b}.mid(0, tc.names.size())));
    }
}

TEST(ThinClient, FaultsHttpErrorsAndTransportFailuresRaiseRecognisableErrors)
{
    LoopbackPeer peer;
    peer.answer = [](const Request& r) -> std::optional<QByteArray> {
        if (r.path == "/fault")
            return httpResponse("500 Internal Server Error",
                                envelope("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode>"
                                         "<faultstring>Table mvx does not exist</faultstring></SOAP-ENV:Fault>"));
        if (r.path == "/busy")
            return httpResponse("503 Service Unavailable", "<html>busy</html>");
        if (r.path == "/notsoap")
            return httpResponse("200 OK", "<html>login page</html>");
        return std::nullopt;   // "/slow": never answers
    };

    try {
        GetRGWThinClient(false, peer.base() + QStringLiteral("fault"))->GetCds(QStringLiteral("<root/>"));
        ADD_FAILURE() << "no fault raised";
    } catch (const ERemotableException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Table mvx does not exist"));
        EXPECT_EQ(e.FaultCode, QStringLiteral("SOAP-ENV:Server"));
    }

    struct Case {
        const char* path;
        int ms;
        const char* lowerStart;   // what callers test the lower-cased message against
        int status;
    };
    const Case cases[] = {
        {"busy", 0, "service unavailable (503)", 503},
        {"slow", 300, "the operation timed out", 0},
        {"notsoap", 0, "invalid soap response", 0},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.path);
        const auto client = GetRGWThinClient(false, peer.base() + QLatin1String(tc.path), nullptr, tc.ms);
        try {
            client->LoadData(QStringLiteral("s"), QStringLiteral("x"));
            ADD_FAILURE() << "no error raised";
        } catch (const ESOAPHTTPException& e) {
            EXPECT_TRUE(e.Message().toLower().startsWith(QLatin1String(tc.lowerStart))) << e.what();
            EXPECT_EQ(e.HttpStatus, tc.status);
        }
    }

    // Nothing listens on a port that was just released: the connection cannot be made.
    QString closedBase;
    {
        LoopbackPeer gone;
        closedBase = gone.base();
    }
    EXPECT_TRUE(testsupport::errorMessageOf<ESOAPHTTPException>([&] {
                    GetRGWThinClient(false, closedBase + QStringLiteral("x"))->GetCds(QString());
                }).startsWith(QStringLiteral("A connection with the server could not be established")));
}

TEST(ThinClient, WsdlModeCallsTheAddressOfTheNamedServiceAndPort)
{
    LoopbackPeer peer;
    const QByteArray wsdl =
        "<?xml version=\"1.0\"?><definitions xmlns=\"http://schemas.xmlsoap.org/wsdl/\" "
        "xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\">"
        "<service name=\"Other\"><port name=\"RGWThinClientPort\"><soap:address location=\"" +
        peer.base().toUtf8() + "wrong\"/></port></service>"
        "<service name=\"RGWThinClientservice\"><port name=\"OtherPort\"><soap:address location=\"" +
        peer.base().toUtf8() + "wrong\"/></port><port name=\"RGWThinClientPort\"><soap:address location=\"" +
        peer.base().toUtf8() + "endpoint/soap\"/></port></service></definitions>";
    peer.answer = [&](const Request& r) {
        return r.method == "GET" ? httpResponse("200 OK", wsdl) : returnAnswer("GetCds", "xsd:base64Binary", "QUJD");
    };
    const auto client = GetRGWThinClient(true, peer.base() + QStringLiteral("app.dll/wsdl/RGWThinClient"));
    EXPECT_EQ(client->GetCds(QStringLiteral("<root/>")), QByteArray("ABC"));
    EXPECT_EQ(client->GetCds(QStringLiteral("<root/>")), QByteArray("ABC"));
    QList<QByteArray> trail;
    for (const Request& r : peer.requests())
        trail << r.method + ' ' + r.path;
    EXPECT_EQ(trail, (QList<QByteArray>{"GET /app.dll/wsdl/RGWThinClient", "POST /endpoint/soap", "POST /endpoint/soap"}));
}

TEST(ThinClient, FactoryDefaultsAndTimeOutsOnAGivenClient)
{
    struct Case {
        bool wsdl;
        QString addr;
        int ms;
        QString url, wsdlLocation, service, port;
        int timeout;
    };
    const QString base = QStringLiteral("http://localhost/MolvarThinClient/RGWThinClient.dll/");
    const Case cases[] = {
        {false, QString(), 0, base + QStringLiteral("soap/RGWThinClient"), QString(), QString(), QString(), 0},
        {true, QString(), 2500, QString(), base + QStringLiteral("wsdl/RGWThinClient"),
         QStringLiteral("RGWThinClientservice"), QStringLiteral("RGWThinClientPort"), 2500},
        {false, QStringLiteral("http://h/A.dll/soap/A"), 700, QStringLiteral("http://h/A.dll/soap/A"), QString(),
         QString(), QString(), 700},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.addr.toStdString() + (tc.wsdl ? " wsdl" : ""));
        THTTPRIO rio;
        const auto client = GetRGWThinClient(tc.wsdl, tc.addr, &rio, tc.ms);
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(rio.URL, tc.url);
        EXPECT_EQ(rio.WSDLLocation, tc.wsdlLocation);
        EXPECT_EQ(rio.Service, tc.service);
        EXPECT_EQ(rio.Port, tc.port);
        EXPECT_EQ(rio.ConnectTimeout, tc.timeout);
        EXPECT_EQ(rio.SendTimeout, tc.timeout);
        EXPECT_EQ(rio.ReceiveTimeout, tc.timeout);
    }
}

// ---- "config.ini" and the settings object ----

struct TracedGf {
    TGeneralFunctions gf;
    QStringList lines;
    TracedGf() {
        gf.DoDebug->Msg = [this](const QString& l) { lines << l; };
    }
};

TEST(ThinClientSettings, ConfigSectionWithDefaultsAndBooleanRule)
{
    struct Case {
        const char* name;
        QByteArray ini;
        TGeneralFunctions::TThinClientConfig want;
    };
    TGeneralFunctions::TThinClientConfig defaults;
    TGeneralFunctions::TThinClientConfig full;
    full.url = QStringLiteral("http://srv/tc/");
    full.httptimeout = 9000;
    full.remoteproject = QStringLiteral("shop");
    full.startnykwithmolvar = true;
    full.interval = 60000;
    full.nykpingcheck = false;
    full.silentnykstart = true;
    full.poslog = true;
    TGeneralFunctions::TThinClientConfig odd = defaults;
    odd.nykpingcheck = false;   // "yes" is not "true"
    odd.startnykwithmolvar = true;
    const Case cases[] = {
        {"full", "[ThinClient]\r\nURL=http://srv/tc/\r\nhttptimeout=9000\r\nremoteproject=shop\r\n"
                 "startnykwithmolvar=TRUE\r\ninterval=60000\r\nnykpingcheck=false\r\nsilentnykstart=True\r\n"
                 "poslog=true\r\n", full},
        {"no section", "[other]\r\nurl=http://x/\r\n", defaults},
        {"bad integers and other words", "[thinclient]\r\nhttptimeout=9s\r\ninterval=fast\r\nnykpingcheck=yes\r\n"
                                         "startnykwithmolvar=tRUe\r\n", odd},
    };
    TempDir dir;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        dir.write(QStringLiteral("config.ini"), tc.ini);
        const auto c = TGeneralFunctions::ReadThinClientConfig(dir.file(QStringLiteral("config.ini")));
        EXPECT_EQ(c.url, tc.want.url);
        EXPECT_EQ(c.httptimeout, tc.want.httptimeout);
        EXPECT_EQ(c.remoteproject, tc.want.remoteproject);
        EXPECT_EQ(c.startnykwithmolvar, tc.want.startnykwithmolvar);
        EXPECT_EQ(c.interval, tc.want.interval);
        EXPECT_EQ(c.nykpingcheck, tc.want.nykpingcheck);
        EXPECT_EQ(c.silentnykstart, tc.want.silentnykstart);
        EXPECT_EQ(c.poslog, tc.want.poslog);
    }
}

TEST(ThinClientSettings, InitReadsTheClientKeysAndKeepsAGivenUrl)
{
    TempDir dir;
    CurrentDirScope cd(dir.path());
    dir.write(QStringLiteral("config.ini"), "[thinclient]\nurl=http://ini/\nhttptimeout=1500\nremoteproject=\n");
    TracedGf t;
    t.gf.RemoteProject = QStringLiteral("stale");
    EXPECT_TRUE(t.gf.InitPOSHTTPRIO());
    EXPECT_EQ(t.gf.URL, QStringLiteral("http://ini/"));
    EXPECT_EQ(t.gf.iHTTPReceiveTimeoutInMs, 1500);
    EXPECT_EQ(t.gf.RemoteProject, QString());   // overwritten also when empty

    t.gf.URL = QStringLiteral("http://from-connection/");
    EXPECT_TRUE(t.gf.InitPOSHTTPRIO());
    EXPECT_EQ(t.gf.URL, QStringLiteral("http://from-connection/"));
    EXPECT_TRUE(t.lines.isEmpty());
}

TEST(ThinClientSettings, MissingConfigFailsSetHttpRioWithTheInitTraceOnly)
{
    TempDir dir;
    CurrentDirScope cd(dir.path());
    TracedGf t;
    t.gf.connectionname = QStringLiteral("conn");
    EXPECT_EQ(testsupport::errorMessageOf<Exception>([&] { t.gf.SetHttpRio(QStringLiteral("RGWThinClient")); }),
              QStringLiteral("Config.ini config file is missing."));
    EXPECT_EQ(t.lines, QStringList{QStringLiteral(
                           "GeneralFunction/InitPOSHTTPRIO Error : Config.ini config file is missing.")});
}

TEST(ThinClientSettings, SetHttpRioAddressAndRemoteProjectFallback)
{
    LoopbackPeer peer;
    peer.answer = [](const Request&) { return returnAnswer("GetCds", "xsd:base64Binary", "T0s="); };
    TempDir dir;
    CurrentDirScope cd(dir.path());

    struct Case {
        const char* service;
        QByteArray remoteproject;
        QString connectionname;
        QString wantProject;   // empty: no client
    };
    const Case cases[] = {
        {"RGWThinClient", "shop", QStringLiteral("conn"), QStringLiteral("shop")},
        {"rgwthinCLIENT", "", QStringLiteral("conn"), QStringLiteral("conn")},
        {"RGWThinClient", "", QString(), QString()},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.service);
        dir.write(QStringLiteral("config.ini"), "[thinclient]\nurl=" + peer.base().toUtf8() + "tc/\nremoteproject=" +
                                                    tc.remoteproject + "\n");
        TracedGf t;
        t.gf.connectionname = tc.connectionname;
        const auto client = t.gf.SetHttpRio(QLatin1String(tc.service));
        EXPECT_EQ(t.gf.RemoteProject, tc.wantProject);
        if (tc.wantProject.isEmpty()) {
            EXPECT_EQ(client, nullptr);
            continue;
        }
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(client->GetCds(QStringLiteral("<root/>")), QByteArray("OK"));
        EXPECT_EQ(peer.requests().constLast().path, "/tc/RGWTHINCLIENT.dll/soap/RGWTHINCLIENT");
    }
}

}   // namespace
