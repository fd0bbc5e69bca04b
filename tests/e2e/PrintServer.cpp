/*
 * Runs a throwaway cupsd for one test and reads back what its queue printed. start() picks a port,
 * writes both configuration files, launches the server, waits for its log to say it listens, and
 * only then adds the queue through admin(). job() then waits for the file the queue prints into.
 * Both waits go through waitForFile(), which reacts to file system changes instead of sleeping.
 * Failures travel as text, with an empty string meaning success, so start() must have returned
 * empty before admin() or job() is of use.
 */
#include "PrintServer.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileSystemWatcher>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace e2e {

namespace {

const QStringList sbinPaths{QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")};

// PATH is searched first and the sbin folders only after it, because an ordinary user's PATH often
// leaves them out. Empty when neither has the program.
QString tool(const char* name)
{
    const QString n = QString::fromLatin1(name);
    QString found = QStandardPaths::findExecutable(n);
    return found.isEmpty() ? QStandardPaths::findExecutable(n, sbinPaths) : found;
}

// A port on loopback that nothing listens on: the kernel picks one for a socket bound to port 0.
int freePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    // Port 0 lets the kernel choose, so getsockname() is needed to learn the number. If either
    // call fails, port stays 0, which start() reports as an error.
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

}  // namespace

// done() is called several times, and once more for the result, so it must be repeatable.
bool waitForFile(const QString& file, const std::function<bool()>& done, const QProcess* process)
{
    if (done()) return true;
    // The folder is watched because the file may not exist yet, and a missing path cannot be
    // watched.
    QFileSystemWatcher watcher({QFileInfo(file).absolutePath()});
    QEventLoop loop;
    const auto check = [&] {
        // Adds the file once it appears, and again if it was replaced, since the watcher drops a
        // path that is removed.
        if (QFile::exists(file) && !watcher.files().contains(file)) watcher.addPath(file);
        if (done()) loop.quit();
    };
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &loop, check);
    QObject::connect(&watcher, &QFileSystemWatcher::fileChanged, &loop, check);
    if (process) QObject::connect(process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    // Catches a change made between the first done() and the connections above.
    check();
    // A quit() before exec() has no effect, and a process that has already ended sends no further
    // finished signal, so both are asked again before the loop starts.
    if (!done() && (!process || process->state() != QProcess::NotRunning)) loop.exec();
    return done();
}

QString PrintServer::program() { return tool("cupsd"); }

// Asks cupsd to end, and kills it after 10 seconds. This happens before the members go, so the
// server is no longer using dir_ when that is destroyed.
PrintServer::~PrintServer()
{
    if (cupsd_.state() == QProcess::NotRunning) return;
    cupsd_.terminate();
    if (!cupsd_.waitForFinished(10000)) {
        cupsd_.kill();
        cupsd_.waitForFinished(10000);
    }
}

QString PrintServer::start()
{
    port_ = freePort();
    if (port_ == 0) return QStringLiteral("no free port on loopback");
    const QString root = QDir(dir_.path()).absolutePath();
    for (const char* sub : {"cache", "state", "log", "spool/tmp", "printed"}) QDir(root).mkpath(QString::fromLatin1(sub));
    // Loopback only, no sharing or browsing, no web pages, and no authentication for the queue's
    // set-up: the server serves this test alone.
    dir_.write(QStringLiteral("cupsd.conf"), QStringLiteral("Listen 127.0.0.1:%1\n"
                                                            "Browsing No\n"
                                                            "WebInterface No\n"
                                                            "LogLevel info\n"
                                                            "DefaultAuthType None\n"
                                                            "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                                            "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
                                                 .arg(port_)
                                                 .toUtf8());
    // FileDevice lets a queue print to a file: address, which the queue below relies on. Each %1
    // becomes the same absolute root.
    dir_.write(QStringLiteral("cups-files.conf"), QStringLiteral("FileDevice Yes\n"
                                                                 "ServerRoot %1\n"
                                                                 "CacheDir %1/cache\n"
                                                                 "StateDir %1/state\n"
                                                                 "RequestRoot %1/spool\n"
                                                                 "TempDir %1/spool/tmp\n"
                                                                 "Printcap %1/printcap\n"
                                                                 "ErrorLog %1/log/error_log\n"
                                                                 "AccessLog %1/log/access_log\n"
                                                                 "PageLog %1/log/page_log\n")
                                                      .arg(root)
                                                      .toUtf8());
    cupsd_.setProcessChannelMode(QProcess::MergedChannels);
    // -f keeps cupsd in the foreground, so cupsd_ is the server itself and its state and
    // termination are the server's.
    cupsd_.start(program(), {QStringLiteral("-f"), QStringLiteral("-c"), dir_.file(QStringLiteral("cupsd.conf")), QStringLiteral("-s"),
                             dir_.file(QStringLiteral("cups-files.conf"))});
    if (!cupsd_.waitForStarted(10000)) return QStringLiteral("cupsd did not start: ") + cupsd_.errorString();
    // The server accepts connections once it logs that it listens on its port.
    const QString listening = QStringLiteral("Listening to 127.0.0.1:%1").arg(port_);
    // Passing cupsd_ ends the wait as soon as the server exits, for example over a bad
    // configuration, instead of after 30 seconds.
    if (!waitForFile(dir_.file(QStringLiteral("log/error_log")), [&] { return log().contains(listening); }, &cupsd_))
        return QStringLiteral("cupsd is not listening: ") + QString::fromUtf8(cupsd_.readAll()) + log();

    // -E must follow -p: there it enables the queue and lets it accept jobs, while ahead of it the
    // option asks for encryption.
    const QString added = admin("lpadmin", {QStringLiteral("-p"), QStringLiteral("rivlet_test"), QStringLiteral("-E"), QStringLiteral("-v"),
                                 QUrl::fromLocalFile(jobFile()).toString(), QStringLiteral("-P"),
                                 testsupport::fixturePath(QStringLiteral("e2e/printer.ppd"))});
    if (!added.isEmpty()) return added;
    return admin("lpadmin", {QStringLiteral("-d"), QStringLiteral("rivlet_test")});
}

QString PrintServer::admin(const char* command, const QStringList& args) const
{
    const QString name = QString::fromLatin1(command);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // -h comes first so that the command reaches this server and not the machine's own.
    p.start(tool(command), QStringList{QStringLiteral("-h"), address()} + args);
    if (!p.waitForFinished(30000)) return name + QStringLiteral(" did not finish");
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("%1 %2 failed: %3").arg(name, args.join(u' '), QString::fromUtf8(p.readAll()));
    return {};
}

QByteArray PrintServer::job() const
{
    QByteArray bytes;
    waitForFile(jobFile(), [&] {
        QFile f(jobFile());
        bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        // Trimmed because a line break may follow the marker: "%%EOF\n" counts as complete.
        return bytes.trimmed().endsWith("%%EOF");
    });
    // After a timeout bytes may hold part of a job, which is given back as empty.
    return bytes.trimmed().endsWith("%%EOF") ? bytes : QByteArray();
}

}  // namespace e2e
