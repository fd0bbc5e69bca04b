// Helpers shared by the test suites: private temporary folders and fixture paths.
#pragma once
#include <QString>
#include <QDir>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <ostream>

// Lets GoogleTest show QString values in failure messages (found through argument lookup).
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace testsupport {

// The message of the exception of type E that f raises, or "<no error>" when it raises none.
template <typename E, typename F>
QString errorMessageOf(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

// The repository's root folder (set by CTest; falls back to the build-time path).
QString sourceDir();
// A file under tests/fixtures/ or, for names starting with "shared:", under the shared fixtures.
QString fixturePath(const QString& relative);

// Makes a folder the current one for the lifetime of the object and restores the previous one.
class CurrentDirScope {
public:
    explicit CurrentDirScope(const QString& dir) : saved_(QDir::currentPath()) { QDir::setCurrent(dir); }
    ~CurrentDirScope() { QDir::setCurrent(saved_); }
private:
    QString saved_;
};

// Limits the size of any file the process writes while the object lives, so that writing past
// the limit fails as on a full disk (the signal the kernel sends for it is ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
private:
    unsigned long long savedCur_ = 0;
    void (*savedHandler_)(int) = nullptr;
};

// A fresh folder removed when the object goes away; path() ends with '/'.
class TempDir {
public:
    TempDir();
    QString path() const;
    QString file(const QString& name) const { return path() + name; }
    QByteArray read(const QString& name) const;
    void write(const QString& name, const QByteArray& bytes) const;
private:
    QTemporaryDir dir_;
};

}  // namespace testsupport

namespace testsupport {

// A private database server started by scripts/testdb (read from RIVLET_PG_* / RIVLET_MY_*).
struct DbServer {
    QString host, user, password, database;
    int port = 0;
    bool available() const { return port > 0; }
};
DbServer postgresServer();
DbServer mariadbServer();
// True when the test run promises the servers (scripts/test sets RIVLET_REQUIRE_DB=1): a missing
// server then fails the test instead of skipping it.
bool databaseRequired();
// A Qt connection under that name to a test server with that driver ("QPSQL", "QMYSQL"), opened
// when the server answers (check isOpen()).
QSqlDatabase openQtConnection(const char* driver, const DbServer& server, const QString& name);

}  // namespace testsupport

// Skips (or, under scripts/test, fails) the current test when the server is not running.
#define RIVLET_NEED_SERVER(server)                                                          \
    do {                                                                                    \
        if (!(server).available()) {                                                        \
            if (::testsupport::databaseRequired()) FAIL() << "test database server missing"; \
            GTEST_SKIP() << "no test database server (run scripts/testdb start)";           \
        }                                                                                   \
    } while (0)
