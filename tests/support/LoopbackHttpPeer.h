// A loopback HTTP peer for tests of the program's HTTP and SOAP clients: it listens on
// 127.0.0.1 (a free port), takes one connection at a time on its own thread, records every
// request and answers it with the raw response that `answer` gives. A subclass may carry the
// connection over another layer (LoopbackTlsPeer.h) by overriding the connection hooks.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>

namespace testsupport {

struct Request {
    QByteArray method, path, body;
    QMap<QByteArray, QByteArray> headers;   // names in lower case
};

// A one-connection-at-a-time HTTP peer. `answer` gives the raw response for a request, or none
// to hold the answer back until the client gives up and closes the connection.
class LoopbackPeer {
public:
    std::function<std::optional<QByteArray>(const Request&)> answer;

    LoopbackPeer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    virtual ~LoopbackPeer() { stop(); }
    QString base() const { return scheme_ + QStringLiteral("://127.0.0.1:%1/").arg(port_); }
    QList<Request> requests() const {
        QMutexLocker l(&m_);
        return requests_;
    }

protected:
    // The connection hooks: a handshake after accepting (false drops the connection), reading,
    // writing and the goodbye before the socket closes.
    virtual bool openConnection(int) { return true; }
    virtual ssize_t receive(int c, char* buf, size_t n) { return ::recv(c, buf, n, 0); }
    virtual void transmit(int c, const char* data, size_t n) { ::send(c, data, n, MSG_NOSIGNAL); }
    virtual void closeConnection(int) {}
    // Ends the serving thread; a subclass calls it first in its destructor, so its hooks are
    // never called while it is taken apart.
    void stop() {
        if (stopped_)
            return;
        stopped_ = true;
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    QString scheme_ = QStringLiteral("http");

private:
    void serve() {
        while (!stop_) {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0)
                return;
            if (openConnection(c))
                handle(c);
            closeConnection(c);
            ::close(c);
        }
    }
    void handle(int c) {
        QByteArray in;
        char buf[4096];
        qsizetype headEnd = -1;
        Request r;
        qsizetype need = 0;
        for (;;) {
            const ssize_t n = receive(c, buf, sizeof buf);
            if (n <= 0)
                return;
            in.append(buf, n);
            if (headEnd < 0 && (headEnd = in.indexOf("\r\n\r\n")) >= 0) {
                const QList<QByteArray> lines = in.left(headEnd).split('\n');
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                r.method = first.value(0);
                r.path = first.value(1);
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const qsizetype colon = lines[i].indexOf(':');
                    if (colon > 0)
                        r.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
                }
                need = r.headers.value("content-length", "0").toLongLong();
            }
            if (headEnd >= 0 && in.size() - headEnd - 4 >= need)
                break;
        }
        r.body = in.mid(headEnd + 4, need);
        {
            QMutexLocker l(&m_);
            requests_.append(r);
        }
        const std::optional<QByteArray> out = answer(r);
        if (!out) {   // hold: wait for the client to close
            while (receive(c, buf, sizeof buf) > 0) {
            }
            return;
        }
        transmit(c, out->constData(), size_t(out->size()));
    }

    int fd_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    bool stopped_ = false;
    mutable QMutex m_;
    QList<Request> requests_;
};

inline QByteArray httpResponse(const QByteArray& status, const QByteArray& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

inline QByteArray envelope(const QByteArray& inner) {
    return "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<SOAP-ENV:Body>" + inner + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

inline QByteArray returnAnswer(const QByteArray& op, const QByteArray& type, const QByteArray& value) {
    return httpResponse("200 OK", envelope("<NS1:" + op + "Response xmlns:NS1=\"urn:uRGWThinClient-RGWThinClient\">"
                                           "<return xsi:type=\"" + type + "\">" + value + "</return></NS1:" + op +
                                           "Response>"));
}

}  // namespace testsupport
