// A loopback SMTP server for the mail tests: takes one session on 127.0.0.1 in a thread of its
// own, offers AUTH PLAIN, and keeps what the client sent. It refuses a login that does not match
// the one it was given.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <thread>

namespace reporttest {

class SmtpSink {
public:
    SmtpSink(QByteArray login, QByteArray password) : login_(std::move(login)), password_(std::move(password)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 1);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~SmtpSink() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }

    // What arrived; read after the client returned.
    QByteArray authLine, mailFrom, data;
    QStringList rcptTo;
    bool authAccepted = false;
    bool messageAccepted = false;

private:
    // Waits up to 20 s for the socket to be readable; false when stopped or timed out.
    bool readable(int fd) {
        for (int waited = 0; waited < 20000 && !stop_; waited += 100) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) return true;
        }
        return false;
    }
    bool readLine(int fd, QByteArray& buffer, QByteArray& line) {
        for (;;) {
            const int end = int(buffer.indexOf("\r\n"));
            if (end >= 0) {
                line = buffer.left(end);
                buffer.remove(0, end + 2);
                return true;
            }
            if (!readable(fd)) return false;
            char chunk[4096];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            buffer.append(chunk, int(n));
        }
    }
    static void say(int fd, const QByteArray& text) { (void)::send(fd, text.constData(), size_t(text.size()), MSG_NOSIGNAL); }

    void serve() {
        if (!readable(listener_)) return;
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        say(fd, "220 sink ESMTP\r\n");
        QByteArray buffer, line;
        while (readLine(fd, buffer, line)) {
            const QByteArray verb = line.left(4).toUpper();
            if (verb == "EHLO") say(fd, "250-sink\r\n250-AUTH PLAIN\r\n250 SIZE 10000000\r\n");
            else if (verb == "HELO") say(fd, "250 sink\r\n");
            else if (verb == "AUTH") {
                authLine = line;
                QByteArray token = line.mid(11).trimmed();   // "AUTH PLAIN <token>"
                if (token.isEmpty()) {
                    say(fd, "334 \r\n");
                    if (!readLine(fd, buffer, token)) break;
                }
                authAccepted = QByteArray::fromBase64(token) == QByteArray(1, '\0') + login_ + QByteArray(1, '\0') + password_;
                say(fd, authAccepted ? "235 2.7.0 Authentication successful\r\n" : "535 5.7.8 Authentication credentials invalid\r\n");
            } else if (verb == "MAIL") {
                mailFrom = line.mid(10);
                say(fd, "250 OK\r\n");
            } else if (verb == "RCPT") {
                rcptTo << QString::fromUtf8(line.mid(8));
                say(fd, "250 OK\r\n");
            } else if (verb == "DATA") {
                say(fd, "354 End data with <CR><LF>.<CR><LF>\r\n");
                while (readLine(fd, buffer, line) && line != ".") data += (line.startsWith("..") ? line.mid(1) : line) + "\r\n";
                messageAccepted = true;
                say(fd, "250 OK queued\r\n");
            } else if (verb == "QUIT") {
                say(fd, "221 Bye\r\n");
                break;
            } else {
                say(fd, "250 OK\r\n");
            }
        }
        ::close(fd);
    }

    QByteArray login_, password_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace reporttest
