// A private print server on loopback for the program's printing: cupsd with its configuration,
// spool and logs in a folder of its own and one queue, "rivlet_test", the server's default. The
// queue takes PDF and passes it unchanged (through CUPS's own gziptoany filter) to a file device,
// so the file holds exactly the job the program sent.
#pragma once
#include <QProcess>
#include <QString>

#include <functional>

#include "TestSupport.h"

namespace e2e {

// Waits until done() holds, checking it whenever file or its folder changes, or until process
// (when given) ends or 30 seconds pass. Returns done()'s last answer.
bool waitForFile(const QString& file, const std::function<bool()>& done, const QProcess* process = nullptr);

class PrintServer {
public:
    PrintServer() = default;
    PrintServer(const PrintServer&) = delete;
    PrintServer& operator=(const PrintServer&) = delete;
    ~PrintServer();

    // cupsd, or empty when CUPS is not installed.
    static QString program();
    // Starts the server and adds the queue. Empty when it is ready, else the reason.
    QString start();
    // The server's address for CUPS_SERVER: "127.0.0.1:<port>".
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    // The job the queue wrote, once it is complete (it ends with the PDF end marker); empty when
    // none arrived within 30 seconds.
    QByteArray job() const;
    QString jobFile() const { return dir_.file(QStringLiteral("printed/job.prn")); }
    // The server's error log, for failure messages.
    QString log() const { return QString::fromUtf8(dir_.read(QStringLiteral("log/error_log"))); }
    // Runs one of CUPS's administration commands (lpadmin, cupsreject...) on this server. Empty
    // when it succeeded, else what it said.
    QString admin(const char* command, const QStringList& args) const;

private:

    testsupport::TempDir dir_;
    QProcess cupsd_;
    int port_ = 0;
};

}  // namespace e2e

// Skips the test when CUPS is not installed, or fails it in a run that promises every tool
// (scripts/test sets RIVLET_REQUIRE_DB; CI sets CI).
#define RIVLET_NEED_CUPS()                                                                                         \
    do {                                                                                                           \
        if (::e2e::PrintServer::program().isEmpty()) {                                                             \
            if (::testsupport::databaseRequired() || qEnvironmentVariableIsSet("CI"))                              \
                FAIL() << "cupsd is not installed: scripts/setup installs cups-daemon, cups-client and "          \
                          "cups-core-drivers";                                                                     \
            GTEST_SKIP() << "cupsd is not installed (scripts/setup installs it)";                                  \
        }                                                                                                          \
    } while (0)
