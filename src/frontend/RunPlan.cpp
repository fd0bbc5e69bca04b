#include "RunPlan.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <algorithm>
#include <memory>
#include <utility>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstddef>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include "export/OutputFormats.h"

bool RunExports(const TRunOptions& o)
{
    const QString output = o.output_format.trimmed();
    return (o.mode == u"run" || o.mode.isEmpty()) && !output.isEmpty() && output != u"preview" &&
           !o.reportname.trimmed().isEmpty();
}

QString RunOutputError(const QString& output)
{
    if (output.isEmpty() || output == u"preview" || rpt::findCommandLineOutput(output)) return QString();
    return QStringLiteral("Unknown output '%1'").arg(output);
}

RunPlan ReadRunPlan(const QString& arg)
{
    RunPlan p;
    p.argument = arg;
    try {
        p.connect = ParseConnectParameters(arg);
        if (!p.connect.source.trimmed().isEmpty()) {
            // A bulk run takes its options from the rows of its table, not from the command line.
            p.road = RunRoad::Bulk;
            return p;
        }
        p.options = ParseRunParameters(arg, [&p](const QString& name, const QString& value) { p.parameters.append({name, value}); });
    } catch (const std::exception& e) {
        p.road = RunRoad::Refused;
        p.error = QString::fromUtf8(e.what());   // the system's own errors carry their message as UTF-8
        return p;
    }
    const TRunOptions& o = p.options;
    p.error = RunOutputError(o.output_format.trimmed());
    if (!p.error.isEmpty())
        p.road = RunRoad::Refused;
    else if (arg.isEmpty())
        p.road = RunRoad::Login;
    else if (p.connect.Projectname.trimmed().isEmpty())
        p.road = RunRoad::ProjectPanel;
    else if (o.reportname.trimmed().isEmpty())
        p.road = RunRoad::Workbench;
    else if (o.mode == u"define")
        p.road = RunRoad::Designer;
    else if (RunExports(o)) {
        p.road = RunRoad::Output;
        p.output = rpt::findCommandLineOutput(o.output_format.trimmed());
    } else
        p.road = RunRoad::Preview;
    return p;
}

bool RunPlan::Interactive() const
{
    switch (road) {
    case RunRoad::Login:
    case RunRoad::ProjectPanel:
    case RunRoad::Workbench:
    case RunRoad::Designer:
    case RunRoad::Preview:
        return true;
    case RunRoad::Output:
    case RunRoad::Bulk:
    case RunRoad::Refused:
        break;
    }
    return false;
}

bool RunPlan::ShowsNoWindow() const
{
    if (road == RunRoad::Refused) return true;
    if (road != RunRoad::Output || options.showfile.trimmed() == u"true") return false;
    return output->kind == rpt::OutputKind::File || output->kind == rpt::OutputKind::Mail;
}

QString RunPlan::NoDisplayText() const
{
    if (displayProblem.isEmpty()) return QStringLiteral("there is none");
    return QStringLiteral("there is none to connect to (%1)").arg(displayProblem);
}

// ---- the display ----

namespace {

// A socket descriptor closed with its scope.
struct Socket {
    int fd = -1;
    ~Socket()
    {
        if (fd >= 0) ::close(fd);
    }
};

// Connects a non-blocking socket to addr and waits at most timeoutMs for the connection.
bool connectWithin(int fd, const sockaddr* addr, socklen_t length, int timeoutMs)
{
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) return false;
    if (::connect(fd, addr, length) == 0) return true;
    if (errno != EINPROGRESS) return false;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, timeoutMs) != 1) return false;
    int error = 0;
    socklen_t size = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// How long a display has to answer the setup of a connection: a display that accepts the
// connection and never answers would keep libxcb (and Qt) waiting for ever.
constexpr int kDisplayAnswerMs = 3000;

// Connects fd to addr and sends the X11 connection setup (no authorisation); true when the
// server answers anything (a refusal included: it is a server, and libxcb then says why)
// within the time left before deadline.
bool xSetupAnswered(int fd, const sockaddr* addr, socklen_t length, qint64 deadlineMs)
{
    const auto left = [deadlineMs] {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return int(std::max<qint64>(0, deadlineMs - (qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000)));
    };
    if (!connectWithin(fd, addr, length, left())) return false;
    // Byte order 'l' (little-endian), protocol 11.0, no authorisation name or data.
    const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    qsizetype sent = 0;
    while (sent < qsizetype(sizeof setup)) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, left()) != 1) return false;
        const ssize_t n = ::send(fd, setup + sent, sizeof setup - size_t(sent), MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += n;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, left()) != 1) return false;
    unsigned char first = 0;
    return ::recv(fd, &first, 1, 0) == 1;
}

qint64 deadlineFromNow(int ms)
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000 + ms;
}

// Whether the X server of a display name answers the setup of a connection in time: a TCP
// display ("host:N") on port 6000 + N, a local one (":N", "unix:N") on its socket (the abstract
// one first, as libxcb tries them). A name this cannot read is left to libxcb.
bool xDisplayAnswers(const QByteArray& display, Socket& kept)
{
    const qsizetype colon = display.lastIndexOf(':');
    if (colon < 0 || display.startsWith('/')) return true;
    const QByteArray host = display.left(colon);
    bool ok = false;
    const int number = display.mid(colon + 1).split('.').value(0).toInt(&ok);
    if (!ok || number < 0 || number > 59535) return false;
    const qint64 deadline = deadlineFromNow(kDisplayAnswerMs);
    if (host.isEmpty() || host == "unix" || host.endsWith("/unix")) {
        const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(number);
        for (const bool abstract : {true, false}) {
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            const qsizetype offset = abstract ? 1 : 0;   // an abstract name starts with a NUL byte
            std::copy(path.begin(), path.end(), addr.sun_path + offset);
            const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
            Socket s{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
            if (s.fd < 0) continue;
            if (xSetupAnswered(s.fd, reinterpret_cast<const sockaddr*>(&addr), length, deadline)) {
                std::swap(kept.fd, s.fd);
                return true;
            }
            if (deadlineFromNow(0) >= deadline) return false;
        }
        return false;
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray bare = host.startsWith('[') && host.endsWith(']') ? host.mid(1, host.size() - 2) : host;
    if (::getaddrinfo(bare.constData(), QByteArray::number(6000 + number).constData(), &hints, &found) != 0) return false;
    bool answered = false;
    for (addrinfo* a = found; a && !answered && deadlineFromNow(0) < deadline; a = a->ai_next) {
        Socket s{::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol)};
        answered = s.fd >= 0 && xSetupAnswered(s.fd, a->ai_addr, a->ai_addrlen, deadline);
        if (answered) std::swap(kept.fd, s.fd);
    }
    ::freeaddrinfo(found);
    return answered;
}

// Whether a platform plugin of that file-name prefix ("libqwayland") is installed where Qt looks.
bool platformPluginInstalled(const QString& prefix)
{
    QStringList folders;
    for (const QString& f : qEnvironmentVariable("QT_PLUGIN_PATH").split(u':', Qt::SkipEmptyParts)) folders << f + QStringLiteral("/platforms");
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    // Qt looks in the platform plugin folder of this variable first.
    if (const QString own = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"); !own.isEmpty()) folders << own;
    for (const QString& f : folders)
        if (!QDir(f).entryList({prefix + u'*'}, QDir::Files).isEmpty()) return true;
    return false;
}

QString xProblem(const QByteArray& display)
{
    return QStringLiteral("the X display %1 named by DISPLAY does not answer").arg(QString::fromLocal8Bit(display));
}

QString waylandProblem(const QByteArray& name)
{
    return QStringLiteral("the Wayland display %1 named by WAYLAND_DISPLAY does not answer").arg(QString::fromLocal8Bit(name));
}

}  // namespace

bool XServerAnswers(const QByteArray& display)
{
    // An X server whose last client leaves resets itself, and refuses connections while it does
    // (a bare virtual server does so at once). So the probe's connection stays open until libxcb
    // has connected, and libxcb's stays open for the life of the process: the server never sees
    // its last client leave between this check and Qt's own connection.
    Socket probe;
    if (display.isEmpty() || !xDisplayAnswers(display, probe)) return false;
    // Qt's X platform loads the same library when the display answers.
    void* lib = ::dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (!lib) return false;
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    const auto connect = reinterpret_cast<Connect>(::dlsym(lib, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(::dlsym(lib, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(::dlsym(lib, "xcb_disconnect"));
    if (!connect || !hasError || !disconnect) {
        ::dlclose(lib);
        return false;
    }
    // xcb_connect always returns a connection object, one in an error state when it failed.
    void* c = connect(display.constData(), nullptr);
    const bool answers = c && hasError(c) == 0;
    struct Held {
        void* lib = nullptr;
        void* connection = nullptr;
        Disconnect disconnect = nullptr;
        ~Held()
        {
            if (connection) disconnect(connection);
            if (lib) ::dlclose(lib);
        }
    };
    static std::unique_ptr<Held> held;
    if (answers) {
        auto next = std::make_unique<Held>();
        next->lib = lib;
        next->connection = c;
        next->disconnect = disconnect;
        held = std::move(next);   // the one held before leaves only now
    } else {
        if (c) disconnect(c);
        ::dlclose(lib);
    }
    return answers;
}

bool WaylandAnswers(const QByteArray& name, const QByteArray& runtimeDir)
{
    if (name.isEmpty()) return false;
    if (!name.startsWith('/') && runtimeDir.isEmpty()) return false;
    const QByteArray path = name.startsWith('/') ? name : runtimeDir + '/' + name;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= qsizetype(sizeof addr.sun_path)) return false;
    std::copy(path.begin(), path.end(), addr.sun_path);
    Socket s{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    return s.fd >= 0 && ::connect(s.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
}

void EnsurePrivateRuntimeDir()
{
    if (!qgetenv("XDG_RUNTIME_DIR").isEmpty()) return;
    const uid_t uid = ::getuid();
    QByteArray path = QFile::encodeName(QDir::tempPath()) + "/rivlet-runtime-" + QByteArray::number(uint(uid));
    struct stat st{};
    bool usable = false;
    if (::lstat(path.constData(), &st) != 0) {
        usable = errno == ENOENT && ::mkdir(path.constData(), 0700) == 0;
    } else if (S_ISDIR(st.st_mode) && st.st_uid == uid) {
        // Ours: only ours to read and write, whatever it was left as.
        usable = (st.st_mode & 0777) == 0700 || ::chmod(path.constData(), 0700) == 0;
    }
    if (!usable) {
        // Taken by someone else (or by no folder): a fresh one of a name nobody can foresee.
        QByteArray pattern = QFile::encodeName(QDir::tempPath()) + "/rivlet-runtime-XXXXXX";
        if (!::mkdtemp(pattern.data())) return;
        path = pattern;
    }
    qputenv("XDG_RUNTIME_DIR", path);
}

void ChooseDisplay(RunPlan& plan)
{
    EnsurePrivateRuntimeDir();
    plan.display = false;
    plan.displayProblem.clear();
    const QByteArray named = qgetenv("QT_QPA_PLATFORM");
    const QByteArray x = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    const auto offscreen = [&](const QString& problem) {
        plan.display = false;
        plan.displayProblem = problem;
        qputenv("QT_QPA_PLATFORM", "offscreen");
    };
    if (!named.isEmpty()) {
        // A platform named in the environment is kept, unless its display does not answer. The
        // first of a list is the one Qt tries first; its options follow a colon.
        const QByteArray platform = named.split(';').value(0).split(':').value(0).trimmed();
        if (platform == "offscreen" || platform == "minimal" || platform == "minimalegl") return;
        // A plugin Qt cannot find would end the process (abort) as the application is made.
        if (!platform.isEmpty() && !platformPluginInstalled(QStringLiteral("libq") + QString::fromLocal8Bit(platform)))
            return offscreen(QStringLiteral("Qt's platform plugin %1 named by QT_QPA_PLATFORM is not installed")
                                 .arg(QString::fromLocal8Bit(platform)));
        if (platform == "xcb" && !XServerAnswers(x))
            return offscreen(x.isEmpty() ? QString() : xProblem(x));
        if (platform.startsWith("wayland") && !WaylandAnswers(wayland, runtimeDir))
            return offscreen(wayland.isEmpty() ? QString() : waylandProblem(wayland));
        plan.display = true;
        return;
    }
    // A run that shows no window needs no display: connecting to one and loading its platform
    // libraries would be a sizeable part of its start-up.
    if (plan.ShowsNoWindow()) return offscreen(QString());
    if (x.isEmpty() && wayland.isEmpty()) return offscreen(QString());
    // An X server that answers: Qt's own choice of platform stands (it falls back to X when it
    // tries Wayland first and that fails).
    if (XServerAnswers(x)) {
        plan.display = true;
        return;
    }
    // Only the compositor answers: Qt would try the X display first and end the process.
    const bool waylandAnswers = WaylandAnswers(wayland, runtimeDir);
    const bool waylandPlugin = waylandAnswers && platformPluginInstalled(QStringLiteral("libqwayland"));
    if (waylandPlugin) {
        plan.display = true;
        qputenv("QT_QPA_PLATFORM", "wayland");
        return;
    }
    QStringList problems;
    if (!x.isEmpty()) problems << xProblem(x);
    if (waylandAnswers)
        problems << QStringLiteral("Qt's Wayland platform plugin is not installed for the Wayland display %1")
                        .arg(QString::fromLocal8Bit(wayland));
    else if (!wayland.isEmpty())
        problems << waylandProblem(wayland);
    offscreen(problems.join(QStringLiteral(", and ")));
}
