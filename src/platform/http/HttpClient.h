// One HTTP(S) request over libcurl for the business layer's web calls: HTTP/1.1, TLS 1.2 or
// newer with the peer's certificate and name checked (against the system's authorities, or a
// bundle the caller names), redirects followed up to a limit, a bounded wait to connect and an
// overall limit. Only the headers the caller gives are sent besides Host and Content-Length:
// libcurl's own Expect, Accept and form content type are left out.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include "RtlExceptions.h"

class QIODevice;

// The request went nowhere or the server refused it. For an answer with status 400 or above the
// message is the status line ("HTTP/1.1 404 Not Found") and Status holds the code; for a
// transport failure (no connection, a time-out, a refused certificate) Status is 0.
class EHttpError : public Exception {
public:
    EHttpError(const QString& message, int status) : Exception(message), Status(status) {}
    int Status;
};

struct HttpRequest {
    QByteArray method = "GET";   // sent as given ("PATCH" included)
    QString url;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool hasBody = false;
    QByteArray body;
    int maxRedirects = 15;
    int connectTimeoutMs = 30000;
    int totalTimeoutMs = 0;      // 0: no overall limit
    bool verifyPeer = true;      // false only where a setting turns the check off
    QString caFile;              // an extra bundle of trusted authorities (PEM); empty: the system's
    QIODevice* sink = nullptr;   // when set, the body of a successful answer goes here
};

struct HttpResponse {
    int status = 0;
    QByteArray statusLine;       // of the last answer, without its line break
    QByteArray contentType;
    QByteArray body;             // empty when the request had a sink
};

// Sends the request; raises EHttpError as said above. A failed answer's body never reaches the
// sink.
HttpResponse HttpExecute(const HttpRequest& request);
