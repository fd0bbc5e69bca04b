// A display that accepts connections and never answers, for the tests of what the program does
// with one: a socket that listens and is never read (the system completes the connections
// itself).
#pragma once
#include <QByteArray>
#include <algorithm>
#include <arpa/inet.h>
#include <cstddef>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testsupport {

// On loopback TCP (port 6000 + N) or at the abstract address of a local X display ":N".
class SilentDisplay {
public:
    enum class Kind { Tcp, Local };
    explicit SilentDisplay(Kind kind)
    {
        for (int n = 150; n < 250 && number_ < 0; ++n) {
            const int fd = kind == Kind::Tcp ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return;
            bool bound = false;
            if (kind == Kind::Tcp) {
                sockaddr_in addr{};
                addr.sin_family = AF_INET;
                addr.sin_port = htons(quint16(6000 + n));
                addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
            } else {
                const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(n);
                sockaddr_un addr{};
                addr.sun_family = AF_UNIX;
                std::copy(path.begin(), path.end(), addr.sun_path + 1);   // abstract: a leading NUL byte
                bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr),
                               socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size())) == 0;
            }
            if (bound && ::listen(fd, 16) == 0) {
                fd_ = fd;
                number_ = n;
            } else {
                ::close(fd);
            }
        }
        if (number_ >= 0) name_ = (kind == Kind::Tcp ? QByteArray("127.0.0.1:") : QByteArray(":")) + QByteArray::number(number_);
    }
    SilentDisplay(const SilentDisplay&) = delete;
    SilentDisplay& operator=(const SilentDisplay&) = delete;
    ~SilentDisplay()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    // As DISPLAY names it; empty when no address was free.
    const QByteArray& name() const { return name_; }

private:
    int fd_ = -1;
    int number_ = -1;
    QByteArray name_;
};


}  // namespace testsupport
