/*
 * Locates the source tree and its fixtures, makes scratch folders, caps file sizes and reads the
 * test servers' settings. The size cap holds for the whole process from FileSizeLimit's
 * constructor to its destructor, so nested limits must end in reverse order. Server settings go
 * from environment variables into a DbServer, which openQtConnection copies into a named Qt
 * connection.
 */
#include "TestSupport.h"

#include <QFile>
#include <csignal>
#include <stdexcept>
#include <sys/resource.h>

namespace testsupport {

QString sourceDir() {
    const QByteArray env = qgetenv("RIVLET_SOURCE_DIR");
    if (!env.isEmpty()) return QString::fromLocal8Bit(env);
    return QStringLiteral(RIVLET_SOURCE_DIR_FALLBACK);
}

QString fixturePath(const QString& relative) {
    return sourceDir() + QStringLiteral("/tests/fixtures/") + relative;
}

FileSizeLimit::FileSizeLimit(qint64 bytes) {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("cannot read the file size limit");
    savedCur_ = limit.rlim_cur;
    // Only the soft limit changes. The hard limit stays, so the destructor can raise the soft one
    // again without privileges.
    limit.rlim_cur = rlim_t(bytes);
    // Ignored before the limit takes effect: by default SIGXFSZ kills the process, while with it
    // ignored the write fails with EFBIG.
    savedHandler_ = signal(SIGXFSZ, SIG_IGN);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        // A constructor that throws gets no destructor call, so the handler is put back here.
        signal(SIGXFSZ, savedHandler_);
        throw std::runtime_error("cannot set the file size limit");
    }
}

FileSizeLimit::~FileSizeLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(savedCur_);
    setrlimit(RLIMIT_FSIZE, &limit);
    // Last, so that the default action never meets the lowered limit.
    signal(SIGXFSZ, savedHandler_);
}

TempDir::TempDir() : dir_(QDir::tempPath() + QStringLiteral("/rivlet-test-XXXXXX")) {
    if (!dir_.isValid()) throw std::runtime_error("cannot create a temporary folder");
}

QString TempDir::path() const { return dir_.path() + QLatin1Char('/'); }

QByteArray TempDir::read(const QString& name) const {
    QFile f(file(name));
    // A missing file and an empty one give the same result.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

void TempDir::write(const QString& name, const QByteArray& bytes) const {
    QFile f(file(name));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write test file");
    f.write(bytes);
}

}  // namespace testsupport

namespace testsupport {

namespace {
DbServer serverFromEnv(const char* prefix) {
    auto get = [&](const char* name) {
        return QString::fromLocal8Bit(qgetenv((QByteArray(prefix) + name).constData()));
    };
    DbServer s;
    s.host = get("HOST");
    s.user = get("USER");
    s.password = get("PASSWORD");
    s.database = get("DB");
    // An unset or non-numeric port becomes 0, which available() reports as no server.
    s.port = get("PORT").toInt();
    return s;
}
}  // namespace

DbServer postgresServer() { return serverFromEnv("RIVLET_PG_"); }
DbServer mariadbServer() { return serverFromEnv("RIVLET_MY_"); }
bool databaseRequired() { return qgetenv("RIVLET_REQUIRE_DB") == "1"; }

QSqlDatabase openQtConnection(const char* driver, const DbServer& server, const QString& name) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QString::fromLatin1(driver), name);
    db.setHostName(server.host);
    db.setPort(server.port);
    db.setUserName(server.user);
    db.setPassword(server.password);
    db.setDatabaseName(server.database);
    db.open();
    return db;
}

}  // namespace testsupport
