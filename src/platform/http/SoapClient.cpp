/*
 * Calls SOAP operations over HTTP and takes the result text out of the XML answers. Invoke drives
 * a call: it looks the interface up in the registry, settles the endpoint from URL or a WSDL
 * document, builds the envelope, sends it through transfer and parses what comes back. transfer
 * serves both the GET of the WSDL document and the POST of the envelope, and leaves it to its
 * callers to turn a status of 400 or above into an error. An interface must be registered before
 * it is invoked; the registry is shared by the process behind one mutex, while the resolved
 * endpoint belongs to one THTTPRIO object.
 */
#include "SoapClient.h"

#include <pugixml.hpp>

#include <QMutex>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <memory>

#include "CurlLibrary.h"
#include "LoadedLibrary.h"
#include "TerminateSignal.h"

namespace {

constexpr long kConnectLimitMs = 30000;   // connecting never waits longer than this

// A function static, like the registry below, is built at its first use, so units can register
// interfaces from their static initialisers in whatever order those run.
QMutex& registryMutex() {
    static QMutex m;
    return m;
}
QMap<QString, TInvokableInfo>& registry() {
    static QMap<QString, TInvokableInfo> r;
    return r;
}

// libcurl is loaded at the first call; a failure to load it is a failure of that call.
const CurlLibrary& curlApi() {
    try {
        return curlLibrary();
    } catch (const ELibraryLoadError& e) {
        throw ESOAPHTTPException(e.Message(), CURLE_FAILED_INIT, 0);
    }
}

// Asked by libcurl while a call waits (at least once a second): a stop request ends the call.
int stopRequested(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A result other than 0 makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK, which
    // transfer raises as an ESOAPHTTPException.
    return TerminateSignalReceived() != 0 ? 1 : 0;
}

size_t appendBody(char* data, size_t size, size_t count, void* user) {
    static_cast<QByteArray*>(user)->append(data, qsizetype(size * count));
    return size * count;
}

// Keeps the reason phrase of the last status line ("HTTP/1.1 503 Service Unavailable").
size_t readHeader(char* data, size_t size, size_t count, void* user) {
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        // For "HTTP/1.1 503 Service Unavailable" the spaces are found at 8 and 12, so the reason
        // starts at 13. "HTTP/2 503" has no second space and leaves the reason empty.
        const qsizetype afterVersion = line.indexOf(' ');
        const qsizetype afterCode = afterVersion < 0 ? -1 : line.indexOf(' ', afterVersion + 1);
        *static_cast<QString*>(user) = afterCode < 0 ? QString() : QString::fromLatin1(line.mid(afterCode + 1));
    }
    return size * count;
}

// An address for messages: user name and password never appear there.
QString shownUrl(const QString& url) {
    return QUrl(url).toString(QUrl::RemoveUserInfo);
}

// The texts callers recognise the kind of a transport failure by.
QString transportText(CURLcode code) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("The operation timed out");
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("The server name or address could not be resolved");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("A connection with the server could not be established");
    default:
        return QString::fromUtf8(curlLibrary().easy_strerror(code));
    }
}

// Used by httpError when the answer carried no reason phrase, so a bare 503 still reads "Service
// Unavailable (503)".
QString standardReason(int status) {
    switch (status) {
    case 400: return QStringLiteral("Bad Request");
    case 401: return QStringLiteral("Unauthorized");
    case 403: return QStringLiteral("Forbidden");
    case 404: return QStringLiteral("Not Found");
    case 500: return QStringLiteral("Internal Server Error");
    case 502: return QStringLiteral("Bad Gateway");
    case 503: return QStringLiteral("Service Unavailable");
    case 504: return QStringLiteral("Gateway Timeout");
    default: return QStringLiteral("HTTP error");
    }
}

// An HTTP error answer: "<reason> (<status>)" and where it came from.
ESOAPHTTPException httpError(int status, const QString& reason, const QString& where) {
    return ESOAPHTTPException((reason.isEmpty() ? standardReason(status) : reason) + QStringLiteral(" (") +
                                  QString::number(status) + QLatin1Char(')') + where, 0, status);
}

// The name after its prefix: "Body" for "SOAP-ENV:Body". Servers choose their own prefixes, so
// elements are matched by local name, without regard to the namespace. The pointer lies inside the
// node's name and lives no longer than the document.
const char* localName(const pugi::xml_node& n) {
    const char* name = n.name();
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

// Looks at direct children only and gives the first match. Without one it gives a null node, which
// pugixml reads as having empty text and attributes, so calls can be chained.
pugi::xml_node childByLocalName(const pugi::xml_node& parent, const char* name) {
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && std::strcmp(localName(c), name) == 0)
            return c;
    return {};
}

pugi::xml_node firstElement(const pugi::xml_node& parent) {
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            return c;
    return {};
}

// Takes the first text or CDATA child. An element without one gives an empty string, so a fault
// with no faultstring has an empty message.
QString textOf(const pugi::xml_node& n) {
    return QString::fromUtf8(n.child_value());
}

// Goes through the text once, so an ampersand it writes is not escaped again: "R&D" becomes
// "R&amp;D". Quotes are covered because the namespace is written inside an attribute.
QString escaped(const QString& s) {
    QString r;
    r.reserve(s.size());
    for (const QChar c : s) {
        switch (c.unicode()) {
        case '&': r += QLatin1String("&amp;"); break;
        case '<': r += QLatin1String("&lt;"); break;
        case '>': r += QLatin1String("&gt;"); break;
        case '"': r += QLatin1String("&quot;"); break;
        case '\r': r += QLatin1String("&#13;"); break;   // kept through end-of-line handling
        default: r += c;
        }
    }
    return r;
}

// Both codes are 0 because ParseResponse sees the bytes of an answer and not its status.
ESOAPHTTPException badEnvelope(const QString& what) {
    return ESOAPHTTPException(QStringLiteral("Invalid SOAP response: ") + what, 0, 0);
}

}   // namespace

void InvRegistry::RegisterInterface(const QString& interfaceName, const TInvokableInfo& info) {
    QMutexLocker lock(&registryMutex());
    // Registering a name again replaces its earlier entry.
    registry().insert(interfaceName, info);
}

TInvokableInfo InvRegistry::Lookup(const QString& interfaceName) {
    QMutexLocker lock(&registryMutex());
    const auto it = registry().constFind(interfaceName);
    if (it == registry().constEnd())
        throw Exception(QStringLiteral("Interface not registered: ") + interfaceName);
    // The copy is made while the lock is still held, so a registration on another thread cannot
    // disturb it.
    return *it;
}

// The namespace and the parameter values are escaped. The operation, parameter names and types go
// in as given, so they must already be valid there.
QByteArray THTTPRIO::BuildEnvelope(const QString& nameSpace, const QString& operation,
                                   const QVector<TSoapParam>& params) {
    QString x = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
        " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
        " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
        " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
        "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">");
    x += QStringLiteral("<NS1:") + operation + QStringLiteral(" xmlns:NS1=\"") + escaped(nameSpace) +
         QStringLiteral("\">");
    for (const TSoapParam& p : params)
        x += QLatin1Char('<') + p.Name + QStringLiteral(" xsi:type=\"") + p.Type + QStringLiteral("\">") + escaped(p.Value) +
             QStringLiteral("</") + p.Name + QLatin1Char('>');
    x += QStringLiteral("</NS1:") + operation + QStringLiteral("></SOAP-ENV:Body></SOAP-ENV:Envelope>");
    return x.toUtf8();
}

QString THTTPRIO::ParseResponse(const QByteArray& body) {
    pugi::xml_document doc;
    // An empty body ends here too, since pugixml requires a document element.
    if (!doc.load_buffer(body.constData(), size_t(body.size())))
        throw badEnvelope(QStringLiteral("the answer is not XML"));
    const pugi::xml_node envelope = firstElement(doc);
    if (!envelope || std::strcmp(localName(envelope), "Envelope") != 0)
        throw badEnvelope(QStringLiteral("no Envelope"));
    const pugi::xml_node bodyNode = childByLocalName(envelope, "Body");
    if (!bodyNode)
        throw badEnvelope(QStringLiteral("no Body"));
    const pugi::xml_node answer = firstElement(bodyNode);
    if (!answer)
        throw badEnvelope(QStringLiteral("empty Body"));
    // A fault stands in Body where the answer element would, so it has to be ruled out before a
    // result is looked for.
    if (std::strcmp(localName(answer), "Fault") == 0)
        throw ERemotableException(textOf(childByLocalName(answer, "faultstring")),
                                  textOf(childByLocalName(answer, "faultcode")));
    // RPC style: the result is the accessor named "return", which comes first.
    pugi::xml_node result = childByLocalName(answer, "return");
    // When no child is called "return", the first child element is taken as the result. An answer
    // element with no child elements ends in the error below.
    if (!result)
        result = firstElement(answer);
    if (!result)
        throw badEnvelope(QStringLiteral("no return value"));
    return textOf(result);
}

// Sends a GET when postBody is null and a POST otherwise. An HTTP error status is returned like
// any other, with its body, while transport failures raise. Redirects are not followed, which is
// libcurl's default.
THTTPRIO::HttpAnswer THTTPRIO::transfer(const QString& url, const QByteArray* postBody,
                                        const QString& soapAction) {
    const CurlLibrary& api = curlApi();
    std::unique_ptr<CURL, void (*)(CURL*)> curl(api.easy_init(), api.easy_cleanup);
    if (!curl)
        throw ESOAPHTTPException(QStringLiteral("Unable to start an HTTP request"), CURLE_FAILED_INIT, 0);
    const QByteArray urlBytes = url.toUtf8();
    HttpAnswer answer;
    char errbuf[CURL_ERROR_SIZE] = {0};
    api.easy_setopt(curl.get(), CURLOPT_URL, urlBytes.constData());
    api.easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    api.easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    api.easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 1L);
    api.easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 2L);
    api.easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errbuf);
    api.easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, appendBody);
    api.easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer.body);
    api.easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, readHeader);
    api.easy_setopt(curl.get(), CURLOPT_HEADERDATA, &answer.reason);
    api.easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, stopRequested);
    // libcurl calls the progress function only when this is 0; without it a stop request would go
    // unnoticed during a call.
    api.easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);

    // ConnectTimeout can shorten the limit but not extend it: 5000 gives 5000, while 60000 and 0
    // both give 30000.
    long connectMs = kConnectLimitMs;
    if (ConnectTimeout > 0 && ConnectTimeout < connectMs)
        connectMs = ConnectTimeout;
    api.easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, connectMs);
    // With SendTimeout 10000 and ReceiveTimeout 60000 the whole exchange gets 60000 ms. If both
    // are 0, no overall limit is set.
    const long overallMs = std::max(SendTimeout, ReceiveTimeout);
    if (overallMs > 0)
        api.easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, overallMs);

    curl_slist* headers = nullptr;
    const QByteArray actionHeader = "SOAPAction: \"" + soapAction.toUtf8() + '"';
    if (postBody) {
        headers = api.slist_append(headers, "Content-Type: text/xml; charset=utf-8");
        headers = api.slist_append(headers, actionHeader.constData());
        headers = api.slist_append(headers, "Expect:");
        api.easy_setopt(curl.get(), CURLOPT_POST, 1L);
        // libcurl keeps the pointer without copying the bytes, so the caller's envelope must
        // outlive easy_perform.
        api.easy_setopt(curl.get(), CURLOPT_POSTFIELDS, postBody->constData());
        api.easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(postBody->size()));
        api.easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
    }
    const CURLcode rc = api.easy_perform(curl.get());
    // The list must last until the transfer is over. For a GET it is null, which
    // curl_slist_free_all accepts.
    api.slist_free_all(headers);

    const QString where = QStringLiteral(" - URL:") + shownUrl(url) +
                          (postBody ? QStringLiteral(" - SOAPAction:") + soapAction : QString());
    if (rc != CURLE_OK) {
        QString msg = transportText(rc) + where;
        // libcurl's own detail goes at the end, so that the message still starts with the text
        // callers compare against.
        if (errbuf[0])
            msg += QStringLiteral(" (") + QString::fromUtf8(errbuf) + QLatin1Char(')');
        throw ESOAPHTTPException(msg, int(rc), 0);
    }
    long status = 0;
    api.easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    answer.status = int(status);
    return answer;
}

QString THTTPRIO::EndpointURL() {
    if (WSDLLocation.isEmpty())
        return URL;
    // The endpoint is kept together with the location it came from, so setting another
    // WSDLLocation leads to a new fetch.
    if (resolvedFrom_ == WSDLLocation && !resolvedEndpoint_.isEmpty())
        return resolvedEndpoint_;
    const HttpAnswer a = transfer(WSDLLocation, nullptr, QString());
    const QString where = QStringLiteral(" - URL:") + shownUrl(WSDLLocation);
    if (a.status >= 400)
        throw httpError(a.status, a.reason, where);
    pugi::xml_document doc;
    if (!doc.load_buffer(a.body.constData(), size_t(a.body.size())))
        throw ESOAPHTTPException(QStringLiteral("Invalid WSDL document") + where, 0, a.status);
    const QByteArray service = Service.toUtf8(), port = Port.toUtf8();
    const pugi::xml_node defs = firstElement(doc);
    for (pugi::xml_node s = defs.first_child(); s; s = s.next_sibling()) {
        if (std::strcmp(localName(s), "service") != 0 || service != s.attribute("name").value())
            continue;
        for (pugi::xml_node p = s.first_child(); p; p = p.next_sibling()) {
            if (std::strcmp(localName(p), "port") != 0 || port != p.attribute("name").value())
                continue;
            const pugi::xml_node address = childByLocalName(p, "address");
            const QString location = QString::fromUtf8(address.attribute("location").value());
            // A port without an address is passed over and the search goes on; nothing is cached
            // until a location is found.
            if (!location.isEmpty()) {
                resolvedFrom_ = WSDLLocation;
                resolvedEndpoint_ = location;
                return location;
            }
        }
    }
    throw ESOAPHTTPException(QStringLiteral("Unable to find port ") + Port +
                                 QStringLiteral(" of service ") + Service +
                                 QStringLiteral(" in the WSDL document") + where, 0, a.status);
}

QString THTTPRIO::Invoke(const QString& interfaceName, const QString& operation,
                         const QVector<TSoapParam>& params) {
    const TInvokableInfo info = InvRegistry::Lookup(interfaceName);
    QString action = info.SoapAction;
    // With the operation GetRate, "urn:x#%operationName%" becomes "urn:x#GetRate".
    action.replace(QStringLiteral("%operationName%"), operation);
    const QString url = EndpointURL();
    const QByteArray envelope = BuildEnvelope(info.Namespace, operation, params);
    const HttpAnswer a = transfer(url, &envelope, action);
    if (a.status >= 400) {
        // A fault usually comes with status 500; any other error answer is reported by status.
        try {
            // Parsed just for the fault it may raise; a text it returns is dropped. Other
            // exceptions, such as the one for an HTML error page, are swallowed so that the status
            // is reported. ERemotableException is caught first because the handler for Exception
            // would take it too.
            ParseResponse(a.body);
        } catch (const ERemotableException&) {
            throw;
        } catch (const Exception&) {
        }
        throw httpError(a.status, a.reason,
                        QStringLiteral(" - URL:") + shownUrl(url) + QStringLiteral(" - SOAPAction:") + action);
    }
    return ParseResponse(a.body);
}
