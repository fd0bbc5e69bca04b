// Helpers shared by the test suites: private temporary folders and fixture paths.
#pragma once
#include <QString>
#include <QDir>
#include <QTemporaryDir>

namespace testsupport {

// The repository's root folder (set by CTest; falls back to the build-time path).
QString sourceDir();
// A file under tests/fixtures/ or, for names starting with "shared:", under the shared fixtures.
QString fixturePath(const QString& relative);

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
