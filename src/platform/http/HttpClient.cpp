/*
 * Sends one HTTP request through a libcurl easy handle and answers the last response, or raises
 * EHttpError. HttpExecute sets the handle up and runs it; meanwhile libcurl calls onHeader for the
 * header lines and onBody for pieces of the body. Both share one Transfer: onHeader sets
 * failedStatus from the status line before the body arrives, and onBody then chooses between sink
 * and memory.
 */
#include "HttpClient.h"

#include <QIODevice>
#include <QUrl>
#include <memory>

#include "CurlLibrary.h"
#include "LoadedLibrary.h"

namespace {

// libcurl is loaded at the first request; a failure to load it is a failure of that request.
const CurlLibrary& curlApi()
{
    try {
        return curlLibrary();
    } catch (const ELibraryLoadError& e) {
        throw EHttpError(e.Message(), 0);
    }
}

struct Transfer {
    HttpResponse response;
    QIODevice* sink = nullptr;
    bool failedStatus = false;   // the answer being read has status 400 or above
};

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const auto n = qsizetype(size * count);
    // A result smaller than the size offered makes libcurl stop with CURLE_WRITE_ERROR, so a short
    // write to the sink ends the transfer.
    if (t->sink && !t->failedStatus)
        return t->sink->write(data, n) == n ? size * count : 0;
    t->response.body.append(data, n);
    return size * count;
}

// Keeps the status line and content type of the last answer (redirects send several).
size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    // A status line starts a new answer, so what the one before it left, say a redirect's content
    // type, is dropped.
    if (line.startsWith("HTTP/")) {
        t->response.statusLine = line;
        t->response.contentType.clear();
        t->response.body.clear();
        const QList<QByteArray> parts = line.split(' ');
        // For "HTTP/1.1 404 Not Found" part 1 is "404", so the flag is set. A line without a code
        // gives 0 and counts as not failed.
        t->failedStatus = parts.value(1).toInt() >= 400;
    } else if (line.toLower().startsWith("content-type:")) {
        t->response.contentType = line.mid(13).trimmed();
    }
    return size * count;
}

}  // namespace

HttpResponse HttpExecute(const HttpRequest& request)
{
    const CurlLibrary& api = curlApi();
    std::unique_ptr<CURL, void (*)(CURL*)> curl(api.easy_init(), api.easy_cleanup);
    if (!curl)
        throw EHttpError(QStringLiteral("Unable to start an HTTP request"), 0);
    CURL* c = curl.get();
    Transfer t;
    t.sink = request.sink;
    char errbuf[CURL_ERROR_SIZE] = {0};
    const QByteArray url = request.url.toUtf8();
    const QByteArray caFile = request.caFile.toLocal8Bit();
    api.easy_setopt(c, CURLOPT_URL, url.constData());
    api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    api.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    api.easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    api.easy_setopt(c, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
    api.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, request.verifyPeer ? 1L : 0L);
    api.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, request.verifyPeer ? 2L : 0L);
    if (!caFile.isEmpty())
        api.easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
    // With the default of 15, a sixteenth redirect fails the request. With 0 none is followed, and
    // a 3xx answer is returned like a success because its status is below 400.
    api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.maxRedirects > 0 ? 1L : 0L);
    api.easy_setopt(c, CURLOPT_MAXREDIRS, long(request.maxRedirects));
    api.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(request.connectTimeoutMs));
    if (request.totalTimeoutMs > 0)
        api.easy_setopt(c, CURLOPT_TIMEOUT_MS, long(request.totalTimeoutMs));
    api.easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    api.easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    api.easy_setopt(c, CURLOPT_WRITEDATA, &t);
    api.easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    api.easy_setopt(c, CURLOPT_HEADERDATA, &t);

    if (request.method == "GET") {
        api.easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
        // This changes just the method word; CURLOPT_POST below still makes libcurl send the body,
        // so a PUT travels like a POST.
        if (request.method != "POST")
            api.easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.constData());
        api.easy_setopt(c, CURLOPT_POST, 1L);
        // libcurl keeps this pointer without copying the bytes, so the body must stay unchanged
        // until the transfer ends. The explicit size lets it hold zero bytes.
        api.easy_setopt(c, CURLOPT_POSTFIELDS, request.body.constData());
        api.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.hasBody ? request.body.size() : 0));
    }

    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(nullptr, api.slist_free_all);
    bool contentType = false;
    const auto add = [&api, &headers](const QByteArray& line) {
        // The list is released first because the append returns the same head once a list exists,
        // and a plain reset would free it.
        headers.reset(api.slist_append(headers.release(), line.constData()));
    };
    for (const auto& h : request.headers) {
        contentType = contentType || h.first.compare("content-type", Qt::CaseInsensitive) == 0;
        add(h.first + ": " + h.second);
    }
    add("Expect:");
    if (!contentType)
        add("Content-Type:");   // libcurl would send a form content type with a body
    api.easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    const CURLcode rc = api.easy_perform(c);
    long status = 0;
    api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    t.response.status = int(status);
    // A write error on a failed answer is passed over, so that the status line is reported below
    // instead.
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.failedStatus)) {
        QString message = QString::fromUtf8(api.easy_strerror(rc));
        if (errbuf[0])
            message += QStringLiteral(": ") + QString::fromUtf8(errbuf);
        throw EHttpError(message, 0);
    }
    if (status >= 400)
        throw EHttpError(QString::fromLatin1(t.response.statusLine), int(status));
    return t.response;
}
